// Condition estimate and factor queries on records of every copy.
#include <gtest/gtest.h>

#include <algorithm>

#include "problem/problem_fixture.hpp"
#include "test_solve_fixture.hpp"

namespace zelmo::test {
namespace {

// Checks what can be read off a factor without a full solve, and what the solve entry points do
// when there is no usable factor. The typed tests build a HandFactor, whose permutations, pivots
// and dense inverse are known, call a query on it and compare with values worked out by hand or
// from that inverse. DiagBasis pairs such a factor with a matching basis view for the condition
// estimate. The refusal tests flip the factored flag, or start from a problem with no factor, and
// expect code 1258.
template <class T>
class SolveQueries : public ::testing::Test {};
using Copies = ::testing::Types<std::pair<double, std::int64_t>, std::pair<double, std::int32_t>,
                                std::pair<long double, std::int64_t>,
                                std::pair<long double, std::int32_t>>;
TYPED_TEST_SUITE(SolveQueries, Copies);

// A diagonal basis: structural column q holds d at the row its factor
// position pivots.
template <class V, class P>
struct DiagBasis {
    HandFactor<V, P> h;
    std::vector<std::int64_t> beg;
    std::vector<std::int32_t> cnt, ind, head;
    std::vector<double> val;
    lu_basis_view view{};
    // Zero densities with the first triangle and the skipped U columns both spanning all m
    // positions leave only the pivots to act.
    explicit DiagBasis(const std::vector<double>& d)
        : h(HandShape{static_cast<int>(d.size()), 0, 0, static_cast<int>(d.size()),
                     static_cast<int>(d.size()), 0, 0, 11}) {
        const int m = static_cast<int>(d.size());
        beg.resize(m);
        cnt.assign(m, 1);
        ind.resize(m);
        val.resize(m);
        head.resize(m);
        for (int k = 0; k < m; ++k) {
            h.inv_pivot[k] = V(1) / static_cast<V>(d[k]);
            // Goes from L position k through its U position to the basis column, so that head
            // names structural column k in the slot where the factor solves for it.
            const int col = h.upos_col[h.lpos_upos[k]];
            head[col] = k;  // structural column k
            beg[k] = k;
            ind[k] = h.lpos_row[k];
            val[k] = d[k];
        }
        view = lu_basis_view{m, beg.data(), cnt.data(), ind.data(), val.data(), head.data(), nullptr};
    }
};

TYPED_TEST(SolveQueries, ConditionEstimateOfDiagonalBases) {
    using V = typename TypeParam::first_type;
    using P = typename TypeParam::second_type;
    struct Case {
        std::vector<double> diag;
        double cap;
        double expect;
    };
    // For a diagonal basis the expected value is the largest magnitude times the largest inverse
    // magnitude: 4, -2, 0.5 gives 4 * (1 / 0.5) = 8. In the fourth case the inverse reaches 1e40,
    // above the cap of 1e16, and the fixed result 1e75 is expected. An empty basis gives 0.
    const Case cases[] = {
        {{1.0, 1.0}, 1e37, 1.0},
        {{1.0, 1e-8}, 1e37, 1e8},
        {{4.0, -2.0, 0.5}, 1e37, 8.0},
        {{1.0, 1e-40}, 1e16, 1e75},  // beyond the cap
        {{}, 1e37, 0.0},
    };
    for (const Case& c : cases) {
        DiagBasis<V, P> b(c.diag);
        double out = -5.0;
        EXPECT_EQ(0, lu_condition_estimate_core(nullptr, b.h.f, b.view, &out, c.cap, clk_dummy_counter()));
        // The tolerance is relative, so the empty case has tolerance 0 and must return exactly 0.
        // The start value -5 shows up if nothing was written.
        EXPECT_NEAR(c.expect, out, 1e-9 * c.expect);
        EXPECT_TRUE(b.h.clean());
    }
    // A slack basis: every row sum is 1 and the estimate is 1.
    DiagBasis<V, P> s({1.0, 1.0, 1.0, 1.0});
    std::vector<std::int32_t> slack_head(4), slack_row(4);
    for (int k = 0; k < 4; ++k) {
        // Heads 4 to 7 lie past the four structural columns, so head 4 + k means slack k, whose
        // row comes from slack_row. That row has to be the one position k pivots.
        slack_head[s.h.upos_col[s.h.lpos_upos[k]]] = 4 + k;
        slack_row[k] = s.h.lpos_row[k];
    }
    s.view.head = slack_head.data();
    s.view.slack_row = slack_row.data();
    double out = 0;
    EXPECT_EQ(0, lu_condition_estimate_core(nullptr, s.h.f, s.view, &out, 1e37, clk_dummy_counter()));
    EXPECT_DOUBLE_EQ(1.0, out);
}

TYPED_TEST(SolveQueries, SizesAndPermutations) {
    using V = typename TypeParam::first_type;
    using P = typename TypeParam::second_type;
    HandFactor<V, P> h(HandShape{10, 0.2, 0.2, 4, 0, 0, 0, 3});
    LuFactorBase* base = &h.f;
    struct Case {
        int tri1, tri2, max_size, nontri;
    };
    // With m = 10, a second count of 7 leaves 10 - 7 = 3 positions outside the triangles. A count
    // of 12 passes m and must give 0, not -2.
    for (const Case& c : {Case{4, 7, 7, 3}, Case{10, 12, 12, 0}, Case{0, 0, 0, 10}}) {
        base->tri1_count = c.tri1;
        base->tri2_count = c.tri2;
        EXPECT_EQ(c.max_size, lu_max_size(base));
        EXPECT_EQ(c.nontri, lu_nontriangular_count(base));
    }
    h.f.basis_nnz_factored = 17;
    h.f.factor_nnz_factored = 23;
    EXPECT_EQ(17, lu_basis_nnz_factored(base));
    EXPECT_EQ(23, lu_factor_nnz_factored(base));
    const std::int32_t *a = nullptr, *b = nullptr;
    // Either output may be left out, so a call with two null pointers must simply return.
    lu_get_permutations(base, nullptr, nullptr);
    lu_get_permutations(base, &a, &b);
    // These compare addresses: the caller gets the factor's own arrays, not copies.
    EXPECT_EQ(h.f.lpos_row, a);
    EXPECT_EQ(h.f.upos_col, b);
    std::vector<double> piv(10, -1.0);
    lu_scatter_inv_pivots(base, piv.data(), clk_dummy_counter());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(static_cast<double>(h.inv_pivot[i]), piv[h.upos_col[i]]);
}

TYPED_TEST(SolveQueries, ReachCountsBoundTheInverseAndStayCapped) {
    using V = typename TypeParam::first_type;
    using P = typename TypeParam::second_type;
    for (const HandShape& s : {HandShape{40, 0.1, 0.1, 3, 2, 0, 0, 21}, HandShape{60, 0.3, 0.3, 0, 0, 0, 0, 22}}) {
        HandFactor<V, P> h(s);
        const int m = s.m;
        // Weight 1 on one row: every basis column the solve of that unit
        // column reaches gets a count of at least 1.
        for (int r = 0; r < m; r += 7) {
            std::vector<double> w(m, 0.0);
            w[r] = 1.0;
            // The same array serves as source and result, so this also covers the call in place.
            lu_ftran_reach_count(h.f, w.data(), w.data(), clk_dummy_counter());
            for (int j = 0; j < m; ++j) {
                EXPECT_LE(w[j], m);
                if (h.dinv[static_cast<std::size_t>(j) * m + r] != 0) { EXPECT_GE(w[j], 1.0) << j; }
            }
        }
        // All weights 1: each count bounds the nonzeros of that row of B⁻¹
        // and never passes m.
        std::vector<double> src(m, 1.0), w(m, 0.0);
        // Counts may overestimate but not fall short. Since a row of the inverse has at most m
        // nonzeros, the lower bound and the cap at m cannot conflict.
        lu_ftran_reach_count(h.f, w.data(), src.data(), clk_dummy_counter());
        for (int j = 0; j < m; ++j) {
            int nnz = 0;
            for (int r = 0; r < m; ++r) nnz += h.dinv[static_cast<std::size_t>(j) * m + r] != 0;
            EXPECT_GE(w[j], nnz);
            EXPECT_LE(w[j], m);
        }
    }
    // Empty L and U: the source permuted to basis columns.
    HandFactor<V, P> e(HandShape{9, 0, 0, 9, 9, 0, 0, 23});
    std::vector<double> src(9), w(9);
    // Distinct values 1 to 9 expose any misplaced entry, and the largest equals m, so the cap
    // changes none of them.
    for (int i = 0; i < 9; ++i) src[i] = i + 1;
    lu_ftran_reach_count(e.f, w.data(), src.data(), clk_dummy_counter());
    for (int k = 0; k < 9; ++k) EXPECT_EQ(src[e.lpos_row[k]], w[e.upos_col[e.lpos_upos[k]]]);
}

TYPED_TEST(SolveQueries, StaleFactorIsRefused) {
    using V = typename TypeParam::first_type;
    using P = typename TypeParam::second_type;
    HandFactor<V, P> h(HandShape{30, 0.1, 0.1, 2, 2, 2, 0, 31});
    LuFactorBase* base = &h.f;
    detclock* clk = clk_dummy_counter();
    std::vector<double> a(30, 0.0), x(30, 7.0);
    a[3] = 1.0;
    std::vector<std::int32_t> ind(30, 0);
    std::vector<double> val(30, 0.0), hv(30, 0.0);
    spx_svec col{1, ind.data(), val.data()};
    ind[0] = 3;
    val[0] = 1.0;
    spx_hvec res{30, 0, 0, ind.data(), hv.data()};
    spx_svec out{0, ind.data(), val.data()};
    // The refused pass must come first: x is shared by both passes, and a successful solve would
    // overwrite the 7s that prove nothing was written.
    for (int factored : {0, 1}) {
        base->factored = factored;
        const int expect = factored ? 0 : 1258;
        EXPECT_EQ(expect, lu_ftran(base, x.data(), a.data(), clk));
        EXPECT_EQ(expect, lu_btran(base, x.data(), a.data(), clk));
        EXPECT_EQ(expect, lu_btran_unit(base, 4, clk));
        EXPECT_EQ(expect, lu_btran_row(base, &out, 4, clk));
        EXPECT_EQ(expect, lu_ftran_sparse(base, &res, &col, clk));
        EXPECT_EQ(expect, lu_load_column(base, &col, -1, clk));
        // The paired and counted forms go through the same check.
        std::vector<double> r1(30, 7.0), y(30, 7.0), pv(30, 0.0), ov(30, 0.0), sv(30, 0.0);
        std::vector<std::int32_t> ci{3}, pi(30, 0), oi(30, 0), si(30, 0);
        std::vector<double> cv{1.0};
        // The input has its own arrays because several calls reuse it, and their results must not
        // overwrite it.
        const spx_svec in{1, ci.data(), cv.data()};
        spx_hvec pres{30, 0, 0, pi.data(), pv.data()};
        spx_svec pout{0, oi.data(), ov.data()};
        spx_hvec sec{30, 0, 0, si.data(), sv.data()};
        std::int64_t w1 = 0, w2 = 0;
        // Zero is the clean start for a companion result when the solve runs; 7 is the marker
        // checked after a refusal. The refill before the counted call removes what the first one
        // wrote.
        std::fill(r1.begin(), r1.end(), factored ? 0.0 : 7.0);
        EXPECT_EQ(expect, lu_ftran_pair(base, &pres, &in, r1.data(), &in, -1, clk));
        std::fill(r1.begin(), r1.end(), factored ? 0.0 : 7.0);
        EXPECT_EQ(expect, lu_ftran_pair_counted(base, &pres, &in, r1.data(), &in, &w1, &w2, -1, clk));
        EXPECT_EQ(expect, lu_ftran_counted(base, &pres, &in, &w1, -1, clk));
        EXPECT_EQ(expect, lu_btran_sparse(base, &pout, &in, clk));
        EXPECT_EQ(expect, lu_btran_pair_row(base, &pout, 4, y.data(), &sec, clk));
        EXPECT_EQ(expect, lu_btran_pair_row_counted(base, &pout, 4, y.data(), &sec, &w1, &w2, clk));
        EXPECT_EQ(expect, lu_btran_row_counted(base, &pout, 4, &w1, clk));
        if (!factored) {
            EXPECT_EQ(1258, lu_ftran_reach_count(base, r1.data(), a.data(), clk));
        }
        if (!factored) {
            for (double v : r1) EXPECT_EQ(7.0, v);
            for (double v : y) EXPECT_EQ(7.0, v);
        }
        if (!factored) {
            for (double v : x) EXPECT_EQ(7.0, v);  // nothing written
            // An accepted unit solve would have recorded column 4 here, so -1 shows the cached row
            // was not touched either.
            EXPECT_EQ(-1, base->unit_row_col);
        }
        EXPECT_TRUE(h.clean());
    }
}

class SolveRefusal : public ProblemTest {};

// The estimate must overwrite out with -1 on refusal, so a caller that ignores the return code
// does not read a plausible condition number.
TEST_F(SolveRefusal, ConditionEstimateWithoutFactorIs1258) {
    zlmlp* lp = make_problem();
    ASSERT_NE(nullptr, lp);
    double out = 0.0;
    EXPECT_EQ(1258, lu_condition_estimate(env_, lp, &out, 1e37));
    EXPECT_EQ(-1.0, out);
    EXPECT_EQ(1258, lu_condition_estimate_d32(env_, lp, &out, 1e37));
    lp_free(env_, &lp);
}

}  // namespace
}  // namespace zelmo::test
