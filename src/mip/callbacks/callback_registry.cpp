// The MIP control callbacks of an environment: nine function-and-handle
// pairs that every MIP optimized in the environment sees. The search always
// calls the 64-bit forms of the node and delete-node callbacks; a function
// set through a 32-bit entry is reached through an adapter that narrows the
// node index or sequence number for it.
#include "api/dispatch.hpp"
#include "env/attached.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/callbacks/mip_callbacks.hpp"
#include "mip/mip.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

cb_any_fn as_any(void* f) { return reinterpret_cast<cb_any_fn>(f); }

// The node adapter: the handle is the registry's 32-bit slot {F, H}. The
// 64-bit index goes to F as an int and comes back sign-extended only when F
// succeeded.
int node_adapter(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, ZLMCNT* nodeindex,
                 int* useraction) {
    const auto* slot = static_cast<const cb_slot*>(handle);
    auto* fn = reinterpret_cast<ZLMX_CALLBACK_NODE32*>(slot->fn);
    int local = static_cast<int>(*nodeindex);
    const int rc = fn(env, cbdata, wherefrom, slot->handle, &local, useraction);
    if (rc == 0) *nodeindex = static_cast<ZLMCNT>(local);
    return rc;
}

// The delete-node adapter: a sequence number beyond the int range cannot be
// handed on; the overflow is reported and the caller's function skipped.
void deletenode_adapter(ZLMCENVptr env, int wherefrom, void* handle, ZLMCNT seqnum, void* node_handle) {
    const auto* slot = static_cast<const cb_slot*>(handle);
    int narrow = 0;
    if (mem_narrow_value(seqnum, &narrow) != 0) {
        if (zlmenv* e = api_resolve(env); e != nullptr) {
            int status = ZLMERR_OVERFLOW;
            err_report(e, &status);
        }
        return;
    }
    auto* fn = reinterpret_cast<ZLMX_CALLBACK_DELETENODE32*>(slot->fn);
    fn(env, wherefrom, slot->handle, narrow, node_handle);
}

// Nodes made under one delete-node callback must not be deleted under
// another: a change releases the search states of the environment's
// problems.
void release_when_changed(zlmenv* env, const cb_slot& now, void* fn, void* handle) {
    if (now.fn != as_any(fn) || now.handle != handle) env_free_search_states(env);
}

}  // namespace

int mip_set_control_callback(zlmenv* env, int which, void* fn, void* handle) {
    cb_registry* r = cb_registry_get(env);
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    r->mip_control[which] = cb_slot{as_any(fn), handle};
    return 0;
}

int mip_get_control_callback(zlmenv* env, int which, void** fn, void** handle) {
    cb_any_fn f = nullptr;
    lim_get_mip_control_callback(env, which, &f, handle);
    *fn = reinterpret_cast<void*>(f);
    return 0;
}

int mip_set_node_callback32(zlmenv* env, ZLMX_CALLBACK_NODE32* fn, void* handle) {
    cb_registry* r = cb_registry_get(env);
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    if (fn == nullptr) {
        r->mip_control[kCbNode] = cb_slot{nullptr, nullptr};
        r->node32 = cb_slot{nullptr, nullptr};
        return 0;
    }
    r->node32 = cb_slot{as_any(reinterpret_cast<void*>(fn)), handle};
    r->mip_control[kCbNode] = cb_slot{as_any(reinterpret_cast<void*>(&node_adapter)), &r->node32};
    return 0;
}

int mip_set_node_callback(zlmenv* env, ZLMX_CALLBACK_NODE* fn, void* handle) {
    cb_registry* r = cb_registry_get(env);
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    r->node32 = cb_slot{nullptr, nullptr};
    r->mip_control[kCbNode] = cb_slot{as_any(reinterpret_cast<void*>(fn)), handle};
    return 0;
}

int mip_set_deletenode_callback32(zlmenv* env, ZLMX_CALLBACK_DELETENODE32* fn, void* handle) {
    cb_registry* r = cb_registry_get(env);
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    release_when_changed(env, r->deletenode32, reinterpret_cast<void*>(fn), handle);
    if (fn == nullptr) {
        r->mip_control[kCbDeleteNode] = cb_slot{nullptr, nullptr};
        r->deletenode32 = cb_slot{nullptr, nullptr};
        return 0;
    }
    r->deletenode32 = cb_slot{as_any(reinterpret_cast<void*>(fn)), handle};
    r->mip_control[kCbDeleteNode] =
        cb_slot{as_any(reinterpret_cast<void*>(&deletenode_adapter)), &r->deletenode32};
    return 0;
}

int mip_set_deletenode_callback(zlmenv* env, ZLMX_CALLBACK_DELETENODE* fn, void* handle) {
    cb_registry* r = cb_registry_get(env);
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    release_when_changed(env, r->mip_control[kCbDeleteNode], reinterpret_cast<void*>(fn), handle);
    r->deletenode32 = cb_slot{nullptr, nullptr};
    r->mip_control[kCbDeleteNode] = cb_slot{as_any(reinterpret_cast<void*>(fn)), handle};
    return 0;
}

void mip_get_callback32(zlmenv* env, bool node, void** fn, void** handle) {
    const cb_registry* r = env != nullptr ? env->callbacks : nullptr;
    const cb_slot s = r == nullptr ? cb_slot{nullptr, nullptr} : node ? r->node32 : r->deletenode32;
    *fn = reinterpret_cast<void*>(s.fn);
    *handle = s.handle;
}

void cb_call_deletenode(zlmenv* env, std::int64_t seqnum, void* node_handle) {
    cb_any_fn fn = nullptr;
    void* handle = nullptr;
    lim_get_mip_control_callback(env, kCbDeleteNode, &fn, &handle);
    if (fn == nullptr || seqnum == -1) return;
    env_lock_guard guard{};
    thr_env_lock_enter(&guard, env);
    reinterpret_cast<ZLMX_CALLBACK_DELETENODE*>(fn)(reinterpret_cast<ZLMCENVptr>(env->self_handle),
                                                    ZLM_CALLBACK_MIP_DELETENODE, handle, seqnum, node_handle);
    thr_env_lock_leave(&guard);
}

}  // namespace zelmo
