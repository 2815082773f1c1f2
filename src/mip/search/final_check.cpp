// The last step of a MIP optimization: the point the caller is about to
// read is tested against the caller's own problem (bounds, integrality,
// special ordered sets, the indicator table and rows, at the
// feasibility and integrality tolerances, the feasibility tolerance scaled
// to the size of each side and row), whatever road led to it.
//
// The search accepts a node relaxation's point by the relaxation's
// tolerances, which apply to the scaled problem and let an integer column
// sit a little off its value. Times a large coefficient (a big-M row, for
// one) either gives a row residual far above the feasibility tolerance in
// the problem's own units, and presolve carries such a point back
// faithfully. A point that fails gets one repair: the continuous LP of the
// problem with every discrete column fixed at its rounded value and the
// indicator implications those values put in force, solved from scratch
// on the problem as given. When that fails as well, an optimal claim
// becomes "optimal with unscaled infeasibilities", unless the point misses
// by far more than a tolerance: then it is dropped and the search ends
// without a solution.
//
// The test is not counted on the deterministic clock: a run whose point
// passes ends with the ticks, nodes and result it had before.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/gc_kinds.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "gencons/minmax.hpp"
#include "gencons/pwl.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "analysis/analysis.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kParamEpRhs = 1016;
constexpr int kParamEpInt = 2010;
constexpr int kParamEpAGap = 2008;
constexpr int kParamEpGap = 2009;

// The display parameters of the repair's LP, silenced for its solve.
struct quiet_lp {
    zlmenv* env;
    int simplex, barrier;
    explicit quiet_lp(zlmenv* e)
        : env(e), simplex(param_int(e, ZLM_PARAM_SIMDISPLAY)), barrier(param_int(e, ZLM_PARAM_BARDISPLAY)) {
        param_set_int(e, ZLM_PARAM_SIMDISPLAY, 0);
        param_set_int(e, ZLM_PARAM_BARDISPLAY, 0);
    }
    ~quiet_lp() {
        param_set_int(env, ZLM_PARAM_BARDISPLAY, barrier);
        param_set_int(env, ZLM_PARAM_SIMDISPLAY, simplex);
    }
};

// General constraints are held where the search enforces them: the
// rewritten copy that a problem holding them is searched through carries
// them as rows, columns and the indicator table, and this same test runs
// on that copy at the end of its search. Their records on the caller's
// problem are left out: they are judged at an absolute tolerance, which a
// row of terms near 1e9 cannot meet in floating point, and on the copy the
// rewriting has settled or narrowed them.
//
// The piecewise-linear records of a rewritten problem are the exception:
// their forms hold y on f only through several rows and implications, each
// met to its own tolerance, and the misses add up along the slopes (a
// segment column left 1e-6 inside its switched-off implication put y
// 1.6e-5 off f at slopes of -10 and 6). Each is held to the feasibility
// tolerance times the largest term of its piece's line, as a row is.
//
// So are the minimum and maximum records of a problem not yet rewritten,
// the caller's own: the rewritten copy holds y = max(...) through a row
// per operand and an implication per choice binary, each met to its own
// tolerance, and the misses add up (a result 2.2e-6 above an operand of
// -1.5, its implication missed within the indicator's tolerance, was
// reported optimal). Each result is held to the tolerance times its
// largest term, as a row is; one that misses is put on its extreme, the
// value its definition gives, and the point checked again. The caller's
// piecewise-linear records (absolute values among them) are held and
// settled the same way: the copy holds y = |x| through its own columns and
// rows, and the point it gave back left y 4.1e-6 below |x| = 2.
//
// Settling moves a result that other constraints read, so the caller's
// indicators are held as well, each at the size the rewritten copy holds
// its row to: a piecewise-linear result put back on f moved an operand of
// a row an active indicator forced by 1.6e-5, through an entry of -4, and
// the moved point, held to nothing there, was reported optimal.
//
// The search's own checks allow a row the feasibility tolerance times its
// largest term; the point the caller reads is held to the tolerance
// times the size of the row's sides alone (a point 6.2e-6 over a row of
// terms near 6 passed the search's test). The activity's own rounding,
// a few units of the last place of its terms' sum, is all the terms add.
int check_point(zlmenv* env, zlmlp* lp, const double* x, int* feasible) {
    const clk_suspend_guard uncounted(env);
    if (int rc = inc_check_reported(env, lp, nullptr, x, feasible); rc != 0 || *feasible == 0) return rc;
    const double f = param_dbl(env, kParamEpRhs);
    // The quadratic constraints are no rows of the matrix: a MIP start's
    // point completed over the rows alone missed one by 10 and was
    // reported optimal.
    if (!inc_qconstrs_hold(lp, x, f)) *feasible = 0;
    int rc = 0;
    if (!inc_rows_hold_at_sides(env, lp, x, f, &rc)) *feasible = 0;
    if (rc != 0) return rc;
    if (!pwl_rewritten_hold(lp, x, f)) *feasible = 0;
    if (!pwl_results_hold(env, lp, x, f)) *feasible = 0;
    if (!minmax_results_hold(env, lp, x, f)) *feasible = 0;
    if (!ind_records_hold(env, lp, x, f)) *feasible = 0;
    return 0;
}

// Indicator constraints alone among the general constraints of a problem
// not yet rewritten: once the repair fixes the discrete columns, each one
// in force is a linear row of the repair's problem (ind_add_fixed_rows), so
// the repair carries them (without them a point whose continuous column
// sat 6.2e-6 off the value an indicator's equation gave it was reported
// 1.2e-5 short of the optimum its discrete values admit).
bool only_indicators(const gc_store* g) {
    for (std::int32_t k = kGcIndicator + 1; k < g->nlists; ++k)
        if (g->lists[k].count != 0) return false;
    return true;
}

// The repair LP holds the linear rows, the indicator table's implications
// as bounds once the discrete columns are fixed, and the quadratic
// constraints whose products those columns alone make up (see
// fixed_qconstr_rows): parts it cannot carry (a quadratic objective,
// general constraints not yet rewritten into those, lazy rows, products
// over a column left free) leave the point as it is.
// Indicators and piecewise-linear constraints alone: the repair of a pool
// point carries each piecewise-linear one as the row of the piece its
// argument lies on (pwl_add_piece_rows).
bool only_indicators_and_pieces(const gc_store* g) {
    for (std::int32_t k = kGcIndicator + 1; k < g->nlists; ++k)
        if (k != kGcPwl && g->lists[k].count != 0) return false;
    return true;
}

// Nor does it hold the rows of a lazy-constraint callback, which sees only
// the search's points: a presolved search's point at 14 (x1 = 2, x2 = 0)
// missed a row by 4.4e-6, the repair's LP over those integers moved to
// -2.67, 10 short of the callback's equation, and that point was reported
// optimal.
bool repairable_by_pieces(const zlmenv* env, const zlmlp* lp) {
    const lp_data* d = lp->data;
    return lp->q_obj == nullptr && d->gencons != nullptr && d->gencons->linearised == 0 &&
           only_indicators_and_pieces(d->gencons) && d->lazycons == nullptr && d->ctype != nullptr &&
           !mpre_lazy_callback_set(env);
}

bool repairable(const zlmenv* env, const zlmlp* lp) {
    const lp_data* d = lp->data;
    const bool gencons_carried =
        d->gencons == nullptr || d->gencons->linearised != 0 || only_indicators(d->gencons);
    return lp->q_obj == nullptr && gencons_carried && d->lazycons == nullptr && d->ctype != nullptr &&
           !mpre_lazy_callback_set(env);
}

// Whether the terms of a quadratic constraint left over the columns the
// repair leaves free (each in the "<=" sense, weights w) are convex in a
// form the cone barrier takes: positive squares alone, under any linear
// part and side; or, with no linear part and a zero side, positive squares
// and one negative square of a column of one sign (a cone's head), or one
// negative product of two nonnegative columns (a rotated cone). Anything
// else, convex or not, is left alone (an equation among them): the barrier
// would refuse it aloud.
bool curved_terms_convex(const qconstr* c, const unsigned char* fix, const lp_data* d, bool linear, double rhs) {
    if (c->sense == 'E') return false;
    const double s = c->sense == 'G' ? -1.0 : 1.0;
    int heads = 0, pairs = 0;
    for (std::int64_t k = 0; k < c->quad_count; ++k) {
        const std::int32_t r = c->quad_row[k], q = c->quad_col[k];
        if (fix[r] != 0 || fix[q] != 0) continue;
        const double w = s * c->quad_val[k];
        if (w >= 0.0 && r == q) continue;
        if (w >= 0.0) return false;
        if (r == q ? !(d->lb[r] >= 0.0 || d->ub[r] <= 0.0) : !(d->lb[r] >= 0.0 && d->lb[q] >= 0.0)) return false;
        ++(r == q ? heads : pairs);
    }
    if (heads + pairs == 0) return true;
    return heads + pairs == 1 && !linear && rhs == 0.0;
}

// Each quadratic constraint of lp on fixed, its products taken at x's
// values where they lie over columns the repair fixes: a constraint whose
// products all do is a linear row, the constraint itself on the repair's
// problem. A search that settles its points by a relaxation's tolerance
// can miss a linear row by far more than that tolerance (a bound of 1e-6
// that presolve drew from a row of entry 1e6, left 6.7e-7 short, missed the
// row by 0.67), and without the repair such a point kept an optimal claim.
// With curved_ok, a fixed column's share of a product is folded into the
// other column's linear term, and a constraint with products left over
// free columns stays quadratic on fixed when they are convex (see
// curved_terms_convex); *curved then tells the caller to solve fixed by
// the barrier: a MIQCP's point that presolve's aggregation carried back
// 4.2e-7 past a bound of the reduced problem missed an ellipsoid by
// 8.7e-6, its integers fixed and nothing else to decide. *carried is
// false when a constraint cannot be held either way. 0 or the failing
// step's status.
int fixed_qconstr_rows(zlmenv* env, const zlmlp* lp, zlmlp* fixed, const unsigned char* fix, const double* x,
                       bool curved_ok, bool* carried, bool* curved) {
    *carried = true;
    *curved = false;
    const qconstr_set* q = lp->qconstrs;
    if (q == nullptr || q->count == 0) return 0;
    const lp_data* d = lp->data;
    std::int64_t nz = 0, quad = 0;
    for (std::int32_t i = 0; i < q->count; ++i) {
        const qconstr* c = q->items[i];
        if (c == nullptr) continue;
        for (std::int64_t k = 0; k < c->quad_count; ++k)
            if (!curved_ok && (fix[c->quad_row[k]] == 0 || fix[c->quad_col[k]] == 0)) {
                *carried = false;
                return 0;
            }
        nz += c->lin_count + c->quad_count;
        quad = std::max(quad, c->quad_count);
    }
    const std::int32_t n = d->ncols;
    env_array<double> rhs(env, q->count), val(env, nz), qval(env, quad);
    env_array<char> sense(env, q->count);
    env_array<std::int64_t> beg(env, static_cast<std::int64_t>(q->count) + 1), pos(env, n);
    env_array<std::int32_t> ind(env, nz), qrow(env, quad), qcol(env, quad);
    if (rhs.p == nullptr || sense.p == nullptr || beg.p == nullptr || pos.p == nullptr ||
        (nz > 0 && (val.p == nullptr || ind.p == nullptr)) ||
        (quad > 0 && (qval.p == nullptr || qrow.p == nullptr || qcol.p == nullptr)))
        return ZLMERR_NO_MEMORY;
    std::fill(pos.p, pos.p + n, std::int64_t{-1});
    std::int32_t rows = 0;
    std::int64_t at = 0;
    for (std::int32_t i = 0; i < q->count; ++i) {
        const qconstr* c = q->items[i];
        if (c == nullptr) continue;
        // The linear part with the fixed columns' shares of the products,
        // summed per column, and the products over fixed columns alone as
        // a constant.
        const std::int64_t first = at;
        double constant = 0.0;
        std::int64_t left = 0;
        auto term = [&](std::int32_t j, double v) {
            if (pos[j] < 0) {
                pos[j] = at;
                ind[at] = j;
                val[at++] = 0.0;
            }
            val[pos[j]] += v;
        };
        for (std::int32_t k = 0; k < c->lin_count; ++k) term(c->lin_ind[k], c->lin_val[k]);
        for (std::int64_t k = 0; k < c->quad_count; ++k) {
            const std::int32_t r = c->quad_row[k], s = c->quad_col[k];
            const double w = c->quad_val[k];
            if (fix[r] != 0 && fix[s] != 0) constant += w * x[r] * x[s];
            else if (fix[r] != 0) term(s, w * x[r]);
            else if (fix[s] != 0) term(r, w * x[s]);
            else {
                qrow[left] = r;
                qcol[left] = s;
                qval[left++] = w;
            }
        }
        for (std::int64_t p = first; p < at; ++p) pos[ind[p]] = -1;
        const double side = c->rhs - constant;
        if (left == 0) {
            beg[rows] = first;
            rhs[rows] = side;
            sense[rows++] = c->sense;
            continue;
        }
        if (!curved_terms_convex(c, fix, d, at > first, side)) {
            *carried = false;
            return 0;
        }
        // The curved constraint goes to fixed at once; its terms leave the
        // linear rows' arrays.
        const int rc = qcp_add_qconstr(env, fixed, static_cast<int>(at - first), static_cast<int>(left), c->sense,
                                       ind.p + first, side, val.p + first, qrow.p, qcol.p, qval.p, nullptr);
        if (rc != 0) {
            *carried = false;
            return rc == ZLMERR_NO_MEMORY ? rc : 0;
        }
        *curved = true;
        at = first;
    }
    beg[rows] = at;
    if (rows == 0) return 0;
    return lp_add_rows(env, fixed, 0, rows, at, rhs.p, sense.p, beg.p, ind.p, val.p, nullptr, nullptr);
}

// The implications of the indicator table that x's fixed values put in
// force, as bounds on their targets in the repair's problem (whose bounds
// are fixed's when the call begins); false when they leave a target no
// room or a change fails (*rc).
bool fix_implied(zlmenv* env, zlmlp* fixed, const ind_table* t, const double* x, int* rc) {
    *rc = 0;
    if (t == nullptr || t->count == 0) return true;
    if ((*rc = chg_flush(env, fixed)) != 0) return false;
    const std::int32_t n = fixed->data->ncols;
    env_array<double> lo(env, n), hi(env, n);
    env_array<std::int32_t> idx(env, 2 * static_cast<std::int64_t>(t->count));
    env_array<char> kind(env, 2 * static_cast<std::int64_t>(t->count));
    env_array<double> val(env, 2 * static_cast<std::int64_t>(t->count));
    if (lo.p == nullptr || hi.p == nullptr || idx.p == nullptr || kind.p == nullptr || val.p == nullptr) {
        *rc = ZLMERR_NO_MEMORY;
        return false;
    }
    std::memcpy(lo.p, fixed->data->lb, sizeof(double) * static_cast<std::size_t>(n));
    std::memcpy(hi.p, fixed->data->ub, sizeof(double) * static_cast<std::size_t>(n));
    std::int32_t count = 0;
    for (std::int32_t k = 0; k < t->count; ++k) {
        const std::int32_t y = t->target[k];
        if (t->disabled != nullptr && t->disabled[k] != 0) continue;
        if (!ind_table_in_force(t, k, x) || y < 0 || y >= n) continue;
        if (t->sense[k] != 'G') hi[y] = std::min(hi[y], t->rhs[k]);
        if (t->sense[k] != 'L') lo[y] = std::max(lo[y], t->rhs[k]);
        if (lo[y] > hi[y]) return false;
        idx[count] = y;
        kind[count] = 'L';
        val[count++] = lo[y];
        idx[count] = y;
        kind[count] = 'U';
        val[count++] = hi[y];
    }
    // A target named twice takes its last, tightest, pair.
    if (count > 0) *rc = lp_chg_bds(env, fixed, count, idx.p, kind.p, val.p);
    return *rc == 0;
}

// The continuous problem with the discrete columns fixed at x rounded
// (semi-continuous and semi-integer ones at 0 when off, members of a set
// at 0 when at 0), solved by the dual simplex, or by the barrier when
// curved_ok lets quadratic constraints over free columns stay quadratic
// (see fixed_qconstr_rows); x gets its point when the point passes the
// check.
int repair(zlmenv* env, zlmlp* lp, double* x, bool* repaired, bool pieces = false, bool curved_ok = false) {
    *repaired = false;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    const double e = param_dbl(env, kParamEpInt);
    lp_owner fixed{env};
    int rc = 0;
    fixed.lp = lp_create(env, &rc, "fixed");
    if (fixed.lp == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    if ((rc = lp_copy_linear_once(env, lp, fixed.lp)) != 0) return rc;
    fixed.lp->data->objoffset = d->objoffset;
    env_array<std::int32_t> idx(env, n);
    env_array<char> kind(env, n);
    env_array<double> val(env, n);
    env_array<unsigned char> fix(env, n);
    if (idx.p == nullptr || kind.p == nullptr || val.p == nullptr || fix.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(fix.p, 0, static_cast<std::size_t>(n));
    for (std::int32_t j = 0; j < n; ++j) {
        const char t = d->ctype[j];
        if (t == 'B' || t == 'I') fix[j] = 1;
        else if ((t == 'S' || t == 'N') && std::fabs(x[j]) <= e) fix[j] = 1;
        else if (t == 'N') fix[j] = 1;
    }
    if (const sos_data* s = d->sos; s != nullptr)
        for (std::int64_t k = 0; k < s->begin[s->count]; ++k)
            if (std::fabs(x[s->index[k]]) <= e) fix[s->index[k]] = 1;
    std::int32_t count = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (fix[j] == 0) continue;
        const char t = d->ctype[j];
        x[j] = (t == 'S' || t == 'N') && std::fabs(x[j]) <= e ? 0.0 : std::round(x[j]);
        idx[count] = j;
        kind[count] = 'B';
        val[count] = x[j];
        ++count;
    }
    if (count > 0 && (rc = lp_chg_bds(env, fixed.lp, count, idx.p, kind.p, val.p)) != 0) return rc;
    if (!fix_implied(env, fixed.lp, d->indicators, x, &rc)) return rc;
    if (d->gencons != nullptr && d->gencons->linearised == 0 &&
        (rc = ind_add_fixed_rows(env, d->gencons, fixed.lp, x)) != 0)
        return rc;
    bool carried = true, curved = false;
    if ((rc = fixed_qconstr_rows(env, lp, fixed.lp, fix.p, x, curved_ok, &carried, &curved)) != 0 || !carried)
        return rc;
    if (pieces && (rc = pwl_add_piece_rows(env, lp, fixed.lp, x, &carried)) != 0) return rc;
    if (!carried) return 0;
    // The search most often ends at one of its limits, which the repair's
    // LP would inherit already spent: it would stop at once and leave the
    // point broken. It runs under limits of its own, the run's settings
    // counted from its start; a user's abort still stops it. A sub-MIP's
    // point is checked again by the search that called it, whose limits it
    // keeps.
    const bool own_limits = env->parent == nullptr;
    if (own_limits) {
        if ((rc = lim_push_frame_limits(env, kNoLimit, kNoLimit)) != 0) return rc;
        lim_reset_limits(env, kNoLimit, kNoLimit);
    }
    {
        const quiet_lp quiet(env);
        rc = curved ? lpopt_solve_baropt(env, fixed.lp, nullptr) : lpopt_solve_dual(env, fixed.lp, nullptr);
    }
    if (own_limits) lim_pop_frame(env);
    // A failed or unfinished repair leaves the point for the status to tell.
    if (rc != 0 || (fixed.lp->status != ZLM_STAT_OPTIMAL && fixed.lp->status != ZLM_STAT_OPTIMAL_INFEAS)) return 0;
    env_array<double> y(env, n);
    if (y.p == nullptr) return ZLMERR_NO_MEMORY;
    if (n > 0 && lp_get_x(env, fixed.lp, y.p, 0, n - 1) != 0) return 0;
    for (std::int32_t k = 0; k < count; ++k) y[idx[k]] = val[k];
    int feasible = 0;
    if ((rc = check_point(env, lp, y.p, &feasible)) != 0) return rc;
    if (feasible == 0) return 0;
    std::memcpy(x, y.p, sizeof(double) * static_cast<std::size_t>(n));
    *repaired = true;
    return 0;
}

// The results of the caller's minimum and maximum records put on their
// extremes; x gets the moved point when it then passes the check.
int settle_results(zlmenv* env, zlmlp* lp, double* x, bool* repaired) {
    *repaired = false;
    const std::int32_t n = lp->data->ncols;
    env_array<double> y(env, n);
    if (y.p == nullptr) return ZLMERR_NO_MEMORY;
    std::copy(x, x + n, y.p);
    {
        const clk_suspend_guard uncounted(env);
        const double f = param_dbl(env, kParamEpRhs);
        const bool minmax = minmax_settle_results(env, lp, y.p, f);
        const bool pwl = pwl_settle_results(env, lp, y.p, f);
        if (!minmax && !pwl) return 0;
    }
    int feasible = 0;
    if (int rc = check_point(env, lp, y.p, &feasible); rc != 0) return rc;
    if (feasible == 0) return 0;
    std::memcpy(x, y.p, sizeof(double) * static_cast<std::size_t>(n));
    *repaired = true;
    return 0;
}

// The first repair, for any problem: a point a hair outside its bounds
// (a relaxation's column left a tolerance's width below zero, say) is put
// on them, and an integer value that the integrality tolerance allows is
// rounded; x gets the moved point when it then passes the check.
int snap_to_bounds(zlmenv* env, zlmlp* lp, double* x, bool* repaired) {
    *repaired = false;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    env_array<double> y(env, n);
    if (y.p == nullptr) return ZLMERR_NO_MEMORY;
    const double e = param_dbl(env, kParamEpInt);
    bool moved = false;
    for (std::int32_t j = 0; j < n; ++j) {
        double v = x[j];
        const char t = d->ctype != nullptr ? d->ctype[j] : 'C';
        if ((t == 'B' || t == 'I' || t == 'N') && std::fabs(v - std::round(v)) <= e) v = std::round(v);
        // A semi-continuous column may sit at 0 below its lower bound, and
        // one that the tolerance leaves off 0 goes there, as the repair
        // fixes it: its lower bound may be far away (1.25e-6 put on a lower
        // bound of 2 cost the point 6 in the objective, and the search's
        // optimal claim).
        const bool semi = t == 'S' || t == 'N';
        if (semi && std::fabs(v) <= e) v = 0.0;
        const bool off = semi && v == 0.0;
        if (!off) v = std::min(std::max(v, d->lb[j]), d->ub[j]);
        moved = moved || v != x[j];
        y[j] = v;
    }
    if (!moved) return 0;
    int feasible = 0;
    if (int rc = check_point(env, lp, y.p, &feasible); rc != 0) return rc;
    if (feasible == 0) return 0;
    std::memcpy(x, y.p, sizeof(double) * static_cast<std::size_t>(n));
    *repaired = true;
    return 0;
}

// A snapped point that passes the check but lost more objective than the
// gap tolerances allow keeps the search's continuous values, which sat a
// tolerance's width off the caller's problem: the rounded discrete values
// may still admit the old objective, and the LP over the continuous part
// finds it (an integer at -2.9999952 rounded to -3 left a continuous
// column at -1.9999938 where -2 held: the point lay 1.2e-5 short of the
// optimum, and under tight gap tolerances a claim whose value did hold
// would have gone). x takes the LP's point when it passes the check and is
// worth more; the snapped one stays otherwise.
int refine_snapped(zlmenv* env, zlmlp* lp, double* x, double worst) {
    const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
    const double snapped = qual_objective_value(lp, x, clk_current(env)) * sense;
    if (!(snapped > worst)) return 0;
    const std::int32_t n = lp->data->ncols;
    env_array<double> y(env, n);
    if (y.p == nullptr) return ZLMERR_NO_MEMORY;
    std::copy(x, x + n, y.p);
    bool better = false;
    if (int rc = repair(env, lp, y.p, &better); rc != 0 || !better) return rc;
    if (qual_objective_value(lp, y.p, clk_current(env)) * sense < snapped) std::copy(y.p, y.p + n, x);
    return 0;
}

bool optimal_claim(int status) {
    return status == ZLMMIP_OPTIMAL || status == ZLMMIP_OPTIMAL_TOL || status == ZLMMIP_OPTIMAL_POPULATED ||
           status == ZLMMIP_OPTIMAL_POPULATED_TOL;
}

// The member without a solution of a status that claims one, or 0 for a
// status that claims none.
int status_without_solution(int status) {
    switch (status) {
        case ZLMMIP_NODE_LIM_FEAS: return ZLMMIP_NODE_LIM_INFEAS;
        case ZLMMIP_TIME_LIM_FEAS: return ZLMMIP_TIME_LIM_INFEAS;
        case ZLMMIP_FAIL_FEAS: return ZLMMIP_FAIL_INFEAS;
        case ZLMMIP_MEM_LIM_FEAS: return ZLMMIP_MEM_LIM_INFEAS;
        case ZLMMIP_ABORT_FEAS: return ZLMMIP_ABORT_INFEAS;
        case ZLMMIP_FAIL_FEAS_NO_TREE: return ZLMMIP_FAIL_INFEAS_NO_TREE;
        case ZLMMIP_DETTIME_LIM_FEAS: return ZLMMIP_DETTIME_LIM_INFEAS;
        case ZLMMIP_OPTIMAL:
        case ZLMMIP_OPTIMAL_TOL:
        case ZLMMIP_SOL_LIM:
        case ZLMMIP_OPTIMAL_INFEAS:
        case ZLMMIP_FEASIBLE:
        case ZLMMIP_POPULATESOL_LIM:
        case ZLMMIP_OPTIMAL_POPULATED:
        case ZLMMIP_OPTIMAL_POPULATED_TOL: return ZLMMIP_FAIL_INFEAS;
        default: return 0;
    }
}

// The added columns of a rewritten copy filled in from x (see
// bc_final_solution_check); the incumbent takes the point when it passes
// the check and keeps its objective within the gap tolerances.
int refill_added_columns(zlmenv* env, zlmlp* lp, incumbent_store* store, const double* x, std::int32_t n,
                         int* feasible) {
    *feasible = 0;
    // Only a linearised copy holds the added columns among its own: other
    // problems may keep reform records whose columns are no longer theirs
    // (a distributed search's model after its workers' points came back).
    if (lp->reform_head == nullptr || (lp->copy_mark & kLpLinearised) == 0) return 0;
    env_array<double> y(env, n);
    if (y.p == nullptr) return ZLMERR_NO_MEMORY;
    std::copy(x, x + n, y.p);
    {
        const clk_suspend_guard uncounted(env);
        if (gc_reform_complete(env, lp, y.p) != 0) return 0;
    }
    if (int rc = check_point(env, lp, y.p, feasible); rc != 0 || *feasible == 0) return rc;
    const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
    const double value = qual_objective_value(lp, y.p, clk_current(env)) * sense;
    const double old = inc_get_objective(store);
    const double room = std::max(param_dbl(env, kParamEpAGap), param_dbl(env, kParamEpGap) * std::fabs(old));
    if (!(std::fabs(value - old) <= room)) {
        *feasible = 0;
        return 0;
    }
    inc_replace_values(env, store, y.p, value);
    return 0;
}

// The widest miss a point may keep and still be reported with a status
// that owns up to unscaled infeasibilities: a hundred times the
// feasibility tolerance on every bound, row and result of the caller's
// minimum and maximum records (integrality a hundred times its own
// tolerance too).
constexpr double kOwnedWidening = 100.0;

bool near_point(zlmenv* env, zlmlp* lp, const double* x, int* rc) {
    const clk_suspend_guard uncounted(env);
    *rc = 0;
    const lp_data* d = lp->data;
    const double f = kOwnedWidening * param_dbl(env, kParamEpRhs);
    const double e = kOwnedWidening * param_dbl(env, kParamEpInt);
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const double v = x[j];
        if (!std::isfinite(v)) return false;
        const char t = d->ctype != nullptr ? d->ctype[j] : 'C';
        const bool semi = t == 'S' || t == 'N';
        if (semi && std::fabs(v) <= f) continue;
        if ((t == 'B' || t == 'I' || t == 'N') && std::fabs(v - std::round(v)) > e) return false;
        if (v < d->lb[j] - f * std::max(1.0, std::fabs(d->lb[j])) ||
            v > d->ub[j] + f * std::max(1.0, std::fabs(d->ub[j])))
            return false;
    }
    if (!minmax_results_hold(env, lp, x, f) || !ind_records_hold(env, lp, x, f)) return false;
    return inc_rows_hold_at_sides(env, lp, x, f, rc);
}

}  // namespace

bool inc_rows_hold_at_sides(zlmenv* env, const zlmlp* lp, const double* x, double f, int* rc) {
    *rc = 0;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    if (m == 0) return true;
    env_array<double> act(env, 2 * static_cast<std::int64_t>(m));
    if (act.p == nullptr) {
        *rc = ZLMERR_NO_MEMORY;
        return false;
    }
    double* mass = act.p + m;
    std::fill(act.p, act.p + 2 * static_cast<std::int64_t>(m), 0.0);
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        if (x[j] == 0.0) continue;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const double term = d->matval[p] * x[j];
            act[d->matind[p]] += term;
            mass[d->matind[p]] += std::fabs(term);
        }
    }
    constexpr double kRounding = 64.0 * 2.220446049250313e-16;
    for (std::int32_t i = 0; i < m; ++i) {
        const double range = d->rngval != nullptr ? d->rngval[i] : 0.0;
        const double rounding = kRounding * mass[i];
        const double allowed = f * (1.0 + std::fabs(d->rhs[i])) + rounding;
        // Written as the negation of the row holding, so that a NaN fails.
        const double r = act[i] - d->rhs[i];
        bool holds = true;
        switch (d->sense[i]) {
            case 'E': holds = std::fabs(r) <= allowed; break;
            case 'L': holds = r <= allowed; break;
            case 'G': holds = r >= -allowed; break;
            case 'R': {
                // Each limit of a range is held to its own size: a point
                // 1.2e-6 below the limit 0 of a row ranged to [0, 3] gained
                // 2.2e-6 of a MIQP's objective and passed under the room of
                // the limit 3 (api_random_sequences 838493).
                const double lo = d->rhs[i] + std::min(0.0, range), hi = d->rhs[i] + std::max(0.0, range);
                holds = act[i] >= lo - (f * (1.0 + std::fabs(lo)) + rounding) &&
                        act[i] <= hi + (f * (1.0 + std::fabs(hi)) + rounding);
                break;
            }
            default: break;
        }
        if (!holds) return false;
    }
    return true;
}

int bc_settle_point(zlmenv* env, zlmlp* lp, double* x, int* holds) {
    *holds = 0;
    const clk_suspend_guard uncounted(env);
    if (int rc = check_point(env, lp, x, holds); rc != 0 || *holds != 0) return rc;
    bool repaired = false;
    if (int rc = settle_results(env, lp, x, &repaired); rc != 0) return rc;
    if (!repaired)
        if (int rc = snap_to_bounds(env, lp, x, &repaired); rc != 0) return rc;
    if (!repaired && (repairable(env, lp) || repairable_by_pieces(env, lp)))
        if (int rc = repair(env, lp, x, &repaired, true); rc != 0) return rc;
    *holds = repaired ? 1 : 0;
    return 0;
}

std::atomic<std::int64_t> bc_test_final_check_misses{0};

void bc_status_match_values(zlmlp* lp) {
    const int without = status_without_solution(lp->status);
    if (without != 0 && !bc_incumbent_has_x(lp)) lp->status = without;
}

int bc_final_solution_check(zlmenv* env, zlmlp* lp) {
    mip_solve_state* s = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    incumbent_store* store = s != nullptr ? s->incumbents : nullptr;
    if (store == nullptr || !inc_has_incumbent(store) || !inc_has_x(store) || inc_values_stale(store)) return 0;
    const std::int32_t n = lp->data->ncols;
    if (inc_get_column_count(store) != n) return 0;
    env_array<double> x(env, n);
    if (x.p == nullptr) return ZLMERR_NO_MEMORY;
    int feasible = 0;
    {
        const clk_suspend_guard uncounted(env);
        if (int rc = inc_copy_x(env, store, x.p); rc != 0) return 0;
    }
    if (int rc = check_point(env, lp, x.p, &feasible); rc != 0) return rc;
    if (feasible != 0) return 0;
    ++bc_test_final_check_misses;
    // On a rewritten copy the columns the rewriting added (the choice
    // binaries of a minimum or maximum, an indicator's defined column) are
    // the search's own: a node may leave a choice binary at 1 on an
    // operand that is only within the tolerance of the result, so that its
    // implication misses, while the caller's columns hold every constraint.
    // Those columns filled in again from the caller's values, as their
    // definitions give, are a point of the copy whenever the caller's
    // values are a point of the problem; they carry no cost, and the
    // objective is checked all the same.
    if (int rc = refill_added_columns(env, lp, store, x.p, n, &feasible); rc != 0 || feasible != 0) return rc;
    bool repaired = false;
    if (int rc = settle_results(env, lp, x.p, &repaired); rc != 0) return rc;
    const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
    const double old = inc_get_objective(store);
    const double room = std::max(param_dbl(env, kParamEpAGap), param_dbl(env, kParamEpGap) * std::fabs(old));
    if (!repaired) {
        if (int rc = snap_to_bounds(env, lp, x.p, &repaired); rc != 0) return rc;
        if (repaired && repairable(env, lp))
            if (int rc = refine_snapped(env, lp, x.p, old + room); rc != 0) return rc;
    }
    if (!repaired && repairable(env, lp))
        if (int rc = repair(env, lp, x.p, &repaired, false, true); rc != 0) return rc;
    if (repaired) {
        const double value = qual_objective_value(lp, x.p, clk_current(env)) * sense;
        inc_replace_values(env, store, x.p, value);
        // The fixed LP keeps every discrete value: its objective moves only
        // with the continuous part. An optimal claim stands when the
        // repaired value lies within the gap tolerances of the old one.
        if (optimal_claim(lp->status) && value > old + room) lp->status = ZLMMIP_FEASIBLE;
        return 0;
    }
    // "Unscaled infeasibilities" owns up to a point a tolerance's width
    // off the problem, not to one that misses a row by whole units: a
    // presolved search restored a point that left a covering row of
    // choice binaries at 0 against its 1 on a problem with no point at
    // all, and reported it optimal with unscaled infeasibilities. Such a
    // point is no solution; the search ends without one.
    int rc = 0;
    const bool near = near_point(env, lp, x.p, &rc);
    if (rc != 0) return rc;
    if (!near) {
        chan_print(env, env->channel[kChanWarning], "Warning: integer solution dropped: it violates the problem.\n");
        inc_drop_incumbent(env, store);
        if (const int without = status_without_solution(lp->status); without != 0) lp->status = without;
        return 0;
    }
    chan_print(env, env->channel[kChanWarning], "Warning: integer solution contains unscaled infeasibilities.\n");
    if (optimal_claim(lp->status)) lp->status = ZLMMIP_OPTIMAL_INFEAS;
    return 0;
}

}  // namespace zelmo
