// Loading a node into the thread's node LP. The LP moves from node to node
// in place: the previous node's bound changes are undone, the new node's
// applied, the local cuts both nodes share stay where they are and only
// the others are exchanged, and the basis follows the rows to their new
// positions, so that the next dual simplex starts from the parent's basis
// at a cost of the changes rather than of the problem.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/ind_search.hpp"
#include "mip/mip.hpp"
#include "mip/search/nodes/node_scratch.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/tree/node_pack.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

std::int32_t node_base_rows(const mip_solve_state* state, const zlmlp* mip) {
    if (state != nullptr && state->root_rows >= 0) return state->root_rows;
    return mip != nullptr ? mip->data->nrows : 0;
}

void node_lp_content_free(zlmenv* env, search_controls* c) {
    if (c == nullptr) return;
    node_bdlist_free(env, &c->bounds_first);
    node_bdlist_free(env, &c->lp_implied);
    node_bdlist_free(env, &c->bounds_second);
    node_cutref_free(env, &c->lp_cuts);
    node_aux_free(env, &c->lp_implrows);
    mem_free_env(env, &c->lp_local_rows);
    node_rows_free(env, &c->lp_local_list);
    c->lp_local_count = c->lp_local_capacity = 0;
    node_implrows_free(env, &c->impl_candidates);
    mem_free_env(env, &c->lp_ind_marks);
    mem_free_env(env, &c->impl_row_at);
    c->lp_ind_marks_len = 0;
    c->impl_row_at_len = 0;
}

int node_lp_delete_rows(zlmenv* env, zlmlp* lp, search_controls* controls, std::int32_t* marks, detclock* counter) {
    const std::int32_t m = lp->data->nrows;
    if (int rc = lp_del_setrows(env, lp, marks); rc != 0) return rc;
    std::uint64_t work = 0;
    auto follow = [&](std::int32_t* rows, std::int32_t n) {
        for (std::int32_t k = 0; k < n; ++k)
            if (rows[k] >= 0 && rows[k] < m) rows[k] = marks[rows[k]];
        work += static_cast<std::uint64_t>(n);
    };
    if (node_cutref_set* cuts = controls->lp_cuts; cuts != nullptr) follow(cuts->rows, node_cutref_count(cuts));
    if (node_aux_list* impl = controls->lp_implrows; impl != nullptr) follow(impl->row, impl->count);
    // The node's own rows that stay keep their order, and their contents
    // with them.
    follow(controls->lp_local_rows, controls->lp_local_count);
    if (node_rows_count(controls->lp_local_list) == controls->lp_local_count)
        node_rows_compact(controls->lp_local_list, controls->lp_local_rows);
    else
        node_rows_clear(controls->lp_local_list);
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < controls->lp_local_count; ++k)
        if (controls->lp_local_rows[k] >= 0) controls->lp_local_rows[kept++] = controls->lp_local_rows[k];
    controls->lp_local_count = kept;
    clk_charge(counter, work);
    return 0;
}

std::int32_t* node_indicator_marks(zlmenv* env, search_controls* c, std::int32_t ncols) {
    if (c->lp_ind_marks_len < ncols + 1) {
        mem_free_env(env, &c->lp_ind_marks);
        c->lp_ind_marks_len = 0;
        c->lp_ind_marks =
            static_cast<std::int32_t*>(mem_env_calloc(env, static_cast<std::uint64_t>(ncols) + 1, sizeof(std::int32_t)));
        if (c->lp_ind_marks == nullptr) return nullptr;
        c->lp_ind_marks_len = ncols + 1;
    }
    return c->lp_ind_marks;
}

namespace {

int ensure_list(zlmenv* env, bound_change_list** list) {
    int rc = 0;
    if (*list == nullptr) *list = node_bdlist_create(env, &rc);
    return rc;
}

// Step one of a load: every bound the previous node changed, and every
// bound its changes implied through the indicator table, goes back to the
// reference bound.
int reset_previous(zlmenv* env, zlmlp* lp, search_controls* c, const ind_table* indicators, const double* lower,
                   const double* upper, bool notify, std::uint64_t* work) {
    bound_change_list* list = c->bounds_first;
    const std::int32_t n = node_bdlist_count(list);
    for (std::int32_t k = 0; k < n; ++k) node_lp_reset_bound(lp, list->column[k], list->kind[k], lower, upper);
    *work += 3 * static_cast<std::uint64_t>(n);
    if (indicators != nullptr && n > 0) {
        if (int rc = ensure_list(env, &c->lp_implied); rc != 0) return rc;
        std::int32_t* marks = node_indicator_marks(env, c, lp->data->ncols);
        if (marks == nullptr) return ZLMERR_NO_MEMORY;
        bound_change_list* implied = c->lp_implied;
        node_bdlist_clear(implied);
        // Without the node's bounds: those already hold the implied bounds
        // that are to go back, and a bound test against them would keep them.
        if (int rc = ind_implied_fixings(env, nullptr, indicators, n, list->column, list->kind, list->value, marks,
                                         implied, nullptr);
            rc != 0)
            return rc;
        for (std::int32_t k = 0; k < implied->count; ++k)
            node_lp_reset_bound(lp, implied->column[k], implied->kind[k], lower, upper);
        *work += 4 * static_cast<std::uint64_t>(implied->count);
    }
    node_bdlist_clear(list);
    node_bdlist_clear(c->lp_implied);
    if (notify) {
        // Back at the reference bounds: nothing of the last solve holds.
        chg_notify(env, lp, 5);
        lp_clear_status(lp);
    } else if (n > 0) {
        chg_notify(env, lp, kChgColBounds);
    }
    return 0;
}

// A node's changes against the reference bounds: a change that the
// reference already implies is dropped, and a fixing beyond one side
// becomes a bound on that side only, so the other side keeps its reference
// bound. Invalid columns are dropped; the rest keep their order.
void filter_changes(bound_change_list* list, std::int32_t ncols, const double* lower, const double* upper) {
    std::int32_t w = 0;
    for (std::int32_t k = 0; k < list->count; ++k) {
        const std::int32_t j = list->column[k];
        char kind = list->kind[k];
        const double v = list->value[k];
        if (j < 0 || j >= ncols) continue;
        if ((kind == 'L' && v < lower[j]) || (kind == 'U' && v > upper[j])) continue;
        if (kind == 'B') {
            if (v > upper[j])
                kind = 'L';
            else if (v < lower[j])
                kind = 'U';
        }
        list->column[w] = j;
        list->kind[w] = kind;
        list->value[w++] = v;
    }
    list->count = w;
}

// Rows the loading adds: the row of local cut k of list into the LP, its
// position recorded.
int add_cut_rows(zlmenv* env, zlmlp* lp, search_controls* c, mip_solve_state* state, const node_cutref_set* want,
                 std::int32_t from, std::uint64_t* work) {
    const std::int32_t b = node_cutref_count(want);
    if (c->lp_cuts == nullptr) {
        const cut_pool_set* pools = state != nullptr ? state->cut_set_shared : nullptr;
        if (int rc = node_cutref_create(env, 2 * b, pools, &c->lp_cuts); rc != 0) return rc;
    }
    // The cut indices are positions in the pool the node's list reads.
    if (c->lp_cuts->cuts->pool == nullptr || node_cutref_count(c->lp_cuts) == 0)
        c->lp_cuts->cuts->pool = want->cuts->pool;
    node_row_scratch row(env, c, lp->data->ncols);
    if (!row.ok()) return ZLMERR_NO_MEMORY;
    for (std::int32_t k = from; k < b; ++k) {
        char kind = 0;
        char sense = 'L';
        int status = 0;
        int nnz = 0;
        double rhs = 0.0;
        if (int rc = cpool_list_copy_cut(env, want->cuts, k, &kind, &status, &nnz, &rhs, &sense, row.ind, row.val);
            rc != 0)
            return rc;
        const std::int64_t beg = 0;
        if (int rc = lp_add_rows(env, lp, 0, 1, nnz, &rhs, &sense, &beg, row.ind, row.val, nullptr, nullptr); rc != 0)
            return rc;
        if (int rc = node_cutref_append(env, c->lp_cuts, want->cuts->entries[k], lp_num_rows(env, lp) - 1); rc != 0)
            return rc;
        *work += 2 + static_cast<std::uint64_t>(nnz);
    }
    return chg_flush(env, lp);
}

// The basis record's row part after the cut and implication rows moved:
// old_to_new maps each row present when the record was put aside (from
// base on) to its new position or -1; rows without an old one start basic,
// with their right-hand side as slack value, no dual value and a primal
// norm of 2.
int remap_basis_rows(zlmenv* env, zlmlp* lp, lp_basis* b, std::int32_t base, std::int32_t old_rows,
                     const std::int32_t* old_to_new, std::uint64_t* work) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int64_t cap = std::max(d->rowcap, m);
    std::int32_t* source = mem_env_alloc_array<std::int32_t>(env, std::max(m - base, 1));
    if (source == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = base; i < m; ++i) source[i - base] = -1;
    for (std::int32_t i = base; i < old_rows; ++i)
        if (old_to_new[i - base] >= 0) source[old_to_new[i - base] - base] = i;
    int rc = 0;
    auto rebuild = [&](auto** array, auto fresh) {
        using T = std::remove_reference_t<decltype(**array)>;
        if (*array == nullptr || rc != 0) return;
        T* next = mem_env_alloc_array<T>(env, cap);
        if (next == nullptr) {
            rc = ZLMERR_NO_MEMORY;
            return;
        }
        std::memcpy(next, *array, sizeof(T) * static_cast<std::size_t>(base));
        for (std::int32_t i = base; i < m; ++i) {
            const std::int32_t o = source[i - base];
            next[i] = o >= 0 ? (*array)[o] : fresh(i);
        }
        mem_free_env(env, array);
        *array = next;
    };
    rebuild(&b->rstat, [](std::int32_t) { return static_cast<std::int32_t>(kBasic); });
    rebuild(&b->sstart, [d](std::int32_t i) { return d->sense[i] == 'G' ? -d->rhs[i] : d->rhs[i]; });
    rebuild(&b->pistart, [](std::int32_t) { return 0.0; });
    rebuild(&b->pnorm_row, [](std::int32_t) { return 2.0; });
    // Dual norms are keyed by basic variable: rows follow the map, norms of
    // deleted rows go.
    if (rc == 0 && b->dnorm != nullptr && b->dnorm_head != nullptr) {
        std::int32_t w = 0;
        for (std::int32_t k = 0; k < b->ndnorm; ++k) {
            std::int32_t h = b->dnorm_head[k];
            if (h < 0) {
                const std::int32_t r = -h - 1;
                if (r >= base) {
                    const std::int32_t nr = r < old_rows ? old_to_new[r - base] : -1;
                    if (nr < 0) continue;
                    h = -nr - 1;
                }
            }
            b->dnorm_head[w] = h;
            b->dnorm[w++] = b->dnorm[k];
        }
        *work += static_cast<std::uint64_t>(b->ndnorm);
        b->ndnorm = w;
        double* norms = mem_env_alloc_array<double>(env, cap);
        std::int32_t* heads = mem_env_alloc_array<std::int32_t>(env, cap);
        if (norms == nullptr || heads == nullptr) {
            mem_free_env(env, &norms);
            mem_free_env(env, &heads);
            rc = ZLMERR_NO_MEMORY;
        } else {
            std::memcpy(norms, b->dnorm, sizeof(double) * static_cast<std::size_t>(std::min<std::int64_t>(w, cap)));
            std::memcpy(heads, b->dnorm_head, sizeof(std::int32_t) * static_cast<std::size_t>(std::min<std::int64_t>(w, cap)));
            b->ndnorm = static_cast<std::int32_t>(std::min<std::int64_t>(w, cap));
            mem_free_env(env, &b->dnorm);
            mem_free_env(env, &b->dnorm_head);
            b->dnorm = norms;
            b->dnorm_head = heads;
        }
    }
    *work += 5 * static_cast<std::uint64_t>(m - base) + static_cast<std::uint64_t>(old_rows - base);
    mem_free_env(env, &source);
    return rc;
}

}  // namespace

int node_load_lp(zlmenv* env, zlmlp* lp, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext, const char* ctype,
                 ind_table* indicators, const double* lower, const double* upper, mip_node* node) {
    if (ext == nullptr || ext->controls == nullptr || node_lp == nullptr) return ZLMERR_NULL_POINTER;
    search_controls* c = ext->controls;
    if (int rc = chg_flush(env, node_lp); rc != 0) return rc;
    lp_data* d = node_lp->data;
    if (d->nrows < 0) return ZLMERR_NO_MEMORY;
    detclock* counter = clk_current(env);
    std::uint64_t work = 0;
    std::int32_t* marks = nullptr;
    std::int32_t* old_to_new = nullptr;
    lp_basis* parked = nullptr;
    const std::int32_t base = std::min(node_base_rows(state, lp), d->nrows);
    auto finish = [&](int rc) {
        // A load that failed while the basis was put aside leaves rows the
        // basis does not know: it cannot be used again.
        if (parked != nullptr) {
            node_lp->basis = parked;
            lp_drop_basis(env, node_lp);
        }
        mem_free_env(env, &marks);
        mem_free_env(env, &old_to_new);
        clk_charge(counter, work);
        return rc;
    };
    // A zeroed mark per row of the LP as it now stands.
    auto fresh_marks = [&]() {
        mem_free_env(env, &marks);
        marks = static_cast<std::int32_t*>(
            mem_env_calloc(env, static_cast<std::uint64_t>(std::max(d->nrows, 1)), sizeof(std::int32_t)));
        return marks != nullptr;
    };

    lp_clear_simplex_flag2(node_lp);
    // Local cuts left from the last node say nothing about this one.
    if (c->local_cut_pool != nullptr) cpool_clear(env, c->local_cut_pool);
    if (int rc = reset_previous(env, node_lp, c, indicators, lower, upper, node == nullptr, &work); rc != 0)
        return finish(rc);

    // Local cuts: the prefix both lists share stays in place.
    node_ext* nx = node != nullptr ? node->ext : nullptr;
    const node_cutref_set* want = nx != nullptr ? nx->cutrefs : nullptr;
    const std::int32_t a = node_cutref_count(c->lp_cuts);
    const std::int32_t b = node_cutref_count(want);
    std::int32_t p = 0;
    while (p < std::min(a, b) && c->lp_cuts->cuts->entries[p] == want->cuts->entries[p]) ++p;
    bool rows_change = a != b || p < a;
    for (std::int32_t k = 0; k < p && !rows_change; ++k)
        if (want->rows != nullptr && want->rows[k] != c->lp_cuts->rows[k]) rows_change = true;
    work += static_cast<std::uint64_t>(p) + 1;
    // The rows the last node took from its local cut pool hold there only.
    const std::int32_t own = c->lp_local_count;
    if (p < a || own > 0) {
        if (!fresh_marks()) return finish(ZLMERR_NO_MEMORY);
        for (std::int32_t k = p; k < a; ++k) {
            const std::int32_t r = c->lp_cuts->rows[k];
            if (r >= base && r < d->nrows) marks[r] = 1;
        }
        for (std::int32_t k = 0; k < own; ++k) {
            const std::int32_t r = c->lp_local_rows[k];
            if (r >= base && r < d->nrows) marks[r] = 1;
        }
        // The cuts past the prefix are the list's tail: cut it off.
        if (p < a) c->lp_cuts->cuts->count = p;
        work += static_cast<std::uint64_t>(a - p + own);
        if (int rc = node_lp_delete_rows(env, node_lp, c, marks, counter); rc != 0) return finish(rc);
        c->lp_local_count = 0;
        node_rows_clear(c->lp_local_list);
    }

    // The node's bound changes, filtered against the reference bounds.
    if (node != nullptr) {
        if (int rc = ensure_list(env, &c->bounds_first); rc != 0) return finish(rc);
        if (int rc = ensure_list(env, &c->lp_implied); rc != 0) return finish(rc);
        if (node->storage == 'T' && ext->node_desc == nullptr) return finish(ZLMERR_NULL_POINTER);
        if (int rc = node_decode_packed(env, node_lp, ext->node_desc, ctype, node, 0, c->bounds_first); rc != 0)
            return finish(rc);
        filter_changes(c->bounds_first, d->ncols, lower, upper);
        work += 2 * static_cast<std::uint64_t>(c->bounds_first->count);
        if (c->bounds_first->count > 0)
            if (int rc = node_lp_apply_changes(env, node_lp, c->bounds_first, indicators, c->lp_implied); rc != 0)
                return finish(rc);
    }

    const node_aux_list* want_impl = nx != nullptr ? nx->implrows : nullptr;
    const bool impl_present = node_aux_count(c->lp_implrows) > 0 || node_aux_count(want_impl) > 0;
    const node_row_list* want_local = nx != nullptr ? nx->local_rows : nullptr;
    // Row edits must not move the basis record's rows: it is rebuilt once
    // all edits are done.
    const std::int32_t old_rows = d->nrows;
    if (rows_change || impl_present || node_rows_count(want_local) > 0) {
        parked = node_lp->basis;
        node_lp->basis = nullptr;
        old_to_new = mem_env_alloc_array<std::int32_t>(env, std::max(old_rows - base, 1));
        if (old_to_new == nullptr) return finish(ZLMERR_NO_MEMORY);
        for (std::int32_t i = base; i < old_rows; ++i) old_to_new[i - base] = i;
    }
    if (b > p)
        if (int rc = add_cut_rows(env, node_lp, c, state, want, p, &work); rc != 0) return finish(rc);

    if (impl_present) {
        const impl_candidate_list view = node_implrows_view(want_impl);
        const std::int32_t wanted = want_impl != nullptr ? view.count : 0;
        std::int32_t* add = mem_env_alloc_array<std::int32_t>(env, std::max(wanted, 1));
        if (add == nullptr || !fresh_marks()) {
            mem_free_env(env, &add);
            return finish(ZLMERR_NO_MEMORY);
        }
        std::int32_t nadd = 0;
        std::int32_t ndel = 0;
        int rc = node_implrows_sync(env, state, c, want_impl != nullptr ? &view : nullptr, &nadd, add, &ndel, marks,
                                    nullptr, 0);
        if (rc == 0 && ndel > 0) {
            rc = node_lp_delete_rows(env, node_lp, c, marks, counter);
            for (std::int32_t i = base; rc == 0 && i < old_rows; ++i)
                old_to_new[i - base] = old_to_new[i - base] >= 0 ? marks[old_to_new[i - base]] : -1;
            if (rc == 0) rc = chg_flush(env, node_lp);
        }
        if (rc == 0 && nadd > 0) {
            rc = node_implrows_add(env, lp, state, node_lp, c, &view, nadd, add);
            if (rc == 0) rc = chg_flush(env, node_lp);
        }
        mem_free_env(env, &add);
        if (rc != 0) return finish(rc);
    }

    // The local rows the node was stored with: they hold in its subtree, so
    // they go back into the LP for it, to leave again at the next load.
    if (node_rows_count(want_local) > 0) {
        if (int rc = node_add_local_row_list(env, c, node_lp, want_local); rc != 0) return finish(rc);
        work += static_cast<std::uint64_t>(want_local->count);
    }

    if (old_to_new != nullptr) {
        lp_basis* kept = parked;
        node_lp->basis = parked;
        parked = nullptr;
        if (kept != nullptr && kept->rstat != nullptr)
            if (int rc = remap_basis_rows(env, node_lp, kept, base, old_rows, old_to_new, &work); rc != 0)
                return finish(rc);
    }

    // The extension's lists now live in the LP and the controls.
    if (nx != nullptr) {
        node_cutref_free(env, &nx->cutrefs);
        node_aux_free(env, &nx->implrows);
        node_rows_free(env, &nx->local_rows);
    }
    if (nx != nullptr && nx->extra_changes != nullptr) {
        if (int rc = ensure_list(env, &c->bounds_second); rc != 0) return finish(rc);
        if (int rc = node_bdlist_copy(env, c->bounds_second, nx->extra_changes); rc != 0) return finish(rc);
        node_bdlist_free(env, &nx->extra_changes);
    } else {
        node_bdlist_clear(c->bounds_second);
    }
    return finish(0);
}

}  // namespace zelmo
