// Putting the normal-equations data into the factor's order. Once the
// ordering has fixed the permutation, the barrier renumbers its rows in
// place once, so that the numeric factorization, the updates and the solves
// need no index map. The permutations run in place along cycles with O(m)
// scratch.
#include <utility>

#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

// scratch := perm^-1: entry r belongs at position scratch[r].
void invert_into(std::int32_t m, const std::int32_t* perm, std::int32_t* scratch) {
    for (std::int32_t k = 0; k < m; ++k) scratch[perm[k]] = k;
}

// Moves every entry r of the arrays to scratch[r] by following cycles; the
// scratch ends as the identity. Returns the swaps made and adds the steps
// of the walk to *steps.
template <class... Arr>
std::uint64_t walk_cycles(std::int32_t m, std::int32_t* scratch, std::uint64_t* steps, Arr*... arr) {
    std::uint64_t swaps = 0;
    std::int32_t j = 0;
    while (j < m) {
        ++*steps;
        const std::int32_t t = scratch[j];
        if (t == j) {
            ++j;
            continue;
        }
        (std::swap(arr[j], arr[t]), ...);
        std::swap(scratch[j], scratch[t]);
        ++swaps;
    }
    return swaps;
}

}  // namespace

std::uint64_t chol_permute_normal_data(zlmenv* env, barrier_state* st, const std::int32_t* perm,
                                       std::int32_t* scratch) {
    const std::int32_t m = st->rows;
    detclock* counter = clk_current(env);
    invert_into(m, perm, scratch);
    std::uint64_t units = 2 * static_cast<std::uint64_t>(m);
    for (std::int32_t j = 0; j < st->cols; ++j) {
        const std::int64_t first = st->matbeg[j];
        const std::int64_t end = st->matend[j];
        for (std::int64_t p = first; p < end; ++p) st->matind[p] = scratch[st->matind[p]];
        sort_keys<false>(end - first, counter, st->matind + first, st->matval + first);
        units += 3 * static_cast<std::uint64_t>(end - first) + 3;
    }
    std::uint64_t steps = 0;
    const std::uint64_t swaps = walk_cycles(m, scratch, &steps, st->rhs, st->sense);
    units += 8 * swaps + steps;
    clk_charge(counter, units);
    return units;
}

void chol_permute_vector(std::int32_t m, const std::int32_t* perm, double* v, std::int32_t* scratch,
                         detclock* counter) {
    if (v == nullptr) return;
    invert_into(m, perm, scratch);
    std::uint64_t steps = 0;
    const std::uint64_t swaps = walk_cycles(m, scratch, &steps, v);
    clk_charge(counter, 5 * swaps + 3 * static_cast<std::uint64_t>(m));
}

std::int64_t chol_dense_rows(zlmenv* env, const barrier_state* st, bar_dense_split* dense,
                             const std::int32_t* map) {
    const std::int64_t nnz = st->nnz > 0 ? st->nnz : 0;
    if (dense == nullptr || dense->store_beg == nullptr) return nnz;
    const std::int32_t d = dense->split_count;
    const std::int64_t positions = static_cast<std::int64_t>(st->rows) + d;
    std::int64_t* beg = dense->store_beg;
    for (std::int64_t i = 0; i <= positions; ++i) beg[i] = 0;
    for (std::int32_t c = 0; c < d; ++c) {
        const std::int32_t j = dense->split_list[c];
        for (std::int64_t p = st->matbeg[j]; p < st->matend[j]; ++p) ++beg[map[st->matind[p]]];
    }
    std::int64_t run = 0;
    for (std::int64_t i = 0; i < positions; ++i) {
        const std::int64_t count = beg[i];
        beg[i] = run;
        run += count;
    }
    beg[positions] = run;
    // Split columns in order, so within a position the entries ascend by
    // split-column number.
    for (std::int32_t c = 0; c < d; ++c) {
        const std::int32_t j = dense->split_list[c];
        for (std::int64_t p = st->matbeg[j]; p < st->matend[j]; ++p) {
            const std::int64_t slot = beg[map[st->matind[p]]]++;
            dense->store_col[slot] = c;
            dense->store_val[slot] = st->matval[p];
        }
    }
    for (std::int64_t i = positions; i >= 1; --i) beg[i] = beg[i - 1];
    beg[0] = 0;
    clk_charge_env(env, 9 * static_cast<std::uint64_t>(nnz) + 3 * static_cast<std::uint64_t>(positions + 1));
    return nnz;
}

}  // namespace zelmo
