// Indicator constraints as propagation records: an indicator fixed at its
// active value puts the row in force, a row that cannot hold (or, for the
// converse, always holds) fixes the indicator, and an indicator fixed at its
// other value makes the converse's row fail.
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/indicators.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "presolve/propagation/prop_gencons.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;

// The row's column nodes follow the record; the indicator's node is last
// and is not a member of the row.
struct prop_ind_record {
    // Must stay the first member: the operations receive a prop_record pointer and cast it back to
    // prop_ind_record.
    prop_record head;
    // Borrowed, not copied: every propagation reads the row's sense, right-hand side and terms
    // through it, so the constraint must outlive the record.
    const ind_record* ind;
    // Counts the row's nodes only; the block holds nmem + 1 nodes, with the indicator's at
    // position nmem.
    std::int32_t nmem;
    std::int32_t indicator;
};

prop_col_node* ind_nodes(prop_ind_record* r) { return reinterpret_cast<prop_col_node*>(r + 1); }

void ind_prop_link(prop_record* rec, prop_engine* e, detclock* counter) {
    auto* r = reinterpret_cast<prop_ind_record*>(rec);
    prop_col_node* nodes = ind_nodes(r);
    // The inclusive limit takes in the indicator's node, so the record is watched from that column
    // too.
    for (std::int32_t k = 0; k <= r->nmem; ++k) prop_watch_node(e, nodes[k].col, &nodes[k].head);
    clk_charge(counter, static_cast<std::uint64_t>(r->nmem) + 1);
}

// Asks only for tightening moves. With the column at [0, 0] and v = 1, only the lower bound is
// asked to rise; the upper one is not reopened to make room.
void fix_at(prop_engine* e, std::int32_t b, double v) {
    if (e->lb[b] < v) round_bound_by_type(e, b, v);
    if (e->ub[b] > v) round_upper_bound_by_type(e, b, v);
}

// The indicator column is a binary whatever its type says.
int ind_prop_init(prop_record* rec, prop_engine* e, detclock*) {
    const std::int32_t b = reinterpret_cast<prop_ind_record*>(rec)->indicator;
    if (e->lb[b] < 0) round_bound_by_type(e, b, 0.0);
    if (e->ub[b] > 1) round_upper_bound_by_type(e, b, 1.0);
    return 0;
}

// Uses the quadratic propagator with no quadratic terms. An equality runs as 'G' and then 'L', the
// second run starting from the bounds the first has left in the engine.
void propagate_row(prop_engine* e, prop_ind_record* r, char sense, detclock* counter) {
    const gc_lin_row& row = r->ind->row;
    const auto* ind = reinterpret_cast<const std::int32_t*>(row.expr.head.indices);
    if (sense == 'E') {
        prop_quadratic_row(e, r->nmem, ind_nodes(r), 'G', row.expr.head.count, ind, row.expr.values, 0, nullptr,
                           nullptr, nullptr, e->lb, e->ub, counter, row.rhs);
        sense = 'L';
    }
    prop_quadratic_row(e, r->nmem, ind_nodes(r), sense, row.expr.head.count, ind, row.expr.values, 0, nullptr,
                       nullptr, nullptr, e->lb, e->ub, counter, row.rhs);
}

int ind_prop_propagate(prop_record* rec, prop_engine* e, std::int64_t, detclock* counter) {
    auto* r = reinterpret_cast<prop_ind_record*>(rec);
    const ind_record* ir = r->ind;
    const std::int32_t b = r->indicator;
    const int type = ind_type_of(ir);
    const double t = ind_complemented(ir) ? 0.0 : 1.0, w = 1.0 - t;
    const double tol = e->feas_tol;
    const char s = ir->row.sense;
    const double rhs = ir->row.rhs;
    // The row as an interval: with right-hand side 5, 'L' gives [-1e20, 5], 'G' gives [5, 1e20]
    // and 'E' gives [5, 5].
    const double lo = s == 'L' ? -kInf : rhs, hi = s == 'G' ? kInf : rhs;
    // An empty row has activity 0, so it is decided at once: 'L' with right-hand side -1 cannot
    // hold, and a kIndIf indicator goes to w.
    if (r->nmem == 0) {
        const bool holds = lo <= 0 && 0 <= hi;
        if (holds && (type & kIndOnlyIf)) fix_at(e, b, t);
        if (!holds && (type & kIndIf)) fix_at(e, b, w);
        return 0;
    }
    double amin = 0, amax = 0;
    gc_lin_act_bounds(&ir->row.expr, e->lb, e->ub, e->ctype, &amin, &amax, counter);
    // Taken once, before either block can move the indicator, so both directions judge the same
    // state.
    const bool fixed = std::fabs(e->lb[b] - e->ub[b]) < 1e-10;
    if (type & kIndIf) {
        if (fixed && std::fabs(e->lb[b] - t) < 0.5) propagate_row(e, r, s, counter);
        else if (amin > hi + tol || amax < lo - tol) fix_at(e, b, w);
    }
    if (type & kIndOnlyIf) {
        if (fixed) {
            // The failed row is propagated as its closed opposite: a failed x <= 5 gives x >= 5,
            // keeping the boundary. A failed equality leaves two separate sides, which no single
            // row expresses, so it is skipped.
            if (std::fabs(e->lb[b] - w) < 0.5 && s != 'E') propagate_row(e, r, s == 'G' ? 'L' : 'G', counter);
        } else if (std::fabs(amin - amax) <= 1e-10) {
            if (amin > lo - tol && amax < hi + tol) fix_at(e, b, t);
        } else if (amin >= lo - tol && amax <= hi + tol) {
            fix_at(e, b, t);
        }
    }
    return 0;
}

// No bound-change operations: the activities are recomputed at each propagation, so the record
// keeps no running sums to update.
const prop_ops kIndPropOps = {ind_prop_link, ind_prop_init, nullptr, nullptr, ind_prop_propagate};

}  // namespace

// Constraints this kind cannot handle return 0 before anything is allocated, so they are passed
// over without an error.
int ind_presolve_register(zlmenv* env, zlmlp* lp, void* context, void* record, gc_holder*) {
    auto* e = static_cast<prop_engine*>(context);
    const auto* ir = static_cast<const ind_record*>(record);
    if (ir->ind_cols.count != 1 || ir->row.sense == 0 || ind_type_of(ir) == 0) return 0;
    const std::int32_t b = ir->ind_cols.indices[0];
    if (b < 0 || b >= e->ncols) return 0;
    const std::int32_t n = ir->row.expr.head.count;
    for (std::int32_t k = 0; k < n; ++k)
        if (ir->row.expr.head.indices[k] < 0 || ir->row.expr.head.indices[k] >= e->ncols) return 0;
    if (e->nrecs >= e->rec_capacity) return ZLMERR_NO_MEMORY;
    int status = 0;
    if (prop_work_arrays(env, e, lp, &status) == nullptr) return status;
    // One node more than the row has terms, for the indicator: a row of 3 terms needs 4. Widening
    // n first keeps the arithmetic in 64 bits.
    const std::uint64_t bytes = sizeof(prop_ind_record) + sizeof(prop_col_node) * (static_cast<std::uint64_t>(n) + 1);
    auto* r = static_cast<prop_ind_record*>(prop_alloc_block(env, e, bytes, &status));
    if (r == nullptr) return status;
    r->head.ops = &kIndPropOps;
    r->head.state = kGcIndicator;
    r->ind = ir;
    r->nmem = n;
    r->indicator = b;
    // Read before the record is added, because the nodes must carry the index it is about to take.
    const std::int64_t index = e->nrecs;
    prop_col_node* node = ind_nodes(r);
    for (std::int32_t k = 0; k < n; ++k) node = prop_fill_node(node, index, ir->row.expr.head.indices[k]);
    prop_fill_node(node, index, b);
    prop_add_record(e, &r->head);
    ind_prop_link(&r->head, e, clk_current(env));
    return 0;
}

int gc_register_propagation(zlmenv* env, prop_engine* e, zlmlp* lp) { return gc_presolve_register(env, lp, e); }

}  // namespace zelmo
