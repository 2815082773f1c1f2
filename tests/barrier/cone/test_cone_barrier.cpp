// The cone barrier end to end through ZLMbaropt on models whose optimum is
// known in closed form; every answer is checked against the constraints
// the caller wrote, not against what presolve made of them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "barrier/cone/cone_model.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = 1e20;

// Distance from p to {x : sum x = 1} in R^k: min t, sum (x_i - p_i)^2 <= t^2.
cone_model distance_to_plane(int k, double pval) {
    cone_model m;
    const int t = m.add_col(1.0, 0.0, kInf);
    std::vector<int> xs;
    for (int i = 0; i < k; ++i) xs.push_back(m.add_col(0.0, -kInf, kInf));
    std::vector<int> ds;
    for (int i = 0; i < k; ++i) ds.push_back(m.add_col(0.0, -kInf, kInf));
    std::vector<std::pair<int, double>> sum;
    for (int i = 0; i < k; ++i) {
        sum.emplace_back(xs[i], 1.0);
        m.add_row({{ds[i], 1.0}, {xs[i], -1.0}}, 'E', -pval);
    }
    m.add_row(sum, 'E', 1.0);
    qc_row q;
    for (int i = 0; i < k; ++i) {
        q.qr.push_back(ds[i]);
        q.qc.push_back(ds[i]);
        q.qv.push_back(1.0);
    }
    q.qr.push_back(t);
    q.qc.push_back(t);
    q.qv.push_back(-1.0);
    m.qcs.push_back(q);
    return m;
}

TEST(ConeBarrier, DistanceToAPlane) {
    for (int k : {2, 5, 30}) {
        SCOPED_TRACE(k);
        const double p = 0.3;
        const cone_model m = distance_to_plane(k, p);
        ConeEnv e;
        ZLMsetintparam(e.env, ZLM_PARAM_BARDISPLAY, 1);
        ZLMsetintparam(e.env, ZLM_PARAM_SCRIND, 1);
        e.load(m);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        const double want = std::fabs(1.0 - k * p) / std::sqrt(static_cast<double>(k));
        EXPECT_NEAR(e.obj(), want, 1e-6);
        const auto x = e.x();
        EXPECT_LT(cone_violation(m, x), 1e-6);
        EXPECT_NEAR(cone_objective(m, x), want, 1e-6);
    }
}

}  // namespace
}  // namespace zelmo::test
