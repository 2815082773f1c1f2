// Convex QPs of the Maros-Meszaros set with a ball constraint added that
// the optimum leaves slack (its radius four times the norm of the QP
// barrier's answer, plus one): ZLMbaropt takes the QCP road (objective and
// ball become cones) and must reach the set's known optimum, with x
// meeting the model's rows, bounds and ball, all read from the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

std::string mm_dir() { return std::string(ZELMO_TEST_DATA) + "/maros-meszaros/"; }

std::map<std::string, double> mm_optima() {
    std::map<std::string, double> out;
    std::ifstream in(mm_dir() + "models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name;
        long r = 0, c = 0, nz = 0, qnz = 0;
        double v = 0.0;
        if (f >> name >> r >> c >> nz >> qnz >> v) out[name] = v;
    }
    return out;
}

// Largest violation of the rows and bounds of the problem as read, at x.
double row_violation(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& x) {
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    std::vector<double> lb(n), ub(n), rhs(m), rng(m, 0.0), act(m, 0.0);
    std::vector<char> sense(m);
    EXPECT_EQ(ZLMgetlb(env, lp, lb.data(), 0, n - 1), 0);
    EXPECT_EQ(ZLMgetub(env, lp, ub.data(), 0, n - 1), 0);
    if (m > 0) {
        EXPECT_EQ(ZLMgetrhs(env, lp, rhs.data(), 0, m - 1), 0);
        EXPECT_EQ(ZLMgetsense(env, lp, sense.data(), 0, m - 1), 0);
        ZLMgetrngval(env, lp, rng.data(), 0, m - 1);
    }
    double worst = 0.0;
    for (int j = 0; j < n; ++j) {
        worst = std::max(worst, lb[j] - x[j]);
        worst = std::max(worst, x[j] - ub[j]);
        int nz = 0, beg = 0, surplus = 0;
        std::vector<int> ind(m + 1);
        std::vector<double> val(m + 1);
        EXPECT_EQ(ZLMgetcols(env, lp, &nz, &beg, ind.data(), val.data(), m + 1, &surplus, j, j), 0);
        for (int k = 0; k < nz; ++k) act[ind[k]] += val[k] * x[j];
    }
    for (int i = 0; i < m; ++i) {
        const double scale = 1.0 + std::fabs(rhs[i]);
        double v = 0.0;
        switch (sense[i]) {
            case 'L': v = act[i] - rhs[i]; break;
            case 'G': v = rhs[i] - act[i]; break;
            case 'E': v = std::fabs(act[i] - rhs[i]); break;
            default: {
                const double lo = std::min(rhs[i], rhs[i] + rng[i]), hi = std::max(rhs[i], rhs[i] + rng[i]);
                v = std::max(lo - act[i], act[i] - hi);
            }
        }
        worst = std::max(worst, v / scale);
    }
    return worst;
}

// One model with its ball, by the cone barrier; true when it was there to
// solve. refine_mode < 0 keeps the default normal-solve refinement.
bool solve_in_ball(const std::string& name, double optimum, int refine_mode) {
    const std::string path = mm_dir() + name + ".mps.gz";
    if (std::FILE* f = std::fopen(path.c_str(), "r"); f == nullptr) {
        return false;
    } else {
        std::fclose(f);
    }
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_BARDISPLAY, 0);
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    if (std::getenv("ZELMO_TEST_LOG") != nullptr) {
        ZLMsetintparam(env, ZLM_PARAM_BARDISPLAY, 1);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 1);
    }
    ZLMLPptr lp = ZLMcreateprob(env, &st, name.c_str());
    EXPECT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), "MPS"), 0);
    const int n = ZLMgetnumcols(env, lp);
    // The radius from the QP barrier's own answer (another solver road).
    EXPECT_EQ(ZLMbaropt(env, lp), 0);
    std::vector<double> xq(n);
    EXPECT_EQ(ZLMgetx(env, lp, xq.data(), 0, n - 1), 0);
    double r2 = 0.0;
    for (double v : xq) r2 += v * v;
    std::vector<int> cols(n);
    std::vector<double> ones(n, 1.0);
    for (int j = 0; j < n; ++j) cols[j] = j;
    EXPECT_EQ(ZLMaddqconstr(env, lp, 0, n, 16.0 * r2 + 1.0, 'L', nullptr, nullptr, cols.data(), cols.data(),
                            ones.data(), "ball"),
              0);
    if (refine_mode >= 0) {
        constexpr int kParamConeRefineMode = 3029;
        EXPECT_EQ(ZLMsetintparam(env, kParamConeRefineMode, refine_mode), 0);
    }
    EXPECT_EQ(ZLMbaropt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    double obj = 0.0;
    EXPECT_EQ(ZLMgetobjval(env, lp, &obj), 0);
    // To 5e-6 relative: DUALC1, whose objective coefficients reach 3e6,
    // closes its gap with its dual rows 1e-2 off and ends 1.6e-6 short.
    EXPECT_NEAR(obj, optimum, 5e-6 * (1.0 + std::fabs(optimum)));
    std::vector<double> x(n);
    EXPECT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
    EXPECT_LT(row_violation(env, lp, x), 1e-6);
    double ball = 0.0;
    for (double v : x) ball += v * v;
    EXPECT_LT(ball, 16.0 * r2 + 1.0);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return true;
}

// Two small QCPs whose reduced problems (the quadratic rows made cones,
// a column substituted out) hold rows with sides of 230 and 589 where the
// caller's rows they stand for have sides near 1. The largest residual
// was allowed the tolerance times (1 + the largest side) and postsolve
// carried it into the caller's rows: one missed a row by 1.8e-5, the
// other ended 6e-5 below its optimum. The optima are those of the solve
// without presolve and at a tolerance of 1e-10.
struct small_qcp {
    const char* name;
    const char* text;
    double optimum;
};

const small_qcp kLargeSideQcps[] = {
    {"sides of 230", R"(Maximize
 obj: - 0.75 x1 + 1.5 x2 + 1.75 x3 - 3 x4 - 2.625 x5 - 0.625 x7 - 1.125 x9
Subject To
 c1: - 1.75 x2 - 1.5 x5 - x6  = -0.5
 c2: - 1.75 x1 + 1.375 x2 + 1.75 x4 - 0.5 x5 - x8  = 0.875
 q1: 1.625 x3 + 0.125 x4 + [ 4.140625 x1 ^2 - 3.09375 x2 * x1 + 2.140625 x2 ^2
     ] <= 15.077466697695336
 q2: [ 0.625 x1 ^2 + 0.25 x2 ^2 + 0.75 x3 ^2 + 0.375 x4 ^2 + 0.625 x5 ^2 ]
     <= 8.154324069256177
 q3: [ x6 ^2 - x7 ^2 ] <= 0
 q4: [ x8 ^2 - x9 ^2 ] <= 0
Bounds
-1.875 <= x1 <= 0.875
-1.25 <= x2 <= 0.75
      x3 = 0
-0.25 <= x4 <= 1.875
 0.625 <= x5 <= 2.75
      x6 Free
      x8 Free
End
)",
     -0.421875},
    {"sides of 589", R"(Minimize
 obj: - 0.25 x1 + 2.875 x2 + 1.125 x5 + 1.125 x6 + 1.25 x10 + [ 1.375 x1 ^2
      + 0.140625 x2 ^2 ] / 2
Subject To
 c1: - 2.75 x1 + x2 >= -3.696978002008236
 c2: 0.875 x1 - 2.625 x2 - x11  = -6.495308889040565
 c3: - 0.875 x1 - x3  = 0.25
 c4: 0.375 x2 - x4  = 1
 c5: - 1.125 x1 + 0.125 x3 - 1.25 x6 - x7  = -0.75
 c6: - 0.375 x1 - 1.375 x3 + 0.625 x5 - x8  = 0.375
 c7: 1.75 x1 - 1.125 x2 - 1.25 x3 - 0.625 x4 + x5 - x9  = -0.125
 q1: 0.25 x1 + [ 1.640625 x1 ^2 + 3.375 x2 * x1 + 2.75 x2 ^2 ]
     <= 48.26547633158525
 q2: 0.625 x1 + [ 1.15625 x1 ^2 - 3.25 x2 * x1 + 3.15625 x2 ^2 ]
     <= 16.876862391290263
 q3: [ x3 ^2 + x4 ^2 - x6 * x5 ] <= 0
 q4: [ x7 ^2 + x8 ^2 + x9 ^2 - x10 ^2 ] <= 0
Bounds
      x1 >= 0.25
 0.5 <= x2 <= 3.375
      x3 Free
      x4 Free
      x7 Free
      x8 Free
      x9 Free
 0 <= x11 <= 1.4211695460401277
End
)",
     8.1162451364},
};

TEST(ConeModels, ReducedRowsWithLargeSidesStillMeetTheCallersRows) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    for (const small_qcp& q : kLargeSideQcps) {
        SCOPED_TRACE(q.name);
        const std::string path = testing::TempDir() + "cone-large-sides.lp";
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(q.text, f);
        std::fclose(f);
        ZLMLPptr lp = ZLMcreateprob(env, &st, q.name);
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        std::remove(path.c_str());
        EXPECT_EQ(ZLMbaropt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        EXPECT_EQ(ZLMgetobjval(env, lp, &obj), 0);
        EXPECT_NEAR(obj, q.optimum, 2e-6 * (1.0 + std::fabs(q.optimum)));
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> x(n);
        EXPECT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
        EXPECT_LT(row_violation(env, lp, x), 1e-6);
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
}

// A small maximised QCP, solved in the self-dual embedding (the default
// here) and in the standard form (barrier algorithm 3). The standard form
// holds tau at 1 and kappa at 0; the step's neighbourhood test on their
// product cut every step to a sliver, and the run crept over 5445
// iterations to stop "optimal" at 3.3695095 against 3.3695753. Both forms
// take a handful of iterations to the optimum.
constexpr const char* kSmallMaximisedQcp = R"(Maximize
 obj: - 2.5 x1 + 1.875 x2 - 1.875 x3
Subject To
 c1: - 2.25 x2 - 0.125 x3  = 0.8504593287400475
 c2: x1 - 0.625 x3  = 2.201180972186554
 c3: - 0.75 x1 - 0.25 x2 + 0.875 x3 >= -3.452052461981308
 q1: - 0.75 x2 + [ 3.21875 x1 ^2 - 2.28125 x2 * x1 + 1.53125 x3 * x1
     + 1.828125 x2 ^2 - 2.1875 x3 * x2 + 0.765625 x3 ^2 ] <= 21.726159968638353
 q2: [ 0.375 x1 ^2 + 0.625 x2 ^2 + 0.375 x3 ^2 ] <= 2.874559082901173
Bounds
 0.25 <= x1 <= 2.5
 -Inf <= x2 <= 1.125
 -Inf <= x3 <= 1.75
End
)";

// A ball far from the origin reached through two equations, presolve off:
// the standard form ended at -1998 with its best point. Its objective
// near 1998.6 less a constant of 2000 also tests the gap against the
// objective as reported.
constexpr const char* kFarBallQcp = R"(Minimize
 obj: x1 + x2 - 2000
Subject To
 c1: x1 - y1 = 1000
 c2: x2 - y2 = 1000
 q1: [ y1 ^2 + y2 ^2 ] <= 1
Bounds
 y1 Free
 y2 Free
End
)";

TEST(ConeModels, StandardFormStepsAsFarAsTheEmbedding) {
    struct qcp_case {
        const char* name;
        const char* text;
        double optimum;
        int presolve;
    };
    const qcp_case cases[] = {
        {"small max", kSmallMaximisedQcp, 3.3695753, 1},
        {"far ball", kFarBallQcp, -std::sqrt(2.0), 0},
    };
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    const std::string path = testing::TempDir() + "cone-standard-form.lp";
    for (const qcp_case& c : cases) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(c.text, f);
        std::fclose(f);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, c.presolve);
        for (const int alg : {0, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", barrier algorithm " + std::to_string(alg));
            ZLMsetintparam(env, ZLM_PARAM_BARALG, alg);
            ZLMLPptr lp = ZLMcreateprob(env, &st, "standard");
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            EXPECT_EQ(ZLMbaropt(env, lp), 0);
            EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
            EXPECT_LT(ZLMgetbaritcnt(env, lp), 100);
            double obj = 0.0;
            EXPECT_EQ(ZLMgetobjval(env, lp, &obj), 0);
            EXPECT_NEAR(obj, c.optimum, 1e-6 * (1.0 + std::fabs(c.optimum)));
            const int n = ZLMgetnumcols(env, lp);
            std::vector<double> x(n);
            EXPECT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
            EXPECT_LT(row_violation(env, lp, x), 1e-6);
            ZLMfreeprob(env, &lp);
        }
    }
    std::remove(path.c_str());
    ZLMcloseZELMO(&env);
}

// The gap is judged against the objective as reported, constant included:
// against the 1998.6 without it, a run asked for 1e-6 stopped "optimal" at
// -1.4138374 against -1.4142136.
TEST(ConeModels, GapIsJudgedAgainstTheObjectiveWithItsConstant) {
    const double optimum = -std::sqrt(2.0);
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    const std::string path = testing::TempDir() + "cone-far-ball.lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kFarBallQcp, f);
    std::fclose(f);
    for (const int alg : {0, 3}) {
        for (const double eps : {1e-7, 1e-6}) {
            SCOPED_TRACE("barrier algorithm " + std::to_string(alg) + ", tolerance " + std::to_string(eps));
            ZLMsetintparam(env, ZLM_PARAM_BARALG, alg);
            ZLMsetdblparam(env, ZLM_PARAM_BARQCPEPCOMP, eps);
            ZLMLPptr lp = ZLMcreateprob(env, &st, "farball");
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            EXPECT_EQ(ZLMbaropt(env, lp), 0);
            EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
            double obj = 0.0;
            EXPECT_EQ(ZLMgetobjval(env, lp, &obj), 0);
            EXPECT_NEAR(obj, optimum, 10 * eps * (1.0 + std::fabs(optimum)));
            ZLMfreeprob(env, &lp);
        }
    }
    std::remove(path.c_str());
    ZLMcloseZELMO(&env);
}

TEST(ConeModels, BallConstrainedMarosMeszarosReachTheirOptimum) {
    const auto optima = mm_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    int solved = 0;
    for (const char* name : {"HS21", "HS35", "HS51", "HS76", "HS118", "DUAL1", "QAFIRO", "QADLITTL", "GENHS28",
                             "DUALC1", "TAME", "ZECEVIC2", "LOTSCHD"}) {
        SCOPED_TRACE(name);
        const auto known = optima.find(name);
        if (known != optima.end() && solve_in_ball(name, known->second, -1)) ++solved;
    }
    EXPECT_GE(solved, 8);
}

// Near its optimum the ball-constrained DUALC1 runs its cone scaling over
// twenty orders of magnitude, and the normal solves' residuals, small
// against their right-hand sides, exceed the rows' own residual: each step
// then put A x - b tau back up and the run stalled, optimal in all but the
// rows, with the weaker status. Which refinement (or which BLAS kernel's
// rounding) met it was chance; every refinement mode must certify the
// optimum.
TEST(ConeModels, EveryRefinementModeCertifiesTheIllScaledOptimum) {
    const auto optima = mm_optima();
    const auto known = optima.find("DUALC1");
    if (known == optima.end()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    for (int mode = 0; mode <= 6; ++mode) {
        SCOPED_TRACE("refinement mode " + std::to_string(mode));
        EXPECT_TRUE(solve_in_ball("DUALC1", known->second, mode));
    }
}

}  // namespace
}  // namespace zelmo::test
