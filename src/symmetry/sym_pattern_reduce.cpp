// Reductions from symmetric patterns in presolve: one representative
// column per block is ordered increasingly from block to block by rows
// x_b - x_{b+1} <= 0, and a row that links the blocks and bounds their sum
// tightens the representatives to what the order implies: in an
// increasing sequence of c values with room S above their lower bounds,
// the first takes at most S/c, the second S/(c-1), and so on.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "symmetry/sym_group.hpp"
#include "symmetry/sym_patterns.hpp"

namespace zelmo {

namespace {

// Bounds of this magnitude or more count as infinite. The same value starts the search for the
// smallest ratio.
constexpr double kInf = 1e20;
// kUp is the next double above 1 and kDown lies three spacings below 1. Products are multiplied by
// one or the other so that rounding errs to the outer side of an activity.
constexpr double kUp = 1.0 + 0x1p-52;
constexpr double kDown = 1.0 - 3.0 * 0x1p-53;
constexpr double kCoefTol = 1e-10;
// Added before rounding down, so that a quotient such as 2.9999999 counts as 3 and rounding noise
// does not cost a whole unit of a bound.
constexpr double kFloorTol = 1e-6;
// These are bits: an equality row with both activities finite carries both and has the value 3.
constexpr int kLess = 1;     // a less-than side with finite minimum activity
constexpr int kGreater = 2;  // a greater-than side with finite maximum activity

// The bound pointers lead into the problem's own arrays, so a tightening takes effect at once. The
// activities cover linking rows only and have to follow each bound change through shift.
struct reduce_run {
    const lp_data* d;
    sym_pattern_work* w;
    double* lb;
    double* ub;
    double* minact;
    double* maxact;
    unsigned char* kind;
    std::uint64_t work;
};

// Moves the activities of column j's kinded rows after a change of its
// upper bound (upper = true) or lower bound by delta, already widened.
void shift(reduce_run& r, std::int32_t j, double delta, bool upper) {
    const sym_pattern_work* w = r.w;
    for (std::int64_t e = w->cbeg[j]; e < w->cbeg[j] + w->ccnt[j]; ++e) {
        const std::int32_t row = w->crow[e];
        if (r.kind[row] == 0) continue;
        const double a = w->cval[e];
        // An upper bound acts on the maximum activity when a is positive and on the minimum
        // otherwise; a lower bound does the opposite. With a = 2, an upper bound going from 5 to 3
        // has delta -2 and lowers maxact by 4.
        if ((a <= 0) == upper) {
            r.minact[row] += a * delta;
        } else {
            r.maxact[row] += a * delta;
        }
    }
    r.work += static_cast<std::uint64_t>(w->ccnt[j]);
}

// The width ub - lb is a divisor in candidate, which is why infinite bounds and fixed columns are
// turned away here.
bool finite_col(const reduce_run& r, std::int32_t j) {
    return r.d->ctype[j] != 'C' && r.lb[j] > -kInf && r.ub[j] < kInf && r.ub[j] - r.lb[j] != 0.0;
}

// Step b: the position v and row of the smallest ratio in block s, or -1.
std::int32_t candidate(reduce_run& r, const std::int32_t* cols, std::int32_t s, std::int32_t len,
                       std::int32_t* rstar, double* coef) {
    const lp_data* d = r.d;
    const sym_pattern_work* w = r.w;
    std::int32_t v = -1;
    double best = kInf, best_width = 0;
    for (std::int32_t p = 0; p < len; ++p) {
        const std::int32_t x = cols[static_cast<std::int64_t>(s) * len + p];
        if (!finite_col(r, x)) continue;
        const double width = r.ub[x] - r.lb[x];
        for (std::int64_t e = w->cbeg[x]; e < w->cbeg[x] + w->ccnt[x]; ++e) {
            const std::int32_t row = w->crow[e];
            const double a = w->cval[e];
            if (r.kind[row] == 0 || std::fabs(a) < kCoefTol) continue;
            // A row that carries both bits keeps the ratio 0 and so goes ahead of any row with a
            // positive ratio.
            double ratio = 0;
            if (r.kind[row] == kLess) {
                // The ratio is the row's room divided by the most this column can use of it. With
                // rhs 10, minact 4, width 3 and a = 2 it is 6 / 3 / 2 = 1. The sign of a picks the
                // form that is not negative while the row has room.
                const double slack = d->rhs[row] - r.minact[row];
                ratio = a > 0 ? slack / width / a : -slack / width / a;
            } else if (r.kind[row] == kGreater) {
                const double slack = d->rhs[row] - r.maxact[row];
                ratio = a < 0 ? slack / width / a : -slack / width / a;
            }
            // Among equal ratios the column with the wider range wins.
            if (ratio < best || (ratio == best && v >= 0 && width > best_width)) {
                best = ratio;
                best_width = width;
                v = p;
                *rstar = row;
                *coef = a;
            }
        }
        r.work += static_cast<std::uint64_t>(w->ccnt[x]);
    }
    return v;
}

}  // namespace

// Works in two stages: bounds are tightened in place pattern by pattern while ordering pairs are
// collected, then the pairs become rows. outcome is set to 1 for changed bounds and 2 once rows
// are added, and stays as the caller left it when nothing is found, so it must be set beforehand
// and must not be null.
int sym_pattern_reduce(zlmenv* env, zlmlp* lp, sym_pattern_work* w, const sym_pattern_node* list, int* outcome) {
    const lp_data* d = lp->data;
    const std::int32_t n = w->n, m = w->m;
    std::int32_t max_blocks = 1;
    for (const sym_pattern_node* node = list; node != nullptr; node = node->next)
        max_blocks = std::max(max_blocks, node->pattern->nblocks);
    env_array<double> minact(env, m), maxact(env, m);
    env_array<unsigned char> kind(env, m), sep(env, max_blocks);
    env_array<std::int32_t> pairs(env, 2 * static_cast<std::int64_t>(n));
    if (minact.p == nullptr || maxact.p == nullptr || kind.p == nullptr || sep.p == nullptr || pairs.p == nullptr)
        return ZLMERR_NO_MEMORY;
    reduce_run r{d, w, d->lb, d->ub, minact.p, maxact.p, kind.p, 0};
    std::int32_t* label = w->label;
    std::int32_t* maxinf = w->ibuf1;
    std::int32_t* mininf = w->ibuf2;
    // Linking rows: touched by the non-continuous columns of two blocks.
    std::fill_n(label, m, -1);
    std::int32_t g = -1;
    for (const sym_pattern_node* node = list; node != nullptr; node = node->next) {
        const sym_pattern* pat = node->pattern;
        if (pat->skip != 0) continue;
        // The blocks of a pattern are interchangeable, so the first two are enough to tell linking
        // rows. A label holds -1 for an untouched row, the number of the one block that met it, or
        // n once two have.
        for (std::int32_t b = 0; b < std::min(2, pat->nblocks); ++b) {
            ++g;
            for (std::int32_t p = 0; p < pat->blocklen; ++p) {
                const std::int32_t j = pat->columns[static_cast<std::int64_t>(b) * pat->blocklen + p];
                if (d->ctype[j] == 'C') continue;
                for (std::int64_t e = w->cbeg[j]; e < w->cbeg[j] + w->ccnt[j]; ++e) {
                    std::int32_t& l = label[w->crow[e]];
                    if (l == -1) {
                        l = g;
                    } else if (l != g && l < n) {
                        l = n;
                    }
                }
                r.work += static_cast<std::uint64_t>(w->ccnt[j]);
            }
        }
    }
    // Activities of the linking rows, each product widened outward.
    for (std::int32_t i = 0; i < m; ++i) {
        minact.p[i] = maxact.p[i] = 0;
        mininf[i] = maxinf[i] = 0;
        kind.p[i] = 0;
        // Other rows keep kind 0, which makes both candidate and shift pass over them.
        if (label[i] != n) continue;
        for (std::int64_t e = w->rbeg[i]; e < w->rbeg[i] + w->rcnt[i]; ++e) {
            const std::int32_t j = w->rcol[e];
            const double a = w->rval[e], lo = r.lb[j], hi = r.ub[j];
            const double for_max = a > 0 ? hi : lo, for_min = a > 0 ? lo : hi;
            if (std::fabs(for_max) >= kInf) {
                ++maxinf[i];
            } else {
                // A positive product is enlarged and a negative one is drawn towards zero, so the
                // sum errs upwards. The minimum activity below does the reverse and errs
                // downwards.
                maxact.p[i] += for_max * ((for_max > 0) == (a > 0) ? kUp : kDown) * a;
            }
            if (std::fabs(for_min) >= kInf) {
                ++mininf[i];
            } else {
                minact.p[i] += for_min * ((for_min > 0) == (a > 0) ? kDown : kUp) * a;
            }
        }
        r.work += static_cast<std::uint64_t>(w->rcnt[i]);
        // A single infinite contribution makes that activity infinite, so the row side that
        // depends on it is given up.
        const bool min_ok = mininf[i] == 0, max_ok = maxinf[i] == 0;
        const char s = d->sense[i];
        // A ranged row with a range reads its right-hand side as one end
        // only; the sum bounds below need both ends, so such rows are not
        // used.
        const bool ranged = s == 'R' && d->rngval != nullptr && d->rngval[i] != 0.0;
        if (s == 'L') {
            kind.p[i] = min_ok ? kLess : 0;
        } else if (s == 'G') {
            kind.p[i] = max_ok ? kGreater : 0;
        } else if ((s == 'E' || s == 'R') && !ranged) {
            kind.p[i] = static_cast<unsigned char>((min_ok ? kLess : 0) | (max_ok ? kGreater : 0));
        }
    }
    std::int64_t npairs = 0;
    auto add_pair = [&](std::int32_t x, std::int32_t y) {
        // The buffer holds n pairs; later ones are dropped, which leaves out an ordering row but
        // makes no other row wrong.
        if (npairs < n) {
            pairs.p[2 * npairs] = x;
            pairs.p[2 * npairs + 1] = y;
            ++npairs;
        }
    };
    for (const sym_pattern_node* node = list; node != nullptr; node = node->next) {
        const sym_pattern* pat = node->pattern;
        if (pat->skip != 0) continue;
        const std::int32_t K = pat->nblocks, L = pat->blocklen;
        const std::int32_t* cols = pat->columns;
        auto col = [&](std::int32_t b, std::int32_t p) { return cols[static_cast<std::int64_t>(b) * L + p]; };
        // A 1 at k is a border in front of block k: the blocks on its two sides no longer count as
        // interchangeable.
        std::fill_n(sep.p, K, 0);
        // Every repeat separates a block or moves a bound by a whole unit;
        // the guard only keeps a degenerate model from spinning.
        for (std::int64_t guard = 0; guard < 4 * static_cast<std::int64_t>(K) * (L + 1) + 16; ++guard) {
            // Finds the first run of two or more blocks between borders. With K = 5 and borders at
            // 1 and 4, k = 1 moves s to 1 and k = 4 sets e to 4, so the run is blocks 1 to 3 and c
            // is 3.
            std::int32_t s = 0, e = K;
            for (std::int32_t k = 1; k < K; ++k) {
                if (sep.p[k] == 0) continue;
                if (k - s >= 2) {
                    e = k;
                    break;
                }
                s = k;
            }
            const std::int32_t c = e - s;
            if (c < 2) break;
            std::int32_t rstar = -1;
            double a = 0;
            std::int32_t v = candidate(r, cols, s, L, &rstar, &a);
            bool changed = false;
            if (v >= 0) {
                const std::int32_t x = col(s, v);
                const int kd = kind.p[rstar];
                // Copied before any change, because the first loop lowers upper bounds and shift
                // moves the activities, while both loops must reason from one and the same
                // starting state.
                const double mn = minact.p[rstar], mx = maxact.p[rstar], lo = r.lb[x], up = r.ub[x];
                double t = 0;
                bool has = false;
                if (a > 0 && (kd & kLess) != 0) {
                    t = (d->rhs[rstar] - mn) / a;
                    has = true;
                } else if (a < 0 && (kd & kGreater) != 0) {
                    t = (d->rhs[rstar] - mx) / a;
                    has = true;
                }
                // Goes from the first block of the run, which the order makes smallest, to the
                // last. With lo = 0, t = 7 and c = 3 the new upper bounds are 7/3, 7/2 and 7/1
                // rounded down: 2, 3 and 7.
                for (std::int32_t i = c; has && i >= 1; --i) {
                    const std::int32_t y = col(s + (c - i), v);
                    const double nb = std::floor(t / i + kFloorTol) + lo;
                    // The limits only grow along the run, so once one fails to tighten, the later
                    // ones are not tried.
                    if (r.ub[y] <= nb) break;
                    const double delta = nb - r.ub[y];
                    r.ub[y] = nb;
                    changed = true;
                    // The step is drawn slightly towards zero, so the tracked activity moves a
                    // little less than the bound did and stays on the outer side.
                    shift(r, y, delta * (delta <= 0 ? kDown : kUp), true);
                }
                has = false;
                if (a > 0 && (kd & kGreater) != 0) {
                    t = -(d->rhs[rstar] - mx) / a;
                    has = true;
                } else if (a < 0 && (kd & kLess) != 0) {
                    t = -(d->rhs[rstar] - mn) / a;
                    has = true;
                }
                // The mirror image, from the last block back to the first: the largest value falls
                // short of the upper bound by the least. With up = 10, t = 7 and c = 3 the lower
                // bounds become 8, 7 and 3.
                for (std::int32_t i = c; has && i >= 1; --i) {
                    const std::int32_t y = col(s + i - 1, v);
                    const double nb = up - std::floor(t / i + kFloorTol);
                    if (nb <= r.lb[y]) break;
                    const double delta = nb - r.lb[y];
                    r.lb[y] = nb;
                    changed = true;
                    shift(r, y, delta * (delta <= 0 ? kUp : kDown), false);
                }
            } else {
                // No row gave a ratio, so the first integral column of the block that is not fixed
                // stands in as representative for the ordering rows.
                for (std::int32_t p = 0; p < L && v < 0; ++p)
                    if (d->ctype[col(s, p)] != 'C' && r.lb[col(s, p)] != r.ub[col(s, p)]) v = p;
            }
            if (changed) {
                *outcome = 1;
                // Neighbours whose bounds now differ are parted by a border. Their order was used
                // to derive these bounds, so it is also kept as a row unless one of the two is
                // fixed or the blocks have one column.
                for (std::int32_t k = s + 1; k < s + c; ++k) {
                    const std::int32_t x = col(k - 1, v), y = col(k, v);
                    if (!(r.lb[x] == r.lb[y]) || !(r.ub[x] == r.ub[y])) {
                        sep.p[k] = 1;
                        if (r.lb[x] != r.ub[x] && r.lb[y] != r.ub[y] && L >= 2) add_pair(x, y);
                    }
                }
                continue;
            }
            // Nothing could be tightened, so the whole run is closed with borders and will not be
            // picked again; its order is stated through pairs instead.
            for (std::int32_t k = s; k < s + c; ++k) sep.p[k] = 1;
            if (v < 0 || L < 2) break;
            for (std::int32_t i = 0; i + 1 < c; ++i) add_pair(col(s + i, v), col(s + i + 1, v));
        }
    }
    clk_charge_env(env, r.work);
    const double rhs = 0.0;
    const char sense = 'L';
    const std::int64_t beg = 0;
    const double val[2] = {1.0, -1.0};
    // Each pair x, y becomes the row x - y <= 0. The rows wait until all patterns are done,
    // because the loops above read the problem's arrays throughout.
    for (std::int64_t i = 0; i < npairs; ++i) {
        *outcome = 2;
        if (int rc = lp_add_rows(env, lp, 0, 1, 2, &rhs, &sense, &beg, pairs.p + 2 * i, val, nullptr, nullptr); rc != 0)
            return rc;
    }
    return chg_flush(env, lp);
}

}  // namespace zelmo
