// The ordering graph of the three matrices the Cholesky code factors.
//
// For the barrier's normal equations the graph of A·Θ·A' comes straight
// from the pattern of A: a row's neighbours are the rows of every column it
// meets, collected with one mark array, so the product is never formed.
// Dense columns stay out of that scan; when they are split off as extra
// factor rows they become border vertices of their own instead of a dense
// block.
#include <cstring>

#include "barrier/barrier_records.hpp"
#include "cholesky/ordering/ordering.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Copies count entries of list into a new array that the caller then owns through *slot. *slot is
// written only on success, so after a failure it still holds what it held before.
int ord_store_adjacency(zlmenv* env, std::int32_t** slot, const std::int32_t* list, std::int32_t count) {
    // At least one entry is requested even for an empty list, so a null result means failure and
    // nothing else.
    std::int32_t* copy = mem_env_alloc_array<std::int32_t>(env, count > 0 ? count : 1);
    if (copy == nullptr) return ZLMERR_NO_MEMORY;
    if (count > 0) std::memcpy(copy, list, sizeof(std::int32_t) * static_cast<std::size_t>(count));
    *slot = copy;
    clk_charge(clk_current(env), static_cast<std::uint64_t>(count > 0 ? count : 0));
    return 0;
}

// Releases what the graph points to and resets its fields, but not the ord_graph record itself,
// which stays with the caller. It also serves as the cleanup for a graph that was only partly
// built.
void ord_free_graph(zlmenv* env, ord_graph* g) {
    if (g == nullptr) return;
    // A graph made by ord_copy_graph only borrows its weights. For such a graph the pointer is
    // dropped and the array is left to its owner.
    if (g->weight_owned) mem_free_env(env, &g->weight);
    g->weight = nullptr;
    mem_free_env(env, &g->degree);
    std::uint64_t walked = 0;
    if (g->adjacency != nullptr) {
        for (std::int32_t v = 0; v < g->n; ++v) mem_free_env(env, &g->adjacency[v]);
        walked = static_cast<std::uint64_t>(g->n > 0 ? g->n : 0);
        mem_free_env(env, &g->adjacency);
    }
    // The vertex count is cleared only after the loop above has used it to reach every per-vertex
    // list.
    g->n = 0;
    g->twice_nnz = 0.0;
    g->skip_dense = 0;
    g->weight_owned = 0;
    clk_charge(clk_current(env), walked);
}

// Deep-copies degrees and neighbour lists but borrows the weights, so the input's weight array
// must outlive any use of the copy's weights. On failure the partial copy is released and the
// input is unchanged.
int ord_copy_graph(zlmenv* env, ord_graph* out, const ord_graph* in) {
    // Zeroing also leaves weight_owned at 0, which keeps ord_free_graph from freeing the borrowed
    // weights.
    std::memset(out, 0, sizeof *out);
    const std::int32_t n = in->n;
    out->n = n;
    out->twice_nnz = in->twice_nnz;
    out->skip_dense = in->skip_dense;
    out->weight = in->weight;  // shared, owned by the input
    std::uint64_t work = 2 * static_cast<std::uint64_t>(n) + 7;
    auto fail = [&] {
        ord_free_graph(env, out);
        return ZLMERR_NO_MEMORY;
    };
    out->degree = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(n) + 1);
    if (out->degree == nullptr) return fail();
    std::memcpy(out->degree, in->degree, sizeof(std::int32_t) * (static_cast<std::size_t>(n) + 1));
    if (in->adjacency != nullptr) {
        // The pointer table must start zeroed: if a later list cannot be allocated, fail() walks
        // all n slots, including those not filled yet.
        out->adjacency = static_cast<std::int32_t**>(mem_env_calloc(env, n > 0 ? n : 1, sizeof(std::int32_t*)));
        if (out->adjacency == nullptr) return fail();
        for (std::int32_t v = 0; v < n; ++v) {
            // A vertex without neighbours has a null list in the builders below, and it stays null
            // in the copy.
            if (in->adjacency[v] == nullptr) continue;
            if (ord_store_adjacency(env, &out->adjacency[v], in->adjacency[v], in->degree[v]) != 0) return fail();
        }
    }
    clk_charge(clk_current(env), work);
    return 0;
}

namespace {

// The graph's own arrays for n vertices: degree and adjacency zeroed,
// weights all 1.
bool graph_arrays(zlmenv* env, ord_graph* g, std::int32_t n) {
    std::memset(g, 0, sizeof *g);
    g->n = n;
    // One entry more than there are vertices, because ord_copy_graph copies n + 1 degrees.
    g->degree = static_cast<std::int32_t*>(mem_env_calloc(env, static_cast<std::uint64_t>(n) + 1, sizeof(std::int32_t)));
    g->adjacency = static_cast<std::int32_t**>(mem_env_calloc(env, n > 0 ? n : 1, sizeof(std::int32_t*)));
    g->weight = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
    // Set before the null check, so that a caller cleaning up after a false return also frees the
    // weights. Nothing is released here on failure.
    g->weight_owned = 1;
    if (g->degree == nullptr || g->adjacency == nullptr || g->weight == nullptr) return false;
    for (std::int32_t v = 0; v < n; ++v) g->weight[v] = 1;
    clk_charge(clk_current(env), static_cast<std::uint64_t>(n));
    return true;
}

// Rows are vertices 0 to m - 1, and with a border the split columns follow as m to m + d - 1. For
// m = 3 and columns {0,1} and {1,2}, row 1 gets neighbours 0 and 2 while rows 0 and 2 get one
// each, so twice_nnz is 4. Adding a split column {0,2} creates vertex 3 with neighbours 0 and 2,
// puts 3 in both their lists, and raises twice_nnz to 8.
int build_normal(zlmenv* env, const ord_source* src, ord_graph* g) {
    const barrier_state* st = src->state;
    const bar_dense_split* split = src->split;
    const std::int32_t m = st->rows;
    // Only kind 2 creates border vertices. With any other split the marked columns are still
    // skipped in the scan, but nothing takes their place in the graph.
    const bool border = split != nullptr && split->kind == 2;
    const std::int32_t d = border ? split->split_count : 0;
    const std::int32_t n = m + d;
    if (!graph_arrays(env, g, n)) return ZLMERR_NO_MEMORY;
    g->skip_dense = border ? 1 : 0;
    const std::int32_t* dense_mark = split != nullptr ? split->mark : nullptr;
    env_array<std::int32_t> mark(env, n);
    env_array<std::int32_t> buffer(env, n);
    // Per column its pattern: its rows, or the union of its cone's rows.
    const std::int32_t cols = st->cols;
    env_array<std::int32_t*> pattern(env, cols);
    env_array<std::int32_t> plen(env, cols);
    if (mark.p == nullptr || buffer.p == nullptr || pattern.p == nullptr || plen.p == nullptr)
        return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < cols; ++j) {
        // Points straight into the matrix. With cones present, bar_group_patterns gets the chance
        // to replace pointers and lengths, which is why the matching free call must run before
        // pattern goes away.
        pattern[j] = st->matind + st->matbeg[j];
        plen[j] = static_cast<std::int32_t>(st->matend[j] - st->matbeg[j]);
    }
    std::memset(mark.p, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n > 0 ? n : 1));
    std::uint64_t work = 2 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(cols);
    const bool grouped = st->qccount > 0;
    if (grouped) {
        if (int rc = bar_group_patterns(env, st, dense_mark, plen.p, pattern.p); rc != 0) {
            // The free call is needed after a failed grouping too, since this return bypasses the
            // one at the end.
            bar_group_patterns_free(env, st, pattern.p);
            return rc;
        }
    }
    const bar_row_copy* rc = st->rowcopy;
    // Errors are carried in status instead of returned at once, so that the group patterns are
    // freed on every way out of the loops.
    int status = 0;
    for (std::int32_t i = 0; i < m && status == 0; ++i) {
        // Marking the row itself keeps it out of its own list, which is why m - 1 is the most row
        // neighbours it can have.
        mark[i] = 1;
        std::int32_t count = 0;
        for (std::int64_t e = rc->rowbeg[i]; e < rc->rowbeg[i + 1]; ++e) {
            const std::int32_t j = rc->colind[e];
            if (dense_mark != nullptr && dense_mark[j] != 0) continue;
            // Every other row is a neighbour already.
            if (count >= m - 1) break;
            const std::int32_t* pj = pattern[j];
            for (std::int32_t q = 0; q < plen[j]; ++q) {
                const std::int32_t r = pj[q];
                if (mark[r] == 0) {
                    mark[r] = 1;
                    buffer[count++] = r;
                }
            }
            work += 3 * static_cast<std::uint64_t>(plen[j]) + 1;
        }
        // Runs after the row scan because the early stop there compares count with m - 1, which
        // holds only while count covers rows alone.
        if (border)
            for (std::int64_t e = split->store_beg[i]; e < split->store_beg[i + 1]; ++e) {
                // store_col numbers the split columns from 0, in the same order as split_list.
                // Both must agree, or the row lists and the border lists would describe different
                // edges.
                const std::int32_t v = m + split->store_col[e];
                if (mark[v] == 0) {
                    mark[v] = 1;
                    buffer[count++] = v;
                }
                work += 3;
            }
        mark[i] = 0;
        // Only the marks that were set are cleared, so the reset costs as much as the row's degree
        // and not n.
        for (std::int32_t q = 0; q < count; ++q) mark[buffer[q]] = 0;
        g->degree[i] = count;
        // Every edge is counted from both of its ends, hence the name.
        g->twice_nnz += count;
        if (count > 0) status = ord_store_adjacency(env, &g->adjacency[i], buffer.p, count);
        work += 3 * static_cast<std::uint64_t>(count) + 5;
    }
    // A border vertex's neighbours are the rows of its column, taken from the matrix as they
    // stand, so those rows must be distinct. Border vertices are not linked to each other.
    for (std::int32_t c = 0; c < d && status == 0; ++c) {
        const std::int32_t j = split->split_list[c];
        const std::int32_t count = static_cast<std::int32_t>(st->matend[j] - st->matbeg[j]);
        g->degree[m + c] = count;
        g->twice_nnz += count;
        if (count > 0) status = ord_store_adjacency(env, &g->adjacency[m + c], st->matind + st->matbeg[j], count);
        work += 3 * static_cast<std::uint64_t>(count) + 5;
    }
    if (grouped) bar_group_patterns_free(env, st, pattern.p);
    clk_charge(clk_current(env), work);
    return status;
}

// Vertex i reads column vertex_col[i] and maps its rows back through row_vertex. An entry is
// recorded for i alone, so the graph is symmetric only if the matrix stores both triangles. Early
// returns leave g partly filled for ord_build_graph to free.
int build_q(zlmenv* env, const ord_source* src, ord_graph* g) {
    const std::int32_t n = src->n;
    if (!graph_arrays(env, g, n)) return ZLMERR_NO_MEMORY;
    env_array<std::int32_t> mark(env, n);
    env_array<std::int32_t> buffer(env, n);
    if (mark.p == nullptr || buffer.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(mark.p, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n > 0 ? n : 1));
    std::uint64_t work = 2 * static_cast<std::uint64_t>(n);
    for (std::int32_t i = 0; i < n; ++i) {
        mark[i] = 1;
        std::int32_t count = 0;
        const std::int32_t c = src->vertex_col[i];
        const std::int64_t first = src->col_beg[c];
        const std::int64_t end = first + src->col_cnt[c];
        for (std::int64_t k = first; k < end; ++k) {
            const std::int32_t v = src->row_vertex[src->row_ind[k]];
            // Each row met must map to a vertex of this graph; a negative or too large number
            // would index outside mark.
            if (v < 0 || v >= n) return ZLMERR_INDEX_RANGE;
            if (mark[v] == 0) {
                mark[v] = 1;
                buffer[count++] = v;
            }
        }
        mark[i] = 0;
        for (std::int32_t q = 0; q < count; ++q) mark[buffer[q]] = 0;
        g->degree[i] = count;
        g->twice_nnz += count;
        if (count > 0)
            if (int rc = ord_store_adjacency(env, &g->adjacency[i], buffer.p, count); rc != 0) return rc;
        work += 3 * static_cast<std::uint64_t>(end - first) + 3 * static_cast<std::uint64_t>(count) + 5;
    }
    clk_charge(clk_current(env), work);
    return 0;
}

}  // namespace

// Builds compressed adjacency lists: count, prefix sum, fill, then remove repeats in place. With n
// = 3 and entries (0,1), (1,0), (1,2), the starts are first 0, 2, 5, 6 and finally 0, 1, 3, 4,
// with adj holding 1, 0, 2, 1. The caller owns both arrays on success; on failure both outputs
// stay null.
int ord_cone_adjacency(zlmenv* env, const qconstr* q, const std::int32_t* col_vertex, std::int32_t n,
                       std::int64_t** beg_out, std::int32_t** adj_out) {
    *beg_out = nullptr;
    *adj_out = nullptr;
    // The both-triangle copy when the record has one, else the stored
    // triplets. Each entry is taken in both directions, so the stored
    // triangle alone gives the same symmetric pattern as the full copy.
    const bool full = q->full_count > 0 && q->full_row != nullptr && q->full_col != nullptr;
    const std::int64_t count = full ? q->full_count : q->quad_count;
    const std::int32_t* keys_a = full ? q->full_col : q->quad_col;
    const std::int32_t* keys_b = full ? q->full_row : q->quad_row;
    env_array<std::int64_t> beg(env, static_cast<std::int64_t>(n) + 1);
    env_array<std::int32_t> mark(env, n);
    if (beg.p == nullptr || mark.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(beg.p, 0, sizeof(std::int64_t) * (static_cast<std::size_t>(n) + 1));
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int32_t u = col_vertex[keys_a[k]];
        const std::int32_t v = col_vertex[keys_b[k]];
        // Checked in the counting pass only; the filling pass reads the same entries and relies on
        // it.
        if (u < 0 || u >= n || v < 0 || v >= n) return ZLMERR_INDEX_RANGE;
        // Diagonal entries make no edge. The filling pass must skip the same ones, or its cursors
        // would not match the counts.
        if (u == v) continue;
        // Counted one slot ahead, so that the prefix sum turns beg[v] into the start of v's list.
        ++beg[u + 1];
        ++beg[v + 1];
    }
    for (std::int32_t v = 0; v < n; ++v) beg[v + 1] += beg[v];
    std::int32_t* adj = mem_env_alloc_array<std::int32_t>(env, beg[n] > 0 ? beg[n] : 1);
    std::int64_t* starts = mem_env_alloc_array<std::int64_t>(env, static_cast<std::int64_t>(n) + 1);
    if (adj == nullptr || starts == nullptr) {
        mem_free_env(env, &adj);
        mem_free_env(env, &starts);
        return ZLMERR_NO_MEMORY;
    }
    // The starts are saved first because the filling pass uses beg as moving cursors and ends with
    // each one at the end of its list.
    std::memcpy(starts, beg.p, sizeof(std::int64_t) * (static_cast<std::size_t>(n) + 1));
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int32_t u = col_vertex[keys_a[k]];
        const std::int32_t v = col_vertex[keys_b[k]];
        if (u == v) continue;
        adj[beg[u]++] = v;
        adj[beg[v]++] = u;
    }
    // Repeats out, order of first appearance kept.
    for (std::int32_t v = 0; v < n; ++v) mark[v] = -1;
    // The write position never passes the read position, so compacting within adj cannot overwrite
    // an entry still to be read. The old bounds of v are read before starts[v] is replaced.
    std::int64_t out = 0;
    for (std::int32_t v = 0; v < n; ++v) {
        const std::int64_t first = starts[v];
        const std::int64_t end = starts[v + 1];
        starts[v] = out;
        for (std::int64_t k = first; k < end; ++k)
            if (mark[adj[k]] != v) {
                // The mark holds the last vertex whose list contained this neighbour, so nothing
                // needs clearing between vertices.
                mark[adj[k]] = v;
                adj[out++] = adj[k];
            }
    }
    starts[n] = out;
    clk_charge(clk_current(env), 6 * static_cast<std::uint64_t>(count) + 4 * static_cast<std::uint64_t>(n));
    *beg_out = starts;
    *adj_out = adj;
    return 0;
}

// Fills degree and adjacency tables that the caller has already allocated for n vertices. If a
// list cannot be stored, those stored earlier stay in the table for the caller to free.
int ord_build_cone_graph(zlmenv* env, const ord_source* src, double* twice_nnz, std::int32_t** degree_out,
                         std::int32_t*** adjacency_out) {
    const std::int32_t n = src->n;
    std::int64_t* beg = nullptr;
    std::int32_t* adj = nullptr;
    if (int rc = ord_cone_adjacency(env, src->cone, src->col_vertex, n, &beg, &adj); rc != 0) return rc;
    int status = 0;
    double total = 0.0;
    for (std::int32_t v = 0; v < n && status == 0; ++v) {
        const auto count = static_cast<std::int32_t>(beg[v + 1] - beg[v]);
        (*degree_out)[v] = count;
        total += count;
        if (count > 0) status = ord_store_adjacency(env, &(*adjacency_out)[v], adj + beg[v], count);
    }
    *twice_nnz = total;
    // Both temporary arrays are released here on success and failure alike, as the loop stops on
    // status instead of returning.
    mem_free_env(env, &beg);
    mem_free_env(env, &adj);
    return status;
}

// Kind 'b' selects the normal equations, 'q' the column-stored matrix and 'c' the cone's quadratic
// entries. The graph is built in a local record and handed over only when complete, so out is
// untouched on any error. Arrays that out already holds are not freed.
int ord_build_graph(zlmenv* env, const ord_source* src, char kind, ord_graph* out) {
    ord_graph g{};
    int status = 0;
    if (kind == 'b') {
        status = build_normal(env, src, &g);
    } else if (kind == 'q') {
        status = build_q(env, src, &g);
    } else if (kind == 'c') {
        status = graph_arrays(env, &g, src->n) ? 0 : ZLMERR_NO_MEMORY;
        // The cone builder needs the zeroed tables from graph_arrays, since it writes no list for
        // a vertex without neighbours.
        if (status == 0) status = ord_build_cone_graph(env, src, &g.twice_nnz, &g.degree, &g.adjacency);
    } else {
        return ZLMERR_BAD_ARGUMENT;
    }
    if (status != 0) {
        // The builders leave their partial arrays in g, and this is the one place that frees them.
        ord_free_graph(env, &g);
        return status;
    }
    *out = g;
    return 0;
}

}  // namespace zelmo
