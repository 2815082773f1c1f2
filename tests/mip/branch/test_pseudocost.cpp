// The pseudo-cost table: learning, estimating and reliability on one
// column, the trial record, failures that leave nothing behind, and worker
// copies merged into the master against a recomputation from every
// observation.
#include <cmath>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "env/errors.hpp"
#include "mip/branch/branch.hpp"
#include "mip/failing_allocator.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "problem/change_cache.hpp"

namespace zelmo::miptest {
namespace {

// Search controls whose only live part is the trial record of 4 columns.
struct trial_controls {
    std::vector<std::int64_t> stamp = std::vector<std::int64_t>(4, -1), mark = std::vector<std::int64_t>(4, 0);
    std::vector<double> down = std::vector<double>(4, 0.0), up = std::vector<double>(4, 0.0);
    search_controls c{};
    explicit trial_controls(std::int64_t reliability = -1) {
        c.trial_stamp = stamp.data();
        c.trial_mark = mark.data();
        c.trial_down_cost = down.data();
        c.trial_up_cost = up.data();
        c.node_stamp = 5;
        c.s.p2117 = reliability;
    }
};

class Pseudocost : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);  // the table takes the stored column count
    }
    pseudocost_table* make() {
        pseudocost_table* t = nullptr;
        EXPECT_EQ(pc_table_create(raw_env(), &t, raw()), 0);
        tables_.push_back(t);
        return t;
    }
    void TearDown() override {
        for (pseudocost_table*& t : tables_) pc_table_free(raw_env(), &t);
        MipTest::TearDown();
    }
    std::vector<pseudocost_table*> tables_;
};

TEST_F(Pseudocost, UpdateArithmetic) {
    struct tcase {
        const char* what;
        std::int64_t prior_count;  // earlier observations, column and global
        double prior_mean;
        double obj, frac;
        int infeasible, synthetic;
        double mean;  // column mean afterwards, in the direction of frac
        std::int64_t count;
        double global_mean;
        std::int64_t global_count;
    };
    const tcase cases[] = {
        {"first down observation", 0, 1e-4, 0.6, -0.3, 0, 0, 2.0, 1, 2.0, 1},
        {"first up observation", 0, 1e-4, 0.35, 0.7, 0, 0, 0.5, 1, 0.5, 1},
        {"running mean", 3, 1.0, 3.0, -1.0, 0, 0, 1.5, 4, 1.5, 4},
        {"weight capped at 1000", 5000, 1.0, 1002.0, 1.0, 0, 0, 2.0, 5001, 2.0, 5001},
        {"mean floored at 1e-4", 1, 1e-4, 0.0, -0.5, 0, 0, 1e-4, 2, 1e-4, 2},
        {"tiny move divides by 1e-5", 0, 1e-4, 1e-5, -2e-6, 0, 0, 1.0, 1, 1.0, 1},
        {"synthetic counts, global mean stays", 0, 1e-4, 2.0, -0.5, 1, 1, 4.0, 1, 1e-4, 1},
        {"infeasible alone teaches nothing", 0, 1e-4, 2.0, -0.5, 1, 0, 1e-4, 0, 1e-4, 0},
        {"change of 1e37 ignored", 0, 1e-4, 1e37, 0.5, 0, 0, 1e-4, 0, 1e-4, 0},
        {"move below 1e-10 ignored", 0, 1e-4, 1.0, 5e-11, 0, 0, 1e-4, 0, 1e-4, 0},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        pseudocost_table* t = make();
        const bool up = c.frac > 0;
        double* mean = up ? t->up_mean : t->down_mean;
        std::int64_t* count = up ? t->up_count : t->down_count;
        double& gmean = up ? t->global_up_mean : t->global_down_mean;
        std::int64_t& gcount = up ? t->global_up_count : t->global_down_count;
        mean[1] = gmean = c.prior_mean;
        count[1] = gcount = c.prior_count;
        pc_update(raw_env(), t, nullptr, 1, 0, 0, c.obj, c.frac, c.infeasible, c.synthetic);
        EXPECT_DOUBLE_EQ(mean[1], c.mean);
        EXPECT_EQ(count[1], c.count);
        EXPECT_DOUBLE_EQ(gmean, c.global_mean);
        EXPECT_EQ(gcount, c.global_count);
        // The other direction and the other columns are untouched.
        EXPECT_EQ((up ? t->down_count : t->up_count)[1], 0);
        EXPECT_EQ(count[0], 0);
    }
}

// The change a child makes is the distance of its column to the child's
// bound: a binary goes to 0 or 1 from any value, an indicator column at 1
// moves by 1 down and by nothing up, and a column left where it was
// changes nothing. A child measured as a move of 1e-10 (the down child of
// an indicator column at 0 or 1 once was) divided its rise by 1e-5 and
// taught the column unit costs of 1e5 to 1e7; with up and down swapped
// at 1, the down child's rise went to the up side.
TEST(PseudocostMoves, TheDistanceToTheChildsBound) {
    struct tcase {
        const char* what;
        char kind;
        double x;
        bool binary;
        double widen, given, move;
    };
    const tcase cases[] = {
        {"integer down", 'D', 2.25, false, -2, -1, -0.25},
        {"integer up", 'U', 2.25, false, -2, -1, 0.75},
        {"negative integer down", 'D', -1.75, false, -2, -1, -0.25},
        {"integer at an integer down: no move", 'D', 3.0, false, -2, -1, 0.0},
        {"integer at an integer up", 'U', 3.0, false, -2, -1, 1.0},
        {"just below an integer down: no move", 'D', 1.0 - 1e-12, false, -2, -1, 0.0},
        {"fractional binary down", 'D', 0.3, true, -2, -1, -0.3},
        {"fractional binary up", 'U', 0.3, true, -2, -1, 0.7},
        {"binary at 1 down moves by 1", 'D', 1.0, true, -2, -1, -1.0},
        {"binary at 1 up: no move", 'U', 1.0, true, -2, -1, 0.0},
        {"binary within 1e-10 of 1 up: no move", 'U', 1.0 - 1e-11, true, -2, -1, 0.0},
        {"binary at 0 down: no move", 'D', 0.0, true, -2, -1, 0.0},
        {"binary at 0 up moves by 1", 'U', 0.0, true, -2, -1, 1.0},
        {"a repair measure widens a move", 'D', 0.5, true, 0.25, -1, -0.75},
        {"a repair measure alone is no move", 'U', 1.0, true, 0.25, -1, 0.0},
        {"a given amount replaces the move", 'U', 2.25, false, 0.5, 0.125, 0.125},
        {"a given amount down", 'd', 2.25, false, -2, 0.125, -0.125},
        {"a given amount of 0 is no move", 'D', 2.25, false, -2, 0.0, 0.0},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(pc_child_move(c.kind, c.x, c.binary, c.widen, c.given, 0.0), c.move);
    }
    // Within the integrality tolerance of its child's bound a column stays.
    EXPECT_EQ(pc_child_move('U', 1.0 - 1e-7, true, 0.5, -1, 1e-5), 0.0);
    EXPECT_NEAR(pc_child_move('U', 1.0 - 1e-7, true, -2, -1, 1e-9), 1e-7, 1e-15);
    EXPECT_EQ(pc_child_move('D', 2.0 + 1e-6, false, -2, -1, 1e-5), 0.0);
    EXPECT_NEAR(pc_child_move('D', 2.0 + 2e-5, false, -2, -1, 1e-5), -2e-5, 1e-15);
}

TEST_F(Pseudocost, AChildThatMovedNothingTeachesNothing) {
    pseudocost_table* t = make();
    // The down child of an indicator column at 0 rose by 44.9 when its
    // relations were enforced: the column itself did not move.
    pc_update(raw_env(), t, nullptr, 1, 0, 0, 44.9, pc_child_move('D', 0.0, true, -2, -1, 1e-5), 0, 0);
    pc_update(raw_env(), t, nullptr, 1, 0, 0, 44.9, pc_child_move('U', 1.0, true, -2, -1, 1e-5), 0, 0);
    EXPECT_EQ(t->down_count[1] + t->up_count[1] + t->global_down_count + t->global_up_count, 0);
    EXPECT_EQ(t->down_mean[1], kPcMinMean);
    EXPECT_EQ(t->global_down_mean, kPcMinMean);
    // Its down child from 1 is a move of 1.
    pc_update(raw_env(), t, nullptr, 1, 0, 0, 44.9, pc_child_move('D', 1.0, true, -2, -1, 1e-5), 0, 0);
    EXPECT_EQ(t->down_count[1], 1);
    EXPECT_DOUBLE_EQ(t->down_mean[1], 44.9);

    // A trial whose down child moved nothing (-0.0) records no down cost
    // and leaves the up cost of the same trial alone.
    trial_controls tc;
    tc.down[2] = 6.0;
    pc_update(raw_env(), t, &tc.c, 2, 9, 1, 1.5, 0.5, 0, 0);
    pc_update(raw_env(), t, &tc.c, 2, 9, 1, 3.0, -0.0, 0, 0);
    EXPECT_EQ(tc.stamp[2], 5);
    EXPECT_EQ(tc.down[2], -1.0);
    EXPECT_DOUBLE_EQ(tc.up[2], 3.0);
    EXPECT_EQ(t->down_count[2], 0);
}

TEST_F(Pseudocost, EstimatesAndTrialRecord) {
    pseudocost_table* t = make();
    // A fresh table: 1e-4 per unit each way, 0 for no change.
    EXPECT_DOUBLE_EQ(pc_estimate(raw_env(), t, 2, -0.5), 0.5e-4);
    EXPECT_DOUBLE_EQ(pc_estimate(raw_env(), t, 2, 2.0), 2e-4);
    EXPECT_EQ(pc_estimate(raw_env(), t, 2, 0.0), 0.0);

    trial_controls tc;
    // Column 0 learns down 3 per unit, column 1 up 8 per unit; the global
    // means follow them and serve the columns without history.
    pc_update(raw_env(), t, &tc.c, 0, 40, 1, 1.5, -0.5, 0, 0);
    pc_update(raw_env(), t, &tc.c, 1, 40, 0, 4.0, 0.5, 0, 0);
    EXPECT_DOUBLE_EQ(pc_estimate(raw_env(), t, 0, -1.0), 3.0);
    EXPECT_DOUBLE_EQ(pc_estimate(raw_env(), t, 1, 1.0), 8.0);
    EXPECT_DOUBLE_EQ(pc_estimate(raw_env(), t, 3, -2.0), 6.0);
    EXPECT_DOUBLE_EQ(pc_estimate(raw_env(), t, 3, 0.25), 2.0);
    EXPECT_EQ(tc.stamp[0], 5);
    EXPECT_EQ(tc.mark[0], 40);
    EXPECT_EQ(tc.down[0], 3.0);
    EXPECT_EQ(tc.stamp[1], -1);  // record flag 0

    // Nothing learnt still writes the record, with unit cost -1.
    pc_update(raw_env(), t, &tc.c, 2, 50, 1, 1e40, 0.5, 0, 0);
    EXPECT_EQ(tc.stamp[2], 5);
    EXPECT_EQ(tc.up[2], -1.0);

    struct tcase {
        const char* what;
        std::int64_t stamp;
        double down, up;
        double want_down, want_up;  // estimates for -1 and +1 on column 0
    };
    const double gu = t->global_up_mean;
    const tcase cases[] = {
        {"current trial costs replace the means", 5, 7.0, 9.0, 7.0, 9.0},
        {"stale record ignored", 4, 7.0, 9.0, 3.0, gu},
        {"costs below 1e-4 never replace", 5, -1.0, 5e-5, 3.0, gu},
    };
    pc_read_lock(raw_env(), t);
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        tc.stamp[0] = c.stamp;
        tc.down[0] = c.down;
        tc.up[0] = c.up;
        EXPECT_DOUBLE_EQ(pc_estimate_unlocked(t, &tc.c, 0, -1.0), c.want_down);
        EXPECT_DOUBLE_EQ(pc_estimate_unlocked(t, &tc.c, 0, 1.0), c.want_up);
        EXPECT_DOUBLE_EQ(pc_estimate_unlocked(t, nullptr, 0, -1.0), 3.0);
    }
    pc_unlock(t);
    pc_read_lock(raw_env(), nullptr);
    pc_unlock(nullptr);
}

TEST_F(Pseudocost, Reliability) {
    struct tcase {
        const char* what;
        std::int64_t setting, dynamic, down, up;
        std::int64_t stamp, iterations_since;
        int want;
    };
    const tcase cases[] = {
        {"-1: one each way", -1, 9, 1, 1, -1, 0, 1},
        {"-1: none up", -1, 9, 1, 0, -1, 0, 0},
        {"5: 5 and 4", 5, 9, 5, 4, -1, 0, 0},
        {"5: 5 and 5", 5, 9, 5, 5, -1, 0, 1},
        {"-2: below the dynamic threshold", -2, 3, 2, 3, -1, 0, 0},
        {"-2: at the dynamic threshold", -2, 3, 3, 3, -1, 0, 1},
        {"-2: trialled 199 iterations ago", -2, 3, 0, 0, 5, 199, 1},
        {"-2: trialled 200 iterations ago", -2, 3, 0, 0, 5, 200, 0},
        {"-2: trial at an earlier node", -2, 3, 0, 0, 4, 10, 0},
        {"5: recent trial does not count", 5, 3, 0, 0, 5, 10, 0},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        pseudocost_table* t = make();
        trial_controls tc(c.setting);
        t->down_count[3] = c.down;
        t->up_count[3] = c.up;
        tc.stamp[3] = c.stamp;
        tc.mark[3] = 1000;
        pc_read_lock(raw_env(), t);
        EXPECT_EQ(pc_is_reliable(t, &tc.c, 1000 + c.iterations_since, c.dynamic, 3), c.want);
        pc_unlock(t);
    }
}

TEST_F(Pseudocost, CreationAndCloneFailuresLeaveNothing) {
    zlmenv* e = raw_env();
    pseudocost_table* src = make();
    pseudocost_table* out = src;
    mem_allocator* saved = e->allocator;
    failing_allocator fail(saved, 0);
    e->allocator = &fail.ops;
    EXPECT_EQ(pc_table_create(e, &out, raw()), ZLMERR_NO_MEMORY);
    EXPECT_EQ(out, nullptr);
    out = src;
    EXPECT_EQ(pc_table_clone(e, &out, raw(), src), ZLMERR_NO_MEMORY);
    e->allocator = saved;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(pc_table_clone(e, &out, raw(), nullptr), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(pc_table_columns(nullptr), 0);
    EXPECT_EQ(pc_table_columns(src), 4);
    EXPECT_EQ(pc_global_down_mean(nullptr), 1e-4);
}

TEST_F(Pseudocost, MergeOfThreeObservationsIntoSeven) {
    pseudocost_table* master = make();
    master->down_mean[2] = master->global_down_mean = 0.2;
    master->down_count[2] = master->global_down_count = 7;
    pseudocost_table* worker = nullptr;
    ASSERT_EQ(pc_table_clone(raw_env(), &worker, raw(), master), 0);
    tables_.push_back(worker);
    for (double unit : {0.2, 0.3, 0.4}) pc_update(raw_env(), worker, nullptr, 2, 0, 0, unit, -1.0, 0, 0);
    pc_table_to_delta(master, worker, nullptr);
    EXPECT_NEAR(worker->down_mean[2], 0.9, 1e-12);
    EXPECT_EQ(worker->down_count[2], 3);
    pc_table_merge_delta(master, worker, nullptr);
    pc_table_refresh(master, worker, nullptr);
    EXPECT_NEAR(master->down_mean[2], 0.23, 1e-12);
    EXPECT_EQ(master->down_count[2], 10);
    EXPECT_EQ(pc_down_count_of(master, 2), 10);
    EXPECT_EQ(worker->down_count[2], 10);
    EXPECT_EQ(worker->base_down_count[2], 10);
    EXPECT_EQ(worker->base_down_mean[2], master->down_mean[2]);

    // A worker that learnt nothing since leaves the master as it is; a
    // table merged with itself is untouched.
    pc_table_to_delta(master, worker, nullptr);
    pc_table_merge_delta(master, worker, nullptr);
    pc_table_refresh(master, worker, nullptr);
    EXPECT_EQ(master->down_count[2], 10);
    EXPECT_NEAR(master->down_mean[2], 0.23, 1e-12);
    pc_table_to_delta(master, master, nullptr);
    pc_table_merge_delta(master, master, nullptr);
    EXPECT_EQ(master->global_down_count, 10);
}

TEST_F(Pseudocost, WorkersMergedMatchAllObservations) {
    // Unit costs of at least 0.01 and fewer than 1000 observations per
    // column keep every mean an exact average, so the master must equal the
    // plain average of everything every worker ever observed.
    std::mt19937 rng(73);
    std::uniform_real_distribution<double> unit(0.01, 5.0);
    pseudocost_table* master = make();
    std::vector<pseudocost_table*> workers;
    std::map<std::pair<int, int>, std::vector<double>> seen;  // (column, up) -> units
    std::vector<double> global[2];
    auto add_worker = [&] {
        pseudocost_table* w = nullptr;
        ASSERT_EQ(pc_table_clone(raw_env(), &w, raw(), master), 0);
        tables_.push_back(w);
        workers.push_back(w);
    };
    add_worker();
    add_worker();
    for (int round = 0; round < 12; ++round) {
        if (round == 4) add_worker();  // a copy made mid-search
        for (pseudocost_table* w : workers) {
            const int n = static_cast<int>(rng() % 6);
            for (int k = 0; k < n; ++k) {
                const int j = static_cast<int>(rng() % 4);
                const bool up = rng() % 2 == 1;
                const double u = unit(rng), move = 0.25 + 0.5 * (rng() % 2);
                pc_update(raw_env(), w, nullptr, j, 0, 0, u * move, up ? move : -move, 0, 0);
                seen[{j, up}].push_back(u);
                global[up].push_back(u);
            }
        }
        for (pseudocost_table* w : workers) {
            pc_table_to_delta(master, w, nullptr);
            pc_table_merge_delta(master, w, nullptr);
            pc_table_refresh(master, w, nullptr);
        }
    }
    auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x;
        return v.empty() ? 1e-4 : s / static_cast<double>(v.size());
    };
    for (int j = 0; j < 4; ++j) {
        for (int up = 0; up < 2; ++up) {
            const std::vector<double>& v = seen[{j, up}];
            EXPECT_EQ((up ? master->up_count : master->down_count)[j], static_cast<std::int64_t>(v.size()));
            EXPECT_NEAR((up ? master->up_mean : master->down_mean)[j], mean(v), 1e-9);
            // The last worker synchronised sees everything.
            const pseudocost_table* w = workers.back();
            EXPECT_EQ((up ? w->up_mean : w->down_mean)[j], (up ? master->up_mean : master->down_mean)[j]);
        }
    }
    EXPECT_EQ(master->global_down_count, static_cast<std::int64_t>(global[0].size()));
    EXPECT_NEAR(master->global_down_mean, mean(global[0]), 1e-9);
    EXPECT_EQ(master->global_up_count, static_cast<std::int64_t>(global[1].size()));
    EXPECT_NEAR(master->global_up_mean, mean(global[1]), 1e-9);
}

TEST_F(Pseudocost, ConcurrentUpdatesAndReadsOfOneTable) {
    // Callers that work on the master directly share its lock: no
    // observation is lost and readers see whole means.
    pseudocost_table* t = make();
    auto writer = [&](int col) {
        for (int k = 0; k < 500; ++k) pc_update(raw_env(), t, nullptr, col, 0, 0, 1.0, k % 2 ? 0.5 : -0.5, 0, 0);
    };
    auto reader = [&] {
        for (int k = 0; k < 500; ++k) {
            const double e = pc_estimate(raw_env(), t, 0, -1.0);
            EXPECT_TRUE(e == 1e-4 || e == 2.0);
        }
    };
    std::thread a(writer, 0), b(writer, 1), r(reader);
    a.join();
    b.join();
    r.join();
    EXPECT_EQ(t->down_count[0] + t->up_count[0] + t->down_count[1] + t->up_count[1], 1000);
    EXPECT_EQ(t->global_down_count + t->global_up_count, 1000);
    EXPECT_DOUBLE_EQ(t->global_down_mean, 2.0);
}

}  // namespace
}  // namespace zelmo::miptest
