// Row solves eᵢᵀB⁻¹ on the factor a dual simplex run leaves on a
// netlib-large model (presolve off): the time of one sweep over all rows,
// best of the sweeps, so that a change to the solve kernels can be timed on
// a real factor without the noise of a whole run.
//
// Beside it, the transposed L stage alone, over every position (the time
// of 100 passes):
//  - dots: the dot products in their stored order, as the solves sum them;
//  - two_sums: the same terms in two interleaved sums (other bits: only
//    the bound on what a split of the one addition chain could buy);
//  - chain: the stored values summed alone (one chain, no gathers).
// The gap between dots and two_sums is what the fixed order (one addition
// chain per column) costs; compare only figures of one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "lu/lu_solve.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

struct Solved {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    zelmo::lu_factor* f = nullptr;
    ~Solved() {
        if (lp != nullptr) ZLMfreeprob(env, &lp);
        if (env != nullptr) ZLMcloseZELMO(&env);
    }
};

// Null factor when the model is absent or the run leaves no factor.
void solve(const char* name, Solved* s) {
    int st = 0;
    s->env = ZLMopenZELMO(&st);
    if (s->env == nullptr) return;
    ZLMsetintparam(s->env, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(s->env, ZLM_PARAM_LPMETHOD, 2);
    s->lp = ZLMcreateprob(s->env, &st, name);
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib-large/" + name + ".mps.gz";
    if (s->lp == nullptr || ZLMreadcopyprob(s->env, s->lp, path.c_str(), nullptr) != 0 ||
        ZLMlpopt(s->env, s->lp) != 0)
        return;
    // The run may let its last factor go; a row of the basis inverse
    // factors the final basis again.
    std::vector<double> y(static_cast<std::size_t>(ZLMgetnumrows(s->env, s->lp)));
    if (ZLMbinvrow(s->env, s->lp, 0, y.data()) != 0) return;
    zelmo::lu_factor* f = reinterpret_cast<zelmo::zlmlp*>(s->lp)->factor;
    if (f != nullptr && f->factored != 0) s->f = f;
}

template <class T>
double ms_since(T t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

template <class V, class P>
double row_sweep(zelmo::LuFactor<V, P>& f, zelmo::spx_svec* out, std::int64_t* total) {
    const auto t0 = std::chrono::steady_clock::now();
    for (std::int32_t i = 0; i < f.rows; ++i) {
        zelmo::lu_btran_unit_sparse(f, out, i, nullptr);
        *total += out->count;
    }
    return ms_since(t0);
}

// kPasses passes of the transposed L stage over every position, in the
// given form.
constexpr int kPasses = 100;

template <int Form, class V, class P>
double lower_pass(const zelmo::LuFactor<V, P>& f, std::vector<V>& rw, V* sink) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kPasses; ++pass)
    for (std::int32_t k = f.rows - 1; k >= f.tri1_count; --k) {
        V v = V(1), v2 = V(0);
        const std::int64_t b = f.l_start[k], e = f.l_end[k];
        if constexpr (Form == 0) {
            for (std::int64_t t = b; t < e; ++t) v += f.l_val[t] * rw[f.l_ind[t]];
        } else if constexpr (Form == 1) {
            std::int64_t t = b;
            for (; t + 1 < e; t += 2) {
                v += f.l_val[t] * rw[f.l_ind[t]];
                v2 += f.l_val[t + 1] * rw[f.l_ind[t + 1]];
            }
            if (t < e) v += f.l_val[t] * rw[f.l_ind[t]];
        } else {
            for (std::int64_t t = b; t < e; ++t) v += f.l_val[t];
        }
        v += v2;
        // Kept small so that the values stay finite through the pass.
        rw[f.lpos_row[k]] = v * V(1e-300);
        *sink += v;
    }
    return ms_since(t0);
}

void BM_RowSolves(benchmark::State& state, const char* name) {
    Solved s;
    solve(name, &s);
    if (s.f == nullptr) {
        state.SkipWithError("model not found or no factor left");
        return;
    }
    zelmo::with_factor(*s.f, [&](auto& f) {
        using V = typename std::remove_reference_t<decltype(f)>::value_type;
        const std::int32_t m = f.rows;
        std::vector<std::int32_t> ind(m);
        std::vector<double> val(m);
        zelmo::spx_svec out{};
        out.ind = ind.data();
        out.val = val.data();
        std::vector<V> rw(m, V(0.5));
        double rows = 1e300, dots = 1e300, two = 1e300, chain = 1e300;
        std::int64_t total = 0;
        V sink = 0;
        for (auto _ : state) {
            rows = std::min(rows, row_sweep(f, &out, &total));
            dots = std::min(dots, lower_pass<0>(f, rw, &sink));
            two = std::min(two, lower_pass<1>(f, rw, &sink));
            chain = std::min(chain, lower_pass<2>(f, rw, &sink));
        }
        state.counters["rows_ms"] = rows;
        state.counters["l_dots_ms"] = dots;
        state.counters["l_two_sums_ms"] = two;
        state.counters["l_chain_ms"] = chain;
        state.counters["l_nnz"] = static_cast<double>(f.l_nnz);
        state.counters["dense_mode"] = f.dense_mode;
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(sink);
    });
}

BENCHMARK_CAPTURE(BM_RowSolves, pilot87, "pilot87")->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowSolves, dfl001, "dfl001")->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowSolves, maros_r7, "maros-r7")->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowSolves, d2q06c, "d2q06c")->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
