// The answer sifting hands back after its finishing simplex run, on a
// maximisation: the reduced costs and duals read back must be those of the
// point (d = c - A'pi, with the signs an optimum of a maximisation has),
// and an optimum the finishing run could not carry to the rows keeps the
// weaker status that run gave it.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// Entries from 2e-12 to 9e3 on the rows, scaling off: the finishing primal
// simplex ends on row c6 (entries of 1e-9, right-hand side 8.1e-8) missed
// by 1e-6 after its retries.
constexpr const char* kBadlyScaledMax = R"(Maximize
 obj: 15.000000045003 x3 + 35.001199994934005 x6 - 2.4002000000000002e-8 x17
      - 0.00027016506 x19 - 0.00450000009 x21 + 14.00000002 x28 - 45000 x36
      - 20.000199949998 x38 - 17
Subject To
 c2:  - 7 x6 + 0.0009000000000000001 x21 + 9000 x36 + 4 x38
      >= 44742.99819999965
 c3:  - 9e-7 x19 - 8e-7 x21 - x43  = -1.0000046
 c4:  - 4e-11 x17 + 9e-11 x21 - 8e-11 x22  = -1.01e-9
 c5:  0.0006000000000000001 x6 + 7 x28 - 0.0001 x38 <= 4.4816
 c6:  1e-9 x3 - 1e-9 x6 - 3.0000000000000004e-9 x19 + 4e-9 x28
      <= 8.100000000000001e-8
 c7:  4e-8 x3 + 5e-8 x38 <= 4.99999985
 c9:  - 3e-12 x3 + 6e-12 x6 + 2e-12 x17 - 2e-12 x38  = 8.500000000000002e-11
 c12: - 9.000000000000001e-9 x19 - 2e-9 x22  = 2.1000000000000003e-8
 c17: 5 x3 - 0.00009 x19 <= 48.00009
Bounds
      x3 Free
      x6 >= 2
 -Inf <= x17 <= 2
      x19 Free
      x21 >= -4
 -Inf <= x28 <= 1
      x36 >= 3
      x38 Free
 0 <= x43 <= 4
      x22 Free
End
)";

class SiftFinishSigns : public lptest::env_lp_test {
protected:
    // The largest miss of d = c - A'pi over the columns, relative to the
    // size of the terms summed.
    double reduced_cost_miss() {
        const lptest::lp_model_data data(env_, lp_);
        std::vector<double> c(data.n), dj(data.n), pi(data.m);
        EXPECT_EQ(ZLMgetobj(env_, lp_, c.data(), 0, data.n - 1), 0);
        EXPECT_EQ(ZLMgetdj(env_, lp_, dj.data(), 0, data.n - 1), 0);
        EXPECT_EQ(ZLMgetpi(env_, lp_, pi.data(), 0, data.m - 1), 0);
        double worst = 0.0;
        for (int j = 0; j < data.n; ++j) {
            double d = c[j], size = std::fabs(c[j]);
            for (int k = data.beg[j]; k < data.beg[j + 1]; ++k) {
                d -= data.val[k] * pi[data.ind[k]];
                size += std::fabs(data.val[k] * pi[data.ind[k]]);
            }
            worst = std::max(worst, std::fabs(d - dj[j]) / (1.0 + size));
        }
        return worst;
    }
    // The largest dual of the wrong sign for a maximisation: pi <= 0 on a
    // greater-than row, pi >= 0 on a less-than row.
    double max_dual_sign_miss() {
        const int m = ZLMgetnumrows(env_, lp_);
        std::vector<double> pi(m);
        std::vector<char> sense(m);
        EXPECT_EQ(ZLMgetpi(env_, lp_, pi.data(), 0, m - 1), 0);
        EXPECT_EQ(ZLMgetsense(env_, lp_, sense.data(), 0, m - 1), 0);
        double worst = 0.0;
        for (int i = 0; i < m; ++i) {
            if (sense[i] == 'G') worst = std::max(worst, pi[i]);
            if (sense[i] == 'L') worst = std::max(worst, -pi[i]);
        }
        return worst;
    }
};

TEST_F(SiftFinishSigns, BadlyScaledMaximisationKeepsTheFinishingRunsAnswer) {
    const std::string path = "/tmp/zelmo_sift_signs_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kBadlyScaledMax, f);
    std::fclose(f);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
    const int status = ZLMgetstat(env_, lp_);
    ASSERT_TRUE(status == ZLM_STAT_OPTIMAL || status == ZLM_STAT_OPTIMAL_INFEAS) << status;
    // Whatever the status, the values read back belong together.
    EXPECT_LE(reduced_cost_miss(), 1e-9);
    if (status == ZLM_STAT_OPTIMAL) {
        const lptest::lp_model_data data(env_, lp_);
        std::vector<double> x(data.n);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, data.n - 1), 0);
        EXPECT_LE(data.row_violation(x), 1e-6);
        EXPECT_LE(data.bound_violation(x), 1e-6);
        EXPECT_LE(max_dual_sign_miss(), 1e-6);
    }
}

// A maximisation over covering rows, stopped before any sifting pass: the
// first work LP's point is the answer, marked primal feasible afterwards,
// and its duals read back with the signs they were installed with.
TEST_F(SiftFinishSigns, StoppedMaximisationReadsItsDualsAsInstalled) {
    const int m = 20, n = 3000;
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> obj(n), lb(n, 0.0), ub(n), rhs(m), val;
    std::vector<char> sense(m, 'G');
    std::vector<int> beg(n), cnt(n), ind;
    for (int i = 0; i < m; ++i) rhs[i] = 1.0 + 9.0 * u(gen);
    for (int j = 0; j < n; ++j) {
        beg[j] = static_cast<int>(ind.size());
        for (int i = 0; i < m; ++i)
            if (u(gen) < 0.15) {
                ind.push_back(i);
                val.push_back(0.5 + 2.0 * u(gen));
            }
        cnt[j] = static_cast<int>(ind.size()) - beg[j];
        obj[j] = -(1.0 + 10.0 * u(gen));
        ub[j] = j % 3 == 0 ? 2.0 : ZLM_INFBOUND;
    }
    ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, ZLM_MAX, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_SIFTITLIM, 0), 0);
    ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_IT_LIM);
    EXPECT_LE(reduced_cost_miss(), 1e-9);
    // Run to the end, the same problem's optimum has them too.
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_SIFTITLIM, 2100000000), 0);
    ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
    ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    EXPECT_LE(reduced_cost_miss(), 1e-9);
    EXPECT_LE(max_dual_sign_miss(), 1e-6);
}

}  // namespace
}  // namespace zelmo::test
