// The concurrent optimizer through the public interface: the optimum of
// the dual simplex, the same winner and deterministic time on every run
// and every thread count in deterministic mode, one thread solving without
// clones, and infeasible problems.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "zelmo/zelmo.h"
#include "common/lp_test_util.hpp"

namespace {

struct outcome {
    int status = -1;
    double objective = 0.0;
    int method = -1;
    double ticks = 0.0;
    int iterations = 0;
};

class Concurrent : public lptest::env_lp_test {
protected:
    outcome solve() {
        outcome o;
        ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
        double t0 = 0.0, t1 = 0.0;
        ZLMgetdettime(env_, &t0);
        EXPECT_EQ(ZLMlpopt(env_, lp_), 0);
        ZLMgetdettime(env_, &t1);
        o.status = ZLMgetstat(env_, lp_);
        ZLMgetobjval(env_, lp_, &o.objective);
        ZLMsolninfo(env_, lp_, &o.method, nullptr, nullptr, nullptr);
        o.ticks = t1 - t0;
        o.iterations = ZLMgetitcnt(env_, lp_);
        return o;
    }
    // One netlib model solved by the dual alone, then by the race.
    std::pair<outcome, outcome> alone_and_raced(const char* name) {
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name).c_str(), nullptr), 0);
        ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_DUAL);
        const outcome alone = solve();
        ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_CONCURRENT);
        return {alone, solve()};
    }
};

TEST_F(Concurrent, DeterministicRunsRepeatOnEveryThreadCount) {
    const auto opt = lptest::known_optima();
    if (opt.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "adlittle", "scagr7"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name).c_str(), nullptr), 0);
        ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_CONCURRENT);
        ZLMsetintparam(env_, ZLM_PARAM_PARALLELMODE, 1);
        // Below and from six threads (sifting joins only on models with many
        // more columns than rows, from ten threads on).
        for (const std::vector<int>& counts : {std::vector<int>{2, 3, 4, 2, 5}, std::vector<int>{6, 8, 6, 7}}) {
            std::vector<outcome> runs;
            for (int threads : counts) {
                ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads);
                runs.push_back(solve());
            }
            for (const outcome& o : runs) {
                EXPECT_EQ(o.status, ZLM_STAT_OPTIMAL);
                EXPECT_NEAR(o.objective, opt.at(name), 1e-6 * std::max(1.0, std::fabs(opt.at(name))));
                EXPECT_EQ(o.method, runs[0].method);
                EXPECT_EQ(o.ticks, runs[0].ticks);
                EXPECT_EQ(o.iterations, runs[0].iterations);
            }
        }
    }
}

TEST_F(Concurrent, OneThreadSolvesWithoutClones) {
    const auto opt = lptest::known_optima();
    if (opt.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("sc50a").c_str(), nullptr), 0);
    ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_CONCURRENT);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    const outcome one = solve();
    EXPECT_EQ(one.status, ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(one.objective, opt.at("sc50a"), 1e-6 * std::fabs(opt.at("sc50a")));
    // Opportunistic mode with clones still finds the optimum.
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 6);
    ZLMsetintparam(env_, ZLM_PARAM_PARALLELMODE, -1);
    const outcome many = solve();
    EXPECT_EQ(many.status, ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(many.objective, opt.at("sc50a"), 1e-6 * std::fabs(opt.at("sc50a")));
}

TEST_F(Concurrent, CloneLogsInTheWorkingDirectory) {
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    char dir[] = "/tmp/zelmo_clonelogXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("afiro").c_str(), nullptr), 0);
    ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_CONCURRENT);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 2);
    ZLMsetintparam(env_, ZLM_PARAM_CLONELOG, 1);
    ASSERT_EQ(ZLMsetstrparam(env_, ZLM_PARAM_WORKDIR, dir), 0);
    EXPECT_EQ(solve().status, ZLM_STAT_OPTIMAL);
    const std::string log = std::string(dir) + "/clone1.log";
    std::ifstream in(log);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(second.rfind("Log for '", 0), 0u) << second;
    EXPECT_NE(second.find("afiro.mps.gz' Clone_1 (V"), std::string::npos) << second;
    std::remove(log.c_str());
    rmdir(dir);
}

TEST_F(Concurrent, InfeasibleProblemsKeepTheirStatus) {
    // x + y <= -1 with nonnegative columns; and a column whose bounds
    // contradict each other.
    const double obj[] = {1.0, 1.0}, rhs[] = {-1.0}, lb[] = {0.0, 0.0}, ub[] = {10.0, 10.0};
    const char sense[] = {'L'};
    const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
    const double val[] = {1.0, 1.0};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, ZLM_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_CONCURRENT);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 3);
    EXPECT_EQ(solve().status, ZLM_STAT_INFEASIBLE);
    const int j = 1;
    const char lu = 'L';
    const double b = 20.0;
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, &lu, &b), 0);
    EXPECT_EQ(solve().status, ZLM_STAT_INFEASIBLE);
}

void collect(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

// The results channel writes into *out only.
bool results_into(ZLMENVptr env, std::string* out) {
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    if (ZLMgetchannels(env, &results, &warning, &error, &log) != 0) return false;
    ZLMdisconnectchannel(env, results);
    return ZLMaddfuncdest(env, results, out, collect) == 0;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The problem is presolved once, before the clones start, and the clones
// race on the reduced problem; the winner's basis is carried back and the
// finishing run reaches the optimum. With presolve off nothing presolves.
TEST_F(Concurrent, ClonesShareOnePresolve) {
    const auto opt = lptest::known_optima();
    if (opt.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    std::string out;
    ASSERT_TRUE(results_into(env_, &out));
    ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_CONCURRENT);
    ZLMsetintparam(env_, ZLM_PARAM_PARALLELMODE, 1);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 6);
    for (const char* name : {"scagr25", "bandm", "agg2", "standata"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name).c_str(), nullptr), 0);
        for (int preind : {1, 0}) {
            ZLMsetintparam(env_, ZLM_PARAM_PREIND, preind);
            ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1);
            out.clear();
            const outcome o = solve();
            ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
            EXPECT_EQ(o.status, ZLM_STAT_OPTIMAL);
            EXPECT_NEAR(o.objective, opt.at(name), 1e-6 * std::max(1.0, std::fabs(opt.at(name))));
            EXPECT_EQ(occurrences(out, "Presolve time"), static_cast<size_t>(preind)) << out;
            // Values within their bounds.
            const int n = ZLMgetnumcols(env_, lp_);
            std::vector<double> x(n), lb(n), ub(n);
            ZLMgetx(env_, lp_, x.data(), 0, n - 1);
            ZLMgetlb(env_, lp_, lb.data(), 0, n - 1);
            ZLMgetub(env_, lp_, ub.data(), 0, n - 1);
            for (int j = 0; j < n; ++j) {
                EXPECT_GE(x[j], lb[j] - 1e-6);
                EXPECT_LE(x[j], ub[j] + 1e-6);
            }
            // A re-solve from the basis left needs no iteration.
            ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1);
            ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_PRIMAL);
            ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
            EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
            ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_CONCURRENT);
        }
    }
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
}

// The winner's basis found on the presolved problem is mapped back with its
// values, so the finishing run on the caller's problem only confirms it:
// the whole run takes the iterations of the dual simplex alone (the winner
// on these), not those of a second solve from a basis without values.
TEST_F(Concurrent, TheFinishingRunStartsFromTheWinnersSolution) {
    const auto opt = lptest::known_optima();
    if (opt.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ZLMsetintparam(env_, ZLM_PARAM_PARALLELMODE, 1);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 6);
    for (const char* name : {"brandy", "vtpbase", "scorpion"}) {
        SCOPED_TRACE(name);
        const auto [alone, raced] = alone_and_raced(name);
        EXPECT_EQ(raced.status, ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(raced.objective, opt.at(name), 1e-9 * std::max(1.0, std::fabs(opt.at(name))));
        EXPECT_LE(raced.iterations, alone.iterations + alone.iterations / 10 + 2);
    }
}

// The race's members solve copies of the reduced problem as the presolved
// problem they are: a dual member that wins takes the dual's own path there,
// the bounds it gives one-sided columns from the rows included, and the
// finishing run on the caller's problem is the dual's own too.
TEST_F(Concurrent, AWinningDualMemberSolvesAsTheDualAlone) {
    const auto opt = lptest::known_optima();
    if (opt.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ZLMsetintparam(env_, ZLM_PARAM_PARALLELMODE, 1);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 2);
    int dual_wins = 0;
    for (const char* name : {"stocfor1", "sc205", "agg", "e226", "kb2", "share1b"}) {
        SCOPED_TRACE(name);
        const auto [alone, raced] = alone_and_raced(name);
        EXPECT_NEAR(raced.objective, opt.at(name), 1e-9 * std::max(1.0, std::fabs(opt.at(name))));
        if (raced.method != ZLM_ALG_DUAL) continue;
        ++dual_wins;
        EXPECT_EQ(raced.iterations, alone.iterations);
        // The finishing run is the one the dual alone makes after its own
        // presolve; one that solved the start norms of the whole problem
        // took 5% to 40% more ticks here.
        EXPECT_LE(raced.ticks, 1.03 * alone.ticks);
    }
    EXPECT_GT(dual_wins, 0);
}

// A deterministic tick limit counts from the start of the call for every
// member: the member on the calling thread is left what a task is left,
// the shared presolve and the copies taken off, so a limit below what the
// race needs stops it at the limit on every thread count.
TEST_F(Concurrent, ATickLimitLeavesTheCallingThreadsMemberWhatItLeavesATask) {
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ZLMsetintparam(env_, ZLM_PARAM_PARALLELMODE, 1);
    ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_CONCURRENT);
    // The simplex members check the limit every few pivots; the barrier
    // checks it once an iteration, which on degen3 is a few per cent of
    // the limit. Keep it out, so the bound below measures the hand-over.
    ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, -1);
    for (const char* name : {"greenbea", "degen3"}) {
        SCOPED_TRACE(name);
        if (ZLMreadcopyprob(env_, lp_, lptest::netlib(name, "netlib-large").c_str(), nullptr) != 0) continue;
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 2);
        ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 1e75);
        const outcome whole = solve();
        ASSERT_EQ(whole.status, ZLM_STAT_OPTIMAL);
        // Past the presolve, short of the members' end.
        const double limit = 0.6 * whole.ticks;
        ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, limit);
        for (int threads : {2, 3}) {
            ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads);
            const outcome cut = solve();
            EXPECT_EQ(cut.status, ZLM_STAT_ABORT_DETTIME_LIM);
            // The checks come at intervals: a little past the limit, not
            // the presolve's ticks past it.
            EXPECT_LE(cut.ticks, 1.025 * limit);
        }
    }
}

// The dual member runs on the calling thread, the primal as a task of the
// team. Where the primal wins (these models without presolve), the primal's
// thread stops the dual; the winner, its answer and the counts are the same
// on every run and every thread count, and the stopped member leaves the
// caller's environment ready for the next solve.
// The non-dual members start a fixed handicap behind: a primal whose work
// is below the dual's by less than that leaves the win to the dual, one
// ahead by more wins, and its win stops the dual on the calling thread.
TEST_F(Concurrent, APrimalWinStopsTheMemberOnTheCallingThread) {
    const auto opt = lptest::known_optima();
    if (opt.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const auto large = lptest::known_optima("netlib-large");
    if (large.empty()) GTEST_SKIP() << "needs ../shared/data/netlib-large";
    // The simplex race: with the crossover off the barrier stays out.
    ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, -1);
    ZLMsetintparam(env_, ZLM_PARAM_PARALLELMODE, 1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    struct race_case {
        const char* name;
        const char* set;
        int winner;
    };
    // Alone, the primal needs 0.9 ticks on standata where the dual needs
    // 3.9; 69 and 61 on nesm and woodw, where the dual needs 186 and 168.
    for (const race_case& c : {race_case{"standata", "netlib", ZLM_ALG_DUAL},
                               race_case{"nesm", "netlib-large", ZLM_ALG_PRIMAL},
                               race_case{"woodw", "netlib-large", ZLM_ALG_PRIMAL}}) {
        SCOPED_TRACE(c.name);
        const double known = std::string(c.set) == "netlib" ? opt.at(c.name) : large.at(c.name);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(c.name, c.set).c_str(), nullptr), 0);
        ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_CONCURRENT);
        std::vector<outcome> runs;
        for (int threads : {2, 3, 2, 5}) {
            ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads);
            runs.push_back(solve());
        }
        for (const outcome& o : runs) {
            EXPECT_EQ(o.status, ZLM_STAT_OPTIMAL);
            EXPECT_NEAR(o.objective, known, 1e-9 * std::max(1.0, std::fabs(known)));
            EXPECT_EQ(o.method, c.winner);
            EXPECT_EQ(o.ticks, runs[0].ticks);
            EXPECT_EQ(o.iterations, runs[0].iterations);
        }
        ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_DUAL);
        const outcome dual = solve();
        EXPECT_EQ(dual.status, ZLM_STAT_OPTIMAL);
        // The dual alone may end with a primal clean-up, which its solution
        // then names: the primal's win shows in the work instead.
        if (c.winner == ZLM_ALG_PRIMAL) {
            EXPECT_LT(runs[0].ticks, dual.ticks);
        } else {
            EXPECT_EQ(dual.method, ZLM_ALG_DUAL);
        }
    }
}

// The hidden parameter that has the factorization check for limits itself.
constexpr int kLuTermCheck = 1137;

// The race's members after the first run with the factorization's own limit
// check (hidden 1137 at 1): a limit met inside an elimination must end the
// run at its limit, with a basis, as a limit met between iterations does,
// never as an error without a status. The limits step through the run, so
// that some land inside factorizations; the race is cut the same way (a
// race no member finished leaves the stop to the dual alone, past its
// limit before it has a basis).
TEST_F(Concurrent, ALimitMetInsideAFactorizationStopsTheRunWithABasis) {
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    if (ZLMreadcopyprob(env_, lp_, lptest::netlib("greenbea", "netlib-large").c_str(), nullptr) != 0)
        GTEST_SKIP() << "needs ../shared/data/netlib-large";
    const int rows = ZLMgetnumrows(env_, lp_), cols = ZLMgetnumcols(env_, lp_);
    std::vector<int> cstat(cols), rstat(rows);
    ZLMsetintparam(env_, ZLM_PARAM_PARALLELMODE, 1);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 2);
    for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL, ZLM_ALG_CONCURRENT}) {
        SCOPED_TRACE(method);
        ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, method);
        ZLMsetintparam(env_, kLuTermCheck, method == ZLM_ALG_CONCURRENT ? 0 : 1);
        ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 1e75);
        const outcome whole = solve();
        ASSERT_EQ(whole.status, ZLM_STAT_OPTIMAL);
        for (int step = 1; step <= 12; ++step) {
            const double limit = (0.1 + 0.07 * step) * whole.ticks;
            SCOPED_TRACE(limit);
            ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, limit);
            const outcome cut = solve();
            EXPECT_EQ(cut.status, ZLM_STAT_ABORT_DETTIME_LIM);
            if (method != ZLM_ALG_CONCURRENT) {
                EXPECT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
            }
        }
    }
    ZLMsetintparam(env_, kLuTermCheck, 0);
}

}  // namespace

namespace {

// A transportation problem with every arc: 55 sources (L rows, supply) and
// 55 sinks (G rows, demand), 3,025 columns with two entries of 1 each.
struct transport {
    static constexpr int kSide = 55;
    int n = kSide * kSide, m = 2 * kSide;
    std::vector<double> obj, rhs, val, lb, ub;
    std::vector<char> sense;
    std::vector<int> beg, cnt, ind;
    transport() {
        for (int i = 0; i < kSide; ++i) {
            rhs.push_back(20.0 + i % 7);
            sense.push_back('L');
        }
        for (int j = 0; j < kSide; ++j) {
            rhs.push_back(15.0 + j % 5);
            sense.push_back('G');
        }
        for (int i = 0; i < kSide; ++i)
            for (int j = 0; j < kSide; ++j) {
                obj.push_back(1.0 + (7 * i + 3 * j) % 11 + 0.01 * ((i * j) % 13));
                beg.push_back(static_cast<int>(ind.size()));
                cnt.push_back(2);
                ind.push_back(i);
                ind.push_back(kSide + j);
                val.push_back(1.0);
                val.push_back(1.0);
                lb.push_back(0.0);
                ub.push_back(1e20);
            }
    }
};

}  // namespace

// The automatic method solves a pure network matrix with the dual simplex
// alone: there the dual is many times faster than the primal, and its ticks
// run ahead of its time, so a race would only hold its win back. A near
// copy with one entry that is not of magnitude 1 races as before, and so
// does the concurrent method asked for by name. Each reaches the dual's
// optimum on its problem with the rows met.
TEST_F(Concurrent, TheAutomaticMethodSolvesNetworksWithTheDualAlone) {
    std::string out;
    ASSERT_TRUE(results_into(env_, &out));
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 2);
    ZLMsetintparam(env_, ZLM_PARAM_PARALLELMODE, 1);
    struct method_case {
        const char* name;
        double coefficient;  // of the first column's sink entry
        int method;
        bool races;
    };
    double reference = 0.0;
    for (const method_case& c : {method_case{"network, dual alone", 1.0, ZLM_ALG_DUAL, false},
                                 method_case{"network, automatic", 1.0, ZLM_ALG_AUTOMATIC, false},
                                 method_case{"network, concurrent by name", 1.0, ZLM_ALG_CONCURRENT, true},
                                 method_case{"one entry 2, dual alone", 2.0, ZLM_ALG_DUAL, false},
                                 method_case{"one entry 2, automatic", 2.0, ZLM_ALG_AUTOMATIC, true}}) {
        SCOPED_TRACE(c.name);
        transport t;
        t.val[1] = c.coefficient;
        ASSERT_EQ(ZLMcopylp(env_, lp_, t.n, t.m, ZLM_MIN, t.obj.data(), t.rhs.data(), t.sense.data(), t.beg.data(),
                            t.cnt.data(), t.ind.data(), t.val.data(), t.lb.data(), t.ub.data(), nullptr),
                  0);
        ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, c.method);
        ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1);
        out.clear();
        const outcome o = solve();
        ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
        EXPECT_EQ(o.status, ZLM_STAT_OPTIMAL);
        EXPECT_EQ(occurrences(out, "Parallel mode: deterministic"), c.races ? 1u : 0u) << out;
        if (c.method == ZLM_ALG_DUAL) reference = o.objective;
        EXPECT_NEAR(o.objective, reference, 1e-9 * std::fabs(reference));
        std::vector<double> x(t.n), activity(t.m, 0.0);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, t.n - 1), 0);
        for (int j = 0; j < t.n; ++j) {
            EXPECT_GE(x[j], -1e-9);
            for (int k = t.beg[j]; k < t.beg[j] + t.cnt[j]; ++k) activity[t.ind[k]] += t.val[k] * x[j];
        }
        for (int i = 0; i < t.m; ++i) {
            const double tol = 1e-6 * (1.0 + t.rhs[i]);
            if (t.sense[i] == 'L') { EXPECT_LE(activity[i], t.rhs[i] + tol) << i; }
            if (t.sense[i] == 'G') { EXPECT_GE(activity[i], t.rhs[i] - tol) << i; }
        }
    }
}

// The team of a concurrent run holds only the threads its clones use, yet
// the counting rule sees every thread the LP may use: on a problem with
// sixteen times more columns than rows, ten threads race sifting as a
// third clone (its clone log appears) and nine do not, the run reports the
// threads it was given, the winner and the answer are the same, and two
// races of the same clones take the same ticks.
TEST_F(Concurrent, TheCountingRuleSeesEveryThreadOfTheRun) {
    std::string out;
    ASSERT_TRUE(results_into(env_, &out));
    char dir[] = "/tmp/zelmo_teamXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(ZLMsetstrparam(env_, ZLM_PARAM_WORKDIR, dir), 0);
    ZLMsetintparam(env_, ZLM_PARAM_CLONELOG, 1);
    ZLMsetintparam(env_, ZLM_PARAM_PARALLELMODE, 1);
    ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_CONCURRENT);
    // The simplex and sifting race: with the crossover off the barrier
    // stays out, so the third clone is sifting's alone.
    ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, -1);
    transport t;
    ASSERT_GE(t.n / 16, t.m);
    std::vector<outcome> runs;
    for (int threads : {9, 10, 3}) {
        SCOPED_TRACE(threads);
        ASSERT_EQ(ZLMcopylp(env_, lp_, t.n, t.m, ZLM_MIN, t.obj.data(), t.rhs.data(), t.sense.data(), t.beg.data(),
                            t.cnt.data(), t.ind.data(), t.val.data(), t.lb.data(), t.ub.data(), nullptr),
                  0);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads);
        ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1);
        out.clear();
        runs.push_back(solve());
        ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
        EXPECT_EQ(runs.back().status, ZLM_STAT_OPTIMAL);
        EXPECT_EQ(occurrences(out, "using up to " + std::to_string(threads) + " threads"), 1u) << out;
        const std::string third = std::string(dir) + "/clone2.log";
        EXPECT_EQ(access(third.c_str(), F_OK) == 0, threads == 10);
        std::remove(third.c_str());
        std::remove((std::string(dir) + "/clone1.log").c_str());
    }
    rmdir(dir);
    // Sifting's race does not change the winner here: the dual's work is
    // the least.
    for (const outcome& o : runs) {
        EXPECT_NEAR(o.objective, runs[0].objective, 1e-9 * std::fabs(runs[0].objective));
        EXPECT_EQ(o.method, runs[0].method);
    }
    EXPECT_EQ(runs[2].ticks, runs[0].ticks);
}
