// Probing with symmetry orbits: one question per orbit instead of one per
// column. When every unfixed member of column j's orbit cannot sit at j's
// lower bound at once, some member lies above it in every solution, and by
// symmetry that member may be taken to be j: j's lower bound rises by one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/probing/probe_engine.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "symmetry/sym_group.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Tightens the global lower bounds in place by tentative propagation over the row view. The outer
// function checks that a symmetry group exists, handles the timer and provides a row view that
// matches the LP; the inner one then walks the non-continuous columns. Each probe writes straight
// into the solve state's bound arrays through a pair of undo logs, so it must be undone before the
// next column is looked at, while a proven raise is deliberately left standing. Marks remember the
// columns whose question is settled. At the end the work is charged to the clock and the new
// bounds are copied to the node LP.
int probe_orbits(zlmenv* env, zlmlp* lp, mip_solve_state* s, node_workspace* ws, const double* x, int mode,
                 const sym_group* group, std::int64_t* out_count) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    prop_view view{};
    mpre_prop_view_fill(&view, lp, s, nullptr, nullptr);
    if (view.nrows != m || view.row_begin == nullptr || s->global_lb == nullptr || d->ctype == nullptr) return 0;
    const std::int32_t row_slots = 2 * m + 2 + std::max(view.nsos, 0);
    env_array<std::int32_t> members(env, n), own_marks(env, ws == nullptr ? n : 0), literal_work(env, n + 2);
    env_array<char> kinds(env, n), sense(env, m);
    env_array<double> values(env, n), min_act(env, m + 1), max_act(env, m + 1);
    env_array<std::int32_t> min_inf(env, m + 1), max_inf(env, m + 1);
    env_array<std::int32_t> row_ring(env, row_slots), row_mark(env, row_slots), lit_ring(env, 2 * n),
        lit_mark(env, 2 * n);
    if (members.p == nullptr || own_marks.p == nullptr || literal_work.p == nullptr || kinds.p == nullptr ||
        sense.p == nullptr || values.p == nullptr || min_act.p == nullptr || max_act.p == nullptr ||
        min_inf.p == nullptr || max_inf.p == nullptr || row_ring.p == nullptr || row_mark.p == nullptr ||
        lit_ring.p == nullptr || lit_mark.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::int32_t* marks = ws != nullptr && ws->orbit_marks != nullptr ? ws->orbit_marks : own_marks.p;
    // In other modes the workspace's marks survive from earlier calls, so columns settled there
    // are not asked about again.
    if (mode == 0 || marks == own_marks.p) std::fill(marks, marks + n, 0);
    // Every member of a joint probe gets an upper-bound change, hence one constant array of 'U'.
    std::fill(kinds.p, kinds.p + n, 'U');
    if (m > 0) std::memcpy(sense.p, d->sense, static_cast<std::size_t>(m));
    probe_context c{};
    c.view = &view;
    c.n = n;
    c.m = m;
    c.lower.values = s->global_lb;
    c.upper.values = s->global_ub;
    c.min_act = min_act.p;
    c.max_act = max_act.p;
    c.min_inf = min_inf.p;
    c.max_inf = max_inf.p;
    c.sense = sense.p;
    c.global_cliques = s->root_cliques;
    c.local_cliques = s->root_cliques;
    c.global_impl = static_cast<implication_table*>(s->parts[kPartImplTable].current);
    c.literal_work = literal_work.p;
    detclock* ticks = clk_current(env);
    c.ticks = ticks;
    probe_undo_log logs[2]{};
    // Frees both logs on every return from here on, including one after a create that failed.
    struct log_release {
        zlmenv* e;
        probe_undo_log* l;
        ~log_release() {
            probe_undo_free(e, &l[0]);
            probe_undo_free(e, &l[1]);
        }
    } release{env, logs};
    probe_undo_init(&logs[0]);
    probe_undo_init(&logs[1]);
    // The log is given the address of c.lower and reads the array pointer through it, so c must
    // outlive the log.
    if (int rc = probe_undo_create(env, &logs[0], n + m, &c.lower); rc != 0) return rc;
    if (int rc = probe_undo_create(env, &logs[1], n + m, &c.upper); rc != 0) return rc;
    c.lb_log = &logs[0];
    c.ub_log = &logs[1];
    probe_activities_init(&c);
    index_queue rows{}, lits{};
    std::fill(row_mark.p, row_mark.p + row_slots, 0);
    std::fill(lit_mark.p, lit_mark.p + 2 * n, 0);
    probe_queue_init(&rows, row_slots, row_ring.p, row_mark.p, nullptr);
    probe_queue_init(&lits, 2 * n, lit_ring.p, lit_mark.p, nullptr);
    const std::uint64_t start = clk_count(ticks);
    std::uint64_t units = 9 * static_cast<std::uint64_t>(m);
    // A tenth of the node relaxation ticks plus a fixed 1e8: with 2e9 ticks the budget is 3e8.
    const std::uint64_t budget = static_cast<std::uint64_t>(std::floor(0.1 * static_cast<double>(s->node_relax_ticks))) +
                                 100000000ULL;
    const double t = param_dbl(env, ZLM_PARAM_EPINT);
    double* lb = s->global_lb;
    double* ub = s->global_ub;
    std::int32_t fixings = 0, tightenings = 0;
    // Holds an error code or a MIP status; any nonzero value ends the loop.
    int status = 0;
    for (std::int32_t j = 0; j < n && status == 0; ++j) {
        if (d->ctype[j] == 'C' || marks[j] != 0 || ub[j] - lb[j] <= 0.5) continue;
        // Mode 1 asks only about columns fractional in x. With t = 1e-5, 2.4 gives 0.4 and is
        // asked; 2.999995 gives floor 3, a negative difference, and is skipped.
        if (mode == 1 && (x == nullptr || !(x[j] - std::floor(x[j] + t) > t))) continue;
        if (int rc = lim_check_termination(env); rc != 0) {
            status = lim_limit_status_for_mip(rc);
            break;
        }
        // units is not on the clock until after the loop, so it is added here. Running out leaves
        // status at 0, and the raises made so far still count.
        if (clk_count(ticks) - start + units >= budget) break;
        const double l = lb[j];
        // Without a finite lower bound there is no value to hold the orbit at.
        if (l <= -1e20) {
            marks[j] = 1;
            continue;
        }
        std::int32_t size = 1;
        if (int rc = sym_column_orbit(env, group, lb, j, &size, members.p); rc != 0) {
            status = rc;
            break;
        }
        std::int32_t kept = 0;
        // Compacts the orbit in place to its unfixed members; kept never overtakes q, so no unread
        // entry is overwritten.
        for (std::int32_t q = 0; q < size; ++q)
            if (ub[members[q]] - lb[members[q]] > 0.5) members[kept++] = members[q];
        units += 2 * static_cast<std::uint64_t>(size);
        if (kept < 2) {
            marks[j] = 1;
            continue;
        }
        // Upper bounds go down to l. For three binaries with l = 0 the probe sets all three to 0;
        // if that fails, j's lower bound becomes 1.
        for (std::int32_t q = 0; q < kept; ++q) values[q] = l;
        probe_reset_logs(&c);
        int bad = 0;
        probe_apply_changes(&c, &rows, &lits, kept, members.p, kinds.p, values.p, 0, &bad, nullptr, nullptr);
        // Takes the trial bounds back out of the global arrays whatever the outcome, before the
        // raise below can build on them.
        probe_undo(&c);
        probe_reset_logs(&c);
        if (bad == 0) {
            // The kept members share this question, so its answer without a conflict settles it
            // for all of them.
            for (std::int32_t q = 0; q < kept; ++q) marks[members[q]] = 1;
            continue;
        }
        // Some member lies above l in every solution; by symmetry, j.
        const char raise = 'L';
        const double value = l + 1;
        // Cleared so that the joint probe's conflict is not mistaken for a failure of the raise.
        bad = 0;
        probe_apply_changes(&c, &rows, &lits, 1, &j, &raise, &value, 0, &bad, &fixings, &tightenings);
        // No undo here: emptying the logs makes the raise and what it implied permanent.
        probe_reset_logs(&c);
        // Both alternatives have failed, so no solution is left within the bounds: an existing
        // incumbent is optimal, otherwise the problem is infeasible.
        if (bad != 0)
            status = s->incumbents != nullptr && inc_has_incumbent(s->incumbents) ? ZLMMIP_OPTIMAL : ZLMMIP_INFEASIBLE;
    }
    clk_charge(ticks, units);
    if (status == ZLMMIP_OPTIMAL || status == ZLMMIP_INFEASIBLE) {
        // Nothing better remains: the bounds end the search.
        if (ws != nullptr) ws->node_bound = 1e75;
        if (s->bounds != nullptr) mipprog_set_bound(s->bounds, 1e75);
        s->root_bound = 1e75;
    }
    *out_count = fixings + tightenings;
    if (status == 0 && fixings + tightenings > 0 && lp->copy2 != nullptr) {
        // The node LP may hold a different number of rows than the problem, so only the common
        // count is passed.
        const std::int32_t rows_loaded = std::min(lp->copy2->data->nrows, m);
        status = node_set_lp_bounds(env, lp->copy2, rows_loaded, lb, ub, nullptr);
    }
    return status;
}

}  // namespace

// Returns 0, an error or a MIP status. The count is zeroed first, so it is defined on the early
// return too.
int symmetry_probing(zlmenv* env, zlmlp* lp, mip_solve_state* state, node_workspace* ws, const double* x, int mode,
                     clk_timer* timer, std::int64_t* out_count) {
    std::int64_t count = 0;
    if (out_count != nullptr) *out_count = 0;
    const sym_group* group = lp->mip != nullptr ? lp->mip->sym_group : nullptr;
    if (sym_group_present(group) == 0 || lp->data->ncols <= 0 || lp_is_scaled(lp)) return 0;
    // A timer the caller already has running is neither resumed nor stopped here.
    const bool started = timer != nullptr && !clk_timer_is_running(timer);
    if (started) clk_timer_resume(env, timer);
    int status = 0;
    // Without a timer neither limit applies; with one, both its seconds and its ticks must still
    // be below theirs.
    if (timer == nullptr || (clk_timer_seconds(env, timer) < param_dbl(env, ZLM_PARAM_PROBETIME) &&
                             clk_timer_ticks(env, timer) < param_dbl(env, ZLM_PARAM_PROBEDETTIME)))
    {
        // Probing reads the rows through the row view; one made here goes again.
        const lp_data* d = lp->data;
        // A view whose dimensions differ from the LP's counts as absent and is rebuilt.
        const bool own_view =
            state->row_begin.current == nullptr || state->rv_nrows != d->nrows || state->rv_ncols != d->ncols;
        status = own_view ? mpre_rowview_build(env, lp, state) : 0;
        if (status == 0) status = probe_orbits(env, lp, state, ws, x, mode, group, &count);
        // Also runs when the build or the probing failed; a view that was already there stays.
        if (own_view) mpre_rowview_release(env, state);
    }
    if (started) clk_timer_stop(env, timer);
    if (out_count != nullptr) *out_count = count;
    return status;
}

}  // namespace zelmo
