// The presolve road of the LP optimizers: every netlib model solved with
// presolve on and off reaches its optimum and a solution feasible for the
// original problem; the reduced problem's optimum plus its objective
// constant is the original optimum; presolve outcomes become statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "presolve/driver.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"
#include "runtime/detclock.hpp"

namespace {

using lptest::known_optima;

class LpPresolve : public lptest::env_lp_test {
protected:
    // The problem's run ended optimal at the objective want.
    void expect_optimum(double want) {
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, want, 1e-8 * std::max(1.0, std::fabs(want)));
    }

    // The largest violation of bounds and rows by the problem's solution,
    // relative to the magnitude of the values involved.
    double violation() {
        const lptest::lp_arrays p(env_, lp_);
        std::vector<double> x(p.n), ax(p.m, 0.0);
        EXPECT_EQ(ZLMgetx(env_, lp_, x.data(), 0, p.n - 1), 0);
        double v = 0.0;
        for (int j = 0; j < p.n; ++j) {
            const double s = std::max(1.0, std::fabs(x[j]));
            v = std::max({v, (p.lb[j] - x[j]) / s, (x[j] - p.ub[j]) / s});
            for (int k = p.beg[j]; k < p.beg[j] + p.cnt[j]; ++k) ax[p.ind[k]] += p.val[k] * x[j];
        }
        for (int i = 0; i < p.m; ++i) {
            const double s = std::max(1.0, std::fabs(p.rhs[i]));
            double lo = p.rhs[i], hi = p.rhs[i];
            if (p.rsense[i] == 'L') lo = -1e30;
            if (p.rsense[i] == 'G') hi = 1e30;
            if (p.rsense[i] == 'R') {
                lo = std::min(p.rhs[i], p.rhs[i] + p.rng[i]);
                hi = std::max(p.rhs[i], p.rhs[i] + p.rng[i]);
            }
            v = std::max({v, (lo - ax[i]) / s, (ax[i] - hi) / s});
        }
        return v;
    }
};

TEST_F(LpPresolve, EveryNetlibModelWithPresolveOnAndOff) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    using Opt = int (*)(ZLMCENVptr, ZLMLPptr);
    const Opt opts[] = {ZLMlpopt, ZLMprimopt, ZLMdualopt};
    int k = 0;
    for (const auto& [model, want] : optima) {
        for (int preind : {1, 0}) {
            // Each model goes through one of the three entries, in turn.
            const Opt opt = opts[k++ % 3];
            SCOPED_TRACE(model + (preind ? " presolve on" : " presolve off"));
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, preind), 0);
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model.c_str()).c_str(), nullptr), 0);
            ASSERT_EQ(opt(env_, lp_), 0);
            expect_optimum(want);
            EXPECT_LE(violation(), 1e-6);
        }
    }
}

// The reduced problem alone: its optimum plus its objective constant is the
// optimum of the original problem, and two presolves of one problem give
// the same reduced problem and the same tick count.
TEST_F(LpPresolve, ReducedOptimumPlusConstantIsTheOptimum) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    auto* lp = reinterpret_cast<zelmo::zlmlp*>(lp_);
    for (const char* model : {"sc205", "boeing1", "finnis", "standmps", "forplan", "etamacro"}) {
        SCOPED_TRACE(model);
        const double want = optima.at(model);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model).c_str(), nullptr), 0);
        std::vector<std::uint64_t> ticks;
        std::vector<std::int64_t> shape;
        for (int run = 0; run < 2; ++run) {
            const std::uint64_t t0 = zelmo::clk_count(zelmo::clk_current(env));
            ASSERT_EQ(zelmo::pre_run_presolve(env, lp, ZLM_ALG_DUAL), 0);
            ticks.push_back(zelmo::clk_count(zelmo::clk_current(env)) - t0);
            ASSERT_NE(lp->presolve, nullptr);
            zelmo::zlmlp* red = lp->presolve->reduced_lp;
            ASSERT_NE(red, nullptr);
            const zelmo::lp_data* d = red->data;
            std::int64_t nz = 0;
            for (int j = 0; j < d->ncols; ++j) nz += d->matcnt[j];
            shape.insert(shape.end(), {d->nrows, d->ncols, nz});
            EXPECT_LT(d->nrows + d->ncols, lp->presolve->orig_rows + lp->presolve->orig_cols);
            auto* rp = reinterpret_cast<ZLMLPptr>(red);
            ASSERT_EQ(ZLMdualopt(env_, rp), 0);
            EXPECT_EQ(ZLMgetstat(env_, rp), ZLM_STAT_OPTIMAL);
            double obj = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, rp, &obj), 0);
            EXPECT_NEAR(obj, want, 1e-8 * std::max(1.0, std::fabs(want)));
            zelmo::pre_free_state(env, lp);
        }
        EXPECT_EQ(ticks[0], ticks[1]);
        EXPECT_EQ(std::vector<std::int64_t>(shape.begin(), shape.begin() + 3),
                  std::vector<std::int64_t>(shape.begin() + 3, shape.end()));
    }
}

// Out of memory anywhere on the presolve road: the LP entry answers 0 (the
// road falls back to the problem itself) or 1001, the presolved-problem
// writer 0 or 1001; afterwards the parameters and the problem's data are
// as before and the problem solves to its optimum.
TEST_F(LpPresolve, OutOfMemoryLeavesTheProblemUsable) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const double want = optima.at("sc50a");
    const std::string file = ::testing::TempDir() + "/oom_presolved.sav";
    int failures = 0;
    for (long k = 1; k < 400; k += 3) {
        SCOPED_TRACE(k);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("sc50a").c_str(), nullptr), 0);
        zelmo::mem_fault_inject_after(k);
        const int rc = ZLMlpopt(env_, lp_);
        zelmo::mem_fault_inject_after(0);
        EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        failures += rc != 0;
        double offset = 0.0;
        zelmo::mem_fault_inject_after(k);
        const int wrc = ZLMpreslvwrite(env_, lp_, file.c_str(), &offset);
        zelmo::mem_fault_inject_after(0);
        EXPECT_TRUE(wrc == 0 || wrc == ZLMERR_NO_MEMORY) << wrc;
        failures += wrc != 0;
        int preind = -1, scaind = -9;
        ZLMgetintparam(env_, ZLM_PARAM_PREIND, &preind);
        ZLMgetintparam(env_, ZLM_PARAM_SCAIND, &scaind);
        EXPECT_EQ(preind, 1);
        EXPECT_EQ(scaind, 0);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        expect_optimum(want);
        EXPECT_LT(violation(), 1e-6);
    }
    // The injection reached the road: some runs did fail.
    EXPECT_GT(failures, 0);
}

// An iteration limit holds for the whole call, the reduced problem's run
// included: a reduced problem stopped by the limit goes back with its basis
// instead of the problem being solved again from its own start, and the
// next call goes on from there to the optimum.
TEST_F(LpPresolve, IterationLimitHoldsOverTheReducedRun) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const double want = optima.at("bandm");
    struct Case {
        const char* what;
        int (*run)(ZLMCENVptr, ZLMLPptr);
        long long limit;
    } cases[] = {{"dual 40", ZLMdualopt, 40}, {"dual 1", ZLMdualopt, 1}, {"primal 40", ZLMprimopt, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("bandm").c_str(), nullptr), 0);
        ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_ITLIM, c.limit), 0);
        ASSERT_EQ(c.run(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_IT_LIM);
        EXPECT_LE(ZLMgetitcnt(env_, lp_), c.limit);
        ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_ITLIM, 9223372036800000000LL), 0);
        ASSERT_EQ(c.run(env_, lp_), 0);
        expect_optimum(want);
        EXPECT_LT(violation(), 1e-6);
    }
}

// Any limit that stops the reduced problem's run sends its basis back, as
// the iteration limit does: after a deterministic time limit the caller's
// problem holds a basis near the stopped run's, so the next call finishes
// in fewer iterations than a solve from the start, at the optimum.
TEST_F(LpPresolve, TimeLimitStopKeepsTheReducedRunsBasis) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const double want = optima.at("bandm");
    struct Case {
        const char* what;
        int (*run)(ZLMCENVptr, ZLMLPptr);
    } cases[] = {{"dual", ZLMdualopt}, {"primal", ZLMprimopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("bandm").c_str(), nullptr), 0);
        ASSERT_EQ(c.run(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        const int cold = ZLMgetitcnt(env_, lp_);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("bandm").c_str(), nullptr), 0);
        // About three fifths of the ticks a whole solve takes.
        ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 3.0), 0);
        ASSERT_EQ(c.run(env_, lp_), 0);
        ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 1e75), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_DETTIME_LIM);
        ASSERT_EQ(c.run(env_, lp_), 0);
        expect_optimum(want);
        EXPECT_LT(2 * ZLMgetitcnt(env_, lp_), cold);
        EXPECT_LT(violation(), 1e-6);
    }
}

// The finishing run after presolve leaves its start norms owed when it
// prices no row; the norms read back afterwards are the exact norms of the
// final basis all the same: those a run from that basis without presolve
// solves for at its start. A bound change in between moves no head, so the
// next run starts from those norms too and takes the iterations the eager
// route takes.
TEST_F(LpPresolve, OwedStartNormsAreTheExactNormsOfTheFinalBasis) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "boeing1", "bandm", "scagr25"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name).c_str(), nullptr), 0);
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        expect_optimum(optima.at(name));
        const int n = ZLMgetnumcols(env_, lp_), m = ZLMgetnumrows(env_, lp_);
        // The basis record copied into another problem while the norms are
        // owed takes them along.
        int rc = 0;
        ZLMLPptr copied = ZLMcreateprob(env_, &rc, "copied");
        ASSERT_NE(copied, nullptr);
        ASSERT_EQ(ZLMreadcopyprob(env_, copied, lptest::netlib(name).c_str(), nullptr), 0);
        ASSERT_EQ(zelmo::lp_copy_basis_from(reinterpret_cast<zelmo::zlmenv*>(env_),
                                            reinterpret_cast<zelmo::zlmlp*>(lp_),
                                            reinterpret_cast<zelmo::zlmlp*>(copied)),
                  0);
        std::vector<int> cstat(n), rstat(m);
        std::vector<double> owed(m, 0.0), carried(m, 0.0);
        ASSERT_EQ(ZLMgetbasednorms(env_, lp_, cstat.data(), rstat.data(), owed.data()), 0);
        std::vector<int> cstat1(n), rstat1(m);
        ASSERT_EQ(ZLMgetbasednorms(env_, copied, cstat1.data(), rstat1.data(), carried.data()), 0);
        EXPECT_EQ(carried, owed);
        ASSERT_EQ(ZLMfreeprob(env_, &copied), 0);

        // The eager route: the same basis without norms in a fresh problem,
        // solved without presolve, which solves for the norms at its start.
        ZLMLPptr other = ZLMcreateprob(env_, &rc, "other");
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(ZLMreadcopyprob(env_, other, lptest::netlib(name).c_str(), nullptr), 0);
        ASSERT_EQ(ZLMcopybase(env_, other, cstat.data(), rstat.data()), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
        ASSERT_EQ(ZLMdualopt(env_, other), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
        EXPECT_EQ(ZLMgetitcnt(env_, other), 0);
        std::vector<int> cstat2(n), rstat2(m);
        std::vector<double> eager(m, 0.0);
        ASSERT_EQ(ZLMgetbasednorms(env_, other, cstat2.data(), rstat2.data(), eager.data()), 0);
        EXPECT_EQ(cstat, cstat2);
        EXPECT_EQ(rstat, rstat2);
        int exact = 0;
        for (int i = 0; i < m; ++i) {
            EXPECT_NEAR(owed[i], eager[i], 1e-9 * std::max(1.0, eager[i])) << i;
            exact += owed[i] != 1.0;
        }
        EXPECT_GT(exact, 0);
        ASSERT_EQ(ZLMfreeprob(env_, &other), 0);
    }
    // Norms killed while owed are gone from the basis as any others.
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("afiro").c_str(), nullptr), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    ASSERT_EQ(ZLMkilldnorms(lp_), 0);
    const int n = ZLMgetnumcols(env_, lp_), m = ZLMgetnumrows(env_, lp_);
    std::vector<int> cstat(n), rstat(m);
    std::vector<double> norms(m);
    EXPECT_EQ(ZLMgetbasednorms(env_, lp_, cstat.data(), rstat.data(), norms.data()), ZLMERR_NO_NORMS);
}

// Norms still owed when the problem changes are there for the next run: a
// bound change moves no head, and the changes that drop the dual state but
// keep the basis solve for them first. The next run starts from them and
// takes the iterations of a run from eagerly solved norms, to the same
// optimum.
TEST_F(LpPresolve, OwedNormsServeTheNextRunAfterAChange) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    using change = void (*)(ZLMCENVptr, ZLMLPptr);
    struct Case {
        const char* what;
        change before_cut;
    } cases[] = {
        {"bound change", [](ZLMCENVptr, ZLMLPptr) {}},
        {"sense changed and back",
         [](ZLMCENVptr env, ZLMLPptr p) {
             ASSERT_EQ(ZLMchgobjsen(env, p, ZLM_MAX), 0);
             ASSERT_EQ(ZLMchgobjsen(env, p, ZLM_MIN), 0);
         }},
        {"made a MIP and back",
         [](ZLMCENVptr env, ZLMLPptr p) {
             ASSERT_EQ(ZLMchgprobtype(env, p, ZLMPROB_MILP), 0);
             ASSERT_EQ(ZLMchgprobtype(env, p, ZLMPROB_LP), 0);
         }},
    };
    for (const Case& c : cases) {
        for (const char* name : {"afiro", "bandm", "scagr25"}) {
            SCOPED_TRACE(std::string(c.what) + " on " + name);
            auto solve_and_cut = [&](ZLMLPptr p, bool presolve, int* its) {
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, presolve ? 1 : 0), 0);
                ASSERT_EQ(ZLMdualopt(env_, p), 0);
                const int n = ZLMgetnumcols(env_, p);
                std::vector<double> x(n);
                std::vector<int> cstat(n);
                ASSERT_EQ(ZLMgetx(env_, p, x.data(), 0, n - 1), 0);
                ASSERT_EQ(ZLMgetbase(env_, p, cstat.data(), nullptr), 0);
                c.before_cut(env_, p);
                // The largest basic value loses half of itself: the basis
                // stays dual feasible and the next dual run starts from it.
                int j = -1;
                for (int k = 0; k < n; ++k)
                    if (cstat[k] == ZLM_BASIC && (j < 0 || x[k] > x[j])) j = k;
                ASSERT_GE(j, 0);
                ASSERT_GT(x[j], 1e-6);
                const double half = x[j] / 2;
                const char u = 'U';
                ASSERT_EQ(ZLMchgbds(env_, p, 1, &j, &u, &half), 0);
                // Steepest edge from unit weights where no norms come with
                // the basis: a run that lost them takes another path.
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, ZLM_DPRIIND_STEEPQSTART), 0);
                ASSERT_EQ(ZLMdualopt(env_, p), 0);
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, ZLM_DPRIIND_AUTO), 0);
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
                *its = ZLMgetitcnt(env_, p);
            };
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name).c_str(), nullptr), 0);
            ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
            const int n = ZLMgetnumcols(env_, lp_), m = ZLMgetnumrows(env_, lp_);
            std::vector<int> cstat(n), rstat(m);
            ASSERT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
            int rc = 0;

            // The deferred route against the eager one, from the same basis.
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name).c_str(), nullptr), 0);
            int deferred = 0;
            solve_and_cut(lp_, true, &deferred);
            ZLMLPptr other = ZLMcreateprob(env_, &rc, "other");
            ASSERT_NE(other, nullptr);
            ASSERT_EQ(ZLMreadcopyprob(env_, other, lptest::netlib(name).c_str(), nullptr), 0);
            ASSERT_EQ(ZLMcopybase(env_, other, cstat.data(), rstat.data()), 0);
            int eager = 0;
            solve_and_cut(other, false, &eager);
            EXPECT_EQ(deferred, eager);
            EXPECT_GT(eager, 0);
            double a = 0.0, b = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &a), 0);
            ASSERT_EQ(ZLMgetobjval(env_, other, &b), 0);
            EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(b)));
            EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMgetstat(env_, other));
            ASSERT_EQ(ZLMfreeprob(env_, &other), 0);
        }
    }
}

// A read or a copy replaces the problem: nothing the object kept from the
// problems it held before (the factor's file sizes its solves learned, the
// size of its name tables) reaches the next presolved solve, which charges
// the ticks, takes the iterations and ends on the objective bits of the
// same problem in a new object. Most models follow a larger one,
// and every object lives through all the solves, as each charges for the
// objects of its environment.
TEST_F(LpPresolve, ProblemReadOverAnotherSolvesAsInANewObject) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    struct outcome {
        std::uint64_t ticks;
        int iterations;
        double obj;
        bool operator==(const outcome&) const = default;
    };
    auto solve = [&](ZLMLPptr lp) {
        const std::uint64_t t0 = zelmo::clk_count(zelmo::clk_current(env));
        EXPECT_EQ(ZLMlpopt(env_, lp), 0);
        outcome o{zelmo::clk_count(zelmo::clk_current(env)) - t0, ZLMgetitcnt(env_, lp), 0.0};
        EXPECT_EQ(ZLMgetobjval(env_, lp, &o.obj), 0);
        return o;
    };
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
    for (int method : {ZLM_ALG_DUAL, ZLM_ALG_PRIMAL}) {
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, method), 0);
        for (const char* name : {"afiro", "bandm", "adlittle", "brandy", "sc205"}) {
            SCOPED_TRACE(std::string(name) + (method == ZLM_ALG_DUAL ? " dual" : " primal"));
            const std::string file = lptest::netlib(name);
            int rc = 0;
            // The arrays come from an object of their own: the queries
            // flush work a solve would otherwise do.
            ZLMLPptr source = ZLMcreateprob(env_, &rc, "s");
            ZLMLPptr read_new = ZLMcreateprob(env_, &rc, "r");
            ZLMLPptr copied_new = ZLMcreateprob(env_, &rc, "c");
            ASSERT_NE(source, nullptr);
            ASSERT_NE(read_new, nullptr);
            ASSERT_NE(copied_new, nullptr);
            ASSERT_EQ(ZLMreadcopyprob(env_, source, file.c_str(), nullptr), 0);
            ASSERT_EQ(ZLMreadcopyprob(env_, read_new, file.c_str(), nullptr), 0);
            const lptest::lp_arrays data(env_, source);
            ASSERT_EQ(data.copy_into(env_, copied_new), 0);

            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
            const outcome first = solve(lp_);
            expect_optimum(optima.at(name));
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
            EXPECT_EQ(solve(lp_), first);
            EXPECT_EQ(solve(read_new), first);
            ASSERT_EQ(data.copy_into(env_, lp_), 0);
            const outcome copied = solve(lp_);
            expect_optimum(optima.at(name));
            EXPECT_EQ(solve(copied_new), copied);
            for (ZLMLPptr* p : {&source, &read_new, &copied_new}) ASSERT_EQ(ZLMfreeprob(env_, p), 0);
        }
    }
}

}  // namespace
