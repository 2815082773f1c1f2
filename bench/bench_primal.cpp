// The primal simplex on the shared netlib set: time per solve from the
// slack basis, with the iteration count as a counter.
#include <benchmark/benchmark.h>

#include <string>

#include "problem/problem.hpp"
#include "simplex/primal_driver.hpp"
#include "zelmo/zelmo.h"

namespace {

const char* const kModels[] = {"afiro", "adlittle", "sc205", "bandm", "scfxm1", "e226", "agg2",
                               "sctap1", "stocfor1", "scorpion", "israel", "degen2", "etamacro", "finnis"};

void BM_PrimalNetlib(benchmark::State& state) {
    const char* name = kModels[state.range(0)];
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMLPptr lp = ZLMcreateprob(env, &st, name);
    if (lp == nullptr || ZLMreadcopyprob(env, lp, path.c_str(), nullptr) != 0) {
        state.SkipWithError("model not found");
    } else {
        zelmo::primal_outcome out{};
        for (auto _ : state) {
            if (zelmo::pspx_solve(reinterpret_cast<zelmo::zlmenv*>(env), reinterpret_cast<zelmo::zlmlp*>(lp), 0,
                                  &out, nullptr) != 0) {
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
BENCHMARK(BM_PrimalNetlib)->DenseRange(0, sizeof(kModels) / sizeof(kModels[0]) - 1)->Unit(benchmark::kMillisecond);

}  // namespace
