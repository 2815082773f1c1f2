/* The answer of a QP solve checked from the problem alone, for the QP
 * benches: the largest row and bound violations (relative to 1 + |rhs| and
 * 1 + |bound|), the objective recomputed from x and Q against the reported
 * one, and the number of entries whose basis status disagrees with the
 * reduced costs d = c + Qx - A'pi (a basic column with d != 0, a nonbasic
 * one with d on the side its bound forbids, a basic row with a nonzero
 * dual), all to 1e-6 of the largest |c_j|, |(Qx)_j|. A run that hands back
 * no basis counts -1 there. */
#ifndef ZELMO_BENCH_QP_ANSWER_AUDIT_H
#define ZELMO_BENCH_QP_ANSWER_AUDIT_H

#include <math.h>
#include <stdlib.h>

#include "zelmo/zelmo.h"

typedef struct {
    double row_viol, bound_viol, objective_gap;
    int not_complementary;
} qp_audit;

static int qp_audit_answer(ZLMENVptr env, ZLMLPptr lp, qp_audit* out) {
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    int nz = 0, surplus = 0, qnz = 0;
    out->row_viol = out->bound_viol = out->objective_gap = NAN;
    out->not_complementary = -1;
    if (n <= 0) return 1;
    int* beg = calloc((size_t)n + 1, sizeof *beg);
    int* qbeg = calloc((size_t)n + 1, sizeof *qbeg);
    ZLMgetcols(env, lp, &nz, beg, NULL, NULL, 0, &surplus, 0, n - 1);
    const int anz = -surplus;
    ZLMgetquad(env, lp, &qnz, qbeg, NULL, NULL, 0, &surplus, 0, n - 1);
    const int qn = -surplus;
    int* ind = malloc(sizeof *ind * (size_t)(anz + 1));
    double* val = malloc(sizeof *val * (size_t)(anz + 1));
    int* qind = malloc(sizeof *qind * (size_t)(qn + 1));
    double* qval = malloc(sizeof *qval * (size_t)(qn + 1));
    double *lb = malloc(sizeof(double) * n), *ub = malloc(sizeof(double) * n), *c = malloc(sizeof(double) * n);
    double *x = malloc(sizeof(double) * n), *dj = malloc(sizeof(double) * n), *qx = calloc((size_t)n, sizeof(double));
    double *rhs = malloc(sizeof(double) * (m + 1)), *rng = calloc((size_t)m + 1, sizeof(double));
    double *pi = calloc((size_t)m + 1, sizeof(double)), *act = calloc((size_t)m + 1, sizeof(double));
    char* sense = malloc((size_t)m + 1);
    int *cstat = malloc(sizeof(int) * n), *rstat = malloc(sizeof(int) * (m + 1));
    ZLMgetcols(env, lp, &nz, beg, ind, val, anz, &surplus, 0, n - 1);
    beg[n] = nz;
    if (qn > 0) ZLMgetquad(env, lp, &qnz, qbeg, qind, qval, qn, &surplus, 0, n - 1);
    qbeg[n] = qn > 0 ? qnz : 0;
    ZLMgetlb(env, lp, lb, 0, n - 1);
    ZLMgetub(env, lp, ub, 0, n - 1);
    ZLMgetobj(env, lp, c, 0, n - 1);
    if (m > 0) {
        ZLMgetrhs(env, lp, rhs, 0, m - 1);
        ZLMgetsense(env, lp, sense, 0, m - 1);
        ZLMgetrngval(env, lp, rng, 0, m - 1);
    }
    double offset = 0.0, reported = 0.0;
    ZLMgetobjoffset(env, lp, &offset);
    const int osense = ZLMgetobjsen(env, lp);
    int rc = ZLMgetx(env, lp, x, 0, n - 1) || ZLMgetobjval(env, lp, &reported);
    if (rc == 0) {
        for (int j = 0; j < n; ++j)
            for (int k = qbeg[j]; k < qbeg[j + 1]; ++k) qx[qind[k]] += qval[k] * x[j];
        double z = offset, scale = 1.0, bv = 0.0, rv = 0.0;
        for (int j = 0; j < n; ++j) {
            z += c[j] * x[j] + 0.5 * x[j] * qx[j];
            scale = fmax(scale, fmax(fabs(c[j]), fabs(qx[j])));
            bv = fmax(bv, fmax((lb[j] - x[j]) / (1.0 + fabs(lb[j])), (x[j] - ub[j]) / (1.0 + fabs(ub[j]))));
            for (int k = beg[j]; k < beg[j + 1]; ++k) act[ind[k]] += val[k] * x[j];
        }
        for (int i = 0; i < m; ++i) {
            double lo = rhs[i], hi = rhs[i];
            if (sense[i] == 'L') lo = -ZLM_INFBOUND;
            if (sense[i] == 'G') hi = ZLM_INFBOUND;
            if (sense[i] == 'R') lo = fmin(rhs[i], rhs[i] + rng[i]), hi = fmax(rhs[i], rhs[i] + rng[i]);
            rv = fmax(rv, fmax(lo - act[i], act[i] - hi) / (1.0 + fabs(rhs[i])));
        }
        out->row_viol = rv;
        out->bound_viol = bv;
        out->objective_gap = fabs(z - reported) / fmax(1.0, fabs(z));
        const int have_duals = (m == 0 || ZLMgetpi(env, lp, pi, 0, m - 1) == 0);
        if (have_duals && ZLMgetbase(env, lp, cstat, rstat) == 0) {
            const double tol = 1e-6 * scale;
            int bad = 0;
            for (int j = 0; j < n; ++j) {
                double d = c[j] + qx[j];
                for (int k = beg[j]; k < beg[j + 1]; ++k) d -= val[k] * pi[ind[k]];
                const double s = osense * d;
                const int fixed = ub[j] - lb[j] < 1e-10;
                if (cstat[j] == ZLM_AT_LOWER) bad += !fixed && s < -tol;
                else if (cstat[j] == ZLM_AT_UPPER) bad += !fixed && s > tol;
                else bad += !(fabs(d) <= tol);
            }
            for (int i = 0; i < m; ++i) bad += rstat[i] == ZLM_BASIC && !(fabs(pi[i]) <= tol);
            out->not_complementary = bad;
        }
    }
    free(beg), free(qbeg), free(ind), free(val), free(qind), free(qval), free(lb), free(ub), free(c);
    free(x), free(dj), free(qx), free(rhs), free(rng), free(pi), free(act), free(sense), free(cstat), free(rstat);
    return rc;
}

#endif
