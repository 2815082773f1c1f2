// The row cache of a search thread: the ordered entries of the long rows
// its last workspace built, found again by their content. Every separator
// call builds its workspace afresh from the node LP, and consecutive calls
// see nearly the same rows (the model rows always, the cut rows of the
// round before), so ordering long rows again is most of the build's cost.
#include <algorithm>
#include <cstring>

#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Shorter rows are ordered by insertion faster than they are looked up.
constexpr std::int32_t kCachedLength = 16;

// The rows of one build: per row its key, the entries as the transpose
// gave them and the same entries ordered; table maps keys to rows.
struct cache_generation {
    std::int32_t rows;
    std::int32_t rows_cap;
    std::int64_t nnz;
    std::int64_t nnz_cap;
    std::int64_t* beg;
    std::uint64_t* key;
    std::int32_t* raw_ind;
    double* raw_val;
    std::int32_t* ord_ind;
    double* ord_val;
    std::int32_t* table;
    std::int32_t table_cap;
};

template <typename T>
bool grow(zlmenv* env, T** p, std::int64_t count) {
    return cutgen_grow(env, p, count) == 0;
}

void generation_free(zlmenv* env, cache_generation* g) {
    mem_free_env(env, &g->beg);
    mem_free_env(env, &g->key);
    mem_free_env(env, &g->raw_ind);
    mem_free_env(env, &g->raw_val);
    mem_free_env(env, &g->ord_ind);
    mem_free_env(env, &g->ord_val);
    mem_free_env(env, &g->table);
    *g = cache_generation{};
}

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

std::uint64_t row_key(std::int32_t count, const std::int32_t* ind, const double* val) {
    std::uint64_t h = static_cast<std::uint64_t>(count) * 0x9e3779b97f4a7c15ULL;
    for (std::int32_t k = 0; k < count; ++k) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, val + k, sizeof bits);
        h = (h ^ bits ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(ind[k])) << 17)) * 0xff51afd7ed558ccdULL;
        h ^= h >> 29;
    }
    return mix(h);
}

bool same_entries(const cache_generation& g, std::int32_t r, std::int32_t count, const std::int32_t* ind,
                  const double* val) {
    const std::int64_t b = g.beg[r];
    return g.beg[r + 1] - b == count && std::memcmp(g.raw_ind + b, ind, sizeof(std::int32_t) * count) == 0 &&
           std::memcmp(g.raw_val + b, val, sizeof(double) * count) == 0;
}

}  // namespace

struct cutgen_row_cache {
    std::int32_t ncols;
    char* ctype;  // the column types the cached orders were made under
    cache_generation old_rows;
    cache_generation new_rows;
    // 0 once a reservation failed in this build: the build goes on
    // without filing, and the next build finds nothing.
    std::int32_t filing;
    // The cached row after the last one found: rows mostly come in the
    // order of the build before, so it is tried before any key is made.
    std::int32_t next_row;
    std::int64_t hits;
};

int cutgen_row_cache_create(zlmenv* env, cutgen_row_cache** out) {
    *out = static_cast<cutgen_row_cache*>(mem_env_calloc(env, 1, sizeof(cutgen_row_cache)));
    return *out == nullptr ? 1001 : 0;
}

void cutgen_row_cache_free(zlmenv* env, cutgen_row_cache** cache) {
    if (cache == nullptr || *cache == nullptr) return;
    cutgen_row_cache* c = *cache;
    generation_free(env, &c->old_rows);
    generation_free(env, &c->new_rows);
    mem_free_env(env, &c->ctype);
    mem_free_env(env, cache);
}

std::int64_t cutgen_row_cache_hits(const cutgen_row_cache* cache) { return cache != nullptr ? cache->hits : 0; }

void cutgen_row_cache_begin(zlmenv* env, cutgen_row_cache* c, std::int32_t ncols, const char* ctype,
                            std::int32_t rows, std::int64_t nnz) {
    // Orders depend on the column types: other types (a restart, another
    // problem) make every cached row useless.
    const bool same = c->ctype != nullptr && c->ncols == ncols && std::memcmp(c->ctype, ctype, ncols) == 0;
    if (!same) {
        cache_generation& o = c->old_rows;
        o.rows = 0;
        if (o.table != nullptr) std::fill(o.table, o.table + o.table_cap, -1);
        c->filing = grow(env, &c->ctype, ncols) ? 1 : 0;
        if (c->filing) std::memcpy(c->ctype, ctype, ncols);
        c->ncols = c->filing ? ncols : -1;
    } else {
        c->filing = 1;
    }
    c->next_row = 0;
    cache_generation& g = c->new_rows;
    g.rows = 0;
    g.nnz = 0;
    if (c->filing && rows + 1 > g.rows_cap) {
        const std::int32_t cap = std::max(rows + 1, 2 * g.rows_cap);
        c->filing = grow(env, &g.beg, cap + 1) && grow(env, &g.key, cap);
        if (c->filing) g.rows_cap = cap;
    }
    if (c->filing && nnz > g.nnz_cap) {
        const std::int64_t cap = std::max(nnz, 2 * g.nnz_cap);
        c->filing = grow(env, &g.raw_ind, cap) && grow(env, &g.raw_val, cap) && grow(env, &g.ord_ind, cap) &&
                    grow(env, &g.ord_val, cap);
        if (c->filing) g.nnz_cap = cap;
    }
    if (c->filing) g.beg[0] = 0;
}

void cutgen_row_cache_order(cutgen_row_cache* c, std::int32_t count, std::int32_t* ind, double* val,
                            const char* ctype, detclock* ticks) {
    if (count < kCachedLength || c->ctype == nullptr) {
        mpre_order_entries(count, ind, val, ctype, ticks);
        return;
    }
    const cache_generation& o = c->old_rows;
    std::int32_t found = -1;
    std::uint64_t key = 0;
    if (c->next_row < o.rows && same_entries(o, c->next_row, count, ind, val)) {
        found = c->next_row;
        key = o.key[found];
    } else {
        key = row_key(count, ind, val);
        for (std::uint64_t s = key & static_cast<std::uint64_t>(o.table_cap - 1); o.table_cap > 0;
             s = (s + 1) & static_cast<std::uint64_t>(o.table_cap - 1)) {
            const std::int32_t r = o.table[s];
            if (r < 0) break;
            if (o.key[r] == key && same_entries(o, r, count, ind, val)) {
                found = r;
                break;
            }
        }
    }
    if (found >= 0) c->next_row = found + 1;
    cache_generation& g = c->new_rows;
    const bool file = c->filing != 0 && g.rows < g.rows_cap && g.nnz + count <= g.nnz_cap;
    if (file) {
        std::copy_n(ind, count, g.raw_ind + g.nnz);
        std::copy_n(val, count, g.raw_val + g.nnz);
    }
    if (found >= 0) {
        const std::int64_t b = o.beg[found];
        std::copy_n(o.ord_ind + b, count, ind);
        std::copy_n(o.ord_val + b, count, val);
        // The search reads its ticks, and a row found here is to change
        // nothing it decides: the charge is the ordering's.
        if (ticks != nullptr) clk_charge(ticks, 2 * static_cast<std::uint64_t>(count));
        ++c->hits;
    } else {
        mpre_order_entries(count, ind, val, ctype, ticks);
    }
    if (file) {
        std::copy_n(ind, count, g.ord_ind + g.nnz);
        std::copy_n(val, count, g.ord_val + g.nnz);
        g.key[g.rows] = key;
        g.nnz += count;
        g.beg[++g.rows] = g.nnz;
    }
}

void cutgen_row_cache_end(zlmenv* env, cutgen_row_cache* c) {
    cache_generation& g = c->new_rows;
    if (!c->filing) g.rows = 0;
    // An open-addressing table at most half full.
    std::int32_t cap = 16;
    while (cap < 2 * g.rows) cap *= 2;
    if (cap > g.table_cap) {
        if (grow(env, &g.table, cap)) {
            g.table_cap = cap;
        } else {
            g.rows = 0;
        }
    }
    if (g.table_cap > 0) {
        std::fill(g.table, g.table + g.table_cap, -1);
        for (std::int32_t r = 0; r < g.rows; ++r) {
            std::uint64_t s = g.key[r] & static_cast<std::uint64_t>(g.table_cap - 1);
            while (g.table[s] >= 0) s = (s + 1) & (g.table_cap - 1);
            g.table[s] = r;
        }
    }
    std::swap(c->old_rows, c->new_rows);
}

}  // namespace zelmo
