// The dual simplex behind the LP entry points: the pricing parameter and
// the display level reach it as they are, its feasibility flags survive the
// installation of its results, and a run whose rounds end on a basis the
// true costs make dual infeasible is finished by the primal simplex.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lpopt/lp_drivers.hpp"
#include "problem/problem.hpp"
#include "simplex/dual/dual.hpp"
#include "zelmo/zelmo.h"
#include "common/lp_test_util.hpp"
#include "lp_model_check.hpp"

namespace {

using lptest::netlib;

bool have_data() {
    std::FILE* f = std::fopen(netlib("afiro").c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

class DualGlue : public lptest::env_lp_test {
protected:
    zelmo::zlmenv* ienv() { return reinterpret_cast<zelmo::zlmenv*>(env_); }
    zelmo::zlmlp* ilp() { return reinterpret_cast<zelmo::zlmlp*>(lp_); }
    void expect_optimum(double want) {
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, want, 1e-8 * std::max(1.0, std::fabs(want)));
    }
    void flags(int* method, int* pfeas, int* dfeas) {
        int type = 0;
        ASSERT_EQ(ZLMsolninfo(env_, lp_, method, &type, pfeas, dfeas), 0);
    }
};

// Every mode the parameter admits solves through the entry point; mode 6
// (below the parameter's range) and an unknown mode reach the dual only
// from inside the library, where it solves with the one and refuses the
// other.
TEST_F(DualGlue, PricingModesReachTheDual) {
    if (!have_data()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const auto& [model, want] : {std::pair{"afiro", -464.7531428571}, std::pair{"bandm", -158.6280184501}}) {
        for (int mode = 0; mode <= 5; ++mode) {
            SCOPED_TRACE(std::string(model) + " mode " + std::to_string(mode));
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, netlib(model).c_str(), nullptr), 0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, mode), 0);
            ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
            expect_optimum(want);
            EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_DUAL);
        }
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, 6), ZLMERR_PARAM_TOO_BIG);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, 0), 0);
        struct Case {
            int mode;
            int rc;
        } cases[] = {{6, 0}, {7, ZLMERR_PRIIND}, {-1, ZLMERR_PRIIND}};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(model) + " internal mode " + std::to_string(c.mode));
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, netlib(model).c_str(), nullptr), 0);
            zelmo::dspx_settings set;
            set.pricing = c.mode;
            EXPECT_EQ(zelmo::lpopt_run_dual(ienv(), ilp(), &set), c.rc);
            if (c.rc == 0) expect_optimum(want);
        }
    }
}

// The flags the run reports at a stop: at an iteration limit in phase 2 and
// at the objective limit the basis is dual but not primal feasible.
TEST_F(DualGlue, FeasibilityFlagsAfterALimit) {
    if (!have_data()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, netlib("bandm").c_str(), nullptr), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    int method = 0, pfeas = -1, dfeas = -1;
    flags(&method, &pfeas, &dfeas);
    EXPECT_EQ(method, ZLM_ALG_DUAL);
    EXPECT_EQ(pfeas, 1);
    EXPECT_EQ(dfeas, 1);
    const int full = ZLMgetitcnt(env_, lp_);
    ASSERT_GT(full, 2);

    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, netlib("bandm").c_str(), nullptr), 0);
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_ITLIM, full - 1), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_IT_LIM);
    flags(&method, &pfeas, &dfeas);
    EXPECT_EQ(pfeas, 0);
    EXPECT_EQ(dfeas, ilp()->dspx->phase == 2 ? 1 : 0);
    EXPECT_EQ(dfeas, 1);  // the last iterations of a full run are phase 2

    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_ITLIM, 9223372036800000000LL), 0);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, netlib("bandm").c_str(), nullptr), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_OBJULIM, -200.0), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_OBJ_LIM);
    flags(&method, &pfeas, &dfeas);
    EXPECT_EQ(pfeas, 0);
    EXPECT_EQ(dfeas, 1);
}

// One round of phase 2 only: the perturbation comes off and leaves the true
// reduced costs infeasible on this model, so the dual stops short and the
// primal simplex finishes from its basis to the optimum.
TEST_F(DualGlue, PrimalFinishesADualRunLeftDualInfeasible) {
    if (!have_data()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const auto& [model, want] : {std::pair{"etamacro", -755.7152333}}) {
        SCOPED_TRACE(model);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, netlib(model).c_str(), nullptr), 0);
        zelmo::dspx_settings set;
        set.phase2_rounds = 1;
        // At these tolerances the restored costs stay infeasible.
        set.feas_tol = 1e-7;
        set.opt_tol = 1e-7;
        zelmo::dspx_result res{};
        ASSERT_EQ(zelmo::dspx_optimize(ienv(), ilp(), &set, &res), 0);
        ASSERT_EQ(res.stat, zelmo::kDspxOptimal);
        ASSERT_EQ(res.dual_feasible, 0);  // the state the cleanup exists for

        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, netlib(model).c_str(), nullptr), 0);
        ASSERT_EQ(zelmo::lpopt_run_dual(ienv(), ilp(), &set), 0);
        expect_optimum(want);
        int method = 0, pfeas = -1, dfeas = -1;
        flags(&method, &pfeas, &dfeas);
        EXPECT_EQ(method, ZLM_ALG_PRIMAL);
        EXPECT_EQ(pfeas, 1);
        EXPECT_EQ(dfeas, 1);
        // The count covers both runs, and the primal started from the
        // dual's basis, not from scratch.
        EXPECT_GT(ZLMgetitcnt(env_, lp_), res.iterations);
        EXPECT_LT(ZLMgetitcnt(env_, lp_), 2 * res.iterations);
        // The basis is stored: a warm start takes no iterations.
        ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
        expect_optimum(want);
        EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
    }
}

// The finishing run of a presolve the caller made, handed no basis to
// finish from, starts afresh as the plain run does, presolve included: the
// same status, iterations, objective and ticks. The run with presolve off
// shows that the model tells the two apart.
TEST_F(DualGlue, FinishingWithoutABasisPresolvesAsThePlainRun) {
    if (!have_data()) GTEST_SKIP() << "needs ../shared/data/netlib";
    struct Outcome {
        int stat, its;
        double obj, ticks;
    };
    auto run = [&](bool mapped, int preind) {
        Outcome o{};
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, netlib("bandm").c_str(), nullptr), 0);
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, preind), 0);
        double t0 = 0.0, t1 = 0.0;
        EXPECT_EQ(ZLMgetdettime(env_, &t0), 0);
        EXPECT_EQ(mapped ? zelmo::lpopt_finish_mapped(ienv(), ilp(), ZLM_ALG_DUAL, nullptr)
                         : zelmo::lpopt_solve_dual(ienv(), ilp(), nullptr),
                  0);
        EXPECT_EQ(ZLMgetdettime(env_, &t1), 0);
        o.stat = ZLMgetstat(env_, lp_);
        o.its = ZLMgetitcnt(env_, lp_);
        EXPECT_EQ(ZLMgetobjval(env_, lp_, &o.obj), 0);
        o.ticks = t1 - t0;
        return o;
    };
    // An environment's first presolved solve charges a little more than
    // the next ones: both runs compared come after one.
    run(false, 1);
    const Outcome finished = run(true, 1), plain = run(false, 1), unpresolved = run(false, 0);
    EXPECT_EQ(plain.stat, ZLM_STAT_OPTIMAL);
    EXPECT_EQ(finished.stat, plain.stat);
    EXPECT_EQ(finished.its, plain.its);
    EXPECT_EQ(finished.obj, plain.obj);
    EXPECT_EQ(finished.ticks, plain.ticks);
    EXPECT_NE(unpresolved.ticks, plain.ticks);
}

// A transportation model of 2,500 supplies and 2,500 demands, each supply
// joined to four demands: with costs of twenty values the dual's ratio test
// ties from the first iteration, so its run from no basis perturbs from the
// start; with costs all distinct it waits for a stall as before. Both reach
// the primal simplex's optimum on a feasible solution.
TEST_F(DualGlue, CostsOfFewValuesPerturbFromTheStart) {
    constexpr int kSide = 2500, kArcs = 4, kStep = 625;
    const int m = 2 * kSide, n = kSide * kArcs;
    std::vector<double> rhs(m), lb(n, 0.0), ub(n, ZLM_INFBOUND), val(2 * n, 1.0);
    std::vector<char> sense(m);
    std::vector<int> beg(n), cnt(n, 2), ind(2 * n);
    for (int i = 0; i < kSide; ++i) {
        rhs[i] = 10.0, sense[i] = 'L';
        rhs[kSide + i] = 8.0, sense[kSide + i] = 'G';
    }
    for (int i = 0; i < kSide; ++i)
        for (int t = 0; t < kArcs; ++t) {
            const int j = i * kArcs + t;
            beg[j] = 2 * j;
            ind[2 * j] = i;
            ind[2 * j + 1] = kSide + (i + t * kStep + t) % kSide;
        }
    const struct {
        const char* what;
        bool few;
    } cases[] = {{"twenty cost values", true}, {"distinct costs", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> obj(n);
        for (int j = 0; j < n; ++j) obj[j] = 1.0 + (j * 7 + j / kArcs * 13) % 20 + (c.few ? 0.0 : 1e-6 * j);
        double optimum = 0.0;
        for (const bool dual : {false, true}) {
            ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, ZLM_MIN, obj.data(), rhs.data(), sense.data(), beg.data(),
                                cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                      0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
            std::string out;
            auto collect = [](void* h, const char* t) { *static_cast<std::string*>(h) += t; };
            ZLMCHANNELptr results = nullptr;
            ASSERT_EQ(ZLMgetchannels(env_, &results, nullptr, nullptr, nullptr), 0);
            ASSERT_EQ(ZLMaddfuncdest(env_, results, &out, collect), 0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1), 0);
            ASSERT_EQ(dual ? ZLMdualopt(env_, lp_) : ZLMprimopt(env_, lp_), 0);
            ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
            ZLMdelfuncdest(env_, results, &out, collect);
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            double obj_value = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj_value), 0);
            std::vector<double> x(n);
            ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
            const lptest::lp_model_data data(env_, lp_);
            EXPECT_LT(data.row_violation(x), 1e-9);
            EXPECT_LT(data.bound_violation(x), 1e-9);
            if (!dual) {
                optimum = obj_value;
                continue;
            }
            EXPECT_NEAR(obj_value, optimum, 1e-9 * std::fabs(optimum));
            const std::size_t started = out.find("Perturbation started.\n");
            const bool at_start = started != std::string::npos && started < out.find("Iteration: ");
            EXPECT_EQ(at_start, c.few) << out.substr(0, 2000);
        }
    }
}

}  // namespace
