// Problem statistics and nonzero histograms: the shape of a problem in
// counts (rows, columns by kind, nonzeros, constraint kinds) and in the
// smallest and largest magnitudes of its data. One pass over the columns
// and one over the rows; the kinds that keep their own data (Q, quadratic
// and indicator constraints, lazy constraints and user cuts) answer through
// their own range functions.
#include <cmath>

#include "analysis/quality/quality.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/indicators.hpp"
#include "mip/cut_sets.hpp"
#include "mip/mip.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Bounds closer than this make a fixed column.
constexpr double kFixedWidth = 1e-10;

// A smallest and a largest magnitude with where each was met.
struct range_acc {
    // An index of -1 means nothing has been added yet, and the starting values here are what gets
    // reported in that case. Once add() has run, both indices are 0 or more.
    double min = kStatsNoMin;
    double max = kStatsNoMax;
    int min_at = -1;
    int max_at = -1;
    // Ties keep the first entry found.
    void add(double v, int at) {
        // The index test lets the first entry in whatever the starting min and max are, so those
        // never compete with real data. Adding 3, 1, 1 at indices 0, 1, 2 leaves min 1 at 1 and
        // max 3 at 0.
        if (min_at < 0 || v < min) min = v, min_at = at;
        if (max_at < 0 || v > max) max = v, max_at = at;
    }
    void put(stats_range* out) const { *out = {min, min_at, max, max_at}; }
};

// A range function of another kind, with its own "none" values: the
// statistics report no entry as -1e20 and 1e20.
void from_other(double min, int min_at, double max, int max_at, stats_range* out) {
    *out = {min_at >= 0 ? min : kStatsNoMin, min_at, max_at >= 0 ? max : kStatsNoMax, max_at};
}

// Counts one set of rows in row-wise storage. A null set gives zeros everywhere. A row whose sense
// is not G, L or E still counts in rows and nz but in none of the three sense counts.
void count_rowset(const mip_rows* set, std::int32_t* rows, std::int64_t* nz, std::int32_t* rhsnz,
                  std::int32_t* ge, std::int32_t* le, std::int32_t* eq) {
    *rows = *rhsnz = *ge = *le = *eq = 0;
    *nz = 0;
    // The outputs are already zeroed above, so a caller may pass a problem's lazy or cut pointer
    // without testing it. The begin array holds count + 1 offsets from 0, which makes its last
    // entry the total number of nonzeros.
    if (set == nullptr) return;
    *rows = set->count;
    *nz = set->begin[set->count];
    for (int i = 0; i < set->count; ++i) {
        if (set->rhs[i] != 0.0) ++*rhsnz;
        switch (set->sense[i]) {
            case 'G': ++*ge; break;
            case 'L': ++*le; break;
            case 'E': ++*eq; break;
            default: break;
        }
    }
}

// Fills both ranges with the "no entry" form when there are no rows. Otherwise the position kept
// for a coefficient is the first of the two indices cutset_coef_range returns; mnc and mxc are
// dropped.
void rowset_ranges(const mip_rows* set, stats_range* coef, stats_range* rhs, detclock* clk) {
    if (set == nullptr || set->count == 0) {
        from_other(0.0, -1, 0.0, -1, coef);
        from_other(0.0, -1, 0.0, -1, rhs);
        return;
    }
    double mn = 0.0, mx = 0.0;
    int mnr = -1, mnc = -1, mxr = -1, mxc = -1;
    cutset_coef_range(set, &mn, &mnr, &mnc, &mx, &mxr, &mxc, clk);
    from_other(mn, mnr, mx, mxr, coef);
    cutset_rhs_range(set, &mn, &mnr, &mx, &mxr, clk);
    from_other(mn, mnr, mx, mxr, rhs);
}

}  // namespace

// Smallest and largest nonzero magnitude of the matrix in the caller's units, each placed by its
// column only. Needs pending changes flushed first, since it reads the stored columns directly.
void stats_matrix_range(const lp_data* d, bool scaled, stats_range* out, detclock* clk) {
    range_acc r;
    std::uint64_t nz = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t k = d->matbeg[j]; k < end; ++k) {
            double v = d->matval[k];
            // An explicitly stored zero would otherwise become the minimum and hide the smallest
            // real coefficient.
            if (v == 0.0) continue;
            // Undoes a' = a / (r s): a stored 0.5 with row scale 4 and column scale 2 is reported
            // as 4.
            if (scaled) v *= d->rowscale[d->matind[k]] * d->colscale[j];
            r.add(std::fabs(v), j);
        }
        nz += static_cast<std::uint64_t>(d->matcnt[j]);
    }
    clk_charge(clk, 2 * nz + static_cast<std::uint64_t>(d->ncols));
    r.put(out);
}

// Zero right-hand sides are left out, so a problem with only zeros reports no entry, with index
// -1.
void stats_rhs_range(const lp_data* d, bool scaled, stats_range* out, detclock* clk) {
    range_acc r;
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        double v = d->rhs[i];
        if (v == 0.0) continue;
        if (scaled) v *= d->rowscale[i];
        r.add(std::fabs(v), i);
    }
    clk_charge(clk, 2 * static_cast<std::uint64_t>(d->nrows));
    r.put(out);
}

void stats_rangeval_range(const lp_data* d, bool scaled, stats_range* out, detclock* clk) {
    range_acc r;
    // These two starts show only when no row has sense 'R'. The result is then 1e75 and -1e75 with
    // index -1, not the kStatsNoMin and kStatsNoMax pair the other ranges give.
    r.min = 1e75;
    r.max = -1e75;
    // Range values are held in the caller's units on a scaled problem too.
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        if (d->sense[i] != 'R') continue;
        // Zero is not skipped here: a ranged row of width 0, or one without a rngval array, enters
        // as 0 and can be the minimum.
        r.add(std::fabs(d->rngval != nullptr ? d->rngval[i] : 0.0), i);
    }
    clk_charge(clk, static_cast<std::uint64_t>(d->nrows));
    r.put(out);
}

void stats_obj_range(const lp_data* d, bool scaled, stats_range* out, detclock* clk) {
    range_acc r;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        double v = d->obj[j];
        if (v == 0.0) continue;
        // The stored cost is c / s, so multiplying by the column scale gives back the caller's
        // cost.
        if (scaled) v *= d->colscale[j];
        r.add(std::fabs(v), j);
    }
    clk_charge(clk, 2 * static_cast<std::uint64_t>(d->ncols));
    r.put(out);
}

// Unlike the other ranges, bounds keep their sign and zeros count. Bounds of -5 and 2 give a
// minimum of -5, not 2. Lower and upper bounds are gathered separately, and infinite ones enter
// neither.
void stats_bound_range(const lp_data* d, bool scaled, stats_range* lower, stats_range* upper, detclock* clk) {
    range_acc lo, up;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const double s = scaled ? d->colscale[j] : 1.0;
        const char t = d->ctype != nullptr ? d->ctype[j] : 'C';
        // A semi-continuous column may always sit at 0.
        const double lb = t == 'S' || t == 'N' ? 0.0 : d->lb[j];
        // Infinity is tested on the stored value, before the division. An infinite bound divided
        // by a scale of 10 could otherwise pass for a finite one.
        if (lb > -kQualInfinity) {
            // Bounds scale like x, opposite to costs: the stored value is s times the caller's,
            // hence the division.
            const double v = lb / s;
            if (lo.min_at < 0 || v < lo.min) lo.min = v, lo.min_at = j;
            if (lo.max_at < 0 || v > lo.max) lo.max = v, lo.max_at = j;
        }
        if (d->ub[j] < kQualInfinity) {
            const double v = d->ub[j] / s;
            if (up.min_at < 0 || v < up.min) up.min = v, up.min_at = j;
            if (up.max_at < 0 || v > up.max) up.max = v, up.max_at = j;
        }
    }
    clk_charge(clk, 3 * static_cast<std::uint64_t>(d->ncols));
    lo.put(lower);
    up.put(upper);
}

// Counts the members of all sets of one type and sums up which kinds of column they are in a
// single code. A column in two such sets counts twice. Without a ctype array every member is
// continuous.
void stats_sos_members(const sos_data* sos, const char* ctype, char type, std::int64_t* members, int* code) {
    std::int64_t cont = 0, bin = 0, integer = 0;
    if (sos != nullptr) {
        for (int s = 0; s < sos->count; ++s) {
            if (sos->type[s] != type) continue;
            // Set s owns the entries from begin[s] up to begin[s + 1], so begin needs one offset
            // more than there are sets.
            for (std::int64_t k = sos->begin[s]; k < sos->begin[s + 1]; ++k) {
                const char t = ctype != nullptr ? ctype[sos->index[k]] : 'C';
                if (t == 'C' || t == 'S')
                    ++cont;
                else if (t == 'B')
                    ++bin;
                else if (t == 'I' || t == 'N')
                    ++integer;
            }
        }
    }
    *members = cont + bin + integer;
    // Codes by the classes met: none, one class alone, all three, or pairs.
    static const int kCode[2][2][2] = {{{0, 3}, {2, 7}}, {{1, 6}, {5, 4}}};
    *code = kCode[cont > 0][bin > 0][integer > 0];
}

// Fills st from scratch: first the counts, then the ranges. Returns 0, or 1 when the flush or a
// query on an indicator or quadratic constraint fails, in which case st holds only what was
// gathered up to then.
int probstats_compute(zlmenv* env, zlmlp* lp, prob_stats* st) {
    *st = prob_stats{};
    if (int rc = chg_flush(env, lp); rc != 0) {
        err_report(env, &rc);
        return 1;
    }
    // Read the data pointer only after the flush, so the counts below see the changes that were
    // pending.
    const lp_data* d = lp->data;
    detclock* clk = clk_current(env);
    st->rows = d->nrows;
    st->cols = d->ncols;
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        if (d->rhs[i] != 0.0) ++st->rhsnz;
        switch (d->sense[i]) {
            case 'E': ++st->eqrows; break;
            case 'G': ++st->gerows; break;
            case 'L': ++st->lerows; break;
            default: break;
        }
    }
    st->rngrows = d->ncols_rng > d->ncols ? d->ncols_rng - d->ncols : 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        if (d->obj[j] != 0.0) ++st->objnz;
        st->nzcnt += d->matcnt[j];
        const char t = d->ctype != nullptr ? d->ctype[j] : 'C';
        // Each continue moves on to the next column, so only columns that are neither B, I, S nor
        // N reach the bound classes below. A binary column with equal bounds is a bincol, not a
        // fixedcol.
        switch (t) {
            case 'B': ++st->bincols; continue;
            case 'I': ++st->intcols; continue;
            case 'S': ++st->semicontcols; continue;
            case 'N': ++st->semiintcols; continue;
            default: break;
        }
        const double lb = d->lb[j], ub = d->ub[j];
        const bool has_lb = lb > -kQualInfinity, has_ub = ub < kQualInfinity;
        // The order matters: [0, inf) must be caught here or it would end in othercols. After that
        // (-inf, inf) is free, [2, 2] fixed, [0, 5] boxed, and a single finite bound such as
        // (-inf, 5] is other.
        if (lb == 0.0 && !has_ub)
            ++st->poscols;
        else if (!has_lb && !has_ub)
            ++st->freecols;
        else if (has_lb && has_ub)
            ++(ub - lb < kFixedWidth ? st->fixedcols : st->boxedcols);
        else
            ++st->othercols;
    }
    clk_charge(clk, 3 * static_cast<std::uint64_t>(d->ncols) + 2 * static_cast<std::uint64_t>(d->nrows));

    // Stays null for a problem without a quadratic objective; the coefficient range further down
    // tests it again.
    const q_matrix* q = lp_has_qobj(lp) && lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    if (q != nullptr) {
        st->qpcols = q->nnz_cols;
        st->qpnz = q->nnz;
    }
    const int nind = ind_count(env, lp);
    st->indrows = nind > 0 ? nind : 0;
    for (int k = 0; k < nind; ++k) {
        int indvar = -1, comp = 0, nz = 0, surplus = 0, type = 0;
        double rhs = 0.0;
        char sense = 'L';
        const int rc = indconstr_get(env, lp, &indvar, &comp, &nz, &rhs, &sense, nullptr, nullptr, 0, &surplus, &type, k);
        // The query passes null arrays with space 0 because only the sizes, rhs and sense are
        // wanted. ZLMERR_NEGATIVE_SURPLUS is the expected answer to that and not a failure.
        if (rc != 0 && rc != ZLMERR_NEGATIVE_SURPLUS) return 1;
        if (rhs != 0.0) ++st->indrhsnz;
        st->indlinnz += nz;
        if (comp) ++st->indcompl;
        if (sense == 'L')
            ++st->indlerows;
        else if (sense == 'E')
            ++st->indeqrows;
        else
            ++st->indotherrows;
    }
    const int nqc = lp_has_qconstr_type(lp) ? qcp_get_num_qconstrs(env, lp) : 0;
    st->qcrows = nqc > 0 ? nqc : 0;
    for (int k = 0; k < nqc; ++k) {
        int lin = 0, quad = 0, ls = 0, qs = 0;
        double rhs = 0.0;
        char sense = 'L';
        const int rc = qcp_get_qconstr(env, lp, &lin, &quad, &rhs, &sense, nullptr, nullptr, 0, &ls, nullptr, nullptr,
                                       nullptr, 0, &qs, k);
        // Same size-only query as for indicators, so a negative surplus is accepted again. Linear
        // and quadratic entries are summed separately.
        if (rc != 0 && rc != ZLMERR_NEGATIVE_SURPLUS) return 1;
        if (rhs != 0.0) ++st->qcrhsnz;
        if (sense == 'L') ++st->qclerows;
        if (sense == 'G') ++st->qcgerows;
        st->qclinnz += lin;
        st->qcquadnz += quad;
    }
    count_rowset(d->lazycons, &st->lazyrows, &st->lazynz, &st->lazyrhsnz, &st->lazygerows, &st->lazylerows,
                 &st->lazyeqrows);
    count_rowset(d->usercuts, &st->cutrows, &st->cutnz, &st->cutrhsnz, &st->cutgerows, &st->cutlerows,
                 &st->cuteqrows);
    if (lp_is_mip(lp) && d->sos != nullptr && d->sos->count > 0) {
        st->sos = d->sos->count;
        for (int s = 0; s < d->sos->count; ++s) {
            if (d->sos->type[s] == '1') ++st->sos1;
        }
        // Every set that is not type '1' is counted as sos2.
        st->sos2 = st->sos - st->sos1;
        if (st->sos1 > 0) stats_sos_members(d->sos, d->ctype, '1', &st->sos1nz, &st->sos1kind);
        if (st->sos2 > 0) stats_sos_members(d->sos, d->ctype, '2', &st->sos2nz, &st->sos2kind);
    }

    const bool scaled = lp_is_scaled(lp) != 0;
    stats_matrix_range(d, scaled, &st->matrix, clk);
    stats_rhs_range(d, scaled, &st->rhs, clk);
    stats_rangeval_range(d, scaled, &st->rangeval, clk);
    stats_obj_range(d, scaled, &st->obj, clk);
    stats_bound_range(d, scaled, &st->lower, &st->upper, clk);
    double mn = 0.0, mx = 0.0;
    int a = -1, b = -1, c = -1, e = -1, f = -1, g = -1;
    // Each optional kind is first set to "no entry", so the blocks below need to act only when the
    // problem has that kind. The same is done for the quadratic and indicator constraints.
    from_other(0.0, -1, 0.0, -1, &st->qcoef);
    if (q != nullptr) {
        qp_coef_stats(lp, &mn, &a, &b, &mx, &c, &e, clk);
        from_other(mn, a, mx, c, &st->qcoef);
    }
    from_other(0.0, -1, 0.0, -1, &st->qcquad);
    from_other(0.0, -1, 0.0, -1, &st->qclin);
    from_other(0.0, -1, 0.0, -1, &st->qcrhs);
    if (nqc > 0) {
        qcp_quad_coef_stats(lp, &mn, &a, &b, &c, &mx, &e, &f, &g, clk);
        from_other(mn, a, mx, e, &st->qcquad);
        qcp_lin_coef_stats(lp, &mn, &a, &b, &mx, &e, &f, clk);
        from_other(mn, a, mx, e, &st->qclin);
        qcp_rhs_stats(lp, &mn, &a, &mx, &e, clk);
        from_other(mn, a, mx, e, &st->qcrhs);
    }
    from_other(0.0, -1, 0.0, -1, &st->indlin);
    from_other(0.0, -1, 0.0, -1, &st->indrhs);
    if (nind > 0) {
        double rmn = 0.0, rmx = 0.0;
        int ra = -1, rb = -1;
        if (ind_statistics(env, lp, &mn, &a, &mx, &c, &rmn, &ra, &rmx, &rb) != 0) return 1;
        from_other(mn, a, mx, c, &st->indlin);
        from_other(rmn, ra, rmx, rb, &st->indrhs);
    }
    rowset_ranges(d->lazycons, &st->lazycoef, &st->lazyrhs, clk);
    rowset_ranges(d->usercuts, &st->cutcoef, &st->cutrhs, clk);
    return 0;
}

// Narrows the 64-bit counts to int. The order of v is a contract with the caller: out[k] must
// point to the target for v[k], starting with nzcnt and ending with cutnz. An overflow does not
// stop the loop, so the remaining counts are still handled.
int stats_narrow_wide(const prob_stats& st, int* const out[kStatsWideCounts]) {
    const std::int64_t v[kStatsWideCounts] = {st.nzcnt,    st.qpnz,   st.qcquadnz, st.qclinnz, st.indlinnz,
                                              st.sos1nz,   st.sos2nz, st.lazynz,   st.cutnz};
    int status = 0;
    for (int k = 0; k < kStatsWideCounts; ++k) {
        if (mem_narrow_value(v[k], out[k]) != 0) status = ZLMERR_OVERFLOW;
    }
    return status;
}

// For 'c', hist[k] becomes the number of columns with k nonzeros and needs nrows + 1 entries; for
// 'r' it is the number of rows with k nonzeros and needs ncols + 1. Fixed columns are left out in
// both. Returns 1 on any failure.
int stats_histogram(zlmenv* env, zlmlp* lp, int key, int* hist) {
    if (key != 'c' && key != 'r') return 1;
    // From here on base is the problem to read; lp_resolve_fixed may point it at a problem other
    // than lp.
    zlmlp* base = lp;
    if (!lp_resolve_fixed(lp, &base) || !lp_is_valid(base)) return 1;
    if (int rc = chg_flush(env, base); rc != 0) {
        err_report(env, &rc);
        return 1;
    }
    if (hist == nullptr) return 1;
    const lp_data* d = base->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    // Looks at bounds alone, whatever the column type, so a binary fixed at 1 is skipped here
    // although probstats_compute counts it among the binaries.
    auto fixed = [d](std::int32_t j) { return std::fabs(d->ub[j] - d->lb[j]) < kFixedWidth; };
    std::uint64_t nz = 0;
    if (key == 'c') {
        for (std::int32_t i = 0; i <= m; ++i) hist[i] = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            if (!fixed(j)) ++hist[d->matcnt[j]];
        }
    } else {
        // The matrix is stored by columns, so row lengths must be added up in a work array before
        // they can be binned.
        env_array<std::int32_t> count(env, m);
        if (count.p == nullptr) return 1;
        for (std::int32_t i = 0; i <= n; ++i) hist[i] = 0;
        for (std::int32_t i = 0; i < m; ++i) count.p[i] = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            if (fixed(j)) continue;
            const std::int64_t end = d->matbeg[j] + d->matcnt[j];
            for (std::int64_t k = d->matbeg[j]; k < end; ++k) ++count.p[d->matind[k]];
            nz += static_cast<std::uint64_t>(d->matcnt[j]);
        }
        // Rows met only by fixed columns, and empty rows, land in hist[0]. With row counts 2, 0, 2
        // the result is hist[0] = 1 and hist[2] = 2.
        for (std::int32_t i = 0; i < m; ++i) ++hist[count.p[i]];
    }
    clk_charge_env(env, nz + 2 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m));
    return 0;
}

}  // namespace zelmo
