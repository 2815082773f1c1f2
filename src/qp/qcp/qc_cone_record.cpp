// The cone record of a presolve state: its allocation at set-up, its
// release, what presolve asks of it through presolve/setup_hooks.hpp (load,
// objective terms, column counts, a column fixed inside its cones), and the
// postsolve records the cone passes push, each kind through one function.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "presolve/lp_reductions.hpp"
#include "presolve/presolve.hpp"
#include "presolve/setup_hooks.hpp"
#include "problem/block_alloc.hpp"
#include "qp/qcp/cone_plan.hpp"
#include "qp/qcp/cone_record.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

double qc_presolve_record_objective(const void* record, double* obj, std::int32_t n);
void qc_presolve_info_reset(qc_presolve_info* info, std::int32_t n);
std::int32_t qc_presolve_info_count(const qc_presolve_info* info, std::int32_t j);
void qc_presolve_info_free(zlmenv* env, qc_presolve_info** info);
void qc_presolve_fix_in_cones(qc_presolve_info* info, std::int32_t j, double v, detclock* counter);
int qc_presolve_record_fixed(zlmenv* env, presolve_state* ps, std::int32_t j, double value);
bool qc_presolve_info_open(const qc_presolve_info* info);
int qc_presolve_info_grow(zlmenv* env, qc_presolve_info* info, std::int32_t capacity);

int qcp_cone_record_create(zlmenv* env, const qcp_cone_plan* plan, std::int32_t cols, qc_presolve_info** out,
                           std::int32_t** cone_map) {
    *out = nullptr;
    *cone_map = nullptr;
    mem_allocator* a = env_allocator(env);
    auto* info = blk_calloc<qc_presolve_info>(a, 1);
    if (info == nullptr) return ZLMERR_NO_MEMORY;
    const std::int32_t entries = std::max(plan->entry_count, 0);
    info->entry_total = entries;
    info->inert_total = plan->inert_count;
    info->objective_entry = plan->objective_entry;
    info->columns = std::max(cols, 0);
    info->cone_slots = entries;
    info->member_entries = -1;
    info->col_begin = blk_calloc<std::int64_t>(a, static_cast<std::int64_t>(info->columns) + 1);
    info->col_cone_count = blk_calloc<std::int32_t>(a, std::max(info->columns, 1));
    info->col_cones = blk_calloc<std::int32_t>(a, 1);
    info->cone_const = blk_calloc<double>(a, std::max(entries, 1));
    info->cone_list = blk_calloc<std::int32_t>(a, std::max(entries, 1));
    std::int32_t* map = blk_calloc<std::int32_t>(a, std::max(entries, 1));
    if (info->col_begin == nullptr || info->col_cone_count == nullptr || info->col_cones == nullptr ||
        info->cone_const == nullptr || info->cone_list == nullptr || map == nullptr) {
        mem_free(a, map);
        qcp_cone_record_free(env, &info);
        return ZLMERR_NO_MEMORY;
    }
    if (plan->qcp_duals != 0) {
        info->col_bound_aux = blk_alloc<double>(a, std::max(info->columns, 1));
        if (info->col_bound_aux == nullptr) {
            mem_free(a, map);
            qcp_cone_record_free(env, &info);
            return ZLMERR_NO_MEMORY;
        }
        std::fill(info->col_bound_aux, info->col_bound_aux + std::max(info->columns, 1), 1e20);
    }
    *out = info;
    *cone_map = map;
    return 0;
}

void qcp_cone_record_free(zlmenv* env, qc_presolve_info** info) {
    if (info == nullptr || *info == nullptr) return;
    mem_allocator* a = env_allocator(env);
    qc_presolve_info* r = *info;
    mem_free_and_null(a, &r->col_begin);
    mem_free_and_null(a, &r->col_cone_count);
    mem_free_and_null(a, &r->col_cones);
    mem_free_and_null(a, &r->cone_const);
    mem_free_and_null(a, &r->col_bound_aux);
    mem_free_and_null(a, &r->member_begin);
    mem_free_and_null(a, &r->members);
    mem_free_and_null(a, &r->cone_list);
    mem_free_and_null(a, &r->cone_dual_info);
    mem_free_and_null(a, info);
}

// ---------------------------------------------------------------- presolve's hooks

int qc_presolve_info_create(zlmenv* env, const void* record, std::int32_t cols, qc_presolve_info** info,
                            std::int32_t** cone_map) {
    return qcp_cone_record_create(env, static_cast<const qcp_cone_plan*>(record), cols, info, cone_map);
}

int qc_presolve_load(zlmenv* env, presolve_state* ps, void* record) {
    return qcp_cone_setup(env, ps, static_cast<const qcp_cone_plan*>(record));
}

double qc_presolve_record_objective(const void* record, double* obj, std::int32_t n) {
    const auto* plan = static_cast<const qcp_cone_plan*>(record);
    if (plan->objective_adjust != nullptr)
        for (std::int32_t j = 0; j < std::min(n, plan->columns); ++j) obj[j] += plan->objective_adjust[j];
    return plan->objective_constant;
}

void qc_presolve_info_reset(qc_presolve_info* info, std::int32_t n) {
    if (info == nullptr) return;
    const std::int32_t m = std::min(n, info->columns);
    std::fill(info->col_cone_count, info->col_cone_count + std::max(m, 0), 0);
    std::fill(info->col_begin, info->col_begin + std::max(m, 0) + 1, 0);
}

std::int32_t qc_presolve_info_count(const qc_presolve_info* info, std::int32_t j) { return qcp_col_refs(info, j); }

void qc_presolve_info_free(zlmenv* env, qc_presolve_info** info) { qcp_cone_record_free(env, info); }

bool qc_presolve_info_open(const qc_presolve_info* info) {
    return info != nullptr && info->inert_total < info->entry_total;
}

// Presolve's column growth: the per-column arrays cover capacity columns.
// A column appended while presolve runs (a range column, a split integer)
// is in no cone: no references, its list empty at the end of the last one,
// its bound slot 1e20 while duals are recorded.
int qc_presolve_info_grow(zlmenv* env, qc_presolve_info* info, std::int32_t capacity) {
    if (info == nullptr || capacity <= info->columns) return 0;
    mem_allocator* a = env_allocator(env);
    const std::int32_t old = info->columns;
    if (blk_resize(a, &info->col_begin, static_cast<std::int64_t>(capacity) + 1) != 0 ||
        blk_resize(a, &info->col_cone_count, capacity) != 0)
        return ZLMERR_NO_MEMORY;
    if (info->col_bound_aux != nullptr) {
        if (blk_resize(a, &info->col_bound_aux, capacity) != 0) return ZLMERR_NO_MEMORY;
        std::fill(info->col_bound_aux + old, info->col_bound_aux + capacity, 1e20);
    }
    std::fill(info->col_begin + old + 1, info->col_begin + capacity + 1, info->col_begin[old]);
    std::fill(info->col_cone_count + old, info->col_cone_count + capacity, 0);
    info->columns = capacity;
    clk_charge(pre_counter(env), 3 * static_cast<std::uint64_t>(capacity - old));
    return 0;
}

// A column fixed at v leaves its cones: its square moves into the
// constant (added for a body member, taken off for the head).
void qc_presolve_fix_in_cones(qc_presolve_info* info, std::int32_t j, double v, detclock* counter) {
    const std::int32_t n = qcp_col_refs(info, j);
    if (n == 0) return;
    for (std::int64_t k = info->col_begin[j]; k < info->col_begin[j] + n; ++k) {
        const std::int32_t ref = info->col_cones[k];
        const std::int32_t c = qcp_ref_index(ref);
        if (c >= info->cone_slots) continue;
        info->cone_const[c] += qcp_ref_is_head(ref) ? -v * v : v * v;
    }
    info->col_cone_count[j] = -n;
    clk_charge(counter, 3 * static_cast<std::uint64_t>(n));
}

// Kind 30 per cone of the fixed column: the cone's constant before the
// fixing, its member list (the kind 41 copy when the cone has one) for the
// norm the dual is rebuilt from; the head's record names ~j.
int qc_presolve_record_fixed(zlmenv* env, presolve_state* ps, std::int32_t j, double value) {
    qc_presolve_info* info = ps->qc_info;
    const std::int32_t n = qcp_col_refs(info, j);
    for (std::int64_t k = n > 0 ? info->col_begin[j] : 0; n > 0 && k < info->col_begin[j] + n; ++k) {
        const std::int32_t ref = info->col_cones[k];
        const std::int32_t c = qcp_ref_index(ref);
        if (c >= info->cone_slots) continue;
        std::int32_t* list = nullptr;
        std::int32_t count = 0;
        if (info->cone_dual_info != nullptr && c < info->entry_total && info->cone_dual_info[c].members != nullptr) {
            list = info->cone_dual_info[c].members;
            count = info->cone_dual_info[c].count;
        } else if (info->member_begin != nullptr && c < info->member_entries) {
            list = info->members + info->member_begin[c];
            count = static_cast<std::int32_t>(info->member_begin[c + 1] - info->member_begin[c]);
        }
        postsolve_record* r = nullptr;
        if (int rc = pre_push_reduction_values(env, ps, 2, &r, kPsQcFixedColumn, qcp_ref_is_head(ref) ? ~j : j,
                                               info->cone_const[c], 0.0, 0.0, count);
            rc != 0)
            return rc;
        r->ind[0] = c;
        r->ind[1] = 0;
        // The replay rebuilds the cone's multiplier from the dual norm the
        // reduced cone leaves over the root of its constant, and the
        // column's dual is that multiplier times the column's value
        // (complementarity makes the dual's body a multiple of x's body). A
        // column fixed at 0 has no dual in the cone.
        r->val[0] = value;
        r->val[1] = 0.0;
        static_assert(sizeof list == sizeof r->b);
        std::memcpy(&r->b, &list, sizeof list);
    }
    clk_charge(pre_counter(env), 4 * static_cast<std::uint64_t>(n));
    return 0;
}

// ---------------------------------------------------------------- records of the reduced-problem build and the pass

int qcp_push_bound_row(zlmenv* env, presolve_state* ps, std::int32_t column_code, std::int32_t row_code,
                       double bound) {
    const bool lower = column_code < 0;
    postsolve_record* r = nullptr;
    if (int rc = pre_push_reduction_values(env, ps, 1, &r, kPsReserved, column_code, 0.0, lower ? bound : 0.0,
                                           lower ? 0.0 : bound, 1);
        rc != 0)
        return rc;
    r->ind[0] = row_code;
    r->val[0] = 0.0;
    return 0;
}

int qcp_push_bound_shift(zlmenv* env, presolve_state* ps, std::int32_t column_code, double value) {
    return pre_push_reduction_values(env, ps, 0, nullptr, kPsQcShift, column_code, value, 0.0, 0.0, 0);
}

int qcp_push_cone_bound_record(zlmenv* env, presolve_state* ps, std::int32_t kind, std::int32_t cone,
                               std::int32_t index, double d1, double d2, double d3) {
    postsolve_record* r = nullptr;
    if (int rc = pre_push_reduction_values(env, ps, 1, &r, kind, index, d1, d2, d3, 1); rc != 0) return rc;
    r->ind[0] = cone;
    r->val[0] = 0.0;
    return 0;
}

int qcp_push_bound_change(zlmenv* env, presolve_state* ps, std::int32_t kind, std::int32_t index, double old_bound,
                          double new_bound) {
    return pre_push_reduction_values(env, ps, 0, nullptr, kind, index, old_bound, new_bound, 0.0, 0);
}

int qcp_push_cone_completion(zlmenv* env, presolve_state* ps, std::int32_t kind, std::int32_t entry, double value,
                             std::int32_t column, std::int32_t row) {
    postsolve_record* r = nullptr;
    if (int rc = pre_push_reduction_values(env, ps, 2, &r, kind, entry, value, 0.0, 0.0, 2); rc != 0) return rc;
    r->ind[0] = column;
    r->ind[1] = row;
    r->val[0] = r->val[1] = 0.0;
    return 0;
}

}  // namespace zelmo
