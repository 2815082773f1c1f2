// The node log under a synthetic parallel search: 10^6 node events from 8
// writers with interleaved stamps, queued and printed in (ticks, worker)
// order with a line for every node. Reports the time per event and checks
// that the log charged no ticks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "mip/pool/node_log.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace {

std::uint64_t g_now = 0;
std::uint64_t bench_clock(zelmo::zlmenv*, std::int32_t* worker) {
    *worker = 0;
    return g_now;
}

void discard(void*, const char*) {}

void BM_NodeLogQueue(benchmark::State& state) {
    const int writers = 8;
    const std::int64_t n = state.range(0);
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    auto* e = reinterpret_cast<zelmo::zlmenv*>(env);
    zelmo::chan_add_func_dest(e, e->channel[zelmo::kChanResults], nullptr, &discard);
    ZLMsetlongparam(env, ZLM_PARAM_MIPINTERVAL, 1);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "bench");
    zelmo::nodelog_clock = bench_clock;
    std::mt19937_64 rng(8);
    const std::uint64_t ticks = zelmo::clk_count(zelmo::clk_current(e));
    for (auto _ : state) {
        zelmo::nodelog_handle* master = nullptr;
        zelmo::nodelog_create(e, reinterpret_cast<zelmo::zlmlp*>(lp), nullptr, &master, nullptr);
        std::vector<zelmo::nodelog_handle*> h(writers, nullptr);
        for (auto*& w : h) zelmo::nodelog_attach(e, &w, master);
        std::vector<std::uint64_t> clock(writers, 0);
        g_now = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            const int w = static_cast<int>(i % writers);
            clock[w] += 1 + rng() % 1000;
            zelmo::nodelog_event ev;
            zelmo::nodelog_event_clear(&ev);
            ev.stamp_ticks = clock[w];
            ev.worker = w + 1;
            ev.is_node = 1;
            ev.node_objective = static_cast<double>(i);
            ev.iterations = i;
            ev.nodes_left = 10;
            ev.iinf = 3;
            // The slowest worker's time: what no worker can stamp below any more.
            if (w == writers - 1) g_now = *std::min_element(clock.begin(), clock.end());
            zelmo::nodelog_report(e, h[w], &ev, nullptr, nullptr);
        }
        zelmo::nodelog_flush_all(e, master, nullptr, nullptr);
        for (auto*& w : h) zelmo::nodelog_release(e, &w);
        zelmo::nodelog_release(e, &master);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ticks_charged"] = static_cast<double>(zelmo::clk_count(zelmo::clk_current(e)) - ticks);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}
BENCHMARK(BM_NodeLogQueue)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
