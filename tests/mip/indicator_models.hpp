// Small MIPs with indicator constraints (and the minimum, maximum, absolute
// value and piecewise-linear constraints that are rewritten through them),
// their brute-force optimum, and checks of a point against the constraints
// themselves. The optimum enumerates every assignment of the binaries and,
// for a general constraint, every piece of its disjunction, each solved as
// an LP by ZLMlpopt without presolve: no MIP code takes part.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo::indtest {

using Vec = std::vector<double>;

inline constexpr double kFree = 1e20;
// The gap that makes the converse of an indicator strict (ZLM_PARAM_EPLIN
// at its default).
inline constexpr double kConverseGap = 1e-3;

struct lin_row {
    Vec a;  // one coefficient per column
    char sense = 'L';
    double rhs = 0;
};

// z at its active value (1, or 0 when complemented) forces the row (type bit
// 1); the row forces z to its active value (type bit 2).
struct indicator {
    int z = 0;
    bool complemented = false;
    int type = 1;
    lin_row row;
};

// y = min or max of single columns and a constant, y = |x|, or y = f(x)
// through breakpoints with the given slopes before and after them.
struct general {
    enum kind_t { kMin, kMax, kAbs, kPwl } kind = kMin;
    int y = 0;
    std::vector<int> args;
    double constant = kFree;  // min: kFree for none; max: -kFree for none
    Vec bx, by;
    double pre = 0, post = 0;
};

struct model {
    Vec obj, lb, ub;
    std::string types;  // 'B' or 'C'
    std::vector<lin_row> rows;
    std::vector<indicator> inds;
    std::vector<general> gens;
    int ncols() const { return static_cast<int>(obj.size()); }
};

inline double dot(const Vec& a, const Vec& x) {
    double s = 0;
    for (std::size_t j = 0; j < a.size(); ++j) s += a[j] * x[j];
    return s;
}

inline lin_row make_row(int n, std::vector<std::pair<int, double>> terms, char sense, double rhs) {
    lin_row r;
    r.a.assign(static_cast<std::size_t>(n), 0.0);
    for (const auto& [j, v] : terms) r.a[static_cast<std::size_t>(j)] += v;
    r.sense = sense;
    r.rhs = rhs;
    return r;
}

// A row holds within tol relative to the larger of 1 and its rhs.
inline bool row_holds(const lin_row& r, const Vec& x, double tol) {
    const double a = dot(r.a, x), t = tol * std::max(1.0, std::fabs(r.rhs));
    return r.sense == 'L' ? a <= r.rhs + t : r.sense == 'G' ? a >= r.rhs - t : std::fabs(a - r.rhs) <= t;
}

inline bool active(const indicator& i, const Vec& x) {
    const double z = x[static_cast<std::size_t>(i.z)];
    return i.complemented ? z < 0.5 : z > 0.5;
}

// The converse holds when the row fails by the gap (less the tolerance).
inline bool converse_holds(const indicator& i, const Vec& x, double tol) {
    const double a = dot(i.row.a, x), t = tol * std::max(1.0, std::fabs(i.row.rhs));
    const double r = i.row.rhs;
    if (i.row.sense == 'L') return a >= r + kConverseGap - t;
    if (i.row.sense == 'G') return a <= r - kConverseGap + t;
    return std::fabs(a - r) >= kConverseGap - t;
}

inline bool indicator_holds(const indicator& i, const Vec& x, double tol) {
    if (active(i, x)) return (i.type & 1) == 0 || row_holds(i.row, x, tol);
    return (i.type & 2) == 0 || converse_holds(i, x, tol);
}

inline double general_value(const general& g, const Vec& x) {
    auto at = [&](int j) { return x[static_cast<std::size_t>(j)]; };
    switch (g.kind) {
        case general::kMin: {
            double v = g.constant < kFree ? g.constant : 1e300;
            for (int a : g.args) v = std::min(v, at(a));
            return v;
        }
        case general::kMax: {
            double v = g.constant > -kFree ? g.constant : -1e300;
            for (int a : g.args) v = std::max(v, at(a));
            return v;
        }
        case general::kAbs: return std::fabs(at(g.args[0]));
        default: break;
    }
    const double u = at(g.args[0]);
    const std::size_t nb = g.bx.size();
    if (u <= g.bx[0]) return g.by[0] + g.pre * (u - g.bx[0]);
    if (u >= g.bx[nb - 1]) return g.by[nb - 1] + g.post * (u - g.bx[nb - 1]);
    for (std::size_t k = 0; k + 1 < nb; ++k)
        if (u <= g.bx[k + 1]) return g.by[k] + (g.by[k + 1] - g.by[k]) * (u - g.bx[k]) / (g.bx[k + 1] - g.bx[k]);
    return g.by[nb - 1];
}

inline bool general_holds(const general& g, const Vec& x, double tol) {
    const double v = general_value(g, x);
    return std::fabs(x[static_cast<std::size_t>(g.y)] - v) <= tol * std::max(1.0, std::fabs(v));
}

// The first constraint x breaks, or an empty string.
inline std::string fault(const model& m, const Vec& x, double tol) {
    for (int j = 0; j < m.ncols(); ++j) {
        const auto k = static_cast<std::size_t>(j);
        const double lo = m.lb[k], hi = m.ub[k];
        if (x[k] < lo - tol * std::max(1.0, std::fabs(lo)) || x[k] > hi + tol * std::max(1.0, std::fabs(hi)))
            return "bound of column " + std::to_string(j);
        if (m.types[k] == 'B' && std::fabs(x[k] - std::round(x[k])) > 1e-5) return "integrality of " + std::to_string(j);
    }
    for (std::size_t i = 0; i < m.rows.size(); ++i)
        if (!row_holds(m.rows[i], x, tol)) return "row " + std::to_string(i);
    for (std::size_t i = 0; i < m.inds.size(); ++i)
        if (!indicator_holds(m.inds[i], x, tol)) return "indicator " + std::to_string(i);
    for (std::size_t i = 0; i < m.gens.size(); ++i)
        if (!general_holds(m.gens[i], x, tol)) return "general constraint " + std::to_string(i);
    return {};
}

// The pieces of a general constraint's disjunction, each a set of rows.
inline std::vector<std::vector<lin_row>> pieces(const general& g, int n) {
    std::vector<std::vector<lin_row>> out;
    if (g.kind == general::kMin || g.kind == general::kMax) {
        const char side = g.kind == general::kMin ? 'L' : 'G';
        const bool with_constant = g.kind == general::kMin ? g.constant < kFree : g.constant > -kFree;
        const std::size_t na = g.args.size();
        for (std::size_t k = 0; k < na + (with_constant ? 1 : 0); ++k) {
            std::vector<lin_row> p;
            for (int a : g.args) p.push_back(make_row(n, {{g.y, 1}, {a, -1}}, side, 0));
            if (with_constant) p.push_back(make_row(n, {{g.y, 1}}, side, g.constant));
            p.push_back(k < na ? make_row(n, {{g.y, 1}, {g.args[k], -1}}, 'E', 0) : make_row(n, {{g.y, 1}}, 'E', g.constant));
            out.push_back(p);
        }
    } else if (g.kind == general::kAbs) {
        const int x = g.args[0];
        out.push_back({make_row(n, {{x, 1}}, 'G', 0), make_row(n, {{g.y, 1}, {x, -1}}, 'E', 0)});
        out.push_back({make_row(n, {{x, 1}}, 'L', 0), make_row(n, {{g.y, 1}, {x, 1}}, 'E', 0)});
    } else {
        const int x = g.args[0];
        const std::size_t nb = g.bx.size();
        out.push_back({make_row(n, {{x, 1}}, 'L', g.bx[0]), make_row(n, {{g.y, 1}, {x, -g.pre}}, 'E', g.by[0] - g.pre * g.bx[0])});
        for (std::size_t k = 0; k + 1 < nb; ++k) {
            const double s = (g.by[k + 1] - g.by[k]) / (g.bx[k + 1] - g.bx[k]);
            out.push_back({make_row(n, {{x, 1}}, 'G', g.bx[k]), make_row(n, {{x, 1}}, 'L', g.bx[k + 1]),
                           make_row(n, {{g.y, 1}, {x, -s}}, 'E', g.by[k] - s * g.bx[k])});
        }
        out.push_back({make_row(n, {{x, 1}}, 'G', g.bx[nb - 1]),
                       make_row(n, {{g.y, 1}, {x, -g.post}}, 'E', g.by[nb - 1] - g.post * g.bx[nb - 1])});
    }
    return out;
}

enum class verdict { infeasible, optimal, unbounded };

struct optimum {
    verdict kind = verdict::infeasible;
    double value = 0;
    Vec x;  // the optimum's point, when optimal
};

inline int add_row(ZLMENVptr env, ZLMLPptr lp, const lin_row& r) {
    std::vector<int> ind;
    Vec val;
    for (std::size_t j = 0; j < r.a.size(); ++j)
        if (r.a[j] != 0) ind.push_back(static_cast<int>(j)), val.push_back(r.a[j]);
    const int beg = 0;
    return ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &r.rhs, &r.sense, &beg, ind.data(), val.data(),
                      nullptr, nullptr);
}

// The brute-force optimum: an LP per assignment of the binaries and choice
// of pieces (an equality's converse has two sides).
inline optimum enumerate(ZLMENVptr env, const model& m) {
    optimum best;
    best.value = 1e300;
    const int n = m.ncols();
    std::vector<int> bins;
    for (int j = 0; j < n; ++j)
        if (m.types[static_cast<std::size_t>(j)] == 'B') bins.push_back(j);
    std::vector<std::vector<std::vector<lin_row>>> gpieces;
    std::int64_t gcount = 1;
    for (const general& g : m.gens) {
        gpieces.push_back(pieces(g, n));
        gcount *= static_cast<std::int64_t>(gpieces.back().size());
    }
    for (std::int64_t mask = 0; mask < (std::int64_t{1} << bins.size()); ++mask) {
        Vec lb = m.lb, ub = m.ub;
        bool fits = true;
        for (std::size_t k = 0; k < bins.size(); ++k) {
            const auto j = static_cast<std::size_t>(bins[k]);
            const double v = static_cast<double>((mask >> k) & 1);
            if (v < lb[j] || v > ub[j]) fits = false;
            lb[j] = ub[j] = v;
        }
        if (!fits) continue;
        std::vector<lin_row> must, split;
        for (const indicator& i : m.inds) {
            const double z = lb[static_cast<std::size_t>(i.z)];
            const bool on = i.complemented ? z < 0.5 : z > 0.5;
            if (on && (i.type & 1) != 0) must.push_back(i.row);
            if (on || (i.type & 2) == 0) continue;
            lin_row r = i.row;
            if (r.sense == 'E') {
                split.push_back(r);
                continue;
            }
            r.rhs += r.sense == 'L' ? kConverseGap : -kConverseGap;
            r.sense = r.sense == 'L' ? 'G' : 'L';
            must.push_back(r);
        }
        for (std::int64_t g = 0; g < gcount; ++g)
            for (std::int64_t s = 0; s < (std::int64_t{1} << split.size()); ++s) {
                int status = 0;
                ZLMLPptr lp = ZLMcreateprob(env, &status, "enumerated");
                ZLMnewcols(env, lp, n, m.obj.data(), lb.data(), ub.data(), nullptr, nullptr);
                for (const lin_row& r : m.rows) add_row(env, lp, r);
                for (const lin_row& r : must) add_row(env, lp, r);
                std::int64_t q = g;
                for (const auto& p : gpieces) {
                    for (const lin_row& r : p[static_cast<std::size_t>(q % static_cast<std::int64_t>(p.size()))])
                        add_row(env, lp, r);
                    q /= static_cast<std::int64_t>(p.size());
                }
                for (std::size_t k = 0; k < split.size(); ++k) {
                    lin_row r = split[k];
                    const bool above = ((s >> k) & 1) != 0;
                    r.sense = above ? 'G' : 'L';
                    r.rhs += above ? kConverseGap : -kConverseGap;
                    add_row(env, lp, r);
                }
                ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
                ZLMlpopt(env, lp);
                const int st = ZLMgetstat(env, lp);
                double v = 0;
                if (st == ZLM_STAT_OPTIMAL && ZLMgetobjval(env, lp, &v) == 0 && v < best.value) {
                    best.value = v;
                    best.kind = verdict::optimal;
                    best.x.assign(static_cast<std::size_t>(n), 0.0);
                    ZLMgetx(env, lp, best.x.data(), 0, n - 1);
                }
                ZLMfreeprob(env, &lp);
                if (st == ZLM_STAT_UNBOUNDED) {
                    best.kind = verdict::unbounded;
                    return best;
                }
            }
    }
    return best;
}

// The model in a problem of env, through the public functions only.
inline ZLMLPptr build(ZLMENVptr env, const model& m) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "indicators");
    ZLMnewcols(env, lp, m.ncols(), m.obj.data(), m.lb.data(), m.ub.data(), m.types.c_str(), nullptr);
    for (const lin_row& r : m.rows) add_row(env, lp, r);
    for (const indicator& i : m.inds) {
        std::vector<int> ind;
        Vec val;
        for (std::size_t j = 0; j < i.row.a.size(); ++j)
            if (i.row.a[j] != 0) ind.push_back(static_cast<int>(j)), val.push_back(i.row.a[j]);
        ZLMEaddindconstr(env, lp, i.z, i.complemented ? 1 : 0, static_cast<int>(ind.size()), i.row.rhs, i.row.sense,
                         ind.data(), val.data(), i.type, nullptr);
    }
    for (const general& g : m.gens) {
        const int na = static_cast<int>(g.args.size());
        std::vector<int> beg;
        for (int k = 0; k < na; ++k) beg.push_back(k);
        const Vec ones(g.args.size(), 1.0);
        if (g.kind == general::kMin)
            ZLMEaddminexpr(env, lp, g.y, na, na, beg.data(), g.constant, g.args.data(), ones.data(), nullptr);
        else if (g.kind == general::kMax)
            ZLMEaddmaxexpr(env, lp, g.y, na, na, beg.data(), g.constant, g.args.data(), ones.data(), nullptr);
        else if (g.kind == general::kAbs)
            ZLMEaddabs(env, lp, g.y, g.args[0], nullptr);
        else
            ZLMaddpwl(env, lp, g.y, g.args[0], g.pre, g.post, static_cast<int>(g.bx.size()), g.bx.data(), g.by.data(),
                      nullptr);
    }
    return lp;
}

// A seeded model: 2 to 4 binaries, 2 to 4 continuous columns whose bounds
// span range (some free, some free below), rows and indicators whose linear
// parts stray up to range from their right-hand sides, of every type,
// complemented or not, with the binaries' objective pulling them on. With
// generals, columns tied by a minimum or maximum, an absolute value and a
// piecewise-linear function join, and an indicator over their results.
// bin_scale multiplies the moderate binary coefficients of the linear parts.
inline model random_model(std::uint32_t seed, double range, bool generals, double bin_scale = 1.0) {
    std::mt19937 g(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); };
    model m;
    const int nb = U(2, 4), nc = U(2, 4);
    int n = nb + nc;
    for (int j = 0; j < n; ++j) {
        if (j < nb) {
            m.types += 'B';
            m.lb.push_back(0);
            m.ub.push_back(1);
            m.obj.push_back(U(-5, 5));
            continue;
        }
        m.types += 'C';
        const int kind = U(0, 3);
        // A free column costs nothing unless the model is to be unbounded
        // now and then; one free below is pushed up against its bound.
        if (kind == 0) {
            m.lb.push_back(-kFree);
            m.ub.push_back(kFree);
            m.obj.push_back(U(0, 9) == 0 ? U(-1, 1) : 0);
        } else if (kind == 1) {
            m.lb.push_back(-kFree);
            m.ub.push_back(range);
            m.obj.push_back(-U(0, 3) * 1e-3);
        } else {
            m.lb.push_back(-range * U(0, 1));
            m.ub.push_back(range);
            m.obj.push_back(U(-3, 3));
        }
    }
    // A point inside the boxes the rows and indicators are laid around.
    Vec p(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        const auto k = static_cast<std::size_t>(j);
        if (j < nb) {
            p[k] = U(0, 1);
            continue;
        }
        const double l = std::max(m.lb[k], -range), u = std::min(m.ub[k], range);
        p[k] = l + (u - l) * U(0, 100) / 100.0;
    }
    for (int i = U(1, 2); i > 0; --i) {
        lin_row r;
        r.a.assign(static_cast<std::size_t>(n), 0.0);
        for (int j = nb; j < n; ++j)
            if (U(0, 1) != 0) r.a[static_cast<std::size_t>(j)] = U(-3, 3);
        r.a[static_cast<std::size_t>(nb + U(0, nc - 1))] = U(1, 3);
        r.sense = U(0, 1) != 0 ? 'L' : 'G';
        const double slack = range * U(0, 10) / 10.0;
        r.rhs = dot(r.a, p) + (r.sense == 'L' ? slack : -slack);
        m.rows.push_back(r);
    }
    for (int i = U(1, 4); i > 0; --i) {
        indicator d;
        d.z = U(0, nb - 1);
        d.complemented = U(0, 1) != 0;
        d.type = U(0, 5) == 0 ? 2 : U(0, 5) == 0 ? 3 : 1;
        lin_row r;
        r.a.assign(static_cast<std::size_t>(n), 0.0);
        for (int t = U(1, 3); t > 0; --t) r.a[static_cast<std::size_t>(nb + U(0, nc - 1))] = U(-3, 3);
        if (dot(r.a, r.a) == 0) r.a[static_cast<std::size_t>(nb)] = 1;
        // Now and then a binary with a moderate coefficient joins the part.
        if (U(0, 4) == 0) r.a[static_cast<std::size_t>(U(0, nb - 1))] = U(1, 20) * bin_scale;
        r.sense = "LGE"[U(0, 2)];
        r.rhs = std::round(dot(r.a, p) + range * U(0, 10) / 10.0 * (U(0, 1) != 0 ? 1 : -1));
        d.row = r;
        m.inds.push_back(d);
    }
    if (!generals) return m;
    const int na = U(2, 3), first = n;
    for (int k = 0; k < na + 3; ++k) {
        const bool free = k < na && U(0, 3) == 0;
        m.types += 'C';
        m.lb.push_back(free || k >= na ? -kFree : -range);
        m.ub.push_back(free || k >= na ? kFree : range);
        m.obj.push_back(0);
    }
    n = static_cast<int>(m.obj.size());
    for (lin_row& r : m.rows) r.a.resize(static_cast<std::size_t>(n), 0.0);
    for (indicator& i : m.inds) i.row.a.resize(static_cast<std::size_t>(n), 0.0);
    std::vector<int> args;
    for (int k = 0; k < na; ++k) args.push_back(first + k);
    const int y = first + na;
    general e;
    e.kind = U(0, 1) != 0 ? general::kMin : general::kMax;
    e.y = y;
    e.args = args;
    e.constant = U(0, 1) != 0 ? U(-5, 5) * range / 10 : (e.kind == general::kMin ? kFree : -kFree);
    general a;
    a.kind = general::kAbs;
    a.y = y + 1;
    a.args = {args[0]};
    general w;
    w.kind = general::kPwl;
    w.y = y + 2;
    w.args = {args[1]};
    w.bx = {-range / 2, 0, range / 3};
    w.by = {U(-3, 3) * range / 10, U(-3, 3) * range / 10, U(-3, 3) * range / 10};
    w.pre = U(-2, 2);
    w.post = U(-2, 2);
    m.gens = {e, a, w};
    // The results' objective pulls each toward a side its constraint bounds.
    m.obj[static_cast<std::size_t>(y)] = e.kind == general::kMin ? -1 : 1;
    m.obj[static_cast<std::size_t>(y + 1)] = U(0, 1) != 0 ? 1 : -1e-3;
    m.obj[static_cast<std::size_t>(y + 2)] = w.pre == 0 && w.post == 0 ? U(-1, 1) : 0.5;
    indicator d;
    d.z = U(0, nb - 1);
    d.complemented = U(0, 1) != 0;
    d.row = make_row(n, {{y, 1}, {y + 1, 1}}, 'L', U(-5, 5) * range / 10);
    m.inds.push_back(d);
    m.rows.push_back(make_row(n, {{y + 1, 1}, {args[0], 1}}, 'L', range));
    return m;
}

}  // namespace zelmo::indtest
