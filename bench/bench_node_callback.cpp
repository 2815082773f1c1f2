// What an empty node callback costs the search: the same MIPLIB 3 model
// solved without callbacks and with a node callback that only returns, and
// the node count, so that the difference reads as time per node.
// bench/node_callback_overhead.py measures the same through Python.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "zelmo/zelmo.h"

namespace {

const std::string kModel = std::string(ZELMO_TEST_DATA) + "/miplib3/p0033.mps.gz";

int empty_node(ZLMCENVptr, void*, int, void*, ZLMCNT*, int* action) {
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

void solve(benchmark::State& state, bool callback) {
    if (!std::ifstream(kModel)) {
        state.SkipWithError("no test data");
        return;
    }
    long long nodes = 0;
    for (auto _ : state) {
        // A fresh environment each time: a solve leaves MIP starts behind
        // that would set the next one on another road.
        state.PauseTiming();
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ZLMLPptr lp = ZLMcreateprob(env, &st, "bench");
        ZLMSsetnodecallbackfunc(env, callback ? empty_node : nullptr, nullptr);
        ZLMreadcopyprob(env, lp, kModel.c_str(), nullptr);
        state.ResumeTiming();
        if (ZLMmipopt(env, lp) != 0) state.SkipWithError("solve failed");
        state.PauseTiming();
        nodes = ZLMgetnodecnt(env, lp);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}

void BM_NoCallback(benchmark::State& state) { solve(state, false); }
void BM_EmptyNodeCallback(benchmark::State& state) { solve(state, true); }

BENCHMARK(BM_NoCallback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyNodeCallback)->Unit(benchmark::kMillisecond);

}  // namespace
