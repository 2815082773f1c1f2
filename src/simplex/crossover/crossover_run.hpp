// The working record of one crossover, shared by the superbasis build and
// the two push phases. Everything lives in the simplex column space
// (structural, range, slack, then unit columns) and in the problem's
// internal units, the units the start values are stored in.
#pragma once

#include <cstdint>

#include "problem/problem.hpp"
#include "simplex/basis_change.hpp"
#include "simplex/crossover/crossover.hpp"
#include "simplex/primal/primal_row_copy.hpp"

namespace zelmo {

struct xover_run {
    spx_basis_state b;       // head, statuses, values, bounds, factor access
    double* c;               // minimisation costs per column
    double* v0;              // start value per column
    double* dj0;             // start reduced cost per column (0 without duals)
    double* d;               // current reduced costs per column (dual phase)
    double* cB;              // per position: cost the duals are taken from
    double* y;               // duals, m
    std::int32_t* head;
    std::int32_t* status;
    std::int32_t* plist;     // primal superbasic columns
    std::int32_t nplist;
    std::int32_t* dlist;     // dual superbasic positions
    double* dval;            // their reduced costs
    std::int32_t ndlist;
    std::int32_t* order;     // scratch, n; after the build: place of each column in plist, or -1
    double* weight;          // scratch, n
    double* sval;            // per column: the value a dual superbasic list entry carries
    double* rank;            // per column: its superbasic threshold rank (selection searches)
    std::int32_t* home;      // per column: the status it takes when not kept superbasic
    std::int32_t* unit_row;  // per unit column: the row its start data above was loaded for
    double* row_v0;          // per row: the start value of the row's unit column
    std::int32_t* dcol;      // per dual superbasic list entry: the column at its position
    std::int32_t* where;     // scratch, n: position of each basic column
    double resid0;           // start point: row residual and bound infeasibility sums
    double infeas0;
    primal_row_copy rows;
    lp_solution sol;         // stands in for the problem's record during the run
    lp_solution* saved;
    dual_simplex_state* saved_dual;  // detached: a refactorization must not reach it
    void* block;
    bool open;
    bool has_duals;
    bool units_moved;        // unit columns renumbered since the row copy was built
    int display;
    double feas_tol;
    double opt_tol;
    int stopped;             // a limit or the terminate flag ended a phase
    xover_counts* counts;
};

// Internal code of xover_open: no room for the work arrays, crossover is
// left out (the warning is printed).
inline constexpr int kXoverSkipped = 9030;

// Internal columns, the run's arrays and the start point in column form;
// the problem's solution record is put aside until xover_close. 0, 1001,
// kXoverSkipped, or 1225 when a start value is not a number.
int xover_open(zlmenv* env, zlmlp* lp, xover_run* r);
void xover_close(zlmenv* env, zlmlp* lp, xover_run* r);
// The basis from the start point, the primal superbasic list (nonbasic
// columns kept at start values strictly inside their bounds), the basic
// values and the dual superbasic list (basic positions whose start reduced
// cost is not zero).
int xover_build_superbasis(zlmenv* env, zlmlp* lp, xover_run* r);
// The primal push phase over r->plist.
int xover_primal_phase(zlmenv* env, zlmlp* lp, xover_run* r, bool primal_variant);
// The dual push phase over the list xover_select_dual_superbasics chooses
// with the kind given.
int xover_dual_phase(zlmenv* env, zlmlp* lp, xover_run* r, bool primal_variant, int selection);
// The primal superbasic threshold search. At the build (at_build true):
// ranks by primal/dual slackness ratio (by distance without duals), tries
// thresholds falling from 100 (1e-4) by tenths while the basic values stay
// infeasible, and falls back to the row-column basis when the best choice
// still leaves the basic values far off. Before dual crossover's primal
// phase: every superbasic may go back to its bound, ranked by minus that
// ratio, trials from -100 by tenths, then a bisection over distances when
// more than 100 remain. 0, or a factorization or solve code.
int xover_search_primal_superbasics(zlmenv* env, zlmlp* lp, xover_run* r, bool at_build);
// The dual superbasic list for the dual phase. kind 0: primal crossover's
// selection (ratio trials, then a bisection on the reduced costs); 1: dual
// crossover's first phase (rising thresholds on the primal/dual ratio, then
// a bisection by position); 2: every basic column with a reduced cost
// beyond the optimality tolerance. Leaves c_B and the reduced costs set
// for the chosen list; 0 or a solve code.
int xover_select_dual_superbasics(zlmlp* lp, xover_run* r, int kind);
// out[i] := the slack, range or unit column of row i, for every row; a row
// whose unit column a repaired factorization dropped gets a new one.
// 0 or 1001.
int xover_row_columns(zlmlp* lp, xover_run* r, std::int32_t* out);
// A repaired factorization drops the unit columns and appends those its
// basis keeps in a new order, so a unit column's index may name another
// row afterwards: the per-column start data of every unit column whose row
// changed is loaded again from its row (an unknown index reads as a fresh
// nonbasic unit column). Cheap when nothing moved; call after every
// factorization. True when any column was reloaded.
bool xover_sync_units(zlmlp* lp, xover_run* r);
// y := c_B' B^-1 and the nonbasic reduced costs; 0 or the solve's code.
int xover_reprice(zlmlp* lp, xover_run* r);
// Removes entry k of the primal superbasic list (the last entry takes its
// place) and swaps entries k1 and k2, keeping the places current.
void xover_plist_remove(xover_run* r, std::int32_t k);
void xover_plist_swap(xover_run* r, std::int32_t k1, std::int32_t k2);
// Sum of bound violations of the basic values, and the objective in the
// caller's sense with the offset.
double xover_primal_infeas(const xover_run* r);
double xover_objective(const zlmlp* lp, const xover_run* r);
// Calls the environment's LP callback, when one is set, with the kind
// (ZLM_CALLBACK_PRIMAL_CROSSOVER or ZLM_CALLBACK_DUAL_CROSSOVER) under the
// environment lock; true when it asks to stop.
bool xover_call_back(zlmenv* env, zlmlp* lp, xover_run* r, int kind);
// Prints on the results channel when the display is on; flushes.
void xover_say(zlmenv* env, const xover_run* r, const char* fmt, ...);
// End of one push-phase entry: the callback after the first entry and every
// hundred more (a stop request makes the run an abort), then the limits and
// the terminate flag. 0 to go on, 1 to end the phase with r->stopped set,
// or an error code to return.
int xover_entry_stop(zlmenv* env, zlmlp* lp, xover_run* r, std::int64_t handled, int kind);
// The phase's closing line: "Fixed no variables." or the two counts.
void xover_say_moves(zlmenv* env, const xover_run* r, const char* phase, std::int64_t pushed,
                     std::int64_t exchanged);

}  // namespace zelmo
