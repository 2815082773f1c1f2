// What the test loop records of a MIP run: the root statistics of the
// search (the first root LP's bound and the bound after the cuts, the root
// LP solves, the presolved size), where the final incumbent was found and
// the open nodes left; and the defaults of an LP run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/miplib_search.hpp"
#include "runtime/clock.hpp"
#include "tuning/tune_fixture.hpp"
#include "tuning/tuning.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

struct one_run {
    tunetest::TuneEnv t;
    zlmenv* env = reinterpret_cast<zlmenv*>(t.env);
    ZLMLPptr lp = nullptr;
    tune_problem_set* set = nullptr;
    tune_test_list* list = nullptr;
    tune_results* results = nullptr;
    ~one_run() {
        tune_results_free(env, &results);
        tune_test_list_free(env, &list);
        tune_probset_free(env, &set);
        if (lp != nullptr) ZLMfreeprob(t.env, &lp);
    }
    // The defaults run once on the model; its record.
    const tune_result* run(const std::string& path) {
        int st = 0;
        lp = ZLMcreateprob(t.env, &st, "m");
        if (ZLMreadcopyprob(t.env, lp, path.c_str(), nullptr) != 0) return nullptr;
        ZLMsetintparam(t.env, ZLM_PARAM_TUNINGDISPLAY, 0);
        set = tune_probset_create(env);
        EXPECT_EQ(tune_probset_add_problem(set, env, reinterpret_cast<zlmlp*>(lp)), 0);
        list = tune_test_list_create(env, &st);
        param_set* empty = param_set_create(env, 1, 1, &st);
        tune_test_list_add(env, list, empty, "defaults");
        param_set_free(env, &empty);
        clk_timer timer{};
        clk_timer_init(&timer);
        clk_timer_start(env, &timer);
        double progress = 0;
        int ts = -1;
        EXPECT_EQ(tune_run(env, set, list, 1, ZLM_TUNE_AVERAGE, 0, 1e75, 1e75, 1e6, &timer, 1, -3, &progress,
                           &results, &ts),
                  0);
        EXPECT_EQ(ts, 0);
        return results != nullptr && results->rows[0][0].valid ? &results->rows[0][0] : nullptr;
    }
};

TEST(TuneMipResults, AMipRunKeepsItsRootStatistics) {
    const std::string path = miptest::miplib_dir() + "lseu.mps.gz";
    if (!std::ifstream(path).good()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    one_run r;
    const tune_result* x = r.run(path);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->status, ZLMMIP_OPTIMAL);
    EXPECT_EQ(x->method, ZLM_ALG_MIP);
    EXPECT_GE(x->root_restarts, 0);
    EXPECT_GE(x->root_lp_solves, 1);
    // The cuts raise the root bound; the tree closes it to the optimum.
    EXPECT_GT(x->root_first_lp_obj, 0.0);
    EXPECT_GE(x->root_obj_after_cuts, x->root_first_lp_obj);
    EXPECT_LE(x->root_obj_after_cuts, x->best_bound + 1e-6);
    EXPECT_NEAR(x->best_bound, 1120.0, 1e-6);
    EXPECT_GT(x->root_lp_ticks, 0.0);
    EXPECT_GE(x->root_ticks, x->root_lp_ticks);
    EXPECT_GE(x->root_lp_iterations, 0);
    EXPECT_GE(x->root_iterations_after_cuts, x->root_lp_iterations);
    EXPECT_GT(x->presolved_cols, 0);
    EXPECT_GT(x->presolved_rows, 0);
    EXPECT_GT(x->nodes, 0);
    EXPECT_EQ(x->open_nodes_left, 0);
    EXPECT_GE(x->incumbent_serial, 0);
    tune_stats s{};
    tune_stats_compute(r.results, 0, &s, nullptr);
    EXPECT_GT(s.cut_gain, 0.0);
    EXPECT_GE(s.tree_gain, 0.0);
}

TEST(TuneMipResults, AnLpRunHoldsNoMipStatistics) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/afiro.mps.gz";
    if (!std::ifstream(path).good()) GTEST_SKIP() << "needs ../shared/data/netlib";
    one_run r;
    const tune_result* x = r.run(path);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->rel_gap, 1e75);
    EXPECT_EQ(x->best_bound, -1e75);
    EXPECT_EQ(x->root_restarts, -1);
    EXPECT_EQ(x->root_lp_solves, -1);
    EXPECT_EQ(x->incumbent_serial, -1);
    EXPECT_EQ(x->nodes, 0);
}

}  // namespace
}  // namespace zelmo
