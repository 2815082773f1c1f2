// Merging pending Q coefficients on a Q of about 10^6 entries: 10^5 single
// changes with a flush after each (the local-shifting path) and one flush
// of 10^5 changes at once (the bucketing path). The figure to watch is the
// time per merged entry: the single path must not grow with the size of Q.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "env/env.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"

namespace zelmo {
namespace {

constexpr int kBand = 5;  // 2 * kBand off-diagonals and the diagonal: 11 per column
constexpr int kChanges = 100000;

struct q_problem {
    zlmenv* env = nullptr;
    zlmlp* lp = nullptr;
    explicit q_problem(int kCols) {
        int st = 0;
        env = env_open(&st);
        lp = lp_create(env, &st, "qbench");
        std::vector<double> obj(kCols, 0.0), lb(kCols, 0.0), ub(kCols, 1.0);
        std::vector<std::int64_t> beg(kCols, 0);
        std::vector<int> cnt(kCols, 0);
        lp_copy_lp(env, lp, kCols, 0, 1, obj.data(), nullptr, nullptr, beg.data(), cnt.data(), nullptr, nullptr,
                   lb.data(), ub.data(), nullptr, nullptr, nullptr);
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < kCols; ++j) {
            beg[j] = static_cast<std::int64_t>(ind.size());
            for (int i = j - kBand; i <= j + kBand; ++i) {
                if (i < 0 || i >= kCols) continue;
                ind.push_back(i);
                val.push_back(i == j ? 20.0 : 1.0);
            }
            cnt[j] = static_cast<int>(ind.size() - beg[j]);
        }
        qp_copy_quad(env, lp, beg.data(), cnt.data(), ind.data(), val.data());
    }
    ~q_problem() {
        lp_free(env, &lp);
        env_close(&env);
    }
};

// New off-diagonal positions far off the band: each change queues a pair.
std::vector<std::pair<int, int>> positions(int kCols) {
    std::mt19937 gen(138);
    std::uniform_int_distribution<int> col(0, kCols - 1);
    std::vector<std::pair<int, int>> out;
    while (static_cast<int>(out.size()) < kChanges) {
        const int i = col(gen), j = col(gen);
        if (std::abs(i - j) > kBand) out.emplace_back(i, j);
    }
    return out;
}

void BM_QSingleChangesFlushedEach(benchmark::State& state) {
    const int cols = static_cast<int>(state.range(0));
    const auto pos = positions(cols);
    for (auto _ : state) {
        q_problem q(cols);
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& [i, j] : pos) {
            qp_chg_qpcoef(q.env, q.lp, i, j, 0.5);
            chg_flush(q.env, q.lp);
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        state.counters["ns_per_entry"] = 1e9 * s / (2.0 * kChanges);
        state.counters["q_entries"] = static_cast<double>(q.lp->q_obj->q->nnz);
    }
}

void BM_QBulkFlush(benchmark::State& state) {
    const int cols = static_cast<int>(state.range(0));
    const auto pos = positions(cols);
    for (auto _ : state) {
        q_problem q(cols);
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& [i, j] : pos) qp_chg_qpcoef(q.env, q.lp, i, j, 0.5);
        chg_flush(q.env, q.lp);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        state.counters["ns_per_entry"] = 1e9 * s / (2.0 * kChanges);
        state.counters["q_entries"] = static_cast<double>(q.lp->q_obj->q->nnz);
    }
}

// 10^5 columns give a Q of about 1.1 10^6 entries; 10^4 columns one of a
// tenth of that, to see that the single path does not grow with Q.
BENCHMARK(BM_QSingleChangesFlushedEach)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QBulkFlush)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelmo
