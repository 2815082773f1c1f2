// The uncrush of a cone barrier solution onto the quadratically
// constrained problem the caller built: values always, and with
// ZLM_PARAM_CALCQCPDUALS 2 row duals, reduced costs and the dual slack of
// each quadratic constraint, checked by a KKT residual the test forms from
// the caller's constraints alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "barrier/cone/cone_model.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = 1e20;

struct duals {
    std::vector<double> pi, dj;
    std::vector<std::vector<std::pair<int, double>>> dslack;
};

duals read_duals(ConeEnv& e, const cone_model& m) {
    duals d;
    d.pi.resize(m.rows.size());
    d.dj.resize(m.obj.size());
    if (!m.rows.empty()) {
        EXPECT_EQ(ZLMgetpi(e.env, e.lp, d.pi.data(), 0, static_cast<int>(m.rows.size()) - 1), 0);
    }
    EXPECT_EQ(ZLMgetdj(e.env, e.lp, d.dj.data(), 0, static_cast<int>(m.obj.size()) - 1), 0);
    for (std::size_t q = 0; q < m.qcs.size(); ++q) {
        std::vector<int> ind(m.obj.size());
        std::vector<double> val(m.obj.size());
        int nz = 0, surplus = 0;
        EXPECT_EQ(ZLMgetqconstrdslack(e.env, e.lp, static_cast<int>(q), &nz, ind.data(), val.data(),
                                      static_cast<int>(ind.size()), &surplus),
                  0);
        d.dslack.emplace_back();
        for (int k = 0; k < nz; ++k) d.dslack.back().emplace_back(ind[k], val[k]);
    }
    return d;
}

// The largest violation of the caller's KKT conditions at (x, duals):
// stationarity c + Q x - A' pi - sum of the dual slacks = dj, dj zero off
// the bounds and of the sign the objective sense asks at a bound, row
// duals and dual slacks zero where their constraint is slack, and each dual
// slack parallel to its constraint's gradient.
double kkt_residual(const cone_model& m, const std::vector<double>& x, const duals& d) {
    const double s = m.sense;
    std::vector<double> g(m.obj);
    for (std::size_t j = 0; j < m.qsep.size(); ++j) g[j] += m.qsep[j] * x[j];
    for (std::size_t i = 0; i < m.rows.size(); ++i)
        for (const auto& e : m.rows[i]) g[e.first] -= d.pi[i] * e.second;
    for (const auto& v : d.dslack)
        for (const auto& e : v) g[e.first] -= e.second;
    double worst = 0.0;
    for (std::size_t j = 0; j < g.size(); ++j) {
        worst = std::max(worst, std::fabs(g[j] - d.dj[j]));
        const bool at_lower = m.lb[j] > -kInf && x[j] - m.lb[j] < 1e-5;
        const bool at_upper = m.ub[j] < kInf && m.ub[j] - x[j] < 1e-5;
        if (!at_lower && !at_upper) worst = std::max(worst, std::fabs(d.dj[j]));
        if (at_lower && !at_upper) worst = std::max(worst, -s * d.dj[j]);
        if (at_upper && !at_lower) worst = std::max(worst, s * d.dj[j]);
    }
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        double a = 0.0;
        for (const auto& e : m.rows[i]) a += e.second * x[e.first];
        if (std::fabs(a - m.rhs[i]) > 1e-5) worst = std::max(worst, std::fabs(d.pi[i]));
    }
    for (std::size_t q = 0; q < m.qcs.size(); ++q) {
        const qc_row& c = m.qcs[q];
        std::vector<double> grad(m.obj.size(), 0.0), ds(m.obj.size(), 0.0);
        double act = 0.0;
        for (std::size_t k = 0; k < c.li.size(); ++k) {
            grad[c.li[k]] += c.lv[k];
            act += c.lv[k] * x[c.li[k]];
        }
        for (std::size_t k = 0; k < c.qv.size(); ++k) {
            grad[c.qr[k]] += c.qv[k] * x[c.qc[k]];
            grad[c.qc[k]] += c.qv[k] * x[c.qr[k]];
            act += c.qv[k] * x[c.qr[k]] * x[c.qc[k]];
        }
        for (const auto& e : d.dslack[q]) ds[e.first] += e.second;
        double gg = 0.0, gd = 0.0, dd = 0.0;
        for (std::size_t j = 0; j < grad.size(); ++j) {
            gg += grad[j] * grad[j];
            gd += grad[j] * ds[j];
            dd += ds[j] * ds[j];
        }
        if (std::fabs(act - c.rhs) > 1e-5) worst = std::max(worst, std::sqrt(dd));
        // The direction is the gradient at the barrier's x, which a curved
        // constraint leaves about the square root of the gap away from the
        // optimum (the objective is exact to the gap, x to its root).
        for (std::size_t j = 0; gg > 0.0 && j < grad.size(); ++j)
            worst = std::max(worst, 1e-3 * std::fabs(ds[j] - gd / gg * grad[j]));
    }
    return worst;
}

qc_row qc(std::vector<int> li, std::vector<double> lv, std::vector<int> qr, std::vector<int> qcol,
          std::vector<double> qv, char sense, double rhs) {
    qc_row q;
    q.li = std::move(li);
    q.lv = std::move(lv);
    q.qr = std::move(qr);
    q.qc = std::move(qcol);
    q.qv = std::move(qv);
    q.sense = sense;
    q.rhs = rhs;
    return q;
}

struct dual_case {
    const char* what;
    cone_model model;
};

std::vector<dual_case> dual_cases() {
    std::vector<dual_case> out;
    {
        cone_model m;
        const int x = m.add_col(-1.0, -kInf, kInf), y = m.add_col(-1.0, -kInf, kInf);
        m.qcs.push_back(qc({x}, {2.0}, {x, y}, {x, y}, {1.0, 1.0}, 'L', 3.0));
        out.push_back({"one disc with a linear part", m});
    }
    {
        // Bounds the ball makes redundant (presolve tightens them), one
        // bound that binds, a binding row and a slack quadratic constraint.
        cone_model m;
        m.sense = -1;
        const int a = m.add_col(3.0, -5.0, 1.0 / 3.0), b = m.add_col(1.0, -5.0, 5.0), c = m.add_col(1.0, 0.0, 5.0);
        m.add_row({{b, 1.0}, {c, 1.0}}, 'L', 0.5);
        m.add_row({{a, 1.0}, {b, -1.0}}, 'G', -4.0);
        m.qcs.push_back(qc({}, {}, {a, b, c}, {a, b, c}, {1.0, 1.0, 1.0}, 'L', 1.0));
        m.qcs.push_back(qc({a}, {1.0}, {b}, {b}, {1.0}, 'L', 10.0));
        out.push_back({"maximisation with tightened bounds", m});
    }
    return out;
}

TEST(QcpUncrush, DualsMeetTheCallersKkt) {
    for (const dual_case& c : dual_cases()) {
        SCOPED_TRACE(c.what);
        ConeEnv e;
        ZLMsetintparam(e.env, ZLM_PARAM_CALCQCPDUALS, 2);
        e.load(c.model);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        ASSERT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        const auto xs = e.x();
        EXPECT_LT(cone_violation(c.model, xs), 1e-6);
        const duals d = read_duals(e, c.model);
        EXPECT_LT(kkt_residual(c.model, xs, d), 1e-6);
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// min -x - y over the disc (x + 1)^2 + y^2 <= 4 with the row x - y ranged
// in [-1, 1]: the optimum (-1 + sqrt 2, sqrt 2) keeps the row inside.
cone_model ranged_disc() {
    cone_model m;
    const int x = m.add_col(-1.0, -kInf, kInf), y = m.add_col(-1.0, -kInf, kInf);
    m.add_row({{x, 1.0}, {y, -1.0}}, 'L', 1.0);
    m.qcs.push_back(qc({x}, {2.0}, {x, y}, {x, y}, {1.0, 1.0}, 'L', 3.0));
    return m;
}

class QcpUncrushCases : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("ZELMO_OLDSTYLE_UNCRUSH"); }
};

TEST_F(QcpUncrushCases, DualsOnlyWhenAskedAndNotInTheOlderWay) {
    struct dual_switch {
        const char* what;
        int calc;
        const char* style;
        bool duals;
    } cases[] = {{"duals asked", 2, nullptr, true},
                 {"duals not asked", 0, nullptr, false},
                 {"older way", 2, "yes", false},
                 {"another spelling takes the default way", 2, "YES", true}};
    const double want = 1.0 - 2.0 * std::sqrt(2.0);
    for (const dual_switch& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.style != nullptr) setenv("ZELMO_OLDSTYLE_UNCRUSH", c.style, 1);
        else unsetenv("ZELMO_OLDSTYLE_UNCRUSH");
        const cone_model m = ranged_disc();
        ConeEnv e;
        ZLMsetintparam(e.env, ZLM_PARAM_CALCQCPDUALS, c.calc);
        e.load(m);
        const double range = -2.0;
        const int row = 0;
        ASSERT_EQ(ZLMchgrngval(e.env, e.lp, 1, &row, &range), 0);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        ASSERT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(e.obj(), want, 1e-6);
        const auto x = e.x();
        EXPECT_LT(cone_violation(m, x), 1e-6);
        EXPECT_GE(x[0] - x[1], -1.0 - 1e-6);
        double slack = 0.0;
        ASSERT_EQ(ZLMgetslack(e.env, e.lp, &slack, 0, 0), 0);
        double qslack = 0.0;
        ASSERT_EQ(ZLMgetqconstrslack(e.env, e.lp, &qslack, 0, 0), 0);
        EXPECT_NEAR(qslack, 0.0, 1e-5);
        std::vector<double> pi(1), dj(2);
        const int rp = ZLMgetpi(e.env, e.lp, pi.data(), 0, 0);
        const int rd = ZLMgetdj(e.env, e.lp, dj.data(), 0, 1);
        int nz = 0, surplus = 0;
        int ind[2];
        double val[2];
        const int rs = ZLMgetqconstrdslack(e.env, e.lp, 0, &nz, ind, val, 2, &surplus);
        if (c.duals) {
            EXPECT_EQ(rp, 0);
            EXPECT_EQ(rd, 0);
            EXPECT_EQ(rs, 0);
            duals d{pi, dj, {{}}};
            for (int k = 0; k < nz; ++k) d.dslack[0].emplace_back(ind[k], val[k]);
            EXPECT_LT(kkt_residual(m, x, d), 1e-6);
        } else {
            EXPECT_NE(rp, 0);
            EXPECT_NE(rs, 0);
        }
    }
}

}  // namespace
}  // namespace zelmo::test
