// Robust optimization on real models, checked without the library's own
// robust code: with no deviations, or no budget, the robust optimum is the
// known optimum; under full budgets it is the optimum of the worst-case
// model the test builds itself, and the robust point meets that model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "analysis/robust/robust_check.hpp"
#include "common/lp_test_util.hpp"
#include "lpopt/lp_model_check.hpp"
#include "mip/mip_answer_check.hpp"

namespace {

using robusttest::relative_near;

bool readable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

// 1 % of |a_ij| on the entries of 'L' rows (upward) and 'G' rows
// (downward) in columns that cannot go negative, and 1 % of |c_j| upward
// on those columns' costs: every such datum hurts, so the worst case is the
// model with every datum at its worst.
struct uncertainty {
    std::vector<int> urow, ucol, lrow, lcol, objcol;
    std::vector<double> uval, lval, objval;
    std::vector<double> row_count;

    uncertainty(ZLMENVptr env, ZLMLPptr lp, bool objective_only) {
        const lptest::lp_model_data d(env, lp);
        const std::vector<char> sense = robusttest::senses_of(env, lp);
        std::vector<double> c(d.n);
        ZLMgetobj(env, lp, c.data(), 0, d.n - 1);
        row_count.assign(std::max(d.m, 1), 0.0);
        for (int j = 0; j < d.n; ++j) {
            if (d.lb[j] < 0) continue;
            if (c[j] != 0) objcol.push_back(j), objval.push_back(0.01 * std::fabs(c[j]));
            if (objective_only) continue;
            for (int k = d.beg[j]; k < d.beg[j + 1]; ++k) {
                const int r = d.ind[k];
                if (sense[r] == 'L') urow.push_back(r), ucol.push_back(j), uval.push_back(0.01 * std::fabs(d.val[k]));
                if (sense[r] == 'G')
                    lrow.push_back(r), lcol.push_back(j), lval.push_back(-0.01 * std::fabs(d.val[k]));
                row_count[r] += 1;
            }
        }
    }
    void fill(ZLMENVptr env, ZLMLPptr lower, ZLMLPptr upper) const {
        EXPECT_EQ(ZLMchgcoeflist(env, upper, static_cast<int>(uval.size()), urow.data(), ucol.data(), uval.data()), 0);
        EXPECT_EQ(ZLMchgcoeflist(env, lower, static_cast<int>(lval.size()), lrow.data(), lcol.data(), lval.data()), 0);
        if (!objcol.empty()) {
            EXPECT_EQ(ZLMchgobj(env, upper, static_cast<int>(objcol.size()), objcol.data(), objval.data()), 0);
        }
    }
    // The nominal data with every datum at its worst.
    ZLMLPptr worst_case(ZLMENVptr env, ZLMLPptr lp) const {
        int st = 0;
        ZLMLPptr w = ZLMcloneprob(env, lp, &st);
        auto shift = [&](const std::vector<int>& rows, const std::vector<int>& cols, const std::vector<double>& by) {
            std::vector<double> v(by.size());
            for (std::size_t k = 0; k < by.size(); ++k) {
                ZLMgetcoef(env, lp, rows[k], cols[k], &v[k]);
                v[k] += by[k];
            }
            EXPECT_EQ(ZLMchgcoeflist(env, w, static_cast<int>(v.size()), rows.data(), cols.data(), v.data()), 0);
        };
        shift(urow, ucol, uval);
        shift(lrow, lcol, lval);
        std::vector<double> c(objcol.size());
        for (std::size_t k = 0; k < objcol.size(); ++k) {
            ZLMgetobj(env, lp, &c[k], objcol[k], objcol[k]);
            c[k] += objval[k];
        }
        if (!c.empty()) {
            EXPECT_EQ(ZLMchgobj(env, w, static_cast<int>(c.size()), objcol.data(), c.data()), 0);
        }
        return w;
    }
};

class RobustNetlib : public lptest::env_lp_test, public ::testing::WithParamInterface<std::string> {
protected:
    void TearDown() override {
        ZLMfreeprob(env_, &lower_);
        ZLMfreeprob(env_, &upper_);
        lptest::env_lp_test::TearDown();
    }
    bool load(const std::string& model) {
        const std::string file = lptest::netlib(model.c_str());
        if (!readable(file)) return false;
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
        const std::vector<char> s = robusttest::senses_of(env_, lp_);
        lower_ = robusttest::deviation_problem(env_, ZLMgetnumcols(env_, lp_), s);
        upper_ = robusttest::deviation_problem(env_, ZLMgetnumcols(env_, lp_), s);
        return true;
    }
    double robust_value(double obj_budget, double* rows) {
        EXPECT_EQ(ZLMrobustopt(env_, lp_, lower_, upper_, rows, obj_budget), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_ROBUST);
        double v = NAN;
        EXPECT_EQ(ZLMgetobjval(env_, lp_, &v), 0);
        return v;
    }
    void worst_case_check();
    ZLMLPptr lower_ = nullptr, upper_ = nullptr;
};

// No deviations, default budgets; then deviations under budgets of 0.
TEST_P(RobustNetlib, WithoutProtectionTheKnownOptimum) {
    const auto optima = lptest::known_optima();
    if (!load(GetParam()) || optima.count(GetParam()) == 0) GTEST_SKIP() << "needs ../shared/data/netlib";
    const double known = optima.at(GetParam());
    const robusttest::nominal_state before(env_, lp_);
    EXPECT_TRUE(relative_near(robust_value(-1, nullptr), known, 1e-8));
    EXPECT_TRUE(before == robusttest::nominal_state(env_, lp_));
    uncertainty(env_, lp_, false).fill(env_, lower_, upper_);
    std::vector<double> zero(std::max(before.a.m, 1), 0.0);
    EXPECT_TRUE(relative_near(robust_value(0, zero.data()), known, 1e-8));
    EXPECT_TRUE(before == robusttest::nominal_state(env_, lp_));
}

void RobustNetlib::worst_case_check() {
    // The counterpart splits a worst-case row into the row and one
    // protection row per datum, each allowed the feasibility tolerance, so
    // at the default tolerance the robust point may miss the worst-case row
    // by the datum count times it. A tight tolerance for both solves makes
    // the comparison measure the construction, not the tolerance.
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPRHS, 1e-8), 0);
    const uncertainty u(env_, lp_, false);
    u.fill(env_, lower_, upper_);
    ZLMLPptr w = u.worst_case(env_, lp_);
    ASSERT_EQ(ZLMdualopt(env_, w), 0);
    const int wstat = ZLMgetstat(env_, w);
    std::vector<double> budgets = u.row_count;
    const int rc = ZLMrobustopt(env_, lp_, lower_, upper_, budgets.data(), static_cast<double>(u.objcol.size()));
    ASSERT_EQ(rc, 0);
    const int rstat = ZLMgetstat(env_, lp_);
    if (wstat == ZLM_STAT_INFEASIBLE || wstat == ZLM_STAT_INForUNBD) {
        EXPECT_TRUE(rstat == ZLM_STAT_INFEASIBLE || rstat == ZLM_STAT_INForUNBD) << rstat;
    } else {
        ASSERT_EQ(wstat, ZLM_STAT_OPTIMAL);
        ASSERT_EQ(rstat, ZLM_STAT_OPTIMAL);
        double want = NAN, got = NAN;
        ASSERT_EQ(ZLMgetobjval(env_, w, &want), 0);
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &got), 0);
        EXPECT_TRUE(relative_near(got, want, 1e-7)) << got << " worst case " << want;
        const lptest::lp_model_data worst(env_, w);
        const auto x = robusttest::values(env_, lp_);
        EXPECT_LE(worst.row_violation(x), 1e-6);
        EXPECT_LE(worst.bound_violation(x), 1e-6);
    }
    ZLMfreeprob(env_, &w);
}

// Full budgets: every uncertain datum at its worst at once.
TEST_P(RobustNetlib, FullBudgetsGiveTheWorstCaseOptimum) {
    if (!load(GetParam())) GTEST_SKIP() << "needs ../shared/data/netlib";
    worst_case_check();
}

std::vector<std::string> netlib_models() {
    std::vector<std::string> all = lptest::model_names("netlib");
    if (all.empty()) all.push_back("afiro");
    return all;
}

INSTANTIATE_TEST_SUITE_P(Netlib, RobustNetlib, ::testing::ValuesIn(netlib_models()),
                         [](const auto& info) { return info.param; });

// ---------------------------------------------------------------- MIPLIB 3

class RobustMiplib : public RobustNetlib {};

// 1 % upward cost deviations under a full objective budget: the incumbent
// and the only MIP start are the optimum of the model with c + u.
TEST_P(RobustMiplib, FullObjectiveBudgetGivesTheWorstCaseOptimum) {
    const std::string file = std::string(ZELMO_TEST_DATA) + "/miplib3/" + GetParam() + ".mps.gz";
    if (!readable(file)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
    ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0);
    const int n = ZLMgetnumcols(env_, lp_);
    const std::vector<char> s = robusttest::senses_of(env_, lp_);
    lower_ = robusttest::deviation_problem(env_, n, s);
    upper_ = robusttest::deviation_problem(env_, n, s);
    const robusttest::nominal_state before(env_, lp_);
    // Zero deviations first: the known optimum.
    ASSERT_EQ(ZLMrobustopt(env_, lp_, lower_, upper_, nullptr, -1), 0);
    double v = NAN;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &v), 0);
    const double known = GetParam() == "p0033" ? 3089 : 1120;
    EXPECT_TRUE(relative_near(v, known, 1e-8)) << v;
    const uncertainty u(env_, lp_, true);
    u.fill(env_, lower_, upper_);
    ZLMLPptr w = u.worst_case(env_, lp_);
    ASSERT_EQ(ZLMmipopt(env_, w), 0);
    double want = NAN;
    ASSERT_EQ(ZLMgetobjval(env_, w, &want), 0);
    ZLMfreeprob(env_, &w);
    ASSERT_EQ(ZLMrobustopt(env_, lp_, lower_, upper_, nullptr, static_cast<double>(n)), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    EXPECT_TRUE(before == robusttest::nominal_state(env_, lp_));
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &v), 0);
    EXPECT_TRUE(relative_near(v, want, 1e-8)) << v << " worst case " << want;
    EXPECT_EQ(ZLMgetnummipstarts(env_, lp_), 1);
    const auto x = robusttest::values(env_, lp_);
    const auto a = zelmo::miptest::mip_check_answer(env_, lp_, x);
    EXPECT_TRUE(a.ok) << a.fault;
}

INSTANTIATE_TEST_SUITE_P(Miplib3, RobustMiplib, ::testing::Values("p0033", "lseu"),
                         [](const auto& info) { return info.param; });

}  // namespace
