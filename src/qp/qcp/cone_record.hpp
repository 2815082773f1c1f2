// The cone structure presolve carries for a problem with quadratic
// constraints: every convex constraint (and a quadratic objective) rewritten
// at load into linear rows, new columns and second-order cones, tightened
// through those cones while presolve runs, and handed to the reduced
// problem as cones in the one form the cone barrier reads.
//
// A cone reads  sum of squares of its body members + g <= head^2, head >= 0
// (a cone whose head was removed reads sum + g <= 0). Each column belongs
// to at most one cone.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct presolve_state;
struct qconstr_set;
struct qcp_cone_plan;
struct detclock;

// What the uncrush of the duals needs of a cone with a constant: its
// member list inside the cone's kind 41 record.
struct qc_cone_dual_info {
    std::int32_t* members;
    std::int32_t zero;
    std::int32_t count;
    double constant;
};

// The cone record of a presolve state (presolve_state::qc_info).
struct qc_presolve_info {
    std::int32_t entry_total;      // cone-plan entries
    std::int32_t inert_total;      // entries that are no (longer a) cone
    std::int32_t objective_entry;  // the objective's entry, -1 none
    std::int32_t columns;          // the per-column arrays cover 0..columns-1
    std::int64_t* col_begin;       // columns + 1
    std::int32_t* col_cone_count;  // negative once the column was fixed
    std::int32_t* col_cones;       // k body member of cone k, ~k head of cone k
    std::int64_t cone_refs;        // length of col_cones
    double* cone_const;            // per cone slot: g
    std::int32_t cone_slots;       // length of cone_const
    double* col_bound_aux;         // only while QCP duals are recorded
    std::int64_t* member_begin;    // entries + 1, only while QCP duals are recorded
    std::int32_t* members;         // j body member, ~j head
    std::int32_t member_entries;   // entries member_begin covers, -1 none
    std::int32_t* cone_list;       // the entries that became cones, in entry order
    std::int32_t cone_list_len;
    qc_cone_dual_info* cone_dual_info;  // per entry, only while QCP duals are recorded
};

// Heads and body members share int32 lists: a head is the complement of
// its index. These two are the only readers and writers of that code.
inline constexpr std::int32_t qcp_head_ref(std::int32_t k) { return ~k; }
inline constexpr bool qcp_ref_is_head(std::int32_t ref) { return ref < 0; }
inline constexpr std::int32_t qcp_ref_index(std::int32_t ref) { return ref < 0 ? ~ref : ref; }

// The references of column j (none for a column the record does not cover
// or one that was fixed).
inline std::int32_t qcp_col_refs(const qc_presolve_info* info, std::int32_t j) {
    if (info == nullptr || j < 0 || j >= info->columns) return 0;
    const std::int32_t c = info->col_cone_count[j];
    return c > 0 ? c : 0;
}

// Presolve set-up: the zero-filled record for a plan (per-column arrays
// over cols columns, per-entry arrays, the counts) and the cone map.
// 0 or 1001 (nothing left allocated).
int qcp_cone_record_create(zlmenv* env, const qcp_cone_plan* plan, std::int32_t cols, qc_presolve_info** out,
                           std::int32_t** cone_map);
void qcp_cone_record_free(zlmenv* env, qc_presolve_info** info);

// Presolve load: the plan rewritten into rows, columns and cones of the
// state's working problem, into the room set-up reserved. 0, 1001, 1012
// when a name would not fit, or the status of a failed record push.
int qcp_cone_setup(zlmenv* env, presolve_state* ps, const qcp_cone_plan* plan);

// The presolve pass on the cones with the calling pass's bounds (the
// state's are updated too). 0, 1117, 1001 or a presolve step's status.
int qcp_presolve_cones(zlmenv* env, zlmlp* lp, presolve_state* ps, double* lower, double* upper);

// Reduced-problem build: the surviving cones renumbered onto the reduced
// columns, then the new columns, rows and the cone set of the reduced
// problem (NULL when no cone is built).
int qcp_map_to_reduced(zlmenv* env, zlmlp* lp, std::int32_t cols);
int qcp_to_cones(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t* cols, std::int32_t* rows,
                 qconstr_set** out);

// Postsolve records of the cone Parts: each kind through one function.
int qcp_push_bound_row(zlmenv* env, presolve_state* ps, std::int32_t column_code, std::int32_t row_code,
                       double bound);
int qcp_push_bound_shift(zlmenv* env, presolve_state* ps, std::int32_t column_code, double value);
int qcp_push_cone_bound_record(zlmenv* env, presolve_state* ps, std::int32_t kind, std::int32_t cone,
                               std::int32_t index, double d1, double d2, double d3);
// Kinds 32 (lower) and 33 (upper): a bound the cone pass moved, with its
// old and new value; no payload.
int qcp_push_bound_change(zlmenv* env, presolve_state* ps, std::int32_t kind, std::int32_t index, double old_bound,
                          double new_bound);
// Kinds 37 (a made head) and 38 (a constant column): the entry, the value
// of the column's row, the column and its row.
int qcp_push_cone_completion(zlmenv* env, presolve_state* ps, std::int32_t kind, std::int32_t entry, double value,
                             std::int32_t column, std::int32_t row);

}  // namespace zelmo
