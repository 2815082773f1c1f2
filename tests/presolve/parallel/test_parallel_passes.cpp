// Parallel rows, duplicate columns, range columns and dual bounds on small
// presolve copies, and the parallel search on planted pairs.
#include <cstring>
#include <set>

#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/presolve_fixture.hpp"
#include "qp/qp.hpp"

namespace zelmo::test {
namespace {

class ParallelPassTest : public PresolveTest {
protected:
    parallel_ctx row_ctx(zlmlp* lp) {
        presolve_state* ps = lp->presolve;
        return parallel_ctx{env_, lp, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->rw_val, nullptr};
    }
    parallel_ctx col_ctx(zlmlp* lp) {
        presolve_state* ps = lp->presolve;
        return parallel_ctx{env_, lp, ps->col_beg, ps->col_end, ps->row_ind, ps->mat_val, nullptr};
    }
    // The problem of the description with the given names.
    zlmlp* build_named(const small_lp& s, std::vector<const char*> cn, std::vector<const char*> rn) {
        zlmlp* lp = build(s);
        std::vector<std::int64_t> beg(s.cols + 1, 0);
        std::vector<int> cnt(s.cols, 0), ind;
        std::vector<double> val;
        for (int j = 0; j < s.cols; ++j) {
            beg[j] = static_cast<std::int64_t>(ind.size());
            for (const triplet& t : s.entries)
                if (t.col == j) {
                    ind.push_back(t.row);
                    val.push_back(t.val);
                    ++cnt[j];
                }
        }
        const std::vector<double> obj(s.cols, 0.0), lb(s.cols, 0.0), ub(s.cols, 1e20);
        const std::vector<double> rhs = s.rhs.empty() ? std::vector<double>(s.rows, 0.0) : s.rhs;
        const std::string sense = s.sense.empty() ? std::string(s.rows, 'L') : s.sense;
        EXPECT_EQ(lp_copy_lp(env_, lp, s.cols, s.rows, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                             cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr,
                             cn.empty() ? nullptr : const_cast<char**>(cn.data()),
                             rn.empty() ? nullptr : const_cast<char**>(rn.data())),
                  0);
        return lp;
    }
    void give_range_list(presolve_state* ps) {
        mem_allocator* a = env_allocator(env_);
        ps->range_keep_rows = blk_alloc<std::int32_t>(a, ps->row_cap);
        ps->range_drop_rows = blk_alloc<std::int32_t>(a, ps->row_cap);
        ps->range_ratios = blk_alloc<double>(a, ps->row_cap);
        ps->range_pair_count = 0;
    }
};

// Two rows over x and y: row 0 is a0 (x + y) s0 b0, row 1 is a1 (x + y) s1 b1.
struct row_pair_case {
    const char* what;
    double a0, a1;
    char s0, s1;
    double b0, b1;
    int status;
    int removed;       // -1: none
    char sense0_after;
    bool ranged;
    bool merge_record;
};

TEST_F(ParallelPassTest, ParallelRowsOverSensePairsAndRatioSign) {
    const row_pair_case cases[] = {
        {"L,L weaker first", 1, 2, 'L', 'L', 4, 6, 0, 0, 'L', false, false},
        {"L,-L same value", 1, -1, 'L', 'L', 4, -4, 0, 1, 'E', false, true},
        {"E,E inconsistent", 1, 2, 'E', 'E', 4, 9, ZLMERR_PRESLV_INF, -1, 'E', false, false},
        {"E,E within tolerance", 1, 2, 'E', 'E', 4, 8 + 1e-7, 0, -1, 'E', false, false},
        {"L,G ranged", 1, 1, 'L', 'G', 4, 2, 0, -1, 'L', true, false},
        {"G,-G ranged", 1, -1, 'G', 'G', 1, -5, 0, -1, 'G', true, false},
        {"G,-G crossing", 1, -1, 'G', 'G', 6, -5, ZLMERR_PRESLV_INF, -1, 'G', false, false},
        {"E,L redundant", 1, 2, 'E', 'L', 4, 10, 0, 1, 'E', false, false},
        {"G,G weaker second", 1, 2, 'G', 'G', 4, 6, 0, 1, 'G', false, false},
        {"G,-G same value", 1, -1, 'G', 'G', 4, -4, 0, 1, 'E', false, true},
        {"G,-L repeated", 1, -1, 'G', 'L', 4, -4, 0, 0, 'G', false, false},
        {"L,-E inconsistent", 1, -2, 'L', 'E', 4, -10, ZLMERR_PRESLV_INF, -1, 'L', false, false},
    };
    for (const row_pair_case& c : cases) {
        SCOPED_TRACE(c.what);
        small_lp s;
        s.rows = 2;
        s.cols = 2;
        s.entries = {{0, 0, c.a0}, {1, 0, c.a1}, {0, 1, c.a0}, {1, 1, c.a1}};
        s.lb = {-1e20, -1e20};
        s.rhs = {c.b0, c.b1};
        s.sense = {c.s0, c.s1};
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        give_range_list(ps);
        results_.clear();
        parallel_ctx ctx = row_ctx(lp);
        std::int32_t compared = -1;
        EXPECT_EQ(pre_check_parallel_rows(&ctx, 0, 1, &compared, nullptr), c.status);
        EXPECT_EQ(compared, 1);
        for (int r = 0; r < 2; ++r) EXPECT_EQ(ps->row_len[r] < 0, r == c.removed) << "row " << r;
        EXPECT_EQ(ps->sense[0], c.sense0_after);
        EXPECT_EQ(ps->range_pair_count, c.ranged ? 1 : 0);
        const bool record = ps->reduction_list != nullptr && ps->reduction_list->kind == kPsParallelRows;
        EXPECT_EQ(record, c.merge_record);
        if (c.merge_record) {
            EXPECT_EQ(ps->row_map[1], -3);
            EXPECT_EQ(ps->reduction_list->index, 0);
            EXPECT_EQ(ps->reduction_list->ind[2], 1);
            EXPECT_DOUBLE_EQ(ps->reduction_list->val[2], c.a0 / c.a1);
        }
        if (c.status == ZLMERR_PRESLV_INF) { EXPECT_EQ(results_, "Constraints 'c1' and 'c2' are inconsistent.\n"); }
        expect_copies_agree(ps);
    }
}

TEST_F(ParallelPassTest, RangeColumnsCarryTheWidth) {
    struct range_case {
        char keep_sense, drop_sense;
        double keep_rhs, drop_rhs, keep_coef, drop_coef, lo, hi;
    } cases[] = {{'L', 'G', 10, 4, 1, 2, 0, 8}, {'G', 'L', 4, 10, 1, 1, -6, 0}};
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.keep_sense);
        // Rows 0 to 2 tie x and z; rows 3 and 4 are the pair.
        small_lp s;
        s.rows = 5;
        s.cols = 3;
        s.entries = {{0, 0, 1}, {1, 2, 1}, {2, 0, 1}, {2, 2, 1}, {3, 0, c.keep_coef}, {4, 0, c.drop_coef},
                     {3, 1, c.keep_coef}, {4, 1, c.drop_coef}};
        s.rhs = {5, 5, 5, c.keep_rhs, c.drop_rhs};
        s.sense = std::string("LLL") + c.keep_sense + c.drop_sense;
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        give_range_list(ps);
        ps->range_keep_rows[0] = 3;
        ps->range_drop_rows[0] = 4;
        ps->range_ratios[0] = c.keep_coef / c.drop_coef;
        ps->range_pair_count = 1;
        ASSERT_EQ(pre_add_range_columns(env_, lp), 0);
        ASSERT_EQ(ps->orig_cols, 4);
        EXPECT_EQ(ps->cols_added, 1);
        EXPECT_DOUBLE_EQ(ps->lb[3], c.lo);
        EXPECT_DOUBLE_EQ(ps->ub[3], c.hi);
        EXPECT_EQ(ps->sense[3], 'E');
        EXPECT_EQ(ps->row_len[4], -1);
        EXPECT_EQ(ps->row_map[4], -3);
        EXPECT_EQ(ps->row_len[3], 3);
        // The column record recomputes r = 10 - x - y; the row record hands
        // the dual on.
        const postsolve_record* rows = ps->reduction_list;
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->kind, kPsParallelRows);
        const postsolve_record* col = rows->next;
        ASSERT_NE(col, nullptr);
        EXPECT_EQ(col->kind, kPsRangeColumn);
        EXPECT_EQ(col->index, 3);
        EXPECT_EQ(col->count, 3);
        EXPECT_DOUBLE_EQ(col->a, c.keep_rhs);
        EXPECT_DOUBLE_EQ(col->val[1], -c.keep_coef);
        expect_copies_agree(ps);
        expect_activity_outward(ps);
    }
}

TEST_F(ParallelPassTest, RangeColumnIsNamedAfterItsRow) {
    small_lp s;
    s.rows = 5;
    s.cols = 2;
    s.entries = {{3, 0, 1}, {3, 1, 1}, {4, 0, 2}, {4, 1, 2}, {0, 0, 1}, {1, 1, 1}, {2, 0, 3}};
    s.rhs = {5, 5, 5, 10, 4};
    s.sense = "LLLLG";
    zlmlp* lp = build_named(s, {"alpha", "beta"}, {});
    presolve_state* ps = load(lp);
    give_range_list(ps);
    ps->range_keep_rows[0] = 3;
    ps->range_drop_rows[0] = 4;
    ps->range_ratios[0] = 0.5;
    ps->range_pair_count = 1;
    ASSERT_EQ(pre_add_range_columns(env_, lp), 0);
    ASSERT_NE(ps->col_names, nullptr);
    EXPECT_STREQ(ps->col_names[2], "Rg3");
    EXPECT_STREQ(ps->col_names[0], "alpha");
    EXPECT_DOUBLE_EQ(ps->ub[2], 8.0);
}

TEST_F(ParallelPassTest, DuplicateColumnsMergeBounds) {
    struct merge_case {
        double ratio, cu;
        double lb_after, ub_after;
        int code;
        double old_bound;
    } cases[] = {{2, 2, 0, 2.5, 2, 1}, {-2, -2, -1.5, 1, 0, 0}};
    for (const merge_case& c : cases) {
        SCOPED_TRACE(c.ratio);
        small_lp s;
        s.rows = 2;
        s.cols = 2;
        s.entries = {{0, 0, c.ratio}, {1, 0, 3 * c.ratio}, {0, 1, 1}, {1, 1, 3}};
        s.obj = {c.cu, 1};
        s.ub = {1, 3};
        s.rhs = {10, 10};
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        parallel_ctx ctx = col_ctx(lp);
        std::int32_t compared = -1;
        ASSERT_EQ(pre_merge_duplicate_columns(&ctx, 0, 1, &compared, nullptr), 0);
        EXPECT_EQ(compared, 1);
        EXPECT_DOUBLE_EQ(ps->lb[0], c.lb_after);
        EXPECT_DOUBLE_EQ(ps->ub[0], c.ub_after);
        EXPECT_EQ(ps->col_len[1], -1);
        EXPECT_EQ(ps->row_len[0], 1);
        const postsolve_record* rec = ps->reduction_list;
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->kind, kPsDuplicateSplitMerge);
        EXPECT_EQ(rec->ind[0], c.code);
        EXPECT_EQ(rec->ind[2], 1);
        EXPECT_DOUBLE_EQ(rec->val[0], c.old_bound);
        EXPECT_DOUBLE_EQ(rec->val[1], 0.0);
        EXPECT_DOUBLE_EQ(rec->val[2], c.ratio);
        EXPECT_EQ(ps->col_map[0], kColDualReduced);
        EXPECT_EQ(ps->col_map[1], kColDualReduced);
    }
}

// Costs below 1e-10 count as zero in a merge only while the merged column
// prices both alike: u's cost over its entry is the dual it sets on the
// row, and with a ratio of 5.6e-11 a cost of 1.35e-14 on u is a dual of
// 2.7e-5 that v's reduced cost would not show.
TEST_F(ParallelPassTest, DuplicateColumnsWithCostsNearZeroMergeOnlyWhenPricedAlike) {
    struct zero_cost_case {
        const char* what;
        double ratio, cu, cv;
        bool merged;
    } cases[] = {
        {"both zero", 5.0 / 9.0 * 1e-10, 0.0, 0.0, true},
        {"noise on a column of like size", 2.0, 1e-12, 0.0, true},
        {"noise over a tiny ratio", 5.0 / 9.0 * 1e-10, -1.35e-14, 0.0, false},
        {"noise under a huge ratio", 1e11, 0.0, 1e-12, false},
    };
    for (const zero_cost_case& c : cases) {
        SCOPED_TRACE(c.what);
        small_lp s;
        s.rows = 1;
        s.cols = 2;
        s.entries = {{0, 0, -9 * c.ratio}, {0, 1, -9}};
        s.obj = {c.cu, c.cv};
        s.ub = {1, 3};
        s.rhs = {-1};
        s.sense = "E";
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        ps->opt_tol = 1e-6;
        parallel_ctx ctx = col_ctx(lp);
        std::int32_t compared = -1;
        ASSERT_EQ(pre_merge_duplicate_columns(&ctx, 0, 1, &compared, nullptr), 0);
        // Left unmerged, a pair whose costs differ may still see one of
        // them fixed as dominated; only the merge is in question here.
        const bool merged = ps->reduction_list != nullptr && ps->reduction_list->kind == kPsDuplicateSplitMerge;
        EXPECT_EQ(merged, c.merged);
    }
}

TEST_F(ParallelPassTest, DuplicateColumnsDominance) {
    struct dom_case {
        const char* what;
        double ratio, cu, cv;
        int status;
        int compared;
    } cases[] = {
        {"clear dominance of free columns", 2, 2, 1.5, ZLMERR_PRESLV_INForUNBD, 1},
        {"near dominance", 1, 2, 2 * (1 + 1e-8), 0, 0},
    };
    for (const dom_case& c : cases) {
        SCOPED_TRACE(c.what);
        small_lp s;
        s.rows = 1;
        s.cols = 2;
        s.entries = {{0, 0, c.ratio}, {0, 1, 1}};
        s.obj = {c.cu, c.cv};
        s.lb = {-1e20, -1e20};
        s.rhs = {1};
        s.sense = "E";
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        ps->opt_tol = 1e-6;
        results_.clear();
        parallel_ctx ctx = col_ctx(lp);
        std::int32_t compared = -1;
        EXPECT_EQ(pre_merge_duplicate_columns(&ctx, 0, 1, &compared, nullptr), c.status);
        EXPECT_EQ(compared, c.compared);
        EXPECT_EQ(ps->col_len[0], 1);
        EXPECT_EQ(ps->col_len[1], 1);
        if (c.status != 0) EXPECT_EQ(results_, "Duplicate columns x1 and x2 make problem unbounded.\n");
        else EXPECT_EQ(results_, "");
    }
}

TEST_F(ParallelPassTest, IdenticalFreeIntegerColumnsKeepTheCheaper) {
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, 1}, {0, 1, 1}};
    s.obj = {3, 3};
    s.lb = {-1e20, -1e20};
    s.rhs = {4};
    s.sense = "E";
    s.ctype = "II";
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    ASSERT_EQ(ps->is_mip, 1);
    parallel_ctx ctx = col_ctx(lp);
    std::int32_t compared = -1;
    ASSERT_EQ(pre_merge_duplicate_columns(&ctx, 0, 1, &compared, nullptr), 0);
    EXPECT_EQ(ps->col_len[0] + ps->col_len[1], 0) << "one column fixed";
    const int dear = ps->col_len[0] < 0 ? 0 : 1;
    EXPECT_EQ(ps->lb[dear], 0.0);
    EXPECT_EQ(ps->ub[dear], 0.0);
}

// min x + 2y, x + y >= 1, the columns of the given types.
small_lp cover_pair(const std::string& ctype = {}) {
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, 1}, {0, 1, 1}};
    s.obj = {1, 2};
    s.rhs = {1};
    s.sense = "G";
    s.ctype = ctype;
    return s;
}

TEST_F(ParallelPassTest, DualBoundsFixDominatedColumn) {
    // min x + 2y, x + y >= 1: the singleton x caps the row dual at 1, so y's
    // reduced cost is at least 1 and y sits at 0.
    zlmlp* lp = build(cover_pair());
    presolve_state* ps = load(lp);
    ASSERT_EQ(pre_apply_dual_bounds(env_, lp), 0);
    EXPECT_EQ(ps->col_len[1], -1);
    ASSERT_NE(ps->reduction_list, nullptr);
    EXPECT_EQ(ps->reduction_list->kind, kPsFixAtLower);
    EXPECT_EQ(ps->reduction_list->index, 1);
    EXPECT_EQ(ps->col_len[0], 1);
}

TEST_F(ParallelPassTest, DualBoundsProveUnboundedness) {
    // A free x with cost 1 alone in a 'L' row would need a positive dual.
    small_lp s;
    s.rows = 1;
    s.cols = 1;
    s.entries = {{0, 0, 1}};
    s.obj = {1};
    s.lb = {-1e20};
    s.rhs = {1};
    s.sense = "L";
    zlmlp* lp = build(s);
    load(lp);
    results_.clear();
    EXPECT_EQ(pre_apply_dual_bounds(env_, lp), ZLMERR_PRESLV_INForUNBD);
    EXPECT_EQ(results_, "Primal unbounded due to dual bounds, variable 'x1'.\n");
}

TEST_F(ParallelPassTest, DualBoundsMakeBindingRowsEqualities) {
    // min 3t + s + 2w, t + w >= 2, s + w >= 1, w <= 10: the singletons cap
    // the duals at 3 and 1, and w (free below) then needs the first dual at
    // least 1, so the first row binds.
    small_lp s;
    s.rows = 2;
    s.cols = 3;
    s.entries = {{0, 0, 1}, {1, 1, 1}, {0, 2, 1}, {1, 2, 1}};
    s.obj = {3, 1, 2};
    s.lb = {0, 0, -1e20};
    s.ub = {1e20, 1e20, 10};
    s.rhs = {2, 1};
    s.sense = "GG";
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    ASSERT_EQ(pre_apply_dual_bounds(env_, lp), 0);
    EXPECT_EQ(ps->sense[0], 'E');
    EXPECT_EQ(ps->sense[1], 'G');
    EXPECT_EQ(ps->reduction_list, nullptr) << "a binding row needs no record";
}

// ---------------------------------------------------------------- the search

struct pair_log {
    std::set<std::pair<int, int>> parallel;
    int calls = 0;
};
pair_log* g_log = nullptr;

int recording_handler(parallel_ctx* ctx, std::int32_t u, std::int32_t v, std::int32_t* compared, double* m) {
    presolve_state* ps = ctx->lp->presolve;
    ++g_log->calls;
    double ratio = 0.0;
    *compared = pre_compare_parallel(ctx->beg, ctx->end, ctx->ind, ctx->val, ps->row_len, u, v, 0, &ratio, nullptr);
    if (*compared) g_log->parallel.insert({std::min(u, v), std::max(u, v)});
    if (m != nullptr) *m = 0.0;
    return 0;
}

// n columns of two entries each over enough rows that patterns differ,
// with the planted pairs (2k, 2k + 1) for k < planted exact multiples; the
// others get distinct patterns.
small_lp planted_columns(int n, int planted, int same_pattern_run) {
    small_lp s;
    s.rows = 2 * n + 2;
    s.cols = n;
    int next_row = 0;
    for (int j = 0; j < n; ++j) {
        if (j < same_pattern_run) {
            // One long run of one pattern with values that differ pairwise,
            // except that columns 2k and 2k+1 are parallel.
            const double base = 1.0 + (j / 2);
            const double scale = j % 2 == 0 ? 1.0 : 3.0;
            s.entries.push_back({0, j, scale});
            s.entries.push_back({1, j, scale * base * 1.37});
            continue;
        }
        if (j < 2 * planted && j % 2 == 1) {
            // Parallel to the previous column: same rows, twice the values.
            const triplet a = s.entries[s.entries.size() - 2], b = s.entries[s.entries.size() - 1];
            s.entries.push_back({a.row, j, -2 * a.val});
            s.entries.push_back({b.row, j, -2 * b.val});
            continue;
        }
        const int r = 2 + next_row;
        next_row = (next_row + 1) % (2 * n - 1);
        s.entries.push_back({r, j, 1.0 + j % 7});
        s.entries.push_back({r + 1 + (j % 3 == 0 ? 1 : 0), j, 2.0 + j % 5});
    }
    s.rhs.assign(s.rows, 1.0);
    return s;
}

TEST_F(ParallelPassTest, SearchFindsPlantedPairsInLargeBuckets) {
    for (int n : {999, 1000, 1500}) {
        SCOPED_TRACE(n);
        const int planted = 40;
        zlmlp* lp = build(planted_columns(n, planted, 0));
        presolve_state* ps = load(lp);
        pair_log log;
        g_log = &log;
        parallel_ctx ctx = col_ctx(lp);
        ASSERT_EQ(pre_find_parallel_with(&ctx, 0, ps->orig_rows, ps->orig_cols, ps->col_len, ps->row_len, ps->obj, 0,
                                         nullptr, recording_handler),
                  0);
        for (int k = 0; k < planted; ++k) EXPECT_EQ(log.parallel.count({2 * k, 2 * k + 1}), 1u) << "pair " << k;
        EXPECT_LT(log.calls, 4 * planted + n / 10) << "the search compares few pairs";
        g_log = nullptr;
    }
}

TEST_F(ParallelPassTest, SearchSplitsLongRunsOfEqualPatterns) {
    const int run = 60;
    zlmlp* lp = build(planted_columns(run + 20, 0, run));
    presolve_state* ps = load(lp);
    pair_log log;
    g_log = &log;
    parallel_ctx ctx = col_ctx(lp);
    ASSERT_EQ(pre_find_parallel_with(&ctx, 0, ps->orig_rows, ps->orig_cols, ps->col_len, ps->row_len, ps->obj, 0,
                                     nullptr, recording_handler),
              0);
    for (int k = 0; k < run / 2; ++k) EXPECT_EQ(log.parallel.count({2 * k, 2 * k + 1}), 1u) << "pair " << k;
    EXPECT_EQ(log.parallel.size(), static_cast<std::size_t>(run / 2));
    EXPECT_LT(log.calls, 3 * run);
    g_log = nullptr;
}

TEST_F(ParallelPassTest, IncrementalSearchFindsWhatTheFullSearchFinds) {
    const int n = 400, planted = 30;
    zlmlp* lp = build(planted_columns(n, planted, 0));
    presolve_state* ps = load(lp);
    pair_log full;
    g_log = &full;
    parallel_ctx ctx = col_ctx(lp);
    ASSERT_EQ(pre_find_parallel_with(&ctx, 0, ps->orig_rows, ps->orig_cols, ps->col_len, ps->row_len, ps->obj, 0,
                                     nullptr, recording_handler),
              0);
    // Queue mode with a short pending list: every other planted pair.
    ASSERT_EQ(pre_start_queues(env_, ps), 0);
    ASSERT_EQ(ps->queue_mode, 1);
    std::vector<std::int32_t> queued;
    for (int k = 0; k < planted; k += 2) queued.push_back(2 * k + (k % 4 == 0 ? 0 : 1));
    pair_log inc;
    g_log = &inc;
    ASSERT_EQ(pre_find_parallel_with(&ctx, 0, ps->orig_rows, ps->orig_cols, ps->col_len, ps->row_len, ps->obj,
                                     static_cast<std::int32_t>(queued.size()), queued.data(), recording_handler),
              0);
    std::set<std::pair<int, int>> expected;
    for (const auto& p : full.parallel)
        for (std::int32_t q : queued)
            if (p.first == q || p.second == q) expected.insert(p);
    // Every pair of a queued column is met; any other pair met is a true one.
    for (const auto& p : expected) EXPECT_EQ(inc.parallel.count(p), 1u) << p.first << "," << p.second;
    for (const auto& p : inc.parallel) EXPECT_EQ(full.parallel.count(p), 1u) << p.first << "," << p.second;
    EXPECT_LT(inc.calls, full.calls);
    g_log = nullptr;
}

TEST(ParallelCompare, RatiosWithinOnePercentReportTheirMean) {
    const std::int64_t beg[] = {0, 2};
    const std::int64_t end[] = {2, 4};
    const std::int32_t ind[] = {0, 1, 0, 1};
    const std::int32_t len[] = {2, 2};
    struct cmp_case {
        double v[4];
        bool parallel;
        double ratio;
    } cases[] = {
        {{2, 4, 1, 2}, true, 2.0},
        {{2, 5, 1, 2}, false, 0.0},
        {{1, 2.01, 1, 2}, false, 0.5 * (1.0 + 2.01 / 2)},
        {{-1, 2, 1, 2}, false, 0.0},
    };
    for (const cmp_case& c : cases) {
        double r = -1;
        EXPECT_EQ(pre_compare_parallel(beg, end, ind, c.v, len, 0, 1, 0, &r, nullptr), c.parallel);
        EXPECT_DOUBLE_EQ(r, c.ratio);
    }
}

// ---------------------------------------------------------------- growing and rebuilding

TEST_F(ParallelPassTest, AppendedRowsAndColumnsKeepNamesReadable) {
    small_lp s;
    s.rows = 2;
    s.cols = 2;
    s.entries = {{0, 0, 1}, {1, 1, 1}};
    zlmlp* lp = build_named(s, {"first", "second"}, {"rowA", "rowB"});
    presolve_state* ps = load(lp);
    const std::int32_t cap = ps->col_cap;
    ASSERT_EQ(pre_add_columns(env_, ps, 5, 'C', 1.0, 0.0, 2.0), 0);
    ASSERT_EQ(pre_add_rows(env_, ps, 7, 'E', 3.0), 0);
    EXPECT_GE(ps->col_cap, 7);
    EXPECT_GT(ps->col_cap, cap);
    EXPECT_STREQ(ps->col_names[0], "first");
    EXPECT_STREQ(ps->col_names[1], "second");
    EXPECT_STREQ(ps->col_names[6], "x7");
    EXPECT_STREQ(ps->row_names[0], "rowA");
    EXPECT_STREQ(ps->row_names[8], "c9");
    EXPECT_EQ(ps->rows_added, 7);
    EXPECT_EQ(ps->cols_added, 5);
    EXPECT_EQ(ps->sense[5], 'E');
    EXPECT_DOUBLE_EQ(ps->ub[4], 2.0);
    expect_copies_agree(ps);
}

TEST_F(ParallelPassTest, RebuildDropsDeadEntriesAndSorts) {
    small_lp s;
    s.rows = 3;
    s.cols = 3;
    s.entries = {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {0, 1, 4}, {2, 1, 5}, {1, 2, 6}, {2, 2, 7}};
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    // Edit the row-wise copy in place: a tiny value, a removed row, a new
    // entry appended behind the last row out of column order.
    ASSERT_EQ(pre_reserve_nonzeros(env_, ps, 4), 0);
    for (std::int64_t p = ps->row_beg[0]; p < ps->row_end[0]; ++p)
        if (ps->rw_col_ind[p] == 1) ps->rw_val[p] = 1e-14;
    ps->row_len[1] = -1;
    ASSERT_EQ(pre_add_rows(env_, ps, 1, 'L', 1.0), 0);
    const std::int64_t e = ps->row_end[3];
    ps->rw_col_ind[e] = 2;
    ps->rw_val[e] = 8;
    ps->rw_col_ind[e + 1] = 0;
    ps->rw_val[e + 1] = 9;
    ps->row_end[3] = e + 2;
    ps->row_len[3] = 2;
    ASSERT_EQ(pre_rebuild_matrix(env_, ps), 0);
    expect_copies_agree(ps);
    const entry_set m = active_by_rows(ps);
    const entry_set want = {{{0, 0}, 1}, {{2, 0}, 3}, {{2, 1}, 5}, {{2, 2}, 7}, {{3, 0}, 9}, {{3, 2}, 8}};
    EXPECT_EQ(m, want);
    EXPECT_EQ(ps->col_len[1], 1);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// ---------------------------------------------------------------- sparsification

class SparsifyTest : public PresolveTest {};

TEST_F(SparsifyTest, AcceptedAndRejectedMultipliers) {
    struct sparse_case {
        const char* what;
        double coef;       // r = coef (x + y) [+ coef z] + w
        bool with_z;
        bool rewritten;
    } cases[] = {
        {"gain 3 with m = -2", 2, true, true},
        {"gain 1 with m = -3", 3, false, false},
        {"multiplier 25 never used", 25, true, false},
    };
    for (const sparse_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Row 0: x + y + z = 1; row 1: r <= 5.
        small_lp s;
        s.rows = 2;
        s.cols = 4;
        s.entries = {{0, 0, 1}, {1, 0, c.coef}, {0, 1, 1}, {1, 1, c.coef}, {0, 2, 1}, {1, 3, 1}};
        if (c.with_z) s.entries.push_back({1, 2, c.coef});
        s.rhs = {1, 5};
        s.sense = "EL";
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        ASSERT_EQ(pre_sparsify_rows(env_, lp, ps), 0);
        expect_copies_agree(ps);
        expect_activity_outward(ps);
        if (c.rewritten) {
            EXPECT_EQ(ps->row_len[1], 1);
            EXPECT_DOUBLE_EQ(ps->rhs[1], 3.0);
            const entry_set want = {{{0, 0}, 1}, {{0, 1}, 1}, {{0, 2}, 1}, {{1, 3}, 1}};
            EXPECT_EQ(active_by_rows(ps), want);
            // The dual replay gives row 0 the dual of row 1 times -2.
            ASSERT_NE(ps->reduction_list, nullptr);
            EXPECT_EQ(ps->reduction_list->kind, kPsRowCombination);
            EXPECT_EQ(ps->reduction_list->index, 1);
            EXPECT_EQ(ps->reduction_list->ind[0], 0);
            EXPECT_DOUBLE_EQ(ps->reduction_list->val[0], -2.0);
        } else {
            EXPECT_EQ(ps->row_len[1], c.with_z ? 4 : 3);
            EXPECT_DOUBLE_EQ(ps->rhs[1], 5.0);
            EXPECT_EQ(ps->reduction_list, nullptr);
        }
    }
}

TEST_F(SparsifyTest, QueueModeLooksOnlyNearTheQueuedRows) {
    // Row 0: x0 + x1 + x2 = 1 and row 1: 2 (x0 + x1 + x2) + x3 <= 5 as
    // before, plus twenty rows of two private columns each. With one row
    // queued, the pass looks only at the rows next to it.
    for (int queued : {0, 7}) {
        SCOPED_TRACE(queued);
        small_lp s;
        s.rows = 22;
        s.cols = 44;
        s.entries = {{0, 0, 1}, {1, 0, 2}, {0, 1, 1}, {1, 1, 2}, {0, 2, 1}, {1, 2, 2}, {1, 3, 1}};
        for (int i = 2; i < 22; ++i) {
            s.entries.push_back({i, 2 * i, 1});
            s.entries.push_back({i, 2 * i + 1, 1});
        }
        s.rhs.assign(22, 1.0);
        s.rhs[1] = 5;
        s.sense = "EL" + std::string(20, 'L');
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        ASSERT_EQ(pre_start_queues(env_, ps), 0);
        ASSERT_EQ(ps->queue_mode, 1);
        ps->row_pend_list[0] = queued;
        ps->row_pend_start = 1;
        const std::vector<std::int32_t> lens(ps->row_len, ps->row_len + 22);
        ASSERT_EQ(pre_sparsify_rows(env_, lp, ps), 0);
        EXPECT_EQ(ps->row_len[1], queued == 0 ? 1 : 4);
        EXPECT_DOUBLE_EQ(ps->rhs[1], queued == 0 ? 3.0 : 5.0);
        for (int i = 2; i < 22; ++i) EXPECT_EQ(ps->row_len[i], lens[i]);
        expect_copies_agree(ps);
    }
}

TEST_F(SparsifyTest, PackingRowsKeepTheirShapeUnlessNearlyAllCancels) {
    // r: x1 + ... + x5 <= 1 over binaries; l cancels three of them (two
    // remain: accepted) or two (three would remain: refused).
    for (int cancel : {3, 2}) {
        SCOPED_TRACE(cancel);
        small_lp s;
        s.rows = 2;
        s.cols = 5;
        for (int j = 0; j < 5; ++j) s.entries.push_back({0, j, 1});
        for (int j = 0; j < cancel; ++j) s.entries.push_back({1, j, 1});
        s.rhs = {1, 1};
        s.sense = "LE";
        s.ub.assign(5, 1.0);
        s.ctype = "BBBBB";
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        ASSERT_EQ(ps->is_mip, 1);
        ASSERT_EQ(pre_sparsify_rows(env_, lp, ps), 0);
        EXPECT_EQ(ps->row_len[0], cancel == 3 ? 2 : 5);
        EXPECT_EQ(ps->row_int_cnt[0], ps->row_len[0]);
        expect_copies_agree(ps);
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// ---------------------------------------------------------------- parallel integer columns

class IntParallelTest : public PresolveTest {
protected:
    presolve_state* run_search(zlmlp* lp, int level) {
        EXPECT_EQ(param_set_int(env_, 2145, level), 0);
        presolve_state* ps = load(lp);
        EXPECT_EQ(ps->is_mip, 1);
        parallel_ctx ctx{env_, lp, ps->col_beg, ps->col_end, ps->row_ind, ps->mat_val, nullptr};
        EXPECT_EQ(pre_find_parallel(&ctx, 0, ps->orig_rows, ps->orig_cols, ps->col_len, ps->row_len, ps->obj, 0,
                                    nullptr),
                  0);
        return ps;
    }
};

TEST_F(IntParallelTest, MultiplesOfOneColumnGetAnAggregate) {
    // x1, x2, x3 integer with columns v, 2v, 3v over two rows.
    small_lp s;
    s.rows = 2;
    s.cols = 3;
    for (int j = 0; j < 3; ++j) {
        s.entries.push_back({0, j, 1.0 * (j + 1)});
        s.entries.push_back({1, j, 2.0 * (j + 1)});
    }
    s.ub = {1, 3, 2};
    s.rhs = {6, 12};
    s.ctype = "III";
    zlmlp* lp = build(s);
    presolve_state* ps = run_search(lp, 2);
    ASSERT_EQ(ps->orig_cols, 4);
    ASSERT_EQ(ps->orig_rows, 3);
    EXPECT_EQ(ps->ctype[3], 'I');
    EXPECT_EQ(ps->sense[2], 'E');
    EXPECT_DOUBLE_EQ(ps->rhs[2], 0.0);
    // The defining row z = x1 + 2 x2 + 3 x3 (up to its sign) and z's bounds.
    entry_set row;
    for (const auto& [key, v] : active_by_rows(ps))
        if (key.first == 2) row[key] = v;
    const double e = row.at({2, 3}) < 0 ? 1.0 : -1.0;
    EXPECT_DOUBLE_EQ(row.at({2, 0}) * e, 1.0);
    EXPECT_DOUBLE_EQ(row.at({2, 1}) * e, 2.0);
    EXPECT_DOUBLE_EQ(row.at({2, 2}) * e, 3.0);
    EXPECT_DOUBLE_EQ(ps->lb[3], 0.0);
    EXPECT_DOUBLE_EQ(ps->ub[3], 1 + 6 + 6);
    // Level 2: both old rows follow the members and now hold w z only.
    for (int q = 0; q < 2; ++q) {
        EXPECT_EQ(ps->row_len[q], 1) << "row " << q;
        EXPECT_DOUBLE_EQ(active_by_rows(ps).at({q, 3}), q + 1.0);
    }
    for (int j = 0; j < 3; ++j) EXPECT_NE(ps->col_aux[j] & 0x80000, 0) << "column " << j;
    EXPECT_NE(ps->col_aux[3] & 0x40000, 0);
    // z is recomputed from its row when values go back.
    ASSERT_NE(ps->subst_list, nullptr);
    EXPECT_EQ(ps->subst_list->col, 3);
    EXPECT_EQ(ps->subst_list->ind[0], kSubstRangeColumn);
    expect_copies_agree(ps);
}

TEST_F(IntParallelTest, LevelOneAddsOnlyTheAggregate) {
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, 1}, {0, 1, 2}};
    s.ub = {1, 3};
    s.rhs = {4};
    s.ctype = "II";
    zlmlp* lp = build(s);
    presolve_state* ps = run_search(lp, -1);
    ASSERT_EQ(ps->orig_cols, 3);
    EXPECT_DOUBLE_EQ(ps->lb[2], 0.0);
    EXPECT_DOUBLE_EQ(ps->ub[2], 7.0);
    EXPECT_EQ(ps->row_len[0], 2) << "level 1 leaves the rows alone";
    expect_copies_agree(ps);
}

TEST_F(IntParallelTest, NoGroupsWithoutAggregation) {
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, 1}, {0, 1, 2}};
    s.ub = {1, 3};
    s.rhs = {4};
    s.ctype = "II";
    zlmlp* lp = build(s);
    presolve_state* ps = run_search(lp, 0);
    EXPECT_EQ(ps->orig_cols, 2);
    EXPECT_EQ(ps->orig_rows, 1);
}

TEST_F(IntParallelTest, ParallelRowsPassOnMipStates) {
    // The entry for the MIP presolve: parallel rows found and the weaker
    // removed, with no equality-merge record in MIP mode.
    small_lp s;
    s.rows = 2;
    s.cols = 2;
    s.entries = {{0, 0, 1}, {1, 0, -1}, {0, 1, 1}, {1, 1, -1}};
    s.ub = {5, 5};
    s.rhs = {4, -4};
    s.sense = "LL";
    s.ctype = "IC";
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    ps->range_sw_1079 = 1;
    ASSERT_EQ(pre_parallel_rows_pass(env_, lp, 1), 0);
    EXPECT_EQ(ps->range_sw_1079, 1);
    EXPECT_EQ(ps->range_keep_rows, nullptr);
    EXPECT_EQ(ps->row_len[0] < 0, false);
    EXPECT_EQ(ps->sense[0] == 'E' || ps->sense[1] == 'E', true);
    EXPECT_EQ(ps->reduction_list, nullptr);
    EXPECT_DOUBLE_EQ(pre_column_max_coef(ps, 0, nullptr), 1.0);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

TEST_F(IntParallelTest, ParallelRowsDifferingInSingletons) {
    // x + y + 2s = 4 and x + y + t = 3 with continuous singletons s and t in
    // [0, 10]: one singleton stands for the other (t = 2s - 1, or
    // s = t/2 + 1/2), the kept one's bounds keep the other inside its own,
    // and the second row goes.
    small_lp s;
    s.rows = 2;
    s.cols = 4;
    s.entries = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 2}, {1, 3, 1}};
    s.ub = {10, 10, 10, 10};
    s.rhs = {4, 3};
    s.sense = "EE";
    s.ctype = "IICC";
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    ASSERT_GE(ps->p_reduce, 2);
    ASSERT_EQ(pre_parallel_rows_pass(env_, lp, 1), 0);
    EXPECT_EQ(ps->rows_removed, 1);
    const bool t_gone = ps->col_len[3] < 0;
    const int gone = t_gone ? 3 : 2, kept = t_gone ? 2 : 3;
    EXPECT_EQ(ps->col_len[gone], -1);
    EXPECT_EQ(ps->col_map[gone], kColIneqSubstituted);
    EXPECT_EQ(ps->col_len[kept], 1);
    ASSERT_NE(ps->subst_list, nullptr);
    EXPECT_EQ(ps->subst_list->col, gone);
    EXPECT_EQ(ps->subst_list->ind[0], kept);
    if (t_gone) {
        EXPECT_DOUBLE_EQ(ps->subst_list->val[0], 2.0);
        EXPECT_DOUBLE_EQ(ps->subst_list->value, -1.0);
        EXPECT_DOUBLE_EQ(ps->lb[2], 0.5);
        EXPECT_DOUBLE_EQ(ps->ub[2], 5.5);
    } else {
        EXPECT_DOUBLE_EQ(ps->subst_list->val[0], 0.5);
        EXPECT_DOUBLE_EQ(ps->subst_list->value, 0.5);
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// ---------------------------------------------------------------- dual parallel columns

// x0 and x1 have the same column (1, 2) over rows 0 and 1; x2 keeps the rows
// from being parallel. Costs and bounds decide between a merge and a fixing.
struct dual_parallel_case {
    const char* what;
    double c0, c1;
    double ub0, ub1;
    int removed;  // the column that goes, -1 none
    double lb_kept, ub_kept;
};

TEST_F(ParallelPassTest, DualParallelColumnsMergeOrFix) {
    const std::vector<dual_parallel_case> cases = {
        {"equal costs merge, bounds add", 1, 1, 2, 3, 1, 0, 5},
        // One unbounded column: the dearer boxed one is dominated.
        {"the dearer second column sits at its lower bound", 1, 2, 1e20, 3, 1, 0, 1e20},
        {"the dearer first column sits at its lower bound", 2, 1, 3, 1e20, 0, 0, 1e20},
        // Both boxed with different costs: no dominance, nothing moves.
        {"boxed columns of different costs stay", 1, 2, 2, 3, -1, 0, 2},
    };
    for (const dual_parallel_case& c : cases) {
        SCOPED_TRACE(c.what);
        small_lp s;
        s.rows = 2;
        s.cols = 3;
        s.entries = {{0, 0, 1}, {1, 0, 2}, {0, 1, 1}, {1, 1, 2}, {0, 2, 1}, {1, 2, -1}};
        s.obj = {c.c0, c.c1, 0};
        s.ub = {c.ub0, c.ub1, 4};
        s.rhs = {1, 1};
        s.sense = "GG";
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        ASSERT_GE(ps->p_reduce, 2);
        ASSERT_EQ(pre_dual_parallel_columns(env_, lp), 0);
        if (c.removed < 0) {
            EXPECT_EQ(ps->col_len[0] + ps->col_len[1], 4);
            EXPECT_EQ(ps->reduction_list, nullptr);
            continue;
        }
        const int kept = 1 - c.removed;
        EXPECT_LT(ps->col_len[c.removed], 0);
        EXPECT_EQ(ps->col_len[kept], 2);
        EXPECT_DOUBLE_EQ(ps->lb[kept], c.lb_kept);
        EXPECT_DOUBLE_EQ(ps->ub[kept], c.ub_kept);
        ASSERT_NE(ps->reduction_list, nullptr);
        EXPECT_EQ(ps->reduction_list->kind, c.c0 == c.c1 ? kPsDuplicateSplitMerge : kPsFixAtLower);
        expect_copies_agree(ps);
    }
}

TEST_F(ParallelPassTest, DualBoundsOnMipStatesFixIntegersButNeverTightenThroughThem) {
    // min x + 2y, x + y >= 1 with y integer: y is still fixed at 0 (no
    // kinded record in MIP mode); with x integer too, x's singleton gives no
    // dual cap and nothing moves.
    for (const char* types : {"CI", "II"}) {
        SCOPED_TRACE(types);
        zlmlp* lp = build(cover_pair(types));
        presolve_state* ps = load(lp);
        ASSERT_EQ(ps->is_mip, 1);
        ASSERT_EQ(pre_apply_dual_bounds(env_, lp), 0);
        EXPECT_EQ(ps->reduction_list, nullptr);
        if (types[0] == 'C') {
            // Fixed at the bound it already has: the status says so and no
            // value record is needed.
            EXPECT_EQ(ps->col_len[1], -1);
            EXPECT_EQ(ps->col_map[1], kColAtLower);
            EXPECT_EQ(ps->subst_list, nullptr);
        } else {
            EXPECT_EQ(ps->col_len[1], 1);
        }
    }
}

// Every failed allocation inside the parallel and dual passes ends them with
// 1001 or with nothing done, and a pass that succeeds leaves both copies
// whole: parallel rows with a ranged pair (range columns grow the copy),
// duplicate columns, dual bounds and sparsification.
TEST_F(ParallelPassTest, FailedAllocationsEndThePassesCleanly) {
    small_lp s;
    s.rows = 5;
    s.cols = 5;
    // Rows 0 and 1 are a ranged pair over x0, x1; columns 2 and 3 are
    // duplicates; row 4 is an equality that cancels most of row 3.
    s.entries = {{0, 0, 1}, {1, 0, 1}, {3, 0, 1}, {4, 0, 1}, {0, 1, 1}, {1, 1, 1}, {3, 1, 1}, {4, 1, 1},
                 {2, 2, 1}, {3, 2, 2}, {2, 3, 1}, {3, 3, 2}, {2, 4, 1}, {3, 4, 1}, {4, 4, 1}};
    s.sense = "LGGLE";
    s.rhs = {8, 2, 1, 20, 3};
    s.ub = {10, 10, 10, 10, 10};
    s.obj = {1, -1, 1, 1, 0};
    using pass = int (*)(zlmenv*, zlmlp*);
    const pass passes[] = {
        [](zlmenv* e, zlmlp* lp) {
            lp->presolve->range_sw_1079 = 1;
            return pre_parallel_rows_pass(e, lp, 0);
        },
        [](zlmenv* e, zlmlp* lp) { return pre_dual_parallel_columns(e, lp); },
        [](zlmenv* e, zlmlp* lp) { return pre_apply_dual_bounds(e, lp); },
        [](zlmenv* e, zlmlp* lp) { return pre_sparsify_rows(e, lp, lp->presolve); },
    };
    for (std::size_t k = 0; k < std::size(passes); ++k) {
        SCOPED_TRACE("pass " + std::to_string(k));
        bool got_through = false;
        for (long n = 1; n < 60; ++n) {
            zlmlp* lp = build(s);
            presolve_state* ps = load(lp);
            ps->pool->recs_used = ps->pool->recs_per_chunk;
            ps->pool->dbls_used = ps->pool->dbls_per_chunk;
            ps->pool->ints_used = ps->pool->ints_per_chunk;
            mem_fault_inject_after(n);
            const int rc = passes[k](env_, lp);
            mem_fault_inject_after(0);
            ASSERT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
            got_through |= rc == 0;
            if (rc == 0) expect_copies_agree(ps);
            // Whatever happened, the state frees cleanly.
            pre_free_state(env_, lp);
        }
        EXPECT_TRUE(got_through);
    }
}


// Counts beyond the 32-bit range are refused before anything moves: columns
// with 1012, rows with 1001; the copy is untouched and still whole.
TEST_F(ParallelPassTest, GrowthBeyondTheRepresentableRangeIsRefused) {
    small_lp s;
    s.rows = 2;
    s.cols = 2;
    s.entries = {{0, 0, 1}, {1, 0, 2}, {0, 1, 3}};
    s.rhs = {1, 1};
    presolve_state* ps = load(build(s));
    const std::int32_t col_cap = ps->col_cap, row_cap = ps->row_cap;
    EXPECT_EQ(pre_grow_columns(env_, ps, INT32_MAX), ZLMERR_LIMITS_TOO_BIG);
    EXPECT_EQ(pre_add_rows(env_, ps, INT32_MAX, 'L', 0.0), ZLMERR_NO_MEMORY);
    EXPECT_EQ(ps->orig_cols, 2);
    EXPECT_EQ(ps->orig_rows, 2);
    EXPECT_EQ(ps->col_cap, col_cap);
    EXPECT_EQ(ps->row_cap, row_cap);
    expect_copies_agree(ps);
}


// The parallel-rows entry merges a ranged pair into a row and a range column
// unless a barrier run holds a separable quadratic objective; a quadratic
// objective with cross terms does not stop it.
TEST_F(ParallelPassTest, RangedPairsUnderTheBarrierFollowTheObjectiveForm) {
    struct q_case {
        const char* what;
        int method;
        int q;  // 0 none, 1 separable, 2 with a cross term
        bool ranged;
    } cases[] = {
        {"dual simplex, LP", 2, 0, true},       {"barrier, LP", 4, 0, true},
        {"barrier, separable Q", 4, 1, false},  {"barrier, Q with a cross term", 4, 2, true},
        {"dual simplex, separable Q", 2, 1, true},
    };
    for (const q_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows 3 and 4 are the pair x + y <= 10 and 2x + 2y >= 4.
        small_lp s;
        s.rows = 5;
        s.cols = 2;
        s.entries = {{3, 0, 1}, {3, 1, 1}, {4, 0, 2}, {4, 1, 2}, {0, 0, 1}, {1, 1, 1}, {2, 0, 3}};
        s.rhs = {5, 5, 5, 10, 4};
        s.sense = "LLLLG";
        zlmlp* lp = build(s);
        if (c.q == 1) {
            const std::int32_t diag[] = {0, 1};
            const double values[] = {1, 2};
            ASSERT_EQ(q_apply_pending(env_, lp, 2, diag, diag, values), 0);
        } else if (c.q == 2) {
            const std::int32_t first[] = {0, 0, 1, 1}, second[] = {0, 1, 0, 1};
            const double values[] = {2, 1, 1, 2};
            ASSERT_EQ(q_apply_pending(env_, lp, 4, first, second, values), 0);
        }
        presolve_state* ps = load(lp);
        ps->method = c.method;
        ps->range_sw_1079 = 1;
        ASSERT_EQ(pre_parallel_rows_pass(env_, lp, 0), 0);
        EXPECT_EQ(ps->cols_added, c.ranged ? 1 : 0);
        EXPECT_EQ(ps->range_keep_rows, nullptr) << "the pair lists live for the call only";
        expect_copies_agree(ps);
    }
}

}  // namespace
}  // namespace zelmo::test
