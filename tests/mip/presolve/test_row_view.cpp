// The row view of the solve state from small problems: entry order, slack
// entries, the objective in minimisation form, the SOS map, slack types,
// shared and independent clones, and the row state words.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/search.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Builds tiny problems through the public C API, runs the row view and slack typing routines on
// them, and compares the resulting arrays with values worked out by hand. The fixture opens an
// environment and a problem for each test; build() fills the problem, the routine under test
// writes into state_, and row() reads one row back as (column, value) pairs. With n columns, the
// slack of row i is column n + i, both in the view's entries and in the bound and type arrays.
// States are given back through release() while the environment is still open.
struct row_spec {
    std::vector<int> cols;
    std::vector<double> vals;
    double rhs;
    char sense;
};

class RowView : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        lp_ = ZLMcreateprob(env_, &status, "rowview");
        ASSERT_EQ(status, 0);
    }
    // The state goes first: release() takes memory back through the environment's allocator, so
    // the environment has to outlive it.
    void TearDown() override {
        release(&state_);
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    zlmenv* env() { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* lp() { return reinterpret_cast<zlmlp*>(lp_); }

    // Rows go in one at a time, so each call passes a single start index of 0. The flush at the
    // end matters because the routines under test get the internal lp, not the API handle, and
    // must find the new columns and rows in it.
    void build(const std::vector<double>& obj, const std::string& types, const std::vector<double>& lb,
               const std::vector<double>& ub, const std::vector<row_spec>& rows) {
        const int n = static_cast<int>(obj.size());
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, obj.data(), lb.data(), ub.data(), types.c_str(), nullptr), 0);
        for (const row_spec& r : rows) {
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(r.cols.size()), &r.rhs, &r.sense, &beg,
                                 r.cols.data(), r.vals.data(), nullptr, nullptr),
                      0);
        }
        ASSERT_EQ(chg_flush(env(), lp()), 0);
    }
    // Also used for the clones that tests keep on the stack. The type letters and the row flag
    // words are handed back separately from the view.
    void release(mip_solve_state* s) {
        mpre_rowview_release(env(), s);
        bc_slot_set(env(), &s->ext_types, nullptr);
        mem_free_and_null(env_allocator(env()), &s->row_cut_flags);
    }
    // The slack entry sits directly behind the row's own entries, so both variants start at
    // row_begin and differ only in the end array. For an equality row the two ends coincide.
    std::vector<std::pair<int, double>> row(const mip_solve_state& s, int i, bool with_slack) const {
        const auto* b = static_cast<const std::int64_t*>(s.row_begin.current);
        const auto* e = static_cast<const std::int64_t*>(with_slack ? s.row_end_slack.current : s.row_end.current);
        const auto* c = static_cast<const std::int32_t*>(s.row_col.current);
        const auto* v = static_cast<const double*>(s.row_val.current);
        std::vector<std::pair<int, double>> out;
        for (std::int64_t k = b[i]; k < e[i]; ++k) out.emplace_back(c[k], v[k]);
        return out;
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    mip_solve_state state_{};
};

using entries = std::vector<std::pair<int, double>>;

TEST_F(RowView, OrderSlacksObjectiveAndSets) {
    // Columns: 0 continuous, 1 binary, 2 integer, 3 binary.
    build({1.5, 0, -2, 4}, "CBIB", {0, 0, 0, 0}, {10, 1, 5, 1},
          {{{0, 1, 2, 3}, {3, -5, 2, 7}, 9, 'L'}, {{0, 2}, {1, 1}, 2, 'G'}, {{1, 3}, {1, 1}, 1, 'E'}});
    ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
    ASSERT_EQ(ZLMchgobjoffset(env_, lp_, 2.5), 0);
    // Five sets of two members each; the sixth start, 10, closes the last set. Set 3 is {1, 3} and
    // the other four contain column 0, which gives the column-to-set map lists of different
    // lengths.
    const int sosbeg[] = {0, 2, 4, 6, 8, 10};
    const int sosind[] = {0, 2, 0, 3, 0, 2, 1, 3, 0, 3};
    const double soswt[] = {1, 2, 1, 2, 1, 2, 1, 2, 1, 2};
    ASSERT_EQ(ZLMaddsos(env_, lp_, 5, 10, "11111", sosbeg, sosind, soswt, nullptr), 0);
    // The sense, offset and sets were changed after build() had flushed, so they need a flush of
    // their own before the view is built.
    ASSERT_EQ(chg_flush(env(), lp()), 0);
    ASSERT_EQ(mpre_rowview_build(env(), lp(), &state_), 0);
    EXPECT_EQ(state_.rv_nrows, 3);
    EXPECT_EQ(state_.rv_ncols, 4);
    EXPECT_EQ(state_.rv_nnz, 8);
    // Eight matrix entries plus one slack each for the L and the G row; the E row gets none.
    EXPECT_EQ(state_.rv_nentries, 10);
    // Binaries come first, then integers, then continuous columns, with larger magnitudes first
    // among the binaries: 7 before -5. The type outranks the size, so x2 with 2 precedes the
    // continuous x0 with 3. The slack closes the row with +1 for L and, in the next row, -1 for G.
    EXPECT_EQ(row(state_, 0, true), (entries{{3, 7}, {1, -5}, {2, 2}, {0, 3}, {4, 1}}));
    EXPECT_EQ(row(state_, 1, true), (entries{{2, 1}, {0, 1}, {5, -1}}));
    EXPECT_EQ(row(state_, 2, true), (entries{{1, 1}, {3, 1}}));
    EXPECT_EQ(row(state_, 2, false), row(state_, 2, true));
    // The norm covers the four structural entries only; the slack's 1 would make it sqrt(88)
    // instead of sqrt(87).
    EXPECT_DOUBLE_EQ(static_cast<const double*>(state_.row_norm.current)[0], std::sqrt(9.0 + 25 + 4 + 49));
    // Maximisation: negated, zero left out, binaries first.
    ASSERT_EQ(state_.obj_count, 3);
    const auto* oc = static_cast<const std::int32_t*>(state_.obj_col.current);
    const auto* ov = static_cast<const double*>(state_.obj_val.current);
    EXPECT_EQ((entries{{oc[0], ov[0]}, {oc[1], ov[1]}, {oc[2], ov[2]}}), (entries{{3, -4}, {2, 2}, {0, -1.5}}));
    EXPECT_EQ(state_.obj_const, -2.5);
    // Column 0 is in sets 0, 1, 2 and 4; column 3 in 1, 3 and 4.
    const auto* sb = static_cast<const std::int64_t*>(state_.col_sos_begin.current);
    const auto* ss = static_cast<const std::int32_t*>(state_.col_sos.current);
    EXPECT_EQ(std::vector<int>(ss + sb[0], ss + sb[1]), (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(std::vector<int>(ss + sb[3], ss + sb[4]), (std::vector<int>{1, 3, 4}));
    // The last start equals the total number of memberships, five sets times two.
    EXPECT_EQ(sb[4], 10);

    ASSERT_EQ(mpre_row_words_init(env(), lp(), &state_), 0);
    // The rows are L, G and E, so the starting word does not depend on the sense.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(state_.row_cut_flags[i], 0xB40u);
}

TEST_F(RowView, ScaleFactorsAndNoSets) {
    build({1.5, 0}, "CC", {0, 0}, {1, 1}, {{{0, 1}, {1, 1}, 1, 'E'}});
    mem_allocator* a = env_allocator(env());
    lp()->data->colscale = blk_alloc<double>(a, 2);
    lp()->data->rowscale = blk_alloc<double>(a, 1);
    lp()->data->colscale[0] = lp()->data->colscale[1] = 2;
    lp()->data->rowscale[0] = 1;
    ASSERT_EQ(mpre_rowview_build(env(), lp(), &state_), 0);
    // The test allocated the factors, so it takes them back and leaves null pointers in the
    // problem. The objective is read only after this, so the view has to hold computed values of
    // its own.
    mem_free_and_null(a, &lp()->data->colscale);
    mem_free_and_null(a, &lp()->data->rowscale);
    ASSERT_EQ(state_.obj_count, 1);
    // 1.5 times the column factor 2. The second column has cost 0 and is left out, hence the count
    // of 1.
    EXPECT_EQ(static_cast<const double*>(state_.obj_val.current)[0], 3.0);
    EXPECT_EQ(state_.col_sos_begin.current, nullptr);
    EXPECT_EQ(state_.rv_nentries, state_.rv_nnz);
}

TEST_F(RowView, SlackTypes) {
    // x0, x1 binary; x2 continuous; x3 integer without upper bound.
    build({0, 0, 0, 0}, "BBCI", {0, 0, 0, 0}, {1, 1, 1, 1e20},
          {{{0, 1}, {1, 2}, 3, 'L'},
           {{0, 1}, {1, 1}, 1, 'L'},
           {{0, 2}, {1, 1}, 2, 'L'},
           {{0, 1}, {0.5, 1}, 2, 'L'},
           {{0, 3}, {1, 1}, 1, 'G'},
           {{0, 1}, {1, 1}, 1, 'E'},
           {{0, 1}, {1, 1}, 1, 'L'}});
    ASSERT_EQ(mpre_rowview_build(env(), lp(), &state_), 0);
    const int n = 4, m = 7;
    std::vector<double> lb(n + m, 0.0), ub(n + m, 1e20);
    for (int j = 0; j < n; ++j) {
        lb[j] = lp()->data->lb[j];
        ub[j] = lp()->data->ub[j];
    }
    ub[n + 6] = 0.0;  // set to 0 before: stays continuous with bound 0
    state_.global_lb = lb.data();
    state_.global_ub = ub.data();
    char* types = blk_alloc<char>(env_allocator(env()), n + m);
    std::copy_n("BBCI", n, types);
    // The slot takes over the buffer, which is why it comes from the environment's allocator;
    // release() clears the slot later. The local pointer stays usable for the checks below.
    bc_slot_set(env(), &state_.ext_types, types);
    mpre_slack_types(lp(), &state_, nullptr);
    // Integer slacks need integer entries on integer columns: row 2 fails through the continuous
    // x2, row 3 through the 0.5. Row 1 has range [0, 1] and becomes binary. The equality's slack
    // stays continuous with bound 0.
    EXPECT_EQ(std::string(types + n, m), "IBCCICC");
    // An L slack reaches rhs minus the least activity, so row 0 gives 3 - 0 = 3. Row 4 is a G row
    // with an unbounded column, so its slack stays at 1e20.
    const std::vector<double> want = {3, 1, 2, 2, 1e20, 0, 0};
    for (int i = 0; i < m; ++i) EXPECT_DOUBLE_EQ(ub[n + i], want[i]) << i;
    // The two vectors die with the test body, but TearDown still works on state_, so the borrowed
    // pointers are cleared.
    state_.global_lb = state_.global_ub = nullptr;
}

// The root tables keep the type letters in the state's extended type copy;
// the slacks must be typed there, where every reader looks, with the row
// view built on the way.
TEST_F(RowView, RootSlackTypesFillTheTypeCopy) {
    // x0, x1 binary, x2 integer in [0, 3], x3 continuous.
    build({0, 0, 0, 0}, "BBIC", {0, 0, 0, 0}, {1, 1, 3, 1},
          {{{0, 1}, {1, 1}, 1, 'L'},
           {{0, 2}, {2, 1}, 4, 'L'},
           {{0, 3}, {1, 1}, 1, 'G'},
           {{1, 2}, {1, 1}, 5, 'L'}});
    const int n = 4, m = 4;
    std::vector<double> lb(n + m, 0.0), ub(n + m, 1e75);
    for (int j = 0; j < n; ++j) ub[j] = lp()->data->ub[j];
    state_.global_lb = lb.data();
    state_.global_ub = ub.data();
    state_.global_count = n + m;
    char* types = blk_alloc<char>(env_allocator(env()), n + m);
    std::copy_n("BBICCCCC", n + m, types);
    bc_slot_set(env(), &state_.parts[kPartExtTypeCopy], types);
    // Makes sure the letters can be found only in the parts slot, so the result below cannot come
    // from ext_types.
    ASSERT_EQ(state_.ext_types.current, nullptr);
    ASSERT_EQ(mpre_root_slack_types(env(), lp(), &state_), 0);
    ASSERT_EQ(state_.rv_nrows, m);
    EXPECT_EQ(std::string(types + n, m), "BICI");
    // For the G row the slack reaches the greatest activity minus the rhs: 1 + 1 - 1 = 1. The
    // others are L rows with least activity 0, so their bound is the rhs.
    const std::vector<double> want = {1, 4, 1, 5};
    for (int i = 0; i < m; ++i) EXPECT_DOUBLE_EQ(ub[n + i], want[i]) << i;
    // Bounds that make a row infeasible leave its slack range at 0, not empty.
    lb[0] = 1;
    // Row 1 now has least activity 2 * 1 + 3 = 5 against a rhs of 4. The plain difference would be
    // -1, below the slack's lower bound of 0.
    lb[2] = 3;
    ASSERT_EQ(mpre_root_slack_types(env(), lp(), &state_), 0);
    EXPECT_DOUBLE_EQ(ub[n + 1], 0.0);
    // release() clears ext_types but does not name this slot, so the test empties it itself.
    bc_slot_set(env(), &state_.parts[kPartExtTypeCopy], nullptr);
    state_.global_lb = state_.global_ub = nullptr;
}

// A row whose entries round to 0 is no integral row: its slack moves by
// less than a unit. Floored to 0 over the rounded row, the slack of
// 3.55e-15 x0 <= 3.55e-15 made the row an equality that fixed the binary
// x0 at 1. An entry of 1 beside it keeps the row integral only where every
// entry is an integer itself.
TEST_F(RowView, EntriesThatRoundToZeroLeaveTheSlackContinuous) {
    const double tiny = 3.552713678800501e-15;
    // x0, x1 binary, x2 integer in [0, 3].
    build({0, 0, 0}, "BBI", {0, 0, 0}, {1, 1, 3},
          {{{0}, {tiny}, tiny, 'L'},
           {{0, 1}, {tiny, 1}, 1, 'L'},
           {{1, 2}, {1, 1}, 2, 'L'},
           {{0, 2}, {-tiny, 1}, 0, 'G'}});
    const int n = 3, m = 4;
    std::vector<double> lb(n + m, 0.0), ub(n + m, 1e75);
    for (int j = 0; j < n; ++j) ub[j] = lp()->data->ub[j];
    state_.global_lb = lb.data();
    state_.global_ub = ub.data();
    state_.global_count = n + m;
    char* types = blk_alloc<char>(env_allocator(env()), n + m);
    std::copy_n("BBICCCC", n + m, types);
    bc_slot_set(env(), &state_.parts[kPartExtTypeCopy], types);
    ASSERT_EQ(mpre_root_slack_types(env(), lp(), &state_), 0);
    // Only row 2, with entries 1 and 1, is integral. Rows 1 and 3 each pair an entry of 1 with a
    // tiny one and stay continuous.
    EXPECT_EQ(std::string(types + n, m), "CCIC");
    // EXPECT_DOUBLE_EQ allows only a few units in the last place, so a bound floored to 0 would
    // not pass for 3.55e-15.
    EXPECT_DOUBLE_EQ(ub[n + 0], tiny);
    EXPECT_DOUBLE_EQ(ub[n + 1], 1.0);
    EXPECT_DOUBLE_EQ(ub[n + 2], 2.0);
    EXPECT_DOUBLE_EQ(ub[n + 3], 3.0);
    bc_slot_set(env(), &state_.parts[kPartExtTypeCopy], nullptr);
    state_.global_lb = state_.global_ub = nullptr;
}

TEST_F(RowView, SharedAndIndependentClones) {
    build({1, 2}, "BI", {0, 0}, {1, 4}, {{{0, 1}, {1, 2}, 3, 'L'}, {{0, 1}, {4, 1}, 1, 'G'}});
    ASSERT_EQ(mpre_rowview_build(env(), lp(), &state_), 0);
    const entries before = row(state_, 1, true);
    {
        mip_solve_state shared{};
        ASSERT_EQ(mpre_rowview_clone(env(), &shared, &state_, 0), 0);
        EXPECT_EQ(shared.row_col.current, state_.row_col.current);
        EXPECT_EQ(state_.row_col.refs, 1);
        mip_solve_state nested{};
        ASSERT_EQ(mpre_rowview_clone(env(), &nested, &shared, 0), 0);
        // The second borrower cloned from shared, not from state_, yet it is counted at the owner.
        // The count is of borrowers, so the owner alone stands at 0.
        EXPECT_EQ(state_.row_col.refs, 2);
        EXPECT_EQ(row(nested, 1, true), before);
        release(&nested);
        release(&shared);
        // Both borrowers are gone, and the owner's arrays must still be intact, as the row check
        // after this block confirms.
        EXPECT_EQ(state_.row_col.refs, 0);
        EXPECT_EQ(shared.rv_nrows, -1);
    }
    EXPECT_EQ(row(state_, 1, true), before);
    mip_solve_state copy{};
    ASSERT_EQ(mpre_rowview_clone(env(), &copy, &state_, 1), 0);
    EXPECT_NE(copy.row_col.current, state_.row_col.current);
    EXPECT_EQ(state_.row_col.refs, 0);
    EXPECT_EQ(row(copy, 1, true), before);
    EXPECT_EQ(copy.obj_count, 2);
    // Writing into the independent copy shows that the values, and not just the column indices,
    // have storage of their own.
    static_cast<double*>(copy.row_val.current)[0] = 99;
    EXPECT_EQ(row(state_, 1, true), before);
    release(&copy);
    EXPECT_EQ(row(state_, 1, true), before);
}

}  // namespace
}  // namespace zelmo
