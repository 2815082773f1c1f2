// The bound propagation engine: seeds its queues from the starting bound
// changes (and, by mode, from every row or from the differences to the
// global bounds), then takes entries until nothing more follows, the work
// limit is reached or the box is proven empty; the objective cutoff is
// propagated as one more row at the end of each pass.
#include <algorithm>
#include <cmath>

#include "env/params.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/propagation/cone_record.hpp"
#include "mip/presolve/propagation/prop_apply.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kUnlimitedWorkParam = 2123;
constexpr std::int64_t kCheckEvery = 10000;

void push(index_queue* q, std::int32_t e) {
    if (q->mark[e] == 0) probe_queue_push(q, e);
}

// Every row side, SOS set and indicator entry.
void queue_everything(prop_context* c) {
    const prop_view* v = c->view;
    const std::int32_t m = v->nrows;
    for (std::int32_t i = 0; i < m; ++i) {
        const char s = v->row_sense[i];
        if (s == 'L' || s == 'E') push(c->rows, i);
        if (s == 'G' || s == 'E') push(c->rows, m + i);
    }
    // Sets and indicators can tighten a box nobody changed as well; one
    // entry each.
    const std::int32_t nq = v->qcons != nullptr ? v->qcons->ncons : 0;
    for (std::int32_t k = 0; k < v->nsos + 2 * v->nind + nq; ++k) push(c->rows, 2 * m + k);
    clk_charge(c->ticks, static_cast<std::uint64_t>(m) + v->nsos + v->nind + nq);
}

// The indicators the starting changes switched on; 1 when one of them
// cannot hold.
int seed_indicators(prop_context* c, const std::int32_t* changed, const char* kinds, std::int32_t count) {
    prop_view* v = c->view;
    const double big = 1000 * c->tol;
    const std::int32_t fwd = 2 * v->nrows + v->nsos;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t j = changed[i];
        const char d = kinds != nullptr ? kinds[i] : 'D';
        if (kinds == nullptr && !(v->lb[j] == 0.0 && v->ub[j] == 0.0)) continue;
        for (std::int32_t p = v->bin_ind_begin[j]; p < v->bin_ind_begin[j + 1]; ++p) {
            const std::int32_t k = v->bin_ind[p];
            if (v->ind_off != nullptr && v->ind_off[k] == 1) continue;
            const bool active = (d == 'U' && v->ind_compl[k] == 1) || (d == 'D' && v->ind_compl[k] < 0);
            if (!active) continue;
            const std::int32_t x = v->ind_col[k];
            const double r = v->ind_rhs[k];
            const char s = v->ind_sense[k];
            if (v->lb[x] - v->ub[x] >= big) return 1;
            if ((s == 'L' || s == 'E') && v->lb[x] - r > big) return 1;
            if ((s == 'G' || s == 'E') && v->ub[x] - r < -big) return 1;
            push(c->rows, fwd + k);
        }
    }
    return 0;
}

int seed(prop_context* c, int mode, int full_rows, int ind_seed, const std::int32_t* changed, const char* kinds,
         std::int32_t count) {
    prop_view* v = c->view;
    const double big = 1000 * c->tol;
    if (kinds != nullptr || count == 0) {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t j = changed[i];
            if (v->lb[j] - v->ub[j] > big) return 1;
            mpre_queue_after_change(c, j, kinds[i] == 'U' ? 'L' : 'U', 0);
        }
    } else {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t j = changed[i];
            if (!(v->lb[j] == 0.0 && v->ub[j] == 0.0)) continue;
            const double glb = v->global_lb != nullptr ? v->global_lb[j] : -1e20;
            const double gub = v->global_ub != nullptr ? v->global_ub[j] : 1e20;
            if (glb < -1e-10 && prop_type(v, j) != 'B') mpre_queue_after_change(c, j, 'L', 0);
            if (gub > 1e-10) mpre_queue_after_change(c, j, 'U', 0);
        }
    }
    if (ind_seed && v->nind > 0 && count > 0 && v->bin_ind_begin != nullptr)
        if (seed_indicators(c, changed, kinds, count)) return 1;
    if (mode == 3 || (mode == 2 && full_rows)) {
        queue_everything(c);
    } else if (mode == 2) {
        for (std::int32_t k = 0; k < v->ncols; ++k) {
            if (v->lb[k] - v->ub[k] > big) return 1;
            if (v->global_lb != nullptr && v->lb[k] > v->global_lb[k] + 1e-6) mpre_queue_after_change(c, k, 'L', 0);
            if (v->global_ub != nullptr && v->ub[k] < v->global_ub[k] - 1e-6) mpre_queue_after_change(c, k, 'U', 0);
        }
    }
    return 0;
}

int dispatch(prop_context* c, std::int32_t e, bool column) {
    prop_view* v = c->view;
    const std::int32_t n = v->ncols;
    if (column) {
        const std::int32_t j = e < n ? e : e - n;
        const char kind = e < n ? 'L' : 'U';
        if (prop_is_binary(v, j)) return mpre_prop_literal_walk(c, j, kind == 'L' ? 1 : 0);
        return mpre_prop_target_walk(c, j, kind);
    }
    const std::int32_t m = v->nrows;
    if (e < 2 * m) {
        const std::int32_t i = e < m ? e : e - m;
        const int side = e < m ? 0 : 1;
        const std::int64_t beg = v->row_begin[i];
        const double range = v->row_range != nullptr ? v->row_range[i] : 1e20;
        return mpre_propagate_row(c, i, side, v->row_end[i] - beg, v->row_col + beg, v->row_val + beg, v->row_sense[i],
                                  range, v->row_rhs[i]);
    }
    std::int32_t k = e - 2 * m;
    if (k < v->nsos) return mpre_prop_sos(c, k);
    k -= v->nsos;
    if (k < v->nind) return mpre_prop_ind_forward(c, k);
    k -= v->nind;
    if (k < v->nind) return mpre_prop_ind_contra(c, k);
    return mpre_propagate_qconstr(c, k - v->nind);
}

int propagate_cutoff(zlmenv* env, prop_context* c, double cutoff) {
    prop_view* v = c->view;
    if (!(cutoff < 1e75)) return 0;
    if (v->obj_q_separable != 0 && v->obj_q_count > 0 && v->obj_q_diag != nullptr)
        return mpre_propagate_objective(env, c, cutoff - v->obj_const);
    if (v->obj_count == 0) return 0;
    // c'x <= cutoff holds beside a convex Q (x'Qx >= 0); beside a Q that
    // is not, the quadratic part can lower the objective below c'x and
    // the row would cut off the optimum.
    if (v->obj_q_nonconvex != 0 && v->obj_q_count > 0) return 0;
    return mpre_propagate_row(c, -1, 0, v->obj_count, v->obj_col, v->obj_val, 'L', v->obj_max_range,
                              cutoff - v->obj_const);
}

// The bound-literal rows over the box: every literal a row forces is
// written and fanned out like any other change (with its mark, unless the
// column is continuous); 1 when a row has no literal left that can hold.
int run_bound_rows(zlmenv* env, prop_context* c, bound_row_store* store, index_queue* lits) {
    prop_view* v = c->view;
    const std::int32_t n = v->ncols;
    int conflict = 0, written = 0;
    brow_propagate(env, store, c->bound_rows, lits, v->lb, v->ub, &conflict, &written);
    c->changes += written;
    // The rows that stopped paying are compacted away once enough pend; a
    // compaction that cannot get memory leaves them in place.
    (void)brow_purge(env, store, c->bound_rows, 0);
    std::uint64_t taken = 0;
    while (lits->queued > 0) {
        const std::int32_t e = probe_queue_pop(lits);
        lits->mark[e] = 0;
        ++taken;
        if (conflict != 0) continue;
        const std::int32_t j = e < n ? e : e - n;
        const bool upper = e < n;
        if (!prop_is_continuous(v, j)) prop_mark(upper ? c->ub_marks : c->lb_marks, j, 1);
        mpre_queue_after_change(c, j, upper ? 'U' : 'L', 1);
    }
    clk_charge(c->ticks, 2 * taken);
    return conflict != 0 ? 1 : 0;
}

}  // namespace

int mpre_propagate_bounds(zlmenv* env, mip_solve_state*, node_workspace* ws, prop_view* v, int mode, int with_qcons,
                          int full_rows, int ind_seed, std::int64_t tick_budget, const std::int32_t* changed,
                          const char* kinds, std::int32_t count, std::int32_t* lb_marks, std::int32_t* ub_marks,
                          std::int64_t* nchanges, int* changed_out, double* objbound_out, std::int32_t* fixed_list,
                          std::int32_t* fixed_count) {
    *nchanges = 0;
    if (changed_out != nullptr) *changed_out = 0;
    if (fixed_count != nullptr) *fixed_count = 0;
    if (objbound_out != nullptr) *objbound_out = -1e20;
    // Without queues sized for the view nothing can be propagated; that is
    // no change, not an error.
    if (ws == nullptr || ws->ncols < v->ncols) return 0;
    const std::int32_t n = v->ncols;
    const std::int32_t m = v->nrows;
    detclock* ticks = clk_current(env);
    const std::uint64_t start = clk_count(ticks);
    const double cutoff = v->incumbents != nullptr ? inc_get_cutoff(env, v->incumbents) : v->cutoff;
    double tol = 1e-6;
    param_get_dbl(env, ZLM_PARAM_EPRHS, &tol);
    // The work limit keeps node propagation a small multiple of the
    // problem's size.
    double factor = mode == 2 ? 80.0 : 20.0;
    int unlimited_work = 0;
    param_get_int(env, kUnlimitedWorkParam, &unlimited_work);
    if (unlimited_work != 0) factor = 100000.0;
    const bool limited = mode != 3 && tick_budget == 0;
    const auto limit = limited ? static_cast<std::int64_t>(std::min(5.0 * m, static_cast<double>(n)) * factor)
                               : INT64_MAX;
    const std::uint64_t tick_stop = tick_budget > 0 ? start + 20 * static_cast<std::uint64_t>(tick_budget) : 0;
    auto budget_spent = [&] { return tick_budget > 0 && clk_count(ticks) > tick_stop; };

    // Quadratic constraints take part only when asked for.
    const cone_record* saved_qcons = v->qcons;
    if (with_qcons == 0) v->qcons = nullptr;
    const std::int32_t nq = v->qcons != nullptr ? v->qcons->ncons : 0;
    if (node_ws_reserve_rows(env, ws, node_ws_row_entries(m, v->nsos, v->nind, nq)) != 0) {
        v->qcons = saved_qcons;
        return 0;
    }
    index_queue rows{};
    index_queue cols{};
    probe_queue_init(&rows, ws->row_queue_size, ws->row_ring, ws->row_marks, ticks);
    probe_queue_init(&cols, 2 * n, ws->col_ring, ws->col_marks, ticks);
    std::int32_t* saved_scratch = v->clique_fix_scratch;
    if (v->clique_rows != nullptr && v->clique_rows->count > 0) v->clique_fix_scratch = ws->clique_fix;
    const bool attach_heads = v->impl != nullptr && v->impl->count > 0 && v->impl->needs_sort &&
                              v->impl_heads[0] == nullptr;
    if (attach_heads) {
        for (int s = 0; s < 2; ++s) {
            std::copy(v->impl->head[s], v->impl->head[s] + n, ws->impl_heads[s]);
            v->impl_heads[s] = ws->impl_heads[s];
        }
    }
    std::int32_t local_fixed = 0;
    prop_context c{v, &rows, &cols, lb_marks, ub_marks, fixed_list, fixed_count != nullptr ? fixed_count : &local_fixed,
                   0, 0, tol, ticks};
    // The thread's bound-literal rows take part when the workspace holds a
    // set of this width over a store with rows.
    auto* brow_set = static_cast<bound_row_set*>(ws->bound_row_set);
    auto* brow_store = static_cast<bound_row_store*>(ws->bound_row_store);
    if (brow_set == nullptr || brow_store == nullptr || brow_store->nrows == 0 || brow_set->ncols != n)
        brow_set = nullptr;
    index_queue lits{};
    if (brow_set != nullptr) {
        probe_queue_init(&lits, 2 * n, ws->lit_ring, ws->lit_marks, ticks);
        c.bound_rows = brow_set;
    }
    int infeasible = seed(&c, mode, full_rows, ind_seed, changed, kinds, count);
    // The rows learn what changed since they last saw the box.
    if (!infeasible && brow_set != nullptr) brow_set_note_bounds(env, brow_set, nullptr, v->lb, v->ub);
    bool terminated = false;
    std::int64_t taken = 0;
    int wrote = 0;
    while (!infeasible) {
        const std::int64_t before = c.changes;
        while (!infeasible && mode != 0) {
            if (rows.queued == 0 && cols.queued == 0) {
                if (c.work < limit) infeasible = propagate_cutoff(env, &c, cutoff);
                break;
            }
            if (c.work >= limit) break;
            if (budget_spent()) {
                infeasible = propagate_cutoff(env, &c, cutoff);
                break;
            }
            if (++taken % kCheckEvery == 0 && lim_check_termination(env) != 0) {
                terminated = true;
                infeasible = propagate_cutoff(env, &c, cutoff);
                break;
            }
            const bool column = cols.queued > 0;
            index_queue* q = column ? &cols : &rows;
            const std::int32_t e = probe_queue_pop(q);
            q->mark[e] = 1;
            infeasible = dispatch(&c, e, column);
            q->mark[e] = 0;
        }
        if (c.changes > before) wrote = 1;
        // Mode 0 runs the bound-literal rows alone and leaves what they
        // queue unprocessed.
        if (!infeasible && brow_set != nullptr) infeasible = run_bound_rows(env, &c, brow_store, &lits);
        if (mode == 0 || infeasible || terminated || budget_spent() || c.work >= limit) break;
        if (rows.queued == 0 && cols.queued == 0) break;
    }
    if (objbound_out != nullptr) {
        if (infeasible) {
            *objbound_out = 1e75;
        } else {
            double sum = 0;
            std::int32_t inf = 0;
            mpre_row_activity_bound(v->obj_count, v->obj_col, v->obj_val, v->lb, v->ub, 0, &sum, &inf, ticks);
            // The linear activity bounds the objective only without a
            // quadratic part.
            *objbound_out = inf == 0 && v->obj_q_count == 0 ? sum + v->obj_const : -1e20;
            // The second bound holds over the box as well: the larger wins.
            if (v->obj2_count > 0 && v->obj2_col != nullptr && v->obj_q_count == 0) {
                double sum2 = 0;
                std::int32_t inf2 = 0;
                mpre_row_activity_bound(v->obj2_count, v->obj2_col, v->obj2_val, v->lb, v->ub, 0, &sum2, &inf2,
                                        ticks);
                if (inf2 == 0) *objbound_out = std::max(*objbound_out, sum2 + v->obj2_const);
            }
        }
    }
    if (brow_set != nullptr) {
        probe_queue_clear(&lits, ticks);
        // Rows still queued stay queued for the next box.
        if (brow_set_row_count(brow_set) > 0) brow_set_save_bounds(brow_set, v->lb, v->ub, ticks);
    }
    probe_queue_clear(&rows, ticks);
    probe_queue_clear(&cols, ticks);
    v->clique_fix_scratch = saved_scratch;
    v->qcons = saved_qcons;
    if (attach_heads) v->impl_heads[0] = v->impl_heads[1] = nullptr;
    *nchanges = c.changes;
    if (changed_out != nullptr) *changed_out = wrote;
    clk_charge(ticks, static_cast<std::uint64_t>(c.work));
    return infeasible ? 1 : 0;
}

}  // namespace zelmo
