// Throughput of the sorts on both sides of the Shell/heap threshold, and of
// heap churn as the simplex and LU candidate lists use it.
#include <benchmark/benchmark.h>

#include <numeric>
#include <random>
#include <vector>

#include "runtime/detclock.hpp"
#include "runtime/heap.hpp"
#include "runtime/sort.hpp"

namespace {

// Times two sorts and the indexed heap on random keys from fixed seeds, so runs are comparable.
// Input is drawn before each loop and put back inside it, which adds a linear refill to the
// measured time. Here both keys and companions are restored every round, as otherwise later rounds
// would get sorted input; the keys take only 1000 values, so large sizes have many ties.
void BM_SortDblDescInt(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937_64 rng(1);
    std::vector<double> keys0(n);
    for (auto& k : keys0) k = static_cast<double>(rng() % 1000);
    std::vector<double> keys(n);
    std::vector<int> comp(n);
    zelmo::detclock clk{};
    for (auto _ : state) {
        keys = keys0;
        std::iota(comp.begin(), comp.end(), 0);
        zelmo::sort_dbl_desc_int(n, keys.data(), comp.data(), &clk);
        benchmark::DoNotOptimize(comp.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SortDblDescInt)->Arg(64)->Arg(499)->Arg(500)->Arg(10000)->Arg(1000000);

void BM_SortIntIndexByKey(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937_64 rng(2);
    std::vector<int> keys(n);
    for (auto& k : keys) k = static_cast<int>(rng() % 100000);
    std::vector<int> index(n);
    zelmo::detclock clk{};
    for (auto _ : state) {
        // Only the index is reset; the keys are reused as they are, so the sort must leave them in
        // place.
        std::iota(index.begin(), index.end(), 0);
        zelmo::sort_int_index_by_key(n, keys.data(), index.data(), &clk);
        benchmark::DoNotOptimize(index.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SortIntIndexByKey)->Arg(499)->Arg(100000);

// Insert n items, change every key once, then pop them all.
void BM_HeapChurn(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937_64 rng(3);
    std::vector<double> k1(n), k2(n);
    for (int i = 0; i < n; ++i) {
        // Only 10000 different keys, so the run with 100000 items must contain ties.
        k1[i] = static_cast<double>(rng() % 10000);
        k2[i] = static_cast<double>(rng() % 10000);
    }
    int status = 0;
    // Created once for n items. Each round ends with the heap empty, so the next can insert the
    // same items 0 to n - 1 again.
    zelmo::heap_index* h = zelmo::heap_create(nullptr, n, &status);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) zelmo::heap_insert_dbl(nullptr, h, i, k1[i]);
        // The new key is independent of the old one, so an item may have to move either way.
        for (int i = 0; i < n; ++i) zelmo::heap_update_dbl(h, i, k2[i]);
        while (h->size > 0) zelmo::heap_remove_dbl(h, h->heap[0], 1e75);
    }
    zelmo::heap_free(nullptr, &h);
    // One item stands for an insertion, a key change and a removal together.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HeapChurn)->Arg(1000)->Arg(100000);

}  // namespace

// Supplies main, which runs the benchmarks registered anywhere in the linked program; a program
// can hold only one.
BENCHMARK_MAIN();
