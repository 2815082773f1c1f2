// The primal simplex on the shared netlib set: time per solve from the
// slack basis, with the iteration count as a counter; under the automatic
// pricing choice and under each fixed rule.
#include <benchmark/benchmark.h>

#include <string>

#include "problem/problem.hpp"
#include "simplex/primal/primal_driver.hpp"
#include "zelmo/zelmo.h"

namespace {

const char* const kModels[] = {"afiro", "adlittle", "sc205", "bandm", "scfxm1", "e226", "agg2",
                               "sctap1", "stocfor1", "scorpion", "israel", "degen2", "etamacro", "finnis"};

void solve_model(benchmark::State& state, const char* name, int pricing) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMLPptr lp = ZLMcreateprob(env, &st, name);
    if (lp == nullptr || ZLMreadcopyprob(env, lp, path.c_str(), nullptr) != 0) {
        state.SkipWithError("model not found");
    } else {
        zelmo::primal_outcome out{};
        for (auto _ : state) {
            if (zelmo::pspx_solve(reinterpret_cast<zelmo::zlmenv*>(env), reinterpret_cast<zelmo::zlmlp*>(lp),
                                  pricing, &out, nullptr) != 0) {
                state.SkipWithError("solve failed");
                break;
            }
        }
        state.SetLabel(name);
        state.counters["iterations"] = static_cast<double>(out.iterations);
    }
    if (lp != nullptr) ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

void BM_PrimalNetlib(benchmark::State& state) { solve_model(state, kModels[state.range(0)], 0); }

// Devex (1), steepest edge (2) and Dantzig (4) on the larger models.
const char* const kLarger[] = {"bandm", "scfxm1", "e226", "scorpion", "degen2", "etamacro", "finnis"};

void BM_PrimalNetlibRule(benchmark::State& state) {
    solve_model(state, kLarger[state.range(0)], static_cast<int>(state.range(1)));
}

BENCHMARK(BM_PrimalNetlib)->DenseRange(0, sizeof(kModels) / sizeof(kModels[0]) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrimalNetlibRule)
    ->ArgsProduct({benchmark::CreateDenseRange(0, sizeof(kLarger) / sizeof(kLarger[0]) - 1, 1), {1, 2, 4}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
