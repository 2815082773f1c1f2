// The heuristics on MIPLIB 3 models through the MIP optimizer: the root
// finds incumbents that pass an independent check against the model
// (none without the heuristics), two runs agree, every heuristic leaves
// the node LP as it found it, and the search still closes to the known
// optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "mip/heur/heur_run.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"

namespace zelmo::miptest {
namespace {

// What a heuristic must leave alone: the node LP's rows, bounds and
// objective.
struct lp_image {
    std::int32_t rows = 0;
    std::vector<double> lb, ub, obj, rhs;
    std::string sense;
    bool operator==(const lp_image&) const = default;
};

lp_image image_of(zlmenv* env, zlmlp* lp) {
    lp_image m;
    m.rows = lp_num_rows(env, lp);
    const std::int32_t n = lp_num_cols(env, lp);
    m.lb.resize(n);
    m.ub.resize(n);
    lp_get_lb(env, lp, m.lb.data(), 0, n - 1);
    lp_get_ub(env, lp, m.ub.data(), 0, n - 1);
    m.obj.assign(lp->data->obj, lp->data->obj + lp->data->ncols);
    m.rhs.assign(lp->data->rhs, lp->data->rhs + lp->data->nrows);
    m.sense.assign(lp->data->sense, lp->data->sense + lp->data->nrows);
    return m;
}

int g_calls = 0;
int g_changed = 0;
int g_found = 0;

int checked_dispatch(zlmenv* env, heur_stats* stats, int code, mip_solve_state* state, zlmlp* problem, void* aux,
                     zlmlp* node_lp, mip_ext* ext, callback_context* cbctx, mip_node* node, void* extra, int thread,
                     int pass, int batch, std::int64_t iter_offset, int* found, double* objective, int start_index) {
    const lp_image before = image_of(env, node_lp);
    const int rc = heur_dispatch(env, stats, code, state, problem, aux, node_lp, ext, cbctx, node, extra, thread, pass,
                                 batch, iter_offset, found, objective, start_index);
    ++g_calls;
    if (!(image_of(env, node_lp) == before)) ++g_changed;
    if (*found != 0) ++g_found;
    return rc;
}

search_run solve(const std::string& path, long long node_limit, long long heur_freq, long long solutions = 0,
                 const std::vector<std::pair<int, int>>& int_params = {},
                 const std::vector<std::pair<int, double>>& dbl_params = {}) {
    search_run r;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "heur");
    EXPECT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    // One thread: the hooks count what the root's own heuristics do; root
    // tasks and search workers would add their calls.
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
    ZLMsetlongparam(env, ZLM_PARAM_HEURFREQ, heur_freq);
    if (node_limit >= 0) ZLMsetlongparam(env, ZLM_PARAM_NODELIM, node_limit);
    if (solutions > 0) ZLMsetlongparam(env, ZLM_PARAM_INTSOLLIM, solutions);
    for (const auto& [id, value] : int_params) ZLMsetintparam(env, id, value);
    for (const auto& [id, value] : dbl_params) ZLMsetdblparam(env, id, value);
    double t0 = 0, t1 = 0;
    ZLMgetdettime(env, &t0);
    r.rc = ZLMmipopt(env, lp);
    ZLMgetdettime(env, &t1);
    r.ticks = t1 - t0;
    r.stat = ZLMgetstat(env, lp);
    r.nodes = ZLMgetnodecnt(env, lp);
    r.has_incumbent = ZLMgetobjval(env, lp, &r.objective) == 0;
    r.x.assign(static_cast<std::size_t>(ZLMgetnumcols(env, lp)), 0.0);
    if (r.has_incumbent) ZLMgetx(env, lp, r.x.data(), 0, static_cast<int>(r.x.size()) - 1);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return r;
}

mip_answer check(const std::string& path, const std::vector<double>& x, double known = NAN, int digits = 17) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "check");
    EXPECT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    const mip_answer a = mip_check_answer(env, lp, x, known, digits);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return a;
}

class HeurMiplib : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls = g_changed = g_found = 0;
        heur_schedule_dispatch = checked_dispatch;
    }
    void TearDown() override { heur_schedule_dispatch = heur_dispatch; }
};

TEST_F(HeurMiplib, RootHeuristicsFindCheckedIncumbents) {
    const std::vector<miplib_model> models = miplib_models({"lseu", "stein27"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        // Without heuristics the root of these models ends without one.
        const search_run off = solve(path, 0, -1);
        ASSERT_EQ(off.rc, 0);
        EXPECT_FALSE(off.has_incumbent);
        g_calls = g_changed = 0;
        const search_run first = solve(path, 0, 0), second = solve(path, 0, 0);
        ASSERT_EQ(first.rc, 0);
        ASSERT_TRUE(first.has_incumbent);
        EXPECT_GT(g_calls, 0);
        EXPECT_EQ(g_changed, 0) << "heuristic runs that left the node LP changed";
        const mip_answer a = check(path, first.x);
        EXPECT_TRUE(a.ok) << a.fault;
        EXPECT_NEAR(a.objective, first.objective, 1e-6 * std::max(1.0, std::fabs(first.objective)));
        EXPECT_GE(first.objective, m.optimum - 1e-6 * std::max(1.0, std::fabs(m.optimum)));
        EXPECT_EQ(first.x, second.x);
        EXPECT_EQ(first.ticks, second.ticks);
    }
}

TEST_F(HeurMiplib, FirstIncumbentComesFromAHeuristicAndEarlier) {
    const std::vector<miplib_model> models = miplib_models({"p0033", "p0201", "lseu", "stein27", "mod008"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        g_found = 0;
        // The set-up's start points and the root tasks find the first
        // incumbent of some of these before the root; here the root
        // heuristics are under test.
        const std::vector<std::pair<int, int>> no_start = {{2148, 0}, {2149, -1}};
        const search_run on = solve(path, -1, 0, 1, no_start);
        ASSERT_EQ(on.rc, 0);
        EXPECT_EQ(on.stat, ZLMMIP_SOL_LIM);
        EXPECT_EQ(g_found, 1);
        const search_run off = solve(path, -1, -1, 1, no_start);
        EXPECT_LT(on.nodes, off.nodes);
        const mip_answer a = check(path, on.x);
        EXPECT_TRUE(a.ok) << a.fault;
        EXPECT_NEAR(a.objective, on.objective, 1e-6 * std::max(1.0, std::fabs(on.objective)));
    }
}

TEST_F(HeurMiplib, SearchesWithHeuristicsCloseToTheKnownOptimum) {
    // gt2 closes within seconds only with the heuristics' incumbents. With
    // the unit-shift repair at the nodes it finds them with cover cuts on;
    // without covers its early incumbents lead the tree away from the
    // optimum.
    const std::vector<miplib_model> models = miplib_models({"p0033", "p0201", "gt2", "egout"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        g_calls = g_changed = g_found = 0;
        const search_run r = solve(path, -1, 0, 0);
        ASSERT_EQ(r.rc, 0);
        EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
        EXPECT_GT(g_calls, 1);
        EXPECT_EQ(g_changed, 0);
        const mip_answer a = check(path, r.x, m.optimum, m.digits);
        EXPECT_TRUE(a.ok) << a.fault;
    }
}

TEST_F(HeurMiplib, AFinerIntegralityToleranceReachesTheOptimum) {
    // Below the feasibility tolerance, integer-feasible heuristic points are
    // re-solved with their integers fixed before they are offered.
    const std::vector<miplib_model> models = miplib_models({"p0033", "p0201"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        g_calls = g_changed = g_found = 0;
        const search_run r = solve(path, -1, 0, 0, {}, {{ZLM_PARAM_EPINT, 1e-9}});
        ASSERT_EQ(r.rc, 0);
        EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
        EXPECT_GT(g_found, 0);
        EXPECT_EQ(g_changed, 0);
        const mip_answer a = check(path, r.x, m.optimum, m.digits);
        EXPECT_TRUE(a.ok) << a.fault;
    }
}

// The root LP work each root heuristic call of the search sees: the first
// solve's and the cut rounds' re-solves, never less than before. A sub-MIP
// that a heuristic starts runs root heuristics of its own over its own
// state; those calls are not the search's.
std::vector<std::int64_t> g_root_work;
const mip_solve_state* g_root_work_state = nullptr;

int record_root_work(zlmenv*, heur_stats*, int, mip_solve_state* state, zlmlp*, void*, zlmlp*, mip_ext*,
                     callback_context*, mip_node*, void*, int, int, int, std::int64_t, int* found, double* objective,
                     int) {
    if (g_root_work_state == nullptr) g_root_work_state = state;
    if (state == g_root_work_state && state->progress.nodes == 0) g_root_work.push_back(state->root_relax_ticks);
    *found = 0;
    *objective = 1e75;
    return 0;
}

TEST_F(HeurMiplib, RootHeuristicsSeeTheRootLpWork) {
    // The distance dive measures its effort against the root's LP work;
    // left uncounted it gave up after a fixed allowance on every model.
    const std::vector<miplib_model> models = miplib_models({"p0201", "lseu"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    heur_schedule_dispatch = record_root_work;
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        g_root_work.clear();
        g_root_work_state = nullptr;
        const search_run r = solve(miplib_dir() + m.name + ".mps.gz", 0, 0, 0, {{2148, 0}});
        ASSERT_EQ(r.rc, 0);
        ASSERT_GT(g_root_work.size(), 1u);
        EXPECT_GT(g_root_work.front(), 0);
        EXPECT_TRUE(std::is_sorted(g_root_work.begin(), g_root_work.end()));
        // The cut rounds re-solve the root before the last schedule.
        EXPECT_GT(g_root_work.back(), g_root_work.front());
        EXPECT_LT(static_cast<double>(g_root_work.back()), r.ticks * 1048576.0);
    }
}

// The root's effort: written once the root relaxation is solved, so that
// the root heuristics (the dual-based sub-MIP's effort rule among them)
// see it, and read back by the root-ticks query and the asynchronous
// progress. Nothing wrote it before: both reported 0 after every search.
std::vector<std::int64_t> g_root_ticks;

int record_root_ticks(zlmenv*, heur_stats*, int, mip_solve_state* state, zlmlp*, void*, zlmlp*, mip_ext*,
                      callback_context*, mip_node*, void*, int, int, int, std::int64_t, int* found, double* objective,
                      int) {
    if (state->progress.nodes == 0) g_root_ticks.push_back(state->root_ticks);
    *found = 0;
    *objective = 1e75;
    return 0;
}

TEST_F(HeurMiplib, RootEffortReachesItsReaders) {
    const std::vector<miplib_model> models = miplib_models({"p0201", "lseu"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    heur_schedule_dispatch = record_root_ticks;
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        double repeat = -1;
        for (int run = 0; run < 2; ++run) {
            g_root_ticks.clear();
            double ticks = -1, seconds = -1;
            int async_rc = -1;
            mip_async_progress progress{};
            const search_run r = solve_search(
                [&](ZLMENVptr env, ZLMLPptr lp) {
                    ASSERT_EQ(ZLMreadcopyprob(env, lp, (miplib_dir() + m.name + ".mps.gz").c_str(), nullptr), 0);
                },
                nullptr,
                [&](ZLMENVptr env, ZLMLPptr lp) {
                    EXPECT_EQ(ZLMEgetrootticks(env, lp, &ticks, &seconds), 0);
                    // A known value below every incumbent: no values asked for.
                    async_rc = ZLMEgetasyncmipprogress(env, &lp, 0, &progress, -1e75);
                });
            ASSERT_EQ(r.rc, 0);
            EXPECT_GT(ticks, 0.0);
            EXPECT_LT(ticks, r.ticks);
            EXPECT_GE(seconds, 0.0);
            ASSERT_EQ(async_rc, 0);
            const auto raw = static_cast<std::uint64_t>(std::llround(ticks * 1048576.0));
            EXPECT_EQ(progress.root_ticks_raw, static_cast<int>(static_cast<std::uint32_t>(raw)));
            EXPECT_EQ(progress.root_seconds, seconds);
            // Every root heuristic runs after the root relaxation.
            ASSERT_FALSE(g_root_ticks.empty());
            for (std::int64_t t : g_root_ticks) EXPECT_GT(t, 0);
            EXPECT_LE(static_cast<std::uint64_t>(g_root_ticks.back()), raw);
            // Ticks, unlike seconds, repeat exactly.
            if (run == 1) {
                EXPECT_EQ(ticks, repeat);
            }
            repeat = ticks;
        }
    }
}

// A parallel tree search runs the clique search once, in its first worker,
// while there is no incumbent (the other workers would repeat the same
// search on the same global bounds); one search worker runs none. On
// stein45, with the schedules' heuristics off, the job finds the first
// incumbent.
std::atomic<int> g_job_calls{0}, g_job_finds{0};

int counted_clique_job(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                       callback_context* cbctx, mip_node* node, int thread, int* found) {
    ++g_job_calls;
    const int rc = heur_dispatch_clique_job(env, state, problem, node_lp, ext, cbctx, node, thread, found);
    if (*found != 0) ++g_job_finds;
    return rc;
}

TEST_F(HeurMiplib, SearchWorkersRunTheCliqueSearchOnce) {
    const std::vector<miplib_model> models = miplib_models({"stein45"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const miplib_model& m = models.front();
    const std::string path = miplib_dir() + m.name + ".mps.gz";
    // The workers call the schedule from their own threads: no counting
    // dispatcher here.
    heur_schedule_dispatch = heur_dispatch;
    struct restore {
        ~restore() { heur_worker_clique_job = heur_dispatch_clique_job; }
    } guard;
    heur_worker_clique_job = counted_clique_job;
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        g_job_calls = g_job_finds = 0;
        const search_run r = solve(path, 40, -1, 0, {{ZLM_PARAM_THREADS, threads}});
        ASSERT_EQ(r.rc, 0);
        if (threads == 1) {
            EXPECT_EQ(g_job_calls, 0);
            continue;
        }
        EXPECT_EQ(g_job_calls, 1);
        EXPECT_GE(g_job_finds, 1);
        ASSERT_TRUE(r.has_incumbent);
        const mip_answer a = check(path, r.x);
        EXPECT_TRUE(a.ok) << a.fault;
        EXPECT_GE(r.objective, m.optimum - 1e-6);
    }
}

}  // namespace
}  // namespace zelmo::miptest
