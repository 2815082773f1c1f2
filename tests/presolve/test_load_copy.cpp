// Loading the presolve copy: every netlib model loads with counts that agree
// with the problem, both copies sorted and equal, and activity bounds that
// match a recomputation; small problems show the loader's rules; a load that
// runs out of memory returns 1001 and leaves nothing behind.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "io/problem_file.hpp"
#include "mip/core_presolve.hpp"
#include "qp/qp.hpp"
#include "presolve_fixture.hpp"

namespace zelmo::test {
namespace {

std::vector<std::string> netlib_models() {
    std::vector<std::string> out;
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/netlib/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name;
        if (f >> name) out.push_back(name);
    }
    return out;
}

using LoadCopy = PresolveTest;

TEST_F(LoadCopy, EveryNetlibModelLoadsBothCopiesAgreeingWithTheProblem) {
    const auto models = netlib_models();
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    int ranged = 0, removed = 0;
    for (const std::string& name : models) {
        SCOPED_TRACE(name);
        int status = 0;
        zlmlp* lp = lp_create(env_, &status, name.c_str());
        problems_.push_back(lp);
        const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
        ASSERT_EQ(io_readcopyprob(env_, lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(pre_prepare_copy(env_, lp, 0, 0, 0), 0);
        const presolve_state* ps = lp->presolve;
        const lp_data* d = lp->data;
        ASSERT_EQ(ps->orig_rows, d->nrows);
        ASSERT_EQ(ps->orig_cols_total, d->ncols);
        ASSERT_EQ(ps->orig_cols, d->ncols_rng);
        // The loaded matrix is the problem's without its tiny entries.
        entry_set expected;
        for (int j = 0; j < d->ncols_rng; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                if (std::fabs(d->matval[p]) > 1e-13) expected[{d->matind[p], j}] = d->matval[p];
        ASSERT_EQ(active_by_cols(ps), expected);
        expect_copies_agree(ps);
        for (int i = 0; i < d->nrows; ++i) {
            ASSERT_EQ(ps->sense[i], d->sense[i] == 'R' ? 'E' : d->sense[i]);
            ASSERT_EQ(ps->rhs[i], d->rhs[i]);
        }
        for (int j = 0; j < d->ncols_rng; ++j) {
            ASSERT_EQ(ps->lb[j], d->lb[j]);
            ASSERT_EQ(ps->ub[j], d->ub[j]);
            ASSERT_EQ(ps->obj[j], d->obj[j]);
            ASSERT_EQ(ps->col_map[j], 0);
        }
        expect_activity_outward(ps);
        // The incremental arrays are exactly what a recomputation gives.
        const std::vector<double> amax(ps->act_max, ps->act_max + ps->orig_rows);
        const std::vector<double> amin(ps->act_min, ps->act_min + ps->orig_rows);
        pre_compute_activity_bounds(lp->presolve, clk_dummy_counter());
        ASSERT_EQ(amax, std::vector<double>(ps->act_max, ps->act_max + ps->orig_rows));
        ASSERT_EQ(amin, std::vector<double>(ps->act_min, ps->act_min + ps->orig_rows));
        // Ranged rows are equalities with their range column named after them.
        for (int j = d->ncols; j < d->ncols_rng; ++j) {
            const int row = d->matind[d->matbeg[j]];
            ASSERT_EQ(ps->sense[row], 'E');
            if (ps->col_names != nullptr) {
                ASSERT_EQ(std::string(ps->col_names[j]), "Rg" + std::to_string(row));
            }
            ++ranged;
        }
        if (ps->col_names != nullptr) {
            for (int j = 0; j < d->ncols; ++j) ASSERT_STREQ(ps->col_names[j], d->colname[j]);
        }
        // The cheapest passes find nothing infeasible in a model with an
        // optimum, and leave the copy consistent.
        ASSERT_EQ(pre_start_queues(env_, lp->presolve), 0);
        ASSERT_EQ(pre_check_rows(env_, lp), 0);
        ASSERT_EQ(pre_check_columns(env_, lp->presolve), 0);
        removed += ps->rows_removed + ps->cols_removed;
        expect_copies_agree(ps);
        expect_activity_outward(ps);
        expect_queues_sound(ps);
        ASSERT_EQ(pre_end_inner_round(env_, lp->presolve), 0);
        expect_queues_sound(ps);
        pre_free_state(env_, lp);
        ASSERT_EQ(lp->presolve, nullptr);
    }
    EXPECT_GT(ranged, 0) << "no model with ranged rows was loaded";
    EXPECT_GT(removed, 0) << "the checks removed nothing in any model";
}

TEST_F(LoadCopy, SmallProblemShowsTheLoadRules) {
    small_lp s;
    s.rows = 3;
    s.cols = 3;
    // Column 0 stored in decreasing row order; a 1e-14 entry in column 1.
    s.entries = {{2, 0, 3.0}, {0, 0, 1.0}, {1, 1, 1e-14}, {0, 1, 2.0}, {1, 2, -1.0}, {2, 2, 4.0}};
    s.sense = "LRG";
    s.rhs = {4, 1, 2};
    s.rng = {0, 5, 0};
    s.lb = {-3, 0.5, 0};
    s.ub = {5, 9.7, 1e20};
    s.ctype = "BIC";
    zlmlp* lp = build(s);
    std::string warnings;
    ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanWarning], &warnings, capture), 0);
    presolve_state* ps = load(lp);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->lb[1], 1.0);  // integer bounds rounded inward, with one warning
    EXPECT_EQ(ps->ub[1], 9.0);
    EXPECT_EQ(warnings, "Warning:  Non-integral bounds for integer variables rounded.\n");
    ASSERT_EQ(chan_del_func_dest(env_, env_->channel[kChanWarning], &warnings, capture), 0);
    EXPECT_EQ(ps->orig_cols, 4);  // the range column of row 1
    EXPECT_EQ(ps->sense[1], 'E');
    EXPECT_EQ(ps->ctype[3], 'C');
    EXPECT_EQ(ps->row_len[1], 2);  // the tiny entry is not counted
    EXPECT_EQ(ps->col_len[1], 1);
    EXPECT_EQ(ps->lb[0], 0.0);  // a binary column is clipped to [0, 1]
    EXPECT_EQ(ps->ub[0], 1.0);
    ASSERT_EQ(ps->col_end[0] - ps->col_beg[0], 2);
    EXPECT_EQ(ps->row_ind[ps->col_beg[0]], 0);
    EXPECT_EQ(ps->row_ind[ps->col_beg[0] + 1], 2);
    EXPECT_EQ(ps->col_names, nullptr);  // no names in the problem, none in the copy
    expect_copies_agree(ps);
    expect_activity_outward(ps);
    // An activity maximum over an upper bound 2 with coefficient 1 errs
    // upward by one rounding step.
    small_lp t;
    t.rows = 1;
    t.cols = 1;
    t.entries = {{0, 0, 1.0}};
    t.ub = {2};
    presolve_state* pt = load(build(t));
    EXPECT_EQ(kPreUp, 1.0000000000000002);
    EXPECT_EQ(kPreDown, 0.9999999999999997);
    EXPECT_EQ(kPreUp, 1 + 0x1p-52);
    EXPECT_EQ(kPreDown, 1 - 3 * 0x1p-53);
    EXPECT_EQ(pt->act_max[0], 2 * 1.0000000000000002);
    EXPECT_EQ(pt->act_max_inf[0], 0);
}

// Links the state's forest holds go into the copy through the MIP presolve's
// substitution, so a load without it refuses them (1811) rather than
// dropping them; with the link bit of the third skip word set the forest is
// freed instead and the load proceeds.
TEST_F(LoadCopy, ColumnLinksFollowTheSkipBit) {
    small_lp s{2, 3, {{0, 0, 1}, {1, 0, 2}, {0, 1, -1}, {1, 2, 3}}, {1, 2, 3}, {}, {5, 5, 5}, {4, 6}, {}, "LG"};
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->link_forest, nullptr);  // nothing to link in an LP
    ASSERT_EQ(impl_link_forest_create(env_, &ps->link_forest, 2, 3, ps->col_cap), 0);
    ps->link_forest->parent[1] = 0;
    ps->link_forest->nlinks = 1;
    EXPECT_EQ(pre_load_copy(env_, lp, ps, lp->data, 2, 3, 0, nullptr, nullptr, nullptr),
              ZLMERR_UNSUPPORTED_OPERATION);
    ps->skip_word[2] = 0x40;
    ASSERT_EQ(pre_load_copy(env_, lp, ps, lp->data, 2, 3, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ps->link_forest, nullptr);
    pre_compute_activity_bounds(ps, clk_dummy_counter());
    expect_copies_agree(ps);
    expect_activity_outward(ps);
}

// Every allocation of the load is made to fail in turn: the result is 1001,
// the problem keeps no state, and every block the load took is back.
TEST_F(LoadCopy, AllocationFailureReturns1001AndLeaksNothing) {
    int status = 0;
    zlmlp* lp = lp_create(env_, &status, "afiro");
    problems_.push_back(lp);
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/afiro.mps.gz";
    if (std::FILE* f = std::fopen(path.c_str(), "rb"); f == nullptr) GTEST_SKIP() << "needs ../shared/data/netlib";
    else std::fclose(f);
    ASSERT_EQ(io_readcopyprob(env_, lp, path.c_str(), nullptr), 0);
    ASSERT_EQ(chg_flush(env_, lp), 0);
    int failures = 0;
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 500) << "the load never succeeded";
        mem_block_list list;
        mem_block_list_init(&list, env_->allocator);
        mem_allocator* saved = env_->allocator;
        env_->allocator = &list.ops;
        mem_fault_inject_after(n);
        const int rc = pre_prepare_copy(env_, lp, 2, 3, 10);
        mem_fault_inject_after(0);
        const bool done = rc == 0;
        if (done) pre_free_state(env_, lp);
        const bool empty = mem_block_list_is_empty(&list) != 0;
        mem_block_list_free_all(&list);
        env_->allocator = saved;
        if (done) {
            EXPECT_TRUE(empty) << "freeing the loaded state leaves blocks";
            break;
        }
        ++failures;
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << "allocation " << n;
        EXPECT_EQ(lp->presolve, nullptr) << "allocation " << n;
        EXPECT_TRUE(empty) << "allocation " << n << " leaks";
        if (HasFailure()) return;
    }
    EXPECT_GT(failures, 10);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// Q by columns, or its diagonal when separable; the columns it touches are
// flagged, and a fixing moves its quadratic part into the constant.
TEST_F(LoadCopy, QuadraticObjectiveLoadsByColumnsOrAsItsDiagonal) {
    small_lp s;
    s.rows = 1;
    s.cols = 3;
    s.entries = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}};
    s.ub = {5, 5, 5};
    {
        zlmlp* lp = build(s);
        const std::int32_t first[] = {0, 0, 1};
        const std::int32_t second[] = {0, 1, 0};
        const double values[] = {4, 2, 2};
        ASSERT_EQ(q_apply_pending(env_, lp, 3, first, second, values), 0);
        presolve_state* ps = load(lp);
        ASSERT_NE(ps->q_beg, nullptr);
        EXPECT_EQ(ps->q_diag, nullptr);
        EXPECT_EQ(ps->q_cnt[0], 2);
        EXPECT_EQ(ps->q_cnt[1], 1);
        EXPECT_EQ(ps->q_cnt[2], 0);
        EXPECT_EQ(ps->q_ind[ps->q_beg[1]], 0);
        EXPECT_EQ(ps->col_aux[0] & kAuxQuadObj, kAuxQuadObj);
        EXPECT_EQ(ps->col_aux[2], 0);
    }
    {
        zlmlp* lp = build(s);
        const std::int32_t diag[] = {0, 2};
        const double values[] = {4, 1};
        ASSERT_EQ(q_apply_pending(env_, lp, 2, diag, diag, values), 0);
        presolve_state* ps = load(lp);
        ASSERT_NE(ps->q_diag, nullptr);
        EXPECT_EQ(ps->q_beg, nullptr);
        EXPECT_EQ(std::vector<double>(ps->q_diag, ps->q_diag + 3), (std::vector<double>{4, 0, 1}));
        EXPECT_EQ(ps->col_aux[1], 0);
        EXPECT_EQ(ps->col_aux[2], kAuxQuadObj);
        ps->lb[0] = ps->ub[0] = 3;
        pre_compute_activity_bounds(ps, clk_dummy_counter());
        ASSERT_EQ(pre_fix_column_at_bound(env_, ps, 0, 0), 0);
        EXPECT_EQ(ps->obj_offset, 18.0);
    }
}

}  // namespace
}  // namespace zelmo::test
