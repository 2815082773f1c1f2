// Pieces shared by the measuring rules: candidate columns and values, the
// trial iteration total, the mapping of trial stops, and the fixings a
// child beyond the cutoff allows at the node.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/branch/rule_hooks.hpp"
#include "mip/branch/rule_internal.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Turns entries of the node's candidate list into columns, values and bound changes, and keeps
// that list usable when the basis changes. The list has two parts sharing one index: the first
// frac_count entries are fractional candidates, normally held as basis positions, and the
// ind_count entries after them hold columns directly. Because a position means something only for
// the current basis head, columns are noted before a step that may alter the basis and followed
// afterwards. The search state is shared, so its iteration total goes through the state's lock
// once lock_ready is set.
pseudocost_table* rule_pc_table(const mip_solve_state* state) { return state != nullptr ? state->pc_table : nullptr; }

double rule_cutoff(zlmenv* env, mip_solve_state* state) {
    return state != nullptr && state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents)
                                                            : kRuleInfinite;
}

std::int32_t rule_cand_column(const zlmlp* lp, std::int32_t cand, bool quadratic) {
    return quadratic ? cand : branch_cand_column(lp, cand);
}

double rule_scale(const zlmlp* lp, std::int32_t j, bool quadratic) {
    if (quadratic || !lp_is_scaled(lp) || lp->data->colscale == nullptr) return 1.0;
    return lp->data->colscale[j];
}

double rule_cand_value(const zlmlp* lp, const search_controls* c, std::int32_t i, std::int32_t column) {
    // Entries from frac_count on are not fractional candidates; their value comes from the node's
    // x vector instead of the LP. The test uses the count in the controls, so that count must
    // match the list.
    if (i >= c->frac_count) return c->node_x[column];
    return branch_col_value(lp, column);
}

std::int64_t rule_trial_iterations(mip_solve_state* state) {
    if (state == nullptr) return 0;
    // While lock_ready is 0 the lock is not touched and the total is read directly, so such a
    // state must belong to a single thread.
    if (state->lock_ready == 0) return state->trial_iterations;
    pthread_rwlock_rdlock(&state->lock);
    const std::int64_t v = state->trial_iterations;
    pthread_rwlock_unlock(&state->lock);
    return v;
}

void rule_add_trial_iterations(mip_solve_state* state, std::int64_t n) {
    // Adding zero returns before the write lock is taken, so an idle trial does not hold up
    // readers.
    if (state == nullptr || n == 0) return;
    if (state->lock_ready == 0) {
        state->trial_iterations += n;
        return;
    }
    pthread_rwlock_wrlock(&state->lock);
    state->trial_iterations += n;
    pthread_rwlock_unlock(&state->lock);
}

// Trials run on the worker's own thread: parallel trials need the clone
// environments of a parallel search, which hands its share of threads in
// through the controls once it exists.
int rule_trial_threads(const search_controls* c) {
    (void)c;
    return 1;
}

int rule_map_trial_stop(int status) {
    // A result of 0 does not mean success: an out-of-memory status also lands in the default, so
    // the caller has to test the status itself as well.
    switch (status) {
        case ZLMERR_ABORT_STRONGBRANCH: return ZLMMIP_ABORT_INFEAS;
        case ZLMERR_TILIM_STRONGBRANCH: return ZLMMIP_TIME_LIM_INFEAS;
        case ZLMERR_DETTILIM_STRONGBRANCH: return ZLMMIP_DETTIME_LIM_INFEAS;
        default: return 0;
    }
}

int rule_fix_column(zlmenv* env, zlmlp* lp, search_controls* c, const char* ctype, std::int32_t j, char kind,
                    double x, double eps) {
    const char type = ctype != nullptr ? ctype[j] : 'I';
    // The tolerance absorbs noise around an integer. With eps 1e-6, x = 2.3 gives 2 for 'U' and 3
    // for 'L', while x = 2.9999999 gives 3 for both.
    double v = 0;
    if (kind == 'U')
        v = type == 'B' ? 0.0 : std::floor(x + eps);
    else
        v = type == 'B' ? 1.0 : std::ceil(x - eps);
    // A binary already fixed at the node is listed as an integer so that
    // its entries merge instead of piling up.
    const lp_data* d = lp->data;
    const char listed = type == 'B' && d->ub[j] - d->lb[j] < kNodeFixedGap ? 'I' : type;
    // The list entry is made first, so when it fails the node LP still has its old bounds.
    if (c->bounds_first != nullptr) {
        if (int rc = node_bdlist_add(env, c->bounds_first, j, kind, listed, v, nullptr); rc != 0) return rc;
    }
    return node_lp_tighten_bounds(env, lp, 1, &j, &kind, &v);
}

void rule_soften_infinite(const zlmlp* lp, std::int32_t j, double x, double eps, double* down, double* up) {
    const double near = std::max(1e-4, eps);
    const double sigma = rule_scale(lp, j, false);
    // Stored bounds carry the column's scale while x is in the problem's units: a stored bound of
    // 6 with scale 2 is compared as 3.
    const double lb = lp->data->lb[j] / sigma, ub = lp->data->ub[j] / sigma;
    // The replacement lies just under kRuleNoGap, so a later test against that limit no longer
    // takes the side as infinite. With lb 0, ub 1 and x = 0.00005 only the down side changes. The
    // cutoff is not checked here; the caller must do that.
    if (*down >= kRuleNoGap && x - lb <= near) *down = 0.9999e37;
    if (*up >= kRuleNoGap && ub - x <= near) *up = 0.9999e37;
}

bool rule_most_fractional(const zlmlp* lp, const search_controls* c, std::int32_t frac_count, std::int32_t n,
                          const double* down_score, std::int32_t* column, char* direction, double* down_est,
                          double* up_est, double* value, double* score) {
    std::int32_t best = -1;
    double best_score = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        // A negative down score marks a candidate as absent.
        if (down_score[i] < 0) continue;
        const double f = c->cand_value[i];
        // Fractional entries score by distance to the nearer integer, so 0.3 gives 0.3 and 0.8
        // gives 0.2; the others use their stored value as it is. The strict comparison keeps the
        // earliest entry on a tie.
        const double s = i < frac_count ? std::min(f, 1 - f) : f;
        if (best < 0 || s > best_score) {
            best = i;
            best_score = s;
        }
    }
    if (best < 0) return false;
    // The part of the list decides how the entry is read: a fractional one needs its position
    // translated and takes its direction from the stored fraction, another is already a column and
    // uses its node value. Exactly 0.5 goes up.
    const bool frac = best < frac_count;
    const std::int32_t j = frac ? rule_cand_column(lp, c->cand[best], false) : c->cand[best];
    *column = j;
    *value = rule_cand_value(lp, c, best, j);
    *down_est = 0;
    *up_est = 0;
    *score = best_score;
    *direction = (frac ? c->cand_value[best] : *value) < 0.5 ? 'D' : 'U';
    return true;
}

void rule_note_columns(const zlmlp* lp, const search_controls* c, std::int32_t frac, std::int32_t* columns) {
    for (std::int32_t i = 0; i < frac; ++i) columns[i] = rule_cand_column(lp, c->cand[i], false);
}

int rule_follow_head(zlmenv* env, const zlmlp* lp, search_controls* c, std::int32_t* frac_count,
                     const std::int32_t* columns) {
    const std::int32_t frac = *frac_count;
    bool moved = false;
    // One difference is enough to rebuild the list; an unchanged head costs no allocation.
    for (std::int32_t i = 0; i < frac && !moved; ++i) moved = rule_cand_column(lp, c->cand[i], false) != columns[i];
    if (!moved) return 0;
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    // With no rows the head has no first entry, so the row count is tested before head[0] is read.
    const bool positions = lp_has_simplex_solution(lp) != 0 && s->head != nullptr &&
                           (d->nrows == 0 || s->head[0] >= 0);
    if (!positions) {
        std::copy(columns, columns + frac, c->cand);
        return 0;
    }
    env_array<std::int32_t> where(env, std::max(d->ncols, 1));
    if (where.p == nullptr) return ZLMERR_NO_MEMORY;
    // Inverts the head: a head of {4, 1} gives where[4] = 0 and where[1] = 1, and -1 stays for
    // columns outside the basis.
    std::fill(where.p, where.p + d->ncols, -1);
    for (std::int32_t p = 0; p < d->nrows; ++p)
        if (s->head[p] >= 0 && s->head[p] < d->ncols) where.p[s->head[p]] = p;
    const std::int32_t n = frac + c->ind_count;
    std::int32_t kept = 0;
    // Compacts in place, which works because kept never passes i. If columns {4, 7, 1} were noted
    // and 7 has left the basis, entries 0 and 2 move to slots 0 and 1 and the second part follows
    // directly.
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t at = c->cand[i];
        if (i < frac) {
            at = columns[i] >= 0 && columns[i] < d->ncols ? where.p[columns[i]] : -1;
            if (at < 0) continue;
        }
        c->cand[kept] = at;
        c->cand_value[kept] = c->cand_value[i];
        c->down_score[kept] = c->down_score[i];
        c->up_score[kept] = c->up_score[i];
        ++kept;
    }
    // Only fractional entries can be skipped, so the whole loss comes off their count and
    // ind_count stays valid.
    const std::int32_t dropped = n - kept;
    *frac_count = frac - dropped;
    // The caller may pass its own counter; the one in the controls must agree, since
    // rule_cand_value splits the list by it.
    if (frac_count != &c->frac_count) c->frac_count = *frac_count;
    clk_charge_env(env, static_cast<std::uint64_t>(d->nrows) + static_cast<std::uint64_t>(n));
    return 0;
}

void rule_record_threshold(zlmenv* env, cutoff_fixing_table* table, std::int32_t j, std::int32_t target, double t) {
    // Without a table the threshold is simply not kept.
    if (table == nullptr) return;
    prog_lock hold(env, &table->lock, true);
    branch_cft_record(table, j, target, t);
}

}  // namespace zelmo
