/* Solves the linear part of a QP as the QP simplex's starting-basis LP
 * does (Q left out, presolve off, crash on, zero objective unless asked
 * for the QP's own c), so that the cost of that start can be measured
 * apart from the QP simplex that follows it.
 *
 *   qp_start_lp file [method] [time limit] [pricing] [keep c] [display]
 *
 * method 1 primal (the start's own road), 2 dual; the time limit in
 * seconds (default 900); pricing sets ZLM_PARAM_PPRIIND (default 0,
 * automatic); keep c 1 keeps the QP's linear objective (the start with
 * ZLM_PARAM_CRAIND 0). Prints one line: return code, status, iterations,
 * wall seconds of the solve and its ticks; the read is in neither. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "zelmo/zelmo.h"

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: qp_start_lp file [method] [time limit] [pricing] [keep c] [display]\n");
        return 2;
    }
    const int method = argc > 2 ? atoi(argv[2]) : 1;
    const double limit = argc > 3 ? atof(argv[3]) : 900.0;
    const int pricing = argc > 4 ? atoi(argv[4]) : 0;
    const int keep_c = argc > 5 ? atoi(argv[5]) : 0;
    const int display = argc > 6 ? atoi(argv[6]) : 0;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, ZLM_OFF);
    ZLMsetintparam(env, ZLM_PARAM_CRAIND, 1);
    ZLMsetintparam(env, ZLM_PARAM_PPRIIND, pricing);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, limit);
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, display);
    if (display > 0) ZLMsetintparam(env, ZLM_PARAM_SCRIND, ZLM_ON);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "qstart");
    if (lp == NULL) return 1;
    status = ZLMreadcopyprob(env, lp, argv[1], NULL);
    if (status == 0) status = ZLMchgprobtype(env, lp, ZLMPROB_LP);
    const int n = status == 0 ? ZLMgetnumcols(env, lp) : 0;
    if (status == 0 && !keep_c && n > 0) {
        int* index = malloc(sizeof(int) * (size_t)n);
        double* zero = calloc((size_t)n, sizeof(double));
        if (index == NULL || zero == NULL) return 1;
        for (int j = 0; j < n; ++j) index[j] = j;
        status = ZLMchgobj(env, lp, n, index, zero);
        free(index);
        free(zero);
    }
    double tick0 = 0.0, tick1 = 0.0;
    ZLMgetdettime(env, &tick0);
    const double t0 = now();
    if (status == 0) status = method == 2 ? ZLMdualopt(env, lp) : ZLMprimopt(env, lp);
    const double t1 = now();
    ZLMgetdettime(env, &tick1);
    printf("%d %d %d %.3f %.1f\n", status, ZLMgetstat(env, lp), ZLMgetitcnt(env, lp), t1 - t0, tick1 - tick0);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return 0;
}
