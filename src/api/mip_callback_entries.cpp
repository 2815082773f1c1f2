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

template <class F>
int getter(ZLMCENVptr handle, int which, F** fn, void** cbhandle) {
    zlmenv* env = api_env(handle);
    if (fn == nullptr || cbhandle == nullptr) return ZLMERR_NULL_POINTER;
    *fn = nullptr;
    *cbhandle = nullptr;
    if (int st = api_check_env(env, nullptr); st != 0) return st;
    void* f = nullptr;
    mip_get_control_callback(env, which, &f, cbhandle);
    *fn = reinterpret_cast<F*>(f);
    return 0;
}

template <class F>
int getter32(ZLMCENVptr handle, bool node, F** fn, void** cbhandle) {
    zlmenv* env = api_env(handle);
    if (fn == nullptr || cbhandle == nullptr) return ZLMERR_NULL_POINTER;
    *fn = nullptr;
    *cbhandle = nullptr;
    if (int st = api_check_env(env, nullptr); st != 0) return st;
    void* f = nullptr;
    mip_get_callback32(env, node, &f, cbhandle);
    *fn = reinterpret_cast<F*>(f);
    return 0;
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

extern "C" int zlm_impl_ZLMsetnodecallbackfunc(ZLMENVptr env, ZLMX_CALLBACK_NODE32* callback, void* cbhandle) {
    return set_with(env, mip_set_node_callback32, callback, cbhandle);
}
extern "C" int zlm_impl_ZLMSsetnodecallbackfunc(ZLMENVptr env, ZLMX_CALLBACK_NODE* callback, void* cbhandle) {
    return set_with(env, mip_set_node_callback, callback, cbhandle);
}
extern "C" int zlm_impl_ZLMLsetnodecallbackfunc(ZLMENVptr env, ZLMX_CALLBACK_NODE* callback, void* cbhandle) {
    return set_with(env, mip_set_node_callback, callback, cbhandle);
}
extern "C" int zlm_impl_ZLMgetnodecallbackfunc(ZLMCENVptr env, ZLMX_CALLBACK_NODE32** callback_p,
                                               void** cbhandle_p) {
    return getter32(env, true, callback_p, cbhandle_p);
}
extern "C" int zlm_impl_ZLMSgetnodecallbackfunc(ZLMCENVptr env, ZLMX_CALLBACK_NODE** callback_p,
                                                void** cbhandle_p) {
    return getter(env, kCbNode, callback_p, cbhandle_p);
}
extern "C" int zlm_impl_ZLMLgetnodecallbackfunc(ZLMCENVptr env, ZLMX_CALLBACK_NODE** callback_p,
                                                void** cbhandle_p) {
    return getter(env, kCbNode, callback_p, cbhandle_p);
}

extern "C" int zlm_impl_ZLMsetdeletenodecallbackfunc(ZLMENVptr env, ZLMX_CALLBACK_DELETENODE32* callback,
                                                     void* cbhandle) {
    return set_with(env, mip_set_deletenode_callback32, callback, cbhandle);
}
extern "C" int zlm_impl_ZLMSsetdeletenodecallbackfunc(ZLMENVptr env, ZLMX_CALLBACK_DELETENODE* callback,
                                                      void* cbhandle) {
    return set_with(env, mip_set_deletenode_callback, callback, cbhandle);
}
extern "C" int zlm_impl_ZLMLsetdeletenodecallbackfunc(ZLMENVptr env, ZLMX_CALLBACK_DELETENODE* callback,
                                                      void* cbhandle) {
    return set_with(env, mip_set_deletenode_callback, callback, cbhandle);
}
extern "C" int zlm_impl_ZLMgetdeletenodecallbackfunc(ZLMCENVptr env, ZLMX_CALLBACK_DELETENODE32** callback_p,
                                                     void** cbhandle_p) {
    return getter32(env, false, callback_p, cbhandle_p);
}
extern "C" int zlm_impl_ZLMSgetdeletenodecallbackfunc(ZLMCENVptr env, ZLMX_CALLBACK_DELETENODE** callback_p,
                                                      void** cbhandle_p) {
    return getter(env, kCbDeleteNode, callback_p, cbhandle_p);
}
extern "C" int zlm_impl_ZLMLgetdeletenodecallbackfunc(ZLMCENVptr env, ZLMX_CALLBACK_DELETENODE** callback_p,
                                                      void** cbhandle_p) {
    return getter(env, kCbDeleteNode, callback_p, cbhandle_p);
}
