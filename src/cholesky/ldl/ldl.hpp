// The symmetric indefinite LDL' factor of the augmented-system barrier and
// of Q alone: the factor record, its ordering and symbolic analysis, the
// sequential numeric factorization with 1x1, 2x2, zero and delayed pivots,
// its solves, and the factor of the objective's Q with its pivot summary.
//
// Index spaces: a problem index is a row or column of the factored matrix as
// the problem numbers it (for the augmented system, columns 0..n-1 and then
// row i as n + i; for Q alone, the p-th column that has a Q entry); a
// position is its place in the elimination order. Supernodes are numbered in
// elimination order, every parent after its children.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct q_objective;
struct qpbar_newton;
struct ldl_supernodal;

// Matrix kinds.
inline constexpr int kLdlKindAugmented = 98;  // K = [D_x - s*Q, A'; A, D_y]
inline constexpr int kLdlKindQ = 113;         // s*Q over the columns with a Q entry

// Pivot types of the sequential factor, one per pivot column.
inline constexpr std::int32_t kLdlPivot1x1 = 1;
inline constexpr std::int32_t kLdlPivot2x2First = 2;
inline constexpr std::int32_t kLdlPivot2x2Second = -1;
inline constexpr std::int32_t kLdlPivotZero = 3;
inline constexpr std::int32_t kLdlPivotUndecided = -2;

struct ldl_factor {
    std::int32_t n;                // order
    std::int32_t nsuper;           // supernodes
    std::int32_t* perm;            // position -> problem index (one block with iperm)
    std::int32_t* iperm;           // problem index -> position; the sequential
                                   // factorization reuses it for its state marks
    std::int32_t* col_snode;       // supernode owning each problem index
    std::int32_t* snode_rows;      // per supernode: rows of its block (own columns included)
    std::int32_t* sig_count;       // per index: significant entries of a Q factor
    std::int32_t* snode_cols;      // per supernode: own (pivot) columns
    std::int32_t** snode_pivtype;  // per supernode: pivot type per column
    std::int32_t** snode_rowlist;  // per supernode: problem indices, own columns first
    double** snode_block;          // per supernode: rows x columns, column-major
    double* diag_pos;              // positive diagonal contributions (one block with diag_neg)
    double* diag_neg;              // negative diagonal contributions
    std::int32_t* snode_parent;    // nsuper for a root
    std::int32_t* snode_child;     // first child, -1 none
    std::int32_t* snode_sibling;   // next sibling, -1 none
    double int_space;
    double factor_nonzeros;
    double factor_flops;
    std::int64_t sig_total;
    std::int32_t mode;             // 1: supernodal part in use; 0: sequential
    ldl_supernodal* supernodal;    // NULL when none
};

// ---------------------------------------------------------------- records
// An empty factor of order n in *slot (mode 0, no supernodal part) with its
// perm/iperm block and the zeroed diag_pos/diag_neg block. 0, or 1001 with
// what exists stored in *slot for qpbar_free_factor.
int qpbar_factor_create(zlmenv* env, ldl_factor** slot, std::int32_t n);
// Every supernode's numeric block and pivot-type array (and the supernodal
// part); the pointer arrays stay.
void qpbar_free_numeric(zlmenv* env, ldl_factor* f);
// The row lists and the symbolic arrays, leaving each empty.
void qpbar_free_symbolic(zlmenv* env, ldl_factor* f);
// The whole factor; *slot becomes NULL, NULL is fine.
void qpbar_free_factor(zlmenv* env, ldl_factor** slot);

// ---------------------------------------------------------------- analysis
// Minimum-degree ordering of the augmented system of lp into f->perm:
// columns first, the rows and the dense columns after them; include_q adds
// Q's adjacency (and sets the qflag bits of newton). newton supplies A by
// rows. The ordering's status, or 1001.
int qpbar_order_augmented(zlmenv* env, const zlmlp* lp, qpbar_newton* newton, ldl_factor* f, int include_q);
// Orders Q of the record into its factor's perm (the factor already
// created with the Q dimension).
int qpbar_order_q(zlmenv* env, q_objective* rec);
// Symbolic factorization of an ordered factor: supernodes, row lists, tree
// and statistics, printed when print is set and the barrier display is on.
// newton is NULL for kind 113. 0 or 1001.
int qpbar_symbolic(zlmenv* env, const zlmlp* lp, const qpbar_newton* newton, ldl_factor* f, int include_q,
                   int print, int kind);

// ---------------------------------------------------------------- numeric
// The numeric LDL' factor of the analysed matrix of the given kind, one
// supernode after the other, left-looking, with threshold 1x1/2x2 pivoting;
// columns that cannot be pivoted in their supernode are delayed to the
// parent for good. Numerical trouble becomes zero pivots, never a status.
// 0 or 1001.
int qpbar_ldl_factor(zlmenv* env, const zlmlp* lp, const qpbar_newton* newton, ldl_factor* f, int include_q,
                     int kind);
// Subtracts delta from the Newton diagonal of the Q-flagged columns and adds
// rho to that of the 'E' rows.
void qpbar_shift_diagonal(zlmenv* env, const zlmlp* lp, qpbar_newton* newton, double delta, double rho);

// Pivot counts of a factored matrix: positive, negative and zero pivots
// (a 2x2 block counts its two eigenvalue signs).
struct ldl_inertia {
    std::int64_t positive;
    std::int64_t negative;
    std::int64_t zero;
};
ldl_inertia qpbar_ldl_inertia(const ldl_factor* f);

// ---------------------------------------------------------------- solves
// v := K^-1 v in problem order; zero pivots give 0 components. 0.
int qpbar_ldl_solve(zlmenv* env, const ldl_factor* f, double* v);
// v := L^-1 v.
void qpbar_ldl_forward(const ldl_factor* f, double* v, double* work, detclock* ticks);
void qpbar_seq_forward(const ldl_factor* f, double* v, detclock* ticks);
void qpbar_seq_diag_solve(const ldl_factor* f, double* v, detclock* ticks);
void qpbar_seq_backward(const ldl_factor* f, double* v, detclock* ticks);

// ---------------------------------------------------------------- Q alone
// Factors sigma*Q of lp's quadratic objective into q_obj->ldl, replacing a
// factor already there. 0 or a status; the slot keeps what was made.
int qpbar_factor_q(zlmenv* env, zlmlp* lp);
// Writes sig_count and sig_total of a factored Q and returns the number of
// 2x2 blocks and of negative 1x1 pivots.
void qpbar_q_pivot_summary(ldl_factor* f, detclock* ticks, std::int64_t* count2x2, std::int64_t* negatives);
// Eigenvalues l1 >= l2 of [a b; b c] with unit eigenvectors (p, q) for l1
// and (r, s) for l2.
void qpbar_eigen2x2(double a, double b, double c, double* l1, double* l2, double* p, double* q, double* r,
                    double* s);
// The parts of a 2x2 pivot block [a b; b c] that the separable form of Q
// keeps: an eigenvalue whose root passes 1e-13 (big1 for l1, big2 for l2)
// and a pivot column some kept eigenvector reaches (first, second). The
// factor's counts and the form's writer both read this one decision, so
// the room counted is the room written.
struct ldl_block_split {
    double l1, l2, p, q, r, s;
    bool big1, big2, first, second;
};
ldl_block_split qpbar_split_2x2(double a, double b, double c);
// The column -> Q-index map of lp's Q and the sig_count of its factor.
q_objective* qpbar_q_factor_maps(zlmlp* lp, const std::int32_t** col_to_position, const std::int32_t** sig_count);

}  // namespace zelmo

namespace zelmo {

// The names LP presolve set-up reaches the Q factor by:
// qpbar_factor_q, qpbar_q_pivot_summary on the record's factor, and the
// maps.
int qpbar_build_q_ldl(zlmenv* env, zlmlp* lp);
void qpbar_ldl_counts(const void* ldl, detclock* counter, std::int64_t* count2x2, std::int64_t* negatives);

}  // namespace zelmo
