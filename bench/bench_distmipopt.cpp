// ZLMSdistmipopt against the local ZLMmipopt on harder MIPLIB 3 models:
// 1, 2 and 4 workers (child processes of zelmo-worker, one thread each)
// beside the local search at 1, 2 and 4 threads. Counters: nodes, the
// status, the ramp-up's share of the run and its winner.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "distmip_bench_log.hpp"
#include "zelmo/zelmo.h"

namespace {

using distmip_bench::capture;
using distmip_bench::seconds_after;
using distmip_bench::worker_path;

void run(benchmark::State& state, const char* name, int workers, int threads) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/" + name + ".mps.gz";
    if (access(path.c_str(), R_OK) != 0) {
        state.SkipWithError("miplib3 data absent");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, workers > 0 ? 1 : threads);
        std::string log;
        ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, lg = nullptr;
        ZLMgetchannels(env, &res, &warn, &err, &lg);
        ZLMaddfuncdest(env, res, &log, capture);
        ZLMLPptr lp = ZLMcreateprob(env, &st, name);
        ZLMreadcopyprob(env, lp, path.c_str(), nullptr);
        if (workers > 0) {
            std::string text = "<vmc>";
            for (int i = 0; i < workers; ++i)
                text += "<machine><transport type='process'><cmdline><item value='" + worker_path() +
                        "'/><item value='-stdio'/></cmdline></transport></machine>";
            ZLMScopyvmconfig(env, (text + "</vmc>").c_str());
            ZLMsetintparam(env, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DYNAMIC);
        }
        state.ResumeTiming();
        const int rc = workers > 0 ? ZLMSdistmipopt(env, lp) : ZLMmipopt(env, lp);
        state.PauseTiming();
        state.counters["rc"] = rc;
        state.counters["status"] = ZLMgetstat(env, lp);
        state.counters["nodes"] = static_cast<double>(ZLMgetnodecnt(env, lp));
        if (workers > 0) {
            state.counters["rampup_s"] = seconds_after(log, "Ramp-up time = ");
            state.counters["winner"] = seconds_after(log, "Ramp-up finished (winner: ");
        }
        ZLMdelfuncdest(env, res, &log, capture);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        state.ResumeTiming();
    }
}

#define DISTMIP_BENCH(model)                                                                              \
    BENCHMARK_CAPTURE(run, model##_local1, #model, 0, 1)->Unit(benchmark::kSecond)->Iterations(1);        \
    BENCHMARK_CAPTURE(run, model##_local2, #model, 0, 2)->Unit(benchmark::kSecond)->Iterations(1);        \
    BENCHMARK_CAPTURE(run, model##_local4, #model, 0, 4)->Unit(benchmark::kSecond)->Iterations(1);        \
    BENCHMARK_CAPTURE(run, model##_dist1, #model, 1, 1)->Unit(benchmark::kSecond)->Iterations(1);         \
    BENCHMARK_CAPTURE(run, model##_dist2, #model, 2, 1)->Unit(benchmark::kSecond)->Iterations(1);         \
    BENCHMARK_CAPTURE(run, model##_dist4, #model, 4, 1)->Unit(benchmark::kSecond)->Iterations(1)

DISTMIP_BENCH(bell5);
DISTMIP_BENCH(misc07);
DISTMIP_BENCH(pk1);
DISTMIP_BENCH(stein45);
DISTMIP_BENCH(misc03);
DISTMIP_BENCH(p0201);
DISTMIP_BENCH(rgn);
DISTMIP_BENCH(vpm2);
DISTMIP_BENCH(10teams);

}  // namespace
