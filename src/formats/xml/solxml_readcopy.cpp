// Read-copy drivers of the solution XML files: a solution file becomes the
// start of an LP, a MIP-start file (or any solution file read into a MIP)
// replaces the problem's MIP starts. A failed read leaves the problem as it
// was.
#include <cstring>

#include "env/env.hpp"
#include "formats/mps/mps_scan.hpp"
#include "formats/xml/solxml.hpp"
#include "io/io.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/mip.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Room the loaders start with: 50 starts and one entry per column.
constexpr std::int32_t kFirstStarts = 50;
// Write levels whose files list only some columns: the others are 0.
constexpr int kLevelNonzero = 3;
constexpr int kLevelNonzeroDiscrete = 4;

const char* const* col_names(const zlmlp* lp) {
    return lp_has_col_names(lp) ? lp->data->colname : nullptr;
}
const char* const* row_names(const zlmlp* lp) {
    return lp_has_row_names(lp) ? lp->data->rowname : nullptr;
}

int data_init(zlmenv* env, std::int32_t ncols, mipstarts_data* d) {
    *d = mipstarts_data{};
    const std::int64_t entries = ncols > 0 ? ncols : 1;
    d->begin = mem_env_alloc_array<std::int64_t>(env, kFirstStarts);
    d->effort = mem_env_alloc_array<std::int32_t>(env, kFirstStarts);
    d->write_level = mem_env_alloc_array<std::int32_t>(env, kFirstStarts);
    d->names = mem_env_alloc_array<char*>(env, kFirstStarts);
    d->index = mem_env_alloc_array<std::int32_t>(env, entries);
    d->value = mem_env_alloc_array<double>(env, entries);
    if (d->begin == nullptr || d->effort == nullptr || d->write_level == nullptr || d->names == nullptr ||
        d->index == nullptr || d->value == nullptr) {
        mipstarts_data_free(env, d);
        return ZLMERR_NO_MEMORY;
    }
    d->start_cap = kFirstStarts;
    d->entry_cap = entries;
    return 0;
}

// Adds the starts read, one at a time, zero-filling the columns that a
// file of write level 3 (all) or 4 (non-continuous) leaves out.
int add_starts(zlmenv* env, zlmlp* lp, const mipstarts_data* d) {
    const std::int32_t n = lp->data->ncols;
    const char* ctype = lp->data->ctype;
    env_array<int> ind(env, n);
    env_array<double> val(env, n);
    env_array<std::int8_t> mark(env, n);
    if (ind.p == nullptr || val.p == nullptr || mark.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) mark[j] = 0;
    std::uint64_t work = 0;
    int rc = 0;
    for (std::int32_t a = 0; a < d->start_count && rc == 0; ++a) {
        const std::int64_t b = d->begin[a];
        const std::int64_t e = a + 1 < d->start_count ? d->begin[a + 1] : d->entry_count;
        std::int64_t cnt = 0;
        for (std::int64_t k = b; k < e; ++k, ++cnt) {
            ind[cnt] = d->index[k];
            val[cnt] = d->value[k];
        }
        const int level = d->write_level[a];
        if (level == kLevelNonzero || level == kLevelNonzeroDiscrete) {
            for (std::int64_t k = 0; k < cnt; ++k) mark[ind[k]] = 1;
            for (std::int32_t j = 0; j < n; ++j) {
                if (mark[j] != 0) continue;
                if (level == kLevelNonzeroDiscrete && (ctype == nullptr || ctype[j] == 'C')) continue;
                ind[cnt] = j;
                val[cnt] = 0.0;
                ++cnt;
            }
            for (std::int64_t k = 0; k < cnt; ++k) mark[ind[k]] = 0;
            work += 2 * static_cast<std::uint64_t>(cnt) + static_cast<std::uint64_t>(n);
        }
        work += static_cast<std::uint64_t>(e - b);
        const std::int64_t beg = 0;
        const int effort = d->effort[a];
        char* name = d->names[a];
        rc = mst_add(env, lp, 1, cnt, &beg, ind.p, val.p, &effort, name != nullptr ? &name : nullptr);
    }
    clk_charge_env(env, work);
    return rc;
}

int open_named(zlmenv* env, const char* filename, const char* ext, io_stream** s) {
    return io_open_stream(env_alloc_of(env), env, filename, nullptr, nullptr, nullptr, nullptr, "rb", ext, 0,
                          nullptr, kNoEncoding, kCompressAuto, s);
}

int open_memory(zlmenv* env, const void* buffer, std::int64_t length, io_stream** s) {
    return io_open_stream(env_alloc_of(env), env, nullptr, buffer, nullptr, nullptr, nullptr, nullptr, nullptr,
                          static_cast<std::uint64_t>(length > 0 ? length : 0), nullptr, kNoEncoding, kCompressAuto,
                          s);
}

int read_solution(zlmenv* env, zlmlp* lp, io_stream* s) {
    solxml_result r{};
    int rc = solxml_read(env, s, lp->data->ncols, lp->data->nrows, col_names(lp), row_names(lp), &r);
    if (rc == 0) rc = lp_copy_start(env, lp, r.cstat, r.rstat, r.x, r.slack, r.dj, r.pi);
    solxml_result_free(env, &r);
    return rc;
}

// The problem's own MIP starts, set aside while a file's are loaded.
struct starts_aside {
    mipstart_set* kept = nullptr;
    bool active = false;
};

// Loads the stream's starts into a fresh set in place of the problem's own,
// which aside receives; put_back_or_free settles the two once the whole
// read is known to have succeeded or failed.
int load_into_fresh_set(zlmenv* env, zlmlp* lp, io_stream* s, starts_aside* aside) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (lp->mip != nullptr) {
        aside->kept = lp->mip->mipstarts;
        lp->mip->mipstarts = nullptr;
    }
    aside->active = true;
    return solfile_load_mipstarts(env, lp, s);
}

// The starts are added one call per start, and a later start can still be
// refused (a control character in its name) after earlier ones went in, as
// can the stream's close after the last: on any failure the problem gets its
// own starts back, so that a failed read changes nothing.
void put_back_or_free(zlmenv* env, zlmlp* lp, starts_aside* aside, int rc) {
    if (!aside->active) return;
    if (rc != 0 && lp->mip != nullptr) {
        mst_free_set(env, &lp->mip->mipstarts);
        lp->mip->mipstarts = aside->kept;
    } else {
        mst_free_set(env, &aside->kept);
    }
    *aside = starts_aside{};
}

// Reads the stream as a solution or as MIP starts and closes it; the close
// status counts when everything else succeeded.
int read_and_close(zlmenv* env, zlmlp* lp, io_stream* s, bool mipstarts) {
    starts_aside aside;
    const int rc = mipstarts ? load_into_fresh_set(env, lp, s, &aside) : read_solution(env, lp, s);
    const int crc = io_stream_close(env_alloc_of(env), &s);
    const int status = rc != 0 ? rc : crc;
    put_back_or_free(env, lp, &aside, status);
    return status;
}

}  // namespace

int solfile_load_mipstarts(zlmenv* env, zlmlp* lp, io_stream* s) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    mipstarts_data d;
    if (int rc = data_init(env, lp->data->ncols, &d); rc != 0) return rc;
    int rc = mipstarts_read(env, s, lp->data->ncols, col_names(lp), &d);
    if (rc == 0) {
        const int had = mst_get_num(env, lp, nullptr);
        if (had > 0) rc = mst_del_range(env, lp, 0, had - 1);
    }
    if (rc == 0) rc = add_starts(env, lp, &d);
    if (rc == 0 && (d.start_count == 0 || (d.start_count > 1 ? d.begin[1] : d.entry_count) == 0))
        mps_warn(env, "Warning: no MIP start values read, no MIP start loaded.\n");
    mipstarts_data_free(env, &d);
    return rc;
}

int solfile_readcopy(zlmenv* env, zlmlp* lp, const char* filename) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const bool mip = lp_is_mip(lp) != 0;
    io_stream* s = nullptr;
    if (int rc = open_named(env, filename, mip ? ".mst" : ".sol", &s); rc != 0) return rc;
    return read_and_close(env, lp, s, mip);
}

int solfile_readcopy_mipstarts(zlmenv* env, zlmlp* lp, const char* filename) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    io_stream* s = nullptr;
    if (int rc = open_named(env, filename, ".mst", &s); rc != 0) return rc;
    return read_and_close(env, lp, s, true);
}

int solfile_readcopy_memory(zlmenv* env, zlmlp* lp, const void* buffer, std::int64_t length, int mipstarts_only) {
    if (buffer == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const bool mip = mipstarts_only != 0 || lp_is_mip(lp) != 0;
    io_stream* s = nullptr;
    if (int rc = open_memory(env, buffer, length, &s); rc != 0) return rc;
    return read_and_close(env, lp, s, mip);
}

}  // namespace zelmo
