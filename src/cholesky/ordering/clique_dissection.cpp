// Nested dissection of a matrix given as cliques: the explicit graph is
// built from the element lists (a vertex's neighbours are the members of
// every element it is in) and ordered by the multisection, with one seed,
// so the order depends on nothing else.
#include <cstring>

#include "cholesky/cholesky.hpp"
#include "cholesky/ordering/ordering.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The explicit graph of the cliques, one neighbour list per vertex
// in its own block as the ordering consumes them.
struct explicit_graph {
    zlmenv* env;
    std::int32_t n;
    env_array<std::int32_t> degree;
    env_array<std::int32_t*> adj;
    explicit_graph(zlmenv* e, std::int32_t nv) : env(e), n(nv), degree(e, static_cast<std::int64_t>(nv) + 1), adj(e, nv) {
        if (adj.p != nullptr) std::memset(adj.p, 0, sizeof(std::int32_t*) * static_cast<std::size_t>(nv));
    }
    ~explicit_graph() {
        if (adj.p == nullptr) return;
        for (std::int32_t v = 0; v < n; ++v) mem_free_env(env, &adj[v]);
    }
};

// The graph from the cliques (element e's members emem[ebeg[e]..ebeg[e+1])).
int build_explicit(zlmenv* env, std::int32_t nv, std::int32_t elements, const std::int64_t* ebeg,
                   const std::int32_t* emem, explicit_graph* g) {
    env_array<std::int32_t> mark(env, nv), first(env, static_cast<std::int64_t>(nv) + 1);
    if (g->degree.p == nullptr || g->adj.p == nullptr || mark.p == nullptr || first.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::int32_t** adj = g->adj.p;
    // Each vertex's elements, as a compressed list over all members.
    std::int64_t members = 0;
    for (std::int32_t e = 0; e < elements; ++e) members += ebeg[e + 1] - ebeg[e];
    env_array<std::int32_t> at(env, members > 0 ? members : 1);
    if (at.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(first.p, 0, sizeof(std::int32_t) * (static_cast<std::size_t>(nv) + 1));
    for (std::int32_t e = 0; e < elements; ++e)
        for (std::int64_t t = ebeg[e]; t < ebeg[e + 1]; ++t) ++first[emem[t] + 1];
    for (std::int32_t v = 0; v < nv; ++v) first[v + 1] += first[v];
    for (std::int32_t v = 0; v < nv; ++v) mark[v] = first[v];
    for (std::int32_t e = 0; e < elements; ++e)
        for (std::int64_t t = ebeg[e]; t < ebeg[e + 1]; ++t) at[mark[emem[t]]++] = e;
    for (std::int32_t v = 0; v < nv; ++v) mark[v] = -1;
    std::uint64_t work = 4 * static_cast<std::uint64_t>(members) + 4 * static_cast<std::uint64_t>(nv);
    for (std::int32_t v = 0; v < nv; ++v) {
        // Count (repeats dropped through the marks), then fill.
        std::int32_t count = 0;
        mark[v] = v;
        for (std::int32_t k = first[v]; k < first[v + 1]; ++k) {
            const std::int32_t e = at[k];
            for (std::int64_t t = ebeg[e]; t < ebeg[e + 1]; ++t) {
                const std::int32_t u = emem[t];
                if (mark[u] != v) {
                    mark[u] = v;
                    ++count;
                }
            }
            work += 2 * static_cast<std::uint64_t>(ebeg[e + 1] - ebeg[e]);
        }
        std::int32_t* row = mem_env_alloc_array<std::int32_t>(env, count > 0 ? count : 1);
        if (row == nullptr) return ZLMERR_NO_MEMORY;
        adj[v] = row;
        std::int32_t w = 0;
        mark[v] = -2 - v;
        for (std::int32_t k = first[v]; k < first[v + 1]; ++k) {
            const std::int32_t e = at[k];
            for (std::int64_t t = ebeg[e]; t < ebeg[e + 1]; ++t) {
                const std::int32_t u = emem[t];
                if (mark[u] != -2 - v) {
                    mark[u] = -2 - v;
                    row[w++] = u;
                }
            }
        }
        g->degree[v] = count;
    }
    g->degree[nv] = 0;
    clk_charge(clk_current(env), work);
    return 0;
}

}  // namespace

int ord_dissect_cliques(zlmenv* env, std::int32_t nv, std::int32_t elements, const std::int64_t* ebeg,
                        const std::int32_t* emem, std::uint32_t seed, std::int32_t* perm_out,
                        std::int64_t* flops_out) {
    *flops_out = 0;
    if (nv <= 0) return 0;
    explicit_graph g(env, nv);
    if (int rc = build_explicit(env, nv, elements, ebeg, emem, &g); rc != 0) return rc;
    env_array<std::int32_t> sep(env, nv), own(env, perm_out == nullptr ? nv : 0);
    std::int32_t* perm = perm_out != nullptr ? perm_out : own.p;
    if (sep.p == nullptr || perm == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t nnz = 0;
    // The ordering frees the lists it consumes and clears their slots; a
    // failure can leave some behind, which the graph frees.
    return ord_compute_ordering(env, nv, g.degree.p, g.adj.p, nullptr, ZLM_BARORDER_ND, sep.p, seed, perm, &nnz,
                                flops_out, nullptr, 0);
}

}  // namespace zelmo
