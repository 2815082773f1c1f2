// Applying the eta file inside FTRAN (forward form, oldest eta first, each a
// dot product that overwrites its pivot position) and inside BTRAN
// (transposed form, newest first, each a scatter of its pivot value).
#include "lu/lu_solve.hpp"

namespace zelmo {

using lu_solve_detail::charge;
using lu_solve_detail::nonzero;

namespace {

// Marker of a map slot that no eta touches.
constexpr std::int32_t kNoEta = 2100000000;

// Where the indexed FTRAN pass has not paid, one pass in this many still
// takes it, to notice when the vectors grow sparse again.
constexpr std::int32_t kProbeEvery = 32;

// Whether a pass takes an index: while it has paid, and on every
// kProbeEvery-th pass when it has not. Each pass that probes costs at most
// about two plain ones.
inline bool index_pays(std::int64_t indexed_cost, std::int64_t plain_cost, std::int32_t* passes) {
    return 10 * indexed_cost <= 9 * plain_cost || ++*passes % kProbeEvery == 0;
}

template <class V, class P>
inline V eta_dot(const EtaFile<V, P>& e, std::int32_t k, const V* v) {
    V sum = 0;
    const std::int64_t end = e.start[k + 1];
    for (std::int64_t q = e.start[k]; q < end; ++q) sum += e.value[q] * v[e.index[q]];
    return sum;
}

// First eta that can change a vector whose nonzeros are listed: the map
// holds, per position, the first eta with an entry there. Scanning the list
// pays only while it is short against the file.
template <class V, class P>
std::int32_t first_eta_for(const EtaFile<V, P>& e, const std::int32_t* list, std::int32_t nz,
                           std::int64_t* scanned) {
    if (nz >= 2 * eta_entries(e)) return 0;
    std::int32_t b = kNoEta;
    std::int32_t i = 0;
    for (; i < nz; ++i) {
        const std::int32_t f = e.first_eta[list[i]];
        if (f < b) b = f;
        if (b == 0) {
            ++i;
            break;
        }
    }
    *scanned = i;
    return b;
}

// The plain loop over etas [from, count): each overwrites its pivot
// position and lists it when it becomes nonzero.
template <class V, class P>
void ftran_plain(const EtaFile<V, P>& e, std::int32_t from, V* v, std::int32_t* marks,
                 std::int32_t* list, std::int32_t* nz) {
    std::int32_t n = *nz;
    for (std::int32_t k = from; k < e.count; ++k) {
        const std::int32_t p = e.pivot_pos[k];
        const V s = eta_dot(e, k, v);
        v[p] = s;
        if (marks[p] == 0 && nonzero(s)) {
            marks[p] = 1;
            list[n++] = p;
        }
    }
    *nz = n;
}

// Applies, in increasing order, only the etas from b that read a listed
// position or a position an applied eta made nonzero. An eta left out reads
// only unlisted positions, which hold +0 (the lists name every position a
// solve wrote), and overwrites its own pivot position, one of them: its dot
// is +0 and storing it changes no bit. So the applied etas see the vector
// the plain loop gives them, and the list grows in the same order. Once the
// work passes `budget` (the plain loop's, in entry units) the plain loop
// finishes from the eta reached, which gives the same bits again. Returns
// the work spent in the same units.
template <class V, class P>
std::int64_t ftran_indexed(const EtaFile<V, P>& e, std::int32_t b, V* v, std::int32_t* marks,
                           std::int32_t* list, std::int32_t* nz, std::int64_t budget) {
    const std::int32_t count = e.count;
    const P* const head = e.reader_head;
    const P* const next = e.reader_next;
    const std::int32_t* const eta_of = e.reader_eta;
    std::uint64_t* const visit = e.visit;
    const std::int32_t first_word = b >> 6;
    const std::int32_t words = ((count - 1) >> 6) + 1;
    std::int64_t spent = words - first_word;
    std::int32_t n = *nz;
    for (std::int32_t i = 0; i < n; ++i) {
        for (P q = head[list[i]]; q >= 0; q = next[q]) {
            const std::int32_t k = eta_of[q];
            // A hidden last eta stays in the chains.
            if (k < count) visit[k >> 6] |= std::uint64_t{1} << (k & 63);
            spent += 2;
        }
        // Listed positions that many etas read: the plain loop is cheaper.
        if (2 * spent > budget) {
            std::fill(visit + first_word, visit + words, std::uint64_t{0});
            ftran_plain(e, b, v, marks, list, nz);
            return spent + budget;
        }
    }
    for (std::int32_t w = first_word; w < words; ++w) {
        // Reread after each eta: an applied eta may add later etas of this word.
        for (std::uint64_t bits = visit[w]; bits != 0; bits = visit[w]) {
            visit[w] = bits & (bits - 1);
            const std::int32_t k = 64 * w + __builtin_ctzll(bits);
            const std::int32_t p = e.pivot_pos[k];
            const V s = eta_dot(e, k, v);
            v[p] = s;
            spent += 4 + static_cast<std::int64_t>(e.start[k + 1] - e.start[k]);
            if (marks[p] == 0 && nonzero(s)) {
                marks[p] = 1;
                list[n++] = p;
                // The later readers of p; the chain runs newest first.
                for (P q = head[p]; q >= 0; q = next[q]) {
                    const std::int32_t k2 = eta_of[q];
                    if (k2 <= k) break;
                    if (k2 < count) visit[k2 >> 6] |= std::uint64_t{1} << (k2 & 63);
                    spent += 2;
                }
            }
            if (spent > budget) {
                std::fill(visit + w, visit + words, std::uint64_t{0});
                *nz = n;
                ftran_plain(e, k + 1, v, marks, list, nz);
                return spent + budget - static_cast<std::int64_t>(e.start[k + 1] - e.start[b]);
            }
        }
    }
    *nz = n;
    return spent;
}

// The ticks are those of applying every eta from b whichever road runs, so
// the index changes no count, path or result.
template <class V, class P, bool Counted>
std::int64_t ftran_sparse_body(EtaFile<V, P>& e, V* v, std::int32_t* marks, std::int32_t* list,
                               std::int32_t* nz, detclock* clk) {
    if (e.count <= 0) return 0;
    std::int64_t scanned = 0;
    const std::int32_t b = first_eta_for(e, list, *nz, &scanned);
    const std::int64_t applied = b < e.count ? e.count - b : 0;
    const std::int64_t ahead = applied > 0 ? eta_entries(e) - static_cast<std::int64_t>(e.start[b]) : 0;
    charge(clk, 3 * eta_entries(e) + 2 * scanned + (Counted ? 4 : 5) * applied);
    if (applied == 0) return 0;
    const std::int64_t plain = ahead + 3 * applied;
    const bool usable = e.reader_count >= e.count && e.visit != nullptr;
    if (usable && index_pays(e.indexed_cost, e.plain_cost, &e.passes)) {
        e.indexed_cost += ftran_indexed(e, b, v, marks, list, nz, plain);
        e.plain_cost += plain;
    } else {
        ftran_plain(e, b, v, marks, list, nz);
    }
    return Counted ? ahead + applied : 0;
}

template <class V, class P, bool Count>
std::int64_t btran_dense_body(const EtaFile<V, P>& e, V* v, detclock* clk) {
    std::int32_t i = e.count - 1;
    std::int64_t passed = 0;
    while (i >= 0 && v[e.pivot_pos[i]] == V(0)) {
        --i;
        ++passed;
    }
    std::int64_t used = 0;
    for (std::int32_t k = i; k >= 0; --k) {
        const std::int32_t p = e.pivot_pos[k];
        const V t = v[p];
        if (!nonzero(t)) continue;
        v[p] = 0;
        const std::int64_t end = e.start[k + 1];
        for (std::int64_t q = e.start[k]; q < end; ++q) v[e.index[q]] += e.value[q] * t;
        if constexpr (Count) used += end - static_cast<std::int64_t>(e.start[k]);
    }
    charge(clk, 3 * eta_entries(e) + 3 * (i + 1) + (Count ? 2 : 1) * passed);
    return used;
}

// Applies eta k transposed to v: its pivot value t, taken out of its
// position, scattered over its entries, each position listed as it is
// first reached. Returns the entries.
template <class V, class P>
[[gnu::always_inline]] inline std::int64_t btran_apply(const EtaFile<V, P>& e, std::int32_t k, V t, V* v,
                                                       std::int32_t* marks, std::int32_t* list, std::int32_t* n) {
    v[e.pivot_pos[k]] = 0;
    const std::int64_t begin = e.start[k];
    const std::int64_t end = e.start[k + 1];
    std::int32_t c = *n;
    for (std::int64_t q = begin; q < end; ++q) {
        const std::int32_t j = e.index[q];
        v[j] += e.value[q] * t;
        if (marks[j] == 0) {
            marks[j] = 1;
            list[c++] = j;
        }
    }
    *n = c;
    return end - begin;
}

// The plain loop over etas from, from - 1, ..., 0: each whose pivot
// position holds a nonzero is applied. Returns the entries applied.
template <class V, class P>
std::int64_t btran_plain(const EtaFile<V, P>& e, std::int32_t from, V* v, std::int32_t* marks,
                         std::int32_t* list, std::int32_t* nz) {
    std::int64_t used = 0;
    for (std::int32_t k = from; k >= 0; --k) {
        const V t = v[e.pivot_pos[k]];
        if (nonzero(t)) used += btran_apply(e, k, t, v, marks, list, nz);
    }
    return used;
}

inline void visit_set(std::uint64_t* visit, std::int32_t k) { visit[k >> 6] |= std::uint64_t{1} << (k & 63); }

// Visits, newest first, only the etas whose pivot position may hold a
// nonzero when the plain loop reaches them: for each listed position the
// newest eta pivoting there, and for each entry an applied eta writes the
// newest earlier eta pivoting at that entry's position. An eta left out
// pivots at a position no applied later eta wrote since the eta last
// visited there left it, and which held +0 then (or was unlisted, so +0):
// the plain loop finds +0 there too and skips the eta. So the applied etas
// and their order are the plain loop's, and so are the values and the
// list. Once the visits cost more than `budget` (the plain loop's scan of
// the pivot values) the plain loop finishes from the eta reached. Returns
// the cost in the same units; *used takes the entries applied.
template <class V, class P>
std::int64_t btran_indexed(const EtaFile<V, P>& e, V* v, std::int32_t* marks, std::int32_t* list,
                           std::int32_t* nz, std::int64_t budget, std::int64_t* used) {
    const std::int32_t count = e.count;
    const std::int32_t* const last = e.pivot_last;
    const std::int32_t* const prior = e.pivot_prior;
    std::uint64_t* const visit = e.visit;
    const std::int32_t words = ((count - 1) >> 6) + 1;
    std::int64_t spent = words;
    std::int32_t n = *nz;
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t h = last[list[i]];
        // A hidden last eta is still indexed; the one before it stands in.
        if (h >= count) h = e.last_prior;
        if (h >= 0) visit_set(visit, h);
        spent += 2;
        if (spent > budget) {
            std::fill(visit, visit + words, std::uint64_t{0});
            *used += btran_plain(e, count - 1, v, marks, list, nz);
            return spent + budget;
        }
    }
    std::int64_t applied = 0;
    for (std::int32_t w = words - 1; w >= 0; --w) {
        // Reread after each eta: an applied eta may add earlier etas of this word.
        for (std::uint64_t bits = visit[w]; bits != 0; bits = visit[w]) {
            const std::int32_t b = 63 - __builtin_clzll(bits);
            visit[w] = bits & ~(std::uint64_t{1} << b);
            const std::int32_t k = 64 * w + b;
            const V t = v[e.pivot_pos[k]];
            spent += 3;
            if (!nonzero(t)) continue;
            const std::int64_t begin = e.start[k];
            const std::int64_t len = btran_apply(e, k, t, v, marks, list, &n);
            applied += len;
            for (std::int64_t q = begin; q < begin + len; ++q)
                if (prior[q] >= 0) visit_set(visit, prior[q]);
            spent += len;
            if (spent > budget) {
                std::fill(visit, visit + w + 1, std::uint64_t{0});
                *nz = n;
                *used += applied + btran_plain(e, k - 1, v, marks, list, nz);
                return spent + 2 * static_cast<std::int64_t>(k);
            }
        }
    }
    *nz = n;
    *used += applied;
    return spent;
}

// The ticks are those of the plain loop whichever road runs, so the index
// changes no count, path or result.
template <class V, class P>
std::int64_t btran_sparse_body(EtaFile<V, P>& e, V* v, std::int32_t* marks, std::int32_t* list,
                               std::int32_t* nz, detclock* clk) {
    if (e.count <= 0) return 0;
    std::int64_t used = 0;
    // A hidden last eta or a file cut by one leaves one eta indexed beyond the count.
    const bool usable = (e.reader_count == e.count || e.reader_count == e.count + 1) && e.visit != nullptr;
    const std::int64_t plain = 2 * static_cast<std::int64_t>(e.count);
    if (usable && index_pays(e.btran_indexed_cost, e.btran_plain_cost, &e.btran_passes)) {
        e.btran_indexed_cost += btran_indexed(e, v, marks, list, nz, plain, &used);
        e.btran_plain_cost += plain;
    } else {
        used = btran_plain(e, e.count - 1, v, marks, list, nz);
    }
    charge(clk, 3 * static_cast<std::int64_t>(e.count) + 4 * eta_entries(e));
    return used;
}

}  // namespace

template <class V, class P>
void eta_ftran_dense(const EtaFile<V, P>& e, V* v, detclock* clk) {
    if (e.count <= 0) return;
    for (std::int32_t k = 0; k < e.count; ++k) v[e.pivot_pos[k]] = eta_dot(e, k, v);
    charge(clk, dense_eta_units(e));
}

template <class V, class P>
void eta_ftran_dense_listed(const EtaFile<V, P>& e, V* v, std::int32_t* marks, std::int32_t* list,
                            std::int32_t* nz, detclock* clk) {
    if (e.count <= 0) return;
    ftran_plain(e, 0, v, marks, list, nz);
    charge(clk, dense_eta_units(e));
}

template <class V, class P>
void eta_ftran_sparse(EtaFile<V, P>& e, V* v, std::int32_t* marks, std::int32_t* list,
                      std::int32_t* nz, detclock* clk) {
    ftran_sparse_body<V, P, false>(e, v, marks, list, nz, clk);
}

template <class V, class P>
std::int64_t eta_ftran_sparse_counted(EtaFile<V, P>& e, V* v, std::int32_t* marks,
                                      std::int32_t* list, std::int32_t* nz, detclock* clk) {
    return ftran_sparse_body<V, P, true>(e, v, marks, list, nz, clk);
}

template <class V, class P>
void eta_ftran_pair_dense(const EtaFile<V, P>& e, V* v1, V* v2, detclock* clk, std::int64_t* work) {
    if (e.count <= 0) return;
    for (std::int32_t k = 0; k < e.count; ++k) {
        const std::int32_t p = e.pivot_pos[k];
        const V s1 = eta_dot(e, k, v1);
        const V s2 = eta_dot(e, k, v2);
        v1[p] = s1;
        v2[p] = s2;
    }
    if (work != nullptr) *work += eta_entries(e) + e.count;
    charge(clk, 4 * eta_entries(e) + 5 * static_cast<std::int64_t>(e.count));
}

template <class V, class P>
void eta_ftran_pair_marked(const EtaFile<V, P>& e, V* v1, V* v2, std::int32_t* marks,
                           std::int32_t* list, std::int32_t* nz, detclock* clk, std::int64_t* work) {
    if (e.count <= 0) return;
    std::int32_t n = *nz;
    for (std::int32_t k = 0; k < e.count; ++k) {
        const std::int32_t p = e.pivot_pos[k];
        const V s1 = eta_dot(e, k, v1);
        const V s2 = eta_dot(e, k, v2);
        v1[p] = s1;
        v2[p] = s2;
        if (marks[p] == 0 && nonzero(s2)) {
            marks[p] = 1;
            list[n++] = p;
        }
    }
    *nz = n;
    if (work != nullptr) *work += eta_entries(e) + e.count;
    charge(clk, 4 * eta_entries(e) + 6 * static_cast<std::int64_t>(e.count));
}

template <class V, class P>
void eta_ftran_pair_sparse(const EtaFile<V, P>& e, V* v1, V* v2, std::int32_t* marks,
                           std::int32_t* list, std::int32_t* nz, detclock* clk, std::int64_t* work) {
    if (e.count <= 0) return;
    std::int64_t scanned = 0;
    std::int32_t n = *nz;
    const std::int32_t b = first_eta_for(e, list, n, &scanned);
    std::int64_t applied = 0;
    for (std::int32_t k = b; k < e.count; ++k) {
        const std::int32_t p = e.pivot_pos[k];
        const V s1 = eta_dot(e, k, v1);
        const V s2 = eta_dot(e, k, v2);
        v1[p] = s1;
        v2[p] = s2;
        if (marks[p] == 0 && (nonzero(s1) || nonzero(s2))) {
            marks[p] = 1;
            list[n++] = p;
        }
        ++applied;
    }
    *nz = n;
    if (work != nullptr && b < e.count) *work += eta_entries(e) - static_cast<std::int64_t>(e.start[b]) + applied;
    charge(clk, 4 * eta_entries(e) + 2 * scanned + 6 * applied);
}

template <class V, class P>
void eta_btran_dense(const EtaFile<V, P>& e, V* v, detclock* clk) {
    btran_dense_body<V, P, false>(e, v, clk);
}

template <class V, class P>
std::int64_t eta_btran_dense_count(const EtaFile<V, P>& e, V* v, detclock* clk) {
    return btran_dense_body<V, P, true>(e, v, clk);
}

template <class V, class P>
void eta_btran_sparse(EtaFile<V, P>& e, V* v, std::int32_t* marks, std::int32_t* list,
                      std::int32_t* nz, detclock* clk) {
    btran_sparse_body(e, v, marks, list, nz, clk);
}

template <class V, class P>
std::int64_t eta_btran_sparse_count(EtaFile<V, P>& e, V* v, std::int32_t* marks,
                                    std::int32_t* list, std::int32_t* nz, detclock* clk) {
    return btran_sparse_body(e, v, marks, list, nz, clk);
}

#define ZELMO_ETA_SOLVE(V, P)                                                                    \
    template void eta_ftran_dense(const EtaFile<V, P>&, V*, detclock*);                         \
    template void eta_ftran_dense_listed(const EtaFile<V, P>&, V*, std::int32_t*, std::int32_t*, \
                                         std::int32_t*, detclock*);                             \
    template void eta_ftran_sparse(EtaFile<V, P>&, V*, std::int32_t*, std::int32_t*,            \
                                   std::int32_t*, detclock*);                                   \
    template std::int64_t eta_ftran_sparse_counted(EtaFile<V, P>&, V*, std::int32_t*,           \
                                                   std::int32_t*, std::int32_t*, detclock*);    \
    template void eta_ftran_pair_dense(const EtaFile<V, P>&, V*, V*, detclock*, std::int64_t*); \
    template void eta_ftran_pair_marked(const EtaFile<V, P>&, V*, V*, std::int32_t*,            \
                                        std::int32_t*, std::int32_t*, detclock*, std::int64_t*); \
    template void eta_ftran_pair_sparse(const EtaFile<V, P>&, V*, V*, std::int32_t*,            \
                                        std::int32_t*, std::int32_t*, detclock*, std::int64_t*); \
    template void eta_btran_dense(const EtaFile<V, P>&, V*, detclock*);                         \
    template std::int64_t eta_btran_dense_count(const EtaFile<V, P>&, V*, detclock*);           \
    template void eta_btran_sparse(EtaFile<V, P>&, V*, std::int32_t*, std::int32_t*,      \
                                   std::int32_t*, detclock*);                                   \
    template std::int64_t eta_btran_sparse_count(EtaFile<V, P>&, V*, std::int32_t*,       \
                                                 std::int32_t*, std::int32_t*, detclock*);

ZELMO_ETA_SOLVE(double, std::int64_t)
ZELMO_ETA_SOLVE(double, std::int32_t)
ZELMO_ETA_SOLVE(long double, std::int64_t)
ZELMO_ETA_SOLVE(long double, std::int32_t)

}  // namespace zelmo
