/* Times the network simplex on a minimum-cost flow model written as MPS,
 * for bench/compare_network.sh: the model is read with ZLMreadcopyprob and
 * turned into a network through the ZLMNET entry points (a column with -1
 * in its tail row and +1 in its head row is an arc; a node's supply is
 * minus its row's right-hand side), then ZLMNETprimopt is timed alone, in
 * processor seconds, once per pricing rule on a fresh copy.
 *
 *   net_solve_time file.mps [rules]
 *
 * rules is a comma-separated list of ZLM_PARAM_NETPPRIIND values (default
 * "0,1,2"). Prints "read <s> build <s> nodes <n> arcs <m>", then per rule
 * "rule <r> status <ZLMNETgetstat> objective <v> iterations <k> time <s>
 * phase1 <k1>", k1 the iterations of phase 1 among the k. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zelmo/zelmo.h"

static double cpu(void) {
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: net_solve_time file.mps [rules]\n");
        return 2;
    }
    const char* rules = argc > 2 ? argv[2] : "0,1,2";
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    ZLMsetintparam(env, ZLM_PARAM_NETDISPLAY, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    const double c0 = cpu();
    if (lp != NULL) status = ZLMreadcopyprob(env, lp, argv[1], NULL);
    const double c1 = cpu();
    if (lp == NULL || status != 0) {
        fprintf(stderr, "could not read '%s' (status %d)\n", argv[1], status);
        return 1;
    }
    const int m = ZLMgetnumrows(env, lp), n = ZLMgetnumcols(env, lp), nz = ZLMgetnumnz(env, lp);
    int* beg = malloc(((size_t)n + 1) * sizeof(int));
    int* ind = malloc((size_t)(nz > 0 ? nz : 1) * sizeof(int));
    double* val = malloc((size_t)(nz > 0 ? nz : 1) * sizeof(double));
    double* obj = malloc((size_t)(n > 0 ? n : 1) * sizeof(double));
    double* lb = malloc((size_t)(n > 0 ? n : 1) * sizeof(double));
    double* ub = malloc((size_t)(n > 0 ? n : 1) * sizeof(double));
    double* supply = malloc((size_t)(m > 0 ? m : 1) * sizeof(double));
    int* tail = malloc((size_t)(n > 0 ? n : 1) * sizeof(int));
    int* head = malloc((size_t)(n > 0 ? n : 1) * sizeof(int));
    int got = 0, surplus = 0;
    if (!beg || !ind || !val || !obj || !lb || !ub || !supply || !tail || !head) return 1;
    status = ZLMgetcols(env, lp, &got, beg, ind, val, nz, &surplus, 0, n - 1);
    if (status == 0) status = ZLMgetobj(env, lp, obj, 0, n - 1);
    if (status == 0) status = ZLMgetlb(env, lp, lb, 0, n - 1);
    if (status == 0) status = ZLMgetub(env, lp, ub, 0, n - 1);
    if (status == 0) status = ZLMgetrhs(env, lp, supply, 0, m - 1);
    beg[n] = got;
    for (int j = 0; status == 0 && j < n; ++j) {
        tail[j] = head[j] = -1;
        for (int k = beg[j]; k < beg[j + 1]; ++k) {
            if (val[k] == -1.0) tail[j] = ind[k];
            else if (val[k] == 1.0) head[j] = ind[k];
        }
        if (beg[j + 1] - beg[j] != 2 || tail[j] < 0 || head[j] < 0) {
            fprintf(stderr, "column %d is not an arc\n", j);
            status = 1;
        }
    }
    for (int i = 0; i < m; ++i) supply[i] = -supply[i];
    const double c2 = cpu();
    ZLMNETptr probe = status == 0 ? ZLMNETcreateprob(env, &status, "net") : NULL;
    if (status == 0) status = ZLMNETcopynet(env, probe, ZLM_MIN, m, supply, NULL, n, tail, head, lb, ub, obj, NULL);
    const double c3 = cpu();
    ZLMNETfreeprob(env, &probe);
    if (status != 0) {
        fprintf(stderr, "could not build the network (status %d)\n", status);
        return 1;
    }
    printf("read %.3f build %.3f nodes %d arcs %d\n", c1 - c0, c3 - c2, m, n);
    char* list = strdup(rules);
    for (char* tok = strtok(list, ","); tok != NULL; tok = strtok(NULL, ",")) {
        const int rule = atoi(tok);
        ZLMNETptr net = ZLMNETcreateprob(env, &status, "net");
        if (status == 0) status = ZLMNETcopynet(env, net, ZLM_MIN, m, supply, NULL, n, tail, head, lb, ub, obj, NULL);
        ZLMsetintparam(env, ZLM_PARAM_NETPPRIIND, rule);
        const double t0 = cpu();
        if (status == 0) status = ZLMNETprimopt(env, net);
        const double t1 = cpu();
        double value = 0.0;
        if (status == 0 && ZLMNETgetobjval(env, net, &value) != 0) value = 0.0;
        printf("rule %d status %d objective %.12g iterations %d time %.4f phase1 %d\n", rule,
               status == 0 ? ZLMNETgetstat(env, net) : -status, value, status == 0 ? ZLMNETgetitcnt(env, net) : 0,
               t1 - t0, status == 0 ? ZLMNETgetphase1cnt(env, net) : 0);
        fflush(stdout);
        ZLMNETfreeprob(env, &net);
    }
    free(list);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return 0;
}
