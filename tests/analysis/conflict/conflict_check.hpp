// Independent checks of a conflict: the rows and bounds it lists, taken
// alone (every other bound free), form an LP that the dual simplex proves
// infeasible with a certificate checked against the data, and dropping any
// one member leaves an LP whose solution meets those rows and bounds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "lpopt/lp_model_check.hpp"
#if ZELMO_TEST_EXACT
#include "lpopt/lp_exact_check.hpp"
#endif
#include "zelmo/zelmo.h"

namespace conflicttest {

struct conflict_view {
    int status = 0;
    std::vector<int> rows, rowstat, cols, colstat;
};

inline conflict_view read_conflict(ZLMENVptr env, ZLMLPptr lp) {
    conflict_view v;
    int nr = 0, nc = 0;
    EXPECT_EQ(ZLMgetconflict(env, lp, &v.status, nullptr, nullptr, &nr, nullptr, nullptr, &nc), 0);
    v.rows.resize(nr);
    v.rowstat.resize(nr);
    v.cols.resize(nc);
    v.colstat.resize(nc);
    EXPECT_EQ(ZLMgetconflict(env, lp, &v.status, v.rows.data(), v.rowstat.data(), &nr, v.cols.data(),
                             v.colstat.data(), &nc),
              0);
    return v;
}

// The full problem's data, and the sub-LP of a subset of its rows and
// bound sides built through the public interface.
struct subsystem_builder {
    ZLMENVptr env;
    lptest::lp_model_data data;
    std::vector<std::vector<std::pair<int, double>>> rows_of;
    std::vector<char> sense;
    std::vector<double> rng;

    subsystem_builder(ZLMENVptr e, ZLMLPptr lp) : env(e), data(e, lp), rows_of(data.m), sense(data.m), rng(data.m) {
        for (int j = 0; j < data.n; ++j)
            for (int k = data.beg[j]; k < data.beg[j + 1]; ++k) rows_of[data.ind[k]].push_back({j, data.val[k]});
        ZLMgetsense(env, lp, sense.data(), 0, data.m - 1);
        ZLMgetrngval(env, lp, rng.data(), 0, data.m - 1);
    }

    // Rows in rows; bound sides in (column, 4 lower / 5 upper / 3 both).
    ZLMLPptr build(const std::vector<int>& rows, const std::vector<std::pair<int, int>>& bounds) const {
        int st = 0;
        ZLMLPptr sub = ZLMcreateprob(env, &st, "sub");
        std::vector<double> lb(data.n, -ZLM_INFBOUND), ub(data.n, ZLM_INFBOUND);
        for (auto [j, s] : bounds) {
            if (s == 4 || s == 3) lb[j] = data.lb[j];
            if (s == 5 || s == 3) ub[j] = data.ub[j];
        }
        EXPECT_EQ(ZLMnewcols(env, sub, data.n, nullptr, lb.data(), ub.data(), nullptr, nullptr), 0);
        std::vector<int> beg, ind;
        std::vector<double> val, rhs, r;
        std::vector<char> sn;
        for (int i : rows) {
            beg.push_back(static_cast<int>(ind.size()));
            for (auto [j, a] : rows_of[i]) {
                ind.push_back(j);
                val.push_back(a);
            }
            rhs.push_back(data.rhs[i]);
            sn.push_back(sense[i]);
            r.push_back(rng[i]);
        }
        if (!rows.empty()) {
            EXPECT_EQ(ZLMaddrows(env, sub, 0, static_cast<int>(rows.size()), static_cast<int>(ind.size()), rhs.data(),
                                 sn.data(), beg.data(), ind.data(), val.data(), nullptr, nullptr),
                      0);
            std::vector<int> idx(rows.size());
            for (size_t k = 0; k < rows.size(); ++k) idx[k] = static_cast<int>(k);
            EXPECT_EQ(ZLMchgrngval(env, sub, static_cast<int>(rows.size()), idx.data(), r.data()), 0);
        }
        return sub;
    }
};

// A solve that ended optimal in the scaled problem only, settled from
// scratch on the unscaled one.
inline int settle_unscaled(ZLMENVptr env, ZLMLPptr sub, bool dual) {
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_ADVIND, 0);
    EXPECT_EQ(dual ? ZLMdualopt(env, sub) : ZLMprimopt(env, sub), 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_ADVIND, 1);
    return ZLMgetstat(env, sub);
}

// The exact verdict on a sub-LP that double precision leaves open: 1
// feasible, -1 infeasible, 0 undecided (or no rational arithmetic here).
inline int exact_feasible(const lptest::lp_model_data& d) {
#if ZELMO_TEST_EXACT
    const lptest::exact_verdict v = lptest::exact_feasibility(d);
    return v == lptest::exact_verdict::feasible ? 1 : v == lptest::exact_verdict::infeasible ? -1 : 0;
#else
    (void)d;
    return 0;
#endif
}

// A possible member's bound sides are the conflict's as a definite one's
// are: 0 both, 1 the lower, 2 the upper.
inline std::vector<std::pair<int, int>> bound_list(const conflict_view& v) {
    std::vector<std::pair<int, int>> b;
    for (size_t k = 0; k < v.cols.size(); ++k) {
        const int s = v.colstat[k];
        b.push_back({v.cols[k], s == ZLM_CONFLICT_POSSIBLE_MEMBER ? ZLM_CONFLICT_MEMBER
                                : s == ZLM_CONFLICT_POSSIBLE_LB   ? ZLM_CONFLICT_LB
                                : s == ZLM_CONFLICT_POSSIBLE_UB   ? ZLM_CONFLICT_UB
                                                                  : s});
    }
    return b;
}

// The conflict alone is infeasible (checked by its Farkas certificate), and
// without any one member (a fixed-seed sample of 50 beyond sample_past
// members) it is feasible, its point meeting the rest within 1e-6.
// possible: the conflict may be feasible in exact arithmetic (a conflict
// the refiner could only call possible); one whose rows the dual simplex
// then answers with a point, and the rationals confirm feasible, passes
// the first check, as the truth it is.
inline void expect_irreducible_infeasible(ZLMENVptr env, const subsystem_builder& b, const conflict_view& v,
                                          int* unsettled_out = nullptr, std::size_t sample_past = 200,
                                          bool possible = false) {
    int unsettled_here = 0;
    int* unsettled = unsettled_out != nullptr ? unsettled_out : &unsettled_here;
    const std::vector<std::pair<int, int>> bounds = bound_list(v);
    {
        ZLMLPptr sub = b.build(v.rows, bounds);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        ASSERT_EQ(ZLMdualopt(env, sub), 0);
        // A dual run that ends optimal in the scaled problem only, or that
        // settles an ill-conditioned conflict (etamacro's) with a point of
        // huge values a hair off its rows, is repeated unscaled: a
        // certificate that passes the check below proves the conflict
        // infeasible whatever another run's rounding found. The primal
        // simplex has the last word.
        if (ZLMgetstat(env, sub) != ZLM_STAT_INFEASIBLE) settle_unscaled(env, sub, true);
        const bool by_dual = ZLMgetstat(env, sub) == ZLM_STAT_INFEASIBLE;
        if (ZLMgetstat(env, sub) == ZLM_STAT_OPTIMAL_INFEAS) settle_unscaled(env, sub, false);
        const lptest::lp_model_data d(env, sub);
        if (possible && ZLMgetstat(env, sub) == ZLM_STAT_OPTIMAL && exact_feasible(d) == 1) {
            ZLMfreeprob(env, &sub);
            ZLMsetintparam(env, ZLM_PARAM_PREIND, 1);
            return;
        }
        EXPECT_EQ(ZLMgetstat(env, sub), ZLM_STAT_INFEASIBLE);
        std::vector<double> y(d.m);
        double proof = 0.0;
        // Only the dual simplex hands out a certificate; a conflict the
        // primal simplex alone calls infeasible (klein1's) is decided in
        // rational arithmetic.
        if (by_dual) {
            EXPECT_EQ(ZLMdualfarkas(env, sub, y.data(), &proof), 0);
            std::string why;
            EXPECT_TRUE(d.proves_infeasible(y, &why)) << why;
        } else {
            EXPECT_EQ(exact_feasible(d), -1) << "the conflict is not proven infeasible";
        }
        ZLMfreeprob(env, &sub);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 1);
    }
    // Members: rows, then each bound side on its own.
    std::vector<std::pair<int, int>> members;  // (kind 0 row / 1 bound side, position)
    for (size_t k = 0; k < v.rows.size(); ++k) members.push_back({0, static_cast<int>(k)});
    for (size_t k = 0; k < bounds.size(); ++k) {
        if (bounds[k].second == 3) {
            members.push_back({4, static_cast<int>(k)});
            members.push_back({5, static_cast<int>(k)});
        } else {
            members.push_back({bounds[k].second, static_cast<int>(k)});
        }
    }
    if (members.size() > sample_past) {
        std::mt19937 rng(162);
        std::shuffle(members.begin(), members.end(), rng);
        members.resize(50);
    }
    for (auto [what, pos] : members) {
        std::vector<int> rows = v.rows;
        std::vector<std::pair<int, int>> bd = bounds;
        if (what == 0) {
            rows.erase(rows.begin() + pos);
        } else {
            int& s = bd[pos].second;
            s = s == 3 ? (what == 4 ? 5 : 4) : 0;
        }
        ZLMLPptr sub = b.build(rows, bd);
        ASSERT_EQ(ZLMlpopt(env, sub), 0);
        int stat = ZLMgetstat(env, sub);
        if (stat == ZLM_STAT_OPTIMAL_INFEAS) stat = settle_unscaled(env, sub, false);
        // A drop the simplex calls infeasible fails the check only when the
        // dual simplex on the unscaled problem proves it with a certificate;
        // on ill-conditioned models (klein1) the primal calls some drops
        // infeasible where the dual finds a point.
        if (stat != ZLM_STAT_OPTIMAL && stat != ZLM_STAT_OPTIMAL_INFEAS) {
            ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
            const int dual_stat = settle_unscaled(env, sub, true);
            ZLMsetintparam(env, ZLM_PARAM_PREIND, 1);
            // Optimal for the dual means feasible: the point is checked.
            stat = dual_stat == ZLM_STAT_OPTIMAL ? dual_stat : -dual_stat;
        }
        if (stat < 0) {
            const int dual_stat = -stat;
            const lptest::lp_model_data d(env, sub);
            std::vector<double> y(d.m);
            double proof = 0.0;
            const bool proven = dual_stat == ZLM_STAT_INFEASIBLE && ZLMdualfarkas(env, sub, y.data(), &proof) == 0 &&
                                d.proves_infeasible(y, nullptr);
            EXPECT_FALSE(proven) << "dropping member " << what << "/" << pos << " left it infeasible";
            // The dual's point, off by its unscaled infeasibilities, settles
            // the drop when it meets the rows and bounds all the same.
            std::vector<double> x(d.n);
            const bool met = dual_stat == ZLM_STAT_OPTIMAL_INFEAS && ZLMgetx(env, sub, x.data(), 0, d.n - 1) == 0 &&
                             d.row_violation(x) <= 1e-6 && d.bound_violation(x) <= 1e-6;
            if (!proven && !met) {
                const int exact = exact_feasible(d);
                EXPECT_NE(exact, -1) << "dropping member " << what << "/" << pos << " left it infeasible (exact)";
                if (exact == 0) ++*unsettled;
            }
            ZLMfreeprob(env, &sub);
            continue;
        }
        // Optimal with unscaled infeasibilities counts when the point
        // itself meets the rows and bounds.
        {
            const lptest::lp_model_data d(env, sub);
            std::vector<double> x(d.n);
            ASSERT_EQ(ZLMgetx(env, sub, x.data(), 0, d.n - 1), 0);
            // The primal simplex on the unscaled problem can end "optimal
            // with infeasibilities" at a point of huge values off its rows
            // (grow7's drops); the dual simplex from scratch then gives the
            // point that counts.
            // A drop neither run settles (klein1's) is decided in rational
            // arithmetic.
            if (d.row_violation(x) > 1e-6 || d.bound_violation(x) > 1e-6) {
                ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
                const int dual_stat = settle_unscaled(env, sub, true);
                ZLMsetintparam(env, ZLM_PARAM_PREIND, 1);
                ASSERT_EQ(ZLMgetx(env, sub, x.data(), 0, d.n - 1), 0);
                if (dual_stat != ZLM_STAT_OPTIMAL &&
                    (d.row_violation(x) > 1e-6 || d.bound_violation(x) > 1e-6)) {
                    const int exact = exact_feasible(d);
                    EXPECT_NE(exact, -1) << "dropping member " << what << "/" << pos
                                         << " left it infeasible (exact)";
                    if (exact == 0) ++*unsettled;
                    ZLMfreeprob(env, &sub);
                    continue;
                }
            }
            EXPECT_LE(d.row_violation(x), 1e-6);
            EXPECT_LE(d.bound_violation(x), 1e-6);
        }
        ZLMfreeprob(env, &sub);
    }
}

}  // namespace conflicttest
