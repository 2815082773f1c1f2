/* Solves one MIP model for the peer comparison of bench/compare_mip_peers.sh:
 * one thread, a time limit, everything else at its default; then, for the
 * root gap closed, the bound after the root (node limit 1: the root node
 * processed with its cut rounds; a limit of 0 stops before it, at the
 * continuous bound) and the bound of the continuous relaxation, each on a
 * fresh copy of the model.
 *
 *   mip_solve_time file [seconds] [ID=VALUE ...]
 *
 * Each ID=VALUE sets the integer (else the double) parameter of that number
 * before both MIP runs (for instance 2051=-1 turns flow path cuts off). An
 * argument x=FILE writes the full solve's point there, one value a line in
 * column order, for an independent check (bench/highs_milp.py check).
 *
 * A negative number of seconds skips the full solve: only the root run (with
 * that many seconds as its limit) and the relaxation are made, and the first
 * five fields then describe the root run.
 *
 * An argument root=0 skips the root run and the relaxation (their fields
 * then read nan and 0), for runs that only measure the full solve; with a
 * deterministic tick limit (1127=TICKS) and a large time limit it compares
 * node-level changes by the work they save rather than by wall time.
 *
 * Prints one line: MIP status, objective value (none without an incumbent),
 * best bound, node count, solve seconds on the monotonic clock, bound after
 * the root, bound of the continuous relaxation, seconds of the root run and
 * the ticks of the full solve. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "zelmo/zelmo.h"

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

static ZLMLPptr read_model(ZLMENVptr env, const char* file) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp != NULL && ZLMreadcopyprob(env, lp, file, NULL) != 0) ZLMfreeprob(env, &lp);
    return lp;
}

/* The bound a run leaves, or the objective of an LP run; 'none' as NaN. */
static double bound_of(ZLMENVptr env, ZLMLPptr lp, int mip) {
    double v = 0.0;
    if (mip ? ZLMgetbestobjval(env, lp, &v) : ZLMgetobjval(env, lp, &v)) return 0.0 / 0.0;
    return v;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: mip_solve_time file [seconds] [ID=VALUE ...]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    const double limit = argc > 2 ? atof(argv[2]) : 60.0;
    const int root_only = limit < 0.0;
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, root_only ? -limit : limit);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    const char* x_file = NULL;
    int with_root = 1;
    for (int a = 3; a < argc; ++a) {
        if (argv[a][0] == 'r' && argv[a][1] == 'o' && argv[a][2] == 'o' && argv[a][3] == 't' && argv[a][4] == '=') {
            with_root = atoi(argv[a] + 5);
            continue;
        }
        if (argv[a][0] == 'x' && argv[a][1] == '=') {
            x_file = argv[a] + 2;
            continue;
        }
        int id = 0;
        double value = 0;
        /* An integer parameter, or else a double one (a cutoff, a gap). */
        if (sscanf(argv[a], "%d=%lf", &id, &value) != 2 ||
            (ZLMsetintparam(env, id, (int)value) != 0 && ZLMsetdblparam(env, id, value) != 0)) {
            fprintf(stderr, "bad parameter setting '%s'\n", argv[a]);
            ZLMcloseZELMO(&env);
            return 2;
        }
    }
    ZLMLPptr lp = read_model(env, argv[1]);
    if (lp == NULL) {
        fprintf(stderr, "could not read '%s'\n", argv[1]);
        ZLMcloseZELMO(&env);
        return 1;
    }
    double seconds = 0.0, value = 0.0, bound = 0.0 / 0.0, ticks = 0.0;
    int has_value = 0, mipstat = 0, nodes = 0;
    if (!root_only) {
        const double t0 = now();
        double tick0 = 0.0, tick1 = 0.0;
        ZLMgetdettime(env, &tick0);
        status = ZLMmipopt(env, lp);
        ZLMgetdettime(env, &tick1);
        seconds = now() - t0;
        ticks = tick1 - tick0;
        if (status != 0) {
            fprintf(stderr, "could not optimize '%s' (status %d)\n", argv[1], status);
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
            return 1;
        }
        has_value = ZLMgetobjval(env, lp, &value) == 0;
        mipstat = ZLMgetstat(env, lp);
        bound = bound_of(env, lp, 1);
        nodes = ZLMgetnodecnt(env, lp);
        if (has_value && x_file != NULL) {
            const int n = ZLMgetnumcols(env, lp);
            double* x = malloc(sizeof(double) * (size_t)(n > 0 ? n : 1));
            FILE* f = fopen(x_file, "w");
            if (x != NULL && f != NULL && (n == 0 || ZLMgetx(env, lp, x, 0, n - 1) == 0))
                for (int j = 0; j < n; ++j) fprintf(f, "%.17g\n", x[j]);
            if (f != NULL) fclose(f);
            free(x);
        }
    }
    ZLMfreeprob(env, &lp);

    double root = 0.0 / 0.0, relax = 0.0 / 0.0, root_seconds = 0.0;
    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 1);
    if (with_root && (lp = read_model(env, argv[1])) != NULL) {
        const double t0 = now();
        if (ZLMmipopt(env, lp) == 0) {
            root_seconds = now() - t0;
            root = bound_of(env, lp, 1);
            if (root_only) {
                seconds = root_seconds;
                has_value = ZLMgetobjval(env, lp, &value) == 0;
                mipstat = ZLMgetstat(env, lp);
                bound = root;
                nodes = ZLMgetnodecnt(env, lp);
            }
        }
        ZLMfreeprob(env, &lp);
    }
    if (with_root && (lp = read_model(env, argv[1])) != NULL) {
        if (ZLMchgprobtype(env, lp, ZLMPROB_LP) == 0 && ZLMlpopt(env, lp) == 0) relax = bound_of(env, lp, 0);
        ZLMfreeprob(env, &lp);
    }
    if (has_value)
        printf("%d %.10g %.10g %d %.6f %.10g %.10g %.6f %.2f\n", mipstat, value, bound, nodes, seconds, root, relax,
               root_seconds, ticks);
    else
        printf("%d none %.10g %d %.6f %.10g %.10g %.6f %.2f\n", mipstat, bound, nodes, seconds, root, relax,
               root_seconds, ticks);
    ZLMcloseZELMO(&env);
    return 0;
}
