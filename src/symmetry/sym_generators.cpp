// From the generators of the search to patterns of interchangeable blocks.
// The generators that are involutions each swap two sets of columns; more
// involutions come from products of commuting pairs and from conjugation,
// under limits that keep this from growing with the group. Involutions are
// then linked into chains T0, T1, ... where T(i) swaps blocks B(i) and
// B(i+1): adjacent swaps generate every permutation of the blocks, so the
// chain's blocks are fully interchangeable. A chain becomes a pattern when
// its blocks agree column by column in type, nonzeros, bounds and objective.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "zelmo/zelmo.h"
#include "env/params.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "symmetry/sym_group.hpp"
#include "symmetry/sym_search.hpp"

namespace zelmo {

namespace {

// Turns the search's generators into patterns and passes them to sym_group_build.
// sym_group_from_generators collects the involutions, lets closure add more if the parameter asks
// for it, has make_chains link them into blocks and then filters the chains. The steps share
// scratch maps P, Q and H over all vertices, which hold the identity between uses: a routine
// writes the few points it needs and must restore them before the next one reads the map.
// Involutions are kept normalised, because the hash, the equality test and the chain index all
// rely on that form.
constexpr int kParamClosure = 2175;
constexpr std::int64_t kMaxInvolutions = 2100000000;
// Counts entries, two per pair, so closure passes over involutions of more than 2500 pairs.
constexpr std::int64_t kMaxEntries = 5000;
// Largest difference in objective allowed between matching columns of neighbouring blocks.
constexpr double kObjTol = 1e-10;

// A growable array from the environment's allocator.
template <class T>
struct grow {
    // The destructor frees p through this environment, which is why copying is deleted: two copies
    // would free the same array.
    zlmenv* env;
    T* p = nullptr;
    std::int64_t n = 0, cap = 0;
    explicit grow(zlmenv* e) : env(e) {}
    ~grow() { mem_free_env(env, &p); }
    grow(const grow&) = delete;
    grow& operator=(const grow&) = delete;
    // Capacity starts at 64 and doubles. Growth can move the array, so callers keep indices rather
    // than pointers while pushing. On false the value was not stored and n is unchanged.
    bool push(T v) {
        if (n == cap) {
            const std::int64_t nc = cap < 64 ? 64 : 2 * cap;
            std::uint64_t bytes = 0;
            if (!mem_size_add1(&bytes, sizeof(T), static_cast<std::uint64_t>(nc))) return false;
            void* q = p == nullptr ? mem_env_alloc(env, bytes) : mem_env_realloc(env, p, bytes);
            if (q == nullptr) return false;
            p = static_cast<T*>(q);
            cap = nc;
        }
        p[n++] = v;
        return true;
    }
};

// A fixed-capacity list whose arrays belong to sym_group_from_generators. Only the pair arrays
// marked in owned are freed one by one.
struct involutions {
    zlmenv* env;
    std::int64_t cap;  // L
    std::int64_t count = 0;
    std::int64_t* len = nullptr;    // entries (2 x pairs)
    std::int64_t** pairs = nullptr;
    unsigned char* owned = nullptr;  // 1: allocated here, 0: inside a generator
    // Number of listed involutions by smallest point; make_chains turns it into an index.
    std::int64_t* first_count = nullptr;  // C + 1
    // Hash table over involution numbers.
    std::int64_t nbuckets = 0;
    // Null while no table is in use. inv_add then skips the search for duplicates and hash_insert
    // does nothing.
    std::int64_t* head = nullptr;
    std::int64_t* link = nullptr;
    std::int64_t* H = nullptr;  // identity map for the equality test
};

// Combines the pairs by exclusive or, so their order does not matter; normalise leaves all but the
// first pair in arbitrary order. Within a pair the smaller point must come first. For (0 3)(1 4),
// h starts at 4, becomes 4 ^ 4 = 0 and then 5 << 8 = 1280.
std::uint32_t inv_hash(std::int64_t n, const std::int64_t* pr) {
    std::uint32_t h = static_cast<std::uint32_t>(n);
    for (std::int64_t i = 0; i < n; i += 2) {
        const auto a = static_cast<std::uint32_t>(pr[i]);
        const auto b = static_cast<std::uint32_t>(pr[i + 1]);
        h ^= (b + 1u) << (8u * (a % 4u));
    }
    return h;
}

// Writes the first involution into H and looks the second up in it, so pairs may come in any
// order. Equal lengths make the one-way check sufficient, since the pairs of an involution do not
// overlap.
bool inv_equal(involutions* iv, std::int64_t n1, const std::int64_t* p1, std::int64_t n2, const std::int64_t* p2) {
    if (n1 != n2) return false;
    for (std::int64_t i = 0; i < n1; i += 2) {
        iv->H[p1[i]] = p1[i + 1];
        iv->H[p1[i + 1]] = p1[i];
    }
    bool same = true;
    for (std::int64_t i = 0; i < n2 && same; i += 2)
        same = iv->H[p2[i]] == p2[i + 1] && iv->H[p2[i + 1]] == p2[i];
    // H has to be the identity again before the next comparison, whatever the outcome.
    for (std::int64_t i = 0; i < n1; i += 2) {
        iv->H[p1[i]] = p1[i];
        iv->H[p1[i + 1]] = p1[i + 1];
    }
    return same;
}

// Puts the smaller point first in each pair and the pair with the smallest point at the front; the
// rest is not sorted. (5 2)(4 1) becomes (2 5)(4 1 turned to 1 4), and the swap gives (1 4)(2 5).
void normalise(std::int64_t n, std::int64_t* pr) {
    std::int64_t best = 0;
    for (std::int64_t i = 0; i < n; i += 2) {
        if (pr[i] > pr[i + 1]) std::swap(pr[i], pr[i + 1]);
        if (pr[i] < pr[best]) best = i;
    }
    if (best != 0) {
        std::swap(pr[0], pr[best]);
        std::swap(pr[1], pr[best + 1]);
    }
}

void hash_insert(involutions* iv, std::int64_t k) {
    if (iv->head == nullptr) return;
    const std::int64_t b = inv_hash(iv->len[k], iv->pairs[k]) % static_cast<std::uint64_t>(iv->nbuckets);
    iv->link[k] = iv->head[b];
    iv->head[b] = k;
}

// Adds the normalised involution (taking ownership of pr) unless an equal
// one is listed or the list is full; false when not added (pr freed).
bool inv_add(involutions* iv, std::int64_t n, std::int64_t* pr, bool own) {
    normalise(n, pr);
    // An empty involution, which is the identity, is never listed.
    bool add = n > 0 && iv->count < iv->cap && iv->count < kMaxInvolutions;
    if (add && iv->head != nullptr) {
        const std::int64_t b = inv_hash(n, pr) % static_cast<std::uint64_t>(iv->nbuckets);
        for (std::int64_t k = iv->head[b]; k >= 0 && add; k = iv->link[k])
            if (inv_equal(iv, iv->len[k], iv->pairs[k], n, pr)) add = false;
    }
    if (!add) {
        // An array inside a generator stays with the search, so only an own array is freed on
        // rejection.
        if (own) mem_free_env(iv->env, &pr);
        return false;
    }
    const std::int64_t k = iv->count++;
    iv->len[k] = n;
    iv->pairs[k] = pr;
    iv->owned[k] = own ? 1 : 0;
    // After normalise, pr[0] is the smallest point moved. It has to be a column, as first_count
    // has C + 1 entries.
    ++iv->first_count[pr[0]];
    hash_insert(iv, k);
    return true;
}

void write_map(std::int64_t* M, std::int64_t n, const std::int64_t* pr) {
    for (std::int64_t i = 0; i < n; i += 2) {
        M[pr[i]] = pr[i + 1];
        M[pr[i + 1]] = pr[i];
    }
}
// Resets just the points that were written, which avoids a pass over all nv entries for each
// involution.
void clear_map(std::int64_t* M, std::int64_t n, const std::int64_t* pr) {
    for (std::int64_t i = 0; i < n; ++i) M[pr[i]] = pr[i];
}

// Writes generator g (cycles x1 .. xk x1) into M: M(x_i) = x_(i+1).
void write_cycles(std::int64_t* M, std::int64_t n, const std::int64_t* g) {
    std::int64_t i = 0;
    while (i < n) {
        const std::int64_t first = g[i];
        std::int64_t j = i + 1;
        while (g[j] != first) {
            M[g[j - 1]] = g[j];
            ++j;
        }
        M[g[j - 1]] = first;
        i = j + 1;
    }
}
// The repeated first point of a cycle is reset twice, which does no harm.
void clear_cycles(std::int64_t* M, std::int64_t n, const std::int64_t* g) {
    for (std::int64_t i = 0; i < n; ++i) M[g[i]] = g[i];
}

// Closure: products of commuting pairs and conjugates of the step-one
// involutions, then conjugates by the generators that are not involutions.
int closure(involutions* iv, sym_search* s, std::int64_t* P, std::int64_t* Q, const std::int64_t* longest,
            std::int64_t C, std::uint64_t* units) {
    // S and T run over the first m involutions only, so products are not multiplied again and the
    // pair loop does not grow with the list.
    const std::int64_t m = iv->count;
    std::int64_t E = 0;
    for (std::int64_t k = 0; k < m; ++k) E += iv->len[k];
    // Limits the total number of entries in the pair loop. The conjugation by other generators
    // below is held by the list's capacity instead.
    const std::int64_t bound = 100 * C + 99900;
    auto build = [&](std::int64_t n) { return mem_env_alloc_array<std::int64_t>(iv->env, n); };
    for (std::int64_t S = 0; S < m && iv->count < iv->cap && E <= bound; ++S) {
        const std::int64_t ns = iv->len[S];
        if (ns > kMaxEntries) continue;
        const std::int64_t* ps = iv->pairs[S];
        write_map(P, ns, ps);
        for (std::int64_t T = S + 1; T < m && iv->count < iv->cap && E <= bound; ++T) {
            const std::int64_t nt = iv->len[T];
            if (nt > kMaxEntries) continue;
            const std::int64_t* pt = iv->pairs[T];
            *units += static_cast<std::uint64_t>(nt + ns);
            // S = (0 2) and T = (2 4) straddle: S moves exactly one point of each pair of T. That
            // is the overlap make_chains looks for, so the pair is left as it is. Disjoint pairs
            // are skipped too.
            bool disjoint = true, straddle = ns == nt;
            for (std::int64_t i = 0; i < nt; i += 2) {
                const bool mx = P[pt[i]] != pt[i], my = P[pt[i + 1]] != pt[i + 1];
                if (mx || my) disjoint = false;
                if (mx == my) straddle = false;
            }
            if (disjoint || straddle) continue;
            write_map(Q, nt, pt);
            bool commute = true;
            // Tests P(Q(u)) = Q(P(u)) at the first point of each pair of T. The partner follows
            // because Q is an involution, and for a point that T fixes, a failure would already
            // show at a point that T moves.
            for (std::int64_t i = 0; i < nt && commute; i += 2) commute = P[pt[i + 1]] == Q[P[pt[i]]];
            if (commute) {
                std::int64_t* pr = build(ns + nt);
                if (pr == nullptr) {
                    clear_map(Q, nt, pt);
                    clear_map(P, ns, ps);
                    return ZLMERR_NO_MEMORY;
                }
                std::int64_t q = 0;
                // The product sends a to Q(b) and b to Q(a), and the comparisons write each of its
                // pairs once. With S = (0 1)(2 3) and T = (0 2)(1 3), the pair 0, 1 yields (0 3)
                // and (1 2), while 2, 3 adds nothing. A pair common to S and T cancels, since then
                // Q(b) = a.
                for (std::int64_t i = 0; i < ns; i += 2) {
                    const std::int64_t a = ps[i], b = ps[i + 1];
                    if (a < Q[b]) {
                        pr[q++] = a;
                        pr[q++] = Q[b];
                    }
                    if (b < Q[a]) {
                        pr[q++] = b;
                        pr[q++] = Q[a];
                    }
                }
                // Pairs of T that S leaves alone pass into the product unchanged. Commuting
                // ensures that S fixes both points or neither.
                for (std::int64_t i = 0; i < nt; i += 2)
                    if (P[pt[i]] == pt[i]) {
                        pr[q++] = pt[i];
                        pr[q++] = pt[i + 1];
                    }
                // Nothing is left when S and T are the same involution, so the array is released
                // here instead of going through inv_add.
                if (q == 0) mem_free_env(iv->env, &pr);
                else if (inv_add(iv, q, pr, true)) E += q;
            } else {
                std::int64_t* pr = build(ns);
                if (pr == nullptr) {
                    clear_map(Q, nt, pt);
                    clear_map(P, ns, ps);
                    return ZLMERR_NO_MEMORY;
                }
                bool also = false;
                // Builds the conjugate of S by T by renaming each point of S through Q. For S = (0
                // 1) and T = (1 2)(3 4) this gives (0 2).
                for (std::int64_t i = 0; i < ns; i += 2) {
                    pr[i] = Q[ps[i]];
                    pr[i + 1] = Q[ps[i + 1]];
                    // Compares QP with PQPQ at a point. A difference there shows that the
                    // conjugate of T by S is not the one just built, so it is worth adding as
                    // well.
                    if (Q[P[Q[ps[i]]]] != P[Q[ps[i + 1]]]) also = true;
                }
                if (inv_add(iv, ns, pr, true)) E += ns;
                if (also && iv->count < iv->cap) {
                    std::int64_t* pr2 = build(nt);
                    if (pr2 == nullptr) {
                        clear_map(Q, nt, pt);
                        clear_map(P, ns, ps);
                        return ZLMERR_NO_MEMORY;
                    }
                    for (std::int64_t i = 0; i < nt; i += 2) {
                        pr2[i] = P[pt[i]];
                        pr2[i + 1] = P[pt[i + 1]];
                    }
                    if (inv_add(iv, nt, pr2, true)) E += nt;
                }
            }
            // Q must be blank before the next T is written into it, whereas P keeps S until the
            // inner loop ends.
            clear_map(Q, nt, pt);
        }
        clear_map(P, ns, ps);
    }
    // Conjugation by the other generators.
    for (std::int64_t g = s->leaf_count - 1; g >= 1; --g) {
        const std::int64_t k = longest[g];
        // Generators with k of at most 2 were rewritten as pairs in step one, so they can no
        // longer be read as cycles.
        if (k <= 2 || s->gen_len[g] > kMaxEntries) continue;
        // Each round also conjugates what earlier rounds added, which reaches the higher powers of
        // g. With g = 0 1 2 0 and T = (0 3), round one adds (1 3) and round two adds (2 3); the
        // repeated (1 3) is rejected as a duplicate.
        for (std::int64_t rep = 0; rep < k - 1 && iv->count < iv->cap; ++rep) {
            write_cycles(P, s->gen_len[g], s->gens[g]);
            // The count is taken before the round, so additions wait for the next one.
            const std::int64_t mm = iv->count;
            for (std::int64_t T = 0; T < mm && iv->count < iv->cap; ++T) {
                const std::int64_t nt = iv->len[T];
                if (nt > kMaxEntries) continue;
                const std::int64_t* pt = iv->pairs[T];
                *units += static_cast<std::uint64_t>(nt);
                // If g fixes every point of T, or commutes with T as tested below, the conjugate
                // is T itself and would only be a duplicate.
                bool fixed = true;
                for (std::int64_t i = 0; i < nt && fixed; ++i) fixed = P[pt[i]] == pt[i];
                if (fixed) continue;
                write_map(Q, nt, pt);
                bool commute = true;
                for (std::int64_t i = 0; i < nt && commute; i += 2) commute = P[pt[i + 1]] == Q[P[pt[i]]];
                clear_map(Q, nt, pt);
                if (commute) continue;
                std::int64_t* pr = build(nt);
                if (pr == nullptr) {
                    clear_cycles(P, s->gen_len[g], s->gens[g]);
                    return ZLMERR_NO_MEMORY;
                }
                for (std::int64_t i = 0; i < nt; ++i) pr[i] = P[pt[i]];
                inv_add(iv, nt, pr, true);
            }
            clear_cycles(P, s->gen_len[g], s->gens[g]);
        }
    }
    return 0;
}

// Chains lie end to end in cols, each with nblk blocks of len columns. Equal positions in the
// blocks of a chain correspond to each other.
struct chain_list {
    grow<std::int64_t> cols;   // every chain's blocks, block after block
    grow<std::int64_t> start;  // per chain: start in cols
    grow<std::int64_t> len;    // block length
    grow<std::int64_t> nblk;   // number of blocks
    explicit chain_list(zlmenv* e) : cols(e), start(e), len(e), nblk(e) {}
};

// Starts a chain at each unused involution, in order of smallest point, and extends it greedily
// with the first candidate that fits. An involution is used in one chain at most. P and Q must be
// the identity on entry.
int make_chains(involutions* iv, std::int64_t C, std::int64_t* P, std::int64_t* Q, chain_list* out,
                std::uint64_t* units) {
    zlmenv* env = iv->env;
    // Index by first point.
    env_array<std::int64_t> pos(env, C + 1), byfirst(env, iv->count);
    env_array<unsigned char> used(env, iv->count);
    if (pos.p == nullptr || byfirst.p == nullptr || used.p == nullptr) return ZLMERR_NO_MEMORY;
    pos[0] = 0;
    // A counting sort: byfirst[pos[c]] up to byfirst[pos[c + 1] - 1] are the involutions whose
    // smallest point is c. The fill copy advances while pos stays intact for the lookups.
    for (std::int64_t c = 0; c < C; ++c) pos[c + 1] = pos[c] + iv->first_count[c];
    {
        env_array<std::int64_t> fill(env, C);
        if (fill.p == nullptr) return ZLMERR_NO_MEMORY;
        std::memcpy(fill.p, pos.p, static_cast<std::size_t>(C) * sizeof(std::int64_t));
        for (std::int64_t k = 0; k < iv->count; ++k) byfirst[fill[iv->pairs[k][0]]++] = k;
    }
    for (std::int64_t k = 0; k < iv->count; ++k) used[k] = 0;
    for (std::int64_t idx = 0; idx < iv->count; ++idx) {
        const std::int64_t t0 = byfirst[idx];
        if (used[t0] != 0) continue;
        used[t0] = 1;
        const std::int64_t n0 = iv->len[t0];
        const std::int64_t* p0 = iv->pairs[t0];
        const std::int64_t half = n0 / 2;
        std::int64_t* mapB = P;  // the map of the chain's last involution
        std::int64_t* mapT = Q;
        write_map(mapB, n0, p0);
        // The next link must have its smallest point at the partner of the current one's smallest
        // point: after (0 2)(1 3) only involutions starting at 2 are tried.
        std::int64_t a = p0[1];
        std::int64_t last = t0;
        // Counts blocks, not involutions: T0 alone already swaps two.
        std::int64_t o = 2;
        const std::int64_t chain_start = out->cols.n;
        // An index rather than a pointer, as pushes may move the array.
        std::int64_t last_block = -1;  // start in out->cols of the last block made
        for (;;) {
            std::int64_t accepted = -1;
            for (std::int64_t q = pos[a]; q < pos[a + 1]; ++q) {
                const std::int64_t t1 = byfirst[q];
                if (used[t1] != 0 || iv->len[t1] != n0) continue;
                const std::int64_t* p1 = iv->pairs[t1];
                *units += static_cast<std::uint64_t>(2 * n0);
                bool ok = true;
                // Neighbouring involutions share exactly one block, so each pair of the candidate
                // must have one point moved by the last involution. The same is then checked the
                // other way round.
                for (std::int64_t i = 0; i < n0 && ok; i += 2)
                    ok = (mapB[p1[i]] != p1[i]) != (mapB[p1[i + 1]] != p1[i + 1]);
                if (ok) {
                    write_map(mapT, n0, p1);
                    const std::int64_t* pb = iv->pairs[last];
                    for (std::int64_t i = 0; i < n0 && ok; i += 2)
                        ok = (mapT[pb[i]] != pb[i]) != (mapT[pb[i + 1]] != pb[i + 1]);
                    // From the third block on, the shared block has to be the newest one.
                    // Otherwise the candidate would branch off from the block before it.
                    if (ok && o > 2)
                        for (std::int64_t i = 0; i < half && ok; ++i) {
                            const std::int64_t c = out->cols.p[last_block + i];
                            ok = mapT[c] != c;
                        }
                    // On success mapT stays written, because the block building below reads it.
                    if (!ok) clear_map(mapT, n0, p1);
                }
                if (ok) {
                    accepted = t1;
                    break;
                }
            }
            if (accepted < 0) break;
            const std::int64_t* p1 = iv->pairs[accepted];
            // The first link settles which side of T0 is the middle: it holds the points both
            // involutions move. T0 = (0 2)(1 3) and T1 = (2 4)(3 5) give the blocks 0 1, 2 3 and 4
            // 5, all in the pair order of T1.
            if (o == 2) {
                // Three blocks from T0 and T1.
                for (int blk = 0; blk < 3; ++blk)
                    for (std::int64_t i = 0; i < n0; i += 2) {
                        const std::int64_t x = p1[i], y = p1[i + 1];
                        const bool xm = mapB[x] != x;
                        const std::int64_t v = blk == 0 ? (xm ? mapB[x] : mapB[y]) : blk == 1 ? (xm ? x : y) : (xm ? y : x);
                        if (!out->cols.push(v)) return ZLMERR_NO_MEMORY;
                    }
                last_block = chain_start + 2 * half;
            } else {
                // Later blocks are the image of the newest block under the accepted involution,
                // which keeps the positions aligned. Continuing the example, (4 6)(5 7) appends 6
                // 7.
                const std::int64_t from = last_block;
                for (std::int64_t i = 0; i < half; ++i)
                    if (!out->cols.push(mapT[out->cols.p[from + i]])) return ZLMERR_NO_MEMORY;
                last_block = from + half;
            }
            // The old map is cleared before the swap, so that the next candidate finds a blank
            // mapT and mapB holds the new last involution.
            clear_map(mapB, iv->len[last], iv->pairs[last]);
            a = p1[1];
            used[accepted] = 1;
            last = accepted;
            ++o;
            std::swap(mapB, mapT);
            *units += static_cast<std::uint64_t>(3 * n0);
        }
        // No link was found, so the involution gives two blocks: the first points of its pairs,
        // then their partners.
        if (o == 2) {
            for (std::int64_t i = 0; i < n0; i += 2)
                if (!out->cols.push(p0[i])) return ZLMERR_NO_MEMORY;
            for (std::int64_t i = 0; i < n0; i += 2)
                if (!out->cols.push(p0[i + 1])) return ZLMERR_NO_MEMORY;
        }
        clear_map(mapB, iv->len[last], iv->pairs[last]);
        if (!out->start.push(chain_start) || !out->len.push(half) || !out->nblk.push(o)) return ZLMERR_NO_MEMORY;
    }
    return 0;
}

}  // namespace

// Expects a finished search and rewrites its involutive generators in place, so their cycle form
// is gone afterwards. Returns zero or an error status.
int sym_group_from_generators(sym_search* s, zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    const std::int64_t C = s->ncols;
    const std::int64_t nv = s->nv;
    const mip_solve_state* ss = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    const double* lb = ss != nullptr && ss->global_lb != nullptr ? ss->global_lb : d->lb;
    const double* ub = ss != nullptr && ss->global_ub != nullptr ? ss->global_ub : d->ub;
    std::uint64_t units = 0;
    involutions iv;
    iv.env = env;
    // Room for at most C - 1 involutions, and none when there are fewer than two columns.
    iv.cap = C - 1 >= kMaxInvolutions ? kMaxInvolutions : (C - 1 > 0 ? C - 1 : 0);
    env_array<std::int64_t> len(env, iv.cap), fc(env, C + 1), P(env, nv), Q(env, nv), H(env, nv);
    env_array<std::int64_t*> pairs(env, iv.cap);
    env_array<unsigned char> owned(env, iv.cap);
    env_array<std::int64_t> longest(env, s->leaf_count + 1);
    if (len.p == nullptr || fc.p == nullptr || P.p == nullptr || Q.p == nullptr || H.p == nullptr ||
        pairs.p == nullptr || owned.p == nullptr || longest.p == nullptr)
        return ZLMERR_NO_MEMORY;
    iv.len = len.p;
    iv.pairs = pairs.p;
    iv.owned = owned.p;
    iv.first_count = fc.p;
    iv.H = H.p;
    for (std::int64_t c = 0; c <= C; ++c) fc[c] = 0;
    for (std::int64_t v = 0; v < nv; ++v) P[v] = Q[v] = H[v] = v;
    // Frees the owned pair arrays on every return path. It is declared after the arrays that pairs
    // and owned point to, so it runs before they are destroyed.
    struct release {
        involutions* iv;
        ~release() {
            for (std::int64_t k = 0; k < iv->count; ++k)
                if (iv->owned[k] != 0) mem_free_env(iv->env, &iv->pairs[k]);
        }
    } release_guard{&iv};
    // Step one: the generators that are involutions, rewritten in place as
    // pairs.
    for (std::int64_t g = s->leaf_count - 1; g >= 1; --g) {
        std::int64_t* gen = s->gens[g];
        const std::int64_t n = s->gen_len[g];
        std::int64_t k = 0, i = 0;
        while (i < n) {
            std::int64_t j = i + 1;
            while (gen[j] != gen[i]) ++j;
            // The distance from a cycle's first entry to its repetition is the cycle's length, so
            // k ends as the longest cycle.
            k = std::max(k, j - i);
            i = j + 1;
        }
        longest[g] = k;
        units += static_cast<std::uint64_t>(n);
        if (k > 2 || k == 0) continue;
        std::int64_t q = 0;
        // Each cycle is stored as x y x, hence the step of three. 4 1 4 2 6 2 becomes 1 4 2 6; q
        // never passes i, so no entry is overwritten before it is read.
        for (i = 0; i < n; i += 3) {
            const std::int64_t x = gen[i], y = gen[i + 1];
            gen[q++] = std::min(x, y);
            gen[q++] = std::max(x, y);
        }
        // Must shrink with the rewriting, as the entries after q are leftovers of the cycle form.
        s->gen_len[g] = q;
        if (!inv_add(&iv, q, gen, false)) continue;
    }
    // The hash table is only needed while the closure adds involutions.
    env_array<std::int64_t> heads(env, iv.cap), links(env, iv.cap);
    if (param_int(env, kParamClosure) == 1 && iv.count > 0) {
        if (heads.p == nullptr || links.p == nullptr) return ZLMERR_NO_MEMORY;
        iv.nbuckets = iv.cap > 0 ? iv.cap : 1;
        for (std::int64_t b = 0; b < iv.nbuckets; ++b) heads[b] = -1;
        iv.head = heads.p;
        iv.link = links.p;
        // Step one ran without a table, so its involutions are entered now; otherwise closure
        // could add copies of them.
        for (std::int64_t k = 0; k < iv.count; ++k) hash_insert(&iv, k);
        if (int rc = closure(&iv, s, P.p, Q.p, longest.p, C, &units); rc != 0) return rc;
        iv.head = nullptr;
    }
    chain_list chains(env);
    if (int rc = make_chains(&iv, C, P.p, Q.p, &chains, &units); rc != 0) return rc;
    // Patterns from the chains whose blocks agree.
    env_array<unsigned char> seen(env, C);
    if (seen.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int64_t c = 0; c < C; ++c) seen[c] = 0;
    grow<sym_pattern> pats(env);
    grow<std::int32_t> pcols(env);
    for (std::int64_t k = 0; k < chains.start.n; ++k) {
        const std::int64_t len_k = chains.len.p[k], nb = chains.nblk.p[k];
        const std::int64_t* m = chains.cols.p + chains.start.p[k];
        if (len_k * nb > 2147483647) return ZLMERR_NO_MEMORY;
        units += static_cast<std::uint64_t>(len_k * nb);
        bool keep = false;
        // At least one column of the first block must be other than continuous, unless there are
        // no types at all. Looking at one block is enough, as the others have to match it.
        for (std::int64_t p = 0; p < len_k && !keep; ++p) keep = d->ctype == nullptr || d->ctype[m[p]] != 'C';
        for (std::int64_t b = 1; b < nb && keep; ++b)
            for (std::int64_t p = 0; p < len_k && keep; ++p) {
                const auto u = static_cast<std::int32_t>(m[(b - 1) * len_k + p]);
                const auto w = static_cast<std::int32_t>(m[b * len_k + p]);
                // Each block is compared with the one before it, position by position.
                keep = sym_pattern_col_cmp(lp, lb, ub, u, w) == 0 && std::fabs(d->obj[u] - d->obj[w]) <= kObjTol;
            }
        // Rejects a chain that comes back to a column it already contains, since the blocks of a
        // pattern must not overlap.
        for (std::int64_t q = 0; q < len_k * nb && keep; ++q) {
            if (seen[m[q]] != 0) keep = false;
            seen[m[q]] = 1;
        }
        // Resets the marks for rejected chains too, so the next chain starts from zeros. Different
        // chains may share columns.
        for (std::int64_t q = 0; q < len_k * nb; ++q) seen[m[q]] = 0;
        if (!keep) continue;
        sym_pattern pat{0, static_cast<std::int32_t>(nb), static_cast<std::int32_t>(len_k), nullptr};
        // Column offsets for now; pointers are set once pcols stops growing.
        pat.columns = reinterpret_cast<std::int32_t*>(static_cast<std::intptr_t>(pcols.n));
        for (std::int64_t q = 0; q < len_k * nb; ++q)
            if (!pcols.push(static_cast<std::int32_t>(m[q]))) return ZLMERR_NO_MEMORY;
        if (!pats.push(pat)) return ZLMERR_NO_MEMORY;
    }
    env_array<sym_pattern_node> nodes(env, pats.n);
    if (nodes.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t nentries = 0;
    for (std::int64_t k = 0; k < pats.n; ++k) {
        // Both pcols and pats have stopped growing, so the stored offsets can become addresses and
        // the nodes can point into pats. These arrays are freed when this function returns.
        pats.p[k].columns = pcols.p + reinterpret_cast<std::intptr_t>(pats.p[k].columns);
        nodes[k].pattern = &pats.p[k];
        nodes[k].next = k + 1 < pats.n ? &nodes[k + 1] : nullptr;
        nentries += static_cast<std::int64_t>(pats.p[k].nblocks) * pats.p[k].blocklen;
    }
    clk_charge_env(env, units);
    // Called even when no chain qualified, then with a null list and zero counts.
    return sym_group_build(env, lp, pats.n > 0 ? &nodes[0] : nullptr, static_cast<std::int32_t>(pats.n), nentries);
}

}  // namespace zelmo
