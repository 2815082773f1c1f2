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

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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
    long long images = 0;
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
    indicator_run r;
    EXPECT_EQ(ZLMmipopt(env, lp), 0);
    r.status = ZLMgetstat(env, lp);
    ZLMgetobjval(env, lp, &r.objective);
    r.report = dbgsol_first_report();
    r.images = dbgsol_images();
    ZLMfreeprob(env, &lp);
    return r;
}

TEST(DebugSolutionIndicators, TheCheckFollowsTheKnownPointThroughTheRewriting) {
    using namespace zelmo::indtest;
    struct gen_case {
        std::uint32_t seed;
        double range, bin_scale;
    };
    const gen_case cases[] = {{98, 1e7, 1},    {98, 1e9, 1},    {187, 1e9, 1},   {96, 1e9, 1},   {56, 1e7, 5e5},
                              {56, 1e9, 5e5},  {40, 1e9, 5e5},  {232, 1e9, 1},   {155, 1e9, 5e5}, {1690, 1e9, 1},
                              {113, 1e9, 1},   {174, 1e9, 1},   {934, 1e9, 1},   {934, 1e9, 5e5}, {628, 1e9, 1},
                              {628, 1e9, 5e5}, {746, 1e9, 1},   {746, 1e9, 5e5}, {532, 1e9, 1},   {532, 1e9, 5e5},
                              {668, 1e9, 5e5}, {443, 1e9, 1},   {443, 1e9, 5e5}};
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    const std::string path = ::testing::TempDir() + "debug_solution_indicators.sol";
    for (const gen_case& c : cases) {
        const model m = random_model(c.seed, c.range, false, c.bin_scale);
        unsetenv("ZELMO_DEBUG_SOLUTION");
        dbgsol_reset();
        const optimum truth = enumerate(env, m);
        if (truth.kind != verdict::optimal) continue;
        ASSERT_EQ(fault(m, truth.x, 1e-6), "");
        for (int preind : {1, 0})
            for (int threads : {1, 4}) {
                SCOPED_TRACE("seed " + std::to_string(c.seed) + ", presolve " + std::to_string(preind) + ", " +
                             std::to_string(threads) + " threads");
                const indicator_run r = search_with_known_point(env, m, truth.x, truth.value, preind, threads, path);
                EXPECT_EQ(r.report, "");
                EXPECT_GE(r.images, 1) << "the known solution was never followed";
                EXPECT_NEAR(r.objective, truth.value, 1e-6 * std::max(1.0, std::fabs(truth.value)));
            }
    }
    unsetenv("ZELMO_DEBUG_SOLUTION");
    dbgsol_reset();
    std::remove(path.c_str());
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::miptest

#endif
