// Special ordered sets as propagation records: a set watches for a member
// that can no longer be zero and then forces the members that must be zero.
// The members are read from the problem's set data whenever needed.
#include <algorithm>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/mip.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Propagates special ordered sets: once a member is known to be nonzero, members that must then be
// zero have their bounds pulled to zero. prop_build_sos cuts one block into a record per set, each
// followed by a node per member, and watches the members' columns through those nodes. The methods
// in the two tables then work on these records: init and the bound-change methods write the forced
// field, and propagation does nothing while it is -1. Both kinds of set share all of this except
// the propagation method.
struct prop_sos_record {
    // Must stay the first field, because the methods below cast the prop_record pointer they
    // receive straight to the whole record.
    prop_record head;
    std::int32_t forced;  // a member that cannot be zero, or -1
    std::int32_t sos;     // index of the set in the problem
};

// The nodes lie directly behind the record, in room that prop_build_sos reserved, so this holds
// only for records cut from its block.
prop_node* sos_nodes(prop_sos_record* r) { return reinterpret_cast<prop_node*>(r + 1); }

const sos_data* sos_of(const prop_engine* e) { return e->lp->data->sos; }

bool nonzero_forced(const prop_engine* e, std::int32_t c) {
    // A bound has to pass the tolerance strictly: an upper bound of exactly -feas_tol still lets
    // the member be zero.
    return e->ub[c] < -e->feas_tol || e->lb[c] > e->feas_tol;
}

// Hooks the existing nodes to their columns, one per member in set order. Their rec field is not
// written here but relied on as prop_build_sos left it.
void prop_sos_link(prop_record* rec, prop_engine* e, detclock* counter) {
    auto* r = reinterpret_cast<prop_sos_record*>(rec);
    const sos_data* s = sos_of(e);
    prop_node* nodes = sos_nodes(r);
    const std::int64_t b = s->begin[r->sos], end = s->begin[r->sos + 1];
    for (std::int64_t k = b; k < end; ++k) prop_watch_node(e, s->index[k], &nodes[k - b]);
    clk_charge(counter, static_cast<std::uint64_t>(end - b));
}

int prop_sos_init(prop_record* rec, prop_engine* e, detclock* counter) {
    auto* r = reinterpret_cast<prop_sos_record*>(rec);
    const sos_data* s = sos_of(e);
    // Reset before the scan, so that a member found under earlier bounds does not survive when
    // none is forced now.
    r->forced = -1;
    std::uint64_t scanned = 0;
    for (std::int64_t k = s->begin[r->sos]; k < s->begin[r->sos + 1]; ++k) {
        ++scanned;
        if (nonzero_forced(e, s->index[k])) {
            r->forced = s->index[k];
            break;
        }
    }
    clk_charge(counter, 2 * scanned);
    return 0;
}

int prop_sos_lb_changed(double now, double old, prop_record* rec, prop_engine* e, prop_node*, std::int32_t c) {
    // Only the step across the tolerance counts. With a tolerance of 1e-6, a lower bound going
    // from 0 to 1 records c, while one going from 1 to 2 leaves forced alone.
    if (now > e->feas_tol && old <= e->feas_tol) reinterpret_cast<prop_sos_record*>(rec)->forced = c;
    return 0;
}

int prop_sos_ub_changed(double now, double old, prop_record* rec, prop_engine* e, prop_node*, std::int32_t c) {
    if (now < -e->feas_tol && old >= -e->feas_tol) reinterpret_cast<prop_sos_record*>(rec)->forced = c;
    return 0;
}

// Fixes member c at zero from both sides, through the bound operations so
// that type rounding applies.
void force_zero(prop_engine* e, std::int32_t c) {
    // The two tests keep a bound from being loosened: for bounds [-5, -1] the upper one stays at
    // -1 and only the lower one is moved to 0.
    if (e->ub[c] > 0) round_upper_bound_by_type(e, c, 0.0);
    if (e->lb[c] < 0) round_bound_by_type(e, c, 0.0);
}

int prop_sos1_propagate(prop_record* rec, prop_engine* e, std::int64_t, detclock* counter) {
    auto* r = reinterpret_cast<prop_sos_record*>(rec);
    if (r->forced < 0) return 0;
    const sos_data* s = sos_of(e);
    const std::int64_t b = s->begin[r->sos], end = s->begin[r->sos + 1];
    for (std::int64_t k = b; k < end; ++k)
        if (s->index[k] != r->forced) force_zero(e, s->index[k]);
    clk_charge(counter, 2 * static_cast<std::uint64_t>(end - b));
    return 0;
}

// Two adjacent members at most may be nonzero: with the first nonzero member
// at position p, every member from p + 2 on is zero.
int prop_sos2_propagate(prop_record* rec, prop_engine* e, std::int64_t, detclock* counter) {
    auto* r = reinterpret_cast<prop_sos_record*>(rec);
    if (r->forced < 0) return 0;
    const sos_data* s = sos_of(e);
    const std::int64_t b = s->begin[r->sos], end = s->begin[r->sos + 1];
    // The position is searched from the bounds, since forced may be the second of the pair. With
    // positions 1 and 2 nonzero and forced naming position 2, p becomes 1 and zeroing starts at
    // position 3.
    std::int64_t p = b;
    while (p < end && !nonzero_forced(e, s->index[p])) ++p;
    clk_charge(counter, 2 * static_cast<std::uint64_t>(std::min(p + 1, end) - b));
    for (std::int64_t k = p + 2; k < end; ++k) force_zero(e, s->index[k]);
    // Tested before the cast: with p on the last member, end - p - 2 is -1 and would turn into a
    // huge unsigned charge.
    if (p + 2 < end) clk_charge(counter, 3 * static_cast<std::uint64_t>(end - p - 2));
    return 0;
}

const prop_ops prop_sos1_ops = {prop_sos_link, prop_sos_init, prop_sos_lb_changed, prop_sos_ub_changed,
                                prop_sos1_propagate};
const prop_ops prop_sos2_ops = {prop_sos_link, prop_sos_init, prop_sos_lb_changed, prop_sos_ub_changed,
                                prop_sos2_propagate};

}  // namespace

int prop_build_sos(zlmenv* env, prop_engine* e, zlmlp* lp) {
    const sos_data* s = lp->data->sos;
    if (s == nullptr || s->count <= 0) return 0;
    // Room for all the records is checked once here, as the loop below adds them without a further
    // test.
    if (e->nrecs + s->count > e->rec_capacity) return ZLMERR_NO_MEMORY;
    const std::uint64_t members = static_cast<std::uint64_t>(s->begin[s->count]);
    std::uint64_t bytes = 0;
    if (!mem_size_add1(&bytes, sizeof(prop_sos_record), static_cast<std::uint64_t>(s->count)) ||
        !mem_size_add1(&bytes, sizeof(prop_node), members))
        return ZLMERR_NO_MEMORY;
    int status = 0;
    char* block = static_cast<char*>(prop_alloc_block(env, e, bytes, &status));
    if (block == nullptr) return status;
    for (std::int32_t k = 0; k < s->count; ++k) {
        auto* r = reinterpret_cast<prop_sos_record*>(block);
        const std::int64_t b = s->begin[k], end = s->begin[k + 1];
        // Moves on to the next record's place while r keeps the current one. A set of 3 members
        // takes one record and 3 nodes.
        block += sizeof(prop_sos_record) + static_cast<std::uint64_t>(end - b) * sizeof(prop_node);
        // Every type other than '1' gets the rule of two adjacent members.
        r->head.ops = s->type[k] == '1' ? &prop_sos1_ops : &prop_sos2_ops;
        r->head.state = kPropSos;
        r->forced = -1;
        r->sos = k;
        const std::int64_t index = e->nrecs;
        prop_add_record(e, &r->head);
        prop_node* nodes = sos_nodes(r);
        for (std::int64_t q = b; q < end; ++q) {
            nodes[q - b].rec = index;
            if (s->index[q] >= 0 && s->index[q] < e->ncols) prop_watch_node(e, s->index[q], &nodes[q - b]);
        }
    }
    clk_charge(clk_current(env), members + static_cast<std::uint64_t>(s->count));
    return 0;
}

}  // namespace zelmo
