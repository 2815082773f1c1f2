// The normal equations A·Θ·A' as the sum of their cliques: one element per
// column of A (a cone's columns together, their rows' union being the
// clique the cone's rank-one term makes), for the minimum-priority
// orderings. Their sizes add up to the nonzeros of A, where the explicit
// neighbour lists add up to the sum of the squared column counts.
#include <cstring>

#include "barrier/barrier_records.hpp"
#include "cholesky/ordering/ordering.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

void ord_free_elements(zlmenv* env, std::int32_t m, ord_elements* e) {
    if (e->list != nullptr) {
        const std::int64_t total = static_cast<std::int64_t>(m) + e->count;
        for (std::int64_t v = 0; v < total; ++v) mem_free_env(env, &e->list[v]);
        mem_free_env(env, &e->list);
    }
    mem_free_env(env, &e->len);
    e->count = 0;
    e->entries = 0;
}

int ord_build_normal_elements(zlmenv* env, const ord_source* src, ord_elements* out) {
    std::memset(out, 0, sizeof *out);
    const barrier_state* st = src->state;
    const bar_dense_split* split = src->split;
    if (split != nullptr && split->kind == 2) return ZLMERR_BAD_ARGUMENT;
    const std::int32_t m = st->rows;
    const std::int32_t cols = st->cols;
    const std::int32_t* dense_mark = split != nullptr ? split->mark : nullptr;
    env_array<std::int32_t*> pattern(env, cols);
    env_array<std::int32_t> plen(env, cols);
    env_array<std::int32_t> count(env, m);
    env_array<std::int32_t> take(env, cols);  // per column: 1 when it makes an element
    if (pattern.p == nullptr || plen.p == nullptr || count.p == nullptr || take.p == nullptr)
        return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < cols; ++j) {
        pattern[j] = st->matind + st->matbeg[j];
        plen[j] = static_cast<std::int32_t>(st->matend[j] - st->matbeg[j]);
    }
    const bool grouped = st->qccount > 0;
    if (grouped)
        if (int rc = bar_group_patterns(env, st, dense_mark, plen.p, pattern.p); rc != 0) {
            bar_group_patterns_free(env, st, pattern.p);
            return rc;
        }
    // A column whose pattern is its cone's union makes no element of its
    // own: the cone's head makes the one for all of them.
    for (std::int32_t j = 0; j < cols; ++j) {
        const bool own = pattern[j] == st->matind + st->matbeg[j];
        take[j] = (dense_mark == nullptr || dense_mark[j] == 0) && own && plen[j] > 1 ? 1 : 0;
    }
    if (grouped)
        for (std::int32_t g = 0; g < st->qccount; ++g) {
            if (st->qcbeg[g] >= st->qcbeg[g + 1]) continue;
            const std::int32_t h = st->qcind[st->qcbeg[g]];
            if ((dense_mark == nullptr || dense_mark[h] == 0) && pattern[h] != st->matind + st->matbeg[h] && plen[h] > 1)
                take[h] = 1;
        }
    std::memset(count.p, 0, sizeof(std::int32_t) * static_cast<std::size_t>(m > 0 ? m : 1));
    std::int32_t elements = 0;
    std::int64_t entries = 0;
    for (std::int32_t j = 0; j < cols; ++j) {
        if (take[j] == 0) continue;
        ++elements;
        entries += plen[j];
        for (std::int32_t q = 0; q < plen[j]; ++q) ++count[pattern[j][q]];
    }
    std::uint64_t work = 3 * static_cast<std::uint64_t>(cols) + static_cast<std::uint64_t>(m) +
                         2 * static_cast<std::uint64_t>(entries);
    const std::int64_t total = static_cast<std::int64_t>(m) + elements;
    int status = 0;
    out->len = mem_env_alloc_array<std::int32_t>(env, total > 0 ? total : 1);
    out->list = static_cast<std::int32_t**>(mem_env_calloc(env, static_cast<std::uint64_t>(total > 0 ? total : 1),
                                                           sizeof(std::int32_t*)));
    out->count = elements;
    if (out->len == nullptr || out->list == nullptr) status = ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < m && status == 0; ++i) {
        out->len[i] = 0;
        if (count[i] > 0 && (out->list[i] = mem_env_alloc_array<std::int32_t>(env, count[i])) == nullptr)
            status = ZLMERR_NO_MEMORY;
    }
    std::int32_t e = m;
    for (std::int32_t j = 0; j < cols && status == 0; ++j) {
        if (take[j] == 0) continue;
        const std::int32_t* pj = pattern[j];
        status = ord_store_adjacency(env, &out->list[e], pj, plen[j]);
        out->len[e] = plen[j];
        for (std::int32_t q = 0; q < plen[j] && status == 0; ++q) out->list[pj[q]][out->len[pj[q]]++] = e;
        ++e;
    }
    if (grouped) bar_group_patterns_free(env, st, pattern.p);
    out->entries = entries;
    clk_charge(clk_current(env), work);
    if (status != 0) ord_free_elements(env, m, out);
    return status;
}

}  // namespace zelmo
