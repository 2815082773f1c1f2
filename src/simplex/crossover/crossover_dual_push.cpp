// The dual push phase. A dual superbasic is a basis position whose column
// keeps a nonzero reduced cost delta in the start point: the duals are
// those of the basic costs c_B minus these reduced costs. Removing it moves
// the position's cost back by t * delta, t from 0 to 1, which changes every
// nonbasic reduced cost along the pivot row rho_r A_N. When no nonbasic
// reduced cost changes sign before t = 1 the cost simply reaches its true
// value (a push); otherwise the first nonbasic column to block enters the
// basis at that position and the basic column leaves with what is left of
// delta as its reduced cost (an exchange).
#include <algorithm>
#include <cmath>

#include "simplex/basis_solves.hpp"
#include "simplex/crossover/crossover_run.hpp"
#include "simplex/pricing/ratio_test.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

constexpr double kAlphaZero = 1e-9;
constexpr double kPivotMin = 1e-8;
// The dual tolerance of the ratio test: the same in both crossovers, so
// that a reduced cost may go this far to the wrong side before it blocks.
constexpr double kDualTol = 1e-6;

}  // namespace

int xover_reprice(zlmlp* lp, xover_run* r) {
    spx_basis_state& b = r->b;
    detclock* clk = clk_current(b.env);
    if (int rc = spx_solve_btran(lp, r->y, r->cB, clk); rc != 0) return rc;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < b.n; ++j) {
        if (b.status[j] == kBasic) {
            r->d[j] = 0.0;
            continue;
        }
        spx_svec col;
        spx_get_column(lp, j, &col);
        double s = r->c[j];
        for (std::int32_t k = 0; k < col.count; ++k) s -= r->y[col.ind[k]] * col.val[k];
        r->d[j] = s;
        work += static_cast<std::uint64_t>(col.count);
    }
    spxk::charge(clk, 2 * work + static_cast<std::uint64_t>(b.n));
    return 0;
}

namespace {

// Dual infeasibility of the nonbasic reduced costs plus what the dual
// superbasics still carry.
double dual_infeas(const xover_run* r, std::int32_t count) {
    const spx_basis_state& b = r->b;
    double s = 0.0;
    for (std::int32_t j = 0; j < b.n; ++j) {
        if (b.status[j] == kBasic || b.lo[j] == b.up[j]) continue;
        const double d = r->d[j];
        if (b.status[j] == kFreeSuper) s += std::fabs(d);
        else if (b.status[j] == kAtLower && d < 0.0) s -= d;
        else if (b.status[j] == kAtUpper && d > 0.0) s += d;
    }
    for (std::int32_t k = 0; k < count; ++k) s += std::fabs(r->dval[k]);
    return s;
}

// The dual objective: that of the basic costs the duals come from, which
// differ from the true ones by the reduced costs still on the list.
double dual_objective(const zlmlp* lp, const xover_run* r) {
    double s = 0.0;
    for (std::int32_t k = 0; k < r->ndlist; ++k) s += r->dval[k] * r->b.xb[r->dlist[k]];
    return xover_objective(lp, r) - (lp->data->objsense >= 0 ? 1.0 : -1.0) * s;
}

// The value a column takes at the nonbasic status S.
double value_at(const spx_basis_state& b, std::int32_t j, std::int32_t S) {
    if (S == kAtLower && b.lo[j] > -kBoundInf) return b.lo[j];
    if (S == kAtUpper && b.up[j] < kBoundInf) return b.up[j];
    return 0.0;
}

// Where the leaving column goes. Primal crossover keeps the primal point
// as near as it can: the bound nearer to the column's value. Dual
// crossover keeps the dual point: the bound its reduced cost is feasible at.
std::int32_t leaving_status(const spx_basis_state& b, std::int32_t f, double v, double remaining,
                            bool primal_variant) {
    const bool lo = b.lo[f] > -kBoundInf, up = b.up[f] < kBoundInf;
    if (b.lo[f] == b.up[f]) return kAtLower;
    if (!lo && !up) return kFreeSuper;
    if (!up) return kAtLower;
    if (!lo) return kAtUpper;
    if (primal_variant) return b.up[f] - v > v - b.lo[f] ? kAtLower : kAtUpper;
    return remaining < 0.0 ? kAtUpper : kAtLower;
}

// After a factorization: a repair may have dropped basic columns and
// moved the others to new positions, which the list and the costs the
// duals come from are kept by. Each list entry follows its column; an
// entry whose column left the basis goes (it is priced as a nonbasic
// column from now on); c_B is rebuilt from the head and the list. 0 or
// 1001.
int follow_head(zlmlp* lp, xover_run* r, std::int32_t* failures) {
    spx_basis_state& b = r->b;
    // The row copy names unit columns by index too.
    xover_sync_units(lp, r);
    if (r->units_moved || r->rows.n != b.n) {
        if (int rc = pspx_rowcopy_build(b.env, lp, &r->rows); rc != 0) return rc;
        r->units_moved = false;
    }
    bool moved = false;
    for (std::int32_t k = 0; k < r->ndlist && !moved; ++k) moved = b.head[r->dlist[k]] != r->dcol[k];
    if (!moved) return 0;
    for (std::int32_t j = 0; j < b.n; ++j) r->where[j] = -1;
    for (std::int32_t p = 0; p < b.m; ++p) r->where[b.head[p]] = p;
    std::int32_t kept = 0, failed = *failures;
    for (std::int32_t k = 0; k < r->ndlist; ++k) {
        const std::int32_t j = r->dcol[k];
        const std::int32_t p = j < b.n ? r->where[j] : -1;
        if (p < 0) {
            if (k < *failures) --failed;
            continue;
        }
        r->dlist[kept] = p;
        r->dval[kept] = r->dval[k];
        r->dcol[kept++] = j;
    }
    r->ndlist = kept;
    *failures = failed;
    for (std::int32_t p = 0; p < b.m; ++p) r->cB[p] = r->c[b.head[p]];
    for (std::int32_t k = 0; k < r->ndlist; ++k) r->cB[r->dlist[k]] -= r->dval[k];
    spxk::charge(clk_current(b.env), 2 * static_cast<std::uint64_t>(b.n) + 4 * static_cast<std::uint64_t>(b.m));
    return 0;
}

// The last dual superbasic of the list, at position pos with reduced cost
// delta: 0 when removed (the list is one shorter), kRatioRejected when no
// acceptable move exists, else a code. failures: the entries at the front
// that were tried without a move.
int dual_move(zlmlp* lp, xover_run* r, std::int32_t pos, double delta, bool primal_variant,
              std::int32_t* failures) {
    spx_basis_state& b = r->b;
    detclock* clk = clk_current(b.env);
    primal_row_copy& rows = r->rows;
    if (int rc = spx_solve_btran_unit(lp, pos, &rows.rho, clk); rc != 0) return rc;
    pspx_rowcopy_product(&rows, &rows.rho, clk);
    // Reduced costs fall by t * delta * alpha_j as t goes from 0 to 1.
    auto limit = [&](std::int32_t j, double tol, double* out) {
        const double a = rows.acc[j];
        if (b.status[j] == kBasic || b.lo[j] == b.up[j] || std::fabs(a) <= kAlphaZero) return false;
        const double g = delta * a;
        const double d = r->d[j];
        const std::int32_t st = b.status[j];
        if (g > 0.0 && (st == kAtLower || st == kFreeSuper)) *out = std::max(0.0, (d + tol) / g);
        else if (g < 0.0 && (st == kAtUpper || st == kFreeSuper)) *out = std::max(0.0, (d - tol) / g);
        else return false;
        return true;
    };
    double harris = kRatioInf, amax = 0.0;
    for (std::int32_t k = 0; k < rows.count; ++k) {
        const std::int32_t j = rows.list[k];
        double t;
        if (!limit(j, kDualTol, &t)) continue;
        harris = std::min(harris, t);
        amax = std::max(amax, std::fabs(rows.acc[j]));
    }
    std::int32_t enter = -1;
    double best_abs = 0.0, step = 1.0;
    if (harris < 1.0) {
        for (std::int32_t k = 0; k < rows.count; ++k) {
            const std::int32_t j = rows.list[k];
            double t;
            if (!limit(j, 0.0, &t) || t > harris || std::fabs(rows.acc[j]) <= best_abs) continue;
            enter = j;
            best_abs = std::fabs(rows.acc[j]);
            step = std::min(t, 1.0);
        }
        const double big = best_abs >= 0.1 ? best_abs : amax;
        if (enter < 0 || best_abs < kPivotMin || best_abs / big < kPivotMin) {
            pspx_rowcopy_clear(&rows, clk);
            return kRatioRejected;
        }
    }
    const std::int32_t f = b.head[pos];
    const double remaining = delta * (1.0 - step);
    std::int32_t S = kAtLower;
    double signed_t = 0.0;
    if (enter >= 0) {
        // The exchange: the leaving column goes to a bound, the entering one
        // takes the step that puts it there.
        S = leaving_status(b, f, b.xb[pos], remaining, primal_variant);
        if (int rc = spx_ftran_entering(&b, enter); rc != 0) return rc;
        const double alpha = b.column.val[pos];
        if (std::fabs(alpha) < kPivotMin) {
            pspx_rowcopy_clear(&rows, clk);
            return kRatioRejected;
        }
        signed_t = (b.xb[pos] - value_at(b, f, S)) / alpha;
    }
    for (std::int32_t k = 0; k < rows.count; ++k) {
        const std::int32_t j = rows.list[k];
        if (b.status[j] != kBasic) r->d[j] -= step * delta * rows.acc[j];
    }
    spxk::charge(clk, 4 * static_cast<std::uint64_t>(rows.count));
    pspx_rowcopy_clear(&rows, clk);
    --r->ndlist;
    if (enter < 0) {
        r->cB[pos] = r->c[f];
        ++r->counts->dual_push;
        return 0;
    }
    if (r->order[enter] >= 0) xover_plist_remove(r, r->order[enter]);
    ++r->counts->dual_exchange;
    const int dir = signed_t >= 0.0 ? kDirIncrease : kDirDecrease;
    if (int rc = spx_basis_change(&b, pos, S, enter, dir, std::fabs(signed_t)); rc != 0) return rc;
    r->cB[pos] = r->c[enter];
    r->d[enter] = 0.0;
    // Exact when the entering column's reduced cost reached zero; one that
    // blocked at once from the wrong side leaves a small error that the
    // next refactorization's repricing removes.
    r->d[f] = remaining;
    if (b.refactored) {
        if (int rc = follow_head(lp, r, failures); rc != 0) return rc;
        return xover_reprice(lp, r);
    }
    return 0;
}

}  // namespace

int xover_dual_phase(zlmenv* env, zlmlp* lp, xover_run* r, bool primal_variant, int selection) {
    spx_basis_state& b = r->b;
    // The selection leaves the list, the costs the duals come from and the
    // reduced costs priced.
    if (int rc = xover_select_dual_superbasics(lp, r, selection); rc != 0) return rc;
    const std::int64_t L = r->ndlist;
    if (L == 1) xover_say(env, r, "  Dual:  Fixing 1 variable.\n");
    else if (L > 1) xover_say(env, r, "  Dual:  Fixing %lld variables.\n", static_cast<long long>(L));
    const std::int64_t push0 = r->counts->dual_push, exch0 = r->counts->dual_exchange;
    for (std::int32_t k = 0; k < r->ndlist; ++k) r->dcol[k] = b.head[r->dlist[k]];
    if (L > 0 && (r->rows.n != b.n || r->units_moved)) {
        if (int rc = pspx_rowcopy_build(env, lp, &r->rows); rc != 0) return rc;
        r->units_moved = false;
    }
    std::int32_t failures = 0;
    std::int64_t handled = 0;
    std::int64_t logged = b.factor_count;
    while (r->ndlist > failures) {
        const std::int32_t last = r->ndlist - 1;
        const int rc = dual_move(lp, r, r->dlist[last], r->dval[last], primal_variant, &failures);
        if (rc == kRatioRejected) {
            std::swap(r->dlist[last], r->dlist[failures]);
            std::swap(r->dval[last], r->dval[failures]);
            std::swap(r->dcol[last], r->dcol[failures]);
            ++failures;
        } else if (rc != 0) {
            return rc;
        }
        ++handled;
        const std::int64_t left = r->ndlist - failures;
        if (handled == 1 || left == 0 || b.factor_count != logged) {
            logged = b.factor_count;
            xover_say(env, r, "   %6lld DMoves:  Infeasibility %15.8e  Objective %15.8e\n",
                      static_cast<long long>(left), dual_infeas(r, r->ndlist), dual_objective(lp, r));
        }
        if (int st = xover_entry_stop(env, lp, r, handled, ZLM_CALLBACK_DUAL_CROSSOVER); st != 0) {
            if (st != 1) return st;
            break;
        }
    }
    const std::int64_t pushed = r->counts->dual_push - push0, exchanged = r->counts->dual_exchange - exch0;
    xover_say_moves(env, r, "Dual", pushed, exchanged);
    return 0;
}

}  // namespace zelmo
