// Ordering time and fill of A·A' for one model and one ordering setting,
// for bench/compare_orderings.sh: reads the model without presolve, builds
// the barrier's view of it (no dense columns), orders the rows with
// ZLM_PARAM_BARORDER = method and runs the symbolic analysis.
//
//   ordering_fill model.mps[.gz] method [threads]
//   ordering_fill model.mps[.gz] exact
//
// Prints one line: rows, nonzeros of the lower triangle of A·A' (diagonal
// included), nonzeros of L of the plain elimination and as stored
// (amalgamated supernodes), and the ordering's wall seconds and ticks. threads > 1 runs the call on a thread
// team of that size, so the parallel trials can run. "exact" prints instead
// the nonzeros of L that an exact minimum degree gives, the yardstick for
// the approximate one.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/task_group.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

struct call {
    ZLMENVptr env;
    ZLMLPptr lp;
    int status;
    bool exact;
};

// Reference for the approximate orderings: exact minimum degree on the
// explicit elimination graph held as bit rows (n^2 bits, fine for the
// netlib sizes), the lowest-numbered vertex first on ties. Prints the
// nonzeros of L (diagonal included) it gives.
void exact_min_degree(const barrier_state* st, int m) {
    const bar_row_copy* rc = st->rowcopy;
    const std::size_t words = (static_cast<std::size_t>(m) + 63) / 64;
    std::vector<std::uint64_t> bits(words * static_cast<std::size_t>(m), 0);
    auto row = [&](int i) { return bits.data() + words * static_cast<std::size_t>(i); };
    for (int i = 0; i < m; ++i) {
        for (std::int64_t e2 = rc->rowbeg[i]; e2 < rc->rowbeg[i + 1]; ++e2) {
            const int j = rc->colind[e2];
            for (std::int64_t x = st->matbeg[j]; x < st->matend[j]; ++x) {
                const int r = st->matind[x];
                if (r != i) row(i)[r / 64] |= 1ull << (r % 64);
            }
        }
    }
    std::vector<int> deg(static_cast<std::size_t>(m));
    std::vector<char> done(static_cast<std::size_t>(m), 0);
    auto count = [&](int i) {
        int d = 0;
        for (std::size_t k = 0; k < words; ++k) d += __builtin_popcountll(row(i)[k]);
        return d;
    };
    for (int i = 0; i < m; ++i) deg[i] = count(i);
    std::int64_t nnz = 0;
    std::vector<int> nb;
    for (int step = 0; step < m; ++step) {
        int p = -1;
        for (int i = 0; i < m; ++i)
            if (!done[i] && (p < 0 || deg[i] < deg[p])) p = i;
        done[p] = 1;
        nnz += deg[p] + 1;
        nb.clear();
        for (std::size_t k = 0; k < words; ++k)
            for (std::uint64_t b = row(p)[k]; b != 0; b &= b - 1)
                nb.push_back(static_cast<int>(k * 64 + static_cast<std::size_t>(__builtin_ctzll(b))));
        for (int u : nb) {
            std::uint64_t* ru = row(u);
            const std::uint64_t* rp = row(p);
            for (std::size_t k = 0; k < words; ++k) ru[k] |= rp[k];
            ru[u / 64] &= ~(1ull << (u % 64));
            ru[p / 64] &= ~(1ull << (p % 64));
            deg[u] = count(u);
        }
        for (std::size_t k = 0; k < words; ++k) row(p)[k] = 0;
    }
    std::printf("%d exact-md %lld\n", m, static_cast<long long>(nnz));
}

int run(zlmenv* e, void* arg) {
    auto* c = static_cast<call*>(arg);
    int st = 0;
    barrier_work* w = bar_work_create(e, reinterpret_cast<zlmlp*>(c->lp), &st);
    if (w == nullptr) return c->status = st;
    if ((st = bar_row_copy_alloc(e, w)) != 0) return c->status = st;
    bar_row_copy_fill(w->state, clk_current(e));
    const int m = w->state->rows;
    if ((st = chol_create_factor(e, &w->factor, m, m, 0, 1)) != 0) return c->status = st;
    double t0 = 0, t1 = 0;
    ZLMgetdettime(c->env, &t0);
    const auto w0 = std::chrono::steady_clock::now();
    st = ord_order_normal(e, w->state, w->factor, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    ZLMgetdettime(c->env, &t1);
    if (st != 0) return c->status = st;
    std::int64_t lower = m;
    {
        const bar_row_copy* rc = w->state->rowcopy;
        // The lower triangle of A·A' counted with one mark array.
        std::int32_t* mark = static_cast<std::int32_t*>(std::calloc(static_cast<std::size_t>(m) + 1, sizeof(std::int32_t)));
        for (int i = 0; i < m; ++i) {
            for (std::int64_t e2 = rc->rowbeg[i]; e2 < rc->rowbeg[i + 1]; ++e2) {
                const int j = rc->colind[e2];
                for (std::int64_t x = w->state->matbeg[j]; x < w->state->matend[j]; ++x) {
                    const int r = w->state->matind[x];
                    if (r < i && mark[r] != i + 1) {
                        mark[r] = i + 1;
                        ++lower;
                    }
                }
            }
        }
        std::free(mark);
    }
    if (c->exact) {
        exact_min_degree(w->state, m);
        bar_work_free(e, &w);
        return c->status = 0;
    }
    chol_test_symbolic_plain = 1;
    if ((st = chol_symbolic_normal(e, w, 0)) != 0) return c->status = st;
    const std::int64_t plain = w->factor->nnz;
    chol_test_symbolic_plain = 0;
    if ((st = chol_symbolic_normal(e, w, 0)) != 0) return c->status = st;
    const std::int64_t stored = w->factor->nnz;
    std::printf("%d %lld %lld %lld %.3f %.2f\n", m, static_cast<long long>(lower), static_cast<long long>(plain),
                static_cast<long long>(stored), seconds, t1 - t0);
    bar_work_free(e, &w);
    return c->status = 0;
}

}  // namespace
}  // namespace zelmo

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s model method|exact [threads]\n", argv[0]);
        return 2;
    }
    const bool exact = std::string(argv[2]) == "exact";
    const int method = exact ? 1 : std::atoi(argv[2]);
    const int threads = argc > 3 ? std::atoi(argv[3]) : 1;
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_BARDISPLAY, 0);
    ZLMsetintparam(env, ZLM_PARAM_BARORDER, method);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "m");
    if (ZLMreadcopyprob(env, lp, argv[1], nullptr) != 0) return 1;
    zelmo::call c{env, lp, -1, exact};
    auto* e = reinterpret_cast<zelmo::zlmenv*>(env);
    if (threads > 1) {
        int result = 0;
        ZLMsetintparam(env, 3022, threads);
        if (zelmo::thr_env_run_own_team(e, zelmo::run, &c, threads, 1, &result) != 0) return 1;
    } else {
        zelmo::run(e, &c);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return c.status == 0 ? 0 : 1;
}
