// Where the clique, row-pair and SOS passes sit in the MIP presolve rounds,
// each behind its switch, the reductions allowed and its bit of the first
// MIP skip word.
#include "mip/presolve/presolve_rounds.hpp"
#include "mip/presolve/structure/structure_passes.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

// A budgeted pass is no longer called once its accumulated effort reaches
// this many budgets.
constexpr double kEffortLimit = 10.0;


}  // namespace

int mpre_structure_sos(mpre_run& r, bool stalled) {
    presolve_state* ps = r.lp->presolve;
    if (!r.primal || ps->sos_copy == nullptr || !stalled || mpre_skipped(r, kMpreSkipSosPresolve)) return 0;
    return mpre_sos_presolve(r.env, r.lp, ps);
}

int mpre_structure_rows(mpre_run& r) {
    presolve_state* ps = r.lp->presolve;
    if (!r.primal || (ps->sw_1071 & 3) == 0) return 0;
    if (r.sparsify_effort < kEffortLimit && !mpre_skipped(r, kMpreSkipSparsify))
        if (int rc = mpre_sparsify_by_equalities(r.env, r.lp, ps, &r.sparsify_effort); rc != 0) return rc;
    if (r.dominated_effort < kEffortLimit && !mpre_skipped(r, kMpreSkipDominatedRows))
        return mpre_dominated_row_pairs(r.env, r.lp, ps, &r.dominated_effort);
    return 0;
}

int mpre_structure_post_cliques(mpre_run& r) {
    presolve_state* ps = r.lp->presolve;
    if (!r.primal) return 0;
    if (ps->sw_1072 != 0 && !mpre_skipped(r, kMpreSkipCliquePass))
        if (int rc = mpre_clique_pass(r.env, r.lp); rc != 0) return rc;
    if (ps->sw_1091 != 0 && !mpre_skipped(r, kMpreSkipCliqueTighten)) return mpre_clique_tighten(r.env, ps);
    return 0;
}

int mpre_structure_post_sos(mpre_run& r) {
    presolve_state* ps = r.lp->presolve;
    if (!r.primal || ps->p_preind == 0 || ps->sos_copy == nullptr || mpre_skipped(r, kMpreSkipSosPresolve)) return 0;
    return mpre_sos_presolve(r.env, r.lp, ps);
}

}  // namespace zelmo
