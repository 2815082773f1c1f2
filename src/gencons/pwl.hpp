// Piecewise-linear constraints y = f(x) and absolute values y = |x|: the
// record with its normalised breakpoints, the kind's operations and the
// workers behind the entry points.
#pragma once

#include <cstdint>

#include "gencons/gencons.hpp"

namespace zelmo {

// Breakpoints are non-decreasing in x, at most two share an abscissa (a
// jump), and sentinels at -1e20 (first) and +1e20 (last) carry the end
// slopes. slope[k] is the slope of the piece that starts at breakpoint k
// (the step height at a jump; beyond the last for the last).
struct pwl_record {
    gc_col_list result_cols;
    gc_col_list arg_cols;
    std::int32_t by_slopes;
    std::int32_t point_cap;
    std::int32_t npoints;
    double* x;
    double* y;
    std::int32_t slope_cap;
    std::int32_t nslopes;
    double* slope;
    std::int32_t nsegments;
    double ymin;
    double ymax;
    std::int32_t form;
    std::int32_t first_added;
};

extern const gc_kind_ops kPwlKindOps;

// A record with room for points breakpoints and slopes slopes; NULL and
// *status 1001 when memory runs out.
pwl_record* pwl_new(zlmenv* env, int points, int slopes, int y, int x, int* status);
void pwl_free(zlmenv* env, void** record);
// Appends points with computed slopes (given slopes when slopes is not
// NULL), normalising as it goes; 0 or 1213.
int pwl_append_points(zlmenv* env, pwl_record* r, int n, const double* x, const double* y, const double* slopes,
                      double preslope, double postslope);
// Ordinates of n breakpoints from n + 1 slopes and an anchor point; 0 or 1213.
int pwl_y_from_slopes(int n, const double* x, double* y_out, const double* slopes, double ax, double ay);
// f(X) with a value inside a jump taken as Y clamped to the jump.
double pwl_value(const pwl_record* r, double X, double Y);
// The largest term of y = f(x) at the point (X, Y) with F = f(X), written
// as the row of the piece that holds X (y, the slope times x and times a
// finite breakpoint on the piece, that breakpoint's value): a check of y
// on f is as tolerant as a row check of that row.
double pwl_term_size(const pwl_record* r, double X, double Y, double F);
// Whether point v of the rewritten problem lp keeps each y on its f (on
// the side its form keeps, for the one-sided forms) within tol times the
// largest term of the line of the piece that holds x.
bool pwl_rewritten_hold(const zlmlp* lp, const double* v, double tol);
// Whether the rewritten problem lp carries a piecewise-linear form.
bool pwl_rewritten_any(const zlmlp* lp);
// Whether point v of the rewritten problem lp keeps each y on its f within
// tol times the largest term, on both sides whatever its form keeps: the
// caller's constraint is y = f(x).
bool pwl_rewritten_on_functions(const zlmlp* lp, const double* v, double tol);
// Each result of the rewritten problem lp that misses its f put on f of
// its argument; whether any moved.
bool pwl_rewritten_settle(const zlmlp* lp, double* v, double tol);
// The same for the records of the caller's own problem, not yet rewritten
// (its search ran on a rewritten copy, whose point came back through the
// copy's columns): each y on its f within tol times the largest term.
bool pwl_results_hold(zlmenv* env, zlmlp* lp, const double* v, double tol);
// Each result that misses put on f of its argument; whether any moved.
bool pwl_settle_results(zlmenv* env, zlmlp* lp, double* v, double tol);
// Each record of the caller's own problem lp as the row of the piece that
// holds v's argument (the one nearest v's result where pieces meet), its
// argument bounded to the piece, on fixed, a linear copy of lp with lp's
// columns; *carried is false when a piece cannot be had or lies outside
// the argument's bounds. 0 or the failing step's status.
int pwl_add_piece_rows(zlmenv* env, zlmlp* lp, zlmlp* fixed, const double* v, bool* carried);

int pwl_add(zlmenv* env, zlmlp* lp, int y, int x, double preslope, double postslope, int nbreaks,
            const double* breakx, const double* breaky, const char* name);
int pwl_add_ext(zlmenv* env, zlmlp* lp, int y, int nbreaks, const double* breakx, int nvals, double d1, double d2,
                const double* vals, int x, const char* name);
int pwl_add_abs(zlmenv* env, zlmlp* lp, int y, int x, const char* name);
int pwl_count(zlmenv* env, zlmlp* lp);
int pwl_get(zlmenv* env, zlmlp* lp, int which, int* y, int* x, double* preslope, double* postslope, int* nbreaks,
            double* breakx, double* breaky, int space, int* surplus);

}  // namespace zelmo
