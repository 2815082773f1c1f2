// How a barrier run stops and goes on: the iteration limit with the kept
// record resumed by the next call, the callback's abort, the LP optimizer's
// barrier method, repeat runs that log and count the same, and thread
// counts that reach the same optimum. The NaN guard of the termination
// tests is checked on a record built by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace {

constexpr double kAfiro = -464.7531428571;

struct run_env {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    std::string log;
    explicit run_env(int threads = 1, int display = 0) {
        int st = 0;
        env = ZLMopenZELMO(&st);
        lp = ZLMcreateprob(env, &st, "bar");
        ZLMsetintparam(env, ZLM_PARAM_BARDISPLAY, display);
        ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        // Small netlib factors would otherwise run on one thread whatever
        // the count, and the thread-count cases would compare nothing.
        zelmo::chol_test_parallel_small = threads > 1 ? 1 : 0;
        ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, lg = nullptr;
        ZLMgetchannels(env, &res, &warn, &err, &lg);
        ZLMaddfuncdest(env, res, &log, [](void* h, const char* m) { static_cast<std::string*>(h)->append(m); });
    }
    ~run_env() {
        zelmo::chol_test_parallel_small = 0;
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    bool read(const char* name) { return ZLMreadcopyprob(env, lp, lptest::netlib(name).c_str(), nullptr) == 0; }
    double obj() {
        double v = 0.0;
        ZLMgetobjval(env, lp, &v);
        return v;
    }
};

bool have_netlib() { return !lptest::known_optima("netlib").empty(); }

TEST(BarrierRuns, IterationLimitStopsAndTheNextCallResumes) {
    if (!have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    run_env e;
    ASSERT_TRUE(e.read("afiro"));
    ZLMsetlongparam(e.env, ZLM_PARAM_BARITLIM, 0);
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_ABORT_IT_LIM);
    ZLMsetlongparam(e.env, ZLM_PARAM_BARITLIM, 3);
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_ABORT_IT_LIM);
    EXPECT_EQ(ZLMgetbaritcnt(e.env, e.lp), 3);
    ZLMsetlongparam(e.env, ZLM_PARAM_BARITLIM, 2100000000);
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(e.obj(), kAfiro, 1e-6 * std::fabs(kAfiro));
    // The resumed run counts on from where the limit stopped it.
    EXPECT_GT(ZLMgetbaritcnt(e.env, e.lp), 3);
}

TEST(BarrierRuns, CallbackAbortAtTheOptimalIterationGives13) {
    if (!have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    run_env e;
    ASSERT_TRUE(e.read("afiro"));
    struct count {
        int calls = 0;
        int where = -1;
    } c;
    auto cb = [](ZLMCENVptr, void*, int wherefrom, void* h) {
        auto* k = static_cast<count*>(h);
        // Presolve calls the same callback from its own places.
        if (wherefrom != ZLM_CALLBACK_BARRIER) return 0;
        ++k->calls;
        k->where = wherefrom;
        return k->calls >= 1000 ? 1 : 0;
    };
    ASSERT_EQ(ZLMsetlpcallbackfunc(e.env, cb, &c), 0);
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
    EXPECT_EQ(c.where, ZLM_CALLBACK_BARRIER);
    // Once per iteration, the optimal one included.
    const int calls = c.calls;
    EXPECT_EQ(calls, ZLMgetbaritcnt(e.env, e.lp) + 1);
    run_env f;
    ASSERT_TRUE(f.read("afiro"));
    count d;
    d.calls = 1000 - calls;
    ASSERT_EQ(ZLMsetlpcallbackfunc(f.env, cb, &d), 0);
    ASSERT_EQ(ZLMbaropt(f.env, f.lp), 0);
    EXPECT_EQ(ZLMgetstat(f.env, f.lp), ZLM_STAT_ABORT_USER);
}

TEST(BarrierRuns, LpOptimizerBarrierMethodCrossesOver) {
    const auto set = lptest::known_optima("netlib");
    if (set.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "adlittle", "israel", "bandm"}) {
        SCOPED_TRACE(name);
        run_env e;
        ASSERT_TRUE(e.read(name));
        ZLMsetintparam(e.env, ZLM_PARAM_LPMETHOD, ZLM_ALG_BARRIER);
        ASSERT_EQ(ZLMlpopt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        const double v = set.at(name);
        EXPECT_LT(std::fabs(e.obj() - v) / (1.0 + std::fabs(v)), 1e-9);
        int method = 0, type = 0, pf = 0, df = 0;
        ASSERT_EQ(ZLMsolninfo(e.env, e.lp, &method, &type, &pf, &df), 0);
        EXPECT_EQ(type, ZLM_BASIC_SOLN);
        EXPECT_GT(ZLMgetbaritcnt(e.env, e.lp), 0);
    }
}

TEST(BarrierRuns, RepeatRunsAreIdentical) {
    if (!have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        std::string logs[2];
        double objs[2], ticks[2];
        int its[2];
        std::vector<double> xs[2];
        for (int r = 0; r < 2; ++r) {
            run_env e(threads, 1);
            ASSERT_TRUE(e.read("bandm"));
            double t0 = 0.0, t1 = 0.0;
            ZLMgetdettime(e.env, &t0);
            ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
            ZLMgetdettime(e.env, &t1);
            ticks[r] = t1 - t0;
            objs[r] = e.obj();
            its[r] = ZLMgetbaritcnt(e.env, e.lp);
            xs[r].resize(ZLMgetnumcols(e.env, e.lp));
            ZLMgetx(e.env, e.lp, xs[r].data(), 0, static_cast<int>(xs[r].size()) - 1);
            // Lines with seconds differ between runs; the rest must not.
            std::string kept;
            std::size_t at = 0;
            while (at < e.log.size()) {
                const std::size_t end = e.log.find('\n', at);
                const std::string line = e.log.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
                if (line.find("sec.") == std::string::npos) kept += line;
                at = end == std::string::npos ? e.log.size() : end + 1;
            }
            logs[r] = kept;
        }
        EXPECT_EQ(logs[0], logs[1]);
        EXPECT_EQ(std::memcmp(&objs[0], &objs[1], sizeof(double)), 0);
        EXPECT_EQ(its[0], its[1]);
        EXPECT_EQ(ticks[0], ticks[1]);
        EXPECT_EQ(xs[0], xs[1]);
    }
}

TEST(BarrierRuns, ThreadCountsReachTheSameOptimum) {
    const auto set = lptest::known_optima("netlib");
    if (set.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"bandm", "israel", "scfxm1"}) {
        if (set.count(name) == 0) continue;
        for (int threads : {1, 2, 8}) {
            SCOPED_TRACE(std::string(name) + " on " + std::to_string(threads));
            run_env e(threads);
            ASSERT_TRUE(e.read(name));
            ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
            EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
            const double v = set.at(name);
            EXPECT_LT(std::fabs(e.obj() - v) / (1.0 + std::fabs(v)), 1e-6);
        }
    }
}

// The kernels' parts follow the thread count, and which thread runs a part
// (a worker, or the starter taking back a part whose worker is asleep)
// changes nothing: at 1 and at 4 threads each model reaches its optimum,
// and every later run at the count takes the iterations the first one took
// and repeats its objective's bits. The first run's count is the figure:
// the rounding of the BLAS kernel the processor runs, and of the parts,
// may move a model by an iteration from one machine or thread count to
// another, which a count recorded once would take for a fault.
TEST(BarrierRuns, IterationsAtOneAndFourThreadsAreKept) {
    const auto set = lptest::known_optima("netlib");
    if (set.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "scfxm1", "bandm", "israel"}) {
        if (set.count(name) == 0) continue;
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::string(name) + " on " + std::to_string(threads));
            int its[3];
            double objs[3];
            for (int r = 0; r < 3; ++r) {
                run_env e(threads);
                ASSERT_TRUE(e.read(name));
                ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
                EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
                its[r] = ZLMgetbaritcnt(e.env, e.lp);
                objs[r] = e.obj();
            }
            EXPECT_GT(its[0], 0);
            for (int r = 1; r < 3; ++r) {
                EXPECT_EQ(its[r], its[0]);
                EXPECT_EQ(std::memcmp(&objs[r], &objs[0], sizeof(double)), 0);
            }
            const double v = set.at(name);
            EXPECT_LT(std::fabs(objs[0] - v) / (1.0 + std::fabs(v)), 1e-6);
        }
    }
}

// A NaN in any figure is numerical trouble: no comparison with a NaN is
// true, so a test of the form "v > limit" would never stop the loop.
TEST(BarrierRuns, NanFigureIsNumericalTrouble) {
    int st = 0;
    ZLMENVptr handle = ZLMopenZELMO(&st);
    ZLMsetintparam(handle, ZLM_PARAM_BARDISPLAY, 0);
    auto* env = reinterpret_cast<zelmo::zlmenv*>(handle);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        double obj[1] = {1.0}, lb[1] = {0.0}, ub[1] = {1e20}, x[2] = {1.0, 0.0}, z[2] = {1.0, 0.0};
        zelmo::barrier_state state{};
        state.cols = state.structcols = 1;
        state.objsense = 1;
        state.obj = obj;
        state.lb = lb;
        state.ub = ub;
        zelmo::barrier_point point{};
        point.x = x;
        point.z = z;
        point.tau = point.kappa = 1.0;
        point.compl_total = which == 0 ? nan : 1.0;
        point.primal_obj = which == 1 ? nan : 1.0;
        point.xnorm = which == 2 ? nan : 1.0;
        point.dinf_sum = which == 3 ? nan : 1.0;
        zelmo::barrier_iter_data it{};
        it.selfdual = 0;
        it.start_xmax = 1.0;
        for (int k = 0; k < 20; ++k) it.hist_compl[k] = it.hist_gap[k] = it.hist_pinf[k] = it.hist_dinf[k] = 1e75;
        zelmo::barrier_work work{&state, &point, &it, nullptr, nullptr, nullptr};
        zelmo::bar_term_run run{0, -1, 1e-8, 50, 0, 0};
        double c = 0.0, pinf = 0.0, o = 0.0;
        EXPECT_EQ(zelmo::bar_check_termination(env, &work, &c, 1, 1, &pinf, &o, &run), zelmo::kBarNumTrouble);
    }
    ZLMcloseZELMO(&handle);
}

// The self-dual certificate weighs the residuals of the homogeneous point
// against the size of its ray: a dual residual of 5e-7 is rounding on a
// ray whose y and z sum to 5e9, and no certificate on a ray of size 1.
TEST(BarrierRuns, SelfDualCertificateIsRelativeToTheRay) {
    int st = 0;
    ZLMENVptr handle = ZLMopenZELMO(&st);
    ZLMsetintparam(handle, ZLM_PARAM_BARDISPLAY, 0);
    auto* env = reinterpret_cast<zelmo::zlmenv*>(handle);
    const struct {
        double ysize;
        int outcome;
    } cases[] = {{5e9, ZLM_STAT_INFEASIBLE}, {0.0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ysize);
        double obj[1] = {1.0}, lb[1] = {0.0}, ub[1] = {1e20}, x[2] = {1e-15, 0.0}, z[2] = {1.0, 0.0};
        zelmo::barrier_state state{};
        state.cols = state.structcols = 1;
        state.objsense = 1;
        state.obj = obj;
        state.lb = lb;
        state.ub = ub;
        zelmo::barrier_point point{};
        point.x = x;
        point.z = z;
        const double tau = 1e-12;
        point.tau = tau;
        point.kappa = 1e3;
        point.compl_total = 1e-9;
        point.primal_obj = 0.0;
        point.dual_obj = 1e5 / tau;
        point.gap = -point.dual_obj;
        point.dinf_sum = point.dinf_max = 5e-7 / tau;
        point.ynorm = c.ysize / 2.0;
        point.znorm = c.ysize / 2.0;
        zelmo::barrier_iter_data it{};
        it.selfdual = 1;
        it.start_xmax = 1.0;
        for (double& h : it.ratio_hist) h = 1.0;
        for (int k = 0; k < 20; ++k) it.hist_compl[k] = it.hist_gap[k] = it.hist_pinf[k] = it.hist_dinf[k] = 1e75;
        zelmo::barrier_work work{&state, &point, &it, nullptr, nullptr, nullptr};
        zelmo::bar_term_run run{0, -1, 1e-8, 50, 0, 0};
        double compl_out = 0.0, pinf = 0.0, o = 0.0;
        EXPECT_EQ(zelmo::bar_check_termination(env, &work, &compl_out, 1, 11, &pinf, &o, &run), c.outcome);
    }
    ZLMcloseZELMO(&handle);
}

}  // namespace

namespace {

// Out of memory anywhere in a barrier run with a crossover: the entry
// answers 0 or 1001 (never a crash or a wrong optimum), the driver's
// parameters and the problem's row senses (ranged rows among them) are as
// before, and the next run solves to the optimum.
TEST(BarrierRuns, OutOfMemoryRestoresParametersAndSenses) {
    const auto set = lptest::known_optima("netlib");
    if (set.count("boeing1") == 0) GTEST_SKIP() << "needs ../shared/data/netlib";
    run_env e;
    ASSERT_TRUE(e.read("boeing1"));
    const int m = ZLMgetnumrows(e.env, e.lp);
    std::vector<char> before(m), after(m);
    ASSERT_EQ(ZLMgetsense(e.env, e.lp, before.data(), 0, m - 1), 0);
    ASSERT_NE(std::count(before.begin(), before.end(), 'R'), 0);
    // Every run from the start: nothing kept from the failed one before.
    ZLMsetintparam(e.env, ZLM_PARAM_ADVIND, 0);
    int failures = 0;
    for (long k = 1; k < 1200; k += 7) {
        SCOPED_TRACE(k);
        zelmo::mem_fault_inject_after(k);
        const int rc = ZLMhybbaropt(e.env, e.lp, 'p');
        zelmo::mem_fault_inject_after(0);
        EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        failures += rc != 0;
        if (rc == 0 && ZLMgetstat(e.env, e.lp) == ZLM_STAT_OPTIMAL) {
            EXPECT_LT(std::fabs(e.obj() - set.at("boeing1")), 1e-6 * (1.0 + std::fabs(set.at("boeing1"))));
        }
        ASSERT_EQ(ZLMgetsense(e.env, e.lp, after.data(), 0, m - 1), 0);
        EXPECT_EQ(after, before);
        int advind = -1, perind = -1, cross = -9;
        double stage = -1.0;
        ZLMgetintparam(e.env, ZLM_PARAM_ADVIND, &advind);
        ZLMgetintparam(e.env, ZLM_PARAM_PERIND, &perind);
        ZLMgetintparam(e.env, ZLM_PARAM_BARCROSSALG, &cross);
        ZLMgetdblparam(e.env, 3037, &stage);
        EXPECT_EQ(advind, 0);
        EXPECT_EQ(perind, 0);
        EXPECT_EQ(cross, 0);
        EXPECT_EQ(stage, 0.0);
    }
    EXPECT_GT(failures, 0);
    ZLMsetintparam(e.env, ZLM_PARAM_ADVIND, 1);
    ASSERT_EQ(ZLMhybbaropt(e.env, e.lp, 'p'), 0);
    EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
    EXPECT_LT(std::fabs(e.obj() - set.at("boeing1")), 1e-9 * (1.0 + std::fabs(set.at("boeing1"))));
}

}  // namespace

namespace {

// The profiling callback sees the barrier run begin (2) and end (3), once
// each for a run without crossover; presolve's own events come between.
TEST(BarrierRuns, ProfilingCallbackFramesTheRun) {
    if (!have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    run_env e;
    ASSERT_TRUE(e.read("afiro"));
    std::vector<int> events;
    auto cb = [](ZLMCENVptr, int event, void* h) {
        static_cast<std::vector<int>*>(h)->push_back(event);
        return 0;
    };
    ASSERT_EQ(ZLMsetprofcallbackfunc(e.env, cb, &events), 0);
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front(), 2);
    EXPECT_EQ(events.back(), 3);
    EXPECT_EQ(std::count(events.begin(), events.end(), 2), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), 3), 1);
}

}  // namespace
