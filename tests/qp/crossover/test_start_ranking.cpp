// The roads of QP crossover's starting basis: the crash over ranked
// columns, which must come out square and regular over the QP's rows
// whatever it is handed, the Q-active columns, and the road the builder
// records for a point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qp/crossover/qp_crossover.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"
#include "qp/simplex/qp_answer_check.hpp"
#include "qp/simplex/qpspx_fixture.hpp"

namespace zelmo::qpspxtest {
namespace {

// Three rows over four columns, x2 = 2 x0 so that a list holding both is
// dependent, and {x0, x1, x3} regular; bounds [0, 5].
//   x0: (1, 1, 0)   x1: (0, 1, 1)   x2: (2, 2, 0)   x3: (0, 0, 1)
constexpr double kA[3][4] = {{1, 0, 2, 0}, {1, 1, 2, 0}, {0, 1, 0, 1}};

class start_ranking_test : public qpspx_test {
protected:
    void load(const char* senses, const std::vector<double>& diag) {
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "ranking");
        const double obj[] = {1, 2, 3, 4}, rhs[] = {1, 2, 3}, lb[] = {0, 0, 0, 0}, ub[] = {5, 5, 5, 5};
        const double val[] = {1, 1, 1, 1, 2, 2, 1};
        const int beg[] = {0, 2, 4, 6}, cnt[] = {2, 2, 2, 1}, ind[] = {0, 1, 1, 2, 0, 1, 2};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 4, 3, 1, obj, rhs, senses, beg, cnt, ind, val, lb, ub, nullptr), 0);
        ASSERT_EQ(ZLMcopyqpsep(env_, lp_, diag.data()), 0);
        prepare_kkt(1);
    }
    // Determinant of the 3 x 3 QP basis the flags choose (pair k < 4 the
    // column x_k, pair 4 + i the unit column of row i), computed densely.
    static double basis_det(const std::vector<std::int32_t>& flags) {
        double m[3][3] = {};
        int c = 0;
        for (int k = 0; k < 7; ++k) {
            if (flags[k] == 0) continue;
            if (c == 3) return 0.0;
            for (int i = 0; i < 3; ++i) m[i][c] = k < 4 ? kA[i][k] : (k - 4 == i ? 1.0 : 0.0);
            ++c;
        }
        if (c != 3) return 0.0;
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }
};

// Whatever list the crash starts from (empty, dependent, short), it comes
// out with one column per row, a regular basis, and keeps a regular list.
TEST_F(start_ranking_test, CrashComesOutSquareAndRegular) {
    struct crash_case {
        const char* what;
        const char* senses;
        std::vector<std::int32_t> chosen;
        std::vector<std::int32_t> must_keep;
    };
    const crash_case cases[] = {
        {"empty list, equality rows", "EEE", {}, {}},
        {"dependent pair in the list", "EEE", {0, 2}, {}},
        {"regular list kept", "LGL", {0, 1}, {0, 1}},
        {"slacks of inequality rows", "LGL", {4, 5, 6}, {4, 5, 6}},
    };
    // Ranked: x2, x0, x1, x3, then the slacks.
    const std::int32_t order[] = {2, 0, 1, 3, 4, 5, 6};
    for (const crash_case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.senses, {1.0, 1.0, 1.0, 1.0});
        std::vector<std::int32_t> chosen(3, -1);
        for (std::size_t t = 0; t < c.chosen.size(); ++t) chosen[t] = c.chosen[t];
        std::int32_t count = static_cast<std::int32_t>(c.chosen.size());
        std::vector<std::int32_t> flags(7, -1);
        ASSERT_EQ(qp_xo_crash_columns(e(), qp(), kkt(), order, &count, chosen.data(), flags.data()), 0);
        EXPECT_EQ(count, 3);
        int basic = 0;
        for (std::int32_t f : flags) basic += f;
        EXPECT_EQ(basic, 3);
        // x0 and x2 are dependent: never both.
        EXPECT_FALSE(flags[0] == 1 && flags[2] == 1);
        EXPECT_GT(std::fabs(basis_det(flags)), 1e-12);
        for (std::int32_t k : c.must_keep) {
            EXPECT_EQ(flags[k], 1) << k;
        }
    }
}

// The Q-active road: the curved columns ranked before the first clearly
// bound one are basic when they cover the rows; a linear column is not;
// fewer curved columns than rows leave the road to the crash.
TEST_F(start_ranking_test, QActiveRoadTakesTheCurvedColumns) {
    struct active_case {
        const char* what;
        std::vector<double> diag;
        std::vector<double> x;
        int result;
        std::vector<std::int32_t> flags;
    };
    const active_case cases[] = {
        {"all curved and interior", {1, 1, 1, 1}, {1, 1, 1, 1}, 0, {1, 1, 1, 1, 0, 0, 0}},
        {"x3 linear: the curved ones miss a row", {1, 1, 1, 0}, {1, 1, 1, 1}, kQpXoRoadSkipped, {}},
        {"x3 at its bound", {1, 1, 1, 1}, {1, 1, 1, 0}, kQpXoRoadSkipped, {}},
        {"fewer curved columns than rows", {1, 1, 0, 0}, {1, 1, 1, 1}, kQpXoRoadSkipped, {}},
    };
    for (const active_case& c : cases) {
        SCOPED_TRACE(c.what);
        load("EEE", c.diag);
        const double dj[] = {0.0, 0.0, 0.0, c.x[3] == 0.0 ? 1.0 : 0.0}, pi[] = {0.0, 0.0, 0.0};
        const qp_interior_point point{c.x.data(), dj, pi};
        std::vector<double> val(static_cast<std::size_t>(kkt()->data->ncols));
        qp_xo_kkt_point(qp(), kkt(), &point, val.data());
        std::vector<std::int32_t> flags(7, -1);
        EXPECT_EQ(qp_xo_q_active_flags(e(), qp(), kkt(), val.data(), flags.data()), c.result);
        if (c.result == 0) {
            EXPECT_EQ(flags, c.flags);
        }
    }
}

// A non-separable Q tells its curved columns by the pivots of its factor;
// a factor that holds no pivots tells nothing, and the road answers 9001
// (the driver then builds its qstart basis) instead of a basis it never
// installed.
TEST_F(start_ranking_test, QFactorWithoutPivotsLeavesTheBasisToQstart) {
    load("EEE", {1.0, 1.0, 1.0, 1.0});
    ASSERT_EQ(ZLMchgqpcoef(env_, lp_, 0, 1, 0.25), 0);
    prepare_kkt(1);
    const double x[] = {1, 1, 1, 1}, dj[] = {0, 0, 0, 0}, pi[] = {0, 0, 0};
    const qp_interior_point point{x, dj, pi};
    std::vector<double> val(static_cast<std::size_t>(kkt()->data->ncols));
    qp_xo_kkt_point(qp(), kkt(), &point, val.data());
    ASSERT_EQ(qp_factor_q(e(), qp()->q_obj, 1.0), 0);
    auto* f = static_cast<qp_q_factor*>(qp()->q_obj->chol);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(qp_current_factor(qp()), f);
    std::vector<std::int32_t> flags(7, -1);
    EXPECT_EQ(qp_xo_q_active_flags(e(), qp(), kkt(), val.data(), flags.data()), 0);
    EXPECT_EQ(flags, (std::vector<std::int32_t>{1, 1, 1, 1, 0, 0, 0}));
    for (int held : {0, 1}) {
        SCOPED_TRACE(held == 0 ? "no supernodal factor" : "no column map");
        cholesky_factor* chol = f->chol;
        std::int32_t* cols = f->cols;
        if (held == 0) f->chol = nullptr;
        else f->cols = nullptr;
        flags.assign(7, -1);
        EXPECT_EQ(qp_xo_q_active_flags(e(), qp(), kkt(), val.data(), flags.data()), kQpXoDistant);
        f->chol = chol;
        f->cols = cols;
    }
}

// The builder records its road: a point near the optimum keeps the pair
// rule; one the pair rule cannot fit ends on the slack basis and then
// falls back.
TEST_F(start_ranking_test, BuilderRecordsItsRoad) {
    // min 1/2 x0^2 + 1/2 x1^2 - x0 + x1 over x0 + x1 <= 5, [0, 10]: the
    // optimum is (1, 0) with d1 = 1.
    struct road_case {
        const char* what;
        double x1, dj1;
        int result, road;
    };
    const road_case cases[] = {
        {"near the optimum", 1e-3, 1.0, 0, kQpXoRoadPair},
        {"far from it", 4.0, 0.0, kQpXoDistant, kQpXoRoadSlack},
    };
    for (const road_case& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "small");
        const double obj[] = {c.road == kQpXoRoadSlack ? -3.0 : -1.0, c.road == kQpXoRoadSlack ? 20.0 : 1.0}, rhs[] = {5.0}, lb[] = {0, 0},
                     ub[] = {10, 10}, val[] = {1, 1};
        const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, obj, rhs, "L", beg, cnt, ind, val, lb, ub, nullptr), 0);
        const double sep[] = {1.0, 1.0};
        ASSERT_EQ(ZLMcopyqpsep(env_, lp_, sep), 0);
        prepare_kkt(1);
        const double x[] = {c.road == kQpXoRoadSlack ? 0.0 : 1.0, c.x1}, dj[] = {0.0, c.dj1}, pi[] = {0.0};
        const qp_interior_point point{x, dj, pi};
        EXPECT_EQ(qp_xo_build_start_basis(e(), qp(), kkt(), &point), c.result);
        EXPECT_EQ(kkt()->qpspx->xo_start_road, c.road);
    }
}

// A basic reduced cost of the wrong sign for its column's bound is shifted
// onto the right side for the crossover, and the simplex takes the shift
// back: min 1/2 x0^2 + 1/2 x1^2 - x0 + c1 x1 over x0 + x1 <= 5, [0, 10]
// from the point (1, 0) with d1 = 0, whose basis makes d1 = c1 basic.
TEST_F(start_ranking_test, CostShiftsPutBasicDualsOnTheirSide) {
    struct shift_case {
        const char* what;
        double c1;
        bool shifted;
    };
    const shift_case cases[] = {
        {"right sign: no shift", 1e-3, false},
        {"wrong sign: shifted", -1e-3, true},
    };
    for (const shift_case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int direct = 1; direct >= 0; --direct) {
            ZLMfreeprob(env_, &lp_);
            int st = 0;
            lp_ = ZLMcreateprob(env_, &st, "shift");
            const double obj[] = {-1.0, c.c1}, rhs[] = {5.0}, lb[] = {0, 0}, ub[] = {10, 10}, val[] = {1, 1};
            const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
            ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, obj, rhs, "L", beg, cnt, ind, val, lb, ub, nullptr), 0);
            const double sep[] = {1.0, 1.0};
            ASSERT_EQ(ZLMcopyqpsep(env_, lp_, sep), 0);
            const double x[] = {1.0, 0.0}, dj[] = {0.0, 0.0}, pi[] = {0.0};
            const qp_interior_point point{x, dj, pi};
            if (direct == 1) {
                prepare_kkt(1);
                ASSERT_EQ(qp_xo_build_start_basis(e(), qp(), kkt(), &point), 0);
                const qpspx_state* s = kkt()->qpspx;
                const int d1 = kkt()->kkt_info->dual_col_first + 1;
                ASSERT_GE(s->basis_pos[d1], 0);
                EXPECT_GE(kkt()->solution->xbasic[s->basis_pos[d1]], 0.0);
                EXPECT_EQ(s->perturb.shift_count > 0, c.shifted);
                continue;
            }
            ASSERT_EQ(qp_optimize_from_point(e(), qp(), nullptr, 1, &point), 0);
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            double z = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
            // x1 = max(0, -c1): the shift leaves no trace on the optimum.
            const double x1 = c.c1 < 0.0 ? -c.c1 : 0.0;
            EXPECT_NEAR(z, -0.5 + 0.5 * x1 * x1 + c.c1 * x1, 1e-12);
            qpcheck::expect_optimal_answer(env_, lp_, 1e-9);
        }
    }
}

}  // namespace
}  // namespace zelmo::qpspxtest
