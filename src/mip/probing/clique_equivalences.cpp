// Equivalent literals: two literals of one clique say "the first at 1
// forces the second to 0, so its complement to 1". Literals that force each
// other round a cycle are equal, and so are (or are complementary) their
// columns. The strongly connected components of that implication graph are
// found by Tarjan's search, run on its own stack of frames (the depth can
// reach twice the column count) and on the graph the cliques describe
// without listing its edges: each clique remembers how far its members have
// been taken into account and the two smallest low values among them, so a
// clique of k literals is not scanned as k x (k - 1) edges. A member left
// out of a clique's summary only hides an edge, which can split a component
// but never joins literals that are not equivalent.
#include <algorithm>
#include <cstring>

#include "mip/probing/clique_ops.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probing.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr std::int32_t kMirror = 2100000000;
constexpr std::int32_t kNoLow = 2100000000;

// Where a clique's members stand in the search.
struct clique_cache {
    std::int32_t frontier;
    std::int32_t best;
    std::int32_t best_low;
    std::int32_t second;
    std::int32_t second_low;
};

struct scc_frame {
    std::int32_t node;
    std::int32_t list_pos;    // in the occurrence list of the node's complement
    std::int32_t member_pos;  // in the current clique, -1 before it starts
    std::int32_t child;       // the node just returned from, -1 none
    std::int32_t running;     // smallest low seen
};

void two_min_update(clique_cache& c, std::int32_t u, std::int32_t v) {
    if (c.best == u) {
        c.best_low = v;
    } else if (v < c.best_low) {
        c.second = c.best;
        c.second_low = c.best_low;
        c.best = u;
        c.best_low = v;
    } else if (v < c.second_low) {
        c.second = u;
        c.second_low = v;
    }
}

struct scc_search {
    const clique_table* t;
    std::int32_t n;
    std::int32_t* index;
    std::int32_t* low;
    std::int32_t* stack;
    std::int32_t stack_size = 0;
    std::int32_t counter = 0;
    clique_cache* caches;
    scc_frame* frames;
    std::uint64_t work = 0;

    std::int32_t node_of(std::int32_t lit) const { return clq_slot(lit, n); }
    std::int32_t literal_of(std::int32_t u) const { return u < n ? u + 1 : -(u - n + 1); }
    std::int32_t comp(std::int32_t u) const { return u < n ? u + n : u - n; }
    bool finished(std::int32_t u) const { return index[u] >= 2 * n; }
    bool unfinished(std::int32_t u) const { return index[u] >= 0 && index[u] < 2 * n; }
    std::int32_t occ_count(std::int32_t lit) const { return t->occ_count[clq_side(lit)][clq_column(lit)]; }
    const std::int32_t* occ_list(std::int32_t lit) const { return t->occ_list[clq_side(lit)][clq_column(lit)]; }

    void push(std::int32_t u, std::int32_t* depth) {
        index[u] = low[u] = counter++;
        stack[stack_size++] = u;
        frames[(*depth)++] = scc_frame{u, 0, -1, -1, kNoLow};
    }

    void rebuild(std::int32_t ci) {
        clique_cache& c = caches[ci];
        c.best = c.second = -1;
        c.best_low = c.second_low = kNoLow;
        for (std::int32_t p = 0; p < t->sizes[ci]; ++p) {
            const std::int32_t m = node_of(t->literals[ci][p]);
            if (unfinished(m)) two_min_update(c, m, low[m]);
        }
        work += static_cast<std::uint64_t>(t->sizes[ci]);
    }

    // The component rooted at u leaves the stack.
    void close_component(std::int32_t u) {
        std::int32_t from = stack_size;
        while (stack[from - 1] != u) --from;
        --from;
        for (std::int32_t k = from; k < stack_size; ++k) {
            const std::int32_t v = stack[k];
            index[v] = finished(comp(v)) ? kMirror : u + 2 * n;
        }
        for (std::int32_t k = from; k < stack_size; ++k) {
            const std::int32_t v = stack[k];
            const std::int32_t lit = literal_of(v);
            const std::int32_t occ = occ_count(lit);
            const std::int32_t* list = occ_list(lit);
            for (std::int32_t q = 0; q < occ; ++q)
                if (caches[list[q]].best == v || caches[list[q]].second == v) rebuild(list[q]);
            work += static_cast<std::uint64_t>(occ);
        }
        stack_size = from;
    }

    void run(std::int32_t start) {
        std::int32_t depth = 0;
        push(start, &depth);
        while (depth > 0) {
            scc_frame& f = frames[depth - 1];
            const std::int32_t u = f.node;
            const std::int32_t lit = literal_of(u);
            const std::int32_t x = comp(u);
            const std::int32_t occ = occ_count(-lit);
            const std::int32_t* list = occ_list(-lit);
            if (f.list_pos < occ) {
                const std::int32_t ci = list[f.list_pos];
                clique_cache& c = caches[ci];
                const std::int32_t* members = t->literals[ci];
                const std::int32_t size = t->sizes[ci];
                if (f.member_pos < 0) f.member_pos = c.frontier;
                bool descended = false;
                while (f.member_pos < size) {
                    const std::int32_t pos = f.member_pos;
                    const std::int32_t k = node_of(members[pos]);
                    ++work;
                    if (clq_column(members[pos]) == clq_column(lit)) {
                        // Not a successor; at the frontier it enters the
                        // summary for the other members' searches.
                        if (pos == c.frontier) {
                            if (unfinished(k)) {
                                two_min_update(c, k, low[k]);
                                ++c.frontier;
                            } else if (finished(k)) {
                                ++c.frontier;
                            }
                        }
                        ++f.member_pos;
                        continue;
                    }
                    if (f.child == k) {
                        f.running = std::min(f.running, low[k]);
                        f.child = -1;
                    } else if (index[k] == -1) {
                        f.child = k;
                        push(k, &depth);
                        descended = true;
                        break;
                    } else if (unfinished(k)) {
                        f.running = std::min(f.running, low[k]);
                    }
                    if (pos == c.frontier) ++c.frontier;
                    ++f.member_pos;
                }
                if (descended) continue;
                f.running = std::min(f.running, c.best == x ? c.second_low : c.best_low);
                ++f.list_pos;
                f.member_pos = -1;
                continue;
            }
            low[u] = std::min(low[u], f.running);
            if (low[u] != index[u]) {
                const std::int32_t own = occ_count(lit);
                const std::int32_t* own_list = occ_list(lit);
                for (std::int32_t q = 0; q < own; ++q) two_min_update(caches[own_list[q]], u, low[u]);
                work += static_cast<std::uint64_t>(own);
            } else {
                close_component(u);
            }
            --depth;
        }
    }
};

}  // namespace

int clq_find_equivalences(zlmenv* env, const clique_table* table, var_link_forest* link_forest,
                          const char* column_types, double* lower, double* upper) {
    const clique_table* t = table;
    while (t->parent != nullptr) t = t->parent;
    if (t->count == 0 || t->occ_list[0] == nullptr) return 0;
    const std::int32_t n = t->columns;
    const std::int64_t nodes = 2 * static_cast<std::int64_t>(n);
    env_array<std::int32_t> block(env, 3 * nodes);
    env_array<clique_cache> caches(env, t->count);
    env_array<scc_frame> frames(env, nodes + 1);
    if (block.p == nullptr || caches.p == nullptr || frames.p == nullptr) return 0;
    scc_search s{t, n, block.p, block.p + nodes, block.p + 2 * nodes, 0, 0, caches.p, frames.p};
    std::fill(s.index, s.index + nodes, -1);
    for (std::int32_t i = 0; i < t->count; ++i) caches[i] = clique_cache{0, -1, kNoLow, -1, kNoLow};
    for (std::int32_t c = 0; c < n; ++c) {
        if (column_types != nullptr && column_types[c] != 'B') continue;
        for (std::int32_t u : {c, c + n})
            if (s.index[u] == -1) s.run(u);
    }
    // Every node of a component is linked to the component's root.
    for (std::int64_t u = 0; u < nodes; ++u) {
        const std::int32_t mark = s.index[u];
        if (mark < 2 * n || mark == kMirror || mark == u + 2 * n) continue;
        const std::int32_t r = mark - 2 * n;
        const bool same = (u < n) == (r < n);
        const std::int32_t cu = static_cast<std::int32_t>(u < n ? u : u - n), cr = r < n ? r : r - n;
        if (cu == cr) continue;
        if (same) impl_merge_link(env, link_forest, column_types, cu, cr, lower, 1.0, 0.0, upper, nullptr, nullptr);
        else impl_merge_link(env, link_forest, column_types, cu, cr, lower, -1.0, 1.0, upper, nullptr, nullptr);
    }
    clk_charge_env(env, s.work + 4 * static_cast<std::uint64_t>(nodes));
    return 0;
}

}  // namespace zelmo
