// Fill-reducing orderings of the augmented system and of Q alone: minimum
// degree with the levels as class labels (columns before rows, dense columns
// with the rows), and for a costly system whose columns are coupled only
// through A a nested dissection of what the columns leave, with one seed,
// so that the ordering never depends on the thread count.
#include <cstring>

#include "cholesky/cholesky.hpp"
#include "cholesky/ldl/ldl_graph.hpp"
#include "cholesky/ordering/ordering.hpp"
#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kMinDegree = 1;
// Past this many minimum-degree flops the rows' part is also ordered by
// nested dissection, as the normal equations' automatic ordering does, and
// the dissection is kept when it saves at least a tenth. The rows' part of
// an LP's augmented system is its normal equations, where minimum degree
// alone made dfl001's factor 2.3 times the normal equations' own.
constexpr std::int64_t kDissectFlops = 100000000;
constexpr double kDissectGain = 0.9;
constexpr std::uint32_t kDissectSeed = 1;
// As in the road estimate: a rows' graph whose cliques hold more than four
// times the factor's nonzeros is about as full as its factor, and
// separators save nothing there.
constexpr double kDissectGraphShare = 4.0;

// Builds one list per index (each its own allocation, as the ordering
// consumes them) and runs the ordering with the given levels.
int order_graph(zlmenv* env, const ldl_graph_view& g, std::int32_t* levels, std::int32_t* perm,
                std::int64_t* nnz_out = nullptr, std::int64_t* flops_out = nullptr) {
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
    if (nnz_out != nullptr) *nnz_out = nnz;
    if (flops_out != nullptr) *flops_out = flops;
    return rc;
}

// The rows' part (level 1: rows and dense columns) of a system whose
// level-0 columns have only level-1 neighbours, once those columns are
// eliminated, is the union of one clique per column over its level-1
// neighbours and the system's own level-1 entries; nested dissection of it
// replaces minimum degree's order of level 1 when it is cheaper by the
// gain. perm (minimum degree's, level 0 first) is rewritten in place then.
int dissect_rows(zlmenv* env, const ldl_graph_view& g, const std::int32_t* levels, std::int32_t* perm,
                 std::int64_t md_nnz, std::int64_t md_flops) {
    const std::int32_t n = g.order;
    env_array<std::int32_t> index(env, n), mark(env, n);
    if (index.p == nullptr || mark.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t nv = 0;
    for (std::int32_t v = 0; v < n; ++v) {
        index[v] = levels[v] == 1 ? nv++ : -1;
        mark[v] = -1;
    }
    // Count: elements, members, the level-0 columns' own flops.
    std::int32_t elements = 0;
    std::int64_t members = 0;
    double col_flops = 0.0, graph_entries = 0.0;
    bool coupled = false;
    std::uint64_t work = 2 * static_cast<std::uint64_t>(n);
    for (std::int32_t v = 0; v < n && !coupled; ++v) {
        std::int32_t count = 0;
        mark[v] = v;
        work += g.neighbours(v, [&](std::int32_t u) {
            if (mark[u] == v) return;
            mark[u] = v;
            if (index[v] < 0) {
                if (index[u] < 0) coupled = true;
                ++count;
            } else if (index[u] > index[v]) {
                ++elements;
                members += 2;
                graph_entries += 4.0;
            }
        });
        if (index[v] < 0) {
            col_flops += static_cast<double>(count + 1) * (count + 1);
            if (count >= 2) {
                ++elements;
                members += count;
                graph_entries += static_cast<double>(count) * count;
            }
        }
    }
    clk_charge(clk_current(env), work);
    if (coupled || nv == 0 || graph_entries > kDissectGraphShare * static_cast<double>(md_nnz)) return 0;
    env_array<std::int64_t> ebeg(env, static_cast<std::int64_t>(elements) + 1);
    env_array<std::int32_t> emem(env, members > 0 ? members : 1), vert(env, nv), order(env, nv);
    if (ebeg.p == nullptr || emem.p == nullptr || vert.p == nullptr || order.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t v = 0; v < n; ++v) mark[v] = -1;
    std::int32_t e = 0;
    std::int64_t at = 0;
    ebeg[0] = 0;
    work = 2 * static_cast<std::uint64_t>(n);
    for (std::int32_t v = 0; v < n; ++v) {
        if (index[v] >= 0) vert[index[v]] = v;
        mark[v] = v;
        const std::int64_t start = at;
        work += g.neighbours(v, [&](std::int32_t u) {
            if (mark[u] == v) return;
            mark[u] = v;
            if (index[v] < 0) {
                emem[at++] = index[u];
            } else if (index[u] > index[v]) {
                emem[at++] = index[v];
                emem[at++] = index[u];
                ebeg[++e] = at;
            }
        });
        if (index[v] < 0) {
            if (at - start >= 2) ebeg[++e] = at;
            else at = start;
        }
    }
    clk_charge(clk_current(env), work + 2 * static_cast<std::uint64_t>(members));
    std::int64_t nd_flops = 0;
    if (int rc = ord_dissect_cliques(env, nv, elements, ebeg.p, emem.p, kDissectSeed, order.p, &nd_flops); rc != 0)
        return rc;
    if (!(col_flops + static_cast<double>(nd_flops) < kDissectGain * static_cast<double>(md_flops))) return 0;
    // Level 0 in minimum degree's order, then level 1 in the dissection's.
    std::int32_t k = 0;
    for (std::int32_t q = 0; q < n; ++q)
        if (index[perm[q]] < 0) perm[k++] = perm[q];
    for (std::int32_t t = 0; t < nv; ++t) perm[k++] = vert[order[t]];
    clk_charge(clk_current(env), 3 * static_cast<std::uint64_t>(n));
    return 0;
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
    // The ordering works on its labels: the rows' dissection reads a copy.
    env_array<std::int32_t> kept(env, g.order);
    if (kept.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(kept.p, levels.p, sizeof(std::int32_t) * static_cast<std::size_t>(g.order > 0 ? g.order : 1));
    std::int64_t nnz = 0, flops = 0;
    if (int rc = order_graph(env, g, levels.p, f->perm, &nnz, &flops); rc != 0) return rc;
    if (g.q != nullptr || flops < kDissectFlops) return 0;
    return dissect_rows(env, g, kept.p, f->perm, nnz, flops);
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
