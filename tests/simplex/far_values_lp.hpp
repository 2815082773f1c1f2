// A small LP whose every point lies beyond the infinite bound 1e20, for the
// simplex drivers' tests: from a conflict refinement's drop (zero
// objective, entries 1e-3 to 1e3, limits near 1e15). Row 3 asks 0.01 x1 >=
// 4.5e15 since x13 sits near -4.87e14 (row 0, x8 <= 1), and row 1 then
// needs 0.01 (x3 + x11) near 10 x1: x3 + x11 beyond 2e20, with x3 free and
// x11 bounded below only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo::test {

struct far_values_lp {
    static constexpr int m = 4, n = 13;
    std::vector<double> a = std::vector<double>(m * n, 0.0);  // row-major
    std::vector<double> rhs = {-486966000000000.0, 0.010893, -452965000000000.0, -334730000000000.0};
    std::string sense = "EEEG";
    std::vector<double> lb = std::vector<double>(n, -ZLM_INFBOUND), ub = std::vector<double>(n, ZLM_INFBOUND);

    far_values_lp() {
        const struct {
            int i, j;
            double v;
        } entries[] = {{0, 6, 0.001}, {0, 7, -0.01}, {0, 12, 1},   {1, 0, -10},   {1, 2, 0.01},   {1, 5, -10},
                       {1, 6, -0.1},  {1, 8, 1000},  {1, 10, 0.01}, {1, 12, 1},    {2, 2, -0.1},   {2, 4, 1},
                       {2, 8, 1},     {2, 10, -0.1}, {2, 11, 1000}, {3, 0, 0.01},  {3, 11, 100},   {3, 12, 10}};
        for (const auto& e : entries) a[e.i * n + e.j] = e.v;
        lb[3] = lb[5] = lb[6] = 0.0;
        ub[7] = ub[11] = 1.0;
        ub[8] = 471402000000000.0;
        lb[10] = -801836000000000.0;
    }

    void copy_into(ZLMENVptr env, ZLMLPptr lp) const {
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < m; ++i)
                if (a[i * n + j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(a[i * n + j]);
                }
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        const std::vector<double> obj(n, 0.0);
        ASSERT_EQ(ZLMcopylp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.c_str(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
    }

    // The answer of a run on the unscaled problem: optimal (the rows hold
    // relative to 1 + |rhs|) within a few pivots, nonbasic columns on
    // finite bounds or, with none, at zero, and the rows held to the
    // rounding of their largest term.
    void check(ZLMENVptr env, ZLMLPptr lp) const {
        EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
        EXPECT_LE(ZLMgetitcnt(env, lp), 10);
        std::vector<double> x(n);
        std::vector<int> cstat(n), rstat(m);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetbase(env, lp, cstat.data(), rstat.data()), 0);
        for (int j = 0; j < n; ++j) {
            SCOPED_TRACE(j);
            const bool has_lb = lb[j] > -ZLM_INFBOUND, has_ub = ub[j] < ZLM_INFBOUND;
            if (has_lb) {
                EXPECT_GE(x[j], lb[j]);
            }
            if (has_ub) {
                EXPECT_LE(x[j], ub[j]);
            }
            if (cstat[j] == ZLM_BASIC) continue;
            const bool at_bound = (has_lb && x[j] == lb[j]) || (has_ub && x[j] == ub[j]);
            EXPECT_TRUE(at_bound || (!has_lb && !has_ub && x[j] == 0.0)) << x[j];
        }
        EXPECT_GT(x[2] + x[10], 2e20);
        for (int i = 0; i < m; ++i) {
            double ax = 0.0, big = std::fabs(rhs[i]);
            for (int j = 0; j < n; ++j) {
                ax += a[i * n + j] * x[j];
                big = std::max(big, std::fabs(a[i * n + j] * x[j]));
            }
            if (sense[i] == 'E') {
                EXPECT_NEAR(ax, rhs[i], 1e-12 * big) << "row " << i;
            } else {
                EXPECT_GE(ax, rhs[i] - 1e-12 * big) << "row " << i;
            }
        }
    }
};

}  // namespace zelmo::test
