// The node store and node files at a million open nodes: insertion and
// take times, spilling to compressed memory and reading back, and the bytes
// one node costs (in the store, as a packed record, after compression).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/tree/node_pack.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

using namespace zelmo;

constexpr int kCols = 2000;

// Owns the environment and the problem. The descriptor d is borrowed from the problem's mip
// extension, so it is not released separately here. types repeats the column types because
// make_node both reads them and hands them to node_encode.
struct bench_env {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    node_desc* d = nullptr;
    std::string types;
    bench_env() {
        int status = 0;
        env = ZLMopenZELMO(&status);
        lp = ZLMcreateprob(env, &status, "nodes");
        std::vector<double> obj(kCols, 1.0), lb(kCols, 0.0), ub(kCols);
        for (int j = 0; j < kCols; ++j) {
            // The pattern repeats every four columns as C, B, B, I, so 2000 columns give 500
            // continuous, 1000 binary and 500 general integer ones.
            types.push_back(j % 4 == 0 ? 'C' : j % 4 == 3 ? 'I' : 'B');
            ub[j] = types.back() == 'B' ? 1 : 100;
        }
        ZLMnewcols(env, lp, kCols, obj.data(), lb.data(), ub.data(), types.data(), nullptr);
        zelmo::zlmlp* raw = reinterpret_cast<zelmo::zlmlp*>(lp);
        // The descriptor hangs off the mip extension, so the extension must exist before the next
        // call; node_pack_layout then needs the finished descriptor.
        if (raw->mip == nullptr) mip_ext_create(zenv(), raw);
        mip_nodedesc_create(zenv(), raw);
        d = raw->mip->node_desc;
        node_pack_layout(zenv(), raw, d);
    }
    ~bench_env() {
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    zelmo::zlmenv* zenv() const { return reinterpret_cast<zelmo::zlmenv*>(env); }
};

// Built on the first call and kept until the program exits, so the benchmarks in this file share
// one problem and one node layout.
bench_env& shared() {
    static bench_env b;
    return b;
}

// A node 'depth' levels down: a binary fixing per level, an integer and a
// continuous change every fourth level.
mip_node* make_node(bench_env& b, std::mt19937_64& rng, long long seq, bound_change_list* work) {
    // The caller passes the same list for every node; without clearing it, each node would also
    // carry the changes of those before it.
    node_bdlist_clear(work);
    // Gives 10 to 39 changes per node.
    const int depth = 10 + static_cast<int>(rng() % 30);
    for (int k = 0; k < depth; ++k) {
        // Columns are drawn independently, so one node can change the same column twice.
        const int j = static_cast<int>(rng() % kCols);
        const char t = b.types[static_cast<std::size_t>(j)];
        const double v = t == 'B' ? static_cast<double>(rng() % 2) : static_cast<double>(rng() % 100);
        // A binary is fixed by moving one bound: value 1 raises the lower bound, value 0 lowers
        // the upper. Other columns get a lower bound from 0 to 99, which stays below their upper
        // bound of 100.
        node_bdlist_add(b.zenv(), work, j, t == 'B' ? (v == 1 ? 'L' : 'U') : 'L', t, v, nullptr);
    }
    mip_node* n = node_create(b.zenv());
    n->sequence = seq;
    n->bound = static_cast<double>(rng() % 100000);
    n->parent_objective = n->bound;
    node_changes in{work, nullptr, nullptr, nullptr};
    node_encode(b.zenv(), reinterpret_cast<zelmo::zlmlp*>(b.lp), b.d, b.types.data(), n, &in, 0);
    return n;
}

void run(benchmark::State& state, int mode) {
    bench_env& b = shared();
    const long long count = state.range(0);
    std::vector<mip_node*> nodes(static_cast<std::size_t>(count));
    int err = 0;
    bound_change_list* work = node_bdlist_create(b.zenv(), &err);
    double raw_bytes = 0, packed_bytes = 0, record_bytes = 0, stored = 0, filed_raw = 0, filed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The fixed seed makes every pass build the same nodes, and building them stays outside
        // the timing.
        std::mt19937_64 rng(67);
        for (long long s = 0; s < count; ++s) nodes[static_cast<std::size_t>(s)] = make_node(b, rng, s, work);
        raw_bytes = packed_bytes = record_bytes = 0;
        for (mip_node* n : nodes) {
            raw_bytes += static_cast<double>(node_mem_size(n));
            packed_bytes += 4.0 * n->packed_words;
            record_bytes += static_cast<double>(node_record_size(n));
        }
        auto ss = std::make_unique<mip_solve_state>();
        ss->best_bound = -1e75;
        tree_create(b.zenv(), &ss->tree, 0, 1, 0, mode, mode == 0 ? 1e6 : 64.0, 1e75, "/tmp");
        state.ResumeTiming();
        // The insert takes the address of the vector's own entry. The entries are not read again
        // until the next pass refills them.
        for (mip_node*& n : nodes) tree_insert_node(b.zenv(), ss.get(), &n, n->bound);
        // Read between the inserts and the takes, so the figures describe the tree while it holds
        // all the nodes.
        filed = ss->tree->nodefile_bytes_packed;
        filed_raw = ss->tree->nodefile_bytes;
        stored = static_cast<double>(ss->tree->filed_nodes);
        // Runs until a take leaves n null. Freeing each node is part of the measured time.
        for (;;) {
            mip_node* n = nullptr;
            tree_take_node(b.zenv(), ss.get(), &n);
            if (n == nullptr) break;
            n->sequence = -1;
            node_free(b.zenv(), &n);
        }
        state.PauseTiming();
        tree_free(b.zenv(), ss.get());
        state.ResumeTiming();
    }
    node_bdlist_free(b.zenv(), &work);
    // One item is a node's whole round trip: insert, take and free.
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["store_B_per_node"] = raw_bytes / static_cast<double>(count);
    state.counters["packed_B_per_node"] = packed_bytes / static_cast<double>(count);
    state.counters["record_B_per_node"] = record_bytes / static_cast<double>(count);
    // When no node was filed, stored is zero and the two per-node averages are left out instead of
    // dividing by it.
    if (stored > 0) state.counters["compressed_B_per_node"] = filed / stored;
    if (stored > 0) state.counters["filed_raw_B_per_node"] = filed_raw / stored;
    state.counters["filed_nodes"] = stored;
}

void BM_TreeInsertTake(benchmark::State& state) { run(state, 0); }
void BM_TreeSpillCompressed(benchmark::State& state) { run(state, 1); }
void BM_TreeSpillDisk(benchmark::State& state) { run(state, 3); }

BENCHMARK(BM_TreeInsertTake)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TreeSpillCompressed)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TreeSpillDisk)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
