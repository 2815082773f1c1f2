// Supernodal symbolic factorization: the structure of L column by column,
// the supernodes, the dense tail, then amalgamation, renumbering, the
// statistics, the in-core decision and the hand-over to the numeric set-up.
//
// A column's structure is its own matrix column below the diagonal joined
// with the unconsumed tails of its children's lists (one mark array), so
// the work per column is that of the entries it touches. A column whose
// structure is its predecessor's minus one entry joins that supernode
// without a list of its own or a sort, and once the remaining columns form
// a full block they are closed at once.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "cholesky/ordering/ordering.hpp"
#include "cholesky/symbolic_parts.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int chol_test_symbolic_plain = 0;
int chol_test_parallel_small = 0;

namespace {

// Hidden barrier parameter: cap on the factor's values in megabytes.
constexpr int kParamFactorSizeCap = 3021;
// Doubles per megabyte.
constexpr double kDoublesPerMegabyte = 131072.0;
// Operations (the sum of squared column counts) below which a factor runs
// on one thread: below it a factorization takes well under a millisecond,
// and its panel hand-overs and the waits at the team's start cost more
// than a second thread gains (80bau3b's 2.4e6 ran slower at two threads
// than at one).
constexpr double kSerialFactorFlops = 1e7;
// Entries of the barrier's vectors (columns and rows) per thread below
// which the iteration's kernels run on the calling thread: a kernel's pass
// costs one or two nanoseconds an entry, and a team run of short passes
// costs more in its start and its waits than the threads save. Measured at
// one, two and eight threads (bench/barrier_kernel_time): dfl001's 12,700
// entries took 0.54, 0.61 and 0.92 ms of kernels an iteration, a generated
// transportation model's 50,000 0.75, 0.83 and 0.97; at 200,000 two
// threads gave 1.23 times and at 800,000 1.58 times.
constexpr double kSerialKernelEntries = 50000.0;
// Operations each thread of a cone barrier's factor is given at least. Its
// factor is refactored two or three times an iteration and every panel
// hand-over, and each matrix product that follows the factor's thread
// count, costs a team dispatch: on generated cone programs from 2e7 to
// 2.4e9 operations the best count came near one thread per 2e8 operations
// (a factor of 2e7 on one thread ran in half the time it took on two,
// 1e9 was fastest on four and slower on eight than on one).
constexpr double kConeFlopsPerThread = 2e8;

// Frees the row lists and values of an earlier analysis.
void drop_structure(zlmenv* env, cholesky_factor* f) {
    mem_free_env(env, &f->values);
    for (std::int32_t j = 0; j < f->n;) {
        mem_free_env(env, &f->col_rows[j]);
        std::int32_t k = j + 1;
        while (k < f->n && f->snode[k] == j) {
            f->col_rows[k] = nullptr;
            ++k;
        }
        j = k;
    }
    for (std::int32_t j = 0; j < f->n; ++j) f->snode[j] = 0;
}

struct sym_work {
    zlmenv* env;
    detclock* counter;
    std::uint64_t units;
    cholesky_factor* f;
    std::int32_t n;
    std::int32_t* mark;
    std::int32_t* list;
    std::int32_t* child_head;
    std::int32_t* child_next;
    std::int32_t* consumed;
    std::int32_t len;
};

inline void add_position(sym_work& w, std::int32_t p) {
    if (w.mark[p] == 0) {
        w.mark[p] = 1;
        w.list[w.len++] = p;
    }
}

// The first column of the supernode column k belongs to.
inline std::int32_t first_of(const cholesky_factor* f, std::int32_t k, const std::int32_t* is_first) {
    return is_first[k] ? k : f->snode[k];
}

}  // namespace

int chol_symbolic(zlmenv* env, cholesky_factor* f, bar_dense_split* split, std::int32_t m, std::int32_t n,
                  char kind, int print, std::int32_t* perm, std::int32_t* iperm, const ord_source* src) {
    if (n <= 0) {
        f->nnz = 0;
        f->flops = 0.0;
        if (f->col_start != nullptr) f->col_start[0] = 0;
        return 0;
    }
    drop_structure(env, f);
    const std::int32_t big = std::max(m, n);
    sym_work w{};
    w.env = env;
    w.counter = clk_current(env);
    w.f = f;
    w.n = n;
    env_array<std::int32_t> mark(env, big);
    env_array<std::int32_t> list(env, big);
    env_array<std::int32_t> child_head(env, n);
    env_array<std::int32_t> child_next(env, n);
    env_array<std::int32_t> consumed(env, n);
    env_array<std::int32_t> is_first(env, n);
    const barrier_state* st = kind == 'b' ? src->state : nullptr;
    const std::int32_t cols = st != nullptr ? st->cols : 0;
    env_array<std::int32_t*> pattern(env, cols);
    env_array<std::int32_t> plen(env, cols);
    if (mark.p == nullptr || list.p == nullptr || child_head.p == nullptr || child_next.p == nullptr ||
        consumed.p == nullptr || is_first.p == nullptr || pattern.p == nullptr || plen.p == nullptr)
        return ZLMERR_NO_MEMORY;
    w.mark = mark.p;
    w.list = list.p;
    w.child_head = child_head.p;
    w.child_next = child_next.p;
    w.consumed = consumed.p;
    std::memset(mark.p, 0, sizeof(std::int32_t) * static_cast<std::size_t>(big));
    for (std::int32_t k = 0; k < n; ++k) {
        child_head[k] = -1;
        consumed[k] = 0;
        is_first[k] = 0;
    }

    // Positions of the rows; with split columns appended behind the rows
    // (kind 1) those keep their own order at the end.
    const bool border = split != nullptr && split->handling == 1;
    const bool mode2 = border && split->kind == 2;
    const std::int32_t d = border ? split->split_count : 0;
    const std::int32_t ns = n - d;
    for (std::int32_t r = 0; r < m; ++r) iperm[r] = -1;
    if (mode2) {
        for (std::int32_t i = 0; i < n; ++i) iperm[perm[i]] = i;
    } else {
        for (std::int32_t i = 0; i < ns; ++i) iperm[perm[i]] = i;
        for (std::int32_t i = ns; i < n; ++i) perm[i] = iperm[i] = i;
    }
    w.units += 2 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m);
    if (border && !mode2) chol_dense_rows(env, st, split, iperm);

    // Column patterns of the normal equations: a column's rows, or the
    // union of its cone's rows.
    const bool grouped = st != nullptr && st->qccount > 0;
    struct group_release {
        zlmenv* env;
        const barrier_state* st;
        std::int32_t** patterns;
        bool on;
        ~group_release() {
            if (on) bar_group_patterns_free(env, st, patterns);
        }
    } release{env, st, pattern.p, false};
    if (st != nullptr) {
        for (std::int32_t j = 0; j < cols; ++j) {
            pattern[j] = st->matind + st->matbeg[j];
            plen[j] = static_cast<std::int32_t>(st->matend[j] - st->matbeg[j]);
        }
        if (grouped) {
            release.on = true;
            if (int rc = bar_group_patterns(env, st, split != nullptr ? split->mark : nullptr, plen.p, pattern.p);
                rc != 0)
                return rc;
        }
    }
    // The cone matrix by vertex.
    std::int64_t* cone_beg = nullptr;
    std::int32_t* cone_adj = nullptr;
    struct cone_release {
        zlmenv* env;
        std::int64_t** beg;
        std::int32_t** adj;
        ~cone_release() {
            mem_free_env(env, beg);
            mem_free_env(env, adj);
        }
    } cone_free{env, &cone_beg, &cone_adj};
    chol_cone_pattern cone{};
    if (kind == 'c') {
        if (int rc = ord_cone_adjacency(env, src->cone, src->col_vertex, n, &cone_beg, &cone_adj); rc != 0) return rc;
        cone = {n, cone_beg, cone_adj, perm, iperm};
    }
    const std::int32_t* dense_mark = split != nullptr ? split->mark : nullptr;

    std::int32_t** rows = f->col_rows;
    std::int32_t* cnt = f->col_count;
    std::int32_t* snode = f->snode;
    for (std::int32_t k = 0; k < n; ++k) {
        w.len = 0;
        add_position(w, k);
        if (kind == 'b') {
            const std::int32_t r = perm[k];
            const bar_row_copy* rc = st->rowcopy;
            if (mode2 && r >= ns) {
                const std::int32_t j = split->split_list[r - ns];
                for (std::int64_t x = st->matbeg[j]; x < st->matend[j]; ++x) {
                    const std::int32_t p = iperm[st->matind[x]];
                    if (p > k) add_position(w, p);
                }
                w.units += 2 * static_cast<std::uint64_t>(st->matend[j] - st->matbeg[j]);
            } else if (mode2 || k < ns) {
                for (std::int64_t e = rc->rowbeg[r]; e < rc->rowbeg[r + 1]; ++e) {
                    const std::int32_t j = rc->colind[e];
                    if (dense_mark != nullptr && dense_mark[j] != 0) continue;
                    const std::int32_t* pj = pattern[j];
                    for (std::int32_t q = 0; q < plen[j]; ++q) {
                        const std::int32_t p = iperm[pj[q]];
                        if (p > k) add_position(w, p);
                    }
                    w.units += 2 * static_cast<std::uint64_t>(plen[j]) + 1;
                }
                if (border) {
                    // The split columns that meet this row: the store is by
                    // position with the columns appended, by row when they
                    // were ordered with the rows.
                    const std::int32_t at = mode2 ? r : k;
                    for (std::int64_t e = split->store_beg[at]; e < split->store_beg[at + 1]; ++e) {
                        const std::int32_t p = iperm[ns + split->store_col[e]];
                        if (p > k) add_position(w, p);
                    }
                    w.units += 2 * static_cast<std::uint64_t>(split->store_beg[at + 1] - split->store_beg[at]);
                }
            }
        } else if (kind == 'q') {
            const std::int32_t c = src->vertex_col[perm[k]];
            const std::int64_t first = src->col_beg[c];
            const std::int64_t end = first + src->col_cnt[c];
            for (std::int64_t x = first; x < end; ++x) {
                const std::int32_t v = src->row_vertex[src->row_ind[x]];
                if (v < 0 || v >= n) return ZLMERR_INDEX_RANGE;
                const std::int32_t p = iperm[v];
                if (p > k) add_position(w, p);
            }
            w.units += 3 * static_cast<std::uint64_t>(end - first);
        } else {
            (void)chol_cone_row_pattern(&cone, k, w.list, w.mark, &w.len, w.counter);
        }
        for (std::int32_t s = child_head[k]; s != -1; s = child_next[s]) {
            const std::int32_t* ls = rows[s];
            for (std::int32_t q = consumed[s]; q < cnt[s]; ++q) add_position(w, ls[q]);
            w.units += 2 * static_cast<std::uint64_t>(cnt[s] - consumed[s]) + 1;
        }
        const std::int32_t count = w.len;
        for (std::int32_t q = 0; q < count; ++q) w.mark[w.list[q]] = 0;
        w.units += 2 * static_cast<std::uint64_t>(count) + 4;
        const std::int32_t remaining = n - k;
        const bool force_dense = !mode2 && k >= ns && count < remaining;
        const bool joins = !force_dense && k > 0 && count + 1 == cnt[k - 1] && cnt[k - 1] >= 2 && rows[k - 1][1] == k;
        const bool tail = count == remaining || force_dense;
        std::int32_t first;
        if (joins) {
            first = first_of(f, k - 1, is_first.p);
            rows[k] = rows[k - 1] + 1;
            snode[k] = first;
            snode[first] = k;
        } else {
            first = k;
            is_first[k] = 1;
            snode[k] = k;
            const std::int32_t len = tail ? remaining : count;
            std::int32_t* own = mem_env_alloc_array<std::int32_t>(env, len);
            if (own == nullptr) return ZLMERR_NO_MEMORY;
            if (tail) {
                for (std::int32_t q = 0; q < len; ++q) own[q] = k + q;
            } else {
                sort_int_asc(count, w.list, w.counter);
                std::memcpy(own, w.list, sizeof(std::int32_t) * static_cast<std::size_t>(count));
            }
            rows[k] = own;
            w.units += static_cast<std::uint64_t>(len);
        }
        cnt[k] = tail ? remaining : count;
        if (tail) {
            // The rest is a full block: one supernode with this column.
            for (std::int32_t j = k + 1; j < n; ++j) {
                cnt[j] = n - j;
                rows[j] = rows[first] + (j - first);
                snode[j] = first;
            }
            snode[first] = n - 1;
            w.units += 3 * static_cast<std::uint64_t>(n - k);
            break;
        }
        // The supernode has used one more entry of its list; the next one is
        // where the rest of its structure goes.
        if (++consumed[first] < cnt[first]) {
            const std::int32_t p = rows[first][consumed[first]];
            child_next[first] = child_head[p];
            child_head[p] = first;
        }
        if ((k & 1023) == 0) {
            clk_charge(w.counter, w.units);
            w.units = 0;
        }
    }
    clk_charge(w.counter, w.units);
    w.units = 0;

    if (chol_test_symbolic_plain == 0) {
        if (int rc = chol_amalgamate(env, f, m); rc != 0) return rc;
    }
    double int_space = 0.0;
    if (int rc = chol_structure_totals(env, f, &int_space); rc != 0) return rc;
    if (chol_test_symbolic_plain != 0) return 0;

    std::int32_t threads =
        kind == 'b' ? (st->threads > 0 && st->threads != kBarThreadsUnset ? st->threads : f->threads) : 1;
    threads = chol_factor_threads(st, f, threads);
    f->serial_kernels = kind == 'b' && threads > 1 && chol_test_parallel_small == 0 &&
                                static_cast<double>(st->rows) + st->cols < kSerialKernelEntries * threads
                            ? 1
                            : 0;
    if (print && param_int(env, ZLM_PARAM_BARDISPLAY) > 0) {
        if (int rc = chol_report_factor(env, f, kind, threads, int_space); rc != 0) return rc;
    }
    // The row lists are 32-bit indexed by supernode.
    if (int_space > 4294967295.0) return ZLMERR_NO_MEMORY;
    const double nnz = static_cast<double>(f->nnz);
    if (f->out_of_core && nnz <= kDoublesPerMegabyte * param_dbl(env, ZLM_PARAM_WORKMEM)) f->out_of_core = 0;
    const double cap = param_dbl(env, kParamFactorSizeCap);
    if (cap < 1e75 && nnz > kDoublesPerMegabyte * cap) return ZLMERR_NO_MEMORY;
    if (!f->out_of_core) {
        std::uint64_t bytes = 0;
        if (!mem_size_add1(&bytes, sizeof(double), static_cast<std::uint64_t>(f->nnz))) return ZLMERR_NO_MEMORY;
        f->values = static_cast<double*>(mem_alloc_aligned(env_allocator(env), 32, bytes > 0 ? bytes : 1));
        if (f->values == nullptr) return ZLMERR_NO_MEMORY;
    }
    return chol_factor_numeric(env, const_cast<barrier_state*>(st), f, split, threads);
}

std::int32_t chol_factor_threads(const barrier_state* st, const cholesky_factor* f, std::int32_t threads) {
    if (threads <= 1 || chol_test_parallel_small != 0) return threads;
    // A small factor is done before a team's hand-overs pay for themselves:
    // on netlib, below about a million operations every extra thread made
    // the barrier slower, and the gain starts near ten million. Such a
    // factor, and the iteration's kernels that follow its thread count, run
    // on the caller's thread.
    if (f->flops < kSerialFactorFlops) return 1;
    // The cone barrier takes no more threads than its factor's work keeps
    // busy; the count depends on the structure alone, so each thread count
    // still gives one result.
    if (st != nullptr && st->kind == 2) {
        const double busy = std::floor(f->flops / kConeFlopsPerThread);
        if (busy < threads) return busy < 1.0 ? 1 : static_cast<std::int32_t>(busy);
    }
    return threads;
}

int chol_symbolic_normal(zlmenv* env, barrier_work* work, int print) {
    cholesky_factor* f = work->factor;
    ord_source src{};
    src.kind = 'b';
    src.state = work->state;
    src.factor = f;
    src.split = work->dense;
    return chol_symbolic(env, f, work->dense, work->state->rows, f->n, 'b', print, f->perm, f->iperm, &src);
}

int chol_symbolic_q(zlmenv* env, cholesky_factor* factor, std::int32_t n, const std::int32_t* vertex_col,
                    const std::int64_t* col_beg, const std::int32_t* col_cnt, const std::int32_t* row_ind,
                    const std::int32_t* row_vertex, std::int32_t* perm, std::int32_t* iperm) {
    ord_source src{};
    src.kind = 'q';
    src.n = n;
    src.vertex_col = vertex_col;
    src.col_beg = col_beg;
    src.col_cnt = col_cnt;
    src.row_ind = row_ind;
    src.row_vertex = row_vertex;
    return chol_symbolic(env, factor, nullptr, n, n, 'q', 1, perm, iperm, &src);
}

int chol_symbolic_cone(zlmenv* env, const qconstr* cone, const std::int32_t* col_vertex) {
    if (cone->var_count <= 0) return 0;
    cholesky_factor* f = cone->factor;
    if (f == nullptr || col_vertex == nullptr) return ZLMERR_NULL_POINTER;
    ord_source src{};
    src.kind = 'c';
    src.n = cone->var_count;
    src.cone = cone;
    src.col_vertex = col_vertex;
    return chol_symbolic(env, f, nullptr, cone->var_count, cone->var_count, 'c', 1, f->perm, f->iperm, &src);
}

}  // namespace zelmo
