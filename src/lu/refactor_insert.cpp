// Entering offered columns into the refactorization route's elimination
// where it stands. Each column is solved through the L steps done so far
// (only the steps it reaches, in step order) and judged; an accepted
// column's entries in pivoted rows join their U rows, its entries in the
// open rows join the active submatrix, and the loop goes on as if the
// column had been a candidate from the start.
//
// A list of columns enters in batches: the columns are solved and judged
// first (no step is taken meanwhile, so each solve sees the same L), the
// row file is then laid out once with room behind every row for its new
// entries, and the accepted columns are written in order. The result is the
// one column-by-column insertion gives; only the row file is rewritten once
// per batch instead of moving a row for each entry that does not fit.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>

#include "env/env.hpp"
#include "lu/fresh_work.hpp"
#include "lu/lu.hpp"
#include "lu/lu_refactor.hpp"
#include "lu/refactor_offer.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Entries at or below this magnitude after a solve are cancellations.
constexpr double kZero = 1e-13;
// A transformed column this large is not worth a pivot: its step would
// carry the growth into every later column.
constexpr double kTooLarge = 1e12;
// An active part this small against the largest magnitude the solve met is
// what cancellation leaves of a dependent column.
constexpr double kCancelled = 1e-10;

}  // namespace

std::atomic<std::int64_t> lu_refac_batched_columns{0};
std::atomic<std::int64_t> lu_refac_row_relays{0};

namespace {

// Column-by-column insertion, for checking the batches against it.
std::atomic<bool> g_one_by_one{false};

}  // namespace

void lu_refac_insert_one_by_one(bool on) {
    g_one_by_one.store(on, std::memory_order_relaxed);
}

// Solves column j through the L steps done and judges it. The transformed
// column is left in xs with its *np rows in xlist (marked in xmark); *len
// receives its length in the matrix. True when it is worth entering.
template <class V, class P>
bool FreshWork<V, P>::refac_transform(std::int32_t j, std::int32_t* np_out, std::int32_t* len_out) {
    const std::int32_t b = d->ncols_rng;
    std::uint64_t units = 0;
    std::int32_t np = 0;
    auto touch = [&](std::int32_t r) {
        if (xmark[r] != 0) return;
        xmark[r] = 1;
        xlist[np++] = r;
        const std::int32_t s = rstep[r];
        if (s >= 0 && llen[s] > 0) lu_iheap_push_min(&xheap, s);
    };
    std::int32_t len = 1;
    if (j < b) {
        const std::int64_t e0 = d->matbeg[j];
        len = d->matcnt[j];
        for (std::int32_t e = 0; e < len; ++e) {
            const std::int32_t r = d->matind[e0 + e];
            touch(r);
            xs[r] += static_cast<V>(d->matval[e0 + e]);
        }
    } else {
        const std::int32_t r = d->slack_rows[j - b];
        touch(r);
        xs[r] += static_cast<V>(d->slack_sign != nullptr ? d->slack_sign[j - b] : 1.0);
    }
    units += 5 * static_cast<std::uint64_t>(len);
    while (xheap.length > 0) {
        const std::int32_t s = lu_iheap_pop_min(&xheap);
        const V xv = xs[f->lpos_row[s]];
        units += 5;
        if (!(lu_abs(xv) > static_cast<V>(kZero))) continue;
        const std::int64_t e0 = f->l_start[s];
        for (std::int64_t e = e0; e < e0 + llen[s]; ++e) {
            const std::int32_t q = rind[e];
            touch(q);
            xs[q] += rval[e] * xv;
        }
        units += 6 * static_cast<std::uint64_t>(llen[s]);
    }
    // Judging: the column must keep a sizeable entry in an open row, well
    // above what cancellation leaves of a dependent column; it must not
    // carry many entries in pivoted rows that are small against their
    // pivots (the level halves with every column judged); in the priority
    // mode it must reach an open row of priority below the threshold.
    V g = V(0), big = V(0);
    std::int32_t na = 0, small = 0, low = 0;
    src->small_level *= 0.5;
    const V level = static_cast<V>(src->small_level);
    for (std::int32_t t = 0; t < np; ++t) {
        const std::int32_t r = xlist[t];
        const V a = lu_abs(xs[r]);
        g = std::max(g, a);
        if (!(a > static_cast<V>(kZero))) continue;
        if (row_done[r] == 0) {
            big = std::max(big, a);
            ++na;
            if (row_prio != nullptr && row_prio[r] < src->priority) ++low;
        } else if (rstep[r] >= 0 && a * lu_abs(f->inv_pivot[rstep[r]]) < level) {
            ++small;
        }
    }
    units += 4 * static_cast<std::uint64_t>(np);
    clk_charge(clk, units);
    *np_out = np;
    *len_out = len;
    const bool many_small = 10 * small > std::min(np - na, 100);
    const bool reaches_low = !src->priority_mode || row_prio == nullptr || low > 0;
    return static_cast<double>(big) > std::max(tol, kCancelled * static_cast<double>(g)) &&
           static_cast<double>(g) < kTooLarge && !many_small && reaches_low;
}

template <class V, class P>
void FreshWork<V, P>::refac_transform_clear(std::int32_t np) {
    for (std::int32_t t = 0; t < np; ++t) {
        xs[xlist[t]] = V(0);
        xmark[xlist[t]] = 0;
    }
    clk_charge(clk, 2 * static_cast<std::uint64_t>(np));
}

// Enters the transformed column in xs (rows in xlist) as candidate n. In a
// batch the row file already has room behind every row it reaches; alone,
// each row makes its own room.
template <class V, class P>
int FreshWork<V, P>::refac_write_column(std::int32_t j, std::int32_t np, std::int32_t len, bool batched) {
    const std::int32_t q = n;
    std::uint64_t units = 0;
    int st = 0;
    std::int32_t na = 0;
    // Entries in pivoted rows join their U rows, scaled as those are.
    for (std::int32_t t = 0; t < np && st == 0; ++t) {
        const std::int32_t r = xlist[t];
        if (!(lu_abs(xs[r]) > static_cast<V>(kZero))) continue;
        if (row_done[r] == 0) {
            ++na;
            continue;
        }
        if (!batched) {
            if (rcount[r] == 0) st = refac_reopen_row(r);
            if (st == 0) st = row_room(r, 1);
            if (st != 0) break;
        }
        const std::int64_t at = rstart[r] + rcount[r];
        rind[at] = q;
        rval[at] = xs[r] * f->inv_pivot[rstep[r]];
        ++rcount[r];
        units += 4;
    }
    // The open rows: a pattern block for the column, and an entry in each
    // row, the largest of a row kept first.
    if (st == 0) st = pattern_room(static_cast<std::int64_t>(na) + 2);
    if (st == 0) {
        pat[pend] = q;
        cstart[q] = pend + 1;
        std::int64_t w0 = pend + 1;
        for (std::int32_t t = 0; t < np; ++t) {
            const std::int32_t r = xlist[t];
            if (row_done[r] == 0 && lu_abs(xs[r]) > static_cast<V>(kZero)) pat[w0++] = r;
        }
        pend = w0;
        lu_cand_remove_range(cstart[q], cstart[q] + na, rcount, pat, rnodes, rheads, clk);
        for (std::int64_t e = cstart[q]; e < cstart[q] + na && st == 0; ++e) {
            const std::int32_t r = pat[e];
            if (!batched) {
                if (rcount[r] == 0) st = refac_reopen_row(r);
                if (st == 0) st = row_room(r, 1);
                if (st != 0) break;
            }
            const std::int64_t s = rstart[r];
            const std::int64_t at = s + rcount[r];
            rind[at] = q;
            rval[at] = xs[r];
            if (at != s && lu_abs(rval[at]) > lu_abs(rval[s])) {
                std::swap(rind[s], rind[at]);
                std::swap(rval[s], rval[at]);
            }
            ++rcount[r];
        }
        if (st == 0) {
            lu_cand_rebucket_range(cstart[q], cstart[q] + na, rcount, pat, rnodes, rheads, N, 'r', clk);
            head_w[q] = j;
            src->seen[j] = 1;
            ccount[q] = na;
            stale[q] = 0;
            pos_done[q] = 0;
            cnodes[q].tag = q;
            lu_cand_file(cnodes, cheads, q, na);
            ++n;
            active += na;
            nnz += len;
            ++src->added;
            units += 8 * static_cast<std::uint64_t>(na) + 10;
        }
    }
    clk_charge(clk, units);
    return st;
}

// Offers column j alone. Accepted when its transformed entries in the open
// rows are large enough and the solve did not blow up; it then becomes
// candidate n. 0, or 1001 when a file cannot grow.
template <class V, class P>
int FreshWork<V, P>::refac_insert_column(std::int32_t j, bool* accepted) {
    *accepted = false;
    if (n >= N) return 0;
    std::int32_t np = 0, len = 0;
    int st = 0;
    if (refac_transform(j, &np, &len)) {
        st = refac_write_column(j, np, len, false);
        *accepted = st == 0;
    }
    refac_transform_clear(np);
    return st;
}

// Lays the row file out afresh from slot 0 with fresh[r] free slots behind
// every row r; a row without a block gets one at the end. Rows keep their
// order in the file. total is the sum of fresh. 0 or 1001.
template <class V, class P>
int FreshWork<V, P>::refac_relay_rows(const std::int32_t* fresh, std::int64_t total) {
    // The live blocks in file order (xlist and xmark are free between
    // transforms); a header whose row starts elsewhere was left behind.
    std::int32_t nlive = 0;
    std::int64_t live = 0, s = 0;
    std::uint64_t units = 2 * static_cast<std::uint64_t>(m);
    while (s < rfend) {
        ++units;
        if (rind[s] < 0) {
            ++s;
            continue;
        }
        const std::int32_t r = rind[s];
        const std::int64_t from = rstart[r];
        if (from != s + 1 || xmark[r] != 0) {
            ++s;
            continue;
        }
        xmark[r] = 1;
        xlist[nlive++] = r;
        live += rcount[r] + 1;
        s = from + rcount[r];
    }
    std::int64_t headers = 0;
    for (std::int32_t r = 0; r < m; ++r)
        if (fresh[r] > 0 && xmark[r] == 0) ++headers;
    const std::int64_t need = live + total + headers;
    int st = 0;
    if (need > lnext + 1)
        st = rowfile_grow(need - (lnext + 1) + static_cast<std::int64_t>(0.2 * static_cast<double>(rcap)));
    const std::int64_t used = rfend;
    std::int32_t* si = nullptr;
    V* sv = nullptr;
    if (st == 0) {
        si = mem_env_alloc_array<std::int32_t>(env, std::max<std::int64_t>(used, 1));
        sv = si != nullptr ? mem_env_alloc_array<V>(env, std::max<std::int64_t>(used, 1)) : nullptr;
        if (sv == nullptr) st = 1001;
    }
    if (st == 0) {
        std::memcpy(si, rind, sizeof(std::int32_t) * static_cast<std::size_t>(used));
        for (std::int64_t t = 0; t < used; ++t) sv[t] = rval[t];
        std::int64_t dst = 0;
        auto room = [&](std::int32_t r) {
            for (std::int32_t k = 0; k < fresh[r]; ++k) rind[dst + k] = -1;
            dst += fresh[r];
            units += 4 * static_cast<std::uint64_t>(fresh[r]);
        };
        for (std::int32_t k = 0; k < nlive; ++k) {
            const std::int32_t r = xlist[k];
            const std::int64_t from = rstart[r];
            const std::int32_t len = rcount[r];
            rind[dst] = r;
            rstart[r] = static_cast<P>(dst + 1);
            for (std::int32_t e = 0; e < len; ++e) {
                rind[dst + 1 + e] = si[from + e];
                rval[dst + 1 + e] = sv[from + e];
            }
            dst += len + 1;
            units += 4 * (static_cast<std::uint64_t>(len) + 1);
            room(r);
        }
        for (std::int32_t r = 0; r < m; ++r) {
            if (fresh[r] == 0 || xmark[r] != 0) continue;
            rind[dst] = r;
            rstart[r] = static_cast<P>(dst + 1);
            ++dst;
            room(r);
        }
        for (std::int64_t t = dst; t < used; ++t) rind[t] = -1;
        rfend = dst;
    }
    for (std::int32_t k = 0; k < nlive; ++k) xmark[xlist[k]] = 0;
    mem_free_env(env, &si);
    mem_free_env(env, &sv);
    clk_charge(clk, units);
    return st;
}

// Offers the list in order until want columns entered; the columns
// examined leave the list, the rest stay in order. A batch holds at most
// max(2m, want x the mean column length of the factor so far) entries;
// a column that would overflow it ends the call and stays on the list.
template <class V, class P>
int FreshWork<V, P>::refac_insert_batch(std::int32_t* nlist, std::int32_t* list, std::int32_t want,
                                        std::int32_t* added) {
    *added = 0;
    if (*nlist <= 0 || want <= 0 || n >= N) return 0;
    // The small-entry level starts at the threshold for each list and is
    // halved per column judged.
    src->small_level = threshold;
    if (g_one_by_one.load(std::memory_order_relaxed)) {
        std::int32_t k = 0;
        int st = 0;
        for (; k < *nlist && *added < want && n < N; ++k) {
            const std::int32_t j = list[k];
            if (j < 0 || j >= d->ncols_cur || src->seen[j] != 0) continue;
            bool acc = false;
            st = refac_insert_column(j, &acc);
            if (st != 0) {
                ++k;
                break;
            }
            if (acc) ++*added;
        }
        std::memmove(list, list + k, sizeof(std::int32_t) * static_cast<std::size_t>(*nlist - k));
        *nlist -= k;
        clk_charge(clk, static_cast<std::uint64_t>(k));
        return st;
    }
    const std::int32_t kmax = std::min(want, std::min(N - n, *nlist));
    const std::int64_t mean = (nnz + netfill) / (static_cast<std::int64_t>(n) + 1);
    const std::int64_t budget = std::max<std::int64_t>(2 * static_cast<std::int64_t>(m),
                                                       static_cast<std::int64_t>(kmax) * std::max<std::int64_t>(mean, 1));
    const std::int64_t mm = std::max(m, 1);
    std::uint64_t bytes = 0;
    const std::uint64_t ub = static_cast<std::uint64_t>(budget) + 1, uk = static_cast<std::uint64_t>(kmax) + 1;
    mem_size_add1(&bytes, 4, ub);
    mem_size_add1(&bytes, sizeof(V), ub);
    mem_size_add1(&bytes, 8, uk);
    mem_size_add1(&bytes, 4, 2 * uk);
    mem_size_add1(&bytes, 4, static_cast<std::uint64_t>(mm));
    if (bytes == kSizeOverflow) return 1001;
    void* block = mem_env_alloc(env, bytes);
    if (block == nullptr) return 1001;
    mem_carver carve{static_cast<char*>(block)};
    auto* brow = static_cast<std::int32_t*>(carve.take(4, ub));
    auto* bval = static_cast<V*>(carve.take(sizeof(V), ub));
    auto* boff = static_cast<std::int64_t*>(carve.take(8, uk));
    auto* bcol = static_cast<std::int32_t*>(carve.take(4, 2 * uk));
    std::int32_t* blen = bcol + uk;
    auto* fresh = static_cast<std::int32_t*>(carve.take(4, static_cast<std::uint64_t>(mm)));
    for (std::int32_t r = 0; r < m; ++r) fresh[r] = 0;
    std::uint64_t units = 2 * static_cast<std::uint64_t>(m);
    // Solve and judge in list order; the accepted columns' entries go to
    // the batch. A column that would overflow the batch closes it: the
    // batch is entered and the column judged again at the head of the
    // next one, so the list enters as it would column by column.
    std::int32_t k = 0, total = 0;
    int st = 0;
    while (st == 0 && k < *nlist && total < kmax) {
        std::int32_t acc = 0;
        std::int64_t fill = 0;
        bool full = false;
        boff[0] = 0;
        for (; k < *nlist && total + acc < kmax; ++k) {
            const std::int32_t j = list[k];
            if (j < 0 || j >= d->ncols_cur || src->seen[j] != 0) continue;
            const double level = src->small_level;
            std::int32_t np = 0, len = 0;
            const bool ok = refac_transform(j, &np, &len);
            if (fill + np > budget) {
                refac_transform_clear(np);
                src->small_level = level;
                full = true;
                break;
            }
            if (ok) {
                for (std::int32_t t = 0; t < np; ++t) {
                    const std::int32_t r = xlist[t];
                    if (!(lu_abs(xs[r]) > static_cast<V>(kZero))) continue;
                    brow[fill] = r;
                    bval[fill] = xs[r];
                    ++fill;
                    ++fresh[r];
                }
                // A repeat of the column later in the list is not offered.
                src->seen[j] = 1;
                bcol[acc] = j;
                blen[acc] = len;
                boff[++acc] = fill;
            }
            refac_transform_clear(np);
        }
        if (acc == 0) break;
        units += 3 * static_cast<std::uint64_t>(fill) + 4 * static_cast<std::uint64_t>(acc);
        st = refac_relay_rows(fresh, fill);
        if (st == 0) {
            lu_refac_row_relays.fetch_add(1, std::memory_order_relaxed);
            lu_refac_batched_columns.fetch_add(acc, std::memory_order_relaxed);
        }
        for (std::int32_t c = 0; c < acc; ++c) {
            if (st != 0) {
                src->seen[bcol[c]] = 0;
                continue;
            }
            std::int32_t np = 0;
            for (std::int64_t e = boff[c]; e < boff[c + 1]; ++e) {
                const std::int32_t r = brow[e];
                xs[r] = bval[e];
                xmark[r] = 1;
                xlist[np++] = r;
            }
            st = refac_write_column(bcol[c], np, blen[c], true);
            if (st == 0) ++*added;
            else src->seen[bcol[c]] = 0;
            refac_transform_clear(np);
        }
        for (std::int64_t e = 0; e < fill; ++e) fresh[brow[e]] = 0;
        total += acc;
        if (!full) break;
    }
    std::memmove(list, list + k, sizeof(std::int32_t) * static_cast<std::size_t>(*nlist - k));
    *nlist -= k;
    clk_charge(clk, units + static_cast<std::uint64_t>(k));
    mem_free_env(env, &block);
    return st;
}

#define ZLM_REFAC_INSERT_INSTANTIATE(V, P)                                                                   \
    template bool FreshWork<V, P>::refac_transform(std::int32_t, std::int32_t*, std::int32_t*);               \
    template void FreshWork<V, P>::refac_transform_clear(std::int32_t);                                      \
    template int FreshWork<V, P>::refac_write_column(std::int32_t, std::int32_t, std::int32_t, bool);         \
    template int FreshWork<V, P>::refac_insert_column(std::int32_t, bool*);                                  \
    template int FreshWork<V, P>::refac_relay_rows(const std::int32_t*, std::int64_t);                       \
    template int FreshWork<V, P>::refac_insert_batch(std::int32_t*, std::int32_t*, std::int32_t, std::int32_t*);
ZLM_LU_FOR_EACH_COPY(ZLM_REFAC_INSERT_INSTANTIATE)

}  // namespace zelmo
