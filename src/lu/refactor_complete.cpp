// Completion of a refactorization elimination to a full basis, inside the
// elimination that chose the columns: candidates without pivot leave the
// U rows, and every row still without pivot gets a logical column (its
// range column, else its slack, else a new unit column) as one more step.
// A logical column has its one entry in a row no earlier step pivoted, so
// no L column touches it: its step needs neither an L column nor a U row,
// and the factor of the completed basis is the elimination as it stands
// plus those steps. Nothing is factored a second time.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "lu/fresh_work.hpp"
#include "lu/lu.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

template <class V, class P>
int FreshWork<V, P>::refac_complete(std::int32_t* out, std::int32_t* kept_out) {
    lp_data* dd = lp->data;
    const std::int32_t b = dd->ncols_rng, c = dd->ncols_slk;
    auto* scratch = mem_env_alloc_array<std::int32_t>(env, 2 * static_cast<std::int64_t>(n) + m + 1);
    if (scratch == nullptr) return 1001;
    std::int32_t* map = scratch;
    std::int32_t* unit_row = scratch + n;
    std::int32_t* cover = scratch + 2 * static_cast<std::int64_t>(n);
    std::uint64_t units = 0;
    // A row without pivot names its range column when it has one, else its
    // slack (both as the complement of the column), else 0.
    for (std::int32_t r = 0; r < m; ++r) cover[r] = row_done[r] != 0 ? 1 : 0;
    for (std::int32_t j = dd->ncols; j < b; ++j) {
        if (dd->matcnt[j] < 1) continue;
        const std::int32_t r = dd->matind[dd->matbeg[j]];
        if (cover[r] == 0) cover[r] = ~j;
    }
    for (std::int32_t j = b; j < c; ++j) {
        const std::int32_t r = dd->slack_rows[j - b];
        if (cover[r] == 0) cover[r] = ~j;
    }
    std::int32_t units_needed = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        unit_row[k] = head[k] >= c ? dd->slack_rows[head[k] - b] : -1;
        units_needed += pos_done[k] != 0 && unit_row[k] >= 0 ? 1 : 0;
    }
    for (std::int32_t r = 0; r < m; ++r) units_needed += cover[r] == 0 ? 1 : 0;
    units += 3 * static_cast<std::uint64_t>(n) + 5 * static_cast<std::uint64_t>(m) +
             static_cast<std::uint64_t>(c - dd->ncols);
    // The unit columns the basis will use must fit behind the slacks.
    if (static_cast<std::int64_t>(c - b) + units_needed > dd->rowcap) {
        mem_free_env(env, &scratch);
        return 1001;
    }
    chg_notify(env, lp, 56);
    lp_solution* s = lp->solution;
    dd->ncols_cur = c;
    auto add_unit = [&](std::int32_t row) {
        const std::int32_t j = dd->ncols_cur++;
        dd->slack_rows[j - b] = row;
        if (dd->slack_sign != nullptr) dd->slack_sign[j - b] = 1.0;
        if (s != nullptr && s->vstat != nullptr) s->vstat[j] = kAtLower;
        return j;
    };
    // Pivoted candidates keep their order; the others are dropped. out may
    // be the head itself: each write lands at or before the entry read.
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        if (pos_done[k] == 0) {
            map[k] = -1;
            continue;
        }
        out[kept] = unit_row[k] >= 0 ? add_unit(unit_row[k]) : head[k];
        map[k] = kept++;
    }
    const std::int32_t chosen = kept;
    for (std::int32_t t = 0; t < steps; ++t) f->upos_col[t] = map[f->upos_col[t]];
    // U rows keep the entries of kept candidates, renumbered; the blocks of
    // rows without pivot hold only dropped candidates and go.
    std::int64_t uentries = 0;
    for (std::int32_t r = 0; r < m; ++r) {
        const std::int64_t st = rstart[r];
        const std::int32_t len = rcount[r];
        if (len == 0) continue;
        units += 3 * static_cast<std::uint64_t>(len);
        if (row_done[r] == 0) {
            for (std::int64_t t = st - 1; t < st + len; ++t) rind[t] = -1;
            rcount[r] = 0;
            continue;
        }
        std::int32_t w = 0;
        for (std::int32_t e = 0; e < len; ++e) {
            const std::int32_t q = map[rind[st + e]];
            if (q < 0) continue;
            rind[st + w] = q;
            rval[st + w] = rval[st + e];
            ++w;
        }
        for (std::int32_t e = w; e < len; ++e) rind[st + e] = -1;
        if (w == 0) rind[st - 1] = -1;
        rcount[r] = w;
        uentries += w;
    }
    // One step per uncovered row, in row order.
    for (std::int32_t r = 0; r < m; ++r) {
        if (cover[r] == 1) continue;
        const std::int32_t j = cover[r] == 0 ? add_unit(r) : ~cover[r];
        V inv;
        if (j < b) {
            inv = V(1) / static_cast<V>(dd->matval[dd->matbeg[j]]);
        } else {
            const double sg = dd->slack_sign != nullptr ? dd->slack_sign[j - b] : 1.0;
            inv = sg > 0 ? V(1) : V(-1);
        }
        out[kept] = j;
        f->upos_col[steps] = kept;
        f->lpos_row[steps] = r;
        f->inv_pivot[steps] = inv;
        f->l_start[steps] = static_cast<P>(lnext + 1);
        llen[steps] = 0;
        row_done[r] = 1;
        rcount[r] = 0;
        ++steps;
        ++kept;
    }
    for (std::int32_t k = 0; k < m; ++k) pos_done[k] = 1;
    // The counters describe the completed basis: its entries, and the fill
    // that makes up the factor's L and U entries and pivots.
    std::int64_t basis = 0;
    for (std::int32_t k = 0; k < m; ++k) basis += out[k] < b ? dd->matcnt[out[k]] : 1;
    const std::int64_t lcount = rcap - lnext - 1;
    nnz = basis;
    netfill = m + lcount + uentries - basis;
    f->basis_nnz_factored = static_cast<P>(basis);
    f->basis_nnz_now = static_cast<P>(basis);
    units += static_cast<std::uint64_t>(m);
    clk_charge(clk, units);
    if (kept_out != nullptr) *kept_out = chosen;
    mem_free_env(env, &scratch);
    return 0;
}

#define ZLM_REFAC_COMPLETE_INSTANTIATE(V, P) \
    template int FreshWork<V, P>::refac_complete(std::int32_t*, std::int32_t*);
ZLM_LU_FOR_EACH_COPY(ZLM_REFAC_COMPLETE_INSTANTIATE)

}  // namespace zelmo
