// Primal and dual vectors carried between a problem and its presolved
// problem: crush takes the caller's vectors to the presolved problem
// (replaying the few records that change a kept column's meaning, oldest
// first), uncrush takes the presolved problem's vectors back (replaying the
// records newest first).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// The replay of the older primal uncrush (post_replay.cpp).
void post_replay_primal_only(zlmenv* env, zlmlp* lp, double* x);

namespace {

constexpr int kParamEpOpt = 1014;
constexpr int kParamOptimalityTarget = 1131;
// Slack allowed when a caller's bound is compared with the bound a removed row implied.
constexpr double kTiny = 1e-10;
constexpr int kErrCrushUnavailable = 9015;

bool has_qobj(const zlmlp* lp) { return lp_has_qobj_type(lp) != 0; }
bool dual_formed(const presolve_state* ps) { return ps->dual_mode == 1; }
// ncols_rng counts the range columns behind the structural ones and can be below ncols when none
// are built, hence the larger of the two.
std::int32_t data_cols(const lp_data* d) { return d->ncols_rng > d->ncols ? d->ncols_rng : d->ncols; }

// A work array freed on every path.
template <class T>
struct work_vec {
    // Kept for the destructor, which frees through the same environment.
    zlmenv* env;
    T* p = nullptr;
    work_vec(zlmenv* e, std::int64_t n, bool zero = true) : env(e) {
        // At least one element is requested, so a null p means that memory ran out and never that
        // n was 0. With zero set to false the contents are undefined until the caller fills them.
        p = mem_env_alloc_array<T>(env, n > 0 ? n : 1);
        if (p != nullptr && zero && n > 0) std::memset(p, 0, sizeof(T) * static_cast<std::size_t>(n));
    }
    ~work_vec() { mem_free_env(env, &p); }
    // A copy would free the same array twice.
    work_vec(const work_vec&) = delete;
    work_vec& operator=(const work_vec&) = delete;
};

// The records of a list oldest first, in an array of n pointers.
template <class Pick>
int oldest_first(zlmenv* env, postsolve_record* head, Pick pick, work_vec<postsolve_record*>** out,
                 std::int64_t* n) {
    // The first walk counts the matches so that the array can be allocated once. On success the
    // caller owns *out and must delete it; on failure *out and *n are left untouched.
    std::int64_t count = 0;
    for (postsolve_record* r = head; r != nullptr; r = r->next)
        if (pick(r)) ++count;
    auto* v = new (std::nothrow) work_vec<postsolve_record*>(env, count, false);
    if (v == nullptr || v->p == nullptr) {
        delete v;
        return ZLMERR_NO_MEMORY;
    }
    // The list runs newest first, so filling from the back turns it round: of matches r3, r2, r1
    // the array gets r1 at 0 and r3 at 2.
    std::int64_t k = count;
    for (postsolve_record* r = head; r != nullptr; r = r->next)
        if (pick(r)) v->p[--k] = r;
    *out = v;
    *n = count;
    clk_charge_env(env, static_cast<std::uint64_t>(count));
    return 0;
}

// The MIP records that define an added or linked column from others.
void crush_mip_records(zlmenv* env, presolve_state* ps, double* w, postsolve_record* const* recs, std::int64_t n) {
    // Works on w in place and in the order given, since a record may read a column that an older
    // one has just set.
    std::uint64_t work = 0;
    for (std::int64_t t = 0; t < n; ++t) {
        const postsolve_record* r = recs[t];
        const std::int32_t c = r->col;
        const std::int32_t code = r->ind[0];
        const std::int32_t cnt = r->nterms;
        work += static_cast<std::uint64_t>(cnt) + 3;
        switch (code) {
            case kSubstLiftLink:
                w[c] = pre_lift_link_value(r, w);
                break;
            case kSubstProductLink:
                w[c] = w[r->ind[1]] * w[r->ind[2]];
                break;
            // The sum starts at 1 because ind[0] holds the code here and not a column.
            case kSubstRangeColumn: {
                double v = r->value;
                for (std::int32_t l = 1; l < cnt; ++l) v += r->val[l] * w[r->ind[l]];
                w[c] = v;
                break;
            }
            // Undoes the split made by the uncrush. With val = {1, 4, 2} a merged value of 3 was
            // split into 1 and 3 * 2 + 4 = 10, and 1 + (10 - 4) / 2 - 1 gives 3 again.
            case kSubstDuplicateFree:
                w[c] += (w[r->ind[2]] - r->val[1]) / r->val[2] - r->val[0];
                break;
            // The merged column is the kept one plus the other over its factor: 1 and 8 with
            // factor 2 give 1 + 8 / 2 = 5.
            case kSubstDuplicateSplit:
                w[c] += w[r->ind[2]] / r->val[2];
                break;
            default: {
                // A kept column rewritten as x = value + a y: the reduced
                // problem holds y, so the crush inverts the change.
                if (cnt == 1 && code == c && r->val[0] != 0.0) {
                    w[c] = (w[c] - r->value) / r->val[0];
                    break;
                }
                double v = r->value;
                for (std::int32_t l = 0; l < cnt; ++l) v += r->val[l] * w[r->ind[l]];
                w[c] = v;
                break;
            }
        }
    }
    (void)ps;
    clk_charge_env(env, work);
}

// x over the presolve column space: the caller's columns, the range
// columns at activity minus right-hand side, added columns at 0.
//
// The space is that of the problem presolve loaded: its structural columns,
// then one range column per ranged row in row order. On a rewritten working
// copy the structural columns are the caller's and then the rewriting's
// (a semi-continuous column's binary, an indicator's linear part), and the
// range columns of the caller's rows, which the copy keeps first, come
// after those: written straight behind the caller's columns they landed on
// the rewriting's columns and left the last ranged rows at 0, as if they
// were equations at their right-hand side (a known point 2 inside a range
// of 3 was read as breaking its row, kinds 2038/47). Nor does the caller's
// problem need its own range columns built for the values to be given.
int extend_x(zlmenv* env, zlmlp* lp, const double* x, double* w) {
    const lp_data* d = lp->data;
    std::memcpy(w, x, sizeof(double) * static_cast<std::size_t>(d->ncols));
    if (d->rngval == nullptr) return 0;
    std::int32_t ranged = d->ncols_rng - d->ncols;
    // The range columns are not built, so the ranged rows are counted by their sense instead.
    if (ranged <= 0) {
        ranged = 0;
        for (std::int32_t i = 0; i < d->nrows; ++i) ranged += d->sense[i] == 'R' ? 1 : 0;
        clk_charge_env(env, static_cast<std::uint64_t>(d->nrows));
    }
    if (ranged == 0) return 0;
    const presolve_state* ps = lp->presolve;
    std::int32_t base = d->ncols;
    // With 5 caller's columns, 2 ranged rows and setup_cols 9 the base is 7: columns 5 and 6
    // belong to the rewriting and the range values go to 7 and 8.
    if (ps->on_working_copy != 0 && ps->setup_cols - ranged > d->ncols) base = ps->setup_cols - ranged;
    // The presolve space has no room for these columns, so w is left as it stands instead of being
    // written past its end.
    if (base + ranged > ps->orig_cols) return 0;
    work_vec<double> rows(env, d->nrows);
    if (rows.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = qual_slack_from_x(env, lp, x, rows.p, 0); rc != 0) return rc;
    // Over the caller's columns the slack service gives a ranged row its
    // activity minus right-hand side, the range column's value.
    if (d->ncols_rng > d->ncols) {
        // A range column's first entry names its row, so the value is read from that row.
        for (std::int32_t p = d->ncols; p < d->ncols_rng; ++p)
            w[base + p - d->ncols] = rows.p[d->matind[d->matbeg[p]]];
        return 0;
    }
    // Without built range columns the order of the ranged rows gives the position, matching the
    // layout of the presolve space.
    std::int32_t k = 0;
    for (std::int32_t i = 0; i < d->nrows; ++i)
        if (d->sense[i] == 'R') w[base + k++] = rows.p[i];
    return 0;
}

// The ranged rows of a problem, given slacks rhs - activity: their range
// columns take the row's activity minus right-hand side, and the row's
// slack is then 0.
void spread_range_values(const lp_data* r, double* x, double* slack) {
    // With right-hand side 10 and activity 12 the slack is -2, so the range column becomes 2 and
    // the row closes with slack 0.
    for (std::int32_t p = r->ncols; p < r->ncols_rng; ++p) {
        const std::int32_t i = r->matind[r->matbeg[p]];
        x[p] = -slack[i];
        slack[i] = 0.0;
    }
}

// The crush itself; quadratic rows are refused unless the caller fills in
// the columns the crush leaves open (NaN) and checks the point on the
// presolved problem's own quadratic rows.
int crush_primal(zlmenv* env, zlmlp* lp, const double* x, double* prex, bool quadratic_rows) {
    // All refusals come before any output is written. A reduced problem must exist, since prex is
    // indexed by its columns.
    if (lp == nullptr || lp->presolve == nullptr || lp->presolve->reduced_lp == nullptr) return ZLMERR_PRESLV_NO_PROB;
    presolve_state* ps = lp->presolve;
    const bool mip = lp_is_mip(lp) != 0;
    if (has_qobj(lp) && !mip && ps->method != kAlgPrimal && ps->method != kAlgDual) return ZLMERR_NOT_FOR_QP;
    if (lp_has_qconstr_type(lp) && !(quadratic_rows && mip)) return ZLMERR_NOT_FOR_QCP;
    if (has_qobj(ps->reduced_lp) && mip && env != nullptr && param_int(env, kParamOptimalityTarget) == 3)
        return kErrCrushUnavailable;
    // Columns past the setup's and the passes' own: the reformulation of
    // quadratic rows added them, and no record gives their values. With
    // quadratic rows they are marked open, as are the presolved problem's
    // columns that no column of the presolve maps to (its lifting columns).
    const bool open_columns = ps->orig_cols > ps->setup_cols + ps->cols_added;
    if (open_columns && !quadratic_rows) return kErrCrushUnavailable;
    const std::int32_t n = ps->orig_cols;
    work_vec<double> w(env, n);
    if (w.p == nullptr) return ZLMERR_NO_MEMORY;
    // The fill starts at setup_cols, so the passes' own columns are NaN too until a record gives
    // them a value. It comes before the extensions and the replay so that whatever they compute
    // overwrites the mark.
    if (open_columns)
        std::fill(w.p + ps->setup_cols, w.p + n, std::numeric_limits<double>::quiet_NaN());
    if (int rc = extend_x(env, lp, x, w.p); rc != 0) return rc;
    if (mip) {
        // The nodes are walked from the tail here and from the head when uncrushing, so the two
        // directions mirror each other. This runs before the records, which may read the columns
        // filled in here.
        for (gc_reform_node* node = lp->reform_tail; node != nullptr; node = node->prev) {
            if (node->ops == nullptr || node->ops->extend == nullptr) continue;
            if (int rc = node->ops->extend(env, node->data, w.p, nullptr); rc != 0) return rc;
        }
        work_vec<postsolve_record*>* recs = nullptr;
        std::int64_t count = 0;
        // The term count is tested first because ind[0] may be read only when there is a term. The
        // last test picks the records that rewrite a column in terms of itself.
        auto pick = [](const postsolve_record* r) {
            return r->nterms > 0 && ((r->ind[0] >= kSubstUnitLink && r->ind[0] <= kSubstDuplicateSplit) || r->ind[0] == r->col);
        };
        if (int rc = oldest_first(env, ps->subst_list, pick, &recs, &count); rc != 0) return rc;
        crush_mip_records(env, ps, w.p, recs->p, count);
        delete recs;
    } else {
        // When presolve worked on the dual, its columns do not stand for the caller's columns and
        // no point can be carried over.
        if (dual_formed(ps)) return ZLMERR_PRESLV_DUAL;
        work_vec<postsolve_record*>* recs = nullptr;
        std::int64_t count = 0;
        auto pick = [](const postsolve_record* r) {
            return r->kind == kPsDuplicateFreeMerge || r->kind == kPsDuplicateSplitMerge || r->kind == kPsRangeColumn;
        };
        if (int rc = oldest_first(env, ps->reduction_list, pick, &recs, &count); rc != 0) return rc;
        std::uint64_t work = 0;
        for (std::int64_t t = 0; t < count; ++t) {
            const postsolve_record* r = recs->p[t];
            const std::int32_t j = r->index;
            // The same inversions as for the MIP records, but read from the other record type:
            // index names the kept column and the constant of a range column is in a.
            if (r->kind == kPsDuplicateFreeMerge) {
                w.p[j] += (w.p[r->ind[2]] - r->val[1]) / r->val[2] - r->val[0];
            } else if (r->kind == kPsDuplicateSplitMerge) {
                w.p[j] += w.p[r->ind[2]] / r->val[2];
            } else {
                double v = r->a;
                for (std::int32_t l = 1; l < r->count; ++l) v += r->val[l] * w.p[r->ind[l]];
                w.p[j] = v;
            }
            work += static_cast<std::uint64_t>(r->count) + 3;
        }
        delete recs;
        clk_charge_env(env, work);
    }
    // Every column of the presolved problem that no presolve column maps
    // to stays open (its range columns, past its columns, at 0).
    if (quadratic_rows) {
        const lp_data* r = ps->reduced_lp->data;
        std::fill(prex, prex + r->ncols, std::numeric_limits<double>::quiet_NaN());
        if (r->ncols_rng > r->ncols) std::fill(prex + r->ncols, prex + r->ncols_rng, 0.0);
    }
    // A negative map entry marks a column that presolve removed; its value has served the replay
    // and is dropped.
    for (std::int32_t j = 0; j < n; ++j)
        if (ps->col_map[j] >= 0) prex[ps->col_map[j]] = w.p[j];
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    return 0;
}

}  // namespace

// Writes only the entries of prex that some presolve column maps to and leaves the others as the
// caller had them.
int post_crush_x(zlmenv* env, zlmlp* lp, const double* x, double* prex) {
    return crush_primal(env, lp, x, prex, false);
}

// Entries left as NaN are for the caller to fill in before the point is used. prex needs room for
// the reduced problem's range columns as well.
int post_crush_x_quadratic_rows(zlmenv* env, zlmlp* lp, const double* x, double* prex) {
    return crush_primal(env, lp, x, prex, true);
}

// The steps are all linear in the duals, so the objective sense needs no sign change here, unlike
// in the uncrush.
int post_crush_pi(zlmenv* env, zlmlp* lp, const double* pi, double* prepi) {
    if (lp == nullptr || lp->presolve == nullptr || lp->presolve->reduced_lp == nullptr) return ZLMERR_PRESLV_NO_PROB;
    presolve_state* ps = lp->presolve;
    if (lp_is_mip(lp)) return ZLMERR_NOT_FOR_MIP;
    if (has_qobj(lp) && ps->method != kAlgPrimal && ps->method != kAlgDual) return ZLMERR_NOT_FOR_QP;
    if (lp_has_qconstr_type(lp)) return ZLMERR_NOT_FOR_QCP;
    if (dual_formed(ps)) return ZLMERR_PRESLV_DUAL;
    const std::int32_t m = ps->orig_rows;
    work_vec<double> y(env, m, false);
    if (y.p == nullptr) return ZLMERR_NO_MEMORY;
    // Rows that presolve has beyond the caller's start at dual 0.
    std::memcpy(y.p, pi, sizeof(double) * static_cast<std::size_t>(lp->data->nrows < m ? lp->data->nrows : m));
    for (std::int32_t i = lp->data->nrows; i < m; ++i) y.p[i] = 0.0;
    work_vec<postsolve_record*>* recs = nullptr;
    std::int64_t count = 0;
    auto pick = [](const postsolve_record* r) { return r->kind == kPsParallelRows || r->kind == kPsRowCombination; };
    if (int rc = oldest_first(env, ps->reduction_list, pick, &recs, &count); rc != 0) return rc;
    for (std::int64_t t = 0; t < count; ++t) {
        const postsolve_record* r = recs->p[t];
        // Both steps reverse the uncrush. A row combination subtracts what the uncrush adds. For
        // parallel rows the kept row takes over the other's dual: 3 with factor 2 adds 1.5, and
        // the uncrush turns 1.5 back into 3.
        if (r->kind == kPsRowCombination) y.p[r->ind[0]] -= r->val[0] * y.p[r->index];
        else y.p[r->index] += y.p[r->ind[2]] / r->val[2];
    }
    delete recs;
    for (std::int32_t i = 0; i < m; ++i)
        if (ps->row_map[i] >= 0) prepi[ps->row_map[i]] = y.p[i];
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(m + count));
    return 0;
}

// Carries reduced costs next to the row duals, since the dual of a removed row is mostly recovered
// from the reduced cost of a column it bounded. Only the duals are handed back.
int post_uncrush_pi(zlmenv* env, zlmlp* lp, double* pi, const double* prepi, const double* x) {
    if (lp == nullptr || lp->presolve == nullptr) return ZLMERR_PRESLV_NO_PROB;
    presolve_state* ps = lp->presolve;
    zlmlp* red = ps->reduced_lp;
    if (pi == nullptr || (red != nullptr && prepi == nullptr)) return ZLMERR_NULL_POINTER;
    if (lp_is_mip(lp)) return ZLMERR_NOT_FOR_MIP;
    if (has_qobj(lp)) {
        if (ps->method != kAlgPrimal && ps->method != kAlgDual) return ZLMERR_NOT_FOR_QP;
        // The gradient of a quadratic objective depends on the point, so x is required here
        // although a linear problem can do without it.
        if (x == nullptr) return ZLMERR_NULL_POINTER;
    }
    if (lp_has_qconstr_type(lp)) return ZLMERR_NOT_FOR_QCP;
    if (dual_formed(ps)) return ZLMERR_PRESLV_DUAL;
    const double s = ps->obj_sense;
    // Decides when the dual of a merged parallel row counts as having the wrong sign.
    const double tol = env != nullptr ? param_dbl(env, kParamEpOpt) : 1e-6;
    const std::int32_t m = ps->orig_rows;
    const std::int32_t n = ps->orig_cols;
    const lp_data* d = lp->data;
    work_vec<double> y(env, m);
    work_vec<double> dj(env, n);
    if (y.p == nullptr || dj.p == nullptr) return ZLMERR_NO_MEMORY;
    // Without a reduced problem every row and column was removed: the
    // replay starts from zero duals and reduced costs.
    if (red != nullptr) {
        const std::int32_t rn = data_cols(red->data);
        work_vec<double> rdj(env, rn);
        if (rdj.p == nullptr) return ZLMERR_NO_MEMORY;
        if (int rc = qual_redcost_from_pi(env, red, prepi, rdj.p); rc != 0) return rc;
        // The duals and reduced costs are multiplied by the objective sense, so the sign tests in
        // the replay can be written for minimization alone. Removed rows and columns start at 0
        // and get their values from their records.
        for (std::int32_t i = 0; i < m; ++i) y.p[i] = ps->row_map[i] >= 0 ? s * prepi[ps->row_map[i]] : 0.0;
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t k = ps->col_map[j];
            dj.p[j] = k >= 0 && k < red->data->ncols ? s * rdj.p[k] : 0.0;
        }
    }
    const std::int32_t nb = data_cols(d);
    // Columns that presolve added have no bounds in the caller's problem and count as free.
    auto lb = [&](std::int32_t j) { return j < nb ? d->lb[j] : -1e20; };
    auto ub = [&](std::int32_t j) { return j < nb ? d->ub[j] : 1e20; };
    // True when a column's own bound need not be compared with the row's: either keep_mode is 0 or
    // the column is not in the reduced problem.
    auto gate_off = [&](std::int32_t c) { return ps->keep_mode == 0 || ps->col_map[c] < 0; };
    double* P = dj.p;
    double* Y = y.p;
    std::uint64_t work = 0;
    for (const postsolve_record* r = ps->reduction_list; r != nullptr; r = r->next) {
        work += 3 + static_cast<std::uint64_t>(r->count > 0 ? r->count : 0);
        const std::int32_t i = r->index;
        switch (r->kind) {
            case kPsFixedColumn:
            case kPsFixAtLower:
            case kPsFixAtUpper:
            case kPsFixAtZero: {
                // The reduced cost is the objective coefficient minus the duals times the column's
                // entries. These duals must be final by now, which the newest-first order provides
                // for rows removed later than the column.
                double v = s * r->a;
                for (std::int32_t k = 0; k < r->count; ++k) v -= Y[r->ind[k]] * r->val[k];
                if (r->kind == kPsFixAtZero) P[i] = v;
                else P[i] += v;
                break;
            }
            case kPsRowSingletonLower:
            case kPsRowSingletonUpper: {
                const std::int32_t c = r->ind[0];
                const double a = r->val[0];
                const bool lower = r->kind == kPsRowSingletonLower;
                // The row may take the dual only if the caller's own bound is no tighter than the
                // one the row implied. Otherwise the reduced cost belongs to that bound and stays
                // on the column.
                const bool gate = gate_off(c) || (lower ? lb(c) <= r->b + kTiny : ub(c) >= r->c - kTiny);
                if (!gate || (lower ? P[c] < 0.0 : P[c] > 0.0)) break;
                // Moves the whole reduced cost to the row. For 2x >= 6 with reduced cost 4 the
                // dual is 2, and 4 - 2 * 2 leaves 0.
                if (a != 0.0 && (lower ? P[c] > 0.0 : P[c] < 0.0)) {
                    Y[i] = P[c] / a;
                    P[c] = 0.0;
                } else {
                    Y[i] = 0.0;
                }
                break;
            }
            // An equation's dual may have either sign, so no test is needed.
            case kPsRowSingletonFixed:
                Y[i] = P[r->ind[0]] / r->val[0];
                P[r->ind[0]] = 0.0;
                break;
            case kPsForcingRowMin:
            case kPsForcingRowMax: {
                // The row held its columns at bounds, and its dual must repair every reduced cost
                // whose sign does not fit its bound. The ratio furthest from 0 does that: at the
                // minimum, coefficients 1 and 2 with reduced costs -3 and -4 give ratios -3 and
                // -2, so the dual is -3 and the costs become 0 and 2.
                const bool at_min = r->kind == kPsForcingRowMin;
                double best = 0.0;
                bool found = false;
                for (std::int32_t k = 0; k < r->count; ++k) {
                    const double a = r->val[k];
                    const double p = P[r->ind[k]];
                    const bool q = at_min ? (a > 0.0 && p < 0.0) || (a < 0.0 && p > 0.0)
                                          : (a < 0.0 && p < 0.0) || (a > 0.0 && p > 0.0);
                    if (!q) continue;
                    const double ratio = p / a;
                    if (at_min ? ratio < best : ratio > best) {
                        best = ratio;
                        found = true;
                    }
                }
                // All signs already fit, so the row keeps its dual.
                if (!found) break;
                Y[i] = best;
                for (std::int32_t k = 0; k < r->count; ++k) P[r->ind[k]] -= r->val[k] * best;
                break;
            }
            case kPsFreeColumnSingleton:
                Y[i] = r->val[1] / r->val[0];
                P[r->ind[0]] = 0.0;
                break;
            case kPsSlackSingletonLower:
            case kPsSlackSingletonUpper: {
                // The column's reduced cost ends up as minus the old dual times val[0]. With an
                // old dual of 1, val[0] = 2 and val[1] = 6 the new dual is 4 and the reduced cost
                // 6 - 8 = -2.
                const double p = Y[i] + r->val[1] / r->val[0];
                Y[i] = p;
                P[r->ind[0]] = r->val[1] - p * r->val[0];
                break;
            }
            case kPsAggregated:
            case kPsAggregatedIneq: {
                // Solves for the dual of row ind[1] that makes the eliminated column's reduced
                // cost 0. The column's other rows start at position 2, so count does not include
                // the first two entries.
                double t = s * r->val[0];
                for (std::int32_t k = 2; k < r->count + 2; ++k) t -= Y[r->ind[k]] * r->val[k];
                Y[r->ind[1]] = t / r->val[1];
                P[i] = 0.0;
                break;
            }
            case kPsTwoEntryLower:
            case kPsTwoEntryBoth:
            case kPsTwoEntryUpper: {
                const std::int32_t c = r->ind[0];
                const std::int32_t e = r->ind[1];
                // The reduced cost of c is handed to the row and through it to e. With t = 6, val
                // = {2, 3} and an old dual of 1 the dual becomes 4, e gets 3 * (1 - 4) = -9 and c
                // gets 0.
                const double t = P[c];
                bool applies;
                if (gate_off(c)) {
                    applies = r->kind == kPsTwoEntryLower ? t >= 0.0 : r->kind == kPsTwoEntryUpper ? t <= 0.0 : t != 0.0;
                } else if (r->kind == kPsTwoEntryLower) {
                    applies = lb(c) <= r->b + kTiny && t >= 0.0;
                } else if (r->kind == kPsTwoEntryUpper) {
                    applies = ub(c) >= r->c - kTiny && t <= 0.0;
                } else {
                    // The sign of the reduced cost tells which bound is active, and only that one
                    // is compared with the caller's.
                    applies = t != 0.0 && (t > 0.0 ? lb(c) <= r->b + kTiny : ub(c) >= r->c - kTiny);
                }
                if (!applies) break;
                const double old = Y[i];
                Y[i] = old + t / r->val[0];
                P[e] = r->val[1] * (old - Y[i]);
                P[c] = 0.0;
                break;
            }
            case kPsDuplicateFreeMerge:
            case kPsDuplicateSplitMerge:
                P[r->ind[2]] = P[i] / r->val[2];
                break;
            // Under minimization an L row cannot have a positive dual nor a G row a negative one.
            // Such a sign shows that the other row was the binding one, so the dual moves there,
            // scaled by the factor between the rows.
            case kPsParallelRows: {
                const char sense = static_cast<char>(r->ind[0]);
                if ((sense == 'L' && Y[i] > tol) || (sense == 'G' && Y[i] < -tol)) {
                    Y[r->ind[2]] = Y[i] * r->val[2];
                    Y[i] = 0.0;
                }
                break;
            }
            case kPsQuadraticFix:
                P[i] = s * r->a;
                break;
            case kPsQColumn: {
                // This part of the gradient is the record's coefficients times the caller's point;
                // columns beyond the caller's own have no entry in x and are left out.
                double v = 0.0;
                if (x != nullptr)
                    for (std::int32_t k = 0; k < r->count; ++k)
                        if (r->ind[k] < d->ncols) v += r->val[k] * x[r->ind[k]];
                P[i] = s * v;
                break;
            }
            case kPsRowCombination:
                Y[r->ind[0]] += r->val[0] * Y[i];
                break;
            default:
                break;
        }
    }
    // Returns to the caller's objective sense, undoing the factor applied at the start. Rows that
    // presolve added have no place in pi.
    const double back = s != 1.0 ? -1.0 : 1.0;
    for (std::int32_t i = 0; i < d->nrows && i < m; ++i) pi[i] = back * Y[i];
    clk_charge_env(env, work + 3 * static_cast<std::uint64_t>(m + n));
    return 0;
}

// n is the room in x_out. If it is smaller than the presolve space the replay runs in a temporary
// array, because records and restore steps may touch columns beyond n, and only the first n values
// are copied out at the end.
int post_uncrush_x(zlmenv* env, zlmlp* lp, double* x_out, const double* x_reduced, std::int32_t n) {
    if (lp == nullptr || lp->presolve == nullptr) return ZLMERR_PRESLV_NO_PROB;
    presolve_state* ps = lp->presolve;
    zlmlp* red = ps->reduced_lp;
    if ((red != nullptr && x_reduced == nullptr) || x_out == nullptr) return ZLMERR_NULL_POINTER;
    const std::int32_t pt = lp->probtype;
    const bool mip = lp_is_mip(lp) != 0;
    if ((pt == 5 || pt == 7 || pt == 8 || pt == 9) && !mip && ps->method != kAlgPrimal && ps->method != kAlgDual)
        return ZLMERR_NOT_FOR_QP;
    const std::int32_t n0 = ps->orig_cols;
    const bool temp = n < n0;
    work_vec<double> tmp(env, temp ? n0 : 0);
    if (temp && tmp.p == nullptr) return ZLMERR_NO_MEMORY;
    double* x = temp ? tmp.p : x_out;
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp) != 0;
    const std::int32_t nb = data_cols(d);
    // Columns fixed at a bound without a record, and those presolve kept.
    auto start_values = [&] {
        for (std::int32_t j = 0; j < n0; ++j) {
            const std::int32_t k = ps->col_map[j];
            double v = 0.0;
            // On a scaled problem the stored bounds are scaled too, so they are divided by the
            // column's factor.
            if (k >= 0) v = x_reduced[k];
            else if ((k == kColAtLower || k == kColAtUpper) && j < nb)
                v = (k == kColAtLower ? d->lb[j] : d->ub[j]) / (scaled ? d->colscale[j] : 1.0);
            x[j] = v;
        }
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(n0));
    };
    if (mip) {
        start_values();
        std::uint64_t work = 0;
        // Newest first and in place: a record reads columns that later reductions removed, and
        // these have been restored by then.
        for (const postsolve_record* r = ps->subst_list; r != nullptr; r = r->next) {
            const std::int32_t c = r->col;
            const std::int32_t cnt = r->nterms;
            work += 3 + static_cast<std::uint64_t>(cnt > 0 ? cnt : 0);
            if (cnt < 1) {
                x[c] = r->value;
                continue;
            }
            const std::int32_t code = r->ind[0];
            if (code == kSubstDualUp || code == kSubstDualDown) {
                const bool up = code == kSubstDualUp;
                // The terms form groups read from the back, each closed by a negative index whose
                // val is the group's constant. The largest group value is rounded up, or the
                // smallest rounded down. With value 0 and one group of constant 2 and term 3 * 1.5
                // the candidate is 6.5 and the result 7.
                double best = r->value;
                double sum = 0.0;
                for (std::int32_t p = cnt - 1; p >= 1; --p) {
                    if (r->ind[p] >= 0) {
                        sum += x[r->ind[p]] * r->val[p];
                        continue;
                    }
                    const double cand = sum + r->val[p];
                    if (up ? cand > best : cand < best) best = cand;
                    sum = 0.0;
                }
                x[c] = up ? std::ceil(best) : std::floor(best);
            } else if (code == kSubstDuplicateSplit) {
                // Splits the merged value so that one of the two columns sits at its recorded
                // value. With alpha 2, val[0] = 1 and val[1] = 4, a value of 5 exceeds 4 / 2 + 1 =
                // 3 and gives 1 and 8, while 2.5 gives 0.5 and 4. The factor sg turns the
                // comparison round for a negative alpha.
                const std::int32_t k = r->ind[2];
                const double alpha = r->val[2];
                const double sg = alpha > 0.0 ? 1.0 : -1.0;
                const double v = x[c];
                if (sg * (r->val[1] / alpha + r->val[0]) < sg * v) {
                    x[k] = alpha * (v - r->val[0]);
                    x[c] = r->val[0];
                } else {
                    x[k] = r->val[1];
                    x[c] = v - r->val[1] / alpha;
                }
            } else if (code == kSubstDuplicateFree) {
                // The sign of the merged value and ind[1] decide which column leaves its recorded
                // value. In both cases the crush formula returns v.
                const std::int32_t k = r->ind[2];
                const double v = x[c];
                if ((v >= 0.0 && r->ind[1] == 0) || (v < 0.0 && r->ind[1] == 2)) {
                    x[k] = r->val[1];
                    x[c] = r->val[0] + v;
                } else {
                    x[k] = v * r->val[2] + r->val[1];
                    x[c] = r->val[0];
                }
            } else if (code == kSubstProductLink) {
                x[c] = x[r->ind[1]] * x[r->ind[2]];
            } else if (code == kSubstLiftLink) {
                x[c] = pre_lift_link_value(r, x);
            } else if (code >= 0) {
                // Here ind[0] is a column and no special code, so the sum starts at 0. It may be c
                // itself, whose old value is read before x[c] is overwritten.
                double v = r->value;
                for (std::int32_t p = 0; p < cnt; ++p) v += x[r->ind[p]] * r->val[p];
                x[c] = v;
            }
        }
        clk_charge_env(env, work);
    } else {
        if (dual_formed(ps)) return ZLMERR_PRESLV_DUAL;
        // The variable ZELMO_OLDSTYLE_UNCRUSH set to exactly "yes" selects the older replay, which
        // runs without slacks.
        const char* old = std::getenv("ZELMO_OLDSTYLE_UNCRUSH");
        if (old != nullptr && std::strcmp(old, "yes") == 0) {
            start_values();
            post_replay_primal_only(env, lp, x);
        } else {
            // The reduced point with its slacks: records that restore a
            // column from its row's slack need them.
            work_vec<double> slack(env, ps->orig_rows);
            if (slack.p == nullptr) return ZLMERR_NO_MEMORY;
            if (red != nullptr) {
                const lp_data* r = red->data;
                work_vec<double> xr(env, data_cols(r));
                work_vec<double> sr(env, r->nrows);
                if (xr.p == nullptr || sr.p == nullptr) return ZLMERR_NO_MEMORY;
                // Only the structural columns are copied; x_reduced need not contain range
                // columns.
                std::memcpy(xr.p, x_reduced, sizeof(double) * static_cast<std::size_t>(r->ncols));
                // xr holds the range columns too, at 0: every row, ranged
                // ones included, gets rhs - activity for the spread below.
                if (int rc = qual_slack_from_x(env, red, xr.p, sr.p, 1); rc != 0) return rc;
                // Must come before the mapping, which then finds range column values in xr and
                // zero slacks on the ranged rows.
                spread_range_values(r, xr.p, sr.p);
                post_map_reduced_solution(ps->col_map, ps->row_map, n0, ps->orig_rows, x, nullptr, 1.0, slack.p,
                                          nullptr, xr.p, nullptr, sr.p, nullptr);
            } else {
                // Presolve removed everything, so the replay builds the point from zeros, with all
                // slacks at 0 as well.
                for (std::int32_t j = 0; j < n0; ++j) x[j] = 0.0;
            }
            if (int rc = presolve_uncrush(env, lp, nullptr, nullptr, x, slack.p, nullptr, nullptr, 1, 1, 1, 0,
                                         nullptr, nullptr, nullptr, nullptr, nullptr);
                rc != 0)
                return rc;
        }
    }
    // The reformulations were applied before presolve, so they are undone only after its records
    // have restored the full column space.
    for (gc_reform_node* node = lp->reform_head; node != nullptr; node = node->next) {
        if (node->ops == nullptr || node->ops->restore == nullptr) continue;
        if (int rc = node->ops->restore(env, node->data, x); rc != 0) return rc;
    }
    if (temp) std::memcpy(x_out, x, sizeof(double) * static_cast<std::size_t>(n > 0 ? n : 0));
    return 0;
}

}  // namespace zelmo
