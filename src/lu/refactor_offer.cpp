// Offering further columns to the refactorization route's pivot loop: the
// triangular choice on the rows no candidate touches, the restart request
// for a choice too large to enter in place, the search over the uncovered
// rows through a row-wise copy of L, and the insertion of what is left.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "env/env.hpp"
#include "lu/lu.hpp"
#include "lu/lu_refactor.hpp"
#include "lu/refactor_offer.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

constexpr double kZero = 1e-13;

// Row-wise copy of the L columns written so far: row i lists every step
// whose L column holds row i, with its multiplier. It only grows during an
// attempt: each offer appends the steps taken since the last one.
template <class V>
struct OfferLRows {
    std::int32_t copied = 0;
    std::int64_t used = 0, cap = 0, total = 0;
    std::int64_t* start = nullptr;
    std::int32_t* count = nullptr;
    std::int32_t* room = nullptr;
    std::int32_t* fresh = nullptr;
    std::int32_t* step = nullptr;
    V* mult = nullptr;
};

template <class V>
void lrows_free(zlmenv* env, OfferLRows<V>* L) {
    mem_free_env(env, &L->start);
    mem_free_env(env, &L->count);
    mem_free_env(env, &L->step);
    mem_free_env(env, &L->mult);
    L->room = L->fresh = nullptr;
}

// Appends the L columns of the steps since the last update. A row that
// outgrows its room moves to the end of the copy with room to spare; when
// the end has no room for the moves the copy is laid out afresh with 30 %
// headroom and two spare slots per row.
template <class V, class P>
int lrows_update(FreshWork<V, P>& W, OfferLRows<V>* L) {
    const std::int32_t m = W.m;
    if (L->start == nullptr) {
        L->start = mem_env_alloc_array<std::int64_t>(W.env, std::max(m, 1));
        L->count = L->start != nullptr ? mem_env_alloc_array<std::int32_t>(W.env, 3 * std::max(m, 1)) : nullptr;
        if (L->count == nullptr) {
            lrows_free(W.env, L);
            return 1001;
        }
        L->room = L->count + m;
        L->fresh = L->count + 2 * static_cast<std::int64_t>(m);
        for (std::int32_t r = 0; r < m; ++r) {
            L->start[r] = 0;
            L->count[r] = L->room[r] = L->fresh[r] = 0;
        }
        L->copied = 0;
        L->used = L->cap = L->total = 0;
    }
    if (L->copied >= W.steps) return 0;
    std::uint64_t units = 0;
    std::int64_t add = 0;
    for (std::int32_t s = L->copied; s < W.steps; ++s) {
        const std::int64_t e0 = W.f->l_start[s];
        for (std::int64_t e = e0; e < e0 + W.llen[s]; ++e) ++L->fresh[W.rind[e]];
        add += W.llen[s];
        units += 2 + 4 * static_cast<std::uint64_t>(W.llen[s]);
    }
    if (add > 0) {
        std::int64_t moved = 0;
        for (std::int32_t r = 0; r < m; ++r)
            if (L->fresh[r] > 0 && L->count[r] + L->fresh[r] > L->room[r]) moved += L->count[r] + L->fresh[r] + 1;
        units += static_cast<std::uint64_t>(m);
        if (L->used + moved > L->cap) {
            const double want = std::floor(1.3 * (2.0 * m + static_cast<double>(L->total + add)));
            std::int64_t cap = static_cast<std::int64_t>(want);
            std::int64_t lay = 0;
            for (std::int32_t r = 0; r < m; ++r) lay += L->count[r] + L->fresh[r] + 2;
            cap = std::max(cap, lay);
            auto* step = mem_env_alloc_array<std::int32_t>(W.env, std::max<std::int64_t>(cap, 1));
            V* mult = step != nullptr ? mem_env_alloc_array<V>(W.env, std::max<std::int64_t>(cap, 1)) : nullptr;
            if (mult == nullptr) {
                mem_free_env(W.env, &step);
                for (std::int32_t r = 0; r < m; ++r) L->fresh[r] = 0;
                return 1001;
            }
            std::int64_t at = 0;
            for (std::int32_t r = 0; r < m; ++r) {
                for (std::int32_t e = 0; e < L->count[r]; ++e) {
                    step[at + e] = L->step[L->start[r] + e];
                    mult[at + e] = L->mult[L->start[r] + e];
                }
                units += 4 * static_cast<std::uint64_t>(L->count[r]);
                L->start[r] = at;
                L->room[r] = L->count[r] + L->fresh[r] + 2;
                at += L->room[r];
            }
            mem_free_env(W.env, &L->step);
            mem_free_env(W.env, &L->mult);
            L->step = step;
            L->mult = mult;
            L->used = at;
            L->cap = cap;
        } else {
            for (std::int32_t r = 0; r < m; ++r) {
                if (L->fresh[r] == 0 || L->count[r] + L->fresh[r] <= L->room[r]) continue;
                const std::int64_t s0 = L->start[r];
                if (s0 + L->room[r] == L->used) {
                    // The last block grows in place.
                    L->room[r] = L->count[r] + L->fresh[r];
                    L->used = s0 + L->room[r];
                    continue;
                }
                for (std::int32_t e = 0; e < L->count[r]; ++e) {
                    L->step[L->used + e] = L->step[s0 + e];
                    L->mult[L->used + e] = L->mult[s0 + e];
                }
                units += 4 * static_cast<std::uint64_t>(L->count[r]);
                L->start[r] = L->used;
                L->room[r] = L->count[r] + L->fresh[r] + 1;
                L->used += L->room[r];
            }
        }
        for (std::int32_t s = L->copied; s < W.steps; ++s) {
            const std::int64_t e0 = W.f->l_start[s];
            for (std::int64_t e = e0; e < e0 + W.llen[s]; ++e) {
                const std::int32_t r = W.rind[e];
                const std::int64_t at = L->start[r] + L->count[r]++;
                L->step[at] = s;
                L->mult[at] = W.rval[e];
            }
        }
        for (std::int32_t r = 0; r < m; ++r) L->fresh[r] = 0;
        L->total += add;
    }
    L->copied = W.steps;
    clk_charge(W.clk, units);
    return 0;
}

template <class V, class P>
bool offerable(const FreshWork<V, P>& W, std::int32_t j) {
    return j >= 0 && j < W.d->ncols_cur && W.src->seen[j] == 0;
}

// Entries of column j: a matrix column's, or the one entry of a logical.
template <class V, class P>
std::int32_t entries_of(const FreshWork<V, P>& W, std::int32_t j) {
    return j < W.d->ncols_rng ? W.d->matcnt[j] : 1;
}

// The uncovered-row search: for each uncovered row (priority highest
// first) the row of L^-1 is solved through the row-wise copy, touching only
// the steps reachable from the row, latest first; the offered columns are
// scored by their transformed entry in the row, and of those that reach it
// the one with the fewest entries is chosen. Chosen columns leave the
// offered list and go to chosen[].
template <class V, class P>
int uncovered_search(FreshWork<V, P>& W, OfferLRows<V>* L, std::int32_t* noffer, std::int32_t* offer,
                     const std::int32_t* urows, std::int32_t nu, std::int32_t R, std::int32_t* chosen,
                     std::int32_t* nchosen) {
    const std::int32_t m = W.m;
    const lp_data* d = W.d;
    const std::int32_t no = *noffer;
    const std::int32_t b = d->ncols_rng;
    std::uint64_t units = 0;
    // Row-wise pattern of the offered list.
    std::int64_t total = 0;
    for (std::int32_t k = 0; k < no; ++k) total += entries_of(W, offer[k]);
    std::uint64_t bytes = 0;
    const std::uint64_t um = static_cast<std::uint64_t>(m), uno = static_cast<std::uint64_t>(no);
    const std::uint64_t ut = static_cast<std::uint64_t>(total), unu = static_cast<std::uint64_t>(nu);
    mem_size_add1(&bytes, 8, um + 1);
    mem_size_add1(&bytes, 4, ut + 1);
    mem_size_add1(&bytes, sizeof(V), ut + 1);
    mem_size_add1(&bytes, sizeof(V), uno + 1);
    mem_size_add1(&bytes, 4, 3 * uno + 1);
    mem_size_add1(&bytes, 8, unu + 1);
    mem_size_add1(&bytes, 4, unu + 1);
    if (bytes == kSizeOverflow) return 1001;
    void* block = mem_env_alloc(W.env, bytes);
    if (block == nullptr) return 1001;
    mem_carver carve{static_cast<char*>(block)};
    auto* rs = static_cast<std::int64_t*>(carve.take(8, um + 1));
    auto* rpos = static_cast<std::int32_t*>(carve.take(4, ut + 1));
    auto* rv = static_cast<V*>(carve.take(sizeof(V), ut + 1));
    auto* score = static_cast<V*>(carve.take(sizeof(V), uno + 1));
    auto* smark = static_cast<std::int32_t*>(carve.take(4, 3 * uno + 1));
    std::int32_t* slist = smark + no;
    std::int32_t* taken = smark + 2 * static_cast<std::int64_t>(no);
    auto* key = static_cast<double*>(carve.take(8, unu + 1));
    auto* order = static_cast<std::int32_t*>(carve.take(4, unu + 1));
    for (std::int32_t r = 0; r <= m; ++r) rs[r] = 0;
    for (std::int32_t k = 0; k < no; ++k) {
        score[k] = V(0);
        smark[k] = 0;
        taken[k] = 0;
        const std::int32_t j = offer[k];
        if (j < b) {
            for (std::int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) ++rs[d->matind[e] + 1];
        } else {
            ++rs[d->slack_rows[j - b] + 1];
        }
    }
    for (std::int32_t r = 0; r < m; ++r) rs[r + 1] += rs[r];
    units += 3 * static_cast<std::uint64_t>(total) + 2 * um;
    for (std::int32_t k = 0; k < no; ++k) {
        const std::int32_t j = offer[k];
        if (j < b) {
            for (std::int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
                const std::int64_t p = rs[d->matind[e]]++;
                rpos[p] = k;
                rv[p] = static_cast<V>(d->matval[e]);
            }
        } else {
            const std::int64_t p = rs[d->slack_rows[j - b]]++;
            rpos[p] = k;
            rv[p] = static_cast<V>(d->slack_sign != nullptr ? d->slack_sign[j - b] : 1.0);
        }
    }
    for (std::int32_t r = m; r > 0; --r) rs[r] = rs[r - 1];
    rs[0] = 0;
    units += 6 * static_cast<std::uint64_t>(total);
    // Rows of highest priority first.
    for (std::int32_t t = 0; t < nu; ++t) {
        order[t] = urows[t];
        key[t] = W.row_prio != nullptr ? W.row_prio[urows[t]] : 1.0;
    }
    sort_dbl_desc_int(nu, key, order, W.clk);
    const std::int32_t quota = std::min<std::int32_t>(nu > 0 ? R / nu : 0, 10);
    V* y = W.xs;
    std::int32_t* ymark = W.xmark;
    std::int32_t* ylist = W.xlist;
    for (std::int32_t t = 0; t < nu && *nchosen < R; ++t) {
        const std::int32_t r = order[t];
        std::int32_t ny = 0;
        auto reach = [&](std::int32_t q) {
            if (ymark[q] != 0) return;
            ymark[q] = 1;
            ylist[ny++] = q;
        };
        // Row r of the inverse of L: y[r] = 1, each step that eliminated a
        // reached row passes the row's value on to its pivot row. The
        // multipliers already carry 1 / pivot, so the value of a pivot row
        // is final once every later step has passed its share on.
        reach(r);
        y[r] = V(1);
        auto spread = [&](std::int32_t q) {
            const std::int64_t s0 = L->start[q];
            const V v = y[q];
            for (std::int32_t e = 0; e < L->count[q]; ++e) {
                const std::int32_t s = L->step[s0 + e];
                const std::int32_t p = W.f->lpos_row[s];
                if (ymark[p] == 0) lu_iheap_push_max(&W.xheap, s);
                reach(p);
                y[p] += v * L->mult[s0 + e];
            }
            units += 4 * static_cast<std::uint64_t>(L->count[q]);
        };
        spread(r);
        while (W.xheap.length > 0) {
            const std::int32_t s = lu_iheap_pop_max(&W.xheap);
            units += 5;
            spread(W.f->lpos_row[s]);
        }
        // Scores: the offered columns' transformed entries in row r.
        std::int32_t ns = 0;
        for (std::int32_t e = 0; e < ny; ++e) {
            const std::int32_t q = ylist[e];
            const V v = y[q];
            y[q] = V(0);
            ymark[q] = 0;
            if (!(lu_abs(v) > static_cast<V>(kZero))) continue;
            for (std::int64_t p = rs[q]; p < rs[q + 1]; ++p) {
                const std::int32_t k = rpos[p];
                score[k] += rv[p] * v;
                if (!(lu_abs(score[k]) > static_cast<V>(kZero))) score[k] = V(0);
                if (smark[k] == 0) {
                    smark[k] = 1;
                    slist[ns++] = k;
                }
            }
            units += 3 * static_cast<std::uint64_t>(rs[q + 1] - rs[q]);
        }
        units += 3 * static_cast<std::uint64_t>(ny);
        std::int32_t best = -1, best_n = std::numeric_limits<std::int32_t>::max();
        std::int32_t now = 0;
        for (std::int32_t e = 0; e < ns; ++e) {
            const std::int32_t k = slist[e];
            const bool qualifies = taken[k] == 0 && static_cast<double>(lu_abs(score[k])) > W.tol;
            score[k] = V(0);
            smark[k] = 0;
            if (!qualifies) continue;
            const std::int32_t nk = entries_of(W, offer[k]);
            if (nk < best_n) {
                best_n = nk;
                best = k;
            }
            // The first columns met that reach the row are taken at once
            // while this row has taken none, up to the per-row quota.
            if (now == 0 && now < quota && *nchosen < R) {
                taken[k] = 1;
                chosen[(*nchosen)++] = offer[k];
                ++now;
            }
        }
        units += 4 * static_cast<std::uint64_t>(ns);
        if (best >= 0 && taken[best] == 0 && *nchosen < R) {
            taken[best] = 1;
            chosen[(*nchosen)++] = offer[best];
        }
    }
    // Close the gaps the chosen columns leave in the offered list.
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < no; ++k)
        if (taken[k] == 0) offer[kept++] = offer[k];
    *noffer = kept;
    units += 2 * uno;
    clk_charge(W.clk, units);
    mem_free_env(W.env, &block);
    return 0;
}

}  // namespace

template <class V, class P>
void lu_refac_offer_free(FreshWork<V, P>& W) {
    if (W.src == nullptr || W.src->offer == nullptr) return;
    auto* L = static_cast<OfferLRows<V>*>(W.src->offer);
    lrows_free(W.env, L);
    mem_free_env(W.env, &L);
    W.src->offer = nullptr;
}

template <class V, class P>
int lu_refac_insert_list(FreshWork<V, P>& W, std::int32_t* nlist, std::int32_t* list, std::int32_t want,
                         std::int32_t* added) {
    return W.refac_insert_batch(nlist, list, want, added);
}

template <class V, class P>
int lu_refac_offer_columns(FreshWork<V, P>& W, std::int32_t* noffer, std::int32_t* offer, std::int32_t want,
                           bool uncovered, bool priority_mode, std::int32_t* added) {
    lu_refac_sources* src = W.src;
    *added = 0;
    const std::int32_t m = W.m;
    const std::int32_t C = std::min(lu_refac_cand_limit(m), W.N);
    std::uint64_t units = 0;
    // Columns the elimination cannot take (outside the working set, already
    // candidates, repeated) leave the offered list first.
    {
        std::int32_t kept = 0;
        for (std::int32_t k = 0; k < *noffer; ++k) {
            const std::int32_t j = offer[k];
            if (!offerable(W, j)) continue;
            src->seen[j] = 2;
            offer[kept++] = j;
        }
        for (std::int32_t k = 0; k < kept; ++k) src->seen[offer[k]] = 0;
        units += 3 * static_cast<std::uint64_t>(std::max(*noffer, 0));
        *noffer = kept;
    }
    if (*noffer > 0) {
        W.colfile_purge_all();
        W.refac_drop_empty_columns();
    }
    std::int32_t R = std::min(want, C - W.n);
    if (R < 1 || *noffer == 0) {
        clk_charge(W.clk, units);
        return 0;
    }
    src->priority_mode = priority_mode;
    auto* sel = mem_env_alloc_array<std::int32_t>(W.env, std::max(R, 1));
    if (sel == nullptr) return 1001;
    int st = 0;
    std::int32_t nsel = 0;
    std::int64_t nnz = 0;
    const double pc = src->priority;
    st = lu_trisel_pass(W.env, W.lp, sel, &nsel, &nnz, offer, pc, W.tol, noffer, src->head, W.n, W.row_prio,
                        W.col_prio, W.row_done, nullptr, 0, 1, 1, std::numeric_limits<std::int64_t>::max(), R,
                        nullptr, nullptr, W.clk);
    if (st == 0 && nsel > 0 && src->restart != nullptr) {
        // Too many columns, or too many entries, to enter the elimination
        // in place: the kernel starts over with them among the candidates.
        const double cols = std::max(0.1 * W.n, 100.0);
        const double ents = std::max(0.3 * static_cast<double>(W.nnz + W.netfill), 100.0);
        if (nsel > cols || static_cast<double>(nnz) > ents) {
            *src->restart = 1;
            std::int32_t c = W.n;
            for (std::int32_t k = 0; k < nsel; ++k) {
                if (c < C) src->head[c++] = sel[k];
                else offer[(*noffer)++] = sel[k];
            }
            src->restart_count = c;
            clk_charge(W.clk, units + 2 * static_cast<std::uint64_t>(nsel));
            mem_free_env(W.env, &sel);
            return 0;
        }
    }
    if (st == 0 && nsel == 0)
        st = lu_trisel_select(W.env, W.lp, sel, &nsel, &nnz, offer, noffer, pc, W.tol, src->head, W.n, W.row_prio,
                              W.col_prio, W.row_done, nullptr, 0, R, W.clk);
    if (st == 0 && nsel > 0) {
        std::int32_t left = nsel, got = 0;
        st = lu_refac_insert_list(W, &left, sel, R, &got);
        *added += got;
        // Chosen columns the insertion did not come to go back on offer.
        for (std::int32_t k = 0; k < left; ++k) offer[(*noffer)++] = sel[k];
    }
    if (st == 0) R = std::min(R, C - W.n);
    if (st == 0 && *noffer > 0 && uncovered && R > 0) {
        std::int32_t nu = 0;
        std::int32_t* urows = W.rowlist;  // free between steps, N >= m entries
        for (std::int32_t r = 0; r < m; ++r) {
            if (W.row_done[r] != 0) continue;
            if (priority_mode && !((W.row_prio != nullptr ? W.row_prio[r] : 0.0) < pc)) continue;
            urows[nu++] = r;
        }
        units += static_cast<std::uint64_t>(m);
        if (nu > 0) {
            if (src->offer == nullptr) {
                auto* L = mem_env_alloc_array<OfferLRows<V>>(W.env, 1);
                if (L == nullptr) st = 1001;
                else {
                    new (L) OfferLRows<V>();
                    src->offer = L;
                }
            }
            auto* L = static_cast<OfferLRows<V>*>(src->offer);
            if (st == 0) st = lrows_update(W, L);
            std::int32_t nchosen = 0;
            mem_free_env(W.env, &sel);
            sel = st == 0 ? mem_env_alloc_array<std::int32_t>(W.env, std::max(R, 1)) : nullptr;
            if (st == 0 && sel == nullptr) st = 1001;
            if (st == 0) st = uncovered_search(W, L, noffer, offer, urows, nu, R, sel, &nchosen);
            if (st == 0 && nchosen > 0) {
                std::int32_t got = 0;
                st = lu_refac_insert_list(W, &nchosen, sel, R, &got);
                *added += got;
            }
        }
    }
    if (st == 0 && W.steps < m && *noffer > 0) {
        std::int32_t got = 0;
        st = lu_refac_insert_list(W, noffer, offer, R, &got);
        *added += got;
    }
    src->priority_mode = false;
    clk_charge(W.clk, units);
    mem_free_env(W.env, &sel);
    return st;
}

#define ZLM_REFAC_OFFER_INSTANTIATE(V, P)                                                                         \
    template int lu_refac_offer_columns<V, P>(FreshWork<V, P>&, std::int32_t*, std::int32_t*, std::int32_t, bool, \
                                              bool, std::int32_t*);                                               \
    template int lu_refac_insert_list<V, P>(FreshWork<V, P>&, std::int32_t*, std::int32_t*, std::int32_t,         \
                                            std::int32_t*);                                                       \
    template void lu_refac_offer_free<V, P>(FreshWork<V, P>&);
ZLM_LU_FOR_EACH_COPY(ZLM_REFAC_OFFER_INSTANTIATE)

}  // namespace zelmo
