// The group record, the patterns made from generators, the orbits of
// columns at a node and the orbit lists, on small hand-made cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/presolve/nodes/node_reductions.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "symmetry/sym_group.hpp"
#include "symmetry/sym_search.hpp"
#include "symmetry/symmetry.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Drives the group record that hangs off the problem's MIP data, and the helpers around it, with
// cases small enough to check by hand. make_binaries sets up a problem whose columns differ only
// by cost and type. A group then reaches it as a hand-linked pattern list, as generators packed
// into a search record, or through full detection. group() reads the record back from the problem,
// and pattern() turns its flat arrays into text. Orbit lists joined by hand and the printed group
// order are checked without building a group.
class SymGroup : public MipTest {
protected:
    // n binary columns of cost 1 and two rows over all of them.
    void make_binaries(int n, const std::vector<double>& obj = {}, const std::string& types = "") {
        // The fixture's problem is replaced, so a group pointer taken before this call belongs to
        // the old problem and has to be fetched again.
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "sym");
        std::vector<double> c(static_cast<std::size_t>(n), 1.0), lb(static_cast<std::size_t>(n), 0.0),
            ub(static_cast<std::size_t>(n), 1.0);
        // An empty obj or types picks the default; a given one must hold n entries, as ZLMnewcols
        // is told to read n.
        if (!obj.empty()) c = obj;
        std::string t = types.empty() ? std::string(static_cast<std::size_t>(n), 'B') : types;
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, c.data(), lb.data(), ub.data(), t.data(), nullptr), 0);
        // Both rows list all columns with coefficient 1, so the rows never tell two columns apart.
        // For n = 3 they read x0 + x1 + x2 <= 2 and x0 + x1 + x2 >= 1.
        std::vector<int> beg{0, n}, ind;
        for (int r = 0; r < 2; ++r)
            for (int j = 0; j < n; ++j) ind.push_back(j);
        std::vector<double> val(ind.size(), 1.0), rhs{static_cast<double>(n - 1), 1.0};
        const char sense[] = {'L', 'G'};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, static_cast<int>(ind.size()), rhs.data(), sense, beg.data(), ind.data(),
                             val.data(), nullptr, nullptr),
                  0);
    }
    // Null stands both for a problem without MIP data and for MIP data without a group; the tests
    // read either as "no patterns".
    const sym_group* group() const { return raw()->mip != nullptr ? raw()->mip->sym_group : nullptr; }

    // A search record holding only the given generators (cycles x1 .. xk x1).
    int from_generators(const std::vector<std::vector<std::int64_t>>& gens) {
        // Waiting edits must reach the data before its column and row counts are read below.
        // EXPECT is used because ASSERT can only return from a void function.
        EXPECT_EQ(chg_flush(raw_env(), raw()), 0);
        const lp_data* d = raw()->data;
        auto* s = static_cast<sym_search*>(mem_env_calloc(raw_env(), 1, sizeof(sym_search)));
        s->env = raw_env();
        // Vertices count columns and rows together, so three columns and two rows give 5. The
        // generators passed in name columns only.
        s->nv = d->ncols + d->nrows;
        s->ncols = d->ncols;
        // Generators are stored from slot 1 on and slot 0 stays null, which is why there is one
        // slot more than vertices and why leaf_count starts at 1. At most nv generators fit.
        s->gens = static_cast<std::int64_t**>(mem_env_calloc(raw_env(), s->nv + 1, sizeof(std::int64_t*)));
        s->gen_len = static_cast<std::int64_t*>(mem_env_calloc(raw_env(), s->nv + 1, sizeof(std::int64_t)));
        s->leaf_count = 1;
        for (const auto& g : gens) {
            auto* a = mem_env_alloc_array<std::int64_t>(raw_env(), static_cast<std::int64_t>(g.size()));
            std::copy(g.begin(), g.end(), a);
            s->gens[s->leaf_count] = a;
            // The length includes the repeated first element that closes a cycle: {0, 1, 0} counts
            // 3, and {0, 2, 0, 1, 3, 1}, the two cycles (0 2)(1 3), counts 6.
            s->gen_len[s->leaf_count] = static_cast<std::int64_t>(g.size());
            ++s->leaf_count;
        }
        // The code is kept rather than asserted here, so that the search record is released on
        // failure as well.
        const int rc = sym_group_from_generators(s, raw_env(), raw());
        sym_search_free(raw_env(), &s);
        return rc;
    }
    // Pattern k's blocks as strings of column numbers, "0|1|2".
    std::string pattern(std::int32_t k) const {
        // The group must exist and k must be below npatterns; callers check both first.
        const sym_group* g = group();
        std::string out;
        for (std::int32_t b = 0; b < g->blocks[k]; ++b) {
            if (b > 0) out += '|';
            for (std::int32_t p = 0; p < g->block_len[k]; ++p) {
                if (p > 0) out += ',';
                // Blocks lie back to back from start[k]. With two blocks of three columns, the
                // last column sits at offset 1 * 3 + 2 = 5.
                out += std::to_string(g->cols[g->start[k] + b * g->block_len[k] + p]);
            }
        }
        return out;
    }
};

TEST_F(SymGroup, BuildOrdersPatternsAndIndexesOccurrences) {
    make_binaries(12);
    std::int32_t a[] = {0, 1, 2, 3, 4, 5}, b[] = {6, 7, 8, 9}, c[] = {0, 10, 11, 2};
    // The second and third fields are the number of blocks and the columns per block. A first
    // field of 1 leaves the pattern out, so four nodes are linked but the build is told 3 patterns
    // and 6 + 4 + 4 = 14 entries.
    sym_pattern pa{0, 2, 3, a}, pb{0, 4, 1, b}, pskip{1, 2, 1, a}, pc{0, 2, 2, c};
    sym_pattern_node n3{nullptr, &pc}, n2{&n3, &pskip}, n1{&n2, &pb}, n0{&n1, &pa};
    ASSERT_EQ(sym_group_build(raw_env(), raw(), &n0, 3, 14), 0);
    const sym_group* g = group();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(sym_group_present(g), 1);
    EXPECT_EQ(sym_mip_has_group(raw()->mip), 1);
    // Shorter blocks first, then more blocks.
    EXPECT_EQ(pattern(0), "6|7|8|9");
    EXPECT_EQ(pattern(1), "0,10|11,2");
    EXPECT_EQ(pattern(2), "0,1,2|3,4,5");
    // First blocks are running sums of the block counts 4, 2 and 2: 0, 4, 6, with 8 in total.
    EXPECT_EQ(g->pat_first_block[0], 0);
    EXPECT_EQ(g->pat_first_block[1], 4);
    EXPECT_EQ(g->pat_first_block[2], 6);
    EXPECT_EQ(g->n_blocks, 8);
    EXPECT_EQ(g->max_blocks, 4);
    // Columns 0 and 2 each lie in two of the kept patterns, which is what makes the group
    // overlapping.
    EXPECT_EQ(g->overlapping, 1);
    // Column 0 in patterns 1 and 2, ordered by pattern; column 9 once.
    ASSERT_EQ(g->col_begin[1] - g->col_begin[0], 2);
    EXPECT_EQ(g->occ_pattern[g->col_begin[0]], 1);
    EXPECT_EQ(g->occ_pattern[g->col_begin[0] + 1], 2);
    // Column 9 is the fourth block of "6|7|8|9", hence 3.
    EXPECT_EQ(g->occ_block[g->col_begin[9]], 3);
    // The entry past the last column closes the index, so it equals the number of entries.
    EXPECT_EQ(g->col_begin[12], 14);

    sym_group* copy = nullptr;
    ASSERT_EQ(sym_group_copy(raw_env(), g, &copy), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->n_entries, 14);
    // Column 2 also occurs in patterns 1 and 2, so its second occurrence exists and can be
    // compared.
    EXPECT_EQ(copy->occ_pos[copy->col_begin[2] + 1], g->occ_pos[g->col_begin[2] + 1]);
    EXPECT_EQ(sym_orbitope_groups(copy)->repeat[0], 1);
    sym_group_free(raw_env(), &copy);
    EXPECT_EQ(copy, nullptr);
    // Copying no group succeeds and yields null.
    ASSERT_EQ(sym_group_copy(raw_env(), nullptr, &copy), 0);
    EXPECT_EQ(copy, nullptr);

    // An empty list drops the group.
    ASSERT_EQ(sym_group_build(raw_env(), raw(), nullptr, 0, 0), 0);
    EXPECT_EQ(group(), nullptr);
    EXPECT_EQ(sym_group_present(nullptr), 0);
}

TEST_F(SymGroup, ABoundChangeDropsTheGroup) {
    make_binaries(3);
    std::int32_t a[] = {0, 1, 2};
    sym_pattern p{0, 3, 1, a};
    sym_pattern_node n{nullptr, &p};
    ASSERT_EQ(sym_group_build(raw_env(), raw(), &n, 1, 3), 0);
    ASSERT_NE(group(), nullptr);
    const int j = 1;
    const char lu = 'U';
    const double v = 0.0;
    // With its upper bound at 0, column 1 can no longer trade places with columns 0 and 2, so the
    // stored pattern would be false.
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, &lu, &v), 0);
    EXPECT_EQ(group(), nullptr);
}

TEST_F(SymGroup, PatternsFromGenerators) {
    struct gen_case {
        const char* name;
        int ncols;
        std::vector<double> obj;
        std::string types;
        std::vector<std::vector<std::int64_t>> gens;
        std::vector<std::string> patterns;
    };
    // Swaps 0-1 and 1-2 meet end to start and form one chain, while 0-1 and 0-2 both start at 0
    // and stay two patterns. A 3-cycle is not its own inverse, so it does not pair blocks.
    const std::vector<gen_case> cases = {
        {"two adjacent swaps chain into three blocks", 3, {}, "", {{1, 2, 1}, {0, 1, 0}}, {"0|1|2"}},
        {"swaps sharing a column overlap", 3, {}, "", {{0, 2, 0}, {0, 1, 0}}, {"0|1", "0|2"}},
        {"a 3-cycle alone gives nothing", 3, {}, "", {{0, 1, 2, 0}}, {}},
        {"continuous blocks are dropped", 3, {}, "CCB", {{0, 1, 0}}, {}},
        {"blocks with other costs are dropped", 3, {1, 2, 1}, "", {{0, 1, 0}}, {}},
        {"two-column blocks", 4, {}, "", {{0, 2, 0, 1, 3, 1}}, {"0,1|2,3"}},
    };
    for (const gen_case& c : cases) {
        SCOPED_TRACE(c.name);
        make_binaries(c.ncols, c.obj, c.types);
        ASSERT_EQ(from_generators(c.gens), 0);
        std::vector<std::string> got;
        for (std::int32_t k = 0; group() != nullptr && k < group()->npatterns; ++k) got.push_back(pattern(k));
        // Sorting frees the check from the order in which patterns are stored; expected lists must
        // therefore be in string order.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.patterns);
    }
}

TEST_F(SymGroup, ClosureAddsTheProductOfCommutingInvolutions) {
    // (0 1)(2 3) and (0 2)(1 3) commute; their product (0 3)(1 2) joins
    // the chains only through the closure.
    for (int closure : {1, 0}) {
        SCOPED_TRACE(closure);
        make_binaries(4);
        ASSERT_EQ(ZLMsetintparam(env_, 2175, closure), 0);
        // Tracing the product: 0 goes to 1 and then to 3, 1 goes to 0 and then to 2. Both rounds
        // use the same two generators, so only the parameter can change the count.
        ASSERT_EQ(from_generators({{0, 1, 0, 2, 3, 2}, {0, 2, 0, 1, 3, 1}}), 0);
        ASSERT_NE(group(), nullptr);
        std::int64_t entries = 0;
        // The sum only labels a failure; the check itself looks at column 0.
        for (std::int32_t k = 0; k < group()->npatterns; ++k) entries += group()->blocks[k] * group()->block_len[k];
        // The three involutions each pair a block with another; with the
        // product the column 0 gains one more occurrence.
        EXPECT_EQ(group()->col_begin[1] - group()->col_begin[0], closure == 1 ? 3 : 2) << entries;
    }
}

TEST_F(SymGroup, OrbitsAtANode) {
    make_binaries(6);
    // Pattern A: blocks (0) (1) (2); pattern B: blocks (2) (3); pattern C:
    // blocks (3) (4). Column 5 lies in no pattern.
    std::int32_t a[] = {0, 1, 2}, b[] = {2, 3}, c[] = {3, 4};
    sym_pattern pa{0, 3, 1, a}, pb{0, 2, 1, b}, pc{0, 2, 1, c};
    sym_pattern_node n2{nullptr, &pc}, n1{&n2, &pb}, n0{&n1, &pa};
    ASSERT_EQ(sym_group_build(raw_env(), raw(), &n0, 3, 7), 0);
    const sym_group* g = group();
    struct orbit_case {
        const char* name;
        std::vector<double> key;
        std::int32_t column;
        std::vector<std::int32_t> orbit;  // column first
    };
    // Columns 3 and 4 can be reached from 0 only through column 2, which links A to B. When column
    // 2 drops out they are lost although their keys still match. In the 1.1e-10 case column 2
    // stays, but 5 at column 3 stops the walk, which cuts off 4 too.
    const std::vector<orbit_case> cases = {
        {"all agree: the walk reaches every pattern", {0, 0, 0, 0, 0, 0}, 0, {0, 1, 2, 3, 4}},
        {"a block with another key leaves", {0, 0, 1, 0, 0, 0}, 0, {0, 1}},
        {"1e-10 counts as equal", {0, 0, 1e-10, 0, 0, 0}, 0, {0, 1, 2, 3, 4}},
        {"1.1e-10 does not", {0, 1.1e-10, 0, 5, 0, 0}, 0, {0, 2}},
        {"no pattern: alone", {0, 0, 0, 0, 0, 0}, 5, {5}},
    };
    for (const orbit_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int32_t> out(7, -1);
        std::int32_t count = 0;
        ASSERT_EQ(sym_column_orbit(raw_env(), g, c.key.data(), c.column, &count, out.data()), 0);
        std::vector<std::int32_t> got(out.begin(), out.begin() + count);
        // The asked column must come first; the order of the others is left open, so only they are
        // sorted.
        std::sort(got.begin() + 1, got.end());
        EXPECT_EQ(got, c.orbit);
    }
    // Listing 0 then 1 of one orbit: 1's segment is empty; minima over the
    // source values of each segment.
    const std::vector<double> key(6, 0.0), src{9, 4, 7, 3, 8, 1};
    std::vector<std::int32_t> cols{0, 1, 5}, list(6, -1), ends(3, -1);
    std::vector<double> minima{100, 100, 100};
    // The list leaves out the asked column itself. Column 0 contributes 1, 2, 3 and 4, with source
    // values 4, 7, 3 and 8, so the segment ends at 4 and its minimum is 3.
    ASSERT_EQ(orbital_fixing(raw_env(), g, key.data(), src.data(), nullptr, 3, cols.data(), list.data(), ends.data(),
                             minima.data()),
              0);
    EXPECT_EQ(ends[0], 4);
    EXPECT_EQ(ends[1], 4);
    EXPECT_EQ(ends[2], 4);
    EXPECT_EQ(minima[0], 3);
    // An empty segment leaves the caller's starting value alone. Column 5 is alone in its orbit,
    // and its own source value 1 does not count.
    EXPECT_EQ(minima[1], 100);
    EXPECT_EQ(minima[2], 100);
}

TEST_F(SymGroup, OrbitListJoins) {
    struct join_case {
        const char* name;
        int n;
        std::vector<std::pair<int, int>> joins;
        std::vector<int> list_from_0;  // the list walked from 0
        int merges;
    };
    // The expected walks match the two heads trading successors: 0 to 1 and 2 to 3 become 0 to 3
    // and 2 to 1, so the walk from 0 gives 0, 3, 2, 1. A join within one list is not counted as a
    // merge.
    const std::vector<join_case> cases = {
        {"fresh", 5, {}, {0}, 0},
        {"two pairs joined", 5, {{0, 1}, {2, 3}, {1, 3}}, {0, 3, 2, 1}, 3},
        {"a single after a pair", 5, {{0, 1}, {4, 0}}, {0, 4, 1}, 2},
        {"joining twice changes nothing", 5, {{0, 1}, {1, 0}}, {0, 1}, 1},
    };
    for (const join_case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        sym_orbit_part* p = sym_orbit_part_new(raw_env(), c.n, &status);
        ASSERT_NE(p, nullptr);
        for (auto [x, y] : c.joins) sym_orbit_part_join(p, x, y, clk_dummy_counter());
        std::vector<int> walk{0};
        // A joined list is a ring that leads back to 0, while a fresh element has a negative
        // successor; the loop stops on either.
        for (int e = p->succ[0]; e >= 0 && e != 0; e = p->succ[e]) walk.push_back(e);
        EXPECT_EQ(walk, c.list_from_0);
        EXPECT_EQ(p->merges, c.merges);
        int heads = 0;
        for (int e = 0; e < c.n; ++e) heads += p->start[e];
        // Untouched elements are not marked as heads, so a fresh partition has none. Joining two
        // lists must clear one of their marks, and the one left is at 0 even after the join (4,
        // 0).
        EXPECT_EQ(heads, c.joins.empty() ? 0 : 1);
        if (!c.joins.empty()) {
            EXPECT_EQ(p->start[0], 1);
        }
        sym_orbit_part_free(raw_env(), &p);
    }
}

TEST_F(SymGroup, DetectionOnInterchangeableColumns) {
    // Which chains the involutions form depends on the generators the
    // search meets first; the patterns must cover exactly the columns that
    // can be exchanged.
    struct detect_case {
        const char* name;
        int n;
        std::vector<double> obj;
        std::vector<std::int32_t> covered;
    };
    const std::vector<detect_case> cases = {
        {"four interchangeable columns", 4, {}, {0, 1, 2, 3}},
        {"a cost splits off one column", 4, {1, 1, 2, 1}, {0, 1, 3}},
        {"all costs differ", 3, {1, 2, 3}, {}},
    };
    for (const detect_case& c : cases) {
        SCOPED_TRACE(c.name);
        make_binaries(c.n, c.obj);
        ASSERT_EQ(sym_detect_for_mip(raw_env(), raw(), nullptr, 0, nullptr), 0);
        std::vector<std::int32_t> got;
        // A column is covered when its occurrence range is not empty. With no group the loop does
        // not run, which matches the case where all costs differ.
        for (std::int32_t j = 0; group() != nullptr && j < group()->n_cols; ++j)
            if (group()->col_begin[j] < group()->col_begin[j + 1]) got.push_back(j);
        EXPECT_EQ(got, c.covered);
    }
    // Out of scope: two columns and one row give no graph and no group.
    make_binaries(2);
    ASSERT_EQ(ZLMdelrows(env_, lp_, 1, 1), 0);
    // Starting from -1 shows that the 0 checked below was written by the call.
    int flag = -1;
    ASSERT_EQ(sym_detect_for_mip(raw_env(), raw(), nullptr, 1000, &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(group(), nullptr);
}

// Two columns, each alone in a ranged row of the same right-hand side, are
// exchangeable only when the ranges agree too.
TEST_F(SymGroup, RangedRowsWithOtherRangesAreNoSymmetry) {
    for (double second_range : {1.0, 2.0}) {
        SCOPED_TRACE(second_range);
        make_binaries(3);
        const double rhs[] = {0.0, 0.0};
        const char sense[] = {'R', 'R'};
        // Column 0 stands alone in the first new row and column 1 in the second, so swapping the
        // columns also swaps these rows. Column 2 is in neither and cannot trade with them.
        const int beg[] = {0, 1}, ind[] = {0, 1};
        const double val[] = {1.0, 1.0};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        // The two dense rows from make_binaries are 0 and 1, so the ranged ones are 2 and 3.
        const int rows[] = {2, 3};
        const double ranges[] = {1.0, second_range};
        ASSERT_EQ(ZLMchgrngval(env_, lp_, 2, rows, ranges), 0);
        ASSERT_EQ(sym_detect_for_mip(raw_env(), raw(), nullptr, 0, nullptr), 0);
        const bool together = group() != nullptr && group()->col_begin[1] > group()->col_begin[0] &&
                              group()->col_begin[2] > group()->col_begin[1];
        EXPECT_EQ(together, second_range == 1.0);
    }
}

TEST_F(SymGroup, GroupOrderReport) {
    std::string out;
    chan_add_func_dest(raw_env(), raw_env()->channel[kChanResults], &out,
                       [](void* h, const char* t) { static_cast<std::string*>(h)->append(t); });
    struct report_case {
        const char* name;
        std::vector<std::int32_t> lens;
        std::int64_t lines;
        int display;
        std::string text;
    };
    // The order is the product of the lengths, with zeros passed over: {0, 2, 1} gives 2, and 12
    // down to 2 gives 479001600, printed as 4.790016e+8. In the last two cases the order would be
    // 2, so only the line count or the display level holds the text back.
    const std::vector<report_case> cases = {
        {"order 2", {0, 2, 1}, 1, 1, "Found 2 symmetric permutations.\n"},
        {"12! in the mantissa form", {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}, 3, 2,
         "Found 4.790016e+8 symmetric permutations.\n"},
        {"order 1 prints nothing", {1, 1, 0}, 1, 1, ""},
        {"no progress line: nothing", {2}, 0, 1, ""},
        {"display 0: nothing", {2}, 1, 0, ""},
    };
    for (const report_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The destination appends, so text from the previous case has to go first.
        out.clear();
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, c.display), 0);
        sym_report_order(raw_env(), c.lens.data(), static_cast<std::int64_t>(c.lens.size()), c.lines, nullptr);
        EXPECT_EQ(out, c.text);
    }
}

}  // namespace
}  // namespace zelmo::miptest
