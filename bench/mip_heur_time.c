/* What the primal heuristics give one MIP model, for the comparison of
 * bench/compare_mip_heuristics.sh: one thread, everything at its default
 * except the heuristic frequency, three runs on fresh copies of the model.
 *
 *   mip_heur_time file seconds heurfreq [start_points [ID=VALUE ...]]
 *
 * start_points (default 1) switches the set-up's start points (hidden
 * parameter 2148) on or off; each ID=VALUE sets that integer parameter for
 * all three runs (for instance 2098=1 runs the feasibility pump).
 *
 * 1. solution limit 1: seconds to the first incumbent and its objective;
 * 2. node limit 0: the incumbent at the end of the root;
 * 3. the full solve under the time limit: status, objective, nodes, seconds.
 *
 * Prints one line: t_first obj_first obj_root status obj_full nodes t_full
 * its_first ('none' for a run without an incumbent; its_first, the simplex
 * iterations of the first run, is 0 when the first incumbent came before
 * the root LP). Times on the monotonic clock. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "zelmo/zelmo.h"

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

struct run {
    int status;
    int has_value;
    double value;
    int nodes;
    int iterations;
    double seconds;
};

static struct run solve(ZLMENVptr env, const char* file) {
    struct run r = {-1, 0, 0.0, 0, 0, 0.0};
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp == NULL || ZLMreadcopyprob(env, lp, file, NULL) != 0) {
        if (lp != NULL) ZLMfreeprob(env, &lp);
        return r;
    }
    const double t0 = now();
    if (ZLMmipopt(env, lp) == 0) {
        r.seconds = now() - t0;
        r.status = ZLMgetstat(env, lp);
        r.has_value = ZLMgetobjval(env, lp, &r.value) == 0;
        r.nodes = ZLMgetnodecnt(env, lp);
        r.iterations = ZLMgetmipitcnt(env, lp);
    }
    ZLMfreeprob(env, &lp);
    return r;
}

static void value(const struct run* r) {
    if (r->has_value) printf(" %.10g", r->value);
    else printf(" none");
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: mip_heur_time file seconds heurfreq [start_points]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, atof(argv[2]));
    ZLMsetlongparam(env, ZLM_PARAM_HEURFREQ, atol(argv[3]));
    ZLMsetintparam(env, 2148, argc > 4 ? atoi(argv[4]) : 1);
    for (int a = 5; a < argc; ++a) {
        int id = 0, v = 0;
        if (sscanf(argv[a], "%d=%d", &id, &v) == 2) ZLMsetintparam(env, id, v);
    }
    ZLMsetlongparam(env, ZLM_PARAM_INTSOLLIM, 1);
    const struct run first = solve(env, argv[1]);
    ZLMsetlongparam(env, ZLM_PARAM_INTSOLLIM, 9223372036800000000LL);
    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
    const struct run root = solve(env, argv[1]);
    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 9223372036800000000LL);
    const struct run full = solve(env, argv[1]);
    if (first.has_value) printf("%.6f", first.seconds);
    else printf("none");
    value(&first);
    value(&root);
    printf(" %d", full.status);
    value(&full);
    printf(" %d %.6f %d\n", full.nodes, full.seconds, first.iterations);
    ZLMcloseZELMO(&env);
    return 0;
}
