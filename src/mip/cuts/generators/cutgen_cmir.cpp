// Complemented mixed integer rounding: bounds every column of the base row
// (substituting variable upper bounds), searches scalings and
// complementations for the most violated rounding, and maps the cut back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "runtime/sort.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelmo {

namespace {

double frac(double y) { return y - std::floor(y); }

// a if take else b, chosen by a bit mask: a branch here follows the
// fractional parts and mispredicts about every other candidate.
double pick(bool take, double a, double b) {
    std::uint64_t ua, ub;
    std::memcpy(&ua, &a, sizeof ua);
    std::memcpy(&ub, &b, sizeof ub);
    const std::uint64_t mask = 0 - static_cast<std::uint64_t>(take);
    const std::uint64_t u = (ua & mask) | (ub & ~mask);
    double r;
    std::memcpy(&r, &u, sizeof r);
    return r;
}

// The MIR rounding of an integer coefficient for scaling d, without a
// branch on the fractional part, so that a loop of them overlaps its
// divisions.
double mir_round(double q, double f0) {
    const double fl = std::floor(q);
    const double fq = q - fl;
    return pick(fq > f0, fl + (fq - f0) / (1.0 - f0), fl);
}
double mir_int(double c, double d, double f0) { return mir_round(c / d, f0); }

// mir_round over n quotients into g: two lanes at a time where the
// processor has them, each lane taking the scalar form's steps, so that
// every rounding comes out bit for bit as mir_round's.
void mir_round_all(std::int32_t n, const double* q, double f0, double* g) {
    std::int32_t k = 0;
#if defined(__SSE2__)
    const __m128d f0v = _mm_set1_pd(f0), rest = _mm_set1_pd(1.0 - f0);
    for (; k + 1 < n; k += 2) {
        const __m128d qv = _mm_loadu_pd(q + k);
        const __m128d fl = _mm_set_pd(std::floor(q[k + 1]), std::floor(q[k]));
        const __m128d fq = _mm_sub_pd(qv, fl);
        const __m128d up = _mm_add_pd(fl, _mm_div_pd(_mm_sub_pd(fq, f0v), rest));
        const __m128d take = _mm_cmpgt_pd(fq, f0v);
        _mm_storeu_pd(g + k, _mm_or_pd(_mm_and_pd(take, up), _mm_andnot_pd(take, fl)));
    }
#endif
    for (; k < n; ++k) g[k] = mir_round(q[k], f0);
}

struct mir_state {
    const cutgen_workspace* ws;
    std::int32_t* scol;
    std::int32_t* sflag;
    double* scoef;
    double* y;  // per column value copy
    std::int32_t nslot;
    std::int32_t* cand;  // candidate slots
    double* cxp;         // candidate distances x'
    double* g;           // candidate roundings of the current evaluation
    // Candidate quotients c / d for the scaling of the evaluation: formed
    // once per scaling value and kept through complementations (a negated
    // c negates c / d exactly) and halvings of d (which double c / d
    // exactly), so that the evaluations divide once per candidate instead
    // of twice.
    double* q;
    // With one scaling throughout (the complementation pass), the
    // candidates whose quotient is fractional, nfrac of them; an integral
    // quotient rounds to itself whatever f0, so the evaluations may round
    // only these. nfrac < 0 while the scaling changes.
    std::int32_t* fractional;
    std::int32_t nfrac = -1;
    std::int32_t ncand;
    double rhs;
    double s;  // continuous part
    detclock* ticks;

    double lo(std::int32_t i) const { return ws->lb_glob[scol[i]]; }
    double up(std::int32_t i) const { return ws->ub_glob[scol[i]]; }
    bool integer(std::int32_t i) const {
        const std::int32_t j = scol[i];
        if (ws->ctype[j] == 'C') return false;
        // A VUB slack u x_p - x_j is integral only with an integral u.
        return std::abs(sflag[i]) == 1 || ws->ub_glob[j] == std::floor(ws->ub_glob[j]);
    }
    double xprime(std::int32_t i) const {
        const double yv = y[scol[i]];
        return sflag[i] > 0 ? yv - lo(i) : up(i) - yv;
    }
    void quotients(double d) {
        for (std::int32_t k = 0; k < ncand; ++k) q[k] = scoef[cand[k]] / d;
    }
    void list_fractional() {
        nfrac = 0;
        for (std::int32_t k = 0; k < ncand; ++k) {
            fractional[nfrac] = k;
            nfrac += q[k] != std::floor(q[k]);
        }
    }
    // viol and norm2 of the rounding with scaling d and rhs r, the
    // quotients formed for d; extra is a slot not among the candidates
    // complemented for the evaluation. A rounding whose violation is shown
    // to fall below lim comes back as a violation of minus infinity: the
    // searches then reject it as they would the exact one.
    void evaluate(double d, double r, std::int32_t extra, double lim, double* viol, double* norm2) const {
        const double big_f = r / d;
        const double f0 = frac(big_f);
        // The roundings first, in a loop of their own so that their
        // divisions overlap; the sums then in candidate order, as a single
        // loop would add them. Only the fractional quotients need rounding,
        // but where most are fractional the plain loop over all is faster,
        // and each rounding comes out the same either way.
        if (nfrac < 0 || 2 * nfrac > ncand) {
            mir_round_all(ncand, q, f0, g);
        } else {
            for (std::int32_t k = 0; k < ncand; ++k) g[k] = q[k];
            for (std::int32_t t = 0; t < nfrac; ++t) g[fractional[t]] = mir_round(q[fractional[t]], f0);
        }
        clk_charge(ticks, 3u * static_cast<std::uint64_t>(ncand));
        const double extra_g = extra >= 0 ? mir_int(-scoef[extra], d, f0) : 0.0;
        const double extra_term = extra >= 0 ? extra_g * (up(extra) - lo(extra)) : 0.0;
        // Most roundings are not violated enough. Their sum in candidate
        // order is one chain of additions; four chains of the same products
        // come within (ncand + 2) * 1e-15 of their magnitudes of it, so the
        // sum raised by that much bounds it from above, and the violation
        // formed from the bound the same way bounds the exact one (each
        // rounded step is monotone). Only a rounding the bound cannot
        // reject takes the exact sums.
        double part[4] = {0.0, 0.0, 0.0, 0.0}, size[4] = {0.0, 0.0, 0.0, 0.0};
        std::int32_t at = 0;
        for (; at + 3 < ncand; at += 4) {
            for (int l = 0; l < 4; ++l) {
                const double t = g[at + l] * cxp[at + l];
                part[l] += t;
                size[l] += std::fabs(t);
            }
        }
        for (; at < ncand; ++at) {
            const double t = g[at] * cxp[at];
            part[0] += t;
            size[0] += std::fabs(t);
        }
        const double slack =
            static_cast<double>(ncand + 2) * 1e-15 * ((size[0] + size[1]) + (size[2] + size[3])) + 1e-300;
        double above = ((part[0] + part[1]) + (part[2] + part[3])) + slack;
        if (extra >= 0) above += extra_term;
        if (above - s / (d * (1.0 - f0)) - std::floor(big_f) < lim) {
            *viol = -HUGE_VAL;
            *norm2 = 1.0;
            return;
        }
        double v = 0.0;
        double n2 = 0.0;
        for (std::int32_t k = 0; k < ncand; ++k) {
            v += g[k] * cxp[k];
            n2 += g[k] * g[k];
        }
        if (extra >= 0) {
            v += extra_term;
            n2 += extra_g * extra_g;
        }
        *viol = v - s / (d * (1.0 - f0)) - std::floor(big_f);
        *norm2 = n2;
    }
    std::int32_t* cpos;  // per slot its candidate position, -1 for none
    // Complements an integer slot with finite bounds: coefficient and flag
    // negated, rhs moved; the candidate's distance and quotient follow.
    void complement(std::int32_t i) {
        const double range = up(i) - lo(i);
        rhs -= range * scoef[i];
        scoef[i] = -scoef[i];
        sflag[i] = -sflag[i];
        const std::int32_t k = cpos[i];
        if (k >= 0) {
            cxp[k] = range - cxp[k];
            q[k] = -q[k];
        }
    }
};

}  // namespace

// Insertion sort on runs of 16, then merges through the scratch arrays.
// The complementation list is as long as the base row's bounded integer
// part, hundreds on the long rows of later rounds, where the Shell sort
// the other lists use made a tenth of qnet1's root; and a tie order that
// follows the slots is as good a choice among equal products as any.
void cutgen_stable_by_key(std::int32_t n, double* key, std::int32_t* slot, double* key_tmp, std::int32_t* slot_tmp) {
    constexpr std::int32_t kRun = 16;
    for (std::int32_t b = 0; b < n; b += kRun) {
        const std::int32_t e = std::min(n, b + kRun);
        for (std::int32_t i = b + 1; i < e; ++i) {
            const double k = key[i];
            const std::int32_t v = slot[i];
            std::int32_t j = i;
            for (; j > b && k < key[j - 1]; --j) key[j] = key[j - 1], slot[j] = slot[j - 1];
            key[j] = k;
            slot[j] = v;
        }
    }
    double* ks = key;
    std::int32_t* vs = slot;
    double* kd = key_tmp;
    std::int32_t* vd = slot_tmp;
    for (std::int32_t w = kRun; w < n; w *= 2) {
        for (std::int32_t b = 0; b < n; b += 2 * w) {
            const std::int32_t m = std::min(n, b + w), e = std::min(n, b + 2 * w);
            std::int32_t i = b, j = m, o = b;
            while (i < m && j < e) {
                const bool right = ks[j] < ks[i];
                kd[o] = right ? ks[j] : ks[i];
                vd[o++] = right ? vs[j++] : vs[i++];
            }
            for (; i < m; ++i) kd[o] = ks[i], vd[o++] = vs[i];
            for (; j < e; ++j) kd[o] = ks[j], vd[o++] = vs[j];
        }
        std::swap(ks, kd);
        std::swap(vs, vd);
    }
    if (ks != key) {
        for (std::int32_t i = 0; i < n; ++i) key[i] = ks[i], slot[i] = vs[i];
    }
}

int cutgen_cmir(zlmenv* env, cutgen_workspace* ws, const cutgen_row* base, const double* x, cutgen_row* out,
                double* delta, double a, double h, double v, double* score, detclock* ticks) {
    if (score != nullptr) *score = 0.0;
    if (delta != nullptr) *delta = 0.0;
    if (int st = cutgen_scratch_reserve(env, ws, 0, 0, kCutgenScratchRounding)) return st;
    ticks = cutgen_counter(ticks);
    const std::int32_t cap = ws->dim;
    mir_state ms{};
    ms.ws = ws;
    ms.scol = ws->iscr[0];
    ms.sflag = ws->iscr[4];
    ms.cand = ws->iscr[5];
    ms.scoef = ws->dscr[1];
    ms.y = ws->dscr[2];
    ms.cxp = ws->dscr[4];
    ms.g = ws->dscr[6];
    ms.q = ws->dscr[7];
    ms.fractional = ws->iscr[1];
    ms.ticks = ticks;
    ms.rhs = base->rhs;
    for (std::int32_t k = 0; k < base->nnz; ++k) {
        ms.scol[k] = base->ind[k];
        ms.scoef[k] = base->val[k];
        ms.sflag[k] = 1;
        ms.y[base->ind[k]] = x[base->ind[k]];
    }
    ms.nslot = base->nnz;
    clk_charge(ticks, 2u * static_cast<std::uint64_t>(base->nnz));

    // Variable upper bounds: c x_j = c u_j x_p - c t with the VUB slack t.
    std::int32_t* map = ws->vub_link;
    // A row with no substitutable column (none linked, or only binaries)
    // leaves the marking below as it found it: only its exact zeros go.
    bool linked = false;
    if (map != nullptr)
        for (std::int32_t i = 0; i < ms.nslot && !linked; ++i)
            linked = map[ms.scol[i]] >= 0 && ws->ctype[ms.scol[i]] != 'B';
    // Drops the slots left at an exact zero, clearing the marks of the
    // columns the marking below left in map when unmark is set.
    auto drop_zero_slots = [&](bool unmark) {
        std::int32_t w = 0;
        for (std::int32_t i = 0; i < ms.nslot; ++i) {
            if (unmark && map[ms.scol[i]] < -1) map[ms.scol[i]] = -1;
            if (ms.scoef[i] == 0.0) continue;
            ms.scol[w] = ms.scol[i];
            ms.scoef[w] = ms.scoef[i];
            ms.sflag[w] = ms.sflag[i];
            ++w;
        }
        clk_charge(ticks, 4u * static_cast<std::uint64_t>(ms.nslot));
        ms.nslot = w;
    };
    if (map != nullptr && !linked) {
        drop_zero_slots(false);
    } else if (map != nullptr) {
        for (std::int32_t i = 0; i < ms.nslot; ++i)
            if (map[ms.scol[i]] == -1) map[ms.scol[i]] = -i - 2;
        const std::int32_t n0 = ms.nslot;
        for (std::int32_t i = 0; i < n0; ++i) {
            const std::int32_t j = ms.scol[i];
            const std::int32_t p = map[j];
            if (p < 0 || ws->ctype[j] == 'B') continue;
            const double u = ws->ub_glob[j];
            if (!(ws->lb_glob[j] < 1e-10 && u < 1e7 && a * u * x[p] - x[j] < 1e-6)) continue;
            const double c = ms.scoef[i];
            if (map[p] < -1) {
                ms.scoef[-map[p] - 2] += c * u;
            } else {
                if (ms.nslot >= cap) continue;  // no room: keep the column as it is
                const std::int32_t t = ms.nslot++;
                ms.scol[t] = p;
                ms.scoef[t] = c * u;
                ms.sflag[t] = 1;
                ms.y[p] = x[p];
                if (map[p] == -1) map[p] = -t - 2;
            }
            ms.sflag[i] = 2;
            ms.scoef[i] = -c;
            ms.y[j] = u * x[p] - x[j];
        }
        drop_zero_slots(true);
    }

    // Bound choice: every slot becomes x' >= 0 measured from a bound.
    std::int32_t w = 0;
    for (std::int32_t i = 0; i < ms.nslot; ++i) {
        double c = ms.scoef[i];
        if (std::fabs(c) <= 1e-13) continue;
        const double l = ms.lo(i), u = ms.up(i), yv = ms.y[ms.scol[i]];
        bool comp;
        if (l > -1e7 && u < 1e7) comp = yv >= l * (1.0 - a) + u * a;
        else if (l > -1e7) comp = false;
        else if (u < 1e7) comp = true;
        else return 0;  // a free column: no cut
        if (comp) {
            ms.rhs -= c * u;
            c = -c;
            ms.sflag[i] = -ms.sflag[i];
        } else {
            ms.rhs -= c * l;
        }
        ms.scoef[i] = c;
        if (!ms.integer(i) && c >= 0.0) continue;  // relaxed away at its bound
        ms.scol[w] = ms.scol[i];
        ms.scoef[w] = c;
        ms.sflag[w] = ms.sflag[i];
        ++w;
    }
    ms.nslot = w;
    clk_charge(ticks, 3u * static_cast<std::uint64_t>(w));

    // Continuous part and candidates (integer slots strictly inside).
    double* key = ws->dscr[3];
    ms.s = 0.0;
    ms.ncand = 0;
    for (std::int32_t i = 0; i < ms.nslot; ++i) {
        if (!ms.integer(i)) {
            ms.s -= ms.scoef[i] * ms.xprime(i);
            continue;
        }
        const double l = ms.lo(i), u = ms.up(i), yv = ms.y[ms.scol[i]];
        if (!(l + 1e-5 < yv && yv < u - 1e-5)) continue;
        key[ms.ncand] = (l <= -1e7 || u >= 1e7) ? 3e20 : std::fabs(l + u - 2.0 * yv);
        ms.cand[ms.ncand++] = i;
    }
    if (ms.ncand == 0) return 0;
    sort_dbl_asc_int(ms.ncand, key, ms.cand, ticks);
    for (std::int32_t k = 0; k < ms.ncand; ++k) ms.cxp[k] = ms.xprime(ms.cand[k]);
    ms.cpos = ws->iscr[8];
    for (std::int32_t i = 0; i < ms.nslot; ++i) ms.cpos[i] = -1;
    for (std::int32_t k = 0; k < ms.ncand; ++k) ms.cpos[ms.cand[k]] = k;

    // Complementation list: one representative per group of near-equal
    // (u - l) c, the one closest to the middle of its range.
    std::int32_t* comp = ws->iscr[6];
    std::int32_t* rep = ws->iscr[7];
    double* ckey = ws->dscr[5];
    // Each listed slot's distance to the middle of its range is kept by
    // slot while its bounds are at hand, in the quotients' scratch, which
    // the scaling search below fills afresh.
    double* mid = ms.q;
    std::int32_t ncomp = 0;
    for (std::int32_t i = 0; i < ms.nslot; ++i) {
        if (!ms.integer(i)) continue;
        const double l = ms.lo(i), u = ms.up(i);
        if (l <= -1e7 || u >= 1e7) continue;
        ckey[ncomp] = (u - l) * ms.scoef[i];
        mid[i] = std::fabs(l + u - 2.0 * ms.y[ms.scol[i]]);
        comp[ncomp++] = i;
    }
    // The scratch of the evaluations (g) and of the fractional list, both
    // still unused here, hold the merges.
    cutgen_stable_by_key(ncomp, ckey, comp, ms.g, ms.fractional);
    if (ncomp >= 4) clk_charge(ticks, 2u * static_cast<std::uint64_t>(ncomp));
    auto mid_dist = [&](std::int32_t i) { return mid[i]; };
    // Each representative's distance is kept as the group is scanned and
    // goes straight into the sort key: slot nrep is at or before the
    // group's first key, which is read already.
    std::int32_t nrep = 0;
    for (std::int32_t g = 0; g < ncomp;) {
        const double first = ckey[g];
        std::int32_t best = comp[g];
        double best_dist = mid_dist(best);
        std::int32_t e = g + 1;
        while (e < ncomp && ckey[e] < first + 0.1 * h) {
            const double dist = mid_dist(comp[e]);
            if (dist < best_dist) best = comp[e], best_dist = dist;
            ++e;
        }
        ckey[nrep] = best_dist;
        rep[nrep++] = best;
        g = e;
    }
    sort_dbl_asc_int(nrep, ckey, rep, ticks);
    // Each representative's move of the rhs when complemented, for the
    // searches below; the trials there complement and restore, so the
    // coefficients they read stay as they are now.
    double* rmove = ckey;
    for (std::int32_t q = 0; q < nrep; ++q) rmove[q] = (ms.up(rep[q]) - ms.lo(rep[q])) * ms.scoef[rep[q]];

    // Scaling values: distinct candidate magnitudes, largest first.
    double* deltas = key;  // the candidate weights are no longer needed
    for (std::int32_t k = 0; k < ms.ncand; ++k) deltas[k] = std::fabs(ms.scoef[ms.cand[k]]);
    // Plain values: any sort gives the one descending order, and the
    // library's fixed-step sort is slow on the long lists of later rounds.
    std::sort(deltas, deltas + ms.ncand, std::greater<double>());
    if (ms.ncand >= 4) clk_charge(ticks, 2u * static_cast<std::uint64_t>(ms.ncand));
    std::int32_t ndelta = 0;
    double prev = 0.0;  // the previous value of the sorted list, kept or not
    for (std::int32_t k = 0; k < ms.ncand && ndelta < 100; ++k) {
        const double dk = deltas[k];
        if (dk < 1e-6) break;
        if (k == 0 || dk < prev - 1e-4) deltas[ndelta++] = dk;
        prev = dk;
    }
    double best = 0.0, best_d = 0.0;
    std::int32_t best_v = -1;
    const double thr = std::fabs(v);
    // The representatives tried for a complementation, each a division and
    // a rounding like a candidate's in an evaluation: charged alike, once
    // the search is over.
    std::uint64_t tried = 0;
    for (std::int32_t di = 0; di < ndelta; ++di) {
        // The quotients of d = deltas[di] / 2^step are those of deltas[di]
        // times 2^step; qstep is the step they are at.
        int qstep = -1;
        for (double d = deltas[di], step = 0; step < 4 && d >= 1e-6; ++step, d /= 2.0) {
            double r = ms.rhs;
            double f0 = frac(r / d);
            std::int32_t comp_slot = -1;
            if (!(h < f0 && f0 < 1.0 - h)) {
                std::int32_t q = 0;
                for (; q < nrep; ++q) {
                    const double f1 = frac((r - rmove[q]) / d);
                    if (h < f1 && f1 < 1.0 - h) {
                        comp_slot = rep[q];
                        break;
                    }
                }
                tried += static_cast<std::uint64_t>(q < nrep ? q + 1 : nrep);
                if (comp_slot < 0) continue;
            }
            if (qstep < 0) ms.quotients(deltas[di]), qstep = 0;
            for (; qstep < step; ++qstep)
                for (std::int32_t k = 0; k < ms.ncand; ++k) ms.q[k] *= 2.0;
            double viol = 0.0, norm2 = 0.0;
            if (comp_slot >= 0) {
                const bool is_cand = ms.cpos[comp_slot] >= 0;
                const double saved_rhs = ms.rhs;
                if (is_cand) {
                    ms.complement(comp_slot);
                    ms.evaluate(d, ms.rhs, -1, thr, &viol, &norm2);
                    ms.complement(comp_slot);
                } else {
                    const double r2 = r - (ms.up(comp_slot) - ms.lo(comp_slot)) * ms.scoef[comp_slot];
                    ms.evaluate(d, r2, comp_slot, thr, &viol, &norm2);
                }
                ms.rhs = saved_rhs;
            } else {
                ms.evaluate(d, r, -1, thr, &viol, &norm2);
            }
            if (viol >= thr && viol * viol + 1e-10 * d > best * norm2 + 1e-10 * best_d) {
                best = viol * viol / norm2;
                best_d = d;
                best_v = comp_slot;
            }
        }
    }
    clk_charge(ticks, 3u * tried);
    if (best_d == 0.0) return 0;
    if (delta != nullptr) *delta = best_d;
    if (best_v >= 0) ms.complement(best_v);

    // Further complementation of candidates, closest to the middle first,
    // all at the scaling found: a complementation negates a quotient,
    // which leaves it integral or fractional as it was.
    ms.quotients(best_d);
    ms.list_fractional();
    for (std::int32_t k = 0; k < ms.ncand; ++k) {
        const std::int32_t i = ms.cand[k];
        if (ms.lo(i) <= -1e7 || ms.up(i) >= 1e7) break;
        ms.complement(i);
        const double f0 = frac(ms.rhs / best_d);
        double viol = 0.0, norm2 = 0.0;
        bool keep = false;
        if (h < f0 && f0 < 1.0 - h) {
            ms.evaluate(best_d, ms.rhs, -1, 0.0, &viol, &norm2);
            keep = viol > 0.0 && viol * viol > best * norm2 + 1e-10;
        }
        if (keep) best = viol * viol / norm2;
        else ms.complement(i);
    }

    // The cut in column space.
    const double d = best_d;
    const double big_f = ms.rhs / d;
    double r = std::floor(big_f);
    const double f0 = big_f - r;
    for (std::int32_t i = 0; i < ms.nslot; ++i) {
        const double c = ms.scoef[i];
        const double q = ms.integer(i) ? mir_int(c, d, f0) : c / (d * (1.0 - f0));
        if (std::fabs(q) <= 1e-10) continue;
        const std::int32_t j = ms.scol[i];
        const double l = ms.lo(i), u = ms.up(i);
        switch (ms.sflag[i]) {
            case 1:
                cutgen_row_add_coef(out, j, ticks, q);
                r += q * l;
                break;
            case -1:
                cutgen_row_add_coef(out, j, ticks, -q);
                r -= q * u;
                break;
            case 2:
                r += q * l;
                cutgen_row_add_coef(out, ws->vub_link[j], ticks, q * u);
                cutgen_row_add_coef(out, j, ticks, -q);
                break;
            default:  // -2
                r -= q * u;
                cutgen_row_add_coef(out, ws->vub_link[j], ticks, -q * u);
                cutgen_row_add_coef(out, j, ticks, q);
                break;
        }
    }
    out->rhs = r;
    out->status = base->status + 1;
    cutgen_finish_cut(ws, out, x, v, 1e6, false, score, ticks);
    return 0;
}

}  // namespace zelmo
