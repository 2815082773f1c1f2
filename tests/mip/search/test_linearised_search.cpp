// A problem with general constraints is searched through a rewritten copy:
// the caller's MIP starts go with it, complete ones completed over the
// columns the rewriting adds, so that they are checked, repaired or refused
// as on any other problem. Before, the copy held no starts and every start
// of such a problem was silently ignored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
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

// Populate on a problem with general constraints fills the caller's pool
// from the rewritten copy's search, which runs each phase as the caller's
// populate asked: at intensity 4 every integer assignment the model admits
// is there, as for the same model written with rows alone, and the status
// is populate's own. The copy once had pool settings of its own, so its
// search took the second phase for an optimization and stopped at the
// optimum (101), and only its incumbent came back: one solution where the
// model has seven.
struct populated {
    int rc = -1, stat = 0;
    std::vector<std::vector<double>> pool;
};

populated populate_all(const std::function<void(ZLMENVptr, ZLMLPptr)>& build, int ncols, int threads) {
    populated out;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return out;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
    ZLMsetintparam(env, ZLM_PARAM_SOLNPOOLINTENSITY, 4);
    ZLMsetintparam(env, ZLM_PARAM_POPULATELIM, 1000);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "populated");
    build(env, lp);
    out.rc = ZLMpopulate(env, lp);
    out.stat = ZLMgetstat(env, lp);
    const int count = out.rc == 0 ? ZLMgetsolnpoolnumsolns(env, lp) : 0;
    for (int k = 0; k < count; ++k) {
        std::vector<double> x(static_cast<std::size_t>(ncols));
        if (ZLMgetsolnpoolx(env, lp, k, x.data(), 0, ncols - 1) == 0) out.pool.push_back(x);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return out;
}

// The distinct values the pool gives the columns listed.
std::size_t integer_parts(const populated& p, const std::vector<int>& integers) {
    std::set<std::vector<long>> parts;
    for (const std::vector<double>& x : p.pool) {
        std::vector<long> part;
        for (int j : integers) part.push_back(std::lround(x[j]));
        parts.insert(part);
    }
    return parts.size();
}

TEST(LinearisedSearch, PopulateFillsThePoolAsTheRowFormDoes) {
    // min x over z1..z3 binary, x in [0, 10]: z_i on forces x >= i, and at
    // least one z is on. Seven assignments of the z; x = the largest i on.
    const auto indicators = [](ZLMENVptr env, ZLMLPptr lp) {
        const double obj[] = {0, 0, 0, 1}, lb[] = {0, 0, 0, 0}, ub[] = {1, 1, 1, 10};
        ZLMnewcols(env, lp, 4, obj, lb, ub, "BBBC", nullptr);
        const int zs[] = {0, 1, 2}, beg = 0;
        const double ones[] = {1, 1, 1}, one = 1;
        const char ge = 'G';
        ZLMaddrows(env, lp, 0, 1, 3, &one, &ge, &beg, zs, ones, nullptr, nullptr);
        const int xcol = 3;
        const double unit = 1;
        for (int i = 0; i < 3; ++i) ZLMaddindconstr(env, lp, i, 0, 1, i + 1.0, 'G', &xcol, &unit, nullptr);
    };
    const auto big_m = [](ZLMENVptr env, ZLMLPptr lp) {
        const double obj[] = {0, 0, 0, 1}, lb[] = {0, 0, 0, 0}, ub[] = {1, 1, 1, 10};
        ZLMnewcols(env, lp, 4, obj, lb, ub, "BBBC", nullptr);
        const int zs[] = {0, 1, 2}, beg = 0;
        const double ones[] = {1, 1, 1}, one = 1, zero = 0;
        const char ge = 'G';
        ZLMaddrows(env, lp, 0, 1, 3, &one, &ge, &beg, zs, ones, nullptr, nullptr);
        for (int i = 0; i < 3; ++i) {
            const int ind[] = {3, i};
            const double val[] = {1, -(i + 1.0)};
            ZLMaddrows(env, lp, 0, 1, 2, &zero, &ge, &beg, ind, val, nullptr, nullptr);
        }
    };
    const auto indicator_holds = [](const std::vector<double>& x) {
        bool ok = x[0] + x[1] + x[2] >= 1 - 1e-6 && x[3] >= -1e-6 && x[3] <= 10 + 1e-6;
        for (int i = 0; i < 3; ++i) ok = ok && (x[i] < 0.5 || x[3] >= i + 1 - 1e-6);
        return ok;
    };
    // y = max(x0, x1) over integers x0, x1 in [0, 2], min y - x0 - x1:
    // nine assignments.
    const auto maximum = [](ZLMENVptr env, ZLMLPptr lp) {
        const double obj[] = {-1, -1, 1}, lb[] = {0, 0, -1e20}, ub[] = {2, 2, 1e20};
        ZLMnewcols(env, lp, 3, obj, lb, ub, "IIC", nullptr);
        const int args[] = {0, 1}, argbeg[] = {0, 1};
        const double ones[] = {1, 1};
        ZLMEaddmaxexpr(env, lp, 2, 2, 2, argbeg, -1e20, args, ones, nullptr);
    };
    const auto maximum_holds = [](const std::vector<double>& x) {
        return std::fabs(x[2] - std::max(x[0], x[1])) <= 1e-6;
    };
    // y = f(x), f through (0, 0), (2, 2) and (4, 0), over an integer x in
    // [0, 4] and a binary b with x + 4 b <= 6, max y: five values of x
    // with b off, three with b on.
    const auto piecewise = [](ZLMENVptr env, ZLMLPptr lp) {
        const double obj[] = {0, -1, 0}, lb[] = {0, -1e20, 0}, ub[] = {4, 1e20, 1};
        ZLMnewcols(env, lp, 3, obj, lb, ub, "ICB", nullptr);
        const int ind[] = {0, 2}, beg = 0;
        const double val[] = {1, 4}, six = 6;
        const char le = 'L';
        ZLMaddrows(env, lp, 0, 1, 2, &six, &le, &beg, ind, val, nullptr, nullptr);
        const double bx[] = {0, 2, 4}, by[] = {0, 2, 0};
        ZLMaddpwl(env, lp, 1, 0, 1, -1, 3, bx, by, nullptr);
    };
    const auto piecewise_holds = [](const std::vector<double>& x) {
        const double f = x[0] <= 2 ? x[0] : 4 - x[0];
        return std::fabs(x[1] - f) <= 1e-6 && x[0] + 4 * x[2] <= 6 + 1e-6;
    };
    // y = f(x) with slopes 1/3 and -5 either side of (1, 6), x in [-2, 3],
    // -2 x + y <= -10 (so x = 3, y = -4), an integer z in [0, 3] and
    // min -4 z + 4 x + 5 y: four values of z. The copy's search met x 3e-7
    // below 3 and y 1e-7 below -4, within the rows' tolerance; f was held
    // to 1e-6 alone, with no regard to the slope of 5 that moves it by
    // 1.5e-6, so the caller's check refused 14 of the 16 points of a larger
    // random draw (2 of 4 here) under the populated status.
    const auto steep = [](ZLMENVptr env, ZLMLPptr lp) {
        const double obj[] = {-4, 4, 5}, lb[] = {0, -2, -20}, ub[] = {3, 3, 20};
        ZLMnewcols(env, lp, 3, obj, lb, ub, "ICC", nullptr);
        const int ind[] = {1, 2}, beg = 0;
        const double val[] = {-2, 1}, rhs = -10;
        const char le = 'L';
        ZLMaddrows(env, lp, 0, 1, 2, &rhs, &le, &beg, ind, val, nullptr, nullptr);
        const double bx[] = {1}, by[] = {6};
        ZLMaddpwl(env, lp, 2, 1, 1.0 / 3.0, -5, 1, bx, by, nullptr);
    };
    const auto steep_holds = [](const std::vector<double>& x) {
        const double f = x[1] <= 1 ? 6 + (x[1] - 1) / 3 : 6 - 5 * (x[1] - 1);
        return std::fabs(x[2] - f) <= 1e-5 && -2 * x[1] + x[2] <= -10 + 1e-5;
    };
    const struct {
        const char* what;
        std::function<void(ZLMENVptr, ZLMLPptr)> build, rows;
        std::function<bool(const std::vector<double>&)> holds;
        int ncols;
        std::vector<int> integers;
        std::size_t parts;
    } cases[] = {
        {"indicators", indicators, big_m, indicator_holds, 4, {0, 1, 2}, 7},
        {"maximum", maximum, nullptr, maximum_holds, 3, {0, 1}, 9},
        {"piecewise-linear", piecewise, nullptr, piecewise_holds, 3, {0, 2}, 8},
        {"piecewise-linear, steep piece", steep, nullptr, steep_holds, 3, {0}, 4},
    };
    for (const auto& c : cases) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            const populated p = populate_all(c.build, c.ncols, threads);
            ASSERT_EQ(p.rc, 0);
            EXPECT_EQ(p.stat, ZLMMIP_OPTIMAL_POPULATED);
            for (const std::vector<double>& x : p.pool) EXPECT_TRUE(c.holds(x));
            EXPECT_EQ(integer_parts(p, c.integers), c.parts);
            if (!c.rows) continue;
            const populated r = populate_all(c.rows, c.ncols, threads);
            ASSERT_EQ(r.rc, 0);
            EXPECT_EQ(r.stat, p.stat);
            EXPECT_EQ(integer_parts(r, c.integers), integer_parts(p, c.integers));
            EXPECT_EQ(r.pool.size(), p.pool.size());
        }
    }
}

}  // namespace

namespace {

// min c y + z with y = max(x0, x1), x0 + x1 >= 5, z >= y - 3, x0 and x1
// integers in [0, 8]. A complete start puts y a few 1e-7 off its function,
// within the copy's feasibility tolerance, on either side; the answer comes
// back through the restore onto the caller's columns. The reported
// objective is the caller's at the reported point (never better than the
// point is worth), and the bound claimed with it lies on its side.
TEST(LinearisedSearch, AnswerIsReportedAtTheObjectiveOfTheRestoredPoint) {
    struct offset_case {
        const char* what;
        double cost;    // of y
        double offset;  // of y from max(x0, x1) in the start
    };
    const offset_case cases[] = {
        {"costed result under its function", 1000, -5e-7},
        {"costed result over its function", 1000, 5e-7},
        {"free result over its function", 0, 5e-7},
        {"free result under its function", 0, -5e-7},
    };
    for (const offset_case& c : cases) {
        SCOPED_TRACE(c.what);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetlongparam(env, ZLM_PARAM_INTSOLLIM, 1);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "maximum");
        const double obj[] = {0, 0, c.cost, 1}, lb[] = {0, 0, -1e20, 0}, ub[] = {8, 8, 1e20, 1e20};
        ASSERT_EQ(ZLMnewcols(env, lp, 4, obj, lb, ub, "IICC", nullptr), 0);
        const int ind[] = {0, 1, 3, 2}, beg[] = {0, 2};
        const double val[] = {1, 1, 1, -1}, rhs[] = {5, -3};
        const char sense[] = {'G', 'G'};
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        const int args[] = {0, 1}, argbeg[] = {0, 1};
        const double ones[] = {1, 1};
        ASSERT_EQ(ZLMEaddmaxexpr(env, lp, 2, 2, 2, argbeg, -1e20, args, ones, nullptr), 0);
        const int sind[] = {0, 1, 2, 3}, effort = ZLM_MIPSTART_CHECKFEAS;
        const double y = 3 + c.offset;
        const double sval[] = {3, 2, y, std::max(0.0, y - 3)};
        ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, 4, beg, sind, sval, &effort, nullptr), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        double v = 0, bound = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &v), 0);
        ASSERT_EQ(ZLMgetbestobjval(env, lp, &bound), 0);
        std::vector<double> x(4);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 3), 0);
        EXPECT_NEAR(x[2], std::max(x[0], x[1]), 1e-6);
        EXPECT_GE(x[3], x[2] - 3 - 1e-6);
        const double at_point = c.cost * x[2] + x[3];
        EXPECT_GE(v, at_point - 1e-9) << "x = " << x[0] << ' ' << x[1] << ' ' << x[2] << ' ' << x[3];
        EXPECT_NEAR(v, at_point, 1e-6);
        EXPECT_LE(bound, v + 1e-9);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
