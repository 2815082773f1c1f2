// The ramp-up: every worker searches the whole problem with its own seed,
// in laps of deterministic length. After each lap the master decides
// whether the race answered the problem, whether one worker's tree is to
// be carried on by all, or whether the race goes on for a longer lap.
// Every worker pauses at the same tick budget, so the decisions rest on
// deterministic progress (the wall-clock limits excepted).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "distmip/remote/remote.hpp"
#include "distmip/search/distmip.hpp"
#include "distmip/vmconfig.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/progress.hpp"
#include "problem/problem.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

rampup_mode distmip_rampup_resolve(int mode, std::int64_t threshold, double tilim, double dettilim) {
    rampup_mode r{mode, threshold, tilim, dettilim};
    if (r.mode == ZLM_RAMPUP_AUTO) {
        const bool limited = tilim < kDmInf || dettilim < kDmInf || (threshold != 0 && threshold < kDmNoLimit);
        r.mode = limited ? ZLM_RAMPUP_DYNAMIC : ZLM_RAMPUP_INFINITE;
    }
    if (r.mode == ZLM_RAMPUP_INFINITE) {
        r.tilim = r.dettilim = kDmInf;
        r.threshold = kDmNoLimit;
    } else if (r.mode == ZLM_RAMPUP_DYNAMIC && r.threshold == 0) {
        // With a ramp-up limit the limit decides; without one the race
        // hands over once a tree is big enough for every worker.
        r.threshold = tilim < kDmInf || dettilim < kDmInf ? kDmNoLimit : -1;
    }
    return r;
}

std::int64_t distmip_rampup_threshold(std::int64_t threshold, int assigned) {
    if (threshold != -1) return threshold;
    return std::max<std::int64_t>(50, 2LL * assigned);
}

void distmip_rampup_next_budget(double* budget, double* increment, double rampup_dettilim) {
    *budget += *increment;
    if (rampup_dettilim < kDmInf) *budget = std::fmin(*budget, rampup_dettilim) + 0.001;
    *increment = std::fmin(std::floor(*increment * 1.1), 100000.0);
}

double distmip_rampup_worker_tilim(double tilim, double rampup_tilim, double elapsed) {
    // A run already past its limit still hands the workers a valid (tiny)
    // limit: they stop at once and the lap rules report the time limit.
    return std::fmax(0.0, std::fmin(rampup_tilim, tilim - elapsed)) + 0.001;
}

int distmip_rampup_state_of(int s) {
    if (s >= 101 && s <= 104) return kRampupSettled;
    if (s >= 105 && s <= 108) return kRampupLimitStopped;
    if (s == 111 || s == 112) return kRampupLimitStopped;
    if (s == 113 || s == 114) return kRampupStopped;
    if (s == 115 || s == 118 || s == 119) return kRampupSettled;
    if (s == 131 || s == 132 || s == 203 || s == 204) return kRampupLimitStopped;
    return kRampupFailed;
}

namespace {

bool decisive(int s) { return s == 101 || s == 102 || s == 103 || s == 115 || s == 118 || s == 119; }

void name_winner(rampup_result* r, const distmip_worker* w, int status) {
    r->winner = w->index;
    r->status = status;
    r->nodes_left = w->nodes_left;
    r->progress_flag = w->progress_flag;
    r->best_bound = std::fmax(r->best_bound, w->best_bound);
}

}  // namespace

void distmip_rampup_evaluate(distmip_state* s, rampup_result* r, const rampup_lap* lap) {
    r->winner = -1;
    r->status = -1;
    int racing = 0, settled = 0, failed = 0;
    double t = kDmInf;
    for (int i = 0; i < s->nworkers; ++i) {
        const distmip_worker* w = &s->workers[i];
        if (w->rampup_state == kRampupRacing) ++racing;
        if (w->rampup_state == kRampupSettled) ++settled;
        if (w->rampup_state == kRampupFailed) ++failed;
        else t = std::fmin(t, w->incumbent);
    }
    r->incumbent = std::fmin(r->incumbent, t);
    const bool known = r->incumbent < kDmInf;
    auto no_tree = [&] {
        r->status = known ? ZLMMIP_FAIL_FEAS_NO_TREE : ZLMMIP_FAIL_INFEAS_NO_TREE;
        r->winner = -1;
        r->nodes_left = 0;
        r->progress_flag = 0;
        r->best_bound = -kDmInf;
    };
    if (failed == s->nworkers) {
        no_tree();
        return;
    }
    const distmip_worker* e = nullptr;  // the best-bound worker
    const distmip_worker* c = nullptr;  // the likely winner
    for (int i = 0; i < s->nworkers; ++i) {
        const distmip_worker* w = &s->workers[i];
        if (w->rampup_state == kRampupFailed) continue;
        if (known && w->best_bound >= kDmInf) {
            if (r->disagreement_reported == 0) {
                distmip_log(s, "Ramp-up : workers disagree on feasibility.");
                distmip_log(s, "Ramp-up : disregard worker %d claiming infeasibility.", w->index);
                r->disagreement_reported = 1;
            }
            continue;
        }
        if (e == nullptr || w->best_bound >= e->best_bound) e = w;
        if (w->unlikely_winner == 0 && (c == nullptr || w->best_bound >= c->best_bound)) c = w;
        if (w->rampup_state != kRampupSettled) continue;
        if (decisive(w->lpstat)) {
            name_winner(r, w, w->lpstat);
            r->nodes_left = 0;
        } else if (r->winner < 0) {
            name_winner(r, w, w->lpstat);
        }
    }
    if (settled > 0) {
        if (r->winner < 0) no_tree();
        return;
    }
    if (racing == 0) {
        for (int i = 0; i < s->nworkers; ++i) {
            const distmip_worker* w = &s->workers[i];
            if (w->rampup_state == kRampupLimitStopped) {
                name_winner(r, w, w->lpstat);
                return;
            }
        }
    }
    // Every live worker claimed infeasibility against a known incumbent:
    // there is no tree to carry on, only the solution.
    if (e == nullptr) {
        no_tree();
        return;
    }
    const double o = e->best_bound;
    int status = -1;
    const distmip_worker* winner = e;
    if (known && t <= o + 1e-10) {
        status = ZLMMIP_OPTIMAL;
    } else if (known && (bc_rel_gap(1, t, o) <= lap->epgap || std::fabs(t - o) <= lap->epagap)) {
        status = ZLMMIP_OPTIMAL_TOL;
    } else if (lap->tilim < kDmInf && lap->run_seconds > lap->tilim) {
        status = known ? ZLMMIP_TIME_LIM_FEAS : ZLMMIP_TIME_LIM_INFEAS;
    } else if (lap->dettilim < kDmInf && lap->budget + lap->start_offset > lap->dettilim) {
        status = known ? ZLMMIP_DETTIME_LIM_FEAS : ZLMMIP_DETTIME_LIM_INFEAS;
    } else if (s->solutions_found >= lap->solution_limit) {
        status = ZLMMIP_SOL_LIM;
    } else if (e->nodes_left >= lap->threshold && e->progress_flag != 0) {
        status = 0;
    } else if (c != nullptr && c->nodes_left >= lap->threshold && c->progress_flag != 0) {
        status = 0;
        winner = c;
    } else if (lap->rampup_tilim < kDmInf && lap->rampup_seconds > lap->rampup_tilim) {
        status = 0;
    } else if (lap->rampup_dettilim < kDmInf && lap->budget > lap->rampup_dettilim) {
        status = 0;
    } else if (lap->terminate != 0) {
        status = ZLMMIP_ABORT_INFEAS;
    }
    if (status >= 0) name_winner(r, winner, status);
}

int distmip_assign_strategies(distmip_state* s, const int* eligible, int count, int* assigned, int* seed) {
    // One built-in strategy, "default": no settings of its own and every
    // eligible worker; a machine without the flag keeps no optimal
    // solutions beyond the first.
    const int base = *seed;
    int st = 0;
    *assigned = 0;
    for (int m = 0; st == 0 && m < count; ++m) {
        distmip_worker* w = &s->workers[eligible[m]];
        // A dropped worker races no more; the others keep their seeds.
        if (w->dropped != 0) continue;
        st = ZLMLsetintparam(w->env, ZLM_PARAM_RANDOMSEED, base + m);
        if (st == 0) st = ZLMLsetintparam(w->env, kDmParamStrategyMark, 1);
        if (st != 0) break;
        if (w->keeps_all_opt == kVmcFlagUnset) w->keeps_all_opt = 0;
        ++*assigned;
    }
    *seed = base + 10000;
    return st;
}

namespace {

// What the lap knows of one worker: its count when its run paused or
// ended in this lap, whether it went past the lap's cut, and what its
// reports said when the lap began.
struct race_mark {
    std::uint64_t count;
    bool past_cut, aborted;
    double incumbent, progress_incumbent, best_bound;
    std::int64_t nodes_left, progress_nodes;
    int progress_flag;
};

// The race's own record: the lists, the clock and the saved settings.
struct race {
    distmip_state* s;
    rampup_result* r;
    distmip_list done{};
    std::uint64_t high_water = 0, accounted = 0;
    double budget = 0.0, increment = 0.0;
    int pause_ms = -1;
    rampup_mode mode{};
    double entry_seconds = 0.0, entry_ticks = 0.0;
    distmip_node* root = nullptr;
    // The lap's cut: the worker's own count at which the first run of the
    // lap ended with a proved optimum (no cut while none has). A worker
    // past it when the lap is decided is judged as it stood at the cut.
    // Ending a lap only once every worker has used its budget would hold a
    // proved answer back for the rest of the lap on every worker, and laps
    // grow to 100,000 ticks: 10teams at four workers took 26,396 ticks
    // where the proof came at 3,328.
    std::uint64_t cut = UINT64_MAX;
    race_mark* marks = nullptr;
    // The first failure of a drop (memory): it ends the race.
    int drop_failure = 0;
};

void advance_ticks(race& q) {
    if (q.high_water > q.accounted) {
        clk_charge(q.s->ticks, (q.high_water - q.accounted) >> (q.s->ticks->shift & 63));
        q.accounted = q.high_water;
    }
}

void raise_high_water(race& q, distmip_worker* w) {
    if (w->ticks_used > q.high_water) q.high_water = w->ticks_used;
    w->ticks_used = 0;
}

void to_done(race& q, distmip_worker* w, int state) {
    w->rampup_state = state;
    distmip_list_append(&q.done, w);
}

// A worker whose link is lost (it let its reply bound pass, or its
// connection closed) is dropped from the run: without a time limit nothing
// else would end the wait for a silent one, every later call to a closed
// one fails, and the search that follows the race goes on with the
// others. The root it raced from is every worker's: nothing of it goes
// back to the queue.
void drop_lost(race& q, distmip_worker* w) {
    if (!distmip_worker_lost(w)) return;
    distmip_node* raced = w->node;
    if (raced == q.root) w->node = nullptr;
    int st = ZLMERR_SYSCALL;
    if (!distmip_drop_if_lost(q.s, w, &st)) {
        w->node = raced;
        return;
    }
    if (st != 0 && q.drop_failure == 0) q.drop_failure = st;
}

// A worker whose call failed is out of the race, and dropped when lost.
void lose(race& q, distmip_worker* w) {
    to_done(q, w, kRampupFailed);
    drop_lost(q, w);
}

int collect_finished(distmip_state* s, distmip_worker* w) {
    double t = 0.0;
    int st = ZLMLgetdettime(w->env, &t);
    if (st != 0) return st;
    double b = 0.0;
    st = ZLMLgetbestobjval(w->env, w->lp, &b);
    if (st == 0) {
        w->best_bound = b * s->root.objsen;
        if (w->best_bound > s->best_bound) s->best_bound = w->best_bound;
    } else if (st == ZLMERR_NO_SOLN) {
        w->best_bound = -kDmInf;
    } else {
        return st;
    }
    double v = kDmInf;
    st = distmip_harvest_incumbent(s, w->index, &v, nullptr);
    if (st != 0) return st;
    w->incumbent = std::fmin(w->incumbent, v);
    w->nodes_left = ZLMLgetnodeleftcnt(w->env, w->lp);
    return 0;
}

// The worker's own count since its race run started.
std::uint64_t race_count(const distmip_worker* w) {
    double t = 0.0;
    if (ZLMLgetdettime(w->env, &t) != 0 || !(t >= 0.0)) return 0;
    const std::uint64_t now = clk_count_from_ticks(t);
    return now > w->start_count ? now - w->start_count : 0;
}

race_mark& mark_of(race& q, const distmip_worker* w) { return q.marks[w - q.s->workers]; }

// What every worker's reports say as a lap begins: a worker found past the
// lap's cut goes back to it.
void begin_lap(race& q) {
    q.cut = UINT64_MAX;
    for (int i = 0; i < q.s->nworkers; ++i) {
        const distmip_worker* w = &q.s->workers[i];
        q.marks[i] = race_mark{UINT64_MAX, false, false, w->incumbent, w->progress_incumbent, w->best_bound,
                               w->nodes_left, w->progress_nodes, w->progress_flag};
    }
}

void back_to_lap_start(race& q, distmip_worker* w) {
    const race_mark& m = mark_of(q, w);
    w->incumbent = m.incumbent;
    w->progress_incumbent = m.progress_incumbent;
    w->best_bound = m.best_bound;
    w->nodes_left = m.nodes_left;
    w->progress_nodes = m.progress_nodes;
    w->progress_flag = m.progress_flag;
}

// The status a worker stopped at the lap's cut is said to end with: that
// of a paused run the master stops, whatever the stopped run itself said
// (it ran on past the cut for as long as the clock let it).
int stopped_status(const race& q, const distmip_worker* w) {
    return q.marks[w - q.s->workers].incumbent < kDmInf ? ZLMMIP_ABORT_FEAS : ZLMMIP_ABORT_INFEAS;
}

// Worker 0's texts reach the master's log once the lap says how far the
// worker counts, not as they come: a worker past the lap's cut goes on
// writing until the master's stop reaches it, which the clock decides, so
// of its texts only those written before the cut are passed on. A worker
// the lap takes as it stands has all of them passed on.
void forward_held(const race& q, const distmip_worker* w) {
    const distmip_state* s = q.s;
    if (s->forwarding == 0 || w != &s->workers[0]) return;
    std::uint64_t through = UINT64_MAX;
    if (q.marks != nullptr && q.cut != UINT64_MAX && q.marks[0].past_cut) through = w->start_count + q.cut;
    remote_release_messages(w->env, through, 0);
}

// What worker 0 wrote before every count at which the lap may yet be cut
// is passed on during the lap, not held to its end: a cut still to come
// lies at or past the count each running worker has reached, so those
// texts are passed on whatever the lap decides.
void forward_before_any_cut(const race& q) {
    const distmip_state* s = q.s;
    if (s->forwarding == 0 || s->nworkers == 0) return;
    const distmip_worker* first = &s->workers[0];
    if (remote_held_messages(first->env) == 0) return;
    std::uint64_t bound = q.cut;
    for (const distmip_worker* w = s->running.head; w != nullptr && bound > 0; w = w->next)
        bound = std::min(bound, race_count(w));
    if (bound == 0 || bound == UINT64_MAX) return;
    remote_release_messages(first->env, first->start_count + bound, 1);
}

// A worker whose run ended: collected; its results are read when the lap
// is decided, once it is known whether it ended before the lap's cut.
void finish_worker(race& q, distmip_worker* w) {
    int lpstat = 0;
    const int st = distmip_collect_job(w, &lpstat, nullptr);
    w->lpstat = lpstat;
    // Said at the lap, in worker order: which sweep sees a run end is the
    // clock's choice.
    w->end_pending = 1;
    race_mark& m = mark_of(q, w);
    m.count = w->ticks_used;
    if (st != 0) {
        lose(q, w);
        return;
    }
    // A proved optimum ends the race: the lap need not run on to its
    // budget, only up to this count on every other worker.
    if (!m.aborted && (lpstat == ZLMMIP_OPTIMAL || lpstat == ZLMMIP_OPTIMAL_TOL) && m.count < q.cut) q.cut = m.count;
    to_done(q, w, kRampupRacing);
}

// The lap's cut reached: a worker still running at or past it is stopped
// there, as far as the race is concerned; what it does after does not
// count. A worker below it runs on until it reaches it or ends.
void abort_past_cut(race& q) {
    if (q.cut == UINT64_MAX) return;
    for (distmip_worker* w = q.s->running.head; w != nullptr; w = w->next) {
        race_mark& m = mark_of(q, w);
        if (m.aborted || race_count(w) < q.cut) continue;
        m.aborted = true;
        remote_job_abort(w->job);
    }
}

// The runs of the lap judged against its cut, in worker order: a run that
// ended by the cut is read as usual; one past it stands as it did when the
// lap began and is stopped. The clock advances to the cut, not past it.
void settle_lap(race& q) {
    distmip_state* s = q.s;
    for (int i = 0; i < s->nworkers; ++i) {
        distmip_worker* w = &s->workers[i];
        race_mark& m = q.marks[i];
        if (w->rampup_state == kRampupFailed) continue;
        const bool ended = w->end_pending != 0;
        const bool paused = !ended && m.count != UINT64_MAX;
        if (!ended && !paused) continue;
        m.past_cut = m.aborted || (q.cut != UINT64_MAX && m.count > q.cut);
        if (m.past_cut) {
            back_to_lap_start(q, w);
            if (ended) {
                w->lpstat = stopped_status(q, w);
                w->ticks_used = 0;
                w->rampup_state = kRampupStopped;
            }
            continue;
        }
        if (!ended) continue;
        raise_high_water(q, w);
        const int st = collect_finished(s, w);
        w->rampup_state = st == 0 ? distmip_rampup_state_of(w->lpstat) : kRampupFailed;
        // Lost while its results were read: dropped as anywhere in the
        // race (it is among the done already), not left in the run to fail
        // every later call.
        if (st != 0) drop_lost(q, w);
    }
    if (s->nworkers > 0) forward_held(q, &s->workers[0]);
    if (q.cut != UINT64_MAX && q.cut > q.high_water) q.high_water = q.cut;
}

void stop_paused(race& q) {
    distmip_state* s = q.s;
    for (distmip_worker* w = s->paused.head; w != nullptr; w = w->next) remote_job_stop(w->env, w->job, 100.0);
    for (distmip_worker* w = s->paused.head; w != nullptr; w = w->next) {
        int lpstat = 0;
        distmip_collect_job(w, &lpstat, nullptr);
        const bool past = q.marks != nullptr && mark_of(q, w).past_cut;
        w->lpstat = past ? stopped_status(q, w) : lpstat;
        forward_held(q, w);
        distmip_log(s, "Ramp-up : worker %d terminated with lpstat %d", w->index, w->lpstat);
        if (past) w->ticks_used = 0;
        else raise_high_water(q, w);
    }
}

// A paused worker's report: its counts and bound.
int read_progress(race& q, distmip_worker* w) {
    mip_async_progress p{};
    const int st = remote_job_progress(w->env, w->job, &p);
    if (st != 0) return st;
    mark_of(q, w).count = race_count(w);
    w->progress_nodes = p.nodes;
    // The root is behind a worker that reports nodes or its root effort;
    // only then is its tree worth handing over.
    w->progress_flag = p.nodes > 0 || p.root_ticks_raw != 0 ? 1 : 0;
    w->nodes_left = p.nodes_left;
    w->best_bound = std::fabs(p.best_bound) < kDmInf ? p.best_bound * q.s->root.objsen : p.best_bound;
    const double v = std::fabs(p.incumbent_obj) < kDmInf ? p.incumbent_obj * q.s->root.objsen : kDmInf;
    // The values stay with the worker until its run is collected; the
    // value alone already counts for the race.
    w->incumbent = std::fmin(w->incumbent, v);
    w->progress_incumbent = std::fmin(w->progress_incumbent, v);
    return 0;
}

void sweep(race& q) {
    distmip_state* s = q.s;
    for (distmip_worker* w = s->running.head; w != nullptr;) {
        distmip_worker* next = w->next;
        int answer = 1;
        if (remote_job_poll(w->job, &answer) != 0) {
            distmip_list_unlink(&s->running, w);
            lose(q, w);
        } else if (answer == 2) {
            distmip_list_unlink(&s->running, w);
            if (read_progress(q, w) == 0) distmip_list_append(&s->paused, w);
            else lose(q, w);
        } else if (answer != 1) {
            distmip_list_unlink(&s->running, w);
            finish_worker(q, w);
        }
        w = next;
    }
    abort_past_cut(q);
    forward_before_any_cut(q);
}

// Workers pause in the order their jobs reach the budget, which the
// clock decides; the lap is handled in worker order so that its log and
// its decisions repeat.
void order_by_index(distmip_state* s, distmip_list* l) {
    distmip_list sorted{};
    for (int i = 0; i < s->nworkers; ++i) {
        distmip_worker* w = &s->workers[i];
        for (distmip_worker* v = l->head; v != nullptr; v = v->next) {
            if (v != w) continue;
            distmip_list_unlink(l, w);
            distmip_list_append(&sorted, w);
            break;
        }
    }
    *l = sorted;
}

void sleep_between_sweeps(race& q) {
    const distmip_state* s = q.s;
    const std::int64_t R = s->running.count;
    std::int64_t ms = q.pause_ms;
    if (ms < 0) ms = s->paused.count == 0 && q.done.count == 0 ? std::min<std::int64_t>(10 * R, 1000)
                                                               : std::min<std::int64_t>(R, 10);
    if (ms > 0) usleep(static_cast<useconds_t>(ms * 1000));
}

void terminate_race(race& q) {
    distmip_state* s = q.s;
    s->status = ZLMMIP_ABORT_INFEAS;
    // Every run is taken as it stands when the race is ended: no cut.
    q.cut = UINT64_MAX;
    for (int i = 0; i < s->nworkers; ++i) {
        q.marks[i].aborted = false;
        if (s->workers[i].end_pending == 0) q.marks[i].count = UINT64_MAX;
    }
    while (s->paused.head != nullptr) {
        distmip_worker* w = s->paused.head;
        distmip_list_unlink(&s->paused, w);
        distmip_list_append(&s->running, w);
    }
    order_by_index(s, &s->running);
    for (distmip_worker* w = s->running.head; w != nullptr; w = w->next) remote_job_abort(w->job);
    while (s->running.head != nullptr) {
        distmip_worker* w = s->running.head;
        distmip_list_unlink(&s->running, w);
        int lpstat = 0;
        int st = distmip_collect_job(w, &lpstat, &s->finished_job_iterations);
        w->lpstat = lpstat;
        forward_held(q, w);
        if (st == 0) {
            distmip_log(s, "Ramp-up : worker %d terminated with lpstat %d", w->index, lpstat);
            double v = kDmInf;
            st = distmip_harvest_incumbent(s, w->index, &v, nullptr);
            if (st == 0) w->incumbent = std::fmin(w->incumbent, v);
            raise_high_water(q, w);
        }
        // The race's verdict comes from the lap rules: the worker stays
        // racing unless it is lost.
        w->rampup_state = st == 0 ? kRampupRacing : kRampupFailed;
        distmip_list_append(&q.done, w);
    }
}

// The lap's decision handed to the caller's solve state and callback.
int publish(race& q) {
    distmip_state* s = q.s;
    zlmlp* lp = s->lp;
    mip_solve_state* ms = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    if (ms != nullptr) {
        ms->best_bound = q.r->best_bound;
        ms->progress.nodes = 0;
        ms->progress.node_iterations = 0;
        ms->progress.open_nodes = 0;
    }
    if (s->on_cycle != nullptr && s->on_cycle(s, s->on_cycle_data) != 0) return 1;
    return 0;
}

// Worker 0 speaks through the master's channels, one destination per kind.
void forward_message(void* handle, const char* text) {
    zlmchannel* c = static_cast<zlmchannel*>(handle);
    if (c != nullptr && c->owner != nullptr) chan_print(c->owner, c, "%s", text);
}

struct worker_channels {
    ZLMCHANNELptr c[4];
};

// Worker 0's output to the master's channels, with the master's display
// settings. A worker whose remote layer cannot do it keeps its output:
// the run goes on without it.
void install_forwarding(distmip_state* s, worker_channels* wc) {
    zlmenv* env = s->env;
    ZLMENVptr w = s->workers[0].env;
    if (ZLMLgetchannels(w, &wc->c[0], &wc->c[1], &wc->c[2], &wc->c[3]) != 0) return;
    const int kinds[4] = {kChanResults, kChanWarning, kChanError, kChanLog};
    int added = 0;
    int st = 0;
    for (; added < 4 && st == 0; ++added) {
        st = ZLMLaddfuncdest(w, wc->c[added], env->channel[kinds[added]], &forward_message);
        if (st != 0) break;
    }
    const int displays[] = {1043, ZLM_PARAM_MIPDISPLAY, ZLM_PARAM_SIMDISPLAY, ZLM_PARAM_BARDISPLAY,
                            ZLM_PARAM_NETDISPLAY, ZLM_PARAM_SIFTDISPLAY};
    for (int k = 0; st == 0 && k < 6; ++k) st = ZLMLsetintparam(w, displays[k], param_int(env, displays[k]));
    if (st == 0) st = remote_hold_messages(w, 1);
    if (st == 0) {
        s->forwarding = 1;
        return;
    }
    for (int k = added - 1; k >= 0; --k)
        ZLMLdelfuncdest(w, wc->c[k], env->channel[kinds[k]], &forward_message);
}

void remove_forwarding(const race& q) {
    distmip_state* s = q.s;
    if (s->forwarding == 0) return;
    forward_held(q, &s->workers[0]);
    s->forwarding = 0;
    zlmenv* env = s->env;
    ZLMENVptr w = s->workers[0].env;
    remote_hold_messages(w, 0);
    worker_channels wc{};
    if (ZLMLgetchannels(w, &wc.c[0], &wc.c[1], &wc.c[2], &wc.c[3]) != 0) return;
    const int kinds[4] = {kChanResults, kChanWarning, kChanError, kChanLog};
    for (int k = 0; k < 4; ++k) ZLMLdelfuncdest(w, wc.c[k], env->channel[kinds[k]], &forward_message);
}

// Every live worker off on its race run from the root. A worker that does
// not answer is dropped (its reply bound passed) and the others race.
int launch(race& q) {
    distmip_state* s = q.s;
    int st = 0;
    const std::int64_t rest = std::max<std::int64_t>(0, s->solution_limit - s->solutions_found);
    if (s->solution_limit < kDmNoLimit && rest < 2)
        st = distmip_without_lost(s, [&] { return remote_group_setlongparam(s->group, ZLM_PARAM_INTSOLLIM, rest); });
    for (int i = 0; st == 0 && i < s->nworkers; ++i) {
        distmip_worker* w = &s->workers[i];
        if (w->dropped != 0) continue;
        w->run_nodes = w->run_nodes_left = w->run_iterations = 0;
        w->node = q.root;
        int started = 0;
        st = distmip_dispatch_job(w, &started, kDmSkipAll);
        if (started != 0) distmip_list_append(&s->running, w);
        if (st != 0) distmip_drop_lost_sharing_root(s, &st);
    }
    if (st != 0) {
        for (distmip_worker* w = s->running.head; w != nullptr; w = w->next) remote_job_abort(w->job);
        for (int i = 0; i < s->nworkers; ++i) distmip_collect_job(&s->workers[i], nullptr, nullptr);
        distmip_list_clear(&s->running);
    }
    return st;
}

// The race's settings on every live worker, from their defaults: taken
// again whole, on the workers left, when one is dropped half-way.
int race_settings(race& q, int* assigned) {
    distmip_state* s = q.s;
    zlmenv* env = s->env;
    int st = 0;
    for (int i = 0; st == 0 && i < s->nworkers; ++i)
        if (s->workers[i].dropped == 0) st = ZLMLsetdefaults(s->workers[i].env);
    if (st == 0) st = distmip_copy_params(s);
    if (st == 0 && std::fabs(s->cutoff) < kDmInf) st = distmip_push_cutoff(s, s->cutoff);
    int seed = param_int(env, ZLM_PARAM_RANDOMSEED);
    int* eligible = st == 0 ? mem_env_alloc_array<int>(env, s->nworkers) : nullptr;
    if (st == 0 && eligible == nullptr) st = ZLMERR_NO_MEMORY;
    int count = 0;
    *assigned = 0;
    if (st == 0) {
        if (s->machines != nullptr && s->remotes != nullptr) {
            vmc_rampup_candidates(s->machines, s->remotes, eligible, &count);
            for (int i = 0; i < s->nworkers && i < s->remotes->count; ++i) {
                s->workers[i].keeps_all_opt = vmc_remote_keeps_all_opt(s->remotes, i);
                s->workers[i].unlikely_winner = vmc_remote_unlikely_winner(s->remotes, i);
            }
        } else {
            for (int i = 0; i < s->nworkers; ++i) eligible[count++] = i;
        }
        st = distmip_assign_strategies(s, eligible, count, assigned, &seed);
    }
    mem_free_env(env, &eligible);
    for (int i = 0; i < s->nworkers; ++i)
        if (s->workers[i].unlikely_winner == kVmcFlagUnset) s->workers[i].unlikely_winner = 0;
    if (st == 0) st = distmip_push_machine_params(s, 1, &seed, 1);
    const double tilim = param_dbl(env, ZLM_PARAM_TILIM);
    if (st == 0 && (tilim < kDmInf || q.mode.tilim < kDmInf)) {
        st = remote_group_setdblparam(s->group, ZLM_PARAM_TILIM,
                                      distmip_rampup_worker_tilim(tilim, q.mode.tilim, distmip_run_seconds(s)));
    }
    if (st == 0) st = distmip_push_machine_params(s, 0, nullptr, 0);
    if (st == 0 && q.mode.mode == ZLM_RAMPUP_DYNAMIC) {
        for (int i = 0; st == 0 && i < s->nworkers; ++i) {
            distmip_worker* w = &s->workers[i];
            if (w->keeps_all_opt != 1 || w->dropped != 0) continue;
            int reduce = 0, sym = 0;
            st = ZLMLgetintparam(w->env, ZLM_PARAM_REDUCE, &reduce);
            if (st == 0 && (reduce == 2 || reduce == 3)) st = ZLMLsetintparam(w->env, ZLM_PARAM_REDUCE, reduce - 2);
            if (st == 0) st = ZLMLgetintparam(w->env, ZLM_PARAM_SYMMETRY, &sym);
            if (st == 0 && sym != 0) st = ZLMLsetintparam(w->env, ZLM_PARAM_SYMMETRY, 0);
        }
        if (st == 0) st = distmip_dynamic_resets(s);
    }
    return st;
}

int set_up(race& q) {
    distmip_state* s = q.s;
    zlmenv* env = s->env;
    const double first = param_dbl(env, kDmParamRampupBudget);
    const double step = param_dbl(env, kDmParamRampupIncrement);
    q.pause_ms = param_int(env, kDmParamRampupPause);
    distmip_log(s, "Starting ramp-up.\n");
    s->rampup_start_ticks = distmip_run_ticks(s);
    s->rampup_start_time = distmip_run_seconds(s);
    int assigned = 0;
    int st = distmip_without_lost(s, [&] { return race_settings(q, &assigned); });
    q.mode.threshold = distmip_rampup_threshold(q.mode.threshold, assigned);
    // Budgets in ticks; the workers get raw counts.
    q.budget = first > 0.0 ? first : 10000.0;
    const double detlim = param_dbl(env, ZLM_PARAM_DETTILIM);
    if (detlim < kDmInf) q.budget = std::fmin(q.budget, detlim - s->rampup_start_ticks);
    if (q.mode.dettilim < kDmInf) q.budget = std::fmin(q.budget, q.mode.dettilim);
    q.budget = std::fmax(q.budget, 0.0) + 1.0;
    q.increment = step > 0.0 ? step : 5000.0;
    for (int i = 0; i < s->nworkers; ++i) {
        distmip_worker* w = &s->workers[i];
        w->tick_budget = clk_count_from_ticks(q.budget);
        w->time_budget = kDmInf;
        w->tick_step = 0;
        w->time_step = 0.0;
    }
    // Worker 0's output reaches the master's log; a worker 0 dropped already
    // has none to give.
    if (st == 0 && s->nworkers > 0 && s->workers[0].dropped == 0) {
        worker_channels wc{};
        install_forwarding(s, &wc);
    }
    ++s->grabbed_nodes;
    if (st == 0) st = launch(q);
    for (distmip_worker* w = s->running.head; w != nullptr; w = w->next) w->rampup_state = kRampupRacing;
    return st;
}

// A lap that decides nothing while no run is left to go on (the proof's
// worker lost as its results were read, the others stopped at its count)
// would be evaluated again and again, the master spinning to the time
// limit, and without one for ever. The race ends as a skipped one does:
// the first live worker starts the tree search at the root, its raced
// search dropped (the bounds put back start a new one), under the bound
// the race proved.
int race_without_runs(race& q) {
    distmip_state* s = q.s;
    distmip_worker* first = nullptr;
    for (int i = 0; i < s->nworkers && first == nullptr; ++i)
        if (s->workers[i].dropped == 0 && !distmip_worker_lost(&s->workers[i])) first = &s->workers[i];
    if (first == nullptr) {
        // Nobody to search on: the race failed.
        q.r->status = q.r->incumbent < kDmInf ? ZLMMIP_FAIL_FEAS_NO_TREE : ZLMMIP_FAIL_INFEAS_NO_TREE;
        q.r->winner = -1;
        return 0;
    }
    int st = distmip_worker_reset(first);
    if (st != 0) return st;
    distmip_log(s, "Ramp-up : no run left to decide the race; the tree search starts from the root.");
    const double bound = q.r->best_bound;
    *q.r = rampup_result{first->index, 0, -1, 0, bound, q.r->incumbent, q.r->disagreement_reported};
    return 0;
}

// Laps until a decision or an error.
int race_on(race& q) {
    distmip_state* s = q.s;
    zlmenv* env = s->env;
    rampup_lap lap{};
    lap.epgap = param_dbl(env, ZLM_PARAM_EPGAP);
    lap.epagap = param_dbl(env, ZLM_PARAM_EPAGAP);
    lap.tilim = param_dbl(env, ZLM_PARAM_TILIM);
    lap.dettilim = param_dbl(env, ZLM_PARAM_DETTILIM);
    lap.rampup_tilim = q.mode.tilim;
    lap.rampup_dettilim = q.mode.dettilim;
    lap.threshold = q.mode.threshold;
    lap.solution_limit = s->solution_limit;
    lap.start_offset = s->rampup_start_ticks;
    for (;;) {
        while (s->running.head != nullptr) {
            if (s->terminate != nullptr && *s->terminate != 0) {
                terminate_race(q);
                break;
            }
            sweep(q);
            if (q.drop_failure != 0) return q.drop_failure;
            if (s->running.head != nullptr) sleep_between_sweeps(q);
        }
        order_by_index(s, &s->paused);
        settle_lap(q);
        for (int i = 0; i < s->nworkers; ++i) {
            distmip_worker* w = &s->workers[i];
            if (w->end_pending == 0) continue;
            w->end_pending = 0;
            distmip_log(s, "Ramp-up : worker %d terminated with lpstat %d", w->index, w->lpstat);
        }
        if (q.done.count == 0) {
            const std::uint64_t b = clk_count_from_ticks(q.budget);
            if (b > q.high_water) q.high_water = b;
        }
        advance_ticks(q);
        int improved = 0;
        if (int st = distmip_write_incumbent(s, &improved); st != 0) return st;
        lap.run_seconds = distmip_run_seconds(s);
        lap.rampup_seconds = lap.run_seconds - s->rampup_start_time;
        lap.budget = q.budget;
        lap.terminate = s->terminate != nullptr && *s->terminate != 0 ? 1 : 0;
        distmip_rampup_evaluate(s, q.r, &lap);
        if (q.r->status == -1 && s->running.head == nullptr && s->paused.head == nullptr) {
            if (int st = race_without_runs(q); st != 0) return st;
        }
        if (publish(q) != 0 && distmip_is_failure_status(q.r->status) == 0) q.r->status = ZLMMIP_ABORT_INFEAS;
        if (distmip_is_failure_status(q.r->status) != 0) return 0;
        if (q.r->status != -1) {
            stop_paused(q);
            while (s->paused.head != nullptr) {
                distmip_worker* w = s->paused.head;
                distmip_list_unlink(&s->paused, w);
                const int st = mark_of(q, w).past_cut ? 0 : collect_finished(s, w);
                to_done(q, w, st == 0 ? kRampupStopped : kRampupFailed);
            }
            if (q.r->winner >= 0)
                s->finished_job_iterations += ZLMLgetmipitcnt(s->workers[q.r->winner].env,
                                                              s->workers[q.r->winner].lp);
            return 0;
        }
        distmip_rampup_next_budget(&q.budget, &q.increment, q.mode.dettilim);
        const std::uint64_t raw = clk_count_from_ticks(q.budget);
        while (s->paused.head != nullptr) {
            distmip_worker* w = s->paused.head;
            distmip_list_unlink(&s->paused, w);
            int st = 0;
            if (q.r->incumbent < kDmInf) st = remote_job_set_cutoff(w->env, w->job, s->root.objsen * q.r->incumbent);
            w->tick_budget = raw;
            if (st == 0) st = remote_job_resume(w->env, w->job, q.budget, 0.0);
            if (st == 0) distmip_list_append(&s->running, w);
            else lose(q, w);
        }
        if (q.drop_failure != 0) return q.drop_failure;
        begin_lap(q);
    }
}

}  // namespace

int distmip_rampup(distmip_state* s, rampup_result* r, int* duration_out) {
    zlmenv* env = s->env;
    const param_saved saved[] = {param_remember(env, ZLM_PARAM_RAMPUPDURATION),
                                 param_remember(env, kDmParamRampupThreshold),
                                 param_remember(env, ZLM_PARAM_RAMPUPDETTILIM),
                                 param_remember(env, ZLM_PARAM_RAMPUPTILIM)};
    race q;
    bool owned_root = false;
    q.s = s;
    q.r = r;
    q.entry_seconds = distmip_run_seconds(s);
    q.entry_ticks = distmip_run_ticks(s);
    q.mode = distmip_rampup_resolve(param_int(env, ZLM_PARAM_RAMPUPDURATION), param_long(env, kDmParamRampupThreshold),
                                    param_dbl(env, ZLM_PARAM_RAMPUPTILIM), param_dbl(env, ZLM_PARAM_RAMPUPDETTILIM));
    *r = rampup_result{-1, -1, 0, 0, -kDmInf, kDmInf, 0};
    int result = 0;
    if (q.mode.mode == ZLM_RAMPUP_DISABLED) {
        *r = rampup_result{0, 0, -1, 0, -kDmInf, kDmInf, 0};
    } else {
        // Every worker races from the run's root node, borrowed.
        q.root = s->root_node;
        if (q.root == nullptr) {
            result = distmip_node_create(env, 0, 0, 0, &q.root);
            if (result == 0) {
                q.root->borrowed = 1;
                q.root->bound = -kDmInf;
                owned_root = true;
            }
        }
        if (result == 0) {
            q.marks = mem_env_alloc_array<race_mark>(env, std::max(1, s->nworkers));
            if (q.marks == nullptr) result = ZLMERR_NO_MEMORY;
            else begin_lap(q);
        }
        // Every wait for a worker is bounded (from the run's first call on):
        // a worker that stops answering in the race is dropped, not waited
        // for.
        distmip_bound_replies(s);
        if (result == 0) result = set_up(q);
        if (result == 0) begin_lap(q);
        if (result == 0) result = race_on(q);
        if (result != 0) {
            while (s->running.head != nullptr) {
                distmip_worker* w = s->running.head;
                distmip_list_unlink(&s->running, w);
                distmip_list_append(&s->paused, w);
            }
            stop_paused(q);
        }
        distmip_list_clear(&s->running);
        distmip_list_clear(&s->paused);
    }
    distmip_list_clear(&q.done);
    int improved = 0;
    const int inc = distmip_write_incumbent(s, &improved);
    if (result == 0) result = inc;
    if (r->incumbent > s->incumbent_obj) r->incumbent = s->incumbent_obj;
    advance_ticks(q);
    remove_forwarding(q);
    mem_free_env(env, &q.marks);
    // A root of the ramp-up's own leaves with it.
    if (owned_root) {
        for (int i = 0; i < s->nworkers; ++i)
            if (s->workers[i].node == q.root) s->workers[i].node = nullptr;
        distmip_node_free(env, &q.root);
    }
    s->rampup_time = distmip_run_seconds(s) - q.entry_seconds;
    if (param_int(env, ZLM_PARAM_MIPDISPLAY) > 0) {
        if (q.mode.mode == ZLM_RAMPUP_DISABLED) {
            distmip_log(s, "Skipped ramp-up.\n");
        } else {
            chan_print(env, env->channel[kChanResults], "\n");
            distmip_log(s, "Ramp-up finished (winner: %d).", r->winner);
            distmip_log(s, "Ramp-up time = %.2f sec. (%.2f ticks)", s->rampup_time,
                        distmip_run_ticks(s) - q.entry_ticks);
        }
    }
    if (duration_out != nullptr) *duration_out = q.mode.mode;
    for (const param_saved& p : saved) param_put_back(env, p);
    return result;
}

}  // namespace zelmo
