// Entry points of the MIP callbacks: a setter and a getter for each of the
// nine control callbacks and for the MIP and informational callbacks, in
// the three widths. The environment check's
// failure goes back unprinted; a getter then answers NULL for both outputs.
#include "api/frame.hpp"
#include "mip/callbacks/mip_callbacks.hpp"
#include "runtime/callbacks.hpp"

namespace zelmo {
namespace {

// Shared setter for the control callbacks whose function type is the same in every width. The
// function arrives already erased to void*, so which is the one thing that ties it to its real
// type; the worker's status goes back as it is, without api_finish.
int setter(ZLMCENVptr handle, int which, void* fn, void* cbhandle) {
    zlmenv* env = api_env(handle);
    // The callbacks hang on the environment, not on a problem, so NULL is passed and the
    // environment alone is tested.
    if (int st = api_check_env(env, nullptr); st != 0) return st;
    return mip_set_control_callback(env, which, fn, cbhandle);
}

// The getters' common frame: the outputs given are cleared first, so a
// failed environment check leaves NULL behind; fetch finds the function and
// handle, which go to the outputs given. A NULL output is skipped.
template <class F, class Fetch>
int get_with(ZLMCENVptr handle, F** fn, void** cbhandle, Fetch fetch) {
    zlmenv* env = api_env(handle);
    // Both outputs are cleared before the check on purpose: the early return below leaves them
    // untouched, and a caller that ignores the status would otherwise read stale pointers.
    if (fn != nullptr) *fn = nullptr;
    if (cbhandle != nullptr) *cbhandle = nullptr;
    if (int st = api_check_env(env, nullptr); st != 0) return st;
    // fetch gets the addresses of these locals, never the caller's outputs, so it needs no NULL
    // test of its own. Because they start as NULL, a fetch that writes nothing yields NULL for
    // both.
    void* f = nullptr;
    void* h = nullptr;
    fetch(env, &f, &h);
    // The cast trusts that F is the type the setter of the same slot took; nothing at run time
    // compares them.
    if (fn != nullptr) *fn = reinterpret_cast<F*>(f);
    if (cbhandle != nullptr) *cbhandle = h;
    return 0;
}

// The MIP and informational callbacks live in their own slots of the
// registry, outside the control callbacks.
int set_plain(ZLMCENVptr handle, void (*store)(zlmenv*, cb_any_fn, void*), ZLMX_CALLBACK* fn, void* cbhandle) {
    // store returns nothing, so once the environment has passed the check the call succeeds. The
    // cast to cb_any_fn only changes the pointer's type; it has to be cast back to ZLMX_CALLBACK
    // before it is called.
    zlmenv* env = api_env(handle);
    if (int st = api_check_env(env, nullptr); st != 0) return st;
    store(env, reinterpret_cast<cb_any_fn>(fn), cbhandle);
    return 0;
}

// Adapts load, which writes a cb_any_fn, to the void* shape get_with expects of its fetch. The
// handle needs no conversion, so h goes straight through.
int get_plain(ZLMCENVptr handle, void (*load)(const zlmenv*, cb_any_fn*, void**), ZLMX_CALLBACK** fn,
              void** cbhandle) {
    return get_with(handle, fn, cbhandle, [load](zlmenv* env, void** f, void** h) {
        // load writes through a cb_any_fn*, so it needs a real variable of that type. Converting
        // the value afterwards avoids passing off a void** as a pointer to a function pointer.
        cb_any_fn any = nullptr;
        load(env, &any, h);
        *f = reinterpret_cast<void*>(any);
    });
}

// F is deduced from the caller's output pointer, so one body serves each callback type, while
// which picks the slot to read.
template <class F>
int getter(ZLMCENVptr handle, int which, F** fn, void** cbhandle) {
    return get_with(handle, fn, cbhandle,
                    [which](zlmenv* env, void** f, void** h) { mip_get_control_callback(env, which, f, h); });
}

// The 32-bit store has no slot number: node true asks for the node callback and false for the
// delete-node callback.
template <class F>
int getter32(ZLMCENVptr handle, bool node, F** fn, void** cbhandle) {
    return get_with(handle, fn, cbhandle,
                    [node](zlmenv* env, void** f, void** h) { mip_get_callback32(env, node, f, h); });
}

// A function pointer does not convert to void* implicitly or by static_cast, hence the
// reinterpret_cast. A NULL callback stays NULL.
void* as_ptr(auto* f) { return reinterpret_cast<void*>(f); }

// Typed counterpart of setter: F appears in both worker and fn, so pairing a callback with a
// worker for another function type does not compile.
template <class F>
int set_with(ZLMCENVptr handle, int (*worker)(zlmenv*, F*, void*), F* fn, void* cbhandle) {
    zlmenv* env = api_env(handle);
    if (int st = api_check_env(env, nullptr); st != 0) return st;
    return worker(env, fn, cbhandle);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

// Makes the setter and getter of one callback from a single slot argument, so the getter reads the
// slot its setter filled and casts back to the same type.
#define ZLM_MIP_CALLBACK(kind, type, slot)                                                                    \
    ZLM_IMPL_3(int, set##kind##callbackfunc, (ZLMENVptr env, type * callback, void* cbhandle),               \
               setter(env, slot, as_ptr(callback), cbhandle))                                                \
    ZLM_IMPL_3(int, get##kind##callbackfunc, (ZLMCENVptr env, type * *callback_p, void** cbhandle_p),         \
               getter(env, slot, callback_p, cbhandle_p))

// branch and branchnosoln share a function type, and so do lazyconstraint and usercut. Only the
// slot keeps each pair apart, and the compiler would not notice if two slots were exchanged.
ZLM_MIP_CALLBACK(branch, ZLMX_CALLBACK_BRANCH, kCbBranch)
ZLM_MIP_CALLBACK(branchnosoln, ZLMX_CALLBACK_BRANCH, kCbBranchNoSolution)
ZLM_MIP_CALLBACK(lazyconstraint, ZLMX_CALLBACK_CUT, kCbLazyConstraint)
ZLM_MIP_CALLBACK(usercut, ZLMX_CALLBACK_CUT, kCbUserCut)
ZLM_MIP_CALLBACK(heuristic, ZLMX_CALLBACK_HEURISTIC, kCbHeuristic)
ZLM_MIP_CALLBACK(incumbent, ZLMX_CALLBACK_INCUMBENT, kCbIncumbent)
ZLM_MIP_CALLBACK(solve, ZLMX_CALLBACK_SOLVE, kCbSolve)

ZLM_IMPL_3(int, setmipcallbackfunc, (ZLMENVptr env, ZLMX_CALLBACK* callback, void* cbhandle),
           set_plain(env, lim_set_mip_callback, callback, cbhandle))
ZLM_IMPL_3(int, getmipcallbackfunc, (ZLMCENVptr env, ZLMX_CALLBACK** callback_p, void** cbhandle_p),
           get_plain(env, lim_get_mip_callback, callback_p, cbhandle_p))
ZLM_IMPL_3(int, setinfocallbackfunc, (ZLMENVptr env, ZLMX_CALLBACK* callback, void* cbhandle),
           set_plain(env, lim_set_info_callback, callback, cbhandle))
ZLM_IMPL_3(int, getinfocallbackfunc, (ZLMCENVptr env, ZLMX_CALLBACK** callback_p, void** cbhandle_p),
           get_plain(env, lim_get_info_callback, callback_p, cbhandle_p))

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
