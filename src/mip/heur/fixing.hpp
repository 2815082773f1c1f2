// Bound propagation of the rounding and fixing heuristics: row activities
// kept incrementally per bound change, a queue of row sides, sets and
// one-column implications, a pass over second-order cones, a change list
// that undoes a failed fixing, and a dive that fixes candidates one at a
// time with one-level backtracking. The engine works on its own bound
// arrays and never touches a problem.
//
// The fix-and-propagate heuristics have an engine of their own; no file
// includes both headers.
#pragma once

#include <cstdint>

#include "mip/probing/probing.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct detclock;

namespace heur_fixing {

// The problem as the engine reads it, its bounds, activities, row caches,
// queue and change list. Sizes: m rows, n columns, s sets, k implications.
struct prop_state {
    std::int32_t m;
    std::int32_t n;
    // Column-wise matrix.
    const std::int64_t* col_begin;
    const std::int32_t* col_count;
    const std::int32_t* col_row;
    const double* col_val;
    // Row-wise matrix over m + 1 rows, the objective row (factor times the
    // objective) last: binaries, then general integers, each by decreasing
    // |a|, then the rest, the second and third group from int_start and
    // rest_start (offsets in the row).
    const std::int64_t* row_begin;  // m + 2
    const std::int32_t* row_col;
    const double* row_val;
    const std::int32_t* int_start;
    const std::int32_t* rest_start;
    const char* sense;
    const double* rhs;
    const double* obj;
    double obj_factor;  // +1 minimise, -1 maximise
    double obj_offset;  // in minimisation form
    // Sets and the sets of each column (may be absent).
    std::int32_t sos_count;
    const std::int64_t* sos_begin;
    const std::int32_t* sos_index;
    const char* sos_type;
    const std::int64_t* col_sos_begin;
    const std::int32_t* col_sos;
    // Implications: implied column, sense, value, polarity (>= 0 fires when
    // the trigger rises above 0.5, < 0 when it falls below), and per trigger
    // column its items (may be absent).
    std::int32_t imp_count;
    const std::int32_t* imp_col;
    const char* imp_sense;
    const double* imp_value;
    const std::int32_t* imp_polarity;
    const std::int64_t* col_imp_begin;
    const std::int32_t* col_imp;
    // Second-order cones: members and coefficients, the last member with
    // coefficient -1.0 the head.
    std::int32_t cone_count;
    const std::int64_t* cone_begin;
    const std::int32_t* cone_col;
    const double* cone_coef;
    const char* ctype;
    double* lb;
    double* ub;
    double* minact;      // m + 1
    double* maxact;      // m + 1
    std::int32_t* first_bin;  // m + 1: -2 not computed, -1 none
    std::int32_t* first_int;  // m + 1
    double* largest;          // m + 1: -1 not computed
    index_queue queue;        // 2m + s + k items
    std::int32_t* ch_col;     // change list, capacity 2n
    double* ch_value;
    char* ch_kind;
    std::int32_t ch_count;
    std::int32_t* marks;  // 2n: lower bound of j at j, upper at n + j
    double eprhs;
    double epint;
    detclock* ticks;
};

// What a state built from a problem owns.
struct prop_store {
    std::int64_t* row_begin;
    std::int32_t* row_col;
    double* row_val;
    std::int32_t* int_start;
    std::int32_t* rest_start;
    std::int64_t* col_sos_begin;
    std::int32_t* col_sos;
    std::int32_t* imp_polarity;
    std::int64_t* col_imp_begin;
    std::int32_t* col_imp;
    std::int64_t* cone_begin;
    std::int32_t* cone_col;
    double* cone_coef;
    double* lb;
    double* ub;
    double* minact;
    double* maxact;
    std::int32_t* first_bin;
    std::int32_t* first_int;
    double* largest;
    std::int32_t* ring;
    std::int32_t* qmarks;
    std::int32_t* ch_col;
    double* ch_value;
    char* ch_kind;
    std::int32_t* marks;
};

inline constexpr int kSideLess = 0;
inline constexpr int kSideGreater = 1;
inline constexpr int kPropFeasible = 0;
inline constexpr int kPropInfeasible = 1;
inline constexpr int kPropCutoff = 2;
// Bounds are clamped here, so that every activity is finite.
inline constexpr double kPropBoundLimit = 2.1e9;

// Builds the state of a flushed problem (matrices, sets, the indicator
// table's implications, no cones) with empty bounds; 0 or 1001 (then
// prop_store_free releases what was made).
int prop_build(zlmenv* env, const zlmlp* problem, prop_state* s, prop_store* store);
void prop_store_free(zlmenv* env, prop_store* store);

// Reads the node LP's values into x (when given), its bounds rounded for
// integer columns and clamped; modes 0 and 2 narrow general integers to
// two values around x; computes the activities and resets the caches.
int heur_prop_setup(zlmenv* env, zlmlp* node_lp, prop_state* s, double* x, double tol, int mode);
// The same over the bounds already in s->lb and s->ub.
void heur_prop_setup_box(prop_state* s, const double* x, double tol, int mode);
// Keeps the recorded changes: the change list is emptied without undoing.
void heur_prop_commit(prop_state* s);
// Activities of every row and the objective row over the current bounds.
void heur_prop_activities(prop_state* s);
// Bound kind 'L' or 'U' of j already became b, by c (new - old):
// activities follow, events are queued.
void heur_prop_change(prop_state* s, std::int32_t j, char kind, double b, double c);
// Records (when not yet in the list) and applies a bound change.
void heur_prop_set(prop_state* s, std::int32_t j, char kind, double value);
// Puts a recorded bound back: bound, mark, activities, row caches.
void heur_prop_restore(prop_state* s, std::int32_t j, char kind, double value);
// Restores the whole change list (last entry first) and empties it.
void heur_prop_undo(prop_state* s);
// Marks the logged changes again after a run cleared their marks, before
// more changes join the same step: the log has room for one entry per
// bound.
void heur_prop_mark_logged(prop_state* s);
// Fixing and tightening rule of one side of row r (m: the objective row).
void heur_prop_row(prop_state* s, std::int32_t r, int side, double slack);
// Empties the queue (and the cone pass). 0 feasible so far, 1 infeasible,
// 2 no better than cutoff; *objmin the objective's minimum activity.
int heur_prop_run(zlmenv* env, prop_state* s, double cutoff, double* objmin);
// Queues every row side of its sense.
void heur_prop_queue_rows(prop_state* s);

inline constexpr int kDiveFixedCount = 0;
inline constexpr int kDiveDeviation = 1;

// Fixes the candidates (c < n towards ref, n <= c < 2n down, 2n <= c < 3n
// up) in order, each with propagation and one retry the other way, while
// *status is 0 and *count is below limit. 0, or the MIP status of a limit
// reached.
int heur_prop_dive(zlmenv* env, prop_state* s, const double* ref, double cutoff, std::int32_t ncand,
                   const std::int32_t* cand, std::int64_t limit, std::int64_t* count, int* status, int counting);

}  // namespace heur_fixing
}  // namespace zelmo
