// The infeasibility model "iislp" of the LP infeasibility analysis: the
// homogenised problem with one column per used column, a column t in
// [0, 1] that scales the right-hand sides and bounds, and one '<=' row per
// row side and per finite bound other than zero (a zero bound stays a
// bound of its column). t can leave 0 exactly when the candidate
// rows and bounds have a common point; at t = 0 the model's duals are a
// Farkas certificate whose support is the IIS.
#pragma once

#include <cstdint>

#include "problem/block_alloc.hpp"

namespace zelmo {

// Scratch of the analysis, freed on every exit.
template <class T>
struct iis_scratch {
    mem_allocator* a;
    T* p = nullptr;
    iis_scratch(mem_allocator* alloc, std::int64_t n) : a(alloc), p(blk_alloc<T>(alloc, n)) {}
    ~iis_scratch() { mem_free_and_null(a, &p); }
    iis_scratch(const iis_scratch&) = delete;
    iis_scratch& operator=(const iis_scratch&) = delete;
};

struct zlmenv;
struct zlmlp;
struct iis_record;

// The problem's rows as the model needs them (user units).
struct iis_row_data {
    char* sense = nullptr;
    double* rhs = nullptr;
    double* rng = nullptr;
    std::int64_t* beg = nullptr;
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    double* lb = nullptr;
    double* ub = nullptr;
    mem_allocator* a = nullptr;
    ~iis_row_data() {
        mem_free_and_null(a, &sense);
        mem_free_and_null(a, &rhs);
        mem_free_and_null(a, &rng);
        mem_free_and_null(a, &beg);
        mem_free_and_null(a, &ind);
        mem_free_and_null(a, &val);
        mem_free_and_null(a, &lb);
        mem_free_and_null(a, &ub);
    }
};

// Upper and lower limits of a row: rhs for 'L', 'G' and 'E'; rhs + r on
// the side the range points to.
inline double iis_upper_limit(const iis_row_data& d, std::int32_t i) {
    const double r = d.rng != nullptr && d.sense[i] == 'R' ? d.rng[i] : 0.0;
    return r > 0 ? d.rhs[i] + r : d.rhs[i];
}
inline double iis_lower_limit(const iis_row_data& d, std::int32_t i) {
    const double r = d.rng != nullptr && d.sense[i] == 'R' ? d.rng[i] : 0.0;
    return r < 0 ? d.rhs[i] + r : d.rhs[i];
}

struct iis_model {
    zlmenv* env;
    zlmlp* lp;
    std::int32_t ncols;
    std::int32_t nrows;
    std::int64_t nnz;
    std::int32_t first_sides;
    std::int32_t second_sides;
    std::int32_t used_cols;
    std::int32_t lb_rows;
    std::int32_t ub_rows;
    // Bounds at zero are members too, numbered after the model's rows:
    // homogenised they stay x >= 0 or x <= 0, so the model keeps them as
    // bounds of its columns and their duals are the reduced costs.
    std::int32_t zero_bounds;
    std::int32_t* first_map;
    std::int32_t* second_map;
    std::int32_t* greater;
    std::int32_t* col_map;
    std::int32_t* lb_map;
    std::int32_t* ub_map;
    const std::int32_t* priorities;
    std::int32_t* row_cand;
    std::int32_t* col_cand;
    double row_multiplier;
    // The balancing weight of t over the one the solve uses:
    // the duals are read back multiplied by it.
    double dual_scale;
    std::int32_t single_row_found;
    std::int32_t crossed_col;
    zlmlp* model;
    std::int32_t iis_rows;
    std::int32_t iis_cols;
    // 1 when the candidates come from the proof of a copy of the problem.
    std::int32_t proof_filtered;
    // 1 when they come from the problem's own proof.
    std::int32_t own_proof_filtered;
    // 1 when the filter's proof, read on its own rows and bounds, is
    // infeasible by a margin: only then may it drop the bounds it does not
    // use.
    std::int32_t proof_margin;
    // 1 when the proof came from bound propagation, not from a solve.
    std::int32_t proof_propagated;
    // The IIS when the filter's proof already is one; no model is built.
    iis_record* proof_record;
};

// Creates the record, runs the single-row check and the sensitivity
// filter, numbers the model's rows and columns, finds a crossed column and
// builds the model. *out is handed out whenever it could be allocated.
// proof_copy lets a problem without an infeasible solution of its own have
// its candidates filtered by the dual simplex's proof on a copy: 2 its rows
// and columns, 1 its rows only, 0 not at all.
// memo, when given, keeps the copy's proof between the calls of one
// analysis, so that a retry on more candidates does not solve the copy
// again: rows the problem's row count long, state 0 until the copy is
// solved, then 1 when its proof filtered the rows, 2 when it did not.
struct iis_proof_memo {
    std::int32_t* rows = nullptr;
    int state = 0;
};
int iis_model_prepare(zlmenv* env, zlmlp* lp, iis_model** out, int soltype, int partial, int advanced,
                      int single_row, const std::int32_t* priorities, int proof_copy,
                      iis_proof_memo* memo = nullptr);
// The problem's rows, senses, right-hand sides, ranges and bounds.
int iis_read_rows(zlmenv* env, zlmlp* lp, const iis_model* m, iis_row_data* d);
// Right-hand sides of the model rows from the row multiplier.
int iis_set_row_priorities(zlmenv* env, iis_model* m, std::int32_t model_rows);
// The model's rows, and its members: the rows and the zero bounds.
inline std::int32_t iis_model_rows(const iis_model* m) {
    return m->first_sides + m->second_sides + m->lb_rows + m->ub_rows;
}
inline std::int32_t iis_members(const iis_model* m) { return iis_model_rows(m) + m->zero_bounds; }
// The duals of every member of the solved model: the rows' duals, then
// for each zero bound the part of its column's reduced cost that bound
// carries. pi holds iis_members(m) entries.
int iis_member_duals(zlmenv* env, const iis_model* m, double* pi);
void iis_model_free(zlmenv* env, iis_model** m);
// A zero-filled IIS record with room for the given counts, of the given
// kind and the current hidden setting 1018.
iis_record* iis_record_new(zlmenv* env, std::int32_t nrows, std::int32_t ncols, std::int32_t kind);
// The IIS a Farkas proof is when it is one: y the proof's row multipliers,
// z = y'A. *out gets a complete record when the rows and bounds the proof
// uses are infeasible by a margin past tol and no proper part of them
// combines to a proof (checked by a dense rank test, so only for small
// proofs); otherwise *out stays NULL and the model decides.
int iis_proof_record(zlmenv* env, const iis_model* m, const iis_row_data& d, const double* y, const double* z,
                     double tol, iis_record** out);
// The IIS from a proof found by bound propagation on the problem's rows
// and bounds, when that proof passes iis_proof_record's test; otherwise
// *out stays NULL. Linear in the nonzeros per pass, a few passes.
int iis_propagation_proof(zlmenv* env, const iis_model* m, const iis_row_data& d, iis_record** out);
// Whether the rows and bounds a Farkas proof uses (multipliers past
// cancellation) are infeasible by a margin past tol and the rounding.
bool iis_proof_has_margin(zlmenv* env, const iis_model* m, const iis_row_data& d, const double* y, const double* z,
                          double tol);
// A limit status of a solve as the analysis's code (0 for none).
int iis_limit_code(int lpstat);
// The central termination check as the analysis's code.
int iis_check_termination(zlmenv* env);
// Settles which model rows form the IIS once the model is solved: keep[r]
// for the rows of dual above sure, proven infeasible as a system of their
// own; when they are not, members of smaller (but not rounding-size) dual
// join and those the system does not need are dropped one by one; when
// even those are not proven infeasible, every member is, the same way.
// kIisNothingProven when the duals name no member and the whole system is
// not proven infeasible either. The model is left with t fixed and its
// right-hand sides changed.
int iis_verify(zlmenv* env, iis_model* m, const double* pi, std::int32_t rows, unsigned char* keep, double sure);

}  // namespace zelmo
