// The pass step's decision after root branch and cut: left automatic, a
// search on a reduced problem runs its first root under the symmetry
// switch, so the cut loop watches the share of fixed and symmetric columns
// and the pass ends in a repeated presolve when more than a quarter of the
// columns settled; a repeated-presolve mode the user chose presolves again
// after every such root, and mode 0 never does. On MIPLIB 3 models with a
// symmetry group every way ends at the known optimum, checked against the
// model, and repeats itself exactly at one thread and at four.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/search_body.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

struct decisions {
    long long switched = 0, share_checks = 0, repeated = 0;
};

decisions take_decisions() {
    decisions d{bc_test_root_decisions.switched.exchange(0), bc_test_root_decisions.share_checks.exchange(0),
                bc_test_root_decisions.repeated.exchange(0)};
    return d;
}

search_run solve_default(const miplib_model& m, int threads, int repeat) {
    const std::string path = miplib_dir() + m.name + ".mps.gz";
    const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        if (repeat != -1) ZLMsetintparam(env, ZLM_PARAM_REPEATPRESOLVE, repeat);
    });
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
    EXPECT_NEAR(r.objective, m.optimum, 1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
    const mip_answer a = mip_check_answer_file(path, r.x, m.optimum, m.digits);
    EXPECT_TRUE(a.ok) << a.fault;
    return r;
}

// Models whose group the detection finds (10teams, enigma, misc03, p0201,
// p2756, rgn); presolve reduces each, so the restart road is open.
const std::vector<std::string>& symmetric_models() {
    static const std::vector<std::string> names = {"enigma", "misc03", "p0201", "p2756", "rgn"};
    return names;
}

TEST(RootRepeatPresolve, AutomaticModeDecidesAtTheRootAndKeepsTheOptimum) {
    const std::vector<miplib_model> models = miplib_models(symmetric_models());
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    decisions total;
    take_decisions();
    for (const miplib_model& m : models) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(m.name + ", threads " + std::to_string(threads));
            const search_run first = solve_default(m, threads, -1);
            const decisions d = take_decisions();
            // Each reduced problem's first root runs under the switch.
            EXPECT_GE(d.switched, 1);
            const search_run again = solve_default(m, threads, -1);
            const decisions e = take_decisions();
            EXPECT_EQ(again.nodes, first.nodes);
            EXPECT_EQ(again.objective, first.objective);
            EXPECT_EQ(again.ticks, first.ticks);
            EXPECT_EQ(e.switched, d.switched);
            EXPECT_EQ(e.share_checks, d.share_checks);
            EXPECT_EQ(e.repeated, d.repeated);
            total.switched += d.switched;
            total.share_checks += d.share_checks;
            total.repeated += d.repeated;
        }
    }
    // The cut loop's check is reached on the default road, and some root
    // settles enough to presolve again.
    EXPECT_GT(total.share_checks, 0);
    EXPECT_GT(total.repeated, 0);
}

// Fixed-charge models settle their design binaries at the root, not their
// flows: fixnet6's design columns sit basic at 0 in a degenerate root basis,
// where the last root LP's tableau rows price them for the incumbents of
// the final heuristics; gesa3 and khb05250 fix over a quarter of their
// integer columns, though far from a quarter of all. At one thread each
// root ends in a repeated presolve; every run keeps the optimum and repeats
// itself exactly at one thread and at four.
TEST(RootRepeatPresolve, SettledDesignBinariesPresolveAgain) {
    const std::vector<miplib_model> models = miplib_models({"fixnet6", "gesa3", "khb05250"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(m.name + ", threads " + std::to_string(threads));
            const search_run first = solve_default(m, threads, -1);
            if (threads == 1) {
                EXPECT_NE(first.log.find("Repeating presolve."), std::string::npos);
            }
            const search_run again = solve_default(m, threads, -1);
            EXPECT_EQ(again.nodes, first.nodes);
            EXPECT_EQ(again.objective, first.objective);
            EXPECT_EQ(again.ticks, first.ticks);
            EXPECT_EQ(without_times(again.log), without_times(first.log));
        }
    }
}

// The settled share is a quarter of the searched problem's columns, each
// counted once: qnet1's first root fixes just over a quarter of its 1,417
// columns (far from half of them), so that root ends in a repeated
// presolve before any tree is searched, and the search keeps the optimum.
TEST(RootRepeatPresolve, AQuarterOfTheColumnsSettledPresolvesAgain) {
    const std::vector<miplib_model> models = miplib_models({"qnet1"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        take_decisions();
        const search_run r = solve_default(m, 1, -1);
        const decisions d = take_decisions();
        EXPECT_GE(d.repeated, 1);
        EXPECT_NE(r.log.find("Repeating presolve."), std::string::npos);
    }
}

// Off the automatic mode the switch stays off: mode 0 leaves the first
// root's decision to the tree (a restart there still presolves again), and
// a mode the user chose (here 3) presolves again after the first root
// whatever share of the columns settled.
TEST(RootRepeatPresolve, ChosenModesDoWithoutTheSwitch) {
    const std::vector<miplib_model> models = miplib_models({"p0201", "rgn"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    take_decisions();
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        solve_default(m, 1, 0);
        const decisions off = take_decisions();
        EXPECT_EQ(off.switched, 0);
        EXPECT_EQ(off.share_checks, 0);
        solve_default(m, 1, 3);
        const decisions chosen = take_decisions();
        EXPECT_EQ(chosen.switched, 0);
        EXPECT_EQ(chosen.share_checks, 0);
        EXPECT_GE(chosen.repeated, 1);
    }
}

}  // namespace
}  // namespace zelmo::miptest
