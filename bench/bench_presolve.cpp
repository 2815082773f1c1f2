// Presolve copy: loading is linear in the nonzeros, and a bound change costs
// the entries of its column. The complexity fits report the exponent.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "env/env.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"

namespace {

using namespace zelmo;

// n columns and n rows, about five entries per column.
struct sized_problem {
    zelmo::zlmenv* env = nullptr;
    zelmo::zlmlp* lp = nullptr;
    std::int64_t nnz = 0;

    explicit sized_problem(int n) {
        int status = 0;
        env = env_open(&status);
        lp = lp_create(env, &status, "bench");
        std::vector<double> rhs(n, 1.0), ub(n, 10.0);
        std::vector<char> sense(n, 'L');
        lp_addcols_core(env, lp, n, nullptr, nullptr, ub.data(), nullptr, nullptr);
        lp_append_rows(env, lp, n, rhs.data(), sense.data(), nullptr, nullptr, 1);
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> pick(0, n - 1);
        std::vector<int> rows, cols;
        std::vector<double> vals;
        for (int j = 0; j < n; ++j) {
            const int r = pick(rng);
            for (int k = 0; k < 5; ++k) {
                rows.push_back((r + k) % n);
                cols.push_back(j);
                vals.push_back(k % 2 == 0 ? 1.0 + k : -1.0 - k);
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

void BM_LoadPresolveCopy(benchmark::State& state) {
    sized_problem p(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (pre_prepare_copy(p.env, p.lp, 0, 0, 0) != 0) state.SkipWithError("load failed");
        pre_free_state(p.env, p.lp);
    }
    state.SetComplexityN(p.nnz);
}

// Tightening every column once, then undoing it: the work follows the
// entries, whatever the size.
void BM_TightenAllColumns(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    sized_problem p(n);
    if (pre_prepare_copy(p.env, p.lp, 0, 0, 0) != 0) state.SkipWithError("load failed");
    presolve_state* ps = p.lp->presolve;
    std::int64_t changes = 0;
    for (auto _ : state) {
        for (int j = 0; j < n; ++j) pre_tighten_column_bounds(p.env, ps, j, -1, 1, &changes, 1, 9);
        state.PauseTiming();
        for (int j = 0; j < n; ++j) ps->lb[j] = 0, ps->ub[j] = 10;
        pre_compute_activity_bounds(ps, clk_dummy_counter());
        state.ResumeTiming();
    }
    state.SetComplexityN(p.nnz);
}

BENCHMARK(BM_LoadPresolveCopy)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();
BENCHMARK(BM_TightenAllColumns)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

}  // namespace
