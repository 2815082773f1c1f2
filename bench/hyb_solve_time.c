/* Times the hybrid network optimizer against the dual simplex on one LP,
 * and the network file reader, for bench/compare_hybrid.sh.
 *
 *   hyb_solve_time file.mps [file.min]
 *
 * The model is read twice with ZLMreadcopyprob; ZLMhybnetopt (method 'd',
 * extraction included) runs on the first copy and ZLMdualopt on the second,
 * each timed alone in processor seconds, with the simplex iterations each
 * reports (the hybrid's are those of its finishing runs, the network
 * pivots not counted). The network ZLMNETextract finds in
 * the model is then solved by ZLMNETprimopt with the pricing rule the hybrid
 * optimizer uses (3), timed without the extraction: what the network solve
 * inside the hybrid optimizer should cost. With a second argument that
 * network is written there as DIMACS and read back with ZLMNETreadcopyprob,
 * timed. Prints
 *   "hybrid status <s> objective <v> time <t> iterations <i>"
 *   "dual status <s> objective <v> time <t> iterations <i>"
 *   "network status <s> objective <v> time <t> nodes <n> arcs <m> iterations <i> phase1 <p>"
 *   "netread nodes <n> arcs <m> time <t>" */
#include <stdio.h>
#include <time.h>

#include "zelmo/zelmo.h"

static double cpu(void) {
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

static int solve(ZLMENVptr env, const char* file, const char* label, int hybrid) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp == NULL || ZLMreadcopyprob(env, lp, file, NULL) != 0) return 1;
    const double c0 = cpu();
    status = hybrid ? ZLMhybnetopt(env, lp, 'd') : ZLMdualopt(env, lp);
    const double c1 = cpu();
    double obj = 0.0;
    ZLMgetobjval(env, lp, &obj);
    printf("%s status %d objective %.12g time %.3f iterations %d\n", label,
           status == 0 ? ZLMgetstat(env, lp) : -status, obj, c1 - c0, ZLMgetitcnt(env, lp));
    ZLMfreeprob(env, &lp);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: hyb_solve_time file.mps [file.min]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
    ZLMsetintparam(env, ZLM_PARAM_NETDISPLAY, 0);
    if (solve(env, argv[1], "hybrid", 1) != 0 || solve(env, argv[1], "dual", 0) != 0) return 1;
    {
        ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
        ZLMNETptr net = ZLMNETcreateprob(env, &status, "net");
        if (lp == NULL || net == NULL || ZLMreadcopyprob(env, lp, argv[1], NULL) != 0 ||
            ZLMNETextract(env, net, lp, NULL, NULL) != 0)
            return 1;
        ZLMsetintparam(env, ZLM_PARAM_NETPPRIIND, 3);
        const double c0 = cpu();
        status = ZLMNETprimopt(env, net);
        const double c1 = cpu();
        double obj = 0.0;
        ZLMNETgetobjval(env, net, &obj);
        printf("network status %d objective %.12g time %.3f nodes %d arcs %d iterations %d phase1 %d\n",
               status == 0 ? ZLMNETgetstat(env, net) : -status, obj, c1 - c0, ZLMNETgetnumnodes(env, net),
               ZLMNETgetnumarcs(env, net), ZLMNETgetitcnt(env, net), ZLMNETgetphase1cnt(env, net));
        ZLMNETfreeprob(env, &net);
        ZLMfreeprob(env, &lp);
    }
    if (argc > 2) {
        ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
        ZLMNETptr net = ZLMNETcreateprob(env, &status, "net");
        if (lp == NULL || net == NULL || ZLMreadcopyprob(env, lp, argv[1], NULL) != 0 ||
            ZLMNETextract(env, net, lp, NULL, NULL) != 0 || ZLMNETwriteprob(env, net, argv[2], NULL) != 0)
            return 1;
        const double c0 = cpu();
        status = ZLMNETreadcopyprob(env, net, argv[2]);
        const double c1 = cpu();
        printf("netread nodes %d arcs %d time %.3f\n", ZLMNETgetnumnodes(env, net), ZLMNETgetnumarcs(env, net),
               c1 - c0);
        ZLMNETfreeprob(env, &net);
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
    return 0;
}
