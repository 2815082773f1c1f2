// Row pairs on small models: which pairs of rows the root search keeps (the
// sign rule of inequalities, redundant combined rows, each pair once, the
// multiplier scaling), the combined binary row itself, the complemented
// knapsack form, and dropping and copying the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "mip/cuts/covers/row_pairs.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/cuts/root_state.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

struct model_row {
    char sense;
    double rhs;
    std::vector<int> ind;
    std::vector<double> val;
};
struct pair_case {
    const char* what;
    std::string types;
    std::vector<double> ub;
    std::vector<model_row> rows;
    std::vector<std::vector<double>> want;  // (first, second, multiplier) of each pair in order
};

class RowPairs : public ::testing::Test {
protected:
    void TearDown() override { close(); }
    void close() {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }
    void load(const std::string& types, const std::vector<double>& ub, const std::vector<model_row>& rows) {
        close();
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        lp_ = ZLMcreateprob(env_, &status, "pairs");
        const int n = static_cast<int>(types.size());
        std::vector<double> obj(n, -1.0), lb(n, 0.0);
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, obj.data(), lb.data(), ub.data(), types.c_str(), nullptr), 0);
        for (const model_row& r : rows) {
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(r.ind.size()), &r.rhs, &r.sense, &beg,
                                 r.ind.data(), r.val.data(), nullptr, nullptr),
                      0);
        }
        zlmenv* e = raw_env();
        ASSERT_NO_FATAL_FAILURE(make_root_state(e, lp_, &state_));
    }
    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }
    zlmenv* raw_env() const { return reinterpret_cast<zlmenv*>(env_); }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    mip_solve_state* state_ = nullptr;
};

// y continuous in [0, 10] (column 0), binaries after it.
TEST_F(RowPairs, PairsKeptByTheRules) {
    const std::vector<pair_case> cases = {
        {"no binaries, no list", "CI", {10, 5}, {{'L', 5, {0, 1}, {1, 1}}, {'L', 0, {0, 1}, {-1, 2}}}, {}},
        {"binaries only, no list", "BB", {1, 1}, {{'L', 1, {0, 1}, {1, 1}}, {'L', 1, {0, 1}, {-1, 2}}}, {}},
        {"two <= rows with a positive factor", "CBBB", {10, 1, 1, 1},
         {{'L', 5, {0, 1, 2}, {1, 4, 3}}, {'L', 0, {0, 2, 3}, {-1, 2, 2}}}, {{0, 1, 1}}},
        {"negative factor between inequalities: no pair", "CBBB", {10, 1, 1, 1},
         {{'L', 5, {0, 1, 2}, {1, 4, 3}}, {'L', 3, {0, 2, 3}, {1, 2, 2}}}, {}},
        {"negative factor with an equality", "CBBB", {10, 1, 1, 1},
         {{'L', 5, {0, 1, 2}, {1, 4, 3}}, {'E', 3, {0, 2, 3}, {1, 2, 2}}}, {{0, 1, -1}}},
        {">= row read as <=", "CBBB", {10, 1, 1, 1},
         {{'G', -5, {0, 1, 2}, {-1, -4, -3}}, {'L', 0, {0, 2, 3}, {-1, 2, 2}}}, {{0, 1, 1}}},
        {"factor 4", "CBBB", {10, 1, 1, 1},
         {{'L', 5, {0, 1, 2}, {1, 4, 3}}, {'L', 0, {0, 2, 3}, {-0.25, 2, 2}}}, {{0, 1, 4}}},
        {"redundant combined row dropped", "CBBB", {10, 1, 1, 1},
         {{'L', 5, {0, 1, 2}, {1, 1, 1}}, {'L', 4, {0, 2, 3}, {-1, 1, 1}}}, {}},
        {"two equalities pair once, from the lower row", "CBBB", {10, 1, 1, 1},
         {{'E', 5, {0, 1, 2}, {1, 4, 3}}, {'E', 0, {0, 2, 3}, {-1, 2, 2}}}, {{0, 1, 1}}},
        {"inequality and equality pair from the inequality", "CBBB", {10, 1, 1, 1},
         {{'E', 0, {0, 2, 3}, {-1, 2, 2}}, {'L', 5, {0, 1, 2}, {1, 4, 3}}}, {{1, 0, 1}}},
        {"different continuous columns: no pair", "CCBBB", {10, 10, 1, 1, 1},
         {{'L', 5, {0, 2, 3}, {1, 4, 3}}, {'L', 0, {1, 3, 4}, {-1, 2, 2}}}, {}},
        {"ranged rows are not paired", "CBBB", {10, 1, 1, 1},
         {{'L', 5, {0, 1, 2}, {1, 4, 3}}, {'R', 0, {0, 2, 3}, {-1, 2, 2}}}, {}},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.types, c.ub, c.rows);
        ASSERT_EQ(rowpair_build(raw_env(), raw(), state_), 0);
        const row_pair_list* l = state_->row_pairs;
        if (c.want.empty()) {
            EXPECT_EQ(l, nullptr);
            continue;
        }
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(l->count, static_cast<int>(c.want.size()));
        for (int i = 0; i < l->count; ++i) {
            EXPECT_EQ(l->first[i], c.want[i][0]);
            EXPECT_EQ(l->second[i], c.want[i][1]);
            EXPECT_NEAR(l->multiplier[i], c.want[i][2], 1e-12);
        }
    }
}

// The combined row of y + 4 b1 + 3 b2 <= 5 and -y/4 + 2 b2 + 2 b3 <= 0 with
// factor 4 is a quarter of the first plus the second: b1 + 2.75 b2 + 2 b3 <=
// 1.25, which the tightening turns into a row over the same binaries; every
// 0/1 point that the two rows allow (with some y) satisfies it.
TEST_F(RowPairs, CombinedRowAndKnapsackForm) {
    load("CBBB", {10, 1, 1, 1}, {{'L', 5, {0, 1, 2}, {1, 4, 3}}, {'L', 0, {0, 2, 3}, {-0.25, 2, 2}}});
    std::vector<double> dense(4, 7.0), val(8);
    std::vector<int> ind(8);
    int n = -1;
    double rhs = 0;
    rowpair_combine(raw_env(), raw(), state_, 0, 1, dense.data(), 4.0, &n, &rhs, ind.data(), val.data());
    ASSERT_GT(n, 0);
    for (int k = 0; k < n; ++k) EXPECT_GE(ind[k], 1);
    for (int m = 0; m < 8; ++m) {
        const double b[4] = {0, double(m & 1), double((m >> 1) & 1), double((m >> 2) & 1)};
        // y can be chosen when max(0, 4 (2 b2 + 2 b3)) <= min(10, 5 - 4 b1 - 3 b2).
        const double ylo = 8 * b[2] + 8 * b[3], yhi = std::min(10.0, 5 - 4 * b[1] - 3 * b[2]);
        if (ylo > yhi) continue;
        double a = 0;
        for (int k = 0; k < n; ++k) a += val[k] * b[ind[k]];
        EXPECT_LE(a, rhs + 1e-9) << m;
    }
    // A dropped pair has no row.
    rowpair_combine(raw_env(), raw(), state_, -1, 1, dense.data(), 4.0, &n, &rhs, ind.data(), val.data());
    EXPECT_EQ(n, 0);
    EXPECT_EQ(rhs, 1e75);
    // Knapsack form: 2 x0 - 3 x1 + 0 x2 <= 1 reads 2 x0 + 3 (1 - x1) + 0 (1 - x2) <= 4.
    double v[3] = {2, -3, 0}, r = 1;
    int comp[3] = {-1, -1, -1};
    krow_complement(raw_env(), 3, &r, v, comp);
    EXPECT_EQ(comp[0], 0);
    EXPECT_EQ(comp[1], 1);
    EXPECT_EQ(comp[2], 1);
    EXPECT_EQ(v[1], 3);
    EXPECT_EQ(r, 4);
}

TEST_F(RowPairs, DropAndClone) {
    // Row 0 pairs with rows 1 and 2.
    load("CBBBB", {10, 1, 1, 1, 1},
         {{'L', 5, {0, 1, 2}, {1, 4, 3}}, {'L', 0, {0, 2, 3}, {-1, 2, 2}}, {'L', 1, {0, 3, 4}, {-2, 3, 3}}});
    ASSERT_EQ(rowpair_build(raw_env(), raw(), state_), 0);
    row_pair_list* l = state_->row_pairs;
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->count, 2);
    row_pair_list* copy = nullptr;
    ASSERT_EQ(rowpair_clone(raw_env(), &copy, l), 0);
    ASSERT_NE(copy, nullptr);
    rowpair_drop_row(raw_env(), l, 4);  // in no pair: nothing changes
    EXPECT_EQ(l->first[0], 0);
    EXPECT_EQ(l->second[1], 2);
    rowpair_drop_row(raw_env(), l, 2);
    EXPECT_EQ(l->first[0], 0);
    EXPECT_EQ(l->second[0], 1);
    EXPECT_EQ(l->first[1], -1);
    EXPECT_EQ(l->second[1], -1);
    // The copy owns its pairs.
    ASSERT_EQ(copy->count, 2);
    EXPECT_EQ(copy->second[1], 2);
    EXPECT_NEAR(copy->multiplier[1], 0.5, 1e-12);
    rowpair_free(raw_env(), &copy);
    EXPECT_EQ(copy, nullptr);
    row_pair_list* none = nullptr;
    EXPECT_EQ(rowpair_clone(raw_env(), &none, nullptr), 0);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace zelmo
