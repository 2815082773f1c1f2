// Fill-reducing orderings of the augmented system and of Q alone: minimum
// degree with the levels as class labels (columns before rows, dense columns
// with the rows) and one seed, so that the ordering never depends on the
// thread count.
#include <cstring>

#include "cholesky/cholesky.hpp"
#include "cholesky/ldl/ldl_graph.hpp"
#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kMinDegree = 1;

// Builds one list per index (each its own allocation, as the ordering
// consumes them) and runs the ordering with the given levels.
int order_graph(zlmenv* env, const ldl_graph_view& g, std::int32_t* levels, std::int32_t* perm) {
    const std::int32_t n = g.order;
    if (n == 0) return 0;
    env_array<std::int32_t> degree(env, static_cast<std::int64_t>(n) + 1);
    env_array<std::int32_t*> lists(env, n);
    env_array<std::int32_t> mark(env, n);
    if (degree.p == nullptr || lists.p == nullptr || mark.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(lists.p, 0, sizeof(std::int32_t*) * static_cast<std::size_t>(n));
    std::int32_t* mk = mark.p;
    for (std::int32_t v = 0; v < n; ++v) mk[v] = -1;
    auto free_lists = [&] {
        for (std::int32_t v = 0; v < n; ++v) mem_free_env(env, &lists[v]);
    };
    std::uint64_t work = 3 * static_cast<std::uint64_t>(n);
    for (std::int32_t v = 0; v < n; ++v) {
        // Count first (repeats dropped through the marks), then fill.
        std::int32_t count = 0;
        mk[v] = v;
        work += g.neighbours(v, [&](std::int32_t u) {
            if (mk[u] != v) {
                mk[u] = v;
                ++count;
            }
        });
        std::int32_t* list = mem_env_alloc_array<std::int32_t>(env, count > 0 ? count : 1);
        if (list == nullptr) {
            free_lists();
            return ZLMERR_NO_MEMORY;
        }
        lists[v] = list;
        std::int32_t at = 0;
        mk[v] = -2 - v;
        work += g.neighbours(v, [&](std::int32_t u) {
            if (mk[u] != -2 - v) {
                mk[u] = -2 - v;
                list[at++] = u;
            }
        });
        degree[v] = count;
    }
    degree[n] = 0;
    clk_charge(clk_current(env), work);
    std::int64_t nnz = 0, flops = 0;
    const int rc = ord_compute_ordering(env, n, degree.p, lists.p, nullptr, kMinDegree, levels, 0, perm, &nnz,
                                        &flops, nullptr, 0);
    free_lists();
    return rc;
}

}  // namespace

ldl_graph_view ldl_view_augmented(const zlmlp* lp, const qpbar_newton* newton, int include_q) {
    ldl_graph_view g;
    g.kind = kLdlKindAugmented;
    g.data = lp->data;
    g.ncols = lp->data->ncols;
    g.nrows = lp->data->nrows;
    g.order = g.ncols + g.nrows;
    g.newton = newton;
    const q_objective* o = lp->q_obj;
    if (include_q && o != nullptr && o->q != nullptr && !o->q->diagonal) g.q = o->q;
    return g;
}

ldl_graph_view ldl_view_q(const q_objective* rec) {
    ldl_graph_view g;
    g.kind = kLdlKindQ;
    g.q = rec->q;
    g.order = rec->q->nnz_cols;
    return g;
}

int qpbar_order_augmented(zlmenv* env, const zlmlp* lp, qpbar_newton* newton, ldl_factor* f, int include_q) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    if (n > INT32_MAX - m) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) newton->qflag[j] &= ~1;
    const q_objective* o = lp->q_obj;
    if (include_q && o != nullptr && o->q != nullptr) {
        const q_matrix* q = o->q;
        const std::int32_t cols = q->ncols < n ? q->ncols : n;
        if (q->diagonal) {
            for (std::int32_t j = 0; j < cols; ++j)
                if (q->diag[j] != 0.0) newton->qflag[j] |= 1;
        } else {
            for (std::int32_t j = 0; j < cols; ++j)
                for (std::int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k)
                    if (q->ind[k] < n) newton->qflag[q->ind[k]] |= 1;
        }
        clk_charge(clk_current(env), static_cast<std::uint64_t>(q->nnz) + static_cast<std::uint64_t>(cols));
    }
    const ldl_graph_view g = ldl_view_augmented(lp, newton, include_q);
    env_array<std::int32_t> levels(env, g.order);
    if (levels.p == nullptr) return ZLMERR_NO_MEMORY;
    // A column with more than five times the average entry count is ordered
    // with the rows: eliminating it early would fill the whole row block.
    const std::int64_t total = n > 0 ? d->matbeg[n - 1] + d->matcnt[n - 1] : 0;
    const std::int64_t avg = n > 0 ? total / n : 0;
    for (std::int32_t j = 0; j < n; ++j) levels[j] = d->matcnt[j] / 5 > avg ? 1 : 0;
    for (std::int32_t i = 0; i < m; ++i) levels[n + i] = 1;
    clk_charge(clk_current(env), 2 * static_cast<std::uint64_t>(g.order));
    return order_graph(env, g, levels.p, f->perm);
}

int qpbar_order_q(zlmenv* env, q_objective* rec) {
    auto* f = static_cast<ldl_factor*>(rec->ldl);
    const ldl_graph_view g = ldl_view_q(rec);
    env_array<std::int32_t> levels(env, g.order);
    if (levels.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(levels.p, 0, sizeof(std::int32_t) * static_cast<std::size_t>(g.order > 0 ? g.order : 1));
    return order_graph(env, g, levels.p, f->perm);
}

}  // namespace zelmo
