// A primal run takes its arrays from one new block and clears only what its
// set-up does not write before reading: the values, bounds, costs, counts
// and weights of the problem's columns come unzeroed. Solves and warm
// re-solves after bound changes and an added row, with every new block
// filled with huge values and with the plain allocator, give the same
// statuses, objectives, values, iterations and ticks, bit for bit.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/poisoning_allocator.hpp"
#include "lpopt/lp_drivers.hpp"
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

class PrimalNewBlocks : public SpxTest {
protected:
    run_result solve(zlmlp* lp, mem_allocator* with) {
        mem_allocator* saved = env_->allocator;
        env_->allocator = with;
        run_result r;
        double t0 = 0.0, t1 = 0.0;
        EXPECT_EQ(ZLMgetdettime(api(), &t0), 0);
        EXPECT_EQ(lpopt_solve_primal(env_, lp, nullptr), 0);
        EXPECT_EQ(ZLMgetdettime(api(), &t1), 0);
        env_->allocator = saved;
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
    static void expect_same(const run_result& a, const run_result& b) {
        ASSERT_EQ(a.status, b.status);
        EXPECT_EQ(std::memcmp(&a.objective, &b.objective, sizeof(double)), 0);
        EXPECT_EQ(a.iterations, b.iterations);
        EXPECT_EQ(a.ticks, b.ticks);
        ASSERT_EQ(a.x.size(), b.x.size());
        EXPECT_EQ(std::memcmp(a.x.data(), b.x.data(), sizeof(double) * a.x.size()), 0);
    }
};

TEST_F(PrimalNewBlocks, PoisonedBlocksSolveAsPlainOnes) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const std::vector<NetlibModel> known = netlib_models();
    poisoning_allocator poison(env_->allocator);
    mem_allocator* plain = env_->allocator;
    int resolves = 0;
    for (const char* name : {"afiro", "sc50a", "adlittle", "blend", "share2b", "israel"}) {
        SCOPED_TRACE(name);
        zlmlp* lp_plain = load(name);
        zlmlp* lp_poison = load(name);
        run_result a = solve(lp_plain, plain);
        run_result b = solve(lp_poison, &poison.ops);
        ASSERT_EQ(a.status, ZLM_STAT_OPTIMAL);
        for (const NetlibModel& k : known) {
            if (k.name != name) continue;
            EXPECT_NEAR(a.objective, k.optimum, 1e-6 * (1.0 + std::fabs(k.optimum)));
        }
        expect_same(a, b);
        const int n = ZLMgetnumcols(api(), h(lp_plain));
        for (int step = 0; step < 8; ++step) {
            SCOPED_TRACE(step);
            ASSERT_EQ(a.status, ZLM_STAT_OPTIMAL);
            if (step == 4) {
                // A row over the first columns, cut through the point: the
                // row count and the capacity past it move.
                std::vector<int> ind;
                std::vector<double> val;
                double act = 0.0;
                for (int j = 0; j < n && j < 5; ++j) {
                    ind.push_back(j);
                    val.push_back(1.0);
                    act += a.x[j];
                }
                const int beg = 0;
                const double rhs = act - 0.5;
                const char sense = 'G';
                for (zlmlp* lp : {lp_plain, lp_poison})
                    ASSERT_EQ(ZLMaddrows(api(), h(lp), 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg,
                                         ind.data(), val.data(), nullptr, nullptr),
                              0);
            } else {
                int pick = -1;
                double pick_lb = 0.0, pick_ub = 0.0;
                for (int k = 0; k < n && pick < 0; ++k) {
                    const int j = (5 * step + 3 * k) % n;
                    double lb = 0.0, ub = 0.0;
                    ASSERT_EQ(ZLMgetlb(api(), h(lp_plain), &lb, j, j), 0);
                    ASSERT_EQ(ZLMgetub(api(), h(lp_plain), &ub, j, j), 0);
                    if (a.x[j] > lb + 1e-6 && a.x[j] < ub - 1e-6) pick = j, pick_lb = lb, pick_ub = ub;
                }
                if (pick < 0) break;
                const char side = step % 2 == 0 ? 'U' : 'L';
                const double value = step % 2 == 0 ? cut_toward(a.x[pick], pick_lb) : cut_toward(a.x[pick], pick_ub);
                for (zlmlp* lp : {lp_plain, lp_poison}) ASSERT_EQ(ZLMchgbds(api(), h(lp), 1, &pick, &side, &value), 0);
                a = solve(lp_plain, plain);
                b = solve(lp_poison, &poison.ops);
                expect_same(a, b);
                ++resolves;
                if (a.status == ZLM_STAT_OPTIMAL) continue;
                // A box the change emptied gets its bound back: the chain
                // goes on from the basis the failed solve left.
                const double back = side == 'U' ? pick_ub : pick_lb;
                for (zlmlp* lp : {lp_plain, lp_poison}) ASSERT_EQ(ZLMchgbds(api(), h(lp), 1, &pick, &side, &back), 0);
            }
            a = solve(lp_plain, plain);
            b = solve(lp_poison, &poison.ops);
            expect_same(a, b);
            ++resolves;
        }
    }
    EXPECT_GE(resolves, 40);
}

}  // namespace
}  // namespace zelmo::test
