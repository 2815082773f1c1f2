// The LP optimizer entry points through the public interface: netlib
// models solved by each method against their known optima, with the
// values checked for bounds and rows; infeasible, unbounded and maximising
// problems; the other widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"
#include "common/lp_test_util.hpp"

namespace {

using lptest::known_optima;

using Opt = int (*)(ZLMCENVptr, ZLMLPptr);

class LpOpt : public lptest::env_lp_test {
protected:
    // Column values within their bounds and row activities on the right
    // side of their rows, both to 1e-6 relative.
    void expect_feasible() {
        const int m = ZLMgetnumrows(env_, lp_), n = ZLMgetnumcols(env_, lp_);
        std::vector<double> x(n), lb(n), ub(n), rhs(m), rng(m, 0.0), ax(m, 0.0), slack(m), dj(n), obj(n);
        std::vector<char> sense(m);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetslack(env_, lp_, slack.data(), 0, m - 1), 0);
        ASSERT_EQ(ZLMgetdj(env_, lp_, dj.data(), 0, n - 1), 0);
        ZLMgetlb(env_, lp_, lb.data(), 0, n - 1);
        ZLMgetub(env_, lp_, ub.data(), 0, n - 1);
        ZLMgetobj(env_, lp_, obj.data(), 0, n - 1);
        ZLMgetrhs(env_, lp_, rhs.data(), 0, m - 1);
        ZLMgetsense(env_, lp_, sense.data(), 0, m - 1);
        ZLMgetrngval(env_, lp_, rng.data(), 0, m - 1);
        int nz = 0, surplus = 0;
        ZLMgetcols(env_, lp_, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
        std::vector<int> beg(n), ind(-surplus);
        std::vector<double> val(-surplus);
        ASSERT_EQ(ZLMgetcols(env_, lp_, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n - 1), 0);
        for (int j = 0; j < n; ++j) {
            const double tol = 1e-6 * std::max(1.0, std::fabs(x[j]));
            EXPECT_GE(x[j], lb[j] - tol) << j;
            EXPECT_LE(x[j], ub[j] + tol) << j;
            for (int k = beg[j]; k < (j + 1 < n ? beg[j + 1] : nz); ++k) ax[ind[k]] += val[k] * x[j];
        }
        const int objsen = ZLMgetobjsen(env_, lp_);
        for (int i = 0; i < m; ++i) {
            const double tol = 1e-6 * std::max(1.0, std::fabs(rhs[i]));
            double lo = rhs[i], hi = rhs[i];
            if (sense[i] == 'L') lo = -1e300;
            if (sense[i] == 'G') hi = 1e300;
            if (sense[i] == 'R') (rng[i] >= 0 ? hi : lo) = rhs[i] + rng[i];
            EXPECT_GE(ax[i], lo - tol) << "row " << i;
            EXPECT_LE(ax[i], hi + tol) << "row " << i;
            EXPECT_NEAR(sense[i] == 'R' ? ax[i] - rhs[i] : rhs[i] - ax[i], slack[i], tol) << "slack " << i;
        }
        // Reduced costs of columns resting on their lower bound only, with
        // the sign of the objective sense.
        for (int j = 0; j < n; ++j) {
            if (lb[j] < ub[j] && std::fabs(x[j] - lb[j]) > 1e-6 && std::fabs(x[j] - ub[j]) > 1e-6) {
                EXPECT_NEAR(dj[j], 0.0, 1e-6 * std::max(1.0, std::fabs(obj[j]))) << "basic dj " << j;
            } else if (lb[j] < ub[j] && std::fabs(x[j] - lb[j]) <= 1e-9 && std::fabs(x[j] - ub[j]) > 1e-6) {
                EXPECT_GE(objsen * dj[j], -1e-6 * std::max(1.0, std::fabs(obj[j]))) << "dj " << j;
            }
        }
    }
};

struct Method {
    const char* name;
    Opt opt;
};

TEST_F(LpOpt, NetlibModelsReachTheirOptimaWithEveryMethod) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const Method methods[] = {{"lpopt", ZLMlpopt}, {"primopt", ZLMprimopt}, {"dualopt", ZLMdualopt}};
    for (const char* model : {"afiro", "sc50a", "adlittle", "blend", "share2b", "boeing1", "scfxm1", "bandm"}) {
        ASSERT_TRUE(optima.count(model)) << model;
        const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + model + ".mps.gz";
        for (const Method& me : methods) {
            SCOPED_TRACE(std::string(model) + " " + me.name);
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
            ASSERT_EQ(me.opt(env_, lp_), 0);
            EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            double obj = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            const double want = optima.at(model);
            EXPECT_NEAR(obj, want, 1e-6 * std::max(1.0, std::fabs(want)));
            EXPECT_GT(ZLMgetitcnt(env_, lp_), 0);
            expect_feasible();
        }
    }
}

// Two columns and rows with a chosen sense, right-hand side and objective.
void small_model(ZLMENVptr env, ZLMLPptr lp, const char* sense, const double* rhs,
                 const double* obj, const double* ub, int objsen) {
    const double lb[2] = {0.0, 0.0};
    ASSERT_EQ(ZLMnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMnewrows(env, lp, 2, rhs, sense, nullptr, nullptr), 0);
    const int r[4] = {0, 0, 1, 1}, c[4] = {0, 1, 0, 1};
    const double v[4] = {1.0, 1.0, 1.0, -1.0};
    for (int k = 0; k < 4; ++k) ASSERT_EQ(ZLMchgcoef(env, lp, r[k], c[k], v[k]), 0);
    ASSERT_EQ(ZLMchgobjsen(env, lp, objsen), 0);
}

TEST_F(LpOpt, StatusOfInfeasibleUnboundedAndMaximisingModels) {
    const Method methods[] = {{"lpopt", ZLMlpopt}, {"primopt", ZLMprimopt}, {"dualopt", ZLMdualopt}};
    const double inf = ZLM_INFBOUND;
    struct Case {
        const char* what;
        const char* sense;
        double rhs[2];
        double obj[2];
        double ub[2];
        int objsen;
        int stat;
        double value;
    } cases[] = {
        // x + y <= 4, x - y >= 6 with x <= 3: no point.
        {"infeasible", "LG", {4.0, 6.0}, {1.0, 1.0}, {3.0, inf}, ZLM_MIN, ZLM_STAT_INFEASIBLE, 0.0},
        // x + y >= 1, x - y <= 2, maximise y: y grows without end.
        {"unbounded", "GL", {1.0, 2.0}, {0.0, 1.0}, {inf, inf}, ZLM_MAX, ZLM_STAT_UNBOUNDED, 0.0},
        // x + y <= 4, x - y <= 2, maximise 3x + 2y: x = 3, y = 1.
        {"max", "LL", {4.0, 2.0}, {3.0, 2.0}, {inf, inf}, ZLM_MAX, ZLM_STAT_OPTIMAL, 11.0},
    };
    // The optimizers' own findings: presolve would report the unbounded
    // model as infeasible or unbounded before a simplex run.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    for (const Case& c : cases) {
        for (const Method& me : methods) {
            SCOPED_TRACE(std::string(c.what) + " " + me.name);
            int st = 0;
            ZLMfreeprob(env_, &lp_);
            lp_ = ZLMcreateprob(env_, &st, "small");
            small_model(env_, lp_, c.sense, c.rhs, c.obj, c.ub, c.objsen);
            ASSERT_EQ(me.opt(env_, lp_), 0);
            EXPECT_EQ(ZLMgetstat(env_, lp_), c.stat);
            if (c.stat != ZLM_STAT_OPTIMAL) continue;
            int lpstat = 0;
            double obj = 0.0, x[2], pi[2], slack[2], dj[2];
            ASSERT_EQ(ZLMsolution(env_, lp_, &lpstat, &obj, x, pi, slack, dj), 0);
            EXPECT_NEAR(obj, c.value, 1e-9);
            EXPECT_NEAR(x[0], 3.0, 1e-9);
            EXPECT_NEAR(x[1], 1.0, 1e-9);
            // Duals of a maximisation are nonnegative on <= rows: 2.5, 0.5.
            EXPECT_NEAR(pi[0], 2.5, 1e-9);
            EXPECT_NEAR(pi[1], 0.5, 1e-9);
            expect_feasible();
        }
    }
}

TEST_F(LpOpt, OtherWidthsAndMethodParameter) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/afiro.mps.gz";
    if (known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), 0);
    double obj = 0.0;
    EXPECT_EQ(ZLMgetobjval(env_, lp_, &obj), ZLMERR_NO_SOLN);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_PRIMAL), 0);
    ASSERT_EQ(ZLMSlpopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    EXPECT_GT(ZLMSgetitcnt(env_, lp_), 0);
    ASSERT_EQ(ZLMLdualopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_NEAR(obj, -464.7531429, 1e-6);
    EXPECT_EQ(ZLMLprimopt(env_, lp_), 0);
    EXPECT_EQ(ZLMlpopt(env_, nullptr), ZLMERR_NO_PROBLEM);
}

TEST_F(LpOpt, EmptyProblemAndColumnsWithoutRows) {
    for (Opt opt : {ZLMlpopt, ZLMprimopt, ZLMdualopt}) {
        int st = 0;
        ZLMfreeprob(env_, &lp_);
        lp_ = ZLMcreateprob(env_, &st, "empty");
        ASSERT_EQ(opt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        const double obj[2] = {1.0, -1.0}, lb[2] = {-1.0, 0.0}, ub[2] = {1.0, 5.0};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
        ASSERT_EQ(opt(env_, lp_), 0);
        double v = 0.0, x[2];
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &v), 0);
        EXPECT_NEAR(v, -6.0, 1e-9);
        ASSERT_EQ(ZLMgetx(env_, lp_, x, 0, 1), 0);
        EXPECT_NEAR(x[0], -1.0, 1e-9);
        EXPECT_NEAR(x[1], 5.0, 1e-9);
    }
}

// Every shared model, read and solved through the automatic choice and
// through the primal simplex; the primal's basis is kept, so that a second
// primal run from it takes no iteration and the automatic choice then
// takes the primal simplex too.
TEST_F(LpOpt, EveryNetlibModelAndPrimalWarmStart) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const auto& [model, want] : optima) {
        SCOPED_TRACE(model);
        const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + model + ".mps.gz";
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        for (Opt opt : {ZLMlpopt, ZLMprimopt}) {
            ASSERT_EQ(opt(env_, lp_), 0);
            EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            double obj = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            EXPECT_NEAR(obj, want, 1e-9 * std::max(1.0, std::fabs(want)));
        }
        expect_feasible();
        const int m = ZLMgetnumrows(env_, lp_), n = ZLMgetnumcols(env_, lp_);
        std::vector<int> cstat(n), rstat(m);
        ASSERT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
        EXPECT_EQ(std::count(cstat.begin(), cstat.end(), 1) + std::count(rstat.begin(), rstat.end(), 1), m);
        ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_PRIMAL);
        EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
    }
}

// The dual simplex alone, without presolve, on every netlib model: each
// reaches its listed optimum to nine digits with a feasible solution.
TEST_F(LpOpt, EveryNetlibModelThroughTheDualAlone) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    for (const auto& [model, want] : optima) {
        SCOPED_TRACE(model);
        const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + model + ".mps.gz";
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, want, 1e-9 * std::max(1.0, std::fabs(want)));
        expect_feasible();
    }
}

// The method the LP entry takes: the parameter when set, otherwise the primal simplex for a
// stored primal-feasible basis and the dual simplex for everything else.
TEST_F(LpOpt, MethodChoice) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/afiro.mps.gz";
    if (known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    struct Case {
        const char* what;
        int lpmethod;
        int advance;
        int basis;  // 0 none, 1 the optimal one, 2 an infeasible one
        int status;
        int method;
    } cases[] = {
        {"automatic, no basis", 0, 1, 0, 0, ZLM_ALG_DUAL},
        {"automatic, optimal basis", 0, 1, 1, 0, ZLM_ALG_PRIMAL},
        {"automatic, infeasible basis", 0, 1, 2, 0, ZLM_ALG_DUAL},
        {"automatic, basis ignored", 0, 0, 1, 0, ZLM_ALG_DUAL},
        {"primal", ZLM_ALG_PRIMAL, 1, 0, 0, ZLM_ALG_PRIMAL},
        {"dual", ZLM_ALG_DUAL, 1, 1, 0, ZLM_ALG_DUAL},
        // The crossover race picks the finishing simplex (method 0: not checked).
        {"barrier, crossing over by its own setting", ZLM_ALG_BARRIER, 1, 0, 0, 0},
        {"concurrent", ZLM_ALG_CONCURRENT, 1, 0, 0, ZLM_ALG_DUAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_PRIMAL), 0);
        if (c.basis == 1) { ASSERT_EQ(ZLMlpopt(env_, lp_), 0); }
        if (c.basis == 2) {
            // Every structural column basic on the first rows: afiro's
            // right-hand sides make some of them negative.
            const int m = ZLMgetnumrows(env_, lp_), n = ZLMgetnumcols(env_, lp_);
            std::vector<int> cstat(n, 0), rstat(m, 1);
            for (int j = 0; j < n && j < m; ++j) cstat[j] = 1, rstat[j] = 0;
            ASSERT_EQ(ZLMcopybase(env_, lp_, cstat.data(), rstat.data()), 0);
        }
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, c.lpmethod), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, c.advance), 0);
        EXPECT_EQ(ZLMlpopt(env_, lp_), c.status);
        if (c.status == 0) {
            if (c.method != 0) { EXPECT_EQ(ZLMgetmethod(env_, lp_), c.method); }
            EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        }
        int advance = -1;
        ZLMgetintparam(env_, ZLM_PARAM_ADVIND, &advance);
        EXPECT_EQ(advance, c.advance);
    }
}

// Limits stop a primal run with their status and leave a solution record.
TEST_F(LpOpt, LimitsStopThePrimalRun) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/bandm.mps.gz";
    if (known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    volatile int terminate = 0;
    struct Case {
        const char* what;
        int param;  // 0: the terminate flag
        double value;
        int stat;
        int most;  // iterations at most
    } cases[] = {
        {"iterations", ZLM_PARAM_ITLIM, 5, ZLM_STAT_ABORT_IT_LIM, 5},
        {"ticks", ZLM_PARAM_DETTILIM, 1.0, ZLM_STAT_ABORT_DETTIME_LIM, 600},
        {"terminate", 0, 1, ZLM_STAT_ABORT_USER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int st = 0;
        ZLMcloseZELMO(&env_);
        env_ = ZLMopenZELMO(&st);
        lp_ = ZLMcreateprob(env_, &st, "limits");
        // The limits of the simplex run itself: presolve would stop first.
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        if (c.param == ZLM_PARAM_ITLIM) { ASSERT_EQ(ZLMsetlongparam(env_, c.param, static_cast<long long>(c.value)), 0); }
        if (c.param == ZLM_PARAM_DETTILIM) { ASSERT_EQ(ZLMsetdblparam(env_, c.param, c.value), 0); }
        if (c.param == 0) {
            terminate = 1;
            ASSERT_EQ(ZLMsetterminate(env_, &terminate), 0);
        }
        ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), c.stat);
        EXPECT_LE(ZLMgetitcnt(env_, lp_), c.most);
        // The basis reached is kept: the next run goes on from it.
        const int m = ZLMgetnumrows(env_, lp_), n = ZLMgetnumcols(env_, lp_);
        std::vector<int> cstat(n), rstat(m);
        EXPECT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
        terminate = 0;
        ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_ITLIM, 9223372036800000000LL), 0);
        ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 1e75), 0);
        ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, -158.6280184501, 1e-6);
    }
}

// A limit that stops the run on the presolved problem leaves the finishing
// run on the caller's problem to go on with the same log: no second
// header, its line numbered by the iterations of the whole call.
TEST_F(LpOpt, FinishingRunContinuesTheLog) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/afiro.mps.gz";
    if (known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1), 0);
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_ITLIM, 3), 0);
    ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, &w, &er, &lg), 0);
    std::string text;
    const auto collect = [](void* handle, const char* t) { static_cast<std::string*>(handle)->append(t); };
    ASSERT_EQ(ZLMaddfuncdest(env_, results, &text, collect), 0);
    ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
    ASSERT_EQ(ZLMdelfuncdest(env_, results, &text, collect), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_IT_LIM);
    EXPECT_EQ(ZLMgetitcnt(env_, lp_), 3);
    const std::size_t at = text.find("\nIteration log . . .\n");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(at),
              "\nIteration log . . .\n"
              "Iteration:     0    Objective     =             0.000000\n"
              "Iteration:     3    Objective     =             0.000000\n");
}

// The QP simplex's starting-basis LP on a CONT model (its linear part,
// zero objective, presolve off, crash on: about one pivot per row, most at
// a zero step, on a large sparse basis) is feasible: every primal pricing
// rule and the dual simplex end optimal on a point the rows and bounds
// accept, none with an unscaled or numerical-trouble status.
TEST_F(LpOpt, QpStartLpEndsOptimalUnderEveryPricing) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/maros-meszaros/CONT-050.mps.gz";
    if (std::ifstream(path).fail()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    struct Run {
        const char* what;
        int pricing;
        bool dual;
    } runs[] = {{"automatic", ZLM_PPRIIND_AUTO, false}, {"devex", ZLM_PPRIIND_DEVEX, false},
                {"steepest edge", ZLM_PPRIIND_STEEP, false}, {"dual", ZLM_PPRIIND_AUTO, true}};
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        int st = 0;
        ZLMcloseZELMO(&env_);
        env_ = ZLMopenZELMO(&st);
        lp_ = ZLMcreateprob(env_, &st, "qstart");
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, ZLM_OFF), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CRAIND, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PPRIIND, r.pricing), 0);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMchgprobtype(env_, lp_, ZLMPROB_LP), 0);
        const int n = ZLMgetnumcols(env_, lp_);
        std::vector<int> index(n);
        std::vector<double> zero(n, 0.0);
        for (int j = 0; j < n; ++j) index[j] = j;
        ASSERT_EQ(ZLMchgobj(env_, lp_, n, index.data(), zero.data()), 0);
        ASSERT_EQ(r.dual ? ZLMdualopt(env_, lp_) : ZLMprimopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        EXPECT_GT(ZLMgetitcnt(env_, lp_), 0);
        expect_feasible();
    }
}

// The asynchronous flag is read afresh at every termination test: set, it
// ends a whole dual simplex run as aborted by the user; cleared, the next
// run finishes; set again, it stops the run after that.
TEST_F(LpOpt, AsyncTerminateFlagStopsTheDualRun) {
    if (known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    volatile int flag = 1;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMEsetasyncterminate(env_, &flag), 0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        flag = round == 1 ? 0 : 1;
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("bandm").c_str(), nullptr), 0);
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        if (flag != 0) {
            EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_USER);
            EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
            continue;
        }
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, -158.6280184501, 1e-6);
        expect_feasible();
    }
    // Removed, the flag no longer counts.
    ASSERT_EQ(ZLMSEsetasyncterminate(env_, nullptr), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
}

// Even with data checking off, an unknown sense letter or basis status is
// refused where it would enter the problem, so the optimizers never meet
// one and solve what the problem still holds.
TEST_F(LpOpt, UnknownSenseOrStatusIsRefused) {
    const double obj[2] = {1.0, 1.0}, rhs[2] = {1.0, 3.0}, ub[2] = {ZLM_INFBOUND, ZLM_INFBOUND};
    small_model(env_, lp_, "GL", rhs, obj, ub, ZLM_MIN);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 0), 0);
    for (Opt opt : {ZLMlpopt, ZLMprimopt, ZLMdualopt}) {
        const int idx = 1;
        const char bad = 'X';
        EXPECT_EQ(ZLMchgsense(env_, lp_, 1, &idx, &bad), ZLMERR_BAD_SENSE);
        char sense = 0;
        ASSERT_EQ(ZLMgetsense(env_, lp_, &sense, 1, 1), 0);
        EXPECT_EQ(sense, 'L');
        const int cstat[2] = {7, 0}, rstat[2] = {1, 1};
        EXPECT_EQ(ZLMcopybase(env_, lp_, cstat, rstat), ZLMERR_BAD_STATUS);
        const int cfix[2] = {0, 0};
        ASSERT_EQ(ZLMcopybase(env_, lp_, cfix, rstat), 0);
        ASSERT_EQ(opt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    }
}

// Allocation failing at any point of a primal run answers 1001 and leaves
// no solution; parameters are as they were and the next run succeeds.
TEST_F(LpOpt, PrimalAllocationFailureAnswersNoMemory) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/afiro.mps.gz";
    if (known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    // Presolve absorbs its own allocation failures (the run goes on without
    // it): the failures counted here are the primal run's.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    int failures = 0;
    for (long n = 1; n < 160; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        zelmo::mem_fault_inject_after(n);
        const int rc = ZLMprimopt(env_, lp_);
        zelmo::mem_fault_inject_after(0);
        if (rc != 0) {
            ++failures;
            EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
            double obj = 0.0;
            EXPECT_NE(ZLMgetobjval(env_, lp_, &obj), 0);
        }
        int advance = -1, perind = -1;
        ZLMgetintparam(env_, ZLM_PARAM_ADVIND, &advance);
        ZLMgetintparam(env_, ZLM_PARAM_PERIND, &perind);
        EXPECT_EQ(advance, 1);
        EXPECT_EQ(perind, 0);
        ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, -464.7531429, 1e-6);
    }
    EXPECT_GT(failures, 5);
}

}  // namespace
