// Costs of building and changing problems: copying a whole problem in, a
// coefficient list laid in by its counting sort, and deleting rows and
// columns by mark. Each should grow linearly with the nonzeros.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "env/env.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

// A random sparse problem of nnz entries, about ten per column and per row.
struct sparse_data {
    int ncols = 0;
    int nrows = 0;
    std::vector<double> obj, lb, ub, rhs, val;
    std::vector<char> sense;
    std::vector<std::int64_t> beg;
    std::vector<int> cnt, ind;

    // Derives both dimensions from nnz, ten entries to a column: 131072 gives 13107 columns and
    // rows and 131070 entries. The fixed seed makes the data repeatable.
    explicit sparse_data(std::int64_t nnz) {
        ncols = static_cast<int>(nnz / 10);
        nrows = ncols;
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> row(0, nrows - 1);
        obj.assign(ncols, 1.0);
        lb.assign(ncols, 0.0);
        ub.assign(ncols, 10.0);
        rhs.assign(nrows, 1.0);
        sense.assign(nrows, 'L');
        for (int j = 0; j < ncols; ++j) {
            beg.push_back(static_cast<std::int64_t>(ind.size()));
            // Ten distinct rows in a window keep the column free of repeats.
            const int first = row(rng);
            for (int k = 0; k < 10; ++k) {
                // Steps of 7 span 63 rows, so the ten are distinct as long as nrows exceeds 63.
                // The window wraps around: with nrows = 13107 and first = 13100 the rows are
                // 13100, 0, 7, 14 and so on, hence not always ascending.
                ind.push_back((first + k * 7) % nrows);
                val.push_back(1.0 + k);
            }
            cnt.push_back(10);
        }
    }

    int copy_into(zlmenv* env, zlmlp* lp) const {
        return lp_copy_lp(env, lp, ncols, nrows, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                   val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr);
    }
};

// Closes the environment on leaving the scope. The benchmarks declare it first and free their
// problems themselves, so that no problem outlives its environment.
struct bench_env {
    zlmenv* env = nullptr;
    bench_env() {
        int status = 0;
        env = env_open(&status);
    }
    ~bench_env() { env_close(&env); }
};

void BM_CopyLp(benchmark::State& state) {
    bench_env e;
    const sparse_data data(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        int status = 0;
        // A new problem each round, so that the copy always goes into an empty one; creating and
        // freeing it stay off the clock.
        zlmlp* lp = lp_create(e.env, &status, "bench");
        state.ResumeTiming();
        data.copy_into(e.env, lp);
        state.PauseTiming();
        lp_free(e.env, &lp);
        state.ResumeTiming();
    }
    // The fit uses the requested nonzeros, which differ from the built number by less than ten.
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyLp)->RangeMultiplier(2)->Range(1 << 17, 1 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_ChgCoefList(benchmark::State& state) {
    bench_env e;
    const std::int64_t n = state.range(0);
    const sparse_data data(n);
    int status = 0;
    zlmlp* lp = lp_create(e.env, &status, "bench");
    data.copy_into(e.env, lp);
    // Done before the loop, so that the flush after the copy is not charged to the first round.
    chg_flush(e.env, lp);
    // Existing entries (changed in place) in random order.
    std::mt19937 rng(11);
    std::vector<int> rows, cols;
    std::vector<double> vals;
    // Takes every second entry, five per column: k = 0, 2, 4, 6, 8 fall in column 0 and k = 12 in
    // column 1. The division relies on the constructor storing exactly ten entries per column in
    // order.
    for (std::size_t k = 0; k < data.ind.size(); k += 2) {
        const int j = static_cast<int>(k / 10);  // ten entries per column
        rows.push_back(data.ind[k]);
        cols.push_back(j);
        // All values are equal, so vals needs no shuffling along with the indices. They are
        // nonzero and hit existing entries, so the pattern stays the same and later rounds do the
        // same work without a rebuild.
        vals.push_back(2.0);
    }
    std::vector<std::size_t> perm(rows.size());
    for (std::size_t k = 0; k < perm.size(); ++k) perm[k] = k;
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<int> r2(rows.size()), c2(rows.size());
    for (std::size_t k = 0; k < perm.size(); ++k) {
        // Rows and columns go through the same permutation, which keeps each pair together.
        r2[k] = rows[perm[k]];
        c2[k] = cols[perm[k]];
    }
    for (auto _ : state) {
        if (lp_chg_coeflist(e.env, lp, static_cast<std::int64_t>(r2.size()), r2.data(), c2.data(), vals.data()) != 0) {
            state.SkipWithError("coefficient list refused");
            break;
        }
    }
    lp_free(e.env, &lp);
    state.SetComplexityN(n);
    // Items are the changed coefficients, half of the entries, whereas the complexity fit above
    // uses the size of the whole problem.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(r2.size()));
}
BENCHMARK(BM_ChgCoefList)->RangeMultiplier(2)->Range(1 << 17, 1 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// Shared body of the two deletion benchmarks. A deletion uses the problem up, so each round builds
// a new one with the clock stopped.
void delete_marked(benchmark::State& state, bool rows) {
    bench_env e;
    const std::int64_t n = state.range(0);
    const sparse_data data(n);
    std::vector<int> marks(static_cast<std::size_t>(rows ? data.nrows : data.ncols));
    for (auto _ : state) {
        state.PauseTiming();
        int status = 0;
        zlmlp* lp = lp_create(e.env, &status, "bench");
        data.copy_into(e.env, lp);
        chg_flush(e.env, lp);
        // Marks every third row or column, 4369 of 13107. They are set anew each round, so that a
        // call that writes to the array cannot alter what the next one deletes.
        for (std::size_t k = 0; k < marks.size(); ++k) marks[k] = k % 3 == 0 ? 1 : 0;
        state.ResumeTiming();
        if (rows)
            lp_del_setrows(e.env, lp, marks.data());
        else
            lp_del_setcols(e.env, lp, marks.data());
        state.PauseTiming();
        lp_free(e.env, &lp);
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_DelSetRows(benchmark::State& state) { delete_marked(state, true); }
void BM_DelSetCols(benchmark::State& state) { delete_marked(state, false); }
// Both run over four sizes, 131072 doubling up to 1048576, and fit the times to a line.
BENCHMARK(BM_DelSetRows)->RangeMultiplier(2)->Range(1 << 17, 1 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelSetCols)->RangeMultiplier(2)->Range(1 << 17, 1 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelmo
