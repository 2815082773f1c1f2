// The QP crossover's fallback start: a point that fits no crossover basis
// leaves the QP simplex to its qstart basis, and what the failed attempts
// left in the KKT problem must not reach that run. The point here is a
// maximised QP's barrier point with its reduced costs and row duals taken
// in the wrong sense: every road of the crossover's start is tried on it,
// each listing the point's free values as superbasics, and all fail.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qp/crossover/qp_crossover.hpp"
#include "qp/simplex/qp_answer_check.hpp"
#include "qp/simplex/qpspx_fixture.hpp"

namespace zelmo::qpspxtest {
namespace {

// max -2.25 x3 + 8.75 x4 + 1.625 x5 - 1/2 (3.125 x4^2 + 1.125 x5^2) - 22.25
// s.t. -2.75 x3 + 3 x4 - x6 = 1.0966..., with x5 free and in no row: its
// optimal value 1.625 / 1.125 is the whole of its reduced cost's balance.
constexpr const char* kModel = R"(Maximize
 obj: - 2.25 x3 + 8.75 x4 + 1.625 x5 + [ - 3.125 x4 ^2 - 1.125 x5 ^2 ] / 2
      - 22.25
Subject To
 c1: - 2.75 x3 + 3 x4 - x6  = 1.0966192536557786
Bounds
-2 <= x3 <= -1
-1.375 <= x4 <= 0.010135645001300597
      x5 Free
 0 <= x6 <= 1.6837876813481196
End
)";

class crossover_fallback_test : public qpspx_test {
protected:
    void read_model() {
        const std::string file = testing::TempDir() + "crossover_fallback.lp";
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            std::fputs(kModel, f);
            std::fclose(f);
        }
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), "LP"), 0);
        std::remove(file.c_str());
    }
};

TEST_F(crossover_fallback_test, AStartThatFitsNoBasisEndsAtTheOptimum) {
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    read_model();
    const int n = ZLMgetnumcols(env_, lp_), m = ZLMgetnumrows(env_, lp_);
    // The reference: the QP simplex from its own start.
    ASSERT_EQ(ZLMqpopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    double optimum = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &optimum), 0);
    // The barrier's point, without crossover.
    ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, -1);
    ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
    std::vector<double> x(n), dj(n), pi(m);
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetdj(env_, lp_, dj.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetpi(env_, lp_, pi.data(), 0, m - 1), 0);
    for (double& v : dj) v = -v;
    for (double& v : pi) v = -v;
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        const qp_interior_point point{x.data(), dj.data(), pi.data()};
        ASSERT_EQ(qp_optimize_from_point(e(), qp(), nullptr, method, &point), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        EXPECT_NEAR(z, optimum, 1e-9 * (1.0 + std::fabs(optimum)));
        qpcheck::expect_optimal_answer(env_, lp_, 1e-6);
        int j = -1;
        ASSERT_EQ(ZLMgetcolindex(env_, lp_, "x5", &j), 0);
        std::vector<double> got(n);
        ASSERT_EQ(ZLMgetx(env_, lp_, got.data(), 0, n - 1), 0);
        EXPECT_NEAR(got[j], 1.625 / 1.125, 1e-9);
    }
}

}  // namespace
}  // namespace zelmo::qpspxtest
