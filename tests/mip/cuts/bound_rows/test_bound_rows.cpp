// Stores of bound-literal rows, their watch sets and propagation: the
// watched-literal propagation against a naive clause evaluation over
// random clause sets, the merges of a thread's store with the global one,
// and the edge cases of the row format, the queues and the ageing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/cuts/cut_fixture.hpp"
#include "mip/probing/probing.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::cuttest {
namespace {

struct lit {
    int col;
    char sense;
    double value;
};
using clause = std::vector<lit>;

int add(zlmenv* env, bound_row_store* s, const clause& c) {
    std::vector<int> cols;
    std::vector<double> vals;
    std::string senses;
    for (const lit& l : c) {
        cols.push_back(l.col);
        vals.push_back(l.value);
        senses.push_back(l.sense);
    }
    return brow_store_add_row(env, s, static_cast<int>(c.size()), cols.data(), vals.data(), senses.data(), nullptr);
}

// A learned-store kind of set (with activity) over a store of the given
// rows, freed at the end of the scope.
struct watched_rows {
    zlmenv* env;
    bound_row_store* store = nullptr;
    bound_row_set* set = nullptr;
    watched_rows(zlmenv* e, int n, const std::vector<clause>& rows) : env(e) {
        EXPECT_EQ(brow_store_create(env, &store, n), 0);
        for (const clause& c : rows) EXPECT_EQ(add(env, store, c), 0);
        EXPECT_EQ(brow_set_create(env, &set, n, 1, 0), 0);
    }
    ~watched_rows() {
        cut_free_bound_row_set(env, &set);
        brow_store_free(env, &store);
    }
};

std::vector<clause> rows_of(const bound_row_store* s) {
    std::vector<clause> out;
    for (int r = 0; r < s->nrows; ++r) {
        clause c;
        for (std::int64_t p = s->row_begin[r]; p < s->row_end[r]; ++p)
            c.push_back({s->columns[p], s->senses[p], brow_store_value(s, p)});
        out.push_back(c);
    }
    return out;
}

bool same_rows(const bound_row_store* a, const bound_row_store* b) {
    const auto x = rows_of(a), y = rows_of(b);
    if (x.size() != y.size()) return false;
    for (std::size_t r = 0; r < x.size(); ++r) {
        if (x[r].size() != y[r].size()) return false;
        for (std::size_t k = 0; k < x[r].size(); ++k)
            if (x[r][k].col != y[r][k].col || x[r][k].sense != y[r][k].sense || x[r][k].value != y[r][k].value)
                return false;
    }
    return true;
}

// Unit propagation by evaluating every clause until nothing changes; 1 when
// a clause has every literal false.
int naive_fixpoint(const std::vector<clause>& rows, std::vector<double>& lb, std::vector<double>& ub) {
    for (bool changed = true; changed;) {
        changed = false;
        for (const clause& c : rows) {
            int open = 0, open_at = -1;
            bool sat = false;
            for (int k = 0; k < static_cast<int>(c.size()); ++k) {
                const int t = brow_literal_state(c[k].sense, c[k].value, lb[c[k].col], ub[c[k].col]);
                if (t == 1) sat = true;
                if (t == 0) ++open, open_at = k;
            }
            if (sat) continue;
            if (open == 0) return 1;
            if (open == 1) {
                const lit& l = c[open_at];
                if (brow_side(l.sense) == 0)
                    ub[l.col] = l.sense == '0' ? 0.0 : l.value;
                else
                    lb[l.col] = l.sense == '1' ? 1.0 : l.value;
                changed = true;
            }
        }
    }
    return 0;
}

class BoundRows : public CutTest {
protected:
    detclock* ticks() { return clk_current(env_); }
};

// Random clauses over binaries (0 .. n/2-1) and integers in [0, 4].
std::vector<clause> random_clauses(std::mt19937& rng, int n, int count) {
    std::vector<clause> rows;
    for (int r = 0; r < count; ++r) {
        const int len = 2 + static_cast<int>(rng() % 4);
        clause c;
        for (int k = 0; k < len; ++k) {
            const int j = static_cast<int>(rng() % n);
            if (j < n / 2) {
                c.push_back({j, rng() % 2 ? '1' : '0', 0});
                c.back().value = c.back().sense == '1' ? 1 : 0;
            } else {
                const double v = static_cast<double>(1 + rng() % 3);
                c.push_back({j, rng() % 2 ? 'L' : 'G', v});
            }
        }
        rows.push_back(c);
    }
    return rows;
}

// The same fixpoint bounds and the same conflicts as the naive evaluation,
// over boxes that tighten and relax in turn, for the learned-store kind of
// set and for the long-row kind with a column index and store-row queue.
TEST_F(BoundRows, WatchedPropagationMatchesNaiveEvaluation) {
    struct variant {
        bool indexed;
        unsigned seed;
    };
    for (const variant v : {variant{false, 1}, variant{false, 7}, variant{true, 3}, variant{true, 11}}) {
        std::mt19937 rng(v.seed);
        const int n = 16;
        const auto rows = random_clauses(rng, n, 40);
        bound_row_store* store = nullptr;
        ASSERT_EQ(brow_store_create(env_, &store, n), 0);
        for (const clause& c : rows) ASSERT_EQ(add(env_, store, c), 0);
        if (v.indexed) {
            ASSERT_EQ(brow_store_build_column_index(env_, store), 0);
            brow_store_freeze(store);
        }
        bound_row_set* set = nullptr;
        ASSERT_EQ(brow_set_create(env_, &set, n, 0, v.indexed ? 1 : 0), 0);
        if (v.indexed) {
            ASSERT_EQ(brow_set_fit_store(env_, set, store), 0);
        }
        std::vector<int> ring(2 * n), marks(2 * n);
        index_queue cols{};
        probe_queue_init(&cols, 2 * n, ring.data(), marks.data(), nullptr);
        std::vector<double> base_lb(n, 0), base_ub(n, 1);
        for (int j = n / 2; j < n; ++j) base_ub[j] = 4;
        int conflicts = 0;
        for (int step = 0; step < 300; ++step) {
            std::vector<double> lb = base_lb, ub = base_ub;
            const int fixes = static_cast<int>(rng() % 5);
            for (int f = 0; f < fixes; ++f) {
                const int j = static_cast<int>(rng() % n);
                const double x = j < n / 2 ? static_cast<double>(rng() % 2) : static_cast<double>(rng() % 5);
                if (rng() % 2) lb[j] = std::min(x, ub[j]);
                else ub[j] = std::max(x, lb[j]);
            }
            std::vector<double> nlb = lb, nub = ub;
            const std::vector<double> lb0 = lb, ub0 = ub;
            const int naive = naive_fixpoint(rows, nlb, nub);
            brow_set_note_bounds(env_, set, store, lb.data(), ub.data());
            int infeasible = -1, changes = -1;
            const int rc = brow_propagate(env_, store, set, &cols, lb.data(), ub.data(), &infeasible, &changes);
            EXPECT_EQ(rc, infeasible);
            ASSERT_EQ(infeasible, naive) << "seed " << v.seed << " step " << step;
            conflicts += naive;
            if (naive == 0) {
                EXPECT_EQ(lb, nlb) << "seed " << v.seed << " step " << step;
                EXPECT_EQ(ub, nub) << "seed " << v.seed << " step " << step;
                // Every changed bound is in the column queue, once.
                int moved = 0;
                for (int j = 0; j < n; ++j) {
                    EXPECT_EQ(marks[j] != 0, ub[j] < ub0[j]) << j;
                    EXPECT_EQ(marks[n + j] != 0, lb[j] > lb0[j]) << j;
                    moved += (ub[j] < ub0[j] ? 1 : 0) + (lb[j] > lb0[j] ? 1 : 0);
                }
                EXPECT_EQ(cols.queued, moved);
                EXPECT_GE(changes, moved);
            }
            probe_queue_clear(&cols, nullptr);
            brow_set_save_bounds(set, lb.data(), ub.data(), nullptr);
            while (brow_set_next_store_row(set, nullptr) >= 0) {
            }
        }
        EXPECT_GT(conflicts, 0) << "the fixture should reach conflicts";
        EXPECT_LT(conflicts, 300);
        cut_free_bound_row_set(env_, &set);
        brow_store_free(env_, &store);
    }
}

// The column queue gets c for a lowered upper bound and ncols + c for a
// raised lower bound, once each.
TEST_F(BoundRows, UnitRowsPushTheirColumnOnce) {
    struct unit_case {
        char sense;
        double value;
        int entry;  // queue entry expected
        double lb, ub;
    };
    const int n = 3;
    for (const unit_case c : {unit_case{'L', 2, 2, 0, 2}, unit_case{'G', 3, n + 2, 3, 5}, unit_case{'0', 0, 1, 0, 0},
                              unit_case{'1', 1, n + 1, 1, 1}}) {
        const int col = c.sense == 'L' || c.sense == 'G' ? 2 : 1;
        watched_rows w(env_, n, {{{0, '1', 1}, {col, c.sense, c.value}}});
        bound_row_store* store = w.store;
        bound_row_set* set = w.set;
        std::vector<int> ring(2 * n), marks(2 * n);
        index_queue cols{};
        probe_queue_init(&cols, 2 * n, ring.data(), marks.data(), nullptr);
        std::vector<double> lb{0, 0, 0}, ub{0, 1, 5};  // column 0 fixed to 0: the first literal is false
        int inf = 0, changes = 0;
        brow_propagate(env_, store, set, &cols, lb.data(), ub.data(), &inf, &changes);
        EXPECT_EQ(inf, 0);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(lb[col], c.lb) << c.sense;
        EXPECT_EQ(ub[col], c.ub) << c.sense;
        ASSERT_EQ(cols.queued, 1);
        EXPECT_EQ(ring[0], c.entry) << c.sense;
    }
}

TEST_F(BoundRows, ConflictRowIsQueuedFirstByTheNextCall) {
    watched_rows w(env_, 2, {{{0, '1', 1}, {1, '1', 1}}});
    bound_row_store* store = w.store;
    bound_row_set* set = w.set;
    std::vector<double> lb{0, 0}, ub{0, 0};
    int inf = 0, changes = 0;
    EXPECT_EQ(brow_propagate(env_, store, set, nullptr, lb.data(), ub.data(), &inf, &changes), 1);
    EXPECT_EQ(set->conflict_row, 0);
    EXPECT_EQ(set->watch[0][0], -1);
    EXPECT_EQ(set->watch[1][0], -1);
    // Nothing changed since, but the pending conflict is looked at again.
    EXPECT_EQ(brow_propagate(env_, store, set, nullptr, lb.data(), ub.data(), &inf, &changes), 1);
    // Relaxed bounds: the row becomes unit on the re-opened column instead.
    brow_set_save_bounds(set, lb.data(), ub.data(), nullptr);
    ub[1] = 1;
    brow_set_note_bounds(env_, set, store, lb.data(), ub.data());
    EXPECT_EQ(brow_propagate(env_, store, set, nullptr, lb.data(), ub.data(), &inf, &changes), 0);
    EXPECT_EQ(lb[1], 1.0);
}

// A relaxation queues only the rows it can make force something: row A
// keeps two watches that can hold and is left alone when the bound its
// true watch stands on is relaxed; row B, which forced its last literal,
// is queued when that literal is re-opened and forces it again.
TEST_F(BoundRows, RelaxationsQueueOnlyRowsThatCanForce) {
    watched_rows w(env_, 4, {{{0, '0', 0}, {1, '0', 0}}, {{2, '0', 0}, {3, '0', 0}}});
    bound_row_store* store = w.store;
    bound_row_set* set = w.set;
    int inf = 0, changes = 0;
    std::vector<double> lb{0, 0, 0, 0}, ub{1, 1, 1, 1};
    brow_set_note_bounds(env_, set, store, lb.data(), ub.data());
    EXPECT_EQ(brow_propagate(env_, store, set, nullptr, lb.data(), ub.data(), &inf, &changes), 0);
    EXPECT_EQ(changes, 0);
    brow_set_save_bounds(set, lb.data(), ub.data(), nullptr);
    // x0 <= 0 becomes true, x2 <= 0 false: B forces x3 <= 0.
    ub[0] = 0;
    lb[2] = 1;
    brow_set_note_bounds(env_, set, store, lb.data(), ub.data());
    EXPECT_EQ(brow_propagate(env_, store, set, nullptr, lb.data(), ub.data(), &inf, &changes), 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ub[3], 0.0);
    brow_set_save_bounds(set, lb.data(), ub.data(), nullptr);
    // Both upper bounds relaxed: only B is queued, and it forces x3 again.
    ub[0] = 1;
    ub[3] = 1;
    brow_set_note_bounds(env_, set, store, lb.data(), ub.data());
    ASSERT_EQ(set->rows.queued, 1);
    EXPECT_EQ(set->rows.mark[1], 1);
    EXPECT_EQ(brow_propagate(env_, store, set, nullptr, lb.data(), ub.data(), &inf, &changes), 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ub[3], 0.0);
    EXPECT_EQ(ub[0], 1.0);
}

// Ageing: the threshold min(1000, max(100, 4 * mean useful)) is scaled by
// 1000 / live rows above 1000 live rows; two open watches do not age.
TEST_F(BoundRows, AgeingThresholdFollowsTheLiveRows) {
    struct age_case {
        int rows;
        double activity;
        bool deleted;
    };
    const int n = 4;
    for (const age_case c : {age_case{1000, 990, false}, age_case{1000, 1000.5, true}, age_case{2000, 490, false},
                             age_case{2000, 500.5, true}}) {
        watched_rows w(env_, n, std::vector<clause>(c.rows, {{0, '1', 1}, {1, '1', 1}, {2, '1', 1}}));
        bound_row_store* store = w.store;
        bound_row_set* set = w.set;
        std::vector<double> lb{1, 0, 0, 0}, ub{1, 1, 1, 1};  // every row satisfied by its first literal
        int inf = 0, changes = 0;
        brow_propagate(env_, store, set, nullptr, lb.data(), ub.data(), &inf, &changes);
        ASSERT_EQ(set->watched_rows, c.rows);
        ASSERT_EQ(set->pending_deletions, 0);
        // Row 0 is satisfied; its next visit adds 0.01 * (0.1 * 3 + 1).
        set->activity[0] = c.activity;
        brow_propagate_row(store, set, nullptr, 0, lb.data(), ub.data(), &inf, &changes, nullptr);
        EXPECT_EQ(set->watch[0][0] == -2, c.deleted) << c.rows << " " << c.activity;
        EXPECT_EQ(set->pending_deletions, c.deleted ? 1 : 0);
    }
    // A row with both watches open neither ages nor is rescanned.
    watched_rows w(env_, n, {{{0, '1', 1}, {1, '1', 1}, {2, '1', 1}}});
    bound_row_store* store = w.store;
    bound_row_set* set = w.set;
    std::vector<double> lb(n, 0), ub(n, 1);
    int inf = 0, changes = 0;
    brow_propagate(env_, store, set, nullptr, lb.data(), ub.data(), &inf, &changes);
    const double before = set->activity[0];
    set->activity[0] = 5000;
    brow_propagate_row(store, set, nullptr, 0, lb.data(), ub.data(), &inf, &changes, nullptr);
    EXPECT_EQ(set->activity[0], 5000);
    EXPECT_GE(set->watch[0][0], 0);
    EXPECT_GE(before, 0);
}

// A deleted row is skipped and goes with the next compaction; purge waits
// for 10000 pending deletions unless forced.
TEST_F(BoundRows, PurgeCompactsDeletedRows) {
    std::vector<clause> rows;
    for (int r = 0; r < 5; ++r) rows.push_back({{0, '1', 1}, {r % 2 + 1, '0', 0}});
    watched_rows w(env_, 3, rows);
    bound_row_store* store = w.store;
    bound_row_set* set = w.set;
    ASSERT_EQ(brow_set_extend(env_, set, store), 0);
    brow_set_delete_row(set, store, 1);
    brow_set_delete_row(set, store, 3);
    std::vector<double> lb{0, 0, 0}, ub{0, 1, 1};
    int inf = 0, changes = 0;
    brow_propagate(env_, store, set, nullptr, lb.data(), ub.data(), &inf, &changes);
    EXPECT_EQ(ub[1], 0.0);
    EXPECT_EQ(ub[2], 1.0);  // only the deleted rows 1 and 3 would fix column 2
    ASSERT_EQ(brow_purge(env_, store, set, 0), 0);
    EXPECT_EQ(store->nrows, 5);
    ASSERT_EQ(brow_purge(env_, store, set, 1), 0);
    EXPECT_EQ(store->nrows, 3);
    EXPECT_EQ(store->removed_rows, 2);
    EXPECT_EQ(store->generation, 1);
    EXPECT_EQ(set->watched_rows, 0);
    EXPECT_EQ(set->generation, 1);
    EXPECT_EQ(set->pending_deletions, 0);
    EXPECT_EQ(brow_store_entry_count(store), 6);
}

TEST_F(BoundRows, StoreEdgeCases) {
    bound_row_store* store = nullptr;
    ASSERT_EQ(brow_store_create(env_, &store, 4), 0);
    EXPECT_EQ(brow_store_entry_count(store), 0);
    // An empty store's clone has zero capacities and still takes rows.
    bound_row_store* empty = nullptr;
    ASSERT_EQ(brow_store_clone(env_, &empty, store), 0);
    EXPECT_EQ(empty->row_capacity, 0);
    EXPECT_EQ(empty->entry_capacity, 0);
    ASSERT_EQ(add(env_, empty, {{1, '1', 1}, {2, '0', 0}}), 0);
    EXPECT_EQ(brow_store_row_count(empty), 1);
    brow_store_free(env_, &empty);
    // '0' and '1' literals with values make no values array; an 'L' does,
    // filled with 0 or 1 for the earlier literals.
    ASSERT_EQ(add(env_, store, {{0, '1', 7}, {1, '0', 7}}), 0);
    EXPECT_EQ(store->values, nullptr);
    ASSERT_EQ(add(env_, store, {{2, 'L', 2.5}, {3, 'G', 1.5}}), 0);
    ASSERT_NE(store->values, nullptr);
    EXPECT_EQ(std::vector<double>(store->values, store->values + 4), (std::vector<double>{1, 0, 2.5, 1.5}));
    double s0 = 0, s1 = 0;
    brow_store_scores(store, 2, &s0, &s1);
    EXPECT_EQ(s0, 0.5);
    EXPECT_EQ(s1, 0.0);
    brow_store_free(env_, &store);

    // A column index over side-1 literals only has no side-0 begin array.
    ASSERT_EQ(brow_store_create(env_, &store, 3), 0);
    ASSERT_EQ(add(env_, store, {{0, '1', 1}, {2, '1', 1}}), 0);
    ASSERT_EQ(add(env_, store, {{2, 'G', 2}, {1, '1', 1}}), 0);
    ASSERT_EQ(brow_store_build_column_index(env_, store), 0);
    EXPECT_EQ(store->index_begin[0], nullptr);
    ASSERT_NE(store->index_begin[1], nullptr);
    EXPECT_EQ(store->index_begin[1][3] - store->index_begin[1][2], 2);
    // A store row hit twice before it is read comes out once; a row hit
    // once is dropped; a side-0 change finds nothing.
    bound_row_set* set = nullptr;
    ASSERT_EQ(brow_set_create(env_, &set, 3, 0, 1), 0);
    brow_set_note_tightened(set, store, 2, 'L', nullptr);  // rows 0 and 1
    brow_set_note_tightened(set, store, 1, 'L', nullptr);  // row 1 again
    brow_set_note_tightened(set, store, 0, 'U', nullptr);  // side 0: none
    EXPECT_EQ(brow_set_next_store_row(set, nullptr), 1);
    EXPECT_EQ(brow_set_next_store_row(set, nullptr), -1);
    // note_bounds feeds no store rows on a set without watched rows.
    std::vector<double> lb{0, 0, 0}, ub{1, 1, 3}, hi{1, 1, 3};
    brow_set_save_bounds(set, lb.data(), ub.data(), nullptr);
    lb[2] = 2;
    brow_set_note_bounds(env_, set, store, lb.data(), hi.data());
    EXPECT_EQ(set->store_rows.queued, 0);
    EXPECT_EQ(set->rows.queued, 0);
    cut_free_bound_row_set(env_, &set);
    brow_store_free(env_, &store);
}

// A copy keeps the marks of queued rows but starts with empty queues.
TEST_F(BoundRows, CopyKeepsWatchesWithEmptyQueues) {
    watched_rows w(env_, 3, {{{0, '1', 1}, {1, '1', 1}}, {{1, '0', 0}, {2, '1', 1}}});
    bound_row_store* store = w.store;
    bound_row_set* set = w.set;
    ASSERT_EQ(brow_set_extend(env_, set, store), 0);
    ASSERT_EQ(set->rows.queued, 2);
    bound_row_set* copy = nullptr;
    ASSERT_EQ(brow_set_copy(env_, &copy, set), 0);
    EXPECT_EQ(copy->rows.queued, 0);
    EXPECT_EQ(copy->row_marks[0], 1);
    EXPECT_EQ(copy->watched_rows, 2);
    EXPECT_EQ(copy->mean_useful, 500.0);
    EXPECT_EQ(copy->proof_block, nullptr);
    cut_free_bound_row_set(env_, &copy);
}

// Merges in the three cases, with compactions of either store in between:
// afterwards both stores hold the same rows and every watching set whose
// store changed generation was reset.
TEST_F(BoundRows, MergesLeaveBothStoresEqual) {
    const int n = 6;
    std::mt19937 rng(5);
    auto some = [&](int k) { return random_clauses(rng, n, k); };
    bound_row_store* g = nullptr;
    ASSERT_EQ(brow_store_create(env_, &g, n), 0);
    for (const clause& c : some(4)) ASSERT_EQ(add(env_, g, c), 0);
    bound_row_store* l1 = nullptr;
    bound_row_store* l2 = nullptr;
    ASSERT_EQ(brow_store_clone(env_, &l1, g), 0);
    ASSERT_EQ(brow_store_clone(env_, &l2, g), 0);
    bound_row_set* s1 = nullptr;
    bound_row_set* s2 = nullptr;
    ASSERT_EQ(brow_set_create(env_, &s1, n, 1, 0), 0);
    ASSERT_EQ(brow_set_create(env_, &s2, n, 1, 0), 0);
    std::vector<double> lb(n, 0), ub(n, 4);
    auto watch = [&](bound_row_store* l, bound_row_set* s) {
        int inf = 0, ch = 0;
        std::vector<double> a = lb, b = ub;
        brow_set_note_bounds(env_, s, l, a.data(), b.data());
        brow_propagate(env_, l, s, nullptr, a.data(), b.data(), &inf, &ch);
        brow_set_save_bounds(s, a.data(), b.data(), nullptr);
    };
    auto compact_first = [&](bound_row_store* l, bound_row_set* s) {
        ASSERT_EQ(brow_set_extend(env_, s, l), 0);
        brow_set_delete_row(s, l, 0);
        ASSERT_EQ(brow_purge(env_, l, s, 1), 0);
    };
    auto merge = [&](bound_row_store* l, bound_row_set* s) {
        const std::int64_t gen = l->generation;
        ASSERT_EQ(brow_store_merge(env_, g, l, s, nullptr), 0);
        EXPECT_TRUE(same_rows(g, l));
        if (l->generation != gen) {
            EXPECT_EQ(s->watched_rows, 0);
            EXPECT_EQ(s->generation, l->generation);
        }
        EXPECT_LE(s->watched_rows, l->synced_rows);
    };
    // A: nothing new on either side, then rows of l1 appended.
    watch(l1, s1);
    merge(l1, s1);
    EXPECT_EQ(g->nrows, 4);
    for (const clause& c : some(3)) ASSERT_EQ(add(env_, l1, c), 0);
    watch(l1, s1);
    merge(l1, s1);
    EXPECT_EQ(g->nrows, 7);
    // C: l2 has its own rows while g gained l1's: g's new rows first.
    for (const clause& c : some(2)) ASSERT_EQ(add(env_, l2, c), 0);
    watch(l2, s2);
    const auto own = rows_of(l2);
    merge(l2, s2);
    EXPECT_EQ(g->nrows, 9);
    const auto merged = rows_of(l2);
    EXPECT_EQ(merged[7].size(), own[4].size());
    // A after a compaction of l1: g is replaced by l1's content.
    merge(l1, s1);  // C first: l1 catches up with l2's rows
    compact_first(l1, s1);
    for (const clause& c : some(1)) ASSERT_EQ(add(env_, l1, c), 0);
    const std::int64_t g_gen = g->generation;
    merge(l1, s1);
    EXPECT_EQ(g->generation, g_gen + 1);
    // B: g changed generation since l2's merge.
    for (const clause& c : some(2)) ASSERT_EQ(add(env_, l2, c), 0);
    watch(l2, s2);
    merge(l2, s2);
    EXPECT_EQ(s2->watched_rows, 0);
    // C with l2 compacted meanwhile while l1 added rows.
    for (const clause& c : some(2)) ASSERT_EQ(add(env_, l1, c), 0);
    merge(l1, s1);
    watch(l2, s2);
    compact_first(l2, s2);
    merge(l2, s2);
    merge(l1, s1);
    EXPECT_TRUE(same_rows(l1, l2));
    // Propagation on the merged stores still agrees with the naive evaluation.
    std::vector<double> a = lb, b = ub;
    a[0] = 1;
    std::vector<double> na = a, nb = b;
    const int naive = naive_fixpoint(rows_of(l1), na, nb);
    int inf = 0, ch = 0;
    brow_set_note_bounds(env_, s1, l1, a.data(), b.data());
    brow_propagate(env_, l1, s1, nullptr, a.data(), b.data(), &inf, &ch);
    EXPECT_EQ(inf, naive);
    if (naive == 0) {
        EXPECT_EQ(a, na);
    }
    cut_free_bound_row_set(env_, &s1);
    cut_free_bound_row_set(env_, &s2);
    brow_store_free(env_, &l1);
    brow_store_free(env_, &l2);
    brow_store_free(env_, &g);
}

}  // namespace
}  // namespace zelmo::cuttest
