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

template <class V, class P, bool Counted>
std::int64_t ftran_sparse_body(const EtaFile<V, P>& e, V* v, std::int32_t* marks,
                               std::int32_t* list, std::int32_t* nz, detclock* clk) {
    if (e.count <= 0) return 0;
    std::int64_t scanned = 0;
    std::int32_t n = *nz;
    const std::int32_t b = first_eta_for(e, list, n, &scanned);
    std::int64_t work = 0;
    std::int64_t applied = 0;
    for (std::int32_t k = b; k < e.count; ++k) {
        const std::int32_t p = e.pivot_pos[k];
        const V s = eta_dot(e, k, v);
        v[p] = s;
        if (marks[p] == 0 && nonzero(s)) {
            marks[p] = 1;
            list[n++] = p;
        }
        ++applied;
        if constexpr (Counted) work += static_cast<std::int64_t>(e.start[k + 1] - e.start[k]) + 1;
    }
    *nz = n;
    charge(clk, 3 * eta_entries(e) + 2 * scanned + (Counted ? 4 : 5) * applied);
    return work;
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

template <class V, class P, bool Count>
std::int64_t btran_sparse_body(const EtaFile<V, P>& e, V* v, std::int32_t* marks,
                               std::int32_t* list, std::int32_t* nz, detclock* clk) {
    std::int32_t n = *nz;
    std::int64_t used = 0;
    for (std::int32_t k = e.count - 1; k >= 0; --k) {
        const std::int32_t p = e.pivot_pos[k];
        const V t = v[p];
        if (!nonzero(t)) continue;
        v[p] = 0;
        const std::int64_t end = e.start[k + 1];
        for (std::int64_t q = e.start[k]; q < end; ++q) {
            const std::int32_t j = e.index[q];
            v[j] += e.value[q] * t;
            if (marks[j] == 0) {
                marks[j] = 1;
                list[n++] = j;
            }
        }
        if constexpr (Count) used += end - static_cast<std::int64_t>(e.start[k]);
    }
    *nz = n;
    if (e.count > 0) charge(clk, 3 * static_cast<std::int64_t>(e.count) + 4 * eta_entries(e));
    return used;
}

}  // namespace

template <class V, class P>
void eta_ftran_dense(const EtaFile<V, P>& e, V* v, detclock* clk) {
    if (e.count <= 0) return;
    for (std::int32_t k = 0; k < e.count; ++k) v[e.pivot_pos[k]] = eta_dot(e, k, v);
    charge(clk, 3 * eta_entries(e) + 4 * static_cast<std::int64_t>(e.count));
}

template <class V, class P>
void eta_ftran_sparse(const EtaFile<V, P>& e, V* v, std::int32_t* marks, std::int32_t* list,
                      std::int32_t* nz, detclock* clk) {
    ftran_sparse_body<V, P, false>(e, v, marks, list, nz, clk);
}

template <class V, class P>
std::int64_t eta_ftran_sparse_counted(const EtaFile<V, P>& e, V* v, std::int32_t* marks,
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
void eta_btran_sparse(const EtaFile<V, P>& e, V* v, std::int32_t* marks, std::int32_t* list,
                      std::int32_t* nz, detclock* clk) {
    btran_sparse_body<V, P, false>(e, v, marks, list, nz, clk);
}

template <class V, class P>
std::int64_t eta_btran_sparse_count(const EtaFile<V, P>& e, V* v, std::int32_t* marks,
                                    std::int32_t* list, std::int32_t* nz, detclock* clk) {
    return btran_sparse_body<V, P, true>(e, v, marks, list, nz, clk);
}

#define ZELMO_ETA_SOLVE(V, P)                                                                    \
    template void eta_ftran_dense(const EtaFile<V, P>&, V*, detclock*);                         \
    template void eta_ftran_sparse(const EtaFile<V, P>&, V*, std::int32_t*, std::int32_t*,      \
                                   std::int32_t*, detclock*);                                   \
    template std::int64_t eta_ftran_sparse_counted(const EtaFile<V, P>&, V*, std::int32_t*,     \
                                                   std::int32_t*, std::int32_t*, detclock*);    \
    template void eta_ftran_pair_dense(const EtaFile<V, P>&, V*, V*, detclock*, std::int64_t*); \
    template void eta_ftran_pair_marked(const EtaFile<V, P>&, V*, V*, std::int32_t*,            \
                                        std::int32_t*, std::int32_t*, detclock*, std::int64_t*); \
    template void eta_ftran_pair_sparse(const EtaFile<V, P>&, V*, V*, std::int32_t*,            \
                                        std::int32_t*, std::int32_t*, detclock*, std::int64_t*); \
    template void eta_btran_dense(const EtaFile<V, P>&, V*, detclock*);                         \
    template std::int64_t eta_btran_dense_count(const EtaFile<V, P>&, V*, detclock*);           \
    template void eta_btran_sparse(const EtaFile<V, P>&, V*, std::int32_t*, std::int32_t*,      \
                                   std::int32_t*, detclock*);                                   \
    template std::int64_t eta_btran_sparse_count(const EtaFile<V, P>&, V*, std::int32_t*,       \
                                                 std::int32_t*, std::int32_t*, detclock*);

ZELMO_ETA_SOLVE(double, std::int64_t)
ZELMO_ETA_SOLVE(double, std::int32_t)
ZELMO_ETA_SOLVE(long double, std::int64_t)
ZELMO_ETA_SOLVE(long double, std::int32_t)

}  // namespace zelmo
