// Where a dual run starts and how it pivots: the dual crash on equality
// rows of ones, the crash against the slack basis on real models, the
// pricing modes the run accepts, and the batch passes on a sparse problem
// with many rows.
#include <algorithm>
#include <cmath>

#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/spx_fixture.hpp"

namespace zelmo::test {
namespace {

class DualStart : public SpxTest {
protected:
    dspx_result solve(zlmlp* lp, int crash, int pricing = 0) {
        dspx_settings set;
        set.crash = crash;
        set.pricing = pricing;
        dspx_result res{};
        EXPECT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        return res;
    }
};

constexpr double kInf = 1e20;

// Two equality rows of ones: each takes its cheapest column, whose cost the
// row's other columns are shifted by, and the start is already optimal;
// the slack basis needs pivots to get there.
TEST_F(DualStart, CrashGivesEqualityRowsOfOnesTheirCheapestColumn) {
    const std::vector<double> a = {1, 1, 0, 0, 0, 0, 1, 1};
    zlmlp* lp = make(2, 4, a, "EE", {1, 1}, {}, {-1, -3, -2, -5}, {0, 0, 0, 0}, {kInf, kInf, kInf, kInf});
    const dspx_result crashed = solve(lp, 1);
    EXPECT_EQ(crashed.stat, kDspxOptimal);
    EXPECT_NEAR(crashed.objective, -8.0, 1e-12);
    EXPECT_EQ(crashed.iterations, 0);
    zlmlp* plain = make(2, 4, a, "EE", {1, 1}, {}, {-1, -3, -2, -5}, {0, 0, 0, 0}, {kInf, kInf, kInf, kInf});
    const dspx_result slack = solve(plain, 0);
    EXPECT_EQ(slack.stat, kDspxOptimal);
    EXPECT_NEAR(slack.objective, -8.0, 1e-12);
    EXPECT_GT(slack.iterations, 0);
    // With positive costs and the default crash setting no row is assigned:
    // the rows are filled by zero-cost columns or their unit columns.
    zlmlp* positive = make(2, 4, a, "EE", {1, 1}, {}, {1, 3, 2, 5}, {0, 0, 0, 0}, {kInf, kInf, kInf, kInf});
    const dspx_result pos = solve(positive, 1);
    EXPECT_EQ(pos.stat, kDspxOptimal);
    EXPECT_NEAR(pos.objective, 3.0, 1e-12);
}

// The crash and the slack basis lead to the same optimum on models with
// many equality rows; so do the pricing modes from a crash start.
TEST_F(DualStart, CrashAndSlackStartsAgree) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const struct {
        const char* name;
        double optimum;
    } models[] = {{"afiro", -464.7531429}, {"degen2", -1435.178}, {"standmps", 1406.0175}, {"scagr7", -2331389.824}};
    for (const auto& m : models) {
        SCOPED_TRACE(m.name);
        for (int crash = 0; crash <= 1; ++crash) {
            const dspx_result res = solve(load(m.name), crash);
            EXPECT_EQ(res.stat, kDspxOptimal);
            EXPECT_NEAR(res.objective, m.optimum, 1e-6 * std::fabs(m.optimum));
        }
        for (int pricing : {1, 5, 6}) {
            const dspx_result res = solve(load(m.name), 1, pricing);
            EXPECT_EQ(res.stat, kDspxOptimal) << pricing;
            EXPECT_NEAR(res.objective, m.optimum, 1e-6 * std::fabs(m.optimum)) << pricing;
        }
    }
}

TEST_F(DualStart, PricingModeOutsideTheRangeIsRefused) {
    zlmlp* lp = make(1, 2, {1, 1}, "L", {1}, {}, {-1, -1}, {0, 0}, {kInf, kInf});
    for (int mode : {-1, 7}) {
        dspx_settings set;
        set.pricing = mode;
        dspx_result res{};
        EXPECT_EQ(dspx_optimize(env_, lp, &set, &res), ZLMERR_PRIIND) << mode;
    }
}

// Mode 6 starts with the largest infeasibility and says when it moves to
// steepest edge.
TEST_F(DualStart, LargestInfeasibilitySwitchesToSteepestEdge) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    std::string out;
    auto collect = [](void* h, const char* t) { *static_cast<std::string*>(h) += t; };
    ZLMCHANNELptr results = nullptr;
    ASSERT_EQ(ZLMgetchannels(api(), &results, nullptr, nullptr, nullptr), 0);
    ZLMdisconnectchannel(api(), results);
    ASSERT_EQ(ZLMaddfuncdest(api(), results, &out, collect), 0);
    dspx_settings set;
    set.pricing = 6;
    set.display = 1;
    dspx_result res{};
    ASSERT_EQ(dspx_optimize(env_, load("scfxm1"), &set, &res), 0);
    ZLMdelfuncdest(api(), results, &out, collect);
    EXPECT_EQ(res.stat, kDspxOptimal);
    EXPECT_GT(res.iterations, 100);
    EXPECT_NE(out.find("Switched to steepest-edge.\n"), std::string::npos) << out;
}

// A thousand independent covering rows x_i + z_i >= b_i with short
// columns: at the top effort level one batch pass makes every pivot, of
// which only every eighth counts as an iteration; at the default level the
// run pivots one row per iteration. Both reach the optimum sum b_i.
TEST_F(DualStart, BatchPassPivotsIndependentRowsInOnePass) {
    const int m = 1000, n = 2 * m;
    std::vector<double> a(static_cast<std::size_t>(m) * n, 0.0), rhs(m), c(n), lb(n, 0.0), ub(n, kInf);
    double optimum = 0.0;
    for (int i = 0; i < m; ++i) {
        a[static_cast<std::size_t>(i) * n + i] = 1.0;
        a[static_cast<std::size_t>(i) * n + m + i] = 1.0;
        rhs[i] = 1.0 + i % 7;
        optimum += rhs[i];
        c[i] = 1.0;
        c[m + i] = 2.0;
    }
    const std::string sense(m, 'G');
    dspx_settings set;
    set.perturb = 0;
    for (int effort : {2, 3}) {
        SCOPED_TRACE(effort);
        ASSERT_EQ(ZLMsetintparam(api(), 1054, effort), 0);
        zlmlp* lp = make(m, n, a, sense, rhs, {}, c, lb, ub);
        dspx_result res{};
        ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        EXPECT_EQ(res.stat, kDspxOptimal);
        EXPECT_NEAR(res.objective, optimum, 1e-9 * optimum);
        EXPECT_EQ(res.iterations, effort == 3 ? (m + 7) / 8 : m);
    }
    ASSERT_EQ(ZLMsetintparam(api(), 1054, 2), 0);
}

// The run's tolerances are the feasibility and optimality parameters: a
// row violated by 5e-7 or a reduced cost of -0.05 on the slack basis is
// within a loose tolerance (the start is taken as optimal) and beyond a
// tight one (the run pivots to the true optimum).
TEST_F(DualStart, TolerancesFollowTheParameters) {
    struct Case {
        const char* name;
        int param;
        double loose, tight;
        std::string sense;
        double rhs, cost, ub;
        double at_loose, at_tight;
    } cases[] = {
        {"feasibility", ZLM_PARAM_EPRHS, 1e-6, 1e-9, "G", 5e-7, 1.0, kInf, 0.0, 5e-7},
        {"optimality", ZLM_PARAM_EPOPT, 0.1, 1e-6, "L", 1.0, -0.05, kInf, 0.0, -0.05},
    };
    for (const Case& c : cases) {
        for (const bool tight : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (tight ? " tight" : " loose"));
            ASSERT_EQ(ZLMsetdblparam(api(), c.param, tight ? c.tight : c.loose), 0);
            zlmlp* lp = make(1, 1, {1.0}, c.sense, {c.rhs}, {}, {c.cost}, {0.0}, {c.ub});
            dspx_settings set;
            set.perturb = 0;
            set.crash = 0;
            dspx_result res{};
            ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
            EXPECT_EQ(res.stat, kDspxOptimal);
            EXPECT_NEAR(res.objective, tight ? c.at_tight : c.at_loose, 1e-12);
            EXPECT_EQ(res.iterations, tight ? 1 : 0);
        }
        ASSERT_EQ(ZLMsetdblparam(api(), c.param, 1e-6), 0);
    }
}

// Norms saved with the final basis come back through the basis-and-norms
// query, and a run started from that basis copied with its norms into a
// fresh problem prices with them: its first pricing weights are those
// norms, matched to the head by variable even where the head order differs
// (range rows of boeing1 put their columns before the slack columns).
TEST_F(DualStart, SavedNormsComeBackAndRestartWithThem) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "boeing1"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        dspx_settings set;
        set.pricing = 2;
        set.itlim = 15;
        dspx_result res{};
        ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        const int n = lp->data->ncols, m = lp->data->nrows;
        std::vector<int> cstat(n), rstat(m);
        std::vector<double> norms(m, 0.0);
        ASSERT_EQ(ZLMgetbasednorms(api(), h(lp), cstat.data(), rstat.data(), norms.data()), 0);
        int unit = 0;
        for (double w : norms) {
            EXPECT_GT(w, 0.0);
            unit += w == 1.0;
        }
        EXPECT_LT(unit, m);

        // A run of no iterations from the copied basis keeps the weights it
        // started with, which its own save then reports.
        zlmlp* other = load(name);
        ASSERT_EQ(ZLMcopybasednorms(api(), h(other), cstat.data(), rstat.data(), norms.data()), 0);
        set.itlim = 0;
        ASSERT_EQ(dspx_optimize(env_, other, &set, &res), 0);
        EXPECT_EQ(res.stat, kDspxItLim);
        std::vector<int> cstat2(n), rstat2(m);
        std::vector<double> norms2(m, 0.0);
        ASSERT_EQ(ZLMgetbasednorms(api(), h(other), cstat2.data(), rstat2.data(), norms2.data()), 0);
        EXPECT_EQ(cstat2, cstat);
        EXPECT_EQ(rstat2, rstat);
        for (int k = 0; k < m; ++k) EXPECT_NEAR(norms2[k], norms[k], 1e-12 * norms[k]) << k;

        // Carried on to the optimum from there.
        set.itlim = 10000000;
        ASSERT_EQ(dspx_optimize(env_, other, &set, &res), 0);
        EXPECT_EQ(res.stat, kDspxOptimal);
    }
}

// A re-solve after a bound change from the stored basis the last run left
// (a child node solved after its parent) keeps the factor of that basis
// when asked to: one factorization fewer, the same optimum as a run that
// factorizes afresh and as a solve from scratch. A stored basis naming
// other columns is factorized as before.
TEST_F(DualStart, AStoredBasisOfTheFactoredHeadKeepsTheFactor) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    // The problem solved, its final basis stored back after one basic
    // column's upper bound is cut to the middle of its value and lower
    // bound; kept_head false stores the slack basis instead.
    // Unscaled, so that no change of scaling between the runs drops the
    // factor.
    ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_SCAIND, -1), 0);
    auto branched = [&](const char* name, bool kept_head, dspx_result* cut) {
        zlmlp* lp = load(name);
        EXPECT_EQ(ZLMdualopt(api(), h(lp)), 0);
        EXPECT_EQ(lp->status, ZLM_STAT_OPTIMAL);
        const int n = lp->data->ncols, m = lp->data->nrows;
        std::vector<int> cstat(n), rstat(m);
        EXPECT_EQ(ZLMgetbase(api(), h(lp), cstat.data(), rstat.data()), 0);
        std::vector<double> x(n);
        EXPECT_EQ(ZLMgetx(api(), h(lp), x.data(), 0, n - 1), 0);
        int j = 0;
        while (j < n && !(cstat[j] == 1 && x[j] > lp->data->lb[j] + 1e-3)) ++j;
        EXPECT_LT(j, n);
        const double ub = x[j] - 0.1 * (x[j] - lp->data->lb[j]);
        EXPECT_EQ(ZLMchgbds(api(), h(lp), 1, &j, "U", &ub), 0);
        // As the node bound load leaves it: the solve's basis record stays
        // the stored basis, the solution is no longer taken as it stands,
        // and the factor stays factored for the solve's final head.
        EXPECT_NE(lp->basis, nullptr);
        lp_clear_solution_exists(lp);
        if (!kept_head) {
            std::fill(lp->basis->cstat, lp->basis->cstat + n, kAtLower);
            std::fill(lp->basis->rstat, lp->basis->rstat + m, kBasic);
        }
        if (cut != nullptr) {
            // The cut problem solved from scratch.
            zlmlp* cold = load(name);
            EXPECT_EQ(ZLMchgbds(api(), h(cold), 1, &j, "U", &ub), 0);
            dspx_settings from_scratch;
            from_scratch.advance = 0;
            EXPECT_EQ(dspx_optimize(env_, cold, &from_scratch, cut), 0);
            EXPECT_EQ(cut->stat, kDspxOptimal);
        }
        return lp;
    };
    auto resolve = [&](zlmlp* lp, int keep) {
        dspx_settings set;
        set.reuse_stored_factor = keep;
        dspx_result res{};
        EXPECT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        return res;
    };
    for (const char* name : {"afiro", "scagr7", "standmps", "degen2"}) {
        SCOPED_TRACE(name);
        dspx_result cut{};
        const dspx_result kept = resolve(branched(name, true, &cut), 1);
        const double optimum = cut.objective;
        const dspx_result fresh = resolve(branched(name, true, nullptr), 0);
        EXPECT_EQ(kept.stat, kDspxOptimal);
        EXPECT_EQ(fresh.stat, kDspxOptimal);
        EXPECT_NEAR(kept.objective, optimum, 1e-9 * (1 + std::fabs(optimum)));
        EXPECT_NEAR(fresh.objective, optimum, 1e-9 * (1 + std::fabs(optimum)));
        EXPECT_LT(kept.factorizations, fresh.factorizations);

        const dspx_result other = resolve(branched(name, false, nullptr), 1);
        const dspx_result other_fresh = resolve(branched(name, false, nullptr), 0);
        EXPECT_EQ(other.factorizations, other_fresh.factorizations);
        EXPECT_EQ(other.iterations, other_fresh.iterations);
        EXPECT_NEAR(other.objective, optimum, 1e-9 * (1 + std::fabs(optimum)));
    }
}

// A row whose scale factor is large: the scaled run finds the slack basis
// feasible within its tolerance while the row is violated by far more in
// the problem's own units, so the run solves the unscaled problem once more
// from its final basis and reaches the true optimum.
TEST_F(DualStart, UnscaledViolationGetsASecondPass) {
    auto model = [&] {
        return make(2, 2, {1000.0, 1000.0, 1.0, 0.0}, "GL", {5e-4, 10.0}, {}, {1.0, 1.0}, {0.0, 0.0}, {kInf, kInf});
    };
    for (int retry : {0, 1}) {
        SCOPED_TRACE(retry);
        zlmlp* lp = model();
        scale_problem(env_, lp, kScaleEquilibrate);
        ASSERT_TRUE(lp_is_scaled(lp));
        dspx_settings set;
        set.unscaled_retry = retry;
        dspx_result res{};
        ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        EXPECT_EQ(res.stat, kDspxOptimal);
        // Without the second pass the scaled start is taken as optimal.
        EXPECT_NEAR(res.objective, retry ? 5e-7 : 0.0, 1e-12);
        EXPECT_EQ(lp_is_scaled(lp) != 0, retry == 0);
    }
    // The same through the LP entry, which scales the problem itself.
    ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_PREIND, 0), 0);
    zlmlp* lp = model();
    ASSERT_EQ(ZLMlpopt(api(), h(lp)), 0);
    ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_PREIND, 1), 0);
    EXPECT_EQ(ZLMgetstat(api(), h(lp)), ZLM_STAT_OPTIMAL);
    double obj = 0.0, slack[2] = {1.0, 1.0};
    ASSERT_EQ(ZLMgetobjval(api(), h(lp), &obj), 0);
    EXPECT_NEAR(obj, 5e-7, 1e-12);
    ASSERT_EQ(ZLMgetslack(api(), h(lp), slack, 0, 1), 0);
    EXPECT_LE(slack[0], 1e-9);
}

void append_text(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

// Identical sources of a transportation problem: with the symmetry
// parameter on, a run without a basis first solves the aggregated problem
// (its log line says so) and ends at the optimum of the plain run; the
// parameter is left as it was.
TEST_F(DualStart, SymmetryAggregationGivesTheStart) {
    const int s = 3, d = 4, m = s + d, n = s * d;
    std::vector<double> a(static_cast<std::size_t>(m) * n, 0.0), rhs, c, lb(n, 0.0), ub(n, kInf);
    std::string sense;
    for (int i = 0; i < s; ++i) {
        rhs.push_back(30.0 * d / s + 5.0);
        sense += 'L';
    }
    for (int k = 0; k < d; ++k) {
        rhs.push_back(10.0 * (k + 1));
        sense += 'G';
    }
    for (int i = 0; i < s; ++i)
        for (int k = 0; k < d; ++k) {
            const int j = i * d + k;
            a[static_cast<std::size_t>(i) * n + j] = 1.0;
            a[static_cast<std::size_t>(s + k) * n + j] = 1.0;
            c.push_back(1.0 + k);
        }
    std::string log;
    ZLMCHANNELptr results = nullptr;
    ASSERT_EQ(ZLMgetchannels(api(), &results, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMaddfuncdest(api(), results, &log, append_text), 0);
    ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_SIMDISPLAY, 1), 0);
    ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_SYMMETRY, 2), 0);
    double optimum[2] = {0.0, 0.0};
    for (int symmetry : {0, 1}) {
        SCOPED_TRACE(symmetry);
        log.clear();
        zlmlp* lp = make(m, n, a, sense, rhs, {}, c, lb, ub);
        dspx_settings set;
        set.symmetry = symmetry;
        dspx_result res{};
        ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        EXPECT_EQ(res.stat, kDspxOptimal);
        optimum[symmetry] = res.objective;
        EXPECT_EQ(log.find("Symmetry aggregator did") != std::string::npos, symmetry == 1);
    }
    EXPECT_NEAR(optimum[1], optimum[0], 1e-9 * std::fabs(optimum[0]));
    int symmetry = 0;
    ASSERT_EQ(ZLMgetintparam(api(), ZLM_PARAM_SYMMETRY, &symmetry), 0);
    EXPECT_EQ(symmetry, 2);
    ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_SYMMETRY, -1), 0);
    ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_SIMDISPLAY, 0), 0);
    ASSERT_EQ(ZLMdelfuncdest(api(), results, &log, append_text), 0);
}

}  // namespace
}  // namespace zelmo::test
