// The LP reductions the MIP presolve calls on its own states (is_mip set):
// the free column singleton entry, the largest-coefficient query and the
// aggregator, each leaving substitution records (x_j = constant + sum of
// coefficient x_k) and the removal statuses -4, -5 and -8 in place of the
// kinded records of LP mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "presolve/aggregator/agg_aggregator.hpp"
#include "presolve/lp_reductions.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/presolve_fixture.hpp"
#include "presolve/reduced_point_check.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = 1e20;

using term_list = std::vector<std::pair<int, double>>;

term_list terms(const postsolve_record* r) {
    term_list t;
    for (std::int32_t k = 0; k < r->nterms; ++k) t.emplace_back(r->ind[k], r->val[k]);
    return t;
}

// Row 0: a x + 4 y + 2 z = rhs with x free; row 1: y + z <= 10
// keeps y and z from being singletons. Column statuses planted before the
// pass stand for earlier reductions of the MIP presolve.
struct mip_singleton_case {
    const char* what;
    std::string ctype;
    double a, rhs;
    std::int32_t sw_1042;
    std::int32_t planted_y;  // col_map of y before the pass (0: left)
    bool removed;
    std::int32_t status;  // col_map of x afterwards
};

class MipModePasses : public PresolveTest {};

TEST_F(MipModePasses, FreeColumnSingletonLeavesSubstitutionRecords) {
    const std::vector<mip_singleton_case> cases = {
        {"continuous x", "CCC", 2, 6, 0, 0, true, kColSubstituted},
        {"continuous x, y dual reduced", "CCC", 2, 6, 0, kColDualReduced, true, kColDualReduced},
        {"continuous x, y from an inequality", "CCC", 2, 6, 0, kColIneqSubstituted, true, kColIneqSubstituted},
        {"integer x needs 1042", "III", 2, 6, 0, 0, false, 0},
        {"integer x, integral row", "III", 2, 6, 1, 0, true, kColSubstituted},
        {"integer x, fractional right-hand side", "III", 2, 5, 1, 0, false, 0},
        {"integer x, continuous neighbour", "ICI", 2, 6, 1, 0, false, 0},
    };
    for (const mip_singleton_case& c : cases) {
        SCOPED_TRACE(c.what);
        small_lp s;
        s.rows = 2;
        s.cols = 3;
        s.entries = {{0, 0, c.a}, {0, 1, 4}, {1, 1, 1}, {0, 2, 2}, {1, 2, 1}};
        s.sense = "EL";
        s.rhs = {c.rhs, 10};
        s.lb = {-kInf, 0, 0};
        s.ub = {kInf, 5, 5};
        s.obj = {1, 0, 0};
        s.ctype = c.ctype;
        presolve_state* ps = load(build(s));
        ASSERT_EQ(ps->is_mip, 1);
        ps->mip_sw_1042 = c.sw_1042;
        if (c.planted_y != 0) ps->col_map[1] = c.planted_y;
        ASSERT_EQ(pre_free_column_singletons(env_, ps), 0);
        EXPECT_EQ(ps->reduction_list, nullptr) << "MIP mode pushes no kinded record";
        if (!c.removed) {
            EXPECT_EQ(ps->col_len[0], 1);
            EXPECT_EQ(ps->subst_list, nullptr);
            continue;
        }
        EXPECT_EQ(ps->col_len[0], -1);
        EXPECT_EQ(ps->row_len[0], -1);
        EXPECT_EQ(ps->row_map[0], -2);
        EXPECT_EQ(ps->col_map[0], c.status);
        const postsolve_record* r = ps->subst_list;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->col, 0);
        EXPECT_DOUBLE_EQ(r->value, c.rhs / c.a);
        EXPECT_EQ(terms(r), (term_list{{1, -4 / c.a}, {2, -2 / c.a}}));
        // x's cost went into the others: c_y = -4/a, c_z = -2/a.
        EXPECT_DOUBLE_EQ(ps->obj[1], -4 / c.a);
        EXPECT_DOUBLE_EQ(ps->obj[2], -2 / c.a);
        EXPECT_DOUBLE_EQ(ps->obj_offset, c.rhs / c.a);
        expect_copies_agree(ps);
    }
}

TEST_F(MipModePasses, ColumnMaxCoefCountsActiveRowsOnly) {
    small_lp s;
    s.rows = 3;
    s.cols = 2;
    s.entries = {{0, 0, -7}, {1, 0, 3}, {2, 0, 0.5}, {2, 1, 1}};
    s.rhs = {10, 10, 10};
    s.ub = {5, 5};
    s.ctype = "IC";
    presolve_state* ps = load(build(s));
    ASSERT_EQ(ps->is_mip, 1);
    EXPECT_DOUBLE_EQ(pre_column_max_coef(ps, 0, pre_counter(env_)), 7.0);
    ps->row_len[0] = -1;
    EXPECT_DOUBLE_EQ(pre_column_max_coef(ps, 0, nullptr), 3.0);
    ps->row_len[1] = -1;
    ps->row_len[2] = -1;
    EXPECT_DOUBLE_EQ(pre_column_max_coef(ps, 0, nullptr), 0.0) << "no active row left";
}

// The aggregator on MIP states: equality substitution (x0 in row 0 with
// 2 x0 + x1 - x2 = 4), inequality substitution (x0 in 2 x0 + x1 + x2 <= 10),
// and the statuses handed on by a row column that an earlier reduction
// marked.
struct mip_agg_case {
    const char* what;
    char sense;
    std::int32_t planted_x1;
    std::int32_t status;
    term_list expected;
    double constant;
};

TEST_F(MipModePasses, AggregatorRecordsAndStatuses) {
    const std::vector<mip_agg_case> cases = {
        {"equality", 'E', 0, kColSubstituted, {{1, -0.5}, {2, 0.5}}, 2},
        {"equality, x1 dual reduced", 'E', kColDualReduced, kColDualReduced, {{1, -0.5}, {2, 0.5}}, 2},
        {"equality, x1 from an inequality", 'E', kColIneqSubstituted, kColIneqSubstituted, {{1, -0.5}, {2, 0.5}},
         2},
        {"inequality", 'L', 0, kColIneqSubstituted, {{0, 1.0}, {1, -0.5}, {2, 0.5}}, 2},
        {"inequality, x1 dual reduced", 'L', kColDualReduced, kColDualReduced, {{0, 1.0}, {1, -0.5}, {2, 0.5}}, 2},
    };
    for (const mip_agg_case& c : cases) {
        SCOPED_TRACE(c.what);
        // x0 free only in row 0; x1 and x2 in row 0 and row 1, which keeps
        // them from being candidates of their own.
        small_lp s;
        s.rows = 2;
        s.cols = 4;
        s.entries = {{0, 0, 2}, {0, 1, 1}, {1, 1, 1}, {0, 2, -1}, {1, 2, 1}, {1, 3, 1}};
        s.sense = std::string(1, c.sense) + "L";
        s.rhs = {4, 10};
        s.lb = {-kInf, 0, 0, 0};
        s.ub = {kInf, 5, 5, 5};
        s.obj = {1, 0, 0, 1};
        s.ctype = "CCCC";
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        ASSERT_EQ(ps->is_mip, 1);
        if (c.planted_x1 != 0) ps->col_map[1] = c.planted_x1;
        ASSERT_EQ(agg_run_aggregator(env_, lp, nullptr, 1), 0);
        EXPECT_EQ(ps->reduction_list, nullptr);
        ASSERT_NE(ps->subst_list, nullptr);
        const postsolve_record* r = ps->subst_list;
        EXPECT_EQ(r->col, 0);
        EXPECT_DOUBLE_EQ(r->value, c.constant);
        term_list t = terms(r);
        std::sort(t.begin(), t.end());
        EXPECT_EQ(t, c.expected);
        EXPECT_EQ(ps->col_map[0], c.status);
        EXPECT_EQ(ps->row_map[0], -2);
        expect_copies_agree(ps);
    }
}

// Random MIP states (mixed continuous and integer columns, integral known
// point) through one aggregator try in either mode: the reduced problem
// holds the point crushed through the substitution records, and replaying
// them from the head gives the point back. An inequality substitution keeps
// its column as the row's slack (the record's own entry with coefficient 1).
TEST_F(MipModePasses, RandomMipStatesKeepTheirPointThroughSubstitutionRecords) {
    std::mt19937 rng(11);
    int total = 0, ineq = 0;
    for (int round = 0; round < 200; ++round) {
        small_lp s;
        s.rows = 2 + static_cast<int>(rng() % 7);
        s.cols = 2 + static_cast<int>(rng() % 8);
        std::vector<double> x0(s.cols);
        for (int j = 0; j < s.cols; ++j) {
            const int kind = static_cast<int>(rng() % 4);
            x0[j] = static_cast<double>(static_cast<int>(rng() % 7) - 2);
            double lo = kind == 0 ? -kInf : x0[j] - static_cast<double>(rng() % 3);
            double hi = kind == 1 ? kInf : x0[j] + static_cast<double>(rng() % 3);
            if (kind == 3) lo = -kInf, hi = kInf;
            s.lb.push_back(lo);
            s.ub.push_back(hi);
            s.obj.push_back(static_cast<double>(static_cast<int>(rng() % 5) - 2));
            s.ctype.push_back(rng() % 3 == 0 ? 'I' : 'C');
        }
        std::vector<double> act(s.rows, 0.0);
        for (int j = 0; j < s.cols; ++j)
            for (int i = 0; i < s.rows; ++i)
                if (rng() % 5 < 2) {
                    const double v = static_cast<double>(static_cast<int>(rng() % 7) - 3) * (rng() % 2 ? 1.0 : 0.5);
                    if (v == 0) continue;
                    s.entries.push_back({i, j, v});
                    act[i] += v * x0[j];
                }
        if (s.entries.empty()) continue;  // nothing to substitute
        for (int i = 0; i < s.rows; ++i) {
            const int k = static_cast<int>(rng() % 3);
            s.sense.push_back(k == 0 ? 'L' : k == 1 ? 'G' : 'E');
            s.rhs.push_back(act[i] + (k == 0 ? 1.0 : k == 1 ? -1.0 : 0.0) * static_cast<double>(rng() % 2));
        }
        double obj0 = 0;
        for (int j = 0; j < s.cols; ++j) obj0 += s.obj[j] * x0[j];
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        ASSERT_EQ(ps->is_mip, 1);
        ASSERT_EQ(agg_run_aggregator(env_, lp, nullptr, static_cast<std::int32_t>(round % 2)), 0);
        ASSERT_EQ(ps->reduction_list, nullptr);
        expect_copies_agree(ps);
        std::vector<const postsolve_record*> recs;
        for (const postsolve_record* r = ps->subst_list; r != nullptr; r = r->next) recs.push_back(r);
        std::reverse(recs.begin(), recs.end());
        total += static_cast<int>(recs.size());
        // Crush, oldest first: a column kept as a slack holds x_j minus its
        // expression in the other columns.
        std::vector<double> x = x0;
        for (const postsolve_record* r : recs) {
            double rest = r->value;
            bool self = false;
            for (std::int32_t k = 0; k < r->nterms; ++k) {
                if (r->ind[k] == r->col) {
                    self = true;
                    EXPECT_EQ(r->val[k], 1.0);
                } else {
                    rest += r->val[k] * x[r->ind[k]];
                }
            }
            if (self) {
                ++ineq;
                x[r->col] -= rest;
                EXPECT_TRUE(ps->col_map[r->col] == kColIneqSubstituted || ps->col_map[r->col] == kColDualReduced);
                EXPECT_EQ(s.ctype[r->col], 'C') << "an integer column never becomes a slack";
            }
            if (ps->col_map[r->col] == kColSubstituted) {
                EXPECT_FALSE(self);
            }
        }
        expect_point_fits_copy(ps, s, x, obj0, round);
        // Replay, newest first.
        for (auto it = recs.rbegin(); it != recs.rend(); ++it) {
            const postsolve_record* r = *it;
            double v = r->value;
            for (std::int32_t k = 0; k < r->nterms; ++k) v += r->val[k] * x[r->ind[k]];
            x[r->col] = v;
        }
        for (int j = 0; j < s.cols; ++j) EXPECT_NEAR(x[j], x0[j], 1e-8) << "round " << round << " column " << j;
    }
    EXPECT_GT(total, 100);
    EXPECT_GT(ineq, 5);
}


// A two-entry equality row x0 - 2 x1 = 1 in MIP mode: a continuous column
// goes before an integer one, and the kept integer column takes the implied
// bounds rounded inward; of two integer columns the one with the clearly
// smaller coefficient goes. Rows 1 and 2 keep x0 and x1 in a second row.
TEST_F(MipModePasses, TwoEntryRowsChooseByTypeAndRoundTheKeptBounds) {
    struct two_case {
        const char* what;
        std::string ctype;
        double ub1;
        int gone;
        double constant, coef;   // x_gone = constant + coef x_kept
        double lb_kept, ub_kept;
    } cases[] = {
        // x1 in [0, 2.6] gives x0 = 1 + 2 x1 in [1, 6.2], rounded to [1, 6].
        {"integer and continuous", "ICC", 2.6, 1, -0.5, 0.5, 1, 6},
        // x0 in [0, 10] gives x1 = (x0 - 1) / 2 in [-0.5, 4.5], rounded to
        // [0, 4]: x1's own [0, 3] stands.
        {"two integers", "IIC", 3, 0, 1, 2, 0, 3},
    };
    for (const two_case& c : cases) {
        SCOPED_TRACE(c.what);
        small_lp s;
        s.rows = 3;
        s.cols = 3;
        s.entries = {{0, 0, 1}, {1, 0, 1}, {0, 1, -2}, {2, 1, 1}, {1, 2, 1}, {2, 2, 1}};
        s.sense = "ELL";
        s.rhs = {1, 20, 20};
        s.ub = {10, c.ub1, 10};
        s.obj = {1, 1, 1};
        s.ctype = c.ctype;
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        ASSERT_EQ(ps->is_mip, 1);
        ASSERT_EQ(agg_run_aggregator(env_, lp, nullptr, 0), 0);
        const int kept = 1 - c.gone;
        EXPECT_EQ(ps->col_map[c.gone], kColSubstituted);
        EXPECT_GE(ps->col_len[kept], 0);
        EXPECT_EQ(ps->reduction_list, nullptr) << "no bound-transfer record in MIP mode";
        const postsolve_record* r = ps->subst_list;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->col, c.gone);
        EXPECT_DOUBLE_EQ(r->value, c.constant);
        EXPECT_EQ(terms(r), (term_list{{kept, c.coef}}));
        EXPECT_DOUBLE_EQ(ps->lb[kept], c.lb_kept);
        EXPECT_DOUBLE_EQ(ps->ub[kept], c.ub_kept);
        expect_copies_agree(ps);
    }
}

}  // namespace
}  // namespace zelmo::test
