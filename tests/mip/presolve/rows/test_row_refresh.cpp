// Row refresh and row activity of the presolve copy: compaction, retirement
// of satisfied empty rows, activity sums (widened and exact) and the counts
// of non-continuous entries.
#include <cmath>

#include "mip/presolve/mip_presolve.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve_fixture.hpp"

namespace zelmo::test {
namespace {

using RowRefresh = PresolveTest;

// Row 0: x0 + 2 x1 - x2 (sense and rhs per case); x0 in [0, 3] integer,
// x1 in [1, inf) continuous, x2 in [-2, 0] binary-like integer.
small_lp one_row(char sense, double rhs) {
    small_lp s;
    s.rows = 1;
    s.cols = 3;
    s.entries = {{0, 0, 1.0}, {0, 1, 2.0}, {0, 2, -1.0}};
    s.lb = {0, 1, -2};
    s.ub = {3, 1e20, 0};
    s.rhs = {rhs};
    s.sense = std::string(1, sense);
    s.ctype = "ICI";
    return s;
}

TEST_F(RowRefresh, EmptyRowIsRetiredOnlyWhenStrictlySatisfied) {
    struct row_case {
        char sense;
        double rhs;  // in units of the feasibility tolerance
        int count;
    } cases[] = {
        {'E', 0.5, -1}, {'E', 2, 0},  {'E', -0.5, -1}, {'L', -1, 0},
        {'L', -0.9, -1}, {'G', 1, 0}, {'G', 0.9, -1},  {'G', -5e6, -1},
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(std::string(1, c.sense) + " " + std::to_string(c.rhs));
        presolve_state* ps = load(build(one_row(c.sense, 0.0)));
        ASSERT_NE(ps, nullptr);
        ASSERT_DOUBLE_EQ(ps->feas_tol, 1e-6);
        for (int j = 0; j < 3; ++j) ps->col_len[j] = -1;
        ps->rhs[0] = c.rhs * ps->feas_tol;
        ASSERT_EQ(ps->sense[0], c.sense);
        mpre_refresh_row(ps, 0, pre_counter(env_));
        EXPECT_EQ(ps->row_len[0], c.count);
        EXPECT_EQ(ps->row_end[0], ps->row_beg[0]);
        // A removed row stays removed even when its rhs no longer fits.
        ps->rhs[0] = c.sense == 'G' ? 1e6 : -1e6;
        mpre_refresh_row(ps, 0, pre_counter(env_));
        EXPECT_EQ(ps->row_len[0], c.count);
    }
}

TEST_F(RowRefresh, CompactsZerosAndRecomputesExactActivity) {
    presolve_state* ps = load(build(one_row('L', 10.0)));
    ASSERT_NE(ps, nullptr);
    ASSERT_NE(ps->row_int_cnt, nullptr);
    // A combination of rows cancelled x1's coefficient exactly.
    for (std::int64_t p = ps->row_beg[0]; p < ps->row_end[0]; ++p)
        if (ps->rw_col_ind[p] == 1) ps->rw_val[p] = 0.0;
    mpre_refresh_row(ps, 0, pre_counter(env_));
    EXPECT_EQ(ps->row_len[0], 2);
    EXPECT_EQ(ps->rw_col_ind[ps->row_beg[0]], 0);
    EXPECT_EQ(ps->rw_col_ind[ps->row_beg[0] + 1], 2);
    EXPECT_EQ(ps->act_max[0], 5.0);  // 3 + 2, no widening
    EXPECT_EQ(ps->act_min[0], 0.0);
    EXPECT_EQ(ps->act_max_inf[0] + ps->act_min_inf[0], 0);
    EXPECT_EQ(ps->row_int_cnt[0], 2);
}

TEST_F(RowRefresh, WidenedActivityCountsInfiniteTermsAndKeepsZeroBounds) {
    presolve_state* ps = load(build(one_row('L', 10.0)));
    ASSERT_NE(ps, nullptr);
    mpre_recompute_row_activity(ps, 0, pre_counter(env_));
    // x1's infinite upper bound with a positive coefficient is one infinite
    // term of the largest activity and adds nothing finite.
    EXPECT_EQ(ps->act_max_inf[0], 1);
    EXPECT_EQ(ps->act_min_inf[0], 0);
    const double up = 1.0 + std::ldexp(1.0, -52);
    EXPECT_EQ(ps->act_max[0], 3.0 * up + 2.0 * up);  // x2's bound -2 moves outward too
    // x1's lower bound 1 moves down, x2's upper bound 0 stays exactly 0.
    EXPECT_EQ(ps->act_min[0], 2.0 * (1.0 - 3.0 * std::ldexp(1.0, -53)));
    EXPECT_LT(ps->act_min[0], 2.0);
}

TEST_F(RowRefresh, RecountSkipsRemovedRowsAndColumns) {
    small_lp s = one_row('L', 10.0);
    s.rows = 2;
    s.entries.push_back({1, 0, 1.0});
    s.entries.push_back({1, 2, 1.0});
    s.rhs = {10.0, 1.0};
    s.sense = "LG";
    presolve_state* ps = load(build(s));
    ASSERT_NE(ps, nullptr);
    ps->col_len[2] = -1;
    ps->row_len[1] = -1;
    ps->row_int_cnt[1] = 7;
    mpre_recount_row_int(ps, pre_counter(env_));
    EXPECT_EQ(ps->row_int_cnt[0], 1);
    EXPECT_EQ(ps->row_int_cnt[1], 0);
}

}  // namespace
}  // namespace zelmo::test
