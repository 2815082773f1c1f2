// The start points of the MIP set-up: the trivial points and the shift
// heuristic on small fixtures, the set-partitioning greedy in its order
// modes, a trivial point that is provably optimal ending the optimization
// before the root LP, and first incumbents on MIPLIB models re-checked
// against the model read from its file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/child_run.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "search_ready_fixture.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::heurtest {
namespace {

constexpr double kInfb = 1e20;

using StartPoints = SearchReadyTest;

TEST_F(StartPoints, TrivialPointsAndTheShiftHeuristic) {
    struct start_case {
        const char* name;
        small_mip p;
        bool found;
        Vec x;
        int status = 0;  // 101 when the point meets the bound of the column bounds
    } cases[] = {
        // Every column in [0, 1]: the lower-bound point fails the row, the
        // upper-bound point passes.
        {"binary box", {{1, 1}, {0, 0}, {1, 1}, "BB", {{1, 1}}, "G", {1}}, true, {1, 1}},
        // Zero lies inside [-1, 1]: only the zero point satisfies both rows.
        {"zero inside", {{1, 1}, {-1, -1}, {1, 1}, "II", {{1, 1}, {1, 1}}, "LG", {0.5, -0.5}}, true, {0, 0}},
        // An infinite lower bound: no lower-bound point, the upper one fits.
        {"infinite lower bound", {{-1, 0}, {-kInfb, 0}, {2, 3}, "II", {{1, 1}}, "L", {5}}, true, {2, 3}, ZLMMIP_OPTIMAL},
        // No trivial point fits x0 + x1 = 1 with x0 >= x1: the shift moves x0.
        {"shift", {{1, 1}, {0, 0}, {3, 3}, "II", {{1, 1}, {1, -1}}, "EG", {1, 0}}, true, {1, 0}},
        // Crossed bounds: nothing is offered.
        {"crossed bounds", {{1, 1}, {0, 2}, {3, 1}, "II", {{1, 1}}, "E", {1}}, false, {}},
        // Infeasible rows: neither points nor shifts find anything.
        {"infeasible", {{1, 1}, {0, 0}, {1, 1}, "BB", {{1, 1}}, "G", {3}}, false, {}},
    };
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.name);
        mip_solve_state* s = prepare(c.p);
        ASSERT_EQ(heur_start_trivial(env_, raw(), nullptr), c.status);
        ASSERT_EQ(inc_has_incumbent(s->incumbents) != 0, c.found);
        if (!c.found) continue;
        const Vec x = incumbent_x();
        EXPECT_EQ(x, c.x);
        EXPECT_TRUE(satisfies(c.p.rows, c.p.sense, c.p.rhs, x, 1e-9));
    }
}

TEST_F(StartPoints, ShiftTakesTheSmallestStepThatFitsAndSkipsCrossedBounds) {
    // x0 + x1 >= 2 with x0 in [0, 5]: steps 2 to 5 of x0 all satisfy the
    // row; the first pass takes the smallest, 2.
    mip_solve_state* s = prepare({1, 1}, {0, 0}, {5, 0}, "IC", {{1, 1}}, "G", {2});
    ASSERT_EQ(heur_start_shift(env_, raw(), nullptr), 0);
    ASSERT_TRUE(inc_has_incumbent(s->incumbents));
    EXPECT_EQ(incumbent_x(), (Vec{2, 0}));
    s = prepare({1, 1}, {0, 3}, {5, 1}, "IC", {{1, 1}}, "G", {2});
    ASSERT_EQ(heur_start_shift(env_, raw(), nullptr), 0);
    EXPECT_FALSE(inc_has_incumbent(s->incumbents));
}

// A coefficient that is no number gave a breakpoint that never left its
// group, and the shift never returned: run in a child under an alarm, so a
// hang fails this test only.
TEST_F(StartPoints, ShiftEndsOnACoefficientThatIsNoNumber) {
    const std::string report = testchild::run_in_child(5, [&] {
        prepare({1, 1}, {0, 0}, {5, 5}, "II", {{std::nan(""), 1}}, "G", {2});
        const int rc = heur_start_shift(env_, raw(), nullptr);
        return rc == 0 ? std::string() : "status " + std::to_string(rc);
    });
    EXPECT_EQ(report, "");
}

TEST_F(StartPoints, SetPartitioningGreedyByOrderMode) {
    // Two rows to fill exactly. c0 covers both (cost 3), c1 row 0 (cost 2),
    // c2 row 1 (cost 1.9), c3 both (cost 2.5), c4 both rows but takes -1 of
    // a third column's row and costs nothing.
    const std::vector<Vec> rows = {{1, 1, 0, 1, 1}, {1, 0, 1, 1, 1}, {0, 0, 0, 0, -1}};
    const std::string sense = "EEE";
    const Vec rhs = {1, 1, 0};
    struct mode_case {
        int mode;
        double objective;
        Vec x;
    } cases[] = {
        {0, 3.0, {1, 0, 0, 0, 0}},    // index order: c0 fills both
        {1, 3.9, {0, 1, 1, 0, 0}},    // by cost: c2, then c1
        {2, 2.5, {0, 0, 0, 1, 0}},    // by cost per nonzero: c3
        {3, 2.5, {0, 0, 0, 1, 0}},    // most nonzeros first, ties by cost: c3 before c0
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.mode);
        mip_solve_state* s = prepare({3, 2, 1.9, 2.5, 0}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, "BBBBB", rows, sense, rhs);
        int found = 0;
        double objective = 0;
        ASSERT_EQ(heur_setpart_greedy(env_, s, raw(), nullptr, raw()->mip, nullptr, 1, &found, &objective, 0, nullptr,
                                      c.mode),
                  0);
        ASSERT_EQ(found, 1);
        EXPECT_NEAR(objective, c.objective, 1e-12);
        EXPECT_EQ(incumbent_x(), c.x);
        EXPECT_EQ(raw()->mip->controls->heur_nesting, 0);
    }
}

TEST_F(StartPoints, SetPartitioningGreedyRefusesOtherShapes) {
    struct shape_case {
        const char* name;
        const char* types;
        Vec ub;
        std::string sense;
    } cases[] = {
        {"an inequality row", "BB", {1, 1}, "EL"},
        {"a general integer", "BI", {1, 3}, "EE"},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.name);
        mip_solve_state* s = prepare({1, 1}, {0, 0}, c.ub, c.types, {{1, 0}, {0, 1}}, c.sense, {1, 1});
        int found = 1;
        double objective = 0;
        ASSERT_EQ(heur_setpart_greedy(env_, s, raw(), nullptr, raw()->mip, nullptr, 1, &found, &objective, 0, nullptr, 2),
                  0);
        EXPECT_EQ(found, 0);
        EXPECT_EQ(objective, 1e75);
        EXPECT_FALSE(inc_has_incumbent(s->incumbents));
    }
    // Columns fixed to 1 that already fill every row: that point, unordered;
    // it meets the bound of the column bounds.
    mip_solve_state* s = prepare({1, 1, 1}, {1, 0, 1}, {1, 1, 1}, "BBB", {{1, 1, 0}, {0, 1, 1}}, "EE", {1, 1});
    int found = 0;
    double objective = 0;
    ASSERT_EQ(heur_setpart_greedy(env_, s, raw(), nullptr, raw()->mip, nullptr, 1, &found, &objective, 0, nullptr, 2),
              ZLMMIP_OPTIMAL);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(incumbent_x(), (Vec{1, 0, 1}));
}

TEST_F(StartPoints, AProvablyOptimalTrivialPointEndsTheMipBeforeTheRoot) {
    // min x0 + x1 over x >= 0 with x0 + 2 x1 <= 5: the lower-bound point is
    // feasible and meets the bound the column bounds give.
    lp_ = make_problem({1, 1}, {0, 0}, {4, 4}, "II", {{1, 2}}, "L", {5});
    // Presolve off: it would decide the problem before the root as well.
    ZLMsetintparam(api_, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(api_, ZLM_PARAM_MIPDISPLAY, 2);
    std::string results;
    ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    ZLMgetchannels(api_, &res, &warn, &err, &log);
    ZLMaddfuncdest(api_, res, &results, [](void* h, const char* t) { static_cast<std::string*>(h)->append(t); });
    ASSERT_EQ(ZLMmipopt(api_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(api_, lp_), ZLMMIP_OPTIMAL);
    double objective = -1;
    ASSERT_EQ(ZLMgetobjval(api_, lp_, &objective), 0);
    EXPECT_EQ(objective, 0.0);
    EXPECT_EQ(ZLMgetmipitcnt(api_, lp_), 0);
    EXPECT_EQ(ZLMgetnodecnt(api_, lp_), 0);
    EXPECT_EQ(ZLMgetsolnpoolnumsolns(api_, lp_), 1);
    EXPECT_NE(results.find("Found incumbent of value 0.000000"), std::string::npos) << results;
    EXPECT_EQ(results.find("Root relaxation"), std::string::npos) << results;
    // Off (hidden 2148 at 0, or the heuristics off), the root decides; the
    // root tasks, which would find the point before the root as well, stay
    // off.
    ZLMsetintparam(api_, 2149, -1);
    for (auto off : {std::pair{2148, 0}, std::pair{ZLM_PARAM_HEURFREQ, -1}}) {
        ZLMsetintparam(api_, ZLM_PARAM_HEURFREQ, 0);
        ZLMsetintparam(api_, 2148, 1);
        ZLMsetintparam(api_, off.first, off.second);
        ZLMfreeprob(api_, &lp_);
        lp_ = make_problem({1, 1}, {0, 0}, {4, 4}, "II", {{1, 2}}, "L", {5});
        results.clear();
        ASSERT_EQ(ZLMmipopt(api_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(api_, lp_), ZLMMIP_OPTIMAL);
        EXPECT_NE(results.find("Root relaxation"), std::string::npos) << results;
    }
}

}  // namespace
}  // namespace zelmo::heurtest

namespace zelmo::miptest {
namespace {

// The pure binary MIPLIB models: with the start points the first incumbent
// comes from the set-up, passes the check against the model read from its
// file, and repeats exactly; the search still closes at the known optimum.
TEST(StartPointsMiplib, FirstIncumbentsFromTheSetUpAreCheckedAndRepeat) {
    const std::vector<miplib_model> models =
        miplib_models({"p0033", "p0201", "p0282", "lseu", "mod008", "stein27", "enigma"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int from_setup = 0;
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        auto first = [&](int start_points) {
            return solve_search([&](ZLMENVptr env, ZLMLPptr lp) { ZLMreadcopyprob(env, lp, path.c_str(), nullptr); },
                                [&](ZLMENVptr env, ZLMLPptr) {
                                    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
                                    ZLMsetlongparam(env, ZLM_PARAM_INTSOLLIM, 1);
                                    ZLMsetintparam(env, 2148, start_points);
                                });
        };
        const search_run a = first(1), b = first(1);
        ASSERT_EQ(a.rc, 0);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.ticks, b.ticks);
        if (!a.has_incumbent) continue;
        const mip_answer check = mip_check_answer_file(path, a.x);
        EXPECT_TRUE(check.ok) << check.fault;
        EXPECT_NEAR(check.objective, a.objective, 1e-6 * std::max(1.0, std::fabs(a.objective)));
        if (a.log.find("Root relaxation") != std::string::npos || a.nodes != 0) continue;
        ++from_setup;
        // Where the set-up found the first incumbent, a full solve still
        // ends at the known optimum.
        const search_run full =
            solve_search([&](ZLMENVptr env, ZLMLPptr lp) { ZLMreadcopyprob(env, lp, path.c_str(), nullptr); },
                         [&](ZLMENVptr env, ZLMLPptr) { ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0); });
        ASSERT_EQ(full.rc, 0);
        const mip_answer opt = mip_check_answer_file(path, full.x, m.optimum, m.digits);
        EXPECT_TRUE(opt.ok) << opt.fault;
    }
    // stein27 (all ones) and mod008 (all zeros is feasible) at least.
    EXPECT_GE(from_setup, 2);
}

}  // namespace
}  // namespace zelmo::miptest
