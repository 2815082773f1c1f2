// The known-solution check of a debugging build (-DZELMO_DEBUG_SOLUTION=ON):
// the check itself on a small problem (a cut or a node reduction that breaks
// the known point is reported with its name and node, one that keeps it is
// not, and a search that may use dual reductions calls it a reduction that
// "may remove this optimum"), and searches of MIPLIB 3 models whose
// published optimum nothing may cut off. Without the option nothing here is
// built.
#include "mip/debug_solution.hpp"

#if ZELMO_DEBUG_SOLUTION

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/test_paths.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/indicator_models.hpp"
#include "mip/mip_fixture.hpp"
#include "problem/change_cache.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// A known solution file for the check, named through its variable.
void name_solution(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    setenv("ZELMO_DEBUG_SOLUTION", path.c_str(), 1);
    dbgsol_reset();
}

class DebugSolution : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        // Columns x0..x3 of the fixture, all at 1 in the known point.
        const char* names[] = {"a", "b", "c", "d"};
        for (int j = 0; j < 4; ++j) ASSERT_EQ(ZLMchgname(env_, lp_, 'c', j, names[j]), 0);
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        name_solution(path_, "# objective 10\na 1\nb 1\nc 1\nd 1\n");
    }
    void TearDown() override {
        unsetenv("ZELMO_DEBUG_SOLUTION");
        dbgsol_reset();
        std::remove(path_.c_str());
        MipTest::TearDown();
    }
    std::string path_ = ::testing::TempDir() + "debug_solution_known.sol";
};

struct cut_case {
    const char* what;
    std::vector<int> ind;
    std::vector<double> val;
    double rhs;
    bool primal_only;
    const char* expected;  // "" when nothing is to be reported
};

TEST_F(DebugSolution, ACutIsReportedOnlyWhenItBreaksTheKnownPoint) {
    const cut_case cases[] = {
        {"a cut the point meets", {0, 1}, {1, 1}, 2, true, ""},
        {"a cut that breaks it", {2, 3}, {1, 1}, 1, true, "cut (MIRcuts) cut off the known solution at node 0"},
        {"the same under dual reductions", {2, 3}, {1, 1}, 1, false, "cut (MIRcuts) may remove this optimum at node 0"},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.what);
        dbgsol_reset();
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, c.primal_only ? 1 : 3), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, c.primal_only ? 0 : -1), 0);
        dbgsol_pass_start(raw_env(), raw(), raw());
        std::vector<int> ind = c.ind;
        std::vector<double> val = c.val;
        cut_record cut{};
        cut.rhs = c.rhs;
        cut.nnz = static_cast<int>(ind.size());
        cut.ind = ind.data();
        cut.val = val.data();
        cut.kind = kCutMir;
        cut.sense = 'L';
        ASSERT_EQ(dbgsol_images(), 1);
        dbgsol_check_cut(raw_env(), &cut, true);
        const std::string r = dbgsol_first_report();
        if (*c.expected == '\0') EXPECT_EQ(r, "");
        else EXPECT_NE(r.find(c.expected), std::string::npos) << r;
    }
}

TEST_F(DebugSolution, ANodeReductionThatLeavesThePointOutIsNamedWithTheNode) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, 0), 0);
    dbgsol_pass_start(raw_env(), raw(), raw());
    dbgsol_node_begin(raw_env(), raw(), 7);
    // A reduction that keeps the point, then one that moves d above it.
    const int col[] = {0};
    const char up[] = {'U'}, lo[] = {'L'};
    const double five[] = {5}, two[] = {2};
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, col, up, five), 0);
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    dbgsol_node_after(raw_env(), raw(), "node presolve");
    EXPECT_EQ(dbgsol_first_report(), "");
    const int d[] = {3};
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, d, lo, two), 0);
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    dbgsol_node_after(raw_env(), raw(), "node probing");
    const std::string r = dbgsol_first_report();
    EXPECT_NE(r.find("node probing cut off the known solution at node 7 (column 3 at 1 outside [2, 10])"),
              std::string::npos)
        << r;
    // The check stops at its first report.
    dbgsol_node_pruned(raw_env(), "the node relaxation", 20, 30);
    EXPECT_EQ(dbgsol_first_report(), r);
}

TEST_F(DebugSolution, ACutOffIsNotReportedOnceAnEquallyGoodIncumbentIsIn) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, 0), 0);
    dbgsol_pass_start(raw_env(), raw(), raw());
    dbgsol_node_begin(raw_env(), raw(), 3);
    dbgsol_note_incumbent(raw_env(), 10.0);
    dbgsol_node_pruned(raw_env(), "the node relaxation", 10.0, 10.0);
    EXPECT_EQ(dbgsol_first_report(), "");
}

// A node (or the root) closed while it held the known point: the report
// says what its relaxation makes of the point, so that a wrong LP solve
// is told from a wrong row.
TEST_F(DebugSolution, APrunedNodeTellsWhetherItsRelaxationHoldsTheKnownPoint) {
    struct prune_case {
        const char* what;
        double row0_rhs;  // x0 + x1 <= rhs, 2 at the known point
        const char* expected;
    };
    const prune_case cases[] = {
        {"a relaxation that holds the point",
         5, "the root cut off the known solution at node 0 (node bound 1e+75, cutoff 1e+75, known objective 10; the "
            "known point meets every row and bound of the relaxation, at objective 10: its solve was wrong)"},
        {"a relaxation that breaks it", 1, "the known point breaks row 0 of the relaxation"},
    };
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, 0), 0);
    for (const prune_case& c : cases) {
        SCOPED_TRACE(c.what);
        dbgsol_reset();
        dbgsol_pass_start(raw_env(), raw(), raw());
        ASSERT_EQ(dbgsol_images(), 1);
        const int row[] = {0};
        ASSERT_EQ(ZLMchgrhs(env_, lp_, 1, row, &c.row0_rhs), 0);
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        dbgsol_node_pruned(raw_env(), "the root", 1e75, 1e75, raw());
        const std::string r = dbgsol_first_report();
        EXPECT_NE(r.find(c.expected), std::string::npos) << r;
    }
}

// The published optima of small MIPLIB 3 models through whole searches at
// one and four threads, with primal reductions only and symmetry off, so
// that a report is a fault: nothing may cut them off, and the answer is
// the known optimum.
TEST(DebugSolutionMiplib, NothingCutsOffAPublishedOptimum) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/miplib3/";
    struct known {
        const char* name;
        double optimum;
    };
    const known models[] = {{"p0033", 3089}, {"lseu", 1120}, {"mod008", 307}, {"p0201", 7615}, {"stein27", 18}};
    if (!std::ifstream(dir + "p0033.mps.gz")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const known& m : models) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::string(m.name) + " at " + std::to_string(threads) + " threads");
            setenv("ZELMO_DEBUG_SOLUTION", (dir + "solutions/" + m.name + ".sol").c_str(), 1);
            dbgsol_reset();
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ASSERT_NE(env, nullptr);
            ZLMLPptr lp = ZLMcreateprob(env, &status, m.name);
            ASSERT_EQ(ZLMreadcopyprob(env, lp, (dir + m.name + ".mps.gz").c_str(), nullptr), 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
            ZLMsetintparam(env, ZLM_PARAM_REDUCE, 1);
            ZLMsetintparam(env, ZLM_PARAM_SYMMETRY, 0);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
            ASSERT_EQ(ZLMmipopt(env, lp), 0);
            double v = 0;
            EXPECT_EQ(ZLMgetobjval(env, lp, &v), 0);
            EXPECT_NEAR(v, m.optimum, 1e-6 * std::abs(m.optimum));
            EXPECT_EQ(dbgsol_first_report(), "");
            EXPECT_GE(dbgsol_images(), 1) << "the known solution was never followed";
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
    unsetenv("ZELMO_DEBUG_SOLUTION");
    dbgsol_reset();
}

// The indicator generator's models: the search runs on a rewritten copy
// whose table of one-column implications needs columns the user's model
// lacks (a column defined by a multi-term linear part, two binaries that
// split an equality's converse), so the known point, given on the user's
// columns, is extended over them as the rewriting defines them. The point
// is the enumeration's, so no MIP code vouches for it.
struct indicator_run {
    std::string report;
    long long images = 0, passes = 0;
    int status = 0;
    double objective = 0;
};

indicator_run search_with_known_point(ZLMENVptr env, const indtest::model& m, const indtest::Vec& x,
                                      double objective, int preind, int threads, const std::string& path) {
    std::string text = "# objective " + std::to_string(objective) + "\n";
    char line[64];
    for (int j = 0; j < m.ncols(); ++j) {
        std::snprintf(line, sizeof line, "c%d %.17g\n", j, x[static_cast<std::size_t>(j)]);
        text += line;
    }
    name_solution(path, text);
    ZLMLPptr lp = indtest::build(env, m);
    for (int j = 0; j < m.ncols(); ++j) ZLMchgname(env, lp, 'c', j, ("c" + std::to_string(j)).c_str());
    ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
    ZLMsetintparam(env, ZLM_PARAM_REDUCE, 1);
    ZLMsetintparam(env, ZLM_PARAM_SYMMETRY, 0);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
    ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 20000);
    // A search that creeps (some generated models propagate continuous
    // bounds in tiny steps) ends at the limit rather than stall the sweep.
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 30);
    indicator_run r;
    EXPECT_EQ(ZLMmipopt(env, lp), 0);
    r.status = ZLMgetstat(env, lp);
    ZLMgetobjval(env, lp, &r.objective);
    r.report = dbgsol_first_report();
    r.images = dbgsol_images();
    r.passes = dbgsol_passes();
    ZLMfreeprob(env, &lp);
    return r;
}

struct gen_case {
    std::uint32_t seed;
    double range, bin_scale;
    bool generals;
};

// One generated model searched with its enumerated optimum as the known
// point, with presolve on and off, at one and four threads, primal
// reductions only and symmetry off: what went wrong, one line per run
// ("" when nothing did). A model without a finite optimum is skipped.
std::string check_generated(ZLMENVptr env, const gen_case& c, const std::string& path, int* followed,
                            bool verbose) {
    using namespace zelmo::indtest;
    const model m = random_model(c.seed, c.range, c.generals, c.bin_scale);
    unsetenv("ZELMO_DEBUG_SOLUTION");
    dbgsol_reset();
    const optimum truth = enumerate(env, m);
    if (truth.kind != verdict::optimal) return "";
    std::string out;
    const std::string label = "seed " + std::to_string(c.seed) + " range " + std::to_string(c.range) + " scale " +
                              std::to_string(c.bin_scale) + (c.generals ? " with generals" : "");
    if (const std::string f = fault(m, truth.x, 1e-6); !f.empty()) return label + ": the enumerated point breaks " + f;
    for (int preind : {1, 0})
        for (int threads : {1, 4}) {
            if (verbose) std::fprintf(stderr, "%s, presolve %d, %d threads\n", label.c_str(), preind, threads);
            const indicator_run r = search_with_known_point(env, m, truth.x, truth.value, preind, threads, path);
            if (r.images > 0) ++*followed;
            std::string what;
            if (!r.report.empty()) what = r.report;
            else if (r.images < 1 && r.passes > 0) what = "the known solution was never followed";
            else if (r.status == ZLMMIP_NODE_LIM_FEAS || r.status == ZLMMIP_NODE_LIM_INFEAS ||
                     r.status == ZLMMIP_TIME_LIM_FEAS || r.status == ZLMMIP_TIME_LIM_INFEAS)
                std::fprintf(stderr, "%s, presolve %d, %d threads: ended at a limit (%d), not compared\n",
                             label.c_str(), preind, threads, r.status);
            else if (r.status != ZLMMIP_OPTIMAL && r.status != ZLMMIP_OPTIMAL_TOL && r.status != ZLMMIP_OPTIMAL_INFEAS)
                what = "status " + std::to_string(r.status) + " for a finite optimum";
            else if (std::fabs(r.objective - truth.value) > 1e-6 * std::max(1.0, std::fabs(truth.value)))
                what = "objective " + std::to_string(r.objective) + " for " + std::to_string(truth.value);
            if (!what.empty())
                out += label + ", presolve " + std::to_string(preind) + ", " + std::to_string(threads) +
                       " threads: " + what + "\n";
        }
    return out;
}

void check_generated_cases(const std::vector<gen_case>& cases, int min_followed, bool verbose = false) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    // One file per process: the sweep's blocks may run side by side.
    const std::string path = ::testing::TempDir() + "debug_solution_indicators_" + std::to_string(getpid()) + ".sol";
    std::string failures;
    int followed = 0;
    for (const gen_case& c : cases) failures += check_generated(env, c, path, &followed, verbose);
    EXPECT_EQ(failures, "");
    // Models that presolve alone solves leave the check nothing to follow.
    EXPECT_GE(followed, min_followed) << "too few searches followed the known solution";
    std::fprintf(stderr, "%zu models, %d searches followed the known solution\n", cases.size(), followed);
    unsetenv("ZELMO_DEBUG_SOLUTION");
    dbgsol_reset();
    std::remove(path.c_str());
    ZLMcloseZELMO(&env);
}

// The cases of the indicator search's table of far-moving columns (seed
// 668 at binary scale 5e5 once ended "infeasible" after valid cuts), and
// the general constraints' first seeds: nothing cuts the optimum off, the
// check follows it all the way, and the answer is the optimum. Seed 871,
// which the wide sweep found, closed its root with presolve off on a
// relaxation the dual simplex called infeasible while it held the point.
TEST(DebugSolutionIndicators, TheCheckFollowsTheKnownPointThroughTheRewriting) {
    const std::vector<gen_case> cases = {
        {98, 1e7, 1, false},   {98, 1e9, 1, false},   {187, 1e9, 1, false},  {96, 1e9, 1, false},
        {56, 1e7, 5e5, false}, {56, 1e9, 5e5, false}, {40, 1e9, 5e5, false}, {232, 1e9, 1, false},
        {155, 1e9, 5e5, false}, {1690, 1e9, 1, false}, {113, 1e9, 1, false}, {174, 1e9, 1, false},
        {934, 1e9, 1, false},  {934, 1e9, 5e5, false}, {628, 1e9, 1, false}, {628, 1e9, 5e5, false},
        {746, 1e9, 1, false},  {746, 1e9, 5e5, false}, {532, 1e9, 1, false}, {532, 1e9, 5e5, false},
        {668, 1e9, 5e5, false}, {443, 1e9, 1, false}, {443, 1e9, 5e5, false}, {100, 1e4, 1, true},
        {101, 1e5, 1, true},   {102, 1e6, 1, true},   {103, 1e7, 1, true},   {871, 1e9, 5e5, false}};
    check_generated_cases(cases, 20);
}

// A wider sweep: seeds 0 to 999 at ranges 1e2 to 1e9, at binary scales 1
// and 5e5, and with general constraints, in ten blocks of a hundred seeds
// (each runs on its own: ctest -j or gtest sharding). Some minutes a block:
// only with ZELMO_SLOW_TESTS.
class DebugSolutionIndicatorSweep : public ::testing::TestWithParam<int> {};

TEST_P(DebugSolutionIndicatorSweep, EverySeedKeepsItsOptimum) {
    if (std::getenv("ZELMO_SLOW_TESTS") == nullptr) GTEST_SKIP() << "slow: set ZELMO_SLOW_TESTS to run";
    std::vector<gen_case> cases;
    const auto first = static_cast<std::uint32_t>(100 * GetParam());
    for (std::uint32_t seed = first; seed < first + 100; ++seed) {
        const double range = std::pow(10.0, 2 + seed % 8);
        cases.push_back({seed, range, 1, false});
        cases.push_back({seed, 1e9, 5e5, false});
        cases.push_back({seed, range, 1, true});
    }
    check_generated_cases(cases, 100, true);
}

INSTANTIATE_TEST_SUITE_P(SeedBlocks, DebugSolutionIndicatorSweep, ::testing::Range(0, 10));

}  // namespace
}  // namespace zelmo::miptest

#endif
