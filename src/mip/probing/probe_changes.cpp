// Applying accepted conclusions to a probing context: one change, or a list
// of changes with or without the implied bounds of the binaries they move,
// each followed by propagation.
#include <cstdint>

#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/probe_engine.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Both queues must start empty: the engine queues a row or literal only while its mark is 0.
void clear_both(probe_context* c, index_queue* rows, index_queue* lits) {
    probe_queue_clear(rows, c->ticks);
    probe_queue_clear(lits, c->ticks);
}

}  // namespace

void probe_apply_one(probe_context* c, std::int32_t j, char kind, index_queue* rows, index_queue* lits, double x,
                     int with_consequences, int* infeasible) {
    int bad = 0;
    clear_both(c, rows, lits);
    // With consequences, the moved binary's cliques, indicators and implied bounds are applied at
    // once. Without them its literal is queued, and propagation applies cliques and indicators but
    // no implied bounds.
    if (with_consequences) {
        probe_change_bound(c, j, kind, rows, lits, 1, x, &bad, nullptr, nullptr);
        probe_undo_mark(c->lb_log);
        probe_undo_mark(c->ub_log);
    } else {
        probe_set_bound(c, rows, lits, j, kind, &bad, x, nullptr, nullptr);
    }
    // Propagation empties both queues itself, so only the skipped case clears them here. Bounds
    // already moved stay moved after a contradiction.
    if (bad == 0) probe_propagate(c, rows, lits, &bad, nullptr, nullptr);
    else clear_both(c, rows, lits);
    if (infeasible != nullptr) *infeasible = bad;
}

void probe_reset_logs(probe_context* c) {
    probe_undo_reset(c->lb_log);
    probe_undo_reset(c->ub_log);
}

void probe_apply_changes(probe_context* c, index_queue* rows, index_queue* lits, std::int32_t count,
                         const std::int32_t* cols, const char* kinds, const double* values, int with_consequences,
                         int* infeasible, std::int32_t* fixings, std::int32_t* tightenings) {
    int bad = 0;
    clear_both(c, rows, lits);
    for (std::int32_t k = 0; k < count && bad == 0; ++k) {
        // The flag 0 holds implied bounds back: that step walks the whole logs, so it runs once
        // after the loop, not once per change.
        if (with_consequences)
            probe_change_bound(c, cols[k], kinds[k], rows, lits, 0, values[k], &bad, fixings, tightenings);
        else
            probe_set_bound(c, rows, lits, cols[k], kinds[k], &bad, values[k], fixings, tightenings);
    }
    if (with_consequences) {
        // Here an implied bound must pass the current one by more than 1e-10; in probe_apply_one
        // any gain counts.
        if (bad == 0) probe_log_implications(c, rows, lits, 1e-10, &bad, fixings, tightenings);
        probe_undo_mark(c->lb_log);
        probe_undo_mark(c->ub_log);
    }
    if (bad == 0) probe_propagate(c, rows, lits, &bad, fixings, tightenings);
    else clear_both(c, rows, lits);
    // Charges the full list even when a contradiction ended the loop early.
    if (c->ticks != nullptr) clk_charge(c->ticks, 3 * static_cast<std::uint64_t>(count));
    if (infeasible != nullptr) *infeasible = bad;
}

}  // namespace zelmo
