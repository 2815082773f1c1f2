// A strong-branching trial on a quadratic objective that ends infeasible on
// the scaled KKT problem proves nothing for its child. A random draw: x7
// has a range of 2e-6 under entries of -1e6 and 2e6 (and an objective entry
// of 1e6), and at the node x1 >= 0, x3 in [-2, -1] the trial of the side
// x3 <= -2 ended with a scaled ray. The child was dropped as infeasible
// when it was made, yet it holds the optimum -22 at (0, 1, -2, -2, 4, 3,
// 0); with the heuristics off the search then proved -21.5 optimal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

struct drawn_miqp {
    // x1..x4 integer (x1 and x4 free, held by ranged rows), x5..x7
    // continuous.
    std::vector<double> obj{-4, -3, 5, -1, -1, -3, 1e6};
    std::vector<double> lb{-ZLM_INFBOUND, -2, -2, -ZLM_INFBOUND, -2, 0, 0};
    std::vector<double> ub{ZLM_INFBOUND, 1, 1, ZLM_INFBOUND, 4, 3, 2e-6};
    std::vector<std::vector<double>> rows{{1, 0, 0, 0, 0, 0, 0},
                                          {0, 0, 0, 1, 0, 0, 0},
                                          {-3, 1, 3, -1, 3, 1e-7, -1e6},
                                          {0, 4, 0, 0, 2, 4, 2e6},
                                          {-1, -2, 0, 0, 0, 0, 0}};
    std::vector<double> rhs{-2, -2, 9.000000075, 15, -2};
    std::vector<char> sense{'R', 'R', 'R', 'G', 'G'};
    std::vector<double> range{4, 4, 5, 0, 0};
    // 0.5 (3 x1^2 + x4^2)
    double value(const std::vector<double>& x) const {
        double v = 0.5 * (3 * x[0] * x[0] + x[3] * x[3]);
        for (std::size_t j = 0; j < obj.size(); ++j) v += obj[j] * x[j];
        return v;
    }
};

constexpr double kOptimum = -22;

ZLMLPptr load(ZLMENVptr env, const drawn_miqp& m) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "scaled_rays");
    EXPECT_EQ(ZLMnewcols(env, lp, 7, m.obj.data(), m.lb.data(), m.ub.data(), "IIIICCC", nullptr), 0);
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < 7; ++j)
            if (m.rows[i][j] != 0) ind.push_back(j), val.push_back(m.rows[i][j]);
        const int beg = 0;
        EXPECT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &m.rhs[i], &m.sense[i], &beg, ind.data(),
                             val.data(), nullptr, nullptr),
                  0);
        if (m.sense[i] == 'R') {
            const int row = static_cast<int>(i);
            EXPECT_EQ(ZLMchgrngval(env, lp, 1, &row, &m.range[i]), 0);
        }
    }
    const int qbeg[7] = {0, 1, 1, 1, 2, 2, 2}, qcnt[7] = {1, 0, 0, 1, 0, 0, 0}, qind[2] = {0, 3};
    const double qval[2] = {3, 1};
    EXPECT_EQ(ZLMcopyquad(env, lp, qbeg, qcnt, qind, qval), 0);
    return lp;
}

std::string violation(const drawn_miqp& m, const std::vector<double>& x) {
    for (int j = 0; j < 7; ++j) {
        if (x[j] < m.lb[j] - 1e-6 * std::max(1.0, std::fabs(m.lb[j])) ||
            x[j] > m.ub[j] + 1e-6 * std::max(1.0, std::fabs(m.ub[j])))
            return "bounds of column " + std::to_string(j);
        if (j < 4 && std::fabs(x[j] - std::round(x[j])) > 1e-5) return "integrality of column " + std::to_string(j);
    }
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        double s = 0, size = 1;
        for (int j = 0; j < 7; ++j) s += m.rows[i][j] * x[j], size += std::fabs(m.rows[i][j] * x[j]);
        const double t = 1e-6 * std::max(size, std::fabs(m.rhs[i]));
        const bool ok = m.sense[i] == 'G' ? s >= m.rhs[i] - t : s >= m.rhs[i] - t && s <= m.rhs[i] + m.range[i] + t;
        if (!ok) return "row " + std::to_string(i);
    }
    return "";
}

TEST(SbQpTrialScaledRays, AChildWhoseTrialEndsOnAScaledRayKeepsTheOptimum) {
    const drawn_miqp m;
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> params;
    } settings[] = {
        {"heuristics off", {{ZLM_PARAM_HEURFREQ, -1}}},
        {"cuts and heuristics off",
         {{ZLM_PARAM_HEURFREQ, -1}, {ZLM_PARAM_RINSHEUR, -1}, {ZLM_PARAM_FPHEUR, -1}, {ZLM_PARAM_CUTPASS, -1}}},
        {"defaults", {}},
    };
    for (const auto& s : settings) {
        SCOPED_TRACE(s.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
        for (const auto& [id, v] : s.params) ASSERT_EQ(ZLMsetintparam(env, id, v), 0);
        ZLMLPptr lp = load(env, m);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        std::vector<double> x(7);
        double z = 0;
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 6), 0);
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_EQ(violation(m, x), "");
        EXPECT_NEAR(m.value(x), z, 1e-6 * 22);
        EXPECT_NEAR(z, kOptimum, 1e-5 * 22);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
