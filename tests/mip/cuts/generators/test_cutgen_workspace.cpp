// The cut-generation workspace set up from a node LP and a solve state:
// slack bounds and types, reduced costs and basis, the incumbent it takes,
// local bounds, the shared mode that borrows the state's model rows, and
// allocation failures that leave it freeable.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/cuts/generators/cutgen.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo::miptest {
namespace {

class CutgenWorkspace : public MipTest {
protected:
    static constexpr int kN = 6;  // structural columns of the model
    void TearDown() override {
        cutgen_ws_free(raw_env(), &ws_);
        if (node_ != nullptr) ZLMfreeprob(env_, &node_);
        MipTest::TearDown();
    }

    // The model (lp_): x0, x1, x2 continuous in [0, 10], z integer in
    // [0, 5], y binary, w continuous in [0, 10]; min 3 x0 - 2 x1 + 5e-7 x2 +
    // 0.1 z with rows
    //   r0: x0 >= 1  ('G', dual 3)        r1: x1 <= 4  ('L', dual -2)
    //   r2: x2 >= 1  ('G', dual 5e-7)     r3: z + 2 y <= 6  ('L', integral)
    //   r4: x0 - 10 y <= 0  ('L')         r5: w = 2  ('E')
    // and node_ the same rows as an LP, solved.
    void build() {
        ASSERT_EQ(ZLMdelrows(env_, lp_, 0, ZLMgetnumrows(env_, lp_) - 1), 0);
        ASSERT_EQ(ZLMdelcols(env_, lp_, 0, ZLMgetnumcols(env_, lp_) - 1), 0);
        const double obj[] = {3, -2, 5e-7, 0.1, 0, 0}, lb[] = {0, 0, 0, 0, 0, 0}, ub[] = {10, 10, 10, 5, 1, 10};
        ASSERT_EQ(ZLMnewcols(env_, lp_, kN, obj, lb, ub, "CCCIBC", nullptr), 0);
        const double rhs[] = {1, 4, 1, 6, 0, 2};
        const char sense[] = {'G', 'L', 'G', 'L', 'L', 'E'};
        const int beg[] = {0, 1, 2, 3, 5, 7};
        const int ind[] = {0, 1, 2, 3, 4, 0, 4, 5};
        const double val[] = {1, 1, 1, 1, 2, 1, -10, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 6, 8, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        int status = 0;
        node_ = ZLMcreateprob(env_, &status, "node");
        ASSERT_EQ(ZLMnewcols(env_, node_, kN, obj, lb, ub, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMaddrows(env_, node_, 0, 6, 8, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMlpopt(env_, node_), 0);
    }
    zlmlp* node() const { return reinterpret_cast<zlmlp*>(node_); }

    // The search's solve state of the model with its row view.
    mip_solve_state* state() {
        EXPECT_EQ(chg_flush(raw_env(), raw()), 0);
        EXPECT_EQ(mip_ext_create(raw_env(), raw()), 0);
        EXPECT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        mip_solve_state* s = raw()->mip->solve_state;
        EXPECT_EQ(bc_state_setup_root(raw_env(), raw(), s), 0);
        EXPECT_EQ(mpre_rowview_build(raw_env(), raw(), s), 0);
        return s;
    }

    std::vector<std::pair<int, double>> row(int i) const {
        std::vector<std::pair<int, double>> r;
        for (std::int64_t k = ws_->row_beg[i]; k < ws_->row_end[i]; ++k) r.emplace_back(ws_->row_ind[k], ws_->row_val[k]);
        return r;
    }

    ZLMLPptr node_ = nullptr;
    cutgen_workspace* ws_ = nullptr;
};

// The slack's upper bound is the largest value the column bounds allow,
// rounded down (after 1e-10) for an integer slack.
TEST_F(CutgenWorkspace, SlackBoundsFollowTheColumnBounds) {
    struct Case {
        const char* name;
        std::vector<double> a;
        char sense;
        double rhs;
        char slack_type;
        double lb0, ub0;
        double expected;
    } cases[] = {
        {"integer slack just below 3 rounds up", {1}, 'L', 3, 'I', 1e-11, 5, 3},
        {"integer slack clearly below 3 rounds down", {1}, 'L', 3, 'I', 1e-7, 5, 2},
        {"continuous slack keeps its value", {1}, 'L', 3, 'C', 1e-7, 5, 3 - 1e-7},
        {"'G' row: surplus up to the largest activity", {2}, 'G', 3, 'C', 0, 5, 7},
        {"negative coefficient takes the upper bound", {-1}, 'L', 3, 'C', 0, 5, 8},
        {"column unbounded where needed", {1}, 'L', 3, 'C', -1e20, 5, 1e20},
        {"equality row has no slack room", {1}, 'E', 3, 'C', 0, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cutgen_ws_free(raw_env(), &ws_);
        const char type[] = {'C'};
        const double lb[] = {c.lb0}, ub[] = {c.ub0}, x[] = {0};
        ASSERT_EQ(cutgen_ws_create_columns(raw_env(), &ws_, 1, type, lb, ub, x, nullptr), 0);
        ASSERT_EQ(cutgen_ws_reserve(raw_env(), ws_, 1, 2), 0);
        const int ind[] = {0};
        cutgen_ws_append_row(ws_, 1, ind, c.a.data(), c.sense, 0, c.rhs, clk_dummy_counter());
        ws_->ctype[1] = c.slack_type;
        cutgen_slack_bounds(ws_, ws_->lb_glob, ws_->ub_glob);
        EXPECT_EQ(ws_->lb_glob[1], 0.0);
        EXPECT_DOUBLE_EQ(ws_->ub_glob[1], c.expected);
    }
}

// From the node LP alone: rows in layout, slack types and bounds, the
// slacks' reduced costs with their signs, and the basis.
TEST_F(CutgenWorkspace, SetupReadsSlackTypesReducedCostsAndBasis) {
    build();
    ASSERT_EQ(cutgen_ws_create(raw_env(), &ws_, raw(), node(), nullptr, 1, 1), 0);
    ASSERT_EQ(cutgen_setup(raw_env(), ws_, raw(), node(), nullptr), 0);
    ASSERT_EQ(ws_->own_rows, 1);
    const int n = kN;
    // r3 holds integer columns with integral coefficients and rhs: its
    // slack is integer, and bounded by 6.
    EXPECT_EQ(std::string(ws_->ctype, n + 6), "CCCIBCCCCICC");
    EXPECT_EQ(row(3), (std::vector<std::pair<int, double>>{{4, 2}, {3, 1}, {n + 3, 1}}));
    EXPECT_EQ(ws_->ub_glob[n + 3], 6.0);
    EXPECT_EQ(ws_->ub_glob[n + 5], 0.0);

    double pi[6];
    ASSERT_EQ(ZLMgetpi(env_, node_, pi, 0, 5), 0);
    EXPECT_NEAR(pi[0], 3, 1e-9);
    EXPECT_NEAR(pi[1], -2, 1e-9);
    EXPECT_NEAR(pi[2], 5e-7, 1e-12);
    ASSERT_NE(ws_->redcost, nullptr);
    // 'G' with dual 3 gives 3, 'L' with dual -2 gives 2, below 1e-6 gives 0.
    EXPECT_NEAR(ws_->redcost[n + 0], 3, 1e-9);
    EXPECT_NEAR(ws_->redcost[n + 1], 2, 1e-9);
    EXPECT_EQ(ws_->redcost[n + 2], 0.0);
    double dj[kN];
    ASSERT_EQ(ZLMgetdj(env_, node_, dj, 0, kN - 1), 0);
    for (int j = 0; j < n; ++j) EXPECT_EQ(ws_->redcost[j], std::fabs(dj[j]) < 1e-6 ? 0.0 : dj[j]) << j;

    ASSERT_NE(ws_->bstat, nullptr);
    int cstat[kN], rstat[6];
    ASSERT_EQ(ZLMgetbase(env_, node_, cstat, rstat), 0);
    EXPECT_EQ(std::vector<int>(ws_->bstat, ws_->bstat + n), std::vector<int>(cstat, cstat + n));
    EXPECT_EQ(std::vector<int>(ws_->bstat + n, ws_->bstat + n + 6), std::vector<int>(rstat, rstat + 6));
    EXPECT_EQ(ws_->xinc, nullptr);
}

// An incumbent that a user submitted is not the search's: it is ignored.
TEST_F(CutgenWorkspace, OnlyTheSearchsOwnIncumbentIsTaken) {
    build();
    mip_solve_state* s = state();
    if (s->incumbents == nullptr) {
        ASSERT_EQ(inc_store_create(raw_env(), raw(), &s->incumbents), 0);
    }
    const double x[] = {1, 4, 1, 1, 0.5, 2};
    for (int submitted : {1, 0}) {
        SCOPED_TRACE(submitted);
        inc_provenance from{};
        from.submit_flag = submitted;
        int accepted = 0;
        ASSERT_EQ(inc_store_offer(raw_env(), s->incumbents, 0, 10.0 + submitted, &from, x, 0, nullptr, &accepted), 0);
        ASSERT_EQ(accepted, 1);
        cutgen_ws_free(raw_env(), &ws_);
        ASSERT_EQ(cutgen_ws_create(raw_env(), &ws_, raw(), node(), s, 1, 0), 0);
        ASSERT_EQ(cutgen_setup(raw_env(), ws_, raw(), node(), s), 0);
        if (submitted) {
            EXPECT_EQ(ws_->xinc, nullptr);
            continue;
        }
        ASSERT_NE(ws_->xinc, nullptr);
        for (int j = 0; j < kN; ++j) EXPECT_EQ(ws_->xinc[j], x[j]);
        EXPECT_DOUBLE_EQ(ws_->xinc[kN + 3], 6 - 1 - 2 * 0.5);  // slack of z + 2 y <= 6
    }
}

// Shared mode reads the solve state's model rows in place; its slack
// bounds meet the state's (the smaller wins, and the state learns a smaller
// finite one); freeing it leaves the state's arrays as they were.
TEST_F(CutgenWorkspace, SharedModeBorrowsTheStateRowsAndMergesSlackBounds) {
    build();
    mip_solve_state* s = state();
    const int n = kN;
    s->global_ub[n + 0] = 4.0;   // r0's surplus: computed 9, the state knows 4
    s->global_ub[n + 1] = 1e75;  // r1's slack: computed 4
    cutgen_workspace* own = nullptr;
    ASSERT_EQ(cutgen_ws_create(raw_env(), &own, raw(), node(), s, 1, 0), 0);
    ASSERT_EQ(cutgen_setup(raw_env(), own, raw(), node(), s), 0);
    ASSERT_EQ(cutgen_ws_create(raw_env(), &ws_, raw(), node(), s, 0, 0), 0);
    ASSERT_EQ(cutgen_setup(raw_env(), ws_, raw(), node(), s), 0);
    ASSERT_EQ(ws_->own_rows, 0);
    EXPECT_EQ(ws_->row_ind, static_cast<std::int32_t*>(s->row_col.current));
    EXPECT_EQ(ws_->nrows, 6);
    for (int i = 0; i < 6; ++i) {
        std::vector<std::pair<int, double>> mine;
        for (std::int64_t k = own->row_beg[i]; k < own->row_end[i]; ++k)
            mine.emplace_back(own->row_ind[k], own->row_val[k]);
        EXPECT_EQ(row(i), mine) << "row " << i;
    }
    for (int k = 0; k < n + 6; ++k) {
        EXPECT_EQ(ws_->lb_glob[k], own->lb_glob[k]) << k;
        EXPECT_EQ(ws_->ub_glob[k], own->ub_glob[k]) << k;
        EXPECT_EQ(ws_->xlp[k], own->xlp[k]) << k;
    }
    EXPECT_EQ(ws_->ub_glob[n + 0], 4.0);
    EXPECT_EQ(s->global_ub[n + 0], 4.0);
    EXPECT_EQ(ws_->ub_glob[n + 1], 4.0);
    EXPECT_EQ(s->global_ub[n + 1], 4.0);
    EXPECT_EQ(s->global_lb[n + 1], 0.0);
    cutgen_ws_free(raw_env(), &own);

    // Borrowed rows cannot grow; private copies can be rewritten.
    EXPECT_EQ(cutgen_ws_reserve(raw_env(), ws_, 1, 4), 1001);
    EXPECT_EQ(ws_->priv_ind, nullptr);
    ASSERT_EQ(cutgen_private_matrix(raw_env(), ws_), 0);
    ASSERT_NE(ws_->priv_ind, ws_->row_ind);
    for (std::int64_t k = 0; k < ws_->nnz; ++k) ASSERT_EQ(ws_->priv_val[k], ws_->row_val[k]);
    ws_->priv_val[0] = -99;
    const std::vector<double> values(ws_->row_val, ws_->row_val + ws_->nnz);
    cutgen_ws_free(raw_env(), &ws_);
    const auto* kept = static_cast<const double*>(s->row_val.current);
    EXPECT_EQ(std::vector<double>(kept, kept + values.size()), values);
}

// Local bounds: the node LP's, integer columns rounded inward, slacks from
// them; the global bounds stay the solve state's.
TEST_F(CutgenWorkspace, LocalBoundsRoundIntegerColumnsInward) {
    build();
    mip_solve_state* s = state();
    const int cols[] = {3, 3};
    const char lu[] = {'L', 'U'};
    const double bd[] = {0.3, 4.7};
    ASSERT_EQ(ZLMchgbds(env_, node_, 2, cols, lu, bd), 0);
    ASSERT_EQ(cutgen_ws_create(raw_env(), &ws_, raw(), node(), s, 1, 0), 0);
    ASSERT_EQ(cutgen_setup(raw_env(), ws_, raw(), node(), s), 0);
    ASSERT_EQ(cutgen_local_bounds(raw_env(), ws_, s, node(), nullptr), 0);
    EXPECT_EQ(ws_->lb_loc[3], 1.0);
    EXPECT_EQ(ws_->ub_loc[3], 4.0);
    EXPECT_EQ(ws_->ub_loc[kN + 3], 5.0);  // 6 - z with z >= 1
    EXPECT_EQ(ws_->lb_glob[3], 0.0);
    EXPECT_EQ(ws_->ub_glob[kN + 3], 6.0);
}

// A NULL workspace is refused with 1004 by every operation that takes one.
TEST_F(CutgenWorkspace, NullWorkspaceIsRefused) {
    build();
    EXPECT_EQ(cutgen_setup(raw_env(), nullptr, raw(), node(), nullptr), 1004);
    EXPECT_EQ(cutgen_scratch_reserve(raw_env(), nullptr, 0, 0, kCutgenScratchRounding), 1004);
    EXPECT_EQ(cutgen_local_bounds(raw_env(), nullptr, nullptr, node(), nullptr), 1004);
    EXPECT_EQ(cutgen_private_matrix(raw_env(), nullptr), 1004);
    cutgen_ws_free(raw_env(), nullptr);
}

// Every allocation of creation, set-up, local bounds, private copies and
// scratch reservation may fail: the call reports 1001 and the workspace
// frees cleanly whatever it holds.
TEST_F(CutgenWorkspace, FailedAllocationsLeaveTheWorkspaceFreeable) {
    build();
    mip_solve_state* s = state();
    for (int own_rows : {1, 0}) {
        bool completed = false;
        for (long k = 1; k < 200 && !completed; ++k) {
            SCOPED_TRACE(testing::Message() << "own rows " << own_rows << " failing allocation " << k);
            mem_fault_inject_after(k);
            int rc = cutgen_ws_create(raw_env(), &ws_, raw(), node(), s, own_rows, 0);
            if (rc == 0) rc = cutgen_setup(raw_env(), ws_, raw(), node(), s);
            if (rc == 0) rc = cutgen_local_bounds(raw_env(), ws_, s, node(), nullptr);
            if (rc == 0) rc = cutgen_private_matrix(raw_env(), ws_);
            if (rc == 0) rc = cutgen_scratch_reserve(raw_env(), ws_, 8, 8, 31);
            const long left = mem_fault_inject_after(0);
            ASSERT_TRUE(rc == 0 || rc == 1001) << rc;
            completed = rc == 0 && left > 0;
            cutgen_ws_free(raw_env(), &ws_);
            EXPECT_EQ(ws_, nullptr);
        }
        EXPECT_TRUE(completed);
    }
}

// Column types of the long-row models: binary, general integer and
// continuous in turn, so that every row orders in three blocks.
class CutgenRowCache : public CutgenWorkspace {
protected:
    static constexpr int kCols = 60;
    void SetUp() override {
        CutgenWorkspace::SetUp();
        ASSERT_EQ(ZLMdelrows(env_, lp_, 0, ZLMgetnumrows(env_, lp_) - 1), 0);
        ASSERT_EQ(ZLMdelcols(env_, lp_, 0, ZLMgetnumcols(env_, lp_) - 1), 0);
        std::vector<double> zero(kCols, 0.0), up(kCols, 10.0);
        std::string types(kCols, 'C');
        for (int j = 0; j < kCols; ++j) types[j] = "BIC"[j % 3];
        ASSERT_EQ(ZLMnewcols(env_, lp_, kCols, zero.data(), zero.data(), up.data(), types.c_str(), nullptr), 0);
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        int status = 0;
        node_ = ZLMcreateprob(env_, &status, "node");
        ASSERT_EQ(ZLMnewcols(env_, node_, kCols, zero.data(), zero.data(), up.data(), nullptr, nullptr), 0);
        for (int i = 0; i < 12; ++i) add_row();
        ASSERT_EQ(cutgen_row_cache_create(raw_env(), &cache_), 0);
    }
    void TearDown() override {
        cutgen_row_cache_free(raw_env(), &cache_);
        EXPECT_EQ(cache_, nullptr);
        CutgenWorkspace::TearDown();
    }

    // A node LP row of 1 to 59 entries; values repeat so that ties occur.
    void add_row() {
        std::vector<int> cols(kCols);
        for (int j = 0; j < kCols; ++j) cols[j] = j;
        std::shuffle(cols.begin(), cols.end(), rng_);
        const int len = 1 + static_cast<int>(rng_() % (kCols - 1));
        std::vector<double> val(len);
        for (double& v : val) v = static_cast<double>(static_cast<int>(rng_() % 7) - 3) + 0.5;
        const int beg = 0;
        const double rhs = 3;
        const char sense = "LGE"[rng_() % 3];
        ASSERT_EQ(ZLMaddrows(env_, node_, 0, 1, len, &rhs, &sense, &beg, cols.data(), val.data(), nullptr, nullptr), 0);
    }

    // The node LP's rows built through cache (NULL: ordered afresh); the
    // ticks the build charged go to *charged.
    cutgen_workspace* build_rows(cutgen_row_cache* cache, std::uint64_t* charged, int* rc) {
        cutgen_workspace* ws = nullptr;
        *rc = cutgen_ws_create(raw_env(), &ws, raw(), node(), nullptr, 1, 0);
        if (*rc != 0) return ws;
        ws->row_cache = cache;
        detclock* ticks = clk_current(raw_env());
        const std::uint64_t before = clk_count(ticks);
        *rc = cutgen_build_rows(raw_env(), ws, raw(), node());
        *charged = clk_count(ticks) - before;
        return ws;
    }

    static void expect_same_rows(const cutgen_workspace* a, const cutgen_workspace* b) {
        ASSERT_EQ(a->nrows, b->nrows);
        EXPECT_EQ(a->nnz, b->nnz);
        for (int i = 0; i < a->nrows; ++i) {
            ASSERT_EQ(a->row_end[i] - a->row_beg[i], b->row_end[i] - b->row_beg[i]) << "row " << i;
            for (std::int64_t k = 0; k < a->row_end[i] - a->row_beg[i]; ++k) {
                EXPECT_EQ(a->row_ind[a->row_beg[i] + k], b->row_ind[b->row_beg[i] + k]) << "row " << i;
                EXPECT_EQ(a->row_val[a->row_beg[i] + k], b->row_val[b->row_beg[i] + k]) << "row " << i;
            }
        }
        for (int k = 0; k < a->ncols + a->nrows; ++k) EXPECT_EQ(a->ctype[k], b->ctype[k]) << "column " << k;
    }

    std::mt19937 rng_{7};
    cutgen_row_cache* cache_ = nullptr;
};

// A workspace built through the thread's row cache is the workspace built
// without it, row for row and tick for tick, over a sequence of node LPs
// that add, drop and change long rows and change the column types; a build
// of unchanged rows under unchanged types finds its long rows in the cache.
TEST_F(CutgenRowCache, BuildsTheSameRowsAndTicksAsOrderingAfresh) {
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const int rows = ZLMgetnumrows(env_, node_);
        switch (step % 5) {
            case 0: add_row(); break;
            case 1: {
                const int first = static_cast<int>(rng_() % rows);
                ASSERT_EQ(ZLMdelrows(env_, node_, first, std::min(rows - 1, first + static_cast<int>(rng_() % 2))), 0);
                break;
            }
            case 2: {
                const int i = static_cast<int>(rng_() % rows), j = static_cast<int>(rng_() % kCols);
                ASSERT_EQ(ZLMchgcoef(env_, node_, i, j, 2.5), 0);
                break;
            }
            case 3: {
                const int j = static_cast<int>(rng_() % kCols);
                const char t = "CBI"[rng_() % 3];
                ASSERT_EQ(ZLMchgctype(env_, lp_, 1, &j, &t), 0);
                ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
                break;
            }
            default: break;  // the same node LP again
        }
        std::uint64_t fresh_ticks = 0, cached_ticks = 0;
        int rc = 0;
        const std::int64_t hits = cutgen_row_cache_hits(cache_);
        cutgen_workspace* fresh = build_rows(nullptr, &fresh_ticks, &rc);
        ASSERT_EQ(rc, 0);
        ws_ = build_rows(cache_, &cached_ticks, &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(cached_ticks, fresh_ticks);
        expect_same_rows(ws_, fresh);
        if (step % 5 == 4) { EXPECT_GT(cutgen_row_cache_hits(cache_), hits); }
        cutgen_ws_free(raw_env(), &fresh);
        cutgen_ws_free(raw_env(), &ws_);
    }
}

// The cache's own memory may fail at any allocation of two builds in a row:
// both still give the rows ordered afresh, and everything frees cleanly.
TEST_F(CutgenRowCache, WithoutMemoryBuildsAsUncached) {
    std::uint64_t charged = 0;
    int rc = 0;
    cutgen_workspace* fresh = build_rows(nullptr, &charged, &rc);
    ASSERT_EQ(rc, 0);
    bool completed = false;
    for (long k = 1; k < 60 && !completed; ++k) {
        SCOPED_TRACE(testing::Message() << "failing allocation " << k);
        cutgen_row_cache_free(raw_env(), &cache_);
        ASSERT_EQ(cutgen_row_cache_create(raw_env(), &cache_), 0);
        mem_fault_inject_after(k);
        for (int build = 0; build < 2; ++build) {
            ws_ = build_rows(cache_, &charged, &rc);
            if (rc == 0) expect_same_rows(ws_, fresh);
            else EXPECT_EQ(rc, 1001);
            cutgen_ws_free(raw_env(), &ws_);
        }
        completed = mem_fault_inject_after(0) > 0;
    }
    EXPECT_TRUE(completed);
    cutgen_ws_free(raw_env(), &fresh);
}

}  // namespace
}  // namespace zelmo::miptest
