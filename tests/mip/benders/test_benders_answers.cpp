// Small two-stage models on which a Benders road answered a value the
// model's optimum beats (or called the model infeasible) while the plain
// solve found the optimum. Each is solved through the public calls on its
// road and on the plain road (branch and cut, or the dual simplex for a
// model without column types); both must reach the known optimum at a
// point that meets the model as given.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/two_stage_models.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::benderstest {
namespace {

constexpr double kInf = ZLM_INFBOUND;

struct column {
    double obj, lb, ub;
    char type;
    int block;
};
struct row {
    char sense;
    double rhs;
    std::vector<std::pair<int, double>> entries;
};

twostage::model build(const std::vector<column>& cols, const std::vector<row>& rows, int objsense = ZLM_MAX) {
    twostage::model m;
    m.objsense = objsense;
    for (const column& c : cols) m.col(c.obj, c.lb, c.ub, c.type, c.block, 0.0);
    for (const row& r : rows) m.row(r.entries, r.sense, r.rhs, 0);
    return m;
}

// Two blocks after a first stage of four integer columns. The root's block
// heuristic solves the second block to a point that holds its equation
// x8 + x9 - 2 x1 + x2 = 4 only to 1e-6 (x1 at 0.9999995, x9 at 2.999999);
// with x1 rounded and the continuous columns fixed where the sub-MIP left
// them, the presolve of the next round found an empty row 1.0000000001e-6
// off its right-hand side: infeasible, so the round's incumbent -13 was
// proved optimal, and with heuristics off the model was called infeasible.
twostage::model block_fixed_off_its_row() {
    return build({{0, 0, 1, 'B', 0},
                  {4, 0, 1, 'B', 0},
                  {-7, 0, 2, 'I', 0},
                  {0, 0, 3, 'I', 0},
                  {-4, 0, kInf, 'C', 1},
                  {0, 0, 5, 'C', 1},
                  {0, 0, 5, 'C', 1},
                  {0, 0, 3, 'C', 2},
                  {-3, 0, 6, 'C', 2},
                  {-4, 0, 2, 'C', 2}},
                 {{'L', 0, {{3, -1}, {6, 1}}},
                  {'E', 2, {{3, -3}, {4, 2}, {5, 2}, {6, 1}}},
                  {'E', -4, {{0, -1}, {5, -2}}},
                  {'G', 5, {{7, 1}, {8, 1}, {9, 1}}},
                  {'E', 4, {{1, -2}, {2, 1}, {7, 1}, {8, 1}}}});
}

// Six integer columns and one continuous master column over three blocks
// of recourse (the automatic partition). After the master's root restart a
// candidate's Benders cut was parallel to an MIR row of the thread's pool
// (made from an earlier Benders cut, its right-hand side tighter) that the
// node relaxation lacked: refused as a duplicate, no row reached the
// relaxation, and the node check settled the node by its completion, -52,
// with its whole subtree; the optimum -49.75 was lost.
twostage::model duplicate_of_a_pool_row() {
    return build({{-6, 0, 3, 'I', 0},    {0, 0, 1, 'B', 0},   {-7, 0, 3, 'I', 0},   {0, 0, 1, 'B', 0},
                  {-7, 0, 2, 'I', 0},    {4, 0, 1, 'I', 0},   {0, 0, 1, 'C', 0},    {-3, 0, kInf, 'C', 0},
                  {2, 0, 4, 'C', 0},     {-1, 0, 4, 'C', 0},  {0, 0, 1, 'C', 0},    {-4, 0, 2, 'C', 0},
                  {-4, 0, 1, 'C', 0},    {-5, 0, kInf, 'C', 0}, {-4, 0, kInf, 'C', 0}, {1, 0, 5, 'C', 0},
                  {0, 0, 2, 'C', 0},     {-4, 0, 5, 'C', 0},  {3, 0, 3, 'C', 0},    {-2, 0, kInf, 'C', 0},
                  {-4, 0, 2, 'C', 0},    {-3, 0, kInf, 'C', 0}, {1, 0, 2, 'C', 0},  {3, 0, 1, 'C', 0}},
                 {{'L', 0, {{8, 1}, {3, -2}}},
                  {'L', 0, {{10, 1}}},
                  {'G', 4, {{7, 1}, {8, 1}, {9, 1}}},
                  {'L', 14, {{7, 1}, {9, -1}, {0, 1}, {6, 1}}},
                  {'L', 0, {{11, 1}, {0, -1}}},
                  {'L', 0, {{12, 1}, {1, -1}}},
                  {'L', 0, {{13, 1}, {2, -2}}},
                  {'L', 0, {{14, 1}, {4, -3}}},
                  {'L', 0, {{15, 1}, {0, -1}}},
                  {'L', 0, {{16, 1}, {2, -1}}},
                  {'G', 8, {{11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}}},
                  {'E', 3, {{11, 2}, {14, 2}, {15, -2}, {2, 1}, {3, -1}, {4, -2}}},
                  {'L', 4, {{16, 2}, {1, 1}, {6, 1}}},
                  {'E', -14, {{14, -2}, {16, 2}, {2, -1}, {3, -1}, {4, -3}}},
                  {'L', 0, {{17, 1}, {5, -3}}},
                  {'L', 0, {{18, 1}, {0, -1}}},
                  {'L', 0, {{19, 1}, {0, -2}}},
                  {'L', 0, {{21, 1}, {0, -2}}},
                  {'L', 0, {{22, 1}, {1, -3}}},
                  {'L', 0, {{23, 1}, {3, -1}}},
                  {'G', 9, {{17, 1}, {18, 1}, {19, 1}, {20, 1}, {21, 1}, {22, 1}, {23, 1}}},
                  {'E', 0, {{17, 1}, {18, 1}, {21, -1}, {23, -2}, {2, -1}, {5, 3}}},
                  {'L', -6, {{17, -2}, {19, -2}, {20, 1}, {22, 2}, {6, 1}}}});
}

// A continuous model: master x0 .. x3 and x5 (empty), one block x4, x6,
// x7 (the annotation's). The core point has value 0, the optimum's (x2 =
// 4/3, everything else 0), and the loop's gap test ended it at once; but
// the solution it answered was the first sweep's completion, worth 1.
twostage::model centre_worth_more_than_its_answer() {
    return build({{0, 0, 1, 'C', 0},
                  {1, 0, 1, 'C', 0},
                  {0, 0, 2, 'C', 0},
                  {0, 0, 2, 'C', 0},
                  {0, 0, 2, 'C', 1},
                  {0, 0, 1, 'C', 0},
                  {0, 0, 1, 'C', 1},
                  {1, 0, 1, 'C', 1}},
                 {{'L', 0, {{4, 1}, {1, -1}}},
                  {'L', 0, {{6, 1}, {0, -1}}},
                  {'E', 4, {{4, 1}, {6, 1}, {7, 2}, {0, 1}, {2, 3}, {3, -2}}}},
                 ZLM_MIN);
}

// A continuous model: master x0 .. x4, one block x5 .. x8. The loop
// converged on its fourth master (bound 9, the completion of an earlier
// sweep worth 9) while the last sweep's point left the block infeasible,
// answered by a feasibility cut; the verdict read that sweep's block
// status and the optimal solve ended with no status at all.
twostage::model converged_after_an_infeasible_block() {
    return build({{3, 0, 1, 'C', 0},
                  {-4, 0, 1, 'C', 0},
                  {3, 0, 1, 'C', 0},
                  {1, 0, 1, 'C', 0},
                  {-1, 0, 1, 'C', 0},
                  {4, 0, 2, 'C', 1},
                  {1, 0, kInf, 'C', 1},
                  {2, 0, 1, 'C', 1},
                  {5, 0, kInf, 'C', 1}},
                 {{'L', 5, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
                  {'L', 0, {{0, -1}, {5, 1}}},
                  {'L', 0, {{3, -4}, {6, 1}}},
                  {'L', 0, {{1, -1}, {7, 1}}},
                  {'L', 0, {{1, -1}, {8, 1}}},
                  {'G', 4, {{5, 1}, {6, 1}, {7, 1}, {8, 1}}},
                  {'E', -2, {{1, -3}, {2, 1}, {4, 1}, {5, -1}, {7, -2}, {8, -2}}},
                  {'E', 3, {{2, 1}, {5, 2}}},
                  {'E', 2, {{2, 2}, {3, 2}, {5, 1}, {6, -1}, {7, -2}, {8, -2}}}},
                 ZLM_MIN);
}

struct answer_case {
    std::string name;
    twostage::model (*model)();
    int strategy;
    bool presolve;
    bool heuristics;
    double optimum;
    bool continuous = false;
};

class BendersAnswers : public ::testing::TestWithParam<answer_case> {};

// Solves on the road asked for (strategy -1: the plain search) and checks
// the answer against the known optimum and the model itself.
void expect_optimum(const answer_case& c, int strategy) {
    const twostage::model m = c.model();
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "answer");
    ASSERT_EQ(status, 0);
    ASSERT_EQ(m.load(env, lp, !c.continuous), 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
    ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
    if (!c.presolve) ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    if (!c.heuristics) ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1);
    ZLMsetintparam(env, ZLM_PARAM_BENDERSSTRATEGY, strategy < 0 ? ZLM_BENDERSSTRATEGY_OFF : strategy);
    int rc = 0;
    if (strategy < 0) {
        rc = c.continuous ? ZLMdualopt(env, lp) : ZLMmipopt(env, lp);
    } else {
        int index = -1;
        ASSERT_EQ(ZLMnewlongannotation(env, lp, ZLM_BENDERS_ANNOTATION, 0), 0);
        ASSERT_EQ(ZLMgetlongannotationindex(env, lp, ZLM_BENDERS_ANNOTATION, &index), 0);
        std::vector<int> cols(m.block.size());
        std::vector<long long> values(m.block.begin(), m.block.end());
        for (std::size_t j = 0; j < cols.size(); ++j) cols[j] = static_cast<int>(j);
        ASSERT_EQ(ZLMsetlongannotations(env, lp, index, ZLM_ANNOTATIONOBJ_COL, static_cast<int>(cols.size()),
                                        cols.data(), values.data()),
                  0);
        rc = ZLMbendersopt(env, lp);
    }
    const std::string road = strategy < 0 ? "plain" : "Benders strategy " + std::to_string(strategy);
    ASSERT_EQ(rc, 0) << road;
    EXPECT_EQ(ZLMgetstat(env, lp), c.continuous ? ZLM_STAT_OPTIMAL : ZLMMIP_OPTIMAL) << road;
    double objective = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0) << road;
    EXPECT_NEAR(objective, c.optimum, 1e-6) << road;
    std::vector<double> x(static_cast<std::size_t>(m.ncols()));
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, m.ncols() - 1), 0) << road;
    EXPECT_LE(m.violation(x), 1e-6) << road;
    EXPECT_NEAR(m.objective(x), objective, 1e-6) << road;
    for (int j = 0; j < m.ncols(); ++j) {
        if (m.ctype[j] == 'C') continue;
        EXPECT_NEAR(x[j], std::round(x[j]), 1e-6) << road << ", column " << j;
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

TEST_P(BendersAnswers, ReachTheOptimumOnTheirRoadAndThePlainOne) {
    expect_optimum(GetParam(), GetParam().strategy);
    expect_optimum(GetParam(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Models, BendersAnswers,
    ::testing::Values(answer_case{"BlockFixedOffItsRow", block_fixed_off_its_row, ZLM_BENDERSSTRATEGY_USER, true,
                                  true, -5.0},
                      answer_case{"BlockFixedOffItsRowNoHeuristics", block_fixed_off_its_row,
                                  ZLM_BENDERSSTRATEGY_USER, true, false, -5.0},
                      answer_case{"DuplicateOfAPoolRow", duplicate_of_a_pool_row, ZLM_BENDERSSTRATEGY_FULL, false,
                                  true, -49.75},
                      answer_case{"ContinuousCentreWorthMoreThanItsAnswer", centre_worth_more_than_its_answer,
                                  ZLM_BENDERSSTRATEGY_USER, true, true, 0.0, true},
                      answer_case{"ContinuousConvergedAfterAnInfeasibleBlock", converged_after_an_infeasible_block,
                                  ZLM_BENDERSSTRATEGY_USER, true, true, 9.0, true},
                      answer_case{"ContinuousConvergedAfterAnInfeasibleBlockWorkers",
                                  converged_after_an_infeasible_block, ZLM_BENDERSSTRATEGY_WORKERS, true, true, 9.0,
                                  true}),
    [](const ::testing::TestParamInfo<answer_case>& info) { return info.param.name; });

// A continuous model (master x0, x1, x2, x4, x7; one block x3, x5, x6)
// whose Benders point, joined from the master's solution and the block's
// after presolve, missed a row by 1.67e-6 and was reported optimal at
// 0.9999988 (the optimum is 1). Such a point may only stand as an optimum
// with infeasibilities; an optimum must meet the model.
TEST(BendersAnswersPoint, AJoinedPointOffTheRowsIsNoOptimum) {
    const twostage::model m = build({{0, 0, 1, 'C', 0},
                                     {1, 0, 1, 'C', 0},
                                     {0, 0, 1, 'C', 0},
                                     {0, 0, 1, 'C', 1},
                                     {0, 0, 5, 'C', 0},
                                     {0, 0, 1, 'C', 1},
                                     {0, 0, 1, 'C', 1},
                                     {0, 0, 2, 'C', 0}},
                                    {{'L', 0, {{5, 1}, {1, -1}}},
                                     {'L', 0, {{6, 1}, {0, -1}}},
                                     {'G', 0, {{3, -2}, {0, -1}, {1, 1}}},
                                     {'E', 2, {{3, 2}, {6, 1}, {2, 1}}},
                                     {'G', 7, {{4, 1}, {5, 1}, {1, 3}}},
                                     {'E', 3, {{3, 1}, {6, 1}, {0, 2}}},
                                     {'L', 0, {{7, 1}, {0, -3}}},
                                     {'G', 2, {{7, 1}}}},
                                    ZLM_MIN);
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "joined");
    ASSERT_EQ(status, 0);
    ASSERT_EQ(m.load(env, lp, false), 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    int index = -1;
    ASSERT_EQ(ZLMnewlongannotation(env, lp, ZLM_BENDERS_ANNOTATION, 0), 0);
    ASSERT_EQ(ZLMgetlongannotationindex(env, lp, ZLM_BENDERS_ANNOTATION, &index), 0);
    std::vector<int> cols(m.block.size());
    std::vector<long long> values(m.block.begin(), m.block.end());
    for (std::size_t j = 0; j < cols.size(); ++j) cols[j] = static_cast<int>(j);
    ASSERT_EQ(ZLMsetlongannotations(env, lp, index, ZLM_ANNOTATIONOBJ_COL, static_cast<int>(cols.size()),
                                    cols.data(), values.data()),
              0);
    ZLMsetintparam(env, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_USER);
    ASSERT_EQ(ZLMbendersopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLM_STAT_OPTIMAL || stat == ZLM_STAT_OPTIMAL_INFEAS) << stat;
    if (stat == ZLM_STAT_OPTIMAL) {
        std::vector<double> x(static_cast<std::size_t>(m.ncols()));
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, m.ncols() - 1), 0);
        EXPECT_LE(m.violation(x), 1e-6);
        double objective = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
        EXPECT_NEAR(objective, 1.0, 1e-6);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::benderstest
