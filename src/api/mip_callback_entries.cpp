// Entry points of the MIP control callbacks: a setter and a getter for each
// of the nine callbacks in the three widths. The environment check's
// failure goes back unprinted; a getter then answers NULL for both outputs.
#include "api/frame.hpp"
#include "mip/mip_callbacks.hpp"
#include "runtime/callbacks.hpp"

namespace zelmo {
namespace {

int setter(ZLMCENVptr handle, int which, void* fn, void* cbhandle) {
    zlmenv* env = api_env(handle);
    if (int st = api_check_env(env, nullptr); st != 0) return st;
    return mip_set_control_callback(env, which, fn, cbhandle);
}

// The getters' common frame: both outputs cleared first, so a failed
// environment check leaves NULL behind; fetch fills the function and handle.
template <class F, class Fetch>
int get_with(ZLMCENVptr handle, F** fn, void** cbhandle, Fetch fetch) {
    zlmenv* env = api_env(handle);
    if (fn == nullptr || cbhandle == nullptr) return ZLMERR_NULL_POINTER;
    *fn = nullptr;
    *cbhandle = nullptr;
    if (int st = api_check_env(env, nullptr); st != 0) return st;
    void* f = nullptr;
    fetch(env, &f, cbhandle);
    *fn = reinterpret_cast<F*>(f);
    return 0;
}

template <class F>
int getter(ZLMCENVptr handle, int which, F** fn, void** cbhandle) {
    return get_with(handle, fn, cbhandle,
                    [which](zlmenv* env, void** f, void** h) { mip_get_control_callback(env, which, f, h); });
}

template <class F>
int getter32(ZLMCENVptr handle, bool node, F** fn, void** cbhandle) {
    return get_with(handle, fn, cbhandle,
                    [node](zlmenv* env, void** f, void** h) { mip_get_callback32(env, node, f, h); });
}

void* as_ptr(auto* f) { return reinterpret_cast<void*>(f); }

template <class F>
int set_with(ZLMCENVptr handle, int (*worker)(zlmenv*, F*, void*), F* fn, void* cbhandle) {
    zlmenv* env = api_env(handle);
    if (int st = api_check_env(env, nullptr); st != 0) return st;
    return worker(env, fn, cbhandle);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

#define ZLM_MIP_CALLBACK(kind, type, slot)                                                                    \
    ZLM_IMPL_3(int, set##kind##callbackfunc, (ZLMENVptr env, type * callback, void* cbhandle),               \
               setter(env, slot, as_ptr(callback), cbhandle))                                                \
    ZLM_IMPL_3(int, get##kind##callbackfunc, (ZLMCENVptr env, type * *callback_p, void** cbhandle_p),         \
               getter(env, slot, callback_p, cbhandle_p))

ZLM_MIP_CALLBACK(branch, ZLMX_CALLBACK_BRANCH, kCbBranch)
ZLM_MIP_CALLBACK(branchnosoln, ZLMX_CALLBACK_BRANCH, kCbBranchNoSolution)
ZLM_MIP_CALLBACK(lazyconstraint, ZLMX_CALLBACK_CUT, kCbLazyConstraint)
ZLM_MIP_CALLBACK(usercut, ZLMX_CALLBACK_CUT, kCbUserCut)
ZLM_MIP_CALLBACK(heuristic, ZLMX_CALLBACK_HEURISTIC, kCbHeuristic)
ZLM_MIP_CALLBACK(incumbent, ZLMX_CALLBACK_INCUMBENT, kCbIncumbent)
ZLM_MIP_CALLBACK(solve, ZLMX_CALLBACK_SOLVE, kCbSolve)

// The node and delete-node callbacks: the 32-bit width has its own
// function type and store; the small and large widths share one.
#define ZLM_MIP_CALLBACK_32(kind, type32, type, set32, set, slot, node)                                       \
    extern "C" int zlm_impl_ZLMset##kind##callbackfunc(ZLMENVptr env, type32* callback, void* cbhandle) {     \
        return set_with(env, set32, callback, cbhandle);                                                      \
    }                                                                                                         \
    extern "C" int zlm_impl_ZLMSset##kind##callbackfunc(ZLMENVptr env, type* callback, void* cbhandle) {      \
        return set_with(env, set, callback, cbhandle);                                                        \
    }                                                                                                         \
    extern "C" int zlm_impl_ZLMLset##kind##callbackfunc(ZLMENVptr env, type* callback, void* cbhandle) {      \
        return set_with(env, set, callback, cbhandle);                                                        \
    }                                                                                                         \
    extern "C" int zlm_impl_ZLMget##kind##callbackfunc(ZLMCENVptr env, type32** callback_p, void** cbhandle_p) { \
        return getter32(env, node, callback_p, cbhandle_p);                                                   \
    }                                                                                                         \
    extern "C" int zlm_impl_ZLMSget##kind##callbackfunc(ZLMCENVptr env, type** callback_p, void** cbhandle_p) { \
        return getter(env, slot, callback_p, cbhandle_p);                                                     \
    }                                                                                                         \
    extern "C" int zlm_impl_ZLMLget##kind##callbackfunc(ZLMCENVptr env, type** callback_p, void** cbhandle_p) { \
        return getter(env, slot, callback_p, cbhandle_p);                                                     \
    }

ZLM_MIP_CALLBACK_32(node, ZLMX_CALLBACK_NODE32, ZLMX_CALLBACK_NODE, mip_set_node_callback32, mip_set_node_callback,
                    kCbNode, true)
ZLM_MIP_CALLBACK_32(deletenode, ZLMX_CALLBACK_DELETENODE32, ZLMX_CALLBACK_DELETENODE,
                    mip_set_deletenode_callback32, mip_set_deletenode_callback, kCbDeleteNode, false)
