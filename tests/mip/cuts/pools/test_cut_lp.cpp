// Pooled cuts and the LP: loading with names and loaded flags, the node QCP
// sub-problem, selection of new cuts, purging inactive rows and separation
// from a pool, driven on small LPs.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mip/cuts/cut_fixture.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/arena.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::cuttest {
namespace {

class CutLpTest : public CutTest {
protected:
    void TearDown() override {
        for (ZLMLPptr& lp : lps_) ZLMfreeprob(handle_, &lp);
        CutTest::TearDown();
    }

    // min -2 x0 - x1 (plus 0 x2, x3) over [0, 3]^4 with the model row
    // x0 + x1 <= 4; optimum x0 = 3, x1 = 1.
    zlmlp* model(bool names) {
        int status = 0;
        ZLMLPptr lp = ZLMcreateprob(handle_, &status, "cuts");
        EXPECT_EQ(status, 0);
        const double obj[] = {-2, -1, 0, 0}, lb[] = {0, 0, 0, 0}, ub[] = {3, 3, 3, 3};
        const char* cn[] = {"x0", "x1", "x2", "x3"};
        EXPECT_EQ(ZLMnewcols(handle_, lp, 4, obj, lb, ub, nullptr, names ? const_cast<char**>(cn) : nullptr), 0);
        const double rhs[] = {4};
        const char sense[] = {'L'};
        const int beg[] = {0}, ind[] = {0, 1};
        const double val[] = {1, 1};
        const char* rn[] = {"r0"};
        EXPECT_EQ(ZLMaddrows(handle_, lp, 0, 1, 2, rhs, sense, beg, ind, val, nullptr,
                             names ? const_cast<char**>(rn) : nullptr),
                  0);
        lps_.push_back(lp);
        return reinterpret_cast<zlmlp*>(lp);
    }

    std::string row_name(zlmlp* lp, int r) {
        char* name = nullptr;
        char store[64];
        int surplus = 0;
        const int st = ZLMgetrowname(handle_, reinterpret_cast<ZLMLPptr>(lp), &name, store, sizeof store, &surplus, r, r);
        if (st != 0) return "?" + std::to_string(st);
        return name;
    }

    int rows(zlmlp* lp) { return ZLMgetnumrows(handle_, reinterpret_cast<ZLMLPptr>(lp)); }

    // Selection arguments without thresholds or limits on movable entries.
    static cut_select_args select_args(const double* x, const double* lb, const double* ub) {
        cut_select_args a{};
        a.x = x;
        a.lb = lb;
        a.ub = ub;
        a.max_movable = 2100000000;
        return a;
    }

    int add(cut_pool_set* set, row r) {
        return cpool_add_cut(env_, set, 0, r.kind, r.status, static_cast<int>(r.ind.size()), r.rhs, 1e75, r.sense,
                             r.ind.data(), r.val.data(), nullptr, nullptr, nullptr);
    }

    // What a purge reads of the search: a model problem of one row whose MIP
    // extension holds the solve state (main set, purged-cut pool) and the
    // thread's controls.
    struct search_records {
        std::unique_ptr<mip_ext> ext = std::make_unique<mip_ext>();
        std::unique_ptr<mip_solve_state> state = std::make_unique<mip_solve_state>();
        std::unique_ptr<search_controls> controls = std::make_unique<search_controls>();
        zlmlp* problem = nullptr;
        search_records() = default;
        search_records(const search_records&) = delete;
        search_records& operator=(const search_records&) = delete;
    };
    void attach(search_records& s, cut_pool_set* set, cut_pool* purged, int count_lp_rows) {
        s.problem = model(false);
        ASSERT_EQ(chg_flush(env_, s.problem), 0);
        s.state->cut_set_shared = set;
        s.state->purged_cuts = purged;
        s.state->root_rows = -1;
        s.ext->solve_state = s.state.get();
        s.ext->controls = s.controls.get();
        s.controls->purge_counts_lp_rows = count_lp_rows;
        s.problem->mip = s.ext.get();
    }
    // The records own nothing the test does not free itself.
    void detach(search_records& s) {
        node_lp_content_free(env_, s.controls.get());
        s.problem->mip = nullptr;
        s.state->cut_set_shared = nullptr;
        s.state->purged_cuts = nullptr;
    }
    // A main set and a purged-cut pool, with the search records over them.
    void start_purge(search_records& s, cut_pool_set** set, cut_pool** purged, int count_lp_rows) {
        ASSERT_EQ(cpool_set_create(env_, 1, 1, set), 0);
        ASSERT_EQ(cpool_create(env_, 50, 500, 1, 1, nullptr, purged), 0);
        attach(s, *set, *purged, count_lp_rows);
    }
    void end_purge(search_records& s, cut_pool_set** set, cut_pool** purged) {
        detach(s);
        cpool_free(env_, purged);
        cpool_set_free(env_, set);
    }

    std::vector<ZLMLPptr> lps_;
};

// ---------------------------------------------------------------- loading

TEST_F(CutLpTest, LoadedRowsAreNamedAfterSharedPositions) {
    zlmlp* lp = model(true);
    cut_pool_set* set = nullptr;
    ASSERT_EQ(cpool_set_create(env_, 1, 1, &set), 0);
    for (int i = 0; i < 17; ++i) ASSERT_EQ(add(set, {{0, 1}, {1, 2.0 + i}, 10.0 + i, 'L', kCutMir}), 0);
    ASSERT_EQ(add(set, {{0, 1}, {1, 1}, 5, 'L', kCutCover}), 0);
    int seen = 0;
    ASSERT_EQ(cpool_exchange(env_, set, 0, &seen, nullptr), 0);
    ASSERT_EQ(seen, 18);
    ASSERT_EQ(cpool_load_and_reset(env_, lp, set, 0), 0);
    EXPECT_EQ(rows(lp), 19);
    EXPECT_EQ(row_name(lp, 1), "m0");
    EXPECT_EQ(row_name(lp, 18), "v17");
    // An LP row is found again in the shared pool.
    wbuf_cache* work = nullptr;
    ASSERT_EQ(wbuf_create(env_, &work, 0, 4, 4), 0);
    int pos = -5;
    ASSERT_EQ(cpool_find_lp_row(env_, lp, work, 18, set, &pos), 0);
    EXPECT_EQ(pos, 17);
    ASSERT_EQ(cpool_find_lp_row(env_, lp, work, 0, set, &pos), 0);
    EXPECT_EQ(pos, -1);  // the model row is no cut
    wbuf_free(env_, &work);
    EXPECT_EQ(set->imported_pools[0]->count, 0);
    EXPECT_EQ(set->thread_lists[0]->count, 0);
    cpool_set_free(env_, &set);
}

TEST_F(CutLpTest, LoadRangeWithLoadedFlags) {
    zlmlp* lp = model(true);
    cut_pool_set* set = nullptr;
    ASSERT_EQ(cpool_set_create(env_, 1, 1, &set), 0);
    cut_pool* pool = cpool_thread_pool(set, 0);
    ASSERT_EQ(cpool_attach_loaded_flags(env_, pool), 0);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(add(set, {{i}, {1}, 1, 'L', kCutFlowCover}), 0);
    ASSERT_EQ(cpool_load_range(env_, lp, set, 0, 4), 0);
    EXPECT_EQ(rows(lp), 1);
    pool->loaded[0] = pool->loaded[2] = 1;
    ASSERT_EQ(cpool_load_range(env_, lp, set, 0, 0), 0);
    ASSERT_EQ(rows(lp), 3);
    EXPECT_EQ(row_name(lp, 1), "f2");  // base 1 + position 1
    EXPECT_EQ(row_name(lp, 2), "f4");
    // Every cut loaded once: a repeated load appends nothing.
    ASSERT_EQ(cpool_load_range(env_, lp, set, 0, 0), 0);
    EXPECT_EQ(rows(lp), 3);
    // A tightened rhs clears the flag and the row is appended once more.
    ASSERT_EQ(add(set, {{1}, {2}, 1, 'L', kCutFlowCover}), 0);
    ASSERT_EQ(cpool_load_range(env_, lp, set, 0, 0), 0);
    EXPECT_EQ(rows(lp), 4);
    cpool_drop_loaded_flags(env_, pool);
    cpool_set_free(env_, &set);
}

// User cuts and lazy constraints reach the node QCP sub-problem; other cuts
// only the LP. The sub-problem is the node problem of a problem with a
// quadratic constraint.
TEST_F(CutLpTest, LazyRowsReachNodeQcp) {
    zlmlp* lp = model(false);
    int status = 0;
    ZLMLPptr q = ZLMcreateprob(handle_, &status, "qc");
    ASSERT_EQ(status, 0);
    lps_.push_back(q);
    const double obj[] = {1, 1, 0, 0}, lb[] = {0, 0, 0, 0}, ub[] = {3, 3, 3, 3};
    ASSERT_EQ(ZLMnewcols(handle_, q, 4, obj, lb, ub, nullptr, nullptr), 0);
    const int qr[] = {0}, qc[] = {0};
    const double qv[] = {1};
    zlmlp* qraw = reinterpret_cast<zlmlp*>(q);
    ASSERT_EQ(qcp_add_qconstr(env_, qraw, 0, 1, 'L', nullptr, 4, nullptr, qr, qc, qv, "q"), 0);
    ASSERT_EQ(mip_node_lp_create(env_, qraw), 0);
    ASSERT_NE(qraw->copy2, nullptr);
    ASSERT_TRUE(lp_has_qconstr_type(qraw->copy2));
    lp->nodeqcp = qraw->copy2;  // the search LP takes the node problem as its sub-problem
    qraw->copy2 = nullptr;
    zlmlp* sub = lp->nodeqcp;
    const int sub_rows = lp_num_rows(env_, sub);
    cut_pool_set* set = nullptr;
    ASSERT_EQ(cpool_set_create(env_, 1, 1, &set), 0);
    ASSERT_EQ(add(set, {{0}, {1}, 2, 'L', kCutLazy}), 0);
    ASSERT_EQ(add(set, {{1}, {1}, 2, 'L', kCutCover}), 0);
    ASSERT_EQ(add(set, {{2}, {1}, 2, 'L', kCutUser}), 0);
    ASSERT_EQ(cpool_load_range(env_, lp, set, 0, 0), 0);
    EXPECT_EQ(rows(lp), 4);
    EXPECT_EQ(lp_num_rows(env_, sub), sub_rows + 2);
    cpool_set_free(env_, &set);
}

// ---------------------------------------------------------------- selection

struct select_case {
    const char* what;
    std::vector<row> cuts;
    std::vector<double> x;
    double sigma, pi;
    int C, L;
    int sign_mode;
    std::vector<int> kept;  // first column of each kept cut, in pool order
    int discarded;          // cuts that reached the discard pool
    int movable_limit = 2100000000;
};

TEST_F(CutLpTest, Selection) {
    const select_case cases[] = {
        {"satisfied cut discarded", {{{0}, {1}, 5}, {{1}, {1}, 0.5}}, {1, 1, 0, 0}, 0.001, 0, 10, 10, 1, {1}, 1},
        {"parallel in sign mode", {{{0, 1}, {1, 1}, 1}, {{0, 1}, {2, 1}, 1.5}}, {1, 1, 0, 0}, 0, 0.1, 10, 10, 1,
         {0}, 1},
        {"parallel in cosine mode below threshold", {{{0, 1}, {1, 1}, 1}, {{0, 1}, {2, 1}, 1.5}}, {1, 1, 0, 0}, 0,
         0.01, 10, 10, 0, {0, 0}, 0},
        {"disjoint columns both chosen", {{{0}, {1}, 0}, {{1}, {1}, 0}}, {1, 1, 0, 0}, 0, 0.5, 10, 10, 1, {0, 1}, 0},
        {"count limit keeps the best", {{{0}, {1}, 0.5}, {{1}, {1}, 0}, {{2}, {1}, 0.8}}, {1, 1, 1, 0}, 0, 0, 2, 2,
         1, {0, 1}, 1},
        // The user cuts are chosen first, never compared with each other, and
        // the violated cut parallel to them goes.
        {"user cuts stay", {{{0, 1}, {1, 1}, 1}, {{0, 1}, {1, 1}, 9, 'L', kCutUser}, {{0, 1}, {1, 1}, 8, 'L', kCutUser}},
         {1, 1, 0, 0}, 0.001, 0.1, 1, 1, 1, {0, 0}, 1},
        {"too many movable entries", {{{0, 1}, {1, 1}, 1}, {{2}, {1}, 0}}, {1, 1, 1, 0}, 0, 0, 10, 10, 1, {2}, 1, 1},
    };
    const double lb[] = {0, 0, 0, 0}, ub[] = {3, 3, 3, 3};
    for (const select_case& c : cases) {
        SCOPED_TRACE(c.what);
        cut_pool *pool = nullptr, *discard = nullptr;
        ASSERT_EQ(cpool_create(env_, 4, 20, -2, 0, nullptr, &pool), 0);
        ASSERT_EQ(cpool_create(env_, 4, 20, -2, 0, nullptr, &discard), 0);
        for (row r : c.cuts) ASSERT_EQ(insert(pool, r), 0);
        cut_select_args a = select_args(c.x.data(), lb, ub);
        a.sigma = c.sigma;
        a.pi = c.pi;
        a.discard = discard;
        a.ncols = 4;
        a.max_cuts = c.C;
        a.first_pass = c.L;
        a.max_nnz = 1000;
        a.sign_mode = c.sign_mode;
        a.max_movable = c.movable_limit;
        ASSERT_EQ(cpool_select_cuts(env_, pool, &a), 0);
        ASSERT_EQ(pool->count, static_cast<int>(c.kept.size()));
        for (std::size_t k = 0; k < c.kept.size(); ++k) EXPECT_EQ(pool->items[k]->ind[0], c.kept[k]);
        EXPECT_EQ(discard->count, c.discarded);
        EXPECT_EQ(pool->deleted, 0);
        cpool_free(env_, &discard);
        cpool_free(env_, &pool);
    }
}

TEST_F(CutLpTest, SelectionWithoutLimitsLeavesPoolAlone) {
    cut_pool* pool = nullptr;
    ASSERT_EQ(cpool_create(env_, 4, 20, 1, 0, nullptr, &pool), 0);
    ASSERT_EQ(insert(pool, {{0}, {1}, 5}), 0);
    ASSERT_EQ(insert(pool, {{1}, {1}, -5}), 0);
    hash_table* index = pool->index;
    cut_record* first = pool->items[0];
    const double x[] = {0, 0, 0, 0}, lb[] = {0, 0, 0, 0}, ub[] = {3, 3, 3, 3};
    cut_select_args a = select_args(x, lb, ub);
    a.ncols = 4;
    a.max_cuts = 2;
    a.first_pass = 2;
    a.max_nnz = 2;
    ASSERT_EQ(cpool_select_cuts(env_, pool, &a), 0);
    EXPECT_EQ(pool->index, index);
    EXPECT_EQ(pool->items[0], first);
    EXPECT_EQ(pool->count, 2);
    cpool_free(env_, &pool);
}

// Beyond 10,000 candidates the lowest priorities go before the greedy
// passes.
TEST_F(CutLpTest, SelectionCapsCandidates) {
    constexpr int kCuts = 12000;
    cut_pool *pool = nullptr, *discard = nullptr;
    ASSERT_EQ(cpool_create(env_, kCuts, kCuts, -2, 0, nullptr, &pool), 0);
    ASSERT_EQ(cpool_create(env_, 1, 1, -2, 0, nullptr, &discard), 0);
    std::vector<double> x(kCuts, 1.0), lb(kCuts, 0.0), ub(kCuts, 2.0);
    // Cut j: x_j <= 1 - v_j with distinct violations v_j.
    for (int j = 0; j < kCuts; ++j)
        ASSERT_EQ(insert(pool, {{j}, {1}, 1.0 - 1e-4 * ((j * 7919) % kCuts + 1)}), 0);
    cut_select_args a = select_args(x.data(), lb.data(), ub.data());
    a.pi = 0.01;
    a.discard = discard;
    a.ncols = kCuts;
    a.max_cuts = kCuts;
    a.first_pass = kCuts;
    a.max_nnz = 1 << 30;
    a.sign_mode = 1;
    ASSERT_EQ(cpool_select_cuts(env_, pool, &a), 0);
    EXPECT_EQ(pool->count, 10000);
    ASSERT_EQ(discard->count, 2000);
    double worst_kept = 1e9, best_dropped = -1e9;
    for (int p = 0; p < pool->count; ++p) worst_kept = std::fmin(worst_kept, 1.0 - pool->items[p]->rhs);
    for (int p = 0; p < discard->count; ++p) best_dropped = std::fmax(best_dropped, 1.0 - discard->items[p]->rhs);
    EXPECT_LT(best_dropped, worst_kept);
    cpool_free(env_, &discard);
    cpool_free(env_, &pool);
}

// ---------------------------------------------------------------- purging and separation

TEST_F(CutLpTest, PurgeLoadAndSeparateCycle) {
    zlmlp* lp = model(false);
    cut_pool_set* set = nullptr;
    cut_pool* purged = nullptr;
    search_records search;
    ASSERT_NO_FATAL_FAILURE(start_purge(search, &set, &purged, 1));
    int& seen = search.controls->cut_exchange_seen;
    // Nothing loaded: nothing deleted, seen follows the list.
    ASSERT_EQ(cpool_purge_root_rows(env_, search.problem, lp, nullptr, 0), 0);
    EXPECT_EQ(rows(lp), 1);
    ASSERT_EQ(add(set, {{0, 1}, {1, 1}, 10, 'L', kCutMir}), 0);            // slack 6
    ASSERT_EQ(add(set, {{1}, {1}, 0.5, 'L', kCutCover}), 0);               // binding
    ASSERT_EQ(add(set, {{0}, {1}, 8, 'L', kCutImpliedBound}), 0);          // slack 5
    ASSERT_EQ(add(set, {{2}, {1}, 5, 'L', kCutUser}), 0);                  // slack 5, kept
    ASSERT_EQ(add(set, {{2, 3}, {1, 1}, 5, 'L', kCutRlt}), 0);             // slack 5
    ASSERT_EQ(cpool_exchange(env_, set, 0, &seen, nullptr), 0);
    ASSERT_EQ(cpool_load_and_reset(env_, lp, set, 0), 0);
    cpool_set_count_kind(set, kCutCounterLpRows, rows(lp) - 1);
    ASSERT_EQ(rows(lp), 6);
    ZLMLPptr h = reinterpret_cast<ZLMLPptr>(lp);
    ASSERT_EQ(ZLMlpopt(handle_, h), 0);
    ASSERT_EQ(cpool_purge_root_rows(env_, search.problem, lp, nullptr, 0), 0);
    ASSERT_EQ(rows(lp), 3);
    // The purge solved the LP again: its solution is that of the rows left.
    ASSERT_TRUE(lp_has_solution_record(lp));
    EXPECT_NE(lp->solution->current, 0);
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(handle_, h, &z), 0);
    EXPECT_NEAR(z, -6.5, 1e-9);
    ASSERT_EQ(set->shared_list->count, 2);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(set->shared_pool->items[set->shared_list->entries[0]]->kind, kCutCover);
    EXPECT_EQ(set->shared_pool->items[set->shared_list->entries[1]]->kind, kCutUser);
    EXPECT_EQ(set->counters[kCutMir], 0);
    EXPECT_EQ(set->counters[kCutImpliedBound], 0);
    EXPECT_EQ(set->counters[kCutRlt], 0);
    EXPECT_EQ(set->counters[kCutCover], 1);
    EXPECT_EQ(set->counters[kCutCounterLpRows], 2);
    ASSERT_EQ(purged->count, 1);  // implied bound and RLT cuts are not kept
    EXPECT_EQ(purged->items[0]->kind, kCutMir);

    // Pool separation brings the purged cut back when a point violates it;
    // the exchange republishes it at the list's end and the load appends it.
    const double x[] = {6, 6, 0, 0};
    EXPECT_EQ(cpool_all_satisfied(env_, purged, x, 1e-6), 0);
    int count = -1, found = -1;
    std::int64_t nnz = -1;
    ASSERT_EQ(cpool_separate(env_, purged, x, 10, 100, cpool_thread_pool(set, 0), 0.1, &count, &nnz, &found), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(nnz, 2);
    EXPECT_EQ(found, 1);
    ASSERT_EQ(cpool_exchange(env_, set, 0, &seen, nullptr), 0);
    ASSERT_EQ(cpool_load_and_reset(env_, lp, set, 0), 0);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(rows(lp), 4);
    EXPECT_EQ(set->shared_pool->items[set->shared_list->entries[2]]->kind, kCutMir);

    // A basis-driven purge after a solve: the binding cover and the user cut
    // stay, the returned cut leaves again.
    ASSERT_EQ(ZLMlpopt(handle_, h), 0);
    ASSERT_EQ(cpool_purge_root_rows(env_, search.problem, lp, nullptr, 1), 0);
    EXPECT_EQ(rows(lp), 3);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(set->shared_list->count, 2);
    end_purge(search, &set, &purged);
}

// An LP with neither a basis nor a point (a barrier-solved node LP whose
// point went with the last round's changes) gives the purge nothing to
// judge a row by: the rows stay and the purge succeeds. It asked the LP
// for slacks it did not have, and a MIQP solved with the barrier at the
// root and the nodes (its integers' optimum 5.407839779 known) failed
// with "no solution exists" after its root was cut off.
TEST_F(CutLpTest, PurgeWithoutBasisOrPointKeepsTheRows) {
    zlmlp* lp = model(false);
    cut_pool_set* set = nullptr;
    cut_pool* purged = nullptr;
    search_records search;
    ASSERT_NO_FATAL_FAILURE(start_purge(search, &set, &purged, 1));
    int& seen = search.controls->cut_exchange_seen;
    ASSERT_EQ(add(set, {{0, 1}, {1, 1}, 10, 'L', kCutMir}), 0);
    ASSERT_EQ(cpool_exchange(env_, set, 0, &seen, nullptr), 0);
    ASSERT_EQ(cpool_load_and_reset(env_, lp, set, 0), 0);
    ASSERT_EQ(rows(lp), 2);
    ASSERT_FALSE(lp_has_basis(lp));
    ASSERT_FALSE(lp_has_any_solution(lp));
    for (int use_basis : {0, 1}) {
        SCOPED_TRACE(use_basis);
        EXPECT_EQ(cpool_purge_root_rows(env_, search.problem, lp, nullptr, use_basis), 0);
        EXPECT_EQ(rows(lp), 2);
    }
    end_purge(search, &set, &purged);
}

TEST(CutPurgeSearch, BarrierAtRootAndNodesOfAMiqpEndsOptimal) {
    constexpr const char* kModel = R"(Maximize
 obj: 1.5 x1 - 0.75 x2 + 1.5 x3 + 2.125 x4 + 0.625 x5 - 1.25 x6
      + [ - 1.015625 x4 ^2 - 0.84375 x4 * x5 + 0.75 x4 * x6 - 2.390625 x5 ^2
      + 2.25 x5 * x6 - 4.0625 x6 ^2 ] / 2
Subject To
 c1: 1.875 x1 + 1.75 x3 + 0.375 x4 - 1.375 x5 - 2.25 x6 - x7
      = 8.654930231736852
 c2: - 3 x1 + 0.875 x2 - x3 + 0.5 x4 >= -6.147541149030432
 c3: - 0.75 x1 - 1.5 x2 + 1.75 x3 <= 3.692833654483845
Bounds
 0 <= x1 <= 2
 1 <= x2 <= 3
 1 <= x3 <= 4
 -Inf <= x4 <= -0.375
      x5 Free
-2.5 <= x6 <= 0
 0 <= x7 <= 0.7173207375767773
Generals
 x1 x2 x3
End
)";
    const std::string path = "/tmp/zelmo_cut_purge_miqp_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kModel, f);
    std::fclose(f);
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "miqp");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_STARTALG, 4);
    ZLMsetintparam(env, ZLM_PARAM_SUBALG, 4);
    EXPECT_EQ(ZLMmipopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
    double z = 0;
    EXPECT_EQ(ZLMgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, 5.407839779, 1e-6);
    std::vector<double> x(7);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 6), 0);
    // The point on the rows and the integers, read from the model as written.
    EXPECT_NEAR(1.875 * x[0] + 1.75 * x[2] + 0.375 * x[3] - 1.375 * x[4] - 2.25 * x[5] - x[6], 8.654930231736852, 1e-6);
    EXPECT_GE(-3 * x[0] + 0.875 * x[1] - x[2] + 0.5 * x[3], -6.147541149030432 - 1e-6);
    EXPECT_LE(-0.75 * x[0] - 1.5 * x[1] + 1.75 * x[2], 3.692833654483845 + 1e-6);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(x[j], std::round(x[j]), 1e-6);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

TEST_F(CutLpTest, NodePurgeOfThreadRows) {
    zlmlp* lp = model(false);
    cut_pool_set* set = nullptr;
    cut_pool* purged = nullptr;
    search_records search;
    ASSERT_NO_FATAL_FAILURE(start_purge(search, &set, &purged, 0));
    ASSERT_EQ(add(set, {{0, 1}, {1, 1}, 10, 'L', kCutMir}), 0);
    ASSERT_EQ(add(set, {{1}, {1}, 0.5, 'L', kCutCover}), 0);
    ASSERT_EQ(add(set, {{0}, {1}, 8, 'L', kCutImpliedBound}), 0);
    ASSERT_EQ(cpool_load_range(env_, lp, set, 0, 0), 0);
    ASSERT_EQ(ZLMlpopt(handle_, reinterpret_cast<ZLMLPptr>(lp)), 0);
    ASSERT_EQ(cpool_purge_node_rows(env_, search.state.get(), search.problem, lp, search.controls.get(), 1, 1, 1, 0),
              0);
    EXPECT_EQ(rows(lp), 2);
    cut_pool* mine = cpool_thread_pool(set, 0);
    ASSERT_EQ(mine->count, 1);
    EXPECT_EQ(mine->items[0]->kind, kCutCover);
    EXPECT_EQ(purged->count, 2);  // the node purge spares no kind
    int dup = -1, pos = -1;
    ASSERT_EQ(insert(mine, {{1}, {1}, 1}, &dup, &pos), 0);
    EXPECT_EQ(dup, 1);  // the rebuilt index finds the kept cut
    EXPECT_EQ(pos, 0);
    end_purge(search, &set, &purged);
}

// A node LP holds, after the model row, the node's own rows (a cut
// reference, a local row, an implication row) and then the shared list's
// rows. The purge drops the inactive ones; the node's references follow
// their rows or leave with them, and only the shared-list rows touch the
// shared list and the purged-cut pool.
TEST_F(CutLpTest, NodePurgeRenumbersTheNodeRows) {
    zlmlp* lp = model(false);
    cut_pool_set* set = nullptr;
    cut_pool* purged = nullptr;
    search_records search;
    ASSERT_NO_FATAL_FAILURE(start_purge(search, &set, &purged, 0));
    search_controls* c = search.controls.get();
    ASSERT_EQ(add(set, {{0}, {1}, 2.5, 'L', kCutCover}), 0);          // list entry 0, binding
    ASSERT_EQ(add(set, {{0, 1}, {1, 1}, 10, 'L', kCutMir}), 0);       // list entry 1, slack 7
    ASSERT_EQ(cpool_exchange(env_, set, 0, &c->cut_exchange_seen, nullptr), 0);
    ASSERT_EQ(set->shared_list->count, 2);
    // Rows 1 to 5: reference (x2 <= 5, slack), local (x1 <= 0.5, binding),
    // implication (x3 <= 7, slack), list entry 0, list entry 1.
    const double rhs[] = {5, 0.5, 7, 2.5, 10};
    const char sense[] = {'L', 'L', 'L', 'L', 'L'};
    const int beg[] = {0, 1, 2, 3, 4}, ind[] = {2, 1, 3, 0, 0, 1};
    const double val[] = {1, 1, 1, 1, 1, 1};
    ZLMLPptr h = reinterpret_cast<ZLMLPptr>(lp);
    ASSERT_EQ(ZLMaddrows(handle_, h, 0, 5, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(node_cutref_create(env_, 1, set, &c->lp_cuts), 0);
    ASSERT_EQ(node_cutref_append(env_, c->lp_cuts, 1, 1), 0);
    c->lp_local_rows = mem_env_alloc_array<std::int32_t>(env_, 1);
    ASSERT_NE(c->lp_local_rows, nullptr);
    c->lp_local_rows[0] = 2;
    c->lp_local_count = c->lp_local_capacity = 1;
    ASSERT_EQ(node_aux_create(env_, &c->lp_implrows), 0);
    ASSERT_EQ(node_aux_append(env_, c->lp_implrows, 42, 1.0, 3), 0);
    ASSERT_EQ(ZLMlpopt(handle_, h), 0);
    ASSERT_EQ(cpool_purge_node_rows(env_, search.state.get(), search.problem, lp, c, 1, 1, 0, 0), 0);
    EXPECT_EQ(rows(lp), 3);
    EXPECT_EQ(node_cutref_count(c->lp_cuts), 0) << "the reference left with its row";
    ASSERT_EQ(c->lp_local_count, 1);
    EXPECT_EQ(c->lp_local_rows[0], 1);
    EXPECT_EQ(node_aux_count(c->lp_implrows), 0);
    ASSERT_EQ(set->shared_list->count, 1);
    EXPECT_EQ(set->shared_pool->items[set->shared_list->entries[0]]->kind, kCutCover);
    EXPECT_EQ(c->cut_exchange_seen, 1);
    ASSERT_EQ(purged->count, 1);
    EXPECT_EQ(purged->items[0]->kind, kCutMir);
    // The rows left are the model row, the local row and list entry 0.
    double r[3];
    ASSERT_EQ(ZLMgetrhs(handle_, h, r, 0, 2), 0);
    EXPECT_EQ(r[0], 4);
    EXPECT_EQ(r[1], 0.5);
    EXPECT_EQ(r[2], 2.5);
    end_purge(search, &set, &purged);
}

// The same work charges the same ticks and gives the same pools: random
// cuts added, selected, exchanged, loaded, purged and separated twice.
TEST_F(CutLpTest, RunsRepeatExactly) {
    auto run = [this](std::vector<int>* listed) {
        zlmlp* lp = model(false);
        detclock* t = clk_current(env_);
        const std::uint64_t start = clk_count(t);
        cut_pool_set* set = nullptr;
        cut_pool* purged = nullptr;
        EXPECT_EQ(cpool_set_create(env_, 1, 1, &set), 0);
        EXPECT_EQ(cpool_create(env_, 50, 500, 1, 1, nullptr, &purged), 0);
        std::mt19937 rng(5);
        for (int i = 0; i < 200; ++i) {
            const int a = static_cast<int>(rng() % 4), b = (a + 1) % 4;
            add(set, {{a, b}, {1.0 + rng() % 5, 1.0 + rng() % 3}, static_cast<double>(rng() % 9), 'L',
                      static_cast<int>(rng() % kCutKindCount)});
        }
        const double x[] = {2.5, 0.5, 1, 3}, lb[] = {0, 0, 0, 0}, ub[] = {3, 3, 3, 3};
        cut_select_args a = select_args(x, lb, ub);
        a.sigma = 0.001;
        a.pi = 0.1;
        a.discard = purged;
        a.ncols = 4;
        a.max_cuts = 6;
        a.first_pass = 4;
        a.max_nnz = 100;
        EXPECT_EQ(cpool_select_thread_cuts(env_, set, 0, &a), 0);
        int seen = 0;
        EXPECT_EQ(cpool_exchange(env_, set, 0, &seen, nullptr), 0);
        EXPECT_EQ(cpool_load_and_reset(env_, lp, set, 0), 0);
        EXPECT_EQ(ZLMlpopt(handle_, lps_.back()), 0);
        search_records search;
        attach(search, set, purged, 0);
        EXPECT_EQ(cpool_purge_root_rows(env_, search.problem, lp, nullptr, 0), 0);
        detach(search);
        EXPECT_EQ(cpool_separate(env_, purged, x, 10, 100, cpool_thread_pool(set, 0), 0.1, nullptr, nullptr, nullptr),
                  0);
        listed->assign(set->shared_list->entries, set->shared_list->entries + set->shared_list->count);
        listed->push_back(cpool_live_count(cpool_thread_pool(set, 0)));
        listed->push_back(purged->count);
        cpool_free(env_, &purged);
        cpool_set_free(env_, &set);
        const std::uint64_t used = clk_count(t) - start;
        // Solves charge for the other problems alive: each run leaves none.
        for (ZLMLPptr& p : lps_) ZLMfreeprob(handle_, &p);
        lps_.clear();
        return used;
    };
    std::vector<int> first, second;
    const std::uint64_t t1 = run(&first);
    const std::uint64_t t2 = run(&second);
    EXPECT_GT(t1, 0u);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(first, second);
    EXPECT_GT(first.size(), 2u);
}

struct sep_case {
    const char* what;
    int max_cuts;
    double threshold;
    bool with_target;
    int count;
    int found;
};

TEST_F(CutLpTest, PoolSeparation) {
    // At x: cut 0 violated by exactly 0.5, cut 1 an 'E' row at -0.5, cut 2
    // satisfied, cut 3 violated by 2 and already in the target.
    const double x[] = {1.5, 0.5, 0, 4};
    const sep_case cases[] = {
        {"no budget", 0, 0.1, true, 0, 0},
        {"strict threshold", 10, 0.5, true, 0, 1},
        {"equality and plain", 10, 0.1, true, 2, 1},
        {"every cut", 10, -1e75, true, 3, 1},
        {"budget of one", 1, -1e75, true, 1, 1},
        {"without target", 10, 0.1, false, 0, 1},
    };
    for (const sep_case& c : cases) {
        SCOPED_TRACE(c.what);
        cut_pool *pool = nullptr, *target = nullptr;
        ASSERT_EQ(cpool_create(env_, 4, 20, -2, 0, nullptr, &pool), 0);
        ASSERT_EQ(cpool_create(env_, 4, 20, 0, 0, nullptr, &target), 0);
        ASSERT_EQ(insert(pool, {{0}, {1}, 1}), 0);
        ASSERT_EQ(insert(pool, {{1}, {1}, 1, 'E'}), 0);
        ASSERT_EQ(insert(pool, {{2}, {1}, 1}), 0);
        ASSERT_EQ(insert(pool, {{3}, {1}, 2}), 0);
        ASSERT_EQ(insert(target, {{3}, {1}, 2}), 0);
        int count = -1, found = -1;
        std::int64_t nnz = -1;
        ASSERT_EQ(cpool_separate(env_, pool, x, c.max_cuts, 100, c.with_target ? target : nullptr, c.threshold,
                                 &count, &nnz, &found),
                  0);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(nnz, c.count);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(target->count, 1 + (c.with_target ? c.count : 0));
        cpool_free(env_, &target);
        cpool_free(env_, &pool);
    }
}

struct node_sep_case {
    const char* what;
    double min_violation, min_efficacy, rel_efficacy;
    std::int64_t cut_limit, nonzero_limit, scan_limit;
    bool with_incumbent;
    int columns;
    std::vector<int> taken;  // shared positions in the new-cut pool, in order
};

TEST_F(CutLpTest, NodeSeparationFromTheSharedPool) {
    // At x the shared cuts' violations are 2, 0.5, 1 (over two columns of
    // norm sqrt 2: efficacy 0.71), 0 and 3 (over column 3, which only a
    // four-column LP has); the incumbent violates cut 0.
    const double x[] = {3, 1.5, 1, 4};
    const double incumbent[] = {3, 0, 0, 0};
    const node_sep_case cases[] = {
        {"by efficacy", 0.001, 0.001, 0.0, 10, 100, 1000, false, 4, {4, 0, 2, 1}},
        {"violation floor", 0.6, 0.001, 0.0, 10, 100, 1000, false, 4, {4, 0, 2}},
        {"efficacy floor", 0.001, 0.8, 0.0, 10, 100, 1000, false, 4, {4, 0}},
        {"relative to the best", 0.001, 0.001, 0.5, 10, 100, 1000, false, 4, {4, 0}},
        {"cut limit", 0.001, 0.001, 0.0, 2, 100, 1000, false, 4, {4, 0}},
        {"nonzero limit", 0.001, 0.001, 0.0, 10, 2, 1000, false, 4, {4, 0}},
        {"scan limit", 0.001, 0.001, 0.0, 10, 100, 2, false, 4, {0, 1}},
        {"incumbent kept", 0.001, 0.001, 0.0, 10, 100, 1000, true, 4, {4, 2, 1}},
        {"columns beyond the LP", 0.001, 0.001, 0.0, 10, 100, 1000, false, 3, {0, 2, 1}},
    };
    for (const node_sep_case& c : cases) {
        SCOPED_TRACE(c.what);
        cut_pool_set* set = nullptr;
        ASSERT_EQ(cpool_set_create(env_, 1, 1, &set), 0);
        for (const row& r : {row{{0}, {1}, 1}, row{{1}, {1}, 1}, row{{1, 2}, {1, 1}, 1.5}, row{{0, 1}, {1, 1}, 8},
                             row{{3}, {1}, 1}})
            ASSERT_EQ(insert(set->shared_pool, r), 0);
        ASSERT_EQ(cpool_separate_node(env_, set, 0, x, c.with_incumbent ? incumbent : nullptr, nullptr,
                                      c.min_violation, c.min_efficacy, -1e75, c.rel_efficacy, nullptr, nullptr,
                                      nullptr, c.columns, 0, 100, c.cut_limit, c.scan_limit, c.nonzero_limit, 1),
                  0);
        const cut_pool* got = cpool_thread_pool(set, 0);
        ASSERT_EQ(got->count, static_cast<int>(c.taken.size()));
        for (std::size_t k = 0; k < c.taken.size(); ++k)
            EXPECT_EQ(got->items[k], set->shared_pool->items[c.taken[k]]) << k;
        cpool_set_free(env_, &set);
    }
}

TEST_F(CutLpTest, NodePoolSeparationBringsBackWhatThePurgedPoolDropped) {
    zlmlp* lp = model(false);
    cut_pool_set* set = nullptr;
    cut_pool* purged = nullptr;
    search_records search;
    ASSERT_NO_FATAL_FAILURE(start_purge(search, &set, &purged, 1));
    int& seen = search.controls->cut_exchange_seen;
    ASSERT_EQ(add(set, {{1}, {1}, 0.5, 'L', kCutCover}), 0);        // binding
    ASSERT_EQ(add(set, {{0}, {1}, 8, 'L', kCutImpliedBound}), 0);   // slack 5
    ASSERT_EQ(cpool_exchange(env_, set, 0, &seen, nullptr), 0);
    ASSERT_EQ(cpool_load_and_reset(env_, lp, set, 0), 0);
    ZLMLPptr h = reinterpret_cast<ZLMLPptr>(lp);
    ASSERT_EQ(ZLMlpopt(handle_, h), 0);
    ASSERT_EQ(cpool_purge_root_rows(env_, search.problem, lp, nullptr, 0), 0);
    ASSERT_EQ(rows(lp), 2);
    EXPECT_EQ(purged->count, 0);  // implied bound rows are not kept for the nodes
    // A point beyond the implied bound: the purged-cut pool has nothing for
    // it, the shared pool still holds the row.
    const double x[] = {9, 0, 0, 0};
    int count = -1, found = -1;
    std::int64_t nnz = -1;
    ASSERT_EQ(cpool_separate(env_, purged, x, 10, 100, cpool_thread_pool(set, 0), 0.1, &count, &nnz, &found), 0);
    EXPECT_EQ(found, 0);
    search.state->root_rows = 1;
    search.state->root_nonzeros = 2;
    ASSERT_EQ(bc_pool_separate(env_, search.problem, search.state.get(), lp, x), 0);
    ASSERT_EQ(cpool_live_count(cpool_thread_pool(set, 0)), 1);
    ASSERT_EQ(cpool_exchange(env_, set, 0, &seen, nullptr), 0);
    ASSERT_EQ(cpool_load_and_reset(env_, lp, set, 0), 0);
    EXPECT_EQ(rows(lp), 3);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(set->shared_pool->items[set->shared_list->entries[1]]->kind, kCutImpliedBound);
    end_purge(search, &set, &purged);
}

TEST_F(CutLpTest, CallbackCountsSumFamilies) {
    cut_pool_set* set = nullptr;
    ASSERT_EQ(cpool_set_create(env_, 0, 1, &set), 0);
    cpool_set_count_kind(set, kCutCover, 2);
    cpool_set_count_kind(set, kCutEnumCover, 3);
    cpool_set_count_kind(set, kCutUser, 1);
    cpool_set_count_kind(set, kCutUserPurged1, 4);
    cpool_set_count_kind(set, kCutUserPurged2, 5);
    cpool_set_count_kind(set, kCutMir, 7);
    cpool_set_count_kind(set, 300, 7);  // taken as a signed byte: ignored
    struct item {
        int which;
        int value;
    };
    const item items[] = {{ZLM_CALLBACK_INFO_COVER_COUNT, 5},   {ZLM_CALLBACK_INFO_USERCUT_COUNT, 10},
                          {ZLM_CALLBACK_INFO_MIRCUT_COUNT, 7},  {ZLM_CALLBACK_INFO_CLIQUE_COUNT, 0},
                          {ZLM_CALLBACK_INFO_TABLECUT_COUNT, 0}};
    for (const item& it : items) {
        int v = -1;
        ASSERT_EQ(lim_get_callback_info_mip(set, it.which, &v), 0);
        EXPECT_EQ(v, it.value) << it.which;
    }
    int v = -1;
    EXPECT_EQ(lim_get_callback_info_mip(set, ZLM_CALLBACK_INFO_NODE_COUNT, &v), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(lim_get_callback_info_mip(nullptr, ZLM_CALLBACK_INFO_COVER_COUNT, &v), 0);
    EXPECT_EQ(v, 0);
    cpool_set_free(env_, &set);
}

}  // namespace
}  // namespace zelmo::cuttest
