/* The LP bound of a MIP model before and after the MIP presolve, for
 * bench/compare_mip_presolve_size.sh: the LP relaxation of the model and of
 * the reduced problem (objective constant included), each solved with the
 * default LP method.
 *
 *   mip_presolve_bound file [number=value ...]
 *
 * Parameters by number as in presolve_size. One line "original reduced";
 * "nan" for a relaxation without an optimum, the original's value twice when
 * presolve made no reduction, "removed" when it removed the whole problem,
 * "status N" on failure. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zelmo/zelmo.h"

/* The LP relaxation's optimum of a copy of lp, or NAN. */
static double relaxation(ZLMENVptr env, ZLMCLPptr lp) {
    int status = 0;
    double value = NAN;
    ZLMLPptr copy = ZLMcloneprob(env, lp, &status);
    if (copy == NULL) return NAN;
    if (ZLMchgprobtype(env, copy, ZLMPROB_LP) == 0 && ZLMlpopt(env, copy) == 0 &&
        ZLMgetstat(env, copy) == ZLM_STAT_OPTIMAL)
        ZLMgetobjval(env, copy, &value);
    ZLMfreeprob(env, &copy);
    return value;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: mip_presolve_bound file [number=value ...]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    for (int k = 2; k < argc; ++k) {
        const char* eq = strchr(argv[k], '=');
        if (eq == NULL || (ZLMsetintparam(env, atoi(argv[k]), atoi(eq + 1)) != 0 &&
                           ZLMsetlongparam(env, atoi(argv[k]), atoll(eq + 1)) != 0)) {
            fprintf(stderr, "cannot set %s\n", argv[k]);
            return 2;
        }
    }
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp == NULL || (status = ZLMreadcopyprob(env, lp, argv[1], NULL)) != 0) {
        printf("status %d\n", status);
    } else {
        const double original = relaxation(env, lp);
        ZLMCLPptr red = NULL;
        int prestat = 0;
        if ((status = ZLMpresolve(env, lp, ZLM_ALG_DUAL)) != 0 || (status = ZLMgetredlp(env, lp, &red)) != 0 ||
            (status = ZLMgetprestat(env, lp, &prestat, NULL, NULL, NULL, NULL)) != 0)
            printf("status %d\n", status);
        else if (prestat == 0)
            printf("%.10g %.10g\n", original, original);
        else if (red == NULL)
            printf("%.10g removed\n", original);
        else
            printf("%.10g %.10g\n", original, relaxation(env, red));
    }
    if (lp != NULL) ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return 0;
}
