// Structure operations of the supernodal part: the links between
// supernodes, the dependency copies of the lists and A by rows.
#include <cstring>

#include "cholesky/ldl/ldl_supernodal.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int qpbar_ldl_link_snodes(zlmenv* env, std::int32_t nsuper, ldl_snode** snodes, std::int32_t* col_snode,
                          int rebuild) {
    std::uint64_t work = 0;
    if (rebuild) {
        for (std::int32_t k = 0; k < nsuper; ++k) {
            ldl_snode* s = snodes[k];
            for (std::int32_t c = 0; c < s->ncols; ++c) col_snode[s->cols[c]] = k;
            if (int rc = qpbar_list_reset(env, s->updaters, 0); rc != 0) return rc;
            work += static_cast<std::uint64_t>(s->ncols) + 1;
        }
    }
    for (std::int32_t k = 0; k < nsuper; ++k) {
        ldl_snode* s = snodes[k];
        const std::int32_t off = s->nrows - s->ncols;
        // Positions are ascending and supernodes own consecutive positions,
        // so the rows of one owner form one run.
        for (std::int32_t r = 0; r < off; ++r) {
            const std::int32_t t = col_snode[s->offdiag[r]];
            if (qpbar_list_last_is(snodes[t]->updaters, k) != 0)
                if (int rc = qpbar_list_append(env, snodes[t]->updaters, k); rc != 0) return rc;
        }
        if (off == 0) s->parent = -1;
        else if (!rebuild) s->parent = col_snode[s->offdiag[0]];
        work += 2 * static_cast<std::uint64_t>(off) + 1;
    }
    clk_charge(clk_current(env), work);
    return 0;
}

int qpbar_ldl_copy_lists(zlmenv* env, ldl_supernodal* sn) {
    if (sn->threads == 1) return 0;
    for (std::int32_t k = 0; k < sn->nsuper; ++k) {
        ldl_snode* s = sn->snodes[k];
        if (s->updaters2 == nullptr)
            if (int rc = qpbar_list_create(env, &s->updaters2); rc != 0) return rc;
        if (int rc = qpbar_list_copy(env, s->updaters2, s->updaters); rc != 0) return rc;
        clk_charge(clk_current(env), static_cast<std::uint64_t>(s->updaters->count) + 1);
    }
    return 0;
}

int qpbar_source_transpose(zlmenv* env, ldl_source* source) {
    const lp_data* d = source->problem->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    if (m == 0) return 0;
    auto* beg = static_cast<std::int64_t*>(mem_env_calloc(env, static_cast<std::uint64_t>(m) + 1, sizeof(std::int64_t)));
    if (beg == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t total = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) ++beg[d->matind[q]];
        total += d->matcnt[j];
    }
    auto* idx = mem_env_alloc_array<std::int32_t>(env, total > 0 ? total : 1);
    auto* val = mem_env_alloc_array<double>(env, total > 0 ? total : 1);
    if (idx == nullptr || val == nullptr) {
        mem_free_env(env, &beg);
        mem_free_env(env, &idx);
        mem_free_env(env, &val);
        return ZLMERR_NO_MEMORY;
    }
    // Counts to ends: row i's cursor starts at its end and walks down, so
    // the scatter in column order leaves each row ascending once the
    // cursors are read as starts.
    beg[m] = total;
    for (std::int32_t i = m - 1; i >= 0; --i) beg[i] = beg[i + 1] - beg[i];
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
            const std::int64_t at = beg[d->matind[q]]++;
            idx[at] = j;
            val[at] = d->matval[q];
        }
    for (std::int32_t i = m; i > 0; --i) beg[i] = beg[i - 1];
    beg[0] = 0;
    source->row_begin = beg;
    source->row_index = idx;
    source->row_value = val;
    clk_charge(clk_current(env), 3 * static_cast<std::uint64_t>(total) + 2 * static_cast<std::uint64_t>(m + n));
    return 0;
}

}  // namespace zelmo
