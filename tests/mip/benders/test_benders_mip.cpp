// The mixed-integer Benders solve end to end: generated two-stage MILPs
// with an integer first stage reach the optimum of the direct MIP through
// every road, their incumbents checked against the model's own rows,
// bounds and integrality; the strategy table, repeatability at 1 and 4
// threads, the root phase and the parameters it must put back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/benders/benders_fixture.hpp"
#include "env/params.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "mip/pool/progress.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/search.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/queries.hpp"

namespace zelmo::benderstest {
namespace {

struct mip_answer {
    int rc = -1;
    int status = 0;
    double objective = 0.0;
    std::vector<double> x;
};

class BendersMipTest : public BendersTest {
protected:
    std::string results_;

    // The optimum of the model by plain branch and cut, proved with no gap
    // left: a search that stops within the default gap would give a
    // reference only as good as that gap.
    double direct_optimum(const twostage::model& md) {
        ZLMLPptr lp = make(md);
        double gap = 0.0;
        EXPECT_EQ(ZLMgetdblparam(env_, ZLM_PARAM_EPGAP, &gap), 0);
        EXPECT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 0.0), 0);
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_OFF), 0);
        EXPECT_EQ(ZLMmipopt(env_, lp), 0);
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
        EXPECT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, gap), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp), ZLMMIP_OPTIMAL);
        double v = 0.0;
        EXPECT_EQ(ZLMgetobjval(env_, lp, &v), 0);
        return v;
    }

    mip_answer run(const twostage::model& md, bool annotated, int strategy, bool via_mipopt,
                   double* ticks = nullptr) {
        ZLMLPptr lp = make(md);
        if (annotated) annotate(lp, md.block);
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, strategy), 0);
        mip_answer a;
        double t0 = 0.0, t1 = 0.0;
        EXPECT_EQ(ZLMgetdettime(env_, &t0), 0);
        a.rc = via_mipopt ? ZLMmipopt(env_, lp) : ZLMbendersopt(env_, lp);
        EXPECT_EQ(ZLMgetdettime(env_, &t1), 0);
        if (ticks != nullptr) *ticks = t1 - t0;
        int after = -2;
        EXPECT_EQ(ZLMgetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, &after), 0);
        EXPECT_EQ(after, strategy);
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
        a.status = ZLMgetstat(env_, lp);
        a.x.assign(static_cast<std::size_t>(md.ncols()), 0.0);
        if (ZLMgetx(env_, lp, a.x.data(), 0, md.ncols() - 1) != 0) a.x.clear();
        ZLMgetobjval(env_, lp, &a.objective);
        int cuts = 0;
        if (a.rc == 0 && a.status != ZLMMIP_INFEASIBLE) {
            EXPECT_EQ(ZLMgetnumcuts(env_, lp, ZLM_CUT_BENDERS, &cuts), 0);
            EXPECT_GT(cuts, 0);
        }
        // The environment's work grows with the problems it holds: each
        // run leaves it as it found it.
        ZLMfreeprob(env_, &problems_.back());
        problems_.pop_back();
        return a;
    }

    // The decomposed search carried to its end. Through the presolved
    // working problem a small model's decomposed search gets the ticks of
    // the plain probe and goes to plain branch and cut past them, adding no
    // Benders cut. newsvendor 4x30 fits that budget of 19.2 ticks by little:
    // its root phase and master search take 18.5 ticks at 1 thread, 18.7 at
    // 3 and over 19.2 at 2 (the default thread count on two cores). A test
    // of the decomposition itself solves the caller's problem as it is,
    // which has no such budget, the same road at every thread count.
    mip_answer run_decomposed(const twostage::model& md, double* ticks = nullptr) {
        int preind = 1;
        EXPECT_EQ(ZLMgetintparam(env_, ZLM_PARAM_PREIND, &preind), 0);
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
        mip_answer a = run(md, true, ZLM_BENDERSSTRATEGY_USER, false, ticks);
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, preind), 0);
        return a;
    }

    // The answer checked against the model: integrality, rows and bounds,
    // and the objective recomputed from the model's data.
    static void check(const twostage::model& md, const mip_answer& a, double expected, const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(a.rc, 0);
        EXPECT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status;
        ASSERT_EQ(a.x.size(), static_cast<std::size_t>(md.ncols()));
        for (int j = 0; j < md.ncols(); ++j) {
            if (md.ctype[j] != 'C') {
                EXPECT_NEAR(a.x[j], std::round(a.x[j]), 1e-5) << "column " << j;
            }
        }
        EXPECT_LE(md.violation(a.x), 1e-6);
        const double tol = 1e-4 * (1.0 + std::fabs(expected));
        EXPECT_NEAR(md.objective(a.x), expected, tol);
        EXPECT_NEAR(a.objective, expected, tol);
    }

    // The generated models are small enough for a plain root to close
    // most of them, and a plain probe past that root would answer for the
    // problem: the decomposition's tests keep the probe to its root so
    // that the decomposed search runs. (The MIPLIB tests below put the
    // caller's default back.)
    void SetUp() override {
        BendersTest::SetUp();
        ASSERT_EQ(ZLMsetintparam(env_, kParamBendMultiBlockProbe, 0), 0);
    }

    void TearDown() override {
        // The decomposition's check of the master is no caller's callback.
        EXPECT_EQ(warnings_.find("Control callbacks"), std::string::npos) << warnings_;
        BendersTest::TearDown();
    }
};

// Every road that takes a MILP to Benders: the annotation under the user
// and automatic strategies, the automatic partition under strategy 0
// without annotation and under the full strategy, through ZLMbendersopt
// and ZLMmipopt.
TEST_F(BendersMipTest, GeneratedTwoStageMilpsReachTheDirectOptimum) {
    struct family {
        const char* name;
        twostage::model md;
    };
    const family families[] = {
        {"facility 3x4x3", twostage::facility_location(3, 4, 3)},
        {"facility 4x5x8", twostage::facility_location(4, 5, 8)},
        {"newsvendor 3x4", twostage::newsvendor(3, 4)},
        {"newsvendor 10x10", twostage::newsvendor(10, 10)},
    };
    struct road {
        const char* name;
        bool annotated;
        int strategy;
        bool via_mipopt;
    };
    const road roads[] = {
        {"bendersopt, annotation, user", true, ZLM_BENDERSSTRATEGY_USER, false},
        {"mipopt, annotation, auto", true, ZLM_BENDERSSTRATEGY_AUTO, true},
        {"bendersopt, no annotation, auto", false, ZLM_BENDERSSTRATEGY_AUTO, false},
        {"mipopt, no annotation, full", false, ZLM_BENDERSSTRATEGY_FULL, true},
    };
    for (const family& f : families) {
        const double expected = direct_optimum(f.md);
        for (const road& r : roads) {
            const mip_answer a = run(f.md, r.annotated, r.strategy, r.via_mipopt);
            check(f.md, a, expected, std::string(f.name) + ": " + r.name);
        }
    }
}

TEST_F(BendersMipTest, SameAnswerAndTicksAtOneAndFourThreads) {
    // The newsvendor's master LP is scaled: its node points must reach the
    // subproblems in the model's units on every worker.
    const twostage::model models[] = {twostage::facility_location(4, 5, 6), twostage::newsvendor(10, 10)};
    for (const twostage::model& md : models) {
        SCOPED_TRACE(md.name);
        const double expected = direct_optimum(md);
        std::vector<mip_answer> answers;
        std::vector<double> ticks;
        // The first solve at a thread count also starts its team: compare
        // the later ones.
        for (int threads : {1, 4, 4, 4}) {
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads), 0);
            double t = 0.0;
            answers.push_back(run(md, true, ZLM_BENDERSSTRATEGY_USER, false, &t));
            ticks.push_back(t);
            check(md, answers.back(), expected, "threads " + std::to_string(threads));
        }
        EXPECT_EQ(answers[2].x, answers[3].x);
        EXPECT_EQ(ticks[2], ticks[3]);
        EXPECT_NEAR(answers[0].objective, answers[1].objective, 1e-6 * (1.0 + std::fabs(expected)));
    }
}

// Presolve reduces the working problem before it is decomposed: a fixed
// master column, a fixed subproblem column, singleton rows that become
// bounds or go as redundant. The answer on the caller's columns is the
// plain branch-and-cut optimum, and repeats at 1 and 4 threads.
TEST_F(BendersMipTest, PresolvedWorkingProblemReachesTheDirectOptimum) {
    twostage::model models[] = {twostage::facility_location(3, 4, 3), twostage::newsvendor(3, 4)};
    for (twostage::model& md : models) {
        SCOPED_TRACE(md.name);
        const int fixed_master = md.col(7.0, 1.0, 1.0, 'B', 0, 1.0);
        md.row({{fixed_master, 1.0}}, 'L', 3.0, 0);
        const int fixed_sub = md.col(1.0, 2.0, 2.0, 'C', 1, 2.0);
        md.row({{fixed_sub, 1.0}}, 'L', 5.0, 1);
        const int bounded = md.col(2.0, 0.0, 1e20, 'C', 2, 1.0);
        md.row({{bounded, 1.0}}, 'G', 1.0, 2);
        const double expected = direct_optimum(md);
        std::vector<mip_answer> answers;
        for (int threads : {1, 4, 4}) {
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads), 0);
            answers.push_back(run(md, true, ZLM_BENDERSSTRATEGY_USER, threads == 1));
            check(md, answers.back(), expected, "threads " + std::to_string(threads));
            EXPECT_NEAR(answers.back().x[fixed_master], 1.0, 1e-9);
            EXPECT_NEAR(answers.back().x[fixed_sub], 2.0, 1e-9);
            EXPECT_NEAR(answers.back().x[bounded], 1.0, 1e-6);
        }
        EXPECT_EQ(answers[1].x, answers[2].x);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
        // The pool and the solution of a problem solved on the direct road
        // and then twice on the presolved Benders road: every pool
        // solution on the caller's columns and feasible, the optimum kept,
        // nothing lost between the runs.
        ZLMLPptr lp = make(md);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_OFF), 0);
        ASSERT_EQ(ZLMmipopt(env_, lp), 0);
        const int direct_pool = ZLMgetsolnpoolnumsolns(env_, lp);
        ASSERT_GE(direct_pool, 1);
        annotate(lp, md.block);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_USER), 0);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("pool round " + std::to_string(round));
            ASSERT_EQ(ZLMmipopt(env_, lp), 0);
            EXPECT_EQ(ZLMgetstat(env_, lp), ZLMMIP_OPTIMAL);
            double v = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp, &v), 0);
            EXPECT_NEAR(v, expected, 1e-6 * (1.0 + std::fabs(expected)));
            const int k = ZLMgetsolnpoolnumsolns(env_, lp);
            EXPECT_GE(k, 1);
            std::vector<double> px(static_cast<std::size_t>(md.ncols()));
            for (int i = 0; i < k; ++i) {
                ASSERT_EQ(ZLMgetsolnpoolx(env_, lp, i, px.data(), 0, md.ncols() - 1), 0);
                EXPECT_LE(md.violation(px), 1e-6) << "pool solution " << i;
                EXPECT_GE(md.objective(px), expected - 1e-6 * (1.0 + std::fabs(expected)));
            }
        }
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
    }
}

// A problem presolve solves by itself ends the road with presolve's point:
// the status, value and solution of the direct road, and no cut.
TEST_F(BendersMipTest, PresolveAloneSolvesOrRefutesTheWorkingProblem) {
    twostage::model md;
    md.name = "presolved";
    md.scenarios = 1;
    std::vector<int> x, y;
    for (int i = 0; i < 3; ++i) x.push_back(md.col(1.0 + i, 1.0, 1.0, 'B', 0, 1.0));
    for (int i = 0; i < 3; ++i) y.push_back(md.col(1.0, 0.0, 10.0, 'C', 1, 2.0 * (i + 1)));
    for (int i = 0; i < 3; ++i) md.row({{y[i], 1.0}, {x[i], -2.0 * (i + 1)}}, 'G', 0.0, 1);
    const double expected = direct_optimum(md);
    EXPECT_NEAR(expected, 6.0 + 12.0, 1e-9);
    ZLMLPptr lp = make(md);
    annotate(lp, md.block);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_USER), 0);
    ASSERT_EQ(ZLMbendersopt(env_, lp), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp), ZLMMIP_OPTIMAL);
    std::vector<double> sol(static_cast<std::size_t>(md.ncols()));
    ASSERT_EQ(ZLMgetx(env_, lp, sol.data(), 0, md.ncols() - 1), 0);
    EXPECT_LE(md.violation(sol), 1e-9);
    EXPECT_NEAR(md.objective(sol), expected, 1e-9);
    double v = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp, &v), 0);
    EXPECT_NEAR(v, expected, 1e-9);
    EXPECT_GE(ZLMgetsolnpoolnumsolns(env_, lp), 1);
    // y_0 >= 2 x_0 = 2 against y_0 <= 1: presolve proves it infeasible.
    md.ub[y[0]] = 1.0;
    ZLMLPptr bad = make(md);
    annotate(bad, md.block);
    ASSERT_EQ(ZLMbendersopt(env_, bad), 0);
    const int stat = ZLMgetstat(env_, bad);
    EXPECT_TRUE(stat == ZLMMIP_INFEASIBLE || stat == ZLMMIP_INForUNBD) << stat;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
}

// The master solve runs under repeated presolve 3 when the caller left
// the default, and every parameter the road touches reads as before.
TEST_F(BendersMipTest, RoadPutsItsParametersBack) {
    const twostage::model md = twostage::facility_location(3, 4, 2);
    struct param {
        int id;
        int value;
    };
    // 2014: the MIP-block word every Benders road keeps.
    const param params[] = {{ZLM_PARAM_REPEATPRESOLVE, -1}, {ZLM_PARAM_PREIND, 0}, {ZLM_PARAM_MIPDISPLAY, 3}, {2014, 2},
                            {ZLM_PARAM_THREADS, 3}};
    for (const param& p : params) ASSERT_EQ(ZLMsetintparam(env_, p.id, p.value), 0);
    chan_add_func_dest(raw_env(), raw_env()->channel[kChanResults], &results_,
                       [](void* h, const char* t) { static_cast<std::string*>(h)->append(t); });
    const mip_answer a = run(md, true, ZLM_BENDERSSTRATEGY_USER, false);
    EXPECT_EQ(a.rc, 0);
    const std::size_t at = results_.find("Benders cuts applied:  ");
    ASSERT_NE(at, std::string::npos) << results_;
    EXPECT_GT(std::atoi(results_.c_str() + at + 23), 0);
    for (const param& p : params) {
        int v = -7;
        ASSERT_EQ(ZLMgetintparam(env_, p.id, &v), 0);
        EXPECT_EQ(v, p.value) << p.id;
    }
}

// The root phase runs once per record: a second call builds nothing and
// runs no loop, and a problem whose every master point is infeasible
// ends as infeasible.
TEST_F(BendersMipTest, RootPhaseRunsOnceAndProvesInfeasibility) {
    const twostage::model md = twostage::facility_location(3, 4, 2);
    ZLMLPptr lp = make(md);
    annotate(lp, md.block);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 1, 1), 0);
    std::int64_t its = -1, ticks = -1;
    ASSERT_EQ(bend_root_phase(raw_env(), raw(lp), nullptr, &its, &ticks), 0);
    EXPECT_EQ(raw(lp)->benders->phase, 2);
    EXPECT_GT(its, 0);
    const int rows = raw(lp)->benders->model->master->data->nrows;
    EXPECT_GT(rows, raw(lp)->benders->model->master_rows);
    ASSERT_EQ(bend_root_phase(raw_env(), raw(lp), nullptr, &its, &ticks), 0);
    EXPECT_EQ(raw(lp)->benders->model->master->data->nrows, rows);

    // Demand that no opening can serve: a customer row above what the
    // flows and the shortfall may give.
    twostage::model bad = twostage::facility_location(2, 2, 2);
    for (int i = 0; i < bad.nrows(); ++i)
        if (bad.sense[i] == 'G') {
            for (auto& e : bad.rows[i]) bad.ub[e.first] = 1.0;
            bad.rhs[i] = 100.0;
            break;
        }
    const mip_answer a = run(bad, true, ZLM_BENDERSSTRATEGY_USER, false);
    EXPECT_EQ(a.rc, 0);
    EXPECT_EQ(a.status, ZLMMIP_INFEASIBLE);
}

// The root phase leaves in the master only the rows on an eta column that
// bind at its last master solution, and every feasibility cut; the count
// of applied cuts keeps the dropped ones. A table of rows added to a
// solved master: slack on an eta column goes, binding on an eta column and
// slack without one stay.
TEST_F(BendersMipTest, RootPhaseDropsItsSlackOptimalityCuts) {
    const twostage::model md = twostage::newsvendor(4, 30);
    ZLMLPptr lp = make(md);
    annotate(lp, md.block);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 1, 1), 0);
    std::int64_t its = -1, ticks = -1;
    ASSERT_EQ(bend_root_phase(raw_env(), raw(lp), nullptr, &its, &ticks), 0);
    bend_model* model = raw(lp)->benders->model;
    zlmlp* master = model->master;
    const std::int32_t kept = master->data->nrows - model->master_rows;
    EXPECT_GT(kept, 0);
    EXPECT_GT(model->root_cuts, kept);

    ASSERT_EQ(mip_chg_prob_type(raw_env(), master, kProbLp, nullptr), 0);
    ASSERT_EQ(lpopt_solve_lp(raw_env(), master, nullptr), 0);
    ASSERT_EQ(master->status, ZLM_STAT_OPTIMAL);
    const std::int32_t n = master->data->ncols;
    std::vector<double> x(static_cast<std::size_t>(n));
    ASSERT_EQ(lp_get_x(raw_env(), master, x.data(), 0, n - 1), 0);
    const int e = raw(lp)->benders->decomposition->subproblems[0]->eta;
    ASSERT_GE(e, model->master_columns);
    struct row {
        std::int32_t column;
        double coefficient, rhs;
        bool stays;
    };
    // -eta <= -(x_e - 1): slack 1; -eta <= -x_e: binding; x_0 <= x_0 + 1.
    const row table[] = {{e, -1.0, -(x[e] - 1.0), false}, {e, -1.0, -x[e], true}, {0, 1.0, x[0] + 1.0, true}};
    const std::int32_t before = master->data->nrows;
    for (const row& r : table) {
        const std::int64_t beg = 0;
        const char sense = 'L';
        ASSERT_EQ(lp_add_rows(raw_env(), master, 0, 1, 1, &r.rhs, &sense, &beg, &r.column, &r.coefficient, nullptr,
                              nullptr),
                  0);
    }
    ASSERT_EQ(lpopt_solve_lp(raw_env(), master, nullptr), 0);
    ASSERT_EQ(bend_drop_slack_cuts(raw_env(), model), 0);
    // The rows the root phase kept bind and stay; of the table's, the
    // ones marked to stay remain, in order, after them.
    ASSERT_EQ(master->data->nrows, before + 2);
    std::vector<double> rhs(2);
    ASSERT_EQ(lp_get_rhs(raw_env(), master, rhs.data(), before, before + 1), 0);
    EXPECT_EQ(rhs[0], table[1].rhs);
    EXPECT_EQ(rhs[1], table[2].rhs);
}

// Rows of one scenario over its own columns alone that no point satisfies
// (each pair of y sums to at least 5, all three to at most 6), beyond what
// bound propagation sees: the phase-one form stays infeasible, the dual
// simplex's Farkas certificate proves it for every master point, and the
// solve ends infeasible, as a continuous problem and as a MILP.
TEST_F(BendersMipTest, FarkasCertificateProvesEveryMasterPointInfeasible) {
    twostage::model md = twostage::facility_location(2, 3, 2);
    int y[3];
    for (int& c : y) c = md.col(1.0, 0.0, ZLM_INFBOUND, 'C', 1, 0.0);
    md.row({{y[0], 1.0}, {y[1], 1.0}}, 'G', 5.0, 1);
    md.row({{y[1], 1.0}, {y[2], 1.0}}, 'G', 5.0, 1);
    md.row({{y[0], 1.0}, {y[2], 1.0}}, 'G', 5.0, 1);
    md.row({{y[0], 1.0}, {y[1], 1.0}, {y[2], 1.0}}, 'L', 6.0, 1);
    for (bool integer : {false, true}) {
        SCOPED_TRACE(integer ? "MILP" : "LP");
        ZLMLPptr lp = make(md, integer);
        annotate(lp, md.block);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_USER), 0);
        EXPECT_EQ(ZLMbendersopt(env_, lp), 0) << errors_;
        EXPECT_EQ(ZLMgetstat(env_, lp), integer ? ZLMMIP_INFEASIBLE : ZLM_STAT_INFEASIBLE);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
    }
}

// A deterministic time limit met anywhere on the road (the root phase, a
// node's check by the subproblems, the completion of the final incumbent)
// ends the solve with a limit status, never an error, and a solution it
// reports is feasible for the model.
TEST_F(BendersMipTest, DeterministicLimitEndsAsALimitStatus) {
    const twostage::model md = twostage::facility_location(4, 5, 8);
    const double expected = direct_optimum(md);
    // On four threads the workers offer their completions to their own
    // searches only: a limit met after the master found its incumbent must
    // still leave the working problem that incumbent's completion.
    for (int threads : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads), 0);
        double full = 0.0;
        check(md, run(md, true, ZLM_BENDERSSTRATEGY_USER, false, &full), expected, "no limit");
        ASSERT_GT(full, 0.0);
        int limited = 0;
        for (int step = 1; step < 20; ++step) {
            SCOPED_TRACE(::testing::Message() << "limit at " << step * 5 << "% of the full solve's ticks");
            ZLMLPptr lp = make(md);
            annotate(lp, md.block);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_USER), 0);
            ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, full * step / 20.0), 0);
            const int rc = ZLMbendersopt(env_, lp);
            ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 1e75), 0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
            ASSERT_EQ(rc, 0) << errors_;
            const int st = ZLMgetstat(env_, lp);
            EXPECT_TRUE(st == ZLMMIP_OPTIMAL || st == ZLMMIP_OPTIMAL_TOL || st == ZLMMIP_DETTIME_LIM_FEAS ||
                        st == ZLMMIP_DETTIME_LIM_INFEAS)
                << st;
            if (st == ZLMMIP_DETTIME_LIM_FEAS || st == ZLMMIP_DETTIME_LIM_INFEAS) ++limited;
            if (st != ZLMMIP_DETTIME_LIM_INFEAS) {
                std::vector<double> x(static_cast<std::size_t>(md.ncols()));
                ASSERT_EQ(ZLMgetx(env_, lp, x.data(), 0, md.ncols() - 1), 0);
                EXPECT_LE(md.violation(x), 1e-6);
                EXPECT_GE(md.objective(x), expected - 1e-6 * (1.0 + std::fabs(expected)));
            }
            ZLMfreeprob(env_, &problems_.back());
            problems_.pop_back();
        }
        EXPECT_GT(limited, 0);
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 0), 0);
}

// The working problem's pool seeds the master: an empty pool gives no
// start; a solution gives one, its master columns as they are and each eta
// at the objective share of its block in the eta's units. A problem solved
// directly first carries its optimum into the Benders road, which still
// ends at the checked optimum.
TEST_F(BendersMipTest, PoolSolutionsBecomeMasterStarts) {
    const twostage::model md = twostage::facility_location(3, 4, 3);
    ZLMLPptr direct = make(md);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_OFF), 0);
    ASSERT_EQ(ZLMmipopt(env_, direct), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
    std::vector<double> best(static_cast<std::size_t>(md.ncols()));
    ASSERT_EQ(ZLMgetx(env_, direct, best.data(), 0, md.ncols() - 1), 0);
    const double optimum = md.objective(best);

    ZLMLPptr lp = make(md);
    annotate(lp, md.block);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 1, 1), 0);
    ASSERT_EQ(benders_build(raw_env(), raw(lp)), 0);
    bend_model* model = raw(lp)->benders->model;
    benders_decomposition* d = raw(lp)->benders->decomposition;
    d->model = model;
    ASSERT_EQ(bend_prepare_master_arrays(raw_env(), model, d), 0);
    zlmlp* master = model->master;
    ASSERT_EQ(mip_ext_create(raw_env(), raw(lp)), 0);
    ASSERT_EQ(bc_state_create(raw_env(), raw(lp), 0, 0, nullptr), 0);
    mip_solve_state* state = raw(lp)->mip->solve_state;
    ASSERT_NE(state->pool, nullptr);
    ASSERT_EQ(bend_seed_master_starts(raw_env(), model, state), 0);
    EXPECT_EQ(mst_get_num(raw_env(), master, nullptr), 0);

    ASSERT_EQ(bend_submit_incumbent(raw_env(), raw(lp), best.data(), kBendOriginBenders, nullptr, 0, optimum,
                                    kBendSubmitCheck),
              0);
    ASSERT_EQ(pool_count(state->pool), 1);
    ASSERT_EQ(bend_seed_master_starts(raw_env(), model, state), 0);
    ASSERT_EQ(mst_get_num(raw_env(), master, nullptr), 1);
    const int n = master->data->ncols;
    std::int64_t nz = 0, beg = 0, surplus = 0;
    std::vector<int> ind(static_cast<std::size_t>(n)), effort(1, -1);
    std::vector<double> val(static_cast<std::size_t>(n));
    ASSERT_EQ(mst_get(raw_env(), master, &nz, &beg, ind.data(), val.data(), effort.data(), n, &surplus, 0, 0), 0);
    ASSERT_EQ(nz, n);
    EXPECT_EQ(effort[0], ZLM_MIPSTART_NOCHECK);
    std::vector<double> start(static_cast<std::size_t>(n), -1.0);
    for (int q = 0; q < n; ++q) start[static_cast<std::size_t>(ind[q])] = val[q];
    // Expected, from the model's data: per subproblem the objective of its
    // columns at the solution over the eta's scale.
    std::vector<double> expected(static_cast<std::size_t>(n), 0.0);
    for (int j = 0; j < md.ncols(); ++j) {
        const int b = model->column_block[j];
        if (b == 0) {
            expected[static_cast<std::size_t>(model->local_column[j])] = best[static_cast<std::size_t>(j)];
        } else {
            const bend_subproblem* sp = d->subproblems[b - 1];
            ASSERT_GE(sp->eta, 0);
            expected[static_cast<std::size_t>(sp->eta)] += md.obj[j] * best[static_cast<std::size_t>(j)] / sp->scale;
        }
    }
    for (int j = 0; j < n; ++j) EXPECT_NEAR(start[j], expected[j], 1e-9 * (1.0 + std::fabs(expected[j]))) << j;

    // End to end: the direct run's optimum waits in the problem's pool.
    ZLMLPptr again = make(md);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_OFF), 0);
    ASSERT_EQ(ZLMmipopt(env_, again), 0);
    EXPECT_GE(ZLMgetsolnpoolnumsolns(env_, again), 1);
    annotate(again, md.block);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_USER), 0);
    ASSERT_EQ(ZLMmipopt(env_, again), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
    ASSERT_NE(raw(again)->benders, nullptr);
    mip_answer a;
    a.rc = 0;
    a.status = ZLMgetstat(env_, again);
    a.x.assign(static_cast<std::size_t>(md.ncols()), 0.0);
    ASSERT_EQ(ZLMgetx(env_, again, a.x.data(), 0, md.ncols() - 1), 0);
    ASSERT_EQ(ZLMgetobjval(env_, again, &a.objective), 0);
    check(md, a, optimum, "seeded from the pool");
    // The pool's solutions are not lost on the way through the master.
    EXPECT_GE(ZLMgetsolnpoolnumsolns(env_, again), 1);
}

// The known optima of models.tsv in dir; empty when the file is absent.
std::map<std::string, double> known_optima(const std::string& dir) {
    std::map<std::string, double> optimum;
    std::ifstream tsv(dir + "models.tsv");
    std::string line;
    std::getline(tsv, line);
    while (std::getline(tsv, line)) {
        std::istringstream f(line);
        std::string name;
        long rows = 0, cols = 0, ints = 0, bins = 0;
        double v = 0.0;
        if (f >> name >> rows >> cols >> ints >> bins >> v) optimum[name] = v;
    }
    return optimum;
}

// The answer of a file model checked against the model's own data:
// optimal status, bounds and rows to 1e-6 (relative to the right-hand
// side), integers to 1e-5, the objective recomputed to 1e-6 relative.
void check_file_answer(ZLMENVptr env, ZLMLPptr lp, double expected, std::vector<double>* x_out = nullptr) {
    const int st = ZLMgetstat(env, lp);
    EXPECT_TRUE(st == ZLMMIP_OPTIMAL || st == ZLMMIP_OPTIMAL_TOL) << st;
    const lptest::lp_arrays a(env, lp);
    std::vector<double> x(static_cast<std::size_t>(a.n));
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, a.n - 1), 0);
    std::vector<char> ctype(static_cast<std::size_t>(a.n));
    ASSERT_EQ(ZLMgetctype(env, lp, ctype.data(), 0, a.n - 1), 0);
    std::vector<double> activity(static_cast<std::size_t>(a.m), 0.0);
    double objective = 0.0, worst = 0.0, fractional = 0.0;
    for (int j = 0; j < a.n; ++j) {
        objective += a.obj[j] * x[j];
        worst = std::max({worst, a.lb[j] - x[j], x[j] - a.ub[j]});
        if (ctype[j] != 'C') fractional = std::max(fractional, std::fabs(x[j] - std::round(x[j])));
        for (int k = a.beg[j]; k < a.beg[j] + a.cnt[j]; ++k) activity[a.ind[k]] += a.val[k] * x[j];
    }
    for (int i = 0; i < a.m; ++i) {
        const double r = a.rhs[i], s = activity[i];
        if (a.rsense[i] != 'G') worst = std::max(worst, (s - r) / (1.0 + std::fabs(r)));
        if (a.rsense[i] != 'L') worst = std::max(worst, (r - s) / (1.0 + std::fabs(r)));
    }
    EXPECT_LE(worst, 1e-6);
    EXPECT_LE(fractional, 1e-5);
    EXPECT_NEAR(objective, expected, 1e-6 * (1.0 + std::fabs(expected)));
    if (x_out != nullptr) *x_out = x;
}

// A root phase cut short leaves the master's search without most of the
// feasibility cuts: the candidate check must regain each one, also when
// the thread's pool already holds it from another node and this node's
// relaxation does not. Before that, a node whose integral point some
// block could not complete was pruned with its whole subtree: at one
// thread vpm1 ended at 84 (optimum 20) and egout at 896.58 (optimum
// 568.10), both reported as optimal. The facility models' capacity
// choices make blocks infeasible; the root phase at 0 and 1 iterations
// and at its default.
TEST_F(BendersMipTest, RootPhaseCutShortStillReachesTheOptimum) {
    constexpr int kParamRootIterations = 1512;
    const twostage::model models[] = {twostage::facility_location(3, 4, 3), twostage::facility_location(4, 5, 8)};
    const double optima[] = {direct_optimum(models[0]), direct_optimum(models[1])};
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    for (int k = 0; k < 2; ++k) {
        const twostage::model& md = models[k];
        const double expected = optima[k];
        for (int limit : {0, 1, 250}) {
            for (int strategy : {ZLM_BENDERSSTRATEGY_USER, ZLM_BENDERSSTRATEGY_FULL}) {
                ASSERT_EQ(ZLMsetintparam(env_, kParamRootIterations, limit), 0);
                const mip_answer a = run(md, strategy == ZLM_BENDERSSTRATEGY_USER, strategy, false);
                check(md, a, expected,
                      md.name + " limit " + std::to_string(limit) + " strategy " + std::to_string(strategy));
            }
        }
    }
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/miplib3/";
    std::map<std::string, double> optimum = known_optima(dir);
    if (optimum.count("vpm1") == 0 || optimum.count("egout") == 0) {
        ASSERT_EQ(ZLMsetintparam(env_, kParamRootIterations, 250), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 0), 0);
        GTEST_SKIP() << "needs ../shared/data/miplib3";
    }
    for (const char* name : {"vpm1", "egout"}) {
        for (int limit : {0, 1, 3}) {
            for (int strategy : {ZLM_BENDERSSTRATEGY_AUTO, ZLM_BENDERSSTRATEGY_FULL}) {
                SCOPED_TRACE(std::string(name) + " limit " + std::to_string(limit) + " strategy " +
                             std::to_string(strategy));
                ASSERT_EQ(ZLMsetintparam(env_, kParamRootIterations, limit), 0);
                int status = 0;
                ZLMLPptr lp = ZLMcreateprob(env_, &status, name);
                ASSERT_EQ(ZLMreadcopyprob(env_, lp, (dir + name + ".mps.gz").c_str(), nullptr), 0);
                problems_.push_back(lp);
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, strategy), 0);
                ASSERT_EQ(ZLMbendersopt(env_, lp), 0) << errors_;
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
                check_file_answer(env_, lp, optimum[name]);
                ZLMfreeprob(env_, &problems_.back());
                problems_.pop_back();
            }
        }
    }
    ASSERT_EQ(ZLMsetintparam(env_, kParamRootIterations, 250), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 0), 0);
}

// MIPLIB 3 models with continuous columns and no ranged rows: the
// automatic partition (integer columns in the master) reaches the known
// optimum under strategies 0 and 3, the incumbent checked against the
// model's own data.
TEST_F(BendersMipTest, MiplibModelsReachTheirKnownOptimum) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/miplib3/";
    std::map<std::string, double> optimum = known_optima(dir);
    if (optimum.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    // The candidates a debug build settles in a few seconds (khb05250 only
    // since the working problem takes its root cuts); the others (bell5,
    // fixnet6, vpm2, dcmulti and more) are checked against their optimum
    // by bench/compare_benders_miplib.sh on a Release build. The master's search on the caller's
    // threads: two runs at 4 threads give the same incumbent and node
    // count, and agree with one thread on the optimum (bell3a, the slowest,
    // at one thread only).
    struct candidate {
        const char* name;
        std::vector<int> threads;
    };
    const candidate candidates[] = {
        {"egout", {1, 4, 4}}, {"vpm1", {1, 4, 4}}, {"bell3a", {1}}, {"khb05250", {1, 4, 4}}};
    for (const candidate& c : candidates) {
        const char* name = c.name;
        for (int strategy : {ZLM_BENDERSSTRATEGY_AUTO, ZLM_BENDERSSTRATEGY_FULL}) {
            std::vector<std::vector<double>> xs;
            std::vector<int> nodes;
            for (int threads : c.threads) {
                SCOPED_TRACE(std::string(name) + " strategy " + std::to_string(strategy) + " threads " +
                             std::to_string(threads));
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads), 0);
                int status = 0;
                ZLMLPptr lp = ZLMcreateprob(env_, &status, name);
                ASSERT_EQ(ZLMreadcopyprob(env_, lp, (dir + name + ".mps.gz").c_str(), nullptr), 0);
                problems_.push_back(lp);
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, strategy), 0);
                ASSERT_EQ(ZLMbendersopt(env_, lp), 0) << errors_;
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
                std::vector<double> x;
                check_file_answer(env_, lp, optimum[name], &x);
                xs.push_back(x);
                nodes.push_back(ZLMgetnodecnt(env_, lp));
                ZLMfreeprob(env_, &problems_.back());
                problems_.pop_back();
            }
            if (xs.size() == 3) {
                EXPECT_EQ(xs[1], xs[2]) << name << " strategy " << strategy;
                EXPECT_EQ(nodes[1], nodes[2]) << name << " strategy " << strategy;
            }
        }
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 0), 0);
}

// modglob, a fixed-charge model that plain branch and cut closes in a few
// dozen nodes past its root: the Benders master's search (integers and
// etas only) ran for minutes at every strategy with a bound that barely
// moved. Every strategy (the automatic partition, and the annotation the
// automatic rule writes, integer columns master and continuous ones block
// 1, under strategies 1 and 2) now reaches the optimum at no more than
// twice the ticks of the plain search.
TEST_F(BendersMipTest, ModglobIsNeverFarBehindThePlainSearch) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/mip-regressions/";
    std::map<std::string, double> optimum = known_optima(dir);
    if (optimum.count("modglob") == 0) GTEST_SKIP() << "needs ../shared/data/mip-regressions";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    auto solve = [&](int strategy, double* ticks) {
        int status = 0;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "modglob");
        EXPECT_EQ(ZLMreadcopyprob(env_, lp, (dir + "modglob.mps.gz").c_str(), nullptr), 0);
        problems_.push_back(lp);
        if (strategy == ZLM_BENDERSSTRATEGY_USER || strategy == ZLM_BENDERSSTRATEGY_WORKERS) {
            const int n = ZLMgetnumcols(env_, lp);
            std::vector<char> ctype(static_cast<std::size_t>(n));
            EXPECT_EQ(ZLMgetctype(env_, lp, ctype.data(), 0, n - 1), 0);
            std::vector<int> cols(static_cast<std::size_t>(n));
            std::vector<long long> blocks(static_cast<std::size_t>(n));
            for (int j = 0; j < n; ++j) {
                cols[static_cast<std::size_t>(j)] = j;
                blocks[static_cast<std::size_t>(j)] = ctype[static_cast<std::size_t>(j)] == 'C' ? 1 : 0;
            }
            int index = -1;
            EXPECT_EQ(ZLMnewlongannotation(env_, lp, ZLM_BENDERS_ANNOTATION, 0), 0);
            EXPECT_EQ(ZLMgetlongannotationindex(env_, lp, ZLM_BENDERS_ANNOTATION, &index), 0);
            EXPECT_EQ(ZLMsetlongannotations(env_, lp, index, ZLM_ANNOTATIONOBJ_COL, n, cols.data(), blocks.data()),
                      0);
        }
        double before = 0.0, after = 0.0;
        ZLMgetdettime(env_, &before);
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, strategy), 0);
        EXPECT_EQ(strategy == ZLM_BENDERSSTRATEGY_OFF ? ZLMmipopt(env_, lp) : ZLMbendersopt(env_, lp), 0) << errors_;
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
        ZLMgetdettime(env_, &after);
        *ticks = after - before;
        check_file_answer(env_, lp, optimum["modglob"]);
        ZLMfreeprob(env_, &problems_.back());
        problems_.pop_back();
    };
    double plain = 0.0;
    solve(ZLM_BENDERSSTRATEGY_OFF, &plain);
    // A run that falls far behind ends at a limit instead of running on.
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 4.0 * plain), 0);
    for (int strategy : {ZLM_BENDERSSTRATEGY_AUTO, ZLM_BENDERSSTRATEGY_USER, ZLM_BENDERSSTRATEGY_WORKERS,
                         ZLM_BENDERSSTRATEGY_FULL}) {
        SCOPED_TRACE("strategy " + std::to_string(strategy));
        double ticks = 0.0;
        solve(strategy, &ticks);
        EXPECT_LE(ticks, 2.0 * plain) << "plain " << plain;
    }
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 1e75), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 0), 0);
}

// MIPLIB 3 models whose decomposition the plain search beats: vpm2 (one
// subproblem) and rgn (several blocks) took five and nine times the plain
// ticks in their decomposed search. A decomposed search that does not end
// within a plain probe's ticks now hands the problem to plain branch and
// cut, so each strategy stays within twice the plain ticks and reaches the
// optimum, the same at each of two runs. qnet1 leaves nothing to decompose
// after presolve, whose reduced problem, searched as it stood, took two
// and a half times the plain ticks: it goes to plain branch and cut too.
// gesa2 and gesa3 (several blocks), which plain branch and cut closes
// within two roots' time, took 3.3 and 3.5 times the plain ticks while
// their probe stopped at its root, and vpm1, whose plain root closes it,
// 2.75 times while a settled root did not count. gesa3's probe, held at
// node limit 0 after its root and then resumed, never presolved again as
// the plain search does there and took 142 nodes against 22: 1.9 to 2
// times the plain ticks for what is the plain search.
TEST_F(BendersMipTest, SmallModelsTheDecompositionServesBadlyStayNearThePlainSearch) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/miplib3/";
    std::map<std::string, double> optimum = known_optima(dir);
    for (const char* name : {"vpm1", "vpm2", "rgn", "qnet1", "gesa2", "gesa3"})
        if (optimum.count(name) == 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(ZLMsetintparam(env_, kParamBendMultiBlockProbe, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 1e-9), 0);
    auto solve = [&](const std::string& name, int strategy, double* ticks, long long* nodes) {
        int status = 0;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, name.c_str());
        EXPECT_EQ(ZLMreadcopyprob(env_, lp, (dir + name + ".mps.gz").c_str(), nullptr), 0);
        problems_.push_back(lp);
        double before = 0.0, after = 0.0;
        ZLMgetdettime(env_, &before);
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, strategy), 0);
        EXPECT_EQ(strategy == ZLM_BENDERSSTRATEGY_OFF ? ZLMmipopt(env_, lp) : ZLMbendersopt(env_, lp), 0) << errors_;
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
        ZLMgetdettime(env_, &after);
        *ticks = after - before;
        *nodes = ZLMgetnodecnt(env_, lp);
        check_file_answer(env_, lp, optimum[name]);
        ZLMfreeprob(env_, &problems_.back());
        problems_.pop_back();
    };
    // settled: the plain probe closes the model, so the Benders solve is
    // that plain search with a stop after its root, and costs no more than
    // a tenth over it.
    struct candidate {
        std::string name;
        std::vector<int> strategies;
        int runs;
        bool settled;
    };
    const candidate candidates[] = {{"vpm2", {ZLM_BENDERSSTRATEGY_AUTO, ZLM_BENDERSSTRATEGY_FULL}, 2, false},
                                    {"rgn", {ZLM_BENDERSSTRATEGY_AUTO, ZLM_BENDERSSTRATEGY_FULL}, 2, false},
                                    {"qnet1", {ZLM_BENDERSSTRATEGY_FULL}, 1, false},
                                    {"vpm1", {ZLM_BENDERSSTRATEGY_AUTO, ZLM_BENDERSSTRATEGY_FULL}, 2, true},
                                    {"gesa2", {ZLM_BENDERSSTRATEGY_AUTO, ZLM_BENDERSSTRATEGY_FULL}, 2, true},
                                    {"gesa3", {ZLM_BENDERSSTRATEGY_FULL}, 1, true}};
    for (const candidate& c : candidates) {
        const std::string& name = c.name;
        double plain = 0.0;
        long long plain_nodes = 0;
        ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 1e75), 0);
        solve(name, ZLM_BENDERSSTRATEGY_OFF, &plain, &plain_nodes);
        // A run that falls far behind ends at a limit instead of running on.
        ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 4.0 * plain), 0);
        for (int strategy : c.strategies) {
            SCOPED_TRACE(name + " strategy " + std::to_string(strategy));
            double ticks[2] = {0.0, 0.0};
            long long nodes[2] = {0, 0};
            for (int run = 0; run < c.runs; ++run) solve(name, strategy, &ticks[run], &nodes[run]);
            EXPECT_LE(ticks[0], (c.settled ? 1.1 : 2.0) * plain) << "plain " << plain;
            if (c.runs == 2) {
                EXPECT_EQ(ticks[0], ticks[1]);
                EXPECT_EQ(nodes[0], nodes[1]);
            }
        }
    }
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 1e75), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 1e-4), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 0), 0);
}

// Solves one after the other in one environment repeat one another, the
// first included. The search's start was marked on its thread team's own
// counter, while the neighbourhood retries and the sub-MIP budgets set the
// environment's whole count against it: the work of every earlier solve in
// the environment counted as this search's, so the second Benders solve of
// fixnet6 at one thread took 753.62 ticks where the first took 753.56, and
// vpm2 at two threads 907 nodes where the first took 935. A fresh
// environment's solve is the reference each must match.
TEST_F(BendersMipTest, SolvesInOneEnvironmentRepeatTheFirst) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/miplib3/";
    std::map<std::string, double> optimum = known_optima(dir);
    for (const char* name : {"fixnet6", "vpm2"})
        if (optimum.count(name) == 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
    struct figures {
        double ticks = 0.0;
        long long nodes = 0;
        double objective = 0.0;
    };
    auto solve = [&](ZLMENVptr env, const std::string& name, int threads) {
        figures f;
        EXPECT_EQ(ZLMsetintparam(env, kParamBendMultiBlockProbe, 1), 0);
        EXPECT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, threads), 0);
        EXPECT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9), 0);
        EXPECT_EQ(ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0), 0);
        int status = 0;
        ZLMLPptr lp = ZLMcreateprob(env, &status, name.c_str());
        EXPECT_EQ(ZLMreadcopyprob(env, lp, (dir + name + ".mps.gz").c_str(), nullptr), 0);
        double before = 0.0, after = 0.0;
        ZLMgetdettime(env, &before);
        EXPECT_EQ(ZLMsetintparam(env, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
        EXPECT_EQ(ZLMbendersopt(env, lp), 0) << errors_;
        ZLMgetdettime(env, &after);
        f.ticks = after - before;
        f.nodes = ZLMgetnodecnt(env, lp);
        EXPECT_EQ(ZLMgetobjval(env, lp, &f.objective), 0);
        check_file_answer(env, lp, optimum[name]);
        ZLMfreeprob(env, &lp);
        return f;
    };
    for (const auto& [name, threads] : {std::pair<std::string, int>{"fixnet6", 1}, {"vpm2", 2}}) {
        SCOPED_TRACE(name + " threads " + std::to_string(threads));
        int status = -1;
        ZLMENVptr fresh = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        const figures reference = solve(fresh, name, threads);
        ZLMcloseZELMO(&fresh);
        ZLMENVptr shared = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const figures f = solve(shared, name, threads);
            EXPECT_EQ(f.ticks, reference.ticks);
            EXPECT_EQ(f.nodes, reference.nodes);
            EXPECT_EQ(f.objective, reference.objective);
        }
        ZLMcloseZELMO(&shared);
    }
}

// A block whose feasibility cut the clean-up must discard: the cut
// -x2 - 1e-11 x1 <= -3 has its tiny term on x1, whose upper bound 1e12
// allows no correction. The master is min x2 + 1e-12 x1 over integers,
// and the block asks x2 + 1e-11 x1 >= 3 through y1 + y2 + y3 >= 0, so the optimum
// is 0.3 at x1 = 3e11, x2 = 0. The master's first candidate (0, 0) is
// rejected by the block and no row can cut it off: before the node check
// kept such a node pending it pruned it, and the run reported the problem
// infeasible. The solve now fails with 3019 or reaches the optimum, never
// a wrong answer.
TEST_F(BendersMipTest, CandidateWhoseCutIsDiscardedIsNotPruned) {
    int status = -1;
    ZLMLPptr lp = ZLMcreateprob(env_, &status, "discarded_cut");
    ASSERT_EQ(status, 0);
    problems_.push_back(lp);
    const double obj[] = {1e-12, 1.0, 0.0, 0.0, 0.0};
    const double lb[] = {0.0, 0.0, 0.0, 0.0, 0.0};
    const double ub[] = {1e12, 10.0, 1e20, 1e20, 1e20};
    const char ctype[] = {'I', 'I', 'C', 'C', 'C'};
    ASSERT_EQ(ZLMnewcols(env_, lp, 5, obj, lb, ub, ctype, nullptr), 0);
    // Three rows over three columns: the block is large enough to stand
    // alone; the last two rows hold at any y >= 0.
    const int beg[] = {0, 5, 7};
    const int ind[] = {0, 1, 2, 3, 4, 2, 3, 3, 4};
    const double val[] = {1e-11, 1.0, -1.0, -1.0, -1.0, 1.0, 1.0, 1.0, 1.0};
    const double rhs[] = {3.0, 0.0, 0.0};
    const char sense[] = {'G', 'G', 'G'};
    ASSERT_EQ(ZLMaddrows(env_, lp, 0, 3, 9, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    annotate(lp, std::vector<int>{0, 0, 1, 1, 1});
    // Presolve alone would settle the model: y leaves with its row.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_USER), 0);
    const int rc = ZLMbendersopt(env_, lp);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
    const int stat = ZLMgetstat(env_, lp);
    if (rc == 0 && (stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL)) {
        double v = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp, &v), 0);
        EXPECT_NEAR(v, 0.3, 1e-6);
        return;
    }
    EXPECT_EQ(rc, ZLMERR_SUBPROB_SOLVE) << "status " << stat;
    EXPECT_NE(stat, ZLMMIP_INFEASIBLE);
}

// The master's heuristics get the caller's constant budget shared among
// the blocks: the routines the master's search runs see the scale over
// the block count, a search of the whole problem sees it whole (a quarter
// of it on a first pass that may restart), and the caller's value reads
// the same afterwards. The answer stays the optimum.
TEST_F(BendersMipTest, MasterHeuristicsShareTheirBudgetAmongTheBlocks) {
    struct scale_case {
        double scale;
        int blocks;
        double shared;
    };
    const scale_case table[] = {{1.0, 0, 1.0}, {1.0, 1, 1.0}, {1.0, 12, 1.0 / 12}, {2.0, 8, 0.25}};
    for (const scale_case& c : table) EXPECT_DOUBLE_EQ(bend_master_heur_scale(c.scale, c.blocks), c.shared);

    constexpr int kBudgetScale = 2144;
    static std::vector<double> seen;
    struct override_guard {
        ~override_guard() { heur_routine_override = nullptr; }
    } guard;
    heur_routine_override = [](zlmenv* env, int, int* found, double* objective) {
        seen.push_back(param_dbl(env, kBudgetScale));
        *found = 0;
        *objective = 1e75;
        return 0;
    };
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    const twostage::model md = twostage::newsvendor(3, 12);
    seen.clear();
    const double expected = direct_optimum(md);
    ASSERT_FALSE(seen.empty());
    for (double v : seen) EXPECT_TRUE(v == 1.0 || v == 0.25) << v;
    seen.clear();
    const mip_answer a = run(md, true, ZLM_BENDERSSTRATEGY_USER, false);
    check(md, a, expected, "newsvendor 3x12, heuristics stood in for");
    // The plain root whose cuts a small working problem takes before it
    // is decomposed searches the whole problem: its routines see 1, or a
    // quarter of it on that search's first pass.
    int shared = 0;
    for (double v : seen) {
        if (v == 1.0 || v == 0.25) continue;
        EXPECT_DOUBLE_EQ(v, 1.0 / 12);
        ++shared;
    }
    EXPECT_GT(shared, 0);
    double after = 0.0;
    ASSERT_EQ(ZLMgetdblparam(env_, kBudgetScale, &after), 0);
    EXPECT_EQ(after, 1.0);
}

// The root phase's loop deletes its slack rows as it goes once they have
// outgrown twice what the last purge kept and twice the larger of the
// blocks and the master's columns: on many blocks the master never holds
// all the rows the loop added, the count of applied cuts keeps every one,
// and the MILP still reaches its optimum through the decomposition at 1
// and 2 threads, with the same ticks on a second run; a single block's few
// rows are left alone.
TEST_F(BendersMipTest, RootLoopPurgesItsSlackRowsAsItGoes) {
    struct due_case {
        std::int64_t rows, kept, floor;
        bool due;
    };
    const due_case table[] = {{60, 0, 30, false}, {61, 0, 30, true}, {61, 40, 30, false}, {81, 40, 30, true}};
    for (const due_case& c : table) EXPECT_EQ(bend_purge_due(c.rows, c.kept, c.floor), c.due) << c.rows;

    const twostage::model md = twostage::newsvendor(4, 30);
    ZLMLPptr lp = make(md);
    annotate(lp, md.block);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 1, 1), 0);
    std::int64_t its = -1, ticks = -1;
    ASSERT_EQ(bend_root_phase(raw_env(), raw(lp), nullptr, &its, &ticks), 0);
    const bend_model* model = raw(lp)->benders->model;
    EXPECT_EQ(model->purge_slack, 0);
    EXPECT_GT(model->loop_rows, 2 * raw(lp)->benders->decomposition->count);
    EXPECT_LT(model->loop_peak_rows, model->loop_rows);
    EXPECT_EQ(model->root_cuts, model->loop_rows);
    // The root's bound reaches the working problem although the last
    // purge drops the master's solution with its slack rows: the master
    // re-solved without them has the same optimum.
    ASSERT_TRUE(raw(lp)->mip != nullptr && raw(lp)->mip->solve_state != nullptr);
    const mip_solve_state* ws = raw(lp)->mip->solve_state;
    int st = 0;
    ZLMLPptr relaxed = ZLMcloneprob(env_, reinterpret_cast<ZLMLPptr>(model->master), &st);
    ASSERT_NE(relaxed, nullptr);
    ASSERT_EQ(ZLMchgprobtype(env_, relaxed, ZLMPROB_LP), 0);
    ASSERT_EQ(ZLMlpopt(env_, relaxed), 0);
    double master_value = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, relaxed, &master_value), 0);
    ZLMfreeprob(env_, &relaxed);
    EXPECT_NEAR(ws->best_bound, model->master->data->objsense * master_value, 1e-6 * (1.0 + std::fabs(master_value)));

    const twostage::model single = twostage::facility_location(3, 4, 3);
    ZLMLPptr one = make(single);
    std::vector<long long> blocks(single.block.size());
    for (std::size_t j = 0; j < blocks.size(); ++j) blocks[j] = single.block[j] == 0 ? 0 : 1;
    annotate(one, blocks);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(one), 1, 1), 0);
    ASSERT_EQ(bend_root_phase(raw_env(), raw(one), nullptr, &its, &ticks), 0);
    const bend_model* kept = raw(one)->benders->model;
    EXPECT_GT(kept->loop_rows, 0);
    EXPECT_EQ(kept->loop_peak_rows, kept->loop_rows);

    // The road and its ticks are the same at each thread count, whatever
    // the machine's default.
    const double expected = direct_optimum(md);
    for (int threads : {1, 2}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads), 0);
        double first = 0.0, second = 0.0;
        check(md, run_decomposed(md, &first), expected, "first run");
        check(md, run_decomposed(md, &second), expected, "second run");
        EXPECT_EQ(first, second);
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 0), 0);
}

// The master's search repeats its presolve after the root (the default
// repeat setting runs as 3 on the master). The next pass searches another
// presolved master whose rows hold none of the cuts the first root added:
// the repeated presolve carries them, the separator hands its kept
// Benders cuts over, and the bound the first root proved holds for the
// next pass, so the second root's first relaxation and the bound of a
// search stopped by its node limit right after it are no weaker than the
// first root's. Solved to the end, the answer is the direct optimum,
// checked against the model.
TEST_F(BendersMipTest, MasterRestartKeepsItsBendersCutsAndBound) {
    const struct {
        const char* name;
        twostage::model md;
    } cases[] = {{"newsvendor 4x30", twostage::newsvendor(4, 30)},
                 {"newsvendor 10x10", twostage::newsvendor(10, 10)},
                 {"facility 4x5x8", twostage::facility_location(4, 5, 8)}};
    int restarted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZLMLPptr lp = make(c.md);
        annotate(lp, c.md.block);
        ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 1), 0);
        ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 1, 1), 0);
        ASSERT_EQ(bend_root_phase(raw_env(), raw(lp), nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(bend_solve_master_mip(raw_env(), raw(lp), nullptr, nullptr), 0);
        ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 9223372036800000000LL), 0);
        int repeat = 0;
        ASSERT_EQ(ZLMgetintparam(env_, ZLM_PARAM_REPEATPRESOLVE, &repeat), 0);
        EXPECT_EQ(repeat, -1);
        const bend_model* model = raw(lp)->benders->model;
        zlmlp* master = model->master;
        const mip_search_stats_list* runs = master->search_stats;
        ASSERT_NE(runs, nullptr);
        if (runs->count >= 2 && master->status != ZLMMIP_OPTIMAL) {
            ++restarted;
            // The restarted master does not start from its bare rows: the
            // repeated presolve carried the first root's cuts into its root
            // relaxation, or the separator handed its kept Benders cuts to
            // the presolved master the last pass searched.
            const double first_root = runs->runs[0]->root_lp_last;
            const double tol = 1e-7 * (1.0 + std::fabs(first_root));
            const bool carried = runs->runs[runs->count - 1]->root_lp_first >= first_root - tol;
            const bool handed = model->search_cuts != nullptr && cpool_live_count(model->search_cuts) > 0;
            EXPECT_TRUE(carried || handed);
            ASSERT_TRUE(lp_has_presolve(master));
            if (handed) {
                EXPECT_EQ(model->search_cuts_serial, master->presolve->reduced_serial);
            }
            double bound = 0.0;
            ASSERT_EQ(mip_get_best_objval(raw_env(), master, &bound), 0);
            EXPECT_GE(master->data->objsense * bound, first_root - tol);
        }
        const mip_answer a = run_decomposed(c.md);
        check(c.md, a, direct_optimum(c.md), "bendersopt");
    }
    EXPECT_GT(restarted, 0);
}

// The master's room for cuts is sized by the whole problem it stands for,
// not by its own few rows: the search state of the master (or of its
// presolved form) allows at least four times the working problem's rows.
// Sized by the master alone, dcmulti's master (70 rows after presolve,
// a room of 280) filled the room by node 100, after which no node
// separated a Benders cut and the tree closed on the completions of
// integral nodes alone (1,357 nodes against 231).
TEST_F(BendersMipTest, MasterCutRoomFollowsTheWholeProblem) {
    const twostage::model md = twostage::facility_location(4, 5, 8);
    ZLMLPptr lp = make(md);
    annotate(lp, md.block);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 1, 1), 0);
    ASSERT_EQ(bend_root_phase(raw_env(), raw(lp), nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 1), 0);
    ASSERT_EQ(bend_solve_master_mip(raw_env(), raw(lp), nullptr, nullptr), 0);
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 9223372036800000000LL), 0);
    zlmlp* master = raw(lp)->benders->model->master;
    zlmlp* searched = lp_has_presolve(master) && master->presolve->reduced_lp != nullptr ? master->presolve->reduced_lp
                                                                                          : master;
    ASSERT_NE(searched->mip, nullptr);
    const mip_solve_state* s = searched->mip->solve_state;
    ASSERT_NE(s, nullptr);
    const int whole = raw(lp)->data->nrows;
    EXPECT_LT(searched->data->nrows, whole);
    EXPECT_GE(s->cut_row_limit, 4 * whole);
    EXPECT_GE(s->cut_row_limit2, s->cut_row_limit);
    // The same problem's own search keeps its own room.
    int rows = -1, cols = -1;
    std::int64_t nz = -1;
    bend_original_sizes(raw(lp), &rows, &cols, &nz);
    EXPECT_EQ(rows, -1);
    bend_original_sizes(master, &rows, &cols, &nz);
    EXPECT_EQ(rows, whole);
    EXPECT_EQ(cols, raw(lp)->data->ncols);
    EXPECT_GT(nz, 0);
}

// An eta column is the master's whole view of its block's cost, and rows
// on it keep coming after the master's presolve: the search's cuts,
// crushed into the presolved columns. The master's presolve runs, as with
// lazy rows, without dual reductions and with linear reductions only, so
// it keeps every eta (a lower bound the cuts already imply may rise). Here
// the root phase runs no iteration, so the eta reaches presolve with no
// row and its lower bound 0: an ordinary presolve fixes it at 0, and the
// search's first cut on it, crushed, would become a row over x alone that
// cuts the optimum off. The block: min y1 + y2 + y3 with y_i >= b_i - x
// (b = 1.1, 1.2, 1.3), y >= 0; the master: min -x, 2x <= 3, x integer in
// [0, 10]. The optimum is x = 1, y = (0.1, 0.2, 0.3), value -0.4.
TEST_F(BendersMipTest, MasterPresolveKeepsAnEtaColumnWithoutRows) {
    int status = -1;
    ZLMLPptr lp = ZLMcreateprob(env_, &status, "eta_without_rows");
    ASSERT_EQ(status, 0);
    problems_.push_back(lp);
    const double obj[] = {-1.0, 1.0, 1.0, 1.0}, lb[] = {0.0, 0.0, 0.0, 0.0};
    const double ub[] = {10.0, ZLM_INFBOUND, ZLM_INFBOUND, ZLM_INFBOUND};
    const char ctype[] = {'I', 'C', 'C', 'C'};
    ASSERT_EQ(ZLMnewcols(env_, lp, 4, obj, lb, ub, ctype, nullptr), 0);
    const int beg[] = {0, 1, 3, 5};
    const int ind[] = {0, 0, 1, 0, 2, 0, 3};
    const double val[] = {2.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, rhs[] = {3.0, 1.1, 1.2, 1.3};
    const char sense[] = {'L', 'G', 'G', 'G'};
    ASSERT_EQ(ZLMaddrows(env_, lp, 0, 4, 7, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    annotate(lp, std::vector<int>{0, 1, 1, 1});
    ASSERT_EQ(chg_flush(raw_env(), raw(lp)), 0);
    // Without presolve the eta's bound is the block's bound, 0 (with it,
    // bound propagation makes it 0.6, the block's cost at x = 1).
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env_, kParamBendRootIterations, 0), 0);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 1, 1), 0);
    ASSERT_EQ(bend_root_phase(raw_env(), raw(lp), nullptr, nullptr, nullptr), 0);
    const bend_model* model = raw(lp)->benders->model;
    ASSERT_NE(model, nullptr);
    zlmlp* master = model->master;
    const benders_decomposition* d = raw(lp)->benders->decomposition;
    ASSERT_EQ(d->count, 1);
    const int eta = d->subproblems[0]->eta;
    ASSERT_GE(eta, 0);
    ASSERT_EQ(master->data->matcnt[eta], 0);
    ASSERT_EQ(master->data->lb[eta], 0.0);
    // Presolved as an ordinary MIP (the master has no record of its own
    // yet), the eta goes.
    ASSERT_EQ(bend_is_internal_problem(master), 0);
    ASSERT_EQ(mpre_presolve(raw_env(), master, 1), 0);
    ASSERT_TRUE(lp_has_presolve(master));
    EXPECT_LT(master->presolve->col_map[eta], 0);
    pre_free_state(raw_env(), master);
    // The master's own solve keeps it, and the search's cuts on it give
    // the optimum.
    ASSERT_EQ(bend_solve_master_mip(raw_env(), raw(lp), nullptr, nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env_, kParamBendRootIterations, 250), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
    EXPECT_EQ(bend_is_internal_problem(master), 1);
    ASSERT_TRUE(lp_has_presolve(master));
    const std::int32_t kept = master->presolve->col_map[eta];
    EXPECT_GE(kept, 0);
    if (kept >= 0) {
        const lp_data* rd = master->presolve->reduced_lp->data;
        EXPECT_EQ(rd->lb[kept], 0.0);
        EXPECT_GE(rd->ub[kept], 1e20);
        EXPECT_EQ(rd->obj[kept], master->data->obj[eta]);
    }
    EXPECT_EQ(ZLMgetstat(env_, lp), ZLMMIP_OPTIMAL);
    double bound = 0.0;
    ASSERT_EQ(mip_get_best_objval(raw_env(), master, &bound), 0);
    EXPECT_NEAR(bound, -0.4, 1e-6);
    double x[4] = {-1.0, -1.0, -1.0, -1.0}, v = 0.0;
    ASSERT_EQ(ZLMgetx(env_, lp, x, 0, 3), 0);
    ASSERT_EQ(ZLMgetobjval(env_, lp, &v), 0);
    EXPECT_NEAR(x[0], 1.0, 1e-6);
    EXPECT_LE(2.0 * x[0], 3.0 + 1e-6);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_GE(x[i], -1e-6);
        EXPECT_GE(x[0] + x[i], rhs[i] - 1e-6) << "row " << i;
    }
    EXPECT_NEAR(-x[0] + x[1] + x[2] + x[3], -0.4, 1e-6);
    EXPECT_NEAR(v, -0.4, 1e-6);
}
}  // namespace
}  // namespace zelmo::benderstest
