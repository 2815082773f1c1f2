// Cone linearization cuts: linear outer approximations of the second-order
// cones ||x_M|| <= x_h of a MIQCP searched over linear node relaxations.
// These routines only derive cuts at a given point and add them to a given
// pool (kind "Cone"); when and where they run is the drivers' business.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct cut_pool;
struct cone_record;
struct mip_solve_state;

// Acceptance rules of a violated cone.
inline constexpr int kConeModeChecked = 0;   // lazy and user-cut checks: violated and progressing
inline constexpr int kConeModeRoot = 1;      // root passes on the LP point: violated
inline constexpr int kConeModeRelaxed = 2;   // at a continuous relaxation optimum
inline constexpr int kConeModeAlways = 3;    // nodes and lift-and-project

// No violation recorded yet for a cone.
inline constexpr double kConeNoViolation = 1e75;

// What a derivation call reports; every field counts this call only.
struct cone_cut_counts {
    std::int32_t added = 0;       // cuts the pool kept as new
    std::int64_t nonzeros = 0;    // their entries
    std::int32_t unresolved = 0;  // cones violated beyond the tolerance without a new cut
    std::int32_t perspective = 0; // square-column cuts derived in perspective form
};

// The cuts of every cone of the list at x into pool. viol (NULL or one
// entry per cone) holds the previous call's violations (kConeNoViolation
// for none) and receives the new ones. 0, or the pool's failure (cuts
// added before it stay).
int miqp_cone_cuts_on(zlmenv* env, const cone_record* cones, cut_pool* pool, const double* x, double ratio_limit,
                      int mode, double* viol, cone_cut_counts* out);
// The same on the solve state's cone list (nothing without one).
int miqp_cone_cuts_list(zlmenv* env, const mip_solve_state* state, cut_pool* pool, const double* x,
                        double ratio_limit, int mode, double* viol, cone_cut_counts* out);
// Switching binaries of columns: binary[j] >= 0 is a binary whose value 0
// forces x_j to 0, lower[j] the column's global lower bound (count
// entries each). The search reads them from its implication table.
struct cone_lift_switches {
    const std::int32_t* binary = nullptr;
    const double* lower = nullptr;
    std::int32_t count = 0;
};

// The cuts of the lifted rows of problem's lifted-row record at x; tol is
// the row tolerance. With tangents set, one cut per term: the rotated
// cones x_k^2 <= y_k x_h of quotient columns, the parabolas s >= x^2 of
// square columns (in perspective form s >= 2u x - u^2 z for a column
// that its switching binary z turns off, when sw names one). Without
// tangents, one gradient cut over the base columns per accepted row; a
// row with a head made linear by a pairing gets its gradient cut as well
// when no tangent cuts it. Nothing without a record.
int miqp_cone_cuts_lift(zlmenv* env, const zlmlp* problem, cut_pool* pool, const double* x, double ratio_limit,
                        int mode, double tol, cone_cut_counts* out, bool tangents = true,
                        const cone_lift_switches* sw = nullptr);
// The cuts the drivers ask for: the list's cuts, and with lift set (the
// cone list's lifted-rows flag) the tangents of the lifted rows as well,
// in perspective form where the state's implication table has a switch.
int miqp_cone_cuts(zlmenv* env, const mip_solve_state* state, const zlmlp* problem, cut_pool* pool, const double* x,
                   double ratio_limit, int mode, double* viol, cone_cut_counts* out, int lift);
// Measures a cut sum val x <= rhs at x: with prune, entries with
// |a| <= rel_floor * r and |a| <= 0.001 are dropped (r = max(abs_floor,
// |rhs|, largest |a|)); *range gets largest over smallest magnitude and
// the relative violation is returned. A cut left without entries, or with
// one of magnitude at most 1e-13, is emptied (*count 0, range 1).
double miqp_cone_cut_finish(const double* x, int* count, int* ind, double* val, bool prune, double* range,
                            double rhs, double rel_floor, double abs_floor);
// The two cuts -x_h +- x_m <= 0 for every member m of every cone; *added
// counts the new ones. Stops at the pool's first failure.
int miqp_cone_bound_cuts(zlmenv* env, const cone_record* cones, cut_pool* pool, std::int32_t* added);
// 1 when x satisfies every cone row of the node LP's QCP sub-problem within
// EPRHS / 100 (also without a sub-problem or without constraints in it).
int miqp_cone_point_ok(zlmenv* env, const zlmlp* node_lp, const double* x);
// The same on a set of cone rows given directly (head: the entry with the
// negative weight in an 'L' row, the positive one otherwise).
int miqp_cone_rows_ok(zlmenv* env, const zlmlp* qcp, const double* x, double tol);

// Accessors of the solve state's cone list.
std::int32_t miqp_cone_count(const mip_solve_state* state);
std::int32_t miqp_cone_untrusted(const mip_solve_state* state);
std::int32_t miqp_cone_lift_in_use(const mip_solve_state* state);

}  // namespace zelmo
