// Random quadratic models against references the library does not compute:
// convex QPs (minimise, or maximise a concave objective; a share built
// infeasible, a share built unbounded along a recession direction in the
// null space of Q), convex QCPs (ellipsoids, second-order and rotated
// cones), MIQPs and MIQCPs with a few small integer columns, and
// nonconvex QPs, QCPs and MIQPs.
//
// References: a continuous QP (and each integer assignment of a MIQP) is
// solved by enumerating active sets, each an equality-constrained KKT
// system solved densely here; the least objective among the feasible
// stationary points is the optimum, convex or not, as long as the feasible
// set holds no line. A MIQCP's reference fixes each integer assignment in a
// fresh continuous problem solved by the cone barrier, itself checked on
// the continuous draws. Infeasible and unbounded draws are so by
// construction.
//
// Every answer is checked on the model as drawn, not as the library stored
// it: bounds, rows, quadratic constraints, integrality, the objective
// recomputed from x, and where duals come back, stationarity
// c + Qx - A'pi - dj = 0 with dual signs and complementarity. All roads of a
// draw must agree with the reference on status and value. A point better
// than the reference by at most 1e-4 relative, which with its integers
// rounded no longer holds the model tightly, gains only the tolerances'
// slack: it is counted within tolerance (column in-tol), not as a fault.
// So is a MIQP optimum short of the reference only by what its integer
// columns' offsets inside the integrality tolerance cost: the reference's
// assignment, its continuous part the best for its integers where they sit;
// and a continuous draw's point better by more, which the draw with its rows
// and bounds eased to hold it matches or beats.
//
//   qp_random_truth [draws [seed [kind [draw]]]]
//
// Kinds: 0 QP, 1 QCP, 2 MIQP, 3 MIQCP, 4 nonconvex. With a draw, only that
// draw is run, its model written to qrt-<seed>-<kind>-<draw>.lp and every
// road run with the log on. The exit status is the number of faults
// (capped at 255).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr double kInf = 1e20;
using dmat = std::vector<std::vector<double>>;

enum class want { optimal, infeasible, unbounded };
const char* want_name(want w) { return w == want::optimal ? "optimal" : w == want::infeasible ? "infeasible" : "unbounded"; }

// One quadratic constraint a'x + x'Px <= rhs, P symmetric.
struct qcon {
    dmat p;
    std::vector<double> a;
    double rhs = 0;
};

struct model {
    int n = 0, m = 0, osense = 1;
    std::vector<double> c, lb, ub, rhs, rng;
    std::string ctype;  // empty: continuous
    dmat a, q;          // a[i][j]; q n x n, all zero when there is none
    std::vector<char> sense;
    std::vector<qcon> qcons;
    bool has_q = false, convex = true;
    want expect = want::optimal;
    std::vector<double> x0;  // a feasible point for optimal and unbounded draws

    bool mi() const { return !ctype.empty(); }
    int add_col(double cj, double l, double u, double x) {
        c.push_back(cj), lb.push_back(l), ub.push_back(u), x0.push_back(x);
        for (auto& r : a) r.push_back(0);
        for (auto& r : q) r.push_back(0);
        q.push_back(std::vector<double>(static_cast<size_t>(n) + 1, 0));
        for (auto& k : qcons) {
            for (auto& r : k.p) r.push_back(0);
            k.p.push_back(std::vector<double>(static_cast<size_t>(n) + 1, 0));
            k.a.push_back(0);
        }
        if (!ctype.empty()) ctype.push_back('C');
        return n++;
    }
    void add_row(const std::vector<double>& r, char s, double b, double rg = 0) {
        a.push_back(r), sense.push_back(s), rhs.push_back(b), rng.push_back(rg);
        ++m;
    }
    double act(int i, const std::vector<double>& x) const {
        double s = 0;
        for (int j = 0; j < n; ++j) s += a[i][j] * x[j];
        return s;
    }
    void row_range(int i, double* lo, double* hi) const {
        *lo = -kInf, *hi = kInf;
        if (sense[i] == 'L' || sense[i] == 'E') *hi = rhs[i];
        if (sense[i] == 'G' || sense[i] == 'E') *lo = rhs[i];
        if (sense[i] == 'R') *lo = std::min(rhs[i], rhs[i] + rng[i]), *hi = std::max(rhs[i], rhs[i] + rng[i]);
    }
    double qval(const qcon& k, const std::vector<double>& x) const {
        double s = 0;
        for (int i = 0; i < n; ++i) {
            s += k.a[i] * x[i];
            for (int j = 0; j < n; ++j) s += x[i] * k.p[i][j] * x[j];
        }
        return s;
    }
    double objective(const std::vector<double>& x) const {
        double s = 0;
        for (int i = 0; i < n; ++i) {
            s += c[i] * x[i];
            for (int j = 0; j < n; ++j) s += 0.5 * x[i] * q[i][j] * x[j];
        }
        return s;
    }
};

struct rnd {
    std::mt19937_64 g;
    explicit rnd(unsigned long long s) : g(s) {}
    double u(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); }
    int i(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }
    bool p(double prob) { return u(0, 1) < prob; }
    // Coefficients on a grid of eighths keep the draws readable when written out.
    double coef(double lo, double hi) { return std::round(u(lo, hi) * 8) / 8; }
};

// ---------------------------------------------------------------- draws

// Columns: boxed, one-sided, free or fixed; integer columns boxed in small
// integer ranges. x0 lies within the bounds (at integers for integer columns).
void draw_columns(rnd& r, model& md, int n, int nint, bool all_boxed) {
    for (int j = 0; j < n; ++j) {
        const double kind = r.u(0, 1);
        double l, u, x;
        if (j < nint) {
            l = r.i(-2, 1), u = l + r.i(1, 3), x = r.i(static_cast<int>(l), static_cast<int>(u));
        } else if (all_boxed || kind < 0.5) {
            l = r.coef(-3, 1), u = l + r.coef(0.5, 4), x = r.u(l, u);
            if (r.p(0.1)) u = l, x = l;
        } else if (kind < 0.65) {
            l = r.coef(-3, 1), u = kInf, x = l + r.u(0, 2);
        } else if (kind < 0.8) {
            u = r.coef(-1, 3), l = -kInf, x = u - r.u(0, 2);
        } else if (kind < 0.9) {
            l = -kInf, u = kInf, x = r.u(-2, 2);
        } else {
            l = u = x = r.coef(-2, 2);
        }
        md.add_col(r.coef(-3, 3), l, u, x);
    }
    if (nint > 0) {
        md.ctype.assign(static_cast<size_t>(n), 'C');
        for (int j = 0; j < nint; ++j) md.ctype[j] = (md.lb[j] == 0 && md.ub[j] == 1) ? 'B' : 'I';
    }
}

// Q = F'F + D, with zero rows in F and columns without quadratic terms
// where the bounds allow it; D > 0 on every column with an infinite bound,
// so that the optimal draws are bounded.
dmat draw_psd(rnd& r, const model& md, double zero_col_share) {
    const int n = md.n, k = r.i(1, n);
    dmat f(k, std::vector<double>(n, 0));
    std::vector<bool> zero_col(n, false);
    for (int j = 0; j < n; ++j) zero_col[j] = md.lb[j] > -kInf && md.ub[j] < kInf && r.p(zero_col_share);
    for (int i = 0; i < k; ++i) {
        if (r.p(0.2)) continue;  // a zero row of F
        for (int j = 0; j < n; ++j)
            if (!zero_col[j] && r.p(0.6)) f[i][j] = r.coef(-2, 2);
    }
    dmat q(n, std::vector<double>(n, 0));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int t = 0; t < k; ++t) q[i][j] += f[t][i] * f[t][j];
    for (int j = 0; j < n; ++j) {
        if (md.lb[j] <= -kInf || md.ub[j] >= kInf) q[j][j] += r.coef(0.25, 1.5);
        else if (!zero_col[j] && r.p(0.5)) q[j][j] += r.coef(0, 1);
    }
    return q;
}

// Rows through x0: slack or active, ranged rows around it.
void draw_rows(rnd& r, model& md, int m) {
    for (int i = 0; i < m; ++i) {
        std::vector<double> row(md.n, 0);
        for (int j = 0; j < md.n; ++j)
            if (r.p(0.6)) row[j] = r.coef(-3, 3);
        double act = 0;
        for (int j = 0; j < md.n; ++j) act += row[j] * md.x0[j];
        const double kind = r.u(0, 1), slack = r.p(0.3) ? 0 : r.u(0, 2);
        if (kind < 0.35) md.add_row(row, 'L', act + slack);
        else if (kind < 0.7) md.add_row(row, 'G', act - slack);
        else if (kind < 0.85) md.add_row(row, 'E', act);
        else {
            const double below = r.u(0, 1.5);
            md.add_row(row, 'R', act - below, below + r.u(0, 1.5));
        }
    }
}

// Two "<=" rows through x0 and a third that their sum contradicts: no
// single row or bound shows it, the relaxation has to.
void make_infeasible(rnd& r, model& md) {
    if (md.mi() && r.p(0.5)) {
        // Integer parity: 2 x_a (+ 2 x_b) = odd holds for x_a half way
        // between integers, never at integers.
        std::vector<double> row(md.n, 0);
        int cnt = 0;
        double act = 0;
        for (int j = 0; j < md.n && cnt < 2; ++j)
            if (md.ctype[j] != 'C') row[j] = 2, act += 2 * md.x0[j], ++cnt;
        const int a0 = static_cast<int>(std::find(md.ctype.begin(), md.ctype.end(), 'I') - md.ctype.begin());
        (void)a0;
        // x_first + 0.5 must stay in its bounds, else go the other way.
        int first = 0;
        while (md.ctype[first] == 'C') ++first;
        const double shift = md.x0[first] + 0.5 <= md.ub[first] ? 1 : -1;
        md.add_row(row, 'E', act + shift);
        return;
    }
    std::vector<double> sum(md.n, 0);
    double b = 0;
    for (int t = 0; t < 2; ++t) {
        std::vector<double> row(md.n, 0);
        for (int j = 0; j < md.n; ++j)
            if (r.p(0.7)) row[j] = r.coef(-3, 3);
        double act = 0;
        for (int j = 0; j < md.n; ++j) act += row[j] * md.x0[j], sum[j] += row[j];
        md.add_row(row, 'L', act + r.u(0, 1));
        b += md.rhs.back();
    }
    md.add_row(sum, 'G', b + r.coef(0.25, 2));
}

// Two new continuous columns j, k with x_j - x_k in the null space of Q,
// of the rows and of the quadratic constraints... the direction d = e_j + e_k
// with Q's column k = -(column j) of F, A's column k = -(column j) and
// c'd < 0: the objective falls without end along a feasible ray.
void make_unbounded(rnd& r, model& md, bool in_q) {
    const double lj = r.coef(-2, 1), lk = r.coef(-2, 1);
    const int j = md.add_col(r.coef(-3, 3), lj, kInf, lj + r.u(0, 1));
    const int k = md.add_col(0, lk, kInf, lk + r.u(0, 1));
    md.c[k] = -md.c[j] - r.coef(0.25, 2);
    if (in_q) {
        // A rank-one term (f'x)^2 with f_j = -f_k: zero along d.
        std::vector<double> f(md.n, 0);
        for (int t = 0; t < md.n; ++t)
            if (t != j && t != k && r.p(0.4)) f[t] = r.coef(-1, 1);
        f[j] = r.coef(0.5, 2), f[k] = -f[j];
        for (int s = 0; s < md.n; ++s)
            for (int t = 0; t < md.n; ++t) md.q[s][t] += f[s] * f[t];
        md.has_q = true;
    }
}

void finish_sense(rnd& r, model& md) {
    if (!r.p(0.5)) return;
    // Maximise the same problem: -c'x - x'Qx/2, concave.
    md.osense = -1;
    for (auto& v : md.c) v = -v;
    for (auto& row : md.q)
        for (auto& v : row) v = -v;
}

model draw_qp(rnd& r, want w, int nint) {
    model md;
    const int n = r.i(std::max(2, nint), 6);
    draw_columns(r, md, n, nint, false);
    md.q = draw_psd(r, md, 0.3);
    md.has_q = true;
    if (w == want::unbounded) make_unbounded(r, md, r.p(0.6));
    draw_rows(r, md, r.i(1, 4));
    if (w == want::unbounded) {
        // Keep A d = 0 on the two ray columns.
        const int j = md.n - 2, k = md.n - 1;
        for (int i = 0; i < md.m; ++i) {
            md.a[i][j] = md.a[i][j] != 0 ? md.a[i][j] : (r.p(0.5) ? r.coef(-2, 2) : 0);
            md.a[i][k] = -md.a[i][j];
            // The rows went through x0 before the change: move their sides.
            double act = md.act(i, md.x0);
            double lo, hi;
            md.row_range(i, &lo, &hi);
            if (act > hi || act < lo) {
                const double shift = act > hi ? act - hi : act - lo;
                md.rhs[i] += shift;
            }
        }
    }
    if (w == want::infeasible) make_infeasible(r, md);
    md.expect = w;
    finish_sense(r, md);
    return md;
}

// A convex quadratic constraint x'Px + a'x <= rhs through x0 with room.
void add_ellipsoid(rnd& r, model& md) {
    qcon k;
    k.a.assign(md.n, 0);
    k.p.assign(md.n, std::vector<double>(md.n, 0));
    std::vector<int> cols;
    for (int j = 0; j < md.n; ++j)
        if (r.p(0.6)) cols.push_back(j);
    if (cols.empty()) cols.push_back(r.i(0, md.n - 1));
    const int rank = r.i(1, static_cast<int>(cols.size()));
    for (int t = 0; t < rank; ++t) {
        std::vector<double> f(md.n, 0);
        for (int j : cols)
            if (r.p(0.7)) f[j] = r.coef(-1.5, 1.5);
        for (int s : cols)
            for (int u : cols) k.p[s][u] += f[s] * f[u];
    }
    for (int j : cols)
        if (r.p(0.5)) k.p[j][j] += r.coef(0.125, 1);
    for (int j = 0; j < md.n; ++j)
        if (r.p(0.4)) k.a[j] = r.coef(-2, 2);
    k.rhs = 0;
    k.rhs = md.qval(k, md.x0) + r.u(0.1, 2);
    bool any = false;
    for (int j : cols) any = any || k.p[j][j] != 0;
    if (any) md.qcons.push_back(k);
}

// sum body^2 - head^2 <= 0, head >= 0, the body tied to the other columns
// by equality rows body_b = g_b'x + e_b.
void add_cone(rnd& r, model& md, bool rotated) {
    const int base = md.n, nb = r.i(1, 3);
    std::vector<int> body;
    for (int b = 0; b < nb; ++b) {
        double v = 0;
        std::vector<double> g(md.n, 0);
        for (int j = 0; j < base; ++j)
            if (r.p(0.5)) g[j] = r.coef(-2, 2), v += g[j] * md.x0[j];
        const double e = r.coef(-1, 1);
        const int col = md.add_col(0, -kInf, kInf, v + e);
        g.push_back(0);
        while (static_cast<int>(g.size()) < md.n) g.push_back(0);
        g[col] = -1;
        md.add_row(g, 'E', -e);
        body.push_back(col);
    }
    double norm2 = 0;
    for (int b : body) norm2 += md.x0[b] * md.x0[b];
    qcon k;
    if (!rotated) {
        const int head = md.add_col(r.coef(0.5, 2), 0, kInf, std::sqrt(norm2) + r.u(0.1, 1));
        k.a.assign(md.n, 0);
        k.p.assign(md.n, std::vector<double>(md.n, 0));
        for (int b : body) k.p[b][b] = 1;
        k.p[head][head] = -1;
    } else {
        const double y0 = r.u(0.5, 2);
        const int y = md.add_col(r.coef(0.5, 2), 0, kInf, y0);
        const int z = md.add_col(r.coef(0.5, 2), 0, kInf, norm2 / y0 + r.u(0.1, 1));
        k.a.assign(md.n, 0);
        k.p.assign(md.n, std::vector<double>(md.n, 0));
        for (int b : body) k.p[b][b] = 1;
        k.p[y][z] = k.p[z][y] = -0.5;
    }
    md.qcons.push_back(k);
}

// Cone columns' objective only: the objective Q must not reach them (the
// cone reformulation wants heads and bodies free of other quadratic terms
// only in its own constraint; that is not a restriction of the model, but
// D > 0 on the free bodies keeps the draw bounded).
model draw_qcp(rnd& r, want w, int nint) {
    model md;
    const int n = r.i(std::max(2, nint), 5);
    draw_columns(r, md, n, nint, false);
    md.has_q = r.p(0.5);
    dmat q = draw_psd(r, md, 0.3);
    if (md.has_q) md.q = q;
    else {
        // Without a quadratic objective every column with an infinite bound
        // gets a bound from an ellipsoid over all columns.
        md.q.assign(md.n, std::vector<double>(md.n, 0));
    }
    draw_rows(r, md, r.i(0, 3));
    const int nell = md.has_q ? r.i(0, 2) : 1;
    for (int t = 0; t < nell; ++t) add_ellipsoid(r, md);
    if (!md.has_q) {
        // Bound every column by one ball through x0.
        qcon k;
        k.a.assign(md.n, 0);
        k.p.assign(md.n, std::vector<double>(md.n, 0));
        for (int j = 0; j < md.n; ++j) k.p[j][j] = r.coef(0.25, 1);
        k.rhs = md.qval(k, md.x0) + r.u(0.1, 2);
        md.qcons.push_back(k);
    }
    const int ncones = r.i(0, 2);
    for (int t = 0; t < ncones; ++t) add_cone(r, md, r.p(0.4));
    // Free cone bodies: a small diagonal in the objective keeps them bounded
    // only when the objective has a Q; without one, the equality rows tie
    // them to the ball-bounded columns already.
    if (w == want::unbounded) {
        // A ray along a column in no quadratic term and no row.
        const double l = r.coef(-2, 1);
        md.add_col(-r.coef(0.25, 2), l, kInf, l + r.u(0, 1));
    }
    if (w == want::infeasible) {
        if (r.p(0.5) || md.m < 1) {
            // A ball and a half-space beyond it.
            qcon k;
            k.a.assign(md.n, 0);
            k.p.assign(md.n, std::vector<double>(md.n, 0));
            std::vector<double> row(md.n, 0);
            int cnt = 0;
            for (int j = 0; j < md.n && cnt < 3; ++j)
                if (md.ub[j] > md.lb[j]) k.p[j][j] = 1, row[j] = 1, ++cnt;
            k.rhs = 1;
            md.qcons.push_back(k);
            md.add_row(row, 'G', std::sqrt(static_cast<double>(cnt)) + r.u(0.05, 1));
        } else {
            make_infeasible(r, md);
        }
    }
    md.expect = w;
    md.has_q = false;
    for (auto& row : md.q)
        for (double v : row) md.has_q = md.has_q || v != 0;
    finish_sense(r, md);
    return md;
}

// Indefinite Q over a box: F'F + D less a rank-one term steep enough that
// v'Qv < 0 along it.
model draw_nonconvex_qp(rnd& r, int nint) {
    model md;
    const int n = r.i(std::max(2, nint), 5);
    draw_columns(r, md, n, nint, true);
    md.q = draw_psd(r, md, 0.2);
    std::vector<double> v(n, 0);
    int free_cols = 0;
    for (int j = 0; j < n; ++j)
        if (md.ub[j] > md.lb[j] && r.p(0.7)) v[j] = r.coef(-1, 1), free_cols += v[j] != 0;
    if (free_cols == 0) {
        for (int j = 0; j < n; ++j)
            if (md.ub[j] > md.lb[j]) {
                v[j] = 1;
                break;
            }
    }
    double vqv = 0, vv = 0;
    for (int i = 0; i < n; ++i) {
        vv += v[i] * v[i];
        for (int j = 0; j < n; ++j) vqv += v[i] * md.q[i][j] * v[j];
    }
    if (vv > 0) {
        const double s = (vqv + 1.0) / (vv * vv) + r.u(0, 1);
        // One product per pair keeps Q exactly symmetric.
        for (int i = 0; i < n; ++i)
            for (int j = i; j < n; ++j) {
                const double t = s * v[i] * v[j];
                md.q[i][j] -= t;
                if (j != i) md.q[j][i] -= t;
            }
    }
    md.has_q = true;
    md.convex = vv == 0;
    draw_rows(r, md, r.i(0, 3));
    md.expect = want::optimal;
    finish_sense(r, md);
    return md;
}

// ---------------------------------------------------------------- reference

struct reference {
    bool known = false;  // a value was found
    bool exact = true;   // false: the enumeration was too large, or a sub-solve failed
    double value = 0;    // in the model's own sense
    std::vector<double> x;
};

// Dense Gaussian elimination with partial pivoting; false when singular.
bool dense_solve(dmat& k, std::vector<double>& rhs) {
    const int s = static_cast<int>(rhs.size());
    double scale = 0;
    for (auto& row : k)
        for (double v : row) scale = std::max(scale, std::fabs(v));
    const double tiny = 1e-10 * std::max(1.0, scale);
    for (int col = 0; col < s; ++col) {
        int piv = col;
        for (int i = col + 1; i < s; ++i)
            if (std::fabs(k[i][col]) > std::fabs(k[piv][col])) piv = i;
        if (std::fabs(k[piv][col]) <= tiny) return false;
        std::swap(k[piv], k[col]);
        std::swap(rhs[piv], rhs[col]);
        for (int i = col + 1; i < s; ++i) {
            const double f = k[i][col] / k[col][col];
            if (f == 0) continue;
            for (int j = col; j < s; ++j) k[i][j] -= f * k[col][j];
            rhs[i] -= f * rhs[col];
        }
    }
    for (int i = s - 1; i >= 0; --i) {
        double v = rhs[i];
        for (int j = i + 1; j < s; ++j) v -= k[i][j] * rhs[j];
        rhs[i] = v / k[i][i];
    }
    return true;
}

// Active-set enumeration of a QP without quadratic constraints: every
// choice of columns at a bound and rows at a side, at most n of them, its
// equality-constrained stationary point, the least feasible objective.
// Returns exact = false when the choices would pass the limit.
reference enumerate_qp(const model& md, long limit = 400000) {
    reference ref;
    const int n = md.n, m = md.m;
    // States per column and row: free / at lower / at upper.
    std::vector<std::vector<int>> opts;
    double count = 1;
    for (int j = 0; j < n; ++j) {
        std::vector<int> o;
        // A fixed column or an equality row may stay out of the active set
        // (the feasibility test still holds it): active sets with dependent
        // members need a subset of them.
        if (md.lb[j] == md.ub[j]) o = {0, 1};
        else {
            o.push_back(0);
            if (md.lb[j] > -kInf) o.push_back(1);
            if (md.ub[j] < kInf) o.push_back(2);
        }
        count *= static_cast<double>(o.size());
        opts.push_back(o);
    }
    for (int i = 0; i < m; ++i) {
        double lo, hi;
        md.row_range(i, &lo, &hi);
        std::vector<int> o;
        if (lo == hi) o = {0, 1};
        else {
            o.push_back(0);
            if (lo > -kInf) o.push_back(1);
            if (hi < kInf) o.push_back(2);
        }
        count *= static_cast<double>(o.size());
        opts.push_back(o);
    }
    if (count > static_cast<double>(limit)) {
        ref.exact = false;
        return ref;
    }
    const int groups = n + m;
    std::vector<int> choice(groups, 0);
    std::vector<double> x(n);
    // Minimise osense * objective.
    const double os = md.osense;
    std::function<void(int, int)> walk = [&](int g, int active) {
        if (active > n) return;
        if (g < groups) {
            for (int o : opts[g]) {
                choice[g] = o;
                walk(g + 1, active + (o != 0));
            }
            return;
        }
        // Constraint rows of the active set: (vector, value).
        std::vector<std::pair<const std::vector<double>*, double>> act;
        std::vector<std::vector<double>> unit;
        unit.reserve(n);
        for (int j = 0; j < n; ++j)
            if (choice[j] != 0) {
                std::vector<double> e(n, 0);
                e[j] = 1;
                unit.push_back(e);
                act.emplace_back(&unit.back(), choice[j] == 1 ? md.lb[j] : md.ub[j]);
            }
        for (int i = 0; i < m; ++i)
            if (choice[n + i] != 0) {
                double lo, hi;
                md.row_range(i, &lo, &hi);
                act.emplace_back(&md.a[i], choice[n + i] == 1 ? lo : hi);
            }
        const int k = static_cast<int>(act.size()), s = n + k;
        dmat kk(s, std::vector<double>(s, 0));
        std::vector<double> rhs(s, 0);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) kk[i][j] = os * md.q[i][j];
            rhs[i] = -os * md.c[i];
        }
        for (int t = 0; t < k; ++t) {
            for (int j = 0; j < n; ++j) kk[n + t][j] = kk[j][n + t] = (*act[t].first)[j];
            rhs[n + t] = act[t].second;
        }
        if (!dense_solve(kk, rhs)) return;
        for (int j = 0; j < n; ++j) x[j] = rhs[j];
        constexpr double tol = 1e-9;
        for (int j = 0; j < n; ++j)
            if (x[j] < md.lb[j] - tol * (1 + std::fabs(md.lb[j])) || x[j] > md.ub[j] + tol * (1 + std::fabs(md.ub[j])))
                return;
        for (int i = 0; i < m; ++i) {
            double lo, hi;
            md.row_range(i, &lo, &hi);
            const double v = md.act(i, x);
            if (v < lo - tol * (1 + std::fabs(lo)) || v > hi + tol * (1 + std::fabs(hi))) return;
        }
        const double z = md.objective(x);
        if (!ref.known || os * z < os * ref.value) ref.known = true, ref.value = z, ref.x = x;
    };
    walk(0, 0);
    return ref;
}

// ---------------------------------------------------------------- the library side

ZLMLPptr build(ZLMENVptr env, const model& md) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "qrt");
    if (lp == nullptr) return nullptr;
    std::vector<int> beg(md.n), cnt(md.n), ind;
    std::vector<double> val;
    for (int j = 0; j < md.n; ++j) {
        beg[j] = static_cast<int>(ind.size());
        for (int i = 0; i < md.m; ++i)
            if (md.a[i][j] != 0) ind.push_back(i), val.push_back(md.a[i][j]);
        cnt[j] = static_cast<int>(ind.size()) - beg[j];
    }
    ind.push_back(0), val.push_back(0);
    std::vector<char> sense(md.sense);
    std::vector<double> rhs(md.rhs), rng(md.rng);
    sense.push_back('L'), rhs.push_back(0), rng.push_back(0);
    status = ZLMcopylp(env, lp, md.n, md.m, md.osense, md.c.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                       ind.data(), val.data(), md.lb.data(), md.ub.data(), rng.data());
    if (status == 0 && md.has_q) {
        std::vector<int> qb(md.n), qc(md.n), qi;
        std::vector<double> qv;
        for (int j = 0; j < md.n; ++j) {
            qb[j] = static_cast<int>(qi.size());
            for (int i = 0; i < md.n; ++i)
                if (md.q[i][j] != 0) qi.push_back(i), qv.push_back(md.q[i][j]);
            qc[j] = static_cast<int>(qi.size()) - qb[j];
        }
        qi.push_back(0), qv.push_back(0);
        status = ZLMcopyquad(env, lp, qb.data(), qc.data(), qi.data(), qv.data());
    }
    for (const qcon& k : md.qcons) {
        if (status != 0) break;
        std::vector<int> li, qr, qc;
        std::vector<double> lv, qv;
        for (int j = 0; j < md.n; ++j)
            if (k.a[j] != 0) li.push_back(j), lv.push_back(k.a[j]);
        for (int i = 0; i < md.n; ++i)
            for (int j = i; j < md.n; ++j) {
                const double v = i == j ? k.p[i][i] : k.p[i][j] + k.p[j][i];
                if (v != 0) qr.push_back(i), qc.push_back(j), qv.push_back(v);
            }
        li.push_back(0), lv.push_back(0), qr.push_back(0), qc.push_back(0), qv.push_back(0);
        status = ZLMaddqconstr(env, lp, static_cast<int>(lv.size()) - 1, static_cast<int>(qv.size()) - 1, k.rhs, 'L',
                               li.data(), lv.data(), qr.data(), qc.data(), qv.data(), nullptr);
    }
    if (status == 0 && md.mi()) status = ZLMcopyctype(env, lp, md.ctype.data());
    if (status != 0) ZLMfreeprob(env, &lp);
    return lp;
}

// The twin of a continuous QP as a QCP: the objective's quadratic part
// moves into an epigraph column t >= x'Qx/2 (in the minimising sense).
model epigraph_twin(const model& md) {
    model tw = md;
    tw.has_q = false;
    const int t = tw.add_col(1.0, -kInf, kInf, 0);
    qcon k;
    k.a.assign(tw.n, 0);
    k.p.assign(tw.n, std::vector<double>(tw.n, 0));
    for (int i = 0; i < md.n; ++i)
        for (int j = 0; j < md.n; ++j) k.p[i][j] = 0.5 * md.osense * md.q[i][j];
    k.a[t] = -1;
    tw.qcons.push_back(k);
    for (auto& row : tw.q) std::fill(row.begin(), row.end(), 0.0);
    for (int j = 0; j < md.n; ++j) tw.c[j] = md.osense * md.c[j];
    tw.osense = 1;
    return tw;
}

enum class solver { qpopt, baropt, mipopt };

struct road {
    const char* name;
    solver how;
    std::vector<std::pair<int, double>> params;
    bool interior = false;  // barrier without crossover: its own tolerances
    bool twin = false;      // the epigraph twin of a QP
};

std::vector<road> roads_for(int kind, const model& md) {
    using P = std::vector<std::pair<int, double>>;
    const P none;
    std::vector<road> r;
    const P no_pre = {{ZLM_PARAM_PREIND, 0}};
    switch (kind) {
    case 0:
        r.push_back({"qp-primal", solver::qpopt, {{ZLM_PARAM_QPMETHOD, 1}}});
        r.push_back({"qp-dual", solver::qpopt, {{ZLM_PARAM_QPMETHOD, 2}}});
        r.push_back({"qp-primal-nopre", solver::qpopt, {{ZLM_PARAM_QPMETHOD, 1}, {ZLM_PARAM_PREIND, 0}}});
        r.push_back({"qp-dual-nopre", solver::qpopt, {{ZLM_PARAM_QPMETHOD, 2}, {ZLM_PARAM_PREIND, 0}}});
        r.push_back({"qp-auto-t2", solver::qpopt, {{ZLM_PARAM_QPMETHOD, 0}, {ZLM_PARAM_THREADS, 2}}});
        r.push_back({"bar-cross", solver::baropt, {{ZLM_PARAM_BARCROSSALG, 0}}});
        r.push_back({"bar-cross-nopre", solver::baropt, {{ZLM_PARAM_BARCROSSALG, 0}, {ZLM_PARAM_PREIND, 0}}});
        r.push_back({"bar-nocross", solver::baropt, {{ZLM_PARAM_BARCROSSALG, -1}}, true});
        r.push_back({"bar-nocross-t2", solver::baropt, {{ZLM_PARAM_BARCROSSALG, -1}, {ZLM_PARAM_THREADS, 2}}, true});
        r.push_back({"bar-nocross-nopre", solver::baropt, {{ZLM_PARAM_BARCROSSALG, -1}, {ZLM_PARAM_PREIND, 0}}, true});
        r.push_back({"qcp-twin", solver::baropt, none, true, true});
        break;
    case 1:
        r.push_back({"qcp-bar", solver::baropt, none, true});
        r.push_back({"qcp-bar-t2", solver::baropt, {{ZLM_PARAM_THREADS, 2}}, true});
        r.push_back({"qcp-bar-nopre", solver::baropt, no_pre, true});
        r.push_back({"qcp-bar-alg3", solver::baropt, {{ZLM_PARAM_BARALG, 3}}, true});
        r.push_back({"qcp-bar-duals", solver::baropt, {{ZLM_PARAM_CALCQCPDUALS, 2}}, true});
        break;
    case 2:
    case 3: {
        const P gap = {{ZLM_PARAM_EPGAP, 1e-9}, {ZLM_PARAM_EPAGAP, 1e-9}};
        auto with = [&](P extra) {
            P p = gap;
            p.insert(p.end(), extra.begin(), extra.end());
            return p;
        };
        r.push_back({"mip-t1", solver::mipopt, gap});
        r.push_back({"mip-t2", solver::mipopt, with({{ZLM_PARAM_THREADS, 2}})});
        r.push_back({"mip-t4", solver::mipopt, with({{ZLM_PARAM_THREADS, 4}})});
        r.push_back({"mip-nopre", solver::mipopt, with(no_pre)});
        if (kind == 2) {
            r.push_back({"mip-subbar", solver::mipopt, with({{ZLM_PARAM_SUBALG, 4}, {ZLM_PARAM_STARTALG, 4}})});
        } else {
            r.push_back({"mip-strat1", solver::mipopt, with({{ZLM_PARAM_MIQCPSTRAT, 1}})});
            r.push_back({"mip-strat2", solver::mipopt, with({{ZLM_PARAM_MIQCPSTRAT, 2}})});
            r.push_back({"mip-strat1-t2", solver::mipopt, with({{ZLM_PARAM_MIQCPSTRAT, 1}, {ZLM_PARAM_THREADS, 2}})});
        }
        break;
    }
    default:
        // Nonconvex: refused at the defaults; a first-order point under
        // target 2; the global optimum under target 3.
        if (md.qcons.empty() && !md.mi()) {
            r.push_back({"nc-qp-default", solver::qpopt, none});
            r.push_back({"nc-bar-default", solver::baropt, none});
            r.push_back({"nc-qp-target2", solver::qpopt, {{ZLM_PARAM_OPTIMALITYTARGET, 2}}});
            r.push_back({"nc-qp-target3", solver::qpopt,
                         {{ZLM_PARAM_OPTIMALITYTARGET, 3}, {ZLM_PARAM_EPGAP, 1e-9}, {ZLM_PARAM_EPAGAP, 1e-9}}});
            r.push_back({"nc-qp-target3-t2", solver::qpopt,
                         {{ZLM_PARAM_OPTIMALITYTARGET, 3}, {ZLM_PARAM_EPGAP, 1e-9}, {ZLM_PARAM_EPAGAP, 1e-9},
                          {ZLM_PARAM_THREADS, 2}}});
            // Without heuristics the search alone must find and prove the
            // optimum: a node dropped without proof shows at once.
            r.push_back({"nc-qp-target3-noheur", solver::qpopt,
                         {{ZLM_PARAM_OPTIMALITYTARGET, 3}, {ZLM_PARAM_EPGAP, 1e-9}, {ZLM_PARAM_EPAGAP, 1e-9},
                          {ZLM_PARAM_HEURFREQ, -1}}});
        } else if (md.qcons.empty()) {
            r.push_back({"nc-mip-default", solver::mipopt, none});
            r.push_back({"nc-mip-target3", solver::mipopt,
                         {{ZLM_PARAM_OPTIMALITYTARGET, 3}, {ZLM_PARAM_EPGAP, 1e-9}, {ZLM_PARAM_EPAGAP, 1e-9}}});
            r.push_back({"nc-mip-target3-t2", solver::mipopt,
                         {{ZLM_PARAM_OPTIMALITYTARGET, 3}, {ZLM_PARAM_EPGAP, 1e-9}, {ZLM_PARAM_EPAGAP, 1e-9},
                          {ZLM_PARAM_THREADS, 2}}});
        } else {
            if (!md.mi()) r.push_back({"nc-qcp-bar", solver::baropt, none});
            else r.push_back({"nc-qcp-mip", solver::mipopt, none});
        }
    }
    return r;
}

struct answer {
    int rc = 0, stat = 0;
    double obj = 0;
    bool have_x = false, have_duals = false;
    // The answer is a barrier point without a basis (the automatic
    // crossover setting leaves a QP at the barrier's point).
    bool nonbasic = false;
    std::vector<double> x, pi, dj;
};

void set_params(ZLMENVptr env, const std::vector<std::pair<int, double>>& params, bool verbose) {
    ZLMsetdefaults(env);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    // The limit stops a run that hangs, with room for the machine's load: a
    // nonconvex draw's global search took 23.6 s alone and passed a limit of
    // 30 s beside other runs (seed 9263 kind 4 draw 73). A tick limit would
    // not hang on the load, but a MIQCP draw of 0.02 s counts up to 1e5
    // ticks (seed 9256 kind 3 draw 227), so no one limit in ticks serves.
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 90);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, verbose ? 1 : 0);
    for (auto [id, v] : params) {
        if (id == ZLM_PARAM_EPGAP || id == ZLM_PARAM_EPAGAP) ZLMsetdblparam(env, id, v);
        else ZLMsetintparam(env, id, static_cast<int>(v));
    }
}

answer run_road(ZLMENVptr env, const model& md, const road& rd, bool verbose) {
    answer out;
    set_params(env, rd.params, verbose);
    ZLMLPptr lp = build(env, md);
    if (lp == nullptr) {
        out.rc = -1;
        return out;
    }
    switch (rd.how) {
    case solver::qpopt: out.rc = ZLMqpopt(env, lp); break;
    case solver::baropt: out.rc = ZLMbaropt(env, lp); break;
    case solver::mipopt: out.rc = ZLMmipopt(env, lp); break;
    }
    out.stat = ZLMgetstat(env, lp);
    out.x.assign(md.n, 0);
    out.have_x = ZLMgetx(env, lp, out.x.data(), 0, md.n - 1) == 0;
    if (ZLMgetobjval(env, lp, &out.obj) != 0) out.obj = NAN;
    int method = 0, type = 0, pfeas = 0, dfeas = 0;
    out.nonbasic = ZLMsolninfo(env, lp, &method, &type, &pfeas, &dfeas) == 0 && type == ZLM_NONBASIC_SOLN;
    if (!md.mi() && rd.how != solver::mipopt) {
        out.pi.assign(std::max(md.m, 1), 0);
        out.dj.assign(md.n, 0);
        out.have_duals = (md.m == 0 || ZLMgetpi(env, lp, out.pi.data(), 0, md.m - 1) == 0) &&
                         ZLMgetdj(env, lp, out.dj.data(), 0, md.n - 1) == 0;
    }
    ZLMfreeprob(env, &lp);
    return out;
}

// ---------------------------------------------------------------- checks

struct verdict {
    std::string fault;  // empty: sound
    bool weaker = false;
    bool within_tolerance = false;  // apart from the reference by the tolerances' slack only
};

bool is_opt(int s) { return s == ZLM_STAT_OPTIMAL || s == ZLMMIP_OPTIMAL || s == ZLMMIP_OPTIMAL_TOL; }
bool is_inf(int s) { return s == ZLM_STAT_INFEASIBLE || s == ZLMMIP_INFEASIBLE; }
bool is_unb(int s) { return s == ZLM_STAT_UNBOUNDED || s == ZLMMIP_UNBOUNDED; }
bool is_inf_or_unb(int s) { return s == ZLM_STAT_INForUNBD || s == ZLMMIP_INForUNBD; }

std::string fmt(const char* f, double a, double b = 0, double c = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

// Primal checks of x on the model: the worst violation, relative.
std::string check_primal(const model& md, const std::vector<double>& x, double tol, double qtol) {
    for (int j = 0; j < md.n; ++j) {
        if (!std::isfinite(x[j])) return fmt("x[%g] is not finite", j);
        if (x[j] < md.lb[j] - tol * (1 + std::fabs(md.lb[j])) || x[j] > md.ub[j] + tol * (1 + std::fabs(md.ub[j])))
            return fmt("x[%g] = %.10g outside its bounds", j, x[j]);
        if (md.mi() && md.ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5)
            return fmt("integer x[%g] = %.10g", j, x[j]);
    }
    for (int i = 0; i < md.m; ++i) {
        double lo, hi;
        md.row_range(i, &lo, &hi);
        const double v = md.act(i, x);
        if (v < lo - tol * (1 + std::fabs(lo)) || v > hi + tol * (1 + std::fabs(hi)))
            return fmt("row %g activity %.10g outside [%.10g, ...]", i, v, lo);
    }
    for (size_t k = 0; k < md.qcons.size(); ++k) {
        const double v = md.qval(md.qcons[k], x);
        double mag = 0;
        for (int j = 0; j < md.n; ++j) mag = std::max(mag, std::fabs(x[j]));
        if (v > md.qcons[k].rhs + qtol * (1 + std::fabs(md.qcons[k].rhs) + mag * mag))
            return fmt("quadratic constraint %g: %.10g > rhs %.10g", static_cast<double>(k), v, md.qcons[k].rhs);
    }
    return {};
}

// Stationarity c + Qx - A'pi - dj = 0, dual signs and complementarity,
// for a model without quadratic constraints, duals in the user's sense.
std::string check_duals(const model& md, const answer& a, double tol) {
    const double os = md.osense;
    double scale = 1, obj = std::fabs(md.objective(a.x));
    std::vector<double> g(md.n);
    for (int j = 0; j < md.n; ++j) {
        g[j] = md.c[j];
        for (int i = 0; i < md.n; ++i) g[j] += md.q[j][i] * a.x[i];
        scale = std::max(scale, std::fabs(g[j]));
    }
    for (int j = 0; j < md.n; ++j) {
        double r = g[j] - a.dj[j];
        for (int i = 0; i < md.m; ++i) r -= md.a[i][j] * a.pi[i];
        if (std::fabs(r) > tol * scale) return fmt("stationarity of column %g off by %.3g (scale %.3g)", j, r, scale);
    }
    // y > 0 leans on the lower side, y < 0 on the upper one.
    double compl_sum = 0;
    auto side = [&](double y, double v, double lo, double hi, const char* what, int idx) -> std::string {
        if (y > 0) {
            if (lo <= -kInf && y > tol * scale) return fmt("%g: dual %.3g against an infinite lower side", idx, y) + what;
            if (lo > -kInf) compl_sum += y * std::max(0.0, v - lo);
        } else if (y < 0) {
            if (hi >= kInf && -y > tol * scale) return fmt("%g: dual %.3g against an infinite upper side", idx, y) + what;
            if (hi < kInf) compl_sum += -y * std::max(0.0, hi - v);
        }
        return {};
    };
    for (int j = 0; j < md.n; ++j)
        if (auto s = side(os * a.dj[j], a.x[j], md.lb[j], md.ub[j], " (column)", j); !s.empty()) return s;
    for (int i = 0; i < md.m; ++i) {
        double lo, hi;
        md.row_range(i, &lo, &hi);
        if (auto s = side(os * a.pi[i], md.act(i, a.x), lo, hi, " (row)", i); !s.empty()) return s;
    }
    if (compl_sum > tol * (1 + obj)) return fmt("complementarity sum %.3g (objective %.3g)", compl_sum, obj);
    return {};
}

struct tally {
    int runs = 0, optimal = 0, infeasible = 0, unbounded = 0, refused = 0, weaker = 0, faults = 0, within_tol = 0;
};

std::map<std::string, tally> g_tally;
int g_faults = 0;

void report(unsigned seed, int kind, int draw, const char* road, const std::string& what) {
    std::printf("FAULT seed %u kind %d draw %d road %s: %s\n", seed, kind, draw, road, what.c_str());
    std::fflush(stdout);
    ++g_faults;
}

// A MIQP's optimum short of the reference only by where its integer
// columns sit inside the integrality tolerance: its integers rounded are
// the reference's optimal assignment, and with them fixed where the answer
// holds them (5e-7 off 0, say) its continuous part is the best completion,
// so the shortfall is what those offsets cost along the rows they move
// (seed 9958 kind 2 draw 397: x1 at 5e-7, 2.2e-6 short on a slope of 4.4;
// 10227/4/152: x1 at 1 - 1.44e-6, 1.1e-5 short on a slope of 7.8). The
// search proves its bound to the relaxations' tolerances, no closer. An
// assignment that is not the optimum's, or a continuous part that is not
// the best for its integers, stays a fault; so does a shortfall of more
// than 1e-4 relative.
bool off_integral_loss(const model& md, const answer& a, const reference& ref) {
    if (!md.mi() || !md.qcons.empty() || !a.have_x) return false;
    const double tol = 1e-6 * std::max(1.0, std::fabs(ref.value));
    if (md.osense * (a.obj - ref.value) > 1e-4 * std::max(1.0, std::fabs(ref.value))) return false;
    model at_answer = md, rounded = md;
    at_answer.ctype.clear();
    rounded.ctype.clear();
    bool off = false;
    for (int j = 0; j < md.n; ++j) {
        if (md.ctype[j] == 'C') continue;
        const double r = std::round(a.x[j]);
        if (std::fabs(a.x[j] - r) > 1e-5) return false;
        off = off || a.x[j] != r;
        at_answer.lb[j] = at_answer.ub[j] = a.x[j];
        rounded.lb[j] = rounded.ub[j] = r;
    }
    if (!off) return false;
    const reference best = enumerate_qp(rounded), own = enumerate_qp(at_answer);
    return best.exact && best.known && std::fabs(best.value - ref.value) <= tol && own.exact && own.known &&
           std::fabs(own.value - a.obj) <= tol;
}

// Whether a point that beats the reference gains no more than its own
// misses give: the draw with each row's sides and each column's bounds
// eased just enough to hold the point has an optimum at least as good (a
// continuous draw only: an integer column's miss is no row's). Where rows meet at a steep
// vertex a miss inside the feasibility tolerance buys more than the 1e-4
// relative allowed otherwise (seed 10471 kind 4 draw 82: c1 met to 8.9e-7
// of its side beside the nearly parallel c3 gains 1.37e-4 of a nonconvex
// QP's global optimum); a gain past the eased optimum stays a fault.
bool gain_of_own_misses(const model& md, const answer& a, double vtol) {
    if (!md.qcons.empty() || md.mi() || !a.have_x) return false;
    model e = md;
    for (int j = 0; j < md.n; ++j) {
        e.lb[j] = std::min(md.lb[j], a.x[j]);
        e.ub[j] = std::max(md.ub[j], a.x[j]);
    }
    for (int i = 0; i < md.m; ++i) {
        double lo, hi;
        md.row_range(i, &lo, &hi);
        const double v = md.act(i, a.x);
        if (lo > -kInf) lo = std::min(lo, v);
        if (hi < kInf) hi = std::max(hi, v);
        if (lo > -kInf && hi < kInf) e.sense[i] = 'R', e.rhs[i] = lo, e.rng[i] = hi - lo;
        else if (lo > -kInf) e.sense[i] = 'G', e.rhs[i] = lo;
        else if (hi < kInf) e.sense[i] = 'L', e.rhs[i] = hi;
    }
    const reference eased = enumerate_qp(e);
    return eased.exact && eased.known &&
           md.osense * (a.obj - eased.value) >= -vtol * std::max(1.0, std::fabs(eased.value));
}

// One answer against the draw's truth.
verdict judge(const model& md, int kind, const road& rd, const answer& a, const reference& ref, bool nonconvex) {
    verdict v;
    const bool interior = rd.interior || a.nonbasic || (kind == 1 || kind == 3);
    // An interior point (no crossover, the cone barrier, the MIQCP's cone
    // relaxations) meets rows and bounds only to its own tolerance.
    const double tol = interior ? 1e-5 : 1e-6, qtol = 1e-5, vtol = interior ? 1e-5 : 1e-6;
    if (nonconvex) {
        const bool target = std::string(rd.name).find("target") != std::string::npos;
        if (!target) {
            // Refused, or solved to the global optimum: never a wrong optimum.
            if (a.rc == ZLMERR_Q_NOT_POS_DEF || a.rc == -ZLMERR_Q_NOT_POS_DEF) return v;
            if (a.rc != 0) return {fmt("error %g where 5002 was due", a.rc)};
            if (is_opt(a.stat)) {
                // A MIP at the defaults closes to its default relative gap
                // of 1e-4, not to the reference's digits.
                const double dtol = rd.how == solver::mipopt ? std::max(vtol, 1e-4) : vtol;
                if (ref.known && std::fabs(a.obj - ref.value) > dtol * std::max(1.0, std::fabs(ref.value)))
                    return {fmt("nonconvex model solved at the defaults: %.10g, global optimum %.10g", a.obj, ref.value)};
                return v;
            }
            return {fmt("status %g where 5002 was due", a.stat)};
        }
    }
    if (a.rc != 0) return {fmt("optimizer error %g (status %g)", a.rc, a.stat)};
    if (a.stat == ZLM_STAT_ABORT_TIME_LIM || a.stat == ZLMMIP_TIME_LIM_FEAS || a.stat == ZLMMIP_TIME_LIM_INFEAS)
        return {fmt("time limit (status %g)", a.stat)};
    const bool first_order = nonconvex && std::string(rd.name).find("target2") != std::string::npos;
    switch (md.expect) {
    case want::infeasible:
        if (is_inf(a.stat)) return v;
        if (is_opt(a.stat) || is_unb(a.stat) || a.stat == ZLM_STAT_OPTIMAL_FACE_UNBOUNDED)
            return {fmt("status %g on an infeasible model (objective %.10g)", a.stat, a.obj)};
        return {"", true};  // a weaker status
    case want::unbounded:
        if (is_unb(a.stat)) return v;
        if (is_opt(a.stat) || is_inf(a.stat) || a.stat == ZLM_STAT_OPTIMAL_FACE_UNBOUNDED)
            return {fmt("status %g on an unbounded model (objective %.10g)", a.stat, a.obj)};
        return {"", true};
    case want::optimal: break;
    }
    if (is_inf(a.stat) || is_unb(a.stat) || is_inf_or_unb(a.stat))
        return {fmt("status %g on a model with optimum %.10g", a.stat, ref.known ? ref.value : NAN)};
    const bool opt = is_opt(a.stat) || (first_order && a.stat == ZLM_STAT_FIRSTORDER);
    if (!opt) return {"", true};  // a weaker status (numerical best, optimal with infeasibilities...)
    if (!a.have_x) return {"optimal without x"};
    if (auto s = check_primal(md, a.x, tol, qtol); !s.empty()) return {s};
    const double z = md.objective(a.x);
    if (std::fabs(z - a.obj) > vtol * std::max(1.0, std::fabs(z)))
        return {fmt("reported objective %.10g, recomputed from x %.10g", a.obj, z)};
    if (a.have_duals && md.qcons.empty() && !md.mi()) {
        if (auto s = check_duals(md, a, interior ? 1e-5 : 1e-6); !s.empty() && !(nonconvex && !first_order))
            return {s};
    }
    if (ref.known && !first_order) {
        const double gap = md.osense * (a.obj - ref.value);
        if (std::fabs(gap) > vtol * std::max(1.0, std::fabs(ref.value))) {
            if (gap < 0) {
                // A point that beats the exact optimum only by the slack the
                // tolerances give (a row met to 1e-6 of its side, an integer
                // column 1e-5 off its value, on a steep objective) is
                // within them, as the roads promise no more. It is a fault
                // when the point, its integers rounded, holds the model
                // tightly and still beats the reference.
                std::vector<double> xr = a.x;
                if (md.mi())
                    for (int j = 0; j < md.n; ++j)
                        if (md.ctype[j] != 'C') xr[j] = std::round(xr[j]);
                const bool tight = check_primal(md, xr, 1e-9, 1e-9).empty() &&
                                   md.osense * (md.objective(xr) - ref.value) < -vtol * std::max(1.0, std::fabs(ref.value));
                if (tight || (-gap > 1e-4 * std::max(1.0, std::fabs(ref.value)) && !gain_of_own_misses(md, a, vtol)))
                    return {fmt("feasible point better than the reference: %.10g against %.10g", a.obj, ref.value)};
                return {"", false, true};
            }
            if (off_integral_loss(md, a, ref)) return {"", false, true};
            return {fmt("optimal %.10g, reference %.10g", a.obj, ref.value)};
        }
    }
    return v;
}

// ---------------------------------------------------------------- references of MI draws

// Each integer assignment of the draw, fixed in a fresh continuous model.
reference enumerate_mi(ZLMENVptr env, const model& md, bool verbose) {
    reference ref;
    std::vector<int> ints;
    for (int j = 0; j < md.n; ++j)
        if (md.ctype[j] != 'C') ints.push_back(j);
    std::vector<int> val(ints.size());
    for (size_t t = 0; t < ints.size(); ++t) val[t] = static_cast<int>(md.lb[ints[t]]);
    model fx = md;
    fx.ctype.clear();
    fx.expect = want::optimal;
    const road trusted = {"cone-bar", solver::baropt, {}, true};
    for (;;) {
        for (size_t t = 0; t < ints.size(); ++t) fx.lb[ints[t]] = fx.ub[ints[t]] = val[t];
        reference sub;
        if (fx.qcons.empty()) {
            sub = enumerate_qp(fx);
        } else {
            answer a = run_road(env, fx, trusted, false);
            if (a.rc == 0 && is_opt(a.stat) && a.have_x && check_primal(fx, a.x, 1e-6, 1e-5).empty()) {
                sub.known = true, sub.value = md.objective(a.x), sub.x = a.x;
            } else if (!(a.rc == 0 && (is_inf(a.stat) || is_inf_or_unb(a.stat)))) {
                sub.exact = false;
                if (verbose) std::printf("  assignment sub-solve: rc %d status %d\n", a.rc, a.stat);
            }
        }
        if (!sub.exact) ref.exact = false;
        if (sub.known && (!ref.known || md.osense * sub.value < md.osense * ref.value)) ref.known = true, ref.value = sub.value, ref.x = sub.x;
        size_t t = 0;
        while (t < ints.size() && val[t] == static_cast<int>(md.ub[ints[t]])) val[t] = static_cast<int>(md.lb[ints[t]]), ++t;
        if (t == ints.size()) break;
        ++val[t];
    }
    return ref;
}

model draw(rnd& r, int kind) {
    const double w = r.u(0, 1);
    const want goal = w < 0.7 ? want::optimal : w < 0.85 ? want::infeasible : want::unbounded;
    switch (kind) {
    case 0: return draw_qp(r, goal, 0);
    case 1: return draw_qcp(r, goal, 0);
    case 2: return draw_qp(r, goal, r.i(1, 3));
    case 3: return draw_qcp(r, goal, r.i(1, 2));
    default: {
        const double s = r.u(0, 1);
        if (s < 0.5) return draw_nonconvex_qp(r, 0);
        if (s < 0.8) return draw_nonconvex_qp(r, r.i(1, 2));
        // A convex draw made nonconvex in one quadratic constraint.
        model md = draw_qcp(r, want::optimal, r.p(0.5) ? 1 : 0);
        qcon k;
        k.a.assign(md.n, 0);
        k.p.assign(md.n, std::vector<double>(md.n, 0));
        int a = r.i(0, md.n - 1), b = r.i(0, md.n - 1);
        if (a == b) b = (a + 1) % md.n;
        k.p[a][b] = k.p[b][a] = 0.5;  // x_a x_b <= rhs: indefinite
        k.rhs = md.x0[a] * md.x0[b] + 1;
        md.qcons.push_back(k);
        md.convex = false;
        return md;
    }
    }
}

const char* kKindName[] = {"QP", "QCP", "MIQP", "MIQCP", "nonconvex"};

void run_draw(ZLMENVptr env, unsigned seed, int kind, int d, bool verbose) {
    rnd r((static_cast<unsigned long long>(seed) << 20) ^ (static_cast<unsigned long long>(kind) << 16) ^
          static_cast<unsigned long long>(d));
    model md = draw(r, kind);
    const bool nonconvex = kind == 4 && !md.convex;
    if (kind == 4 && md.convex) return;
    if (verbose) {
        ZLMLPptr lp = build(env, md);
        char file[64];
        std::snprintf(file, sizeof file, "qrt-%u-%d-%d.lp", seed, kind, d);
        if (lp != nullptr) ZLMwriteprob(env, lp, file, "LP"), ZLMfreeprob(env, &lp);
        std::printf("model in %s (expect %s)\n", file, want_name(md.expect));
    }
    reference ref;
    if (md.expect == want::optimal) {
        if (md.mi()) ref = enumerate_mi(env, md, verbose);
        else if (md.qcons.empty()) ref = enumerate_qp(md);
        if (md.mi() && ref.exact && !ref.known) {
            report(seed, kind, d, "reference", "no feasible assignment found on a feasible draw");
            return;
        }
        if (!md.mi() && md.qcons.empty() && ref.exact && !ref.known) {
            report(seed, kind, d, "reference", "enumeration found no feasible stationary point");
            return;
        }
        if (!ref.exact) ref.known = false;
        if (verbose && ref.known) std::printf("reference optimum %.10g\n", ref.value);
    }
    std::vector<road> rds = roads_for(kind, md);
    std::vector<std::pair<std::string, double>> optima;
    std::vector<std::vector<double>> optima_x;  // each optimum's point, for the agreement check
    for (const road& rd : rds) {
        model twin;
        if (rd.twin) twin = epigraph_twin(md);
        answer a = run_road(env, rd.twin ? twin : md, rd, verbose);
        if (rd.twin) {
            // Back to the QP's own sense and x.
            a.obj *= md.osense;
            a.x.resize(md.n);
            a.have_duals = false;
        }
        std::string key = std::string(kKindName[kind]) + " " + rd.name;
        tally& t = g_tally[key];
        ++t.runs;
        verdict v = judge(md, kind, rd, a, ref, nonconvex);
        if (verbose)
            std::printf("road %-18s rc %d status %d objective %.10g%s%s\n", rd.name, a.rc, a.stat, a.obj,
                        v.fault.empty() ? "" : "  FAULT: ", v.fault.c_str());
        if (verbose && a.have_x) {
            std::printf("  x:");
            for (double x : a.x) std::printf(" %.9g", x);
            if (a.have_duals) {
                std::printf("\n  pi:");
                for (int i = 0; i < md.m; ++i) std::printf(" %.9g", a.pi[i]);
                std::printf("\n  dj:");
                for (double x : a.dj) std::printf(" %.9g", x);
            }
            std::printf("\n");
        }
        if (!v.fault.empty()) {
            ++t.faults;
            report(seed, kind, d, rd.name, v.fault);
            continue;
        }
        if (v.within_tolerance) ++t.within_tol;
        if (v.weaker) ++t.weaker;
        else if (a.rc != 0) ++t.refused;
        else if (is_opt(a.stat) || a.stat == ZLM_STAT_FIRSTORDER) {
            ++t.optimal;
            if (std::string(rd.name).find("target2") == std::string::npos) {
                optima.emplace_back(rd.name, a.obj);
                optima_x.push_back(a.have_x ? a.x : std::vector<double>());
            }
        } else if (is_inf(a.stat)) ++t.infeasible;
        else if (is_unb(a.stat)) ++t.unbounded;
        else ++t.weaker;
    }
    // Roads agree with each other when no reference was at hand.
    if (!ref.known && optima.size() > 1) {
        double lo = optima[0].second, hi = optima[0].second;
        std::string lo_name = optima[0].first, hi_name = optima[0].first;
        size_t lo_at = 0, hi_at = 0;
        for (size_t k = 0; k < optima.size(); ++k) {
            const auto& [n, v] = optima[k];
            if (v < lo) lo = v, lo_name = n, lo_at = k;
            if (v > hi) hi = v, hi_name = n, hi_at = k;
        }
        const double tol = (kind == 1 || kind == 3) ? 1e-5 : 1e-6;
        if (hi - lo > tol * std::max(1.0, std::fabs(lo))) {
            // The best of the values may owe its lead to the slack the
            // tolerances give, as against a reference: a row met to 2e-7 of
            // its side under a dual of 106 is worth 2e-5 of the objective
            // (QCP 9946/1/32, the presolved barrier's point against the
            // tight one of the barrier without presolve). Such a lead up to
            // 1e-4 relative is within the tolerances; one held by a point
            // that meets the model tightly, its integers rounded, is not.
            const size_t best = md.osense > 0 ? lo_at : hi_at;
            std::vector<double> xr = optima_x[best];
            if (md.mi() && !xr.empty())
                for (int j = 0; j < md.n; ++j)
                    if (md.ctype[j] != 'C') xr[j] = std::round(xr[j]);
            const bool tight = !xr.empty() && check_primal(md, xr, 1e-9, 1e-9).empty();
            const bool slack = !xr.empty() && !tight && hi - lo <= 1e-4 * std::max(1.0, std::fabs(lo));
            if (slack) {
                ++g_tally[std::string(kKindName[kind]) + " " + optima[best].first].within_tol;
                if (verbose)
                    std::printf("agreement: %s %.10g against %s %.10g, within the tolerances' slack\n",
                                lo_name.c_str(), lo, hi_name.c_str(), hi);
            } else {
                report(seed, kind, d, "agreement",
                       lo_name + " " + fmt("%.10g", lo) + " against " + hi_name + " " + fmt("%.10g", hi));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int draws = argc > 1 ? std::atoi(argv[1]) : 200;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 35;
    const int only_kind = argc > 3 ? std::atoi(argv[3]) : -1;
    const int only_draw = argc > 4 ? std::atoi(argv[4]) : -1;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return 255;
    const auto start = std::chrono::steady_clock::now();
    for (int kind = 0; kind < 5; ++kind) {
        if (only_kind >= 0 && kind != only_kind) continue;
        for (int d = 0; d < draws; ++d) {
            if (only_draw >= 0 && d != only_draw) continue;
            run_draw(env, seed, kind, d, only_draw >= 0);
        }
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("\n%-28s %6s %7s %6s %6s %7s %6s %6s %6s\n", "kind road", "runs", "optimal", "infeas", "unbdd",
                "refused", "weaker", "faults", "in-tol");
    for (auto& [k, t] : g_tally)
        std::printf("%-28s %6d %7d %6d %6d %7d %6d %6d %6d\n", k.c_str(), t.runs, t.optimal, t.infeasible, t.unbounded,
                    t.refused, t.weaker, t.faults, t.within_tol);
    std::printf("seed %u, %d draws per kind, %d faults, %.1f s\n", seed, draws, g_faults, secs);
    ZLMcloseZELMO(&env);
    return std::min(g_faults, 255);
}
