// Matrix queries on growing problems: ZLMgetrows over a range of rows (and
// ZLMgetcols over a range of columns) must take time linear in the
// nonzeros, never rows times nonzeros. The complexity fits report the
// exponent; a quadratic road would show as N^2.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "env/env.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

using zelmo::chg_flush;
using zelmo::env_close;
using zelmo::env_open;
using zelmo::lp_addcols_core;
using zelmo::lp_append_nz_triplets;
using zelmo::lp_append_rows;
using zelmo::lp_create;
using zelmo::lp_free;

// n columns and n rows, about five entries per column.
struct sized_problem {
    zelmo::zlmenv* env = nullptr;
    zelmo::zlmlp* lp = nullptr;
    std::int64_t nnz = 0;

    explicit sized_problem(int n) {
        int status = 0;
        env = env_open(&status);
        lp = lp_create(env, &status, "bench");
        std::vector<double> rhs(n, 1.0);
        std::vector<char> sense(n, 'L');
        lp_addcols_core(env, lp, n, nullptr, nullptr, nullptr, nullptr, nullptr);
        lp_append_rows(env, lp, n, rhs.data(), sense.data(), nullptr, nullptr, 1);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> pick(0, n - 1);
        std::vector<int> rows, cols;
        std::vector<double> vals;
        for (int j = 0; j < n; ++j) {
            int r = pick(rng);
            for (int k = 0; k < 5; ++k) {
                // Distinct rows within a column: consecutive from a random start.
                rows.push_back((r + k) % n);
                cols.push_back(j);
                vals.push_back(1.0 + k);
            }
        }
        nnz = static_cast<std::int64_t>(vals.size());
        lp_append_nz_triplets(env, lp, nnz, rows.data(), cols.data(), vals.data());
        chg_flush(env, lp);
    }
    ~sized_problem() {
        lp_free(env, &lp);
        env_close(&env);
    }
};

void run(benchmark::State& state, bool rows) {
    const int n = static_cast<int>(state.range(0));
    sized_problem p(n);
    auto* e = reinterpret_cast<ZLMENVptr>(p.env);
    auto* lp = reinterpret_cast<ZLMLPptr>(p.lp);
    std::vector<ZLMCNT> beg(n);
    std::vector<int> ind(p.nnz);
    std::vector<double> val(p.nnz);
    ZLMCNT nz = 0, surplus = 0;
    for (auto _ : state) {
        const int status = rows ? ZLMLgetrows(e, lp, &nz, beg.data(), ind.data(), val.data(), p.nnz, &surplus, 0, n - 1)
                                : ZLMLgetcols(e, lp, &nz, beg.data(), ind.data(), val.data(), p.nnz, &surplus, 0, n - 1);
        if (status != 0) state.SkipWithError("query failed");
        benchmark::DoNotOptimize(val.data());
    }
    state.SetComplexityN(p.nnz);
    state.counters["nnz"] = static_cast<double>(p.nnz);
}

void BM_GetRowsAllRows(benchmark::State& state) { run(state, true); }
void BM_GetColsAllCols(benchmark::State& state) { run(state, false); }

// A thin range of rows from a large problem: one pass over the entries,
// whatever the range.
void BM_GetRowsTenRows(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    sized_problem p(n);
    auto* e = reinterpret_cast<ZLMENVptr>(p.env);
    auto* lp = reinterpret_cast<ZLMLPptr>(p.lp);
    std::vector<ZLMCNT> beg(10);
    std::vector<int> ind(p.nnz);
    std::vector<double> val(p.nnz);
    ZLMCNT nz = 0, surplus = 0;
    for (auto _ : state) {
        if (ZLMLgetrows(e, lp, &nz, beg.data(), ind.data(), val.data(), p.nnz, &surplus, n / 2, n / 2 + 9) != 0)
            state.SkipWithError("query failed");
        benchmark::DoNotOptimize(val.data());
    }
    state.SetComplexityN(p.nnz);
}

BENCHMARK(BM_GetRowsAllRows)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();
BENCHMARK(BM_GetColsAllCols)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();
BENCHMARK(BM_GetRowsTenRows)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

}  // namespace
