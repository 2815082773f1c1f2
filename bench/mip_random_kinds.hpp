// The draws of mip_random_kinds: the model a draw holds, drawing one from a
// seed, and building it in a problem.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace rkind {


constexpr double kInf = ZLM_INFBOUND;

struct krow {
    std::vector<double> a;  // dense over the columns
    char sense = 'L';       // 'L', 'G', 'E', or 'R' for rhs <= a x <= rhs + range
    double rhs = 0, range = 0;
};

struct kindicator {
    int z = 0, complemented = 0;
    krow row;
};

struct kset {
    char type = '1';
    std::vector<int> members;
};

struct kpwl {
    int y = 0, x = 0;
    std::vector<double> bx, by;
};

struct kminmax {
    bool max = true;
    int y = 0;
    std::vector<std::vector<double>> exprs;  // dense, no constant
    double constant = 0;
};

struct kabs {
    int y = 0, x = 0;
};

// sum q_k x_i x_j (each pair once) + a x <= rhs, the quadratic part convex
// and over integer columns only.
struct kqrow {
    std::vector<int> qi, qj;
    std::vector<double> qv;
    krow lin;
};

struct kmodel {
    std::vector<double> obj, lb, ub;
    std::string type;
    // The range the enumeration walks for each integer column: its bounds,
    // or the range its ranged row implies when it is declared free.
    std::vector<double> elb, eub;
    std::vector<krow> rows;
    std::vector<kindicator> inds;
    std::vector<kset> sets;
    std::vector<kpwl> pwls;
    std::vector<kminmax> minmaxes;
    std::vector<kabs> abses;
    std::vector<kqrow> qrows;
    // Objective 0.5 x'Qx with Q symmetric, stored as its upper triangle
    // (i <= j) over integer columns.
    std::vector<int> oqi, oqj;
    std::vector<double> oqv;
    std::vector<double> reference;
    int n() const { return static_cast<int>(obj.size()); }
    bool integer(int j) const { return type[j] == 'B' || type[j] == 'I' || type[j] == 'N'; }
};

inline double dot(const std::vector<double>& a, const std::vector<double>& x) {
    double s = 0;
    for (std::size_t j = 0; j < a.size() && j < x.size(); ++j) s += a[j] * x[j];
    return s;
}

inline double pwl_value(const kpwl& p, double x) {
    for (std::size_t s = 0; s + 1 < p.bx.size(); ++s)
        if (x <= p.bx[s + 1] || s + 2 == p.bx.size())
            return p.by[s] + (p.by[s + 1] - p.by[s]) / (p.bx[s + 1] - p.bx[s]) * (x - p.bx[s]);
    return p.by.front();
}

inline double quad_obj(const kmodel& m, const std::vector<double>& x) {
    double q = 0;
    for (std::size_t k = 0; k < m.oqv.size(); ++k)
        q += (m.oqi[k] == m.oqj[k] ? 0.5 : 1.0) * m.oqv[k] * x[m.oqi[k]] * x[m.oqj[k]];
    return q;
}

inline double quad_row(const kqrow& r, const std::vector<double>& x) {
    double q = 0;
    for (std::size_t k = 0; k < r.qv.size(); ++k) q += r.qv[k] * x[r.qi[k]] * x[r.qj[k]];
    return q;
}

inline double value(const kmodel& m, const std::vector<double>& x) { return dot(m.obj, x) + quad_obj(m, x); }

// ---------------------------------------------------------------- drawing


struct draw_size {
    int ints_lo, ints_hi, conts_lo, conts_hi, rows_lo, rows_hi, copies;
};

constexpr draw_size kSmall{2, 4, 1, 2, 2, 4, 1};
constexpr draw_size kMid{10, 16, 4, 8, 8, 14, 3};

// A draw of the given size from the generator, its reference point kept.
kmodel draw(std::mt19937& rng, const draw_size& size);

// Builds the draw in an empty problem; 0 or the library's error code.
int build(ZLMENVptr env, ZLMLPptr lp, const kmodel& m);

}  // namespace rkind
