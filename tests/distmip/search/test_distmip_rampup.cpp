// The ramp-up's decisions on workers whose race state is set by hand: the
// lap rules in their order, the modes and node thresholds, the budgets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "distmip/search/distmip.hpp"
#include "distmip/search/run_fixture.hpp"

using namespace zelmo;

namespace {

// One worker's report at the end of a lap.
struct racer {
    int state = kRampupRacing;
    int lpstat = 0;
    double bound = -kDmInf;
    double incumbent = kDmInf;
    std::int64_t left = 0;
    int flag = 0;
    int unlikely = 0;
};

struct lap_case {
    const char* name;
    std::vector<racer> workers;
    int status;
    int winner;
    rampup_lap lap;
};

rampup_lap plain_lap() {
    rampup_lap l{};
    l.epgap = 1e-4;
    l.epagap = 1e-6;
    l.tilim = l.dettilim = l.rampup_tilim = l.rampup_dettilim = kDmInf;
    l.budget = 10001.0;
    l.threshold = kDmNoLimit;
    l.solution_limit = kDmNoLimit;
    return l;
}

rampup_lap with(rampup_lap l, void (*edit)(rampup_lap*)) {
    edit(&l);
    return l;
}

void evaluate(distmip_test::run_fixture& f, const std::vector<racer>& ws, rampup_result* r, const rampup_lap& lap) {
    for (std::size_t i = 0; i < ws.size(); ++i) {
        distmip_worker* w = &f.s->workers[i];
        w->rampup_state = ws[i].state;
        w->lpstat = ws[i].lpstat;
        w->best_bound = ws[i].bound;
        w->incumbent = ws[i].incumbent;
        w->nodes_left = ws[i].left;
        w->progress_flag = ws[i].flag;
        w->unlikely_winner = ws[i].unlikely;
    }
    distmip_rampup_evaluate(f.s, r, &lap);
}

TEST(RampupLaps, RulesInTheirOrder) {
    const racer settled101{kRampupSettled, 101, 10.0, 10.0};
    const racer settled104{kRampupSettled, 104, 8.0, 12.0, 7};
    const racer racing{kRampupRacing, 0, 9.0, kDmInf, 3, 1};
    const racer failed{kRampupFailed, 0, 0.0, kDmInf};
    const lap_case cases[] = {
        {"a later decisive worker wins", {settled101, racing, settled101}, 101, 2, plain_lap()},
        {"decisive over an earlier solution limit", {settled104, settled101, racing}, 101, 1, plain_lap()},
        {"the solution limit only without a decisive one", {racing, settled104, racing}, 104, 1, plain_lap()},
        {"a decisive one keeps the lead over a later limit", {settled101, settled104, racing}, 101, 0, plain_lap()},
        {"all failed, no incumbent", {failed, failed, failed}, 117, -1, plain_lap()},
        {"all failed after an incumbent", {{kRampupFailed, 0, 0.0, 5.0}, failed, failed}, 117, -1, plain_lap()},
        {"no racer left: the first limit-stopped", {{kRampupStopped}, {kRampupLimitStopped, 108, 4.0}, failed}, 108, 1,
         plain_lap()},
        {"gap closed", {{kRampupRacing, 0, 10.0, 10.0}, racing, racing}, 101, 0, plain_lap()},
        {"within the relative gap", {{kRampupRacing, 0, 9.9995, 10.0}, racing, racing}, 102, 0, plain_lap()},
        {"time limit", {racing, racing, racing}, 108, 2,
         with(plain_lap(), [](rampup_lap* l) { l->tilim = 1.0, l->run_seconds = 2.0; })},
        {"tick limit", {racing, racing, racing}, 132, 2,
         with(plain_lap(), [](rampup_lap* l) { l->dettilim = 5000.0; })},
        {"solution limit of the run", {racing, racing, racing}, 104, 2,
         with(plain_lap(), [](rampup_lap* l) { l->solution_limit = 0; })},
        {"a tree big enough", {racing, racing, racing}, 0, 2,
         with(plain_lap(), [](rampup_lap* l) { l->threshold = 3; })},
        {"ramp-up time", {racing, racing, racing}, 0, 2,
         with(plain_lap(), [](rampup_lap* l) { l->rampup_tilim = 1.0, l->rampup_seconds = 1.5; })},
        {"ramp-up ticks", {racing, racing, racing}, 0, 2,
         with(plain_lap(), [](rampup_lap* l) { l->rampup_dettilim = 10000.0; })},
        {"termination", {racing, racing, racing}, 114, 2,
         with(plain_lap(), [](rampup_lap* l) { l->terminate = 1; })},
        {"the race goes on", {racing, racing, racing}, -1, -1, plain_lap()},
    };
    for (const lap_case& c : cases) {
        SCOPED_TRACE(c.name);
        distmip_test::run_fixture f(3, 4);
        ASSERT_EQ(f.status, 0);
        rampup_result r{-1, -1, 0, 0, -kDmInf, kDmInf, 0};
        // The failed worker's incumbent does not count.
        evaluate(f, c.workers, &r, c.lap);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.winner, c.winner);
    }
}

// The best-bound worker wins on a big tree only with its root done; the
// likely winner is never a worker marked unlikely.
TEST(RampupLaps, BestBoundAndLikelyWinner) {
    distmip_test::run_fixture f(3, 4);
    ASSERT_EQ(f.status, 0);
    rampup_lap lap = plain_lap();
    lap.threshold = 50;
    rampup_result r{-1, -1, 0, 0, -kDmInf, kDmInf, 0};
    // Equal bounds: the later worker is the best-bound one.
    evaluate(f, {{kRampupRacing, 0, 5.0, kDmInf, 60, 1}, {kRampupRacing, 0, 5.0, kDmInf, 60, 1, 1}, {}}, &r, lap);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.winner, 1);
    EXPECT_EQ(r.nodes_left, 60);
    EXPECT_EQ(r.best_bound, 5.0);
    // The best-bound worker's root is not done: the likely winner takes it.
    evaluate(f, {{kRampupRacing, 0, 4.0, kDmInf, 60, 1}, {kRampupRacing, 0, 5.0, kDmInf, 60, 0, 1}, {}}, &r, lap);
    EXPECT_EQ(r.winner, 0);
    // Neither a big tree: the race goes on, the bound stays.
    evaluate(f, {{kRampupRacing, 0, 6.0, kDmInf, 10, 1}, {}, {}}, &r, lap);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.best_bound, 5.0);
}

TEST(RampupLaps, DisagreementIsReportedOnce) {
    distmip_test::run_fixture f(3, 4);
    ASSERT_EQ(f.status, 0);
    rampup_result r{-1, -1, 0, 0, -kDmInf, kDmInf, 0};
    const std::vector<racer> ws = {{kRampupRacing, 0, 3.0, 10.0}, {kRampupRacing, 0, kDmInf}, {}};
    evaluate(f, ws, &r, plain_lap());
    evaluate(f, ws, &r, plain_lap());
    const std::string lines =
        "Ramp-up : workers disagree on feasibility.\nRamp-up : disregard worker 1 claiming infeasibility.\n";
    EXPECT_EQ(f.results, lines);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.incumbent, 10.0);
    // Every live worker claims infeasibility against a known incumbent and
    // none has settled: no tree is left to carry on, only the solution.
    evaluate(f, {{kRampupFailed, 0, 3.0, 10.0}, {kRampupRacing, 0, kDmInf}, {kRampupRacing, 0, kDmInf}}, &r,
             plain_lap());
    EXPECT_EQ(r.status, ZLMMIP_FAIL_FEAS_NO_TREE);
    EXPECT_EQ(r.winner, -1);
}

TEST(RampupModes, ResolutionAndNodeThresholds) {
    struct row {
        int mode;
        std::int64_t threshold;
        double tilim, dettilim;
        int mode_out;
        std::int64_t threshold_out;
    };
    const row rows[] = {
        {ZLM_RAMPUP_AUTO, 0, kDmInf, kDmInf, ZLM_RAMPUP_INFINITE, kDmNoLimit},
        {ZLM_RAMPUP_AUTO, 0, 30.0, kDmInf, ZLM_RAMPUP_DYNAMIC, kDmNoLimit},
        {ZLM_RAMPUP_AUTO, 0, kDmInf, 500.0, ZLM_RAMPUP_DYNAMIC, kDmNoLimit},
        {ZLM_RAMPUP_AUTO, 70, kDmInf, kDmInf, ZLM_RAMPUP_DYNAMIC, 70},
        {ZLM_RAMPUP_AUTO, kDmNoLimit, kDmInf, kDmInf, ZLM_RAMPUP_INFINITE, kDmNoLimit},
        {ZLM_RAMPUP_DYNAMIC, 0, kDmInf, kDmInf, ZLM_RAMPUP_DYNAMIC, -1},
        {ZLM_RAMPUP_INFINITE, 9, 4.0, 4.0, ZLM_RAMPUP_INFINITE, kDmNoLimit},
        {ZLM_RAMPUP_DISABLED, 0, kDmInf, kDmInf, ZLM_RAMPUP_DISABLED, 0},
    };
    for (const row& r : rows) {
        const rampup_mode m = distmip_rampup_resolve(r.mode, r.threshold, r.tilim, r.dettilim);
        EXPECT_EQ(m.mode, r.mode_out) << r.mode << " " << r.threshold << " " << r.tilim;
        EXPECT_EQ(m.threshold, r.threshold_out) << r.mode << " " << r.threshold << " " << r.tilim;
        if (m.mode == ZLM_RAMPUP_INFINITE) {
            EXPECT_EQ(m.tilim, kDmInf);
            EXPECT_EQ(m.dettilim, kDmInf);
        }
    }
    EXPECT_EQ(distmip_rampup_threshold(-1, 3), 50);
    EXPECT_EQ(distmip_rampup_threshold(-1, 40), 80);
    EXPECT_EQ(distmip_rampup_threshold(7, 40), 7);
}

TEST(RampupModes, BudgetsGrowByTenPercentUpToTheCap) {
    double budget = 10001.0, inc = 5000.0;
    const double expected_inc[] = {5500, 6050, 6655, 7320, 8052};
    distmip_rampup_next_budget(&budget, &inc, kDmInf);
    EXPECT_EQ(budget, 15001.0);
    for (double e : expected_inc) {
        EXPECT_EQ(inc, e);
        distmip_rampup_next_budget(&budget, &inc, kDmInf);
    }
    for (int i = 0; i < 40; ++i) distmip_rampup_next_budget(&budget, &inc, kDmInf);
    EXPECT_EQ(inc, 100000.0);
    // A ramp-up tick limit caps every lap, a thousandth past it.
    budget = 10001.0;
    inc = 5000.0;
    distmip_rampup_next_budget(&budget, &inc, 12000.0);
    EXPECT_DOUBLE_EQ(budget, 12000.001);
}

TEST(RampupModes, WorkerTimeLimitNeverNegative) {
    EXPECT_DOUBLE_EQ(distmip_rampup_worker_tilim(100.0, kDmInf, 30.0), 70.001);
    EXPECT_DOUBLE_EQ(distmip_rampup_worker_tilim(100.0, 20.0, 30.0), 20.001);
    EXPECT_DOUBLE_EQ(distmip_rampup_worker_tilim(kDmInf, 20.0, 30.0), 20.001);
    // Past the run's limit: the smallest limit a worker accepts, not 1014.
    EXPECT_DOUBLE_EQ(distmip_rampup_worker_tilim(10.0, kDmInf, 30.0), 0.001);
}

TEST(RampupModes, StatesOfFinishedRuns) {
    const std::pair<int, int> rows[] = {{101, 3}, {104, 3}, {105, 1}, {108, 1}, {109, 4}, {110, 4}, {111, 1},
                                        {113, 2}, {114, 2}, {115, 3}, {116, 4}, {117, 4}, {118, 3}, {119, 3},
                                        {120, 4}, {130, 4}, {131, 1}, {132, 1}, {133, 4}, {203, 1}, {204, 1},
                                        {1, 4},   {205, 4}};
    for (const auto& [lpstat, state] : rows) EXPECT_EQ(distmip_rampup_state_of(lpstat), state) << lpstat;
}

}  // namespace
