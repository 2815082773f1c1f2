// The out-of-core store of the factor's values: a private directory of
// files holding L by panels, a window buffer of consecutive panels resident
// in memory, and the spare region behind the window for one panel read
// from disk.
//
// Positions of the factor stream are the in-core positions (col_start), so
// file k holds the stream's positions [k·C, (k+1)·C). A transfer that
// passes the end of a file goes on in the next one, as far as it needs:
// the files are cut by position, never by panel.
//
// The set-up sorts the panels into those the factorization takes through
// the window (class 2) and the subtrees small enough to be factored whole
// in memory (class 1 roots over class 0 panels), whose contributions to the
// panels above leave as one update matrix per root. A subtree keeps its
// update matrix only when the reads it saves (the I/O estimate G of its
// panels' rows outside their own run) beat the cost of writing and reading
// the matrix; the factorization itself is in ooc_factor.cpp.
#include <cinttypes>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "cholesky/cholesky.hpp"
#include "cholesky/numeric.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/tempdir.hpp"

namespace zelmo {

std::int64_t chol_test_ooc_file_capacity = 0;
std::int64_t chol_test_ooc_fail_read_after = -1;
std::int64_t chol_test_ooc_fail_write_after = -1;
int chol_test_ooc_window_only = 0;

namespace {

using u64 = std::uint64_t;

constexpr int kParamBarDisplay = 3010;
constexpr double kDoublesPerMegabyte = 131072.0;
constexpr std::size_t kDirectoryLimit = 532;
constexpr const char* kDirectoryPrefix = "zlm";

inline int first_of(const std::int32_t* map, int j) { return map[j] < j ? map[j] : j; }

inline std::int64_t storage_of(const chol_thread_rec* rec, int s) {
    return chol_panel_storage(rec->col_count[s], rec->panel_of[s] - s + 1);
}

// Offset of row position p inside panel s.
inline std::int64_t row_offset(const chol_thread_rec* rec, int s, std::int64_t p) {
    const std::int64_t w = rec->panel_of[s] - s + 1;
    if (p == 0) return 0;
    if (p < w) return p * (p + 1) / 2;
    return w * (w + 1) / 2 + (p - w) * w;
}

void file_name(const chol_ooc* store, std::int64_t i, char* out, std::size_t size) {
    std::snprintf(out, size, "%s/zlmtmp%" PRId64, store->directory, i);
}

// The test hooks count transfers down to a failure.
bool injected_failure(std::int64_t* after) {
    if (*after < 0) return false;
    if (*after == 0) return true;
    --*after;
    return false;
}

}  // namespace

void chol_ooc_init(chol_ooc* store) {
    std::memset(store, 0, sizeof *store);
    store->file_capacity = kCholOocFileCapacity;
    store->resident_first = -1;
    store->resident_end = -1;
}

void chol_ooc_close(zlmenv* env, chol_ooc* store) {
    mem_allocator* a = env_allocator(env);
    if (store->files != nullptr) {
        const std::int64_t count = store->factor_files + store->update_files;
        for (std::int64_t i = 0; i < count; ++i) {
            if (store->files[i] != nullptr) std::fclose(store->files[i]);
            store->files[i] = nullptr;
        }
    }
    mem_free_and_null(a, &store->files);
    mem_free_and_null(a, &store->panel_class);
    mem_free_and_null(a, &store->window);
    store->spare = nullptr;
    mem_free_and_null(a, &store->update_offset);
    mem_free_and_null(a, &store->subtree_storage);
}

void chol_ooc_remove(chol_ooc* store, detclock* counter) {
    // An in-core factor has nothing on disk: nothing to do or charge.
    if (store->files == nullptr && store->directory[0] == '\0') return;
    const std::int64_t count = store->factor_files + store->update_files;
    if (store->files != nullptr)
        for (std::int64_t i = 0; i < count; ++i)
            if (store->files[i] != nullptr) {
                std::fclose(store->files[i]);
                store->files[i] = nullptr;
            }
    if (store->directory[0] != '\0') {
        char name[sizeof store->directory + 32];
        for (std::int64_t i = 0; i < count; ++i) {
            file_name(store, i, name, sizeof name);
            sys_unlink(name);
        }
        sys_rmdir(store->directory);
        store->directory[0] = '\0';
    }
    store->resident_first = -1;
    store->resident_end = -1;
    clk_charge(counter, static_cast<u64>(count) + 1);
}

// Moves count doubles between buf and the stream at pos, across as many
// files as the span covers.
template <bool Write>
int transfer(chol_ooc* store, int stream, std::int64_t pos, std::int64_t count, double* buf,
             detclock* counter) {
    const int code = Write ? ZLMERR_WORK_FILE_WRITE : ZLMERR_WORK_FILE_READ;
    if (count <= 0) return 0;
    if (injected_failure(Write ? &chol_test_ooc_fail_write_after : &chol_test_ooc_fail_read_after)) return code;
    const std::int64_t cap = store->file_capacity;
    const std::int64_t base = stream == 0 ? 0 : store->factor_files;
    const std::int64_t limit = stream == 0 ? store->factor_files : store->update_files;
    clk_charge(counter, 2 * static_cast<u64>(count));
    while (count > 0) {
        const std::int64_t file = pos / cap;
        const std::int64_t off = pos % cap;
        if (file >= limit || store->files == nullptr || store->files[base + file] == nullptr) return code;
        std::FILE* fp = store->files[base + file];
        const std::int64_t part = count < cap - off ? count : cap - off;
        if (std::fseek(fp, static_cast<long>(8 * off), SEEK_SET) != 0) return code;
        const auto want = static_cast<std::size_t>(part);
        if (Write) {
            if (std::fwrite(buf, sizeof(double), want, fp) != want) return code;
            if (std::fflush(fp) != 0) return code;
        } else {
            if (std::fread(buf, sizeof(double), want, fp) != want) return code;
        }
        buf += part;
        pos += part;
        count -= part;
    }
    return 0;
}

int chol_ooc_read(chol_ooc* store, int stream, std::int64_t pos, std::int64_t count, double* buf,
                  detclock* counter) {
    return transfer<false>(store, stream, pos, count, buf, counter);
}

int chol_ooc_write(chol_ooc* store, int stream, std::int64_t pos, std::int64_t count, const double* buf,
                   detclock* counter) {
    return transfer<true>(store, stream, pos, count, const_cast<double*>(buf), counter);
}

int chol_ooc_classify(chol_thread_rec* rec, chol_ooc* store, detclock* counter) {
    const int n = rec->n;
    const std::int32_t* pof = rec->panel_of;
    const std::int64_t win = store->window_size;
    std::int64_t* sub = store->subtree_storage;
    std::int32_t* cls = store->panel_class;
    std::memset(sub, 0, sizeof(std::int64_t) * (static_cast<std::size_t>(n) + 1));
    for (int s = 0; s < n; ++s) store->update_offset[s] = 0;
    // The panel tree: the next panel of the supernode, else the supernode
    // holding the first row below the panel's block.
    std::int32_t* parent = rec->posmap;  // free until the factorization
    u64 units = 0;
    for (int s = 0; s < n; s = pof[s] + 1) {
        const int w = pof[s] - s + 1;
        const int sn = first_of(rec->snode, s);
        const int last_of_sn = rec->snode[sn];
        if (pof[s] < last_of_sn) {
            parent[s] = pof[s] + 1;
        } else if (rec->col_count[s] > w) {
            const int row = rec->col_rows[sn][(s - sn) + w];
            parent[s] = first_of(rec->snode, row);
        } else {
            parent[s] = n;
        }
        sub[s] += storage_of(rec, s);
        sub[parent[s]] += sub[s];
        ++units;
    }
    for (int s = 0; s < n; s = pof[s] + 1)
        cls[s] = win < sub[s] || chol_test_ooc_window_only != 0 ? 2 : win < sub[parent[s]] ? 1 : 0;
    // Runs of consecutive panels that fit the window, as the class-2 walk
    // would take them: run[first] = its last column, run[other] = first.
    std::int32_t* run = rec->iscratch;
    for (int e = 0; e < n;) {
        int f = pof[e] + 1;
        while (f < n && rec->col_start[pof[f] + 1] - rec->col_start[e] <= win) f = pof[f] + 1;
        run[e] = f - 1;
        for (int j = e + 1; j < f; ++j) run[j] = e;
        e = f;
        ++units;
    }
    auto run_of = [run](int j) { return run[j] < j ? run[j] : j; };
    // Row groups of a panel by run; with `g` the estimate of the reads
    // those outside the panel's own run cost when they come from disk.
    auto groups = [&](int s, double* g) {
        const int w = pof[s] - s + 1;
        const std::int64_t r = rec->col_count[s];
        const int sn = first_of(rec->snode, s);
        const std::int32_t* rows = rec->col_rows[sn] + (s - sn);
        const int own = run_of(s);
        std::int64_t count = 0;
        for (std::int64_t k = w; k < r;) {
            const int rk = run_of(rows[k]);
            if (g != nullptr && rk != own) *g += static_cast<double>(w) * static_cast<double>(r - k) + 10000.0;
            ++count;
            while (k < r && run_of(rows[k]) == rk) ++k;
        }
        units += static_cast<u64>(r - w) + 1;
        return count;
    };
    double* g = rec->dscratch;  // n + 1 doubles of the dense buffer
    for (int s = 0; s <= n; ++s) g[s] = 0.0;
    for (int s = 0; s < n; s = pof[s] + 1) {
        if (cls[s] != 2) groups(s, g + s);
        g[parent[s]] += g[s];
    }
    // The cost test: a subtree whose saved reads do not pay for writing
    // and reading its root's update matrix goes through the window.
    store->update_size = 0;
    for (int s = 0; s < n;) {
        if (cls[s] == 2) {
            s = pof[s] + 1;
            continue;
        }
        int h = s;
        while (h < n && cls[h] != 1) h = pof[h] + 1;
        if (h >= n) break;
        const std::int64_t rows_below = rec->col_count[h] - (pof[h] - h + 1);
        const double j = static_cast<double>(rows_below);
        const double k = static_cast<double>(groups(h, nullptr));
        if (g[h] < (j * (j + 1.0) + 10000.0 * k) * 1.1 + 100.0) {
            for (int t = s; t <= h; t = pof[t] + 1) cls[t] = 2;
        } else {
            const std::int64_t l = rows_below + 1;
            const std::int64_t size = l % 2 == 0 ? (l / 2) * (l - 1) : l * ((l - 1) / 2);
            if (store->update_size > INT64_MAX - size) return ZLMERR_OVERFLOW;
            store->update_size += size;
        }
        s = pof[h] + 1;
    }
    clk_charge(counter, 3 * units + 3 * static_cast<u64>(n));
    return 0;
}

int chol_ooc_setup(zlmenv* env, chol_thread_rec* rec0, chol_ooc* store) {
    detclock* counter = clk_current(env);
    mem_allocator* a = env_allocator(env);
    // A set-up again (a new thread count) starts from the empty store.
    chol_ooc_remove(store, counter);
    chol_ooc_close(env, store);
    chol_ooc_init(store);
    const int n = rec0->n;
    rec0->ooc = store;
    store->factor_size = rec0->nnz;
    const std::int64_t widest = rec0->max_panel_storage > 0 ? rec0->max_panel_storage : 1;
    const int display = param_int(env, kParamBarDisplay);

    double budget = std::floor(kDoublesPerMegabyte * param_dbl(env, ZLM_PARAM_WORKMEM));
    if (2.0 * static_cast<double>(widest) > budget) {
        // A run of panels and one panel read from disk must fit together.
        budget = 2.0 * static_cast<double>(widest);
        if (display != 0) {
            zlmchannel* warn = env->channel[kChanWarning];
            chan_print(env, warn, "Warning: not enough working storage allocated, ");
            chan_print(env, warn, "increasing to %.2fMB\n", budget / kDoublesPerMegabyte);
        }
    }
    if (!(budget < 9223372036854775808.0)) return ZLMERR_NO_MEMORY;
    store->budget = static_cast<std::int64_t>(budget);
    store->window_size = store->budget - widest;
    u64 bytes = 0;
    if (!mem_size_add1(&bytes, sizeof(double), static_cast<u64>(store->budget))) return ZLMERR_NO_MEMORY;
    store->window = static_cast<double*>(mem_alloc_aligned(a, 32, bytes));
    store->panel_class = static_cast<std::int32_t*>(mem_alloc(a, sizeof(std::int32_t) * static_cast<u64>(n)));
    store->update_offset = static_cast<std::int64_t*>(mem_alloc(a, sizeof(std::int64_t) * static_cast<u64>(n)));
    store->subtree_storage =
        static_cast<std::int64_t*>(mem_alloc(a, sizeof(std::int64_t) * (static_cast<u64>(n) + 1)));
    if (store->window == nullptr || store->panel_class == nullptr || store->update_offset == nullptr ||
        store->subtree_storage == nullptr)
        return ZLMERR_NO_MEMORY;
    store->spare = store->window + store->window_size;
    if (int st = chol_ooc_classify(rec0, store, counter); st != 0) return st;

    const char* workdir = param_str(env, ZLM_PARAM_WORKDIR);
    int rc = sys_make_temp_dir(env, workdir != nullptr ? workdir : ".", kDirectoryPrefix, kDirectoryLimit,
                               store->directory);
    if (rc == ZLMERR_FAIL_OPEN_WRITE) {
        store->directory[0] = '\0';
        return -err_print(env, ZLMERR_FAIL_OPEN_WRITE, workdir != nullptr ? workdir : ".");
    }
    if (rc != 0) {
        store->directory[0] = '\0';
        return rc;
    }
    if (display > 0) {
        zlmchannel* out = env->channel[kChanResults];
        chan_print(env, out, "Creating directory %s for Barrier out-of-core files\n", store->directory);
        chan_print(env, out, "Writing %.0fMB factor matrix and %.0fMB update matrix\n",
                   static_cast<double>(store->factor_size) / kDoublesPerMegabyte,
                   static_cast<double>(store->update_size) / kDoublesPerMegabyte);
        if (display >= 2)
            chan_print(env, out, "Out-of-core factorization with %.0fMB of working storage\n",
                       static_cast<double>(store->budget) / kDoublesPerMegabyte);
    }
    std::int64_t cap = chol_test_ooc_file_capacity > 0 ? chol_test_ooc_file_capacity : kCholOocFileCapacity;
    store->file_capacity = cap;
    store->factor_files = (store->factor_size + cap - 1) / cap;
    store->update_files = (store->update_size + cap - 1) / cap;
    const std::int64_t total = store->factor_files + store->update_files;
    store->files = static_cast<std::FILE**>(mem_calloc(a, static_cast<u64>(total > 0 ? total : 1), sizeof(std::FILE*)));
    if (store->files == nullptr) {
        // Nothing opened yet: the directory alone goes.
        store->factor_files = store->update_files = 0;
        return ZLMERR_NO_MEMORY;
    }
    char name[sizeof store->directory + 32];
    for (std::int64_t i = 0; i < total; ++i) {
        file_name(store, i, name, sizeof name);
        store->files[i] = std::fopen(name, "w+b");
        if (store->files[i] == nullptr) {
            chan_print(env, env->channel[kChanError], "Trouble opening temporary file %s\n", name);
            return ZLMERR_WORK_FILE_OPEN;
        }
    }
    clk_charge(counter, static_cast<u64>(total) + 1);
    return 0;
}

double* chol_ooc_fetch_panel(chol_thread_rec* rec, int s, std::int64_t p, int mode, int* status,
                             detclock* counter) {
    chol_ooc* store = rec->ooc;
    *status = 0;
    const std::int64_t* start = rec->col_start;
    const std::int64_t off = row_offset(rec, s, p);
    if (store->resident_first >= 0 && s >= store->resident_first && s < store->resident_end)
        return store->window + (start[s] - start[store->resident_first]) + off;
    const int n = rec->n;
    u64 walked = 0;
    int first = 0, end = 0;
    if (mode == 0) {
        const int rc = chol_ooc_read(store, 0, start[s] + off, storage_of(rec, s) - off, store->spare, counter);
        if (rc != 0) {
            *status = rc;
            return nullptr;
        }
        return store->spare;
    } else if (mode == 1) {
        first = s;
        end = s;
        while (end < n && start[rec->panel_of[end] + 1] - start[first] <= store->budget) {
            end = rec->panel_of[end] + 1;
            ++walked;
        }
        if (end == s) end = rec->panel_of[s] + 1;
    } else if (mode == 2) {
        end = rec->panel_of[s] + 1;
        first = s;
        while (first > 0) {
            const int before = first_of(rec->panel_of, first - 1);
            if (start[end] - start[before] > store->budget) break;
            first = before;
            ++walked;
        }
    } else {
        return nullptr;
    }
    clk_charge(counter, 2 * walked);
    store->resident_first = -1;
    store->resident_end = -1;
    const int rc = chol_ooc_read(store, 0, start[first], start[end] - start[first], store->window, counter);
    if (rc != 0) {
        *status = rc;
        return nullptr;
    }
    store->resident_first = first;
    store->resident_end = end;
    return store->window + (start[s] - start[first]) + off;
}

}  // namespace zelmo
