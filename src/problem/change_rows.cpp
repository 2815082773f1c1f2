// Changes of the row side: right-hand sides, range values and senses. Rows
// still pending in the cache are changed there; stored rows in the data,
// after the change code. The start point of the basis stays consistent
// (slack start values, row statuses), and the internal range columns and
// the slack list are rebuilt when the ranged rows change.
#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "mip/mip_records.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

constexpr const char* kWarnRhs = "Warning: Changing rhs of the presolved model fails.\n";

// The checks every row change makes, the index range included on every
// call: a row that does not exist would be written outside the arrays.
int row_change_checks(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
                      const void* values) {
    // The tests run from the problem itself to the list. An empty change is accepted before the
    // null test, so a call with cnt 0 and null arrays succeeds. That success also returns 0, which
    // is why each caller tests cnt == 0 again before going on.
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    if (cnt < 0) return ZLMERR_BAD_ARGUMENT;
    if (cnt == 0) return 0;
    if (indices == nullptr || values == nullptr) return ZLMERR_NULL_POINTER;
    return mod_check_index_list(env, 'r', lp_num_rows(env, lp), cnt, indices);
}

// Creates the range array on first need. It is sized by rowcap rather than nrows, so rows added
// within the capacity fit without a new allocation, but just the first nrows entries are set to
// zero. An existing array is left as it is.
int ensure_rngval(zlmenv* env, lp_data* d) {
    if (d->rngval != nullptr) return 0;
    d->rngval = blk_alloc<double>(env_allocator(env), d->rowcap);
    if (d->rngval == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < d->nrows; ++i) d->rngval[i] = 0.0;
    return 0;
}

// Splits the senses by the sign of their start slack: E and L on one side, G and R on the other.
// lp_chg_rhs and lp_chg_sense both depend on this split and must keep agreeing on it.
bool le_group(char s) { return s == 'E' || s == 'L'; }

}  // namespace

int lp_chg_rhs(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
               const double* values) {
    if (int rc = row_change_checks(env, lp, cnt, indices, values); rc != 0 || cnt == 0) return rc;
    if (mod_datacheck(env))
        if (int rc = api_check_finite(env, cnt, values); rc != 0) return rc;
    pool_note_problem_change(env, lp, 1);
    if (pre_mirror_follows(lp)) {
        presolve_state* ps = lp->presolve;
        // The caller's row indices are passed on unchanged, which needs equal row counts in both
        // problems. When the test fails, the presolved copy is given up with a warning and the
        // change to this problem still goes ahead.
        if (ps->reduced_lp != nullptr && ps->p_reduce == 2 &&
            lp_num_rows(env, ps->reduced_lp) == lp_num_rows(env, lp)) {
            pre_mirror_begin(lp);
            // The presolved copy is changed before this problem, so an error here returns with
            // this problem's right-hand sides still untouched.
            if (int rc = lp_chg_rhs(env, ps->reduced_lp, cnt, indices, values); rc != 0) {
                pre_mirror_fail(lp);
                return rc;
            }
        } else {
            pre_mirror_drop(env, lp, kWarnRhs);
        }
    }
    lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp);
    const bool starts = lp_has_basis_values(lp);
    bool notified = false;
    for (std::int32_t k = 0; k < cnt; ++k) {
        const std::int32_t i = indices[k];
        if (i >= d->nrows) {
            chg_cache_set_rhs(d->cache, i, values[k]);
            continue;
        }
        // The change is announced once, just before the first stored row is written. A list that
        // names nothing but pending rows announces nothing.
        if (!notified) {
            chg_notify(env, lp, kChgRhs);
            notified = true;
        }
        // The difference is taken between stored values, so it is already in scaled terms. With a
        // row scale of 2, a change from 10 to 16 moves the stored value from 5 to 8; the start
        // slack then moves by 3 for an L row and by -3 for a G row. A row listed twice works too,
        // as the second step starts from the value the first one left.
        const double old = d->rhs[i];
        d->rhs[i] = scaled ? values[k] / d->rowscale[i] : values[k];
        if (starts) {
            const double delta = d->rhs[i] - old;
            lp->basis->sstart[i] += le_group(d->sense[i]) ? delta : -delta;
        }
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(cnt));
    pre_mirror_end(env, lp, 0);
    return 0;
}

int lp_chg_rngval(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
                  const double* values) {
    if (int rc = row_change_checks(env, lp, cnt, indices, values); rc != 0 || cnt == 0) return rc;
    if (mod_datacheck(env))
        if (int rc = api_check_finite(env, cnt, values); rc != 0) return rc;
    pool_note_problem_change(env, lp, 1);
    lp_data* d = lp->data;
    if (int rc = ensure_rngval(env, d); rc != 0) return rc;
    bool notified = false;
    for (std::int32_t k = 0; k < cnt; ++k) {
        const std::int32_t i = indices[k];
        if (i >= d->nrows) {
            chg_cache_set_range(d->cache, i, values[k]);
            continue;
        }
        if (!notified) {
            chg_notify(env, lp, kChgRangeValues);
            notified = true;
        }
        d->rngval[i] = values[k];
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(cnt));
    // Pending rows have no range columns yet, so there is nothing to rebuild.
    if (!notified) return 0;
    const bool current = lp_has_simplex_solution(lp) || lp_has_factor(lp);
    if (!current) {
        lp_reset_internal_columns(lp, 0);
        return 0;
    }
    // A current solution keeps its range columns: rebuilt at once, with the
    // nonbasic statuses following their new bounds.
    lp_reset_internal_columns(lp, 0);
    if (int rc = lp_add_range_columns(env, lp); rc != 0) return rc;
    if (int rc = lp_build_slack_list(env, lp); rc != 0) return rc;
    lp_solution* s = lp->solution;
    if (s == nullptr || s->vstat == nullptr) return 0;
    // The range columns lie from ncols up to ncols_rng, which is why this loop must follow the
    // rebuild. A nonbasic column may not rest at an infinite bound: with bounds from minus
    // infinity to 4, kAtLower becomes kAtUpper, and with bounds from 0 to infinity, kAtUpper
    // becomes kAtLower.
    for (std::int32_t j = d->ncols; j < d->ncols_rng; ++j) {
        std::int32_t& st = s->vstat[j];
        if (st == kBasic) continue;
        if (d->lb[j] <= -kInfBound && d->ub[j] >= kInfBound)
            st = kFreeSuper;
        else if (d->lb[j] <= -kInfBound && st == kAtLower)
            st = kAtUpper;
        else if (d->lb[j] > -kInfBound && st == kAtUpper && d->ub[j] >= kInfBound)
            st = kAtLower;
    }
    return 0;
}

// Works in two passes: the first counts and reserves, the second writes. A failed allocation
// therefore returns before any sense or start value has changed.
int lp_chg_sense(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
                 const char* sense) {
    if (int rc = row_change_checks(env, lp, cnt, indices, sense); rc != 0 || cnt == 0) return rc;
    // A sense letter outside E, G, L, R would corrupt the problem and every
    // file written from it, so it is refused whatever the data check says.
    if (int rc = api_check_senses(env, cnt, sense); rc != 0) return rc;
    pool_note_problem_change(env, lp, 1);
    lp_data* d = lp->data;
    std::int32_t stored = 0;
    std::int32_t gained = 0;
    std::int32_t lost = 0;
    bool wants_rng = false;
    for (std::int32_t k = 0; k < cnt; ++k) {
        const std::int32_t i = indices[k];
        wants_rng |= sense[k] == 'R';
        if (i >= d->nrows) continue;
        ++stored;
        if (sense[k] == 'R' && d->sense[i] != 'R') ++gained;
        if (sense[k] != 'R' && d->sense[i] == 'R') ++lost;
    }
    if (wants_rng)
        if (int rc = ensure_rngval(env, d); rc != 0) return rc;
    if (stored > 0) chg_notify(env, lp, kChgSenses);
    // Room is needed for the columns not built at present as well as the new ones: 2 gained, 3
    // dropped and 1 lost ask for 4.
    if (const std::int32_t t = gained + d->ncols_dropped - lost; t > 0)
        if (int rc = lp_reserve(env, lp, t, 0, 0, t, nullptr, nullptr, nullptr); rc != 0) return rc;
    lp_basis* b = lp->basis;
    const bool statuses = lp_has_basis(lp);
    const bool values = lp_has_basis_values(lp);
    const bool duals = lp_has_basis_duals(lp);
    for (std::int32_t k = 0; k < cnt; ++k) {
        const std::int32_t i = indices[k];
        if (i >= d->nrows) {
            chg_cache_set_sense(d->cache, i, sense[k]);
            continue;
        }
        const char old = d->sense[i];
        if (statuses && b->rstat[i] != kBasic && old != 'R') b->rstat[i] = kAtLower;
        // Crossing between the two groups turns the sign of slack and dual: L to G makes a start
        // slack of 3 into -3, while L to E or G to R keeps it.
        if (le_group(old) != le_group(sense[k])) {
            if (values) b->sstart[i] = -b->sstart[i];
            if (duals) b->pistart[i] = -b->pistart[i];
        }
        d->sense[i] = sense[k];
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(cnt));
    if (stored > 0) {
        // The range columns depend on which rows are ranged, so a change from L to G leaves them
        // alone; the slack flag is cleared after a change to any stored row.
        if (gained != 0 || lost != 0) lp_reset_internal_columns(lp, gained + lost);
        lp_clear_slack_flag(lp);
    }
    return 0;
}

}  // namespace zelmo
