// The quality getters on MIPLIB 3 models after the MIP search: the
// integrality, bound and row measures of the incumbent and of each pool
// solution against the same measures recomputed from the model, the answer
// checked independently, the sampled condition statistics of codes 52 to
// 57, and the errors of a MIP without incumbent and of bad pool numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/quality/quality.hpp"
#include "analysis/quality/quality_reference.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/pool/progress.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

struct mip_env {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    explicit mip_env(const std::string& name) {
        int st = 0;
        env = ZLMopenZELMO(&st);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_MIPKAPPASTATS, 2);
        lp = ZLMcreateprob(env, &st, "q");
        read_ok = ZLMreadcopyprob(env, lp, (miptest_dir() + name + ".mps.gz").c_str(), nullptr) == 0;
    }
    ~mip_env() {
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    static std::string miptest_dir() { return std::string(ZELMO_TEST_DATA) + "/miplib3/"; }
    bool read_ok = false;
};

// Integrality violations of the integer columns at x, as a reader of the
// model computes them.
qualtest::ref_stat integrality(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& x) {
    const int n = ZLMgetnumcols(env, lp);
    std::string type(static_cast<std::size_t>(n), 'C');
    ZLMgetctype(env, lp, type.data(), 0, n - 1);
    qualtest::ref_stat s;
    for (int j = 0; j < n; ++j) {
        if (type[j] == 'C' || type[j] == 'S') continue;
        s.add(std::fabs(x[j] - std::round(x[j])), j, false);
    }
    return s;
}

// Codes 1, 3, 9 and 10 at x (the incumbent or a pool solution) against the
// reference; soln -1 reads through the plain getters.
void expect_primal_measures(ZLMENVptr env, ZLMLPptr lp, int soln, const std::vector<double>& x) {
    qualtest::reference ref(env, lp);
    ref.x = x;
    // Slacks at this x: b - A x, and A x - b on a ranged row.
    std::vector<double> act(ref.d.m, 0.0);
    for (int j = 0; j < ref.d.n; ++j)
        for (int k = ref.d.beg[j]; k < ref.d.beg[j + 1]; ++k) act[ref.d.ind[k]] += ref.d.val[k] * x[j];
    for (int i = 0; i < ref.d.m; ++i) ref.slack[i] = ref.sense[i] == 'R' ? act[i] - ref.d.rhs[i] : ref.d.rhs[i] - act[i];
    const qualtest::ref_stat cols = ref.bound_violation(), rows = ref.row_violation(), ints = integrality(env, lp, x);
    auto get = [&](int what, double* v, int* k) {
        const int a = ZLMgetsolnpooldblquality(env, lp, soln, v, what);
        if (k != nullptr) {
            EXPECT_EQ(ZLMgetsolnpoolintquality(env, lp, soln, k, what), 0) << what;
        }
        return a;
    };
    double v = 0;
    int k = -5;
    const double tol = 1e-9;
    ASSERT_EQ(get(ZLM_MAX_INT_INFEAS, &v, &k), 0);
    EXPECT_NEAR(v, ints.max, tol);
    EXPECT_TRUE(ints.index_fits(k, tol)) << k;
    ASSERT_EQ(get(ZLM_SUM_INT_INFEAS, &v, nullptr), 0);
    EXPECT_NEAR(v, ints.sum, 1e-8);
    ASSERT_EQ(get(ZLM_MAX_PRIMAL_INFEAS, &v, &k), 0);
    qualtest::answer a;
    a.status = 0;
    a.value = v;
    a.index_status = 0;
    a.index = k;
    qualtest::expect_combined(a, cols, rows, tol, "max primal infeasibility");
    ASSERT_EQ(get(ZLM_SUM_PRIMAL_INFEAS, &v, nullptr), 0);
    EXPECT_NEAR(v, cols.sum + rows.sum, 1e-8);
}

class QualityMiplib : public ::testing::TestWithParam<std::string> {};

TEST_P(QualityMiplib, IncumbentAndPoolMeasuresMatchTheModel) {
    mip_env e(GetParam());
    if (!e.read_ok) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(ZLMmipopt(e.env, e.lp), 0);
    const int n = ZLMgetnumcols(e.env, e.lp);
    std::vector<double> x(n);
    ASSERT_EQ(ZLMgetx(e.env, e.lp, x.data(), 0, n - 1), 0);
    EXPECT_TRUE(zelmo::miptest::mip_check_answer(e.env, e.lp, x).ok);
    expect_primal_measures(e.env, e.lp, -1, x);
    // The incumbent's integrality and bounds stay within the tolerances.
    double v = 0;
    ASSERT_EQ(ZLMgetdblquality(e.env, e.lp, &v, ZLM_MAX_INT_INFEAS), 0);
    EXPECT_LE(v, 1e-5);
    ASSERT_EQ(ZLMgetdblquality(e.env, e.lp, &v, ZLM_MAX_PRIMAL_INFEAS), 0);
    EXPECT_LE(v, 1e-6 * 1e3);

    const int pool = ZLMgetsolnpoolnumsolns(e.env, e.lp);
    for (int s = 0; s < pool && s < 3; ++s) {
        SCOPED_TRACE(s);
        std::vector<double> px(n);
        ASSERT_EQ(ZLMgetsolnpoolx(e.env, e.lp, s, px.data(), 0, n - 1), 0);
        expect_primal_measures(e.env, e.lp, s, px);
    }
    EXPECT_EQ(ZLMgetsolnpooldblquality(e.env, e.lp, pool, &v, ZLM_MAX_X), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMgetsolnpooldblquality(e.env, e.lp, -2, &v, ZLM_MAX_X), ZLMERR_INDEX_RANGE);

    // Every LP of the search was sampled: the class shares sum to 1 and the
    // attention level follows from them.
    double share[4] = {0, 0, 0, 0}, biggest = 0, attention = 0;
    for (int c = 0; c < 4; ++c) ASSERT_EQ(ZLMgetdblquality(e.env, e.lp, &share[c], ZLM_KAPPA_STABLE + c), 0);
    ASSERT_EQ(ZLMgetdblquality(e.env, e.lp, &biggest, ZLM_KAPPA_MAX), 0);
    ASSERT_EQ(ZLMgetdblquality(e.env, e.lp, &attention, ZLM_KAPPA_ATTENTION), 0);
    EXPECT_NEAR(share[0] + share[1] + share[2] + share[3], 1.0, 1e-12);
    EXPECT_GE(biggest, 1.0);
    EXPECT_DOUBLE_EQ(attention, share[3] + 0.3 * share[2] + 0.01 * share[1]);
    // A MIP has no dual measures.
    EXPECT_EQ(ZLMgetdblquality(e.env, e.lp, &v, ZLM_MAX_PI), ZLMERR_NOT_FOR_MIP);
}

INSTANTIATE_TEST_SUITE_P(Quick, QualityMiplib, ::testing::ValuesIn(zelmo::miptest::miplib_quick_models()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

TEST(QualityMip, WithoutIncumbentOnlyTheSampledStatisticsAnswer) {
    mip_env e("p0033");
    if (!e.read_ok) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (int what = 1; what <= 51; ++what) {
        double v = 0;
        EXPECT_EQ(ZLMgetdblquality(e.env, e.lp, &v, what), ZLMERR_NO_SOLN) << what;
    }
    int k = 0;
    EXPECT_EQ(ZLMgetintquality(e.env, e.lp, &k, ZLM_MAX_INT_INFEAS), ZLMERR_NO_SOLN);
    for (int what = ZLM_KAPPA_STABLE; what <= ZLM_KAPPA_ATTENTION; ++what) {
        double v = -1;
        EXPECT_EQ(ZLMgetdblquality(e.env, e.lp, &v, what), ZLMERR_NO_KAPPASTATS) << what;
        EXPECT_EQ(v, 0.0);
    }
    // Without a search there is no pool; -1 stands for the stored solution.
    double pv = 0;
    EXPECT_EQ(ZLMgetsolnpooldblquality(e.env, e.lp, 0, &pv, ZLM_MAX_X), ZLMERR_NO_SOLNPOOL);
    EXPECT_EQ(ZLMgetsolnpooldblquality(e.env, e.lp, -1, &pv, ZLM_MAX_X), ZLMERR_NO_SOLN);
    // A given x is measured without an incumbent.
    std::vector<double> x(ZLMgetnumcols(e.env, e.lp), 0.5);
    double v = 0;
    EXPECT_EQ(zelmo::qual_get_dbl_quality(reinterpret_cast<zelmo::zlmenv*>(e.env), reinterpret_cast<zelmo::zlmlp*>(e.lp),
                                          &v, ZLM_MAX_INT_INFEAS, x.data()),
              0);
    EXPECT_DOUBLE_EQ(v, 0.5);
}

// Samples of 1e6, 1e8, 1e12 and 1e15 fall one in each class: shares of
// 0.25, the largest 1e15 and the attention level 0.25 + 0.3 x 0.25 +
// 0.01 x 0.25.
TEST(QualityMip, SampledStatisticsOfFourClasses) {
    mip_env e("p0033");
    if (!e.read_ok) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(ZLMmipopt(e.env, e.lp), 0);
    zelmo::mipprog_kappa* k = zelmo::mipprog_kappa_stats(reinterpret_cast<zelmo::zlmlp*>(e.lp));
    ASSERT_NE(k, nullptr);
    k->bases = 0;
    k->stable = k->suspicious = k->unstable = k->illposed = 0;
    k->max_kappa = 0;
    for (double kappa : {1e6, 1e8, 1e12, 1e15}) {
        ++k->bases;
        std::int64_t* counts[] = {&k->stable, &k->suspicious, &k->unstable, &k->illposed};
        ++*counts[zelmo::mipprog_kappa_classify(kappa)];
        k->max_kappa = std::max(k->max_kappa, kappa);
    }
    const double expected[] = {0.25, 0.25, 0.25, 0.25, 1e15, 0.3275};
    for (int what = ZLM_KAPPA_STABLE; what <= ZLM_KAPPA_ATTENTION; ++what) {
        double v = 0;
        ASSERT_EQ(ZLMgetdblquality(e.env, e.lp, &v, what), 0) << what;
        EXPECT_DOUBLE_EQ(v, expected[what - ZLM_KAPPA_STABLE]) << what;
    }
}

}  // namespace
