// Clique cuts: sets of literals that pairwise exclude each other by the
// root clique table and whose LP values sum to more than 1. Starts are the
// violated or nearly tight cliques of the table and every single literal
// with some LP weight; each start is extended greedily towards a more
// violated clique, the distinct violated ones are kept, and each is
// extended once more to a large clique (cheap literals by reduced cost
// first) before it becomes the cut sum of literals <= 1.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_ops.hpp"
#include "mip/probing/clique_table.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr std::int32_t kSeedOffset = 2133;
constexpr double kMinViolation = 0.1;
constexpr std::int64_t kAnyAdditions = 2100000000;

// The violated cliques found in one call, each sorted, without repeats.
struct found_cliques {
    zlmenv* env;
    std::int32_t count = 0;
    std::int32_t capacity = 0;
    std::int32_t* sizes = nullptr;
    double* violations = nullptr;
    std::int32_t** literals = nullptr;

    explicit found_cliques(zlmenv* e) : env(e) {}
    ~found_cliques() {
        for (std::int32_t i = 0; i < count; ++i) mem_free_env(env, &literals[i]);
        mem_free_env(env, &sizes);
        mem_free_env(env, &violations);
        mem_free_env(env, &literals);
    }
    found_cliques(const found_cliques&) = delete;
    found_cliques& operator=(const found_cliques&) = delete;

    template <class T>
    int resize(T** array, std::int32_t cap) {
        void* p = *array == nullptr ? mem_env_alloc(env, sizeof(T) * static_cast<std::uint64_t>(cap))
                                    : mem_env_realloc(env, *array, sizeof(T) * static_cast<std::uint64_t>(cap));
        if (p == nullptr) return ZLMERR_NO_MEMORY;
        *array = static_cast<T*>(p);
        return 0;
    }
    int grow() {
        const std::int32_t cap = capacity == 0 ? 100 : 2 * capacity;
        if (resize(&sizes, cap) != 0 || resize(&violations, cap) != 0 || resize(&literals, cap) != 0)
            return ZLMERR_NO_MEMORY;
        capacity = cap;
        return 0;
    }
};

struct collect_args {
    zlmenv* env;
    const clique_table* table;
    const double* lb;
    const double* ub;
    const double* x;
    std::uint64_t* rng;
    std::int32_t* marks;
    double* keys;
    double* work;
    detclock* ticks;
};

// Extends the set while budget is left and records it when it is a new
// violated clique.
int collect(const collect_args& a, found_cliques* store, std::int32_t* lits, std::int32_t k, double budget) {
    if (k > 0 && budget > *a.work) {
        for (double threshold : {0.05, 1e-5})
            clq_extend_literals(a.env, a.table, a.lb, a.ub, lits, &k, threshold, kAnyAdditions, a.x, a.rng, nullptr, 0,
                                a.keys, a.marks, nullptr, a.work, a.ticks);
    }
    const double violation = clq_violation(k, lits, a.x, a.ticks);
    if (violation < kMinViolation) return 0;
    std::sort(lits, lits + k);
    clk_charge(a.ticks, static_cast<std::uint64_t>(k) * 2);
    for (std::int32_t i = 0; i < store->count; ++i) {
        if (store->sizes[i] != k || std::fabs(store->violations[i] - violation) >= 1e-10) continue;
        if (std::equal(lits, lits + k, store->literals[i])) return 0;
    }
    if (store->count == store->capacity)
        if (int rc = store->grow(); rc != 0) return rc;
    auto* copy = mem_env_alloc_array<std::int32_t>(a.env, std::max(k, 1));
    if (copy == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(copy, lits, sizeof(std::int32_t) * static_cast<std::size_t>(k));
    store->sizes[store->count] = k;
    store->violations[store->count] = violation;
    store->literals[store->count++] = copy;
    return 0;
}

double budget_of(int setting, double n) {
    switch (setting) {
        case 0: return 1000 * n + 1e9;
        case 1: return 1000 * n + 1e10;
        case 2: return 10000 * n + 1e10;
        case 3: return 1e6 * n + 1e11;
        default: return 0;
    }
}

}  // namespace

int sep_clique(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state, const double* x,
               int max_cuts, std::int64_t max_nnz, cut_pool_set* set, int thread, int* cuts, std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    const clique_table* table = state != nullptr ? state->root_cliques : nullptr;
    if (table == nullptr || x == nullptr || set == nullptr || state->global_lb == nullptr ||
        clq_get_count(table) == 0)
        return 0;
    const std::int32_t n = clq_get_columns(table);
    if (problem->data->ncols < n || (node_lp != nullptr && node_lp->data->ncols < n)) return 0;
    const double* lb = state->global_lb;
    const double* ub = state->global_ub;
    detclock* ticks = clk_current(env);
    env_array<std::int32_t> lits(env, 2 * static_cast<std::int64_t>(n) + 1);
    env_array<std::int32_t> marks(env, 2 * static_cast<std::int64_t>(n));
    env_array<double> keys(env, 2 * static_cast<std::int64_t>(n));
    if (lits.p == nullptr || marks.p == nullptr || keys.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(marks.p, marks.p + 2 * static_cast<std::int64_t>(n), -1);
    const int setting = state->cuts.cliques;
    const double budget = budget_of(setting, n);
    double work = 0;
    // The shuffles draw from a private stream seeded from the random seed,
    // so the cuts repeat on every call and the environment's generator is
    // left as it was.
    std::uint64_t rng = static_cast<std::uint64_t>(param_int(env, ZLM_PARAM_RANDOMSEED) + kSeedOffset);
    collect_args a{env, table, lb, ub, x, &rng, marks.p, keys.p, &work, ticks};
    found_cliques store(env);
    int status = 0;

    // Stored cliques: violated ones whole, nearly tight ones by their
    // literals with some LP weight.
    const std::int32_t count = clq_get_count(table);
    for (std::int32_t i = 0; i < count && store.count < max_cuts && status == 0; ++i) {
        const std::int32_t sz = clq_get_size(table, i);
        const std::int32_t* cl = clq_get_literals(table, i);
        const double v = clq_violation(sz, cl, x, ticks);
        std::int32_t k = 0;
        if (v > kMinViolation) {
            std::memcpy(lits.p, cl, sizeof(std::int32_t) * static_cast<std::size_t>(sz));
            k = sz;
        } else if (v > -1e-6) {
            for (std::int32_t q = 0; q < sz; ++q) {
                const std::int32_t l = cl[q], c = clq_column(l);
                if ((l > 0 && x[c] > 0.05) || (l < 0 && x[c] < 0.95)) lits[k++] = l;
            }
            if (k < 2) continue;
        } else {
            continue;
        }
        status = collect(a, &store, lits.p, k, budget);
    }

    // Single literals with LP weight, always extended.
    for (std::int32_t j = 0; j < n && status == 0; ++j) {
        for (int s = 0; s < 2 && status == 0; ++s) {
            const double value = s == 0 ? x[j] : 1.0 - x[j];
            if (!(value > 0.1) || clq_get_occurrence_count(table, j, s) == 0) continue;
            lits[0] = s == 0 ? j + 1 : -(j + 1);
            status = collect(a, &store, lits.p, 1, 1e75);
        }
    }
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(n));
    if (status != 0 || store.count == 0) return status;

    // Weights of the last extension: absolute reduced costs, when known.
    const bool have_weights = lp_has_dual_solution(node_lp) && node_lp->solution->dj != nullptr;
    env_array<double> weights(env, have_weights ? n : 0);
    if (have_weights) {
        if (weights.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t j = 0; j < n; ++j) weights[j] = std::fabs(node_lp->solution->dj[j]);
    }
    env_array<std::int32_t> ind(env, 2 * static_cast<std::int64_t>(n) + 1);
    env_array<double> val(env, 2 * static_cast<std::int64_t>(n) + 1);
    if (ind.p == nullptr || val.p == nullptr) return ZLMERR_NO_MEMORY;
    const std::int64_t wide = setting <= 1 ? 1000 : setting == 2 ? 3000 : 10000;
    for (std::int32_t i = 0; i < store.count && *cuts < max_cuts && *nonzeros < max_nnz && status == 0; ++i) {
        std::int32_t k = store.sizes[i];
        std::memcpy(lits.p, store.literals[i], sizeof(std::int32_t) * static_cast<std::size_t>(k));
        std::sort(lits.p, lits.p + k);
        if (work < 10 * budget)
            clq_extend_literals(env, table, lb, ub, lits.p, &k, 0, work >= budget ? 20 : wide, nullptr, nullptr,
                                have_weights ? weights.p : nullptr, 0, keys.p, marks.p, nullptr, &work, ticks);
        // sum of x_j over positive literals plus sum of (1 - x_j) over
        // complemented ones <= 1.
        // A column met twice (a repeated literal, or both of its literals)
        // would need the fixing pass first; such a set gives no cut.
        std::int32_t complemented = 0;
        bool repeated = false;
        for (std::int32_t q = 0; q < k; ++q) {
            const std::int32_t l = lits[q], c = clq_column(l);
            repeated |= marks[c] != -1;
            marks[c] = 0;
            ind[q] = c;
            val[q] = l > 0 ? 1.0 : -1.0;
            complemented += l < 0;
        }
        for (std::int32_t q = 0; q < k; ++q) marks[ind[q]] = -1;
        if (repeated) continue;
        int dup = 0, pos = -1, rejected = 0;
        status = cpool_add_cut(env, set, thread, kCutClique, 0, k, 1.0 - complemented, 1e75, 'L', ind.p, val.p, &dup,
                               &pos, &rejected);
        if (status == 0 && dup == 0 && rejected == 0) {
            ++*cuts;
            *nonzeros += k;
        }
    }
    return status;
}

}  // namespace zelmo
