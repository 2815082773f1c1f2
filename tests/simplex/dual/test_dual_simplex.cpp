// The dual simplex end to end: small models with known outcomes, the
// netlib models against their known optimal values with a feasibility and
// reduced-cost check, pricing rules, and re-solves from the last basis
// after a bound change.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "lu/lu_solve.hpp"
#include "runtime/clock.hpp"
#include "runtime/memory.hpp"
#include "runtime/random.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/far_values_lp.hpp"
#include "simplex/spx_fixture.hpp"

namespace zelmo::test {
namespace {

class DualSimplex : public SpxTest {
protected:
    dspx_result solve(zlmlp* lp, int pricing = 0, int perturb = 1) {
        dspx_settings set;
        set.pricing = pricing;
        set.perturb = perturb;
        dspx_result res{};
        EXPECT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        return res;
    }

    // Bounds and rows within tol (relative to the row's magnitude), and
    // reduced costs of the right sign for the nonbasic columns.
    void check_kkt(zlmlp* lp, double tol = 1e-6) {
        const lp_data* d = lp->data;
        std::vector<double> x(d->ncols), slack(d->nrows), pi(d->nrows), dj(d->ncols);
        ASSERT_EQ(dspx_get_solution(lp, x.data(), slack.data(), pi.data(), dj.data()), 0);
        for (int j = 0; j < d->ncols; ++j) {
            EXPECT_GE(x[j], d->lb[j] - tol * (1 + std::fabs(d->lb[j]))) << "column " << j;
            EXPECT_LE(x[j], d->ub[j] + tol * (1 + std::fabs(d->ub[j]))) << "column " << j;
        }
        for (int i = 0; i < d->nrows; ++i) {
            const double t = tol * (1 + std::fabs(d->rhs[i]));
            const char s = d->sense[i];
            if (s == 'L') { EXPECT_GE(slack[i], -t) << "row " << i; }
            if (s == 'G') { EXPECT_LE(slack[i], t) << "row " << i; }
            if (s == 'E') { EXPECT_NEAR(slack[i], 0.0, t) << "row " << i; }
            if (s == 'R') {
                const double r = d->rngval[i];
                const double lo = r >= 0 ? -r : 0.0, hi = r >= 0 ? 0.0 : -r;
                EXPECT_GE(slack[i], lo - t) << "row " << i;
                EXPECT_LE(slack[i], hi + t) << "row " << i;
            }
        }
        const double sense = d->objsense < 0 ? -1.0 : 1.0;
        const lp_solution* s = lp->solution;
        for (int j = 0; j < d->ncols; ++j) {
            if (s->vstat[j] == kBasic || d->lb[j] == d->ub[j]) continue;
            const double v = sense * dj[j];
            if (s->vstat[j] == kAtUpper) EXPECT_LE(v, 1e-6) << "dj " << j;
            else if (d->lb[j] > -kInfBound) EXPECT_GE(v, -1e-6) << "dj " << j;
            else EXPECT_NEAR(v, 0.0, 1e-6) << "dj " << j;
        }
    }
};

TEST_F(DualSimplex, NetlibModelsReachTheirOptimum) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const char* only = std::getenv("ZELMO_DUAL_MODEL");
    for (const NetlibModel& m : netlib_models()) {
        if (only != nullptr && m.name != only) continue;
        SCOPED_TRACE(m.name);
        zlmlp* lp = load(m.name);
        const dspx_result res = solve(lp);
        EXPECT_EQ(res.stat, kDspxOptimal);
        EXPECT_NEAR(res.objective, m.optimum, 1e-6 * (1 + std::fabs(m.optimum)));
        check_kkt(lp);
    }
}

// The pivot rows pass over nonbasic fixed columns (equality rows' logicals,
// fixed columns taken out), so their reduced costs are not stepped by the
// iterations: whenever a run ends, at its optimum or stopped by the
// iteration limit between refactorizations, every fixed column's reduced
// cost must be c_j - a_j^T pi for the duals reported, and at the optimum
// every other column's too. Models with many equality rows and fixed
// columns, at the default stretch and at short ones (the row-wise matrix
// kept or refilled there).
TEST_F(DualSimplex, FixedColumnsReducedCostsMatchTheDuals) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    struct Case {
        const char* model;
        std::int32_t refactor_interval;
        std::int64_t itlim;  // 0: to the optimum
    };
    const Case cases[] = {{"bore3d", kDspxLongestStretch, 0}, {"recipe", kDspxLongestStretch, 0},
                          {"scagr25", kDspxLongestStretch, 0}, {"sctap1", 10, 0},
                          {"degen2", 7, 0}, {"finnis", kDspxLongestStretch, 0},
                          {"vtpbase", 5, 0}, {"degen2", kDspxLongestStretch, 150},
                          {"finnis", kDspxLongestStretch, 97}, {"scagr25", 30, 67}};
    std::map<std::string, double> optima;
    for (const NetlibModel& m : netlib_models()) optima[m.name] = m.optimum;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " interval " << c.refactor_interval << " limit " << c.itlim);
        zlmlp* lp = load(c.model);
        dspx_settings set;
        set.refactor_interval = c.refactor_interval;
        // A stop keeps the reduced costs of the working costs: without
        // perturbation those are the true ones.
        if (c.itlim > 0) set.itlim = c.itlim, set.perturb = 0;
        dspx_result res{};
        ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        if (c.itlim > 0) {
            EXPECT_EQ(res.stat, kDspxItLim);
        } else {
            EXPECT_EQ(res.stat, kDspxOptimal);
            EXPECT_NEAR(res.objective, optima.at(c.model), 1e-9 * (1 + std::fabs(optima.at(c.model))));
            check_kkt(lp);
        }
        const lp_data* d = lp->data;
        const lp_solution* s = lp->solution;
        std::int32_t fixed_nonbasic = 0;
        for (std::int32_t j = 0; j < d->ncols_cur; ++j) {
            const bool fixed = j >= d->ncols_slk || (j < d->ncols_rng && d->lb[j] == d->ub[j]);
            if (c.itlim > 0 && !fixed) continue;
            spx_svec col{};
            spx_get_column(lp, j, &col);
            double want = j < d->ncols ? d->obj[j] : 0.0;
            double scale = 1.0 + std::fabs(want);
            for (std::int32_t k = 0; k < col.count; ++k) {
                want -= col.val[k] * s->pi[col.ind[k]];
                scale += std::fabs(col.val[k] * s->pi[col.ind[k]]);
            }
            if (s->vstat[j] == kBasic) want = 0.0;
            else if (fixed) ++fixed_nonbasic;
            EXPECT_NEAR(s->dj[j], want, 1e-9 * scale) << "column " << j << (fixed ? " (fixed)" : "");
        }
        EXPECT_GT(fixed_nonbasic, 0);
    }
}

// The run's own bound-flipping ratio test, in place of the shared one,
// reaches the same optima on models with many bound flips.
TEST_F(DualSimplex, OwnRatioTestReachesTheOptimum) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const NetlibModel& m : netlib_models()) {
        if (m.name != "grow7" && m.name != "e226" && m.name != "bandm" && m.name != "degen2" &&
            m.name != "boeing1" && m.name != "etamacro")
            continue;
        SCOPED_TRACE(m.name);
        zlmlp* lp = load(m.name);
        dspx_settings set;
        set.shared_ratio = 0;
        dspx_result res{};
        ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        EXPECT_EQ(res.stat, kDspxOptimal);
        EXPECT_NEAR(res.objective, m.optimum, 1e-6 * (1 + std::fabs(m.optimum)));
        check_kkt(lp);
    }
}

// A long banded model of boxed columns: its basis inverses stay sparse, so
// the entering-column, bound-flip and steepest-edge solves all run on
// their sparse route after the first pivots. The rule without weights
// (no tau solve) must reach the same optimum, and both must be optimal.
TEST_F(DualSimplex, SparseSolvesOnBandedModelReachTheOptimum) {
    const int m = 3000, n = 4000;
    std::mt19937 gen(7);
    const auto uniform = [&gen] { return static_cast<double>(gen()) / 4294967296.0; };
    std::vector<int> beg(n), cnt(n, 3), ind;
    std::vector<double> val, c(n), lb(n, 0.0), ub(n), rhs(m);
    for (int j = 0; j < n; ++j) {
        beg[j] = static_cast<int>(ind.size());
        const int first = static_cast<int>(static_cast<long long>(j) * (m - 2) / n);
        for (int k = 0; k < 3; ++k) {
            ind.push_back(first + k);
            val.push_back(uniform() * 2.0 - 1.0);
        }
        c[j] = uniform() * 2.0 - 1.0;
        ub[j] = 1.0 + j % 5;
    }
    for (int i = 0; i < m; ++i) rhs[i] = 0.5 + 1.5 * uniform();
    const std::string sense(m, 'L');
    double objective[2] = {0.0, 0.0};
    int pricing[2] = {2, 1};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(pricing[k]);
        int status = 0;
        zlmlp* lp = lp_create(env_, &status, "banded");
        ASSERT_EQ(status, 0);
        lps_.push_back(lp);
        ASSERT_EQ(ZLMcopylp(api(), h(lp), n, m, 1, c.data(), rhs.data(), sense.c_str(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
        flush(lp);
        const dspx_result res = solve(lp, pricing[k]);
        EXPECT_EQ(res.stat, kDspxOptimal);
        EXPECT_GT(res.iterations, 500);
        objective[k] = res.objective;
        check_kkt(lp, 1e-7);
    }
    EXPECT_NEAR(objective[0], objective[1], 1e-9 * std::fabs(objective[1]));
}

struct SmallCase {
    const char* name;
    int m, n;
    std::vector<double> a;
    std::string sense;
    std::vector<double> rhs, rng, c, lb, ub;
    int objsense;
    int stat;
    double objective;
};

constexpr double kInf = 1e20;

TEST_F(DualSimplex, SmallModelsReachTheirStatus) {
    const SmallCase cases[] = {
        {"box", 3, 2, {1, 1, 1, 3, 1, 0}, "LLL", {4, 6, 3}, {}, {-1, -1}, {0, 0}, {kInf, kInf}, 1, kDspxOptimal, -4},
        {"max", 3, 2, {1, 1, 1, 3, 1, 0}, "LLL", {4, 6, 3}, {}, {3, 2}, {0, 0}, {kInf, kInf}, -1, kDspxOptimal, 11},
        {"free columns", 2, 2, {1, -1, 1, 1}, "EG", {1, 3}, {}, {1, 1}, {-kInf, -kInf}, {kInf, kInf}, 1,
         kDspxOptimal, 3},
        {"ranged row", 1, 2, {1, 1}, "R", {2}, {3}, {1, 0}, {0, 0}, {kInf, 1}, 1, kDspxOptimal, 1},
        {"upper bound only", 1, 2, {1, 1}, "G", {-3}, {}, {1, 0}, {-kInf, 0}, {5, 1}, 1, kDspxOptimal, -4},
        {"boxed columns flip", 2, 3, {1, 1, 1, 1, -1, 0}, "GL", {2, 0.5}, {}, {1, 2, -1}, {0, 0, 0}, {1, 1, 1}, 1,
         kDspxOptimal, 0.25},
        {"infeasible bounds", 1, 2, {1, 1}, "G", {5}, {}, {1, 1}, {0, 0}, {1, 1}, 1, kDspxInfeasible, 0},
        {"infeasible equalities", 2, 2, {1, 1, 1, 1}, "EE", {1, 2}, {}, {1, 1}, {0, 0}, {kInf, kInf}, 1,
         kDspxInfeasible, 0},
        {"unbounded", 1, 2, {1, -1}, "L", {1}, {}, {-1, 0}, {0, 0}, {kInf, kInf}, 1, kDspxUnbounded, 0},
        {"unbounded through a free column", 1, 2, {1, 1}, "G", {1}, {}, {1, 0}, {-kInf, 0}, {kInf, kInf}, 1,
         kDspxUnbounded, 0},
        {"phase 1 on upper-bounded and free columns", 2, 3, {1, 1, 1, 1, -1, 0}, "LE", {4, 1}, {}, {-1, 2, 2},
         {-kInf, -kInf, -kInf}, {3, kInf, 1}, -1, kDspxOptimal, 2},
        {"infeasible and dual infeasible", 1, 2, {0, 1}, "L", {-1}, {}, {-1, 0}, {0, 0}, {kInf, kInf}, 1,
         kDspxInfeasible, 0},
    };
    for (const SmallCase& t : cases) {
        SCOPED_TRACE(t.name);
        zlmlp* lp = make(t.m, t.n, t.a, t.sense, t.rhs, t.rng, t.c, t.lb, t.ub, t.objsense);
        for (int perturb = 0; perturb <= 1; ++perturb) {
            const dspx_result res = solve(lp, 0, perturb);
            ASSERT_EQ(res.stat, t.stat);
            if (t.stat != kDspxOptimal) continue;
            EXPECT_NEAR(res.objective, t.objective, 1e-9);
            check_kkt(lp, 1e-9);
        }
    }
}

TEST_F(DualSimplex, PricingRulesReachTheSameOptimum) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const struct {
        const char* name;
        double optimum;
    } models[] = {{"adlittle", 225494.9632}, {"share2b", -415.7322407}, {"e226", -11.63892907}};
    for (const auto& m : models) {
        for (int pricing = 0; pricing <= 6; ++pricing) {
            SCOPED_TRACE(std::string(m.name) + " pricing " + std::to_string(pricing));
            zlmlp* lp = load(m.name);
            const dspx_result res = solve(lp, pricing);
            EXPECT_EQ(res.stat, kDspxOptimal);
            EXPECT_NEAR(res.objective, m.optimum, 1e-6 * std::fabs(m.optimum));
        }
    }
}

TEST_F(DualSimplex, RunsAreRepeatable) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const dspx_result a = solve(load("scfxm1"));
    const dspx_result b = solve(load("scfxm1"));
    EXPECT_EQ(a.iterations, b.iterations);
    EXPECT_EQ(a.factorizations, b.factorizations);
    EXPECT_EQ(a.objective, b.objective);
}

// Through the dual entry point the iteration count and the deterministic
// time a solve takes are the same on every run and for every thread count.
TEST_F(DualSimplex, IterationsAndTicksAgreeAcrossRunsAndThreadCounts) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    std::vector<double> ticks;
    std::vector<int> iterations;
    for (int threads : {1, 1, 3}) {
        SCOPED_TRACE(threads);
        ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_THREADS, threads), 0);
        zlmlp* lp = load("scfxm1");
        double before = 0.0, after = 0.0;
        ASSERT_EQ(ZLMgetdettime(api(), &before), 0);
        ASSERT_EQ(ZLMdualopt(api(), h(lp)), 0);
        ASSERT_EQ(ZLMgetdettime(api(), &after), 0);
        EXPECT_EQ(ZLMgetstat(api(), h(lp)), ZLM_STAT_OPTIMAL);
        ticks.push_back(after - before);
        iterations.push_back(ZLMgetitcnt(api(), h(lp)));
    }
    ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_THREADS, 0), 0);
    EXPECT_GT(iterations[0], 0);
    EXPECT_EQ(iterations[1], iterations[0]);
    EXPECT_EQ(iterations[2], iterations[0]);
    EXPECT_GT(ticks[0], 0.0);
    // The clock is read as a running total: the differences agree to the
    // resolution of that total (a few millionths of a tick here).
    EXPECT_NEAR(ticks[1], ticks[0], 1e-5);
    EXPECT_NEAR(ticks[2], ticks[0], 1e-5);
}

TEST_F(DualSimplex, IterationLimitStopsTheRun) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    zlmlp* lp = load("sc105");
    dspx_settings set;
    set.itlim = 5;
    dspx_result res{};
    ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
    EXPECT_EQ(res.stat, kDspxItLim);
    EXPECT_EQ(res.iterations, 5);
}

// The iterations themselves allocate nothing: a run stopped after 300
// iterations makes no more allocations than one stopped after 60, beyond
// the work arrays of its extra factorizations (about a dozen each).
TEST_F(DualSimplex, IterationsAllocateNothing) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    constexpr long kLots = 1L << 40;
    long made[2] = {};
    int factorizations[2] = {};
    const int limits[2] = {60, 300};
    for (int k = 0; k < 2; ++k) {
        zlmlp* lp = load("degen2");
        dspx_settings set;
        set.itlim = limits[k];
        dspx_result res{};
        mem_fault_inject_after(kLots);
        const int rc = dspx_optimize(env_, lp, &set, &res);
        made[k] = kLots - mem_fault_inject_after(0);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(res.stat, kDspxItLim);
        factorizations[k] = res.factorizations;
    }
    std::printf("allocations: %ld after %d iterations, %ld after %d; factorizations %d, %d\n", made[0], limits[0],
                made[1], limits[1], factorizations[0], factorizations[1]);
    EXPECT_LE(made[1] - made[0], 16L * (factorizations[1] - factorizations[0]));
    EXPECT_LT(made[1] - made[0], (limits[1] - limits[0]) / 4);
}

// The branch-and-bound pattern: after a bound change on a column of the
// optimal solution, the re-solve starts from the last basis and needs far
// fewer iterations than a solve from scratch.
TEST_F(DualSimplex, ResolveAfterBoundChangeStartsFromTheLastBasis) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"sc105", "share1b", "scagr25"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        ASSERT_EQ(solve(lp).stat, kDspxOptimal);
        const int n = lp->data->ncols;
        std::vector<double> x(n);
        ASSERT_EQ(dspx_get_solution(lp, x.data(), nullptr, nullptr, nullptr), 0);
        int j = -1;
        for (int k = 0; k < n && j < 0; ++k)
            if (lp->solution->vstat[k] == kBasic && std::fabs(x[k]) > 1e-3 && lp->data->lb[k] < x[k] * 0.5) j = k;
        ASSERT_GE(j, 0);
        const char u = 'U';
        const double bound = x[j] * 0.5;
        ASSERT_EQ(ZLMchgbds(api(), h(lp), 1, &j, &u, &bound), 0);
        const dspx_result warm = solve(lp);

        zlmlp* cold_lp = load(name);
        ASSERT_EQ(ZLMchgbds(api(), h(cold_lp), 1, &j, &u, &bound), 0);
        const dspx_result cold = solve(cold_lp);
        ASSERT_EQ(cold.stat, warm.stat);
        if (cold.stat == kDspxOptimal) {
            EXPECT_NEAR(warm.objective, cold.objective, 1e-7 * (1 + std::fabs(cold.objective)));
            check_kkt(lp);
        }
        EXPECT_LT(warm.iterations * 3, cold.iterations) << warm.iterations << " vs " << cold.iterations;
    }
}

// An allocation failure anywhere in a run answers 1001 and leaves the
// problem able to solve once memory is back.
TEST_F(DualSimplex, AllocationFailureAnswersNoMemory) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    int failures = 0;
    for (long n = 1; n < 60; ++n) {
        zlmlp* lp = load("afiro");
        dspx_settings set;
        dspx_result res{};
        mem_fault_inject_after(n);
        const int rc = dspx_optimize(env_, lp, &set, &res);
        mem_fault_inject_after(0);
        if (rc != 0) {
            ++failures;
            EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << n;
        }
        ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0) << n;
        EXPECT_EQ(res.stat, kDspxOptimal);
        EXPECT_NEAR(res.objective, -464.7531429, 1e-6);
    }
    EXPECT_GT(failures, 5);
}

// The short log line follows each factorization once the display is on.
TEST_F(DualSimplex, DisplayPrintsTheIterationLog) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    zlmlp* lp = load("sc205");
    dspx_settings set;
    set.display = 1;
    dspx_result res{};
    std::string out;
    auto collect = [](void* h, const char* t) { *static_cast<std::string*>(h) += t; };
    ZLMCHANNELptr results = nullptr;
    ASSERT_EQ(ZLMgetchannels(api(), &results, nullptr, nullptr, nullptr), 0);
    ZLMdisconnectchannel(api(), results);
    ASSERT_EQ(ZLMaddfuncdest(api(), results, &out, collect), 0);
    ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
    ZLMdelfuncdest(api(), results, &out, collect);
    EXPECT_NE(out.find("Perturbation started.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Iteration: "), std::string::npos) << out;
    EXPECT_NE(out.find("Removing perturbation.\n"), std::string::npos) << out;
}
// The caller's timer paces the elapsed-time line; a run asked to leave its
// basis behind every iteration writes its ".xxx" file beside the problem's
// name and runs as it would without.
TEST_F(DualSimplex, ElapsedTimeLineAndBasisFilesLeaveTheRunAlone) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    std::string out;
    auto collect = [](void* h, const char* t) { *static_cast<std::string*>(h) += t; };
    ZLMCHANNELptr results = nullptr;
    ASSERT_EQ(ZLMgetchannels(api(), &results, nullptr, nullptr, nullptr), 0);
    ZLMdisconnectchannel(api(), results);
    ASSERT_EQ(ZLMaddfuncdest(api(), results, &out, collect), 0);
    const dspx_result plain = solve(load("sc205"));
    clk_timer timer;
    clk_timer_init(&timer);
    clk_timer_start(env_, &timer);
    timer.last_mark = -1e30;  // due at the first iteration
    dspx_settings set;
    set.display = 1;
    set.timer = &timer;
    set.basis_file_every = 1;
    dspx_result res{};
    zlmlp* lp = load("sc205");
    const std::string stem = ::testing::TempDir() + "zelmo_dual_sc205";
    ASSERT_EQ(ZLMchgprobname(api(), h(lp), (stem + ".mps").c_str()), 0);
    ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
    ZLMdelfuncdest(api(), results, &out, collect);
    EXPECT_EQ(res.stat, kDspxOptimal);
    EXPECT_EQ(res.iterations, plain.iterations);
    EXPECT_DOUBLE_EQ(res.objective, plain.objective);
    const std::size_t at = out.find("Elapsed time = ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NE(out.find(" iterations)\n", at), std::string::npos) << out;
    EXPECT_NE(out.find("Basis written to file '" + stem + ".xxx'."), std::string::npos) << out;
    std::remove((stem + ".xxx").c_str());
}

// The perturbation starts with phase 2, once the objective stalls, or
// never; each way the run reaches the optimum.
TEST_F(DualSimplex, PerturbationFromTheStartOnStallOrNever) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const struct {
        int perturb;
        bool started;
    } cases[] = {{0, false}, {1, true}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perturb);
        std::string out;
        auto collect = [](void* h, const char* t) { *static_cast<std::string*>(h) += t; };
        ZLMCHANNELptr results = nullptr;
        ASSERT_EQ(ZLMgetchannels(api(), &results, nullptr, nullptr, nullptr), 0);
        ZLMdisconnectchannel(api(), results);
        ASSERT_EQ(ZLMaddfuncdest(api(), results, &out, collect), 0);
        zlmlp* lp = load("brandy");
        dspx_settings set;
        set.display = 1;
        set.perturb = c.perturb;
        dspx_result res{};
        ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        ZLMdelfuncdest(api(), results, &out, collect);
        EXPECT_EQ(res.stat, kDspxOptimal);
        EXPECT_NEAR(res.objective, 1518.509896, 1e-5);
        check_kkt(lp);
        const std::size_t started = out.find("Perturbation started.\n");
        EXPECT_EQ(started != std::string::npos, c.started) << out;
        // From the start it comes before the first log line.
        if (c.perturb == 1) { EXPECT_LT(started, out.find("Iteration: ")); }
    }
}

// The factor copies with double values differ only in their position
// width: the runs must be the same pivot for pivot. The extended copies
// reach the same optimum.
TEST_F(DualSimplex, FactorCopiesAgree) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    using maker = int (*)(zlmenv*, zlmlp*);
    const maker copies[] = {lu_create<double, std::int64_t>, lu_create_d32, lu_create_x64, lu_create_x32};
    for (const char* name : {"scfxm1", "bandm", "degen2"}) {
        SCOPED_TRACE(name);
        double optimum = 0.0;
        std::int64_t iterations = 0;
        for (int c = 0; c < 4; ++c) {
            zlmlp* lp = load(name);
            ASSERT_EQ(copies[c](env_, lp), 0);
            const dspx_result res = solve(lp);
            ASSERT_EQ(res.stat, kDspxOptimal);
            if (c == 0) {
                optimum = res.objective;
                iterations = res.iterations;
                continue;
            }
            EXPECT_NEAR(res.objective, optimum, 1e-9 * (1 + std::fabs(optimum))) << c;
            if (c == 1) { EXPECT_EQ(res.iterations, iterations); }
        }
    }
}
}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

std::string models_line(const std::string& out, const char* what) {
    const std::size_t at = out.find(what);
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

// A pivot tolerance far above any sound pivot makes the factor refuse the
// first pivots: the retry tries other rows, forces the best candidate and
// raises the Markowitz threshold. The run still reaches the optimum, the
// same way twice, and leaves the environment's random state as it was.
TEST_F(DualSimplex, RefusedPivotsAreRetriedOnOtherRowsAndForced) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const struct {
        const char* name;
        double optimum;
    } cases[] = {{"afiro", -464.7531428571}, {"adlittle", 225494.963162}, {"blend", -30.81214984582},
                 {"brandy", 1518.509896}, {"scagr7", -2331389.824}};
    std::string warnings;
    auto collect = [](void* h, const char* t) { *static_cast<std::string*>(h) += t; };
    ZLMCHANNELptr warning = nullptr;
    ASSERT_EQ(ZLMgetchannels(api(), nullptr, &warning, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMaddfuncdest(api(), warning, &warnings, collect), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zlmlp* lp = load(c.name);
        dspx_settings set;
        set.display = 1;
        set.pivot_tol = 0.5;
        std::uint64_t before = 0, after = 0;
        rand_get_state(env_, &before);
        dspx_result first{};
        ASSERT_EQ(dspx_optimize(env_, lp, &set, &first), 0);
        rand_get_state(env_, &after);
        EXPECT_EQ(before, after);
        EXPECT_EQ(first.stat, kDspxOptimal);
        EXPECT_NEAR(first.objective, c.optimum, 1e-6 * (1 + std::fabs(c.optimum)));
        check_kkt(lp);
        zlmlp* again = load(c.name);
        dspx_result second{};
        ASSERT_EQ(dspx_optimize(env_, again, &set, &second), 0);
        EXPECT_EQ(second.iterations, first.iterations);
        EXPECT_EQ(second.objective, first.objective);
    }
    ZLMdelfuncdest(api(), warning, &warnings, collect);
    EXPECT_EQ(models_line(warnings, "Markowitz threshold set to "), "Markowitz threshold set to 0.1");
}

// Without a perturbation from the start, the stall window before one
// starts is the perturbation limit parameter when it is set: one stalled
// iteration starts it at once, a limit beyond the run never.
TEST_F(DualSimplex, PerturbationLimitSetsTheStallWindow) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const struct {
        int perlim;
        bool started;
    } cases[] = {{0, true}, {1, true}, {2100000000, false}};
    long long first_start = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perlim);
        ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_PERLIM, c.perlim), 0);
        std::string out;
        auto collect = [](void* h, const char* t) { *static_cast<std::string*>(h) += t; };
        ZLMCHANNELptr results = nullptr;
        ASSERT_EQ(ZLMgetchannels(api(), &results, nullptr, nullptr, nullptr), 0);
        ZLMdisconnectchannel(api(), results);
        ASSERT_EQ(ZLMaddfuncdest(api(), results, &out, collect), 0);
        zlmlp* lp = load("brandy");
        dspx_settings set;
        set.display = 2;
        set.perturb = 2;
        dspx_result res{};
        ASSERT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        ZLMdelfuncdest(api(), results, &out, collect);
        EXPECT_EQ(res.stat, kDspxOptimal);
        EXPECT_NEAR(res.objective, 1518.509896, 1e-5);
        check_kkt(lp);
        const std::size_t at = out.find("Perturbation started.\n");
        ASSERT_EQ(at != std::string::npos, c.started);
        if (!c.started) continue;
        // Iteration lines before the start.
        long long lines = 0;
        for (std::size_t p = out.find('\n'); p < at; p = out.find('\n', p + 1)) ++lines;
        if (c.perlim == 0) first_start = lines;
        else EXPECT_LT(lines, first_start);
    }
    ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_PERLIM, 0), 0);
}

// The positions a singularity repair filled are those holding a slack or
// unit column the head before the factorization did not hold; columns that
// only moved are not counted, and the scratch comes back zeroed.
TEST_F(DualSimplex, RepairedPositionsAreTheNewSlackColumns) {
    zlmlp* lp = make(3, 2, {1, 1, 1, -1, 1, 2}, "LLL", {4, 1, 6}, {}, {-1, -1}, {0, 0}, {kInfBound, kInfBound});
    const dspx_result res = solve(lp);
    ASSERT_EQ(res.stat, kDspxOptimal);
    const lp_data* d = lp->data;
    std::int32_t* head = lp->solution->head;
    const std::vector<std::int32_t> old(head, head + d->nrows);
    std::vector<unsigned char> seen(d->ncols_cur, 0);
    std::vector<std::int32_t> marks(d->nrows, 0);
    EXPECT_EQ(lu_repaired_positions(lp, old.data(), seen.data(), d->ncols_cur, marks.data(), kMarkFixedRow), 0);
    // A slack column new to the head at position 0, the rest rotated.
    std::int32_t fresh = -1;
    for (std::int32_t j = d->ncols_rng; j < d->ncols_cur && fresh < 0; ++j)
        if (std::find(old.begin(), old.end(), j) == old.end()) fresh = j;
    ASSERT_GE(fresh, 0);
    std::vector<std::int32_t> now(old);
    std::rotate(now.begin(), now.begin() + 1, now.end());
    now[0] = fresh;
    std::copy(now.begin(), now.end(), head);
    EXPECT_EQ(lu_repaired_positions(lp, old.data(), seen.data(), d->ncols_cur, marks.data(), kMarkFixedRow), 1);
    EXPECT_EQ(marks, (std::vector<std::int32_t>{kMarkFixedRow, 0, 0}));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), static_cast<long>(seen.size()));
    std::copy(old.begin(), old.end(), head);
}

// Infinite bounds bound nothing, however far a basic value lies beyond
// them. On far_values_lp the first pivot puts the free x3 at 4.06e20; it
// used to be priced out as above its "bound" 1e20, parked nonbasic at
// 1e20, and x11 and x3 took turns without end (an iteration limit, status
// 10). On one row, the same value was read as a row that no step could
// mend: a feasible LP called infeasible.
TEST_F(DualSimplex, BasicValuesBeyondAnInfiniteBoundAreFeasible) {
    // One row 2^-7 x = 2^62 over a free column and over one bounded below
    // only: x = 2^69 (5.9e20) is the only point, exact in floating point.
    for (const double lb : {-kInf, -8e14}) {
        SCOPED_TRACE(lb);
        zlmlp* lp = make(1, 1, {0x1p-7}, "E", {0x1p62}, {}, {0.0}, {lb}, {kInf});
        for (int perturb = 0; perturb <= 1; ++perturb) {
            const dspx_result res = solve(lp, 0, perturb);
            ASSERT_EQ(res.stat, kDspxOptimal);
            double x = 0.0;
            ASSERT_EQ(dspx_get_solution(lp, &x, nullptr, nullptr, nullptr), 0);
            EXPECT_EQ(x, 0x1p69);
        }
    }
    const far_values_lp far;
    for (int pre = 0; pre <= 1; ++pre) {
        SCOPED_TRACE(pre);
        ApiProblem e;
        far.copy_into(e.env, e.lp);
        ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_SCAIND, -1), 0);
        ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_ADVIND, 0), 0);
        ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_PREIND, pre), 0);
        ASSERT_EQ(ZLMsetlongparam(e.env, ZLM_PARAM_ITLIM, 1000), 0);
        ASSERT_EQ(ZLMdualopt(e.env, e.lp), 0);
        far.check(e.env, e.lp);
    }
}

// A node relaxation of the indicator generator's seed 871 (binary scale
// 5e5, presolve off), as the search held it: row c5 is violated by 1 at
// the start, and the only column that mends it, x7 (free below), reaches
// it through c4 with a row entry of 5.7e-10. The ratio test saw no entry
// large enough to pivot on and took the row for a dual ray: the dual
// called the LP infeasible, and the search closed its root on it and
// proved 2,139,000,000 for an optimum of 759,996. An entry that small on a
// column that may travel without limit is no proof; the LP is solved, to
// the optimum presolve finds.
TEST(DualRayProof, ASmallEntryOnAFarTravellingColumnIsNoProofOfInfeasibility) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    const double inf = ZLM_INFBOUND;
    const int n = 9, m = 5;
    const double obj[n] = {-4, 0, 4, 1, 3, 0, -0.001, 0, 0};
    const double lb[n] = {1, 0, 0, 0, 0, -inf, -inf, -inf, -inf};
    const double ub[n] = {1, 1, 1, 650000000.65, 713333333.2868211, inf, 1e9, inf, 750.9994367504224};
    const double rhs[m] = {475000000, 1570000000, 0, 0, 0.5689393939390707};
    const char sense[m] = {'L', 'L', 'E', 'E', 'L'};
    const int beg[n] = {0, 1, 1, 2, 3, 5, 6, 8, 9};
    const int ind[11] = {4, 3, 0, 0, 1, 2, 2, 3, 2, 3, 4};
    const double val[11] = {1, 0.95367431640625, 1.5, -0.5, 1.5, -1, 1, 7.152557373046875e-7, -0.75,
                            -0.9536750316619873, 0.0007575763257571454};
    double optimum[2] = {0, 0};
    for (int pre : {1, 0}) {
        SCOPED_TRACE("presolve " + std::to_string(pre));
        ZLMLPptr lp = ZLMcreateprob(env, &status, "node871");
        ASSERT_EQ(ZLMnewrows(env, lp, m, rhs, sense, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMaddcols(env, lp, n, 11, obj, beg, ind, val, lb, ub, nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, pre), 0);
        ASSERT_EQ(ZLMdualopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
        ASSERT_EQ(ZLMgetobjval(env, lp, &optimum[pre]), 0);
        std::vector<double> x(n), slack(m);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
        // The point against the rows, each to 1e-6 of its size.
        for (int i = 0; i < m; ++i) {
            double act = 0, size = 1;
            for (int j = 0; j < n; ++j)
                for (int k = beg[j]; k < (j + 1 < n ? beg[j + 1] : 11); ++k)
                    if (ind[k] == i) {
                        act += val[k] * x[static_cast<std::size_t>(j)];
                        size += std::fabs(val[k] * x[static_cast<std::size_t>(j)]);
                    }
            if (sense[i] == 'L') EXPECT_LE(act, rhs[i] + 1e-6 * size) << "row " << i;
            else EXPECT_NEAR(act, rhs[i], 1e-6 * size) << "row " << i;
        }
        ZLMfreeprob(env, &lp);
    }
    EXPECT_NEAR(optimum[0], optimum[1], 1e-6 * std::fabs(optimum[1]));
    EXPECT_NEAR(optimum[1], 758662.6667, 1e-3);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
