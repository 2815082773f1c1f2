// QP crossover: from an interior point of a convex QP to a complementary
// basis of its KKT problem from which the QP simplex finishes in phase 2.
//
// The builder ranks every pair of the KKT problem (x_j with d_j, the row
// slack t_i with w_i) by the distance of its primal member from a bound
// over the size of its dual member, makes the far-from-bound member basic,
// factors that basis and checks that its basic solution is close to the
// point. The crossover then moves every nonbasic member that the point left
// off its bound (a primal superbasic) onto that bound and every nonbasic
// dual member that the point left away from zero onto zero, and leaves the
// basis to the QP simplex.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

// An interior point in the QP's own terms: column values, reduced costs
// and row duals (the row slacks follow from the values).
struct qp_interior_point {
    const double* x;
    const double* dj;
    const double* pi;
};

// Internal codes: the basis does not fit the point (9001), the point lies
// more than 1 outside a bound (9022). Both send the driver to qstart.
inline constexpr int kQpXoDistant = 9001;
inline constexpr int kQpXoInfeasible = 9022;

// The value of every KKT column at the point, in the KKT problem's units.
void qp_xo_kkt_point(const zlmlp* qp, const zlmlp* kkt, const qp_interior_point* point, double* out);

// Installs the complementary basis of the flags (one per pair, 1: x or t
// basic, 0: d or w basic; the row duals always basic) into the KKT
// solution record's statuses and head and the state's position map.
void qp_xo_install_basis(zlmlp* kkt, const std::int32_t* flags);

// The flags of the slack basis: every row slack basic, every d basic.
// 0, or ZLMERR_NO_BASIS (1262) when the KKT problem has fewer pairs than
// the QP has columns and rows.
int qp_xo_slack_flags(const zlmlp* qp, const zlmlp* kkt, std::int32_t* flags);

// A factored starting basis of the KKT problem that fits the point, its
// nonbasic statuses and the superbasics the crossover has to move. 0,
// 1001, 9001, 9022, 1256 or an error of the factorization; every nonzero
// result leaves the driver to build its qstart basis.
int qp_xo_build_start_basis(zlmenv* env, zlmlp* qp, zlmlp* kkt, const qp_interior_point* point);

// Moves the superbasics of the installed basis (the nonbasic members the
// point leaves off their bound or away from zero) onto their bounds
// (primal) or onto zero (dual), counting the pushes, and cleans up the
// nonbasic statuses. *stop is 1 when a limit or the user ended it (the
// status is then in the KKT problem). 0 or an error code.
int qp_crossover(zlmenv* env, zlmlp* qp, zlmlp* kkt, const qp_interior_point* point, int* stop);

}  // namespace zelmo
