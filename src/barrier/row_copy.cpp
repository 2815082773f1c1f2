// Row-wise copy of the barrier's constraint matrix: a counting sort of the
// column-wise arrays, three linear passes without sorting, so that the
// orderings, the symbolic factorization and the row-gather products walk
// rows without searching. Rebuilt whenever the row numbering changes.
#include "barrier/barrier_records.hpp"
#include "env/env.hpp"

namespace zelmo {

void bar_row_copy_free(zlmenv* env, bar_row_copy** copy) {
    bar_row_copy* c = *copy;
    if (c == nullptr) return;
    mem_free_env(env, &c->rowbeg);
    mem_free_env(env, &c->colind);
    mem_free_env(env, &c->pos);
    mem_free_env(env, &c->val);
    mem_free_env(env, &c->allones);
    mem_free_env(env, copy);
}

int bar_row_copy_alloc(zlmenv* env, barrier_work* work) {
    barrier_state* st = work->state;
    bar_row_copy_free(env, &st->rowcopy);
    auto* c = static_cast<bar_row_copy*>(mem_env_calloc(env, 1, sizeof(bar_row_copy)));
    if (c == nullptr) return ZLMERR_NO_MEMORY;
    const bool ok = bar_take(env, &c->rowbeg, static_cast<std::int64_t>(st->rows) + 1) &&
                    bar_take(env, &c->colind, st->nnz) && bar_take(env, &c->pos, st->nnz) &&
                    bar_take(env, &c->val, st->nnz) && bar_take(env, &c->allones, st->rows);
    if (!ok) {
        bar_row_copy_free(env, &c);
        return ZLMERR_NO_MEMORY;
    }
    st->rowcopy = c;
    return 0;
}

void bar_row_copy_fill(barrier_state* st, detclock* counter) {
    bar_row_copy* c = st->rowcopy;
    const std::int32_t m = st->rows;
    const std::int32_t n = st->cols;
    std::int64_t* rowbeg = c->rowbeg;
    for (std::int32_t i = 0; i < m; ++i) rowbeg[i] = 0;
    std::int64_t total = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int64_t k = st->matbeg[j]; k < st->matend[j]; ++k) ++rowbeg[st->matind[k]];
        total += st->matend[j] - st->matbeg[j];
    }
    // Counts become ends of the rows' ranges, walking down from the last.
    rowbeg[m] = total;
    for (std::int32_t i = m - 1; i >= 0; --i) rowbeg[i] = rowbeg[i + 1] - rowbeg[i];
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int64_t k = st->matbeg[j]; k < st->matend[j]; ++k) {
            const std::int64_t p = rowbeg[st->matind[k]]++;
            c->colind[p] = j;
            c->pos[p] = k;
            if (c->val != nullptr) c->val[p] = st->matval[k];
        }
    }
    // Each start ran on to the next row's start: move them back one place.
    for (std::int32_t i = m; i >= 1; --i) rowbeg[i] = rowbeg[i - 1];
    rowbeg[0] = 0;
    const std::uint64_t um = static_cast<std::uint64_t>(m);
    const std::uint64_t unnz = static_cast<std::uint64_t>(total);
    std::uint64_t units = 6 * um + 4 * static_cast<std::uint64_t>(n) + (c->val != nullptr ? 8 : 6) * unnz;
    if (c->allones != nullptr && c->val != nullptr) {
        std::uint64_t passed = 0;
        for (std::int32_t i = 0; i < m; ++i) {
            std::int32_t ones = 1;
            for (std::int64_t p = rowbeg[i]; p < rowbeg[i + 1]; ++p) {
                // NaN is not 1.0.
                if (!(c->val[p] == 1.0)) {
                    ones = 0;
                    break;
                }
                ++passed;
            }
            c->allones[i] = ones;
        }
        units += 3 * um + passed;
    }
    clk_charge(counter, units);
}

}  // namespace zelmo
