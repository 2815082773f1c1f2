// Implication rows of the node relaxation: an entry of the implication
// table ("binary x at v implies a bound on y") written as a two-term row
// that is valid for the whole subtree of the node where the bound in force
// on y was found. The controls keep the list of the rows the node LP
// holds, so that loading the next node and the node cut loop can keep,
// replace or delete rows instead of rebuilding them.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/mip.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/nodes/node_scratch.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Two rows whose values differ by no more than this are the same row.
constexpr double kSameValue = 1e-10;
// Replace mode keeps a present row that is at least this share as tight
// as the wanted one: exchanging rows costs more than the small gain.
constexpr double kKeepShare = 0.95;

const implication_table* state_implications(const mip_solve_state* state) {
    return state != nullptr ? static_cast<const implication_table*>(state->parts[kPartImplTable].current) : nullptr;
}

}  // namespace

int node_implrows_create(zlmenv* env, impl_candidate_list** out) {
    *out = static_cast<impl_candidate_list*>(mem_env_calloc(env, 1, sizeof(impl_candidate_list)));
    return *out != nullptr ? 0 : ZLMERR_NO_MEMORY;
}

void node_implrows_free(zlmenv* env, impl_candidate_list** list) {
    if (list == nullptr || *list == nullptr) return;
    mem_free_env(env, &(*list)->key);
    mem_free_env(env, &(*list)->value);
    mem_free_env(env, list);
}

void node_implrows_clear(impl_candidate_list* list) {
    if (list != nullptr) list->count = 0;
}

std::int32_t node_implrows_count(const impl_candidate_list* list) { return list != nullptr ? list->count : 0; }

int node_implrows_append(zlmenv* env, impl_candidate_list* list, std::int64_t key, double value) {
    if (list->count == list->capacity) {
        const std::int64_t want = (static_cast<std::int64_t>(list->count) + 100 + 3) / 4 * 4;
        if (want > 0x7fffffff) return kNodeMemoryExhausted;
        std::int64_t* keys = mem_env_alloc_array<std::int64_t>(env, want);
        double* values = mem_env_alloc_array<double>(env, want);
        if (keys == nullptr || values == nullptr) {
            mem_free_env(env, &keys);
            mem_free_env(env, &values);
            return kNodeMemoryExhausted;
        }
        std::copy_n(list->key, list->count, keys);
        std::copy_n(list->value, list->count, values);
        mem_free_env(env, &list->key);
        mem_free_env(env, &list->value);
        list->key = keys;
        list->value = values;
        list->capacity = static_cast<std::int32_t>(want);
    }
    list->key[list->count] = key;
    list->value[list->count++] = value;
    return 0;
}

impl_candidate_list node_implrows_view(const node_aux_list* rows) {
    if (rows == nullptr) return {};
    return {rows->count, rows->capacity, rows->key, rows->value};
}

int node_implrow_build(zlmenv* env, zlmlp* mip, const implication_table* table, std::int64_t key, double bound,
                       std::int32_t* nnz, std::int32_t* ind, double* val, double* rhs) {
    if (table == nullptr || key < 0 || key >= impl_count(table)) return ZLMERR_INDEX_RANGE;
    std::int32_t x = -1, v = 0, t = -1;
    char kind = 'U';
    double c = 0.0;
    impl_entry_at(table, key, &x, &v, &t, &kind, &c, nullptr);
    const double b = bound;
    double cy = 1.0, cx = 0.0, r = 0.0;
    if (v == 1 && kind == 'U') cy = 1.0, cx = b - c, r = b;
    if (v == 1 && kind == 'L') cy = -1.0, cx = c - b, r = -b;
    if (v == 0 && kind == 'U') cy = 1.0, cx = c - b, r = c;
    if (v == 0 && kind == 'L') cy = -1.0, cx = b - c, r = -c;
    // Rows of large bounds are brought to unit scale.
    const double scale = std::max(std::fabs(b), std::fabs(c));
    if (scale > 1.0) cy /= scale, cx /= scale, r /= scale;
    const std::int32_t ncols = mip->data->ncols;
    if (t < ncols) {
        ind[0] = t;
        val[0] = cy;
        ind[1] = x;
        val[1] = cx;
        *nnz = 2;
        *rhs = r;
        return 0;
    }
    // A row slack target: y = rhs - a.x ('G': a.x - rhs) in terms of the
    // row's own columns.
    const std::int32_t i = t - ncols;
    std::int64_t count = 0, beg = 0, surplus = 0;
    if (int rc = lp_get_rows(env, mip, &count, &beg, ind, val, ncols, &surplus, i, i); rc != 0) return rc;
    char sense = 'L';
    double row_rhs = 0.0;
    if (int rc = lp_get_sense(env, mip, &sense, i, i); rc != 0) return rc;
    if (int rc = lp_get_rhs(env, mip, &row_rhs, i, i); rc != 0) return rc;
    const double sign = sense == 'G' ? 1.0 : -1.0;
    bool merged = false;
    for (std::int64_t k = 0; k < count; ++k) {
        val[k] *= sign * cy;
        if (ind[k] == x) {
            val[k] += cx;
            merged = true;
        }
    }
    if (!merged) {
        ind[count] = x;
        val[count++] = cx;
    }
    *nnz = static_cast<std::int32_t>(count);
    *rhs = r + sign * cy * row_rhs;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(count));
    return 0;
}

namespace {

// Adds the rows of candidates at indices (all when NULL) to lp; each added
// row is handed to note(k, row) before the next one.
template <class Note>
int add_rows(zlmenv* env, zlmlp* mip, const mip_solve_state* state, zlmlp* lp, const search_controls* controls,
             const impl_candidate_list* candidates, std::int32_t k, const std::int32_t* indices, Note note) {
    if (k <= 0) return 0;
    const implication_table* table = state_implications(state);
    if (table == nullptr) return ZLMERR_NULL_POINTER;
    zlmlp* rows_of = mip != nullptr ? mip : lp;
    node_row_scratch row(env, controls, std::max(rows_of->data->ncols, lp->data->ncols) + 1);
    if (!row.ok()) return ZLMERR_NO_MEMORY;
    const std::int32_t r0 = lp_num_rows(env, lp);
    int rc = 0;
    for (std::int32_t i = 0; i < k && rc == 0; ++i) {
        const std::int32_t at = indices != nullptr ? indices[i] : i;
        std::int32_t nnz = 0;
        double rhs = 0.0;
        rc = node_implrow_build(env, rows_of, table, candidates->key[at], candidates->value[at], &nnz, row.ind,
                                row.val, &rhs);
        const std::int64_t beg = 0;
        const char sense = 'L';
        if (rc == 0) rc = lp_add_rows(env, lp, 0, 1, nnz, &rhs, &sense, &beg, row.ind, row.val, nullptr, nullptr);
        if (rc == 0) rc = note(at, r0 + i);
    }
    clk_charge_env(env, 10 * static_cast<std::uint64_t>(k));
    return rc;
}

}  // namespace

int node_implrows_add(zlmenv* env, zlmlp* mip, mip_solve_state* state, zlmlp* lp, search_controls* controls,
                      const impl_candidate_list* candidates, std::int32_t k, const std::int32_t* indices) {
    if (k <= 0) return 0;
    if (controls->lp_implrows == nullptr)
        if (int rc = node_aux_create(env, &controls->lp_implrows); rc != 0) return rc;
    node_aux_list* present = controls->lp_implrows;
    if (int rc = node_aux_reserve(env, present, (present->count + k + 3) / 4 * 4); rc != 0) return ZLMERR_NO_MEMORY;
    return add_rows(env, mip, state, lp, controls, candidates, k, indices, [&](std::int32_t at, std::int32_t row) {
        return node_aux_append(env, present, candidates->key[at], candidates->value[at], row);
    });
}

int lp_add_implrows(zlmenv* env, zlmlp* mip, mip_solve_state* state, zlmlp* target, search_controls* controls,
                    const impl_candidate_list* candidates) {
    return add_rows(env, mip, state, target, controls, candidates, node_implrows_count(candidates), nullptr,
                    [](std::int32_t, std::int32_t) { return 0; });
}

int node_implrows_sync(zlmenv* env, mip_solve_state* state, search_controls* controls,
                       const impl_candidate_list* wanted, std::int32_t* add_count, std::int32_t* add_indices,
                       std::int32_t* deleted, std::int32_t* row_marks, std::int32_t* map, int replace) {
    *add_count = 0;
    *deleted = 0;
    node_aux_list* present = controls->lp_implrows;
    const std::int32_t np = node_aux_count(present);
    detclock* counter = clk_current(env);
    if (wanted == nullptr) {
        for (std::int32_t k = 0; k < np; ++k) {
            if (present->row[k] >= 0) row_marks[present->row[k]] = 1;
            if (map != nullptr) map[k] = -1;
        }
        if (present != nullptr) present->count = 0;
        *deleted = np;
        clk_charge(counter, static_cast<std::uint64_t>(np));
        return 0;
    }
    const std::int32_t nw = wanted->count;
    if (np == 0) {
        if (present == nullptr)
            if (int rc = node_aux_create(env, &controls->lp_implrows); rc != 0) return rc;
        for (std::int32_t i = 0; i < nw; ++i) add_indices[i] = i;
        *add_count = nw;
        return 0;
    }
    if (!replace && np == nw) {
        std::int32_t k = 0;
        while (k < np && present->key[k] == wanted->key[k] &&
               std::fabs(present->value[k] - wanted->value[k]) <= kSameValue)
            ++k;
        clk_charge(counter, static_cast<std::uint64_t>(k) + 1);
        if (k == np) {
            if (map != nullptr)
                for (std::int32_t j = 0; j < np; ++j) map[j] = j;
            return 0;
        }
    }

    // The row of each present entry by its implication.
    const implication_table* table = state_implications(state);
    std::int64_t keys = table != nullptr ? impl_count(table) : 0;
    for (std::int32_t k = 0; k < np; ++k) keys = std::max(keys, present->key[k] + 1);
    for (std::int32_t i = 0; i < nw; ++i) keys = std::max(keys, wanted->key[i] + 1);
    if (controls->impl_row_at_len < keys) {
        mem_free_env(env, &controls->impl_row_at);
        controls->impl_row_at_len = 0;
        controls->impl_row_at = mem_env_alloc_array<std::int32_t>(env, keys);
        if (controls->impl_row_at == nullptr) return ZLMERR_NO_MEMORY;
        std::fill_n(controls->impl_row_at, keys, -1);
        controls->impl_row_at_len = keys;
    }
    // Per present entry: 0 unmatched, 1 kept, 2 to be replaced.
    std::int32_t* state_of = mem_env_alloc_array<std::int32_t>(env, np);
    if (state_of == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t* at = controls->impl_row_at;
    for (std::int32_t k = 0; k < np; ++k) {
        state_of[k] = 0;
        if (present->key[k] >= 0) at[present->key[k]] = k;
    }
    std::int32_t nadd = 0;
    for (std::int32_t i = 0; i < nw; ++i) {
        const std::int64_t key = wanted->key[i];
        const std::int32_t k = key >= 0 ? at[key] : -1;
        if (k < 0 || state_of[k] != 0) {
            add_indices[nadd++] = i;
            continue;
        }
        const double w = wanted->value[i];
        const double e = present->value[k];
        bool keep = false;
        if (replace && table != nullptr) {
            char kind = 'U';
            double v = 0.0;
            impl_entry_at(table, key, nullptr, nullptr, nullptr, &kind, &v, nullptr);
            const double s = kind == 'U' ? -1.0 : 1.0;
            keep = s * (v - w) >= kKeepShare * s * (v - e);
            if (!keep) state_of[k] = 2;
        } else {
            keep = std::fabs(w - e) <= kSameValue;
        }
        if (keep) state_of[k] = 1;
        if (!keep) add_indices[nadd++] = i;
    }
    std::int32_t w = 0;
    for (std::int32_t k = 0; k < np; ++k) {
        if (present->key[k] >= 0) at[present->key[k]] = -1;
        const bool drop = replace ? state_of[k] == 2 : state_of[k] != 1;
        if (drop) {
            if (present->row[k] >= 0) row_marks[present->row[k]] = 1;
            if (map != nullptr) map[k] = -1;
            continue;
        }
        if (map != nullptr) map[k] = w;
        present->key[w] = present->key[k];
        present->value[w] = present->value[k];
        present->row[w++] = present->row[k];
    }
    *deleted = np - w;
    present->count = w;
    *add_count = nadd;
    mem_free_env(env, &state_of);
    clk_charge(counter, 3 * static_cast<std::uint64_t>(np) + 2 * static_cast<std::uint64_t>(nw));
    return 0;
}

}  // namespace zelmo

namespace zelmo {

namespace {

// A candidate must cut the point off by more than this to be worth a row.
constexpr double kLocalImplCutoff = 0.01;
// Tightenings at or above this are numerically suspect.
constexpr double kLocalImplHuge = 1e6;
// A local tightening must stay below this share of the global one.
constexpr double kLocalImplShare = 0.75;

// The bound on y that entry (v, kind, c) implies at the point x_b, with b
// the bound in force on y: the two-term row of the entry solved for y.
double implied_at(std::int32_t v, double c, double b, double xb) { return v == 1 ? b + (c - b) * xb : c + (b - c) * xb; }

}  // namespace

int node_localimpl_count(zlmenv* env, zlmlp* mip, const mip_solve_state* state, const search_controls* controls,
                         zlmlp* lp, std::int32_t* count) {
    *count = 0;
    const implication_table* table = state_implications(state);
    if (table == nullptr || controls == nullptr || state == nullptr || state->global_lb == nullptr ||
        !lp_is_valid(lp) || !lp_solution_primal_feasible(lp))
        return 0;
    const lp_data* d = mip->data;
    const std::int32_t n = d->ncols;
    const std::int32_t m = d->nrows;
    if (n <= 0 || lp->data->ncols < n) return 0;
    const std::int64_t total = static_cast<std::int64_t>(n) + m;
    // Point and local bounds of the columns, then row slacks; the bound
    // copy holds the global bounds of both.
    double* x = mem_env_alloc_array<double>(env, total);
    double* llb = mem_env_alloc_array<double>(env, n);
    double* lub = mem_env_alloc_array<double>(env, n);
    double* glb = mem_env_alloc_array<double>(env, total);
    double* gub = mem_env_alloc_array<double>(env, total);
    auto release = [&] {
        mem_free_env(env, &x);
        mem_free_env(env, &llb);
        mem_free_env(env, &lub);
        mem_free_env(env, &glb);
        mem_free_env(env, &gub);
    };
    if (x == nullptr || llb == nullptr || lub == nullptr || glb == nullptr || gub == nullptr) {
        release();
        return ZLMERR_NO_MEMORY;
    }
    int rc = lp_get_x(env, lp, x, 0, n - 1);
    if (rc == 0) rc = lp_get_lb(env, lp, llb, 0, n - 1);
    if (rc == 0) rc = lp_get_ub(env, lp, lub, 0, n - 1);
    if (rc != 0) {
        release();
        return rc;
    }
    // 1. Row slacks at the point: rhs - activity, negated for 'G'.
    for (std::int32_t i = 0; i < m; ++i) x[n + i] = 0.0;
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) x[n + d->matind[k]] += d->matval[k] * x[j];
    for (std::int32_t i = 0; i < m; ++i) {
        const double s = d->rhs[i] - x[n + i];
        x[n + i] = d->sense[i] == 'G' ? -s : s;
    }
    // 2. The global bounds with the rows present applied to their targets.
    std::copy(state->global_lb, state->global_lb + total, glb);
    std::copy(state->global_ub, state->global_ub + total, gub);
    const node_aux_list* present = controls->lp_implrows;
    for (std::int32_t r = 0; present != nullptr && r < present->count; ++r) {
        const std::int64_t key = present->key[r];
        if (key < 0 || key >= impl_count(table)) continue;
        std::int32_t t = -1;
        char kind = 'U';
        impl_entry_at(table, key, nullptr, nullptr, &t, &kind, nullptr, nullptr);
        if (t < 0 || t >= total) continue;
        (kind == 'L' ? glb : gub)[t] = present->value[r];
    }
    // 3. Each bound of each non-binary column with room left.
    std::uint64_t work = 3 * static_cast<std::uint64_t>(total) + static_cast<std::uint64_t>(d->matbeg[n - 1] + d->matcnt[n - 1]);
    std::int32_t found = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (d->ctype != nullptr && d->ctype[j] == 'B') continue;
        if (!(lub[j] - llb[j] > kNodeFixedGap)) continue;
        for (int side = 0; side < 2; ++side) {
            const bool lower = side == 1;
            const double local = lower ? llb[j] : lub[j];
            double best = lower ? -1e75 : 1e75;
            std::int32_t b = -1, v = 0, t = 0;
            char kind = 0;
            double c = 0.0;
            for (std::int64_t pos = impl_first_for_literal(table, j, side, &b, &v, &t, &kind, &c); pos >= 0;
                 pos = impl_next_for_target(table, pos, &b, &v, &t, &kind, &c)) {
                ++work;
                if (t != j || v == 2 || std::fabs(c) >= 1e75 || b < 0 || b >= n) continue;
                if ((kind == 'L') != lower || std::fabs(local) >= 1e20) continue;
                const double at = implied_at(v, c, local, x[b]);
                if (lower ? at > best : at < best) best = at;
            }
            if (std::fabs(best) >= 1e75) continue;
            const bool cuts = lower ? best > x[j] + kLocalImplCutoff : best < x[j] - kLocalImplCutoff;
            if (!cuts) continue;
            const double tighten = lower ? best - llb[j] : lub[j] - best;
            const double against_global = lower ? best - glb[j] : gub[j] - best;
            if (tighten > 0.0 && tighten < kLocalImplHuge && tighten < kLocalImplShare * against_global) ++found;
        }
    }
    clk_charge_env(env, work);
    release();
    *count = found;
    return 0;
}

}  // namespace zelmo
