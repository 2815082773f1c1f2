// Scoring and selection of the new cuts of a separation pass: every cut is
// scored by its violation over the part of its norm that can move, weak
// and unsuitable cuts are discarded, and when the limits or a parallelism
// threshold ask for it a greedy choice keeps the best cuts while dropping
// those nearly parallel to cuts already kept. Discarded cuts can go to
// another pool instead of being lost.
#include <cmath>
#include <cstring>

#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/pools/cut_pool_internal.hpp"
#include "runtime/detclock.hpp"
#include "runtime/hash_table.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Returns the violation at x divided by the norm of the coefficients that can still move, then
// adjusted by the reference point and the reduced-cost test. For x1 + x2 <= 1 at (0.8, 0.7) with
// bounds 0 and 1 the violation is 0.5 and the norm 1.414, which gives 0.354. ref, d, and the
// output pointers may be null.
double cut_score(int n, char sense, const int* ind, const double* val, const double* x, const double* ref,
                 double rhs, double sigma, const double* lb, const double* ub, const double* d, double* V,
                 double* W, double* K, double* M, int* movable, detclock* counter) {
    // The sign turns 'L' and 'G' rows into one case: sa > 0 means that lowering the column reduces
    // the violation. For an equality s is 0, so each column passes the movable test below.
    const double s = sense == 'L' ? 1.0 : sense == 'G' ? -1.0 : 0.0;
    double act = 0.0, refact = 0.0, full2 = 0.0, norm2 = 0.0, w2 = 0.0, g = 0.0, kmax = 0.0;
    int mov = 0;
    for (int k = 0; k < n; ++k) {
        const int j = ind[k];
        const double a = val[k];
        const double xj = x[j];
        act += a * xj;
        if (ref != nullptr) refact += a * ref[j];
        full2 += a * a;
        if (std::fabs(a) > kmax) kmax = std::fabs(a);
        const double sa = s * a;
        // A coefficient is left out when its column already sits at the bound towards which the
        // cut would push it. With 2x in an 'L' row and x at its lower bound, x cannot fall any
        // further, so the 2 adds nothing to the norm.
        if ((sa <= 0 || xj > lb[j] + 1e-10) && (sa >= 0 || xj < ub[j] - 1e-10)) {
            ++mov;
            norm2 += a * a;
        }
        // Columns that cost nothing to move: how far moving them could
        // reduce the violation.
        const double width = ub[j] - lb[j];
        // g collects the change in activity from moving such columns in the helpful direction, by
        // at most 0.1 or the room left. In an 'L' row, 2x with x = 0.5 between 0 and 1 contributes
        // -0.2.
        if (d != nullptr && width > 1e-10 && std::fabs(d[j]) <= 1e-6) {
            if (xj <= lb[j] + 1e-10 && sa < 0) {
                w2 += a * a;
                g += a * std::fmin(width, 0.1);
            } else if (xj >= ub[j] - 1e-10 && sa > 0) {
                w2 += a * a;
                g -= a * std::fmin(width, 0.1);
            } else if (xj > lb[j] + 1e-10 && xj < ub[j] - 1e-10) {
                w2 += a * a;
                if (sa > 0) g -= a * std::fmin(xj - lb[j], 0.1);
                else g += a * std::fmin(ub[j] - xj, 0.1);
            }
        }
    }
    // Without a reference point R equals rhs, so w is 0 and the reduction for satisfied reference
    // points below does not apply.
    const double R = ref != nullptr ? refact : rhs;
    double v, w;
    if (sense == 'L') {
        v = act - rhs;
        w = R - rhs;
        // From here g is the violation that remains after those free moves: v = 0.5 and a change
        // of -0.2 leave 0.3.
        g = g + v;
    } else if (sense == 'G') {
        v = rhs - act;
        w = rhs - R;
        g = v - g;
    } else {
        v = std::fabs(act - rhs);
        w = std::fabs(R - rhs);
        g = 0.0;
    }
    // The floor of 0.1 keeps the division defined when no coefficient can move, and limits the
    // score to ten times the violation.
    double score = v / std::fmax(0.1, std::sqrt(norm2));
    // A reference point that satisfies the cut with slack makes it less
    // urgent.
    if (w < -1e-6 && score > 0) score *= 0.1;
    // Only cuts well above the threshold earn the bonus, and only if violation remains after the
    // free moves: a score of 0.354 with gp = 0.2 rises to 0.425.
    if (score >= 10 * sigma && d != nullptr) {
        const double gp = g / std::fmax(0.1, std::sqrt(w2));
        if (gp > 0) score *= 1 + gp;
    }
    clk_charge(counter, 4 * static_cast<std::uint64_t>(n));
    if (V != nullptr) *V = v;
    if (W != nullptr) *W = w;
    if (K != nullptr) *K = kmax;
    // This is the norm over all coefficients, not just the movable ones, because the parallelism
    // test in greedy needs the full length of the cut.
    if (M != nullptr) *M = std::fmax(0.1, std::sqrt(full2));
    if (movable != nullptr) *movable = mov;
    return score;
}

namespace {

constexpr double kForced = 1e75;
constexpr int kKeepBest = 10000;

// Working state of one selection. Candidate k is described by entry k of the arrays, and pos[k]
// gives its slot in the pool. The first failure stays in status, and the loops test it before
// going on.
struct selection {
    zlmenv* env;
    cut_pool* pool;
    const cut_select_args* args;
    detclock* ticks;
    // Candidates in parallel arrays; removal moves the last into the gap.
    int n;
    int* pos;
    double* norm;
    double* score;
    double* delta;
    double* prio;
    std::uint64_t* mask;
    double* work;
    bool index_freed;
    int discarded;
    int chosen;
    std::int64_t chosen_nnz;
    int status;

    const cut_record* cut(int k) const { return pool->items[pos[k]]; }

    void discard_slot(int p) {
        if (status != 0) return;
        // The cut is handed to the other pool before its slot is deleted, so if that insertion
        // fails it is still in this pool.
        if (args->discard != nullptr) {
            status = cpool_insert(env, args->discard, pool->items[p], nullptr, nullptr);
            if (status != 0) return;
        }
        // The index maps cuts to positions, which the compaction at the end will change. It is
        // dropped at the first discard and rebuilt once by cpool_select_cuts; a run that discards
        // nothing leaves it as it is.
        if (!index_freed) {
            hash_free(env_allocator(env), &pool->index);
            index_freed = true;
        }
        ++discarded;
        cpool_delete_unlocked(pool, p);
    }

    // Candidate k is replaced by the last one, so a loop going forward must look at k again after
    // a removal instead of advancing.
    void remove(int k) {
        --n;
        pos[k] = pos[n];
        norm[k] = norm[n];
        score[k] = score[n];
        delta[k] = delta[n];
        prio[k] = prio[n];
        mask[k] = mask[n];
    }

    void discard(int k) {
        discard_slot(pos[k]);
        remove(k);
    }

    // Keeps the kKeepBest candidates of highest priority.
    void keep_best() {
        int* order = mem_env_alloc_array<int>(env, n);
        double* key = mem_env_alloc_array<double>(env, n);
        if (order == nullptr || key == nullptr) {
            status = ZLMERR_NO_MEMORY;
        } else {
            for (int k = 0; k < n; ++k) {
                order[k] = k;
                key[k] = prio[k];
            }
            sort_dbl_desc_int(n, key, order, ticks);
            // Discard from the array's end backwards so that the moves of
            // remove() never touch a position still to be discarded.
            char* drop = reinterpret_cast<char*>(key);
            // The sorted keys are no longer needed, so their memory is reused for one flag byte
            // per candidate. With 10003 candidates, the three at ranks 10000 to 10002 are flagged.
            std::memset(drop, 0, static_cast<std::size_t>(n));
            for (int r = kKeepBest; r < n; ++r) drop[order[r]] = 1;
            for (int k = n - 1; k >= 0 && status == 0; --k)
                if (drop[k]) discard(k);
        }
        mem_free_env(env, &order);
        mem_free_env(env, &key);
    }

    void greedy(int limit, std::int64_t nnz_limit, double pi) {
        const int sign_mode = args->sign_mode;
        // chosen and chosen_nnz carry over between calls, so a second call's limits include what
        // the first took. The nonzero limit is tested before a cut is taken, so the last one may
        // pass it: at 95 of 100, a cut with 20 nonzeros still goes in.
        while (n > 0 && chosen < limit && chosen_nnz < nnz_limit && status == 0) {
            const int term = lim_limit_status_for_mip(lim_check_termination(env));
            if (term != 0) {
                status = term;
                return;
            }
            int best = 0;
            for (int k = 1; k < n; ++k)
                if (prio[k] > prio[best]) best = k;
            // Cut, norm and mask are read before remove(best) overwrites that entry. The record
            // itself stays in the pool: leaving the candidate arrays without a discard is what
            // keeps a cut.
            const cut_record* c = cut(best);
            const double mc = norm[best];
            const std::uint64_t cmask = mask[best];
            remove(best);
            ++chosen;
            chosen_nnz += c->nnz;
            clk_charge(ticks, 5 + static_cast<std::uint64_t>(n));
            if (n == 0) break;
            // The chosen cut is spread over a dense array so that each product below costs one
            // pass over the other cut. The array must be all zero between rounds, so the loop at
            // the end resets exactly these entries.
            for (int k = 0; k < c->nnz; ++k) work[c->ind[k]] = c->val[k];
            std::uint64_t cost = 0;
            for (int k = 0; k < n;) {
                // Masks without a common bit prove that the cuts share no column; the distance
                // would be 1, which is where delta starts. Columns 3 and 67 fall on the same bit,
                // which merely costs a needless scan. Forced cuts are never dropped for
                // parallelism.
                if (score[k] >= kForced || (mask[k] & cmask) == 0) {
                    ++k;
                    continue;
                }
                const cut_record* o = cut(k);
                double h = 0.0;
                if (c->sense != 'E' && o->sense != 'E' && c->nnz > 0 && o->nnz > 0) {
                    for (int e = 0; e < o->nnz; ++e) {
                        const double w = work[o->ind[e]];
                        if (w == 0.0) continue;
                        if (sign_mode) h += (w > 0) == (o->val[e] > 0) ? 1.0 : -1.0;
                        else h += w * o->val[e];
                    }
                    cost += static_cast<std::uint64_t>(o->nnz);
                    // Cuts of opposite sense with the same coefficients bound opposite sides, so
                    // their similarity changes sign.
                    if (c->sense != o->sense) h = -h;
                }
                // Similarity is the cosine of the angle between the cuts, or in sign mode the
                // balance of agreeing and differing signs. For (1,1) and (1,0) it is 0.707, so the
                // distance is 0.293 and pi = 0.5 drops the second cut.
                const double sim = sign_mode ? h / std::sqrt(static_cast<double>(c->nnz) * o->nnz)
                                             : h / (mc * norm[k]);
                const double in = 1.0 - sim;
                // delta is the smallest distance to any cut kept so far, so only a new minimum can
                // change the outcome. It also feeds the priority as a small tie-breaker between
                // cuts of nearly equal score.
                if (in < delta[k]) {
                    delta[k] = in;
                    if (pi > in) {
                        discard(k);
                        if (status != 0) return;
                        continue;
                    }
                    prio[k] = score[k] + 1e-6 * in;
                }
                ++k;
            }
            for (int k = 0; k < c->nnz; ++k) work[c->ind[k]] = 0.0;
            clk_charge(ticks, cost + 2 * static_cast<std::uint64_t>(c->nnz));
        }
    }
};

}  // namespace

int cpool_select_cuts(zlmenv* env, cut_pool* pool, const cut_select_args* args) {
    cpool_lock_write(env, pool);
    // A skip outside 1 to count is taken as 0, and then all slots take part in the selection.
    const int skip = args->skip > 0 && args->skip <= pool->count ? args->skip : 0;
    // Hide the leading slots for the duration.
    pool->saved_items = pool->items;
    pool->hidden_prefix = skip;
    pool->items += skip;
    pool->count -= skip;
    std::uint8_t* saved_loaded = pool->loaded;
    if (pool->loaded != nullptr) pool->loaded += skip;

    detclock* ticks = clk_current(env);
    double sigma = args->sigma;
    double pi = args->pi;
    const double tau = args->ref != nullptr ? args->tau : -1e75;
    std::int64_t C = args->max_cuts;
    std::int64_t L = args->first_pass;
    std::int64_t E = args->max_nnz;
    selection s{};
    s.env = env;
    s.pool = pool;
    s.args = args;
    s.ticks = ticks;
    int status = 0;
    // When no limit or threshold could remove anything, scoring is skipped and the pool stays as
    // it is.
    bool trivial = cpool_live_count(pool) <= C && cpool_live_nnz(pool) <= E && args->max_movable >= 2100000000 &&
                   args->rho == 0 && sigma == 0 && tau <= -1e75 && pi == 0;
    if (!trivial) {
        const int slots = pool->count;
        // The dense array is indexed by column, so it has to reach the largest column in any
        // stored cut, even one at or past ncols.
        int maxcol = args->ncols;
        for (int p = 0; p < slots; ++p)
            if (const cut_record* c = pool->items[p])
                for (int k = 0; k < c->nnz; ++k)
                    if (c->ind[k] >= maxcol) maxcol = c->ind[k] + 1;
        s.pos = mem_env_alloc_array<int>(env, slots);
        s.norm = mem_env_alloc_array<double>(env, slots);
        s.score = mem_env_alloc_array<double>(env, slots);
        s.delta = mem_env_alloc_array<double>(env, slots);
        s.prio = mem_env_alloc_array<double>(env, slots);
        s.mask = mem_env_alloc_array<std::uint64_t>(env, slots);
        s.work = static_cast<double*>(mem_env_calloc(env, static_cast<std::uint64_t>(maxcol > 0 ? maxcol : 1),
                                                     sizeof(double)));
        if (s.pos == nullptr || s.norm == nullptr || s.score == nullptr || s.delta == nullptr ||
            s.prio == nullptr || s.mask == nullptr || s.work == nullptr)
            status = ZLMERR_NO_MEMORY;
        // The floor lies above the -1e75 given to unsuitable cuts, so they fail the score test
        // even with a hugely negative sigma.
        const double sig = std::fmax(-5e74, sigma);
        std::int64_t cand_nnz = 0;
        for (int p = 0; p < slots && status == 0 && s.status == 0; ++p) {
            const cut_record* c = pool->items[p];
            if (c == nullptr || c->status < 0) continue;
            double sc, m;
            if (c->kind == kCutUser || c->kind == kCutUserPurged1) {
                // User cuts stay whatever their score; they widen the limits
                // by themselves.
                sc = kForced;
                m = 1.0;
                ++C;
                ++L;
                E += c->nnz;
            } else {
                double v, w, kk;
                int mov;
                sc = cut_score(c->nnz, c->sense, c->ind, c->val, args->x, args->ref, c->rhs, sigma, args->lb,
                               args->ub, args->d, &v, &w, &kk, &m, &mov, ticks);
                // Violation and reference limits scale with the largest coefficient: rho = 0.01
                // and a largest coefficient of 5 ask for a violation of at least 0.05.
                if (mov > args->max_movable || v < args->rho * kk || w < tau * kk) sc = -1e75;
            }
            if (sc >= sig) {
                const int k = s.n++;
                s.pos[k] = p;
                s.norm[k] = m;
                s.score[k] = sc;
                s.delta[k] = 1.0;
                s.prio[k] = sc + 1e-6;
                std::uint64_t bits = 0;
                for (int e = 0; e < c->nnz; ++e) bits |= std::uint64_t{1} << (c->ind[e] & 63);
                s.mask[k] = bits;
                cand_nnz += c->nnz;
                clk_charge(ticks, 5);
            } else {
                s.discard_slot(p);
            }
        }
        clk_charge(ticks, static_cast<std::uint64_t>(slots));
        if (status == 0) status = s.status;
        // With no parallelism threshold and both limits met, the candidates that passed the score
        // test simply stay in the pool.
        const bool needed = pi > 0 || s.n > C || cand_nnz > E;
        if (status == 0 && needed) {
            if (s.n > kKeepBest) s.keep_best();
            if (s.status == 0) s.greedy(static_cast<int>(L < 2147483647 ? L : 2147483647), E, pi);
            double sig2 = sig;
            // A second pass fills the room between the first-pass limit L and C, under stricter
            // terms: a positive threshold grows fifty-fold, from 0.01 to 0.5, and a positive pi
            // rises to at least 0.66. Cuts that miss the new terms by their recorded delta go
            // first.
            if (s.status == 0 && s.n > 0 && C > L && s.chosen < C && s.chosen_nnz < E && (pi > 0 || sig2 > 0)) {
                if (sig2 > 0) sig2 *= 50;
                if (pi > 0) pi = std::fmax(0.66, pi);
                for (int k = 0; k < s.n && s.status == 0;) {
                    if (s.score[k] < sig2 || s.delta[k] < pi) s.discard(k);
                    else ++k;
                }
                if (s.status == 0 && s.n > 0) s.greedy(static_cast<int>(C < 2147483647 ? C : 2147483647), E, pi);
            }
            // Candidates the greedy passes did not take leave the pool, unless
            // the termination test stopped the choice.
            if (s.status == 0)
                while (s.n > 0 && s.status == 0) s.discard(s.n - 1);
            status = s.status;
        }
    }
    // The full slot range must be back before compaction and the index rebuild, which work on the
    // whole pool. Failed runs pass through here too.
    pool->items = pool->saved_items;
    pool->count += skip;
    pool->loaded = saved_loaded;
    pool->saved_items = nullptr;
    pool->hidden_prefix = 0;
    if (s.discarded > 0) cpool_compact_unlocked(env, pool);
    // The rebuild follows the compaction because slots move there, and it happens under the same
    // write lock. An error from it is reported only if nothing failed earlier.
    if (s.index_freed) {
        const int st = cpool_index_build(env, pool);
        if (status == 0) status = st;
    }
    cpool_unlock(pool);
    mem_free_env(env, &s.pos);
    mem_free_env(env, &s.norm);
    mem_free_env(env, &s.score);
    mem_free_env(env, &s.delta);
    mem_free_env(env, &s.prio);
    mem_free_env(env, &s.mask);
    mem_free_env(env, &s.work);
    return status;
}

int cpool_select_thread_cuts(zlmenv* env, cut_pool_set* set, int thread, const cut_select_args* args) {
    cut_pool* pool = cpool_thread_pool(set, thread);
    if (pool == nullptr || cpool_live_count(pool) == 0) return 0;
    return cpool_select_cuts(env, pool, args);
}

}  // namespace zelmo
