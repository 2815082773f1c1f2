// The greedy extension of a set of pairwise conflicting literals: the
// candidates are the literals of the cliques holding the set's first
// literal, ordered by the caller's choice, and each kept candidate drops
// the later ones it does not conflict with. Two literals conflict when some
// clique holds both, found through the occurrence lists with one marks
// array, so no pairwise adjacency is ever stored.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/probing/clique_ops.hpp"
#include "mip/probing/clique_table.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/random.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Occurrence lists, clique sizes and literals are all read from the table at the top of the parent
// chain, so whatever a table lower down holds plays no part in the degrees and conflicts found
// here.
const clique_table* root_of(const clique_table* t) {
    while (t->parent != nullptr) t = t->parent;
    return t;
}


std::int32_t occ_count(const clique_table* t, std::int32_t lit) { return t->occ_count[clq_side(lit)][clq_column(lit)]; }
// The null test on side 0 stands for both sides, so the two list arrays must be present or absent
// together.
const std::int32_t* occ_list(const clique_table* t, std::int32_t lit) {
    return t->occ_list[0] != nullptr ? t->occ_list[clq_side(lit)][clq_column(lit)] : nullptr;
}

// A positive literal counts as its column's value and a negative one as the complement, so a
// column at 0.3 gives 0.3 or 0.7.
double literal_value(std::int32_t lit, const double* x) {
    const std::int32_t c = clq_column(lit);
    return lit > 0 ? x[c] : 1.0 - x[c];
}

// Keys of the candidate orders 1 to 10 (11 to 14 come from the statistics).
double count_key(const clique_table* t, std::int32_t lit, int m) {
    const std::int32_t c = clq_column(lit);
    const double cc = t->occ_count[0][c], cp = t->occ_count[1][c];
    const double own = occ_count(t, lit), comp = occ_count(t, -lit);
    // Keys are sorted ascending, so a negated key puts the largest count first, and each odd mode
    // asks for the reverse of the even mode after it.
    switch (m) {
        case 1: return -(cc + cp);
        case 2: return cc + cp;
        case 3: return -comp;
        case 4: return comp;
        case 5: return -own;
        case 6: return own;
        // Adding 1 to both counts keeps a column that occurs on one side only from dropping to
        // zero: counts 5 and 0 give a product of 6 here but 0 in modes 9 and 10.
        case 7: return -std::floor(std::min(2.1e9, (cc + 1) * (cp + 1)));
        case 8: return std::floor(std::min(2.1e9, (cc + 1) * (cp + 1)));
        case 9: return -static_cast<double>(static_cast<float>(std::min(cc * cp, 2100000000.0)));
        case 10: return static_cast<double>(static_cast<float>(std::min(cc * cp, 2100000000.0)));
        default: return 0;
    }
}

// An array that already exists is kept with its contents, so one stats object must stay with
// tables of the same column count. The fill value -1 means "not computed yet", which a real degree
// or size, being at least 0, cannot be confused with.
template <class T>
int ensure_stat_array(zlmenv* env, T** arr, std::int32_t columns) {
    if (*arr != nullptr) return 0;
    *arr = mem_env_alloc_array<T>(env, std::max(columns, 1));
    if (*arr == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(*arr, *arr + std::max(columns, 1), static_cast<T>(-1));
    return 0;
}

}  // namespace

// The result is positive exactly when x breaks the clique inequality. Literals 1 and -2 at x =
// (0.7, 0.2) give 0.7 + 0.8 - 1 = 0.5. Zero entries are skipped, and an empty set gives -1.
double clq_violation(std::int32_t n, const std::int32_t* literals, const double* x, detclock* ticks) {
    double s = 0;
    for (std::int32_t k = 0; k < n; ++k)
        if (literals[k] != 0) s += literal_value(literals[k], x);
    if (ticks != nullptr) clk_charge(ticks, 2 * static_cast<std::uint64_t>(n > 0 ? n : 0));
    return s - 1.0;
}

// Releases the four arrays but not the stats object itself, which stays with the caller.
void clq_literal_stats_free(zlmenv* env, clq_literal_stats* stats) {
    if (stats == nullptr) return;
    for (int s = 0; s < 2; ++s) {
        mem_free_env(env, &stats->degree[s]);
        mem_free_env(env, &stats->largest[s]);
    }
}

// Computes each statistic on first use and answers later requests from the array. A literal in
// cliques of 3 and 5 literals has degree 2 + 4 = 6 (kind 0) and largest 4 (other kinds); a
// neighbour shared by two cliques counts twice in the degree. Returns 1 when the keys are filled
// and 0 when memory ran out, the opposite of the usual status codes.
int clq_literal_stat_keys(zlmenv* env, clq_literal_stats* stats, const clique_table* table,
                          const std::int32_t* literals, std::int32_t count, int kind, double* keys, double sign,
                          detclock* ticks) {
    const clique_table* r = root_of(table);
    const std::int32_t columns = r->columns;
    if (ticks == nullptr) ticks = clk_current(env);
    std::uint64_t work = 0;
    for (int s = 0; s < 2; ++s) {
        const int rc = kind == 0 ? ensure_stat_array(env, &stats->degree[s], columns)
                                 : ensure_stat_array(env, &stats->largest[s], columns);
        if (rc != 0) {
            // A failure drops the statistics of both kinds, not just the array that could not be
            // made.
            clq_literal_stats_free(env, stats);
            return 0;
        }
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t lit = literals[i];
        const int sd = clq_side(lit);
        const std::int32_t c = clq_column(lit);
        const std::int32_t occ = occ_count(r, lit);
        const std::int32_t* list = occ_list(r, lit);
        if (kind == 0) {
            if (stats->degree[sd][c] < 0) {
                std::int64_t d = 0;
                for (std::int32_t q = 0; list != nullptr && q < occ; ++q) d += r->sizes[list[q]] - 1;
                stats->degree[sd][c] = d;
                work += static_cast<std::uint64_t>(occ);
            }
            keys[i] = sign * static_cast<double>(static_cast<std::int32_t>(
                                 std::min<std::int64_t>(stats->degree[sd][c], 2147483647)));
        } else {
            if (stats->largest[sd][c] < 0) {
                std::int32_t best = 0;
                for (std::int32_t q = 0; list != nullptr && q < occ; ++q) best = std::max(best, r->sizes[list[q]] - 1);
                stats->largest[sd][c] = best;
                work += static_cast<std::uint64_t>(occ);
            }
            keys[i] = sign * stats->largest[sd][c];
        }
    }
    clk_charge(ticks, work + static_cast<std::uint64_t>(count));
    return 1;
}

// On entry marks must hold -1 in every slot, two per column, and it is back at -1 on return. buf
// needs room for the candidates behind the starting set, and keys for whichever of the two is
// longer. The starting literals are never removed, though their order may change even when nothing
// is added.
void clq_extend_literals(zlmenv* env, const clique_table* table, const double* lower, const double* upper,
                         std::int32_t* buf, std::int32_t* size, double threshold, std::int64_t max_additions,
                         const double* values, std::uint64_t* rng, const double* weights, std::int32_t mode,
                         double* keys, std::int32_t* marks, clq_literal_stats* stats, double* work,
                         detclock* ticks) {
    const clique_table* t = root_of(table);
    const std::int32_t n = *size;
    const std::int32_t columns = t->columns;
    if (n <= 0 || t->occ_list[0] == nullptr) return;
    if (ticks == nullptr) ticks = clk_current(env);
    std::uint64_t units = 0;

    // The starting set's own order.
    const std::int32_t start = mode & kExtendStartMask;
    // The order matters because candidates are gathered only from the cliques of whichever literal
    // ends up first.
    if (start != 0) {
        *work += n;
        if (keys != nullptr && start <= 0x400) {
            bool ok = true;
            if (start <= 0x200) {
                for (std::int32_t k = 0; k < n; ++k) {
                    const double c = occ_count(t, -buf[k]);
                    keys[k] = start == 0x100 ? -c : c;
                }
            } else {
                ok = stats != nullptr &&
                     clq_literal_stat_keys(env, stats, t, buf, n, 0, keys, start == 0x300 ? -1.0 : 1.0, ticks) != 0;
            }
            // If the statistics are not available the set simply keeps the order it came in.
            if (ok) sort_dbl_asc_int(n, keys, buf, ticks);
        }
    }

    for (std::int32_t k = 0; k < n; ++k) marks[clq_slot(buf[k], columns)] = 0;

    // Candidates from the cliques of the first literal.
    const std::int32_t first = buf[0];
    const std::int32_t occ = occ_count(t, first);
    const std::int32_t* list = occ_list(t, first);
    std::int32_t end = n;
    auto collect = [&](std::int32_t ci) {
        const std::int32_t sz = t->sizes[ci];
        const std::int32_t* lits = t->literals[ci];
        *work += sz;
        units += static_cast<std::uint64_t>(sz);
        for (std::int32_t q = 0; q < sz; ++q) {
            const std::int32_t l = lits[q];
            std::int32_t& mk = marks[clq_slot(l, columns)];
            // Any mark other than -1 means the literal is already in buf, so one that lies in
            // several cliques is collected once.
            if (mk != -1) continue;
            if (values != nullptr && !(literal_value(l, values) > threshold)) continue;
            buf[end++] = l;
            mk = 0;
        }
    };
    bool sparse_done = false;
    if ((mode & kExtendSparseCliques) != 0 && occ > 0) {
        env_array<std::int32_t> order(env, occ);
        env_array<double> outside(env, occ);
        if (order.p != nullptr && outside.p != nullptr) {
            std::int32_t kept = 0;
            for (std::int32_t q = 0; q < occ; ++q) {
                const std::int32_t ci = list[q];
                std::int32_t out = 0;
                // Marks are 0 only for the starting set at this point, so this counts the literals
                // the clique could add. All counting has to finish before the first collect, which
                // sets further marks to 0.
                for (std::int32_t p = 0; p < t->sizes[ci]; ++p)
                    out += marks[clq_slot(t->literals[ci][p], columns)] != 0;
                units += static_cast<std::uint64_t>(t->sizes[ci]);
                // Cliques with nothing to add are dropped, and the rest are taken with the fewest
                // new literals first. If the scratch arrays cannot be allocated, the plain list
                // order below is used instead.
                if (out > 0) {
                    order[kept] = ci;
                    outside[kept++] = out;
                }
            }
            sort_dbl_asc_int(kept, outside.p, order.p, ticks);
            for (std::int32_t q = 0; q < kept; ++q) collect(order[q]);
            sparse_done = true;
        }
    }
    if (!sparse_done)
        for (std::int32_t q = 0; q < occ; ++q) collect(list[q]);
    for (std::int32_t k = 0; k < end; ++k) marks[clq_slot(buf[k], columns)] = -1;

    // Candidate order.
    std::int32_t* cand = buf + n;
    std::int32_t nc = end - n;
    if (values != nullptr) {
        double s = -1.0;
        for (std::int32_t k = 0; k < end; ++k) s += literal_value(buf[k], values);
        // s is the violation if every candidate could join, which no subset exceeds while values
        // lie in [0, 1]. A total of 1.05 leaves 0.05, so the extension is given up; otherwise the
        // candidates are shuffled.
        if (s < 0.1 || end < 3) {
            nc = 0;
        } else {
            for (std::int32_t k = nc - 1; k >= 1; --k) {
                const std::int32_t j = static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(rand_next_int_private(rng)) % static_cast<std::uint32_t>(k + 1));
                std::swap(cand[k], cand[j]);
            }
        }
    } else if (weights != nullptr) {
        if (keys != nullptr) {
            for (std::int32_t k = 0; k < nc; ++k) keys[k] = std::fabs(weights[clq_column(cand[k])]);
            sort_dbl_asc_int(nc, keys, cand, ticks);
        }
    } else if (keys != nullptr) {
        const int m = mode & 0xF;
        bool ok = m >= 1 && m <= 14;
        if (m >= 1 && m <= 10) {
            for (std::int32_t k = 0; k < nc; ++k) keys[k] = count_key(t, cand[k], m);
        } else if (m >= 11 && m <= 14) {
            ok = stats != nullptr && clq_literal_stat_keys(env, stats, t, cand, nc, m <= 12 ? 0 : 1, keys,
                                                           m % 2 == 1 ? -1.0 : 1.0, ticks) != 0;
        }
        if (ok) sort_dbl_asc_int(nc, keys, cand, ticks);
    }
    units += static_cast<std::uint64_t>(nc);

    // Fixed columns never join.
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < nc; ++k) {
        const std::int32_t c = clq_column(cand[k]);
        if (lower[c] == upper[c]) continue;
        cand[kept++] = cand[k];
    }
    end = n + kept;

    // Greedy selection: position k filters the literals after it.
    std::int32_t final_size = end;
    // Position 0 needs no pass, since every candidate came from one of its cliques. Starting
    // literals after k are filtered as well and survive because they share cliques with each
    // other.
    for (std::int32_t k = 1; k < end && end > n; ++k) {
        for (std::int32_t p = k + 1; p < end; ++p) marks[clq_slot(buf[p], columns)] = 0;
        const std::int32_t lk = buf[k];
        const std::int32_t ko = occ_count(t, lk);
        const std::int32_t* kl = occ_list(t, lk);
        for (std::int32_t q = 0; q < ko; ++q) {
            const std::int32_t ci = kl[q];
            const std::int32_t sz = t->sizes[ci];
            *work += sz;
            units += static_cast<std::uint64_t>(sz);
            for (std::int32_t p = 0; p < sz; ++p) {
                std::int32_t& mk = marks[clq_slot(t->literals[ci][p], columns)];
                // Only literals still waiting behind k carry 0, so those already chosen or dropped
                // stay at -1 and are not touched.
                if (mk == 0) mk = 1;
            }
        }
        std::int32_t w = k + 1;
        for (std::int32_t p = k + 1; p < end; ++p) {
            std::int32_t& mk = marks[clq_slot(buf[p], columns)];
            // Survivors move forward in place while their marks are reset. If buf[1] conflicts
            // with buf[3] but not buf[2], buf[3] moves to position 2 and end falls from 4 to 3.
            if (mk == 1) buf[w++] = buf[p];
            mk = -1;
        }
        units += static_cast<std::uint64_t>(end - k);
        end = w;
        final_size = end;
        // The literal at k is one too many. With n = 2 and max_additions = 3 the loop stops at k =
        // 5, keeping positions 2 to 4 as the three additions.
        if (k >= n + max_additions) {
            final_size = k;
            break;
        }
    }
    if (end <= n) final_size = n;
    final_size = std::max(final_size, n);
    *size = final_size;

    // Statistics follow the grown set.
    if (stats != nullptr && final_size > n) {
        // The grown set is counted as one clique replacing the starting one, though the table
        // itself is not changed here. Growing from 3 to 5 literals adds 2 to the degree of old
        // members and 4 to that of new ones; entries still at -1 are left to be computed later.
        const std::int64_t added = final_size - n;
        for (std::int32_t k = 0; k < final_size; ++k) {
            const int sd = clq_side(buf[k]);
            const std::int32_t c = clq_column(buf[k]);
            if (stats->degree[sd] != nullptr && stats->degree[sd][c] >= 0)
                stats->degree[sd][c] += k < n ? added : final_size - 1;
            if (stats->largest[sd] != nullptr && stats->largest[sd][c] >= 0)
                stats->largest[sd][c] = std::max(stats->largest[sd][c], final_size - 1);
        }
    }
    clk_charge(ticks, units);
}

}  // namespace zelmo
