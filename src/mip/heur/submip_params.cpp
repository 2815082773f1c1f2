// The settings every auxiliary sub-MIP runs with, and the child
// environment that carries them.
#include <cstring>

#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/heur/heur.hpp"
#include "mip/search/search.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Hidden MIP controls a sub-MIP switches off or down; what each steers is
// the business of the search parts that read it.
constexpr int kCutPassGate = 2177;
constexpr int kRootBigM = 2179;
constexpr int kHidden2178 = 2178;
constexpr int kRootDualNeighbourhood = 2077;
constexpr int kHeurBudgetBase = 2144;
constexpr int kParallelIntAggregation = 2145;
constexpr int kPresolveMode = 2180;
constexpr int kHidden2136 = 2136;
constexpr int kHidden2146 = 2146;
constexpr int kOrbitProbing = 2156;
constexpr int kHidden2148 = 2148;
constexpr int kRootTaskLevel = 2149;
constexpr int kHidden2155 = 2155;
constexpr int kHeurLevel = 2076;
constexpr int kHidden2182 = 2182;
constexpr int kKnapsackTiming = 2201;

}  // namespace

void heur_submip_params(zlmenv* env) {
    if (env == nullptr) return;
    // Changing parameters is bookkeeping, not search work: the child's clock
    // must start where the caller left it.
    clk_suspend_guard quiet(env);
    // A sub-MIP limited to a few nodes never lives long enough to write
    // checkpoints.
    if (param_long(env, ZLM_PARAM_NODELIM) <= 2000) (void)param_set_long(env, kRestartNodeLimit, -1);
    if (param_int(env, kCutPassGate) == 0) (void)param_set_long(env, ZLM_PARAM_CUTPASS, -1);
    (void)param_set_int(env, ZLM_PARAM_MCFCUTS, -1);
    (void)param_set_int(env, kRootBigM, 0);
    (void)param_set_int(env, kHidden2178, 0);
    (void)param_set_dbl(env, ZLM_PARAM_CUTSFACTOR, 4.0);
    (void)param_set_int(env, kRootDualNeighbourhood, 0);
    (void)param_set_dbl(env, kHeurBudgetBase, 0.25);
    (void)param_set_int(env, kParallelIntAggregation, 0);
    (void)param_set_int(env, kPresolveMode, 0);
    (void)param_set_int(env, ZLM_PARAM_SYMMETRY, 0);
    if (param_int(env, kHidden2136) != 1) (void)param_set_int(env, kHidden2136, -1);
    (void)param_set_int(env, kHidden2146, -1);
    (void)param_set_int(env, kOrbitProbing, -1);
    (void)param_set_int(env, kHidden2148, 0);
    // A caller that chose a root-task level keeps it.
    if (param_int(env, kRootTaskLevel) == 0) (void)param_set_int(env, kRootTaskLevel, 2);
    (void)param_set_str(env, ZLM_PARAM_INTSOLFILEPREFIX, "");
    (void)param_set_int(env, kHidden2155, 0);
    // Level 3 keeps the root heuristics without incumbent and with a zero
    // objective out of the child; heuristics switched off stay off.
    if (param_int(env, kHeurLevel) >= 0) (void)param_set_int(env, kHeurLevel, 3);
    if ((param_int(env, kHidden2182) & 8) == 0) (void)param_set_int(env, kHidden2182, 0);
    (void)param_set_int(env, ZLM_PARAM_BENDERSSTRATEGY, -1);
    (void)param_set_int(env, kKnapsackTiming, -1);
}

void heur_submip_pool_off(zlmenv* env) {
    if (env == nullptr) return;
    // Below the public minimum, so the checked setter would refuse it; the
    // pool code reads any negative capacity as "no pool".
    const param_descriptor* d = param_find(ZLM_PARAM_SOLNPOOLCAPACITY);
    if (d == nullptr || env->params[d->block] == nullptr) return;
    const int off = -1;
    std::memcpy(reinterpret_cast<unsigned char*>(env->params[d->block]) + d->place, &off, sizeof off);
}

zlmenv* heur_submip_env_create(zlmenv* parent, int* status) {
    int st = 0;
    zlmenv* child = env_clone_with_params(parent, 0, 0, &st);
    if (child == nullptr) {
        if (status != nullptr) *status = st != 0 ? st : ZLMERR_NO_MEMORY;
        return nullptr;
    }
    heur_submip_params(child);
    heur_submip_pool_off(child);
    if (status != nullptr) *status = 0;
    return child;
}

int heur_submip_failure(int rc) {
    switch (rc < 0 ? -rc : rc) {
        case 0:
        case ZLMERR_NO_MEMORY:
        case ZLMERR_PRESLV_BASIS_MEM:
        case ZLMERR_PRESLV_SOLN_MIP:
        case ZLMERR_PRESLV_SOLN_QP:
        case ZLMERR_PRESLV_START_LP:
        case ZLMERR_CALLBACK:
        case ZLMERR_PRESLV_ABORT:
        case ZLMERR_ABORT_STRONGBRANCH:
        case kErrGroupStopped:
            return rc;
        default:
            return 0;
    }
}

}  // namespace zelmo
