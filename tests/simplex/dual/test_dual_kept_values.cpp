// The check without a run of whether the last dual run's head is optimal
// again after bound changes: on netlib models, one copy of a model asks
// for it before every re-solve and another always re-solves from its kept
// head (every other time told which columns moved, so that it takes their
// steps alone). Where the check answers optimal, the re-solve made no pivot and
// both copies report the same objective, values, slacks and duals; where
// it does not, the re-solve takes over from the state the check left. The
// answers are checked against the changed data themselves.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lpopt/lp_drivers.hpp"
#include "simplex/spx_fixture.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = 1e20;

class DualKeptValues : public SpxTest {
protected:
    struct answer {
        int status = 0;
        double objective = 0.0;
        std::vector<double> x, slack, pi;
        int iterations = 0;
    };
    answer read(zlmlp* lp, int iterations) {
        answer a;
        ZLMLPptr p = h(lp);
        const int n = ZLMgetnumcols(api(), p), m = ZLMgetnumrows(api(), p);
        a.status = ZLMgetstat(api(), p);
        a.iterations = iterations;
        a.x.assign(static_cast<std::size_t>(n), 0.0);
        a.slack.assign(static_cast<std::size_t>(m), 0.0);
        a.pi.assign(static_cast<std::size_t>(m), 0.0);
        if (a.status != ZLM_STAT_OPTIMAL) return a;
        EXPECT_EQ(ZLMgetobjval(api(), p, &a.objective), 0);
        EXPECT_EQ(ZLMgetx(api(), p, a.x.data(), 0, n - 1), 0);
        EXPECT_EQ(ZLMgetslack(api(), p, a.slack.data(), 0, m - 1), 0);
        EXPECT_EQ(ZLMgetpi(api(), p, a.pi.data(), 0, m - 1), 0);
        return a;
    }
    answer resolve(zlmlp* lp) {
        dspx_request_kept_start(lp);
        EXPECT_EQ(lpopt_solve_dual(env_, lp, nullptr), 0);
        return read(lp, ZLMgetitcnt(api(), h(lp)));
    }
};

bool close(double a, double b, double tol) { return std::fabs(a - b) <= tol * std::max(1.0, std::fabs(b)); }

TEST_F(DualKeptValues, AnOptimalVerdictIsTheReSolveWithoutItsRun) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    int all_refusals = 0;
    for (const char* name : {"afiro", "sc50a", "sc105", "blend", "adlittle", "share2b"}) {
        SCOPED_TRACE(name);
        zlmlp* lean = load(name);
        zlmlp* full = load(name);
        const int n = ZLMgetnumcols(api(), h(lean)), m = ZLMgetnumrows(api(), h(lean));
        ASSERT_EQ(lpopt_solve_dual(env_, lean, nullptr), 0);
        ASSERT_EQ(lpopt_solve_dual(env_, full, nullptr), 0);
        ASSERT_EQ(ZLMgetstat(api(), h(lean)), ZLM_STAT_OPTIMAL);
        std::vector<double> lb(n), ub(n), x(n);
        ASSERT_EQ(ZLMgetlb(api(), h(lean), lb.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetub(api(), h(lean), ub.data(), 0, n - 1), 0);
        std::vector<double> work(2 * static_cast<std::size_t>(m));
        std::uint32_t seed = 777;
        auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / 16777216.0;
        };
        int verdicts = 0, refusals = 0;
        for (int step = 0; step < 30; ++step) {
            SCOPED_TRACE(step);
            ASSERT_EQ(ZLMgetx(api(), h(full), x.data(), 0, n - 1), 0);
            // A few columns move a bound: most by a little (the head
            // usually stays optimal), every fifth step one by a lot.
            std::vector<std::int32_t> moved;
            for (int t = 0; t < 3; ++t) {
                const int j = static_cast<int>(next() * n) % n;
                const double span = std::max(1.0, std::fabs(x[j]));
                const double move = (step % 5 == 4 ? 0.8 : 0.01) * span * next();
                char kind = 'L';
                double v = 0.0;
                if (ub[j] < kInf && (next() < 0.5 || lb[j] <= -kInf)) {
                    kind = 'U';
                    v = std::max(lb[j], ub[j] + (next() < 0.5 ? -move : move));
                    ub[j] = v;
                } else if (lb[j] > -kInf) {
                    v = std::min(ub[j], lb[j] + (next() < 0.5 ? -move : move));
                    lb[j] = v;
                } else {
                    continue;
                }
                ASSERT_EQ(ZLMchgbds(api(), h(lean), 1, &j, &kind, &v), 0);
                ASSERT_EQ(ZLMchgbds(api(), h(full), 1, &j, &kind, &v), 0);
                moved.push_back(j);
            }
            int optimal = 0;
            // Every other step takes the moved columns' steps alone.
            if (step % 2 == 1)
                ASSERT_EQ(dspx_kept_reoptimize(env_, lean, 1e-6, 1e-6, work.data(), &optimal, moved.data(),
                                               static_cast<std::int32_t>(moved.size())),
                          0);
            else
                ASSERT_EQ(dspx_kept_reoptimize(env_, lean, 1e-6, 1e-6, work.data(), &optimal), 0);
            const answer a = optimal != 0 ? read(lean, 0) : resolve(lean);
            const answer want = resolve(full);
            ASSERT_EQ(a.status, want.status);
            if (want.status != ZLM_STAT_OPTIMAL) break;
            if (optimal != 0) {
                ++verdicts;
                EXPECT_EQ(want.iterations, 0);
                EXPECT_PRED3(close, a.objective, want.objective, 1e-12);
                for (int j = 0; j < n; ++j) EXPECT_PRED3(close, a.x[j], want.x[j], 1e-9) << "column " << j;
                for (int i = 0; i < m; ++i) {
                    EXPECT_PRED3(close, a.slack[i], want.slack[i], 1e-9) << "row " << i;
                    EXPECT_PRED3(close, a.pi[i], want.pi[i], 1e-12) << "row " << i;
                }
            } else {
                ++refusals;
                EXPECT_PRED3(close, a.objective, want.objective, 1e-7);
            }
            expect_feasible(env_, lean, a.x, a.objective);
        }
        EXPECT_GT(verdicts, 0);
        all_refusals += refusals;
    }
    // Some moves took the head out of its bounds: the re-solve after a
    // refusal was tested too.
    EXPECT_GT(all_refusals, 0);
}

}  // namespace
}  // namespace zelmo::test
