// A Farkas proof found by bound propagation: on a small problem the rows
// and bounds that make it infeasible are often a short chain (one row
// bounds a column, the next row cannot be met within the bounds it leaves),
// and presolve finds such a chain in a fraction of the time the dual
// simplex takes on the whole problem. The chain is a linear combination of
// rows and bounds, so its multipliers are a proof; the proof's own check
// (margin and rank) then decides whether it already is the IIS, and when
// it is not, the analysis goes on as if propagation had found nothing.
//
// Each bound is tightened at most once, so a derived bound depends only on
// bounds derived before it: the chain is acyclic and its multipliers come
// out in one sweep back through the derivations.
#include <cmath>

#include "analysis/conflict/iis_model.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/block_alloc.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr double kInf = 1e20;
// Derived bounds past this are not worth a link in the chain.
constexpr double kHuge = 1e12;
// A tightening counts only when it moves a bound by this much (relative):
// smaller steps add links of rounding size to the proof.
constexpr double kStep = 1e-6;
// Passes over the rows: a chain longer than this is left to the simplex.
constexpr int kPasses = 8;

// One derived bound: column col's upper (or lower) bound from row row,
// read on its upper side (sign +1, a x <= u) or its lower side (sign -1,
// -a x <= -l).
struct derivation {
    std::int32_t col;
    std::int32_t row;
    std::int32_t sign;
    std::int32_t upper;
};

struct propagation {
    const iis_model* m;
    const iis_row_data& d;
    double* lo;
    double* up;
    // Index of the derivation that set the bound, -1 for the problem's own.
    std::int32_t* lo_why;
    std::int32_t* up_why;
    derivation* der;
    std::int32_t nder = 0;
    // The contradiction: a row side, or a column whose bounds crossed.
    std::int32_t bad_row = -1, bad_sign = 0, bad_col = -1;
    std::uint64_t work = 0;

    // The bound of column j that the side's minimum activity uses.
    double low_bound(std::int32_t j, double g) const { return g > 0 ? lo[j] : up[j]; }

    // One side g x <= h of row i: a contradiction when its minimum
    // activity passes h, else the bounds it implies.
    bool side(std::int32_t i, std::int32_t sign, double h, double tol) {
        double minact = 0.0;
        std::int32_t inf_count = 0, inf_col = -1;
        const std::int64_t b = d.beg[i], e = d.beg[i + 1];
        work += static_cast<std::uint64_t>(e - b);
        for (std::int64_t k = b; k < e; ++k) {
            const double g = sign * d.val[k];
            if (g == 0.0) continue;
            const double v = low_bound(d.ind[k], g);
            if (std::fabs(v) >= kInf) {
                ++inf_count;
                inf_col = d.ind[k];
            } else {
                minact += g * v;
            }
        }
        if (inf_count == 0 && minact > h + tol * (1.0 + std::fabs(h))) {
            bad_row = i;
            bad_sign = sign;
            return true;
        }
        if (inf_count > 1) return false;
        for (std::int64_t k = b; k < e; ++k) {
            const std::int32_t j = d.ind[k];
            const double g = sign * d.val[k];
            if (g == 0.0 || (inf_count == 1 && j != inf_col)) continue;
            const double rest = inf_count == 1 ? minact : minact - g * low_bound(j, g);
            const double bound = (h - rest) / g;
            if (!std::isfinite(bound) || std::fabs(bound) > kHuge) continue;
            if (g > 0) {
                if (up_why[j] >= 0 || bound >= up[j] - kStep * (1.0 + std::fabs(up[j]))) continue;
                up[j] = bound;
                up_why[j] = nder;
                der[nder++] = {j, i, sign, 1};
            } else {
                if (lo_why[j] >= 0 || bound <= lo[j] + kStep * (1.0 + std::fabs(lo[j]))) continue;
                lo[j] = bound;
                lo_why[j] = nder;
                der[nder++] = {j, i, sign, 0};
            }
            if (lo[j] > up[j] + tol * (1.0 + std::fabs(up[j]))) {
                bad_col = j;
                return true;
            }
        }
        return false;
    }

    // Passes over every row side until a contradiction, a pass without
    // change, or the pass limit.
    bool run(double tol) {
        for (int pass = 0; pass < kPasses; ++pass) {
            const std::int32_t before = nder;
            for (std::int32_t i = 0; i < m->nrows; ++i) {
                const char s = d.sense[i];
                if (s != 'G' && side(i, 1, iis_upper_limit(d, i), tol)) return true;
                if (s != 'L' && side(i, -1, -iis_lower_limit(d, i), tol)) return true;
            }
            if (nder == before) return false;
        }
        return false;
    }

    // The row multipliers of the chain (y_i > 0 for an upper side), swept
    // back through the derivations with the weight each one carries.
    void multipliers(double* y, double* weight) {
        for (std::int32_t i = 0; i < m->nrows; ++i) y[i] = 0.0;
        for (std::int32_t t = 0; t < nder; ++t) weight[t] = 0.0;
        // Weight w on the side of row i, pushed to the derived bounds its
        // minimum activity used, all but column skip's.
        auto spread = [&](std::int32_t i, std::int32_t sign, double w, std::int32_t skip, std::int32_t before) {
            y[i] += sign * w;
            for (std::int64_t k = d.beg[i]; k < d.beg[i + 1]; ++k) {
                const std::int32_t j = d.ind[k];
                const double g = sign * d.val[k];
                if (j == skip || g == 0.0) continue;
                const std::int32_t t = g > 0 ? lo_why[j] : up_why[j];
                if (t >= 0 && t < before) weight[t] += w * std::fabs(g);
            }
            work += static_cast<std::uint64_t>(d.beg[i + 1] - d.beg[i]);
        };
        if (bad_row >= 0) {
            spread(bad_row, bad_sign, 1.0, -1, nder);
        } else {
            if (lo_why[bad_col] >= 0) weight[lo_why[bad_col]] += 1.0;
            if (up_why[bad_col] >= 0) weight[up_why[bad_col]] += 1.0;
        }
        for (std::int32_t t = nder - 1; t >= 0; --t) {
            if (weight[t] == 0.0) continue;
            const derivation& r = der[t];
            double gk = 0.0;
            for (std::int64_t k = d.beg[r.row]; k < d.beg[r.row + 1]; ++k)
                if (d.ind[k] == r.col) gk += r.sign * d.val[k];
            spread(r.row, r.sign, weight[t] / std::fabs(gk), r.col, t);
        }
    }
};

}  // namespace

int iis_propagation_proof(zlmenv* env, const iis_model* m, const iis_row_data& d, iis_record** out) {
    *out = nullptr;
    const std::int32_t nr = m->nrows, nc = m->ncols;
    if (nr == 0 || nc == 0) return 0;
    mem_allocator* a = env_allocator(env);
    iis_scratch<double> lo(a, nc), up(a, nc), y(a, nr), z(a, nc), weight(a, 2 * static_cast<std::int64_t>(nc));
    iis_scratch<std::int32_t> lo_why(a, nc), up_why(a, nc);
    iis_scratch<derivation> der(a, 2 * static_cast<std::int64_t>(nc));
    if (lo.p == nullptr || up.p == nullptr || y.p == nullptr || z.p == nullptr || weight.p == nullptr ||
        lo_why.p == nullptr || up_why.p == nullptr || der.p == nullptr)
        return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < nc; ++j) {
        // Crossed bounds of the problem's own are the analysis's first case.
        if (d.lb[j] > d.ub[j]) return 0;
        lo.p[j] = d.lb[j];
        up.p[j] = d.ub[j];
        lo_why.p[j] = up_why.p[j] = -1;
    }
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    propagation p{m, d, lo.p, up.p, lo_why.p, up_why.p, der.p};
    const bool found = p.run(tol);
    if (found) {
        p.multipliers(y.p, weight.p);
        for (std::int32_t j = 0; j < nc; ++j) z.p[j] = 0.0;
        for (std::int32_t i = 0; i < nr; ++i)
            if (y.p[i] != 0.0)
                for (std::int64_t k = d.beg[i]; k < d.beg[i + 1]; ++k) z.p[d.ind[k]] += y.p[i] * d.val[k];
        p.work += static_cast<std::uint64_t>(m->nnz + nr + nc);
    }
    clk_charge(clk_current(env), p.work + 2 * static_cast<std::uint64_t>(nc));
    if (!found) return 0;
    return iis_proof_record(env, m, d, y.p, z.p, tol, out);
}

}  // namespace zelmo
