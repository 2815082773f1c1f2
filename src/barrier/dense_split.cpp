// The dense-column split record: split columns that become extra rows of
// the factor (kinds 1 and 2, handling 1) or kept-apart columns folded in by
// product-form updates (kind 3, handling 2).
#include "barrier/barrier_records.hpp"
#include "env/env.hpp"

namespace zelmo {

// The arrays go before the record because their pointers are read out of it. A null record returns
// at once, so a split that was never created can be passed in.
void bar_dense_split_free(zlmenv* env, bar_dense_split** dense) {
    bar_dense_split* d = *dense;
    if (d == nullptr) return;
    mem_free_env(env, &d->apart_list);
    mem_free_env(env, &d->mark);
    mem_free_env(env, &d->split_list);
    mem_free_env(env, &d->store_beg);
    mem_free_env(env, &d->store_col);
    mem_free_env(env, &d->store_val);
    mem_free_env(env, dense);
}

int bar_dense_split_create(zlmenv* env, barrier_work* work, int kind, std::int32_t split_count,
                           std::int32_t apart_count, std::int64_t store_nnz) {
    // The old record goes first, so a failure further down leaves neither the old split nor a new
    // one.
    bar_dense_split_free(env, &work->dense);
    auto* d = static_cast<bar_dense_split*>(mem_env_calloc(env, 1, sizeof(bar_dense_split)));
    if (d == nullptr) return ZLMERR_NO_MEMORY;
    // Whatever is not 1 or 2 is stored as kind 3, so a kind of 7 ends up as 3 with handling 2.
    d->kind = kind == 1 ? 1u : kind == 2 ? 2u : 3u;
    d->handling = kind == 1 || kind == 2 ? 1u : 2u;
    d->total = split_count + apart_count;
    d->apart_count = apart_count;
    d->split_count = split_count;
    d->store_nnz = store_nnz;
    const barrier_state* st = work->state;
    // The chain stops at the first array that cannot be had; the later pointers keep the zeros of
    // the calloc.
    bool ok = bar_take(env, &d->apart_list, apart_count) && bar_take(env, &d->split_list, split_count) &&
              bar_take(env, &d->mark, st->cols, true);
    // The sum is widened before adding, so it cannot overflow 32 bits; 1000 rows and 3 split
    // columns take 1004 starts.
    if (ok && d->handling == 1)
        ok = bar_take(env, &d->store_beg, static_cast<std::int64_t>(st->rows) + split_count + 1) &&
             bar_take(env, &d->store_col, store_nnz) && bar_take(env, &d->store_val, store_nnz);
    if (!ok) {
        bar_dense_split_free(env, &d);
        return ZLMERR_NO_MEMORY;
    }
    work->dense = d;
    clk_charge_env(env, static_cast<std::uint64_t>(st->cols));
    return 0;
}

}  // namespace zelmo
