// The row heuristics (slack rounding, bound start and shift repair,
// fix-and-propagate) on MIPLIB 3 models through the MIP optimizer, with the
// LP-based rounding codes 3 to 7 held back so that what the root finds is
// theirs: the incumbents pass an independent check against the model, two
// runs agree, the node LP is left as found, and their gates switch them off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mip/heur/heur_run.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"

namespace zelmo::miptest {
namespace {

std::set<int> g_found_codes;
std::set<int> g_held;  // codes the dispatch hook does not run
int g_changed = 0;

struct bounds_image {
    std::int32_t rows = 0;
    std::vector<double> lb, ub;
    bool operator==(const bounds_image&) const = default;
};

bounds_image image_of(zlmenv* env, zlmlp* lp) {
    bounds_image m;
    m.rows = lp_num_rows(env, lp);
    const std::int32_t n = lp_num_cols(env, lp);
    m.lb.resize(n);
    m.ub.resize(n);
    lp_get_lb(env, lp, m.lb.data(), 0, n - 1);
    lp_get_ub(env, lp, m.ub.data(), 0, n - 1);
    return m;
}

// Runs every code but the held-back ones.
int row_codes_only(zlmenv* env, heur_stats* stats, int code, mip_solve_state* state, zlmlp* problem, void* aux,
                   zlmlp* node_lp, mip_ext* ext, callback_context* cbctx, mip_node* node, void* extra, int thread,
                   int pass, int batch, std::int64_t iter_offset, int* found, double* objective, int start_index) {
    *found = 0;
    *objective = 1e75;
    if (g_held.count(code) != 0) return 0;
    const bounds_image before = image_of(env, node_lp);
    const int rc = heur_dispatch(env, stats, code, state, problem, aux, node_lp, ext, cbctx, node, extra, thread, pass,
                                 batch, iter_offset, found, objective, start_index);
    if (!(image_of(env, node_lp) == before)) ++g_changed;
    if (*found != 0) g_found_codes.insert(code);
    return rc;
}

search_run root_solve(const std::string& path, const std::vector<std::pair<int, int>>& params = {}) {
    return solve_search(
        [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); },
        [&](ZLMENVptr env, ZLMLPptr) {
            ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
            // No start point before the root LP: the root's codes are to
            // find the first incumbent.
            ZLMsetintparam(env, 2148, 0);
            // The codes are those of the model as given: presolve would
            // hand the root another point.
            ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
            for (const auto& [id, value] : params) ZLMsetintparam(env, id, value);
        });
}

mip_answer check(const std::string& path, const std::vector<double>& x) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "check");
    EXPECT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    const mip_answer a = mip_check_answer(env, lp, x);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return a;
}

// The root tasks run before the root's codes and would find the first
// incumbent in their place.
const std::pair<int, int> kNoRootTasks = {2149, -1};

const std::vector<std::pair<int, int>> kNoCuts = {{ZLM_PARAM_FRACCUTS, -1}, {ZLM_PARAM_LANDPCUTS, -1},
                                                   {ZLM_PARAM_FLOWCOVERS, -1},
                                                   {ZLM_PARAM_MIRCUTS, -1},
                                                   {ZLM_PARAM_ZEROHALFCUTS, -1},
                                                   {ZLM_PARAM_IMPLBD, -1}};

class RowHeurMiplib : public ::testing::Test {
protected:
    void SetUp() override {
        g_found_codes.clear();
        g_changed = 0;
        g_held = {3, 4, 5, 6, 7, 14, 15, 16, 17, 18};
        heur_schedule_dispatch = row_codes_only;
    }
    void TearDown() override { heur_schedule_dispatch = heur_dispatch; }
};

TEST_F(RowHeurMiplib, RootIncumbentsAreTheirsCheckedAndRepeat) {
    // Which code finds the root's first incumbent on each model (with the
    // LP rounding, the lock-order fix-and-propagate and dive codes held
    // back, and no start point before the root): slack rounding on models
    // with continuous columns, shift repair of the node point and the
    // bound starts, and fix-and-propagate.
    const struct {
        const char* model;
        int code;
    } cases[] = {{"egout", 2}, {"fixnet6", 2}, {"khb05250", 2}, {"stein27", 2}, {"bell5", 33},
                 {"lseu", 33}, {"misc07", 33}, {"gesa2", 12},   {"gesa3", 13},   {"rgn", 8}};
    if (miplib_models({"egout"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string path = miplib_dir() + c.model + ".mps.gz";
        g_found_codes.clear();
        g_changed = 0;
        // The Gomory, aggregated-row, zero-half and implied-bound rounds move
        // the point the heuristics start from; the codes above are those of
        // the point with cover cuts alone.
        std::vector<std::pair<int, int>> params = kNoCuts;
        params.push_back(kNoRootTasks);
        const search_run first = root_solve(path, params);
        ASSERT_EQ(first.rc, 0);
        ASSERT_TRUE(first.has_incumbent);
        EXPECT_TRUE(g_found_codes.count(c.code) == 1) << "code " << c.code << " found nothing";
        EXPECT_EQ(g_changed, 0) << "runs that left the node LP changed";
        const mip_answer a = check(path, first.x);
        EXPECT_TRUE(a.ok) << a.fault;
        EXPECT_NEAR(a.objective, first.objective, 1e-6 * std::max(1.0, std::fabs(first.objective)));
        const search_run second = root_solve(path, params);
        EXPECT_EQ(first.x, second.x);
        EXPECT_EQ(first.ticks, second.ticks);
    }
}

TEST_F(RowHeurMiplib, LocalSearchAtTheRootFindsCheckedIncumbents) {
    // Bit value 2 of 2182 runs code 34 at the root; everything that would
    // find an incumbent before it is held back. Its default leaves it off.
    g_held = {2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 16, 17, 18, 33};
    if (miplib_models({"p0033"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const std::string m : {"p0033", "stein27", "lseu"}) {
        SCOPED_TRACE(m);
        const std::string path = miplib_dir() + m + ".mps.gz";
        g_found_codes.clear();
        const search_run off = root_solve(path, {kNoRootTasks});
        EXPECT_EQ(g_found_codes.count(34), 0u);
        const search_run on = root_solve(path, {{2182, 2}, kNoRootTasks});
        ASSERT_EQ(on.rc, 0);
        ASSERT_TRUE(on.has_incumbent);
        EXPECT_EQ(g_found_codes.count(34), 1u);
        EXPECT_EQ(g_changed, 0);
        const mip_answer a = check(path, on.x);
        EXPECT_TRUE(a.ok) << a.fault;
        EXPECT_NEAR(a.objective, on.objective, 1e-6 * std::max(1.0, std::fabs(on.objective)));
        const search_run again = root_solve(path, {{2182, 2}, kNoRootTasks});
        EXPECT_EQ(on.x, again.x);
        EXPECT_EQ(on.ticks, again.ticks);
    }
}

TEST_F(RowHeurMiplib, HiddenSwitchesTurnShiftRepairAndFixPropagateOff) {
    // 2070 makes the shift repair (codes 8, 12, 13) do nothing; 2155 = 0
    // keeps code 33 out of the root schedule.
    const std::vector<std::string> models = {"gesa2", "gesa3", "rgn", "bell5"};
    if (miplib_models({"gesa2"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const std::string& m : models) {
        SCOPED_TRACE(m);
        g_found_codes.clear();
        const search_run r = root_solve(miplib_dir() + m + ".mps.gz", {{2070, 1}, {2155, 0}});
        ASSERT_EQ(r.rc, 0);
        for (int code : {8, 12, 13, 33}) EXPECT_EQ(g_found_codes.count(code), 0u) << "code " << code;
    }
}

TEST_F(RowHeurMiplib, SearchesWithRowHeuristicsReachTheKnownOptimum) {
    heur_schedule_dispatch = heur_dispatch;
    const std::vector<miplib_model> models = miplib_models({"egout", "khb05250", "bell5"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        const search_run r = solve_search(
            [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); },
            [](ZLMENVptr env, ZLMLPptr) {
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
            });
        ASSERT_EQ(r.rc, 0);
        EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "check");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        const mip_answer a = mip_check_answer(env, lp, r.x, m.optimum, m.digits);
        EXPECT_TRUE(a.ok) << a.fault;
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo::miptest
