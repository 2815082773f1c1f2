// Cut sweeps: every subproblem visited at one master point in up to three
// passes (the skip rule first, then the ones left over, then from scratch),
// and the in-out search that separates at a combination of the stability
// centre and the master solution until a cut cuts off the solution itself.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/benders/benders.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Turns one master point into cuts, a status and, when the subproblems all solve, a whole solution
// of the working problem. bend_cut_sweep does the work; the optimality, ray and check entries only
// set its input fields and pass the call on. The stabilized search calls it repeatedly, moving the
// point between sweeps in buffers that belong to the decomposition, so two searches must not share
// one decomposition at the same time. A sweep reports limits through its result record and keeps
// the return value for failures, whereas bend_check_point and the search's closing check return a
// stop status directly.
constexpr int kParamAdvInd = 1001;
// Tested with a strict comparison, so the fourth miss forces the search onto x and the fifth sweep
// is the last.
constexpr int kMissesBeforeForced = 3;

}  // namespace

int bend_is_stop_status(int status) {
    return lim_is_time_limit_status(status) || lim_is_dettime_limit_status(status) || status == ZLM_STAT_ABORT_USER
               ? 1
               : 0;
}

// Rounds *v up to a power of two and records it for entry k: 5 becomes 8, 0.3 becomes 0.5, and 8
// stays 8. Scaling by such a factor changes only exponents, so it adds no rounding error short of
// overflow or underflow. *v must be positive for the logarithm to make sense.
int bend_scale_pow2(zlmenv* env, double** scales, int count, int k, double* v) {
    if (*scales == nullptr) {
        *scales = blk_alloc<double>(env_allocator(env), std::max(count, 1));
        if (*scales == nullptr) return ZLMERR_NO_MEMORY;
        // No power of two is negative, so -1 marks an entry without a scale; bend_scale_reset puts
        // the same mark back.
        std::fill(*scales, *scales + count, -1.0);
    }
    (*scales)[k] = std::exp2(std::ceil(std::log2(*v)));
    *v = (*scales)[k];
    return 0;
}

void bend_scale_reset(double** scales, int k) {
    if (scales != nullptr && *scales != nullptr) (*scales)[k] = -1.0;
}

int bend_cut_sweep(zlmenv* env, const bend_sweep_in& in, bend_sweep_result* out) {
    benders_decomposition* d = in.decomposition;
    for (int k = 0; k < d->count; ++k) d->subproblems[k]->point_state = 0;
    const param_saved adv = param_remember(env, kParamAdvInd);
    param_store_int_unchecked(env, kParamAdvInd, 1);
    // A later rise in this count shows that a cut was found but the pool already held it, which
    // differs from finding none.
    const int dups_before = in.pool != nullptr ? cpool_dup_hits(in.pool) : 0;
    // The subproblems write their parts into a buffer of the sweep: the
    // caller's solution changes only when the whole point completes.
    const bend_model* model = d->model;
    bend_sweep_in run = in;
    env_array<double> part(env, in.full_solution != nullptr ? d->working_columns : 0);
    if (in.full_solution != nullptr) {
        if (part.p == nullptr) return ZLMERR_NO_MEMORY;
        run.full_solution = part.p;
    }
    bend_sweep_out acc{};
    int status = 0, rc = 0;
    bool stopped = false;
    auto all_solved = [&] { return acc.solved >= d->count; };
    // With eta_update set, the sweep leaves out pass 0 and starts at pass 1.
    const int first_mode = in.eta_update != 0 ? 1 : 0;
    for (int mode = first_mode; mode <= 1 && rc == 0; ++mode) {
        // Only the status is cleared between passes; the counts in acc carry over, and the
        // all-solved test relies on that.
        acc.status = 0;
        rc = bend_cuts_from_subproblems(env, run, &acc, mode);
        if (rc != 0) break;
        if (bend_is_stop_status(acc.status)) {
            status = acc.status;
            stopped = true;
            break;
        }
        // The first nonzero status is kept, so a later pass cannot hide it.
        if (status == 0) status = acc.status;
        if (all_solved()) break;
        // With a pool, only a cut that was added ends the passes early; without one, a violation
        // is enough.
        if (in.pool != nullptr ? acc.cuts > 0 : acc.violated != 0) break;
    }
    if (rc == 0 && !stopped && !all_solved()) {
        const bool no_new_dups = in.pool == nullptr || cpool_dup_hits(in.pool) == dups_before;
        // A solve from scratch is worth its cost when nothing was violated, when a violation gave
        // neither a new cut nor a duplicate, or when an eta_update sweep met no infeasible or
        // unbounded subproblem.
        const bool scratch = acc.violated == 0 || (in.pool != nullptr && acc.cuts == 0 && no_new_dups) ||
                             (in.eta_update != 0 && acc.feasibility_issue == 0 && acc.unbounded == 0);
        if (scratch) {
            param_store_int_unchecked(env, kParamAdvInd, 0);
            acc.status = 0;
            rc = bend_cuts_from_subproblems(env, run, &acc, 2);
            if (rc == 0 && bend_is_stop_status(acc.status)) {
                status = acc.status;
                stopped = true;
            } else if (rc == 0 && status == 0) {
                status = acc.status;
            }
        }
    }
    // Done before rc is examined, so a failed pass also gives the caller's setting back.
    param_put_back(env, adv);
    if (rc != 0) return rc;
    const bool solved_all = all_solved() && acc.unbounded == 0;
    if ((acc.unbounded != 0 || status != 0) && !bend_is_stop_status(status)) {
        const bool no_new_dups = in.pool == nullptr || cpool_dup_hits(in.pool) == dups_before;
        // A bad status stands only if the sweep gained nothing. A new cut, a duplicate hit or,
        // without a pool, a violation lets the caller continue, so the status is cleared.
        if (no_new_dups && acc.cuts == 0 && (acc.violated == 0 || in.pool != nullptr)) {
            if (acc.unbounded != 0) status = ZLM_STAT_UNBOUNDED;
        } else {
            status = 0;
        }
    }
    if (in.full_solution != nullptr && acc.feasibility_issue == 0 && solved_all) {
        // The master's columns take the values of the separated point, so they agree exactly with
        // what the caller passed.
        for (std::int32_t j = 0; j < model->master_columns; ++j) part[model->master_map[j]] = in.point[j];
        clk_charge_env(env, 3 * static_cast<std::uint64_t>(model->master_columns));
        double value = 0.0;
        if (in.best_value != nullptr) bend_map_to_master(env, model, part.p, nullptr, &value);
        // The comparison is strict, so a tie keeps the caller's earlier solution; without
        // best_value, any completed point is copied.
        if (in.best_value == nullptr || value < *in.best_value) {
            if (in.best_value != nullptr) *in.best_value = value;
            std::copy(part.p, part.p + d->working_columns, in.full_solution);
            if (in.best_status != nullptr) {
                int joined = ZLM_STAT_OPTIMAL;
                // Zero means the statuses do not combine, and stopping there keeps a later
                // subproblem from replacing it.
                for (int k = 0; k < d->count && joined != 0; ++k) {
                    const int u = d->subproblems[k]->last_status;
                    joined = bend_lp_status(joined, &u, 1);
                }
                *in.best_status = joined;
            }
            clk_charge_env(env, 2 * static_cast<std::uint64_t>(d->working_columns));
        }
    }
    clk_charge_env(env, static_cast<std::uint64_t>(d->count));
    if (lim_is_time_limit_status(status)) status = ZLM_STAT_ABORT_TIME_LIM;
    else if (lim_is_dettime_limit_status(status)) status = ZLM_STAT_ABORT_DETTIME_LIM;
    if (out != nullptr) {
        out->feasibility_issue = acc.feasibility_issue;
        out->violated = acc.violated;
        out->cuts = acc.cuts;
        out->feasibility_cuts = acc.feasibility_cuts;
        out->nonzeros = acc.nonzeros;
        out->status = status;
        out->infeasible_all = acc.infeasible_all;
        out->all_solved = solved_all ? 1 : 0;
        out->refused = acc.refused;
    }
    return 0;
}

int bend_cut_sweep_opt(zlmenv* env, bend_sweep_in in, bend_sweep_result* out) {
    in.feasibility_form = 0;
    const int rc = bend_cut_sweep(env, in, out);
    // Cleared even when the point was completed, so callers of this entry cannot use the flag to
    // detect a full solution.
    if (out != nullptr) out->all_solved = 0;
    return rc;
}

int bend_cut_sweep_ray(zlmenv* env, bend_sweep_in in, bend_sweep_result* out) {
    in.feasibility_form = 1;
    in.eta_update = 0;
    in.full_solution = nullptr;
    return bend_cut_sweep(env, in, out);
}

// Sweeps without a pool or a best value, so full_solution is overwritten whenever the point
// completes. A status other than a stop status is dropped, leaving the caller only the three flags
// to judge by.
int bend_check_point(zlmenv* env, benders_decomposition* d, double* point, int eta_update, double* full_solution,
                     int* feasibility_issue, int* violated, int* all_solved) {
    bend_sweep_in in{};
    in.threshold = 1e75;
    in.decomposition = d;
    in.point = point;
    in.evaluation = point;
    in.eta_update = eta_update;
    in.full_solution = full_solution;
    bend_sweep_result r{};
    if (int rc = bend_cut_sweep(env, in, &r); rc != 0) return rc;
    if (feasibility_issue != nullptr) *feasibility_issue = r.feasibility_issue;
    if (violated != nullptr) *violated = r.violated;
    if (all_solved != nullptr) *all_solved = r.all_solved;
    return bend_is_stop_status(r.status) ? r.status : 0;
}

// Separates at p = lambda * w + (1 - lambda) * x, where w is a working copy of the centre. With
// lambda 0.5, w 0 and x 8, sweeps that find no violation try 4, 6, 7, 7.5 and finally 8.
int bend_separate_stabilized(zlmenv* env, bend_sweep_in in, double lambda, const double* x, int at_candidate,
                             int update_centre, int stop_on_infeasible, bend_sweep_result* out, int* sweeps) {
    benders_decomposition* d = in.decomposition;
    const int n = d->n;
    double* c = d->start_copy;
    double* w = d->work2;
    double* p = d->work1;
    if (w != nullptr && c != nullptr) std::copy(c, c + n, w);
    const bool centre = c != nullptr && w != nullptr;
    if (centre) {
        for (int j = 0; j < n; ++j) p[j] = lambda * w[j] + (1.0 - lambda) * x[j];
        clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
    } else {
        std::copy(x, x + n, p);
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    in.point = p;
    in.feasibility_form = 0;
    in.eta_update = 0;
    bend_sweep_result r{}, total{};
    int misses = 0, count = 0;
    // Without a centre, p is already x, so one sweep settles it.
    bool forced = !centre;
    bool infeasible = false;
    for (;;) {
        r = bend_sweep_result{};
        if (int rc = bend_cut_sweep(env, in, &r); rc != 0) return rc;
        ++count;
        total.cuts += r.cuts;
        total.feasibility_cuts += r.feasibility_cuts;
        total.nonzeros += r.nonzeros;
        if (r.infeasible_all != 0) {
            infeasible = true;
            if (stop_on_infeasible != 0) break;
        }
        // Leaving here skips the centre update, so an interrupted search keeps the old centre.
        if (r.status != 0 || !centre) break;
        if (forced || r.cuts > 0) {
            if (update_centre != 0) std::copy(w, w + n, c);
            break;
        }
        ++misses;
        // A point without violation becomes the new working centre. A violation that gave no cut
        // keeps w and shrinks its weight instead, 0.5 to 0.1 to 0.02, which also brings p nearer
        // to x.
        if (r.violated == 0) std::copy(p, p + n, w);
        else lambda /= 5.0;
        if (misses > kMissesBeforeForced) {
            std::copy(x, x + n, p);
            forced = true;
        } else {
            for (int j = 0; j < n; ++j) p[j] = lambda * w[j] + (1.0 - lambda) * x[j];
            clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
        }
    }
    // Violation without a feasibility issue leaves open that x itself extends to a whole solution,
    // so one more sweep at x tries to complete it. Its cuts and its visit are not added to the
    // totals.
    if (r.violated != 0 && r.feasibility_issue == 0 && at_candidate != 0 && in.full_solution != nullptr) {
        std::copy(x, x + n, p);
        bend_sweep_in check{};
        check.threshold = 1e75;
        check.decomposition = d;
        check.point = p;
        check.evaluation = p;
        check.eta_update = 1;
        check.full_solution = in.full_solution;
        bend_sweep_result cr{};
        if (int rc = bend_cut_sweep(env, check, &cr); rc != 0) return rc;
        // Returns before out and sweeps are written, so the caller must not read them after a stop
        // status.
        if (bend_is_stop_status(cr.status)) return cr.status;
        if (cr.feasibility_issue == 0 && cr.all_solved != 0) {
            double value = 0.0;
            bend_map_to_master(env, d->model, in.full_solution, nullptr, &value);
            if (value < d->best_value && d->working_vector != nullptr) {
                std::copy(in.full_solution, in.full_solution + d->working_columns, d->working_vector);
                d->best_value = value;
            }
        }
    }
    if (out != nullptr) {
        *out = r;
        // The other fields describe the last sweep, while the counts cover the whole search and
        // infeasible_all remembers a hit in any of its sweeps.
        out->cuts = total.cuts;
        out->feasibility_cuts = total.feasibility_cuts;
        out->nonzeros = total.nonzeros;
        out->infeasible_all = infeasible ? 1 : 0;
    }
    if (sweeps != nullptr) *sweeps = count;
    return 0;
}

}  // namespace zelmo
