// The node-count checkpoint of the tree search: at each checkpoint the
// search either stops for a restart (status 201 with its reason in the
// state's summary), asks for special node modes for a few nodes, or moves
// the checkpoint on. The node modes are request bits that the worker
// turns into issued requests: 0x1 RINS at every node with no backtracking,
// 0x2 and 0x4 the two heuristic hints of hidden 2089 and 2090, 0x8 a
// one-node sub-MIP limit, 0x10 the zero-objective sub-MIP with the pump
// (for a search without incumbent) and 0x20 the clique search over the
// binaries.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/cut_sets.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/nbhd.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/nodes/node_buffer.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int bc_test_force_restart = 0;
int bc_test_cut_ratio_branch = 0;

namespace {

constexpr int kHiddenHint2089 = 2089;
constexpr int kHiddenHint2090 = 2090;
constexpr double kNone = 1e75;
constexpr int kFirstErrorCode = 1000;
constexpr double kFixedTol = 1e-10;
// Restarts pay once more than this share of the columns (plus a few) is
// fixed for good.
constexpr double kFixedShare = 0.01;
constexpr double kFixedExtra = 3;
// An incumbent found this close to the checkpoint is still being worked
// on by the heuristics around it: the checkpoint waits for them.
constexpr std::int64_t kIncumbentGrace = 110;
// The node-cut ratio a pass after a restart may reach at its first
// checkpoint before the cut-ratio branch calls for another restart.
constexpr double kRestartRatioGrace = 0.2;

int restart_with(mip_solve_state* s, int reason) {
    s->summary.restart_reason = reason;
    return kStatusRestart;
}

}  // namespace

// A restart throws the open tree away and repeats presolve and the root,
// which run on one thread while the other workers wait; the new tree then
// starts again from about the root's bound and must close once more the gap
// the old tree had closed, on a problem with only a few columns fewer. So
// the restart costs the root and about the work the tree has done, and can
// save at most the work the tree has left: it cannot pay unless what is
// left outweighs both. The work left is judged twice, and the larger
// judgement stands: the open nodes, and the nodes still needed at the pace
// the tree has closed the gap between its starting bound and the cutoff;
// each at the tree's ticks per node so far, which count its workers'
// parallel pace as the root's ticks count the serial root. Without a
// cutoff, or with a bound that has not moved (on an integral objective: not
// to a higher step), nothing says how much is left.
bool bc_tree_outweighs_restart(const restart_cost_view& v) {
    if (v.nodes <= 0 || v.tree_ticks <= 0 || v.root_ticks <= 0) return true;
    if (!(v.cutoff < kNone) || !(v.root_bound > -kNone)) return true;
    const double closed = v.best_bound - v.root_bound;
    const double left = v.cutoff - v.best_bound;
    const double scale = 1e-9 * std::max({1.0, std::fabs(v.cutoff), std::fabs(v.root_bound)});
    if (!(closed > scale)) return true;
    const double n = static_cast<double>(v.nodes);
    const double pace_nodes = left > 0 ? n * left / closed : 0.0;
    const double nodes_left = std::max(static_cast<double>(std::max<std::int64_t>(v.open_nodes, 0)), pace_nodes);
    const double ticks_left = nodes_left * (static_cast<double>(v.tree_ticks) / n);
    return ticks_left >= static_cast<double>(v.root_ticks) + static_cast<double>(v.tree_ticks);
}

namespace {

// The figures of the guard above, read at the checkpoint: the ticks on the
// worker's counter (in the search's terms) since the tree started, and the
// bound it started from.
restart_cost_view cost_view(zlmenv* env, const mip_solve_state* s, zlmenv* worker_env) {
    restart_cost_view v{};
    v.nodes = s->progress.nodes;
    const auto now =
        static_cast<std::int64_t>(clk_count(clk_current(worker_env)) + worker_env->tick_offset);
    v.tree_ticks = now - s->start_ticks;
    v.root_ticks = s->start_ticks - s->pass_start_ticks;
    v.open_nodes = mipprog_open_nodes(env, s->stats);
    double r = kNone, b = kNone;
    mipprog_stats_bounds(env, s->stats, &r, &b);
    // The bound the tree started from: the root's cuts may have moved it
    // well past the root relaxation's.
    const double start = std::max(r < kNone ? r : -kNone, s->tree_start_bound);
    v.root_bound = start < kNone ? start : -kNone;
    v.best_bound = b < kNone ? b : -kNone;
    v.cutoff = s->incumbents != nullptr ? inc_get_cutoff(worker_env, s->incumbents) : kNone;
    // On an integral objective a bound proves only the next step above it:
    // a tree that lifted 6.97 to 7.0 has closed nothing, and what is left
    // (proving no solution at 7) is no gap its pace can measure.
    if (s->incumbents != nullptr) {
        v.root_bound = inc_grid_bound(s->incumbents, v.root_bound);
        v.best_bound = inc_grid_bound(s->incumbents, v.best_bound);
    }
    return v;
}

void request(mip_solve_state* s, std::int32_t bits, std::int64_t nodes) {
    s->request_flags |= bits;
    s->request_length = nodes;
}

// The node modes that rewrite the search (the pump, the clique search)
// leave alone problems whose points the plain search does not judge alone.
bool plain_problem(const zlmlp* lp, const search_controls* c) {
    const lp_data* d = lp->data;
    return !lp_has_qconstr_type(lp) && (d->sos == nullptr || d->sos->count == 0) && c->cb.incumbent == nullptr &&
           c->cb.lazy == nullptr && mip_num_lazy(lp) == 0;
}

bool near(double x, double y) { return std::fabs(x - y) < 1e-5 * std::max({std::fabs(y), 1.0, std::fabs(x)}); }

// Pure binary problems made mostly of partitioning rows (the equality
// classes of the set-partitioning families) and packing rows whose slack is
// fixed at 0 for good: the clique search over such rows is worth a node.
bool partitioning_rows(zlmenv* env, const zlmlp* lp, const mip_solve_state* s, std::uint64_t* rows_counted) {
    const auto* counts = static_cast<const std::int32_t*>(s->parts[kPartRowClassCounts].current);
    const auto* classes = static_cast<const std::int32_t*>(s->parts[kPartRowClasses].current);
    if (counts == nullptr || classes == nullptr || s->incumbents == nullptr) return false;
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    const std::int64_t family = static_cast<std::int64_t>(counts[1]) + counts[2] + counts[4] + counts[5] + counts[7] +
                                counts[8];
    const double gap = bc_rel_gap(1, inc_get_objective_or_inf(s->incumbents), bc_log_best_bound(s));
    if (!(gap > 0.01) || 2 * family <= m) return false;
    std::int64_t total = static_cast<std::int64_t>(counts[1]) + counts[4] + counts[7];
    const bool slacks = s->global_lb != nullptr && s->global_ub != nullptr && s->global_count >= n + m;
    for (std::int32_t i = 0; slacks && i < m; ++i) {
        const std::int32_t k = classes[i];
        if (lp->data->sense[i] == 'E' || !(k == 1 || k == 2 || k == 4 || k == 5 || k == 7 || k == 8)) continue;
        if (s->global_ub[n + i] - s->global_lb[n + i] <= kFixedTol) ++total;
    }
    *rows_counted += static_cast<std::uint64_t>(m);
    (void)env;
    return 2 * total > m;
}

// Columns whose global bounds meet; the scan is counted only when there are
// global bounds to read (the checkpoint charges its scans together). The
// columns the root linked to others are not among them: the root's share
// test counts those, since presolving again folds them away, but the tree
// links none, and the restart this count calls for is one that pays for
// what the tree has fixed. Counted with the links, a linked column that the
// tree fixes counts twice, and a tree whose root linked more than a
// hundredth of the columns restarts once it has asked for its RINS nodes,
// with nothing fixed at all.
std::int64_t fixed_columns(const zlmlp* lp, const mip_solve_state* s, std::uint64_t* cols_counted) {
    if (s->global_lb == nullptr || s->global_ub == nullptr) return 0;
    const std::int32_t n = lp->data->ncols;
    std::int64_t fixed = 0;
    for (std::int32_t j = 0; j < n; ++j)
        if (s->global_ub[j] - s->global_lb[j] < kFixedTol) ++fixed;
    *cols_counted += static_cast<std::uint64_t>(n);
    return fixed;
}

// The cut-ratio branch: restart unless the tree shrinks (or, without an
// incumbent, the fractionality falls), or the incumbent meets one of the
// bounds, when a few nodes of RINS are tried first.
int cut_ratio_branch(zlmenv* env, mip_solve_state* s, const search_controls* c, std::int64_t n, std::int64_t u,
                     std::int64_t a, bool incumbent) {
    const double ratio = mipstats_node_cut_ratio(env, s->stats);
    const double trend = mipstats_node_cut_trend(env, s->stats);
    if (ratio < s->ratio_threshold || (!incumbent && trend < -0.1)) {
        s->node_checkpoint = n + u;
        s->ratio_threshold = std::max(0.0, s->ratio_threshold - 0.1);
        return 0;
    }
    const int rins_bits = 0x1 | 0x4 | 0x8;
    if (param_long(env, ZLM_PARAM_RINSHEUR) != -1 && (s->issued_requests & rins_bits) == 0 && c->s.rins_freq != 1 &&
        param_long(env, kHiddenHint2089) != -1 && param_long(env, kHiddenHint2090) != -1 &&
        param_long(env, ZLM_PARAM_HEURFREQ) != -1 && incumbent) {
        double h = kNone;
        mipprog_stats_bounds(env, s->stats, nullptr, &h);
        const double i = mipprog_stats_incumbent(env, s->stats);
        std::int64_t nodes = 0;
        if (near(i, h)) nodes = std::max<std::int64_t>(a, 3);
        else if (near(i, trend)) nodes = std::max<std::int64_t>(a, 2);
        if (nodes > 0) {
            request(s, rins_bits, nodes);
            s->node_checkpoint = n + nodes;
            return 0;
        }
    }
    return restart_with(s, 6);
}

}  // namespace

void bc_state_set_node_limit(mip_solve_state* s, std::int64_t limit) { s->node_checkpoint = limit; }

void bc_state_mark_restart(zlmenv* env, mip_solve_state* s, const zlmlp* lp, double bound_at_restart) {
    // A pass after a restart is judged by its tree: the checkpoint takes
    // the cut-ratio branch, which restarts again (reason 6) only while the
    // newer tree keeps growing. The threshold gives the young tree some
    // grace, a tenth less at each checkpoint that uses it, down to the
    // first pass's demand that the tree shrink.
    s->mode_switch = 0;
    s->ratio_threshold = kRestartRatioGrace;
    if (s->node_checkpoint <= 0 || !(bound_at_restart > -kNone)) return;
    s->bound_at_restart = bound_at_restart;
    s->secondary_mark = s->node_checkpoint;
    std::uint64_t counted = 0;
    s->restart_counts[1] = s->restart_counts[0] = fixed_columns(lp, s, &counted);
    clk_charge_env(env, 2 * counted);
}

namespace {

int checkpoint_decision(zlmenv* env, zlmlp* lp, mip_solve_state* s, zlmenv* worker_env, search_controls* c,
                        const node_buffer* buffer, int workers) {
    if (s->node_checkpoint <= 0) return 0;
    const std::int64_t n = s->progress.nodes;
    // Most columns were fixed 50 nodes ago: the problem left is much smaller.
    const std::int64_t ref = mipprog_checkpoint_ref(env, s->stats);
    if (ref > 0 && n >= ref + 50) return restart_with(s, 1);
    if (n < s->node_checkpoint) return 0;
    const std::int64_t u = param_long(env, kRestartNodeLimit);
    const std::int64_t a = workers / 2;
    // After a restart the searched problem is a newer reduction: its own
    // store may be empty while the user's problem holds the earlier passes'
    // incumbent, whose objective is this pass's cutoff. The search has a
    // point either way; only the serial-based steps need one of its own.
    const bool own_incumbent = s->incumbents != nullptr && inc_has_incumbent(s->incumbents) != 0;
    const zlmlp* user = lp->user_origin;
    const bool incumbent =
        own_incumbent || (user != nullptr && user != lp && lp_is_valid(user) && inc_problem_has_incumbent(user) != 0);
    if (s->secondary_mark > 0) {
        // Did the restart that started this pass pay? Not while this tree's
        // bound still lags the one thrown away; with a point to cut off and
        // columns fixed since this tree started, a repeated presolve has
        // something new to take out.
        double b = kNone;
        mipprog_stats_bounds(env, s->stats, nullptr, &b);
        std::uint64_t counted = 0;
        s->restart_counts[0] = fixed_columns(lp, s, &counted);
        clk_charge_env(worker_env, 2 * counted);
        if (s->bound_at_restart - b > 0.01 * std::max(1.0, std::fabs(b)) && incumbent &&
            s->restart_counts[0] > s->restart_counts[1])
            return restart_with(s, 2);
        if (n < s->secondary_mark) {
            s->node_checkpoint = s->secondary_mark;
            s->secondary_mark = 0;
            return 0;
        }
        s->secondary_mark = 0;
    }
    if ((buffer == nullptr || buffer->count == 0) && (s->tree == nullptr || tree_is_empty(s->tree))) {
        s->node_checkpoint = n + 1;
        return 0;
    }
    if (own_incumbent && c->seqnum_step > 0 && c->s.rins_freq != 1) {
        const std::int64_t found = inc_get_serial(s->incumbents) / c->seqnum_step;
        if (found + kIncumbentGrace > n && found - kIncumbentGrace < n) {
            s->node_checkpoint = found + kIncumbentGrace;
            return 0;
        }
    }
    std::uint64_t rows_counted = 0, cols_counted = 0;
    int result = 0;
    const double ratio = mipstats_node_cut_ratio(env, s->stats);
    const std::int32_t cols = lp->data->ncols;
    const bool heuristics_off = param_long(env, ZLM_PARAM_HEURFREQ) == -1;
    if (bc_test_force_restart != 0) {
        result = restart_with(s, 3);
    } else if (s->mode_switch <= 0 || bc_test_cut_ratio_branch != 0) {
        result = cut_ratio_branch(env, s, c, n, u, a, incumbent);
    } else if (param_int(env, ZLM_PARAM_FPHEUR) == 0 && (s->issued_requests & 0x10) == 0 && !incumbent &&
               buffer != nullptr && plain_problem(lp, c)) {
        // No point yet: one node of the zero-objective sub-MIP, whose root
        // runs the pump.
        request(s, 0x10, 1);
    } else if (!heuristics_off && (s->issued_requests & 0x20) == 0 && buffer != nullptr && s->binaries >= cols &&
               plain_problem(lp, c) && partitioning_rows(env, lp, s, &rows_counted)) {
        request(s, 0x20, 1);
    } else if (!incumbent || param_long(env, ZLM_PARAM_RINSHEUR) == -1 || c->s.rins_freq == 1 || heuristics_off ||
               (s->issued_requests & (0x1 | 0x2)) != 0) {
        const std::int64_t fixed = ratio < 0 ? -1 : fixed_columns(lp, s, &cols_counted);
        if (static_cast<double>(fixed) > kFixedShare * cols + kFixedExtra) {
            result = restart_with(s, 3);
        } else if (incumbent) {
            const double bound = std::max(s->bound_at_restart, bc_log_best_bound(s));
            if (own_incumbent && !lp_has_qobj_type(lp) &&
                mipstats_restart_pays(env, s->stats, fixed, inc_get_serial(s->incumbents), bound,
                                      inc_get_cutoff(worker_env, s->incumbents)) != 0)
                result = restart_with(s, 5);
            else
                s->node_checkpoint = 2 * s->node_checkpoint;
        } else if (ratio >= 0) {
            result = restart_with(s, 4);
        } else {
            s->node_checkpoint = n + u;
        }
    } else {
        std::int32_t bits = 0x1;
        double r = kNone, b = kNone;
        mipprog_stats_bounds(env, s->stats, &r, &b);
        if (param_long(env, kHiddenHint2089) == 0 && s->stats != nullptr &&
            std::fabs(r - b) < 0.1 * std::max({std::fabs(r), 1.0, std::fabs(b)}))
            bits |= 0x2;
        request(s, bits, std::max<std::int64_t>(a, 2));
        s->node_checkpoint = n + s->request_length;
    }
    clk_charge_env(worker_env, 5 * rows_counted + 2 * cols_counted);
    return result;
}

}  // namespace

int bc_restart_checkpoint(zlmenv* env, zlmlp* lp, mip_solve_state* s, zlmenv* worker_env, search_controls* c,
                          const node_buffer* buffer, int workers) {
    const std::int32_t reason = s->summary.restart_reason;
    const int rc = checkpoint_decision(env, lp, s, worker_env, c, buffer, workers);
    if (rc != kStatusRestart || bc_test_force_restart != 0) return rc;
    if (bc_tree_outweighs_restart(cost_view(env, s, worker_env))) return rc;
    // The tree is nearly done: it goes on, and so do the checkpoints.
    s->summary.restart_reason = reason;
    s->node_checkpoint = s->progress.nodes + std::max<std::int64_t>(param_long(env, kRestartNodeLimit), 1);
    return 0;
}

// ---------------------------------------------------------------- node-mode requests

void bc_requests_retire(mip_solve_state* master, const mip_solve_state* worker) {
    if (worker->request_flags == 0) return;
    const std::int64_t running = master->running_count;
    if (running > 0) master->running_count = running - 1;
    if (running == 1 && master->request_length == 0) {
        master->issued_requests |= master->request_flags;
        master->request_flags = 0;
    }
}

bool bc_requests_settled(const mip_solve_state* master) {
    return master->running_count == 0 && master->request_length == 0;
}

int bc_requests_advance(mip_solve_state* master, mip_solve_state* worker) {
    if (worker != master) {
        worker->request_flags = master->request_flags;
        worker->issued_requests = master->issued_requests;
        worker->request_length = master->request_length;
        worker->running_count = master->running_count;
    }
    if (master->request_length <= 0) {
        worker->request_flags = 0;
        return -1;
    }
    --master->request_length;
    ++master->running_count;
    if (worker != master) {
        --worker->request_length;
        ++worker->running_count;
    }
    if ((worker->request_flags & 0x10) != 0) return kActionSubmipTask;
    if ((worker->request_flags & 0x20) != 0) return kActionRootTask;
    return -1;
}

int bc_request_task(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state* s, zlmlp* node_lp, mip_ext* ext,
                    mip_node* node, int thread, int action) {
    callback_context ctx{};
    int status = bc_cbcontext_init(&ctx, orig_lp, lp, s, env, node_lp, ext, lp->data->ctype, lp->data->sos, thread,
                                   thread);
    int found = 0;
    double objective = kNone;
    if (status == 0 && action == kActionSubmipTask)
        status = heur_zeroobj_worker(env, lp, ext, s, node_lp, &ctx, node, thread, 0, 0, &found, &objective);
    else if (status == 0 && action == kActionRootTask)
        status = heur_worker_clique_job(env, s, lp, node_lp, ext, &ctx, node, thread, &found);
    bc_cbcontext_release(env, &ctx);
    // What the task's own solves end with (an LP status, a limit of its
    // child) is the task's affair; only a fault ends the search, whose own
    // limits the worker tests next.
    return status >= kFirstErrorCode ? status : 0;
}

}  // namespace zelmo
