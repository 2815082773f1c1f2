// The list of objects attached to an environment.
#include "env/attached.hpp"

#include "env/child_env.hpp"
#include "env/env.hpp"
#include "mip/mip_records.hpp"
#include "network/network.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

// Unlinks the first entry matching (kind < 0: any kind) and returns it.
env_object* unlink_entry(zlmenv* env, std::int32_t kind, void* object, bool charge) {
    // passed counts the entries in front of the match: an object in third place costs 2 units, and
    // a search that finds nothing costs the whole length of the list.
    std::uint64_t passed = 0;
    env_object* prev = nullptr;
    env_object* e = env->attached;
    while (e != nullptr && !(e->object == object && (kind < 0 || e->kind == kind))) {
        prev = e;
        e = e->next;
        ++passed;
    }
    if (charge) clk_charge_env(env, passed);
    if (e == nullptr) return nullptr;
    if (prev == nullptr)
        env->attached = e->next;
    else
        prev->next = e->next;
    // append_entry makes this entry the last of a list, so a next left over from the old list
    // would drag its remaining entries along.
    e->next = nullptr;
    return e;
}

// tail is the address of the link to fill, so an empty list, where that link is env->attached
// itself, needs no case of its own.
void append_entry(zlmenv* env, env_object* entry, bool charge) {
    std::uint64_t passed = 0;
    env_object** tail = &env->attached;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
        ++passed;
    }
    if (charge) clk_charge_env(env, passed);
    *tail = entry;
}

// A child points to the very environment that lists it, while problems and networks point to the
// root. Moving one of those between two environments of the same tree therefore leaves its pointer
// as it was.
void repoint(env_object* entry, zlmenv* to) {
    if (entry->kind == kAttachChild)
        static_cast<zlmenv*>(entry->object)->parent = to;
    else if (entry->kind == kAttachProblem)
        static_cast<zlmlp*>(entry->object)->env = env_root(to, nullptr);
    else if (entry->kind == kAttachNetwork)
        // A network records its root environment in its second word, as a
        // problem does.
        static_cast<void**>(entry->object)[1] = env_root(to, nullptr);
}

// The environment (env or a child on its list, recursively) whose list
// holds object as kind; NULL when none does.
zlmenv* tree_find(const zlmenv* env, std::int32_t kind, const void* object, int depth) {
    if (env == nullptr) return nullptr;
    for (const env_object* e = env->attached; e != nullptr; e = e->next) {
        if (e->kind == kind && e->object == object) return const_cast<zlmenv*>(env);
        // Children of children do not arise; the bound keeps a damaged list
        // from recursing without end.
        if (e->kind == kAttachChild && e->object != nullptr && depth < 8)
            if (zlmenv* owner = tree_find(static_cast<const zlmenv*>(e->object), kind, object,
                                          depth + 1))
                return owner;
    }
    return nullptr;
}

}  // namespace

int env_attach(zlmenv* env, std::int32_t kind, void* object) {
    if (env == nullptr || !env->tracking) return 0;
    auto* e = static_cast<env_object*>(mem_alloc(env->allocator, sizeof(env_object)));
    if (e == nullptr) return ZLMERR_NO_MEMORY;
    e->kind = kind;
    e->object = object;
    e->next = nullptr;
    append_entry(env, e, true);
    return 0;
}

int env_detach(zlmenv* env, std::int32_t kind, void* object) {
    if (env == nullptr || !env->tracking) return 0;
    env_object* e = unlink_entry(env, kind, object, true);
    if (e == nullptr) return 0;
    mem_free(env->allocator, e);
    return 1;
}

int env_tree_holds(const zlmenv* env, std::int32_t kind, const void* object) {
    return tree_find(env, kind, object, 0) != nullptr ? 1 : 0;
}

int env_tree_detach(zlmenv* env, std::int32_t kind, void* object) {
    // The entry must come off the list that really holds it, which may be a child's. env_detach
    // walks that list again and charges owner, not env.
    zlmenv* owner = tree_find(env, kind, object, 0);
    return owner != nullptr ? env_detach(owner, kind, object) : 0;
}

int env_move_attached(zlmenv* from, void* object, zlmenv* to) {
    // The kind is left open, so the address alone decides, and neither list is charged. When
    // nothing matches, both lists stay as they were.
    env_object* e = unlink_entry(from, -1, object, false);
    if (e == nullptr) return ZLMERR_BAD_ARGUMENT;
    append_entry(to, e, false);
    repoint(e, to);
    return 0;
}

void env_move_attached_kinds(zlmenv* from, std::uint32_t mask, zlmenv* to) {
    // After a removal link stays put, since it already leads to the following entry. With mask 18
    // (bits 1 and 4) problems and networks move and children stay. from and to must differ: an
    // entry moved to the end of the same list would be met again without end.
    env_object** link = &from->attached;
    while (*link != nullptr) {
        env_object* e = *link;
        if ((mask & (1u << e->kind)) == 0) {
            link = &e->next;
            continue;
        }
        *link = e->next;
        e->next = nullptr;
        append_entry(to, e, false);
        repoint(e, to);
    }
}

void env_free_search_states(zlmenv* env) {
    std::uint64_t passed = 0;
    for (env_object* e = env->attached; e != nullptr; e = e->next) {
        ++passed;
        if (e->kind != kAttachProblem) continue;
        auto* lp = static_cast<zlmlp*>(e->object);
        bc_state_free(env, lp);
        if (lp->presolve != nullptr && lp->presolve->reduced_lp != nullptr)
            bc_state_free(env, lp->presolve->reduced_lp);
    }
    clk_charge_env(env, passed);
}

void env_free_attached(zlmenv* env) {
    // Each pass takes the head afresh, because freeing an object can change the list; no next
    // pointer is held across a free.
    while (env->attached != nullptr) {
        env_object* e = env->attached;
        clk_charge_env(env, 1);
        if (e->kind == kAttachProblem) {
            auto* lp = static_cast<zlmlp*>(e->object);
            lp_free(env, &lp);
            // lp_free removes the entry; a record that was not valid any
            // more leaves it, and the entry goes here instead.
            if (env->attached == e) {
                env->attached = e->next;
                mem_free(env->allocator, e);
            }
        } else if (e->kind == kAttachNetwork) {
            auto* net = static_cast<zlmnet*>(e->object);
            net_free(env, &net);
            // e may be freed by now, so its address is compared before anything is read through
            // it. If it is still the head, it has to go here, or the loop would never end.
            if (env->attached == e) {
                env->attached = e->next;
                mem_free(env->allocator, e);
            }
        } else {
            auto* child = static_cast<zlmenv*>(e->object);
            // The entry goes before the child does, so the list never names a destroyed
            // environment. Lowering child_count undoes the increment of link_child.
            env->attached = e->next;
            mem_free(env->allocator, e);
            env_destroy(&child);
            --env->child_count;
        }
    }
}

}  // namespace zelmo
