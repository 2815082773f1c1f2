// The worker's clique search counts its work as it runs: its ticks bound
// it like the rest of the search. Measured on these models, the search and
// the leaf checks it makes take about a millisecond of one core per tick,
// as the tree search does; the leaf checks and the search's bookkeeping
// were counted at a fraction of their cost before (lseu's search charged
// 93 ticks for the work it now counts as 255), so a tick budget let the
// search run longer than it said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/heur/root_task_runs.hpp"
#include "mip/miplib_search.hpp"

namespace zelmo::miptest {
namespace {

TEST(CliqueSearchTicks, TheWorkersSearchChargesWhatItDoes) {
    struct tick_case {
        const char* model;
        double at_least;  // ticks of the worker-mode search
    };
    // The figures the uncounted routines and leaf checks left: 93, 211 and
    // 1356 ticks.
    const std::vector<tick_case> cases = {{"lseu", 200}, {"enigma", 300}, {"mod010", 2000}};
    for (const tick_case& c : cases) {
        SCOPED_TRACE(c.model);
        if (miplib_models({c.model}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
        int exhausted = 0;
        const roottask::task_run r =
            roottask::run_task(miplib_dir() + c.model + ".mps.gz", roottask::clique_search(1, &exhausted));
        ASSERT_EQ(r.setup, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_GE(r.ticks, c.at_least);
        // Still within the worker's budget of 10000 ticks.
        EXPECT_LE(r.ticks, 10000 + 100);
    }
}

}  // namespace
}  // namespace zelmo::miptest
