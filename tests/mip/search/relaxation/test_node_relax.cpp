// The node relaxation: bound writers that keep the basis warm, the
// fractionality tests, and the solve wrapper's outcomes, with every setting
// it touches put back.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/branch/branch.hpp"
#include "mip/failing_allocator.hpp"
#include "mip/heur/heur_fixture.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::heurtest {
namespace {

class NodeRelaxBase : public HeurTest {
protected:
    void SetUp() override {
        HeurTest::SetUp();
        chan_add_func_dest(env_, env_->channel[kChanWarning], &warnings_, collect);
    }
    static void collect(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

    // max 5x + 4y + 3z  s.t. 2x + 3y + z <= 5, 4x + y + 2z <= 11,
    // 3x + 4y + 2z <= 8, all in [0, 10]: LP optimum 13 at (2, 0, 1).
    zlmlp* small_lp(int sense = -1) {
        lp_ = make_problem({5, 4, 3}, {0, 0, 0}, {10, 10, 10}, nullptr, {{2, 3, 1}, {4, 1, 2}, {3, 4, 2}}, "LLL",
                           {5, 11, 8});
        EXPECT_EQ(ZLMchgobjsen(api_, lp_, sense), 0);
        return raw();
    }

    std::string warnings_;
};

class NodeRelax : public NodeRelaxBase {};

// Whether every nonbasic status names a bound the column has.
void expect_statuses_match_bounds(const zlmlp* lp) {
    const lp_data* d = lp->data;
    ASSERT_NE(lp->solution, nullptr);
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const std::int32_t s = lp->solution->vstat[j];
        if (s == kAtLower) {
            EXPECT_GT(d->lb[j], -kInfBound) << j;
        }
        if (s == kAtUpper) {
            EXPECT_LT(d->ub[j], kInfBound) << j;
        }
        if (s == kFreeSuper) {
            EXPECT_TRUE(d->lb[j] <= -kInfBound && d->ub[j] >= kInfBound) << j;
        }
    }
}

TEST_F(NodeRelax, ChangingBoundsByKindFollowsTheInfinityRules) {
    struct {
        char kind;
        double value;
        double lb, ub;
        const char* warning;
    } const cases[] = {
        {'L', 1e30, 0, 10, "Warning:  Infinity lower bound ignored.\n"},
        {'B', -1e30, -1e20, 10, "Warning:  -Infinity upper bound ignored.\n"},
        {'U', 1e30, 0, 1e20, ""},
        {'B', 3, 3, 3, ""},
        {'L', -1e25, -1e20, 10, ""},
    };
    for (const auto& c : cases) {
        zlmlp* lp = small_lp();
        warnings_.clear();
        const std::int32_t cols[] = {0, -1, 7};  // invalid columns are skipped
        const char kinds[] = {c.kind, 'L', 'L'};
        const double values[] = {c.value, 1, 1};
        ASSERT_EQ(node_lp_chg_bounds(env_, lp, 3, cols, kinds, values), 0);
        EXPECT_EQ(lp->data->lb[0], c.lb) << c.kind << c.value;
        EXPECT_EQ(lp->data->ub[0], c.ub) << c.kind << c.value;
        EXPECT_EQ(warnings_, c.warning);
        ZLMfreeprob(api_, &lp_);
    }
}

TEST_F(NodeRelax, TighteningNeverLoosens) {
    struct {
        char kind;
        double value;
        double lb, ub;
    } const cases[] = {
        {'L', 2, 3, 8}, {'L', 4, 4, 8}, {'U', 9, 3, 8}, {'U', 5, 3, 5},
        {'B', 6, 6, 6}, {'L', 1e20, 3, 8}, {'U', -1e20, 3, 8}, {'X', 5, 3, 8},
    };
    for (const auto& c : cases) {
        zlmlp* lp = small_lp();
        lp->data->lb[1] = 3;
        lp->data->ub[1] = 8;
        const std::int32_t col = 1;
        ASSERT_EQ(node_lp_tighten_bounds(env_, lp, 1, &col, &c.kind, &c.value), 0);
        EXPECT_EQ(lp->data->lb[1], c.lb) << c.kind << c.value;
        EXPECT_EQ(lp->data->ub[1], c.ub) << c.kind << c.value;
        ZLMfreeprob(api_, &lp_);
    }
}

// A tightening that crosses the other bound only by the rounding of two
// roads to one value (an indicator's implied 2.4 against 6 / 2.5 summed
// term by term) fixes the column there; a real crossing stays crossed so
// that the node is found empty.
TEST_F(NodeRelax, TighteningAcrossTheOtherBoundByRoundingFixesTheColumn) {
    const double below = 2.3999999999999995;
    struct {
        double lb, ub;
        char kind;
        double value;
        double want_lb, want_ub;
    } const cases[] = {
        {-7.2, below, 'L', 2.4, below, below},
        {2.4, 8, 'U', below, 2.4, 2.4},
        // Past the other bound by less than the feasibility tolerance: a
        // bound drawn through a small entry, fixed as well.
        {-7.2, below, 'L', 2.4000001, below, below},
        {2.4, 8, 'U', 2.3999999, 2.4, 2.4},
        // Past it by more: the crossing stays, a proof.
        {-7.2, below, 'L', 2.400002, 2.400002, below},
        {2.4, 8, 'U', 2.399998, 2.4, 2.399998},
        {0, 1e7, 'L', 1e7 + 1e-7, 1e7, 1e7},
        {0, 1e7, 'L', 1e7 + 1e-2, 1e7 + 1e-2, 1e7},
    };
    for (const auto& c : cases) {
        zlmlp* lp = small_lp();
        lp->data->lb[1] = c.lb;
        lp->data->ub[1] = c.ub;
        const std::int32_t col = 1;
        ASSERT_EQ(node_lp_tighten_bounds(env_, lp, 1, &col, &c.kind, &c.value), 0);
        EXPECT_EQ(lp->data->lb[1], c.want_lb) << c.kind << c.value;
        EXPECT_EQ(lp->data->ub[1], c.want_ub) << c.kind << c.value;
        ZLMfreeprob(api_, &lp_);
    }
}

TEST_F(NodeRelax, FullLoadMakesRowsWithZeroSlackEqualities) {
    zlmlp* lp = small_lp();
    // Columns, then one slack entry per row.
    const Vec lower = {1, 0, 0, 0, 0, 0};
    const Vec upper = {2, 10, 10, 0.0, 1e-12, 1e20};
    int moved = 0;
    ASSERT_EQ(node_set_lp_bounds(env_, lp, 3, lower.data(), upper.data(), &moved), 0);
    EXPECT_EQ(moved, 2);
    EXPECT_EQ(std::string(lp->data->sense, 3), "ELL");
    EXPECT_EQ(lp->data->lb[0], 1);
    EXPECT_EQ(lp->data->ub[0], 2);
    // Loading the same bounds again changes and tightens nothing.
    ASSERT_EQ(node_set_lp_bounds(env_, lp, 3, lower.data(), upper.data(), &moved), 0);
    EXPECT_EQ(moved, 0);
    // A move far below a tightening still changes the LP, and says so.
    Vec nudged = upper;
    nudged[1] = 10 - 1e-9;
    ASSERT_EQ(node_set_lp_bounds(env_, lp, 3, lower.data(), nudged.data(), &moved), 0);
    EXPECT_EQ(moved, 1);
}

// The root's probing rounds load the global bounds only when the LP's
// optimum would move: an optimum over a box that contains the bounds and
// a point within them stands (the reduced-cost fixings of a new incumbent
// fix columns where they sit). Each case that stands is loaded and solved
// all the same, and keeps its value and point.
TEST_F(NodeRelax, AnOptimumWithinNarrowerBoundsStandsWithoutALoad) {
    // The LP's bounds are [0, 10]; then one slack entry per row.
    const Vec lower0 = {0, 0, 0, 0, 0, 0};
    const Vec upper0 = {10, 10, 10, 1e20, 1e20, 1e20};
    struct {
        const char* what;
        std::int32_t entry;
        double lower, upper;
        bool stands;
    } const cases[] = {
        {"the same bounds", 0, 0, 10, true},
        {"y fixed at its bound 0", 1, 0, 0, true},
        {"x fixed at its value 2", 0, 2, 2, true},
        {"x narrowed around 2", 0, 1.5, 3, true},
        {"z below its value 1", 2, 0, 0.5, false},
        {"x above its value 2", 0, 2.5, 10, false},
        {"x wider than the LP holds it", 0, 0, 20, false},
        {"a row's slack at 0 makes it an equality", 3, 0, 0, false},
    };
    for (const auto& c : cases) {
        zlmlp* lp = small_lp();
        Vec lower = lower0, upper = upper0;
        lower[c.entry] = c.lower;
        upper[c.entry] = c.upper;
        Vec x(3);
        EXPECT_FALSE(node_lp_optimum_within(env_, lp, 3, lower.data(), upper.data(), x.data())) << "unsolved";
        ASSERT_EQ(lpopt_solve_dual(env_, lp, nullptr), 0);
        ASSERT_EQ(lp_get_x(env_, lp, x.data(), 0, 2), 0);
        EXPECT_EQ(node_lp_optimum_within(env_, lp, 3, lower.data(), upper.data(), x.data()), c.stands) << c.what;
        if (c.stands) {
            ASSERT_EQ(node_set_lp_bounds(env_, lp, 3, lower.data(), upper.data(), nullptr), 0);
            ASSERT_EQ(lpopt_solve_dual(env_, lp, nullptr), 0);
            double z = 0;
            ASSERT_EQ(lp_get_objval(env_, lp, &z), 0);
            EXPECT_NEAR(z, 13.0, 1e-9) << c.what;
            Vec y(3);
            ASSERT_EQ(lp_get_x(env_, lp, y.data(), 0, 2), 0);
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(y[j], x[j], 1e-9) << c.what << " column " << j;
        }
        ZLMfreeprob(api_, &lp_);
    }
}

TEST_F(NodeRelax, FractionalityAndBranchingBounds) {
    EXPECT_EQ(node_fraction('I', 7.0000000001, 1e-9), 0.0);
    EXPECT_EQ(node_fraction('B', 0.5, 1e-5), 0.5);
    EXPECT_EQ(node_fraction('C', 0.5, 1e-5), 0.0);
    EXPECT_NEAR(node_fraction('I', -2.25, 1e-5), 0.75, 1e-12);
    EXPECT_EQ(node_fraction('I', 3.000001, 1e-5), 0.0);
    char kind = 0;
    EXPECT_EQ(branch_bound_for_direction('U', 'I', &kind, 3.0), 4.0);
    EXPECT_EQ(kind, 'L');
    EXPECT_EQ(branch_bound_for_direction('D', 'I', &kind, 2.7), 2.0);
    EXPECT_EQ(kind, 'U');
    EXPECT_EQ(branch_bound_for_direction('D', 'B', &kind, 0.3), 0.0);
    EXPECT_EQ(branch_bound_for_direction('U', 'C', &kind, 0.3), 0.3);

    // (2, 0, 1) is integral; a fractional optimum counts its columns.
    zlmlp* lp = small_lp();
    ASSERT_EQ(lpopt_solve_dual(env_, lp, nullptr), 0);
    const char types[] = {'I', 'I', 'I'};
    std::int32_t count = -1;
    double sum = -1;
    ASSERT_EQ(node_fractional_summary(env_, lp, types, 0, &count, &sum, 1e-6, nullptr, nullptr), 0);
    EXPECT_EQ(count, 0);
    const std::int32_t col = 2;
    // z at 0 moves the optimum to (2.5, 0, 0).
    const double zero = 0.0;
    ASSERT_EQ(node_lp_tighten_bounds(env_, lp, 1, &col, "U", &zero), 0);
    ASSERT_EQ(lpopt_solve_dual(env_, lp, nullptr), 0);
    Vec x(3);
    ASSERT_EQ(lp_get_x(env_, lp, x.data(), 0, 2), 0);
    std::int32_t pos[3];
    double frac[3];
    ASSERT_EQ(node_fractional_summary(env_, lp, types, 0, &count, &sum, 1e-6, pos, frac), 0);
    std::int32_t expect = 0;
    double expect_sum = 0;
    for (double v : x) {
        const double f = v - std::floor(v + 1e-6);
        if (f > 1e-6) ++expect, expect_sum += std::min(f, 1 - f);
    }
    EXPECT_GT(expect, 0);
    EXPECT_EQ(count, expect);
    EXPECT_NEAR(sum, expect_sum, 1e-9);
    // A primal run leaves the basis head unnamed: the same count comes from
    // the columns themselves.
    ASSERT_EQ(lpopt_solve_primal(env_, lp, nullptr), 0);
    ASSERT_EQ(lp_get_x(env_, lp, x.data(), 0, 2), 0);
    std::int32_t again = -1;
    double again_sum = -1;
    ASSERT_EQ(node_fractional_summary(env_, lp, types, 0, &again, &again_sum, 1e-6, pos, frac), 0);
    EXPECT_EQ(again, expect);
    EXPECT_NEAR(again_sum, expect_sum, 1e-9);
}

// ---------------------------------------------------------------- solve wrapper

struct param_values {
    int advind, preind, reduce, lpmethod, scaind;
    std::int64_t itlim;
    double objulim, objllim;
    bool operator==(const param_values&) const = default;
};

param_values read_params(const zlmenv* env) {
    return {param_int(env, ZLM_PARAM_ADVIND),  param_int(env, ZLM_PARAM_PREIND),  param_int(env, ZLM_PARAM_REDUCE),
            param_int(env, ZLM_PARAM_LPMETHOD), param_int(env, ZLM_PARAM_SCAIND), param_long(env, ZLM_PARAM_ITLIM),
            param_dbl(env, ZLM_PARAM_OBJULIM), param_dbl(env, ZLM_PARAM_OBJLLIM)};
}

// The solve callback's answers: a nonzero return is a failed call, the
// FAIL action is the user's abort, and changing the problem's type is
// refused.
int refuse_solve(ZLMCENVptr, void*, int, void*, int*) { return 1; }
int fail_solve(ZLMCENVptr, void*, int, void*, int* action) {
    *action = ZLM_CALLBACK_FAIL;
    return 0;
}
int retype_solve(ZLMCENVptr, void* cbdata, int, void*, int*) {
    static_cast<callback_context*>(cbdata)->node_lp->probtype ^= 1;
    return 0;
}

TEST_F(NodeRelax, SolveOutcomesRestoreEverySetting) {
    struct {
        const char* what;
        int sense;
        double extra_rhs;             // rhs of x + y + z >= extra_rhs (0: no row)
        std::int64_t mip_limit;       // hidden MIP iteration limit (0: none)
        std::int64_t user_itlim;      // 0: none
        ZLMX_CALLBACK_SOLVE* callback;
        int method;
        int status;
        double objective;             // minimisation form; NAN: not checked
        std::int32_t fault_code;
    } const cases[] = {
        {"optimal max", -1, 0, 0, 0, nullptr, 2, 0, -13, 0},
        {"optimal min", 1, 0, 0, 0, nullptr, 0, 0, 0, 0},
        {"optimal primal", -1, 0, 0, 0, nullptr, 1, 0, -13, 0},
        {"infeasible", -1, 100, 0, 0, nullptr, 2, 0, NAN, 0},
        {"MIP budget", -1, 0, 1, 0, nullptr, 1, kNodeItLimit, NAN, 0},
        {"user limit", -1, 0, 0, 1, nullptr, 1, 0, NAN, ZLM_STAT_ABORT_IT_LIM},
        {"callback abort", -1, 0, 0, 0, fail_solve, 2, ZLMMIP_ABORT_INFEAS, NAN, 0},
        {"callback failure", -1, 0, 0, 0, refuse_solve, 2, ZLMERR_CALLBACK, NAN, 0},
        {"callback changes the type", -1, 0, 0, 0, retype_solve, 2, ZLMERR_CALLBACK, NAN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zlmlp* lp = small_lp(c.sense);
        if (c.extra_rhs != 0) {
            const int beg = 0, ind[] = {0, 1, 2};
            const double val[] = {1, 1, 1};
            ASSERT_EQ(ZLMaddrows(api_, lp_, 0, 1, 3, &c.extra_rhs, "G", &beg, ind, val, nullptr, nullptr), 0);
            ASSERT_EQ(chg_flush(env_, lp), 0);
        }
        ASSERT_EQ(ZLMsetlongparam(api_, 2133, c.mip_limit > 0 ? c.mip_limit : 9223372036800000000LL), 0);
        ASSERT_EQ(ZLMsetlongparam(api_, ZLM_PARAM_ITLIM, c.user_itlim > 0 ? c.user_itlim : 9223372036800000000LL),
                  0);
        ASSERT_EQ(ZLMsetsolvecallbackfunc(api_, c.callback, nullptr), 0);
        search_controls controls{};
        controls.cb.solve = reinterpret_cast<void (*)()>(c.callback);
        mip_ext ext{};
        ext.controls = &controls;
        const param_values before = read_params(env_);
        node_lp_fault fault{7, 7};
        std::int64_t iterations = 0;
        std::int64_t ticks = 0;
        double objective = NAN;
        Vec x(3, -1);
        const int st = node_solve_relaxation(env_, nullptr, lp, &ext, nullptr, "III", c.method, &fault, &iterations,
                                             &ticks, &objective, x.data());
        if (c.callback == retype_solve) lp->probtype ^= 1;
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(read_params(env_), before);
        EXPECT_EQ(fault.code, c.fault_code);
        if (!std::isnan(c.objective)) {
            EXPECT_NEAR(objective, c.objective, 1e-9);
            EXPECT_TRUE(satisfies({{2, 3, 1}, {4, 1, 2}, {3, 4, 2}}, "LLL", {5, 11, 8}, x, 1e-9));
            for (double v : x) EXPECT_TRUE(v >= -1e-9 && v <= 10 + 1e-9);
        }
        if (c.callback == nullptr) {
            EXPECT_GT(ticks, 0);
        }
        if (std::string(c.what) == "infeasible") {
            EXPECT_EQ(ZLMgetstat(api_, lp_), ZLM_STAT_INFEASIBLE);
        }
        ZLMfreeprob(api_, &lp_);
    }
}

// Under the hidden fixed-only mode (2123) a node with an unfixed integer
// column is not solved. The node problem it is given to was solved last at
// another node, with every integer fixed: that node's verdict (optimal at an
// integral point, or infeasible) must not be read as this node's, which has
// no outcome and no usable point, and is classified as such (3), never as
// integral or infeasible, and without an error.
TEST_F(NodeRelax, FixedOnlyNodesKeepNoVerdictOfTheLastSolve) {
    struct {
        const char* what;
        Vec fixed;  // the point every column is fixed at for the first solve
        int first_status;
    } const cases[] = {
        {"after an optimum", {2, 0, 1}, ZLM_STAT_OPTIMAL},
        {"after an infeasible node", {2, 2, 2}, ZLM_STAT_INFEASIBLE},
    };
    ASSERT_EQ(ZLMsetintparam(api_, 2123, 1), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zlmlp* lp = small_lp();
        const int cols[] = {0, 1, 2};
        ASSERT_EQ(ZLMchgbds(api_, lp_, 3, cols, "BBB", c.fixed.data()), 0);
        ASSERT_EQ(chg_flush(env_, lp), 0);
        search_controls controls{};
        mip_ext ext{};
        ext.controls = &controls;
        ASSERT_EQ(node_solve_relaxation(env_, nullptr, lp, &ext, nullptr, "III", 2, nullptr, nullptr, nullptr,
                                        &controls.node_objective, nullptr),
                  0);
        ASSERT_EQ(lp->status, c.first_status);
        // The next node frees x again.
        const double up = 10;
        ASSERT_EQ(ZLMchgbds(api_, lp_, 1, cols, "U", &up), 0);
        ASSERT_EQ(chg_flush(env_, lp), 0);
        ASSERT_EQ(node_solve_relaxation(env_, nullptr, lp, &ext, nullptr, "III", 2, nullptr, nullptr, nullptr,
                                        &controls.node_objective, nullptr),
                  0);
        EXPECT_EQ(controls.node_objective, -1e37);
        EXPECT_EQ(lp->status, 0);
        EXPECT_FALSE(lp_solution_primal_feasible(lp));
        EXPECT_FALSE(lp_has_any_solution(lp));
        int outcome = -1;
        EXPECT_EQ(node_classify_relaxation(env_, nullptr, lp, &ext, nullptr, "III", 1e75, nullptr, nullptr, &outcome),
                  0);
        EXPECT_EQ(outcome, kClassBranchNoSolution);
        // Fixed again, the node is solved and has its own verdict.
        ASSERT_EQ(ZLMchgbds(api_, lp_, 3, cols, "BBB", c.fixed.data()), 0);
        ASSERT_EQ(chg_flush(env_, lp), 0);
        ASSERT_EQ(node_solve_relaxation(env_, nullptr, lp, &ext, nullptr, "III", 2, nullptr, nullptr, nullptr,
                                        &controls.node_objective, nullptr),
                  0);
        EXPECT_EQ(lp->status, c.first_status);
        node_lp_content_free(env_, &controls);
        branch_controls_free(env_, &controls);
        ZLMfreeprob(api_, &lp_);
    }
}

// A root relaxation after two extended Gomory cuts on a model whose
// columns span 1e9: the cut rows carry entries of 3e-10 to 6e-10 on those
// columns. Warm or cold, the dual simplex under equilibration ends
// "optimal" at -5 with reduced costs of -5.7e-10 and -2.9e-10 on columns
// that can still travel 1e9 and more, and the search read -5 as the node's
// bound against an optimum of -6. The wrapper sees that the reduced costs
// do not prove the value and solves again; the setting it changes for that
// is put back.
TEST_F(NodeRelax, AnOptimumTheReducedCostsDoNotProveIsSolvedAgain) {
    const double inf = 1e20;
    lp_ = make_problem({-3, 2, 1, -3, 0, 0, 0, 0}, {0, 0, 0, 0, -2e8, -1e9, -inf, -inf},
                       {1, 1, 1, 1, inf, 1e9, 533333335.6666667, inf}, nullptr,
                       {{0, 0, 0, 0, 1, 0, 0, 0},
                        {0, 0, 0, 0, 1, 0, 0, 0},
                        {0, 0, 0, 14, -1, 3, -6, 0},
                        {0, 0, 0, 0, -2, -1, 0, -1.5},
                        {0, 0, -1, 0, -5.747126436781609e-10, -2.8735632183908045e-10, 0, 0},
                        {0, 0, -1, 0, 0, -6.329113942744218e-10, 0, 0}},
                       "GGEELL", {-2e8, -4e8, 0, 0, -0.5977011494252874, -0.3670886057255782});
    ASSERT_EQ(ZLMsetintparam(api_, ZLM_PARAM_PREIND, 0), 0);
    search_controls controls{};
    mip_ext ext{};
    ext.controls = &controls;
    const param_values before = read_params(env_);
    std::int64_t iterations = 0;
    double objective = NAN;
    Vec x(8, 0.0);
    ASSERT_EQ(node_solve_relaxation(env_, nullptr, raw(), &ext, nullptr, "BBBBCCCC", 2, nullptr, &iterations,
                                    nullptr, &objective, x.data()),
              0);
    EXPECT_EQ(read_params(env_), before);
    EXPECT_NEAR(objective, -6.0, 1e-6);
    EXPECT_NEAR(-3 * x[0] + 2 * x[1] + x[2] - 3 * x[3], -6.0, 1e-6);
}

// What the solve callback sees of the sub-algorithm display while a node
// is solved.
int seen_display = -1;
int watch_display(ZLMCENVptr, void* cbdata, int, void*, int*) {
    seen_display = param_int(static_cast<callback_context*>(cbdata)->env, 1019);
    return 0;
}

// At MIP display 5 the node solves show the caller's own simplex log, which
// the set-up put aside; below 5 they stay quiet; either way the setting
// reads as before afterwards. The basis condition is sampled at every
// solve under setting 2 and at every tenth under 1, and never without it.
TEST_F(NodeRelax, VerboseNodesShowTheCallersLogAndKappaIsSampled) {
    struct {
        int mip_display, kappa_level, solves;
        int shown;
        std::int64_t bases;
    } const cases[] = {{5, 2, 3, 2, 3}, {4, 1, 12, 0, 2}, {2, -1, 3, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mip_display);
        zlmlp* lp = small_lp();
        ASSERT_EQ(ZLMsetintparam(api_, ZLM_PARAM_MIPDISPLAY, c.mip_display), 0);
        ASSERT_EQ(ZLMsetintparam(api_, 1019, 0), 0);
        env_->mip_display_save[1] = 2;
        search_controls controls{};
        controls.cb.solve = reinterpret_cast<void (*)()>(&watch_display);
        controls.s.kappa_level = c.kappa_level;
        mip_ext ext{};
        ext.controls = &controls;
        mip_solve_state state{};
        int rc = 0;
        state.kappa = mipprog_kappa_create(env_, &rc);
        ASSERT_EQ(rc, 0);
        for (int k = 0; k < c.solves; ++k) {
            seen_display = -1;
            // A fresh solve each time: an unchanged optimum is not solved again.
            const std::int32_t j = 0;
            const double ub = 10.0 - 0.01 * k;
            ASSERT_EQ(node_lp_chg_bounds(env_, lp, 1, &j, "U", &ub), 0);
            double objective = NAN;
            ASSERT_EQ(node_solve_relaxation(env_, &state, lp, &ext, nullptr, "III", 2, nullptr, nullptr, nullptr,
                                            &objective, nullptr),
                      0);
            EXPECT_EQ(seen_display, c.shown);
            EXPECT_EQ(param_int(env_, 1019), 0);
        }
        EXPECT_EQ(state.kappa->bases, c.bases);
        if (c.bases > 0) {
            EXPECT_GE(state.kappa->max_kappa, 1.0);
        }
        mipprog_kappa_free(env_, &state.kappa);
        env_->mip_display_save[1] = 0;
        ZLMfreeprob(api_, &lp_);
    }
}

// Unbounded relaxations: under the dual simplex the wrapper solves again
// with the primal, whose ray the search trusts; under the primal the
// outcome is final. The objective is that of the feasible point the ray
// starts from, and every setting comes back.
TEST_F(NodeRelax, UnboundedNodesAreSettledByThePrimal) {
    for (int method : {2, 1, 0}) {
        SCOPED_TRACE(method);
        // min -x - y  s.t. x - y <= 1, x, y >= 0: unbounded along (1, 1).
        lp_ = make_problem({-1, -1}, {0, 0}, {1e20, 1e20}, nullptr, {{1, -1}}, "L", {1});
        zlmlp* lp = raw();
        const param_values before = read_params(env_);
        node_lp_fault fault{7, 7};
        double objective = 0;
        EXPECT_EQ(node_solve_relaxation(env_, nullptr, lp, nullptr, nullptr, "CC", method, &fault, nullptr, nullptr,
                                        &objective, nullptr),
                  0);
        EXPECT_EQ(read_params(env_), before);
        const int stat = ZLMgetstat(api_, lp_);
        EXPECT_TRUE(stat == ZLM_STAT_UNBOUNDED || stat == ZLM_STAT_INForUNBD) << stat;
        EXPECT_LE(objective, -1.0);
        if (method != 0) {
            ASSERT_TRUE(lp_has_solution_record(lp));
            EXPECT_EQ(lp->solution->method, kAlgPrimal);
        }
        ZLMfreeprob(api_, &lp_);
    }
}

// Memory running out at any allocation of a node solve: out of memory
// passes on as 1001 (the search stops), any other optimizer failure is
// kept in the fault record and the node counts as solved without a
// usable solution; every setting comes back on every path.
TEST_F(NodeRelax, FailedSolvesPutEverySettingBack) {
    mem_allocator* saved = env_->allocator;
    int passed_on = 0, kept = 0, first_success = -1;
    for (int k = 0; k < 400 && first_success < 0; ++k) {
        SCOPED_TRACE(k);
        zlmlp* lp = small_lp();
        const param_values before = read_params(env_);
        node_lp_fault fault{7, 7};
        double objective = NAN;
        miptest::failing_allocator fail(saved, k);
        env_->allocator = &fail.ops;
        const int st = node_solve_relaxation(env_, nullptr, lp, nullptr, nullptr, "III", 2, &fault, nullptr, nullptr,
                                             &objective, nullptr);
        env_->allocator = saved;
        EXPECT_EQ(read_params(env_), before);
        if (st == ZLMERR_NO_MEMORY) {
            ++passed_on;
        } else {
            ASSERT_EQ(st, 0);
            if (node_lp_fault_present(&fault)) {
                ++kept;
                EXPECT_NE(fault.code, ZLMERR_NO_MEMORY);
            } else if (lp_solution_primal_feasible(lp)) {
                EXPECT_NEAR(objective, -13, 1e-9);
                first_success = k;
            }
        }
        ZLMfreeprob(api_, &lp_);
    }
    EXPECT_GT(passed_on, 0);
    EXPECT_GT(first_success, 0);
}

TEST_F(NodeRelax, QuadraticallyConstrainedNodesRefuseSimplexMethods) {
    // The node LP of a MIQCP carries the quadratically constrained type.
    zlmlp* lp = small_lp();
    const std::int32_t type = lp->probtype;
    lp->probtype = kProbQcp;
    const param_values before = read_params(env_);
    for (int method : {1, 2, 3, 5, 6})
        EXPECT_EQ(node_solve_relaxation(env_, nullptr, lp, nullptr, nullptr, nullptr, method, nullptr, nullptr,
                                        nullptr, nullptr, nullptr),
                  ZLMERR_NOT_FOR_QCP)
            << method;
    EXPECT_EQ(read_params(env_), before);
    lp->probtype = type;
}

// Dives on MIPLIB node LPs: bounds tightened in place toward a rounding of
// the relaxation keep statuses that match the bounds, and every warm
// re-solve reaches the objective a copy solved from scratch reaches.
TEST_F(NodeRelax, WarmDivesMatchSolvesFromScratch) {
    for (const char* model : {"egout", "flugpl", "bell5", "dcmulti"}) {
        SCOPED_TRACE(model);
        Vec known;
        double known_obj = 0;
        if (!read_miplib(model, &known, &known_obj)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        zlmlp* mip = raw();
        ASSERT_EQ(mip_node_lp_create(env_, mip), 0);
        zlmlp* node = mip->copy2;
        ASSERT_NE(node, nullptr);
        const std::string types(mip->data->ctype, static_cast<std::size_t>(mip->data->ncols));
        const std::int32_t n = node->data->ncols;
        double objective = 0;
        ASSERT_EQ(node_solve_relaxation(env_, nullptr, node, nullptr, nullptr, types.c_str(), 2, nullptr, nullptr,
                                        nullptr, &objective, nullptr),
                  0);
        std::mt19937 rng(71);
        Vec x(static_cast<std::size_t>(n));
        int step = 0;
        for (; step < 12 && lp_solution_primal_feasible(node); ++step) {
            ASSERT_EQ(lp_get_x(env_, node, x.data(), 0, n - 1), 0);
            std::vector<std::int32_t> frac;
            for (std::int32_t j = 0; j < n; ++j)
                if (node_fraction(types[j], x[j], 1e-6) > 0) frac.push_back(j);
            if (frac.empty()) break;
            const std::int32_t j = frac[rng() % frac.size()];
            char kind = 0;
            const double value = branch_bound_for_direction(rng() % 2 ? 'U' : 'D', types[j], &kind, x[j]);
            ASSERT_EQ(node_lp_tighten_bounds(env_, node, 1, &j, &kind, &value), 0);
            expect_statuses_match_bounds(node);
            std::int64_t its = 0;
            node_lp_fault fault{};
            ASSERT_EQ(node_solve_relaxation(env_, nullptr, node, nullptr, nullptr, types.c_str(), 2, &fault, &its,
                                            nullptr, &objective, nullptr),
                      0);
            EXPECT_FALSE(node_lp_fault_present(&fault));
            // The same bounds in a copy solved cold.
            int status = 0;
            ZLMLPptr cold = ZLMcloneprob(api_, reinterpret_cast<ZLMLPptr>(node), &status);
            ASSERT_EQ(status, 0);
            zlmlp* c = reinterpret_cast<zlmlp*>(cold);
            lp_drop_basis(env_, c);
            lp_drop_solution(env_, c);
            ASSERT_EQ(lpopt_solve_dual(env_, c, nullptr), 0);
            EXPECT_EQ(ZLMgetstat(api_, cold), ZLMgetstat(api_, reinterpret_cast<ZLMLPptr>(node)));
            if (lp_solution_primal_feasible(node)) {
                double cold_obj = 0;
                ASSERT_EQ(lp_get_objval(env_, c, &cold_obj), 0);
                EXPECT_NEAR(objective, node->data->objsense * cold_obj, 1e-6 * (1 + std::fabs(cold_obj)));
                // Not better than the known optimum of the MIP.
                EXPECT_LE(objective, node->data->objsense * known_obj + 1e-6 * (1 + std::fabs(known_obj)));
            }
            ZLMfreeprob(api_, &cold);
        }
        EXPECT_GE(step, 2);
    }
}

}  // namespace
}  // namespace zelmo::heurtest

namespace zelmo::heurtest {
namespace {

// ---------------------------------------------------------------- tuned choice

class TunedChoice : public NodeRelaxBase {};

TEST_F(TunedChoice, UntriedChoicesComeFirstThenTheCheapest) {
    mip_solve_state state{};
    search_controls controls{};
    controls.s.node_alg_auto = 1;
    controls.s.dual_pricing_auto = 1;
    controls.s.primal_pricing_auto = 1;
    // Nothing recorded: without a prior no choice qualifies; with one the
    // first untried choice of the range wins.
    EXPECT_EQ(node_lp_choice_best(env_, &state, &controls, 0, 3, nullptr, 0.0, nullptr), -1);
    EXPECT_EQ(node_lp_choice_best(env_, &state, &controls, 0, 3, nullptr, 10.0, nullptr), 0);
    controls.s.node_alg_auto = 0;
    controls.s.node_alg = 1;
    EXPECT_EQ(node_lp_choice_best(env_, &state, &controls, 0, 8, nullptr, 10.0, nullptr), 4);
    controls.s.node_alg_auto = 1;
    lp_choice_record(&state, 0, 1000, 50);
    EXPECT_EQ(node_lp_choice_best(env_, &state, &controls, 0, 3, nullptr, 10.0, nullptr), 1);
    lp_choice_record(&state, 1, 500, 10);
    lp_choice_record(&state, 2, 800, 50);
    lp_choice_record(&state, 3, 100, 5);
    double mean = 0, score = 0;
    // Steepest edge scores best but yields to the best of the others, which
    // needs fewer than 20 iterations on average.
    EXPECT_EQ(node_lp_choice_best(env_, &state, &controls, 0, 3, &mean, 0.0, &score), 1);
    EXPECT_EQ(mean, 10.0);
    EXPECT_EQ(score, 500.0);
    lp_choice_record(&state, 1, 500, 100);
    EXPECT_EQ(node_lp_choice_best(env_, &state, &controls, 0, 3, &mean, 0.0, &score), 3);
    EXPECT_EQ(score, 100.0);
    // Under the memory emphasis the steepest-edge pricings are not chosen.
    ASSERT_EQ(ZLMsetintparam(api_, ZLM_PARAM_MEMORYEMPHASIS, 1), 0);
    EXPECT_EQ(node_lp_choice_best(env_, &state, &controls, 0, 3, nullptr, 0.0, nullptr), 1);
}

TEST_F(TunedChoice, TunedSolveRecordsOnlyAfterTheRoot) {
    zlmlp* lp = small_lp();
    mip_solve_state state{};
    search_controls controls{};
    controls.s.node_alg_auto = 1;
    controls.s.dual_pricing_auto = 1;
    mip_ext ext{};
    ext.controls = &controls;
    double objective = 0;
    ASSERT_EQ(node_solve_relaxation_tuned(env_, &state, lp, &ext, nullptr, "CCC", nullptr, nullptr, nullptr,
                                          &objective, nullptr),
              0);
    EXPECT_NEAR(objective, -13, 1e-9);
    EXPECT_EQ(state.progress.lp_choice.count[0], 0);
    EXPECT_EQ(param_int(env_, ZLM_PARAM_DPRIIND), 5);
    // Later nodes take the untried dual pricings in order: 1 is beyond
    // the parameter's public range and is stored as it stands.
    state.progress.nodes = 1;
    for (int expect : {0, 1, 2}) {
        lp_drop_solution(env_, lp);
        ASSERT_EQ(node_solve_relaxation_tuned(env_, &state, lp, &ext, nullptr, "CCC", nullptr, nullptr, nullptr,
                                              &objective, nullptr),
                  0);
        EXPECT_NEAR(objective, -13, 1e-9);
        EXPECT_EQ(state.progress.lp_choice.count[expect], 1) << expect;
    }
    EXPECT_EQ(param_int(env_, ZLM_PARAM_DPRIIND), 4);
    EXPECT_EQ(param_dbl(env_, ZLM_PARAM_DETTILIM), 1e75);
}

}  // namespace
}  // namespace zelmo::heurtest
