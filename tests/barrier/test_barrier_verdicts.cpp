// What the barrier may conclude when a model has no optimum: a primal ray
// (the cost falls along a direction that keeps the rows' cone) shows only
// that the dual is infeasible, so a model that also has no point must not
// be answered unbounded, neither by the barrier on the model nor by the
// barrier on the dual that presolve forms. A model with a ray and a point,
// and one without a point, keep an answer of their class. An optimum the
// barrier reports alone holds its objective to the tolerance of the value
// the caller sees, objective constant included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace {

constexpr double kInf = ZLM_INFBOUND;

struct row {
    char sense;
    double rhs, rng;
    std::vector<double> a;
};

struct model {
    const char* what;
    int objsen;
    std::vector<double> obj, lb, ub;
    std::vector<row> rows;
    std::vector<int> allowed;  // statuses a sound answer may have
};

ZLMLPptr build(ZLMENVptr env, const model& m) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "verdict");
    const int n = static_cast<int>(m.obj.size());
    ZLMnewcols(env, lp, n, m.obj.data(), m.lb.data(), m.ub.data(), nullptr, nullptr);
    for (const row& r : m.rows) {
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j)
            if (r.a[j] != 0) ind.push_back(j), val.push_back(r.a[j]);
        const int beg = 0;
        ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &r.rhs, &r.sense, &beg, ind.data(), val.data(),
                   nullptr, nullptr);
        if (r.sense == 'R') {
            const int i = ZLMgetnumrows(env, lp) - 1;
            ZLMchgrngval(env, lp, 1, &i, &r.rng);
        }
    }
    ZLMchgobjsen(env, lp, m.objsen);
    return lp;
}

TEST(BarrierVerdicts, ARayWithoutAPointIsNoUnboundedness) {
    const model models[] = {
        // x2 grows without limit in the cost, but 3 x1 - 4 x3 = -1 and
        // -3 x1 + 4 x3 in [-2, -1] exclude each other. The barrier on the
        // model saw x grow along the ray and answered unbounded.
        {"ray and no point",
         ZLM_MAX,
         {0, 57, 0},
         {0, 0, 0},
         {kInf, kInf, kInf},
         {{'G', 33, 0, {0, 1, 2}}, {'E', -1, 0, {3, 0, -4}}, {'R', -2, 1, {-3, 0, 4}}},
         {ZLM_STAT_INFEASIBLE, ZLM_STAT_INForUNBD}},
        // x4 lowers the cost without limit; -8 x1 >= 1 with x1 >= -5 and
        // the two copies of one row (in [55, 56] and <= 0) have no point.
        // The barrier on the dual presolve forms found that dual
        // infeasible, which was turned into "unbounded".
        {"ray and no point, dual formed",
         ZLM_MIN,
         {0, 0, 0, -2},
         {-5, 0, 0, 0},
         {kInf, kInf, kInf, kInf},
         {{'R', 55, 1, {4, 5, -2, 2}}, {'G', 31, 0, {0, 2, 0, 4}}, {'G', 1, 0, {-8, 0, 0, 0}},
          {'L', 0, 0, {4, 5, -2, 2}}},
         {ZLM_STAT_INFEASIBLE, ZLM_STAT_INForUNBD}},
        // The same ray beside a point: unbounded, or the weaker claim.
        {"ray and a point",
         ZLM_MAX,
         {0, 57, 0},
         {0, 0, 0},
         {kInf, kInf, kInf},
         {{'G', 33, 0, {0, 1, 2}}, {'E', -1, 0, {3, 0, -4}}},
         {ZLM_STAT_UNBOUNDED, ZLM_STAT_INForUNBD}},
    };
    struct road {
        const char* name;
        int preind, predual;
        bool crossover;
    } roads[] = {
        {"alone, presolve off", 0, 0, false}, {"alone", 1, 0, false},       {"crossover", 1, 0, true},
        {"alone, dual formed", 1, 1, false},  {"crossover, dual formed", 1, 1, true},
    };
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_BARDISPLAY, 0);
    for (const model& m : models) {
        for (const road& r : roads) {
            SCOPED_TRACE(std::string(m.what) + ", " + r.name);
            ZLMsetintparam(env, ZLM_PARAM_PREIND, r.preind);
            ZLMsetintparam(env, ZLM_PARAM_PREDUAL, r.predual);
            ZLMLPptr lp = build(env, m);
            ASSERT_EQ(r.crossover ? ZLMhybbaropt(env, lp, 'p') : ZLMbaropt(env, lp), 0);
            const int stat = ZLMgetstat(env, lp);
            bool allowed = false;
            for (int a : m.allowed) allowed |= stat == a;
            EXPECT_TRUE(allowed) << "status " << stat;
            ZLMfreeprob(env, &lp);
        }
    }
    ZLMcloseZELMO(&env);
}

// An unbounded maximization (a cost ray beside a point) whose last
// iterates break down: the homogeneous point's objectives end with neither
// sign that proves anything (c x > 0, b y < 0), which was read as a proof
// of infeasibility. Drawn by the random LP bench and shrunk.
const char* const kNeitherRay =
    "Maximize\n"
    " obj: - 24 x1 - 58 x2 + 7.01 x3 + 5 x6 + 21 x8 - 8.035 x10 + 4 x11 - 2 x12\n"
    "Subject To\n"
    " c1:  - 3 x7  = 3\n"
    " c2:  - 2 x1 + 6 x7 + 3 x12 + 2 x13 >= -15\n"
    " c3:  5 x1 - 2 x11 + 2 x13 - x14  = 8\n"
    " c4:  x1 + x11 - x12 >= -4\n"
    " c5:  x1 + 6 x5 <= -7\n"
    " c6:  - 3 x3 + x8 - 2 x12 + 2 x13 >= -3\n"
    " c7:  8 x1 - 3 x12 + 3 x13 - x15  = 18\n"
    " c8:  x4 - 3 x9 - 3 x12 + 3 x13  = -14\n"
    " c9:  - 900 x10 <= -3492\n"
    " c10: - 7 x3 - 8 x5 + 2 x12 - 2 x13 >= 23\n"
    " c11: - 6 x5 - 3 x11 - 4 x12 + 7 x13 - x16  = 12\n"
    " c12: x6 - 2 x9 - 4 x11 + 4 x13 >= -12\n"
    " c13: - 0.002 x3 + 0.007 x10 >= 0.03\n"
    " c14: 2 x11 - 2 x13 - x17  = -2\n"
    " c15: 6 x9  = 18\n"
    " c16: 8 x2 - 5 x8 - 6 x9 >= 50\n"
    " c17: 6 x6 + 3 x12 - 3 x13  = 0\n"
    " c18: - 9 x7 - 8 x10 - 3 x13 <= -23\n"
    " c19: 3 x2 + 5 x3 + 5 x4 + x5 + x8 - x18  = -17\n"
    " c20: - 4 x1 - 2 x13 <= -8\n"
    "Bounds\n"
    "      x1 Free\n"
    "      x2 >= 5\n"
    "      x3 Free\n"
    "      x4 = -5\n"
    "      x5 = -2\n"
    " 0 <= x6 <= 2\n"
    "      x7 >= -1\n"
    "      x8 >= -4\n"
    " -Inf <= x10 <= 4\n"
    " 0 <= x14 <= 5\n"
    "-2 <= x15 <= 0\n"
    "-1 <= x16 <= 0\n"
    " 0 <= x17 <= 3\n"
    "-3 <= x18 <= 0\n"
    "End\n";

TEST(BarrierVerdicts, APointOfNeitherRayProvesNoInfeasibility) {
    const std::string path = testing::TempDir() + "barrier_neither_ray.lp";
    {
        std::ofstream out(path);
        out << kNeitherRay;
    }
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "neither");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMprimopt(env, lp), 0);
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_UNBOUNDED);
    ASSERT_EQ(ZLMbaropt(env, lp), 0);
    EXPECT_NE(ZLMgetstat(env, lp), ZLM_STAT_INFEASIBLE);
    EXPECT_NE(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    std::remove(path.c_str());
}

// min c x over x1 + x2 + x3 + x4 >= r1, x1 - x2 <= 2, x2 + 2 x3 + 3 x4 >= r3,
// costs near 100 and optima near 1000, with the constant set so that the
// optimum the caller sees is 0.5. The self-dual form judged its gap against
// the objective without the constant and stopped 2.5e-6 (relative) away.
TEST(BarrierVerdicts, AnOptimumHoldsItsValueWithAConstantThatCancelsIt) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    for (int k = 0; k < 40; ++k) {
        SCOPED_TRACE("draw " + std::to_string(k));
        ZLMLPptr lp = ZLMcreateprob(env, &st, "constant");
        const double obj[4] = {97.0 + k, 203.0 - k, 151.0 + 2 * k, 88}, lb[4] = {0, 0, 0, 0};
        const double ub[4] = {kInf, kInf, kInf, kInf};
        ASSERT_EQ(ZLMnewcols(env, lp, 4, obj, lb, ub, nullptr, nullptr), 0);
        const double rhs[3] = {10.0 + k % 3, 2, 8.0 + k % 5};
        const char sense[3] = {'G', 'L', 'G'};
        const int beg[3] = {0, 4, 6}, ind[9] = {0, 1, 2, 3, 0, 1, 1, 2, 3};
        const double val[9] = {1, 1, 1, 1, 1, -1, 1, 2, 3};
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 3, 9, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMdualopt(env, lp), 0);
        double simplex = 0, barrier = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &simplex), 0);
        ASSERT_EQ(ZLMchgobjoffset(env, lp, 0.5 - simplex), 0);
        ASSERT_EQ(ZLMbaropt(env, lp), 0);
        ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
        ASSERT_EQ(ZLMgetobjval(env, lp, &barrier), 0);
        EXPECT_NEAR(barrier, 0.5, 1e-7);
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
}

// A bounded model (x20 and the free x22 held by rows of entries near
// 1e-11, whose costs are 2.4e-10 and 5.4e-5), scaling off: the self-dual
// form met the optimum, ran on, and its iterates diverged until tau /
// kappa fell, which the signs of its objectives read as a primal ray (the
// dual infeasible, status 4). That x broke the rows' recession cone; a ray
// that does not hold it proves nothing, and the barrier answers with the
// best point it has, from which the crossover reaches the optimum.
const char* const kDivergedRun =
    "Minimize\n"
    " obj: 0.000021000000000000002 x1 + 2.00000000002 x2 + 4 x3 - 44 x4\n"
    "      + 0.999994 x5 + 8 x6 - 6 x7 + 8e-11 x8 - 1.99999999996 x9\n"
    "      + 2.99999999992 x10 + 0.000042 x11 - 3 x12 - 24 x13 - 5 x14\n"
    "      + 170.0000036 x15 - 2.000036 x16 + 0.000036000324999999997 x17 - 2 x18\n"
    "      - 2.4e-10 x20 - 4 x21 - 0.00005400024 x22 + 15 x23 - 17.99999996436 x24\n"
    "      + 29.99999999994 x25 + 2.0000000000000002e-11 x26 + 3 x27\n"
    "      - 1.99997000025 x28 - 0.000036 x29 - 12.999999999989999 x31 - 15.0042 x32\n"
    "Subject To\n"
    " c1:  1e-7 x2 - 5 x8  = -9.9999992\n"
    " c2:  - 0.000004 x1 + 0.000001 x5 - 0.000007 x11 - 0.000006 x17 + 0.000009 x22\n"
    "      - 0.0000049999999999999996 x28 + 0.000006 x29 <= 4.00004\n"
    " c3:  0.01 x4 - 0.08 x11 - 0.06 x18 + 0.04 x21 - 0.06 x30 + 0.05 x31 <= -0.26\n"
    " c4:  - 8000 x6 - 8000 x9 + 7000 x16 - 4000 x21 + 8000 x25 + 3000 x30 >= 19000\n"
    " c5:  6e-7 x1 - 7 x12 - 40 x15 + 7e-12 x17 - 3 x23 - 3 x24 - x33\n"
    "       = -420.9999988\n"
    " c6:  2 x4 - 2 x6 + 9 x12 + x14 - 9e-7 x15 + 0.000003 x16 - 9e-11 x17\n"
    "      - 9.000000000000001e-9 x24 + 5 x32 - x34  = 46.999985036\n"
    " c7:  9000 x6 - 4000 x12 - 5000 x19 - 6000 x25 <= -45080\n"
    " c8:  - 4000 x3 + 6.000000000000001e-8 x17 + 1e-7 x21 + x22 >= -20000\n"
    " c9:  - 2e-11 x2 - 8e-11 x8 - 4e-11 x9 + 8e-11 x10 + 6e-11 x24 + 4e-11 x26\n"
    "      + 6.999999999999999e-11 x28 - 1e-11 x31  = -3.3e-10\n"
    " c10: - 6 x2 + 6 x5 + 0.6000000000000001 x11 - 3 x13 - 2 x24 + 5 x25 - 600 x28\n"
    "      + 6 x30 - x35  = -2450.8\n"
    " c11: 6 x4 + x7 + 4 x13 + 5 x15 + 0.000004 x16 + 6 x24 - 8 x25 + 3 x31\n"
    "      + 0.0007 x32 <= 9.002092000000006\n"
    " c12: - 4e-9 x1 - 2e-9 x9 - 2e-9 x17 - 3.0000000000000004e-9 x22 >= -4e-9\n"
    " c13: - 4e-11 x20 - 4e-11 x22 - 4.9999999999999995e-11 x24 - 1e-11 x25\n"
    "      + 1e-11 x26 - 3e-11 x28 >= -8.000000000000001e-11\n"
    " c14: - 2 x14  = 8\n"
    " c15: <= 3\n"
    " c16: 3 x25 <= 14\n"
    " c17: 4 x17 <= 0\n"
    "Bounds\n"
    "-1 <= x1 <= 2\n"
    "      x2 >= 5\n"
    "      x3 >= 5\n"
    "      x4 = 1\n"
    "-5 <= x5 <= 2\n"
    "      x6 Free\n"
    "      x7 >= -1\n"
    "      x8 Free\n"
    "      x9 = -2\n"
    "      x10 = -4\n"
    "      x11 = -3\n"
    "      x12 = 4\n"
    "      x13 Free\n"
    "-4 <= x14 <= -1\n"
    " 2 <= x15 <= 10\n"
    " -Inf <= x16 <= 0\n"
    "      x17 = 0\n"
    " 0 <= x18 <= 8\n"
    "      x20 >= 4\n"
    " -Inf <= x21 <= 0\n"
    "      x22 Free\n"
    "-3 <= x23 <= 3\n"
    "      x24 = -4\n"
    " 4 <= x25 <= 5\n"
    " -Inf <= x26 <= 5\n"
    " 1 <= x27 <= 6\n"
    "      x28 = 4\n"
    " 3 <= x29 <= 9\n"
    "      x30 Free\n"
    "-4 <= x31 <= 0\n"
    "      x32 >= 3\n"
    "-2 <= x33 <= 0\n"
    "      x34 = 0\n"
    "-1 <= x35 <= 0\n"
    "End\n";

TEST(BarrierVerdicts, ADivergedRunProvesNoDualInfeasibility) {
    const std::string path = testing::TempDir() + "barrier_diverged_run.lp";
    {
        std::ofstream out(path);
        out << kDivergedRun;
    }
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "diverged");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(ZLMprimopt(env, lp), 0);
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    double simplex = 0.0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &simplex), 0);
    ZLMsetintparam(env, ZLM_PARAM_ADVIND, 0);
    ASSERT_EQ(ZLMbaropt(env, lp), 0);
    const int alone = ZLMgetstat(env, lp);
    // Without the mend: status 4.
    EXPECT_TRUE(alone == ZLM_STAT_OPTIMAL || alone == ZLM_STAT_NUM_BEST) << alone;
    ASSERT_EQ(ZLMhybbaropt(env, lp, 'p'), 0);
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    double crossed = 0.0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &crossed), 0);
    EXPECT_NEAR(crossed, simplex, 1e-6 * (1.0 + std::fabs(simplex)));
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

// x4 falls with its cost and only the equation c20, of entries near 1e-9,
// holds it (at 9, with x1 at 0): the optimum is -234. The barrier, scaling
// off, ran along x4 and read a ray from a direction that broke c20 by its
// whole terms, which an absolute share of a unit step could not see on
// entries that small: status 4 for a model with an optimum.
const char* const kTinyEquationHolds =
    "Minimize\n"
    " obj: 71.66647063958362 x1 + 5.000000016 x4 + 55.800000000036 x8\n"
    "Subject To\n"
    " c9:  - x1 - 9 x8 >= 35\n"
    " c20: - 6.666666666666667e-9 x1 + 4e-9 x4  = 3.600000000000001e-8\n"
    "Bounds\n"
    " 0 <= x1 <= 3.6\n"
    " -Inf <= x4 <= 9\n"
    "-5 <= x8 <= -4\n"
    "End\n";

TEST(BarrierVerdicts, ARowOfTinyEntriesIsNoRayToDirectionsThatBreakIt) {
    const std::string path = testing::TempDir() + "barrier_tiny_equation.lp";
    {
        std::ofstream out(path);
        out << kTinyEquationHolds;
    }
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "tiny_equation");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ZLMsetintparam(env, ZLM_PARAM_ADVIND, 0);
    ASSERT_EQ(ZLMbaropt(env, lp), 0);
    const int alone = ZLMgetstat(env, lp);
    // Without the mend: status 4, with the crossover too.
    EXPECT_TRUE(alone == ZLM_STAT_OPTIMAL || alone == ZLM_STAT_NUM_BEST) << alone;
    ASSERT_EQ(ZLMhybbaropt(env, lp, 'p'), 0);
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    double crossed = 0.0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &crossed), 0);
    EXPECT_NEAR(crossed, -234.0, 1e-6 * 234.0);
    const lptest::lp_model_data data(env, lp);
    std::vector<double> x(data.n, 0.0);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
    EXPECT_LE(data.row_violation(x), 1e-6);
    EXPECT_LE(data.bound_violation(x), 1e-6);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
