// Implication rows of the node LP: the row of each kind of implication,
// rows on row slacks, the comparison of present and wanted rows (the fast
// path and the 95% rule of replace mode), and node loading that exchanges
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "mip/bound_change_list.hpp"
#include "mip/heur/heur_fixture.hpp"
#include "mip/mip.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::heurtest {
namespace {

class NodeImplRows : public HeurTest {
protected:
    // x binary (column 0), y in [0, 10] (column 1), row 0: x + y <= 8; the
    // state's implication table holds the five implications of the table
    // test, in order.
    void SetUp() override {
        HeurTest::SetUp();
        lp_ = make_problem({1, 1}, {0, 0}, {1, 10}, "BC", {{1, 1}}, "L", {8});
        int status = 0;
        state_ = bc_state_alloc(env_, raw(), &status);
        ASSERT_EQ(status, 0);
        state_->root_rows = -1;
        ASSERT_EQ(impl_create_for_state(env_, state_, 1, 2), 0);
        auto* table = static_cast<implication_table*>(state_->parts[kPartImplTable].current);
        ASSERT_NE(table, nullptr);
        struct {
            int v;
            int target;
            char kind;
            double bound;
        } const entries[] = {{1, 1, 'U', 4}, {1, 1, 'L', 2}, {0, 1, 'U', 0.5}, {0, 1, 'L', 0.25}, {1, 2, 'U', 1}};
        for (const auto& e : entries) ASSERT_EQ(impl_add(env_, table, nullptr, nullptr, 0, e.target, e.bound, 'C', e.kind, e.v, 0), 0);
        ASSERT_EQ(impl_count(table), 5);
        ext_.controls = &controls_;
    }
    void TearDown() override {
        node_lp_content_free(env_, &controls_);
        bc_state_destroy(env_, &state_);
        HeurTest::TearDown();
    }

    std::map<int, double> row_terms(int i, double* rhs) {
        std::vector<int> ind(4);
        Vec val(4);
        std::int64_t nz = 0, beg = 0, surplus = 0;
        EXPECT_EQ(lp_get_rows(env_, raw(), &nz, &beg, ind.data(), val.data(), 4, &surplus, i, i), 0);
        EXPECT_EQ(lp_get_rhs(env_, raw(), rhs, i, i), 0);
        std::map<int, double> t;
        for (std::int64_t k = 0; k < nz; ++k) t[ind[k]] = val[k];
        return t;
    }

    mip_solve_state* state_ = nullptr;
    search_controls controls_{};
    mip_ext ext_{};
};

TEST_F(NodeImplRows, RowsOfEachKindOfImplication) {
    // (implication key, bound in force on the target) and the row: terms
    // of y (column 1) and x (column 0) with the right-hand side.
    struct {
        std::int64_t key;
        double in_force;
        double y, x, rhs;
    } const cases[] = {
        {0, 10, 0.1, 0.6, 1.0},         // x = 1 => y <= 4: y + 6x <= 10, over 10
        {1, 0, -0.5, 1.0, 0.0},         // x = 1 => y >= 2: -y + 2x <= 0, over 2
        {2, 1, 1.0, -0.5, 0.5},         // x = 0 => y <= 0.5: y - 0.5x <= 0.5
        {3, 0, -1.0, -0.25, -0.25},     // x = 0 => y >= 0.25: -y - 0.25x <= -0.25
        {4, 8, -0.125, 0.75, 0.0},      // x = 1 => slack <= 1, slack = 8 - x - y, over 8
    };
    impl_candidate_list* cands = nullptr;
    ASSERT_EQ(node_implrows_create(env_, &cands), 0);
    for (const auto& c : cases) ASSERT_EQ(node_implrows_append(env_, cands, c.key, c.in_force), 0);
    const std::int32_t all[] = {0, 1, 2, 3, 4};
    ASSERT_EQ(node_implrows_add(env_, raw(), state_, raw(), &controls_, cands, 5, all), 0);
    ASSERT_EQ(chg_flush(env_, raw()), 0);
    ASSERT_EQ(raw()->data->nrows, 6);
    ASSERT_EQ(node_aux_count(controls_.lp_implrows), 5);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(controls_.lp_implrows->row[k], 1 + k);
        double rhs = 0;
        std::map<int, double> t = row_terms(1 + k, &rhs);
        EXPECT_NEAR(t[1], cases[k].y, 1e-12);
        EXPECT_NEAR(t[0], cases[k].x, 1e-12);
        EXPECT_NEAR(rhs, cases[k].rhs, 1e-12);
    }
    node_implrows_free(env_, &cands);
}

TEST_F(NodeImplRows, SyncKeepsWhatTheNodeWantsAndExchangesTheRest) {
    impl_candidate_list* present = nullptr;
    ASSERT_EQ(node_implrows_create(env_, &present), 0);
    ASSERT_EQ(node_implrows_append(env_, present, 0, 10), 0);
    ASSERT_EQ(node_implrows_append(env_, present, 1, 0), 0);
    const std::int32_t two[] = {0, 1};
    ASSERT_EQ(node_implrows_add(env_, raw(), state_, raw(), &controls_, present, 2, two), 0);
    ASSERT_EQ(chg_flush(env_, raw()), 0);

    struct {
        const char* what;
        std::vector<std::int64_t> keys;
        std::vector<double> values;
        int replace;
        std::int32_t added, deleted;
    } const cases[] = {
        {"identical", {0, 1}, {10, 0}, 0, 0, 0},
        {"a changed value", {0, 1}, {9, 0}, 0, 1, 1},
        // Replace mode: bound 4 of a 'U' implication, present 10, wanted
        // 9.8: (9.8 - 4) >= 0.95 (10 - 4) keeps the row; 9 does not.
        {"replace within 95%", {0, 1}, {9.8, 0}, 1, 0, 0},
        {"replace beyond 95%", {0, 1}, {9, 0}, 1, 1, 1},
        {"one more", {0, 1, 2}, {10, 0, 1}, 0, 1, 0},
        {"none wanted", {}, {}, 0, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        impl_candidate_list* want = nullptr;
        ASSERT_EQ(node_implrows_create(env_, &want), 0);
        for (std::size_t k = 0; k < c.keys.size(); ++k) ASSERT_EQ(node_implrows_append(env_, want, c.keys[k], c.values[k]), 0);
        std::vector<std::int32_t> add(4, -1), marks(static_cast<std::size_t>(raw()->data->nrows), 0);
        std::int32_t nadd = -1, ndel = -1;
        ASSERT_EQ(node_implrows_sync(env_, state_, &controls_, c.keys.empty() ? nullptr : want, &nadd, add.data(), &ndel,
                                     marks.data(), nullptr, c.replace),
                  0);
        EXPECT_EQ(nadd, c.added);
        EXPECT_EQ(ndel, c.deleted);
        std::int32_t marked = 0;
        for (std::int32_t m : marks) marked += m;
        EXPECT_EQ(marked, c.deleted);
        // Put the present rows back for the next case.
        node_aux_list* p = controls_.lp_implrows;
        p->count = 0;
        ASSERT_EQ(node_aux_append(env_, p, 0, 10, 1), 0);
        ASSERT_EQ(node_aux_append(env_, p, 1, 0, 2), 0);
        node_implrows_free(env_, &want);
    }
    node_implrows_free(env_, &present);
}

TEST_F(NodeImplRows, LoadingExchangesTheNodesImplicationRows) {
    const Vec lower = {0, 0}, upper = {1, 10};
    auto node_with = [&](std::vector<std::pair<std::int64_t, double>> rows) {
        mip_node* node = node_create(env_);
        EXPECT_EQ(node_ext_create(env_, &node->ext), 0);
        EXPECT_EQ(node_aux_create(env_, &node->ext->implrows), 0);
        for (const auto& r : rows) EXPECT_EQ(node_aux_append(env_, node->ext->implrows, r.first, r.second, -1), 0);
        return node;
    };
    auto load = [&](mip_node* node) {
        const int rc = node_load_lp(env_, raw(), state_, raw(), &ext_, "BC", nullptr, lower.data(), upper.data(), node);
        node_free(env_, &node);
        return rc;
    };
    state_->root_rows = 1;
    ASSERT_EQ(load(node_with({{0, 10}, {2, 1}})), 0);
    EXPECT_EQ(raw()->data->nrows, 3);
    ASSERT_EQ(node_aux_count(controls_.lp_implrows), 2);
    // Keeps row of key 2, drops key 0, adds key 4 at the end.
    ASSERT_EQ(load(node_with({{2, 1}, {4, 8}})), 0);
    EXPECT_EQ(raw()->data->nrows, 3);
    ASSERT_EQ(node_aux_count(controls_.lp_implrows), 2);
    EXPECT_EQ(controls_.lp_implrows->key[0], 2);
    EXPECT_EQ(controls_.lp_implrows->row[0], 1);
    EXPECT_EQ(controls_.lp_implrows->key[1], 4);
    EXPECT_EQ(controls_.lp_implrows->row[1], 2);
    double rhs = 0;
    std::map<int, double> t = row_terms(2, &rhs);
    EXPECT_NEAR(t[0], 0.75, 1e-12);
    EXPECT_NEAR(t[1], -0.125, 1e-12);
    ASSERT_EQ(load(nullptr), 0);
    EXPECT_EQ(raw()->data->nrows, 1);
    EXPECT_EQ(node_aux_count(controls_.lp_implrows), 0);
}

TEST_F(NodeImplRows, GlobalBoundsAndRowSlacks) {
    // Columns x, y, then the slack of row 0.
    Vec lb = {0, 0, 0}, ub = {1, 10, 8};
    state_->global_lb = lb.data();
    state_->global_ub = ub.data();
    int rc = 0;
    bound_change_list* list = node_bdlist_create(env_, &rc);
    ASSERT_EQ(rc, 0);
    for (auto [j, kind, v] : {std::tuple{1, 'L', 0.5}, std::tuple{1, 'U', 20.0}, std::tuple{-1, 'B', 3.0},
                              std::tuple{0, 'B', 1.0}}) {
        ASSERT_EQ(node_bdlist_reserve(env_, list, list->count + 1), 0);
        list->column[list->count] = j;
        list->kind[list->count] = kind;
        list->value[list->count++] = v;
    }
    ASSERT_EQ(bc_global_apply_changes(env_, state_, raw(), list, nullptr, nullptr), 0);
    EXPECT_EQ(lb, (Vec{1, 0.5, 0}));
    EXPECT_EQ(ub, (Vec{1, 10, 8}));
    node_bdlist_free(env_, &list);

    bc_row_slack_shift(env_, state_, 2, 0, -2.0);
    EXPECT_EQ(lb[2], 0.0);
    EXPECT_EQ(ub[2], 6.0);
    bc_row_slack_reset(env_, state_, 2, 0);
    EXPECT_EQ(lb[2], 0.0);
    EXPECT_EQ(ub[2], 1e75);
    // The implication on the row's slack is gone.
    const auto* table = static_cast<const implication_table*>(state_->parts[kPartImplTable].current);
    double bound = 0;
    impl_entry_at(table, 4, nullptr, nullptr, nullptr, nullptr, &bound, nullptr);
    EXPECT_GE(std::fabs(bound), 1e75);
    state_->global_lb = state_->global_ub = nullptr;

    void* a = nullptr;
    void* b = nullptr;
    std::int32_t capacity = -1;
    ASSERT_EQ(bc_grow_pair_arrays(env_, &a, &b, &capacity, 0), 0);
    EXPECT_EQ(capacity, 0);
    ASSERT_EQ(bc_grow_pair_arrays(env_, &a, &b, &capacity, 4), 0);
    static_cast<double*>(a)[3] = 7;
    ASSERT_EQ(bc_grow_pair_arrays(env_, &a, &b, &capacity, 9), 0);
    EXPECT_EQ(static_cast<double*>(a)[3], 7);
    EXPECT_EQ(capacity, 9);
    mem_free_env(env_, &a);
    mem_free_env(env_, &b);
}

// The count of implications worth a local row: x = 0 implies y <= 0 (and
// x = 1 implies y >= 1, never cutting here), taken at the point of a node LP max y - 0.1 x over
// y + 5 x <= 8 with y's local upper bound as given. Counted when the row
// cuts the point off and tightens the local bound by less than 1e6 and by
// less than 0.75 of the global tightening (an implication row present
// moves the global bound to its value).
TEST_F(NodeImplRows, LocalCandidatesCountedByTheirTightening) {
    ASSERT_EQ(impl_create_for_state(env_, state_, 1, 2), 0);
    auto* table = static_cast<implication_table*>(state_->parts[kPartImplTable].current);
    ASSERT_EQ(impl_add(env_, table, nullptr, nullptr, 0, 1, 0.0, 'C', 'U', 0, 0), 0);
    ASSERT_EQ(impl_add(env_, table, nullptr, nullptr, 0, 1, 1.0, 'C', 'L', 1, 0), 0);
    struct {
        const char* what;
        double local_ub, global_ub;
        int objective_sense;  // -1 maximise y - 0.1 x, +1 minimise it
        double present;       // value of a present row for the tightest implication (NAN: none)
        std::int32_t expected;
    } const cases[] = {
        {"local tighter than global", 5, 10, -1, NAN, 1},
        {"present row already as tight", 5, 10, -1, 5, 0},
        {"no tighter than global", 10, 10, -1, NAN, 0},
        {"tightening of a million", 2e6, 1e7, -1, NAN, 0},
        {"point not cut off", 5, 10, 1, NAN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int status = 0;
        ZLMLPptr node_api = ZLMcreateprob(api_, &status, "node");
        const double obj[] = {-0.1, 1}, lb[] = {0, 0}, ub[] = {1, c.local_ub};
        ASSERT_EQ(ZLMnewcols(api_, node_api, 2, obj, lb, ub, nullptr, nullptr), 0);
        const double rhs = 8;
        const int beg = 0, ind[] = {1, 0};
        const double val[] = {1, 5};
        ASSERT_EQ(ZLMaddrows(api_, node_api, 0, 1, 2, &rhs, "L", &beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMchgobjsen(api_, node_api, c.objective_sense), 0);
        ASSERT_EQ(ZLMlpopt(api_, node_api), 0);
        zlmlp* node = reinterpret_cast<zlmlp*>(node_api);
        mem_free_env(env_, &state_->global_lb);
        mem_free_env(env_, &state_->global_ub);
        state_->global_lb = mem_env_alloc_array<double>(env_, 3);
        state_->global_ub = mem_env_alloc_array<double>(env_, 3);
        const double glb[] = {0, 0, 0}, gub[] = {1, c.global_ub, 1e75};
        std::copy(glb, glb + 3, state_->global_lb);
        std::copy(gub, gub + 3, state_->global_ub);
        node_aux_free(env_, &controls_.lp_implrows);
        if (!std::isnan(c.present)) {
            ASSERT_EQ(node_aux_create(env_, &controls_.lp_implrows), 0);
            ASSERT_EQ(node_aux_append(env_, controls_.lp_implrows, 0, c.present, 1), 0);
        }
        std::int32_t count = -1;
        ASSERT_EQ(node_localimpl_count(env_, raw(), state_, &controls_, node, &count), 0);
        EXPECT_EQ(count, c.expected);
        ZLMfreeprob(api_, &node_api);
    }
    // Without a solution nothing is counted.
    std::int32_t count = -1;
    EXPECT_EQ(node_localimpl_count(env_, raw(), state_, &controls_, raw(), &count), 0);
    EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace zelmo::heurtest
