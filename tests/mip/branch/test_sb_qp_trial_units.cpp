// Strong branching on a quadratic objective reads each trial's objective
// off the KKT problem, whose scaling keeps it at the user's over the
// scaling constant L. A cost of 4e6 on a column of range 2e-6 next to a
// quadratic term of 3 makes L 300: read as it was kept, the trials of the
// node at -30.26 came back at -0.1 and -0.09, the children were filed with
// those bounds, the first incumbent (-19.25) pruned them, and the search
// called -19.25 (or -22 with cuts) optimal where -30 is.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// A random draw, shrunk: x1..x3 integer, x5 the column of range 2e-6,
// x6..x9 an SOS2.
struct drawn_miqp {
    std::vector<double> obj{2, -3, 0, 1, 4e6, -5, -5, 1, -4};
    std::vector<double> lb{-1, -2, -2, 0, 0, 0, 0, 0, 0}, ub{2, 1, 1, 6, 2e-6, 4, 5, 2, 3};
    std::vector<std::vector<double>> rows{{0, -1, -3, 2, 0, -1, 1, 2, 3}, {0, 0, -1, -4, -2e6, 0, 4, -4, 0}};
    std::vector<double> rhs{9, -14};
    std::vector<char> sense{'G', 'E'};
    double q22 = 3;  // 0.5 * 3 x2^2
    std::vector<int> sos{5, 6, 7, 8};
    double value(const std::vector<double>& x) const {
        double v = 0.5 * q22 * x[1] * x[1];
        for (std::size_t j = 0; j < obj.size(); ++j) v += obj[j] * x[j];
        return v;
    }
};

// The optimum by enumeration: -30 at (-1, 1, 0, 6, 0, 4, 2.5, 0, 0).
constexpr double kOptimum = -30;

ZLMLPptr load(ZLMENVptr env, const drawn_miqp& m) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "units");
    EXPECT_EQ(ZLMnewcols(env, lp, 9, m.obj.data(), m.lb.data(), m.ub.data(), "IIICCCCCC", nullptr), 0);
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < 9; ++j)
            if (m.rows[i][j] != 0) ind.push_back(j), val.push_back(m.rows[i][j]);
        const int beg = 0;
        EXPECT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &m.rhs[i], &m.sense[i], &beg, ind.data(),
                             val.data(), nullptr, nullptr),
                  0);
    }
    const int qbeg[9] = {0, 0, 1, 1, 1, 1, 1, 1, 1}, qcnt[9] = {0, 1, 0, 0, 0, 0, 0, 0, 0}, qind[1] = {1};
    EXPECT_EQ(ZLMcopyquad(env, lp, qbeg, qcnt, qind, &m.q22), 0);
    const char type = '2';
    const int beg = 0;
    const double w[4] = {1, 2, 3, 4};
    EXPECT_EQ(ZLMaddsos(env, lp, 1, 4, &type, &beg, m.sos.data(), w, nullptr), 0);
    return lp;
}

std::string violation(const drawn_miqp& m, const std::vector<double>& x) {
    for (int j = 0; j < 9; ++j) {
        if (x[j] < m.lb[j] - 1e-9 || x[j] > m.ub[j] + 1e-9) return "bounds of column " + std::to_string(j);
        if (j < 3 && std::fabs(x[j] - std::round(x[j])) > 1e-5) return "integrality of column " + std::to_string(j);
    }
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        double s = 0;
        for (int j = 0; j < 9; ++j) s += m.rows[i][j] * x[j];
        const bool ok = m.sense[i] == 'G' ? s >= m.rhs[i] - 1e-6 : std::fabs(s - m.rhs[i]) <= 1e-6 * 14;
        if (!ok) return "row " + std::to_string(i);
    }
    std::vector<int> nonzero;
    for (int k = 0; k < 4; ++k)
        if (std::fabs(x[m.sos[k]]) > 1e-6) nonzero.push_back(k);
    if (nonzero.size() > 2 || (nonzero.size() == 2 && nonzero[1] != nonzero[0] + 1)) return "the SOS2";
    return "";
}

TEST(SbQpTrialUnits, TheSearchKeepsTheChildrenThatHoldTheOptimum) {
    const drawn_miqp m;
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> params;
    } settings[] = {
        {"defaults", {}},
        {"presolve, cuts and heuristics off",
         {{ZLM_PARAM_PREIND, 0}, {ZLM_PARAM_CUTPASS, -1}, {ZLM_PARAM_HEURFREQ, -1}}},
        {"strong branching", {{ZLM_PARAM_VARSEL, ZLM_VARSEL_STRONG}}},
    };
    for (const auto& s : settings) {
        SCOPED_TRACE(s.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
        ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9), 0);
        for (const auto& [id, v] : s.params) ASSERT_EQ(ZLMsetintparam(env, id, v), 0);
        ZLMLPptr lp = load(env, m);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        std::vector<double> x(9);
        double z = 0;
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 8), 0);
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_EQ(violation(m, x), "");
        EXPECT_NEAR(m.value(x), z, 1e-6 * 30);
        EXPECT_NEAR(z, kOptimum, 1e-6 * 30);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
