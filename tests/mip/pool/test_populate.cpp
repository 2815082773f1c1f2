// Populate on small MIPs whose feasible points can be enumerated: the pool
// fills with distinct feasible solutions up to the populate limit, a second
// call with the advance setting goes on from the first, limits consumed in
// phase I end the call without phase II, and every setting populate
// changes is back afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

class Populate : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &res, &warn, &err, &log), 0);
        ASSERT_EQ(ZLMaddfuncdest(env_, res, &results_, &append), 0);
        ASSERT_EQ(ZLMaddfuncdest(env_, err, &errors_, &append), 0);
        lp_ = ZLMcreateprob(env_, &status, "choose");
        ASSERT_EQ(status, 0);
        // Five binaries, at most three of them on and x0 or x1 among them:
        // 26 subsets of size at most 3, less the 8 within {x2, x3, x4},
        // leaves 18 feasible points.
        const double obj[] = {1, 2, 3, 4, 5}, lb[] = {0, 0, 0, 0, 0}, ub[] = {1, 1, 1, 1, 1};
        ASSERT_EQ(ZLMnewcols(env_, lp_, kCols, obj, lb, ub, "BBBBB", nullptr), 0);
        const double rhs[] = {3, 1};
        const char sense[] = {'L', 'G'};
        const int beg[] = {0, 5}, ind[] = {0, 1, 2, 3, 4, 0, 1};
        const double val[] = {1, 1, 1, 1, 1, 1, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 7, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }

    // The pool's solutions, each checked against the model and its stored
    // objective; distinctness is the caller's to test.
    std::set<std::vector<int>> pool_points() {
        std::set<std::vector<int>> points;
        const int n = ZLMgetsolnpoolnumsolns(env_, lp_);
        for (int k = 0; k < n; ++k) {
            double x[kCols] = {}, obj = 0;
            EXPECT_EQ(ZLMgetsolnpoolx(env_, lp_, k, x, 0, kCols - 1), 0);
            EXPECT_EQ(ZLMgetsolnpoolobjval(env_, lp_, k, &obj), 0);
            std::vector<int> p(kCols);
            double sum = 0, cost = 0;
            for (int j = 0; j < kCols; ++j) {
                EXPECT_LT(std::fabs(x[j] - std::round(x[j])), 1e-6);
                p[j] = static_cast<int>(std::lround(x[j]));
                EXPECT_TRUE(p[j] == 0 || p[j] == 1);
                sum += p[j];
                cost += (j + 1) * p[j];
            }
            EXPECT_LE(sum, 3);
            EXPECT_GE(p[0] + p[1], 1);
            EXPECT_NEAR(obj, cost, 1e-9);
            points.insert(p);
        }
        return points;
    }

    static constexpr int kCols = 5;
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    std::string results_, errors_;

private:
    static void append(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }
};

// The optimization's final incumbent heads the pool, in both senses, after
// a plain optimization and after populate; no solution is lost or doubled.
TEST_F(Populate, TheFinalIncumbentHeadsThePool) {
    for (int sense : {ZLM_MIN, ZLM_MAX}) {
        for (bool populate : {false, true}) {
            // Each case on a fresh problem.
            TearDown();
            SetUp();
            ASSERT_EQ(ZLMchgobjsen(env_, lp_, sense), 0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLINTENSITY, 4), 0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
            // A feasible start that is not optimal in either sense enters
            // the pool first (presolve off, so the search sees it as given).
            const int beg = 0, ind[] = {0, 1, 2, 3, 4}, effort = ZLM_MIPSTART_CHECKFEAS;
            const double start[] = {1, 0, 1, 0, 0};
            ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 1, 5, &beg, ind, start, &effort, nullptr), 0);
            ASSERT_EQ(populate ? ZLMpopulate(env_, lp_) : ZLMmipopt(env_, lp_), 0);
            double x[kCols] = {}, first[kCols] = {}, obj = 0, first_obj = 0;
            ASSERT_EQ(ZLMgetx(env_, lp_, x, 0, kCols - 1), 0);
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            const std::set<std::vector<int>> points = pool_points();
            const int n = ZLMgetsolnpoolnumsolns(env_, lp_);
            ASSERT_GT(n, 0) << sense << " " << populate;
            EXPECT_EQ(static_cast<int>(points.size()), n) << "a solution stored twice";
            ASSERT_EQ(ZLMgetsolnpoolx(env_, lp_, 0, first, 0, kCols - 1), 0);
            ASSERT_EQ(ZLMgetsolnpoolobjval(env_, lp_, 0, &first_obj), 0);
            EXPECT_NEAR(first_obj, obj, 1e-9) << sense << " " << populate;
            EXPECT_NEAR(first_obj, sense == ZLM_MIN ? 1.0 : 11.0, 1e-9);
            for (int j = 0; j < kCols; ++j) EXPECT_NEAR(first[j], x[j], 1e-9) << j;
        }
    }
}

// A change to the problem makes the stored solutions stale: the queries
// answer as if there were no pool, and the next optimization starts the
// pool afresh over the columns as they are then.
TEST_F(Populate, AChangedProblemStartsItsPoolAfresh) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLINTENSITY, 4), 0);
    ASSERT_EQ(ZLMpopulate(env_, lp_), 0);
    EXPECT_EQ(pool_points().size(), 18u);
    // The same sense again is still a change of the objective.
    ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MIN), 0);
    EXPECT_EQ(ZLMgetsolnpoolnumsolns(env_, lp_), 0);
    ASSERT_EQ(ZLMpopulate(env_, lp_), 0);
    EXPECT_EQ(pool_points().size(), 18u);
    // Without x4: at most three of x0..x3 with x0 or x1, 11 points.
    ASSERT_EQ(ZLMdelcols(env_, lp_, 4, 4), 0);
    EXPECT_EQ(ZLMgetsolnpoolnumsolns(env_, lp_), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    const int n = ZLMgetsolnpoolnumsolns(env_, lp_);
    ASSERT_GT(n, 0);
    for (int k = 0; k < n; ++k) {
        double x[kCols - 1] = {}, obj = 0;
        ASSERT_EQ(ZLMgetsolnpoolx(env_, lp_, k, x, 0, kCols - 2), 0);
        ASSERT_EQ(ZLMgetsolnpoolobjval(env_, lp_, k, &obj), 0);
        double cost = 0, on = 0;
        for (int j = 0; j < kCols - 1; ++j) {
            cost += (j + 1) * x[j];
            on += x[j];
        }
        EXPECT_NEAR(obj, cost, 1e-9) << k;
        EXPECT_LE(on, 3 + 1e-9);
        EXPECT_GE(x[0] + x[1], 1 - 1e-9);
    }
    ASSERT_EQ(ZLMpopulate(env_, lp_), 0);
    EXPECT_EQ(ZLMgetsolnpoolnumsolns(env_, lp_), 11);
}

// The problem pool after an optimization is the search's merge headed by
// the carried incumbent. A second optimization of the unchanged problem
// returns at once and leaves it as it was; one that searches on (after a
// node limit) starts it empty and refills it from its kept search pool, so
// no solution is lost or doubled either way.
TEST_F(Populate, ARepeatedOptimizationKeepsThePool) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLINTENSITY, 4), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_POPULATELIM, 100), 0);
    ASSERT_EQ(ZLMpopulate(env_, lp_), 0) << errors_;
    const auto all = pool_points();
    ASSERT_EQ(all.size(), 18u);
    for (int repeat = 0; repeat < 2; ++repeat) {
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0) << errors_;
        EXPECT_EQ(ZLMgetsolnpoolnumsolns(env_, lp_), 18) << repeat;
        EXPECT_EQ(pool_points(), all) << repeat;
    }
    // A populate stopped at its limit, then continued to every point. With
    // several threads the workers together pass the limit between two
    // merges; what the master left out then was found at nodes already
    // done, and a continued call once ended with 12 (4 threads) or 16 (8
    // threads) of the 18 points.
    for (int threads : {1, 4, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        TearDown();
        SetUp();
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLINTENSITY, 4), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_POPULATELIM, 5), 0);
        ASSERT_EQ(ZLMpopulate(env_, lp_), 0) << errors_;
        const auto first = pool_points();
        EXPECT_EQ(first.size(), 5u);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_POPULATELIM, 100), 0);
        ASSERT_EQ(ZLMpopulate(env_, lp_), 0) << errors_;
        const auto second = pool_points();
        EXPECT_EQ(static_cast<int>(second.size()), ZLMgetsolnpoolnumsolns(env_, lp_)) << "a solution stored twice";
        EXPECT_EQ(second, all);
        for (const auto& p : first) EXPECT_EQ(second.count(p), 1u) << "a solution of the first run lost";
    }
}

TEST_F(Populate, EnumeratesEveryFeasiblePointAtFullIntensity) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLINTENSITY, 4), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_POPULATELIM, 100), 0);
    ASSERT_EQ(ZLMpopulate(env_, lp_), 0) << errors_;
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL_POPULATED);
    const auto points = pool_points();
    EXPECT_EQ(static_cast<int>(points.size()), ZLMgetsolnpoolnumsolns(env_, lp_));
    EXPECT_EQ(points.size(), 18u);
    double obj = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_EQ(obj, 1.0);
}

TEST_F(Populate, StopsAtTheLimitAndASecondCallGoesOn) {
    // One thread: several workers each add their points before the limit
    // is seen at their turns.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLINTENSITY, 4), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_POPULATELIM, 5), 0);
    ASSERT_EQ(ZLMpopulate(env_, lp_), 0) << errors_;
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_POPULATESOL_LIM);
    EXPECT_EQ(pool_points().size(), 5u);
    // The limit counts beyond what the pool holds already.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1), 0);
    ASSERT_EQ(ZLMpopulate(env_, lp_), 0) << errors_;
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_POPULATESOL_LIM);
    EXPECT_EQ(pool_points().size(), 10u);
    int limit = 0;
    ASSERT_EQ(ZLMgetintparam(env_, ZLM_PARAM_POPULATELIM, &limit), 0);
    EXPECT_EQ(limit, 5);
    // Without the advance setting a call starts afresh.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(ZLMpopulate(env_, lp_), 0) << errors_;
    EXPECT_EQ(pool_points().size(), 5u);
}

TEST_F(Populate, PrintsItsPhasesAndRestoresEverySetting) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 1), 0);
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 1000000), 0);
    ASSERT_EQ(ZLMsetlongparam(env_, 2133, 1000000000), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIRCUTS, 2), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_NODESEL, 1), 0);
    ASSERT_EQ(ZLMpopulate(env_, lp_), 0) << errors_;
    const std::size_t one = results_.find("\nPopulate: phase I \n");
    const std::size_t two = results_.find("\nPopulate: phase II \n");
    ASSERT_NE(one, std::string::npos) << results_;
    ASSERT_NE(two, std::string::npos) << results_;
    EXPECT_LT(one, two);
    ZLMLONG nodes = 0, iterations = 0;
    int mir = 0, nodesel = 0, limit = 0, intensity = -1;
    ASSERT_EQ(ZLMgetlongparam(env_, ZLM_PARAM_NODELIM, &nodes), 0);
    ASSERT_EQ(ZLMgetlongparam(env_, 2133, &iterations), 0);
    ASSERT_EQ(ZLMgetintparam(env_, ZLM_PARAM_MIRCUTS, &mir), 0);
    ASSERT_EQ(ZLMgetintparam(env_, ZLM_PARAM_NODESEL, &nodesel), 0);
    ASSERT_EQ(ZLMgetintparam(env_, ZLM_PARAM_POPULATELIM, &limit), 0);
    ASSERT_EQ(ZLMgetintparam(env_, ZLM_PARAM_SOLNPOOLINTENSITY, &intensity), 0);
    EXPECT_EQ(nodes, 1000000);
    EXPECT_EQ(iterations, 1000000000);
    EXPECT_EQ(mir, 2);
    EXPECT_EQ(nodesel, 1);
    EXPECT_EQ(limit, 20);
    EXPECT_EQ(intensity, 0);
    // The automatic intensity keeps what the search proves: the optimum at
    // least, every solution feasible and none twice.
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL_POPULATED);
    EXPECT_GE(ZLMgetsolnpoolnumsolns(env_, lp_), 1);
    EXPECT_EQ(pool_points().size(), static_cast<std::size_t>(ZLMgetsolnpoolnumsolns(env_, lp_)));
}

TEST_F(Populate, EndsAfterPhaseOneOnInfeasibilityAndOnLimits) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 1), 0);
    struct row {
        const char* what;
        int status;
    };
    const row rows[] = {{"infeasible", ZLMMIP_INFEASIBLE}, {"time limit", ZLMMIP_TIME_LIM_FEAS}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ZLMLPptr lp = lp_;
        if (r.status == ZLMMIP_INFEASIBLE) {
            // x0 + x1 >= 3 over two binaries.
            const int row_index[] = {1};
            const double rhs[] = {3};
            ASSERT_EQ(ZLMchgrhs(env_, lp, 1, row_index, rhs), 0);
        } else {
            const int row_index[] = {1};
            const double rhs[] = {1};
            ASSERT_EQ(ZLMchgrhs(env_, lp, 1, row_index, rhs), 0);
            ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 0.0), 0);
        }
        results_.clear();
        ASSERT_EQ(ZLMpopulate(env_, lp), 0) << errors_;
        const int stat = ZLMgetstat(env_, lp);
        if (r.status == ZLMMIP_INFEASIBLE)
            EXPECT_EQ(stat, ZLMMIP_INFEASIBLE);
        else
            EXPECT_TRUE(stat == ZLMMIP_TIME_LIM_FEAS || stat == ZLMMIP_TIME_LIM_INFEAS) << stat;
        EXPECT_NE(results_.find("\nPopulate: phase I \n"), std::string::npos) << results_;
        EXPECT_EQ(results_.find("\nPopulate: phase II \n"), std::string::npos) << results_;
    }
    double tilim = 0;
    ASSERT_EQ(ZLMgetdblparam(env_, ZLM_PARAM_TILIM, &tilim), 0);
    EXPECT_EQ(tilim, 0.0);
}

}  // namespace
