// What a barrier run leaves on the problem besides its status and point:
// the last step's ratios in the solution record, the problem's arrays
// packed while its reduced problem is solved and whole again afterwards,
// and no presolved copy left behind a finished crossover. The predicates
// the method choice reads are checked on small QPs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

struct kept_env {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    std::string log;
    kept_env() {
        int st = 0;
        env = ZLMopenZELMO(&st);
        lp = ZLMcreateprob(env, &st, "kept");
        ZLMsetintparam(env, ZLM_PARAM_BARDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, lg = nullptr;
        ZLMgetchannels(env, &res, &warn, &err, &lg);
        ZLMaddfuncdest(env, res, &log, [](void* h, const char* m) { static_cast<std::string*>(h)->append(m); });
    }
    ~kept_env() {
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    zelmo::zlmlp* rec() { return reinterpret_cast<zelmo::zlmlp*>(lp); }
    bool read(const char* name) { return ZLMreadcopyprob(env, lp, lptest::netlib(name).c_str(), nullptr) == 0; }
    double obj() {
        double v = 0.0;
        ZLMgetobjval(env, lp, &v);
        return v;
    }
};

bool have_netlib() { return !lptest::known_optima("netlib").empty(); }

// The ratios describe the problem the normal equations solved in the
// standard (not self-dual) form, so every entry lines up with a column or
// row of the problem solved: -1 exactly where the pair does not exist (a
// column without a lower or an upper bound, an equation row), a finite
// ratio elsewhere. The self-dual form, the LP default, leaves none.
TEST(BarrierRecordsKept, NormalEquationsSolveLeavesTheLastStepsRatios) {
    if (!have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    {
        kept_env e;
        ASSERT_TRUE(e.read("afiro"));
        ZLMsetintparam(e.env, ZLM_PARAM_PREIND, 0);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        ASSERT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        ASSERT_NE(e.rec()->solution, nullptr);
        EXPECT_EQ(e.rec()->solution->bar_ratio_avail, 0);
    }
    for (const char* name : {"afiro", "sc50a", "boeing2"}) {
        SCOPED_TRACE(name);
        kept_env e;
        ASSERT_TRUE(e.read(name));
        ZLMsetintparam(e.env, ZLM_PARAM_PREIND, 0);
        ZLMsetintparam(e.env, ZLM_PARAM_BARALG, 3);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        ASSERT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        // The record of the problem the barrier solved: the copy, if one
        // is kept (presolve off still takes out empty rows).
        const zelmo::zlmlp* solved = e.rec();
        if (solved->presolve != nullptr && solved->presolve->reduced_lp != nullptr) solved = solved->presolve->reduced_lp;
        const zelmo::lp_solution* s = solved->solution;
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->bar_ratio_avail, 1);
        // Bounds and senses as the solved problem holds them; a ranged row
        // is solved as an equation over its range column.
        const zelmo::lp_data* d = solved->data;
        const int n = d->ncols, m = d->nrows;
        const std::vector<double> ub(d->ub, d->ub + n);
        const std::vector<char> sense(d->sense, d->sense + m);
        int uppers = 0, inequalities = 0, free_below = 0;
        for (int j = 0; j < n; ++j) {
            if (d->lb[j] <= -1e20) {
                ++free_below;
                EXPECT_EQ(s->bar_ratio_lower[j], -1.0) << j;
            } else {
                EXPECT_TRUE(std::isfinite(s->bar_ratio_lower[j]) && s->bar_ratio_lower[j] >= 0.0)
                    << j << " " << s->bar_ratio_lower[j];
            }
            if (ub[static_cast<std::size_t>(j)] >= 1e20) {
                EXPECT_EQ(s->bar_ratio_upper[j], -1.0) << j;
            } else {
                ++uppers;
                EXPECT_TRUE(std::isfinite(s->bar_ratio_upper[j]) && s->bar_ratio_upper[j] >= 0.0)
                    << j << " " << s->bar_ratio_upper[j];
            }
        }
        for (int i = 0; i < m; ++i) {
            if (sense[static_cast<std::size_t>(i)] == 'E' || sense[static_cast<std::size_t>(i)] == 'R') {
                EXPECT_EQ(s->bar_ratio_rows[i], -1.0) << i;
            } else {
                ++inequalities;
                EXPECT_TRUE(std::isfinite(s->bar_ratio_rows[i]) && s->bar_ratio_rows[i] >= 0.0)
                    << i << " " << s->bar_ratio_rows[i];
            }
        }
        EXPECT_GT(inequalities, 0);
        // Each kind of pair is met: sc50a has a free column, boeing2 upper
        // bounds.
        if (std::string(name) == "boeing2") {
            EXPECT_GT(uppers, 0);
        }
        if (std::string(name) == "sc50a") {
            EXPECT_GT(free_below, 0);
        }
    }
}

// A solve without iterations has no last step: the closed form of a
// problem without rows, and a run stopped before its first iteration.
TEST(BarrierRecordsKept, NoIterationNoRatios) {
    kept_env e;
    const double obj[] = {1.0, -1.0}, lb[] = {0.0, -2.0}, ub[] = {4.0, 3.0};
    ASSERT_EQ(ZLMnewcols(e.env, e.lp, 2, obj, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    ASSERT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
    ASSERT_NE(e.rec()->solution, nullptr);
    EXPECT_EQ(e.rec()->solution->bar_ratio_avail, 0);

    if (!have_netlib()) return;
    kept_env f;
    ASSERT_TRUE(f.read("afiro"));
    ZLMsetintparam(f.env, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(f.env, ZLM_PARAM_BARALG, 3);
    ZLMsetlongparam(f.env, ZLM_PARAM_BARITLIM, 0);
    ASSERT_EQ(ZLMbaropt(f.env, f.lp), 0);
    EXPECT_EQ(ZLMgetstat(f.env, f.lp), ZLM_STAT_ABORT_IT_LIM);
    ASSERT_NE(f.rec()->solution, nullptr);
    EXPECT_EQ(f.rec()->solution->bar_ratio_avail, 0);
}

// Under memory emphasis, or hidden parameter 1066 at 1, the problem's
// arrays wait packed while its reduced problem is solved; the run reaches
// the same optimum in the same iterations, and the problem is whole again
// for the next solve. At -1 nothing is packed.
TEST(BarrierRecordsKept, ProblemPackedWhileItsReducedProblemIsSolved) {
    if (!have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const auto set = lptest::known_optima("netlib");
    kept_env plain;
    ASSERT_TRUE(plain.read("sc105"));
    ASSERT_EQ(ZLMbaropt(plain.env, plain.lp), 0);
    const int its = ZLMgetbaritcnt(plain.env, plain.lp);
    const double want = set.at("sc105");
    struct packing {
        int hidden, emphasis;
        bool packs;
    };
    for (const packing& c : {packing{1, 0, true}, packing{0, 1, true}, packing{-1, 1, false}}) {
        SCOPED_TRACE(c.hidden * 10 + c.emphasis);
        kept_env e;
        ASSERT_TRUE(e.read("sc105"));
        const int nz = ZLMgetnumnz(e.env, e.lp);
        ZLMsetintparam(e.env, 1066, c.hidden);
        ZLMsetintparam(e.env, ZLM_PARAM_MEMORYEMPHASIS, c.emphasis);
        ZLMsetintparam(e.env, ZLM_PARAM_SIMDISPLAY, 1);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(e.log.find("Compression time = ") != std::string::npos, c.packs);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        EXPECT_EQ(ZLMgetbaritcnt(e.env, e.lp), its);
        EXPECT_NEAR(e.obj(), want, 1e-6 * std::fabs(want));
        EXPECT_NE(e.rec()->data->colend, nullptr);
        EXPECT_EQ(ZLMgetnumnz(e.env, e.lp), nz);
        // The unpacked problem solves again, by another method, to the
        // same optimum.
        ZLMsetintparam(e.env, ZLM_PARAM_ADVIND, 0);
        ASSERT_EQ(ZLMdualopt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(e.obj(), want, 1e-9 * std::fabs(want));
    }
}

// A crossover that ended with a basis leaves no presolved copy behind it
// (nothing can start from one; the simplex worker frees its own, and the
// driver frees any left on its way out). A barrier-only run keeps its
// copy for the next call.
TEST(BarrierRecordsKept, FinishedCrossoverLeavesNoPresolvedCopy) {
    if (!have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "sc105", "adlittle"}) {
        SCOPED_TRACE(name);
        kept_env e;
        ASSERT_TRUE(e.read(name));
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        ASSERT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        EXPECT_NE(e.rec()->presolve, nullptr);
        ASSERT_EQ(ZLMhybbaropt(e.env, e.lp, 'p'), 0);
        ASSERT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        EXPECT_EQ(e.rec()->presolve, nullptr);
        int method = -1, type = -1, pfeas = 0, dfeas = 0;
        ASSERT_EQ(ZLMsolninfo(e.env, e.lp, &method, &type, &pfeas, &dfeas), 0);
        EXPECT_EQ(type, ZLM_BASIC_SOLN);
        const double want = lptest::known_optima("netlib").at(name);
        EXPECT_NEAR(e.obj(), want, 1e-9 * std::fabs(want));
    }
}

}  // namespace

namespace zelmo {
namespace {

// Hidden parameter 1125 at 1 keeps the convex target whatever the
// optimality target says.
TEST(BarrierRecordsKept, NonconvexTargetTable) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    struct row {
        int target, hidden, want;
    };
    for (const row& r : {row{0, 0, 0}, row{1, 0, 0}, row{2, 0, 1}, row{3, 0, 1}, row{2, 1, 0}, row{3, 1, 0}}) {
        SCOPED_TRACE(r.target * 10 + r.hidden);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_OPTIMALITYTARGET, r.target), 0);
        ASSERT_EQ(ZLMsetintparam(env, 1125, r.hidden), 0);
        EXPECT_EQ(lp_nonconvex_target(reinterpret_cast<zlmenv*>(env)), r.want);
    }
    ZLMcloseZELMO(&env);
}

// Separable only for a QP whose Q is its diagonal: an LP, an off-diagonal
// Q and a diagonal one given by columns are told apart.
TEST(BarrierRecordsKept, SeparableQTable) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "q");
    const double obj[] = {1.0, 1.0}, lb[] = {0.0, 0.0}, ub[] = {1e30, 1e30};
    ASSERT_EQ(ZLMnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr), 0);
    auto* p = reinterpret_cast<zlmlp*>(lp);
    EXPECT_EQ(lp_q_is_separable(p), 0);
    const double diag[] = {2.0, 3.0};
    ASSERT_EQ(ZLMcopyqpsep(env, lp, diag), 0);
    EXPECT_EQ(lp_q_is_separable(p), 1);
    const int beg[] = {0, 2}, cnt[] = {2, 2}, ind[] = {0, 1, 0, 1};
    const double full[] = {2.0, 1.0, 1.0, 3.0};
    ASSERT_EQ(ZLMcopyquad(env, lp, beg, cnt, ind, full), 0);
    EXPECT_EQ(lp_q_is_separable(p), 0);
    const int dind[] = {0, 1};
    const int dbeg[] = {0, 1}, dcnt[] = {1, 1};
    ASSERT_EQ(ZLMcopyquad(env, lp, dbeg, dcnt, dind, diag), 0);
    EXPECT_EQ(lp_q_is_separable(p), 1);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo
