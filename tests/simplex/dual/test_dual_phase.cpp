// The two phases of the dual simplex on the run record: the phase choice
// from a start basis, the artificial-bound problem of phase 1 (columns at
// their directions, zero right-hand side, basic targets at 0 towards real
// bounds), the tolerance each phase prices with, and the hand-over to
// phase 2 on real models that start dual infeasible.
#include <cmath>
#include <cstdlib>
#include <string>

#include "simplex/dual/dual.hpp"
#include "simplex/spx_fixture.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = 1e20;

class DualPhase : public SpxTest {
protected:
    // Largest |row activity - rhs| of the run's values over every column.
    static double residual(const dspx_run* run) {
        std::vector<double> act(run->m, 0.0);
        for (std::int32_t j = 0; j < run->n; ++j) {
            spx_svec v;
            spx_get_column(run->lp, j, &v);
            for (std::int32_t k = 0; k < v.count; ++k) act[v.ind[k]] += v.val[k] * run->x[j];
        }
        double worst = 0.0;
        for (std::int32_t i = 0; i < run->m; ++i) worst = std::fmax(worst, std::fabs(act[i] - run->rhs[i]));
        return worst;
    }
};

// Columns of every bound kind, all but the boxed one with a reduced cost
// of the wrong sign on the slack basis: phase 1 puts each at its direction
// in its artificial box, leaves the boxed one at 0, zeroes the right-hand
// side and gives the basic slacks targets at 0 on their bounded side only.
// Once the costs are dual feasible the same choice builds phase 2 on the
// true bounds with the boxed column flipped to the bound its cost wants.
TEST_F(DualPhase, PhaseChoiceBuildsEachPhase) {
    // Columns: lower-only, upper-only, free, boxed; two L rows.
    zlmlp* lp = make(2, 4, {1, 1, 1, 1, 2, -1, 1, 3}, "LL", {10, -20}, {}, {-1, 2, -3, -4}, {0, -kInf, -kInf, 0},
                     {kInf, 5, kInf, 2});
    dspx_run run;
    start_dual(lp, &run);
    ASSERT_EQ(dspx_set_phase(&run, 1, run.set.opt_tol), 0);
    EXPECT_EQ(run.phase, 1);
    const double direction[] = {1.0, -1.0, 1.0, 0.0};
    const double lo[] = {0.0, -1.0, -1.0, 0.0}, up[] = {1.0, 0.0, 1.0, 0.0};
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(run.pos[j], -1);
        EXPECT_EQ(run.x[j], direction[j]);
        EXPECT_EQ(run.lower[j], lo[j]);
        EXPECT_EQ(run.upper[j], up[j]);
    }
    for (int i = 0; i < 2; ++i) EXPECT_EQ(run.rhs[i], 0.0);
    EXPECT_LT(residual(&run), 1e-12);
    const std::int32_t* head = lp->solution->head;
    // The basic slacks of the two L rows: target 0 from below only.
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(run.lower[head[p]], 0.0);
        EXPECT_EQ(run.upper[head[p]], kInf);
    }
    // The phase-1 tolerance, not the feasibility tolerance, decides which
    // basic value the pricing offers.
    const std::int32_t r = dspx_choose_row(&run);
    ASSERT_GE(r, 0);
    run.x[head[0]] = -5e-7;
    run.x[head[1]] = 0.0;
    const std::int32_t both[] = {0, 1};
    dspx_pricing_tell_positions(&run, 2, both);
    EXPECT_EQ(dspx_choose_row(&run), 0);

    // Costs made dual feasible on the slack basis (the boxed column's
    // negative cost is settled by a flip): phase 2 on the true data.
    for (std::int32_t j : {0, 1, 2}) run.d[j] = 0.0;
    ASSERT_EQ(dspx_set_phase(&run, 1, run.set.opt_tol), 0);
    EXPECT_EQ(run.phase, 2);
    EXPECT_EQ(lp->solution->vstat[3], kAtUpper);
    EXPECT_EQ(run.x[3], 2.0);
    EXPECT_EQ(run.x[0], 0.0);
    EXPECT_EQ(run.x[1], 5.0);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(run.rhs[i], lp->data->rhs[i]);
    EXPECT_LT(residual(&run), 1e-12);
    // Within the feasibility tolerance phase 2 offers nothing.
    run.x[head[0]] = -5e-7;
    run.x[head[1]] = 0.0;
    dspx_pricing_tell_positions(&run, 2, both);
    EXPECT_EQ(dspx_choose_row(&run), -1);
    dspx_run_free(&run);
}

// Models whose slack start is far from dual feasible (free columns, upper
// bounds only, maximization) go through phase 1, hand over to phase 2 and
// end at their known optimum with every row and bound kept; without
// perturbation the same holds.
TEST_F(DualPhase, NetlibModelsThroughPhaseOne) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const struct {
        const char* name;
        double optimum;
    } models[] = {{"sc205", -52.20206121}, {"share1b", -76589.31858}, {"scfxm1", 18416.75903}, {"israel", -896644.8219}};
    for (const auto& m : models) {
        for (int perturb = 0; perturb <= 1; ++perturb) {
            SCOPED_TRACE(std::string(m.name) + (perturb ? " perturbed" : ""));
            zlmlp* lp = load(m.name);
            dspx_settings set;
            set.advance = 0;
            set.crash = 0;
            set.perturb = perturb;
            dspx_result res{};
            ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
            EXPECT_EQ(res.stat, kDspxOptimal);
            EXPECT_NEAR(res.objective, m.optimum, 1e-6 * (1 + std::fabs(m.optimum)));
            EXPECT_EQ(res.primal_feasible, 1);
            EXPECT_EQ(res.dual_feasible, 1);
            std::vector<double> x(lp->data->ncols), slack(lp->data->nrows);
            ASSERT_EQ(dspx_get_solution(lp, x.data(), slack.data(), nullptr, nullptr), 0);
            const lp_data* d = lp->data;
            for (std::int32_t j = 0; j < d->ncols; ++j) {
                EXPECT_GE(x[j], d->lb[j] - 1e-6 * (1 + std::fabs(d->lb[j]))) << j;
                EXPECT_LE(x[j], d->ub[j] + 1e-6 * (1 + std::fabs(d->ub[j]))) << j;
            }
            for (std::int32_t i = 0; i < d->nrows; ++i) {
                const double tol = 1e-6 * (1 + std::fabs(d->rhs[i]));
                if (d->sense[i] == 'L') { EXPECT_GE(slack[i], -tol) << i; }
                if (d->sense[i] == 'G') { EXPECT_LE(slack[i], tol) << i; }
                if (d->sense[i] == 'E') { EXPECT_NEAR(slack[i], 0.0, tol) << i; }
            }
        }
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// The detailed log marks the phase-1 iterations and shows for each the
// sum of dual infeasibilities left: positive at first on a start that is
// not dual feasible, never negative.
TEST_F(DualPhase, PhaseOneLogShowsTheDualInfeasibility) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    zlmlp* lp = load("share1b");
    dspx_settings set;
    set.advance = 0;
    set.crash = 0;
    set.display = 2;
    std::string out;
    auto collect = [](void* h, const char* t) { *static_cast<std::string*>(h) += t; };
    ZLMCHANNELptr results = nullptr;
    ASSERT_EQ(ZLMgetchannels(api(), &results, nullptr, nullptr, nullptr), 0);
    ZLMdisconnectchannel(api(), results);
    ASSERT_EQ(ZLMaddfuncdest(api(), results, &out, collect), 0);
    dspx_result res{};
    ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
    ZLMdelfuncdest(api(), results, &out, collect);
    EXPECT_EQ(res.stat, kDspxOptimal);
    std::vector<double> values;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        if (line.size() > 29 && line.compare(6, 3, "  I") == 0) values.push_back(std::strtod(line.c_str() + 9, nullptr));
        at = end + 1;
    }
    ASSERT_GT(values.size(), 1u) << out.substr(0, 2000);
    EXPECT_GT(values.front(), 1e-6);
    for (double v : values) EXPECT_GE(v, -1e-9);
}

}  // namespace
}  // namespace zelmo::test
