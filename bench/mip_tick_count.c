/* One MIP solve at one thread under a deterministic tick limit, for
 * comparing node-level changes by the work they save rather than by wall
 * time on a shared machine: the same model and settings give the same
 * ticks, nodes and answer on every run.
 *
 *   mip_tick_count file [tick limit] [ID=VALUE ...]
 *
 * Each ID=VALUE sets the integer (else the double) parameter of that
 * number. Prints one line: MIP status, objective value (none without an
 * incumbent), best bound, node count, ticks of the solve. */
#include <stdio.h>
#include <stdlib.h>

#include "zelmo/zelmo.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: mip_tick_count file [tick limit] [ID=VALUE ...]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    if (argc > 2) ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, atof(argv[2]));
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
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp == NULL || ZLMreadcopyprob(env, lp, argv[1], NULL) != 0) {
        fprintf(stderr, "could not read '%s'\n", argv[1]);
        if (lp != NULL) ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        return 1;
    }
    double t0 = 0.0, t1 = 0.0;
    ZLMgetdettime(env, &t0);
    status = ZLMmipopt(env, lp);
    ZLMgetdettime(env, &t1);
    if (status != 0) {
        fprintf(stderr, "could not optimize '%s' (status %d)\n", argv[1], status);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        return 1;
    }
    double value = 0.0, bound = 0.0;
    const int has_value = ZLMgetobjval(env, lp, &value) == 0;
    if (ZLMgetbestobjval(env, lp, &bound) != 0) bound = 0.0 / 0.0;
    const int mipstat = ZLMgetstat(env, lp);
    const int nodes = ZLMgetnodecnt(env, lp);
    if (has_value)
        printf("%d %.10g %.10g %d %.3f\n", mipstat, value, bound, nodes, t1 - t0);
    else
        printf("%d none %.10g %d %.3f\n", mipstat, bound, nodes, t1 - t0);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return 0;
}
