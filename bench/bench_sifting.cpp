// Sifting against the dual simplex on generated wide LPs (covering rows
// with a few packing rows, as in crew scheduling) of growing width and a
// fixed row count: time per cold solve. Where sifting starts to win is the
// width from which the automatic choice should prefer it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

struct wide_lp {
    int m = 0, n = 0;
    std::vector<double> obj, lb, ub, rhs, val;
    std::vector<char> sense;
    std::vector<int> beg, cnt, ind;
};

wide_lp make_wide(int m, int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    wide_lp p;
    p.m = m;
    p.n = n;
    for (int i = 0; i < m; ++i) {
        const bool packing = i % 7 == 6;
        p.sense.push_back(packing ? 'L' : 'G');
        p.rhs.push_back(packing ? 0.5 * n / m : 1.0 + 9.0 * u(gen));
    }
    for (int j = 0; j < n; ++j) {
        p.beg.push_back(static_cast<int>(p.ind.size()));
        const int k = 2 + static_cast<int>(u(gen) * 4);
        std::vector<int> rows;
        while (static_cast<int>(rows.size()) < std::min(k, m)) {
            const int r = static_cast<int>(u(gen) * m);
            if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
        }
        std::sort(rows.begin(), rows.end());
        for (int r : rows) {
            p.ind.push_back(r);
            p.val.push_back(0.5 + u(gen) * 2.0);
        }
        p.cnt.push_back(static_cast<int>(rows.size()));
        p.obj.push_back(1.0 + 10.0 * u(gen));
        p.lb.push_back(0.0);
        p.ub.push_back(j % 3 == 0 ? 2.0 : ZLM_INFBOUND);
    }
    return p;
}

// method: 2 dual simplex, 5 sifting. Each iteration loads the problem anew,
// so that no basis or work LP carries over.
void solve_wide(benchmark::State& state, int method) {
    const int m = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const wide_lp p = make_wide(m, n, 17);
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
    ZLMsetintparam(env, ZLM_PARAM_SIFTDISPLAY, 0);
    ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, method);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "wide");
    double objective = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        ZLMcopylp(env, lp, p.n, p.m, ZLM_MIN, p.obj.data(), p.rhs.data(), p.sense.data(), p.beg.data(), p.cnt.data(),
                  p.ind.data(), p.val.data(), p.lb.data(), p.ub.data(), nullptr);
        state.ResumeTiming();
        if (ZLMlpopt(env, lp) != 0 || ZLMgetstat(env, lp) != ZLM_STAT_OPTIMAL) {
            state.SkipWithError("not solved");
            break;
        }
        ZLMgetobjval(env, lp, &objective);
    }
    state.counters["objective"] = objective;
    state.counters["sift_iterations"] = static_cast<double>(ZLMgetsiftitcnt(env, lp));
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

void widths(benchmark::internal::Benchmark* b) {
    // At least four columns per row: narrower instances of this family are
    // infeasible.
    for (int m : {50, 200})
        for (int n : {500, 1000, 2000, 4000, 8000, 32000, 128000})
            if (n >= 4 * m) b->Args({m, n});
}

BENCHMARK_CAPTURE(solve_wide, dual, 2)->Apply(widths)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(solve_wide, sifting, 5)->Apply(widths)->Unit(benchmark::kMillisecond);

}  // namespace
