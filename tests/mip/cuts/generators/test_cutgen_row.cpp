// The aggregation row against a dense reference, its origin tags, and the
// row operations on a small workspace.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/cuts/generators/cutgen.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

class CutgenRow : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        handle_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        env_ = reinterpret_cast<zlmenv*>(handle_);
        t_ = clk_dummy_counter();
    }
    void TearDown() override {
        cutgen_row_free(env_, &row_);
        cutgen_row_free(env_, &other_);
        cutgen_ws_free(env_, &ws_);
        if (handle_ != nullptr) ZLMcloseZELMO(&handle_);
    }

    // Columns 0..3: x0 binary, x1 integer [0, 5], x2 continuous [0, 1e20],
    // x3 continuous fixed at 2. Rows: 0: x0 + 2 x1 + x3 <= 7 ('L'),
    // 1: x1 - 0.5 x2 >= 1 ('G'), 2: x0 + x1 = 3 ('E').
    void small_workspace() {
        const char type[] = {'B', 'I', 'C', 'C'};
        const double lb[] = {0, 0, 0, 2}, ub[] = {1, 5, 1e20, 2}, x[] = {0.5, 2.5, 3, 2};
        ASSERT_EQ(cutgen_ws_create_columns(env_, &ws_, 4, type, lb, ub, x, nullptr), 0);
        ASSERT_EQ(cutgen_ws_reserve(env_, ws_, 3, 8), 0);
        const int i0[] = {0, 1, 3}, i1[] = {1, 2}, i2[] = {0, 1};
        const double v0[] = {1, 2, 1}, v1[] = {1, -0.5}, v2[] = {1, 1};
        cutgen_ws_append_row(ws_, 3, i0, v0, 'L', 0, 7, t_);
        cutgen_ws_append_row(ws_, 2, i1, v1, 'G', 3, 1, t_);
        cutgen_ws_append_row(ws_, 2, i2, v2, 'E', 0, 3, t_);
        cutgen_slack_bounds(ws_, ws_->lb_glob, ws_->ub_glob);
        ASSERT_EQ(cutgen_row_create(env_, &row_, ws_), 0);
        ASSERT_EQ(cutgen_row_create(env_, &other_, ws_), 0);
    }

    // The row's coefficient of every column against the dense reference,
    // and the position map against the entries.
    void expect_matches(cutgen_row* r, const std::vector<double>& dense) {
        int count = 0;
        for (std::size_t j = 0; j < dense.size(); ++j) {
            ASSERT_NEAR(cutgen_row_coef(r, static_cast<int>(j), t_), dense[j], 1e-9) << "column " << j;
            if (dense[j] != 0.0) ++count;
        }
        ASSERT_EQ(cutgen_row_nnz(r), count);
        const int* pos = cutgen_row_position_map(r, t_);
        const int* ind = cutgen_row_indices(r);
        for (int k = 0; k < cutgen_row_nnz(r); ++k) ASSERT_EQ(pos[ind[k]], k);
        int mapped = 0;
        for (std::size_t j = 0; j < dense.size(); ++j) mapped += pos[j] >= 0;
        ASSERT_EQ(mapped, count);
    }

    ZLMENVptr handle_ = nullptr;
    zlmenv* env_ = nullptr;
    detclock* t_ = nullptr;
    cutgen_workspace* ws_ = nullptr;
    cutgen_row* row_ = nullptr;
    cutgen_row* other_ = nullptr;
};

TEST_F(CutgenRow, MatchesADenseReferenceOverRandomOperationSequences) {
    constexpr int kCols = 30;
    const std::vector<char> type(kCols, 'C');
    const std::vector<double> lb(kCols, 0.0), ub(kCols, 1.0), x(kCols, 0.5);
    ASSERT_EQ(cutgen_ws_create_columns(env_, &ws_, kCols, type.data(), lb.data(), ub.data(), x.data(), nullptr), 0);
    ASSERT_EQ(cutgen_row_create(env_, &row_, ws_), 0);
    ASSERT_EQ(cutgen_row_create(env_, &other_, ws_), 0);
    std::mt19937 rng(1994);
    std::uniform_int_distribution<int> col(0, kCols - 1), op(0, 9), small(-4, 4);
    std::vector<double> dense(kCols, 0.0), other_dense(kCols, 0.0);
    double rhs = 0.0;
    for (int step = 0; step < 4000; ++step) {
        const int j = col(rng);
        const double v = small(rng) * 0.25;
        switch (op(rng)) {
            case 0:
            case 1:
            case 2:  // adding, often cancelling an entry exactly
                cutgen_row_add_coef(row_, j, t_, v);
                dense[j] += v;
                break;
            case 3:
                if (dense[j] != 0.0) {
                    cutgen_row_add_coef(row_, j, t_, -dense[j] + 1e-12);  // cancels to within 1e-10
                    dense[j] = 0.0;
                }
                break;
            case 4:
                cutgen_row_set_coef(row_, j, t_, v);
                dense[j] = v;
                break;
            case 5:
                cutgen_row_scale(row_, t_, -2.0);
                for (double& d : dense) d *= -2.0;
                rhs *= -2.0;
                break;
            case 6:
                cutgen_row_sort(row_, t_);
                for (int k = 1; k < cutgen_row_nnz(row_); ++k)
                    ASSERT_LT(cutgen_row_indices(row_)[k - 1], cutgen_row_indices(row_)[k]);
                break;
            case 7:  // a bulk rewrite through a copy and back
                cutgen_row_copy(other_, row_, t_);
                other_dense = dense;
                expect_matches(other_, other_dense);
                cutgen_row_copy(row_, other_, t_);
                break;
            case 8:
                if (small(rng) == 0) {
                    cutgen_row_clear(row_, t_);
                    dense.assign(kCols, 0.0);
                    rhs = 0.0;
                }
                break;
            default:
                rhs = cutgen_row_add_rhs(row_, v);
                break;
        }
        for (double& d : dense)
            if (std::fabs(d) <= 1e-10) d = 0.0;
        ASSERT_DOUBLE_EQ(cutgen_row_rhs(row_), rhs);
        if (step % 7 == 0) expect_matches(row_, dense);
    }
    expect_matches(row_, dense);
}

TEST_F(CutgenRow, OriginTagsFollowTheRowsThatMadeIt) {
    small_workspace();
    int r = -5;
    char sense = '?';
    EXPECT_EQ(cutgen_row_origin(row_, &r, &sense), -1);
    EXPECT_EQ(sense, 'N');

    cutgen_row_add_ws_row(row_, ws_, 1, t_, 1.0);
    EXPECT_EQ(cutgen_row_origin(row_, &r, &sense), 1);
    EXPECT_EQ(sense, 'L');
    EXPECT_EQ(cutgen_row_status(row_), 3);  // the row's cut status
    cutgen_row_scale(row_, t_, -1.0);
    EXPECT_EQ(cutgen_row_origin(row_, &r, &sense), 1);
    EXPECT_EQ(sense, 'G');
    cutgen_row_scale(row_, t_, -1.0);
    EXPECT_EQ(cutgen_row_raw_origin(row_), 2);

    cutgen_row_copy(other_, row_, t_);
    EXPECT_EQ(cutgen_row_raw_origin(other_), 2);
    cutgen_row_add_ws_row(row_, ws_, 0, t_, 1.0);
    EXPECT_EQ(cutgen_row_raw_origin(row_), kCutgenOriginMixed);
    cutgen_row_scale(row_, t_, -1.0);
    EXPECT_EQ(cutgen_row_raw_origin(row_), kCutgenOriginMixed);
    cutgen_row_clear(row_, t_);
    EXPECT_EQ(cutgen_row_raw_origin(row_), 0);

    cutgen_row_add_ws_row(row_, ws_, 2, t_, -1.0);
    EXPECT_EQ(cutgen_row_raw_origin(row_), -3);
    cutgen_row_clear(row_, t_);
    cutgen_row_add_ws_row(row_, ws_, 2, t_, 2.0);
    EXPECT_EQ(cutgen_row_raw_origin(row_), kCutgenOriginMixed);
    cutgen_row_clear(row_, t_);
    cutgen_row_add_coef(row_, 0, t_, 1e-11);  // below the zero tolerance: no change at all
    EXPECT_EQ(cutgen_row_raw_origin(row_), 0);
    cutgen_row_add_coef(row_, 0, t_, 1.0);
    EXPECT_EQ(cutgen_row_raw_origin(row_), kCutgenOriginMixed);
}

TEST_F(CutgenRow, AggregationMovesFixedColumnsIntoTheRhsAndKeepsSlacks) {
    small_workspace();
    // Row 0 (x3 fixed at 2): x0 + 2 x1 + s0 <= 7 - 2.
    EXPECT_DOUBLE_EQ(cutgen_row_add_ws_row(row_, ws_, 0, t_, 1.0), 5.0);
    EXPECT_DOUBLE_EQ(cutgen_row_coef(row_, 0, t_), 1.0);
    EXPECT_DOUBLE_EQ(cutgen_row_coef(row_, 1, t_), 2.0);
    EXPECT_DOUBLE_EQ(cutgen_row_coef(row_, 3, t_), 0.0);
    EXPECT_DOUBLE_EQ(cutgen_row_coef(row_, 4, t_), 1.0);  // slack of row 0
    // Slack values of the appended rows at the point.
    EXPECT_DOUBLE_EQ(ws_->xlp[4], 7 - (0.5 + 5 + 2));
    EXPECT_DOUBLE_EQ(ws_->xlp[5], 2.5 - 1.5 - 1);
    EXPECT_DOUBLE_EQ(ws_->xlp[6], 0.0);
    EXPECT_DOUBLE_EQ(ws_->ub_glob[6], 0.0);  // the 'E' row's slack is fixed

    // Rounded combination of row 1 (x2 continuous, slack -1): only x1 stays;
    // its relaxing bound for x2 (coefficient -0.5 * 2) is 1e20: useless row.
    cutgen_row_clear(row_, t_);
    EXPECT_EQ(cutgen_row_add_ws_row_rounded(row_, ws_, 1, t_, 2.0), 1e75);
    // With multiplier -1: -x1 + 0.5 x2 + s1 <= -1; x2 and s1 at their lower
    // bounds 0 relax it to -x1 <= -1, integral.
    cutgen_row_clear(row_, t_);
    EXPECT_DOUBLE_EQ(cutgen_row_add_ws_row_rounded(row_, ws_, 1, t_, -1.0), -1.0);
    EXPECT_EQ(cutgen_row_nnz(row_), 1);
    EXPECT_EQ(cutgen_row_raw_origin(row_), -2);

    // Substituting the slack of 'L' row 0 held with coefficient c = 2.
    cutgen_row_clear(row_, t_);
    cutgen_row_add_coef(row_, 4, t_, 2.0);
    cutgen_row_substitute_slacks(row_, ws_, t_);
    EXPECT_DOUBLE_EQ(cutgen_row_coef(row_, 0, t_), -2.0);
    EXPECT_DOUBLE_EQ(cutgen_row_coef(row_, 1, t_), -4.0);
    EXPECT_DOUBLE_EQ(cutgen_row_coef(row_, 4, t_), 0.0);
    EXPECT_EQ(cutgen_row_nnz(row_), 2);
    EXPECT_DOUBLE_EQ(cutgen_row_rhs(row_), -2.0 * 5.0);

    // Bounded aggregation: the tiny product on x2 (-0.5 t) goes to its
    // lower bound instead of the row; the others stay.
    cutgen_row_clear(row_, t_);
    int failed = -1;
    cutgen_row_add_ws_row_bounded(row_, ws_, 1, t_, 1.5e-10, &failed);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(cutgen_row_nnz(row_), 2);
    EXPECT_DOUBLE_EQ(cutgen_row_coef(row_, 2, t_), 0.0);
    EXPECT_DOUBLE_EQ(cutgen_row_rhs(row_), 1.5e-10);
}

TEST_F(CutgenRow, BoundSubstitutionAndRhsRounding) {
    small_workspace();
    struct Case {
        double rhs, expected;
        int changed;
    } cases[] = {
        {2.9999996, 3.0, 1},       // moved up within the tolerance
        {3.00000000001, 3.0, 0},   // within 1e-10: snapped without a change
        {2.5, 2.5, 0},             // far from an integer
        {3.0000005, 3.0000005, 0}, // never moved down
    };
    for (const Case& c : cases) {
        cutgen_row_clear(row_, t_);
        cutgen_row_add_coef(row_, 1, t_, 1.0);
        cutgen_row_set_rhs(row_, c.rhs);
        int changed = -1;
        EXPECT_EQ(cutgen_row_drop_small_range(row_, ws_, &changed, t_, 1e-6), c.expected) << c.rhs;
        EXPECT_EQ(changed, c.changed) << c.rhs;
    }
    // A small coefficient whose relaxing bound is infinite stays.
    cutgen_row_clear(row_, t_);
    cutgen_row_add_coef(row_, 1, t_, 1.0);
    cutgen_row_add_coef(row_, 2, t_, -1e-7);  // relaxing bound: ub = 1e20
    cutgen_row_set_rhs(row_, 4.0);
    int all = -1;
    EXPECT_EQ(cutgen_row_drop_small(row_, ws_, &all, t_, 1e-6), 4.0);
    EXPECT_EQ(all, 0);
    EXPECT_EQ(cutgen_row_nnz(row_), 2);
    // With a finite one it moves to the rhs at that bound.
    cutgen_row_add_coef(row_, 0, t_, -1e-7 * 0.5);  // binary: ub 1
    cutgen_row_set_coef(row_, 2, t_, 1e-7);          // lb 0
    EXPECT_DOUBLE_EQ(cutgen_row_drop_small(row_, ws_, &all, t_, 1e-6), 4.0 + 0.5e-7);
    EXPECT_EQ(all, 1);
    EXPECT_EQ(cutgen_row_nnz(row_), 1);
    EXPECT_DOUBLE_EQ(cutgen_row_coef(row_, 1, t_), 1.0);

    // An infeasibility row: the first column with a small bound, x0 <= -1.
    cutgen_row_make_infeasible(row_, ws_, t_);
    EXPECT_EQ(cutgen_row_nnz(row_), 1);
    EXPECT_DOUBLE_EQ(cutgen_row_coef(row_, 0, t_), 1.0);
    EXPECT_DOUBLE_EQ(cutgen_row_rhs(row_), -1.0);
}

TEST_F(CutgenRow, EliminationUnitTestAndPropagation) {
    small_workspace();
    // x1 is defined by row 2 (x0 + x1 = 3): eliminating it from x1 + x2 <= 4
    // gives -x0 + x2 <= 1.
    cutgen_row_add_coef(row_, 1, t_, 1.0);
    cutgen_row_add_coef(row_, 2, t_, 1.0);
    cutgen_row_set_rhs(row_, 4.0);
    const int row_of_col[] = {-1, 2, -1, -1};
    const double coef_of_col[] = {0, 1, 0, 0};
    int changed = 0;
    cutgen_row_eliminate_columns(env_, row_, ws_, 5, row_of_col, coef_of_col, 1e-6, 1e6, &changed, t_);
    EXPECT_EQ(changed, 1);
    EXPECT_DOUBLE_EQ(cutgen_row_coef(row_, 0, t_), -1.0);
    EXPECT_DOUBLE_EQ(cutgen_row_coef(row_, 1, t_), 0.0);
    EXPECT_DOUBLE_EQ(cutgen_row_coef(row_, 2, t_), 1.0);
    EXPECT_DOUBLE_EQ(cutgen_row_rhs(row_), 1.0);

    // x1 + 2 x0 <= 3.5 read as x1 = 3.5 - 2 x0 with x0 at its lower bound:
    // 3.5 is fractional.
    cutgen_row_clear(row_, t_);
    cutgen_row_add_coef(row_, 1, t_, 1.0);
    cutgen_row_add_coef(row_, 0, t_, 2.0);
    cutgen_row_set_rhs(row_, 3.5);
    int choice[] = {0, 1, 1, 1};
    double fl = 0.0;
    EXPECT_EQ(cutgen_row_unit_test(row_, 1, ws_->lb_glob, ws_->ub_glob, choice, t_, 1e7, 1e-6, &fl), 1);
    EXPECT_DOUBLE_EQ(fl, 3.0);
    choice[0] = 2;  // at ub 1: 1.5
    EXPECT_EQ(cutgen_row_unit_test(row_, 1, ws_->lb_glob, ws_->ub_glob, choice, t_, 1e7, 1e-6, &fl), 1);
    EXPECT_DOUBLE_EQ(fl, 1.0);
    choice[0] = 1;  // x0 must be absent
    EXPECT_EQ(cutgen_row_unit_test(row_, 1, ws_->lb_glob, ws_->ub_glob, choice, t_, 1e7, 1e-6, &fl), 0);

    // 2 x1 <= 5 tightens x1 to [0, 2] in the workspace and the caller's copy.
    cutgen_row_clear(row_, t_);
    cutgen_row_add_coef(row_, 1, t_, 2.0);
    cutgen_row_set_rhs(row_, 5.0);
    std::vector<double> lb(ws_->lb_glob, ws_->lb_glob + 7), ub(ws_->ub_glob, ws_->ub_glob + 7);
    ub[1] = 4.0;
    int count = -1;
    int cols[7];
    ASSERT_EQ(cutgen_row_propagate_bounds(env_, row_, ws_, lb.data(), ub.data(), &count, cols), 0);
    EXPECT_DOUBLE_EQ(ws_->ub_glob[1], 2.0);
    EXPECT_DOUBLE_EQ(ub[1], 2.0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(cols[0], 1);
    cutgen_ws_lower_ub(ws_, ub.data(), 1, 3.0);  // never loosens
    EXPECT_DOUBLE_EQ(ws_->ub_glob[1], 2.0);
    cutgen_ws_raise_lb(ws_, lb.data(), 1, 1.0);
    EXPECT_DOUBLE_EQ(ws_->lb_glob[1], 1.0);
    EXPECT_DOUBLE_EQ(lb[1], 1.0);
}

TEST_F(CutgenRow, WorkspaceRowsAndScratchLifecycle) {
    small_workspace();
    EXPECT_EQ(cutgen_scratch_reserve(env_, nullptr, 0, 0, kCutgenScratchRounding), 1004);
    const int groups = kCutgenScratchCover | kCutgenScratchGub | kCutgenScratchFlowCover | kCutgenScratchRounding |
                       kCutgenScratchPath;
    ASSERT_EQ(cutgen_scratch_reserve(env_, ws_, 16, 32, groups), 0);
    EXPECT_EQ(ws_->scratch_groups, groups);
    EXPECT_GE(ws_->gub_cap, 16);
    EXPECT_GE(ws_->path_cap, 32);
    EXPECT_GE(ws_->twon_cap, 8);
    for (int j = 0; j < ws_->dim; ++j) ASSERT_EQ(ws_->dzero[j], 0.0);
    // The persistent arrays of the GUB and path groups keep their contents
    // while the capacity suffices; a larger capacity makes them anew.
    ws_->gub_ready = ws_->path_ready = 1;
    const int* path_rows = ws_->path_i[1];
    ASSERT_EQ(cutgen_scratch_reserve(env_, ws_, 8, 32, kCutgenScratchGub | kCutgenScratchPath), 0);
    EXPECT_EQ(ws_->gub_ready, 1);
    EXPECT_EQ(ws_->path_ready, 1);
    EXPECT_EQ(ws_->path_i[1], path_rows);
    ASSERT_EQ(cutgen_scratch_reserve(env_, ws_, 64, 64, kCutgenScratchGub | kCutgenScratchPath), 0);
    EXPECT_EQ(ws_->gub_ready, 0);
    EXPECT_EQ(ws_->path_ready, 0);
    EXPECT_EQ(ws_->gub_cap, 64);
    EXPECT_EQ(ws_->path_cap, 64);

    // Appending nothing appends nothing; dropping returns to the built rows
    // (none for a workspace over given columns) and releases the scratch.
    const int rows = ws_->nrows;
    cutgen_ws_append_row(ws_, 0, nullptr, nullptr, 'L', 0, 1.0, t_);
    EXPECT_EQ(ws_->nrows, rows);
    cutgen_ws_drop_added_rows(env_, ws_);
    EXPECT_EQ(ws_->nrows, 0);
    EXPECT_EQ(ws_->nnz, 0);
    EXPECT_EQ(ws_->scratch_groups, 0);
    EXPECT_EQ(ws_->iscr[0], nullptr);
    cutgen_ws_free(env_, &ws_);
    EXPECT_EQ(ws_, nullptr);
    cutgen_ws_free(env_, &ws_);  // NULL is ignored
}

}  // namespace
}  // namespace zelmo

namespace zelmo {
namespace {

// A workspace set up from a solved LP: each row ordered binaries first with
// its slack last (+1 'L', -1 'G', none 'E'), slack bounds and values at the
// LP point, and the switch of x0 read from its variable-upper-bound row.
TEST_F(CutgenRow, SetupFromANodeLp) {
    // min x0 + x1 + y:  x0 + x1 >= 3,  x0 - 10 y <= 0,  x1 + 2 y = 4.
    const double obj[] = {1, 1, 1}, rhs[] = {3, 0, 4}, lb[] = {0, 0, 0}, ub[] = {10, 10, 1};
    const char sense[] = {'G', 'L', 'E'};
    const int beg[] = {0, 2, 4}, cnt[] = {2, 2, 2}, ind[] = {0, 1, 0, 2, 1, 2};
    const double val[] = {1, 1, 1, 1, -10, 2};
    int status = 0;
    ZLMLPptr model = ZLMcreateprob(handle_, &status, "model");
    ZLMLPptr node = ZLMcreateprob(handle_, &status, "node");
    for (ZLMLPptr lp : {model, node})
        ASSERT_EQ(ZLMcopylp(handle_, lp, 3, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(ZLMcopyctype(handle_, model, "CCB"), 0);
    ASSERT_EQ(ZLMlpopt(handle_, node), 0);
    auto* problem = reinterpret_cast<zlmlp*>(model);
    auto* node_lp = reinterpret_cast<zlmlp*>(node);
    ASSERT_EQ(cutgen_ws_create(env_, &ws_, problem, node_lp, nullptr, 1, 1), 0);
    ASSERT_EQ(cutgen_setup(env_, ws_, problem, node_lp, nullptr), 0);
    ASSERT_EQ(ws_->ncols, 3);
    ASSERT_EQ(ws_->nrows, 3);
    auto row = [&](int i) {
        std::vector<std::pair<int, double>> r;
        for (std::int64_t k = ws_->row_beg[i]; k < ws_->row_end[i]; ++k) r.emplace_back(ws_->row_ind[k], ws_->row_val[k]);
        return r;
    };
    using entries = std::vector<std::pair<int, double>>;
    EXPECT_EQ(row(0), (entries{{0, 1}, {1, 1}, {3, -1}}));
    EXPECT_EQ(row(1), (entries{{2, -10}, {0, 1}, {4, 1}}));
    EXPECT_EQ(row(2), (entries{{2, 2}, {1, 1}}));
    EXPECT_EQ(std::string(ws_->ctype, 6), "CCBCCC");
    // Largest slack values the column bounds allow: x0 + x1 - 3 <= 17 and
    // 10 y - x0 <= 10; the equality's slack is 0.
    EXPECT_EQ(ws_->ub_glob[3], 17.0);
    EXPECT_EQ(ws_->ub_glob[4], 10.0);
    EXPECT_EQ(ws_->ub_glob[5], 0.0);
    EXPECT_EQ(ws_->vub_link[0], 2);
    EXPECT_EQ(ws_->vub_link[1], -1);
    double x[3];
    ASSERT_EQ(ZLMgetx(handle_, node, x, 0, 2), 0);
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(ws_->xlp[j], x[j]);
    EXPECT_NEAR(ws_->xlp[3], x[0] + x[1] - 3, 1e-12);   // 'G': surplus
    EXPECT_NEAR(ws_->xlp[4], 10 * x[2] - x[0], 1e-12);  // 'L': slack
    EXPECT_EQ(ws_->xlp[5], 0.0);
    EXPECT_EQ(cutgen_setup(env_, nullptr, problem, node_lp, nullptr), 1004);
    ZLMfreeprob(handle_, &model);
    ZLMfreeprob(handle_, &node);
}

}  // namespace
}  // namespace zelmo
