// The continuous Benders solve end to end: generated two-stage LPs and
// annotated netlib models reach the optimum of the direct solve, their
// solutions checked against the model's own rows and bounds; the log, the
// status, the eta scale rule and repeatability.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/failing_allocator.hpp"
#include "mip/benders/benders_fixture.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "runtime/memory.hpp"

namespace zelmo::benderstest {
namespace {

class BendersLoopTest : public BendersTest {
protected:
    void SetUp() override {
        BendersTest::SetUp();
        chan_add_func_dest(raw_env(), raw_env()->channel[kChanResults], &results_, &append_text);
    }

    // The optimum of the model solved directly, without Benders.
    double direct_optimum(const twostage::model& md) {
        ZLMLPptr lp = make(md, false);
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_OFF), 0);
        EXPECT_EQ(ZLMlpopt(env_, lp), 0);
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp), ZLM_STAT_OPTIMAL);
        double v = 0.0;
        EXPECT_EQ(ZLMgetobjval(env_, lp, &v), 0);
        return v;
    }

    // Solves md by Benders through the given entry and checks the answer
    // against the model itself.
    void solve_and_check(const twostage::model& md, bool via_lpopt, double expected) {
        ZLMLPptr lp = make(md, false);
        annotate(lp, md.block);
        ASSERT_EQ(via_lpopt ? ZLMlpopt(env_, lp) : ZLMbendersopt(env_, lp), 0) << warnings_ << errors_;
            EXPECT_EQ(ZLMgetmethod(env_, lp), ZLM_ALG_BENDERS);
        EXPECT_EQ(ZLMgetstat(env_, lp), ZLM_STAT_OPTIMAL);
        std::vector<double> x(static_cast<std::size_t>(md.ncols()));
        ASSERT_EQ(ZLMgetx(env_, lp, x.data(), 0, md.ncols() - 1), 0);
        EXPECT_LE(md.violation(x), 1e-6);
        const double tol = 1e-6 * (1.0 + std::fabs(expected));
        EXPECT_NEAR(md.objective(x), expected, tol);
        double v = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp, &v), 0);
        EXPECT_NEAR(v, expected, tol);
    }

    std::string results_;

protected:
    static void append_text(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }
};

TEST_F(BendersLoopTest, GeneratedTwoStageLpsReachTheDirectOptimum) {
    struct gen_case {
        const char* what;
        twostage::model md;
    };
    const gen_case cases[] = {
        {"newsvendor 3x2", twostage::newsvendor(3, 2)},
        {"newsvendor 5x40", twostage::newsvendor(5, 40)},
        {"farmer 3", twostage::farmer(3)},
        {"farmer 30", twostage::farmer(30)},
        {"facility 3x4x5", twostage::facility_location(3, 4, 5)},
    };
    for (const gen_case& c : cases) {
        SCOPED_TRACE(c.what);
        const double best = direct_optimum(c.md);
        for (bool via_lpopt : {false, true}) {
            SCOPED_TRACE(via_lpopt ? "lpopt" : "bendersopt");
            solve_and_check(c.md, via_lpopt, best);
        }
    }
}

// Presolve reduces the whole problem before it is decomposed: fixed
// master and subproblem columns, singleton rows that become bounds or go
// as redundant. The point on the caller's columns is the direct optimum,
// through both entries and at 1 and 4 threads alike.
TEST_F(BendersLoopTest, PresolvedWorkingProblemReachesTheDirectOptimum) {
    twostage::model models[] = {twostage::farmer(4), twostage::facility_location(3, 4, 3)};
    for (twostage::model& md : models) {
        SCOPED_TRACE(md.name);
        const int fixed_master = md.col(3.0, 2.0, 2.0, 'C', 0, 2.0);
        md.row({{fixed_master, 1.0}}, 'L', 4.0, 0);
        const int fixed_sub = md.col(1.0, 1.5, 1.5, 'C', 1, 1.5);
        md.row({{fixed_sub, 1.0}}, 'L', 5.0, 1);
        const int bounded = md.col(2.0, 0.0, ZLM_INFBOUND, 'C', 2, 1.0);
        md.row({{bounded, 1.0}}, 'G', 1.0, 2);
        const double best = direct_optimum(md);
        std::vector<std::vector<double>> points;
        for (int threads : {1, 4}) {
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads), 0);
            for (bool via_lpopt : {false, true}) {
                SCOPED_TRACE(std::to_string(threads) + (via_lpopt ? " lpopt" : " bendersopt"));
                solve_and_check(md, via_lpopt, best);
                std::vector<double> x(static_cast<std::size_t>(md.ncols()));
                ASSERT_EQ(ZLMgetx(env_, problems_.back(), x.data(), 0, md.ncols() - 1), 0);
                EXPECT_NEAR(x[bounded], 1.0, 1e-6);
                points.push_back(std::move(x));
            }
        }
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 0), 0);
        EXPECT_EQ(points[0], points[2]);
        EXPECT_EQ(points[1], points[3]);
    }
}

// A problem presolve solves alone ends the road with presolve's point,
// method 13 and the direct optimum; one presolve proves infeasible ends
// infeasible.
TEST_F(BendersLoopTest, PresolveAloneSolvesOrRefutesTheWorkingProblem) {
    twostage::model md;
    md.name = "chain";
    md.scenarios = 1;
    std::vector<int> x, y;
    for (int i = 0; i < 3; ++i) x.push_back(md.col(1.0, 1.0 + i, 1.0 + i, 'C', 0, 1.0 + i));
    for (int i = 0; i < 3; ++i) y.push_back(md.col(2.0, 0.0, 10.0, 'C', 1, 1.0 + i));
    for (int i = 0; i < 3; ++i) md.row({{y[i], 1.0}, {x[i], -1.0}}, 'G', 0.0, 1);
    const double best = direct_optimum(md);
    EXPECT_NEAR(best, 6.0 + 12.0, 1e-9);
    solve_and_check(md, false, best);
    // y_0 >= x_0 = 1 against y_0 <= 0.5.
    md.ub[y[0]] = 0.5;
    ZLMLPptr lp = make(md, false);
    annotate(lp, md.block);
    ASSERT_EQ(ZLMbendersopt(env_, lp), 0);
    const int stat = ZLMgetstat(env_, lp);
    EXPECT_TRUE(stat == ZLM_STAT_INFEASIBLE || stat == ZLM_STAT_INForUNBD) << stat;
}

// Rows that only bound propagation refutes (presolve on the Benders road
// keeps them; the core point's and the build's propagation finds the
// contradiction): the call succeeds with an infeasible status, as the dual
// simplex says, on every strategy that takes the annotation.
TEST_F(BendersLoopTest, RowsBoundPropagationRefutesEndInfeasibleNotInError) {
    twostage::model md;
    md.name = "refuted";
    md.scenarios = 2;
    const double obj[10] = {-3, 0, 3, 6, 1, 5, 2, 1, -3, 6};
    const double ub[10] = {1, 1, 2, 1e20, 3, 3, 2, 6, 6, 4};
    const int block[10] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
    std::vector<int> x;
    for (int j = 0; j < 10; ++j) x.push_back(md.col(obj[j], 0.0, ub[j], 'C', block[j], 0.0));
    md.row({{x[0], 1}, {x[1], 1}, {x[2], 1}}, 'L', 2, 0);
    md.row({{x[1], -2}, {x[3], 1}}, 'L', 0, 1);
    md.row({{x[0], -1}, {x[5], 1}}, 'L', 0, 1);
    md.row({{x[0], 3}, {x[3], 1}, {x[4], 1}}, 'E', 4, 1);
    md.row({{x[1], 2}, {x[3], 2}, {x[4], 1}}, 'E', 3, 1);
    md.row({{x[0], -3}, {x[8], 1}}, 'L', 0, 2);
    md.row({{x[1], -2}, {x[9], 1}}, 'L', 0, 2);
    md.row({{x[6], 1}, {x[7], 1}, {x[8], 1}, {x[9], 1}}, 'G', 8, 2);
    md.row({{x[6], 1}, {x[7], 2}}, 'E', 7, 2);
    md.row({{x[2], -1}, {x[7], -2}, {x[8], 1}, {x[9], 1}}, 'E', -3, 2);
    md.row({{x[6], 1}, {x[7], 1}, {x[9], -2}}, 'E', 0, 2);
    ZLMLPptr plain = make(md, false);
    ASSERT_EQ(ZLMdualopt(env_, plain), 0);
    ASSERT_EQ(ZLMgetstat(env_, plain), ZLM_STAT_INFEASIBLE);
    for (const int strategy : {ZLM_BENDERSSTRATEGY_USER, ZLM_BENDERSSTRATEGY_WORKERS}) {
        SCOPED_TRACE(strategy);
        ZLMLPptr lp = make(md, false);
        annotate(lp, md.block);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, strategy), 0);
        ASSERT_EQ(ZLMbendersopt(env_, lp), 0) << errors_;
        const int stat = ZLMgetstat(env_, lp);
        EXPECT_TRUE(stat == ZLM_STAT_INFEASIBLE || stat == ZLM_STAT_INForUNBD) << stat;
    }
}

// Without presolve a phase-one solve of a block can end without a proof
// of infeasibility; the block then gives no cut at that point instead of
// failing the call with 1265, and the loop still reaches the optimum 40.
TEST_F(BendersLoopTest, BlockWithoutFarkasProofGivesNoCutNotAFailure) {
    twostage::model md;
    md.name = "noproof";
    md.scenarios = 2;
    const double obj[15] = {7, 1, 4, 3, -4, 1, -2, 3, 3, 6, -1, 6, 6, 5, 4};
    const double ub[15] = {1, 1, 1, 1, 1, 3, 1, 1, 4, 1, 4, 4, 1, 5, 1e20};
    const int block[15] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2};
    std::vector<int> x;
    for (int j = 0; j < 15; ++j) x.push_back(md.col(obj[j], 0.0, ub[j], 'C', block[j], 0.0));
    md.row({{x[0], 1}, {x[1], 1}, {x[2], 1}, {x[3], 1}, {x[4], 1}, {x[5], 1}, {x[6], 1}, {x[7], 1}, {x[8], 1}}, 'L', 10,
           0);
    md.row({{x[1], -2}, {x[9], 1}}, 'L', 0, 1);
    md.row({{x[6], -2}, {x[10], 1}}, 'L', 0, 1);
    md.row({{x[2], -2}, {x[11], 1}}, 'L', 0, 1);
    md.row({{x[9], 1}, {x[10], 1}, {x[11], 1}}, 'G', 4, 1);
    md.row({{x[1], -2}, {x[9], 2}, {x[10], 1}}, 'L', 0, 1);
    md.row({{x[1], 2}, {x[11], -1}}, 'L', 0, 1);
    md.row({{x[3], -2}, {x[13], 1}}, 'L', 0, 2);
    md.row({{x[4], -2}, {x[14], 1}}, 'L', 0, 2);
    md.row({{x[12], 1}, {x[13], 1}, {x[14], 1}}, 'G', 4, 2);
    md.row({{x[0], 2}, {x[3], -2}, {x[12], 1}, {x[14], 1}}, 'G', 2, 2);
    md.row({{x[3], 2}, {x[7], 1}, {x[12], 1}, {x[13], 2}, {x[14], 1}}, 'G', 9, 2);
    md.row({{x[0], -1}, {x[2], -3}, {x[3], -2}, {x[4], -2}, {x[7], 1}, {x[13], -2}, {x[14], 1}}, 'E', -9, 2);
    md.row({{x[0], -3}, {x[7], 2}, {x[12], 1}, {x[13], 1}}, 'E', 1, 2);
    const double best = direct_optimum(md);
    EXPECT_NEAR(best, 40.0, 1e-9);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    for (const int strategy : {ZLM_BENDERSSTRATEGY_USER, ZLM_BENDERSSTRATEGY_WORKERS}) {
        SCOPED_TRACE(strategy);
        ZLMLPptr lp = make(md, false);
        annotate(lp, md.block);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, strategy), 0);
        ASSERT_EQ(ZLMbendersopt(env_, lp), 0) << errors_;
        ASSERT_EQ(ZLMgetstat(env_, lp), ZLM_STAT_OPTIMAL);
        double value = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp, &value), 0);
        EXPECT_NEAR(value, best, 1e-6 * (1.0 + std::fabs(best)));
        std::vector<double> point(15);
        ASSERT_EQ(ZLMgetx(env_, lp, point.data(), 0, 14), 0);
        EXPECT_LE(md.violation(point), 1e-6);
    }
}

// A master that holds its point within its own feasibility tolerance while
// a block's Farkas cut, 1.5 x0 + 3 x1 >= 6 at x0 = 2 and x1 = 0.99999886,
// is violated just beyond the acceptance threshold: the master takes the
// row without a pivot and the same cut comes back at the same point. The
// loop added it forever (a random two-stage draw whose plain solve proves
// 28.5). Held tighter, the master takes the cut and the loop proves the
// optimum at a point that holds the model. The time limit only keeps a
// hang from stalling the run.
TEST_F(BendersLoopTest, CutTheMasterTakesWithoutAPivotEndsTheLoop) {
    twostage::model md;
    md.name = "samepoint";
    md.scenarios = 2;
    const double obj[11] = {8, -1, 8, 0, 2, 1, 1, 1, 1, -2, 3};
    const double ub[11] = {2, 1, 3, 2, 1e20, 5, 1e20, 2, 1, 4, 1e20};
    const int block[11] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2};
    std::vector<int> x;
    for (int j = 0; j < 11; ++j) x.push_back(md.col(obj[j], 0.0, ub[j], 'C', block[j], 0.0));
    md.row({{x[1], -2}, {x[6], 1}}, 'L', 0, 1);
    md.row({{x[4], 1}, {x[5], 1}, {x[6], 1}, {x[7], 1}}, 'G', 6, 1);
    md.row({{x[4], -2}, {x[6], 1}, {x[7], 1}}, 'E', -5, 1);
    md.row({{x[0], -2}, {x[9], 1}}, 'L', 0, 2);
    md.row({{x[8], 1}, {x[9], 1}, {x[10], 1}}, 'G', 5, 2);
    md.row({{x[1], -3}, {x[9], -2}, {x[10], 1}}, 'E', -4, 2);
    md.row({{x[8], 1}, {x[9], 1}}, 'L', 2, 2);
    md.row({{x[0], -3}, {x[8], 2}, {x[9], 1}}, 'E', -4, 2);
    const double best = direct_optimum(md);
    EXPECT_NEAR(best, 28.5, 1e-9);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 20.0), 0);
    ZLMLPptr lp = make(md, false);
    annotate(lp, md.block);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_USER), 0);
    ASSERT_EQ(ZLMbendersopt(env_, lp), 0) << errors_;
    ASSERT_EQ(ZLMgetstat(env_, lp), ZLM_STAT_OPTIMAL);
    std::vector<double> point(11);
    ASSERT_EQ(ZLMgetx(env_, lp, point.data(), 0, 10), 0);
    EXPECT_LE(md.violation(point), 1e-6);
    double value = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp, &value), 0);
    EXPECT_NEAR(value, md.objective(point), 1e-6 * (1.0 + std::fabs(value)));
    EXPECT_NEAR(value, best, 1e-6 * (1.0 + std::fabs(best)));
    // The caller's tolerance is back after the solve.
    double eprhs = 0.0;
    ASSERT_EQ(ZLMgetdblparam(env_, ZLM_PARAM_EPRHS, &eprhs), 0);
    EXPECT_EQ(eprhs, 1e-6);
}

// Random two-stage LPs (presolve on) whose master reaches the optimal bound
// at a point where a block has no point and no cut to give, each solved,
// changed and solved again. Maximised, -34.25: a recourse column's link
// bounds cross by 2.6e-6, a presolve-implied lower bound above the link
// from a master column, less than the bound cut's 1e-6 in the master's
// units, and the loop ended with the numerical status; with row 21's
// right-hand side moved to -1, a block's phase-one measure stays within the
// feasibility cut tolerance, no cut was violated, the point never completed
// and the call answered success with no status at all. Minimised, 56 once
// x3's upper bound is 0: the numerical status at the bound; held tighter
// with the blocks at the caller's tolerance, the point the blocks completed
// missed a link row by 1.25e-6 (an optimum with infeasibilities). Held
// tighter, the master takes the bound and feasibility cuts, the blocks
// solve at its tolerance, and every solve proves the optimum.
TEST_F(BendersLoopTest, BlockWithNoPointAndNoCutHoldsTheMasterTighter) {
    const double inf = 1e20;
    auto build = [](twostage::model* md, const double* obj, const double* ub, const int* block, int n) {
        for (int j = 0; j < n; ++j) md->col(obj[j], 0.0, ub[j], 'C', block[j], 0.0);
    };
    struct draw {
        const char* what;
        twostage::model md;
        char change;  // 'R' a right-hand side, 'U' an upper bound
        int index;
        double value, before, after;
    };
    std::vector<draw> draws;
    {
        draw c{"maximised, row 21 moved", {}, 'R', 21, -1.0, -34.25, -34.25};
        twostage::model& md = c.md;
        md.name = "nocut";
        md.objsense = ZLM_MAX;
        md.scenarios = 4;
        const double obj[26] = {-4, -6, -1, -5, -6, -3, 2,  -3, -2, 3,  -4, -3, -2,
                                -1, 0,  -2, 2,  -1, -5, -2, -1, -5, -3, -3, -6, -3};
        const double ub[26] = {1,   1, 1,   1, 1,   1,   4,   4, inf, 2,   inf, inf, 1,
                               inf, 3, inf, 3, inf, inf, 4, inf, inf, 4, inf, 3,   inf};
        const int block[26] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4};
        build(&md, obj, ub, block, 26);
        auto v = [](int k) { return k - 1; };  // the draw's x1 .. x26
        md.row({{v(6), -4}, {v(7), 1}}, 'L', 0, 1);
        md.row({{v(1), -1}, {v(9), 1}}, 'L', 0, 1);
        md.row({{v(6), -1}, {v(10), 1}}, 'L', 0, 1);
        md.row({{v(3), -2}, {v(11), 1}}, 'L', 0, 1);
        md.row({{v(7), 1}, {v(8), 1}, {v(9), 1}, {v(10), 1}, {v(11), 1}, {v(12), 1}}, 'G', 7, 1);
        md.row({{v(4), -3}, {v(5), -2}, {v(7), 1}, {v(9), -1}, {v(10), -1}, {v(11), 2}, {v(12), -2}}, 'G', -8, 1);
        md.row({{v(4), 1}, {v(5), -2}, {v(9), -1}, {v(11), -1}}, 'L', -1, 1);
        md.row({{v(5), -3}, {v(7), -1}, {v(8), 1}, {v(9), 2}, {v(10), 2}, {v(11), -1}}, 'G', -4, 1);
        md.row({{v(4), -2}, {v(15), 1}}, 'L', 0, 2);
        md.row({{v(13), 1}, {v(14), 1}, {v(15), 1}}, 'G', 0, 2);
        md.row({{v(14), -2}}, 'E', -2, 2);
        md.row({{v(2), 3}, {v(15), 1}}, 'G', 4, 2);
        md.row({{v(3), -2}, {v(13), 2}, {v(14), 1}}, 'G', -3, 2);
        md.row({{v(5), -2}, {v(20), 1}}, 'L', 0, 3);
        md.row({{v(6), -2}, {v(21), 1}}, 'L', 0, 3);
        md.row({{v(16), 1}, {v(17), 1}, {v(18), 1}, {v(19), 1}, {v(20), 1}, {v(21), 1}, {v(22), 1}}, 'G', 7, 3);
        md.row({{v(6), 1}, {v(16), 2}, {v(17), 1}, {v(18), -2}, {v(19), 1}}, 'G', 6, 3);
        md.row({{v(1), 2}, {v(16), -1}, {v(18), 2}, {v(19), 1}, {v(21), 2}, {v(22), 1}}, 'E', 5, 3);
        md.row({{v(4), 2}, {v(16), -2}, {v(17), -2}, {v(18), 1}, {v(19), 1}, {v(22), -2}}, 'G', -1, 3);
        md.row({{v(2), -1}, {v(6), 2}, {v(16), -1}, {v(17), -2}, {v(18), -2}, {v(19), 1}, {v(22), -1}}, 'E', 0, 3);
        md.row({{v(2), -3}, {v(23), 1}}, 'L', 0, 4);
        md.row({{v(5), -5}, {v(24), 1}}, 'L', 0, 4);
        md.row({{v(1), -2}, {v(25), 1}}, 'L', 0, 4);
        md.row({{v(5), -3}, {v(24), 1}, {v(25), 1}, {v(26), -2}}, 'E', -3, 4);
        md.row({{v(1), -2}, {v(23), 1}, {v(24), -1}, {v(26), -2}}, 'G', -8, 4);
        md.row({{v(5), -1}, {v(24), 1}}, 'G', 1, 4);
        draws.push_back(std::move(c));
    }
    {
        draw c{"minimised, x3 fixed at 0", {}, 'U', 2, 0.0, 55.0 + 1.0 / 3.0, 56.0};
        twostage::model& md = c.md;
        md.name = "tightblocks";
        md.scenarios = 3;
        const double obj[26] = {5, 4, 2, 6, 3, 8, 7, 1, -1, 4, 0, 5, 5, 3, -2, 4, -2, 4, 1, 0, 4, 3, -1, 3, 3, 0};
        const double ub[26] = {1,   1,   1, 3, 1,   2, 1,   1, 5, 4, 5, inf, inf,
                               inf, 2, inf, 5, 4, inf, inf, 2, inf, 6, 1, 3, 4};
        const int block[26] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3};
        build(&md, obj, ub, block, 26);
        md.lb[19] = -inf;  // x20 is free
        auto v = [](int k) { return k - 1; };
        md.row({{v(1), -2}, {v(11), 1}}, 'L', 0, 1);
        md.row({{v(3), -1}, {v(12), 1}}, 'L', 0, 1);
        md.row({{v(9), 1}, {v(10), 1}, {v(11), 1}, {v(12), 1}}, 'G', 6, 1);
        md.row({{v(7), 2}, {v(10), -2}, {v(11), 2}}, 'E', 2, 1);
        md.row({{v(1), 1}, {v(2), -1}, {v(4), -2}, {v(5), -3}, {v(6), -1}, {v(9), 1}, {v(11), -2}}, 'L', -13, 1);
        md.row({{v(13), -1}, {v(20), 1}}, 'E', 0, 2);
        md.row({{v(7), -2}, {v(13), 1}}, 'L', 0, 2);
        md.row({{v(2), -3}, {v(16), 1}}, 'L', 0, 2);
        md.row({{v(7), -1}, {v(19), 1}}, 'L', 0, 2);
        md.row({{v(13), 1}, {v(14), 1}, {v(15), 1}, {v(16), 1}, {v(17), 1}, {v(18), 1}, {v(19), 1}}, 'G', 8, 2);
        md.row({{v(7), 3}, {v(14), -1}, {v(15), 1}, {v(19), -2}}, 'E', 3, 2);
        md.row({{v(1), -3}, {v(5), -1}, {v(13), -2}, {v(19), 1}}, 'G', -6, 2);
        md.row({{v(2), -1}, {v(5), -3}, {v(6), -3}, {v(13), -2}, {v(14), -2}, {v(16), -2}, {v(19), 1}}, 'L', -16, 2);
        md.row({{v(4), -1}, {v(21), 1}}, 'L', 0, 3);
        md.row({{v(5), -5}, {v(23), 1}}, 'L', 0, 3);
        md.row({{v(3), -1}, {v(24), 1}}, 'L', 0, 3);
        md.row({{v(6), -1}, {v(26), 1}}, 'L', 0, 3);
        md.row({{v(21), 1}, {v(22), 1}, {v(23), 1}, {v(24), 1}, {v(25), 1}, {v(26), 1}}, 'G', 9, 3);
        md.row({{v(23), -2}, {v(24), -1}, {v(26), -1}}, 'L', -8, 3);
        draws.push_back(std::move(c));
    }
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 0.0), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPAGAP, 1e-9), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 20.0), 0);
    for (draw& c : draws) {
        SCOPED_TRACE(c.what);
        twostage::model& md = c.md;
        EXPECT_NEAR(direct_optimum(md), c.before, 1e-9);
        ZLMLPptr lp = make(md, false);
        annotate(lp, md.block);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_USER), 0);
        for (const bool again : {false, true}) {
            SCOPED_TRACE(again ? "after the change" : "first solve");
            if (again) {
                if (c.change == 'R') {
                    ASSERT_EQ(ZLMchgrhs(env_, lp, 1, &c.index, &c.value), 0);
                    md.rhs[c.index] = c.value;
                } else {
                    ASSERT_EQ(ZLMchgbds(env_, lp, 1, &c.index, &c.change, &c.value), 0);
                    md.ub[c.index] = c.value;
                }
                EXPECT_NEAR(direct_optimum(md), c.after, 1e-9);
            }
            ASSERT_EQ(ZLMbendersopt(env_, lp), 0) << errors_;
            EXPECT_EQ(ZLMgetstat(env_, lp), ZLM_STAT_OPTIMAL);
            std::vector<double> point(26);
            ASSERT_EQ(ZLMgetx(env_, lp, point.data(), 0, 25), 0);
            EXPECT_LE(md.violation(point), 1e-6);
            double value = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp, &value), 0);
            const double best = again ? c.after : c.before;
            EXPECT_NEAR(value, md.objective(point), 1e-6 * (1.0 + std::fabs(value)));
            EXPECT_NEAR(value, best, 1e-6 * (1.0 + std::fabs(best)));
        }
    }
}

// A presolved two-stage LP whose rows imply x6 = 1 only in the limit of
// bound propagation: the master's bound on it stops 6.3e-7 short, and the
// master's vertex at that bound holds its rows to its scaled tolerance but
// misses -2 x6 - 2 x14 + x16 >= -6 by 1.25e-6 once joined with the blocks.
// The road answers optimal only on a point that holds the model, at each
// strategy that keeps the blocks and at one and three threads alike.
TEST_F(BendersLoopTest, JoinedPointThatMissesARowHoldsTheRoadTighter) {
    const double inf = 1e20;
    twostage::model md;
    md.name = "joined";
    md.objsense = ZLM_MAX;
    md.scenarios = 3;
    const double obj[22] = {-6, -4, 4, -5, -6, -6, -8, -5, 0, 0, -1, 0, 0, 3, -5, 2, -3, -5, -5, -1, 3, -3};
    const double ub[22] = {1, 3, 2, 3, 1, 1, 1, 3, 1, 5, inf, 3, inf, 6, 2, 4, inf, 5, inf, 1, 6, 5};
    const int block[22] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3};
    for (int j = 0; j < 22; ++j) md.col(obj[j], 0.0, ub[j], 'C', block[j], 0.0);
    md.lb[16] = -inf;  // x17 is free
    auto v = [](int k) { return k - 1; };  // the draw's x1 .. x22
    md.row({{v(1), -3}, {v(8), 1}}, 'L', 0, 1);
    md.row({{v(1), -1}, {v(9), 1}}, 'L', 0, 1);
    md.row({{v(7), -3}, {v(11), 1}}, 'L', 0, 1);
    md.row({{v(2), -1}, {v(13), 1}}, 'L', 0, 1);
    md.row({{v(8), 1}, {v(9), 1}, {v(10), 1}, {v(11), 1}, {v(12), 1}, {v(13), 1}}, 'G', 9, 1);
    md.row({{v(7), 2}, {v(11), 1}, {v(12), 1}}, 'L', 8, 1);
    md.row({{v(6), 2}, {v(10), 1}, {v(12), -2}, {v(13), 2}}, 'G', 5, 1);
    md.row({{v(4), -2}, {v(7), 1}, {v(8), 1}, {v(10), 1}, {v(13), 2}}, 'L', 2, 1);
    md.row({{v(14), -1}, {v(17), 1}}, 'E', 0, 2);
    md.row({{v(1), -4}, {v(14), 1}}, 'L', 0, 2);
    md.row({{v(6), -1}, {v(15), 1}}, 'L', 0, 2);
    md.row({{v(7), -4}, {v(16), 1}}, 'L', 0, 2);
    md.row({{v(14), 1}, {v(15), 1}, {v(16), 1}}, 'G', 6, 2);
    md.row({{v(1), 3}, {v(2), -2}, {v(3), -1}, {v(4), -2}, {v(16), 2}}, 'L', -6, 2);
    md.row({{v(6), -2}, {v(14), -2}, {v(16), 1}}, 'G', -6, 2);
    md.row({{v(6), -2}, {v(16), 1}}, 'E', 0, 2);
    md.row({{v(5), -2}, {v(6), -2}, {v(7), -2}, {v(16), 2}}, 'E', -2, 2);
    md.row({{v(5), -3}, {v(19), 1}}, 'L', 0, 3);
    md.row({{v(3), -2}, {v(21), 1}}, 'L', 0, 3);
    md.row({{v(18), 1}, {v(19), 1}, {v(20), 1}, {v(21), 1}, {v(22), 1}}, 'G', 6, 3);
    md.row({{v(1), 3}, {v(18), 2}, {v(21), 2}}, 'E', 13, 3);
    md.row({{v(1), -1}, {v(2), 2}, {v(4), 2}, {v(7), 3}, {v(19), 2}, {v(20), 1}, {v(21), 2}, {v(22), -1}}, 'G', 20, 3);
    md.row({{v(1), 2}, {v(2), 2}, {v(18), 2}, {v(19), 1}, {v(21), -1}}, 'G', 10, 3);
    md.row({{v(1), 3}, {v(2), 2}, {v(4), 1}, {v(7), 2}, {v(18), 1}, {v(19), 1}, {v(21), 1}, {v(22), 2}}, 'E', 25, 3);
    const double best = -1125.0 / 19.0;
    EXPECT_NEAR(direct_optimum(md), best, 1e-9);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 0.0), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPAGAP, 1e-9), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 20.0), 0);
    for (const int strategy : {ZLM_BENDERSSTRATEGY_USER, ZLM_BENDERSSTRATEGY_WORKERS})
        for (const int threads : {1, 3}) {
            SCOPED_TRACE("strategy " + std::to_string(strategy) + ", threads " + std::to_string(threads));
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, strategy), 0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads), 0);
            ZLMLPptr lp = make(md, false);
            annotate(lp, md.block);
            ASSERT_EQ(ZLMbendersopt(env_, lp), 0) << errors_;
            EXPECT_EQ(ZLMgetstat(env_, lp), ZLM_STAT_OPTIMAL);
            std::vector<double> point(22);
            ASSERT_EQ(ZLMgetx(env_, lp, point.data(), 0, 21), 0);
            EXPECT_LE(md.violation(point), 1e-6);
            double value = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp, &value), 0);
            EXPECT_NEAR(value, md.objective(point), 1e-6 * (1.0 + std::fabs(value)));
            EXPECT_NEAR(value, best, 1e-6 * (1.0 + std::fabs(best)));
        }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 0), 0);
}

// The three-scenario farmer of the literature (yields scaled by 0.8, 1.0
// and 1.2; a handling row that never binds keeps each scenario one
// block): optimum -108390 at 170, 80 and 250 acres.
TEST_F(BendersLoopTest, FarmerOfTheLiteratureHasItsKnownOptimum) {
    const twostage::model md = twostage::farmer(3);
    solve_and_check(md, false, -108390.0);
    ZLMLPptr lp = problems_.back();
    double acres[3];
    ASSERT_EQ(ZLMgetx(env_, lp, acres, 0, 2), 0);
    EXPECT_NEAR(acres[0], 170, 1e-5);
    EXPECT_NEAR(acres[1], 80, 1e-5);
    EXPECT_NEAR(acres[2], 250, 1e-5);
}

// The log: the header once, then lines at fixed columns; nothing at
// display level 0.
TEST_F(BendersLoopTest, LogHeaderAndLinesFollowTheDisplayLevel) {
    const twostage::model md = twostage::farmer(5);
    ZLMLPptr lp = make(md, false);
    annotate(lp, md.block);
    ASSERT_EQ(ZLMsetlongparam(env_, kParamBendLogInterval, 1), 0);
    ASSERT_EQ(ZLMbendersopt(env_, lp), 0);
    char header[128];
    std::snprintf(header, sizeof header, "%8s %15s %15s %8s %8s %8s %8s\n", "It", "Primal bound", "Dual bound",
                  "#ocuts", "#fcuts", "Itcnt", "Time");
    const std::size_t at = results_.find(header);
    ASSERT_NE(at, std::string::npos) << results_;
    EXPECT_EQ(results_.find(header, at + 1), std::string::npos);
    std::istringstream rest(results_.substr(at + std::string(header).size()));
    std::string line;
    int lines = 0;
    while (std::getline(rest, line)) {
        if (line.size() < 76 || line.find_first_not_of(" 0123456789.-") != std::string::npos) continue;
        ++lines;
        EXPECT_EQ(std::stoll(line.substr(0, 8)), lines - 1) << line;
        EXPECT_EQ(line[24], ' ');
        EXPECT_EQ(line[40], ' ');
    }
    EXPECT_GE(lines, 1);
    results_.clear();
    ASSERT_EQ(ZLMsetintparam(env_, kParamBendDisplay, 0), 0);
    ZLMLPptr again = make(md, false);
    annotate(again, md.block);
    ASSERT_EQ(ZLMbendersopt(env_, again), 0);
    EXPECT_EQ(results_.find("Primal bound"), std::string::npos) << results_;
}

TEST_F(BendersLoopTest, SameModelSameAnswerLogAndTicks) {
    const twostage::model md = twostage::newsvendor(4, 25);
    ASSERT_EQ(ZLMsetlongparam(env_, kParamBendLogInterval, 1), 0);
    // The first solve of an environment also starts its thread team:
    // compare the later ones.
    std::vector<double> values[3];
    std::string logs[3];
    double ticks[3];
    for (int run = 0; run < 3; ++run) {
        results_.clear();
        ZLMLPptr lp = make(md, false);
        annotate(lp, md.block);
        double t0 = 0.0, t1 = 0.0;
        ASSERT_EQ(ZLMgetdettime(env_, &t0), 0);
        ASSERT_EQ(ZLMbendersopt(env_, lp), 0);
        ASSERT_EQ(ZLMgetdettime(env_, &t1), 0);
        ticks[run] = t1 - t0;
        values[run].resize(static_cast<std::size_t>(md.ncols()));
        ASSERT_EQ(ZLMgetx(env_, lp, values[run].data(), 0, md.ncols() - 1), 0);
        ZLMfreeprob(env_, &problems_.back());
        problems_.pop_back();
        // Wall-clock seconds are the one field allowed to differ: the
        // loop's time column and the presolve line's seconds (its ticks
        // stay).
        std::istringstream in(results_);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("Presolve time = ", 0) == 0) {
                const std::size_t sec = line.find(" sec.");
                if (sec != std::string::npos) line.replace(16, sec - 16, "*");
            }
            logs[run] += line.substr(0, std::min<std::size_t>(line.size(), 67)) + "\n";
        }
    }
    EXPECT_EQ(values[0], values[1]);
    EXPECT_EQ(values[1], values[2]);
    EXPECT_EQ(logs[1], logs[2]);
    EXPECT_EQ(ticks[1], ticks[2]);
}

// A first master with a free eta and no bound on a column is unbounded:
// the ray sweep cuts it and the loop goes on to the optimum.
TEST_F(BendersLoopTest, UnboundedFirstMasterIsCutByTheRaySweep) {
    twostage::model md;
    md.name = "ray";
    md.scenarios = 1;
    // Master: x >= 0 unbounded above with cost -1; the subproblem forces
    // y >= x with y costing 2, so the optimum is x = 0 at cost 0, but the
    // master alone runs off along x.
    const int x = md.col(-1, 0, ZLM_INFBOUND, 'C', 0, 0);
    const int y = md.col(2, 0, ZLM_INFBOUND, 'C', 1, 0);
    const int z = md.col(0, 0, ZLM_INFBOUND, 'C', 1, 0);
    const int u = md.col(0, 0, ZLM_INFBOUND, 'C', 1, 0);
    md.row({{y, 1}, {x, -1}}, 'G', 0, 1);
    md.row({{z, 1}, {y, -1}}, 'G', 0, 1);
    md.row({{u, 1}, {z, -1}}, 'G', 0, 1);
    const double best = direct_optimum(md);
    EXPECT_NEAR(best, 0.0, 1e-9);
    // Presolve alone would solve this chain; the loop must meet the ray.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMsetlongparam(env_, kParamBendLogInterval, 1), 0);
    results_.clear();
    solve_and_check(md, false, best);
    // The ray iteration's dual bound: -1e20, wider than its column.
    std::istringstream in(results_);
    std::string line;
    ASSERT_TRUE(std::getline(in, line) && std::getline(in, line)) << results_;
    EXPECT_EQ(line.substr(0, 8), "       0");
    EXPECT_EQ(line.substr(24, 16), " -10000000000000") << line;
}

TEST_F(BendersLoopTest, EtaScaleIsTheNextPowerOfTwo) {
    struct scale_case {
        double v, scale;
    };
    const scale_case cases[] = {{3e-7, std::ldexp(1.0, -21)}, {1.0, 1.0}, {0.75, 1.0}, {5.0, 8.0}};
    double* scales = nullptr;
    for (const scale_case& c : cases) {
        double v = c.v;
        ASSERT_EQ(bend_scale_pow2(raw_env(), &scales, 3, 1, &v), 0);
        EXPECT_EQ(v, c.scale);
        EXPECT_EQ(scales[0], -1.0);
        EXPECT_EQ(scales[1], c.scale);
    }
    bend_scale_reset(&scales, 1);
    EXPECT_EQ(scales[1], -1.0);
    mem_free_and_null(env_allocator(raw_env()), &scales);
}

// Netlib LPs with the first third of their columns as master and the rest
// as one subproblem: a valid decomposition of any LP.
TEST_F(BendersLoopTest, AnnotatedNetlibModelsReachTheirOptimum) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/netlib/";
    if (!std::ifstream(dir + "models.tsv")) GTEST_SKIP() << "needs ../shared/data/netlib";
    struct netlib_case {
        const char* name;
        double optimum;
    };
    const netlib_case cases[] = {
        {"afiro", -464.7531429}, {"sc50a", -64.57507706},    {"sc50b", -70},          {"sc105", -52.20206121},
        {"adlittle", 225494.9632}, {"blend", -30.81214985}, {"share2b", -415.7322407}, {"kb2", -1749.90013},
        {"stocfor1", -41131.97622},
    };
    ASSERT_EQ(ZLMsetlongparam(env_, kParamBendLogInterval, 1), 0);
    for (const netlib_case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, c.name);
        ASSERT_EQ(status, 0);
        problems_.push_back(lp);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp, (dir + c.name + ".mps.gz").c_str(), nullptr), 0);
        const int n = ZLMgetnumcols(env_, lp), m = ZLMgetnumrows(env_, lp);
        std::vector<char> sense(static_cast<std::size_t>(m));
        ASSERT_EQ(ZLMgetsense(env_, lp, sense.data(), 0, m - 1), 0);
        bool ranged = false;
        for (char s : sense) ranged = ranged || s == 'R';
        if (ranged) continue;
        std::vector<int> blocks(static_cast<std::size_t>(n), 1);
        for (int j = 0; j < n / 3; ++j) blocks[j] = 0;
        annotate(lp, blocks);
        results_.clear();
        ASSERT_EQ(ZLMbendersopt(env_, lp), 0) << errors_;
        EXPECT_EQ(ZLMgetstat(env_, lp), ZLM_STAT_OPTIMAL);
        double v = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp, &v), 0);
        EXPECT_NEAR(v, c.optimum, 1e-6 * std::fabs(c.optimum) + 1e-6) << results_;
        // Bounds and rows from the model's own data.
        std::vector<double> x(static_cast<std::size_t>(n)), lb(x), ub(x), slack(static_cast<std::size_t>(m));
        ASSERT_EQ(ZLMgetx(env_, lp, x.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetlb(env_, lp, lb.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetub(env_, lp, ub.data(), 0, n - 1), 0);
        double worst = 0.0;
        for (int j = 0; j < n; ++j) worst = std::max({worst, lb[j] - x[j], x[j] - ub[j]});
        int nz = 0, surplus = 0;
        std::vector<int> beg(static_cast<std::size_t>(m) + 1), ind(static_cast<std::size_t>(n) * 8 + 4096);
        std::vector<double> val(ind.size()), rhs(static_cast<std::size_t>(m));
        ASSERT_EQ(ZLMgetrows(env_, lp, &nz, beg.data(), ind.data(), val.data(), static_cast<int>(ind.size()), &surplus,
                             0, m - 1),
                  0);
        ASSERT_EQ(ZLMgetrhs(env_, lp, rhs.data(), 0, m - 1), 0);
        beg[m] = nz;
        for (int i = 0; i < m; ++i) {
            double a = 0.0, scale = 1.0;
            for (int q = beg[i]; q < beg[i + 1]; ++q) {
                a += val[q] * x[ind[q]];
                scale = std::max(scale, std::fabs(val[q] * x[ind[q]]));
            }
            const double gap = (sense[i] == 'L' ? a - rhs[i] : sense[i] == 'G' ? rhs[i] - a : std::fabs(a - rhs[i]));
            worst = std::max(worst, gap / scale);
        }
        EXPECT_LE(worst, 1e-6);
    }
}

}  // namespace
}  // namespace zelmo::benderstest

namespace zelmo::benderstest {
namespace {

// Every Benders row of the master holds at the direct optimum, mapped into
// master space with its true subproblem costs as eta values.
void expect_cuts_hold(ZLMENVptr env, zlmenv* raw_env, zlmlp* lp, const std::vector<double>& optimum) {
    const bend_model* model = lp->benders != nullptr ? lp->benders->model : nullptr;
    ASSERT_NE(model, nullptr);
    auto* master = reinterpret_cast<ZLMLPptr>(model->master);
    const int n = ZLMgetnumcols(env, master), m = ZLMgetnumrows(env, master);
    std::vector<double> at(static_cast<std::size_t>(n));
    bend_map_to_master(raw_env, model, optimum.data(), at.data(), nullptr);
    ASSERT_GT(m, model->master_rows) << "no Benders cut was added";
    for (int i = model->master_rows; i < m; ++i) {
        int nz = 0, beg = 0, surplus = 0;
        std::vector<int> ind(static_cast<std::size_t>(n));
        std::vector<double> val(static_cast<std::size_t>(n));
        ASSERT_EQ(ZLMgetrows(env, master, &nz, &beg, ind.data(), val.data(), n, &surplus, i, i), 0);
        double rhs = 0.0, act = 0.0, scale = 1.0;
        ASSERT_EQ(ZLMgetrhs(env, master, &rhs, i, i), 0);
        for (int q = 0; q < nz; ++q) {
            act += val[q] * at[ind[q]];
            scale = std::max(scale, std::fabs(val[q] * at[ind[q]]));
        }
        EXPECT_LE(act - rhs, 1e-6 * scale) << "cut row " << i;
    }
}

TEST_F(BendersLoopTest, BendersCutsNeverCutOffTheKnownOptimum) {
    // The cuts are read off the master of the problem's own decomposition,
    // which a presolved solve builds on the reduced problem instead.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    const twostage::model models[] = {twostage::newsvendor(4, 30), twostage::farmer(12),
                                      twostage::facility_location(3, 4, 6)};
    for (const twostage::model& md : models) {
        SCOPED_TRACE(md.name);
        ZLMLPptr direct = make(md, false);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_OFF), 0);
        ASSERT_EQ(ZLMlpopt(env_, direct), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
        std::vector<double> optimum(static_cast<std::size_t>(md.ncols()));
        ASSERT_EQ(ZLMgetx(env_, direct, optimum.data(), 0, md.ncols() - 1), 0);
        ZLMLPptr lp = make(md, false);
        annotate(lp, md.block);
        ASSERT_EQ(ZLMbendersopt(env_, lp), 0);
        expect_cuts_hold(env_, raw_env(), raw(lp), optimum);
    }
}

TEST(BendersStatus, ConvergedSolveStatusFromMasterAndSubproblems) {
    struct status_case {
        int master;
        std::vector<int> sub;
        int status;
    };
    const int O = ZLM_STAT_OPTIMAL, OI = ZLM_STAT_OPTIMAL_INFEAS, NB = ZLM_STAT_NUM_BEST;
    const status_case cases[] = {
        {O, {O, NB, O}, NB},
        {O, {O, OI, NB}, NB},
        {OI, {O}, OI},
        {O, {O, ZLM_STAT_UNBOUNDED}, ZLM_STAT_UNBOUNDED},
        {O, {ZLM_STAT_ABORT_TIME_LIM}, 0},
        {ZLM_STAT_ABORT_TIME_LIM, {O}, 0},
        {ZLM_STAT_ABORT_TIME_LIM, {}, ZLM_STAT_ABORT_TIME_LIM},
        {ZLM_STAT_INFEASIBLE, {O}, ZLM_STAT_INFEASIBLE},
        {ZLM_STAT_UNBOUNDED, {O}, ZLM_STAT_BENDERS_MASTER_UNBOUNDED},
        {NB, {O, OI}, NB},
        {O, {O, O}, O},
    };
    for (const status_case& c : cases) {
        EXPECT_EQ(bend_lp_status(c.master, c.sub.data(), static_cast<int>(c.sub.size())), c.status)
            << "master " << c.master;
    }
}

// The clean-up of a cut over three master columns (bounds [-1e12, 1e12]
// on column 2, [0, 10] elsewhere) and an eta column 3.
TEST_F(BendersLoopTest, CutCleanUpDropsTinyTermsAndRefusesWideCuts) {
    struct clean_case {
        const char* what;
        std::vector<double> coef;  // columns 0..2, then eta
        double rhs;
        bool added;
        double rhs_after;  // of the pool's cut before its normalisation
    };
    const clean_case cases[] = {
        {"plain", {1, 2, 0, -1}, -5, true, -5},
        {"tiny term on a small bound: dropped, rhs corrected", {1, 2e-11, 0, -1}, -5, true, -5},
        {"1e-12 on a 1e12 bound: the cut is discarded", {1, 0, 1e-12, -1}, -5, false, 0},
        {"dynamism above 1e10", {1, 0, 0, -1e-10 * 0.5}, -5, false, 0},
        {"not violated at the evaluation point", {1, 0, 0, -1}, 100, false, 0},
    };
    for (const clean_case& c : cases) {
        SCOPED_TRACE(c.what);
        zlmenv* e = raw_env();
        double lb[4] = {0, 0, -1e12, -1e20}, ub[4] = {10, 10, 1e12, 1e20}, x[4] = {4, 4, 0, -1};
        benders_decomposition d{};
        d.count = 1;
        d.n = 4;
        d.master_lb = lb;
        d.master_ub = ub;
        bend_subproblem sp{};
        std::int32_t index[4];
        double value[4];
        sp.cut_index = index;
        sp.cut_value = value;
        sp.eta = 3;
        sp.scale = 1.0;
        for (int j = 0; j < 4; ++j) {
            if (c.coef[j] == 0.0) continue;
            index[sp.cut_count] = j;
            value[sp.cut_count++] = c.coef[j];
        }
        sp.cut_rhs = c.rhs;
        cut_pool* pool = nullptr;
        ASSERT_EQ(cpool_create(e, 10, 100, 1, 0, nullptr, &pool), 0);
        bend_sweep_in in{};
        in.threshold = 1e-6;
        in.pool = pool;
        in.decomposition = &d;
        in.point = x;
        in.evaluation = x;
        int added = -1;
        ASSERT_EQ(bend_offer_cut(e, in, &sp, 0, 0, &added), 0);
        EXPECT_EQ(added != 0, c.added);
        EXPECT_EQ(cpool_live_count(pool), c.added ? 1 : 0);
        cpool_free(e, &pool);
    }
}

// A subproblem whose value equals point x scale + the optimality-cut
// tolerance is not violated; a hair less on the eta value is.
TEST_F(BendersLoopTest, OptimalityCutToleranceIsStrict) {
    const twostage::model md = twostage::newsvendor(3, 2);
    ZLMLPptr lp = make(md, false);
    annotate(lp, md.block);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 1, 1), 0);
    ASSERT_EQ(benders_build(raw_env(), raw(lp)), 0);
    benders_decomposition* d = raw(lp)->benders->decomposition;
    bend_model* model = raw(lp)->benders->model;
    d->model = model;
    ASSERT_EQ(bend_prepare_master_arrays(raw_env(), model, d), 0);
    std::vector<double> point(static_cast<std::size_t>(d->n), 5.0);
    bend_subproblem* sp = d->subproblems[0];
    ASSERT_GE(sp->eta, 0);
    point[sp->eta] = -1e6;
    bend_sweep_in in{};
    in.threshold = 1e75;
    in.decomposition = d;
    in.point = point.data();
    in.evaluation = point.data();
    bend_sweep_result r{};
    ASSERT_EQ(bend_cut_sweep(raw_env(), in, &r), 0);
    ASSERT_EQ(r.violated, 1);
    double tol = 0.0;
    ASSERT_EQ(ZLMgetdblparam(env_, ZLM_PARAM_BENDERSOPTCUTTOL, &tol), 0);
    // The value of a re-solve from the optimal basis, as the boundary cases
    // will see it.
    auto solve_at = [&](double eta, double* value, int* violated) {
        int ftype = -1, status = -1, infeasible = -1;
        point[sp->eta] = eta;
        ASSERT_EQ(bend_subproblem_cut(raw_env(), point.data(), sp, 0, nullptr, model, value, &ftype, violated, 0,
                                      &status, &infeasible),
                  0);
        EXPECT_EQ(ftype, 0);
    };
    double v = 0.0, again = 0.0;
    int viol = -1;
    solve_at(-1e6, &v, &viol);
    EXPECT_EQ(viol, 1);
    ASSERT_EQ(sp->scale, 1.0);
    for (auto [eta, violated] : {std::pair{v - tol, 0}, std::pair{v - 2 * tol, 1}}) {
        solve_at(eta, &again, &viol);
        ASSERT_EQ(again, v);
        EXPECT_EQ(viol, violated) << "eta " << eta << " value " << v;
    }
}

// A block visited again at the master point of its last optimal solve
// answers from that solve without a new one, with the same cut; a moved
// point, or the feasibility form at the same point, solves again, and the
// answer back at the first point is the one a solve gives.
TEST_F(BendersLoopTest, BlockAtItsLastPointIsNotSolvedAgain) {
    const twostage::model md = twostage::newsvendor(3, 2);
    ZLMLPptr lp = make(md, false);
    annotate(lp, md.block);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 1, 1), 0);
    ASSERT_EQ(benders_build(raw_env(), raw(lp)), 0);
    benders_decomposition* d = raw(lp)->benders->decomposition;
    bend_model* model = raw(lp)->benders->model;
    d->model = model;
    ASSERT_EQ(bend_prepare_master_arrays(raw_env(), model, d), 0);
    cut_pool* pool = nullptr;
    ASSERT_EQ(cpool_create(raw_env(), 50, 500, 0, 0, nullptr, &pool), 0);
    struct answer {
        std::int64_t solves;
        std::vector<double> cut;  // coefficients by master column, then the rhs
    };
    std::vector<double> point(static_cast<std::size_t>(d->n), 5.0);
    auto sweep = [&](double first, int form) {
        point[0] = first;
        for (int k = 0; k < d->count; ++k) point[d->subproblems[k]->eta] = -1e6;
        bend_sweep_in in{};
        in.threshold = -1e75;
        in.decomposition = d;
        in.point = point.data();
        in.evaluation = point.data();
        in.feasibility_form = form;
        in.pool = pool;
        bend_sweep_result r{};
        EXPECT_EQ(bend_cut_sweep(raw_env(), in, &r), 0);
        EXPECT_EQ(r.status, 0);
        answer a{0, std::vector<double>(static_cast<std::size_t>(d->n + 1), 0.0)};
        for (int k = 0; k < d->count; ++k) a.solves += d->subproblems[k]->counters[1];
        const bend_subproblem* sp = d->subproblems[0];
        for (std::int32_t q = 0; q < sp->cut_count; ++q) a.cut[sp->cut_index[q]] = sp->cut_value[q];
        a.cut.back() = sp->cut_rhs;
        cpool_clear(raw_env(), pool);
        return a;
    };
    const answer first = sweep(5.0, 0);
    ASSERT_GT(first.solves, 0);
    ASSERT_NE(first.cut[d->subproblems[0]->eta], 0.0);
    const answer same = sweep(5.0, 0);
    EXPECT_EQ(same.solves, first.solves);
    EXPECT_EQ(same.cut, first.cut);
    const answer moved = sweep(7.0, 0);
    EXPECT_EQ(moved.solves, first.solves + d->count);
    const answer back = sweep(5.0, 0);
    EXPECT_EQ(back.solves, moved.solves + d->count);
    EXPECT_EQ(back.cut, first.cut);
    const answer direction = sweep(5.0, 1);
    EXPECT_GT(direction.solves, back.solves);
    const answer after = sweep(5.0, 0);
    EXPECT_GT(after.solves, direction.solves);
    EXPECT_EQ(after.cut, first.cut);
    cpool_free(raw_env(), &pool);
}

// Allocation failures anywhere in the continuous solve end with an error
// code, leave the problem usable, and a later solve reaches the optimum.
TEST_F(BendersLoopTest, AllocationFailuresInTheLoopEndCleanly) {
    const twostage::model md = twostage::newsvendor(3, 4);
    const double best = direct_optimum(md);
    zlmenv* e = raw_env();
    mem_allocator* base = e->allocator;
    int failures = 0;
    for (int left = 0; left < 100000; left += 37) {
        ZLMLPptr lp = make(md, false);
        annotate(lp, md.block);
        test::failing_allocator fa(base, left);
        e->allocator = &fa.ops;
        const int rc = ZLMbendersopt(env_, lp);
        e->allocator = base;
        ZLMfreeprob(env_, &problems_.back());
        problems_.pop_back();
        if (rc == 0) break;
        ++failures;
        EXPECT_NE(rc, 0);
    }
    EXPECT_GT(failures, 10);
    solve_and_check(md, false, best);
}

}  // namespace
}  // namespace zelmo::benderstest

namespace zelmo::benderstest {
namespace {

// A thousand scenarios and a million subproblem nonzeros: the loop still
// completes a point (the subproblems keep their solutions between sweeps),
// and the completed solution is feasible with the value it reports.
// The loop re-solves its master from the basis of the last solve, the cut
// rows added since with their slacks basic: the dual simplex goes on from
// there. Against masters solved from no basis each time (ZLM_PARAM_ADVIND
// 0, which also takes the automatic method choice and presolve), the loop
// makes the same iterations with the same bounds and cut counts, reaches
// the model's optimum, and its master needs fewer simplex iterations. With
// 80 blocks each iteration brings more cut rows than the last re-solve's
// pivots, so the re-solves price devex; a caller's own dual pricing
// (steepest edge here) is kept instead, with the same log but other pivots.
TEST_F(BendersLoopTest, WarmMasterResolvesMatchColdOnesInFewerPivots) {
    const twostage::model md = twostage::newsvendor(6, 80);
    const double best = direct_optimum(md);
    ASSERT_EQ(ZLMsetlongparam(env_, kParamBendLogInterval, 1), 0);
    struct road {
        const char* name;
        int advance, dual_pricing;
        std::vector<std::string> lines;  // It .. #fcuts of each log line
        std::vector<long long> itcnt;    // the Itcnt column of each line
        long long master_its = 0;        // the Itcnt column summed
    };
    road roads[] = {{"warm", 1, 0, {}, {}, 0}, {"warm, steepest edge", 1, 2, {}, {}, 0}, {"cold", 0, 0, {}, {}, 0}};
    for (road& r : roads) {
        SCOPED_TRACE(r.name);
        results_.clear();
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, r.advance), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, r.dual_pricing), 0);
        ZLMLPptr lp = make(md, false);
        annotate(lp, md.block);
        ASSERT_EQ(ZLMbendersopt(env_, lp), 0) << warnings_ << errors_;
        EXPECT_EQ(ZLMgetstat(env_, lp), ZLM_STAT_OPTIMAL);
        std::vector<double> x(static_cast<std::size_t>(md.ncols()));
        ASSERT_EQ(ZLMgetx(env_, lp, x.data(), 0, md.ncols() - 1), 0);
        EXPECT_LE(md.violation(x), 1e-6);
        EXPECT_NEAR(md.objective(x), best, 1e-6 * (1.0 + std::fabs(best)));
        std::istringstream in(results_);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string it, primal, dual, ocuts, fcuts;
            long long itcnt = 0;
            if (!(f >> it >> primal >> dual >> ocuts >> fcuts >> itcnt) || it == "It") continue;
            r.lines.push_back(it + " " + primal + " " + dual + " " + ocuts + " " + fcuts);
            r.itcnt.push_back(itcnt);
            r.master_its = std::max(r.master_its, itcnt);
        }
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, 0), 0);
    ASSERT_GE(roads[0].lines.size(), 3u);
    EXPECT_EQ(roads[0].lines, roads[2].lines);
    EXPECT_EQ(roads[1].lines, roads[2].lines);
    EXPECT_LT(roads[0].master_its, roads[2].master_its);
    EXPECT_LT(roads[1].master_its, roads[2].master_its);
    EXPECT_NE(roads[0].itcnt, roads[1].itcnt);
}

TEST_F(BendersLoopTest, ThousandScenariosCompleteAFeasibleSolution) {
    const twostage::model md = twostage::facility_location(10, 50, 1000);
    ASSERT_GE(md.nonzeros(), 1000000);
    ZLMLPptr lp = make(md, false);
    annotate(lp, md.block);
    ASSERT_EQ(ZLMbendersopt(env_, lp), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp), ZLM_STAT_OPTIMAL);
    std::vector<double> x(static_cast<std::size_t>(md.ncols()));
    ASSERT_EQ(ZLMgetx(env_, lp, x.data(), 0, md.ncols() - 1), 0);
    EXPECT_LE(md.violation(x), 1e-6);
    double v = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp, &v), 0);
    EXPECT_NEAR(md.objective(x), v, 1e-6 * (1.0 + std::fabs(v)));
    EXPECT_GT(v, 0.0);
}

}  // namespace
}  // namespace zelmo::benderstest
