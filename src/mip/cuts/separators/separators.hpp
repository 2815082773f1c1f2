// Separators that build their base rows from the node LP's tableau or from
// aggregations of its rows and hand them to the shared cut derivation.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct cut_pool_set;
struct mip_ext;
struct cutgen_workspace;
struct cutgen_row;
struct detclock;

// Both separators work in the caller's workspace when one is given (fresh,
// header only; the caller frees it), else in one of their own.
//
// Gomory mixed-integer cuts from the tableau rows of the fractional basic
// integer columns of the node LP, into the thread's new-cut pool of set.
// cut_limit bounds both the candidates tried and the cuts added. With
// root 1 the bounds the cutoff gap proves are written into the solve
// state's global bounds; below the root they only tighten the workspace,
// since they hold in the node's subtree alone. The bound changes are
// counted with the cuts. recorded (one int per column, may be NULL)
// receives the columns of the candidates that gave no cut. 0, 1001, 1262
// (no basis), a basis or pool error, or the MIP status of a termination
// (114 becomes 113 when an incumbent exists). The counts are always written.
int sep_gomory(zlmenv* env, zlmlp* problem, zlmlp* node_lp, const mip_ext* ext, mip_solve_state* state,
               cutgen_workspace* workspace, int cut_limit,
               std::int64_t nonzero_budget, cut_pool_set* set, int thread, int root, int* cuts,
               std::int64_t* nonzeros, std::int32_t* recorded, std::int32_t* recorded_count);

// The rank limit of a Gomory tableau row by the effective Gomory setting
// and the Gomory pass limit; 2100000000 means none.
int gomory_rank_limit(int setting, std::int64_t passes);

// Flow cover and MIR cuts from aggregated rows into the thread's new-cut
// pool of set. selector: 0 both families automatic, 1 flow covers only, 2
// MIR only, 3 both; aggregation_limit: the rows a start row may be combined
// with (0: every start row alone, without substitution or bound
// tightening). With root 1 the bounds the aggregated rows imply go to the
// solve state's global bounds under its write lock. 0, 1001, a derivation error
// or the MIP status of a termination; the counts are always written.
int sep_flowcover_mir(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* state,
                      cutgen_workspace* workspace, int cut_limit,
                      std::int64_t nonzero_budget, int selector, int aggregation_limit, cut_pool_set* set,
                      int thread, int root, int* cuts, std::int64_t* nonzeros);
// The derivation's generator bits by selector, by whether the aggregation
// is in its wide mode, and by whether substitutions changed the row.
int flowmir_generator_bits(int selector, int batch, int modified);

// ---- lift-and-project (sep_liftproject.cpp)

// The lift-and-project state of one root cut loop: the calls made against
// the pass limit, the tick limit of one cut-generating LP (fixed on the
// first call) and the flag that ends the family for the rest of the root.
struct cut_lap_state;
int cut_lap_state_create(zlmenv* env, cut_lap_state** out, std::int64_t pass_limit);
void cut_lap_state_free(zlmenv* env, cut_lap_state** state);
int cut_lap_state_disabled(const cut_lap_state* lap);
// Whether a call on the problem can separate anything: the state is live
// and the problem has no quadratic constraints. Callers test it before
// they build a row workspace for the call.
bool cut_lap_can_separate(const cut_lap_state* lap, const zlmlp* problem);
// One call counted: disabled at the pass limit, or when a call that tried
// candidates added fewer than one cut per ten (unless setting is above 1).
void cut_lap_state_count_call(zlmenv* env, cut_lap_state* lap, int setting, std::int64_t tried, int added);
// A CGLP row at fractional part f: its right-hand side (the lower end of a
// ranged row) and range from the row's sense, its right-hand side without
// the dropped columns and its slack at the LP point.
void cut_lap_row_side(char sense, double f, double breduced, double slack, double t, double* rhs, double* range);
// A CGLP column's bounds at f from the column's kind ('L', 'U', 'B' or 'F'
// for no finite bound), its value and bounds; each side 0 when the bound
// stands for the column at its lower bound, 2 at its upper bound.
void cut_lap_col_bounds(double f, double x, double l, double u, char kind, double t, double* lo, double* hi,
                        int* lo_side, int* hi_side);
// What the cone variant did over the state's calls (zeros without one).
struct cut_lap_cone_stats {
    std::int64_t solves = 0;     // CGLP solves of candidates of a MIQCP
    std::int64_t rows = 0;       // linearization rows given to a CGLP
    std::int64_t lap_cuts = 0;   // lift-and-project cuts read off linearizations
    std::int64_t cone_cuts = 0;  // cone cuts sent to the pool on the way
    std::int64_t redundant = 0;  // linearizations no point of the subspace's box violates
    std::int64_t bounds = 0;     // candidate bounds a singleton linearization tightened
    std::int64_t tilted = 0;     // violated linearizations tilted through the LP point
    std::int64_t refused = 0;    // combinations with linearizations not fractional in the candidate
    std::int32_t fruitless = 0;  // calls in a row that gained nothing from them
    std::int32_t disabled = 0;
    std::int32_t budget_set = 0; // a tick budget bounds the calls
};
void cut_lap_cone_counts(const cut_lap_state* lap, cut_lap_cone_stats* out);
// A linearization a x_j <= b (sense 'L') or >= b ('G') on the candidate
// column alone, at the candidate's value xbar: 'U' with *bound when it
// puts x_j at or below floor(xbar) (within t), 'L' when at or above
// ceil(xbar), else 0. The bound is rounded to an integer with epint.
char cut_lap_cone_singleton(double a, char sense, double b, double xbar, double epint, double t, double* bound);
// Whether a lift-and-project combination row that took linearizations can
// be handed to the cut generator: read as an equation for the candidate
// column j (coefficient 1), every other column at the side choice names
// (1: basic, its coefficient must vanish; 0 or 2: the workspace's lower or
// upper bound, of magnitude below 1e7), x_j's value must have a fractional
// part strictly between 1e-4 and 1 - 1e-4. 1 when it passes, else 0.
int cut_lap_cone_integral(const cutgen_row* row, std::int32_t j, const cutgen_workspace* ws, const int* choice,
                          detclock* ticks);
// The CGLP row of a linearization a x <= b' (b' without the dropped
// columns) taken from the up point (up = 1) or the down point (up = 0) of
// candidate j at fractional part f: a y + c y_j <= rhs ('L', up) or
// a y + c y_j >= rhs ('G', down), c written to *coef_j (to be added to a's
// own entry on y_j). v is the violation of the linearization at the LP
// point, slack its slack there; with tilt set a violated row (v > t) is
// turned on the candidate column until it passes through the LP point,
// and *tilted says so. On the plane y_j = f ceil(xbar_j) the row is always
// the linearization of its own disjunct, so the CGLP decides membership as
// if the row were exact; elsewhere it leans away from the LP point, which
// keeps y = f xbar feasible.
void cut_lap_cone_row(int up, double f, double xbar_j, double v, double slack, double breduced, double t, int tilt,
                      double* coef_j, double* rhs, char* sense, int* tilted);
// Lift-and-project cuts (kind 14) into the thread's new-cut pool of set,
// for the given candidate columns in order (NULL: chosen here by their
// tableau estimates). Every call, early returns included, is counted in
// lap. A MIQCP over linear node relaxations takes the cone variant: up to
// 20 CGLP solves per candidate, each after the cone cuts of the CGLP's
// two disjunctive points joined it, under a tick budget over the calls
// (none at setting 3), the state disabled after two calls in a row that
// gained nothing from the linearizations. 0, 1001, a child environment,
// LP or pool error, or the MIP status of a termination; the counts are
// always written.
int sep_liftproject(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* state, cutgen_workspace* workspace,
                    int cut_limit, std::int64_t nonzero_budget, cut_pool_set* set, int thread, int* cuts,
                    std::int64_t* nonzeros, cut_lap_state* lap, const std::int32_t* candidates,
                    std::int32_t candidate_count);

}  // namespace zelmo
