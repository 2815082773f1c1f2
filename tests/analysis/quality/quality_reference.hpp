// The quality measures recomputed from a problem and its solution as the
// caller holds them (read back through the public interface), the way a
// reader of the measures' definitions would compute them by hand: what the
// quality getters answer is checked against these.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace qualtest {

// A maximum with every element's value, so that a check can accept any
// element within rounding of the maximum as its index.
struct ref_stat {
    double sum = 0.0;
    double max = 0.0;
    int index = -1;
    std::vector<std::pair<int, double>> values;  // (reported index, value)
    void add(double v, int at, bool magnitude) {
        values.emplace_back(at, v);
        if (!magnitude && !(v > 0.0)) return;
        sum += v;
        if (v > max) {
            max = v;
            index = at;
        }
    }
    // Whether index at names an element within tol of the maximum.
    bool index_fits(int at, double tol) const {
        if (max == 0.0) return at == -1;
        for (const auto& [i, v] : values)
            if (i == at && v >= max - tol) return true;
        return false;
    }
};

inline bool finite_lb(double v) { return v > -1e20; }
inline bool finite_ub(double v) { return v < 1e20; }

struct reference {
    lptest::lp_model_data d;
    std::vector<double> x, slack, pi, dj, obj, rng;
    std::vector<char> sense;
    std::vector<int> cstat, rstat;
    int objsense = 1;
    bool basis = false;

    reference(ZLMENVptr env, ZLMLPptr lp)
        : d(env, lp), x(d.n), slack(d.m), pi(d.m), dj(d.n), obj(d.n), rng(d.m, 0.0), sense(d.m), cstat(d.n),
          rstat(d.m) {
        ZLMgetx(env, lp, x.data(), 0, d.n - 1);
        if (d.m > 0) ZLMgetslack(env, lp, slack.data(), 0, d.m - 1);
        if (d.m > 0) ZLMgetpi(env, lp, pi.data(), 0, d.m - 1);
        ZLMgetdj(env, lp, dj.data(), 0, d.n - 1);
        ZLMgetobj(env, lp, obj.data(), 0, d.n - 1);
        if (d.m > 0) ZLMgetsense(env, lp, sense.data(), 0, d.m - 1);
        if (d.m > 0) ZLMgetrngval(env, lp, rng.data(), 0, d.m - 1);
        objsense = ZLMgetobjsen(env, lp);
        basis = ZLMgetbase(env, lp, cstat.data(), rstat.data()) == 0;
    }

    static int row(int i) { return -i - 1; }

    ref_stat bound_violation() const {
        ref_stat s;
        for (int j = 0; j < d.n; ++j) {
            const double up = finite_ub(d.ub[j]) ? x[j] - d.ub[j] : 0.0;
            const double lo = finite_lb(d.lb[j]) ? d.lb[j] - x[j] : 0.0;
            s.add(std::max(up, lo), j, false);
        }
        return s;
    }
    double row_violation_of(int i) const {
        const double v = slack[i];
        switch (sense[i]) {
            case 'E': return std::fabs(v);
            case 'G': return v;
            case 'L': return -v;
            default:
                if (v * rng[i] < 0) return std::fabs(v);
                if (std::fabs(v) > std::fabs(rng[i]) && std::fabs(rng[i]) < 1e20) return std::fabs(v - rng[i]);
                return 0.0;
        }
    }
    ref_stat row_violation() const {
        ref_stat s;
        for (int i = 0; i < d.m; ++i) s.add(row_violation_of(i), row(i), false);
        return s;
    }
    ref_stat magnitudes(const std::vector<double>& v, bool rows) const {
        ref_stat s;
        for (int k = 0; k < static_cast<int>(v.size()); ++k) s.add(std::fabs(v[k]), rows ? row(k) : k, true);
        return s;
    }
    // b - slack - A x (b + slack - A x on a ranged row).
    ref_stat primal_residual() const {
        std::vector<long double> r(d.m);
        for (int i = 0; i < d.m; ++i) r[i] = sense[i] == 'R' ? d.rhs[i] + slack[i] : d.rhs[i] - slack[i];
        for (int j = 0; j < d.n; ++j)
            for (int k = d.beg[j]; k < d.beg[j + 1]; ++k) r[d.ind[k]] -= static_cast<long double>(d.val[k]) * x[j];
        ref_stat s;
        for (int i = 0; i < d.m; ++i) s.add(std::fabs(static_cast<double>(r[i])), row(i), true);
        return s;
    }
    // Dual infeasibility of rows and columns by the basis statuses (a
    // basis-less solution judges one-sided columns and plain rows only).
    ref_stat pi_infeasibility() const {
        ref_stat s;
        for (int i = 0; i < d.m; ++i) {
            char t = sense[i];
            if (t == 'R') t = basis ? (rstat[i] == ZLM_AT_UPPER ? 'L' : 'G') : 0;
            const double v = t == 'L' ? objsense * pi[i] : t == 'G' ? -objsense * pi[i] : 0.0;
            s.add(v, row(i), false);
        }
        return s;
    }
    ref_stat dj_infeasibility() const {
        ref_stat s;
        for (int j = 0; j < d.n; ++j) {
            const double m = objsense * dj[j];
            const bool l = finite_lb(d.lb[j]), u = finite_ub(d.ub[j]);
            double v = 0.0;
            if (!l && u) v = m;
            else if (!l && !u) v = std::fabs(m);
            else if (l && !u) v = -m;
            else if (basis && d.ub[j] - d.lb[j] >= 1e-10)
                v = cstat[j] == ZLM_AT_LOWER ? -m : cstat[j] == ZLM_AT_UPPER ? m : cstat[j] == 3 ? std::fabs(m) : 0.0;
            s.add(v, j, false);
        }
        return s;
    }
    // c - A'pi over the basic columns and pi over the basic rows of a
    // simplex basis; c - A'pi - dj over every column otherwise.
    ref_stat dual_residual() const {
        ref_stat s;
        for (int j = 0; j < d.n; ++j) {
            if (basis && cstat[j] != ZLM_BASIC) continue;
            long double g = obj[j];
            for (int k = d.beg[j]; k < d.beg[j + 1]; ++k) g -= static_cast<long double>(d.val[k]) * pi[d.ind[k]];
            if (!basis) g -= dj[j];
            s.add(std::fabs(static_cast<double>(g)), j, true);
        }
        if (basis)
            for (int i = 0; i < d.m; ++i)
                if (rstat[i] == ZLM_BASIC) s.add(std::fabs(pi[i]), row(i), true);
        return s;
    }
};

// What the getters answer for one code.
struct answer {
    int status = -1;
    double value = 0.0;
    int index_status = -1;
    int index = -3;
};
inline answer ask(ZLMENVptr env, ZLMLPptr lp, int what, bool with_index) {
    answer a;
    a.status = ZLMgetdblquality(env, lp, &a.value, what);
    if (with_index) a.index_status = ZLMgetintquality(env, lp, &a.index, what);
    return a;
}

// A column part and a row part combined as the getters combine them: the
// column's index unless the row maximum is strictly larger.
inline void expect_combined(const answer& a, const ref_stat& cols, const ref_stat& rows, double tol,
                            const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(a.status, 0);
    const double max = std::max(cols.max, rows.max);
    EXPECT_NEAR(a.value, max, tol);
    ASSERT_EQ(a.index_status, 0);
    const bool fits = cols.index_fits(a.index, tol) || rows.index_fits(a.index, tol) ||
                      (max == 0.0 && a.index == -1);
    EXPECT_TRUE(fits) << "index " << a.index << " for a maximum of " << max;
}

inline void expect_stat(const answer& a, const ref_stat& s, double tol, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(a.status, 0);
    EXPECT_NEAR(a.value, s.max, tol);
    if (a.index_status >= 0) {
        ASSERT_EQ(a.index_status, 0);
        EXPECT_TRUE(s.index_fits(a.index, tol)) << "index " << a.index << " for a maximum of " << s.max;
    }
}

}  // namespace qualtest
