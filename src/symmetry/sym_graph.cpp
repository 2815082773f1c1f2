// The coloured graph of a problem for symmetry detection. Columns, rows,
// special ordered sets and indicators are vertices; a matrix entry is an
// edge from its column to its row, directly when it carries the most common
// coefficient and otherwise through a coefficient vertex coloured by its
// value. Doubles are grouped within 1e-10 of the first value of each sorted
// run, so that the colours depend on the data only.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "zelmo/zelmo.h"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "symmetry/sym_search.hpp"

namespace zelmo {

namespace {

// Collects edges and the values of auxiliary vertices in work arrays first, because the final
// sizes are known only after that pass, then allocates the graph, colours it and turns the edge
// list into adjacency arrays. A colour is an integer key, and the keys are handed out in rising
// ranges: columns, auxiliary vertices, rows, sets, indicators. Each stage starts above the range
// of the one before, so the stages can't be reordered. One pair of arrays, order and scratch,
// serves the sorts in turn, so nothing in them outlives its stage. Status 0 with a null graph
// means that no graph was made.
constexpr double kSymTol = 1e-10;
// Colour value of the hub of a type '1' set, and in continuous mode the sort key that moves
// non-continuous columns behind the continuous ones.
constexpr double kHubValue = 1e75;
constexpr int kParamMemoryEmphasis = 1082;

// Closeness is not transitive, so callers compare with the first value of a run, not with the
// neighbour. With 0, 0.8e-10 and 1.6e-10 the third value opens a new run, although it is within
// the tolerance of the second.
bool differs(double a, double b) { return a != b && std::fabs(a - b) > kSymTol; }

template <class T>
using buf = env_array<T>;

// Appends without a capacity check: u and v must already hold room for every edge added, which is
// what max_edges in the build provides. The order of the calls also fixes the order of the
// neighbours in the finished graph.
struct edge_list {
    std::int64_t* u;
    std::int64_t* v;
    std::int64_t n;
    void add(std::int64_t a, std::int64_t b) {
        u[n] = a;
        v[n] = b;
        ++n;
    }
};

// Sorts the order by key, then each run of keys within the tolerance of
// its first by the next key, and so on.
void sort_runs(std::int64_t n, std::int64_t* order, const double* const* keys, int nkeys, double* scratch,
               detclock* ticks) {
    // The keys are indexed by the entries of order, not by position, so they stay untouched while
    // order is permuted. The sort needs its values side by side, hence the copy into scratch.
    for (std::int64_t i = 0; i < n; ++i) scratch[i] = keys[0][order[i]];
    sort_dbl_asc_long(n, scratch, order, ticks);
    if (nkeys == 1) return;
    std::int64_t i = 0;
    while (i < n) {
        std::int64_t j = i + 1;
        while (j < n && !differs(keys[0][order[j]], keys[0][order[i]])) ++j;
        // The recursion permutes only positions i to j - 1 and uses the matching part of scratch,
        // so the runs still to be scanned are not disturbed. Runs of one entry need no further
        // key.
        if (j - i >= 2) sort_runs(j - i, order + i, keys + 1, nkeys - 1, scratch + i, ticks);
        i = j;
    }
}

}  // namespace

// There is no separate release for adj, as it points into the block that begin owns. The build
// also calls this on a half-made graph, whose zeroed record leaves the missing arrays null.
void sym_graph_free(zlmenv* env, sym_graph** graph) {
    if (graph == nullptr || *graph == nullptr) return;
    mem_free_env(env, &(*graph)->key);
    mem_free_env(env, &(*graph)->begin);
    mem_free_env(env, graph);
}

// On success the caller owns *out and releases it with sym_graph_free. Since status 0 also covers
// the problems turned away below, a caller has to test *out as well as the status.
int sym_graph_build(zlmenv* env, zlmlp* lp, const double* lb, const double* ub, int mip_mode, sym_graph** out) {
    *out = nullptr;
    const lp_data* d = lp->data;
    // The graph has no vertex or edge for quadratic terms, so a permutation found on it could
    // change them unnoticed. Such problems get no graph.
    if (lp_has_qobj_type(lp) || lp_has_qconstr_type(lp) || lp_has_nodeqcp(lp)) return 0;
    const std::int32_t n = d->ncols, m = d->nrows;
    if (n < 2 || m < 2) return 0;
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) nnz += d->matcnt[j];
    if (nnz < 3) return 0;
    detclock* ticks = clk_current(env);
    const sos_data* sos = d->sos;
    const ind_table* ind = d->indicators;
    const std::int32_t nsos = sos != nullptr ? sos->count : 0;
    const std::int32_t nind = ind != nullptr ? ind->count : 0;
    const std::int64_t sosnz = nsos > 0 ? sos->begin[nsos] : 0;
    const char* ctype = d->ctype;
    if (mip_mode && ctype == nullptr) return 0;

    // Vertices are numbered columns, rows, sets, indicators, then auxiliary vertices from base_nv
    // on. With 4 columns, 3 rows, 1 set and 1 indicator, row 0 is vertex 4, the set 7, the
    // indicator 8, and the first auxiliary vertex 9.
    const std::int64_t base_nv = static_cast<std::int64_t>(n) + m + nsos + nind;
    // Worst case: a coefficient vertex for each matrix entry, one hub for each type '1' set, one
    // vertex per member of the other sets and one per indicator.
    const std::int64_t max_aux = nnz + nsos + sosnz + nind;
    // An entry costs one edge, plus at most one for its coefficient vertex. A set needs at most
    // two edges per member and one for a hub, an indicator three. The adds below rely on this
    // bound.
    const std::int64_t max_edges = 2 * nnz + 2 * sosnz + nsos + 3 * static_cast<std::int64_t>(nind);
    buf<std::int64_t> eu(env, max_edges), ev(env, max_edges);
    buf<double> aux_val(env, max_aux);
    // Sized for the largest later use: all matrix entries, all base vertices or all auxiliary
    // vertices.
    buf<std::int64_t> order(env, std::max<std::int64_t>({nnz, base_nv, max_aux}));
    buf<double> scratch(env, std::max<std::int64_t>({nnz, base_nv, max_aux}));
    if (eu.p == nullptr || ev.p == nullptr || aux_val.p == nullptr || order.p == nullptr || scratch.p == nullptr)
        return ZLMERR_NO_MEMORY;
    edge_list edges{eu.p, ev.p, 0};
    std::int64_t naux = 0;
    std::uint64_t units = static_cast<std::uint64_t>(nnz);

    // Matrix entries.
    double first = 0.0;
    // Leading columns may be empty, so the search goes on to the first one with an entry. One
    // exists, since nnz is at least 3 here.
    for (std::int32_t j = 0; j < n; ++j)
        if (d->matcnt[j] > 0) {
            first = d->matval[d->matbeg[j]];
            break;
        }
    bool one_value = true;
    for (std::int32_t j = 0; j < n && one_value; ++j)
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
            if (differs(d->matval[k], first)) {
                one_value = false;
                break;
            }
    // With a single coefficient value throughout there is nothing to tell apart, so entries become
    // plain column-row edges and the matrix adds no auxiliary vertices.
    if (one_value) {
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
                edges.add(j, n + d->matind[k]);
    } else {
        // The default coefficient: the first value of the longest run.
        std::int64_t q = 0;
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) scratch[q++] = d->matval[k];
        sort_dbl_asc(nnz, scratch.p, ticks);
        double dflt = scratch[0];
        std::int64_t best = 0;
        for (std::int64_t i = 0; i < nnz;) {
            std::int64_t k = i + 1;
            while (k < nnz && !differs(scratch[k], scratch[i])) ++k;
            // The strict comparison keeps the smaller value on a tie: for 1, 1, 2, 2, 3 the
            // default is 1. The choice thus depends on the sorted values, not on the order of the
            // columns.
            if (k - i > best) {
                best = k - i;
                dflt = scratch[i];
            }
            i = k;
        }
        // Coefficient vertices are shared by the equal entries of one column or of one row.
        // Hanging them on the rows needs a row-wise copy of the matrix, which a nonzero memory
        // emphasis avoids.
        const bool on_cols = n < m || param_int(env, kParamMemoryEmphasis) != 0;
        // Row-wise copy when the coefficient vertices hang on the rows.
        buf<std::int64_t> rbeg(env, on_cols ? 1 : static_cast<std::int64_t>(m) + 1);
        buf<std::int32_t> rind(env, on_cols ? 1 : nnz);
        buf<double> rval(env, on_cols ? 1 : nnz);
        if (rbeg.p == nullptr || rind.p == nullptr || rval.p == nullptr) return ZLMERR_NO_MEMORY;
        if (!on_cols) {
            for (std::int32_t i = 0; i <= m; ++i) rbeg[i] = 0;
            // Counts go one slot up, so that the prefix sum turns rbeg[i] into the start of row i.
            for (std::int32_t j = 0; j < n; ++j)
                for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) ++rbeg[d->matind[k] + 1];
            for (std::int32_t i = 0; i < m; ++i) rbeg[i + 1] += rbeg[i];
            for (std::int32_t j = 0; j < n; ++j)
                for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
                    const std::int64_t at = rbeg[d->matind[k]]++;
                    rind[at] = j;
                    rval[at] = d->matval[k];
                }
            // The fill moved each rbeg[i] on to the start of row i + 1; shifting the array up by
            // one restores the starts.
            for (std::int32_t i = m; i > 0; --i) rbeg[i] = rbeg[i - 1];
            rbeg[0] = 0;
            units += 2 * static_cast<std::uint64_t>(nnz);
        }
        const std::int32_t nlines = on_cols ? n : m;
        for (std::int32_t line = 0; line < nlines; ++line) {
            const std::int64_t b = on_cols ? d->matbeg[line] : rbeg[line];
            const std::int64_t e = on_cols ? b + d->matcnt[line] : rbeg[line + 1];
            if (e == b) continue;
            const std::int64_t lvx = on_cols ? line : static_cast<std::int64_t>(n) + line;
            for (std::int64_t k = b; k < e; ++k) {
                order[k - b] = k;
                scratch[k - b] = on_cols ? d->matval[k] : rval[k];
            }
            sort_dbl_asc_long(e - b, scratch.p, order.p, ticks);
            std::int64_t i = 0;
            while (i < e - b) {
                std::int64_t k = i + 1;
                while (k < e - b && !differs(scratch[k], scratch[i])) ++k;
                std::int64_t attach = lvx;
                // A run with the default value connects straight to the line's vertex; another run
                // gets one vertex between. With default 1, a column holding 1, 1, 5, 5 gets two
                // direct edges, one edge to the vertex for 5 and two from there to the rows: five
                // edges and one extra vertex.
                if (differs(scratch[i], dflt)) {
                    attach = base_nv + naux;
                    aux_val[naux++] = scratch[i];
                    edges.add(lvx, attach);
                }
                for (std::int64_t r = i; r < k; ++r) {
                    const std::int64_t pos = order[r];
                    const std::int64_t other = on_cols ? static_cast<std::int64_t>(n) + d->matind[pos] : rind[pos];
                    edges.add(other, attach);
                }
                i = k;
            }
        }
    }
    // Continuous mode: set members count as non-continuous columns.
    buf<char> types(env, !mip_mode ? static_cast<std::int64_t>(n) : 1);
    if (types.p == nullptr) return ZLMERR_NO_MEMORY;
    if (!mip_mode)
        for (std::int32_t j = 0; j < n; ++j) types[j] = ctype != nullptr ? ctype[j] : 'C';
    std::int64_t max_set = 0;
    for (std::int32_t s = 0; s < nsos; ++s) {
        const std::int64_t sv = static_cast<std::int64_t>(n) + m + s;
        const std::int64_t b = sos->begin[s], e = sos->begin[s + 1];
        max_set = std::max(max_set, e - b);
        if (e == b) continue;
        // Members of a type '1' set hang on one common hub, so their order leaves no trace in the
        // graph. In the other sets each member gets a vertex valued by its place, 1.0 for the
        // first and 2.0 for the second, so a symmetry has to respect the positions.
        if (sos->type[s] == '1') {
            const std::int64_t hub = base_nv + naux;
            aux_val[naux++] = kHubValue;
            edges.add(sv, hub);
            for (std::int64_t k = b; k < e; ++k) edges.add(sos->index[k], hub);
        } else {
            for (std::int64_t k = b; k < e; ++k) {
                const std::int64_t pv = base_nv + naux;
                aux_val[naux++] = static_cast<double>(k - b + 1);
                edges.add(sv, pv);
                edges.add(sos->index[k], pv);
            }
        }
        // The key stage tests only whether a type is 'C', so the changed letter is enough to give
        // a set member a colour of its own.
        if (!mip_mode)
            for (std::int64_t k = b; k < e; ++k)
                if (types[sos->index[k]] == 'C') types[sos->index[k]] = 'D';
    }
    for (std::int32_t l = 0; l < nind; ++l) {
        if (ind->state[l] == 5) continue;  // removed: an isolated vertex
        const std::int64_t uv = static_cast<std::int64_t>(n) + m + nsos + l;
        const std::int64_t g = base_nv + naux;
        // The two values put the vertices of state -1 in another colour class than those of the
        // remaining states, so indicators of the two kinds can't be exchanged.
        aux_val[naux++] = ind->state[l] == -1 ? -1.0 : 1.0;
        edges.add(uv, g);
        edges.add(ind->ind_col[l], g);
        edges.add(uv, ind->target[l]);
    }

    auto* graph = static_cast<sym_graph*>(mem_env_calloc(env, 1, sizeof(sym_graph)));
    if (graph == nullptr) return ZLMERR_NO_MEMORY;
    const std::int64_t nv = base_nv + naux;
    graph->nv = nv;
    graph->ne = edges.n;
    graph->ncols = n;
    graph->nother = m + nsos + nind;
    graph->key = mem_env_alloc_array<std::int64_t>(env, nv);
    std::uint64_t bytes = 0;
    // Offsets and neighbours share one block: nv + 1 offsets, then two entries per edge, as an
    // edge is stored at both ends. A size that can't be represented leaves bytes at 0 and ends as
    // out of memory.
    if (!mem_size_add1(&bytes, sizeof(std::int64_t), static_cast<std::uint64_t>(nv) + 1) ||
        !mem_size_add1(&bytes, sizeof(std::int64_t), 2 * static_cast<std::uint64_t>(edges.n)))
        bytes = 0;
    graph->begin = bytes != 0 ? static_cast<std::int64_t*>(mem_env_alloc(env, bytes)) : nullptr;
    if (graph->key == nullptr || graph->begin == nullptr) {
        sym_graph_free(env, &graph);
        return ZLMERR_NO_MEMORY;
    }
    graph->adj = graph->begin + nv + 1;
    std::int64_t* key = graph->key;

    // Column keys.
    std::int64_t P = 0;
    for (std::int32_t j = 0; j < n; ++j) order[j] = j;
    buf<double> objkey(env, n);
    if (objkey.p == nullptr) {
        sym_graph_free(env, &graph);
        return ZLMERR_NO_MEMORY;
    }
    if (mip_mode) {
        const double* keys[3] = {d->obj, ub, lb};
        sort_runs(n, order.p, keys, 3, scratch.p, ticks);
        std::int64_t g = -1, head = -1;
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int64_t j = order[i];
            if (head < 0 || differs(d->obj[j], d->obj[head]) || differs(ub[j], ub[head]) || differs(lb[j], lb[head])) {
                ++g;
                head = j;
            }
            const char t = ctype[j];
            // Each group of equal objective and bounds owns four keys, and the type picks one of
            // them: an 'I' column in group 2 gets 4 * 2 + 2 = 10. Keys may stay unused; P then
            // starts past the last group.
            key[j] = 4 * g + (t == 'C' ? 0 : t == 'B' ? 1 : t == 'I' ? 2 : 3);
        }
        P = 4 * (g + 1);
    } else {
        std::int64_t ncont = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            objkey[j] = types[j] == 'C' ? d->obj[j] : kHubValue;
            if (types[j] == 'C') ++ncont;
        }
        const double* keys1[1] = {objkey.p};
        sort_runs(n, order.p, keys1, 1, scratch.p, ticks);
        // The continuous columns come first; refine them by bounds.
        const double* keys3[3] = {d->obj, ub, lb};
        // The first sort only moved the non-continuous columns to the end. This one covers the
        // first ncont positions, so that columns equal in objective and bounds lie side by side
        // for the scan below.
        sort_runs(ncont, order.p, keys3, 3, scratch.p, ticks);
        std::int64_t head = -1;
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int64_t j = order[i];
            if (types[j] != 'C') {
                // A colour held by one vertex pins it: no symmetry of this graph can move a
                // non-continuous column.
                key[j] = P++;
                continue;
            }
            if (head < 0 || differs(d->obj[j], d->obj[head]) || differs(ub[j], ub[head]) || differs(lb[j], lb[head])) {
                head = j;
                key[j] = P++;
            } else {
                key[j] = key[head];
            }
        }
    }
    // Auxiliary keys.
    if (naux > 0) {
        for (std::int64_t a = 0; a < naux; ++a) {
            order[a] = a;
            scratch[a] = aux_val[a];
        }
        sort_dbl_asc_long(naux, scratch.p, order.p, ticks);
        // Starts one below the free range, as the first value raises it to P. Values 2, 5, 2 get
        // P, P + 1, P. Coefficients, set positions and indicator states share this ranking; the
        // colours of the neighbours keep their uses apart.
        std::int64_t k = P - 1;
        double head = 0.0;
        for (std::int64_t i = 0; i < naux; ++i) {
            if (i == 0 || differs(scratch[i], head)) {
                ++k;
                head = scratch[i];
            }
            key[base_nv + order[i]] = k;
        }
        P = k + 1;
    }
    // Row keys. A ranged row is bounded on both sides, so it never shares a
    // colour with a one-sided row, and two ranged rows only when their
    // ranges agree as well: otherwise a "symmetry" could exchange rows that
    // restrict the columns differently.
    auto sense_offset = [](char s) { return s == 'E' ? 0 : s == 'L' ? 1 : s == 'R' ? 3 : 2; };
    buf<double> row_range(env, m);
    if (row_range.p == nullptr) {
        sym_graph_free(env, &graph);
        return ZLMERR_NO_MEMORY;
    }
    for (std::int32_t i = 0; i < m; ++i) {
        order[i] = i;
        row_range[i] = d->sense[i] == 'R' && d->rngval != nullptr ? d->rngval[i] : 0.0;
    }
    {
        const double* keys2[2] = {d->rhs, row_range.p};
        sort_runs(m, order.p, keys2, 2, scratch.p, ticks);
    }
    // The first row always opens a group and adds 4, so its group starts at P exactly. Rows with
    // equal right-hand side and range share a group of four keys, and the sense picks the key
    // within it.
    std::int64_t B = P - 4;
    {
        std::int64_t head = -1;
        for (std::int32_t i = 0; i < m; ++i) {
            const std::int64_t r = order[i];
            if (head < 0 || differs(d->rhs[r], d->rhs[head]) || differs(row_range[r], row_range[head])) {
                B += 4;
                head = r;
            }
            key[n + r] = B + sense_offset(d->sense[r]);
        }
    }
    // Set keys, above every row key.
    for (std::int32_t s = 0; s < nsos; ++s) {
        const std::int64_t k = sos->begin[s + 1] - sos->begin[s];
        // With B = 40 an empty set gets 44, a type '1' set of three members 50 and another set of
        // three 51. Length and kind both show in the key, and the largest stays below the new P.
        key[static_cast<std::int64_t>(n) + m + s] = k == 0 ? B + 4 : B + (sos->type[s] == '1' ? 4 : 5) + 2 * k;
    }
    P = B + 2 * max_set + 6;
    // Indicator keys.
    std::int64_t last = P;
    if (nind > 0) {
        for (std::int32_t l = 0; l < nind; ++l) {
            order[l] = l;
            scratch[l] = ind->rhs[l];
        }
        sort_dbl_asc_long(nind, scratch.p, order.p, ticks);
        std::int64_t base = P - 3;
        double head = 0.0;
        for (std::int32_t i = 0; i < nind; ++i) {
            if (i == 0 || differs(scratch[i], head)) {
                base += 3;
                head = scratch[i];
            }
            key[static_cast<std::int64_t>(n) + m + nsos + order[i]] = base + sense_offset(ind->sense[order[i]]);
        }
        last = base;
    }
    graph->key_bound = last + 3;
    // Adjacency in edge-list order.
    std::int64_t* beg = graph->begin;
    // Builds the offsets as for the row copy: count one slot up, sum, fill while the offsets
    // advance, then shift back. Each edge is entered from both ends.
    for (std::int64_t v = 0; v <= nv; ++v) beg[v] = 0;
    for (std::int64_t e = 0; e < edges.n; ++e) {
        ++beg[edges.u[e] + 1];
        ++beg[edges.v[e] + 1];
    }
    for (std::int64_t v = 0; v < nv; ++v) beg[v + 1] += beg[v];
    for (std::int64_t e = 0; e < edges.n; ++e) {
        graph->adj[beg[edges.u[e]]++] = edges.v[e];
        graph->adj[beg[edges.v[e]]++] = edges.u[e];
    }
    for (std::int64_t v = nv; v > 0; --v) beg[v] = beg[v - 1];
    beg[0] = 0;
    units += 4 * static_cast<std::uint64_t>(edges.n) + 3 * static_cast<std::uint64_t>(nv);
    clk_charge(ticks, units);
    *out = graph;
    return 0;
}

}  // namespace zelmo
