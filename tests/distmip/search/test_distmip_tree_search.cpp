// The distributed tree search end to end: two in-process workers run real
// MIP jobs on the model the master shipped them, and the master's answer
// is checked against the model on its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "api/dispatch.hpp"
#include "distmip/search/distmip.hpp"
#include "distmip/search/in_process_workers.hpp"
#include "env/env.hpp"
#include "mip/mip_answer_check.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

using namespace zelmo;

namespace {

std::string model_path(const char* name) { return std::string(ZELMO_TEST_DATA) + "/miplib3/" + name + ".mps.gz"; }

struct search_run {
    int status = -1;
    int result = -1;
    double objective = NAN;
    std::vector<double> x;
    std::int64_t nodes = -1;
    std::uint64_t ticks = 0;
    std::int64_t cycles = 0;
    std::string log;
    bool reduced = false;
    std::int64_t grabbed = 0;
    std::int64_t moved = 0;
    std::int64_t returned = 0;  // grabbed nodes handed back into the search they came from
    std::int64_t fresh = 0;     // jobs that started a new search on a worker
    std::int64_t loaded = 0;    // nodes loaded into a worker's kept search instead
    std::int64_t load_pruned = 0;
    std::int64_t whole_builds = 0;  // searches of the whole problem built on workers
    std::int64_t moved_fresh = 0;   // moved nodes that started a new search all the same
    std::int64_t jobs = 0;          // jobs started over all workers
    std::int64_t shared = 0;        // incumbents a worker's kept search took from the master
    std::int64_t pause_starts = 0;  // jobs started at a pause on idle workers with queued nodes
    std::int64_t worker_nodes = 0;  // nodes the workers' finished jobs processed
    double worker_ticks = 0.0;      // the workers' own clocks over the search, summed
    double job_ticks = 0.0;         // the search's sum of the ticks its workers' jobs used
    std::vector<std::int64_t> busy;  // per worker, the cycles in which it solved nodes
    std::int64_t iterations = 0;     // the run's node-relaxation iterations
};

void capture_log(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

// The log with the wall seconds of its elapsed-time lines blanked: the
// ticks beside them, like the rest of the log, repeat exactly.
std::string without_wall_seconds(const std::string& log) {
    static const std::regex seconds("Elapsed time = [0-9.]+ sec\\.");
    return std::regex_replace(log, seconds, "Elapsed time = - sec.");
}

// One search from the shipped root model (no ramp-up): the root node waits
// in the master's heap and the first cycle deals it out.
search_run run_search(ZLMENVptr env, ZLMLPptr lp, int workers, double offset = 0.0,
                      int (*on_cycle)(distmip_state*, void*) = nullptr, void* on_cycle_data = nullptr) {
    search_run r;
    distmip_test::in_process_workers w(workers);
    if (!w.ok(workers)) return r;
    zelmo::zlmenv* e = api_resolve(env);
    chan_add_func_dest(e, e->channel[kChanResults], &r.log, &capture_log);
    distmip_state* s = nullptr;
    int st = distmip_state_create(env, lp, w.set(), &s);
    if (st == 0) st = distmip_ship_model(s, nullptr, offset);
    if (st == 0) {
        s->on_cycle = on_cycle;
        s->on_cycle_data = on_cycle_data;
    }
    distmip_node* root = nullptr;
    if (st == 0) st = distmip_node_create(e, 0, 0, 0, &root);
    if (st == 0) st = distmip_heap_push(e, &s->nodes, root);
    const std::uint64_t before = st == 0 ? clk_count(s->ticks) : 0;
    std::vector<double> worker_from(static_cast<std::size_t>(workers), 0.0);
    for (int i = 0; st == 0 && i < s->nworkers; ++i) ZLMLgetdettime(s->workers[i].env, &worker_from[i]);
    if (st == 0) st = distmip_tree_search(s, 0, 0.0);
    r.result = st;
    if (s != nullptr) {
        r.status = s->status;
        r.objective = s->root.objsen * s->incumbent_obj;
        r.x.assign(s->incumbent_x, s->incumbent_x + s->xlen);
        r.nodes = s->node_count;
        r.ticks = clk_count(s->ticks) - before;
        r.cycles = s->cycles;
        r.reduced = s->root.reduced != 0;
        r.grabbed = s->grabbed_nodes;
        r.moved = s->moved_nodes;
        r.returned = s->returned_nodes;
        r.fresh = s->fresh_jobs;
        r.loaded = s->loaded_nodes;
        r.load_pruned = s->load_pruned;
        r.whole_builds = s->whole_builds;
        r.moved_fresh = s->moved_fresh;
        r.shared = s->shared_solutions;
        r.pause_starts = s->pause_starts;
        r.job_ticks = clk_ticks_from_count(s->worker_ticks);
        r.iterations = s->mip_iterations;
        for (int i = 0; i < s->nworkers; ++i) {
            if (s->workers[i].job != nullptr) r.result = -2;  // a job left behind
            r.worker_nodes += s->workers[i].total_nodes;
            r.jobs += s->workers[i].jobs_started;
            r.busy.push_back(s->workers[i].busy_cycles);
            double t = 0.0;
            if (ZLMLgetdettime(s->workers[i].env, &t) == 0) r.worker_ticks += t - worker_from[i];
        }
    }
    distmip_state_free(&s);
    chan_del_func_dest(e, e->channel[kChanResults], &r.log, &capture_log);
    return r;
}

class DistributedSearch : public testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_NE(env_, nullptr);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    bool load(const char* name) {
        if (access(model_path(name).c_str(), R_OK) != 0) return false;
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, name);
        return lp_ != nullptr && ZLMreadcopyprob(env_, lp_, model_path(name).c_str(), nullptr) == 0;
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

TEST_F(DistributedSearch, TwoWorkersEndOptimalOnMiplibModels) {
    struct row {
        const char* name;
        double optimum;
        double budget_factor;  // short jobs: many cycles, pauses, stops and continued jobs
    };
    const row rows[] = {{"p0033", 3089.0, 1.0},   {"flugpl", 1201500.0, 1.0}, {"lseu", 1120.0, 1.0},
                        {"p0033", 3089.0, 1e-4}, {"flugpl", 1201500.0, 1e-4}, {"lseu", 1120.0, 1e-4}};
    for (const row& m : rows) {
        SCOPED_TRACE(std::string(m.name) + " " + std::to_string(m.budget_factor));
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (!load(m.name)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        ZLMsetdblparam(env_, kDmParamBudgetFactor, m.budget_factor);
        const search_run r = run_search(env_, lp_, 2);
        ASSERT_EQ(r.result, 0) << r.log;
        EXPECT_EQ(r.status, ZLMMIP_OPTIMAL) << r.log;
        EXPECT_NEAR(r.objective, m.optimum, 1e-6 * std::fabs(m.optimum)) << r.log;
        const auto answer = miptest::mip_check_answer(env_, lp_, r.x, m.optimum, 0);
        EXPECT_TRUE(answer.ok) << answer.fault;
        EXPECT_NE(r.log.find("   Node"), std::string::npos);
    }
}

// The root goes to worker 0, whose job then carries the whole tree, as the
// winner's does after a ramp-up hands over; worker 1 lives only on nodes
// taken out of that search. Both must solve nodes in most cycles, with
// jobs short enough for hundreds of cycles and many small node jobs.
TEST_F(DistributedSearch, BothWorkersSolveNodesInMostCycles) {
    struct row {
        const char* name;
        double optimum;
        double budget_factor;
        // Many cycles, each worker busy in most: on stein27 the node dealt
        // back to worker 0 after the root goes back into its search, both
        // workers stay busy and the second cycle runs its budget extensions
        // to the end, so only the answer, the return and the repeat count.
        // lseu's tree fits in four cycles of jobs at 1e-3 of the root's
        // effort (six when every node re-solve refactorized its start
        // basis): its jobs are shorter (3e-6: at 1e-5 the tree closed in
        // three cycles once a node re-solve's method choice tested the
        // stored basis on the factor kept from the run before). Its cycles end at its incumbents
        // and where a worker runs dry, not at the budget; since paused jobs
        // resume with the rest of their budget and a handed-back node better
        // than the search's own goes next, its tree closes in five. Both
        // trees took more cycles (six and five) while a worker whose queue
        // ran dry ended the cycle at the next pause; it now takes a node
        // queued behind the other's job there and the cycle goes on: four.
        // Since nodes inside a dive separate no cuts lseu's tree closes in
        // three cycles whatever the jobs' length; vpm2 stands where lseu
        // stood, with the same short jobs.
        // vpm2 stood where p0201 stood, whose tree now closes in two
        // cycles; rgn stands where vpm2 stood, whose tree closes in three
        // since a branching's sides meet the proof rows of pruned nodes
        // before the node divides.
        // Since the flow cover and MIR aggregation's first choice weighs a
        // row by its coefficient, rgn's tree at these jobs closes in three
        // cycles (1423 nodes where it took 1500) whatever their length
        // down to 3e-4; vpm2's at 3e-6 now closes in three too. bell5 (thirteen
        // cycles) stands where rgn stood, and rgn, with the short jobs
        // (eleven), where vpm2 stood.
        bool many_cycles;
        std::int64_t min_cycles;
    };
    const row rows[] = {
        {"stein27", 18.0, 1e-3, false, 0}, {"bell5", 8966406.49, 1e-3, true, 4}, {"rgn", 82.19999924, 3e-6, true, 4}};
    for (const row& m : rows) {
        SCOPED_TRACE(m.name);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (!load(m.name)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        ZLMsetdblparam(env_, kDmParamBudgetFactor, m.budget_factor);
        const search_run a = run_search(env_, lp_, 2);
        ASSERT_EQ(a.result, 0) << a.log;
        // Whether the last open nodes fall to the incumbent itself or to the
        // gap around it is the path's matter: rgn's tree has closed within
        // the gap since each call and each resumed root count solutions
        // afresh.
        EXPECT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status << "\n" << a.log;
        const auto answer = miptest::mip_check_answer(env_, lp_, a.x, m.optimum, 0);
        EXPECT_TRUE(answer.ok) << answer.fault;
        ASSERT_EQ(a.busy.size(), 2u);
        if (m.many_cycles) {
            ASSERT_GE(a.cycles, m.min_cycles) << a.log;
            // The first cycle deals the root alone; every later one counts.
            for (int i = 0; i < 2; ++i)
                EXPECT_GE(2 * a.busy[static_cast<std::size_t>(i)], a.cycles - 1)
                    << "worker " << i << ": " << a.busy[static_cast<std::size_t>(i)] << " of " << a.cycles << "\n"
                    << a.log;
        }
        // The jobs' ticks summed over both workers: at least the master's
        // clock (each cycle's busiest worker), at most twice it, and within
        // what the workers' own clocks counted.
        const double master = clk_ticks_from_count(a.ticks);
        EXPECT_GE(a.job_ticks, master);
        EXPECT_LE(a.job_ticks, 2.0 * master);
        EXPECT_LE(a.job_ticks, a.worker_ticks * (1 + 1e-12));
        EXPECT_GT(a.moved, 0);
        // Nodes dealt back to the worker they came from went back into its
        // search, not into searches of their own: fewer jobs than nodes
        // loaded, and still the optimum.
        EXPECT_GT(a.returned, 0);
        EXPECT_LE(a.jobs + a.returned, a.grabbed + 1);
        const search_run b = run_search(env_, lp_, 2);
        EXPECT_EQ(a.nodes, b.nodes);
        EXPECT_EQ(a.ticks, b.ticks);
        EXPECT_EQ(a.job_ticks, b.job_ticks);
        EXPECT_EQ(a.busy, b.busy);
        EXPECT_EQ(a.returned, b.returned);
        EXPECT_EQ(a.loaded, b.loaded);
        EXPECT_EQ(a.fresh, b.fresh);
        EXPECT_EQ(without_wall_seconds(a.log), without_wall_seconds(b.log));
    }
}

// Every worker keeps a search of the whole problem (the root's own, or one
// built by a job stopped after its root), so nodes dealt to a worker go
// into that search instead of starting a new one each, the nodes moved
// from another worker's tree among them. The answers stay the optimum,
// checked against the model, and a repeat run gives the same log, nodes,
// ticks and counts.
TEST_F(DistributedSearch, NodesGoIntoTheWorkersKeptSearches) {
    struct row {
        const char* name;
        double optimum;
        int workers;
    };
    const row rows[] = {{"p0201", 7615.0, 2}, {"lseu", 1120.0, 2}, {"lseu", 1120.0, 3}, {"stein27", 18.0, 3}};
    for (const row& m : rows) {
        SCOPED_TRACE(std::string(m.name) + " at " + std::to_string(m.workers));
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (!load(m.name)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        ZLMsetdblparam(env_, kDmParamBudgetFactor, 1e-3);
        const search_run a = run_search(env_, lp_, m.workers);
        ASSERT_EQ(a.result, 0) << a.log;
        EXPECT_EQ(a.status, ZLMMIP_OPTIMAL) << a.log;
        EXPECT_NEAR(a.objective, m.optimum, 1e-6 * m.optimum);
        const auto answer = miptest::mip_check_answer(env_, lp_, a.x, m.optimum, 0);
        EXPECT_TRUE(answer.ok) << answer.fault;
        EXPECT_GT(a.moved, 0) << "no node crossed to another worker";
        EXPECT_EQ(a.moved_fresh, 0) << "a moved node started a new search";
        EXPECT_EQ(a.fresh, 1) << "only the root starts a new search";
        EXPECT_GT(a.loaded, 0);
        EXPECT_GE(a.whole_builds, 1);
        EXPECT_LE(a.whole_builds, m.workers - 1) << "one search of the whole problem per worker at most";
        EXPECT_EQ(a.jobs, a.fresh + a.loaded) << "each job is a new search or a load";
        const search_run b = run_search(env_, lp_, m.workers);
        EXPECT_EQ(a.loaded, b.loaded);
        EXPECT_EQ(a.load_pruned, b.load_pruned);
        EXPECT_EQ(a.whole_builds, b.whole_builds);
        EXPECT_EQ(a.nodes, b.nodes);
        EXPECT_EQ(a.ticks, b.ticks);
        EXPECT_EQ(without_wall_seconds(a.log), without_wall_seconds(b.log));
    }
}

// Workers without a node build their searches of the whole problem while
// the first worker solves the root, in the same cycle: once the root's open
// nodes are dealt out, every worker loads them into a search that is ready
// (before, each one's first cycle with work went to a root of its own while
// the others waited for it, a root's length more on the critical path).
struct whole_at_second_cycle {
    std::vector<int> whole;  // each worker's state at the second cycle's launch
    bool seen = false;
};

int note_whole_searches(distmip_state* s, void* data) {
    auto* n = static_cast<whole_at_second_cycle*>(data);
    if (s->cycles == 1 && !n->seen) {
        n->seen = true;
        for (int i = 0; i < s->nworkers; ++i) n->whole.push_back(s->workers[i].whole_search);
    }
    return 0;
}

TEST_F(DistributedSearch, IdleWorkersBuildTheirSearchesWhileTheRootIsSolved) {
    struct row {
        const char* name;
        double optimum;
        int workers;
    };
    const row rows[] = {{"p0201", 7615.0, 3}, {"stein27", 18.0, 4}};
    for (const row& m : rows) {
        SCOPED_TRACE(std::string(m.name) + " at " + std::to_string(m.workers));
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (!load(m.name)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        ZLMsetdblparam(env_, kDmParamBudgetFactor, 1e-3);
        whole_at_second_cycle seen;
        const search_run a = run_search(env_, lp_, m.workers, 0.0, &note_whole_searches, &seen);
        ASSERT_EQ(a.result, 0) << a.log;
        EXPECT_EQ(a.status, ZLMMIP_OPTIMAL) << a.log;
        EXPECT_NEAR(a.objective, m.optimum, 1e-6 * m.optimum);
        const auto answer = miptest::mip_check_answer(env_, lp_, a.x, m.optimum, 0);
        EXPECT_TRUE(answer.ok) << answer.fault;
        ASSERT_TRUE(seen.seen) << "the search ended in its first cycle";
        ASSERT_EQ(seen.whole.size(), static_cast<std::size_t>(m.workers));
        EXPECT_EQ(seen.whole[0], kDmWholeNone) << "the first worker's search is the root's own";
        for (int i = 1; i < m.workers; ++i)
            EXPECT_EQ(seen.whole[static_cast<std::size_t>(i)], kDmWholeKept) << "worker " << i;
        EXPECT_EQ(a.whole_builds, m.workers - 1);
        EXPECT_EQ(a.moved_fresh, 0) << "a moved node started a new search";
        whole_at_second_cycle again;
        const search_run b = run_search(env_, lp_, m.workers, 0.0, &note_whole_searches, &again);
        EXPECT_EQ(a.nodes, b.nodes);
        EXPECT_EQ(a.ticks, b.ticks);
        EXPECT_EQ(a.loaded, b.loaded);
        EXPECT_EQ(without_wall_seconds(a.log), without_wall_seconds(b.log));
    }
}

// The master ships its presolved problem; workers search it, and their
// solutions come back uncrushed to the caller's columns.
TEST_F(DistributedSearch, PresolvedModelShipsAndUncrushes) {
    if (!load("p0201")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
    ASSERT_EQ(ZLMpresolve(env_, lp_, ZLM_ALG_AUTOMATIC), 0);
    zelmo::zlmlp* reduced = post_get_reduced_lp(api_resolve(env_), reinterpret_cast<zelmo::zlmlp*>(lp_));
    ASSERT_NE(reduced, nullptr);
    EXPECT_LT(reduced->data->ncols, ZLMgetnumcols(env_, lp_));
    const search_run r = run_search(env_, lp_, 2, reduced->data->objoffset);
    ASSERT_EQ(r.result, 0) << r.log;
    EXPECT_TRUE(r.reduced);
    EXPECT_EQ(r.status, ZLMMIP_OPTIMAL) << r.log;
    EXPECT_NEAR(r.objective, 7615.0, 1e-6 * 7615.0);
    ASSERT_EQ(static_cast<int>(r.x.size()), ZLMgetnumcols(env_, lp_));
    const auto answer = miptest::mip_check_answer(env_, lp_, r.x, 7615.0, 0);
    EXPECT_TRUE(answer.ok) << answer.fault;
}

// The incumbent, every candidate and the uncrushed values share one length,
// the caller's column count, also when ranged rows add columns inside.
TEST_F(DistributedSearch, RangedRowsKeepOneSolutionLength) {
    int st = 0;
    lp_ = ZLMcreateprob(env_, &st, "ranged");
    const double obj[] = {-3, -2, -4, -1};
    const double lb[] = {0, 0, 0, 0}, ub[] = {4, 4, 4, 1};
    const char types[] = {'I', 'I', 'C', 'B'};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 4, obj, lb, ub, types, nullptr), 0);
    const double rhs[] = {2, 6};
    const char sense[] = {'R', 'L'};
    const int beg[] = {0, 3};
    const int ind[] = {0, 1, 2, 0, 2, 3};
    const double val[] = {1, 1, 1, 2, 1, 3};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    const int which[] = {0};
    const double range[] = {3.5};
    ASSERT_EQ(ZLMchgrngval(env_, lp_, 1, which, range), 0);
    // 2 <= x0 + x1 + x2 <= 5.5, 2 x0 + x2 + 3 x3 <= 6.
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    double local = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &local), 0);
    const search_run r = run_search(env_, lp_, 2);
    ASSERT_EQ(r.result, 0) << r.log;
    EXPECT_EQ(r.status, ZLMMIP_OPTIMAL);
    ASSERT_EQ(r.x.size(), 4u);
    EXPECT_NEAR(r.objective, local, 1e-9);
    const auto answer = miptest::mip_check_answer(env_, lp_, r.x, local);
    EXPECT_TRUE(answer.ok) << answer.fault;
}

int terminate_in_second_cycle(distmip_state* s, void*) {
    if (s->cycles == 1) *s->terminate = 1;
    return 0;
}

int stop_from_callback(distmip_state*, void*) { return 1; }

// A terminate request during a cycle aborts every job, collects and
// harvests them, and ends the search with 114; the informational stop
// ends it at once with the result 114.
TEST_F(DistributedSearch, TerminateAbortsEveryJob) {
    if (!load("lseu")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ZLMsetdblparam(env_, kDmParamBudgetFactor, 1e-4);
    const search_run r = run_search(env_, lp_, 2, 0.0, &terminate_in_second_cycle);
    ASSERT_EQ(r.result, 0) << r.log;
    EXPECT_EQ(r.status, ZLMMIP_ABORT_INFEAS);
    EXPECT_EQ(r.cycles, 2);
    const search_run c = run_search(env_, lp_, 2, 0.0, &stop_from_callback);
    EXPECT_EQ(c.result, ZLMMIP_ABORT_INFEAS);
    EXPECT_EQ(c.status, 0);
}

// Each cycle, every worker's solution is offered to the master again.
struct harvest_tally {
    int known = 0;    // solutions no better than the master's incumbent
    int retaken = 0;  // of those, taken in as candidates all the same
    int faults = 0;
};

int harvest_every_worker(distmip_state* s, void* data) {
    auto* t = static_cast<harvest_tally*>(data);
    for (int i = 0; i < s->nworkers; ++i) {
        const double incumbent = s->incumbent_obj;
        double v = 0.0;
        int taken = 0;
        if (distmip_harvest_incumbent(s, i, &v, &taken) != 0) ++t->faults;
        if (v < kDmInf && v >= incumbent) {
            ++t->known;
            if (taken != 0) ++t->retaken;
        }
    }
    return 0;
}

// A worker's search keeps its incumbent across jobs, so most jobs end with
// the solution the master already holds. Taken in again, it shipped its
// values once more and counted as a new incumbent, which ended the cycle at
// the next pause: on bell5 at two workers nearly every cycle ended so,
// after a few ticks. Only a better solution is a candidate now, while the
// worker's value is still reported to the caller.
TEST_F(DistributedSearch, ASolutionTheMasterHoldsIsNotTakenAgain) {
    for (const char* name : {"p0201", "lseu"}) {
        SCOPED_TRACE(name);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (!load(name)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        ZLMsetdblparam(env_, kDmParamBudgetFactor, 1e-3);
        harvest_tally tally;
        const search_run r = run_search(env_, lp_, 2, 0.0, &harvest_every_worker, &tally);
        ASSERT_EQ(r.result, 0) << r.log;
        EXPECT_EQ(r.status, ZLMMIP_OPTIMAL) << r.log;
        EXPECT_EQ(tally.faults, 0);
        EXPECT_GT(tally.known, 0) << "no worker held a known solution at a cycle's end";
        EXPECT_EQ(tally.retaken, 0);
    }
}

// A new incumbent reaches the searches the other workers keep as a point,
// not only as a cutoff: their next jobs hold it as their incumbent, and the
// run still ends at the optimum with a solution that satisfies the model.
// (bell3a no longer shows it: its second worker, building its search of the
// whole problem beside the first worker's root, finds the optimum in its
// own root; bell5's workers find their incumbents in the tree.)
TEST_F(DistributedSearch, ANewIncumbentsValuesReachTheOtherWorkersSearches) {
    const struct {
        const char* name;
        double optimum;
    } cases[] = {{"lseu", 1120.0}, {"bell5", 8966406.49}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (!load(c.name)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        ZLMsetdblparam(env_, kDmParamBudgetFactor, 1e-3);
        const search_run r = run_search(env_, lp_, 2);
        ASSERT_EQ(r.result, 0) << r.log;
        // A job whose search stops within the gap tolerance (bell5) leaves
        // the run's bound below the optimum: optimal within tolerance.
        EXPECT_TRUE(r.status == ZLMMIP_OPTIMAL || r.status == ZLMMIP_OPTIMAL_TOL) << r.status << r.log;
        EXPECT_NEAR(r.objective, c.optimum, 1e-6 * c.optimum);
        const auto answer = miptest::mip_check_answer(env_, lp_, r.x, c.optimum, 0);
        EXPECT_TRUE(answer.ok) << answer.fault;
        EXPECT_GT(r.shared, 0) << "no kept search took an incumbent's values";
    }
}

// A worker whose queue runs dry while the others' searches go on takes a
// node queued behind another worker's job at the next pause, and its job
// runs to the others' next pause: the cycle goes on instead of ending.
// The runs end at the optimum with a checked answer and repeat exactly.
TEST_F(DistributedSearch, IdleWorkersTakeQueuedNodesAtAPause) {
    std::int64_t starts = 0;
    for (int workers : {3, 4}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (!load("lseu")) GTEST_SKIP() << "needs ../shared/data/miplib3";
        // Short jobs: at the root's whole effort one job closes the tree.
        ZLMsetdblparam(env_, kDmParamBudgetFactor, 1e-3);
        const search_run a = run_search(env_, lp_, workers);
        ASSERT_EQ(a.result, 0) << a.log;
        EXPECT_EQ(a.status, ZLMMIP_OPTIMAL) << a.log;
        EXPECT_NEAR(a.objective, 1120.0, 1e-6 * 1120.0);
        const auto answer = miptest::mip_check_answer(env_, lp_, a.x, 1120.0, 0);
        EXPECT_TRUE(answer.ok) << answer.fault;
        starts += a.pause_starts;
        const search_run b = run_search(env_, lp_, workers);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.objective, b.objective);
        EXPECT_EQ(a.nodes, b.nodes);
        EXPECT_EQ(a.ticks, b.ticks);
        EXPECT_EQ(a.pause_starts, b.pause_starts);
    }
    EXPECT_GT(starts, 0) << "no idle worker took a queued node at a pause";
}

TEST_F(DistributedSearch, DeterministicRunsRepeatExactly) {
    if (!load("lseu")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    // Short jobs, so that the runs go through several cycles of pauses,
    // stops and continued jobs.
    ZLMsetdblparam(env_, kDmParamBudgetFactor, 1e-4);
    const search_run a = run_search(env_, lp_, 2);
    const search_run b = run_search(env_, lp_, 2);
    ASSERT_EQ(a.result, 0);
    EXPECT_EQ(a.status, ZLMMIP_OPTIMAL);
    EXPECT_EQ(without_wall_seconds(a.log), without_wall_seconds(b.log));
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_GT(a.cycles, 1);
}

// Short jobs on a model with a real tree: jobs pause between nodes, the
// master grabs open nodes out of one worker's search and deals them to the
// other, and continued jobs carry on their own trees, so the search ends at
// the optimum in a handful of cycles, the same way every time.
TEST_F(DistributedSearch, OpenNodesMoveBetweenWorkers) {
    if (!load("p0201")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ZLMsetdblparam(env_, kDmParamBudgetFactor, 0.01);
    const search_run a = run_search(env_, lp_, 2);
    ASSERT_EQ(a.result, 0) << a.log;
    EXPECT_EQ(a.status, ZLMMIP_OPTIMAL) << a.log;
    EXPECT_NEAR(a.objective, 7615.0, 1e-6 * 7615.0);
    const auto answer = miptest::mip_check_answer(env_, lp_, a.x, 7615.0, 0);
    EXPECT_TRUE(answer.ok) << answer.fault;
    EXPECT_GT(a.grabbed, 0);
    EXPECT_GT(a.moved, 0) << "no grabbed node ran on another worker";
    EXPECT_GT(a.cycles, 1);
    // Continued jobs go on where they paused: the whole search stays near
    // the size of one local search (19 nodes), far from a search that
    // loses its place at every pause.
    EXPECT_LT(a.worker_nodes, 200);
    const search_run b = run_search(env_, lp_, 2);
    EXPECT_EQ(without_wall_seconds(a.log), without_wall_seconds(b.log));
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_EQ(a.moved, b.moved);
    EXPECT_EQ(a.grabbed, b.grabbed);
    EXPECT_EQ(a.worker_nodes, b.worker_nodes);
}

// A node taken out of a running search starts a MIP solve of its own on
// the worker that gets it (root set-up, cuts and heuristics again, no
// pseudo-costs), so nodes leave a search only for another worker. One
// worker keeps its whole tree: its one job, continued across every pause,
// solves the model, with far fewer nodes than a search drained into
// separate jobs, whatever the job length and in both balance modes.
TEST_F(DistributedSearch, OneWorkerKeepsItsWholeTree) {
    if (!load("p0201")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    struct row {
        double factor;
        int balance_mode;
    };
    for (const row c : {row{0.01, 1}, row{1.0, 1}, row{0.01, 0}}) {
        SCOPED_TRACE(std::to_string(c.factor) + " mode " + std::to_string(c.balance_mode));
        ZLMsetdblparam(env_, kDmParamBudgetFactor, c.factor);
        ZLMsetintparam(env_, kDmParamBalanceMode, c.balance_mode);
        const search_run r = run_search(env_, lp_, 1);
        ASSERT_EQ(r.result, 0) << r.log;
        EXPECT_EQ(r.status, ZLMMIP_OPTIMAL) << r.log;
        EXPECT_NEAR(r.objective, 7615.0, 1e-6 * 7615.0);
        const auto answer = miptest::mip_check_answer(env_, lp_, r.x, 7615.0, 0);
        EXPECT_TRUE(answer.ok) << answer.fault;
        EXPECT_EQ(r.grabbed, 0);
        EXPECT_EQ(r.jobs, 1);
        EXPECT_LT(r.worker_nodes, 200);
    }
}

// A search that ends at a stop test (here the node limit) ends before the
// last cycle's accounting; that cycle's ticks still belong to the master.
// With one worker the master's clock is the worker's job time, so the two
// clocks agree but for the worker's small work outside its jobs.
TEST_F(DistributedSearch, StoppedSearchChargesItsLastCycle) {
    if (!load("p0201")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 10);
    const search_run r = run_search(env_, lp_, 1);
    ASSERT_EQ(r.result, 0) << r.log;
    EXPECT_EQ(r.status, ZLMMIP_NODE_LIM_FEAS) << r.log;
    const double master = clk_ticks_from_count(r.ticks);
    ASSERT_GT(r.worker_ticks, 0.0);
    EXPECT_LE(master, r.worker_ticks);
    EXPECT_GT(master, 0.9 * r.worker_ticks) << "master " << master << " worker " << r.worker_ticks;
    // Alone, the worker is every cycle's busiest: its jobs' ticks are the
    // master's clock, the last cycle's included.
    EXPECT_NEAR(r.job_ticks, master, 1e-9 * master);
}

// A node or iteration limit over many cycles: every cycle's jobs go on with
// the searches the workers keep, whose node and iteration counts run on from
// their earlier jobs. The run's limit must be reached and end the run:
// counted against a kept search's own count, the rest handed to its job made
// it stop at once, with no node, in every cycle from then on, and a job
// stopped at the iteration limit was resumed within its cycle for ever (two
// runs that never ended).
int stop_after_many_cycles(distmip_state* s, void*) { return s->cycles > 400 ? 1 : 0; }

TEST_F(DistributedSearch, ANodeOrIterationLimitEndsARunOfContinuedSearches) {
    struct row {
        const char* name;
        int workers;
        bool iterations;  // the MIP iteration limit, else the node limit
        long long limit;
    };
    // The trees must outlast a few cycles: p0201 now closes within its root
    // job, and lseu's tree takes 144 nodes. With no cuts inside dives lseu's
    // tree takes 536 iterations at three workers, too few for a limit that
    // stops a continued search: misc03 carries the three workers' limit.
    const row rows[] = {{"misc03", 2, false, 80},   {"stein27", 2, false, 300}, {"lseu", 3, false, 100},
                        {"misc03", 2, true, 3000},  {"stein27", 2, true, 4000}, {"misc03", 3, true, 3000}};
    for (const row& m : rows) {
        SCOPED_TRACE(std::string(m.name) + " at " + std::to_string(m.workers) +
                     (m.iterations ? ", iteration limit" : ", node limit"));
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (!load(m.name)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        ZLMsetdblparam(env_, kDmParamBudgetFactor, 1e-4);
        ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, m.iterations ? kDmNoLimit : m.limit);
        ZLMsetlongparam(env_, kDmParamIterLimit, m.iterations ? m.limit : kDmNoLimit);
        const search_run r = run_search(env_, lp_, m.workers, 0.0, &stop_after_many_cycles);
        ASSERT_EQ(r.result, 0) << "cycles " << r.cycles << "\n" << r.log;
        if (m.iterations) {
            EXPECT_TRUE(r.status == 203 || r.status == 204) << r.status;
            EXPECT_GE(r.iterations, m.limit);
        } else {
            EXPECT_TRUE(r.status == ZLMMIP_NODE_LIM_FEAS || r.status == ZLMMIP_NODE_LIM_INFEAS) << r.status;
            EXPECT_GE(r.nodes, m.limit);
        }
        EXPECT_GE(r.cycles, 3) << "the limit came within too few cycles to continue a search";
    }
}

}  // namespace

// Nodes loaded into a worker's kept search at 2 workers: the loads, the
// searches and the workers' own clocks repeat exactly, and the answer is
// the optimum on the model itself.
TEST_F(DistributedSearch, LoadedNodesRepeatExactlyAtTwoWorkers) {
    for (const char* name : {"p0201", "lseu"}) {
        SCOPED_TRACE(name);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (!load(name)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        const double optimum = std::string(name) == "lseu" ? 1120.0 : 7615.0;
        ZLMsetdblparam(env_, kDmParamBudgetFactor, 1e-3);
        const search_run a = run_search(env_, lp_, 2);
        ASSERT_EQ(a.result, 0) << a.log;
        EXPECT_EQ(a.status, ZLMMIP_OPTIMAL) << a.log;
        EXPECT_NEAR(a.objective, optimum, 1e-6 * optimum);
        const auto answer = miptest::mip_check_answer(env_, lp_, a.x, optimum, 0);
        EXPECT_TRUE(answer.ok) << answer.fault;
        EXPECT_GT(a.loaded, 0) << "no node went into a kept search";
        const search_run b = run_search(env_, lp_, 2);
        EXPECT_EQ(a.objective, b.objective);
        EXPECT_EQ(a.nodes, b.nodes);
        EXPECT_EQ(a.ticks, b.ticks);
        EXPECT_EQ(a.loaded, b.loaded);
        EXPECT_EQ(a.worker_ticks, b.worker_ticks);
    }
}
