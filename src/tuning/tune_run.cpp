// The test loop of tuning: for each problem and each test of a batch, the
// parameters, the run's limit and the pruning of tests that cannot win, the
// progress line and the tuning callback, the optimizer run, its
// measurement and its record in the results table.
#include <cctype>
#include <cmath>
#include <cstring>

#include "analysis/analysis.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/benders/benders.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/mip.hpp"
#include "mip/async_progress.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip_results.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/progress.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "tuning/tuning.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kParamTuningDisplay = 1113;
constexpr int kParamTiLim = 1039;
constexpr int kParamDetTiLim = 1127;
constexpr double kNone = 1e75;
constexpr double kLimitSet = 1e74;
constexpr int kChangeUnscaled = 17;

// The per-run limit is cut to 1.1 times the best time so far, but times of
// a tenth of a unit or less say too little to cut anything by.
constexpr double kMeaningful = 0.1;
constexpr double kRunSlack = 1.1;

// The finished runs of one test on problems 0 .. nprob-1, summed or at
// their worst; kNone when a run is missing or unfinished.
double test_score(const tune_results* r, int k, int nprob, int measure) {
    if (k >= r->test_rows || nprob > r->problem_slots) return kNone;
    double score = 0.0;
    for (int i = 0; i < nprob; ++i) {
        const tune_result& x = r->rows[k][i];
        if (x.valid == 0 || !tune_status_solved(x.status)) return kNone;
        if (measure == ZLM_TUNE_MINMAX)
            score = std::fmax(score, x.measure);
        else
            score += x.measure;
    }
    return score;
}

// The problem's name for the headers, "(null)" when it cannot be had.
void problem_name(zlmenv* env, zlmlp* lp, char* buf, std::int64_t size) {
    std::int64_t surplus = 0;
    if (lp_get_probname(env, lp, buf, size, &surplus) != 0) std::snprintf(buf, static_cast<std::size_t>(size), "(null)");
}

void print_result_lines(zlmenv* env, zlmlp* lp, int status, double seconds, double ticks, int is_mip, int method,
                        int pfeas, int dfeas, double objective, double bound) {
    zlmchannel* ch = env->channel[kChanResults];
    char text[kStatStringMax + 8];
    if (lp_get_statstring(status, text) == nullptr && text[0] == '\0') std::snprintf(text, sizeof(text), "Unknown");
    if (std::strlen(text) > 1) {
        const unsigned char c0 = static_cast<unsigned char>(text[0]);
        const char first = c0 < 128 ? static_cast<char>(std::toupper(c0)) : text[0];
        chan_print(env, ch, "   %c%s.\n", first, text + 1);
    } else {
        chan_print(env, ch, "   %s.\n", text);
    }
    chan_print(env, ch, "   Time = %.2f sec. (%.2f ticks)", seconds, ticks);
    if (is_mip) {
        if (pfeas)
            chan_print(env, ch, "  Objective = %g   Best bound = %g \n", objective, bound);
        else
            chan_print(env, ch, "  No integer solution.  Best bound = %g \n", bound);
    } else if ((method == ZLM_ALG_PRIMAL && !pfeas) || (method == ZLM_ALG_DUAL && !dfeas)) {
        chan_print(env, ch, lp_is_scaled(lp) ? "  Scaled infeas = %g\n" : "  Infeasibility = %g\n", objective);
    } else {
        chan_print(env, ch, "  Objective = %g\n", objective);
    }
}

// A QP goes through the public QP entry, so whichever QP optimizer the
// library holds serves the runs; inside the tuning task the entry's driver
// finds the environment busy and runs on this thread.
int optimize(zlmenv* env, zlmlp* lp) {
    if (lp_is_mip(lp)) return lpopt_drive_mip(env, lp, nullptr);
    if (lp_has_qobj_type(lp)) {
        const int st = ZLMqpopt(reinterpret_cast<ZLMCENVptr>(env), reinterpret_cast<ZLMLPptr>(lp));
        // The entry printed its failure already.
        return st > 0 ? -st : st;
    }
    return lpopt_solve_lp(env, lp, nullptr);
}

// After the problem's last test: the loop's traces come off the problem; a
// problem read here for this batch goes, one the set holds stays.
void release_problem(zlmenv* env, tune_problem* e, zlmlp** lp) {
    if (*lp == nullptr) return;
    // A problem the set read and keeps is nobody else's: it stays as the
    // last test left it, as it does between the tests of one batch, and
    // the set's end takes it away.
    if (*lp == e->problem && e->file_name != nullptr) {
        *lp = nullptr;
        return;
    }
    lp_unscale(env, *lp);
    chg_notify(env, *lp, kChangeUnscaled);
    if ((*lp)->mip != nullptr) mst_free_set(env, &(*lp)->mip->mipstarts);
    if (*lp != e->problem) lp_free(env, lp);
    *lp = nullptr;
}

struct run_values {
    int status;
    int method;
    int type;
    int pfeas;
    int dfeas;
    double objective;
    double bound;
    std::int64_t iterations;
    std::int64_t nodes;
};

// The solution information of a finished run. A failure of the solution
// information itself ends the loop; the other reads keep their defaults.
int read_outcome(zlmenv* env, zlmlp* lp, run_values* v) {
    v->status = lp->status;
    if (int st = lp_solninfo(env, lp, &v->method, &v->type, &v->pfeas, &v->dfeas); st != 0) return st;
    if (v->pfeas) {
        double obj = 0.0;
        if (lp_get_objval(env, lp, &obj) == 0) v->objective = obj;
    }
    if (lp_is_mip(lp)) {
        if (v->method == ZLM_ALG_MIP) {
            double b = 0.0;
            if (mip_get_best_objval(env, lp, &b) == 0) v->bound = b;
            v->nodes = mip_get_node_cnt(env, lp);
        }
        int st = 0;
        const std::int64_t it = mip_get_itcnt(env, lp, &st);
        if (st == 0) v->iterations = it;
        return 0;
    }
    if (v->dfeas && v->method == ZLM_ALG_BARRIER) {
        double dual = 0.0;
        const int st = qual_get_dbl_quality(env, lp, &dual, ZLM_DUAL_OBJ, nullptr);
        // A library whose quality measures lack the dual objective keeps
        // the primal objective of the crossed-over solution.
        if (st == 0)
            v->objective = dual;
        else if (st != ZLMERR_BAD_ARGUMENT)
            return st;
    }
    if (v->method != ZLM_ALG_NONE) {
        int st = 0;
        const std::int64_t it = lp_get_itcnt(env, lp, &st);
        if (st == 0) v->iterations = it;
    }
    return 0;
}

// The statistics of a MIP search that the MIP catalogue reads: where the
// incumbent was found, what the tree left open, and the root passes. The
// root figures are held in the minimizing sense already, as the record's
// objective and bound are.
void record_mip_statistics(zlmenv* env, zlmlp* lp, tune_result* r) {
    if (!lp_is_mip(lp) || !bc_results_available(lp) || lp->search_stats == nullptr) return;
    // The incumbent's provenance lives with the search that found it: the
    // reduced problem of a presolved copy when there is one.
    zlmlp* searched = bc_searched_problem(lp);
    if (searched == nullptr || searched->mip == nullptr || searched->mip->solve_state == nullptr) searched = lp;
    mip_solve_state* state = searched->mip != nullptr ? searched->mip->solve_state : nullptr;
    const incumbent_store* store = mip_state_incumbent_store(state);
    r->incumbent_serial = store != nullptr && inc_has_incumbent(store) ? inc_get_serial(store) : -1;
    int st = 0;
    const std::int64_t left = mip_get_nodes_left(env, lp, &st);
    r->open_nodes_left = st == 0 ? left : -1;
    std::int64_t passes = 0;
    mipprog_stats_summary(lp->search_stats, &r->root_obj_after_cuts, &r->root_first_lp_obj, &r->root_seconds,
                          &r->root_lp_seconds, &r->root_ticks, &r->root_lp_ticks, &r->root_iterations_after_cuts,
                          &r->root_lp_iterations, &r->root_restarts, &passes, &r->presolved_cols,
                          &r->presolved_rows);
    r->root_lp_solves = passes;
    // A summary over no pass at all says nothing: the run has no statistics.
    if (r->root_restarts < 0) r->root_restarts = -1;
}

void record(tune_result* r, const run_values& v, double sense, double measure) {
    *r = tune_result{};
    r->valid = 1;
    r->status = v.status;
    r->method = v.method;
    r->primal_feasible = v.pfeas;
    r->dual_feasible = v.dfeas;
    r->objective = v.objective * sense;
    r->best_bound = v.bound * sense;
    if (v.method == ZLM_ALG_MIP) {
        const double gap = (r->objective - r->best_bound) / (std::fabs(r->objective) + 1e-10);
        r->rel_gap = gap > 0.0 ? gap : 0.0;
    } else {
        r->rel_gap = kNone;
    }
    r->measure = measure;
    r->iterations = v.iterations;
    r->nodes = v.nodes;
    // A run without MIP statistics; record_mip_statistics fills them in.
    r->root_iterations_after_cuts = -1;
    r->root_lp_iterations = -1;
    r->root_lp_solves = -1;
    r->open_nodes_left = -1;
    r->incumbent_serial = -1;
    r->root_restarts = -1;
}

}  // namespace

double tune_best_reference(const tune_results* results, int first, int nprob, int measure) {
    double best = kNone;
    if (results == nullptr) return best;
    for (int k = 0; k < first; ++k) best = std::fmin(best, test_score(results, k, nprob, measure));
    clk_charge_env(nullptr, static_cast<std::uint64_t>(first) * static_cast<std::uint64_t>(nprob));
    return best;
}

double tune_run_limit(int nprob, int measure, double cur, double best, double accumulated, double run_limit) {
    if (nprob <= 1) return cur > kMeaningful ? std::fmin(kRunSlack * cur, run_limit) : run_limit;
    if (measure == ZLM_TUNE_MINMAX) {
        if (accumulated >= best) return -1.0;
        return best > kMeaningful ? std::fmin(kRunSlack * best, run_limit) : run_limit;
    }
    const double rest = best - accumulated;
    if (rest <= 0.0) return -1.0;
    return rest > kMeaningful ? std::fmin(kRunSlack * rest, run_limit) : run_limit;
}

double tune_remaining_estimate(int measure, int first, int ntests, const double* accumulated, double best) {
    double sum = 0.0;
    for (int k = first; k < ntests; ++k) {
        if (!(accumulated[k] < best)) continue;
        sum += measure == ZLM_TUNE_MINMAX ? kRunSlack * best : kRunSlack * (best - accumulated[k]);
    }
    return sum;
}

double tune_progress(const tune_progress_in& in) {
    const int h = in.hint;
    if (h == -3) return 0.0;
    const double n = in.nprob, t = in.ntests, s = in.first, j = in.test, b = in.run_limit;
    const double e = in.elapsed + 1e-4;
    double a = 0.0;
    if (h == -2 || h == -1) {
        a = (t + (t - s) * (n - 1) - j) * b;
        if (h == -2) a += 3.0 * n * b;
        a = std::fmin(a, in.remaining);
        if (in.have_best) {
            double g;
            if (in.nprob <= 1) {
                g = (t - j) * kRunSlack * in.cur;
                if (h == -2) g += 3.0 * in.cur;
            } else {
                g = tune_remaining_estimate(in.measure, in.first, in.ntests, in.accumulated, in.best);
                if (h == -2) g += in.measure == ZLM_TUNE_MINMAX ? 3.0 * n * in.best : 3.0 * in.best;
            }
            a = std::fmin(g, a);
        }
        return 100.0 * e / (e + a);
    }
    double g;
    if (in.have_best) {
        g = in.nprob <= 1 ? (h + t - j + 1) * kRunSlack * in.cur
                          : tune_remaining_estimate(in.measure, in.first, in.ntests, in.accumulated, in.best) +
                                (h + 1) * in.best;
    } else {
        g = (t + (t - s) * (n - 1) + n * (h + 30) - j) * b;
    }
    return 100.0 * e / (e + std::fmin(g, in.remaining));
}

int tune_run(zlmenv* env, tune_problem_set* set, tune_test_list* tests, int first_batch, int measure, int first,
             double time_limit, double tick_limit, double run_limit, clk_timer* timer, int deterministic, int hint,
             double* progress, tune_results** results_p, int* tune_status) {
    *tune_status = 0;
    const int nprob = set->count;
    const int ntests = tests->count;
    double* accumulated = nullptr;
    if (nprob > 1) {
        accumulated = static_cast<double*>(mem_env_calloc(env, static_cast<std::uint64_t>(ntests > 0 ? ntests : 1), sizeof(double)));
        if (accumulated == nullptr) return ZLMERR_NO_MEMORY;
    }
    int status = 0;
    tune_results* results = *results_p;
    if (results == nullptr) {
        results = tune_results_create(env, set, tests, &status);
        if (status != 0) {
            mem_free_env(env, &accumulated);
            return status;
        }
    }

    double best = first > 0 ? tune_best_reference(results, first, nprob, measure) : kNone;
    int have_best = best < 1e74 ? 1 : 0;
    double cur = best;
    cb_lp_fn callback = nullptr;
    void* callback_handle = nullptr;
    lim_get_tuning_callback(env, &callback, &callback_handle);
    zlmchannel* out = env->channel[kChanResults];
    const double overall = deterministic ? tick_limit : time_limit;

    // The problems read from files stay open only for their own tests: a
    // failure mid-way leaves at most the current one to release.
    tune_problem* open_entry = nullptr;
    zlmlp* lp = nullptr;
    int reached = 0;
    for (int i = 0; status == 0 && *tune_status == 0 && i < nprob; ++i) {
        reached = i + 1;
        tune_problem* e = &set->entries[i];
        lp = e->problem;
        // An entry read from a file keeps its problem from the set's start;
        // one that does not is read afresh for this batch.
        if (lp == nullptr && e->file_name != nullptr && (status = tune_read_entry(env, e, &lp)) != 0) break;
        open_entry = e;
        bend_free_record(env, &lp->benders);
        char name[256];
        bool named = false;
        // The loop's own visits of the tests, besides the runs' work.
        clk_charge_env(env, static_cast<std::uint64_t>(ntests - first > 0 ? ntests - first : 0) + 1);
        for (int k = first; k < ntests; ++k) {
            if (k < results->test_rows && i < results->problem_slots && results->rows[k][i].valid) continue;
            status = param_reset_for_tuning(env);
            if (status == 0) status = param_set_apply(env, tests->fixed);
            if (status == 0) status = param_set_apply(env, tests->base);
            if (status == 0) status = param_set_apply(env, tests->tests[k]);
            if (status != 0) break;
            const int display = param_int(env, kParamTuningDisplay);
            if (display != 0 && k == first && (first_batch || nprob > 1)) {
                if (!named) problem_name(env, lp, name, sizeof(name));
                named = true;
                chan_print(env, out, first_batch ? "\nTuning on %sproblem '%s'\n" : "\nMore tuning on %sproblem '%s'\n",
                           "", name);
            }

            double limit = tune_run_limit(nprob, measure, cur, best, nprob > 1 ? accumulated[k] : 0.0, run_limit);
            if (limit < 0.0) continue;
            const double elapsed = deterministic ? clk_timer_ticks(env, timer) : clk_timer_seconds(env, timer);
            const double remaining = std::fmax(0.0, overall - elapsed);
            // No run may outlast the whole run's limit: its own limit is cut
            // to what is left, so the call ends within one run's overrun.
            // With nothing left the call is over, and a run that could only
            // stop at once would still pay its whole set-up past the limit.
            if (overall < kLimitSet && remaining <= 0.0) {
                status = deterministic ? ZLM_STAT_ABORT_DETTIME_LIM : ZLM_STAT_ABORT_TIME_LIM;
                break;
            }
            if (overall < kLimitSet) limit = std::fmin(limit, remaining);
            status = param_set_dbl(env, deterministic ? kParamDetTiLim : kParamTiLim, limit);
            if (status != 0) break;

            const tune_progress_in pin{hint, nprob, ntests, first, k, run_limit, elapsed, remaining,
                                       have_best, cur, best, measure, accumulated};
            *progress = std::fmax(*progress, tune_progress(pin));
            if (display != 0 && *progress >= 1.0)
                chan_print(env, out, "\nTuning progress: %d%%\n\n", static_cast<int>(*progress));
            if (display != 0) {
                chan_print(env, out, "Test '%s':\n", tests->names[k]);
                if (display > 1) {
                    param_set_print(env, tests->tests[k]);
                    chan_print(env, out, "\n");
                }
                chan_flush(out);
            }

            const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
            run_values v{0, ZLM_ALG_NONE, 0, 0, 0, kNone * sense, -kNone * sense, 0, 0};

            if (callback != nullptr) {
                double info[5] = {*progress, clk_timer_origin(timer) + time_limit,
                                  clk_timer_tick_origin(timer) + tick_limit, clk_timer_origin(timer),
                                  clk_timer_tick_origin(timer)};
                env_lock_guard guard{};
                thr_env_lock_enter(&guard, env);
                const int answer = callback(reinterpret_cast<ZLMCENVptr>(env), info, ZLM_CALLBACK_TUNING, callback_handle);
                thr_env_lock_leave(&guard);
                if (answer != 0) {
                    *tune_status = ZLM_TUNE_ABORT;
                    break;
                }
            }

            clk_timer run_timer{};
            clk_timer_init(&run_timer);
            clk_timer_start(env, &run_timer);
            void* saved_current = env->current_problem_1;
            env->current_problem_1 = lp;
            status = optimize(env, lp);
            env->current_problem_1 = saved_current;
            if (status == 0) status = read_outcome(env, lp, &v);
            if (status == 0) status = lim_check_termination(env);
            if (status != 0) break;
            const double seconds = clk_timer_seconds(env, &run_timer);
            const double ticks = clk_timer_ticks(env, &run_timer);
            const double measure_value = deterministic ? ticks : seconds;
            if (tune_status_solved(v.status) && cur > kMeaningful) {
                cur = std::fmin(cur, measure_value);
                have_best = 1;
            }
            if (nprob > 1) {
                if (measure == ZLM_TUNE_MINMAX)
                    accumulated[k] = std::fmax(accumulated[k], measure_value);
                else
                    accumulated[k] += measure_value;
            }
            if (display != 0)
                print_result_lines(env, lp, v.status, seconds, ticks, lp_is_mip(lp), v.method, v.pfeas, v.dfeas,
                                   v.objective, v.bound);
            if (v.status == ZLM_STAT_ABORT_USER || v.status == ZLMMIP_ABORT_FEAS || v.status == ZLMMIP_ABORT_INFEAS) {
                *tune_status = ZLM_TUNE_ABORT;
                break;
            }
            if ((status = tune_results_reserve(env, results, k, i)) != 0) break;
            record(&results->rows[k][i], v, sense, measure_value);
            record_mip_statistics(env, lp, &results->rows[k][i]);
        }
        release_problem(env, e, &lp);
        open_entry = nullptr;
    }
    if (open_entry != nullptr) release_problem(env, open_entry, &lp);
    // Problems the loop never reached leave it as the others do.
    for (int i = reached; i < nprob; ++i) {
        zlmlp* left = set->entries[i].problem;
        if (left != nullptr) release_problem(env, &set->entries[i], &left);
    }

    if (status == ZLM_STAT_ABORT_TIME_LIM) {
        status = 0;
        *tune_status = ZLM_TUNE_TILIM;
    } else if (status == ZLM_STAT_ABORT_DETTIME_LIM) {
        status = 0;
        *tune_status = ZLM_TUNE_DETTILIM;
    } else if (status == ZLM_STAT_ABORT_USER || status == ZLMMIP_ABORT_FEAS || status == ZLMMIP_ABORT_INFEAS) {
        status = 0;
        *tune_status = ZLM_TUNE_ABORT;
    }
    *results_p = results;
    mem_free_env(env, &accumulated);
    return status;
}

}  // namespace zelmo
