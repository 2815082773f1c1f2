// Solution polishing once the search has stopped: the statuses that start
// it, its announcement, the outcome of a polish for a time and after a
// trigger, the case with nothing to polish, and every setting it changes
// read back unchanged afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

// The settings polishing changes for its run, by identifier; hidden 2116
// is a 64-bit count, hidden 2120 a double.
const std::vector<int> kLongSettings = {ZLM_PARAM_POLISHAFTERNODE, ZLM_PARAM_POLISHAFTERINTSOL, ZLM_PARAM_NODELIM,
                                        ZLM_PARAM_INTSOLLIM, 2116};
const std::vector<int> kDoubleSettings = {ZLM_PARAM_POLISHAFTEREPAGAP, ZLM_PARAM_POLISHAFTEREPGAP,
                                          ZLM_PARAM_POLISHAFTERTIME,   ZLM_PARAM_POLISHAFTERDETTIME,
                                          ZLM_PARAM_EPAGAP,            ZLM_PARAM_EPGAP,
                                          ZLM_PARAM_TILIM,             ZLM_PARAM_POLISHTIME,
                                          2120};

std::map<int, double> settings(ZLMENVptr env) {
    std::map<int, double> v;
    for (int id : kLongSettings) {
        ZLMLONG x = 0;
        if (ZLMgetlongparam(env, id, &x) == 0) v[id] = static_cast<double>(x);
    }
    for (int id : kDoubleSettings) {
        double x = 0;
        if (ZLMgetdblparam(env, id, &x) == 0) v[id] = x;
    }
    return v;
}

struct polish_run {
    search_run run;
    std::map<int, double> before, after;
};

// One solve of a MIPLIB model with the given settings, the settings read
// before and after the optimization.
polish_run solve(const std::string& model, const std::vector<std::pair<int, double>>& set) {
    polish_run p;
    const std::string path = miplib_dir() + model + ".mps.gz";
    p.run = solve_search(
        [&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 2);
            for (const auto& [id, value] : set) {
                const bool is_long = std::find(kLongSettings.begin(), kLongSettings.end(), id) != kLongSettings.end();
                if (id == 2070 || id == ZLM_PARAM_LANDPCUTS || id == ZLM_PARAM_THREADS) {
                    ASSERT_EQ(ZLMsetintparam(env, id, static_cast<int>(value)), 0) << id;
                } else if (is_long || id == ZLM_PARAM_HEURFREQ) {
                    ASSERT_EQ(ZLMsetlongparam(env, id, static_cast<ZLMLONG>(value)), 0) << id;
                } else {
                    ASSERT_EQ(ZLMsetdblparam(env, id, value), 0) << id;
                }
            }
            p.before = settings(env);
        },
        nullptr, [&](ZLMENVptr env, ZLMLPptr) { p.after = settings(env); });
    return p;
}

TEST(PolishStart, StatusTriggersAnnouncementAndRestoredSettings) {
    if (miplib_models({"p0033", "lseu", "misc03"}).size() != 3) GTEST_SKIP() << "needs ../shared/data/miplib3";
    struct tcase {
        const char* name;
        const char* model;
        std::vector<std::pair<int, double>> set;
        const char* text;       // the announcement, exactly
        std::vector<int> stat;  // the MIP statuses allowed at the end
        bool incumbent;
    };
    const tcase cases[] = {
        // The search stops within its gap; polishing for a time runs the
        // search on to optimality and ends as the search before it did.
        {"time 10",
         "p0033",
         {{ZLM_PARAM_EPGAP, 0.5}, {ZLM_PARAM_POLISHTIME, 10}},
         "\nInteger optimal, tolerance.\nSpending an additional 10 seconds polishing solution.\n\n",
         {ZLMMIP_OPTIMAL, ZLMMIP_OPTIMAL_TOL},
         true},
        {"time 2e6",
         "p0033",
         {{ZLM_PARAM_EPGAP, 0.5}, {ZLM_PARAM_POLISHTIME, 2e6}},
         "Spending an additional 2.0000e+06 seconds polishing solution.\n\n",
         {ZLMMIP_OPTIMAL, ZLMMIP_OPTIMAL_TOL},
         true},
        // The node trigger stops the search at 100 nodes; polishing goes on
        // to the optimum within the node limit of 1000. Lift-and-project
        // cuts stay off: with them lseu closes in fewer than 100 nodes.
        // The sub-MIP heuristics of the node schedule (flag 2070) stay off:
        // polishing without a time limit runs them at every node.
        {"node trigger 100 under node limit 1000",
         "lseu",
         {{ZLM_PARAM_POLISHAFTERNODE, 100}, {ZLM_PARAM_NODELIM, 1000}, {2070, 1}, {ZLM_PARAM_LANDPCUTS, -1}},
         "\nStarting condition for polishing reached (PolishAfterNode).\nStarting solution polishing.\n\n",
         {ZLMMIP_OPTIMAL, ZLMMIP_OPTIMAL_TOL},
         true},
        // One node, no heuristics: nothing to polish.
        {"no incumbent",
         "misc03",
         {{ZLM_PARAM_NODELIM, 1}, {ZLM_PARAM_HEURFREQ, -1}, {ZLM_PARAM_POLISHTIME, 1}},
         "\nPolishing requested, but no solution to polish.\n\n",
         {ZLMMIP_FAIL_INFEAS},
         false},
    };
    for (const tcase& k : cases) {
        SCOPED_TRACE(k.name);
        const polish_run p = solve(k.model, k.set);
        ASSERT_EQ(p.run.rc, 0);
        EXPECT_NE(p.run.log.find(k.text), std::string::npos) << p.run.log;
        EXPECT_NE(std::find(k.stat.begin(), k.stat.end(), p.run.stat), k.stat.end()) << p.run.stat;
        EXPECT_EQ(p.run.has_incumbent, k.incumbent);
        EXPECT_FALSE(p.before.empty());
        EXPECT_EQ(p.before, p.after);
        if (!k.incumbent) continue;
        const miplib_model m = miplib_models({k.model}).front();
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            const mip_answer a = mip_check_answer(env, lp, p.run.x, m.optimum, m.digits);
            EXPECT_TRUE(a.ok) << a.fault;
            ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
        });
    }
}

// Without a polishing setting the stop of a trigger-free node limit stands
// and nothing is announced.
TEST(PolishStart, NoPolishingWithoutASetting) {
    if (miplib_models({"lseu"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    // Without lift-and-project cuts lseu needs more than 100 nodes.
    // One thread: several workers stop at the limit only at their turns.
    const polish_run p = solve("lseu", {{ZLM_PARAM_NODELIM, 100}, {ZLM_PARAM_LANDPCUTS, -1}, {ZLM_PARAM_THREADS, 1}});
    ASSERT_EQ(p.run.rc, 0);
    EXPECT_EQ(p.run.stat, ZLMMIP_NODE_LIM_FEAS);
    EXPECT_EQ(p.run.log.find("polishing"), std::string::npos);
    EXPECT_EQ(p.run.nodes, 100);
}

}  // namespace
}  // namespace zelmo::miptest
