// The parallel search stays near-linear however repetitive the columns:
// n identical columns (one bucket, one key, one value key: the chain) and
// n columns of distinct patterns. A rebuild of both matrix copies is linear
// in the nonzeros, and sparsification on a band of equality rows that every
// neighbouring inequality can use stays within its work budget (linear).
// The complexity fits report the exponent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "env/env.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"

namespace {

using namespace zelmo;

int count_pairs(parallel_ctx*, std::int32_t, std::int32_t, std::int32_t* compared, double* m) {
    *compared = 1;
    if (m != nullptr) *m = 0.0;
    return 0;
}

// n columns of five entries over 20 rows, all equal or all different.
struct column_problem {
    zelmo::zlmenv* env = nullptr;
    zelmo::zlmlp* lp = nullptr;

    column_problem(int n, bool identical) {
        int status = 0;
        env = env_open(&status);
        lp = lp_create(env, &status, "bench");
        const int m = identical ? 20 : n + 5;
        std::vector<std::int64_t> beg(n + 1);
        std::vector<int> cnt(n, 5), ind;
        std::vector<double> val, obj(n, 1.0), lb(n, 0.0), ub(n, 1.0), rhs(m, 1.0);
        std::vector<char> sense(m, 'L');
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<std::int64_t>(ind.size());
            for (int k = 0; k < 5; ++k) {
                ind.push_back(identical ? 3 * k : j + k);
                val.push_back(1.0 + k);
            }
        }
        lp_copy_lp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                   val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr);
        pre_prepare_copy(env, lp, 0, 0, 0);
    }
    ~column_problem() {
        lp_free(env, &lp);
        env_close(&env);
    }
};

void run(benchmark::State& state, bool identical) {
    const int n = static_cast<int>(state.range(0));
    column_problem p(n, identical);
    presolve_state* ps = p.lp->presolve;
    parallel_ctx ctx{p.env, p.lp, ps->col_beg, ps->col_end, ps->row_ind, ps->mat_val, nullptr};
    for (auto _ : state)
        pre_find_parallel_with(&ctx, 0, ps->orig_rows, ps->orig_cols, ps->col_len, ps->row_len, ps->obj, 0, nullptr,
                               count_pairs);
    state.SetComplexityN(n);
}

void BM_ParallelSearchIdentical(benchmark::State& state) { run(state, true); }
void BM_ParallelSearchDistinct(benchmark::State& state) { run(state, false); }

// Both copies rebuilt from the row-wise copy, n columns of five entries.
void BM_RebuildMatrix(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    column_problem p(n, false);
    for (auto _ : state) pre_rebuild_matrix(p.env, p.lp->presolve);
    state.SetComplexityN(5LL * n);
}

// Equality rows x_i + x_{i+1} + x_{i+2} = 1 beside 2 x_i + 2 x_{i+1} +
// 2 x_{i+2} + w_i <= 5: every inequality row sheds three entries.
void BM_SparsifyBand(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    int status = 0;
    zelmo::zlmenv* env = env_open(&status);
    zelmo::zlmlp* lp = lp_create(env, &status, "band");
    const int cols = 2 * n + 2, rows = 2 * n;
    std::vector<std::vector<std::pair<int, double>>> by_col(cols);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            by_col[i + k].push_back({2 * i, 1.0});
            by_col[i + k].push_back({2 * i + 1, 2.0});
        }
    for (int i = 0; i < n; ++i) by_col[n + 2 + i].push_back({2 * i + 1, 1.0});
    std::vector<std::int64_t> beg(cols + 1);
    std::vector<int> cnt(cols), ind;
    std::vector<double> val, obj(cols, 1.0), lb(cols, 0.0), ub(cols, 10.0), rhs(rows);
    std::vector<char> sense(rows);
    for (int i = 0; i < n; ++i) {
        sense[2 * i] = 'E', rhs[2 * i] = 1.0;
        sense[2 * i + 1] = 'L', rhs[2 * i + 1] = 5.0;
    }
    for (int j = 0; j < cols; ++j) {
        std::sort(by_col[j].begin(), by_col[j].end());
        beg[j] = static_cast<std::int64_t>(ind.size());
        cnt[j] = static_cast<int>(by_col[j].size());
        for (const auto& [r, v] : by_col[j]) ind.push_back(r), val.push_back(v);
    }
    lp_copy_lp(env, lp, cols, rows, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
               val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        pre_prepare_copy(env, lp, 0, 0, 0);
        state.ResumeTiming();
        pre_sparsify_rows(env, lp, lp->presolve);
        state.PauseTiming();
        state.counters["coefs_changed"] = static_cast<double>(lp->presolve->coefs_changed);
        pre_free_state(env, lp);
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
    lp_free(env, &lp);
    env_close(&env);
}

BENCHMARK(BM_ParallelSearchIdentical)->RangeMultiplier(4)->Range(1 << 10, 1 << 17)->Complexity();
BENCHMARK(BM_ParallelSearchDistinct)->RangeMultiplier(4)->Range(1 << 10, 1 << 17)->Complexity();
BENCHMARK(BM_RebuildMatrix)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();
BENCHMARK(BM_SparsifyBand)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

}  // namespace
