// The conflict refiner: the conflict record and its queries, the LP
// infeasibility analysis behind the IIS road, the refinement core and its
// drivers, and the conflict written as an LP file.
#pragma once

#include <cstdint>

#include "analysis/analysis.hpp"

struct zlmiodevice;

namespace zelmo {

struct iis_record;

// ---------------------------------------------------------------- groups

// The groups of one refinement: group g owns members begin[g] up to
// begin[g + 1] (the last up to member_count).
struct confl_groups {
    std::int64_t group_count;
    std::int64_t member_count;
    const double* pref;
    const std::int64_t* begin;
    const std::int32_t* index;
    const char* kind;
};

inline std::int64_t confl_group_end(const confl_groups& g, std::int64_t k) {
    return k + 1 < g.group_count ? g.begin[k + 1] : g.member_count;
}

// ---------------------------------------------------------------- record

// The stored conflict (status, algorithm, iterations and the groups with
// their statuses) in one allocation; NULL with *error 0 for status 30.
// Statuses stay definite, and a minimal status stands, only for a conflict
// the solver decided (guessed: some test of it was no verdict); any other
// is a possible conflict (32) of possible members.
conflict_record* confl_record_build(zlmenv* env, zlmlp* lp, int status, int algorithm, bool guessed,
                                    std::uint64_t iterations, const confl_groups& groups,
                                    const std::int32_t* group_status, int* error);
// The stored statuses in their possible forms (a lower bound 1, an upper
// bound 2, any other member 0; excluded groups stay -1).
void confl_record_possible(conflict_record* c);
// Counts of linear rows and of distinct columns with a bound member that
// the stored conflict does not exclude (API checks made; 0 on failure).
std::int32_t conflict_num_rows(zlmenv* env, zlmlp* lp, int* status);
std::int32_t conflict_num_cols(zlmenv* env, zlmlp* lp, int* status);
int conflict_get(zlmenv* env, zlmlp* lp, int* confstat, int* rowind, int* rowstat, int* nrows,
                 int* colind, int* colstat, int* ncols);
int conflict_get_ext(zlmenv* env, zlmlp* lp, int* grpstat, std::int64_t begin, std::int64_t end);
int conflict_exists(zlmenv* env, const zlmlp* lp);

// ---------------------------------------------------------------- analysis

// Internal results of the infeasibility analysis; none reaches a caller.
inline constexpr int kIisFeasible = 1703;
inline constexpr int kIisNoInfeasibility = 1704;
inline constexpr int kIisOptimalInfeas = 1705;
inline constexpr int kIisNothingProven = 1706;
// The model's point meets the candidates only within the solver's
// tolerance, and a tighter solve by the other simplex settles nothing
// either: neither a feasible nor an infeasible verdict stands.
inline constexpr int kIisAtTolerance = 1707;
inline constexpr int kIisObjLimit = 1710;
inline constexpr int kIisItLimit = 1711;
inline constexpr int kIisTimeLimit = 1712;
inline constexpr int kIisUserAbort = 1714;
inline constexpr int kIisDetTimeLimit = 1715;
// The hidden settings of the analysis (odd: row priorities apply).
inline constexpr int kParamIisSettings = 1018;
inline constexpr int kParamPresolveCodeMessages = 1043;

// An irreducible infeasible subsystem of an LP, from the duals of the
// homogenised model "iislp". The record handed out is new, or the stored
// one when it may be reused; the caller stores it at the problem.
int lp_infeas_analysis(zlmenv* env, zlmlp* lp, std::int32_t* nrows, std::int32_t* ncols, int partial,
                       int advanced, int single_row, const std::int32_t* priorities, iis_record** out);

// ---------------------------------------------------------------- refinement

// The analysis priority of the rows of a group of preference p >= 0: a
// higher preference keeps a row in the conflict more readily.
inline std::int32_t confl_row_priority(double p) { return static_cast<std::int32_t>(100000.0 / (p + 1.0)); }

// Groups as row priorities, switched-off rows and removed bounds; one
// analysis; its IIS mapped back into group statuses and a conflict status.
int confl_refine_iis(zlmenv* env, zlmlp* lp, int single_row, const confl_groups& groups,
                     std::int32_t* group_status, int* conflict_status);
// The one place where a refinement happens: settings for the call, the
// road, the record and the problem's solution status.
int confl_refine_core(zlmenv* env, zlmlp* lp, const confl_groups& groups, std::int32_t* group_status,
                      int mode, std::int64_t proven);
int confl_same_groups(const conflict_record* rec, const confl_groups& groups);
// Whether the LP is proven infeasible by a Farkas proof past the
// feasibility tolerance in its own units (solved cold by the dual simplex)
// whose combination of the first member_rows rows can vanish exactly
// where it needs to (rows past them are combinations of the others).
int confl_lp_certified(zlmenv* env, zlmlp* lp, std::int32_t member_rows, bool* certified);
// The dimension of the combinations of the rows with row_on set that
// vanish on every column with vanish set, found in double-double
// arithmetic (0: no such combination but zero); -1 when the problem is too
// large to decide.
int confl_null_dim(zlmenv* env, zlmlp* lp, const unsigned char* row_on, const unsigned char* vanish,
                   std::int32_t* dim);
// A minimal conflict of an LP whose proof does not pass that test, or
// whose rows admit no proof in exact arithmetic, becomes a possible one
// (32): its drops were decided within the tolerances.
int confl_trust_lp(zlmenv* env, zlmlp* lp);
int confl_resume(zlmenv* env, zlmlp* lp, const confl_groups& groups);
// The two drivers: groups of the library's own making, or the caller's.
int conflict_refine(zlmenv* env, zlmlp* lp, int* nrows, int* ncols);
int conflict_refine_entry(zlmenv* env, zlmlp* lp, std::int64_t group_count, std::int64_t member_count,
                          const double* pref, const std::int64_t* begin, const std::int32_t* index,
                          const char* kind);

// ---------------------------------------------------------------- LP file

// The conflict as a problem of its own ("%s_conflict"); *sumrow 1 when its
// last row "sum_eq" adds up the conflict's equality rows. *out is handed
// out even on failure; the caller frees it.
int conflict_to_lp(zlmenv* env, zlmlp* lp, zlmlp** out, int* sumrow);
int conflict_write_file(zlmenv* env, zlmlp* lp, const char* filename);
// Keep marks (0 or more kept, -1 excluded) of the quadratic constraints,
// sets, indicators and the general constraints over columns (minimum,
// maximum, piecewise-linear and absolute value); the columns the kept ones
// use get the used bit. The set constraints name set variables by their
// index, and a set variable its membership columns outside the store's
// column lists: a subset of them would need both renumbered, so they are
// not written.
inline constexpr int kConflGcFirst = 7;  // minimum
inline constexpr int kConflGcEnd = 10;   // one past piecewise-linear
struct confl_other_keep {
    std::int32_t nq = 0, ns = 0, ni = 0;
    std::int32_t* q = nullptr;
    std::int32_t* s = nullptr;
    std::int32_t* i = nullptr;
    std::int32_t ng[kConflGcEnd] = {};
    std::int32_t* g[kConflGcEnd] = {};  // general constraints, by kind
};
int confl_other_marks(zlmenv* env, zlmlp* lp, const conflict_record* rec, confl_other_keep* keep,
                      std::int32_t* col_flags, std::int32_t used);
// The kept ones added to out, columns through colmap.
int confl_other_add(zlmenv* env, zlmlp* lp, zlmlp* out, const confl_other_keep& keep, const std::int32_t* colmap);
void confl_other_free(zlmenv* env, confl_other_keep* keep);
int conflict_write_device(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev);

}  // namespace zelmo
