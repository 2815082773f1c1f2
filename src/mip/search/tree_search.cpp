// The tree search: the soft tree-memory limit around the search, and the
// search itself over its workers (one on the calling thread, or several on
// clone environments, each searching on its own clone of the solve state
// and meeting the master in tick order), with the node the search
// continues from handed back to the caller.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "env/callback_scope.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "mip/callbacks/callback_queries.hpp"
#include "mip/debug_solution.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/async_progress.hpp"
#include "mip/mip.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "mip/search/workers/clone_env.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"
#include "mip/search/workers/worker_turns.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/thread_team.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int bc_test_worker_start_failure = -1;

namespace {

constexpr int kWhereMip = 101;
constexpr int kHiddenSoftTreeLimit = 2158;
constexpr double kNoValue = 1e75;

// What every worker slot shares with the search.
struct slot_common {
    zlmenv* env;
    zlmlp* lp;
    zlmlp* orig_lp;
    mip_solve_state* state;
    std::atomic<int>* stop;
    std::int32_t threads;
};

void fill_slot(worker_slot* slot, const slot_common& in, int thread) {
    slot->master_env = in.env;
    slot->lp = in.lp;
    slot->orig_lp = in.orig_lp;
    slot->master_state = in.state;
    slot->stop = in.stop;
    slot->thread = thread;
    slot->threads = in.threads;
    slot->state = in.state;
    slot->startup_failed = in.stop;
}

void* worker_thread(void* arg) {
    auto* slot = static_cast<worker_slot*>(arg);
    bc_worker_turns_main(slot->env, slot);
    return nullptr;
}

// The notices of a search on several workers, whose node problems log only
// into the clone logs.
void clone_log_notices(zlmenv* env) {
    if (param_int(env, ZLM_PARAM_MIPDISPLAY) < 5) return;
    zlmchannel* out = env->channel[kChanResults];
    chan_print(env, out, "Subproblem optimization logging appears only in clone logs.\n");
    if (env->log_file == nullptr)
        chan_print(env, out, "Enable log file output (e.g., call ZLMsetlogfile() in C API) to get clone logs.\n");
}

// The search on threads workers, each on a clone environment with a node
// problem and a solve state of its own, meeting the master state in tick
// order between batches.
// Worker 0 runs on this thread and starts from *first; every node the
// workers hold at the end goes back to the tree.
int run_workers(zlmenv* env, const slot_common& common, mip_node** first) {
    const int threads = common.threads;
    mip_solve_state* s = common.state;
    worker_turns turns{};
    if (int rc = turns_init(env, &turns, threads); rc != 0) return rc;
    int status = clone_env_create(env, threads);
    auto array = [&](std::uint64_t size) { return status == 0 ? mem_env_calloc(env, threads, size) : nullptr; };
    auto* slots = static_cast<worker_slot*>(array(sizeof(worker_slot)));
    auto* handles = static_cast<pthread_t*>(array(sizeof(pthread_t)));
    auto* started = static_cast<bool*>(array(sizeof(bool)));
    if (status == 0 && (slots == nullptr || handles == nullptr || started == nullptr)) status = ZLMERR_NO_MEMORY;
    std::uint64_t deadline = 0;
    for (int k = 0; k < threads && status == 0; ++k) {
        worker_slot* slot = &slots[k];
        fill_slot(slot, common, k);
        slot->env = env->clones[k];
        slot->turns = &turns;
        slot->deadline = &deadline;
        slot->all_slots = slots;
        status = clone_log_open(env, common.lp, slot->env, &slot->node_lp, &slot->ext, k, 1);
        if (status == 0) turns_set_clock(&turns, k, clk_current(slot->env));
    }
    if (status == 0) {
        clone_log_notices(env);
        slots[0].first_node = *first;
        *first = nullptr;
        // Workers the system gives no thread count as started and stop the
        // search, so the others leave their first turn at once.
        for (int k = 1; k < threads; ++k) {
            started[k] = k != bc_test_worker_start_failure &&
                         thr_thread_create(&handles[k], worker_thread, &slots[k]) == 0;
            if (!started[k]) {
                common.stop->store(1, std::memory_order_release);
                turns_never_started(&turns, k);
                status = bc_status_combine(status, ZLMERR_THREAD_FAILED);
            }
        }
        bc_worker_turns_main(slots[0].env, &slots[0]);
        for (int k = 1; k < threads; ++k)
            if (started[k]) thr_thread_join(handles[k]);
        double wait = 0, clock_wait = 0, sync = 0, idle = 0, idle_ticks = 0;
        std::int64_t idle_waits = 0;
        search_controls* c = common.lp->mip->controls;
        for (int k = 0; k < threads; ++k) {
            status = bc_status_combine(status, slots[k].status);
            wait += turns.wait_seconds[k];
            clock_wait += turns.clock_wait_seconds[k];
            idle += turns.idle_seconds[k];
            idle_ticks += clk_ticks_from_count(turns.idle_ticks[k]);
            idle_waits += turns.idle_waits[k];
            sync += slots[k].sync_seconds;
            if (slots[k].ext != nullptr && slots[k].ext->controls != nullptr) {
                c->nodes_processed += slots[k].ext->controls->nodes_processed;
                c->node_counter = std::max(c->node_counter, slots[k].ext->controls->node_counter);
            }
        }
        // Every node is back in the tree.
        s->held_nodes = 0;
        s->held_bound = kNoValue;
        s->summary.threads = threads;
        s->summary.average_wait = wait / threads;
        s->summary.average_clock_wait = clock_wait / threads;
        s->summary.average_sync = sync / threads;
        s->summary.average_idle = idle / threads;
        s->summary.average_idle_ticks = idle_ticks / threads;
        s->summary.idle_waits = idle_waits;
        for (int k = 0; k < threads && s->tree != nullptr; ++k)
            status = bc_status_combine(status, bc_status_map_nomem(tree_flush_buffer(env, s, k)));
    }
    if (status >= 1000 && param_int(env, ZLM_PARAM_MIPDISPLAY) >= 1)
        chan_print(env, env->channel[kChanResults], "There may be further error information in the clone logs.\n");
    for (int k = 0; slots != nullptr && k < threads; ++k) {
        if (slots[k].first_node != nullptr) node_free(env, &slots[k].first_node);
        if (slots[k].env == nullptr) continue;
        clone_mip_ext_free(slots[k].env, &slots[k].ext, slots[k].node_lp);
        if (slots[k].node_lp != nullptr) lp_free(slots[k].env, &slots[k].node_lp);
    }
    mem_free_env(env, &slots);
    mem_free_env(env, &handles);
    mem_free_env(env, &started);
    // Freeing the clones raises the master's tick count to the busiest
    // worker's.
    clone_env_free(env);
    turns_free(env, &turns);
    return status;
}

}  // namespace

namespace {

int reconfigure(zlmenv* env, mip_solve_state* s, const search_controls* c, double trelim) {
    char dir[kNodefileDirSize] = {0};
    param_get_str(env, ZLM_PARAM_WORKDIR, dir);
    return tree_reconfigure(env, s, c->s.node_select, c->s.var_select, c->s.node_file, dir,
                            param_dbl(env, ZLM_PARAM_WORKMEM), trelim, param_long(env, ZLM_PARAM_BBINTERVAL));
}

}  // namespace

int bc_load_pending_node(zlmenv* env, zlmlp* lp, mip_solve_state* s, zlmlp* node_lp, mip_ext* ext,
                         const char* ctype, ind_table* indicators, mip_node* node) {
    if (node_lp == nullptr) return ZLMERR_NULL_POINTER;
    if (node == nullptr) return 0;
    const std::int32_t n = node_lp->data->ncols, m = node_lp->data->nrows;
    env_array<int> cstat(env, n), rstat(env, m);
    if (cstat.p == nullptr || rstat.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(cstat.p, cstat.p + std::max(n, 1), 0);
    std::fill(rstat.p, rstat.p + std::max(m, 1), 0);
    if (int rc = lp_copy_base(env, node_lp, cstat.p, rstat.p); rc != 0) return rc;
    return node_load_lp(env, lp, s, node_lp, ext, ctype, indicators, s->global_lb, s->global_ub, node);
}

int bc_search_workers(const zlmenv*, int threads) { return threads <= 1 ? 1 : threads; }

int bc_parallel_search(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_node** pending) {
    mip_ext* ext = lp->mip;
    mip_solve_state* s = ext->solve_state;
    search_controls* c = ext->controls;
    const int threads = bc_search_workers(env, c->search_threads);
    // The callbacks of this search share one mutex: the workers' clones are
    // made below and copy the pointer, so the caller's functions never run
    // on two workers at once. A search inside a run that already has one
    // (the optimizer's team) keeps it.
    const env_callback_scope cb_mutex(env);
    int status = cb_mutex.status;
    if (s->bounds != nullptr) s->best_bound = std::max(s->best_bound, mipprog_best_bound(s->bounds));
    // Every worker offers to its own clone's store; the master's store sees
    // the offers at the merges, one record each.
    if (s->incumbents != nullptr) status = inc_set_thread_records(env, s->incumbents, 1);
    if (s->tree != nullptr) {
        tree_set_workers(s->tree, 0, threads);
        if (status == 0) status = nodeq_set_threads(env, s->tree->queue, threads);
    }
    s->next_node = ((s->next_node + threads - 1) / threads) * threads;

    std::atomic<int> stop{0};
    std::atomic<int> pending_starts{1};
    pthread_mutex_t start_mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t start_cond = PTHREAD_COND_INITIALIZER;
    pause_record pause{};
    pause.participants = threads;
    pause.release_ticks = -1;
    pthread_mutex_init(&pause.mutex, nullptr);
    pthread_cond_init(&pause.cond, nullptr);
    worker_slot slot{};
    std::int32_t node_stop = 0;
    const slot_common common{env, lp, orig_lp, s, &stop, threads};
    fill_slot(&slot, common, 0);
    slot.env = env;
    slot.node_lp = lp->copy2;
    slot.ext = ext;
    slot.node_stop = &node_stop;
    slot.first_node = *pending;
    *pending = nullptr;
    // The node kept aside is not in the statistics' open nodes (the log adds
    // it on its own); while the worker holds it, it is.
    if (slot.first_node != nullptr && s->stats != nullptr)
        mipprog_node_added(env, s->stats, slot.first_node, kStatsNodeQuiet);
    slot.pause = &pause;
    slot.start_mutex = &start_mutex;
    slot.start_cond = &start_cond;
    slot.pending_starts = &pending_starts;
    clk_charge_env(env, 4);
    // Every worker checks its points on the user's model too, and that
    // check would apply a column renumbering still pending on the model's
    // general constraints: one worker rewriting their columns while another
    // reads them, the work charged to whichever came first. Applied here,
    // once, on the master's clock, the model stays read-only in the search.
    if (status == 0 && threads > 1) gc_flush_col_map(env, orig_lp);
    if (status == 0 && threads > 1) status = cb_prepare_spaces(env, orig_lp, lp);
    if (status == 0 && threads > 1) {
        status = run_workers(env, common, &slot.first_node);
        slot.status = status;
    } else if (status == 0) {
        status = bc_worker_main(env, &slot);
    } else {
        slot.status = status;
    }
    status = bc_status_combine(status, slot.status);
    if (s->tree != nullptr) status = bc_status_combine(status, bc_status_map_nomem(tree_flush_buffer(env, s, 0)));

    // The node to continue from: the worker's last node while it can still
    // improve; anything else goes back to the tree.
    const double cutoff = inc_get_relaxation_cutoff(s->incumbents);
    if (slot.first_node != nullptr && slot.first_node->bound < cutoff) {
        *pending = slot.first_node;
        slot.first_node = nullptr;
        if (s->stats != nullptr) mipprog_node_removed(env, s->stats, *pending, kStatsNodeRemovedQuiet);
    }
    if (slot.first_node != nullptr) {
        if (s->tree != nullptr && slot.first_node->storage == 'T') {
            tree_buffer_node(env, s, 0, slot.first_node);
            slot.first_node = nullptr;
            status = bc_status_combine(status, bc_status_map_nomem(tree_flush_buffer(env, s, 0)));
        } else {
            if (s->stats != nullptr) mipprog_node_removed(env, s->stats, slot.first_node, 6);
            node_free(env, &slot.first_node);
        }
    }
    // An asynchronous look reads the open nodes and the bound under the
    // state's read lock; the workers are gone, but the look is not.
    const std::int64_t open_nodes =
        (s->tree != nullptr ? tree_open_node_count(s->tree) : 0) + (*pending != nullptr ? 1 : 0);
    bc_state_lock(env, s, 1);
    s->progress.open_nodes = open_nodes;
    bc_state_unlock(s);
    if (status == kStatusRestart) {
        callback_context ctx{};
        const int rc = bc_check_limits(env, lp, s, &ctx, -1, 0.0);
        if (rc != 0 && rc != kLimitsNotClosed) status = rc;
    } else if (status < 1000 && status > -1000 && lp_mip_ops_active(env) != 0) {
        // The informational callbacks see the search's end once.
        callback_context ctx{};
        bc_cbcontext_init(&ctx, orig_lp, lp, s, env, lp->copy2, ext, lp->data->ctype, lp->data->sos, 0, 0);
        if (cb_call_mip_info(env, &ctx, c, kWhereMip, 1, 1) != 0) status = ZLMMIP_ABORT_INFEAS;
        bc_cbcontext_release(env, &ctx);
    }
    pthread_mutex_destroy(&pause.mutex);
    pthread_cond_destroy(&pause.cond);
    // The search's best bound: the open nodes and the node kept aside.
    double bound = bc_local_best_bound(s, nullptr);
    if (*pending != nullptr) bound = std::min(bound, (*pending)->bound);
    if (s->bounds != nullptr) {
        bc_state_lock(env, s, 1);
        mipprog_set_bound(s->bounds, bound);
        bc_state_unlock(s);
    }
    c->node_objective = bound;
    if (s->tree != nullptr) tree_set_workers(s->tree, 0, 1);
    return status;
}

int bc_tree_search(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_node** pending) {
    lim_call_prof_callback(env, 12);
    mip_ext* ext = lp->mip;
    mip_solve_state* s = ext->solve_state;
    search_controls* c = ext->controls;
    node_lp_fault_clear(&s->fault);
    const double trelim = param_dbl(env, ZLM_PARAM_TRELIM);
    const double soft = param_dbl(env, kHiddenSoftTreeLimit);
    const int nodesel = c->s.node_select;
    double limit = trelim;
    int selection = nodesel;
    int status = 0;
    const bool soft_phase = trelim > soft && nodesel != 0;
    if (soft_phase) {
        limit = soft;
        param_set_dbl(env, ZLM_PARAM_TRELIM, soft);
        status = reconfigure(env, s, c, soft);
    }
    dbgsol_check_global(env, s->global_lb, s->global_ub, lp->data->ncols, "root processing");
    // From here on the node counts change under the state's lock only.
    mip_state_publish_counts(env, s, true);
    if (status == 0) status = bc_parallel_search(env, orig_lp, lp, pending);
    if (soft_phase && (status == ZLMMIP_MEM_LIM_FEAS || status == ZLMMIP_MEM_LIM_INFEAS)) {
        if (s->switched_to_dfs == 0 && c->s.display_level >= 2) {
            chan_print(env, env->channel[kChanResults], "\nReached tree memory soft limit of %.2f MB.\n", soft);
            chan_print(env, env->channel[kChanResults], "Switching to depth first search.\n\n");
        }
        s->switched_to_dfs = 1;
        limit = trelim;
        selection = 0;
        param_set_dbl(env, ZLM_PARAM_TRELIM, trelim);
        c->s.node_select = 0;
        status = reconfigure(env, s, c, trelim);
        if (status == 0 && *pending != nullptr)
            status = bc_load_pending_node(env, lp, s, lp->copy2, ext, lp->data->ctype, lp->data->indicators, *pending);
        if (status == 0) status = bc_parallel_search(env, orig_lp, lp, pending);
    }
    lim_call_prof_callback(env, 13);
    if (limit != trelim || selection != nodesel || soft_phase) {
        param_set_dbl(env, ZLM_PARAM_TRELIM, trelim);
        c->s.node_select = nodesel;
        const int rc = reconfigure(env, s, c, trelim);
        if (status == 0) status = rc;
    }
    return status;
}

}  // namespace zelmo
