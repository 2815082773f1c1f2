// A validity harness for the row-based cut generators: random single-row
// mixed sets with small integer ranges, finite bounds and variable upper
// bounds, whose feasible points are enumerated (every integer assignment,
// and for each the vertices of the continuous part: every continuous column
// at a bound except at most one, which the row then fixes).
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace zelmo::cutgentest {

struct mixed_set {
    int n = 0;
    std::vector<char> type;  // 'B', 'I' or 'C'
    std::vector<double> lb, ub;
    std::vector<int> vub;  // binary partner forcing the column to 0, or -1
    std::vector<double> a;
    double rhs = 0.0;
    char sense = 'L';

    // The upper bound of column j under the partner values of point x.
    double upper(int j, const std::vector<double>& x) const {
        return vub[j] >= 0 && x[vub[j]] < 0.5 ? 0.0 : ub[j];
    }
    bool row_holds(double act, double tol) const {
        if (sense == 'L') return act <= rhs + tol;
        if (sense == 'G') return act >= rhs - tol;
        return std::fabs(act - rhs) <= tol;
    }
};

// A random set of 2 to 5 columns over fixed-seed draws: binaries, integers
// in small ranges, continuous columns (some with negative lower bounds,
// some linked to a binary through a variable upper bound).
inline mixed_set random_set(std::mt19937& rng) {
    std::uniform_int_distribution<int> ncols(2, 5), kind(0, 9), small(0, 3), coef(-12, 12), sense(0, 5);
    mixed_set s;
    s.n = ncols(rng);
    for (int j = 0; j < s.n; ++j) {
        const int k = kind(rng);
        char t = k < 3 ? 'B' : (k < 6 ? 'I' : 'C');
        double lo = 0.0, hi = 1.0;
        if (t == 'I') {
            lo = small(rng) == 0 ? -1.0 : 0.0;
            hi = lo + 1 + small(rng);
        } else if (t == 'C') {
            lo = small(rng) == 0 ? -2.0 : 0.0;
            hi = 1.0 + small(rng) * 2.5;
        }
        s.type.push_back(t);
        s.lb.push_back(lo);
        s.ub.push_back(hi);
        s.vub.push_back(-1);
        double c = coef(rng) * 0.5;
        if (c == 0.0) c = 1.5;
        if (t == 'C' && small(rng) == 0) c *= 0.37;
        s.a.push_back(c);
    }
    // Variable upper bounds on columns with lower bound 0 towards a binary.
    for (int j = 0; j < s.n; ++j) {
        if (s.type[j] == 'B' || s.lb[j] != 0.0 || small(rng) == 0) continue;
        for (int p = 0; p < s.n; ++p)
            if (s.type[p] == 'B') {
                s.vub[j] = p;
                break;
            }
    }
    const int sv = sense(rng);
    s.sense = sv < 3 ? 'L' : (sv < 5 ? 'G' : 'E');
    // A rhs inside the activity range, usually fractional in effect.
    double lo = 0.0, hi = 0.0;
    for (int j = 0; j < s.n; ++j) {
        lo += std::fmin(s.a[j] * s.lb[j], s.a[j] * s.ub[j]);
        hi += std::fmax(s.a[j] * s.lb[j], s.a[j] * s.ub[j]);
    }
    std::uniform_real_distribution<double> where(0.2, 0.8);
    s.rhs = std::round((lo + (hi - lo) * where(rng)) * 4.0) / 4.0 + 0.25 * small(rng) / 3.0;
    return s;
}

// Calls f(x) for every enumerated point (integer columns integral, the
// continuous part at a vertex); with relax, every column is continuous
// within its plain bounds and only the points that keep the variable upper
// bounds x_j <= u_j x_p are passed on (vertices of the LP relaxation, apart
// from those the variable upper bounds create).
template <typename F>
void for_each_point(const mixed_set& s, bool relax, F&& f) {
    std::vector<int> ints, conts;
    for (int j = 0; j < s.n; ++j) (s.type[j] != 'C' && !relax ? ints : conts).push_back(j);
    std::vector<double> x(s.n, 0.0);
    auto upper = [&](int j, const std::vector<double>& pt) { return relax ? s.ub[j] : s.upper(j, pt); };
    auto keeps_vubs = [&](const std::vector<double>& pt) {
        for (int j = 0; j < s.n; ++j)
            if (s.vub[j] >= 0 && pt[j] > s.ub[j] * pt[s.vub[j]] + 1e-9) return false;
        return true;
    };
    // Integer columns: odometer over their values.
    for (int j : ints) x[j] = s.lb[j];
    for (;;) {
        bool vub_ok = true;
        for (int j : ints)
            if (x[j] > upper(j, x) + 1e-12) vub_ok = false;
        if (vub_ok) {
            double base = 0.0;
            for (int j : ints) base += s.a[j] * x[j];
            const int nc = static_cast<int>(conts.size());
            // Vertices: each continuous column at a bound, except at most
            // one (free = -1 means none) fixed by the row at equality.
            for (int free = -1; free < nc; ++free) {
                for (std::uint32_t mask = 0; mask < (1u << nc); ++mask) {
                    double act = base;
                    bool skip = false;
                    for (int q = 0; q < nc; ++q) {
                        const int j = conts[q];
                        if (q == free) {
                            if (mask & (1u << q)) skip = true;  // count each vertex once
                            continue;
                        }
                        x[j] = (mask & (1u << q)) ? upper(j, x) : s.lb[j];
                        act += s.a[j] * x[j];
                    }
                    if (skip) continue;
                    if (free >= 0) {
                        const int j = conts[free];
                        const double v = (s.rhs - act) / s.a[j];
                        const double hi = upper(j, x);
                        if (v < s.lb[j] - 1e-12 || v > hi + 1e-12) continue;
                        x[j] = v;
                        act += s.a[j] * v;
                    }
                    if (s.row_holds(act, 1e-9) && keeps_vubs(x)) f(x);
                }
            }
        }
        int q = 0;
        for (; q < static_cast<int>(ints.size()); ++q) {
            const int j = ints[q];
            if (x[j] + 0.5 < s.ub[j]) {
                x[j] += 1.0;
                break;
            }
            x[j] = s.lb[j];
        }
        if (q == static_cast<int>(ints.size())) break;
    }
}

}  // namespace zelmo::cutgentest
