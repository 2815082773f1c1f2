// Cone lists of the cone barrier and the merged row patterns of each cone's
// columns. Each quadratic constraint of the problem is one cone; its members
// are the rows of its quadratic terms, the head (the member whose
// coefficient, signed by the sense, is exactly -1) moved to the front.
#include "barrier/barrier_records.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

// Sums the quadratic term counts first, so one qcind array holds all the cones back to back; cone
// i is then qcind[qcbeg[i]] up to, but not including, qcind[qcbeg[i + 1]]. A problem without
// quadratic constraints returns 0 and leaves the state untouched.
int bar_cone_lists(zlmenv* env, zlmlp* lp, barrier_state* state) {
    const qconstr_set* set = lp->qconstrs;
    if (set == nullptr || set->count <= 0) return 0;
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < set->count; ++i) total += set->items[i]->quad_count;
    state->qccount = set->count;
    if (!bar_take(env, &state->qcbeg, static_cast<std::int64_t>(set->count) + 1) ||
        !bar_take(env, &state->qcind, total))
        return ZLMERR_NO_MEMORY;
    std::int64_t at = 0;
    for (std::int32_t i = 0; i < set->count; ++i) {
        const qconstr* q = set->items[i];
        state->qcbeg[i] = at;
        const double sign = q->sense == 'L' ? 1.0 : -1.0;
        std::int64_t head = -1;
        for (std::int64_t k = 0; k < q->quad_count; ++k) {
            state->qcind[at + k] = q->quad_row[k];
            // Only the first match counts. Under sense 'L', rows 4, 7, 9 with coefficients 1, 1,
            // -1 give head = 2, and the swap below stores 9, 7, 4. With no match head stays -1 and
            // the order is kept.
            if (head < 0 && q->quad_val[k] * sign == -1.0) head = k;
        }
        if (head > 0) std::swap(state->qcind[at], state->qcind[at + head]);
        at += q->quad_count;
    }
    // The closing offset lets the last cone's length be read as a difference like the others.
    state->qcbeg[set->count] = at;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(at) + static_cast<std::uint64_t>(set->count));
    return 0;
}

void bar_cone_lists_free(zlmenv* env, barrier_state* state) {
    mem_free_env(env, &state->qcbeg);
    mem_free_env(env, &state->qcind);
    // With a zero count, later loops over the cones do not touch the freed arrays.
    state->qccount = 0;
}

// Builds one ascending, duplicate-free row list per cone and hands it to the head, which owns it.
// Members holding rows {0, 3} and {3, 1} give the list 0, 1, 3 and length 3.
int bar_group_patterns(zlmenv* env, const barrier_state* state, const std::int32_t* mark,
                       std::int32_t* lengths, std::int32_t** patterns) {
    const std::int32_t cones = state->qccount;
    if (cones <= 0) return 0;
    for (std::int32_t g = 0; g < cones; ++g)
        if (state->qcbeg[g] < state->qcbeg[g + 1]) patterns[state->qcind[state->qcbeg[g]]] = nullptr;
    const std::int32_t m = state->rows;
    // Row marks (cleared again after each cone) and the rows collected.
    env_array<std::int32_t> seen(env, m);
    env_array<std::int32_t> rows(env, m);
    if (seen.p == nullptr || rows.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < m; ++i) seen[i] = 0;
    detclock* counter = clk_current(env);
    std::uint64_t work = static_cast<std::uint64_t>(m);
    int status = 0;
    for (std::int32_t g = 0; g < cones; ++g) {
        const std::int64_t first = state->qcbeg[g];
        const std::int64_t end = state->qcbeg[g + 1];
        if (first >= end) continue;
        std::int32_t count = 0;
        for (std::int64_t k = first; k < end; ++k) {
            const std::int32_t j = state->qcind[k];
            for (std::int64_t p = state->matbeg[j]; p < state->matend[j]; ++p) {
                const std::int32_t r = state->matind[p];
                if (seen[r] == 0) {
                    seen[r] = 1;
                    rows[count++] = r;
                }
            }
            work += static_cast<std::uint64_t>(state->matend[j] - state->matbeg[j]) + 1;
        }
        // Resets just the rows this cone touched, and does so before the allocation, so the next
        // cone starts with clear marks even when that fails.
        for (std::int32_t t = 0; t < count; ++t) seen[rows[t]] = 0;
        sort_int_asc(count, rows.p, counter);
        const std::int32_t head = state->qcind[first];
        std::int32_t* list = nullptr;
        if (!bar_take(env, &list, count)) {
            status = ZLMERR_NO_MEMORY;
            // The remaining cones are still built; this head stays null and the error is returned
            // at the end.
            continue;
        }
        for (std::int32_t t = 0; t < count; ++t) list[t] = rows[t];
        work += 2 * static_cast<std::uint64_t>(count);
        patterns[head] = list;
        lengths[head] = count;
        // A nonzero mark on the head leaves the other members with their own patterns and lengths;
        // otherwise they share the head's list.
        if (mark != nullptr && mark[head] != 0) continue;
        for (std::int64_t k = first + 1; k < end; ++k) {
            patterns[state->qcind[k]] = list;
            lengths[state->qcind[k]] = count;
        }
    }
    clk_charge(counter, work);
    return status;
}

void bar_group_patterns_free(zlmenv* env, const barrier_state* state, std::int32_t** patterns) {
    if (patterns == nullptr) return;
    for (std::int32_t g = 0; g < state->qccount; ++g) {
        const std::int64_t first = state->qcbeg[g];
        const std::int64_t end = state->qcbeg[g + 1];
        if (first >= end) continue;
        mem_free_env(env, &patterns[state->qcind[first]]);
        // Members may alias the list just freed through the head, so their pointers are dropped,
        // never freed.
        for (std::int64_t k = first + 1; k < end; ++k) patterns[state->qcind[k]] = nullptr;
    }
}

}  // namespace zelmo
