// The root clique table from knapsacks, packing rows, SOS1 sets and
// indicator implications, the fixings of items that never fit, and the
// detection of rows whose binaries share one clique.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gencons/indicators.hpp"
#include "mip/cuts/root_state.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/cliques/root_cliques.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/clique_table.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using Clique = std::vector<std::int32_t>;

std::vector<std::pair<Clique, int>> contents(const clique_table* t) {
    std::vector<std::pair<Clique, int>> out;
    for (int i = 0; i < clq_get_count(t); ++i) {
        const std::int32_t* l = clq_get_literals(t, i);
        Clique c(l, l + clq_get_size(t, i));
        std::sort(c.begin(), c.end());
        out.emplace_back(c, clq_get_source(t, i));
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(KnapsackCliques, PairsThatDoNotFitTogether) {
    struct Case {
        const char* name;
        std::vector<double> weights;
        double capacity;
        std::vector<std::pair<Clique, int>> cliques;
    };
    const Case cases[] = {
        {"every pair overfills", {5, 4, 3}, 6, {{{1, 2, 3}, kCliqueFromKnapsack}}},
        {"pairs fit exactly", {3, 3, 3}, 6, {}},
        {"suffix and one lighter item", {4, 3, 2, 1}, 5, {{{1, 2}, kCliqueFromKnapsack}, {{1, 3}, kCliqueFromKnapsack}}},
        {"none fits alone", {7, 8, 9}, 6, {{{1, 2, 3}, kCliqueFromRow}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env_holder h;
        const int n = static_cast<int>(c.weights.size());
        clique_table* t = nullptr;
        ASSERT_EQ(clq_create(h.e(), &t, n, 1, nullptr), 0);
        std::vector<std::int32_t> ind(n), comp(n, 0);
        for (int k = 0; k < n; ++k) ind[k] = k;
        std::vector<double> val = c.weights;
        ASSERT_EQ(mpre_knapsack_cliques(h.e(), t, n, ind.data(), val.data(), comp.data(), c.capacity, 1000000), 0);
        EXPECT_EQ(contents(t), c.cliques);
        clq_free(h.e(), &t);
    }
}

class RootCliques : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        lp_ = ZLMcreateprob(env_, &status, "root");
    }
    void TearDown() override {
        ind_table_free(e(), &indicators_);
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    void columns(const char* types, const std::vector<double>& ub) {
        const int n = static_cast<int>(ub.size());
        std::vector<double> obj(n, -1.0), lb(n, 0.0);
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
    }
    void row(const std::vector<int>& ind, const std::vector<double>& val, char sense, double rhs) {
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(),
                             val.data(), nullptr, nullptr),
                  0);
    }
    void reduce() {
        ASSERT_NO_FATAL_FAILURE(make_root_state(e(), lp_, &state_));
        ASSERT_EQ(mpre_root_clique_reductions(e(), raw(), state_, nullptr, indicators_), 0);
    }
    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }
    zlmenv* e() const { return reinterpret_cast<zlmenv*>(env_); }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    mip_solve_state* state_ = nullptr;
    ind_table* indicators_ = nullptr;
};

TEST_F(RootCliques, PackingPartitioningAndKnapsackRows) {
    ASSERT_NO_FATAL_FAILURE(columns("BBBBBB", {1, 1, 1, 1, 1, 1}));
    ASSERT_NO_FATAL_FAILURE(row({0, 1, 2}, {1, 1, 1}, 'L', 1));      // packing
    ASSERT_NO_FATAL_FAILURE(row({3, 4}, {1, -1}, 'E', 0));           // x3 - x4 = 0: {x3, 1 - x4}
    ASSERT_NO_FATAL_FAILURE(row({0, 4, 5}, {7, 2, 3}, 'L', 6));      // x0 never fits
    reduce();
    EXPECT_EQ(state_->global_ub[0], 0.0);
    const auto got = contents(state_->root_cliques);
    // x0 is fixed at 0, so it has left every clique; its two knapsack
    // conflicts stay as single literals.
    const std::vector<std::pair<Clique, int>> want{{{-5, 4}, kCliqueFromEquality},
                                                   {{2, 3}, kCliqueFromRow},
                                                   {{5}, kCliqueFromKnapsack},
                                                   {{6}, kCliqueFromKnapsack}};
    EXPECT_EQ(got, want);
}

TEST_F(RootCliques, SosSetsAndIndicatorImplicationsThatExcludeEachOther) {
    // z1 -> x <= 2 and z2 -> x >= 5 cannot both hold; z3 -> x >= 2 can hold
    // with z1; z4 = 1 and z5 = 1 fix x at 1 and at 3.
    ASSERT_NO_FATAL_FAILURE(columns("BBBBBCBB", {1, 1, 1, 1, 1, 10, 1, 1}));
    ASSERT_NO_FATAL_FAILURE(row({0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 1, 1, 1}, 'L', 20));
    ASSERT_EQ(ind_table_new(e(), 8, &indicators_), 0);
    ASSERT_EQ(ind_table_append(e(), indicators_, 0, 5, 0, 'L', 2.0, -1, nullptr), 0);
    ASSERT_EQ(ind_table_append(e(), indicators_, 1, 5, 0, 'G', 5.0, -1, nullptr), 0);
    ASSERT_EQ(ind_table_append(e(), indicators_, 2, 5, 0, 'G', 2.0, -1, nullptr), 0);
    ASSERT_EQ(ind_table_append(e(), indicators_, 3, 5, 0, 'E', 1.0, -1, nullptr), 0);
    ASSERT_EQ(ind_table_append(e(), indicators_, 4, 5, 0, 'E', 3.0, -1, nullptr), 0);
    reduce();
    const auto got = contents(state_->root_cliques);
    auto has = [&](const Clique& c) {
        return std::any_of(got.begin(), got.end(), [&](const auto& g) { return g.first == c; });
    };
    EXPECT_TRUE(has({1, 2}));   // z1, z2
    EXPECT_TRUE(has({4, 5}));   // x = 1 and x = 3
    EXPECT_TRUE(has({1, 5}));   // x <= 2 and x = 3
    EXPECT_TRUE(has({2, 4}));   // x >= 5 and x = 1
    EXPECT_FALSE(has({1, 3}));  // x <= 2 and x >= 2 hold together
    EXPECT_TRUE(has({3, 4}));   // x >= 2 and x = 1 exclude each other
    EXPECT_FALSE(has({3, 5}));  // x >= 2 and x = 3 hold together
}

TEST_F(RootCliques, RowsWhoseBinariesShareAnEqualityCliqueAreRecorded) {
    // 10 x1 + 7 x2 + 5 x3 + 3 x4 + 2 x5 - y = 0 with x1 + ... + x5 = 1.
    ASSERT_NO_FATAL_FAILURE(columns("BBBBBI", {1, 1, 1, 1, 1, 20}));
    ASSERT_NO_FATAL_FAILURE(row({0, 1, 2, 3, 4}, {1, 1, 1, 1, 1}, 'E', 1));
    ASSERT_NO_FATAL_FAILURE(row({0, 1, 2, 3, 4, 5}, {10, 7, 5, 3, 2, -1}, 'E', 0));
    // The same binaries with coefficients too close together.
    ASSERT_NO_FATAL_FAILURE(row({0, 1, 2, 3, 4, 5}, {3, 3, 3, 3, 2.5, -1}, 'L', 0));
    reduce();
    ASSERT_EQ(mpre_rowview_build(e(), raw(), state_), 0);
    ASSERT_EQ(mpre_clqrow_detect(e(), raw(), state_), 0);
    const auto* set = static_cast<const clique_row_set*>(state_->clique_rows.current);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->count, 1);
    EXPECT_EQ(set->rows[0], 1);
    EXPECT_EQ(set->row_pos[1], 0);
    EXPECT_EQ(set->row_pos[2], -1);
    EXPECT_EQ(set->flags[0], kClqRowLess | kClqRowGreater | kClqRowExactlyOne | kClqRowAllPlain | kClqRowPositive);
    EXPECT_EQ(set->offset[0], 0.0);
    const double* marked = static_cast<const double*>(state_->parts[kPartRowWork].current);
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(marked[1], kCliqueRowRange);
    EXPECT_NE(marked[2], kCliqueRowRange);
    const auto* branch = static_cast<const std::int32_t*>(state_->col_branch_row.current);
    ASSERT_NE(branch, nullptr);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(branch[j], 1);
    // The rule the record switches on: y takes a value of the one literal
    // that is 1. With x1 at 0 and y <= 6, x2 (7) goes too.
    state_->global_ub[0] = 0.0;
    state_->global_ub[5] = 6.0;
    EXPECT_EQ(mpre_clqrow_root_propagate(e(), raw(), state_), 0);
    EXPECT_EQ(state_->global_ub[1], 0.0);
    mpre_rowview_release(e(), state_);
}

TEST_F(RootCliques, NoCliqueRowsWithoutEnoughBinaries) {
    ASSERT_NO_FATAL_FAILURE(columns("BBBBI", {1, 1, 1, 1, 20}));
    ASSERT_NO_FATAL_FAILURE(row({0, 1, 2, 3}, {1, 1, 1, 1}, 'E', 1));
    ASSERT_NO_FATAL_FAILURE(row({0, 1, 2, 3, 4}, {10, 7, 5, 3, -1}, 'E', 0));
    reduce();
    ASSERT_EQ(mpre_rowview_build(e(), raw(), state_), 0);
    ASSERT_EQ(mpre_clqrow_detect(e(), raw(), state_), 0);
    EXPECT_EQ(state_->clique_rows.current, nullptr);
    mpre_rowview_release(e(), state_);
}

}  // namespace
}  // namespace zelmo
