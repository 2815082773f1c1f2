// Tiny MIPs that presolve settles entirely, checked against enumeration of
// their integer boxes; the fixed problem made from the incumbent and solved
// by each LP method, an LP whose columns are all fixed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"

namespace {

// One MIP with its rows held dense, so that the checks can evaluate them directly without the
// library. objsen is 1 to minimise and -1 to maximise; offset is added to the objective. Bounds
// must be finite integers with lb <= ub, since enumerate steps through the box by ones.
struct tiny_mip {
    std::string name;
    int objsen;
    double offset;
    std::vector<double> obj, lb, ub;
    std::vector<std::vector<double>> rows;  // dense coefficients
    std::string sense;
    std::vector<double> rhs;
};

// objective and x mean something only when feasible is true; an infeasible model leaves them at 0
// and empty.
struct enumerated {
    bool feasible = false;
    double objective = 0;
    std::vector<double> x;
};

// Tests rows only, neither bounds nor integrality. The 1e-9 slack matters because the solver's
// incumbent is passed here too, not just exact integer points.
bool satisfies(const tiny_mip& t, const std::vector<double>& x) {
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        double a = 0;
        for (std::size_t j = 0; j < x.size(); ++j) a += t.rows[i][j] * x[j];
        const double r = t.rhs[i];
        if ((t.sense[i] == 'L' && a > r + 1e-9) || (t.sense[i] == 'G' && a < r - 1e-9) ||
            (t.sense[i] == 'E' && std::fabs(a - r) > 1e-9))
            return false;
    }
    return true;
}

// Every integer point of the box, the best by the objective sense.
enumerated enumerate(const tiny_mip& t) {
    enumerated best;
    std::vector<double> x(t.lb);
    for (;;) {
        if (satisfies(t, x)) {
            double v = t.offset;
            for (std::size_t j = 0; j < x.size(); ++j) v += t.obj[j] * x[j];
            // Multiplying by objsen turns both senses into a minimisation. The feasible flag is
            // tested first because the initial objective of 0 would otherwise beat, for example,
            // the 8 of both_forced. The strict comparison keeps the first of equal points.
            if (!best.feasible || t.objsen * v < t.objsen * best.objective) best = {true, v, x};
        }
        std::size_t j = 0;
        // Counts like an odometer with column 0 fastest: columns at their upper bound return to
        // the lower one and carry. With upper bounds {3, 1}, (3,0) is followed by (0,1), and (3,1)
        // carries past the last column, which ends the loop.
        while (j < x.size() && x[j] >= t.ub[j]) {
            x[j] = t.lb[j];
            ++j;
        }
        if (j == x.size()) break;
        x[j] += 1;
    }
    return best;
}

// Each feasible case has exactly one feasible point, so the test may compare solutions column by
// column. In general_integer, x1 >= 1 forces x1 = 1, then 2*x0 + 1 = 7 gives x0 = 3 and the
// objective is -2 + 3 + 1 = 2. In infeasible_equation x1 = 0 would need x0 = 4, above its bound of
// 3.
std::vector<tiny_mip> cases() {
    return {
        {"both_forced", 1, 0, {3, 5}, {0, 0}, {1, 1}, {{1, 1}}, "G", {2}},
        {"with_offset", 1, 10, {3, 5}, {0, 0}, {1, 1}, {{1, 1}}, "G", {2}},
        {"maximise", -1, 0, {3, -5}, {0, 0}, {1, 1}, {{1, 1}}, "G", {2}},
        {"infeasible", 1, 0, {3, 5}, {0, 0}, {1, 1}, {{1, 1}}, "G", {3}},
        {"general_integer", 1, -2, {1, 1}, {0, 0}, {3, 1}, {{2, 1}, {0, 1}}, "EG", {7, 1}},
        {"general_max", -1, 0, {2, -1}, {0, 0}, {3, 1}, {{2, 1}, {0, 1}}, "EG", {7, 1}},
        {"infeasible_equation", 1, 0, {1, 1}, {0, 0}, {3, 1}, {{2, 1}, {0, 1}}, "EL", {8, 0}},
    };
}

class FixedByPresolve : public lptest::env_lp_test, public ::testing::WithParamInterface<tiny_mip> {
protected:
    void load(const tiny_mip& t) {
        const int n = static_cast<int>(t.obj.size()), m = static_cast<int>(t.rows.size());
        std::vector<int> beg, cnt, ind;
        std::vector<double> val;
        // Turns the dense rows into column-wise arrays without zeros. For rows {2,1} and {0,1}
        // this gives beg {0,1}, cnt {1,2}, ind {0,0,1} and val {2,1,1}.
        for (int j = 0; j < n; ++j) {
            beg.push_back(static_cast<int>(ind.size()));
            for (int i = 0; i < m; ++i)
                if (t.rows[i][j] != 0) {
                    ind.push_back(i);
                    val.push_back(t.rows[i][j]);
                }
            cnt.push_back(static_cast<int>(ind.size()) - beg.back());
        }
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, t.objsen, t.obj.data(), t.rhs.data(), t.sense.data(), beg.data(),
                            cnt.data(), ind.data(), val.data(), t.lb.data(), t.ub.data(), nullptr),
                  0);
        ASSERT_EQ(ZLMchgobjoffset(env_, lp_, t.offset), 0);
        // The types come after the copy because they need one letter for each existing column;
        // they make the problem a MIP.
        const std::string types(static_cast<std::size_t>(n), 'I');
        ASSERT_EQ(ZLMcopyctype(env_, lp_, types.data()), 0);
    }
    std::vector<double> x(int n) {
        // Entries that a failed query leaves unwritten stay NaN, which no EXPECT_NEAR accepts.
        std::vector<double> out(static_cast<std::size_t>(n), NAN);
        EXPECT_EQ(ZLMgetx(env_, lp_, out.data(), 0, n - 1), 0);
        return out;
    }
};

TEST_P(FixedByPresolve, MipEndsAsEnumerationSays) {
    const tiny_mip& t = GetParam();
    load(t);
    const enumerated want = enumerate(t);
    const int n = static_cast<int>(t.obj.size());
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    const int stat = ZLMgetstat(env_, lp_);
    if (!want.feasible) {
        EXPECT_EQ(stat, ZLMMIP_INFEASIBLE);
        double v = 0;
        EXPECT_EQ(ZLMgetobjval(env_, lp_, &v), ZLMERR_NO_SOLN);
        // No incumbent: no fixed problem to make.
        EXPECT_EQ(ZLMchgprobtype(env_, lp_, 3), ZLMERR_NO_SOLN);
        // The refused change must leave the problem a MILP.
        EXPECT_EQ(ZLMgetprobtype(env_, lp_), 1);
        return;
    }
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    double v = NAN;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &v), 0);
    EXPECT_NEAR(v, want.objective, 1e-9);
    const std::vector<double> inc = x(n);
    EXPECT_TRUE(satisfies(t, inc));
    for (int j = 0; j < n; ++j) EXPECT_NEAR(inc[j], want.x[j], 1e-9) << j;

    // The fixed problem is the incumbent: every column fixed, and each LP
    // method ends optimal there with the full solution set.
    ASSERT_EQ(ZLMchgprobtype(env_, lp_, 3), 0);
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), 3);
    const int m = static_cast<int>(t.rows.size());
    using method = int (*)(ZLMCENVptr, ZLMLPptr);
    const method methods[] = {ZLMlpopt, ZLMprimopt, ZLMdualopt};
    // The methods run in turn on the same fixed problem, and each must reproduce the incumbent's
    // point and objective.
    for (method solve : methods) {
        SCOPED_TRACE(solve == ZLMlpopt ? "lpopt" : solve == ZLMprimopt ? "primopt" : "dualopt");
        ASSERT_EQ(solve(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double f = NAN;
        EXPECT_EQ(ZLMgetobjval(env_, lp_, &f), 0);
        EXPECT_NEAR(f, want.objective, 1e-9);
        const std::vector<double> fx = x(n);
        for (int j = 0; j < n; ++j) EXPECT_NEAR(fx[j], inc[j], 1e-9) << j;
        std::vector<double> slack(static_cast<std::size_t>(m)), pi(static_cast<std::size_t>(m)),
            dj(static_cast<std::size_t>(n));
        EXPECT_EQ(ZLMgetslack(env_, lp_, slack.data(), 0, m - 1), 0);
        EXPECT_EQ(ZLMgetpi(env_, lp_, pi.data(), 0, m - 1), 0);
        EXPECT_EQ(ZLMgetdj(env_, lp_, dj.data(), 0, n - 1), 0);
        for (int i = 0; i < m; ++i) {
            double a = 0;
            for (int j = 0; j < n; ++j) a += t.rows[i][j] * inc[j];
            // Slack is the right-hand side minus the activity for every sense, with no sign change
            // for 'G' rows.
            EXPECT_NEAR(slack[i], t.rhs[i] - a, 1e-9) << i;
        }
        // With every column fixed, d = c - A'pi holds column by column.
        for (int j = 0; j < n; ++j) {
            double r = t.obj[j];
            for (int i = 0; i < m; ++i) r -= t.rows[i][j] * pi[i];
            // Duals are not unique here, so the identity is tested instead of particular values:
            // in both_forced, pi = 0 goes with d = (3,5) and pi = 3 with d = (0,2).
            EXPECT_NEAR(dj[j], r, 1e-9) << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tiny, FixedByPresolve, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<tiny_mip>& i) { return i.param.name; });

}  // namespace
