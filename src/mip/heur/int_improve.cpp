// Integer improvement of a feasible integral point: unit shifts of single
// integer columns whose effect column singletons absorb, then unit moves
// of pairs of integer columns, every move keeping each row satisfied.
#include <cmath>
#include <cstring>

#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/heur/heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kTiny = 1e-10;
// Singletons looked at per row and search, from a rotating start.
constexpr int kSingletonLook = 20;
constexpr int kMaxShiftPasses = 10;
constexpr int kMaxSweeps = 3;
// Partner lists: at most this many candidates, and the nonzeros scanned
// to find them.
constexpr int kMaxPartners = 10;
constexpr std::int64_t kPartnerNonzeros = 5000;
constexpr std::int64_t kBucketLimit = 10000;

bool is_int(const char* ctype, std::int32_t j) {
    return ctype != nullptr && (ctype[j] == 'B' || ctype[j] == 'I');
}

// The coefficient in slack terms: a move of +1 lowers the slack of a row
// by this much ('G' slacks count activity above the right-hand side).
double slack_coef(const lp_data* d, std::int32_t r, double a) { return d->sense[r] == 'G' ? -a : a; }

// Row-wise copy of the problem's matrix.
struct row_matrix {
    env_array<std::int64_t> begin;
    env_array<std::int32_t> col;
    env_array<double> val;
    row_matrix(zlmenv* env, const lp_data* d, std::int64_t nz) : begin(env, d->nrows + 1), col(env, nz), val(env, nz) {
        if (!ok()) return;
        std::memset(begin.p, 0, static_cast<std::size_t>(d->nrows + 1) * sizeof(std::int64_t));
        for (std::int32_t j = 0; j < d->ncols; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++begin[d->matind[p] + 1];
        for (std::int32_t r = 0; r < d->nrows; ++r) begin[r + 1] += begin[r];
        for (std::int32_t j = 0; j < d->ncols; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                const std::int32_t r = d->matind[p];
                col[begin[r]] = j;
                val[begin[r]++] = d->matval[p];
            }
        for (std::int32_t r = d->nrows; r > 0; --r) begin[r] = begin[r - 1];
        begin[0] = 0;
    }
    bool ok() const { return begin.p != nullptr && col.p != nullptr && val.p != nullptr; }
};

std::int64_t nonzeros(const lp_data* d) {
    std::int64_t nz = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) nz += d->matcnt[j];
    return nz;
}

// The integer towards zero (away == false) or away from zero of k.
double round_step(double k, bool away, double eps_int) {
    if (away) return k > 0 ? std::ceil(k - eps_int) : std::floor(k + eps_int);
    return k > 0 ? std::floor(k + eps_int) : std::ceil(k - eps_int);
}

// The state of a pass of pair moves.
struct pair_work {
    const lp_data* d;
    const double* glb;
    const double* gub;
    double* x;
    double* slack;
    double eps_int;
    double tol;
    double sense;
    env_array<double> change;      // per row, the pair's effect
    env_array<std::int32_t> rows;  // rows the pair touches
    env_array<char> listed;        // per row: in rows
    env_array<std::int32_t> cand_of;
    env_array<std::int32_t> partner, kind, hits;
    pair_work(zlmenv* env, const lp_data* dd)
        : d(dd), change(env, dd->nrows), rows(env, dd->nrows), listed(env, dd->nrows), cand_of(env, dd->ncols), partner(env, dd->ncols),
          kind(env, dd->ncols), hits(env, dd->ncols) {}
    bool ok() const {
        return change.p != nullptr && rows.p != nullptr && listed.p != nullptr && cand_of.p != nullptr && partner.p != nullptr &&
               kind.p != nullptr && hits.p != nullptr;
    }
    double cost(std::int32_t j) const { return d->obj[j] * sense; }
};

// Exact test of moving i by L and p by Z; applies the pair when every row
// stays satisfied.
bool try_pair(pair_work* w, std::int32_t i, double dl, std::int32_t p, double z, double* objective,
              std::uint64_t* visited) {
    const lp_data* d = w->d;
    std::int32_t nrows = 0;
    auto add = [&](std::int32_t j, double step) {
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
            const std::int32_t r = d->matind[k];
            if (w->listed[r] == 0) {
                w->listed[r] = 1;
                w->rows[nrows++] = r;
            }
            w->change[r] += step * d->matval[k];
        }
        *visited += static_cast<std::uint64_t>(d->matcnt[j]);
    };
    add(i, dl);
    if (p != i && z != 0.0) add(p, z);
    bool fits = true;
    for (std::int32_t k = 0; k < nrows && fits; ++k) {
        const std::int32_t r = w->rows[k];
        double c = w->change[r];
        if (std::fabs(c) < kTiny) c = 0.0;
        const double s = w->slack[r];
        if (d->sense[r] == 'G') fits = s + c >= -w->tol;
        else if (d->sense[r] == 'E') fits = std::fabs(s - c) <= w->tol;
        else fits = s - c >= -w->tol;
    }
    if (fits) {
        for (std::int32_t k = 0; k < nrows; ++k) {
            const std::int32_t r = w->rows[k];
            double c = w->change[r];
            if (std::fabs(c) < kTiny) c = 0.0;
            w->slack[r] += d->sense[r] == 'G' ? c : -c;
        }
        *objective += dl * w->cost(i) + (p != i ? z * w->cost(p) : 0.0);
        w->x[i] += dl;
        if (p != i) w->x[p] += z;
    }
    for (std::int32_t k = 0; k < nrows; ++k) {
        w->change[w->rows[k]] = 0.0;
        w->listed[w->rows[k]] = 0;
    }
    return fits;
}

bool admissible(const pair_work* w, std::int32_t i, double dl, std::int32_t p, double z) {
    if ((dl * w->d->obj[i] + (p != i ? z * w->d->obj[p] : 0.0)) * w->sense > -kTiny) return false;
    return w->glb[p] <= w->x[p] + z + w->eps_int && w->gub[p] >= w->x[p] + z - w->eps_int;
}

// The partner tests of a row entry read e = sp * slack_coef(a), sp the
// sign of the partner's cost: a fixed number per entry for the whole call.
// Long rows are searched through block minima and maxima of e, so that
// finding a row's few partners costs what they are, not the row's length.
// Entries of continuous columns are out of every search.
constexpr std::int64_t kLongRow = 64;
constexpr int kBlock1 = 5;   // 32 entries
constexpr int kBlock2 = 10;  // 1024 entries

struct entry_bounds {
    env_array<double> lo, hi;      // e, or +inf / -inf where no partner
    env_array<double> lo1, hi1;    // per block of 2^kBlock1 entries
    env_array<double> lo2, hi2;    // per block of 2^kBlock2 entries
    env_array<char> filled;        // per row: bounds filled
    entry_bounds(zlmenv* env, std::int64_t nz, std::int32_t m)
        : lo(env, nz + 1), hi(env, nz + 1), lo1(env, (nz >> kBlock1) + 1), hi1(env, (nz >> kBlock1) + 1),
          lo2(env, (nz >> kBlock2) + 1), hi2(env, (nz >> kBlock2) + 1), filled(env, m + 1) {}
    bool ok() const {
        return lo.p != nullptr && hi.p != nullptr && lo1.p != nullptr && hi1.p != nullptr && lo2.p != nullptr &&
               hi2.p != nullptr && filled.p != nullptr;
    }
    // The first position in [q, end) whose e is below t (end when none).
    std::int64_t next_below(std::int64_t q, std::int64_t end, double t) const {
        while (q < end) {
            if ((q & ((1 << kBlock2) - 1)) == 0 && q + (1 << kBlock2) <= end && lo2.p[q >> kBlock2] >= t) {
                q += 1 << kBlock2;
            } else if ((q & ((1 << kBlock1) - 1)) == 0 && q + (1 << kBlock1) <= end && lo1.p[q >> kBlock1] >= t) {
                q += 1 << kBlock1;
            } else {
                if (lo.p[q] < t) return q;
                ++q;
            }
        }
        return end;
    }
    // The first position in [q, end) whose e is above t.
    std::int64_t next_above(std::int64_t q, std::int64_t end, double t) const {
        while (q < end) {
            if ((q & ((1 << kBlock2) - 1)) == 0 && q + (1 << kBlock2) <= end && hi2.p[q >> kBlock2] <= t) {
                q += 1 << kBlock2;
            } else if ((q & ((1 << kBlock1) - 1)) == 0 && q + (1 << kBlock1) <= end && hi1.p[q >> kBlock1] <= t) {
                q += 1 << kBlock1;
            } else {
                if (hi.p[q] > t) return q;
                ++q;
            }
        }
        return end;
    }
};

// Fills the bounds of row r on its first search: its entries, and the
// blocks that lie inside the row (no search of the row reads another).
void fill_row_bounds(entry_bounds* eb, const pair_work* w, const row_matrix& rm, std::int32_t r) {
    const lp_data* d = w->d;
    const double inf = HUGE_VAL;
    const std::int64_t b = rm.begin.p[r], e = rm.begin.p[r + 1];
    for (std::int64_t q = b; q < e; ++q) {
        const std::int32_t p = rm.col.p[q];
        if (!is_int(d->ctype, p)) {
            eb->lo.p[q] = inf;
            eb->hi.p[q] = -inf;
            continue;
        }
        const double sp = w->cost(p) >= 0 ? 1.0 : -1.0;
        const double v = sp * slack_coef(d, r, rm.val.p[q]);
        eb->lo.p[q] = v;
        eb->hi.p[q] = v;
    }
    auto blocks = [&](int shift, double* lo, double* hi) {
        const std::int64_t size = std::int64_t{1} << shift;
        for (std::int64_t q = (b + size - 1) >> shift << shift; q + size <= e; q += size) {
            double l = inf, h = -inf;
            for (std::int64_t t = q; t < q + size; ++t) {
                l = eb->lo.p[t] < l ? eb->lo.p[t] : l;
                h = eb->hi.p[t] > h ? eb->hi.p[t] : h;
            }
            lo[q >> shift] = l;
            hi[q >> shift] = h;
        }
    };
    blocks(kBlock1, eb->lo1.p, eb->hi1.p);
    blocks(kBlock2, eb->lo2.p, eb->hi2.p);
}

// Partners of i from the rows its move would break: the columns that
// repair the first critical row (and, when there are many, every later one
// scanned). Returns the candidate count in w->partner / w->kind.
std::int32_t partners_from_rows(pair_work* w, const row_matrix& rm, std::int32_t i, double dl,
                                std::uint64_t* visited) {
    const lp_data* d = w->d;
    std::int32_t ncand = 0, ncrit = 0;
    std::int64_t scanned = 0;
    bool any_critical = false;
    for (std::int64_t k = d->matbeg[i]; k < d->matbeg[i] + d->matcnt[i]; ++k) {
        const std::int32_t r = d->matind[k];
        const double dd = dl * slack_coef(d, r, d->matval[k]);
        if (std::fabs(dd) <= kTiny) continue;
        const bool eq = d->sense[r] == 'E';
        if (!eq && dd - w->slack[r] <= w->tol) continue;
        any_critical = true;
        const std::int64_t len = rm.begin.p[r + 1] - rm.begin.p[r];
        scanned += len;
        if (scanned > kPartnerNonzeros) break;
        *visited += static_cast<std::uint64_t>(len);
        ++ncrit;
        for (std::int64_t q = rm.begin.p[r]; q < rm.begin.p[r + 1]; ++q) {
            const std::int32_t p = rm.col.p[q];
            if (p == i || !is_int(d->ctype, p)) continue;
            const double sp = w->cost(p) >= 0 ? 1.0 : -1.0;
            const double e = sp * slack_coef(d, r, rm.val.p[q]);
            const bool worse = eq ? std::fabs(dd + e) < w->tol : dd + e < w->tol;
            const bool better = i < p && (eq ? std::fabs(dd - e) < w->tol : dd - e < w->tol);
            if (ncrit == 1) {
                if (!worse && !better) continue;
                w->cand_of[p] = ncand;
                w->partner[ncand] = p;
                w->kind[ncand] = worse ? 0 : 2;
                w->hits[ncand++] = 1;
            } else if (w->cand_of[p] >= 0) {
                const std::int32_t c = w->cand_of[p];
                if (w->kind[c] == 0 ? worse : better) ++w->hits[c];
            }
        }
        if (ncrit == 1 && ncand <= kMaxPartners) break;
    }
    // Keep those that repair every critical row scanned, and no more than
    // the nonzero budget allows when they are many.
    std::int32_t kept = 0;
    std::int64_t length = 0;
    for (std::int32_t c = 0; c < ncand; ++c) {
        const std::int32_t p = w->partner[c];
        w->cand_of[p] = -1;
        if (w->hits[c] != ncrit) continue;
        w->partner[kept] = p;
        w->kind[kept++] = w->kind[c];
    }
    if (kept > kMaxPartners) {
        std::int32_t k = 0;
        for (; k < kept; ++k) {
            length += d->matcnt[w->partner[k]];
            if (length > kPartnerNonzeros) break;
        }
        kept = k;
    }
    if (!any_critical && dl * w->cost(i) < -kTiny) {
        w->partner[0] = i;
        w->kind[0] = 3;
        kept = 1;
    }
    return kept;
}

// The position of column p in row r (the row lists its columns in
// order), or -1.
std::int64_t find_in_row(const row_matrix& rm, std::int32_t r, std::int32_t p) {
    std::int64_t lo = rm.begin.p[r], hi = rm.begin.p[r + 1];
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (rm.col.p[mid] < p) lo = mid + 1;
        else hi = mid;
    }
    return lo < rm.begin.p[r + 1] && rm.col.p[lo] == p ? lo : -1;
}

// The partners of i when the first row its move breaks is a long
// inequality: the list partners_from_rows builds, with the same nonzeros
// charged, but the long row is searched through the block bounds, and
// when later critical rows filter the candidates only the shortest of the
// rows is walked. false (nothing written but partner / kind / rows) when
// that first row is short, an equality or beyond the scan budget:
// partners_from_rows then builds the list.
bool partners_from_long_row(pair_work* w, const row_matrix& rm, entry_bounds* eb, std::int32_t i, double dl,
                            std::uint64_t* visited, std::int32_t* out) {
    const lp_data* d = w->d;
    const std::int64_t cb = d->matbeg[i], ce = cb + d->matcnt[i];
    auto critical = [&](std::int64_t k, double* dd) {
        const std::int32_t r = d->matind[k];
        *dd = dl * slack_coef(d, r, d->matval[k]);
        if (std::fabs(*dd) <= kTiny) return false;
        return d->sense[r] == 'E' || *dd - w->slack[r] > w->tol;
    };
    auto row_length = [&](std::int32_t r) { return rm.begin.p[r + 1] - rm.begin.p[r]; };
    std::int64_t k = cb;
    double dd = 0;
    while (k < ce && !critical(k, &dd)) ++k;
    if (k >= ce) return false;
    const std::int32_t r = d->matind[k];
    const std::int64_t b = rm.begin.p[r], e = rm.begin.p[r + 1], len = e - b;
    if (d->sense[r] == 'E' || len < kLongRow || len > kPartnerNonzeros) return false;
    // The later critical rows the scan budget reaches (their offsets in
    // column i).
    std::int32_t nlater = 0;
    std::int64_t scanned = len;
    for (std::int64_t kk = k + 1; kk < ce; ++kk) {
        double dn = 0;
        if (!critical(kk, &dn)) continue;
        scanned += row_length(d->matind[kk]);
        if (scanned > kPartnerNonzeros) {
            scanned -= row_length(d->matind[kk]);
            break;
        }
        if (nlater >= d->nrows) return false;
        w->rows[nlater++] = static_cast<std::int32_t>(kk - cb);
    }

    // Worsening partners have e below tol - dd, improving ones (after i in
    // the row) e above dd - tol; the bounds search with a margin and the
    // exact tests decide.
    const double margin = 1e-9 * (1.0 + std::fabs(dd) + w->tol);
    const double below = (w->tol - dd) + margin, above = (dd - w->tol) - margin;
    std::int64_t after = b, hi = e;
    while (after < hi) {
        const std::int64_t mid = after + (hi - after) / 2;
        if (rm.col.p[mid] <= i) after = mid + 1;
        else hi = mid;
    }
    if (eb->filled.p[r] == 0) {
        fill_row_bounds(eb, w, rm, r);
        eb->filled.p[r] = 1;
    }
    std::int64_t pw = eb->next_below(b, e, below), pb = eb->next_above(after, e, above);
    std::int32_t ncand = 0;
    std::int64_t length = 0;
    // Up to kMaxPartners candidates the first row alone decides; past them
    // later critical rows filter the list, or else only its prefix within
    // the nonzero budget is kept.
    while (ncand <= kMaxPartners || (nlater == 0 && length <= kPartnerNonzeros)) {
        const std::int64_t q = pw < pb ? pw : pb;
        if (q >= e) break;
        if (pw == q) pw = eb->next_below(q + 1, e, below);
        if (pb == q) pb = eb->next_above(q + 1, e, above);
        const std::int32_t p = rm.col.p[q];
        if (p == i) continue;
        const double sp = w->cost(p) >= 0 ? 1.0 : -1.0;
        const double ep = sp * slack_coef(d, r, rm.val.p[q]);
        const bool worse = dd + ep < w->tol;
        const bool better = i < p && dd - ep < w->tol;
        if (!worse && !better) continue;
        w->partner[ncand] = p;
        w->kind[ncand++] = worse ? 0 : 2;
        length += d->matcnt[p];
    }
    if (ncand <= kMaxPartners) {
        *visited += static_cast<std::uint64_t>(len);
        *out = ncand;
        return true;
    }
    if (nlater > 0) {
        // A candidate must repair every critical row scanned, so it is in
        // each: the shortest row lists them all, in column order as the
        // first row would.
        std::int32_t shortest = r;
        for (std::int32_t t = 0; t < nlater; ++t) {
            const std::int32_t rn = d->matind[cb + w->rows[t]];
            if (row_length(rn) < row_length(shortest)) shortest = rn;
        }
        ncand = 0;
        for (std::int64_t q = rm.begin.p[shortest]; q < rm.begin.p[shortest + 1]; ++q) {
            const std::int32_t p = rm.col.p[q];
            if (p == i || !is_int(d->ctype, p)) continue;
            const std::int64_t q1 = find_in_row(rm, r, p);
            if (q1 < 0) continue;
            const double sp = w->cost(p) >= 0 ? 1.0 : -1.0;
            const double ep = sp * slack_coef(d, r, rm.val.p[q1]);
            const bool worse = dd + ep < w->tol;
            const bool better = i < p && dd - ep < w->tol;
            if (!worse && !better) continue;
            bool all = true;
            for (std::int32_t t = 0; t < nlater && all; ++t) {
                const std::int64_t kk = cb + w->rows[t];
                const std::int32_t rn = d->matind[kk];
                const std::int64_t qn = find_in_row(rm, rn, p);
                if (qn < 0) {
                    all = false;
                    break;
                }
                const double dn = dl * slack_coef(d, rn, d->matval[kk]);
                const double en = sp * slack_coef(d, rn, rm.val.p[qn]);
                const bool eq = d->sense[rn] == 'E';
                all = worse ? (eq ? std::fabs(dn + en) < w->tol : dn + en < w->tol)
                            : i < p && (eq ? std::fabs(dn - en) < w->tol : dn - en < w->tol);
            }
            if (!all) continue;
            w->partner[ncand] = p;
            w->kind[ncand++] = worse ? 0 : 2;
        }
    }
    if (ncand > kMaxPartners) {
        std::int32_t kept = 0;
        std::int64_t total = 0;
        for (; kept < ncand; ++kept) {
            total += d->matcnt[w->partner[kept]];
            if (total > kPartnerNonzeros) break;
        }
        ncand = kept;
    }
    *visited += static_cast<std::uint64_t>(scanned);
    *out = ncand;
    return true;
}

}  // namespace

int heur_int_shift_pass(zlmenv* env, const zlmlp* lp, const double* glb, const double* gub, double* x,
                        double* slack, std::int32_t* shifts, double eps_int, double tol, double* objective) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    detclock* ticks = clk_current(env);
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    // Column singletons of each row and a rotating start per row.
    env_array<std::int64_t> sbeg(env, m + 1);
    env_array<std::int32_t> scol(env, n);
    env_array<std::int64_t> spos(env, m);
    std::int64_t maxlen = 0;
    for (std::int32_t j = 0; j < n; ++j) maxlen = d->matcnt[j] > maxlen ? d->matcnt[j] : maxlen;
    env_array<std::int32_t> mcol(env, maxlen + 1);
    env_array<double> mstep(env, maxlen + 1);
    if (sbeg.p == nullptr || scol.p == nullptr || spos.p == nullptr || mcol.p == nullptr || mstep.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::memset(sbeg.p, 0, static_cast<std::size_t>(m + 1) * sizeof(std::int64_t));
    for (std::int32_t j = 0; j < n; ++j)
        if (d->matcnt[j] == 1) ++sbeg[d->matind[d->matbeg[j]] + 1];
    for (std::int32_t r = 0; r < m; ++r) sbeg[r + 1] += sbeg[r];
    for (std::int32_t r = 0; r < m; ++r) spos[r] = sbeg[r];
    for (std::int32_t j = 0; j < n; ++j)
        if (d->matcnt[j] == 1) scol[spos[d->matind[d->matbeg[j]]]++] = j;
    for (std::int32_t r = 0; r < m; ++r) spos[r] = sbeg[r];
    std::uint64_t visited = static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m);

    // The best singleton of row r for slack g: repair (the new slack must
    // be feasible; away from zero for integers) or gain (towards zero, the
    // objective must fall).
    auto best_singleton = [&](std::int32_t r, std::int32_t i, double g, bool repair, double* step) {
        const std::int64_t b = sbeg[r], e = sbeg[r + 1];
        std::int32_t best = -1;
        double best_change = repair ? 1e75 : 0.0;
        std::int64_t at = spos[r];
        for (int look = 0; look < kSingletonLook && e > b; ++look) {
            if (at >= e) {
                at = b;
                if (look > 0) break;
            }
            const std::int32_t p = scol[at++];
            ++visited;
            if (p == i) continue;
            const double ap = slack_coef(d, r, d->matval[d->matbeg[p]]);
            if (std::fabs(ap) <= kTiny) continue;
            double k = g / ap;
            if (is_int(d->ctype, p)) k = round_step(k, repair, eps_int);
            const double ns = g - ap * k;
            if (ns < -tol || (repair && d->sense[r] == 'E' && ns > tol)) continue;
            if (x[p] + k < glb[p] - tol || x[p] + k > gub[p] + tol) continue;
            const double change = d->obj[p] * sense * k;
            if (!repair && change >= 0) continue;
            if (change < best_change) {
                best_change = change;
                best = p;
                *step = k;
            }
        }
        // A list looked at to its end starts at its head next time.
        spos[r] = at >= e ? b : at;
        return best;
    };

    for (std::int32_t i = 0; i < n; ++i) {
        if (!is_int(d->ctype, i)) continue;
        for (int dir = -1; dir <= 1; dir += 2) {
            const double j = dir;
            if (x[i] + j < glb[i] - tol || x[i] + j > gub[i] + tol) continue;
            std::int32_t nmoves = 0;
            mcol[nmoves] = i;
            mstep[nmoves++] = j;
            double delta = d->obj[i] * sense * j;
            bool abandoned = false;
            for (std::int64_t k = d->matbeg[i]; k < d->matbeg[i] + d->matcnt[i] && !abandoned; ++k) {
                const std::int32_t r = d->matind[k];
                const double g = slack[r] - slack_coef(d, r, d->matval[k]) * j;
                ++visited;
                const bool eq = d->sense[r] == 'E';
                if (!eq && g >= -tol) {
                    if (g <= tol) continue;
                    double step = 0;
                    const std::int32_t p = best_singleton(r, i, g, false, &step);
                    const double change = p >= 0 ? d->obj[p] * sense * step : 0.0;
                    if (p >= 0 && change < -tol) {
                        mcol[nmoves] = p;
                        mstep[nmoves++] = step;
                        delta += change;
                    }
                    continue;
                }
                double step = 0;
                const std::int32_t p = best_singleton(r, i, g, true, &step);
                if (p < 0) {
                    abandoned = true;
                    continue;
                }
                mcol[nmoves] = p;
                mstep[nmoves++] = step;
                delta += d->obj[p] * sense * step;
            }
            if (abandoned || delta >= -tol) continue;
            for (std::int32_t k = 0; k < nmoves; ++k) {
                const std::int32_t c = mcol[k];
                x[c] += mstep[k];
                for (std::int64_t p = d->matbeg[c]; p < d->matbeg[c] + d->matcnt[c]; ++p)
                    slack[d->matind[p]] -= slack_coef(d, d->matind[p], d->matval[p]) * mstep[k];
                visited += static_cast<std::uint64_t>(d->matcnt[c]);
            }
            *objective += delta;
            ++*shifts;
        }
    }
    clk_charge(ticks, visited);
    return 0;
}

std::int32_t heur_int_pair_sweeps(zlmenv* env, const zlmlp* lp, const double* glb, const double* gub, double* x,
                                  double* slack, double eps_int, double tol, double* objective, int* status) {
    *status = 0;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    detclock* ticks = clk_current(env);
    pair_work w(env, d);
    row_matrix rm(env, d, nonzeros(d));
    env_array<std::int32_t> signature(env, n);
    env_array<std::int32_t> bucket_head(env, n + 2), bucket_next(env, n + 2), bucket_col(env, n + 2);
    env_array<std::int64_t> bucket_len(env, n + 2);
    if (!w.ok() || !rm.ok() || signature.p == nullptr || bucket_head.p == nullptr || bucket_next.p == nullptr ||
        bucket_col.p == nullptr || bucket_len.p == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return 0;
    }
    w.glb = glb;
    w.gub = gub;
    w.x = x;
    w.slack = slack;
    w.eps_int = eps_int;
    w.tol = tol;
    w.sense = d->objsense < 0 ? -1.0 : 1.0;
    for (std::int32_t r = 0; r < m; ++r) {
        w.change[r] = 0.0;
        w.listed[r] = 0;
    }
    for (std::int32_t j = 0; j < n; ++j) w.cand_of[j] = -1;
    entry_bounds eb(env, rm.begin.p[m], m);
    if (!eb.ok()) {
        *status = ZLMERR_NO_MEMORY;
        return 0;
    }
    std::memset(eb.filled.p, 0, static_cast<std::size_t>(m + 1));
    std::uint64_t visited = 2 * static_cast<std::uint64_t>(rm.begin.p[m]) + static_cast<std::uint64_t>(n + m);

    // Columns in the same equality rows tend to share a signature: a cheap
    // hash of their equality rows sorts them into buckets of partners.
    for (std::int32_t b = 0; b < n + 2; ++b) {
        bucket_head[b] = -1;
        bucket_len[b] = 0;
    }
    std::int32_t nmembers = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        signature[j] = 0;
        if (!is_int(d->ctype, j)) continue;
        std::uint32_t sum = 0;
        bool any = false;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const std::int32_t r = d->matind[p];
            if (d->sense[r] != 'E') continue;
            double ip = 0;
            const double frac = std::modf(r * 1.6180339887, &ip);
            sum += static_cast<std::uint32_t>(std::floor(frac * n + 11.0 * n / (r + 1) + eps_int));
            any = true;
        }
        if (!any) continue;
        const std::int32_t s = static_cast<std::int32_t>(sum % static_cast<std::uint32_t>(n)) + 1;
        signature[j] = s;
        bucket_col[nmembers] = j;
        bucket_next[nmembers] = bucket_head[s];
        bucket_head[s] = nmembers++;
        bucket_len[s] += d->matcnt[j];
    }

    const std::int64_t budget = 20 * static_cast<std::int64_t>(n) + 10000;
    std::int32_t total = 0;
    std::int64_t evaluations = 0;
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        std::int32_t improvements = 0;
        evaluations = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            if (evaluations > 4 * budget || (evaluations > budget && improvements == 0)) break;
            if (!is_int(d->ctype, i)) continue;
            double dl;
            if (w.cost(i) >= 0) {
                if (!(x[i] > glb[i] + eps_int)) continue;
                dl = -1.0;
            } else {
                if (!(x[i] < gub[i] - eps_int)) continue;
                dl = 1.0;
            }
            std::int32_t ncand = 0;
            const std::int32_t s = signature[i];
            if (s != 0 && bucket_len[s] <= kBucketLimit) {
                for (std::int32_t b = bucket_head[s]; b >= 0; b = bucket_next[b]) {
                    const std::int32_t p = bucket_col[b];
                    if (p == i) continue;
                    w.partner[ncand] = p;
                    w.kind[ncand++] = i < p ? 1 : 0;
                    ++visited;
                }
            } else {
                if (!partners_from_long_row(&w, rm, &eb, i, dl, &visited, &ncand))
                    ncand = partners_from_rows(&w, rm, i, dl, &visited);
            }
            for (std::int32_t c = 0; c < ncand; ++c) {
                const std::int32_t p = w.partner[c];
                const int kind = w.kind[c];
                ++evaluations;
                const double sp = w.cost(p) >= 0 ? 1.0 : -1.0;
                double dirs[2];
                int ndirs = 0;
                if (kind == 3) dirs[ndirs++] = 0.0;
                if (kind == 0 || kind == 1) dirs[ndirs++] = sp;
                if (kind == 1 || kind == 2) dirs[ndirs++] = -sp;
                bool moved = false;
                for (int t = 0; t < ndirs && !moved; ++t)
                    if (admissible(&w, i, dl, p, dirs[t])) moved = try_pair(&w, i, dl, p, dirs[t], objective, &visited);
                if (moved) {
                    ++improvements;
                    break;
                }
            }
        }
        total += improvements;
        if (improvements == 0) break;
    }
    clk_charge(ticks, visited + static_cast<std::uint64_t>(evaluations));
    return total;
}

int heur_int_improve(zlmenv* env, mip_solve_state* state, zlmlp* lp, zlmlp* node_lp, mip_ext* ext,
                     void* cb_context, double* objective_out) {
    detclock* ticks = clk_current(env);
    if (lp_objective_is_zero(lp, ticks) || !lp_solution_primal_feasible(node_lp)) return 0;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    // Ranged rows have two sides; the moves below only know one.
    for (std::int32_t r = 0; r < m; ++r)
        if (d->sense[r] == 'R') return 0;
    const double eps_int = ext != nullptr && ext->controls != nullptr ? ext->controls->s.int_tol
                                                                       : param_dbl(env, ZLM_PARAM_EPINT);
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    env_array<double> x(env, n);
    env_array<double> slack(env, m);
    env_array<std::int32_t> cols(env, n);
    env_array<char> kinds(env, n);
    env_array<double> values(env, n);
    if (x.p == nullptr || slack.p == nullptr || cols.p == nullptr || kinds.p == nullptr || values.p == nullptr)
        return ZLMERR_NO_MEMORY;
    double objective = 0;
    if (lp_get_objval(env, node_lp, &objective) != 0 || (n > 0 && lp_get_x(env, node_lp, x.p, 0, n - 1) != 0))
        return 0;
    objective *= sense;
    if (int rc = qual_slack_from_x(env, lp, x.p, slack.p, 0); rc != 0) return rc;
    for (std::int32_t r = 0; r < m; ++r) {
        if (d->sense[r] == 'G') slack[r] = -slack[r];
        if (d->sense[r] == 'E' ? std::fabs(slack[r]) > tol : slack[r] < -tol) return 0;
    }
    const double* glb = state != nullptr && state->global_lb != nullptr ? state->global_lb : d->lb;
    const double* gub = state != nullptr && state->global_ub != nullptr ? state->global_ub : d->ub;

    std::int32_t shifts = 0;
    for (int pass = 0; pass < kMaxShiftPasses; ++pass) {
        const std::int32_t before = shifts;
        if (int rc = heur_int_shift_pass(env, lp, glb, gub, x.p, slack.p, &shifts, eps_int, tol, &objective); rc != 0)
            return rc;
        if (shifts == before) break;
    }
    int st = 0;
    const std::int32_t pairs = heur_int_pair_sweeps(env, lp, glb, gub, x.p, slack.p, eps_int, tol, &objective, &st);
    if (st != 0) return st;
    if (shifts + pairs == 0) return 0;
    double cutoff = 1e75;
    if (state != nullptr && state->incumbents != nullptr)
        cutoff = inc_get_cutoff(env, state->incumbents);
    if (!(cutoff > objective)) return 0;

    // The node LP keeps the improved integers and its relaxation is solved
    // again, so that the caller finds the point there.
    std::int32_t nfix = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (!is_int(d->ctype, j)) continue;
        cols[nfix] = j;
        kinds[nfix] = 'B';
        values[nfix++] = std::floor(x[j] + eps_int);
    }
    st = node_lp_tighten_bounds(env, node_lp, nfix, cols.p, kinds.p, values.p);
    if (st != 0) return st;
    return node_solve_relaxation(env, state, node_lp, ext, cb_context, d->ctype, 0, nullptr, nullptr, nullptr,
                                 objective_out, nullptr);
}

}  // namespace zelmo
