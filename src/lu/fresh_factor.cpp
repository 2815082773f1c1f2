// Fresh factorization of a simplex basis: counting pass, row file, the two
// triangular phases, the threshold Markowitz loop with its elimination
// step, the dense kernel for a dense tail, the stability test and the
// completion of the factor (L bounds, row-wise L, column and row copies of
// U, permutations). One template body serves the four copies.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "lu/fresh_work.hpp"
#include "lu/lu.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kParamTermCheck = 1137;
constexpr double kElimDrop = 1e-13;

// A hint to the cache only: no effect on any result. Inlined wherever it
// is called: the optimizer counts a call to a function that only
// prefetches as free of effects and drops it, prefetch and all.
[[gnu::always_inline]] inline void prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

}  // namespace

// ------------------------------------------------------------ basis columns

// The passes over the basis columns read each column at a position the
// head gives, so every column is a cache miss the processor cannot see
// coming: the column a few positions ahead is asked for early, its
// description (begin and count) further ahead still.
template <class V, class P>
inline void FreshWork<V, P>::prefetch_column(std::int32_t pos) const {
    if (cb_beg != nullptr) return;  // read in sequence
    if (pos + kPrefetchFar < n) {
        const std::int32_t j = head[pos + kPrefetchFar];
        if (j < d->ncols_rng) {
            prefetch(d->matbeg + j);
            prefetch(d->matcnt + j);
        }
    }
    if (pos + kPrefetchNear < n) {
        const std::int32_t j = head[pos + kPrefetchNear];
        if (j < d->ncols_rng) {
            const std::int64_t b = d->matbeg[j];
            prefetch(d->matind + b);
            prefetch(d->matval + b);
        }
    }
}

// The singleton pass takes positions from its list: a listed position's
// column is asked for as soon as the position is a few places ahead.
template <class V, class P>
inline void FreshWork<V, P>::prefetch_position(std::int32_t pos) const {
    const std::int32_t j = head[pos];
    if (j >= d->ncols_rng) return;
    if (cb_beg != nullptr) {
        prefetch(cb_ind + cb_beg[pos]);
        prefetch(cb_val + cb_beg[pos]);
    } else {
        prefetch(d->matind + d->matbeg[j]);
    }
}

template <class V, class P>
bool FreshWork<V, P>::row_active(std::int32_t r) const {
    return row_done[r] == 0;
}

// ------------------------------------------------------------ row file

template <class V, class P>
void FreshWork<V, P>::rowfile_compact() {
    std::int64_t dst = 0;
    std::int64_t s = 0;
    std::uint64_t walked = 0, kept = 0;
    while (s < rfend) {
        ++walked;
        if (rind[s] < 0) {
            ++s;
            continue;
        }
        const std::int32_t r = rind[s];
        const std::int64_t from = rstart[r];
        if (from != s + 1) {
            // The header an emptied row left behind when it moved.
            ++s;
            continue;
        }
        const std::int32_t len = rcount[r];
        rind[dst] = r;
        rstart[r] = static_cast<P>(dst + 1);
        for (std::int32_t e = 0; e < len; ++e) {
            rind[dst + 1 + e] = rind[from + e];
            rval[dst + 1 + e] = rval[from + e];
        }
        kept += static_cast<std::uint64_t>(len) + 1;
        dst += len + 1;
        s = from + len;
    }
    for (std::int64_t t = dst; t < rfend; ++t) rind[t] = -1;
    rfend = dst;
    clk_charge(clk, walked + 4 * kept);
}

template <class V, class P>
int FreshWork<V, P>::rowfile_grow(std::int64_t shortage) {
    using T = LuTraits<V, P>;
    const std::int64_t old = rcap;
    double want = static_cast<double>(old) + static_cast<double>(shortage);
    if (static_cast<double>(old) < T::kGrowCutoff) want = std::max(want, 1.3 * static_cast<double>(old));
    P cap = 0;
    if (narrow_or<P>(want, &cap, 1001) != 0) {
        if (static_cast<double>(old) + static_cast<double>(shortage) > static_cast<double>(lu_pos_limit<P>()))
            return 1001;
        cap = static_cast<P>(old + shortage);
    }
    if (cap >= T::kAllocIndexMax || cap >= T::kAllocValueMax) return 1001;
    auto* ni = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(cap) + 1);
    auto* nv = ni != nullptr ? mem_env_alloc_array<V>(env, cap) : nullptr;
    if (nv == nullptr) {
        mem_free_env(env, &ni);
        return 1001;
    }
    const std::int64_t delta = static_cast<std::int64_t>(cap) - old;
    std::memcpy(ni, rind, sizeof(std::int32_t) * static_cast<std::size_t>(rfend));
    for (std::int64_t t = 0; t < rfend; ++t) nv[t] = rval[t];
    for (std::int64_t t = rfend; t <= lnext + delta; ++t) ni[t] = -1;
    for (std::int64_t t = lnext + 1; t < old; ++t) {
        ni[t + delta] = rind[t];
        nv[t + delta] = rval[t];
    }
    mem_free_env(env, &f->urow_ind);
    mem_free_env(env, &f->urow_val);
    f->urow_ind = rind = ni;
    f->urow_val = rval = nv;
    f->l_ind = ni;
    f->l_val = nv;
    f->urow_capacity = cap;
    rcap = cap;
    lnext += delta;
    for (std::int32_t s = 0; s <= steps && s < m; ++s) f->l_start[s] = static_cast<P>(f->l_start[s] + delta);
    if (f->compress_files == 0 && rfilemul != nullptr && old > 0)
        *rfilemul *= static_cast<double>(cap) / static_cast<double>(old);
    return 0;
}

// Makes room for `need` more slots between the row-file end and the L file.
template <class V, class P>
int FreshWork<V, P>::rowfile_room(std::int64_t need) {
    if (lnext + 1 - rfend >= need) return 0;
    rowfile_compact();
    if (lnext + 1 - rfend >= need) return 0;
    return rowfile_grow(need - (lnext + 1 - rfend) + static_cast<std::int64_t>(0.2 * static_cast<double>(rcap)));
}

// ------------------------------------------------------------ pattern file

template <class V, class P>
void FreshWork<V, P>::pattern_compact() {
    std::int64_t dst = 0;
    std::int64_t s = 0;
    while (s < pend) {
        if (pat[s] < 0) {
            ++s;
            continue;
        }
        const std::int32_t q = pat[s];
        const std::int64_t from = cstart[q];
        const std::int32_t st = stale != nullptr ? stale[q] : 0;
        const std::int32_t len = ccount[q] + st;
        pat[dst] = q;
        cstart[q] = dst + 1;
        std::int32_t kept = 0;
        for (std::int32_t e = 0; e < len; ++e) {
            const std::int32_t r = pat[from + e];
            if (st != 0 && (r < 0 || row_done[r] != 0)) continue;
            pat[dst + 1 + kept++] = r;
        }
        if (st != 0) stale[q] = 0;
        dst += kept + 1;
        s = from + len;
    }
    for (std::int64_t t = dst; t < pend; ++t) pat[t] = -1;
    clk_charge(clk, static_cast<std::uint64_t>(pend) + 4 * static_cast<std::uint64_t>(dst));
    pend = dst;
}

template <class V, class P>
int FreshWork<V, P>::pattern_room(std::int64_t need) {
    if (pcap - pend >= need) return 0;
    pattern_compact();
    // The file grows unless the compaction left a fifth of it free: a file
    // kept just full enough would be compacted again on nearly every move,
    // each compaction a pass over the whole file.
    if (pcap - pend >= need && 0.2 * static_cast<double>(pcap) <= static_cast<double>(pcap - pend - need)) return 0;
    const double want = std::max(static_cast<double>(pend + need) * 1.3, static_cast<double>(pcap) * 1.3);
    P cap = 0;
    if (narrow_or<P>(want, &cap, 1001) != 0) {
        if (pend + need > lu_pos_limit<P>()) return 1001;
        cap = static_cast<P>(pend + need);
    }
    if (!grow_array(&pat, static_cast<std::int64_t>(cap) + 1)) return 1001;
    for (std::int64_t t = pend; t <= cap; ++t) pat[t] = -1;
    if (cfilemul != nullptr && f->compress_files == 0 && pcap > 0)
        *cfilemul *= static_cast<double>(cap) / static_cast<double>(pcap);
    pcap = cap;
    return 0;
}

template <class V, class P>
void FreshWork<V, P>::pattern_remove(std::int32_t q, std::int32_t r) {
    const std::int64_t s = cstart[q];
    const std::int32_t len = ccount[q];
    if (const std::int32_t slot = col_slot(q); slot >= 0) {
        std::int32_t* pos = cix.pos + static_cast<std::int64_t>(slot) * N;
        const std::int32_t o = pos[r];
        pat[s + o] = pat[s + len - 1];
        if (o != len - 1) pos[pat[s + o]] = o;
        pat[s + len - 1] = -1;
        ccount[q] = len - 1;
        clk_charge(clk, 3);
        return;
    }
    std::int64_t t = s;
    while (pat[t] != r) ++t;
    pat[t] = pat[s + len - 1];
    pat[s + len - 1] = -1;
    ccount[q] = len - 1;
    clk_charge(clk, static_cast<std::uint64_t>(t - s) + 1);
}

template <class V, class P>
int FreshWork<V, P>::pattern_add(std::int32_t q, std::int32_t r) {
    std::int64_t s = cstart[q];
    // A block lists its active rows and, in the refactorization route, the
    // pivoted rows not yet purged from it.
    std::int32_t len = ccount[q] + (stale != nullptr ? stale[q] : 0);
    const std::int64_t after = s + len;
    if (after < pend && pat[after] == -1) {
        pat[after] = r;
        ccount[q] += 1;
        pattern_added(q, r);
        return 0;
    }
    if (after == pend && pend < pcap) {
        pat[pend++] = r;
        ccount[q] += 1;
        pattern_added(q, r);
        return 0;
    }
    // Move the block to the end with as many spare slots behind it as it
    // holds rows. An elimination step adds its rows to the pivot row's
    // positions one row at a time, so every block it touches is moved
    // again as soon as another block lands behind it: with a single spare
    // slot a block of c rows moved once per added row costs c per entry
    // added, and the moved blocks fill the file, whose compaction walks it
    // whole. Room in proportion to the block keeps both to a constant per
    // entry, as a doubling array does. Only where the block lives changes:
    // its rows keep their order, so the pivots are the same.
    const std::int32_t spare = std::max(len, 1);
    const int st = pattern_room(static_cast<std::int64_t>(len) + 2 + spare);
    if (st != 0) return st;
    if (stale != nullptr && stale[q] != 0) colfile_purge(q, -1);
    len = ccount[q];
    s = cstart[q];
    if (s >= 1 && pat[s - 1] == q) pat[s - 1] = -1;
    pat[pend] = q;
    for (std::int32_t e = 0; e < len; ++e) {
        pat[pend + 1 + e] = pat[s + e];
        pat[s + e] = -1;
    }
    cstart[q] = pend + 1;
    pat[pend + 1 + len] = r;
    for (std::int32_t e = 1; e < spare; ++e) pat[pend + 1 + len + e] = -1;
    pat[pend + 1 + len + spare] = -1;
    ccount[q] = len + 1;
    pend += len + 2 + spare;
    pattern_added(q, r);
    return 0;
}

// ------------------------------------------------------------ outcome helpers

template <class V, class P>
void FreshWork<V, P>::record_pivot(std::int32_t i, std::int32_t c, V pivot) {
    f->upos_col[steps] = c;
    f->lpos_row[steps] = i;
    f->inv_pivot[steps] = V(1) / pivot;
    pos_done[c] = 1;
    row_done[i] = 1;
}

// ------------------------------------------------------------ counting and build

// The copy of the basis columns for the plain route, in the record's
// grow-only buffers; without memory for it the passes read the matrix.
// The entry arrays grow as the counting pass fills them
// (copy_columns_room), so the basis columns are read once, not first for
// their lengths. Work the counting pass charges.
template <class V, class P>
void FreshWork<V, P>::copy_columns_open() {
    cb_beg = nullptr;
    if (stale != nullptr || src != nullptr || n <= 0) return;
    if (!lu_grow_array(env, &f->colcopy_beg, static_cast<std::int64_t>(f->colcopy_rows) + 1,
                       static_cast<std::int64_t>(n) + 1))
        return;
    f->colcopy_rows = std::max(f->colcopy_rows, n);
    if (f->colcopy_ind == nullptr || f->colcopy_val == nullptr) f->colcopy_capacity = 0;
    cb_beg = f->colcopy_beg;
    cb_ind = f->colcopy_ind;
    cb_val = f->colcopy_val;
}

// Room for `need` entries in the copy, which holds the columns before
// position k, keeping those copied; false when it cannot be had. The size
// is projected from the columns so far, with room for some growth of the
// basis entries, so that the buffers are not replaced at every
// factorization of a filling basis.
template <class V, class P>
bool FreshWork<V, P>::copy_columns_room(std::int64_t need, std::int32_t k) {
    const double projected = static_cast<double>(need) * n / (k + 1);
    const std::int64_t all = std::max<std::int64_t>(need, static_cast<std::int64_t>(std::min(projected, 1e18)));
    const std::int64_t cap = std::max<std::int64_t>(all + all / 4, 2 * static_cast<std::int64_t>(n));
    const bool ok = lu_grow_array_keep(env, &f->colcopy_ind, cap) && lu_grow_array_keep(env, &f->colcopy_val, cap);
    // Both arrays hold the old capacity at least, whichever grew.
    if (ok) f->colcopy_capacity = cap;
    cb_ind = f->colcopy_ind;
    cb_val = f->colcopy_val;
    return ok;
}

template <class V, class P>
void FreshWork<V, P>::copy_columns_close() {
    cb_beg = nullptr;
    cb_ind = nullptr;
    cb_val = nullptr;
}

template <class V, class P>
int FreshWork<V, P>::count_and_size() {
    std::uint64_t units = static_cast<std::uint64_t>(m) / 2;
    for (std::int32_t r = 0; r < m; ++r) rcount[r] = 0;
    std::int64_t total = 0;
    // The copy is filled as the columns are counted; column() reads it only
    // once it is complete.
    copy_columns_open();
    std::int64_t* copy_beg = cb_beg;
    cb_beg = nullptr;
    std::int64_t copied = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        prefetch_column(k);
        const std::int32_t* rows;
        const double* vals;
        std::int32_t cnt;
        double s;
        column(k, &rows, &vals, &cnt, &s);
        // Without room the copy is given up and the later passes read the
        // matrix.
        if (copy_beg != nullptr && vals != nullptr && copied + cnt > f->colcopy_capacity &&
            !copy_columns_room(copied + cnt, k))
            copy_beg = nullptr;
        if (copy_beg != nullptr) {
            copy_beg[k] = copied;
            if (vals != nullptr) {
                // Short columns: a plain loop, not a library call each.
                for (std::int32_t e = 0; e < cnt; ++e) {
                    cb_ind[copied + e] = rows[e];
                    cb_val[copied + e] = vals[e];
                }
                copied += cnt;
            }
        }
        std::int32_t kept = 0;
        for (std::int32_t e = 0; e < cnt; ++e) {
            if (row_mask != nullptr && row_mask[rows[e]] == 0) continue;
            ++rcount[rows[e]];
            ++kept;
        }
        ccount[k] = kept;
        total += kept;
        units += 4 + 2 * static_cast<std::uint64_t>(cnt);
    }
    if (copy_beg != nullptr) {
        copy_beg[n] = copied;
        cb_beg = copy_beg;
    }
    for (std::int32_t k = n; k < N; ++k) ccount[k] = 0;
    units += static_cast<std::uint64_t>(N - n);
    clk_charge(clk, units);
    nnz = total;
    // Row file of m headers plus rfilemul entries per basis entry; the size
    // is tested in double so nothing overflows on the way.
    const double mul = *rfilemul;
    if (static_cast<double>(nnz) > (static_cast<double>(lu_pos_limit<P>()) - m) / mul) return kLuPosOverflow;
    P cap = 0;
    if (narrow_or<P>(std::floor(static_cast<double>(m) + mul * static_cast<double>(nnz)), &cap, kLuPosOverflow) != 0)
        return kLuPosOverflow;
    if (cap < m + nnz + 1) cap = static_cast<P>(m + nnz + 1);
    // The L file lives in the row file's arrays, which may be replaced.
    f->l_ind = nullptr;
    f->l_val = nullptr;
    if (!lu_grow_array(env, &f->urow_ind, static_cast<std::int64_t>(f->urow_capacity) + 1,
                       static_cast<std::int64_t>(cap) + 1) ||
        !lu_grow_array(env, &f->urow_val, f->urow_capacity, cap))
        return 1001;
    f->urow_capacity = std::max(f->urow_capacity, cap);
    rind = f->urow_ind;
    rval = f->urow_val;
    rcap = f->urow_capacity;
    f->l_ind = rind;
    f->l_val = rval;
    return 0;
}

template <class V, class P>
void FreshWork<V, P>::build_rowfile() {
    if (m == 0) {
        rfend = 0;
        return;
    }
    std::int64_t at = 1;
    for (std::int32_t r = 0; r < m; ++r) {
        rstart[r] = static_cast<P>(at);
        rfill[r] = static_cast<P>(at);
        at += rcount[r] + 1;
    }
    for (std::int32_t k = 0; k < n; ++k) {
        prefetch_column(k);
        const std::int32_t* rows;
        const double* vals;
        std::int32_t cnt;
        double s = 1.0;
        column(k, &rows, &vals, &cnt, &s);
        for (std::int32_t e = 0; e < cnt; ++e) {
            const std::int32_t r = rows[e];
            if (row_mask != nullptr && row_mask[r] == 0) continue;
            const P t = rfill[r]++;
            rind[t] = k;
            rval[t] = vals != nullptr ? static_cast<V>(vals[e]) : static_cast<V>(s);
        }
    }
    for (std::int32_t r = 0; r < m; ++r) rind[rstart[r] - 1] = rcount[r] > 0 ? r : -1;
    rfend = rstart[m - 1] + rcount[m - 1];
    for (std::int32_t k = 0; k < n; ++k) pos_done[k] = 0;
    for (std::int32_t k = n; k < N; ++k) pos_done[k] = 1;
    for (std::int32_t r = 0; r < m; ++r) row_done[r] = row_mask != nullptr && row_mask[r] == 0 ? 1 : 0;
    clk_charge(clk, static_cast<std::uint64_t>(m) / 2 + static_cast<std::uint64_t>(n) / 2 +
                        4 * static_cast<std::uint64_t>(m) + 5 * static_cast<std::uint64_t>(rfend));
}

// ------------------------------------------------------------ triangular phases

template <class V, class P>
void FreshWork<V, P>::remove_from_row(std::int32_t i, std::int32_t t) {
    const std::int64_t s = rstart[i];
    const std::int32_t len = rcount[i];
    const std::int32_t slot = row_slot(i);
    if (slot >= 0) {
        std::int32_t* pos = rix.pos + static_cast<std::int64_t>(slot) * N;
        const std::int32_t o = pos[t];
        if (o == 0) rix.dirty[slot] = 1;
        rind[s + o] = rind[s + len - 1];
        rval[s + o] = rval[s + len - 1];
        if (o != len - 1) pos[rind[s + o]] = o;
        rind[s + len - 1] = -1;
        rcount[i] = len - 1;
        clk_charge(clk, 4);
        return;
    }
    std::int64_t at = s;
    while (rind[at] != t) ++at;
    rind[at] = rind[s + len - 1];
    rval[at] = rval[s + len - 1];
    rind[s + len - 1] = -1;
    rcount[i] = len - 1;
    clk_charge(clk, 2 * static_cast<std::uint64_t>(at - s + 1));
}

template <class V, class P>
void FreshWork<V, P>::col_singleton_phase() {
    std::int32_t listed = 0;
    for (std::int32_t k = 0; k < n; ++k)
        if (ccount[k] == 1 && pos_done[k] == 0) list[listed++] = k;
    std::uint64_t units = 0;
    std::int32_t taken = 0;
    for (std::int32_t l = 0; l < listed; ++l) {
        std::int32_t t = list[l];
        if (l + kPrefetchNear < listed) prefetch_position(list[l + kPrefetchNear]);
        units += 8;
        if (ccount[t] == 0 || pos_done[t] != 0) continue;
        const std::int32_t* rows;
        const double* vals;
        std::int32_t cnt;
        double s = 1.0;
        column(t, &rows, &vals, &cnt, &s);
        std::int32_t i = -1;
        V a = V(0);
        for (std::int32_t e = 0; e < cnt; ++e) {
            if (row_done[rows[e]] != 0) continue;
            i = rows[e];
            a = vals != nullptr ? static_cast<V>(vals[e]) : static_cast<V>(s);
            break;
        }
        if (i < 0) continue;
        bool is_slack = vals == nullptr;
        if (stale != nullptr) {
            // Refactorization route: the singletons of row i compete; those
            // above the threshold of the largest qualify, and a later one
            // wins only with a strictly larger column priority.
            const std::int64_t rs = rstart[i];
            V big = V(0);
            for (std::int64_t e = rs; e < rs + rcount[i]; ++e)
                if (ccount[rind[e]] == 1 && pos_done[rind[e]] == 0) big = std::max(big, lu_abs(rval[e]));
            const V level = std::max(static_cast<V>(threshold) * big, static_cast<V>(tol));
            std::int32_t pick = -1;
            double best = 0.0;
            for (std::int64_t e = rs; e < rs + rcount[i]; ++e) {
                const std::int32_t q = rind[e];
                if (ccount[q] != 1 || pos_done[q] != 0 || !(lu_abs(rval[e]) > level)) continue;
                const double pr = col_prio != nullptr && head[q] >= 0 ? col_prio[head[q]] : 0.0;
                if (pick < 0 || pr > best) {
                    pick = q;
                    best = pr;
                    a = rval[e];
                }
            }
            units += 3 * static_cast<std::uint64_t>(rcount[i]);
            if (pick < 0) continue;
            is_slack = head[pick] >= d->ncols_rng;
            t = pick;
        } else if (!is_slack && lu_abs(a) < static_cast<V>(tol)) {
            continue;
        }
        const std::int32_t c = rcount[i];
        if (c == 1) {
            rind[rstart[i] - 1] = -1;
            rind[rstart[i]] = -1;
            rcount[i] = 0;
        } else {
            remove_from_row(i, t);
            const V inv = V(1) / a;
            const std::int32_t rest = c - 1;
            for (std::int32_t e = 0; e < rest; ++e) {
                const std::int64_t at = rstart[i] + e;
                rval[at] *= inv;
                const std::int32_t q = rind[at];
                if (--ccount[q] == 1) list[listed++] = q;
            }
            active -= rest;
            units += 3 * static_cast<std::uint64_t>(rest);
        }
        record_pivot(i, t, a);
        f->l_start[steps] = static_cast<P>(lnext + 1);
        llen[steps] = 0;
        ++steps;
        ++taken;
        units += 6;
    }
    active -= taken;
    clk_charge(clk, units);
}

template <class V, class P>
void FreshWork<V, P>::row_cleanup() {
    std::uint64_t units = 3 * static_cast<std::uint64_t>(m);
    for (std::int32_t r = 0; r < m; ++r) {
        if (row_done[r] != 0 || rcount[r] == static_cast<std::int32_t>(rfill[r])) continue;
        const std::int64_t s = rstart[r];
        const std::int64_t old_end = s + static_cast<std::int64_t>(rfill[r]);
        std::int64_t dst = s;
        for (std::int64_t t = s; t < old_end; ++t) {
            if (pos_done[rind[t]] != 0) continue;
            rind[dst] = rind[t];
            rval[dst] = rval[t];
            ++dst;
        }
        for (std::int64_t t = dst; t < old_end; ++t) rind[t] = -1;
        if (rcount[r] == 0 && s >= 1) rind[s - 1] = -1;
        units += 3 * static_cast<std::uint64_t>(old_end - s);
        rfill[r] = static_cast<P>(rcount[r]);
    }
    clk_charge(clk, units);
}

template <class V, class P>
int FreshWork<V, P>::row_singleton_phase() {
    std::int32_t listed = 0;
    for (std::int32_t r = 0; r < m; ++r)
        if (rcount[r] == 1 && row_done[r] == 0) list[listed++] = r;
    if (listed == 0) return 0;
    // rfill keeps each row's block length from the last clean state, so the
    // clean-up knows which rows still hold entries of pivoted positions.
    for (std::int32_t r = 0; r < m; ++r) rfill[r] = static_cast<P>(rcount[r]);
    const bool checked = *rfilemul < 2.0;
    std::uint64_t units = 2 * static_cast<std::uint64_t>(m);
    std::int64_t taken = 0, lwritten = 0;
    for (std::int32_t l = 0; l < listed; ++l) {
        const std::int32_t r = list[l];
        if (row_done[r] != 0) continue;
        if (rcount[r] == 0) {
            if (rstart[r] >= 1 && rind[rstart[r] - 1] == r) {
                // Drop the stale block too, so a compaction never reads it.
                const std::int64_t s = rstart[r];
                for (std::int64_t t = s; t < s + static_cast<std::int64_t>(rfill[r]); ++t) rind[t] = -1;
                rind[s - 1] = -1;
                rfill[r] = 0;
            }
            continue;
        }
        const std::int64_t s = rstart[r];
        std::int64_t at = s;
        while (pos_done[rind[at]] != 0) ++at;
        const std::int32_t t = rind[at];
        V a = rval[at];
        if (lu_abs(a) < static_cast<V>(tol)) continue;
        const std::int32_t* rows;
        const double* vals;
        std::int32_t cnt;
        double sl = 1.0;
        column(t, &rows, &vals, &cnt, &sl);
        std::int32_t r_piv = r;
        if (stale != nullptr && vals != nullptr) {
            // Refactorization route: the singleton rows of column t compete;
            // those above the threshold of the largest qualify, and a later
            // one wins only with a strictly smaller row priority.
            V big = V(0);
            for (std::int32_t e = 0; e < cnt; ++e)
                if (row_done[rows[e]] == 0 && rcount[rows[e]] == 1)
                    big = std::max(big, lu_abs(static_cast<V>(vals[e])));
            const V level = std::max(static_cast<V>(threshold) * big, static_cast<V>(tol));
            r_piv = -1;
            double best = 0.0;
            for (std::int32_t e = 0; e < cnt; ++e) {
                const std::int32_t q = rows[e];
                const V v = static_cast<V>(vals[e]);
                if (row_done[q] != 0 || rcount[q] != 1 || !(lu_abs(v) > level)) continue;
                const double pr = row_prio != nullptr ? row_prio[q] : 0.0;
                if (r_piv < 0 || pr < best) {
                    r_piv = q;
                    best = pr;
                    a = v;
                }
            }
            units += 6 * static_cast<std::uint64_t>(cnt);
            if (r_piv < 0) continue;
        }
        if (checked && lnext - cnt < rfend) {
            row_cleanup();
            rowfile_compact();
            if (lnext - cnt < rfend || 0.2 * static_cast<double>(rcap) > static_cast<double>((lnext - cnt) - rfend)) {
                const std::int64_t shortage = std::max<std::int64_t>(rfend - (lnext - cnt), 0) +
                                              static_cast<std::int64_t>(0.2 * static_cast<double>(rcap));
                if (rowfile_grow(shortage) != 0) return 1001;
            }
            if (lnext - cnt < rfend) return 1001;
        }
        const std::int64_t s2 = rstart[r_piv];
        for (std::int64_t q = s2; q < s2 + static_cast<std::int64_t>(rfill[r_piv]); ++q) rind[q] = -1;
        rind[s2 - 1] = -1;
        rfill[r_piv] = 0;
        rcount[r_piv] = 0;
        record_pivot(r_piv, t, a);
        std::int32_t written = 0;
        for (std::int32_t e = 0; e < cnt; ++e) {
            const std::int32_t q = rows[e];
            if (row_done[q] != 0) continue;
            const V b = vals != nullptr ? static_cast<V>(vals[e]) : static_cast<V>(sl);
            rind[lnext] = q;
            rval[lnext] = -b / a;
            --lnext;
            ++written;
            if (--rcount[q] == 1) list[listed++] = q;
        }
        f->l_start[steps] = static_cast<P>(lnext + 1);
        llen[steps] = written;
        ++steps;
        ++taken;
        lwritten += written;
        units += 10 + 3 * static_cast<std::uint64_t>(cnt);
    }
    row_cleanup();
    active -= taken + lwritten;
    clk_charge(clk, units);
    return 0;
}

// ------------------------------------------------------------ Markowitz loop

template <class V, class P>
int FreshWork<V, P>::setup_pattern() {
    const double mul = *cfilemul;
    const double limit = (static_cast<double>(lu_pos_limit<P>()) - N + steps) / mul;
    if (static_cast<double>(active) >= limit) return kLuPosOverflow;
    P cap = 0;
    if (narrow_or<P>(std::floor(static_cast<double>(active + 1) * mul + (N - steps)), &cap, kLuPosOverflow) != 0)
        return kLuPosOverflow;
    // Never below what the blocks take: a header plus the rows of each
    // active position, and a spare slot.
    std::int64_t blocks = 1;
    for (std::int32_t k = 0; k < n; ++k)
        if (pos_done[k] == 0 && ccount[k] > 0) blocks += ccount[k] + 1;
    if (static_cast<double>(blocks) > static_cast<double>(lu_pos_limit<P>())) return kLuPosOverflow;
    if (cap < blocks) cap = static_cast<P>(blocks);
    if (steps == m && n == m && stale == nullptr) {
        // The triangular phases pivoted every position: the pattern file
        // and the candidate lists would hold nothing, so only the work of
        // setting them up is charged, and the Markowitz loop finds both
        // park lists empty.
        clk_charge(clk, 4 * static_cast<std::uint64_t>(n) + lu_cand_rowcol_units(m, true, true, steps, N, N));
        cheads[m + 1] = kCandNone;
        rheads[N + 1] = kCandNone;
        return 0;
    }
    pat = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(cap) + 1);
    if (pat == nullptr) return 1001;
    pcap = cap;
    pend = 0;
    std::uint64_t units = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        units += 4;
        if (pos_done[k] != 0 || ccount[k] == 0) {
            cstart[k] = 0;
            continue;
        }
        pat[pend++] = k;
        cstart[k] = pend;
        const std::int32_t* rows;
        const double* vals;
        std::int32_t cnt;
        double s;
        column(k, &rows, &vals, &cnt, &s);
        std::int32_t w = 0;
        for (std::int32_t e = 0; e < cnt; ++e) {
            const std::int32_t r = rows[e];
            if (row_done[r] != 0) continue;
            pat[pend++] = r;
            ++w;
        }
        ccount[k] = w;
        units += 3 * static_cast<std::uint64_t>(w + 1);
    }
    for (std::int64_t t = pend; t <= pcap; ++t) pat[t] = -1;
    clk_charge(clk, units);
    lu_cand_build_rowcol(m, rheads, cheads, rnodes, cnodes, rcount, ccount, row_done, pos_done, steps, N, N, clk);
    // Every active row keeps its largest entry first; the threshold test
    // reads the row maximum there.
    units = 0;
    for (std::int32_t r = 0; r < m; ++r) {
        if (row_done[r] != 0 || rcount[r] == 0) continue;
        const std::int64_t s = rstart[r];
        std::int64_t best = s;
        V big = lu_abs(rval[s]);
        for (std::int64_t t = s + 1; t < s + rcount[r]; ++t)
            if (lu_abs(rval[t]) > big) {
                big = lu_abs(rval[t]);
                best = t;
            }
        if (best != s) {
            std::swap(rind[s], rind[best]);
            std::swap(rval[s], rval[best]);
        }
        units += 4 + static_cast<std::uint64_t>(rcount[r]);
    }
    clk_charge(clk, units);
    return 0;
}

template <class V, class P>
std::int64_t FreshWork<V, P>::find_in_row(std::int32_t i, std::int32_t q) const {
    if (const std::int32_t slot = row_slot(i); slot >= 0)
        return rstart[i] + rix.pos[static_cast<std::int64_t>(slot) * N + q];
    std::int64_t t = rstart[i];
    while (rind[t] != q) ++t;
    return t;
}

// Threshold Markowitz search over counts 2 .. min(m, 32767). Returns true
// with the pivot when one is found before the counts run out.
template <class V, class P>
bool FreshWork<V, P>::search(std::int32_t* pi, std::int32_t* pc) {
    const V u = static_cast<V>(threshold);
    const V tl = static_cast<V>(tol);
    double best = 1e75;
    V bestmag = V(0);
    double bestprio = -1e75;
    std::int32_t examined = 0;
    const std::int32_t top = std::min(m, 32767);
    std::uint64_t units = 0;
    const bool ranked = row_prio != nullptr || col_prio != nullptr;
    auto priority = [&](std::int32_t i, std::int32_t q) {
        const std::int32_t j = head[q];
        return (col_prio != nullptr && j >= 0 ? col_prio[j] : 0.0) - (row_prio != nullptr ? row_prio[i] : 0.0);
    };
    auto consider = [&](std::int32_t i, std::int32_t q, V a, double merit, bool* usable) {
        const double pr = ranked ? priority(i, q) : 0.0;
        if (merit < best || (merit == best && (ranked ? pr > bestprio : lu_abs(a) > bestmag))) {
            if (lu_abs(a) >= tl) {
                best = merit;
                bestmag = lu_abs(a);
                bestprio = pr;
                *pi = i;
                *pc = q;
                *usable = true;
            }
        } else {
            *usable = true;
        }
    };
    std::int32_t c = 2;
    for (; c <= top; ++c) {
        for (std::int32_t q = cheads[c]; q != kCandNone;) {
            const std::int32_t next = cnodes[q].next;
            bool usable = false;
            if (stale != nullptr && stale[q] != 0) colfile_purge(q, -1);
            const std::int64_t s = cstart[q];
            for (std::int32_t e = 0; e < c; ++e) {
                const std::int32_t i = pat[s + e];
                const std::int64_t at = find_in_row(i, q);
                units += find_units(i, at);
                const V a = rval[at];
                const V a0 = rval[rstart[i]];
                if (lu_abs(a) >= u * lu_abs(a0))
                    consider(i, q, a, static_cast<double>(rcount[i] - 1) * (c - 1), &usable);
            }
            units += 4 * static_cast<std::uint64_t>(c) + 1;
            if (!usable) lu_cand_park(cnodes, cheads, m, q, c);
            ++examined;
            if (static_cast<double>(c - 1) * (c - 1) >= best || (examined >= 2 && best < 1e75)) {
                clk_charge(clk, units);
                return true;
            }
            q = next;
        }
        for (std::int32_t i = rheads[c]; i != kCandNone;) {
            const std::int32_t next = rnodes[i].next;
            bool usable = false;
            const std::int64_t s = rstart[i];
            const V a0 = rval[s];
            for (std::int32_t e = 0; e < c; ++e) {
                const std::int32_t q = rind[s + e];
                const V a = rval[s + e];
                if (lu_abs(a) >= u * lu_abs(a0))
                    consider(i, q, a, static_cast<double>(ccount[q] - 1) * (c - 1), &usable);
            }
            units += 4 * static_cast<std::uint64_t>(c) + 1;
            if (!usable) lu_cand_park(rnodes, rheads, N, i, c);
            ++examined;
            if (static_cast<double>(c) * (c - 1) >= best || (examined >= 2 && best < 1e75)) {
                clk_charge(clk, units);
                return true;
            }
            i = next;
        }
    }
    units += static_cast<std::uint64_t>(std::max(c - 2, 0));
    clk_charge(clk, units);
    return false;
}

// Room below the L next free slot for the cc - 1 multipliers of a pivot
// column: compaction first, then growth; 1001 when the file cannot grow.
template <class V, class P>
int FreshWork<V, P>::l_room(std::int32_t cc) {
    if (lnext - cc + 2 >= rfend) return 0;
    rowfile_compact();
    if (lnext - cc + 2 >= rfend) return 0;
    const std::int64_t slack = static_cast<std::int64_t>(0.2 * static_cast<double>(rcap));
    return rowfile_grow(rfend - (lnext - cc + 2) + slack) != 0 ? 1001 : 0;
}

// The pivot column leaves the pattern file; its rows other than the pivot
// row go to the row list, whose length is returned.
template <class V, class P>
std::int32_t FreshWork<V, P>::take_pivot_column(std::int32_t i, std::int32_t c) {
    std::int32_t nrows = 0;
    const std::int64_t s = cstart[c];
    pat[s - 1] = -1;
    lix_release_col(c);
    for (std::int32_t e = 0; e < ccount[c]; ++e) {
        const std::int32_t r = pat[s + e];
        pat[s + e] = -1;
        if (r != i) rowlist[nrows++] = r;
    }
    ccount[c] = 0;
    return nrows;
}

// One pivot step of the Markowitz loop on (row i, position c).
template <class V, class P>
int FreshWork<V, P>::pivot_step(std::int32_t i, std::int32_t c) {
    const std::int32_t I = steps;
    const std::int64_t at = find_in_row(i, c);
    const V p = rval[at];
    const std::int32_t cc = ccount[c];
    if (int st = l_room(cc); st != 0) return st;
    record_pivot(i, c, p);
    const V inv_p = f->inv_pivot[I];
    // Take the lines out of the candidate lists before their counts change.
    lu_cand_remove_range(cstart[c], cstart[c] + cc, rcount, pat, rnodes, rheads, clk);
    lu_cand_remove_range(rstart[i], rstart[i] + rcount[i], ccount, rind, cnodes, cheads, clk);
    // The pivot leaves row i; the rest of row i becomes U row I, which
    // no step changes again.
    remove_from_row(i, c);
    lix_release_row(i);
    const std::int32_t nr = rcount[i];
    if (nr == 0) rind[rstart[i] - 1] = -1;
    active -= cc + nr;
    f->tri_nnz += static_cast<double>(cc + nr);
    std::uint64_t units = 17;
    for (std::int64_t t = rstart[i]; t < rstart[i] + nr; ++t) {
        const std::int32_t q = rind[t];
        w[q] = rval[t];
        rval[t] = rval[t] * inv_p;
        mark[q] = 1;
        pattern_remove(q, i);
        units += 11;
    }
    clk_charge(clk, units);
    // Collect the other rows of the pivot column and write the L column.
    const std::int32_t nrows = take_pivot_column(i, c);
    for (std::int32_t e = 0; e < nrows; ++e) {
        const std::int32_t r = rowlist[e];
        const std::int64_t t = find_in_row(r, c);
        const V a = rval[t];
        remove_from_row(r, c);
        rind[lnext] = r;
        rval[lnext] = -(inv_p * a);
        --lnext;
    }
    f->l_start[I] = static_cast<P>(lnext + 1);
    llen[I] = nrows;
    ++steps;
    // Eliminate: row r += mult * pivot row, fill-in placed, cancellations
    // dropped, the largest entry moved first.
    for (std::int32_t e = 0; e < nrows; ++e) {
        const std::int32_t r = rowlist[e];
        const V mult = rval[f->l_start[I] + (nrows - 1 - e)];
        const int st = eliminate_row(r, i, mult);
        if (st != 0) return st;
    }
    // Re-file the updated rows and the positions of the U row.
    const bool rpark = rheads[N + 1] != kCandNone;
    const bool cpark = cheads[m + 1] != kCandNone;
    if (rpark)
        lu_cand_rebucket_range(f->l_start[I], f->l_start[I] + nrows, rcount, rind, rnodes, rheads, N, 'r', clk);
    else
        lu_cand_insert_range(f->l_start[I], f->l_start[I] + nrows, rcount, rind, rnodes, rheads, clk);
    for (std::int64_t t = rstart[i]; t < rstart[i] + nr; ++t) {
        const std::int32_t q = rind[t];
        mark[q] = 0;
        if (ccount[q] == 0 && cstart[q] >= 1) pat[cstart[q] - 1] = -1;
    }
    if (cpark)
        lu_cand_rebucket_range(rstart[i], rstart[i] + nr, ccount, rind, cnodes, cheads, m, 'c', clk);
    else
        lu_cand_insert_range(rstart[i], rstart[i] + nr, ccount, rind, cnodes, cheads, clk);
    return 0;
}

// Fill-in of row r from pivot row i: the pivot row's positions still
// marked 1 join row r behind its entries (those marked 2 were updated in
// place and get their mark back). Room is made first, which may move both
// rows; s and len follow row r. With a line index's positions, each new
// entry's offset goes into it.
template <class V, class P>
int FreshWork<V, P>::append_fills(std::int32_t r, std::int32_t i, V mult, std::int64_t* s_io, std::int32_t* len_io,
                                  std::int32_t* positions) {
    std::int64_t s = *s_io;
    std::int32_t len = *len_io;
    const std::int32_t un = rcount[i];
    std::int32_t fills = 0;
    for (std::int64_t k = rstart[i]; k < rstart[i] + un; ++k)
        if (mark[rind[k]] == 1 && lu_abs(mult * w[rind[k]]) > static_cast<V>(kElimDrop)) ++fills;
    if (fills > 0) {
        const int st = row_room(r, fills);
        if (st != 0) return st;
        s = rstart[r];
        len = rcount[r];
    }
    const std::int64_t us = rstart[i];
    int status = 0;
    for (std::int64_t k = us; k < us + un; ++k) {
        const std::int32_t q = rind[k];
        if (mark[q] == 2) {
            mark[q] = 1;
            continue;
        }
        const V v = mult * w[q];
        if (lu_abs(v) <= static_cast<V>(kElimDrop)) continue;
        if (growth_limit > 0 && static_cast<double>(lu_abs(v)) > growth_limit) {
            status = kLuUnstable;
            break;
        }
        if ((status = pattern_add(q, r)) != 0) break;
        rind[s + len] = q;
        rval[s + len] = v;
        if (positions != nullptr) positions[q] = len;
        ++len;
        ++active;
        ++netfill;
    }
    rcount[r] = len;
    *s_io = s;
    *len_io = len;
    if (status != 0) return status;
    f->tri_nnz += static_cast<double>(len);
    return 0;
}

template <class V, class P>
int FreshWork<V, P>::eliminate_row(std::int32_t r, std::int32_t i, V mult) {
    if (const std::int32_t slot = row_slot(r); slot >= 0) return eliminate_row_indexed(r, i, mult, slot);
    std::int64_t s = rstart[r];
    std::int32_t len = rcount[r];
    std::uint64_t units = static_cast<std::uint64_t>(len);
    std::int64_t t = s;
    while (t < s + len) {
        const std::int32_t q = rind[t];
        if (mark[q] != 1) {
            ++t;
            continue;
        }
        mark[q] = 2;
        const V v = rval[t] + mult * w[q];
        if (lu_abs(v) <= static_cast<V>(kElimDrop)) {
            rind[t] = rind[s + len - 1];
            rval[t] = rval[s + len - 1];
            rind[s + len - 1] = -1;
            --len;
            if (stale != nullptr) {
                colfile_purge(q, r);
                --ccount[q];
            } else {
                pattern_remove(q, r);
            }
            --active;
            --netfill;
            continue;
        }
        if (growth_limit > 0 && static_cast<double>(lu_abs(v)) > growth_limit) {
            rcount[r] = len;
            return kLuUnstable;
        }
        rval[t] = v;
        ++t;
    }
    rcount[r] = len;
    if (int st = append_fills(r, i, mult, &s, &len, nullptr); st != 0) return st;
    // Largest entry first.
    if (len > 0) {
        std::int64_t best = s;
        V big = lu_abs(rval[s]);
        for (std::int64_t k = s + 1; k < s + len; ++k)
            if (lu_abs(rval[k]) > big) {
                big = lu_abs(rval[k]);
                best = k;
            }
        if (best != s) {
            std::swap(rind[s], rind[best]);
            std::swap(rval[s], rval[best]);
        }
    }
    clk_charge(clk, 2 * units + 4 * static_cast<std::uint64_t>(len));
    lix_maybe_promote_row(r);
    return 0;
}

// Room for `extra` more entries behind row r: in place, at the file end,
// or by moving the row to the end (compacting or growing as needed).
template <class V, class P>
int FreshWork<V, P>::row_room(std::int32_t r, std::int32_t extra) {
    const std::int64_t s = rstart[r];
    const std::int32_t len = rcount[r];
    const std::int64_t e = s + len;
    if (e == rfend && rfend + extra <= lnext + 1) {
        for (std::int64_t t = e; t < e + extra; ++t) rind[t] = -1;
        rfend += extra;
        return 0;
    }
    bool free_after = e + extra <= rfend;
    for (std::int64_t t = e; free_after && t < e + extra; ++t) free_after = rind[t] == -1;
    if (free_after) return 0;
    // Move the row with spare room behind it.
    const std::int64_t need = len + extra + 1;
    if (rfend + need > lnext + 1) {
        rowfile_compact();
        // As for the pattern file: a compaction that leaves less than a
        // tenth of the file free is followed by growth, or the next moves
        // would compact the whole file again and again.
        if (rfend + need + static_cast<std::int64_t>(0.1 * static_cast<double>(rcap)) > lnext + 1) {
            const std::int64_t shortage = std::max<std::int64_t>(rfend + need - (lnext + 1), 0);
            const int st = rowfile_grow(shortage + static_cast<std::int64_t>(0.2 * static_cast<double>(rcap)));
            if (st != 0) return st;
        }
        // After compaction the row may already end at the file end.
        const std::int64_t s2 = rstart[r];
        if (s2 + len == rfend && rfend + extra <= lnext + 1) {
            for (std::int64_t t = rfend; t < rfend + extra; ++t) rind[t] = -1;
            rfend += extra;
            return 0;
        }
    }
    const std::int64_t from = rstart[r];
    rind[rfend] = r;
    if (from >= 1 && rind[from - 1] == r) rind[from - 1] = -1;
    for (std::int32_t k = 0; k < len; ++k) {
        rind[rfend + 1 + k] = rind[from + k];
        rval[rfend + 1 + k] = rval[from + k];
        rind[from + k] = -1;
    }
    rstart[r] = static_cast<P>(rfend + 1);
    for (std::int64_t t = rfend + 1 + len; t < rfend + 1 + len + extra; ++t) rind[t] = -1;
    rfend += len + 1 + extra;
    return 0;
}

// Whether the dense kernel finishes the r remaining steps for less than
// the sparse loop would. The sparse loop's steps make about as many
// updates as its recent steps did, or more as fill grows, each costing
// several times a dense multiply-add (an index read, a mark test, an
// entry written to a file); the kernel takes 2r^3/3 of those. The kernel
// stores its block whole, so what it saves must also pay for the zeros
// it keeps, read by every solve with the factor (the record's solve
// weight). A tail still sparse stays in the loop whatever the steps cost.
template <class V, class P>
bool FreshWork<V, P>::dense_pays(std::int32_t r) const {
    if (r < kDenseTailMin || step_updates_seen < kStepWindow) return false;
    const double rr = static_cast<double>(r) * r;
    if (static_cast<double>(active) < kDenseMinDensity * rr) return false;
    const double saved = step_updates * r * kSparseUpdateCost - 2.0 * rr * r / 3.0;
    return saved > f->dense_solve_weight * (rr - static_cast<double>(active));
}

template <class V, class P>
int FreshWork<V, P>::markowitz_loop() {
    int status = 0;
    const bool term_check = env != nullptr && param_int(env, kParamTermCheck) == 1;
    clk_charge(clk, 3 * static_cast<std::uint64_t>(std::max<std::int64_t>(active, 0)));
    lix_min = std::max(f->line_index_min, 2);
    f->dense_tail_rows = 0;
    f->dense_tail_density = 0.0;
    step_updates = 0.0;
    step_updates_seen = 0;
    lix_on = stale == nullptr && src == nullptr;
    if (lix_on) lix_promote_long_lines();
    while (steps < m) {
        if (term_check) {
            status = lim_check_termination(env);
            if (status != 0) break;
        }
        const std::int32_t r = m - steps;
        if (row_mask == nullptr && dense_enabled &&
            (static_cast<double>(active) > f->dense_switch * r * r + 1e-10 || dense_pays(r))) {
            dense_handover = true;
            f->dense_tail_rows = r;
            f->dense_tail_density = static_cast<double>(active) / (static_cast<double>(r) * r);
            break;
        }
        std::int32_t pi = -1, pc = -1;
        for (std::int32_t c = cheads[1]; c != kCandNone;) {
            const std::int32_t next = cnodes[c].next;
            const std::int32_t i = pat[cstart[c]];
            const std::int64_t at = find_in_row(i, c);
            clk_charge(clk, 2 + find_units(i, at));
            if (lu_abs(rval[at]) > static_cast<V>(tol)) {
                pi = i;
                pc = c;
                break;
            }
            lu_cand_park(cnodes, cheads, m, c, 1);
            c = next;
        }
        if (pi < 0) {
            for (std::int32_t i = rheads[1]; i != kCandNone;) {
                const std::int32_t next = rnodes[i].next;
                clk_charge(clk, 6);
                if (lu_abs(rval[rstart[i]]) > static_cast<V>(tol)) {
                    pi = i;
                    pc = rind[rstart[i]];
                    break;
                }
                lu_cand_park(rnodes, rheads, N, i, 1);
                i = next;
            }
        }
        if (pi < 0 && !search(&pi, &pc)) {
            status = 1256;
            break;
        }
        // The updates this step makes: each other row of the pivot column
        // takes the rest of the pivot row.
        const double updates = static_cast<double>(ccount[pc] - 1) * static_cast<double>(rcount[pi] - 1);
        status = pivot_step(pi, pc);
        if (status != 0) break;
        step_updates = step_updates_seen < kStepWindow ? step_updates + (updates - step_updates) / (step_updates_seen + 1)
                                                      : step_updates + (updates - step_updates) / kStepWindow;
        ++step_updates_seen;
    }
    lix_close();
    const std::int64_t walked = lu_cand_restore_parked_array(cnodes, cheads, m, pos_done, ccount) +
                                lu_cand_restore_parked_array(rnodes, rheads, N, row_done, rcount);
    clk_charge(clk, 2 * static_cast<std::uint64_t>(walked));
    return status;
}

template <class V, class P>
bool FreshWork<V, P>::grow_array(std::int32_t** pp, std::int64_t n_new) {
    std::uint64_t total = 0;
    if (!mem_size_add1(&total, sizeof(std::int32_t), static_cast<std::uint64_t>(n_new))) return false;
    void* p = mem_env_realloc(env, *pp, total);
    if (p == nullptr) return false;
    *pp = static_cast<std::int32_t*>(p);
    return true;
}

ZLM_LU_FOR_EACH_COPY(ZLM_FRESH_WORK_INSTANTIATE)

}  // namespace zelmo
