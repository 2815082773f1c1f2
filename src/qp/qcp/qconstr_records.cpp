// The records of a problem's quadratic constraints: their release, one
// constraint, a whole set, or the set a problem holds.
#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// Teardown runs from the problem's set to its constraints to their arrays, each level taking the
// address of the owning pointer and returning early when that address or the pointer is null.
void qcp_free_qconstr(zlmenv* env, qconstr** slot) {
    if (slot == nullptr || *slot == nullptr) return;
    mem_allocator* a = env_allocator(env);
    qconstr* q = *slot;
    chol_free_factor(env, &q->factor);
    mem_free_and_null(a, &q->var_link);
    mem_free_and_null(a, &q->factor_cols);
    mem_free_and_null(a, &q->lin_ind);
    mem_free_and_null(a, &q->lin_val);
    mem_free_and_null(a, &q->quad_row);
    mem_free_and_null(a, &q->quad_col);
    mem_free_and_null(a, &q->quad_val);
    mem_free_and_null(a, &q->full_row);
    mem_free_and_null(a, &q->full_col);
    mem_free_and_null(a, &q->full_val);
    mem_free_and_null(a, &q->vars);
    mem_free_and_null(a, &q->var_first);
    // Last, because every call above reaches its array through q, which points at this same
    // record.
    mem_free_and_null(a, slot);
}

void qcp_free_qconstrs(zlmenv* env, qconstr_set** set) {
    if (set == nullptr || *set == nullptr) return;
    mem_allocator* a = env_allocator(env);
    qconstr_set* s = *set;
    // Slots from count up to capacity hold no record, so the loop stops at count; a null slot
    // below it is skipped by the callee.
    for (std::int32_t i = 0; i < s->count; ++i) qcp_free_qconstr(env, &s->items[i]);
    // Charges one unit per constraint plus one: 3 constraints cost 4, an empty set 1. It reads s,
    // so it must precede the set's release.
    clk_charge_env(env, static_cast<std::uint64_t>(s->count) + 1);
    mem_free_and_null(a, &s->items);
    names_free(a, &s->names);
    qcp_qindex_free(env, &s->index);
    mem_free_and_null(a, set);
}

void qcp_free_of_problem(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->qconstrs == nullptr) return;
    // Passes the field's own address, not a copy, so the release acts on the problem's pointer.
    qcp_free_qconstrs(env, &lp->qconstrs);
}

}  // namespace zelmo
