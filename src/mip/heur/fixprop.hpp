// The bound propagation of the fixing heuristics: after each fixing, the
// consequences for every other bound at low cost, and a quick answer
// whether the fixing is infeasible or cuts the objective off. Activities of
// the rows and the objective row follow bound changes by deltas; every
// change queues the events it can trigger; bound changes go through two
// undo logs so that a failed fixing can be taken back exactly.
//
// This engine is apart from the node propagation of the search: its own
// namespace and its own file, and no file includes both headers.
#pragma once

#include <cstdint>

#include "mip/probing/probing.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;

namespace fixprop_engine {

// The problem as the engine reads it, plus the engine's working arrays.
// Pointers marked "owned" belong to a prop_store; the rest to the caller.
struct prop_view {
    std::int32_t m;
    std::int32_t n;
    // Column-wise matrix.
    const std::int64_t* col_begin;
    const std::int32_t* col_count;
    const std::int32_t* col_row;
    const double* col_val;
    // Row-wise matrix over m + 1 rows, the objective row (sense times the
    // objective) last. Each row holds its binary columns, then its general
    // integers, each group by decreasing |a|, then the rest; int_start and
    // rest_start are the offsets of the second and third group.
    const std::int64_t* row_begin;   // m + 2
    const std::int32_t* row_col;
    const double* row_val;
    const std::int32_t* int_start;   // m + 1
    const std::int32_t* rest_start;  // m + 1
    const char* sense;               // 'L', 'G', 'E'; others never queue events
    const double* rhs;
    const double* obj;
    double obj_sense;                // +1 minimise, -1 maximise
    double obj_const;
    // Special ordered sets and, per column, the sets it belongs to.
    std::int32_t sos_count;
    const std::int64_t* sos_begin;
    const std::int32_t* sos_index;
    const char* sos_type;
    const std::int64_t* col_sos_begin;  // n + 1
    const std::int32_t* col_sos;
    // Single-column implications: column, sense, value, and the sign of the
    // indicator (>= 0 active at 1, < 0 active at 0); per indicator column
    // the list of its implications.
    std::int32_t imp_count;
    const std::int32_t* imp_col;
    const char* imp_sense;
    const double* imp_value;
    const std::int32_t* imp_sign;
    const std::int64_t* col_imp_begin;  // n + 1
    const std::int32_t* col_imp;
    // Second-order cones: members with coefficient -1 for the head, 1 for
    // the others (sum of squares of the others <= head^2).
    std::int32_t cone_count;
    const std::int64_t* cone_begin;
    const std::int32_t* cone_col;
    const double* cone_coef;
    const char* ctype;
    double* lb;
    double* ub;
    double* minact;  // m + 1, owned
    double* maxact;  // m + 1, owned
    probe_undo_log lb_log;
    probe_undo_log ub_log;
    double eprhs;
};

// The event space: rows (minimum rose), rows (maximum fell), sets,
// implications.
inline std::int32_t prop_event_count(const prop_view* v) { return 2 * v->m + v->sos_count + v->imp_count; }

// Cursors, swings and the queue of one pass, and the arrays a view built
// from a problem owns.
struct prop_store {
    std::int64_t* row_begin;
    std::int32_t* row_col;
    double* row_val;
    std::int32_t* int_start;
    std::int32_t* rest_start;
    std::int64_t* col_sos_begin;
    std::int32_t* col_sos;
    std::int32_t* imp_col;
    char* imp_sense;
    double* imp_value;
    std::int32_t* imp_sign;
    std::int64_t* col_imp_begin;
    std::int32_t* col_imp;
    std::int64_t* cone_begin;
    std::int32_t* cone_col;
    double* cone_coef;
    double* minact;
    double* maxact;
    std::int32_t* bcur;
    std::int32_t* icur;
    double* swing;
    std::int32_t* ring;
    std::int32_t* marks;
    index_queue queue;
};

// Fills v from a flushed problem over the caller's bound arrays: matrices,
// objective row, sets, the compact indicator table's implications, the
// problem's plain second-order cones, activities computed once, cursors unscanned, logs empty. 0 or
// 1001 (then prop_store_free releases what was made).
int prop_view_build(zlmenv* env, zlmlp* lp, double* lb, double* ub, prop_view* v, prop_store* s);
void prop_store_free(zlmenv* env, prop_view* v, prop_store* s);
// Activities of every row and the objective row from scratch (minimum
// -1e20 / maximum 1e20 when a term is unbounded).
void heur_prop_activities(prop_view* v, detclock* ticks);

// Bound kind 'L' or 'U' of column j became b, by delta c (new - old): the
// activities follow and the triggered events are queued.
void heur_prop_tighten(prop_view* v, index_queue* q, std::int32_t j, char kind, detclock* ticks, double b,
                       double c);
// Drains the queue (then the cones, and again while they queue events).
// 0 consistent, 1 infeasible, 2 objective cut off; *objmin gets the
// objective row's minimum activity.
int heur_prop_run(zlmenv* env, prop_view* v, index_queue* q, std::int32_t* bcur, std::int32_t* icur,
                  double* swing, double cutoff, double epint, double* objmin);
// Propagates one side of row r (m: the objective row) with slack x:
// side 0 after its minimum rose, 1 after its maximum fell.
void heur_prop_row(prop_view* v, index_queue* q, std::int32_t r, int side, std::int32_t* bcur, std::int32_t* icur,
                   double x, double* swing, detclock* ticks);
// Set lb[j] (ub[j]) back to value; activities follow, and every row of the
// column is rescanned at its next event. No event is queued.
void heur_prop_restore_lb(prop_view* v, std::int32_t j, char kind, std::int32_t* bcur, std::int32_t* icur,
                          double* swing, double value, detclock* ticks);
void heur_prop_restore_ub(prop_view* v, std::int32_t j, char kind, std::int32_t* bcur, std::int32_t* icur,
                          double* swing, double value, detclock* ticks);

// Sets a bound through its undo log and propagates the change's events.
void heur_prop_set_bound(prop_view* v, index_queue* q, std::int32_t j, char kind, double value, detclock* ticks);
// Takes back every change the two logs hold and empties them.
void heur_prop_undo(prop_view* v, std::int32_t* bcur, std::int32_t* icur, double* swing, detclock* ticks);

}  // namespace fixprop_engine
}  // namespace zelmo
