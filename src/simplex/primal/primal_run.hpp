// The record of a primal simplex run and the pieces of the run that live
// beside its driver: the stall monitor with the perturbation and the
// tolerance moves it makes, and the pricing weights with the moves of the
// automatic mode between pricing rules.
#pragma once

#include <cstdint>

#include "problem/problem.hpp"
#include "simplex/basis_change.hpp"
#include "simplex/pricing/pivot_row.hpp"
#include "simplex/pricing/ratio_test.hpp"
#include "simplex/primal/primal_driver.hpp"
#include "simplex/primal/primal_partial_pricing.hpp"

namespace zelmo {

// Every array of a run, carved from one block.
struct primal_run {
    spx_basis_state b;
    double* c;        // minimisation costs per variable
    double* olo;      // original bounds per variable
    double* oup;
    double* lbB;      // per position bounds the ratio test reads
    double* ubB;
    double* cB;       // per position costs (phase 1 or 2)
    double* cd;       // per position costs the reduced costs agree with
    double* y;        // duals
    double* d;        // reduced costs
    double* w;        // pricing weights; the devex or steepest-edge record prices with them
    double* dsel;     // what the pricing records read as reduced costs: signed to improve when negative
    std::int32_t* changed;   // columns whose reduced costs the last step changed
    std::int32_t nchanged;
    std::int32_t* counts;    // column counts
    std::int32_t* head;
    std::int32_t* status;
    ratio_work* rw;
    pivot_row_work prows;    // pivot rows over the problem's row-wise matrix
    double* acc;      // the last row product by column, zero between uses (the pivot row,
                      // signed for the records, while they read it)
    std::int32_t* list;      // the columns it touched
    spx_svec rho;     // m slots: the row of the basis inverse
    spx_svec delta;   // m slots: cost changes by position, then their row vector
    std::int32_t shift_count;
    std::int32_t phase;
    std::int32_t perturbed;   // bounds of the basic variables moved apart
    double tol_unperturbed[2];  // second and phase-1 feasibility tolerances before the perturbation
    std::int64_t perturb_starts;
    double magnitude;
    std::int32_t weights;       // kWeightsNone, kPricingUsesDevex, kPricingUsesSteep or kPricingUsesPartial
    primal_partial partial;     // partial pricing: the duals are kept, not the reduced costs
    std::int64_t entries;       // matrix entries in play plus one per row
    std::int64_t steep_from;    // iteration of the switch to steepest edge, -1 before
    bool exact_norms;           // w holds true steepest-edge weights (not reference ones)
    bool weights_owed;          // exact weights due before the first step (none taken yet)
    const primal_basis* norms;  // the stored weights of the start and the place for the final ones
    double fixed_cost;          // minimising cost of the fixed columns taken out at their values
    // The positions' classification kept between pivots: after a plain
    // pivot only the positions the entering column reached (and the pivot
    // position) are classified again; anything else classifies them all.
    std::int32_t* cls_dirty;    // positions whose value or variable the last pivot changed
    std::int32_t ndirty;
    std::int32_t* cls_inf;      // positions infeasible beyond the feasibility tolerance, ascending
    std::int32_t ninf;
    std::int32_t* cls_add;      // positions that turned infeasible in this classification, ascending
    double* cls_term;           // per infeasible position: its infeasibility when last measured
    double* cls_lo;             // per position: the working bounds of its variable when last classified
    double* cls_up;
    std::int32_t cls_pivot;     // the position the last listed pivot changed the variable of, -1 none
    unsigned char* cls_mark;    // per position: kClsDirty, kClsInfeasible
    bool cls_next_incremental;  // the last pivot listed everything it changed
    bool cls_marked;            // the listed changed positions carry kClsDirty
    bool cls_incremental;       // the last classification was incremental (its dirty list stands)
    double cls_tol[2];          // the tolerances of the last classification
    std::int64_t cls_perturb_starts;
    std::int32_t cls_shift_count;
    // The solve the run is part of (a retry on the unscaled problem follows
    // a first run): the iterations before it count for the log and the
    // iteration limit, and the time and tick limits run from its start.
    std::int64_t log_from;      // the log's number of this run's first iteration
    std::int64_t limit_from;    // iterations of earlier runs of this solve
    double call_start;          // clk_now at the solve's start
    std::uint64_t call_ticks;   // the tick count then
};

// The stall monitor: the measure (phase 1 the infeasibility sum, phase 2
// the objective) at the last sign of progress, and when that was.
struct primal_progress {
    double reference;
    std::int64_t since;
    std::int32_t phase;
    std::int32_t stall_limit;
    // The least measure each phase (1, 2) has seen on the bounds as they
    // stand: a return to a phase is progress only when it comes back below,
    // and steps within it only when they go below.
    double best[2] = {kBoundInf, kBoundInf};
    // Under one perturbation, the least measure each phase has seen through
    // every adjustment of the tolerances, and the iteration either last
    // went below it: the adjustments start the measures afresh, so a cycle
    // that merely comes back to the same values would adjust them for
    // ever. After kIdleLimits times idle_limit iterations so the run gives
    // up. The idle limit is the first stall limit, and no less than the one
    // the rows give: the limit doubles with each restart of the
    // perturbation, and a short limit the caller sets asks for early
    // perturbation, not for an early end.
    double record[2] = {kBoundInf, kBoundInf};
    std::int64_t record_at = 0;
    std::int32_t idle_limit = 0;
    bool exhausted = false;
};

inline constexpr std::int32_t kIdleLimits = 8;

// What partial pricing reads of a run.
inline partial_view partial_view_of(primal_run* r) {
    return partial_view{r->b.lo, r->b.up, r->b.x, r->b.status, r->c, r->y, r->phase};
}

// The k distinct positions of list, each below m and the only ones whose
// marks carry flag, in ascending order (primal_marked_order.cpp). The list
// has room for min(k + 1, m) entries.
void pspx_order_marked(std::int32_t* list, std::int32_t k, const unsigned char* marks, unsigned char flag,
                       std::int32_t m);

// The basic positions classified (primal_classify.cpp): the phase, each
// position's bounds and cost for it, the list of infeasible positions and
// the sum of their infeasibilities, which is returned. The phase follows
// the feasibility tolerance tol; in phase 1 the positions are sorted with
// the phase-1 tolerance tol_p1. After a plain pivot that listed the
// positions it changed (pspx_note_pivot_positions, pos the pivot position or
// -1 for a flip), only those are classified again.
double pspx_classify(primal_run* r, double tol, double tol_p1);
void pspx_note_pivot_positions(primal_run* r, std::int32_t pos);

// Stalls (primal_perturbation.cpp). Iterations without progress before the
// monitor acts; the start of the perturbation of the basic bounds; the
// optimality (feasibility) tolerance widened to the error of the duals
// (basic values); the check made once per iteration on the measure (phase
// 1 the infeasibility sum, phase 2 the objective).
std::int32_t pspx_stall_limit_for(zlmenv* env, std::int32_t m);
std::int32_t pspx_default_stall_limit(std::int32_t m);
void pspx_perturb_start(zlmenv* env, zlmlp* lp, primal_run* r);
void pspx_widen_from_dual_residual(zlmlp* lp, primal_run* r, double* tol);
void pspx_widen_from_primal_residual(zlmlp* lp, primal_run* r, double* tol);
void pspx_progress_check(zlmenv* env, zlmlp* lp, primal_run* r, primal_progress* pm, primal_ratio_view* view,
                         double measure);

// Weights (primal_weights.cpp). Exact steepest-edge weights of every
// nonbasic column; the weights stored with the start when they fit the
// basis (false when none were loaded, *rc the error of a solve); the final
// weights in the stored form; the record of a weighted or the full rule,
// pricing with the run's weights; the automatic mode's move from devex to
// steepest edge on a sampled iteration and from partial pricing on a fresh
// factor. 0 or an error code.
int pspx_exact_weights(zlmlp* lp, primal_run* r);
bool pspx_stored_weights(zlmenv* env, zlmlp* lp, primal_run* r, int* rc);
void pspx_give_weights(const zlmlp* lp, const primal_run* r, const primal_basis* pb);
int pspx_open_pricing_record(zlmenv* env, zlmlp* lp, int rule, double* weights);
int pspx_maybe_switch_to_steepest_edge(zlmenv* env, zlmlp* lp, primal_run* r);
int pspx_maybe_leave_partial_pricing(zlmenv* env, zlmlp* lp, primal_run* r);

// Everything a run needs around the loop: the internal columns, the
// simplex record, the arrays, the start basis and its factorization. The
// problem's own solution record is put aside while the run's stands in.
struct primal_frame {
    primal_run r{};
    void* block = nullptr;
    lp_solution sol{};
    lp_solution* saved = nullptr;
    bool open = false;
    bool own_state = false;          // the primal state was made for this run
    bool own_rowwise = false;        // the row-wise matrix the pricing records build is the run's
    std::int64_t superbasics = 0;    // made by the start values
    std::int32_t saved_pricing[2]{};  // an existing state's pricing parameter and mode
    bool keep_factor = false;        // close leaves the problem's factor in place
};

// The run's answers to the information queries of the caller's LP callback
// while it is paused in the call (primal_callback.cpp), as
// lim_call_lp_callback_with takes them; run is the primal_run.
int pspx_callback_answer(const void* run, zlmenv* env, int which, void* result);

// The frame's life (primal_frame.cpp): open (the internal columns, the
// simplex record, the run's arrays, the working problem and the start basis
// with its values); the fixed columns back in the problem data; close (every
// record the run made freed, the problem's solution record restored); the
// final statuses in the caller's terms; whether some column's bounds cross.
int pspx_open_run(zlmenv* env, zlmlp* lp, primal_frame* f, const primal_basis* basis);
void pspx_put_back_fixed(zlmenv* env, zlmlp* lp, primal_run* r);
void pspx_close_run(zlmenv* env, zlmlp* lp, primal_frame* f);
// The factor a feasibility test made, handed to the dual run that follows
// (kept_factor_feasible.cpp): the copy of the run's head when the factor
// may outlive the frame (no unit column in the head, which the close
// drops; the working precision; a solution record free to take the head),
// else NULL. After the close, the hand-over puts the head into the
// problem's solution record (a fresh one when there is none), marked as
// holding no solution, and frees the copy; it drops the factor when it
// cannot.
std::int32_t* pspx_handover_head(zlmenv* env, zlmlp* lp, const primal_frame* f);
void pspx_hand_over_factor(zlmenv* env, zlmlp* lp, std::int32_t** head);
// Whether the run's factor, that of its final head, may stay with a node
// relaxation for the dual run that takes its optimal basis over: a fresh
// factor of the head (no updates), no unit column in the head, no
// superbasic column left, statuses that name the head exactly. The basis
// goes to kept (allocated here) when it may.
bool pspx_keep_final_factor(zlmenv* env, zlmlp* lp, const primal_frame* f, primal_kept_factor* kept);
void pspx_final_basis(zlmlp* lp, const primal_run* r, std::int32_t* cstat, std::int32_t* rstat);
bool pspx_bounds_contradict(const lp_data* d);

// The run's final values measured (primal_final_check.cpp): the largest
// violation of the original bounds by the basic variables in the working
// problem's units; the same in the unscaled problem's units; the relative
// violation of the problem's own rows and bounds (0 when there is no
// memory to measure it).
double pspx_max_violation(const primal_run* r);
double pspx_unscaled_violation(zlmlp* lp, const primal_run* r);
// Whether some nonbasic column, refused ones included, prices the
// improving way beyond tol from the run's reduced costs, in the working
// problem's units or, on a scaled problem, in the problem's own.
bool pspx_prices_beyond(const zlmlp* lp, const primal_run* r, std::int32_t n, double tol);
double pspx_relative_violation(zlmenv* env, zlmlp* lp, const primal_run* r);
// The final basic values refined with the factor when they miss the rows
// (spx_refine_final_values): r->b.xb changes only when the violation
// shrinks or stays within allowed.
void pspx_refine_final_values(zlmenv* env, zlmlp* lp, primal_run* r, double allowed = 0.0, double* broken = nullptr);
// Whether the final values' row misses, weighed by the duals in r->y
// (spx_priced_rows_miss), move the objective by more than tol.
bool pspx_priced_rows_miss(zlmenv* env, zlmlp* lp, primal_run* r, double tol);

}  // namespace zelmo
