// The merge of the workers' global information by their keeps_all_opt
// flags: which workers are asked, how their bound changes stack, and that
// only changes tighter than the model's own bounds reach the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "distmip/search/distmip.hpp"
#include "distmip/search/run_fixture.hpp"

using namespace zelmo;

namespace {

// Checks how the master combines the global bound changes of its workers, and how such a result is
// applied to bound arrays. The merge runs on a fixture whose workers are all replaced by scripted
// ones, so what each one offers is fixed and how often it was asked can be counted. The second
// test needs no workers: it applies a hand-made result.
struct change {
    int j;
    double v;
    char lu;
};

// flags, given and asked are indexed by worker and must have the same length. expected is compared
// position by position, so it has to list the changes in the order of the result, by column.
struct merge_case {
    const char* name;
    std::vector<int> flags;
    int winner;
    std::vector<std::vector<change>> given;  // per worker
    std::vector<change> expected;
    std::vector<int> asked;  // per worker: times asked
};

// In the first case the winner offers four changes: the lower bound 0 on column 2 equals the
// model's and the upper bound 2 on column 4 is looser, so only columns 1 and 3 remain. In the
// third, workers 2 and 3 both offer two changes against worker 0's one, and the earlier, 2, is
// joined with the winner's column 5.
TEST(GlobalInfoMerge, FlagsDecideWhoContributes) {
    // Columns 0..5 are binaries [0, 1] of the fixture's model.
    const merge_case cases[] = {
        {"the winner alone, tighter changes only",
         {0, 0, 2},
         1,
         {{{0, 0.0, 'U'}}, {{1, 0.0, 'U'}, {2, 0.0, 'L'}, {3, 1.0, 'L'}, {4, 2.0, 'U'}}, {{5, 0.0, 'U'}}},
         {{1, 0.0, 'U'}, {3, 1.0, 'L'}},
         {0, 1, 0}},
        {"flag-1 workers stack on the winner's, the tighter value wins",
         {0, 1, 1},
         0,
         {{{0, 0.75, 'U'}}, {{0, 0.5, 'U'}, {2, 0.25, 'L'}}, {{0, 0.25, 'U'}, {2, 0.5, 'L'}}},
         {{0, 0.25, 'U'}, {2, 0.5, 'L'}},
         {1, 1, 1}},
        {"a flag-1 winner: the richest flag-0 worker, ties to the earlier",
         {0, 1, 0, 0},
         1,
         {{{0, 0.0, 'U'}}, {{5, 0.0, 'U'}}, {{1, 0.0, 'U'}, {2, 0.0, 'U'}}, {{3, 0.0, 'U'}, {4, 0.0, 'U'}}},
         {{1, 0.0, 'U'}, {2, 0.0, 'U'}, {5, 0.0, 'U'}},
         {1, 1, 1, 1}},
        {"a winner with the flag unset and nobody with 0 or 1: nothing",
         {2, 2},
         0,
         {{{0, 0.0, 'U'}}, {{1, 0.0, 'U'}}},
         {},
         {0, 0}},
    };
    for (const merge_case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.flags.size());
        distmip_test::run_fixture f(n, 6);
        ASSERT_EQ(f.status, 0);
        for (int i = 0; i < n; ++i) {
            auto& w = f.scripted[static_cast<std::size_t>(i)];
            for (const change& g : c.given[static_cast<std::size_t>(i)]) {
                w.global_ind.push_back(g.j);
                w.global_val.push_back(g.v);
                w.global_lu.push_back(g.lu);
            }
            // From here on calls to this worker reach the script; the fixture puts the real
            // environment back before it releases the state.
            f.script(i);
            f.s->workers[i].keeps_all_opt = c.flags[static_cast<std::size_t>(i)];
        }
        ASSERT_EQ(ZLMgetnumcols(f.env, f.lp), 6);
        zlmdmglobalinfo result = zlmdmglobalinfo_null;
        ASSERT_EQ(distmip_merge_global_info(f.e, reinterpret_cast<zelmo::zlmlp*>(f.lp), f.s, c.winner, &result), 0);
        ASSERT_EQ(result.bound_count, static_cast<std::int64_t>(c.expected.size()));
        for (std::size_t k = 0; k < c.expected.size(); ++k) {
            EXPECT_EQ(result.bound_ind[k], c.expected[k].j) << k;
            EXPECT_EQ(result.bound_val[k], c.expected[k].v) << k;
            EXPECT_EQ(result.bound_lu[k], c.expected[k].lu) << k;
        }
        // Calls that were short of room are not counted, so a worker asked once counts as 1 even
        // if the merge had to grow its arrays and repeat.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(f.scripted[static_cast<std::size_t>(i)].global_calls, c.asked[static_cast<std::size_t>(i)])
                << i;
        distmip_global_info_clear(f.e, &result);
    }
}

// Column 0 gets lower bounds 1 and then -1 and keeps 1, so a later, looser change does not undo a
// tighter one. Column 1's upper bound drops from 4 to 3, and column 2's stays 5 against 7.
TEST(GlobalInfoMerge, ApplyKeepsTheTighterBound) {
    std::vector<double> lo = {0, 0, -5}, up = {4, 4, 5};
    int ind[] = {0, 0, 1, 2};
    double val[] = {1, -1, 3, 7};
    char lu[] = {'L', 'L', 'U', 'U'};
    zlmdmglobalinfo g = zlmdmglobalinfo_null;
    // The result borrows this test's local arrays, so it must not be passed to
    // distmip_global_info_clear.
    g.bound_count = 4;
    g.bound_ind = ind;
    g.bound_val = val;
    g.bound_lu = lu;
    distmip_apply_bound_changes(lo.data(), up.data(), &g);
    EXPECT_EQ(lo, (std::vector<double>{1, 0, -5}));
    EXPECT_EQ(up, (std::vector<double>{4, 3, 5}));
}

}  // namespace
