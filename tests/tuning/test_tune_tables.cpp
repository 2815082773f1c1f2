// The tuning tool's pure parts on synthetic results tables: the report's
// choice of the best test and its summary lines, the statistics and score
// of a test, test-list growth, the run limits and pruning of the loop, and
// the tests the LP and QP catalogues build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/params.hpp"
#include "tuning/tune_fixture.hpp"
#include "tuning/tuning.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kLpMethod = ZLM_PARAM_LPMETHOD;

// A results table of P problems and K tests; test k's settings hold the LP
// method k, so the best set names the winner.
struct table {
    tunetest::TuneEnv t;
    zlmenv* env = reinterpret_cast<zlmenv*>(t.env);
    tune_problem_set* set = nullptr;
    tune_test_list* list = nullptr;
    tune_results* res = nullptr;
    param_set* best = nullptr;

    table(int problems, int tests) {
        set = tune_probset_create(env);
        set->count = problems;
        int st = 0;
        list = tune_test_list_create(env, &st);
        for (int k = 0; k < tests; ++k) {
            param_set* s = param_set_create(env, 1, 1, &st);
            param_set_put_int(env, s, kLpMethod, k);
            tune_test_list_add(env, list, s, ("t" + std::to_string(k)).c_str());
            param_set_free(env, &s);
        }
        res = tune_results_create(env, set, list, &st);
    }
    ~table() {
        param_set_free(env, &best);
        tune_results_free(env, &res);
        tune_test_list_free(env, &list);
        set->count = 0;
        tune_probset_free(env, &set);
    }
    tune_result& run(int k, int i, double measure, int status = ZLM_STAT_OPTIMAL, int method = ZLM_ALG_DUAL) {
        tune_result& r = res->rows[k][i];
        r = tune_result{};
        r.valid = 1;
        r.status = status;
        r.method = method;
        r.measure = measure;
        r.rel_gap = 1e75;
        r.root_restarts = -1;
        return r;
    }
    // The winner's index by its settings, -1 without a best set.
    int winner(int measure, int goal, int deterministic = 0) {
        param_set_free(env, &best);
        t.out.clear();
        EXPECT_EQ(tune_report(env, res, set->count, deterministic, measure, goal, &best), 0);
        int k = -1;
        if (best != nullptr) param_set_get_int(best, kLpMethod, &k, nullptr);
        return k;
    }
};

TEST(TuneReport, AverageSelectsByTheGeometricMeanWithItsMarginAndFloor) {
    struct row {
        const char* what;
        double d0, d1;  // times of tests 0 and 1 on both problems
        int expect;
    } cases[] = {
        {"all alike: the defaults", 2.0, 2.0, 0},
        {"0.4% faster loses", 2.0, 2.0 / 1.004, 0},
        {"1% faster wins", 2.0, 2.0 / 1.01, 1},
        {"times below 0.05 count as 0.05", 0.04, 0.01, 0},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        table tb(2, 2);
        for (int i = 0; i < 2; ++i) {
            tb.run(0, i, c.d0);
            tb.run(1, i, c.d1);
        }
        EXPECT_EQ(tb.winner(ZLM_TUNE_AVERAGE, 0), c.expect);
    }
    table tb(2, 2);
    for (int i = 0; i < 2; ++i) {
        tb.run(0, i, 1.5);
        tb.run(1, i, 1.5);
    }
    EXPECT_EQ(tb.winner(ZLM_TUNE_AVERAGE, 0), 0);
    EXPECT_EQ(tb.t.out, "\nDefault test: Time = 3.00 sec.\nBest test: 't0'  Time = 3.00 sec.\n\n");
}

TEST(TuneReport, MinmaxNeedsAWorstTimeHalfAPercentBelowTheDefaults) {
    table tb(2, 3);
    tb.run(0, 0, 4.0);
    tb.run(0, 1, 2.0);
    tb.run(1, 0, 3.99);
    tb.run(1, 1, 3.99);
    tb.run(2, 0, 0.05);
    tb.run(2, 1, 0.08);  // a worst time of 0.1 or less never qualifies
    EXPECT_EQ(tb.winner(ZLM_TUNE_MINMAX, 0), -1);
    EXPECT_EQ(tb.t.out, "");
    tb.run(1, 0, 3.9);
    tb.run(1, 1, 3.9);
    EXPECT_EQ(tb.winner(ZLM_TUNE_MINMAX, 0), 1);
}

TEST(TuneReport, MinmaxFallsBackToTheFewestUnsolvedWhenTheDefaultsFail) {
    table tb(2, 3);
    tb.run(0, 0, 1.0, ZLM_STAT_ABORT_DETTIME_LIM);
    tb.run(0, 1, 1.0, ZLM_STAT_ABORT_DETTIME_LIM);
    tb.run(1, 0, 1.0, ZLM_STAT_ABORT_DETTIME_LIM);
    tb.run(1, 1, 0.05);
    tb.run(2, 0, 1.0, ZLM_STAT_ABORT_DETTIME_LIM);
    tb.run(2, 1, 0.05);
    EXPECT_EQ(tb.winner(ZLM_TUNE_MINMAX, 1), 1);
}

TEST(TuneReport, AllRunsLimitedPickByGapUnderGoalZeroAndKeepTimeUnderGoalOne) {
    table tb(2, 2);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 2; ++i) tb.run(k, i, 5.0, ZLMMIP_TIME_LIM_FEAS, ZLM_ALG_MIP).rel_gap = k == 0 ? 0.5 : 0.2;
    EXPECT_EQ(tb.winner(ZLM_TUNE_AVERAGE, 0), 1);
    EXPECT_EQ(tb.winner(ZLM_TUNE_AVERAGE, 1), 0);
    EXPECT_EQ(tb.winner(ZLM_TUNE_MINMAX, 0), 1);
    EXPECT_NE(tb.t.out.find("Default test: Time >= 10.00 sec.\n"), std::string::npos) << tb.t.out;
    EXPECT_NE(tb.t.out.find("Best test: 't1'  Time >= 10.00 sec.\n\n"), std::string::npos) << tb.t.out;
    EXPECT_EQ(tb.winner(ZLM_TUNE_MINMAX, 1), 0);
}

TEST(TuneReport, ContinuousSetsIgnoreTheGoalsOfMipRuns) {
    table tb(1, 2);
    tb.run(0, 0, 2.0).objective = 1.0;
    tb.run(1, 0, 1.0).objective = 5.0;
    EXPECT_EQ(tb.winner(ZLM_TUNE_AVERAGE, 3), 1);
    tb.run(0, 0, 2.0, ZLMMIP_OPTIMAL, ZLM_ALG_MIP).objective = 1.0;
    tb.run(1, 0, 1.0, ZLMMIP_OPTIMAL, ZLM_ALG_MIP).objective = 5.0;
    EXPECT_EQ(tb.winner(ZLM_TUNE_AVERAGE, 3), 0);
}

TEST(TuneReport, DeterministicLinesPrintTicksWithTwoDecimals) {
    table tb(1, 1);
    tb.run(0, 0, 1234.5);
    EXPECT_EQ(tb.winner(ZLM_TUNE_AVERAGE, 0, 1), 0);
    EXPECT_EQ(tb.t.out,
              "\nDefault test: Deterministic time = 1234.50 ticks\n"
              "Best test: 't0'  Deterministic time = 1234.50 ticks\n\n");
    EXPECT_EQ(tb.winner(3, 0), -1);  // no such measure: no winner
}

TEST(TuneStats, RunsWithoutRecordsOrMipStatisticsAndTheScore) {
    table tb(3, 2);
    tune_stats s{};
    tune_stats_compute(tb.res, 1, &s, nullptr);
    EXPECT_EQ(s.runs, 0);
    EXPECT_EQ(s.unsolved_share, 0.0);
    EXPECT_EQ(s.solved_time, 0.0);
    tb.run(0, 0, 3.0).iterations = 10;
    tb.run(0, 1, 9.0, ZLM_STAT_ABORT_TIME_LIM).iterations = 20;
    tune_stats_compute(tb.res, 0, &s, nullptr);
    EXPECT_EQ(s.runs, 2);
    EXPECT_DOUBLE_EQ(s.unsolved_share, 0.5);
    EXPECT_DOUBLE_EQ(s.solved_time, 1.5);
    EXPECT_DOUBLE_EQ(s.iterations, 15.0);
    EXPECT_EQ(s.nodes, 0.0);
    EXPECT_EQ(s.mean_gap, 0.0);  // LP runs carry no MIP statistics
    tune_stats z{};
    EXPECT_DOUBLE_EQ(tune_score(&z, 1.0, 0.0), 10.0 + 1.5 + 1.0 / 100.0);
    z.mean_gap = 0.1;
    EXPECT_DOUBLE_EQ(tune_score(&z, 1.0, 0.4), 10.0 + 0.25 + 1.0 / 100.0);
}

TEST(TuneLists, GrowthKeepsNamesAndLongNamesAreCut) {
    table tb(1, 0);
    EXPECT_EQ(tb.list->capacity, 10);
    for (int k = 0; k < 10; ++k) tune_test_list_add(tb.env, tb.list, nullptr, ("name" + std::to_string(k)).c_str());
    ASSERT_EQ(tune_test_list_add(tb.env, tb.list, nullptr, std::string(40, 'x').c_str()), 0);
    EXPECT_EQ(tb.list->capacity, 20);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(std::string(tb.list->names[k]), "name" + std::to_string(k));
    EXPECT_EQ(std::string(tb.list->names[10]), std::string(31, 'x'));
    int st = -1;
    tb.res->tests = tb.list;
    EXPECT_EQ(tune_test_settings(tb.res, tb.list->count, &st), nullptr);
    EXPECT_EQ(st, ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(tune_test_settings(nullptr, 0, &st), nullptr);
    EXPECT_EQ(st, 0);
    // Records of a test or problem beyond the table make room first.
    ASSERT_EQ(tune_results_reserve(tb.env, tb.res, 12, 3), 0);
    EXPECT_GE(tb.res->test_rows, 13);
    EXPECT_GE(tb.res->problem_slots, 4);
    EXPECT_EQ(tb.res->rows[12][3].valid, 0);
}

TEST(TuneLoop, RunLimitsAndTheTestsThatCannotWin) {
    struct row {
        const char* what;
        int nprob, measure;
        double cur, best, acc, expect;
    } cases[] = {
        {"one problem: 1.1 times the best", 1, ZLM_TUNE_AVERAGE, 2.0, 1e75, 0.0, 2.2},
        {"one problem, no best yet", 1, ZLM_TUNE_AVERAGE, 1e75, 1e75, 0.0, 100.0},
        {"average at the reference is skipped", 2, ZLM_TUNE_AVERAGE, 1e75, 10.0, 10.0, -1.0},
        {"average 0.05 short runs with the full limit", 2, ZLM_TUNE_AVERAGE, 1e75, 10.0, 9.95, 100.0},
        {"average with room left", 2, ZLM_TUNE_AVERAGE, 1e75, 10.0, 4.0, 6.6},
        {"minmax at the reference is skipped", 2, ZLM_TUNE_MINMAX, 1e75, 10.0, 10.0, -1.0},
        {"minmax below the reference", 2, ZLM_TUNE_MINMAX, 1e75, 10.0, 3.0, 11.0},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        const double got = tune_run_limit(c.nprob, c.measure, c.cur, c.best, c.acc, 100.0);
        if (c.expect < 0) {
            EXPECT_LT(got, 0.0);
        } else {
            EXPECT_DOUBLE_EQ(got, c.expect);
        }
    }
    const double acc[] = {0.0, 4.0, 12.0};
    EXPECT_DOUBLE_EQ(tune_remaining_estimate(ZLM_TUNE_AVERAGE, 0, 3, acc, 10.0), 1.1 * 10.0 + 1.1 * 6.0);
    EXPECT_DOUBLE_EQ(tune_remaining_estimate(ZLM_TUNE_MINMAX, 1, 3, acc, 10.0), 1.1 * 10.0);
    tune_progress_in none{-3, 1, 3, 0, 0, 1.0, 5.0, 10.0, 0, 0.0, 0.0, 1, nullptr};
    EXPECT_EQ(tune_progress(none), 0.0);
}

TEST(TuneLoop, TheReferenceIsTheBestFullyFinishedEarlierTest) {
    table tb(2, 3);
    tb.run(0, 0, 3.0);
    tb.run(0, 1, 4.0);
    tb.run(1, 0, 1.0);
    tb.run(1, 1, 1.0, ZLM_STAT_ABORT_TIME_LIM);
    EXPECT_DOUBLE_EQ(tune_best_reference(tb.res, 2, 2, ZLM_TUNE_AVERAGE), 7.0);
    EXPECT_DOUBLE_EQ(tune_best_reference(tb.res, 2, 2, ZLM_TUNE_MINMAX), 4.0);
    EXPECT_EQ(tune_best_reference(tb.res, 0, 2, ZLM_TUNE_AVERAGE), 1e75);
}

// ---------------------------------------------------------------- catalogues

std::vector<std::string> names_of(const tune_test_list* l) {
    std::vector<std::string> out;
    for (int k = 0; k < l->count; ++k) out.emplace_back(l->names[k]);
    return out;
}

struct catalogue : table {
    param_set* fixed = nullptr;
    catalogue() : table(1, 0) {
        int st = 0;
        fixed = param_set_create(env, 2, 1, &st);
    }
    ~catalogue() { param_set_free(env, &fixed); }
};

TEST(TuneCatalogue, FirstBatchFollowsTheFixedMethodAndTheSiftingSize) {
    struct row {
        const char* what;
        int fixed_method;  // -1 none
        int cols, rows;
        std::vector<std::string> expect;
    } cases[] = {
        {"free method", -1, 100, 50, {"dual", "primal", "barrier", "network"}},
        {"wide problem", -1, 200000, 1000, {"dual", "primal", "barrier", "sifting", "network"}},
        {"not wide enough", -1, 50000, 1000, {"dual", "primal", "barrier", "network"}},
        {"fixed barrier", 4, 100, 50, {"defaults"}},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        catalogue cat;
        if (c.fixed_method >= 0) param_set_put_int(cat.env, cat.fixed, kLpMethod, c.fixed_method);
        cat.set->entries[0].num_cols = c.cols;
        cat.set->entries[0].num_rows = c.rows;
        ASSERT_EQ(tune_lp_first_batch(cat.env, cat.set, cat.fixed, cat.list), 0);
        EXPECT_EQ(names_of(cat.list), c.expect);
    }
}

TEST(TuneCatalogue, SecondBatchOfEachMethodRespectsTheFixedPricing) {
    struct row {
        const char* what;
        int method, fixed_id, fixed_value;
        std::vector<std::string> expect;
        int lpmethod_settings;  // tests of the batch that set the LP method
    } cases[] = {
        {"dual", 2, ZLM_PARAM_SCAIND, 0, {"dual_steep1", "dual_steep2", "dual_devex", "simplex_perturb"}, 0},
        {"dual, fixed pricing", 2, ZLM_PARAM_DPRIIND, 1, {"simplex_perturb"}, 0},
        {"primal", 1, ZLM_PARAM_SCAIND, 0, {"primal_devex", "primal_partial", "primal_steep", "simplex_perturb"}, 4},
        {"primal, fixed pricing", 1, ZLM_PARAM_PPRIIND, 1,
         {"primal_devex", "primal_partial", "primal_steep", "simplex_perturb"}, 4},
        {"fixed dual method", 2, kLpMethod, 2, {"dual_steep1", "dual_steep2", "dual_devex", "simplex_perturb"}, 0},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        catalogue cat;
        param_set_put_int(cat.env, cat.fixed, c.fixed_id, c.fixed_value);
        ASSERT_EQ(tune_lp_second_batch(cat.env, cat.fixed, c.method, cat.list), 0);
        EXPECT_EQ(names_of(cat.list), c.expect);
        int with_method = 0;
        for (int k = 0; k < cat.list->count; ++k) {
            int v = 0;
            with_method += param_set_get_int(cat.list->tests[k], kLpMethod, &v, nullptr);
            EXPECT_FALSE(param_set_contains(cat.list->tests[k], c.fixed_id, nullptr));
        }
        EXPECT_EQ(with_method, c.lpmethod_settings);
    }
}

TEST(TuneCatalogue, TheSimplexOfTheSecondBatch) {
    struct row {
        const char* what;
        double dual, primal, barrier;
        int barrier_status;
        int expect;
    } cases[] = {
        {"ties go to the dual", 3.0, 3.0, 10.0, ZLM_STAT_OPTIMAL, 2},
        {"faster primal", 3.0, 2.0, 10.0, ZLM_STAT_OPTIMAL, 1},
        {"barrier at 0.6 of the winner: no second batch", 3.0, 4.0, 1.8, ZLM_STAT_OPTIMAL, 0},
        {"barrier at two thirds: the second batch runs", 3.0, 4.0, 2.0, ZLM_STAT_OPTIMAL, 2},
        {"a barrier that finishes less often", 3.0, 4.0, 0.1, ZLM_STAT_ABORT_TIME_LIM, 2},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        table tb(1, 3);
        tb.run(0, 0, c.dual);
        tb.run(1, 0, c.primal);
        tb.run(2, 0, c.barrier, c.barrier_status);
        EXPECT_EQ(tune_lp_batch2_method(tb.res, 3), c.expect);
    }
    table tb(1, 3);
    tb.run(0, 0, 1.0);
    EXPECT_EQ(tune_lp_batch2_method(tb.res, 3), -1);  // the primal left no record
}

TEST(TuneCatalogue, QpTestsAndTheFixedQpMethod) {
    catalogue free_method;
    ASSERT_EQ(tune_qp_tests_build(free_method.env, free_method.fixed, free_method.list), 0);
    EXPECT_EQ(names_of(free_method.list), (std::vector<std::string>{"barrier", "dual", "primal"}));
    catalogue fixed;
    param_set_put_int(fixed.env, fixed.fixed, ZLM_PARAM_QPMETHOD, 1);
    ASSERT_EQ(tune_qp_tests_build(fixed.env, fixed.fixed, fixed.list), 0);
    EXPECT_EQ(names_of(fixed.list), (std::vector<std::string>{"defaults"}));
}

TEST(TuneCatalogue, PutSettingNeverTouchesAFixedParameter) {
    catalogue cat;
    param_set_put_int(cat.env, cat.fixed, ZLM_PARAM_DPRIIND, 1);
    int st = 0;
    param_set* test = param_set_create(cat.env, 2, 1, &st);
    EXPECT_EQ(tune_put_setting(cat.env, cat.fixed, test, ZLM_PARAM_DPRIIND, 2), 0);
    EXPECT_EQ(param_set_count(test), 0);
    EXPECT_EQ(tune_put_setting(cat.env, cat.fixed, test, ZLM_PARAM_ITLIM, 7), 0);
    std::int64_t v = 0;
    EXPECT_EQ(param_set_get_long(test, ZLM_PARAM_ITLIM, &v, nullptr), 1);
    EXPECT_EQ(v, 7);
    param_set_free(cat.env, &test);
}

}  // namespace
}  // namespace zelmo
