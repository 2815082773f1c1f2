// The simplex index space over problems of every row kind, the stored basis
// read back through the basis and norm queries, and the fixed-column
// classification, removal and restore.
#include <algorithm>
#include <cstring>

#include "env/channel.hpp"
#include "problem/modify.hpp"
#include "problem/queries.hpp"

#include "spx_fixture.hpp"

namespace zelmo::test {
namespace {

using LayoutTest = SpxTest;

// Rows L, G, E, R(+3), R(-2); columns free, fixed, bounded, upper-only.
TEST_F(LayoutTest, IndexSpaceCoversEveryRowKind) {
    const std::vector<double> a = {1, 2, 0, 1,  //
                                   0, 1, 1, 0,  //
                                   1, 0, 1, 1,  //
                                   2, 0, 0, 1,  //
                                   0, 3, 1, 0};
    zlmlp* lp = make(5, 4, a, "LGERR", {4, 1, 2, 0, 5}, {0, 0, 0, 3, -2}, {1, 1, 1, 1}, {-1e20, 2, 0, -1e20},
                     {1e20, 2, 5, 7});
    const lp_data* d = lp->data;
    ASSERT_EQ(d->ncols, 4);
    ASSERT_EQ(d->ncols_rng, 6);  // two range columns
    ASSERT_EQ(d->ncols_slk, 8);  // two slacks (L and G)
    ASSERT_EQ(d->ncols_cur, 8);
    struct row_case {
        int row;
        int column;
        double coef;
        double lo, up;
    };
    // Range columns carry -1 and [0, r] or [r, 0]; slacks +1 for 'L', -1 for 'G'.
    const row_case cases[] = {{0, 6, 1.0, 0, 0}, {1, 7, -1.0, 0, 0}, {2, -1, 0, 0, 0}, {3, 4, -1.0, 0, 3}, {4, 5, -1.0, -2, 0}};
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(spx_row_column_find(lp, c.row, nullptr), c.column);
        if (c.column < 0) continue;
        EXPECT_EQ(spx_column_row(lp, c.column), c.row);
        spx_svec v;
        spx_get_column(lp, c.column, &v);
        ASSERT_EQ(v.count, 1);
        EXPECT_EQ(v.ind[0], c.row);
        EXPECT_EQ(v.val[0], c.coef);
        if (c.column < d->ncols_rng) {
            EXPECT_EQ(d->lb[c.column], c.lo);
            EXPECT_EQ(d->ub[c.column], c.up);
        }
    }
    // The 'E' row gets an appended unit column, found before anything else
    // until the appended columns are dropped.
    EXPECT_EQ(spx_row_column_get(lp, -1, nullptr), -1);
    EXPECT_EQ(spx_row_column_get(lp, 5, nullptr), -1);
    const int art = spx_row_column_get(lp, 2, nullptr);
    EXPECT_EQ(art, 8);
    EXPECT_EQ(d->ncols_cur, 9);
    EXPECT_EQ(spx_row_column_find(lp, 2, nullptr), 8);
    EXPECT_EQ(spx_add_unit_column(lp, 0), 9);
    EXPECT_EQ(spx_row_column_find(lp, 0, nullptr), 6);  // the slack comes first in the unit columns
    EXPECT_EQ(spx_drop_unit_columns(lp), 8);
    EXPECT_EQ(spx_row_column_find(lp, 2, nullptr), -1);
    EXPECT_EQ(spx_row_column_find(lp, 0, nullptr), 6);
}

TEST_F(LayoutTest, StoredBasisReadsBackThroughTheQueries) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "sc50a", "boeing1", "adlittle"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        random_basis(lp, 10, 7);
        const lp_data* d = lp->data;
        lp_solution* s = lp->solution;
        // A range column at its upper bound reads back as row status 2.
        for (int j = d->ncols; j < d->ncols_rng; ++j)
            if (s->vstat[j] == kAtLower) {
                s->vstat[j] = kAtUpper;
                break;
            }
        std::vector<double> dn(d->nrows);
        for (int k = 0; k < d->nrows; ++k) dn[k] = 1.0 + k;
        ASSERT_EQ(spx_save_basis(env_, lp, dn.data()), 0);
        std::vector<int> cstat(d->ncols), rstat(d->nrows);
        ASSERT_EQ(lp_get_base(env_, lp, cstat.data(), rstat.data()), 0);
        for (int j = 0; j < d->ncols; ++j) EXPECT_EQ(cstat[j], s->vstat[j]) << j;
        std::vector<int> want(d->nrows, kAtLower);
        for (int k = 0; k < d->nrows; ++k)
            if (s->head[k] >= d->ncols) want[spx_column_row(lp, s->head[k])] = kBasic;
        for (int j = d->ncols; j < d->ncols_rng; ++j)
            if (s->vstat[j] == kAtUpper && want[spx_column_row(lp, j)] == kAtLower) want[spx_column_row(lp, j)] = kAtUpper;
        for (int i = 0; i < d->nrows; ++i) EXPECT_EQ(rstat[i], want[i]) << "row " << i;
        // Dual norms come back in the order of the basic variables:
        // structural columns by index, then rows.
        std::vector<double> got(d->nrows);
        ASSERT_EQ(lp_get_basednorms(env_, lp, nullptr, nullptr, got.data()), 0);
        std::vector<std::pair<long, double>> order;
        for (int k = 0; k < d->nrows; ++k) {
            const int j = s->head[k];
            order.push_back({j < d->ncols ? j : d->ncols + spx_column_row(lp, j), dn[k]});
        }
        std::sort(order.begin(), order.end());
        for (int k = 0; k < d->nrows; ++k) EXPECT_EQ(got[k], order[k].second);
        // No start values kept by default; no primal norms without a
        // steepest-edge record.
        EXPECT_EQ(lp->basis->xstart, nullptr);
        EXPECT_EQ(lp_get_pnorms(env_, lp, nullptr, nullptr, nullptr), ZLMERR_NO_NORMS);
    }
}

TEST_F(LayoutTest, SteepestEdgeWeightsAreStoredByColumnAndRow) {
    zlmlp* lp = make(2, 2, {1, 2, 3, 4}, "LR", {4, 1}, {0, 5}, {1, 1}, {0, 0}, {1e20, 1e20});
    slack_basis(lp);
    ASSERT_EQ(pspx_init_state(env_, lp), 0);
    ASSERT_EQ(pnorms_create(env_, lp), 0);
    pnorms_init(env_, lp, nullptr, 0);
    ASSERT_EQ(spx_save_basis(env_, lp, nullptr), 0);
    std::vector<double> cn(2), rn(2);
    int len = 0;
    ASSERT_EQ(lp_get_pnorms(env_, lp, cn.data(), rn.data(), &len), 0);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(cn, (std::vector<double>{1 + 1 + 9, 1 + 4 + 16}));
    EXPECT_EQ(rn, (std::vector<double>{1.0, 1.0}));  // both row columns basic
    lp->probtype = kProbFixedMilp;  // a fixed problem answers 1023 and keeps its norms
    EXPECT_EQ(spx_killpnorms(env_, lp), ZLMERR_NOT_ONE_PROBLEM);
    EXPECT_EQ(spx_killdnorms(env_, lp), ZLMERR_NOT_ONE_PROBLEM);
    lp->probtype = kProbLp;
    EXPECT_EQ(lp_get_pnorms(env_, lp, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(spx_killpnorms(env_, lp), 0);
    EXPECT_EQ(lp_get_pnorms(env_, lp, nullptr, nullptr, nullptr), ZLMERR_NO_NORMS);
    EXPECT_EQ(lp->pspx->steep->weights[0], 11.0);  // the record keeps its weights
}

// ---------------------------------------------------------------- fixed columns

struct bound_case {
    double lo, up;
    int kind;     // expected kind
    bool free;    // counted free
    bool contra;  // contradictory
};

// The column's one entry is 2: a width of 5e-11 moves its row by 1e-10 and
// keeps the column in play, a width of 2e-11 moves it by 4e-11 and fixes it.
TEST_F(LayoutTest, BoundClassificationTable) {
    const bound_case cases[] = {
        {1, 1 + 2e-11, 2, false, false}, {1, 1 + 5e-11, 0, false, false}, {1, 1 - 5e-11, 2, false, false},
        {1, 1 - 2e-10, 0, false, true},
        {-1e20, 1e20, 0, true, false},   {-1e20, 5, 0, false, false},     {0, 0, 2, false, false},
        {3, 1e20, 0, false, false},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << " " << c.up);
        zlmlp* lp = make(1, 1, {2}, "L", {4}, {}, {1}, {c.lo}, {c.up});
        slack_basis(lp);
        lp->spx_work->start_ready = 0;
        const int rc = spx_check_bounds(env_, lp, lp->spx_work->col_work);
        EXPECT_EQ(rc, c.contra ? 9022 : 0);
        EXPECT_EQ(lp->spx_work->col_work[0], c.kind);
        EXPECT_EQ(lp->spx_work->count_b, c.free ? 1 : 0);
        EXPECT_EQ(lp->spx_work->count_d, c.kind == 2 ? 1 : 0);
        EXPECT_EQ(lp->spx_work->count_a, c.kind == 2 ? 1 : 2);  // entries in play plus the slack
        EXPECT_EQ(lp->spx_work->start_ready, 1);
    }
}

void capture(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

TEST_F(LayoutTest, ContradictionsWarnOnceForTheFirstColumn) {
    zlmlp* lp = make(1, 3, {1, 1, 1}, "L", {4}, {}, {1, 1, 1}, {2, 0, 5}, {1, 1, 4});
    ASSERT_EQ(lp_chg_name(env_, lp, 'c', 0, "alpha"), 0);
    flush(lp);
    slack_basis(lp);
    std::string text;
    ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanWarning], &text, capture), 0);
    lp->spx_work->start_ready = 0;
    EXPECT_EQ(spx_check_bounds(env_, lp, lp->spx_work->col_work), 9022);
    EXPECT_EQ(text, "Warning:  Bounds on 'alpha' contradictory.\n");
    // A node problem stays quiet.
    text.clear();
    lp->probtype = kProbNodeLp;
    lp->spx_work->start_ready = 0;
    EXPECT_EQ(spx_check_bounds(env_, lp, lp->spx_work->col_work), 9022);
    lp->probtype = kProbLp;
    EXPECT_EQ(text, "");
    chan_del_func_dest(env_, env_->channel[kChanWarning], &text, capture);
}

TEST_F(LayoutTest, FixedColumnsLeaveAndComeBackBitForBit) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    zlmlp* lp = load("sc50b");
    lp_data* d = lp->data;
    // Fix every third column at an awkward value.
    for (int j = 0; j < d->ncols; j += 3) d->lb[j] = d->ub[j] = 0.1 * (j + 1) / 3.0;
    d->lb[1] = d->ub[1] = 0.0;  // fixed at zero: no shift at all
    slack_basis(lp);
    const std::vector<double> lb(d->lb, d->lb + d->ncols_rng), ub(d->ub, d->ub + d->ncols_rng), rhs(d->rhs, d->rhs + d->nrows);
    double want_corr = 3.5;
    std::vector<double> want_rhs = rhs;
    for (int j = 0; j < d->ncols; ++j) {
        if (lp->spx_work->col_work[j] != 2) continue;
        want_corr += d->obj[j] * lb[j];
        for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) want_rhs[d->matind[p]] -= d->matval[p] * lb[j];
    }
    for (int round = 0; round < 2; ++round) {  // the second reuses the saved list
        ASSERT_EQ(spx_remove_fixed_columns(env_, lp, d->lb, d->ub, d->rhs, 3.5), 0);
        for (int j = 0; j < d->ncols; ++j)
            if (lp->spx_work->col_work[j] == 2) {
                EXPECT_EQ(d->lb[j], 0.0);
                EXPECT_EQ(d->ub[j], 0.0);
            }
        EXPECT_NEAR(lp->spx_work->obj_correction, want_corr, 1e-12);
        for (int i = 0; i < d->nrows; ++i) EXPECT_NEAR(d->rhs[i], want_rhs[i], 1e-12);
        // A basic fixed column gets its value back.
        lp->status = ZLM_STAT_OPTIMAL;
        lp->solution->vstat[lp->solution->head[0]] = kAtLower;
        lp->solution->head[0] = 0;
        lp->solution->vstat[0] = kBasic;
        lp->solution->xbasic[0] = 0.0;
        spx_restore_fixed_columns(lp, 1, nullptr);
        EXPECT_EQ(lp->solution->xbasic[0], lb[0]);
        EXPECT_EQ(std::memcmp(d->lb, lb.data(), sizeof(double) * lb.size()), 0);
        EXPECT_EQ(std::memcmp(d->ub, ub.data(), sizeof(double) * ub.size()), 0);
        EXPECT_EQ(std::memcmp(d->rhs, rhs.data(), sizeof(double) * rhs.size()), 0);
        EXPECT_EQ(lp->spx_work->obj_correction, d->objoffset);
    }
}

}  // namespace
}  // namespace zelmo::test
