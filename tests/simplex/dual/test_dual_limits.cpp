// The stops of a dual run and what it leaves in the problem: the objective
// limit, the progress callback, the deterministic time limit, and the final
// basis, which basis queries read and the next run starts from.
#include <cctype>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/spx_fixture.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

class DualLimits : public SpxTest {
protected:
    dspx_result solve(zlmlp* lp) {
        dspx_settings set;
        dspx_result res{};
        EXPECT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        return res;
    }
};

// An upper objective limit below the optimum of a minimization stops the
// run with the objective-limit status and a dual objective past the limit;
// a limit above the optimum changes nothing. For a maximization the lower
// limit plays that part.
// A warm start after a bound change (as a branch-and-bound child starts
// from its parent's basis) with the limit between the new optimum and zero:
// the run must reach the optimum, whatever the objective estimate held
// before phase 2 began.
TEST_F(DualLimits, WarmStartBelowANegativeLimitReachesTheOptimum) {
    // min 5 x0 - 5 x1 - 2 x3 over four rows, columns in [0, 3].
    zlmlp* lp = make(4, 4, {2, -2, -5, 1, -2, -1, -3, -5, 3, 3, 0, 3, -4, -3, 4, 4}, "LLLL", {-2, 9, 5, 10},
                     {0, 0, 0, 0}, {5, -5, 0, -2}, {0, 0, 0, 0}, {3, 3, 3, 3});
    ASSERT_EQ(solve(lp).stat, kDspxOptimal);
    const int cols[2] = {1, 2};
    const char kinds[2] = {'U', 'U'};
    const double values[2] = {1, 0};
    ASSERT_EQ(ZLMchgbds(api(), h(lp), 2, cols, kinds, values), 0);
    ASSERT_EQ(ZLMsetdblparam(api(), ZLM_PARAM_OBJULIM, -2.0), 0);
    // Node relaxations run trusted: the run may stop on its running
    // estimate without the exact sum.
    ASSERT_EQ(param_set_int(env_, 1017, 1), 0);
    dspx_settings warm;
    warm.advance = 1;
    dspx_result r{};
    ASSERT_EQ(dspx_optimize(env_, lp, &warm, &r), 0);
    EXPECT_EQ(r.stat, kDspxOptimal);
    EXPECT_NEAR(r.objective, -5.0, 1e-9);
    ASSERT_EQ(ZLMsetdblparam(api(), ZLM_PARAM_OBJULIM, 1e75), 0);
}

TEST_F(DualLimits, ObjectiveLimitStopsOnlyPastTheLimit) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const struct {
        const char* name;
        double optimum;
    } models[] = {{"afiro", -464.7531429}, {"sc105", -52.20206121}, {"scagr7", -2331389.824}};
    for (const auto& m : models) {
        SCOPED_TRACE(m.name);
        const double below = m.optimum - 0.05 * std::fabs(m.optimum);
        ASSERT_EQ(ZLMsetdblparam(api(), ZLM_PARAM_OBJULIM, below), 0);
        zlmlp* lp = load(m.name);
        const dspx_result cut = solve(lp);
        EXPECT_EQ(cut.stat, kDspxObjLim);
        EXPECT_EQ(cut.dual_feasible, 1);
        EXPECT_EQ(cut.primal_feasible, 0);
        EXPECT_GT(cut.objective, below);
        ASSERT_EQ(ZLMsetdblparam(api(), ZLM_PARAM_OBJULIM, m.optimum + 1.0), 0);
        const dspx_result full = solve(load(m.name));
        EXPECT_EQ(full.stat, kDspxOptimal);
        EXPECT_NEAR(full.objective, m.optimum, 1e-6 * std::fabs(m.optimum));
        EXPECT_LE(cut.iterations, full.iterations);
        ASSERT_EQ(ZLMsetdblparam(api(), ZLM_PARAM_OBJULIM, 1e75), 0);
    }
    // Maximize -c^T x: the optimum is 464.75..., a lower limit above it stops.
    zlmlp* lp = load("afiro");
    std::vector<double> c(lp->data->ncols);
    std::vector<int> idx(c.size());
    for (int j = 0; j < static_cast<int>(c.size()); ++j) {
        idx[j] = j;
        c[j] = -lp->data->obj[j];
    }
    ASSERT_EQ(ZLMchgobj(api(), h(lp), static_cast<int>(c.size()), idx.data(), c.data()), 0);
    ASSERT_EQ(ZLMchgobjsen(api(), h(lp), ZLM_MAX), 0);
    ASSERT_EQ(ZLMsetdblparam(api(), ZLM_PARAM_OBJLLIM, 470.0), 0);
    EXPECT_EQ(solve(lp).stat, kDspxObjLim);
    ASSERT_EQ(ZLMsetdblparam(api(), ZLM_PARAM_OBJLLIM, 460.0), 0);
    const dspx_result max = solve(lp);
    EXPECT_EQ(max.stat, kDspxOptimal);
    EXPECT_NEAR(max.objective, 464.7531429, 1e-6);
    ASSERT_EQ(ZLMsetdblparam(api(), ZLM_PARAM_OBJLLIM, -1e75), 0);
}

// A limit above the optimum is never reported reached, even when the run
// meets it on perturbed or shifted costs and its last round ends with the
// true reduced costs still infeasible (one round of phase 2 makes every
// such stop the last): the run goes on to the optimum. Reported reached,
// such a stop once cut off the node of a MIP that held its optimum.
TEST_F(DualLimits, LimitAboveTheOptimumMetOnShiftedCostsIsNotReached) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const struct {
        const char* name;
        double optimum;
    } models[] = {{"afiro", -464.7531429}, {"sc105", -52.20206121}, {"scagr7", -2331389.824},
                  {"adlittle", 225494.9632}, {"blend", -30.81214985}, {"share2b", -415.7322407},
                  {"israel", -896644.8219}, {"brandy", 1518.509896}};
    for (const auto& m : models) {
        for (double margin : {1e-7, 1e-5, 1e-3}) {
            SCOPED_TRACE(std::string(m.name) + " margin " + std::to_string(margin));
            const double above = m.optimum + margin * (1.0 + std::fabs(m.optimum));
            ASSERT_EQ(ZLMsetdblparam(api(), ZLM_PARAM_OBJULIM, above), 0);
            dspx_settings set;
            set.phase2_rounds = 1;
            set.perturb = 1;
            dspx_result r{};
            ASSERT_EQ(dspx_optimize(env_, load(m.name), &set, &r), 0);
            EXPECT_NE(r.stat, kDspxObjLim) << "reached at " << r.objective << " under " << above;
        }
    }
    ASSERT_EQ(ZLMsetdblparam(api(), ZLM_PARAM_OBJULIM, 1e75), 0);
}

int stop_after(ZLMCENVptr, void*, int wherefrom, void* handle) {
    int* calls = static_cast<int*>(handle);
    EXPECT_EQ(wherefrom, ZLM_CALLBACK_DUAL);
    return ++*calls >= 7 ? 1 : 0;
}

// A nonzero answer of the progress callback stops the run at the next
// check, after the iteration in which it was given, with the user-abort
// status; the solution then still exists and is consistent.
TEST_F(DualLimits, ProgressCallbackAbortsTheRun) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    int calls = 0;
    ASSERT_EQ(ZLMsetlpcallbackfunc(api(), stop_after, &calls), 0);
    zlmlp* lp = load("sc105");
    const dspx_result res = solve(lp);
    ASSERT_EQ(ZLMsetlpcallbackfunc(api(), nullptr, nullptr), 0);
    EXPECT_EQ(res.stat, kDspxAbortUser);
    EXPECT_EQ(res.primal_feasible, 0);
    EXPECT_EQ(calls, 7);
    EXPECT_EQ(res.iterations, 7);
    std::vector<double> x(lp->data->ncols);
    EXPECT_EQ(dspx_get_solution(lp, x.data(), nullptr, nullptr, nullptr), 0);
}

// A deterministic time limit stops the run at the same iteration on every
// run; the termination flag of the environment stops it at once.
TEST_F(DualLimits, DeterministicTimeLimitAndTerminationStop) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetdblparam(api(), ZLM_PARAM_DETTILIM, 5.0), 0);
    const dspx_result a = solve(load("scfxm1"));
    const dspx_result b = solve(load("scfxm1"));
    ASSERT_EQ(ZLMsetdblparam(api(), ZLM_PARAM_DETTILIM, 1e75), 0);
    EXPECT_EQ(a.stat, kDspxDetTimeLim);
    EXPECT_EQ(a.iterations, b.iterations);
    EXPECT_GT(a.iterations, 0);
    EXPECT_LT(a.iterations, solve(load("scfxm1")).iterations);

    volatile int flag = 1;
    ASSERT_EQ(ZLMsetterminate(api(), &flag), 0);
    const dspx_result stopped = solve(load("scfxm1"));
    ASSERT_EQ(ZLMsetterminate(api(), nullptr), 0);
    EXPECT_EQ(stopped.stat, kDspxAbortUser);
    EXPECT_EQ(stopped.iterations, 0);
}

// A run that starts from a stored basis solves for its exact start norms
// one row at a time, the bulk of its start on a large basis; a limit met
// among those solves stops them, not the run's first iteration after all
// of them. 80bau3b's optimal basis handed to a fresh copy: a limit of a
// hundredth of a tick ends the run after its factorization and a few
// solves, at less than half the cost of the start in full (an iteration
// limit of 0, which still wants the norms), and the stop repeats.
TEST_F(DualLimits, TickLimitStopsTheStartNormsOfAStoredBasis) {
    const std::string path = lptest::netlib("80bau3b", "netlib-large");
    if (std::FILE* f = std::fopen(path.c_str(), "rb"); f != nullptr) std::fclose(f);
    else GTEST_SKIP() << "needs ../shared/data/netlib-large";
    auto read = [&]() {
        int status = 0;
        zlmlp* lp = lp_create(env_, &status, "80bau3b");
        EXPECT_EQ(status, 0);
        lps_.push_back(lp);
        EXPECT_EQ(ZLMreadcopyprob(api(), h(lp), path.c_str(), nullptr), 0);
        flush(lp);
        return lp;
    };
    zlmlp* solved = read();
    ASSERT_EQ(solve(solved).stat, kDspxOptimal);
    const int n = ZLMgetnumcols(api(), h(solved)), m = ZLMgetnumrows(api(), h(solved));
    std::vector<int> cstat(static_cast<std::size_t>(n)), rstat(static_cast<std::size_t>(m));
    ASSERT_EQ(ZLMgetbase(api(), h(solved), cstat.data(), rstat.data()), 0);
    // The start from the stored basis, its ticks and outcome.
    auto start = [&](std::int64_t itlim, double* ticks) {
        zlmlp* lp = read();
        EXPECT_EQ(ZLMcopybase(api(), h(lp), cstat.data(), rstat.data()), 0);
        flush(lp);
        dspx_settings set;
        set.pricing = 2;
        set.advance = 1;
        set.itlim = itlim;
        dspx_result r{};
        double before = 0.0, after = 0.0;
        ZLMgetdettime(api(), &before);
        EXPECT_EQ(dspx_optimize(env_, lp, &set, &r), 0);
        ZLMgetdettime(api(), &after);
        *ticks = after - before;
        return r;
    };
    double full = 0.0, stopped = 0.0, again = 0.0;
    EXPECT_EQ(start(0, &full).stat, kDspxItLim);
    ASSERT_EQ(ZLMsetdblparam(api(), ZLM_PARAM_DETTILIM, 0.01), 0);
    const dspx_result a = start(dspx_settings{}.itlim, &stopped);
    const dspx_result b = start(dspx_settings{}.itlim, &again);
    ASSERT_EQ(ZLMsetdblparam(api(), ZLM_PARAM_DETTILIM, 1e75), 0);
    EXPECT_EQ(a.stat, kDspxDetTimeLim);
    EXPECT_EQ(a.iterations, 0);
    EXPECT_LT(stopped, 0.5 * full) << "start in full " << full;
    EXPECT_EQ(stopped, again);
    EXPECT_EQ(b.stat, kDspxDetTimeLim);
}

// The final basis is the problem's: the basis query answers it, and after
// the solution is dropped the next run starts from it and needs no
// iteration. A stored basis with too few or too many basic columns is
// completed or trimmed and still leads to the optimum.
TEST_F(DualLimits, FinalBasisIsStoredAndWarmStartsTheNextRun) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "sc205", "share1b", "boeing1"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        const dspx_result first = solve(lp);
        ASSERT_EQ(first.stat, kDspxOptimal);
        const int n = lp->data->ncols, m = lp->data->nrows;
        std::vector<int> cstat(n), rstat(m);
        ASSERT_EQ(ZLMgetbase(api(), h(lp), cstat.data(), rstat.data()), 0);
        int basic = 0;
        for (int s : cstat) basic += s == ZLM_BASIC;
        for (int s : rstat) basic += s == ZLM_BASIC;
        EXPECT_EQ(basic, m);

        zlmlp* other = load(name);
        ASSERT_EQ(ZLMcopybase(api(), h(other), cstat.data(), rstat.data()), 0);
        const dspx_result warm = solve(other);
        EXPECT_EQ(warm.stat, kDspxOptimal);
        EXPECT_NEAR(warm.objective, first.objective, 1e-9 * (1 + std::fabs(first.objective)));
        EXPECT_LE(warm.iterations, 2);

        // Drop every basic structural column from the stored basis.
        for (int& s : cstat)
            if (s == ZLM_BASIC) s = ZLM_AT_LOWER;
        zlmlp* short_basis = load(name);
        ASSERT_EQ(ZLMcopybase(api(), h(short_basis), cstat.data(), rstat.data()), 0);
        const dspx_result repaired = solve(short_basis);
        EXPECT_EQ(repaired.stat, kDspxOptimal);
        EXPECT_NEAR(repaired.objective, first.objective, 1e-7 * (1 + std::fabs(first.objective)));

        // Every column and row stored basic: the first m in index order are
        // kept and the factorization throws out the dependent ones.
        std::vector<int> all_c(n, ZLM_BASIC), all_r(m, ZLM_BASIC);
        zlmlp* long_basis = load(name);
        ASSERT_EQ(ZLMcopybase(api(), h(long_basis), all_c.data(), all_r.data()), 0);
        const dspx_result trimmed = solve(long_basis);
        EXPECT_EQ(trimmed.stat, kDspxOptimal);
        EXPECT_NEAR(trimmed.objective, first.objective, 1e-7 * (1 + std::fabs(first.objective)));
    }
}

// The detailed log: the header once, then one line per iteration in fixed
// columns, the entering and the leaving column named (a row's slack by the
// row's name and its kind, ending in column 75).
TEST_F(DualLimits, DetailedLogNamesTheColumnsInFixedColumns) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    std::string out;
    auto collect = [](void* h, const char* t) { *static_cast<std::string*>(h) += t; };
    ZLMCHANNELptr results = nullptr;
    ASSERT_EQ(ZLMgetchannels(api(), &results, nullptr, nullptr, nullptr), 0);
    ZLMdisconnectchannel(api(), results);
    ASSERT_EQ(ZLMaddfuncdest(api(), results, &out, collect), 0);
    dspx_settings set;
    set.display = 2;
    dspx_result res{};
    zlmlp* logged = load("afiro");
    zlmlp* quiet = load("afiro");
    const std::uint64_t before = clk_count(clk_current(env_));
    ASSERT_EQ(dspx_optimize(env_, logged, &set, &res), 0);
    const std::uint64_t with_log = clk_count(clk_current(env_)) - before;
    ZLMdelfuncdest(api(), results, &out, collect);
    EXPECT_EQ(res.stat, kDspxOptimal);
    const std::string header = "\nIteration      Dual Objective            In Variable           Out Variable\n";
    ASSERT_EQ(out.find(header), out.rfind(header)) << out;
    ASSERT_NE(out.find(header), std::string::npos) << out;
    int lines = 0, slack_out = 0;
    std::size_t at = out.find(header) + header.size();
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        if (end == std::string::npos) break;
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        if (line.size() < 9 || line.compare(0, 6, "      ") == 0 || !std::isdigit(static_cast<unsigned char>(line[5])))
            continue;
        ++lines;
        EXPECT_EQ(line.size(), 75u) << line;
        if (line.size() == 75 && line.compare(69, 6, " slack") == 0) ++slack_out;
    }
    EXPECT_EQ(lines, res.iterations);
    EXPECT_GT(slack_out, 0) << out;
    // Printing costs no deterministic time.
    set.display = 0;
    const std::uint64_t before_quiet = clk_count(clk_current(env_));
    ASSERT_EQ(dspx_optimize(env_, quiet, &set, &res), 0);
    EXPECT_EQ(clk_count(clk_current(env_)) - before_quiet, with_log);
}

// The root of a restarted bin-packing search (460 rows, 1,120 columns,
// written from the search; optimum 18.67) under the cutoff 20 as its
// objective limit. After its perturbation is removed the run goes on from a
// basis that is not dual feasible, and one pivot leaves a binary at its
// lower bound with a negative reduced cost: the objective sum over that
// basis read 21.95 and stopped the run "past the limit", which cut off the
// root of a search holding a solution of 19. The limit stops a run only on
// a dual feasible basis.
TEST(DualObjectiveLimit, StopsOnlyOnADualFeasibleBasis) {
    const std::string path = std::string(ZELMO_SOURCE_DIR) + "/tests/simplex/dual/data/binpack_restarted_root.mps.gz";
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "root");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_OBJULIM, 20.0), 0);
    ASSERT_EQ(ZLMdualopt(env, lp), 0);
    double objective = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL) << objective;
    EXPECT_NEAR(objective, 56.0 / 3.0, 1e-6);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
