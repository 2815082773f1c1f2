// The root's clique table from the model: packing and partitioning rows
// directly, the knapsack relaxation of every other row (two items that do
// not fit together conflict; an item that does not fit alone is fixed),
// the aggregated row pairs the same way, SOS1 sets of binaries, and
// indicator implications on one column that cannot hold together.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/covers/cover_internal.hpp"
#include "mip/cuts/covers/row_pairs.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/cliques/root_cliques.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kKnapsackTol = 9.999999999999999e-6;
constexpr double kCoefTol = 1e-10;
// A lower limit for the indicator step: it uses the larger of this and the run's budget, so it can
// still add cliques after the earlier steps have used up theirs.
constexpr std::int64_t kIndicatorBudget = 100000000;

// A row's class as the root's row classes give it: 1, 2, 4, 5, 7, 8 are
// the at-most-one rows (plain or with complemented terms).
std::int32_t packing_class(char sense, double b, std::int32_t w, std::int32_t p, std::int32_t neg,
                           std::int32_t other) {
    // Here w counts the binaries with nonzero coefficient, p those at +1 and neg those at -1. A
    // coefficient such as 2 raises w alone, so both equalities on w fail and the row gets 15.
    if ((sense != 'G' && sense != 'E' && sense != 'L') || other > 0) return 15;
    const int g = sense == 'G' ? 0 : sense == 'E' ? 1 : 2;
    if (w == p && std::fabs(b - 1) <= kCoefTol) return g;
    if (w == p + neg) {
        // Moving the -1 terms to complements turns a right-hand side of 1 - neg into 1: x1 + x2 -
        // x3 <= 0 has neg = 1, reads x1 + x2 + (1 - x3) <= 1 and gets class 5.
        if (std::fabs(b - (1 - neg)) <= kCoefTol) return 3 + g;
        // The same after negating the row, which swaps the roles of 'L' and 'G': x1 + x2 - x3 >= 1
        // has p = 2, reads (1 - x1) + (1 - x2) + x3 <= 1 and gets class 8.
        if (std::fabs(b - (p - 1)) <= kCoefTol) return sense == 'L' ? 6 : sense == 'E' ? 7 : 8;
    }
    return 15;
}

// What the steps share. lb and ub are the state's own global bounds, so a column fixed by one step
// is seen at once by the next.
struct reduce_run {
    zlmenv* env;
    const lp_data* d;
    mip_solve_state* state;
    clique_table* table;
    double* lb;
    double* ub;
    std::int64_t budget;
    detclock* ticks;
    std::uint64_t work = 0;
    std::int64_t fixed = 0;
};

// Asked before a row is started, not while its cliques are added, so a single row can carry the
// total past the budget.
bool below_budget(const reduce_run& r) { return r.table->literal_total < r.budget; }

// Every row's class, by the rule of the root's row classes.
void fill_classes(const reduce_run& r, const cover_row_copy& rows, std::int32_t* classes) {
    const lp_data* d = r.d;
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        std::int32_t w = 0, p = 0, neg = 0, other = 0;
        for (std::int64_t q = rows.beg[i]; q < rows.beg[i + 1]; ++q) {
            const std::int32_t j = rows.ind[q];
            const double a = rows.val[q];
            if (d->ctype[j] != 'B') {
                ++other;
                continue;
            }
            if (std::fabs(a) <= kCoefTol) continue;
            ++w;
            if (std::fabs(a - 1) <= kCoefTol) ++p;
            else if (std::fabs(a + 1) <= kCoefTol) ++neg;
        }
        classes[i] = packing_class(d->sense[i], d->rhs[i], w, p, neg, other);
    }
}

// Adds one clique for each at-most-one row, built from the literals that the global bounds leave
// free. A literal is j + 1 for column j and -(j + 1) for its complement; the shift by one gives
// column 0 a sign too.
int packing_rows(reduce_run& r, const cover_row_copy& rows, const std::int32_t* classes, std::int32_t* lits) {
    const lp_data* d = r.d;
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        const std::int32_t cls = classes[i];
        if (!mpre_is_clique_row_class(cls)) continue;
        // Classes 7 and 8 are at-most-one rows only after negation, so there a +1 term yields the
        // complemented literal and a -1 term the plain one.
        const double h = cls == 7 || cls == 8 ? -1.0 : 1.0;
        // An equality keeps its stronger source even when literals fixed at 0 are left out,
        // because the remaining ones still add up to exactly 1.
        const std::int32_t source = cls == 1 || cls == 4 || cls == 7 ? kCliqueFromEquality : kCliqueFromRow;
        std::int32_t k = 0;
        bool dead = false;
        for (std::int64_t q = rows.beg[i]; q < rows.beg[i + 1] && !dead; ++q) {
            const std::int32_t j = rows.ind[q];
            const double a = rows.val[q];
            if (std::fabs(a) <= kCoefTol) continue;
            if (h * a > 0) {
                // A literal already at 1 ends the row without a clique; one already at 0 is just
                // left out, as it conflicts with nothing.
                if (r.lb[j] > 0.5) dead = true;
                else if (r.ub[j] > 0.5) lits[k++] = j + 1;
            } else {
                if (r.ub[j] < 0.5) dead = true;
                else if (r.lb[j] < 0.5) lits[k++] = -(j + 1);
            }
        }
        r.work += static_cast<std::uint64_t>(rows.beg[i + 1] - rows.beg[i]);
        if (dead || k == 0) continue;
        if (int rc = clq_add_clique(r.env, r.table, k, lits, source, nullptr, r.ticks); rc != 0) return rc;
    }
    return 0;
}

// Items that do not fit alone cannot be at 1.
void fix_heavy_items(reduce_run& r, std::int32_t n, const std::int32_t* ind, const double* val,
                     const std::int32_t* comp, double cap) {
    for (std::int32_t k = 0; k < n; ++k) {
        // An item heavier than the capacity has to be 0. If it stands for the column itself, the
        // column drops to its lower bound; if it stands for the complement, the column rises to
        // its upper bound. With a capacity of 5, a weight of 5.01 is fixed and 5.0005 is not.
        if (!(val[k] > cap + 0.001)) continue;
        const std::int32_t j = ind[k];
        if (comp[k] == 0) r.ub[j] = r.lb[j];
        else r.lb[j] = r.ub[j];
        ++r.fixed;
    }
}

// Handles the rows that packing_rows left over. An 'L' row is read once with s = 0, a 'G' row once
// with s = 1, and an equality both ways, since each side gives a knapsack of its own.
int knapsack_rows(reduce_run& r, const cover_row_copy& rows, const std::int32_t* classes, cover_krow_arrays& w,
                  const std::int32_t* sw) {
    const lp_data* d = r.d;
    for (std::int32_t i = 0; i < d->nrows && below_budget(r); ++i) {
        if (mpre_is_clique_row_class(classes[i])) continue;
        for (int s = 0; s < 2; ++s) {
            const char sense = d->sense[i];
            if (s == 0 && sense != 'L' && sense != 'E') continue;
            if (s == 1 && sense != 'G' && sense != 'E') continue;
            std::int32_t n = 0;
            double cap = 0;
            krow_build(r.env, sw, d->ctype, r.lb, r.ub, d->ncols, d->rhs[i],
                       static_cast<std::int32_t>(rows.beg[i + 1] - rows.beg[i]), rows.ind + rows.beg[i],
                       rows.val + rows.beg[i], s, 0, 0, w.acc, &n, w.ind, w.val, w.comp, &cap, nullptr);
            if (n <= 0) continue;
            // This has to come before mpre_knapsack_cliques, which turns the column indices into
            // signed literals and sorts both arrays, so ind and comp would no longer match.
            fix_heavy_items(r, n, w.ind, w.val, w.comp, cap);
            if (int rc = mpre_knapsack_cliques(r.env, r.table, n, w.ind, w.val, w.comp, cap, r.budget); rc != 0)
                return rc;
        }
    }
    return 0;
}

int pair_rows(reduce_run& r, const zlmlp* lp, cover_krow_arrays& w) {
    const row_pair_list* pairs = r.state->row_pairs;
    if (pairs == nullptr || pairs->count == 0) return 0;
    env_array<double> dense(r.env, r.d->ncols);
    if (dense.p == nullptr) return ZLMERR_NO_MEMORY;
    // rowpair_combine is handed this dense work array for each pair; it is zeroed once, before the
    // first of them.
    std::fill(dense.p, dense.p + r.d->ncols, 0.0);
    for (std::int32_t k = 0; k < pairs->count && below_budget(r); ++k) {
        if (pairs->first[k] < 0 || pairs->second[k] < 0) continue;
        std::int32_t n = 0;
        double cap = 0;
        rowpair_combine(r.env, lp, r.state, pairs->first[k], pairs->second[k], dense.p, pairs->multiplier[k], &n,
                        &cap, w.ind, w.val);
        // A capacity of 1e75 or more counts as infinite and limits nothing.
        if (n <= 0 || cap >= 1e75) continue;
        // This must precede the two calls below: they read comp, and the capacity is passed by
        // address because complementing an item can shift it.
        krow_complement(r.env, n, &cap, w.val, w.comp);
        fix_heavy_items(r, n, w.ind, w.val, w.comp, cap);
        if (int rc = mpre_knapsack_cliques(r.env, r.table, n, w.ind, w.val, w.comp, cap, r.budget); rc != 0) return rc;
    }
    return 0;
}

int sos_cliques(reduce_run& r, const sos_data* sos, std::int32_t* lits) {
    if (sos == nullptr) return 0;
    for (std::int32_t k = 0; k < sos->count && below_budget(r); ++k) {
        if (sos->type[k] != '1') continue;
        std::int32_t c = 0;
        for (std::int64_t p = sos->begin[k]; p < sos->begin[k + 1]; ++p) {
            const std::int32_t j = sos->index[p];
            // An SOS1 set allows one nonzero member, so its free binaries hold at most one 1.
            // Other members may be dropped, as any subset of the set keeps that property.
            if (r.d->ctype != nullptr && r.d->ctype[j] == 'B' && r.lb[j] == 0 && r.ub[j] == 1) lits[c++] = j + 1;
        }
        r.work += static_cast<std::uint64_t>(sos->begin[k + 1] - sos->begin[k]);
        if (c >= 2)
            if (int rc = clq_add_clique(r.env, r.table, c, lits, kCliqueFromRow, nullptr, r.ticks); rc != 0) return rc;
    }
    return 0;
}

// Indicator entries on one column: value, the literal that activates it,
// and whether it fixes the column (sense 'E').
struct ind_entry {
    double value;
    std::int32_t literal;
    std::int32_t equality;
};

// Two indicators on one column conflict if one caps it below the floor the other sets. With z1 = 1
// forcing x <= 3 and z2 = 0 forcing x >= 5, the clique is z1 and the complement of z2. Equalities
// act as both cap and floor.
int indicator_cliques(reduce_run& r, const ind_table* t) {
    if (t == nullptr || t->count < 2) return 0;
    const std::int64_t budget = std::max(r.budget, kIndicatorBudget);
    const double tol = param_dbl(r.env, ZLM_PARAM_EPRHS);
    const std::int32_t n = r.d->ncols;
    // Entries grouped by their column.
    env_array<std::int32_t> begin(r.env, n + 1);
    env_array<std::int32_t> order(r.env, t->count);
    env_array<ind_entry> pl(r.env, t->count), ql(r.env, t->count), rl(r.env, t->count);
    env_array<std::int32_t> rank(r.env, t->count), lits(r.env, t->count);
    if (begin.p == nullptr || order.p == nullptr || pl.p == nullptr || ql.p == nullptr || rl.p == nullptr ||
        rank.p == nullptr || lits.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::fill(begin.p, begin.p + n + 1, 0);
    // Both passes below must use this same test: the first counts the entries of each column and
    // the second places them, so a difference would push entries into a neighbour's range.
    auto usable = [&](std::int32_t e) {
        return t->target[e] >= 0 && t->target[e] < n && (t->state[e] == 1 || t->state[e] == -1) &&
               t->ind_col[e] >= 0 && t->ind_col[e] < n;
    };
    for (std::int32_t e = 0; e < t->count; ++e)
        if (usable(e)) ++begin[t->target[e] + 1];
    for (std::int32_t j = 0; j < n; ++j) begin[j + 1] += begin[j];
    {
        // A moving copy of the starts, so that begin still marks where each column's entries begin
        // once they are placed.
        env_array<std::int32_t> fill(r.env, n);
        if (fill.p == nullptr) return ZLMERR_NO_MEMORY;
        std::memcpy(fill.p, begin.p, sizeof(std::int32_t) * static_cast<std::size_t>(n));
        for (std::int32_t e = 0; e < t->count; ++e)
            if (usable(e)) order[fill[t->target[e]]++] = e;
    }
    r.work += 2 * static_cast<std::uint64_t>(t->count) + static_cast<std::uint64_t>(n);
    auto by_value = [](const ind_entry& a, const ind_entry& b) { return a.value < b.value; };
    std::int32_t pair[2];
    for (std::int32_t x = 0; x < n && r.table->literal_total < budget; ++x) {
        if (begin[x + 1] - begin[x] < 2) continue;
        std::int32_t np = 0, nq = 0, nr = 0;
        for (std::int32_t q = begin[x]; q < begin[x + 1]; ++q) {
            const std::int32_t e = order[q];
            const std::int32_t z = t->ind_col[e];
            const ind_entry en{t->rhs[e], t->state[e] == 1 ? z + 1 : -(z + 1), t->sense[e] == 'E' ? 1 : 0};
            // pl collects the upper limits, ql the lower limits and rl the equalities, so an
            // equality goes into all three.
            if (t->sense[e] == 'L' || t->sense[e] == 'E') pl[np++] = en;
            if (t->sense[e] == 'G' || t->sense[e] == 'E') ql[nq++] = en;
            if (t->sense[e] == 'E') rl[nr++] = en;
        }
        r.work += 2 * static_cast<std::uint64_t>(begin[x + 1] - begin[x]);
        // A conflict needs an upper and a lower limit; a column with only one kind can satisfy
        // them all at once.
        if (np == 0 || nq == 0) continue;
        std::stable_sort(pl.p, pl.p + np, by_value);
        std::stable_sort(ql.p, ql.p + nq, by_value);
        std::stable_sort(rl.p, rl.p + nr, by_value);
        // Ranks of the equality entries: within a run of (nearly) equal
        // values each entry gets the next rank, so entries of one rank hold
        // pairwise different values.
        double run_first = -1e300;
        for (std::int32_t k = 0; k < nr; ++k) {
            // Sorted values 2, 2, 5, 7, 7 get ranks 0, 1, 0, 0, 1, so rank 0 gives a clique for 2,
            // 5, 7 and rank 1 one for 2, 7. Nearness is measured from the first value of the run,
            // not from the previous entry.
            if (k == 0 || rl[k].value > run_first + tol) {
                run_first = rl[k].value;
                rank[k] = 0;
            } else {
                rank[k] = rank[k - 1] + 1;
            }
        }
        // Per-entry rank in the equality list, for the pairwise step.
        auto rank_of = [&](std::int32_t literal, double value) {
            // Exact comparison works because all three lists hold copies of the same entry.
            for (std::int32_t k = 0; k < nr; ++k)
                if (rl[k].literal == literal && rl[k].value == value) return rank[k];
            return -1;
        };
        std::int32_t left = nr;
        for (std::int32_t wr = 0; left >= 2 && r.table->literal_total < budget; ++wr) {
            std::int32_t c = 0;
            for (std::int32_t k = 0; k < nr; ++k)
                if (rank[k] == wr) lits[c++] = rl[k].literal;
            // An entry of one rank has an entry of the rank below in its run, so later ranks are
            // no larger and this ends the loop.
            if (c < 2) break;
            if (int rc = clq_add_clique(r.env, r.table, c, lits.p, kCliqueFromRow, nullptr, r.ticks); rc != 0)
                return rc;
            left -= c;
        }
        for (std::int32_t a = 0; a < np && r.table->literal_total < budget; ++a) {
            const ind_entry& p = pl[a];
            // pl rises, so when this limit is not below the largest lower limit, no later one is
            // either. The inner loop comes down from that largest value and stops the same way.
            if (!(p.value < ql[nq - 1].value - tol)) break;
            const std::int32_t prank = p.equality ? rank_of(p.literal, p.value) : -1;
            for (std::int32_t b = nq - 1; b >= 0 && p.value < ql[b].value - tol; --b) {
                const ind_entry& q = ql[b];
                // Equalities of one rank already share a clique from the loop above, so their pair
                // would add nothing.
                if (p.equality && q.equality && prank >= 0 && prank == rank_of(q.literal, q.value)) continue;
                if (p.literal == q.literal) continue;
                pair[0] = p.literal;
                pair[1] = q.literal;
                if (int rc = clq_add_clique(r.env, r.table, 2, pair, kCliqueFromRow, nullptr, r.ticks); rc != 0)
                    return rc;
            }
        }
    }
    return 0;
}

}  // namespace

int mpre_is_clique_row_class(std::int32_t row_class) {
    // The bits set in the mask are 1, 2, 4, 5, 7 and 8. The range test comes first because a shift
    // by a negative count or by 64 and more is undefined; class 15 falls on a clear bit.
    return row_class >= 0 && row_class < 64 && ((0x1b6ULL >> row_class) & 1ULL) != 0 ? 1 : 0;
}

// Treats the items as a knapsack with capacity cap and adds the clique of heavy items, then one
// for each lighter item. Weights 2, 3, 4, 6, 7 with cap 9 give the clique of 4, 6, 7 and then 3
// with 7; 2 conflicts with none. Past the first test, ind and val are overwritten with literals in
// order of weight.
int mpre_knapsack_cliques(zlmenv* env, clique_table* table, std::int32_t n, std::int32_t* ind, double* val,
                          const std::int32_t* comp, double cap, std::int64_t budget) {
    if (n < 2) return 0;
    detclock* ticks = clk_current(env);
    double largest = -1e75, second = -1e75;
    for (std::int32_t k = 0; k < n; ++k) {
        if (val[k] > largest) {
            second = largest;
            largest = val[k];
        } else if (val[k] > second) {
            second = val[k];
        }
    }
    clk_charge(ticks, static_cast<std::uint64_t>(n));
    // If the two heaviest items fit together, so does every pair. The arrays are still untouched
    // here.
    if (largest + second < cap + kKnapsackTol) return 0;
    for (std::int32_t k = 0; k < n; ++k) ind[k] = comp[k] == 1 ? -(ind[k] + 1) : ind[k] + 1;
    sort_dbl_asc_int(n, val, ind, ticks);
    // Weights ascend, so checking neighbours is enough: when the two lightest items of a suffix
    // exceed the capacity, every pair in it does. For weights 2, 3, 4, 6, 7 and cap 9 the scan
    // passes 6 + 7 and 4 + 6, stops at 3 + 4 = 7 and leaves w = 2.
    std::int32_t k = n - 2;
    while (k >= 0 && val[k] + val[k + 1] > cap + kKnapsackTol) --k;
    std::int32_t w = k + 1;
    if (n - w >= 2) {
        // When even the lightest member fills the capacity by itself, the clique is marked like
        // one from a packing row; otherwise it is marked as a knapsack clique.
        const std::int32_t source = val[w] > cap - kKnapsackTol ? kCliqueFromRow : kCliqueFromKnapsack;
        if (int rc = clq_add_clique(env, table, n - w, ind + w, source, nullptr, ticks); rc != 0) return rc;
    }
    // Each lighter item conflicts with a suffix of the heavy ones.
    env_array<std::int32_t> lits(env, n + 1);
    if (lits.p == nullptr) return ZLMERR_NO_MEMORY;
    // b only moves up: as l falls the item gets lighter and needs a partner at least as heavy as
    // before. Once no partner is left, no lighter item has one and the loop ends.
    std::int32_t b = w;
    for (std::int32_t l = w - 1; l >= 0 && table->literal_total < budget; --l) {
        while (b < n && !(val[l] + val[b] >= cap + kKnapsackTol)) ++b;
        if (b >= n) break;
        lits[0] = ind[l];
        std::memcpy(lits.p + 1, ind + b, sizeof(std::int32_t) * static_cast<std::size_t>(n - b));
        if (int rc = clq_add_clique(env, table, n - b + 1, lits.p, kCliqueFromKnapsack, nullptr, ticks); rc != 0)
            return rc;
        w = b;
    }
    return 0;
}

// Runs the steps in a fixed order on one table, either new or kept from an earlier call, and stops
// at the first error. A new table is stored in the state at once, so it remains there even if a
// later step fails.
int mpre_root_clique_reductions(zlmenv* env, zlmlp* lp, mip_solve_state* state, const sos_data* sos,
                                const ind_table* indicators) {
    const lp_data* d = lp->data;
    if (state->global_lb == nullptr || state->global_ub == nullptr || d->ctype == nullptr || d->ncols <= 0) return 0;
    // A table of an earlier root (before a restart changed the columns) goes.
    if (state->root_cliques != nullptr &&
        (state->root_cliques->parent != nullptr || state->root_cliques->columns != d->ncols))
        clq_free(env, &state->root_cliques);
    if (state->root_cliques == nullptr)
        if (int rc = clq_create(env, &state->root_cliques, d->ncols, 1, nullptr); rc != 0) return rc;
    reduce_run r{env, d, state, state->root_cliques, state->global_lb, state->global_ub,
                 clq_literal_budget(env, state), clk_current(env)};
    const auto* impl = static_cast<const implication_table*>(state->parts[kPartImplTable].current);
    // Null without an implication table; krow_build is then called without switch columns.
    const std::int32_t* sw = impl != nullptr ? impl_switch_columns(impl) : nullptr;
    cover_row_copy rows;
    cover_krow_arrays w;
    env_array<std::int32_t> lits(env, d->ncols + 1);
    env_array<std::int32_t> classes(env, d->nrows);
    if (rows.build(env, d) != 0 || w.make(env, d->ncols) != 0 || lits.p == nullptr || classes.p == nullptr)
        return ZLMERR_NO_MEMORY;
    // The classes are found here: the root's may cover fewer rows.
    fill_classes(r, rows, classes.p);
    r.work += static_cast<std::uint64_t>(d->nrows);
    // The packing rows come first and have no budget test, so the model's own cliques go in before
    // derived ones can use up the budget.
    int status = packing_rows(r, rows, classes.p, lits.p);
    if (status == 0) status = knapsack_rows(r, rows, classes.p, w, sw);
    if (status == 0) status = pair_rows(r, lp, w);
    if (status == 0) status = sos_cliques(r, sos, lits.p);
    if (status == 0) status = indicator_cliques(r, indicators);
    // Charged before the status is looked at, so work done ahead of an error still counts.
    clk_charge(r.ticks, r.work);
    // The knapsack and pair steps may fix columns whose literals are already in the table, so it
    // is brought in line with the final bounds at the end.
    if (status == 0) status = clq_reduce_by_bounds(env, state->root_cliques, state->global_lb, state->global_ub);
    return status;
}

}  // namespace zelmo
