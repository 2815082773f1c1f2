// The QP simplex state's life cycle and the kernels: the objective at
// complementary bases against a dense evaluation, and the known optimum of
// a large generated QP installed as its active-set basis.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "qp/qp_fixture.hpp"
#include "qp/simplex/qpspx_fixture.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo::qpspxtest {
namespace {

// A 2-column QP with one 'L' row: enough for the state's life cycle.
void small_qp(ZLMENVptr env, ZLMLPptr lp) {
    const double c[] = {-1, -1}, b[] = {3}, lb[] = {0, 0}, ub[] = {4, 4}, val[] = {1, 1};
    const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
    const char sense[] = {'L'};
    ASSERT_EQ(ZLMcopylp(env, lp, 2, 1, 1, c, b, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
}

TEST_F(qpspx_test, SecondInitKeepsTheBlockAndResetsEveryScalar) {
    small_qp(env_, lp_);
    ASSERT_EQ(copy_q(2, {{{0, 2.0}}, {{1, 2.0}}}), 0);
    prepare_kkt(1);
    qpspx_state* s = kkt()->qpspx;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->npairs, 3);
    EXPECT_EQ(s->candidate_tries, 5);
    EXPECT_EQ(s->save_interval, static_cast<std::int64_t>(std::pow(7.0, 2.0 / 3.0)) + 10);
    double* lb = s->saved_lb;
    std::int32_t* rejected = s->rejected_cand;
    s->phase = 2;
    s->open_pair = 1;
    s->feas_tol = 1e-3;
    s->dense_flag = 1.0;
    s->ftran_nz_total = 77;
    s->perturb.shift_count = 9;
    s->cost_shift_left = 4;
    ASSERT_EQ(qp_state_init(e(), kkt()), 0);
    EXPECT_EQ(kkt()->qpspx, s);
    EXPECT_EQ(s->saved_lb, lb);
    EXPECT_EQ(s->rejected_cand, rejected);
    EXPECT_EQ(s->phase, 0);
    EXPECT_EQ(s->open_pair, -1);
    EXPECT_EQ(s->feas_tol, 1e-6);
    EXPECT_EQ(s->dense_flag, 0.0);
    EXPECT_EQ(s->ftran_nz_total, 0);
    EXPECT_EQ(s->perturb.shift_count, 0);
    EXPECT_EQ(s->perturb.shift_limit, 9223372036800000000LL);
    EXPECT_EQ(s->perturb.enabled, 1);
    EXPECT_EQ(s->cost_shift_left, 0);
    EXPECT_EQ(s->pricing_weights.weights[0], 1.0);
}

TEST_F(qpspx_test, FreeIgnoresMissingStateAndInvalidProblem) {
    qpspx_free_state(e(), nullptr);
    qpspx_free_state(e(), qp());
    zlmlp fake{};
    qpspx_free_state(e(), &fake);
    small_qp(env_, lp_);
    ASSERT_EQ(copy_q(2, {{{0, 2.0}}, {{1, 2.0}}}), 0);
    prepare_kkt(2);
    // The problem freed with its state leaks nothing (the sanitizer build
    // checks); freeing it twice is harmless.
    qpspx_free_state(e(), kkt());
    EXPECT_EQ(kkt()->qpspx, nullptr);
    qpspx_free_state(e(), kkt());
    ASSERT_EQ(qp_state_init(e(), kkt()), 0);
}

TEST_F(qpspx_test, InitOutOfMemoryAtEveryAllocationLeavesNoState) {
    small_qp(env_, lp_);
    ASSERT_EQ(copy_q(2, {{{0, 2.0}}, {{1, 2.0}}}), 0);
    prepare_kkt(1);
    int failures = 0;
    for (long k = 1; k < 40; ++k) {
        qpspx_free_state(e(), kkt());
        mem_fault_inject_after(k);
        const int rc = qp_state_init(e(), kkt());
        mem_fault_inject_after(0);
        if (rc == 0) break;
        ++failures;
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
        EXPECT_EQ(kkt()->qpspx, nullptr);
    }
    EXPECT_GE(failures, 13);
    EXPECT_NE(kkt()->qpspx, nullptr);
}

// At complementary bases of small QPs (each pair picks its basic member at
// random) the KKT objective formula gives c'x + 1/2 x'Qx + constant at the
// basic solution, whether or not that point is feasible or optimal.
TEST_F(qpspx_test, ObjectiveAtRandomComplementaryBasesMatchesDenseEvaluation) {
    int checked = 0;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        for (int sense : {1, -1}) {
            SCOPED_TRACE(seed * 10 + (sense + 1));
            const qptest::known_qp model(seed, sense);
            ASSERT_EQ(model.load(env_, lp_), 0);
            std::vector<std::vector<std::pair<int, double>>> qc(model.n);
            for (int j = 0; j < model.n; ++j)
                for (int i = 0; i < model.n; ++i)
                    if (model.q[i][j] != 0) qc[j].push_back({i, model.q[i][j]});
            ASSERT_EQ(copy_q(model.n, qc), 0);
            qp()->data->objoffset = 0.75;
            prepare_kkt(1);
            const qp_kkt_info* info = kkt()->kkt_info;
            std::mt19937 gen(seed);
            for (int round = 0; round < 8; ++round) {
                std::vector<int> st(kkt()->data->ncols, 1);
                for (int k = 0; k < info->npairs; ++k) {
                    const double lo = kkt()->data->lb[k], up = kkt()->data->ub[k];
                    if (gen() % 2 == 0) {
                        st[info->dual_col_first + k] = 3;
                    } else {
                        st[k] = lo > -1e20 ? (up < 1e20 && gen() % 2 ? 2 : 0) : (up < 1e20 ? 2 : 3);
                    }
                }
                ASSERT_TRUE(install(st));
                double u = 0.01;
                if (lu_factor_basis(e(), kkt(), &u, 0, nullptr, 1e-11) != 0) continue;
                ASSERT_EQ(qp_basic_values(e(), kkt()), 0);
                const std::vector<double> v = kkt_values();
                double z = 0.75;
                for (int j = 0; j < model.n; ++j) {
                    z += model.c[j] * v[j];
                    for (int i = 0; i < model.n; ++i) z += 0.5 * v[i] * model.q[i][j] * v[j];
                }
                const double got = qp_objective_value(kkt(), clk_dummy_counter());
                EXPECT_NEAR(got, z, 1e-9 * std::max(1.0, std::fabs(z)));
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 40);
}

// The active set of a known optimum of a QP of a few thousand columns as
// the KKT basis: it is regular, gives the known objective, meets every
// bound and sign, and no pair prices out, in the candidate list nor in the
// full scan.
TEST_F(qpspx_test, KnownOptimumBasisGivesItsObjectiveAndNoCandidate) {
    const big_qp model(2400, 700, 5);
    ASSERT_EQ(model.load(env_, lp_), 0);
    ASSERT_EQ(copy_q(model.n, model.qcols), 0);
    qp()->data->objoffset = model.constant;
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        prepare_kkt(method);
        ASSERT_TRUE(install(model.kkt_basis()));
        ASSERT_EQ(qp_refactor(e(), kkt()), 0);
        qpspx_state* s = kkt()->qpspx;
        const std::vector<double> v = kkt_values();
        double worst = 0;
        for (int j = 0; j < model.n; ++j) worst = std::max(worst, std::fabs(v[j] - model.x[j]));
        EXPECT_LT(worst, 1e-9);
        const double z = qp_objective_value(kkt(), clk_dummy_counter());
        EXPECT_NEAR(z, model.objective(), 1e-9 * std::fabs(model.objective()));
        qp_set_phase(e(), kkt(), 1, s->feas_tol);
        EXPECT_EQ(s->phase, 2);
        EXPECT_EQ(qp_phase_goal_reached(kkt(), s->feas_tol), 1);
        qp_refresh_pricing(kkt(), clk_dummy_counter());
        std::int32_t col = -7;
        EXPECT_FALSE(qp_select_candidate(e(), s, kkt(), &col));
        EXPECT_EQ(col, -1);
        s->dense_flag = 1.0;
        EXPECT_FALSE(qp_select_candidate(e(), s, kkt(), &col));
        kkt()->status = 1;
        kkt()->solution->exists = 1;
        qp_check_unscaled(e(), kkt());
        EXPECT_EQ(kkt()->status, 1);
    }
}

// The check of an optimal answer in the problem's own units: a basic
// column past its bound, or a basic reduced cost of the wrong sign, by more
// than ZLM_PARAM_EPRHS turns status 1 into 5 (optimal with unscaled
// infeasibilities); within it the status stays, and so does any other
// status. A violation inside the tolerance in scaled units counts by its
// size in the column's own units.
TEST_F(qpspx_test, UnscaledCheckMarksOptimaThatMissTheirBounds) {
    const big_qp model(60, 20, 2);
    ASSERT_EQ(model.load(env_, lp_), 0);
    ASSERT_EQ(copy_q(model.n, model.qcols), 0);
    prepare_kkt(1);
    ASSERT_TRUE(install(model.kkt_basis()));
    ASSERT_EQ(qp_refactor(e(), kkt()), 0);
    zlmlp* k = kkt();
    const std::int32_t dcf = k->kkt_info->dual_col_first;
    // Column 2 lies between its bounds (basic); column 0 sits at its lower
    // bound with its reduced cost basic and positive.
    const std::int32_t px = k->qpspx->basis_pos[2], pd = k->qpspx->basis_pos[dcf + 0];
    ASSERT_GE(px, 0);
    ASSERT_GE(pd, 0);
    struct check_case {
        const char* what;
        bool primal;   // move column 2 past its upper bound, else d_0 below 0
        double by;     // in the units the basis holds
        double scale;  // column scale of the moved column, 0 for none
        int status, want;
    };
    const check_case cases[] = {
        {"the optimum as it is", true, 0.0, 0.0, 1, 1},
        {"a column 1e-7 past its bound", true, 1e-7, 0.0, 1, 1},
        {"a column 1e-5 past its bound", true, 1e-5, 0.0, 1, 5},
        {"a reduced cost 1e-7 of the wrong sign", false, 1e-7, 0.0, 1, 1},
        {"a reduced cost 1e-5 of the wrong sign", false, 1e-5, 0.0, 1, 5},
        {"5e-7 past, a fifth of it in scaled units", true, 5e-7, 0.2, 1, 5},
        {"5e-7 past, scaled up", true, 5e-7, 5.0, 1, 1},
        {"an iteration limit keeps its status", true, 1e-5, 0.0, 10, 10},
    };
    std::vector<double> colscale(k->data->ncols, 1.0);
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int32_t p = c.primal ? px : pd;
        const double kept = k->solution->xbasic[p];
        k->solution->xbasic[p] = c.primal ? model.ub[2] + c.by : -c.by;
        if (c.by == 0.0) k->solution->xbasic[p] = kept;
        if (c.scale != 0.0) {
            colscale[c.primal ? 2 : dcf] = c.scale;
            k->data->colscale = colscale.data();
        }
        k->status = c.status;
        k->solution->exists = 1;
        qp_check_unscaled(e(), k);
        k->data->colscale = nullptr;
        colscale.assign(colscale.size(), 1.0);
        k->solution->xbasic[p] = kept;
        EXPECT_EQ(k->status, c.want);
    }
}

// Pushing one bounded column of the optimum off its bound makes its pair
// the one candidate: the kernels see what the optimum hides.
TEST_F(qpspx_test, WrongSignedReducedCostIsTheCandidate) {
    const big_qp model(60, 20, 2);
    ASSERT_EQ(model.load(env_, lp_), 0);
    ASSERT_EQ(copy_q(model.n, model.qcols), 0);
    prepare_kkt(1);
    ASSERT_TRUE(install(model.kkt_basis()));
    ASSERT_EQ(qp_refactor(e(), kkt()), 0);
    qpspx_state* s = kkt()->qpspx;
    qp_set_phase(e(), kkt(), 1, s->feas_tol);
    ASSERT_EQ(s->phase, 2);
    // Column 0 sits at its lower bound with d_0 > 0; flipping its status
    // to the upper bound makes -d_0 its pricing value.
    kkt()->solution->vstat[0] = 2;
    qp_refresh_pricing(kkt(), clk_dummy_counter());
    std::int32_t col = -1;
    ASSERT_TRUE(qp_select_candidate(e(), s, kkt(), &col));
    EXPECT_EQ(col, 0);
    EXPECT_EQ(s->partner_row, s->basis_pos[kkt()->kkt_info->dual_col_first]);
    // With an open pair the complement of the last leaving column enters.
    s->open_pair = 3;
    s->last_leaving = kkt()->kkt_info->dual_col_first + 5;
    ASSERT_TRUE(qp_select_candidate(e(), s, kkt(), &col));
    EXPECT_EQ(col, 5);
    s->last_leaving = 4;
    ASSERT_TRUE(qp_select_candidate(e(), s, kkt(), &col));
    EXPECT_EQ(col, kkt()->kkt_info->dual_col_first + 4);
}

// A Markowitz threshold the factor raised goes back to its old value after
// five clean factorizations, but only when the factor has filled to four
// times the one before the raise; the next return waits twice as long, and
// the factor at the old threshold is as exact as before.
TEST_F(qpspx_test, RaisedThresholdComesBackOnlyWhenItFills) {
    const big_qp model(60, 20, 2);
    ASSERT_EQ(model.load(env_, lp_), 0);
    ASSERT_EQ(copy_q(model.n, model.qcols), 0);
    ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
    prepare_kkt(1);
    ASSERT_TRUE(install(model.kkt_basis()));
    qpspx_state* s = kkt()->qpspx;
    spx_work* sw = kkt()->spx_work;
    struct raise_case {
        double nnz_before;  // solve entries of the factor before the raise
        int factors;        // factorizations made at the raised threshold
        double expect;      // the threshold after them
    };
    // 1 entry before: every factor has filled; 1e12: none has.
    const raise_case cases[] = {{1.0, 4, 0.6}, {1.0, 5, 0.5}, {1e12, 40, 0.6}, {1.0, 9, 0.6}, {1.0, 10, 0.5}};
    int lowered = 0;
    for (const raise_case& c : cases) {
        SCOPED_TRACE(c.factors);
        sw->markowitz = 0.6;
        s->mk_before_raise = 0.5;
        s->nnz_before_raise = c.nnz_before;
        s->clean_factors = 0;
        s->mk_lowerings = lowered;
        for (int k = 0; k < c.factors; ++k) ASSERT_EQ(qp_refactor(e(), kkt()), 0);
        EXPECT_DOUBLE_EQ(sw->markowitz, c.expect);
        if (c.expect == 0.5) {
            EXPECT_EQ(s->mk_before_raise, 0.0);
            EXPECT_EQ(s->mk_lowerings, lowered + 1);
            lowered = s->mk_lowerings;
            ASSERT_EQ(qp_refactor(e(), kkt()), 0);
            EXPECT_DOUBLE_EQ(sw->markowitz, 0.5);
            const std::vector<double> v = kkt_values();
            for (int j = 0; j < model.n; ++j) EXPECT_NEAR(v[j], model.x[j], 1e-9);
        }
    }
}

}  // namespace
}  // namespace zelmo::qpspxtest
