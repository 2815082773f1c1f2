// How often the dual refreshes (factorization, reduced costs and values
// from scratch): on a model with many columns against its rows and a
// sparse basis a refresh costs much against the iterations between two, so
// the run takes longer stretches of updates there, and still ends at the
// optimum, the same way on every run.
#include <cmath>

#include "simplex/dual.hpp"
#include "spx_fixture.hpp"

namespace zelmo::test {
namespace {

class DualRefresh : public SpxTest {
protected:
    // A transportation model by columns: ns supply rows (L), nd demand
    // rows (G), each source shipping along `arcs` random arcs; supplies
    // and demands come from a random flow, so it is feasible.
    zlmlp* transportation(int ns, int nd, int arcs);
};

zlmlp* DualRefresh::transportation(int ns, int nd, int arcs) {
    std::uint64_t seed = 11;
    auto next = [&seed](int k) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(k));
    };
    std::vector<double> obj, lb, ub, rhs(ns + nd, 0.0), val;
    std::vector<int> beg, cnt, ind;
    std::string sense(ns + nd, 'G');
    for (int i = 0; i < ns; ++i) {
        sense[i] = 'L';
        for (int a = 0; a < arcs; ++a) {
            const int d = next(nd);
            const double flow = next(20);
            beg.push_back(static_cast<int>(ind.size()));
            cnt.push_back(2);
            ind.insert(ind.end(), {i, ns + d});
            val.insert(val.end(), {1.0, 1.0});
            obj.push_back(1.0 + next(100));
            lb.push_back(0.0);
            ub.push_back(1e20);
            rhs[i] += flow;
            rhs[ns + d] += flow;
        }
        rhs[i] += next(30);
    }
    int status = 0;
    zlmlp* lp = lp_create(env_, &status, "transportation");
    EXPECT_EQ(status, 0);
    lps_.push_back(lp);
    EXPECT_EQ(ZLMcopylp(api(), h(lp), static_cast<int>(obj.size()), ns + nd, ZLM_MIN, obj.data(),
                        rhs.data(), sense.c_str(), beg.data(), cnt.data(), ind.data(), val.data(), lb.data(),
                        ub.data(), nullptr),
              0);
    flush(lp);
    return lp;
}

TEST_F(DualRefresh, ManyColumnsPerRowTakeLongerStretchesToTheSameOptimum) {
    auto run = [&](int interval) {
        zlmlp* lp = transportation(1500, 1500, 8);
        dspx_settings set;
        set.refactor_interval = interval;
        dspx_result res{};
        EXPECT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        EXPECT_EQ(res.stat, kDspxOptimal);
        return res;
    };
    // A small settings' interval: every stretch that reaches it measures
    // the refresh against the iterations, and the stretches grow.
    const dspx_result first = run(20);
    const dspx_result again = run(20);
    ASSERT_GT(first.iterations, 400);
    EXPECT_LT(first.factorizations * 20, first.iterations) << "the stretches never grew";
    EXPECT_EQ(again.iterations, first.iterations);
    EXPECT_EQ(again.factorizations, first.factorizations);
    EXPECT_EQ(again.objective, first.objective);
    // The optimum is the primal simplex's.
    zlmlp* lp = transportation(1500, 1500, 8);
    ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_LPMETHOD, ZLM_ALG_PRIMAL), 0);
    ASSERT_EQ(ZLMlpopt(api(), h(lp)), 0);
    double primal = 0.0;
    ASSERT_EQ(ZLMgetobjval(api(), h(lp), &primal), 0);
    EXPECT_NEAR(first.objective, primal, 1e-9 * (1.0 + std::fabs(primal)));
}

// With the default interval the factor's solve-cost rule says when to
// refactorize, and the refresh makes that factorization: each refresh
// factorizes once, none is made inside the update check and again by the
// refresh after it. The stretches are the cost rule's, longer than the 60
// updates it always allows.
TEST_F(DualRefresh, TheCostRuleRefactorizesOncePerRefresh) {
    zlmlp* lp = transportation(1500, 1500, 8);
    dspx_settings set;
    dspx_result res{};
    ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
    EXPECT_EQ(res.stat, kDspxOptimal);
    ASSERT_GT(res.iterations, 1000);
    ASSERT_NE(lp->spx_work, nullptr);
    // The driver's count has one factorization more: the start basis's.
    EXPECT_LE(lp->spx_work->factor_count, res.factorizations + 1);
    EXPECT_GT(res.iterations, 60 * (res.factorizations - 2)) << "stretches shorter than the cost rule allows";
}

}  // namespace
}  // namespace zelmo::test
