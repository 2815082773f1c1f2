// The netlib set solved with presolve on and off (whole solve), presolve
// alone on the same models, and presolve on generated problems of 10^5 to
// 10^6 nonzeros, whose complexity fit should stay near linear.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "presolve/driver.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

std::vector<std::string> netlib_models() {
    std::vector<std::string> out;
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/netlib/models.tsv");
    std::string line;
    // The first line of the table is a header and is dropped. Of each later line only the first
    // word counts, blank lines give nothing, and a table that cannot be opened gives an empty
    // list, which the callers test for.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name;
        if (f >> name) out.push_back(name);
    }
    return out;
}

// Every model read, then solved by the LP entry; presolve on or off.
void BM_NetlibSolve(benchmark::State& state) {
    const auto models = netlib_models();
    if (models.empty()) {
        state.SkipWithError("no test data");
        return;
    }
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
    // The benchmark argument goes straight into the presolve switch: 1 for the first registered
    // run, 0 for the second.
    ZLMsetintparam(env, ZLM_PARAM_PREIND, static_cast<int>(state.range(0)));
    // The models are loaded once and stay in memory, so reading and unpacking the files is not in
    // the timing.
    std::vector<ZLMLPptr> lps;
    for (const auto& m : models) {
        ZLMLPptr lp = ZLMcreateprob(env, &st, m.c_str());
        ZLMreadcopyprob(env, lp, (std::string(ZELMO_TEST_DATA) + "/netlib/" + m + ".mps.gz").c_str(), nullptr);
        lps.push_back(lp);
    }
    // The same problems are solved again in each iteration; with advanced starts off, a solve does
    // not begin from the basis that the one before left behind.
    ZLMsetintparam(env, ZLM_PARAM_ADVIND, 0);
    for (auto _ : state)
        for (ZLMLPptr lp : lps) benchmark::DoNotOptimize(ZLMlpopt(env, lp));
    // Taken by reference because the free call gets the address of the handle. The problems go
    // before the environment they were created in.
    for (ZLMLPptr& lp : lps) ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}
BENCHMARK(BM_NetlibSolve)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Presolve alone over the netlib set.
void BM_NetlibPresolveOnly(benchmark::State& state) {
    const auto models = netlib_models();
    if (models.empty()) {
        state.SkipWithError("no test data");
        return;
    }
    int st = 0;
    ZLMENVptr henv = ZLMopenZELMO(&st);
    ZLMsetintparam(henv, ZLM_PARAM_SIMDISPLAY, 0);
    ZLMsetintparam(henv, 1043, 0);
    // The public handle and the internal type are two views of one object; the cast gives access
    // to the presolve functions, which the C interface does not take part in here.
    auto* env = reinterpret_cast<zelmo::zlmenv*>(henv);
    std::vector<ZLMLPptr> lps;
    for (const auto& m : models) {
        ZLMLPptr lp = ZLMcreateprob(henv, &st, m.c_str());
        ZLMreadcopyprob(henv, lp, (std::string(ZELMO_TEST_DATA) + "/netlib/" + m + ".mps.gz").c_str(), nullptr);
        lps.push_back(lp);
    }
    for (auto _ : state) {
        for (ZLMLPptr h : lps) {
            auto* lp = reinterpret_cast<zelmo::zlmlp*>(h);
            benchmark::DoNotOptimize(zelmo::pre_run_presolve(env, lp, ZLM_ALG_DUAL));
            // Dropping the state after each run lets the next iteration presolve the full problem
            // again. The cost of dropping it is included in the time.
            zelmo::pre_free_state(env, lp);
        }
    }
    for (ZLMLPptr& lp : lps) ZLMfreeprob(henv, &lp);
    ZLMcloseZELMO(&henv);
}
BENCHMARK(BM_NetlibPresolveOnly)->Unit(benchmark::kMillisecond);

// n rows and columns, five entries per column, a tenth of the columns
// fixed and a twentieth of the rows emptied by them: reductions to make.
void BM_PresolveGenerated(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    int st = 0;
    ZLMENVptr henv = ZLMopenZELMO(&st);
    ZLMsetintparam(henv, ZLM_PARAM_SIMDISPLAY, 0);
    ZLMsetintparam(henv, 1043, 0);
    ZLMLPptr h = ZLMcreateprob(henv, &st, "gen");
    // A fixed seed repeats the same matrix on each run, so timings can be compared between builds.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, n - 1);
    std::vector<int> beg, cnt, ind;
    std::vector<double> val, obj(n, 1.0), lb(n, 0.0), ub(n, 10.0), rhs(n, 1.0);
    for (int j = 0; j < n; ++j) {
        // The start is noted before the entries are added, so column j begins at 5j. At the
        // largest n, 200000, there are a million entries, well within int.
        beg.push_back(static_cast<int>(ind.size()));
        const int r = pick(rng);
        for (int k = 0; k < 5; ++k) {
            // Five consecutive rows from a random start, wrapping at n: with n = 20000 and r =
            // 19998 they are 19998, 19999, 0, 1 and 2. They are distinct because n is far above 5.
            ind.push_back((r + k) % n);
            val.push_back(1.0 + k);
        }
        cnt.push_back(5);
        // The lower bound is 0 too, so this fixes the column at zero.
        if (j % 10 == 0) ub[j] = 0.0;
    }
    std::vector<char> sense(n, 'L');
    ZLMcopylp(henv, h, n, n, ZLM_MIN, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
              val.data(), lb.data(), ub.data(), nullptr);
    auto* env = reinterpret_cast<zelmo::zlmenv*>(henv);
    auto* lp = reinterpret_cast<zelmo::zlmlp*>(h);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zelmo::pre_run_presolve(env, lp, ZLM_ALG_DUAL));
        zelmo::pre_free_state(env, lp);
    }
    // The fit runs over nonzeros, five per column: 100000 at the smallest size and 1000000 at the
    // largest.
    state.SetComplexityN(5 * static_cast<std::int64_t>(n));
    ZLMfreeprob(henv, &h);
    ZLMcloseZELMO(&henv);
}
// Between the two ends the library inserts the powers of two, so n is 20000, 32768, 65536, 131072
// and 200000. Complexity without an argument picks the best-fitting curve itself.
BENCHMARK(BM_PresolveGenerated)->RangeMultiplier(2)->Range(20000, 200000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
