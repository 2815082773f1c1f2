// The relaxation's claims against the returned point, on the analysis
// regressions: the value reported by the measure-only modes is the
// returned point's relaxation recomputed from the original rows and
// bounds; the optimizing mode keeps that relaxation within the relaxation
// tolerance of the measure-only minimum; a problem whose phase-one point
// meets it within its tolerances gets the same answer in both modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/feasopt/feasopt_check.hpp"
#include "common/lp_test_util.hpp"

namespace {

using feasopttest::violation_of;

// gran's least sum of violations, and the rounding of its seven digits.
constexpr double kGranMinimum = 0.0262236;
constexpr double kGranRounding = 5e-8;

std::string path_of(const char* model) {
    return std::string(ZELMO_TEST_DATA) + "/analysis-regressions/" + model + ".mps.gz";
}

struct run_result {
    int status = 0;
    double reported = NAN;
    feasopttest::violation point;
};

run_result relax(ZLMENVptr env, ZLMLPptr lp, int mode) {
    run_result r;
    const lptest::lp_arrays a(env, lp);
    const feasopttest::all_ones p(a.m, a.n);
    EXPECT_EQ(ZLMsetintparam(env, ZLM_PARAM_FEASOPTMODE, mode), 0);
    EXPECT_EQ(ZLMfeasopt(env, lp, p.rows.data(), nullptr, p.cols.data(), p.cols.data()), 0);
    r.status = ZLMgetstat(env, lp);
    EXPECT_EQ(ZLMgetobjval(env, lp, &r.reported), 0);
    r.point = violation_of(a, feasopttest::values(env, lp));
    return r;
}

class FeasoptTruth : public lptest::env_lp_test, public ::testing::WithParamInterface<const char*> {};

TEST_P(FeasoptTruth, ReportedValueIsThePointsAndModeOneKeepsTheMinimum) {
    const std::string file = path_of(GetParam());
    if (!feasopttest::readable(file)) GTEST_SKIP() << "needs ../shared/data/analysis-regressions";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
    const double eprelax = 1e-6;
    const run_result min_sum = relax(env_, lp_, ZLM_FEASOPT_MIN_SUM);
    const run_result opt_sum = relax(env_, lp_, ZLM_FEASOPT_OPT_SUM);
    const double v = min_sum.point.total, room = eprelax * std::max(1.0, v);
    if (min_sum.status == ZLM_STAT_FEASIBLE) {
        // cplex2: the phase-one point meets the problem within its
        // tolerances; the optimizing mode may not then call it infeasible.
        EXPECT_EQ(opt_sum.status, ZLM_STAT_FEASIBLE);
        EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_FEASOPT);
        EXPECT_LE(opt_sum.point.total, v + room);
        return;
    }
    EXPECT_EQ(min_sum.status, ZLM_STAT_FEASIBLE_RELAXED_SUM);
    EXPECT_NEAR(min_sum.reported, v, 1e-9 * std::max(1.0, v));
    // The minimum: gran's in rational arithmetic (its elastic LP solved
    // in double precision lands below it, at 0.0262028, as its relaxation
    // did), the others' from the hand-built elastic LP.
    const bool gran = std::string(GetParam()) == "gran";
    const double minimum = gran ? kGranMinimum : feasopttest::elastic_optimum(env_, lp_);
    ASSERT_FALSE(std::isnan(minimum));
    EXPECT_LE(v, minimum + room + (gran ? kGranRounding : 0.0)) << "the returned point is not a minimal relaxation";
    EXPECT_EQ(opt_sum.status, ZLM_STAT_OPTIMAL_RELAXED_SUM);
    EXPECT_LE(opt_sum.point.total, v + room) << "mode 1 gave up the minimal relaxation";
    // gran's quadratic relaxation is left to the barrier test's time.
    if (gran) return;
    const run_result min_quad = relax(env_, lp_, ZLM_FEASOPT_MIN_QUAD);
    if (min_quad.status == ZLM_STAT_FEASIBLE_RELAXED_QUAD) {
        EXPECT_NEAR(min_quad.reported, min_quad.point.squares, 1e-9 * std::max(1.0, min_quad.point.squares));
    }
}

INSTANTIATE_TEST_SUITE_P(Regressions, FeasoptTruth, ::testing::Values("cplex2", "refinery", "qual", "vol1", "gran"));

// gran's quadratic relaxation: the relaxation always has a point, so the
// answer is never "infeasible", whatever the optimizer makes of it (the QP
// simplex that takes over from the barrier stalled, and the relaxation
// read its unfinished point as infeasibility). The reported value is the
// returned point's sum of squares.
class FeasoptQuadratic : public lptest::env_lp_test {};

TEST_F(FeasoptQuadratic, GranIsNeverCalledInfeasible) {
    const std::string file = path_of("gran");
    if (!feasopttest::readable(file)) GTEST_SKIP() << "needs ../shared/data/analysis-regressions";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
    const run_result r = relax(env_, lp_, ZLM_FEASOPT_MIN_QUAD);
    EXPECT_NE(r.status, ZLM_STAT_INFEASIBLE);
    EXPECT_TRUE(r.status == ZLM_STAT_FEASIBLE_RELAXED_QUAD || r.status == ZLMMIP_ABORT_RELAXED) << r.status;
    EXPECT_NEAR(r.reported, r.point.squares, 1e-9 * std::max(1.0, r.point.squares));
}

}  // namespace

namespace {

// p0033 with c'x <= 3088, one unit below its optimum: relaxing the cut by
// 1 is a relaxation, so the least sum is at most 1. The binaries' bounds
// are their type, never opened (opened, they left binaries of infinite
// bounds and the relaxation was reported infeasible, status 103).
class FeasoptCutMip : public lptest::env_lp_test {};

TEST_F(FeasoptCutMip, BinaryBoundsStayAndTheCutGivesWay) {
    const std::string file = std::string(ZELMO_TEST_DATA) + "/miplib3/p0033.mps.gz";
    if (!feasopttest::readable(file)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0), 0);
    const int n = ZLMgetnumcols(env_, lp_);
    std::vector<double> c(n);
    ASSERT_EQ(ZLMgetobj(env_, lp_, c.data(), 0, n - 1), 0);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j)
        if (c[j] != 0) {
            ind.push_back(j);
            val.push_back(c[j]);
        }
    const double rhs = 3088.0;
    const char sense = 'L';
    const int zero = 0;
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &zero, ind.data(), val.data(),
                         nullptr, nullptr),
              0);
    const run_result r = relax(env_, lp_, ZLM_FEASOPT_MIN_SUM);
    EXPECT_EQ(r.status, ZLMMIP_FEASIBLE_RELAXED_SUM);
    EXPECT_NEAR(r.reported, r.point.total, 1e-9 * std::max(1.0, r.point.total));
    EXPECT_LE(r.point.total, 1.0 + 1e-6);
    EXPECT_GT(r.point.total, 0.0);
    // The optimizing mode keeps that minimum within the relaxation
    // tolerance (it ended 2e-6 above it).
    const run_result opt = relax(env_, lp_, ZLM_FEASOPT_OPT_SUM);
    EXPECT_EQ(opt.status, ZLMMIP_OPTIMAL_RELAXED_SUM);
    EXPECT_LE(opt.point.total, r.point.total + 1e-6 * std::max(1.0, r.point.total));
}

}  // namespace

namespace {

// lseu with c'x <= 1119, one unit below its optimum, relaxed by squares:
// moving the cut by 1 costs 1. A node relaxation with every binary fixed
// had a blocker behind its bound by 9e-7 whose pivot of 2e-6 made its
// ratio a step of -0.4; both QP simplex methods refused it until they
// stalled, the node had no point and nothing left to divide, and the
// relaxation ended with error 3019. One thread keeps the search on the
// nodes that showed it. At fifteen threads other nodes started from their
// parent's basis with a binary basic that the node had fixed; both methods
// stalled on it within ten iterations, and the search ended with 3019 in
// the sum-of-squares mode. Half a minute each: only with ZELMO_SLOW_TESTS.
class FeasoptCutMipSquares : public lptest::env_lp_test,
                             public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(FeasoptCutMipSquares, LseuGivesTheRelaxation) {
    const std::string file = std::string(ZELMO_TEST_DATA) + "/miplib3/lseu.mps.gz";
    if (!feasopttest::readable(file)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    if (std::getenv("ZELMO_SLOW_TESTS") == nullptr) GTEST_SKIP() << "slow case";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, std::get<1>(GetParam())), 0);
    const int n = ZLMgetnumcols(env_, lp_);
    std::vector<double> c(n);
    ASSERT_EQ(ZLMgetobj(env_, lp_, c.data(), 0, n - 1), 0);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j)
        if (c[j] != 0) {
            ind.push_back(j);
            val.push_back(c[j]);
        }
    const double rhs = 1119.0;
    const char sense = 'L';
    const int zero = 0;
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &zero, ind.data(), val.data(),
                         nullptr, nullptr),
              0);
    const int mode = std::get<0>(GetParam());
    const run_result r = relax(env_, lp_, mode);
    if (mode == ZLM_FEASOPT_MIN_QUAD) {
        EXPECT_EQ(r.status, ZLMMIP_FEASIBLE_RELAXED_QUAD);
        EXPECT_NEAR(r.reported, r.point.squares, 1e-9 * std::max(1.0, r.point.squares));
    } else {
        EXPECT_EQ(r.status, ZLMMIP_OPTIMAL_RELAXED_QUAD);
    }
    EXPECT_LE(r.point.squares, 1.0 + 1e-5);
    EXPECT_GT(r.point.squares, 0.0);
}

INSTANTIATE_TEST_SUITE_P(ModesAndThreads, FeasoptCutMipSquares,
                         ::testing::Combine(::testing::Values(ZLM_FEASOPT_MIN_QUAD, ZLM_FEASOPT_OPT_QUAD),
                                            ::testing::Values(1, 15)));

}  // namespace

namespace {

// A count run stopped before its optimum (a node limit) reports the
// returned point's count of rows and bounds it misses past the tolerance,
// not its incumbent's count of switched-on binaries (gran under a limit:
// 5,915 reported for a point that misses 42).
class FeasoptCountStopped : public lptest::env_lp_test {};

TEST_F(FeasoptCountStopped, ReportsThePointsCount) {
    const std::string file = path_of("gran");
    if (!feasopttest::readable(file)) GTEST_SKIP() << "needs ../shared/data/analysis-regressions";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 50), 0);
    const run_result r = relax(env_, lp_, ZLM_FEASOPT_MIN_INF);
    ASSERT_TRUE(r.status == ZLMMIP_ABORT_RELAXED || r.status == ZLM_STAT_FEASIBLE_RELAXED_INF) << r.status;
    // Each miss past 1e-6 counts once (every preference is 1).
    EXPECT_EQ(r.reported, static_cast<double>(r.point.count));
}

}  // namespace
