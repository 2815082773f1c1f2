// Binary knapsack rows from model rows: the cases of the build (fixed
// binaries, variable-upper-bound substitution, cancelling contributions,
// complemented terms, rows no 0/1 point can violate, the equal test), the
// mode bits of a row's flag word, and the GUB test of two clique terms
// that fit together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/cuts/covers/cover.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/mip.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::miptest {
namespace {

class KnapsackRows : public MipTest {};

TEST_F(KnapsackRows, BuildCases) {
    struct kcase {
        const char* what;
        std::string types;
        std::vector<double> lb, ub;
        std::vector<int> sw;  // empty: no links
        std::vector<int> ind;
        std::vector<double> val;
        double rhs;
        int negate, equal_test;
        int want_n;  // -1 discard
        std::vector<int> want_ind, want_comp;
        std::vector<double> want_val;
        double want_rhs;
    };
    const std::vector<kcase> cases = {
        {"plain row", "BBB", {0, 0, 0}, {1, 1, 1}, {}, {0, 1, 2}, {3, 4, 5}, 8, 0, 0, 3, {0, 1, 2}, {0, 0, 0},
         {3, 4, 5}, 8},
        {"negative continuous with a link becomes its binary", "CBB", {0, 0, 0}, {5, 1, 1}, {1, -1, -1}, {0, 1, 2},
         {-1, 4, 3}, 0, 0, 0, 2, {1, 2}, {1, 0}, {1, 3}, 1},
        {"without the link it goes to its upper bound", "CBB", {0, 0, 0}, {5, 1, 1}, {}, {0, 1, 2}, {-1, 4, 3}, 0,
         0, 0, 2, {1, 2}, {0, 0}, {4, 3}, 5},
        {"cancelling contributions drop the binary", "CBBB", {0, 0, 0, 0}, {2, 1, 1, 1}, {1, -1, -1, -1},
         {0, 1, 2, 3}, {-1, 2, 3, 4}, 4, 0, 0, 2, {2, 3}, {0, 0}, {3, 4}, 4},
        {"accumulated -3 is complemented", "BBB", {0, 0, 0}, {1, 1, 1}, {}, {0, 1, 2}, {-3, 4, 5}, 5, 0, 0, 3,
         {0, 1, 2}, {1, 0, 0}, {3, 4, 5}, 8},
        {"negated row", "BBB", {0, 0, 0}, {1, 1, 1}, {}, {0, 1, 2}, {-3, -4, -5}, -4, 1, 0, 3, {0, 1, 2},
         {0, 0, 0}, {3, 4, 5}, 4},
        {"sum within 10 EPRHS of the rhs is discarded", "BB", {0, 0}, {1, 1}, {}, {0, 1}, {3, 4}, 7 - 5e-6, 0, 0, -1,
         {}, {}, {}, 0},
        {"equal coefficients and the equal test", "BBB", {0, 0, 0}, {1, 1, 1}, {}, {0, 1, 2}, {1, 1, 1}, 1, 0, 1, -1,
         {}, {}, {}, 1},
        {"equal coefficients without the equal test", "BBB", {0, 0, 0}, {1, 1, 1}, {}, {0, 1, 2}, {1, 1, 1}, 1, 0, 0,
         3, {0, 1, 2}, {0, 0, 0}, {1, 1, 1}, 1},
        {"fixed binary into the rhs", "BBB", {0, 1, 0}, {1, 1, 1}, {}, {0, 1, 2}, {3, 2, 5}, 8, 0, 0, 2, {0, 2},
         {0, 0}, {3, 5}, 6},
    };
    for (const kcase& c : cases) {
        SCOPED_TRACE(c.what);
        const int n0 = static_cast<int>(c.types.size());
        std::vector<double> acc(n0, 0.0), val(n0 + 1);
        std::vector<int> ind(n0 + 1), comp(n0 + 1);
        int n = 0, status = -1;
        double rhs = 0;
        krow_build(raw_env(), c.sw.empty() ? nullptr : c.sw.data(), c.types.data(), c.lb.data(), c.ub.data(), n0,
                   c.rhs, static_cast<int>(c.ind.size()), c.ind.data(), c.val.data(), c.negate, c.equal_test, 0,
                   acc.data(), &n, ind.data(), val.data(), comp.data(), &rhs, &status);
        for (double a : acc) EXPECT_EQ(a, 0.0);
        ASSERT_EQ(n, c.want_n);
        if (n < 0) continue;
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(ind[k], c.want_ind[k]) << k;
            EXPECT_EQ(comp[k], c.want_comp[k]) << k;
            EXPECT_NEAR(val[k], c.want_val[k], 1e-12) << k;
        }
        EXPECT_NEAR(rhs, c.want_rhs, 1e-12);
    }
}

// The flag word carries the mode of each direction: an untried direction
// (5) is tightened as in mode 3 and its status stored back; a direction
// whose tightening found nothing gets mode 0; a row without a word is
// built in mode 3 and nothing is written.
TEST_F(KnapsackRows, ModeBitsOfTheFlagWord) {
    mip_solve_state state{};
    std::uint32_t words[1] = {0xB40u};
    state.row_cut_flags = words;
    state.row_cut_flags_count = 1;
    const char types[] = "BBB";
    const double lb[3] = {0, 0, 0}, ub[3] = {1, 1, 1};
    double acc[3] = {0, 0, 0}, val[3];
    int ind[3], comp[3], n = 0;
    double rhs = 0;
    // 3 x0 + 4 x1 + 5 x2 <= 8 is tightened (status 2 or more) ...
    const int rind[3] = {0, 1, 2};
    const double rval[3] = {3, 4, 5};
    krow_build_for_row(raw_env(), &state, nullptr, types, lb, ub, 8, 3, 0, 'L', 3, rind, rval, 0, 0, acc, &n, ind,
                       val, comp, &rhs);
    const std::uint32_t le_mode = (words[0] >> 6) & 7u;
    EXPECT_GE(le_mode, 1u);
    EXPECT_EQ((words[0] >> 9) & 7u, 5u);  // the other direction untouched
    // ... and x0 + x1 + x2 <= 1 (already canonical) stores mode 0 for >=
    // read as -x0 - x1 - x2 >= -1.
    const double ones[3] = {-1, -1, -1};
    krow_build_for_row(raw_env(), &state, nullptr, types, lb, ub, -1, 3, 0, 'G', 3, rind, ones, 1, 0, acc, &n, ind,
                       val, comp, &rhs);
    EXPECT_EQ((words[0] >> 9) & 7u, 0u);
    EXPECT_EQ((words[0] >> 6) & 7u, le_mode);
    // A row index beyond the words: built, nothing written.
    const std::uint32_t before = words[0];
    krow_build_for_row(raw_env(), &state, nullptr, types, lb, ub, 8, 3, 5, 'L', 3, rind, rval, 0, 0, acc, &n, ind,
                       val, comp, &rhs);
    EXPECT_GT(n, 0);
    EXPECT_EQ(words[0], before);
}

// The GUB marks read the root clique table the clique and probing work
// built: 3 x0 + 3 x1 + 2 x2 <= 6 alone lets x0 and x1 both be 1, so only
// the table knows they exclude each other. The table stays as it was.
TEST_F(KnapsackRows, GubMarksReadTheRootCliqueTable) {
    ZLMfreeprob(env_, &lp_);
    int status = -1;
    lp_ = ZLMcreateprob(env_, &status, "gub");
    ASSERT_EQ(status, 0);
    const double obj[] = {-1, -1, -1}, lb[] = {0, 0, 0}, ub[] = {1, 1, 1};
    const char types[] = "BBB";
    ASSERT_EQ(ZLMnewcols(env_, lp_, 3, obj, lb, ub, types, nullptr), 0);
    const double rhs = 6, val[] = {3, 3, 2};
    const char sense = 'L';
    const int beg = 0, ind[] = {0, 1, 2};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 3, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    zlmenv* e = raw_env();
    ASSERT_EQ(chg_flush(e, raw()), 0);
    ASSERT_EQ(mip_ext_create(e, raw()), 0);
    ASSERT_EQ(bc_state_create(e, raw(), 0, 0, nullptr), 0);
    mip_solve_state* s = raw()->mip->solve_state;
    ASSERT_EQ(bc_state_setup_root(e, raw(), s), 0);
    s->cuts.gub_covers = 2;
    ASSERT_EQ(clq_create(e, &s->root_cliques, 3, 1, nullptr), 0);
    const std::int32_t pair[] = {1, 2};
    ASSERT_EQ(clq_add_clique(e, s->root_cliques, 2, pair, kCliqueFromProbing, nullptr, nullptr), 0);
    const clique_table* table = s->root_cliques;
    ASSERT_EQ(cover_root_setup(e, raw(), s), 0);
    EXPECT_EQ(s->root_cliques, table);
    EXPECT_EQ(clq_get_count(s->root_cliques), 1);
    ASSERT_EQ(s->row_cut_flags_count, 1);
    EXPECT_NE(s->row_cut_flags[0] & 0x4u, 0u);
    EXPECT_GE(s->cuts.gub_covers, 0);
}

// Weights 3 and 4 of one clique fit together within 7, not within 6.9.
TEST_F(KnapsackRows, GubPairFits) {
    clique_table* table = nullptr;
    detclock* ticks = clk_current(raw_env());
    ASSERT_EQ(clq_create(raw_env(), &table, 3, 1, ticks), 0);
    const std::int32_t lits[2] = {1, 2};  // x0 and x1 (1-based literals)
    ASSERT_EQ(clq_add_clique(raw_env(), table, 2, lits, kCliqueFromKnapsack, nullptr, ticks), 0);
    const std::int32_t cols[3] = {0, 1, 2};
    const double w[3] = {3, 4, 6};
    std::vector<double> minimum(static_cast<std::size_t>(table->count) + 1, 1e75);
    std::vector<std::int32_t> touched(static_cast<std::size_t>(table->count) + 1);
    for (const auto& [b, want] : std::vector<std::pair<double, int>>{{7, 1}, {6.9, 0}}) {
        int flag = -1;
        gub_pair_fits(3, cols, w, minimum.data(), touched.data(), table, b, &flag, ticks);
        EXPECT_EQ(flag, want) << b;
        for (double m : minimum) EXPECT_EQ(m, 1e75);
    }
    clq_free(raw_env(), &table);
}

}  // namespace
}  // namespace zelmo::miptest
