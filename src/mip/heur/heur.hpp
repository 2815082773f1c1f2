// The heuristics' building blocks that other areas call: the settings of
// every auxiliary sub-MIP, the builder of the small problem a neighbourhood
// of fixed bounds leaves, and the integer improvement of a node solution.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct sos_data;
struct ind_table;
struct qconstr_set;
struct mip_solve_state;
struct mip_ext;

// ---------------------------------------------------------------- sub-MIP settings

// Makes a sub-MIP cheap and keeps it from recursing into expensive
// machinery (symmetry, flow cuts, incumbent files, Benders, several root
// heuristics). The changes are not charged to env's tick counter.
void heur_submip_params(zlmenv* env);
// What a heuristic makes of its sub-MIP's failing solve: rc when it ends
// the caller (a lack of memory, a callback's error, an abort, a stopped
// thread team), else 0. Any other error is the sub-problem's own - the
// presolve of an infeasible remainder may push a bound past the integer
// limit - and says nothing about the problem: the heuristic ends without a
// point and the search goes on.
int heur_submip_failure(int rc);
// A child of parent with a copy of its parameters, the sub-MIP settings and
// no solution pool (capacity -1, below the public range). NULL with
// *status set when it cannot be made.
zlmenv* heur_submip_env_create(zlmenv* parent, int* status);
// Stores -1 as env's solution-pool capacity, which switches every pool
// function and populate off in it.
void heur_submip_pool_off(zlmenv* env);

// ---------------------------------------------------------------- sub-problem builder

// What the builder reports besides the sub-problem: ncols taken columns,
// the reverse map (source column of each sub-problem column; may be NULL),
// and 1 in infeasible when the neighbourhood holds no feasible point.
struct heur_submip_out {
    std::int32_t* colmap;   // one entry per source column: its sub column or -1
    std::int32_t* revmap;   // NULL or room for the source's column count
    std::int32_t ncols;
    int infeasible;
};

// Flags of the builder.
inline constexpr int kSubmipKeepCuts = 1;       // rows past the source's own count stay too
inline constexpr int kSubmipBuildAlways = 2;    // build without free integer columns
inline constexpr int kSubmipCheckUntouched = 4; // test the rows no listed column touches

// Builds in child the problem that the bounds lb/ub leave of source: free
// columns (ub - lb > 1e-10) only, fixings substituted into right-hand sides
// and the objective constant, constant and redundant rows dropped after
// their feasibility check. rows supplies the rows (same columns as source,
// possibly with cut rows; unscaled in place); senses (or NULL) replace its
// row senses; obj (or NULL: zero objective, no quadratic part); cand/ncand
// (or NULL) restrict the columns looked at. *sub is NULL when no problem is
// needed. 0, 1001 or the status of a failed step (then *sub is freed).
int heur_submip_build(zlmenv* env, zlmenv* child, const zlmlp* source, zlmlp* rows, zlmlp** sub,
                      const sos_data* sos, double epint, const ind_table* indicators, const char* ctype,
                      const double* obj, const double* lb, const double* ub, const char* senses,
                      const std::int32_t* cand, std::int32_t ncand, int flags, heur_submip_out* out);
// The general quadratic objective of source with the columns outside sub
// fixed at lb: entries between taken columns are installed in sub, the rest
// go to subobj (sub's linear objective, indexed by sub column) and to the
// objective constant.
int heur_submip_qobj(zlmenv* child, zlmlp* sub, const zlmlp* source, const double* lb, double* subobj,
                     double* constant, const std::int32_t* colmap);
// The quadratic constraints of set with the columns outside sub fixed at lb,
// each written in <= form into sub (as a quadratic constraint or, when no
// product is left, as a row); a constant one that fails sets *infeasible.
int heur_submip_qconstrs(zlmenv* child, zlmlp* sub, const qconstr_set* set, const double* lb,
                         const std::int32_t* colmap, int* infeasible);

// ---------------------------------------------------------------- integer improvement

// Tries to make the node LP's integral solution cheaper by unit moves of
// integer columns (single shifts with singleton compensation, then pairs)
// that keep every row satisfied. When a cheaper point beats the incumbent
// cutoff, the node LP's integer columns are fixed there and its relaxation
// solved again (objective in *objective). 0, 1001 or the status of the
// bound change or the solve.
int heur_int_improve(zlmenv* env, mip_solve_state* state, zlmlp* lp, zlmlp* node_lp, mip_ext* ext,
                     void* cb_context, double* objective);

// One pass of single-column shifts: every integer column tries -1 and +1;
// rows the shift breaks (and equality rows) are repaired by column
// singletons, rows it loosens may let a singleton gain. x, slack (rhs -
// activity for 'L'/'E', activity - rhs for 'G'), *objective (minimisation
// form) and *shifts follow the applied moves. 0 or 1001.
int heur_int_shift_pass(zlmenv* env, const zlmlp* lp, const double* glb, const double* gub, double* x,
                        double* slack, std::int32_t* shifts, double eps_int, double tol, double* objective);
// Up to three sweeps of pair moves over x; returns the number of pair moves
// applied. slack and *objective as above.
std::int32_t heur_int_pair_sweeps(zlmenv* env, const zlmlp* lp, const double* glb, const double* gub,
                                  double* x, double* slack, double eps_int, double tol, double* objective,
                                  int* status);

}  // namespace zelmo
