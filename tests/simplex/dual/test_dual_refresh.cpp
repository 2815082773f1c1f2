// How often the dual refreshes (factorization, reduced costs and values
// from scratch): on a model with many columns against its rows and a
// sparse basis a refresh costs much against the iterations between two, so
// the run takes longer stretches of updates there, and still ends at the
// optimum, the same way on every run. The refresh's one pass over the
// columns leaves the reduced costs, statuses, values, working costs and
// shifts bit for bit where the four separate routines leave them.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/detclock.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/spx_fixture.hpp"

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

struct RunValues {
    std::vector<double> x, d, cost;
    std::vector<std::int32_t> vstat;
    std::int64_t shifts = 0;
};

RunValues values_of(const dspx_run& run) {
    RunValues v;
    v.x.assign(run.x, run.x + run.n);
    v.d.assign(run.d, run.d + run.n);
    v.cost.assign(run.cost, run.cost + run.n);
    v.vstat.assign(run.lp->solution->vstat, run.lp->solution->vstat + run.n);
    v.shifts = run.shift_count;
    return v;
}

void restore(dspx_run* run, const RunValues& v) {
    std::memcpy(run->x, v.x.data(), sizeof(double) * run->n);
    std::memcpy(run->d, v.d.data(), sizeof(double) * run->n);
    std::memcpy(run->cost, v.cost.data(), sizeof(double) * run->n);
    std::memcpy(run->lp->solution->vstat, v.vstat.data(), sizeof(std::int32_t) * run->n);
    run->shift_count = v.shifts;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

TEST_F(DualRefresh, OnePassEqualsTheSeparateRoutines) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    // Boxed columns (grow7, etamacro), free columns (boeing1, e226),
    // equality rows and ranges (bore3d, sctap1).
    const char* models[] = {"afiro", "grow7", "etamacro", "boeing1", "e226", "bore3d", "sctap1"};
    for (const char* name : models) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        dspx_settings set;
        dspx_result res{};
        ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        ASSERT_EQ(res.stat, kDspxOptimal);
        // A run on the optimal head, its working costs and bound sides
        // scrambled so that many reduced costs come out with the wrong sign.
        dspx_run run;
        ASSERT_EQ(dspx_run_init(env_, lp, &set, &run), 0);
        ASSERT_EQ(dspx_start_from_true_data(&run, 1), 0);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> shift(-2.0, 2.0);
        std::int32_t* vstat = lp->solution->vstat;
        for (std::int32_t j = 0; j < run.n; ++j) {
            if (run.pos[j] >= 0) continue;
            if (rng() % 2 == 0) run.cost[j] += shift(rng);
            const bool box = run.lower[j] > -kInfBound && run.upper[j] < kInfBound && run.lower[j] < run.upper[j];
            if (box && rng() % 3 == 0) vstat[j] = vstat[j] == kAtUpper ? kAtLower : kAtUpper;
        }
        ASSERT_EQ(dspx_factor(&run), 0);
        const RunValues before = values_of(run);

        detclock* clock = clk_current(env_);
        const std::uint64_t t0 = clk_count(clock);
        ASSERT_EQ(dspx_compute_dual(&run), 0);
        const int flips = dspx_fix_dual_infeasibilities(&run);
        dspx_place_nonbasic(&run);
        ASSERT_EQ(dspx_compute_primal(&run), 0);
        const std::uint64_t separate_ticks = clk_count(clock) - t0;
        const RunValues separate = values_of(run);
        EXPECT_GT(flips + separate.shifts - before.shifts, 0) << "the scramble left no repair to make";

        restore(&run, before);
        const std::uint64_t t1 = clk_count(clock);
        ASSERT_EQ(dspx_recompute_after_factor(&run), 0);
        EXPECT_EQ(clk_count(clock) - t1, separate_ticks);
        const RunValues fused = values_of(run);
        EXPECT_TRUE(same_bits(fused.d, separate.d));
        EXPECT_TRUE(same_bits(fused.x, separate.x));
        EXPECT_TRUE(same_bits(fused.cost, separate.cost));
        EXPECT_EQ(fused.vstat, separate.vstat);
        EXPECT_EQ(fused.shifts, separate.shifts);
        dspx_run_free(&run);
    }
}

}  // namespace
}  // namespace zelmo::test
