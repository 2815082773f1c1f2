/* Where the presolve road of the dual simplex spends its time on one model,
 * for bench/compare_presolve_phases.sh: presolve alone, the dual run on the
 * reduced problem, and the rest of a whole ZLMlpopt (the mapping back and
 * the finishing run on the model itself), each in processor time, the mean
 * over the given number of runs on a fresh problem.
 *
 *   presolve_phases file [runs] [number=value ...]
 *
 * Each number=value sets an integer parameter by its number first (hidden
 * ones included). The reduced run solves a copy of the reduced problem
 * that ZLMpresolve leaves, as the LP driver solves it; the whole solve
 * presolves again, so the rest is its time less the first two.
 *
 * One line: presolve, main-run and rest seconds, the whole solve's seconds,
 * its iterations, the main run's iterations (their difference is what the
 * finishing run pivoted), and the rest's share of the whole; or "status N"
 * on failure. The main run is the reduced run, or the solve of the model
 * itself when presolve leaves it as it is or removes it outright. The rest
 * is a difference of processor times: on a loaded machine take several
 * runs, and read a small negative value as zero. */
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

/* Presolve and the reduced run of one fresh problem; adds their times and
 * sets the reduced run's iterations. Nonzero on failure. */
static int reduced_road(ZLMENVptr env, const char* file, double* pre, double* red, int* red_it, int* reduced_any) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp == NULL) return status != 0 ? status : 1;
    status = ZLMreadcopyprob(env, lp, file, NULL);
    const double t0 = cpu();
    if (status == 0) status = ZLMpresolve(env, lp, ZLM_ALG_DUAL);
    const double t1 = cpu();
    ZLMCLPptr reduced = NULL;
    int prestat = 0;
    if (status == 0) status = ZLMgetredlp(env, lp, &reduced);
    if (status == 0) status = ZLMgetprestat(env, lp, &prestat, NULL, NULL, NULL, NULL);
    *pre += t1 - t0;
    *red_it = 0;
    *reduced_any = status == 0 && prestat != 0 && reduced != NULL;
    if (*reduced_any) {
        ZLMLPptr copy = ZLMcloneprob(env, reduced, &status);
        if (copy != NULL) {
            /* The driver solves the reduced problem as it is. */
            ZLMsetintparam(env, ZLM_PARAM_PREIND, ZLM_OFF);
            const double t2 = cpu();
            status = ZLMdualopt(env, copy);
            *red += cpu() - t2;
            ZLMsetintparam(env, ZLM_PARAM_PREIND, ZLM_ON);
            *red_it = ZLMgetitcnt(env, copy);
            ZLMfreeprob(env, &copy);
        }
    }
    ZLMfreeprob(env, &lp);
    return status;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: presolve_phases file [runs] [number=value ...]\n");
        return 2;
    }
    const int runs = argc > 2 && strchr(argv[2], '=') == NULL && atoi(argv[2]) > 0 ? atoi(argv[2]) : 3;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    /* One thread: presolve on its own runs on the environment's team, whose
     * start would be counted as presolve. */
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, ZLM_ALG_DUAL);
    for (int k = 2; k < argc; ++k) {
        const char* eq = strchr(argv[k], '=');
        if (eq == NULL) continue;
        if (ZLMsetintparam(env, atoi(argv[k]), atoi(eq + 1)) != 0) {
            fprintf(stderr, "cannot set %s\n", argv[k]);
            return 2;
        }
    }
    double pre = 0.0, red = 0.0, whole = 0.0;
    int red_it = 0, whole_it = 0, reduced_any = 0;
    for (int r = 0; r < runs && status == 0; ++r) {
        status = reduced_road(env, argv[1], &pre, &red, &red_it, &reduced_any);
        if (status != 0) break;
        ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
        if (lp == NULL) break;
        status = ZLMreadcopyprob(env, lp, argv[1], NULL);
        const double t0 = cpu();
        if (status == 0) status = ZLMlpopt(env, lp);
        whole += cpu() - t0;
        whole_it = ZLMgetitcnt(env, lp);
        ZLMfreeprob(env, &lp);
    }
    if (status != 0) {
        printf("status %d\n", status);
    } else {
        pre /= runs, red /= runs, whole /= runs;
        /* Without a reduced problem the model itself is the main run. */
        if (!reduced_any) red = whole - pre, red_it = whole_it;
        const double rest = whole - pre - red;
        printf("%.6f %.6f %.6f %.6f %d %d %.3f\n", pre, red, rest, whole, whole_it, red_it,
               whole > 0.0 ? rest / whole : 0.0);
    }
    ZLMcloseZELMO(&env);
    return 0;
}
