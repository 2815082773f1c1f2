/* Times the barrier on one model read in this process, for the peer
 * comparison of bench/compare_barrier.sh: ZLMbaropt (mode b) or
 * ZLMhybbaropt with a primal (p), dual (d) or automatic (a) crossover, over
 * the given number of runs, each on a fresh problem.
 *
 *   barrier_solve_time file [runs] [mode] [threads] [presolve]
 *
 * Defaults: 3 runs, mode b, 1 thread, presolve on. Prints one line: status,
 * objective value, barrier iterations, simplex iterations of the
 * crossover, whether a basis came back (1/0), then the best and the mean
 * wall seconds of the solve, and its ticks. The read is in none of them.
 * With BARLOG=1 in the environment the barrier's iteration log (display
 * level 2) goes to the standard output first; ZLMPARAMS="num=value ..."
 * sets further parameters by number (the trials of an ordering, a
 * corrector or a stopping setting). */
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
        fprintf(stderr, "usage: barrier_solve_time file [runs] [mode] [threads] [presolve]\n");
        return 2;
    }
    const int runs = argc > 2 && atoi(argv[2]) > 0 ? atoi(argv[2]) : 3;
    const char mode = argc > 3 ? argv[3][0] : 'b';
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, argc > 4 ? atoi(argv[4]) : 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, argc > 5 ? atoi(argv[5]) : ZLM_ON);
    const char* extra = getenv("ZLMPARAMS");
    while (extra != NULL && *extra != '\0') {
        char* end = NULL;
        const long num = strtol(extra, &end, 10);
        if (end == extra || *end != '=') break;
        const char* val = end + 1;
        int type = ZLM_PARAMTYPE_NONE;
        ZLMgetparamtype(env, (int)num, &type);
        int rc = 1;
        if (type == ZLM_PARAMTYPE_INT) rc = ZLMsetintparam(env, (int)num, (int)strtol(val, &end, 10));
        else if (type == ZLM_PARAMTYPE_LONG) rc = ZLMsetlongparam(env, (int)num, strtoll(val, &end, 10));
        else if (type == ZLM_PARAMTYPE_DOUBLE) rc = ZLMsetdblparam(env, (int)num, strtod(val, &end));
        if (rc != 0) {
            fprintf(stderr, "cannot set parameter %ld\n", num);
            return 2;
        }
        extra = end;
        while (*extra == ' ' || *extra == ',') ++extra;
    }
    const char* log = getenv("BARLOG");
    if (log != NULL && atoi(log) != 0) {
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, ZLM_ON);
        ZLMsetintparam(env, ZLM_PARAM_BARDISPLAY, 2);
    }
    double best = -1.0, sum = 0.0, value = 0.0, ticks = 0.0;
    int lpstat = 0, barits = 0, its = 0, basis = 0;
    for (int k = 0; k < runs; ++k) {
        ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
        if (lp == NULL) break;
        status = ZLMreadcopyprob(env, lp, argv[1], NULL);
        double tick0 = 0.0, tick1 = 0.0;
        ZLMgetdettime(env, &tick0);
        const double t0 = now();
        if (status == 0) {
            if (mode == 'b') status = ZLMbaropt(env, lp);
            else status = ZLMhybbaropt(env, lp, mode == 'a' ? 0 : mode);
        }
        const double t1 = now();
        ZLMgetdettime(env, &tick1);
        if (status != 0) {
            fprintf(stderr, "could not read or solve '%s' (status %d)\n", argv[1], status);
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
            return 1;
        }
        lpstat = ZLMgetstat(env, lp);
        if (ZLMgetobjval(env, lp, &value) != 0) value = 0.0;
        barits = ZLMgetbaritcnt(env, lp);
        its = ZLMgetitcnt(env, lp);
        int type = 0;
        ZLMsolninfo(env, lp, NULL, &type, NULL, NULL);
        basis = type == ZLM_BASIC_SOLN;
        ticks = tick1 - tick0;
        sum += t1 - t0;
        if (best < 0.0 || t1 - t0 < best) best = t1 - t0;
        ZLMfreeprob(env, &lp);
    }
    printf("%d %.12g %d %d %d %.3f %.3f %.2f\n", lpstat, value, barits, its, basis, best, sum / runs, ticks);
    ZLMcloseZELMO(&env);
    return 0;
}
