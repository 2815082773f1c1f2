// The published MIPLIB 3 solutions as MIP starts, whole, partial and
// broken, on the models the search closes in seconds. Whatever a start
// yields is checked here against the model read from its file (bounds and
// rows 1e-6, integrality 1e-5, the objective recomputed): a start is never
// reported feasible when it is not, and a whole optimal start leads the
// search to the known optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/known_solution.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"

namespace zelmo::miptest {
namespace {

struct start_run {
    search_run run;
    mip_answer answer;  // of the incumbent, when there is one
};

// One solve of the model with one start (columns ind at values val, of the
// given level); the incumbent is checked against the model as read.
start_run solve_with_start(const std::string& path, const std::vector<int>& ind, const std::vector<double>& val,
                           int level, bool first_solution_only) {
    start_run out;
    out.run = solve_search(
        [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); },
        [&](ZLMENVptr env, ZLMLPptr lp) {
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 3);
            if (first_solution_only) ZLMsetlongparam(env, ZLM_PARAM_INTSOLLIM, 1);
            const int beg = 0;
            ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, static_cast<int>(ind.size()), &beg, ind.data(), val.data(), &level,
                                      nullptr),
                      0);
        });
    if (out.run.has_incumbent) out.answer = mip_check_answer_file(path, out.run.x, out.run.objective);
    return out;
}

class MipStartMiplib : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        const std::vector<miplib_model> models = miplib_models({GetParam()});
        if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
        model_ = models[0];
        path_ = miplib_dir() + model_.name + ".mps.gz";
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        lp_ = ZLMcreateprob(env_, &status, "model");
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path_.c_str(), nullptr), 0);
        if (!read_known_solution(env_, lp_, miplib_dir() + "solutions/" + model_.name + ".sol", &x_, nullptr))
            GTEST_SKIP() << "needs ../shared/data/miplib3";
        const int n = ZLMgetnumcols(env_, lp_);
        types_.assign(static_cast<std::size_t>(n), 'C');
        ZLMgetctype(env_, lp_, types_.data(), 0, n - 1);
        // The files print rounded values: integers are put back on their
        // integers.
        for (int j = 0; j < n; ++j)
            if (types_[j] != 'C') x_[j] = std::round(x_[j]);
        all_.resize(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j) all_[j] = j;
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }
    double tolerance() const {
        return 1e-6 * std::max(1.0, std::fabs(model_.optimum)) + std::pow(10.0, -model_.digits);
    }
    // An incumbent, when the run has one, satisfies the model and is never
    // better than the optimum.
    void expect_sound(const start_run& r) const {
        if (!r.run.has_incumbent) return;
        EXPECT_TRUE(r.answer.ok) << r.answer.fault;
        const int sense = ZLMgetobjsen(env_, lp_);
        EXPECT_GE(sense * (r.run.objective - model_.optimum), -tolerance()) << r.run.objective;
    }

    miplib_model model_;
    std::string path_;
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    std::vector<double> x_;
    std::vector<char> types_;
    std::vector<int> all_;
};

// The whole optimal solution, checked as it stands, is taken with the
// optimum as its objective, and the search ends there.
TEST_P(MipStartMiplib, OptimalStartAcceptedAndTheSearchEndsAtTheOptimum) {
    const start_run r = solve_with_start(path_, all_, x_, ZLM_MIPSTART_CHECKFEAS, false);
    ASSERT_EQ(r.run.rc, 0);
    EXPECT_NE(r.run.log.find("MIP start 'm1' defined solution with objective "), std::string::npos) << r.run.log;
    EXPECT_NE(r.run.log.find("1 of 1 MIP starts provided solutions.\n"), std::string::npos);
    EXPECT_TRUE(r.run.stat == ZLMMIP_OPTIMAL || r.run.stat == ZLMMIP_OPTIMAL_TOL) << r.run.stat;
    ASSERT_TRUE(r.run.has_incumbent);
    EXPECT_NEAR(r.run.objective, model_.optimum, tolerance());
    expect_sound(r);
}

// Partial starts: the integer columns alone (the continuous part is solved
// again), and the first half of the columns (the rest is a sub-MIP). The
// first solution ends the run, so the incumbent is what the start gave.
TEST_P(MipStartMiplib, PartialStartsCompletedToFeasibleSolutions) {
    std::vector<int> ints, half;
    std::vector<double> int_values, half_values;
    for (std::size_t j = 0; j < x_.size(); ++j) {
        if (types_[j] != 'C') ints.push_back(static_cast<int>(j)), int_values.push_back(x_[j]);
        if (2 * j < x_.size()) half.push_back(static_cast<int>(j)), half_values.push_back(x_[j]);
    }
    struct test_case {
        const char* what;
        const std::vector<int>& ind;
        const std::vector<double>& val;
        bool at_optimum;
    } cases[] = {{"integers", ints, int_values, true}, {"first half", half, half_values, false}};
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.what);
        const start_run r = solve_with_start(path_, c.ind, c.val, ZLM_MIPSTART_SOLVEMIP, true);
        ASSERT_EQ(r.run.rc, 0);
        expect_sound(r);
        if (c.at_optimum) {
            EXPECT_NE(r.run.log.find("MIP start 'm1' defined solution"), std::string::npos) << r.run.log;
            ASSERT_TRUE(r.run.has_incumbent);
            EXPECT_NEAR(r.run.objective, model_.optimum, tolerance());
        }
    }
}

// One binary flipped so that the point breaks the model: a check refuses
// it; a repair either finds a solution that satisfies the model or retains
// the start. Neither reports the broken point.
TEST_P(MipStartMiplib, BrokenStartRefusedByACheckAndRepairedOrDropped) {
    std::vector<double> broken;
    for (std::size_t j = 0; j < x_.size() && broken.empty(); ++j) {
        if (types_[j] != 'B') continue;
        std::vector<double> y = x_;
        y[j] = 1.0 - y[j];
        if (!mip_check_answer_file(path_, y).ok) broken = y;
    }
    if (broken.empty()) GTEST_SKIP() << "no single flip breaks the model";
    const start_run checked = solve_with_start(path_, all_, broken, ZLM_MIPSTART_CHECKFEAS, true);
    ASSERT_EQ(checked.run.rc, 0);
    EXPECT_NE(checked.run.log.find("MIP start 'm1' defined no solution.\n"), std::string::npos) << checked.run.log;
    expect_sound(checked);
    const start_run repaired = solve_with_start(path_, all_, broken, ZLM_MIPSTART_REPAIR, true);
    ASSERT_EQ(repaired.run.rc, 0);
    const bool found = repaired.run.log.find("MIP start 'm1' defined solution") != std::string::npos;
    const bool kept = repaired.run.log.find("Retaining values of one MIP start for possible repair.\n") !=
                      std::string::npos;
    EXPECT_NE(found, kept) << repaired.run.log;
    if (found) {
        ASSERT_TRUE(repaired.run.has_incumbent);
        EXPECT_EQ(repaired.run.stat, ZLMMIP_SOL_LIM);
        EXPECT_NE(repaired.run.x, broken);
    }
    expect_sound(repaired);
}

INSTANTIATE_TEST_SUITE_P(Quick, MipStartMiplib, ::testing::ValuesIn(miplib_quick_models()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace zelmo::miptest
