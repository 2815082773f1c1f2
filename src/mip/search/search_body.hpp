// The optimizer body the set-up hands the (reduced) problem to: its passes
// of root processing, root branch and cut and tree search with the restart
// road between them, the summary of applied cuts and the timing report.
#pragma once

#include <atomic>
#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct clk_timer;
struct mip_solve_state;

// Runs the search on *lp (the user's problem orig_lp or its reduced
// problem); a repeated presolve may replace *lp or set it to NULL.
// The optimal MIP status of a search that proved its incumbent optimal:
// populate's second phase reports the pool as populated.
int bc_optimal_status(zlmenv* env, zlmlp* lp);
int bc_mip_optimize(zlmenv* env, zlmlp* orig_lp, zlmlp** lp, clk_timer* t_total, clk_timer* t_bc, clk_timer* t_aux,
                    int status_in, double polish_after_time, double polish_after_dettime, double epint);

// Root time and branch-and-cut time, and their total, on the results channel.
void bc_timing_report(zlmenv* env, const zlmlp* lp, const clk_timer* t_total, const clk_timer* t_bc,
                      int distributed);

// The cut-family settings the summary compares with (entry values where the
// body changes them during restarts).
struct cut_summary_settings {
    std::int32_t flow_covers;
    std::int32_t mir;
    std::int32_t lift_project;
    std::int32_t gomory;
};
// One line per cut kind that was applied or whose family is switched on.
void bc_print_applied_cuts(zlmenv* env, const mip_solve_state* state, const cut_summary_settings* entry);

// The bound a restart leaves is a row the repeated presolve may use: no
// point of the searched problem is better, so its objective is at least the
// bound (on an integral objective, the step the bound proves). Where that
// row leaves a column no room, the state's global bounds close in: a bin
// packing whose bound proves fourteen bins, with fourteen bins left, opens
// them all. One pass over the objective; a column with infinite room on
// the objective's side leaves every bound as it was.
void bc_bound_objective_from_below(zlmenv* env, const zlmlp* lp, mip_solve_state* s, double bound);

// 1 when either problem holds an incumbent.
int bc_any_incumbent(const zlmlp* orig_lp, const zlmlp* lp);
// A limit status with an incumbent becomes its "solution found" member.
int bc_limit_status_final(const zlmlp* orig_lp, const zlmlp* lp, const mip_solve_state* state, int status);

// 1 when lp's model may be presolved again during its search (presolve
// rounds, restarts): no lazy constraints (of lp or the problem it was
// reduced from), no control callbacks, and no SOS sets other than binary
// SOS1 ones; else 0.
int bc_represolve_allowed(zlmenv* env, const zlmlp* lp);

// The gap fraction a search's restart state starts with, at the body's
// entry and again when a search starts from scratch.
constexpr double kStartGapFraction = 0.3;

// The number of settings a restart plans for the next pass.
constexpr int kRestartPlanSettings = 14;

// The restart state one call carries across its passes.
struct restart_road {
    std::int32_t restarts;
    std::int32_t represolve_mode;  // -1 automatic, 0 off, 1..3 kinds of repeated presolve, 4 from scratch
    std::int64_t restart_node_limit;
    std::int32_t restart_enabled;
    std::int32_t restart_allowed;
    std::int32_t do_tree;
    std::int64_t first_limit;  // the node limit of the first restart before it was lowered
    std::int32_t first_restart_limit;
    // What the passes before the present one counted: the present pass's
    // node checks add them, so that a node limit holds over all passes.
    std::int64_t earlier_nodes;
    std::int64_t earlier_iterations;
    // The best bound the last tree search had reached when it stopped for
    // a restart (-1e75: none), which the next pass's first checkpoint
    // compares with its own.
    double restart_bound;
    // The best bound any earlier pass proved for the user's problem, in
    // the minimisation sense with the objective's offset (-1e75: none). A
    // repeated presolve drops the searched problem and its state, and the
    // next root may be stopped before it proves as much again: the trees
    // after it stop on their gap against this bound, and the result
    // reports it when the last pass proved less.
    double proved_bound = -1e75;
    // Set by a restart and read by the next pass: a pass just restarted
    // has not searched a tree on its problem yet, so its root may decide
    // on a repeated presolve again.
    std::int32_t just_restarted;
    // Structural plus range columns of the previous pass's root (0 before
    // the first): a presolve that halved the problem earns another test.
    std::int64_t previous_columns;
    // The values in force at the body's entry that the rules compare with.
    // The settings a restart plans for the next pass change only where the
    // user's value (the entry value) is the parameter's default: a value an
    // earlier restart of the call set is no user's, so a second restart may
    // move it on (probing 2, then 3).
    std::int64_t entry_plan[kRestartPlanSettings];  // a double's bits for a double setting
    std::int64_t entry_2116;
    std::int64_t entry_rins;
    std::int64_t entry_cutpass;
    std::int32_t entry_landp;
    double entry_2144;
};

// What the search statistics say at a restart.
struct restart_figures {
    std::int64_t nodes;      // nodes of this pass
    double root_bound;
    double best_bound;
    double incumbent;        // 1e75 without one
    std::int32_t has_incumbent;
    std::int32_t integers;   // integer columns (binaries and general)
    std::int32_t general;    // general integer columns
    std::int32_t binaries;
    std::int32_t columns;
    std::int32_t rows;
    std::int32_t equality_rows;
    std::int64_t root_nonzeros;
    std::int32_t restart_reason;
    std::int32_t has_quadratic_objective;
    std::int64_t heur_freq;  // the controls' heuristic frequency
    std::int32_t repeat_presolve;  // the root ended the pass with a repeated presolve
};

// Stores the nineteen settings a pass runs with in the state, for a later
// pass or call that resumes it (root processing, at the start of a pass).
void bc_store_pass_settings(zlmenv* env, mip_solve_state* state);

// Records in *road the values in force now that the restart rules compare
// with: the body calls it at its entry.
void bc_restart_road_entry(zlmenv* env, restart_road* road);
// The settings and restart state for the pass after a restart (status 201).
void bc_restart_plan(zlmenv* env, restart_road* road, const restart_figures* f);
// The figures of a pass that asked for a restart, read from its problem and
// solve state (the state's binary and general-integer counts filled in).
void bc_restart_figures(zlmenv* env, const zlmlp* lp, mip_solve_state* s, restart_figures* f);

// What a pass of the search takes from the set-up.
struct pass_inputs {
    clk_timer* t_total;
    clk_timer* t_bc;
    clk_timer* t_aux;
    std::int32_t status_in;  // MIP-start processing's status, first pass only
    double polish_after_time;
    double polish_after_dettime;
    double epint;
    std::int32_t first_pass;  // the first pass of the call
};
// Root processing, root branch and cut and the tree search of one pass:
// 0 or a MIP status when the search ended, 201 for a restart (figures
// filled), or an error. figures->repeat_presolve asks for a repeated
// presolve instead of the tree.
int bc_run_pass(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, restart_road* road, const pass_inputs* in,
                restart_figures* figures);

// A stand-in for root processing, root branch and cut and the tree search
// of one pass, for tests of the road around them: the status the pass ends
// with (201 asks for a restart) and the figures of a restart. NULL: the
// search is not available and the pass ends with 1811.
using bc_pass_seam = int (*)(zlmenv* env, zlmlp* lp, int pass, restart_figures* figures);
extern bc_pass_seam bc_test_pass;

// Test seam: what the roots of the passes of the user's search (not of the
// heuristics' sub-MIPs) decided since a test last cleared the counts: roots run under the symmetry switch, fixed-share
// checks the root cut loop made under it, and roots that ended their pass
// in a repeated presolve.
struct bc_root_decision_counts {
    std::atomic<std::int64_t> switched{0};
    std::atomic<std::int64_t> share_checks{0};
    std::atomic<std::int64_t> repeated{0};
};
extern bc_root_decision_counts bc_test_root_decisions;

}  // namespace zelmo
