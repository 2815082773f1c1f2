/* Times one model read and solved in this process, for the peer comparison
 * of bench/compare_lp_peers.sh: the read (ZLMreadcopyprob) and the solve
 * (the dual simplex through ZLMlpopt, presolve off) on the monotonic clock
 * and in processor time, over the given number of runs, every run on a
 * fresh problem.
 *
 *   lp_solve_time file [runs] [method] [presolve] [number=value ...]
 *
 * The method is the value of ZLM_PARAM_LPMETHOD, the dual simplex (2) when
 * not given; the primal simplex is 1. presolve is ZLM_PARAM_PREIND, off (0)
 * when not given. Each number=value after them sets an integer parameter
 * by its number (hidden ones too, such as the reader's permutation seed).
 *
 * Prints one line: status, objective value, iterations, then in seconds the
 * best read and solve times, their means, and the mean read and solve
 * processor times, and last the ticks of the solve. Process start-up is in
 * none of them. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zelmo/zelmo.h"

static double clock_of(clockid_t id) {
    struct timespec ts;
    clock_gettime(id, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}
static double now(void) { return clock_of(CLOCK_MONOTONIC); }
static double cpu(void) { return clock_of(CLOCK_PROCESS_CPUTIME_ID); }

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: lp_solve_time file [runs] [method] [presolve] [number=value ...]\n");
        return 2;
    }
    const int runs = argc > 2 && atoi(argv[2]) > 0 ? atoi(argv[2]) : 3;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, argc > 3 ? atoi(argv[3]) : ZLM_ALG_DUAL);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, argc > 4 ? atoi(argv[4]) : ZLM_OFF);
    for (int k = 5; k < argc; ++k) {
        const char* eq = strchr(argv[k], '=');
        if (eq == NULL || ZLMsetintparam(env, atoi(argv[k]), atoi(eq + 1)) != 0) {
            fprintf(stderr, "cannot set %s\n", argv[k]);
            ZLMcloseZELMO(&env);
            return 2;
        }
    }
    double best_read = -1.0, best_solve = -1.0, sum_read = 0.0, sum_solve = 0.0, value = 0.0;
    double cpu_read = 0.0, cpu_solve = 0.0;
    int lpstat = 0, iterations = 0;
    double ticks = 0.0;
    for (int k = 0; k < runs; ++k) {
        ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
        if (lp == NULL) break;
        const double c0 = cpu(), t0 = now();
        status = ZLMreadcopyprob(env, lp, argv[1], NULL);
        const double c1 = cpu(), t1 = now();
        double tick0 = 0.0, tick1 = 0.0;
        ZLMgetdettime(env, &tick0);
        if (status == 0) status = ZLMlpopt(env, lp);
        ZLMgetdettime(env, &tick1);
        const double c2 = cpu(), t2 = now();
        if (status != 0) {
            fprintf(stderr, "could not read or solve '%s' (status %d)\n", argv[1], status);
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
            return 1;
        }
        lpstat = ZLMgetstat(env, lp);
        if (ZLMgetobjval(env, lp, &value) != 0) value = 0.0;
        iterations = ZLMgetitcnt(env, lp);
        ticks = tick1 - tick0;
        cpu_read += c1 - c0;
        cpu_solve += c2 - c1;
        sum_read += t1 - t0;
        sum_solve += t2 - t1;
        if (best_read < 0 || t1 - t0 < best_read) best_read = t1 - t0;
        if (best_solve < 0 || t2 - t1 < best_solve) best_solve = t2 - t1;
        ZLMfreeprob(env, &lp);
    }
    printf("%d %.10g %d %.6f %.6f %.6f %.6f %.6f %.6f %.17g\n", lpstat, value, iterations, best_read, best_solve,
           sum_read / runs, sum_solve / runs, cpu_read / runs, cpu_solve / runs, ticks);
    ZLMcloseZELMO(&env);
    return 0;
}
