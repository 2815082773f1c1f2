// Where the row passes sit in the MIP presolve rounds: each step checks the
// reductions allowed, its settings and its skip bit, then runs its pass.
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/presolve_rounds.hpp"
#include "mip/presolve/rows/row_passes.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

constexpr int kParamImpliedBounds = 1138;
constexpr int kParamPrecedenceRows = 2201;
// Hidden MIP switch of the lattice passes: off when negative.
constexpr int kParamLatticePasses = 2146;
// The implied-bounds pass stops being called once its accumulated effort
// reaches this many budgets.
constexpr double kImpliedEffortLimit = 10.0;

}  // namespace

void mpre_step_coef_reduce(mpre_run& r) {
    presolve_state* ps = r.lp->presolve;
    if (r.primal && ps->p_coeredind != 0 && !mpre_skipped(r, kMpreSkipCoefReduce)) mpre_coef_reduce(ps, pre_counter(r.env));
}

int mpre_step_integer_rows(mpre_run& r) {
    if (!r.primal || mpre_skipped(r, kMpreSkipIntegerRows)) return 0;
    return mpre_integer_rows(r.env, r.lp);
}

void mpre_step_coef_strengthen(mpre_run& r) {
    presolve_state* ps = r.lp->presolve;
    if (r.primal && ps->p_coeredind != 0 && !mpre_skipped(r, kMpreSkipCoefStrengthen))
        mpre_coef_strengthen(ps, pre_counter(r.env));
}

int mpre_step_implied_bounds(mpre_run& r) {
    if (!r.primal || param_int(r.env, kParamImpliedBounds) == 0 || r.implied_effort >= kImpliedEffortLimit ||
        mpre_skipped(r, kMpreSkipImpliedBounds))
        return 0;
    return mpre_implied_bounds(r.env, r.lp, r.agg_tries == 0 ? 1 : 0, &r.implied_effort);
}

int mpre_step_knapsack_lifting(mpre_run& r) {
    presolve_state* ps = r.lp->presolve;
    if (!r.primal || ps->sw_1059 != 1 || mpre_skipped(r, kMpreSkipKnapsackLifting)) return 0;
    return mpre_knapsack_lifting(r.env, ps);
}

int mpre_step_lattice_passes(mpre_run& r, int full) {
    presolve_state* ps = r.lp->presolve;
    if (!r.primal || param_int(r.env, kParamLatticePasses) < 0) return 0;
    if (full != 0) mpre_lattice_reset_from_types(r.env, ps);
    if (!mpre_skipped(r, kMpreSkipLatticeEquality))
        if (int rc = mpre_lattice_equality_pass(r.env, ps, full); rc != 0) return rc;
    if (r.dual && !mpre_skipped(r, kMpreSkipLatticeColumn)) return mpre_lattice_column_pass(r.env, ps, full);
    return 0;
}

int mpre_step_coeflp(mpre_run& r) {
    presolve_state* ps = r.lp->presolve;
    // Only the explicit top level of coefficient reduction runs it.
    if (!r.primal || ps->p_coeredind < 3 || mpre_skipped(r, kMpreSkipCoefLp)) return 0;
    return mpre_coeflp_pass(r.env, ps);
}

int mpre_step_precedence_rows(mpre_run& r, int after) {
    presolve_state* ps = r.lp->presolve;
    if (!r.primal || ((ps->skip_word[2] >> kMpreSkipPrecedenceRows) & 1) != 0) return 0;
    const int when = param_int(r.env, kParamPrecedenceRows);
    // Bit 0 runs it before the rounds, bit 1 after them; 0 after them in a
    // root environment only (sub-MIPs skip it); negative never.
    const bool run = after ? (when > 0 && (when & 2) != 0) || (when == 0 && r.env->parent == nullptr)
                           : when > 0 && (when & 1) != 0;
    return run ? mpre_prune_precedence_rows(r.env, ps) : 0;
}

}  // namespace zelmo
