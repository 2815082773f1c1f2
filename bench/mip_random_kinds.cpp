// Random MIPs that carry every kind of constraint at once: indicators
// (each sense, either trigger value), SOS1 and SOS2 sets, semi-continuous
// and semi-integer columns, min, max and absolute-value constraints,
// piecewise-linear ones, convex quadratic rows and objectives (their
// quadratic part over integer columns, so the enumeration stays a set of
// LPs), free and negative-bounded integers, equations and ranged rows, and
// coefficients from 1e-7 to 1e7. Each draw is built, written to a file,
// read back into a fresh problem and solved there under every setting
// (presolve on and off, 1 and 3 threads, cuts and heuristics at their
// defaults, aggressive or off, restarts provoked, MIP starts feasible,
// infeasible and partial); every point reported is checked against the
// draw itself (bounds, integrality, each row and general constraint, the
// objective as reported) and every optimum against a brute-force
// enumeration on small draws, against the presolve-off road on mid-size
// ones (and, where that road's point holds only within the tolerances,
// against the same road solved at 1e-9). The enumeration is tight (1e-9): a
// point that holds on the draw within the checks' tolerances where it finds
// none, like one that gains on its optimum within them, or one that loses
// only to an optimum that holds within them where its own point holds at
// 1e-9, is counted apart, not as a fault; so is one that holds at 1e-9 and
// loses to an optimum whose LP basis, its point computed again in long
// double, leaves a row or bound (the optimum stands only within the LP's
// tolerance), and one whose point holds within the checks' tolerances and
// loses to such an optimum no more than the best enumeration optimum that
// stands exactly does (it holds at 1e-9 and its basis stays on its rows in
// long double), or loses to it where no enumeration optimum stands exactly;
// so is an infeasible claim where no enumeration optimum stands exactly.
// A minimum or maximum read back from the file is held as the file writes
// it (rows and implications, each at its own tolerance).
//
//   mip_random_kinds [-mid] [-threads=1,3] [-setting=NAME] [-keep] SEED [COUNT [DRAW]]
//
// COUNT draws (default 200) from SEED; with DRAW only that draw, its model
// kept in rkind-SEED-DRAW.lp (an enumeration LP that ends without a verdict
// in rkind-SEED-DRAW-enum.lp) and each run's answer printed. The exit
// status is the number of faults (capped at 255).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "zelmo/zelmo.h"

#include "mip_random_kinds.hpp"

using namespace rkind;

namespace {

// ---------------------------------------------------------------- checking

constexpr double kInteg = 1e-5;
// The feasibility tolerance of the checks; widened for a point the search
// owns up to.
double feas_tol = 1e-6;

// scale, when given, replaces the row's own tolerance factor max(1, |rhs|,
// its terms).
bool row_holds(const krow& r, const std::vector<double>& x, double extra = 0, double extra_size = 0,
               double scale = -1) {
    double s = extra, size = extra_size;
    for (std::size_t j = 0; j < r.a.size(); ++j) s += r.a[j] * x[j], size += std::fabs(r.a[j] * x[j]);
    const double t = feas_tol * (scale >= 0 ? scale : std::max({1.0, std::fabs(r.rhs), size}));
    switch (r.sense) {
        case 'L': return s <= r.rhs + t;
        case 'G': return s >= r.rhs - t;
        case 'E': return std::fabs(s - r.rhs) <= t;
        default: return s >= r.rhs - t && s <= r.rhs + r.range + t;
    }
}

// The tolerance factor of an indicator's row as the library holds it. An
// indicator over one column becomes a bound on it, rhs / a at max(1, |rhs /
// a|): |a| x that in the row's units. Over more columns it becomes a column
// y = a x / s (s = max(1, the entries' mean magnitude)) bounded by rhs / s
// at max(1, |rhs| / s), its defining row held at max(1, |rhs| / s, its
// largest term / s): the user's row may miss by s times the sum of the two.
// Never stricter than any other row.
double indicator_scale(const krow& r, const std::vector<double>& x) {
    double sum = 0, size = 0, top = 0, only = 0;
    int n = 0;
    for (std::size_t j = 0; j < r.a.size(); ++j) {
        if (r.a[j] == 0) continue;
        const double term = std::fabs(r.a[j] * x[j]);
        ++n, sum += std::fabs(r.a[j]), only = std::fabs(r.a[j]), size += term, top = std::max(top, term);
    }
    const double b = std::fabs(r.rhs), own = std::max({1.0, b, size});
    if (n <= 1) return std::max(own, std::max(only, b));
    const double s = std::max(1.0, sum / n);
    return std::max(own, std::max(s, b) + std::max({s, b, top}));
}

// The point comes from the problem read back from the draw's file. No file
// format carries a minimum or a maximum: the writer puts down its rewriting
// (a row y <= e_k per operand, an implication z_k = 1 -> e_k - y <= 0 per
// choice binary, a row of the binaries), and the library holds that
// problem's implications at the size its own rewriting of an indicator
// meets them (indicator_scale), which is wider than a row's. A result read
// from such a point may sit on the far side of its operands by that much
// (1317/297: y = -1.5000002 under an operand of -1.4999981, the operand's
// implication missed by 2.1e-6 of the 5e-6 its terms allow).
bool minmax_from_file = false;

// Whether some operand's implication of the file's rewriting holds at x,
// so that the result, beyond its operands, still meets the file.
bool minmax_file_holds(const kminmax& g, const std::vector<double>& x) {
    auto holds = [&](krow r) { return row_holds(r, x, 0, 0, indicator_scale(r, x)); };
    for (const auto& e : g.exprs) {
        krow r;
        r.a = e;
        r.a[g.y] -= 1;
        r.sense = g.max ? 'G' : 'L';
        if (holds(r)) return true;
    }
    krow c;
    c.a.assign(x.size(), 0.0);
    c.a[g.y] = 1;
    c.rhs = g.constant;
    c.sense = g.max ? 'L' : 'G';
    return holds(c);
}

// The first way x fails the draw, empty when it satisfies it.
std::string violation_at(const kmodel& m, const std::vector<double>& x);

std::string violation(const kmodel& m, const std::vector<double>& x, double widen = 1.0) {
    const double kept = feas_tol;
    feas_tol = 1e-6 * widen;
    std::string v = violation_at(m, x);
    feas_tol = kept;
    return v;
}

// The point moved onto its bounds exactly (a semi-continuous column near
// zero to zero) and its integers onto their integers, and whether every
// row, set and constraint holds there at 1e-9: a bound's own tolerance
// under an entry of 4e6 moves a row by more than a unit of 1e-7 does, and
// so does the integrality tolerance under entries of 400 (-mid 1466/183:
// x5 = -1.999998 gained 1.79 on the presolve-off road, and with x5 at -2
// the point's integers leave no point at 1e-9), so a tight check must not
// lean on either. The point's worth there, in *worth when given.
bool holds_clipped(const kmodel& m, std::vector<double> x, double* worth = nullptr) {
    if (static_cast<int>(x.size()) != m.n()) return false;
    for (int j = 0; j < m.n(); ++j) {
        const bool off = (m.type[j] == 'S' || m.type[j] == 'N') && std::fabs(x[j]) <= 1e-6;
        if (off) {
            x[j] = 0;
            continue;
        }
        if (m.integer(j)) x[j] = std::round(x[j]);
        if (m.lb[j] > -kInf) x[j] = std::max(x[j], m.lb[j]);
        if (m.ub[j] < kInf) x[j] = std::min(x[j], m.ub[j]);
    }
    if (worth != nullptr) *worth = value(m, x);
    return violation(m, x, 0.001).empty();
}

// The point holds at 1e-9 on its exact bounds and is worth there what it
// is worth as it stands: a column of range 2e-6 under an objective entry of
// 3e6, 7.5e-7 beyond its bound (within the bound's tolerance), gains 2.25
// units that no point of the draw has.
bool holds_tight(const kmodel& m, const std::vector<double>& x) {
    double worth = 0;
    if (!holds_clipped(m, x, &worth)) return false;
    const double v = value(m, x);
    return std::fabs(worth - v) <= 1e-6 * std::max(1.0, std::fabs(v));
}

std::string violation_at(const kmodel& m, const std::vector<double>& x) {
    if (static_cast<int>(x.size()) != m.n()) return "solution size";
    auto tol = [](double v) { return feas_tol * std::max(1.0, std::fabs(v)); };
    for (int j = 0; j < m.n(); ++j) {
        if (!std::isfinite(x[j])) return "column " + std::to_string(j) + " not finite";
        const char t = m.type[j];
        const bool off = (t == 'S' || t == 'N') && std::fabs(x[j]) <= feas_tol * (1 + 1e-9);
        const double lb = m.lb[j] <= -kInf ? -INFINITY : m.lb[j], ub = m.ub[j] >= kInf ? INFINITY : m.ub[j];
        if (!off && (x[j] < lb - tol(lb) || x[j] > ub + tol(ub))) return "bounds of column " + std::to_string(j);
        if (m.integer(j) && std::fabs(x[j] - std::round(x[j])) > kInteg)
            return "integrality of column " + std::to_string(j);
    }
    for (std::size_t i = 0; i < m.rows.size(); ++i)
        if (!row_holds(m.rows[i], x)) return "row " + std::to_string(i);
    for (std::size_t k = 0; k < m.inds.size(); ++k) {
        const kindicator& ind = m.inds[k];
        const bool active = (x[ind.z] > 0.5) != (ind.complemented != 0);
        if (active && !row_holds(ind.row, x, 0, 0, indicator_scale(ind.row, x)))
            return "indicator " + std::to_string(k);
    }
    // A set member counts as nonzero beyond the integrality tolerance, as
    // the library reads its sets when it checks and branches on them (a
    // member at 2.4e-6 beside one at 2 is at zero there), scaled with the
    // check's own tolerance.
    const double member_tol = feas_tol * (kInteg / 1e-6);
    for (std::size_t k = 0; k < m.sets.size(); ++k) {
        const kset& s = m.sets[k];
        std::vector<int> nz;
        for (std::size_t q = 0; q < s.members.size(); ++q)
            if (std::fabs(x[s.members[q]]) > member_tol) nz.push_back(static_cast<int>(q));
        const bool ok = s.type == '1' ? nz.size() <= 1 : nz.size() <= 1 || (nz.size() == 2 && nz[1] == nz[0] + 1);
        if (!ok) return "set " + std::to_string(k);
    }
    for (std::size_t k = 0; k < m.pwls.size(); ++k) {
        const kpwl& f = m.pwls[k];
        const double want = pwl_value(f, x[f.x]);
        double slope = 0, anchor = 0;
        for (std::size_t q = 0; q + 1 < f.bx.size(); ++q)
            if (x[f.x] <= f.bx[q + 1] || q + 2 == f.bx.size()) {
                slope = (f.by[q + 1] - f.by[q]) / (f.bx[q + 1] - f.bx[q]);
                anchor = std::max(std::fabs(f.by[q]), std::fabs(slope * f.bx[q]));
                break;
            }
        const double terms = std::max({std::fabs(x[f.y]), std::fabs(slope * x[f.x]), anchor});
        // The floor of 1e-5 moves with the check, as every other test
        // does: wider for an answer that owns up to unscaled
        // infeasibilities, a thousandth of it at 1e-9. Left at 1e-5 there,
        // a result 2.5e-6 off its function (within the library's 1e-6 of
        // its terms of 3) held at 1e-9 and its 3.9e-5 gained through that
        // miss read as a wrong answer (-mid 1471/32).
        const double floor = 1e-5 * (feas_tol / 1e-6);
        if (std::fabs(x[f.y] - want) > std::max(floor * std::max(1.0, std::fabs(want)), feas_tol * terms))
            return "piecewise-linear constraint " + std::to_string(k);
    }
    for (std::size_t k = 0; k < m.minmaxes.size(); ++k) {
        const kminmax& g = m.minmaxes[k];
        double v = g.constant, size = std::fabs(g.constant);
        for (const auto& e : g.exprs) {
            const double at = dot(e, x);
            v = g.max ? std::max(v, at) : std::min(v, at);
            for (int j = 0; j < m.n(); ++j) size = std::max(size, std::fabs(e[j] * x[j]));
        }
        // An equation y = e_k(x) at the operand that attains, held to the
        // rows' tolerance of its largest term.
        const double miss = x[g.y] - v;
        const bool beyond = g.max ? miss > 0 : miss < 0;  // on the implications' side
        if (std::fabs(miss) > feas_tol * std::max({1.0, size, std::fabs(v), std::fabs(x[g.y])}) &&
            !(beyond && minmax_from_file && minmax_file_holds(g, x)))
            return std::string(g.max ? "max" : "min") + " constraint " + std::to_string(k);
    }
    for (std::size_t k = 0; k < m.abses.size(); ++k) {
        const kabs& g = m.abses[k];
        if (std::fabs(x[g.y] - std::fabs(x[g.x])) > feas_tol * std::max({1.0, std::fabs(x[g.x]), std::fabs(x[g.y])}))
            return "abs constraint " + std::to_string(k);
    }
    for (std::size_t k = 0; k < m.qrows.size(); ++k) {
        const kqrow& r = m.qrows[k];
        double size = 0;
        for (std::size_t q = 0; q < r.qv.size(); ++q) size += std::fabs(r.qv[q] * x[r.qi[q]] * x[r.qj[q]]);
        if (!row_holds(r.lin, x, quad_row(r, x), size)) return "quadratic row " + std::to_string(k);
    }
    return "";
}

// ---------------------------------------------------------------- enumeration

struct optimum {
    bool feasible = false, unbounded = false;
    double value = 0;
    std::vector<double> x;
    std::string fault;
    long long lps = 0;
    long long off = 0;  // LP optima the check refused
    long long loose = 0;  // LPs that reached an optimum only at the default tolerances
    // The best of the points that hold at 1e-9 as well: an LP solved at
    // the default tolerances may reach an optimum only through them (a
    // 1e-7 entry missed by 1.5e-7), which an exact search cannot reach.
    bool tight_feasible = false;
    double tight_value = 0;
    std::vector<double> tight_x;
    // The optimum's LP basis, its point computed again in long double,
    // leaves a row or a bound: the optimum stands only within the LP's
    // tolerance (1e-7 x5 = 2e-13 met at x5 = 0 by 2e-13, where x5 = 2e-6
    // costs 10), and may move by any amount with it.
    bool moves = false;
    // The optimum's basis stays on its rows, but its vertex, there computed
    // again, is worth another value beyond the judge's slack (vertex_value):
    // the LP's point is that vertex only within rounding, and its value
    // holds no exact point to the search.
    bool off_vertex = false;
    double vertex_value = 0;
    // The best of the LP optima that stand exactly: they hold at 1e-9 and
    // their basis, computed again in long double, stays on its rows and
    // bounds. Each is worth what its vertex so computed is worth. No exact
    // optimum of the draw is worse.
    bool sound_feasible = false;
    double sound_value = 0;
};

// A vertex's miss that is no rounding: the vertex is computed in quadruple
// precision (34 digits), so what it misses by is the draw's own, and a miss
// below half a unit in the last place of the row's or bound's size is below
// what the draw's doubles can place (1972/224: an optimum's row of size 12
// missed by 2.7e-16 stands as exactly as any double point can), while one
// of several units is a real miss. In long double (19 digits) the share had
// to be 1e-15 for rounding, and an enumeration optimum that missed its row
// by 1.25e-14 of a size of 18 passed as exact (1801/244) on a draw exactly
// infeasible: the row's miss, carried through a 1e-7 entry, asks 2.0006e-6
// of a column bounded by 2e-6.
constexpr __float128 kVertexRounding = 0x1p-53;

// Whether the basic point of an LP's basis, computed in quadruple precision
// from the data, leaves its rows or bounds by more than rounding
// (kVertexRounding of each row's or bound's size). Columns off the basis
// sit at the bound their status names; a basis that is no square one counts as leaving. When it
// stays, point (if given) gets that vertex's columns.
bool basis_leaves(int nc, int nr, const std::vector<int>& beg, const std::vector<int>& cnt,
                  const std::vector<int>& ind, const std::vector<double>& val, const std::vector<__float128>& rhs,
                  const std::vector<char>& sense, const std::vector<double>& l, const std::vector<double>& u,
                  const std::vector<int>& cstat, const std::vector<int>& rstat, std::vector<double>* point = nullptr) {
    using ld = __float128;
    const auto mag = [](ld v) { return v < 0 ? -v : v; };
    std::vector<ld> xv(static_cast<std::size_t>(nc), 0);
    std::vector<int> basic;  // columns, then nc + i for row i's slack
    for (int k = 0; k < nc; ++k) {
        if (cstat[k] == ZLM_BASIC) basic.push_back(k);
        else if (cstat[k] == ZLM_AT_UPPER) xv[k] = u[k];
        else if (cstat[k] == ZLM_AT_LOWER) xv[k] = l[k];
        else return true;  // a superbasic column: no vertex to check
    }
    for (int i = 0; i < nr; ++i)
        if (rstat[i] == ZLM_BASIC) basic.push_back(nc + i);
    if (static_cast<int>(basic.size()) != nr) return true;
    // a x + s = rhs: the dense basis matrix and the right-hand side.
    std::vector<std::vector<ld>> b(static_cast<std::size_t>(nr), std::vector<ld>(static_cast<std::size_t>(nr) + 1, 0));
    std::vector<ld> size(static_cast<std::size_t>(nr), 0);
    for (int i = 0; i < nr; ++i) b[i][nr] = rhs[i], size[i] = mag(rhs[i]);
    for (int k = 0; k < nc; ++k)
        for (int p = beg[k]; p < beg[k] + cnt[k]; ++p) {
            const int i = ind[p];
            size[i] += mag(static_cast<ld>(val[p]) * xv[k]);
            if (cstat[k] != ZLM_BASIC) b[i][nr] -= static_cast<ld>(val[p]) * xv[k];
        }
    for (int q = 0; q < nr; ++q) {
        const int k = basic[q];
        if (k >= nc) {
            b[k - nc][q] = 1;
            continue;
        }
        for (int p = beg[k]; p < beg[k] + cnt[k]; ++p) b[ind[p]][q] = val[p];
    }
    for (int c = 0; c < nr; ++c) {  // Gaussian elimination, partial pivoting
        int piv = c;
        for (int r = c + 1; r < nr; ++r)
            if (mag(b[r][c]) > mag(b[piv][c])) piv = r;
        if (b[piv][c] == 0) return true;
        std::swap(b[c], b[piv]);
        for (int r = 0; r < nr; ++r) {
            if (r == c || b[r][c] == 0) continue;
            const ld f = b[r][c] / b[c][c];
            for (int q = c; q <= nr; ++q) b[r][q] -= f * b[c][q];
        }
    }
    std::vector<ld> zs(static_cast<std::size_t>(nr));
    for (int q = 0; q < nr; ++q) {
        zs[q] = b[q][nr] / b[q][q];
        const int k = basic[q];
        if (k < nc)  // the basic columns' terms count in their rows' sizes too
            for (int p = beg[k]; p < beg[k] + cnt[k]; ++p) size[ind[p]] += mag(static_cast<ld>(val[p]) * zs[q]);
    }
    for (int q = 0; q < nr; ++q) {
        const ld z = zs[q];
        const int k = basic[q];
        if (k < nc) {
            const ld lo = l[k], hi = u[k];
            if ((l[k] > -kInf && z < lo - kVertexRounding * std::max<ld>(1, mag(lo))) ||
                (u[k] < kInf && z > hi + kVertexRounding * std::max<ld>(1, mag(hi))))
                return true;
        } else {
            const int i = k - nc;
            const ld tol = kVertexRounding * std::max<ld>(1, size[i]);
            // The slack s = rhs - a x: >= 0 on a 'L' row, <= 0 on 'G', 0 on 'E'.
            if ((sense[i] == 'L' && z < -tol) || (sense[i] == 'G' && z > tol) || (sense[i] == 'E' && mag(z) > tol))
                return true;
        }
    }
    if (point != nullptr) {
        for (int q = 0; q < nr; ++q)
            if (basic[q] < nc) xv[basic[q]] = zs[q];
        point->resize(xv.size());
        for (std::size_t k = 0; k < xv.size(); ++k) (*point)[k] = static_cast<double>(xv[k]);
    }
    return false;
}

// Every integer value, semi-continuous side, set member (adjacent pair for
// SOS2), piecewise segment, min/max operand that attains and sign of each
// abs operand; for each combination an LP over the continuous columns
// left (the quadratic parts are constants once the integers are fixed).
struct choice {
    int column = -1, set = -1, pwl = -1, minmax = -1, abs = -1;
    std::vector<double> values;
    int count = 0;
};

std::vector<choice> choices_of(const kmodel& m) {
    std::vector<choice> cs;
    for (int j = 0; j < m.n(); ++j) {
        choice c;
        c.column = j;
        if (m.integer(j)) {
            if (m.type[j] == 'N') c.values.push_back(0);
            for (double v = m.elb[j]; v <= m.eub[j] + 1e-9; v += 1) c.values.push_back(v);
            c.count = static_cast<int>(c.values.size());
        } else if (m.type[j] == 'S') {
            c.count = 2;
        } else {
            continue;
        }
        cs.push_back(c);
    }
    for (std::size_t k = 0; k < m.sets.size(); ++k) {
        choice c;
        c.set = static_cast<int>(k);
        const int size = static_cast<int>(m.sets[k].members.size());
        c.count = m.sets[k].type == '1' ? size : size - 1;
        cs.push_back(c);
    }
    for (std::size_t k = 0; k < m.pwls.size(); ++k) {
        choice c;
        c.pwl = static_cast<int>(k);
        c.count = static_cast<int>(m.pwls[k].bx.size()) - 1;
        cs.push_back(c);
    }
    for (std::size_t k = 0; k < m.minmaxes.size(); ++k) {
        choice c;
        c.minmax = static_cast<int>(k);
        c.count = static_cast<int>(m.minmaxes[k].exprs.size()) + 1;
        cs.push_back(c);
    }
    for (std::size_t k = 0; k < m.abses.size(); ++k) {
        choice c;
        c.abs = static_cast<int>(k);
        c.count = 2;
        cs.push_back(c);
    }
    return cs;
}

double combinations(const kmodel& m) {
    double c = 1;
    for (const choice& q : choices_of(m)) c *= q.count;
    return c;
}

// Where an enumeration LP without a verdict is written (empty: nowhere).
std::string undecided_lp_file;
// Where each enumeration LP that ends without a verdict at 1e-9 is written
// (RKIND_DUMP_TIGHT, a folder; empty: nowhere), named by seed, draw and
// its count in the draw, and how many ended so.
std::string tight_dump_dir, tight_dump_label;
long long tight_undecided = 0;

optimum enumerate(ZLMENVptr env, const kmodel& m) {
    optimum best;
    const int n = m.n();
    const std::vector<choice> cs = choices_of(m);
    std::vector<int> at(cs.size(), 0);
    std::vector<double> x(static_cast<std::size_t>(n), 0.0);
    ZLMLPptr lp = nullptr;
    int status = 0;
    for (;;) {
        std::vector<double> lo = m.lb, hi = m.ub;
        std::vector<krow> extra;
        auto unit = [n](int j, double coef) {
            krow r;
            r.a.assign(static_cast<std::size_t>(n), 0.0);
            r.a[j] = coef;
            return r;
        };
        for (std::size_t q = 0; q < cs.size(); ++q) {
            const choice& c = cs[q];
            if (c.column >= 0 && !c.values.empty()) {
                lo[c.column] = hi[c.column] = c.values[at[q]];
            } else if (c.column >= 0) {
                if (at[q] == 0) lo[c.column] = hi[c.column] = 0;
            } else if (c.set >= 0) {
                const kset& s = m.sets[c.set];
                for (int k = 0; k < static_cast<int>(s.members.size()); ++k)
                    if (k != at[q] && !(s.type == '2' && k == at[q] + 1)) lo[s.members[k]] = hi[s.members[k]] = 0;
            } else if (c.pwl >= 0) {
                const kpwl& f = m.pwls[c.pwl];
                const int s = at[q];
                lo[f.x] = std::max(lo[f.x], f.bx[s]);
                hi[f.x] = std::min(hi[f.x], f.bx[s + 1]);
                const double slope = (f.by[s + 1] - f.by[s]) / (f.bx[s + 1] - f.bx[s]);
                krow r = unit(f.y, 1);
                r.a[f.x] = -slope;
                r.sense = 'E';
                r.rhs = f.by[s] - slope * f.bx[s];
                extra.push_back(r);
            } else if (c.minmax >= 0) {
                const kminmax& g = m.minmaxes[c.minmax];
                const int k = at[q];
                const double sign = g.max ? 1 : -1;  // y >= every operand (max) or <= (min)
                for (std::size_t e = 0; e <= g.exprs.size(); ++e) {
                    krow r = unit(g.y, 1);
                    if (e < g.exprs.size())
                        for (int j = 0; j < n; ++j) r.a[j] -= g.exprs[e][j];
                    r.rhs = e < g.exprs.size() ? 0 : g.constant;
                    r.sense = static_cast<int>(e) == k ? 'E' : sign > 0 ? 'G' : 'L';
                    extra.push_back(r);
                }
            } else {
                const kabs& g = m.abses[c.abs];
                krow s = unit(g.x, 1);
                s.sense = at[q] == 0 ? 'G' : 'L';
                extra.push_back(s);
                krow r = unit(g.y, 1);
                r.a[g.x] += at[q] == 0 ? -1 : 1;
                r.sense = 'E';
                extra.push_back(r);
            }
        }
        bool empty = false;
        std::vector<int> cols;
        for (int j = 0; j < n; ++j) {
            if (lo[j] > hi[j] + 1e-12) empty = true;
            if (lo[j] < hi[j]) cols.push_back(j);
            else x[j] = lo[j];
        }
        if (!empty) {
            // Rows that bind here; ranged rows as two.
            std::vector<krow> binding;
            // Each binding row's side as the draw gives it, in quadruple
            // precision, for the exactness check of an optimum's vertex: a
            // side made in double here (a quadratic row's constant part, a
            // range's far end, the fixed columns' terms taken off) carries
            // a rounding of its own, which the check would take for a miss
            // of the draw's or hide one by.
            std::vector<__float128> exact_rhs;
            auto add = [&binding, &exact_rhs](const krow& r) {
                if (r.sense != 'R') {
                    binding.push_back(r);
                    exact_rhs.push_back(static_cast<__float128>(r.rhs));
                    return;
                }
                krow a = r, b = r;
                a.sense = 'G';
                b.sense = 'L';
                b.rhs = r.rhs + r.range;
                binding.push_back(a), binding.push_back(b);
                exact_rhs.push_back(static_cast<__float128>(r.rhs));
                exact_rhs.push_back(static_cast<__float128>(r.rhs) + static_cast<__float128>(r.range));
            };
            for (const krow& r : m.rows) add(r);
            for (const kindicator& ind : m.inds)
                if ((lo[ind.z] > 0.5) != (ind.complemented != 0)) add(ind.row);
            for (const krow& r : extra) add(r);
            for (const kqrow& r : m.qrows) {
                krow l = r.lin;
                l.rhs -= quad_row(r, x);  // its columns are all fixed
                __float128 q = 0;
                for (std::size_t k = 0; k < r.qv.size(); ++k)
                    q += static_cast<__float128>(r.qv[k]) * x[r.qi[k]] * x[r.qj[k]];
                binding.push_back(l);  // as add does, its side from the draw's
                exact_rhs.push_back(static_cast<__float128>(r.lin.rhs) - q);
                if (l.sense == 'R') {
                    binding.back().sense = 'G';
                    krow b = l;
                    b.sense = 'L';
                    b.rhs = l.rhs + l.range;
                    binding.push_back(b);
                    exact_rhs.push_back(static_cast<__float128>(r.lin.rhs) + static_cast<__float128>(r.lin.range) - q);
                }
            }
            if (cols.empty()) {
                bool ok = true;
                for (const krow& r : binding) {
                    const double s = dot(r.a, x);
                    ok = ok && (r.sense == 'L'   ? s <= r.rhs + 1e-9
                                : r.sense == 'G' ? s >= r.rhs - 1e-9
                                                 : std::fabs(s - r.rhs) <= 1e-9);
                }
                const double v = value(m, x);
                if (ok && (!best.feasible || v < best.value)) best.feasible = true, best.value = v, best.x = x;
            } else {
                const int nc = static_cast<int>(cols.size()), nr = static_cast<int>(binding.size());
                std::vector<double> c(nc), l(nc), u(nc), rhs(nr + 1), val;
                std::vector<char> sense(nr + 1);
                std::vector<int> beg(nc), cnt(nc), ind;
                for (int k = 0; k < nc; ++k) c[k] = m.obj[cols[k]], l[k] = lo[cols[k]], u[k] = hi[cols[k]];
                for (int i = 0; i < nr; ++i) {
                    sense[i] = binding[i].sense;
                    rhs[i] = binding[i].rhs;
                    for (int j = 0; j < n; ++j)
                        if (lo[j] >= hi[j]) {
                            rhs[i] -= binding[i].a[j] * x[j];
                            exact_rhs[i] -= static_cast<__float128>(binding[i].a[j]) * x[j];
                        }
                }
                for (int k = 0; k < nc; ++k) {
                    beg[k] = static_cast<int>(ind.size());
                    for (int i = 0; i < nr; ++i)
                        if (binding[i].a[cols[k]] != 0) ind.push_back(i), val.push_back(binding[i].a[cols[k]]);
                    cnt[k] = static_cast<int>(ind.size()) - beg[k];
                }
                ind.push_back(0), val.push_back(0);
                lp = ZLMcreateprob(env, &status, "enumeration");
                const int rc = ZLMcopylp(env, lp, nc, nr, ZLM_MIN, c.data(), rhs.data(), sense.data(), beg.data(),
                                         cnt.data(), ind.data(), val.data(), l.data(), u.data(), nullptr);
                const int opt = rc == 0 ? ZLMlpopt(env, lp) : rc;
                if (opt == 0) {
                    ++best.lps;
                    int stat = ZLMgetstat(env, lp);
                    // Entries of 1e7 beside 1e-7 may keep the simplex from
                    // 1e-9: once more at the default tolerances, from where
                    // it stopped; its optimum still has to pass the check
                    // at a tenth of the tolerance below.
                    // So may an optimum that holds only in the scaled
                    // problem (status 5): the same retry, and without
                    // scaling when that still ends there.
                    if (stat == ZLM_STAT_NUM_BEST || stat == ZLM_STAT_OPTIMAL_INFEAS) {
                        ++tight_undecided;
                        if (!tight_dump_dir.empty()) {
                            const std::string f = tight_dump_dir + "/" + tight_dump_label + "-" +
                                                  std::to_string(best.lps) + "-s" + std::to_string(stat) + ".lp";
                            ZLMwriteprob(env, lp, f.c_str(), "LP");
                        }
                        double rhs_tol = 0, opt_tol = 0;
                        ZLMgetdblparam(env, ZLM_PARAM_EPRHS, &rhs_tol);
                        ZLMgetdblparam(env, ZLM_PARAM_EPOPT, &opt_tol);
                        ZLMsetdblparam(env, ZLM_PARAM_EPRHS, 1e-6);
                        ZLMsetdblparam(env, ZLM_PARAM_EPOPT, 1e-6);
                        if (ZLMlpopt(env, lp) == 0) stat = ZLMgetstat(env, lp);
                        if (stat == ZLM_STAT_OPTIMAL_INFEAS) {
                            int scaling = 0;
                            ZLMgetintparam(env, ZLM_PARAM_SCAIND, &scaling);
                            ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
                            if (ZLMlpopt(env, lp) == 0) stat = ZLMgetstat(env, lp);
                            ZLMsetintparam(env, ZLM_PARAM_SCAIND, scaling);
                        }
                        ZLMsetdblparam(env, ZLM_PARAM_EPRHS, rhs_tol);
                        ZLMsetdblparam(env, ZLM_PARAM_EPOPT, opt_tol);
                        if (stat != ZLM_STAT_NUM_BEST && stat != ZLM_STAT_OPTIMAL_INFEAS) ++best.loose;
                    }
                    if (stat == ZLM_STAT_OPTIMAL) {
                        std::vector<double> y(nc);
                        ZLMgetx(env, lp, y.data(), 0, nc - 1);
                        for (int k = 0; k < nc; ++k) x[cols[k]] = y[k];
                        const double v = value(m, x);
                        // The LP's point within its tolerances: one that
                        // a column of range 3e-6 under an entry of 3e6
                        // lets gain a whole unit is no optimum of the
                        // draw, and the enumeration takes only points its
                        // own check passes at a tenth of the tolerance.
                        if (violation(m, x, 0.1).empty() && holds_tight(m, x) &&
                            (!best.tight_feasible || v < best.tight_value))
                            best.tight_feasible = true, best.tight_value = v, best.tight_x = x;
                        // The vertex of the LP's basis, computed in long
                        // double, where it stays on its rows and bounds,
                        // and what it is worth: the LP's point may sit off
                        // it by its rounding, and through an entry of 1e-7
                        // beside one of 3e6 that is worth units of
                        // objective (1792/41: x4 = (3.00000000000005 - 3
                        // x3) / 1e-7 at 5.029e-7 for the vertex's 5.018e-7,
                        // -7.008743 for the vertex's -7.005462).
                        std::vector<int> cstat(nc), rstat(nr + 1);
                        std::vector<double> vertex;
                        const bool leaves = ZLMgetbase(env, lp, cstat.data(), rstat.data()) != 0 ||
                                            basis_leaves(nc, nr, beg, cnt, ind, val, exact_rhs, sense, l, u, cstat, rstat,
                                                         &vertex);
                        double at_vertex = v;
                        if (!leaves) {
                            std::vector<double> xe = x;
                            for (int k = 0; k < nc; ++k) xe[cols[k]] = vertex[k];
                            at_vertex = value(m, xe);
                        }
                        if (violation(m, x, 0.1).empty() && holds_tight(m, x) && !leaves &&
                            (!best.sound_feasible || at_vertex < best.sound_value))
                            best.sound_feasible = true, best.sound_value = at_vertex;
                        if (violation(m, x, 0.1).empty() && (!best.feasible || v < best.value)) {
                            best.feasible = true, best.value = v, best.x = x;
                            best.moves = leaves;
                            best.off_vertex = !leaves && std::fabs(at_vertex - v) > 1e-5 * std::max(1.0, std::fabs(v));
                            best.vertex_value = at_vertex;
                        }
                        else if (!violation(m, x, 0.1).empty())
                            ++best.off;
                    } else if (stat == ZLM_STAT_UNBOUNDED) {
                        best.unbounded = true;
                    } else if (stat != ZLM_STAT_INFEASIBLE) {
                        best.fault = "enumeration LP status " + std::to_string(stat);
                        if (!undecided_lp_file.empty() &&
                            ZLMwriteprob(env, lp, undecided_lp_file.c_str(), "LP") == 0)
                            best.fault += " (the LP in " + undecided_lp_file + ")";
                    }
                } else {
                    best.fault = std::string("enumeration LP failed (") + (rc != 0 ? "copy " : "solve ") +
                                 std::to_string(opt) + ")";
                    if (rc == 0 && !undecided_lp_file.empty() &&
                        ZLMwriteprob(env, lp, undecided_lp_file.c_str(), "LP") == 0)
                        best.fault += " (the LP in " + undecided_lp_file + ")";
                }
                ZLMfreeprob(env, &lp);
            }
        }
        std::size_t q = 0;
        while (q < cs.size() && at[q] == cs[q].count - 1) at[q++] = 0;
        if (q == cs.size()) break;
        ++at[q];
    }
    return best;
}

// ---------------------------------------------------------------- settings

enum class road { mipopt, start_feasible, start_infeasible, start_partial };

struct setting {
    const char* name;
    std::vector<std::pair<int, long long>> params;
    int threads = 1;
    road how = road::mipopt;
    bool from_file = false;  // solve the problem read back from the draw's file
    double feasibility = 0;  // the feasibility tolerance when above 0
};

// Hidden: the node count after which the search presolves its problem
// again and starts over; small values provoke restarts on tiny trees.
constexpr int kRestartNodes = 2116;

const std::vector<setting>& settings() {
    static const std::vector<std::pair<int, long long>> cuts = {
        {ZLM_PARAM_COVERS, 3},      {ZLM_PARAM_GUBCOVERS, 2},    {ZLM_PARAM_FLOWCOVERS, 2}, {ZLM_PARAM_CLIQUES, 3},
        {ZLM_PARAM_FRACCUTS, 2},    {ZLM_PARAM_MIRCUTS, 2},      {ZLM_PARAM_FLOWPATHS, 2},  {ZLM_PARAM_DISJCUTS, 3},
        {ZLM_PARAM_IMPLBD, 2},      {ZLM_PARAM_LOCALIMPLBD, 3},  {ZLM_PARAM_ZEROHALFCUTS, 2},
        {ZLM_PARAM_MCFCUTS, 2},     {ZLM_PARAM_LANDPCUTS, 3},    {ZLM_PARAM_HEURFREQ, 1},
        {ZLM_PARAM_RINSHEUR, 1},    {ZLM_PARAM_FPHEUR, 1},       {ZLM_PARAM_PROBE, 3}};
    static const std::vector<std::pair<int, long long>> off = {
        {ZLM_PARAM_HEURFREQ, -1}, {ZLM_PARAM_RINSHEUR, -1}, {ZLM_PARAM_FPHEUR, -1}, {ZLM_PARAM_CUTPASS, -1}};
    auto with = [](std::vector<std::pair<int, long long>> a, std::vector<std::pair<int, long long>> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    static const std::vector<setting> all = {
        {"presolve off", {{ZLM_PARAM_PREIND, 0}}},  // the second road: first
        {"defaults", {}},
        {"defaults, 3 threads", {}, 3},
        {"presolve off, 3 threads", {{ZLM_PARAM_PREIND, 0}}, 3},
        {"aggressive", cuts},
        {"aggressive, 3 threads", cuts, 3},
        {"aggressive, presolve off", with(cuts, {{ZLM_PARAM_PREIND, 0}})},
        {"cuts and heuristics off", off},
        {"cuts and heuristics off, 3 threads", off, 3},
        {"restarts", {{ZLM_PARAM_REPEATPRESOLVE, 3}, {kRestartNodes, 1}}},
        {"restarts, 3 threads", {{ZLM_PARAM_REPEATPRESOLVE, 3}, {kRestartNodes, 1}}, 3},
        {"restarts, aggressive", with(cuts, {{ZLM_PARAM_REPEATPRESOLVE, 3}, {kRestartNodes, 2}})},
        {"node presolve, depth-first", {{ZLM_PARAM_PRESLVND, 2}, {ZLM_PARAM_NODESEL, 0}}},
        {"from the file", {}, 1, road::mipopt, true},
        {"from the file, presolve off, 3 threads", {{ZLM_PARAM_PREIND, 0}}, 3, road::mipopt, true},
        {"start feasible", {}, 1, road::start_feasible},
        {"start feasible, 3 threads", {}, 3, road::start_feasible},
        {"start feasible, presolve off", {{ZLM_PARAM_PREIND, 0}}, 1, road::start_feasible},
        {"start infeasible", {}, 1, road::start_infeasible},
        {"start infeasible, 3 threads", {}, 3, road::start_infeasible},
        {"start partial", {}, 1, road::start_partial},
        {"start partial, 3 threads, restarts", {{ZLM_PARAM_REPEATPRESOLVE, 3}, {kRestartNodes, 1}}, 3,
         road::start_partial},
    };
    return all;
}

struct answer {
    int rc = -1, stat = 0;
    bool has_x = false;
    bool from_file = false;  // solved from the problem read back from the draw's file
    double objective = 0;
    std::vector<double> x;
    std::string fault;
};

std::string file_text(const std::string& file) {
    std::string text;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
        char buf[4096];
        for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, got);
        std::fclose(f);
    }
    return text;
}

// The user's road: the draw built in memory and solved there, written to
// a file before the solve and again after it (the solve must leave the
// user's problem as it was given); with from_file the solve takes instead
// the problem read back from the first file, so the file holds the draw.
// Either way the columns are matched by name: a writer may add columns
// of its own (a ranged row's, a reformulation's).
int prepare(ZLMENVptr env, const kmodel& m, const std::string& file, const char* format, bool from_file,
            ZLMLPptr* out, std::vector<int>* where) {
    int status = 0;
    *out = ZLMcreateprob(env, &status, "drawn");
    int rc = build(env, *out, m);
    if (rc == 0) rc = ZLMwriteprob(env, *out, file.c_str(), format);
    if (rc != 0 || !from_file) {
        where->clear();
        for (int j = 0; j < m.n(); ++j) where->push_back(j);
        return rc;
    }
    ZLMfreeprob(env, out);
    *out = ZLMcreateprob(env, &status, "read");
    if ((rc = ZLMreadcopyprob(env, *out, file.c_str(), format)) != 0) return rc;
    where->assign(static_cast<std::size_t>(m.n()), -1);
    for (int j = 0; j < m.n(); ++j) {
        const std::string name = "x" + std::to_string(j + 1);
        if (ZLMgetcolindex(env, *out, name.c_str(), &(*where)[j]) != 0) (*where)[j] = -1;
    }
    return 0;
}

answer solve(const kmodel& m, const setting& s, const optimum* ref, const std::string& file, const char* format,
             bool log) {
    answer a;
    a.from_file = s.from_file;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = nullptr;
    std::vector<int> where;
    a.rc = prepare(env, m, file, format, s.from_file, &lp, &where);
    if (a.rc != 0) a.fault = "the model cannot go through its file (" + std::to_string(a.rc) + ")";
    // The problem as LP text before the solve (a SAV file may carry a
    // solve's results; the text holds only the model).
    const std::string text_file = file + ".text.lp";
    std::string before;
    if (a.rc == 0 && !s.from_file && ZLMwriteprob(env, lp, text_file.c_str(), "LP") == 0) before = file_text(text_file);
    if (a.rc == 0) {
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, log ? 1 : 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, s.threads);
        ZLMsetdblparam(env, ZLM_PARAM_TILIM, 30.0);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        // A road solved tight is tight in its integers too: a point holds
        // at 1e-9 only with them rounded (holds_clipped).
        if (s.feasibility > 0) {
            ZLMsetdblparam(env, ZLM_PARAM_EPRHS, s.feasibility);
            ZLMsetdblparam(env, ZLM_PARAM_EPINT, s.feasibility);
        }
        for (const auto& [id, v] : s.params) {
            int type = 0;
            ZLMgetparamtype(env, id, &type);
            if (type == ZLM_PARAMTYPE_LONG) ZLMsetlongparam(env, id, v);
            else ZLMsetintparam(env, id, static_cast<int>(v));
        }
        if (s.how != road::mipopt && s.from_file) {
            a.rc = -1;
            a.fault = "no start on the file road";
        } else if (s.how != road::mipopt) {
            const std::vector<double>& at =
                s.how == road::start_feasible && ref != nullptr && ref->feasible ? ref->x : m.reference;
            std::vector<int> ind;
            std::vector<double> val;
            for (int j = 0; j < m.n(); ++j) {
                if (s.how == road::start_partial && !m.integer(j)) continue;
                double v = at[j];
                // Off the model: integer columns moved to the other end of
                // their enumeration range.
                if (s.how == road::start_infeasible && m.integer(j)) v = v == m.elb[j] ? m.eub[j] : m.elb[j];
                ind.push_back(j), val.push_back(v);
            }
            // A replay shows the start, so that a fixture can give it too.
            if (log) {
                std::printf("     start");
                for (std::size_t k = 0; k < ind.size(); ++k) std::printf(" x%d=%.17g", ind[k] + 1, val[k]);
                std::printf("\n");
            }
            const int beg = 0;
            const int effort = s.how == road::start_infeasible ? ZLM_MIPSTART_REPAIR : ZLM_MIPSTART_AUTO;
            a.rc = ZLMaddmipstarts(env, lp, 1, static_cast<int>(ind.size()), &beg, ind.data(), val.data(), &effort,
                                   nullptr);
        }
    }
    if (a.rc == 0) {
        a.rc = ZLMmipopt(env, lp);
        a.stat = ZLMgetstat(env, lp);
        const int cols = ZLMgetnumcols(env, lp);
        std::vector<double> all(static_cast<std::size_t>(std::max(cols, 1)), 0.0);
        a.has_x = ZLMgetobjval(env, lp, &a.objective) == 0 && ZLMgetx(env, lp, all.data(), 0, cols - 1) == 0;
        a.x.assign(static_cast<std::size_t>(m.n()), 0.0);
        for (int j = 0; j < m.n(); ++j) {
            // A column the file leaves out appears nowhere: its lower
            // bound (or 0) is as good as any value.
            const double rest = m.lb[j] > -kInf ? m.lb[j] : std::min(0.0, m.ub[j]);
            a.x[j] = where[j] >= 0 && where[j] < cols ? all[where[j]] : rest;
        }
        if (!s.from_file) {
            ZLMwriteprob(env, lp, text_file.c_str(), "LP");
            if (file_text(text_file) != before && a.fault.empty())
                a.fault = "the solve changed the user's problem (its LP text differs after the solve)";
            std::remove(text_file.c_str());
        }
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return a;
}

bool optimal_stat(int stat) { return stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL; }

// Whether the search's point s stands where the enumeration's point r
// stands as far as the feasibility tolerance can tell: the same integers;
// the same set members and semi-continuous columns at zero, a
// piecewise-linear function's columns at r's values, and every column r
// holds at a bound at that bound; every row, active indicator, quadratic
// row, operand of a minimum or maximum and side of an absolute value that
// r meets at a side met at that side, each within 1e-6 of its size. r is
// an LP's basic optimum for its integers, so the sides it meets fix it: a
// point that meets them all so is r within what the tolerance moves
// through the draw's entries, however much objective that is (1852/17:
// rows met 2e-10 inside their sides are worth 3.6e-4 through entries of
// 1e6; 1904/288: r stands only through a side rounded by 9e-16, worth 0.015
// under a slope of 1.6e7, where the search's point meets a quadratic row
// 3.2e-8 past its side). A point that leaves one of r's sides by more, a
// real other vertex, is not on r's face.
bool on_the_face(const kmodel& m, const std::vector<double>& r, const std::vector<double>& s) {
    constexpr double kTight = 1e-6;
    const int n = m.n();
    if (static_cast<int>(r.size()) != n || static_cast<int>(s.size()) != n) return false;
    const auto near = [](double a, double b) { return std::fabs(a - b) <= kTight * std::max(1.0, std::fabs(b)); };
    // A set's members at zero, a semi-continuous column off: the
    // enumeration fixed them there, and so is s. A piecewise-linear
    // function's columns are held to r's values.
    std::vector<char> held(static_cast<std::size_t>(n), 0);
    for (const kset& k : m.sets)
        for (int j : k.members)
            if (near(r[j], 0)) held[j] = 1;
    for (const kpwl& p : m.pwls) held[p.x] = held[p.y] = 1;
    for (int j = 0; j < n; ++j) {
        if (m.integer(j) && std::round(s[j]) != std::round(r[j])) return false;
        if ((m.type[j] == 'S' || m.type[j] == 'N') && near(r[j], 0) != near(s[j], 0)) return false;
        if (held[j] && !near(s[j], r[j])) return false;
        if (m.lb[j] > -kInf && near(r[j], m.lb[j]) && !near(s[j], m.lb[j])) return false;
        if (m.ub[j] < kInf && near(r[j], m.ub[j]) && !near(s[j], m.ub[j])) return false;
    }
    const auto row_face = [&](const krow& w, double qr, double qs) {
        double ar = qr, as = qs, size = std::fabs(qr), size_s = std::fabs(qs);
        for (int j = 0; j < n; ++j) {
            ar += w.a[j] * r[j], as += w.a[j] * s[j];
            size += std::fabs(w.a[j] * r[j]), size_s += std::fabs(w.a[j] * s[j]);
        }
        const double t = kTight * std::max({1.0, std::fabs(w.rhs), size, size_s});
        const auto side = [&](double b) { return std::fabs(ar - b) > t || std::fabs(as - b) <= t; };
        return side(w.rhs) && (w.sense != 'R' || side(w.rhs + w.range));
    };
    for (const krow& w : m.rows)
        if (!row_face(w, 0, 0)) return false;
    for (const kindicator& ind : m.inds)
        if ((std::round(r[ind.z]) > 0.5) != (ind.complemented != 0) && !row_face(ind.row, 0, 0)) return false;
    for (const kqrow& q : m.qrows)
        if (!row_face(q.lin, quad_row(q, r), quad_row(q, s))) return false;
    // A minimum's or maximum's operands and an absolute value's two sides,
    // as the rows y - e x >= 0 (or <= 0) the enumeration gives them: the
    // operand r attains, s attains.
    krow w;
    w.a.assign(static_cast<std::size_t>(n), 0.0);
    for (const kminmax& g : m.minmaxes) {
        for (std::size_t e = 0; e <= g.exprs.size(); ++e) {
            std::fill(w.a.begin(), w.a.end(), 0.0);
            w.a[g.y] = 1;
            if (e < g.exprs.size())
                for (int j = 0; j < n; ++j) w.a[j] -= g.exprs[e][j];
            w.rhs = e < g.exprs.size() ? 0 : g.constant;
            if (!row_face(w, 0, 0)) return false;
        }
    }
    for (const kabs& g : m.abses)
        for (const double side : {-1.0, 1.0}) {
            std::fill(w.a.begin(), w.a.end(), 0.0);
            w.a[g.y] = 1;
            w.a[g.x] += side;
            w.rhs = 0;
            if (!row_face(w, 0, 0)) return false;
        }
    return true;
}

// The first way the answer is wrong, empty when it is right. ref is the
// enumeration's optimum (or the presolve-off road's when it is not exact).
std::string judge(const kmodel& m, const optimum& ref, bool exact, const answer& a) {
    if (!a.fault.empty()) return a.fault;
    if (a.rc != 0) return "error " + std::to_string(a.rc);
    // "Optimal with unscaled infeasibilities" owns up to a point a little
    // off the model: it is held to a tolerance a hundred times wider, and
    // counted apart.
    const bool owned = a.stat == ZLMMIP_OPTIMAL_INFEAS;
    if (a.has_x) {
        minmax_from_file = a.from_file;
        const std::string off = violation(m, a.x, owned ? 100.0 : 1.0);
        minmax_from_file = false;
        if (!off.empty()) return "the reported point violates " + off;
        const double v = value(m, a.x);
        if (std::fabs(v - a.objective) > 1e-6 * std::max(1.0, std::fabs(v)))
            return "reported objective " + std::to_string(a.objective) + " for a point worth " + std::to_string(v);
    }
    if (ref.unbounded && !ref.feasible) return "";
    if (!ref.feasible) {
        if (a.stat == ZLMMIP_INFEASIBLE || a.stat == ZLMMIP_INForUNBD) return "";
        // The enumeration solves its LPs to 1e-9: a draw it calls
        // infeasible may still hold a point within the tolerances every
        // answer is held to (a row missed by 1.3e-7 through a 1e-7 entry),
        // and the point just checked is the proof. No fault; the caller
        // counts it.
        if (exact && a.has_x && (optimal_stat(a.stat) || owned)) return "";
        if (!exact && !a.has_x) return "";  // the road compared with found nothing either
        return std::string(exact ? "infeasible by enumeration" : "the presolve-off road finds nothing") +
               ", the search ends with " + std::to_string(a.stat);
    }
    if (ref.unbounded) return "";
    // An infeasible claim where no optimum of the enumeration stands
    // exactly: every one leans on a row or bound its basis leaves in long
    // double, as for the losses counted apart below, and a search that
    // deduces exactly may cut them all off (1423/31: 2 x1 + 1e-7 x3 - x4 =
    // 1.75e-7 asks x3 = 1.75 at the only integers it allows, where a row of
    // 3e4 entries holds x3 to 1.7497667; the enumeration's optimum misses
    // the first row by 2.3e-11). The draw is then infeasible exactly and
    // feasible only within the tolerances. No fault; the caller counts it.
    if (exact && (a.stat == ZLMMIP_INFEASIBLE || a.stat == ZLMMIP_INForUNBD) && ref.moves && !ref.sound_feasible)
        return "";
    if (!optimal_stat(a.stat) && !owned)
        return "optimum " + std::to_string(ref.value) + ", the search ends with " + std::to_string(a.stat);
    if (!a.has_x) return "optimal without a point";
    // A point below the optimum that holds on the draw gained what the
    // tolerances allow (an entry of 3e6 on a column of range 3e-6 turns a
    // bound's 1e-6 into a unit of objective): no fault; the caller counts it.
    const double v = value(m, a.x), slack = 1e-5 * std::max(1.0, std::fabs(ref.value));
    // The enumeration's optimum leans on the tolerances (it holds only
    // within them, or its basis leaves a row in long double) and the
    // search's point, which holds within the checks' tolerances, is worth
    // no more than the best enumeration optimum that stands exactly: no
    // exact optimum is worse, so the search lost only what the tolerances
    // give. Its point need not hold at 1e-9 for that: the library promises
    // its feasibility tolerance, and a point 6e-9 over a row of size 3 at
    // the exact optimum's value loses nothing. No fault; the caller counts
    // it.
    // So does an optimum whose LP point is its vertex only within rounding
    // (1792/41: the vertex is worth -7.005462 where the LP's point says
    // -7.008743); the search is held to the vertex, as to every optimum
    // that stands exactly.
    if (exact && v > ref.value + slack && (ref.moves || ref.off_vertex || !holds_tight(m, ref.x)) &&
        ref.sound_feasible &&
        v <= ref.sound_value + 1e-5 * std::max(1.0, std::fabs(ref.sound_value)))
        return "";
    // The enumeration's optimum holds only within the tolerances and the
    // search's point holds at 1e-9, no worse than every enumeration point
    // that does: the search lost only what the tolerances allow. No
    // fault; the caller counts it.
    if (exact && v > ref.value + slack && !holds_tight(m, ref.x) && holds_tight(m, a.x) &&
        (!ref.tight_feasible || v <= ref.tight_value + 1e-5 * std::max(1.0, std::fabs(ref.tight_value))))
        return "";
    // The enumeration's optimum stands only within its LP's tolerance and
    // the search's point holds at 1e-9: the draw has no exact optimum the
    // search can be held to. No fault; the caller counts it.
    if (exact && v > ref.value + slack && ref.moves && holds_tight(m, a.x)) return "";
    // The same, and no optimum of the enumeration stands exactly: every
    // one leans on a row or bound its basis leaves in long double, so the
    // draw gives no exact optimum to hold the search to, and a search that
    // deduces exactly cuts them all off. The search's point holds within
    // the checks' tolerances (1268/233: x2 = 0 forces x5 <= 0 through an
    // entry of 1e-7 on a column of range 2e-6, which the enumeration's
    // optimum misses by 1.4e-13 for 3.5 units of objective; 1284/261: a
    // relaxation settled its column of objective -3e6 2.8e-10 short, through
    // a range column 4.7e-8 under its bound in a row of 1e-4 entries). No
    // fault; the caller counts it.
    if (exact && v > ref.value + slack && ref.moves && !ref.sound_feasible) return "";
    // The same on a mid-size draw, where the presolve-off road stands for
    // the enumeration: its point holds only within the tolerances (a column
    // of range 1e-6 under an entry of 1e6 a little beyond its bound is worth
    // a unit of objective), and the answer is no worse than that road's
    // optimum at 1e-9 (tight_value, set only when its point holds at 1e-9).
    if (!exact && v > ref.value + slack && ref.tight_feasible && !holds_tight(m, ref.x) &&
        v <= ref.tight_value + 1e-5 * std::max(1.0, std::fabs(ref.tight_value)))
        return "";
    // The presolve-off road's point gains on the search's only through
    // its bounds' tolerance: on its exact bounds it still holds at 1e-9,
    // and is worth no more than the search's point, which holds at 1e-9.
    // No fault; the caller counts it.
    if (!exact && v > ref.value + slack && holds_tight(m, a.x) && !holds_tight(m, ref.x)) {
        double worth = 0;
        if (holds_clipped(m, ref.x, &worth) && v <= worth + slack) return "";
    }
    // A gain on the presolve-off road by a point that holds at 1e-9 on its
    // exact bounds leans on no tolerance: that road's optimal claim is
    // beaten by a point of the draw, a wrong answer on its line.
    if (!exact && v < ref.value - slack && holds_tight(m, a.x))
        return "gains " + std::to_string(ref.value - v) + " on the presolve-off road's " + std::to_string(ref.value) +
               " with a point that holds at 1e-9";
    // The search's point, which holds within the checks' tolerance, stands
    // on the enumeration optimum's face within it: it is that optimum
    // within what the tolerance moves, and loses only what the tolerances
    // cannot tell apart. No fault; the caller counts it.
    if (exact && v > ref.value + slack && on_the_face(m, ref.x, a.x)) return "";
    if (v > ref.value + slack || (!exact && v < ref.value - slack && !a.has_x))
        return "objective " + std::to_string(v) + " against " + std::to_string(ref.value) +
               (exact ? " by enumeration" : " on the presolve-off road");
    return "";
}

void print_point(const char* what, const std::vector<double>& x) {
    std::printf("     %s", what);
    for (double v : x) std::printf(" %.9g", v);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool mid = false, keep = false;
    std::vector<int> thread_counts;
    std::vector<std::string> names;
    std::vector<long long> numbers;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "-mid") mid = true;
        else if (a == "-keep") keep = true;
        else if (a.rfind("-threads=", 0) == 0) {
            for (std::size_t at = 9; at < a.size();) {
                const std::size_t comma = a.find(',', at);
                thread_counts.push_back(std::atoi(a.substr(at, comma - at).c_str()));
                at = comma == std::string::npos ? a.size() : comma + 1;
            }
        } else if (a.rfind("-setting=", 0) == 0) names.push_back(a.substr(9));
        else numbers.push_back(std::atoll(a.c_str()));
    }
    if (numbers.empty()) {
        std::fprintf(stderr, "usage: %s [-mid] [-threads=1,3] [-setting=NAME] [-keep] SEED [COUNT [DRAW]]\n", argv[0]);
        return 2;
    }
    const unsigned seed = static_cast<unsigned>(numbers[0]);
    if (const char* dir = std::getenv("RKIND_DUMP_TIGHT")) tight_dump_dir = dir;
    // RKIND_ENUM_ONLY: the enumerations alone, no search.
    const bool enum_only = std::getenv("RKIND_ENUM_ONLY") != nullptr;
    const int count = numbers.size() > 1 ? static_cast<int>(numbers[1]) : 200;
    const int only = numbers.size() > 2 ? static_cast<int>(numbers[2]) : -1;
    const draw_size& size = mid ? kMid : kSmall;
    std::mt19937 rng(seed);
    int status = 0;
    ZLMENVptr lp_env = ZLMopenZELMO(&status);
    // The enumeration's LPs are solved tight, so that their optima hold on
    // the draw without the tolerances' help.
    ZLMsetdblparam(lp_env, ZLM_PARAM_EPRHS, 1e-9);
    ZLMsetdblparam(lp_env, ZLM_PARAM_EPOPT, 1e-9);
    const char* formats[] = {"LP", "SAV", "MPS"};
    long long faults = 0, solves = 0, drawn = 0, infeasible = 0, unbounded = 0, owned = 0, gains = 0, off = 0;
    long long within = 0;  // points found on draws infeasible only beyond the tolerances
    long long loose = 0;
    // Points worse than an optimum that holds only within the tolerances,
    // and infeasible claims where no enumeration optimum stands exactly.
    long long losses = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int d = 0; d < count; ++d) {
        kmodel m = draw(rng, size);
        // Small draws are enumerated: redrawn (from the same stream) until
        // the combinations stay few.
        while (!mid && combinations(m) > 4000) m = draw(rng, size);
        if (only >= 0 && d != only) continue;
        ++drawn;
        const bool exact = !mid;
        optimum ref;
        bool tight_tried = false;  // the presolve-off road at 1e-9, solved once where needed
        if (exact) {
            undecided_lp_file = only >= 0 ? "rkind-" + std::to_string(seed) + "-" + std::to_string(d) + "-enum.lp" : "";
            tight_dump_label = std::to_string(seed) + "-" + std::to_string(d);
            ref = enumerate(lp_env, m);
            if (!ref.fault.empty()) {
                std::printf("draw %d: %s\n", d, ref.fault.c_str());
                ++faults;
                continue;
            }
            if (!ref.feasible) ++infeasible;
            off += ref.off;
            loose += ref.loose;
            if (ref.unbounded) ++unbounded;
            if (enum_only) continue;
        }
        const char* format = formats[d % 3];
        const std::string file = (only >= 0 || keep ? std::string("rkind-") : std::string("/tmp/rkind-") +
                                                                                 std::to_string(getpid()) + "-") +
                                 std::to_string(seed) + "-" + std::to_string(d) + "." +
                                 (format[0] == 'L' ? "lp" : format[0] == 'S' ? "sav" : "mps");
        if (only >= 0) {
            std::printf("draw %d: %d columns, %s, model in %s; by enumeration: %s %.9g\n", d, m.n(), m.type.c_str(),
                        file.c_str(), ref.feasible ? "optimum" : "infeasible", ref.value);
            if (ref.feasible) print_point("optimum", ref.x);
            if (ref.moves) std::printf("     its LP basis, computed again in long double, leaves a row or bound\n");
            if (ref.off_vertex)
                std::printf("     its LP basis, computed again in long double, gives a vertex worth %.9g\n",
                            ref.vertex_value);
            if (ref.feasible && !ref.sound_feasible) std::printf("     no optimum of the enumeration stands exactly\n");
            if (ref.tight_feasible && ref.tight_value > ref.value) print_point("optimum at 1e-9", ref.tight_x);
            if (ref.sound_feasible && ref.sound_value > ref.value)
                std::printf("     the best optimum that stands exactly: %.9g\n", ref.sound_value);
            print_point("reference", m.reference);
            // The draw as LP text too, whatever the format its runs use.
            ZLMLPptr shown = ZLMcreateprob(lp_env, &status, "drawn");
            if (build(lp_env, shown, m) == 0) ZLMwriteprob(lp_env, shown, (file + ".show.lp").c_str(), "LP");
            ZLMfreeprob(lp_env, &shown);
        }
        const std::vector<int> counts = thread_counts.empty() ? std::vector<int>{0} : thread_counts;
        for (const setting& s0 : settings()) {
            if (!names.empty() && std::find(names.begin(), names.end(), s0.name) == names.end()) continue;
            for (int t : counts) {
                setting s = s0;
                if (t > 0) s.threads = t;
                const answer a = solve(m, s, exact ? &ref : nullptr, file, format, only >= 0);
                ++solves;
                if (!exact && s0.how == road::mipopt && std::string(s0.name) == "presolve off") {
                    // The second road of a mid-size draw: its own point must
                    // hold, and its optimum stands for the enumeration's.
                    ref = optimum{};
                    ref.feasible = optimal_stat(a.stat) && a.has_x;
                    ref.value = ref.feasible ? value(m, a.x) : 0;
                    ref.x = a.x;
                    ref.unbounded = a.stat == ZLMMIP_UNBOUNDED || a.stat == ZLMMIP_INForUNBD;
                    if (!ref.feasible && a.stat != ZLMMIP_INFEASIBLE && !ref.unbounded) ref.unbounded = true;
                }
                if (!exact && !tight_tried && ref.feasible && a.has_x &&
                    value(m, a.x) > ref.value + 1e-5 * std::max(1.0, std::fabs(ref.value)) && !holds_tight(m, ref.x)) {
                    // The presolve-off road's point leans on the tolerances:
                    // that road once more at 1e-9 gives the optimum an
                    // exact search can be held to.
                    // The problem read back from the file first: on some
                    // draws the built problem's road at 1e-9 runs out of
                    // time where the file's (the same draw) closes at once.
                    // Where that road at 1e-9 ends without an optimum (a
                    // node the tight check refuses, nothing to divide), the
                    // presolved road at 1e-9 is asked: an optimal claim
                    // holding at 1e-9 is as good a yardstick from either.
                    tight_tried = true;
                    answer t;
                    for (const int road_index : {0, 1}) {
                        setting tight = settings()[road_index];
                        tight.feasibility = 1e-9;
                        for (const bool from_file : {true, false}) {
                            tight.from_file = from_file;
                            t = solve(m, tight, nullptr, file, format, false);
                            if (t.rc == 0 && optimal_stat(t.stat) && t.has_x && holds_tight(m, t.x)) {
                                ref.tight_feasible = true;
                                ref.tight_value = value(m, t.x);
                                ref.tight_x = t.x;
                                break;
                            }
                        }
                        if (ref.tight_feasible) break;
                    }
                    if (only >= 0)
                        std::printf("     the presolve-off road at 1e-9: status %d, %s %.9g\n", t.stat,
                                    ref.tight_feasible ? "optimum" : "no point that holds at 1e-9, objective",
                                    ref.tight_feasible ? ref.tight_value : t.objective);
                }
                const std::string fault = judge(m, ref, exact, a);
                if (fault.empty() && a.has_x && ref.feasible &&
                    value(m, a.x) < ref.value - 1e-5 * std::max(1.0, std::fabs(ref.value))) {
                    ++gains;
                    std::printf("seed %u draw %d (%s) %s, %d threads: gains %.6g on the %s %.9g within the tolerances\n",
                                seed, d, format, s.name, s.threads, ref.value - value(m, a.x),
                                exact ? "optimum" : "presolve-off road's", ref.value);
                }
                if (fault.empty() && a.has_x && ref.feasible &&
                    value(m, a.x) > ref.value + 1e-5 * std::max(1.0, std::fabs(ref.value))) {
                    ++losses;
                    // A mid-size loss is counted once, under the rule that
                    // let it pass: the road's optimum at 1e-9 first, as the
                    // judgement takes it, then the clipped reference point.
                    const double v = value(m, a.x);
                    if (!exact && ref.tight_feasible &&
                        v <= ref.tight_value + 1e-5 * std::max(1.0, std::fabs(ref.tight_value)))
                        std::printf("seed %u draw %d (%s) %s, %d threads: loses %.6g to the presolve-off road's %.9g, "
                                    "which holds only within the tolerances (that road at 1e-9: %.9g)\n",
                                    seed, d, format, s.name, s.threads, v - ref.value, ref.value, ref.tight_value);
                    else if (!exact)
                        std::printf("seed %u draw %d (%s) %s, %d threads: loses %.6g to the presolve-off road's "
                                    "%.9g, which gains only within its bounds' tolerance (its point holds at 1e-9)\n",
                                    seed, d, format, s.name, s.threads, v - ref.value, ref.value);
                    else {
                        char own[96];
                        if (on_the_face(m, ref.x, a.x))
                            std::snprintf(own, sizeof own, "its point stands on that optimum's face");
                        else if (holds_tight(m, a.x) && !ref.off_vertex)
                            std::snprintf(own, sizeof own, "its point holds at 1e-9");
                        else if (!ref.sound_feasible)
                            std::snprintf(own, sizeof own, "and no optimum of the enumeration stands exactly");
                        else
                            std::snprintf(own, sizeof own, "no worse than the best optimum that stands exactly, %.9g",
                                          ref.sound_value);
                        std::printf("seed %u draw %d (%s) %s, %d threads: loses %.6g to the optimum %.9g, which "
                                    "%s (%s)\n",
                                    seed, d, format, s.name, s.threads, value(m, a.x) - ref.value, ref.value,
                                    holds_tight(m, ref.x) ? "stands only within its LP's tolerance"
                                                          : "holds only within the tolerances",
                                    own);
                    }
                }
                if (fault.empty() && exact && ref.feasible && !ref.unbounded &&
                    (a.stat == ZLMMIP_INFEASIBLE || a.stat == ZLMMIP_INForUNBD)) {
                    ++losses;
                    std::printf("seed %u draw %d (%s) %s, %d threads: ends with %d on a draw whose optimum %.9g holds "
                                "only within the tolerances (and no optimum of the enumeration stands exactly)\n",
                                seed, d, format, s.name, s.threads, a.stat, ref.value);
                }
                if (fault.empty() && exact && !ref.feasible && !ref.unbounded && a.has_x &&
                    a.stat != ZLMMIP_INFEASIBLE && a.stat != ZLMMIP_INForUNBD) {
                    ++within;
                    std::printf("seed %u draw %d (%s) %s, %d threads: a point within the tolerances on a draw "
                                "infeasible by enumeration (status %d)\n",
                                seed, d, format, s.name, s.threads, a.stat);
                }
                if (fault.empty() && a.stat == ZLMMIP_OPTIMAL_INFEAS) {
                    ++owned;
                    std::printf("seed %u draw %d (%s) %s, %d threads: optimal with unscaled infeasibilities (%s)\n",
                                seed, d, format, s.name, s.threads, violation(m, a.x).c_str());
                }
                if (!fault.empty() || only >= 0) {
                    std::printf("seed %u draw %d (%s) %s, %d threads: %s%s\n", seed, d, format, s.name, s.threads,
                                fault.empty() ? "right" : fault.c_str(),
                                fault.empty() ? "" : "");
                    if (only >= 0) std::printf("     status %d, objective %.9g\n", a.stat, a.objective);
                    if (only >= 0 && a.has_x) print_point("x", a.x);
                }
                faults += fault.empty() ? 0 : 1;
            }
        }
        if (only < 0 && !keep) std::remove(file.c_str());
    }
    ZLMcloseZELMO(&lp_env);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("seed %u: %lld draws (%lld infeasible, %lld unbounded by enumeration, %lld enumeration LP optima "
                "refused, %lld enumeration LPs solved at the default tolerances), %lld solves, %lld faults, %lld optimal with unscaled infeasibilities, %lld gains within "
                "the tolerances, %lld losses to optima within them, %lld points within them on draws infeasible by "
                "enumeration, %.1f s\n",
                seed, drawn, infeasible, unbounded, off, loose, solves, faults, owned, gains, losses, within, seconds);
    std::printf("seed %u: %lld enumeration LPs without a verdict at 1e-9\n", seed, tight_undecided);
    return static_cast<int>(std::min<long long>(faults, 255));
}
