// The search for parallel vectors: columns (or rows) whose active entries sit
// in the same places are found by hashing their patterns into keys, sorting
// the keys inside buckets of equal length, and handing the vectors of every
// run of equal keys to a pair handler that compares them exactly. Long runs
// are split again by a key of their values, and what is still long is
// walked as a chain, so the search stays near-linear however repetitive
// the model is.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/parallel/parallel_groups.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/random.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

// Buckets of this many vectors or more are split into sub-buckets before
// sorting, so that a sort never sees a huge run of near-equal keys.
constexpr std::int32_t kSubBucketFrom = 1000;
// The literal 100.0 in sort_bucket's sub-bucket formula goes with this count; change both
// together.
constexpr std::int32_t kSubBuckets = 100;
// Runs from this length on are re-keyed by value or chained.
constexpr std::int32_t kLongRun = 7;

// An owned scratch array from the environment's allocator.
template <class T>
struct scratch {
    mem_allocator* a = nullptr;
    T* p = nullptr;
    // A request for zero elements is rounded up to one, so a null p after construction means the
    // allocation failed and callers can test it as such.
    scratch(mem_allocator* al, std::int64_t n, bool zero = false) : a(al) {
        p = zero ? blk_calloc<T>(a, std::max<std::int64_t>(n, 1)) : blk_alloc<T>(a, std::max<std::int64_t>(n, 1));
    }
    ~scratch() { mem_free(a, p); }
    // The destructor frees p, so a copy would free the same block twice.
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    T& operator[](std::int64_t k) { return p[k]; }
};

// State of one search, shared by the run_* methods that walk() chooses between by run length.
// Handlers may shorten vectors while the search is running, so lengths are read anew before use
// and no method may assume that a vector seen earlier is still active.
struct search {
    parallel_ctx* ctx;
    presolve_state* ps;
    std::int32_t mode;
    // Current active lengths, indexed by vector; zero takes a vector out of the search.
    std::int32_t* vec_len;
    const std::int32_t* other_len;
    const double* vec_cost;
    parallel_handler handler;
    std::int32_t threshold;
    std::uint64_t seed;
    // Indexed by vector number, not by position in a run. It holds pattern keys first; walk()
    // overwrites the entries of a long run with value keys.
    double* key;
    parallel_groups* groups;  // NULL without aggregation
    // Work counted here is charged to the deterministic clock in one go when the search ends; the
    // sorts charge the counter they are given themselves.
    std::uint64_t units = 0;
    // The first nonzero handler code sticks: call() then stops calling the handler, the loops wind
    // down, and the code is returned to the caller.
    int status = 0;

    bool active(std::int32_t v) const { return vec_len[v] > 0; }

    // One handler call; the multiplier it proposes, 0 for none.
    double call(std::int32_t u, std::int32_t v, std::int32_t* compared, bool want_multiplier) {
        // Both outputs stay 0 when the handler is not called, so a skipped pair looks the same as
        // one with no multiplier and no comparison.
        std::int32_t c = 0;
        double m = 0.0;
        if (status == 0 && active(u) && active(v)) {
            status = handler(ctx, u, v, &c, want_multiplier ? &m : nullptr);
            if (status != 0) m = 0.0;
        }
        if (compared != nullptr) *compared = c;
        return m;
    }

    // The key of a vector's values: a weighted sum of the ratios to its first
    // active value, with weights drawn afresh from the seed for every vector
    // so that equal positions get equal weights.
    double value_key(std::int32_t v) {
        const std::int64_t b = ctx->beg[v], e = ctx->end[v];
        double f = 0.0, k = 0.0;
        // A local copy, so the weight sequence restarts from the same seed for each vector.
        std::uint64_t g = seed;
        for (std::int64_t p = b; p < e; ++p) {
            if (other_len[ctx->ind[p]] <= 0) continue;
            if (f == 0.0) {
                f = ctx->val[p];
                continue;
            }
            // Dividing by the first active value makes the key independent of scale: (2, 4) and
            // (3, 6) both give the ratio 2. The first entry itself adds nothing, so a vector with
            // one active entry has key 0.
            const double r = ctx->val[p] / f;
            const double w = static_cast<double>(rand_step(&g)) * 0x1p-31 + 1.1;
            // The two branches keep signs apart: with weight w, a ratio of 1 adds 2w while a ratio
            // of -1 adds 3w².
            k += r > 0 ? w * (r + 1.0) : w * w * (2.0 - r);
        }
        units += 3 * static_cast<std::uint64_t>(e - b);
        return k;
    }

    // Returns 0.0 when nothing is active, which callers must check before dividing by the result.
    double first_active(std::int32_t v) {
        for (std::int64_t p = ctx->beg[v]; p < ctx->end[v]; ++p)
            if (other_len[ctx->ind[p]] > 0) return ctx->val[p];
        return 0.0;
    }

    void run_pair(std::int32_t u, std::int32_t v) {
        // The multiplier m reads as u being about m times v, hence the group entries m for u and 1
        // for v.
        const double m = call(u, v, nullptr, groups != nullptr);
        if (groups != nullptr && m != 0.0) groups->add_pair(u, m, v, 1.0);
    }

    void run_three(std::int32_t u, std::int32_t v, std::int32_t w) {
        const bool g = groups != nullptr;
        double m1 = call(u, v, nullptr, g);
        double m2 = 0.0, m3 = 0.0;
        // A later call can remove a vector that an earlier multiplier refers to. Each such
        // multiplier is reset to 0, so that no group receives a vector that is gone.
        if (active(u) && active(w)) {
            m2 = call(u, w, nullptr, g);
            if (!active(u)) m1 = 0.0;
        }
        if (active(v) && active(w)) {
            m3 = call(v, w, nullptr, g);
            if (!active(v)) m1 = 0.0;
            if (!active(w)) m2 = 0.0;
        }
        if (!g) return;
        // Multipliers are expressed relative to w. With m1 = 2 (u is 2v) and m3 = 3 (v is 3w), the
        // members get u 6, v 3 and w 1. Without both links, just one pair is grouped, tried in the
        // order m1, m2, m3.
        if (m1 != 0.0 && m3 != 0.0) {
            groups->open(u, m1 * m3);
            groups->join(v, m3);
            groups->join(w, 1.0);
            groups->close();
        } else if (m1 != 0.0) {
            groups->add_pair(u, m1, v, 1.0);
        } else if (m2 != 0.0) {
            groups->add_pair(u, m2, w, 1.0);
        } else if (m3 != 0.0) {
            groups->add_pair(v, m3, w, 1.0);
        }
    }

    // Runs of four to six: all pairs, each vector grouped with the later
    // ones it proposes a multiplier for.
    void run_small(const std::int32_t* r, std::int32_t n) {
        // Marks vectors already placed in a group of this run. The arrays hold six entries because
        // walk() sends runs of kLongRun or more elsewhere; raising that constant means enlarging
        // both.
        bool used[6] = {};
        double s[6];
        for (std::int32_t i = 0; i < n; ++i) {
            if (!active(r[i])) continue;
            std::fill(s, s + 6, 0.0);
            for (std::int32_t j = i + 1; j < n && active(r[i]); ++j) {
                if (!active(r[j])) continue;
                s[j] = call(r[i], r[j], nullptr, groups != nullptr);
                if (s[j] != 0.0) {
                    // Here r[i] is the reference with multiplier 1. Since r[i] is about m times
                    // r[j], r[j] gets 1/m: a proposed multiplier of 2 is stored as 0.5.
                    s[i] = 1.0;
                    s[j] = 1.0 / s[j];
                }
            }
            // The handler may have removed r[i] in the inner loop, so it is tested again before a
            // group is opened on it.
            if (groups == nullptr || s[i] == 0.0 || !active(r[i])) continue;
            std::int32_t members = 0;
            for (std::int32_t j = i; j < n; ++j)
                if (active(r[j]) && s[j] != 0.0 && !used[j]) ++members;
            if (members < 2) continue;
            groups->open(r[i], s[i]);
            used[i] = true;
            for (std::int32_t j = i + 1; j < n; ++j)
                if (active(r[j]) && s[j] != 0.0 && !used[j]) {
                    groups->join(r[j], s[j]);
                    used[j] = true;
                }
            groups->close();
        }
    }

    // A long run that keys could not split: sorted by a cheap secondary key
    // and walked forward and backward as a chain of neighbours.
    void run_chain(std::int32_t* r, std::int32_t n) {
        // Only neighbours in the sorted order are compared, which takes about 2n handler calls
        // instead of n²/2. The secondary key therefore has to bring the promising pairs next to
        // each other.
        std::vector<double> sec(static_cast<std::size_t>(n));
        if (mode == 1) {
            for (std::int32_t k = 0; k < n; ++k) {
                const double s = first_active(r[k]) > 0 ? 1.0 : -1.0;
                const char sense = ps->sense[r[k]];
                // Multiplying a row by a negative number flips its sense, so sense and leading
                // sign are combined: 2x <= 4 and -x >= -2 both get -1 and become neighbours.
                // Equalities sit at 0 between the two directions.
                sec[k] = sense == 'L' ? -s : sense == 'E' ? 0.0 : sense == 'G' ? s : key[r[k]];
            }
        } else {
            double big = 0.0;
            for (std::int32_t k = 0; k < n; ++k) {
                const double a = first_active(r[k]);
                // Cost per unit of the first active coefficient does not change with scaling: cost
                // 6 with coefficient 2 and cost 9 with coefficient 3 both give 3, so columns with
                // proportional costs end up side by side.
                sec[k] = a != 0.0 ? vec_cost[r[k]] / a : 0.0;
                big = std::max(big, std::fabs(sec[k]));
            }
            if (ps->is_mip && ps->ctype != nullptr)
                for (std::int32_t k = 0; k < n; ++k) {
                    if (ps->ctype[r[k]] == 'C') continue;
                    const double a = first_active(r[k]);
                    if (a == 0.0) continue;
                    // t exceeds every |sec| of the first loop, so the columns that are not
                    // continuous move to the two ends, split by the sign of a, and do not separate
                    // continuous neighbours. With big = 3, cost 1 and a = 2, t is 7.5; with a = -2
                    // the key is -7.5.
                    const double t = big + 1.0 + std::fabs(vec_cost[r[k]]) + std::fabs(a) + 1.0 / std::fabs(a);
                    sec[k] = a < 0 ? -t : t;
                }
        }
        units += 3 * static_cast<std::uint64_t>(n);
        sort_dbl_asc_int(n, sec.data(), r, pre_counter(ctx->env));
        // Forward.
        std::int32_t p = r[0];
        // t is the multiplier of the latest member relative to the group's first. Proposals of 2
        // and then 4 along the chain give the members 1, 0.5 and 0.125.
        double t = 1.0;
        if (groups != nullptr) groups->open(p, t);
        for (std::int32_t k = 1; k < n && status == 0; ++k) {
            const std::int32_t q = r[k];
            if (!active(q)) continue;
            std::int32_t compared = 0;
            const double m = call(p, q, &compared, groups != nullptr);
            if (m != 0.0) {
                t /= m;
                if (groups != nullptr) groups->join(q, t);
            }
            // If the handler removed q, p stays in place and is compared with the next vector, so
            // a removal does not break the chain.
            if (active(q)) p = q;
            // Neither a multiplier nor a comparison means the chain is broken here. The open group
            // is closed, which drops it if it has one member, and a new one starts at p with
            // multiplier 1.
            if (groups != nullptr && m == 0.0 && compared == 0) {
                groups->close();
                t = 1.0;
                groups->open(p, t);
            }
        }
        if (groups != nullptr) groups->close();
        // Backward.
        std::int32_t last = n - 1;
        while (last >= 0 && !active(r[last])) --last;
        if (last < 0) return;
        // The second pass offers the survivors with the roles swapped, the later vector as u. It
        // asks for no multipliers, since the groups are already closed.
        p = r[last];
        for (std::int32_t k = last - 1; k >= 0 && status == 0; --k) {
            const std::int32_t q = r[k];
            if (!active(q)) continue;
            call(p, q, nullptr, false);
            if (active(q)) p = q;
        }
    }

    // Walks the sorted stretch r[0..n) of vectors of length len; by_value
    // says the keys are value keys already.
    void walk(std::int32_t* r, std::int32_t n, std::int32_t len, bool by_value) {
        // Each maximal run of exactly equal keys goes to one method by its size; a run of one has
        // no partner and is passed over. NaN fails both < and >, so without the isnan tests it
        // would count as equal to anything.
        std::int32_t s = 0;
        while (s < n && status == 0) {
            std::int32_t e = s + 1;
            while (e < n && !(key[r[e]] < key[r[s]]) && !(key[r[e]] > key[r[s]]) && !std::isnan(key[r[e]]) &&
                   !std::isnan(key[r[s]]))
                ++e;
            const std::int32_t size = e - s;
            std::int32_t* run = r + s;
            if (size == 2) {
                run_pair(run[0], run[1]);
            } else if (size == 3) {
                run_three(run[0], run[1], run[2]);
            } else if (size >= 4 && size < kLongRun) {
                run_small(run, size);
            } else if (size >= kLongRun) {
                // Value keys cannot split a run twice, and a single entry leaves no ratio to split
                // by, so these runs go straight to the chain. This also limits the recursion below
                // to one level.
                if (by_value || len == 1) {
                    run_chain(run, size);
                } else {
                    for (std::int32_t k = 0; k < size; ++k) key[run[k]] = value_key(run[k]);
                    sort_index_by_key<false>(size, key, run, pre_counter(ctx->env));
                    for (std::int32_t k = 0; k + 1 < size; ++k) {
                        double& a = key[run[k]];
                        double& b = key[run[k + 1]];
                        const double d = std::fabs(a - b);
                        // Walking compares keys exactly, so values that differ by rounding alone
                        // are made identical first. With a = 5 and b = 5 + 2e-10 the limit is
                        // 5e-10 and b becomes 5. As b is the next pair's a, the value carries on
                        // along the run.
                        if (d > 0 && d < 1e-10 * std::max(1.0, b)) b = a;
                    }
                    walk(run, size, len, true);
                }
            }
            s = e;
        }
    }
};

// Sorts the bucket r[0..s) by key; large buckets go through sub-buckets of
// their key range first.
void sort_bucket(std::int32_t* r, std::int32_t s, const double* key, detclock* counter, std::uint64_t* units) {
    if (s < 2) return;
    if (s < kSubBucketFrom) {
        sort_index_by_key<false>(s, key, r, counter);
        return;
    }
    double top = 0.0;
    for (std::int32_t k = 0; k < s; ++k) top = std::max(top, key[r[k]]);
    // Adding 1 keeps the divisor positive when all keys are 0 and keeps x below 100 for finite
    // keys: with top = 9, the key 9 gives x = 90. The mapping never decreases with the key, so
    // sorting each sub-bucket sorts the whole bucket.
    const double m = 1.0 + top;
    auto sub = [&](std::int32_t v) {
        const double x = 100.0 * key[v] / m;
        const std::int32_t b = x > 0 ? static_cast<std::int32_t>(x) : 0;
        return std::min(b, kSubBuckets - 1);
    };
    // Counts are stored one slot up, so after the prefix sums sub-bucket b occupies start[b] to
    // start[b + 1].
    std::int32_t start[kSubBuckets + 1] = {};
    for (std::int32_t k = 0; k < s; ++k) ++start[sub(r[k]) + 1];
    for (std::int32_t b = 0; b < kSubBuckets; ++b) start[b + 1] += start[b];
    std::int32_t next[kSubBuckets];
    std::copy(start, start + kSubBuckets, next);
    // Cycle-following permutation into sub-bucket order.
    for (std::int32_t b = 0; b < kSubBuckets; ++b) {
        while (next[b] < start[b + 1]) {
            std::int32_t v = r[next[b]];
            std::int32_t t = sub(v);
            // v is the vector in hand. It is swapped into the next free slot of its own sub-bucket
            // until one turns up that belongs to b, which fills the slot where the cycle began. No
            // second array is needed.
            while (t != b) {
                std::swap(v, r[next[t]]);
                ++next[t];
                t = sub(v);
            }
            r[next[b]++] = v;
        }
    }
    *units += 3 * static_cast<std::uint64_t>(s);
    for (std::int32_t b = 0; b < kSubBuckets; ++b)
        if (start[b + 1] - start[b] > 1) sort_index_by_key<false>(start[b + 1] - start[b], key, r + start[b], counter);
}

}  // namespace

double pre_pattern_key(const std::int32_t* other_len, std::int64_t count, const std::int32_t* ind_slice,
                       std::int32_t threshold) {
    double s = 0.0, t = 0.0;
    bool any = false;
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int32_t o = ind_slice[k];
        if (other_len[o] <= threshold) continue;
        any = true;
        s += static_cast<double>(o) + 1.0;
        t += 1.0 / (static_cast<double>(o) + 1.0);
    }
    return any ? std::sqrt(s) + std::sqrt(t) : 0.0;
}

// Merges the two index lists in step, so both must be stored in the same index order. The walk
// stops as soon as either vector runs out and ignores what is left of the other; callers must pass
// vectors with equal numbers of counted entries, as the search does by bucketing on length.
bool pre_compare_parallel(const std::int64_t* beg, const std::int64_t* end, const std::int32_t* ind,
                          const double* val, const std::int32_t* other_len, std::int32_t u, std::int32_t v,
                          std::int32_t skip_singletons, double* ratio, detclock* counter) {
    const std::int32_t t = skip_singletons ? 1 : 0;
    std::int64_t p = beg[u], q = beg[v];
    const std::int64_t pe = end[u], qe = end[v];
    *ratio = 0.0;
    auto skip = [&](std::int64_t& x, std::int64_t xe) {
        while (x < xe && other_len[ind[x]] <= t) ++x;
    };
    skip(p, pe);
    skip(q, qe);
    const std::int64_t p0 = beg[u], q0 = beg[v];
    auto charge = [&] {
        if (counter != nullptr) clk_charge(counter, 2 * static_cast<std::uint64_t>((p - p0) + (q - q0) + 1));
    };
    if (p >= pe || q >= qe || ind[p] != ind[q]) {
        charge();
        return false;
    }
    double lo = val[p] / val[q], hi = lo;
    for (++p, ++q;; ++p, ++q) {
        skip(p, pe);
        skip(q, qe);
        if (p >= pe || q >= qe) break;
        if (ind[p] != ind[q]) {
            charge();
            return false;
        }
        const double r = val[p] / val[q];
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    charge();
    if (lo * hi < 0) return false;
    // Only the extreme ratios matter. Ratios 2 and 2.01 give d = 0.005: the mean 2.005 is
    // reported, yet the result is false, because parallel requires 1e-10. A nonzero ratio
    // therefore does not imply a true result.
    const double d = std::fabs(1.0 - hi / lo);
    if (d <= 0.01) *ratio = 0.5 * (lo + hi);
    return d <= 1e-10;
}

int pre_find_parallel(parallel_ctx* ctx, std::int32_t mode, std::int32_t n_other, std::int32_t n_vec,
                      std::int32_t* vec_len, std::int32_t* other_len, const double* vec_cost,
                      std::int32_t n_queued, const std::int32_t* queued) {
    return pre_find_parallel_with(ctx, mode, n_other, n_vec, vec_len, other_len, vec_cost, n_queued, queued,
                                  mode == 0 ? pre_merge_duplicate_columns : pre_check_parallel_rows);
}

int pre_find_parallel_with(parallel_ctx* ctx, std::int32_t mode, std::int32_t n_other, std::int32_t n_vec,
                           std::int32_t* vec_len, std::int32_t* other_len, const double* vec_cost,
                           std::int32_t n_queued, const std::int32_t* queued, parallel_handler handler) {
    zlmenv* env = ctx->env;
    presolve_state* ps = ctx->lp->presolve;
    mem_allocator* a = env_allocator(env);
    detclock* counter = pre_counter(env);
    if (n_vec <= 0 || n_other <= 0) return 0;
    search s{ctx, ps, mode, vec_len, other_len, vec_cost, handler, ctx->singleton_cnt != nullptr ? 1 : 0,
             static_cast<std::uint64_t>(param_int(env, 1124)), nullptr, nullptr};
    const std::int32_t* sing = mode == 1 ? ctx->singleton_cnt : nullptr;
    // Entries in singleton columns do not count towards a row's length, and the threshold of 1
    // hides them from the pattern key. A row with four active entries, one of them in a singleton
    // column, is thus bucketed with the rows of length 3.
    auto eff_len = [&](std::int32_t v) { return vec_len[v] - (sing != nullptr ? sing[v] : 0); };

    // Aggregation level of parallel integer columns.
    std::int32_t level = param_int(env, 2145);
    if (level < 0) level = 1;
    if (ps->is_mip ? (ps->skip_word[1] >> 52) & 1 : (ps->skip_word[0] & 0x100000) != 0) level = 0;
    parallel_groups groups;
    if (mode == 0 && level > 0) {
        if (groups.init(a, n_vec) != 0) return ZLMERR_NO_MEMORY;
        s.groups = &groups;
    }

    scratch<double> key(a, n_vec);
    scratch<std::int32_t> order(a, n_vec);
    if (key.p == nullptr || order.p == nullptr) return ZLMERR_NO_MEMORY;
    s.key = key.p;

    // The other copy, to find the neighbours of a touched index.
    const std::int64_t* obeg = mode == 0 ? ps->row_beg : ps->col_beg;
    const std::int64_t* oend = mode == 0 ? ps->row_end : ps->col_end;
    const std::int32_t* oind = mode == 0 ? ps->rw_col_ind : ps->row_ind;

    // Candidates: the queued vectors and those that can only be parallel to
    // one of them, while both sets stay small.
    std::int32_t ncand = 0;
    // The integer division rules out the incremental search below ten vectors; with 95 vectors, at
    // most 8 may be queued.
    bool incremental = ps->queue_mode != 0 && n_queued < n_vec / 10 &&
                       static_cast<std::int64_t>(n_other) + 10 < (std::int64_t{1} << 30);
    std::int32_t maxlen = 0;
    if (incremental) {
        scratch<std::uint8_t> touched(a, n_other, true);
        scratch<std::uint8_t> is_cand(a, n_vec, true);
        scratch<std::int32_t> tlist(a, n_other);
        if (touched.p == nullptr || is_cand.p == nullptr || tlist.p == nullptr) return ZLMERR_NO_MEMORY;
        std::int32_t nt = 0;
        for (std::int32_t k = 0; k < n_queued; ++k) {
            const std::int32_t v = queued[k];
            if (v >= n_vec || vec_len[v] <= 0) continue;
            for (std::int64_t p = ctx->beg[v]; p < ctx->end[v]; ++p) {
                const std::int32_t o = ctx->ind[p];
                // An index of length 1 occurs in no second vector, so it cannot lead to a partner.
                if (o < n_other && other_len[o] > 1 && !touched[o]) {
                    touched[o] = 1;
                    tlist[nt++] = o;
                }
            }
            s.units += 2 * static_cast<std::uint64_t>(ctx->end[v] - ctx->beg[v]);
        }
        // With more than a fifth of the indices touched, the neighbour search is given up and the
        // full scan below takes over.
        if (nt > n_other / 5) {
            incremental = false;
        } else {
            auto add = [&](std::int32_t v) {
                // The is_cand test lets each vector in once, which keeps order within its n_vec
                // slots.
                if (is_cand[v]) return;
                is_cand[v] = 1;
                order[ncand++] = v;
            };
            for (std::int32_t k = 0; k < n_queued; ++k) {
                const std::int32_t v = queued[k];
                if (v < n_vec && vec_len[v] > 0) add(v);
            }
            for (std::int32_t t = 0; t < nt; ++t) {
                const std::int32_t o = tlist[t];
                for (std::int64_t p = obeg[o]; p < oend[o]; ++p) {
                    const std::int32_t w = oind[p];
                    if (w >= n_vec || vec_len[w] <= 0 || is_cand[w]) continue;
                    // An active index that is not touched occurs in no queued vector, so one is
                    // enough to show that w's pattern differs from all of theirs.
                    bool inside = true;
                    for (std::int64_t q = ctx->beg[w]; q < ctx->end[w] && inside; ++q) {
                        const std::int32_t o2 = ctx->ind[q];
                        if (o2 < n_other && other_len[o2] >= 1 && !touched[o2]) inside = false;
                    }
                    s.units += 2 * static_cast<std::uint64_t>(ctx->end[w] - ctx->beg[w]);
                    if (inside) add(w);
                }
                s.units += 3 * static_cast<std::uint64_t>(oend[o] - obeg[o]);
            }
            if (mode == 0 && ps->is_mip && ps->ctype != nullptr && ps->row_pend_list != nullptr) {
                for (std::int32_t k = 0; k < ps->row_pend_start; ++k) {
                    const std::int32_t i = ps->row_pend_list[k];
                    for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
                        const std::int32_t j = ps->rw_col_ind[p];
                        if (j < n_vec && ps->col_len[j] > 0 && ps->ctype[j] != 'C') add(j);
                    }
                }
            }
            for (std::int32_t k = 0; k < ncand; ++k) maxlen = std::max(maxlen, eff_len(order[k]));
            // Rows of effective length 1 are not worth a search of their own here. The work done
            // so far is still charged before leaving.
            if (maxlen < 1 || (maxlen == 1 && mode == 1)) {
                clk_charge(counter, s.units);
                return 0;
            }
        }
    }
    if (!incremental) {
        ncand = 0;
        for (std::int32_t v = 0; v < n_vec; ++v) {
            const std::int32_t l = eff_len(v);
            if (l > 0) {
                order[ncand++] = v;
                maxlen = std::max(maxlen, l);
            } else {
                key[v] = 1.0 / (static_cast<double>(v) + 1.0);
            }
        }
    }
    // Counting sort by effective length.
    scratch<std::int32_t> bucket(a, static_cast<std::int64_t>(maxlen) + 2, true);
    scratch<std::int32_t> sorted(a, std::max(ncand, 1));
    if (bucket.p == nullptr || sorted.p == nullptr) return ZLMERR_NO_MEMORY;
    // Counting sort: the prefix sums make bucket[l] the start of length l, and placing the vectors
    // moves it to the end. Lengths 2, 1, 2 give bucket[1] = 1 and bucket[2] = 3, so length 2
    // occupies slots 1 and 2.
    for (std::int32_t k = 0; k < ncand; ++k) ++bucket[eff_len(order[k]) + 1];
    for (std::int32_t l = 0; l <= maxlen; ++l) bucket[l + 1] += bucket[l];
    for (std::int32_t k = 0; k < ncand; ++k) {
        const std::int32_t v = order[k];
        sorted[bucket[eff_len(v)]++] = v;
    }
    // bucket[l] is now the end of length l, bucket[l - 1] its start.
    for (std::int32_t k = 0; k < ncand; ++k) {
        const std::int32_t v = sorted[k];
        key[v] = pre_pattern_key(other_len, ctx->end[v] - ctx->beg[v], ctx->ind + ctx->beg[v], s.threshold);
        s.units += 2 * static_cast<std::uint64_t>(ctx->end[v] - ctx->beg[v]) + 3;
    }
    // Starts at 1, so candidates with no counted entries are never paired. Keys and buckets are
    // not updated when a handler changes the matrix, which is why active() is tested again before
    // each call.
    for (std::int32_t l = 1; l <= maxlen && s.status == 0; ++l) {
        const std::int32_t b = bucket[l - 1], e = bucket[l];
        if (e - b < 2) continue;
        sort_bucket(sorted.p + b, e - b, key.p, counter, &s.units);
        s.walk(sorted.p + b, e - b, l, false);
    }
    clk_charge(counter, s.units);
    if (s.status != 0) return s.status;
    // Aggregation waits until all buckets are walked, because the groups refer to vectors by index
    // and the search still reads the matrix until then.
    if (s.groups != nullptr && groups.count > 0) return pre_aggregate_int_groups(ctx, &groups, level);
    return 0;
}

}  // namespace zelmo
