// Where probing, the binary-driven substitution and the twin equality rows
// sit in the MIP presolve rounds: each step checks the reductions allowed,
// its switch, its effort and its skip bit, then runs its pass.
#include "mip/presolve/links/probe_links.hpp"
#include "mip/presolve/presolve_rounds.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

// Probing stops being called once its accumulated effort reaches this many
// budgets.
constexpr double kProbeEffortLimit = 10.0;


}  // namespace

int mpre_step_probing(mpre_run& r, bool stalled) {
    presolve_state* ps = r.lp->presolve;
    if (!r.primal || ps->sw_1070 == 0 || r.probe_effort >= kProbeEffortLimit) return 0;
    // After the first outer round of an aggregator round, probing waits for
    // the outer rounds to stall.
    if (!stalled) return 0;
    // Probing that also ran in the previous outer round may keep to the
    // queued columns.
    const int restrict_to_queue = r.last_probe_round + 1 >= r.outer_in_agg ? ps->queue_mode : 0;
    r.last_probe_round = r.outer_in_agg;
    if (mpre_skipped(r, kMpreSkipProbing)) return 0;
    return mpre_probe_binaries(r.env, r.lp, restrict_to_queue, &r.probe_effort);
}

int mpre_step_binary_driven(mpre_run& r) {
    if (!r.primal || mpre_skipped(r, kMpreSkipBinaryDriven)) return 0;
    return mpre_substitute_binary_driven(r.env, r.lp->presolve);
}

int mpre_step_twin_rows(mpre_run& r) {
    presolve_state* ps = r.lp->presolve;
    if (!r.primal || ps->sw_1094 == 0 || mpre_skipped(r, kMpreSkipTwinRows)) return 0;
    return mpre_combine_twin_rows(r.env, ps);
}

}  // namespace zelmo
