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
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/indicator_models.hpp"
#include "mip/kinds_draw_models.hpp"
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

// A child of the current node: one that holds the known point may be
// bound neither above the known objective (10) nor pruned against a cutoff
// it does not reach; one that leaves the point out says nothing.
TEST_F(DebugSolution, AChildHoldingTheKnownPointIsNeitherBoundAboveItNorPruned) {
    struct child_case {
        const char* what;
        char kind;
        int column;
        double value;
        std::vector<int> fixed;  // columns the child's own list fixes at 0
        double bound, cutoff;
        bool pruned;
        const char* expected;
    };
    const child_case cases[] = {
        {"a set child bounded below the known objective", 'L', 1, 0.5, {}, 9.5, 1e75, false, ""},
        {"a set child bounded above it", 'L', 1, 0.5, {}, 11, 1e75, false,
         "a child's bound cut off the known solution at node 4 (child kind L on column 1 at 0.5, bound 11"},
        {"a child pruned against a cutoff below the known objective", 'R', 1, 0.5, {}, 9.5, 9, true,
         "a child pruned at its creation cut off the known solution at node 4"},
        {"a child that leaves the point out", 'R', 1, 0.5, {2}, 11, 9, true, ""},
        {"an up child on a column above the point", 'U', 0, 1.5, {}, 11, 1e75, false, ""},
        {"a down child on a column above the point", 'D', 0, 1.5, {}, 11, 1e75, false,
         "a child's bound cut off the known solution at node 4 (child kind D on column 0"},
    };
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, 0), 0);
    for (const child_case& c : cases) {
        SCOPED_TRACE(c.what);
        dbgsol_reset();
        dbgsol_pass_start(raw_env(), raw(), raw());
        ASSERT_EQ(dbgsol_images(), 1);
        dbgsol_node_begin(raw_env(), raw(), 4);
        branch_child child{};
        int rc = 0;
        child.bounds = node_bdlist_create(raw_env(), &rc);
        ASSERT_EQ(rc, 0);
        for (int j : c.fixed) ASSERT_EQ(node_bdlist_add(raw_env(), child.bounds, j, 'U', 'C', 0.0, nullptr), 0);
        child.kind = c.kind;
        child.column = c.column;
        child.value = c.value;
        dbgsol_child_bound(raw_env(), &child, c.bound, c.cutoff, c.pruned);
        node_bdlist_free(raw_env(), &child.bounds);
        const std::string r = dbgsol_first_report();
        if (*c.expected == '\0') EXPECT_EQ(r, "");
        else EXPECT_NE(r.find(c.expected), std::string::npos) << r;
    }
}

// Random MIPs of every kind searched with their enumerated optimum as the
// known point, primal reductions only and symmetry off, so that a report
// is a fault: nothing is reported and the optimum is proved.
// - seed 2038 draw 229: a piecewise set's child bound of 1.05 above its
//   node, a leave rate priced on a point the set trials had left, took the
//   optimum -22.5 out of the tree with cuts and heuristics off;
// - seed 2038 draw 47: a semi-continuous column at 0, which the check read
//   as outside its bounds [1, 2] (and the rewriting's completion, run over
//   reform records of columns the problem no longer has, wrote past the
//   point), and a ranged row whose range value the crush into the rewritten
//   copy's reduced problem left at 0, an equation at its right-hand side;
// - seed 2037 draw 91: a convex MIQP, whose known objective left out its
//   quadratic part (-6.75 for -0.25), so that every node bound above it
//   was called a wrong solve.
TEST(DebugSolutionDraws, TheKnownOptimumOfARandomDrawIsFollowedToTheEnd) {
    struct draw_case {
        const char* name;
        const char* model;
        const char* known;
        double optimum;
        bool cuts_off;
        const char* format;
    };
    const draw_case cases[] = {
        {"2038/229", kKinds2038Draw229,
         "# objective -22.5000004\nx1 0\nx2 2\nx3 -2\nx4 2\nx5 -1\nx6 9.99999998e-14\nx7 0\nx8 0\nx9 3.4999999\n"
         "x10 4\nx11 -5\nRgc1 4\nRgc2 0\nRgc3 0\n",
         -22.5000004, true, "LP"},
        // As its MPS file reads: c2 and c3 are ranged rows.
        {"2038/47", kKinds2038Draw47,
         "# objective 0\nx1 0\nx2 -3\nx3 -2\nx4 0\n", 0, true, "MPS"},
        {"2037/91", R"(Minimize
 obj: 4 x1 + 5 x2 + 4 x3 + 4 x4 - 2 x5 + 3 x6 + 5 x7 - 2 x8 + [ 4 x1 ^2 + x3 ^2
      ] / 2
Subject To
 c1: x1 + x2 - 3 x3 - 3 x4 + 1e-7 x5 + 2 x6 - 3 x7 + 4 x8 >= -48.99999985
 c2: 3 x2 - 2 x7 - 2 x8 >= 21
 c3: x8 <= -2
 c4: 4 x1 - 2 x2 - 4 x5 + 2 x6 - 3 x7 - x8 >= 0
 c5: x9 + x10 >= 1
 i1: x9 = 1 -> 4 x1 - 2 x2 - 4 x5 + 2 x6 - 3 x7 - x8 <= 0
 i2: x10 = 1 -> x8 >= -2
Bounds
-3 <= x1 <= -1
-3 <= x2 <= -1
-3 <= x3 <= -1
 0 <= x4 <= 1
-2 <= x5 <= 5
-1 <= x6 <= 4
 1 <= x7 <= 2
-100 <= x8 <= 100
 0 <= x9 <= 1
 0 <= x10 <= 1
Binaries
 x4 x9 x10
Generals
 x1 x2 x3 x7
Semi-Continuous
 x7
End
)",
         "# objective -0.250000162\nx1 -1\nx2 -2\nx3 -3\nx4 0\nx5 3.12499996\nx6 -0.500000081\nx7 0\nx8 -13.5\n"
         "x9 1\nx10 0\n",
         -0.250000162, false, "LP"},
    };
    const std::string dir = ::testing::TempDir();
    for (const draw_case& c : cases) {
        const std::string model = dir + "debug_solution_draw." + c.format, known = dir + "debug_solution_draw.sol";
        std::ofstream(model) << c.model;
        for (int preind : {1, 0})
            for (int threads : {1, 3}) {
                SCOPED_TRACE(std::string(c.name) + ", presolve " + std::to_string(preind) + ", " +
                             std::to_string(threads) + " threads");
                name_solution(known, c.known);
                int status = 0;
                ZLMENVptr env = ZLMopenZELMO(&status);
                ASSERT_NE(env, nullptr);
                ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
                ASSERT_EQ(ZLMreadcopyprob(env, lp, model.c_str(), c.format), 0);
                ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
                ZLMsetintparam(env, ZLM_PARAM_REDUCE, 1);
                ZLMsetintparam(env, ZLM_PARAM_SYMMETRY, 0);
                ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
                ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
                if (c.cuts_off) {
                    ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1);
                    ZLMsetintparam(env, ZLM_PARAM_RINSHEUR, -1);
                    ZLMsetintparam(env, ZLM_PARAM_FPHEUR, -1);
                    ZLMsetintparam(env, ZLM_PARAM_CUTPASS, -1);
                }
                ASSERT_EQ(ZLMmipopt(env, lp), 0);
                double v = 0;
                EXPECT_EQ(ZLMgetobjval(env, lp, &v), 0);
                EXPECT_NEAR(v, c.optimum, 1e-5 * (1 + std::fabs(c.optimum)));
                EXPECT_EQ(dbgsol_first_report(), "");
                if (dbgsol_passes() > 0) EXPECT_GE(dbgsol_images(), 1) << "the known solution was never followed";
                ZLMfreeprob(env, &lp);
                ZLMcloseZELMO(&env);
            }
        std::remove(model.c_str());
        std::remove(known.c_str());
    }
    unsetenv("ZELMO_DEBUG_SOLUTION");
    dbgsol_reset();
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
