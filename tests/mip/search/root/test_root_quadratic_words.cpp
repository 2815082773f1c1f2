// What the root of a linearised nonconvex QP (optimality target 3) sets in
// its solve state: the room for cuts counts the envelope rows of every
// product column as rows and nonzeros of the problem, and a binary
// quadratic program without rows of its own has its automatic BQP setting
// raised to the one that separates at every node. Generated binary
// programs with and without a cardinality row, solved to the enumeration
// optimum; the state read is the searched (reduced) problem's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/quadratic/qp_models.hpp"
#include "mip/search/search.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using namespace qp_test;

// What the searched problem's state held when its search ended.
struct root_words {
    int status = -1;
    std::int32_t rows = -2, cols = -2, products = -1;
    std::int64_t nonzeros = -2;
    std::int32_t bqp = -9;
    std::int32_t row_limit = -1, row_limit2 = -1;
    std::int64_t nz_limit = -1;
    // The limits bc_state_set_cut_limits gives the state as it ended.
    std::int32_t set_row_limit = -1, set_row_limit2 = -1;
    std::int64_t set_nz_limit = -1;
};

class RootQuadraticWords : public product_columns_test {
protected:
    root_words solve(const qp_model& m, double* objective) {
        root_words w;
        ZLMLPptr lp = load_qp_model(env_, m);
        EXPECT_EQ(ZLMmipopt(env_, lp), 0);
        w.status = ZLMgetstat(env_, lp);
        if (ZLMgetobjval(env_, lp, objective) != 0) *objective = 1e300;
        auto* user = reinterpret_cast<zlmlp*>(lp);
        zlmlp* red = user->presolve != nullptr ? user->presolve->reduced_lp : nullptr;
        EXPECT_NE(red, nullptr);
        if (red != nullptr && red->mip != nullptr && red->mip->solve_state != nullptr) {
            mip_solve_state* s = red->mip->solve_state;
            w.rows = s->root_rows;
            w.cols = s->root_cols;
            w.nonzeros = s->root_nonzeros;
            w.products = red->miqp_side != nullptr && miqp_has_qside(red) != 0 ? red->miqp_side->aux_columns : -1;
            w.bqp = s->cuts.bqp_cuts;
            w.row_limit = s->cut_row_limit;
            w.row_limit2 = s->cut_row_limit2;
            w.nz_limit = s->cut_nz_limit;
            bc_state_set_cut_limits(reinterpret_cast<zlmenv*>(env_), red, s);
            w.set_row_limit = s->cut_row_limit;
            w.set_row_limit2 = s->cut_row_limit2;
            w.set_nz_limit = s->cut_nz_limit;
        } else {
            ADD_FAILURE() << "no solve state on the searched problem";
        }
        ZLMfreeprob(env_, &lp);
        return w;
    }
};

// The cut limits grow by three rows and seven nonzeros per product column,
// the envelope rows each product brings into the relaxation. Before, a
// binary program without rows had no room for cuts but its column count:
// 4 x 0 rows, a million nonzeros flat.
TEST_F(RootQuadraticWords, CutLimitsGrowWithTheProductColumns) {
    for (bool row : {false, true}) {
        SCOPED_TRACE(row);
        const qp_model m = binary_qp(14, 12, row);
        double obj = 0;
        const root_words w = solve(m, &obj);
        const double best = m.enumerate();
        EXPECT_TRUE(w.status == ZLMMIP_OPTIMAL || w.status == ZLMMIP_OPTIMAL_TOL) << w.status;
        EXPECT_NEAR(obj, best, 1e-6 * (1 + std::fabs(best)));
        ASSERT_GT(w.products, 0);
        ASSERT_GE(w.rows, 0);
        ASSERT_GE(w.nonzeros, 0);
        const std::int64_t r = w.rows + 3LL * w.products;
        const std::int64_t nz = w.nonzeros + 7LL * w.products;
        EXPECT_EQ(w.set_row_limit, 4 * r);
        EXPECT_EQ(w.set_row_limit2, std::max<std::int64_t>(4 * r, w.cols));
        EXPECT_EQ(w.set_nz_limit, 8 * nz + 1000000);
        // The search's own limits were at least these.
        EXPECT_GE(w.row_limit, w.set_row_limit);
        EXPECT_GE(w.nz_limit, w.set_nz_limit);
    }
}

// The BQP word: raised from automatic (0) to 3 on a binary program whose
// searched problem has no rows; kept with a row, and kept when the user
// chose a setting. Every run reaches the enumeration optimum.
TEST_F(RootQuadraticWords, BqpWordOfABinaryProgramWithoutRows) {
    struct Case {
        bool row;
        int setting;
        int word;
    } const cases[] = {{false, 0, 3}, {true, 0, 0}, {false, -1, -1}, {false, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << " " << c.setting);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BQPCUTS, c.setting), 0);
        const qp_model m = binary_qp(14, 11, c.row);
        double obj = 0;
        const root_words w = solve(m, &obj);
        const double best = m.enumerate();
        EXPECT_TRUE(w.status == ZLMMIP_OPTIMAL || w.status == ZLMMIP_OPTIMAL_TOL) << w.status;
        EXPECT_NEAR(obj, best, 1e-6 * (1 + std::fabs(best)));
        EXPECT_EQ(w.rows, c.row ? 1 : 0);
        EXPECT_EQ(w.bqp, c.word);
    }
}

// The raised word is the setting the search then follows: without rows of
// its own, the automatic setting separates BQP cuts at the nodes as the
// aggressive setting 3 does, cut for cut, node for node and tick for tick,
// and both reach the enumeration optimum. One root round leaves the tree
// nodes to cut. Before, the automatic setting cut at the root alone: 13
// and 5 BQP cuts in 10 and 3 nodes where the aggressive one found 50 and
// 19 in 4 nodes each.
TEST_F(RootQuadraticWords, WithoutRowsTheAutomaticBqpSettingSeparatesAsTheAggressiveOne) {
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_CUTPASS, 1), 0);
    for (std::uint64_t seed : {12u, 14u}) {
        SCOPED_TRACE(seed);
        const qp_model m = binary_qp(20, seed, false);
        const double best = m.enumerate();
        qp_answer a[2];
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BQPCUTS, k == 0 ? 0 : 3), 0);
            a[k] = solve_qp_model(env_, m);
            check_qp_answer(m, a[k], best);
        }
        EXPECT_GT(a[1].nodes, 0);
        EXPECT_EQ(a[0].bqp, a[1].bqp);
        EXPECT_EQ(a[0].nodes, a[1].nodes);
        EXPECT_EQ(a[0].ticks, a[1].ticks);
    }
}

// The envelope rows the root puts into the relaxation widen the row
// limits beyond the formula, and a resumed search, which sets the limits
// up again before its root and once more after it, keeps them widened.
// Before, the resumed pass went on with the formula's limits alone: the
// envelope rows ate the room for cuts again.
TEST_F(RootQuadraticWords, AResumedSearchKeepsTheRoomOfTheEnvelopeRows) {
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_CUTPASS, 1), 0);
    const qp_model m = binary_qp(20, 12, true);
    const double best = m.enumerate();
    ZLMLPptr lp = load_qp_model(env_, m);
    auto* user = reinterpret_cast<zlmlp*>(lp);
    auto* env = reinterpret_cast<zlmenv*>(env_);
    struct limits {
        std::int32_t rows = -1, rows2 = -1, envelope = -1, formula = -1;
    };
    auto read = [&]() {
        limits l;
        zlmlp* red = user->presolve != nullptr ? user->presolve->reduced_lp : nullptr;
        if (red == nullptr || red->mip == nullptr || red->mip->solve_state == nullptr) {
            ADD_FAILURE() << "no solve state on the searched problem";
            return l;
        }
        mip_solve_state* s = red->mip->solve_state;
        l.rows = s->cut_row_limit;
        l.rows2 = s->cut_row_limit2;
        l.envelope = s->envelope_rows;
        bc_state_set_cut_limits(env, red, s);
        l.formula = s->cut_row_limit;
        s->cut_row_limit = l.rows;
        s->cut_row_limit2 = l.rows2;
        return l;
    };
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 2), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp), 0);
    const int stopped = ZLMgetstat(env_, lp);
    ASSERT_TRUE(stopped == ZLMMIP_NODE_LIM_FEAS || stopped == ZLMMIP_NODE_LIM_INFEAS) << stopped;
    const limits first = read();
    ASSERT_GT(first.envelope, 0);
    EXPECT_EQ(first.rows, first.formula + first.envelope);
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 9223372036800000000LL), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp), 0);
    const int status = ZLMgetstat(env_, lp);
    EXPECT_TRUE(status == ZLMMIP_OPTIMAL || status == ZLMMIP_OPTIMAL_TOL) << status;
    double obj = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp, &obj), 0);
    EXPECT_NEAR(obj, best, 1e-6 * (1 + std::fabs(best)));
    const limits resumed = read();
    EXPECT_EQ(resumed.envelope, first.envelope);
    EXPECT_EQ(resumed.rows, first.rows);
    EXPECT_EQ(resumed.rows2, first.rows2);
    ZLMfreeprob(env_, &lp);
}

}  // namespace
}  // namespace zelmo
