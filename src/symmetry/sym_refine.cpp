// The search record and partition refinement: the initial partition from
// the colour keys, the refinement to an equitable partition with a splitter
// queue, individualisation and the undo of a level.
//
// The partition is a labelling (lab, inv) cut into cells of consecutive
// positions. A splitting step moves the vertices a splitter reaches to the
// end of their cell, sorts only those by their number of neighbours in the
// splitter and cuts them into parts; untouched vertices stay at the cell's
// start. The parts stand in increasing neighbour count, so the positions of
// the cells depend only on the structure and equivalent search nodes give
// the same sequence of splits. That sequence is hashed into an invariant per
// level which later paths are compared with.
#include <cstring>
#include <type_traits>

#include "env/errors.hpp"
#include "zelmo/zelmo.h"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "symmetry/sym_search.hpp"

namespace zelmo {

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t x) {
    h ^= x + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h = (h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 29);
}

void queue_add(sym_search* s, std::int64_t start) {
    s->queue[s->qcount++] = start;
    s->in_queue[start] = 1;
}

void swap_positions(sym_search* s, std::int64_t p, std::int64_t q) {
    if (p == q) return;
    const std::int64_t a = s->lab[p], b = s->lab[q];
    s->lab[p] = b;
    s->lab[q] = a;
    s->inv[a] = q;
    s->inv[b] = p;
    sym_note_position(s, p);
    sym_note_position(s, q);
}

void trace_push(sym_search* s, std::int64_t start, std::int64_t size) {
    if (s->level < 0) return;
    ++s->trace_top;
    s->trace_start[s->trace_top] = start;
    s->trace_size[s->trace_top] = size;
}

// Splits by the cell at start (size n): every cell the splitter's vertices
// reach is cut by the number of neighbours in the splitter.
void split_by_cell(sym_search* s, std::int64_t start, std::int64_t n, detclock* ticks) {
    std::uint64_t units = static_cast<std::uint64_t>(n);
    std::memcpy(s->split_copy, s->lab + start, static_cast<std::size_t>(n) * sizeof(std::int64_t));
    std::int64_t ntouched = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t x = s->split_copy[i];
        units += static_cast<std::uint64_t>(s->begin[x + 1] - s->begin[x]);
        for (std::int64_t k = s->begin[x]; k < s->begin[x + 1]; ++k) {
            const std::int64_t w = s->adj[k];
            const std::int64_t c = s->cell_of[s->inv[w]];
            const std::int64_t size = s->cell_size[c];
            if (size == 1) continue;
            if (s->counter[w]++ > 0) continue;
            // First hit of w: move it to the end of its cell's hit region.
            if (s->hits[c] == 0) s->touched[ntouched++] = c;
            const std::int64_t to = c + size - 1 - s->hits[c];
            swap_positions(s, s->inv[w], to);
            ++s->hits[c];
        }
    }
    // In position order: the order of first hits follows the labelling,
    // which differs between equivalent nodes, while positions do not.
    if (ntouched > 1) sort_long_asc(ntouched, s->touched, ticks);
    for (std::int64_t t = 0; t < ntouched; ++t) {
        const std::int64_t c = s->touched[t];
        const std::int64_t size = s->cell_size[c];
        const std::int64_t h = s->hits[c];
        s->hits[c] = 0;
        const std::int64_t from = c + size - h;
        // Sort the hit vertices by count (then vertex number, which only
        // fixes their order inside a part).
        for (std::int64_t p = from; p < c + size; ++p) {
            const std::int64_t v = s->lab[p];
            s->sort_key[p - from] = s->counter[v];
            s->sort_vert[p - from] = v;
        }
        units += 2 * static_cast<std::uint64_t>(h);
        bool uniform = true;
        for (std::int64_t i = 1; i < h && uniform; ++i) uniform = s->sort_key[i] == s->sort_key[0];
        if (!uniform) {
            sort_long_asc_long(h, s->sort_key, s->sort_vert, ticks);
            for (std::int64_t i = 0; i < h; ++i) {
                s->lab[from + i] = s->sort_vert[i];
                s->inv[s->sort_vert[i]] = from + i;
                sym_note_position(s, from + i);
            }
        }
        for (std::int64_t p = from; p < c + size; ++p) s->counter[s->lab[p]] = 0;
        if (h == size && uniform) continue;  // the whole cell alike: no split
        // Cut into parts: the untouched stretch, then runs of equal count.
        trace_push(s, c, size);
        const bool queued = s->in_queue[c] != 0;
        // Find the first largest part for the queue rule.
        std::int64_t largest_start = c, largest_size = from - c;
        {
            std::int64_t i = 0;
            while (i < h) {
                std::int64_t j = i + 1;
                while (j < h && s->sort_key[j] == s->sort_key[i]) ++j;
                if (j - i > largest_size) {
                    largest_size = j - i;
                    largest_start = from + i;
                }
                i = j;
            }
        }
        std::int64_t first_size = from - c;
        std::int64_t i = 0;
        if (first_size == 0) {
            // The first run keeps the cell's record.
            std::int64_t j = 1;
            while (j < h && s->sort_key[j] == s->sort_key[0]) ++j;
            first_size = j;
            i = j;
        }
        s->cell_size[c] = first_size;
        s->invariant = mix(s->invariant, static_cast<std::uint64_t>(c) * 0x100000001b3ull +
                                             static_cast<std::uint64_t>(first_size));
        if (!queued && largest_start != c) queue_add(s, c);
        while (i < h) {
            std::int64_t j = i + 1;
            while (j < h && s->sort_key[j] == s->sort_key[i]) ++j;
            const std::int64_t ps = from + i, psize = j - i;
            s->cell_size[ps] = psize;
            for (std::int64_t p = ps; p < ps + psize; ++p) s->cell_of[p] = ps;
            units += static_cast<std::uint64_t>(psize);
            ++s->ncells;
            s->invariant = mix(s->invariant, static_cast<std::uint64_t>(ps) * 0x100000001b3ull +
                                                 static_cast<std::uint64_t>(psize) * 7919u +
                                                 static_cast<std::uint64_t>(s->sort_key[i]));
            if (queued || ps != largest_start) queue_add(s, ps);
            i = j;
        }
    }
    clk_charge(ticks, units);
}

}  // namespace

void sym_refine(sym_search* s, detclock* ticks) {
    while (s->qread < s->qcount) {
        const std::int64_t start = s->queue[s->qread++];
        s->in_queue[start] = 0;
        const std::int64_t size = s->cell_size[start];
        ++s->stats[kSymStatSplitters];
        s->stats[kSymStatSplitterSize] += size;
        split_by_cell(s, start, size, ticks);
        // Nothing splits a discrete partition any further.
        if (s->ncells == s->nv) {
            for (std::int64_t q = s->qread; q < s->qcount; ++q) s->in_queue[s->queue[q]] = 0;
            s->qread = s->qcount;
            break;
        }
    }
}

void sym_refine_initial(sym_search* s, const std::int64_t* keys, detclock* ticks) {
    const std::int64_t nv = s->nv;
    s->level = -1;
    s->backtrack_level = -1;
    s->trace_top = -1;
    s->leaf_count = 0;
    s->timer_lines = 0;
    for (std::int64_t& st : s->stats) st = 0;
    s->qread = s->qcount = 0;
    // Cells in increasing key order, each in increasing vertex order, then
    // cut by degree (smaller degrees first).
    for (std::int64_t v = 0; v < nv; ++v) {
        s->sort_key[v] = keys[v] * (2 * s->graph->ne + 1) + (s->begin[v + 1] - s->begin[v]);
        s->sort_vert[v] = v;
    }
    sort_long_asc_long(nv, s->sort_key, s->sort_vert, ticks);
    // Equal (key, degree) pairs keep increasing vertex order after a second
    // pass: the sort need not be stable, so restore the order inside runs.
    std::int64_t i = 0;
    s->ncells = 0;
    while (i < nv) {
        std::int64_t j = i + 1;
        while (j < nv && s->sort_key[j] == s->sort_key[i]) ++j;
        if (j - i > 1) sort_long_asc(j - i, s->sort_vert + i, ticks);
        for (std::int64_t p = i; p < j; ++p) {
            s->lab[p] = s->sort_vert[p];
            s->inv[s->sort_vert[p]] = p;
            s->cell_of[p] = i;
        }
        s->cell_size[i] = j - i;
        ++s->ncells;
        queue_add(s, i);
        i = j;
    }
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(nv));
    s->invariant = 0;
    sym_refine(s, ticks);
}

void sym_individualize(sym_search* s, std::int64_t v, detclock* ticks) {
    const std::int64_t p = s->inv[v];
    const std::int64_t c = s->cell_of[p];
    const std::int64_t size = s->cell_size[c];
    if (size >= 2) {
        trace_push(s, c, size);
        const std::int64_t last = c + size - 1;
        swap_positions(s, p, last);
        s->cell_size[c] = size - 1;
        s->cell_of[last] = last;
        s->cell_size[last] = 1;
        ++s->ncells;
        queue_add(s, last);
        s->invariant = mix(s->invariant, static_cast<std::uint64_t>(c) ^ 0xABCDull);
    }
    sym_refine(s, ticks);
}

sym_level* sym_level_at(sym_search* s, std::int64_t lv) {
    if (s->levels[lv] == nullptr) {
        s->levels[lv] = static_cast<sym_level*>(mem_env_calloc(s->env, 1, sizeof(sym_level)));
        if (s->levels[lv] == nullptr) return nullptr;
    }
    return s->levels[lv];
}

int sym_level_enter(sym_search* s) {
    sym_level* L = sym_level_at(s, s->level);
    if (L == nullptr) return ZLMERR_NO_MEMORY;
    L->queue_pos = s->qcount;
    L->trace_pos = s->trace_top;
    L->cells = s->ncells;
    L->next = 0;
    L->count = 0;
    s->invariant = 0;
    return 0;
}

void sym_undo_to_level(sym_search* s, detclock* ticks) {
    const sym_level* L = s->levels[s->level];
    std::uint64_t units = 0;
    for (std::int64_t q = L->queue_pos; q < s->qcount; ++q) s->in_queue[s->queue[q]] = 0;
    s->qread = s->qcount = L->queue_pos;
    // Newest first: each entry restores the cell as it was before its split,
    // so the oldest entry of a cell wins.
    for (std::int64_t t = s->trace_top; t > L->trace_pos; --t) {
        const std::int64_t c = s->trace_start[t], size = s->trace_size[t];
        s->cell_size[c] = size;
        for (std::int64_t p = c; p < c + size; ++p) s->cell_of[p] = c;
        units += static_cast<std::uint64_t>(size);
    }
    s->trace_top = L->trace_pos;
    s->ncells = L->cells;
    s->invariant = 0;
    clk_charge(ticks, units + 1);
}

sym_search* sym_search_new(zlmenv* env, const sym_graph* g, const char* ctype, int mip_mode, int cols_only,
                           int* status) {
    *status = ZLMERR_NO_MEMORY;
    auto* s = static_cast<sym_search*>(mem_env_calloc(env, 1, sizeof(sym_search)));
    if (s == nullptr) return nullptr;
    const std::int64_t nv = g->nv;
    s->env = env;
    s->nv = nv;
    s->graph = g;
    s->begin = g->begin;
    s->adj = g->adj;
    s->ncols = g->ncols > 0 ? g->ncols : static_cast<std::int32_t>(nv);
    s->nother = g->nother;
    s->ctype = ctype;
    s->mip_mode = mip_mode;
    s->cols_only = cols_only;
    auto zero = [&](auto** p, std::int64_t n) {
        using T = std::remove_pointer_t<std::remove_reference_t<decltype(*p)>>;
        std::uint64_t bytes = 0;
        if (n < 0 || !mem_size_add1(&bytes, sizeof(T), static_cast<std::uint64_t>(n > 0 ? n : 1))) return false;
        *p = static_cast<T*>(mem_env_calloc(env, 1, bytes));
        return *p != nullptr;
    };
    const bool ok = zero(&s->levels, nv + 1) && zero(&s->lab, nv) && zero(&s->inv, nv) && zero(&s->cell_of, nv) &&
                    zero(&s->cell_size, nv) && zero(&s->queue, nv + 1) && zero(&s->in_queue, nv) &&
                    zero(&s->touched, nv) && zero(&s->hits, nv) && zero(&s->counter, nv) &&
                    zero(&s->split_copy, nv) && zero(&s->sort_key, nv) && zero(&s->sort_vert, nv) &&
                    zero(&s->lab0, nv) && zero(&s->inv0, nv) && zero(&s->first_invariant, nv + 1) &&
                    zero(&s->first_cells, nv + 1) && zero(&s->first_target, nv + 1) &&
                    zero(&s->orbit_parent, nv) && zero(&s->orbit_size, nv) && zero(&s->base, nv + 1) &&
                    zero(&s->base_orbit_len, nv + 1) && zero(&s->cycle_buf, 2 * nv + 2) && zero(&s->gamma, nv) &&
                    zero(&s->edge_count, nv) && zero(&s->trace_start, nv + 1) && zero(&s->trace_size, nv + 1) &&
                    zero(&s->gens, nv + 1) && zero(&s->gen_len, nv + 1) && zero(&s->changed, nv) &&
                    zero(&s->changed_flag, nv) && zero(&s->moved, nv);
    if (!ok) {
        sym_search_free(env, &s);
        return nullptr;
    }
    for (std::int64_t v = 0; v < nv; ++v) {
        s->orbit_parent[v] = v;
        s->orbit_size[v] = 1;
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(nv));
    *status = 0;
    return s;
}

void sym_search_free(zlmenv* env, sym_search** search) {
    if (search == nullptr || *search == nullptr) return;
    sym_search* s = *search;
    if (s->levels != nullptr)
        for (std::int64_t lv = 0; lv <= s->nv; ++lv)
            if (s->levels[lv] != nullptr) {
                mem_free_env(env, &s->levels[lv]->cand);
                mem_free_env(env, &s->levels[lv]);
            }
    if (s->gens != nullptr)
        for (std::int64_t k = 0; k <= s->nv; ++k) mem_free_env(env, &s->gens[k]);
    mem_free_env(env, &s->levels);
    mem_free_env(env, &s->lab);
    mem_free_env(env, &s->inv);
    mem_free_env(env, &s->cell_of);
    mem_free_env(env, &s->cell_size);
    mem_free_env(env, &s->queue);
    mem_free_env(env, &s->in_queue);
    mem_free_env(env, &s->touched);
    mem_free_env(env, &s->hits);
    mem_free_env(env, &s->counter);
    mem_free_env(env, &s->split_copy);
    mem_free_env(env, &s->sort_key);
    mem_free_env(env, &s->sort_vert);
    mem_free_env(env, &s->lab0);
    mem_free_env(env, &s->inv0);
    mem_free_env(env, &s->first_invariant);
    mem_free_env(env, &s->first_cells);
    mem_free_env(env, &s->first_target);
    mem_free_env(env, &s->orbit_parent);
    mem_free_env(env, &s->orbit_size);
    mem_free_env(env, &s->base);
    mem_free_env(env, &s->base_orbit_len);
    mem_free_env(env, &s->cycle_buf);
    mem_free_env(env, &s->gamma);
    mem_free_env(env, &s->edge_count);
    mem_free_env(env, &s->trace_start);
    mem_free_env(env, &s->trace_size);
    mem_free_env(env, &s->gens);
    mem_free_env(env, &s->gen_len);
    mem_free_env(env, &s->changed);
    mem_free_env(env, &s->changed_flag);
    mem_free_env(env, &s->moved);
    mem_free_env(env, search);
}

}  // namespace zelmo
