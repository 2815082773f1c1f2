// The repair of an indefinite Q over binary columns. For a binary column
// x_j^2 = x_j, so a change d of Q_jj is exact when c_j changes by -d/2:
// diagonal weight moves between Q and c until Q passes the convexity
// screen (and a diagonal larger than needed comes down), leaving the
// objective's value at every binary point as it was.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

constexpr int kParamMessages = 1043;

// Without a type array no column counts as binary. Type 'B' is accepted without a look at the
// bounds, while an 'I' column needs bounds of exactly 0 and 1.
bool binary_column(const lp_data* d, std::int32_t j) {
    if (d->ctype == nullptr) return false;
    const char t = d->ctype[j];
    return t == 'B' || (t == 'I' && d->lb[j] == 0.0 && d->ub[j] == 1.0);
}

// Looks only at the columns listed in Q; a continuous column that appears only in the linear part
// does not stop the repair.
bool all_binary(const lp_data* d, const q_matrix* q) {
    for (std::int32_t t = 0; t < q->nnz_cols; ++t)
        if (!binary_column(d, q->col_list[t])) return false;
    return true;
}

// Q with its diagonal replaced by diag (by column; an exact 0 drops the
// entry), installed afresh; 0 or 1001.
int install_diagonal(zlmenv* env, zlmlp* lp, const std::vector<std::int32_t>& cols, const double* diag) {
    const q_matrix* q = lp->q_obj->q;
    const std::int32_t n = q->ncols;
    // Marked from cols, not from Q's present column list, so a column that an earlier trial left
    // empty can still get its diagonal back.
    std::vector<char> is_q(static_cast<std::size_t>(n), 0);
    for (std::int32_t j : cols) is_q[static_cast<std::size_t>(j)] = 1;
    // Room for one new diagonal entry in each listed column; the extra 1 keeps the size above
    // zero.
    const std::int64_t space = q->nnz + static_cast<std::int64_t>(cols.size()) + 1;
    auto* beg = mem_env_alloc_array<std::int64_t>(env, n + 1);
    auto* cnt = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
    auto* ind = mem_env_alloc_array<std::int32_t>(env, space);
    auto* val = mem_env_alloc_array<double>(env, space);
    if (beg == nullptr || cnt == nullptr || ind == nullptr || val == nullptr) {
        mem_free_env(env, &beg), mem_free_env(env, &cnt), mem_free_env(env, &ind), mem_free_env(env, &val);
        return ZLMERR_NO_MEMORY;
    }
    std::int64_t p = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        beg[j] = p;
        bool placed = !is_q[static_cast<std::size_t>(j)];
        for (std::int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k) {
            const std::int32_t i = q->ind[k];
            // The new diagonal goes in ahead of the first row at or past j, which keeps ascending
            // rows in order. With j = 2 and rows 0, 2, 5, row 0 is copied, the new entry is
            // written on meeting row 2, the old one is skipped and row 5 follows.
            if (!placed && i >= j) {
                if (diag[j] != 0.0) ind[p] = j, val[p++] = diag[j];
                placed = true;
            }
            if (i == j) continue;
            ind[p] = i, val[p++] = q->val[k];
        }
        // Reached unplaced when the column has no row at or past j, so the diagonal comes last.
        if (!placed && diag[j] != 0.0) ind[p] = j, val[p++] = diag[j];
        cnt[j] = static_cast<std::int32_t>(p - beg[j]);
    }
    beg[n] = p;
    clk_charge_env(env, 3 * static_cast<u64>(p) + static_cast<u64>(n));
    double* none = nullptr;
    const int rc = qp_install(env, lp, &beg, &cnt, &ind, &val, space, &none);
    mem_free_env(env, &beg), mem_free_env(env, &cnt), mem_free_env(env, &ind), mem_free_env(env, &val);
    return rc;
}

// Installs the diagonal and tells whether Q is convex with it: 1, 0, or a
// negated error.
int try_diagonal(zlmenv* env, zlmlp* lp, const std::vector<std::int32_t>& cols, const double* diag) {
    if (int rc = install_diagonal(env, lp, cols, diag); rc != 0) return -rc;
    const double s = lp->data->objsense < 0 ? -1.0 : 1.0;
    if (lp->q_obj->q->nnz > 0 && !lp->q_obj->q->diagonal)
        if (int rc = qp_factor_q(env, lp->q_obj, s); rc != 0) return -rc;
    return qp_quick_convexity_test(lp, 1, clk_current(env));
}

int repair_binary_diagonal(zlmenv* env, zlmlp* lp) {
    const q_matrix* q = lp->q_obj->q;
    lp_data* d = lp->data;
    const double s = d->objsense < 0 ? -1.0 : 1.0;
    const std::int32_t n = q->ncols;
    // Copies, because the trials below install other diagonals while the bisection and the cost
    // change still need the starting one.
    std::vector<std::int32_t> cols(q->col_list, q->col_list + q->nnz_cols);
    std::vector<double> old(q->diag, q->diag + n), r(static_cast<std::size_t>(n), 0.0), e(r), h(r), g(r);
    for (std::int32_t j : cols) {
        double sq = 0.0;
        for (std::int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k)
            if (q->ind[k] != j) r[j] += std::fabs(q->val[k]), sq += q->val[k] * q->val[k];
        e[j] = std::sqrt(sq);
    }
    double coupling = 0.0;
    for (std::int32_t j : cols)
        for (std::int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k) {
            const std::int32_t i = q->ind[k];
            if (i == j) continue;
            const double v = std::fabs(q->val[k]);
            // The ratio is taken only for entries above 1e-10, which keeps a stored zero from
            // giving 0/0.
            coupling = std::max(coupling, v > 1e-10 ? v * v / (e[j] * e[i]) : v);
        }
    clk_charge_env(env, 4 * static_cast<u64>(q->nnz) + static_cast<u64>(n));
    bool lowering = false;
    // Must run before the first trial, while the starting diagonal is still installed.
    const bool convex_now = qp_quick_convexity_test(lp, 1, clk_current(env)) != 0;
    for (std::int32_t j : cols) {
        // h is the smallest diagonal of this shape that makes h_j * h_i at least Q_ij squared for
        // the coupled pairs, which convexity requires but which does not ensure it. g makes each
        // row diagonally dominant, which is enough. Three columns coupled pairwise by -1 give h =
        // 1, still indefinite, and g just above 2.
        h[j] = s * std::sqrt(coupling) * e[j];
        g[j] = s * 1.0000000001 * r[j];
        // Some column of an already convex Q lies below its dominance value, so the search starts
        // from the present diagonal; going to g would raise that column.
        if (convex_now && (g[j] - old[j]) * s > 1e-10) lowering = true;
    }
    // The convex end V, the nonconvex end W = H, and the bisection's length.
    std::vector<double> v = lowering ? old : g, w = h;
    const int steps = lowering ? 5 : 10;
    int c = try_diagonal(env, lp, cols, h.data());
    if (c < 0) return -c;
    std::vector<double> chosen;
    if (c == 1) {
        chosen = h;
    } else {
        // When lowering, v is the starting diagonal, which has already passed the test, so only g
        // needs a trial.
        if (!lowering) {
            c = try_diagonal(env, lp, cols, g.data());
            if (c < 0) return -c;
            if (c == 0) return ZLMERR_Q_NOT_POS_DEF;
        }
        std::vector<double> mid(static_cast<std::size_t>(n), 0.0);
        // v stays the end that passed and w the end that failed. Convex matrices form a convex
        // set, so the segment between them changes over once; 10 steps shrink it to 1/1024 of its
        // length, 5 steps to 1/32.
        for (int k = 0; k < steps; ++k) {
            for (std::int32_t j : cols) mid[j] = 0.5 * (v[j] + w[j]);
            c = try_diagonal(env, lp, cols, mid.data());
            if (c < 0) return -c;
            if (c == 1) v = mid;
            else w = mid;
        }
        chosen = v;
    }
    // The last trial may have been a rejected midpoint, so the choice is installed again. The
    // costs change only after this succeeds, so a caller handling an error has just the diagonal
    // to put back.
    if (int rc = install_diagonal(env, lp, cols, chosen.data()); rc != 0) return rc;
    // The costs take what the diagonal gave up: c_j -= (new - old) / 2.
    for (std::int32_t j : cols) d->obj[j] -= 0.5 * (chosen[j] - old[j]);
    chg_notify(env, lp, kChgObjective);
    return 0;
}

}  // namespace

int qp_repair_indefinite(zlmenv* env, zlmlp* lp) {
    if (lp->q_obj == nullptr || lp->q_obj->q == nullptr || lp->q_obj->q->nnz == 0) return 0;
    const int display = param_int(env, ZLM_PARAM_BARDISPLAY);
    // Display is switched off during the tests; no return lies between here and the end, where the
    // value is restored.
    if (display != 0) (void)param_set_int(env, ZLM_PARAM_BARDISPLAY, 0);
    lp_data* d = lp->data;
    const double s = d->objsense < 0 ? -1.0 : 1.0;
    int rc = 0;
    q_matrix* q = lp->q_obj->q;
    if (q->diagonal) {
        if (all_binary(d, q)) {
            std::vector<std::int32_t> cols(q->col_list, q->col_list + q->nnz_cols);
            for (std::int32_t j : cols) {
                const double v = q->diag[j];
                if (s * v >= 0.0) continue;
                // Minimizing with v = -4 sets the diagonal to 1 and lowers the cost by 2.5; at x_j
                // = 1 both forms give -2.
                d->obj[j] += 0.5 * (v - s);
                q->diag[j] = s;
                // The diagonal is held twice, and in a diagonal Q it is the column's first entry,
                // so both copies change together.
                q->val[q->beg[j]] = s;
            }
            chg_notify(env, lp, kChgObjective);
        } else if (!qp_quick_convexity_test(lp, 1, clk_current(env))) {
            rc = ZLMERR_Q_NOT_POS_DEF;
        }
    } else {
        if (qp_current_factor(lp) == nullptr) {
            rc = qp_factor_q(env, lp->q_obj, s);
            // Indefiniteness is left for the convexity tests below to judge; other errors skip
            // both branches.
            if (rc == ZLMERR_Q_NOT_POS_DEF) rc = 0;
        }
        if (rc == 0 && all_binary(d, lp->q_obj->q)) {
            lp_unscale(env, lp);
            const bool convex = qp_quick_convexity_test(lp, 1, clk_current(env)) != 0;
            if (param_int(env, kParamMessages) != 0 && !convex)
                chan_print(env, env->channel[kChanResults], "Repairing indefinite Q in the objective.\n");
            // The repair installs trial diagonals; a failure puts Q back.
            std::vector<double> saved(lp->q_obj->q->diag, lp->q_obj->q->diag + lp->q_obj->q->ncols);
            std::vector<std::int32_t> cols(lp->q_obj->q->col_list,
                                           lp->q_obj->q->col_list + lp->q_obj->q->nnz_cols);
            // Runs for a convex Q too, since its diagonal may come down; only the message depends
            // on the test.
            rc = repair_binary_diagonal(env, lp);
            if (rc != 0 && lp->q_obj != nullptr && lp->q_obj->q != nullptr) {
                const int back = install_diagonal(env, lp, cols, saved.data());
                // A failed restore replaces the first error, as Q then no longer has its old
                // diagonal.
                if (back != 0) rc = back;
            }
        } else if (rc == 0 && !qp_is_convex(lp, 1, clk_current(env))) {
            rc = ZLMERR_Q_NOT_POS_DEF;
        }
    }
    if (lp->q_obj != nullptr) qp_free_q_factor(env, &lp->q_obj->chol);
    if (display != 0)
        if (int back = param_set_int(env, ZLM_PARAM_BARDISPLAY, display); back != 0 && rc == 0) rc = back;
    return rc;
}

}  // namespace zelmo
