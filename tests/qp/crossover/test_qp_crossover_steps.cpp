// The crossover's steps on small QPs. The ratio test on a factored
// starting basis: small pivots are refused with the blocking position kept,
// a far own bound loses to a near blocker and wins against a far one, and
// a direction that nothing limits is unbounded. The complementary sequence
// after an exchange: the checked step refuses a small pivot that the
// forced one takes, a time limit met inside it gives the pair up, a
// singular factor at its end leaves the basis to qstart. A free
// superbasic pushed to zero is a push and ends free.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qp/crossover/qp_crossover.hpp"
#include "qp/simplex/qpspx_fixture.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "lu/lu_solve.hpp"
#include "simplex/simplex.hpp"
#include "simplex/spx_vectors.hpp"

namespace zelmo::qpspxtest {
namespace {

class qp_crossover_steps_test : public qpspx_test {
protected:
    // min 1/2 x1^2 + 1/2 x2^2 - x1 + x2, 0 <= x <= 10, x1 + x2 <= 5, and
    // its crossover basis from x* = (1, 0).
    void SetUp() override {
        qpspx_test::SetUp();
        const double obj[] = {-1.0, 1.0}, rhs[] = {5.0}, lb[] = {0, 0}, ub[] = {10, 10}, val[] = {1, 1};
        const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
        const char sense[] = {'L'};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
        const double sep[] = {1.0, 1.0};
        ASSERT_EQ(ZLMcopyqpsep(env_, lp_, sep), 0);
        prepare_kkt(1);
        const double x[] = {1.0, 0.0}, dj[] = {0.0, 2.0}, pi[] = {0.0};
        const qp_interior_point point{x, dj, pi};
        ASSERT_EQ(qp_xo_build_start_basis(e(), qp(), kkt(), &point), 0);
    }
};

TEST_F(qp_crossover_steps_test, RatioTestRefusesSmallPivotsAndWeighsTheOwnBound) {
    zlmlp* k = kkt();
    qp_view v(k);
    qpspx_state* s = v.s;
    // The position of x1, basic at the point.
    const std::int32_t p = s->basis_pos[0];
    ASSERT_GE(p, 0);
    struct step_case {
        const char* what;
        double entry, c;
        int result;
        bool blocks;
        double step;
    };
    const step_case cases[] = {
        {"a blocker at distance 2", 0.5, kQpNoLimit, 0, true, 2.0},
        {"a pivot below 1e-8 is refused", 5e-9, kQpNoLimit, kQpRetry, true, 1.0 / 5e-9},
        {"the own bound comes first", 0.5, 1.0, 0, false, 1.0},
        {"the blocker comes before the own bound", 0.5, 3.0, 0, true, 2.0},
        {"no bound that way: unbounded", -0.5, kQpNoLimit, kQpUnbounded, false, kQpNoLimit},
        {"no bound that way, own bound at 4", -0.5, 4.0, 0, false, 4.0},
    };
    std::vector<double> dense(v.rows, 0.0);
    std::vector<std::int32_t> ind(1, p);
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.what);
        s->open_pair = -1;
        s->partner_row = -1;
        v.lb_basic[p] = 0.0;
        v.ub_basic[p] = kInfBound;
        v.xbasic[p] = 1.0;
        dense.assign(v.rows, 0.0);
        dense[p] = c.entry;
        spx_hvec col{v.rows, 0, 1, ind.data(), dense.data()};
        s->ratio_rec->relax_tol = 1e-9;
        s->ratio_rec->pivot_tol = 1e-8;
        const int rc = qp_xo_ratio_test(e(), k, 1, &col, 1, 0.0, c.c);
        EXPECT_EQ(rc, c.result);
        if (rc == kQpUnbounded) continue;
        EXPECT_EQ(s->ratio_rec->chosen, c.blocks ? p : -1);
        EXPECT_NEAR(s->ratio_rec->step, c.step, 1e-9 * c.step);
        if (c.blocks) {
            // Moving x1 down to its lower bound.
            EXPECT_EQ(s->ratio_rec->leaving_status, kAtLower);
        } else {
            EXPECT_EQ(s->ratio_rec->leaving_status, kAtUpper);
        }
    }
}

// The bounds of the positions: a basic reduced cost whose partner sits at
// its lower bound must stay nonnegative, the worst violation is measured.
TEST_F(qp_crossover_steps_test, PositionBoundsFollowThePartnersStatus) {
    zlmlp* k = kkt();
    qp_view v(k);
    qp_xo_set_row_bounds(k, 0, v.rows - 1, clk_current(e()));
    int signed_positions = 0;
    for (std::int32_t i = 0; i < v.rows; ++i) {
        const std::int32_t c = v.head[i];
        if (c < v.dcf) continue;
        const std::int32_t j = c - v.dcf;
        if (v.status[j] == kAtLower) {
            EXPECT_EQ(v.lb_basic[i], 0.0);
            EXPECT_GE(v.ub_basic[i], kInfBound);
            ++signed_positions;
            v.xbasic[i] = -0.25;
        }
    }
    // x2 sits at its lower bound with d2 basic.
    EXPECT_EQ(signed_positions, 1);
    double primal = 0.0, dual = 0.0;
    qp_xo_max_infeas(k, &primal, &dual, 0.0, clk_current(e()));
    EXPECT_EQ(primal, 0.0);
    EXPECT_EQ(dual, 0.25);
}

// A listed variable that is basic by the time its turn comes is skipped
// without a step and not counted; the superbasic listed before it is
// still pushed, and the list ends empty.
TEST_F(qp_crossover_steps_test, ListedBasicEntriesAreSkippedUncounted) {
    struct listed_case {
        const char* what;
        double x2;
        long long pushes;
    };
    const listed_case cases[] = {
        {"the basic entry alone", 0.0, 0},
        {"the basic entry after a superbasic", 1e-3, 1},
    };
    for (const listed_case& c : cases) {
        SCOPED_TRACE(c.what);
        const double x[] = {1.0, c.x2}, dj[] = {0.0, 2.0}, pi[] = {0.0};
        const qp_interior_point point{x, dj, pi};
        zlmlp* k = kkt();
        ASSERT_EQ(qp_xo_build_start_basis(e(), qp(), k, &point), 0);
        qp_view v(k);
        ASSERT_EQ(v.status[0], kBasic);
        candidate_list* list = &k->solution->psuper;
        ASSERT_EQ(list->count, c.x2 > 0.0 ? 1 : 0);
        ASSERT_EQ(spx_cand_insert(e(), list, 0, 1.0), 0);
        std::int64_t* n = k->solution->counters;
        const std::int64_t before[] = {n[kCntCrossPPush], n[kCntCrossPExch], n[kCntCrossDPush], n[kCntCrossDExch]};
        int stop = -1;
        ASSERT_EQ(qp_crossover(e(), qp(), k, &point, &stop), 0);
        EXPECT_EQ(stop, 0);
        EXPECT_EQ(list->count, 0);
        EXPECT_EQ(v.status[0], kBasic);
        EXPECT_EQ(n[kCntCrossPPush] - before[0], c.pushes);
        EXPECT_EQ(n[kCntCrossPExch] - before[1], 0);
        EXPECT_EQ(n[kCntCrossDPush] - before[2], 0);
        EXPECT_EQ(n[kCntCrossDExch] - before[3], 0);
    }
}


// min 1/2 x1^2 + 1/2 x2^2 - x1 - 10 x2, 0 <= x <= 10, x1 + x2 <= 5, from
// the point x = (1, 2) with d = (0, -8): x2 is the one superbasic, and its
// push upward is blocked by the row's slack, which opens the pair of x2
// (both x2 and d2 basic) until complementary steps close it. The optimum
// is x = (0, 5), objective -37.5.
class qp_crossover_sequence_test : public qpspx_test {
protected:
    void SetUp() override {
        qpspx_test::SetUp();
        const double obj[] = {-1.0, -10.0}, rhs[] = {5.0}, lb[] = {0, 0}, ub[] = {10, 10}, val[] = {1, 1};
        const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
        const char sense[] = {'L'};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
        const double sep[] = {1.0, 1.0};
        ASSERT_EQ(ZLMcopyqpsep(env_, lp_, sep), 0);
        ZLMCHANNELptr results = nullptr, warning = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, nullptr, nullptr), 0);
        auto collect = [](void* h, const char* t) { static_cast<std::vector<std::string>*>(h)->push_back(t); };
        ASSERT_EQ(ZLMaddfuncdest(env_, results, &lines_, collect), 0);
        ASSERT_EQ(ZLMaddfuncdest(env_, warning, &lines_, collect), 0);
    }
    void build() {
        prepare_kkt(1);
        ASSERT_EQ(qp_xo_build_start_basis(e(), qp(), kkt(), &point_), 0);
        const candidate_list& list = kkt()->solution->psuper;
        ASSERT_EQ(list.count, 1);
        ASSERT_EQ(list.index[0], 1);
    }
    // The push of x2 as the crossover makes it: up, its reduced cost held
    // nonpositive.
    int push_x2() {
        qp_view v(kkt());
        spx_work* sw = kkt()->spx_work;
        const std::int32_t p = v.s->basis_pos[v.partner(1)];
        EXPECT_GE(p, 0);
        v.s->partner_row = p;
        v.lb_basic[p] = -kInfBound;
        v.ub_basic[p] = 0.0;
        spx_svec col{};
        spx_get_column(kkt(), 1, &col);
        if (int rc = lu_ftran_packed(kkt()->factor, &sw->hvec, &col, 1, clk_current(e())); rc != 0) return rc;
        sw->enter_col = 1;
        sw->leave_col = -1;
        double step = 0.0;
        return qp_xo_push(e(), kkt(), kXoIncrease, &step, 2.0);
    }
    std::int64_t counter(int which) const { return kkt()->solution->counters[which]; }
    int count(const std::string& text) const {
        int c = 0;
        for (const std::string& l : lines_) c += l == text;
        return c;
    }
    const double x_[2] = {1.0, 2.0}, dj_[2] = {0.0, -8.0}, pi_[1] = {0.0};
    const qp_interior_point point_{x_, dj_, pi_};
    std::vector<std::string> lines_;
};

// A pivot below the sequence's tolerance is refused by the complementary
// step (the basis and the counters untouched, the blocking position kept)
// and taken by the forced one, which counts the exchange.
TEST_F(qp_crossover_sequence_test, SmallPivotsAreRefusedByTheCheckedStepAndForced) {
    struct pivot_case {
        const char* what;
        double pivot_tol;
        int checked;
    };
    // Every pivot of this KKT problem is 1 in size: a tolerance above it
    // makes each one a pivot below the tolerance.
    const pivot_case cases[] = {
        {"pivot above the tolerance", 1e-8, 0},
        {"pivot below the tolerance", 2.0, kQpRetry},
    };
    for (const pivot_case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        ASSERT_EQ(push_x2(), 0);
        qp_view v(kkt());
        qpspx_state* s = v.s;
        // The slack of the row left: the pair of x2 is open.
        ASSERT_EQ(s->open_pair, 1);
        EXPECT_EQ(counter(kCntCrossPExch), 1);
        EXPECT_EQ(counter(kCntCrossPPush), 0);
        std::int32_t entering = -1;
        ASSERT_EQ(qp_xo_next_entering(kkt(), &entering, clk_current(e())), 1);
        // The complement of the slack that left: its row dual slack.
        EXPECT_EQ(entering, v.partner(2));
        const std::vector<int> before = statuses();
        const std::int64_t moves = counter(kCntCrossPExch) + counter(kCntCrossDExch) + counter(kCntCrossDPush);
        kkt()->spx_work->enter_col = entering;
        s->ratio_rec->pivot_tol = c.pivot_tol;
        double estimate = 0.0;
        const int rc = qp_xo_complementary_step(e(), kkt(), &estimate);
        EXPECT_EQ(rc, c.checked);
        if (rc == kQpRetry) {
            EXPECT_EQ(statuses(), before);
            EXPECT_EQ(counter(kCntCrossPExch) + counter(kCntCrossDExch) + counter(kCntCrossDPush), moves);
            EXPECT_GE(s->ratio_rec->chosen, 0);
            EXPECT_EQ(s->open_pair, 1);
            kkt()->spx_work->enter_col = entering;
            ASSERT_EQ(qp_xo_forced_step(e(), kkt(), &estimate), 0);
        }
        // Either way the row dual slack is basic and one more move counted.
        EXPECT_EQ(v.status[entering], kBasic);
        EXPECT_EQ(counter(kCntCrossPExch) + counter(kCntCrossDExch) + counter(kCntCrossDPush), moves + 1);
    }
}

// The sequence's ends: a time limit met inside it gives the pair up and
// stops with 11, the pair closed and every pair with one basic member; a
// singular factor at the end prints the warning once, installs qstart's
// basis and still returns 0, from which the simplex reaches the optimum.
TEST_F(qp_crossover_sequence_test, SequenceEndsByTimeLimitOrSingularBasis) {
    ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1);
    struct trip {
        zlmenv* env;
        int calls = 0, at = 0;
    };
    // The list holds one entry, so the callback is due at every check: its
    // first call comes before the push, its second before the sequence,
    // its third after the sequence's first step.
    auto tighten = [](ZLMCENVptr, void*, int, void* h) {
        auto* t = static_cast<trip*>(h);
        if (++t->calls == t->at) lim_tighten_deadline(t->env, 0.0, 1e75);
        return 0;
    };
    {
        SCOPED_TRACE("time limit inside the sequence");
        build();
        lines_.clear();
        trip t{e(), 0, 3};
        ZLMsetlpcallbackfunc(env_, +tighten, &t);
        ASSERT_EQ(lim_push_frame(e()), 0);
        int stop = -1;
        const int rc = qp_crossover(e(), qp(), kkt(), &point_, &stop);
        lim_pop_frame(e());
        ZLMsetlpcallbackfunc(env_, nullptr, nullptr);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(t.calls, 3);
        EXPECT_EQ(stop, 1);
        EXPECT_EQ(kkt()->status, ZLM_STAT_ABORT_TIME_LIM);
        EXPECT_EQ(kkt()->qpspx->open_pair, -1);
        expect_complementary(statuses());
        EXPECT_EQ(counter(kCntCrossPExch), 1);
        EXPECT_EQ(count("  Primal:  Pushed 0, exchanged 1.\n"), 1);
        EXPECT_EQ(count("Warning: Crossover terminates with a singular basis.\n"), 0);
    }
    {
        SCOPED_TRACE("singular end");
        build();
        lines_.clear();
        // No pivot of the refactorization after the exchange passes.
        spx_work* sw = kkt()->spx_work;
        const double sing_tol = sw->sing_tol;
        sw->sing_tol = 1e6;
        int stop = -1;
        ASSERT_EQ(qp_crossover(e(), qp(), kkt(), &point_, &stop), 0);
        sw->sing_tol = sing_tol;
        EXPECT_EQ(stop, 0);
        EXPECT_EQ(kkt()->status, 0);
        EXPECT_EQ(count("Warning: Crossover terminates with a singular basis.\n"), 1);
        EXPECT_EQ(kkt()->solution->psuper.count, 0);
        expect_complementary(statuses());
        // The whole road: the simplex goes on from qstart's basis.
        double mk = 0.01;
        ASSERT_EQ(qp_simplex_optimize(e(), nullptr, kkt(), 0, 0, 0, nullptr, &mk, 0, 1, 0, 0), 0);
        EXPECT_EQ(kkt()->status, ZLM_STAT_OPTIMAL);
        const std::vector<double> x = kkt_values();
        EXPECT_NEAR(x[0], 0.0, 1e-9);
        EXPECT_NEAR(x[1], 5.0, 1e-9);
    }
}

// A free superbasic pushed down toward zero with nothing blocking it stops
// there, counts as a push and ends nonbasic with status 3; the simplex
// then takes it to the optimum.
TEST_F(qpspx_test, FreeSuperbasicPushedToZeroIsAPushAndEndsFree) {
    // min 1/2 x1^2 - x1 + x2, x1 in [0, 10], x2 free and linear,
    // x1 + x2 >= -5, from x = (1, 0.3), d = (0, 1). The optimum is
    // (2, -7), objective -9.
    const double obj[] = {-1.0, 1.0}, rhs[] = {-5.0}, lb[] = {0, -ZLM_INFBOUND}, ub[] = {10, ZLM_INFBOUND};
    const double val[] = {1, 1};
    const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
    const char sense[] = {'G'};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    const double sep[] = {1.0, 0.0};
    ASSERT_EQ(ZLMcopyqpsep(env_, lp_, sep), 0);
    prepare_kkt(1);
    const double x[] = {1.0, 0.3}, dj[] = {0.0, 1.0}, pi[] = {0.0};
    const qp_interior_point point{x, dj, pi};
    ASSERT_EQ(qp_xo_build_start_basis(e(), qp(), kkt(), &point), 0);
    // The pair rule makes a free column basic: the basis with x2 out and
    // its reduced cost in, and the list with x2 at 0.3, are put in by hand.
    candidate_list* list = &kkt()->solution->psuper;
    while (list->count > 0) spx_cand_remove(list, list->index[list->count - 1]);
    const std::int32_t flags[] = {1, 0, 1};
    qp_xo_install_basis(kkt(), flags, clk_current(e()));
    ASSERT_EQ(spx_cand_insert(e(), list, 1, 0.3), 0);
    lu_invalidate(e(), kkt());
    ASSERT_EQ(qp_xo_refactor(e(), kkt()), 0);
    int stop = -1;
    ASSERT_EQ(qp_crossover(e(), qp(), kkt(), &point, &stop), 0);
    EXPECT_EQ(stop, 0);
    const std::int64_t* n = kkt()->solution->counters;
    EXPECT_EQ(n[kCntCrossPPush], 1);
    EXPECT_EQ(n[kCntCrossPExch], 0);
    EXPECT_EQ(n[kCntCrossDPush] + n[kCntCrossDExch], 0);
    EXPECT_EQ(kkt()->solution->vstat[1], kFreeSuper);
    const std::vector<double> at = kkt_values();
    EXPECT_EQ(at[1], 0.0);
    double mk = 0.01;
    ASSERT_EQ(qp_simplex_optimize(e(), nullptr, kkt(), 0, 0, 0, nullptr, &mk, 0, 1, 0, 0), 0);
    EXPECT_EQ(kkt()->status, ZLM_STAT_OPTIMAL);
    const std::vector<double> end = kkt_values();
    EXPECT_NEAR(end[0], 2.0, 1e-9);
    EXPECT_NEAR(end[1], -7.0, 1e-9);
}

}  // namespace
}  // namespace zelmo::qpspxtest
