// The aggregator: one try on each netlib model (time and substitutions), and
// a chain of two-entry rows whose substitutions must stay near-linear in the
// chain's length.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_netlib.hpp"
#include "env/env.hpp"
#include "presolve/aggregator/agg_aggregator.hpp"
#include "problem/problem.hpp"

namespace {

using namespace zelmo;

// A benchmark argument is an index into this table, and each name doubles as the file stem under
// netlib/, so a new entry needs a matching .mps.gz file there.
const char* const kModels[] = {"adlittle", "afiro", "agg", "agg2", "agg3", "bandm", "beaconfd", "blend",
                               "boeing1", "boeing2", "bore3d", "brandy", "capri", "degen2", "e226",
                               "etamacro", "finnis", "forplan", "grow7", "israel", "kb2", "lotfi", "recipe",
                               "sc105", "sc205", "sc50a", "sc50b", "scagr25", "scagr7", "scfxm1", "scorpion",
                               "sctap1", "seba", "share1b", "share2b", "standata", "standgub", "standmps",
                               "stocfor1", "vtpbase"};

// Loads the model once through the public API, then casts the handles to the internal types,
// because the presolve steps called in the loop take those.
void BM_AggregatorNetlib(benchmark::State& state) {
    const char* name = kModels[state.range(0)];
    state.SetLabel(name);
    int st = 0;
    ZLMENVptr cenv = ZLMopenZELMO(&st);
    ZLMLPptr clp = ZLMcreateprob(cenv, &st, name);
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
    if (ZLMreadcopyprob(cenv, clp, path.c_str(), nullptr) != 0) {
        // Returning before the loop leaves no iteration to run; both handles are released by hand
        // because nothing here frees them on scope exit.
        state.SkipWithError("model not readable");
        ZLMfreeprob(cenv, &clp);
        ZLMcloseZELMO(&cenv);
        return;
    }
    auto* env = reinterpret_cast<zelmo::zlmenv*>(cenv);
    auto* lp = reinterpret_cast<zelmo::zlmlp*>(clp);
    std::int64_t subst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration works on newly prepared presolve state, built and freed with the clock
        // paused, so the time covers the aggregator call alone.
        pre_prepare_copy(env, lp, 0, 0, 0);
        state.ResumeTiming();
        if (agg_run_aggregator(env, lp, nullptr, 1) != 0) state.SkipWithError("try failed");
        state.PauseTiming();
        // The count lives in the presolve state, so it must be read before pre_free_state.
        subst = lp->presolve->substitutions;
        pre_free_state(env, lp);
        state.ResumeTiming();
    }
    state.counters["substitutions"] = static_cast<double>(subst);
    ZLMfreeprob(cenv, &clp);
    ZLMcloseZELMO(&cenv);
}

// x_i - x_{i+1} = 0 for every i, and x_i + z_i <= 5 beside each.
void BM_AggregatorChain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    int st = 0;
    zelmo::zlmenv* env = env_open(&st);
    zelmo::zlmlp* lp = lp_create(env, &st, "chain");
    // Columns 0..n-1 are the x and n..2n-1 the z. Rows 0..n-2 are the equalities, and the n
    // inequalities follow. With n = 4 that makes 8 columns and 7 rows, rows 3 to 6 being the
    // inequalities.
    const int cols = 2 * n;
    const int rows = 2 * n - 1;
    std::vector<double> ub(cols, 10.0), rhs(rows, 0.0);
    std::vector<char> sense(rows, 'E');
    for (int i = n - 1; i < rows; ++i) rhs[i] = 5.0, sense[i] = 'L';
    lp_addcols_core(env, lp, cols, nullptr, nullptr, ub.data(), nullptr, nullptr);
    lp_append_rows(env, lp, rows, rhs.data(), sense.data(), nullptr, nullptr, 1);
    std::vector<int> ri, ci;
    std::vector<double> v;
    for (int i = 0; i + 1 < n; ++i) {
        ri.insert(ri.end(), {i, i});
        ci.insert(ci.end(), {i, i + 1});
        v.insert(v.end(), {1.0, -1.0});
    }
    // The equalities make all x equal, so full substitution would gather these n entries in one
    // column; moving the growing column at every step would cost quadratic time. With n = 4, i = 2
    // fills row 5 at columns 2 and 6.
    for (int i = 0; i < n; ++i) {
        ri.insert(ri.end(), {n - 1 + i, n - 1 + i});
        ci.insert(ci.end(), {i, n + i});
        v.insert(v.end(), {1.0, 1.0});
    }
    lp_append_nz_triplets(env, lp, static_cast<std::int64_t>(v.size()), ri.data(), ci.data(), v.data());
    chg_flush(env, lp);
    std::int64_t subst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pre_prepare_copy(env, lp, 0, 0, 0);
        state.ResumeTiming();
        if (agg_run_aggregator(env, lp, nullptr, 0) != 0) state.SkipWithError("try failed");
        state.PauseTiming();
        subst = lp->presolve->substitutions;
        pre_free_state(env, lp);
        state.ResumeTiming();
    }
    state.counters["substitutions"] = static_cast<double>(subst);
    // Gives Complexity() the chain length against which it fits the times.
    state.SetComplexityN(n);
    lp_free(env, &lp);
    env_close(&env);
}

// DenseRange includes its upper end, hence the - 1: 40 names give indices 0 to 39.
BENCHMARK(BM_AggregatorNetlib)->DenseRange(0, sizeof kModels / sizeof kModels[0] - 1)->Unit(benchmark::kMillisecond);
// Runs lengths 1024, 4096, 16384, 65536 and 131072; the last step only doubles, as the upper limit
// is not a power of 4.
BENCHMARK(BM_AggregatorChain)->RangeMultiplier(4)->Range(1 << 10, 1 << 17)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
