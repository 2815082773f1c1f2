// The uncrush of a cone barrier solution onto the quadratically
// constrained problem the caller built: values always, and with
// ZLM_PARAM_CALCQCPDUALS 2 row duals, reduced costs and the dual slack of
// each quadratic constraint, checked by a KKT residual the test forms from
// the caller's constraints alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "barrier/cone/cone.hpp"
#include "barrier/cone/cone_model.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "gencons/gencons.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qcp/qcp_kkt.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = 1e20;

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
    int vectors = -1;  // dual-slack vectors the uncrush rebuilds, -1: one per constraint
    // A curved constraint leaves x about the square root of the gap from
    // the optimum; a tighter gap where the objective's gradient is checked.
    double gap = 0.0;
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
    {
        // A member fixed inside its cone (z = 1): its part of the dual
        // slack is the cone's multiplier times its value.
        cone_model m;
        const int x = m.add_col(-1.0, -kInf, kInf), y = m.add_col(-1.0, -kInf, kInf), z = m.add_col(0.0, 1.0, 1.0);
        m.qcs.push_back(qc({}, {}, {x, y, z}, {x, y, z}, {1.0, 1.0, 1.0}, 'L', 4.0));
        out.push_back({"member fixed inside its cone", m});
    }
    {
        // x is a member of the first cone and a linear term of the second:
        // the second's dual slack must not take the first's part.
        cone_model m;
        const int x = m.add_col(-1.0, -kInf, kInf), y = m.add_col(-1.0, -kInf, kInf), z = m.add_col(-1.0, -kInf, kInf);
        m.qcs.push_back(qc({}, {}, {x, y}, {x, y}, {1.0, 1.0}, 'L', 1.0));
        m.qcs.push_back(qc({x}, {1.0}, {z}, {z}, {1.0}, 'L', 1.0));
        out.push_back({"cone member as a linear term of a later constraint", m});
    }
    {
        // The objective's Q becomes a cone of its own: min x^2 + y^2 - 2x -
        // 4y with x + y <= 1 and z^2 <= 1 has its optimum at (0, 1).
        cone_model m;
        const int x = m.add_col(-2.0, -kInf, kInf), y = m.add_col(-4.0, -kInf, kInf), z = m.add_col(0.0, -kInf, kInf);
        m.add_row({{x, 1.0}, {y, 1.0}}, 'L', 1.0);
        m.qcs.push_back(qc({}, {}, {z}, {z}, {1.0}, 'L', 1.0));
        m.qsep = {2.0, 2.0, 0.0};
        // One more dual-slack vector than constraints: the objective's.
        out.push_back({"convex quadratic objective", m, 2, 1e-12});
    }
    return out;
}

TEST(QcpUncrush, DualsMeetTheCallersKkt) {
    for (const dual_case& c : dual_cases()) {
        SCOPED_TRACE(c.what);
        ConeEnv e;
        ZLMsetintparam(e.env, ZLM_PARAM_CALCQCPDUALS, 2);
        if (c.gap > 0.0) {
            ZLMsetdblparam(e.env, ZLM_PARAM_BARQCPEPCOMP, c.gap);
        }
        e.load(c.model);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        ASSERT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        const auto xs = e.x();
        EXPECT_LT(cone_violation(c.model, xs), 1e-6);
        const duals d = read_duals(e, c.model);
        EXPECT_LT(kkt_residual(c.model, xs, d), 1e-6);
        const int vectors = c.vectors >= 0 ? c.vectors : static_cast<int>(c.model.qcs.size());
        EXPECT_EQ(qcp_num_dslack_vectors(reinterpret_cast<const zlmlp*>(e.lp)), vectors);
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

// Duals asked for only after a first solve without them: the second call
// must not reuse a presolved copy that was made without the dual records.
TEST_F(QcpUncrushCases, DualsAskedOnASecondSolveOfTheSameProblem) {
    unsetenv("ZELMO_OLDSTYLE_UNCRUSH");
    const cone_model m = ranged_disc();
    ConeEnv e;
    e.load(m);
    const double range = -2.0;
    const int row = 0;
    ASSERT_EQ(ZLMchgrngval(e.env, e.lp, 1, &row, &range), 0);
    std::vector<double> pi(1);
    ZLMsetintparam(e.env, ZLM_PARAM_CALCQCPDUALS, 0);
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    EXPECT_NE(ZLMgetpi(e.env, e.lp, pi.data(), 0, 0), 0);
    ZLMsetintparam(e.env, ZLM_PARAM_CALCQCPDUALS, 2);
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    ASSERT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(e.obj(), 1.0 - 2.0 * std::sqrt(2.0), 1e-6);
    ASSERT_EQ(ZLMgetpi(e.env, e.lp, pi.data(), 0, 0), 0);
    std::vector<double> dj(2);
    ASSERT_EQ(ZLMgetdj(e.env, e.lp, dj.data(), 0, 1), 0);
    int nz = 0, surplus = 0;
    int ind[2];
    double val[2];
    ASSERT_EQ(ZLMgetqconstrdslack(e.env, e.lp, 0, &nz, ind, val, 2, &surplus), 0);
    duals d{pi, dj, {{}}};
    for (int k = 0; k < nz; ++k) d.dslack[0].emplace_back(ind[k], val[k]);
    EXPECT_LT(kkt_residual(m, e.x(), d), 1e-6);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// min x + y over the disc x^2 + y^2 <= 4 with x + y ranged in [-1, 1]:
// the range's lower end binds (objective -1, where the row alone as 'L'
// would give -2 sqrt 2), so presolve cannot drop the row.
TEST(QcpUncrush, BindingRangedRowSolvesWithDuals) {
    cone_model m;
    const int x = m.add_col(1.0, -kInf, kInf), y = m.add_col(1.0, -kInf, kInf);
    m.add_row({{x, 1.0}, {y, 1.0}}, 'G', -1.0);
    m.qcs.push_back(qc({}, {}, {x, y}, {x, y}, {1.0, 1.0}, 'L', 4.0));
    for (int preind : {1, 0}) {
        SCOPED_TRACE(preind);
        ConeEnv e;
        ZLMsetintparam(e.env, ZLM_PARAM_CALCQCPDUALS, 2);
        ZLMsetintparam(e.env, ZLM_PARAM_PREIND, preind);
        e.load(m);
        const double range = 2.0;
        const int row = 0;
        const char ranged = 'R';
        ASSERT_EQ(ZLMchgsense(e.env, e.lp, 1, &row, &ranged), 0);
        ASSERT_EQ(ZLMchgrngval(e.env, e.lp, 1, &row, &range), 0);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        ASSERT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(e.obj(), -1.0, 1e-6);
        const auto xs = e.x();
        EXPECT_LT(cone_violation(m, xs), 1e-6);
        EXPECT_NEAR(xs[0] + xs[1], -1.0, 1e-6);
        char sense = 0;
        ASSERT_EQ(ZLMgetsense(e.env, e.lp, &sense, 0, 0), 0);
        EXPECT_EQ(sense, 'R');
        const duals d = read_duals(e, m);
        EXPECT_LT(kkt_residual(m, xs, d), 1e-6);
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// General constraints rewritten as rows leave a completion node per
// constraint, and the uncrush hands x to each node's value recovery in
// list order before it computes the slacks and the objective. Such nodes
// only come from a linearisation, which makes the problem a MIP that the
// barrier refuses, so two nodes are attached to a solved QCP's kept
// presolve state here and the uncrush is run again: the first sets y to
// 1, the second triples it, and the row x + y <= 3 and the objective must
// read the final y.
struct recovery_step {
    int column;
    double set, times;
};
int recover(zlmenv*, void* data, double* x) {
    const auto* r = static_cast<const recovery_step*>(data);
    if (r->set == r->set) x[r->column] = r->set;
    x[r->column] *= r->times;
    return 0;
}
const gc_reform_ops kRecoverOps = {nullptr, nullptr, recover};

TEST(QcpUncrush, ValueRecoveryOfRewrittenConstraintsRunsInListOrder) {
    cone_model m;
    const int x = m.add_col(-1.0, -kInf, kInf), y = m.add_col(-1.0, -kInf, kInf);
    m.add_row({{x, 1.0}, {y, 1.0}}, 'L', 3.0);
    m.qcs.push_back(qc({}, {}, {x, y}, {x, y}, {1.0, 1.0}, 'L', 1.0));
    unsetenv("ZELMO_OLDSTYLE_UNCRUSH");
    ConeEnv e;
    e.load(m);
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    ASSERT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
    const double h = std::sqrt(0.5);
    EXPECT_NEAR(e.x()[x], h, 1e-6);
    zlmenv* env = reinterpret_cast<zlmenv*>(e.env);
    zlmlp* lp = reinterpret_cast<zlmlp*>(e.lp);
    ASSERT_NE(lp->presolve, nullptr);
    const recovery_step first{y, 1.0, 1.0}, second{y, std::nan(""), 3.0};
    ASSERT_EQ(gc_reform_attach(env, lp, &kRecoverOps, const_cast<recovery_step*>(&first)), 0);
    ASSERT_EQ(gc_reform_attach(env, lp, &kRecoverOps, const_cast<recovery_step*>(&second)), 0);
    ASSERT_EQ(qcp_uncrush_solution(env, lp), 0);
    const std::vector<double> xs = e.x();
    EXPECT_NEAR(xs[x], h, 1e-6);
    EXPECT_EQ(xs[y], 3.0);
    EXPECT_NEAR(e.obj(), -h - 3.0, 1e-6);
    double slack = 0.0;
    ASSERT_EQ(ZLMgetslack(e.env, e.lp, &slack, 0, 0), 0);
    EXPECT_NEAR(slack, 3.0 - xs[x] - 3.0, 1e-12);
    gc_reform_drop(env, lp);
}

}  // namespace
}  // namespace zelmo::test
