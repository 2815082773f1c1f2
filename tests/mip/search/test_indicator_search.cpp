// Indicator constraints in the search, at any range of their linear parts:
// the search enforces the compact table of implications at every node, and
// only big-M rows with safe coefficients stand in for implications. Every
// answer, with presolve on and off and at 1 and 4 threads, is compared
// with brute-force enumeration over the binaries (an LP per assignment),
// and the reported points are checked against the indicators themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "mip/heur/root_task_runner.hpp"
#include "mip/indicator_models.hpp"
#include "zelmo/zelmo.h"

namespace {

using namespace zelmo::indtest;

struct env_holder {
    ZLMENVptr env = nullptr;
    env_holder() {
        int status = 0;
        env = ZLMopenZELMO(&status);
    }
    ~env_holder() { ZLMcloseZELMO(&env); }
};

// The points the incumbent callback is shown, each checked on the caller's
// columns: with the callbacks on the unreduced problem, the points are the
// searched copy's, whose columns start with the caller's.
struct incumbents_seen {
    const model* m = nullptr;
    std::string fault;
};

int check_incumbent(ZLMCENVptr, void*, int, void* handle, double, double* x, int* isfeas, int* action) {
    auto* seen = static_cast<incumbents_seen*>(handle);
    const Vec point(x, x + seen->m->ncols());
    if (seen->fault.empty()) seen->fault = fault(*seen->m, point, 1e-6);
    *isfeas = 1;
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

void settings(ZLMENVptr env, int preind, int threads) {
    ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
    ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
    // These models close in a few hundred nodes; a search that creeps
    // ends at the limit and fails the comparison instead of running on.
    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 20000);
}

// Solves m and compares with the enumeration: status, objective, and the
// final point and every incumbent shown (one thread: the callback would
// make the run serial; watch false leaves it out, so the root tasks run as
// at the defaults) against the model's constraints.
void solve_and_compare(ZLMENVptr env, const model& m, int preind, int threads, bool watch = true) {
    const optimum truth = enumerate(env, m);
    ZLMLPptr lp = build(env, m);
    ASSERT_NE(lp, nullptr);
    settings(env, preind, threads);
    incumbents_seen seen;
    seen.m = &m;
    if (threads == 1 && watch) {
        ZLMsetintparam(env, ZLM_PARAM_MIPCBREDLP, 0);
        ASSERT_EQ(ZLMsetincumbentcallbackfunc(env, check_incumbent, &seen), 0);
    }
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    ZLMsetincumbentcallbackfunc(env, nullptr, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_MIPCBREDLP, 1);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_EQ(ZLMgetnumcols(env, lp), m.ncols());
    if (truth.kind == verdict::infeasible) {
        EXPECT_TRUE(stat == ZLMMIP_INFEASIBLE || stat == ZLMMIP_INForUNBD) << stat;
    } else if (truth.kind == verdict::unbounded) {
        EXPECT_TRUE(stat == ZLMMIP_UNBOUNDED || stat == ZLMMIP_INForUNBD) << stat;
    } else {
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double v = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &v), 0);
        EXPECT_NEAR(v, truth.value, 1e-6 * std::max(1.0, std::fabs(truth.value)));
        Vec x(static_cast<std::size_t>(m.ncols()));
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, m.ncols() - 1), 0);
        EXPECT_EQ(fault(m, x, 1e-6), "");
        EXPECT_NEAR(dot(m.obj, x), truth.value, 1e-6 * std::max(1.0, std::fabs(truth.value)));
    }
    EXPECT_EQ(seen.fault, "") << "an incumbent breaks the model";
    ZLMfreeprob(env, &lp);
}

class IndicatorSearch : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    void SetUp() override {
        ASSERT_NE(h_.env, nullptr);
    }
    env_holder h_;
};

// minimize -x - 1000 b s.t. x + y <= 2e6, b = 1 -> x <= 10, x, y in
// [0, 1e6]: the linear part strays a million from its right-hand side,
// and the optimum switches the indicator off to take x = 1e6.
TEST_P(IndicatorSearch, AnIndicatorFarFromItsRightHandSideIsSolved) {
    const auto [preind, threads] = GetParam();
    model m;
    m.obj = {-1, -1000, 0};
    m.lb = {0, 0, 0};
    m.ub = {1e6, 1, 1e6};
    m.types = "CBC";
    m.rows = {make_row(3, {{0, 1}, {2, 1}}, 'L', 2e6)};
    indicator d;
    d.z = 1;
    d.row = make_row(3, {{0, 1}}, 'L', 10);
    m.inds = {d};
    ZLMLPptr lp = build(h_.env, m);
    settings(h_.env, preind, threads);
    ASSERT_EQ(ZLMmipopt(h_.env, lp), 0);
    EXPECT_EQ(ZLMgetstat(h_.env, lp), ZLMMIP_OPTIMAL);
    double v = 0;
    ASSERT_EQ(ZLMgetobjval(h_.env, lp, &v), 0);
    EXPECT_NEAR(v, -1e6, 1e-6);
    Vec x(3);
    ASSERT_EQ(ZLMgetx(h_.env, lp, x.data(), 0, 2), 0);
    EXPECT_NEAR(x[0], 1e6, 1e-6);
    EXPECT_NEAR(x[1], 0.0, 1e-9);
    // The same with the reward for b raised past the loss on x: b = 1 and
    // x = 10 are then the optimum.
    m.obj[1] = -2e6;
    ZLMLPptr lp2 = build(h_.env, m);
    ASSERT_EQ(ZLMmipopt(h_.env, lp2), 0);
    EXPECT_EQ(ZLMgetstat(h_.env, lp2), ZLMMIP_OPTIMAL);
    ASSERT_EQ(ZLMgetobjval(h_.env, lp2, &v), 0);
    EXPECT_NEAR(v, -2e6 - 10, 1e-6);
    ZLMfreeprob(h_.env, &lp);
    ZLMfreeprob(h_.env, &lp2);
}

// Seeded models whose linear parts span 1e2 to 1e9, with free columns,
// indicators of every type, complemented or not, and now and then an
// objective that a free column makes unbounded.
TEST_P(IndicatorSearch, RandomModelsMatchEnumeration) {
    const auto [preind, threads] = GetParam();
    for (std::uint32_t seed = 0; seed < 24; ++seed) {
        const double range = std::pow(10.0, 2 + seed % 8);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", range " + std::to_string(range));
        solve_and_compare(h_.env, random_model(seed, range, false), preind, threads);
    }
}

// Ranges where a relaxation's optimum once hid behind a reduced cost of
// about 1e-9 on a column that can move 1e9: the node LP ended "optimal"
// 2 to 9 units short, and the search proved the wrong value. With binary
// coefficients up to 1e7 (seed 56) a node whose cut trial was taken back
// re-solved to an integral point, and the node, still marked for
// branching, was dropped with nothing to branch on. Seed 96's presolved
// root relaxation ends optimal with unscaled infeasibilities, which once
// failed the whole optimization with 3019. Seed 40's root closed the
// branch holding the optimum on a tableau estimate that passed over an
// entry of about 1e-10 on a column travelling 1e9, and proved -2,001,420,005
// for -2,002,000,004. Seeds 232 and 155 reach nodes with every integer
// fixed whose relaxation, warm-started, ended "unbounded" with a finite
// optimum, and the node failed the optimization with 3019. After seed
// 1690's two extended Gomory cuts (entries of 3e-10 to 6e-10 on columns
// spanning 1e9) the root relaxation ended "optimal" at -5 on reduced costs
// of -5.7e-10 against an optimum of -6; at seeds 98, 113 and 174 the dual
// simplex stopped at the cutoff on a dual value that such reduced costs
// did not prove, and the branch holding the optimum was closed. Those
// three showed at one thread only without the incumbent check's callback.
// Seed 934's equality indicator fixes a column at 1e9/3: the root's row
// implications read its two bounds from the two directions of the row one
// unit in the last place apart, the column looked crossed, and the root
// ended "infeasible" or with its first incumbent, 2.2e8 for -3.22e9.
// Seed 628's presolved root took a Gomory cut with an entry of 7e-10 on a
// column free below; the relaxation then ended "unbounded" at 0 with every
// reduced cost zero, and 0 stood as the root bound for an optimum of -4.
// After seed 746's Gomory cut (entries of 1e-9) a price of -4.7e-10 on a
// ">=" row whose activity spans 1.3e9 balanced every column's reduced cost
// to zero: the root ended "optimal" at -6 for -7. Seed 532 once ended
// "optimal" at 3 with a point that broke an indicator.
TEST_P(IndicatorSearch, FarMovingColumnsMatchEnumeration) {
    const auto [preind, threads] = GetParam();
    struct Case {
        std::uint32_t seed;
        double range, bin_scale;
    };
    const Case cases[] = {{98, 1e7, 1},   {98, 1e9, 1},   {187, 1e9, 1},   {96, 1e9, 1},
                          {56, 1e7, 5e5}, {56, 1e9, 5e5}, {40, 1e9, 5e5},  {232, 1e9, 1},
                          {155, 1e9, 5e5}, {1690, 1e9, 1}, {113, 1e9, 1}, {174, 1e9, 1},
                          {934, 1e9, 1},  {934, 1e9, 5e5}, {628, 1e9, 1},  {628, 1e9, 5e5},
                          {746, 1e9, 1},  {746, 1e9, 5e5}, {532, 1e9, 1},  {532, 1e9, 5e5},
                          {668, 1e9, 5e5}, {443, 1e9, 1}, {443, 1e9, 5e5}};
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", range " + std::to_string(c.range) + ", binary scale " +
                     std::to_string(c.bin_scale));
        const model m = random_model(c.seed, c.range, false, c.bin_scale);
        solve_and_compare(h_.env, m, preind, threads);
        if (threads == 1) {
            SCOPED_TRACE("without the incumbent check");
            solve_and_compare(h_.env, m, preind, threads, false);
        }
    }
}

// The root tasks and the root's auxiliary tree search work on clones of
// the searched problem. A clone once lost the table's index by indicator
// column, so a fixed binary implied nothing there: on this model the
// auxiliary search lost the subtree with the optimum and proved -12,498,798
// for a problem whose optimum is -29,968,800. The tasks now run on such
// problems, and the answer holds.
TEST_P(IndicatorSearch, RootTasksRunOnProblemsWithTableIndicators) {
    const auto [preind, threads] = GetParam();
    zelmo::root_tasks_last_report = zelmo::root_tasks_report{};
    solve_and_compare(h_.env, random_model(21, 1e7, false), preind, threads);
    // At one thread the incumbent check's callback keeps the tasks off.
    if (preind == 0 && threads > 1) {
        EXPECT_EQ(zelmo::root_tasks_last_report.eligible, 1);
    }
}

// Minimum, maximum, absolute value and piecewise-linear constraints, which
// the rewriting turns into indicators (and sets), at any bound range.
TEST_P(IndicatorSearch, GeneralConstraintsThroughIndicatorsMatchEnumeration) {
    const auto [preind, threads] = GetParam();
    for (std::uint32_t seed = 100; seed < 116; ++seed) {
        const double range = std::pow(10.0, 2 + seed % 8);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", range " + std::to_string(range));
        solve_and_compare(h_.env, random_model(seed, range, true), preind, threads);
    }
}

// Two generated models whose node propagation once handed a column free
// on one side back and forth between two rows, writing the same infinite
// bound each time: seed 158 spent its whole time limit on ten nodes, seed
// 647 a second and a half on a dozen (primal reductions only, symmetry
// off, as the known-solution sweep runs them). Each now closes at once;
// the time limit only keeps a relapse from hanging the test.
TEST_P(IndicatorSearch, NodePropagationOnFarRangesDoesNotStall) {
    const auto [preind, threads] = GetParam();
    ZLMsetdblparam(h_.env, ZLM_PARAM_TILIM, 10);
    ZLMsetintparam(h_.env, ZLM_PARAM_REDUCE, 1);
    ZLMsetintparam(h_.env, ZLM_PARAM_SYMMETRY, 0);
    for (const std::uint32_t seed : {158u, 647u}) {
        const double range = std::pow(10.0, 2 + seed % 8);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", range " + std::to_string(range));
        solve_and_compare(h_.env, random_model(seed, range, true), preind, threads);
    }
    ZLMsetdblparam(h_.env, ZLM_PARAM_TILIM, 1e75);
    ZLMsetintparam(h_.env, ZLM_PARAM_REDUCE, 3);
    ZLMsetintparam(h_.env, ZLM_PARAM_SYMMETRY, -1);
}

// A linear part on a free column: with the indicator off nothing bounds
// the objective, so the problem is unbounded, whatever the relaxation's
// point at the root looks like.
TEST_P(IndicatorSearch, AnUnboundedLinearPartMakesTheProblemUnbounded) {
    const auto [preind, threads] = GetParam();
    model m;
    m.obj = {-1, 1};
    m.lb = {-kFree, 0};
    m.ub = {kFree, 1};
    m.types = "CB";
    m.rows = {make_row(2, {{0, 1}, {1, 1}}, 'G', -5)};
    indicator d;
    d.z = 1;
    d.row = make_row(2, {{0, 1}}, 'L', 10);
    m.inds = {d};
    solve_and_compare(h_.env, m, preind, threads);
    // Forcing the indicator on bounds it: x = 10 at b = 1.
    m.lb[1] = 1;
    solve_and_compare(h_.env, m, preind, threads);
}

INSTANTIATE_TEST_SUITE_P(PresolveAndThreads, IndicatorSearch,
                         ::testing::Combine(::testing::Values(1, 0), ::testing::Values(1, 4)));

}  // namespace
