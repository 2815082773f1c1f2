// Heuristics that each stand on their own: the cheap start points the MIP
// set-up tries before the root LP (trivial points, the shift heuristic,
// the set-partitioning greedy), fix-and-propagate by locks or LP values,
// the dive on a distance objective, the preparation of a problem copy for
// root tasks, and the root tasks that wrap one heuristic each.
#pragma once

#include <cstdint>

#include "mip/search/progress.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct mip_node;
struct mip_solve_state;
struct callback_context;
struct clk_timer;

// ---------------------------------------------------------------- start points of the set-up

// The all-zero, all-lower and all-upper points, then the shift heuristic
// while there is no incumbent, then the set-partitioning greedy. 0, a MIP
// status of the search (101 when a point is provably optimal) or of a
// limit, or an error code. lp is the problem being solved, its MIP
// extension holds the solve state; timer may be NULL.
int heur_start_trivial(zlmenv* env, zlmlp* lp, clk_timer* timer);
// Moves one column at a time to the value that leaves the fewest rows
// violated; offers the point when no row is left violated.
int heur_start_shift(zlmenv* env, zlmlp* lp, clk_timer* timer);
// Adds step times column j to the row residuals r (activity - rhs) and
// keeps *violated, the number of violated rows, up to date.
void heur_shift_move(double step, zlmenv* env, const zlmlp* lp, std::int32_t j, double* r, std::int32_t* violated);
// Whether a row of sense s with residual r (activity - rhs) is violated.
bool heur_row_violated(char s, double r, double tol);

// Checks x on the model, offers it to the state's incumbent store and
// prints the incumbent line at display level 2; the result is the search
// status after an accepted point. *found and *objective (minimisation form,
// 1e75 when not accepted) may be NULL.
int heur_setpart_offer(zlmenv* env, zlmlp* lp, mip_solve_state* state, const double* x, int* found,
                       double* objective, clk_timer* timer);
// The greedy of set partitioning (all columns binary, all rows equalities
// with nonnegative coefficients). offer_mode 0 completes and offers
// through the node LP, 1 offers directly. order_mode 0 index order, 1 by
// cost, 2 by cost per nonzero, 3 by nonzero count with ties by cost.
int heur_setpart_greedy(zlmenv* env, mip_solve_state* state, zlmlp* lp, zlmlp* node_lp, mip_ext* ext,
                        callback_context* cbctx, int offer_mode, int* found, double* objective, int slot,
                        clk_timer* timer, int order_mode);
// Tightens the state's global bounds by the implications whose indicator
// is fixed and loads them into the node LP.
int heur_load_global_bounds(zlmenv* env, zlmlp* lp, zlmlp* node_lp, mip_solve_state* state);

// ---------------------------------------------------------------- fix-and-propagate

// Fixes the integer columns one after another, each fixing followed by
// bound propagation, and completes the rest by an LP. mode -1 by locks to
// the less locked side, 0 down, 1 up (both in lock order), 2 by the LP
// (cliques, reduced costs, fractionality). Node mode (root_mode 0)
// completes through heur_complete_fixed and puts the node LP back; root
// mode zeroes the objective, completes with its own LP and leaves the
// node LP at the completion's bounds. budgeted: a tick budget of
// min(1000, 0.02 n) (a tenth outside mode 2). 0, 1001 or a status passed
// up from the LP, the limit check or the incumbent store.
int heur_fixprop(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                 callback_context* cbctx, mip_node* node, int mode, int attempts, int max_flips, int root_mode,
                 int x_current, int budgeted, int* found, double* objective, int* lp_infeasible, int slot);
// The order and targets of mode 2 over the bounds lb/ub and LP values x.
int heur_fixprop_lp_order(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_ext* ext, mip_solve_state* state,
                          const char* ctype, const double* lb, const double* ub, const double* x, std::int32_t* count,
                          std::int32_t* order, double* target);
// The primal simplex on lp with presolve on, no aggregator, no advanced
// start and perturbation limit 1; tick_factor > 0 caps it at tick_factor x
// min(tick limit, 1000, 0.02 n) ticks. The five parameters are put back.
// *infeasible (may be NULL) is 1 unless the solve succeeded primal feasible.
int heur_lp_solve_primal(zlmenv* env, zlmlp* lp, int* infeasible, double tick_factor);

// ---------------------------------------------------------------- distance dive

// Dives on a distance objective that pushes the locked integer columns to
// their nearer bounds, fixing one fractional column a step, until the point
// rounds by the column locks; the rounded point is completed by fixing its
// integers. The node LP (objective, sense, rows, bounds) and the objective
// limits are put back. 0, 1001, 1262 without a basis, or a status of an LP
// solve, a change, the limit check or the completion.
int heur_distance_dive(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                       callback_context* cbctx, mip_node* node, int* found, double* objective, int slot);

// ---------------------------------------------------------------- root tasks

// Brings a problem copy into search shape: its MIP extension (pointing at
// state), node LP loaded with the global bounds (the implications of fixed
// indicators applied first) and the big-M rows of its indicators, search
// controls and node description; each piece is made only when missing.
int heur_task_prepare(zlmenv* env, zlmlp* copy, mip_solve_state* state);
// The callback context of a prepared copy for thread 0, released with the
// scope; status is that of filling it.
struct heur_task_context {
    zlmenv* env;
    callback_context ctx{};
    int status;
    heur_task_context(zlmenv* e, zlmlp* orig, zlmlp* copy, mip_solve_state* state);
    ~heur_task_context();
    heur_task_context(const heur_task_context&) = delete;
    heur_task_context& operator=(const heur_task_context&) = delete;
};
// Reloads the copy's node LP bounds from the global ones; a nonzero status
// of the task wins over the reload's.
int heur_task_reload(zlmenv* env, zlmlp* copy, mip_solve_state* state, int status);
bool heur_task_has_incumbent(const mip_solve_state* s);
// The tasks: each prepares the copy, runs its heuristic and reloads the
// node LP's global bounds; the heuristic's status wins over the reload's.
// Polish fixes the integers at the incumbent, solves and improves the
// point (3023 without incumbent values); bound point sets every integer
// at one bound (direction 1 upper, -1 lower); binary feasibility runs on
// pure binary problems without objective and incumbent; fix-and-propagate
// tries modes -1, 0, 1 (and 2 with few continuous columns) while nothing
// is found.
int root_task_polish(zlmenv* env, zlmlp* orig, zlmlp* copy, mip_solve_state* state);
int root_task_bound_point(zlmenv* env, zlmlp* orig, zlmlp* copy, mip_solve_state* state, int direction);
int root_task_binary_feasibility(zlmenv* env, zlmlp* orig, zlmlp* copy, mip_solve_state* state);
int root_task_fixprop(zlmenv* env, zlmlp* orig, zlmlp* copy, mip_solve_state* state);

}  // namespace zelmo
