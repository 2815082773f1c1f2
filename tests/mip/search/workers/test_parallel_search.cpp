// The search at one, two and eight threads on the MIPLIB 3 models that
// close quickly: each thread count run twice with random pauses in the
// workers gives the same log (times aside), incumbent, node count and tick
// count, and every thread count reaches the known optimum with an answer
// that passes the independent check. A node limit holds with several
// workers, and workers do not stay parked while a narrow tree is searched.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mip/random_pause.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/probed_search.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"

namespace zelmo::miptest {
namespace {

// The pauses of one run: a seed per run, a stream per thread.

class ParallelSearch : public ::testing::TestWithParam<std::string> {
protected:
    void TearDown() override { bc_test_worker_pause = nullptr; }
};

std::string p0033_path() { return miplib_dir() + "p0033.mps.gz"; }

// The banner names the mode and the workers, the search on two workers
// says where their logs are, and the timing report has the sync and wait
// lines.
TEST(ParallelSearchLog, BannerNoticesAndTimingLines) {
    if (miplib_models({"p0033"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    struct mode_case {
        int mode;
        const char* banner;
    };
    for (const mode_case& k : {mode_case{0, "Parallel mode: deterministic, using up to 2 threads.\n"},
                               mode_case{1, "Parallel mode: deterministic, using up to 2 threads.\n"},
                               mode_case{-1, "Parallel mode: opportunistic, using up to 2 threads.\n"}}) {
        SCOPED_TRACE(k.mode);
        const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, p0033_path().c_str(), nullptr), 0);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 5);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 2);
            ZLMsetintparam(env, ZLM_PARAM_PARALLELMODE, k.mode);
            // An auxiliary tree search at the root can close p0033 before
            // the workers start; these lines are the workers'.
            ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, -1);
        });
        ASSERT_EQ(r.rc, 0);
        EXPECT_NEAR(r.objective, 3089, 1e-6);
        for (const char* text : {k.banner, "Subproblem optimization logging appears only in clone logs.\n",
                                 "Enable log file output (e.g., call ZLMsetlogfile() in C API) to get clone logs.\n",
                                 "Parallel b&c, 2 threads:\n", "  Sync time (average)   = ",
                                 "  Wait time (average)   = ", "  Clock wait (average)  = ",
                                 "  Idle (average)        = "})
            EXPECT_NE(r.log.find(text), std::string::npos) << text;
    }
    // One thread asked for: one worker, no notices.
    const search_run one = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
        ASSERT_EQ(ZLMreadcopyprob(env, lp, p0033_path().c_str(), nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 5);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    });
    EXPECT_NE(one.log.find("Parallel mode: none, using 1 thread.\n"), std::string::npos);
    EXPECT_EQ(one.log.find("clone logs"), std::string::npos);
    EXPECT_NE(one.log.find("Sequential b&c:\n"), std::string::npos);
}

// A worker the system gives no thread counts as started and stops the
// search: the others leave at once, the run fails with 1234 and says where
// to look, and the environment solves again afterwards.
TEST(ParallelSearchLog, WorkerWithoutThreadStopsTheSearch) {
    if (miplib_models({"p0033"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    auto build = [&](ZLMENVptr env, ZLMLPptr lp) {
        ASSERT_EQ(ZLMreadcopyprob(env, lp, p0033_path().c_str(), nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 2);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 4);
        // The root's auxiliary threads could close p0033 before any worker.
        ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, -1);
    };
    bc_test_worker_start_failure = 2;
    const search_run failed = solve_search(build);
    bc_test_worker_start_failure = -1;
    EXPECT_EQ(failed.rc, ZLMERR_THREAD_FAILED);
    EXPECT_NE(failed.log.find("There may be further error information in the clone logs.\n"), std::string::npos);
    const search_run again = solve_search(build);
    ASSERT_EQ(again.rc, 0);
    EXPECT_NEAR(again.objective, 3089, 1e-6);
}

// The node numbers of the log's node lines, in the order printed ("*" and
// "+" marks aside); the root's lines (node 0) are left out, and so is a
// incumbent line that repeats the number of the line before it: a node
// whose cut loop made its relaxation integral has both lines.
std::vector<long> node_line_numbers(const std::string& log) {
    static const std::regex line(R"(^([* ]) *([0-9]+)\+? +[0-9]+ )");
    std::vector<long> numbers;
    std::istringstream in(log);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        const long n = std::stol(m[2]);
        if (n == 0 || (m[1] == "*" && !numbers.empty() && numbers.back() == n)) continue;
        numbers.push_back(n);
    }
    return numbers;
}

// Workers on clones log their nodes at their turns: with a line for every
// node, a search on two and on eight workers lists each node once, in
// order, and the log repeats under random pauses.
TEST(ParallelSearchLog, WorkersLogEveryNodeInTurnOrder) {
    if (miplib_models({"p0201"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    bc_test_worker_pause = random_pause<8, 200>;
    for (int threads : {2, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        auto build = [&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, (miplib_dir() + "p0201.mps.gz").c_str(), nullptr), 0);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 2);
            ZLMsetlongparam(env, ZLM_PARAM_MIPINTERVAL, 1);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
            // Eight workers close p0201 at the root with Gomory cuts or with
            // the root heuristics; without both a tree is left whose nodes
            // the log lists.
            ZLMsetintparam(env, ZLM_PARAM_FRACCUTS, -1);
            ZLMsetlongparam(env, ZLM_PARAM_HEURFREQ, -1);
        };
        pause_seed = 11;
        const search_run first = solve_search(build);
        pause_seed = 12;
        const search_run second = solve_search(build);
        ASSERT_EQ(first.rc, 0);
        EXPECT_NEAR(first.objective, 7615, 1e-6);
        ASSERT_GT(first.nodes, 1);
        const std::vector<long> numbers = node_line_numbers(first.log);
        ASSERT_FALSE(numbers.empty()) << first.log;
        EXPECT_EQ(first.log.find("e+75"), std::string::npos) << first.log;
        for (std::size_t k = 0; k < numbers.size(); ++k) {
            ASSERT_EQ(numbers[k], static_cast<long>(k) + 1) << "line " << k;
        }
        EXPECT_GE(static_cast<long>(numbers.size()), first.nodes - 1);
        EXPECT_LE(static_cast<long>(numbers.size()), first.nodes);
        EXPECT_EQ(without_times(first.log), without_times(second.log));
    }
    bc_test_worker_pause = nullptr;
}

// vpm2 at four workers: a worker's pool copy once took the presolved
// columns of its node problem, the merge read past its solutions, and about
// one run in ten ended with other ticks. Several runs under random pauses
// up to a tick limit past the first incumbents of the tree repeat exactly.
TEST(ParallelSearchLog, FourWorkersRepeatTheirTicksOnVpm2) {
    if (miplib_models({"vpm2"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    bc_test_worker_pause = random_pause<4, 300>;
    auto build = [&](ZLMENVptr env, ZLMLPptr lp) {
        ASSERT_EQ(ZLMreadcopyprob(env, lp, (miplib_dir() + "vpm2.mps.gz").c_str(), nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 2);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 4);
        ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, 600);
    };
    std::vector<search_run> runs;
    for (unsigned seed : {21u, 22u, 23u}) {
        pause_seed = seed;
        runs.push_back(solve_search(build));
    }
    bc_test_worker_pause = nullptr;
    ASSERT_EQ(runs[0].rc, 0);
    EXPECT_TRUE(runs[0].has_incumbent);
    EXPECT_LE(runs[0].objective, 14 + 1e-9) << "the tree's first incumbents come before the limit";
    for (std::size_t k = 1; k < runs.size(); ++k) {
        SCOPED_TRACE("run " + std::to_string(k));
        EXPECT_EQ(runs[k].stat, runs[0].stat);
        EXPECT_EQ(runs[k].nodes, runs[0].nodes);
        EXPECT_EQ(runs[k].ticks, runs[0].ticks);
        EXPECT_EQ(runs[k].x, runs[0].x);
        EXPECT_EQ(without_times(runs[k].log), without_times(runs[0].log));
    }
}

// Two four-thread runs of one shared model under random pauses (seeds
// first_seed and first_seed + 1) repeat their status, nodes, ticks and
// point, and close at the known optimum, the point checked on the model.
void expect_four_threads_repeat(const char* name, unsigned first_seed) {
    const std::vector<miplib_model> models = miplib_models({name});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const miplib_model& m = models.front();
    const std::string file = miplib_dir() + name + ".mps.gz";
    auto build = [&](ZLMENVptr env, ZLMLPptr lp) {
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), nullptr), 0);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-6);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 4);
    };
    bc_test_worker_pause = random_pause<4, 300>;
    pause_seed = first_seed;
    const search_run first = solve_search(build);
    pause_seed = first_seed + 1u;
    const search_run second = solve_search(build);
    bc_test_worker_pause = nullptr;
    ASSERT_EQ(first.rc, 0);
    EXPECT_NEAR(first.objective, m.optimum, 1e-6 * std::fabs(m.optimum));
    EXPECT_EQ(second.stat, first.stat);
    EXPECT_EQ(second.nodes, first.nodes);
    EXPECT_EQ(second.ticks, first.ticks);
    EXPECT_EQ(second.x, first.x);
    solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), nullptr), 0);
        const mip_answer a = mip_check_answer(env, lp, first.x, m.optimum, m.digits);
        EXPECT_TRUE(a.ok) << a.fault;
        ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
    });
}

// khb05250 re-solves its nodes from optimal bases under exact primal
// steepest edge (the cut loop's trial taken back), where the weights are
// now computed only once a column enters.
TEST(ParallelSearchLog, FourWorkersRepeatOnKhb05250) {
    expect_four_threads_repeat("khb05250", 31u);
}

// fixnet6: the root loop reads the bound the auxiliary tree search hands
// over (above its objective in several rounds) in its progress test.
TEST(ParallelSearchLog, FourThreadsRepeatOnFixnet6WithTheAuxiliaryBound) {
    expect_four_threads_repeat("fixnet6", 41u);
}

// Workers that share the cuts they separate at their nodes: the master's
// list gains them in the workers' turns (without the sharing a worker's
// node cuts stay its own, and those of workers past the first are
// dropped), every cut any pool files holds at the published optimum, the
// optimum is reached, and the runs repeat under random pauses.
struct shared_cuts_case {
    const char* model;
    int threads;
};

class ParallelSearchCuts : public ::testing::TestWithParam<shared_cuts_case> {};

TEST_P(ParallelSearchCuts, WorkersPublishTheirNodeCutsAndEveryCutHolds) {
    const shared_cuts_case sc = GetParam();
    const std::vector<miplib_model> models = miplib_models({sc.model});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    struct cut_run : probed_run {
        int cuts = -1;
        std::int64_t nodes = -1;
    };
    auto run = [&](int sync, unsigned seed) {
        bc_worker_cut_sync = sync;
        pause_seed = seed;
        bc_test_worker_pause = random_pause<8, 200>;
        cut_run r;
        auto setup = [&](ZLMENVptr env, ZLMLPptr) {
            ZLMsetintparam(env, ZLM_PARAM_THREADS, sc.threads);
            ZLMsetintparam(env, ZLM_PARAM_COVERS, 2);
        };
        auto after = [&](ZLMENVptr env, ZLMLPptr lp) {
            // The cuts the master's list holds at the end.
            const zlmlp* raw = reinterpret_cast<const zlmlp*>(lp);
            if (raw->mip != nullptr && raw->mip->solve_state != nullptr)
                r.cuts = cpool_list_count(cpool_shared_list(raw->mip->solve_state->cut_set_shared));
            r.nodes = ZLMgetnodecnt(env, lp);
        };
        static_cast<probed_run&>(r) = probed_search(models.front(), 1e-6, setup, after);
        bc_test_worker_pause = nullptr;
        bc_worker_cut_sync = 2;
        return r;
    };
    const cut_run alone = run(0, 5), shared = run(2, 6), again = run(2, 7);
    ASSERT_EQ(shared.rc, 0);
    EXPECT_EQ(shared.violations, 0) << shared.checked << " cuts checked";
    EXPECT_TRUE(shared.ok) << shared.fault;
    EXPECT_TRUE(alone.ok) << alone.fault;
    EXPECT_GT(shared.cuts, alone.cuts) << "nodes " << alone.nodes << " and " << shared.nodes;
    EXPECT_EQ(again.cuts, shared.cuts);
    EXPECT_EQ(again.nodes, shared.nodes);
    EXPECT_EQ(again.ticks, shared.ticks);
    EXPECT_EQ(again.objective, shared.objective);
}

INSTANTIATE_TEST_SUITE_P(Miplib3, ParallelSearchCuts,
                         ::testing::Values(shared_cuts_case{"p0201", 4}, shared_cuts_case{"p0201", 2},
                                           shared_cuts_case{"p0201", 8}),
                         [](const ::testing::TestParamInfo<shared_cuts_case>& info) {
                             return std::string(info.param.model) + "_" + std::to_string(info.param.threads);
                         });

// vpm2 at four and five workers with an early first checkpoint asks there
// for a few nodes of RINS: the workers in that mode hand their buffered
// nodes to the master tree and go on node by node (whether the request
// meets a worker holding a node besides its current one depends on the
// tree, so the counts are ones where it does: at five workers it stopped
// meeting one once a node re-solve's method choice tested the stored basis
// on the factor kept from the run before, and at two and three once the
// learned rows weighed the branching candidates). The search still reaches the optimum
// with an answer that holds, and two runs under random pauses repeat.
TEST(ParallelSearchLog, RequestedNodeModesHandNodesToTheMasterAndRepeat) {
    const std::vector<miplib_model> models = miplib_models({"vpm2"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const miplib_model& m = models.front();
    const std::string path = miplib_dir() + m.name + ".mps.gz";
    bc_test_worker_pause = random_pause<4, 200>;
    for (int threads : {4, 5}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        auto build = [&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 2);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
            ZLMsetlongparam(env, 2116, 20);
        };
        bc_test_request_handovers = 0;
        pause_seed = static_cast<unsigned>(30 + threads);
        const search_run first = solve_search(build);
        const std::int64_t handed = bc_test_request_handovers;
        pause_seed = static_cast<unsigned>(31 + threads);
        const search_run second = solve_search(build);
        ASSERT_EQ(first.rc, 0);
        EXPECT_GT(handed, 0);
        EXPECT_EQ(bc_test_request_handovers, 2 * handed);
        EXPECT_TRUE(first.stat == ZLMMIP_OPTIMAL || first.stat == ZLMMIP_OPTIMAL_TOL) << first.stat;
        EXPECT_NEAR(first.objective, m.optimum, 1e-6 * std::max(1.0, std::fabs(m.optimum)));
        EXPECT_EQ(first.nodes, second.nodes);
        EXPECT_EQ(first.ticks, second.ticks);
        EXPECT_EQ(first.x, second.x);
        EXPECT_EQ(without_times(first.log), without_times(second.log));
        solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            const mip_answer a = mip_check_answer(env, lp, first.x, m.optimum, m.digits);
            EXPECT_TRUE(a.ok) << a.fault;
            ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
        });
    }
    bc_test_worker_pause = nullptr;
}

TEST_P(ParallelSearch, EveryThreadCountRepeatsUnderRandomPausesAndReachesTheOptimum) {
    const std::vector<miplib_model> models = miplib_models({GetParam()});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const miplib_model& m = models.front();
    const std::string path = miplib_dir() + m.name + ".mps.gz";
    bc_test_worker_pause = random_pause<8, 200>;
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        auto build = [&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 2);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        };
        pause_seed = static_cast<unsigned>(2 * threads);
        const search_run first = solve_search(build);
        pause_seed = static_cast<unsigned>(2 * threads + 1);
        const search_run second = solve_search(build);
        ASSERT_EQ(first.rc, 0);
        EXPECT_TRUE(first.stat == ZLMMIP_OPTIMAL || first.stat == ZLMMIP_OPTIMAL_TOL) << first.stat;
        EXPECT_NEAR(first.objective, m.optimum, 1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
        EXPECT_EQ(without_times(first.log), without_times(second.log));
        EXPECT_EQ(first.x, second.x);
        EXPECT_EQ(first.nodes, second.nodes);
        EXPECT_EQ(first.ticks, second.ticks);
        solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            const mip_answer a = mip_check_answer(env, lp, first.x, m.optimum, m.digits);
            EXPECT_TRUE(a.ok) << a.fault;
            ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
        });
    }
}

// A node limit holds at every thread count: the workers' batches run side
// by side, and each may process only what the limit leaves after the
// master's count and the others' batches. The search stops at the limit
// (or closes before it), twice the same way.
TEST(ParallelSearchLimits, NodeLimitHoldsAtEveryThreadCount) {
    if (miplib_models({"lseu", "misc03"}).size() < 2) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const char* name : {"lseu", "misc03"}) {
        for (const int threads : {2, 4, 8}) {
            for (const long long limit : {10LL, 100LL}) {
                SCOPED_TRACE(std::string(name) + " threads " + std::to_string(threads) + " limit " +
                             std::to_string(limit));
                const auto build = [&](ZLMENVptr env, ZLMLPptr lp) {
                    ASSERT_EQ(ZLMreadcopyprob(env, lp, (miplib_dir() + name + ".mps.gz").c_str(), nullptr), 0);
                    ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
                    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, limit);
                };
                const search_run first = solve_search(build);
                const search_run second = solve_search(build);
                ASSERT_EQ(first.rc, 0);
                EXPECT_LE(first.nodes, limit);
                if (first.nodes < limit) {
                    EXPECT_TRUE(first.stat == ZLMMIP_OPTIMAL || first.stat == ZLMMIP_OPTIMAL_TOL ||
                                first.stat == ZLMMIP_NODE_LIM_FEAS || first.stat == ZLMMIP_NODE_LIM_INFEAS)
                        << first.stat;
                }
                EXPECT_EQ(first.nodes, second.nodes);
                EXPECT_EQ(first.objective, second.objective);
            }
        }
    }
}

// The ticks of the tree search and the average ticks a worker's counter
// skipped while parked, read from the timing report (-1: no such line).
std::pair<double, double> tree_and_parked_ticks(const std::string& log) {
    const std::regex tree(R"(Parallel b&c, \d+ threads:\s*\n\s*Real time\s*=\s*[0-9.]+ sec\. \(([0-9.]+) ticks\))");
    const std::regex idle(R"(Idle \(average\)\s*=\s*[0-9.]+ sec\. \(([0-9.]+) ticks)");
    std::smatch a, b;
    const double t = std::regex_search(log, a, tree) ? std::stod(a[1]) : -1;
    const double p = std::regex_search(log, b, idle) ? std::stod(b[1]) : -1;
    return {t, p};
}

// Late in a search the open nodes can be fewer than the workers while some
// are parked: a worker whose batch kept every node it made up to the
// common deadline left them parked that long (about an eighth of the tree
// search at four workers on these two). Workers then take one node each and
// hand back at their first spare one, so the parked share stays small over
// the two trees (one small tree alone moves with its path: stein27's 31 to
// 33 ticks at four workers have parked 0.03 to 0.09 of them). Two runs at
// four and at eight workers under random pauses agree in status, objective
// bits, nodes and ticks, and the answer passes the check.
TEST(ParallelSearchBatches, NarrowTreesKeepWorkersBusyAndRepeat) {
    const std::vector<miplib_model> models = miplib_models({"stein27", "vpm2"});
    if (models.size() < 2) GTEST_SKIP() << "needs ../shared/data/miplib3";
    bc_test_worker_pause = random_pause<8, 200>;
    double tree_ticks = 0, parked_ticks = 0;  // at four workers, over the models
    for (const miplib_model& m : models) {
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        for (const int threads : {4, 8}) {
            SCOPED_TRACE(m.name + " threads " + std::to_string(threads));
            auto build = [&](ZLMENVptr env, ZLMLPptr lp) {
                ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 2);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
            };
            pause_seed = static_cast<unsigned>(3 * threads);
            const search_run first = solve_search(build);
            pause_seed = static_cast<unsigned>(3 * threads + 1);
            const search_run second = solve_search(build);
            ASSERT_EQ(first.rc, 0);
            EXPECT_TRUE(first.stat == ZLMMIP_OPTIMAL || first.stat == ZLMMIP_OPTIMAL_TOL) << first.stat;
            EXPECT_EQ(second.stat, first.stat);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(second.objective), std::bit_cast<std::uint64_t>(first.objective));
            EXPECT_EQ(second.nodes, first.nodes);
            EXPECT_EQ(second.ticks, first.ticks);
            EXPECT_EQ(second.x, first.x);
            solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
                ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                const mip_answer a = mip_check_answer(env, lp, first.x, m.optimum, m.digits);
                EXPECT_TRUE(a.ok) << a.fault;
                ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
            });
            if (threads != 4) continue;
            const auto [tree, parked] = tree_and_parked_ticks(first.log);
            ASSERT_GT(tree, 0) << first.log;
            ASSERT_GE(parked, 0) << first.log;
            tree_ticks += tree;
            parked_ticks += parked;
        }
    }
    bc_test_worker_pause = nullptr;
    EXPECT_LT(parked_ticks, 0.08 * tree_ticks) << "workers parked for " << parked_ticks << " of " << tree_ticks
                                               << " ticks";
}

INSTANTIATE_TEST_SUITE_P(Miplib3, ParallelSearch,
                         ::testing::Values("bell5", "egout", "enigma", "flugpl", "lseu", "misc03", "mod008", "p0033",
                                           "p0201", "rgn", "stein27"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace zelmo::miptest
