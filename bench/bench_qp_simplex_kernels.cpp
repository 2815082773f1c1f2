// The QP simplex's per-iteration kernels on the KKT problems of generated
// convex QPs of 2,000 and 20,000 columns, at the optimum's active-set
// basis: the ratio test along the FTRAN'd column of a bounded column, and
// the pricing update over the positions that column touches followed by
// the candidate choice. The figures to watch are the time per call and per
// nonzero of the FTRAN'd column: neither may grow with the problem.
//
// Measured on the shared build machine (-O2), 200 entering columns each:
//   columns  nz/col  ratio test       pricing refresh  refresh + choice
//   2,000      614   7.3 us, 12 ns/nz  4.4 us, 7 ns/nz  9.2 us, 15 ns/nz
//   20,000    1249  17.8 us, 14 ns/nz 18.1 us, 14 ns/nz 63 us, 51 ns/nz
// The ratio test stays at about 13 ns per nonzero; the refresh doubles per
// nonzero as its working set leaves the cache. The choice adds the
// candidate list's full scans (its own mode rule), linear in the pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "env/env.hpp"
#include "lu/lu.hpp"
#include "lu/lu_solve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {
namespace {

struct kkt_bench {
    zlmenv* env = nullptr;
    zlmlp* qp = nullptr;
    zlmlp* kkt = nullptr;
    int n = 0, m = 0;
    // FTRAN'd columns of bounded x columns: positions and values, with the
    // column, its direction and the value its partner holds.
    struct entering {
        int col, dir;
        std::vector<int> ind;
        std::vector<double> val;
    };
    std::vector<entering> cols;
    std::vector<double> dense;

    explicit kkt_bench(int n_in) : n(n_in), m(n_in / 3) {
        int st = 0;
        env = env_open(&st);
        qp = lp_create(env, &st, "qpbench");
        std::mt19937 gen(142);
        std::uniform_real_distribution<double> u(-1, 1);
        std::uniform_int_distribution<int> pick(0, n - 1);
        std::vector<double> lb(n, -4), ub(n, 4), x(n), d(n, 0.0);
        std::vector<int> free_cols;
        for (int j = 0; j < n; ++j) {
            x[j] = j % 3 == 0 ? -4 : j % 3 == 1 ? 4 : 2.5 * u(gen);
            if (j % 3 == 0) d[j] = 0.5 + std::fabs(u(gen));
            if (j % 3 == 1) d[j] = -0.5 - std::fabs(u(gen));
            if (j % 3 == 2) free_cols.push_back(j);
        }
        std::vector<std::vector<std::pair<int, double>>> qc(n), ac(n);
        std::vector<double> diag(n, 1.0);
        for (int j = 0; j < n; ++j)
            for (int off : {1, 7})
                if (j + off < n) {
                    const double v = 0.5 * u(gen);
                    qc[j].push_back({j + off, v});
                    qc[j + off].push_back({j, v});
                    diag[j] += std::fabs(v);
                    diag[j + off] += std::fabs(v);
                }
        for (int j = 0; j < n; ++j) {
            qc[j].push_back({j, diag[j] + std::fabs(u(gen))});
            std::sort(qc[j].begin(), qc[j].end());
        }
        std::vector<double> b(m), pi(m, 0.0);
        std::vector<char> sense(m);
        for (int i = 0; i < m; ++i) {
            std::vector<std::pair<int, double>> row{{free_cols[i % free_cols.size()], 5.0}};
            for (int t = 0; t < 4; ++t) {
                const int j = pick(gen);
                if (std::none_of(row.begin(), row.end(), [j](auto& e) { return e.first == j; }))
                    row.push_back({j, std::round(u(gen) * 4) / 4});
            }
            double ax = 0;
            for (auto [j, v] : row) ax += v * x[j];
            sense[i] = 'L';
            b[i] = ax;
            pi[i] = -1.0 - std::fabs(u(gen));
            for (auto [j, v] : row) ac[j].push_back({i, v});
        }
        std::vector<double> c(n);
        std::vector<std::int64_t> beg(n);
        std::vector<int> cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            std::sort(ac[j].begin(), ac[j].end());
            double v = d[j];
            for (auto [i, q] : qc[j]) v -= q * x[i];
            for (auto [i, a] : ac[j]) v += a * pi[i];
            c[j] = v;
            beg[j] = static_cast<std::int64_t>(ind.size());
            for (auto [i, a] : ac[j]) {
                ind.push_back(i);
                val.push_back(a);
            }
            cnt[j] = static_cast<int>(ind.size() - beg[j]);
        }
        lp_copy_lp(env, qp, n, m, 1, c.data(), b.data(), sense.data(), beg.data(), cnt.data(), ind.data(), val.data(),
                   lb.data(), ub.data(), nullptr, nullptr, nullptr);
        std::vector<std::int64_t> qb(n);
        std::vector<int> qn(n), qi;
        std::vector<double> qv;
        for (int j = 0; j < n; ++j) {
            qb[j] = static_cast<std::int64_t>(qi.size());
            for (auto [i, q] : qc[j]) {
                qi.push_back(i);
                qv.push_back(q);
            }
            qn[j] = static_cast<int>(qi.size() - qb[j]);
        }
        qp_copy_quad(env, qp, qb.data(), qn.data(), qi.data(), qv.data());
        qp_build_kkt(env, qp, 0);
        kkt = qp->q_obj->kkt;
        const int rows = kkt->data->nrows, total = kkt->data->ncols, dcf = n + 2 * m;
        lp_prepare_simplex_record(env, kkt, rows, 0.01);
        lp_solution_prepare(env, kkt, 1);
        kkt->solution->method = 1;
        for (int j = 0; j < total; ++j)
            kkt->spx_work->col_work[j] = kkt->data->ub[j] - kkt->data->lb[j] < 1e-10 ? 2 : 0;
        qp_state_init(env, kkt);
        // The active set: free x basic, bounded x with their reduced costs
        // basic, every row active with its dual slack basic.
        std::vector<int> status(total, 1);
        for (int j = 0; j < n; ++j) {
            if (j % 3 == 2) status[dcf + j] = 3;
            else status[j] = j % 3 == 0 ? 0 : 2;
        }
        for (int i = 0; i < m; ++i) status[n + i] = 0;
        int pos = 0;
        for (int j = 0; j < total; ++j) {
            kkt->solution->vstat[j] = status[j];
            kkt->qpspx->basis_pos[j] = status[j] == 1 ? pos : -1;
            if (status[j] == 1) kkt->solution->head[pos++] = j;
        }
        for (int k = 0; k < n + m; ++k) kkt->qpspx->pair_status_snapshot[k] = status[k];
        qp_refactor(env, kkt);
        qp_set_phase(env, kkt, 1, kkt->qpspx->feas_tol);
        // FTRAN'd columns of 200 bounded x columns spread over the problem.
        spx_hvec h{};
        spx_hvec_alloc(env, &h, rows);
        const lp_data* dt = kkt->data;
        for (int t = 0; t < 200; ++t) {
            const int j = (t * (n / 200)) / 3 * 3 + (t % 2);
            spx_svec col{dt->matcnt[j], dt->matind + dt->matbeg[j], dt->matval + dt->matbeg[j]};
            lu_ftran_packed(kkt->factor, &h, &col, -1, clk_dummy_counter());
            entering e{j, status[j] == 0 ? 1 : -1, {}, {}};
            for (int k = 0; k < h.count; ++k) {
                e.ind.push_back(h.ind[k]);
                e.val.push_back(h.val[h.ind[k]]);
                h.val[h.ind[k]] = 0.0;
            }
            cols.push_back(std::move(e));
        }
        spx_hvec_free(env, &h);
        dense.assign(rows, 0.0);
    }
    ~kkt_bench() {
        lp_free(env, &qp);
        env_close(&env);
    }
    std::int64_t nonzeros() const {
        std::int64_t z = 0;
        for (const auto& e : cols) z += static_cast<std::int64_t>(e.ind.size());
        return z;
    }
};

kkt_bench& problem(int n) {
    static kkt_bench small(2000), large(20000);
    return n == 2000 ? small : large;
}

void report(benchmark::State& state, const kkt_bench& p) {
    const double calls = static_cast<double>(state.iterations()) * static_cast<double>(p.cols.size());
    const double nz = static_cast<double>(state.iterations()) * static_cast<double>(p.nonzeros());
    state.counters["ns_per_call"] =
        benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_nz"] = benchmark::Counter(nz, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["nz_per_col"] = static_cast<double>(p.nonzeros()) / static_cast<double>(p.cols.size());
}

void BM_qp_ratio_test(benchmark::State& state) {
    kkt_bench& p = problem(static_cast<int>(state.range(0)));
    qpspx_state* s = p.kkt->qpspx;
    const int dcf = p.n + 2 * p.m;
    for (auto _ : state) {
        for (auto& e : p.cols) {
            for (std::size_t k = 0; k < e.ind.size(); ++k) p.dense[e.ind[k]] = e.val[k];
            spx_hvec col{p.kkt->data->nrows, -1, static_cast<std::int32_t>(e.ind.size()), e.ind.data(),
                         p.dense.data()};
            s->partner_row = s->basis_pos[dcf + e.col];
            s->shift_pick = 0;
            const double b = s->partner_row >= 0 ? p.kkt->solution->xbasic[s->partner_row] : 0.0;
            benchmark::DoNotOptimize(qp_ratio_test(p.env, s->ratio_rec, p.kkt, e.dir, &col, e.col, b, 8.0));
            for (int i : e.ind) p.dense[i] = 0.0;
        }
    }
    report(state, p);
}

void BM_qp_pricing_update(benchmark::State& state) {
    kkt_bench& p = problem(static_cast<int>(state.range(0)));
    qpspx_state* s = p.kkt->qpspx;
    for (auto _ : state) {
        for (auto& e : p.cols) {
            qp_refresh_pricing_positions(p.env, p.kkt, static_cast<std::int32_t>(e.ind.size()), e.ind.data());
            std::int32_t col = -1;
            benchmark::DoNotOptimize(qp_select_candidate(p.env, s, p.kkt, &col));
        }
    }
    report(state, p);
}

// The pricing values of the touched positions alone, without the choice
// (whose full-scan mode, the candidate list's own rule, visits every pair).
void BM_qp_pricing_refresh(benchmark::State& state) {
    kkt_bench& p = problem(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (auto& e : p.cols)
            qp_refresh_pricing_positions(p.env, p.kkt, static_cast<std::int32_t>(e.ind.size()), e.ind.data());
    report(state, p);
}

BENCHMARK(BM_qp_pricing_refresh)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_qp_ratio_test)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_qp_pricing_update)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelmo
