// Presolve copy: loading is linear in the nonzeros, and a bound change costs
// the entries of its column. The complexity fits report the exponent.
// Generated QCPs (portfolio risk cones, sums of norms) are presolved with
// their quadratic constraints and without them: the time and the reduced
// problem's sizes side by side.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "env/env.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "zelmo/zelmo.h"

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

// A QCP of about n columns: n/2 assets x >= 0 with a budget row and a
// return row, ten factor rows f = F'x, the risk cone
// sum f^2 + sum d x^2 <= sigma^2; and the rest of the columns in groups of
// ten with a norm cone ||y_g|| <= t_g each, tied to the assets by one row
// per group, the objective the sum of the t_g less the return.
struct qcp_problem {
    zelmo::zlmenv* env = nullptr;
    zelmo::zlmlp* lp = nullptr;

    qcp_problem(int n, bool with_cones) {
        int status = 0;
        env = env_open(&status);
        lp = lp_create(env, &status, "qcp");
        const int assets = n / 2, factors = 10, group = 10;
        const int groups = (n - assets - factors) / (group + 1);
        const int cols = assets + factors + groups * (group + 1);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> U(0.1, 1.0);
        std::vector<double> obj(cols, 0.0), lb(cols, 0.0), ub(cols, 1e20);
        for (int j = assets; j < assets + factors; ++j) lb[j] = -1e20;
        for (int g = 0; g < groups; ++g) {
            const int base = assets + factors + g * (group + 1);
            obj[base] = 1.0;  // t_g
            for (int k = 1; k <= group; ++k) lb[base + k] = -1e20;
        }
        for (int j = 0; j < assets; ++j) obj[j] = -U(rng);
        lp_addcols_core(env, lp, cols, obj.data(), lb.data(), ub.data(), nullptr, nullptr);
        const int rows = 2 + factors + groups;
        std::vector<double> rhs(rows, 0.0);
        std::vector<char> sense(rows, 'E');
        rhs[0] = 1.0;
        sense[1] = 'G';
        rhs[1] = 0.2;
        lp_append_rows(env, lp, rows, rhs.data(), sense.data(), nullptr, nullptr, 1);
        std::vector<int> ri, ci;
        std::vector<double> v;
        auto put = [&](int r, int c, double a) { ri.push_back(r), ci.push_back(c), v.push_back(a); };
        for (int j = 0; j < assets; ++j) {
            put(0, j, 1.0);
            put(1, j, U(rng));
            put(2 + static_cast<int>(rng() % factors), j, U(rng));
        }
        for (int f = 0; f < factors; ++f) put(2 + f, assets + f, -1.0);
        for (int g = 0; g < groups; ++g) {
            const int base = assets + factors + g * (group + 1);
            const int r = 2 + factors + g;
            for (int k = 1; k <= group; ++k) put(r, base + k, U(rng));
            put(r, static_cast<int>(rng() % assets), -1.0);
        }
        lp_append_nz_triplets(env, lp, static_cast<std::int64_t>(v.size()), ri.data(), ci.data(), v.data());
        if (with_cones) {
            std::vector<int> q;
            std::vector<double> qv;
            for (int f = 0; f < factors; ++f) q.push_back(assets + f), qv.push_back(1.0);
            for (int j = 0; j < assets; ++j) q.push_back(j), qv.push_back(0.01 * U(rng));
            qcp_add_qconstr(env, lp, 0, static_cast<int>(q.size()), 'L', nullptr, 0.5, nullptr, q.data(), q.data(),
                            qv.data(), "risk");
            for (int g = 0; g < groups; ++g) {
                const int base = assets + factors + g * (group + 1);
                std::vector<int> c;
                std::vector<double> cv;
                for (int k = 1; k <= group; ++k) c.push_back(base + k), cv.push_back(1.0);
                c.push_back(base), cv.push_back(-1.0);
                qcp_add_qconstr(env, lp, 0, group + 1, 'L', nullptr, 0.0, nullptr, c.data(), c.data(), cv.data(),
                                nullptr);
            }
        }
        chg_flush(env, lp);
    }
    ~qcp_problem() {
        lp_free(env, &lp);
        env_close(&env);
    }
};

void BM_PresolveQcp(benchmark::State& state) {
    const bool cones = state.range(1) != 0;
    qcp_problem p(static_cast<int>(state.range(0)), cones);
    auto* env = reinterpret_cast<ZLMENVptr>(p.env);
    auto* lp = reinterpret_cast<ZLMLPptr>(p.lp);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    for (auto _ : state)
        if (ZLMpresolve(env, lp, ZLM_ALG_AUTOMATIC) != 0) state.SkipWithError("presolve failed");
    const zelmo::zlmlp* red = p.lp->presolve != nullptr ? p.lp->presolve->reduced_lp : nullptr;
    state.counters["cols"] = p.lp->data->ncols;
    state.counters["red_rows"] = red != nullptr ? red->data->nrows : 0;
    state.counters["red_cols"] = red != nullptr ? red->data->ncols : 0;
    state.counters["red_cones"] = red != nullptr && red->qconstrs != nullptr ? red->qconstrs->count : 0;
    state.SetLabel(cones ? "with cones" : "cones removed");
}

BENCHMARK(BM_PresolveQcp)
    ->ArgsProduct({{10000, 30000, 100000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPresolveCopy)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();
BENCHMARK(BM_TightenAllColumns)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

}  // namespace
