// Every worker gets the same model: written once as a compressed SAV image
// into memory (with the incumbent as a MIP start) and read by all workers
// through the group, so the image is built once whatever the worker count.
#include <cstring>

#include "distmip/remote/remote.hpp"
#include "distmip/search/distmip.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "io/device_ops.hpp"
#include "io/problem_file.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/cut_sets.hpp"
#include "mip/mip.hpp"
#include "presolve/postsolve/post_forms.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// Fills s->root with the bounds of the model about to be shipped, in that model's own column
// numbering. The old arrays are released first, so the function can be called again on the same
// state. If an allocation fails, ub and upper_letters stay null and whatever was allocated remains
// in the state for the next call to release.
int distmip_root_from_model(distmip_state* s, zlmlp* model, int reduced) {
    zlmenv* env = s->env;
    distmip_root_model& r = s->root;
    const int n = lp_num_cols(env, model);
    mem_free_env(env, &r.lb);
    mem_free_env(env, &r.ind);
    mem_free_env(env, &r.lower_letters);
    mem_free_env(env, &s->reduced_x);
    // ub and upper_letters point into the blocks owned by lb and lower_letters, so they are
    // cleared and must not be freed on their own.
    r.ub = nullptr;
    r.upper_letters = nullptr;
    // At least one element is requested, so a model without columns does not lead to a zero-size
    // request and a null result can be read as lack of memory.
    const std::int64_t m = n > 0 ? n : 1;
    r.lb = mem_env_alloc_array<double>(env, 2 * m);
    r.ind = mem_env_alloc_array<int>(env, m);
    r.lower_letters = mem_env_alloc_array<char>(env, 2 * m);
    if (reduced != 0) s->reduced_x = mem_env_alloc_array<double>(env, m);
    if (r.lb == nullptr || r.ind == nullptr || r.lower_letters == nullptr || (reduced != 0 && s->reduced_x == nullptr))
        return ZLMERR_NO_MEMORY;
    // The second half of each block starts at m. With 3 columns the block has 6 doubles: lb uses 0
    // to 2 and ub uses 3 to 5.
    r.ub = r.lb + m;
    r.upper_letters = r.lower_letters + m;
    const lp_data* d = model->data;
    for (int j = 0; j < n; ++j) {
        r.lb[j] = d->lb[j];
        r.ub[j] = d->ub[j];
        r.ind[j] = j;
        r.lower_letters[j] = 'L';
        r.upper_letters[j] = 'U';
    }
    r.ncols = n;
    r.nrows = lp_num_rows(env, model);
    // Reduced to exactly -1 or 1, so it can be used as a factor, as distmip_ship_model does to
    // sign its infinite cutoff.
    r.objsen = d->objsense < 0 ? -1.0 : 1.0;
    r.reduced = reduced;
    // -1 says there is no reduced problem, which keeps that case apart from a reduced problem with
    // 0 columns.
    s->reduced_n = reduced != 0 ? n : -1;
    return 0;
}

namespace {

// The caller's incumbent carried into the reduced problem as one start
// over all its columns; nothing when the caller holds no values.
int crushed_start(distmip_state* s, zlmlp* model, mipstart_set** out) {
    *out = nullptr;
    zlmenv* env = s->env;
    int st = 0;
    if (mst_get_num(env, s->lp, &st) <= 0) return st;
    // Two column spaces meet here: xn counts the values read from the caller's problem, n the
    // columns of the reduced one. x is sized by the first, the start by the second.
    const int xn = s->xlen, n = lp_num_cols(env, model);
    double* x = mem_env_alloc_array<double>(env, xn > 0 ? xn : 1);
    if (x == nullptr) return ZLMERR_NO_MEMORY;
    if (ZLMgetx(s->env_handle, reinterpret_cast<ZLMLPptr>(s->lp), x, 0, xn - 1) != 0) {
        mem_free_env(env, &x);
        return 0;  // a start without an incumbent ships nothing
    }
    // The set is built for a single start, so each outer array has one element. They are separate
    // allocations because mst_set_from_arrays takes ownership of them.
    auto* effort = mem_env_alloc_array<std::int32_t>(env, 1);
    auto** index = mem_env_alloc_array<std::int32_t*>(env, 1);
    auto** value = mem_env_alloc_array<double*>(env, 1);
    auto* entries = mem_env_alloc_array<std::int32_t>(env, 1);
    if (effort != nullptr && index != nullptr && value != nullptr && entries != nullptr) {
        index[0] = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
        value[0] = mem_env_alloc_array<double>(env, n > 0 ? n : 1);
    }
    // Checks all six pointers again, since the two inner arrays may have failed after the outer
    // ones succeeded. Only then is the caller's point mapped to reduced columns, straight into
    // value[0].
    st = effort != nullptr && index != nullptr && value != nullptr && entries != nullptr && index[0] != nullptr &&
                 value[0] != nullptr
             ? post_crush_x(env, s->lp, x, value[0])
             : ZLMERR_NO_MEMORY;
    mem_free_env(env, &x);
    if (st == 0) {
        for (int j = 0; j < n; ++j) index[0][j] = j;
        effort[0] = 0;
        entries[0] = n;
        // The set takes over the arrays, on failure too.
        return mst_set_from_arrays(env, n, 1, effort, index, value, entries, out);
    }
    if (index != nullptr) mem_free_env(env, &index[0]);
    if (value != nullptr) mem_free_env(env, &value[0]);
    mem_free_env(env, &effort);
    mem_free_env(env, &index);
    mem_free_env(env, &value);
    mem_free_env(env, &entries);
    // A point that yields no integer solution in the reduced problem is not an error: *out stays
    // null and the model ships without this start.
    return st == ZLMERR_NO_INT_X ? 0 : st;
}

// Grows a row set for one more row of up to extra entries; the set's own
// fields are its capacities' record: begin holds count + 1 entries.
struct rowset_room {
    // Zero capacities make the first rowset_reserve call allocate every array, even when the first
    // row is empty.
    std::int64_t rows = 0, nonzeros = 0;
};

// The allocator's realloc takes no NULL: a first growth allocates.
void* grow(mem_allocator* a, void* p, std::uint64_t size) {
    return p != nullptr ? mem_realloc(a, p, size) : mem_alloc(a, size);
}

// Makes room for one more row before crush_rowset writes it. Each grown pointer is stored in the
// set at once, so the set never keeps a stale pointer if a later growth fails, and the recorded
// capacity rises only after all arrays of its group have grown.
int rowset_reserve(mem_allocator* a, mip_rows* set, rowset_room* room, std::int64_t extra) {
    if (set->count + 1 >= room->rows) {
        // Capacity runs 0, 128, 256 and so on. With 128 rows of room the next growth comes at
        // count 127, because the test is on count + 1; begin gets one slot more for the closing
        // offset.
        const std::int64_t cap = 2 * room->rows < 127 ? 128 : 2 * room->rows;
        auto* rhs = static_cast<double*>(grow(a, set->rhs, sizeof(double) * static_cast<std::uint64_t>(cap)));
        if (rhs == nullptr) return ZLMERR_NO_MEMORY;
        set->rhs = rhs;
        auto* sense = static_cast<char*>(grow(a, set->sense, static_cast<std::uint64_t>(cap)));
        if (sense == nullptr) return ZLMERR_NO_MEMORY;
        set->sense = sense;
        auto* beg = static_cast<std::int64_t*>(
            grow(a, set->begin, sizeof(std::int64_t) * static_cast<std::uint64_t>(cap + 1)));
        if (beg == nullptr) return ZLMERR_NO_MEMORY;
        set->begin = beg;
        room->rows = cap;
    }
    // begin has no contents before the first row is stored, so an empty set must not read it.
    const std::int64_t nz = set->count > 0 ? set->begin[set->count] : 0;
    const std::int64_t need = nz + extra;
    if (need >= room->nonzeros) {
        std::int64_t cap = 2 * room->nonzeros <= 128 ? 128 : 2 * room->nonzeros;
        // Doubling may not be enough for one long row. With room for 128, 100 entries in use and
        // 300 more wanted, doubling gives 256 but need is 400, so 400 is taken.
        if (cap < need) cap = need;
        auto* ind = static_cast<std::int32_t*>(
            grow(a, set->index, sizeof(std::int32_t) * static_cast<std::uint64_t>(cap)));
        if (ind == nullptr) return ZLMERR_NO_MEMORY;
        set->index = ind;
        auto* val = static_cast<double*>(grow(a, set->value, sizeof(double) * static_cast<std::uint64_t>(cap)));
        if (val == nullptr) return ZLMERR_NO_MEMORY;
        set->value = val;
        room->nonzeros = cap;
    }
    return 0;
}

// One list of the caller's rows rewritten over the reduced columns.
int crush_rowset(zlmenv* env, zlmlp* caller, const mip_rows* from, int n, int* ind, double* val, mip_rows** out) {
    *out = nullptr;
    if (from == nullptr || from->count <= 0) return 0;
    mem_allocator* a = env_alloc_of(env);
    mip_rows* set = nullptr;
    int st = cutset_create(a, &set);
    rowset_room room;
    std::uint64_t work = 0;
    for (std::int32_t i = 0; st == 0 && i < from->count; ++i) {
        const std::int64_t b = from->begin[i];
        const int c = static_cast<int>(from->begin[i + 1] - b);
        int len = 0;
        double offset = 0.0;
        // An empty row skips the mapping and keeps length 0 and offset 0, but is still stored, so
        // its right-hand side and sense are carried over.
        if (c > 0) st = post_crush_form(env, caller, c, from->index + b, from->value + b, &len, &offset, ind, val, 1);
        if (st == 0) st = rowset_reserve(a, set, &room, len);
        if (st != 0) break;
        const std::int64_t at = set->count > 0 ? set->begin[set->count] : 0;
        if (set->count == 0) set->begin[0] = 0;
        for (int k = 0; k < len; ++k) {
            set->index[at + k] = ind[k];
            set->value[at + k] = val[k];
        }
        // The constant left by the mapping moves to the right-hand side: a row with right-hand
        // side 10 whose mapped form carries the constant 4 is stored with 6.
        set->rhs[set->count] = from->rhs[i] - offset;
        set->sense[set->count] = from->sense[i];
        ++set->count;
        // The end of this row is also the start of the next. Rows of 3 and 2 entries give begin 0,
        // 3, 5.
        set->begin[set->count] = at + len;
        work += 3 * static_cast<std::uint64_t>(c + len) + 2;
    }
    // Charged before the status is looked at, so rows finished ahead of a failure still count on
    // the deterministic clock.
    clk_charge_env(env, work);
    if (st != 0) {
        cutset_free(a, &set);
        return st;
    }
    *out = set;
    return 0;
}

// The root's user cuts for hidden 2160 = 1: one block shared by every node.
int root_user_cuts(zlmenv* env, const mip_rows* cuts, distmip_node* root) {
    if (root == nullptr || cuts == nullptr || cuts->count <= 0) return 0;
    const std::int64_t nz = cuts->begin[cuts->count];
    // A node is created only to obtain a cut block of the right size. The block must be detached
    // before the node is freed, or it would go with the node.
    distmip_node* holder = nullptr;
    int st = distmip_node_create(env, 0, cuts->count, nz, &holder);
    if (st != 0) return st;
    distmip_cut_block* b = holder->local_cuts;
    holder->local_cuts = nullptr;
    distmip_node_free(env, &holder);
    for (std::int32_t i = 0; i < cuts->count; ++i) {
        b->rhs[i] = cuts->rhs[i];
        b->sense[i] = cuts->sense[i];
        b->rmatbeg[i] = cuts->begin[i];
    }
    b->rmatbeg[cuts->count] = nz;
    for (std::int64_t k = 0; k < nz; ++k) {
        b->rmatind[k] = cuts->index[k];
        b->rmatval[k] = cuts->value[k];
    }
    // The chain the root already holds is released before its pointer is overwritten; otherwise
    // that reference would be lost.
    distmip_cutchain_release(env, &root->shared_cuts);
    root->shared_cuts = b;
    return 0;
}

}  // namespace

// Maps the caller's lazy rows and user cuts to reduced columns, both through one scratch pair with
// a slot per column. On success the caller owns the two sets, either of which may be null when
// there was nothing to map.
int distmip_crush_extras(distmip_state* s, zlmlp* model, mip_rows** lazy_out, mip_rows** usercuts_out) {
    zlmenv* env = s->env;
    *lazy_out = *usercuts_out = nullptr;
    const int n = lp_num_cols(env, model);
    int* ind = mem_env_alloc_array<int>(env, n > 0 ? n : 1);
    double* val = mem_env_alloc_array<double>(env, n > 0 ? n : 1);
    int st = ind == nullptr || val == nullptr ? ZLMERR_NO_MEMORY : 0;
    // A lazy row that presolve cannot carry fails the shipping: a worker
    // without it would accept solutions that violate it.
    if (st == 0) st = crush_rowset(env, s->lp, s->lp->data->lazycons, n, ind, val, lazy_out);
    if (st == 0) st = crush_rowset(env, s->lp, s->lp->data->usercuts, n, ind, val, usercuts_out);
    mem_free_env(env, &ind);
    mem_free_env(env, &val);
    // The lazy rows may already be complete when the user cuts fail, so both sets are released and
    // the caller gets all or nothing.
    if (st != 0) {
        cutset_free(env_alloc_of(env), lazy_out);
        cutset_free(env_alloc_of(env), usercuts_out);
    }
    return st;
}

// Temporarily hangs the mapped rows and start on the model, writes the image, has the workers read
// it, then puts the model back. After the swaps begin there is no early return: each step is
// guarded by st, so the restoring code at the end runs on failure too.
int distmip_ship_model(distmip_state* s, distmip_node* root_node, double objective_offset) {
    zlmenv* env = s->env;
    const int saved_flag = param_get_mipstart_write(env);
    // The image and the root model read the problem's arrays, which hold
    // only what the change cache has handed over.
    int st = chg_flush(env, s->lp);
    // A worker that stops answering on the way is dropped (its reply bound
    // passed) and the model goes to the others: nothing of the run is
    // with it yet.
    for (int i = 0; st == 0 && i < s->nworkers; ++i) {
        distmip_worker* w = &s->workers[i];
        if (w->dropped != 0) continue;
        if (w->lp != nullptr) st = ZLMLfreeprob(w->env, &w->lp);
        if (st != 0) distmip_drop_lost_sharing_root(s, &st);
        w->root = &s->root;
        w->cutoff_sent = s->root.objsen * kDmInf;
    }
    zlmlp* reduced = st == 0 ? post_get_reduced_lp(env, s->lp) : nullptr;
    // On an earlier failure reduced is null and model falls back to the caller's problem, so the
    // saves and restores below still have a valid model to work on.
    zlmlp* model = reduced != nullptr ? reduced : s->lp;
    if (st == 0) st = distmip_root_from_model(s, model, reduced != nullptr ? 1 : 0);
    // The starting cutoff excludes nothing: plus infinity when minimizing, minus infinity when
    // maximizing.
    s->pushed_cutoff = kDmInf * s->root.objsen;
    mipstart_set* temp_starts = nullptr;
    mipstart_set* kept_starts = nullptr;
    bool swapped = false;
    mip_rows* lazy = nullptr;
    mip_rows* cuts = nullptr;
    mip_rows* kept_lazy = model->data->lazycons;
    mip_rows* kept_cuts = model->data->usercuts;
    if (st == 0 && reduced != nullptr) {
        st = distmip_crush_extras(s, model, &lazy, &cuts);
        if (st == 0 && lazy != nullptr) model->data->lazycons = lazy;
        if (st == 0 && cuts != nullptr) model->data->usercuts = cuts;
    }
    if (st == 0 && reduced != nullptr && model->mip != nullptr) {
        st = crushed_start(s, model, &temp_starts);
        if (st == 0 && temp_starts != nullptr) {
            kept_starts = model->mip->mipstarts;
            model->mip->mipstarts = temp_starts;
            // A separate flag is needed because the saved pointer may itself be null, and null
            // must then be put back.
            swapped = true;
        }
    }
    zlmiodevice* dev = nullptr;
    if (st == 0) {
        // Starts go into the image only with this parameter on; the environment's own setting is
        // restored below.
        param_put_mipstart_write(env, 1);
        st = iodev_open_memory(nullptr, 0, 2, &dev);
        if (st == 0) st = io_writeprob_dev(env, model, "distmip.sav.gz", dev, nullptr);
    }
    for (int i = 0; st == 0 && i < s->nworkers; ++i) {
        distmip_worker* w = &s->workers[i];
        if (w->dropped != 0) continue;
        w->lp = ZLMLcreateprob(w->env, &st, "DISTMIP");
        if (st != 0) distmip_drop_lost_sharing_root(s, &st);
    }
    if (st == 0) s->image_bytes = static_cast<std::int64_t>(iodev_memory_length(dev));
    if (st == 0) {
        // The group holds the workers not dropped; those that read the model
        // keep it when another is dropped here.
        st = remote_group_readcopyprob(s->group, "distmip.sav.gz", iodev_memory_data(dev),
                                       static_cast<std::int64_t>(iodev_memory_length(dev)), nullptr);
        distmip_drop_lost_sharing_root(s, &st);
    }
    if (st == 0)
        st = distmip_without_lost(s, [&] { return remote_group_chgobjoffset(s->group, objective_offset); });
    // Must come before the lists are restored, since usercuts still points to the cuts in the
    // columns the workers know.
    if (st == 0 && s->root.cut_mode == 1)
        st = root_user_cuts(env, model->data->usercuts, root_node);
    if (st == 0)
        for (int i = 0; i < s->nworkers; ++i)
            if (s->workers[i].dropped == 0) s->workers[i].node = root_node;
    // The model gets its own pointers back before the temporary sets are freed, so it never refers
    // to released memory.
    if (swapped) model->mip->mipstarts = kept_starts;
    model->data->lazycons = kept_lazy;
    model->data->usercuts = kept_cuts;
    cutset_free(env_alloc_of(env), &lazy);
    cutset_free(env_alloc_of(env), &cuts);
    param_put_mipstart_write(env, saved_flag);
    // The workers read directly from the device's memory, so it is closed only after the group
    // read has returned.
    if (dev != nullptr) iodev_close(&dev);
    if (temp_starts != nullptr) {
        // Keeps the release of the temporary start off the deterministic clock.
        clk_suspend_guard quiet(env);
        mst_free_set(env, &temp_starts);
    }
    return st;
}

}  // namespace zelmo
