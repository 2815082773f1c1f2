// Continuous copies of a MIP and the tests and fixings done at a point:
// the fixed copy of a fixed problem, the node LP of the search, the check
// of a candidate solution against a model, and the fixing of the discrete
// columns of a problem at a point.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct sos_data;
struct gc_store;
struct ind_table;

// Rounds the bounds of every column typed neither 'C' nor 'S' to integers
// (a bound within max(1e-9, EPINT) of one snaps to it, others move inward);
// warns once when a bound moved.
void mip_round_int_bounds(zlmenv* env, double* lb, double* ub, const char* ctype, std::int32_t n);

// The fixed copy (lp->base): the linear data, the quadratic parts, binary
// bounds normalised to [0, 1] and integer bounds rounded, the basis and
// the offset. A failure leaves no copy.
int mip_fixed_copy_create(zlmenv* env, zlmlp* lp);
// The node LP (lp->copy2) with its "nodeqcp" and "indefqp" sub-problems
// where the problem's quadratic parts need them.
int mip_node_lp_create(zlmenv* env, zlmlp* lp);
// Gives the problem's node LP its link to the search once the problem holds
// a solve state and search controls (nothing when it has one already).
int mip_node_lp_link(zlmenv* env, zlmlp* lp);
// The fixed problem of a MIP at values (NULL: the incumbent, which needs
// a search). On success the type becomes 3, 8 or 13.
int mip_build_fixed(zlmenv* env, zlmlp* lp, const double* values);
// ZLMchgprobtypesolnpool: types 3 and 8 at pool solution soln (-1: the
// incumbent).
int mip_chg_prob_type_pool(zlmenv* env, zlmlp* lp, int type, int soln);

// Tests x against bounds, integrality, SOS, the compact indicator table,
// the general constraints and the rows of model; *feasible 1 or 0. A
// nonzero status (1001) means the rows could not be evaluated.
int inc_check_solution(zlmenv* env, zlmlp* model, const char* ctype, const sos_data* sos, const ind_table* indtable,
                       const gc_store* gcstore, const double* x, int* feasible);

// The test of a point about to be reported: as inc_check_solution on
// model's own column types, sets and indicator table (general constraints
// only when gcstore is given), with every bound, indicator side and row
// tolerance scaled to max(1, its size), a row's size counting its largest
// term; nothing charged. *feasible 1 or 0; 1001 when the rows could not be
// evaluated.
int inc_check_reported(zlmenv* env, zlmlp* model, const gc_store* gcstore, const double* x, int* feasible);
// Whether x meets every quadratic constraint of model at tolerance f times
// max(1, the size of its largest term or side); true without any. The
// tests above read the matrix rows only: the places that judge a point as
// a solution (a start's, a heuristic's, the reported one) add this one.
bool inc_qconstrs_hold(const zlmlp* model, const double* x, double f);

// Whether x meets every row of lp at tolerance f times (1 + the size of
// the side it is held to; each limit of a ranged row its own), the
// activity's own rounding (a few units of the last place of its terms'
// sum) added; the row's terms give no further room.
// *rc: 0, or 1001 when the activities could not be formed (then false).
bool inc_rows_hold_at_sides(zlmenv* env, const zlmlp* lp, const double* x, double f, int* rc);

// An integral point of a relaxation solved trusting the simplex's updated
// values, tested (uncounted) on problem's rows and bounds as
// inc_check_reported tests it: a point that fails has the relaxation
// solved again through resolve(arg) with that trust off. 0, resolve's
// status, or 1001.
int inc_settle_point_unscaled(zlmenv* env, zlmlp* problem, zlmlp* relaxation, int (*resolve)(void* arg), void* arg);

// Fixes the discrete columns of lp at x (semi-continuous and semi-integer
// ones only when off), SOS members at zero and indicator columns; types is
// the caller's copy of the column types, turned continuous in place.
int mip_fix_at_point(zlmenv* env, zlmlp* lp, const double* x, char* types, const sos_data* sos,
                     const gc_store* gcstore, double tol, const ind_table* indtable);

}  // namespace zelmo
