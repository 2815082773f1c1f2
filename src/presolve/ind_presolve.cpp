// The compact indicator table in presolve: the passes that settle entries
// whose indicator or target presolve has fixed (and fix what they imply),
// and the conversion of what is left into rows of the reduced problem and
// the reduced problem's own table.
#include "presolve/ind_presolve.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "presolve/driver.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Works on table entries that tie an indicator b to a one-column condition on a target x, using
// the presolve state's current bounds to decide which entries still matter. The reduction passes
// mark entries as removed or always in force instead of compacting the table, and a binary fixed
// for one entry can settle others, so sweeps repeat until nothing moves. Detection runs the
// opposite way, turning big-M rows into new entries on an added column. Conversion reads the
// states the passes left, so it has to come after them, and it rewrites senses, right-hand sides
// and states of the old table on its way to the reduced problem.
constexpr int kParamNumericalEmphasis = 1083;
// An entry's state is 1 when b = 1 enforces it, -1 when b = 0 does, or one of these two settled
// codes.
constexpr std::int32_t kRemoved = 5;
constexpr std::int32_t kAlways = 4;

// A negative length marks a column that has left the problem; length 0 is a column that is still
// present but has no entries.
bool gone(const presolve_state* ps, std::int32_t j) { return ps->col_len[j] < 0; }

// Marks the entry in place, so the positions of the other entries stay valid during a sweep. The
// caller passes the column whose surroundings may now reduce further, or a negative index when
// there is none to queue.
void remove_entry(presolve_state* ps, ind_table* t, std::int32_t e, std::int32_t queue_col, detclock* counter) {
    t->state[e] = kRemoved;
    ++ps->ind_removed;
    if (ps->queue_mode != 0 && queue_col >= 0) pre_queue_neighbors(ps, queue_col, 1, 0, counter);
}

int infeasible(zlmenv* env, const presolve_state* ps) {
    if (pre_messages_on(env, ps)) chan_print(env, env->channel[kChanResults], "Infeasible indicator constraint\n");
    return ZLMERR_PRESLV_INF;
}

// Fixing a binary in presolve: the value, then the column at the bound
// that holds it; the bounds then show the fixing to the next sweep.
int fix_at(zlmenv* env, presolve_state* ps, std::int32_t j, double v) {
    // A column already gone is left as it is, and success is reported without comparing its value
    // with v.
    if (gone(ps, j)) return 0;
    int rc = pre_fix_column(env, ps, j, v);
    if (rc == 0) rc = pre_fix_column_at_bound(env, ps, j, v == 0 ? 0 : 1);
    // The bounds are written before the status is looked at, so they show v even when one of the
    // two calls failed.
    ps->lb[j] = ps->ub[j] = v;
    if (rc != 0) return rc;
    // A row the fixing empties must hold at zero. The final sweep runs
    // after the passes whose row checks would see it, and an empty row is
    // no constraint to the reduced problem: both binaries of x6 + x7 >= 1
    // fixed at 0 by their implications left 0 >= 1 behind, and the search
    // answered with a point that misses the row.
    std::uint64_t units = 0;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        const std::int32_t i = ps->row_ind[p];
        ++units;
        // Only rows of length exactly 0 are tested; a negative length is a row already removed,
        // and a positive one still has columns that can satisfy it.
        if (ps->row_len[i] != 0) continue;
        const double r = ps->rhs[i], tol = ps->feas_tol;
        const char s = ps->sense[i];
        // With activity 0 the row reads 0 <= r, 0 >= r or 0 = r. For x6 + x7 >= 1 with both at 0,
        // r = 1 exceeds the tolerance and the problem is infeasible.
        const bool holds = s == 'L' ? r >= -tol : s == 'G' ? r <= tol : s == 'E' ? std::fabs(r) <= tol : true;
        if (!holds) {
            clk_charge(pre_counter(env), units);
            return infeasible(env, ps);
        }
    }
    clk_charge(pre_counter(env), units);
    return 0;
}

// Tells whether bounds [l, u] miss the entry's condition by more than tol. With x fixed at 3 and
// the condition x <= 2, l = 3 > 2 + tol, so it is violated; an equality is tested from both sides.
bool violated_by_fixed(const ind_table* t, std::int32_t e, double l, double u, double tol) {
    const char s = t->sense[e];
    const double r = t->rhs[e];
    return ((s == 'L' || s == 'E') && l > r + tol) || ((s == 'E' || s == 'G') && u < r - tol);
}

// One sweep of the LP pass; *changed tells whether anything moved.
int reduce_sweep(zlmenv* env, presolve_state* ps, ind_table* t, bool* changed, detclock* counter) {
    const double tol = ps->feas_tol, tol_int = ps->int_tol;
    for (std::int32_t e = 0; e < t->count; ++e) {
        if (t->state[e] == kRemoved) continue;
        const std::int32_t b = t->ind_col[e], x = t->target[e];
        if (t->state[e] != kAlways) {
            // The entry is enforced at b = 1 but b cannot leave 0, so it can be dropped. The
            // mirrored case, state -1 with b at 1, follows below.
            if (ps->ub[b] <= 0 && t->state[e] == 1) {
                remove_entry(ps, t, e, x, counter);
                *changed = true;
                continue;
            }
            if (ps->lb[b] >= 1) {
                if (t->state[e] == -1) {
                    remove_entry(ps, t, e, x, counter);
                    *changed = true;
                    continue;
                }
                // The indicator sits at its enforcing value, so from here on the condition binds x
                // unconditionally and b no longer matters for this entry.
                t->state[e] = kAlways;
                *changed = true;
            } else if (ps->ub[b] <= 0 && t->state[e] == -1) {
                t->state[e] = kAlways;
                *changed = true;
            }
        }
        // With x gone or fixed, the condition is simply true or false. True means the entry says
        // nothing more; false means b must take the value that switches it off, or the problem is
        // infeasible if b cannot.
        if (gone(ps, x) || ps->ub[x] - ps->lb[x] < 1e-10) {
            if (violated_by_fixed(t, e, ps->lb[x], ps->ub[x], tol)) {
                if (t->state[e] == kAlways) return infeasible(env, ps);
                if (t->state[e] == 1) {
                    // Switching off a state 1 entry needs b = 0, which a lower bound above the
                    // integrality tolerance rules out. The test comes before the fixing because
                    // that would overwrite the bounds.
                    if (ps->lb[b] > tol_int) return infeasible(env, ps);
                    if (int rc = fix_at(env, ps, b, 0); rc != 0) return rc;
                } else {
                    if (ps->ub[b] < 1 - tol_int) return infeasible(env, ps);
                    if (int rc = fix_at(env, ps, b, 1); rc != 0) return rc;
                }
            }
            // Reached both when the condition held and when b was just fixed to its inactive
            // value; b's neighbourhood is queued since b is the column that lost a restriction or
            // got a value.
            remove_entry(ps, t, e, b, counter);
            *changed = true;
            continue;
        }
        // An indicator that is its own target: b = 1 implies a condition on b itself. The values
        // the condition allows are narrowed to [m, o] within {0, 1}, and if the enforcing value is
        // not among them, b must take the other one.
        if (x == b && t->state[e] != kAlways) {
            const char s = t->sense[e];
            double o = ps->ub[x], m = ps->lb[x];
            if ((s == 'L' || s == 'E') && t->rhs[e] < 1 - tol) o = 0;
            if ((s == 'E' || s == 'G') && t->rhs[e] > tol) m = 1;
            const bool one = t->state[e] == -1;
            // For b = 1 implies b <= 0, o becomes 0 with m = 0, so b is fixed at 0. For b = 1
            // implies b = 0.5, o = 0 and m = 1 cross, no value fits and b again goes to 0. The
            // entry itself is dropped by the next sweep, which sees the new bounds.
            if (o < m || (o - m < 1 - 2 * tol && (one ? m > tol : o < 1 - tol))) {
                if (int rc = fix_at(env, ps, x, one ? 1.0 : 0.0); rc != 0) return rc;
                *changed = true;
            }
        }
    }
    clk_charge(counter, 4 * static_cast<std::uint64_t>(t->count));
    return 0;
}

// The reduced problem's bounds, rhs rounding and limits of the conversion.
struct convert_ctx {
    const std::int32_t* cmap;
    const std::int32_t* rmap;
    std::int32_t ncols_unreduced;
    std::int32_t nrows_unreduced;
    const double* lb;
    const double* ub;
    const char* ctype;
};

// Gives -1 for a negative or out-of-range row and when there is no row map, so callers can test
// one sign for "no row in the reduced problem".
std::int32_t map_row(const convert_ctx& c, std::int32_t r) {
    return r >= 0 && r < c.nrows_unreduced && c.rmap != nullptr ? c.rmap[r] : -1;
}

int add_row(zlmenv* env, zlmlp* rlp, std::int32_t x, double cx, std::int32_t b, double cb, char sense, double rhs) {
    const std::int64_t beg = 0;
    // A row must not name the same column twice, so when x and b coincide their coefficients are
    // summed into one entry. A negative b asks for a row on x alone.
    if (x == b || b < 0) {
        const double v = x == b ? cx + cb : cx;
        return lp_add_rows(env, rlp, 0, 1, 1, &rhs, &sense, &beg, &x, &v, nullptr, nullptr);
    }
    const std::int32_t ind[2] = {x, b};
    const double val[2] = {cx, cb};
    return lp_add_rows(env, rlp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr);
}

}  // namespace

int ind_table_reduce(zlmenv* env, presolve_state* ps) {
    ind_table* t = ps->ind_info;
    if (t == nullptr) return 0;
    detclock* counter = pre_counter(env);
    // Ends because an entry goes from conditional to always in force to removed and never back,
    // and a self-referring entry that fixes its binary is removed by the sweep after it.
    for (bool changed = true; changed;) {
        changed = false;
        if (int rc = reduce_sweep(env, ps, t, &changed, counter); rc != 0) return rc;
    }
    return 0;
}

int ind_table_mip_reduce(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    if (ps == nullptr || ps->ind_info == nullptr || ps->ind_info->count == 0) return 0;
    ind_table* t = ps->ind_info;
    detclock* counter = pre_counter(env);
    const double tol = ps->feas_tol;
    for (std::int32_t e = 0; e < t->count; ++e) {
        if (t->state[e] == kRemoved) continue;
        const std::int32_t b = t->ind_col[e], x = t->target[e];
        if (ps->col_aux != nullptr) {
            // The flags of both columns are cleared here and set again from the table at the end,
            // so a column whose last entry goes in this pass loses its flag.
            ps->col_aux[x] &= ~kAuxIndicator;
            if (b >= 0) ps->col_aux[b] &= ~kAuxIndicator;
        }
        if (t->state[e] != kAlways) {
            // State 1 is off at b = 0 and on at b = 1, state -1 the reverse. While b is still free
            // both are false and the entry stays conditional.
            const bool off = t->state[e] == 1 ? ps->ub[b] <= 0 : ps->lb[b] >= 1;
            const bool on = t->state[e] == 1 ? ps->lb[b] >= 1 : ps->ub[b] <= 0;
            if (off) {
                remove_entry(ps, t, e, x, counter);
                continue;
            }
            if (on) t->state[e] = kAlways;
        }
        const char s = t->sense[e];
        const double r = t->rhs[e];
        // Compares the condition with the bounds of x whatever b does: redundant if every value of
        // x meets it, violated if none does. Equalities are not tested for redundancy; a fixed x
        // that meets one is caught further down.
        bool redundant = false, violated = false;
        if (s == 'L') {
            redundant = ps->ub[x] < r + 1e-10;
            violated = ps->lb[x] > r + tol;
        } else if (s == 'G') {
            redundant = ps->lb[x] > r - 1e-10;
            violated = ps->ub[x] < r - tol;
        } else {
            violated = r - tol > ps->ub[x] || ps->lb[x] > r + tol;
        }
        if (redundant) {
            remove_entry(ps, t, e, x, counter);
            // The removal queued the neighbours of x; b also lost an implication, so its
            // neighbours are queued as well.
            if (b >= 0 && ps->queue_mode != 0) pre_queue_neighbors(ps, b, 1, 0, counter);
            continue;
        }
        if (violated) {
            if (t->state[e] == kAlways) return infeasible(env, ps);
            // The condition cannot hold, so b must take its inactive value. With x in [0, 5] and b
            // = 1 implies x >= 7, ub = 5 < 7 and b is fixed at 0.
            if (int rc = fix_at(env, ps, b, t->state[e] == 1 ? 0.0 : 1.0); rc != 0) return rc;
            remove_entry(ps, t, e, x, counter);
            continue;
        }
        // A condition that fails has been handled above, so a fixed x meets this one and the entry
        // can go.
        if (gone(ps, x) || ps->ub[x] - ps->lb[x] < 1e-10) {
            remove_entry(ps, t, e, b, counter);
            continue;
        }
        if (t->state[e] == kAlways) {
            // Translates the condition into an interval for x, with +-1e20 as the open side: x >=
            // 3 gives [3, 1e20], and an equality gives both ends.
            const double nl = (s == 'G' || s == 'E') && r > -1e20 ? r : -1e20;
            const double nu = (s == 'L' || s == 'E') && r < 1e20 ? r : 1e20;
            std::int64_t changes = 0;
            if (int rc = pre_tighten_column_bounds(env, ps, x, -1, 1, &changes, nl, nu); rc != 0) return rc;
            // The entry is dropped only if the bounds now really carry the condition. If the
            // tightening stopped short, the entry stays and becomes a row in the conversion.
            const bool lo_ok = ps->lb[x] >= r - 1e-10, hi_ok = ps->ub[x] <= r + 1e-10;
            if ((s == 'G' && lo_ok) || (s == 'L' && hi_ok) || (s == 'E' && lo_ok && hi_ok))
                remove_entry(ps, t, e, x, counter);
        }
    }
    clk_charge(counter, 5 * static_cast<std::uint64_t>(t->count));
    // Fixings late in the loop may settle entries visited earlier, so the repeated sweeps pick
    // those up before the flags are marked again.
    if (int rc = ind_table_reduce(env, ps); rc != 0) return rc;
    if (ps->col_aux != nullptr) ind_table_mark_locks(t, ps->col_aux, counter);
    return 0;
}

int ind_table_to_rows(zlmenv* env, zlmlp* lp, zlmlp* rlp, const std::int32_t* col_map, const std::int32_t* row_map,
                      double bigm_limit) {
    presolve_state* ps = lp->presolve;
    ind_table* t = ps != nullptr ? ps->ind_info : nullptr;
    if (t == nullptr || t->count == 0) return chg_flush(env, rlp);
    // The table's right-hand sides are compared with the reduced bounds below, so both have to be
    // in unscaled terms before any distance is computed.
    lp_unscale(env, rlp);
    if (int rc = chg_flush(env, rlp); rc != 0) return rc;
    const lp_data* rd = rlp->data;
    const std::int32_t nred = rd->ncols;
    const convert_ctx c{col_map, row_map, ps->orig_cols, ps->orig_rows, rd->lb, rd->ub, rd->ctype};
    // Every live entry must map onto columns of the reduced problem; a
    // broken invariant is an error, never a row on column -1.
    for (std::int32_t e = 0; e < t->count; ++e) {
        const std::int32_t s = t->state[e];
        if (s == kRemoved) continue;
        const std::int32_t x = t->target[e], b = t->ind_col[e];
        auto kept = [&](std::int32_t j) {
            if (j < 0 || j >= c.ncols_unreduced || col_map[j] < 0 || col_map[j] >= nred) return false;
            // A removed column may still hold a stale map entry.
            return ps->col_len == nullptr || pre_keep_column(ps->col_len, ps->col_aux, ps->sos_copy != nullptr, j) != 0;
        };
        const bool x_ok = kept(x);
        // An entry always in force becomes a row on x alone, so its indicator may be gone.
        const bool b_ok = s == kAlways || kept(b);
        if (!x_ok || !b_ok) return ZLMERR_INDEX_RANGE;
    }
    // Below L an entry gets a big-M row; from L0 up to L it also stays an implication. With L =
    // 1e4 and L0 = 10, M = 5 gives a row alone, M = 500 a row and an entry, M = 2e4 an entry
    // alone. A given limit makes both equal, so the middle case vanishes, and a limit of 0 turns
    // big-M rows off.
    double L = bigm_limit, L0 = bigm_limit;
    if (bigm_limit < 0) {
        L = param_int(env, kParamNumericalEmphasis) != 0 ? 10 : t->wide_limit ? 1e4 : 10;
        L0 = 10;
    }
    const double tol = ps->feas_tol, tol_int = ps->int_tol;
    detclock* counter = pre_counter(env);
    mem_allocator* a = env_allocator(env);
    // Per entry: 0 stays an implication, 1 leaves the table, 2 row and kept.
    auto* fate = static_cast<std::int8_t*>(mem_env_calloc(env, static_cast<std::uint64_t>(t->count), 1));
    auto* bigm = mem_env_alloc_array<double>(env, t->count);
    auto* order = mem_env_alloc_array<std::int32_t>(env, t->count);
    auto* own_row = mem_env_alloc_array<std::int32_t>(env, t->count);
    int rc = fate == nullptr || bigm == nullptr || order == nullptr || own_row == nullptr ? ZLMERR_NO_MEMORY : 0;
    if (rc == 0 && L > 0) {
        // 1. Pairs of entries on one target and one indicator, one active at
        //    each value: a single row.
        std::int32_t n = 0;
        for (std::int32_t e = 0; e < t->count; ++e)
            if (t->state[e] == 1 || t->state[e] == -1) order[n++] = e;
        // Sorting by mapped target and indicator puts the members of a pair next to each other,
        // and the entry index as last key makes the order, and so the rows created, reproducible.
        std::sort(order, order + n, [&](std::int32_t p, std::int32_t q) {
            const std::int32_t xp = col_map[t->target[p]], xq = col_map[t->target[q]];
            const std::int32_t bp = col_map[t->ind_col[p]], bq = col_map[t->ind_col[q]];
            return xp != xq ? xp < xq : bp != bq ? bp < bq : p < q;
        });
        for (std::int32_t g0 = 0; g0 < n && rc == 0;) {
            const std::int32_t x = col_map[t->target[order[g0]]], b = col_map[t->ind_col[order[g0]]];
            // With several entries of one kind in a group, the last one is used for the pair and
            // the others go on to the single-entry step.
            std::int32_t g1 = g0, e1 = -1, e0 = -1;
            for (; g1 < n && col_map[t->target[order[g1]]] == x && col_map[t->ind_col[order[g1]]] == b; ++g1)
                (t->state[order[g1]] == 1 ? e1 : e0) = order[g1];
            g0 = g1;
            if (e1 < 0 || e0 < 0) continue;
            // An inequality whose right-hand side touches the opposite bound acts as an equality:
            // x <= 0 with lb = 0 means x = 0. Such an entry can pair with either sense.
            auto eff = [&](std::int32_t e) {
                const char s = t->sense[e];
                if (s == 'L' && t->rhs[e] - 1e-10 < c.lb[x]) return 'E';
                if (s == 'G' && c.ub[x] < t->rhs[e] + 1e-10) return 'E';
                return s;
            };
            const char s1 = eff(e1), s0 = eff(e0);
            if (!(s1 == s0 || s1 == 'E' || s0 == 'E')) continue;
            const char common = s1 == 'E' ? s0 : s1;
            const double r1 = t->rhs[e1], r0 = t->rhs[e0];
            if (std::fabs(r0) > L || std::fabs(r0 - r1) > L) continue;
            // At b = 1 the row gives r1 and at b = 0 it gives r0. For x <= 2 at b = 1 and x <= 5
            // at b = 0 this is x + 3b <= 5.
            rc = add_row(env, rlp, x, 1.0, b, r0 - r1, common, r0);
            for (std::int32_t e : {e1, e0}) {
                const char s = t->sense[e];
                // A one-sided row covers just that side of an equality, so the equality keeps its
                // other half as an inequality. An inequality of the opposite sense, which paired
                // because it acts as an equality, stays unchanged.
                if (common == 'E' || s == common) t->state[e] = kRemoved;
                else if (s == 'E') t->sense[e] = common == 'G' ? 'L' : 'G';
            }
        }
    }
    // 2. Single entries: inward rounding, implied ones, big-M rows.
    for (std::int32_t e = 0; e < t->count && rc == 0; ++e) {
        if (t->state[e] != 1 && t->state[e] != -1) continue;
        const std::int32_t x = col_map[t->target[e]];
        // An integer target takes whole values only, so x <= 2.7 becomes x <= 2. The tolerance
        // keeps a right-hand side a hair below 3 from dropping to 2.
        if (c.ctype != nullptr && c.ctype[x] != 'C') {
            if (t->sense[e] == 'L') t->rhs[e] = std::floor(t->rhs[e] + tol_int);
            if (t->sense[e] == 'G') t->rhs[e] = std::ceil(t->rhs[e] - tol_int);
        }
        // An entry whose source row survives in the reduced problem is not given a second row; it
        // stays an implication and points to that row.
        if (map_row(c, t->src_row[e]) >= 0 || L <= 0) continue;
        const double r = t->rhs[e];
        char s = t->sense[e];
        // If a bound of x already supplies one half of an equality, only the other half needs a
        // row. The table's sense is left alone. An equality with both halves open is passed over,
        // since one big-M row cannot express it.
        if (s == 'E' && c.lb[x] > r - 1e-10) s = 'L';
        else if (s == 'E' && c.ub[x] < r + 1e-10) s = 'G';
        if (s == 'E') continue;
        // The bounds of x meet the condition at either value of b, so the implication adds
        // nothing.
        const bool implied = s == 'L' ? c.ub[x] <= r + tol : c.lb[x] >= r - tol;
        if (implied) {
            t->state[e] = kRemoved;
            continue;
        }
        // The farthest x can go beyond r within its bounds, hence the smallest M that leaves the
        // row slack when b is inactive. It is positive because implied entries are already out.
        const double M = s == 'L' ? c.ub[x] - r : r - c.lb[x];
        if (M < L) {
            fate[e] = M >= L0 ? 2 : 1;
            bigm[e] = M;
        }
    }
    // 3. The rows of the marked entries and of the entries always in force.
    std::int32_t kept = 0;
    for (std::int32_t e = 0; e < t->count && rc == 0; ++e) {
        own_row[e] = -1;
        const std::int32_t st = t->state[e];
        if (st == kRemoved) continue;
        const std::int32_t x = col_map[t->target[e]];
        char s = t->sense[e];
        const double r = t->rhs[e];
        if (st == kAlways) {
            rc = add_row(env, rlp, x, 1.0, -1, 0.0, s, r);
            continue;
        }
        if (fate[e] != 0) {
            // Picks the same half of the equality as the previous step did, because the stored M
            // was measured for that side.
            if (s == 'E') s = c.lb[x] > r - 1e-10 ? 'L' : 'G';
            const double M = bigm[e];
            const bool at1 = st == 1;
            double k, rr;
            // For x in [0, 8] and b = 1 implies x <= 3, M = 5 and the row is x + 5b <= 8: b = 1
            // leaves x <= 3, b = 0 leaves x <= 8. Enforced at b = 0 instead, it is x - 5b <= 3.
            if (s == 'L') {
                k = at1 ? M : -M;
                rr = at1 ? r + M : r;
            } else {
                k = at1 ? -M : M;
                rr = at1 ? r - M : r;
            }
            // Read before the row is added, so the count is the index the new row will get; the
            // kept entry uses it as its source row.
            own_row[e] = lp_num_rows(env, rlp);
            rc = add_row(env, rlp, x, 1.0, col_map[t->ind_col[e]], k, s, rr);
        }
        // Counts the entries that go into the new table, so this test and the filter of the append
        // loop must agree; the count sizes the table and its arrays.
        if (rc == 0 && fate[e] != 1) ++kept;
    }
    // 4. The reduced problem's own table.
    if (rc == 0 && kept > 0) {
        ind_table* nt = nullptr;
        rc = ind_table_new(env, kept, &nt);
        for (std::int32_t e = 0; e < t->count && rc == 0; ++e) {
            const std::int32_t st = t->state[e];
            if ((st != 1 && st != -1) || fate[e] == 1) continue;
            const std::int32_t src = fate[e] == 2 ? own_row[e] : map_row(c, t->src_row[e]);
            const char* name = t->names != nullptr ? names_get(t->names, e) : nullptr;
            rc = ind_table_append(env, nt, col_map[t->ind_col[e]], col_map[t->target[e]], st == -1, t->sense[e],
                                  t->rhs[e], src, name);
        }
        if (rc == 0) {
            nt->wide_limit = 0;
            nt->disabled = static_cast<std::int32_t*>(mem_env_calloc(env, static_cast<std::uint64_t>(kept), 4));
            nt->scale = mem_env_alloc_array<double>(env, kept);
            if (nt->disabled == nullptr || nt->scale == nullptr) rc = ZLMERR_NO_MEMORY;
        }
        for (std::int32_t k = 0; k < kept && rc == 0; ++k) {
            const std::int32_t x = nt->target[k];
            const double r = nt->rhs[k];
            // The scale is the largest amount by which x can miss the condition within its bounds,
            // 5 for x in [0, 8] and x <= 3. The clamp keeps it positive when the bounds imply the
            // condition and limited when they are infinite.
            const double up = rd->ub[x] - r, down = r - rd->lb[x];
            double sc = nt->sense[k] == 'L' ? up : nt->sense[k] == 'G' ? down : std::max(up, down);
            nt->scale[k] = std::clamp(sc, 1e-10, 1e6);
        }
        if (rc == 0) rc = ind_table_index_by_ind(env, nt, nred, 1);
        if (rc == 0) rc = ind_table_index_by_target(env, nt, nred, 1);
        // The old table of the reduced problem is replaced only after the new one and both its
        // indexes are complete; on an error the new one is freed and the old one stays.
        if (rc == 0) {
            ind_table_free(env, &rlp->data->indicators);
            rlp->data->indicators = nt;
        } else {
            ind_table_free(env, &nt);
        }
    }
    clk_charge(counter, 6 * static_cast<std::uint64_t>(t->count));
    mem_free(a, fate);
    mem_free(a, bigm);
    mem_free(a, order);
    mem_free(a, own_row);
    // Runs after a failure too, but an earlier error takes precedence in the returned status.
    const int flushed = chg_flush(env, rlp);
    return rc != 0 ? rc : flushed;
}

namespace {

// The extreme activities of a row over the present columns; infinite sides
// come back as +-1e20.
void row_activity(const presolve_state* ps, std::int32_t i, double* amin, double* amax) {
    double lo = 0, hi = 0;
    bool lo_inf = false, hi_inf = false;
    for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (gone(ps, j)) continue;
        const double a = ps->rw_val[p];
        const double l = ps->lb[j], u = ps->ub[j];
        // A positive coefficient reaches its maximum at the upper bound, a negative one at the
        // lower. For 2x - 3y with x in [0, 4] and y in [0, 1] the range is [-3, 8]. Infinite
        // bounds set a flag instead of entering the sum, so finite terms cannot hide them.
        if (a > 0) {
            if (u >= 1e20) hi_inf = true; else hi += a * u;
            if (l <= -1e20) lo_inf = true; else lo += a * l;
        } else {
            if (l <= -1e20) hi_inf = true; else hi += a * l;
            if (u >= 1e20) lo_inf = true; else lo += a * u;
        }
    }
    *amin = lo_inf ? -1e20 : lo;
    *amax = hi_inf ? 1e20 : hi;
}

}  // namespace

int ind_detect_bigm_rows(zlmenv* env, zlmlp* lp, presolve_state* ps, double threshold) {
    if (threshold > 5e74 || ps->orig_cols <= 0) return 0;
    const double w = std::max(1e-6, ps->feas_tol);
    detclock* counter = pre_counter(env);
    const std::int32_t m = ps->orig_rows;
    // Per chosen row: the position of the binary's entry in the row copy.
    auto* pick = mem_env_alloc_array<std::int64_t>(env, m > 0 ? m : 1);
    if (pick == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t chosen = 0;
    std::uint64_t scanned = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        pick[i] = -1;
        const char s = ps->sense[i];
        // Leaves out removed, empty and single-entry rows, and equalities, which no binary can
        // switch off.
        if (ps->row_len[i] < 2 || (s != 'L' && s != 'G')) continue;
        bool discrete = false;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i] && !discrete; ++p)
            discrete = ps->ctype != nullptr && ps->ctype[ps->rw_col_ind[p]] != 'C';
        if (!discrete) continue;
        double amin = 0, amax = 0;
        row_activity(ps, i, &amin, &amax);
        scanned += static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
        double excess;
        if (s == 'L') {
            // The row must be breakable by a finite amount: with an infinite maximum no
            // coefficient could switch it off, and a row that cannot exceed its right-hand side by
            // more than w is not worth an entry.
            if (!(amax < 1e20 && amax > ps->rhs[i] + w)) continue;
            excess = amax - ps->rhs[i];
        } else {
            if (!(amin > -1e20 && amin < ps->rhs[i] - w)) continue;
            excess = ps->rhs[i] - amin;
        }
        // The binary alone must absorb the whole excess. In x + 10b <= 10 with x in [0, 8] the
        // maximum is 18 and the excess 8, so 10 is enough and b = 0 makes the row slack.
        const double floor_c = std::max(threshold, excess - 1e-10);
        double best = 0;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            // The type array can be read without a null test here, because the row passed the
            // discrete check, which needs it.
            if (gone(ps, j) || ps->ctype[j] != 'B') continue;
            const double c = std::fabs(ps->rw_val[p]);
            // Takes the largest qualifying coefficient, and the first one on a tie.
            if (c > floor_c && c > best) {
                best = c;
                pick[i] = p;
            }
        }
        if (pick[i] >= 0) ++chosen;
    }
    clk_charge(counter, 2 * scanned + static_cast<std::uint64_t>(m));
    if (chosen == 0) {
        mem_free(env_allocator(env), pick);
        return 0;
    }
    // A table with room for the new entries; the lock bits are marked anew.
    ind_table* nt = nullptr;
    int rc = 0;
    if (ps->ind_info != nullptr) rc = ind_table_copy(env, &nt, ps->ind_info, ps->ind_info->count + chosen, 0);
    else rc = ind_table_new(env, chosen, &nt);
    if (rc == 0) {
        // Flags are cleared for every column, since the old table is about to be freed, and marked
        // from the extended table at the end.
        if (ps->col_aux != nullptr)
            for (std::int32_t j = 0; j < ps->orig_cols; ++j) ps->col_aux[j] &= ~kAuxIndicator;
        ind_table_free(env, &ps->ind_info);
        ps->ind_info = nt;
    } else {
        ind_table_free(env, &nt);
    }
    std::int64_t made = 0;
    for (std::int32_t i = 0; i < m && rc == 0; ++i) {
        const std::int64_t p = pick[i];
        if (p < 0) continue;
        const std::int32_t b = ps->rw_col_ind[p];
        const double c = ps->rw_val[p];
        const double lo = c > 0 ? 0.0 : c, hi = c > 0 ? c : 0.0;
        // The added column is appended, so its index is the column count read before the call.
        const std::int32_t y = ps->orig_cols;
        if ((rc = pre_add_columns(env, ps, 1, 'C', 0.0, lo, hi)) != 0) break;
        if (ps->col_names != nullptr) std::snprintf(ps->col_names[y], 17, "NI%d", static_cast<int>(made));
        ++made;
        // The row trades b for y; the rebuild below drops b's entry from
        // the column copy.
        ps->rw_col_ind[p] = y;
        ps->rw_val[p] = 1.0;
        ps->col_len[y] = 1;
        const char* name = ps->row_names != nullptr ? ps->row_names[i] : nullptr;
        // 'G' rows: y held at 0 (c > 0) or at c (c < 0) from above while b
        // enforces the row; 'L' rows: held from below.
        const bool ge = ps->sense[i] == 'G';
        // For x + 10b <= 10 the enforcing value is b = 1, and the entry is b = 1 implies y >= 10
        // with y in [0, 10]. The row x + y <= 10 then forces x <= 0, while at b = 0 y may drop to
        // 0 and leave x <= 10.
        const bool at_zero = ge ? c > 0 : c < 0;  // the enforcing value of b is 0
        rc = ind_table_append(env, ps->ind_info, b, y, at_zero ? 1 : 0, ge ? 'L' : 'G', at_zero ? 0.0 : c, -1, name);
        if (rc == 0 && ps->queue_mode != 0) pre_queue_neighbors(ps, y, 1, 0, counter);
    }
    mem_free(env_allocator(env), pick);
    // The column copy has to match the edited rows before anything else uses it; the indexes,
    // flags and activity bounds are then computed over the enlarged column set.
    if (rc == 0) rc = pre_rebuild_matrix(env, ps);
    if (rc == 0) rc = ind_table_index_by_ind(env, ps->ind_info, ps->orig_cols, 1);
    if (rc == 0) rc = ind_table_index_by_target(env, ps->ind_info, ps->orig_cols, 1);
    if (rc == 0 && ps->col_aux != nullptr) ind_table_mark_locks(ps->ind_info, ps->col_aux, counter);
    if (rc == 0) pre_compute_activity_bounds(ps, counter);
    (void)lp;
    return rc;
}

}  // namespace zelmo
