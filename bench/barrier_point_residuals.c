/* The barrier's point without crossover, measured against its model read
 * afresh: ZLMbaropt on one model, then the returned x, pi and dj checked
 * in the model's own units on a second copy of the file, with every sum in
 * extended precision. For bench/sweep_barrier_alone.sh.
 *
 *   barrier_point_residuals file [threads]
 *
 * Prints one line: status, objective, barrier iterations, seconds, then
 *  - prow: the worst row miss, relative to 1 + |its side|;
 *  - pbnd: the worst bound miss, relative to 1 + |the bound|;
 *  - dres: the worst |c + Qx - A'pi - dj| relative to 1 + |c_j|;
 *  - dinf: the worst sign violation of c + Qx - A'pi on a column with an
 *    infinite bound, or of pi on an inequality row, relative to 1 + |c_j|
 *    (rows: to 1), with the objective sense folded in.
 * A figure is "-" when the solve returned no point. ZLMPARAMS="num=value
 * ..." sets integer or double parameters by number, as for
 * barrier_solve_time. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "zelmo/zelmo.h"

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

static double miss(double v, double lo, double hi) {
    if (v < lo) return (lo - v) / (1.0 + fabs(lo));
    if (v > hi) return (v - hi) / (1.0 + fabs(hi));
    return 0.0;
}

static void set_params(ZLMENVptr env) {
    const char* extra = getenv("ZLMPARAMS");
    while (extra != NULL && *extra != '\0') {
        char* end = NULL;
        const long num = strtol(extra, &end, 10);
        if (end == extra || *end != '=') break;
        const char* val = end + 1;
        int type = ZLM_PARAMTYPE_NONE;
        ZLMgetparamtype(env, (int)num, &type);
        if (type == ZLM_PARAMTYPE_INT) ZLMsetintparam(env, (int)num, (int)strtol(val, &end, 10));
        else if (type == ZLM_PARAMTYPE_DOUBLE) ZLMsetdblparam(env, (int)num, strtod(val, &end));
        else break;
        extra = end;
        while (*extra == ' ' || *extra == ',') ++extra;
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: barrier_point_residuals file [threads]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, argc > 2 ? atoi(argv[2]) : 1);
    ZLMsetintparam(env, ZLM_PARAM_BARCROSSALG, -1);
    set_params(env);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "solved");
    ZLMLPptr model = ZLMcreateprob(env, &status, "model");
    if (lp == NULL || model == NULL || ZLMreadcopyprob(env, lp, argv[1], NULL) != 0 ||
        ZLMreadcopyprob(env, model, argv[1], NULL) != 0) {
        fprintf(stderr, "cannot read '%s'\n", argv[1]);
        return 1;
    }
    const double t0 = now();
    status = ZLMbaropt(env, lp);
    const double secs = now() - t0;
    if (status != 0) {
        printf("err%d - - %.3f - - - -\n", status, secs);
        return 0;
    }
    const int stat = ZLMgetstat(env, lp), its = ZLMgetbaritcnt(env, lp);
    const int n = ZLMgetnumcols(env, model), m = ZLMgetnumrows(env, model);
    double obj = 0.0;
    double* x = calloc((size_t)n + 1, sizeof(double));
    double* dj = calloc((size_t)n + 1, sizeof(double));
    double* c = calloc((size_t)n + 1, sizeof(double));
    double* lb = calloc((size_t)n + 1, sizeof(double));
    double* ub = calloc((size_t)n + 1, sizeof(double));
    double* pi = calloc((size_t)m + 1, sizeof(double));
    double* rhs = calloc((size_t)m + 1, sizeof(double));
    double* rng = calloc((size_t)m + 1, sizeof(double));
    char* sense = calloc((size_t)m + 1, 1);
    long double* act = calloc((size_t)m + 1, sizeof(long double));
    long double* red = calloc((size_t)n + 1, sizeof(long double));
    if (ZLMsolution(env, lp, NULL, &obj, x, pi, NULL, dj) != 0) {
        printf("%d - %d %.3f - - - -\n", stat, its, secs);
        return 0;
    }
    int nz = 0, surplus = 0;
    ZLMgetcols(env, model, &nz, NULL, NULL, NULL, 0, &surplus, 0, n - 1);
    const int space = -surplus;
    int* beg = calloc((size_t)n + 1, sizeof(int));
    int* ind = calloc((size_t)space + 1, sizeof(int));
    double* val = calloc((size_t)space + 1, sizeof(double));
    ZLMgetcols(env, model, &nz, beg, ind, val, space, &surplus, 0, n - 1);
    beg[n] = nz;
    ZLMgetobj(env, model, c, 0, n - 1);
    ZLMgetlb(env, model, lb, 0, n - 1);
    ZLMgetub(env, model, ub, 0, n - 1);
    if (m > 0) {
        ZLMgetrhs(env, model, rhs, 0, m - 1);
        ZLMgetrngval(env, model, rng, 0, m - 1);
        ZLMgetsense(env, model, sense, 0, m - 1);
    }
    const double sen = ZLMgetobjsen(env, model) == ZLM_MAX ? -1.0 : 1.0;
    double prow = 0.0, pbnd = 0.0, dres = 0.0, dinf = 0.0;
    for (int j = 0; j < n; ++j) {
        red[j] = c[j];
        double v = miss(x[j], lb[j], ub[j]);
        if (v > pbnd) pbnd = v;
        for (int k = beg[j]; k < beg[j + 1]; ++k) act[ind[k]] += (long double)val[k] * x[j];
    }
    if (ZLMgetnumquad(env, model) > 0 || ZLMgetnumqpnz(env, model) > 0) {
        int qnz = 0, qsur = 0;
        ZLMgetquad(env, model, &qnz, NULL, NULL, NULL, 0, &qsur, 0, n - 1);
        int* qb = calloc((size_t)n + 1, sizeof(int));
        int* qi = calloc((size_t)-qsur + 1, sizeof(int));
        double* qv = calloc((size_t)-qsur + 1, sizeof(double));
        ZLMgetquad(env, model, &qnz, qb, qi, qv, -qsur, &qsur, 0, n - 1);
        qb[n] = qnz;
        for (int j = 0; j < n; ++j)
            for (int k = qb[j]; k < qb[j + 1]; ++k) red[qi[k]] += (long double)qv[k] * x[j];
        free(qb);
        free(qi);
        free(qv);
    }
    for (int j = 0; j < n; ++j)
        for (int k = beg[j]; k < beg[j + 1]; ++k) red[j] -= (long double)val[k] * pi[ind[k]];
    for (int i = 0; i < m; ++i) {
        const double a = (double)act[i];
        double lo = rhs[i], hi = rhs[i];
        if (sense[i] == 'L') lo = -INFINITY;
        if (sense[i] == 'G') hi = INFINITY;
        if (sense[i] == 'R') {
            if (rng[i] >= 0.0) hi = rhs[i] + rng[i];
            else lo = rhs[i] + rng[i];
        }
        const double v = miss(a, lo, hi);
        if (v > prow) prow = v;
        /* Minimizing, a <= row has pi <= 0 and a >= row pi >= 0. */
        const double p = sen * pi[i];
        double w = 0.0;
        if (sense[i] == 'L' && p > 0.0) w = p;
        if (sense[i] == 'G' && p < 0.0) w = -p;
        if (w > dinf) dinf = w;
    }
    for (int j = 0; j < n; ++j) {
        const double d = (double)red[j], scale = 1.0 + fabs(c[j]);
        const double r = fabs((double)(red[j] - dj[j])) / scale;
        if (r > dres) dres = r;
        const double s = sen * d;
        double w = 0.0;
        if (lb[j] <= -1e20 && s > 0.0) w = s;
        if (ub[j] >= 1e20 && s < 0.0) w = fmax(w, -s);
        if (w / scale > dinf) dinf = w / scale;
    }
    printf("%d %.12g %d %.3f %.2e %.2e %.2e %.2e\n", stat, obj, its, secs, prow, pbnd, dres, dinf);
    free(x), free(dj), free(c), free(lb), free(ub), free(pi), free(rhs), free(rng), free(sense);
    free(act), free(red), free(beg), free(ind), free(val);
    ZLMfreeprob(env, &lp);
    ZLMfreeprob(env, &model);
    ZLMcloseZELMO(&env);
    return 0;
}
