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

// Every column bounded but the first, whose cost rises with it: no ray
// lowers the objective. One row's entries are 4e-9 and scaling is off; the
// self-dual form met the optimum, ran on, and its iterates diverged until
// tau / kappa fell, which was read as a primal ray (the dual infeasible).
// A ray that does not hold the rows' cone proves nothing: the barrier
// alone answers with the best point it has, and the crossover from it
// reaches an optimum that holds the rows.
TEST(BarrierVerdicts, ADivergedRunProvesNoDualInfeasibility) {
    const model m{"bounded",
                  ZLM_MIN,
                  {1555.3998040000001, 5.000000016, -890.24000001625, -353, -707, -893.24000001625},
                  {0, 3, -1, 1, 0, 0},
                  {kInf, 9, 7, 3, 3, 4},
                  {{'E', 1600, 0, {-500, 0, 300, 100, 200, 300}},
                   {'G', 1.6000000000000004e-8, 0, {0, 4e-9, -4e-9, 0, 0, -4e-9}}},
                  {}};
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    for (int preind : {1, 0}) {
        SCOPED_TRACE("presolve " + std::to_string(preind));
        ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
        ZLMLPptr lp = build(env, m);
        ASSERT_EQ(ZLMbaropt(env, lp), 0);
        const int alone = ZLMgetstat(env, lp);
        EXPECT_TRUE(alone == ZLM_STAT_OPTIMAL || alone == ZLM_STAT_NUM_BEST) << alone;
        ASSERT_EQ(ZLMhybbaropt(env, lp, 'p'), 0);
        ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
        double x[6] = {}, value = 0.0, sum = 0.0;
        ASSERT_EQ(ZLMgetx(env, lp, x, 0, 5), 0);
        ASSERT_EQ(ZLMgetobjval(env, lp, &value), 0);
        for (int j = 0; j < 6; ++j) {
            EXPECT_GE(x[j], m.lb[j] - 1e-6);
            EXPECT_LE(x[j], m.ub[j] + 1e-6);
            sum += m.obj[j] * x[j];
        }
        EXPECT_NEAR(value, sum, 1e-6 * (1 + std::fabs(sum)));
        double act[2] = {0, 0};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 6; ++j) act[i] += m.rows[i].a[j] * x[j];
        EXPECT_NEAR(act[0], 1600, 1e-6 * 1601);
        EXPECT_GE(act[1], 1.6000000000000004e-8 - 1e-6);
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
}

}  // namespace
