// Elimination of one supernode's front with symmetric pivoting: 1x1 and
// 2x2 pivots by Bunch-Parlett while the pivot block is not negligible (a
// 1x1 pivot also bounded against the rows below the block), a threshold
// search otherwise, zero and static pivots, and the delay of
// columns that cannot be pivoted to the parent. A front without
// off-diagonal rows (a root) has nowhere to delay to and always finishes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cholesky/ldl/ldl_supernodal.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kBunchParlett = 0.640388203;
constexpr double kCancel = 1e-14;

enum pivot_choice { kChoiceNone, kChoice1x1, kChoice2x2, kChoiceZero };

// The front as its lower triangle: entry (i, j) with i >= j.
struct front_view {
    double* f;
    std::int64_t ld;
    double& at(std::int32_t i, std::int32_t j) const {
        return i >= j ? f[static_cast<std::int64_t>(j) * ld + i] : f[static_cast<std::int64_t>(i) * ld + j];
    }
};

bool zero_test(const ldl_supernodal* sn, std::int32_t pos, double g, bool inclusive) {
    const double bound = kCancel * std::max(-sn->neg_update[pos], sn->pos_update[pos]);
    return inclusive ? g <= bound : g < bound;
}

void add_update(ldl_supernodal* sn, std::int32_t pos, double v) {
    if (v > 0) sn->pos_update[pos] += v;
    else sn->neg_update[pos] += v;
}

void swap_cols(ldl_snode* s, std::int32_t a, std::int32_t b) {
    const std::int32_t t = s->cols[a];
    s->cols[a] = s->cols[b];
    s->cols[b] = t;
}

// Largest |entry| of row and column t of the block from column lo on.
double row_col_max(const front_view& F, std::int32_t lo, std::int32_t t, std::int32_t rows) {
    double g = 0;
    for (std::int32_t j = lo; j <= t; ++j) g = std::max(g, std::fabs(F.at(t, j)));
    for (std::int32_t i = t + 1; i < rows; ++i) g = std::max(g, std::fabs(F.at(i, t)));
    return g;
}

// Whether a 1x1 pivot d over a column whose largest entry is g keeps the
// factor's growth bounded: d passes the threshold u against g, or the
// largest update it makes, g^2 / d, is no larger than one a pivot that
// passes the threshold can make (below d / u^2, so below knorm / u^2). The
// second form keeps the small pivots of a column whose entries are small
// too (a diagonal near 1e-4 over entries near 1), which the threshold
// alone would delay: every delay moves a column into its parent for good.
bool pivot_bounded(double d, double g, double u, double knorm) { return d > u * g || u * u * g * g <= d * knorm; }

// Applies pivot w (its column colw, diagonal d) to column j: the diagonal
// update, the column's multiplier in place of its entry, and rows below j.
inline void update_by_pivot(ldl_supernodal* sn, ldl_snode* s, const front_view& F, double* colw, double d,
                            std::int32_t j, std::int32_t r) {
    const double ajw = colw[j];
    const double l = ajw / d;
    const double v = -ajw * l;
    double* colj = F.f + static_cast<std::int64_t>(j) * F.ld;
    colj[j] += v;
    add_update(sn, s->cols[j], v);
    colw[j] = l;
    for (std::int32_t i = j + 1; i < r; ++i) colj[i] -= colw[i] * l;
}

// Eliminates the chosen pivot at column w (already swapped in place).
// Rows i > j of the pivot columns and the off-diagonal rows are updated.
std::uint64_t eliminate_1x1(ldl_supernodal* sn, ldl_snode* s, const front_view& F, std::int32_t w, std::int32_t c,
                            std::int32_t r, bool scale_rows) {
    const double d = F.at(w, w);
    double* colw = F.f + static_cast<std::int64_t>(w) * F.ld;
    for (std::int32_t j = w + 1; j < c; ++j)
        if (colw[j] != 0.0) update_by_pivot(sn, s, F, colw, d, j, r);
    if (scale_rows) {
        const double inv = 1.0 / d;
        for (std::int32_t i = c; i < r; ++i) colw[i] *= inv;
    }
    return static_cast<std::uint64_t>(c - w) * static_cast<std::uint64_t>(r - w) + 1;
}

// The Bunch-Parlett scan of the pivot block: entries that are cancellation
// noise against the matrix are dropped so they cannot be picked as pivots,
// then the largest diagonal (Z at bw) and off-diagonal (M at mb, mc) are
// kept, first wins on ties, columns in order and rows in order within one.
struct block_scan {
    double Z = -1, M = -1;
    std::int32_t bw = 0, mb = 0, mc = 0;
};

void scan_column(const ldl_supernodal* sn, const ldl_snode* s, const front_view& F, std::int32_t j, std::int32_t c,
                 detclock* ticks, block_scan* b) {
    const std::int32_t pj = s->cols[j];
    double* colj = F.f + static_cast<std::int64_t>(j) * F.ld;
    if (std::fabs(colj[j]) < kCancel * std::fabs(sn->diag_orig[pj])) colj[j] = 0;
    if (std::fabs(colj[j]) > b->Z) {
        b->Z = std::fabs(colj[j]);
        b->bw = j;
    }
    for (std::int32_t i = j + 1; i < c; ++i) {
        double& aij = colj[i];
        const double big = std::fabs(aij) * 1e14;
        if (aij != 0.0 && big < sn->offdiag_max && big < sn->offdiag_sum[pj] && big < sn->offdiag_sum[s->cols[i]]) {
            const double kv = qpbar_source_entry(sn->source, s->cols[i], pj, sn->include_q, ticks);
            if (kv != 0.0 && std::fabs(aij) < kCancel * std::fabs(kv)) aij = 0;
        }
        if (std::fabs(aij) > b->M) {
            b->M = std::fabs(aij);
            b->mb = j;
            b->mc = i;
        }
    }
}

// eliminate_1x1 with the scan of the next pivot block done column by column
// as each column is updated, while it is still in cache: on a large front
// the elimination and the scan would otherwise each stream the whole block
// from memory once per pivot. The entries and the scan come out as the two
// passes give them.
std::uint64_t eliminate_1x1_scan(ldl_supernodal* sn, ldl_snode* s, const front_view& F, std::int32_t w,
                                 std::int32_t c, std::int32_t r, detclock* ticks, block_scan* b) {
    const double d = F.at(w, w);
    double* colw = F.f + static_cast<std::int64_t>(w) * F.ld;
    *b = block_scan{};
    b->bw = b->mb = b->mc = w + 1;
    for (std::int32_t j = w + 1; j < c; ++j) {
        if (colw[j] != 0.0) update_by_pivot(sn, s, F, colw, d, j, r);
        scan_column(sn, s, F, j, c, ticks, b);
    }
    const double inv = 1.0 / d;
    for (std::int32_t i = c; i < r; ++i) colw[i] *= inv;
    return static_cast<std::uint64_t>(c - w) * static_cast<std::uint64_t>(r - w) + 1;
}

std::uint64_t eliminate_2x2(ldl_supernodal* sn, ldl_snode* s, const front_view& F, std::int32_t w, std::int32_t c,
                            std::int32_t r, bool scale_rows) {
    const double d1 = F.at(w, w), d2 = F.at(w + 1, w + 1), o = F.at(w + 1, w);
    const double det = d1 * d2 - o * o;
    double* c1 = F.f + static_cast<std::int64_t>(w) * F.ld;
    double* c2 = F.f + static_cast<std::int64_t>(w + 1) * F.ld;
    for (std::int32_t j = w + 2; j < c; ++j) {
        const double x = c1[j], y = c2[j];
        if (x == 0.0 && y == 0.0) continue;
        const double l1 = (d2 * x - o * y) / det;
        const double l2 = (d1 * y - o * x) / det;
        const double v = -(x * l1 + y * l2);
        double* colj = F.f + static_cast<std::int64_t>(j) * F.ld;
        colj[j] += v;
        add_update(sn, s->cols[j], v);
        c1[j] = l1;
        c2[j] = l2;
        for (std::int32_t i = j + 1; i < r; ++i) colj[i] -= c1[i] * l1 + c2[i] * l2;
    }
    if (scale_rows)
        for (std::int32_t i = c; i < r; ++i) {
            const double a = c1[i], b = c2[i];
            c1[i] = (a * d2 - b * o) / det;
            c2[i] = (b * d1 - a * o) / det;
        }
    return 2 * static_cast<std::uint64_t>(c - w) * static_cast<std::uint64_t>(r - w) + 1;
}

// Pivot values and inverses of front columns 0..w-1 into the stores; the
// diagonal and the 2x2 off-diagonal are cleared from the front.
void store_pivots(ldl_snode* s, const front_view& F, std::int32_t w) {
    auto* pv = static_cast<ldl_pivot_store*>(s->pivots);
    auto* pi = static_cast<ldl_pivot_store*>(s->pivot_inverse);
    pv->pair_count = pi->pair_count = 0;
    for (std::int32_t j = 0; j < w;) {
        const std::uint8_t kind = s->kinds[j];
        if (kind == kLdlKindPairFirst) {
            const double d1 = F.at(j, j), d2 = F.at(j + 1, j + 1), o = F.at(j + 1, j);
            const double det = d1 * d2 - o * o;
            pv->diagonal[j] = d1;
            pv->diagonal[j + 1] = d2;
            pi->diagonal[j] = d2 / det;
            pi->diagonal[j + 1] = d1 / det;
            for (ldl_pivot_store* ps : {pv, pi}) {
                ps->pair_first[ps->pair_count] = j;
                ps->pair_second[ps->pair_count] = j + 1;
            }
            pv->pair_offdiag[pv->pair_count++] = o;
            pi->pair_offdiag[pi->pair_count++] = -o / det;
            F.at(j, j) = 0;
            F.at(j + 1, j) = 0;
            F.at(j + 1, j + 1) = 0;
            j += 2;
            continue;
        }
        pv->diagonal[j] = F.at(j, j);
        pi->diagonal[j] = kind == kLdlKind1x1 ? 1.0 / F.at(j, j) : 0.0;
        F.at(j, j) = 0;
        ++j;
    }
}

}  // namespace

int qpbar_pivot_store_create(zlmenv* env, ldl_pivot_store** slot, std::int32_t c) {
    *slot = nullptr;
    const std::uint64_t uc = c > 0 ? static_cast<std::uint64_t>(c) : 1;
    const std::uint64_t um = c > 1 ? static_cast<std::uint64_t>(c - 1) : 1;
    std::uint64_t total = 0;
    if (!mem_size_add(&total, 4, sizeof(double), uc, sizeof(double), um, sizeof(std::int32_t), um,
                      sizeof(std::int32_t), um))
        return ZLMERR_NO_MEMORY;
    auto* ps = static_cast<ldl_pivot_store*>(mem_env_calloc(env, 1, sizeof(ldl_pivot_store)));
    if (ps == nullptr) return ZLMERR_NO_MEMORY;
    ps->storage = mem_env_calloc(env, 1, total);
    if (ps->storage == nullptr) {
        mem_free_env(env, &ps);
        return ZLMERR_NO_MEMORY;
    }
    mem_carver cv{static_cast<char*>(ps->storage)};
    ps->diagonal = static_cast<double*>(cv.take(sizeof(double), uc));
    ps->pair_offdiag = static_cast<double*>(cv.take(sizeof(double), um));
    ps->pair_second = static_cast<std::int32_t*>(cv.take(sizeof(std::int32_t), um));
    ps->pair_first = static_cast<std::int32_t*>(cv.take(sizeof(std::int32_t), um));
    ps->pivot_count = c;
    *slot = ps;
    return 0;
}

namespace {

// The room of a pivot store for c pivot columns.
bool pivot_store_bytes(std::int32_t c, std::uint64_t* total) {
    const std::uint64_t uc = c > 0 ? static_cast<std::uint64_t>(c) : 1;
    const std::uint64_t um = c > 1 ? static_cast<std::uint64_t>(c - 1) : 1;
    *total = 0;
    return mem_size_add(total, 4, sizeof(double), uc, sizeof(double), um, sizeof(std::int32_t), um,
                        sizeof(std::int32_t), um);
}

// A store already sized for c is cleared as a fresh one would be.
bool pivot_store_reuse(ldl_pivot_store* ps, std::int32_t c) {
    std::uint64_t total = 0;
    if (ps == nullptr || ps->pivot_count != c || !pivot_store_bytes(c, &total)) return false;
    std::memset(ps->storage, 0, static_cast<std::size_t>(total));
    ps->pair_count = 0;
    return true;
}

}  // namespace

int qpbar_snode_pivot_arrays(zlmenv* env, ldl_snode* s) {
    const std::int32_t c = s->ncols;
    auto* pv = static_cast<ldl_pivot_store*>(s->pivots);
    auto* pi = static_cast<ldl_pivot_store*>(s->pivot_inverse);
    // From the second pass on a supernode whose columns stayed keeps its
    // arrays: only the supernodes that took or gave delays allocate.
    if (s->kinds != nullptr && pivot_store_reuse(pv, c) && pivot_store_reuse(pi, c)) {
        std::memset(s->kinds, 0, static_cast<std::size_t>(c));
        return 0;
    }
    mem_free_env(env, &s->kinds);
    qpbar_pivot_store_free(env, &pv);
    qpbar_pivot_store_free(env, &pi);
    s->pivots = s->pivot_inverse = nullptr;
    if (!mem_env_take(env, &s->kinds, c)) return ZLMERR_NO_MEMORY;
    if (int rc = qpbar_pivot_store_create(env, &pv, c); rc != 0) return rc;
    s->pivots = pv;
    if (int rc = qpbar_pivot_store_create(env, &pi, c); rc != 0) return rc;
    s->pivot_inverse = pi;
    return 0;
}

int qpbar_front_swap(zlmenv* env, double* front, std::int64_t ld, std::int32_t a, std::int32_t b) {
    if (a == b) return 0;
    if (a > b) std::swap(a, b);
    auto at = [&](std::int32_t i, std::int32_t j) -> double& { return front[static_cast<std::int64_t>(j) * ld + i]; };
    std::swap(at(a, a), at(b, b));
    for (std::int32_t k = 0; k < a; ++k) std::swap(at(a, k), at(b, k));
    for (std::int32_t k = a + 1; k < b; ++k) std::swap(at(k, a), at(b, k));
    // The rows below b of both columns trade places in one sweep over the
    // two contiguous runs, so a swap needs no room of its own.
    const std::int64_t tail = ld - b - 1;
    if (tail > 0) std::swap_ranges(&at(b + 1, a), &at(b + 1, a) + tail, &at(b + 1, b));
    clk_charge(qpbar_ldl_ticks(env), static_cast<std::uint64_t>(ld) + 1);
    return 0;
}

std::int32_t qpbar_find_sorted(std::int32_t value, const std::int32_t* items, std::int32_t count, int* missing,
                               detclock* ticks) {
    std::int32_t lo = 0, hi = count;
    std::uint64_t probes = 0;
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        ++probes;
        if (items[mid] == value) {
            *missing = 0;
            clk_charge(ticks, probes);
            return mid;
        }
        if (items[mid] < value) lo = mid + 1;
        else hi = mid;
    }
    *missing = 1;
    clk_charge(ticks, probes);
    return lo;
}

double qpbar_source_entry(const ldl_source* source, std::int32_t i, std::int32_t j, int include_q, detclock* ticks) {
    const std::int32_t p = source->perm[i], q = source->perm[j];
    const std::int32_t lo = std::min(p, q), hi = std::max(p, q);
    const lp_data* d = source->problem->data;
    double v = p == q ? source->diag[hi] : 0.0;
    std::uint64_t work = 1;
    if (lo < d->ncols) {
        const q_objective* qo = source->problem->q_obj;
        const double s = static_cast<double>(d->objsense);
        if (include_q == 1 && qo != nullptr && qo->q != nullptr) {
            const q_matrix* qm = qo->q;
            if (qm->diagonal) {
                if (p == q && lo < qm->ncols) v -= s * qm->diag[lo];
            } else if (hi < qm->ncols) {
                for (std::int64_t t = qm->beg[lo]; t < qm->beg[lo] + qm->cnt[lo]; ++t) {
                    ++work;
                    if (qm->ind[t] == hi) {
                        v -= s * qm->val[t];
                        break;
                    }
                }
            }
        }
        if (hi >= d->ncols) {
            const std::int32_t row = hi - d->ncols;
            for (std::int64_t t = d->matbeg[lo]; t < d->matbeg[lo] + d->matcnt[lo]; ++t) {
                ++work;
                if (d->matind[t] == row) {
                    v += d->matval[t];
                    break;
                }
            }
        }
    }
    clk_charge(ticks, work);
    return v;
}

int qpbar_snode_eliminate(zlmenv* env, ldl_snode* s, std::int32_t k, ldl_supernodal* sn, std::int32_t thread,
                          std::int32_t* delayed, double u, std::int32_t* statics) {
    detclock* ticks = qpbar_ldl_ticks(env);
    const std::int32_t c = s->ncols, r = s->nrows;
    const front_view F{s->front, r};
    const double tiny = 1e-26 * sn->knorm;
    const double floor_static = sn->static_pivot * tiny;
    std::uint64_t work = 0;
    std::int32_t w = 0;
    block_scan scan;
    bool scanned = false;
    while (w < c) {
        pivot_choice choice = kChoiceNone;
        std::int32_t q1 = w, q2 = w;
        bool search = false;
        if (w == c - 1) {
            // The last candidate is tested against its rows below the
            // block as well: a small pivot over large rows (a column's
            // -1e-3 over constraint entries of 1000) otherwise sends
            // updates a million times the matrix norm to the parent, and
            // near an optimum whose active rows depend on each other the
            // solves then miss those rows by as much as their right-hand
            // sides.
            const double g = row_col_max(F, w, w, r);
            work += static_cast<std::uint64_t>(r - w);
            if (std::fabs(F.at(w, w)) > tiny && pivot_bounded(std::fabs(F.at(w, w)), g, u, sn->knorm))
                choice = kChoice1x1;
            else
                search = true;
        } else {
            // A scan left by the last elimination holds for this block.
            if (!scanned) {
                scan = block_scan{};
                scan.bw = scan.mb = scan.mc = w;
                for (std::int32_t j = w; j < c; ++j) scan_column(sn, s, F, j, c, ticks, &scan);
            }
            work += static_cast<std::uint64_t>(c - w) * static_cast<std::uint64_t>(c - w);
            const double Z = scan.Z, M = scan.M;
            const std::int32_t bw = scan.bw, mb = scan.mb, mc = scan.mc;
            if (std::max(kBunchParlett * M, Z) > tiny) {
                if (Z >= kBunchParlett * M) {
                    // The block alone does not bound the multipliers of the
                    // rows below it: a diagonal that is the block's largest
                    // may still be small against them.
                    const double g = row_col_max(F, w, bw, r);
                    work += static_cast<std::uint64_t>(r - w);
                    if (pivot_bounded(Z, g, u, sn->knorm)) {
                        choice = kChoice1x1;
                        q1 = bw;
                    } else {
                        search = true;
                    }
                } else {
                    choice = kChoice2x2;
                    q1 = mb;
                    q2 = mc;
                }
            } else {
                search = true;
            }
        }
        if (search) {
            std::int32_t last = c - 1;
            for (std::int32_t tried = 0; tried < c - w && choice == kChoiceNone; ++tried) {
                const double aww = F.at(w, w);
                double gw = 0;
                for (std::int32_t i = w; i < r; ++i) gw = std::max(gw, std::fabs(F.at(i, w)));
                std::int32_t t = -1;
                double best = std::fabs(aww);
                for (std::int32_t i = w + 1; i < c; ++i)
                    if (std::fabs(F.at(i, w)) > best) {
                        best = std::fabs(F.at(i, w));
                        t = i;
                    }
                work += static_cast<std::uint64_t>(r - w);
                if (zero_test(sn, s->cols[w], gw, false)) {
                    choice = kChoiceZero;
                    q1 = w;
                } else if (std::fabs(aww) > u * gw) {
                    choice = kChoice1x1;
                    q1 = w;
                } else if (t >= 0) {
                    const double gt = row_col_max(F, w, t, r), att = F.at(t, t), atw = F.at(t, w);
                    work += static_cast<std::uint64_t>(r - w);
                    if (zero_test(sn, s->cols[t], gt, false)) {
                        choice = kChoiceZero;
                        q1 = t;
                    } else if (std::fabs(att) > u * gt) {
                        choice = kChoice1x1;
                        q1 = t;
                    } else if (std::fabs(aww * att - atw * atw) >
                               u * std::max(std::fabs(atw) * gw + std::fabs(aww) * gt,
                                            std::fabs(att) * gw + std::fabs(atw) * gt)) {
                        choice = kChoice2x2;
                        q1 = w;
                        q2 = t;
                    }
                }
                if (choice == kChoiceNone) {
                    if (int rc = qpbar_front_swap(env, s->front, r, w, last); rc != 0) return rc;
                    swap_cols(s, w, last);
                    --last;
                }
            }
            if (choice == kChoiceNone && sn->static_pivot < 1) {
                double big = floor_static;
                std::int32_t at = -1;
                for (std::int32_t j = w; j < c; ++j)
                    if (std::fabs(F.at(j, j)) > big) {
                        big = std::fabs(F.at(j, j));
                        at = j;
                    }
                if (at >= 0) {
                    F.at(at, at) = F.at(at, at) >= 0 ? tiny : -tiny;
                    ++*statics;
                    choice = kChoice1x1;
                    q1 = at;
                }
            }
            if (choice == kChoiceNone) break;
        }
        if (choice == kChoice2x2) {
            if (q1 > q2) std::swap(q1, q2);
            if (int rc = qpbar_front_swap(env, s->front, r, q1, w); rc != 0) return rc;
            swap_cols(s, q1, w);
            // The first swap may have moved the second column.
            if (q2 == w) q2 = q1;
            if (int rc = qpbar_front_swap(env, s->front, r, q2, w + 1); rc != 0) return rc;
            swap_cols(s, q2, w + 1);
            s->kinds[w] = kLdlKindPairFirst;
            s->kinds[w + 1] = kLdlKindPairSecond;
            work += eliminate_2x2(sn, s, F, w, c, r, true);
            scanned = false;
            w += 2;
        } else {
            if (int rc = qpbar_front_swap(env, s->front, r, q1, w); rc != 0) return rc;
            swap_cols(s, q1, w);
            if (choice == kChoiceZero) {
                s->kinds[w] = kLdlKindZero;
                for (std::int32_t i = w; i < r; ++i) F.at(i, w) = 0;
                scanned = false;
            } else {
                s->kinds[w] = kLdlKind1x1;
                // The last column takes no scan: it is tested on its own.
                scanned = w + 2 < c;
                if (scanned) work += eliminate_1x1_scan(sn, s, F, w, c, r, ticks, &scan);
                else work += eliminate_1x1(sn, s, F, w, c, r, true);
            }
            ++w;
        }
    }
    if (w < c) {
        // The rest goes to the parent, which takes the block in before it
        // is eliminated; this supernode keeps the rows.
        const std::int32_t dcount = c - w, off = r - c;
        ldl_snode* parent = s->parent >= 0 ? sn->snodes[s->parent] : nullptr;
        if (parent == nullptr) return ZLMERR_NO_MEMORY;
        auto* rec = static_cast<ldl_delayed*>(mem_env_calloc(env, 1, sizeof(ldl_delayed)));
        if (rec == nullptr) return ZLMERR_NO_MEMORY;
        if (!mem_env_take(env, &rec->old_offdiag, off)) {
            mem_free_env(env, &rec);
            return ZLMERR_NO_MEMORY;
        }
        if (off > 0) std::memcpy(rec->old_offdiag, s->offdiag, sizeof(std::int32_t) * static_cast<std::size_t>(off));
        rec->source = s;
        rec->source_no = k;
        rec->ncols = dcount;
        rec->nrows = r - w;
        rec->ld = r;
        rec->positions = s->cols + w;
        rec->values = s->front + static_cast<std::int64_t>(w) * r + w;
        rec->next = static_cast<ldl_delayed*>(parent->pending[thread]);
        parent->pending[thread] = rec;
        *delayed += dcount;
        s->flag = static_cast<std::uint8_t>(s->flag | 1);
        std::int32_t* list = s->offdiag - dcount;
        std::memcpy(list, s->cols + w, sizeof(std::int32_t) * static_cast<std::size_t>(dcount));
        const std::int32_t len = r - w;
        if (w == 0) {
            sort_int_asc(len, list, ticks);
        } else {
            // Each delayed position moves to its place among the rows after
            // it; the rows of the finished L columns move with it.
            for (std::int32_t idx = dcount - 1; idx >= 0; --idx) {
                const std::int32_t v = list[idx];
                int missing = 0;
                const std::int32_t place =
                    idx + qpbar_find_sorted(v, list + idx + 1, len - idx - 1, &missing, ticks);
                if (place == idx) continue;
                std::memmove(list + idx, list + idx + 1, sizeof(std::int32_t) * static_cast<std::size_t>(place - idx));
                list[place] = v;
                for (std::int32_t j = 0; j < w; ++j) {
                    double* col = s->front + static_cast<std::int64_t>(j) * r + w;
                    const double keep = col[idx];
                    std::memmove(col + idx, col + idx + 1, sizeof(double) * static_cast<std::size_t>(place - idx));
                    col[place] = keep;
                }
                work += static_cast<std::uint64_t>(place - idx) * static_cast<std::uint64_t>(w + 1);
            }
        }
        s->offdiag = list;
        s->ncols = w;
    }
    store_pivots(s, F, w);
    clk_charge(ticks, work + static_cast<std::uint64_t>(c) + 1);
    return 0;
}

namespace {

// Pivots of a front without off-diagonal rows are chosen by the diagonal
// alone while it carries weight, so their updates to the columns not yet
// pivoted can wait: the diagonal is kept current at once, a pivot's column
// takes the waiting updates when it is chosen, and the rest of the block
// takes them a panel at a time. A large root front is then streamed once per
// panel instead of once per pivot. Below kPanelBlasRows rows each entry
// still takes its updates in pivot order, so the factor is the one the
// pivot-by-pivot form gives; above, the BLAS sums them in its own order
// (the same for every thread count: one thread eliminates a front). The
// panel is wide enough that the BLAS's product runs near its speed: at 32
// pivots each flush streamed a root front of thousands of columns for a
// product of rank 32 (a generated QP of 5,000 columns with the BLAS on one
// thread: about 30 s at 32, 16 s at 96, 17 s at 128).
constexpr std::int32_t kPanel = 96;

struct panel_state {
    double* W = nullptr;     // c x kPanel: the pivot columns as they were before scaling
    std::int32_t first = 0;  // first pivot of the panel
    std::int32_t count = 0;  // pivots whose updates are still waiting
    double* diag_keep = nullptr;  // c: the diagonal while a flush goes to the BLAS
};

// Waiting updates into rows from..c-1 of column j: entry (i, j) takes
// -W(i, t) L(j, t) for each waiting pivot t, in order.
void panel_apply_column(const panel_state& P, const front_view& F, std::int32_t j, std::int32_t from,
                        std::int32_t c) {
    double* colj = F.f + static_cast<std::int64_t>(j) * F.ld;
    for (std::int32_t t = 0; t < P.count; ++t) {
        const double l = F.f[static_cast<std::int64_t>(P.first + t) * F.ld + j];
        if (l == 0.0) continue;
        const double* wt = P.W + static_cast<std::int64_t>(t) * c;
        for (std::int32_t i = from; i < c; ++i) colj[i] -= wt[i] * l;
    }
}

// The waiting updates into rows from..c-1 of the four columns j..j+3, the
// rows taken a chunk at a time: a chunk of every waiting pivot column stays
// in cache while it serves all four, where a column at a time streams the
// whole panel once per column. Each entry still takes its updates one by
// one in pivot order, and a zero multiplier still adds nothing, so the
// result is the column-at-a-time one to the bit.
void panel_apply_four(const panel_state& P, const front_view& F, std::int32_t j, std::int32_t from, std::int32_t c) {
    constexpr std::int32_t kChunk = 256;
    double* col[4];
    for (int q = 0; q < 4; ++q) col[q] = F.f + static_cast<std::int64_t>(j + q) * F.ld;
    for (std::int32_t i0 = from; i0 < c; i0 += kChunk) {
        const std::int32_t i1 = std::min(c, i0 + kChunk);
        for (std::int32_t t = 0; t < P.count; ++t) {
            const double* lt = F.f + static_cast<std::int64_t>(P.first + t) * F.ld + j;
            const double* wt = P.W + static_cast<std::int64_t>(t) * c;
            if (lt[0] != 0.0 && lt[1] != 0.0 && lt[2] != 0.0 && lt[3] != 0.0) {
                const double l0 = lt[0], l1 = lt[1], l2 = lt[2], l3 = lt[3];
                double* c0 = col[0];
                double* c1 = col[1];
                double* c2 = col[2];
                double* c3 = col[3];
                for (std::int32_t i = i0; i < i1; ++i) {
                    const double w = wt[i];
                    c0[i] -= w * l0;
                    c1[i] -= w * l1;
                    c2[i] -= w * l2;
                    c3[i] -= w * l3;
                }
            } else {
                for (int q = 0; q < 4; ++q) {
                    const double l = lt[q];
                    if (l == 0.0) continue;
                    double* cq = col[q];
                    for (std::int32_t i = i0; i < i1; ++i) cq[i] -= wt[i] * l;
                }
            }
        }
    }
}

// From this many rows left in the block, a flush is one product for the
// BLAS: the trailing triangle takes -W L' whole (the diagonal, already
// current, is kept aside and put back). The roots of fronts that fill
// (thousands of columns, where the loops below ran at a fraction of the
// machine's speed) are eliminated by it; smaller blocks keep the loops,
// which give the pivot-by-pivot factor to the bit.
constexpr std::int32_t kPanelBlasRows = 384;

void panel_flush(panel_state* P, const front_view& F, std::int32_t k, std::int32_t c) {
    if (P->count > 0 && c - k >= kPanelBlasRows && P->diag_keep != nullptr) {
        const std::int32_t m = c - k;
        double* keep = P->diag_keep;
        for (std::int32_t j = k; j < c; ++j) keep[j - k] = F.f[static_cast<std::int64_t>(j) * F.ld + j];
        qpbar_dense_syrk_lower(m, P->count, P->W + k, c, F.f + static_cast<std::int64_t>(P->first) * F.ld + k, F.ld,
                               -1.0, 1, F.f + static_cast<std::int64_t>(k) * F.ld + k, F.ld, clk_dummy_counter());
        for (std::int32_t j = k; j < c; ++j) F.f[static_cast<std::int64_t>(j) * F.ld + j] = keep[j - k];
    } else if (P->count > 0) {
        std::int32_t j = k;
        for (; j + 4 <= c; j += 4) {
            // The triangle of the four columns first, then the rows below
            // it, which all four share.
            for (std::int32_t q = 0; q < 3; ++q) {
                double* colq = F.f + static_cast<std::int64_t>(j + q) * F.ld;
                for (std::int32_t t = 0; t < P->count; ++t) {
                    const double l = F.f[static_cast<std::int64_t>(P->first + t) * F.ld + j + q];
                    if (l == 0.0) continue;
                    const double* wt = P->W + static_cast<std::int64_t>(t) * c;
                    for (std::int32_t i = j + q + 1; i < j + 4; ++i) colq[i] -= wt[i] * l;
                }
            }
            panel_apply_four(*P, F, j, j + 4, c);
        }
        for (; j < c; ++j) panel_apply_column(*P, F, j, j + 1, c);
    }
    P->first = k;
    P->count = 0;
}

// Pivot k of the panel: its column takes the waiting updates, its updates
// to the diagonal are made at once and the rest wait.
std::uint64_t panel_eliminate_1x1(ldl_supernodal* sn, ldl_snode* s, const front_view& F, panel_state* P,
                                  std::int32_t k, std::int32_t c) {
    if (P->count == 0) P->first = k;
    panel_apply_column(*P, F, k, k + 1, c);
    const double d = F.at(k, k);
    double* colk = F.f + static_cast<std::int64_t>(k) * F.ld;
    double* wk = P->W + static_cast<std::int64_t>(P->count) * c;
    for (std::int32_t j = k + 1; j < c; ++j) {
        const double ajk = colk[j];
        wk[j] = ajk;
        if (ajk == 0.0) continue;
        const double l = ajk / d;
        const double v = -ajk * l;
        F.f[static_cast<std::int64_t>(j) * F.ld + j] += v;
        add_update(sn, s->cols[j], v);
        colk[j] = l;
    }
    ++P->count;
    return static_cast<std::uint64_t>(c - k) * static_cast<std::uint64_t>(c - k) + 1;
}

// The symmetric swap of front columns a and b carried into the waiting
// pivot columns, so the updates still owed follow their entries.
void panel_swap_rows(const panel_state& P, std::int32_t a, std::int32_t b, std::int32_t c) {
    if (a == b) return;
    for (std::int32_t t = 0; t < P.count; ++t) {
        double* wt = P.W + static_cast<std::int64_t>(t) * c;
        std::swap(wt[a], wt[b]);
    }
}

// The symmetric swap of front columns a < b of a full front from column
// `from` on. The rows of the finished columns before it, which nothing
// reads again until the pivots are stored, are swapped later by
// apply_deferred_swaps: in a large front their rows lie one column apart,
// so a swap there read one cache line per finished column.
void front_swap_from(double* front, std::int64_t ld, std::int32_t a, std::int32_t b, std::int32_t from,
                     detclock* ticks) {
    if (a == b) return;
    if (a > b) std::swap(a, b);
    auto at = [&](std::int32_t i, std::int32_t j) -> double& { return front[static_cast<std::int64_t>(j) * ld + i]; };
    std::swap(at(a, a), at(b, b));
    for (std::int32_t k = from; k < a; ++k) std::swap(at(a, k), at(b, k));
    for (std::int32_t k = a + 1; k < b; ++k) std::swap(at(k, a), at(b, k));
    const std::int64_t tail = ld - b - 1;
    if (tail > 0) std::swap_ranges(&at(b + 1, a), &at(b + 1, a) + tail, &at(b + 1, b));
    clk_charge(ticks, static_cast<std::uint64_t>(ld) + 1);
}

// A swap whose rows in the columns before `upto` are still owed.
struct deferred_swap {
    std::int32_t a, b, upto;
};

// The owed row swaps, column by column in the order they were made: each
// column meets the swaps of its rows in the same order as the immediate
// form would have made them, so the front ends the same to the bit. The
// bounds never decrease, so the swaps a column owes are a suffix.
void apply_deferred_swaps(double* front, std::int64_t ld, const deferred_swap* list, std::int32_t count,
                          detclock* ticks) {
    if (count == 0) return;
    const std::int32_t last = list[count - 1].upto;
    std::int32_t first = 0;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < last; ++j) {
        while (first < count && list[first].upto <= j) ++first;
        double* col = front + static_cast<std::int64_t>(j) * ld;
        for (std::int32_t t = first; t < count; ++t) std::swap(col[list[t].a], col[list[t].b]);
        work += static_cast<std::uint64_t>(count - first) + 1;
    }
    clk_charge(ticks, work);
}

}  // namespace

int qpbar_snode_eliminate_full(zlmenv* env, ldl_snode* s, ldl_supernodal* sn, std::int32_t thread, double u) {
    detclock* ticks = qpbar_ldl_ticks(env);
    const std::int32_t c = s->ncols;
    panel_state P;
    // The panel, the kept diagonal and the owed swaps (at most one per
    // pivot column plus one per pair) in one piece of the work buffer.
    const std::int64_t swap_room = (static_cast<std::int64_t>(c) * 2 * sizeof(deferred_swap)) / sizeof(double) + 1;
    const std::int64_t room = static_cast<std::int64_t>(c) * (kPanel + 1) + swap_room;
    if (int rc = qpbar_workbuf_take(env, sn, &P.W, room, thread); rc != 0) return rc;
    P.diag_keep = P.W + static_cast<std::int64_t>(c) * kPanel;
    auto* owed = reinterpret_cast<deferred_swap*>(P.diag_keep + c);
    std::int32_t nowed = 0;
    // Swaps rows a and b of the front, those of the finished columns
    // owed: the columns from `from` on are the panel's, which its flush and
    // the pivots still waiting read.
    auto swap_front = [&](std::int32_t a, std::int32_t b, std::int32_t from) {
        if (a == b) return;
        const std::int32_t lo = std::min(a, b);
        const std::int32_t bound = std::min(from, lo);
        front_swap_from(s->front, c, a, b, bound, ticks);
        if (bound > 0) owed[nowed++] = deferred_swap{lo, std::max(a, b), bound};
    };
    const front_view F{s->front, s->nrows};
    const double negligible = kCancel * sn->knorm;
    std::uint64_t work = 0;
    std::int32_t k = 0;
    while (k < c) {
        pivot_choice choice = kChoiceNone;
        std::int32_t q1 = k, q2 = k;
        double D = -1;
        for (std::int32_t j = k; j < c; ++j)
            if (std::fabs(F.at(j, j)) > D) {
                D = std::fabs(F.at(j, j));
                q1 = j;
            }
        work += static_cast<std::uint64_t>(c - k);
        if (D > negligible) {
            choice = kChoice1x1;
        } else {
            // The search reads whole rows and columns: they must be current.
            // The front does not change while it runs, so the row and column
            // maximum of each candidate is taken once and kept in the panel's
            // room, which the flush leaves free: a 2x2 trial against every
            // earlier candidate then costs a few reads, not a scan, and a
            // front whose pivots all need the search (an LP's root, where
            // the barrier's diagonal has gone to zero) is not quartic in its
            // size.
            panel_flush(&P, F, k, c);
            double* g = P.W;
            double best_ratio = 0;
            pivot_choice best = kChoiceNone;
            std::int32_t b1 = k, b2 = k;
            for (std::int32_t w = k; w < c && choice == kChoiceNone; ++w) {
                const double gw = row_col_max(F, k, w, c), aww = F.at(w, w);
                g[w - k] = gw;
                work += static_cast<std::uint64_t>(c - k);
                if (zero_test(sn, s->cols[w], gw, true)) {
                    choice = kChoiceZero;
                    q1 = w;
                    break;
                }
                if (std::fabs(aww) > u * gw) {
                    choice = kChoice1x1;
                    q1 = w;
                    break;
                }
                if (gw > 0 && std::fabs(aww) / gw > best_ratio) {
                    best_ratio = std::fabs(aww) / gw;
                    best = kChoice1x1;
                    b1 = w;
                }
                for (std::int32_t v = k; v < w; ++v) {
                    const double gv = g[v - k], avv = F.at(v, v), awv = F.at(w, v);
                    const double det = std::fabs(avv * aww - awv * awv);
                    const double bound =
                        std::max(std::fabs(avv) * gw + std::fabs(awv) * gv, std::fabs(awv) * gw + std::fabs(aww) * gv);
                    work += 4;
                    if (det > u * bound) {
                        choice = kChoice2x2;
                        q1 = v;
                        q2 = w;
                        break;
                    }
                    if (bound != 0 && det / bound > best_ratio) {
                        best_ratio = det / bound;
                        best = kChoice2x2;
                        b1 = v;
                        b2 = w;
                    }
                }
            }
            if (choice == kChoiceNone) {
                if (best == kChoiceNone) {
                    // Nothing left that carries any weight: all zero pivots.
                    for (std::int32_t j = k; j < c; ++j) {
                        s->kinds[j] = kLdlKindZero;
                        for (std::int32_t i = j; i < c; ++i) F.at(i, j) = 0;
                    }
                    k = c;
                    break;
                }
                choice = best;
                q1 = b1;
                q2 = b2;
            }
        }
        if (choice != kChoice1x1 || P.count == kPanel) panel_flush(&P, F, k, c);
        if (choice == kChoice2x2) {
            swap_front(q1, k, k);
            swap_cols(s, q1, k);
            if (q2 == k) q2 = q1;
            swap_front(q2, k + 1, k);
            swap_cols(s, q2, k + 1);
            s->kinds[k] = kLdlKindPairFirst;
            s->kinds[k + 1] = kLdlKindPairSecond;
            work += eliminate_2x2(sn, s, F, k, c, c, false);
            k += 2;
        } else {
            swap_front(q1, k, P.count > 0 ? P.first : k);
            panel_swap_rows(P, q1, k, c);
            swap_cols(s, q1, k);
            if (choice == kChoiceZero) {
                // Its column is cleared too, so the solves never carry a
                // multiple of a pivot that is not there.
                s->kinds[k] = kLdlKindZero;
                for (std::int32_t i = k; i < c; ++i) F.at(i, k) = 0;
            } else {
                s->kinds[k] = kLdlKind1x1;
                work += panel_eliminate_1x1(sn, s, F, &P, k, c);
            }
            ++k;
        }
    }
    apply_deferred_swaps(s->front, c, owed, nowed, ticks);
    qpbar_workbuf_give_back(sn, room, thread);
    store_pivots(s, F, c);
    clk_charge(ticks, work + static_cast<std::uint64_t>(c) + 1);
    return 0;
}

}  // namespace zelmo
