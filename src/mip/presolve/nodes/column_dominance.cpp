// Column dominance in the search: column j dominates column k when both
// are integer, j is strictly cheaper and moving one unit from k to j keeps
// every row satisfied. Then every optimal solution has x_j at its upper
// bound or x_k at its lower bound, so below a down branch on j, where x_j
// stays under its upper bound, each column j dominates sits at its lower
// bound. Pairs are found once at the root within a work budget.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/cut_sets.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/nodes/node_reductions.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/problem.hpp"
#include "runtime/arena.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Finds pairs of integer columns from the row view and the column matrix, keeps them in one table
// in the solve state's dominance slot, and turns that table into upper bound changes or a prune
// after a down branch. The root entry point first checks the parameters and indicators; detection
// then thins out candidates row by row with level marks before an exact check over both columns.
// The fixing step looks up the branch column, searches for a conflict first, and then moves bounds
// in the node LP and the change list alike. An empty slot reads as a null table, which the fixing
// step accepts.
constexpr int kParamPresolveSwitch = 2038;
constexpr int kParamReductions = 2112;
// Compared with the halved length for a blocking equality row, so such a row may have up to 1001
// entries: 1001 / 2 is 500 in integer division.
constexpr std::int64_t kLongestRow = 500;
// Once no more than this many candidates remain, filtering over further rows stops and the exact
// check decides.
constexpr std::int32_t kFilterSurvivors = 5;
constexpr double kInf = 1e20;

bool is_int(char t) { return t == 'B' || t == 'I'; }

// 0: <=, 1: >=, 2: both sides (equality, ranged and other rows).
int sense_class(char s) { return s == 'L' ? 0 : s == 'G' ? 1 : 2; }

// The row keeps holding when one unit moves from the column of W to the
// column of X.
bool shift_keeps(int sc, double X, double W) {
    // The slack scales with X, so at X = 0 it vanishes and the tests turn strict: a <= row then
    // needs W > 0. A row where both are zero would fail too, so callers test rows taken from the
    // entries of one of the two columns.
    const double e = std::fabs(X) * 1e-8;
    if (sc == 0) return X < W + e;
    if (sc == 1) return X > W - e;
    return std::fabs(X - W) < e;
}

// True when raising the column alone can break the row, as a coefficient of 3 does in a <= row. A
// column giving up a unit can make up for that only with an entry of its own there, of about 3 or
// more.
bool blocks_increase(int sc, double a) { return sc == 2 || (sc == 0 && a > 0) || (sc == 1 && a < 0); }

// One allocation: header, counts, list pointers, then the lists.
dominance_table* pack_table(zlmenv* env, std::int32_t n, const std::vector<std::int32_t>& owner,
                            const std::vector<std::int32_t>& dominated) {
    const std::size_t head = sizeof(dominance_table);
    const std::size_t counts = sizeof(std::int32_t) * static_cast<std::size_t>(n);
    const std::size_t ptrs = sizeof(std::int32_t*) * static_cast<std::size_t>(n);
    const std::size_t lists = sizeof(std::int32_t) * dominated.size();
    // Rounds the offset up so that the pointer array is aligned: with 36 bytes of header and
    // counts and an alignment of 8, (36 + 7) / 8 * 8 gives 40.
    const std::size_t ptr_at = (head + counts + alignof(std::int32_t*) - 1) / alignof(std::int32_t*) *
                               alignof(std::int32_t*);
    // The loop below relies on the zero fill: counts start at 0, and a column that dominates
    // nothing keeps count 0 and a null list.
    auto* block = static_cast<char*>(mem_env_calloc(env, 1, ptr_at + ptrs + lists));
    if (block == nullptr) return nullptr;
    auto* t = reinterpret_cast<dominance_table*>(block);
    t->count = n;
    t->dom_count = reinterpret_cast<std::int32_t*>(block + head);
    t->dom_list = reinterpret_cast<std::int32_t**>(block + ptr_at);
    auto* store = reinterpret_cast<std::int32_t*>(block + ptr_at + ptrs);
    for (std::size_t p = 0; p < dominated.size(); ++p) {
        store[p] = dominated[p];
        const std::int32_t j = owner[p];
        // Pairs arrive grouped by owner because detection walks j upward, so the first pair of j
        // fixes where its list starts and the rest follow directly. Owners 2, 2, 5 give column 2 a
        // list at store + 0 with count 2 and column 5 one at store + 2.
        if (t->dom_count[j]++ == 0) t->dom_list[j] = store + p;
    }
    return t;
}

}  // namespace

const dominance_table* mpre_dominance_of(const mip_solve_state* state) {
    return state != nullptr ? static_cast<const dominance_table*>(state->dominance.current) : nullptr;
}

void mpre_dominance_free(zlmenv* env, dominance_table** table) {
    if (table == nullptr || *table == nullptr) return;
    // Counts, pointers and lists lie in the same block as the header, so this one call releases
    // them all.
    mem_free_env(env, table);
}

int mpre_dominance_detect(zlmenv* env, zlmlp* lp, mip_solve_state* st) {
    // Cleared before the checks, so that an early return or a failure leaves no table of an
    // earlier problem for the fixing step to read.
    bc_slot_set(env, &st->dominance, nullptr);
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    // The filter walks rows, so the row view must exist and have the current number of rows.
    if (n <= 1 || st->row_begin.current == nullptr || st->rv_nrows != m) return 0;
    // Shifting a unit between two columns is only safe when the rows and
    // bounds are the whole model, in the problem's own units.
    if ((d->colscale != nullptr && lp_is_scaled(lp)) || (d->sos != nullptr && d->sos->count > 0) ||
        (d->indicators != nullptr && d->indicators->count > 0) || d->gencons != nullptr ||
        lp_has_qobj(lp) != 0 || lp_has_qconstr_type(lp) != 0 || mip_num_lazy(lp) > 0)
        return 0;
    const auto* rb = static_cast<const std::int64_t*>(st->row_begin.current);
    const auto* re = static_cast<const std::int64_t*>(st->row_end.current);
    const auto* rc = static_cast<const std::int32_t*>(st->row_col.current);
    const auto* rv = static_cast<const double*>(st->row_val.current);
    const char* types = d->ctype;
    const double z = d->objsense == -1 ? -1.0 : 1.0;
    detclock* ticks = clk_current(env);

    env_array<std::int32_t> mark(env, n);
    env_array<double> vj(env, m), vk(env, m);
    if (mark.p == nullptr || vj.p == nullptr || vk.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(mark.p, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    std::fill(vj.p, vj.p + m, 0.0);
    std::fill(vk.p, vk.p + m, 0.0);
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) nnz += d->matcnt[j];
    const double w = n * std::log2(static_cast<double>(n)) + static_cast<double>(nnz);
    // With 1024 columns and 4000 nonzeros w is 10240 + 4000 = 14240, so the search ends after
    // about 142400 units of work without a pair, or five times that once one is found.
    const double limit = std::max(1000.0, 10 * w);
    double counter = 0;
    std::vector<std::int32_t> owner, dominated;

    for (std::int32_t j = 0; j < n; ++j) {
        if (!is_int(types[j])) continue;
        // Tested between columns, so a column once begun is finished. The pairs found so far stay
        // usable, as each passed the exact check on its own.
        if ((dominated.empty() && counter > limit) || (!dominated.empty() && counter > 5 * limit)) break;
        const std::int64_t cb = d->matbeg[j], ce = cb + d->matcnt[j];
        counter += static_cast<double>(ce - cb);
        // The candidate row: the shortest row that blocks an increase of
        // x_j, equality rows at half length; else the shortest row.
        std::int32_t best = -1;
        std::int64_t best_len = INT64_MAX;
        // In a blocking row a dominated column must have an entry, so scanning one such row misses
        // no candidate. The second pass runs when no row blocks; it sees just the columns of the
        // row it picks and may miss others, which costs reductions but not correctness.
        for (int pass = 0; pass < 2 && best < 0; ++pass) {
            for (std::int64_t p = cb; p < ce; ++p) {
                const std::int32_t i = d->matind[p];
                const int sc = sense_class(d->sense[i]);
                std::int64_t len = re[i] - rb[i];
                if (pass == 0) {
                    if (!blocks_increase(sc, d->matval[p])) continue;
                    if (sc == 2) len /= 2;
                }
                if (len < best_len) {
                    best_len = len;
                    best = i;
                }
            }
        }
        if (best < 0 || best_len > kLongestRow) continue;
        double J = 0;
        for (std::int64_t p = cb; p < ce; ++p) {
            // Spreads column j over the rows so that the exact check can look up a coefficient by
            // row. The last loop for this column zeroes the same entries again.
            vj.p[d->matind[p]] = d->matval[p];
            if (d->matind[p] == best) J = d->matval[p];
        }
        const int bsc = sense_class(d->sense[best]);
        std::int32_t survivors = 0;
        for (std::int64_t p = rb[best]; p < re[best]; ++p) {
            const std::int32_t l = rc[p];
            if (l != j && shift_keeps(bsc, J, rv[p])) {
                mark.p[l] = 1;
                ++survivors;
            }
        }
        counter += static_cast<double>(re[best] - rb[best]);
        // A column has mark == level only if it survived each row filtered so far. A higher mark
        // needs the one before it, so all marked columns lie in the candidate row and clearing
        // that row's columns resets the array.
        std::int32_t level = 1;
        for (std::int64_t p = cb; p < ce && survivors > kFilterSurvivors; ++p) {
            const std::int32_t i = d->matind[p];
            const int sc = sense_class(d->sense[i]);
            // Rows that do not block are left to the exact check: there a column without an entry
            // may pass, and walking the row's entries would wrongly drop it.
            if (i == best || !blocks_increase(sc, d->matval[p])) continue;
            ++level;
            survivors = 0;
            for (std::int64_t q = rb[i]; q < re[i]; ++q) {
                const std::int32_t l = rc[q];
                if (mark.p[l] == level - 1 && shift_keeps(sc, d->matval[p], rv[q])) {
                    mark.p[l] = level;
                    ++survivors;
                }
            }
            counter += static_cast<double>(re[i] - rb[i]);
        }
        for (std::int64_t p = rb[best]; p < re[best]; ++p) {
            const std::int32_t k = rc[p];
            // Column k must be dearer by a margin: at a cost of 5 when minimising the margin is
            // 6e-5, so j must cost less than 4.99994.
            if (mark.p[k] == level && k != j && is_int(types[k]) &&
                z * d->obj[k] - (std::fabs(d->obj[k]) + 1) * 1e-5 > z * d->obj[j]) {
                const std::int64_t kb = d->matbeg[k], ke = kb + d->matcnt[k];
                for (std::int64_t q = kb; q < ke; ++q) vk.p[d->matind[q]] = d->matval[q];
                bool ok = true;
                // The rows of both columns are checked, since a row may hold an entry of just one:
                // this loop meets rows that only k has, where vj is 0, and the next one those that
                // only j has, where vk is 0.
                for (std::int64_t q = kb; q < ke && ok; ++q) {
                    const std::int32_t i = d->matind[q];
                    ok = shift_keeps(sense_class(d->sense[i]), vj.p[i], vk.p[i]);
                }
                for (std::int64_t q = cb; q < ce && ok; ++q) {
                    const std::int32_t i = d->matind[q];
                    ok = shift_keeps(sense_class(d->sense[i]), vj.p[i], vk.p[i]);
                }
                for (std::int64_t q = kb; q < ke; ++q) vk.p[d->matind[q]] = 0;
                counter += 2.0 * static_cast<double>(ke - kb) + static_cast<double>(ce - cb);
                if (ok) {
                    owner.push_back(j);
                    dominated.push_back(k);
                }
            }
            // Reset for candidates that failed as well, since they may still carry a lower mark.
            mark.p[k] = 0;
        }
        for (std::int64_t p = cb; p < ce; ++p) vj.p[d->matind[p]] = 0;
    }
    clk_charge(ticks, static_cast<std::uint64_t>(counter) + 2 * static_cast<std::uint64_t>(n + m));
    if (dominated.empty()) return 0;
    dominance_table* t = pack_table(env, n, owner, dominated);
    if (t == nullptr) return ZLMERR_NO_MEMORY;
    bc_slot_set(env, &st->dominance, t);
    return 0;
}

// The fixings argue from the objective and cut off feasible points, so detection needs the reduce
// setting at 2 or 3. When a condition fails the slot is cleared, which turns the fixing step off.
int mpre_dominance_root(zlmenv* env, zlmlp* lp, mip_solve_state* st) {
    const ind_table* ind = lp->data->indicators;
    const int reduce = param_int(env, ZLM_PARAM_REDUCE);
    if ((ind != nullptr && ind->count > 0) || param_int(env, kParamPresolveSwitch) != 1 ||
        param_int(env, kParamReductions) == 0 || (reduce != 2 && reduce != 3)) {
        bc_slot_set(env, &st->dominance, nullptr);
        return 0;
    }
    return mpre_dominance_detect(env, lp, st);
}

// Pushes the columns that the branch column dominates down to their lower bound in the problem,
// rounded to an integer. With a problem lower bound of 0, node bounds [0, 3] become [0, 0], while
// node bounds [1, 3] make the node infeasible, as 1 > 0 + 0.5.
int mpre_dominance_fix_down(zlmenv* env, const dominance_table* table, zlmlp* lp, zlmlp* node_lp,
                            std::int32_t branch, char direction, search_controls* ctl, int* infeasible) {
    *infeasible = 0;
    if (table == nullptr || direction != 'D' || branch < 0 || branch >= table->count ||
        table->dom_count[branch] == 0)
        return 0;
    const std::int32_t n = lp->data->ncols;
    // The same column index is used in both LPs, so the node LP needs at least the problem's
    // columns and the table must match their number.
    if (node_lp->data->ncols < n || table->count != n) return 0;
    scratch_pair arrays(env, ctl->scratch, ctl->col_len);
    double* lower = arrays.a;
    double* upper = arrays.b;
    if (lower == nullptr || upper == nullptr || ctl->col_len < n) return ZLMERR_NO_MEMORY;
    const double epint = ctl->s.int_tol > 0 ? ctl->s.int_tol : param_dbl(env, ZLM_PARAM_EPINT);
    // Decided before anything moves: a pruned node leaves no bound behind
    // that the change list would not undo.
    auto target_of = [&](std::int32_t k) { return std::floor(mpre_node_lp_bound(lp, k, false) + epint); };
    auto worth = [&](std::int32_t k, double t) {
        // Leaves out a column whose node upper bound is already down at t, and targets of 1e6 or
        // more in size.
        return std::floor(epint + mpre_node_lp_bound(node_lp, k, true)) > t && std::fabs(t) < 1e6;
    };
    const std::int32_t count = table->dom_count[branch];
    const std::int32_t* list = table->dom_list[branch];
    for (std::int32_t p = 0; p < count; ++p) {
        const double t = target_of(list[p]);
        if (worth(list[p], t) && mpre_node_lp_bound(node_lp, list[p], false) > t + 0.5) {
            *infeasible = 1;
            clk_charge_env(env, 3 * static_cast<std::uint64_t>(p + 1));
            return 0;
        }
    }
    std::int32_t changed = 0;
    for (std::int32_t p = 0; p < count; ++p) {
        const std::int32_t k = list[p];
        const double t = target_of(k);
        if (!worth(k, t)) continue;
        // Filled at the first change, so a node where nothing moves is spared the pass over n
        // columns. An infinite entry stands for no change, and lower stays that way throughout
        // because only upper bounds move.
        if (changed == 0) {
            std::fill(lower, lower + n, -kInf);
            std::fill(upper, upper + n, kInf);
            clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
        }
        upper[k] = t;
        node_lp_set_ub(env, node_lp, k, t);
        ++changed;
    }
    clk_charge_env(env, 6 * static_cast<std::uint64_t>(count));
    if (changed == 0) return 0;
    // Must come before ctl->bounds_first is read below, as the bounds are merged into that list.
    if (int rc = mpre_ensure_change_list(env, ctl); rc != 0) return rc;
    return node_bdlist_absorb_bounds(env, ctl->bounds_first, lower, upper, lp->data->ctype, n);
}

}  // namespace zelmo
