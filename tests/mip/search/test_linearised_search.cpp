// A problem with general constraints is searched through a rewritten copy:
// the caller's MIP starts go with it, complete ones completed over the
// columns the rewriting adds, so that they are checked, repaired or refused
// as on any other problem. Before, the copy held no starts and every start
// of such a problem was silently ignored.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

struct start_case {
    const char* what;
    int effort;
    std::vector<int> ind;
    std::vector<double> val;
    const char* message;  // the start's line in the log
};

void append(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

// min -y - 0.1 z with y = min(x0, x1), x0 + x1 + z <= 10, x0 and x1
// integers in [0, 8], z in [0, 5]. The start x0 = 3, x1 = 4 gives y = 3 and
// z = 3 at best: objective -3.3.
TEST(LinearisedSearch, MipStartsOfAProblemWithGeneralConstraintsAreProcessed) {
    const start_case cases[] = {
        {"complete and feasible, checked", ZLM_MIPSTART_CHECKFEAS, {0, 1, 2, 3}, {3, 4, 3, 3},
         "MIP start 'm1' defined solution with objective -3.3000.\n"},
        {"complete, y not the minimum", ZLM_MIPSTART_CHECKFEAS, {0, 1, 2, 3}, {3, 4, 4, 2},
         "MIP start 'm1' defined no solution.\n"},
        {"partial, repaired", ZLM_MIPSTART_REPAIR, {0, 1}, {3, 4},
         "MIP start 'm1' defined solution with objective -3.3000.\n"},
        {"partial, integers fixed", ZLM_MIPSTART_SOLVEFIXED, {0, 1}, {3, 4},
         "MIP start 'm1' defined solution with objective -3.3000.\n"},
    };
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.what);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        std::string log;
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
        ZLMgetchannels(env, &results, &warning, &error, &logc);
        ZLMaddfuncdest(env, results, &log, append);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 3);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        // The incumbent is what the start gave.
        ZLMsetlongparam(env, ZLM_PARAM_INTSOLLIM, 1);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "minimum");
        const double obj[] = {0, 0, -1, -0.1}, lb[] = {0, 0, -1e20, 0}, ub[] = {8, 8, 1e20, 5};
        ASSERT_EQ(ZLMnewcols(env, lp, 4, obj, lb, ub, "IICC", nullptr), 0);
        const int ind[] = {0, 1, 3}, beg = 0;
        const double val[] = {1, 1, 1}, rhs = 10;
        const char sense = 'L';
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, 3, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
        const int args[] = {0, 1}, argbeg[] = {0, 1};
        const double ones[] = {1, 1};
        ASSERT_EQ(ZLMEaddminexpr(env, lp, 2, 2, 2, argbeg, 1e20, args, ones, nullptr), 0);
        ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, static_cast<int>(c.ind.size()), &beg, c.ind.data(), c.val.data(),
                                  &c.effort, nullptr),
                  0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        EXPECT_NE(log.find("Processing 1 MIP starts.\n"), std::string::npos) << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        double v = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &v), 0);
        std::vector<double> x(4);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 3), 0);
        // Whatever found it, the answer holds on the caller's columns.
        EXPECT_NEAR(x[2], std::min(x[0], x[1]), 1e-6);
        EXPECT_LE(x[0] + x[1] + x[3], 10 + 1e-6);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

// min -z - 0.1 x over x, y in [0, 10] with z -> (x + y = 5) only if, that
// is, x + y = 5 forces z on, and z off asks x + y to miss 5 by the
// converse's gap of 1e-3. A complete start is completed over the binaries
// that split the converse, one for each side: both 0 beside an indicator
// that is on, else the one of the side the row fails on. Once they took
// their values from the row alone: beside z on one of them came out 1
// against their row, and at a value that meets 5 + 1e-3 only to the
// tolerance both stayed 0; either start was refused.
TEST(LinearisedSearch, CompleteStartsAtAnOnlyIfEqualityAreAccepted) {
    const start_case cases[] = {
        {"z on, the row failing", ZLM_MIPSTART_CHECKFEAS, {0, 1, 2}, {1, 8, 0},
         "MIP start 'm1' defined solution with objective -1.8000.\n"},
        {"z off, the row missed by the gap less 1e-9", ZLM_MIPSTART_CHECKFEAS, {0, 1, 2}, {0, 5.001 - 1e-9, 0},
         "MIP start 'm1' defined solution with objective -0.5001.\n"},
        {"z off, the row missed by less than the gap", ZLM_MIPSTART_CHECKFEAS, {0, 1, 2}, {0, 5.0005, 0},
         "MIP start 'm1' defined no solution.\n"},
    };
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.what);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        std::string log;
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
        ZLMgetchannels(env, &results, &warning, &error, &logc);
        ZLMaddfuncdest(env, results, &log, append);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 3);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetlongparam(env, ZLM_PARAM_INTSOLLIM, 1);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "onlyif");
        const double obj[] = {-1, -0.1, 0}, lb[] = {0, 0, 0}, ub[] = {1, 10, 10};
        ASSERT_EQ(ZLMnewcols(env, lp, 3, obj, lb, ub, "BCC", nullptr), 0);
        const int lin[] = {1, 2};
        const double ones[] = {1, 1};
        ASSERT_EQ(ZLMEaddindconstr(env, lp, 0, 0, 2, 5, 'E', lin, ones, 2, nullptr), 0);
        const int beg = 0;
        ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, static_cast<int>(c.ind.size()), &beg, c.ind.data(), c.val.data(),
                                  &c.effort, nullptr),
                  0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
