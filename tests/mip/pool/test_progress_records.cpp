// The search's progress records: run statistics with their merge by deltas,
// decays and stall test; the bound keeper and shared counters; column
// locks; and the merge of queued column links against direct evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "env/env.hpp"
#include "mip/core_presolve.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// These tests drive the progress records through their own functions and compare what comes back,
// or the fields themselves, with hand-computed values. Each test starts from an empty problem in a
// new environment, and the fixture turns the public handles into internal ones so that both levels
// can be called. Run statistics hang on the problem, while a worker's clone belongs to the
// fixture, which releases it before the problem and the environment. Master and worker records go
// through clone, local work and merge, in that order. The link tests add a queue that is filled by
// hand and merged into a forest.
class Progress : public ::testing::Test {
protected:
    void SetUp() override {
        // Starting from -1 makes a call that leaves the status unwritten fail the check too.
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        lp_ = ZLMcreateprob(env_, &status, "progress");
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        // Freed here rather than in the test, so a failed ASSERT, which leaves the test early,
        // does not leak the clone. Tests that never clone pass a null record.
        mipprog_stats_free(env(), &worker_);
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    zlmenv* env() { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* lp() { return reinterpret_cast<zlmlp*>(lp_); }
    // A fresh run of the problem, as the search makes it.
    mip_search_stats* run(std::int32_t cols = 3, std::int32_t rows = 2) {
        // The solve state merely carries the new record out. The record also joins the problem's
        // search_stats list, so the pointer outlives this local, and each call on one problem adds
        // a run.
        mip_solve_state st{};
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function must
        // return one.
        EXPECT_EQ(mipprog_stats_new_run(env(), lp(), &st, cols, rows), 0);
        return st.stats;
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    mip_search_stats* worker_ = nullptr;
};

TEST_F(Progress, DecayWindowFollowsFifthPowerAndCap) {
    mip_search_stats* s = run();
    // Below the cap the decay is 0.2^(5/n): n = 1 gives 0.2^5 = 0.00032 and n = 100 gives
    // 0.00032^0.01 = 0.92268. For n = 100000 the power is about 0.99992, above the cap, so 0.9999
    // is kept. Zero and negative windows yield the cap as well.
    const struct {
        std::int64_t n;
        double d;
    } cases[] = {{100, 0.9226808345905884}, {1, 0.00032}, {0, 0.9999}, {-3, 0.9999}, {100000, 0.9999}};
    for (const auto& c : cases) {
        mipprog_set_window(env(), s, c.n);
        EXPECT_NEAR(s->node_balance_decay, c.d, 1e-15) << c.n;
        EXPECT_EQ(s->change_trend_decay, s->node_balance_decay);
    }
}

TEST_F(Progress, NodeBalanceDecaysAndQuietKindsMoveOnlyTheCount) {
    mip_search_stats* s = run();
    int node = 0;
    for (int i = 0; i < 100; ++i) mipprog_node_added(env(), s, &node, 0);
    // Each addition of kind 0 moves the balance to d * balance + (1 - d). From 0, a hundred of
    // them leave 1 - d^100, whatever decay d the new run starts with.
    EXPECT_NEAR(s->node_balance, 1 - std::pow(s->node_balance_decay, 100), 1e-12);
    EXPECT_EQ(mipprog_open_nodes(env(), s), 100);
    // 1e75 stands for no value yet; the count of nodes done passed below goes from 4, still too
    // few, to 5, where the real balance appears.
    EXPECT_EQ(mipprog_node_balance(env(), s), 1e75) << "fewer than five nodes done";
    mipprog_node_done(env(), s, 10, 4, 100, 1e75, 0.0);
    EXPECT_EQ(mipprog_node_balance(env(), s), 1e75);
    mipprog_node_done(env(), s, 10, 5, 100, 1e75, 0.0);
    const double b = s->node_balance;
    EXPECT_EQ(mipprog_node_balance(env(), s), b);
    mipprog_node_removed(env(), s, &node, 3);
    mipprog_node_removed(env(), s, &node, 5);
    mipprog_node_added(env(), s, &node, 5);
    // A null node counts for nothing: 100 - 1 - 1 + 1 gives the 99 expected below, and a counted
    // null would give 98.
    mipprog_node_removed(env(), s, nullptr, 0);
    EXPECT_EQ(s->node_balance, b);
    EXPECT_EQ(mipprog_open_nodes(env(), s), 99);
    mipprog_node_removed(env(), s, &node, 0);
    EXPECT_LT(s->node_balance, b);
    // The bulk removal takes its number off the count in one call: 99 less the single removal
    // above is 98, less 10 is 88.
    mipprog_nodes_removed(env(), s, 10);
    EXPECT_EQ(mipprog_open_nodes(env(), s), 88);
}

TEST_F(Progress, FirstBoundIsSetOnceAndSummarySkipsRunsWithoutBound) {
    mip_search_stats* first = run(7, 5);
    mip_search_stats* second = run(6, 4);
    // The work goes to the later run alone, so the first keeps its initial values and the summary
    // must cope with a run that has no bound.
    mipprog_root_pass(env(), second, 40, 3, 2.5);
    mipprog_node_done(env(), second, 50, 1, 2, 1e75, 2.0);
    mipprog_root_time(second, 1, 1.5, 20.0);
    std::int64_t passes = -1, iterations = -1;
    std::int32_t cuts = -1;
    double fb = 0, rb = 0;
    mipprog_read_root(env(), second, &passes, &cuts, &iterations, &fb, &rb);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(cuts, 3);
    EXPECT_EQ(fb, 2.5);
    EXPECT_EQ(rb, 2.5);
    mipprog_read_root(env(), first, &passes, &cuts, &iterations, &fb, &rb);
    EXPECT_EQ(passes, 0);
    // Read directly, a run without a bound reports 1e75; the summary further down turns the same
    // absence into 0.
    EXPECT_EQ(fb, 1e75);

    double bound = -1, first_bound = -1, cut_seconds = -1, cut_ticks = -1;
    std::int32_t restarts = -1, cols = -1, rows = -1;
    std::int64_t root_passes = -1;
    // The summary takes the whole list, not one run. Outputs that are not wanted may be null. Two
    // runs count as one restart.
    mipprog_stats_summary(lp()->search_stats, &bound, &first_bound, &cut_seconds, nullptr, &cut_ticks, nullptr,
                          nullptr, nullptr, &restarts, &root_passes, &cols, &rows);
    EXPECT_EQ(first_bound, 0) << "the first run recorded no bound";
    EXPECT_EQ(cols, 0);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(root_passes, 1);
    EXPECT_EQ(cut_seconds, 1.5);
    EXPECT_EQ(cut_ticks, 20.0);
    EXPECT_EQ(bound, 2.5) << "the run had open nodes";
    EXPECT_EQ(mipprog_stats_list_count(lp()->search_stats), 2);
    EXPECT_EQ(mipprog_stats_list_count(nullptr), -1);
}

TEST_F(Progress, MergeAddsDeltasOnceAndAveragesByThreadCount) {
    mip_search_stats* m = run();
    int node = 0;
    ASSERT_EQ(mipprog_stats_clone(env(), m, &worker_), 0);
    mip_search_stats* w = worker_;
    mipprog_stats_merge(m, w, 4);  // puts the worker's bases in step with the master
    // Taken after the aligning merge, so that the later difference is due to the 0.4 alone.
    const double before = m->node_balance;
    w->node_balance += 0.4;
    mipprog_incumbent_found(env(), w, 5, 12.0);
    mipprog_root_pass(env(), w, 9, 2, 1.0);
    // Kind 5 raises the open count without touching the balance; kind 0 would shift the balance
    // and spoil the check of before + 0.1.
    mipprog_node_added(env(), w, &node, 5);
    mipprog_stats_merge(m, w, 4);
    // The balance is an average, so the worker's change enters divided by the thread count, 0.4 /
    // 4 = 0.1. The counters below are sums and take the full change.
    EXPECT_NEAR(m->node_balance, before + 0.1, 1e-15);
    EXPECT_EQ(m->incumbents_found, 1);
    EXPECT_EQ(m->incumbent_updates, 1);
    EXPECT_EQ(m->incumbent_value, 12.0);
    EXPECT_EQ(m->root_passes, 1);
    EXPECT_EQ(m->root_cuts, 2);
    EXPECT_EQ(m->open_nodes, 1);
    EXPECT_EQ(m->first_bound, 1.0);
    // A second merge without new work changes nothing: every delta was counted once.
    mipprog_stats_merge(m, w, 4);
    EXPECT_EQ(m->incumbents_found, 1);
    EXPECT_EQ(m->root_passes, 1);
    EXPECT_EQ(m->open_nodes, 1);
    EXPECT_NEAR(m->node_balance, before + 0.1, 1e-15);
    EXPECT_EQ(mipprog_incumbents_found(env(), nullptr), -1);
    mip_search_stats* none = nullptr;
    // Cloning a null record is a success that yields null, not an error.
    EXPECT_EQ(mipprog_stats_clone(env(), nullptr, &none), 0);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Progress, StallNeedsAnEarlierCheckAndAStillIncumbent) {
    mip_search_stats* s = run();
    int node = 0;
    // Sets the first bound to 0. Against the incumbent 10, a bound of 1.2 has then covered 12
    // percent of the way and 8.0 has covered 80 percent, which separates the last two verdicts.
    mipprog_root_pass(env(), s, 1, 0, 0.0);
    // The window must be set before the additions, since each one uses the decay then in force.
    // With 100, fifty additions bring the balance to 1 - 0.2^2.5, about 0.98, well over the 0.2
    // asserted below.
    mipprog_set_window(env(), s, 100);
    for (int i = 0; i < 50; ++i) mipprog_node_added(env(), s, &node, 0);
    ASSERT_GT(s->node_balance, 0.2);
    mipprog_node_done(env(), s, 100, 50, 50, 1e75, 1.0);
    EXPECT_EQ(mipprog_stalled(env(), s, 0, 1, 1.0, 10.0), 0) << "first call";
    mipprog_node_done(env(), s, 110, 60, 60, 1e75, 1.1);
    EXPECT_EQ(mipprog_stalled(env(), s, 0, 2, 1.1, 10.0), 0) << "a new incumbent";
    mipprog_node_done(env(), s, 120, 70, 70, 1e75, 1.2);
    // The fourth argument is 2 again, as in the previous call, where its step from 1 to 2 marked a
    // new incumbent. Each call thus depends on the one before, and their order matters.
    EXPECT_EQ(mipprog_stalled(env(), s, 0, 2, 1.2, 10.0), 1);
    EXPECT_EQ(s->stalled, 1);
    mipprog_node_done(env(), s, 130, 80, 80, 1e75, 8.0);
    EXPECT_EQ(mipprog_stalled(env(), s, 0, 2, 8.0, 10.0), 0) << "the bound closed most of the gap";
}

TEST_F(Progress, BoundKeeperSlotsCapAndMerge) {
    int status = -1;
    bound_keeper* k = mipprog_bound_create(env(), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(mipprog_best_bound(k), -1e75);
    mipprog_set_bound(k, 5);
    EXPECT_EQ(mipprog_best_bound(k), 5);
    mipprog_set_bound_cap(k, 3);
    // The best bound is the smaller of the stored bound and the cap, min(5, 3) = 3, while the
    // minimum over open work ignores the cap and stays 5.
    EXPECT_EQ(mipprog_best_bound(k), 3);
    EXPECT_EQ(mipprog_bound_min_open(k), 5);
    // The cap has to be lifted first, or the best bound would stay at 3 whatever is stored.
    mipprog_set_bound_cap(k, 1e75);
    mipprog_set_bound(k, 7);
    ASSERT_EQ(mipprog_bound_resize(env(), k, 4), 0);
    EXPECT_EQ(k->slot_count, 4);
    EXPECT_EQ(mipprog_best_bound(k), 7);
    // With slots the best bound is their minimum: one slot at 6 pulls it down from 7.
    mipprog_bound_set_slot(k, 2, 6);
    EXPECT_EQ(mipprog_best_bound(k), 6);
    // Dropping the slots folds their minimum, 6, into the common value, so no bound is lost.
    ASSERT_EQ(mipprog_bound_resize(env(), k, 0), 0);
    EXPECT_EQ(k->slot_count, 0);
    EXPECT_EQ(k->common, 6);
    ASSERT_EQ(mipprog_bound_resize(env(), k, 1), 0);
    EXPECT_EQ(k->slot_count, 0) << "no slots and one thread: nothing changes";
    ASSERT_EQ(mipprog_bound_resize(env(), k, 3), 0);
    ASSERT_EQ(mipprog_bound_resize(env(), k, 1), 0);
    ASSERT_EQ(k->slot_count, 1);
    mipprog_bound_set_slot(k, 0, 2);
    ASSERT_EQ(mipprog_bound_resize(env(), k, 1), 0);
    EXPECT_EQ(k->slot_count, 1);
    EXPECT_EQ(k->slot_values[0], 2) << "one slot and one thread: nothing changes";

    // Master at 10 with slots (12, 8, 9): worker 1's cap is the rest, 9.
    bound_keeper* m = mipprog_bound_create(env(), nullptr);
    // The bound goes in before the resize; the slots are then overwritten by hand to give each a
    // different value. Their minimum, 8, becomes the clone's cap.
    mipprog_set_bound(m, 10);
    ASSERT_EQ(mipprog_bound_resize(env(), m, 3), 0);
    m->slot_values[0] = 12, m->slot_values[1] = 8, m->slot_values[2] = 9;
    bound_keeper* w = mipprog_bound_clone(env(), m, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(mipprog_best_bound(w), -1e75);
    mipprog_set_bound(w, 11);
    EXPECT_EQ(mipprog_best_bound(w), 8) << "capped by the source's best bound";
    // The worker's uncapped 11 goes into its slot 1. Its new cap leaves that slot out, min(12, 9)
    // = 9, so a worker is not held back by its own old value of 8.
    mipprog_bound_merge(m, w, 1);
    EXPECT_EQ(w->cap, 9);
    EXPECT_EQ(m->slot_values[1], 11);
    mipprog_bound_free(env(), &w);
    mipprog_bound_free(env(), &m);
    mipprog_bound_free(env(), &k);
    EXPECT_EQ(k, nullptr);
    // The first free nulled the pointer, and a second one on null must do no harm.
    mipprog_bound_free(env(), &k);
}

TEST_F(Progress, SharedCountersReconcile) {
    shared_counters *a = nullptr, *b = nullptr;
    ASSERT_EQ(mipprog_counters_create(env(), &a), 0);
    mipprog_counters_add(env(), a, 1, 2, 3, 4, 5, 6, 7);
    ASSERT_EQ(mipprog_counters_clone(env(), &b, a), 0);
    mipprog_counters_add(env(), b, 10, 10, 10, 10, 10, 10, 10);
    // The source comes first and the target second: b falls from 11..17 by a's 1..7 to 10 in each
    // place. Without this step, adding b to a would count a's share twice.
    mipprog_counters_subtract(a, b);  // b holds its own work since the clone
    std::int64_t c[7];
    mipprog_counters_read(env(), b, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]);
    for (std::int64_t v : c) EXPECT_EQ(v, 10);
    mipprog_counters_add_from(a, b);
    // Puts b level with the new total of a, 11..17, ready for the next round of subtraction.
    mipprog_counters_copy_values(a, b);
    mipprog_counters_read(env(), b, &c[0], nullptr, nullptr, nullptr, nullptr, nullptr, &c[6]);
    EXPECT_EQ(c[0], 11);
    EXPECT_EQ(c[6], 17);
    mipprog_counters_free(env(), &a);
    mipprog_counters_free(env(), &b);
    EXPECT_EQ(b, nullptr);
}

TEST_F(Progress, ColumnLocksFollowRowSenseAndSign) {
    // Rows: x0 + x1 <= 4 (L); x1 - x2 >= 1 (G); x0 + x2 = 3 (E); -x1 ranged (R).
    const double obj[] = {1, 1, 1, 0};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 4, obj, nullptr, nullptr, nullptr, nullptr), 0);
    const double rhs[] = {4, 1, 3, 0};
    const char sense[] = {'L', 'G', 'E', 'R'};
    const int beg[] = {0, 2, 4, 6}, ind[] = {0, 1, 1, 2, 0, 2, 1};
    const double val[] = {1, 1, 1, -1, 1, 1, -1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 4, 7, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    // Columns and rows added through the public calls may still be pending in the change cache;
    // the flush brings them into the problem data that the locks are counted from.
    ASSERT_EQ(chg_flush(env(), lp()), 0);
    const std::uint64_t before = clk_count(clk_current(env()));
    col_lock_counts* r = nullptr;
    ASSERT_EQ(col_locks_create(env(), &r, lp()), 0);
    // The work charged is 3 * 7 + 4 * 4 = 37 for 7 nonzeros in a problem of 4 rows and 4 columns,
    // scaled by the clock's shift.
    EXPECT_EQ(clk_count(clk_current(env())) - before, (3 * 7 + 4 * 4) << clk_current(env())->shift);
    const struct {
        int down, up;
    } want[] = {{1, 2}, {2, 2}, {1, 2}, {0, 0}};
    // An L row locks a positive coefficient upward, a G row downward, and a negative sign swaps
    // the two; E and R rows lock both ways. So x2 gets an up lock from its -1 in the G row and one
    // of each from the equality: 1 down, 2 up.
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(col_locks_down(r, j), want[j].down) << j;
        EXPECT_EQ(col_locks_up(r, j), want[j].up) << j;
    }
    EXPECT_EQ(col_locks_roundable(r, 0), 0);
    EXPECT_EQ(col_locks_no_down(r, 3), 1);
    EXPECT_EQ(col_locks_no_up(r, 3), 1);
    EXPECT_EQ(col_locks_num_free(r), 1) << "only the empty column";
    col_locks_free(env(), &r);
    EXPECT_EQ(r, nullptr);
}

// A forest of n columns whose queued relations all hold at the point v.
class LinkQueue : public Progress {
protected:
    void make(var_link_forest** f, int n) { ASSERT_EQ(impl_link_forest_create(env(), f, 0, n, n), 0); }
    // Records x_j = a * x_e + b in j's own slot. A second relation for the same j before a merge
    // would overwrite the first yet still raise the count.
    void queue(var_link_forest* q, int j, int e, double a, double b) {
        q->parent[j] = e, q->scale[j] = a, q->offset[j] = b;
        ++q->nlinks;
    }
    // x_k through its chain from the root values r.
    static double eval(const var_link_forest* f, int k, const std::vector<double>& r) {
        double m = 1, s = 0;
        for (; f->parent[k] >= 0; k = f->parent[k]) {
            // The offset must be added before the scale is updated, since it is multiplied by the
            // scales below it only. For x = 2y + 1 and y = 3r + 4 the loop gives s = 1, m = 2,
            // then s = 9, m = 6, which is 6r + 9.
            s += m * f->offset[k];
            m *= f->scale[k];
        }
        return m * r[k] + s;
    }
};

TEST_F(LinkQueue, RandomAffineChainsMatchExplicitEvaluation) {
    constexpr int n = 200;
    std::mt19937 rng(66);
    std::uniform_real_distribution<double> u(-5, 5);
    std::vector<double> v(n), shifted(n);
    for (double& x : v) x = u(rng);
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    var_link_forest *f = nullptr, *q = nullptr;
    make(&f, n);
    make(&q, n);
    struct rel {
        int j, e;
        double a, b;
    };
    std::vector<rel> rels;
    // A random tree: every column after the first relates to an earlier one,
    // so no relation closes a cycle; two rounds of queues.
    for (int round = 0; round < 2; ++round) {
        // Round 0 takes the odd positions and round 1 the even ones from 2, so each column but
        // order[0] is queued once: 100 + 99 = 199 relations, the n - 1 links expected at the end.
        // The second round also has to join trees built by the first.
        for (int i = 1 + round; i < n; i += 2) {
            const int j = order[i];
            const int e = order[std::uniform_int_distribution<int>(0, i - 1)(rng)];
            // Magnitudes from 0.5 to 2 keep each scale far from the tiny values that are not taken
            // as links.
            const double a = (rng() % 2 ? 1 : -1) * std::uniform_real_distribution<double>(0.5, 2)(rng);
            // The offset is chosen so that the relation holds at v, which makes v a known solution
            // of the whole system.
            rels.push_back({j, e, a, v[j] - a * v[e]});
            queue(q, j, e, a, rels.back().b);
        }
        impl_merge_link_queue(env(), f, q);
        EXPECT_EQ(q->nlinks, 0);
        for (int k = 0; k < n; ++k) ASSERT_EQ(q->parent[k], -1);
    }
    EXPECT_EQ(f->nlinks, n - 1);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(eval(f, k, v), v[k], 1e-8 * (1 + std::fabs(v[k])));
    // Any value of the one remaining root satisfies every relation.
    for (double& x : shifted) x = u(rng);
    // Agreement at v alone could hide a wrong scale balanced by a wrong offset; a second root
    // value exposes it. Of shifted, eval reads just the root's entry.
    for (const rel& r : rels)
        EXPECT_NEAR(eval(f, r.j, shifted), r.a * eval(f, r.e, shifted) + r.b, 1e-7) << r.j;
    impl_link_forest_free(env(), &f);
    impl_link_forest_free(env(), &q);
}

TEST_F(LinkQueue, DegenerateAndRepeatedRelationsAddNothing) {
    var_link_forest *f = nullptr, *q = nullptr;
    make(&f, 4);
    make(&q, 4);
    const std::uint64_t c0 = clk_count(clk_current(env()));
    impl_merge_link_queue(env(), f, q);
    EXPECT_EQ(clk_count(clk_current(env())), c0) << "an empty queue charges nothing";
    queue(q, 1, 0, 2, 1);
    queue(q, 3, 2, 1e-11, 0);  // a scale of 1e-11 is no link
    impl_merge_link_queue(env(), f, q);
    EXPECT_EQ(f->nlinks, 1);
    EXPECT_EQ(f->parent[3], -1);
    EXPECT_EQ(f->parent[2], -1);
    // The inverse of x1 = 2 x0 + 1, namely x0 = 0.5 x1 - 0.5. Linking it would close a cycle.
    queue(q, 0, 1, 0.5, -0.5);  // the same relation again: both share a root
    impl_merge_link_queue(env(), f, q);
    EXPECT_EQ(f->nlinks, 1);
    // A column that was its own parent would keep eval's walk to the root from ending.
    for (int k = 0; k < 4; ++k) EXPECT_NE(f->parent[k], k);
    queue(q, 2, 0, 1, 0);
    impl_merge_link_queue(env(), nullptr, q);  // no forest: only dropped
    EXPECT_EQ(q->nlinks, 0);
    EXPECT_EQ(q->parent[2], -1);
    impl_link_forest_free(env(), &f);
    impl_link_forest_free(env(), &q);
}

}  // namespace
}  // namespace zelmo
