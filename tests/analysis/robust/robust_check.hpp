// What the robust tests build on their own, through the public interface:
// deviation problems of a nominal problem's shape, filled entry by entry,
// and the nominal problem's data read back for field-by-field comparison.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "zelmo/zelmo.h"

namespace robusttest {

// An empty deviation problem of n columns and the given row senses: every
// objective coefficient, bound and right-hand side 0.
inline ZLMLPptr deviation_problem(ZLMENVptr env, int n, const std::vector<char>& senses) {
    int st = 0;
    ZLMLPptr p = ZLMcreateprob(env, &st, "dev");
    if (p == nullptr) return nullptr;
    std::vector<double> zero(std::max(n, 1), 0.0);
    if (n > 0) {
        EXPECT_EQ(ZLMnewcols(env, p, n, zero.data(), zero.data(), zero.data(), nullptr, nullptr), 0);
    }
    const int m = static_cast<int>(senses.size());
    std::vector<double> rhs(std::max(m, 1), 0.0);
    if (m > 0) {
        EXPECT_EQ(ZLMnewrows(env, p, m, rhs.data(), senses.data(), nullptr, nullptr), 0);
    }
    return p;
}

// Entries (row, column, value) of a deviation problem; row -1 is the
// objective, column -1 the right-hand side.
struct datum {
    int row, col;
    double value;
};

inline void set_data(ZLMENVptr env, ZLMLPptr p, const std::vector<datum>& data) {
    for (const datum& d : data) {
        if (d.row < 0) {
            EXPECT_EQ(ZLMchgobj(env, p, 1, &d.col, &d.value), 0);
        } else if (d.col < 0) {
            EXPECT_EQ(ZLMchgrhs(env, p, 1, &d.row, &d.value), 0);
        } else {
            EXPECT_EQ(ZLMchgcoef(env, p, d.row, d.col, d.value), 0);
        }
    }
}

inline std::vector<char> senses_of(ZLMENVptr env, ZLMLPptr lp) {
    std::vector<char> s(ZLMgetnumrows(env, lp));
    if (!s.empty()) ZLMgetsense(env, lp, s.data(), 0, static_cast<int>(s.size()) - 1);
    return s;
}

// Everything of the nominal problem the robust call must give back: the
// linear data, the types, the cut sets (with their rows) and the names.
struct nominal_state {
    lptest::lp_arrays a;
    int type, lazy, cuts;
    std::vector<char> ctype;
    std::vector<double> cut_rhs, lazy_rhs;
    std::vector<int> cut_ind, lazy_ind;
    std::vector<double> cut_val, lazy_val;

    nominal_state(ZLMENVptr env, ZLMLPptr lp)
        : a(env, lp), type(ZLMgetprobtype(env, lp)), lazy(ZLMgetnumlazyconstraints(env, lp)),
          cuts(ZLMgetnumusercuts(env, lp)) {
        if (type == ZLMPROB_MILP && a.n > 0) {
            ctype.resize(a.n);
            ZLMgetctype(env, lp, ctype.data(), 0, a.n - 1);
        }
    }
    bool operator==(const nominal_state& o) const {
        const lptest::lp_arrays& b = o.a;
        return a.n == b.n && a.m == b.m && a.sense == b.sense && a.obj == b.obj && a.lb == b.lb && a.ub == b.ub &&
               a.rhs == b.rhs && a.rng == b.rng && a.rsense == b.rsense && a.beg == b.beg && a.ind == b.ind &&
               a.val == b.val && type == o.type && lazy == o.lazy && cuts == o.cuts && ctype == o.ctype;
    }
};

inline std::vector<double> values(ZLMENVptr env, ZLMLPptr lp) {
    std::vector<double> x(ZLMgetnumcols(env, lp));
    if (!x.empty()) {
        EXPECT_EQ(ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    }
    return x;
}

inline bool relative_near(double a, double b, double tol) {
    return std::fabs(a - b) <= tol * std::max(1.0, std::fabs(b));
}

}  // namespace robusttest
