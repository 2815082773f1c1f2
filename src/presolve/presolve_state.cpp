// The presolved copy a problem keeps, its reformulation list and the maps
// between the problem and its presolved problem.
#include "presolve/presolve.hpp"
#include "presolve/scaling.hpp"

#include "env/env.hpp"
#include "gencons/gencons.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/core_presolve.hpp"
#include "mip/mip.hpp"
#include "mip/value_lattice.hpp"
#include "problem/problem.hpp"
#include "runtime/locks.hpp"

namespace zelmo {

// The per-column table of the quadratic constraints belongs to their store,
// which frees it.
void qc_presolve_info_free(zlmenv* env, qc_presolve_info** info);

bool pre_messages_on(const zlmenv* env, const presolve_state* ps) {
    return env != nullptr && param_int(env, 1043) != 0 && ps->node_kind == 0;
}

detclock* pre_counter(const zlmenv* env) { return clk_current(env); }

namespace {

void free_thread_record(zlmenv* env, presolve_state* p) {
    presolve_threads* t = p->thread_pool;
    p->thread_pool = nullptr;
    if (t == nullptr || t == &p->no_threads || t->pool_threads <= 1) return;
    mem_allocator* a = env_allocator(env);
    for (std::int32_t i = 0; i < t->pool_threads; ++i) thr_counter_free(a, &t->pool_monitors[i]);
    thr_mutex_cond_destroy(&t->sync);
    mem_free(a, t);
}

}  // namespace

void pre_free_state(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->presolve == nullptr) return;
    presolve_state* p = lp->presolve;
    if (p->keep_mode == kInStepMirroring) return;
    // The reduced problem's MIP solve state is looked at from other
    // threads through this record.
    thr_state_registry_hold hold;
    mem_allocator* a = env_allocator(env);
    detclock* counter = pre_counter(env);
    if (p->reduced_lp != nullptr) {
        if (lp_is_valid(lp) && lp_is_valid(p->reduced_lp)) {
            lp_data* d = lp->data;
            const lp_data* r = p->reduced_lp->data;
            if (r->rfilemul > d->rfilemul) d->rfilemul = r->rfilemul;
            if (r->cfilemul > d->cfilemul) d->cfilemul = r->cfilemul;
        }
        lp_free(env, &p->reduced_lp);
    }
    // The working copy and everything derived from it.
    mem_free_and_null(a, &p->col_beg);
    mem_free_and_null(a, &p->col_cnt);
    mem_free_and_null(a, &p->col_end);
    mem_free_and_null(a, &p->row_ind);
    mem_free_and_null(a, &p->mat_val);
    mem_free_and_null(a, &p->row_beg);
    mem_free_and_null(a, &p->row_end);
    mem_free_and_null(a, &p->rw_col_ind);
    mem_free_and_null(a, &p->rw_val);
    mem_free_and_null(a, &p->row_len);
    mem_free_and_null(a, &p->col_len);
    mem_free_and_null(a, &p->act_max);
    mem_free_and_null(a, &p->act_max_inf);
    mem_free_and_null(a, &p->act_min);
    mem_free_and_null(a, &p->act_min_inf);
    mem_free_and_null(a, &p->row_int_cnt);
    mem_free_and_null(a, &p->lb);
    mem_free_and_null(a, &p->ub);
    mem_free_and_null(a, &p->rhs);
    mem_free_and_null(a, &p->obj);
    mem_free_and_null(a, &p->q_beg);
    mem_free_and_null(a, &p->q_cnt);
    mem_free_and_null(a, &p->q_ind);
    mem_free_and_null(a, &p->q_val);
    mem_free_and_null(a, &p->q_diag);
    mem_free_and_null(a, &p->sense);
    mem_free_and_null(a, &p->ctype);
    mem_free_and_null(a, &p->row_map);
    mem_free_and_null(a, &p->col_map);
    mem_free_and_null(a, &p->sos_info);
    sos_data_free_copy(env, &p->sos_copy);
    ind_table_free(env, &p->ind_info);
    mem_free_and_null(a, &p->bndstr_marks);
    mem_free_and_null(a, &p->col_aux);
    mem_free_and_null(a, &p->ref_point);
    mem_free_and_null(a, &p->growth_weight);
    mem_free_and_null(a, &p->obj_err);
    mem_free_and_null(a, &p->dual_lb);
    mem_free_and_null(a, &p->dual_ub);
    mem_free_and_null(a, &p->range_keep_rows);
    mem_free_and_null(a, &p->range_drop_rows);
    mem_free_and_null(a, &p->range_ratios);
    mem_free_and_null(a, &p->qc_map);
    if (p->qc_info != nullptr) qc_presolve_info_free(env, &p->qc_info);
    for (void*& w : p->crush_work) mem_free_and_null(a, &w);
    for (std::int32_t t = 0; t < p->n_threads; ++t) {
        if (p->thread_buf_a != nullptr) mem_free_and_null(a, &p->thread_buf_a[t]);
        if (p->thread_buf_b != nullptr) mem_free_and_null(a, &p->thread_buf_b[t]);
    }
    mem_free_and_null(a, &p->thread_buf_a);
    mem_free_and_null(a, &p->thread_buf_b);
    mem_free_and_null(a, &p->col_names);
    mem_free_and_null(a, &p->col_name_buf);
    mem_free_and_null(a, &p->row_names);
    mem_free_and_null(a, &p->row_name_buf);
    pre_free_queues(env, p);
    // The pool: every chunk with its node, then the pool record.
    std::uint64_t nodes = 0;
    for (pool_chunk_node* n = p->chunk_list; n != nullptr; ++nodes) {
        pool_chunk_node* next = n->next;
        mem_free(a, n->chunk);
        mem_free(a, n);
        n = next;
    }
    p->chunk_list = nullptr;
    clk_charge(counter, 2 * nodes);
    mem_free_and_null(a, &p->pool);
    p->subst_list = nullptr;
    p->reduction_list = nullptr;
    mpre_hash_table_free(env, &p->mip_hash);
    mpre_lattice_free(env, &p->col_lattice);
    impl_link_forest_free(env, &p->link_forest);
    free_thread_record(env, p);
    mem_free_and_null(a, &p->benders_part);
    mem_free(a, p);
    lp->presolve = nullptr;
    // A rewritten copy's reformulation list is its own, made before any
    // presolve of it: it completes and restores the copy's points while
    // the copy lives (a MIP start's processing drops the state mid-run, and
    // the search's answer then kept y above f where the form lets it rise)
    // and goes with the copy.
    if ((lp->copy_mark & kLpLinearised) == 0) pre_free_hook_list(env, lp);
}

void pre_free_hook_list(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr) return;
    mem_allocator* a = env_allocator(env);
    std::uint64_t nodes = 0;
    gc_reform_node* n = lp->reform_head;
    while (n != nullptr) {
        gc_reform_node* next = n->next;
        if (n->ops != nullptr && n->ops->free_data != nullptr) n->ops->free_data(env, n->data);
        mem_free(a, n);
        n = next;
        ++nodes;
    }
    lp->reform_head = nullptr;
    lp->reform_tail = nullptr;
    clk_charge(pre_counter(env), nodes);
}

void scale_drop_factors(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->data == nullptr) return;
    mem_allocator* a = env_allocator(env);
    lp_data* d = lp->data;
    // Data held in scaled form goes back to the problem's own values first:
    // without its factors nothing could undo the scaling later.
    if (d->rowscale != nullptr && d->colscale != nullptr && scale_has_factors(lp)) {
        detclock* counter = env != nullptr ? clk_current(env) : clk_dummy_counter();
        scale_restore_matrix(lp, counter);
        scale_unscale_start_values(lp, counter);
    }
    d->rowscale = nullptr;
    d->colscale = nullptr;
    mem_free_and_null(a, &d->rowscale_store);
    mem_free_and_null(a, &d->colscale_store);
    d->scale_mode = -1;
}

int scale_has_owned_factors(const zlmlp* lp) {
    return lp != nullptr && lp->data != nullptr && lp->data->rowscale_store != nullptr &&
                   lp->data->colscale_store != nullptr
               ? 1
               : 0;
}

}  // namespace zelmo
