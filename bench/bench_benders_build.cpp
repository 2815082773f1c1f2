// The Benders decomposition build alone on generated two-stage models, up
// to 10^3 scenarios and 10^6 nonzeros: the automatic partition and its
// split into blocks, then the build and completion of master and
// subproblems. Each should grow linearly with the nonzeros; a second build
// on the unchanged problem costs nothing.
#include <benchmark/benchmark.h>

#include "common/two_stage_models.hpp"
#include "mip/benders/benders.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

struct loaded {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    explicit loaded(const twostage::model& m) {
        int st = 0;
        env = ZLMopenZELMO(&st);
        lp = ZLMcreateprob(env, &st, m.name.c_str());
        m.load(env, lp);
    }
    ~loaded() {
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    zelmo::zlmenv* raw_env() { return reinterpret_cast<zelmo::zlmenv*>(env); }
    zelmo::zlmlp* raw() { return reinterpret_cast<zelmo::zlmlp*>(lp); }
};

twostage::model make(int family, int scenarios) {
    switch (family) {
        case 0: return twostage::newsvendor(20, scenarios);
        case 1: return twostage::facility_location(10, 50, scenarios);
        default: return twostage::farmer(scenarios);
    }
}

// Partition, split and build of a fresh copy each iteration.
void BM_BendersBuild(benchmark::State& st) {
    const twostage::model m = make(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
    for (auto _ : st) {
        st.PauseTiming();
        loaded p(m);
        st.ResumeTiming();
        int rc = zelmo::benders_read_partition(p.raw_env(), p.raw(), 0, 0);
        zelmo::benders_record* r = p.raw()->benders;
        if (rc == 0) rc = zelmo::bend_split_blocks(p.raw_env(), p.raw(), &r->count, r->partition);
        if (rc == 0) rc = zelmo::benders_build(p.raw_env(), p.raw());
        if (rc != 0) st.SkipWithError("build failed");
        st.PauseTiming();
        st.counters["subproblems"] = r != nullptr && r->decomposition != nullptr ? r->decomposition->count : 0;
        st.ResumeTiming();
    }
    st.counters["nonzeros"] = static_cast<double>(m.nonzeros());
    st.counters["ns_per_nz"] =
        benchmark::Counter(static_cast<double>(m.nonzeros()), benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

// The second call on an unchanged problem.
void BM_BendersRebuild(benchmark::State& st) {
    const twostage::model m = make(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
    loaded p(m);
    zelmo::benders_read_partition(p.raw_env(), p.raw(), 0, 0);
    zelmo::benders_record* r = p.raw()->benders;
    zelmo::bend_split_blocks(p.raw_env(), p.raw(), &r->count, r->partition);
    if (zelmo::benders_build(p.raw_env(), p.raw()) != 0) st.SkipWithError("build failed");
    for (auto _ : st) benchmark::DoNotOptimize(zelmo::benders_build(p.raw_env(), p.raw()));
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int family : {0, 1, 2})
        for (int s : {10, 100, 1000}) b->Args({family, s});
}

BENCHMARK(BM_BendersBuild)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BendersRebuild)->Args({1, 1000})->Unit(benchmark::kMicrosecond);

}  // namespace
