// Set-up of the numeric factorization: panels, update lists, tasks and the
// per-thread records, built once per symbolic structure (the records again
// when the thread count changes); their release; reading one column.
#include <atomic>
#include <climits>
#include <cstring>
#include <new>

#include "barrier/barrier_records.hpp"
#include "cholesky/blas_calls.hpp"
#include "cholesky/dense_kernels.hpp"
#include "cholesky/numeric.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/threads_count.hpp"

namespace zelmo {

namespace {

constexpr int kParamKernelOptions = 3026;
constexpr int kParamLockBits = 3041;

using u64 = std::uint64_t;

// First column of the supernode (or panel, with panel_of) holding j.
inline int first_of(const std::int32_t* map, int j) { return map[j] < j ? map[j] : j; }

// Row list of column j: the tail of its supernode's list from j's place on.
inline const std::int32_t* rows_of(const cholesky_factor* f, int j) {
    const int s = first_of(f->snode, j);
    return f->col_rows[s] + (j - s);
}

// Parent of the supernode or panel whose first column is s and whose last
// is e: the first column of the unit holding the first row below its
// diagonal block; n for none.
inline int parent_of(const cholesky_factor* f, const std::int32_t* map, int s, int e) {
    const int w = e - s + 1;
    if (f->col_count[s] <= w) return f->n;
    return first_of(map, rows_of(f, s)[w]);
}

// A library that cannot take concurrent calls would make the threads
// queue for it: by default a parallel run then forms its products with the
// own kernels. A setting that asks for BLAS explicitly keeps it (the calls
// take turns).
int option_bits_for(const zlmenv* env, int threads) {
    const int setting = param_int(env, kParamKernelOptions);
    int bits = chol_option_bits_from(setting);
    if (setting == 0 && threads > 1 && !chol_blas_reentrant()) bits &= ~kCholUseBlas;
    return bits;
}

void free_records(zlmenv* env, chol_thread_rec** slot) {
    chol_thread_rec* rec = *slot;
    if (rec == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &rec[0].bscratch);
    mem_free_and_null(a, &rec[0].jobs);
    mem_free_and_null(a, &rec[0].narrow_rows);
    mem_free_and_null(a, &rec[0].narrow_at);
    mem_free_and_null(a, &rec[0].border_block);
    mem_free_and_null(a, &rec[0].border_slot);
    if (rec[0].spin != nullptr) {
        void* p = const_cast<int*>(rec[0].spin);
        mem_free(a, p);
        rec[0].spin = nullptr;
    }
    if (rec[0].mutex != nullptr) {
        pthread_mutex_destroy(rec[0].mutex);
        mem_free_and_null(a, &rec[0].mutex);
    }
    const int t = rec[0].threads;
    for (int i = 0; i < t; ++i) clk_counter_free(env, &rec[i].own);
    mem_free_and_null(a, slot);
}

// Steps that every set-up runs for the records of the current thread count:
// per-thread slices, tick counters, the matrix split of the barrier's
// kernels, the timers.
int setup_threads(zlmenv* env, cholesky_factor* f, chol_thread_rec* rec, int threads,
                  detclock* counter) {
    const int n = f->n;
    for (int i = 0; i < threads; ++i) {
        chol_thread_rec& r = rec[i];
        if (i > 0) {
            detclock* own = r.own;
            std::memcpy(&r, &rec[0], sizeof r);
            r.own = own;
        }
        r.number = i;
        r.status = 0;
        r.iscratch = f->thr_iscratch + static_cast<std::int64_t>(i) * (n + 1);
        r.posmap = f->thr_posmap + static_cast<std::int64_t>(i) * n;
        r.dscratch = f->thr_dbuf + static_cast<std::int64_t>(i) * f->buf_len;
        r.bscratch = rec[0].bscratch + static_cast<std::int64_t>(i) * kCholBlockScratch;
        if (r.own == nullptr) {
            r.own = clk_counter_new(env, counter);
            if (r.own == nullptr) return ZLMERR_NO_MEMORY;
        }
    }
    // Record 0 keeps the base of the block scratch in its own slice.
    barrier_state* p = rec[0].problem;
    if (p != nullptr) {
        // Columns by equal shares of the nonzeros.
        const std::int64_t z = p->nnz;
        std::int64_t done = 0;
        int j = 0;
        for (int k = 0; k < threads; ++k) {
            const std::int64_t limit = done + (z - done) / (threads - k) + 1;
            const int first = j;
            while (j < p->cols && done < limit) {
                done += p->matend[j] - p->matbeg[j];
                ++j;
            }
            if (k == threads - 1) j = p->cols;
            rec[k].col_first = first;
            rec[k].col_end = j;
        }
        const int m = p->rows;
        const bar_row_copy* rc = p->rowcopy;
        if (rc != nullptr && rc->val != nullptr) {
            const std::int64_t zr = rc->rowbeg[m];
            std::int64_t rdone = 0;
            int r = 0;
            for (int k = 0; k < threads; ++k) {
                const std::int64_t limit = rdone + (zr - rdone) / (threads - k) + 1;
                const int first = r;
                while (r < m && rdone < limit) {
                    rdone += rc->rowbeg[r + 1] - rc->rowbeg[r];
                    ++r;
                }
                if (k == threads - 1) r = m;
                rec[k].row_first = first;
                rec[k].row_end = r;
            }
        } else {
            const int q = m / threads;
            for (int k = 0; k < threads; ++k) {
                const std::int64_t a = static_cast<std::int64_t>(q + 1) * k;
                const std::int64_t b = static_cast<std::int64_t>(q + 1) * (k + 1);
                rec[k].row_first = static_cast<int>(a < m ? a : m);
                rec[k].row_end = static_cast<int>(b < m ? b : m);
            }
        }
        clk_charge(counter, static_cast<u64>(p->cols) + static_cast<u64>(m) + 2u * threads);
    }
    if (f->m > n)
        for (int i = 0; i < threads; ++i)
            std::memset(rec[i].dscratch + n, 0, sizeof(double) * static_cast<std::size_t>(f->m - n));
    clk_timer_start(env, &rec[0].solve_timer);
    clk_timer_start(env, &rec[0].iter_timer);
    for (int i = 1; i < threads; ++i) {
        rec[i].solve_timer = rec[0].solve_timer;
        rec[i].iter_timer = rec[0].iter_timer;
    }
    return 0;
}

// The sweeps' copy of the one-column panels' row lists, for an in-core
// factor. Each such panel's list is its own allocation from the symbolic
// analysis; on a factor of thousands of them (fit2p: 2,990 panels with a
// dozen border rows each) the sweeps spend a tenth of their time finding
// them, and back to back they are read as one stream.
int build_narrow_rows(zlmenv* env, cholesky_factor* f, chol_thread_rec* rec, detclock* counter) {
    const int n = f->n;
    const int threads = rec[0].threads;
    if (f->out_of_core != 0 && f->values == nullptr) return 0;
    std::int64_t total = 0;
    int panels = 0;
    for (int j = 0; j < n; ++j)
        if (f->panel_of[j] == j && f->col_count[j] > 1) {
            total += f->col_count[j];
            ++panels;
        }
    clk_charge(counter, static_cast<u64>(n));
    if (panels == 0) return 0;
    chol_thread_rec& r0 = rec[0];
    if (!mem_env_take(env, &r0.narrow_rows, total) || !mem_env_take(env, &r0.narrow_at, n))
        return ZLMERR_NO_MEMORY;
    std::int64_t at = 0;
    for (int j = 0; j < n; ++j) {
        r0.narrow_at[j] = at;
        if (f->panel_of[j] != j || f->col_count[j] <= 1) continue;
        const int sn = f->snode[j] < j ? f->snode[j] : j;
        std::memcpy(r0.narrow_rows + at, f->col_rows[sn] + (j - sn),
                    sizeof(std::int32_t) * static_cast<std::size_t>(f->col_count[j]));
        at += f->col_count[j];
    }
    clk_charge(counter, static_cast<u64>(total));
    for (int i = 1; i < threads; ++i) {
        rec[i].narrow_rows = r0.narrow_rows;
        rec[i].narrow_at = r0.narrow_at;
    }
    return 0;
}

// Column j is a one-column panel whose rows below the diagonal all lie in
// the root from column root on.
bool in_border(const cholesky_factor* f, const chol_thread_rec& r0, int j, int root) {
    if (f->panel_of[j] != j || f->col_count[j] <= 1) return false;
    const std::int32_t* rows = r0.narrow_rows + r0.narrow_at[j];
    for (std::int64_t k = 1; k < f->col_count[j]; ++k)
        if (rows[k] < root) return false;
    return true;
}

// The border block of an in-core factor with one-column panels (see the
// record). It is kept when the root is at most kCholBorderBlockWidth
// columns wide and the dense columns hold at most kCholBorderBlockFill
// values per list entry they stand for: a dozen of 25 root rows per
// column (fit2p) is about two. Only record 0 has it; the sweeps on the
// calling thread run on that record.
int build_border_block(zlmenv* env, cholesky_factor* f, chol_thread_rec* rec, detclock* counter) {
    chol_thread_rec& r0 = rec[0];
    r0.border_block = nullptr;
    r0.border_slot = nullptr;
    r0.border_live = 0;
    r0.border_stamp = 0;
    const int n = f->n;
    if (r0.narrow_rows == nullptr || n < 2) return 0;
    const int root = first_of(f->snode, n - 1);
    const int width = n - root;
    if (width < 2 || width > kCholBorderBlockWidth) return 0;
    std::int64_t entries = 0;
    std::int32_t kept = 0;
    for (int j = 0; j < root; ++j) {
        if (!in_border(f, r0, j, root)) continue;
        entries += f->col_count[j] - 1;
        ++kept;
    }
    clk_charge(counter, static_cast<u64>(root));
    const std::int32_t stride = (width + 1) / 2 * 2;
    if (kept == 0 || static_cast<std::int64_t>(kept) * stride > kCholBorderBlockFill * entries) return 0;
    if (!mem_env_take(env, &r0.border_slot, n)) return ZLMERR_NO_MEMORY;
    const std::int64_t values = static_cast<std::int64_t>(kept) * stride;
    if (!mem_env_take(env, &r0.border_block, values)) return ZLMERR_NO_MEMORY;
    std::memset(r0.border_block, 0, sizeof(double) * static_cast<std::size_t>(values));
    std::int32_t slot = 0;
    for (int j = 0; j < n; ++j) {
        r0.border_slot[j] = j < root && in_border(f, r0, j, root) ? slot++ : -1;
    }
    r0.border_first = root;
    r0.border_stride = stride;
    clk_charge(counter, static_cast<u64>(n) + static_cast<u64>(kept));
    return 0;
}

// A factor whose values were left out of memory gets its store, and every
// record points at it.
int ooc_setup_if_needed(zlmenv* env, cholesky_factor* f) {
    chol_thread_rec* rec = f->numeric;
    if (!f->out_of_core || f->values != nullptr || f->n <= 0) {
        for (int i = 0; i < rec[0].threads; ++i) rec[i].ooc = nullptr;
        return 0;
    }
    const int st = chol_ooc_setup(env, &rec[0], &f->ooc);
    for (int i = 0; i < rec[0].threads; ++i) rec[i].ooc = &f->ooc;
    return st;
}

// Panels, their storage bound and the update lists; 0, 1001 or 1810.
int build_panels(zlmenv* env, cholesky_factor* f, chol_thread_rec* r0, detclock* counter) {
    const int n = f->n;
    const int limit = r0->width_limit;
    std::memcpy(f->panel_of, f->snode, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    for (int s = 0; s < n; s = f->snode[s] + 1) {
        const int e = f->snode[s];
        if (e - s + 1 <= limit) continue;
        for (int a = s; a <= e; a += limit) {
            const int b = a + limit - 1 < e ? a + limit - 1 : e;
            f->panel_of[a] = b;
            for (int j = a + 1; j <= b; ++j) f->panel_of[j] = a;
        }
    }
    std::int64_t max_storage = 0;
    for (int s = 0; s < n; s = f->panel_of[s] + 1) {
        const std::int64_t w = f->panel_of[s] - s + 1;
        const std::int64_t r = f->col_count[s];
        if (r > INT64_MAX / w) return ZLMERR_OVERFLOW;
        const std::int64_t st = chol_panel_storage(r, w);
        if (st > max_storage) max_storage = st;
    }
    r0->max_panel_storage = max_storage;

    // Update lists: one entry per (source, target) for each run of the
    // source's rows below its diagonal block that falls in one target.
    std::int32_t* count = f->thr_iscratch;
    std::memset(count, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n + 1));
    u64 entries_seen = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int p = 0; p < n; p = f->panel_of[p] + 1) {
            const int w = f->panel_of[p] - p + 1;
            const std::int64_t r = f->col_count[p];
            const std::int32_t* rows = rows_of(f, p);
            std::int64_t k = w;
            while (k < r) {
                const int t = first_of(f->panel_of, rows[k]);
                if (pass == 0) {
                    ++count[t];
                } else {
                    const std::int64_t slot = f->pull_start[t] + count[t]++;
                    f->pull_src[slot] = p;
                    f->pull_pos[slot] = static_cast<std::int32_t>(k);
                }
                const int end = f->panel_of[t] < t ? t : f->panel_of[t];
                while (k < r && rows[k] <= end) ++k;
            }
            entries_seen += static_cast<u64>(r - w) + 1;
        }
        if (pass == 0) {
            f->pull_start[0] = 0;
            for (int j = 0; j < n; ++j) f->pull_start[j + 1] = f->pull_start[j] + count[j];
            mem_allocator* a = env_allocator(env);
            mem_free_and_null(a, &f->pull_src);
            mem_free_and_null(a, &f->pull_pos);
            const std::int64_t len = f->pull_start[n];
            if (len > (std::int64_t{1} << 62) - 5) return ZLMERR_NO_MEMORY;
            f->pull_src = mem_env_alloc_array<std::int32_t>(env, len > 0 ? len : 1);
            f->pull_pos = mem_env_alloc_array<std::int32_t>(env, len > 0 ? len : 1);
            if (f->pull_src == nullptr || f->pull_pos == nullptr) {
                mem_free_and_null(a, &f->pull_src);
                mem_free_and_null(a, &f->pull_pos);
                return ZLMERR_NO_MEMORY;
            }
            std::memset(count, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n + 1));
        }
    }
    clk_charge(counter, 3 * static_cast<u64>(n) + 3 * entries_seen);
    return 0;
}

// Work estimates per supernode and the task list.
void build_tasks(cholesky_factor* f, chol_thread_rec* r0, barrier_state* problem,
                 const bar_dense_split* dense, int threads, detclock* counter) {
    const int n = f->n;
    double* v = r0->dscratch;  // n + 1 doubles; the dense buffer holds at least 2n
    std::memset(v, 0, sizeof(double) * static_cast<std::size_t>(n + 1));
    if (problem != nullptr)
        chol_assembly_row_work(problem, v, dense != nullptr ? dense->mark : nullptr, counter);
    u64 seen = 0;
    for (int s = 0; s < n; s = f->snode[s] + 1) {
        const double w = f->snode[s] - s + 1;
        const std::int64_t r = f->col_count[s];
        const std::int64_t below = r - static_cast<std::int64_t>(w);
        v[s] += w * (w + 1) * (2 * w + 1) / 6 + static_cast<double>(below) * w * w;
        const std::int32_t* rows = rows_of(f, s) + static_cast<std::int64_t>(w);
        for (std::int64_t j = 0; j < below; ++j)
            v[rows[j]] += 2 * w * static_cast<double>(below - j);
        seen += static_cast<u64>(below) + 1;
    }
    for (int s = 0; s < n; s = f->snode[s] + 1) {
        const int e = f->snode[s];
        double sum = 0.0;
        for (int j = s; j <= e; ++j) sum += v[j];
        v[s] = sum;
        v[parent_of(f, f->snode, s, e)] += sum;
    }
    const double total = v[n];
    std::int32_t* b = r0->iscratch;  // boundaries, n + 1 at most
    int count = 0;
    b[0] = 0;
    if (total < kCholOneTaskWork) {
        b[++count] = n;
    } else {
        double x = total / threads / 10.0;
        if (x < kCholOneTaskWork) x = kCholOneTaskWork;
        for (int s = 0; s < n; s = f->snode[s] + 1) {
            const int e = f->snode[s];
            const int q = parent_of(f, f->snode, s, e);
            if (v[s] >= x) {
                for (int a = s; a <= e; a = f->panel_of[a] + 1) b[++count] = f->panel_of[a] + 1;
            } else if (v[q] >= x) {
                b[++count] = e + 1;
            }
        }
        if (b[count] != n) b[++count] = n;
    }
    r0->task_count = count;
    if (f->task_first != nullptr) {
        // Subtree tasks first: they depend on nothing outside themselves,
        // so every thread starts on independent work.
        int t = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int k = 0; k < count; ++k) {
                const bool single = f->panel_of[b[k]] + 1 == b[k + 1];
                if (single == (pass == 1)) {
                    f->task_first[t] = b[k];
                    f->task_end[t] = b[k + 1];
                    ++t;
                }
            }
    }
    clk_charge(counter, 3 * static_cast<u64>(n) + 2 * seen + 2 * static_cast<u64>(count));
}

}  // namespace

int chol_option_bits_from(int setting) {
    if (setting == 0)
        return kCholUseBlas | (chol_paired_kernel_available() ? kCholPairedKernel : 0);
    if (setting > 0) return setting & (kCholPairedKernel | kCholUseBlas);
    return 0;
}

int chol_lock_bits_from(int setting, int packages) {
    if (setting == -1) return 0;
    if (setting == 0) return packages == 1 ? (kCholSpinFactor | kCholSpinBackward | kCholSpinForward) : 0;
    return setting;
}

int chol_panel_width_limit(double factor_work, double critical_path, double formation_work,
                           int threads) {
    int wide;
    if (critical_path > 0.0) {
        const double x = factor_work / critical_path / threads;
        if (!(x < 2147483647.0)) return kCholMaxPanelWidth;
        const int k = static_cast<int>(x);
        wide = (k / 2) & ~1;
    } else {
        wide = kCholMaxPanelWidth;
    }
    const int floor = factor_work < formation_work ? kCholFormationPanelWidth : kCholMinPanelWidth;
    if (wide < floor) return floor;
    return wide < kCholMaxPanelWidth ? wide : kCholMaxPanelWidth;
}

int chol_factor_numeric(zlmenv* env, barrier_state* problem, cholesky_factor* f,
                        bar_dense_split* dense, int threads) {
    if (f == nullptr || threads < 1) return ZLMERR_NO_MEMORY;
    // The factor's per-thread slices and task arrays are sized at its
    // creation: a larger team would run past them, so it gets what the
    // factor was made for.
    if (threads > f->threads) threads = f->threads > 0 ? f->threads : 1;
    if (threads > 1 && f->task_first == nullptr) threads = 1;
    mem_allocator* a = env_allocator(env);
    detclock* counter = clk_current(env);
    const int n = f->n;

    if (f->numeric != nullptr) {
        chol_thread_rec* rec = f->numeric;
        const int old = rec[0].threads;
        if (old == threads) return 0;
        void* grown = mem_realloc(a, rec, sizeof(chol_thread_rec) * static_cast<u64>(threads));
        if (grown == nullptr) {
            chol_free_numeric(env, f);
            return ZLMERR_NO_MEMORY;
        }
        rec = static_cast<chol_thread_rec*>(grown);
        f->numeric = rec;
        // Counters of records beyond the new count go; new records start
        // without one.
        for (int i = threads; i < old; ++i) clk_counter_free(env, &rec[i].own);
        for (int i = old; i < threads; ++i) rec[i].own = nullptr;
        rec[0].threads = threads;
        rec[0].env = env;
        rec[0].option_bits = option_bits_for(env, threads);
        int st = 0;
        void* jobs = mem_realloc(a, rec[0].jobs, sizeof(thr_task) * static_cast<u64>(threads));
        if (jobs == nullptr) st = ZLMERR_NO_MEMORY;
        if (st == 0) {
            rec[0].jobs = static_cast<thr_task*>(jobs);
            for (int i = 0; i < threads; ++i) rec[0].jobs[i] = thr_task{nullptr, &rec[i]};
            if (2147483647 / threads < kCholBlockScratch) st = ZLMERR_OVERFLOW;
        }
        if (st == 0) {
            mem_free_and_null(a, &rec[0].bscratch);
            rec[0].bscratch = static_cast<double*>(
                mem_alloc_aligned(a, 32, sizeof(double) * kCholBlockScratch * static_cast<u64>(threads)));
            if (rec[0].bscratch == nullptr) st = ZLMERR_NO_MEMORY;
        }
        if (st == 0) st = setup_threads(env, f, rec, threads, counter);
        if (st == 0) st = ooc_setup_if_needed(env, f);
        if (st != 0) chol_free_numeric(env, f);
        return st;
    }

    auto* rec = static_cast<chol_thread_rec*>(
        mem_calloc(a, static_cast<u64>(threads), sizeof(chol_thread_rec)));
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    f->numeric = rec;
    chol_thread_rec& r0 = rec[0];
    r0.threads = threads;
    r0.env = env;
    r0.problem = problem;
    r0.col_rows = f->col_rows;
    r0.col_count = f->col_count;
    r0.col_start = f->col_start;
    r0.snode = f->snode;
    r0.panel_of = f->panel_of;
    r0.pull_start = f->pull_start;
    r0.option_bits = option_bits_for(env, threads);
    r0.number = 0;
    r0.n = n;
    r0.nnz = f->nnz;
    r0.factor_work = f->flops;
    r0.values = f->values;
    r0.diag = f->diag;
    r0.diag_ref = f->diag_ref;
    r0.task_first = f->task_first;
    r0.task_end = f->task_end;
    r0.done = f->panel_done;
    r0.ratio_target = &f->pivot_ratio;
    r0.min_pivot = 1e75;
    clk_timer_init(&r0.solve_timer);
    clk_timer_init(&r0.iter_timer);

    int st = 0;
    r0.mutex = static_cast<pthread_mutex_t*>(mem_alloc(a, sizeof(pthread_mutex_t)));
    if (r0.mutex == nullptr) {
        st = ZLMERR_NO_MEMORY;
    } else if (pthread_mutex_init(r0.mutex, nullptr) != 0) {
        mem_free_and_null(a, &r0.mutex);
        st = ZLMERR_THREAD_FAILED;
    }
    if (st == 0) {
        auto* spin = static_cast<int*>(mem_alloc(a, sizeof(int)));
        if (spin == nullptr) {
            st = ZLMERR_NO_MEMORY;
        } else {
            *spin = 0;
            r0.spin = spin;
        }
    }
    if (st == 0) {
        r0.lock_bits = chol_lock_bits_from(param_int(env, kParamLockBits), thr_package_count_raw());
        r0.jobs = static_cast<thr_task*>(mem_alloc(a, sizeof(thr_task) * static_cast<u64>(threads)));
        if (r0.jobs == nullptr) st = ZLMERR_NO_MEMORY;
    }
    if (st == 0) {
        for (int i = 0; i < threads; ++i) r0.jobs[i] = thr_task{nullptr, &rec[i]};
        r0.formation_work =
            problem != nullptr ? chol_assembly_work(problem, dense != nullptr ? dense->mark : nullptr, counter)
                               : 0.0;
        r0.iscratch = f->thr_iscratch;
        r0.posmap = f->thr_posmap;
        r0.dscratch = f->thr_dbuf;

        // Critical path: the longest chain of columns up the elimination
        // tree, each weighted by three times its count.
        double* cp = r0.dscratch;
        std::memset(cp, 0, sizeof(double) * static_cast<std::size_t>(n + 1));
        for (int i = 0; i < n; ++i) {
            const int c = f->col_count[i];
            const int p = c >= 2 ? rows_of(f, i)[1] : n;
            const double via = cp[i] + 3.0 * c;
            if (via > cp[p]) cp[p] = via;
        }
        clk_charge(counter, 3 * static_cast<u64>(n));
        r0.width_limit = chol_panel_width_limit(f->flops, cp[n], r0.formation_work, threads);
        st = build_panels(env, f, &r0, counter);
        r0.pull_src = f->pull_src;
        r0.pull_pos = f->pull_pos;
    }
    if (st == 0) {
        build_tasks(f, &r0, problem, dense, threads, counter);
        if (2147483647 / threads < kCholBlockScratch) st = ZLMERR_OVERFLOW;
    }
    if (st == 0) {
        r0.bscratch = static_cast<double*>(
            mem_alloc_aligned(a, 32, sizeof(double) * kCholBlockScratch * static_cast<u64>(threads)));
        if (r0.bscratch == nullptr) st = ZLMERR_NO_MEMORY;
    }
    if (st == 0) st = setup_threads(env, f, rec, threads, counter);
    if (st == 0) st = ooc_setup_if_needed(env, f);
    if (st == 0) st = build_narrow_rows(env, f, rec, counter);
    if (st == 0) st = build_border_block(env, f, rec, counter);
    if (st != 0) chol_free_numeric(env, f);
    return st;
}

void chol_border_block_fill(chol_thread_rec* rec, detclock* counter) {
    double* block = rec->border_block;
    if (block == nullptr || rec->values == nullptr) return;
    const int root = rec->border_first;
    const std::int64_t stride = rec->border_stride;
    u64 entries = 0;
    for (int j = 0; j < root; ++j) {
        const std::int32_t slot = rec->border_slot[j];
        if (slot < 0) continue;
        const std::int64_t r = rec->col_count[j];
        const std::int32_t* rows = rec->narrow_rows + rec->narrow_at[j];
        const double* v = rec->values + rec->col_start[j];
        double* col = block + slot * stride;
        for (std::int64_t k = 1; k < r; ++k) col[rows[k] - root] = v[k];
        entries += static_cast<u64>(r - 1);
    }
    clk_charge(counter, static_cast<u64>(root) + entries);
}

void chol_free_numeric(zlmenv* env, cholesky_factor* f) {
    if (f == nullptr) return;
    // Files and directory go with the numeric part, on every failure too.
    chol_ooc_remove(&f->ooc, clk_current(env));
    free_records(env, &f->numeric);
}

void chol_get_column(const chol_thread_rec* rec, int j, int* count, std::int32_t* rows,
                     double* values, detclock* counter) {
    const int s = first_of(rec->panel_of, j);
    const std::int64_t w = rec->panel_of[s] - s + 1;
    const std::int64_t r = rec->col_count[s];
    const std::int64_t d = j - s;
    const int sn = first_of(rec->snode, s);
    const std::int32_t* list = rec->col_rows[sn] + (s - sn);
    const double* base = rec->values + rec->col_start[s];
    std::int64_t out = 0;
    for (std::int64_t i = d; i < r; ++i, ++out) {
        rows[out] = list[i];
        values[out] = base[chol_panel_entry(i, d, w)];
    }
    *count = static_cast<int>(r - d);
    clk_charge(counter, 4 * static_cast<u64>(r - d));
}

}  // namespace zelmo
