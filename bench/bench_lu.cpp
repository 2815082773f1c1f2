// Basis factorization of netlib crash bases (slacks plus the largest entry
// of each equality row), per copy: time per factorization and the fill
// (factor nonzeros over basis nonzeros) as a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench_netlib.hpp"
#include "env/env.hpp"
#include "lu/lu.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"

namespace {

const char* const kModels[] = {"afiro", "adlittle", "sc205", "bandm", "scfxm1", "e226", "agg2",
                               "sctap1", "stocfor1", "scorpion", "israel", "degen2"};

struct Model {
    zelmo::zlmenv* env = nullptr;
    zelmo::zlmlp* lp = nullptr;
    std::vector<int> head;
    zelmo::lp_solution sol{};
};

// Reads the model through the C interface, copies its matrix into a
// problem of a private environment and makes the crash basis there.
Model* load(const char* name) {
    auto* m = new Model;
    zelmo_bench::NetlibColumns c;
    if (!zelmo_bench::read_netlib_columns(name, &c)) return m;
    const int nr = c.nrows, nc = c.ncols;
    std::vector<double> obj(nc, 0.0), lb(nc, 0.0), ub(nc, 1e20), rhs(nr, 0.0);
    for (auto& s : c.sense)
        if (s == 'R') s = 'L';
    int st = 0;
    m->env = zelmo::env_open(&st);
    m->lp = zelmo::lp_create(m->env, &st, name);
    zelmo::lp_copy_lp(m->env, m->lp, nc, nr, 1, obj.data(), rhs.data(), c.sense.data(), c.beg.data(),
                      c.cnt.data(), c.ind.data(), c.val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr);
    zelmo::lp_data* d = m->lp->data;
    zelmo::lp_build_slack_list(m->env, m->lp);
    zelmo::lp_prepare_simplex_record(m->env, m->lp, d->nrows, 0.01);
    m->lp->spx_work->singlim = 1000000;
    std::vector<int> slack(d->nrows, -1);
    for (int l = 0; l < d->ncols_slk - d->ncols_rng; ++l) slack[d->slack_rows[l]] = d->ncols_rng + l;
    std::vector<char> used(d->ncols, 0);
    std::vector<std::vector<std::pair<int, double>>> rows(d->nrows);
    for (int j = 0; j < d->ncols; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            rows[d->matind[p]].push_back({j, std::fabs(d->matval[p]) / d->matcnt[j]});
    for (int i = 0; i < d->nrows; ++i) {
        if (slack[i] >= 0) {
            m->head.push_back(slack[i]);
            continue;
        }
        int best = -1;
        double big = 0;
        for (auto& [j, v] : rows[i])
            if (!used[j] && v > big) big = v, best = j;
        for (int j = 0; j < d->ncols && best < 0; ++j)
            if (!used[j]) best = j;
        used[best] = 1;
        m->head.push_back(best);
    }
    return m;
}

template <class V, class P>
void BM_FactorNetlib(benchmark::State& state) {
    const char* name = kModels[state.range(0)];
    Model* m = load(name);
    if (m->lp == nullptr) {
        state.SkipWithError("netlib data not present");
        return;
    }
    m->sol.head = m->head.data();
    std::vector<std::int32_t> vstat(m->lp->data->ncols_rng + 2 * m->lp->data->nrows + 1, 0);
    std::vector<double> xb(m->lp->data->nrows, 0.0);
    m->sol.vstat = vstat.data();
    m->sol.xbasic = xb.data();
    m->lp->solution = &m->sol;
    zelmo::lu_create<V, P>(m->env, m->lp);
    // Repair once outside the timing so every round factors the same basis.
    double u = 0.01;
    zelmo::lu_factor_basis(m->env, m->lp, &u, 0, nullptr, 1e-13);
    for (auto _ : state) {
        double t = 0.01;
        benchmark::DoNotOptimize(zelmo::lu_factor_basis(m->env, m->lp, &t, 0, nullptr, 1e-13));
    }
    const zelmo::lu_factor* f = m->lp->factor;
    const double fill = zelmo::with_factor(*m->lp->factor, [](auto& c) {
        return static_cast<double>(c.factor_nnz_factored) / static_cast<double>(std::max<std::int64_t>(c.basis_nnz_factored, 1));
    });
    state.counters["fill"] = fill;
    state.counters["rows"] = f->rows;
    state.SetLabel(name);
    m->lp->solution = nullptr;
    zelmo::lp_free(m->env, &m->lp);
    zelmo::env_close(&m->env);
    delete m;
}

// A network basis as the dual simplex refactorizes it on flow models: a
// random spanning tree of `range(0)` nodes (each arc +1 at its tail, -1 at
// its head) and the root's slack, among four times as many arcs, the head
// in a random order so that its columns lie scattered in the matrix.
// Triangular after permutation: the column singleton pass takes it all.
void BM_FactorNetwork(benchmark::State& state) {
    const int nr = static_cast<int>(state.range(0));
    const int nc = 4 * nr;
    std::mt19937 rng(5);
    std::vector<std::int64_t> beg;
    std::vector<int> cnt, ind;
    std::vector<double> val;
    std::vector<int> tree_arc(nr, -1);
    for (int j = 0; j < nc; ++j) {
        int a = static_cast<int>(rng() % nr), b = static_cast<int>(rng() % nr);
        if (j < nr - 1) a = j + 1, b = static_cast<int>(rng() % (j + 1));  // tree arc into node j + 1
        if (a == b) b = (a + 1) % nr;
        beg.push_back(static_cast<std::int64_t>(ind.size()));
        ind.push_back(std::min(a, b));
        val.push_back(a < b ? 1.0 : -1.0);
        ind.push_back(std::max(a, b));
        val.push_back(a < b ? -1.0 : 1.0);
        cnt.push_back(2);
    }
    // The tree arcs sit at random columns of the matrix.
    std::vector<int> perm(nc);
    for (int j = 0; j < nc; ++j) perm[j] = j;
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<std::int64_t> pbeg(nc);
    std::vector<int> pcnt(nc), pind, inv(nc);
    std::vector<double> pval;
    for (int j = 0; j < nc; ++j) inv[perm[j]] = j;
    for (int q = 0; q < nc; ++q) {
        const int j = perm[q];
        pbeg[q] = static_cast<std::int64_t>(pind.size());
        pcnt[q] = 2;
        for (int e = 0; e < 2; ++e) pind.push_back(ind[beg[j] + e]), pval.push_back(val[beg[j] + e]);
    }
    std::vector<double> obj(nc, 0.0), lb(nc, 0.0), ub(nc, 1e20), rhs(nr, 0.0);
    std::vector<char> sense(nr, 'E');
    sense[0] = 'L';
    int st = 0;
    zelmo::zlmenv* env = zelmo::env_open(&st);
    zelmo::zlmlp* lp = zelmo::lp_create(env, &st, "network");
    zelmo::lp_copy_lp(env, lp, nc, nr, 1, obj.data(), rhs.data(), sense.data(), pbeg.data(), pcnt.data(),
                      pind.data(), pval.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr);
    zelmo::lp_data* d = lp->data;
    zelmo::lp_build_slack_list(env, lp);
    zelmo::lp_prepare_simplex_record(env, lp, d->nrows, 0.01);
    lp->spx_work->singlim = 1000000;
    std::vector<int> head;
    head.push_back(d->ncols_rng);  // the root's slack
    for (int j = 0; j < nr - 1; ++j) head.push_back(inv[j]);
    std::shuffle(head.begin(), head.end(), rng);
    zelmo::lp_solution sol{};
    sol.head = head.data();
    std::vector<std::int32_t> vstat(d->ncols_rng + 2 * nr + 1, 0);
    std::vector<double> xb(nr, 0.0);
    sol.vstat = vstat.data();
    sol.xbasic = xb.data();
    lp->solution = &sol;
    zelmo::lu_create<double, std::int32_t>(env, lp);
    double u = 0.01;
    zelmo::lu_factor_basis(env, lp, &u, 0, nullptr, 1e-13);
    for (auto _ : state) {
        double t = 0.01;
        benchmark::DoNotOptimize(zelmo::lu_factor_basis(env, lp, &t, 0, nullptr, 1e-13));
    }
    state.counters["rows"] = nr;
    state.counters["tri1"] = lp->factor->tri1_count;
    lp->solution = nullptr;
    zelmo::lp_free(env, &lp);
    zelmo::env_close(&env);
}
BENCHMARK(BM_FactorNetwork)->Arg(10000)->Arg(50000);

void models(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < static_cast<int>(sizeof kModels / sizeof kModels[0]); ++i) b->Arg(i);
}

BENCHMARK_TEMPLATE(BM_FactorNetlib, double, std::int64_t)->Apply(models);
BENCHMARK_TEMPLATE(BM_FactorNetlib, double, std::int32_t)->Apply(models);
BENCHMARK_TEMPLATE(BM_FactorNetlib, long double, std::int64_t)->Apply(models);
BENCHMARK_TEMPLATE(BM_FactorNetlib, long double, std::int32_t)->Apply(models);

}  // namespace
