// Conflicts of mixed-integer problems with quadratic constraints, found by
// the search road: three binaries force a row onto a disc (or into a cone)
// it cannot meet. The reported groups alone have no solution under the MIP
// optimizer, and without any one of them the MIP optimizer finds a point
// that holds every row, bound, integrality and quadratic constraint left,
// checked here against the model's own data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "zelmo/zelmo.h"

namespace {

// x0 x1 x2 binary, y0 y1 in [-10, 10], t in [0, 10].
// r0: y0 + y1 + 2 x0 >= 1.5   r1: x0 + x1 <= 1   r2: x1 + x2 >= 2
// r3: x2 + y0 <= 5 (slack)    r4: t <= 1
// Disc form: q0 y0^2 + y1^2 <= 1; cone form: q0 y0^2 + y1^2 - t^2 <= 0.
// q1 y0^2 <= 9 is slack in both. x1 = x2 = 1 forces x0 = 0 and so
// y0 + y1 >= 1.5 > sqrt(2).
enum class qform { disc, cone, shifted, above, relaxed };

struct miqcp_case {
    const char* name;
    qform form;
    int mode;
};

struct qc_data {
    std::vector<int> lind, qrow, qcol;
    std::vector<double> lval, qval;
    double rhs = 0;
    char sense = 'L';
};

class ConflictMiqcp : public lptest::env_lp_test, public ::testing::WithParamInterface<miqcp_case> {
protected:
    static constexpr int kRows = 5, kQcs = 2, kCols = 6;

    void build(qform form) {
        const double lb[] = {0, 0, 0, -10, -10, 0}, ub[] = {1, 1, 1, 10, 10, 10};
        // The relaxed form has no integer column: the continuous search road.
        const char btype = form == qform::relaxed ? 'C' : 'B';
        const char type[] = {btype, btype, btype, 'C', 'C', 'C'};
        ASSERT_EQ(ZLMnewcols(env_, lp_, kCols, nullptr, lb, ub, type, nullptr), 0);
        const int rbeg[] = {0, 3, 5, 7, 9};
        const int rind[] = {3, 4, 0, 0, 1, 1, 2, 2, 3, 5};
        const double rval[] = {1, 1, 2, 1, 1, 1, 1, 1, 1, 1};
        const double rhs[] = {1.5, 1, 2, 5, 1};
        const char sense[] = {'G', 'L', 'G', 'L', 'L'};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, kRows, 10, rhs, sense, rbeg, rind, rval, nullptr, nullptr), 0);
        if (form == qform::disc || form == qform::relaxed) {
            const int q[] = {3, 4};
            const double v[] = {1, 1};
            ASSERT_EQ(ZLMaddqconstr(env_, lp_, 0, 2, 1.0, 'L', nullptr, nullptr, q, q, v, "q0"), 0);
        } else if (form == qform::cone) {
            const int q[] = {3, 4, 5};
            const double v[] = {1, 1, -1};
            ASSERT_EQ(ZLMaddqconstr(env_, lp_, 0, 3, 0.0, 'L', nullptr, nullptr, q, q, v, "q0"), 0);
        } else if (form == qform::above) {
            // The disc written as -y0^2 - y1^2 >= -1.
            const int q[] = {3, 4};
            const double v[] = {-1, -1};
            ASSERT_EQ(ZLMaddqconstr(env_, lp_, 0, 2, -1.0, 'G', nullptr, nullptr, q, q, v, "q0"), 0);
        } else {
            // (y0 + 0.5 x2)^2 + y1^2 - 0.25 x2 <= 1, a disc moved by a binary
            // (x2^2 = x2): convex, with a cross term and a linear part, and
            // no canonical cone.
            const int qr[] = {3, 3, 4, 2}, qc[] = {3, 2, 4, 2};
            const double qv[] = {1, 1, 1, 0.25};
            const int li[] = {2};
            const double lv[] = {-0.25};
            ASSERT_EQ(ZLMaddqconstr(env_, lp_, 1, 4, 1.0, 'L', li, lv, qr, qc, qv, "q0"), 0);
        }
        const int q1[] = {3};
        const double v1[] = {1};
        ASSERT_EQ(ZLMaddqconstr(env_, lp_, 0, 1, 9.0, 'L', nullptr, nullptr, q1, q1, v1, "q1"), 0);
        for (int k = 0; k < kQcs; ++k) qcs_.push_back(read_qc(k));
    }

    qc_data read_qc(int k) {
        qc_data d;
        int ln = 0, qn = 0, ls = 0, qs = 0;
        ZLMgetqconstr(env_, lp_, &ln, &qn, &d.rhs, &d.sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr, 0,
                      &qs, k);
        d.lind.resize(-ls);
        d.lval.resize(-ls);
        d.qrow.resize(-qs);
        d.qcol.resize(-qs);
        d.qval.resize(-qs);
        EXPECT_EQ(ZLMgetqconstr(env_, lp_, &ln, &qn, &d.rhs, &d.sense, d.lind.data(), d.lval.data(), -ls, &ls,
                                d.qrow.data(), d.qcol.data(), d.qval.data(), -qs, &qs, k),
                  0);
        return d;
    }

    // The model with only the rows and quadratic constraints switched on,
    // every bound and integrality kept, a zero objective.
    ZLMLPptr sub_model(const std::vector<bool>& on) {
        int st = 0;
        ZLMLPptr sub = ZLMcloneprob(env_, lp_, &st);
        EXPECT_EQ(st, 0);
        for (int k = kQcs - 1; k >= 0; --k) {
            if (!on[kRows + k]) {
                EXPECT_EQ(ZLMdelqconstrs(env_, sub, k, k), 0);
            }
        }
        std::vector<int> del(kRows);
        for (int i = 0; i < kRows; ++i) del[i] = on[i] ? 0 : 1;
        EXPECT_EQ(ZLMdelsetrows(env_, sub, del.data()), 0);
        return sub;
    }

    // Every kept row, bound, integrality and quadratic constraint holds at x,
    // judged from the original model's data.
    std::string fault(const std::vector<bool>& on, const std::vector<double>& x) {
        const double tol = 1e-5;
        std::vector<double> lb(kCols), ub(kCols);
        std::string type(kCols, 'C');
        ZLMgetlb(env_, lp_, lb.data(), 0, kCols - 1);
        ZLMgetub(env_, lp_, ub.data(), 0, kCols - 1);
        ZLMgetctype(env_, lp_, type.data(), 0, kCols - 1);
        for (int j = 0; j < kCols; ++j) {
            if (x[j] < lb[j] - tol || x[j] > ub[j] + tol) return "bound of column " + std::to_string(j);
            if (type[j] != 'C' && std::abs(x[j] - std::round(x[j])) > tol) return "integrality " + std::to_string(j);
        }
        for (int i = 0; i < kRows; ++i) {
            if (!on[i]) continue;
            int cnt = 0, beg = 0, surplus = 0;
            std::vector<int> ind(kCols);
            std::vector<double> val(kCols);
            ZLMgetrows(env_, lp_, &cnt, &beg, ind.data(), val.data(), kCols, &surplus, i, i);
            double a = 0, rhs = 0;
            char sense = 0;
            for (int k = 0; k < cnt; ++k) a += val[k] * x[ind[k]];
            ZLMgetrhs(env_, lp_, &rhs, i, i);
            ZLMgetsense(env_, lp_, &sense, i, i);
            if ((sense == 'L' && a > rhs + tol) || (sense == 'G' && a < rhs - tol)) return "row " + std::to_string(i);
        }
        for (int k = 0; k < kQcs; ++k) {
            if (!on[kRows + k]) continue;
            const qc_data& d = qcs_[k];
            double a = 0;
            for (std::size_t e = 0; e < d.lind.size(); ++e) a += d.lval[e] * x[d.lind[e]];
            for (std::size_t e = 0; e < d.qrow.size(); ++e) a += d.qval[e] * x[d.qrow[e]] * x[d.qcol[e]];
            if ((d.sense == 'L' && a > d.rhs + tol) || (d.sense == 'G' && a < d.rhs - tol))
                return "quadratic constraint " + std::to_string(k);
        }
        return "";
    }

    std::vector<qc_data> qcs_;
};

TEST_P(ConflictMiqcp, ConflictIsInfeasibleAndEachMemberNeeded) {
    const miqcp_case& c = GetParam();
    build(c.form);
    const int G = kRows + kQcs;
    std::vector<double> pref(G, 1.0);
    std::vector<int> beg(G), ind(G);
    std::vector<char> kind(G);
    for (int g = 0; g < G; ++g) {
        beg[g] = g;
        ind[g] = g < kRows ? g : g - kRows;
        kind[g] = g < kRows ? ZLM_CON_LINEAR : ZLM_CON_QUADRATIC;
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, c.mode), 0);
    ASSERT_EQ(ZLMrefineconflictext(env_, lp_, G, G, pref.data(), beg.data(), ind.data(), kind.data()), 0);
    // FAST mode's cheap tests are not verified by the solver: a possible
    // conflict, whose members are checked like the others.
    ASSERT_EQ(ZLMgetstat(env_, lp_),
              c.mode == ZLM_CONFLICTALG_FAST ? ZLM_STAT_CONFLICT_ABORT_CONTRADICTION : ZLM_STAT_CONFLICT_MINIMAL);
    std::vector<int> gs(G);
    ASSERT_EQ(ZLMgetconflictext(env_, lp_, gs.data(), 0, G - 1), 0);
    std::vector<bool> on(G);
    // Modes the full solver confirms name definite members; the fast and
    // node-limited modes may leave them possible.
    const bool confirmed = c.mode != ZLM_CONFLICTALG_FAST && c.mode != ZLM_CONFLICTALG_LIMITSOLVE;
    for (int g = 0; g < G; ++g) {
        on[g] = gs[g] != ZLM_CONFLICT_EXCLUDED;
        if (on[g] && confirmed) {
            EXPECT_EQ(gs[g], ZLM_CONFLICT_MEMBER) << "group " << g;
        }
    }
    // The forcing chain and the quadratic constraint; the slack row and q1
    // are not needed.
    EXPECT_EQ(on, (std::vector<bool>{true, true, true, false, c.form == qform::cone, true, false}));
    // The problem came back whole.
    EXPECT_EQ(ZLMgetnumqconstrs(env_, lp_), kQcs);
    EXPECT_EQ(ZLMgetnumrows(env_, lp_), kRows);

    ZLMLPptr all = sub_model(on);
    ASSERT_EQ(ZLMmipopt(env_, all), 0);
    EXPECT_EQ(ZLMgetstat(env_, all), ZLMMIP_INFEASIBLE);
    ZLMfreeprob(env_, &all);
    for (int g = 0; g < G; ++g) {
        if (!on[g]) continue;
        SCOPED_TRACE("without group " + std::to_string(g));
        std::vector<bool> rest = on;
        rest[g] = false;
        ZLMLPptr sub = sub_model(rest);
        ASSERT_EQ(ZLMmipopt(env_, sub), 0);
        std::vector<double> x(kCols);
        ASSERT_EQ(ZLMgetx(env_, sub, x.data(), 0, kCols - 1), 0) << "status " << ZLMgetstat(env_, sub);
        EXPECT_EQ(fault(rest, x), "");
        ZLMfreeprob(env_, &sub);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ConflictMiqcp,
    ::testing::Values(miqcp_case{"DiscAuto", qform::disc, ZLM_CONFLICTALG_AUTO},
                      miqcp_case{"DiscSolve", qform::disc, ZLM_CONFLICTALG_SOLVE},
                      miqcp_case{"DiscFast", qform::disc, ZLM_CONFLICTALG_FAST},
                      miqcp_case{"DiscPropagate", qform::disc, ZLM_CONFLICTALG_PROPAGATE},
                      miqcp_case{"DiscPresolve", qform::disc, ZLM_CONFLICTALG_PRESOLVE},
                      miqcp_case{"DiscLimitSolve", qform::disc, ZLM_CONFLICTALG_LIMITSOLVE},
                      miqcp_case{"ConeAuto", qform::cone, ZLM_CONFLICTALG_AUTO},
                      miqcp_case{"ConeSolve", qform::cone, ZLM_CONFLICTALG_SOLVE},
                      miqcp_case{"ShiftedAuto", qform::shifted, ZLM_CONFLICTALG_AUTO},
                      miqcp_case{"ShiftedSolve", qform::shifted, ZLM_CONFLICTALG_SOLVE},
                      miqcp_case{"AboveAuto", qform::above, ZLM_CONFLICTALG_AUTO},
                      miqcp_case{"AboveSolve", qform::above, ZLM_CONFLICTALG_SOLVE},
                      miqcp_case{"RelaxedAuto", qform::relaxed, ZLM_CONFLICTALG_AUTO},
                      miqcp_case{"RelaxedSolve", qform::relaxed, ZLM_CONFLICTALG_SOLVE}),
    [](const ::testing::TestParamInfo<miqcp_case>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A non-convex quadratic constraint the MIP search cannot take: the
// problem is infeasible, and the refinement ends with the solver's refusal
// instead of calling it feasible (30) or naming a conflict nobody proved.
TEST_F(ConflictMiqcp, NonConvexConstraintGetsAnHonestAnswer) {
    const double lb[] = {0, -10, -10}, ub[] = {1, 10, 10};
    const char type[] = {'B', 'C', 'C'};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 3, nullptr, lb, ub, type, nullptr), 0);
    const int rbeg[] = {0}, rind[] = {0, 1};
    const double rval[] = {1, 1}, rhs[] = {-20};
    const char sense[] = {'G'};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 2, rhs, sense, rbeg, rind, rval, nullptr, nullptr), 0);
    // y0^2 + y1^2 >= 201 on the box [-10, 10]^2: no point.
    const int q[] = {1, 2};
    const double v[] = {1, 1};
    ASSERT_EQ(ZLMaddqconstr(env_, lp_, 0, 2, 201.0, 'G', nullptr, nullptr, q, q, v, "far"), 0);
    const double pref[] = {1, 1};
    const int beg[] = {0, 1}, ind[] = {0, 0};
    const char kind[] = {ZLM_CON_LINEAR, ZLM_CON_QUADRATIC};
    for (int mode : {ZLM_CONFLICTALG_AUTO, ZLM_CONFLICTALG_SOLVE}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, mode), 0);
        EXPECT_EQ(ZLMrefineconflictext(env_, lp_, 2, 2, pref, beg, ind, kind), ZLMERR_Q_NOT_POS_DEF);
        EXPECT_NE(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_FEASIBLE);
        int gs[2] = {};
        EXPECT_NE(ZLMgetconflictext(env_, lp_, gs, 0, 1), 0);
        EXPECT_EQ(ZLMgetnumqconstrs(env_, lp_), 1);
        EXPECT_EQ(ZLMgetnumrows(env_, lp_), 1);
        EXPECT_EQ(ZLMgetnumcols(env_, lp_), 3);
    }
}

}  // namespace
