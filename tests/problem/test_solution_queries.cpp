// Solution queries: a hand-built simplex solution record (maximisation,
// optimal or in phase one, columns at their upper bounds, a basic slack and
// a basic range column) read back through every solution query, on a
// scaled and an unscaled copy; the codes for missing solutions, duals and
// incumbents; counters, the diverging variable and status texts.
#include <climits>

#include "test_queries_fixture.hpp"

namespace zelmo::test {
namespace {

// Internal positions of the model: columns 0..3, the range column of row 2
// at 4, the slacks of rows 0 ('L') and 1 ('G') at 5 and 6.
constexpr int kRangeCol = 4;
constexpr int kSlackRow1 = 6;

class SolutionTest : public QueryTest {
protected:
    // A maximisation with the solution x = (2, 5, 0, 8): x1 basic, x2 and x4
    // at their upper bounds, x3 at its lower bound; the slack of row 1 (3)
    // and the range column of row 2 (35) basic. phase_one: the primal
    // simplex stopped infeasible, so the duals keep their stored sign.
    zlmlp* solved(bool scaled, bool phase_one) {
        zlmlp* lp = build(scaled);
        lp_data* d = lp->data;
        EXPECT_EQ(d->ncols_rng, 5);
        EXPECT_EQ(d->ncols_slk, 7);
        d->objsense = -1;
        const int cs[4] = {kBasic, kAtUpper, kAtLower, kAtUpper};
        const int rs[3] = {kAtLower, kBasic, kBasic};
        EXPECT_EQ(lp_copy_base(env_, lp, cs, rs), 0);
        EXPECT_EQ(lp_solution_prepare(env_, lp, kAlgPrimal), 0);
        lp_solution* s = lp->solution;
        s->exists = 1;
        s->pfeas = phase_one ? 0 : 1;
        s->dfeas = 1;
        s->sol_values[0] = 37.5;
        lp->status = phase_one ? kStatInfeasible : kStatOptimal;
        const int vstat[7] = {kBasic, kAtUpper, kAtLower, kAtUpper, kBasic, kAtLower, kBasic};
        for (int p = 0; p < 7; ++p) s->vstat[p] = vstat[p];
        const double r[3] = {scaled ? d->rowscale[0] : 1, scaled ? d->rowscale[1] : 1, scaled ? d->rowscale[2] : 1};
        auto c = [&](int j) { return scaled ? d->colscale[j] : 1.0; };
        s->head[0] = 0;
        s->xbasic[0] = 2.0 * c(0);
        s->head[1] = kSlackRow1;
        s->xbasic[1] = 3.0 / r[1];
        s->head[2] = kRangeCol;
        s->xbasic[2] = 35.0 * c(kRangeCol);
        const double pi[3] = {0.5, -1.0, 2.0};
        for (int i = 0; i < 3; ++i) s->pi[i] = pi[i] * r[i];
        const double dj[4] = {0.0, 0.25, -0.5, 1.5};
        for (int j = 0; j < 4; ++j) s->dj[j] = dj[j] / c(j);
        return lp;
    }
};

void expect_near(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-12) << "entry " << k;
}

TEST_F(SolutionTest, HandBuiltRecordReadsBackInCallerValues) {
    struct record_case {
        bool scaled;
        bool phase_one;
        double h;  // the sign the duals come out with
    };
    const record_case cases[] = {{false, false, -1.0}, {true, false, -1.0}, {false, true, 1.0}, {true, true, 1.0}};
    for (const record_case& rc : cases) {
        SCOPED_TRACE(std::string(rc.scaled ? "scaled" : "unscaled") + (rc.phase_one ? ", phase one" : ", optimal"));
        zlmlp* lp = solved(rc.scaled, rc.phase_one);
        const std::vector<double> x{2, 5, 0, 8};
        const std::vector<double> slack{0, -3, 35};
        // Stored duals times the sign; columns at an upper bound negated.
        const std::vector<double> pi{0.5 * rc.h, -1.0 * rc.h, 2.0 * rc.h};
        const std::vector<double> dj{0.0, -0.25 * rc.h, -0.5 * rc.h, -1.5 * rc.h};

        int stat = -1;
        double obj = 0;
        std::vector<double> vx(4), vpi(3), vslack(3), vdj(4);
        ASSERT_EQ(ZLMsolution(api(), api(lp), &stat, &obj, vx.data(), vpi.data(), vslack.data(), vdj.data()), 0);
        EXPECT_EQ(stat, rc.phase_one ? kStatInfeasible : kStatOptimal);
        EXPECT_EQ(obj, 37.5);
        expect_near(vx, x);
        expect_near(vpi, pi);
        expect_near(vslack, slack);
        expect_near(vdj, dj);

        // The getters one by one, on sub-ranges.
        std::vector<double> part(2);
        ASSERT_EQ(ZLMgetx(api(), api(lp), part.data(), 1, 2), 0);
        expect_near(part, {5, 0});
        ASSERT_EQ(ZLMgetpi(api(), api(lp), part.data(), 1, 2), 0);
        expect_near(part, {pi[1], pi[2]});
        ASSERT_EQ(ZLMgetslack(api(), api(lp), part.data(), 1, 2), 0);
        expect_near(part, {-3, 35});
        ASSERT_EQ(ZLMgetdj(api(), api(lp), part.data(), 2, 3), 0);
        expect_near(part, {dj[2], dj[3]});
        std::vector<double> ax(3);
        ASSERT_EQ(ZLMgetax(api(), api(lp), ax.data(), 0, 2), 0);
        expect_near(ax, {20, 6, 37});
        ASSERT_EQ(ZLMgetobjval(api(), api(lp), &obj), 0);
        EXPECT_EQ(obj, 37.5);
        EXPECT_EQ(ZLMgetobjval(api(), api(lp), nullptr), 0);

        // Infeasibilities of the solution (none) and of a caller's x.
        std::vector<double> inf(3);
        ASSERT_EQ(ZLMgetrowinfeas(api(), api(lp), nullptr, inf.data(), 0, 2), 0);
        expect_near(inf, {0, 0, 0});
        const double zero[4] = {0, 0, 0, 0};
        ASSERT_EQ(ZLMgetrowinfeas(api(), api(lp), zero, inf.data(), 0, 2), 0);
        expect_near(inf, {0, -3, -2});
        std::vector<double> cinf(4);
        ASSERT_EQ(ZLMgetcolinfeas(api(), api(lp), nullptr, cinf.data(), 0, 3), 0);
        expect_near(cinf, {0, 0, 0, 0});
        const double off[4] = {11, -2, 0, 9};
        ASSERT_EQ(ZLMgetcolinfeas(api(), api(lp), off, cinf.data(), 0, 3), 0);
        expect_near(cinf, {1, -1, 0, 1});

        int method = 0, type = 0, pf = -1, df = -1;
        ASSERT_EQ(ZLMsolninfo(api(), api(lp), &method, &type, &pf, &df), 0);
        EXPECT_EQ(method, kAlgPrimal);
        EXPECT_EQ(type, kSolnBasic);
        EXPECT_EQ(pf, rc.phase_one ? 0 : 1);
        EXPECT_EQ(df, 1);
        EXPECT_EQ(ZLMgetmethod(api(), api(lp)), kAlgPrimal);
        EXPECT_TRUE(errors_.empty()) << errors_;
        free_lp(&lp);
    }
}

// A solution kept as values (a feasibility relaxation keeps x and slacks)
// rather than as a basis, and without duals.
TEST_F(SolutionTest, ValuesRecordWithoutDuals) {
    zlmlp* lp = build(true);
    ASSERT_EQ(lp_solution_prepare(env_, lp, kAlgFeasopt), 0);
    lp_solution* s = lp->solution;
    s->exists = 1;
    lp->status = 14;
    const lp_data* d = lp->data;
    const double x[4] = {1, 2, 3, 4};
    for (int j = 0; j < 4; ++j) s->x[j] = x[j] * d->colscale[j];
    s->x[kRangeCol] = 7.0;
    // Stored slacks: 'G' rows negated, every row unscaled by its factor.
    s->slack[0] = 5.0 / d->rowscale[0];
    s->slack[1] = 6.0 / d->rowscale[1];
    double pi[3];
    EXPECT_EQ(ZLMsolution(api(), api(lp), nullptr, nullptr, nullptr, pi, nullptr, nullptr), ZLMERR_NO_DUAL_SOLN);
    EXPECT_EQ(ZLMgetdj(api(), api(lp), pi, 0, 0), ZLMERR_NO_DUAL_SOLN);
    std::vector<double> vx(4), vs(3);
    ASSERT_EQ(ZLMsolution(api(), api(lp), nullptr, nullptr, vx.data(), nullptr, vs.data(), nullptr), 0);
    expect_near(vx, {1, 2, 3, 4});
    // A ranged row reports the value of its range column.
    expect_near(vs, {5, -6, 7 * d->rowscale[2]});
    int type = -1;
    ASSERT_EQ(ZLMsolninfo(api(), api(lp), nullptr, &type, nullptr, nullptr), 0);
    EXPECT_EQ(type, kSolnPrimal);
    free_lp(&lp);
}

TEST_F(SolutionTest, MissingSolutionsAndIncumbents) {
    zlmlp* lp = build(false);
    struct code_case {
        const char* what;
        int status;
    };
    double v[4];
    // Never optimized.
    EXPECT_EQ(ZLMgetstat(api(), api(lp)), 0);
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(ZLMgetmethod(api(), api(lp)), 0);
    EXPECT_NE(errors_.find("ZELMO Error  1217: No solution exists"), std::string::npos) << errors_;
    int method = 5, type = 5, pf = 5, df = 5;
    EXPECT_EQ(ZLMsolninfo(api(), api(lp), &method, &type, &pf, &df), 0);
    EXPECT_EQ(std::vector<int>({method, type, pf, df}), (std::vector<int>{-1, 0, 0, 0}));
    const code_case lp_cases[] = {
        {"x", ZLMgetx(api(), api(lp), v, 0, 3)},
        {"pi", ZLMgetpi(api(), api(lp), v, 0, 2)},
        {"slack", ZLMgetslack(api(), api(lp), v, 0, 2)},
        {"ax", ZLMgetax(api(), api(lp), v, 0, 2)},
        {"objval", ZLMgetobjval(api(), api(lp), v)},
        {"rowinfeas", ZLMgetrowinfeas(api(), api(lp), nullptr, v, 0, 2)},
        {"colinfeas", ZLMgetcolinfeas(api(), api(lp), nullptr, v, 0, 3)},
        {"solution", ZLMsolution(api(), api(lp), nullptr, nullptr, v, nullptr, nullptr, nullptr)},
    };
    for (const code_case& c : lp_cases) EXPECT_EQ(c.status, ZLMERR_NO_SOLN) << c.what;
    // An empty range asks for nothing and gets nothing.
    EXPECT_EQ(ZLMgetcolinfeas(api(), api(lp), nullptr, v, 3, 2), 0);

    // A mixed-integer problem without an incumbent: duals are refused first.
    lp->probtype = kProbMilp;
    const code_case mip_cases[] = {
        {"pi", ZLMgetpi(api(), api(lp), v, 0, 2)},
        {"dj", ZLMgetdj(api(), api(lp), v, 0, 3)},
        {"solution with pi", ZLMsolution(api(), api(lp), nullptr, nullptr, nullptr, v, nullptr, nullptr)},
    };
    for (const code_case& c : mip_cases) EXPECT_EQ(c.status, ZLMERR_NOT_FOR_MIP) << c.what;
    EXPECT_EQ(ZLMgetx(api(), api(lp), v, 0, 3), ZLMERR_NO_SOLN);
    EXPECT_EQ(ZLMsolninfo(api(), api(lp), &method, &type, &pf, &df), 0);
    EXPECT_EQ(method, -1);
    lp->probtype = kProbLp;
    free_lp(&lp);
}

TEST_F(SolutionTest, CountersAndDivergingVariable) {
    zlmlp* lp = build(false);
    EXPECT_EQ(ZLMgetitcnt(api(), api(lp)), 0);
    EXPECT_NE(errors_.find("1217"), std::string::npos);
    EXPECT_EQ(ZLMgetsiftitcnt(api(), api(lp)), 0);

    lp_solution* s = nullptr;
    ASSERT_EQ(lp_solution_prepare(env_, lp, kAlgPrimal), 0);
    s = lp->solution;
    s->exists = 1;
    lp->status = kStatOptimal;
    s->counters[kCntSimplex] = 3000000000LL;
    s->counters[kCntPhase1] = 12;
    s->counters[kCntSifting] = 4;
    s->counters[kCntCrossDExch] = 9;
    errors_.clear();
    EXPECT_EQ(ZLMgetitcnt(api(), api(lp)), INT_MAX);
    EXPECT_NE(errors_.find("ZELMO Error  1810: 32-bit overflow"), std::string::npos) << errors_;
    EXPECT_EQ(ZLMSgetitcnt(api(), api(lp)), 3000000000LL);
    EXPECT_EQ(ZLMLgetitcnt(api(), api(lp)), 3000000000LL);
    EXPECT_EQ(ZLMgetphase1cnt(api(), api(lp)), 12);
    EXPECT_EQ(ZLMgetsiftitcnt(api(), api(lp)), 4);
    EXPECT_EQ(ZLMgetcrossdexchcnt(api(), api(lp)), 9);
    errors_.clear();
    EXPECT_EQ(ZLMgetpsbcnt(api(), api(lp)), 0);
    EXPECT_NE(errors_.find("1255"), std::string::npos);

    // The primal simplex ended optimal: no diverging variable.
    int idiv = 5, jdiv = 5;
    EXPECT_EQ(ZLMgetijdiv(api(), api(lp), &idiv, &jdiv), ZLMERR_NOT_UNBOUNDED);
    EXPECT_EQ(idiv, -1);
    EXPECT_EQ(jdiv, -1);
    // A dual simplex that proved infeasibility on the slack of row 1, on a
    // column, on nothing recorded.
    s->method = kAlgDual;
    lp->status = kStatInfeasible;
    struct div_case {
        int mark, status, idiv, jdiv;
    };
    const div_case cases[] = {{kSlackRow1, 0, 1, -1}, {2, 0, -1, 2}, {kRangeCol, 0, 2, -1}, {-1, 1217, -1, -1}};
    for (const div_case& c : cases) {
        s->sol_mark = c.mark;
        EXPECT_EQ(ZLMgetijdiv(api(), api(lp), &idiv, &jdiv), c.status) << c.mark;
        EXPECT_EQ(idiv, c.idiv) << c.mark;
        EXPECT_EQ(jdiv, c.jdiv) << c.mark;
    }
    // A barrier solution keeps no phase-one count.
    ASSERT_EQ(lp_solution_prepare(env_, lp, kAlgBarrier), 0);
    lp->solution->exists = 1;
    EXPECT_EQ(ZLMgetphase1cnt(api(), api(lp)), 0);
    EXPECT_EQ(ZLMgetbaritcnt(api(), api(lp)), 0);
    free_lp(&lp);
}

TEST_F(SolutionTest, StatusStrings) {
    struct text_case {
        int code;
        const char* text;  // NULL: unknown
    };
    const text_case cases[] = {{1, "optimal"}, {102, "integer optimal, tolerance"}, {0, nullptr}, {7, nullptr},
                               {9999, nullptr}, {41, "master did not converge"}};
    char buf[ZLMMESSAGEBUFSIZE];
    for (const text_case& c : cases) {
        const char* r = ZLMgetstatstring(api(), c.code, buf);
        if (c.text == nullptr) {
            EXPECT_EQ(r, nullptr) << c.code;
            EXPECT_STREQ(buf, "Unknown status value");
        } else {
            EXPECT_EQ(r, buf) << c.code;
            EXPECT_STREQ(buf, c.text);
        }
    }
    EXPECT_NE(lp_get_statstring_short(130, buf), nullptr);
    EXPECT_STREQ(buf, "enum (tol) compltd");
    EXPECT_EQ(lp_get_statstring_short(8, buf), nullptr);
    EXPECT_STREQ(buf, "Unknown stat value");
    // Every text fits the documented buffer.
    for (int code = 1; code < 300; ++code)
        if (lp_get_statstring(code, buf) != nullptr) { EXPECT_LT(std::strlen(buf), std::size_t(kStatStringMax)); }
    EXPECT_EQ(ZLMgetstatstring(nullptr, 1, buf), nullptr);
}

}  // namespace
}  // namespace zelmo::test
