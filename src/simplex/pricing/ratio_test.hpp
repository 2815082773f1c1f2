// Ratio tests of the primal and dual simplex and the views they read.
//
// The tests do not reach into the problem's records: the caller hands them
// a view of the per-position (primal) or per-variable (dual) arrays it
// keeps, so that the primal loop, the dual loop and the superbasic pushes
// run the same code on their own arrays. Results land in the `ratio_work`.
#pragma once

#include <cstdint>

#include "simplex/simplex.hpp"

namespace zelmo {

inline constexpr int kDirIncrease = 73;  // 'I'
inline constexpr int kDirDecrease = 68;  // 'D'
inline constexpr int kRatioAccepted = 0;
inline constexpr int kRatioUnbounded = 2;
inline constexpr int kRatioRejected = 9003;
inline constexpr double kRatioInf = 1e75;
inline constexpr double kBoundInf = 1e20;

// The kind of a box as the dual ratio test reads it for a candidate. Bit 0:
// a fixed box (l == u); bit 1: no finite bound on either side.
inline unsigned char dspx_box_kind(double l, double u) {
    const bool free_col = !(l > -kBoundInf && l < kBoundInf) && !(u > -kBoundInf && u < kBoundInf);
    return static_cast<unsigned char>((l == u ? 1 : 0) | (free_col ? 2 : 0));
}

ratio_work* spx_ratio_work_create(zlmenv* env, std::int32_t n, int* status);
void spx_ratio_work_free(zlmenv* env, ratio_work** rw);
// A work made by spx_ratio_work_create put back as that call gave it, for
// a new run of the same size.
void spx_ratio_work_clear(zlmenv* env, ratio_work* rw);
// Set-up for a simplex state: structural weighting unless switched off.
void spx_ratio_work_init(ratio_work* rw, std::int32_t structural_limit,
                         const std::int32_t* col_counts, double tol);

// What the primal tests read, by basis position p and by variable v.
struct primal_ratio_view {
    std::int32_t m;
    const std::int32_t* head;  // variable at each position
    const double* xb;          // basic values
    double* lb;                // basic lower bounds (phase-1 bounds in phase 1)
    double* ub;                // basic upper bounds
    const double* cb;          // phase-1 costs (phase 1 only)
    double* wlb;               // working bounds per variable (shifts write here)
    double* wub;
    std::int32_t n_mat;        // variables at or beyond are unit columns
    std::int32_t n_all;        // variables at or beyond are artificials
    std::int32_t n_struct;     // structural columns
    double feas_tol;           // the state's current feasibility tolerance
    double eprhs;              // the feasibility parameter
    std::int32_t shift_allowed;
    std::int32_t* shift_count;  // may be NULL (no shifting)
    std::int32_t shift_limit;
    const std::int32_t* fixed_out;  // per variable, nonzero: fixed and left out; may be NULL
    detclock* clock;
    // The smallest pivot the first phase takes on its own size, beside the
    // floor relative to the column's largest entry; 0 reads as 1e-8, the
    // floor of a scaled problem, whose entries lie near 1 (and the second
    // phase's floor always).
    double pivot_floor;
};

// Shifts the bound of position p so that its basic value is feasible; the
// variable's working bound moves with it. 1 when made, 0 when refused.
int spx_shift_basic_bound(primal_ratio_view* v, std::int32_t p);

int pspx_ratio_test(zlmenv* env, ratio_work* rw, primal_ratio_view* view, int dir,
                    const spx_hvec* column, std::int32_t q, double a, double b);
int pspx_ratio_test_phase1(zlmenv* env, ratio_work* rw, primal_ratio_view* view, int dir,
                           const spx_hvec* column, double a, double b);
// Whether a ratio test that found no blocking row passed over entries of
// bounded basic variables that are no rounding: below its absolute floor
// of 1e-9 but above 1e-12 and 1e-10 of the column's largest, as the ray
// query counts them. On an unscaled model whose rows lie far apart in
// scale such an entry is a real bound (9e-12 against 0.075 on a model with
// the optimum -9999714), and "unbounded" would be a wrong answer: the
// primal refuses the column as it refuses an unsafe pivot.
bool pspx_blocked_below_pivot_size(const ratio_work* rw);
std::int32_t spx_ratio_passed_list(const ratio_work* rw, std::int32_t* dest, detclock* clock);
std::int32_t spx_ratio_touched_list(const ratio_work* rw, std::int32_t* dest, detclock* clock);

// What the dual tests read, by variable j.
struct dual_ratio_view {
    std::int32_t n;              // variables
    double* dj;                  // reduced costs (as the row-wise product signs them)
    const std::int32_t* status;  // 0 lower, 1 basic, 2 upper, 3 free or superbasic
    const double* wlb;
    const double* wub;
    std::int32_t n_mat;          // matrix columns (structural and range)
    const char* ctype;           // may be NULL
    const std::int32_t* may_increase;  // phase 1
    const std::int32_t* may_decrease;
    std::int32_t superbasics;    // superbasic mode of the candidate builder
    double opt_tol;              // the state's current optimality tolerance
    double epopt;
    std::int32_t shift_allowed;
    std::int32_t* shift_count;   // may be NULL
    std::int32_t shift_limit;
    double* cost_shift;          // per variable; may be NULL
    detclock* clock;
    // When set, the candidate builder signs the entries itself from the
    // basis statuses and the unsigned reduced costs d_src, with the row's
    // values unsigned too: an at-upper column is negated, a fixed column
    // counts as basic and a free one as free. It writes dj only for the
    // candidates (the only entries the test reads afterwards), so a caller
    // skips a pass that would sign the whole row first. status is then
    // not read (the superbasic mode reads it and takes the plain form).
    // The row must be listed (count >= 0): the one caller hands over the
    // touched columns of its pivot row.
    const std::int32_t* vstat_src;
    const double* d_src;
    // The dual simplex's own pivots (1) against the answers of the ratio
    // queries (0). A negative ratio (a reduced cost on the wrong side)
    // counts as zero, as in the run's own test, so that it neither narrows the Harris bound
    // below tol / magnitude nor asks for a step back (the iteration shifts
    // the entering cost when its sign is wrong); and a group's entering
    // column is chosen by the weight only among the candidates at least
    // kGroupPivotShare of the group's largest magnitude. On ill-conditioned
    // models (pilot87 and its kin) a short column with a pivot many times
    // smaller than another of the group made long runs of tiny, inaccurate
    // steps.
    std::int32_t simplex_pivots = 0;
    // With vstat_src: each variable's bound kind as dspx_box_kind gives it
    // for (wlb, wub), read in place of the bounds.
    const unsigned char* box_kind = nullptr;
    // With vstat_src: the row arrives unfinished, as the pivot row's kernel
    // leaves it on request (spx_price_row_alpha with raw): its sums signed
    // as the matrix stores the columns (raw_upper[j] != 0: negated), exact
    // cancellations still listed, and no zero. The candidates' first pass
    // finishes the row in place as that kernel would have (the same values,
    // list and zeros) instead of a pass of its own, and stores the finished
    // count in *raw_count; what follows reads the finished row.
    const unsigned char* raw_upper = nullptr;
    std::int32_t* raw_count = nullptr;
};

std::int32_t dspx_ratio_candidates(int dir, const spx_hvec* row, const dual_ratio_view* view,
                                   std::int32_t* index, double* ratio, double* magnitude,
                                   double tol, double* largest_cand, double* largest,
                                   double* harris, std::int32_t* range_count, detclock* clock);
int dspx_ratio_test(zlmenv* env, ratio_work* rw, dual_ratio_view* view, int dir,
                    const spx_hvec* row, double b, double c);
int dspx_ratio_test_phase1(zlmenv* env, ratio_work* rw, dual_ratio_view* view, int dir,
                           const spx_hvec* row, double b, double c);
std::int32_t spx_ratio_flip_vars(const ratio_work* rw, std::int32_t* dest, detclock* clock);
// Sets each flipped variable's value change (status already flipped).
void dspx_flip_deltas(spx_svec* flips, const std::int32_t* status, const double* wlb,
                      const double* wub, detclock* clock);

}  // namespace zelmo
