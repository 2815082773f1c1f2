// Lift-and-project cuts: the cut-generating LP's rows and bounds, the
// state that ends the family for the rest of the root, the root pass
// rule, and whole searches on small random MIPs where every cut must hold
// at every enumerated point better than the incumbent of its time and the
// search must end at the enumerated optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/cuts/random_int_mip.hpp"
#include "env/env.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/separators.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

TEST(LiftProjectCglp, RowSidesAtTheFractionalPart) {
    struct row_case {
        char sense;
        double f, b, slack, rhs, range;
    };
    const row_case cases[] = {
        {'L', 0.5, 3.0, 2.0, -0.5, 2.0},  // activity between -0.5 and 1.5
        {'L', 0.5, 3.0, 0.0, 1.5, 0.0},   // a tight row is an equation
        {'L', 0.25, 0.0, 1.0, -1.0, 1.0},  // b' = 0: the constant -|s| only
        {'G', 0.5, 3.0, 2.0, 1.5, 2.0},   // f b' to f b' + s
        {'E', 0.4, 5.0, 0.0, 2.0, 0.0},
        {'L', 0.5, 4.0, 5e-7, 2.0, 0.0},  // slack within the tolerance
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(std::string(1, c.sense) + " b " + std::to_string(c.b) + " s " + std::to_string(c.slack));
        double rhs = 0, range = 0;
        cut_lap_row_side(c.sense, c.f, c.b, c.slack, 1e-6, &rhs, &range);
        EXPECT_DOUBLE_EQ(rhs, c.rhs);
        EXPECT_DOUBLE_EQ(range, c.range);
    }
}

TEST(LiftProjectCglp, ColumnBoundsAndTheirSides) {
    struct col_case {
        char kind;
        double f, x, l, u, lo, hi;
        int lo_side, hi_side;
    };
    const col_case cases[] = {
        // both bounds: max(f l, f u - (u - x)) and min(f u, f l + (x - l))
        {'B', 0.5, 1.0, 0.0, 4.0, 0.0, 1.0, 0, 0},
        {'B', 0.5, 3.5, 0.0, 4.0, 1.5, 2.0, 2, 2},
        {'B', 0.25, 2.0, 0.0, 3.0, 0.0, 0.75, 0, 2},
        {'L', 0.5, 3.0, 1.0, 1e20, 0.5, 2.5, 0, 0},
        {'U', 0.5, 3.0, -1e20, 5.0, 0.5, 2.5, 2, 2},
        {'F', 0.5, 3.0, -1e20, 1e20, -1e20, 1e20, 1, 1},
    };
    for (const col_case& c : cases) {
        SCOPED_TRACE(std::string(1, c.kind) + " x " + std::to_string(c.x));
        double lo = 0, hi = 0;
        int ls = -1, hs = -1;
        cut_lap_col_bounds(c.f, c.x, c.l, c.u, c.kind, 1e-6, &lo, &hi, &ls, &hs);
        EXPECT_DOUBLE_EQ(lo, c.lo);
        EXPECT_DOUBLE_EQ(hi, c.hi);
        EXPECT_EQ(ls, c.lo_side);
        EXPECT_EQ(hs, c.hi_side);
        EXPECT_LE(lo, hi);
    }
}

// A linearization on the candidate column alone is a bound: it replaces
// the candidate's CGLP when it already settles one side of the split
// (x_j <= 2 at xbar 2.5 lowers the upper bound to 2), rounded with the
// integrality tolerance, and is ignored otherwise.
TEST(LiftProjectCglp, SingletonLinearizationsOnTheCandidate) {
    struct Case {
        double a;
        char sense;
        double b, xbar;
        char kind;
        double bound;
    } const cases[] = {
        {1, 'L', 2, 2.5, 'U', 2},           {1, 'L', 2.9, 2.5, 'U', 2},       {1, 'L', 3.5, 2.5, 0, 0},
        {-1, 'L', -3, 2.5, 'L', 3},         {-2, 'L', -5, 2.5, 'L', 3},       {-1, 'L', -1.5, 2.5, 0, 0},
        {2, 'G', 5, 2.5, 'L', 3},           {-1, 'G', -2, 2.5, 'U', 2},       {1, 'L', 1.999999, 2.5, 'U', 2},
        {1, 'L', 1.99, 2.5, 'U', 1},        {0, 'L', 1, 2.5, 0, 0},           {1, 'E', 2, 2.5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.sense << " " << c.b);
        double bound = -1;
        EXPECT_EQ(cut_lap_cone_singleton(c.a, c.sense, c.b, c.xbar, 1e-5, 1e-6, &bound), c.kind);
        if (c.kind != 0) {
            EXPECT_EQ(bound, c.bound);
        }
    }
}

// A combination that took linearizations reaches the generator only when
// it reads as an equation for the candidate x0 whose value, with every
// other column at the side the CGLP's basis names, is fractional by more
// than 1e-4 and uses no bound of magnitude 1e7 or more. Columns: x0
// integer [0, 5], x1 [0, 1], x2 integer [-2, 3], x3 [-1e7, 1e7], x4
// [-9.999e6, 9.999e6]; sides 0 lower, 2 upper, 1 basic.
TEST(LiftProjectCglp, ConeCombinationsMustLeaveTheCandidateFractional) {
    int status = -1;
    ZLMENVptr handle = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    zlmenv* env = reinterpret_cast<zlmenv*>(handle);
    detclock* ticks = clk_dummy_counter();
    const char type[] = {'I', 'C', 'I', 'C', 'C'};
    const double lb[] = {0, 0, -2, -1e7, -9.999e6}, ub[] = {5, 1, 3, 1e7, 9.999e6}, x[] = {2.5, 0.5, 0, 0, 0};
    cutgen_workspace* ws = nullptr;
    ASSERT_EQ(cutgen_ws_create_columns(env, &ws, 5, type, lb, ub, x, nullptr), 0);
    cutgen_row* row = nullptr;
    ASSERT_EQ(cutgen_row_create(env, &row, ws), 0);
    struct Case {
        const char* what;
        double a[5];
        double rhs;
        int side[5];
        int pass;
    } const cases[] = {
        {"x1 at its lower bound: x0 = 1.75", {1, -0.25, 0, 0, 0}, 1.75, {1, 0, 0, 0, 0}, 1},
        {"x1 at its upper bound: x0 = 2", {1, -0.25, 0, 0, 0}, 1.75, {1, 2, 0, 0, 0}, 0},
        {"x2 at its upper bound: x0 = -0.7", {1, 0, 1, 0, 0}, 2.3, {1, 0, 2, 0, 0}, 1},
        {"candidate coefficient 1 + 1e-9", {1 + 1e-9, 0, 0, 0, 0}, 2.5, {1, 0, 0, 0, 0}, 0},
        {"candidate coefficient 1 + 5e-11", {1 + 5e-11, 0, 0, 0, 0}, 2.5, {1, 0, 0, 0, 0}, 1},
        {"candidate absent", {0, 1, 0, 0, 0}, 2.5, {1, 0, 0, 0, 0}, 0},
        {"basic column with coefficient 1e-9", {1, 1e-9, 0, 0, 0}, 2.5, {1, 1, 0, 0, 0}, 0},
        {"basic column with coefficient 0", {1, 0, 0, 0, 0}, 2.5, {1, 1, 1, 1, 1}, 1},
        {"lower bound -1e7", {1, 0, 0, 1, 0}, 0.5, {1, 0, 0, 0, 0}, 0},
        {"upper bound 1e7", {1, 0, 0, 1, 0}, 0.5, {1, 0, 0, 2, 0}, 0},
        {"bounds of magnitude 9.999e6", {1, 0, 0, 0, 1}, 0.5, {1, 0, 0, 0, 2}, 1},
        {"fractional part 5e-5", {1, 0, 0, 0, 0}, 2.00005, {1, 0, 0, 0, 0}, 0},
        {"fractional part 2e-4", {1, 0, 0, 0, 0}, 2.0002, {1, 0, 0, 0, 0}, 1},
        {"fractional part 1 - 5e-5", {1, 0, 0, 0, 0}, 2.99995, {1, 0, 0, 0, 0}, 0},
        {"fractional part 1 - 2e-4", {1, 0, 0, 0, 0}, 2.9998, {1, 0, 0, 0, 0}, 1},
        {"integral value", {1, 0, 0, 0, 0}, 3.0, {1, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cutgen_row_clear(row, ticks);
        for (int k = 0; k < 5; ++k) cutgen_row_add_coef(row, k, ticks, c.a[k]);
        cutgen_row_set_rhs(row, c.rhs);
        EXPECT_EQ(cut_lap_cone_integral(row, 0, ws, c.side, ticks), c.pass);
    }
    cutgen_row_free(env, &row);
    cutgen_ws_free(env, &ws);
    ZLMcloseZELMO(&handle);
}

// The CGLP row of a cone linearization a x <= b' from either disjunctive
// point, over random rows, LP points and violations (tilted or not): on
// the plane y_j = f ceil(xbar_j) it is exactly the linearization in its
// own disjunct (a y <= f b' up, a y >= f b' - s down, s the slack at the
// LP point, taken as 0 within t), so the CGLP's verdict is that of the
// exact rows; and y = f xbar, the LP point in both disjuncts, satisfies
// it, so a violated linearization never empties the CGLP.
TEST(LiftProjectCglp, ConeRowsAreExactOnTheSplitPlaneAndKeepTheLpPoint) {
    std::mt19937 rng(158);
    std::uniform_real_distribution<double> coef(-3.0, 3.0), frac(0.001, 0.999), val(-4.0, 4.0);
    const double t = 1e-6;
    int tilted_rows = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const int up = trial % 2;
        const double f = frac(rng);
        double a[3], xbar[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = coef(rng);
            xbar[k] = val(rng);
        }
        xbar[0] = std::floor(xbar[0]) + f;  // the candidate, column 0
        double ax = 0.0;
        for (int k = 0; k < 3; ++k) ax += a[k] * xbar[k];
        // Slack at the LP point: satisfied, tight, within t, or violated.
        const double choices[] = {2.0, 0.3, 0.0, 0.5 * t, -0.5 * t, -0.2, -5.0, -90.0};
        const double slack = choices[trial / 2 % 8] * (0.5 + frac(rng));
        const double bred = ax + slack, v = -slack;
        double cj = 0.0, rhs = 0.0;
        char sense = 0;
        int tilted = -1;
        cut_lap_cone_row(up, f, xbar[0], v, slack, bred, t, 1, &cj, &rhs, &sense, &tilted);
        SCOPED_TRACE(testing::Message() << "up " << up << " f " << f << " slack " << slack);
        ASSERT_EQ(sense, up != 0 ? 'L' : 'G');
        ASSERT_EQ(tilted, v > t ? 1 : 0);
        tilted_rows += tilted;
        const auto excess = [&](const double* y) {  // > 0: the row is violated
            double lhs = cj * y[0];
            for (int k = 0; k < 3; ++k) lhs += a[k] * y[k];
            return up != 0 ? lhs - rhs : rhs - lhs;
        };
        double y[3];
        for (int k = 0; k < 3; ++k) y[k] = f * xbar[k];
        EXPECT_LE(excess(y), 1e-9 * (1.0 + std::fabs(rhs)));
        // The exact row of the disjunct, with the slack rule of the
        // problem's own CGLP rows.
        const double s_exact = slack > t ? slack : slack < -t ? slack : 0.0;
        for (int sample = 0; sample < 5; ++sample) {
            y[0] = f * std::ceil(xbar[0]);
            y[1] = val(rng);
            y[2] = val(rng);
            const double ay = a[0] * y[0] + a[1] * y[1] + a[2] * y[2];
            const double exact = up != 0 ? ay - f * bred : (f * bred - s_exact) - ay;
            EXPECT_NEAR(excess(y), exact, 1e-9 * (1.0 + std::fabs(rhs) + std::fabs(ay)));
        }
    }
    EXPECT_GT(tilted_rows, 1000);
}

TEST(LiftProjectState, PassLimitAndSuccessRatio) {
    int status = 0;
    ZLMENVptr handle = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    zlmenv* env = reinterpret_cast<zlmenv*>(handle);
    struct call {
        std::int64_t tried;
        int added;
    };
    struct state_case {
        const char* name;
        int setting;
        std::int64_t pass_limit;
        std::vector<call> calls;
        std::vector<int> disabled_after;
    };
    const state_case cases[] = {
        // The pass limit ends the family even after a productive call.
        {"pass limit", 1, 2, {{10, 5}, {10, 5}}, {0, 1}},
        // Fewer than one cut per ten tried candidates (rounded) ends it.
        {"ratio", 0, 10, {{20, 2}, {25, 2}}, {0, 1}},
        {"ratio rounds", 0, 10, {{14, 1}, {15, 1}}, {0, 1}},
        // A call that tried nothing keeps it.
        {"nothing tried", 0, 10, {{0, 0}, {0, 0}}, {0, 0}},
        // Aggressive settings end only by the pass limit.
        {"aggressive", 2, 3, {{50, 0}, {50, 0}, {50, 0}}, {0, 0, 1}},
    };
    for (const state_case& c : cases) {
        SCOPED_TRACE(c.name);
        cut_lap_state* lap = nullptr;
        ASSERT_EQ(cut_lap_state_create(env, &lap, c.pass_limit), 0);
        for (std::size_t k = 0; k < c.calls.size(); ++k) {
            cut_lap_state_count_call(env, lap, c.setting, c.calls[k].tried, c.calls[k].added);
            EXPECT_EQ(cut_lap_state_disabled(lap), c.disabled_after[k]) << "after call " << k;
        }
        cut_lap_state_free(env, &lap);
        EXPECT_EQ(lap, nullptr);
    }
    cut_lap_state* none = nullptr;
    cut_lap_state_free(env, &none);  // NULL is ignored
    ZLMcloseZELMO(&handle);
}

// A problem with quadratic constraints takes the cone route, which
// separates nothing yet and must leave the state as it was; the linear
// route counts even a call its gate ends (here: no pool set), so a pass
// limit of one disables the state there.
TEST(LiftProjectState, QuadraticConstraintsTakeTheConeRoute) {
    struct route_case {
        const char* name;
        int probtype;
        int disabled_after;
    };
    const route_case cases[] = {
        {"linear", kProbMilp, 1},
        {"quadratic constraints", kProbMiqcp, 0},
        {"continuous quadratic constraints", kProbQcp, 0},
    };
    for (const route_case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        ZLMENVptr handle = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMLPptr lp = ZLMcreateprob(handle, &status, "route");
        const double obj[2] = {-1, -1}, lb[2] = {0, 0}, ub[2] = {3, 3}, rhs = 2.5;
        const int beg = 0, ind[2] = {0, 1};
        const double val[2] = {1, 1};
        const char sense = 'L';
        ASSERT_EQ(ZLMnewcols(handle, lp, 2, obj, lb, ub, "II", nullptr), 0);
        ASSERT_EQ(ZLMaddrows(handle, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
        zlmenv* env = reinterpret_cast<zlmenv*>(handle);
        zlmlp* raw = reinterpret_cast<zlmlp*>(lp);
        const int kept = raw->probtype;
        raw->probtype = c.probtype;
        cut_lap_state* lap = nullptr;
        ASSERT_EQ(cut_lap_state_create(env, &lap, 1), 0);
        int cuts = -1;
        std::int64_t nonzeros = -1;
        EXPECT_EQ(sep_liftproject(env, raw, raw, nullptr, nullptr, 10, 1000, nullptr, 0, &cuts, &nonzeros, lap, nullptr,
                                  0),
                  0);
        EXPECT_EQ(cuts, 0);
        EXPECT_EQ(nonzeros, 0);
        EXPECT_EQ(cut_lap_state_disabled(lap), c.disabled_after);
        cut_lap_state_free(env, &lap);
        raw->probtype = kept;
        ZLMfreeprob(handle, &lp);
        ZLMcloseZELMO(&handle);
    }
}

TEST(LiftProjectState, RootPassesBySettingAndShape) {
    struct pass_case {
        const char* name;
        int setting, hidden;
        std::int64_t fracpass;
        lap_shape shape;
        std::int64_t passes;
    };
    // columns, integers, binaries, rows, equality rows
    const lap_shape binary_few{true, false, false, 50, 50, 50, 20, 2};
    const lap_shape binary_wide{false, false, false, 500, 500, 500, 20, 2};
    const lap_shape mixed_wide{false, true, false, 500, 100, 100, 20, 2};
    const lap_shape general_eq{true, true, false, 50, 50, 0, 20, 5};      // no binaries, an equation
    const lap_shape general_alleq{true, true, false, 50, 50, 10, 20, 20};  // fewer binaries, only equations
    const lap_shape quadratic{true, false, true, 50, 50, 50, 20, 2};
    const pass_case cases[] = {
        {"off", -1, 0, 0, binary_few, 0},
        {"moderate", 1, 0, 0, binary_few, 2},
        {"aggressive", 2, 0, 0, binary_few, 10},
        {"very aggressive", 3, 0, 0, general_eq, 9223372036800000000LL},
        {"automatic, few columns", 0, 0, 0, binary_few, 2},
        {"automatic, wide all-binary", 0, 0, 0, binary_wide, 0},
        {"automatic, wide mixed", 0, 0, 0, mixed_wide, 2},
        {"automatic, negative pass word", 0, 0, -10, binary_few, 10},
        {"automatic, hidden 2", 0, 2, 0, binary_few, 10},
        {"automatic, hidden 2 wide", 0, 2, 0, binary_wide, 2},
        {"gate: no binaries, an equation", 0, 0, 0, general_eq, 0},
        {"gate: only equations", 1, 0, 0, general_alleq, 0},
        {"gate spares aggressive", 2, 0, 0, general_eq, 10},
        {"quadratic constraints", 2, 0, 0, quadratic, 0},
    };
    for (const pass_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bc_root_lap_passes(c.setting, c.hidden, c.fracpass, &c.shape), c.passes);
    }
}

struct lap_setting {
    const char* name;
    int landp;
    int fraccuts;
};

// Whole searches: lift-and-project on its own candidates (setting 3) and
// on the candidates Gomory hands over (setting 2), at Gomory settings that
// let tableau rows use earlier cut rows.
TEST(LiftProjectSearch, RandomMipsReachEnumeratedOptimum) {
    const lap_setting settings[] = {{"landp 3", 3, -1}, {"landp 2 gomory 2", 2, 2}, {"landp 3 gomory 1", 3, 1}};
    std::int64_t lap_cuts = 0, checked = 0;
    for (const lap_setting& s : settings) {
        std::mt19937 rng(4242);
        for (int trial = 0; trial < 60; ++trial) {
            SCOPED_TRACE(std::string(s.name) + " trial " + std::to_string(trial));
            const random_mip p = make_mip(rng);
            const auto pts = p.points();
            std::vector<double> best, all, values;
            for (const auto& x : pts) {
                if (best.empty() || p.value(x) < p.value(best)) best = x;
                all.insert(all.end(), x.begin(), x.end());
                values.push_back(p.value(x));
            }
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ASSERT_EQ(status, 0);
            ZLMLPptr lp = ZLMcreateprob(env, &status, "lap");
            p.build(env, lp);
            ZLMsetintparam(env, ZLM_PARAM_LANDPCUTS, s.landp);
            ZLMsetintparam(env, ZLM_PARAM_FRACCUTS, s.fraccuts);
            ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
            cut_validity_probe probe{all.data(), p.n, 1e-6, nullptr, nullptr, 0, 0, static_cast<int>(pts.size()),
                                     values.data()};
            cpool_set_validity_probe(&probe);
            const int rc = ZLMmipopt(env, lp);
            cpool_set_validity_probe(nullptr);
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(probe.violations, 0) << probe.checked << " cuts checked";
            checked += probe.checked;
            const int stat = ZLMgetstat(env, lp);
            if (best.empty()) {
                EXPECT_EQ(stat, ZLMMIP_INFEASIBLE);
            } else {
                EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
                double obj = 0;
                ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
                EXPECT_NEAR(obj, p.value(best), 1e-6);
                std::vector<double> x(static_cast<std::size_t>(p.n));
                ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, p.n - 1), 0);
                for (double& v : x) {
                    EXPECT_NEAR(v, std::round(v), 1e-6);
                    v = std::round(v);
                }
                EXPECT_TRUE(p.feasible(x));
            }
            int n = 0;
            ASSERT_EQ(ZLMgetnumcuts(env, lp, ZLM_CUT_LANDP, &n), 0);
            lap_cuts += n;
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
    // The family must actually have worked on these models.
    EXPECT_GT(lap_cuts, 0);
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace zelmo::miptest

namespace zelmo::miptest {
namespace {

// Small models with indicator constraints z_i = 1 -> a_i x <= b_i (or
// z_i = 0 for the complemented ones) over general integers: with Gomory
// cuts at their most aggressive setting, which runs the extended pass on
// the indicators' activity columns, the search ends at the optimum found
// by enumerating x and z.
TEST(ExtendedGomory, IndicatorModelsReachEnumeratedOptimum) {
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> coef(-3, 5), cost(-6, 4), rhs(1, 8);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const int n = 3, k = 3;
        // Bounds far away, so the indicators' activity columns stay free
        // and the extended pass has candidates; the knapsack row holds x.
        const double u = 1e7;
        std::vector<double> cx(n), cz(k), a(k * n), b(k);
        std::vector<int> comp(k);
        for (double& v : cx) v = cost(rng);
        for (double& v : cz) v = cost(rng) - 4;  // the switches pay to be on
        for (double& v : a) v = coef(rng);
        for (double& v : b) v = rhs(rng);
        for (int& v : comp) v = rng() % 3 == 0 ? 1 : 0;
        // One knapsack row keeps x from its upper bounds for free.
        const std::vector<double> w = {2, 3, 1};
        const double cap = 9;
        double best = 1e75;
        for (int code = 0; code < 1000 * 8; ++code) {
            const int xs[3] = {code % 10, code / 10 % 10, code / 100 % 10};
            const int zs = code / 1000;
            double s = 0, obj = 0;
            for (int j = 0; j < n; ++j) s += w[j] * xs[j], obj += cx[j] * xs[j];
            if (s > cap) continue;
            bool ok = true;
            for (int i = 0; i < k; ++i) {
                const int z = (zs >> i) & 1;
                obj += cz[i] * z;
                const bool on = comp[i] ? z == 0 : z == 1;
                double act = 0;
                for (int j = 0; j < n; ++j) act += a[i * n + j] * xs[j];
                if (on && act > b[i]) ok = false;
            }
            if (ok) best = std::min(best, obj);
        }
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "ind");
        std::vector<double> obj(cx), lb(n + k, 0.0), ub(n, u);
        obj.insert(obj.end(), cz.begin(), cz.end());
        ub.insert(ub.end(), k, 1.0);
        ASSERT_EQ(ZLMnewcols(env, lp, n + k, obj.data(), lb.data(), ub.data(), "IIIBBB", nullptr), 0);
        const int beg = 0, ind[3] = {0, 1, 2};
        const char sense = 'L';
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, 3, &cap, &sense, &beg, ind, w.data(), nullptr, nullptr), 0);
        for (int i = 0; i < k; ++i)
            ASSERT_EQ(ZLMaddindconstr(env, lp, n + i, comp[i], n, b[i], 'L', ind, &a[i * n], nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_FRACCUTS, 2);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double value = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &value), 0);
        EXPECT_NEAR(value, best, 1e-6);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo::miptest
