// The working problem's own root cuts before the decomposition: on MIPLIB 3
// models with fixed charges every cut kept holds at the published optimal
// solution, lies in the master and at most one block, and leaves the
// problem's Benders record and columns as they were; a partition of many
// blocks takes them only on a small problem, each within one block, and
// the optimum stays.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "common/test_paths.hpp"
#include "mip/benders/benders_fixture.hpp"
#include "mip/known_solution.hpp"

namespace zelmo::benderstest {
namespace {

// Plain branch and cut to optimality, whatever the environment's strategy.
int solve_plain(ZLMENVptr env, ZLMLPptr lp) {
    ZLMsetintparam(env, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_OFF);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
    const int rc = ZLMmipopt(env, lp);
    ZLMsetintparam(env, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO);
    return rc != 0 ? rc : ZLMgetstat(env, lp) == ZLMMIP_OPTIMAL ? 0 : -1;
}

TEST_F(BendersTest, RootCutsHoldAtTheKnownOptimumAndStayWithinOneBlock) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/miplib3/";
    for (const char* name : {"khb05250", "fixnet6", "dcmulti", "vpm2"}) {
        SCOPED_TRACE(name);
        int status = 0;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, name);
        problems_.push_back(lp);
        if (ZLMreadcopyprob(env_, lp, (dir + name + ".mps.gz").c_str(), nullptr) != 0)
            GTEST_SKIP() << "needs ../shared/data/miplib3";
        std::vector<double> opt;
        ASSERT_TRUE(miptest::read_known_solution(env_, lp, dir + "solutions/" + name + ".sol", &opt, nullptr));
        const int n = ZLMgetnumcols(env_, lp), m = ZLMgetnumrows(env_, lp);
        ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 0, 0), 0);
        const std::vector<int> blocks = partition(lp);
        ASSERT_EQ(static_cast<int>(blocks.size()), n);
        const benders_record* record = raw(lp)->benders;
        int added = 0;
        // Held to its root: past it the probe's search closes khb05250,
        // whose answer is then the problem's and whose cuts are not wanted.
        ZLMLONG nodes = 0;
        ASSERT_EQ(ZLMgetlongparam(env_, ZLM_PARAM_NODELIM, &nodes), 0);
        ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 0), 0);
        const int rc = bend_add_root_cuts(raw_env(), raw(lp), record->count, record->partition, &added);
        ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, nodes), 0);
        ASSERT_EQ(rc, 0);
        // The fixed-charge rows give the root something to cut.
        EXPECT_GT(added, 0);
        EXPECT_EQ(raw(lp)->benders, record);
        EXPECT_EQ(partition(lp), blocks);
        ASSERT_EQ(ZLMgetnumcols(env_, lp), n);
        ASSERT_EQ(ZLMgetnumrows(env_, lp), m + added);
        const lptest::lp_arrays a(env_, lp);
        std::vector<double> activity(static_cast<std::size_t>(a.m), 0.0);
        std::vector<int> block_of_row(static_cast<std::size_t>(a.m), 0);
        int crossing = 0;
        for (int j = 0; j < a.n; ++j)
            for (int k = a.beg[j]; k < a.beg[j] + a.cnt[j]; ++k) {
                const int i = a.ind[k];
                activity[i] += a.val[k] * opt[j];
                if (i < m || blocks[j] == 0) continue;
                if (block_of_row[i] != 0 && block_of_row[i] != blocks[j]) ++crossing;
                block_of_row[i] = blocks[j];
            }
        EXPECT_EQ(crossing, 0);
        // The solution files carry eight digits on continuous values.
        double worst = 0.0;
        for (int i = m; i < a.m; ++i) {
            const double r = a.rhs[i], s = activity[i], scale = 1.0 + std::fabs(r);
            if (a.rsense[i] != 'G') worst = std::max(worst, (s - r) / scale);
            if (a.rsense[i] != 'L') worst = std::max(worst, (r - s) / scale);
        }
        EXPECT_LE(worst, 1e-6);
    }
}

// A partition of many blocks: on a small problem the copy's root runs and
// each cut it keeps lies in the master and one scenario, and the plain
// optimum is the same with the rows; on a larger one the copy's root would
// be a root over the whole extensive form, so nothing is solved or added.
TEST_F(BendersTest, ManyBlocksTakeRootCutsOnlyOnASmallProblem) {
    struct row_case {
        int facilities, customers, scenarios;
        bool small;
    };
    for (const row_case& c : {row_case{4, 6, 8, true}, row_case{10, 20, 30, false}}) {
        SCOPED_TRACE(c.scenarios);
        const twostage::model md = twostage::facility_location(c.facilities, c.customers, c.scenarios);
        ZLMLPptr lp = make(md);
        const int m = ZLMgetnumrows(env_, lp);
        EXPECT_EQ(ZLMgetnumnz(env_, lp) <= 10000, c.small);
        double before = 0.0;
        if (c.small) {
            ZLMLPptr plain = make(md);
            ASSERT_EQ(solve_plain(env_, plain), 0);
            ASSERT_EQ(ZLMgetobjval(env_, plain, &before), 0);
        }
        ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 0, 0), 0);
        benders_record* record = raw(lp)->benders;
        // As the road splits the automatic partition into its scenarios.
        ASSERT_EQ(bend_split_blocks(raw_env(), raw(lp), &record->count, record->partition), 0);
        ASSERT_GT(record->count, 1);
        const std::vector<int> blocks = partition(lp);
        int added = -1;
        ASSERT_EQ(bend_add_root_cuts(raw_env(), raw(lp), record->count, record->partition, &added), 0);
        EXPECT_EQ(raw(lp)->benders, record);
        EXPECT_EQ(partition(lp), blocks);
        ASSERT_EQ(ZLMgetnumrows(env_, lp), m + added);
        if (!c.small) {
            EXPECT_EQ(added, 0);
            continue;
        }
        // The capacity rows tie each opening to its flows: the root cuts them.
        EXPECT_GT(added, 0);
        const lptest::lp_arrays a(env_, lp);
        std::vector<int> block_of_row(static_cast<std::size_t>(a.m), 0);
        int crossing = 0;
        for (int j = 0; j < a.n; ++j)
            for (int k = a.beg[j]; k < a.beg[j] + a.cnt[j]; ++k) {
                const int i = a.ind[k];
                if (i < m || blocks[j] == 0) continue;
                if (block_of_row[i] != 0 && block_of_row[i] != blocks[j]) ++crossing;
                block_of_row[i] = blocks[j];
            }
        EXPECT_EQ(crossing, 0);
        bend_free_record(raw_env(), &raw(lp)->benders);
        ASSERT_EQ(solve_plain(env_, lp), 0);
        double after = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp, &after), 0);
        EXPECT_NEAR(after, before, 1e-6 * (1.0 + std::fabs(before)));
    }
}

}  // namespace
}  // namespace zelmo::benderstest
