// QP crossover: from an interior point of a convex QP to a complementary
// basis of its KKT problem from which the QP simplex finishes in phase 2.
//
// The builder ranks every pair of the KKT problem (x_j with d_j, the row
// slack t_i with w_i) by the distance of its primal member from a bound
// over the size of its dual member, makes the far-from-bound member basic,
// factors that basis, lists the superbasics (nonbasic members the point
// leaves inside their bounds or away from zero) at the point's values and
// checks that the basic solution is close to the point. The crossover then
// moves the superbasics one at a time over the basis: each stops at its
// bound or zero (a push) or where a basic variable blocks (an exchange),
// and complementary steps close any pair an exchange leaves open.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct spx_hvec;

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
void qp_xo_install_basis(zlmlp* kkt, const std::int32_t* flags, detclock* clock);

// The flags of the slack basis: every row slack basic, every d basic.
// 0, or ZLMERR_NO_BASIS (1262) when the KKT problem has fewer pairs than
// the QP has columns and rows.
int qp_xo_slack_flags(const zlmlp* qp, const zlmlp* kkt, std::int32_t* flags);

// Roads of the starting basis's flags, in order of trial: the pair rule
// (the member of each pair farther from its bound than its partner is
// from zero), the Q-active columns, the crash over the ranked columns, the
// slack basis. The state records the road taken.
inline constexpr int kQpXoRoadQActive = 1;
inline constexpr int kQpXoRoadPair = 2;
inline constexpr int kQpXoRoadCrash = 3;
inline constexpr int kQpXoRoadSlack = 4;
// Internal code: the road does not apply to this QP.
inline constexpr int kQpXoRoadSkipped = 9031;

// The pairs ranked by the distance of the member from its bound over the
// size of its partner (val the point in KKT space). The Q-active flags:
// the columns Q gives curvature to (by its diagonal when separable, else
// by its factor's pivots) ranked before the first clearly bound column,
// or all of them when few ranks remain after that cut, each basic with
// the clearly free slacks, when the set covers the QP's rows. 0, 9031
// when Q has fewer columns than the QP rows or the set does not cover
// them or a limit stops the factor of Q, 9001 when that factor holds no
// pivots, or 1001.
int qp_xo_q_active_flags(zlmenv* env, zlmlp* qp, zlmlp* kkt, const double* val, std::int32_t* flags);
// The crash flags: the clearly free members (rank at least 1, at most one
// per row) completed by the crash. 0, 1001 or 9001.
int qp_xo_crash_flags(zlmenv* env, zlmlp* qp, zlmlp* kkt, const double* val, std::int32_t* flags);

// The crash over the ranked pairs (order, all n + m of them): the chosen
// columns (*count of them, room for m; KKT columns below n + m) are
// factored over the QP's rows, those the factorization rejects leave,
// the rows still open are filled by a triangular pass over the ranking
// (later attempts: by the slacks of their inequality rows) and the last
// ones by their own slacks, until the list factors square. The flags are
// then 1 for the list. 0, 1001 or 9001 when it does not come square.
int qp_xo_crash_columns(zlmenv* env, zlmlp* qp, zlmlp* kkt, const std::int32_t* order, std::int32_t* count,
                        std::int32_t* chosen, std::int32_t* flags);

// A factored starting basis of the KKT problem that fits the point, its
// nonbasic statuses and the superbasics the crossover has to move. 0,
// 1001, 9001, 9022, 1256 or an error of the factorization; every nonzero
// result leaves the driver to build its qstart basis.
int qp_xo_build_start_basis(zlmenv* env, zlmlp* qp, zlmlp* kkt, const qp_interior_point* point);

// Moves the superbasics of the installed basis by pushes and exchanges,
// closing the pairs the exchanges open, counts the moves, puts what cannot
// move on its bound and cleans up the nonbasic statuses. *stop is 1 when a
// limit or the user ended it (the status is then in the KKT problem). 0,
// also after a singular end that qstart took over, or an error code.
int qp_crossover(zlmenv* env, zlmlp* qp, zlmlp* kkt, const qp_interior_point* point, int* stop);

// ---------------------------------------------------------------- steps
// One crossover move of the KKT problem: the entering variable is the work
// record's, its FTRAN'd column the work record's vector, and the state's
// partner row the position of its basic partner (-1 inside a
// complementary sequence). Kinds of a move: decrease, increase, exchange.
inline constexpr int kXoDecrease = 'D';
inline constexpr int kXoIncrease = 'I';
inline constexpr int kXoExchange = 'E';

// Pushes the entering variable (value v) in the direction of kind until it
// reaches its bound or zero (a push) or a basic variable blocks (an
// exchange). 0, 2 (unbounded), 9003 (no acceptable pivot) or an error.
int qp_xo_push(zlmenv* env, zlmlp* kkt, int kind, double* step, double v);
// The step of a complementary sequence; the forced form accepts the pivot
// that the checked one refuses. Same results as the push.
int qp_xo_complementary_step(zlmenv* env, zlmlp* kkt, double* estimate);
int qp_xo_forced_step(zlmenv* env, zlmlp* kkt, double* estimate);
// The next entering variable of the open pair's sequence; 1 when found.
int qp_xo_next_entering(zlmlp* kkt, std::int32_t* entering, detclock* clock);
// Ratio test along direction d (+1 up, -1 down, 0 from the open pair) of
// the entering column, b the moving value, c the entering variable's own
// longest step. 0, 2 or 9003; the results stay in the state's ratio record.
int qp_xo_ratio_test(zlmenv* env, zlmlp* kkt, std::int32_t d, const spx_hvec* column, std::int32_t entering,
                     double b, double c);
// The bounds the move gives the basic variables at positions first..last.
void qp_xo_set_row_bounds(zlmlp* kkt, std::int32_t first, std::int32_t last, detclock* clock);
// The largest violation above tol of a basic primal member's bounds, and of
// a basic dual member's sign against its partner's status.
void qp_xo_max_infeas(zlmlp* kkt, double* primal, double* dual, double tol, detclock* clock);
// Carries out a move fixed by the ratio test: r the leaving position (-1
// a bound flip), q the leaving (or flipped) variable's new status, e the
// entering variable, estimate the objective change (NULL: recompute),
// c its longest step, v its listed value, alpha its column. 0, 9003 when
// the periodic check refuses the move, 1256, or an error of the update.
int mqpbaseupd(zlmenv* env, zlmlp* kkt, std::int32_t r, std::int32_t q, std::int32_t e, double* estimate,
               double c, double v, spx_hvec* alpha, int kind);
// The basis factored again and the basic values recomputed; 1256 when
// singular.
int qp_xo_refactor(zlmenv* env, zlmlp* kkt);

}  // namespace zelmo
