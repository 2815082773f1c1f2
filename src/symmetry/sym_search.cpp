// The backtracking search for automorphisms of the symmetry graph. It
// descends once to a first leaf, individualising at each level the smallest
// vertex of the target cell (the base point), and records the splits of that
// path. Then, from the deepest level up, it tries the other candidates of
// each level's target cell that the generators found so far do not already
// map onto the base point; below a candidate it looks for a leaf that
// matches the first one. A path is cut as soon as its splits differ from the
// first path's at the same level, and every leaf permutation is checked
// against the adjacency before it is kept, so no stored generator is wrong.
//
// Processing the levels bottom-up keeps the orbit union-find valid for
// pruning: every generator found at a level at or below L fixes the base
// points above L, so the union-find holds orbits of the stabiliser that
// level L explores. At a backtrack level the candidates heading the
// smallest orbits go first, and before each one the first leaf's order is
// put back: what the candidate's individualisation then moves is often an
// automorphism already (two interchangeable blocks), taken without a
// descent.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "zelmo/zelmo.h"
#include "env/channel.hpp"
#include "env/params.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "symmetry/sym_search.hpp"

namespace zelmo {

namespace {

constexpr int kParamMipDisplay = 2012;

enum : int { kGoOn = 0, kStop = 1 };

std::int64_t orbit_find(sym_search* s, std::int64_t v) {
    std::int64_t r = v;
    while (s->orbit_parent[r] != r) r = s->orbit_parent[r];
    while (s->orbit_parent[v] != r) {
        const std::int64_t nx = s->orbit_parent[v];
        s->orbit_parent[v] = r;
        v = nx;
    }
    return r;
}

void orbit_join(sym_search* s, std::int64_t a, std::int64_t b) {
    a = orbit_find(s, a);
    b = orbit_find(s, b);
    if (a == b) return;
    if (b < a) std::swap(a, b);
    s->orbit_parent[b] = a;
    s->orbit_size[a] += s->orbit_size[b];
}

std::int64_t smallest_in_cell(const sym_search* s, std::int64_t c) {
    std::int64_t best = s->lab[c];
    for (std::int64_t p = c + 1; p < c + s->cell_size[c]; ++p)
        if (s->lab[p] < best) best = s->lab[p];
    return best;
}

bool is_target_column(const sym_search* s, std::int64_t v) {
    if (!s->mip_mode) return true;
    if (s->ctype == nullptr) return false;
    return s->ctype[v] != 'C' && s->ctype[v] != 'S';
}

// The first-path target: the cell of the first vertex from scan_start on
// (columns only: below the column count) whose cell is not a singleton.
std::int64_t pick_target(sym_search* s, std::int64_t* scan_start, detclock* ticks) {
    const std::int64_t limit = s->cols_only ? s->ncols : s->nv;
    std::int64_t v = *scan_start;
    for (; v < limit; ++v) {
        if (!is_target_column(s, v)) continue;
        const std::int64_t c = s->cell_of[s->inv[v]];
        if (s->cell_size[c] >= 2) break;
    }
    clk_charge(ticks, static_cast<std::uint64_t>(v - *scan_start) + 1);
    *scan_start = v;
    return v < limit ? s->cell_of[s->inv[v]] : s->nv;
}

// Puts the first leaf's order back over the noted positions. Valid at the
// backtrack level and above: a cell there holds the same vertices as the
// first leaf's positions it covers, since every step below only moved
// vertices inside it, and the splits depend on positions alone.
void restore_first_order(sym_search* s, detclock* ticks) {
    for (std::int64_t k = 0; k < s->nchanged; ++k) {
        const std::int64_t p = s->changed[k];
        s->lab[p] = s->lab0[p];
        s->inv[s->lab0[p]] = p;
        s->changed_flag[p] = 0;
    }
    clk_charge(ticks, static_cast<std::uint64_t>(s->nchanged) + 1);
    s->nchanged = 0;
}

// gamma read from the noted positions; the vertices it moves go to
// s->moved. Returns their number.
std::int64_t gamma_from_changes(sym_search* s, detclock* ticks) {
    std::int64_t m = 0;
    for (std::int64_t k = 0; k < s->nchanged; ++k) {
        const std::int64_t p = s->changed[k];
        const std::int64_t u = s->lab0[p], w = s->lab[p];
        if (u == w) continue;
        s->gamma[u] = w;
        s->moved[m++] = u;
    }
    clk_charge(ticks, static_cast<std::uint64_t>(s->nchanged) + 1);
    return m;
}

void gamma_reset(sym_search* s, std::int64_t m) {
    for (std::int64_t k = 0; k < m; ++k) s->gamma[s->moved[k]] = s->moved[k];
}

// 1 when gamma maps every edge onto an edge (with multiplicity). Only the
// m moved vertices need a look: an edge between two fixed vertices maps
// onto itself, and every other edge is in a moved vertex's adjacency.
bool perm_is_auto(sym_search* s, std::int64_t m, detclock* ticks) {
    std::uint64_t units = static_cast<std::uint64_t>(m);
    bool ok = true;
    for (std::int64_t i = 0; i < m && ok; ++i) {
        const std::int64_t u = s->moved[i];
        const std::int64_t v = s->gamma[u];
        const std::int64_t du = s->begin[u + 1] - s->begin[u];
        if (du != s->begin[v + 1] - s->begin[v]) {
            ok = false;
            break;
        }
        units += 2 * static_cast<std::uint64_t>(du);
        for (std::int64_t k = s->begin[v]; k < s->begin[v + 1]; ++k) ++s->edge_count[s->adj[k]];
        for (std::int64_t k = s->begin[u]; k < s->begin[u + 1]; ++k)
            if (--s->edge_count[s->gamma[s->adj[k]]] < 0) ok = false;
        for (std::int64_t k = s->begin[v]; k < s->begin[v + 1]; ++k) s->edge_count[s->adj[k]] = 0;
        for (std::int64_t k = s->begin[u]; k < s->begin[u + 1]; ++k) s->edge_count[s->gamma[s->adj[k]]] = 0;
    }
    clk_charge(ticks, units);
    return ok;
}

// Writes gamma's cycles that start below the limit into the cycle buffer
// (x1 .. xk x1 each, cycles by their smallest vertex, each from it) and
// resets gamma to the identity over the m moved vertices; returns the
// length.
std::int64_t perm_extract(sym_search* s, std::int64_t m, detclock* ticks) {
    const std::int64_t limit = s->cols_only ? s->ncols : static_cast<std::int64_t>(s->ncols) + s->nother;
    if (m > 1) sort_long_asc(m, s->moved, ticks);
    std::int64_t n = 0;
    for (std::int64_t i = 0; i < m; ++i) {
        const std::int64_t u = s->moved[i];
        if (s->gamma[u] == u) continue;
        if (u >= limit) {
            // Its cycle is not stored; reset it.
            std::int64_t x = u;
            do {
                const std::int64_t y = s->gamma[x];
                s->gamma[x] = x;
                x = y;
            } while (x != u);
            continue;
        }
        std::int64_t x = u;
        do {
            s->cycle_buf[n++] = x;
            const std::int64_t y = s->gamma[x];
            s->gamma[x] = x;
            x = y;
        } while (x != u);
        s->cycle_buf[n++] = u;
    }
    clk_charge(ticks, static_cast<std::uint64_t>(m + n));
    return n;
}

void orbits_merge(sym_search* s, std::int64_t n) {
    std::int64_t i = 0;
    while (i < n) {
        const std::int64_t first = s->cycle_buf[i];
        std::int64_t j = i + 1;
        while (s->cycle_buf[j] != first) {
            orbit_join(s, s->cycle_buf[j - 1], s->cycle_buf[j]);
            ++j;
        }
        i = j + 1;
    }
}

struct run_state {
    zlmenv* env;
    detclock* ticks;
    std::uint64_t deadline;
    clk_timer timer;
    bool show;
    int status;
};

// Budget, deadline, termination check and progress line before a step.
int step_check(sym_search* s, run_state* r) {
    ++s->steps;
    const std::int64_t budget =
        (static_cast<std::int64_t>(s->ncols) / 16 + 1) * s->leaf_count + 3 * s->nv + 10;
    if (s->steps > budget) return kStop;
    if (r->deadline != kCountInfinite && clk_count(r->ticks) > r->deadline) return kStop;
    if (s->level % 10 == 0) {
        const int t = lim_check_termination(r->env);
        if (t != 0) {
            r->status = t == -1 ? 0 : t;
            return kStop;
        }
        if (r->show && clk_timer_interval_due(r->env, &r->timer, -1) != 0) {
            clk_print_elapsed(r->env, r->env->channel[kChanResults], "Elapsed time for symmetry detection = ",
                              &r->timer, -1, nullptr);
            ++s->timer_lines;
        }
    }
    return kGoOn;
}

bool store_generator(sym_search* s, std::int64_t n) {
    auto* g = mem_env_alloc_array<std::int64_t>(s->env, n);
    if (g == nullptr) return false;
    std::memcpy(g, s->cycle_buf, static_cast<std::size_t>(n) * sizeof(std::int64_t));
    s->gens[s->leaf_count] = g;
    s->gen_len[s->leaf_count] = n;
    ++s->leaf_count;
    orbits_merge(s, n);
    return true;
}

// The partition at the first leaf's level completed to a discrete one, the
// same way as on the first path. false on a mismatch.
bool complete_like_first(sym_search* s, std::int64_t ncomp, detclock* ticks) {
    const std::int64_t b = s->first_leaf_level;
    for (std::int64_t k = 0; k < ncomp; ++k) {
        const std::int64_t t = s->first_target[b + k];
        if (s->cell_of[t] != t || s->cell_size[t] < 2) return false;
        s->invariant = 0;
        sym_individualize(s, smallest_in_cell(s, t), ticks);
        if (s->invariant != s->first_invariant[b + 1 + k] || s->ncells != s->first_cells[b + 1 + k]) return false;
    }
    return s->ncells == s->nv;
}

// Leaf at the first leaf's level: 1 with a generator stored, 0 without, or
// -1 when the copy could not be made.
int later_leaf(sym_search* s, std::int64_t ncomp, detclock* ticks) {
    ++s->stats[kSymStatLeafCalls];
    int found = 0;
    if (complete_like_first(s, ncomp, ticks)) {
        const std::int64_t m = gamma_from_changes(s, ticks);
        if (perm_is_auto(s, m, ticks)) {
            const std::int64_t n = perm_extract(s, m, ticks);
            if (n > 0) {
                if (!store_generator(s, n)) return -1;
                found = 1;
            }
        } else {
            gamma_reset(s, m);
        }
    } else {
        ++s->stats[kSymStatMismatches];
    }
    s->level = s->first_leaf_level;
    sym_undo_to_level(s, ticks);
    return found;
}

// Below a matching candidate at level top - 1: depth-first over every
// vertex of the first path's target cells for a leaf that gives an
// automorphism. 1 found, 0 none, kStop-coded -2 when the budget ran out,
// -1 on an allocation failure.
int explore(sym_search* s, run_state* r, std::int64_t top, std::int64_t ncomp) {
    s->level = top;
    if (sym_level_enter(s) != 0) return -1;
    for (;;) {
        const std::int64_t lv = s->level;
        sym_level* L = s->levels[lv];
        bool back = false;
        if (L->count == 0) {
            if (lv == s->first_leaf_level) {
                const int f = later_leaf(s, ncomp, r->ticks);
                if (f != 0) return f;
                back = true;
            } else {
                const std::int64_t t = s->first_target[lv];
                if (s->cell_of[t] != t || s->cell_size[t] < 2) {
                    back = true;
                } else {
                    const std::int64_t size = s->cell_size[t];
                    if (L->cap < size) {
                        mem_free_env(s->env, &L->cand);
                        L->cand = mem_env_alloc_array<std::int64_t>(s->env, size);
                        if (L->cand == nullptr) {
                            L->cap = 0;
                            return -1;
                        }
                        L->cap = size;
                    }
                    std::memcpy(L->cand, s->lab + t, static_cast<std::size_t>(size) * sizeof(std::int64_t));
                    L->count = size;
                    L->next = 0;
                }
            }
        } else if (L->next >= L->count) {
            back = true;
        }
        if (back) {
            if (lv == top) return 0;
            s->level = lv - 1;
            sym_undo_to_level(s, r->ticks);
            ++s->levels[lv - 1]->next;
            continue;
        }
        if (step_check(s, r) != kGoOn) return -2;
        const std::int64_t v = L->cand[L->next];
        s->invariant = 0;
        sym_individualize(s, v, r->ticks);
        if (s->invariant != s->first_invariant[lv + 1] || s->ncells != s->first_cells[lv + 1]) {
            ++s->stats[kSymStatMismatches];
            sym_undo_to_level(s, r->ticks);
            ++L->next;
            continue;
        }
        s->level = lv + 1;
        if (sym_level_enter(s) != 0) return -1;
    }
}

// The candidates c .. count - 1 of level lv cut to those still heading an
// orbit other than the base point's, smallest orbit first (ties in list
// order); returns the new count. Orbits only change when a generator is
// stored, so the caller orders again only then.
std::int64_t order_candidates(sym_search* s, sym_level* L, std::int64_t c, std::int64_t count, std::int64_t lv,
                              detclock* ticks) {
    const std::int64_t base_root = orbit_find(s, s->base[lv]);
    std::int64_t n = 0;
    for (std::int64_t i = c; i < count; ++i) {
        const std::int64_t v = L->cand[i];
        if (orbit_find(s, v) != v || v == base_root) continue;
        s->sort_vert[n] = v;
        ++n;
    }
    // Distinct keys (size, then list place) make the order independent of
    // how the sort treats ties.
    for (std::int64_t i = 0; i < n; ++i) s->sort_key[i] = static_cast<std::int64_t>(s->orbit_size[s->sort_vert[i]]) * n + i;
    if (n > 1) sort_long_asc_long(n, s->sort_key, s->sort_vert, ticks);
    std::memcpy(L->cand + c, s->sort_vert, static_cast<std::size_t>(n) * sizeof(std::int64_t));
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(count - c) + 1);
    return c + n;
}

}  // namespace

int sym_search_run(zlmenv* env, sym_search* s, mip_solve_state* state, std::uint64_t deadline) {
    (void)state;
    run_state r{};
    r.env = env;
    r.ticks = clk_current(env);
    r.deadline = deadline;
    r.show = param_int(env, kParamMipDisplay) >= 1;
    if (r.show) clk_timer_start(env, &r.timer);
    else clk_timer_clear(&r.timer);
    s->steps = 0;
    s->level = 0;
    if (sym_level_enter(s) != 0) return ZLMERR_NO_MEMORY;
    // First descent.
    std::int64_t scan = 0;
    s->first_invariant[0] = 0;
    s->first_cells[0] = s->ncells;
    for (;;) {
        const std::int64_t t = pick_target(s, &scan, r.ticks);
        s->first_target[s->level] = t;
        if (t == s->nv) break;
        if (step_check(s, &r) != kGoOn) return r.status;
        const std::int64_t v = smallest_in_cell(s, t);
        s->base[s->level] = v;
        s->invariant = 0;
        sym_individualize(s, v, r.ticks);
        const std::uint64_t h = s->invariant;
        ++s->level;
        if (sym_level_enter(s) != 0) return ZLMERR_NO_MEMORY;
        s->first_invariant[s->level] = h;
        s->first_cells[s->level] = s->ncells;
    }
    s->base_len = s->level;
    s->first_leaf_level = s->level;
    ++s->stats[kSymStatLeafCalls];
    // Complete the first leaf to a discrete partition: the smallest vertex of
    // the first cell (by position) that is not a singleton, cell by cell.
    std::int64_t ncomp = 0;
    for (std::int64_t p = 0; s->ncells < s->nv; ++ncomp) {
        while (s->cell_size[s->cell_of[p]] < 2) ++p;
        const std::int64_t t = s->cell_of[p];
        s->first_target[s->first_leaf_level + ncomp] = t;
        s->invariant = 0;
        sym_individualize(s, smallest_in_cell(s, t), r.ticks);
        s->first_invariant[s->first_leaf_level + 1 + ncomp] = s->invariant;
        s->first_cells[s->first_leaf_level + 1 + ncomp] = s->ncells;
    }
    std::memcpy(s->lab0, s->lab, static_cast<std::size_t>(s->nv) * sizeof(std::int64_t));
    std::memcpy(s->inv0, s->inv, static_cast<std::size_t>(s->nv) * sizeof(std::int64_t));
    for (std::int64_t v = 0; v < s->nv; ++v) s->gamma[v] = v;
    s->leaf_count = 1;
    s->track = 1;
    clk_charge(r.ticks, 2 * static_cast<std::uint64_t>(s->nv));
    sym_undo_to_level(s, r.ticks);
    // Backtrack from the deepest level.
    for (std::int64_t lv = s->base_len - 1; lv >= 0; --lv) {
        s->level = lv;
        sym_undo_to_level(s, r.ticks);
        s->backtrack_level = lv;
        const std::int64_t t = s->first_target[lv];
        const std::int64_t size = s->cell_size[t];
        sym_level* L = s->levels[lv];
        if (L->cap < size) {
            mem_free_env(env, &L->cand);
            L->cand = mem_env_alloc_array<std::int64_t>(env, size);
            if (L->cand == nullptr) {
                L->cap = 0;
                return ZLMERR_NO_MEMORY;
            }
            L->cap = size;
        }
        std::int64_t count = 0;
        for (std::int64_t p = t; p < t + size; ++p) {
            const std::int64_t v = s->lab[p];
            if (v != s->base[lv] && orbit_find(s, v) == v) L->cand[count++] = v;
        }
        std::int32_t ordered_at = 0;  // leaf count when the list was last ordered
        for (std::int64_t c = 0; c < count; ++c) {
            if (s->leaf_count != ordered_at) {
                count = order_candidates(s, L, c, count, lv, r.ticks);
                ordered_at = s->leaf_count;
                if (c >= count) break;
            }
            const std::int64_t v = L->cand[c];
            s->level = lv;
            if (step_check(s, &r) != kGoOn) return r.status;
            restore_first_order(s, r.ticks);
            s->invariant = 0;
            sym_individualize(s, v, r.ticks);
            int f = 0;
            if (s->invariant == s->first_invariant[lv + 1] && s->ncells == s->first_cells[lv + 1]) {
                // Shortcut: with the first leaf's order put back, the
                // vertices this individualisation moved often already form
                // an automorphism (two interchangeable columns and their
                // rows); it is taken without descending. Every accepted
                // map is checked on the adjacency, so none is wrong.
                ++s->stats[kSymStatShortTests];
                const std::int64_t m = gamma_from_changes(s, r.ticks);
                if (perm_is_auto(s, m, r.ticks)) {
                    ++s->stats[kSymStatShortAutos];
                    const std::int64_t n = perm_extract(s, m, r.ticks);
                    if (n > 0) {
                        if (!store_generator(s, n)) return -ZLMERR_NO_MEMORY;
                        f = 1;
                    }
                } else {
                    gamma_reset(s, m);
                    ++s->stats[kSymStatShortFails];
                    f = explore(s, &r, lv + 1, ncomp);
                }
            } else {
                ++s->stats[kSymStatMismatches];
            }
            s->level = lv;
            sym_undo_to_level(s, r.ticks);
            if (f == -1) return -ZLMERR_NO_MEMORY;
            if (f == -2) {
                s->base_orbit_len[lv] = s->orbit_size[orbit_find(s, s->base[lv])];
                return r.status;
            }
        }
        s->base_orbit_len[lv] = s->orbit_size[orbit_find(s, s->base[lv])];
    }
    return 0;
}

}  // namespace zelmo
