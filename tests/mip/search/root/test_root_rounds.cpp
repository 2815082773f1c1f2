// The rounds at the root: the cuts a round finds move into the shared pool
// and the root relaxation, raise the bound after the root above the
// continuous relaxation without passing the optimum, show in the node log
// round by round, obey the limit on rounds, and leave the search closing
// to the known optimum with an answer that passes the independent check;
// the heuristic callback offers its solutions in the rounds, and the
// neighbourhood heuristics search around an incumbent between rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

// A solve of a model file with the node log; set adds its parameters.
search_run solve(const std::string& path, const std::function<void(ZLMENVptr)>& set) {
    return solve_search([&](ZLMENVptr env, ZLMLPptr lp) { ZLMreadcopyprob(env, lp, path.c_str(), nullptr); },
                        [&](ZLMENVptr env, ZLMLPptr) {
                            ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
                            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 2);
                            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                            set(env);
                        });
}

// Node-log lines of the root rounds: node 0 with a cut report in the
// bound column.
int cut_lines(const std::string& log) {
    int n = 0;
    for (std::size_t at = log.find("\n      0 "); at != std::string::npos; at = log.find("\n      0 ", at + 1)) {
        const std::size_t end = log.find('\n', at + 1);
        const std::string line = log.substr(at + 1, end - at - 1);
        if (line.find(": ") != std::string::npos) ++n;
    }
    return n;
}


TEST(RootRounds, RoundsRaiseTheRootBoundAndTheSearchStillCloses) {
    const std::vector<miplib_model> models = miplib_models({"egout", "khb05250"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        const double tol = 1e-6 * std::max(1.0, std::fabs(m.optimum));
        auto root_only = [](int passes) {
            return [passes](ZLMENVptr env) {
                ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
                ZLMsetlongparam(env, ZLM_PARAM_CUTPASS, passes);
            };
        };
        const search_run plain = solve(path, root_only(-1));
        const search_run cut = solve(path, root_only(0));
        ASSERT_EQ(plain.rc, 0);
        ASSERT_EQ(cut.rc, 0);
        EXPECT_EQ(cut_lines(plain.log), 0);
        EXPECT_GT(cut_lines(cut.log), 0) << cut.log;
        // A valid bound, and a better one.
        EXPECT_GT(cut.bound, plain.bound + 1e-3 * (m.optimum - plain.bound)) << cut.bound << " vs " << plain.bound;
        EXPECT_LE(cut.bound, m.optimum + tol);

        const search_run full = solve(path, [](ZLMENVptr) {});
        ASSERT_EQ(full.rc, 0);
        EXPECT_TRUE(full.stat == ZLMMIP_OPTIMAL || full.stat == ZLMMIP_OPTIMAL_TOL) << full.stat;
        EXPECT_NEAR(full.objective, m.optimum, tol + std::pow(10.0, -m.digits));
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "check");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        const mip_answer a = mip_check_answer(env, lp, full.x, m.optimum, m.digits);
        EXPECT_TRUE(a.ok) << a.fault;
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

TEST(RootRounds, TheRoundLimitBoundsTheRounds) {
    if (miplib_models({"khb05250"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + "khb05250.mps.gz";
    struct limit_case {
        const char* name;
        long long passes;
        int emphasis;
        int most;
    } cases[] = {
        {"one pass", 1, 0, 1},
        {"two passes", 2, 0, 2},
        {"feasibility emphasis, automatic passes", 0, 1, 3},
    };
    double last_bound = -1e300;
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.name);
        const search_run r = solve(path, [&](ZLMENVptr env) {
            ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
            ZLMsetlongparam(env, ZLM_PARAM_CUTPASS, c.passes);
            ZLMsetintparam(env, ZLM_PARAM_MIPEMPHASIS, c.emphasis);
        });
        ASSERT_EQ(r.rc, 0);
        const int lines = cut_lines(r.log);
        EXPECT_GE(lines, 1) << r.log;
        EXPECT_LE(lines, c.most) << r.log;
        // More rounds never weaken the bound.
        EXPECT_GE(r.bound, last_bound - 1e-6 * std::fabs(last_bound));
        last_bound = r.bound;
    }
}

// max 5x + 8y, x + y <= 6, 5x + 9y <= 45, integers in [0, 10]: the root
// relaxation is fractional at (2.25, 3.75).
void build_small(ZLMENVptr env, ZLMLPptr lp) {
    const double obj[] = {5, 8}, lb[] = {0, 0}, ub[] = {10, 10};
    ZLMnewcols(env, lp, 2, obj, lb, ub, "II", nullptr);
    const double rhs[] = {6, 45};
    const char sense[] = {'L', 'L'};
    const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    const double val[] = {1, 1, 5, 9};
    ZLMaddrows(env, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr);
    ZLMchgobjsen(env, lp, ZLM_MAX);
}

struct offers {
    int calls = 0, at_root = 0;
};

// Offers the point (3, 3), of value 39, whenever it is called.
int offer_point(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, double* obj, double* x, int* check,
                int* action) {
    auto* o = static_cast<offers*>(handle);
    ++o->calls;
    int nodes = -1;
    if (ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_NODE_COUNT, &nodes) == 0 && nodes == 0)
        ++o->at_root;
    x[0] = 3, x[1] = 3;
    *obj = 39;
    *check = 1;
    *action = ZLM_CALLBACK_SET;
    return 0;
}

TEST(RootRounds, TheHeuristicCallbackOffersItsSolutionAtTheRoot) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "small");
    build_small(env, lp);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);  // the search sees the rows as they are
    offers o;
    ASSERT_EQ(ZLMsetheuristiccallbackfunc(env, offer_point, &o), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    // The root alone, with the callback's point as its incumbent.
    EXPECT_GT(o.at_root, 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_NODE_LIM_FEAS);
    double v = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &v), 0);
    EXPECT_GE(v, 39 - 1e-9);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

// The root's dispatches in order, with whether each found a point.
struct root_call {
    int code;
    int found;
};
std::vector<root_call> g_root_calls;

int record_root(zlmenv* env, heur_stats* stats, int code, mip_solve_state* state, zlmlp* problem, void* aux,
                zlmlp* node_lp, mip_ext* ext, callback_context* cbctx, mip_node* node, void* extra, int thread,
                int pass, int batch, std::int64_t iter_offset, int* found, double* objective, int start_index) {
    const int rc = heur_dispatch(env, stats, code, state, problem, aux, node_lp, ext, cbctx, node, extra, thread, pass,
                                 batch, iter_offset, found, objective, start_index);
    // The search's own root: the sub-MIPs of the heuristics have roots too.
    if (env->submip_depth == 0 && state->progress.nodes == 0) g_root_calls.push_back({code, *found});
    return rc;
}

bool rins_code(int code) { return code >= 19 && code <= 22; }

// Between the cut rounds only the short schedule runs (slack rounding and
// rounding with propagation); the rounding codes 4 to 6 start the full
// schedule once the rounds are over. With an incumbent from the start, the
// rounds also search the incumbent's neighbourhood once their relaxations
// have taken a hundred million tick units: on qnet1 that finds better points
// long before the rounds end, where the rounds alone left the first
// neighbourhood search to the full schedule. fixnet6's rounds solve their
// relaxations in less, and leave the search to the full schedule.
TEST(RootRounds, TheRoundsSearchAroundTheIncumbent) {
    struct search_case {
        const char* name;
        bool searched;
    };
    const search_case cases[] = {{"qnet1", true}, {"fixnet6", false}};
    if (miplib_models({"fixnet6", "qnet1"}).size() != 2) GTEST_SKIP() << "needs ../shared/data/miplib3";
    struct hook {
        hook() { heur_schedule_dispatch = record_root; }
        ~hook() { heur_schedule_dispatch = heur_dispatch; }
    } recording;
    for (const search_case& k : cases) {
        SCOPED_TRACE(k.name);
        const miplib_model m = miplib_models({k.name}).front();
        g_root_calls.clear();
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        const search_run r = solve(path, [](ZLMENVptr env) { ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0); });
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.has_incumbent);
        // The calls before the full schedule: all of them when a point the
        // rounds found closed the root.
        const auto full = std::find_if(g_root_calls.begin(), g_root_calls.end(),
                                       [](const root_call& c) { return c.code >= 4 && c.code <= 6; });
        if (!k.searched) {
            ASSERT_NE(full, g_root_calls.end());
        }
        const auto rins = std::find_if(g_root_calls.begin(), full, [](const root_call& c) { return rins_code(c.code); });
        EXPECT_EQ(rins != full, k.searched) << "neighbourhood search between the rounds";
        if (k.searched) {
            EXPECT_TRUE(std::any_of(g_root_calls.begin(), full,
                                    [](const root_call& c) { return rins_code(c.code) && c.found != 0; }));
        }
        const mip_answer a = mip_check_answer_file(path, r.x);
        EXPECT_TRUE(a.ok) << a.fault;
        EXPECT_NEAR(a.objective, r.objective, 1e-6 * std::max(1.0, std::fabs(r.objective)));
        EXPECT_GE(r.objective, m.optimum - 1e-6 * std::max(1.0, std::fabs(m.optimum)));
    }
}

}  // namespace
}  // namespace zelmo::miptest
