/* Times the simplex's judgement of narrow columns (bounds closer than the
 * fixing gap of 1e-10, yet apart) on a generated LP where many columns are
 * narrow: each narrow column is kept in play when its width, carried
 * through a row's other entries, still moves a row.
 *
 *   narrow_columns_time [columns [narrow-share [runs]]]
 *
 * The LP has `columns` columns (20000 when not given) of three entries
 * each over columns/2 rows, entries 1 .. 10; a share (0.5) of the columns
 * is 1e-14 wide at 0, the rest boxed in [0, 10]; presolve and scaling
 * are off. Prints the best of `runs` (3) times in seconds of a primal
 * simplex run of no iterations on a fresh problem, which classifies the
 * bounds. Public calls only, so that the same source measures any
 * build of the library. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "zelmo/zelmo.h"

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

static unsigned long long g_state = 88172645463325252ull;
static double uniform(void) {
    g_state ^= g_state << 13, g_state ^= g_state >> 7, g_state ^= g_state << 17;
    return (double)(g_state >> 11) * (1.0 / 9007199254740992.0);
}

static ZLMLPptr build(ZLMENVptr env, int n, double share, int narrow, char* drawn) {
    int st = 0;
    const int m = n / 2 > 0 ? n / 2 : 1;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "narrow");
    double* obj = malloc(sizeof(double) * (size_t)n);
    double* lb = malloc(sizeof(double) * (size_t)n);
    double* ub = malloc(sizeof(double) * (size_t)n);
    int* beg = malloc(sizeof(int) * (size_t)n);
    int* ind = malloc(sizeof(int) * 3 * (size_t)n);
    double* val = malloc(sizeof(double) * 3 * (size_t)n);
    double* rhs = malloc(sizeof(double) * (size_t)m);
    char* sense = malloc((size_t)m);
    g_state = 88172645463325252ull;
    for (int i = 0; i < m; ++i) rhs[i] = 1e4, sense[i] = 'L';
    ZLMnewrows(env, lp, m, rhs, sense, NULL, NULL);
    for (int j = 0; j < n; ++j) {
        obj[j] = -1 - (double)(int)(5 * uniform());
        lb[j] = 0;
        drawn[j] = uniform() < share;
        ub[j] = narrow && drawn[j] ? 1e-14 : 10;
        beg[j] = 3 * j;
        for (int k = 0; k < 3; ++k) {
            int r = (int)(m * uniform());
            if (r >= m) r = m - 1;
            /* three distinct rows */
            for (int q = 0; q < k; ++q)
                if (ind[3 * j + q] == r) r = (r + 1) % m, q = -1;
            ind[3 * j + k] = r;
            val[3 * j + k] = 1 + 9 * uniform();
        }
    }
    ZLMaddcols(env, lp, n, 3 * n, obj, beg, ind, val, lb, ub, NULL);
    free(obj), free(lb), free(ub), free(beg), free(ind), free(val), free(rhs), free(sense);
    return lp;
}

int main(int argc, char** argv) {
    const int n = argc > 1 ? atoi(argv[1]) : 20000;
    const double share = argc > 2 ? atof(argv[2]) : 0.5;
    const int runs = argc > 3 ? atoi(argv[3]) : 3;
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    double best_classify = 1e30;
    int narrow = 0;
    char* drawn = malloc((size_t)n);
    for (int run = 0; run < runs; ++run) {
        ZLMLPptr lp = build(env, n, share, 1, drawn);
        ZLMsetlongparam(env, ZLM_PARAM_ITLIM, 0);
        double t = now();
        ZLMprimopt(env, lp);
        t = now() - t;
        if (t < best_classify) best_classify = t;
        ZLMfreeprob(env, &lp);
    }
    for (int j = 0; j < n; ++j) narrow += drawn[j];
    free(drawn);
    printf("columns %d, narrow %d: classification %.4f s\n", n, narrow, best_classify);
    ZLMcloseZELMO(&env);
    return 0;
}
