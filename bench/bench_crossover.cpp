// Crossover then simplex from a point off every vertex (the optimum moved
// a tenth of the way towards the origin, with the optimal duals), against
// the same simplex from scratch: time per solve, with the simplex
// iterations after crossover and the crossover moves as counters.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

struct Start {
    std::vector<double> x, pi;
};

void run(benchmark::State& state, const char* name, int method, bool crossover) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
    ZLMLPptr base = ZLMcreateprob(env, &st, name);
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
    if (base == nullptr || ZLMreadcopyprob(env, base, path.c_str(), nullptr) != 0) {
        state.SkipWithError("model not readable");
        ZLMcloseZELMO(&env);
        return;
    }
    ZLMLPptr ref = ZLMcloneprob(env, base, &st);
    ZLMdualopt(env, ref);
    const int n = ZLMgetnumcols(env, ref), m = ZLMgetnumrows(env, ref);
    Start s{std::vector<double>(n), std::vector<double>(m)};
    ZLMgetx(env, ref, s.x.data(), 0, n - 1);
    ZLMgetpi(env, ref, s.pi.data(), 0, m - 1);
    for (double& v : s.x) v *= 0.9;
    ZLMfreeprob(env, &ref);
    long long iterations = 0, moves = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ZLMLPptr lp = ZLMcloneprob(env, base, &st);
        if (crossover) ZLMcopystart(env, lp, nullptr, nullptr, s.x.data(), nullptr, nullptr, s.pi.data());
        state.ResumeTiming();
        if (method == ZLM_ALG_PRIMAL) ZLMprimopt(env, lp);
        else ZLMdualopt(env, lp);
        state.PauseTiming();
        iterations = ZLMLgetitcnt(env, lp);
        moves = ZLMLgetcrossppushcnt(env, lp) + ZLMLgetcrosspexchcnt(env, lp) + ZLMLgetcrossdpushcnt(env, lp) +
                ZLMLgetcrossdexchcnt(env, lp);
        ZLMfreeprob(env, &lp);
        state.ResumeTiming();
    }
    state.counters["iterations"] = static_cast<double>(iterations);
    state.counters["moves"] = static_cast<double>(moves);
    ZLMfreeprob(env, &base);
    ZLMcloseZELMO(&env);
}

void register_all() {
    for (const char* name : {"sc205", "scfxm1", "e226", "capri", "boeing1"}) {
        for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
            const std::string m = method == ZLM_ALG_PRIMAL ? "primal" : "dual";
            benchmark::RegisterBenchmark((std::string("Crossover/") + m + "/" + name).c_str(),
                                         [=](benchmark::State& st) { run(st, name, method, true); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("FromScratch/") + m + "/" + name).c_str(),
                                         [=](benchmark::State& st) { run(st, name, method, false); })
                ->Unit(benchmark::kMillisecond);
        }
    }
}

const int registered = (register_all(), 0);

}  // namespace
