// The dispatcher of the primal heuristics: the tick budget it grants from
// the per-code statistics and the parameters, the booking of a run by its
// outcome, refused codes, the statistics operations the thread clones use,
// the random stream copies, and the limits of codes 32 and 34.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "env/params.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/mip_copies.hpp"
#include "mip/search/node_search_fixture.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::miptest {
namespace {

// Expected budget in ticks for a code with empty counters at factor 1. The other expectations
// derive from it: times 3 under factor -3, less 400 once 400 ticks are spent.
constexpr double kFirstBudget = 1907.3486328125;

// Googletest builds a new fixture for each test, so the statistics start empty each time; the
// first-run budget and the absolute counter checks below rely on that.
class HeurDispatch : public NodeSearch {
protected:
    void SetUp() override {
        NodeSearch::SetUp();
        make_state(false);
        ASSERT_EQ(mip_node_lp_create(raw_env(), raw()), 0);
        // Only a borrowed pointer: it is read from copy2 after the create call, and this fixture
        // does not free it.
        node_lp_ = raw()->copy2;
        ASSERT_NE(state_->heur, nullptr);
    }
    void TearDown() override {
        // The override is global and outlives the fixture. Left set, it would replace the
        // heuristics in later tests of the same process.
        heur_routine_override = nullptr;
        NodeSearch::TearDown();
    }
    // Runs one code with the fixture's own objects and returns the dispatcher's status. Both
    // result pointers may be null.
    int dispatch(int code, int* found, double* objective) {
        return heur_dispatch(raw_env(), state_->heur, code, state_, raw(), nullptr, node_lp_, raw()->mip, nullptr,
                             nullptr, nullptr, 0, 1, 1, 0, found, objective, -1);
    }
    // Returns a copy, so a value taken before a run still holds the old counters afterwards.
    heur_code_stats entry(int code) const { return state_->heur->entry[code]; }
    zlmlp* node_lp_ = nullptr;
};

TEST_F(HeurDispatch, BudgetFollowsTheStatisticsAndTheParameters) {
    struct budget_case {
        const char* name;
        double factor;         // hidden 2120
        std::int64_t freq;     // ZLM_PARAM_HEURFREQ
        std::int64_t rins;     // ZLM_PARAM_RINSHEUR
        int code;
        double expected;       // 1e75: no budget; -1: skipped (<= 0)
    };
    // A negative factor is used by its size, 3 * 1907.35 = 5722.05, even though the frequency is
    // 5. Factor 0 skips codes 3 and 19 but leaves code 36 without a budget limit.
    const budget_case cases[] = {
        {"first run", 1.0, 0, 0, 3, kFirstBudget},
        {"negative factor beats the frequency", -3.0, 5, 0, 3, 3 * kFirstBudget},
        {"factor 0 skips", 0.0, 0, 0, 3, -1},
        {"frequency above 0", 1.0, 5, 0, 7, 1e75},
        {"code 19 with RINS", 1.0, 0, 5, 19, 1e75},
        {"code 36", 0.0, 0, 0, 36, 1e75},
        {"code 19 without RINS", 0.0, 0, 0, 19, -1},
    };
    // All three parameters are set on every pass, so no row inherits a setting from the one
    // before. Nothing is dispatched, so every row is still a first run.
    for (const budget_case& c : cases) {
        SCOPED_TRACE(c.name);
        param_set_dbl(raw_env(), 2120, c.factor);
        param_set_long(raw_env(), ZLM_PARAM_HEURFREQ, c.freq);
        param_set_long(raw_env(), ZLM_PARAM_RINSHEUR, c.rins);
        const double b = heur_budget(raw_env(), state_->heur, c.code, state_);
        // A skip is recognised by its sign alone; the -1 in the table is a marker and not the
        // value expected back.
        if (c.expected < 0) EXPECT_LE(b, 0.0);
        else EXPECT_DOUBLE_EQ(b, c.expected);
    }
}

TEST_F(HeurDispatch, BudgetShrinksWithFruitlessRunsAndSkipsWhenBelowTwiceTheMeanCost) {
    // Four fruitless runs of 100 ticks: w = 3 / 5 + 1 = 1.6; the threshold
    // 2 * 400 / 4 = 200 ticks is below the budget K2 - 400.
    heur_code_stats& e = state_->heur->entry[4];
    e.fruitless = 4;
    // The entry keeps clock counts, not ticks, so the figure must be converted before it is
    // stored.
    e.ticks = clk_count_from_ticks(400.0);
    // Entry 0 holds the totals over the codes. Code 4 is the only one with a history here, so its
    // counters are also the totals.
    state_->heur->entry[0] = e;
    EXPECT_DOUBLE_EQ(heur_budget(raw_env(), state_->heur, 4, state_), kFirstBudget - 400.0);
    // One run that cost more than half the budget is not run again.
    e.fruitless = 1;
    e.ticks = clk_count_from_ticks(1000.0);
    state_->heur->entry[0] = e;
    // By the same rule the threshold is 2 * 1000 / 1 = 2000 ticks, while only 1907.35 - 1000 =
    // 907.35 are left, so the code is skipped.
    EXPECT_LE(heur_budget(raw_env(), state_->heur, 4, state_), 0.0);
}

int g_ticks_to_charge = 0;
int g_status_to_return = 0;
int g_found_to_report = 0;

// Takes the place of a heuristic: it does no search, only charges the clock, from which the
// dispatcher learns the cost of a run.
int stand_in(zlmenv* env, int, int* found, double* objective) {
    clk_charge(clk_current(env), static_cast<std::uint64_t>(g_ticks_to_charge));
    *found = g_found_to_report;
    // The objective is left alone without a find, so the 1e75 a test then sees was written by the
    // dispatcher.
    if (g_found_to_report != 0) *objective = 42.0;
    return g_status_to_return;
}

TEST_F(HeurDispatch, RunsAreBookedByTheirOutcome) {
    heur_routine_override = stand_in;
    struct run_case {
        const char* name;
        int code;
        int ticks;
        int status;
        int found;
        int expected_status;
        std::uint64_t successes, fruitless;
        bool booked_ticks;
    };
    // Every row has a code of its own, so its counters start at 0 and can be compared directly.
    // The tick limit and the missing LP solution come back as status 0 and count as fruitless;
    // only the memory failure reaches the caller.
    const run_case cases[] = {
        {"fruitless run", 5, 300, 0, 0, 0, 0, 1, true},
        {"tick limit is a normal end", 6, 300, ZLMMIP_DETTIME_LIM_INFEAS, 0, 0, 0, 1, true},
        {"failure is not booked", 7, 300, ZLMERR_NO_MEMORY, 0, ZLMERR_NO_MEMORY, 0, 0, false},
        {"run without work", 8, 0, 0, 0, 0, 0, 0, false},
        {"a run whose LP left no solution found nothing", 9, 300, ZLMERR_NO_SOLN, 0, 0, 0, 1, true},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.name);
        g_ticks_to_charge = c.ticks;
        g_status_to_return = c.status;
        g_found_to_report = c.found;
        // The totals grow from row to row, so they are checked by their increase.
        const heur_code_stats total_before = entry(0);
        int found = -1;
        double objective = 0;
        EXPECT_EQ(dispatch(c.code, &found, &objective), c.expected_status);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(objective, 1e75);
        EXPECT_EQ(entry(c.code).successes, c.successes);
        EXPECT_EQ(entry(c.code).fruitless, c.fruitless);
        EXPECT_EQ(entry(c.code).ticks > 0, c.booked_ticks);
        EXPECT_EQ(entry(0).fruitless - total_before.fruitless, c.fruitless);
        EXPECT_EQ(entry(0).ticks - total_before.ticks, entry(c.code).ticks);
    }
    // Checked after all rows, the failed run included: a path that left without lowering the
    // nesting count would show here.
    EXPECT_EQ(controls()->heur_nesting, 0);
}

TEST_F(HeurDispatch, ASuccessIsBookedAndEndsInTheSearchStatus) {
    heur_routine_override = stand_in;
    g_ticks_to_charge = 10;
    g_status_to_return = 0;
    g_found_to_report = 1;
    // The solution limit is reached by the one incumbent there is.
    incumbent(42.0);
    controls()->s.solution_limit = 1;
    int found = 0;
    double objective = 0;
    EXPECT_EQ(dispatch(9, &found, &objective), ZLMMIP_SOL_LIM);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(objective, 42.0);
    // These counters must be read before code 9 is dispatched again below, since those runs find
    // nothing and would be booked as fruitless.
    EXPECT_EQ(entry(9).successes, 1u);
    EXPECT_EQ(entry(0).successes, 1u);
    EXPECT_EQ(entry(9).fruitless, 0u);
    // Without a find the status is asked only under hidden 2115.
    g_found_to_report = 0;
    EXPECT_EQ(dispatch(9, nullptr, nullptr), 0);
    param_set_int(raw_env(), 2115, 1);
    EXPECT_EQ(dispatch(9, nullptr, nullptr), ZLMMIP_SOL_LIM);
    // Reset before code 29 runs, so that its status does not depend on this parameter.
    param_set_int(raw_env(), 2115, 0);
    // Local branching (code 29) logs each find and takes the search status
    // itself: its find is booked, but not reported a second time here.
    g_found_to_report = 1;
    EXPECT_EQ(dispatch(29, &found, &objective), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(objective, 42.0);
    EXPECT_EQ(entry(29).successes, 1u);
}

// No override is set, so the dispatcher's own handling of code 25 is tested. Unlike a refused
// code, it returns status 0.
TEST_F(HeurDispatch, CodeTwentyFiveRunsNothingAndIsBookedWithNoTicks) {
    int found = -1;
    double objective = 0;
    EXPECT_EQ(dispatch(25, &found, &objective), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(objective, 1e75);
    EXPECT_EQ(entry(25).successes, 0u);
    EXPECT_EQ(entry(25).fruitless, 0u);
    EXPECT_EQ(entry(25).ticks, 0u);
}

TEST_F(HeurDispatch, CodesOutsideTheTableAreRefusedBeforeAnyBooking) {
    heur_routine_override = stand_in;
    g_ticks_to_charge = 10;
    heur_stats before;
    std::memcpy(before.entry, state_->heur->entry, sizeof before.entry);
    // Code 0 is refused although the table has an entry 0: that slot holds the totals and is no
    // heuristic.
    for (int code : {-5, 0, 1, 37, 1000}) {
        SCOPED_TRACE(code);
        int found = -1;
        double objective = 0;
        EXPECT_EQ(dispatch(code, &found, &objective), ZLMERR_BAD_ARGUMENT);
        EXPECT_EQ(found, 0);
        EXPECT_EQ(objective, 1e75);
    }
    EXPECT_EQ(std::memcmp(before.entry, state_->heur->entry, sizeof before.entry), 0);
    EXPECT_EQ(controls()->heur_nesting, 0);
}

TEST(HeurStats, CopySubtractAndAddServeTheThreadClones) {
    zlmenv* env = nullptr;
    int status = 0;
    ZLMENVptr api = ZLMopenZELMO(&status);
    env = reinterpret_cast<zlmenv*>(api);
    heur_stats *master = nullptr, *clone = nullptr, *snapshot = nullptr;
    ASSERT_EQ(heur_stats_create(env, &master), 0);
    ASSERT_EQ(heur_stats_create(env, &clone), 0);
    ASSERT_EQ(heur_stats_create(env, &snapshot), 0);
    // The three fields differ in almost every entry, so an operation that mixed them up would
    // show; entry 7 holds 7, 14 and 107.
    for (int k = 0; k <= kHeurLastCode; ++k) master->entry[k] = {std::uint64_t(k), std::uint64_t(2 * k), 100u + k};
    // A clone starts from the master's counters, works, and hands back its
    // increment.
    heur_stats_copy(master, clone);
    // The snapshot must be taken before the clone works, as it is what separates the inherited
    // counts from the new ones.
    heur_stats_copy(clone, snapshot);
    clone->entry[4].successes += 3;
    // Writing the entries directly bypasses the dispatcher, so the total is raised by hand.
    clone->entry[0].successes += 3;
    clone->entry[7].ticks += 50;
    // The second argument is changed here: clone becomes clone - snapshot, 7 - 4 = 3 for code 4.
    // Without this step the inherited counts would be added to the master twice.
    heur_stats_subtract(snapshot, clone);
    EXPECT_EQ(clone->entry[4].successes, 3u);
    EXPECT_EQ(clone->entry[7].ticks, 50u);
    EXPECT_EQ(clone->entry[9].fruitless, 0u);
    // Here the first argument is changed, the reverse of copy and subtract: the master gets 4 + 3
    // = 7 successes and 107 + 50 = 157 ticks.
    heur_stats_add(master, clone);
    EXPECT_EQ(master->entry[4].successes, 7u);
    EXPECT_EQ(master->entry[0].successes, 3u);
    EXPECT_EQ(master->entry[7].ticks, 157u);
    // NULL or the same record: nothing happens.
    heur_stats_add(master, master);
    // Carried out literally, a self-subtraction would clear the counters to 0, and the
    // self-addition before it would double them.
    heur_stats_subtract(master, master);
    heur_stats_copy(nullptr, master);
    heur_stats_add(master, nullptr);
    EXPECT_EQ(master->entry[4].successes, 7u);
    heur_stats_free(env, &master);
    heur_stats_free(env, &clone);
    heur_stats_free(env, &snapshot);
    EXPECT_EQ(master, nullptr);
    // The first free set the pointer to null, so freeing it again must do nothing.
    heur_stats_free(env, &master);
    ZLMcloseZELMO(&api);
}

TEST_F(HeurDispatch, RandomStreamCopiesAllNineWords) {
    heur_rand_stream& s = state_->heur_random;
    EXPECT_EQ(s.state, static_cast<std::uint64_t>(raw_env()->random_seed));
    EXPECT_EQ(s.start, s.state);
    EXPECT_EQ(s.value, 0.5);
    EXPECT_EQ(s.fruitless + s.spare + s.successes[0] + s.successes[1] + s.successes[2] + s.successes[3], 0u);
    // The controls start from the same values.
    EXPECT_EQ(std::memcmp(&controls()->heur_random, &s, sizeof s), 0);
    // Nine 8-byte words leave no room for padding, so memcmp compares values only.
    static_assert(sizeof(heur_rand_stream) == 9 * 8);
    // All nine words differ, so a word left out or swapped by the copy is noticed. Load goes from
    // the state to the controls, store goes back.
    s = {11, 12, 0.25, 14, 15, {16, 17, 18, 19}};
    heur_rand_load(state_, controls());
    EXPECT_EQ(std::memcmp(&controls()->heur_random, &s, sizeof s), 0);
    controls()->heur_random.successes[3] = 99;
    controls()->heur_random.value = 0.75;
    heur_rand_store(state_, controls());
    EXPECT_EQ(s.successes[3], 99u);
    EXPECT_EQ(s.value, 0.75);
    // The generator: state * 6364136223846793005 + 1442695040888963407.
    heur_rand_stream r{};
    r.state = 1;
    const double u = heur_rand_draw(&r);
    const std::uint64_t next = 6364136223846793005ULL + 1442695040888963407ULL;
    EXPECT_EQ(r.state, next);
    // Bits 32 to 62 of the new state, scaled by 2^-31, give a value in [0, 1). A double holds 31
    // bits exactly, so equality can be tested.
    EXPECT_EQ(u, static_cast<double>((next >> 32) & 0x7fffffff) * 0x1p-31);
    // Set to a nonzero value so that the initialisation has something to clear.
    r.successes[2] = 5;
    heur_rand_init(raw_env(), &r);
    EXPECT_EQ(r.state, static_cast<std::uint64_t>(raw_env()->random_seed));
    EXPECT_EQ(r.start, r.state);
    EXPECT_EQ(r.value, 0.5);
    EXPECT_EQ(r.successes[2], 0u);
}

TEST(HeurCodeArgs, NeighbourhoodAndLocalSearchLimits) {
    std::int64_t a = 0, b = 0;
    heur_code32_limits(1000, &a, &b);
    EXPECT_EQ(a, 980);
    EXPECT_EQ(b, 450);
    // The second limit fits 1000 / 4 + 200 = 450 above, but for 100 that would be 225, more than
    // the input; 50 is expected instead.
    heur_code32_limits(100, &a, &b);
    EXPECT_EQ(a, 98);
    EXPECT_EQ(b, 50);
    // 98 percent would be 3920000000, so the first limit is held at the largest 32-bit int. The
    // second, 4000000000 / 4 + 200, still fits.
    heur_code32_limits(4000000000LL, &a, &b);
    EXPECT_EQ(a, 2147483647);
    EXPECT_EQ(b, 1000000200);
    struct local_case {
        std::int64_t limit;
        std::int64_t seq;
        std::int64_t rounds;
        double target;
    };
    // From the value 1.0 passed in, sequence 3 expects half as the target and sequence 0 the
    // whole. Limit 0 expects -2 rounds.
    for (const local_case& c : {local_case{0, 3, -2, 0.5}, local_case{7, 3, 3, 0.5}, local_case{7, 0, 7, 1.0}}) {
        std::int64_t rounds = 0;
        double target = 0;
        heur_code34_args(c.limit, 1.0, c.seq, &rounds, &target);
        EXPECT_EQ(rounds, c.rounds);
        EXPECT_EQ(target, c.target);
    }
}

}  // namespace
}  // namespace zelmo::miptest
