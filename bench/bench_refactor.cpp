// Crash-style refactorization of netlib models: the 1.5 m shortest
// structural columns as candidates, a basis chosen, completed and factored
// per round, per copy; the structural share of the head as a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench_netlib.hpp"
#include "env/env.hpp"
#include "lu/lu.hpp"
#include "lu/lu_refactor.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"

namespace {

// Times lu_refactor on netlib models, with the type pair V and P chosen at registration. load
// fills a Model with environment, problem, sorted candidate columns and the basis arrays, and
// hangs those arrays on lp->solution. Each benchmark then creates the LU outside the timed loop,
// refills the candidate list before each call and afterwards reads the chosen basis from m.head.
// The position of a name in this table is the benchmark argument, so the order here decides which
// model an argument means.
const char* const kModels[] = {"sc205",  "bandm",  "scfxm1", "e226",     "agg2",    "sctap1", "scorpion",
                               "israel", "degen2", "seba",   "standmps", "etamacro", "finnis"};

// There is no destructor: whoever loads a Model must free lp and close env. When load returns
// false both are still null and nothing needs freeing.
struct Model {
    zelmo::zlmenv* env = nullptr;
    zelmo::zlmlp* lp = nullptr;
    std::vector<int> cand;
    std::vector<int> head;
    std::vector<std::int32_t> vstat;
    std::vector<double> xbasic;
    zelmo::lp_solution sol{};
};

// Reads the model through the C interface and copies it into a problem of
// a private environment.
bool load(const char* name, Model* m) {
    zelmo_bench::NetlibColumns c;
    if (!zelmo_bench::read_netlib_columns(name, &c)) return false;
    const int nr = c.nrows, nc = c.ncols;
    const std::vector<int>& cnt = c.cnt;
    // Filler data: costs are all zero, and every column runs from 0 to 1e20.
    std::vector<double> obj(nc, 0.0), lb(nc, 0.0), ub(nc, 1e20);
    // The spare entry lies beyond what the column counts cover, so it is no nonzero of the model;
    // with it data() is non-null even for a model without entries.
    c.ind.push_back(0);
    c.val.push_back(0.0);
    int st = 0;
    m->env = zelmo::env_open(&st);
    m->lp = zelmo::lp_create(m->env, &st, name);
    zelmo::lp_copy_lp(m->env, m->lp, nc, nr, 1, obj.data(), c.rhs.data(), c.sense.data(), c.beg.data(),
                      c.cnt.data(), c.ind.data(), c.val.data(), lb.data(), ub.data(), c.rng.data(), nullptr, nullptr);
    zelmo::lp_add_range_columns(m->env, m->lp);
    zelmo::lp_build_slack_list(m->env, m->lp);
    zelmo::lp_prepare_simplex_record(m->env, m->lp, nr, 0.01);
    m->lp->spx_work->singlim = 1000000;
    for (int j = 0; j < nc; ++j) m->cand.push_back(j);
    // The sort is stable, so columns of equal length keep ascending index order and the list is
    // the same on every run: counts 3, 1, 1 give the order 1, 2, 0.
    std::stable_sort(m->cand.begin(), m->cand.end(), [&](int x, int y) { return cnt[x] < cnt[y]; });
    // The minimum keeps resize from growing the list, which would append column 0 again and again.
    // With 105 rows at most 157 candidates stay (157.5 truncated).
    m->cand.resize(std::min<std::size_t>(m->cand.size(), static_cast<std::size_t>(1.5 * nr)));
    m->head.assign(nr, 0);
    m->vstat.assign(m->lp->data->ncols_rng + 2 * nr + 1, 0);
    m->xbasic.assign(nr, 0.0);
    // lp->solution ends up pointing into *m, and sol into the three vectors. The Model must
    // therefore stay where it is, and the vectors must not be resized, as long as lp uses them.
    m->sol.head = m->head.data();
    m->sol.vstat = m->vstat.data();
    m->sol.xbasic = m->xbasic.data();
    m->lp->solution = &m->sol;
    return true;
}

// V and P go only to lu_create; the timed call is written the same for every pair.
template <class V, class P>
void BM_RefactorCrash(benchmark::State& state) {
    const char* name = kModels[state.range(0)];
    Model m;
    if (!load(name, &m)) {
        state.SkipWithError("netlib data not present");
        return;
    }
    zelmo::lu_create<V, P>(m.env, m.lp);
    const int rows = m.lp->data->nrows;
    // Room for the candidates or one entry per row, whichever is more, plus one: 105 rows with 157
    // candidates give 158 entries, with 80 candidates 106.
    std::vector<int> cand(std::max<std::size_t>(m.cand.size(), static_cast<std::size_t>(rows)) + 1);
    std::vector<double> rprio(rows, 1.0), cprio(m.lp->data->ncols_slk + rows + 1, 1.0);
    int structural = 0;
    for (auto _ : state) {
        // List, counts and u are passed through writable pointers, so all are set afresh to give
        // every round the same start. This copying is part of the measured time.
        std::copy(m.cand.begin(), m.cand.end(), cand.begin());
        std::int32_t n = static_cast<std::int32_t>(m.cand.size()), nn = 0, piv = 0;
        double u = 0.01;
        const int rc = zelmo::lu_refactor(m.env, m.lp, &n, cand.data(), &nn, nullptr, 1.5, 1e-11, 0.0, 0, nullptr,
                                          nullptr, &piv, rprio.data(), cprio.data(), &u, 0, nullptr, 0);
        if (rc != 0) {
            // Leave by break, not return, so that the cleanup after the loop still runs.
            state.SkipWithError("refactorization failed");
            break;
        }
        // Restarted each round, so the counter shows the last basis and not a sum. Head entries
        // below ncols are structural: with ncols 3, a head of 0, 5, 2 counts 2.
        structural = 0;
        for (int k = 0; k < rows; ++k) structural += m.head[k] < m.lp->data->ncols ? 1 : 0;
    }
    state.counters["rows"] = rows;
    state.counters["structural"] = structural;
    state.SetLabel(name);
    // The solution record and its arrays belong to the Model, so they are detached before the
    // problem is freed.
    m.lp->solution = nullptr;
    zelmo::lp_free(m.env, &m.lp);
    zelmo::env_close(&m.env);
}

// A fifth of the candidates in the list, the rest in the reserve pool:
// the pool columns are inserted into the elimination of the first fifth,
// or, when a choice is too large to enter in place, the kernel restarts on
// the enlarged list. "fresh_runs" counts the eliminations per round (one
// per kernel call), "restarts" the restart requests per round.
template <class V, class P>
void BM_RefactorPool(benchmark::State& state) {
    const char* name = kModels[state.range(0)];
    Model m;
    if (!load(name, &m)) {
        state.SkipWithError("netlib data not present");
        return;
    }
    zelmo::lu_create<V, P>(m.env, m.lp);
    const int rows = m.lp->data->nrows;
    // Taken from the row count by integer division: 105 rows with 157 candidates put 21 in the
    // list and 136 in the pool. m.cand must hold at least this many, since the copies below split
    // it at this point.
    const std::size_t first = static_cast<std::size_t>(rows / 5);
    std::vector<int> cand(static_cast<std::size_t>(rows) + 1), pool(m.cand.size());
    std::vector<double> rprio(rows, 1.0), cprio(m.lp->data->ncols_slk + rows + 1, 1.0);
    int structural = 0;
    std::int64_t runs = 0, rounds = 0, restarts = 0;
    for (auto _ : state) {
        std::copy(m.cand.begin(), m.cand.begin() + first, cand.begin());
        std::copy(m.cand.begin() + first, m.cand.end(), pool.begin());
        std::int32_t n = static_cast<std::int32_t>(first), nn = 0, piv = 0;
        double u = 0.01;
        // Both counters keep running across calls and benchmarks, so only the difference over this
        // call belongs to the round.
        const std::int64_t r0 = zelmo::lu_fresh_runs.load(), q0 = zelmo::lu_refactor_restarts.load();
        const int rc = zelmo::lu_refactor(m.env, m.lp, &n, cand.data(), &nn, nullptr, 1.5, 1e-11, 0.0,
                                          static_cast<std::int32_t>(m.cand.size() - first), pool.data(), nullptr,
                                          &piv, rprio.data(), cprio.data(), &u, 0, nullptr, 0);
        runs += zelmo::lu_fresh_runs.load() - r0;
        restarts += zelmo::lu_refactor_restarts.load() - q0;
        // Counted before the result is checked, because a failed call has already added to runs
        // and restarts.
        ++rounds;
        if (rc != 0) {
            state.SkipWithError("refactorization failed");
            break;
        }
        structural = 0;
        for (int k = 0; k < rows; ++k) structural += m.head[k] < m.lp->data->ncols ? 1 : 0;
    }
    state.counters["rows"] = rows;
    state.counters["structural"] = structural;
    state.counters["fresh_runs"] = rounds > 0 ? static_cast<double>(runs) / static_cast<double>(rounds) : 0.0;
    state.counters["restarts"] = rounds > 0 ? static_cast<double>(restarts) / static_cast<double>(rounds) : 0.0;
    state.SetLabel(name);
    m.lp->solution = nullptr;
    zelmo::lp_free(m.env, &m.lp);
    zelmo::env_close(&m.env);
}

// Registers one run per table entry, so a name added to kModels is picked up without further
// change.
void models(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < static_cast<int>(sizeof kModels / sizeof kModels[0]); ++i) b->Arg(i);
}

BENCHMARK_TEMPLATE(BM_RefactorCrash, double, std::int64_t)->Apply(models);
BENCHMARK_TEMPLATE(BM_RefactorCrash, double, std::int32_t)->Apply(models);
BENCHMARK_TEMPLATE(BM_RefactorCrash, long double, std::int64_t)->Apply(models);
BENCHMARK_TEMPLATE(BM_RefactorCrash, long double, std::int32_t)->Apply(models);
BENCHMARK_TEMPLATE(BM_RefactorPool, double, std::int64_t)->Apply(models);
BENCHMARK_TEMPLATE(BM_RefactorPool, long double, std::int32_t)->Apply(models);

}  // namespace
