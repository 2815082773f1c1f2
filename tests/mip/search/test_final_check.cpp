// The end of a MIP optimization: the point the caller reads is tested
// against the caller's problem and repaired by the LP with the discrete
// columns fixed, or loses its optimal claim; and a status that claims a
// solution always has one the getters give, also after a sub-solve failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "env/env.hpp"
#include "mip/failing_allocator.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"

namespace zelmo::miptest {
namespace {

// A big-M pair: x in [0, 10] continuous, y binary, the row x - 1e6 y <= 0
// and x >= lower; minimise y. The point (2e-5, 0) breaks the big-M row by
// 2e-5, twenty times the feasibility tolerance, as a relaxation's point
// does when it holds the row only in scaled units.
class FinalCheck : public MipTest {
protected:
    void build(double lower) {
        ZLMfreeprob(env_, &lp_);
        int status = -1;
        lp_ = ZLMcreateprob(env_, &status, "bigm");
        ASSERT_EQ(status, 0);
        const double obj[] = {0, 1}, lb[] = {0, 0}, ub[] = {10, 1};
        const char ctype[] = {'C', 'B'};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, ctype, nullptr), 0);
        const double rhs[] = {0, lower};
        const char sense[] = {'L', 'G'};
        const int beg[] = {0, 2}, ind[] = {0, 1, 0};
        const double val[] = {1, -1e6, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 3, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        ASSERT_EQ(mip_ext_create(raw_env(), raw()), 0);
        ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
    }
    void offer(const std::vector<double>& x, double objective) {
        const inc_provenance from{0, 1, 1, 1, 0};
        int accepted = 0;
        ASSERT_EQ(inc_store_if_better(raw_env(), raw()->mip->solve_state->incumbents, 0, objective, &from, x.data(), 0,
                                      &accepted),
                  0);
        ASSERT_EQ(accepted, 1);
    }
    std::vector<double> values() {
        std::vector<double> x(2, NAN);
        EXPECT_EQ(ZLMgetx(env_, lp_, x.data(), 0, 1), 0);
        return x;
    }
};

TEST_F(FinalCheck, APointThatBreaksARowIsRepairedOrLosesItsOptimalClaim) {
    struct row {
        const char* name;
        double lower;  // of x
        std::vector<double> point;
        int status_before, status_after;
        bool repaired;
    };
    const row cases[] = {
        // y = 0 fixed leaves x = 0: the claim stands with that point.
        {"repaired", 0, {2e-5, 0}, ZLMMIP_OPTIMAL, ZLMMIP_OPTIMAL, true},
        {"repaired within the gap", 0, {2e-5, 0}, ZLMMIP_OPTIMAL_TOL, ZLMMIP_OPTIMAL_TOL, true},
        // x >= 1e-5 with y = 0 has no point: the claim goes.
        {"unrepairable", 1e-5, {1e-5, 0}, ZLMMIP_OPTIMAL, ZLMMIP_OPTIMAL_INFEAS, false},
        // A limit claims no optimum: it keeps its status.
        {"unrepairable at a limit", 1e-5, {1e-5, 0}, ZLMMIP_TIME_LIM_FEAS, ZLMMIP_TIME_LIM_FEAS, false},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.lower);
        offer(c.point, 0);
        raw()->status = c.status_before;
        warnings_.clear();
        ASSERT_EQ(bc_final_solution_check(raw_env(), raw()), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), c.status_after);
        const std::vector<double> x = values();
        const mip_answer a = mip_check_answer(env_, lp_, x, 0.0);
        EXPECT_EQ(a.ok, c.repaired) << a.fault;
        if (c.repaired) {
            EXPECT_EQ(x[1], 0.0);
            EXPECT_NEAR(x[0], 0.0, 1e-9);
            EXPECT_EQ(warnings_, "");
        } else {
            EXPECT_EQ(x, c.point);
            EXPECT_NE(warnings_.find("unscaled infeasibilities"), std::string::npos) << warnings_;
        }
    }
}

// A point that misses a row by whole units is no point with unscaled
// infeasibilities: x >= 1 with y = 0 breaks the big-M row by 1, and the
// repair finds nothing (y fixed at 0 leaves x no room). The search ends
// without a solution, a limit's status as the one that found none.
TEST_F(FinalCheck, APointFarOffTheProblemIsDroppedNotOwnedUpTo) {
    struct row {
        const char* name;
        int status_before, status_after;
    };
    const row cases[] = {
        {"optimal", ZLMMIP_OPTIMAL, ZLMMIP_FAIL_INFEAS},
        {"optimal within the gap", ZLMMIP_OPTIMAL_TOL, ZLMMIP_FAIL_INFEAS},
        {"at a time limit", ZLMMIP_TIME_LIM_FEAS, ZLMMIP_TIME_LIM_INFEAS},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.name);
        build(1.0);
        offer({1.0, 0.0}, 0);
        raw()->status = c.status_before;
        warnings_.clear();
        ASSERT_EQ(bc_final_solution_check(raw_env(), raw()), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), c.status_after);
        std::vector<double> x(2, NAN);
        EXPECT_NE(ZLMgetx(env_, lp_, x.data(), 0, 1), 0);
        double objective = 0;
        EXPECT_NE(ZLMgetobjval(env_, lp_, &objective), 0);
        EXPECT_EQ(warnings_.find("unscaled infeasibilities"), std::string::npos) << warnings_;
    }
}

// y = max(x) over an integer x fixed at -1, minimising y, with the row
// y >= floor. The rewritten copy holds y on its operand through a row and
// an implication, each to its own tolerance: a point with y 2.2e-6 above
// x, twice the tolerance, came back from it optimal. The result is put on
// its extreme when the point then holds (the objective follows); when that
// breaks a row, the claim goes.
TEST_F(FinalCheck, AMaximumsResultOffItsOperandIsSettledOrLosesItsOptimalClaim) {
    struct row {
        const char* name;
        double floor, y;
        double y_after;  // NAN: no point is left
        int status_after;
    };
    const row cases[] = {
        {"settled", -10.0, -0.9999978, -1.0, ZLMMIP_OPTIMAL},
        {"settling breaks a row", -0.999997, -0.9999978, -0.9999978, ZLMMIP_OPTIMAL_INFEAS},
        // y = 5 against its maximum -1 is no point at all.
        {"far off", 4.0, 5.0, NAN, ZLMMIP_FAIL_INFEAS},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.name);
        ZLMfreeprob(env_, &lp_);
        int status = -1;
        lp_ = ZLMcreateprob(env_, &status, "max");
        ASSERT_EQ(status, 0);
        const double obj[] = {0, 1}, lb[] = {-1, -ZLM_INFBOUND}, ub[] = {-1, ZLM_INFBOUND};
        const char ctype[] = {'I', 'C'};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, ctype, nullptr), 0);
        const int beg[] = {0}, ind[] = {1};
        const double val[] = {1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 1, &c.floor, "G", beg, ind, val, nullptr, nullptr), 0);
        const int xs[] = {0};
        const double one[] = {1};
        ASSERT_EQ(ZLMEaddmaxexpr(env_, lp_, 1, 1, 1, beg, -ZLM_INFBOUND, xs, one, "m"), 0);
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        ASSERT_EQ(mip_ext_create(raw_env(), raw()), 0);
        ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        offer({-1.0, c.y}, c.y);
        raw()->status = ZLMMIP_OPTIMAL;
        ASSERT_EQ(bc_final_solution_check(raw_env(), raw()), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), c.status_after);
        if (std::isnan(c.y_after)) {
            std::vector<double> x(2, NAN);
            EXPECT_NE(ZLMgetx(env_, lp_, x.data(), 0, 1), 0);
            continue;
        }
        const std::vector<double> x = values();
        EXPECT_EQ(x[0], -1.0);
        EXPECT_EQ(x[1], c.y_after);
        double objective = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &objective), 0);
        EXPECT_EQ(objective, c.y_after);
    }
}

// The search most often ends at its time or tick limit, and the check runs
// inside that spent limit: the repair's LP has limits of its own, else it
// stops at once and the broken point is what the caller reads
// (fctrans-2-3 maximised, RINS every fifth node: flows of 1e-6 on closed
// arcs at a 7,223-tick limit).
TEST_F(FinalCheck, APointIsRepairedAfterTheSearchSpentItsLimit) {
    struct row {
        const char* name;
        double seconds, ticks;
        int status;
    };
    const row cases[] = {
        {"time limit", 0.0, kNoLimit, ZLMMIP_TIME_LIM_FEAS},
        {"tick limit", kNoLimit, 0.0, ZLMMIP_DETTIME_LIM_FEAS},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.name);
        build(0);
        offer({2e-5, 0}, 0);
        raw()->status = c.status;
        warnings_.clear();
        ASSERT_EQ(lim_push_frame_limits(raw_env(), c.seconds, c.ticks), 0);
        clk_charge_env(raw_env(), 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_NE(lim_check_termination(raw_env()), 0);
        const int rc = bc_final_solution_check(raw_env(), raw());
        lim_pop_frame(raw_env());
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), c.status);
        const std::vector<double> x = values();
        const mip_answer a = mip_check_answer(env_, lp_, x, 0.0);
        EXPECT_TRUE(a.ok) << a.fault;
        EXPECT_NEAR(x[0], 0.0, 1e-9);
        EXPECT_EQ(warnings_, "");
    }
}

// A point that passes is left as it was, bit for bit, and the test is not
// counted on the deterministic clock.
TEST_F(FinalCheck, APointThatHoldsIsLeftAloneUncounted) {
    build(0);
    const std::vector<double> point = {0, 1e-7};
    offer(point, 1e-7);
    raw()->status = ZLMMIP_OPTIMAL;
    const std::uint64_t before = clk_count(clk_current(raw_env()));
    ASSERT_EQ(bc_final_solution_check(raw_env(), raw()), 0);
    EXPECT_EQ(clk_count(clk_current(raw_env())), before);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    EXPECT_EQ(values(), point);
}

// The row a x - a y <= 0 over x in [0, 10] continuous, y binary, maximise
// x: the point's miss of the row is held to the feasibility tolerance
// times the row's sides, never its terms. A point 6.2e-6 over the row with
// terms of 10 passed a test scaled by the largest term and was reported;
// it is now repaired (y = 1 fixed gives x = 1). Points within the
// tolerance, and the nearest double above a point on a row of terms 1e11,
// whose activity cannot be formed any closer, still pass as they are.
class FinalCheckRowScale : public FinalCheck {
protected:
    void build_row(double a) {
        ZLMfreeprob(env_, &lp_);
        int status = -1;
        lp_ = ZLMcreateprob(env_, &status, "rowscale");
        ASSERT_EQ(status, 0);
        const double obj[] = {1, 0}, lb[] = {0, 0}, ub[] = {10, 1};
        const char ctype[] = {'C', 'B'};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, ctype, nullptr), 0);
        ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
        const double rhs[] = {0};
        const char sense[] = {'L'};
        const int beg[] = {0}, ind[] = {0, 1};
        const double val[] = {a, -a};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        ASSERT_EQ(mip_ext_create(raw_env(), raw()), 0);
        ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
    }
};

TEST_F(FinalCheckRowScale, ARowIsHeldToItsSidesNotToItsLargestTerm) {
    struct row {
        const char* name;
        double a, x;
        bool moved;
    };
    const row cases[] = {
        {"6.2e-6 over, terms of 10", 10, 1 + 6.2e-7, true},
        {"5e-7 over, terms of 10", 10, 1 + 5e-8, false},
        {"the next double, terms of 1e11", 1e11, std::nextafter(1.0, 2.0), false},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.name);
        build_row(c.a);
        const std::vector<double> point = {c.x, 1};
        offer(point, -c.x);
        raw()->status = ZLMMIP_OPTIMAL;
        warnings_.clear();
        ASSERT_EQ(bc_final_solution_check(raw_env(), raw()), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
        EXPECT_EQ(warnings_, "");
        const std::vector<double> x = values();
        if (c.moved) {
            EXPECT_NEAR(x[0], 1.0, 1e-12);
            EXPECT_LE(c.a * x[0] - c.a * x[1], 1e-6);
        } else {
            EXPECT_EQ(x, point);
        }
    }
}

// dsbmip (read from path) solved to its optimum, with a point that holds
// on the model read afresh.
void expect_dsbmip_optimum(ZLMENVptr env, ZLMLPptr lp, const std::string& path) {
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    const mip_answer a = mip_check_answer_file(path, x, -305.19817501, 8);
    EXPECT_TRUE(a.ok) << a.fault;
}

// dsbmip: its root relaxation's point, accepted as the incumbent, broke a
// big-M row (coefficient 16560, scaled by 2^-14 in the relaxation) by
// 1.4e-5 after presolve, at every thread count. What the caller reads now
// holds on the model as read afresh, at the known optimum.
TEST(FinalCheckModels, DsbmipHoldsOnItsRowsAtOneAndFourThreads) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/mip-regressions/";
    const std::string path = dir + "dsbmip.mps.gz";
    if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/mip-regressions";
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "dsbmip");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMsetdblparam(env, ZLM_PARAM_TILIM, 60);
        expect_dsbmip_optimum(env, lp, path);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

// The search's own incumbents hold too, so that the check above has nothing
// to repair: node relaxations are solved trusting the simplex's updated
// values, and on dsbmip an integral node point (one thread) and a
// heuristic's point (four) held a big-M row only in scaled units, missing
// it by 1.7e-5 and 2.3e-4 in the model's. With every candidate also tested
// on the model as given (hidden 2087), none may be refused there.
TEST(FinalCheckModels, DsbmipOffersOnlyIncumbentsThatHoldOnItsRows) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/mip-regressions/dsbmip.mps.gz";
    if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/mip-regressions";
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        std::string log;
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
        ZLMgetchannels(env, &results, &warning, &error, &logc);
        ZLMaddfuncdest(env, results, &log, [](void* h, const char* t) { static_cast<std::string*>(h)->append(t); });
        ZLMLPptr lp = ZLMcreateprob(env, &status, "dsbmip");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMsetintparam(env, 2087, 1);
        ZLMsetdblparam(env, ZLM_PARAM_TILIM, 60);
        expect_dsbmip_optimum(env, lp, path);
        EXPECT_EQ(log.find("infeasible on original model"), std::string::npos) << log;
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

// fixnet6: the root cut rounds of its sub-MIPs solve the relaxation
// trusting the simplex's updated values, and twice an integral root point
// held the rows only in scaled units; the store took it and the sub-MIP's
// own final check had to repair it. Every search's incumbent, the
// sub-MIPs' included, now holds on its problem when the search ends, at
// one and four threads.
TEST(FinalCheckModels, Fixnet6SearchesEndWithIncumbentsThatHoldOnTheirRows) {
    const std::string path = miplib_dir() + "fixnet6.mps.gz";
    if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "fixnet6");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMsetdblparam(env, ZLM_PARAM_TILIM, 60);
        bc_test_final_check_misses = 0;
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        EXPECT_EQ(bc_test_final_check_misses.load(), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        const mip_answer a = mip_check_answer_file(path, x, 3983, 8);
        EXPECT_TRUE(a.ok) << a.fault;
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

// Every status that claims a solution answers the objective and the values
// with a point of the model, whichever allocation of the search failed:
// sub-MIPs, node solves and heuristics fail with 1001 after the search has
// found points, and the optimization then ends with that code.
TEST(FinalCheckModels, AStatusThatClaimsASolutionHasOneAfterAFailedSubSolve) {
    const std::string path = miplib_dir() + "p0201.mps.gz";
    if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    zlmenv* e = reinterpret_cast<zlmenv*>(env);
    mem_allocator* saved = e->allocator;
    int claims = 0;
    for (long k = 200; k < 400000; k += 1 + k / 12) {
        SCOPED_TRACE(k);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "p0201");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        one_failure fail(saved, k);
        e->allocator = &fail.ops;
        const int rc = ZLMmipopt(env, lp);
        e->allocator = saved;
        const int stat = ZLMgetstat(env, lp);
        const bool claim = stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL || stat == ZLMMIP_FEASIBLE ||
                           stat == ZLMMIP_OPTIMAL_INFEAS || stat == ZLMMIP_FAIL_FEAS ||
                           stat == ZLMMIP_FAIL_FEAS_NO_TREE || stat == ZLMMIP_ABORT_FEAS;
        if (claim) {
            claims += rc != 0 ? 1 : 0;
            double objective = NAN;
            EXPECT_EQ(ZLMgetobjval(env, lp, &objective), 0) << "status " << stat << " rc " << rc;
            std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
            ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0)
                << "status " << stat << " rc " << rc;
            const mip_answer a = mip_check_answer(env, lp, x);
            EXPECT_TRUE(a.ok) << a.fault;
            EXPECT_NEAR(a.objective, objective, 1e-6 * (1 + std::fabs(objective)));
        }
        ZLMfreeprob(env, &lp);
        if (fail.seen <= k) break;  // the whole solve ran before request k
    }
    e->allocator = saved;
    ZLMcloseZELMO(&env);
    // The failures after a point was found are what this test is about.
    EXPECT_GT(claims, 0);
}

// A random draw: y = max(x1 - 2 x2 - 2 x5, 3) and x7 = |x3| beside a
// quadratic objective, ranged rows and an entry of 2e6 on a column of range
// 1e-6. At three threads the search ends on a point whose operand, 2.9999965,
// lies within the tolerance of the result 3 with its choice binary left at
// 1, so that binary's implication misses by 3.5e-6 on the rewritten copy
// while the caller's columns hold every constraint. The binaries filled in
// again from the caller's values pass, and the optimal claim stands.
TEST(FinalCheckModels, AddedColumnsFilledInAgainKeepTheOptimalClaim) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
    const double obj[] = {-2, -1, 4, 2, -1, -2e6, 1, 4};
    const double lb[] = {0, 0, -2, -ZLM_INFBOUND, -2, 0, -100, -ZLM_INFBOUND};
    const double ub[] = {3, 1, 1, ZLM_INFBOUND, 2, 1e-6, 100, ZLM_INFBOUND};
    const char types[] = {'I', 'B', 'I', 'I', 'C', 'C', 'C', 'C'};
    ASSERT_EQ(ZLMnewcols(env, lp, 8, obj, lb, ub, types, nullptr), 0);
    const double rhs[] = {-2, 19.999999999999996, -2.0000029999999995};
    const char sense[] = {'R', 'E', 'R'};
    const int beg[] = {0, 1, 7};
    const int ind[] = {3, 0, 2, 3, 4, 5, 7, 0, 1, 2, 3, 6, 7};
    const double val[] = {1, 3, -4, -1, 2, 2e6, 4, 1, 2, 3, 1, 3, -2};
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 3, 13, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    const int ranged[] = {0, 2};
    const double range[] = {4, 6};
    ASSERT_EQ(ZLMchgrngval(env, lp, 2, ranged, range), 0);
    const int ebeg = 0, eind[] = {1, 2, 5};
    const double eval[] = {1, -2, -2};
    ASSERT_EQ(ZLMEaddmaxexpr(env, lp, 6, 1, 3, &ebeg, 3.0, eind, eval, nullptr), 0);
    ASSERT_EQ(ZLMEaddabs(env, lp, 7, 3, nullptr), 0);
    const int qbeg[] = {0, 0, 0, 1, 2, 2, 2, 2}, qcnt[] = {0, 0, 1, 1, 0, 0, 0, 0}, qind[] = {2, 3};
    const double qval[] = {4, 1};
    ASSERT_EQ(ZLMcopyquad(env, lp, qbeg, qcnt, qind, qval), 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 3);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
    ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
    std::vector<double> x(8);
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 7), 0);
    // The best point within the tolerances (the entry of 2e6 on x5 turns
    // its bound's tolerance into objective) lies near 1, below the exact
    // optimum 1.499998.
    EXPECT_LE(z, 1.499998 + 1e-5);
    EXPECT_NEAR(x[6], std::max(x[1] - 2 * x[2] - 2 * x[5], 3.0), 1e-5);
    EXPECT_NEAR(x[7], std::fabs(x[3]), 1e-5);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

// Minimise -x over x in [-5, 5] continuous, y integer in [0, 3], z binary,
// w in [0, 1] continuous, with the indicator z = 1 -> x - y = 0. The
// search's point (1.9999994, 1.999992, 1, -1e-5) lies off w's bound;
// putting w on it and rounding y to 2 gives a point that passes, but
// leaves x 6e-7 short of the 2 the rounded values admit. Under gap tolerances of 1e-9 that shortfall took
// the optimal claim of a search whose value the fixed LP gives back; the
// LP over the continuous part, the indicator in force as a row, gives x =
// 2. A value the search gained through the tolerances (-2 - 1e-7) is still
// no proof: the claim goes, the point is the best of the assignment.
TEST_F(FinalCheck, ARoundedPointShortOfItsAssignmentsValueIsSolvedAgain) {
    struct row {
        const char* name;
        double claimed;
        int status_after;
    };
    const row cases[] = {
        {"the claimed value holds", -2.0, ZLMMIP_OPTIMAL},
        {"the claimed value was gained by the tolerances", -2.0 - 1e-7, ZLMMIP_FEASIBLE},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.name);
        ZLMfreeprob(env_, &lp_);
        int status = -1;
        lp_ = ZLMcreateprob(env_, &status, "snapped");
        ASSERT_EQ(status, 0);
        const double obj[] = {-1, 0, 0, 0}, lb[] = {-5, 0, 0, 0}, ub[] = {5, 3, 1, 1};
        const char ctype[] = {'C', 'I', 'B', 'C'};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 4, obj, lb, ub, ctype, nullptr), 0);
        const int ind[] = {0, 1};
        const double val[] = {1, -1};
        ASSERT_EQ(ZLMaddindconstr(env_, lp_, 2, 0, 2, 0.0, 'E', ind, val, nullptr), 0);
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        ASSERT_EQ(mip_ext_create(raw_env(), raw()), 0);
        ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 1e-9), 0);
        ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPAGAP, 1e-9), 0);
        const std::vector<double> point = {1.9999994, 1.999992, 1, -1e-5};
        const inc_provenance from{0, 1, 1, 1, 0};
        int accepted = 0;
        ASSERT_EQ(inc_store_if_better(raw_env(), raw()->mip->solve_state->incumbents, 0, c.claimed, &from,
                                      point.data(), 0, &accepted),
                  0);
        ASSERT_EQ(accepted, 1);
        raw()->status = ZLMMIP_OPTIMAL;
        ASSERT_EQ(bc_final_solution_check(raw_env(), raw()), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), c.status_after);
        std::vector<double> x(4, NAN);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, 3), 0);
        EXPECT_NEAR(x[0], 2.0, 1e-9);
        EXPECT_EQ(x[1], 2.0);
        EXPECT_EQ(x[2], 1.0);
        EXPECT_NEAR(x[3], 0.0, 1e-9);
        double objective = NAN;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &objective), 0);
        EXPECT_NEAR(objective, -2.0, 1e-9);
        const mip_answer a = mip_check_answer(env_, lp_, x, -2.0);
        EXPECT_TRUE(a.ok) << a.fault;
    }
}

}  // namespace
// y = max(-2 x1 + 3 x4, x2, -1) written with its choice binaries, x6 =
// |x2| as a piecewise-linear constraint: no point exists (x4 semi-continuous
// must be 0, and then the rows leave x2 no room). The presolved search
// restored a point with every choice binary at 0 against the covering row
// x7 + x8 + x9 >= 1 and reported it optimal with unscaled infeasibilities.
// Whatever the search ends with, a point it hands back must hold.
TEST(FinalCheckModels, AMaximumsChoiceRowBrokenByWholeUnitsIsNoSolution) {
    const std::string path = ::testing::TempDir() + "zelmo_final_check_max.lp";
    std::ofstream(path) << "Minimize\n"
                           " obj: - x1 + x2 + 2 x3 + 3 x4 - 4 x5 - 4 x6\n"
                           "Subject To\n"
                           " c1: x2 - r = -2\n"
                           " c2: - 20 x1 + 40 x4 + 10 x5 + 10 x6 <= 0\n"
                           " c4: - 4 x2 - 2 x3 - 4 x4 >= 3\n"
                           " c5: 3 x1 - 2 x3 - x5 <= -2\n"
                           " c7: - 2 x1 + 3 x4 - x5 <= 0\n"
                           " c9: x7 + x8 + x9 >= 1\n"
                           " i1: x7 = 1 -> - 2 x1 + 3 x4 - x5 >= 0\n"
                           " i2: x8 = 1 -> x2 - x5 >= 0\n"
                           " i3: x9 = 1 -> x5 <= -1\n"
                           "Bounds\n"
                           " -2 <= x1 <= 1\n"
                           " x2 Free\n"
                           " -1 <= x3 <= 3\n"
                           " 2 <= x4 <= 4\n"
                           " -100 <= x5 <= 100\n"
                           " x6 Free\n"
                           " 0 <= r <= 4\n"
                           "Binaries\n"
                           " x7 x8 x9\n"
                           "Generals\n"
                           " x1 x2 x4\n"
                           "Semi-Continuous\n"
                           " x4\n"
                           "Pwl\n"
                           " #0: x6 = x2 -1 (0, 0) 1\n"
                           "End\n";
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "max");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_NE(stat, ZLMMIP_OPTIMAL);
        EXPECT_NE(stat, ZLMMIP_OPTIMAL_TOL);
        EXPECT_NE(stat, ZLMMIP_OPTIMAL_INFEAS);
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        if (ZLMgetx(env, lp, x.data(), 0, ZLMgetnumcols(env, lp) - 1) == 0) {
            const mip_answer a = mip_check_answer(env, lp, x, 0.0);
            EXPECT_TRUE(a.ok) << "status " << stat << ": " << a.fault;
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(path.c_str());
}

}  // namespace zelmo::miptest

// An infeasible model whose search proved an optimum on a point that only
// its tolerances admit (a column of range 3e-6 under entries of 4e8): the
// final check drops the point, and the second search at the tightest
// tolerances proves the model infeasible rather than end with an error.
TEST(FinalCheckModels, ADroppedPointOfAnInfeasibleModelEndsInfeasible) {
    const std::string path = ::testing::TempDir() + "zelmo_final_check_dropped.lp";
    std::ofstream(path) << "Minimize\n"
                           " obj: - 3 x1 + 3 x2 - x3 - 5000000 x4 + [ 6 x2 ^2 ] / 2\n"
                           "Subject To\n"
                           " c1: - 400 x1 + 200 x3 + 400000000 x4 - r = 150\n"
                           " c2: - 200 x1 - 200 x2 <= -300\n"
                           " c3: 3 x1 - x2 + 4000000 x4 <= -10\n"
                           "Bounds\n"
                           " -3 <= x1 <= -1\n"
                           " 0 <= x2 <= 3\n"
                           " -1 <= x3 <= 2\n"
                           " 0 <= x4 <= 0.000003\n"
                           " 0 <= r <= 200\n"
                           "Generals\n"
                           " x1 x2\n"
                           "End\n";
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "dropped");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_INFEASIBLE);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}
