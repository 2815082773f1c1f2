// The parallel search stays near-linear however repetitive the columns:
// n identical columns (one bucket, one key, one value key: the chain) and
// n columns of distinct patterns. The complexity fits report the exponent.
#include <benchmark/benchmark.h>

#include <vector>

#include "env/env.hpp"
#include "presolve/parallel_passes.hpp"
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

BENCHMARK(BM_ParallelSearchIdentical)->RangeMultiplier(4)->Range(1 << 10, 1 << 17)->Complexity();
BENCHMARK(BM_ParallelSearchDistinct)->RangeMultiplier(4)->Range(1 << 10, 1 << 17)->Complexity();

}  // namespace
