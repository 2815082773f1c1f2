// The distributed tree search: cycles in which every worker with work runs
// one job under a budget, after which the master takes in solutions,
// raises the global bound, prunes, pushes the cutoff and limits, tests
// for the end, prints a progress line and moves open work.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "distmip/remote/remote.hpp"
#include "distmip/search/distmip.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/pool/pool.hpp"
#include "mip/search/progress.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

// Runs the search from the master. Between jobs a pass collects incumbents and bounds, settles the
// global bound, tests for the end and moves work; then it hands out jobs under a common budget,
// waits and collects them. An error is carried in one result code: a lost worker is dropped and,
// for most steps between jobs, the pass starts over, while other errors leave the loop. The
// accounting after the loop is reached on each way out of it. Log lines and totals are drawn from
// the same run record.
void distmip_log(distmip_state* s, const char* format, ...) {
    int display = 0;
    param_get_int(s->env, ZLM_PARAM_MIPDISPLAY, &display);
    if (display == 0) return;
    // A longer message is cut at 4095 characters by vsnprintf, not written past the end.
    char buffer[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    zlmchannel* results = s->env->channel[kChanResults];
    // The finished text is passed as an argument, so that a percent sign in it, as in the gap
    // column, is not read as a format again.
    chan_print(s->env, results, "%s\n", buffer);
    chan_flush(results);
}

namespace {

// One format for both heading rows and the data lines keeps the columns in step. After the leading
// character its arguments must all be strings, so numbers are printed into buffers first.
constexpr const char* kColumns = "%c %10s %9s %7s %5s %5s %13s %13s %8s";

bool display_on(const distmip_state* s) {
    int display = 0;
    param_get_int(s->env, ZLM_PARAM_MIPDISPLAY, &display);
    return display > 0;
}

}  // namespace

void distmip_log_header(distmip_state* s) {
    if (!display_on(s)) return;
    zlmchannel* results = s->env->channel[kChanResults];
    chan_print(s->env, results, "\n");
    distmip_log(s, kColumns, ' ', "", "Nodes", "Super", "SNs", "Act.", "", "", "");
    distmip_log(s, kColumns, ' ', "Node", "Left", "Nodes", "Left", "Slvr", "Best Integer", "Best Bound", "Gap ");
    chan_print(s->env, results, "\n");
    chan_flush(results);
}

// An output that is not wanted may be null. The total_ counts hold what was folded in from earlier
// searches and the run_ counts the present one; whoever folds a run into the totals must zero it,
// as distmip_drop_worker does, or it counts twice.
void distmip_progress_totals(const distmip_state* s, std::int64_t* nodes, std::int64_t* open, std::int64_t* queued,
                             std::int64_t* largest, int* active, std::int64_t* iterations) {
    std::int64_t n = 0, o = s->nodes.count, q = s->nodes.count, big = 0, it = 0;
    int act = 0;
    for (int i = 0; i < s->nworkers; ++i) {
        const distmip_worker* w = &s->workers[i];
        n += w->total_nodes + w->run_nodes;
        it += w->total_iterations + w->run_iterations;
        // Counts nodes as handed out, not the trees below them: 3 in the master's queue, and a
        // worker with 2 queued and 1 in hand, make 6. The open count asks
        // distmip_worker_open_nodes instead.
        q += w->nodes.count + (w->node != nullptr ? 1 : 0);
        if (w->node != nullptr || w->nodes.count > 0) ++act;
        std::int64_t ow = 0;
        distmip_worker_open_nodes(w, &ow, nullptr);
        o += ow;
        if (ow > big) big = ow;
    }
    if (nodes != nullptr) *nodes = n;
    if (open != nullptr) *open = o;
    if (queued != nullptr) *queued = q;
    if (largest != nullptr) *largest = big;
    if (active != nullptr) *active = act;
    if (iterations != nullptr) *iterations = it;
}

void distmip_log_line(distmip_state* s, int marker) {
    if (!display_on(s)) return;
    std::int64_t open = 0, queued = 0;
    int active = 0;
    distmip_progress_totals(s, nullptr, &open, &queued, nullptr, &active, nullptr);
    char node[32], left[32], super[32], sns[32], act[32], inc[64] = "", bnd[64], gap[32] = "";
    // The node count starts at -1, before anything is counted, and is shown as 0.
    std::snprintf(node, sizeof node, "%lld", static_cast<long long>(s->node_count > 0 ? s->node_count : 0));
    std::snprintf(left, sizeof left, "%lld", static_cast<long long>(open));
    std::snprintf(super, sizeof super, "%lld", static_cast<long long>(s->grabbed_nodes));
    std::snprintf(sns, sizeof sns, "%lld", static_cast<long long>(queued));
    std::snprintf(act, sizeof act, "%d", active);
    const double sense = s->root.objsen;
    if (s->incumbent_obj < kDmInf) {
        const double v = sense * s->incumbent_obj;
        // From 1e7 on the exponent form keeps the column narrow: 12345678 prints as 1.2346e+07.
        std::snprintf(inc, sizeof inc, std::fabs(s->incumbent_obj) < 1e7 ? "%.4f" : "%.4e", v);
        if (s->incumbent_obj > -kDmInf) {
            const double p = 100.0 * bc_rel_gap(1, s->incumbent_obj, s->best_bound);
            // A ratio of 0.0123 prints as 1.23%, while a ratio of 12 would be 1200% and gives
            // dashes.
            if (std::fabs(p) < 999.99) std::snprintf(gap, sizeof gap, "%.2f%%", p);
            else std::snprintf(gap, sizeof gap, "--- ");
        } else {
            std::snprintf(gap, sizeof gap, "--- ");
        }
    }
    double b = sense * s->best_bound;
    // Turned to the caller's sense first, so a maximization without a bound yet shows plus
    // infinity. Values of 1e20 and beyond print as inf instead of as a number.
    if (b >= 1e20) b = HUGE_VAL;
    else if (b <= -1e20) b = -HUGE_VAL;
    std::snprintf(bnd, sizeof bnd, std::fabs(s->best_bound) < 1e7 ? "%.4f" : "%.4e", b);
    distmip_log(s, kColumns, marker != 0 ? '*' : ' ', node, left, super, sns, act, inc, bnd, gap);
}

namespace {

// All workers get the same budget. Zero ticks together with infinite seconds is the state before a
// budget is chosen.
void set_budget_record(distmip_state* s, std::uint64_t ticks, double seconds, std::uint64_t tstep, double sstep) {
    for (int i = 0; i < s->nworkers; ++i) {
        distmip_worker* w = &s->workers[i];
        w->tick_budget = ticks;
        w->time_budget = seconds;
        w->tick_step = tstep;
        w->time_step = sstep;
        w->ticks_granted = ticks;
    }
}

int push_limits(distmip_state* s) {
    int st = 0;
    // The time left is sent, not the whole limit: 60 seconds with 45 gone gives 15. An overrun
    // gives 0, as the difference would be negative.
    if (s->time_limit < kDmInf)
        st = remote_group_setdblparam(s->group, ZLM_PARAM_TILIM, std::fmax(0.0, s->time_limit - distmip_run_seconds(s)));
    if (st == 0 && s->dettime_limit < kDmInf)
        st = remote_group_setdblparam(s->group, ZLM_PARAM_DETTILIM,
                                      std::fmax(0.0, s->dettime_limit - distmip_run_ticks(s)));
    // The node and iteration limits go to each worker with its job
    // (distmip_dispatch_job): they hold for the counts of the search the job
    // goes on with.
    if (st == 0 && s->solution_limit < kDmNoLimit) {
        // With a limit of 5 and 4 found the rest is 1 and is sent; with 2 found it is 3 and
        // nothing goes out.
        const std::int64_t rest = std::max<std::int64_t>(0, s->solution_limit - s->solutions_found);
        // With more solutions to go the workers keep their own setting.
        if (rest <= 1) st = remote_group_setlongparam(s->group, ZLM_PARAM_INTSOLLIM, rest);
    }
    return st;
}

}  // namespace

// The return value is an error code, or the abort code when on_cycle asks for an end. A stop by
// the tests returns 0 and leaves its verdict in the record's status.
int distmip_tree_search(distmip_state* s, std::uint64_t tick_budget, double time_budget) {
    zlmenv* env = s->env;
    distmip_log_header(s);
    bool first = true, new_inc = false;
    double largest_ticks = 0.0, largest_seconds = 0.0;
    std::uint64_t job_ticks = tick_budget;
    double job_seconds = time_budget;
    std::int64_t counter = 0;
    const double f = s->budget_factor > 0.0 ? s->budget_factor : 1.0;
    int result = 0;
    bool ended_by_test = false;
    // A worker that stops answering is dropped (its work back in the
    // master's queue) and the cycle is begun again with the others: a
    // failure between the jobs leaves no job running, so the cycle's steps
    // can all be taken again.
    distmip_bound_replies(s);
    // True only if there was a failure, a worker was dropped for it and result is 0 again. It is
    // false when nothing failed too, so result still has to be checked after it. The last test
    // must follow the drop, which rewrites result.
    auto go_on = [&] { return result != 0 && distmip_drop_lost(s, &result) && result == 0; };
    for (;;) {
        set_budget_record(s, 0, kDmInf, 0, 0.0);
        // The global bound is the smallest of the incumbent, the queue's best and the workers'
        // bounds taken in below. An empty queue adds nothing.
        double g = s->nodes.count == 0 ? std::fmin(s->incumbent_obj, kDmInf)
                                       : std::fmin(s->incumbent_obj, distmip_heap_best_bound(&s->nodes));
        ++counter;
        // Passes begun again after a drop are counted as well, so this is every tenth pass, not
        // every tenth finished cycle.
        if (counter % 10 == 0) {
            int err = 0;
            solution_pool* pool = pool_get_search_pool(s->lp, &err, 1);
            if (err != 0) {
                result = err;
                break;
            }
            char sols[64] = "";
            if (pool != nullptr) {
                const long long n =
                    static_cast<long long>(pool_count(pool)) + pool_num_replaced(pool) + pool_num_earlier(pool);
                if (n >= 99999) std::snprintf(sols, sizeof sols, ", solutions = %.1e", static_cast<double>(n));
                else std::snprintf(sols, sizeof sols, ", solutions = %lld", n);
            }
            distmip_log(s, "Elapsed time = %.2f sec. (%.2f ticks%s)", distmip_run_seconds(s), distmip_run_ticks(s),
                        sols);
        }
        for (int i = 0; i < s->nworkers && result == 0; ++i) {
            distmip_worker* w = &s->workers[i];
            if (w->root_ticks > largest_ticks) largest_ticks = w->root_ticks;
            if (w->root_seconds > largest_seconds) largest_seconds = w->root_seconds;
            double c;
            if (w->node != nullptr) {
                result = distmip_harvest_incumbent(s, i, nullptr, nullptr);
                // Without a reported status run_bound may still be the plus infinity of a new
                // record, which would lift the bound wrongly. Minus infinity leaves the node's own
                // bound to decide.
                const double r = w->last_status >= 0 ? w->run_bound : -kDmInf;
                // The better of the node's bound and its search's holds for the subtree, and the
                // worker's queue can lower it: a node at 8, a search at 9 and a queue at 11 give
                // 9.
                c = std::fmin(distmip_heap_best_bound(&w->nodes), std::fmax(w->node->bound, r));
            } else {
                // A worker with no work gives back g itself and so changes nothing.
                c = w->nodes.count > 0 ? distmip_heap_best_bound(&w->nodes) : g;
            }
            if (c < g) g = c;
        }
        // best_bound is still untouched here: a minimum over only some of the workers could be too
        // high, so a failure must not get past this point.
        if (go_on()) continue;
        if (result != 0) break;
        if (s->tolerance_bound < g) g = s->tolerance_bound;
        if (g > s->best_bound) s->best_bound = g;
        int improved = 0;
        result = distmip_write_incumbent(s, &improved);
        // Only the sharing is repeated after a drop. A new pass would start with improved at 0 and
        // could lose the news of this incumbent.
        if (result == 0 && improved != 0) {
            result = distmip_share_incumbent(s);
            // The workers left are offered it again (each round drops one).
            while (go_on()) result = distmip_share_incumbent(s);
        }
        if (result != 0) break;
        if (improved != 0) new_inc = true;
        // The bound must not stay above the incumbent. With a bound of 10 and a new incumbent of
        // 9.5 it comes down to 9.5, and the stop test then finds the run optimal.
        if (s->incumbent_obj < s->best_bound) s->best_bound = s->incumbent_obj;
        // Pruning is worth its cost only when solutions were added since the last time, which
        // pruned_at records.
        if (s->pruned_at < s->solutions_found) {
            const double c = distmip_prune_cutoff(s);
            distmip_heap_prune(env, &s->nodes, c);
            for (int i = 0; i < s->nworkers; ++i) distmip_heap_prune(env, &s->workers[i].nodes, c);
            s->pruned_at = s->solutions_found;
        }
        // An incumbent known before the first cycle is treated as new, so that it is reported
        // once.
        if (first && s->incumbent_obj < kDmInf) new_inc = true;
        // Sent only when changed. If a worker is lost on the way, pushed_cutoff still differs in
        // the next pass, and the cutoff goes out again to the workers left.
        if (s->cutoff != s->pushed_cutoff) {
            result = remote_group_setdblparam(s->group, s->root.objsen > 0 ? ZLM_PARAM_CUTUP : ZLM_PARAM_CUTLO,
                                              s->cutoff);
            if (go_on()) continue;
            if (result != 0) break;  // pushed_cutoff and cutoff_sent stay as they were
            s->pushed_cutoff = s->cutoff;
            for (int i = 0; i < s->nworkers; ++i) s->workers[i].cutoff_sent = s->cutoff;
        }
        if (s->status != 0 || distmip_check_stop(s) != 0) {
            ended_by_test = true;
            break;
        }
        int done = 0;
        // new_inc is cleared only after this call went through, so a pass begun again still hands
        // the news on.
        result = distmip_rebalance(s, &done, new_inc ? 1 : 0);
        if (go_on()) continue;
        new_inc = false;
        if (result != 0 || done != 0) break;
        if (s->on_cycle != nullptr && s->on_cycle(s, s->on_cycle_data) != 0) {
            result = ZLMMIP_ABORT_INFEAS;
            break;
        }
        // A budget under half a second is set from the slowest root: 3 seconds with a factor of 2
        // give 6, and 0.5 is the least. Once at 0.5 or more it stays as it is.
        if (s->opportunistic != 0) {
            if (job_seconds < 0.5) job_seconds = std::fmax(0.5, largest_seconds * f);
            set_budget_record(s, 0, job_seconds, 0, job_seconds);
        } else {
            const std::uint64_t t = distmip_cycle_tick_budget(&job_ticks, largest_ticks, f);
            set_budget_record(s, t, kDmInf, t, 0.0);
            remote_trace(6, "Cycle %lld: jobs of %.2f ticks (largest root %.2f ticks), at %.3f s, %.2f ticks\n",
                         static_cast<long long>(s->cycles), clk_ticks_from_count(t), largest_ticks,
                         distmip_run_seconds(s), distmip_run_ticks(s));
        }
        result = push_limits(s);
        if (go_on()) continue;
        // Both lists are emptied before workers are appended, since an old link would tie a worker
        // into two lists.
        distmip_list_clear(&s->running);
        distmip_list_clear(&s->paused);
        int dispatched = 0;
        for (int i = 0; result == 0 && i < s->nworkers; ++i) {
            distmip_worker* w = &s->workers[i];
            w->new_incumbents = 0;
            w->jobs_finished = 0;
            w->heap_mark = w->nodes.count;
            w->nodes_at_pause = distmip_worker_node_total(w);
            int started = 0;
            result = distmip_dispatch_job(w, &started, kDmSkipAll & ~(4 | 16));
            // Comes before the drop below, which takes a lost worker out of the list again. The
            // other way round, a dropped worker would end up among the running ones.
            if (started != 0) distmip_list_append(&s->running, w);
            // The others' jobs go on without a lost worker.
            if (result != 0) distmip_drop_if_lost(s, w, &result);
            // After a failure this is the index of the worker that failed, so the abort loop
            // reaches those before it.
            dispatched = i;
        }
        if (result != 0) {
            // Jobs already started end with the failure.
            for (int i = 0; i < dispatched; ++i)
                if (s->workers[i].job != nullptr) remote_job_abort(s->workers[i].job);
            // The return codes are left aside here, so the first error stays the one the search
            // returns.
            for (int i = 0; i < s->nworkers; ++i) distmip_collect_job(&s->workers[i], nullptr, nullptr);
            distmip_list_clear(&s->running);
            break;
        }
        const double wait_from = clk_wall_seconds();
        result = distmip_wait_cycle(s);
        for (int i = 0; result == 0 && i < s->nworkers; ++i) {
            // If the worker was lost, the drop sets result back to 0 and the others are still
            // collected. Another error ends the loop, and the search after it.
            result = distmip_collect_job(&s->workers[i], nullptr, &s->finished_job_iterations);
            if (result != 0) distmip_drop_if_lost(s, &s->workers[i], &result);
        }
        s->wait_seconds += clk_wall_seconds() - wait_from;
        if (result != 0) break;
        if (s->opportunistic == 0) distmip_grow_cycle_budget(s, &job_ticks);
        ++s->cycles;
        // Set only after a whole cycle, so passes begun again before the first jobs still count as
        // first.
        first = false;
    }
    // An incumbent of the last pass did not get as far as distmip_rebalance, so its marked line is
    // printed here.
    if (ended_by_test && new_inc) distmip_log_line(s, 1);
    // A search that ends before a cycle's accounting (a stop test, a
    // failure) still owes the master that cycle's busiest worker: charged
    // here so that every caller of the search sees the whole run's ticks.
    std::uint64_t largest = 0;
    // The workers ran side by side, so the master's clock is charged for the busiest one only,
    // while worker_ticks takes the sum: 300, 500 and 200 charge 500 and add 1000. Zeroing
    // ticks_used keeps a later search from charging them again.
    for (int i = 0; i < s->nworkers; ++i) {
        largest = std::max(largest, s->workers[i].ticks_used);
        s->worker_ticks += s->workers[i].ticks_used;
        s->workers[i].ticks_used = 0;
    }
    // The mask keeps the shift below 64, as shifting a 64-bit count by more is undefined.
    if (s->ticks != nullptr && largest > 0) clk_charge(s->ticks, largest >> (s->ticks->shift & 63));
    std::int64_t calls = 0, trips = 0;
    for (int i = 0; i < s->nworkers; ++i) {
        calls += remote_call_count(s->workers[i].env);
        trips += remote_round_trip_count(s->workers[i].env);
    }
    remote_trace(5,
                 "Tree search: %lld cycles, %lld pauses gone on from, %lld jobs resumed, %lld calls, %lld round trips, "
                 "%.2f ticks of the workers' jobs\n",
                 static_cast<long long>(s->cycles), static_cast<long long>(s->pause_rounds),
                 static_cast<long long>(s->resumes), static_cast<long long>(calls), static_cast<long long>(trips),
                 clk_ticks_from_count(s->worker_ticks));
    return result;
}

}  // namespace zelmo
