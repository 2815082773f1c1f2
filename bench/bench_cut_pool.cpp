// Cut pools: selection of 10,000 random cuts (sign and cosine parallelism)
// and the exchange of 10,000 random cuts among 1, 2 and 8 threads.
#include <benchmark/benchmark.h>

#include <random>
#include <thread>
#include <vector>

#include "env/child_env.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "zelmo/zelmo.h"

namespace {

using namespace zelmo;
using zelmo::zlmenv;

constexpr int kCols = 2000;
constexpr int kCuts = 10000;

struct random_cut {
    std::vector<int> ind;
    std::vector<double> val;
    double rhs;
};

// Cuts of 5 to 30 nonzeros over kCols columns, violated by about half of
// them at the point x = 0.5.
std::vector<random_cut> make_cuts(unsigned seed, int n) {
    std::mt19937 rng(seed);
    std::vector<random_cut> cuts(static_cast<std::size_t>(n));
    for (random_cut& c : cuts) {
        const int nz = 5 + static_cast<int>(rng() % 26);
        for (int k = 0; k < nz; ++k) {
            c.ind.push_back(static_cast<int>(rng() % kCols));
            c.val.push_back(static_cast<double>(static_cast<int>(rng() % 9) - 4) + 0.5);
        }
        double act = 0;
        for (double v : c.val) act += 0.5 * v;
        c.rhs = act + (static_cast<double>(rng() % 100) / 50.0 - 1.2);
    }
    return cuts;
}

struct env_holder {
    ZLMENVptr h = nullptr;
    env_holder() {
        int status = 0;
        h = ZLMopenZELMO(&status);
    }
    ~env_holder() { ZLMcloseZELMO(&h); }
    zlmenv* env() const { return reinterpret_cast<zlmenv*>(h); }
};

void fill(zlmenv* env, cut_pool* pool, const std::vector<random_cut>& cuts) {
    for (random_cut c : cuts)
        cpool_add_cut_to_pool(env, pool, kCutMir, 0, static_cast<int>(c.ind.size()), 'L', c.rhs, 1e75, c.ind.data(),
                              c.val.data(), nullptr, nullptr, nullptr);
}

void BM_SelectCuts(benchmark::State& state) {
    env_holder e;
    const auto cuts = make_cuts(7, kCuts);
    std::vector<double> x(kCols, 0.5), lb(kCols, 0.0), ub(kCols, 1.0);
    cut_select_args a{};
    a.x = x.data();
    a.lb = lb.data();
    a.ub = ub.data();
    a.sigma = 0.001;
    a.pi = 0.1;
    a.ncols = kCols;
    a.max_cuts = 500;
    a.first_pass = 300;
    a.max_nnz = 1 << 30;
    a.max_movable = 2100000000;
    a.sign_mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        cut_pool* pool = nullptr;
        cpool_create(e.env(), kCuts, 20 * kCuts, 1, 0, nullptr, &pool);
        fill(e.env(), pool, cuts);
        state.ResumeTiming();
        cpool_select_cuts(e.env(), pool, &a);
        state.PauseTiming();
        cpool_free(e.env(), &pool);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectCuts)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Each thread adds its share of the cuts in batches of 100 and exchanges
// after each batch, so that publishing and importing interleave.
void BM_Exchange(benchmark::State& state) {
    env_holder e;
    const int threads = static_cast<int>(state.range(0));
    std::vector<std::vector<random_cut>> share;
    for (int t = 0; t < threads; ++t) share.push_back(make_cuts(100u + static_cast<unsigned>(t), kCuts / threads));
    std::vector<zlmenv*> child(static_cast<std::size_t>(threads));
    for (zlmenv*& c : child) {
        int status = 0;
        c = env_clone_for_thread(e.env(), 0, &status);
    }
    for (auto _ : state) {
        cut_pool_set* set = nullptr;
        cpool_set_create(e.env(), 0, 1, &set);
        cpool_set_resize(e.env(), set, threads);
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                int seen = 0;
                const auto& mine = share[static_cast<std::size_t>(t)];
                for (std::size_t i = 0; i < mine.size(); ++i) {
                    random_cut c = mine[i];
                    cpool_add_cut(child[t], set, t, kCutMir, 0, static_cast<int>(c.ind.size()), c.rhs, 1e75, 'L',
                                  c.ind.data(), c.val.data(), nullptr, nullptr, nullptr);
                    if (i % 100 == 99 || i + 1 == mine.size()) {
                        cpool_exchange(child[t], set, t, &seen, nullptr);
                        // Stands in for the load, which empties the imported pool.
                        cpool_clear(child[t], set->imported_pools[t]);
                        cpool_list_clear(set->thread_lists[t]);
                    }
                }
            });
        }
        for (std::thread& th : pool) th.join();
        cpool_set_free(e.env(), &set);
    }
    for (zlmenv*& c : child) env_free_child(e.env(), &c);
}
BENCHMARK(BM_Exchange)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
