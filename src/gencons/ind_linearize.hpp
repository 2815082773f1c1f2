// Indicator constraints rewritten for the search: one-column implications
// in the problem's compact table, with the defined columns, split binaries
// and optional big-M rows needed to get there; the optional reductions by
// locks that run first, and the disjunctive rows and relinking that run
// last at the high reformulation levels.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct gc_lin_expr;
struct gc_reform_ops;
struct lp_data;

// Hidden parameters of the indicator rewriting.
inline constexpr int kParamIndLevel = 1107;  // 0..5, default 1
inline constexpr int kParamBigMLimit = 2099;  // 0 or less: no big-M rows
inline constexpr int kParamEpLin = 2068;

// The driver the general-constraint linearisation calls last; row_flags
// (may be NULL) marks rows that lock nothing.
int reform_genconstr(zlmenv* env, zlmlp* lp, const std::int32_t* row_flags);
// types (may be NULL) overrides the stored type of each indicator.
int reform_ind_linearise(zlmenv* env, zlmlp* lp, const std::int32_t* types);
// The implication: z at its active value implies part sense b; the entry
// goes to the problem's table, which must have room.
int reform_ind_add(zlmenv* env, zlmlp* lp, std::int32_t z, double zlb, double zub, int complemented,
                   const gc_lin_expr* part, char sense, double b, int mode, const char* name);
// Appends the row part - scale * y = 0 named "%s_row" and its column y.
int reform_define_column(zlmenv* env, zlmlp* lp, const gc_lin_expr* part, double scale, const char* name,
                         std::int32_t* out);

// Makes an indicator's column binary, its bounds cut to [0, 1].
int reform_ind_make_binary(zlmenv* env, zlmlp* lp, std::int32_t z, double tol);
// Reductions by locks: the reduced type of every indicator goes to types.
int reform_ind_locks(zlmenv* env, zlmlp* lp, std::int32_t* types, const std::int32_t* row_flags);
int reform_ind_binary_row(zlmenv* env, zlmlp* lp, std::int32_t z, char sense, std::int32_t v, double zv,
                          double vv);
extern const gc_reform_ops kReformIndOps;

// A row-wise copy of a problem's matrix; entries may leave a row by
// moving its end.
struct ind_rows {
    std::int32_t m;
    std::int64_t* beg;
    std::int64_t* end;
    std::int32_t* ind;
    double* val;
};
int ind_rows_build(zlmenv* env, const lp_data* d, ind_rows* out);
void ind_rows_free(zlmenv* env, ind_rows* rows);

// Disjunctive rows over the table's groups (level 5).
int reform_ind_disjunctive(zlmenv* env, zlmlp* lp);
// Moves indicators onto columns tied to theirs by two-column rows.
void reform_indicator_relink(zlmenv* env, zlmlp* lp);

}  // namespace zelmo
