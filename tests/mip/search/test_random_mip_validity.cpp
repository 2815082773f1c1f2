// Random small MIPs of every structure the search takes, solved at the
// defaults and with each cut family and each heuristic forced on, on one
// thread and on four, against the optimum found by brute force: no wrong
// answer, no incumbent that violates the model, no failure. A larger run
// of the same draws is bench/mip_random_validity.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mip/random_mip_validity.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

// Instances of each kind, each solved three times: at the defaults on one
// thread and on four, and with one forced setting (in turn over the list,
// on one or four threads alternately).
constexpr int kInstancesPerKind = 16;

TEST(RandomMipValidity, EveryKindAndSettingMatchesEnumeration) {
    int status = 0;
    ZLMENVptr lp_env = ZLMopenZELMO(&status);
    ASSERT_NE(lp_env, nullptr);
    const std::vector<rmip_setting>& settings = rmip_settings();
    std::mt19937 rng(20261229);
    int solved = 0, infeasible = 0, forced = 0;
    for (const rmip_kind kind : kAllRmipKinds) {
        for (int draw = 0; draw < kInstancesPerKind; ++draw) {
            const rmip m = rmip_draw(rng, kind);
            const rmip_optimum ref = rmip_enumerate(lp_env, m);
            ASSERT_EQ(ref.fault, "") << rmip_kind_name(kind) << " draw " << draw;
            infeasible += ref.feasible ? 0 : 1;
            const int pick = 1 + (forced++ % (static_cast<int>(settings.size()) - 1));
            const struct {
                const rmip_setting* setting;
                int threads;
            } runs[] = {{&settings[0], 1}, {&settings[0], 4}, {&settings[pick], 1 + 3 * (draw % 2)}};
            for (const auto& run : runs) {
                const rmip_answer a = rmip_solve(m, *run.setting, run.threads, &ref);
                EXPECT_EQ(rmip_judge(m, ref, a), "") << rmip_kind_name(kind) << " draw " << draw << ", "
                                                     << run.setting->name << ", " << run.threads << " threads";
                ++solved;
            }
        }
    }
    ZLMcloseZELMO(&lp_env);
    // The draws hold both outcomes.
    EXPECT_GT(infeasible, 0);
    EXPECT_LT(infeasible, solved / 6);
}

// One draw of the larger run (the same seed, per_kind instances of each
// kind drawn in turn), solved at one of the settings.
struct larger_run_draw {
    int per_kind, kind, draw;
    const char* setting;
    int threads;
    unsigned seed = 20261229;
};

// The draw itself: the larger run's stream, advanced past the draws before.
rmip draw_of(const larger_run_draw& c) {
    std::mt19937 rng(c.seed);
    for (int i = 0; i < c.kind * c.per_kind + c.draw; ++i) (void)rmip_draw(rng, kAllRmipKinds[i / c.per_kind]);
    return rmip_draw(rng, kAllRmipKinds[c.kind]);
}

const rmip_setting* setting_named(const char* name) {
    for (const rmip_setting& s : rmip_settings())
        if (std::string(s.name) == name) return &s;
    for (const rmip_setting& s : rmip_more_settings())
        if (std::string(s.name) == name) return &s;
    return nullptr;
}

std::string draw_trace(const larger_run_draw& c, int threads) {
    return std::string(rmip_kind_name(kAllRmipKinds[c.kind])) + " draw " + std::to_string(c.draw) + " of " +
           std::to_string(c.per_kind) + ", " + c.setting + ", " + std::to_string(threads) + " threads, seed " +
           std::to_string(c.seed);
}

void expect_draws_match_enumeration(const larger_run_draw* cases, std::size_t count) {
    int status = 0;
    ZLMENVptr lp_env = ZLMopenZELMO(&status);
    ASSERT_NE(lp_env, nullptr);
    for (std::size_t k = 0; k < count; ++k) {
        const larger_run_draw& c = cases[k];
        SCOPED_TRACE(draw_trace(c, c.threads));
        const rmip m = draw_of(c);
        const rmip_optimum ref = rmip_enumerate(lp_env, m);
        ASSERT_EQ(ref.fault, "");
        const rmip_setting* setting = setting_named(c.setting);
        ASSERT_NE(setting, nullptr);
        EXPECT_EQ(rmip_judge(m, ref, rmip_solve(m, *setting, c.threads, &ref)), "");
    }
    ZLMcloseZELMO(&lp_env);
}

// Draws of the larger run (the same seed, per_kind instances of each kind
// drawn in turn) that once failed: a branching whose other side the trials
// had cut off was taken for the node itself and ended in 3019, and the
// dive of the rounding heuristic logged bound changes twice after a
// cutoff retry and wrote past its log (local branching's sub-MIP), and
// the feasibility pump sized its type array before the distance columns
// it had added were flushed in, so the copy read stray letters (3021), and
// a binary the node's reduced costs fixed through a clique while it was
// basic at a fraction left the node's point outside its bounds: with the
// cutoff another thread had just found, the branching met the node itself
// again and ended in 3019 (seed 7), and the end check left a
// semi-continuous column 1.25e-6 off 0 on its lower bound of 2, which lost
// the optimum (127, seed 5), and it could not repair a three-breakpoint
// piecewise-linear form, whose segment columns switch off through
// indicator implications, so that y stayed off f by 3e-5 (115, seeds 8
// and 12) or passed 1.6e-5 off f as optimal (seed 10), and the point a
// root task of the presolve rounds pooled in the reduced problem's columns
// reached the caller's pool as it was once the widths agreed (populate,
// seed 1), and a MIP start's processing dropped the rewritten copy's
// presolve state and its reformulation list with it, so that y stayed
// above a convex f where its envelope form let it rise (seed 1), and the
// starts of a rewritten copy were solved on a presolve of it that redid
// its settled reformulation: the sub-solve's incumbent closed the gap
// there but never reached the copy, and the run stopped as optimal without
// a solution (110, with a start at the optimum or in populate's second
// phase; seed 2), and populate on four threads, which keeps the nodes the
// cutoff reaches for its second phase, took such a node again and again in
// one batch that ended only at a second open node, while the bounds that
// closed the search waited for a turn (an SOS draw, seed 2), and the node's
// reduced costs fixed a binary basic at 1/6 through a clique and kept the
// solve as still the node's, so the branching met the node itself (3019,
// seeds 1 and 4, and on SOS draws seeds 5 and 6), and probing took an indicator's
// bound y >= 0.5 on a general integer as it was, so the tightening of a row
// read a largest activity no integer point reaches and cut off the optimum
// -11.75 (the dual fixing of another column left the row in that shape;
// seed 9), populate at intensity 4 on four threads kept an integral
// node whose point another worker had found, undivided, and took it again
// and again while the other workers' nodes held the search open (SOS draw,
// seed 2), and populate on one thread, whose search restarted after a
// repeated presolve without an incumbent of its own, kept the node past
// the cutoff and took it again for ever: without an incumbent the closure
// test never read the cutoff (semi-continuous draw, seed 28).
TEST(RandomMipValidity, DrawsOfTheLargerRunThatFailedOnce) {
    const larger_run_draw cases[] = {
        {150, 5, 95, "defaults", 1},  {150, 5, 95, "defaults", 4},        {150, 2, 30, "defaults", 4},
        {150, 3, 67, "rins every node", 1}, {150, 3, 87, "defaults", 4}, {500, 2, 281, "defaults", 4},
        {500, 2, 498, "local branching", 1}, {500, 0, 184, "feasibility pump", 1},
        {500, 0, 396, "feasibility pump 2", 1}, {500, 0, 425, "feasibility pump", 1},
        {150, 2, 27, "defaults", 2, 7},     {150, 2, 27, "defaults", 4, 7},
        {500, 5, 334, "defaults", 1, 8},    {500, 5, 475, "defaults", 1, 12},
        {500, 5, 210, "rins every node", 1, 10}, {500, 4, 384, "defaults", 1, 5},
        {20, 4, 13, "populate all", 1, 1},         {200, 5, 18, "start at the reference point", 1, 1},
        {200, 2, 84, "start at the optimum", 1, 2}, {200, 2, 84, "populate", 1, 2},
        {200, 3, 37, "populate, 4 threads", 4, 2},
        {200, 2, 40, "no cuts", 1, 1},      {200, 3, 121, "no cuts", 1, 5},
        {200, 3, 153, "no cuts", 1, 6},     {200, 3, 153, "local implied bounds", 1, 6},
        {200, 2, 94, "defaults", 1, 9},     {500, 2, 79, "no cuts", 1, 4},
        {500, 4, 263, "populate", 1, 28},
        {200, 3, 1, "populate all", 4, 2},
    };
    expect_draws_match_enumeration(cases, std::size(cases));
}

// Draws of the larger run's further settings (limits met midway,
// callbacks, the opportunistic mode) that once failed on more than one
// thread: the heuristics a worker runs at its nodes offered their points as
// thread 0, so a lazy constraint callback's row went to the worker's own
// cut pool while the completion looked for it in thread 0's, and the point
// the callback had cut off became the incumbent, proved optimal at -19.75
// against -15.75 (SOS draw, seed 52001, two threads and more), and the
// informational callback's best bound read the bound keeper before any
// thread had published to it, 1e75 above the optimum of -33 with the
// root's two children open (SOS draw, seed 52001), and a piecewise-linear
// form kept y on one side of f by the locks of the matrix alone, which a
// lazy row the callback held did not show: y left f on the side that row
// forbids, and the restore that put it back broke the row in an optimum
// reported at -27 against -26.6875 (piecewise draw, seed 52042, one thread
// and more); and the final check's repair of a presolved point that missed
// a row by 4.4e-6 re-solved the continuous part over its integers without
// the callback's row and reported -2.67 optimal against 14, 10 off that
// row (piecewise draw, seed 9573, one thread and more).
TEST(RandomMipValidity, DrawsOfTheFurtherSettingsThatFailedOnce) {
    const larger_run_draw cases[] = {
        {20, 3, 8, "lazy last row", 2, 52001},
        {20, 3, 8, "lazy last row", 4, 52001},
        {20, 3, 1, "callbacks watching", 2, 52001},
        {3, 5, 2, "lazy last row", 1, 52042},
        {3, 5, 2, "lazy last row, presolve off", 2, 52042},
        {20, 5, 17, "lazy last row", 1, 9573},
    };
    expect_draws_match_enumeration(cases, std::size(cases));
}

// A parallel search with callbacks repeats its ticks. The callbacks' map
// of the searched columns onto the user's was made on first use in the
// user's presolve state, which the workers share: the ticks of making it
// went to whichever worker offered an incumbent first, one run in six or
// so (SOS draw, seed 52005, two and three threads). The race shows only
// now and then, so each run is made many times.
TEST(RandomMipValidity, ParallelRunsWithCallbacksRepeatTheirTicks) {
    const larger_run_draw cases[] = {
        {8, 3, 6, "callbacks watching", 2, 52005},
        {8, 3, 6, "lazy last row", 3, 52005},
    };
    constexpr int kRepeats = 25;
    int status = 0;
    ZLMENVptr lp_env = ZLMopenZELMO(&status);
    ASSERT_NE(lp_env, nullptr);
    for (const larger_run_draw& c : cases) {
        SCOPED_TRACE(draw_trace(c, c.threads));
        const rmip m = draw_of(c);
        const rmip_optimum ref = rmip_enumerate(lp_env, m);
        ASSERT_EQ(ref.fault, "");
        const rmip_setting* setting = setting_named(c.setting);
        ASSERT_NE(setting, nullptr);
        const rmip_answer first = rmip_solve(m, *setting, c.threads, &ref);
        EXPECT_EQ(rmip_judge(m, ref, first), "");
        for (int k = 1; k < kRepeats; ++k) {
            const rmip_answer again = rmip_solve(m, *setting, c.threads, &ref);
            EXPECT_EQ(again.ticks, first.ticks) << "run " << k;
            EXPECT_EQ(again.nodes, first.nodes) << "run " << k;
        }
    }
    ZLMcloseZELMO(&lp_env);
}

// Populate on two threads and more: the root's side searches fixed a
// column under a cutoff just below the first incumbent and the main root
// took the fixing, so the enumeration's root relaxation had no point and
// the run ended with the plain optimization's status 101, no node
// searched, where one thread ends with 129 after five nodes.
TEST(RandomMipValidity, PopulateOnThreadsEndsWithPopulateStatus) {
    const larger_run_draw c{40, 0, 21, "populate", 2, 52023};
    int status = 0;
    ZLMENVptr lp_env = ZLMopenZELMO(&status);
    ASSERT_NE(lp_env, nullptr);
    const rmip m = draw_of(c);
    const rmip_optimum ref = rmip_enumerate(lp_env, m);
    ASSERT_EQ(ref.fault, "");
    const rmip_setting* setting = setting_named(c.setting);
    ASSERT_NE(setting, nullptr);
    for (const int threads : {1, 2, 4}) {
        SCOPED_TRACE(draw_trace(c, threads));
        const rmip_answer a = rmip_solve(m, *setting, threads, &ref);
        EXPECT_EQ(rmip_judge(m, ref, a), "");
        EXPECT_EQ(a.stat, ZLMMIP_OPTIMAL_POPULATED);
    }
    ZLMcloseZELMO(&lp_env);
}

// Each draw populated at its setting on one thread and on the draw's
// count, every pool point judged against the enumerated reference; `check`
// then looks at the answer of case k.
template <class Case, class Check>
void expect_populated_draws(const Case* cases, std::size_t count, Check check) {
    int status = 0;
    ZLMENVptr lp_env = ZLMopenZELMO(&status);
    ASSERT_NE(lp_env, nullptr);
    for (std::size_t k = 0; k < count; ++k) {
        const larger_run_draw& c = cases[k].draw;
        const rmip_setting* setting = setting_named(c.setting);
        ASSERT_NE(setting, nullptr);
        const rmip m = draw_of(c);
        const rmip_optimum ref = rmip_enumerate(lp_env, m);
        ASSERT_EQ(ref.fault, "");
        ASSERT_TRUE(ref.feasible);
        for (const int threads : {1, c.threads}) {
            SCOPED_TRACE(draw_trace(c, threads));
            const rmip_answer a = rmip_solve(m, *setting, threads, &ref);
            EXPECT_EQ(rmip_judge(m, ref, a), "");
            check(m, a, cases[k]);
        }
    }
    ZLMcloseZELMO(&lp_env);
}

// Draws with the number of integer assignments enumeration counts: every
// assignment in the pool, and populate's own status.
struct counted_draw {
    larger_run_draw draw;
    std::size_t parts;
};

void expect_populate_keeps_every_part(const counted_draw* cases, std::size_t count) {
    expect_populated_draws(cases, count, [](const rmip& m, const rmip_answer& a, const counted_draw& e) {
        EXPECT_EQ(a.stat, ZLMMIP_OPTIMAL_POPULATED);
        std::set<std::vector<long>> parts;
        for (const std::vector<double>& x : a.pool) {
            std::vector<long> part;
            for (int j = 0; j < m.n(); ++j)
                if (m.type[j] == 'B' || m.type[j] == 'I' || m.type[j] == 'N') part.push_back(std::lround(x[j]));
            parts.insert(part);
        }
        EXPECT_EQ(parts.size(), e.parts);
    });
}

// Populate at intensity 4 enumerates every integer assignment the model
// admits (their number counted by enumeration), on one thread and on four.
// Its second phase took a child of a split around a point for one that
// holds its parent's point and offered nothing from it, though the parent,
// such a child too, had offered nothing either: SOS draws lost 1 of 41
// assignments on one thread (seed 1) and 3 of 63 on any (seed 2), and on
// four threads x1 = -1, x2 = 1 of a node split in the first phase at a
// known point (seed 1).
TEST(RandomMipValidity, PopulateAllKeepsEveryIntegerPart) {
    const counted_draw cases[] = {{{200, 3, 134, "populate all", 4, 1}, 8},
                                  {{200, 3, 29, "populate all", 4, 1}, 41},
                                  {{200, 3, 122, "populate all", 4, 2}, 63},
                                  {{200, 3, 1, "populate all", 4, 2}, 32}};
    expect_populate_keeps_every_part(cases, std::size(cases));
}

// The same on draws whose general constraints (indicators, a
// piecewise-linear constraint) send the search through a rewritten copy:
// the copy's search ran populate's second phase as a plain optimization
// and stopped at the optimum (101), and only its incumbent came back, one
// solution where the draws admit 4 to 24 integer assignments.
TEST(RandomMipValidity, PopulateAllThroughARewrittenCopyKeepsEveryIntegerPart) {
    const counted_draw cases[] = {{{200, 2, 156, "populate all", 4, 1}, 4},  {{200, 2, 152, "populate all", 4, 1}, 14},
                                  {{200, 2, 173, "populate all", 4, 1}, 18}, {{200, 5, 1, "populate all", 4, 1}, 24},
                                  {{200, 5, 3, "populate all", 4, 1}, 16}};
    expect_populate_keeps_every_part(cases, std::size(cases));
}

// Populate's second phase goes on past the optimum until its tree is done:
// a heuristic whose point closed the gap ended it there, with its open
// nodes unsearched (1 of 53 assignments kept on a pure integer draw, 5 of
// 13 on a piecewise-linear one on one thread, 17 of 21 on a
// semi-continuous one on four).
TEST(RandomMipValidity, PopulateAllGoesOnPastAHeuristicsOptimum) {
    const counted_draw cases[] = {{{200, 0, 55, "populate all", 4, 1}, 53},
                                  {{200, 5, 166, "populate all", 4, 2}, 13},
                                  {{200, 4, 0, "populate all", 4, 2}, 21}};
    expect_populate_keeps_every_part(cases, std::size(cases));
}

// Draws whose pool is known to hold at least so many points: the status
// is populate's own, and the pool that large.
struct least_pool {
    larger_run_draw draw;
    std::size_t points;
};

void expect_populate_pools_at_least(const least_pool* cases, std::size_t count) {
    expect_populated_draws(cases, count, [](const rmip&, const rmip_answer& a, const least_pool& e) {
        EXPECT_TRUE(a.stat == ZLMMIP_OPTIMAL_POPULATED || a.stat == ZLMMIP_OPTIMAL_POPULATED_TOL ||
                    a.stat == ZLMMIP_POPULATESOL_LIM)
            << "status " << a.stat;
        EXPECT_GE(a.pool.size(), e.points);
    });
}

// Populate at the defaults keeps the nodes its first phase could not improve
// on and searches them in its second, past the first phase's optimum: the
// first phase's cutoff must not fix the global bounds those nodes start
// from. Its fixings left four or five points where the draws admit more
// than a hundred integer assignments, on one thread and on four; on the
// third draw one thread, restarted after a repeated presolve that made the
// fixings the newer problem's bounds, kept 3 and four threads 20.
TEST(RandomMipValidity, PopulateSearchesPastTheFirstPhasesCutoff) {
    const least_pool cases[] = {{{500, 4, 411, "populate", 4, 28}, 20},
                                {{500, 4, 367, "populate", 4, 28}, 20},
                                {{500, 4, 263, "populate", 4, 28}, 10}};
    expect_populate_pools_at_least(cases, std::size(cases));
}

// Populate at the defaults, on draws whose first phase closes its root at
// the first incumbent (by the objective's grid) and keeps no node: the
// second phase starts again from the root under the global bounds the
// first left, so the first phase's cutoff must have proved none of them.
// The root's Gomory estimates fixed two semi-continuous switches at 1 under
// the cutoff there, the second phase found its relaxation infeasible, and
// populate ended with the MIP status 101 and the first phase's few points.
TEST(RandomMipValidity, PopulateSecondPhaseRootKeepsThePointsPastTheCutoff) {
    const least_pool cases[] = {{{500, 4, 6, "populate", 4, 28}, 20}, {{500, 3, 30, "populate", 4, 28}, 12}};
    expect_populate_pools_at_least(cases, std::size(cases));
}

}  // namespace
}  // namespace zelmo::miptest
