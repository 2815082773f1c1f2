// Single behaviours of the modification workers: renumbering on deletion,
// the growth rule, default names, bound rules, coefficient addressing, the
// copy of a whole problem, the presolved copy kept in step, and the codes
// and messages of bad input through the public functions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "api/dispatch.hpp"
#include "common/failing_allocator.hpp"
#include "mip/mip.hpp"
#include "env/channel.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem_params.hpp"
#include "test_modify_fixture.hpp"
#include "zelmo/zelmo_api.h"

namespace zelmo::test {
namespace {

// Drives the modification workers directly and, further down, the public functions through their
// handles, then reads much of the outcome straight from lp->data. SetUp hooks two strings to the
// warning and error channels; they only grow, so a loop clears them before a round whose text it
// checks. Added rows and columns can first wait in a cache, and chg_flush moves them into
// lp->data, so tests call it before they look for them in the arrays. Tables of cases build a new
// problem for each case, which keeps one case's changes from reaching the next.
class ModifyCases : public ProblemTest {
protected:
    void SetUp() override {
        ProblemTest::SetUp();
        chan_add_func_dest(env_, env_->channel[kChanWarning], &warnings_, collect);
        chan_add_func_dest(env_, env_->channel[kChanError], &errors_, collect);
    }
    static void collect(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

    std::string warnings_;
    std::string errors_;
};

// ---------------------------------------------------------------- renumbering

struct renumber_case {
    const char* what;
    bool rows;
    std::vector<int> marks;      // mark array, or {first, last} for a range
    bool range;
    // Each mark is overwritten with the new index of its row or column, or with -1 when that was
    // deleted: 0 1 2 1 comes back as 0 -1 1 -1.
    std::vector<int> expect;     // returned marks (set deletion)
    // An entry of 0 or more is a column, a negative one is row -1 - entry. Deleting row 1 from 4
    // -2 -5 leaves column 4 alone, drops -2 (row 1) and turns -5 (row 4) into -4 (row 3).
    std::vector<int> heads;      // dual-norm heads before
    std::vector<int> heads_after;
    std::vector<int> prot;       // protected columns before
    std::vector<int> prot_after;
};

TEST_F(ModifyCases, DeletionRenumbersEverythingThatRefersToRowsAndColumns) {
    const renumber_case cases[] = {
        {"marks 0 1 2 1 on rows", true, {0, 1, 2, 1}, false, {0, -1, 1, -1}, {}, {}, {}, {}},
        {"row 1 of five, heads 4 -2 -5", true, {1, 1}, true, {}, {4, -2, -5}, {4, -4}, {}, {}},
        {"rows 0..0 marks", true, {1, 0, 0, 0, 0}, false, {-1, 0, 1, 2, 3}, {-1, -3, 2}, {-2, 2}, {}, {}},
        {"columns 4..6 of protected 2 5 9", false, {4, 6}, true, {}, {}, {}, {2, 5, 9}, {2, 6}},
        {"columns by marks", false, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0}, false, {-1, 0, -1, 1, 2, 3, 4, 5, 6, 7},
         {3, -1, 0, 9}, {1, -1, 7}, {0, 3}, {1}},
    };
    for (const renumber_case& c : cases) {
        SCOPED_TRACE(c.what);
        zlmlp* lp = make_problem();
        const int n = c.range ? (c.rows ? 5 : 10) : static_cast<int>(c.marks.size());
        // n rows and n columns; column j holds rows j and j+1.
        std::vector<double> zero(n, 0.0), ones(n, 1.0);
        ASSERT_EQ(lp_new_rows(env_, lp, n, nullptr, nullptr, nullptr, nullptr), 0);
        std::vector<std::int64_t> beg(n);
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            // Taken before the column's entries are added, so it is the column's start. For n = 5
            // the starts are 0, 2, 4, 6, 8 and the total is 9, because the last column has no row
            // 5 to hold.
            beg[j] = static_cast<std::int64_t>(ind.size());
            for (int i : {j, j + 1})
                if (i < n) {
                    ind.push_back(i);
                    // Row and column can be told from the value: with n at most 10 no two entries
                    // share one, so an entry moved to the wrong place cannot pass by chance.
                    val.push_back(1.0 + i + 10 * j);
                }
        }
        ASSERT_EQ(lp_add_cols(env_, lp, n, static_cast<std::int64_t>(ind.size()), ones.data(), beg.data(), ind.data(),
                              val.data(), zero.data(), ones.data(), nullptr),
                  0);
        ASSERT_EQ(chg_flush(env_, lp), 0);
        ASSERT_EQ(lp_new_basis_record(env_, lp), 0);
        mem_allocator* a = env_allocator(env_);
        lp_basis* b = lp->basis;
        if (!c.heads.empty()) {
            // No solve has run, so the heads are planted by hand. The arrays are sized by rowcap,
            // not by the number of heads, and the test leaves them to the basis record instead of
            // freeing them.
            b->dnorm_head = blk_alloc<std::int32_t>(a, lp->data->rowcap);
            b->dnorm = blk_alloc<double>(a, lp->data->rowcap);
            b->ndnorm = static_cast<int>(c.heads.size());
            for (std::size_t k = 0; k < c.heads.size(); ++k) {
                b->dnorm_head[k] = c.heads[k];
                b->dnorm[k] = static_cast<double>(k);
            }
        }
        if (!c.prot.empty()) {
            lp->protected_cols = blk_calloc<protected_cols_record>(a, 1);
            lp->protected_cols->cols = blk_alloc<std::int32_t>(a, 16);
            lp->protected_cols->count = static_cast<int>(c.prot.size());
            for (std::size_t k = 0; k < c.prot.size(); ++k) lp->protected_cols->cols[k] = c.prot[k];
        }
        const content before = read_content(env_, lp);
        // Set deletion writes the new indices into the array it is given, so it works on a copy;
        // c.marks is still needed below to work out the expected map.
        std::vector<int> marks = c.marks;
        if (c.range)
            ASSERT_EQ(c.rows ? lp_del_rows(env_, lp, marks[0], marks[1]) : lp_del_cols(env_, lp, marks[0], marks[1]), 0);
        else
            ASSERT_EQ(c.rows ? lp_del_setrows(env_, lp, marks.data()) : lp_del_setcols(env_, lp, marks.data()), 0);
        if (!c.range) {
            EXPECT_EQ(marks, c.expect);
        }
        // The entries that remain carry their new indices.
        std::vector<int> map(static_cast<std::size_t>(n));
        for (int i = 0, next = 0; i < n; ++i) {
            // Only a mark of exactly 1 deletes: in 0 1 2 1 the row marked 2 stays and becomes row
            // 1. A range includes both of its ends.
            const bool gone = c.range ? (i >= c.marks[0] && i <= c.marks[1]) : c.marks[i] == 1;
            map[i] = gone ? -1 : next++;
        }
        entry_map want;
        for (auto& [key, v] : before.entries) {
            const int r = c.rows ? map[key.first] : key.first;
            const int col = c.rows ? key.second : map[key.second];
            if (r >= 0 && col >= 0) want[{r, col}] = v;
        }
        EXPECT_EQ(read_content(env_, lp).entries, want);
        if (!c.heads.empty()) {
            b = lp->basis;
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(std::vector<int>(b->dnorm_head, b->dnorm_head + b->ndnorm), c.heads_after);
        }
        if (!c.prot.empty()) {
            EXPECT_EQ(std::vector<int>(lp->protected_cols->cols, lp->protected_cols->cols + lp->protected_cols->count),
                      c.prot_after);
        }
        expect_consistent(lp);
        lp_free(env_, &lp);
    }
}

// The lists use the coding of the dual-norm heads above. Without rows 2..4, -6 (row 5) becomes -3
// (row 2) and nothing is dropped; without columns 3..5, 3 goes and 7 becomes 4, while the negative
// entries stay.
TEST_F(ModifyCases, IndexListsOfOtherRecordsFollowDeletion) {
    std::vector<int> e = {3, -1, -6, 7};
    void* p[] = {&e[0], &e[1], &e[2], &e[3]};
    int count = 4;
    idx_list_drop_rows(e.data(), p, &count, 2, 4, nullptr);
    EXPECT_EQ(std::vector<int>(e.begin(), e.begin() + count), (std::vector<int>{3, -1, -3, 7}));
    // Assigning four values to a vector that holds four reuses its storage, so the pointers in p
    // still point at its elements.
    e = {3, -1, -6, 7};
    count = 4;
    idx_list_drop_cols(e.data(), p, &count, 3, 5, nullptr);
    EXPECT_EQ(std::vector<int>(e.begin(), e.begin() + count), (std::vector<int>{-1, -6, 4}));
    int x[4];
    void* arr[] = {&x[0], &x[1], &x[2], &x[3]};
    count = 4;
    // The clipped form accepts an end behind the list: of four entries, 2..9 removes entries 2 and
    // 3. The call writes the count back, so it is set to 4 again before the next one.
    ptr_array_drop_range_clipped(arr, &count, 2, 9, nullptr);
    EXPECT_EQ(count, 2);
    count = 4;
    ptr_array_drop_range(arr, &count, 3, 3, nullptr);
    EXPECT_EQ(count, 3);
}

TEST_F(ModifyCases, DeletingTheLastColumnMovesRangeColumnsDown) {
    zlmlp* lp = small_problem(env_);
    ASSERT_EQ(chg_flush(env_, lp), 0);
    // Four columns plus one range column, which the flush built at index 4. Range columns sit
    // behind the ordinary ones, so deleting column 3 has to shift it to index 3, where matbeg[3]
    // finds it.
    ASSERT_EQ(lp->data->ncols_rng, 5);
    ASSERT_EQ(lp_del_cols(env_, lp, 3, 3), 0);
    EXPECT_EQ(lp->data->ncols, 3);
    EXPECT_EQ(lp->data->ncols_rng, 4);
    EXPECT_EQ(lp->data->matind[lp->data->matbeg[3]], 2);  // still the range column of row 2
    expect_consistent(lp);
    lp_free(env_, &lp);
}

// A deletion that runs out of memory for its index map leaves the problem
// as it was: the map is made before any column array moves.
TEST_F(ModifyCases, DeletionOutOfMemoryChangesNothing) {
    // Each round moves the failure to a later allocation, until the deletion gets through and the
    // loop ends.
    for (int fail_at = 0; fail_at < 50; ++fail_at) {
        SCOPED_TRACE(fail_at);
        zlmlp* lp = small_problem(env_);
        ASSERT_EQ(chg_flush(env_, lp), 0);
        // A MIP extension: the deletion then renumbers the column parts
        // through a full index map.
        ASSERT_EQ(mip_ext_create(env_, lp), 0);
        const lp_data* d = lp->data;
        const std::vector<double> obj(d->obj, d->obj + 4), lb(d->lb, d->lb + 4), ub(d->ub, d->ub + 4);
        const std::vector<std::int64_t> beg(d->matbeg, d->matbeg + 4);
        const std::vector<std::int32_t> cnt(d->matcnt, d->matcnt + 4);
        mem_allocator* saved = env_->allocator;
        test::failing_allocator fail(saved, fail_at);
        // Only the deletion sees the failing allocator. The real one goes back right after it,
        // before lp_free releases the memory the problem was built with.
        env_->allocator = &fail.ops;
        const int rc = lp_del_cols(env_, lp, 1, 1);
        env_->allocator = saved;
        d = lp->data;
        if (rc == 0) {
            EXPECT_EQ(d->ncols, 3);
            expect_consistent(lp);
            lp_free(env_, &lp);
            break;
        }
        // A failure inside the deletion must come back as the out-of-memory code, and the arrays
        // must hold their old values unshifted: a half-done deletion would have lost column 1 in
        // some of them only.
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
        EXPECT_EQ(d->ncols, 4);
        EXPECT_EQ(std::vector<double>(d->obj, d->obj + 4), obj);
        EXPECT_EQ(std::vector<double>(d->lb, d->lb + 4), lb);
        EXPECT_EQ(std::vector<double>(d->ub, d->ub + 4), ub);
        EXPECT_EQ(std::vector<std::int64_t>(d->matbeg, d->matbeg + 4), beg);
        EXPECT_EQ(std::vector<std::int32_t>(d->matcnt, d->matcnt + 4), cnt);
        expect_consistent(lp);
        lp_free(env_, &lp);
    }
}

// ---------------------------------------------------------------- growth and names

TEST_F(ModifyCases, StorageGrowsByTheGrowthRule) {
    // A step of -1 asks for the default rule: 105 gains 100, while 1000 gains 200, a fifth of
    // itself. A given step is simply added, so 105 with step 7 becomes 112.
    EXPECT_EQ(lp_grow_count(105, -1), 205);
    EXPECT_EQ(lp_grow_count(1000, -1), 1200);
    EXPECT_EQ(lp_grow_count(105, 7), 112);
    EXPECT_EQ(lp_grow_nz(1000, -1), 1500);
    EXPECT_EQ(lp_grow_nz(10000, -1), 12000);
    EXPECT_EQ(lp_grow_name_bytes(100, -1), 1800);
    // Each name to come counts 17 bytes and the sum is rounded up to a multiple of 4: 100 + 17 *
    // 10 = 270 becomes 272. The default step gives 100 + 17 * 100 = 1800.
    EXPECT_EQ(lp_grow_name_bytes(100, 10), 272);
    // 95 columns in a capacity of exactly 100: a copy with a fixed growth
    // step of 5.
    zlmlp* lp = make_problem();
    std::vector<double> zero(95, 0.0);
    ASSERT_EQ(param_set_int(env_, kParamColGrowth, 5), 0);
    ASSERT_EQ(lp_copy_lp(env_, lp, 95, 0, 1, zero.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         zero.data(), zero.data(), nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(param_set_int(env_, kParamColGrowth, -1), 0);
    lp_data* d = lp->data;
    ASSERT_EQ(d->colcap, 100);
    // 95 + 10 = 105 columns no longer fit in 100. The rule is applied to the number needed, not to
    // the old capacity, so the new capacity is 205. d is read again after the growth, which relies
    // on the data record keeping its address.
    ASSERT_EQ(lp_new_cols(env_, lp, 10, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(chg_flush(env_, lp), 0);
    EXPECT_EQ(d->colcap, 205);
    // Equal capacities change nothing; a capacity of 0 is refused first.
    EXPECT_EQ(lp_resize_own(env_, lp, d->colcap, d->rowcap, d->nzcap, 0, 0), 0);
    EXPECT_EQ(lp_resize_own(env_, lp, d->colcap, d->rowcap, 0, 0, 0), kErrCapacityTooSmall);
    lp_free(env_, &lp);
}

TEST_F(ModifyCases, DefaultNamesNeverRepeatExistingNames) {
    zlmlp* lp = make_problem();
    const char* given[] = {"x7", "x0012", "y3"};
    ASSERT_EQ(lp_new_cols(env_, lp, 3, nullptr, nullptr, nullptr, nullptr, given), 0);
    // Copying names in leaves the counter unset: numbering goes on behind
    // the highest number an existing name of the form carries.
    char* cn[] = {const_cast<char*>("x7"), const_cast<char*>("x0012"), const_cast<char*>("y3")};
    const double z[] = {0, 0, 0};
    ASSERT_EQ(lp_copy_lp(env_, lp, 3, 0, 1, z, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, z, z, nullptr, cn,
                         nullptr),
              0);
    ASSERT_EQ(lp_new_cols(env_, lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(chg_flush(env_, lp), 0);
    // What counts is the highest number behind an x, with leading zeros ignored: x0012 is 12, so
    // the next name is x13. y3 does not take part.
    EXPECT_STREQ(lp->data->colname[3], "x13");
    EXPECT_STREQ(lp->data->colname[4], "x14");
    // A name given later beyond the counter moves the numbering past it.
    ASSERT_EQ(lp_chg_name(env_, lp, 'c', 0, "x20"), 0);
    const char* mixed[] = {nullptr, "x31", nullptr};
    ASSERT_EQ(lp_new_cols(env_, lp, 3, nullptr, nullptr, nullptr, nullptr, mixed), 0);
    ASSERT_EQ(lp_new_cols(env_, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(chg_flush(env_, lp), 0);
    std::set<std::string> seen;
    // insert gives false in second for a name already in the set, so all nine columns, old and
    // new, must have different names.
    for (int j = 0; j < lp->data->ncols; ++j) EXPECT_TRUE(seen.insert(lp->data->colname[j]).second) << lp->data->colname[j];
    EXPECT_STREQ(lp->data->colname[8], "x32");
    // Naming one row of an unnamed problem names the others c1, c2, ...
    ASSERT_EQ(lp_new_rows(env_, lp, 3, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(lp_chg_name(env_, lp, 'r', 2, "last"), 0);
    ASSERT_EQ(chg_flush(env_, lp), 0);
    EXPECT_STREQ(lp->data->rowname[0], "c1");
    EXPECT_STREQ(lp->data->rowname[1], "c2");
    EXPECT_STREQ(lp->data->rowname[2], "last");
    // A number too long for the numbering cannot be numbered past.
    ASSERT_EQ(lp_chg_name(env_, lp, 'c', 1, "x123456789012"), 0);
    // Marks the counter as unset, so that the next default name has to be worked out from the
    // existing names, where the twelve-digit number stands in the way.
    lp->data->colname_next = -1;
    EXPECT_EQ(lp_new_cols(env_, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), ZLMERR_NAME_CREATION);
    lp_free(env_, &lp);
}

// ---------------------------------------------------------------- values

TEST_F(ModifyCases, BoundChangesFollowTheInfinityRules) {
    // Each case changes column 0, which starts with bounds 0 and 10, and lists the bounds it must
    // have afterwards. Infinite values are stored as 1e20 or -1e20. One on the wrong side is
    // ignored with a warning, not an error: 'B' with -1e30 sets the lower bound to -1e20 and keeps
    // the upper one at 10.
    struct {
        char lu;
        double value;
        double lb, ub;
        const char* warning;
    } const cases[] = {
        {'U', 1e30, 0, 1e20, nullptr},
        {'L', 1e30, 0, 10, "Warning:  Infinity lower bound ignored.\n"},
        {'B', -1e30, -1e20, 10, "Warning:  -Infinity upper bound ignored.\n"},
        {'L', 5e-11, 0, 10, nullptr},
        {'B', 3, 3, 3, nullptr},
    };
    for (const auto& c : cases) {
        zlmlp* lp = small_problem(env_);
        warnings_.clear();
        int j = 0;
        ASSERT_EQ(lp_chg_bds(env_, lp, 1, &j, &c.lu, &c.value), 0);
        EXPECT_EQ(lp->data->lb[0], c.lb) << c.lu << c.value;
        EXPECT_EQ(lp->data->ub[0], c.ub) << c.lu << c.value;
        EXPECT_EQ(warnings_, c.warning != nullptr ? c.warning : "");
        lp_free(env_, &lp);
    }
}

// A rewrite of bounds a column already holds changes nothing, not even the
// status of the last solve; any bound that moves goes through lp_chg_bds
// with its rules, its warnings and its notification.
TEST_F(ModifyCases, BoundRewritesTouchOnlyTheBoundsThatMove) {
    // idx, lu and bd are the parallel lists of one call. notified tells whether the call must
    // reset the status, and lb0, ub0 and lb1 are bounds of columns 0 and 1 afterwards.
    struct {
        const char* what;
        std::vector<int> idx;
        std::vector<char> lu;
        std::vector<double> bd;
        std::int64_t written;  // entries left after the compaction
        bool notified;
        double lb0, ub0, lb1;
        const char* warning;
    } const cases[] = {
        {"the bounds as stored", {0, 0, 1}, {'L', 'U', 'L'}, {0, 10, -1}, 0, false, 0, 10, -1, nullptr},
        {"one of two moving", {1, 0}, {'U', 'U'}, {1, 8}, 1, true, 0, 8, -1, nullptr},
        {"a pair with one side moving", {0}, {'B'}, {0}, 1, true, 0, 0, -1, nullptr},
        {"a tiny value is the zero it stores", {0}, {'L'}, {5e-11}, 0, false, 0, 10, -1, nullptr},
        {"an infinite upper bound as stored", {2}, {'U'}, {1e30}, 0, false, 0, 10, -1, nullptr},
        {"a refused lower bound still warns", {0}, {'L'}, {1e30}, 1, true, 0, 10, -1,
         "Warning:  Infinity lower bound ignored.\n"},
        {"one moving among kept ones", {0, 1, 0}, {'L', 'L', 'U'}, {0, 0.5, 10}, 1, true, 0, 10, 0.5, nullptr},
    };
    for (const auto& c : cases) {
        zlmlp* lp = small_problem(env_);
        warnings_.clear();
        lp->status = ZLM_STAT_OPTIMAL;
        // The call compacts the three lists in place, so it works on copies and c keeps the
        // originals for the comparison.
        std::vector<int> idx = c.idx;
        std::vector<char> lu = c.lu;
        std::vector<double> bd = c.bd;
        ASSERT_EQ(lp_chg_bds_moved(env_, lp, static_cast<std::int64_t>(idx.size()), idx.data(), lu.data(), bd.data()),
                  0)
            << c.what;
        // The compaction keeps the moving entries in their order.
        std::int64_t left = 0;
        // Walks the original entries and moves left on whenever the next compacted entry matches.
        // For idx 0 1 0 with one moving entry, the first does not match, the second does, and left
        // stops at 1. A wrong entry or order leaves left below written.
        for (std::size_t k = 0; k < c.idx.size(); ++k)
            if (left < c.written && idx[left] == c.idx[k] && lu[left] == c.lu[k] && bd[left] == c.bd[k]) ++left;
        EXPECT_EQ(left, c.written) << c.what;
        // Reaching lp_chg_bds is what resets the status, even when the bound is then refused: the
        // lower bound of 1e30 leaves 0 and 10 in place and still clears it.
        EXPECT_EQ(lp->status == 0, c.notified) << c.what;
        EXPECT_EQ(lp->data->lb[0], c.lb0) << c.what;
        EXPECT_EQ(lp->data->ub[0], c.ub0) << c.what;
        EXPECT_EQ(lp->data->lb[1], c.lb1) << c.what;
        EXPECT_EQ(warnings_, c.warning != nullptr ? c.warning : "") << c.what;
        lp_free(env_, &lp);
    }
    // Bad input reaches lp_chg_bds and its codes.
    zlmlp* lp = small_problem(env_);
    int bad = 7;
    char letter = 'L';
    double v = 0.0;
    EXPECT_NE(lp_chg_bds_moved(env_, lp, 1, &bad, &letter, &v), 0);
    EXPECT_EQ(lp_chg_bds_moved(env_, lp, 1, nullptr, &letter, &v), ZLMERR_NULL_POINTER);
    lp_free(env_, &lp);
}

TEST_F(ModifyCases, CoefficientAddressesObjectiveRhsAndRange) {
    zlmlp* lp = small_problem(env_);
    // Negative indices address what lies outside the matrix: row -1 is the objective, column -1
    // the right-hand side, column -2 the range value. Row -1 with column -1 is therefore the
    // objective offset, and row -1 with column -2 has no meaning.
    EXPECT_EQ(lp_chg_coef(env_, lp, -1, -1, 7), 0);
    EXPECT_EQ(lp->data->objoffset, 7);
    EXPECT_EQ(lp_chg_coef(env_, lp, -1, -2, 1), ZLMERR_NO_RHS_IN_OBJ);
    EXPECT_EQ(lp_chg_coef(env_, lp, 2, -1, 5), 0);
    EXPECT_EQ(lp->data->rhs[2], 5);
    EXPECT_EQ(lp_chg_coef(env_, lp, 2, -2, 4), 0);
    EXPECT_EQ(lp->data->rngval[2], 4);
    EXPECT_EQ(lp_chg_coef(env_, lp, -1, 1, 9), 0);
    EXPECT_EQ(lp->data->obj[1], 9);
    EXPECT_EQ(lp_chg_coef(env_, lp, 3, 0, 1), ZLMERR_INDEX_RANGE);
    // Setting an existing entry to 0 removes it, the later ones move up.
    EXPECT_EQ(lp_chg_coef(env_, lp, 0, 0, 0.0), 0);
    EXPECT_EQ(lp->data->matcnt[0], 1);
    EXPECT_EQ(lp->data->matind[lp->data->matbeg[0]], 1);
    expect_consistent(lp);
    lp_free(env_, &lp);
}

TEST_F(ModifyCases, StartValuesFollowRhsAndCoefficientChanges) {
    zlmlp* lp = small_problem(env_);
    ASSERT_EQ(chg_flush(env_, lp), 0);
    ASSERT_EQ(lp_new_basis_record(env_, lp), 0);
    lp_basis* b = lp->basis;
    mem_allocator* a = env_allocator(env_);
    // Zeroed arrays with the full column and row capacity, with x0 = 2 as the only value set. The
    // slacks start at 0, so the values checked below are the sums of the changes.
    b->xstart = blk_calloc<double>(a, lp->data->colcap);
    b->sstart = blk_calloc<double>(a, lp->data->rowcap);
    b->xstart[0] = 2;
    int rows[] = {0, 1};
    double rhs[] = {6, 4};  // 'L' row up by 2, 'G' row up by 2
    ASSERT_EQ(lp_chg_rhs(env_, lp, 2, rows, rhs), 0);
    // The slack of an 'L' row is the right-hand side minus the row's activity and grows with it;
    // for a 'G' row the sign is the other way round, hence -2.
    EXPECT_EQ(b->sstart[0], 2);
    EXPECT_EQ(b->sstart[1], -2);
    // a(0,0) of the 'L' row up by 1 with x0 = 2 lowers the slack by 2.
    ASSERT_EQ(lp_chg_coef(env_, lp, 0, 0, 2.0), 0);
    EXPECT_EQ(b->sstart[0], 0);
    lp_free(env_, &lp);
}

TEST_F(ModifyCases, SenseToRangedCreatesRangeValues) {
    zlmlp* lp = small_problem(env_, true, false);
    ASSERT_EQ(lp->data->rngval, nullptr);
    int i = 1;
    char s = 'R';
    ASSERT_EQ(lp_chg_sense(env_, lp, 1, &i, &s), 0);
    ASSERT_NE(lp->data->rngval, nullptr);
    // Row 0 was not touched: the new array has to start with zeros, not with whatever the memory
    // held.
    EXPECT_EQ(lp->data->rngval[0], 0.0);
    ASSERT_EQ(chg_flush(env_, lp), 0);
    EXPECT_EQ(lp->data->ncols_rng, lp->data->ncols + 1);
    expect_consistent(lp);
    lp_free(env_, &lp);
}

TEST_F(ModifyCases, CopyLeavesGapsAndSizesNameStores) {
    zlmlp* lp = make_problem();
    const double obj[] = {1, 2, 3, 4};
    const double lb[] = {-1e30, 0, 0, 0};
    const double ub[] = {1e25, 1, 1, 1};
    const double rhs[] = {1, 2};
    const char sense[] = {'R', 'R'};
    const double rng[] = {1, -1};
    // Column 0 is entries 0 and 1 and column 1 starts at 3, so entry 2 belongs to no column. It
    // names row 9, which a problem of two rows does not have, so the copy must step over it.
    const std::int64_t beg[] = {0, 3, 5, 6};
    const int cnt[] = {2, 2, 1, 1};
    const int ind[] = {0, 1, 9, 0, 1, 0, 1};
    const double val[] = {1, 0.0, 9, 2, 3, 4, 5};
    char* cn[] = {const_cast<char*>("abc"), const_cast<char*>("def"), const_cast<char*>("ghi"),
                  const_cast<char*>("jkl")};
    // Capacity for ten columns, six more than the copy brings; the size of the name store checked
    // below depends on that margin.
    ASSERT_EQ(lp_resize_own(env_, lp, 10, 2, 20, 0, 0), 0);
    ASSERT_EQ(lp_copy_lp(env_, lp, 4, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng, cn, nullptr), 0);
    lp_data* d = lp->data;
    EXPECT_EQ(d->matcnt[0], 1);  // the zero left a gap behind the column
    EXPECT_EQ(d->matbeg[1], 3);
    EXPECT_EQ(d->lb[0], -1e20);
    EXPECT_EQ(d->ub[0], 1e20);
    EXPECT_EQ(d->ncols_dropped, 2);
    // The 16 are four names of three letters, each with its end byte, and the 6 are the columns
    // still free.
    EXPECT_EQ(d->colnamesz, 120);  // 16 + 17 * 6, up to a multiple of 4
    ASSERT_EQ(chg_flush(env_, lp), 0);
    EXPECT_EQ(d->ncols_rng, 6);
    expect_consistent(lp);
    lp_free(env_, &lp);
}

// A copy fitted to its contents (no margin in the matrix and the name
// stores) holds the same problem, builds its range columns, and grows again
// on demand: every change after the fit gives what it gives on a copy that
// kept its margin.
TEST_F(ModifyCases, FittedCopyHoldsTheSameProblemAndGrowsOnDemand) {
    const double obj[] = {1, 2, 3, 4};
    const double lb[] = {0, 0, 0, 0};
    const double ub[] = {10, 1, 1, 1};
    const double rhs[] = {1, 2, 3};
    const char sense[] = {'R', 'L', 'E'};
    const double rng[] = {1, 0, 0};
    // Entry 2 is a gap again, naming row 9 of a three-row problem. The seven real entries and the
    // gap make eight positions, and the single 'R' row adds one range entry, which gives the nine
    // expected after the fit.
    const std::int64_t beg[] = {0, 3, 5, 6};
    const int cnt[] = {2, 2, 1, 2};
    const int ind[] = {0, 1, 9, 0, 2, 1, 0, 2};
    const double val[] = {1, 2, 9, 3, 4, 5, 6, 7};
    char* cn[] = {const_cast<char*>("abc"), const_cast<char*>("def"), const_cast<char*>("ghi"),
                  const_cast<char*>("jkl")};
    char* rn[] = {const_cast<char*>("r0"), const_cast<char*>("r1"), const_cast<char*>("r2")};
    zlmlp* kept = make_problem();
    zlmlp* fitted = make_problem();
    for (zlmlp* lp : {kept, fitted})
        ASSERT_EQ(lp_copy_lp(env_, lp, 4, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng, cn, rn), 0);
    ASSERT_EQ(lp_fit_storage(env_, fitted), 0);
    const lp_data* d = fitted->data;
    EXPECT_LT(d->nzcap, kept->data->nzcap);
    EXPECT_EQ(d->nzcap, 8 + 1);  // the entries up to the gap's end, and the range column's
    EXPECT_LT(d->colnamesz, kept->data->colnamesz);
    EXPECT_LT(d->rownamesz, kept->data->rownamesz);
    EXPECT_EQ(read_content(env_, fitted), read_content(env_, kept));
    expect_consistent(fitted);
    // Changes that need more room than the fit left.
    const std::int64_t rbeg[] = {0};
    const int rind[] = {0, 1, 2, 3};
    const double rval[] = {1, 1, 1, 1};
    const char* new_row[] = {"a_long_row_name_that_needs_room"};
    const char* new_col[] = {"a_long_column_name_that_needs_room"};
    const std::int64_t cbeg[] = {0};
    const int cind[] = {0, 1, 2, 3};
    const double cval[] = {2, 2, 2, 2};
    const double one[] = {1}, zero[] = {0}, big[] = {5};
    const char ge[] = {'G'};
    for (zlmlp* lp : {kept, fitted}) {
        // Appends row 3, which the column added next refers to in cind; with the two calls swapped
        // that index would be out of range.
        ASSERT_EQ(lp_add_rows(env_, lp, 0, 1, 4, one, ge, rbeg, rind, rval, nullptr, new_row), 0);
        ASSERT_EQ(lp_add_cols(env_, lp, 1, 4, one, cbeg, cind, cval, zero, big, new_col), 0);
        // Column 1 has no entry in row 1 and column 0 has none in row 2, so both coefficient
        // changes insert an entry and need room, rather than overwrite one.
        ASSERT_EQ(lp_chg_coef(env_, lp, 1, 1, 8.0), 0);
        ASSERT_EQ(lp_chg_coef(env_, lp, 2, 0, -3.0), 0);
    }
    EXPECT_EQ(read_content(env_, fitted), read_content(env_, kept));
    expect_consistent(fitted);
    lp_free(env_, &kept);
    lp_free(env_, &fitted);
}

// ---------------------------------------------------------------- presolved copy

TEST_F(ModifyCases, PresolvedCopyFollowsOrIsDroppedWithItsWarning) {
    zlmlp* lp = small_problem(env_);
    int status = 0;
    zlmlp* red = lp_create(env_, &status, "reduced");
    const double obj[] = {2, 4};
    const double lb[] = {0, 0};
    const double ub[] = {1, 1};
    ASSERT_EQ(lp_copy_lp(env_, red, 2, 0, 1, obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lb, ub,
                         nullptr, nullptr, nullptr),
              0);
    mem_allocator* a = env_allocator(env_);
    // The presolve record is put together by hand instead of by a presolve run. Once lp->presolve
    // points at it, the record and red go with lp; the test frees neither.
    auto* ps = blk_calloc<presolve_state>(a, 1);
    ps->p_reduce = 1;
    ps->keep_mode = kInStepOn;
    ps->reduced_lp = red;
    ps->col_map = blk_alloc<std::int32_t>(a, 4);
    ps->col_map_space = 4;
    ps->ncols_known = 4;
    // The index is the original column and the value the presolved one, with -1 for a removed
    // column: column 1 is column 0 of the reduced problem, and column 3 is its column 1.
    const int map[] = {-1, 0, -1, 1};
    for (int j = 0; j < 4; ++j) ps->col_map[j] = map[j];
    lp->presolve = ps;
    // A kept column: the presolved column moves by the same difference.
    int j = 1;
    double v = 5;
    ASSERT_EQ(lp_chg_obj(env_, lp, 1, &j, &v), 0);
    ASSERT_NE(lp->presolve, nullptr);
    EXPECT_EQ(lp->presolve->keep_mode, kInStepOn);
    EXPECT_EQ(red->data->obj[0], 5);
    // Tightening a kept column follows too; loosening drops the copy.
    char lu = 'U';
    double bd = 0.5;
    j = 3;
    ASSERT_EQ(lp_chg_bds(env_, lp, 1, &j, &lu, &bd), 0);
    ASSERT_NE(lp->presolve, nullptr);
    EXPECT_EQ(red->data->ub[1], 0.5);
    EXPECT_EQ(warnings_, "");
    // Going from 0.5 back up to 3 widens the range, which is not passed on to the reduced problem.
    // The call on lp still succeeds, the copy is dropped, and red is not used after this.
    bd = 3;
    ASSERT_EQ(lp_chg_bds(env_, lp, 1, &j, &lu, &bd), 0);
    EXPECT_EQ(lp->presolve, nullptr);
    EXPECT_EQ(warnings_, "Warning: Changing bounds of the presolved model fails.\n");
    lp_free(env_, &lp);
}

TEST_F(ModifyCases, ChangeOnARemovedColumnDropsThePresolvedCopy) {
    zlmlp* lp = small_problem(env_);
    int status = 0;
    zlmlp* red = lp_create(env_, &status, "reduced");
    mem_allocator* a = env_allocator(env_);
    auto* ps = blk_calloc<presolve_state>(a, 1);
    ps->p_reduce = 1;
    ps->keep_mode = kInStepOn;
    ps->reduced_lp = red;
    ps->col_map = blk_alloc<std::int32_t>(a, 4);
    ps->ncols_known = 4;
    for (int j = 0; j < 4; ++j) ps->col_map[j] = -1;
    lp->presolve = ps;
    int j = 2;
    double v = 1;
    ASSERT_EQ(lp_chg_obj(env_, lp, 1, &j, &v), 0);
    EXPECT_EQ(lp->presolve, nullptr);
    EXPECT_EQ(warnings_, "Warning: Changing obj. of the presolved model fails.\n");
    warnings_.clear();
    const double rhs[] = {1};
    // No presolved copy is left, so the call warns, but the row is still added to the problem
    // itself: three rows become four.
    ASSERT_EQ(pre_add_rows(env_, lp, 1, 0, rhs, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(warnings_, "Warning: Adding rows to the presolved model fails.\n");
    EXPECT_EQ(lp_num_rows(env_, lp), 4);
    lp_free(env_, &lp);
}

// ---------------------------------------------------------------- change codes

TEST_F(ModifyCases, StoredChangesResetTheStatusPendingOnesAndNamesDoNot) {
    // resets tells whether the call must set the status back to 0. Changes to stored data do so; a
    // name, an offset equal to the stored one and columns that only wait in the cache do not,
    // since the stored problem is still the same.
    struct {
        const char* what;
        std::function<int(zlmenv*, zlmlp*)> call;
        bool resets;
    } const cases[] = {
        {"chgobj", [](zlmenv* e, zlmlp* p) { int j = 0; double v = 3; return lp_chg_obj(e, p, 1, &j, &v); }, true},
        {"chgbds", [](zlmenv* e, zlmlp* p) { int j = 0; char c = 'U'; double v = 3; return lp_chg_bds(e, p, 1, &j, &c, &v); }, true},
        {"chgrhs", [](zlmenv* e, zlmlp* p) { int i = 0; double v = 3; return lp_chg_rhs(e, p, 1, &i, &v); }, true},
        {"chgsense", [](zlmenv* e, zlmlp* p) { int i = 0; char s = 'E'; return lp_chg_sense(e, p, 1, &i, &s); }, true},
        {"chgrngval", [](zlmenv* e, zlmlp* p) { int i = 0; double v = 3; return lp_chg_rngval(e, p, 1, &i, &v); }, true},
        {"chgobjsen", [](zlmenv* e, zlmlp* p) { return lp_chg_objsen(e, p, -1); }, true},
        {"chgobjoffset", [](zlmenv* e, zlmlp* p) { return lp_chg_objoffset(e, p, 2.0); }, true},
        {"same offset", [](zlmenv* e, zlmlp* p) { return lp_chg_objoffset(e, p, 0.0); }, false},
        {"chgcoef", [](zlmenv* e, zlmlp* p) { return lp_chg_coef(e, p, 0, 0, 3.0); }, true},
        {"delrows", [](zlmenv* e, zlmlp* p) { return lp_del_rows(e, p, 0, 0); }, true},
        {"delcols", [](zlmenv* e, zlmlp* p) { return lp_del_cols(e, p, 0, 0); }, true},
        {"newcols behind range columns (cached)", [](zlmenv* e, zlmlp* p) { return lp_new_cols(e, p, 1, nullptr, nullptr, nullptr, nullptr, nullptr); }, false},
        {"chgname", [](zlmenv* e, zlmlp* p) { return lp_chg_name(e, p, 'c', 0, "zz"); }, false},
        {"pending obj", [](zlmenv* e, zlmlp* p) {
             // Column 4 exists only in the cache at this point, behind the stored columns 0 to 3,
             // so the objective change lands in the cache as well. The status is set to 5 again so
             // that only that change is judged.
             int rc = chg_cache_new_cols(e, p, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
             p->status = 5;
             int j = 4;
             double v = 1;
             return rc != 0 ? rc : lp_chg_obj(e, p, 1, &j, &v);
         }, false},
    };
    for (const auto& c : cases) {
        zlmlp* lp = small_problem(env_);
        ASSERT_EQ(chg_flush(env_, lp), 0);
        lp->status = 5;
        ASSERT_EQ(c.call(env_, lp), 0) << c.what;
        EXPECT_EQ(lp->status, c.resets ? 0 : 5) << c.what;
        lp_free(env_, &lp);
    }
}

// ---------------------------------------------------------------- bad input through the API

TEST_F(ModifyCases, BadInputGetsItsCodeAndMessage) {
    // The public handles are the internal pointers under another type, so the cases can pass the
    // API objects made by the internal functions.
    auto h = reinterpret_cast<ZLMCENVptr>(env_);
    struct {
        const char* what;
        std::function<int(ZLMLPptr)> call;
        int code;
        const char* message;  // printed text, or nullptr for none beyond the code's line
    } const cases[] = {
        {"delrows 3..2", [h](ZLMLPptr p) { return ZLMdelrows(h, p, 3, 2); }, ZLMERR_INDEX_RANGE, nullptr},
        {"delrows 0..rows", [h](ZLMLPptr p) { return ZLMdelrows(h, p, 0, 3); }, ZLMERR_INDEX_RANGE, nullptr},
        {"delsetcols NULL", [h](ZLMLPptr p) { return ZLMdelsetcols(h, p, nullptr); }, ZLMERR_NULL_POINTER, nullptr},
        {"chgbds NULL letters", [h](ZLMLPptr p) { int j = 0; double v = 1; return ZLMchgbds(h, p, 1, &j, nullptr, &v); },
         ZLMERR_NULL_POINTER, nullptr},
        {"chgbds bad column", [h](ZLMLPptr p) { int j = 9; char c = 'L'; double v = 1; return ZLMchgbds(h, p, 1, &j, &c, &v); },
         ZLMERR_COL_INDEX_RANGE, "Column index 0 out of range"},
        {"chgrhs bad row", [h](ZLMLPptr p) { int i[] = {0, -1}; double v[] = {1, 1}; return ZLMchgrhs(h, p, 2, i, v); },
         ZLMERR_ROW_INDEX_RANGE, "Row index 1 out of range"},
        {"chgrngval bad row", [h](ZLMLPptr p) { int i = 3; double v = 1; return ZLMchgrngval(h, p, 1, &i, &v); },
         ZLMERR_ROW_INDEX_RANGE, nullptr},
        {"chgsense bad row", [h](ZLMLPptr p) { int i = 7; char s = 'L'; return ZLMchgsense(h, p, 1, &i, &s); },
         ZLMERR_ROW_INDEX_RANGE, nullptr},
        {"chgname column 7", [h](ZLMLPptr p) { return ZLMchgname(h, p, 'c', 7, "n"); }, ZLMERR_COL_INDEX_RANGE,
         "Column index 7 out of range"},
        {"chgname negative", [h](ZLMLPptr p) { return ZLMchgname(h, p, 'c', -1, "n"); }, ZLMERR_BAD_ARGUMENT, nullptr},
        {"chgname bad key", [h](ZLMLPptr p) { return ZLMchgname(h, p, 'z', 0, "n"); }, 0, nullptr},
        {"chgcoef obj range", [h](ZLMLPptr p) { return ZLMchgcoef(h, p, -1, -2, 0.0); }, ZLMERR_NO_RHS_IN_OBJ,
         "rhs has no coefficient in obj"},
        {"chgcoef outside", [h](ZLMLPptr p) { return ZLMchgcoef(h, p, 0, 4, 1.0); }, ZLMERR_INDEX_RANGE, nullptr},
        {"coeflist row -1", [h](ZLMLPptr p) {
             // Two good entries come before the bad one, so the unchanged content checked below
             // shows that none of the list was stored.
             int r[] = {0, 1, -1}; int c[] = {0, 0, 0}; double v[] = {1, 1, 1};
             return ZLMchgcoeflist(h, p, 3, r, c, v); }, ZLMERR_ROW_INDEX_RANGE, "Row index -1 out of range"},
        {"coeflist repeat", [h](ZLMLPptr p) {
             // Entries 0 and 2 both name row 0 of column 0; that their values agree makes it no
             // less a repeat.
             int r[] = {0, 1, 0}; int c[] = {0, 0, 0}; double v[] = {1, 1, 1};
             return ZLMchgcoeflist(h, p, 3, r, c, v); }, ZLMERR_DUP_ENTRY, nullptr},
        {"copylp negative rows", [h](ZLMLPptr p) {
             return ZLMcopylp(h, p, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr); }, ZLMERR_BAD_ARGUMENT, nullptr},
        {"copylp overlapping columns", [h](ZLMLPptr p) {
             // Both columns start at entry 0 with a count of 1 and so claim the same entry.
             double o[] = {1, 1}; double r[] = {1}; char s[] = {'L'}; int b[] = {0, 0}; int n[] = {1, 1};
             int i[] = {0, 0}; double v[] = {1, 1};
             return ZLMcopylp(h, p, 2, 1, 1, o, r, s, b, n, i, v, o, o, nullptr); }, ZLMERR_COUNT_OVERLAP, nullptr},
        {"addrows negative nz", [h](ZLMLPptr p) {
             return ZLMaddrows(h, p, 0, 1, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
         ZLMERR_BAD_ARGUMENT, nullptr},
        {"addrows bad column", [h](ZLMLPptr p) {
             // No columns are added along with the row, so 4 is one past the last valid column, 3.
             int b = 0; int i = 4; double v = 1;
             return ZLMaddrows(h, p, 0, 1, 1, nullptr, nullptr, &b, &i, &v, nullptr, nullptr); },
         ZLMERR_COL_INDEX_RANGE, nullptr},
        {"addcols bad row", [h](ZLMLPptr p) {
             int b = 0; int i = 3; double v = 1;
             return ZLMaddcols(h, p, 1, 1, nullptr, &b, &i, &v, nullptr, nullptr, nullptr); },
         ZLMERR_ROW_INDEX_RANGE, nullptr},
        {"newrows negative", [h](ZLMLPptr p) { return ZLMnewrows(h, p, -1, nullptr, nullptr, nullptr, nullptr); },
         ZLMERR_BAD_ARGUMENT, nullptr},
        {"prechgobj NULL", [h](ZLMLPptr p) { return ZLMprechgobj(h, p, 1, nullptr, nullptr); }, ZLMERR_NULL_POINTER,
         nullptr},
        {"chgcolname NULL", [h](ZLMLPptr p) { int j = 0; return ZLMchgcolname(h, p, 1, &j, nullptr); },
         ZLMERR_NULL_POINTER, nullptr},
        {"chgprobname NULL", [h](ZLMLPptr p) { return ZLMchgprobname(h, p, nullptr); }, ZLMERR_NULL_POINTER, nullptr},
    };
    for (const auto& c : cases) {
        zlmlp* lp = small_problem(env_);
        const content before = read_content(env_, lp);
        errors_.clear();
        const int rc = c.call(reinterpret_cast<ZLMLPptr>(lp));
        EXPECT_EQ(rc, c.code) << c.what;
        // An unknown name key is expected to return 0, so that case has no error text to look for
        // and its content is not compared.
        if (c.code != 0) {
            EXPECT_NE(errors_.find(std::to_string(c.code)), std::string::npos) << c.what << ": " << errors_;
            // find gives the first place of the text and rfind the last; they differ as soon as
            // the error line is printed a second time.
            EXPECT_EQ(errors_.find("ZELMO Error"), errors_.rfind("ZELMO Error")) << c.what << ": printed twice";
            if (c.message != nullptr) {
                // The index in a message is not always the bad value: ZLMchgbds and ZLMchgrhs give
                // the position in the list (0 for column 9, 1 for row -1), while ZLMchgname and
                // ZLMchgcoeflist give the index itself.
                EXPECT_NE(errors_.find(c.message), std::string::npos) << c.what << ": " << errors_;
            }
            EXPECT_TRUE(read_content(env_, lp) == before) << c.what;
        }
        lp_free(env_, &lp);
    }
}

TEST_F(ModifyCases, DataChecksReportTheirCodesNegatedOnceAndChangeNothing) {
    // The parameter belongs to the environment, so this one call switches the data checks on for
    // the whole table.
    ASSERT_EQ(param_set_int(env_, kParamDataCheck, 1), 0);
    auto h = reinterpret_cast<ZLMCENVptr>(env_);
    // The rows and columns named here all exist; what is wrong is the data itself: an unknown
    // letter, a NaN, an infinity, a column listed twice, an 'R' row without range values.
    struct {
        const char* what;
        std::function<int(ZLMLPptr)> call;
        int code;
    } const cases[] = {
        {"sense letter", [h](ZLMLPptr p) { int i = 0; char s = 'X'; return ZLMchgsense(h, p, 1, &i, &s); }, ZLMERR_BAD_SENSE},
        {"bound letter", [h](ZLMLPptr p) { int j = 0; char c = 'X'; double v = 1; return ZLMchgbds(h, p, 1, &j, &c, &v); },
         ZLMERR_BAD_LUB},
        {"nan objective", [h](ZLMLPptr p) { int j = 0; double v = std::nan(""); return ZLMchgobj(h, p, 1, &j, &v); },
         ZLMERR_NAN},
        {"repeated index", [h](ZLMLPptr p) { int j[] = {1, 1}; double v[] = {1, 2}; return ZLMchgobj(h, p, 2, j, v); },
         ZLMERR_DUP_ENTRY},
        {"ranged row without range", [h](ZLMLPptr p) { char s = 'R'; return ZLMnewrows(h, p, 1, nullptr, &s, nullptr, nullptr); },
         ZLMERR_BAD_ARGUMENT},
        {"objective sense 0", [h](ZLMLPptr p) { return ZLMchgobjsen(h, p, 0); }, ZLMERR_BAD_ARGUMENT},
        {"infinite offset", [h](ZLMLPptr p) { return ZLMchgobjoffset(h, p, HUGE_VAL); }, ZLMERR_DBL_MAX},
    };
    for (const auto& c : cases) {
        zlmlp* lp = small_problem(env_);
        const content before = read_content(env_, lp);
        errors_.clear();
        EXPECT_EQ(c.call(reinterpret_cast<ZLMLPptr>(lp)), c.code) << c.what;
        EXPECT_NE(errors_.find(std::to_string(c.code)), std::string::npos) << c.what << ": " << errors_;
        EXPECT_EQ(errors_.find("ZELMO Error"), errors_.rfind("ZELMO Error")) << c.what;
        EXPECT_TRUE(read_content(env_, lp) == before) << c.what;
        lp_free(env_, &lp);
    }
}

TEST_F(ModifyCases, FixedProblemsAreRefusedWhereOneProblemIsNeeded) {
    zlmlp* lp = small_problem(env_);
    // Only the type is changed, by hand, while the data stays as it was built. It is set back
    // before lp_free, so that the problem is released as what it really is.
    lp->probtype = kProbFixedMilp;
    auto h = reinterpret_cast<ZLMCENVptr>(env_);
    auto p = reinterpret_cast<ZLMLPptr>(lp);
    int j = 0;
    double v = 1;
    EXPECT_EQ(ZLMchgobj(h, p, 1, &j, &v), ZLMERR_NOT_ONE_PROBLEM);
    EXPECT_EQ(ZLMnewrows(h, p, 1, nullptr, nullptr, nullptr, nullptr), ZLMERR_NOT_ONE_PROBLEM);
    EXPECT_EQ(ZLMchgprobname(h, p, "renamed"), 0);
    EXPECT_STREQ(lp->data->name, "renamed");
    lp->probtype = kProbLp;
    lp_free(env_, &lp);
}

}  // namespace
}  // namespace zelmo::test
