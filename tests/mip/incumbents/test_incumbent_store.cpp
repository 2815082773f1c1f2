// The incumbent store: the cutoff rules, the history, stores from many
// threads at once, promotion, clones, and the maintenance readers.
#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "mip/mip_fixture.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Checks how an incumbent store turns objectives into cutoffs and keeps solutions. Each test
// builds its own store with make(), feeds it through offer() or direct calls, then reads back the
// objective, cutoffs, values and history. A solution's values all equal its objective, so one
// entry read back tells which solution it came from. Parameters are set before make(), grids and
// slot counts after it. The value 1e75 stands for no incumbent and for no finite cutoff. Clones
// are freed by the test that makes them, the fixture's store by make() and TearDown().
class IncumbentStore : public MipTest {
protected:
    void TearDown() override {
        // Releasing the store goes through raw_env(), so it comes before the base class's
        // teardown.
        inc_store_free(raw_env(), &store_);
        MipTest::TearDown();
    }
    incumbent_store* make() {
        // On a test's first call store_ is still null; on later calls this frees the previous
        // store, so pointers from an earlier make() are dead afterwards.
        inc_store_free(raw_env(), &store_);
        EXPECT_EQ(chg_flush(raw_env(), raw()), 0);
        // An ASSERT macro returns without a value and so cannot stand in a function returning a
        // pointer. A failure here is recorded and the test runs on.
        EXPECT_EQ(inc_store_create(raw_env(), raw(), &store_), 0);
        return store_;
    }
    // Offers a solution whose every value is the objective.
    int offer(double objective, int k = 0, incumbent_store* s = nullptr) {
        std::vector<double> x(4, objective);
        const inc_provenance from{0, 1, 1, 1, 0};
        // Starting from -1 makes a call that leaves the flag unwritten fail against both 0 and 1.
        int accepted = -1;
        // Slot 0 is the shared incumbent; a higher k goes to that thread record, which must have
        // been set up by inc_set_thread_records.
        EXPECT_EQ(inc_store_if_better(raw_env(), s != nullptr ? s : store_, k, objective, &from, x.data(), 0,
                                      &accepted),
                  0);
        return accepted;
    }
    incumbent_store* store_ = nullptr;
};

TEST_F(IncumbentStore, FreshStoreHasNoIncumbentAndNoCutoff) {
    incumbent_store* s = make();
    EXPECT_FALSE(inc_has_incumbent(s));
    EXPECT_EQ(inc_get_objective(s), 1e75);
    EXPECT_EQ(inc_get_incumbent_cutoff(s), 1e75);
    EXPECT_EQ(inc_get_user_cutoff(s), 1e75);
    double x[4];
    EXPECT_EQ(inc_copy_x(raw_env(), s, x), ZLMERR_NO_INT_X);
    // The history fallback fails as well, since a fresh store has no earlier incumbent to give.
    EXPECT_EQ(inc_copy_x_or_history(raw_env(), s, x), ZLMERR_NO_INT_X);
    EXPECT_EQ(inc_get_update_count(s), 0);
}

struct cutoff_case {
    const char* name;
    int param;          // a double parameter set before creation (0: none)
    double value;
    double step;        // objective grid
    double incumbent;   // 1e75: none
    double expect_cutoff;
    double expect_prune;
};

TEST_F(IncumbentStore, CutoffRulesAsOneTable) {
    // A user cutoff u is widened to u + 1e-10*|u| + 1e-10. An incumbent cutoff lies below the
    // objective, by at least 1e-10 of its size: 10 gives 10 - 1e-9. A pool gap leaves that cutoff
    // alone and sets the prune bound: an absolute gap of 2 gives 10 + 2 = 12, a relative gap of
    // 0.5 gives -10 + 0.5*10 = -5, each then widened by 1e-10 of its size.
    const cutoff_case cases[] = {
        {"user cutoff", ZLM_PARAM_CUTUP, 100, 0, 1e75, 100 + 1e-10 + 1e-8, 100 + 1e-10 + 1e-8},
        {"grid snap", 0, 0, 1, 10, 9.00001, 1e75},
        {"absolute objective difference", ZLM_PARAM_OBJDIF, 0.5, 0, 10, 9.5, 1e75},
        {"relative objective difference", ZLM_PARAM_RELOBJDIF, 0.1, 0, 10, 9.0, 1e75},
        {"default relative floor", 0, 0, 0, 10, 10 - 1e-9, 1e75},
        {"pool absolute gap", ZLM_PARAM_SOLNPOOLAGAP, 2, 0, 10, 10 - 1e-9, 12 + 1.2e-9},
        {"pool relative gap", ZLM_PARAM_SOLNPOOLGAP, 0.5, 0, -10, -10 - 1e-9, -5 + 5e-10},
    };
    for (const cutoff_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset a row would inherit the parameter of the row before, for example the
        // user cutoff of 100.
        ASSERT_EQ(ZLMsetdefaults(env_), 0);
        if (c.param != 0) { ASSERT_EQ(ZLMsetdblparam(env_, c.param, c.value), 0); }
        incumbent_store* s = make();
        // Set ahead of the offer, so the cutoff derived from it is already on the grid: objective
        // 10 with step 1 gives 10 - 1 + 1e-5 = 9.00001.
        inc_set_objective_grid(s, c.step, 0);
        if (c.incumbent < 1e75) { ASSERT_EQ(offer(c.incumbent), 1); }
        // Near 10 the tolerance is 1e-11, a hundredth of the 1e-9 allowance, so a cutoff that
        // lacks the allowance still fails.
        EXPECT_NEAR(inc_get_incumbent_cutoff(s), c.expect_cutoff, 1e-12 * std::max(1.0, std::fabs(c.expect_cutoff)));
        EXPECT_NEAR(inc_prune_bound(s), c.expect_prune, 1e-12 * std::max(1.0, std::fabs(c.expect_prune)));
        EXPECT_LE(inc_get_incumbent_cutoff(s), inc_get_user_cutoff(s));
    }
}

TEST_F(IncumbentStore, UserCutoffCapsEveryLaterCutoff) {
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_SOLNPOOLAGAP, 2), 0);
    incumbent_store* s = make();
    // An infinite cutoff stays exactly 1e75; the relative widening is not applied to it.
    inc_set_user_cutoff(raw_env(), s, 1e75);
    EXPECT_EQ(inc_get_user_cutoff(s), 1e75);
    inc_set_user_cutoff(raw_env(), s, 11);
    const double user = 11 + 1.1e-9 + 1e-10;
    EXPECT_DOUBLE_EQ(inc_get_user_cutoff(s), user);
    EXPECT_DOUBLE_EQ(inc_get_incumbent_cutoff(s), user);
    EXPECT_EQ(offer(12), 1);  // stored: the offer itself does not test the user cutoff
    // By itself 12 would cut off at 12 - 1.2e-9, above the user cutoff, so the smaller user value
    // stays in force.
    EXPECT_DOUBLE_EQ(inc_get_incumbent_cutoff(s), user);
    EXPECT_EQ(offer(10), 1);
    EXPECT_DOUBLE_EQ(inc_prune_bound(s), user);  // 12 + 1.2e-9 capped
    // An outside bound not below the objective only re-derives the cutoff.
    inc_tighten_cutoff(raw_env(), s, 10);
    EXPECT_DOUBLE_EQ(inc_get_incumbent_cutoff(s), 10 - 1e-9);
    // A better solution the user's problem holds cuts off as an incumbent.
    inc_tighten_cutoff(raw_env(), s, 8);
    EXPECT_DOUBLE_EQ(inc_get_incumbent_cutoff(s), 8 - 8e-10);
    // The middle argument picks the rule: 0 cuts off below the value as for an incumbent, 1 widens
    // it as for a user cutoff.
    EXPECT_DOUBLE_EQ(inc_cutoff_for_value(s, 0, 10), 10 - 1e-9);
    EXPECT_DOUBLE_EQ(inc_cutoff_for_value(s, 1, 10), 10 + 1e-9 + 1e-10);
}

// A bound rises to the least step of the objective's grid it does not
// exceed, with the cutoff's integrality allowance: what the bound proves of
// an integral objective. No grid, or no finite bound: the bound itself.
TEST_F(IncumbentStore, ABoundRisesToTheStepItProves) {
    incumbent_store* s = make();
    // With step 1, 7.2 rises to 8, while 7 + 1e-9 counts as having reached step 7 within the
    // allowance. It is returned as it is, because lowering it to 7 would weaken a valid bound.
    const struct {
        double step, bound, expect;
    } bounds[] = {
        {1, 6.9733, 7}, {1, 7, 7}, {1, 7 - 1e-9, 7}, {1, 7 + 1e-9, 7 + 1e-9}, {1, 7.2, 8}, {1, -2.5, -2},
        {0.5, 6.9733, 7}, {0.5, 7.2, 7.5}, {0, 6.9733, 6.9733}, {1, -1e75, -1e75}, {1, 1e75, 1e75},
    };
    for (const auto& b : bounds) {
        SCOPED_TRACE(b.bound);
        inc_set_objective_grid(s, b.step, 0);
        EXPECT_DOUBLE_EQ(inc_grid_bound(s, b.bound), b.expect);
    }
}

// A restart's reduced problem may be unable to take the user's incumbent
// (its presolve ran under that incumbent's cutoff): the value still cuts off
// as an incumbent of this store would, also on the grid the root finds
// afterwards, and a worse solution found later does not loosen it. The
// store itself holds no incumbent.
TEST_F(IncumbentStore, AValueFromOutsideCutsOffOnTheGridFoundLater) {
    // With 11 from outside, step 1 leaves 10 as the next better value and step 2 also leaves 10,
    // the largest even number below 11; both cut off at 10.00001. An own 13 or a later 12 is worse
    // than 11 and changes nothing, whereas a later 9 moves the cutoff to 8.00001.
    const struct {
        const char* name;
        double own;        // the store's own incumbent first (1e75: none)
        double step;       // the grid found afterwards (0: none)
        double later;      // a solution offered after the grid (1e75: none)
        double expect;
    } cases[] = {
        {"no grid", 1e75, 0, 1e75, 11 - 1.1e-9},
        {"integral grid", 1e75, 1, 1e75, 10.00001},
        {"grid of two", 1e75, 2, 1e75, 10.00001},
        {"worse own incumbent before", 13, 1, 1e75, 10.00001},
        {"worse solution after", 1e75, 1, 12, 10.00001},
        {"better solution after", 1e75, 1, 9, 8.00001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        incumbent_store* s = make();
        if (c.own < 1e75) { ASSERT_EQ(offer(c.own), 1); }
        inc_tighten_cutoff(raw_env(), s, 11);
        EXPECT_EQ(inc_has_incumbent(s) != 0, c.own < 1e75);
        // Unlike the setter used before an offer, this call has to derive the cutoff again from a
        // value the store already knows.
        inc_apply_objective_grid(raw_env(), s, c.step, 0);
        if (c.later < 1e75) { ASSERT_EQ(offer(c.later), 1); }
        EXPECT_NEAR(inc_get_incumbent_cutoff(s), c.expect, 1e-12 * c.expect);
    }
    // A clone cuts off at the same value once the grid is set on it.
    incumbent_store* s = make();
    inc_tighten_cutoff(raw_env(), s, 11);
    incumbent_store* clone = nullptr;
    // Cloned before any grid is known, so the clone must carry the outside value 11 itself and not
    // just the cutoff derived from it.
    ASSERT_EQ(inc_store_clone(raw_env(), s, &clone), 0);
    inc_apply_objective_grid(raw_env(), clone, 1, 0);
    EXPECT_NEAR(inc_get_incumbent_cutoff(clone), 10.00001, 1e-12);
    inc_store_free(raw_env(), &clone);
}

TEST_F(IncumbentStore, BarrierToleranceWidensTheCutoffInsteadOfTheGrid) {
    incumbent_store* s = make();
    inc_set_barrier_tol(s, 1e-6);
    inc_set_objective_grid(s, 1, 0);
    ASSERT_EQ(offer(10), 1);
    const double c = 10 - 1e-9;
    // About 10 + 2.2e-5: twice the tolerance times (c + 1). Had the grid been used, the cutoff
    // would be 9.00001.
    EXPECT_DOUBLE_EQ(inc_get_incumbent_cutoff(s), c + 2e-6 * (c + 1));
}

TEST_F(IncumbentStore, HistoryKeepsTheBestEarlierIncumbentsFirst) {
    incumbent_store* s = make();
    ASSERT_EQ(inc_set_slot_count(raw_env(), s, 3), 0);
    const double a[4] = {10, 10, 10, 10}, b[4] = {12, 12, 12, 12}, c[4] = {15, 15, 15, 15}, d[4] = {11, 11, 11, 11};
    // Inserted out of order as 15, 10, 12, 11 into three slots: the last insert goes between 10
    // and 12 and pushes out 15, the worst.
    inc_history_insert(raw_env(), s, c, 0, 15);
    inc_history_insert(raw_env(), s, a, 0, 10);
    inc_history_insert(raw_env(), s, b, 0, 12);
    inc_history_insert(raw_env(), s, d, 0, 11);
    ASSERT_EQ(inc_get_history_used(s), 3);
    const double expect[] = {10, 11, 12};
    for (int k = 0; k < 3; ++k) {
        double x[4], obj = 0;
        ASSERT_EQ(inc_get_history_entry(raw_env(), s, k, x, &obj), 0);
        EXPECT_EQ(obj, expect[k]);
        EXPECT_EQ(x[3], expect[k]);
    }
    // A capacity below the filled count keeps the filled count.
    ASSERT_EQ(inc_set_slot_count(raw_env(), s, 1), 0);
    EXPECT_EQ(inc_get_history_capacity(s), 3);
}

TEST_F(IncumbentStore, BetterSolutionsPushTheirPredecessorsIntoTheHistory) {
    incumbent_store* s = make();
    ASSERT_EQ(inc_set_slot_count(raw_env(), s, 2), 0);
    EXPECT_EQ(offer(30), 1);
    EXPECT_EQ(offer(30), 0);  // equal is not better
    EXPECT_EQ(offer(20), 1);
    EXPECT_EQ(offer(25), 0);
    EXPECT_EQ(offer(10), 1);
    // Counts accepted offers, here 30, 20 and 10. The rejected 25 is neither counted nor put in
    // the history, though it is better than the 30 kept there.
    EXPECT_EQ(inc_get_update_count(s), 3);
    double x[4], obj = 0;
    ASSERT_EQ(inc_copy_x(raw_env(), s, x), 0);
    EXPECT_EQ(x[0], 10);
    ASSERT_EQ(inc_get_history_entry(raw_env(), s, 0, x, &obj), 0);
    EXPECT_EQ(obj, 20);
    EXPECT_EQ(x[1], 20);
    ASSERT_EQ(inc_get_history_entry(raw_env(), s, 1, x, &obj), 0);
    EXPECT_EQ(obj, 30);
    EXPECT_EQ(x[2], 30);
}

TEST_F(IncumbentStore, ObjectiveOnlyOfferLeavesTheOldValuesStaleOrInTheHistory) {
    incumbent_store* s = make();
    ASSERT_EQ(offer(10), 1);
    ASSERT_EQ(inc_offer_pending_objective(raw_env(), s, 0, 8), 0);
    EXPECT_EQ(inc_get_objective(s), 8);
    EXPECT_EQ(inc_get_serial(s), 0);
    // Having an incumbent does not imply having its values; check inc_has_x or inc_values_stale
    // before using them.
    EXPECT_TRUE(inc_has_incumbent(s));
    double x[4];
    // No history slots: the values were not pushed, they are stale.
    EXPECT_TRUE(inc_values_stale(s));
    ASSERT_EQ(inc_set_slot_count(raw_env(), s, 2), 0);
    ASSERT_EQ(offer(7), 1);
    ASSERT_EQ(inc_offer_pending_objective(raw_env(), s, 0, 5), 0);
    EXPECT_FALSE(inc_has_x(s));
    // The fallback returns the point worth 7 while the store's objective is 5, so the values
    // copied need not match inc_get_objective.
    ASSERT_EQ(inc_copy_x_or_history(raw_env(), s, x), 0);
    EXPECT_EQ(x[0], 7);
    // Above the cutoffs nothing happens.
    ASSERT_EQ(inc_offer_pending_objective(raw_env(), s, 0, 6), 0);
    EXPECT_EQ(inc_get_objective(s), 5);
}

TEST_F(IncumbentStore, ConcurrentOffersKeepTheMinimumAndCountTheImprovements) {
    incumbent_store* s = make();
    ASSERT_EQ(inc_set_slot_count(raw_env(), s, 3), 0);
    constexpr int kThreads = 8, kOffers = 400;
    std::vector<int> accepted(kThreads, 0);
    std::vector<double> best(kThreads, 1e75);
    std::vector<std::thread> team;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop variable changes while the threads run.
        team.emplace_back([&, t] {
            // Fixed seeds that differ by thread repeat the same offers in each run; the
            // interleaving still varies, so the checks below hold for any order.
            std::mt19937 rng(1234 + t);
            std::uniform_real_distribution<double> pick(-1000, 1000);
            std::vector<double> x(4);
            for (int i = 0; i < kOffers; ++i) {
                const double obj = pick(rng);
                std::fill(x.begin(), x.end(), obj);
                const inc_provenance from{0, i, i, i, 0};
                int ok = 0;
                inc_store_if_better(raw_env(), s, 0, obj, &from, x.data(), 0, &ok);
                // Each thread writes its own elements, and they are read after the join, so no
                // lock is needed.
                accepted[t] += ok;
                best[t] = std::min(best[t], obj);
                // Lock-free reads beside the writers.
                EXPECT_LE(inc_get_incumbent_cutoff(s), inc_get_user_cutoff(s));
                (void)inc_get_objective(s);
                (void)inc_has_values(s);
                (void)inc_prune_bound(s);
                (void)inc_get_cutoff(raw_env(), s);
            }
        });
    }
    for (std::thread& th : team) th.join();
    const double expect = *std::min_element(best.begin(), best.end());
    int total = 0;
    for (int a : accepted) total += a;
    EXPECT_EQ(inc_get_objective(s), expect);
    // Equality shows that no accepted offer was lost from the count or counted twice.
    EXPECT_EQ(inc_get_update_count(s), total);
    double x[4];
    ASSERT_EQ(inc_copy_x(raw_env(), s, x), 0);
    EXPECT_EQ(x[0], expect);
    double prev = expect;
    for (int k = 0; k < inc_get_history_used(s); ++k) {
        double obj = 0;
        ASSERT_EQ(inc_get_history_entry(raw_env(), s, k, x, &obj), 0);
        // Strictly increasing, because an equal objective is not accepted and so cannot become a
        // predecessor.
        EXPECT_GT(obj, prev);
        EXPECT_EQ(x[3], obj);
        prev = obj;
    }
}

TEST_F(IncumbentStore, ThreadRecordsArePromotedWithoutTheirHistory) {
    incumbent_store* s = make();
    ASSERT_EQ(inc_set_slot_count(raw_env(), s, 2), 0);
    ASSERT_EQ(offer(50), 1);
    // Records set up after the offer start from the shared objective 50, so an offer to one must
    // beat 50 first.
    ASSERT_EQ(inc_set_thread_records(raw_env(), s, 3), 0);
    EXPECT_EQ(inc_get_record_objective(s, 2), 50);
    EXPECT_EQ(offer(40, 2), 1);
    EXPECT_EQ(offer(45, 2), 0);
    // Accepted although record 2 already holds 40: a record compares with its own objective, not
    // with its neighbours'.
    EXPECT_EQ(offer(42, 1), 1);
    EXPECT_EQ(inc_get_objective(s), 50);  // the shared incumbent is untouched
    EXPECT_EQ(inc_get_update_count(s), 1);
    EXPECT_EQ(inc_promote_slot(raw_env(), s, 0), 0);
    EXPECT_EQ(inc_promote_slot(raw_env(), s, 2), 1);
    EXPECT_EQ(inc_get_objective(s), 40);
    // The record is left with 50, the shared objective from before the promotion.
    EXPECT_EQ(inc_get_record_objective(s, 2), 50);
    EXPECT_EQ(inc_get_update_count(s), 2);
    EXPECT_EQ(s->thread_records[2].history_used, 0);
    double x[4], obj = 0;
    ASSERT_EQ(inc_copy_x(raw_env(), s, x), 0);
    EXPECT_EQ(x[0], 40);
    ASSERT_EQ(inc_get_history_entry(raw_env(), s, 0, x, &obj), 0);
    EXPECT_EQ(obj, 50);
    ASSERT_EQ(inc_set_thread_records(raw_env(), s, 1), 0);
}

TEST_F(IncumbentStore, ClonesSyncFromAndMergeIntoTheMaster) {
    incumbent_store* master = make();
    ASSERT_EQ(inc_set_slot_count(raw_env(), master, 3), 0);
    ASSERT_EQ(offer(100), 1);
    ASSERT_EQ(offer(90), 1);
    incumbent_store* clone = nullptr;
    ASSERT_EQ(inc_store_clone(raw_env(), master, &clone), 0);
    EXPECT_EQ(inc_get_objective(clone), 90);
    EXPECT_EQ(inc_get_history_used(clone), 1);
    EXPECT_EQ(clone->current->history[0].copied, 1);
    // The master improves; the clone catches up.
    ASSERT_EQ(offer(80), 1);
    inc_sync_clone(raw_env(), clone, master);
    EXPECT_EQ(inc_get_objective(clone), 80);
    EXPECT_EQ(inc_get_history_used(clone), 2);
    EXPECT_EQ(inc_get_update_count(clone), inc_get_update_count(master));
    // The clone finds two better ones; merging brings the best and its
    // predecessor back, and adds the counts.
    const std::int64_t before = inc_get_update_count(master);
    // The sync gave the clone the master's count of 3. Without the reset the merge would add those
    // again; with it the master gets 3 + 2 = 5.
    inc_reset_update_count(clone);
    ASSERT_EQ(offer(70, 0, clone), 1);
    ASSERT_EQ(offer(60, 0, clone), 1);
    EXPECT_EQ(inc_merge_clone(raw_env(), clone, master), before + 2);
    EXPECT_EQ(inc_get_objective(master), 60);
    double x[4], obj = 0;
    ASSERT_EQ(inc_copy_x(raw_env(), master, x), 0);
    EXPECT_EQ(x[0], 60);
    // Entries both stores share appear once, and 100 drops off the end of the three slots.
    const double expect[] = {70, 80, 90};
    ASSERT_EQ(inc_get_history_used(master), 3);
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(inc_get_history_entry(raw_env(), master, k, x, &obj), 0);
        EXPECT_EQ(obj, expect[k]);
        EXPECT_EQ(x[0], expect[k]);
    }
    inc_store_free(raw_env(), &clone);
    EXPECT_EQ(clone, nullptr);
}

TEST_F(IncumbentStore, BulkReadersReportShortArraysAndMissingValues) {
    incumbent_store* s = make();
    ASSERT_EQ(offer(3), 1);
    incumbent_record* r = s->current;
    r->row_status = static_cast<std::int32_t*>(mem_env_calloc(raw_env(), 2, sizeof(std::int32_t)));
    r->row_status[0] = 1;
    r->row_status[1] = 2;
    r->row_status_count = 2;
    double obj = 0, x[4] = {};
    int ccount = 4, rcount = 1, rstat[1] = {};
    // Room for one of two row statuses: the count comes back as 1 - 2 = -1, while the status that
    // fits, the values and the objective are still delivered.
    EXPECT_EQ(inc_get_full(raw_env(), s, &obj, x, &ccount, nullptr, &rcount, rstat), ZLMERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(rcount, -1);
    EXPECT_EQ(rstat[0], 1);
    EXPECT_EQ(ccount, 0);
    EXPECT_EQ(x[2], 3);
    EXPECT_EQ(obj, 3);
    // Ranges include both ends, so 0 to 0 removes the first row status and 0 to -1 is empty.
    inc_delete_ranges(raw_env(), s, 0, 0, 0, -1);
    EXPECT_EQ(r->row_status_count, 1);
    EXPECT_EQ(r->row_status[0], 2);
    double part[2];
    ASSERT_EQ(inc_copy_x_range(raw_env(), s, 1, 2, part), 0);
    EXPECT_EQ(part[1], 3);
    s->current->values[1] = 2.7;
    s->current->values[2] = 3.0000000001;
    const char types[] = {'C', 'I', 'B', 'C'};
    int status = -1;
    // Column 1 is 0.3 from the integer 3; column 2 is 1e-10 off, within the tolerance, and
    // continuous columns are skipped.
    EXPECT_NEAR(inc_max_int_infeas(raw_env(), s, types, 1e-6, &status), 0.3, 1e-12);
    s->current->values[1] = 4;
    EXPECT_EQ(inc_max_int_infeas(raw_env(), s, types, 1e-6, &status), 0.0);
    int idx[4], n = 0;
    double vals[4];
    ASSERT_EQ(inc_get_integer_values(raw_env(), s, idx, vals, types, &n), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(idx[1], 2);
    EXPECT_EQ(vals[0], 4);
}

TEST_F(IncumbentStore, NewIncumbentUpdatesTheAttachedSolveState) {
    incumbent_store* s = make();
    int status = -1;
    mip_solve_state* st = bc_state_alloc(raw_env(), raw(), &status);
    ASSERT_EQ(status, 0);
    st->root_fractional = 4;
    st->root_infeas_sum = 2;
    st->root_bound = 5;
    inc_attach_state(s, st);
    ASSERT_EQ(offer(9), 1);
    EXPECT_EQ(st->reference_objective, 9);
    // The gap to the root bound, 9 - 5 = 4, is divided by the infeasibility sum 2, and below by
    // the 4 fractional columns.
    EXPECT_DOUBLE_EQ(st->estimate_per_infeas, 2.0);
    EXPECT_DOUBLE_EQ(st->estimate_per_frac, 1.0);
    // An incumbent below the root bound gives factors 0.
    ASSERT_EQ(offer(3), 1);
    EXPECT_EQ(st->estimate_per_infeas, 0.0);
    // Readers follow the incumbent cutoff only while it is in use.
    inc_set_user_cutoff(raw_env(), s, 50);
    EXPECT_DOUBLE_EQ(inc_get_effective_cutoff(s), 3 - 3e-10);
    EXPECT_EQ(inc_get_objective_or_inf(s), 3);
    inc_set_use_incumbent_cutoff(s, 0);
    EXPECT_DOUBLE_EQ(inc_get_effective_cutoff(s), inc_get_user_cutoff(s));
    EXPECT_EQ(inc_get_objective_or_inf(s), 1e75);
    inc_set_user_cutoff_mode(s, 1);
    inc_set_use_incumbent_cutoff(s, 1);
    EXPECT_DOUBLE_EQ(inc_get_relaxation_cutoff(s), inc_get_user_cutoff(s));
    // Detach before destroying: the store lives on until TearDown and would otherwise keep a
    // dangling pointer to the state.
    inc_attach_state(s, nullptr);
    bc_state_destroy(raw_env(), &st);
}

}  // namespace
}  // namespace zelmo::miptest
