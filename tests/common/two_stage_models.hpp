// Generated two-stage stochastic models for the Benders tests and bench:
// first-stage integer decisions, then one block of continuous recourse
// columns and rows per scenario. Each model knows its blocks (0 for the
// first stage, s + 1 for scenario s) and one feasible point.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace twostage {

struct model {
    std::string name;
    int objsense = ZLM_MIN;
    std::vector<double> obj, lb, ub;
    std::vector<char> ctype;
    std::vector<int> block;  // per column: 0 first stage, s + 1 scenario s
    std::vector<double> rhs;
    std::vector<char> sense;
    std::vector<int> row_block;
    // Row-wise entries, turned column-wise by load().
    std::vector<std::vector<std::pair<int, double>>> rows;
    std::vector<double> feasible;  // a point satisfying every row and bound
    int scenarios = 0;

    int col(double c, double lo, double hi, char type, int blk, double x) {
        obj.push_back(c);
        lb.push_back(lo);
        ub.push_back(hi);
        ctype.push_back(type);
        block.push_back(blk);
        feasible.push_back(x);
        return static_cast<int>(obj.size()) - 1;
    }
    void row(std::vector<std::pair<int, double>> entries, char s, double r, int blk) {
        rows.push_back(std::move(entries));
        sense.push_back(s);
        rhs.push_back(r);
        row_block.push_back(blk);
    }
    int ncols() const { return static_cast<int>(obj.size()); }
    int nrows() const { return static_cast<int>(rhs.size()); }
    std::int64_t nonzeros() const {
        std::int64_t nz = 0;
        for (const auto& r : rows) nz += static_cast<std::int64_t>(r.size());
        return nz;
    }

    // Copies the model into lp, with column types unless continuous is set.
    int load(ZLMENVptr env, ZLMLPptr lp, bool with_types = true) const {
        const int n = ncols(), m = nrows();
        std::vector<int> cnt(static_cast<std::size_t>(n), 0), beg(static_cast<std::size_t>(n), 0);
        for (const auto& r : rows)
            for (const auto& e : r) ++cnt[e.first];
        for (int j = 1; j < n; ++j) beg[j] = beg[j - 1] + cnt[j - 1];
        // At least one slot each: the copy refuses a missing matrix array
        // even when the model has no nonzero (a network of self-loops).
        std::vector<int> ind(static_cast<std::size_t>(std::max<std::int64_t>(nonzeros(), 1))), fill(beg);
        std::vector<double> val(ind.size());
        for (int i = 0; i < m; ++i)
            for (const auto& e : rows[i]) {
                ind[fill[e.first]] = i;
                val[fill[e.first]++] = e.second;
            }
        int rc = ZLMcopylp(env, lp, n, m, objsense, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                           ind.data(), val.data(), lb.data(), ub.data(), nullptr);
        if (rc == 0 && with_types) rc = ZLMcopyctype(env, lp, ctype.data());
        return rc;
    }

    // Largest violation of x against the rows and bounds.
    double violation(const std::vector<double>& x) const {
        double worst = 0.0;
        for (int j = 0; j < ncols(); ++j) worst = std::max({worst, lb[j] - x[j], x[j] - ub[j]});
        for (int i = 0; i < nrows(); ++i) {
            double a = 0.0;
            for (const auto& e : rows[i]) a += e.second * x[e.first];
            if (sense[i] != 'G') worst = std::max(worst, a - rhs[i]);
            if (sense[i] != 'L') worst = std::max(worst, rhs[i] - a);
        }
        return worst;
    }
    double objective(const std::vector<double>& x) const {
        double v = 0.0;
        for (int j = 0; j < ncols(); ++j) v += obj[j] * x[j];
        return v;
    }
};

// A deterministic value in [lo, hi) from a counter.
inline double spread(std::uint64_t k, double lo, double hi) {
    k = k * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + (hi - lo) * static_cast<double>((k >> 11) % 1000003) / 1000003.0;
}

// Products p order q_p (integer) at cost c_p; in scenario s the sales
// y_ps <= q_p (a variable bound of the recourse), y_ps <= demand, and a
// shared capacity row over the sales of the scenario.
inline model newsvendor(int products, int scenarios) {
    model md;
    md.name = "newsvendor";
    md.scenarios = scenarios;
    std::vector<int> q(static_cast<std::size_t>(products));
    std::vector<std::pair<int, double>> budget;
    for (int p = 0; p < products; ++p) {
        q[p] = md.col(spread(p, 1, 3), 0, 100, 'I', 0, 10);
        budget.push_back({q[p], spread(p, 1, 3)});
    }
    md.row(budget, 'L', 100.0 * products, 0);
    for (int s = 0; s < scenarios; ++s) {
        const double prob = 1.0 / scenarios;
        std::vector<std::pair<int, double>> cap;
        double used = 0.0;
        for (int p = 0; p < products; ++p) {
            const double demand = std::floor(spread(1000 + s * products + p, 5, 30));
            const double sold = std::min(demand, 10.0);
            const int y = md.col(-prob * spread(p + 7, 4, 6), 0, demand, 'C', s + 1, sold);
            md.row({{y, 1.0}, {q[p], -1.0}}, 'L', 0.0, s + 1);
            cap.push_back({y, 1.0 + p % 3});
            used += (1.0 + p % 3) * sold;
        }
        md.row(cap, 'L', used + spread(s, 0, 5), s + 1);
    }
    return md;
}

// Facilities f open (binary) at a fixed cost; in scenario s customers c
// are served by flows t_fcs within the opened capacity, a shortfall u_cs
// at a penalty.
inline model facility_location(int facilities, int customers, int scenarios) {
    model md;
    md.name = "facility";
    md.scenarios = scenarios;
    std::vector<int> open(static_cast<std::size_t>(facilities));
    for (int f = 0; f < facilities; ++f) open[f] = md.col(spread(f, 50, 100), 0, 1, 'B', 0, 1);
    for (int s = 0; s < scenarios; ++s) {
        const double prob = 1.0 / scenarios;
        std::vector<std::vector<std::pair<int, double>>> cap(static_cast<std::size_t>(facilities));
        std::vector<std::vector<std::pair<int, double>>> dem(static_cast<std::size_t>(customers));
        for (int f = 0; f < facilities; ++f)
            for (int c = 0; c < customers; ++c) {
                const int t = md.col(prob * spread(f * 131 + c, 1, 10), 0, ZLM_INFBOUND, 'C', s + 1, 0);
                cap[f].push_back({t, 1.0});
                dem[c].push_back({t, 1.0});
            }
        std::vector<double> demand(static_cast<std::size_t>(customers));
        for (int c = 0; c < customers; ++c) {
            demand[c] = std::floor(spread(5000 + s * customers + c, 1, 20));
            const int u = md.col(prob * 100.0, 0, ZLM_INFBOUND, 'C', s + 1, demand[c]);
            dem[c].push_back({u, 1.0});
            md.row(dem[c], 'G', demand[c], s + 1);
        }
        for (int f = 0; f < facilities; ++f) {
            cap[f].push_back({open[f], -spread(f + 3, 20, 40)});
            md.row(cap[f], 'L', 0.0, s + 1);
        }
    }
    return md;
}

// The farmer: acres of wheat, corn and beets (integer) on 500 acres; in
// scenario s the yields scale by a factor, wheat and corn needs are met
// by purchases, surpluses sold, beets sold at the quota price up to 6000
// and below it beyond; a handling capacity bounds what moves in a season.
inline model farmer(int scenarios) {
    model md;
    md.name = "farmer";
    md.scenarios = scenarios;
    const double acres[3] = {170, 80, 250};
    const int w = md.col(150, 0, 500, 'I', 0, acres[0]);
    const int c = md.col(230, 0, 500, 'I', 0, acres[1]);
    const int b = md.col(260, 0, 500, 'I', 0, acres[2]);
    md.row({{w, 1}, {c, 1}, {b, 1}}, 'L', 500, 0);
    for (int s = 0; s < scenarios; ++s) {
        const double prob = 1.0 / scenarios;
        const double f = scenarios == 1 ? 1.0 : 0.8 + 0.4 * s / (scenarios - 1);
        const double tw = 2.5 * f, tc = 3.0 * f, tb = 20.0 * f;
        const double pw = tw * acres[0], pc = tc * acres[1], pb = tb * acres[2];
        const int yw = md.col(prob * 238, 0, ZLM_INFBOUND, 'C', s + 1, std::max(0.0, 200 - pw));
        const int sw = md.col(-prob * 170, 0, ZLM_INFBOUND, 'C', s + 1, std::max(0.0, pw - 200));
        const int yc = md.col(prob * 210, 0, ZLM_INFBOUND, 'C', s + 1, std::max(0.0, 240 - pc));
        const int sc = md.col(-prob * 150, 0, ZLM_INFBOUND, 'C', s + 1, std::max(0.0, pc - 240));
        const int s1 = md.col(-prob * 36, 0, 6000, 'C', s + 1, std::min(pb, 6000.0));
        const int s2 = md.col(-prob * 10, 0, ZLM_INFBOUND, 'C', s + 1, std::max(0.0, pb - 6000));
        md.row({{w, tw}, {yw, 1}, {sw, -1}}, 'G', 200, s + 1);
        md.row({{c, tc}, {yc, 1}, {sc, -1}}, 'G', 240, s + 1);
        md.row({{s1, 1}, {s2, 1}, {b, -tb}}, 'L', 0, s + 1);
        // What the farm can handle in a season joins the crops of a
        // scenario.
        md.row({{yw, 1}, {sw, 1}, {yc, 1}, {sc, 1}, {s1, 1}, {s2, 1}}, 'L', 20000, s + 1);
    }
    return md;
}

}  // namespace twostage
