// Every worker gets the same model: written once as a compressed SAV image
// into memory (with the incumbent as a MIP start) and read by all workers
// through the group, so the image is built once whatever the worker count.
#include <cstring>

#include "distmip/remote/remote.hpp"
#include "distmip/search/distmip.hpp"
#include "env/params.hpp"
#include "io/device_ops.hpp"
#include "io/problem_file.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/mip.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

int distmip_root_from_model(distmip_state* s, zlmlp* model, int reduced) {
    zlmenv* env = s->env;
    distmip_root_model& r = s->root;
    const int n = lp_num_cols(env, model);
    mem_free_env(env, &r.lb);
    mem_free_env(env, &r.ind);
    mem_free_env(env, &r.lower_letters);
    mem_free_env(env, &s->reduced_x);
    r.ub = nullptr;
    r.upper_letters = nullptr;
    const std::int64_t m = n > 0 ? n : 1;
    r.lb = mem_env_alloc_array<double>(env, 2 * m);
    r.ind = mem_env_alloc_array<int>(env, m);
    r.lower_letters = mem_env_alloc_array<char>(env, 2 * m);
    if (reduced != 0) s->reduced_x = mem_env_alloc_array<double>(env, m);
    if (r.lb == nullptr || r.ind == nullptr || r.lower_letters == nullptr || (reduced != 0 && s->reduced_x == nullptr))
        return ZLMERR_NO_MEMORY;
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
    r.objsen = d->objsense < 0 ? -1.0 : 1.0;
    r.reduced = reduced;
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
    const int xn = s->xlen, n = lp_num_cols(env, model);
    double* x = mem_env_alloc_array<double>(env, xn > 0 ? xn : 1);
    if (x == nullptr) return ZLMERR_NO_MEMORY;
    if (ZLMgetx(s->env_handle, reinterpret_cast<ZLMLPptr>(s->lp), x, 0, xn - 1) != 0) {
        mem_free_env(env, &x);
        return 0;  // a start without an incumbent ships nothing
    }
    auto* effort = mem_env_alloc_array<std::int32_t>(env, 1);
    auto** index = mem_env_alloc_array<std::int32_t*>(env, 1);
    auto** value = mem_env_alloc_array<double*>(env, 1);
    auto* entries = mem_env_alloc_array<std::int32_t>(env, 1);
    if (effort != nullptr && index != nullptr && value != nullptr && entries != nullptr) {
        index[0] = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
        value[0] = mem_env_alloc_array<double>(env, n > 0 ? n : 1);
    }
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
    return st == ZLMERR_NO_INT_X ? 0 : st;
}

}  // namespace

int distmip_ship_model(distmip_state* s, distmip_node* root_node, double objective_offset) {
    zlmenv* env = s->env;
    const int saved_flag = param_get_mipstart_write(env);
    int st = 0;
    for (int i = 0; st == 0 && i < s->nworkers; ++i) {
        distmip_worker* w = &s->workers[i];
        if (w->lp != nullptr) st = ZLMLfreeprob(w->env, &w->lp);
        w->root = &s->root;
        w->cutoff_sent = s->root.objsen * kDmInf;
    }
    zlmlp* reduced = st == 0 ? post_get_reduced_lp(env, s->lp) : nullptr;
    zlmlp* model = reduced != nullptr ? reduced : s->lp;
    if (st == 0) st = distmip_root_from_model(s, model, reduced != nullptr ? 1 : 0);
    s->pushed_cutoff = kDmInf * s->root.objsen;
    mipstart_set* temp_starts = nullptr;
    mipstart_set* kept_starts = nullptr;
    bool swapped = false;
    if (st == 0 && reduced != nullptr && model->mip != nullptr) {
        st = crushed_start(s, model, &temp_starts);
        if (st == 0 && temp_starts != nullptr) {
            kept_starts = model->mip->mipstarts;
            model->mip->mipstarts = temp_starts;
            swapped = true;
        }
    }
    zlmiodevice* dev = nullptr;
    if (st == 0) {
        param_put_mipstart_write(env, 1);
        st = iodev_open_memory(nullptr, 0, 2, &dev);
        if (st == 0) st = io_writeprob_dev(env, model, "distmip.sav.gz", dev, nullptr);
    }
    for (int i = 0; st == 0 && i < s->nworkers; ++i) {
        distmip_worker* w = &s->workers[i];
        w->lp = ZLMLcreateprob(w->env, &st, "DISTMIP");
    }
    if (st == 0) s->image_bytes = static_cast<std::int64_t>(iodev_memory_length(dev));
    if (st == 0)
        st = remote_group_readcopyprob(s->group, "distmip.sav.gz", iodev_memory_data(dev),
                                       static_cast<std::int64_t>(iodev_memory_length(dev)), nullptr);
    if (st == 0) st = remote_group_chgobjoffset(s->group, objective_offset);
    if (st == 0)
        for (int i = 0; i < s->nworkers; ++i) s->workers[i].node = root_node;
    if (swapped) model->mip->mipstarts = kept_starts;
    param_put_mipstart_write(env, saved_flag);
    if (dev != nullptr) iodev_close(&dev);
    if (temp_starts != nullptr) {
        clk_suspend_guard quiet(env);
        mst_free_set(env, &temp_starts);
    }
    return st;
}

}  // namespace zelmo
