// The feasibility relaxation: the caller's problem extended in place by
// relaxation columns and rows, solved for the cheapest relaxation (phase
// one) and, when asked, for the caller's objective among the cheapest
// (phase two), then given back with the relaxed point installed.
#pragma once

#include <cstdint>

#include "analysis/analysis.hpp"
#include "mip/mip_solve_state.hpp"

namespace zelmo {

struct clk_timer;
struct mipstart_set;
struct mipprog_kappa;

// Relaxation measures of ZLM_PARAM_FEASOPTMODE.
inline constexpr int kFeasoptMinSum = 0;
inline constexpr int kFeasoptOptSum = 1;
inline constexpr int kFeasoptMinInf = 2;
inline constexpr int kFeasoptOptInf = 3;
inline constexpr int kFeasoptMinQuad = 4;
inline constexpr int kFeasoptOptQuad = 5;
inline bool feasopt_count_mode(int mode) { return mode == kFeasoptMinInf || mode == kFeasoptOptInf; }
inline bool feasopt_quad_mode(int mode) { return mode == kFeasoptMinQuad || mode == kFeasoptOptQuad; }
inline bool feasopt_opt_mode(int mode) { return mode == kFeasoptOptSum || mode == kFeasoptOptInf || mode == kFeasoptOptQuad; }

// Hidden text parameter: the file the relaxation problems are written to.
inline constexpr int kParamFeasoptDumpName = 1106;

// What every column and row of the extended problem is. Kinds: 'O' the
// caller's own, 'L'/'R' right-hand side (+1/-1 coefficient), 'r' range,
// 'l'/'u' bounds, 'Q' quadratic constraint, 'G' grouped or auxiliary, 'i'
// the binary that counts a relaxation; the origin is the item relaxed.
struct feasopt_map {
    const double* rhs_pref;
    const double* range_pref;
    const double* lb_pref;
    const double* ub_pref;
    const double* qc_pref;
    std::int32_t group_count;
    std::int64_t member_count;
    std::int32_t* group_col;
    const double* group_pref;
    const std::int64_t* group_begin;
    const std::int32_t* member_index;
    const char* member_kind;
    std::int32_t col_capacity;
    std::int32_t row_capacity;
    std::int32_t* col_origin;
    char* col_kind;
    std::int32_t* row_origin;
    char* row_kind;
};

inline std::int64_t feasopt_group_end(const feasopt_map* m, std::int32_t g) {
    return g + 1 < m->group_count ? m->group_begin[g + 1] : m->member_count;
}

feasopt_map* feasopt_map_create(zlmenv* env, zlmlp* lp, std::int32_t col_capacity, std::int32_t row_capacity,
                                const double* rhs_pref, const double* range_pref, const double* lb_pref,
                                const double* ub_pref, const double* qc_pref, std::int32_t group_count,
                                std::int64_t member_count, const double* group_pref, const std::int64_t* group_begin,
                                const std::int32_t* member_index, const char* member_kind, int* status);
// Kind and origin of column j (row i); 1001 past the capacity.
int feasopt_map_col(feasopt_map* m, std::int32_t j, char kind, std::int32_t origin);
int feasopt_map_row(feasopt_map* m, std::int32_t i, char kind, std::int32_t origin);

// The start of phase one: a list (MIP start) or dense primal values, with
// the row slacks at those values. Arrays sized for the extended problem.
struct feasopt_start {
    std::int64_t count;       // list entries (0 in the dense form)
    std::int32_t* index;      // list form: column of each entry, else NULL
    double* values;           // NULL when the start carries no values
    double* slack;            // row slacks at the values, or NULL
    std::int32_t capacity;
};
void feasopt_start_free(zlmenv* env, feasopt_start** start);
// Start value of column j: appended in the list form, stored in place in
// the dense form; nothing without values.
void feasopt_start_put(feasopt_start* s, std::int32_t j, double v);
double feasopt_start_value(const feasopt_start* s, std::int32_t j);

// Everything of the caller's problem the run changes, taken before the
// first change; consumed by one restore.
struct feasopt_saved {
    std::int32_t ncols;
    std::int32_t nrows;
    std::int32_t gc_count[27];
    std::int32_t objsense;
    std::int32_t probtype;
    double* lb;
    double* ub;
    double* obj;
    double offset;
    char* sense;
    // Phase two may pin a ranged row at its upper end by moving its rhs.
    double* rhs;
    std::int32_t* q_count;    // NULL when the problem has no Q
    std::int64_t* q_begin;
    std::int32_t* q_index;
    double* q_value;
    std::int64_t q_nz;
    // The caller's MIP starts, set aside while the run installs its own.
    mipstart_set* mipstarts;
    // Scratch of the restore, taken with the saved state so that putting
    // the problem back needs no memory of its own: indices 0..max(n, m)-1,
    // one bound letter per column, and zero counts and begins per column.
    std::int32_t* index;
    char* letters;
    std::int32_t* zero_count;
    std::int64_t* zero_begin;
};

// Statuses of a run by outcome (relaxed sum, optimal sum, relaxed count,
// optimal count, relaxed quadratic, optimal quadratic, stopped, none).
extern const std::int32_t kFeasoptStatusLp[8];
extern const std::int32_t kFeasoptStatusMip[8];
const std::int32_t* feasopt_status_table(int probtype);
inline bool feasopt_is_mip_type(int t) { return t == 1 || t == 7 || t == 11; }
inline bool feasopt_is_fixed_type(int t) { return t == 3 || t == 4 || t == 8 || t == 9 || t == 12 || t == 13; }

feasopt_saved* feasopt_save_problem(zlmenv* env, zlmlp* lp, int* status);
// Puts the caller's problem back; frees *saved in every case.
int feasopt_restore_problem(zlmenv* env, zlmlp* lp, feasopt_saved** saved);
int feasopt_restore_objective(zlmenv* env, zlmlp* lp, const feasopt_saved* saved);
// The caller's MIP starts once the run is over: back in place, unless the
// run installed its result as the only start (then they go).
void feasopt_saved_starts_back(zlmenv* env, zlmlp* lp, feasopt_saved* saved, bool installed);

// ---------------------------------------------------------------- relaxation

// A right-hand-side column of row i: direction 1 coefficient +1, 0 -1.
int feasopt_relax_rhs(zlmenv* env, zlmlp* lp, std::int32_t row, std::int32_t* out, int direction, feasopt_map* map,
                      std::int32_t group, feasopt_start* start);
// A bound relaxation of column j (lower 1, upper 0): a row x_j +- s and the
// bound dropped; semi-continuous lower bounds keep x_j = 0 free of cost.
int feasopt_relax_bound(zlmenv* env, zlmlp* lp, std::int32_t col, std::int32_t* out, int lower, feasopt_map* map,
                        std::int32_t group, feasopt_start* start, const double* x0);
// The same for many rows at once (one column each, in the order given),
// and for many finite bounds of columns that are not semi-continuous; the
// columns made go to made.
int feasopt_relax_rhs_many(zlmenv* env, zlmlp* lp, std::int32_t count, const std::int32_t* rows, const char* dirs,
                           feasopt_map* map, feasopt_start* start, std::int32_t* made);
int feasopt_relax_bounds_many(zlmenv* env, zlmlp* lp, std::int32_t count, const std::int32_t* cols,
                              const double* bounds, int lower, feasopt_map* map, feasopt_start* start,
                              const double* x0, std::int32_t* made);
int feasopt_relax_qconstr(zlmenv* env, zlmlp* lp, std::int32_t qc, std::int32_t* out, feasopt_map* map,
                          std::int32_t group, feasopt_start* start);
int feasopt_relax_indicator(zlmenv* env, zlmlp* lp, std::int32_t ind, std::int32_t* out, int direction,
                            feasopt_map* map, std::int32_t group, feasopt_start* start);
// The measure column of columns a..b of one group (a itself when a == b).
int feasopt_group_column(zlmenv* env, zlmlp* lp, std::int32_t a, std::int32_t b, std::int32_t* out, feasopt_map* map,
                         std::int32_t group, feasopt_start* start);
// Count modes: the problem made a MIP (1022 for a fixed type) and one
// binary with its indicator b = 0 => c <= 0 for every listed column.
int feasopt_count_binaries(zlmenv* env, zlmlp* lp, feasopt_map* map, feasopt_start* start,
                           std::int32_t* cols, std::int32_t count);
// The measure objective (weights through the map), sense minimise, offset
// 0, and the problem type of the mode.
int feasopt_set_objective(zlmenv* env, zlmlp* lp, const feasopt_map* map, int mode, std::int32_t* work_ind,
                          double* work_val);

// How far an optimizing mode's relaxation may pass the minimum v that
// its first phase found: the relaxation tolerance, relative to |v| past 1.
double feasopt_relax_room(zlmenv* env, double v);

// ---------------------------------------------------------------- result

struct feasopt_result {
    std::int32_t status;
    std::int64_t node_found;
    // MIP: the node total, children, open nodes, the fourth counter and the
    // iteration total of the search; continuous: the simplex iterations in
    // the fifth, the rest 0.
    std::int64_t counters[5];
    double best_bound;  // minimisation form; -1e75 none
    // MIP: the search's progress block and a copy of its condition
    // statistics (NULL when the state kept none), handed to the fresh state
    // the result is installed in.
    bc_progress progress;
    mipprog_kappa* kappa;
    double objval;
    std::int32_t ncols;
    std::int32_t nrows;
    double* x;
    std::int32_t* cstat;
    std::int32_t* rstat;
};
feasopt_result* feasopt_capture_result(zlmenv* env, zlmlp* lp, int probtype, const feasopt_saved* saved,
                                       const feasopt_map* map, int* status);
void feasopt_result_objval(feasopt_result* r, zlmlp* lp, zlmenv* env);
// The relaxation the caller's columns of the extended problem's point
// need, from the caller's rows and bounds: each relaxed item at the least
// amount the point allows, weighted as the measure weighs it (squared in
// the quadratic modes). NAN for the forms whose amounts are not one item's
// (groups, counts, ranged rows, semi-continuous columns with a negative
// bound, other kinds).
double feasopt_point_measure(zlmenv* env, zlmlp* lp, const feasopt_saved* saved, const feasopt_map* map, int mode);
// The same at the caller's column values given (n of them), the integer
// columns rounded first when asked.
double feasopt_point_measure_at(zlmenv* env, zlmlp* lp, const feasopt_saved* saved, const feasopt_map* map, int mode,
                                const double* values, bool round_integers);
// The group form's measure at the caller's column values given: each
// group's weight on the sum of its members' least amounts. NAN for the
// count modes and for members whose amounts are not read from a point
// (ranged rows, indicators, quadratic constraints, semi-continuous columns
// with a negative bound).
double feasopt_group_measure_at(zlmenv* env, zlmlp* lp, const feasopt_saved* saved, const feasopt_map* map, int mode,
                                const double* values, bool round_integers);
// 1 when the current values of the caller's columns satisfy the caller's
// problem (saved bounds, senses with ranges, gencons); the problem's status
// then becomes 23 or 127, and with record the objective is stored.
int feasopt_check_original(zlmenv* env, zlmlp* lp, const feasopt_saved* saved, int record);
int feasopt_install_result(zlmenv* env, zlmlp* lp, int phase2_done, feasopt_result** result, int recompute);
void feasopt_result_free(zlmenv* env, feasopt_result** result);

// ---------------------------------------------------------------- runs

// One relaxation run on the caller's problem: the plain form's preference
// arrays, or the groups (group_count > 0).
struct feasopt_request {
    const double* rhs_pref = nullptr;
    const double* range_pref = nullptr;
    const double* lb_pref = nullptr;
    const double* ub_pref = nullptr;
    const double* qc_pref = nullptr;
    std::int32_t group_count = 0;
    std::int64_t member_count = 0;
    const double* group_pref = nullptr;
    const std::int64_t* group_begin = nullptr;
    const std::int32_t* member_index = nullptr;
    const char* member_kind = nullptr;
};
int feasopt_build(zlmenv* env, zlmlp* lp, const feasopt_request& req, int mode);
int feasopt_build_groups(zlmenv* env, zlmlp* lp, const feasopt_request& req, int mode);
// Builds the relaxation of a request into an unscaled, saved problem.
int feasopt_extend_plain(zlmenv* env, zlmlp* lp, feasopt_map* map, feasopt_start* start, int mode);
int feasopt_extend_groups(zlmenv* env, zlmlp* lp, feasopt_map* map, feasopt_start* start, int mode);

// The drivers behind the entry points: settings and cut sets set aside,
// the checks, the run, everything put back.
int feasopt_run_plain(zlmenv* env, zlmlp* lp, const double* rhs_pref, const double* range_pref, const double* lb_pref,
                      const double* ub_pref, const double* qc_pref);
int feasopt_run(zlmenv* env, zlmlp* lp, std::int32_t group_count, std::int64_t member_count, const double* group_pref,
                const std::int64_t* group_begin, const std::int32_t* member_index, const char* member_kind);

}  // namespace zelmo
