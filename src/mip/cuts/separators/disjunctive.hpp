// Separators that solve the two branches of a split on a fractional column
// and derive a cut from what the branches show: the objective disjunction
// cut from the branches' objective values, and the disjunctive cut from
// their optimal bases. Both cuts hold only within the bounds of the node
// they come from, so both separators work at the root alone.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct cut_pool_set;
struct mip_ext;

// Objective disjunction cuts: strong branching on the fractional binaries
// of the node LP; a column with an infeasible branch is fixed in the solve
// state's bounds (not counted), the others are ranked by their two
// objective rises d and u, and for the best up to ZLM_PARAM_STRONGCANDLIM
// the cut  objective >= z + d + (u - d) x_j  goes to new-cut pool 0 of set.
// The node relaxation is solved again at the end. node is the search's
// current node number: below the root (node != 0) nothing is done. 0,
// 1001, a basis or pool error, or 108/114/132 when strong branching was
// stopped. The counts are always written.
int sep_objdisj(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_ext* ext, void* cb_context, mip_solve_state* state,
                int max_cuts, std::int64_t max_nonzeros, cut_pool_set* set, std::int64_t node, int* cuts,
                std::int64_t* nonzeros);

// Disjunctive cuts from the optimal bases of the two branches of up to 100
// fractional integer columns, solved on an equality-form copy of the node
// LP ("disjd"). Branches that are infeasible, or whose tableau estimate
// reaches the cutoff gap, tighten the solve state's bounds instead (each
// counted as a cut). Root only, as above. 0, 1001, 1262, an LP, basis or
// pool error, or the MIP status of a termination (107/108, 131/132,
// 113/114). The counts are always written.
int sep_disjunctive(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_ext* ext, mip_solve_state* state, int max_cuts,
                    std::int64_t max_nonzeros, cut_pool_set* set, int thread, std::int64_t node, int* cuts,
                    std::int64_t* nonzeros);

// ---- the cut from two branch bases (disj_cut.cpp)

// The extended LP in the user's units: n structural columns, then one slack
// column per inequality row (ncols_ext = N in all), m equality rows.
struct disj_problem {
    std::int32_t n = 0;
    std::int32_t ncols_ext = 0;
    std::int32_t m = 0;
    std::int32_t first_cut_slack = 0;  // slack columns of cut rows start here
    const std::int64_t* cbeg = nullptr;  // column-wise, ncols_ext + 1 begins
    const std::int32_t* cind = nullptr;
    const double* cval = nullptr;
    const std::int64_t* rbeg = nullptr;  // row-wise, m + 1 begins
    const std::int32_t* rind = nullptr;
    const double* rval = nullptr;
    const double* rhs = nullptr;
    const double* lb = nullptr;
    const double* ub = nullptr;
    const char* ctype = nullptr;  // structural columns
    const std::int32_t* slack_row = nullptr;   // per slack column (index j - n): its row
    const double* slack_coef = nullptr;        // its coefficient there
};

// One candidate's branch results: column v, f = floor(x*_v), the two
// objective values, reduced costs and column statuses.
struct disj_branches {
    std::int32_t v = -1;
    double f = 0.0;
    double z_down = 0.0, z_up = 0.0;
    double* d_down = nullptr;  // N reduced costs each; used as work space
    double* d_up = nullptr;
    std::int32_t* s_down = nullptr;  // N statuses each
    const std::int32_t* s_up = nullptr;
    const double* x_up = nullptr;    // the up branch's solution (N values)
};

enum disj_outcome : int { kDisjCut = 0, kDisjReject = 1, kDisjStop = 2, kDisjNoMemory = 3 };

// The cut, or why there is none. lp is "disjd" holding the up basis and its
// factor; x is the node point over the N extended columns. On kDisjCut,
// ind/val (room for n) hold *count entries and *rhs: sum val x <= rhs.
// *status receives a failing basis routine's code (then kDisjStop).
int disj_build_cut(zlmenv* env, zlmlp* lp, const disj_problem* p, const double* x, disj_branches* br,
                   std::int32_t* ind, double* val, std::int32_t* count, double* rhs, int* status);

// The cut sum (-pi_j / sigma) x_j <= -rho / sigma over the n structural
// columns, sigma the largest |pi_j|, checked against the node point x: a
// term too small to keep leaves with its largest weight within the
// column's bounds lb..ub moved to the right side (no cut when that bound
// is infinite); a coefficient kept below tau, a point x that the cut does
// not cut by 1e-5, or nothing left, and there is no cut (kDisjReject).
// ind/val (room for n) receive *count entries.
int disj_extract_cut(std::int32_t n, const double* pi, double rho, const double* lb, const double* ub,
                     const double* x, double tau, std::int32_t* ind, double* val, std::int32_t* count, double* rhs);
// The bounds a step t along direction w may take while the coefficients
// g stay dual feasible, over count positions whose columns list gives and
// whose statuses the column statuses give: *up >= 0 and *down <= 0, with
// the blocking positions (-1 when none; 1e75/-1e75 then).
void disj_step_range(std::int32_t count, const double* w, const std::int32_t* statuses, const std::int32_t* list,
                     const double* g, double* up, std::int32_t* up_pos, double* down, std::int32_t* down_pos,
                     std::uint64_t* work);
// Row `row` of a row-major matrix with rows of `length` becomes the unit
// vector at `column`.
void disj_unit_row(std::int32_t row, std::int32_t length, std::int32_t column, double* matrix, std::uint64_t* work);

}  // namespace zelmo
