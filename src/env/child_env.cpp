// Making, linking and freeing child environments.
#include "env/child_env.hpp"

#include "env/attached.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/limits.hpp"

namespace zelmo {

namespace {

// Appends the child to the parent's objects and links it.
int link_child(zlmenv* parent, zlmenv* child) {
    // Attaching is the step that can fail, so it comes first and a failure leaves parent and
    // child_count untouched. With tracking off no entry is made, but the child is still linked and
    // counted.
    if (int rc = env_attach(parent, kAttachChild, child); rc != 0) return rc;
    child->parent = parent;
    ++parent->child_count;
    return 0;
}

// A half-made child: unlinked when it was linked, then destroyed.
void discard_child(zlmenv* parent, zlmenv** child) {
    if (*child == nullptr) return;
    // The parent pointer tells whether link_child got through. Only then was child_count raised,
    // and only env_free_child lowers it again.
    if ((*child)->parent == parent)
        env_free_child(parent, child);
    else
        env_destroy(child);
}

// The root environment whose informational callback this thread runs.
thread_local const zlmenv* t_info_callback_root = nullptr;

// The mode handed out is the highest call_mode on the way up: a child in mode 1 under a root in
// mode 2 gives 2. A NULL env gives NULL and mode 0. The informational callback raises the mode
// only on the thread that runs it, because the root it is compared with is thread local.
template <class Env>
Env* root_of(Env* env, int* mode) {
    int m = 0;
    Env* e = env;
    if (e != nullptr) {
        m = e->call_mode;
        while (e->parent != nullptr) {
            e = e->parent;
            if (e->call_mode > m) m = e->call_mode;
        }
        if (e == t_info_callback_root && m < kCallInfoCallback) m = kCallInfoCallback;
    }
    if (mode != nullptr) *mode = m;
    return e;
}

// The info, mip_internal, prof_fn and analysis functions do not count here, although some of them
// are cleared along with the tested ones.
bool any_tested_callback(const cb_registry* r) {
    if (r->lp_fn != nullptr || r->net_fn != nullptr || r->mip.fn != nullptr) return true;
    for (const cb_slot& s : r->mip_control)
        if (s.fn != nullptr) return true;
    return false;
}

// Clears the functions a tuning run must not call; handles stay.
void clear_tuning_callbacks(cb_registry* r) {
    r->lp_fn = nullptr;
    r->prof_fn = nullptr;
    r->analysis.fn = nullptr;
    r->net_fn = nullptr;
    r->mip.fn = nullptr;
    for (cb_slot& s : r->mip_control) s.fn = nullptr;
}

}  // namespace

// The caller keeps the returned value and hands it to env_info_callback_leave, so a nested
// callback restores the outer root instead of clearing it.
const zlmenv* env_info_callback_enter(const zlmenv* root) {
    const zlmenv* previous = t_info_callback_root;
    t_info_callback_root = root;
    return previous;
}

void env_info_callback_leave(const zlmenv* previous) { t_info_callback_root = previous; }

zlmenv* env_root(zlmenv* env, int* mode) { return root_of(env, mode); }
const zlmenv* env_root(const zlmenv* env, int* mode) { return root_of(env, mode); }

zlmenv* env_parenv(zlmenv* parent, int* status) {
    int local = 0;
    int* st = status != nullptr ? status : &local;
    // Children go one level deep: only an environment without a parent may have one made here.
    if (parent->parent != nullptr) {
        *st = ZLMERR_CHILD_OF_CHILD;
        return nullptr;
    }
    // With a thread_limit of 4, the fourth child is still made (count 3) and the fifth is refused
    // (count 4).
    if (parent->child_count >= parent->thread_limit) {
        *st = ZLMERR_TOO_MANY_THREADS;
        return nullptr;
    }
    int rc = 0;
    zlmenv* child = env_create(&rc, 0, 1, parent);
    if (child == nullptr || rc != 0) {
        *st = rc != 0 ? rc : ZLMERR_NO_MEMORY;
        return nullptr;
    }
    if ((rc = link_child(parent, child)) != 0) {
        discard_child(parent, &child);
        *st = rc;
        return nullptr;
    }
    env_copy_params(child, parent);
    child->thread_ctx = nullptr;
    child->busy_count = 0;
    *st = 0;
    return child;
}

// The depth and thread_limit tests of env_parenv are not applied here. Failures are also reported
// on the parent, not just returned.
zlmenv* env_clone_for_thread(zlmenv* parent, int own_channels, int* status) {
    int local = 0;
    int* st = status != nullptr ? status : &local;
    int rc = 0;
    zlmenv* child = env_create(&rc, 0, own_channels, parent);
    if (child != nullptr && rc == 0) rc = link_child(parent, child);
    if (rc != 0 || child == nullptr) {
        if (rc == 0) rc = ZLMERR_NO_MEMORY;
        // err_report gets a copy, so whatever it does to its argument, *st still receives the
        // original code.
        int report = rc;
        err_report(parent, &report);
        discard_child(parent, &child);
        *st = rc;
        return nullptr;
    }
    child->call_mode = kCallWorkerCleared;
    *st = 0;
    return child;
}

zlmenv* env_clone_with_params(zlmenv* parent, int keep_callbacks, int own_channels, int* status) {
    zlmenv* child = env_clone_for_thread(parent, own_channels, status);
    if (child == nullptr) return nullptr;
    // The copy comes before the clearing, so functions it may bring into the child's registry are
    // cleared too. env_clone_for_thread left the child in kCallWorkerCleared, which keep_callbacks
    // has to undo.
    env_copy_params(child, parent);
    if (keep_callbacks)
        child->call_mode = kCallNormal;
    else
        lim_clear_callbacks_for_tuning(child, 0);
    lim_copy_starts(child, parent);
    return child;
}

// The entry is searched only while tracking is on, but the count always drops, matching
// link_child. parent must be the environment the child was linked to.
void env_free_child(zlmenv* parent, zlmenv** child) {
    if (child == nullptr || *child == nullptr) return;
    if (parent->tracking) {
        std::uint64_t passed = 0;
        env_object** link = &parent->attached;
        while (*link != nullptr && !((*link)->kind == kAttachChild && (*link)->object == *child)) {
            link = &(*link)->next;
            ++passed;
        }
        clk_charge_env(parent, passed);
        if (*link != nullptr) {
            env_object* e = *link;
            *link = e->next;
            mem_free(parent->allocator, e);
        }
    }
    env_destroy(child);
    --parent->child_count;
    *child = nullptr;
}

void env_copy_params(zlmenv* dst, const zlmenv* src) {
    param_blocks_copy_all(dst, src);
    cb_registry_copy_params(dst, src, 1);
}

void env_copy_thread_params(zlmenv* dst, const zlmenv* src) { param_blocks_copy_thread(dst, src); }

int env_clear_callbacks(zlmenv* env) {
    cb_registry* r = env->callbacks;
    if (r == nullptr) return 0;
    // The answer has to be taken before the functions are cleared, as the registry cannot give it
    // afterwards.
    int any = any_tested_callback(r) ? 1 : 0;
    clear_tuning_callbacks(r);
    return any;
}

int lim_clear_callbacks_for_tuning(zlmenv* env, int warn) {
    cb_registry* r = env->callbacks;
    if (r != nullptr) {
        // For the warning an informational callback counts as well, and the test must precede the
        // clearing. The mode is set below even when there is no registry.
        if (warn && (any_tested_callback(r) || r->info.fn != nullptr))
            chan_print(env, env->channel[kChanWarning], "Warning: callbacks are ignored during tuning.\n");
        clear_tuning_callbacks(r);
        r->mip_internal.fn = nullptr;
        r->info.fn = nullptr;
    }
    env->call_mode = kCallWorkerCleared;
    return 0;
}

// Only these two functions are dropped; the LP, network and MIP ones stay in the registry.
void env_set_mode_two(zlmenv* env) {
    if (cb_registry* r = env->callbacks; r != nullptr) {
        r->info.fn = nullptr;
        r->mip_internal.fn = nullptr;
    }
    env->call_mode = kCallWorkerCleared;
}

}  // namespace zelmo
