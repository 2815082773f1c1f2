// What an optimal barrier run claims, checked on the caller's model alone:
// random LPs that x = 0 satisfies, ill-conditioned enough (reduced costs
// of 1e7 against entries of 1e-3) that the simplex optima at the default
// 1e-6 feasibility tolerance sit a few 1e-7 outside a bound and read 1e-4
// (seed 3497) and 1.5e-5 (seed 6478) below the barrier's optimum. The
// barrier's point must meet the rows and bounds, and its duals must bound
// the optimum from below to within the barrier's gap tolerance: then its
// objective is the model's optimum, and a lower one from elsewhere can
// only come from a point off the model. Seeds 999 and 5718 have optima
// near -1e10 and -1.4e11 far out along free columns, where the dual
// simplex answers unbounded; the barrier's optimum there carries the same
// proof. 5718 sits at the edge of what the barrier can finish: its last
// steps meet numerical difficulties under every factor, and whether the
// best point then passes the optimality checks turns on the factor's
// rounding (the same code ends optimal under some BLAS kernels and with
// the best point it has under others). There the weaker status is a fair
// answer, and it must still come with the optimum's neighbour.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace {

// The generator of bench/random_feasible_lp.c: 60 to 100 rows, up to 80
// more columns, 8 % dense, some free and some one-sided columns, a third
// of the entries scaled by one power of ten in 10^-3..10^3.
struct random_lp {
    unsigned long long state;
    explicit random_lp(int seed) : state(static_cast<unsigned long long>(seed) * 7919ULL + 13) {}
    double uniform() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>((state >> 11) & ((1ULL << 53) - 1)) / static_cast<double>(1ULL << 53);
    }
    void fill(ZLMENVptr env, ZLMLPptr lp) {
        const int m = 60 + static_cast<int>(uniform() * 40), n = m + static_cast<int>(uniform() * 80);
        std::vector<double> obj(n), lb(n), ub(n);
        for (int j = 0; j < n; ++j) {
            obj[j] = std::floor(uniform() * 21) - 10;
            const double t = uniform();
            lb[j] = t < 0.2 ? -1e20 : t < 0.6 ? 0 : -std::floor(uniform() * 5);
            ub[j] = uniform() < 0.3 ? 1e20 : std::floor(uniform() * 10);
        }
        ASSERT_EQ(ZLMnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
        std::vector<int> beg(m), ind;
        std::vector<double> val, rhs(m);
        std::vector<char> sense(m);
        const double scale = std::pow(10, std::floor(uniform() * 7) - 3);
        for (int i = 0; i < m; ++i) {
            beg[i] = static_cast<int>(ind.size());
            for (int j = 0; j < n; ++j)
                if (uniform() < 0.08) {
                    ind.push_back(j);
                    double v = (std::floor(uniform() * 19) - 9) * (uniform() < 0.3 ? scale : 1);
                    val.push_back(v == 0 ? 1 : v);
                }
            const double t = uniform();
            sense[i] = t < 0.5 ? 'L' : t < 0.8 ? 'G' : 'E';
            rhs[i] = sense[i] == 'L' ? std::floor(uniform() * 10) : sense[i] == 'G' ? -std::floor(uniform() * 10) : 0;
        }
        ASSERT_EQ(ZLMaddrows(env, lp, 0, m, static_cast<int>(ind.size()), rhs.data(), sense.data(), beg.data(),
                             ind.data(), val.data(), nullptr, nullptr),
                  0);
    }
};

struct solved {
    int status = -1;
    double obj = NAN;
    std::vector<double> x, pi;
};

// One solve of the seed's model; road 'b' is the barrier without
// crossover, 'd' the dual simplex at feasibility and optimality tolerance
// tol (0: the defaults).
solved solve(int seed, char road, double tol = 0.0) {
    solved out;
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    if (tol > 0.0) {
        ZLMsetdblparam(env, ZLM_PARAM_EPRHS, tol);
        ZLMsetdblparam(env, ZLM_PARAM_EPOPT, tol);
    }
    ZLMLPptr lp = ZLMcreateprob(env, &st, "random");
    random_lp(seed).fill(env, lp);
    const int rc = road == 'b' ? ZLMbaropt(env, lp) : ZLMdualopt(env, lp);
    out.status = rc != 0 ? -rc : ZLMgetstat(env, lp);
    ZLMgetobjval(env, lp, &out.obj);
    const lptest::lp_model_data d(env, lp);
    out.x.resize(d.n);
    out.pi.resize(d.m);
    ZLMgetx(env, lp, out.x.data(), 0, d.n - 1);
    ZLMgetpi(env, lp, out.pi.data(), 0, d.m - 1);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return out;
}

// The Lagrangian bound min { c'x + pi'(b - Ax) : x within its bounds } of
// a minimization, from pi alone, in extended precision; *dinf gets the
// worst breach of dual feasibility (a pi of the wrong sign for its row, a
// reduced cost pointing at an infinite bound), relative to 1 + the largest
// |pi_i|, which the bound leaves out.
double lower_bound(const lptest::lp_model_data& d, const std::vector<double>& c, const std::vector<double>& pi,
                   double* dinf) {
    double pmax = 0.0;
    for (double v : pi) pmax = std::fmax(pmax, std::fabs(v));
    long double bound = 0.0L;
    double worst = 0.0;
    for (int i = 0; i < d.m; ++i) {
        // pi_i >= 0 may press a row toward its lower side, <= 0 its upper.
        const double side = pi[i] >= 0.0 ? d.rlo[i] : d.rhi[i];
        if (std::fabs(side) >= ZLM_INFBOUND)
            worst = std::fmax(worst, std::fabs(pi[i]));
        else
            bound += static_cast<long double>(pi[i]) * side;
    }
    for (int j = 0; j < d.n; ++j) {
        long double r = c[j];
        for (int k = d.beg[j]; k < d.beg[j + 1]; ++k) r -= static_cast<long double>(d.val[k]) * pi[d.ind[k]];
        const double side = r >= 0.0L ? d.lb[j] : d.ub[j];
        if (std::fabs(side) >= ZLM_INFBOUND)
            worst = std::fmax(worst, std::fabs(static_cast<double>(r)));
        else
            bound += r * side;
    }
    *dinf = worst / (1.0 + pmax);
    return static_cast<double>(bound);
}

double rel(double a, double b) { return std::fabs(a - b) / (1.0 + std::fabs(b)); }

struct random_case {
    int seed;
    double row_tol;  // the rows of the far optima are met to a few 1e-8
    bool dual_optimal;
    bool may_end_best;  // numerical difficulties may end it with its best point
};

TEST(BarrierTermination, IllConditionedRandomOptimaHoldOnTheModel) {
    const random_case cases[] = {
        {3497, 1e-9, true, false}, {6478, 1e-9, true, false}, {999, 1e-7, false, false}, {5718, 1e-7, false, true}};
    for (const auto& [seed, row_tol, dual_optimal, may_end_best] : cases) {
        SCOPED_TRACE(seed);
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ZLMLPptr lp = ZLMcreateprob(env, &st, "random");
        random_lp(seed).fill(env, lp);
        const lptest::lp_model_data d(env, lp);
        std::vector<double> c(d.n);
        ZLMgetobj(env, lp, c.data(), 0, d.n - 1);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);

        const solved bar = solve(seed, 'b');
        long double cx = 0.0L;
        for (int j = 0; j < d.n; ++j) cx += static_cast<long double>(c[j]) * bar.x[j];
        EXPECT_LT(rel(static_cast<double>(cx), bar.obj), 1e-12);
        if (may_end_best && bar.status == ZLM_STAT_NUM_BEST) {
            // No claim, but the point handed back is the optimum's
            // neighbour: within the bounds, near the rows, and its duals
            // bound it as closely as an optimal run's would.
            double dinf = 0.0;
            const double lb = lower_bound(d, c, bar.pi, &dinf);
            EXPECT_LT(d.bound_violation(bar.x), 1e-9);
            EXPECT_LT(d.row_violation(bar.x), 1e-5);
            EXPECT_LT(dinf, 1e-9);
            EXPECT_LT(rel(bar.obj, lb), 1e-8) << bar.obj << " above the bound " << lb;
            continue;
        }
        ASSERT_EQ(bar.status, ZLM_STAT_OPTIMAL);
        EXPECT_LT(d.row_violation(bar.x), row_tol);
        EXPECT_LT(d.bound_violation(bar.x), 1e-9);
        // Its own duals prove it within the gap tolerance of the optimum.
        double dinf = 0.0;
        const double lb = lower_bound(d, c, bar.pi, &dinf);
        EXPECT_LT(dinf, 1e-9);
        EXPECT_LT(rel(bar.obj, lb), 1e-8) << bar.obj << " above the bound " << lb;
        if (!dual_optimal) continue;

        // The dual simplex held to 1e-9 finds the same optimum.
        const solved tight = solve(seed, 'd', 1e-9);
        ASSERT_EQ(tight.status, ZLM_STAT_OPTIMAL);
        EXPECT_LT(rel(tight.obj, bar.obj), 1e-9) << tight.obj << " vs " << bar.obj;

        // At its default tolerance it may go below the bound only by
        // leaving the model: a point on the model cannot beat a bound.
        const solved loose = solve(seed, 'd');
        ASSERT_EQ(loose.status, ZLM_STAT_OPTIMAL);
        if (loose.obj < lb - 1e-8 * (1.0 + std::fabs(lb))) {
            EXPECT_GT(std::fmax(d.row_violation(loose.x), d.bound_violation(loose.x)), 1e-9)
                << loose.obj << " below the bound " << lb;
        }
    }
}

}  // namespace

namespace {

// Random LPs whose barrier point missed the caller's rows by 2e-6 to 9e-5
// (relative to 1 + |rhs|) and was still called optimal: 182 and 462 end
// near x = 1e9, beyond what double precision can hold rows of right-hand
// sides below 10 to (the dual simplex says so too); 666 (objective -692)
// left a row off after the last steps. Optimal must mean the point meets
// the model: the status is optimal exactly when it does, and a point that
// misses is still the optimum's neighbour. 462's last steps meet numerical
// difficulties under every factor, and which of optimal, optimal with
// infeasibilities or the best point it ends with turns on the factor's
// rounding (BLAS kernels and the widths that take them); the best point
// claims nothing and must still be the neighbour.
TEST(BarrierTermination, OptimalOnlyWhereThePointMeetsTheModel) {
    const std::pair<int, bool> cases[] = {{182, false}, {462, true}, {666, false}, {2152, false}};
    for (const auto& [seed, may_end_best] : cases) {
        SCOPED_TRACE(seed);
        const solved bar = solve(seed, 'b');
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ZLMLPptr lp = ZLMcreateprob(env, &st, "random");
        random_lp(seed).fill(env, lp);
        const lptest::lp_model_data d(env, lp);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        const double miss = std::fmax(d.row_violation(bar.x), d.bound_violation(bar.x));
        ASSERT_TRUE(bar.status == ZLM_STAT_OPTIMAL || bar.status == ZLM_STAT_OPTIMAL_INFEAS ||
                    (may_end_best && bar.status == ZLM_STAT_NUM_BEST))
            << bar.status;
        if (bar.status != ZLM_STAT_NUM_BEST) {
            EXPECT_EQ(bar.status == ZLM_STAT_OPTIMAL, miss <= 1e-6) << "status " << bar.status << ", miss " << miss;
        }
        const solved tight = solve(seed, 'd', 1e-9);
        if (tight.status == ZLM_STAT_OPTIMAL) {
            EXPECT_LT(rel(bar.obj, tight.obj), 1e-6) << bar.obj << " vs " << tight.obj;
        }
    }
}

}  // namespace

namespace {

// nesm without crossover: the loop reads the upper residuals by their sum
// against the size of x, and columns the scaling made small (by 1/32)
// ended 1.3e-6 past bounds near 0.2 under the BLAS products and under the
// factor's own kernels alike, which the returned-point check rightly
// reported as optimal with infeasibilities. The point must be optimal on
// the model as read again from its file: rows and bounds met far inside
// the feasibility tolerance, duals of the right signs whose Lagrangian
// bound meets the objective.
TEST(BarrierTermination, NesmAloneMeetsTheModelReadAfresh) {
    const auto optima = lptest::known_optima("netlib-large");
    if (optima.count("nesm") == 0) GTEST_SKIP() << "needs ../shared/data/netlib-large";
    const std::string path = lptest::netlib("nesm", "netlib-large");
    constexpr int kKernelOptions = 3026;
    for (int kernels : {0, -1}) {  // the BLAS products where they pay; the own kernels only
        SCOPED_TRACE(kernels);
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_BARCROSSALG, -1), 0);
        ASSERT_EQ(ZLMsetintparam(env, kKernelOptions, kernels), 0);
        ZLMLPptr lp = ZLMcreateprob(env, &st, "nesm");
        ZLMLPptr model = ZLMcreateprob(env, &st, "model");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMreadcopyprob(env, model, path.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMbaropt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
        EXPECT_LT(rel(obj, optima.at("nesm")), 1e-8) << obj;

        const lptest::lp_model_data d(env, model);
        std::vector<double> x(d.n), pi(d.m), c(d.n);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, d.n - 1), 0);
        ASSERT_EQ(ZLMgetpi(env, lp, pi.data(), 0, d.m - 1), 0);
        ASSERT_EQ(ZLMgetobj(env, model, c.data(), 0, d.n - 1), 0);
        EXPECT_LT(d.row_violation(x), 1e-9);
        EXPECT_LT(d.bound_violation(x), 1e-9);
        long double cx = 0.0L;
        for (int j = 0; j < d.n; ++j) cx += static_cast<long double>(c[j]) * x[j];
        EXPECT_LT(rel(static_cast<double>(cx), obj), 1e-12);
        double dinf = 0.0;
        const double lb = lower_bound(d, c, pi, &dinf);
        EXPECT_LT(dinf, 1e-9);
        EXPECT_LT(rel(obj, lb), 1e-8) << obj << " above the bound " << lb;
        ZLMfreeprob(env, &model);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
