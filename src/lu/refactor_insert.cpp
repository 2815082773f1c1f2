// Incremental insertion of offered columns into a partial elimination: the
// extension batches of the refactorization route go through here instead of
// a fresh elimination of the kept and the new columns.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "lu/lu.hpp"
#include "lu/lu_refactor.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Entries at or below this magnitude after a solve are cancellations.
constexpr double kZero = 1e-13;
// A transformed column this large is not worth a pivot: its step would
// carry the growth into every later column.
constexpr double kTooLarge = 1e12;
// An active part this small against the largest magnitude the solve met is
// what cancellation leaves of a dependent column, not a pivot.
constexpr double kCancelled = 1e-10;

template <class V>
inline V vabs(V x) {
    return x < V(0) ? -x : x;
}

}  // namespace

template <class V, class P>
int LuColumnInserter<V, P>::open(zlmenv* e, const lp_data* data, const LuFactor<V, P>* fac, std::int32_t* done,
                                 std::int32_t steps) {
    env = e;
    d = data;
    f = fac;
    m = data->nrows;
    steps0 = steps;
    added = 0;
    row_done = done;
    const std::int64_t mm = std::max(m, 1);
    row_step = mem_env_alloc_array<std::int32_t>(env, mm);
    step_row = mem_env_alloc_array<std::int32_t>(env, mm);
    l_beg = mem_env_alloc_array<std::int64_t>(env, mm + 1);
    x = mem_env_alloc_array<V>(env, mm);
    mark = mem_env_alloc_array<std::int32_t>(env, mm);
    pattern = mem_env_alloc_array<std::int32_t>(env, mm);
    l_cap = 2 * mm;
    l_ind = mem_env_alloc_array<std::int32_t>(env, l_cap);
    l_val = mem_env_alloc_array<V>(env, l_cap);
    if (row_step == nullptr || step_row == nullptr || l_beg == nullptr || x == nullptr || mark == nullptr ||
        pattern == nullptr || l_ind == nullptr || l_val == nullptr || lu_ibuf_init(env, &heap, m) != 0) {
        close();
        return 1001;
    }
    uncovered = 0;
    for (std::int32_t r = 0; r < m; ++r) {
        row_step[r] = -1;
        x[r] = V(0);
        mark[r] = 0;
        uncovered += row_done[r] == 0 ? 1 : 0;
    }
    // A step without L entries changes nothing below its pivot row, and
    // the values in pivot rows are not wanted: it stays out of the map.
    for (std::int32_t k = 0; k < steps0; ++k)
        if (f->row_lpos[k] > 0) row_step[f->lpos_row[k]] = k;
    l_beg[0] = 0;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(m) + 4 * static_cast<std::uint64_t>(steps0));
    return 0;
}

template <class V, class P>
std::int32_t LuColumnInserter<V, P>::offer(const std::int32_t* cols, std::int32_t n, std::int32_t* sel,
                                           std::int32_t* nsel, std::int32_t room, double u, double tol,
                                           const double* row_prio) {
    const std::int32_t b = d->ncols_rng;
    std::uint64_t units = 0;
    std::int32_t k = 0;
    for (; k < n && uncovered > 0 && *nsel < room; ++k) {
        const std::int32_t j = cols[k];
        // Gather and scatter.
        std::int32_t np = 0;
        auto touch = [&](std::int32_t r) {
            if (mark[r] != 0) return;
            mark[r] = 1;
            pattern[np++] = r;
            if (row_step[r] >= 0) lu_iheap_push_min(&heap, row_step[r]);
        };
        if (j < b) {
            const std::int64_t e0 = d->matbeg[j];
            const std::int32_t cnt = d->matcnt[j];
            for (std::int32_t e = 0; e < cnt; ++e) {
                const std::int32_t r = d->matind[e0 + e];
                touch(r);
                x[r] += static_cast<V>(d->matval[e0 + e]);
            }
            units += 5 * static_cast<std::uint64_t>(cnt);
        } else {
            const std::int32_t r = d->slack_rows[j - b];
            touch(r);
            x[r] += static_cast<V>(d->slack_sign != nullptr ? d->slack_sign[j - b] : 1.0);
            units += 5;
        }
        // Forward solve through the reachable steps, in step order.
        V g = V(0);
        while (heap.length > 0) {
            const std::int32_t s = lu_iheap_pop_min(&heap);
            units += 5;
            const bool own = s >= steps0;
            const std::int32_t r = own ? step_row[s - steps0] : f->lpos_row[s];
            const V xv = x[r];
            g = std::max(g, vabs(xv));
            if (!(vabs(xv) > V(kZero))) continue;
            const std::int64_t e0 = own ? l_beg[s - steps0] : static_cast<std::int64_t>(f->l_start[s]);
            const std::int64_t e1 = own ? l_beg[s - steps0 + 1] : e0 + f->row_lpos[s];
            const std::int32_t* li = own ? l_ind : f->l_ind;
            const V* lv = own ? l_val : f->l_val;
            for (std::int64_t e = e0; e < e1; ++e) {
                const std::int32_t q = li[e];
                touch(q);
                x[q] += lv[e] * xv;
            }
            units += 6 * static_cast<std::uint64_t>(e1 - e0);
        }
        // Judge: the largest active entry, and the pivot among the active
        // entries within the threshold of it (the lowest row priority, then
        // the larger magnitude).
        V big = V(0);
        for (std::int32_t t = 0; t < np; ++t) {
            const std::int32_t r = pattern[t];
            const V a = vabs(x[r]);
            g = std::max(g, a);
            if (row_done[r] == 0 && a > big) big = a;
        }
        units += 4 * static_cast<std::uint64_t>(np);
        std::int32_t piv = -1;
        if (static_cast<double>(big) > std::max(tol, kCancelled * static_cast<double>(g)) &&
            static_cast<double>(g) < kTooLarge) {
            const V floor = std::max(static_cast<V>(u) * big, static_cast<V>(tol));
            double best_prio = 0.0;
            V best_mag = V(0);
            for (std::int32_t t = 0; t < np; ++t) {
                const std::int32_t r = pattern[t];
                const V a = vabs(x[r]);
                if (row_done[r] != 0 || a < floor) continue;
                const double pr = row_prio != nullptr ? row_prio[r] : 0.0;
                if (piv < 0 || pr < best_prio || (pr == best_prio && a > best_mag)) {
                    piv = r;
                    best_prio = pr;
                    best_mag = a;
                }
            }
        }
        if (piv >= 0) {
            // New step: the multipliers of the active rows in the added form.
            std::int64_t at = l_beg[added];
            if (at + np > l_cap) {
                const std::int64_t cap = std::max(2 * l_cap, at + np);
                auto* ni = static_cast<std::int32_t*>(mem_env_realloc(env, l_ind, 4 * static_cast<std::uint64_t>(cap)));
                if (ni != nullptr) l_ind = ni;
                auto* nv = ni != nullptr ? static_cast<V*>(mem_env_realloc(env, l_val, sizeof(V) * static_cast<std::uint64_t>(cap)))
                                         : nullptr;
                if (nv == nullptr) {
                    for (std::int32_t t = 0; t < np; ++t) {
                        x[pattern[t]] = V(0);
                        mark[pattern[t]] = 0;
                    }
                    clk_charge_env(env, units);
                    return -1;
                }
                l_val = nv;
                l_cap = cap;
            }
            const V inv = V(1) / x[piv];
            for (std::int32_t t = 0; t < np; ++t) {
                const std::int32_t r = pattern[t];
                if (r == piv || row_done[r] != 0 || !(vabs(x[r]) > V(kZero))) continue;
                l_ind[at] = r;
                l_val[at] = -(x[r] * inv);
                ++at;
            }
            step_row[added] = piv;
            row_step[piv] = steps0 + added;
            ++added;
            l_beg[added] = at;
            row_done[piv] = 1;
            --uncovered;
            sel[(*nsel)++] = j;
            units += 4;
        }
        for (std::int32_t t = 0; t < np; ++t) {
            x[pattern[t]] = V(0);
            mark[pattern[t]] = 0;
        }
        units += 2 * static_cast<std::uint64_t>(np);
    }
    clk_charge_env(env, units);
    return k;
}

template <class V, class P>
void LuColumnInserter<V, P>::close() {
    lu_ibuf_free(env, &heap);
    mem_free_env(env, &l_val);
    mem_free_env(env, &l_ind);
    mem_free_env(env, &pattern);
    mem_free_env(env, &mark);
    mem_free_env(env, &x);
    mem_free_env(env, &l_beg);
    mem_free_env(env, &step_row);
    mem_free_env(env, &row_step);
    l_cap = 0;
}

#define ZLM_INSERTER_INSTANTIATE(V, P) template struct LuColumnInserter<V, P>;
ZLM_LU_FOR_EACH_COPY(ZLM_INSERTER_INSTANTIATE)

}  // namespace zelmo
