// Node probing: the binaries of a fractional node probed both ways within
// the node's bounds; a direction that contradicts fixes the binary, and
// bounds reached in both directions hold at the node. In automatic mode a
// budget tied to the relaxation work, and grown by past success, decides
// whether a node is probed at all.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/callbacks/callback_queries.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/probing/probe_engine.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Weighs shared counters against the relaxation work to choose whether and how widely to probe,
// then probes binaries one after another on private copies of the node's bounds. Deductions on
// non-continuous columns are applied to those copies before the next probe, and go to the node LP
// and, where there is one, the node's change list. The cost and yield of a run that ends without
// error return to the same counters and steer the decision at later nodes.
constexpr int kHiddenBudgetFactor = 2147;
constexpr std::int32_t kStatsRecord = 1;  // shared_counts[1]: node probing

// The arrays of one run; freed together whatever happened.
struct run_arrays {
    zlmenv* env;
    env_array<std::int32_t> cand;
    env_array<std::int32_t> map;
    env_array<std::int32_t> change_col;
    env_array<char> change_kind;
    env_array<double> change_val;
    env_array<double> lb, ub;
    env_array<double> min_act, max_act;
    env_array<std::int32_t> min_inf, max_inf;
    env_array<char> sense;
    env_array<std::int32_t> literal_work;
    env_array<std::int32_t> row_ring, row_mark, lit_ring, lit_mark;
    env_array<double> x;
    probe_undo_log logs[4]{};

    // Bound arrays hold the n columns first and then the m slacks, slack i at n + i; the change
    // lists have room for a lower and an upper change of each.
    run_arrays(zlmenv* e, std::int32_t n, std::int32_t m, std::int32_t row_slots)
        : env(e), cand(e, n), map(e, std::max(2 * m, n) + 1), change_col(e, 2 * (n + m) + 2),
          change_kind(e, 2 * (n + m) + 2), change_val(e, 2 * (n + m) + 2), lb(e, n + m), ub(e, n + m),
          min_act(e, m), max_act(e, m), min_inf(e, m), max_inf(e, m), sense(e, m), literal_work(e, n + 2),
          row_ring(e, row_slots), row_mark(e, row_slots), lit_ring(e, 2 * n), lit_mark(e, 2 * n), x(e, n) {
        // The logs are initialised before ok() is asked, so the destructor can free them even when
        // an allocation failed and none was created.
        for (auto& log : logs) probe_undo_init(&log);
    }
    ~run_arrays() {
        for (auto& log : logs) probe_undo_free(env, &log);
    }
    bool ok() const {
        return cand.p && map.p && change_col.p && change_kind.p && change_val.p && lb.p && ub.p && min_act.p &&
               max_act.p && min_inf.p && max_inf.p && sense.p && literal_work.p && row_ring.p && row_mark.p &&
               lit_ring.p && lit_mark.p && x.p;
    }
};

shared_counters* stats_record(zlmenv* env, mip_solve_state* s) {
    if (s->shared_counts[kStatsRecord] == nullptr) (void)mipprog_counters_create(env, &s->shared_counts[kStatsRecord]);
    return s->shared_counts[kStatsRecord];
}

}  // namespace

// Returns a mode and a budget: mode 0 probes nothing, 2 the fractional binaries, 3 every unfixed
// binary, and budget 0 means no limit. Settings -1, 1 and 3 are answered outright; the rest weigh
// the past yield. Without counters, or with p not positive, setting 2 still probes in mode 2 and
// the others do not probe.
node_probe_decision node_probing_decide(int preslvnd, const std::uint64_t* c, double p, double relax_work) {
    if (preslvnd == -1 || preslvnd == 1) return {0, 0};
    if (preslvnd == 3) return {3, 0};
    const node_probe_decision fallback{preslvnd == 2 ? 2 : 0, 0};
    if (c == nullptr || !(p > 0)) return fallback;
    const std::uint64_t calls = c[kNodeProbeCalls], probes = c[kNodeProbeProbes];
    const std::uint64_t bin = c[kNodeProbeBinaryChanges], other = c[kNodeProbeOtherChanges];
    const std::uint64_t cut = c[kNodeProbeCutoffChanges], work = c[kNodeProbeWork];
    const double base = static_cast<double>(probes / (calls + 1)) + 100;
    // The base makes the score 1 before any probe. With 9 calls, 1000 probes, 50 binary changes
    // and 10 cutoffs, base is 200 and the score (1000 + 1000 + 200) / 1200 = 1.83; at p = 1 and
    // relaxation work of 1e9 that gives a total budget of about 9.17e7.
    const double score = (20.0 * static_cast<double>(bin) + 5.0 * static_cast<double>(other) +
                          100.0 * static_cast<double>(cut) + base) /
                         (base + static_cast<double>(probes));
    const double cap = std::min(5.0, score);
    const double raw = std::floor(p * cap * 0.05 * relax_work);
    std::uint64_t budget = 0;
    // Written negated so that NaN, like a value of 2^64 or more, takes the maximum; converting
    // either to an integer would be undefined.
    if (!(raw < 18446744073709551616.0)) budget = std::numeric_limits<std::uint64_t>::max();
    else budget = static_cast<std::uint64_t>(std::max(raw, 0.0));
    budget = std::max<std::uint64_t>(budget, 1);
    // Setting 2 gives up once a long record shows little return. 100 calls with 10000 probes and
    // no changes score 199 / 10199 = 0.02; at p = 1 and relaxation work of 1e9 the budget is about
    // 9.8e5, below a fifth of a work of 2e7, and the node is not probed.
    if (preslvnd == 2 && probes >= 1000 && calls >= 100 && work > 10000000 && budget < work / 5) {
        const double rate = probes > 0 ? static_cast<double>(bin + other + cut) / static_cast<double>(probes) : 0.0;
        if ((static_cast<double>(work) > relax_work && cap < 0.9) || (cap < 0.1 && rate < 1e-4)) return {0, 0};
    }
    const std::uint64_t left = budget > work ? budget - work : 1;
    const bool room = budget > work && budget - work >= 10000000;
    // What is left must cover at least two average calls; calls == 0 is tested first to keep the
    // division defined. With 3e7 spent over 9 calls, a budget of 9.17e7 leaves 6.17e7 against
    // 6.7e6, and mode 3 runs with that remainder.
    if (room && (calls == 0 || left >= 2 * (work / calls))) return {3, left};
    return fallback;
}

namespace {

int probe_node(zlmenv* env, zlmlp* lp, zlmlp* node_lp, mip_solve_state* s, node_workspace* ws, const double* x_in,
               int mode, std::uint64_t budget, std::int32_t* out_count) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    if (n <= 0 || d->ctype == nullptr || node_lp == nullptr || node_lp->data == nullptr || node_lp->data->ncols < n ||
        lp_is_scaled(lp))
        return 0;
    // Filled twice: here without bounds, for the shape check and the nsos that sizes the row
    // queue, and again below once the node's bounds are in place.
    prop_view view{};
    mpre_prop_view_fill(&view, lp, s, nullptr, nullptr);
    if (view.nrows != m || view.row_begin == nullptr) return 0;
    const std::int32_t row_slots = 2 * m + 2 + std::max(view.nsos, 0);
    run_arrays a(env, n, m, row_slots);
    if (!a.ok()) return ZLMERR_NO_MEMORY;
    detclock* ticks = clk_current(env);
    const std::uint64_t start = clk_count(ticks);
    std::uint64_t units = 0;
    // The node's bounds, integer ones rounded inward and met with the
    // global ones; the slacks keep their global bounds.
    if (int rc = mpre_round_int_bounds(env, s, node_lp, nullptr, d->ctype, ws != nullptr ? ws->cur_node : 0, a.lb.p,
                                       a.ub.p, nullptr, 0, n - 1, nullptr);
        rc != 0)
        return rc < 0 ? -rc : rc;
    for (std::int32_t i = 0; i < m; ++i) {
        a.lb[n + i] = s->global_lb != nullptr ? s->global_lb[n + i] : 0.0;
        a.ub[n + i] = s->global_ub != nullptr ? s->global_ub[n + i] : 1e75;
    }
    const double* x = x_in;
    // node_probe passes no x, so node_lp has to hold a solution then. x is not refreshed as bounds
    // tighten: it stays the point against which cutoffs are judged.
    if (x == nullptr) {
        if (int rc = lp_get_x(env, node_lp, a.x.p, 0, n - 1); rc != 0) return rc;
        x = a.x.p;
    }
    mpre_prop_view_fill(&view, lp, s, a.lb.p, a.ub.p);
    if (m > 0) std::memcpy(a.sense.p, d->sense, static_cast<std::size_t>(m));
    probe_context c{};
    c.view = &view;
    c.n = n;
    c.m = m;
    c.lower.values = a.lb.p;
    c.upper.values = a.ub.p;
    c.min_act = a.min_act.p;
    c.max_act = a.max_act.p;
    c.min_inf = a.min_inf.p;
    c.max_inf = a.max_inf.p;
    c.sense = a.sense.p;
    c.global_cliques = s->root_cliques;
    c.local_cliques = s->root_cliques;
    c.global_impl = static_cast<implication_table*>(s->parts[kPartImplTable].current);
    c.local_impl = nullptr;
    c.literal_work = a.literal_work.p;
    c.ticks = ticks;
    // Logs 0 and 1 serve the lower bounds, 2 and 3 the upper; the context starts on the first of
    // each pair, while probe_binary receives all four.
    for (int k = 0; k < 4; ++k)
        if (int rc = probe_undo_create(env, &a.logs[k], n + m, k < 2 ? &c.lower : &c.upper); rc != 0) return rc;
    c.lb_log = &a.logs[0];
    c.ub_log = &a.logs[2];
    probe_activities_init(&c);
    units += 9 * static_cast<std::uint64_t>(m);
    index_queue rows{}, lits{};
    std::fill(a.row_mark.p, a.row_mark.p + row_slots, 0);
    std::fill(a.lit_mark.p, a.lit_mark.p + 2 * n, 0);
    probe_queue_init(&rows, row_slots, a.row_ring.p, a.row_mark.p, nullptr);
    probe_queue_init(&lits, 2 * n, a.lit_ring.p, a.lit_mark.p, nullptr);
    std::fill(a.map.p, a.map.p + std::max(2 * m, n) + 1, 0);
    probe_scratch scratch{a.map.p, a.change_col.p, a.change_kind.p, a.change_val.p};

    // Candidates: the fractional binaries, then (mode 3) every other
    // unfixed binary, each once. cand doubles as nothing else here, the
    // change list's column array marks the first group.
    const double tol = param_dbl(env, ZLM_PARAM_EPINT);
    std::int32_t count = 0;
    // Borrowed until the first probe, whose change list reuses the array; the marks are read only
    // while candidates are gathered, and keep cand within its n entries by letting a column in
    // once.
    std::int32_t* mark = a.change_col.p;
    std::fill(mark, mark + n, 0);
    for (std::int32_t j = 0; j < n; ++j) {
        if (d->ctype[j] != 'B') continue;
        const double f = x[j] - std::floor(x[j]);
        if (f > tol && f < 1 - tol && a.lb[j] < a.ub[j] - 0.5) {
            a.cand[count++] = j;
            mark[j] = 1;
        }
    }
    units += 2 * static_cast<std::uint64_t>(n);
    if (mode == 3) {
        for (std::int32_t j = 0; j < n; ++j)
            if (d->ctype[j] == 'B' && mark[j] == 0 && a.lb[j] < a.ub[j] - 0.5) a.cand[count++] = j;
        units += 3 * static_cast<std::uint64_t>(n);
    }
    const int has_incumbent = s->incumbents != nullptr && inc_has_incumbent(s->incumbents) != 0 ? 1 : 0;
    std::uint64_t probes = 0, bin_changes = 0, other_changes = 0, cutoff_changes = 0;
    int status = 0;
    for (std::int32_t q = 0; q < count && status == 0; ++q) {
        const std::int32_t j = a.cand[q];
        if (a.lb[j] > 0.5 || a.ub[j] < 0.5) continue;
        // Checked between probes only, so the last one may overrun the budget. Stopping here is no
        // error: status stays 0, and the changes found so far are kept and counted.
        if (budget > 0 && clk_count(ticks) - start + units > budget) break;
        if (int rc = lim_check_termination(env); rc != 0) {
            status = lim_limit_status_for_mip(rc);
            break;
        }
        ++probes;
        std::int32_t len = 0;
        int bad_direction = -1;
        status = probe_binary(env, &c, a.logs, &rows, &lits, nullptr, j, -1, has_incumbent, &bad_direction, nullptr,
                              nullptr, &scratch, &len, nullptr, 0);
        if (status != 0) break;
        // Keep the changes of non-continuous columns, in order, at the
        // front of the list.
        std::int32_t kept = 0;
        for (std::int32_t e = 0; e < len && status == 0; ++e) {
            const std::int32_t col = scratch.change_col[e];
            const char kind = scratch.change_kind[e];
            const double value = scratch.change_val[e];
            // The slack test has to come first, as ctype covers only the n structural columns.
            if (col >= n || d->ctype[col] == 'C') continue;
            if (ws != nullptr && ws->node_change_list != nullptr)
                if (int rc = node_bdlist_add(env, ws->node_change_list, col, kind, d->ctype[col], value, nullptr);
                    rc != 0) {
                    status = rc;
                    break;
                }
            // The change is to stay for the rest of the run, so the logs are reset on both sides
            // of it, apart from what a probe records and takes back.
            probe_reset_logs(&c);
            int contradiction = 0;
            // A contradiction here is left to the re-solve of the node.
            probe_apply_one(&c, col, kind, &rows, &lits, value, 0, &contradiction);
            probe_reset_logs(&c);
            // Compared after the change was applied: x = 0.4 with the lower bound now 1 is cut
            // off, while x = 0 with the upper bound now 0 is not. Each change falls in one of
            // three tallies, which the score weighs 100 for a cutoff, 20 for a binary and 5 for
            // the others.
            const bool cuts_off = (kind == 'L' && a.lb[col] > x[col] + 1e-6) || (kind == 'U' && a.ub[col] < x[col] - 1e-6);
            if (cuts_off) ++cutoff_changes;
            else if (d->ctype[col] == 'B') ++bin_changes;
            else ++other_changes;
            scratch.change_col[kept] = col;
            scratch.change_kind[kept] = kind;
            scratch.change_val[kept] = value;
            ++kept;
        }
        units += 4 * static_cast<std::uint64_t>(len);
        if (status != 0) break;
        if (kept > 0) {
            // Handed over after each binary, so a later stop leaves node_lp with what was found
            // until then. The output count grows only on success and counts bound changes, not
            // columns.
            status = node_lp_tighten_bounds(env, node_lp, kept, scratch.change_col, scratch.change_kind,
                                            scratch.change_val);
            if (status != 0) break;
            *out_count += kept;
        }
    }
    units += static_cast<std::uint64_t>(count);
    // Counted at every setting, so a run that probes every node still tells
    // what probing cost and found.
    if (status == 0)
        if (shared_counters* rec = stats_record(env, s); rec != nullptr)
            mipprog_counters_add(env, rec, 1, static_cast<std::int64_t>(probes), static_cast<std::int64_t>(bin_changes),
                                 0, static_cast<std::int64_t>(other_changes),
                                 static_cast<std::int64_t>(cutoff_changes),
                                 static_cast<std::int64_t>(clk_count(ticks) - start + units));
    // Charged after the counters are written, since they add units to the clock's count; the other
    // order would count the units twice.
    clk_charge(ticks, units);
    return status;
}

}  // namespace

int node_probing_run(zlmenv* env, zlmlp* lp, zlmlp* node_lp, mip_solve_state* s, node_workspace* ws,
                     const double* x, int mode, std::uint64_t budget, std::int32_t* out_count) {
    *out_count = 0;
    const lp_data* d = lp->data;
    // Probing reads the rows through the row view; one made here goes
    // again, so the search sees the state it had.
    const bool own_view = s->row_begin.current == nullptr || s->rv_nrows != d->nrows || s->rv_ncols != d->ncols;
    // A failed build returns without the release; after a good one the release runs whatever
    // probe_node returned.
    if (own_view)
        if (int rc = mpre_rowview_build(env, lp, s); rc != 0) return rc;
    const int status = probe_node(env, lp, node_lp, s, ws, x, mode, budget, out_count);
    if (own_view) mpre_rowview_release(env, s);
    return status;
}

int node_probing(zlmenv* env, zlmlp* lp, zlmlp* node_lp, mip_solve_state* s, node_workspace* ws, const double* x,
                 std::int32_t* out_count) {
    *out_count = 0;
    if (lp == nullptr || lp->data == nullptr || lp->data->ncols <= 0 || s == nullptr) return 0;
    const int preslvnd = param_int(env, ZLM_PARAM_PRESLVND);
    if (preslvnd == -1 || preslvnd == 1) return 0;
    const double p = param_dbl(env, kHiddenBudgetFactor);
    std::uint64_t counters[kSharedCounterCount] = {};
    const std::uint64_t* c = nullptr;
    // Setting 3 does not look at the past, so no record is read for it. When the record cannot be
    // made, c stays null and the decision takes its fallback.
    if (preslvnd != 3 && p > 0)
        if (shared_counters* rec = stats_record(env, s); rec != nullptr) {
            std::int64_t v[kSharedCounterCount] = {};
            mipprog_counters_read(env, rec, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
            // A negative counter would turn into a huge unsigned one, so it is read as 0.
            for (int k = 0; k < kSharedCounterCount; ++k) counters[k] = static_cast<std::uint64_t>(std::max<std::int64_t>(v[k], 0));
            c = counters;
        }
    const node_probe_decision dec = node_probing_decide(preslvnd, c, p, static_cast<double>(s->node_relax_ticks));
    if (dec.mode == 0) return 0;
    return node_probing_run(env, lp, node_lp, s, ws, x, dec.mode, dec.budget, out_count);
}

// The node hook: node processing probes a node classified for branching
// and re-solves its relaxation when bounds changed.
int node_probe(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* state, search_controls* controls,
               int* fixed) {
    *fixed = 0;
    node_workspace* ws = controls != nullptr ? controls->workspace : nullptr;
    std::int32_t count = 0;
    // The count is passed on even when status is an error, since changes from earlier binaries may
    // already be in node_lp.
    const int status = node_probing(env, problem, node_lp, state, ws, nullptr, &count);
    *fixed = count;
    return status;
}

}  // namespace zelmo
