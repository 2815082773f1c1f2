// The presolved problem of a MIP written as a file: the MIP presolve's
// reduced problem, whose optimum plus the returned objective offset is the
// model's own, while the model itself is left as it was. A QP aimed at
// global optimality is written as the MIQP it is searched as.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

TEST(PresolveWriteMip, ReducedMiplibModelsKeepTheirOptima) {
    const std::vector<miplib_model> models = miplib_models(miplib_quick_models());
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        const std::string file = ::testing::TempDir() + "presolved_" + m.name + ".sav";
        double offset = NAN;
        int cols = 0, reduced_cols = 0;
        bool unreduced = false;
        // The writer presolves, writes, and leaves the model and the
        // parameters it touched as they were: the model still solves to
        // its optimum.
        const search_run original = solve_search(
            [&](ZLMENVptr env, ZLMLPptr lp) {
                ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                cols = ZLMgetnumcols(env, lp);
                const int rc = ZLMpreslvwrite(env, lp, file.c_str(), &offset);
                if (rc == ZLMERR_PRESLV_NO_PROB) {
                    // Only a presolve that reduces nothing leaves no problem to
                    // write.
                    ASSERT_EQ(ZLMpresolve(env, lp, ZLM_ALG_AUTOMATIC), 0);
                    int prestat = -1;
                    ASSERT_EQ(ZLMgetprestat(env, lp, &prestat, nullptr, nullptr, nullptr, nullptr), 0);
                    EXPECT_EQ(prestat, 0);
                    ASSERT_EQ(ZLMfreepresolve(env, lp), 0);
                    unreduced = true;
                } else {
                    ASSERT_EQ(rc, 0);
                }
                int reduce = -1, prelinear = -1;
                ZLMgetintparam(env, ZLM_PARAM_REDUCE, &reduce);
                ZLMgetintparam(env, ZLM_PARAM_PRELINEAR, &prelinear);
                EXPECT_EQ(reduce, 3);
                EXPECT_EQ(prelinear, 1);
                EXPECT_EQ(ZLMgetnumcols(env, lp), cols);
            });
        ASSERT_EQ(original.rc, 0);
        EXPECT_NEAR(original.objective, m.optimum,
                    1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
        EXPECT_TRUE(mip_check_answer_file(path, original.x, m.optimum, m.digits).ok);
        if (unreduced) continue;
        ASSERT_FALSE(std::isnan(offset));
        const search_run reduced = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), nullptr), 0);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
            reduced_cols = ZLMgetnumcols(env, lp);
            // Still a MIP: the presolve kept the integer columns' types.
            EXPECT_NE(ZLMgetnumint(env, lp) + ZLMgetnumbin(env, lp), 0);
        });
        ASSERT_EQ(reduced.rc, 0);
        EXPECT_TRUE(reduced.stat == ZLMMIP_OPTIMAL || reduced.stat == ZLMMIP_OPTIMAL_TOL) << reduced.stat;
        EXPECT_NEAR(reduced.objective + offset, m.optimum,
                    1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
        EXPECT_LE(reduced_cols, cols);
        std::remove(file.c_str());
    }
}

// min x1 + x2 + x3 - x0^2 with x0 + x1 >= 1, x1 + x3 <= 5, x0, x1 in
// [0, 2], x2 = 3, x3 in [0, 4]: a nonconvex QP whose optimum -1 lies at
// x0 = 2. At optimality target 3 the writer once answered 1811; it now
// presolves the MIQP the search would take and writes that, the caller's
// problem staying a QP.
TEST(PresolveWriteMip, AQpAtGlobalOptimalityIsWrittenAsAMiqp) {
    const std::string model = ::testing::TempDir() + "global_qp.lp";
    const std::string file = ::testing::TempDir() + "global_qp.sav";
    {
        std::ofstream out(model);
        out << "Minimize\n obj: x1 + x2 + x3 + [ - 2 x0 ^ 2 ] / 2\nSubject To\n c1: x0 + x1 >= 1\n"
               " c2: x1 + x3 <= 5\nBounds\n 0 <= x0 <= 2\n 0 <= x1 <= 2\n x2 = 3\n 0 <= x3 <= 4\nEnd\n";
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "qp");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, model.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMgetprobtype(env, lp), ZLMPROB_QP);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_OPTIMALITYTARGET, 3), 0);
    double offset = NAN;
    ASSERT_EQ(ZLMpreslvwrite(env, lp, file.c_str(), &offset), 0);
    EXPECT_EQ(ZLMgetprobtype(env, lp), ZLMPROB_QP);
    EXPECT_EQ(ZLMgetnumcols(env, lp), 4);
    ZLMLPptr reduced = ZLMcreateprob(env, &status, "reduced");
    ASSERT_EQ(ZLMreadcopyprob(env, reduced, file.c_str(), nullptr), 0);
    const int type = ZLMgetprobtype(env, reduced);
    EXPECT_TRUE(type == ZLMPROB_MILP || type == ZLMPROB_MIQP) << type;
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZLMmipopt(env, reduced), 0);
    double value = NAN;
    ASSERT_EQ(ZLMgetobjval(env, reduced, &value), 0);
    EXPECT_NEAR(value + offset, -1.0, 1e-6);
    ZLMfreeprob(env, &reduced);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    std::remove(model.c_str());
    std::remove(file.c_str());
}

}  // namespace
}  // namespace zelmo::miptest
