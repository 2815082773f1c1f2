// The MIP extension of a problem (what the MIP side keeps between calls: the
// solve state, the run's search controls, the node-description work record,
// the priority order, the MIP starts and the symmetry group), and the life
// cycle of the MIP data held by the problem data: installing a type array
// that comes with new data, and freeing everything with the problem.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/mip.hpp"
#include "mip/search/tree/node_pack.hpp"
#include "mip/mip_records.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/locks.hpp"

// Records of the search, orders, starts, symmetry and the row sets, freed
// through their owners.

namespace zelmo {

void mipstart_set_free(zlmenv* env, mipstart_set** set);
void priority_order_free(zlmenv* env, priority_order** order);
void sym_group_free(zlmenv* env, sym_group** group);
void mip_free_usercuts(zlmenv* env, zlmlp* lp);
void mip_free_lazy_silent(zlmenv* env, zlmlp* lp);
void gc_store_free(zlmenv* env, zlmlp* lp);
void ind_table_free(zlmenv* env, zlmlp* lp);
int mip_ext_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n);
int order_delete_cols(zlmenv* env, priority_order* order, const std::int32_t* map, std::int32_t n);
int mipstart_delete_cols(zlmenv* env, mipstart_set* set, const std::int32_t* map, std::int32_t n);

namespace {

constexpr std::int32_t kNodeClasses = 12;


// Everything the extension owns up to the MIP starts, in the order of
// release; the order and the starts only when not kept.
void release_parts(zlmenv* env, zlmlp* lp, bool keep_order, bool keep_starts) {
    mip_ext* x = lp->mip;
    bc_state_free(env, lp);
    mip_controls_free(env, &x->controls);
    mip_nodedesc_free(env, &x->node_desc);
    if (!keep_order && x->order != nullptr) {
        priority_order_free(env, &x->order);
    }
    if (!keep_starts && x->mipstarts != nullptr) {
        mipstart_set_free(env, &x->mipstarts);
    }
    mip_release_symmetry(env, x);
}

void destroy(zlmenv* env, zlmlp* lp) {
    mip_ext* x = lp->mip;
    if (x->lock_ptr != nullptr) pthread_mutex_destroy(x->lock_ptr);
    mem_free_and_null(env_allocator(env), &lp->mip);
}

}  // namespace

void mip_nodedesc_free(zlmenv* env, node_desc** nd) {
    if (*nd == nullptr) return;
    mem_allocator* a = env_allocator(env);
    node_desc* d = *nd;
    mem_free_and_null(a, &d->class_start);
    mem_free_and_null(a, &d->class_size);
    mem_free_and_null(a, &d->class_words);
    mem_free_and_null(a, &d->col_order);
    mem_free_and_null(a, &d->col_position);
    for (void*& p : d->last_class) mem_free_and_null(a, &p);
    node_bdlist_free(env, &d->bounds);
    mem_free_and_null(a, nd);
}

void mip_release_symmetry(zlmenv* env, mip_ext* x) {
    if (x == nullptr) return;
    if (x->group_owner_lock != nullptr) {
        // The owner's counter lies in the extension that holds the lock.
        pthread_mutex_lock(x->group_owner_lock);
        auto* owner = reinterpret_cast<mip_ext*>(reinterpret_cast<char*>(x->group_owner_lock) -
                                                 offsetof(mip_ext, lock));
        --owner->group_users;
        pthread_mutex_unlock(x->group_owner_lock);
        x->group_owner_lock = nullptr;
        x->group_users = 0;
    } else if (x->sym_group != nullptr) {
        sym_group_free(env, &x->sym_group);
    }
    x->sym_group = nullptr;
    x->sym_group_in_use = nullptr;
}

void mip_ext_set_sym_group(zlmenv* env, mip_ext* x, sym_group* group) {
    if (x == nullptr) return;
    mip_release_symmetry(env, x);
    x->sym_group = group;
    x->sym_group_in_use = group;
}

void mip_ext_share_sym_group(mip_ext* owner, mip_ext* worker) {
    if (owner == nullptr || worker == nullptr || owner->sym_group == nullptr || owner->group_owner_lock != nullptr)
        return;
    // The worker only reads the group; the owner frees it, so the owner's
    // problem stays unchanged while workers share it.
    pthread_mutex_lock(&owner->lock);
    ++owner->group_users;
    worker->sym_group = owner->sym_group;
    worker->sym_group_in_use = owner->sym_group;
    worker->group_owner_lock = &owner->lock;
    worker->group_users = 0;
    pthread_mutex_unlock(&owner->lock);
}

int mip_ext_alloc(zlmenv* env, mip_ext** out, std::int32_t thread_count) {
    auto* x = static_cast<mip_ext*>(mem_calloc(env_allocator(env), 1, sizeof(mip_ext)));
    if (x == nullptr) return ZLMERR_NO_MEMORY;
    x->thread_count = thread_count;
    if (pthread_mutex_init(&x->lock, nullptr) != 0) {
        mem_free(env_allocator(env), x);
        return ZLMERR_THREAD_FAILED;
    }
    x->lock_ptr = &x->lock;
    *out = x;
    return 0;
}

int mip_ext_create(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return ZLMERR_NULL_POINTER;
    mip_ext_free(env, lp);
    // The MIP set-up refreshes the count from the team it runs on. The
    // record is published whole under the registry lock, which a look from
    // another thread holds while it follows lp->mip.
    mip_ext* made = nullptr;
    if (int rc = mip_ext_alloc(env, &made, 1); rc != 0) return rc;
    thr_state_registry_hold hold;
    lp->mip = made;
    return 0;
}

void mip_ext_reset(zlmenv* env, zlmlp* lp, std::int32_t flags) {
    if (!lp_is_valid(lp) || lp->mip == nullptr) return;
    release_parts(env, lp, (flags & 1) != 0, (flags & 2) != 0);
    if (flags == 0) destroy(env, lp);
}

void mip_data_reset(zlmenv* env, zlmlp* lp, std::int32_t keep_flags) { mip_ext_reset(env, lp, keep_flags); }

void mip_ext_free(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->mip == nullptr) return;
    thr_state_registry_hold hold;
    release_parts(env, lp, false, false);
    destroy(env, lp);
}

int mip_ext_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n) {
    mip_ext* x = lp->mip;
    if (x == nullptr) return 0;
    if (x->order != nullptr) {
        if (int rc = order_delete_cols(env, x->order, map, n); rc != 0) return rc;
    }
    if (x->mipstarts != nullptr) {
        if (int rc = mipstart_delete_cols(env, x->mipstarts, map, n); rc != 0) return rc;
    }
    return 0;
}

int mip_nodedesc_create(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->mip == nullptr) return ZLMERR_NULL_POINTER;
    mip_ext* x = lp->mip;
    mip_nodedesc_free(env, &x->node_desc);
    mem_allocator* a = env_allocator(env);
    const std::int32_t ncols = lp->data->ncols > 0 ? lp->data->ncols : 1;
    auto* d = static_cast<node_desc*>(mem_calloc(a, 1, sizeof(node_desc)));
    if (d == nullptr) return ZLMERR_NO_MEMORY;
    d->nclasses = kNodeClasses;
    d->class_start = blk_calloc<std::int32_t>(a, kNodeClasses + 1);
    d->class_size = blk_calloc<std::int32_t>(a, kNodeClasses);
    d->class_words = blk_calloc<std::int32_t>(a, kNodeClasses);
    d->col_order = blk_calloc<std::int32_t>(a, ncols);
    d->col_position = blk_calloc<std::int32_t>(a, ncols);
    int err = 0;
    d->bounds = node_bdlist_create(env, &err);
    x->node_desc = d;
    if (d->class_start == nullptr || d->class_size == nullptr || d->class_words == nullptr ||
        d->col_order == nullptr || d->col_position == nullptr || err != 0) {
        mip_nodedesc_free(env, &x->node_desc);
        return ZLMERR_NO_MEMORY;
    }
    // The packing layout (column classes, bit widths) that every node
    // encoding and decoding relies on: an empty one would divide by zero.
    if (lp->data->ncols > 0)
        if (int rc = node_pack_layout(env, lp, d); rc != 0) {
            mip_nodedesc_free(env, &x->node_desc);
            return rc;
        }
    return 0;
}

void mip_data_free(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return;
    mem_allocator* a = env_allocator(env);
    lp_data* d = lp->data;
    mip_sos_free(env, &d->sos);
    if (d->gencons != nullptr) {
        gc_store_free(env, lp);
    }
    if (d->indicators != nullptr) {
        ind_table_free(env, lp);
    }
    if (d->usercuts != nullptr) {
        mip_free_usercuts(env, lp);
    }
    if (d->lazycons != nullptr) {
        // Silent: the problem may be half taken apart when its data go.
        mip_free_lazy_silent(env, lp);
    }
    mem_free_and_null(a, &d->ctype);
    d->nint = 0;
}

int mip_install_ctype(zlmenv* env, zlmlp* lp, char* types) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    lp_data* d = lp->data;
    std::int32_t nonc = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) nonc += types[j] != 'C';
    const std::int32_t len = d->colcap > d->ncols_rng ? d->colcap : d->ncols_rng;
    // The array given may be as long as the column storage; positions past
    // the columns hold range columns and room, all continuous.
    for (std::int32_t j = d->ncols; j < d->ncols_rng; ++j) types[j] = 'C';
    mem_free_and_null(env_allocator(env), &d->ctype);
    d->ctype = types;
    d->nint = nonc;
    chg_notify(env, lp, kChgCtypesInstalled);
    lp_set_type(lp);
    clk_charge_env(env, static_cast<std::uint64_t>(len > d->ncols ? len : d->ncols));
    return 0;
}

}  // namespace zelmo
