// The dual simplex: its run record, the routines the driver strings
// together and the driver itself. The run works in the simplex index space
// of the problem (structural, range, slack and appended unit columns) and
// keeps the basis head in the problem's solution record, so that the basis
// factorization and its updates act on the same head.
#pragma once

#include <cstdint>

#include "simplex/pricing/pivot_row.hpp"
#include "simplex/pricing/ratio_test.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

struct clk_timer;

// Outcome codes of a dual run (the solution status values they become).
inline constexpr int kDspxOptimal = 1;
inline constexpr int kDspxUnbounded = 2;
inline constexpr int kDspxInfeasible = 3;
inline constexpr int kDspxItLim = 10;
inline constexpr int kDspxTimeLim = 11;
inline constexpr int kDspxObjLim = 12;
inline constexpr int kDspxAbortUser = 13;
inline constexpr int kDspxDetTimeLim = 25;
inline constexpr int kDspxNumBest = 6;
// Optimal in the scaled working units, but not within the feasibility
// tolerance of the problem as the caller holds it.
inline constexpr int kDspxOptimalInfeas = 5;
// reuse_factor of a run that goes on with the factor the problem kept.
inline constexpr int kDspxKeptFactor = 2;
// Internal: the iteration loop asks for a fresh factorization.
inline constexpr int kDspxRefactor = -2;
// Below this running average density of their results (nonzeros / m) the
// solves with the factor after a pivot (entering column, bound flips,
// steepest-edge tau) follow the right-hand side's reach instead of
// sweeping every position.
inline constexpr double kDspxSparseSolveDensity = 0.1;
// The joint dense pass of the entering column with tau or the flips is
// taken while it saves this many factor entries per row on average (the
// low side of the shared netlib models runs 0.7 to 2.7, the high side 8 to
// 28); below it, one joint pass in kDspxLanesProbe + 1 measures again.
inline constexpr double kDspxLanesMinSaved = 4.0;
inline constexpr std::int32_t kDspxLanesProbe = 31;
// The longest stretch of updates the refresh rule grows an interval to.
inline constexpr std::int32_t kDspxLongestStretch = 400;
// Refactorizations in a row without a pivot and without pending updates
// after which a run stops: the retry's ladders settle in far fewer.
inline constexpr std::int32_t kDspxIdleRefreshes = 100;
// Pivots in a row on fresh factors, each undoing the one before, after
// which the run stops: a loop no tolerance ladder leaves.
inline constexpr std::int32_t kDspxReversals = 50;
// Internal: the pivot was not made and the state changed; choose the
// leaving row again.
inline constexpr int kDspxReselect = -3;

// No limit on the cost shifts of a run.
inline constexpr std::int64_t kDspxShiftUnlimited = 9223372036800000000LL;

// Marks of basis positions: a leaving row whose pivot the current search
// rejected (skipped by the pricing until a pivot at the position or a
// fresh search), and a row whose dual the repair of a singular basis fixed
// (tested when the run ends).
inline constexpr std::int32_t kMarkFixedRow = 32;
inline constexpr std::int32_t kMarkRejected = 33;

// Pricing of the leaving row (the values of the dual pricing parameter):
// 0 automatic (steepest edge, devex when its measured cost pays), 1 the
// largest infeasibility, 2 steepest edge with exact starting weights, 3
// steepest edge in the slack space (the norms of the rows of B^-1 [I | A],
// dual_norms_full.cpp), 4 steepest edge with unit starting weights, 5
// devex, 6 the largest infeasibility until iteration 100, steepest edge
// after it. Any other value answers 1257.
struct dspx_settings {
    std::int32_t pricing = 0;
    std::int32_t display = 0;
    // Cost perturbation of phase 2: 1 from its start, 2 once the objective
    // stalls, 0 never.
    std::int32_t perturb = 1;
    std::int64_t itlim = 10000000;
    // Feasibility and optimality tolerances; 0 takes the feasibility and
    // optimality tolerance parameters of the environment.
    double feas_tol = 0.0;
    double opt_tol = 0.0;
    double pivot_tol = 1e-9;
    // Updates allowed between two refreshes. Within them the factor's
    // update check decides, by its solve-cost rule (or by its eta file's
    // capacity when ZLM_PARAM_REINV fixes an interval). The default is the
    // longest stretch the run takes at all (kDspxLongestStretch): beyond
    // it the values drift and the paths lengthen on staircase models even
    // where the cost rule would go on.
    std::int32_t refactor_interval = kDspxLongestStretch;
    // The start: 1 uses the basis a problem carries (the last run's, or the
    // stored one), 0 starts from a crash or the slack basis.
    std::int32_t advance = 1;
    // Without a basis to start from: 1 tries the dual crash before the
    // slack basis.
    std::int32_t crash = 1;
    // 1: the shared long-step dual ratio test (ties broken towards short
    // columns among the entries at least half the largest of the group);
    // 0: the run's own test (ties broken by the largest pivot). The shared
    // test takes a few percent fewer iterations on both netlib sets, and
    // less time: its groups come from a heap, not from repeated passes.
    std::int32_t shared_ratio = 1;
    // Rounds of phase 2, the first on perturbed costs and each later one on
    // the true costs while their reduced costs stay infeasible. When they
    // run out the run ends optimal with dual_feasible 0 and the caller
    // finishes with the primal simplex from the final basis.
    std::int32_t phase2_rounds = 6;
    // 1: an optimum of a scaled problem that violates the tolerances in the
    // problem's own units is solved once more on the unscaled problem.
    std::int32_t unscaled_retry = 1;
    // 1: a problem with no status and no basis to start from (or the
    // advance setting 0) first tries the symmetry aggregation, which the
    // symmetry parameter governs.
    std::int32_t symmetry = 1;
    // The caller's timer, which paces the "Elapsed time" lines of the log;
    // none prints no such line.
    clk_timer* timer = nullptr;
    // Every so many iterations the current basis is written beside the
    // problem (0 never), and once more after running out of memory.
    std::int64_t basis_file_every = 0;
    // 1: the caller finishes with the primal simplex from the final basis
    // when the run ends optimal with dual_feasible 0, so once the
    // perturbation is gone the run may hand its basis over rather than go
    // on with the dual (as the cleanup method parameter decides); 0: the
    // run always finishes with the dual.
    std::int32_t primal_handover = 0;
    // 1: the exact start norms a weighted rule asks for are owed rather than
    // solved for: the first row the pricing offers settles them, and a run
    // that offers none leaves them owed to the problem, which settles them
    // when they are first read (a finishing run on a basis mapped back from
    // presolve usually makes no iteration at all).
    std::int32_t defer_start_norms = 0;
    // 1: every choice of the leaving row is compared with a scan of all
    // rows and the disagreements counted (a check for tests; it costs a
    // pass over the rows per iteration).
    std::int32_t verify_pricing = 0;
    // 1: a run that starts from the basis the problem carries (advance 1)
    // keeps the problem's factor when it is factored for that head instead
    // of factorizing again. Callers that put back a saved factor together
    // with its head (strong-branching trials) set it; the factor must match
    // the head exactly. kDspxKeptFactor: the factor the last run ended on,
    // kept by the problem (with whatever updates it carries) for a re-solve
    // after bound, right-hand side or cost changes.
    std::int32_t reuse_factor = 0;
    // 1: the run's arrays go to the problem's dual state at its end, and
    // the next run of the same size with this setting takes them over, so
    // that a re-solve of a few pivots allocates nothing.
    std::int32_t keep_workspace = 0;
    // 1: a run that starts from the stored basis (advance 2) keeps the
    // problem's factor when the stored basis names exactly the columns of
    // the head the factor is factored for: that head's order is taken back
    // in place of the stored basis's index order. A node relaxation whose
    // stored basis is the final basis of the solve before it (a child
    // solved right after its parent) then skips a factorization that would
    // only rebuild the same factors. The run counts the factor's updates
    // (at least one), so that it concludes on a fresh factorization.
    std::int32_t reuse_stored_factor = 0;
    // A run without a basis to start from first narrows the boxes of its
    // boxed columns to what the rows imply, solves on those, then puts the
    // true boxes back and goes on from that basis (see dual_driver.cpp).
    std::int32_t implied_boxes = 1;
};

// Limits of a run, read from the parameters at its start: time and
// deterministic time from the start, the objective limit in minimization
// form (the dual objective only rises), and the progress callback.
struct dspx_limits {
    double time_limit;
    double det_limit;
    double start_time;
    std::uint64_t start_ticks;
    double obj_limit;
    void* callback;
    void* callback_handle;
    std::int32_t callback_stop;
};

// Views the shared dual ratio test reads, when a run uses it.
struct dspx_shared_ratio {
    ratio_work* rw;
    double* dj;  // the signed reduced costs of the last test's candidates
    std::int32_t* counts;
};

struct dspx_run {
    zlmenv* env;
    zlmlp* lp;
    dspx_settings set;
    std::int32_t m;
    std::int32_t n;          // columns in the simplex space
    std::int32_t nstruct;    // structural columns
    std::int32_t nmat;       // columns held in the matrix (structural and range)
    // Pivot rows over the problem's row-wise matrix of the nonbasic columns.
    pivot_row_work prow;
    // The one block every array below that depends only on n and m is
    // carved from, and its length in bytes: a run takes and clears one
    // allocation, not dozens scattered over the heap.
    void* slab;
    std::uint64_t slab_bytes;
    // Bounds, right-hand side and costs: the problem's own and the working ones.
    double* lower0;
    double* upper0;
    double* cost0;
    double* lower;
    double* upper;
    // Per column, the kind of its working box as dspx_box_kind gives it:
    // the ratio test's candidates read one byte for what the two bounds
    // would tell. Every writer of lower and upper keeps it.
    unsigned char* box_kind;
    double* rhs;
    double* cost;
    double* x;
    double* d;
    std::int32_t* pos;       // basis position of a column, -1 when nonbasic
    double* weight;          // per position
    // Work vectors.
    double* alpha_row;       // dense by column
    std::int32_t* touched;
    std::int32_t ntouched;
    double* col;             // dense by row / position
    double* tau;
    double* aux;
    std::int32_t* cand;
    double* cand_ratio;
    unsigned char* flip;
    spx_svec rho_sv;
    // Nonzero pattern of col after a pivot (the positions of the entering
    // column's nonzeros): the primal step, the weight updates and the
    // pricing run over it rather than over all rows. While ncol_nz >= 0
    // every nonzero of col is listed there, so the next sparse solve clears
    // only those; a routine that uses col as scratch sets it to -1.
    std::int32_t* col_nz;
    std::int32_t ncol_nz = -1;
    // Running average of the entering columns' density (nonzeros / m): the
    // entering column is solved sparsely while it stays low.
    double col_density = 1.0;
    // Pattern of tau after a solve into it (ntau positions), or ntau = -1
    // when another use may have left values anywhere; and the running
    // average density of the steepest-edge tau.
    std::int32_t* tau_nz;
    std::int32_t ntau = -1;
    double tau_density = 1.0;
    // Solves made beside a dense entering column, in the same pass over
    // the factor, and held until their turn in the pivot: steepest edge's
    // tau (in tau_two; tau swaps with it when the weights take it) and the
    // flips' change (in tau, where its own solve leaves it), each with the
    // units its own solve would have charged. Both are cleared by each
    // pivot before its column's solve, so a refused pivot drops them.
    double* tau_two;
    std::uint64_t tau_held_units = 0;
    std::uint64_t flip_held_units = 0;
    bool tau_held = false;
    bool flip_held = false;
    // Running average of the factor entries per row the joint pass saved,
    // and the solves left before it is tried again while that is low.
    double lanes_saved = kDspxLanesMinSaved;
    std::int32_t lanes_wait = 0;
    // The right-hand side of the bound-flip solve: the flipped columns'
    // changes gather in flip_acc (all zero between uses) over the rows
    // marked in flip_mark, then pack into flip_sv.
    double* flip_acc;
    unsigned char* flip_mark;
    spx_svec flip_sv;
    // Full steepest edge (mode 3 only, else left empty): the right-hand
    // side of this pivot's tau solve (rho and the pivot row's columns
    // times their entries), or full_from_rho 1 when it is rho itself; the
    // squared norm of the pivot row, taken before the dual step clears it.
    spx_svec full_sv;
    std::int32_t full_from_rho;
    double full_row2;
    // Choice of the leaving row (dual_pricing.cpp). Per position, minus the
    // squared infeasibility of its basic value beyond the phase's tolerance
    // (0 inside it, and while the position is rejected); the candidate list
    // keys them by value / weight. The tolerance and phase they were keyed
    // with: a change of either keys every position again and rebuilds the
    // list. Rejected
    // positions keyed 0 wait in the parked list until their mark goes.
    // Positions a pivot changed (value, weight, bounds or column) are
    // gathered once each and told to the list when the pivot is done.
    price_candlist price_list;
    char* price_block;
    double* price_value;
    double price_tol;
    std::int32_t price_artificial;
    // 1: some values changed while the list scanned; all are keyed again
    // at the next choice.
    std::int32_t price_stale;
    std::int32_t* parked;
    std::int32_t nparked;
    std::int32_t* changed;
    std::int32_t nchanged;
    // Per position: bit 1 listed in changed, bit 2 parked.
    unsigned char* pos_flags;
    // Choices the list made that a scan of every row would not have made
    // (counted only when the settings ask for the comparison).
    std::int64_t price_mismatches;
    // Progress. Phase 1 works on the artificial-bound problem: each
    // nonbasic column sits at its direction (+1, -1 or 0, the side its
    // reduced cost makes dual infeasible), the right-hand side is zero, and
    // a basic column is infeasible when its value leaves 0 towards a bound
    // it really has. phase1_tol is the feasibility tolerance of that
    // problem; dual_tol classifies the reduced costs into directions.
    // artificial is 1 while the working bounds and right-hand side are
    // those of phase 1 (a loop may call a basis that is not dual feasible
    // phase 1 and still work on the true bounds).
    std::int32_t phase;
    std::int32_t artificial;
    double phase1_tol;
    double dual_tol;
    std::int64_t iterations;
    std::int32_t since_factor;
    std::int32_t factorizations;
    // Updates allowed between two refreshes (0: the settings' interval),
    // and the tick count when the last refresh ended: where a refresh
    // costs much against the iterations between two (many columns against
    // the rows, a sparse factor), refreshes come less often.
    std::int32_t refresh_interval;
    std::uint64_t cycle_start;
    std::int32_t shifted;
    std::int32_t perturbed;
    std::uint64_t seed;
    double objective;
    std::int32_t enter;
    std::int32_t leave;
    std::int32_t leave_pos;
    // The position whose row last found no entering column: the row that
    // proves the problem infeasible when the run ends so.
    std::int32_t infeasible_pos = -1;
    dspx_limits lim;
    // Pricing in force: the mode, whether row weights are kept at all, and
    // whether they follow the devex rules rather than steepest edge.
    std::int32_t mode;
    std::int32_t weighted;
    std::int32_t devex;
    // The start basis's exact norms are owed (defer_start_norms).
    std::int32_t weights_pending;
    // The row weights are the exact norms of the head as it stands: solved
    // for, or loaded from norms vouched exact, and not updated since.
    std::int32_t weights_exact;
    // Automatic choice: sampled work of the two solves of the steepest-edge
    // update against the rest of an iteration, and the last three verdicts.
    std::int64_t samples;
    double work_ftran;
    double work_tau;
    double work_rest;
    double ring[3];
    std::int32_t ring_at;
    std::int32_t ring_full;
    // The objective limit is tested while the costs are the true ones and
    // the run is in phase 2 of the real problem.
    std::int32_t objlim_armed;
    // A lower estimate of the dual objective, kept between exact sums.
    double obj_estimate;
    std::int64_t obj_checked_at;
    // Watch for a stalled objective, which starts the perturbation: armed
    // for the first phase-2 round, the objective and iteration of the last
    // progress, and the window of iterations without it.
    std::int32_t stall_watch;
    double stall_objective;
    std::int64_t stall_since;
    std::int64_t stall_window;
    // Phase 1's own watch: the best exact objective of the artificial-bound
    // problem (minus the sum of dual infeasibilities) read at fresh
    // factorizations, the iteration it was reached, and the factorization
    // count it was last read at.
    double p1_best;
    std::int64_t p1_since;
    std::int32_t p1_factors;
    double last_slope;
    dspx_shared_ratio* shared;
    // Highest phase for which the batch passes ran in this run (-1: none).
    std::int32_t batch_phase;
    // The simplex effort level: the batch passes run only at 3.
    std::int32_t effort;
    // Per position: 0, kMarkRejected or kMarkFixedRow; the positions
    // rejected by the current search in order, and the count of rejected
    // marks in force.
    std::int32_t* row_marks;
    std::int32_t* rejected;
    std::int32_t rejected_count;
    // The smallest pivot entry the retry accepts, halved while a search
    // goes on and reset from the best rejected candidate after it; and the
    // infeasibility a row must exceed to be tried at all.
    double pivot_tol;
    double min_infeas;
    // The least the retry's tolerance may fall to: the settings' pivot
    // tolerance, raised each time a factorization after pivots finds the
    // basis singular (see dspx_factor).
    double pivot_floor;
    // The last rejected pivot: its size, its size relative to the largest
    // entry of the pivot row, and its dual step.
    double cand_size;
    double cand_ratio_v;
    double cand_step;
    // Refactorization decisions of the retry, and the tolerance adjustments
    // of the row selection and of the infeasibility verification.
    std::int32_t refactor_decisions;
    std::int32_t select_adjustments;
    std::int32_t verify_adjustments;
    std::int64_t last_dual_check;
    // Tolerances the run started from, which the restart at its end puts
    // back once when the adjustments loosened them.
    double feas_tol0;
    double opt_tol0;
    std::int32_t tol_restarts;
    std::int32_t fixed_row_attempts;
    // Cost perturbation: how many were started or renewed, the magnitude of
    // the last one, and the stall window renewals wait for.
    std::int32_t perturbations;
    double pert_magnitude;
    std::int64_t renew_window;
    // The share of the optimality tolerance that the ratio test's Harris
    // passes allow (0: all of it): a perturbation narrows it (see
    // dspx_narrow_ratio_tol), and it stays for the rest of the run, moving
    // with the tolerance's rungs.
    double ratio_share;
    // Iteration log: factorization count and phase of the last short line.
    std::int32_t logged_factors;
    std::int32_t logged_phase;
    // Head before a factorization, to find the rows a repair fixed.
    std::int32_t* head_before;

    // Trust and cleanup (dual_trust.cpp). The trust level says how far the
    // run takes its updated values and stored measures as they stand rather
    // than verifying them on a fresh factorization; the cleanup method
    // decides, once the perturbation is gone and the true costs are dual
    // infeasible, between going on with the dual and handing the basis to
    // the primal simplex (-1 dual, 1 primal, 0 by the counts); the number
    // of automatic choices that kept the dual damps the next one.
    std::int32_t trust = 0;
    std::int32_t cleanup_method = 0;
    std::int32_t cleanup_kept_dual = 0;
    std::int32_t primal_cleanup = 0;
    // Cost shifting: allowed at all, the shifts made since the last
    // removal, and the count past which a pivot needing one more is
    // refused (a replay of the search may lift it once per iteration).
    std::int32_t shift_allowed = 1;
    std::int64_t shift_count = 0;
    std::int64_t shift_limit = kDspxShiftUnlimited;
    // Tolerance adjustments of the dual side: measured once the residual
    // rule took the phase-1 branch.
    std::int32_t residual_adjusted = 0;
};

// State: allocation of the run and loading of the problem's bounds and costs.
int dspx_run_init(zlmenv* env, zlmlp* lp, const dspx_settings* set, dspx_run* run);
void dspx_run_free(dspx_run* run);

// Start basis: the stored head when it is complete and sound, otherwise the
// slack basis; a fresh factorization either way.
// advanced: 0 the slack basis, 1 the head the solution record keeps, 2 the
// problem's stored basis.
int dspx_install_basis(dspx_run* run, int advanced);
// Nonbasic status of a column by its bounds alone.
std::int32_t dspx_status_by_bounds(double lower, double upper);
// A fresh factorization of the head; pivot_ratio, when given, receives the
// ratio of the largest to the smallest pivot magnitude.
int dspx_factor(dspx_run* run, double* pivot_ratio = nullptr);

// Shared routines.
void dspx_place_nonbasic(dspx_run* run);
int dspx_compute_primal(dspx_run* run);
int dspx_compute_dual(dspx_run* run);
// A run's start from its true data: bounds, costs and right-hand sides as
// the problem gives them, the start basis, and the duals over it.
int dspx_start_from_true_data(dspx_run* run, int advanced);
double dspx_objective(const dspx_run* run, const double* cost);
double dspx_sum_dual_infeas(const dspx_run* run);
// The largest of them, at no tolerance.
double dspx_max_dual_infeas(const dspx_run* run);
double dspx_sum_primal_infeas(const dspx_run* run);
int dspx_fix_dual_infeasibilities(dspx_run* run);
// After a fresh factorization: the duals and reduced costs, the repair of
// dual infeasibilities, the nonbasic values and the basic values, as
// dspx_compute_dual, dspx_fix_dual_infeasibilities, dspx_place_nonbasic and
// dspx_compute_primal one after another would set them (the same values
// and ticks), in one pass over the columns.
int dspx_recompute_after_factor(dspx_run* run);

// Phases. The dual feasibility test of the reduced costs (boxed columns
// left out: a bound flip settles them); the phase choice, which builds
// phase 2 (true bounds, bound flips, b - A_N x_N) on a dual feasible basis
// and phase 1 otherwise: keep_tol 0 after dual feasibility was lost lowers
// the classification tolerance one step first. The phase-1 bounds of
// column j by whether it is basic; the feasibility tolerance of the phase.
bool dspx_check_dual_feasible(const dspx_run* run, double t);
int dspx_set_phase(dspx_run* run, int keep_tol, double t);
void dspx_phase1_bounds(dspx_run* run, std::int32_t j);
// Column j's working box and, with it, its box kind.
inline void dspx_set_box(dspx_run* run, std::int32_t j, double l, double u) {
    run->lower[j] = l;
    run->upper[j] = u;
    run->box_kind[j] = dspx_box_kind(l, u);
}
// A right-hand side gathered in flip_acc over the rows marked in flip_mark
// (the flips' change, full steepest edge's slack-space vector): add lists
// row i once in out->ind (nb rows so far) and adds value there; pack keeps
// in out the nb rows that did not cancel exactly and leaves flip_acc and
// flip_mark all zero again.
inline void dspx_acc_add(dspx_run* run, spx_svec* out, std::int32_t i, double value, std::int32_t* nb) {
    if (run->flip_mark[i] == 0) {
        run->flip_mark[i] = 1;
        out->ind[(*nb)++] = i;
    }
    run->flip_acc[i] += value;
}
inline void dspx_acc_pack(dspx_run* run, spx_svec* out, std::int32_t nb) {
    out->count = 0;
    for (std::int32_t k = 0; k < nb; ++k) {
        const std::int32_t i = out->ind[k];
        const double v = run->flip_acc[i];
        run->flip_acc[i] = 0.0;
        run->flip_mark[i] = 0;
        if (v == 0.0) continue;
        out->ind[out->count] = i;
        out->val[out->count++] = v;
    }
}
// The box kinds of every column, after the working bounds were copied in.
void dspx_note_boxes(dspx_run* run);
// The true bounds and right-hand side back in the working arrays.
void dspx_true_bounds(dspx_run* run);
// The boxes the rows imply for the run's boxed matrix columns, from its
// true bounds, each a small margin beyond what points within the
// feasibility tolerance reach: into lower and upper (nmat entries) the
// narrowed box of each column the rows cut to max_width of its width or
// less, the true bounds elsewhere. With one_sided, a column with one
// finite bound also gets the open side its rows imply, a tenth of the
// implied width and a little more beyond it (those in *closed). Answers
// how many boxes narrowed, with the boxed columns in *boxed; -1 when
// scratch memory could not be had.
std::int32_t dspx_implied_boxes(const dspx_run* run, double max_width, bool one_sided, double* lower, double* upper,
                                std::int32_t* boxed, std::int32_t* closed);
inline double dspx_phase_tol(const dspx_run* run) { return run->artificial != 0 ? run->phase1_tol : run->set.feas_tol; }

// The pricing door of a run (the loop and the iteration never test the
// rule themselves): the rule's records from the pricing mode; the leaving
// position (-1 when none); the weight update after a pivot on position r
// with pivot entry ar (sampled: this pivot measures the update's work);
// the work between iterations (the switch of mode 6, the balance of mode
// 0 after a new factorization); the weights a saved basis keeps (none
// under standard pricing); the weights a start without weights of its own
// gets (sound: the carried or stored head, or a crash basis; exact norms
// under exact steepest edge, in the slack space on every start); whether
// the rule allows the batch pivot passes.
void dspx_pricing_setup(dspx_run* run, std::int32_t mode);
std::int32_t dspx_select_leaving(dspx_run* run);
// A pivot that will be made, before its dual step clears the pivot row.
void dspx_pricing_before_steps(dspx_run* run);
int dspx_pricing_after_pivot(dspx_run* run, std::int32_t r, double ar, bool sampled);
void dspx_pricing_loop_step(dspx_run* run, std::int32_t* balanced_factors);
const double* dspx_pricing_kept_weights(dspx_run* run);
int dspx_pricing_start_weights(dspx_run* run, bool sound);
bool dspx_pricing_admits_batch(const dspx_run* run);

// Changes the pricing must hear of: the basic values, weights or bounds at
// the listed positions changed (a position whose basic column changed
// counts too); every position may have changed (fresh values, weights
// reset, a new head). A pivot notes its positions as it goes and tells
// them once done.
void dspx_pricing_tell_positions(dspx_run* run, std::int32_t count, const std::int32_t* positions);
void dspx_pricing_refresh(dspx_run* run);
void dspx_pricing_note_position(dspx_run* run, std::int32_t p);
void dspx_pricing_tell_noted(dspx_run* run);
// A pivot's steps of the basic values, keyed on the way while the pricing
// keeps its values and no position is marked (keyed, as
// dspx_pricing_keys_steps answers before the steps): the flips' change
// B^-1 a_F (tau, tau_nz), its positions noted; the primal step by theta_p
// along the entering column (col, col_nz). The list cannot hear of them
// yet, as the weights and the head change after the steps: the tell of the
// pivot at position r, once the head changed, keys what the steps left
// and tells the list of the noted positions and the column's.
bool dspx_pricing_keys_steps(const dspx_run* run);
void dspx_flip_step(dspx_run* run, bool keyed);
void dspx_primal_step(dspx_run* run, double theta_p, bool keyed);
void dspx_pricing_tell_pivot(dspx_run* run, std::int32_t r, bool keyed);

// Pricing rules. The choice from the kept list (the same row a scan of all
// rows picks, ties to the lowest position), and that scan itself.
std::int32_t dspx_choose_row(dspx_run* run);
std::int32_t dspx_choose_row_scan(const dspx_run* run);
void dspx_reset_weights(dspx_run* run);
void dspx_update_weights(dspx_run* run, std::int32_t r, double ar);
void dspx_devex_update(dspx_run* run, std::int32_t r, double ar);
// Exact steepest-edge weights ||e_r B^-1||^2 of the current head. A stop
// of the run (a limit, an abort) met between the solves ends them early:
// the rows left get unit weights and the weights do not count as exact.
int dspx_exact_weights(dspx_run* run);
// The exact norms ||e_p B^-1||^2 of the problem's head into w (m), with
// scratch count and at (m each), coef (m, left zero) and rho (m): the
// shortcut for rows one basic column touches, else a transposed solve.
// With run given, its stop tests are made before each solve; a stop sets
// *stopped and leaves the rows not yet solved at weight 1.
int dspx_exact_norms(zlmenv* env, zlmlp* lp, std::int32_t* count, std::int32_t* at, double* coef, spx_svec* rho,
                     double* w, dspx_run* run = nullptr, bool* stopped = nullptr);
// Per row of the problem's head: how many basic columns have an entry
// there (count), and the position (at) and entry (coef) of the last one.
// Answers the entries read, uncharged.
std::uint64_t dspx_touch_rows(const zlmlp* lp, std::int32_t* count, std::int32_t* at, double* coef);
// Full steepest edge (mode 3): the exact weights ||e_p B^-1 [I | A]||^2 of
// the current head (the identity block and the basic and nonbasic columns
// the pivot rows hold); before the dual step of a pivot, the squared norm
// of its pivot row and the right-hand side of its tau solve, while the
// pivot row is still formed; after the steps, the tau solve and the
// update of the weights on position r with pivot entry ar.
int dspx_full_norms(dspx_run* run);
void dspx_full_gather(dspx_run* run);
int dspx_full_update(dspx_run* run, std::int32_t r, double ar);
// Whether this iteration measures the work of the weight update.
bool dspx_sample_row_method(const dspx_run* run);
// Mode 0, after each factorization: steepest edge or devex by the samples.
void dspx_auto_pricing_balance(dspx_run* run);
// Mode 6 after iteration 100: steepest edge with unit weights.
void dspx_switch_to_steepest_edge(dspx_run* run);

// One iteration: kDspxOptimal, kDspxInfeasible, kDspxRefactor or 0.
int dspx_iterate(dspx_run* run);
// The iteration on a chosen leaving position r (infeasible beyond the
// tolerance): kDspxInfeasible (no entering column), kDspxRefactor or 0. A
// pivot too small or disagreeing with the pivot row is not made (the
// answer is kDspxRefactor with the iteration count unchanged and the
// candidate left in cand_size, cand_ratio_v and cand_step) unless forced.
int dspx_pivot_on(dspx_run* run, std::int32_t r, bool forced = false);
// The pivot on r0, or when the factor refuses it on another row: the
// rejected rows are marked and the best rejected candidate is forced in
// the end. 0, kDspxRefactor, kDspxReselect, kDspxInfeasible or an error.
int dspx_pivot_with_retry(dspx_run* run, std::int32_t r0);
// Distance of column j's value beyond its finite bounds (0 inside them
// and beyond an infinite one, which bounds nothing).
double dspx_bound_excess(const dspx_run* run, std::int32_t j);
// Infeasibility of the value basic at position r beyond its bounds (0
// inside them).
double dspx_leaving_infeas(const dspx_run* run, std::int32_t r);
// Largest row residual |b - A x| of the current values, folded into *tol
// by the tolerance ladder: the tolerance never falls, grows at most
// tenfold per call or straight to 1e-6 from below.
void dspx_primal_residual(dspx_run* run, double* tol);
// Clears every rejected mark.
void dspx_clear_rejections(dspx_run* run);
// Largest error of the updated reduced costs against fresh duals, folded
// into *tol by the same rule; *lost says whether the fresh reduced costs
// are dual infeasible beyond the optimality tolerance. 0 or an error code.
int dspx_dual_residual(dspx_run* run, double* tol, bool* lost);
// tau := B^-1 b, its pattern left in tau_nz / ntau: sparse when the
// density of such results runs below kDspxSparseSolveDensity.
int dspx_solve_tau(dspx_run* run, const spx_svec* b, double density, detclock* clock);
// Whether the weight update after this pivot solves tau = B^-1 rho by the
// dense road.
bool dspx_tau_goes_dense(const dspx_run* run);

// Trust, cost shifts and the choice of cleanup (dual_trust.cpp).
// The trust level and cleanup method from the parameters, at a run's start.
void dspx_trust_load(dspx_run* run);
// The run's tolerances are no looser than those it started from.
bool dspx_tolerances_cover(const dspx_run* run);
// Updated values and measures are taken without a fresh factorization:
// a trust level above 0 and tolerances that cover the starting ones.
bool dspx_trusted(const dspx_run* run);
// Whether one more cost shift may be made now.
bool dspx_may_shift(const dspx_run* run);
// The tolerance of the ratio test's Harris passes: the optimality
// tolerance, or the share of it a perturbation left.
double dspx_ratio_tol(const dspx_run* run);
// At the start or renewal of a perturbation of the given magnitude: the
// ratio test's tolerance no wider than a thousandth of it.
void dspx_narrow_ratio_tol(dspx_run* run, double magnitude);
// Counts a shift; costs of the run were moved.
void dspx_count_shift(dspx_run* run);
// A search whose every row was refused replays them once with the shift
// limit lifted, when no rows were marked before it and the limit was
// reached.
bool dspx_replay_due(const dspx_run* run, bool marked_before, std::int32_t nrejected);
// Undoes the cost shifts and the perturbation of a run (the working costs
// go back to the true ones), with the messages of the removal; when only
// shifts were made and the run ended infeasible, no more shifts are made.
void dspx_remove_shifts(dspx_run* run, int outcome);
// After the removal left the true reduced costs dual infeasible at an
// optimum: whether to hand the basis to the primal simplex (1) rather than
// go on with the dual (0). Taken at most once per run. 0, 1, or a negated
// error code.
int dspx_choose_primal_cleanup(dspx_run* run);
// Phase 2 found no leaving row on updated values: when they drifted so far
// that fresh reduced costs are dual infeasible, the optimality tolerance
// widens to cover the drift (and one step more when the same loss keeps
// coming back). 0 or an error code.
int dspx_adjust_dual_tolerance(dspx_run* run);

// Batch pivot passes for sparse problems with many rows: after a fresh
// factorization, the infeasible positions are priced once, sorted, and
// pivoted in turn without repricing, each skipped when an earlier pivot of
// the pass touched it. 0 or an error code; the run then refactorizes.
bool dspx_batch_qualifies(const dspx_run* run);
int dspx_batch_dual(dspx_run* run);

// Logs.
void dspx_log_iteration(dspx_run* run);
void dspx_log_detail(dspx_run* run);
// The log of one loop cycle: the detailed line at display 2 and above,
// the short line at display 1 whenever the factorization count or the
// phase changed since the last one.
void dspx_log_step(dspx_run* run);

// The driver: the start basis (the last run's head, the stored basis, the
// dual crash or the slack basis), phase 1 on the artificial-bound problem
// when the start is not dual feasible, phase 2, removal of perturbation
// and shifts with the cleanup loop. Before every iteration it tests the
// iteration, time and deterministic-time limits, the termination check and
// the progress callback's answer; in phase 2 the objective limit. The final
// basis is stored in the problem and the row weights kept in its dual
// state. Returns 0 or an error code; the outcome goes to out->stat.
// The flags say whether the final basis is primal and dual feasible: at a
// limit the basis is dual feasible exactly when the run was in phase 2.
struct dspx_result {
    int stat;
    double objective;
    std::int64_t iterations;
    std::int32_t factorizations;
    std::int32_t primal_feasible;
    std::int32_t dual_feasible;
    // Largest reduced cost of the wrong sign left on the final basis, in the
    // true costs. The run accepts up to its optimality tolerance; the caller
    // may polish what is left with the primal simplex.
    double dual_infeas_max;
    // Choices of the leaving row that disagreed with a scan of all rows
    // (settings verify_pricing only).
    std::int64_t pricing_mismatches;
};
int dspx_optimize(zlmenv* env, zlmlp* lp, const dspx_settings* set, dspx_result* out);

// The updates allowed between two refreshes of the run.
inline std::int32_t dspx_refactor_interval(const dspx_run* run) {
    return run->refresh_interval > 0 ? run->refresh_interval : run->set.refactor_interval;
}

// Pieces of the driver's loop that the cleanup loop shares: a fresh
// factorization with duals and values; the stop tests before an iteration
// (0, a limit status, or a negated error code); the objective limit; the
// progress callback; whether the true costs are dual feasible; the final
// solution into the solution record and what the dual state keeps of it;
// the limits read from the parameters.
int dspx_refresh(dspx_run* run);
int dspx_stop_status(dspx_run* run);
bool dspx_objective_limit_reached(dspx_run* run);
void dspx_arm_objective_limit(dspx_run* run);
void dspx_call_progress(dspx_run* run);
// The run's answers to the information queries of the caller's LP callback
// while it is paused in the call (dual_callback.cpp), as
// lim_call_lp_callback_with takes them; r is the dspx_run.
int dspx_callback_answer(const void* r, zlmenv* env, int which, void* result);
bool dspx_dual_clean(dspx_run* run);
void dspx_store_solution(dspx_run* run);
void dspx_keep_state(dspx_run* run, int outcome);
void dspx_load_limits(dspx_run* run);

// The dual cleanup loop for a run that owns the rest of the solve (the
// primal simplex): the set-up prepares the problem's dual state and a run
// record on the basis the problem holds (the solution record's head, else
// the stored basis, else a crash or the slack basis) and answers 1257 for a
// pricing mode outside 0..6; the loop then iterates on it. The loop stops
// at once, status untouched, while the basis is not dual feasible for the
// true costs and the state's exit_on_phase1 is set; a cleanup on a basis
// that is not dual feasible at the start does nothing either (the start
// phase is 1). A limit or abort becomes the problem's status with
// dual_feasible = (phase 2); an optimum or a proof of infeasibility its
// status with the solution stored. abort_flag holds a stop asked before
// the loop; it is left as it was. The caller frees the state.
int dspx_setup_for_cleanup(zlmenv* env, zlmlp* lp, std::int32_t pricing_mode);
int dspx_run_loop(zlmenv* env, zlmlp* lp, std::int64_t start_iterations, clk_timer* timer, std::int32_t* abort_flag);
// Solution of the last run in the problem's terms: column values, row
// slacks (rhs - row activity), duals and reduced costs; any may be NULL.
int dspx_get_solution(zlmlp* lp, double* x, double* slack, double* pi, double* dj);

}  // namespace zelmo
