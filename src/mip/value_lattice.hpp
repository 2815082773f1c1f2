// The value lattice of the columns of a presolve copy: per column a step and
// an offset; a step above 0 restricts the column to offset + k * step.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;

struct presolve_state;

// Entries 0 .. n-1 are in use; capacity are allocated (shrinking only
// lowers n). An entry is trivial when its step is 0 or it is exactly (1, 0).
struct value_lattice {
    std::int32_t n;
    double* entries;  // (step, offset) per column
    std::int32_t capacity;
};

// A lattice of n entries: (1, 0) for a column whose type is not 'C', (0, 0)
// for 'C' and for every column without types. 0 or 1001.
int mpre_lattice_create(zlmenv* env, std::int32_t n, const char* ctype, value_lattice** out);
void mpre_lattice_free(zlmenv* env, value_lattice** lattice);
double* mpre_lattice_data(value_lattice* lattice);
// Moves a finite lower bound up and a finite upper bound down onto the
// column's lattice, with tolerance tau; nothing without a lattice or step.
int mpre_lattice_round_bounds(const value_lattice* lattice, std::int32_t j, double* lb,
                              double* ub, double tau);

// Resizes the lattice to n entries; new entries are (0, 0); the array is
// reallocated (to exactly n) only when n exceeds the capacity. 0 or 1001
// (unchanged then).
int mpre_lattice_resize(zlmenv* env, value_lattice* lattice, std::int32_t n);
// (0, 0) for type 'C', (1, 0) for any other type.
void mpre_lattice_reset_entry(value_lattice* lattice, std::int32_t j, char type);
// Meets the entry of every column not of type 'C' with (1, 0).
void mpre_lattice_normalize(zlmenv* env, value_lattice* lattice, const char* ctype);
// A copy of src's n entries (capacity n). 0 or 1001 (*out untouched).
int mpre_lattice_clone(zlmenv* env, value_lattice** out, const value_lattice* src);
// Combines entry j of entries with the lattice offset + k * step. The result
// keeps every value both allow (coarser where an exact meet is not
// formed); *changed when the entry moved, *conflict when two lattices of
// one step are disjoint (beyond the feasibility tolerance).
void mpre_lattice_meet(zlmenv* env, double* entries, std::int32_t j, int* changed, int* conflict,
                       double step, double offset);
// Entry j of every presolve-state column from its type.
void mpre_lattice_reset_from_types(zlmenv* env, presolve_state* ps);
// Meets the entries of the presolve state's lattice into dst through the
// column map (presolve columns to reduced ones), and back. 0 or 1001.
int mpre_lattice_from_presolve(zlmenv* env, zlmlp* lp, value_lattice* dst);
int mpre_lattice_to_presolve(zlmenv* env, zlmlp* lp, const value_lattice* src);
// v rounded down onto column j's lattice with tolerance t (unchanged
// without a step or for |v| >= 1e20).
double mpre_lattice_round_down(const double* entries, std::int32_t j, double v, double t);
// v rounded up onto column j's lattice, the same way.
double mpre_lattice_round_up(const double* entries, std::int32_t j, double v, double t);
int mpre_lattice_is_trivial(const value_lattice* lattice, std::int32_t j);
double mpre_lattice_step(const value_lattice* lattice, std::int32_t j);
double mpre_lattice_offset(const value_lattice* lattice, std::int32_t j);
// Rewrites a row (m terms) in the integer step variables z, x = o + s z, of
// its non-trivial columns: bounds, types ('B' stays, else 'I'), values
// (may be NULL) per column, coefficients per term, and the right-hand side.
void mpre_lattice_row_to_steps(const value_lattice* lattice, const double* lb, const double* ub,
                               const char* types, const double* x, std::int32_t m, double rhs,
                               const std::int32_t* ind, const double* val, double* lb_out,
                               double* ub_out, char* types_out, double* x_out, double* rhs_out,
                               double* val_out, detclock* ticks);
// Maps a cut in step variables back to the columns.
void mpre_lattice_cut_from_steps(const value_lattice* lattice, std::int32_t m, double* rhs,
                                 const std::int32_t* ind, double* val, detclock* ticks);

// The largest d > 0 of which every |value| is a whole multiple within tol;
// 0 when there is none or count is 0. Whole values and multiples of 1/300
// go through an integer Euclid (0 when a scaled value reaches 2.1e9 or the
// first value rounds to 0; later zeros are skipped); all others through a
// real Euclid in extended precision, verified against every value (0 for a
// step of 1e-4 or less). Equal magnitudes give the first one at once.
double mpre_coef_gcd(std::int64_t count, const double* values, detclock* counter, double tol);
// mpre_coef_gcd of the pair {a, b}, charged to the dummy counter.
double mpre_common_unit(double a, double b, double tol);
// |a * b| / mpre_common_unit(a, b, tol); 0 when that is 0.
double mpre_lcm2(double a, double b, double tol);
// offset modulo step, 0 when within 1e-10 of 0 or of step.
double mpre_lattice_reduce(double offset, double step);
inline double mpre_frac_mod(double x, double s) { return mpre_lattice_reduce(x, s); }
// The common step of a linear-plus-quadratic expression over integer
// columns ('B', 'I', 'N'): *step 0 and *is_integral 0 as soon as a term with
// |c| > 1e-10 sits on another column; *is_integral 1 and *step 0 without
// terms. A diagonal quadratic term counts half. 0 or 1001.
int mpre_expr_integrality(zlmenv* env, std::int32_t n, const std::int32_t* lin_ind, const double* lin_val,
                          std::int64_t m, const std::int32_t* q_ind1, const std::int32_t* q_ind2,
                          const double* q_val, const char* ctype, int* is_integral, double* step);
// The step and offset on which the objective of every point on the
// lattice lies (linear and quadratic objective); both 0 when a costed
// column has no lattice or the problem has quadratic constraints. 0 or
// 1001.
int mpre_objective_lattice(zlmenv* env, zlmlp* lp, const value_lattice* lattice, double* step,
                           double* offset);

}  // namespace zelmo
