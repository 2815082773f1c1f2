// What the relaxation tests compute on their own, through the public
// interface only: the elastic LP of a problem, and the violation of the
// problem's rows and bounds by a point.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"

namespace feasopttest {

inline bool readable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

// Per row and bound, how far x lies outside: the row's interval by its
// sense (a ranged row between rhs and rhs + range), the column's bounds.
struct violation {
    double total = 0, squares = 0;
    int count = 0;  // items violated by more than 1e-6
};

inline violation violation_of(const lptest::lp_arrays& a, const std::vector<double>& x) {
    violation v;
    auto add = [&v](double d) {
        if (d <= 0) return;
        v.total += d;
        v.squares += d * d;
        if (d > 1e-6) ++v.count;
    };
    std::vector<double> ax(a.m, 0.0);
    for (int j = 0; j < a.n; ++j)
        for (int k = a.beg[j]; k < a.beg[j] + a.cnt[j]; ++k) ax[a.ind[k]] += a.val[k] * x[j];
    for (int i = 0; i < a.m; ++i) {
        double lo = -INFINITY, hi = INFINITY;
        switch (a.rsense[i]) {
            case 'L': hi = a.rhs[i]; break;
            case 'G': lo = a.rhs[i]; break;
            case 'E': lo = hi = a.rhs[i]; break;
            default:
                lo = std::min(a.rhs[i], a.rhs[i] + a.rng[i]);
                hi = std::max(a.rhs[i], a.rhs[i] + a.rng[i]);
        }
        add(lo - ax[i]);
        add(ax[i] - hi);
    }
    for (int j = 0; j < a.n; ++j) {
        if (a.lb[j] > -ZLM_INFBOUND) add(a.lb[j] - x[j]);
        if (a.ub[j] < ZLM_INFBOUND) add(x[j] - a.ub[j]);
    }
    return v;
}

// The elastic LP of the problem in lp, built in a clone: one nonnegative
// column of cost 1 per direction each row may move (an 'L' row down, a
// 'G' row up, an equality both ways, a ranged row at its right-hand side)
// and per finite bound; its optimum by the dual simplex (NAN on failure).
inline double elastic_optimum(ZLMENVptr env, ZLMLPptr lp) {
    int st = 0;
    ZLMLPptr e = ZLMcloneprob(env, lp, &st);
    if (st != 0 || e == nullptr) return NAN;
    const lptest::lp_arrays a(env, lp);
    std::vector<double> zero(a.n, 0.0);
    std::vector<int> all(a.n);
    for (int j = 0; j < a.n; ++j) all[j] = j;
    double value = NAN;
    if (ZLMchgobj(env, e, a.n, all.data(), zero.data()) == 0 && ZLMchgobjsen(env, e, ZLM_MIN) == 0 &&
        ZLMchgobjoffset(env, e, 0.0) == 0) {
        std::vector<double> obj, cval;
        std::vector<int> cbeg, cind;
        auto col = [&](int row, double coef) {
            cbeg.push_back(static_cast<int>(cind.size()));
            cind.push_back(row);
            cval.push_back(coef);
            obj.push_back(1.0);
        };
        for (int i = 0; i < a.m; ++i) {
            switch (a.rsense[i]) {
                case 'L': col(i, -1.0); break;
                case 'G': col(i, 1.0); break;
                case 'E': col(i, 1.0); col(i, -1.0); break;
                default: col(i, a.rng[i] < 0 ? -1.0 : 1.0);
            }
        }
        int ok = ZLMaddcols(env, e, static_cast<int>(obj.size()), static_cast<int>(cind.size()), obj.data(),
                            cbeg.data(), cind.data(), cval.data(), nullptr, nullptr, nullptr);
        // Bounds: x_j + s >= l and x_j - s <= u with the bound dropped.
        std::vector<double> rhs;
        std::vector<char> sense, lu;
        std::vector<int> rbeg, rind, bcols;
        std::vector<double> rval, bval;
        int next = ZLMgetnumcols(env, e);
        const int first_new = next;
        for (int j = 0; j < a.n; ++j)
            for (int lower = 1; lower >= 0; --lower) {
                const double b = lower ? a.lb[j] : a.ub[j];
                if (lower ? b <= -ZLM_INFBOUND : b >= ZLM_INFBOUND) continue;
                rbeg.push_back(static_cast<int>(rind.size()));
                rind.insert(rind.end(), {j, next++});
                rval.insert(rval.end(), {1.0, lower ? 1.0 : -1.0});
                rhs.push_back(b);
                sense.push_back(lower ? 'G' : 'L');
                bcols.push_back(j);
                lu.push_back(lower ? 'L' : 'U');
                bval.push_back(lower ? -ZLM_INFBOUND : ZLM_INFBOUND);
            }
        const int extra = next - first_new;
        if (ok == 0 && extra > 0) {
            std::vector<double> ones(extra, 1.0);
            ok = ZLMnewcols(env, e, extra, ones.data(), nullptr, nullptr, nullptr, nullptr);
            if (ok == 0)
                ok = ZLMaddrows(env, e, 0, static_cast<int>(rhs.size()), static_cast<int>(rind.size()), rhs.data(),
                                sense.data(), rbeg.data(), rind.data(), rval.data(), nullptr, nullptr);
            if (ok == 0)
                ok = ZLMchgbds(env, e, static_cast<int>(bcols.size()), bcols.data(), lu.data(), bval.data());
        }
        if (ok == 0 && ZLMdualopt(env, e) == 0 && ZLMgetstat(env, e) == ZLM_STAT_OPTIMAL) ZLMgetobjval(env, e, &value);
    }
    ZLMfreeprob(env, &e);
    return value;
}

// Preference 1 on every right-hand side and on every bound (infinite
// bounds make no relaxation).
struct all_ones {
    std::vector<double> rows, cols;
    all_ones(int m, int n) : rows(std::max(m, 1), 1.0), cols(std::max(n, 1), 1.0) {}
};

inline std::vector<double> values(ZLMENVptr env, ZLMLPptr lp) {
    std::vector<double> x(ZLMgetnumcols(env, lp));
    if (!x.empty()) ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1);
    return x;
}

inline bool same_problem(const lptest::lp_arrays& a, const lptest::lp_arrays& b) {
    return a.n == b.n && a.m == b.m && a.sense == b.sense && a.obj == b.obj && a.lb == b.lb && a.ub == b.ub &&
           a.rhs == b.rhs && a.rng == b.rng && a.rsense == b.rsense && a.beg == b.beg && a.ind == b.ind &&
           a.val == b.val;
}

}  // namespace feasopttest
