// Auxiliary root threads: the thread-count rule, the exchange record, and
// the MIPLIB 3 models that close quickly solved with none and with one to
// three auxiliary threads at the root, each setting run twice with random
// pauses in the auxiliary tasks: the same log (times aside), incumbent,
// node count and tick count every time, the known optimum, and a solution
// that passes the check against the model read from its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/root/aux_root.hpp"
#include "mip/search/tree_run.hpp"
#include "runtime/task_group.hpp"

namespace zelmo::miptest {
namespace {

constexpr int kHiddenKinds = 2138;

TEST(AuxRootThreads, ThreadRule) {
    struct row {
        int setting, idle, node_alg, qconstraints, barrier_threads, concurrent_threads, want;
    };
    const row rows[] = {
        {-1, 7, 0, 0, 0, 0, 0},  // off
        {3, 7, 0, 0, 0, 0, 3},   // as given
        {5, 2, 0, 0, 0, 0, 2},   // never more than the idle workers
        {0, 0, 0, 0, 0, 0, 0},   // automatic without idle workers
        {0, 5, 0, 0, 0, 0, 5},   // automatic: every idle worker
        {0, 5, 4, 0, 2, 0, 4},   // barrier node LPs keep their threads: 5 - 2 + 1
        {0, 5, 4, 0, 0, 0, 1},   // barrier on every thread leaves one
        {0, 5, 4, 1, 0, 0, 0},   // barrier with quadratic constraints: none
        {0, 5, 6, 0, 0, 3, 3},   // concurrent node LPs: 5 - 3 + 1
        {0, 9, 6, 0, 0, 16, 3},  // concurrent wider than the team: 1 + 16 / 8
    };
    for (const row& r : rows)
        EXPECT_EQ(bc_aux_thread_rule(r.setting, r.idle, r.node_alg, r.qconstraints, r.barrier_threads,
                                     r.concurrent_threads),
                  r.want)
            << r.setting << " " << r.idle << " " << r.node_alg;
}

TEST(AuxRootThreads, ExchangeRecordStartsFromItsTemplate) {
    static_assert(sizeof(bc_aux_exchange) == 56);
    int status = 0;
    ZLMENVptr handle = ZLMopenZELMO(&status);
    ASSERT_NE(handle, nullptr);
    auto* env = reinterpret_cast<zlmenv*>(handle);
    bc_aux_exchange* x = nullptr;
    ASSERT_EQ(bc_aux_exchange_create(env, &x), 0);
    // Both directions, every item but the cuts, no interval.
    EXPECT_EQ(bc_aux_exch_get_direction(x), kAuxExport | kAuxImport);
    EXPECT_EQ(bc_aux_exch_get_items(x), 15);
    EXPECT_EQ(bc_aux_exch_get_interval(x), 0);
    EXPECT_EQ(x->last, 0);
    EXPECT_EQ(x->main | x->rootloop | x->incumbent_mode | x->cut_count, 0);
    EXPECT_EQ(x->cut_last, nullptr);
    EXPECT_EQ(x->late, 0);
    bc_aux_exchange_free(env, &x);
    EXPECT_EQ(x, nullptr);
    ZLMcloseZELMO(&handle);
}

// The pauses of one run: a seed per run, a stream per task.
std::atomic<unsigned> pause_seed{1};

void random_pause(int kind, int task) {
    thread_local std::mt19937 stream;
    thread_local unsigned seeded = 0;
    const unsigned seed = pause_seed.load() * 131 + static_cast<unsigned>(16 * task + kind);
    if (seeded != seed) {
        stream.seed(seed);
        seeded = seed;
    }
    // One step in four waits up to a millisecond.
    if (stream() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(stream() % 1000));
}

struct aux_setting {
    const char* name;
    int aux_threads;  // ZLM_PARAM_AUXROOTTHREADS
    int kinds;        // hidden parameter 2138
    int reduce = 3;   // ZLM_PARAM_REDUCE: below 3 no bound passes
};

// The model solved twice at four threads under random pauses (seeds seed
// and seed + 1), with set adding the settings of the case. The first run
// closes at the optimum with a bound that does not pass it and a solution
// that passes the check against the model's file; the second repeats it:
// the log without times, the objective and bound bit for bit, the
// solution, nodes and ticks, and what the root took from the tasks.
// Returns the first run and the reports of both.
struct repeated_run {
    search_run run;
    bc_aux_report reports[2];
};

// The two runs alone, without the checks.
void run_twice(const miplib_model& m, unsigned seed, const std::function<void(ZLMENVptr)>& set, search_run* runs,
               bc_aux_report* reports) {
    const std::string path = miplib_dir() + m.name + ".mps.gz";
    bc_test_aux_pause = random_pause;
    for (int k = 0; k < 2; ++k) {
        pause_seed = seed + static_cast<unsigned>(k);
        bc_aux_last_report.reset();
        runs[k] = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 2);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 4);
            set(env);
        });
        reports[k] = bc_aux_last_report.snapshot();
    }
    bc_test_aux_pause = nullptr;
}

repeated_run twice_under_pauses(const miplib_model& m, unsigned seed, const std::function<void(ZLMENVptr)>& set) {
    const std::string path = miplib_dir() + m.name + ".mps.gz";
    repeated_run out{};
    search_run runs[2];
    run_twice(m, seed, set, runs, out.reports);
    const search_run& r = runs[0];
    const double tol = 1e-6 * std::max(1.0, std::fabs(m.optimum));
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
    EXPECT_NEAR(r.objective, m.optimum, tol + std::pow(10.0, -m.digits));
    EXPECT_LE(r.bound, m.optimum + tol);
    const mip_answer check = mip_check_answer_file(path, r.x, m.optimum, m.digits);
    EXPECT_TRUE(check.ok) << check.fault;
    const bc_aux_report& a = out.reports[0];
    const bc_aux_report& b = out.reports[1];
    EXPECT_EQ(a.kinds, b.kinds);
    EXPECT_EQ(a.tasks, b.tasks);
    EXPECT_EQ(a.imported, b.imported);
    EXPECT_EQ(a.bounds, b.bounds);
    EXPECT_EQ(a.cuts, b.cuts);
    EXPECT_EQ(without_times(r.log), without_times(runs[1].log));
    EXPECT_EQ(std::memcmp(&r.objective, &runs[1].objective, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&r.bound, &runs[1].bound, sizeof(double)), 0);
    EXPECT_EQ(r.x, runs[1].x);
    EXPECT_EQ(r.nodes, runs[1].nodes);
    EXPECT_EQ(r.ticks, runs[1].ticks);
    out.run = r;
    return out;
}

class AuxRootSearch : public ::testing::TestWithParam<std::string> {
protected:
    void TearDown() override { bc_test_aux_pause = nullptr; }
};

TEST_P(AuxRootSearch, EverySettingRepeatsUnderRandomPausesAndReachesTheOptimum) {
    const std::vector<miplib_model> models = miplib_models({GetParam()});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const miplib_model& m = models.front();
    const aux_setting all[] = {{"none", -1, 0},  {"automatic", 0, 0},   {"one", 1, 0},      {"two", 2, 0},
                               {"three", 3, 0}, {"feasibility", 3, 4}, {"no kinds", 3, -1},
                               {"reduce 2", 3, 0, 2},  {"root loop", 2, 8}};
    // The longer models run the ends of the table and the feasibility kind.
    const bool slow = m.name == "stein27" || m.name == "misc03";
    const bool middle = m.name == "p0201" || m.name == "enigma";
    const std::vector<aux_setting> settings = slow     ? std::vector<aux_setting>{all[0], all[4]}
                                              : middle ? std::vector<aux_setting>{all[0], all[4], all[5]}
                                                       : std::vector<aux_setting>(std::begin(all), std::end(all));
    search_run reference;  // the run of the first setting, with nothing started
    for (const aux_setting& a : settings) {
        SCOPED_TRACE(a.name);
        const unsigned seed = static_cast<unsigned>(7 * a.aux_threads + 3 * a.kinds + 20);
        const repeated_run r = twice_under_pauses(m, seed, [&](ZLMENVptr env) {
            // The root tasks start threads of their own under every kind
            // setting (-1 is odd), so "no kinds" would start something.
            ZLMsetintparam(env, 2149, -1);
            ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, a.aux_threads);
            ZLMsetintparam(env, ZLM_PARAM_REDUCE, a.reduce);
            ASSERT_EQ(ZLMsetintparam(env, kHiddenKinds, a.kinds), 0);
        });
        const search_run& first = r.run;
        const bc_aux_report* reports = r.reports;
        if (a.reduce < 3) {
            EXPECT_EQ(reports[0].bounds, 0);
            EXPECT_EQ(reports[0].cuts, 0);
        }
        // p0033's tree-search tasks close their search under the root's
        // incumbent while the root still cuts: the root takes that bound.
        if (m.name == "p0033" && a.aux_threads >= 2 && a.kinds == 0 && a.reduce == 3) {
            EXPECT_GT(reports[0].bounds, 0);
        }
        // Nothing started: every such run is the same, tick for tick.
        if (reference.rc < 0) reference = first;
        // A loop run on a team that starts no task counts as the loop run
        // alone: the team's counter starts at the team's start, and what
        // reads the search's work so far (mod008's third root, whose
        // neighbourhood retries are bounded by it) reads it in the
        // caller's terms.
        if (a.aux_threads < 0 || a.kinds < 0) {
            EXPECT_EQ(reports[0].tasks, 0);
            EXPECT_EQ(first.ticks, reference.ticks);
            EXPECT_EQ(first.nodes, reference.nodes);
            EXPECT_EQ(first.x, reference.x);
        }
        // The feasibility kind alone: one task, and only without an incumbent.
        if (a.kinds == kAuxKindFeasibility) {
            EXPECT_LE(reports[0].tasks, 1);
            EXPECT_EQ(reports[0].kinds & ~kAuxKindFeasibility, 0);
        }
        // The root-loop kind alone: one second root loop.
        if (a.kinds == kAuxKindRootLoop) {
            EXPECT_EQ(reports[0].tasks, 1);
            EXPECT_EQ(reports[0].kinds, kAuxKindRootLoop);
        }
        // Every kind asked: the tree-search tasks take what the budget leaves.
        if (a.aux_threads > 0 && a.kinds == 0) {
            EXPECT_GT(reports[0].tasks, 0);
            EXPECT_LE(reports[0].tasks, a.aux_threads);
            EXPECT_NE(reports[0].kinds & kAuxKindTree, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Miplib3, AuxRootSearch,
                         ::testing::Values("p0033", "p0201", "lseu", "mod008", "stein27", "misc03", "egout",
                                           "enigma"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The second root loop works in the root's column space: under full
// reductions the cuts it finds reach the root (into its node LP, or, when
// they come after the root's loop and its point satisfies them, into the
// pool the nodes separate), below them nothing but solutions and
// statistics passes. Either way each run repeats under random pauses and
// ends at the optimum.
TEST(AuxRootThreads, TheSecondRootLoopHandsItsCutsToTheRoot) {
    const std::vector<miplib_model> models = miplib_models({"lseu", "mod008"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        for (const int reduce : {3, 2}) {
            SCOPED_TRACE(m.name + " reduce " + std::to_string(reduce));
            const repeated_run r = twice_under_pauses(m, static_cast<unsigned>(40 + 2 * reduce), [&](ZLMENVptr env) {
                ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, 1);
                ZLMsetintparam(env, ZLM_PARAM_REDUCE, reduce);
                ASSERT_EQ(ZLMsetintparam(env, kHiddenKinds, kAuxKindRootLoop), 0);
                // Presolve rounds before the search can leave lseu's root
                // with nothing for a second loop to find; this test is
                // about what the loops exchange.
                ZLMsetintparam(env, ZLM_PARAM_REPEATPRESOLVE, 0);
            });
            EXPECT_EQ(r.reports[0].kinds, kAuxKindRootLoop);
            if (reduce == 3) EXPECT_GT(r.reports[0].cuts + r.reports[0].pooled, 0);
            else EXPECT_EQ(r.reports[0].cuts + r.reports[0].pooled + r.reports[0].bounds, 0);
        }
    }
}

// The root loop's last exchange comes after the root's own loop: what its
// point satisfies is kept for the nodes to separate rather than loaded as
// rows every worker copies (10teams at four threads took 734 such rows
// into its node LP after a restart, and each node then cost many times a
// first-pass node). The answers stay the known optima, and the counts
// repeat under random pauses.
TEST(AuxRootThreads, CutsAfterTheRootLoopLoadOnlyWhatTheRootViolates) {
    const std::vector<miplib_model> models = miplib_models({"p0033", "mod010", "lseu"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int pooled = 0;
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const repeated_run r = twice_under_pauses(m, 61, [](ZLMENVptr env) {
            ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, 1);
            ASSERT_EQ(ZLMsetintparam(env, kHiddenKinds, kAuxKindRootLoop), 0);
        });
        EXPECT_EQ(r.reports[0].pooled, r.reports[1].pooled);
        pooled += r.reports[0].pooled;
    }
    EXPECT_GT(pooled, 0);
}

// The tree-search kind alone: each task searches a tree of its own from
// the root's node LP (cuts off) while the root still cuts, and what it
// hands in (solutions, the bound its search proved) repeats under random
// pauses. Memory emphasis leaves a single search.
TEST(AuxRootThreads, TheTreeSearchKindSearchesFromTheRoot) {
    const std::vector<miplib_model> models = miplib_models({"p0033", "lseu", "mod008"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int handed = 0;
    for (const miplib_model& m : models) {
        for (const int emphasis : {0, 1}) {
            SCOPED_TRACE(m.name + " memory emphasis " + std::to_string(emphasis));
            const repeated_run r = twice_under_pauses(m, static_cast<unsigned>(60 + 2 * emphasis), [&](ZLMENVptr env) {
                ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, 3);
                ZLMsetintparam(env, ZLM_PARAM_MEMORYEMPHASIS, emphasis);
                ASSERT_EQ(ZLMsetintparam(env, kHiddenKinds, kAuxKindTree), 0);
            });
            EXPECT_EQ(r.reports[0].kinds, kAuxKindTree);
            EXPECT_EQ(r.reports[0].tasks, emphasis != 0 ? 1 : 3);
            handed += r.reports[0].imported + r.reports[0].bounds;
        }
    }
    // The root takes something from them (how far each search branches
    // before the root stops it is a matter of timing).
    EXPECT_GT(handed, 0);
}

// An error an exchange of a tree-search task's MIP callback meets (here
// forced on every exchange that went through) reaches the root and ends
// the solve with that code whenever the task still reached the root
// before its stop, the same in every run; a stop (9034) is no error.
TEST(AuxRootThreads, AnErrorInTheTreeSearchCallbackReachesTheRoot) {
    const std::vector<miplib_model> models = miplib_models({"p0033", "lseu", "mod008"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int failed = 0;
    for (const int code : {ZLMERR_NO_MEMORY, 9034}) {
        for (const miplib_model& m : models) {
            SCOPED_TRACE(m.name + " code " + std::to_string(code));
            search_run runs[2];
            bc_aux_report reports[2];
            bc_test_aux_callback_error = code;
            run_twice(m, 90, [](ZLMENVptr env) {
                ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, 3);
                ASSERT_EQ(ZLMsetintparam(env, kHiddenKinds, kAuxKindTree), 0);
            }, runs, reports);
            bc_test_aux_callback_error = 0;
            EXPECT_EQ(runs[0].rc, runs[1].rc);
            EXPECT_EQ(runs[0].ticks, runs[1].ticks);
            EXPECT_EQ(reports[0].tasks, reports[1].tasks);
            if (code == ZLMERR_NO_MEMORY && runs[0].rc == code) {
                ++failed;
                continue;
            }
            EXPECT_EQ(runs[0].rc, 0);
            EXPECT_NEAR(runs[0].objective, m.optimum,
                        1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
        }
    }
    EXPECT_GT(failed, 0);
}

// A tree-search task solves its copy of the root's node LP from the basis
// before it branches. A copied solution without the factor of its basis
// let the first factorization (the one-iteration trial estimates read
// tableau rows) order the basic positions anew, and the branching
// candidates, read as positions, then named slacks: egout under dual
// reductions only read past the matrix within a few solves.
TEST(AuxRootThreads, TheTreeSearchBranchesOnItsOwnFactor) {
    const std::vector<miplib_model> models = miplib_models({"egout"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const miplib_model& m = models.front();
    const std::string path = miplib_dir() + m.name + ".mps.gz";
    search_run first;
    for (int k = 0; k < 10; ++k) {
        bc_aux_last_report.reset();
        const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 4);
            ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, 1);
            ZLMsetintparam(env, ZLM_PARAM_REDUCE, 2);
            ASSERT_EQ(ZLMsetintparam(env, kHiddenKinds, kAuxKindTree), 0);
        });
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(bc_aux_last_report.tasks.load(), 1);
        EXPECT_NEAR(r.objective, m.optimum, 1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
        if (k == 0) first = r;
        EXPECT_EQ(r.ticks, first.ticks);
        EXPECT_EQ(r.x, first.x);
    }
}

// A second root loop also runs at the root of the pass a restart begins
// (stein27 restarts at its first checkpoint when forced): the search
// repeats under random pauses and keeps its optimum.
TEST(AuxRootThreads, TheSecondRootLoopAfterARestart) {
    const std::vector<miplib_model> models = miplib_models({"stein27"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    bc_test_force_restart = 1;
    const repeated_run r = twice_under_pauses(models.front(), 80, [](ZLMENVptr env) {
        ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, 1);
        ZLMsetlongparam(env, 2116, 2);
        ZLMsetintparam(env, ZLM_PARAM_MIPSEARCH, 2);
        ASSERT_EQ(ZLMsetintparam(env, kHiddenKinds, kAuxKindRootLoop), 0);
    });
    bc_test_force_restart = 0;
    EXPECT_EQ(r.reports[0].kinds, kAuxKindRootLoop);
    // The restarted pass opens a node log of its own.
    std::size_t headers = 0;
    for (std::size_t at = r.run.log.find("Node  Left"); at != std::string::npos; at = r.run.log.find("Node  Left", at + 1))
        ++headers;
    EXPECT_GE(headers, 2u);
}

// The automatic setting counts the workers the search runs (the root
// itself runs on none): with four threads three, with one none, and at the
// automatic thread count (the usable processors up to 32) one fewer than
// that; a count asked for is capped the same way.
TEST(AuxRootThreads, TheAutomaticCountFollowsTheSearchThreads) {
    const std::vector<miplib_model> models = miplib_models({"p0033"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + "p0033.mps.gz";
    int status = 0, cores = 0;
    ZLMENVptr probe = ZLMopenZELMO(&status);
    ASSERT_NE(probe, nullptr);
    ASSERT_EQ(ZLMgetnumcores(probe, &cores), 0);
    ZLMcloseZELMO(&probe);
    const int automatic = std::min(std::max(cores, 1), 32) - 1;
    struct row {
        int threads, setting, count;
        bool started;
    };
    for (const row& w : {row{4, 0, 3, true}, row{1, 0, 0, false}, row{0, 0, automatic, automatic > 0},
                        row{4, 2, 2, true}, row{2, 5, 1, true}}) {
        bc_aux_last_report.reset();
        bc_aux_last_count = -1;
        const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, w.threads);
            ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, w.setting);
        });
        EXPECT_EQ(bc_aux_last_count.load(), w.count) << w.threads << " " << w.setting;
        EXPECT_EQ(bc_aux_last_report.tasks > 0, w.started) << w.threads << " " << w.setting;
        EXPECT_NEAR(r.objective, models.front().optimum, 1e-6);
    }
}

// A caller that solves from a task of a team of its own: the root counts
// the team's members beyond its own thread, not those idle at that moment
// (a matter of timing), so every run starts the same tasks and repeats.
TEST(AuxRootThreads, ARootOnTheCallersTeamCountsTheTeam) {
    const std::vector<miplib_model> models = miplib_models({"p0033"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + "p0033.mps.gz";
    struct call {
        ZLMENVptr env;
        ZLMLPptr lp;
    };
    double ticks[3] = {};
    for (int k = 0; k < 3; ++k) {
        bc_aux_last_report.reset();
        bc_aux_last_count = -1;
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "team");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 4);
        ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, 3);
        call c{env, lp};
        int result = -1;
        double t0 = 0, t1 = 0;
        ZLMgetdettime(env, &t0);
        const int st = thr_env_run_own_team(
            reinterpret_cast<zlmenv*>(env),
            [](zlmenv*, void* p) {
                auto* a = static_cast<call*>(p);
                return ZLMmipopt(a->env, a->lp);
            },
            &c, 4, 1, &result);
        ZLMgetdettime(env, &t1);
        ticks[k] = t1 - t0;
        EXPECT_EQ(st, 0);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(bc_aux_last_count.load(), 3);
        EXPECT_GT(bc_aux_last_report.tasks, 0);
        double objective = 0;
        EXPECT_EQ(ZLMgetobjval(env, lp, &objective), 0);
        EXPECT_NEAR(objective, models.front().optimum, 1e-6);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    EXPECT_EQ(ticks[0], ticks[1]);
    EXPECT_EQ(ticks[0], ticks[2]);
}

// One thread for the search leaves nothing to give: the setting changes
// nothing at all.
TEST(AuxRootThreads, OneThreadStartsNothing) {
    const std::vector<miplib_model> models = miplib_models({"p0033"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + "p0033.mps.gz";
    search_run runs[2];
    for (int k = 0; k < 2; ++k) {
        bc_aux_last_report.reset();
        runs[k] = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 2);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
            ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, k == 0 ? 0 : 3);
        });
        EXPECT_EQ(bc_aux_last_report.tasks, 0);
    }
    EXPECT_EQ(without_times(runs[0].log), without_times(runs[1].log));
    EXPECT_EQ(runs[0].ticks, runs[1].ticks);
}

// A maximising model: the bound a task hands the root is an upper bound
// there, and must stay at or above the optimum.
TEST(AuxRootThreads, AMaximisingModelKeepsItsOptimumAndBound) {
    const std::vector<miplib_model> models = miplib_models({"p0033"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + "p0033.mps.gz";
    bc_aux_last_report.reset();
    const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> c(n);
        std::vector<int> index(n);
        ASSERT_EQ(ZLMgetobj(env, lp, c.data(), 0, n - 1), 0);
        for (int j = 0; j < n; ++j) c[j] = -c[j], index[j] = j;
        ASSERT_EQ(ZLMchgobj(env, lp, n, index.data(), c.data()), 0);
        ASSERT_EQ(ZLMchgobjsen(env, lp, ZLM_MAX), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 4);
        ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, 3);
    });
    const double optimum = -models.front().optimum;
    EXPECT_GT(bc_aux_last_report.tasks, 0);
    EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
    EXPECT_NEAR(r.objective, optimum, 1e-6);
    EXPECT_GE(r.bound, optimum - 1e-6);
    EXPECT_LE(r.bound, optimum + 1e-5 * std::fabs(optimum));
    const mip_answer check = mip_check_answer_file(path, r.x, models.front().optimum, models.front().digits);
    EXPECT_TRUE(check.ok) << check.fault;
}

int accept_incumbent(ZLMCENVptr, void*, int, void* handle, double, double*, int* isfeas, int* useraction) {
    ++*static_cast<int*>(handle);
    *isfeas = 1;
    *useraction = 0;
    return 0;
}

// The root's solutions must all pass the caller's incumbent callback: no
// thread starts while one is set.
TEST(AuxRootThreads, NoThreadsWithAnIncumbentCallback) {
    const std::vector<miplib_model> models = miplib_models({"lseu"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + "lseu.mps.gz";
    for (const bool callback : {false, true}) {
        int calls = 0;
        bc_aux_last_report.reset();
        const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 4);
            ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, 3);
            if (callback) {
                ASSERT_EQ(ZLMsetincumbentcallbackfunc(env, accept_incumbent, &calls), 0);
            }
        });
        EXPECT_EQ(bc_aux_last_report.tasks > 0, !callback);
        EXPECT_EQ(calls > 0, callback);
        EXPECT_NEAR(r.objective, models.front().optimum, 1e-6);
    }
}

}  // namespace
}  // namespace zelmo::miptest
