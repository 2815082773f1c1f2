// Per-iteration costs of the simplex machinery on the shared netlib models:
// the pivot row rho^T A_N by rows for a basis-inverse row, the selection of
// an entering column from the kept candidate list after a few changed
// reduced costs, and the steepest-edge weight update after one pivot.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "lu/lu.hpp"
#include "problem/problem.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace {

using namespace zelmo;
using zelmo::zlmenv;
using zelmo::zlmlp;

// Both benchmarks index this table through state.range(0), and their DenseRange(0, 5) is written
// by hand for these six names, so adding or removing a model means changing both ranges too.
const char* const kModels[] = {"afiro", "sc205", "scagr25", "bandm", "e226", "sctap1"};

// A model with a factored basis of slacks and some structural columns.
struct model_basis {
    zlmenv* env = nullptr;
    zlmlp* lp = nullptr;
    bool ok = false;

    // Leaves ok false on an early return; env and lp are members by then, so the destructor still
    // releases them.
    explicit model_basis(const char* name) {
        int status = 0;
        env = env_open(&status);
        lp = lp_create(env, &status, name);
        const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
        if (ZLMreadcopyprob(reinterpret_cast<ZLMENVptr>(env), reinterpret_cast<ZLMLPptr>(lp), path.c_str(), nullptr) != 0)
            return;
        // Pending changes go into the matrix first, because the counts and column starts in
        // lp->data are read from here on.
        chg_flush(env, lp);
        lp_solution_prepare(env, lp, kAlgPrimal);
        lp_data* d = lp->data;
        lp_solution* s = lp->solution;
        for (int j = 0; j < d->ncols_slk; ++j) s->vstat[j] = kAtLower;
        for (int i = 0; i < d->nrows; ++i) {
            const int j = spx_row_column_get(lp, i, nullptr);
            s->head[i] = j;
            s->vstat[j] = kBasic;
        }
        std::mt19937 rng(1);
        // Makes nrows / 3 attempts at swapping a random column into the basis, e.g. 9 attempts for
        // 27 rows. The fixed seed repeats the same basis in every run. A column that is already
        // basic is skipped so that head never holds it twice, and an empty one because it would
        // make the basis singular.
        for (int t = 0; t < d->nrows / 3; ++t) {
            const int j = static_cast<int>(rng() % d->ncols);
            const int r = static_cast<int>(rng() % d->nrows);
            if (s->vstat[j] == kBasic || d->colend[j] == d->matbeg[j]) continue;
            // The leaving column is looked up through head[r], so its status must change before
            // head[r] is overwritten.
            s->vstat[s->head[r]] = kAtLower;
            s->head[r] = j;
            s->vstat[j] = kBasic;
        }
        lp_prepare_simplex_record(env, lp, d->ncols_cur, 0.01);
        spx_check_bounds(env, lp, lp->spx_work->col_work);
        double tol = 0.01, ratio = 0.0;
        const int rc = lu_factor_basis(env, lp, &tol, 1, &ratio, 1e-11);
        ok = (rc == 0 || rc == 9002) && spx_rowmat_build(env, lp) == 0;
    }
    ~model_basis() {
        lp_free(env, &lp);
        env_close(&env);
    }
};

void BM_PivotRow(benchmark::State& state) {
    model_basis mb(kModels[state.range(0)]);
    if (!mb.ok) {
        state.SkipWithError("model not available");
        return;
    }
    zlmlp* lp = mb.lp;
    const int m = lp->data->nrows;
    spx_hvec prow{};
    spx_hvec_alloc(mb.env, &prow, lp->data->ncols_slk);
    std::vector<int> ind(m);
    std::vector<double> val(m);
    // rho borrows ind and val, which have room for one entry per row.
    spx_svec rho{0, ind.data(), val.data()};
    int r = 0;
    for (auto _ : state) {
        // The unit solve that produces rho is timed together with the row product.
        spx_solve_btran_unit(lp, r, &rho, nullptr);
        spx_price_row_hybrid(&prow, &rho, lp->rowwise, lp->solution->vstat, nullptr, nullptr);
        benchmark::DoNotOptimize(prow.count);
        // Steps through the rows, e.g. 0, 7, 14, 21, 1 for m = 27; all rows are reached unless m
        // is a multiple of 7.
        r = (r + 7) % m;
    }
    state.SetLabel(kModels[state.range(0)]);
    spx_hvec_free(mb.env, &prow);
}
BENCHMARK(BM_PivotRow)->DenseRange(0, 5);

void BM_KeptListSelect(benchmark::State& state) {
    model_basis mb(kModels[state.range(0)]);
    if (!mb.ok) {
        state.SkipWithError("model not available");
        return;
    }
    zlmlp* lp = mb.lp;
    const int n = lp->data->ncols_slk;
    // The list is set up inside this block, so the vector must stay alive and unresized while list
    // is in use.
    std::vector<char> block(static_cast<std::size_t>(spx_candlist_size(n)) + 16);
    price_candlist list{};
    spx_candlist_init(&list, block.data(), n, nullptr);
    std::mt19937 rng(2);
    std::vector<double> dj(n);
    // The cast to int comes before the subtraction because rng() is unsigned: a draw of 30 gives
    // -70 instead of wrapping. Values run from -100 to 99.
    for (double& v : dj) v = static_cast<double>(static_cast<int>(rng() % 200) - 100);
    int changed[8];
    for (auto _ : state) {
        benchmark::DoNotOptimize(spx_candlist_select(mb.env, &list, dj.data()));
        // The new values are written to dj before the update is told which positions changed.
        // Draws are independent, so changed can name a column twice. This loop is part of the
        // timed work.
        for (int& c : changed) {
            c = static_cast<int>(rng() % n);
            dj[c] = static_cast<double>(static_cast<int>(rng() % 200) - 100);
        }
        spx_candlist_update(mb.env, &list, dj.data(), 8, changed);
    }
    state.SetLabel(kModels[state.range(0)]);
}
BENCHMARK(BM_KeptListSelect)->DenseRange(0, 5);

}  // namespace
