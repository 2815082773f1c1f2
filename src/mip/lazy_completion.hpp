// Lazy constraints in the search: the completion of integer-feasible node
// points, one separation round, the removal of rows added for a check, and
// the predicates heuristics and separators ask.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct mip_solve_state;
struct search_controls;
struct callback_context;
struct cut_pool;
struct sos_data;
struct ind_table;

// What node_lazy_loop returns when the rows it found were taken out of the
// relaxation again: not an error, but the relaxation is not the one the
// caller classified.
inline constexpr int kLazyRowsTakenOut = -5;

// The two classes the loop tells apart (the node classification's codes).
inline constexpr int kLazyClassIntegral = 0;
inline constexpr int kLazyClassOther = 4;

struct lazy_round {
    int passed;              // nothing added or found anywhere
    int lazy_added;          // rows of the lazy pool put into the destination
    int lazy_violated;       // some lazy row was violated (duplicates too)
    int callback_rows;       // rows the callback added to the thread's pool
    int callback_pool_rows;  // rows the callback left in the controls' pool
    int duplicate_hits;      // violated rows the pools already held
    int benders_refused;     // violated Benders cuts no row could state
};

// 1 for a NULL pool, else whether every live row holds at x within
// ZLM_PARAM_EPRHS.
int lazy_pool_satisfied(zlmenv* env, cut_pool* pool, const double* x);
// New rows go straight to the thread (no shared pool) and flag, dual
// reductions off or a nonempty lazy pool make that route necessary.
int lazy_private_route(zlmenv* env, mip_solve_state* state, int flag);
// 1 when candidate solutions of a or b need the completion checks.
int mip_solutions_need_check(zlmenv* env, const zlmlp* a, const zlmlp* b);

// Rows of the root relaxation with slack beyond 1e-5 (ranged rows never)
// go to the lazy pool; in the node problem they stay as empty rows
// 0 <= 0, so no row number changes, and the relaxation is solved again.
// The row view of the state says which rows there are.
int lazy_move_slack_rows(zlmenv* env, mip_solve_state* state, zlmlp* reference, zlmlp* node_lp, mip_ext* ext,
                         callback_context* ctx);

// One round at x: violated rows of the lazy pool (at most 500, in pool
// order) into dest, then the lazy-constraint callback (where-from 115).
// Unless mode is 2, a dest whose live rows x violates fails at once.
int lazy_separate_round(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, search_controls* c,
                        callback_context* ctx, const double* x, cut_pool* dest, int mode, lazy_round* out);

// Deletes the rows from mark on, puts the saved basis back (when given)
// and solves again.
int node_drop_rows_resolve(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext, callback_context* ctx,
                           const char* ctype, double* objective, int mark, const std::int32_t* cstat,
                           const std::int32_t* rstat);

// The completion loop at an integer-feasible node: 0, an error, or
// kLazyRowsTakenOut.
int node_lazy_loop(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                   callback_context* ctx, const char* ctype, double* objective, int restore, int thread);

// The same completion for an unbounded root relaxation: lazy rows that
// bound its ray (where-from 116 for the callback) are added until it is
// bounded, then taken out again: kLazyRowsTakenOut when there were any.
int root_lazy_unbounded_loop(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                             callback_context* ctx, const char* ctype, double* objective);

// The node classification (classes as above).
int node_classify_relaxation(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext,
                             callback_context* ctx, const char* ctype, double cutoff, const sos_data* sos,
                             ind_table* indicators, int* outcome);

}  // namespace zelmo
