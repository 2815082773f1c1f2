// Basis read-copy drivers: a basis file (or buffer) installed as the start
// basis of a problem, and the simplex restart file loaded before a solve.
// A failed read installs nothing.
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/auxiliary/basis_file.hpp"
#include "io/io.hpp"
#include "problem/change_cache.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/spx_basis_file.hpp"

namespace zelmo {

namespace {

// Turns a basis file or buffer into the start basis of a problem. The entry points open a stream,
// read_basis matches its records to the problem's names and fills status and value arrays, and
// lp_copy_start installs them before the stream is closed. Pending changes are flushed before the
// arrays are sized, and an error on the way skips the install. The restart loader follows the same
// path in the stricter restart mode, refuses superbasic values before a dual solve and prints one
// line with the outcome.
constexpr int kAtLower = 0;
constexpr int kBasic = 1;
constexpr int kAtUpper = 2;
constexpr int kSuper = 3;
constexpr int kAlgDualSimplex = 2;

// The problem's names of one kind, or default names ("x1", ... or "c1",
// ...) built for the read and freed with the holder.
struct name_view {
    mem_allocator* a;
    char** ptrs = nullptr;
    char* store = nullptr;
    // Either lent by the problem or equal to ptrs, so it is not freed itself and must not be used
    // once the holder is gone.
    const char* const* names = nullptr;
    ~name_view() {
        mem_free_and_null(a, &ptrs);
        mem_free_and_null(a, &store);
    }
};

// Leaves a non-null name array in v->names and returns 0, or returns the error of building the
// default names. Names the problem already has are lent without a copy.
int names_of(zlmenv* env, const zlmlp* lp, bool columns, name_view* v) {
    const lp_data* d = lp->data;
    const bool has = columns ? lp_has_col_names(lp) : lp_has_row_names(lp);
    if (has) {
        v->names = columns ? d->colname : d->rowname;
        return 0;
    }
    const std::int32_t n = columns ? d->ncols : d->nrows;
    std::int64_t size = 0;
    std::int32_t mark = 0;
    if (n == 0) {
        // basfile_read refuses a null name array with ZLMERR_NO_NAMES, so a problem without
        // columns (or rows) gets a one-entry array that is never searched.
        static const char* const kNone[1] = {nullptr};
        v->names = kNone;
        return 0;
    }
    if (int rc = names_build_default(v->a, 0, n, &v->ptrs, n, &v->store, &size, columns ? 'x' : 'c', nullptr, &mark);
        rc != 0)
        return rc;
    v->names = v->ptrs;
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    return 0;
}

// Owns the four arrays of one read, so every return path frees them, also those handed out by a
// read that failed. cval and rval stay null unless superbasic records were read, which is how the
// callers recognise a basis with values.
struct start_arrays {
    zlmenv* env;
    int* cstat = nullptr;
    int* rstat = nullptr;
    double* cval = nullptr;
    double* rval = nullptr;
    ~start_arrays() {
        mem_free_env(env, &cstat);
        mem_free_env(env, &rstat);
        mem_free_env(env, &cval);
        mem_free_env(env, &rval);
    }
};

// Reads the stream's basis for the problem; mode restart reports nothing.
int read_basis(zlmenv* env, zlmlp* lp, io_stream* s, int mode, start_arrays* out) {
    const lp_data* d = lp->data;
    // Both holders must outlive the call to basfile_read, because default names are freed with
    // them.
    name_view cols{env_alloc_of(env)}, rows{env_alloc_of(env)};
    if (int rc = names_of(env, lp, true, &cols); rc != 0) return rc;
    if (int rc = names_of(env, lp, false, &rows); rc != 0) return rc;
    out->cstat = mem_env_alloc_array<int>(env, d->ncols);
    out->rstat = mem_env_alloc_array<int>(env, d->nrows);
    if (out->cstat == nullptr || out->rstat == nullptr) return ZLMERR_NO_MEMORY;
    return basfile_read(env, s, d->ncols, d->nrows, cols.names, rows.names, out->cstat, out->rstat, &out->cval,
                        &out->rval, d->sense, mode);
}

// Nonbasic columns of a basis with values take the value of the bound they
// rest on; a column whose bound is infinite rests on the other one, or is
// superbasic at 0 when free.
int complete_from_bounds(zlmenv* env, zlmlp* lp, start_arrays* a) {
    const std::int32_t n = lp->data->ncols;
    if (n == 0) return 0;
    env_array<double> lb(env, n), ub(env, n);
    if (lb.p == nullptr || ub.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = lp_get_lb(env, lp, lb.p, 0, n - 1); rc != 0) return rc;
    if (int rc = lp_get_ub(env, lp, ub.p, 0, n - 1); rc != 0) return rc;
    for (std::int32_t j = 0; j < n; ++j) {
        // A reference, so a status corrected below is the one that gets installed.
        int& st = a->cstat[j];
        if (st == kBasic || st == kSuper) continue;
        if (st == kAtLower && lb[j] > -kInfBound) {
            a->cval[j] = lb[j];
        } else if (st == kAtUpper && ub[j] < kInfBound) {
            a->cval[j] = ub[j];
        } else if (lb[j] > -kInfBound) {
            st = kAtLower;
            a->cval[j] = lb[j];
        } else if (ub[j] < kInfBound) {
            // Status and value change together: a column with status 0 and bounds of minus
            // infinity and 10 fails the three tests above and ends with status 2 and value 10.
            st = kAtUpper;
            a->cval[j] = ub[j];
        } else {
            st = kSuper;
            a->cval[j] = 0.0;
        }
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
    return 0;
}

int readcopy_stream(zlmenv* env, zlmlp* lp, io_stream* s) {
    int rc = chg_flush(env, lp);
    // The sizes are looked at only after the flush. An empty problem succeeds without its stream
    // being read.
    if (rc == 0 && lp->data->ncols == 0 && lp->data->nrows == 0) return 0;
    start_arrays a{env};
    if (rc == 0) rc = read_basis(env, lp, s, kBasReadNormal, &a);
    if (rc == 0 && a.cval != nullptr) rc = complete_from_bounds(env, lp, &a);
    if (rc == 0) rc = lp_copy_start(env, lp, a.cstat, a.rstat, a.cval, a.rval, nullptr, nullptr);
    return rc;
}

// The first error wins: a failure to close is returned only when rc is 0. Callers compute rc as an
// argument, so the read is finished before the stream is closed.
int close_after(zlmenv* env, io_stream* s, int rc) {
    const int crc = io_stream_close(env_alloc_of(env), &s);
    return rc != 0 ? rc : crc;
}

}  // namespace

int basfile_readcopy(zlmenv* env, zlmlp* lp, const char* filename) {
    if (filename == nullptr) return ZLMERR_NULL_POINTER;
    io_stream* s = nullptr;
    if (int rc = io_open_stream(env_alloc_of(env), env, filename, nullptr, nullptr, nullptr, nullptr, "rb", ".bas", 0,
                                nullptr, io_param_file_encoding(env), kCompressAuto, &s);
        rc != 0)
        return rc;
    return close_after(env, s, readcopy_stream(env, lp, s));
}

int basfile_readcopy_memory(zlmenv* env, zlmlp* lp, const void* buffer, std::int64_t length) {
    if (buffer == nullptr) return ZLMERR_NULL_POINTER;
    io_stream* s = nullptr;
    // A negative length is opened as 0 bytes.
    if (int rc = io_open_stream(env_alloc_of(env), env, nullptr, buffer, nullptr, nullptr, nullptr, nullptr, nullptr,
                                static_cast<std::uint64_t>(length > 0 ? length : 0), nullptr,
                                io_param_file_encoding(env), kCompressAuto, &s);
        rc != 0)
        return rc;
    return close_after(env, s, readcopy_stream(env, lp, s));
}

int basfile_load_restart(zlmenv* env, zlmlp* lp, int method) {
    char path[1024];
    // The 5 bytes held back are the four characters of ".xxx" and the terminating null, which
    // leaves 1019 for the name.
    spx_basis_file_name(path, sizeof path - 5, lp->data->name);
    std::strcat(path, ".xxx");
    io_stream* s = nullptr;
    // The loader speaks for itself: its errors are not printed.
    int rc = io_open_stream(env_alloc_of(env), nullptr, path, nullptr, nullptr, nullptr, nullptr, "rb", ".bas", 0,
                            nullptr, io_param_file_encoding(env), kCompressAuto, &s);
    if (rc == 0) {
        start_arrays a{env};
        rc = chg_flush(env, lp);
        if (rc == 0) rc = read_basis(env, lp, s, kBasReadRestart, &a);
        // The reader hands out cval only for a basis with superbasics; method 2 rejects it here,
        // before anything is installed.
        if (rc == 0 && a.cval != nullptr && method == kAlgDualSimplex) rc = ZLMERR_SBASE_ILLEGAL;
        if (rc == 0) rc = lp_copy_start(env, lp, a.cstat, a.rstat, a.cval, a.rval, nullptr, nullptr);
        rc = close_after(env, s, rc);
    }
    // Also reached when the open fails, so an absent file gives the failure line and its error
    // code.
    chan_print(env, env->channel[kChanResults],
               rc == 0 ? "Load of restart from file succeeded.\n" : "Load of restart from file failed.\n");
    return rc;
}

}  // namespace zelmo
