// The fresh factorization's main sequence and the completion of a factor:
// the dense kernel for a dense tail, the stability test, L bounds, the
// row-wise copy of L, the column copy of U and the row-wise copy of U.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cholesky/blas_calls.hpp"
#include "env/env.hpp"
#include "lu/fresh_work.hpp"
#include "lu/lu.hpp"
#include "lu/lu_refactor.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Rows of the dense block that take the earlier steps together, and the
// width of the column strips they take them in: a strip of a tile (32 rows
// of 128 entries, 32 KB in double) stays in the first-level cache while
// every earlier U row's piece of it streams past, so each U entry read
// serves the whole tile and the tile's own entries are not reloaded once
// per step (CONT-101's dense block of 1,917 rows: about 1.5 times faster
// than whole rows in tiles of eight, on a loaded machine).
constexpr std::int32_t kDenseTile = 32;
constexpr std::int32_t kDenseStrip = 128;
// Tails from this many rows go to the library's blocked LU. Below it the
// tiled loop keeps its block in the cache and is as fast; the simplex
// bases of LPs rarely leave tails this large, so their factors stay those
// of the loop.
constexpr std::int32_t kDenseLibraryMin = 512;

template <class V, class P>
P saturated_sum(std::int64_t a, std::int64_t b) {
    const double s = static_cast<double>(a) + static_cast<double>(b);
    if (s >= static_cast<double>(lu_pos_limit<P>())) return static_cast<P>(lu_pos_limit<P>());
    return static_cast<P>(a + b);
}

}  // namespace

// A large square tail by the BLAS library's blocked LU, in place, which
// runs the elimination several times faster than the loop below once the
// block no longer fits the cache. The pivot rule is the loop's: the block
// is handed over as its transpose (row-major is column-major transposed),
// so the library's partial pivoting down a column is the loop's search
// along a row, its row swaps are the loop's column swaps, and it leaves
// the array as the loop does (scaled U rows right of the diagonal, the
// unscaled multipliers below it). The values differ from the loop's in
// rounding only: the library sums its updates in blocks. False when a
// pivot falls below the tolerance (D is then spent, and the caller loads
// it again for the loop, which marks the rows without a pivot for the
// repair) or without memory for the pivot list (D untouched).
template <class V, class P>
bool FreshWork<V, P>::dense_library_factor(V* D, std::int32_t R, const std::int32_t* rows, std::int32_t* cols,
                                           V* inv_of, std::int32_t* step_of) {
    if constexpr (!std::is_same_v<V, double>) {
        (void)D, (void)R, (void)rows, (void)cols, (void)inv_of, (void)step_of;
        return false;
    } else {
        env_array<int> piv(env, R);
        if (piv.p == nullptr) return false;
        chol_blas_getrf(R, R, D, R, piv.p);
        for (std::int32_t s = 0; s < R; ++s)
            if (!(lu_abs(D[static_cast<std::int64_t>(s) * R + s]) >= tol)) return false;
        for (std::int32_t s = 0; s < R; ++s)
            if (const std::int32_t pc = piv.p[s] - 1; pc != s) std::swap(cols[s], cols[pc]);
        for (std::int32_t s = 0; s < R; ++s) {
            const double p = D[static_cast<std::int64_t>(s) * R + s];
            record_pivot(rows[s], cols[s], p);
            inv_of[s] = 1.0 / p;
            step_of[s] = steps;
            ++steps;
        }
        lu_dense_library_runs.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
}

// Dense LU of the rows and positions the sparse loop left: rows in their
// bucket order, pivoting inside the current row. The block may have more
// positions than rows (or fewer); each dense row searches only the columns
// that exist, so nothing is written past the arrays.
template <class V, class P>
int FreshWork<V, P>::dense_kernel() {
    std::int32_t R = 0, C = 0;
    std::int32_t* rows = list;
    std::int32_t* cols = rowlist;
    for (std::int32_t c = 0; c <= N; ++c)
        for (std::int32_t i = rheads[c]; i != kCandNone; i = rnodes[i].next)
            if (row_done[i] == 0) rows[R++] = i;
    for (std::int32_t c = 0; c <= m; ++c)
        for (std::int32_t q = cheads[c]; q != kCandNone; q = cnodes[q].next)
            if (pos_done[q] == 0) cols[C++] = q;
    if (R == 0) return 0;
    const double cells = static_cast<double>(R) * static_cast<double>(C + 1);
    const double lroom = static_cast<double>(R) * static_cast<double>(std::max(R, C));
    if (cells > static_cast<double>(lu_pos_limit<P>()) || lroom > static_cast<double>(lu_pos_limit<P>()))
        return kLuPosOverflow;
    f->tri_nnz += 2.0 * R * static_cast<double>(R) * R / 3.0;
    V* D = mem_env_alloc_array<V>(env, static_cast<std::int64_t>(R) * std::max(C, 1));
    if (D == nullptr) return kLuDenseNoMemory;
    env_array<V> inv_of(env, R);           // inverse pivot of row s's step
    env_array<std::int32_t> step_of(env, R);  // step of row s, -1 when it found no pivot
    if (inv_of.p == nullptr || step_of.p == nullptr) {
        mem_free_env(env, &D);
        return kLuDenseNoMemory;
    }
    // The block from the rows, through the column of each position inside
    // it; loaded again for the loop when the library gives the block back.
    for (std::int32_t j = 0; j < C; ++j) mark[cols[j]] = j + 1;
    auto load = [&]() {
        std::fill(D, D + static_cast<std::int64_t>(R) * C, V(0));
        for (std::int32_t s = 0; s < R; ++s) {
            const std::int32_t r = rows[s];
            for (std::int64_t t = rstart[r]; t < rstart[r] + rcount[r]; ++t)
                D[static_cast<std::int64_t>(s) * C + mark[rind[t]] - 1] = rval[t];
        }
    };
    load();
    bool factored = false;
    if constexpr (std::is_same_v<V, double>) {
        if (R == C && R >= kDenseLibraryMin) {
            factored = dense_library_factor(D, R, rows, cols, inv_of.p, step_of.p);
            if (!factored) load();
        }
    }
    for (std::int32_t j = 0; j < C; ++j) mark[cols[j]] = 0;
    for (std::int32_t s = 0; s < R; ++s) {
        const std::int32_t r = rows[s];
        if (rstart[r] >= 1 && rind[rstart[r] - 1] == r) rind[rstart[r] - 1] = -1;
        for (std::int64_t t = rstart[r]; t < rstart[r] + rcount[r]; ++t) rind[t] = -1;
    }
    clk_charge(clk, static_cast<std::uint64_t>(R + C) + static_cast<std::uint64_t>(std::max<std::int64_t>(active, 0)));
    // Room for L and U: at most R(R-1) entries together.
    const std::int64_t need = static_cast<std::int64_t>(lroom);
    if (lnext + 1 - rfend < need) {
        rowfile_compact();
        if (lnext + 1 - rfend < need && rowfile_grow(need - (lnext + 1 - rfend)) != 0) {
            mem_free_env(env, &D);
            return kLuDenseNoMemory;
        }
    }
    int status = 0;
    std::int64_t lwritten = 0, uwritten = 0, pivots = 0;
    std::uint64_t units = 0;
    auto at = [&](std::int32_t i, std::int32_t j) -> V& { return D[static_cast<std::int64_t>(i) * C + j]; };
    // Row by row, in tiles of kDenseTile rows: a tile first takes every
    // earlier step, each U row read once for the whole tile, then its own
    // rows pivot in turn. Each entry still receives the same updates, with
    // the same operands, in the same step order as a step-by-step sweep of
    // the whole block, so pivots and values are the same to the bit; only
    // the block is streamed through the cache once per tile rather than
    // once per step. The L columns are written at the end, in step order,
    // from the multipliers left in place below the diagonal.
    // Step k (pivot row k) applied to row i: the multiplier stays at (i, k).
    auto apply = [&](std::int32_t k, std::int32_t i) {
        const V v = -at(i, k);
        if (v == V(0)) return;
        V* row = &at(i, 0);
        const V* urow = &at(k, 0);
        for (std::int32_t j = k + 1; j < C; ++j) row[j] += v * urow[j];
    };
    // The earlier steps on rows b .. e - 1, strip by strip from the left.
    // Entry (i, j) still takes steps 0, 1, ... in that order: a step's
    // multiplier at (i, k) lies in column k, in this strip or one to its
    // left, and every step before k has reached it by the time step k is
    // applied, so the values are those of a step-by-step sweep.
    auto earlier_steps = [&](std::int32_t b, std::int32_t e) {
        for (std::int32_t j0 = 0; j0 < C; j0 += kDenseStrip) {
            const std::int32_t j1 = std::min(C, j0 + kDenseStrip);
            for (std::int32_t k = 0; k < b && k + 1 < j1; ++k) {
                if (step_of[k] < 0) continue;
                const std::int32_t lo = std::max(k + 1, j0);
                // Row k lies above the tile: the two never overlap.
                const V* __restrict urow = &at(k, 0);
                for (std::int32_t i = b; i < e; ++i) {
                    const V v = -at(i, k);
                    if (v == V(0)) continue;
                    V* __restrict row = &at(i, 0);
                    for (std::int32_t j = lo; j < j1; ++j) row[j] += v * urow[j];
                }
            }
        }
    };
    for (std::int32_t b = 0; !factored && b < R; b += kDenseTile) {
        const std::int32_t e = std::min(R, b + kDenseTile);
        earlier_steps(b, e);
        for (std::int32_t s = b; s < e; ++s) {
            step_of[s] = -1;
            std::int32_t pc = -1;
            V big = V(-1);
            for (std::int32_t j = s; j < C; ++j)
                if (lu_abs(at(s, j)) > big) {
                    big = lu_abs(at(s, j));
                    pc = j;
                }
            if (pc < 0 || big < static_cast<V>(tol)) {
                status = 1256;
                continue;
            }
            if (pc != s) {
                for (std::int32_t i = 0; i < R; ++i) std::swap(at(i, s), at(i, pc));
                std::swap(cols[s], cols[pc]);
            }
            const V p = at(s, s);
            const V inv = V(1) / p;
            record_pivot(rows[s], cols[s], p);
            inv_of[s] = inv;
            step_of[s] = steps;
            ++steps;
            ++pivots;
            for (std::int32_t j = s + 1; j < C; ++j) at(s, j) *= inv;
            for (std::int32_t i = s + 1; i < e; ++i) apply(s, i);
        }
    }
    if (factored) pivots = R;
    for (std::int32_t s = 0; s < R; ++s) {
        if (step_of[s] < 0) continue;
        const V inv = inv_of[s];
        std::int32_t nl = 0;
        for (std::int32_t i = s + 1; i < R; ++i) {
            const V v = at(i, s);
            if (!(v == V(0))) {
                rind[lnext] = rows[i];
                rval[lnext] = -v * inv;
                --lnext;
                ++nl;
            }
        }
        f->l_start[step_of[s]] = static_cast<P>(lnext + 1);
        llen[step_of[s]] = nl;
        lwritten += nl;
        units += 3 * static_cast<std::uint64_t>(nl) + 2 * static_cast<std::uint64_t>(nl) * (C - s - 1);
    }
    clk_charge(clk, units);
    if (status == 0) {
        // U rows from the row-file end, in dense step order.
        for (std::int32_t s = 0; s < R; ++s) {
            const std::int32_t r = rows[s];
            rstart[r] = static_cast<P>(rfend);
            std::int32_t cnt = 0;
            for (std::int32_t j = s + 1; j < C; ++j) {
                const V v = at(s, j);
                if (v == V(0)) continue;
                rind[rfend] = cols[j];
                rval[rfend] = v;
                ++rfend;
                ++cnt;
            }
            rcount[r] = cnt;
            uwritten += cnt;
        }
    }
    netfill += lwritten + uwritten + pivots - active;
    active = 0;
    mem_free_env(env, &D);
    return status;
}

// ------------------------------------------------------------ row-wise U

template <class V, class P>
void lu_transpose_to_rows(LuFactor<V, P>* f, std::int32_t m, detclock* clock) {
    const std::int64_t top = f->urow_size;
    if (m == 0) {
        f->urow_used = static_cast<P>(top);
        return;
    }
    std::int64_t total = 0;
    for (std::int32_t r = 0; r < m; ++r) total += f->urow_count[r];
    const bool packed = (top - m) / 2 < total;
    std::int64_t at = 0;
    for (std::int32_t r = 0; r < m; ++r) {
        f->urow_start[r] = f->urow_end[r] = static_cast<P>(at);
        at += packed ? f->urow_count[r] : 2 * static_cast<std::int64_t>(f->urow_count[r]) + 1;
    }
    f->urow_used = static_cast<P>(std::min<std::int64_t>(top, f->urow_start[m - 1] + f->urow_count[m - 1]));
    for (std::int64_t t = 0; t <= top; ++t) f->urow_ind[t] = -1;
    for (std::int32_t i = 0; i < m; ++i) {
        for (P e = f->ucol_start[i]; e < f->ucol_end[i]; ++e) {
            const std::int32_t r = f->ucol_ind[e];
            const P t = f->urow_end[r]++;
            f->urow_ind[t] = i;
            f->urow_val[t] = f->ucol_val[e];
        }
    }
    if (clock != nullptr)
        clk_charge(clock, 7 * static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(top + 1) +
                              6 * static_cast<std::uint64_t>(total));
}

template <class V, class P>
void lu_update_rebuild_rows(LuFactor<V, P>* f, std::int32_t m, detclock* clock) {
    lu_transpose_to_rows(f, m, clock);
}

// ------------------------------------------------------------ main sequence

namespace {

template <class V, class P>
void give_up_arrays(zlmenv* env, LuFactor<V, P>* f) {
    mem_free_env(env, &f->upd_ind);
    mem_free_env(env, &f->upd_val);
    eta_set_entry_capacity(env, &f->eta, 0);
    mem_free_env(env, &f->ucol_ind);
    mem_free_env(env, &f->ucol_val);
    mem_free_env(env, &f->lrow_start);
    mem_free_env(env, &f->lrow_end);
    mem_free_env(env, &f->lrow_ind);
    mem_free_env(env, &f->lrow_val);
    mem_free_env(env, &f->urow_ind);
    mem_free_env(env, &f->urow_val);
    mem_free_env(env, &f->fresh_block);
    f->fresh_block_bytes = 0;
    f->l_ind = nullptr;
    f->l_val = nullptr;
    f->ucol_capacity = 0;
    f->ucol_limit = 0;
    f->urow_capacity = 0;
    f->lrow_capacity = 0;
}

// Makes *pp hold at least n values (contents not kept); capacity in *cap.
template <class T, class P>
bool reserve_array(zlmenv* env, T** pp, P have, std::int64_t n) {
    if (*pp != nullptr && static_cast<std::int64_t>(have) >= n) return true;
    T* p = mem_env_alloc_array<T>(env, std::max<std::int64_t>(n, 1));
    if (p == nullptr) return false;
    mem_free_env(env, pp);
    *pp = p;
    return true;
}

template <class V, class P>
int build_l_rows(zlmenv* env, LuFactor<V, P>* f, FreshWork<V, P>& W, std::int64_t lcount) {
    const std::int32_t m = W.m;
    if (lcount == 0) {
        mem_free_env(env, &f->lrow_ind);
        mem_free_env(env, &f->lrow_val);
        f->lrow_capacity = 0;
    } else if (f->lrow_ind == nullptr || f->lrow_val == nullptr || f->lrow_capacity < lcount) {
        mem_free_env(env, &f->lrow_ind);
        mem_free_env(env, &f->lrow_val);
        f->lrow_capacity = 0;
        f->lrow_ind = mem_env_alloc_array<std::int32_t>(env, lcount);
        f->lrow_val = f->lrow_ind != nullptr ? mem_env_alloc_array<V>(env, lcount) : nullptr;
        if (f->lrow_val == nullptr) {
            mem_free_env(env, &f->lrow_ind);
            return 1001;
        }
        f->lrow_capacity = static_cast<P>(lcount);
    }
    if (f->lrow_start == nullptr) f->lrow_start = mem_env_alloc_array<P>(env, m);
    if (f->lrow_end == nullptr) f->lrow_end = mem_env_alloc_array<P>(env, m);
    if (f->lrow_start == nullptr || f->lrow_end == nullptr) return 1001;
    // Count per basis row, lay out in row order, fill from the last step
    // down, then re-index by the L position of each row.
    std::int64_t* start = W.cstart;
    std::int32_t* cnt = W.ccount;
    for (std::int32_t r = 0; r < m; ++r) cnt[r] = 0;
    for (std::int32_t k = 0; k < m; ++k)
        for (P e = f->l_start[k]; e < f->l_end[k]; ++e) ++cnt[f->l_ind[e]];
    std::int64_t at = 0;
    for (std::int32_t r = 0; r < m; ++r) {
        start[r] = at;
        at += cnt[r];
        cnt[r] = 0;
    }
    for (std::int32_t k = m - 1; k >= 0; --k)
        for (P e = f->l_start[k]; e < f->l_end[k]; ++e) {
            const std::int32_t r = f->l_ind[e];
            const std::int64_t t = start[r] + cnt[r]++;
            f->lrow_ind[t] = k;
            f->lrow_val[t] = f->l_val[e];
        }
    for (std::int32_t k = 0; k < m; ++k) {
        const std::int32_t r = f->lpos_row[k];
        f->lrow_start[k] = static_cast<P>(start[r]);
        f->lrow_end[k] = static_cast<P>(start[r] + cnt[r]);
    }
    f->l_nnz = static_cast<P>(at);
    clk_charge(W.clk, static_cast<std::uint64_t>(8.5 * m) + 8 * static_cast<std::uint64_t>(at) + 11 * static_cast<std::uint64_t>(m));
    return 0;
}

template <class V, class P>
int build_ucol_copy(zlmenv* env, zlmlp* lp, LuFactor<V, P>* f, std::int32_t m, std::int64_t ucount) {
    f->ucol_limit = saturated_sum<V, P>(ucount, f->file_limit);
    const P cap = saturated_sum<V, P>(ucount, lp->data != nullptr ? lp->data->lu_hint : 0);
    if (cap == 0) {
        f->ucol_capacity = 0;
        mem_free_env(env, &f->ucol_ind);
        mem_free_env(env, &f->ucol_val);
    } else if (f->ucol_ind == nullptr || f->ucol_val == nullptr || f->ucol_capacity < cap) {
        mem_free_env(env, &f->ucol_ind);
        mem_free_env(env, &f->ucol_val);
        f->ucol_capacity = 0;
        f->ucol_ind = mem_env_alloc_array<std::int32_t>(env, cap);
        f->ucol_val = f->ucol_ind != nullptr ? mem_env_alloc_array<V>(env, cap) : nullptr;
        if (f->ucol_val == nullptr) {
            mem_free_env(env, &f->ucol_ind);
            return 1001;
        }
        f->ucol_capacity = cap;
    }
    for (std::int32_t q = 0; q < m; ++q) f->ucol_count[q] = 0;
    if (cap == 0) {
        for (std::int32_t q = 0; q < m; ++q) f->ucol_start[q] = f->ucol_end[q] = 0;
        f->u_skip = m;
        return 0;
    }
    for (std::int32_t k = 0; k < m; ++k)
        for (P e = f->urow_start[k]; e < f->urow_end[k]; ++e) ++f->ucol_count[f->urow_ind[e]];
    std::int32_t first = m;
    for (std::int32_t k = 0; k < m; ++k)
        if (f->ucol_count[f->upos_col[k]] > 0) {
            first = k;
            break;
        }
    f->u_skip = first;
    std::int64_t at = 0;
    for (std::int32_t q = 0; q < m; ++q) {
        f->ucol_start[q] = f->ucol_end[q] = static_cast<P>(at);
        at += f->ucol_count[q];
    }
    for (std::int32_t k = 0; k < m; ++k)
        for (P e = f->urow_start[k]; e < f->urow_end[k]; ++e) {
            const std::int32_t q = f->urow_ind[e];
            const P t = f->ucol_end[q]++;
            f->ucol_ind[t] = k;
            f->ucol_val[t] = f->urow_val[e];
        }
    clk_charge_env(env, static_cast<std::uint64_t>(9.5 * m) + 8 * static_cast<std::uint64_t>(at) +
                            2 * static_cast<std::uint64_t>(first));
    return 0;
}

// The work block is reused between factorizations. The lists, counts,
// the dense row and the nodes and heads of the filed lines are written
// before they are read; the marks, the stale counts and the parts past
// the basis columns (and rows) start from zero.
template <class V, class P>
void clear_fresh_block(FreshWork<V, P>& W) {
    const std::size_t N = static_cast<std::size_t>(W.N), n = static_cast<std::size_t>(std::max(W.n, 0)),
                      m = static_cast<std::size_t>(W.m);
    std::memset(W.mark, 0, 4 * N);
    if (W.stale != nullptr) std::memset(W.stale, 0, 4 * N);
    std::memset(W.cstart + std::min(n, N), 0, sizeof(std::int64_t) * (N + 1 - std::min(n, N)));
    if (n < N) std::memset(W.cnodes + n, 0, sizeof(lu_cand_node) * (N - n));
    if (m < N) std::memset(W.rnodes + m, 0, sizeof(lu_cand_node) * (N - m));
}

// Spread limits of the stability test by Markowitz threshold.
bool spread_fails(double spread, double u) {
    return (spread > 1e9 && u < 0.1) || (spread > 1e10 && u < 0.2) || (spread > 1e11 && u < 0.3) ||
           (spread > 1e12 && u < 0.5) || (spread > 1e13 && u < 0.9999899999);
}

bool exempt_from_spread(int status) {
    return status == kLuPosOverflow || status == 11 || status == 13 || status == 25 || status == kLuTeamStop;
}

}  // namespace

template <class V, class P>
int lu_factor_fresh(zlmenv* env, zlmlp* lp, LuFactor<V, P>* f, const lu_fresh_args* a) {
    lu_fresh_runs.fetch_add(1, std::memory_order_relaxed);
    f->serial = lu_next_serial();
    FreshWork<V, P> W{};
    W.env = env;
    W.lp = lp;
    W.f = f;
    W.d = lp->data;
    W.clk = clk_current(env);
    W.head = a->head;
    W.row_mask = a->row_mask;
    W.row_prio = a->row_prio;
    W.col_prio = a->col_prio;
    W.m = f->rows;
    W.n = a->n;
    W.N = std::max(W.m, W.n);
    // Columns the pivot loop may add need their positions from the start.
    if (a->refac != 0 && a->row_mask == nullptr && a->sources != nullptr) {
        W.src = a->sources;
        W.head_w = a->sources->head;
        W.N = std::max(W.N, a->sources->room);
    }
    W.tol = a->singtol;
    W.threshold = a->threshold;
    W.growth_limit = a->growth_limit;
    W.rfilemul = a->rfilemul;
    W.cfilemul = a->cfilemul;
    W.dense_enabled = f->dense_switch < 10.0 && a->no_dense == 0 && a->refac == 0;
    const std::int32_t m = W.m, n = W.n, N = W.N;

    // 1. Strategy from the fill growth per update of the previous factor.
    if (f->last_update_count != 0 && f->factor_nnz_factored != 0) {
        const double fn = static_cast<double>(f->factor_nnz_factored);
        const double t = (f->rows + f->nnz_now - fn) / fn / f->last_update_count;
        if (f->fill_strategy == 1 && t < 7.5e-5) f->fill_strategy = 0;
        else if (f->fill_strategy == 0 && t > 1.5e-4) f->fill_strategy = 1;
    }
    // 2. Work space of this call.
    std::uint64_t bytes = 0;
    const std::uint64_t uN = static_cast<std::uint64_t>(N);
    mem_size_add(&bytes, 4, 4, uN, 4, uN, 4, uN, 4, uN);
    mem_size_add(&bytes, 3, sizeof(std::int64_t), uN + 1, sizeof(V), uN, sizeof(lu_cand_node), uN);
    mem_size_add(&bytes, 3, sizeof(lu_cand_node), uN, 4, static_cast<std::uint64_t>(m) + 2, 4, uN + 2);
    if (a->refac != 0) mem_size_add1(&bytes, 4, uN);
    if (bytes == kSizeOverflow) return 1001;
    if (f->fresh_block == nullptr || f->fresh_block_bytes < bytes) {
        mem_free_env(env, &f->fresh_block);
        f->fresh_block_bytes = 0;
        f->fresh_block = mem_env_alloc(env, bytes == 0 ? 1 : bytes);
        if (f->fresh_block == nullptr) return 1001;
        f->fresh_block_bytes = bytes;
    }
    void* block = f->fresh_block;
    {
        mem_carver carve{static_cast<char*>(block)};
        W.ccount = static_cast<std::int32_t*>(carve.take(4, uN));
        W.list = static_cast<std::int32_t*>(carve.take(4, uN));
        W.rowlist = static_cast<std::int32_t*>(carve.take(4, uN));
        W.mark = static_cast<std::int32_t*>(carve.take(4, uN));
        W.cstart = static_cast<std::int64_t*>(carve.take(8, uN + 1));
        W.w = static_cast<V*>(carve.take(sizeof(V), uN));
        W.cnodes = static_cast<lu_cand_node*>(carve.take(sizeof(lu_cand_node), uN));
        W.rnodes = static_cast<lu_cand_node*>(carve.take(sizeof(lu_cand_node), uN));
        W.cheads = static_cast<std::int32_t*>(carve.take(4, static_cast<std::uint64_t>(m) + 2));
        W.rheads = static_cast<std::int32_t*>(carve.take(4, uN + 2));
        W.stale = a->refac != 0 ? static_cast<std::int32_t*>(carve.take(4, uN)) : nullptr;
    }
    clear_fresh_block(W);
    // 3. Stale from here on; outcome arrays in the caller's scratch block.
    lu_invalidate_record(env, f);
    mem_free_env(env, a->scratch);
    *a->scratch = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(m) + N);
    if (*a->scratch == nullptr) return 1001;
    W.row_done = *a->scratch;
    W.pos_done = *a->scratch + m;
    *a->row_pivoted = W.row_done;
    *a->pos_accepted = W.pos_done;
    W.rstart = f->urow_start;
    W.rfill = f->urow_end;
    W.rcount = f->urow_count;
    W.llen = f->row_lpos;
    f->tri_nnz = 0.0;

    int status = W.count_and_size();
    W.netfill = 0;
    // The row file's build sets every outcome flag when there are rows; a
    // failed count leaves them clear.
    if (status != 0 || m == 0) {
        for (std::int32_t r = 0; r < m; ++r) W.row_done[r] = 0;
        for (std::int32_t k = 0; k < N; ++k) W.pos_done[k] = 0;
    }
    if (status == 0) {
        f->basis_nnz_factored = static_cast<P>(W.nnz);
        f->basis_nnz_now = static_cast<P>(W.nnz);
        W.build_rowfile();
        W.lnext = W.rcap - 1;
        W.active = W.nnz;
        // Triangular phases in the order the strategy flag chooses.
        if (f->fill_strategy == 1) {
            W.col_singleton_phase();
            f->tri1_count = W.steps;
            status = W.row_singleton_phase();
            f->tri2_count = W.steps;
        } else {
            status = W.row_singleton_phase();
            f->tri2_count = W.steps;
            if (status == 0) W.col_singleton_phase();
            f->tri1_count = 0;
        }
    }
    if (status == 0) {
        f->tri_nnz = static_cast<double>(W.nnz - W.active);
        status = W.setup_pattern();
    }
    if (status == 0) {
        status = a->refac != 0 ? W.refac_loop() : W.markowitz_loop();
        if (status == 0 && W.steps < m && W.dense_handover) status = W.dense_kernel();
        else if (status == 0 && W.steps < m) status = 1256;
    }
    mem_free_env(env, &W.pat);
    W.copy_columns_close();
    W.refac_extend_close();
    const bool completing = a->refac != 0 && a->complete_head != nullptr && a->row_mask == nullptr;
    if (completing && (status == 0 || status == 1256)) status = W.refac_complete(a->complete_head, a->complete_kept);
    const bool full = !a->partial || completing;
    if (status == 0 && full) {
        f->factor_nnz_factored = static_cast<P>(W.nnz + W.netfill);
        f->nnz_now = static_cast<double>(f->factor_nnz_factored) - f->rows;
        f->nnz_sum = static_cast<double>(f->factor_nnz_factored);
        f->cost_estimate = 1e75;
        // Per-step bounds: U rows and L columns by L position.
        for (std::int32_t k = 0; k < m; ++k) {
            const std::int32_t r = f->lpos_row[k];
            W.cstart[k] = f->urow_start[r];
            W.ccount[k] = f->urow_count[r];
        }
        for (std::int32_t k = 0; k < m; ++k) {
            f->urow_start[k] = static_cast<P>(W.cstart[k]);
            f->urow_count[k] = W.ccount[k];
            f->urow_end[k] = static_cast<P>(W.cstart[k] + W.ccount[k]);
            f->l_end[k] = static_cast<P>(f->l_start[k] + W.llen[k]);
        }
        clk_charge(W.clk, 15 * static_cast<std::uint64_t>(m));
        const std::int64_t lcount = W.rcap - W.lnext - 1;
        if (0.3 * static_cast<double>(W.nnz) > static_cast<double>(W.netfill)) {
            f->dense_mode = 0;
            status = build_l_rows(env, f, W, lcount);
        } else {
            f->dense_mode = 1;
            f->l_nnz = static_cast<P>(lcount);
            f->lrow_capacity = 0;
            mem_free_env(env, &f->lrow_ind);
            mem_free_env(env, &f->lrow_val);
            mem_free_env(env, &f->lrow_start);
            mem_free_env(env, &f->lrow_end);
            clk_charge(W.clk, 2 * static_cast<std::uint64_t>(m));
        }
        if (status == 0) {
            const std::int64_t ucount = W.nnz + W.netfill - m - lcount;
            status = build_ucol_copy(env, lp, f, m, ucount);
        }
        if (status == 0) {
            f->ucol_used = m > 0 ? f->ucol_end[m - 1] : 0;
            f->urow_size = static_cast<P>(W.lnext);
            lu_transpose_to_rows(f, m, W.clk);
            status = eta_set_entry_capacity(env, &f->eta, lp->data != nullptr ? lp->data->eta_hint : 0);
            eta_clear(&f->eta);
        }
        if (status == 0) {
            // The inverses start as the positions themselves; the first
            // update that moves the order spreads them into label blocks.
            f->order_base = nullptr;
            for (std::int32_t k = 0; k < m; ++k) {
                f->col_upos[f->upos_col[k]] = k;
                f->upos_lpos[k] = k;
                f->lpos_upos[k] = k;
                f->row_lpos[f->lpos_row[k]] = k;
            }
            clk_charge(W.clk, 6 * static_cast<std::uint64_t>(m));
        }
    } else if (status == 0 && a->partial) {
        f->factor_nnz_factored = static_cast<P>(W.nnz + W.netfill);
    }
    // Stability test on the spread of the pivot magnitudes.
    if (full) {
        const std::int32_t s = status == 0 ? (completing ? m : std::min(n, m)) : W.steps;
        V big = V(1), small = V(1);
        for (std::int32_t k = 0; k < s; ++k) {
            const V v = lu_abs(f->inv_pivot[k]);
            big = std::max(big, v);
            small = std::min(small, v);
        }
        clk_charge(W.clk, static_cast<std::uint64_t>(std::max(s, 0)));
        const double spread = static_cast<double>(big / small);
        if (a->pivot_ratio != nullptr)
            *a->pivot_ratio = spread;
        else if (!exempt_from_spread(status) && spread_fails(spread, a->threshold))
            status = kLuUnstable;
    }
    if (status == 1001) {
        lu_invalidate_record(env, f);
        give_up_arrays(env, f);
    } else if (status == 0 && full) {
        f->factored = 1;
    } else if (status == 1256 && a->row_mask != nullptr) {
        f->factored = 1;
    } else {
        lu_invalidate_record(env, f);
    }
    return status;
}

#define ZLM_FRESH_INSTANTIATE(V, P)                                                             \
    template int lu_factor_fresh<V, P>(zlmenv*, zlmlp*, LuFactor<V, P>*, const lu_fresh_args*); \
    template void lu_transpose_to_rows<V, P>(LuFactor<V, P>*, std::int32_t, detclock*);         \
    template void lu_update_rebuild_rows<V, P>(LuFactor<V, P>*, std::int32_t, detclock*);
ZLM_LU_FOR_EACH_COPY(ZLM_FRESH_INSTANTIATE)

}  // namespace zelmo
