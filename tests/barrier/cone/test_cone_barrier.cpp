// The cone barrier end to end through ZLMbaropt on models whose optimum is
// known in closed form; every answer is checked against the constraints
// the caller wrote, not against what presolve made of them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "barrier/cone/cone_model.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = 1e20;

// Distance from p to {x : sum x = 1} in R^k: min t, sum (x_i - p_i)^2 <= t^2.
cone_model distance_to_plane(int k, double pval) {
    cone_model m;
    const int t = m.add_col(1.0, 0.0, kInf);
    std::vector<int> xs;
    for (int i = 0; i < k; ++i) xs.push_back(m.add_col(0.0, -kInf, kInf));
    std::vector<int> ds;
    for (int i = 0; i < k; ++i) ds.push_back(m.add_col(0.0, -kInf, kInf));
    std::vector<std::pair<int, double>> sum;
    for (int i = 0; i < k; ++i) {
        sum.emplace_back(xs[i], 1.0);
        m.add_row({{ds[i], 1.0}, {xs[i], -1.0}}, 'E', -pval);
    }
    m.add_row(sum, 'E', 1.0);
    qc_row q;
    for (int i = 0; i < k; ++i) {
        q.qr.push_back(ds[i]);
        q.qc.push_back(ds[i]);
        q.qv.push_back(1.0);
    }
    q.qr.push_back(t);
    q.qc.push_back(t);
    q.qv.push_back(-1.0);
    m.qcs.push_back(q);
    return m;
}

TEST(ConeBarrier, DistanceToAPlane) {
    for (int k : {2, 5, 30}) {
        SCOPED_TRACE(k);
        const double p = 0.3;
        const cone_model m = distance_to_plane(k, p);
        ConeEnv e;
        e.load(m);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        const double want = std::fabs(1.0 - k * p) / std::sqrt(static_cast<double>(k));
        EXPECT_NEAR(e.obj(), want, 1e-6);
        const auto x = e.x();
        EXPECT_LT(cone_violation(m, x), 1e-6);
        EXPECT_NEAR(cone_objective(m, x), want, 1e-6);
    }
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

struct closed_form {
    const char* what;
    cone_model model;
    double optimum;
};

std::vector<closed_form> closed_forms() {
    std::vector<closed_form> out;
    {
        // max t with x1 x2 >= t^2, x1 + x2 <= 2: x1 = x2 = t = 1.
        cone_model m;
        m.sense = -1;
        const int x1 = m.add_col(0.0, 0.0, kInf), x2 = m.add_col(0.0, 0.0, kInf), t = m.add_col(1.0, 0.0, kInf);
        m.add_row({{x1, 1.0}, {x2, 1.0}}, 'L', 2.0);
        m.qcs.push_back(qc({}, {}, {t, x1}, {t, x2}, {1.0, -1.0}, 'L', 0.0));
        out.push_back({"rotated cone bound", m, 1.0});
    }
    {
        // min -x - y with (x + 1)^2 + y^2 <= 4 written with its linear part.
        cone_model m;
        const int x = m.add_col(-1.0, -kInf, kInf), y = m.add_col(-1.0, -kInf, kInf);
        m.qcs.push_back(qc({x}, {2.0}, {x, y}, {x, y}, {1.0, 1.0}, 'L', 3.0));
        out.push_back({"quadratic constraint with a linear part", m, 1.0 - 2.0 * std::sqrt(2.0)});
    }
    {
        // max x + 2y with x^2 + y^2 <= 5 (as a 'G' row): (1, 2).
        cone_model m;
        m.sense = -1;
        const int x = m.add_col(1.0, -kInf, kInf), y = m.add_col(2.0, -kInf, kInf);
        m.qcs.push_back(qc({}, {}, {x, y}, {x, y}, {-1.0, -1.0}, 'G', -5.0));
        out.push_back({"maximisation over a disc", m, 5.0});
    }
    {
        // min x^2 + y^2 - 2x - 4y with x + y <= 1 and z^2 <= 1: (0, 1).
        cone_model m;
        const int x = m.add_col(-2.0, -kInf, kInf), y = m.add_col(-4.0, -kInf, kInf), z = m.add_col(0.0, -kInf, kInf);
        m.add_row({{x, 1.0}, {y, 1.0}}, 'L', 1.0);
        m.qcs.push_back(qc({}, {}, {z}, {z}, {1.0}, 'L', 1.0));
        m.qsep = {2.0, 2.0, 0.0};
        out.push_back({"epigraph of a convex quadratic objective", m, -3.0});
    }
    {
        // min sum x_i with sum x_i^2 <= 1 over 40 columns, bounds kept by rows.
        cone_model m;
        qc_row q;
        for (int i = 0; i < 40; ++i) {
            const int j = m.add_col(1.0, -kInf, kInf);
            q.qr.push_back(j);
            q.qc.push_back(j);
            q.qv.push_back(1.0);
        }
        q.rhs = 1.0;
        m.add_row({{0, 1.0}}, 'G', -0.1);
        m.qcs.push_back(q);
        // The first column is held at -0.1; the rest share the remaining radius.
        out.push_back({"ball with a bound row", m, -0.1 - std::sqrt(39.0 * (1.0 - 0.01))});
    }
    return out;
}

TEST(ConeBarrier, ClosedFormOptima) {
    for (const closed_form& c : closed_forms()) {
        SCOPED_TRACE(c.what);
        ConeEnv e;
        e.load(c.model);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(e.obj(), c.optimum, 1e-6);
        const auto x = e.x();
        EXPECT_LT(cone_violation(c.model, x), 1e-6);
        EXPECT_NEAR(cone_objective(c.model, x), c.optimum, 1e-6);
    }
}

TEST(ConeBarrier, InfeasibleAndUnboundedConeSystems) {
    {
        // x^2 + y^2 <= 1 and x + y >= 3.
        cone_model m;
        const int x = m.add_col(1.0, -kInf, kInf), y = m.add_col(1.0, -kInf, kInf);
        m.add_row({{x, 1.0}, {y, 1.0}}, 'G', 3.0);
        m.qcs.push_back(qc({}, {}, {x, y}, {x, y}, {1.0, 1.0}, 'L', 1.0));
        ConeEnv e;
        e.load(m);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_INFEASIBLE);
    }
    {
        // min -t with x^2 <= t^2, x + t >= 1: t grows without bound.
        cone_model m;
        const int x = m.add_col(0.0, -kInf, kInf), t = m.add_col(-1.0, 0.0, kInf);
        m.add_row({{x, 1.0}, {t, 1.0}}, 'G', 1.0);
        m.qcs.push_back(qc({}, {}, {x, t}, {x, t}, {1.0, -1.0}, 'L', 0.0));
        ConeEnv e;
        e.load(m);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_UNBOUNDED);
    }
}

}  // namespace
}  // namespace zelmo::test
