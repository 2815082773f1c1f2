// The schedule of the heuristics at the root and the nodes: which codes a
// call starts under its gates, the adaptive choice among codes 4 to 7 and
// the frequency rule, the progress line, and the pieces of the routines
// the schedule picks (the rounding dive's fixings, the deviation limits of
// rounding with propagation, the top group of the all-binary heuristic).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "env/channel.hpp"
#include "env/params.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip_copies.hpp"
#include "mip/search/node_search_fixture.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::miptest {
namespace {

std::vector<int> g_codes;
std::uint64_t g_charge = 0;

int record(zlmenv* env, heur_stats*, int code, mip_solve_state*, zlmlp*, void*, zlmlp*, mip_ext*, callback_context*,
           mip_node*, void*, int, int, int, std::int64_t, int* found, double* objective, int) {
    g_codes.push_back(code);
    clk_charge(clk_current(env), g_charge);
    *found = 0;
    *objective = 1e75;
    return 0;
}

class HeurSchedule : public NodeSearch {
protected:
    void SetUp() override {
        NodeSearch::SetUp();
        make_state(false);
        ASSERT_EQ(mip_node_lp_create(raw_env(), raw()), 0);
        node_lp_ = raw()->copy2;
        double z = 0;
        ASSERT_EQ(node_solve_relaxation(raw_env(), state_, node_lp_, raw()->mip, nullptr, raw()->data->ctype, 0,
                                        nullptr, nullptr, nullptr, &z, nullptr),
                  0);
        controls()->infeas_count = 3;
        g_codes.clear();
        g_charge = 0;
        heur_schedule_dispatch = record;
    }
    void TearDown() override {
        heur_schedule_dispatch = heur_dispatch;
        NodeSearch::TearDown();
    }
    std::vector<int> call(int root, int extended, std::int64_t pump = 0) {
        g_codes.clear();
        int found = -1;
        double objective = 0;
        EXPECT_EQ(heur_root_driver(raw_env(), state_, raw(), node_lp_, raw()->mip, nullptr, nullptr, &found,
                                   &objective, root, pump, extended, 0, 1, 1, 0),
                  0);
        EXPECT_EQ(found, 0);
        EXPECT_EQ(objective, 1e75);
        EXPECT_EQ(controls()->heur_nesting, 0);
        return g_codes;
    }
    static bool has(const std::vector<int>& v, int code) { return std::find(v.begin(), v.end(), code) != v.end(); }
    zlmlp* node_lp_ = nullptr;
};

TEST_F(HeurSchedule, NodeCallsRunOnlyTheNodeCodes) {
    param_set_int(raw_env(), ZLM_PARAM_FPHEUR, 1);
    param_set_int(raw_env(), ZLM_PARAM_MIPEMPHASIS, 3);
    param_set_int(raw_env(), 2118, 2);
    std::set<int> seen;
    for (int k = 1; k <= 200; ++k) {
        controls()->node_counter = k;
        controls()->heur_random.fruitless = 0;
        for (int code : call(0, 1)) seen.insert(code);
    }
    for (int code : {9, 10, 12, 13, 14, 15, 16, 17, 18, 33}) EXPECT_EQ(seen.count(code), 0u) << code;
    for (int code : {2, 3, 4, 5, 6, 7, 8}) EXPECT_EQ(seen.count(code), 1u) << code;
}

TEST_F(HeurSchedule, RootCallsRunEveryAdaptiveCodeWhateverTheDraw) {
    param_set_int(raw_env(), ZLM_PARAM_FPHEUR, 1);
    struct root_case {
        const char* name;
        int extended;
        std::int64_t pump;
        bool cutoff;
        std::vector<int> codes;
    };
    const root_case cases[] = {
        {"first call", 1, 0, false, {2, 3, 8, 10, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 33, 18}},
        {"pump suppressed, cutoff known", 1, 2100000000, true, {2, 3, 8, 4, 5, 6, 7}},
        {"cut loop round", 0, 3, false, {2, 3}},
        {"cut loop round 0", 0, 0, false, {2, 3, 10}},
    };
    for (const root_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cutoff) incumbent(1e6);
        for (std::uint64_t seed : {1ULL, 77ULL, 123456789ULL}) {
            controls()->heur_random.state = seed;
            EXPECT_EQ(call(1, c.extended, c.pump), c.codes);
        }
    }
    // Code 7 waits for a node with at most 200 infeasibilities.
    controls()->infeas_count = 201;
    EXPECT_FALSE(has(call(1, 1, 0), 7));
}

TEST_F(HeurSchedule, AdaptiveChoiceAndFrequencyRule) {
    // With no successes each of codes 4 to 7 is chosen with probability 1/4.
    int counts[8] = {};
    const int calls = 4000;
    for (int k = 0; k < calls; ++k) {
        controls()->node_counter = 1;
        controls()->heur_random.fruitless = 0;
        for (int code : call(0, 1))
            if (code >= 4 && code <= 7) ++counts[code];
    }
    for (int code = 4; code <= 7; ++code) EXPECT_NEAR(counts[code] / double(calls), 0.25, 0.03) << code;
    // Successes raise a code's weight: (s + 3) / (total + 12).
    controls()->heur_random.successes[0] = 36;
    counts[4] = 0;
    for (int k = 0; k < calls; ++k) {
        controls()->heur_random.fruitless = 0;
        if (has(call(0, 1), 4)) ++counts[4];
    }
    EXPECT_NEAR(counts[4] / double(calls), 39.0 / 48.0, 0.03);
    // More than 10 fruitless runs: a node call whose count is not a multiple
    // of 20 stops after codes 2 and 3 (code 8 waits for a problem without
    // continuous columns).
    controls()->heur_random.fruitless = 11;
    controls()->node_counter = 21;
    EXPECT_EQ(call(0, 1), (std::vector<int>{2, 3}));
    controls()->node_counter = 40;
    EXPECT_TRUE(has(call(0, 1), 8));
    // The skip flag keeps code 2 out of node calls; a root call clears it
    // and sets it again from hidden 2070.
    controls()->node_heur_skip = 1;
    EXPECT_FALSE(has(call(0, 1), 2));
    param_set_int(raw_env(), 2070, 1);
    EXPECT_TRUE(has(call(1, 0), 2));
    EXPECT_EQ(controls()->node_heur_skip, 1);
}

// The root's RINS after the cut rounds: each of its first `improving`
// calls finds a point better than the incumbent by `step`.
int g_rins_calls = 0;
int g_improving = 0;
double g_step = 0;

int improving_rins(zlmenv* env, heur_stats*, int code, mip_solve_state* state, zlmlp* problem, void*, zlmlp*,
                   mip_ext*, callback_context*, mip_node*, void*, int, int, int, std::int64_t, int* found,
                   double* objective, int) {
    g_codes.push_back(code);
    *found = 0;
    *objective = 1e75;
    if (code < 19 || code > 22 || g_rins_calls++ >= g_improving) return 0;
    const double z = inc_get_objective(state->incumbents) - g_step;
    std::vector<double> x(static_cast<std::size_t>(problem->data->ncols), 0.0);
    inc_provenance from{0, 1, 1, 0, 0};
    int accepted = 0;
    if (int rc = inc_store_if_better(env, state->incumbents, 0, z, &from, x.data(), 0, &accepted); rc != 0) return rc;
    *found = accepted;
    *objective = z;
    return 0;
}

TEST_F(HeurSchedule, RootRinsRepeatsWhileItsCentreMoves) {
    struct rins_case {
        const char* name;
        int improving;
        double step;
        double gap;  // of the root's bound below the incumbent, a share of it
        int calls;
    };
    // One call from the root's sub-MIP schedule, then one more after each
    // improvement of more than a trace, four more at most, while the
    // incumbent is not close to the root's bound.
    const rins_case cases[] = {
        {"nothing found", 0, 1000.0, 0.5, 1},
        {"two finds", 2, 1000.0, 0.5, 3},
        {"every call finds", 100, 1000.0, 0.5, 5},
        {"a trace better", 100, 1.0, 0.5, 1},
        {"close to the bound", 100, 1000.0, 0.002, 1},
    };
    std::vector<double> x(static_cast<std::size_t>(raw()->data->ncols), 0.0);
    inc_provenance from{0, 1, 1, 0, 0};
    int accepted = 0;
    ASSERT_EQ(inc_store_if_better(raw_env(), state_->incumbents, 0, 1e6, &from, x.data(), 0, &accepted), 0);
    ASSERT_EQ(accepted, 1);
    for (const rins_case& rc : cases) {
        SCOPED_TRACE(rc.name);
        g_codes.clear();
        g_rins_calls = 0;
        g_improving = rc.improving;
        g_step = rc.step;
        const double z = inc_get_objective(state_->incumbents);
        controls()->node_objective = z - rc.gap * z;
        heur_schedule_dispatch = improving_rins;
        ASSERT_EQ(heur_root_run(raw_env(), raw(), state_, raw()->mip, nullptr, nullptr, 1, 0), 0);
        heur_schedule_dispatch = record;
        const auto rins = std::count_if(g_codes.begin(), g_codes.end(), [](int c) { return c >= 19 && c <= 22; });
        EXPECT_EQ(rins, rc.calls);
    }
}

void collect(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

TEST_F(HeurSchedule, StillLookingAtMostOncePerTenThousandTicks) {
    std::string out;
    zlmenv* e = raw_env();
    chan_add_func_dest(e, e->channel[kChanResults], &out, &collect);
    controls()->s.display_level = 1;
    // Every start costs 6000 ticks: codes 2, 3 and 8 take 18000 before the
    // first adaptive pass, then 6000 per pass.
    g_charge = clk_count_from_ticks(6000.0);
    call(1, 1, 2100000000);
    std::size_t lines = 0;
    for (std::size_t p = out.find("Heuristic still looking.\n"); p != std::string::npos;
         p = out.find("Heuristic still looking.\n", p + 1))
        ++lines;
    EXPECT_EQ(lines, 2u);
    // Never at a node.
    out.clear();
    controls()->node_counter = 1;
    call(0, 1);
    EXPECT_EQ(out, "");
}

TEST(HeurPieces, TopGroupDeviationLimitsAndDiveFixings) {
    const double keys[] = {100, 90, 50, 40};
    EXPECT_EQ(heur_top_group(keys, 4), 2);
    const double flat[] = {100, 90, 80};
    EXPECT_EQ(heur_top_group(flat, 3), 3);
    const double first[] = {100, 10};
    EXPECT_EQ(heur_top_group(first, 2), 1);
    struct limit_case {
        int mode;
        std::int32_t R;
        std::int64_t limit;
    };
    for (const limit_case& c : {limit_case{1, 150, 7}, limit_case{1, 40, 5}, limit_case{3, 150, 15},
                                limit_case{3, 40, 10}, limit_case{0, 40, 2100000000}, limit_case{2, 0, 2100000000}})
        EXPECT_EQ(heur_round_limit(c.mode, c.R), c.limit) << c.mode << " " << c.R;

    // The rounding dive's fixings: column 0 binary at 0.9, column 1 integer
    // at 2.0, column 2 at 3e9 (never fixed), column 3 continuous.
    const char ctype[] = {'B', 'I', 'I', 'C'};
    const double x[] = {0.9, 2.0, 3e9, 0.5}, lb[] = {0, 0, 0, 0}, ub[] = {1, 5, 4e9, 1};
    const double glb[] = {0, 0, 0, 0}, gub[] = {1, 5, 4e9, 1};
    std::int32_t cols[4], count = 0, progress = 0;
    double values[4];
    char kinds[4];
    heur_rand_stream r{};
    r.state = 5;
    int up = 0, down = 0;
    const int trials = 20000;
    for (int t = 0; t < trials; ++t) {
        heur_dive_fix(1, 4, ctype, x, lb, ub, glb, gub, 1e-5, &r, cols, values, kinds, &count, &progress,
                      clk_dummy_counter());
        ASSERT_LE(count, 1);
        if (count == 1) {
            ASSERT_EQ(cols[0], 0);
            (values[0] == 1.0 ? up : down)++;
        }
    }
    // Up with probability 0.9; down with 0.1 * 0.2 * 0.1 in the pass, and
    // from the fallback of a pass that fixed nothing (0.1 * 0.98 * 0.1).
    EXPECT_NEAR(up / double(trials), 0.9, 0.01);
    EXPECT_NEAR(down / double(trials), 0.002 + 0.0098, 0.004);
    // Mode 2 fixes every integer column within the range; mode 0 and 1 fix
    // nothing fractional on an integral point.
    heur_dive_fix(2, 4, ctype, x, lb, ub, glb, gub, 1e-5, &r, cols, values, kinds, &count, &progress,
                  clk_dummy_counter());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[1], 2.0);
    const double integral[] = {1.0, 2.0, 3e9, 0.5};
    for (int m : {0, 1}) {
        heur_dive_fix(m, 4, ctype, integral, lb, ub, glb, gub, 1e-5, &r, cols, values, kinds, &count, &progress,
                      clk_dummy_counter());
        EXPECT_EQ(progress, 0) << m;
    }
}

// With the node LP's basic variables given, modes 0 and 1 read only them:
// fractional parts all alike, the narrowest basic column (the list read
// once round from its middle, first found on ties) is fixed at its ceiling,
// and of the integral columns only the basic ones are fixed.
TEST(HeurRoundingDive, BasicListPicksTheNarrowestFromItsMiddle) {
    // Columns 0 to 2 fractional at .5 (ranges 1, 3 and 1), column 3 integral
    // and nonbasic, column 4 integral and basic; entry 6 is a slack.
    const char ctype[] = {'I', 'I', 'B', 'I', 'I'};
    const double x[] = {1.5, 2.5, 0.5, 2.0, 3.0};
    const double lb[] = {1, 0, 0, 0, 0}, ub[] = {2, 3, 1, 5, 5};
    const std::int32_t basic[] = {0, 6, 2, 4};
    std::int32_t cols[5], count = 0, progress = 0;
    double values[5];
    char kinds[5];
    heur_rand_stream r{};
    heur_dive_fix(0, 5, ctype, x, lb, ub, lb, ub, 1e-5, &r, cols, values, kinds, &count, &progress,
                  clk_dummy_counter(), basic, 4);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(cols[0], 2);
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(cols[1], 4);
    EXPECT_EQ(values[1], 3.0);
    // Without the list every column is read: the first fractional one goes
    // up and both integral ones are fixed.
    heur_dive_fix(0, 5, ctype, x, lb, ub, lb, ub, 1e-5, &r, cols, values, kinds, &count, &progress,
                  clk_dummy_counter());
    ASSERT_EQ(count, 3);
    EXPECT_EQ(cols[0], 0);
    EXPECT_EQ(values[0], 2.0);
    // Mode 1 draws only for the listed fractional columns: column 1 is
    // never fixed.
    for (int t = 0; t < 200; ++t) {
        heur_dive_fix(1, 5, ctype, x, lb, ub, lb, ub, 1e-5, &r, cols, values, kinds, &count, &progress,
                      clk_dummy_counter(), basic, 4);
        for (std::int32_t k = 0; k < count; ++k) ASSERT_NE(cols[k], 1);
    }
}

// The order by fraction of rounding with propagation reads the node LP's
// basic variables: a nonbasic integer column sits at a bound, integral, and
// read from every column it would lead the order and be fixed first.
TEST(HeurRoundPropagate, FractionOrderReadsOnlyTheBasicColumns) {
    // Column 0 integer and nonbasic at its lower bound, 1 a basic binary at
    // .3, 2 continuous, 3 a basic integer at 2.9, 4 basic but fixed; list
    // entry 7 is a slack.
    const char ctype[] = {'I', 'B', 'C', 'I', 'I'};
    const double x[] = {0.0, 0.3, 0.5, 2.9, 1.0};
    const double lb[] = {0, 0, 0, 0, 1}, ub[] = {4, 1, 1, 5, 1};
    const std::int32_t basic[] = {1, 7, 3, 2, 4};
    struct order_case {
        const char* name;
        const std::int32_t* list;
        std::vector<std::int32_t> cand;
        std::vector<double> key;
    };
    const order_case cases[] = {
        {"basic list", basic, {3, 1}, {0.1, 0.3}},
        {"every column", nullptr, {0, 3, 1}, {0.0, 0.1, 0.3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t cand[5] = {};
        double key[5] = {};
        const std::int32_t k =
            heur_fraction_order(5, ctype, lb, ub, x, 1e-6, c.list, 5, cand, key, clk_dummy_counter());
        ASSERT_EQ(k, static_cast<std::int32_t>(c.cand.size()));
        for (std::int32_t i = 0; i < k; ++i) {
            EXPECT_EQ(cand[i], c.cand[static_cast<std::size_t>(i)]);
            EXPECT_NEAR(key[i], c.key[static_cast<std::size_t>(i)], 1e-12);
        }
    }
}

}  // namespace
}  // namespace zelmo::miptest
