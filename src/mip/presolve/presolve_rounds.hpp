// What the MIP presolve driver and its rounds share: the record of one
// driver call, the progress snapshots and the stop rules, and the bits of
// the first MIP skip word the rounds read.
#pragma once

#include <cstdint>

#include "presolve/presolve.hpp"
#include "runtime/clock.hpp"

namespace zelmo {

// Bits of the first MIP skip word (a set bit switches its step off).
inline constexpr int kMpreSkipDependentRows = 0;
inline constexpr int kMpreSkipQpColumns = 1;
inline constexpr int kMpreSkipCheckColumns = 2;
inline constexpr int kMpreSkipCheckRows = 3;
inline constexpr int kMpreSkipDualParallelColumns = 4;
inline constexpr int kMpreSkipFreeSingletons = 5;
inline constexpr int kMpreSkipColumnBounds = 6;
inline constexpr int kMpreSkipDualFix = 7;
inline constexpr int kMpreSkipColumnSingletons = 8;
inline constexpr int kMpreSkipForcingRows = 9;
inline constexpr int kMpreSkipParallelRows = 10;
inline constexpr int kMpreSkipDualBounds = 13;
inline constexpr int kMpreSkipAggregator = 14;
inline constexpr int kMpreSkipBoundStrengthen = 20;
inline constexpr int kMpreSkipLatticeRound = 21;
inline constexpr int kMpreSkipPromoteBinaries = 23;
// The row passes that keep every integer point.
inline constexpr int kMpreSkipCoefReduce = 22;
inline constexpr int kMpreSkipIntegerRows = 25;
inline constexpr int kMpreSkipCoefStrengthen = 29;
inline constexpr int kMpreSkipImpliedBounds = 37;
inline constexpr int kMpreSkipKnapsackLifting = 46;
// The lattice passes and the coefficient LP step.
inline constexpr int kMpreSkipLatticeEquality = 26;
inline constexpr int kMpreSkipLatticeColumn = 27;
inline constexpr int kMpreSkipCoefLp = 30;
// Bit of the second MIP skip word.
inline constexpr int kMpreSkipPrecedenceRows = 12;

// Counters the stop rules compare. For the aggregator snapshot `changed`
// holds the substitutions, otherwise the coefficient changes.
struct mpre_snapshot {
    std::int32_t rows;
    std::int32_t cols;
    std::int64_t constraints;
    std::int64_t bound_changes;
    std::int64_t changed;
};

// One call of the MIP presolve driver.
struct mpre_run {
    zlmenv* env;
    zlmlp* lp;
    clk_timer timer;
    bool qobj;    // class: quadratic objective
    bool linear;  // class: linear
    bool primal;  // primal reductions allowed
    bool dual;    // dual reductions allowed
    std::int32_t pass_limit;
    std::int32_t agg_limit;
    std::int32_t passes_done;
    std::int32_t agg_tries;
    std::int64_t inner_rounds;
    std::uint64_t work;
    // Row passes: the implied-bounds pass's accumulated effort.
    double implied_effort;
    // Column passes: outer rounds done since the aggregator round began,
    // and whether the dual singleton pass is still to run.
    std::int32_t outer_in_agg;
    bool dual_singletons;
    // Probing: its accumulated effort and the outer round of the current
    // aggregator round it last ran in (-1 none).
    double probe_effort;
    std::int32_t last_probe_round;
    // Structure passes: the efforts of sparsification and of dominated row
    // pairs.
    double sparsify_effort;
    double dominated_effort;
    // The outer streak as the outer passes began.
    std::int32_t outer_streak;
};

// Whether bit of the first MIP skip word switches its step off.
bool mpre_skipped(const mpre_run& r, int bit);

mpre_snapshot mpre_take_snapshot(const presolve_state* ps);
// 1 (stop) when nothing changed since s, or when only bounds or
// coefficients changed for more than limit rounds in a row (counted in
// *streak, which structural progress resets); else 0.
int mpre_no_progress(const presolve_state* ps, const mpre_snapshot& s, std::int32_t limit, std::int32_t* streak);
// 1 when substitutions, bound changes, rows, columns or constraints moved
// since the aggregator snapshot.
int mpre_progress_since(const presolve_state* ps, const mpre_snapshot& agg);
// Pre-round passes, the rounds and aggregator tries, the post-round passes.
// 0, -1 (round limit reached: go on to the finish) or a status.
int mpre_run_rounds(mpre_run& r);
// A presolve finding of infeasible-or-unbounded (1101) narrowed by the
// reductions that were allowed: 1118 without primal ones, 1117 without dual
// ones (1117 when neither); other statuses pass through.
int mpre_map_outcome(int status, bool primal, bool dual);
// The row passes' steps of the rounds, each behind its settings and skip
// bit; 0 or a status of the pass.
void mpre_step_coef_reduce(mpre_run& r);
int mpre_step_integer_rows(mpre_run& r);
void mpre_step_coef_strengthen(mpre_run& r);
int mpre_step_implied_bounds(mpre_run& r);
int mpre_step_knapsack_lifting(mpre_run& r);
// The lattice passes (full 0 in the outer passes; 1 in the aggregator try,
// after the lattice is reset from the column types) and the coefficient LP
// step.
int mpre_step_lattice_passes(mpre_run& r, int full);
int mpre_step_coeflp(mpre_run& r);
// after is 0 before the rounds, 1 after them.
int mpre_step_precedence_rows(mpre_run& r, int after);
// Probing (t: the snapshot taken as the outer passes began), the
// binary-driven substitution and the twin equality rows.
int mpre_step_probing(mpre_run& r, bool stalled);
int mpre_step_binary_driven(mpre_run& r);
int mpre_step_twin_rows(mpre_run& r);

}  // namespace zelmo
