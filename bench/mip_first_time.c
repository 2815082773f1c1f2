/* Time to the first incumbent of one MIP model, for the comparison of
 * bench/compare_first_incumbent.sh: one thread, a solution limit of 1, a
 * time limit, everything else at its default apart from the settings given.
 *
 *   mip_first_time file seconds [ID=VALUE ...]
 *
 * Each ID=VALUE sets the integer (else the double) parameter of that number
 * (for instance 2098=1 runs the feasibility pump at the root).
 *
 * Prints one line: seconds to the first incumbent (monotonic clock), its
 * objective, the nodes and simplex iterations spent until then, and the MIP
 * status; 'none' for time and objective when the run found no incumbent.
 * 0 iterations mean that the incumbent came before the root LP (the set-up's
 * start points), 0 nodes that it came at the root. */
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
    if (argc < 3) {
        fprintf(stderr, "usage: mip_first_time file seconds [ID=VALUE ...]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, atof(argv[2]));
    for (int a = 3; a < argc; ++a) {
        int id = 0;
        double value = 0;
        if (sscanf(argv[a], "%d=%lf", &id, &value) != 2 ||
            (ZLMsetintparam(env, id, (int)value) != 0 && ZLMsetdblparam(env, id, value) != 0)) {
            fprintf(stderr, "bad parameter setting '%s'\n", argv[a]);
            ZLMcloseZELMO(&env);
            return 2;
        }
    }
    ZLMsetlongparam(env, ZLM_PARAM_INTSOLLIM, 1);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp == NULL || ZLMreadcopyprob(env, lp, argv[1], NULL) != 0) {
        if (lp != NULL) ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        return 1;
    }
    const double t0 = now();
    const int rc = ZLMmipopt(env, lp);
    const double seconds = now() - t0;
    double value = 0.0;
    const int has_value = rc == 0 && ZLMgetobjval(env, lp, &value) == 0;
    if (has_value) printf("%.4f %.10g", seconds, value);
    else printf("none none");
    printf(" %d %d %d\n", ZLMgetnodecnt(env, lp), ZLMgetmipitcnt(env, lp), rc == 0 ? ZLMgetstat(env, lp) : -rc);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return 0;
}
