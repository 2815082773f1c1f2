// The cutoff fixing table: recording, raising under the same-target rule,
// answers for a column value, merging of worker clones both ways, and the
// fixing a new cutoff triggers in the solve state's global bounds.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "branch_fixture.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/pool/progress.hpp"

namespace zelmo::heurtest {
namespace {

class CutoffTable : public BranchTest {
protected:
    // Four columns x0 (binary), x1 (integer in [0, 5]), x2 (continuous in
    // [0, 5]), x3 (binary), one row x0 + x1 + x2 + x3 <= 4.
    void build() {
        lp_ = make_problem({1, 1, 1, 1}, {0, 0, 0, 0}, {1, 5, 5, 1}, "BICB", {{1, 1, 1, 1}}, "L", {4});
        attach_search();
    }
    cutoff_fixing_table* table() { return state_->cutoff_table; }
};

TEST_F(CutoffTable, RootSetUpMakesAFreshTableThatFixesNothing) {
    build();
    cutoff_fixing_table* t = table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ncols, 4);
    EXPECT_EQ(t->nrows, 1);
    for (std::int32_t j = 0; j < 4; ++j) {
        EXPECT_EQ(branch_cft_bound_for(t, j, 0), kCftNone);
        EXPECT_EQ(branch_cft_bound_for(t, j, 1), kCftNone);
    }
    const std::vector<double> lb(state_->global_lb, state_->global_lb + 5);
    const std::vector<double> ub(state_->global_ub, state_->global_ub + 5);
    branch_cutoff_fixing(env_, raw(), state_, nullptr, 1, -1e30);
    EXPECT_EQ(std::vector<double>(state_->global_lb, state_->global_lb + 5), lb);
    EXPECT_EQ(std::vector<double>(state_->global_ub, state_->global_ub + 5), ub);
}

TEST_F(CutoffTable, CutoffFixesEveryEntryWhoseThresholdItReaches) {
    struct tcase {
        const char* name;
        std::int32_t entry;  // 4: the row's slack
        std::int32_t target;
        double threshold;
        double cutoff;
        bool fixed;
        double lb, ub;  // of the entry after the fixing
    } const cases[] = {
        {"equal cutoff fixes", 3, 0, 10, 10, true, 0, 0},
        {"cutoff above the threshold fixes nothing", 3, 0, 10, 10.5, false, 0, 1},
        {"binary fixed at one", 0, 1, 7, 6, true, 1, 1},
        {"general integer fixed at its bound", 1, 5, 7, 7, true, 5, 5},
        {"continuous columns are never fixed", 2, 0, 7, 6, false, 0, 5},
        {"no cutoff at 1e74", 3, 0, 1e80, 1e74, false, 0, 1},
        {"row slack forced to zero", 4, 0, 9, 8, true, 0, 0},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        branch_cft_record(table(), c.entry, c.target, c.threshold);
        EXPECT_EQ(table()->updates, 1);
        branch_cutoff_fixing(env_, raw(), state_, nullptr, 0, c.cutoff);
        EXPECT_EQ(state_->global_lb[c.entry], c.lb);
        EXPECT_EQ(state_->global_ub[c.entry], c.ub);
        // Nothing else moves.
        for (std::int32_t j = 0; j < 4; ++j) {
            if (j == c.entry) continue;
            EXPECT_EQ(state_->global_lb[j], 0) << j;
            EXPECT_EQ(state_->global_ub[j], j == 1 || j == 2 ? 5 : 1) << j;
        }
        ZLMfreeprob(api_, &lp_);
    }
}

TEST_F(CutoffTable, RaisesKeepTheirTargetAndRiseByMoreThanTheTolerance) {
    build();
    cutoff_fixing_table* t = table();
    branch_cft_record(t, 1, 3, 10);
    branch_cft_record(t, 1, 4, 9);  // not above: target stays 3
    EXPECT_EQ(t->target[1], 3);
    EXPECT_EQ(t->updates, 1);
    struct {
        std::int32_t target;
        double value;
        double threshold;
    } const raises[] = {
        {4, 20, 10},         // another target is ignored
        {3, 10 + 5e-11, 10}, // within the tolerance
        {3, 12, 12},
        {3, 11, 12},         // never falls
    };
    for (const auto& r : raises) {
        branch_cft_raise(env_, t, 1, r.target, r.value);
        EXPECT_EQ(t->threshold[1], r.threshold) << r.value;
        EXPECT_EQ(t->target[1], 3);
    }
    EXPECT_EQ(t->updates, 2);
    // A binary fixed at 0 by threshold 8: taking 1 costs at least 8.
    branch_cft_record(t, 0, 0, 8);
    EXPECT_EQ(branch_cft_bound_for(t, 0, 1), 8);
    EXPECT_EQ(branch_cft_bound_for(t, 0, 0), kCftNone);
    EXPECT_EQ(branch_cft_bound_for(t, 9, 1), kCftNone);
    // Out-of-range entries are ignored.
    branch_cft_record(t, -1, 0, 50);
    branch_cft_record(t, 5, 0, 50);
    branch_cft_raise(env_, t, 4, 0, 50);
    EXPECT_EQ(t->updates, 3);

    branch_cft_record(t, 4, 0, 30);
    branch_cft_reset_row(state_, 0);
    EXPECT_EQ(t->threshold[4], kCftNone);
    EXPECT_EQ(t->updates, 5);
}

TEST_F(CutoffTable, ClonesThatRaisedDifferentColumnsMergeIntoBoth) {
    build();
    cutoff_fixing_table* master = table();
    branch_cft_record(master, 0, 1, 5);
    cutoff_fixing_table* a = nullptr;
    cutoff_fixing_table* b = nullptr;
    ASSERT_EQ(branch_cft_clone(env_, &a, master), 0);
    ASSERT_EQ(branch_cft_clone(env_, &b, master), 0);
    EXPECT_EQ(a->updates, 0);
    EXPECT_EQ(a->seen_updates, 1);
    EXPECT_EQ(a->threshold[0], 5);
    EXPECT_EQ(a->target[0], 1);

    branch_cft_raise(env_, a, 1, 0, 7);  // clone a: column 1
    branch_cft_record(a, 4, 0, 3);       // and the row
    branch_cft_raise(env_, b, 3, 0, 9);  // clone b: column 3
    branch_cft_raise(env_, master, 0, 1, 6);

    EXPECT_EQ(branch_cft_merge(env_, master, a), 4);
    EXPECT_EQ(a->updates, 0);
    EXPECT_EQ(a->seen_updates, 4);
    EXPECT_EQ(branch_cft_merge(env_, master, b), 5);
    EXPECT_EQ(b->updates, 0);
    for (const cutoff_fixing_table* t : {master, b}) {
        EXPECT_EQ(t->threshold[0], 6);
        EXPECT_EQ(t->threshold[1], 7);
        EXPECT_EQ(t->threshold[3], 9);
        EXPECT_EQ(t->threshold[4], 3);
    }
    // a has not seen b's raise until its next merge, which brings it.
    EXPECT_EQ(a->threshold[3], kCftNone);
    EXPECT_EQ(branch_cft_merge(env_, master, a), 5);
    EXPECT_EQ(a->threshold[3], 9);
    EXPECT_EQ(a->threshold[0], 6);
    // Nothing new on either side changes nothing.
    EXPECT_EQ(branch_cft_merge(env_, master, a), 5);

    branch_cft_free(env_, &a);
    branch_cft_free(env_, &b);
    EXPECT_EQ(a, nullptr);
    branch_cft_free(env_, &a);
    branch_cft_free(env_, nullptr);
}

TEST_F(CutoffTable, RaisesFromSeveralThreadsKeepTheLargest) {
    build();
    cutoff_fixing_table* t = table();
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([this, t, w] {
            for (int k = 1; k <= 500; ++k) {
                branch_cft_raise(env_, t, 0, 0, 4.0 * k + w);
                branch_cft_raise(env_, t, 1 + w % 3, 0, k);
            }
        });
    }
    for (std::thread& th : workers) th.join();
    EXPECT_EQ(t->threshold[0], 2003);
    for (std::int32_t j = 1; j < 4; ++j) EXPECT_EQ(t->threshold[j], 500);
    EXPECT_GT(t->updates, 0);
    EXPECT_LE(t->updates, 4 * 1000);
}

TEST_F(CutoffTable, MostlyFixedProblemsSetTheFixingMarkOnceFromNodes) {
    build();
    ASSERT_EQ(mipprog_stats_new_run(env_, raw(), state_, 4, 1), 0);
    ASSERT_NE(state_->stats, nullptr);
    state_->progress.nodes = 17;
    for (std::int32_t j = 0; j < 4; ++j) branch_cft_record(table(), j, 0, 5);
    // Three of four fixed (column 2 is continuous): below nine tenths.
    branch_cutoff_fixing(env_, raw(), state_, nullptr, 1, 5);
    EXPECT_EQ(mipprog_fixed_mark(env_, state_->stats), 0);
    // The continuous column fixed by its bounds tips it, but only with the
    // watch switched on and from a node or incumbent (mode 1).
    state_->global_ub[2] = 0;
    branch_cutoff_fixing(env_, raw(), state_, nullptr, 1, 5);
    EXPECT_EQ(mipprog_fixed_mark(env_, state_->stats), 0);
    ASSERT_EQ(ZLMsetlongparam(api_, 2116, 10), 0);
    branch_cutoff_fixing(env_, raw(), state_, nullptr, 0, 5);
    EXPECT_EQ(mipprog_fixed_mark(env_, state_->stats), 0);
    branch_cutoff_fixing(env_, raw(), state_, nullptr, 1, 5);
    EXPECT_EQ(mipprog_fixed_mark(env_, state_->stats), 17);
    state_->progress.nodes = 30;
    branch_cutoff_fixing(env_, raw(), state_, nullptr, 1, 5);
    EXPECT_EQ(mipprog_fixed_mark(env_, state_->stats), 17);
}

}  // namespace
}  // namespace zelmo::heurtest
