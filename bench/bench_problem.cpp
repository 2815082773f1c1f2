// Building problems: rows, columns, nonzeros and names appended through the
// pending-change cache and laid into the matrix by one flush. Appends are
// amortised constant time and the flush is linear in the entries, so the
// time per nonzero stays flat as the problem grows to a million nonzeros.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "env/env.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

struct env_guard {
    zlmenv* env;
    env_guard() {
        int status = 0;
        env = env_open(&status);
    }
    ~env_guard() { env_close(&env); }
};

// nnz nonzeros over nnz/10 columns and nnz/20 rows, added as triplets in
// batches of 1000 (row i gets entries in columns spread over the problem).
void BM_BuildFromTriplets(benchmark::State& state) {
    const std::int64_t nnz = state.range(0);
    const int ncols = static_cast<int>(nnz / 10);
    const int nrows = static_cast<int>(nnz / 20);
    std::vector<std::int32_t> rows(1000), cols(1000);
    std::vector<double> vals(1000, 1.5);
    env_guard g;
    for (auto _ : state) {
        int status = 0;
        zlmlp* lp = lp_create(g.env, &status, "bench");
        chg_cache_new_cols(g.env, lp, ncols, nullptr, nullptr, nullptr, nullptr, nullptr);
        chg_cache_new_rows(g.env, lp, nrows, nullptr, nullptr, nullptr, nullptr);
        for (std::int64_t k = 0; k < nnz; k += 1000) {
            for (int t = 0; t < 1000; ++t) {
                std::int64_t e = k + t;
                rows[t] = static_cast<std::int32_t>(e % nrows);
                cols[t] = static_cast<std::int32_t>((e / nrows + e * 7) % ncols);
            }
            chg_cache_new_nzs(g.env, lp, 1000, rows.data(), cols.data(), vals.data());
        }
        if (chg_flush(g.env, lp) != 0) state.SkipWithError("flush failed");
        benchmark::DoNotOptimize(lp->data->matval);
        lp_free(g.env, &lp);
    }
    state.SetItemsProcessed(state.iterations() * nnz);
}
BENCHMARK(BM_BuildFromTriplets)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same problem built row by row through row batches, flushed in
// between as the cache fills (a reader's way of adding rows).
void BM_BuildRowByRow(benchmark::State& state) {
    const std::int64_t nnz = state.range(0);
    const int ncols = static_cast<int>(nnz / 10);
    const int nrows = static_cast<int>(nnz / 20);
    const int per_row = static_cast<int>(nnz / nrows);
    std::vector<std::int32_t> cols(per_row);
    std::vector<double> vals(per_row, 2.0);
    const std::int64_t beg[1] = {0};
    env_guard g;
    for (auto _ : state) {
        int status = 0;
        zlmlp* lp = lp_create(g.env, &status, "bench");
        chg_cache_new_cols(g.env, lp, ncols, nullptr, nullptr, nullptr, nullptr, nullptr);
        for (int i = 0; i < nrows; ++i) {
            for (int t = 0; t < per_row; ++t) cols[t] = static_cast<std::int32_t>((i * 13 + t * 101) % ncols);
            const std::int32_t row = lp_num_rows(g.env, lp);
            chg_cache_new_rows(g.env, lp, 1, nullptr, nullptr, nullptr, nullptr);
            chg_cache_add_row_batch(g.env, lp, row, 1, per_row, beg, cols.data(), vals.data());
            if (chg_cache_overfull(lp->data->cache)) chg_flush(g.env, lp);
        }
        if (chg_flush(g.env, lp) != 0) state.SkipWithError("flush failed");
        lp_free(g.env, &lp);
    }
    state.SetItemsProcessed(state.iterations() * nnz);
}
BENCHMARK(BM_BuildRowByRow)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Named columns, one at a time.
void BM_AppendNamedColumns(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> text(n);
    for (int j = 0; j < n; ++j) text[j] = "column_" + std::to_string(j);
    env_guard g;
    for (auto _ : state) {
        int status = 0;
        zlmlp* lp = lp_create(g.env, &status, "bench");
        for (int j = 0; j < n; ++j) {
            const char* name = text[j].c_str();
            chg_cache_new_cols(g.env, lp, 1, nullptr, nullptr, nullptr, nullptr, &name);
        }
        if (chg_flush(g.env, lp) != 0) state.SkipWithError("flush failed");
        lp_free(g.env, &lp);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendNamedColumns)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A name table with a hash index, filled one name at a time.
void BM_NameTableAppend(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> text(n);
    for (int j = 0; j < n; ++j) text[j] = "r" + std::to_string(j * 7919);
    for (auto _ : state) {
        name_set* t = names_create(mem_global_allocator, 1, 8, 'c', 1, nullptr);
        for (int j = 0; j < n; ++j) {
            const char* name = text[j].c_str();
            names_add(mem_global_allocator, t, 1, &name);
        }
        benchmark::DoNotOptimize(names_find(t, text[n / 2].c_str()));
        names_free(mem_global_allocator, &t);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_NameTableAppend)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelmo
