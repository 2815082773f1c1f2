// Small random MIPs with every kind of structure the search takes: general
// integers, continuous columns, indicator constraints, SOS1 and SOS2 sets,
// semi-continuous and semi-integer columns and piecewise-linear
// constraints; their optimum by brute force (every integer point and every
// combinatorial choice, with an LP over the continuous columns when there
// are any), and a check of a point against the model that uses none of the
// library's MIP code. Shared by the property test and its larger run in
// bench/.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo::miptest {

enum class rmip_kind { pure_integer, mixed, indicators, sets, semicontinuous, piecewise };
inline constexpr rmip_kind kAllRmipKinds[] = {rmip_kind::pure_integer, rmip_kind::mixed,
                                              rmip_kind::indicators,   rmip_kind::sets,
                                              rmip_kind::semicontinuous, rmip_kind::piecewise};
inline const char* rmip_kind_name(rmip_kind k) {
    switch (k) {
        case rmip_kind::pure_integer: return "pure integer";
        case rmip_kind::mixed: return "mixed";
        case rmip_kind::indicators: return "indicators";
        case rmip_kind::sets: return "sos";
        case rmip_kind::semicontinuous: return "semi-continuous";
        case rmip_kind::piecewise: return "piecewise";
    }
    return "?";
}

struct rmip_row {
    std::vector<double> a;  // dense over the columns
    char sense = 'L';
    double rhs = 0;
    double ease = 0;  // a piece's own room in the eased enumeration, beyond its side's
};

struct rmip_indicator {
    int z = 0;
    int complemented = 0;  // active at z = 0 when set
    rmip_row row;
};

struct rmip_set {
    char type = '1';
    std::vector<int> members;  // in weight order
};

struct rmip_pwl {
    int y = 0, x = 0;
    std::vector<double> bx, by;  // distinct, increasing x; x is bounded by bx's ends
};

struct rmip {
    rmip_kind kind = rmip_kind::pure_integer;
    std::vector<double> obj, lb, ub;
    std::string type;  // 'B', 'I', 'C', 'S', 'N'
    std::vector<rmip_row> rows;
    std::vector<rmip_indicator> indicators;
    std::vector<rmip_set> sets;
    std::vector<rmip_pwl> pwls;
    // The point the rows were drawn through: it meets every set, indicator
    // and piecewise-linear constraint, and the rows unless one was shifted.
    std::vector<double> reference;
    int n() const { return static_cast<int>(obj.size()); }

    double pwl_value(const rmip_pwl& p, double x) const {
        for (std::size_t s = 0; s + 1 < p.bx.size(); ++s)
            if (x <= p.bx[s + 1] || s + 2 == p.bx.size())
                return p.by[s] + (p.by[s + 1] - p.by[s]) / (p.bx[s + 1] - p.bx[s]) * (x - p.bx[s]);
        return p.by.front();
    }
};

// ---------------------------------------------------------------- drawing

namespace rmip_detail {

inline int pick(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

inline int add_column(rmip& m, char type, double lb, double ub, std::mt19937& rng) {
    m.type += type;
    m.lb.push_back(lb);
    m.ub.push_back(ub);
    m.obj.push_back(pick(rng, -5, 5));
    return m.n() - 1;
}

inline double dot(const std::vector<double>& a, const std::vector<double>& x) {
    double s = 0;
    for (std::size_t j = 0; j < a.size(); ++j) s += a[j] * x[j];
    return s;
}

// A row over some of the columns whose right-hand side the reference
// point p satisfies with a little room (none for an equation).
inline rmip_row row_through(const rmip& m, const std::vector<double>& p, std::mt19937& rng,
                            const std::vector<int>& over) {
    rmip_row r;
    r.a.assign(static_cast<std::size_t>(m.n()), 0.0);
    for (int j : over)
        if (pick(rng, 0, 3) != 0) r.a[j] = pick(rng, -5, 5);
    const int s = pick(rng, 0, 9);
    r.sense = s < 5 ? 'L' : s < 9 ? 'G' : 'E';
    const double at = dot(r.a, p), room = pick(rng, 0, 3);
    r.rhs = r.sense == 'L' ? at + room : r.sense == 'G' ? at - room : at;
    return r;
}

}  // namespace rmip_detail

// One instance of the kind: bounded columns, a few rows through a point
// that satisfies all the structure (so most instances are feasible), and
// now and then a row shifted past it (so some are not).
inline rmip rmip_draw(std::mt19937& rng, rmip_kind kind) {
    using namespace rmip_detail;
    rmip m;
    m.kind = kind;
    std::vector<double> p;  // the reference point, grown with the columns
    auto integer = [&](int lo, int hi) {
        const char t = lo == 0 && hi == 1 ? 'B' : 'I';
        add_column(m, t, lo, hi, rng);
        p.push_back(pick(rng, lo, hi));
        return m.n() - 1;
    };
    auto continuous = [&](double lo, double hi) {
        add_column(m, 'C', lo, hi, rng);
        p.push_back(lo + (hi - lo) * pick(rng, 0, 4) / 4.0);
        return m.n() - 1;
    };
    const int ints = kind == rmip_kind::pure_integer ? pick(rng, 4, 5) : pick(rng, 2, 3);
    for (int k = 0; k < ints; ++k) {
        const int shape = pick(rng, 0, 2);
        if (shape == 0) integer(0, 1);
        else if (shape == 1) integer(0, 3);
        else integer(-1, 2);
    }
    const int conts = kind == rmip_kind::pure_integer ? 0 : kind == rmip_kind::mixed ? pick(rng, 2, 3) : 1;
    for (int k = 0; k < conts; ++k) continuous(pick(rng, -2, 0), pick(rng, 2, 6));
    switch (kind) {
        case rmip_kind::indicators: {
            const int count = pick(rng, 1, 3);
            std::vector<int> linear;
            for (int j = 0; j < m.n(); ++j) linear.push_back(j);
            for (int k = 0; k < 2; ++k) linear.push_back(continuous(0, pick(rng, 3, 8)));
            for (int k = 0; k < count; ++k) {
                rmip_indicator ind;
                ind.z = integer(0, 1);
                ind.complemented = pick(rng, 0, 1);
                ind.row = row_through(m, p, rng, linear);
                // Sometimes the implication need not hold at p: it then
                // binds only where its binary is active.
                const bool active = (p[ind.z] > 0.5) != (ind.complemented != 0);
                if (!active && pick(rng, 0, 1) == 0) ind.row.rhs += ind.row.sense == 'G' ? 4 : -4;
                m.indicators.push_back(ind);
            }
            break;
        }
        case rmip_kind::sets: {
            for (const char t : {'1', '2'}) {
                rmip_set s;
                s.type = t;
                const int size = t == '1' ? 3 : 4;
                for (int k = 0; k < size; ++k) s.members.push_back(continuous(0, pick(rng, 2, 5)));
                // p keeps one member (two adjacent ones for type 2) nonzero.
                const int first = pick(rng, 0, size - (t == '1' ? 1 : 2));
                for (int k = 0; k < size; ++k)
                    if (k != first && !(t == '2' && k == first + 1)) p[s.members[k]] = 0;
                m.sets.push_back(s);
            }
            break;
        }
        case rmip_kind::semicontinuous: {
            for (int k = 0; k < pick(rng, 1, 2); ++k) {
                const double lo = pick(rng, 1, 3), hi = lo + pick(rng, 2, 5);
                add_column(m, 'S', lo, hi, rng);
                p.push_back(pick(rng, 0, 1) == 0 ? 0.0 : lo + (hi - lo) / 2);
            }
            for (int k = 0; k < pick(rng, 1, 2); ++k) {
                const double lo = pick(rng, 1, 2), hi = lo + pick(rng, 1, 2);
                add_column(m, 'N', lo, hi, rng);
                p.push_back(pick(rng, 0, 1) == 0 ? 0.0 : hi);
            }
            break;
        }
        case rmip_kind::piecewise: {
            rmip_pwl f;
            const int breaks = pick(rng, 3, 4);
            double at = pick(rng, -2, 0);
            for (int k = 0; k < breaks; ++k) {
                f.bx.push_back(at);
                f.by.push_back(pick(rng, -6, 6));
                at += pick(rng, 1, 3);
            }
            f.x = continuous(f.bx.front(), f.bx.back());
            add_column(m, 'C', -20, 20, rng);
            f.y = m.n() - 1;
            p.push_back(m.pwl_value(f, p[f.x]));
            m.pwls.push_back(f);
            break;
        }
        default: break;
    }
    // Rows drawn before the last columns came cover only the columns of
    // their time.
    for (rmip_indicator& ind : m.indicators) ind.row.a.resize(static_cast<std::size_t>(m.n()), 0.0);
    std::vector<int> all;
    for (int j = 0; j < m.n(); ++j) all.push_back(j);
    const int rows = pick(rng, 2, 4);
    for (int i = 0; i < rows; ++i) m.rows.push_back(row_through(m, p, rng, all));
    // About one instance in eight cannot be feasible at p, and may be
    // infeasible altogether.
    if (pick(rng, 0, 7) == 0) {
        rmip_row& r = m.rows[pick(rng, 0, rows - 1)];
        r.rhs += r.sense == 'G' ? 7 : -7;
    }
    m.reference = p;
    return m;
}

// ---------------------------------------------------------------- building

inline int rmip_build(ZLMENVptr env, ZLMLPptr lp, const rmip& m) {
    const int n = m.n();
    if (int rc = ZLMnewcols(env, lp, n, m.obj.data(), m.lb.data(), m.ub.data(), m.type.c_str(), nullptr); rc != 0)
        return rc;
    auto sparse = [n](const std::vector<double>& a, std::vector<int>* ind, std::vector<double>* val) {
        for (int j = 0; j < n; ++j)
            if (a[j] != 0) ind->push_back(j), val->push_back(a[j]);
    };
    for (const rmip_row& r : m.rows) {
        std::vector<int> ind;
        std::vector<double> val;
        sparse(r.a, &ind, &val);
        const int beg = 0;
        if (int rc = ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &r.rhs, &r.sense, &beg, ind.data(),
                                val.data(), nullptr, nullptr);
            rc != 0)
            return rc;
    }
    for (const rmip_indicator& ind : m.indicators) {
        std::vector<int> idx;
        std::vector<double> val;
        sparse(ind.row.a, &idx, &val);
        if (int rc = ZLMaddindconstr(env, lp, ind.z, ind.complemented, static_cast<int>(idx.size()), ind.row.rhs,
                                     ind.row.sense, idx.data(), val.data(), nullptr);
            rc != 0)
            return rc;
    }
    for (const rmip_set& s : m.sets) {
        std::vector<double> w;
        for (std::size_t k = 0; k < s.members.size(); ++k) w.push_back(static_cast<double>(k + 1));
        const int beg = 0;
        if (int rc = ZLMaddsos(env, lp, 1, static_cast<int>(s.members.size()), &s.type, &beg, s.members.data(),
                               w.data(), nullptr);
            rc != 0)
            return rc;
    }
    for (const rmip_pwl& f : m.pwls) {
        const double pre = (f.by[1] - f.by[0]) / (f.bx[1] - f.bx[0]);
        const std::size_t k = f.bx.size() - 1;
        const double post = (f.by[k] - f.by[k - 1]) / (f.bx[k] - f.bx[k - 1]);
        if (int rc = ZLMaddpwl(env, lp, f.y, f.x, pre, post, static_cast<int>(f.bx.size()), f.bx.data(), f.by.data(),
                               nullptr);
            rc != 0)
            return rc;
    }
    return 0;
}

// ---------------------------------------------------------------- checking

// The first way x fails the model, empty when it satisfies it.
inline std::string rmip_violation(const rmip& m, const std::vector<double>& x) {
    const double feas = 1e-6, integ = 1e-5;
    if (static_cast<int>(x.size()) != m.n()) return "solution size";
    auto tol = [feas](double v) { return feas * std::max(1.0, std::fabs(v)); };
    for (int j = 0; j < m.n(); ++j) {
        const char t = m.type[j];
        // A semi-continuous column a tolerance off 0 in the reduced problem
        // comes back through the postsolve's arithmetic a rounding past it
        // (1e-6 + 1.4e-16 from an equation over terms near 17): the zero is
        // held to the tolerance plus that rounding.
        const bool off = (t == 'S' || t == 'N') && std::fabs(x[j]) <= feas * (1 + 1e-9);
        if (!off && (x[j] < m.lb[j] - tol(m.lb[j]) || x[j] > m.ub[j] + tol(m.ub[j])))
            return "bounds of column " + std::to_string(j);
        if ((t == 'B' || t == 'I' || t == 'N') && std::fabs(x[j] - std::round(x[j])) > integ)
            return "integrality of column " + std::to_string(j);
    }
    auto holds = [&](const rmip_row& r) {
        double s = 0, size = 0;
        for (int j = 0; j < m.n(); ++j) s += r.a[j] * x[j], size += std::fabs(r.a[j] * x[j]);
        const double t = feas * std::max({1.0, std::fabs(r.rhs), size});
        return r.sense == 'L' ? s <= r.rhs + t : r.sense == 'G' ? s >= r.rhs - t : std::fabs(s - r.rhs) <= t;
    };
    for (std::size_t i = 0; i < m.rows.size(); ++i)
        if (!holds(m.rows[i])) return "row " + std::to_string(i);
    for (std::size_t k = 0; k < m.indicators.size(); ++k) {
        const rmip_indicator& ind = m.indicators[k];
        const bool active = (x[ind.z] > 0.5) != (ind.complemented != 0);
        if (active && !holds(ind.row)) return "indicator " + std::to_string(k);
    }
    for (std::size_t k = 0; k < m.sets.size(); ++k) {
        const rmip_set& s = m.sets[k];
        // A member counts as nonzero beyond the integrality tolerance, as the
        // library reads its sets (populate, sos draw 254 of 1500, seed 9522:
        // pool solution 0 at x6 = 4 and x7 = 2e-6 in one SOS1, 6e-6 below
        // the optimum of -3.5).
        std::vector<int> nonzero;
        for (std::size_t q = 0; q < s.members.size(); ++q)
            if (std::fabs(x[s.members[q]]) > integ) nonzero.push_back(static_cast<int>(q));
        const bool ok = s.type == '1' ? nonzero.size() <= 1
                                      : nonzero.size() <= 1 || (nonzero.size() == 2 && nonzero[1] == nonzero[0] + 1);
        if (!ok) return "set " + std::to_string(k);
    }
    for (std::size_t k = 0; k < m.pwls.size(); ++k) {
        const rmip_pwl& f = m.pwls[k];
        const double want = m.pwl_value(f, x[f.x]);
        // y = f(x) is a row on its piece, y - s x = y_k - s x_k: held to the
        // rows' tolerance of its largest term as well (a point 1.8e-6 short
        // of a breakpoint at slope -7 is 1.2e-5 off f).
        double slope = 0, anchor = 0;
        for (std::size_t q = 0; q + 1 < f.bx.size(); ++q)
            if (x[f.x] <= f.bx[q + 1] || q + 2 == f.bx.size()) {
                slope = (f.by[q + 1] - f.by[q]) / (f.bx[q + 1] - f.bx[q]);
                anchor = std::max(std::fabs(f.by[q]), std::fabs(slope * f.bx[q]));
                break;
            }
        const double terms = std::max({std::fabs(x[f.y]), std::fabs(slope * x[f.x]), anchor});
        if (std::fabs(x[f.y] - want) > std::max(1e-5 * std::max(1.0, std::fabs(want)), feas * terms))
            return "piecewise-linear constraint " + std::to_string(k);
    }
    return "";
}

inline double rmip_value(const rmip& m, const std::vector<double>& x) {
    double v = 0;
    for (int j = 0; j < m.n(); ++j) v += m.obj[j] * x[j];
    return v;
}

// ---------------------------------------------------------------- enumeration

struct rmip_optimum {
    bool feasible = false;
    double value = 0;
    std::vector<double> x;
    int lp_solves = 0;
    std::string fault;  // an LP the enumeration could not solve
};

// Every choice of the integer values (semi-integer columns: 0 or a value
// in their range), of each semi-continuous column's side, of each set's
// nonzero member (adjacent pair for type 2) and of each piecewise-linear
// constraint's segment; where continuous columns remain, an LP in lp_env
// over them with the rest fixed.
//
// With ease > 0 every row binding at a combination is eased by ease times
// the size of its side (at least 1), each piece of a piecewise-linear
// constraint by what rmip_violation allows it (1e-5 of its value, ease of
// its largest term), and each bound of a continuous column by ease times its
// size: the optimum a point within those tolerances can reach, the floor
// below which no such point lies.
inline rmip_optimum rmip_enumerate(ZLMENVptr lp_env, const rmip& m, double ease = 0) {
    rmip_optimum best;
    const int n = m.n();
    struct choice {
        int column = -1, set = -1, pwl = -1;
        std::vector<double> values;  // for integer-valued columns
        int count = 0;
    };
    std::vector<choice> choices;
    std::vector<char> free_column(static_cast<std::size_t>(n), 0);
    for (int j = 0; j < n; ++j) {
        const char t = m.type[j];
        choice c;
        c.column = j;
        if (t == 'B' || t == 'I' || t == 'N') {
            if (t == 'N') c.values.push_back(0);
            for (double v = m.lb[j]; v <= m.ub[j] + 1e-9; v += 1) c.values.push_back(v);
            c.count = static_cast<int>(c.values.size());
        } else if (t == 'S') {
            c.count = 2;  // 0: off, 1: in [lb, ub]
        } else {
            free_column[j] = 1;
            continue;
        }
        choices.push_back(c);
    }
    for (std::size_t k = 0; k < m.sets.size(); ++k) {
        choice c;
        c.set = static_cast<int>(k);
        const int size = static_cast<int>(m.sets[k].members.size());
        c.count = m.sets[k].type == '1' ? size : size - 1;
        choices.push_back(c);
    }
    for (std::size_t k = 0; k < m.pwls.size(); ++k) {
        choice c;
        c.pwl = static_cast<int>(k);
        c.count = static_cast<int>(m.pwls[k].bx.size()) - 1;
        choices.push_back(c);
    }
    std::vector<int> at(choices.size(), 0);
    std::vector<double> x(static_cast<std::size_t>(n), 0.0), lo(static_cast<std::size_t>(n)),
        hi(static_cast<std::size_t>(n));
    for (;;) {
        // The combination: fixed values, and bounds for the rest.
        lo = m.lb;
        hi = m.ub;
        std::vector<std::pair<int, int>> segments;  // (pwl, segment)
        for (std::size_t q = 0; q < choices.size(); ++q) {
            const choice& c = choices[q];
            if (c.column >= 0 && !c.values.empty()) {
                lo[c.column] = hi[c.column] = c.values[at[q]];
            } else if (c.column >= 0) {
                if (at[q] == 0) lo[c.column] = hi[c.column] = 0;
            } else if (c.set >= 0) {
                const rmip_set& s = m.sets[c.set];
                for (int k = 0; k < static_cast<int>(s.members.size()); ++k)
                    if (k != at[q] && !(s.type == '2' && k == at[q] + 1)) lo[s.members[k]] = hi[s.members[k]] = 0;
            } else {
                const rmip_pwl& f = m.pwls[c.pwl];
                lo[f.x] = std::max(lo[f.x], f.bx[at[q]]);
                hi[f.x] = std::min(hi[f.x], f.bx[at[q] + 1]);
                segments.emplace_back(c.pwl, at[q]);
            }
        }
        // The rows that bind at this combination.
        std::vector<const rmip_row*> binding;
        for (const rmip_row& r : m.rows) binding.push_back(&r);
        for (const rmip_indicator& ind : m.indicators)
            if ((lo[ind.z] > 0.5) != (ind.complemented != 0)) binding.push_back(&ind.row);
        std::vector<rmip_row> pieces;
        for (const auto& [k, s] : segments) {
            const rmip_pwl& f = m.pwls[k];
            rmip_row r;
            r.a.assign(static_cast<std::size_t>(n), 0.0);
            const double slope = (f.by[s + 1] - f.by[s]) / (f.bx[s + 1] - f.bx[s]);
            r.a[f.y] = 1;
            r.a[f.x] = -slope;
            r.sense = 'E';
            r.rhs = f.by[s] - slope * f.bx[s];
            r.ease = std::max({1e-5 * std::max({1.0, std::fabs(f.by[s]), std::fabs(f.by[s + 1])}),
                               ease * std::fabs(slope * f.bx[s]), ease * std::fabs(slope * f.bx[s + 1])});
            pieces.push_back(r);
        }
        for (const rmip_row& r : pieces) binding.push_back(&r);
        // The columns still free: an LP over them, or a direct test.
        std::vector<int> cols;
        bool empty_box = false;
        if (ease > 0)
            for (int j = 0; j < n; ++j)
                if (free_column[j] || (m.type[j] == 'S' && lo[j] < hi[j])) {
                    lo[j] -= ease * std::max(1.0, std::fabs(lo[j]));
                    hi[j] += ease * std::max(1.0, std::fabs(hi[j]));
                }
        auto room = [&](const rmip_row* r) {
            if (ease <= 0) return 0.0;
            return std::max(r->ease, ease * std::max(1.0, std::fabs(r->rhs)));
        };
        for (int j = 0; j < n; ++j) {
            if (lo[j] > hi[j] + 1e-12) empty_box = true;
            if (lo[j] < hi[j]) cols.push_back(j);
            else x[j] = lo[j];
        }
        if (!empty_box) {
            if (cols.empty()) {
                bool ok = true;
                for (const rmip_row* r : binding) {
                    const double s = rmip_detail::dot(r->a, x), t = 1e-9 + room(r);
                    ok = ok && (r->sense == 'L' ? s <= r->rhs + t
                                : r->sense == 'G' ? s >= r->rhs - t
                                                  : std::fabs(s - r->rhs) <= t);
                }
                const double v = rmip_value(m, x);
                if (ok && (!best.feasible || v < best.value)) best = {true, v, x, best.lp_solves, ""};
            } else {
                const int nc = static_cast<int>(cols.size()), nr = static_cast<int>(binding.size());
                // One spare entry each: an LP without rows or nonzeros still
                // hands the API arrays, not null pointers.
                std::vector<double> c(nc), l(nc), u(nc), rhs(nr + 1), range(nr + 1, 0.0), val;
                std::vector<char> sense(nr + 1);
                std::vector<int> beg(nc), cnt(nc), ind;
                for (int k = 0; k < nc; ++k) {
                    c[k] = m.obj[cols[k]];
                    l[k] = lo[cols[k]];
                    u[k] = hi[cols[k]];
                }
                for (int i = 0; i < nr; ++i) {
                    sense[i] = binding[i]->sense;
                    rhs[i] = binding[i]->rhs;
                    for (int j = 0; j < n; ++j)
                        if (lo[j] >= hi[j]) rhs[i] -= binding[i]->a[j] * x[j];
                    const double t = room(binding[i]);
                    if (t > 0 && sense[i] == 'E') sense[i] = 'R', rhs[i] -= t, range[i] = 2 * t;
                    else if (t > 0) rhs[i] += sense[i] == 'L' ? t : -t;
                }
                for (int k = 0; k < nc; ++k) {
                    beg[k] = static_cast<int>(ind.size());
                    for (int i = 0; i < nr; ++i)
                        if (binding[i]->a[cols[k]] != 0) ind.push_back(i), val.push_back(binding[i]->a[cols[k]]);
                    cnt[k] = static_cast<int>(ind.size()) - beg[k];
                }
                ind.push_back(0);
                val.push_back(0);
                int status = 0;
                ZLMLPptr lp = ZLMcreateprob(lp_env, &status, "enumeration");
                const int rc = ZLMcopylp(lp_env, lp, nc, nr, ZLM_MIN, c.data(), rhs.data(), sense.data(), beg.data(),
                                         cnt.data(), ind.data(), val.data(), l.data(), u.data(),
                                         ease > 0 ? range.data() : nullptr);
                if (rc == 0 && ZLMlpopt(lp_env, lp) == 0) {
                    ++best.lp_solves;
                    const int stat = ZLMgetstat(lp_env, lp);
                    if (stat == ZLM_STAT_OPTIMAL) {
                        std::vector<double> y(nc);
                        double z = 0;
                        ZLMgetx(lp_env, lp, y.data(), 0, nc - 1);
                        for (int k = 0; k < nc; ++k) x[cols[k]] = y[k];
                        z = rmip_value(m, x);
                        if (!best.feasible || z < best.value) {
                            best.feasible = true;
                            best.value = z;
                            best.x = x;
                        }
                    } else if (stat != ZLM_STAT_INFEASIBLE) {
                        best.fault = "enumeration LP status " + std::to_string(stat);
                    }
                } else {
                    best.fault = "enumeration LP failed";
                }
                ZLMfreeprob(lp_env, &lp);
            }
        }
        std::size_t q = 0;
        while (q < choices.size() && at[q] == choices[q].count - 1) at[q++] = 0;
        if (q == choices.size()) break;
        ++at[q];
    }
    return best;
}

// ---------------------------------------------------------------- solving

// How a setting reaches the search: ZLMmipopt alone, after a MIP start,
// or ZLMpopulate.
enum class rmip_road {
    mipopt,
    start_reference,  // the draw's reference point, whole (off the model when a row was shifted)
    start_partial,    // the reference point's integer-valued columns only
    start_off,        // every integer-valued column moved off the reference point, to be repaired
    start_optimum,    // the enumerated optimum, whole (the reference point when there is none)
    populate,
};

// Callbacks a setting installs, all in the user's columns: none; watch
// (an informational callback that holds the best bound at or below the
// optimum and the best integer at or above it, and an incumbent callback
// that holds every point it is offered to the model); watch and stop
// (the same, and the informational callback asks the search to stop at its
// fourth call); lazy (the model's last row is left out and a lazy
// constraint callback adds it where a candidate violates it).
enum class rmip_callbacks { none, watch, watch_stop, lazy };

struct rmip_setting {
    const char* name;
    std::vector<std::pair<int, long long>> params;  // integer and long parameters
    int threads = 0;                                // 0: the caller's count
    rmip_road road = rmip_road::mipopt;
    bool limited = false;  // a limit may end the run before it proves its answer
    std::vector<std::pair<int, double>> dparams = {};  // double parameters
    // The statuses a limited run may stop with (with a point, then without
    // one); a node limit's when empty.
    std::vector<int> stops = {};
    double gap = 0;  // the relative gap an optimal answer may stop within; the default's when 0
    rmip_callbacks callbacks = rmip_callbacks::none;
    bool repeats = true;  // false where the run need not repeat itself (a wall-clock limit)
};

// The defaults, each cut family and each heuristic forced on, then the
// other modes of the search: presolve off, symmetry handling, each node
// and variable selection rule, dive types, emphases, thread counts and the
// opportunistic mode, node limits, MIP starts of each kind and the
// solution pool populated. Hidden parameters stay out: the list is what a
// user can reach.
inline const std::vector<rmip_setting>& rmip_settings() {
    static const std::vector<rmip_setting> all = {
        {"defaults", {}},
        {"covers", {{ZLM_PARAM_COVERS, 3}}},
        {"gub covers", {{ZLM_PARAM_GUBCOVERS, 2}}},
        {"flow covers", {{ZLM_PARAM_FLOWCOVERS, 2}}},
        {"cliques", {{ZLM_PARAM_CLIQUES, 3}}},
        {"gomory", {{ZLM_PARAM_FRACCUTS, 2}}},
        {"mir", {{ZLM_PARAM_MIRCUTS, 2}}},
        {"flow paths", {{ZLM_PARAM_FLOWPATHS, 2}}},
        {"disjunctive", {{ZLM_PARAM_DISJCUTS, 3}}},
        {"implied bounds", {{ZLM_PARAM_IMPLBD, 2}}},
        {"local implied bounds", {{ZLM_PARAM_LOCALIMPLBD, 3}}},
        {"zero-half", {{ZLM_PARAM_ZEROHALFCUTS, 2}}},
        {"multi-commodity flow", {{ZLM_PARAM_MCFCUTS, 2}}},
        {"lift and project", {{ZLM_PARAM_LANDPCUTS, 3}}},
        {"heuristics every node", {{ZLM_PARAM_HEURFREQ, 1}}},
        {"rins every node", {{ZLM_PARAM_RINSHEUR, 1}}},
        {"feasibility pump", {{ZLM_PARAM_FPHEUR, 1}}},
        {"feasibility pump 2", {{ZLM_PARAM_FPHEUR, 2}}},
        {"local branching", {{ZLM_PARAM_LBHEUR, 1}}},
        {"presolve off", {{ZLM_PARAM_PREIND, 0}}},
        {"presolve off, 4 threads", {{ZLM_PARAM_PREIND, 0}}, 4},
        {"no cuts", {{ZLM_PARAM_CUTPASS, -1}}},
        {"aggressive probing", {{ZLM_PARAM_PROBE, 3}}},
        {"repeat presolve", {{ZLM_PARAM_REPEATPRESOLVE, 3}}},
        {"node presolve", {{ZLM_PARAM_PRESLVND, 2}}},
        {"symmetry 5", {{ZLM_PARAM_SYMMETRY, 5}}},
        {"symmetry 5, 4 threads", {{ZLM_PARAM_SYMMETRY, 5}}, 4},
        {"depth-first", {{ZLM_PARAM_NODESEL, ZLM_NODESEL_DFS}}},
        {"best estimate", {{ZLM_PARAM_NODESEL, ZLM_NODESEL_BESTEST}}},
        {"best estimate alt", {{ZLM_PARAM_NODESEL, ZLM_NODESEL_BESTEST_ALT}}},
        {"up branch first", {{ZLM_PARAM_BRDIR, 1}}},
        {"down branch first", {{ZLM_PARAM_BRDIR, -1}}},
        {"min infeasibility", {{ZLM_PARAM_VARSEL, ZLM_VARSEL_MININFEAS}}},
        {"max infeasibility", {{ZLM_PARAM_VARSEL, ZLM_VARSEL_MAXINFEAS}}},
        {"pseudo-costs", {{ZLM_PARAM_VARSEL, ZLM_VARSEL_PSEUDO}}},
        {"strong branching", {{ZLM_PARAM_VARSEL, ZLM_VARSEL_STRONG}}},
        {"pseudo reduced costs", {{ZLM_PARAM_VARSEL, ZLM_VARSEL_PSEUDOREDUCED}}},
        {"dive 1", {{ZLM_PARAM_DIVETYPE, 1}}},
        {"dive 2", {{ZLM_PARAM_DIVETYPE, 2}}},
        {"dive 3", {{ZLM_PARAM_DIVETYPE, 3}}},
        {"traditional search", {{ZLM_PARAM_MIPSEARCH, 1}}},
        {"emphasis feasibility", {{ZLM_PARAM_MIPEMPHASIS, ZLM_MIPEMPHASIS_FEASIBILITY}}},
        {"emphasis optimality", {{ZLM_PARAM_MIPEMPHASIS, ZLM_MIPEMPHASIS_OPTIMALITY}}},
        {"emphasis best bound", {{ZLM_PARAM_MIPEMPHASIS, ZLM_MIPEMPHASIS_BESTBOUND}}},
        {"emphasis hidden feasibility", {{ZLM_PARAM_MIPEMPHASIS, ZLM_MIPEMPHASIS_HIDDENFEAS}}},
        {"2 threads", {}, 2},
        {"8 threads", {}, 8},
        {"opportunistic, 4 threads", {{ZLM_PARAM_PARALLELMODE, -1}}, 4},
        {"node limit 0", {{ZLM_PARAM_NODELIM, 0}}, 0, rmip_road::mipopt, true},
        {"node limit 3", {{ZLM_PARAM_NODELIM, 3}}, 0, rmip_road::mipopt, true},
        {"node limit 3, 4 threads", {{ZLM_PARAM_NODELIM, 3}}, 4, rmip_road::mipopt, true},
        {"start at the reference point", {}, 0, rmip_road::start_reference},
        {"start at its integer part", {}, 0, rmip_road::start_partial},
        {"start off the model, repaired", {}, 0, rmip_road::start_off},
        {"start at the reference point, 4 threads", {}, 4, rmip_road::start_reference},
        {"start at the optimum", {}, 0, rmip_road::start_optimum},
        {"start at the optimum, 4 threads", {}, 4, rmip_road::start_optimum},
        {"populate", {}, 0, rmip_road::populate},
        {"populate, 4 threads", {}, 4, rmip_road::populate},
        {"populate all", {{ZLM_PARAM_SOLNPOOLINTENSITY, 4}, {ZLM_PARAM_POPULATELIM, 1000}}, 0, rmip_road::populate},
    };
    return all;
}

// Further settings for the larger run at any thread count: the
// opportunistic mode, cuts and heuristics all aggressive or all off, limits
// on solutions, gap, deterministic and wall-clock time and nodes that stop
// the search midway, and callbacks. Kept apart from the list above, whose
// order the property test walks.
inline const std::vector<rmip_setting>& rmip_more_settings() {
    static const std::vector<std::pair<int, long long>> all_cuts = {
        {ZLM_PARAM_COVERS, 3},       {ZLM_PARAM_GUBCOVERS, 2},   {ZLM_PARAM_FLOWCOVERS, 2},
        {ZLM_PARAM_CLIQUES, 3},      {ZLM_PARAM_FRACCUTS, 2},    {ZLM_PARAM_MIRCUTS, 2},
        {ZLM_PARAM_FLOWPATHS, 2},    {ZLM_PARAM_DISJCUTS, 3},    {ZLM_PARAM_IMPLBD, 2},
        {ZLM_PARAM_LOCALIMPLBD, 3},  {ZLM_PARAM_ZEROHALFCUTS, 2}, {ZLM_PARAM_MCFCUTS, 2},
        {ZLM_PARAM_LANDPCUTS, 3}};
    static const std::vector<std::pair<int, long long>> no_heuristics = {
        {ZLM_PARAM_HEURFREQ, -1}, {ZLM_PARAM_RINSHEUR, -1}, {ZLM_PARAM_FPHEUR, -1}};
    auto joined = [](std::vector<std::pair<int, long long>> a, const std::vector<std::pair<int, long long>>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<int> sol_stops = {ZLMMIP_SOL_LIM}, det_stops = {ZLMMIP_DETTIME_LIM_FEAS,
                                                                       ZLMMIP_DETTIME_LIM_INFEAS},
                           time_stops = {ZLMMIP_TIME_LIM_FEAS, ZLMMIP_TIME_LIM_INFEAS},
                           abort_stops = {ZLMMIP_ABORT_FEAS, ZLMMIP_ABORT_INFEAS};
    static const std::vector<rmip_setting> all = {
        {"opportunistic", {{ZLM_PARAM_PARALLELMODE, -1}}},
        {"opportunistic, presolve off", {{ZLM_PARAM_PARALLELMODE, -1}, {ZLM_PARAM_PREIND, 0}}},
        {"all cuts aggressive", all_cuts},
        {"all cuts aggressive, presolve off", joined(all_cuts, {{ZLM_PARAM_PREIND, 0}})},
        {"all cuts and heuristics aggressive",
         joined(all_cuts, {{ZLM_PARAM_HEURFREQ, 1}, {ZLM_PARAM_RINSHEUR, 1}, {ZLM_PARAM_FPHEUR, 1}})},
        {"heuristics off", no_heuristics},
        {"cuts and heuristics off", joined(no_heuristics, {{ZLM_PARAM_CUTPASS, -1}})},
        {"cuts and heuristics off, presolve off",
         joined(no_heuristics, {{ZLM_PARAM_CUTPASS, -1}, {ZLM_PARAM_PREIND, 0}})},
        {"opportunistic, cuts and heuristics off", joined(no_heuristics, {{ZLM_PARAM_CUTPASS, -1},
                                                                          {ZLM_PARAM_PARALLELMODE, -1}})},
        {"solution limit 1", {{ZLM_PARAM_INTSOLLIM, 1}}, 0, rmip_road::mipopt, true, {}, sol_stops},
        {"solution limit 2, presolve off", {{ZLM_PARAM_INTSOLLIM, 2}, {ZLM_PARAM_PREIND, 0}}, 0, rmip_road::mipopt,
         true, {}, sol_stops},
        {"gap 0.5", {}, 0, rmip_road::mipopt, false, {{ZLM_PARAM_EPGAP, 0.5}}, {}, 0.5},
        {"gap 0.2, heuristics off", no_heuristics, 0, rmip_road::mipopt, false, {{ZLM_PARAM_EPGAP, 0.2}}, {}, 0.2},
        {"node limit 1", {{ZLM_PARAM_NODELIM, 1}}, 0, rmip_road::mipopt, true},
        {"node limit 8, heuristics off", joined(no_heuristics, {{ZLM_PARAM_NODELIM, 8}}), 0, rmip_road::mipopt, true},
        {"deterministic time 2", {}, 0, rmip_road::mipopt, true, {{ZLM_PARAM_DETTILIM, 2}}, det_stops},
        {"deterministic time 20, presolve off", {{ZLM_PARAM_PREIND, 0}}, 0, rmip_road::mipopt, true,
         {{ZLM_PARAM_DETTILIM, 20}}, det_stops},
        {"time 0.002 s", {}, 0, rmip_road::mipopt, true, {{ZLM_PARAM_TILIM, 0.002}}, time_stops, 0,
         rmip_callbacks::none, false},
        {"time 0.002 s, opportunistic", {{ZLM_PARAM_PARALLELMODE, -1}}, 0, rmip_road::mipopt, true,
         {{ZLM_PARAM_TILIM, 0.002}}, time_stops, 0, rmip_callbacks::none, false},
        {"start at the optimum, heuristics off", no_heuristics, 0, rmip_road::start_optimum},
        {"start off the model, repaired, presolve off", {{ZLM_PARAM_PREIND, 0}}, 0, rmip_road::start_off},
        {"start at the reference point, solution limit 1", {{ZLM_PARAM_INTSOLLIM, 1}}, 0,
         rmip_road::start_reference, true, {}, sol_stops},
        {"callbacks watching", {}, 0, rmip_road::mipopt, false, {}, {}, 0, rmip_callbacks::watch},
        {"callbacks watching, presolve off", {{ZLM_PARAM_PREIND, 0}}, 0, rmip_road::mipopt, false, {}, {}, 0,
         rmip_callbacks::watch},
        {"callback stops", {}, 0, rmip_road::mipopt, true, {}, abort_stops, 0, rmip_callbacks::watch_stop},
        {"lazy last row", {}, 0, rmip_road::mipopt, false, {}, {}, 0, rmip_callbacks::lazy},
        {"lazy last row, presolve off", {{ZLM_PARAM_PREIND, 0}}, 0, rmip_road::mipopt, false, {}, {}, 0,
         rmip_callbacks::lazy},
        {"lazy last row, opportunistic", {{ZLM_PARAM_PARALLELMODE, -1}}, 0, rmip_road::mipopt, false, {}, {}, 0,
         rmip_callbacks::lazy},
        {"populate, heuristics off", no_heuristics, 0, rmip_road::populate},
        {"populate all, opportunistic",
         {{ZLM_PARAM_SOLNPOOLINTENSITY, 4}, {ZLM_PARAM_POPULATELIM, 1000}, {ZLM_PARAM_PARALLELMODE, -1}}, 0,
         rmip_road::populate},
    };
    return all;
}

struct rmip_answer {
    int rc = -1, stat = 0;
    bool has_x = false;
    double objective = 0;
    std::vector<double> x;
    bool limited = false, populated = false;
    std::vector<int> stops;  // the setting's limit statuses
    double gap = 0;          // the setting's relative gap, 0 for the default's
    std::vector<std::vector<double>> pool;  // every pool solution after a populate
    std::vector<double> pool_objective;
    std::string fault;  // a query of the answer that failed
    // What a repeated run must repeat: the search's node count and the
    // ticks the call took.
    long long nodes = -1;
    double ticks = 0;
};

namespace rmip_detail {

// The start a road gives: column indices and values, empty for none.
inline void rmip_start(const rmip& m, rmip_road road, const std::vector<double>* optimum, std::vector<int>* ind,
                       std::vector<double>* val) {
    const std::vector<double>& at = road == rmip_road::start_optimum && optimum != nullptr ? *optimum : m.reference;
    for (int j = 0; j < m.n(); ++j) {
        const char t = m.type[j];
        const bool integer = t == 'B' || t == 'I' || t == 'N';
        double v = at[j];
        if (road == rmip_road::start_partial && !integer) continue;
        if (road == rmip_road::start_off && integer) v = v == m.lb[j] ? m.ub[j] : m.lb[j];
        ind->push_back(j);
        val->push_back(v);
    }
}

}  // namespace rmip_detail

// What the callbacks of a setting see and find, shared by the threads
// that call them.
struct rmip_watch {
    const rmip* m = nullptr;
    const rmip_optimum* ref = nullptr;  // the bounds are held to it when given
    const rmip_row* lazy = nullptr;     // the row the lazy constraint callback adds
    int stop_at = 0;                    // the informational call that asks to stop, 0 for none
    std::mutex mutex;
    int calls = 0;
    std::string fault;  // the first thing a callback found wrong
};

// A row's violation beyond the check's tolerance at x.
inline bool rmip_row_violated(const rmip_row& r, const std::vector<double>& x) {
    double s = 0, size = 0;
    for (std::size_t j = 0; j < r.a.size(); ++j) s += r.a[j] * x[j], size += std::fabs(r.a[j] * x[j]);
    const double t = 1e-6 * std::max({1.0, std::fabs(r.rhs), size});
    return r.sense == 'L' ? s > r.rhs + t : r.sense == 'G' ? s < r.rhs - t : std::fabs(s - r.rhs) > t;
}

inline int rmip_info_callback(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    auto* w = static_cast<rmip_watch*>(handle);
    double bound = 0, best = 0;
    int feasible = 0;
    const bool read = ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_BEST_REMAINING, &bound) == 0 &&
                      ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_BEST_INTEGER, &best) == 0 &&
                      ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_MIP_FEAS, &feasible) == 0;
    std::lock_guard<std::mutex> hold(w->mutex);
    auto shown = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", v);
        return std::string(text);
    };
    std::string fault;
    if (!read) {
        fault = "the informational callback cannot read the search";
    } else if (w->ref != nullptr && w->ref->feasible) {
        const double v = w->ref->value, slack = 1e-6 * std::max(1.0, std::fabs(v));
        if (bound > v + slack) fault = "best bound " + shown(bound) + " above the optimum";
        else if (feasible != 0 && best < v - 1e-5 * std::max(1.0, std::fabs(v)))
            fault = "best integer " + shown(best) + " below the optimum";
    } else if (w->ref != nullptr && feasible != 0) {
        fault = "an incumbent on a model infeasible by enumeration";
    }
    if (w->fault.empty() && !fault.empty()) w->fault = fault + " (informational callback)";
    return ++w->calls == w->stop_at ? 1 : 0;
}

inline int rmip_incumbent_callback(ZLMCENVptr, void*, int, void* handle, double objval, double* x, int* isfeas,
                                   int* action) {
    auto* w = static_cast<rmip_watch*>(handle);
    const std::vector<double> point(x, x + w->m->n());
    const std::string v = rmip_violation(*w->m, point);
    const double value = rmip_value(*w->m, point);
    std::lock_guard<std::mutex> hold(w->mutex);
    if (w->fault.empty() && !v.empty()) w->fault = "the incumbent callback is offered a point that violates " + v;
    if (w->fault.empty() && std::fabs(value - objval) > 1e-6 * std::max(1.0, std::fabs(value)))
        w->fault = "the incumbent callback is offered " + std::to_string(objval) + " for a point worth " +
                   std::to_string(value);
    *isfeas = 1;
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

inline int rmip_lazy_callback(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* action) {
    auto* w = static_cast<rmip_watch*>(handle);
    *action = ZLM_CALLBACK_DEFAULT;
    std::vector<double> x(static_cast<std::size_t>(w->m->n()));
    if (ZLMgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, w->m->n() - 1) != 0) {
        std::lock_guard<std::mutex> hold(w->mutex);
        if (w->fault.empty()) w->fault = "the lazy constraint callback cannot read the node";
        return 0;
    }
    if (!rmip_row_violated(*w->lazy, x)) return 0;
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < w->m->n(); ++j)
        if (w->lazy->a[j] != 0) ind.push_back(j), val.push_back(w->lazy->a[j]);
    // A row over no column that x violates leaves the node infeasible.
    ind.push_back(0);
    val.push_back(0);
    if (ZLMcutcallbackadd(env, cbdata, wherefrom, static_cast<int>(ind.size()) - 1, w->lazy->rhs, w->lazy->sense,
                          ind.data(), val.data(), ZLM_USECUT_FORCE) != 0) {
        std::lock_guard<std::mutex> hold(w->mutex);
        if (w->fault.empty()) w->fault = "the lazy constraint callback cannot add its row";
    }
    return 0;
}

// ref, when given, supplies the optimum a start at the optimum takes.
inline rmip_answer rmip_solve(const rmip& m, const rmip_setting& s, int threads, const rmip_optimum* ref = nullptr) {
    rmip_answer a;
    a.limited = s.limited;
    a.stops = s.stops;
    a.gap = s.gap;
    a.populated = s.road == rmip_road::populate;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return a;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "random");
    rmip_watch watch;
    watch.m = &m;
    watch.ref = ref;
    if (s.callbacks == rmip_callbacks::lazy && m.rows.size() > 1) {
        // The last row reaches the search only through the callback.
        rmip built = m;
        built.rows.pop_back();
        watch.lazy = &m.rows.back();
        a.rc = rmip_build(env, lp, built);
    } else {
        a.rc = rmip_build(env, lp, m);
    }
    if (a.rc == 0) {
        ZLMsetintparam(env, ZLM_PARAM_THREADS, s.threads > 0 ? s.threads : threads);
        // These models close in milliseconds: a run that reaches this limit
        // has stalled, and its status says so.
        ZLMsetdblparam(env, ZLM_PARAM_TILIM, 20.0);
        for (const auto& [id, value] : s.params) {
            int type = 0;
            ZLMgetparamtype(env, id, &type);
            if (type == ZLM_PARAMTYPE_LONG) ZLMsetlongparam(env, id, value);
            else ZLMsetintparam(env, id, static_cast<int>(value));
        }
        for (const auto& [id, value] : s.dparams) ZLMsetdblparam(env, id, value);
        if (s.callbacks != rmip_callbacks::none) ZLMsetintparam(env, ZLM_PARAM_MIPCBREDLP, 0);
        if (s.callbacks == rmip_callbacks::watch || s.callbacks == rmip_callbacks::watch_stop) {
            watch.stop_at = s.callbacks == rmip_callbacks::watch_stop ? 4 : 0;
            ZLMsetinfocallbackfunc(env, rmip_info_callback, &watch);
            ZLMsetincumbentcallbackfunc(env, rmip_incumbent_callback, &watch);
        } else if (watch.lazy != nullptr) {
            ZLMsetlazyconstraintcallbackfunc(env, rmip_lazy_callback, &watch);
        }
        if (s.road != rmip_road::mipopt && s.road != rmip_road::populate) {
            std::vector<int> ind;
            std::vector<double> val;
            rmip_detail::rmip_start(m, s.road, ref != nullptr && ref->feasible ? &ref->x : nullptr, &ind, &val);
            const int beg = 0;
            const int effort = s.road == rmip_road::start_off ? ZLM_MIPSTART_REPAIR : ZLM_MIPSTART_AUTO;
            a.rc = ZLMaddmipstarts(env, lp, 1, static_cast<int>(ind.size()), &beg, ind.data(), val.data(), &effort,
                                   nullptr);
        }
    }
    if (a.rc == 0) {
        double before = 0, after = 0;
        ZLMgetdettime(env, &before);
        a.rc = a.populated ? ZLMpopulate(env, lp) : ZLMmipopt(env, lp);
        ZLMgetdettime(env, &after);
        a.ticks = after - before;
        a.nodes = ZLMgetnodecnt(env, lp);
        a.stat = ZLMgetstat(env, lp);
        a.x.assign(static_cast<std::size_t>(m.n()), 0.0);
        a.has_x = ZLMgetobjval(env, lp, &a.objective) == 0 && ZLMgetx(env, lp, a.x.data(), 0, m.n() - 1) == 0;
        const int count = a.populated && a.rc == 0 ? ZLMgetsolnpoolnumsolns(env, lp) : 0;
        for (int k = 0; k < count; ++k) {
            std::vector<double> x(static_cast<std::size_t>(m.n()));
            double z = 0;
            if (ZLMgetsolnpoolx(env, lp, k, x.data(), 0, m.n() - 1) != 0 || ZLMgetsolnpoolobjval(env, lp, k, &z) != 0) {
                a.fault = "pool solution " + std::to_string(k) + " cannot be read";
                break;
            }
            a.pool.push_back(x);
            a.pool_objective.push_back(z);
        }
        if (a.fault.empty()) a.fault = watch.fault;
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return a;
}

// Whether a point of m worth value, below the enumerated optimum, gains
// only what its integer columns' offsets within the integrality tolerance
// give: its continuous part is no better than the optimum of m with every
// integer column fixed where the point has it (not rounded), less what the
// feasibility tolerances let a point gain. The library reports such a
// point as found, unrounded (it rounds only a point that fails its final
// check), and within the gap tolerances it is optimal: a 6.25e-7 offset
// on an integer column behind an equation of entries 4 and 5 bought 2.1e-5
// on an optimum of 1 (populate, mixed draw 92 of seed 7104).
inline bool rmip_gain_from_integrality(ZLMENVptr lp_env, const rmip& m, const std::vector<double>& x,
                                       double value) {
    rmip fixed = m;
    for (int j = 0; j < m.n(); ++j) {
        const char t = m.type[j];
        if (t != 'B' && t != 'I' && t != 'N') continue;
        // A semi-integer column off is at 0, within the tolerance.
        const double v = t == 'N' && std::fabs(x[j]) <= 1e-5 ? 0.0 : x[j];
        fixed.lb[j] = fixed.ub[j] = v;
        fixed.type[j] = 'C';
    }
    const rmip_optimum at = rmip_enumerate(lp_env, fixed);
    return at.fault.empty() && at.feasible && value >= at.value - 1e-5 * std::max(1.0, std::fabs(at.value));
}

// The first way the answer is wrong against the enumerated optimum, empty
// when it is right. Optimal answers may stop within the default relative
// gap; a run a node limit may stop, or a populate that reached its limit,
// need only hold a point that satisfies the model and is no better than
// the optimum; after a populate every pool solution must do the same.
// With lp_env, a point below the optimum that gains only through its
// integer columns' offsets within the integrality tolerance passes
// (rmip_gain_from_integrality). With eased, the optimum of the draw with
// its rows, pieces and continuous bounds eased (rmip_enumerate's ease), a
// point below the optimum but not below that floor passes too: it gains
// only what the tolerances it holds the model to let it.
inline std::string rmip_judge(const rmip& m, const rmip_optimum& ref, const rmip_answer& a,
                              ZLMENVptr lp_env = nullptr, const rmip_optimum* eased = nullptr) {
    if (a.rc != 0) return "status " + std::to_string(a.rc);
    if (!a.fault.empty()) return a.fault;
    // Below the optimum only by what the feasibility tolerances let a point
    // gain (a piecewise-linear value is checked to 1e-5).
    const double below = ref.value - 1e-5 * std::max(1.0, std::fabs(ref.value));
    auto too_good = [&](const std::vector<double>& x, double value) {
        if (eased != nullptr && eased->feasible && value >= eased->value - 1e-9 * std::max(1.0, std::fabs(eased->value)))
            return false;
        return value < below && (lp_env == nullptr || !rmip_gain_from_integrality(lp_env, m, x, value));
    };
    for (std::size_t k = 0; k < a.pool.size(); ++k) {
        const std::string at = "pool solution " + std::to_string(k);
        if (!ref.feasible) return at + " of a model infeasible by enumeration";
        if (std::string v = rmip_violation(m, a.pool[k]); !v.empty()) return at + " violates " + v;
        const double value = rmip_value(m, a.pool[k]);
        if (too_good(a.pool[k], value))
            return at + " worth " + std::to_string(value) + " against " + std::to_string(ref.value);
        if (std::fabs(value - a.pool_objective[k]) > 1e-6 * std::max(1.0, std::fabs(value)))
            return at + " reported at " + std::to_string(a.pool_objective[k]) + " is worth " + std::to_string(value);
    }
    // The statuses a limit may end the run with: with a point, then without.
    const std::vector<int> stops =
        a.stops.empty() ? std::vector<int>{ZLMMIP_NODE_LIM_FEAS, ZLMMIP_NODE_LIM_INFEAS} : a.stops;
    const bool stopped_without = a.limited && stops.size() > 1 && a.stat == stops[1];
    if (!ref.feasible) {
        if (a.stat == ZLMMIP_INFEASIBLE || a.stat == ZLMMIP_INForUNBD) return "";
        if (stopped_without) return "";
        return "infeasible by enumeration, the search says " + std::to_string(a.stat) +
               (a.has_x ? " with objective " + std::to_string(a.objective) : "");
    }
    if (a.populated && a.pool.empty()) return "populate leaves the pool empty";
    if (stopped_without) return "";
    const bool optimal = a.stat == ZLMMIP_OPTIMAL || a.stat == ZLMMIP_OPTIMAL_TOL ||
                         (a.populated && (a.stat == ZLMMIP_OPTIMAL_POPULATED || a.stat == ZLMMIP_OPTIMAL_POPULATED_TOL));
    const bool stopped = (a.limited && a.stat == stops[0]) || (a.populated && a.stat == ZLMMIP_POPULATESOL_LIM);
    if (!optimal && !stopped)
        return "optimum " + std::to_string(ref.value) + " by enumeration, the search ends with " +
               std::to_string(a.stat);
    if (!a.has_x) return "no solution";
    if (std::string v = rmip_violation(m, a.x); !v.empty()) return "the incumbent violates " + v;
    const double value = rmip_value(m, a.x);
    if (std::fabs(value - a.objective) > 1e-6 * std::max(1.0, std::fabs(value)))
        return "reported objective " + std::to_string(a.objective) + " for a point worth " + std::to_string(value);
    const double gap = (a.gap > 0 ? a.gap * std::max(std::fabs(value), std::fabs(ref.value))
                                  : 1e-4 * std::max(1.0, std::fabs(ref.value))) +
                       1e-6;
    if (too_good(a.x, value) || (optimal && value > ref.value + gap))
        return "objective " + std::to_string(value) + " against " + std::to_string(ref.value) + " by enumeration";
    return "";
}

}  // namespace zelmo::miptest
