// The settings the workers search with: the caller's changed parameters
// (less the limits and outputs the master keeps for itself), the seed, a
// table of settings that suit a worker's node searches better than the
// library defaults, and the few fixed settings of a distributed worker.
// Values that are the same everywhere go through the group in one call.
#include <cmath>
#include <cstdint>

#include "distmip/remote/remote.hpp"
#include "distmip/search/distmip.hpp"
#include "distmip/vmconfig.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Hidden parameters the propagation sends.
constexpr int kParamWorkerProbe = 1079;
constexpr int kParamWorkerSymPresolve = 2145;
constexpr int kParamWorkerMemory = 2158;

struct worker_setting {
    int type;  // 0 ends the table
    int id;
    int ival;
    std::int64_t lval;
    double dval;
};

// A row applies only while the master's own value is the default: a caller
// who set one of these gets that value through the changed-parameter copy.
constexpr worker_setting kWorkerSettings[] = {
    {kParamTypeInt, ZLM_PARAM_PROBE, 2, 0, 0.0},      {kParamTypeInt, ZLM_PARAM_FRACCUTS, 2, 0, 0.0},
    {kParamTypeInt, ZLM_PARAM_FLOWCOVERS, 1, 0, 0.0}, {kParamTypeInt, ZLM_PARAM_MIRCUTS, 1, 0, 0.0},
    {kParamTypeInt, ZLM_PARAM_AGGCUTLIM, 10, 0, 0.0}, {kParamTypeInt, 2135, 2, 0, 0.0},
    {kParamTypeInt, 2117, -2, 0, 0.0},                {kParamTypeInt, ZLM_PARAM_VARSEL, 2, 0, 0.0},
    {kParamTypeInt, 2092, 2, 0, 0.0},                 {kParamTypeInt, 2141, 2, 0, 0.0},
    {kParamTypeInt, ZLM_PARAM_COEREDIND, 3, 0, 0.0},  {kParamTypeDouble, 2147, 0, 0, 5.0},
    {kParamTypeInt, 2132, 2, 0, 0.0},                 {0, 0, 0, 0, 0.0},
};

// The master keeps these: limits travel with each job, outputs and the
// cutoff are the master's own.
bool kept_by_master(int id) {
    switch (id) {
        case ZLM_PARAM_SCRIND: case ZLM_PARAM_TILIM: case ZLM_PARAM_DETTILIM: case ZLM_PARAM_APIENCODING:
        case ZLM_PARAM_CUTLO: case ZLM_PARAM_CUTUP: case ZLM_PARAM_INTSOLLIM: case ZLM_PARAM_NODELIM:
        case ZLM_PARAM_POPULATELIM: case ZLM_PARAM_INTSOLFILEPREFIX: case kDmParamIterLimit:
            return true;
        default:
            return false;
    }
}

}  // namespace

int distmip_copy_params(distmip_state* s) {
    zlmenv* env = s->env;
    int count = 0, surplus = 0;
    int st = param_changed_list(env, &count, nullptr, 0, &surplus);
    if (st != 0 && st != ZLMERR_NEGATIVE_SURPLUS) return st;
    const int n = -surplus;
    int* ids = nullptr;
    if (n > 0) {
        ids = mem_env_alloc_array<int>(env, n);
        if (ids == nullptr) return ZLMERR_NO_MEMORY;
        st = param_changed_list(env, &count, ids, n, &surplus);
    } else {
        st = 0;
    }
    for (int k = 0; st == 0 && k < count; ++k) {
        const int id = ids[k];
        if (kept_by_master(id)) continue;
        int type = 0;
        if (param_type_by_id(env, id, &type) != 0) continue;
        if (type == kParamTypeInt) {
            st = remote_group_setintparam(s->group, id, param_int(env, id));
        } else if (type == kParamTypeLong) {
            st = remote_group_setlongparam(s->group, id, param_long(env, id));
        } else if (type == kParamTypeDouble) {
            st = remote_group_setdblparam(s->group, id, param_dbl(env, id));
        } else if (type == kParamTypeString) {
            char text[kParamStrSize];
            st = param_get_str(env, id, text);
            for (int i = 0; st == 0 && i < s->nworkers; ++i)
                if (s->workers[i].dropped == 0) st = ZLMLsetstrparam(s->workers[i].env, id, text);
        }
    }
    mem_free_env(env, &ids);
    if (st == 0 && param_int(env, kDmParamWorkerPresolve) == 0)
        st = remote_group_setintparam(s->group, ZLM_PARAM_PREIND, 0);
    return st;
}

int distmip_push_params(distmip_state* s, int seed) {
    int st = remote_group_setintparam(s->group, ZLM_PARAM_RANDOMSEED, seed);
    for (const worker_setting* r = kWorkerSettings; st == 0; ++r) {
        if (r->type != kParamTypeInt && r->type != kParamTypeDouble && r->type != kParamTypeLong) break;
        if (param_block_is_default(s->env, r->id) == 0) continue;
        if (r->type == kParamTypeInt) st = remote_group_setintparam(s->group, r->id, r->ival);
        else if (r->type == kParamTypeLong) st = remote_group_setlongparam(s->group, r->id, r->lval);
        else st = remote_group_setdblparam(s->group, r->id, r->dval);
    }
    if (st == 0) st = remote_group_setintparam(s->group, kDmParamStrategyMark, 1);
    return st;
}

int distmip_dynamic_resets(distmip_state* s) {
    int st = remote_group_setintparam(s->group, kParamWorkerProbe, 0);
    if (st == 0) st = remote_group_setintparam(s->group, kParamWorkerSymPresolve, 0);
    if (st == 0) st = remote_group_setintparam(s->group, ZLM_PARAM_PRELINEAR, 0);
    // A worker's presolve of a quadratic node would change what the
    // master's bound changes refer to.
    if (st == 0 && s->miqp != 0) st = remote_group_setintparam(s->group, ZLM_PARAM_PREIND, 0);
    if (st == 0 && s->miqp != 0) st = remote_group_setintparam(s->group, ZLM_PARAM_REDUCE, 0);
    return st;
}

int distmip_push_cutoff(distmip_state* s, double cutoff) {
    const int id = s->root.objsen > 0 ? ZLM_PARAM_CUTUP : ZLM_PARAM_CUTLO;
    const int st = remote_group_setdblparam(s->group, id, cutoff);
    if (st != 0) return st;  // pushed_cutoff and cutoff_sent stay as they were
    s->pushed_cutoff = cutoff;
    for (int i = 0; i < s->nworkers; ++i) s->workers[i].cutoff_sent = cutoff;
    return 0;
}

int distmip_push_machine_params(distmip_state* s, int rampup, int* seed, int logfile) {
    if (s->machines == nullptr || s->remotes == nullptr) return 0;
    int* skip = mem_env_alloc_array<int>(s->env, s->remotes->count > 0 ? s->remotes->count : 1);
    if (skip == nullptr) return ZLMERR_NO_MEMORY;
    for (int i = 0; i < s->remotes->count; ++i) skip[i] = i < s->nworkers ? s->workers[i].dropped : 0;
    const int st = vmc_push_params(s->machines, s->remotes, rampup, seed, logfile, skip);
    mem_free_env(s->env, &skip);
    return st;
}

int distmip_propagate_params(distmip_state* s) {
    zlmenv* env = s->env;
    int seed = 0;
    int st = param_get_int(env, ZLM_PARAM_RANDOMSEED, &seed);
    for (int i = 0; st == 0 && i < s->nworkers; ++i)
        if (s->workers[i].dropped == 0) st = ZLMLsetdefaults(s->workers[i].env);
    // The reset takes back the cutoff the race gave the workers (the
    // caller's, or the best incumbent's): the bookkeeping says so, and the
    // run's cutoff goes out again below, or a caller's cutoff that no
    // solution beat in the race would be lost to the whole tree search and
    // its workers would hand back solutions the caller ruled out.
    if (st == 0) {
        s->pushed_cutoff = s->root.objsen * kDmInf;
        for (int i = 0; i < s->nworkers; ++i) s->workers[i].cutoff_sent = s->root.objsen * kDmInf;
    }
    if (st == 0) st = distmip_copy_params(s);
    if (st == 0) st = distmip_push_params(s, seed);
    if (st == 0) st = distmip_dynamic_resets(s);
    if (st == 0) st = remote_group_setintparam(s->group, kDmParamWorkerFlag, -1);
    if (st == 0 && param_block_is_default(env, kParamWorkerMemory) != 0)
        st = remote_group_setdblparam(s->group, kParamWorkerMemory, 1024.0);
    if (st == 0) {
        const int logs = param_int(env, ZLM_PARAM_RAMPUPDURATION) == ZLM_RAMPUP_DISABLED ? 1 : 0;
        st = distmip_push_machine_params(s, 0, nullptr, logs);
    }
    if (st == 0 && std::fabs(s->cutoff) < kDmInf) st = distmip_push_cutoff(s, s->cutoff);
    return st;
}

}  // namespace zelmo
