// The proven bound of a search on the presolved problem, read in the
// caller's objective when the search stops without an incumbent: presolve
// takes fixed columns' costs out of the reduced problem, and the bound must
// come back with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// Three knapsack rows over twelve binaries plus a column y fixed at 1 with
// cost 100, maximised or minimised as its negation. The relaxation is
// fractional; the optimum comes from enumeration.
constexpr int kItems = 12, kRows = 3;
double profit(int j) { return 10 + (j * 7) % 11; }
double weight(int i, int j) { return 5 + (j * (3 + 2 * i) + i) % 9; }
double capacity(int i) { return 31.5 + 3 * i; }

double enumerated_optimum() {
    double best = -1e300;
    for (int mask = 0; mask < (1 << kItems); ++mask) {
        bool fits = true;
        for (int i = 0; i < kRows && fits; ++i) {
            double w = 0;
            for (int j = 0; j < kItems; ++j) w += (mask >> j & 1) ? weight(i, j) : 0;
            fits = w <= capacity(i);
        }
        if (!fits) continue;
        double v = 100;
        for (int j = 0; j < kItems; ++j) v += (mask >> j & 1) ? profit(j) : 0;
        best = std::max(best, v);
    }
    return best;
}

struct knapsack_case {
    const char* name;
    int sense;  // ZLM_MAX or ZLM_MIN
};

class PresolvedBound : public ::testing::TestWithParam<knapsack_case> {
  protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_NE(env_, nullptr);
        lp_ = ZLMcreateprob(env_, &status, "knapsack");
        ASSERT_NE(lp_, nullptr);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

TEST_P(PresolvedBound, ANodeLimitWithoutIncumbentKeepsTheRemovedCosts) {
    const knapsack_case& k = GetParam();
    const double s = k.sense == ZLM_MAX ? 1.0 : -1.0;
    std::vector<double> obj, lb, ub;
    std::string ctype;
    for (int j = 0; j < kItems; ++j) {
        obj.push_back(s * profit(j));
        lb.push_back(0);
        ub.push_back(1);
        ctype += 'B';
    }
    obj.push_back(100 * s);
    lb.push_back(1);
    ub.push_back(1);
    ctype += 'I';
    ASSERT_EQ(ZLMnewcols(env_, lp_, kItems + 1, obj.data(), lb.data(), ub.data(), ctype.c_str(), nullptr), 0);
    std::vector<double> rhs, val;
    std::vector<int> beg, ind;
    for (int i = 0; i < kRows; ++i) {
        rhs.push_back(capacity(i));
        beg.push_back(static_cast<int>(ind.size()));
        for (int j = 0; j < kItems; ++j) {
            ind.push_back(j);
            val.push_back(weight(i, j));
        }
    }
    const std::string sense(kRows, 'L');
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, kRows, static_cast<int>(ind.size()), rhs.data(), sense.c_str(), beg.data(),
                         ind.data(), val.data(), nullptr, nullptr),
              0);
    ASSERT_EQ(ZLMchgobjsen(env_, lp_, k.sense), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 0), 0);
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FPHEUR, -1), 0);
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_CUTPASS, -1), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    const int stat = ZLMgetstat(env_, lp_);
    double best = 0;
    ASSERT_EQ(ZLMgetbestobjval(env_, lp_, &best), 0);
    ASSERT_EQ(stat, ZLMMIP_NODE_LIM_INFEAS) << "the root was not meant to find a point";

    ASSERT_EQ(ZLMchgprobtype(env_, lp_, ZLMPROB_LP), 0);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    double relaxed = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &relaxed), 0);
    const double optimum = s * enumerated_optimum();
    // Between the optimum and the relaxation's value, in the caller's sense.
    if (k.sense == ZLM_MAX) {
        EXPECT_GE(best, optimum - 1e-6);
        EXPECT_LE(best, relaxed + 1e-6);
    } else {
        EXPECT_LE(best, optimum + 1e-6);
        EXPECT_GE(best, relaxed - 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(BothSenses, PresolvedBound,
                         ::testing::Values(knapsack_case{"max", ZLM_MAX}, knapsack_case{"min", ZLM_MIN}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
