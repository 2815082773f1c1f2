// Root bound tightening of a linearised nonconvex QP.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct bound_change_list;

// Tightens the global bounds lo/up (one per column of the node LP) by
// single-column LPs over a linear copy of the node LP, caps the square
// terms' product columns and rounds the integer bounds (ctype may be
// NULL). *outcome: 0, or the MIP status that ends the search: 103
// infeasible, 118 unbounded, 133 relaxation unbounded beyond the search.
int miqp_tighten_bounds(zlmenv* env, zlmlp* node, double* lo, double* up, int* outcome, const char* ctype);
// The node-box form of the tightening, at every node: each product column's
// bounds from the interval product of its factors' node bounds, written to
// the node LP and entered in the node's change list (so children inherit
// them and other nodes never see them). *infeasible 1 when a product's
// range empties; 0 or 1001/9012.
int node_indefqp_tighten(zlmenv* env, zlmlp* node_lp, bound_change_list* list, int* infeasible);
// Half of v'Qv over the problem's quadratic objective (only its sign is
// used), charged on counter.
double miqp_quad_form(const zlmlp* lp, const double* v, detclock* counter);

}  // namespace zelmo
