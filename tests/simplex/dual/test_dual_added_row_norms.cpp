// The dual steepest-edge norms after rows are added to a solved problem:
// the stored norms of the old head still hold for its positions, and the
// positions of the new rows' columns get their exact norms. A row the
// optimum satisfies leaves the basis optimal, so the re-solve makes no
// pivot and stores the weights it started from; the new row's is checked
// against the squared norm of its row of the basis inverse.
#include <cmath>
#include <vector>

#include "lpopt/lp_drivers.hpp"
#include "problem/queries.hpp"
#include "simplex/spx_fixture.hpp"

namespace zelmo::test {
namespace {

class DualAddedRowNorms : public SpxTest, public ::testing::WithParamInterface<int> {};

TEST_P(DualAddedRowNorms, ANewRowsPositionStartsFromItsExactNorm) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    // Unscaled, so that the stored norms and the basis inverse the API
    // gives share their units.
    ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_SCAIND, -1), 0);
    ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_DPRIIND, GetParam()), 0);
    for (const char* name : {"afiro", "sc50a", "blend", "share2b", "adlittle"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        ASSERT_EQ(lpopt_solve_dual(env_, lp, nullptr), 0);
        ASSERT_EQ(ZLMgetstat(api(), h(lp)), ZLM_STAT_OPTIMAL);
        const int n = ZLMgetnumcols(api(), h(lp)), m = ZLMgetnumrows(api(), h(lp));
        std::vector<int> cstat(n), rstat(m);
        std::vector<double> x(n);
        ASSERT_EQ(ZLMgetbase(api(), h(lp), cstat.data(), rstat.data()), 0);
        ASSERT_EQ(ZLMgetx(api(), h(lp), x.data(), 0, n - 1), 0);
        // A row over up to five basic columns, loose at the optimum.
        std::vector<int> ind;
        std::vector<double> val;
        double activity = 0.0;
        for (int j = 0; j < n && ind.size() < 5; ++j) {
            if (cstat[j] != ZLM_BASIC) continue;
            ind.push_back(j);
            val.push_back(1.0 + 0.5 * static_cast<double>(ind.size()));
            activity += val.back() * x[j];
        }
        ASSERT_FALSE(ind.empty());
        const double rhs = activity + 1.0 + std::fabs(activity);
        const char sense = 'L';
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(api(), h(lp), 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(),
                             val.data(), nullptr, nullptr),
                  0);
        ASSERT_EQ(lpopt_solve_dual(env_, lp, nullptr), 0);
        ASSERT_EQ(ZLMgetstat(api(), h(lp)), ZLM_STAT_OPTIMAL);
        ASSERT_EQ(ZLMgetitcnt(api(), h(lp)), 0);
        // The stored norm of the new row's slack.
        std::vector<double> norm(m + 1);
        std::vector<int> head(m + 1);
        int len = 0;
        ASSERT_EQ(lp_get_dnorms(env_, lp, norm.data(), head.data(), &len), 0);
        ASSERT_EQ(len, m + 1);
        double stored = -1.0;
        for (int k = 0; k < len; ++k)
            if (head[k] == -1 - m) stored = norm[k];
        ASSERT_GT(stored, 0.0);
        // Its exact norm: the row of B^-1 at the slack's position.
        std::vector<int> bhead(m + 1);
        std::vector<double> xb(m + 1), y(m + 1);
        ASSERT_EQ(ZLMgetbhead(api(), h(lp), bhead.data(), xb.data()), 0);
        int at = -1;
        for (int p = 0; p <= m; ++p)
            if (bhead[p] == -1 - m) at = p;
        ASSERT_GE(at, 0);
        ASSERT_EQ(ZLMbinvrow(api(), h(lp), at, y.data()), 0);
        double exact = 0.0;
        for (double v : y) exact += v * v;
        EXPECT_GT(exact, 1.0 + 1e-6);
        EXPECT_NEAR(stored, exact, 1e-9 * exact);
    }
}

INSTANTIATE_TEST_SUITE_P(Pricing, DualAddedRowNorms, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("automatic") : std::string("steepest_edge");
                         });

}  // namespace
}  // namespace zelmo::test
