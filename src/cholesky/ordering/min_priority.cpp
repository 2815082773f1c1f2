// Approximate minimum degree and approximate minimum fill on the quotient
// graph of variables and elements.
//
// Each step takes a variable of least score from the bucket lists, turns it
// into an element whose list is the union of its neighbours and of the
// variables of the elements it touches (those elements are absorbed), then
// refreshes the approximate degrees of the new element's members, drops
// elements that the new one covers, eliminates members that only the new
// element reaches, and merges members that became indistinguishable into
// supervariables. The element formed for a pivot is exactly the structure
// of its column of L, so the nonzero and flop counts that fall out on the
// way are exact for the order produced (dense vertices aside).
//
// The quotient graph may also start with elements of its own, numbered
// behind the variables: a matrix that is a sum of cliques (A·Θ·A', one
// clique per column) is then read as those cliques, so that no step scans
// the explicit neighbour lists whose total grows with the square of the
// column counts.
#include <algorithm>
#include <cstring>
#include <limits>

#include "cholesky/ordering/ordering.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr std::int64_t kCountMax = std::numeric_limits<std::int64_t>::max();

// Largest prime strictly below x (x >= 3).
std::int32_t largest_prime_below(std::int32_t x) {
    for (std::int32_t c = x - 1; c >= 2; --c) {
        bool prime = c >= 2;
        for (std::int32_t q = 2; static_cast<std::int64_t>(q) * q <= c; ++q)
            if (c % q == 0) {
                prime = false;
                break;
            }
        if (prime) return c;
    }
    return 2;
}

// primes[d][k]: the largest prime below d x 10^k, for the leading digit d
// and the place value 10^k of the table sizes 10 to 10^8 - 1.
struct prime_table {
    std::int32_t p[10][8];
    prime_table() {
        std::memset(p, 0, sizeof p);
        std::int32_t place = 10;
        for (int k = 1; k < 8; ++k, place *= 10)
            for (int d = 1; d <= 9; ++d) p[d][k] = largest_prime_below(d * place);
    }
};

void free_list(zlmenv* env, std::int32_t** slot) { mem_free_env(env, slot); }

std::int64_t sat_add(std::int64_t a, std::int64_t b) { return a > kCountMax - b ? kCountMax : a + b; }

}  // namespace

std::int32_t ord_hash_size(std::int32_t r) {
    if (r < 10) return 7;
    if (r >= 100000000) return r;
    static const prime_table table;
    int k = 0;
    std::int32_t place = 1;
    while (r / place >= 10) {
        place *= 10;
        ++k;
    }
    return table.p[r / place][k];
}

std::int32_t ord_fill_score(std::int32_t d) {
    if (d >= kOrdFillCapDegree) return kOrdFillCap;
    return d * (d - 1) / 2;  // below 45000, d(d-1) fits in 31 bits
}

std::int32_t ord_fill_score_step(std::int32_t d, std::int32_t s, std::int32_t w) {
    if (d >= kOrdFillCapDegree) return kOrdFillCap;
    // The products wrap exactly as 32-bit signed arithmetic would, done in
    // unsigned words so that nothing overflows on the way.
    const std::uint32_t ud = static_cast<std::uint32_t>(d);
    const std::uint32_t uo = static_cast<std::uint32_t>(s) - static_cast<std::uint32_t>(w);
    const std::uint32_t diff = ud * (ud - 1u) - uo * (uo - 1u);
    return static_cast<std::int32_t>(diff) / 2;
}

namespace {

// The working record of one ordering.
struct ord_md_state {
    std::uint32_t method;
    std::int32_t n;
    std::int32_t total;  // variables and the starting elements behind them
    std::int64_t nnz_L;
    std::int64_t flops;
    std::int32_t* perm;
    std::int32_t* position;
    std::int32_t* score;
    std::int32_t* degree;
    std::int32_t* len;
    std::int32_t** list;
    std::int32_t* cls;
    std::int32_t current_class;
    std::int32_t* newel;  // the new element's members (the buffer itself)
    std::int32_t newel_len;
    std::int32_t* head;
    std::int32_t* prev;
    std::int32_t* next;
    std::int32_t min_bucket;
    std::int32_t* nel;
    std::int32_t* nv;
    std::int32_t* sv_next;
    std::int32_t* hash_head;
    std::int32_t* hash_next;
    std::int32_t* signature;
    std::int32_t* mark;
    std::int32_t numbered;
    // Beyond the record proper: the allocated length of every list, the
    // last variable of every supervariable chain (so that merging appends
    // in constant time), and the tick bookkeeping.
    std::int32_t* cap;
    std::int32_t* sv_tail;
    zlmenv* env;
    std::uint64_t work;
};

inline std::int32_t bucket_of(const ord_md_state& s, std::int32_t score) {
    // A fill score can come out negative when the approximate degree lags
    // behind the element it belongs to; such a vertex goes first, never
    // outside the table.
    if (score < 0) return 0;
    return score < s.n ? score : s.n;
}

void bucket_insert(ord_md_state& s, std::int32_t v) {
    const std::int32_t b = bucket_of(s, s.score[v]);
    const std::int32_t h = s.head[b];
    s.next[v] = h;
    s.prev[v] = -1;
    if (h != -1) s.prev[h] = v;
    s.head[b] = v;
    if (b < s.min_bucket) s.min_bucket = b;
}

void bucket_remove(ord_md_state& s, std::int32_t v) {
    const std::int32_t b = bucket_of(s, s.score[v]);
    if (s.prev[v] != -1)
        s.next[s.prev[v]] = s.next[v];
    else
        s.head[b] = s.next[v];
    if (s.next[v] != -1) s.prev[s.next[v]] = s.prev[v];
}

// Adds the column counts first, first - 1, ..., first - w + 1.
void count_columns(ord_md_state& s, std::int64_t first, std::int32_t w) {
    for (std::int32_t k = 0; k < w; ++k) {
        const std::int64_t cc = first - k;
        s.nnz_L = sat_add(s.nnz_L, cc);
        s.flops = sat_add(s.flops, cc * cc);
    }
}

void absorb(ord_md_state& s, std::int32_t e) {
    s.len[e] = 0;
    s.nv[e] = -2;
    s.cap[e] = 0;
    free_list(s.env, &s.list[e]);
}

void ord_md_number_chain(ord_md_state& s, std::int32_t p) {
    for (std::int32_t v = p; v != -1; v = s.sv_next[v]) s.position[v] = s.numbered++;
}

void ord_md_form_element(ord_md_state& s, std::int32_t p) {
    const std::int32_t wp = s.nv[p];
    std::int64_t f = 0;
    s.nv[p] = -1;
    s.newel_len = 0;
    std::int32_t* lp = s.list[p];
    auto take = [&](std::int32_t v) {
        if (s.nv[v] > 0) {
            s.newel[s.newel_len++] = v;
            f += s.nv[v];
            s.nv[v] = -s.nv[v];
        }
    };
    for (std::int32_t k = 0; k < s.nel[p]; ++k) {
        const std::int32_t e = lp[k];
        const std::int32_t* le = s.list[e];
        for (std::int32_t j = 0; j < s.len[e]; ++j) take(le[j]);
        s.work += static_cast<std::uint64_t>(s.len[e]) + 2;
        absorb(s, e);
    }
    for (std::int32_t k = s.nel[p]; k < s.len[p]; ++k) take(lp[k]);
    s.work += static_cast<std::uint64_t>(s.len[p]) + static_cast<std::uint64_t>(wp) + 4;
    s.degree[p] = static_cast<std::int32_t>(f);
    count_columns(s, wp + f, wp);
    for (std::int32_t k = 0; k < s.newel_len; ++k) {
        const std::int32_t i = s.newel[k];
        if (s.cls[i] == s.current_class) bucket_remove(s, i);
    }
    s.work += 2 * static_cast<std::uint64_t>(s.newel_len);
}

// w(e) = |Le \ Lp| for every element a member touches; an element that the
// new one covers entirely is absorbed.
void element_sizes(ord_md_state& s) {
    for (std::int32_t k = 0; k < s.newel_len; ++k) {
        const std::int32_t i = s.newel[k];
        const std::int32_t wi = -s.nv[i];
        const std::int32_t* li = s.list[i];
        for (std::int32_t j = 0; j < s.nel[i]; ++j) {
            const std::int32_t e = li[j];
            if (s.nv[e] > 0) {
                s.nv[e] -= wi;
                if (s.nv[e] == 0) absorb(s, e);
            } else if (s.nv[e] == -1) {
                s.nv[e] = s.degree[e] - wi;
                if (s.nv[e] == 0) absorb(s, e);
            }
        }
        s.work += static_cast<std::uint64_t>(s.nel[i]) + 1;
    }
}

int ord_md_update_degrees(ord_md_state& s, std::int32_t p) {
    const std::int64_t f = s.degree[p];
    std::int64_t mass = 0;
    for (std::int32_t k = 0; k < s.newel_len; ++k) {
        const std::int32_t i = s.newel[k];
        if (s.len[i] <= 0) continue;
        const std::int32_t wi = -s.nv[i];
        const std::int64_t bound =
            std::min<std::int64_t>(s.n - s.numbered, static_cast<std::int64_t>(s.degree[i]) + f - wi);
        std::int64_t b = f - wi;
        std::int32_t* li = s.list[i];
        std::int32_t ne = 0;
        for (std::int32_t j = 0; j < s.nel[i]; ++j) {
            const std::int32_t e = li[j];
            if (s.nv[e] > 0) {
                li[ne++] = e;
                b += s.nv[e];
            }
        }
        std::int32_t kept = ne;
        for (std::int32_t j = s.nel[i]; j < s.len[i]; ++j) {
            const std::int32_t v = li[j];
            if (s.nv[v] > 0) {
                li[kept++] = v;
                b += s.nv[v];
            }
        }
        s.work += static_cast<std::uint64_t>(s.len[i]) + 3;
        s.nel[i] = ne;
        s.len[i] = kept;
        if (kept > 0 || s.cls[i] != s.cls[p]) {
            // p comes first among the elements; the slot p or an absorbed
            // element held leaves room for it.
            // Lists that start with elements only grow by one a step as
            // long as the pivots' elements absorb nothing of theirs: grown
            // by half again, so that the copies stay linear.
            if (s.cap[i] < kept + 1) {
                const std::int32_t want = kept + 1 + (kept >> 1);
                auto* grown = static_cast<std::int32_t*>(
                    mem_env_realloc(s.env, li, sizeof(std::int32_t) * static_cast<std::uint64_t>(want)));
                if (grown == nullptr) return ZLMERR_NO_MEMORY;
                li = s.list[i] = grown;
                s.cap[i] = want;
            }
            if (kept > ne) li[kept] = li[ne];
            if (ne > 0) li[ne] = li[0];
            li[0] = p;
            s.nel[i] = ne + 1;
            s.len[i] = kept + 1;
            s.degree[i] = static_cast<std::int32_t>(std::min(b, bound));
        } else {
            // Reached by the new element only: eliminated with it.
            count_columns(s, f - mass, wi);
            ord_md_number_chain(s, i);
            s.nv[i] = 0;
            mass += wi;
            s.cap[i] = 0;
            free_list(s.env, &s.list[i]);
        }
    }
    for (std::int32_t k = 0; k < s.newel_len; ++k) {
        const std::int32_t i = s.newel[k];
        if (s.nv[i] < 0) s.nv[i] = -s.nv[i];
        const std::int32_t* li = s.list[i];
        for (std::int32_t j = 0; j < s.nel[i]; ++j) s.nv[li[j]] = -1;
        s.work += static_cast<std::uint64_t>(s.nel[i]) + 1;
    }
    return 0;
}

void ord_md_detect_supervariables(ord_md_state& s) {
    const std::int64_t r64 = std::min<std::int64_t>(4 * static_cast<std::int64_t>(s.newel_len), s.n);
    const std::int32_t t = ord_hash_size(static_cast<std::int32_t>(r64));
    for (std::int32_t b = 0; b < t; ++b) s.hash_head[b] = -1;
    s.work += static_cast<std::uint64_t>(t);
    for (std::int32_t k = 0; k < s.newel_len; ++k) {
        const std::int32_t i = s.newel[k];
        const std::int32_t li_len = s.len[i];
        if (li_len <= 0) continue;
        const std::int32_t* li = s.list[i];
        std::int64_t sum = 0;
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        for (std::int32_t j = 0; j < li_len; ++j) {
            const auto e = static_cast<std::uint32_t>(li[j]);
            sum += li[j];
            x ^= e;
            y ^= static_cast<std::uint32_t>(li_len) * e;
        }
        const std::uint32_t sig = s.n < 65536 ? (x << 16) | (y & 0xffffu) : y;
        s.signature[i] = static_cast<std::int32_t>(sig);
        const auto bucket = static_cast<std::int32_t>(sum % t);
        s.work += 2 * static_cast<std::uint64_t>(li_len) + 4;
        bool marked = false;
        bool merged = false;
        for (std::int32_t u = s.hash_head[bucket]; u != -1; u = s.hash_next[u]) {
            if (s.len[u] != li_len || s.cls[u] != s.cls[i] || s.signature[u] != s.signature[i]) continue;
            if (!marked) {
                for (std::int32_t j = 0; j < li_len; ++j) s.mark[li[j]] = i;
                marked = true;
            }
            const std::int32_t* lu = s.list[u];
            std::int32_t j = 0;
            while (j < li_len && s.mark[lu[j]] == i) ++j;
            s.work += static_cast<std::uint64_t>(j) + 1;
            if (j < li_len) continue;
            // i is indistinguishable from u: its chain goes behind u's.
            s.sv_next[s.sv_tail[u]] = i;
            s.sv_tail[u] = s.sv_tail[i];
            s.nv[u] += s.nv[i];
            s.degree[u] -= s.nv[i];
            s.len[i] = 0;
            s.nv[i] = -2;
            merged = true;
            break;
        }
        if (marked)
            for (std::int32_t j = 0; j < li_len; ++j) s.mark[li[j]] = -1;
        if (merged) {
            s.cap[i] = 0;
            free_list(s.env, &s.list[i]);
        } else {
            s.hash_next[i] = s.hash_head[bucket];
            s.hash_head[bucket] = i;
        }
    }
}

// The variable of least score; in the overflow bucket the least score, on a
// capped fill score the least degree, the first in list order on ties.
std::int32_t pick_pivot(ord_md_state& s) {
    while (s.head[s.min_bucket] == -1) ++s.min_bucket;
    std::int32_t p = s.head[s.min_bucket];
    if (s.min_bucket < s.n) return p;
    std::int32_t best = p;
    for (std::int32_t v = s.next[p]; v != -1; v = s.next[v]) {
        if (s.score[v] < s.score[best]) best = v;
        ++s.work;
    }
    if (s.score[best] == kOrdFillCap) {
        best = p;
        for (std::int32_t v = s.next[p]; v != -1; v = s.next[v]) {
            if (s.degree[v] < s.degree[best]) best = v;
            ++s.work;
        }
    }
    return best;
}

// Dense by their degree in the matrix (the list length when the lists are
// the neighbours, the given degree when they are the starting elements).
void remove_dense(ord_md_state& s, std::int32_t top_class) {
    const std::int32_t n = s.n;
    std::int64_t sum = 0;
    for (std::int32_t v = 0; v < n; ++v) sum += s.degree[v];
    const std::int64_t avg = sum / n;
    std::int32_t found = 0;
    for (std::int32_t v = 0; v < n; ++v) {
        if (s.degree[v] > 20 * avg && s.cls[v] == top_class) {
            s.cls[v] = top_class + 1;
            s.position[v] = n - 1 - found;
            ++found;
            s.len[v] = 0;
            s.nv[v] = -2;
            s.cap[v] = 0;
            free_list(s.env, &s.list[v]);
        }
    }
    s.work += 2 * static_cast<std::uint64_t>(n);
    if (found == 0) return;
    for (std::int32_t v = 0; v < s.total; ++v) {
        std::int32_t* lv = s.list[v];
        std::int32_t j = 0;
        while (j < s.len[v]) {
            if (s.nv[lv[j]] == -2) {
                lv[j] = lv[s.len[v] - 1];
                --s.len[v];
            } else {
                ++j;
            }
        }
        // A starting element's size follows its members out.
        if (v >= n) s.degree[v] = s.len[v];
        s.work += static_cast<std::uint64_t>(j) + 1;
    }
}

void flush_work(ord_md_state& s) {
    clk_charge(clk_current(s.env), s.work);
    s.work = 0;
}

}  // namespace

int ord_min_priority(zlmenv* env, std::uint32_t method, std::int32_t n, std::int32_t* len,
                     std::int32_t** list, std::int32_t* cls, std::int32_t* perm,
                     std::int32_t* position, std::int64_t* nnz_out, std::int64_t* flops_out,
                     clk_timer* timer, int skip_dense) {
    return ord_min_priority_elements(env, method, n, 0, nullptr, len, list, cls, perm, position, nnz_out,
                                     flops_out, timer, skip_dense);
}

int ord_min_priority_elements(zlmenv* env, std::uint32_t method, std::int32_t n, std::int32_t elements,
                              const std::int32_t* degree, std::int32_t* len, std::int32_t** list,
                              std::int32_t* cls, std::int32_t* perm, std::int32_t* position,
                              std::int64_t* nnz_out, std::int64_t* flops_out, clk_timer* timer,
                              int skip_dense) {
    if (nnz_out != nullptr) *nnz_out = 0;
    if (flops_out != nullptr) *flops_out = 0;
    const std::int32_t total = n + (elements > 0 ? elements : 0);
    auto free_lists = [&] {
        for (std::int32_t v = 0; v < total; ++v) free_list(env, &list[v]);
    };
    if (n <= 0) {
        if (list != nullptr) free_lists();
        return 0;
    }

    // One block for the working arrays: thirteen of n entries (of n and the
    // starting elements), the bucket heads one more, the hash table at
    // least 7.
    const auto un = static_cast<std::uint64_t>(n);
    const auto ut = static_cast<std::uint64_t>(total);
    const auto i32 = static_cast<std::uint64_t>(sizeof(std::int32_t));
    const std::uint64_t hash_len = std::max<std::uint64_t>(un, 7);
    std::uint64_t bytes = 0;
    bool sized = mem_size_add1(&bytes, i32, un + 1) && mem_size_add1(&bytes, i32, hash_len);
    for (int a = 0; a < 13 && sized; ++a) sized = mem_size_add1(&bytes, i32, ut);
    void* block = sized ? mem_env_alloc(env, bytes) : nullptr;
    if (block == nullptr) {
        free_lists();
        return ZLMERR_NO_MEMORY;
    }
    mem_carver carve{static_cast<char*>(block)};
    ord_md_state s{};
    s.method = method;
    s.n = n;
    s.total = total;
    s.perm = perm;
    s.position = position;
    s.len = len;
    s.list = list;
    s.cls = cls;
    s.env = env;
    s.head = static_cast<std::int32_t*>(carve.take(i32, un + 1));
    s.hash_head = static_cast<std::int32_t*>(carve.take(i32, hash_len));
    std::int32_t** arrays[] = {&s.score, &s.degree,  &s.newel,     &s.prev, &s.next, &s.nel,  &s.nv,
                               &s.sv_next, &s.hash_next, &s.signature, &s.mark, &s.cap,  &s.sv_tail};
    for (std::int32_t** a : arrays) *a = static_cast<std::int32_t*>(carve.take(i32, ut));

    std::int32_t top_class = 0;
    for (std::int32_t v = 0; v <= n; ++v) s.head[v] = -1;
    for (std::int32_t v = 0; v < n; ++v) {
        s.nv[v] = 1;
        s.sv_next[v] = -1;
        s.sv_tail[v] = v;
        s.mark[v] = -1;
        // With starting elements a variable's list holds elements only.
        s.nel[v] = total > n ? len[v] : 0;
        s.cap[v] = len[v];
        position[v] = -1;
        top_class = std::max(top_class, cls[v]);
    }
    for (std::int32_t v = 0; v < n; ++v) {
        s.degree[v] = degree != nullptr ? degree[v] : len[v];
        s.score[v] = method == kOrdMethodMinDegree ? s.degree[v] : ord_fill_score(s.degree[v]);
    }
    // A starting element looks like one a pivot formed: its members and
    // their weight.
    for (std::int32_t e = n; e < total; ++e) {
        s.nv[e] = -1;
        s.mark[e] = -1;
        s.nel[e] = 0;
        s.cap[e] = len[e];
        s.degree[e] = len[e];
    }
    s.work += 12 * un + 5 * (ut - un);
    if (skip_dense == 0) remove_dense(s, top_class);

    const int display = env != nullptr ? param_int(env, ZLM_PARAM_BARDISPLAY) : 0;
    std::int64_t want = 0;
    int status = 0;
    for (std::int32_t c = 0; c <= top_class && status == 0; ++c) {
        s.current_class = c;
        for (std::int32_t v = 0; v < n; ++v)
            if (cls[v] == c && s.nv[v] > 0) {
                bucket_insert(s, v);
                want += s.nv[v];
            }
        s.work += un;
        while (s.numbered < want) {
            if (display > 0 && timer != nullptr && clk_timer_interval_due(env, timer, -1))
                clk_print_elapsed(env, env->channel[kChanResults], "Elapsed ordering time = ", timer, -1,
                                  nullptr);
            const std::int32_t p = pick_pivot(s);
            bucket_remove(s, p);
            ord_md_number_chain(s, p);
            ord_md_form_element(s, p);
            element_sizes(s);
            status = ord_md_update_degrees(s, p);
            if (status != 0) break;
            ord_md_detect_supervariables(s);
            std::int32_t kept = 0;
            std::int64_t wsum = 0;
            for (std::int32_t k = 0; k < s.newel_len; ++k) {
                const std::int32_t i = s.newel[k];
                if (len[i] != 0) {
                    s.newel[kept++] = i;
                    wsum += s.nv[i];
                }
            }
            s.newel_len = kept;
            for (std::int32_t k = 0; k < kept; ++k) {
                const std::int32_t i = s.newel[k];
                const std::int32_t d = s.degree[i];
                s.score[i] = method == kOrdMethodMinDegree
                                 ? d
                                 : ord_fill_score_step(d, static_cast<std::int32_t>(wsum), s.nv[i]);
                if (cls[i] == c) bucket_insert(s, i);
            }
            s.work += 4 * static_cast<std::uint64_t>(kept) + 8;
            // The kept members become p's list.
            if (kept == 0) {
                s.cap[p] = 0;
                free_list(env, &list[p]);
            } else {
                if (s.cap[p] < kept) {
                    free_list(env, &list[p]);
                    list[p] = mem_env_alloc_array<std::int32_t>(env, kept);
                    if (list[p] == nullptr) {
                        s.cap[p] = 0;
                        status = ZLMERR_NO_MEMORY;
                        break;
                    }
                    s.cap[p] = kept;
                }
                std::memcpy(list[p], s.newel, sizeof(std::int32_t) * static_cast<std::size_t>(kept));
            }
            len[p] = kept;
            s.nel[p] = 0;
            s.work += static_cast<std::uint64_t>(kept);
            flush_work(s);
            if (env != nullptr) {
                status = lim_check_termination(env);
                if (status != 0) break;
            }
        }
    }
    if (status == 0) {
        for (std::int32_t v = 0; v < n; ++v) perm[position[v]] = v;
        s.work += un;
        if (nnz_out != nullptr) *nnz_out = s.nnz_L;
        if (flops_out != nullptr) *flops_out = s.flops;
    }
    free_lists();
    s.work += un;
    flush_work(s);
    mem_free_env(env, &block);
    return status;
}

}  // namespace zelmo
