// The refined solve with the supernodal factor: classical iterative
// refinement whose residuals are summed in x86-64 extended precision, so
// that the pivoted indefinite factor does not cost the barrier accuracy.
// Slow convergence or a growing residual is no failure: the last x stands.
#include <cmath>
#include <cstring>

#include "cholesky/ldl/ldl_supernodal.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// One first solve and at most ten corrections.
constexpr int kMaxSolves = 11;
// Compared with the largest residual entry divided by knorm * xmax + bmax, so it is a relative
// bound and does not depend on the scale of b.
constexpr double kConverged = 1e-14;

}  // namespace

namespace {

// A symmetric matrix by the columns of its lower triangle, the diagonal
// entry of each column first, in the positions of the map.
void lower_triangle_product(const ldl_source* source, const double* x, long double* kx, detclock* ticks) {
    // map turns the matrix's own indices into positions, in which x and kx are held. kx is added
    // to and must be zeroed by the caller.
    const std::int32_t* map = source->lower_map;
    std::uint64_t work = 0;
    for (std::int32_t i = 0; i < source->lower_n; ++i) {
        const std::int64_t b = source->lower_begin[i], e = source->lower_begin[i + 1];
        // An empty column has no diagonal entry to read at b. A column with entries must have its
        // diagonal first, since that one is counted once and the others twice.
        if (b == e) continue;
        const std::int32_t p = map[i];
        const double xp = x[p];
        long double s = static_cast<long double>(source->lower_value[b] * xp);
        for (std::int64_t t = b + 1; t < e; ++t) {
            const std::int32_t q = map[source->lower_index[t]];
            const double a = source->lower_value[t];
            // An entry below the diagonal also stands for its mirror image. For the matrix with
            // rows (4, 1) and (1, 3) and x = (1, 2), column 0 gives s = 4 + 2 = 6 and adds 1 to
            // kx[1]; column 1 adds 6, so kx = (6, 7).
            kx[q] += static_cast<long double>(xp * a);
            s += static_cast<long double>(x[q] * a);
        }
        kx[p] += s;
        work += 5 * static_cast<std::uint64_t>(e - b);
    }
    clk_charge(ticks, work);
}

// The matrix as the block store holds it: per supernode its diagonal block
// (lower triangle used) and the rows below it.
void block_store_product(const ldl_block_store* bs, const double* x, long double* kx, detclock* ticks) {
    std::uint64_t work = 0;
    for (std::int32_t k = 0; k < bs->nsuper; ++k) {
        const std::int32_t c = bs->ncols[k], h = bs->nrows[k];
        const std::int32_t* own = bs->row_start[k];
        const std::int32_t* below = bs->offdiag_start[k];
        const double* blk = bs->block[k];
        for (std::int32_t j = 0; j < c; ++j) {
            // Columns are h entries apart. Entries above the diagonal are not read, rows up to c
            // take their position from own, and the rows below take it from below, counted from 0
            // again.
            const double* a = blk + static_cast<std::int64_t>(j) * h;
            const std::int32_t p = own[j];
            const double xp = x[p];
            long double s = static_cast<long double>(a[j] * xp);
            for (std::int32_t l = j + 1; l < c; ++l) {
                const std::int32_t q = own[l];
                s += static_cast<long double>(x[q] * a[l]);
                kx[q] += static_cast<long double>(xp * a[l]);
            }
            for (std::int32_t l = c; l < h; ++l) {
                const std::int32_t q = below[l - c];
                s += static_cast<long double>(x[q] * a[l]);
                kx[q] += static_cast<long double>(xp * a[l]);
            }
            kx[p] += s;
        }
        work += 5 * static_cast<std::uint64_t>(h) * static_cast<std::uint64_t>(c);
    }
    clk_charge(ticks, work);
}

}  // namespace

// Computes kx = K * x with both vectors in position order. The problem data are used when the
// source has them, otherwise the lower triangle with its map, otherwise the block store; a source
// with none of these is a bad argument. include_q matters for the problem data alone, as the other
// two forms are multiplied as stored.
int qpbar_sn_residual_product(zlmenv* env, const ldl_source* source, std::int32_t n, const double* x, long double* kx,
                              int include_q) {
    const zlmlp* problem = source->problem;
    if (problem == nullptr) {
        const bool lower = source->lower_begin != nullptr && source->lower_map != nullptr;
        if (!lower && source->blocks == nullptr) return ZLMERR_BAD_ARGUMENT;
        detclock* ticks = clk_current(env);
        for (std::int32_t p = 0; p < n; ++p) kx[p] = 0.0L;
        clk_charge(ticks, 2 * static_cast<std::uint64_t>(n > 0 ? n : 0));
        if (lower) lower_triangle_product(source, x, kx, ticks);
        else block_store_product(source->blocks, x, kx, ticks);
        return 0;
    }
    const lp_data* d = problem->data;
    const std::int32_t nc = d->ncols;
    ldl_scratch<double> u(env, source->res_u, n);
    ldl_scratch<long double> v(env, source->res_v, n);
    if (u.p == nullptr || v.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t p = 0; p < n; ++p) {
        // u is x in problem order: the first nc entries belong to the columns and the later ones
        // to the rows. As perm is a permutation, u is filled completely.
        u.p[source->perm[p]] = x[p];
        v.p[p] = 0.0L;
    }
    std::uint64_t work = 2 * static_cast<std::uint64_t>(n) + 6 * static_cast<std::uint64_t>(n);
    // Each product is a double; only the sums are extended.
    for (std::int32_t j = 0; j < nc; ++j) {
        long double s = 0.0L;
        const double uj = u.p[j];
        for (std::int64_t t = d->matbeg[j]; t < d->matbeg[j] + d->matcnt[j]; ++t) {
            // An entry of A acts twice, once in its row and once in its column. With nc = 3, an
            // entry 2 in column 0 and row 1 adds 2 * u[4] to v[0] and 2 * u[0] to v[4].
            const std::int32_t row = nc + d->matind[t];
            const double a = d->matval[t];
            s += static_cast<long double>(u.p[row] * a);
            v.p[row] += static_cast<long double>(uj * a);
        }
        v.p[j] += s;
        work += 4 * static_cast<std::uint64_t>(d->matcnt[j]);
    }
    for (std::int32_t i = 0; i < n; ++i) v.p[i] += static_cast<long double>(source->diag[i] * u.p[i]);
    work += 3 * static_cast<std::uint64_t>(n);
    const q_objective* qo = problem->q_obj;
    if (include_q == 1 && qo != nullptr && qo->q != nullptr) {
        const q_matrix* q = qo->q;
        const double s = static_cast<double>(d->objsense);
        if (q->diagonal) {
            for (std::int32_t j = 0; j < q->ncols && j < nc; ++j) v.p[j] -= static_cast<long double>(s * (q->diag[j] * u.p[j]));
        } else {
            // An entry is applied in one direction here, unlike those of A, so q must hold both
            // triangles. The second bound keeps j inside the column part of u.
            for (std::int32_t j = 0; j < q->ncols && j < nc; ++j) {
                const double uj = u.p[j];
                if (uj == 0.0) continue;
                for (std::int64_t t = q->beg[j]; t < q->beg[j] + q->cnt[j]; ++t)
                    v.p[q->ind[t]] -= static_cast<long double>(s * (q->val[t] * uj));
                work += 3 * static_cast<std::uint64_t>(q->cnt[j]);
            }
        }
    }
    // Back to position order, the inverse of the step that filled u.
    for (std::int32_t p = 0; p < n; ++p) kx[p] = v.p[source->perm[p]];
    clk_charge(clk_current(env), work);
    return 0;
}

// Solves K * x = b by repeated correction: the factor is applied to the residual r, the result is
// added to x, and r is formed again from b. All vectors are in position order. x is cleared at the
// start and b is read in every round, so the two must not overlap. For b = 0 the result is x = 0
// with all three measures 0.
int qpbar_sn_refine(zlmenv* env, const ldl_supernodal* sn, const double* b, double* x, double* out_max, double* out_1,
                    double* out_rel) {
    const std::int32_t n = sn->n;
    detclock* ticks = clk_current(env);
    // The work arrays are divided among the nested calls: work_x in qpbar_ldl_solve_refined,
    // work_y, work_kx and work_solve here, res_u and res_v in the residual product. Using one at
    // two levels would overwrite live data.
    ldl_scratch<double> rs(env, sn->work_y, n);
    ldl_scratch<long double> kxs(env, sn->work_kx, n);
    if (rs.p == nullptr || kxs.p == nullptr) return ZLMERR_NO_MEMORY;
    double* r = rs.p;
    long double* kx = kxs.p;
    double bmax = 0, b1 = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        x[i] = 0;
        r[i] = b[i];
        bmax = std::max(bmax, std::fabs(b[i]));
        b1 += std::fabs(b[i]);
    }
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(n));
    *out_max = *out_1 = *out_rel = 0;
    int status = 0;
    ldl_scratch<double> tmp(env, sn->work_solve, n);
    if (tmp.p == nullptr) status = ZLMERR_NO_MEMORY;
    if (bmax > 0 && status == 0) {
        double prev_max = bmax, prev_1 = b1, rmax = 0, r1 = 0, xmax = 0;
        for (int k = 0; k < kMaxSolves; ++k) {
            qpbar_sn_forward(sn, r, tmp.p, ticks);
            qpbar_sn_diag_solve(sn, tmp.p, ticks);
            // r now holds the correction and no longer the residual; it is rebuilt after the
            // product below.
            qpbar_sn_backward(sn, tmp.p, r, ticks);
            qpbar_axpy(n, r, x, ticks, 1.0);
            if ((status = qpbar_sn_residual_product(env, sn->source, n, x, kx, sn->include_q)) != 0) break;
            rmax = r1 = xmax = 0;
            for (std::int32_t i = 0; i < n; ++i) {
                // Near the solution b and kx agree in most digits, so the difference is taken in
                // extended precision and rounded to double afterwards.
                r[i] = static_cast<double>(static_cast<long double>(b[i]) - kx[i]);
                rmax = std::max(rmax, std::fabs(r[i]));
                r1 += std::fabs(r[i]);
                xmax = std::max(xmax, std::fabs(x[i]));
            }
            clk_charge(ticks, 3 * static_cast<std::uint64_t>(n) + 2 * static_cast<std::uint64_t>(n));
            // bmax is positive in this branch, so the divisor is not zero for a non-negative
            // knorm. With knorm = 10, xmax = 2 and bmax = 1 the loop ends once rmax is below
            // 2.1e-13.
            if (rmax / (sn->knorm * xmax + bmax) < kConverged) break;
            // Growth in either norm ends the loop, while an equal value lets it go on. In the
            // first round the comparison is with the norms of b, the residual of x = 0.
            if (rmax > std::min(prev_max, bmax) || r1 > std::min(prev_1, b1)) break;
            prev_max = rmax;
            prev_1 = r1;
        }
        if (status == 0) {
            *out_max = rmax;
            *out_1 = r1;
            *out_rel = rmax / (bmax + sn->knorm * xmax);
        }
    }
    return status;
}

// v comes in and goes out in problem order. t first serves as the right-hand side while v receives
// the solution in position order; then t takes the scattered result. If the refinement fails, v
// may already be overwritten and must not be used as the old right-hand side.
int qpbar_ldl_solve_refined(zlmenv* env, const ldl_factor* f, double* v) {
    const ldl_supernodal* sn = f->supernodal;
    const std::int32_t n = sn->n;
    detclock* ticks = clk_current(env);
    ldl_scratch<double> t(env, sn->work_x, n);
    if (t.p == nullptr) return ZLMERR_NO_MEMORY;
    qpbar_sn_gather(sn, v, t.p, ticks);
    double rmax = 0, r1 = 0, rel = 0;
    const int status = qpbar_sn_refine(env, sn, t.p, v, &rmax, &r1, &rel);
    if (status == 0) {
        qpbar_sn_scatter(sn, v, t.p, ticks);
        std::memcpy(v, t.p, sizeof(double) * static_cast<std::size_t>(n));
    }
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(n));
    return status;
}

}  // namespace zelmo
