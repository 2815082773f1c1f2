// The sub-MIP heuristics on MIPLIB 3 models, every one of them called far
// more often than by default: each incumbent they store passes the test's
// own check against the model read from its file, the search still closes
// at the known optimum (the one it finds with the heuristics off), and
// repeated runs give the same answer and ticks at each thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/known_solution.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"

namespace zelmo::miptest {
namespace {

bool sub_mip_code(int code) {
    return (code >= 19 && code <= 24) || code == 26 || code == 27 || (code >= 30 && code <= 32) || code == 35;
}

std::string g_path;
// The hook runs on every thread that runs a heuristic (the search's workers
// and the root's auxiliary tasks at once), so what it records is guarded.
std::mutex g_record;
std::map<int, int> g_finds;
int g_faults = 0;
std::string g_fault;

int checked(zlmenv* env, heur_stats* stats, int code, mip_solve_state* state, zlmlp* problem, void* aux,
            zlmlp* node_lp, mip_ext* ext, callback_context* cbctx, mip_node* node, void* extra, int thread, int pass,
            int batch, std::int64_t iter_offset, int* found, double* objective, int start_index) {
    const int rc = heur_dispatch(env, stats, code, state, problem, aux, node_lp, ext, cbctx, node, extra, thread, pass,
                                 batch, iter_offset, found, objective, start_index);
    if (*found == 0 || !sub_mip_code(code)) return rc;
    std::vector<double> x(static_cast<std::size_t>(problem->data->ncols));
    const int copied = inc_copy_x(env, state->incumbents, x.data());
    std::lock_guard<std::mutex> hold(g_record);
    ++g_finds[code];
    if (copied != 0) return rc;
    const mip_answer a = mip_check_answer_file(g_path, x);
    if (!a.ok) {
        ++g_faults;
        g_fault = "code " + std::to_string(code) + ": " + a.fault;
    }
    return rc;
}

// Every sub-MIP code of the schedule, and presolve off so that the
// searched problem is the model as read.
void often(ZLMENVptr env, int threads) {
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
    ZLMsetlongparam(env, ZLM_PARAM_RINSHEUR, 5);
    ZLMsetintparam(env, 2076, 2);
    for (const auto& [id, value] : std::vector<std::pair<int, long long>>{
             {2074, 7}, {2078, 3}, {2089, 6}, {2090, 9}, {2119, 5}})
        ZLMsetlongparam(env, id, value);
}

search_run run(const std::string& path, const search_setup& setup) {
    return solve_search([&](ZLMENVptr env, ZLMLPptr lp) { ZLMreadcopyprob(env, lp, path.c_str(), nullptr); }, setup);
}

class NbhdMiplib : public ::testing::Test {
protected:
    void SetUp() override {
        // On the first three the root heuristics, run on the tightened
        // root, leave the sub-MIPs nothing to find: vpm2's search gives
        // them finds.
        models_ = miplib_models({"p0033", "lseu", "p0201", "vpm2"});
        if (models_.size() != 4) GTEST_SKIP() << "needs ../shared/data/miplib3";
        heur_schedule_dispatch = checked;
        g_finds.clear();
        g_faults = 0;
    }
    void TearDown() override { heur_schedule_dispatch = heur_dispatch; }
    std::vector<miplib_model> models_;
};

TEST_F(NbhdMiplib, EveryStoredSolutionSatisfiesTheModelAndTheOptimumHolds) {
    for (const miplib_model& m : models_) {
        SCOPED_TRACE(m.name);
        g_path = miplib_dir() + m.name + ".mps.gz";
        const search_run on = run(g_path, [](ZLMENVptr env, ZLMLPptr) { often(env, 1); });
        ASSERT_EQ(on.rc, 0);
        ASSERT_TRUE(on.stat == ZLMMIP_OPTIMAL || on.stat == ZLMMIP_OPTIMAL_TOL) << on.stat;
        EXPECT_EQ(g_faults, 0) << g_fault;
        const mip_answer a = mip_check_answer_file(g_path, on.x, m.optimum, m.digits);
        EXPECT_TRUE(a.ok) << a.fault;
        const search_run off = run(g_path, [](ZLMENVptr env, ZLMLPptr) {
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
            ZLMsetlongparam(env, ZLM_PARAM_HEURFREQ, -1);
        });
        ASSERT_EQ(off.rc, 0);
        EXPECT_NEAR(on.objective, off.objective, 1e-6 * std::max(1.0, std::fabs(off.objective)));
    }
    int total = 0;
    for (const auto& [code, count] : g_finds) total += count;
    EXPECT_GT(total, 0) << "no sub-MIP heuristic stored a solution";
}

TEST_F(NbhdMiplib, RepeatedRunsAgreeAtEachThreadCount) {
    // The quickest of the list under these settings.
    const miplib_model m = miplib_models({"p0033"}).front();
    g_path = miplib_dir() + m.name + ".mps.gz";
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        auto setup = [threads](ZLMENVptr env, ZLMLPptr) {
            often(env, threads);
            ZLMsetintparam(env, ZLM_PARAM_PARALLELMODE, 1);
        };
        const search_run a = run(g_path, setup), b = run(g_path, setup);
        ASSERT_EQ(a.rc, 0);
        EXPECT_EQ(a.objective, b.objective);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.ticks, b.ticks);
        EXPECT_EQ(a.nodes, b.nodes);
    }
    EXPECT_EQ(g_faults, 0) << g_fault;
}

int repair_only(zlmenv* env, heur_stats* stats, int code, mip_solve_state* state, zlmlp* problem, void* aux,
                zlmlp* node_lp, mip_ext* ext, callback_context* cbctx, mip_node* node, void* extra, int thread,
                int pass, int batch, std::int64_t iter_offset, int* found, double* objective, int start_index) {
    if (code != 11 && code != 26) {
        *found = 0;
        *objective = 1e75;
        return 0;
    }
    return checked(env, stats, code, state, problem, aux, node_lp, ext, cbctx, node, extra, thread, pass, batch,
                   iter_offset, found, objective, start_index);
}

TEST_F(NbhdMiplib, KeptStartThatIsInfeasibleIsRepaired) {
    const miplib_model m = miplib_models({"p0201"}).front();
    g_path = miplib_dir() + m.name + ".mps.gz";
    heur_schedule_dispatch = repair_only;
    const search_run r = solve_search(
        [&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, g_path.c_str(), nullptr), 0);
            std::vector<double> x;
            ASSERT_TRUE(read_known_solution(env, lp, miplib_dir() + "solutions/" + m.name + ".sol", &x, nullptr));
            // The optimum with its integer columns all at zero breaks rows
            // that need a one: infeasible as given, near a solution.
            const int n = ZLMgetnumcols(env, lp);
            std::vector<int> ind(static_cast<std::size_t>(n));
            std::vector<char> types(static_cast<std::size_t>(n));
            ZLMgetctype(env, lp, types.data(), 0, n - 1);
            for (int j = 0; j < n; ++j) {
                ind[static_cast<std::size_t>(j)] = j;
                if (types[static_cast<std::size_t>(j)] != 'C') x[static_cast<std::size_t>(j)] = 0;
            }
            const int beg[] = {0};
            const int effort[] = {ZLM_MIPSTART_REPAIR};
            ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, n, beg, ind.data(), x.data(), effort, nullptr), 0);
        },
        [](ZLMENVptr env, ZLMLPptr) {
            ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 1);
            ZLMsetintparam(env, 2148, 0);
            ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
        });
    ASSERT_EQ(r.rc, 0);
    EXPECT_NE(r.log.find("Retaining values of one MIP start for possible repair."), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("Repair heuristic succeeded."), std::string::npos) << r.log;
    ASSERT_TRUE(r.has_incumbent);
    const mip_answer a = mip_check_answer_file(g_path, r.x);
    EXPECT_TRUE(a.ok) << a.fault;
    EXPECT_EQ(g_faults, 0) << g_fault;
}

}  // namespace
}  // namespace zelmo::miptest
