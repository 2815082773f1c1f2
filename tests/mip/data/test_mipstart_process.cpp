// MIP starts processed when a MIP optimization sets up: each start by its
// effort level, complete starts checked, partial or infeasible ones
// completed by a sub-solve, what they yield offered as incumbents and
// reported, and the limits and the check-only verdict that end the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mip/data/mipstart.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// min -5 x0 - 4 x1 - 3 x2 - y, x0 x1 binary, x2 integer in [0,3], y in
// [0,2.5]; 2 x0 + 3 x1 + x2 + y <= 5 and x0 + x1 + x2 <= 3. The optimum
// -12 is x = (1, 0, 2, 1).
void small_mip(ZLMENVptr env, ZLMLPptr lp) {
    const double obj[] = {-5, -4, -3, -1}, lb[] = {0, 0, 0, 0}, ub[] = {1, 1, 3, 2.5};
    const char type[] = {'B', 'B', 'I', 'C'};
    ASSERT_EQ(ZLMnewcols(env, lp, 4, obj, lb, ub, type, nullptr), 0);
    const double rhs[] = {5, 3};
    const char sense[] = {'L', 'L'};
    const int beg[] = {0, 4};
    const int ind[] = {0, 1, 2, 3, 0, 1, 2};
    const double val[] = {2, 3, 1, 1, 1, 1, 1};
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 2, 7, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
}

// One binary and one continuous column whose cost c the start pays in
// full: min c y + b, y in [0,1] with y >= 1 - b.
std::function<void(ZLMENVptr, ZLMLPptr)> costly(double c) {
    return [c](ZLMENVptr env, ZLMLPptr lp) {
        const double obj[] = {c, 1}, lb[] = {0, 0}, ub[] = {1, 1};
        const char type[] = {'C', 'B'};
        ASSERT_EQ(ZLMnewcols(env, lp, 2, obj, lb, ub, type, nullptr), 0);
        const double rhs[] = {1};
        const char sense[] = {'G'};
        const int beg[] = {0}, ind[] = {0, 1};
        const double val[] = {1, 1};
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    };
}

struct start {
    int effort;
    std::vector<int> ind;
    std::vector<double> val;
};

struct outcome {
    int rc = -1, stat = 0;
    bool has_incumbent = false;
    double objective = NAN;
    std::vector<double> x;
    std::string log;
    mip_answer answer;
    // After the run: the starts as dense vectors with their levels, and the
    // pool's solutions.
    std::vector<std::vector<double>> starts, pooled;
    std::vector<int> efforts;
};

void read_back(ZLMENVptr env, ZLMLPptr lp, outcome& o) {
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnummipstarts(env, lp);
    if (m > 0) {
        int nz = 0, surplus = 0;
        ZLMgetmipstarts(env, lp, &nz, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 0, m - 1);
        std::vector<int> beg(m), ind(-surplus), eff(m);
        std::vector<double> val(-surplus);
        EXPECT_EQ(ZLMgetmipstarts(env, lp, &nz, beg.data(), ind.data(), val.data(), eff.data(), -surplus, &surplus,
                                  0, m - 1),
                  0);
        beg.push_back(nz);
        for (int i = 0; i < m; ++i) {
            std::vector<double> x(n, NAN);
            for (int k = beg[i]; k < beg[i + 1]; ++k) x[ind[k]] = val[k];
            o.starts.push_back(x);
        }
        o.efforts = eff;
    }
    for (int k = 0; k < ZLMgetsolnpoolnumsolns(env, lp); ++k) {
        std::vector<double> x(n);
        EXPECT_EQ(ZLMgetsolnpoolx(env, lp, k, x.data(), 0, n - 1), 0);
        o.pooled.push_back(x);
    }
}

outcome run(const std::function<void(ZLMENVptr, ZLMLPptr)>& build, const std::vector<start>& starts,
            const std::function<void(ZLMENVptr, ZLMLPptr)>& setup = nullptr) {
    outcome o;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return o;
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ZLMgetchannels(env, &results, &warning, &error, &log);
    ZLMaddfuncdest(env, results, &o.log, append_text);
    ZLMaddfuncdest(env, warning, &o.log, append_text);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 3);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "starts");
    build(env, lp);
    for (const start& s : starts) {
        const int beg = 0;
        EXPECT_EQ(ZLMaddmipstarts(env, lp, 1, static_cast<int>(s.ind.size()), &beg, s.ind.data(), s.val.data(),
                                  &s.effort, nullptr),
                  0);
    }
    if (setup) setup(env, lp);
    o.rc = ZLMmipopt(env, lp);
    o.stat = ZLMgetstat(env, lp);
    o.has_incumbent = ZLMgetobjval(env, lp, &o.objective) == 0;
    o.x.assign(static_cast<std::size_t>(ZLMgetnumcols(env, lp)), 0.0);
    if (o.has_incumbent && ZLMgetx(env, lp, o.x.data(), 0, static_cast<int>(o.x.size()) - 1) == 0)
        o.answer = mip_check_answer(env, lp, o.x, o.objective);
    read_back(env, lp, o);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return o;
}

auto solution_limit = [](ZLMENVptr env, ZLMLPptr) { ZLMsetlongparam(env, ZLM_PARAM_INTSOLLIM, 1); };

constexpr int kAuto = ZLM_MIPSTART_AUTO, kCheck = ZLM_MIPSTART_CHECKFEAS, kFixed = ZLM_MIPSTART_SOLVEFIXED;
constexpr int kMip = ZLM_MIPSTART_SOLVEMIP, kRepair = ZLM_MIPSTART_REPAIR, kNoCheck = ZLM_MIPSTART_NOCHECK;
const std::vector<int> kAll = {0, 1, 2, 3};

// The first solution ends the run, so the incumbent is what the starts
// gave: its objective and the messages show how each start was handled.
TEST(MipStartProcess, EffortLevelsUnderASolutionLimit) {
    struct test_case {
        const char* name;
        std::vector<start> starts;
        std::vector<const char*> lines;  // expected in the log, in order
        double incumbent;                // NAN: no start gives one
    } cases[] = {
        {"feasible start checked", {{kCheck, kAll, {0, 0, 0, 0}}},
         {"Processing 1 MIP starts.\n", "MIP start 'm1' defined solution with objective 0.0000.\n",
          "1 of 1 MIP starts provided solutions.\n", "MIP start 'm1' defined initial solution with objective 0.0000.\n"},
         0.0},
        {"optimal start checked", {{kCheck, kAll, {1, 0, 2, 1}}},
         {"MIP start 'm1' defined solution with objective -12.0000.\n"}, -12.0},
        {"infeasible start checked, then a feasible one",
         {{kCheck, kAll, {1, 1, 2, 0}}, {kCheck, kAll, {0, 1, 0, 0}}},
         {"Processing 2 MIP starts.\n", "MIP start 'm1' defined no solution.\n",
          "MIP start 'm2' defined solution with objective -4.0000.\n", "1 of 2 MIP starts provided solutions.\n"},
         -4.0},
        {"untested start taken as given", {{kNoCheck, kAll, {0, 0, 1, 0}}},
         {"MIP start 'm1' defined solution with objective -3.0000.\n"}, -3.0},
        {"partial start completed by a sub-MIP", {{kMip, {0, 1}, {1, 0}}},
         {"MIP start 'm1' defined solution with objective -12.0000.\n"}, -12.0},
        {"row violation repaired with the integers kept", {{kRepair, kAll, {0, 1, 2, 2.5}}},
         {"MIP start 'm1' defined solution with objective -10.0000.\n"}, -10.0},
        {"level 0 first is a repair", {{kAuto, {0, 1, 2}, {0, 0, 3}}},
         {"MIP start 'm1' defined solution with objective -11.0000.\n"}, -11.0},
        {"level 0 later is only a check", {{kCheck, kAll, {1, 1, 2, 0}}, {kAuto, {0, 1, 2}, {0, 0, 3}}},
         {"MIP start 'm1' defined no solution.\n", "MIP start 'm2' defined no solution.\n",
          "Warning:  No solution found from 2 MIP starts.\n"},
         NAN},
        {"level 2 leaving an integer free", {{kFixed, {0, 1}, {1, 0}}},
         {"MIP start 'm1' defined no solution.\n"}, NAN},
        {"level 2 with a fractional integer", {{kFixed, kAll, {1, 0, 1.5, 0}}},
         {"MIP start 'm1' defined no solution.\n"}, NAN},
        {"a repair that cannot succeed is retained", {{kRepair, kAll, {1, 1, 2, 0}}},
         {"MIP start 'm1' defined no solution.\n", "Retaining values of one MIP start for possible repair.\n"}, NAN},
        {"a check failure is not retained", {{kCheck, kAll, {1, 1, 2, 0}}}, {"defined no solution.\n"}, NAN},
        {"partial start completed by propagation", {{kCheck, {0, 1}, {1, 1}}},
         {"MIP start 'm1' defined solution with objective -9.0000.\n"}, -9.0},
        {"partial start under a check", {{kCheck, {0, 1, 2}, {0, 0, 0}}}, {"MIP start 'm1' defined no solution.\n"},
         NAN},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.name);
        const outcome o = run(small_mip, c.starts, solution_limit);
        ASSERT_EQ(o.rc, 0);
        std::size_t at = 0;
        for (const char* line : c.lines) {
            const std::size_t found = o.log.find(line, at);
            EXPECT_NE(found, std::string::npos) << "missing: " << line << "in:\n" << o.log;
            if (found != std::string::npos) at = found;
        }
        bool retains = false;
        for (const char* line : c.lines) retains = retains || std::string(line).find("Retaining") == 0;
        EXPECT_EQ(o.log.find("Retaining") != std::string::npos, retains) << o.log;
        if (std::isnan(c.incumbent)) {
            // The search finds solutions of its own.
            EXPECT_EQ(o.log.find("defined solution"), std::string::npos) << o.log;
        } else {
            EXPECT_EQ(o.stat, ZLMMIP_SOL_LIM);
            ASSERT_TRUE(o.has_incumbent);
            EXPECT_DOUBLE_EQ(o.objective, c.incumbent);
        }
        if (o.has_incumbent) {
            EXPECT_TRUE(o.answer.ok) << o.answer.fault;
        }
    }
}

// A start that is not optimal leads the search, which still closes at the
// optimum with an answer that satisfies the model.
TEST(MipStartProcess, SearchFromAStartEndsAtTheOptimum) {
    // A check takes the start as it stands; a repair also optimizes the
    // continuous column the fixed integers leave (y = 2).
    struct test_case {
        int effort;
        const char* line;
    } cases[] = {{kCheck, "MIP start 'm1' defined solution with objective -4.0000.\n"},
                 {kRepair, "MIP start 'm1' defined solution with objective -6.0000.\n"}};
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.effort);
        const outcome o = run(small_mip, {{c.effort, kAll, {0, 1, 0, 0}}});
        ASSERT_EQ(o.rc, 0);
        EXPECT_NE(o.log.find(c.line), std::string::npos) << o.log;
        EXPECT_TRUE(o.stat == ZLMMIP_OPTIMAL || o.stat == ZLMMIP_OPTIMAL_TOL) << o.stat;
        EXPECT_NEAR(o.objective, -12.0, 1e-9);
        EXPECT_TRUE(o.answer.ok) << o.answer.fault;
    }
}

// The starts after a run are the incumbent, then the pool's other
// solutions, each complete and reading back as automatic; the caller's
// starts are gone.
TEST(MipStartProcess, StartsAfterARunAreItsSolutions) {
    const outcome o = run(small_mip, {{kCheck, kAll, {0, 1, 0, 0}}, {kRepair, {0}, {0}}});
    ASSERT_EQ(o.rc, 0);
    ASSERT_TRUE(o.has_incumbent);
    const std::size_t expected = std::max<std::size_t>(o.pooled.size(), 1);
    ASSERT_EQ(o.starts.size(), expected);
    EXPECT_EQ(o.starts[0], o.x);
    for (std::size_t k = 1; k < expected; ++k) EXPECT_EQ(o.starts[k], o.pooled[k]) << k;
    for (int e : o.efforts) EXPECT_EQ(e, ZLM_MIPSTART_AUTO);
}

TEST(MipStartProcess, ObjectivesPrintedByMagnitude) {
    struct test_case {
        double cost;
        const char* line;
    } cases[] = {
        {12345678.9, "MIP start 'm1' defined solution with objective 1.2346e+07.\n"},
        {1234567.891, "MIP start 'm1' defined solution with objective 1234567.8910.\n"},
        {-12345678.9, "MIP start 'm1' defined solution with objective -1.2346e+07.\n"},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.cost);
        const outcome o = run(costly(c.cost), {{kCheck, {0, 1}, {1, 0}}}, solution_limit);
        ASSERT_EQ(o.rc, 0);
        EXPECT_NE(o.log.find(c.line), std::string::npos) << o.log;
        EXPECT_DOUBLE_EQ(o.objective, c.cost);
    }
}

TEST(MipStartProcess, SolutionLimitStopsAfterTheFirstFeasibleStart) {
    const outcome o = run(small_mip, {{kCheck, kAll, {0, 0, 1, 0}}, {kCheck, kAll, {1, 0, 2, 1}}}, solution_limit);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.stat, ZLMMIP_SOL_LIM);
    EXPECT_DOUBLE_EQ(o.objective, -3.0);
    EXPECT_EQ(o.log.find("'m2'"), std::string::npos) << o.log;
}

// The check-only verdict: 103 when no start gives a solution, 104 when one
// does; the search never runs.
TEST(MipStartProcess, CheckOnlyVerdict) {
    struct test_case {
        std::vector<double> x;
        int stat;
    } cases[] = {{{1, 1, 2, 0}, ZLMMIP_INFEASIBLE}, {{0, 1, 0, 0}, ZLMMIP_SOL_LIM}};
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.stat);
        const outcome o = run(small_mip, {{kCheck, kAll, c.x}}, [](ZLMENVptr, ZLMLPptr lp) {
            mst_set_check_only(mst_of(reinterpret_cast<zlmlp*>(lp)), 1);
        });
        ASSERT_EQ(o.rc, 0);
        EXPECT_EQ(o.stat, c.stat);
    }
}

// Lazy constraints are invisible to a plain check: such starts are solved
// with their integers fixed instead, with one warning however many.
TEST(MipStartProcess, LazyConstraintsTurnChecksIntoFixedSolves) {
    const outcome o = run(
        small_mip, {{kCheck, kAll, {0, 0, 1, 0}}, {kCheck, kAll, {0, 1, 0, 0}}}, [](ZLMENVptr env, ZLMLPptr lp) {
            // x2 <= 2: both starts satisfy it.
            const double rhs[] = {2};
            const char sense[] = {'L'};
            const int beg[] = {0}, ind[] = {2};
            const double val[] = {1};
            ASSERT_EQ(ZLMaddlazyconstraints(env, lp, 1, 1, rhs, sense, beg, ind, val, nullptr), 0);
        });
    ASSERT_EQ(o.rc, 0);
    const std::string warning =
        "Warning: Effort level 'CheckFeas' is incompatible with lazy constraints.\n"
        "         Effort level increased to 'SolveFixed'.\n";
    const std::size_t first = o.log.find(warning);
    ASSERT_NE(first, std::string::npos) << o.log;
    EXPECT_EQ(o.log.find(warning, first + 1), std::string::npos) << "warned twice";
}

// A lazy-constraint callback that holds x2 <= 1, the way a caller's
// callback holds rows the model does not carry.
int x2_at_most_one(ZLMCENVptr env, void* cbdata, int wherefrom, void*, int* action) {
    double x[4] = {};
    *action = ZLM_CALLBACK_DEFAULT;
    if (ZLMgetcallbacknodex(env, cbdata, wherefrom, x, 0, 3) != 0) return 1;
    if (x[2] <= 1 + 1e-6) return 0;
    const int ind[] = {2};
    const double val[] = {1};
    return ZLMcutcallbackadd(env, cbdata, wherefrom, 1, 1.0, 'L', ind, val, ZLM_USECUT_FORCE);
}

// Only the search shows a candidate to a lazy-constraint callback: a start
// checked without it would enter as it stands, here the model's optimum
// that the callback's row cuts off. The starts wait for the search, which
// repairs them through the callback.
TEST(MipStartProcess, LazyCallbackDelaysTheStarts) {
    const outcome o = run(small_mip, {{kCheck, kAll, {1, 0, 2, 1}}, {kNoCheck, kAll, {0, 1, 1, 0}}},
                          [](ZLMENVptr env, ZLMLPptr) {
                              ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
                              ASSERT_EQ(ZLMsetlazyconstraintcallbackfunc(env, x2_at_most_one, nullptr), 0);
                          });
    ASSERT_EQ(o.rc, 0);
    EXPECT_NE(o.log.find("Processing of 1 MIP starts delayed due to lazy constraint callback.\n"), std::string::npos)
        << o.log;
    // The start taken untested is processed: it satisfies the callback's row.
    EXPECT_NE(o.log.find("Processing 1 MIP starts.\n"), std::string::npos) << o.log;
    EXPECT_NE(o.log.find("MIP start 'm2' defined solution with objective -7.0000.\n"), std::string::npos) << o.log;
    EXPECT_EQ(o.log.find("'m1' defined"), std::string::npos) << o.log;
    EXPECT_TRUE(o.stat == ZLMMIP_OPTIMAL || o.stat == ZLMMIP_OPTIMAL_TOL) << o.stat;
    ASSERT_TRUE(o.has_incumbent);
    EXPECT_NEAR(o.objective, -10.0, 1e-9);
    EXPECT_LE(o.x[2], 1 + 1e-6);
    EXPECT_TRUE(o.answer.ok) << o.answer.fault;
}

// An infeasible piecewise-linear model: x0, x2 integer >= 0, x1 binary, x3
// and x5 free, x4 in [-1, 2], x5 = f(x4) with slope 7 up to (0, 2) and -2.5
// past it; -2 x0 - 5 x1 + 3 x2 - 4 x3 - 2 x5 >= 18 and 2 x0 - 5 x2 + 5 x3 +
// 2 x4 - 2 x5 >= 2 (5 and 4 times the rows leave -2 x0 - 25 x1 - 5 x2 + 8 x4
// - 18 x5 >= 98, and 8 x4 - 18 x5 reaches at most 82). The start holds x0
// at -14, below its bound: the sub-MIP that completes it leaves x0 free,
// and its presolve pushes that bound past the integer limit.
void infeasible_pwl(ZLMENVptr env, ZLMLPptr lp) {
    const double lb[] = {0, 0, 0, -1e20, -1, -1e20}, ub[] = {1e20, 1, 1e20, 1e20, 2, 1e20};
    const char type[] = {'I', 'B', 'I', 'C', 'C', 'C'};
    ASSERT_EQ(ZLMnewcols(env, lp, 6, nullptr, lb, ub, type, nullptr), 0);
    const double rhs[] = {18, 2};
    const char sense[] = {'G', 'G'};
    const int beg[] = {0, 5};
    const int ind[] = {0, 1, 2, 3, 5, 0, 2, 3, 4, 5};
    const double val[] = {-2, -5, 3, -4, -2, 2, -5, 5, 2, -2};
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 2, 10, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    const double bx[] = {0}, by[] = {2};
    ASSERT_EQ(ZLMaddpwl(env, lp, 5, 4, 7, -2.5, 1, bx, by, nullptr), 0);
}

// A start whose completion fails on its own sub-problem yields nothing; the
// search still proves the model infeasible.
TEST(MipStartProcess, AFailedCompletionLeavesTheSearchItsProof) {
    for (const int effort : {kAuto, kMip, kRepair}) {
        const outcome o = run(infeasible_pwl, {{effort, {0, 1, 2, 3, 4, 5}, {-14, 0, 0, 4, 2, -3}}});
        EXPECT_EQ(o.rc, 0) << "effort " << effort << "\n" << o.log;
        EXPECT_EQ(o.stat, ZLMMIP_INFEASIBLE) << "effort " << effort;
    }
    const outcome plain = run(infeasible_pwl, {});
    EXPECT_EQ(plain.rc, 0);
    EXPECT_EQ(plain.stat, ZLMMIP_INFEASIBLE);
}

}  // namespace
}  // namespace zelmo::miptest

namespace zelmo::miptest {
namespace {

// min -s - 2 b + y, s semi-continuous in {0} u [2, 5], b binary, y in
// [0, 10]; s + 4 b <= 6 + y and the ranged row -10 <= s - y <= 1, which
// gives the problem a range column. Its optimum -2 has s = 0, b = 1; with
// b = 0 the best is s = 2, y = 1 (or s = 5, y = 4), objective -1.
void semicont_mip(ZLMENVptr env, ZLMLPptr lp) {
    const double obj[] = {-1, -2, 1}, lb[] = {2, 0, 0}, ub[] = {5, 1, 10};
    const char type[] = {'S', 'B', 'C'};
    ASSERT_EQ(ZLMnewcols(env, lp, 3, obj, lb, ub, type, nullptr), 0);
    const double rhs[] = {6, -10}, rng[] = {0, 11};
    const char sense[] = {'L', 'R'};
    const int beg[] = {0, 3};
    const int ind[] = {0, 1, 2, 0, 2};
    const double val[] = {1, 4, -1, 1, -1};
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 2, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    const int row[] = {1};
    ASSERT_EQ(ZLMchgrngval(env, lp, 1, row, rng + 1), 0);
}

// Starts of a problem with a semi-continuous column and a ranged row: each
// level yields what the model allows, a semi-continuous value between 0 and
// its lower bound is no solution, and the incumbent the first start gives
// satisfies the model.
TEST(MipStartProcess, SemiContinuousAndRangedRowStarts) {
    struct test_case {
        int effort;
        std::vector<int> ind;
        std::vector<double> val;
        const char* line;
        double incumbent;  // NAN: the start gives none
    } cases[] = {
        {kCheck, {0, 1}, {3, 0}, "MIP start 'm1' defined no solution.\n", NAN},
        {kFixed, {0, 1}, {3, 0}, "MIP start 'm1' defined solution with objective -1.0000.\n", -1.0},
        {kMip, {1}, {0}, "MIP start 'm1' defined solution with objective -1.0000.\n", -1.0},
        {kRepair, {0, 1}, {3, 0}, "MIP start 'm1' defined solution with objective -1.0000.\n", -1.0},
        {kCheck, {0, 1, 2}, {0, 1, 0}, "MIP start 'm1' defined solution with objective -2.0000.\n", -2.0},
        {kCheck, {0, 1, 2}, {1, 1, 0}, "MIP start 'm1' defined no solution.\n", NAN},
        {kCheck, {0, 1, 2}, {3, 0, 1}, "MIP start 'm1' defined no solution.\n", NAN},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.line);
        SCOPED_TRACE(c.effort);
        const outcome o = run(semicont_mip, {{c.effort, c.ind, c.val}}, solution_limit);
        ASSERT_EQ(o.rc, 0);
        EXPECT_NE(o.log.find(c.line), std::string::npos) << o.log;
        EXPECT_EQ(o.stat, ZLMMIP_SOL_LIM);
        ASSERT_TRUE(o.has_incumbent);
        if (!std::isnan(c.incumbent)) {
            EXPECT_DOUBLE_EQ(o.objective, c.incumbent);
        }
        EXPECT_TRUE(o.answer.ok) << o.answer.fault;
    }
}

}  // namespace
}  // namespace zelmo::miptest

namespace zelmo::miptest {
namespace {

// min -s - 2 b + y - w, s semi-integer in {0} u {2, ..., 5}, b binary,
// y in [0, 10], w in [0, 8]; s + 4 b - y <= 6, the ranged row
// -10 <= s - y <= 1, and the indicator b = 1 -> w <= 1. The search sees s
// only through a switch binary, the ranged row through a range column and
// the indicator through its implication, so the starts' sub-solves run on
// the reformulated problem. The optimum -9 has b = 0, w = 8, y = s - 1; with
// b = 1 the best is -4.
void reformulated_mip(ZLMENVptr env, ZLMLPptr lp) {
    const double obj[] = {-1, -2, 1, -1}, lb[] = {2, 0, 0, 0}, ub[] = {5, 1, 10, 8};
    const char type[] = {'N', 'B', 'C', 'C'};
    ASSERT_EQ(ZLMnewcols(env, lp, 4, obj, lb, ub, type, nullptr), 0);
    const double rhs[] = {6, -10}, rng[] = {11};
    const char sense[] = {'L', 'R'};
    const int beg[] = {0, 3}, ind[] = {0, 1, 2, 0, 2}, row[] = {1};
    const double val[] = {1, 4, -1, 1, -1};
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 2, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMchgrngval(env, lp, 1, row, rng), 0);
    const int w[] = {3};
    const double one[] = {1};
    ASSERT_EQ(ZLMaddindconstr(env, lp, 1, 0, 1, 1.0, 'L', w, one, nullptr), 0);
}

// Every effort level on that problem: what the start yields is a point of
// the whole model (the indicator checked here, the rest by the answer
// check), the run stops at the first solution, and without the limit the
// search from the same start ends at the optimum.
TEST(MipStartProcess, EveryLevelOnTheReformulatedProblem) {
    const std::vector<int> all = {0, 1, 2, 3};
    struct test_case {
        int effort;
        std::vector<int> ind;
        std::vector<double> val;
        const char* line;
        double incumbent;  // NAN: the start gives none
    } cases[] = {
        {kCheck, all, {2, 0, 1, 8}, "MIP start 'm1' defined solution with objective -9.0000.\n", -9.0},
        {kCheck, all, {2, 1, 1, 8}, "MIP start 'm1' defined no solution.\n", NAN},
        {kNoCheck, all, {3, 0, 2, 8}, "MIP start 'm1' defined solution with objective -9.0000.\n", -9.0},
        {kFixed, {0, 1}, {3, 1}, "MIP start 'm1' defined solution with objective -4.0000.\n", -4.0},
        {kFixed, {1}, {0}, "MIP start 'm1' defined no solution.\n", NAN},
        {kMip, {1}, {1}, "MIP start 'm1' defined solution with objective -4.0000.\n", -4.0},
        {kRepair, all, {3, 1, 2, 8}, "MIP start 'm1' defined solution with objective -4.0000.\n", -4.0},
        {kAuto, {1, 3}, {0, 8}, "MIP start 'm1' defined solution with objective -9.0000.\n", -9.0},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.line);
        SCOPED_TRACE(c.effort);
        for (const bool limited : {true, false}) {
            const outcome o = run(reformulated_mip, {{c.effort, c.ind, c.val}}, limited ? std::function<void(ZLMENVptr, ZLMLPptr)>(solution_limit) : nullptr);
            ASSERT_EQ(o.rc, 0);
            EXPECT_NE(o.log.find(c.line), std::string::npos) << o.log;
            ASSERT_TRUE(o.has_incumbent);
            EXPECT_TRUE(o.answer.ok) << o.answer.fault;
            ASSERT_EQ(o.x.size(), 4u);
            EXPECT_TRUE(o.x[1] < 0.5 || o.x[3] <= 1 + 1e-6) << "indicator violated";
            if (limited) {
                EXPECT_EQ(o.stat, ZLMMIP_SOL_LIM);
                if (!std::isnan(c.incumbent)) {
                    EXPECT_DOUBLE_EQ(o.objective, c.incumbent);
                }
            } else {
                EXPECT_TRUE(o.stat == ZLMMIP_OPTIMAL || o.stat == ZLMMIP_OPTIMAL_TOL) << o.stat;
                EXPECT_NEAR(o.objective, -9.0, 1e-9);
            }
        }
    }
}

// min -5 x1 + 4 x3 - x4 + x5 - 4 x6, x1 x2 integer in [0,3], x3 x4 in
// [0,6], x5 in [0,8], x6 binary; -2 x1 + x4 - 3 x5 >= -18,
// 5 x3 - x4 - 5 x5 <= -32, x1 + 3 x2 + 2 x3 - 5 x5 - 4 x6 <= -28 and the
// indicator x6 = 1 -> 3 x1 - x2 - 4 x3 - x5 <= -5 (a random draw). The
// optimum -11 is (2, 2, 13/22, 6, 73/11, 1), on the indicator's row; with
// the integers fixed there but the indicator left out the rest falls to
// -13.6.
void indicator_mip(ZLMENVptr env, ZLMLPptr lp) {
    const double obj[] = {-5, 0, 4, -1, 1, -4}, lb[] = {0, 0, 0, 0, 0, 0}, ub[] = {3, 3, 6, 6, 8, 1};
    const char type[] = {'I', 'I', 'C', 'C', 'C', 'B'};
    ASSERT_EQ(ZLMnewcols(env, lp, 6, obj, lb, ub, type, nullptr), 0);
    const double rhs[] = {-18, -32, -28};
    const char sense[] = {'G', 'L', 'L'};
    const int beg[] = {0, 3, 6};
    const int ind[] = {0, 3, 4, 2, 3, 4, 0, 1, 2, 4, 5};
    const double val[] = {-2, 1, -3, 5, -1, -5, 1, 3, 2, -5, -4};
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 3, 11, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    const int row[] = {0, 1, 2, 4};
    const double coef[] = {3, -1, -4, -1};
    ASSERT_EQ(ZLMaddindconstr(env, lp, 5, 0, 4, -5.0, 'L', row, coef, nullptr), 0);
}

// The optimum of an indicator model given as a start is a solution at
// every level: the levels that fix its integers and solve the rest bring
// the sub-solve's point back through a relaxation that must hold the
// indicator the fixing makes active.
TEST(MipStartProcess, AnOptimumOfAnIndicatorModelIsASolutionAtEveryLevel) {
    const std::vector<int> all = {0, 1, 2, 3, 4, 5};
    const std::vector<double> optimum = {2, 2, 13.0 / 22, 6, 73.0 / 11, 1};
    for (const int effort : {kAuto, kCheck, kFixed, kMip, kRepair}) {
        SCOPED_TRACE(effort);
        const outcome o = run(indicator_mip, {{effort, all, optimum}}, solution_limit);
        ASSERT_EQ(o.rc, 0);
        EXPECT_NE(o.log.find("MIP start 'm1' defined solution with objective -11.0000.\n"), std::string::npos)
            << o.log;
        EXPECT_EQ(o.log.find("No solution found"), std::string::npos) << o.log;
        EXPECT_EQ(o.stat, ZLMMIP_SOL_LIM);
        ASSERT_TRUE(o.has_incumbent);
        EXPECT_NEAR(o.objective, -11.0, 1e-9);
        EXPECT_TRUE(o.answer.ok) << o.answer.fault;
        ASSERT_EQ(o.x.size(), 6u);
        EXPECT_LE(3 * o.x[0] - o.x[1] - 4 * o.x[2] - o.x[4], -5 + 1e-6) << "indicator violated";
    }
}

// What the incumbent callback sees of a start's sub-solve on the
// reformulated problem: the caller's four columns, with the objective they
// give. The run counts those it saw and those that did not add up.
struct start_candidates {
    int seen = 0, wrong = 0;
};
int start_candidate_cb(ZLMCENVptr, void*, int wherefrom, void* handle, double objective, double* x, int* isfeas,
                       int*) {
    *isfeas = 1;
    if (wherefrom != ZLM_CALLBACK_MIP_INCUMBENT_MIPSTART) return 0;
    auto* c = static_cast<start_candidates*>(handle);
    ++c->seen;
    const double value = -x[0] - 2 * x[1] + x[2] - x[3];
    if (std::fabs(value - objective) > 1e-9 || (x[1] > 0.5 && x[3] > 1 + 1e-6)) ++c->wrong;
    return 0;
}

TEST(MipStartProcess, TheIncumbentCallbackSeesTheCallersColumns) {
    start_candidates c;
    const outcome o = run(reformulated_mip, {{kMip, {1}, {1}}}, [&c](ZLMENVptr env, ZLMLPptr lp) {
        solution_limit(env, lp);
        ASSERT_EQ(ZLMsetincumbentcallbackfunc(env, start_candidate_cb, &c), 0);
    });
    ASSERT_EQ(o.rc, 0);
    EXPECT_NE(o.log.find("MIP start 'm1' defined solution with objective -4.0000.\n"), std::string::npos) << o.log;
    EXPECT_GE(c.seen, 1);
    EXPECT_EQ(c.wrong, 0);
    EXPECT_TRUE(o.answer.ok) << o.answer.fault;
}

}  // namespace
}  // namespace zelmo::miptest
