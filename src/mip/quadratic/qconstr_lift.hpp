// The lifted-row record of a MIQCP over linear relaxations. Presolve may
// rewrite cone rows into linear rows over lifting columns; what the cone
// cuts and the node sub-problem must know about them lives in the record
// hung on the reduced problem's quadratic-constraint set (its index slot,
// which the store copies and frees without reading it). The record's
// words are named here, once; every other file goes through these
// accessors.
#pragma once

#include <cstdint>

#include "qp/qcp/qconstrs.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct presolve_state;

using qconstr_lift = qconstr_index;

// Row kinds.
inline constexpr std::int32_t kLiftWithHead = 1;
inline constexpr std::int32_t kLiftKeptCone = 2;
inline constexpr std::int32_t kLiftNoHead = 3;
// Extra-column words of a row.
inline constexpr std::int32_t kLiftNoExtra = -2;
inline constexpr std::int32_t kLiftNeedsExtra = -1;

// Field names over the store's generic index words.
inline std::int32_t& lift_mapped(qconstr_lift* r) { return r->word0; }
inline std::int32_t& lift_base_cols(qconstr_lift* r) { return r->word1; }
inline std::int32_t& lift_cols(qconstr_lift* r) { return r->n_first; }     // L
inline std::int32_t*& lift_member_map(qconstr_lift* r) { return r->first; }
inline std::int32_t& lift_rows(qconstr_lift* r) { return r->n_items; }     // G
inline std::int32_t& lift_list_count(qconstr_lift* r) { return r->n_lists; }  // G: every row keeps its entries
inline std::int64_t*& lift_row_begin(qconstr_lift* r) { return r->list_beg; }
inline std::int32_t*& lift_entry_col(qconstr_lift* r) { return r->list_ind; }
inline double*& lift_entry_val(qconstr_lift* r) { return r->list_val; }
// a of the row's -a x_h (the head's weight), 0 for a headless row.
inline double*& lift_head_coef(qconstr_lift* r) { return r->item_val; }
inline std::int32_t*& lift_first_col(qconstr_lift* r) { return r->item[0]; }
inline std::int32_t*& lift_extra_col(qconstr_lift* r) { return r->item[1]; }
inline std::int32_t*& lift_kind(qconstr_lift* r) { return r->item[2]; }
inline std::int32_t*& lift_row_link(qconstr_lift* r) { return r->item[3]; }
inline std::int32_t& lift_first_linear(qconstr_lift* r) { return r->word2; }
inline std::int32_t& lift_end_linear(qconstr_lift* r) { return r->word3; }

// The problem's record, or NULL.
const qconstr_lift* miqp_lift_of(const zlmlp* lp);
bool miqp_lift_present(const zlmlp* lp);
std::int32_t miqp_lift_row_count(const zlmlp* lp);
std::int32_t miqp_lift_map_length(const zlmlp* lp);

// Removes the lifted linear rows of lp's record from sub (the node QCP
// sub-problem keeps the cones themselves and must not carry their
// linearisation). 0 without a record or without lifting columns, else the
// row deletion's status.
int miqp_drop_lift_rows(zlmenv* env, const zlmlp* lp, zlmlp* sub);

// Weighted union-find over columns: x_j = mult[j] * x_parent[j]. Finds the
// root of j, linking every column on the path straight to it; *mult_out
// gets j's multiplier relative to the root.
std::int32_t miqp_uf_find(std::int32_t j, std::int32_t* parent, double* mult, double* mult_out);
// Records a1 x1 + a2 x2 = 0 between the current parents of columns c1 and
// c2 (one step, no path walk): the parent with the larger index goes under
// the other. Columns already under one parent are left alone: linking a
// parent to itself would overwrite its multiplier and break the tree.
// Returns 1 when a link was made.
int miqp_uf_merge_pair(std::int32_t c1, double a1, std::int32_t c2, double a2, std::int32_t* parent, double* mult);

// The lifting, run by the reduced-problem build on the cones it made: the
// cone rows with more than three members become linear rows over new
// lifting columns appended to ps's column arrays (named "QL%lld" when the
// problem has column names); *cols grows by their count and *out gets the
// record. Without anything to lift, *cols and *out stay. 0, 1001, or 1012
// when the name store would overflow.
int miqp_lift_cones(zlmenv* env, presolve_state* ps, const qconstr_set* cones, std::int32_t* cols,
                    std::int32_t rows, qconstr_lift** out);
// Whether the lifting goes ahead on an estimate of its columns (per lifted
// row its members): at least one and at most 2147483; a larger lifting
// would make node LPs too large to pay back, so such a problem keeps its
// cones.
bool miqp_lift_estimate_fits(std::int64_t estimate);
// The name store's size *want after added names of 17 bytes each on top of
// end used bytes: 0, or 1012 (*want untouched) when it would pass the name
// store's limit.
int miqp_lift_name_room(std::int64_t end, std::int64_t added, std::int64_t* want);
// Test hooks: a lower ceiling on the lifting columns and on the name
// store's bytes (0 keeps the defaults), to reach both refusals on small
// models.
extern std::int64_t miqp_test_most_lift_columns;
extern std::int64_t miqp_test_name_store_limit;
// Adds the linear rows of the record to the reduced problem and hangs the
// record on its quadratic-constraint set; *lift is cleared on success and
// freed on failure (the row adding's status passed on).
int miqp_install_lift_rows(zlmenv* env, zlmlp* red, qconstr_lift** lift);
// Rows of lp's record that stay cones.
std::int32_t miqp_lift_kept_count(const zlmlp* lp);
// Sets the lifting columns of x from its base columns: x_k^2 / x_h for a
// quotient column, x_k^2 for a square column.
void miqp_lift_fill_point(const zlmlp* lp, double* x);

}  // namespace zelmo
