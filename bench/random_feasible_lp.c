/* Random LPs that x = 0 satisfies (every bound range and row holds 0),
 * solved by the primal simplex, the dual simplex and the barrier (with the
 * primal crossover, and alone, its point the answer): none may
 * answer infeasible, run into its time limit, or give an optimum the
 * others contradict (one optimal value across the roads; no optimum where
 * another road proves unboundedness). Prints every seed that breaks one of
 * these, for the simplex faults they show; a bench tool, not a test.
 *
 * Some of these models are ill-conditioned enough (reduced costs of 1e7)
 * that a simplex optimum a few 1e-7 outside a bound, within its 1e-6
 * feasibility tolerance, is worth 1e-4 of the objective. A seed that breaks
 * a rule is therefore solved again by both simplex methods at a
 * feasibility and optimality tolerance of 1e-9, and the barrier's answer
 * at its default settings is held against those: where the two agree with
 * each other and not with a barrier road, that road is contradicted.
 *
 *   random_feasible_lp SEEDS [FIRST [DIR]]   (DIR: write each bad model there)
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "zelmo/zelmo.h"

static unsigned long long rng_state;
static double uniform(void) {
    rng_state = rng_state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (double)((rng_state >> 11) & ((1ULL << 53) - 1)) / (double)(1ULL << 53);
}

/* 60 to 100 rows, up to 80 more columns; 8 % dense; some free and some
 * one-sided columns; a third of the rows' entries scaled by 10^-3..10^3. */
static ZLMLPptr make(ZLMENVptr env, int seed);

static int solve(ZLMENVptr env, int seed, int road, double* obj) {
    ZLMLPptr lp = make(env, seed);
    ZLMsetintparam(env, ZLM_PARAM_BARCROSSALG, road == 3 ? -1 : 0);
    const int rc = road == 0   ? ZLMprimopt(env, lp)
                   : road == 1 ? ZLMdualopt(env, lp)
                   : road == 2 ? ZLMhybbaropt(env, lp, 'p')
                               : ZLMbaropt(env, lp);
    ZLMsetintparam(env, ZLM_PARAM_BARCROSSALG, 0);
    const int stat = rc != 0 ? -rc : ZLMgetstat(env, lp);
    if (ZLMgetobjval(env, lp, obj) != 0) *obj = NAN;
    ZLMfreeprob(env, &lp);
    return stat;
}

static int same(int sa, double a, int sb, double b) {
    return sa == sb && (sa != ZLM_STAT_OPTIMAL || fabs(a - b) <= 1e-6 * (1 + fabs(a)));
}

static ZLMLPptr make(ZLMENVptr env, int seed) {
    int st = 0;
    rng_state = (unsigned long long)seed * 7919ULL + 13;
    const int m = 60 + (int)(uniform() * 40), n = m + (int)(uniform() * 80);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "random");
    double *obj = malloc(sizeof(double) * n), *lb = malloc(sizeof(double) * n), *ub = malloc(sizeof(double) * n);
    for (int j = 0; j < n; ++j) {
        obj[j] = floor(uniform() * 21) - 10;
        const double t = uniform();
        lb[j] = t < 0.2 ? -1e20 : t < 0.6 ? 0 : -floor(uniform() * 5);
        ub[j] = uniform() < 0.3 ? 1e20 : floor(uniform() * 10);
    }
    ZLMnewcols(env, lp, n, obj, lb, ub, NULL, NULL);
    int *beg = malloc(sizeof(int) * m), *ind = malloc(sizeof(int) * m * n), nz = 0;
    double *val = malloc(sizeof(double) * m * n), *rhs = malloc(sizeof(double) * m);
    char *sense = malloc(m);
    const double scale = pow(10, floor(uniform() * 7) - 3);
    for (int i = 0; i < m; ++i) {
        beg[i] = nz;
        for (int j = 0; j < n; ++j)
            if (uniform() < 0.08) {
                ind[nz] = j;
                val[nz] = (floor(uniform() * 19) - 9) * (uniform() < 0.3 ? scale : 1);
                if (val[nz] == 0) val[nz] = 1;
                ++nz;
            }
        const double t = uniform();
        sense[i] = t < 0.5 ? 'L' : t < 0.8 ? 'G' : 'E';
        rhs[i] = sense[i] == 'L' ? floor(uniform() * 10) : sense[i] == 'G' ? -floor(uniform() * 10) : 0;
    }
    ZLMaddrows(env, lp, 0, m, nz, rhs, sense, beg, ind, val, NULL, NULL);
    free(obj), free(lb), free(ub), free(beg), free(ind), free(val), free(rhs), free(sense);
    return lp;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s SEEDS [FIRST [DIR]]\n", argv[0]);
        return 2;
    }
    const int seeds = atoi(argv[1]), first = argc > 2 ? atoi(argv[2]) : 0;
    int st = 0, bad = 0, barrier_bad = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 20);
    for (int seed = first; seed < first + seeds; ++seed) {
        int stat[4];
        double obj[4];
        for (int road = 0; road < 4; ++road) stat[road] = solve(env, seed, road, &obj[road]);
        int wrong = 0, optimal = 0, unbounded = 0;
        for (int road = 0; road < 4; ++road) {
            if (stat[road] == ZLM_STAT_INFEASIBLE) wrong = 1;
            if (stat[road] == ZLM_STAT_ABORT_TIME_LIM || stat[road] < 0) wrong = 1;
            if (stat[road] == ZLM_STAT_OPTIMAL) ++optimal;
            if (stat[road] == ZLM_STAT_UNBOUNDED) ++unbounded;
        }
        if (optimal > 0 && unbounded > 0) wrong = 1;
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                if (stat[a] == ZLM_STAT_OPTIMAL && stat[b] == ZLM_STAT_OPTIMAL &&
                    fabs(obj[a] - obj[b]) > 1e-6 * (1 + fabs(obj[a])))
                    wrong = 1;
        if (!wrong) continue;
        ++bad;
        printf("seed %d: primal %d (%.10g), dual %d (%.10g), barrier %d (%.10g), alone %d (%.10g)\n", seed, stat[0],
               obj[0], stat[1], obj[1], stat[2], obj[2], stat[3], obj[3]);
        int tight[2];
        double tobj[2];
        ZLMsetdblparam(env, ZLM_PARAM_EPRHS, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPOPT, 1e-9);
        for (int road = 0; road < 2; ++road) tight[road] = solve(env, seed, road, &tobj[road]);
        ZLMsetdblparam(env, ZLM_PARAM_EPRHS, 1e-6);
        ZLMsetdblparam(env, ZLM_PARAM_EPOPT, 1e-6);
        const int agree = same(tight[0], tobj[0], tight[1], tobj[1]);
        // A barrier road that ends short of an optimum (5, 6) claims none.
        int against = 0;
        for (int road = 2; road < 4; ++road)
            if (stat[road] == ZLM_STAT_OPTIMAL || stat[road] == ZLM_STAT_UNBOUNDED)
                against |= agree && !same(tight[0], tobj[0], stat[road], obj[road]);
        barrier_bad += against;
        printf("    at tolerance 1e-9: primal %d (%.10g), dual %d (%.10g)%s\n", tight[0], tobj[0], tight[1], tobj[1],
               against ? ": a barrier road is contradicted" : agree ? ": the barrier roads agree" : "");
        if (argc > 3) {
            char path[512];
            snprintf(path, sizeof path, "%s/random_feasible_%d.sav", argv[3], seed);
            ZLMLPptr lp = make(env, seed);
            ZLMwriteprob(env, lp, path, NULL);
            ZLMfreeprob(env, &lp);
        }
    }
    printf("%d of %d seeds wrong, %d contradicting the barrier\n", bad, seeds, barrier_bad);
    ZLMcloseZELMO(&env);
    return bad == 0 ? 0 : 1;
}
