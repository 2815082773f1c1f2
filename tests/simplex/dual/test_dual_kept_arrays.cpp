// A node relaxation keeps its dual run arrays between runs, and a run
// clears only the arrays it writes before reading: neither what a run left
// in them nor what a new block happens to hold may reach the run. The same
// sequence of bound changes and re-solves, on a node LP that keeps its
// arrays and on a twin whose kept arrays are dropped before each run (so
// that each run takes a new block, from an allocator that fills every new
// block with huge values), gives the same statuses, objectives, values,
// iterations and ticks, bit for bit.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/poisoning_allocator.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/modify.hpp"
#include "simplex/spx_fixture.hpp"

namespace zelmo::test {
namespace {

// A bound a quarter of the way from the value x towards the bound b (or
// one past x when b is infinite): the point is cut off, the box stays.
double cut_toward(double x, double b) {
    if (std::fabs(b) >= 1e20) return b < 0 ? x - 0.25 * std::fabs(x) - 1.0 : x + 0.25 * std::fabs(x) + 1.0;
    return x + 0.25 * (b - x);
}

struct run_result {
    int status = 0;
    double objective = 0.0;
    int iterations = 0;
    double ticks = 0.0;
    std::vector<double> x;
};

class DualKeptArrays : public SpxTest {
protected:
    run_result solve(zlmlp* lp, bool drop_kept) {
        if (drop_kept && lp->dspx != nullptr) dspx_free_kept_workspace(env_, lp->dspx);
        run_result r;
        double t0 = 0.0, t1 = 0.0;
        EXPECT_EQ(ZLMgetdettime(api(), &t0), 0);
        EXPECT_EQ(lpopt_solve_dual(env_, lp, nullptr), 0);
        EXPECT_EQ(ZLMgetdettime(api(), &t1), 0);
        r.ticks = t1 - t0;
        r.status = ZLMgetstat(api(), h(lp));
        r.iterations = ZLMgetitcnt(api(), h(lp));
        const int n = ZLMgetnumcols(api(), h(lp));
        r.x.assign(static_cast<std::size_t>(n), 0.0);
        if (r.status == ZLM_STAT_OPTIMAL) {
            EXPECT_EQ(ZLMgetobjval(api(), h(lp), &r.objective), 0);
            EXPECT_EQ(ZLMgetx(api(), h(lp), r.x.data(), 0, n - 1), 0);
        }
        return r;
    }
};

TEST_F(DualKeptArrays, ResolvesMatchRunsOnNewBlocks) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const std::vector<NetlibModel> known = netlib_models();
    poisoning_allocator poison(env_->allocator);
    mem_allocator* saved = env_->allocator;
    env_->allocator = &poison.ops;
    int resolves = 0;
    for (const char* name : {"afiro", "sc50a", "adlittle", "blend", "share2b", "boeing1"}) {
        SCOPED_TRACE(name);
        zlmlp* kept = load(name);
        zlmlp* fresh = load(name);
        kept->probtype = kProbNodeLp;
        fresh->probtype = kProbNodeLp;
        run_result a = solve(kept, false);
        run_result b = solve(fresh, true);
        ASSERT_EQ(a.status, ZLM_STAT_OPTIMAL);
        for (const NetlibModel& k : known) {
            if (k.name != name) continue;
            EXPECT_NEAR(a.objective, k.optimum, 1e-6 * (1.0 + std::fabs(k.optimum)));
        }
        ASSERT_NE(kept->dspx, nullptr);
        EXPECT_NE(kept->dspx->kept_workspace, nullptr);
        const int n = ZLMgetnumcols(api(), h(kept));
        // Branching-like steps: a column with a value strictly inside its
        // box gets one of its bounds moved past the value, so that each
        // re-solve pivots from the last basis on arrays of the same size.
        for (int step = 0; step < 12; ++step) {
            SCOPED_TRACE(step);
            ASSERT_EQ(a.status, b.status);
            EXPECT_EQ(std::memcmp(&a.objective, &b.objective, sizeof(double)), 0);
            EXPECT_EQ(a.iterations, b.iterations);
            EXPECT_EQ(a.ticks, b.ticks);
            ASSERT_EQ(a.x.size(), b.x.size());
            EXPECT_EQ(std::memcmp(a.x.data(), b.x.data(), sizeof(double) * a.x.size()), 0);
            if (a.status != ZLM_STAT_OPTIMAL) break;
            int pick = -1;
            double pick_lb = 0.0, pick_ub = 0.0;
            for (int k = 0; k < n && pick < 0; ++k) {
                const int j = (7 * step + 3 * k) % n;
                double lb = 0.0, ub = 0.0;
                ASSERT_EQ(ZLMgetlb(api(), h(kept), &lb, j, j), 0);
                ASSERT_EQ(ZLMgetub(api(), h(kept), &ub, j, j), 0);
                if (a.x[j] > lb + 1e-6 && a.x[j] < ub - 1e-6) pick = j;
            }
            if (pick < 0) break;
            const char side = step % 2 == 0 ? 'U' : 'L';
            const double value = step % 2 == 0 ? cut_toward(a.x[pick], pick_lb) : cut_toward(a.x[pick], pick_ub);
            for (zlmlp* lp : {kept, fresh}) ASSERT_EQ(ZLMchgbds(api(), h(lp), 1, &pick, &side, &value), 0);
            a = solve(kept, false);
            b = solve(fresh, true);
            ++resolves;
        }
    }
    env_->allocator = saved;
    EXPECT_GE(resolves, 30);
}

}  // namespace
}  // namespace zelmo::test
