// The conflict refiner's claims decided in exact rational arithmetic on
// the held infeasible LPs (and the LP relaxations of the cut MIPs, where
// those are infeasible).
//
//   conflict_exact [data folder] [model ...]
//
// CONFLICT_EXACT_VERBOSE set: the drops without a point and the null-space
// dimension of every round of the certificate search.
//
// For each road (plain, fast, prop, pre, grp-rb, grp-each) the conflict is
// read back and its members (rows, bound sides) written as one system
// a_k'x >= b_k. Farkas' lemma: the system is infeasible exactly when some
// multipliers lambda (>= 0 on inequalities, free on equations and ranged
// rows) have sum lambda_k a_k = 0 and sum lambda_k b_k > 0. A bound member
// is a unit vector, so the multipliers reduce to the rows' lambda under
// the condition that y'A vanishes on every column without a bound member;
// that null space N is computed exactly (GMP rationals, the model's
// doubles taken as the rationals they are). Then:
//   - dim N = 0: no certificate exists, the conflict is feasible exactly;
//   - dim N = 1: the certificate is unique up to its scale; when its signs
//     fit and its gap is positive the conflict is infeasible exactly, and
//     when it uses every member the conflict is irreducible exactly (a
//     drop would need a certificate without that member, which N has not);
//   - dim N > 1: the library's own Farkas multipliers of the conflict,
//     projected onto N, are the candidate; the conflict is reducible
//     exactly whenever it is infeasible.
// "margin" is the certificate's gap over sum |lambda_k|: no point meets
// every member within that much (absolute), the measure of the library's
// feasibility tolerance (1e-6); "rel" is the gap over
// sum |lambda_k| (1 + |b_k|), the same relative to 1 + |b_k| (for
// dim N = 1 both are the least such violation, by LP duality). A conflict
// infeasible by no more than 1e-6 is "WITHIN-TOL". Where no certificate
// exists, a point meeting every member exactly is built and checked in
// rationals, and its largest entry shown.
// Each member's (or group's) necessity is checked on a point: the
// sub-problem without it solved by the library's simplex and the point
// evaluated in long double against the remaining members, relative to
// 1 + |b|; "worst" is the largest violation over the drops, "fail" the
// drops whose point is not within 1e-6.
#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr double kTol = 1e-6;

struct model_data {
    int n = 0, m = 0;
    std::vector<double> lb, ub, rhs, rng;
    std::vector<char> sense;
    std::vector<std::vector<std::pair<int, double>>> rows_of;
};

model_data read_data(ZLMENVptr env, ZLMLPptr lp) {
    model_data d;
    d.n = ZLMgetnumcols(env, lp);
    d.m = ZLMgetnumrows(env, lp);
    d.lb.resize(d.n);
    d.ub.resize(d.n);
    d.rhs.resize(d.m);
    d.rng.resize(d.m);
    d.sense.resize(d.m);
    d.rows_of.resize(d.m);
    ZLMgetlb(env, lp, d.lb.data(), 0, d.n - 1);
    ZLMgetub(env, lp, d.ub.data(), 0, d.n - 1);
    if (d.m > 0) {
        ZLMgetrhs(env, lp, d.rhs.data(), 0, d.m - 1);
        ZLMgetsense(env, lp, d.sense.data(), 0, d.m - 1);
        ZLMgetrngval(env, lp, d.rng.data(), 0, d.m - 1);
    }
    const int nz = ZLMgetnumnz(env, lp);
    int got = 0, surplus = 0;
    std::vector<int> beg(d.n), ind(std::max(nz, 1));
    std::vector<double> val(std::max(nz, 1));
    ZLMgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0, d.n - 1);
    for (int j = 0; j < d.n; ++j) {
        const int e = j + 1 < d.n ? beg[j + 1] : got;
        for (int k = beg[j]; k < e; ++k) d.rows_of[ind[k]].push_back({j, val[k]});
    }
    return d;
}

// The two sides of a row: lo <= a'x <= hi (infinite where open).
void row_sides(const model_data& d, int i, double* lo, double* hi) {
    *lo = -INFINITY;
    *hi = INFINITY;
    switch (d.sense[i]) {
        case 'L': *hi = d.rhs[i]; break;
        case 'G': *lo = d.rhs[i]; break;
        case 'E': *lo = *hi = d.rhs[i]; break;
        default:
            *lo = std::min(d.rhs[i], d.rhs[i] + d.rng[i]);
            *hi = std::max(d.rhs[i], d.rhs[i] + d.rng[i]);
    }
}

struct member {
    int kind;  // 0 row, 1 lower bound, 2 upper bound
    int index;
};

// ---------------------------------------------------------------- exact

struct exact_result {
    int dim = -1;
    bool certified = false;
    bool irreducible = false;
    int unused = 0;  // members the certificate does without
    double margin = NAN;      // gap over sum |lambda_k| (1 + |b_k|)
    double abs_margin = NAN;  // gap over sum |lambda_k|
    // Feasible exactly: the largest entry of a point that meets every
    // member exactly (NaN when none was built).
    double witness = NAN;
    const char* why = "";
};

// Null space basis of the dense rational matrix a (r x c), by reduced row
// echelon form.
std::vector<std::vector<mpq_class>> null_space(std::vector<std::vector<mpq_class>> a, int c) {
    const int r = static_cast<int>(a.size());
    std::vector<int> pivot_col;
    int row = 0;
    for (int col = 0; col < c && row < r; ++col) {
        int p = -1;
        for (int i = row; i < r; ++i)
            if (sgn(a[i][col]) != 0) {
                p = i;
                break;
            }
        if (p < 0) continue;
        std::swap(a[row], a[p]);
        const mpq_class inv = 1 / a[row][col];
        for (int k = col; k < c; ++k) a[row][k] *= inv;
        for (int i = 0; i < r; ++i) {
            if (i == row || sgn(a[i][col]) == 0) continue;
            const mpq_class f = a[i][col];
            for (int k = col; k < c; ++k)
                if (sgn(a[row][k]) != 0) a[i][k] -= f * a[row][k];
        }
        pivot_col.push_back(col);
        ++row;
    }
    std::vector<char> is_pivot(c, 0);
    for (int pc : pivot_col) is_pivot[pc] = 1;
    std::vector<std::vector<mpq_class>> basis;
    for (int f = 0; f < c; ++f) {
        if (is_pivot[f]) continue;
        std::vector<mpq_class> z(c);
        z[f] = 1;
        for (int q = 0; q < static_cast<int>(pivot_col.size()); ++q) z[pivot_col[q]] = -a[q][f];
        basis.push_back(std::move(z));
    }
    return basis;
}

// Solves the small dense rational system g c = h (g square, regular).
bool solve_dense(std::vector<std::vector<mpq_class>> g, std::vector<mpq_class> h, std::vector<mpq_class>* c) {
    const int n = static_cast<int>(g.size());
    for (int col = 0; col < n; ++col) {
        int p = -1;
        for (int i = col; i < n; ++i)
            if (sgn(g[i][col]) != 0) {
                p = i;
                break;
            }
        if (p < 0) return false;
        std::swap(g[col], g[p]);
        std::swap(h[col], h[p]);
        for (int i = 0; i < n; ++i) {
            if (i == col || sgn(g[i][col]) == 0) continue;
            const mpq_class f = g[i][col] / g[col][col];
            for (int k = col; k < n; ++k) g[i][k] -= f * g[col][k];
            h[i] -= f * h[col];
        }
    }
    c->resize(n);
    for (int i = 0; i < n; ++i) (*c)[i] = h[i] / g[i][i];
    return true;
}

struct system_view {
    std::vector<int> rows;
    std::vector<char> lbm, ubm;  // per column: a lower / upper bound member
};

// The certificate lambda (one entry per conflict row) judged exactly; the
// rows whose multiplier has the wrong sign and the columns whose y'A points
// to a bound that is no member go to *bad_rows and *bad_cols.
exact_result judge(const model_data& d, const system_view& s, const std::vector<mpq_class>& lambda,
                   std::vector<int>* bad_rows, std::vector<int>* bad_cols) {
    exact_result r;
    mpq_class beta = 0, denom = 0, weight = 0;
    for (std::size_t k = 0; k < s.rows.size(); ++k) {
        const int i = s.rows[k];
        const int sg = sgn(lambda[k]);
        if (sg == 0) {
            ++r.unused;
            continue;
        }
        double lo = 0, hi = 0;
        row_sides(d, i, &lo, &hi);
        const double b = sg > 0 ? lo : hi;
        if (!std::isfinite(b)) {
            bad_rows->push_back(static_cast<int>(k));
            continue;
        }
        beta += lambda[k] * mpq_class(b);
        denom += abs(lambda[k]) * (1 + std::fabs(b));
        weight += abs(lambda[k]);
    }
    std::vector<mpq_class> dj(d.n);
    std::vector<char> touched(d.n, 0);
    for (std::size_t k = 0; k < s.rows.size(); ++k) {
        if (sgn(lambda[k]) == 0) continue;
        for (auto [j, a] : d.rows_of[s.rows[k]]) {
            dj[j] += lambda[k] * mpq_class(a);
            touched[j] = 1;
        }
    }
    mpq_class most = 0;
    for (int j = 0; j < d.n; ++j) {
        const int sg = touched[j] ? sgn(dj[j]) : 0;
        if (s.lbm[j] && !(sg < 0)) ++r.unused;
        if (s.ubm[j] && !(sg > 0)) ++r.unused;
        if (sg == 0) continue;
        if ((sg > 0 && !s.ubm[j]) || (sg < 0 && !s.lbm[j])) {
            bad_cols->push_back(j);
            continue;
        }
        const double to = sg > 0 ? d.ub[j] : d.lb[j];
        most += dj[j] * mpq_class(to);
        denom += abs(dj[j]) * (1 + std::fabs(to));
        weight += abs(dj[j]);
    }
    if (!bad_rows->empty() || !bad_cols->empty()) {
        r.why = "signs";
        return r;
    }
    const mpq_class gap = beta - most;
    if (sgn(gap) <= 0) {
        r.why = "no gap";
        return r;
    }
    r.certified = true;
    r.margin = mpq_class(gap / denom).get_d();
    r.abs_margin = mpq_class(gap / weight).get_d();
    return r;
}

// A point meeting every member exactly when the rows have full row rank on
// the columns without a bound member (no certificate can exist then):
// the bounded columns at one of their member bounds, each row at one of
// its sides, the others solved for exactly. Returns its largest entry, or
// NaN when the system is not of that form.
double exact_witness(const model_data& d, const system_view& s) {
    const int nr = static_cast<int>(s.rows.size());
    std::vector<mpq_class> x(d.n);
    std::vector<int> pos(d.n, -1), col_of;
    for (int j = 0; j < d.n; ++j) {
        if (s.lbm[j]) x[j] = d.lb[j];
        else if (s.ubm[j]) x[j] = d.ub[j];
    }
    for (int i : s.rows)
        for (auto [j, a] : d.rows_of[i])
            if (!s.lbm[j] && !s.ubm[j] && pos[j] < 0) {
                pos[j] = static_cast<int>(col_of.size());
                col_of.push_back(j);
            }
    const int nf = static_cast<int>(col_of.size());
    std::vector<std::vector<mpq_class>> a(nr, std::vector<mpq_class>(nf + 1));
    std::vector<mpq_class> target(nr);
    for (int k = 0; k < nr; ++k) {
        double lo = 0, hi = 0;
        row_sides(d, s.rows[k], &lo, &hi);
        target[k] = std::isfinite(lo) ? lo : hi;
        mpq_class t = target[k];
        for (auto [j, v] : d.rows_of[s.rows[k]]) {
            if (pos[j] >= 0) a[k][pos[j]] += mpq_class(v);
            else t -= mpq_class(v) * x[j];
        }
        a[k][nf] = t;
    }
    std::vector<int> pivot_of(nr, -1);
    int row = 0;
    for (int col = 0; col < nf && row < nr; ++col) {
        int p = -1;
        for (int i = row; i < nr; ++i)
            if (sgn(a[i][col]) != 0) {
                p = i;
                break;
            }
        if (p < 0) continue;
        std::swap(a[row], a[p]);
        const mpq_class inv = 1 / a[row][col];
        for (int k = col; k <= nf; ++k) a[row][k] *= inv;
        for (int i = 0; i < nr; ++i) {
            if (i == row || sgn(a[i][col]) == 0) continue;
            const mpq_class f = a[i][col];
            for (int k = col; k <= nf; ++k)
                if (sgn(a[row][k]) != 0) a[i][k] -= f * a[row][k];
        }
        pivot_of[row++] = col;
    }
    if (row < nr) return NAN;
    for (int q = 0; q < nr; ++q) x[col_of[pivot_of[q]]] = a[q][nf];
    // Checked from the data again: every row at its target exactly.
    double big = 0;
    for (int k = 0; k < nr; ++k) {
        mpq_class ax = 0;
        for (auto [j, v] : d.rows_of[s.rows[k]]) ax += mpq_class(v) * x[j];
        if (ax != target[k]) return NAN;
    }
    for (int j : col_of) big = std::max(big, std::fabs(x[j].get_d()));
    return big;
}

// The multipliers in the null space closest to y, each entry weighed by
// 1 / y_k^2 so that a small multiplier stays small (least squares over the
// basis z): (Z'WZ) c = Z'Wy.
bool project(const std::vector<std::vector<mpq_class>>& z, const std::vector<double>& y, std::vector<mpq_class>* l) {
    const int q = static_cast<int>(z.size()), nr = static_cast<int>(y.size());
    double ymax = 0;
    for (double v : y) ymax = std::max(ymax, std::fabs(v));
    std::vector<mpq_class> w(nr);
    for (int k = 0; k < nr; ++k) {
        const mpq_class t = std::max(std::fabs(y[k]), 1e-12 * ymax + 1e-300);
        w[k] = 1 / (t * t);
    }
    std::vector<std::vector<mpq_class>> g(q, std::vector<mpq_class>(q));
    std::vector<mpq_class> h(q), c;
    for (int u = 0; u < q; ++u) {
        for (int v = u; v < q; ++v) {
            mpq_class t = 0;
            for (int k = 0; k < nr; ++k)
                if (sgn(z[u][k]) != 0 && sgn(z[v][k]) != 0) t += w[k] * z[u][k] * z[v][k];
            g[u][v] = g[v][u] = t;
        }
        for (int k = 0; k < nr; ++k)
            if (sgn(z[u][k]) != 0 && y[k] != 0) h[u] += w[k] * z[u][k] * mpq_class(y[k]);
    }
    if (!solve_dense(g, h, &c)) return false;
    l->assign(nr, mpq_class(0));
    for (int u = 0; u < q; ++u)
        for (int k = 0; k < nr; ++k)
            if (sgn(z[u][k]) != 0) (*l)[k] += c[u] * z[u][k];
    return true;
}

// One search for a certificate: multipliers whose y'A vanishes on the
// columns zero_col marks and that are zero on the rows zero_row marks,
// forcing more of both wherever a candidate's signs do not fit. first: no
// column or row is forced beyond the free columns, so that finding no
// multipliers at all shows the conflict feasible.
exact_result certify(const model_data& d, const system_view& s, const std::vector<double>& y_lib,
                     std::vector<char> zero_col, std::vector<char> zero_row, bool first) {
    const int nr = static_cast<int>(s.rows.size());
    exact_result r;
    for (int round = 0; round < 64; ++round) {
        std::vector<int> pos(d.n, -1);
        int nf = 0;
        for (int j = 0; j < d.n; ++j)
            if (zero_col[j]) pos[j] = nf++;
        int nz = 0;
        for (int k = 0; k < nr; ++k) nz += zero_row[k];
        std::vector<std::vector<mpq_class>> a(nf + nz, std::vector<mpq_class>(nr));
        for (int k = 0; k < nr; ++k)
            for (auto [j, v] : d.rows_of[s.rows[k]])
                if (pos[j] >= 0) a[pos[j]][k] += mpq_class(v);
        for (int k = 0, at = nf; k < nr; ++k)
            if (zero_row[k]) a[at++][k] = 1;
        const std::vector<std::vector<mpq_class>> z = null_space(std::move(a), nr);
        const int dim = static_cast<int>(z.size());
        if (std::getenv("CONFLICT_EXACT_VERBOSE") != nullptr) std::printf("  %s round %d dim %d\n", first ? "first" : "support", round, dim);
        if (round == 0) r.dim = dim;
        if (dim == 0) {
            // Without forcing, no multipliers exist at all: feasible exactly,
            // and a point shows it.
            r.why = first && round == 0 ? "feasible" : "no certificate";
            if (first && round == 0) r.witness = exact_witness(d, s);
            return r;
        }
        std::vector<int> bad_rows, bad_cols;
        exact_result t;
        if (dim == 1) {
            for (int sg : {1, -1}) {
                std::vector<mpq_class> l(nr);
                for (int k = 0; k < nr; ++k) l[k] = sg * z[0][k];
                std::vector<int> br, bc;
                exact_result u = judge(d, s, l, &br, &bc);
                if (u.certified || sg == 1) {
                    t = u;
                    bad_rows = br;
                    bad_cols = bc;
                }
            }
            if (!t.certified) {
                // The one direction does not fit in either sign: no
                // certificate; with nothing forced yet, feasible exactly.
                r.why = first && round == 0 ? "feasible" : "no certificate";
                return r;
            }
        } else {
            std::vector<mpq_class> l;
            if (y_lib.size() != static_cast<std::size_t>(nr) || !project(z, y_lib, &l)) {
                r.why = "no proof";
                return r;
            }
            t = judge(d, s, l, &bad_rows, &bad_cols);
        }
        if (t.certified) {
            t.dim = r.dim;
            // Irreducible exactly: the certificate is the only one, up to
            // its scale, and uses every member.
            t.irreducible = r.dim == 1 && t.unused == 0;
            return t;
        }
        if (bad_rows.empty() && bad_cols.empty()) {
            r.why = t.why;
            return r;
        }
        for (int k : bad_rows) zero_row[k] = 1;
        for (int j : bad_cols) zero_col[j] = 1;
    }
    r.why = "rounds";
    return r;
}



exact_result exact_check(const model_data& d, const std::vector<member>& mem, const std::vector<double>& y_lib) {
    system_view s;
    s.lbm.assign(d.n, 0);
    s.ubm.assign(d.n, 0);
    for (const member& e : mem) {
        if (e.kind == 0) s.rows.push_back(e.index);
        if (e.kind == 1) s.lbm[e.index] = 1;
        if (e.kind == 2) s.ubm[e.index] = 1;
    }
    // Crossed bounds are their own certificate.
    for (int j = 0; j < d.n; ++j)
        if (s.lbm[j] && s.ubm[j] && d.lb[j] > d.ub[j]) {
            exact_result r;
            r.dim = 1;
            r.certified = true;
            r.irreducible = mem.size() == 2;
            r.unused = static_cast<int>(mem.size()) - 2;
            r.margin = (d.lb[j] - d.ub[j]) / (2 + std::fabs(d.lb[j]) + std::fabs(d.ub[j]));
            return r;
        }
    const int nr = static_cast<int>(s.rows.size());
    // Columns whose y'A must vanish: first those without a bound member
    // that some conflict row touches; then those a candidate pointed the
    // wrong way. Rows forced to a zero multiplier likewise.
    std::vector<char> zero_col(d.n, 0), zero_row(nr, 0);
    for (int i : s.rows)
        for (auto [j, a] : d.rows_of[i])
            if (!s.lbm[j] && !s.ubm[j]) zero_col[j] = 1;
    exact_result r = certify(d, s, y_lib, zero_col, zero_row, true);
    if (r.certified || std::strcmp(r.why, "feasible") == 0 || y_lib.size() != static_cast<std::size_t>(nr)) return r;
    // Again on the support of the library's proof: its rounding-size
    // multipliers and y'A entries are taken as zero.
    double ymax = 0;
    for (double v : y_lib) ymax = std::max(ymax, std::fabs(v));
    std::vector<double> dj(d.n, 0.0), scale(d.n, 0.0);
    for (int k = 0; k < nr; ++k) {
        if (std::fabs(y_lib[k]) <= 1e-12 * ymax) zero_row[k] = 1;
        for (auto [j, a] : d.rows_of[s.rows[k]]) {
            dj[j] += y_lib[k] * a;
            scale[j] = std::max(scale[j], std::fabs(y_lib[k] * a));
        }
    }
    for (int j = 0; j < d.n; ++j) {
        const bool fits = (dj[j] > 0 && s.ubm[j]) || (dj[j] < 0 && s.lbm[j]);
        if (!fits || std::fabs(dj[j]) <= 1e-9 * scale[j]) zero_col[j] = 1;
    }
    exact_result t = certify(d, s, y_lib, zero_col, zero_row, false);
    t.dim = r.dim;
    if (t.certified) t.irreducible = r.dim == 1 && t.unused == 0;
    return t;
}

// ---------------------------------------------------------------- points

struct solved {
    int status = 0;
    bool has_x = false;
    std::vector<double> x;
    std::vector<double> y;  // Farkas multipliers of the rows, when infeasible
    double kappa = NAN;     // the condition number of the basis of that proof
};

// The members alone as a fresh LP, solved by the dual simplex (and the
// primal, then unscaled, where that does not settle).
solved solve_members(ZLMENVptr env, const model_data& d, const std::vector<member>& mem, int first_pass = 0) {
    int st = 0;
    ZLMLPptr sub = ZLMcreateprob(env, &st, "sub");
    std::vector<double> lb(d.n, -ZLM_INFBOUND), ub(d.n, ZLM_INFBOUND);
    std::vector<int> rows;
    for (const member& e : mem) {
        if (e.kind == 0) rows.push_back(e.index);
        if (e.kind == 1) lb[e.index] = d.lb[e.index];
        if (e.kind == 2) ub[e.index] = d.ub[e.index];
    }
    ZLMnewcols(env, sub, d.n, nullptr, lb.data(), ub.data(), nullptr, nullptr);
    std::vector<int> beg, ind, idx;
    std::vector<double> val, rhs, rg;
    std::vector<char> sn;
    for (int i : rows) {
        beg.push_back(static_cast<int>(ind.size()));
        for (auto [j, a] : d.rows_of[i]) {
            ind.push_back(j);
            val.push_back(a);
        }
        rhs.push_back(d.rhs[i]);
        sn.push_back(d.sense[i]);
        rg.push_back(d.rng[i]);
        idx.push_back(static_cast<int>(idx.size()));
    }
    if (!rows.empty()) {
        ZLMaddrows(env, sub, 0, static_cast<int>(rows.size()), static_cast<int>(ind.size()), rhs.data(), sn.data(),
                   beg.data(), ind.data(), val.data(), nullptr, nullptr);
        ZLMchgrngval(env, sub, static_cast<int>(rows.size()), idx.data(), rg.data());
    }
    solved out;
    out.x.resize(d.n);
    // No presolve: the Farkas proof is read from the simplex's own basis.
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    for (int pass = first_pass; pass < 3; ++pass) {
        ZLMsetintparam(env, ZLM_PARAM_SCAIND, pass == 2 ? -1 : 0);
        ZLMsetintparam(env, ZLM_PARAM_ADVIND, 0);
        if (pass == 1) ZLMprimopt(env, sub);
        else ZLMdualopt(env, sub);
        out.status = ZLMgetstat(env, sub);
        // An optimum with infeasibilities after unscaling (5) is a point to
        // judge like any other; the next pass may still do better.
        if ((out.status == ZLM_STAT_OPTIMAL || out.status == ZLM_STAT_OPTIMAL_INFEAS) &&
            ZLMgetx(env, sub, out.x.data(), 0, d.n - 1) == 0) {
            out.has_x = true;
            if (out.status == ZLM_STAT_OPTIMAL) break;
        }
        if (out.status == ZLM_STAT_INFEASIBLE && pass != 1) {
            out.y.resize(rows.size());
            double proof = 0;
            if (rows.empty() || ZLMdualfarkas(env, sub, out.y.data(), &proof) != 0) out.y.clear();
            if (ZLMgetdblquality(env, sub, &out.kappa, ZLM_EXACT_KAPPA) != 0) out.kappa = NAN;
            break;
        }
    }
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_ADVIND, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 1);
    ZLMfreeprob(env, &sub);
    return out;
}

// The largest violation of the members by x, relative to 1 + |b|, in long
// double.
double worst_violation(const model_data& d, const std::vector<member>& mem, const std::vector<double>& x) {
    long double worst = 0;
    for (const member& e : mem) {
        if (e.kind == 0) {
            long double ax = 0;
            for (auto [j, a] : d.rows_of[e.index]) ax += static_cast<long double>(a) * x[j];
            double lo = 0, hi = 0;
            row_sides(d, e.index, &lo, &hi);
            if (std::isfinite(lo)) worst = std::max(worst, (lo - ax) / (1 + std::fabs(lo)));
            if (std::isfinite(hi)) worst = std::max(worst, (ax - hi) / (1 + std::fabs(hi)));
        } else if (e.kind == 1) {
            worst = std::max(worst, (static_cast<long double>(d.lb[e.index]) - x[e.index]) / (1 + std::fabs(d.lb[e.index])));
        } else {
            worst = std::max(worst, (static_cast<long double>(x[e.index]) - d.ub[e.index]) / (1 + std::fabs(d.ub[e.index])));
        }
    }
    return static_cast<double>(worst);
}

// The library's own Farkas multipliers y of the conflict, as the rationals
// they are, judged exactly: the gap y'b - max over the member bounds of
// y'Ax, and the size the columns without a bound member must reach,
// through their residual y'A_j != 0, to close it ("reach":
// gap / sum |y'A_j|; no point whose free entries stay below it meets the
// conflict; infinite when the residual is zero). NaN: no gap.
double float_reach(const model_data& d, const std::vector<member>& mem, const std::vector<double>& y) {
    std::vector<int> rows;
    std::vector<char> lbm(d.n, 0), ubm(d.n, 0);
    for (const member& e : mem) {
        if (e.kind == 0) rows.push_back(e.index);
        if (e.kind == 1) lbm[e.index] = 1;
        if (e.kind == 2) ubm[e.index] = 1;
    }
    if (y.size() != rows.size()) return NAN;
    mpq_class yb = 0;
    std::vector<mpq_class> dj(d.n);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (y[k] == 0) continue;
        double lo = 0, hi = 0;
        row_sides(d, rows[k], &lo, &hi);
        const double b = y[k] > 0 ? lo : hi;
        if (!std::isfinite(b)) return NAN;
        const mpq_class yk = y[k];
        yb += yk * mpq_class(b);
        for (auto [j, a] : d.rows_of[rows[k]]) dj[j] += yk * mpq_class(a);
    }
    mpq_class most = 0, residual = 0;
    for (int j = 0; j < d.n; ++j) {
        const int sg = sgn(dj[j]);
        if (sg == 0) continue;
        if ((sg > 0 && ubm[j]) || (sg < 0 && lbm[j])) {
            most += dj[j] * mpq_class(sg > 0 ? d.ub[j] : d.lb[j]);
        } else {
            residual += abs(dj[j]);
        }
    }
    const mpq_class gap = yb - most;
    if (sgn(gap) <= 0) return NAN;
    return sgn(residual) == 0 ? INFINITY : mpq_class(gap / residual).get_d();
}

// ---------------------------------------------------------------- conflicts

std::vector<std::vector<member>> plain_groups(ZLMENVptr env, ZLMLPptr lp) {
    int cs = 0, nr = 0, nc = 0;
    std::vector<std::vector<member>> out;
    if (ZLMgetconflict(env, lp, &cs, nullptr, nullptr, &nr, nullptr, nullptr, &nc) != 0) return out;
    std::vector<int> r(nr + 1), rs(nr + 1), c(nc + 1), csx(nc + 1);
    ZLMgetconflict(env, lp, &cs, r.data(), rs.data(), &nr, c.data(), csx.data(), &nc);
    for (int k = 0; k < nr; ++k) out.push_back({{0, r[k]}});
    for (int k = 0; k < nc; ++k) {
        const int s = csx[k];
        if (s == ZLM_CONFLICT_MEMBER || s == ZLM_CONFLICT_POSSIBLE_MEMBER) {
            out.push_back({{1, c[k]}});
            out.push_back({{2, c[k]}});
        } else {
            out.push_back({{s == ZLM_CONFLICT_LB || s == ZLM_CONFLICT_POSSIBLE_LB ? 1 : 2, c[k]}});
        }
    }
    return out;
}

struct group_set {
    std::vector<int> beg, ind;
    std::vector<char> kind;
    std::vector<std::vector<member>> of;
    void add(std::vector<member> g) {
        beg.push_back(static_cast<int>(ind.size()));
        for (const member& e : g) {
            ind.push_back(e.index);
            kind.push_back(e.kind == 0 ? ZLM_CON_LINEAR : e.kind == 1 ? ZLM_CON_LOWER_BOUND : ZLM_CON_UPPER_BOUND);
        }
        of.push_back(std::move(g));
    }
};

group_set make_groups(const model_data& d, bool bounds_apart) {
    group_set g;
    for (int i = 0; i < d.m; ++i) g.add({{0, i}});
    std::vector<member> all;
    for (int j = 0; j < d.n; ++j) {
        if (d.lb[j] > -ZLM_INFBOUND) all.push_back({1, j});
        if (d.ub[j] < ZLM_INFBOUND) all.push_back({2, j});
    }
    if (bounds_apart) {
        for (const member& e : all) g.add({e});
    } else if (!all.empty()) {
        g.add(all);
    }
    return g;
}

ZLMLPptr load(ZLMENVptr env, const std::string& file, double cut) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "m");
    ZLMreadcopyprob(env, lp, file.c_str(), nullptr);
    if (!std::isnan(cut)) {
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> c(n);
        ZLMgetobj(env, lp, c.data(), 0, n - 1);
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j)
            if (c[j] != 0) {
                ind.push_back(j);
                val.push_back(c[j]);
            }
        const char s = ZLMgetobjsen(env, lp) == ZLM_MIN ? 'L' : 'G';
        const int b = 0;
        double offset = 0;
        ZLMgetobjoffset(env, lp, &offset);
        const double rhs = cut - offset;
        ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &s, &b, ind.data(), val.data(), nullptr, nullptr);
        // The continuous relaxation: its conflicts are LP conflicts.
        ZLMchgprobtype(env, lp, ZLMPROB_LP);
    }
    return lp;
}

void conflict_case(ZLMENVptr env, const std::string& name, const std::string& file, double cut, const char* road) {
    ZLMLPptr lp = load(env, file, cut);
    const model_data d = read_data(env, lp);
    int alg = 0;
    if (!std::strcmp(road, "fast")) alg = ZLM_CONFLICTALG_FAST;
    if (!std::strcmp(road, "prop")) alg = ZLM_CONFLICTALG_PROPAGATE;
    if (!std::strcmp(road, "pre")) alg = ZLM_CONFLICTALG_PRESOLVE;
    ZLMsetintparam(env, ZLM_PARAM_CONFLICTALG, alg);
    int rc = 0;
    std::vector<std::vector<member>> groups;
    const bool grouped = !std::strncmp(road, "grp", 3);
    if (grouped) {
        const group_set g = make_groups(d, !std::strcmp(road, "grp-each"));
        const int G = static_cast<int>(g.beg.size());
        std::vector<double> pref(G, 1.0);
        rc = ZLMrefineconflictext(env, lp, G, static_cast<int>(g.ind.size()), pref.data(), g.beg.data(), g.ind.data(),
                                  g.kind.data());
        std::vector<int> gs(G, -1);
        if (rc == 0 && ZLMgetconflictext(env, lp, gs.data(), 0, G - 1) == 0)
            for (int k = 0; k < G; ++k)
                if (gs[k] != ZLM_CONFLICT_EXCLUDED) groups.push_back(g.of[k]);
    } else {
        int nr = 0, nc = 0;
        rc = ZLMrefineconflict(env, lp, &nr, &nc);
        groups = plain_groups(env, lp);
    }
    const int status = ZLMgetstat(env, lp);
    ZLMsetintparam(env, ZLM_PARAM_CONFLICTALG, 0);
    ZLMfreeprob(env, &lp);
    std::vector<member> all;
    for (const auto& g : groups)
        for (const member& e : g)
            if (!(e.kind == 1 && d.lb[e.index] <= -ZLM_INFBOUND) && !(e.kind == 2 && d.ub[e.index] >= ZLM_INFBOUND))
                all.push_back(e);
    const solved whole = solve_members(env, d, all);
    exact_result ex = exact_check(d, all, whole.y);
    if (!ex.certified && std::strcmp(ex.why, "feasible") != 0) {
        // Another proof to start from: the unscaled dual simplex's.
        const solved other = solve_members(env, d, all, 2);
        const exact_result again = exact_check(d, all, other.y);
        if (again.certified) ex = again;
    }
    const double reach = float_reach(d, all, whole.y);
    // Necessity: each group dropped in turn, its point checked.
    int fail = 0;
    double worst = 0;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        std::vector<member> rest;
        for (std::size_t q = 0; q < groups.size(); ++q)
            if (q != k) rest.insert(rest.end(), groups[q].begin(), groups[q].end());
        const solved s = solve_members(env, d, rest);
        if (!s.has_x) {
            ++fail;
            if (std::getenv("CONFLICT_EXACT_VERBOSE") != nullptr)
                std::printf("  drop %zu: no point (status %d)\n", k, s.status);
            continue;
        }
        const double v = worst_violation(d, rest, s.x);
        worst = std::max(worst, v);
        if (v > kTol) ++fail;
    }
    // Members: an exact IIS needs every member exactly, whatever the points
    // say; groups of many members need each group by its point.
    const bool many = grouped && std::strcmp(road, "grp-each") != 0;
    const char* verdict = !ex.certified       ? (!std::strcmp(ex.why, "feasible") ? "FEASIBLE" : "UNPROVEN")
                          : ex.abs_margin <= kTol ? "WITHIN-TOL"
                          : many              ? (fail == 0 ? "infeasible" : "NEEDLESS")
                          : ex.irreducible    ? "exact-IIS"
                                              : "REDUCIBLE";
    // A claim of 31 holds when the conflict is infeasible past the
    // tolerance exactly and needs every member.
    const bool claim = status == ZLM_STAT_CONFLICT_MINIMAL;
    const bool good = !std::strcmp(verdict, "exact-IIS") || !std::strcmp(verdict, "infeasible");
    std::printf("%-10s %-8s rc %4d stat %2d groups %4zu members %4zu dim %3d unused %3d margin %-9.3g rel %-9.3g "
                "%-14s fail %3d worst %-8.2g reach %-8.2g kappa %-8.2g %s%s",
                name.c_str(), road, rc, status, groups.size(), all.size(), ex.dim, ex.unused, ex.abs_margin, ex.margin,
                verdict, fail, worst, reach, whole.kappa, claim && !good ? "CLAIM-FALSE " : "", ex.why);
    if (!std::isnan(ex.witness)) std::printf(" (exact point, max |x| %.3g)", ex.witness);
    std::printf("\n");
    std::fflush(stdout);
}

double miplib_optimum(const std::string& data, const std::string& model) {
    std::ifstream in(data + "/miplib3/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string nm;
        long r, c, i, b;
        double v;
        if (f >> nm >> r >> c >> i >> b >> v && nm == model) return v;
    }
    return NAN;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string data = argc > 1 ? argv[1] : "../shared/data";
    std::vector<std::string> only;
    for (int k = 2; k < argc; ++k) only.push_back(argv[k]);
    struct item {
        std::string name, file;
        double cut;
    };
    std::vector<item> items;
    for (const char* m : {"bgprtr", "box1", "chemcom", "ex72a", "forest6", "galenet", "itest2", "itest6", "klein1",
                          "woodinfe"})
        items.push_back({m, data + "/infeasible/" + m + ".mps.gz", NAN});
    for (const char* m : {"cplex2", "refinery", "qual", "vol1", "gran"})
        items.push_back({m, data + "/analysis-regressions/" + m + ".mps.gz", NAN});
    for (const char* m : {"p0033", "enigma", "lseu"})
        items.push_back({std::string(m) + "+cut", data + "/miplib3/" + m + ".mps.gz", miplib_optimum(data, m) - 1.0});
    // The netlib models made infeasible by c'x <= z* - d (>= for a
    // maximisation, d = 1e-3 max(1, |z*|)), as the refiner's tests make
    // them: named one by one ("boeing1+cut"), or all with
    // CONFLICT_EXACT_NETLIB set.
    {
        std::ifstream in(data + "/netlib/models.tsv");
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string nm;
            long r, c, nz;
            double z;
            if (!(f >> nm >> r >> c >> nz >> z)) continue;
            const std::string label = nm + "+cut";
            const bool asked = std::find(only.begin(), only.end(), label) != only.end();
            if (!asked && std::getenv("CONFLICT_EXACT_NETLIB") == nullptr) continue;
            std::string file = data + "/netlib/" + nm + ".mps.gz";
            if (!std::ifstream(file).good()) file = data + "/netlib/" + nm + ".mps";
            const double dlt = 1e-3 * std::max(1.0, std::fabs(z));
            // The sense is read from the model: a maximisation's cut is
            // placed above the optimum.
            int sst = 0;
            ZLMENVptr probe_env = ZLMopenZELMO(&sst);
            ZLMLPptr probe = ZLMcreateprob(probe_env, &sst, "p");
            ZLMreadcopyprob(probe_env, probe, file.c_str(), nullptr);
            const bool maximise = ZLMgetobjsen(probe_env, probe) == ZLM_MAX;
            ZLMfreeprob(probe_env, &probe);
            ZLMcloseZELMO(&probe_env);
            items.push_back({label, file, maximise ? z + dlt : z - dlt});
        }
    }
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    for (const item& it : items) {
        if (!only.empty() && std::find(only.begin(), only.end(), it.name) == only.end()) continue;
        if (!std::isnan(it.cut)) {
            // Only a relaxation the cut makes infeasible has an LP conflict.
            ZLMLPptr lp = load(env, it.file, it.cut);
            ZLMdualopt(env, lp);
            const int s = ZLMgetstat(env, lp);
            ZLMfreeprob(env, &lp);
            if (s != ZLM_STAT_INFEASIBLE) {
                std::printf("%-10s LP relaxation not infeasible (status %d)\n", it.name.c_str(), s);
                continue;
            }
        }
        for (const char* road : {"plain", "fast", "prop", "pre", "grp-rb", "grp-each"})
            conflict_case(env, it.name, it.file, it.cut, road);
    }
    ZLMcloseZELMO(&env);
    return 0;
}
