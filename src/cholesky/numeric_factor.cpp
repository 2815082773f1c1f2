// The per-iteration driver of the numeric factorization: one run over all
// panels, in the calling thread or on the thread team, then the pivot
// statistics and the timing line.
#include <cmath>
#include <cstring>

#include "barrier/barrier_records.hpp"
#include "cholesky/numeric.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"

namespace zelmo {

namespace {

// Runs one complete numeric factorization on records that the set-up has already built. It first
// fixes a policy (column generator, kernel and pivot rule) and copies it into each thread record,
// then walks the panels out of core, in the calling thread or on the team. Afterwards the
// per-record pivot counts and status are merged into the factor, and on success the pivot ratio
// and border block are refreshed. The team shares its task state through arrays and counters that
// live only for the duration of one call.
constexpr int kParamBarDisplay = 3010;
constexpr int kParamPlainFactor = 3024;
constexpr int kParamShift = 3031;
constexpr int kParamScheduling = 3036;
constexpr int kParamKernelChoice = 3038;

using u64 = std::uint64_t;

// The arrays of one parallel run, freed whatever way the run ends.
struct run_arrays {
    zlmenv* env;
    std::int32_t* resume_panel = nullptr;
    std::int64_t* resume_pos = nullptr;
    std::int32_t* task_state = nullptr;
    std::int64_t* task_work = nullptr;
    explicit run_arrays(zlmenv* e) : env(e) {}
    // Runs on every return from chol_factorize, early ones included. The records keep plain
    // pointers to these arrays, so they may be used only during the run and are set anew by the
    // next one.
    ~run_arrays() {
        mem_free_env(env, &resume_panel);
        mem_free_env(env, &resume_pos);
        mem_free_env(env, &task_state);
        mem_free_env(env, &task_work);
    }
    // A copy would free the same four arrays a second time.
    run_arrays(const run_arrays&) = delete;
    run_arrays& operator=(const run_arrays&) = delete;
};

// The normal-equations generator, reading the work record the context owns.
void normal_column(chol_factor_ctx* ctx, int j, double* x, detclock* counter) {
    chol_assemble_normal_column(static_cast<const barrier_work*>(ctx->owner), j, x, counter);
}

// The cone barrier's generator, reading the work record the context owns.
void cone_normal_column(chol_factor_ctx* ctx, int j, double* x, detclock* counter) {
    chol_cone_normal_column(static_cast<const barrier_work*>(ctx->owner), j, x, counter);
}

// A column formed ahead of the factorization, scattered back on its rows.
void formed_normal_column(chol_factor_ctx* ctx, int j, double* x, detclock* counter) {
    const cholesky_factor* f = ctx->factor;
    // snode holds the last column at a supernode's first column and the first column elsewhere.
    // For a supernode 4..6, column 5 has snode 4, so its rows start one place into the list of
    // column 4, at its own diagonal.
    const std::int32_t first = f->snode[j] >= j ? j : f->snode[j];
    const std::int32_t* rows = f->col_rows[first] + (j - first);
    const double* vals = f->formed + f->col_start[j];
    const std::int32_t count = f->col_count[j];
    // Assigns rather than adds, so whatever x held at these rows is replaced; other positions stay
    // untouched.
    for (std::int32_t t = 0; t < count; ++t) x[rows[t]] = vals[t];
    clk_charge(counter, 2 * static_cast<u64>(count));
}

// Decides once per factorization which generator gives the columns, which
// factor kernel runs and how the pivot rule treats a tiny pivot.
int choose_policy(chol_factor_ctx* ctx, const chol_thread_rec* r0, chol_run_policy* pol) {
    zlmenv* env = r0->env;
    *pol = chol_run_policy{};
    pol->kernel_choice = param_int(env, kParamKernelChoice);
    pol->shift = param_dbl(env, kParamShift);
    const auto* work = static_cast<const barrier_work*>(ctx->owner);
    // The owner decides: the cone barrier's work record first, then the
    // objective's Q, then one quadratic constraint, else A Theta A'.
    if (work != nullptr && ctx->quadratic == nullptr && ctx->third == nullptr && work->state != nullptr &&
        work->state->kind == 2) {
        // The generators for this case depend on the current iterate, so without iteration data no
        // column can be formed.
        if (work->iter_data == nullptr) return ZLMERR_BAD_ARGUMENT;
        const cholesky_factor* f = ctx->factor;
        // Columns formed in advance are used only while formed_valid is set; otherwise each column
        // is computed when it is asked for.
        pol->column = f != nullptr && f->formed != nullptr && f->formed_valid != 0 ? formed_normal_column
                                                                                  : cone_normal_column;
    } else if (ctx->quadratic != nullptr) {
        pol->column = qp_chol_q_column;
    } else if (ctx->third != nullptr) {
        pol->column = chol_qconstr_column;
    } else {
        if (work == nullptr || work->state == nullptr || work->iter_data == nullptr)
            return ZLMERR_BAD_ARGUMENT;
        pol->column = normal_column;
        pol->plain_generator = 1;
        // Only this generator with dense handling 1 asks for a zero assembled diagonal to be
        // replaced; in the other branches the flag keeps its cleared value.
        pol->fix_zero_diagonal = work->dense != nullptr && work->dense->handling == 1;
    }
    // Needs both a zero parameter and a quadratic or third owner, so the plain A Theta A' and cone
    // cases never take the regularising kernel.
    pol->regularised =
        param_int(env, kParamPlainFactor) == 0 && (ctx->quadratic != nullptr || ctx->third != nullptr);
    const barrier_state* problem = r0->problem;
    if (ctx->quadratic == nullptr && problem != nullptr && problem->densesplit != 0) {
        const bar_dense_split* dense = work != nullptr ? work->dense : nullptr;
        pol->border_scan = 1;
        // The border scan compares unpermuted indices with border_rows, so the map must be the one
        // that leads from factor position back to the original index; the dense kind decides which
        // array does that.
        pol->unpermute = dense != nullptr && dense->kind == 2 ? ctx->factor->perm : ctx->factor->iperm;
        pol->border_rows = problem->rows;
    }
    return 0;
}

}  // namespace

// Zero pivots are skipped for the smallest value: 4, 0, 0.5 gives 4 / 0.5 = 8. With n = 0 or only
// zeros, hi stays 0 and the result is 0 rather than a division by zero.
double chol_pivot_ratio(const double* pivots, int n, detclock* counter) {
    // Every nonzero pivot is held against both ends: a pivot that raises
    // the largest may still be the smallest so far (pivots 1, 2, 3).
    double hi = 0.0, lo = 1e75;
    for (int i = 0; i < n; ++i) {
        const double d = pivots[i];
        if (d > hi) hi = d;
        if (d != 0.0 && std::fabs(d) < lo) lo = std::fabs(d);
    }
    clk_charge(counter, static_cast<u64>(n > 0 ? n : 0));
    return hi / lo;
}

// Needs the records from chol_factor_numeric. Returns 0 or an error code, and leaves the pivot
// statistics in the factor.
int chol_factorize(chol_factor_ctx* ctx, detclock* caller) {
    if (ctx == nullptr || ctx->factor == nullptr || ctx->factor->numeric == nullptr)
        return ZLMERR_NO_MEMORY;
    cholesky_factor* f = ctx->factor;
    chol_thread_rec* rec = f->numeric;
    chol_thread_rec& r0 = rec[0];
    zlmenv* env = r0.env;
    const int threads = r0.threads;
    const int n = f->n;
    // Values out of core go through the store, in the calling thread.
    const bool ooc = f->values == nullptr && f->out_of_core && r0.ooc != nullptr && f->ooc.window != nullptr;
    if (f->values == nullptr && !ooc) return ZLMERR_NO_MEMORY;

    chol_run_policy pol;
    if (int st = choose_policy(ctx, &r0, &pol); st != 0) return st;
    // Refreshed on every call because the context, the value arrays and the policy can differ from
    // the last run. The counts start at zero and min_pivot at 1e75 so that the merge after the run
    // gives correct sums and a correct minimum, even for records that did no work.
    for (int i = 0; i < threads; ++i) {
        chol_thread_rec& r = rec[i];
        r.context = ctx;
        r.values = f->values;
        r.diag = f->diag;
        r.diag_ref = f->diag_ref;
        r.neg_pivots = 0;
        r.dropped_pivots = 0;
        r.ratio_target = &f->pivot_ratio;
        r.min_pivot = 1e75;
        r.status = 0;
        r.policy = pol;
    }
    const int display = param_int(env, kParamBarDisplay);
    clk_timer local;
    clk_timer_init(&local);
    if (display >= 2) clk_timer_start(env, &local);
    // Zero is kPanelPending. Flags left from the previous factorization would make panels look
    // finished before they are computed.
    if (f->panel_done != nullptr)
        std::memset(f->panel_done, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n));

    const int setting = param_int(env, kParamScheduling);
    // Setting 2 forces the resumable walk, 0 picks it unless there is a single task, and any other
    // value selects the blocking one.
    const bool resumable = setting == 2 || (setting == 0 && r0.task_count != 1);
    run_arrays runs(env);
    // Both counters sit on this stack frame and are shared by all records through pointers, so no
    // worker may touch them after this call returns.
    std::int32_t next_task = 0, next_charge = 0;
    if (threads > 1) {
        // Indexed by task. A task covers at least one column, so n entries are enough for any task
        // list.
        runs.task_work = static_cast<std::int64_t*>(mem_env_calloc(env, static_cast<u64>(n), sizeof(std::int64_t)));
        runs.task_state = mem_env_alloc_array<std::int32_t>(env, n);
        if (resumable) {
            runs.resume_panel = mem_env_alloc_array<std::int32_t>(env, n);
            runs.resume_pos = mem_env_alloc_array<std::int64_t>(env, n);
        }
        if (runs.task_work == nullptr || runs.task_state == nullptr ||
            (resumable && (runs.resume_panel == nullptr || runs.resume_pos == nullptr)))
            return ZLMERR_NO_MEMORY;
        for (int i = 0; i < n; ++i) runs.task_state[i] = kTaskFree;
        if (resumable)
            for (int i = 0; i < n; ++i) {
                // −1 cannot be a panel or a position, so it marks a task that has no saved place
                // to resume from.
                runs.resume_panel[i] = -1;
                runs.resume_pos[i] = -1;
            }
    }
    const thr_task_fn body = resumable ? chol_worker_resumable : chol_worker_blocking;
    for (int i = 0; i < threads; ++i) {
        chol_thread_rec& r = rec[i];
        r.next_task = &next_task;
        r.next_charge = &next_charge;
        r.resume_panel = runs.resume_panel;
        r.resume_pos = runs.resume_pos;
        r.task_state = runs.task_state;
        r.task_work = runs.task_work;
        // Each thread counts on from the caller's current ticks instead of from its own earlier
        // total.
        r.own->count.store(clk_count(caller), std::memory_order_relaxed);
        r.caller = caller;
        r.run_threads = threads;
        // The set-up leaves fn null and binds each job to its record; the body is chosen here
        // because the scheduling setting is read again in each run.
        r0.jobs[i].fn = body;
    }

    int ooc_status = 0;
    if (ooc) {
        ooc_status = chol_ooc_factorize(&r0, caller);
    } else if (threads == 1) {
        chol_factor_panels(&r0, 0, n, caller);
    } else {
        const int st = thr_team_run_untimed(env, r0.jobs, threads);
        if (st == kErrNotEnoughThreads) {
            // No team, or not enough idle members: nothing ran. The walk of
            // one thread gives the same factor, charged as one thread is.
            chol_factor_panels(&r0, 0, n, caller);
        } else if (st != 0) {
            // Leaves before the merge, so the factor keeps the statistics of the earlier run.
            return st;
        } else {
            // Charges finished tasks from next_charge on to the caller. Work is divided by the
            // thread count, as it was done side by side: 800 units on 4 threads add 200 ticks.
            for (int k = next_charge; k < r0.task_count; ++k)
                if (runs.task_state[k] == kTaskDone)
                    caller->count.store(clk_count(caller) + static_cast<u64>(runs.task_work[k]) /
                                                                static_cast<u64>(threads),
                                        std::memory_order_relaxed);
        }
    }

    int neg = 0, dropped = 0;
    double lo = 1e75;
    int status = ooc_status;
    // Stops at the first failing record, whose status becomes the result. An out-of-core failure
    // skips the loop, leaving the counts at 0 and the minimum at 1e75.
    for (int i = 0; i < threads && status == 0; ++i) {
        neg += rec[i].neg_pivots;
        dropped += rec[i].dropped_pivots;
        if (rec[i].min_pivot < lo) lo = rec[i].min_pivot;
        if (rec[i].status != 0) {
            status = rec[i].status;
            break;
        }
    }
    f->neg_pivots = neg;
    f->dropped_pivots = dropped;
    f->min_pivot = lo;
    clk_charge(caller, 2 * static_cast<u64>(threads) + static_cast<u64>(n));
    if (status != 0) {
        // The failure is passed on by the return value. The pivot ratio, the border block and the
        // factorization count are not updated on this path.
        r0.status = 0;
        return status;
    }
    f->pivot_ratio = chol_pivot_ratio(f->diag, n, caller);
    chol_border_block_fill(&r0, caller);
    ++f->factorizations;
    // Stamped after the count goes up, so the stamp equals the number of the factorization whose
    // values the block holds, and is never 0 once filled.
    if (r0.border_block != nullptr) r0.border_stamp = f->factorizations;
    if (display >= 2) {
        double t = clk_timer_seconds(env, &local);
        // The floor keeps the rate finite on very short runs: 5e6 units in 0.004 s are shown as
        // 0.01 s and 500 Mflops.
        if (t < 0.01) t = 0.01;
        chan_print(env, env->channel[kChanResults],
                   "       %.2fs (%.2f ticks) for iteration (%.2fs, %.0f Mflops for lin. solve)\n",
                   clk_timer_seconds(env, &r0.iter_timer), clk_timer_ticks(env, &r0.iter_timer), t,
                   (r0.factor_work + r0.formation_work) / t / 1000000.0);
        // Restarted after printing, so the next line reports the time since this one.
        clk_timer_start(env, &r0.iter_timer);
    }
    return 0;
}

}  // namespace zelmo
