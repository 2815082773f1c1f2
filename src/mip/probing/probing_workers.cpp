// The probing workers: each probes every k-th candidate on its own copy of
// the probing context; after each cycle the workers' findings merge into
// the master context one worker at a time in worker order, so the outcome
// depends on the worker count and never on thread timing. One worker probes
// on the master context itself.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/core_presolve.hpp"
#include "mip/mip.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probe_engine.hpp"
#include "mip/probing/probing_run.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"
#include "runtime/thread_team.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

template <typename T>
T* take(zlmenv* env, std::int64_t count, int* bad) {
    T* p = mem_env_alloc_array<T>(env, std::max<std::int64_t>(count, 1));
    if (p == nullptr) *bad = 1;
    return p;
}

// The success ratio that lets probing stretch its budget up to 100 times.
double stretch(double links, double fixings, double tightenings, double probes) {
    return std::min(100.0, (10 * links + 1 + 20 * fixings + 5 * tightenings) / std::max(probes, 1.0) + 0.01);
}

// The progress line, when the run writes them and 10000 ticks have passed
// since the last one.
void progress_line(const probing_run* run, std::int32_t position, long long fixed) {
    zlmenv* env = run->env;
    if (run->log_timer == nullptr || !clk_timer_interval_due(env, run->log_timer, 10000.0)) return;
    zlmchannel* out = env->channel[kChanResults];
    chan_print(env, out, "Elapsed time = %.2f sec. (%.2f ticks) for %.0f%% of probing",
               clk_timer_seconds(env, run->log_timer), clk_timer_ticks(env, run->log_timer),
               100.0 * std::min(position, run->count) / run->count);
    if (fixed != 0) chan_print(env, out, " (%lld vars fixed)", fixed);
    chan_print(env, out, "\n");
}

}  // namespace

int probing_raise_info(const probing_run* run, double progress, int force) {
    if (run->problem == nullptr || run->state == nullptr) return 0;
    return cb_invoke_info(run->env, run->problem, run->state, nullptr, 0, 0, progress, ZLM_CALLBACK_MIP_PROBE, 1,
                          run->info_ticks, force);
}

int probe_worker_setup(zlmenv* env, probe_worker* w, const probing_run* run, int copy) {
    const std::int32_t n = run->master->n, m = run->master->m;
    int bad = 0;
    w->ctx = *run->master;
    if (copy) {
        w->own_ticks = clk_counter_new(env, nullptr);
        if (w->own_ticks == nullptr) return ZLMERR_NO_MEMORY;
        w->ctx.ticks = w->own_ticks;
        w->lb = take<double>(env, n + m, &bad);
        w->ub = take<double>(env, n + m, &bad);
        w->min_act = take<double>(env, m, &bad);
        w->max_act = take<double>(env, m, &bad);
        w->min_inf = take<std::int32_t>(env, m, &bad);
        w->max_inf = take<std::int32_t>(env, m, &bad);
        w->sense = take<char>(env, m, &bad);
        w->literal_work = take<std::int32_t>(env, n + 2, &bad);
        if (bad) return ZLMERR_NO_MEMORY;
        w->ctx.lower.values = w->lb;
        w->ctx.upper.values = w->ub;
        w->ctx.min_act = w->min_act;
        w->ctx.max_act = w->max_act;
        w->ctx.min_inf = w->min_inf;
        w->ctx.max_inf = w->max_inf;
        w->ctx.sense = w->sense;
        w->ctx.literal_work = w->literal_work;
        if (run->master->rc != nullptr) {
            w->rc = *run->master->rc;
            w->rc.table = nullptr;
            w->ctx.rc = &w->rc;
            if (run->master->rc->table != nullptr) {
                // Two thresholds at most per candidate of this worker (a
                // column's two directions).
                const std::int32_t room = 2 * (run->count / std::max(run->workers, 1) + 1);
                w->thresholds.index = take<std::int32_t>(env, room, &bad);
                w->thresholds.target = take<std::int32_t>(env, room, &bad);
                w->thresholds.value = take<double>(env, room, &bad);
                if (bad) return ZLMERR_NO_MEMORY;
                w->thresholds.capacity = room;
                w->rc.buffer = &w->thresholds;
            }
        }
        probe_worker_refresh(w, run);
        if (int rc = clq_create(env, &w->cliques, n, 1, w->ctx.ticks); rc != 0) return rc;
        if (int rc = impl_create(env, &w->implications, m, n); rc != 0) return rc;
        if (int rc = impl_link_forest_create(env, &w->links, m, n, 0); rc != 0) return rc;
        w->ctx.local_cliques = w->cliques;
        w->ctx.local_impl = w->implications;
        w->ctx.links = w->links;
    }
    const std::int32_t row_slots = probe_row_queue_size(&w->ctx, run->view->nsos);
    w->row_ring = take<std::int32_t>(env, row_slots, &bad);
    w->row_mark = take<std::int32_t>(env, row_slots, &bad);
    w->lit_ring = take<std::int32_t>(env, 2 * n, &bad);
    w->lit_mark = take<std::int32_t>(env, 2 * n, &bad);
    const std::int32_t map_len = std::max(2 * m, n) + 1;
    w->map = take<std::int32_t>(env, map_len, &bad);
    w->change_col = take<std::int32_t>(env, 2 * n + 2, &bad);
    w->change_kind = take<char>(env, 2 * n + 2, &bad);
    w->change_val = take<double>(env, 2 * n + 2, &bad);
    w->slack_row = take<std::int32_t>(env, 2 * m + 2, &bad);
    w->slack_lit = take<std::int32_t>(env, 2 * m + 2, &bad);
    w->slack_bound = take<double>(env, 2 * m + 2, &bad);
    if (bad) return ZLMERR_NO_MEMORY;
    std::memset(w->row_mark, 0, sizeof(std::int32_t) * static_cast<std::size_t>(std::max(row_slots, 1)));
    std::memset(w->lit_mark, 0, sizeof(std::int32_t) * static_cast<std::size_t>(std::max(2 * n, 1)));
    std::memset(w->map, 0, sizeof(std::int32_t) * static_cast<std::size_t>(map_len));
    probe_queue_init(&w->rows, row_slots, w->row_ring, w->row_mark, nullptr);
    probe_queue_init(&w->lits, 2 * n, w->lit_ring, w->lit_mark, nullptr);
    for (int k = 0; k < 4; ++k) {
        probe_undo_init(&w->logs[k]);
        if (int rc = probe_undo_create(env, &w->logs[k], n + m, k < 2 ? &w->ctx.lower : &w->ctx.upper); rc != 0)
            return rc;
    }
    w->scratch = probe_scratch{w->map, w->change_col, w->change_kind, w->change_val, w->slack_row, w->slack_lit,
                               w->slack_bound, 0};
    return 0;
}

void probe_worker_free(zlmenv* env, probe_worker* w) {
    for (auto& log : w->logs) probe_undo_free(env, &log);
    mem_free_env(env, &w->lb);
    mem_free_env(env, &w->ub);
    mem_free_env(env, &w->min_act);
    mem_free_env(env, &w->max_act);
    mem_free_env(env, &w->min_inf);
    mem_free_env(env, &w->max_inf);
    mem_free_env(env, &w->sense);
    mem_free_env(env, &w->literal_work);
    mem_free_env(env, &w->row_ring);
    mem_free_env(env, &w->row_mark);
    mem_free_env(env, &w->lit_ring);
    mem_free_env(env, &w->lit_mark);
    mem_free_env(env, &w->map);
    mem_free_env(env, &w->change_col);
    mem_free_env(env, &w->change_kind);
    mem_free_env(env, &w->change_val);
    mem_free_env(env, &w->slack_row);
    mem_free_env(env, &w->slack_lit);
    mem_free_env(env, &w->slack_bound);
    mem_free_env(env, &w->thresholds.index);
    mem_free_env(env, &w->thresholds.target);
    mem_free_env(env, &w->thresholds.value);
    clq_free(env, &w->cliques);
    impl_free(env, &w->implications);
    impl_link_forest_free(env, &w->links);
    clk_counter_free(env, &w->own_ticks);
}

void probe_worker_refresh(probe_worker* w, const probing_run* run) {
    const probe_context* master = run->master;
    const std::size_t nm = static_cast<std::size_t>(master->n + master->m), m = static_cast<std::size_t>(master->m);
    std::memcpy(w->lb, master->lower.values, sizeof(double) * nm);
    std::memcpy(w->ub, master->upper.values, sizeof(double) * nm);
    std::memcpy(w->min_act, master->min_act, sizeof(double) * m);
    std::memcpy(w->max_act, master->max_act, sizeof(double) * m);
    std::memcpy(w->min_inf, master->min_inf, sizeof(std::int32_t) * m);
    std::memcpy(w->max_inf, master->max_inf, sizeof(std::int32_t) * m);
    std::memcpy(w->sense, master->sense, m);
    clk_charge(w->ctx.ticks, 2 * static_cast<std::uint64_t>(nm));
}

void probing_batch(probe_worker* w, const probing_run* run) {
    probe_context* c = &w->ctx;
    zlmenv* env = run->env;
    const double base = run->budget;
    const bool leader = w->number == 0;
    double limit = 1e75;
    while (w->position < run->count && w->work < base * limit) {
        const std::int32_t j = run->candidates[w->position];
        w->position += run->workers;
        if (c->lower.values[j] > 0.5 || c->upper.values[j] < 0.5) continue;
        if (leader) {
            if (run->time_limit < 1e75 && run->timer != nullptr &&
                clk_timer_seconds(env, run->timer) >= run->time_limit) {
                w->work = 1e75;
                break;
            }
            // The environment's counter stands still while several workers
            // run, so the callback and the termination test wait for the
            // end of the cycle.
            if (run->workers == 1) {
                if (int rc = probing_raise_info(run, static_cast<double>(w->position - 1) / run->count, 0);
                    rc != 0) {
                    w->status = rc;
                    return;
                }
            }
            if (run->workers == 1)
                if (int rc = lim_check_termination(env); rc != 0) {
                    w->status = lim_limit_status_for_mip(rc);
                    return;
                }
            if (run->workers == 1) progress_line(run, w->position, *run->fixings + w->fixings);
        }
        if (run->tick_limit < 1e75 &&
            run->ticks_at_cycle + clk_ticks_from_count(clk_count(c->ticks) - w->cycle_start) >= run->tick_limit) {
            w->work = 1e75;
            break;
        }
        double spent = 0;
        int rc = 0;
        if (j < c->n)
            rc = probe_binary(env, c, w->logs, &w->rows, &w->lits, run->x, j, run->level, run->has_incumbent,
                              nullptr, &w->fixings, &w->tightenings, &w->scratch, nullptr, &spent,
                              run->literal_budget);
        else
            rc = probe_row_slack(env, c, w->logs, &w->rows, &w->lits, j - c->n, run->change_sense,
                                 &w->equalities, &w->scratch, &spent);
        w->work += spent;
        if (rc != 0) {
            w->status = rc;
            return;
        }
        ++w->probes;
        const double links = c->links != nullptr ? impl_link_count(c->links) : 0;
        limit = run->workers > 1
                    ? stretch(w->links_at_start, w->fixings_at_start, w->tightenings_at_start, w->probes)
                    : stretch(links, w->fixings, w->tightenings, w->probes);
    }
}

namespace {

void batch_task(thr_worker_ctx*, void* arg) {
    auto* pair = static_cast<std::pair<probe_worker*, const probing_run*>*>(arg);
    probing_batch(pair->first, pair->second);
}

// Worker w's bounds, cliques, implications and links into the master.
int merge_worker(zlmenv* env, probe_worker* w, probing_run* run, probe_worker* master_worker) {
    probe_context* master = run->master;
    const std::int32_t n = master->n;
    if (w->fixings + w->tightenings > 0) {
        probe_reset_logs(master);
        int bad = 0;
        std::int32_t fixings = 0, tightenings = 0;
        index_queue* rows = &master_worker->rows;
        index_queue* lits = &master_worker->lits;
        for (std::int32_t j = 0; j < n && bad == 0; ++j) {
            if (w->lb[j] > master->lower.values[j] + 1e-6)
                probe_change_bound(master, j, 'L', rows, lits, 1, w->lb[j], &bad, &fixings, &tightenings);
            if (bad == 0 && w->ub[j] < master->upper.values[j] - 1e-6)
                probe_change_bound(master, j, 'U', rows, lits, 1, w->ub[j], &bad, &fixings, &tightenings);
        }
        clk_charge(master->ticks, 4 * static_cast<std::uint64_t>(n));
        if (bad == 0) probe_propagate(master, rows, lits, &bad, &fixings, &tightenings);
        *run->fixings += fixings;
        *run->tightenings += tightenings;
        probe_reset_logs(master);
        if (bad != 0) return run->has_incumbent ? ZLMMIP_OPTIMAL : ZLMMIP_INFEASIBLE;
    }
    if (w->equalities > 0) {
        // Rows the worker's slack probes made equalities.
        const std::int32_t m = master->m;
        for (std::int32_t i = 0; i < m; ++i) {
            if (w->ub[n + i] != 0 || master->upper.values[n + i] == 0) continue;
            master->upper.values[n + i] = 0;
            if (w->sense[i] == 'E') master->sense[i] = 'E';
            ++*run->equalities;
        }
        clk_charge(master->ticks, 2 * static_cast<std::uint64_t>(m));
    }
    if (master->links != nullptr)
        if (int rc = impl_link_forest_merge(env, master->links, w->links, run->view->col_types, nullptr, nullptr,
                                            nullptr, nullptr);
            rc != 0)
            return rc;
    if (master->local_cliques != nullptr) {
        // Moving the cliques clears the worker's table by making it anew, so
        // its context must follow the new table or the next cycle reads the
        // freed one.
        const int rc = clq_move_cliques(env, master->local_cliques, &w->cliques, run->literal_budget);
        w->ctx.local_cliques = w->cliques;
        if (rc != 0) return rc;
    }
    if (master->local_impl != nullptr)
        if (int rc = impl_merge_into(env, master->local_impl, w->implications, master->lower.values,
                                     master->upper.values, run->view->ext_types != nullptr ? run->view->ext_types
                                                                                           : run->view->col_types);
            rc != 0)
            return rc;
    // In worker order, each worker's in the order it found them: the table
    // comes out the same whatever the thread timing.
    if (master->rc != nullptr && master->rc->table != nullptr)
        probe_thresholds_replay(&w->thresholds, master->rc->table, master->ticks);
    return 0;
}

}  // namespace

namespace {

// The cycles of several workers: their batches side by side, then the
// merges in worker order, until the list or the budget is spent.
int run_cycles(zlmenv* env, probing_run* run, probe_worker* workers, int k, const thr_task* parts) {
    int status = 0;
    double shared_work = 0;
    while (status == 0) {
        int active = 0;
        for (int w = 0; w < k; ++w) {
            probe_worker* pw = &workers[w];
            pw->fixings_at_start = *run->fixings;
            pw->tightenings_at_start = *run->tightenings;
            pw->links_at_start = run->master->links != nullptr ? impl_link_count(run->master->links) : 0;
            pw->fixings = pw->tightenings = pw->equalities = 0;
            pw->probes_at_start = *run->probes;
            pw->probes = *run->probes;
            pw->work = shared_work;
            pw->cycle_start = clk_count(pw->own_ticks);
            active += pw->position < run->count ? 1 : 0;
        }
        if (active == 0) break;
        // Worker 0's place in the list tells how far probing has come.
        if (int rc = probing_raise_info(run, std::min(1.0, static_cast<double>(workers[0].position) / run->count), 0);
            rc != 0) {
            status = rc;
            break;
        }
        if (int rc = lim_check_termination(env); rc != 0) {
            status = lim_limit_status_for_mip(rc);
            break;
        }
        // Worker 0's line, between the cycles, from this thread.
        progress_line(run, workers[0].position, *run->fixings);
        run->ticks_at_cycle = run->timer != nullptr ? clk_timer_ticks(env, run->timer) : 0;
        // The batches touch only their own workers; how the team runs them
        // (in parallel, or here one after another when it has no idle
        // members) changes nothing in what they find.
        if (thr_team_run_untimed(env, parts, k) != 0) {
            // As on the team: what the batches charge through the
            // environment counts nowhere, their own counters tell the time.
            detclock* own = env->ticks->current;
            env->ticks->current = clk_dummy_counter();
            for (int w = 0; w < k; ++w) probing_batch(&workers[w], run);
            env->ticks->current = own;
        }
        // The cycle took as long as its longest batch.
        std::uint64_t longest = 0;
        for (int w = 0; w < k; ++w)
            longest = std::max(longest, clk_count(workers[w].own_ticks) - workers[w].cycle_start);
        run->master->ticks->count.store(clk_count(run->master->ticks) + longest, std::memory_order_relaxed);
        // Merges in worker order.
        for (int w = 0; w < k && status == 0; ++w) {
            probe_worker* pw = &workers[w];
            if (pw->status != 0) {
                status = pw->status;
                break;
            }
            status = merge_worker(env, pw, run, &workers[0]);
            *run->probes += pw->probes - pw->probes_at_start;
            shared_work = std::max(shared_work, pw->work);
        }
        if (status != 0) break;
        const double links = run->master->links != nullptr ? impl_link_count(run->master->links) : 0;
        if (shared_work >= 1e75 ||
            shared_work >= run->budget * stretch(links, *run->fixings, *run->tightenings, *run->probes))
            break;
        for (int w = 0; w < k; ++w)
            if (workers[w].position < run->count) probe_worker_refresh(&workers[w], run);
    }
    return status;
}

struct cycles_call {
    probing_run* run;
    probe_worker* workers;
    int k;
    const thr_task* parts;
};

// On a team of the workers' own: the master's counter is the calling
// member's while it runs, so the ticks read inside (the probing timer, the
// callbacks' interval) are those of a run without the team, and the
// team charges them to the caller's counter at its end.
int cycles_on_team(zlmenv* env, void* arg) {
    auto* call = static_cast<cycles_call*>(arg);
    detclock* held = call->run->master->ticks;
    call->run->master->ticks = clk_current(env);
    const int status = run_cycles(env, call->run, call->workers, call->k, call->parts);
    call->run->master->ticks = held;
    return status;
}

}  // namespace

int probing_run_workers(zlmenv* env, probing_run* run, probe_worker* workers, int k) {
    if (int rc = probing_raise_info(run, 0.0, 1); rc != 0) return rc;
    if (k == 1) {
        probe_worker* w = &workers[0];
        w->cycle_start = clk_count(w->ctx.ticks);
        run->ticks_at_cycle = run->timer != nullptr ? clk_timer_ticks(env, run->timer) : 0;
        probing_batch(w, run);
        *run->fixings += w->fixings;
        *run->tightenings += w->tightenings;
        *run->probes += w->probes;
        *run->equalities += w->equalities;
        if (w->status != 0) return w->status;
        return probing_raise_info(run, 1.0, 1);
    }
    auto* args = mem_env_alloc_array<std::pair<probe_worker*, const probing_run*>>(env, k);
    auto* parts = mem_env_alloc_array<thr_task>(env, k);
    if (args == nullptr || parts == nullptr) {
        mem_free_env(env, &args);
        mem_free_env(env, &parts);
        return ZLMERR_NO_MEMORY;
    }
    for (int w = 0; w < k; ++w) {
        args[w] = {&workers[w], run};
        parts[w] = thr_task{batch_task, &args[w]};
    }
    // Outside a team the workers get one of their own, so the batches run
    // side by side; inside one they run on its idle members, or one after
    // another when it has none. What they find is the same either way; a
    // team of their own adds the few ticks of its start.
    int status = 0;
    cycles_call call{run, workers, k, parts};
    int result = 0;
    if (env->thread_ctx == nullptr && thr_env_run_own_team(env, cycles_on_team, &call, k, 1, &result) == 0)
        status = result;
    else
        status = run_cycles(env, run, workers, k, parts);
    mem_free_env(env, &args);
    mem_free_env(env, &parts);
    if (status != 0) return status;
    return probing_raise_info(run, 1.0, 1);
}

}  // namespace zelmo
