// The barrier optimizer through the C API: every shared netlib model by
// ZLMbaropt (status, objective against the known optimum, the point's rows
// and bounds recomputed from the model), by ZLMhybbaropt with a crossover
// to a basis, and the infeasible set; repeat runs give the same log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "barrier/barrier.hpp"
#include "cholesky/cholesky.hpp"
#include "common/lp_test_util.hpp"
#include "problem/problem.hpp"
#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace {

struct env_lp {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    env_lp() {
        int st = 0;
        env = ZLMopenZELMO(&st);
        lp = ZLMcreateprob(env, &st, "bar");
        ZLMsetintparam(env, ZLM_PARAM_BARDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    }
    ~env_lp() {
        zelmo::chol_test_parallel_small = 0;
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    bool read(const std::string& path) { return ZLMreadcopyprob(env, lp, path.c_str(), nullptr) == 0; }
    std::vector<double> x() {
        std::vector<double> v(ZLMgetnumcols(env, lp));
        if (!v.empty()) ZLMgetx(env, lp, v.data(), 0, static_cast<int>(v.size()) - 1);
        return v;
    }
};

double rel_gap(double a, double b) { return std::fabs(a - b) / (1.0 + std::fabs(b)); }

// Skips when the set is absent.
std::map<std::string, double> models(const char* set) { return lptest::known_optima(set); }

TEST(BarrierOptimizer, NetlibWithoutCrossoverIsOptimalAndFeasible) {
    const auto set = models("netlib");
    if (set.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const auto& [name, value] : set) {
        SCOPED_TRACE(name);
        env_lp e;
        ASSERT_TRUE(e.read(lptest::netlib(name.c_str())));
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(e.env, e.lp, &obj), 0);
        EXPECT_LT(rel_gap(obj, value), 1e-6) << obj << " vs " << value;
        const lptest::lp_model_data d(e.env, e.lp);
        const auto x = e.x();
        // Rows and bounds in the caller's units, as written in the file:
        // the final polish meets them even where the iterations judged
        // the rows only in sum against a large x.
        EXPECT_LT(d.row_violation(x), 1e-6);
        EXPECT_LT(d.bound_violation(x), 1e-6);
    }
}

// The larger models whose barrier ended off their rows or as numerical
// trouble at the right objective: greenbea's columns without cost grew to
// 3e8 along the optimal face and left a row off by 1e-1 (status 6);
// dfl001 stalled with one dual entry at 4e-6 and every sum near 1e-15
// (status 6); d2q06c ended a row 2.3e-6 off with a column on its bound.
// Each is now optimal, within 1e-6 of its optimum, its rows and bounds met
// to 1e-6 in the caller's units, with presolve and (but for dfl001, whose
// 93 iterations as read would make this test slow) without.
TEST(BarrierOptimizerSlow, NetlibLargeWithoutCrossoverMeetsRowsAndOptimum) {
    const auto set = models("netlib-large");
    if (set.empty()) GTEST_SKIP() << "needs ../shared/data/netlib-large";
    for (const char* name : {"greenbea", "d2q06c", "dfl001"}) {
        for (int presolve : {1, 0}) {
            if (presolve == 0 && std::string(name) == "dfl001") continue;
            SCOPED_TRACE(std::string(name) + (presolve != 0 ? " presolved" : " as read"));
            env_lp e;
            ZLMsetintparam(e.env, ZLM_PARAM_PREIND, presolve);
            ASSERT_TRUE(e.read(lptest::netlib(name, "netlib-large")));
            ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
            EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
            double obj = 0.0;
            ASSERT_EQ(ZLMgetobjval(e.env, e.lp, &obj), 0);
            EXPECT_LT(rel_gap(obj, set.at(name)), 1e-6) << obj;
            const lptest::lp_model_data d(e.env, e.lp);
            const auto x = e.x();
            EXPECT_LT(d.row_violation(x), 1e-6);
            EXPECT_LT(d.bound_violation(x), 1e-6);
        }
    }
}

}  // namespace

namespace {

// Problems without rows or without columns are solved in closed form.
struct column_case {
    const char* what;
    int objsense;
    double obj, lb, ub;
    int status;
    double x;
};

TEST(BarrierOptimizer, ColumnClosedForms) {
    const column_case cases[] = {
        {"positive cost at its lower bound", 1, 2.0, -1.0, 4.0, ZLM_STAT_OPTIMAL, -1.0},
        {"negative cost at its upper bound", 1, -2.0, -1.0, 4.0, ZLM_STAT_OPTIMAL, 4.0},
        {"maximised positive cost at its upper bound", -1, 2.0, -1.0, 4.0, ZLM_STAT_OPTIMAL, 4.0},
        {"zero cost at 0 inside its bounds", 1, 0.0, -1.0, 4.0, ZLM_STAT_OPTIMAL, 0.0},
        {"zero cost with bounds [2, 5] at 2", 1, 0.0, 2.0, 5.0, ZLM_STAT_OPTIMAL, 2.0},
        {"zero cost with bounds [-5, -2] at -2", 1, 0.0, -5.0, -2.0, ZLM_STAT_OPTIMAL, -2.0},
        {"negative cost without upper bound", 1, -1.0, 0.0, ZLM_INFBOUND, ZLM_STAT_UNBOUNDED, ZLM_INFBOUND},
        {"positive cost without lower bound", 1, 1.0, -ZLM_INFBOUND, 0.0, ZLM_STAT_UNBOUNDED, -ZLM_INFBOUND},
    };
    for (const column_case& c : cases) {
        SCOPED_TRACE(c.what);
        env_lp e;
        ZLMchgobjsen(e.env, e.lp, c.objsense);
        ASSERT_EQ(ZLMnewcols(e.env, e.lp, 1, &c.obj, &c.lb, &c.ub, nullptr, nullptr), 0);
        // Presolve decides such a problem before the method choice sees
        // it: the closed form is taken directly.
        const zelmo::lp_data* d = reinterpret_cast<zelmo::zlmlp*>(e.lp)->data;
        double x = 0.0, dj = 0.0, obj = 0.0;
        EXPECT_EQ(zelmo::bar_closed_form_columns(d, &x, &dj, &obj), c.status);
        EXPECT_EQ(x, c.x);
        if (c.status == ZLM_STAT_OPTIMAL) {
            EXPECT_DOUBLE_EQ(obj, c.obj * c.x);
            EXPECT_DOUBLE_EQ(dj, c.objsense * c.obj);
        }
    }
}

struct row_case {
    const char* what;
    char sense;
    double rhs;
    int status;
};

TEST(BarrierOptimizer, RowClosedForms) {
    const row_case cases[] = {
        {"'E' with zero right-hand side", 'E', 0.0, ZLM_STAT_OPTIMAL},
        {"'E' with a nonzero right-hand side", 'E', 1.0, ZLM_STAT_INFEASIBLE},
        {"'L' held by zero", 'L', 1.0, ZLM_STAT_OPTIMAL},
        {"'L' below zero", 'L', -1.0, ZLM_STAT_INFEASIBLE},
        {"'G' held by zero", 'G', -1.0, ZLM_STAT_OPTIMAL},
        {"'G' above zero", 'G', 1.0, ZLM_STAT_INFEASIBLE},
        // A ranged row is held when 0 lies in its interval, whatever the
        // sign of its right-hand side.
        {"'R' over [-1, 1]", 'R', -1.0, ZLM_STAT_OPTIMAL},
        {"'R' over [1, 3]", 'R', 1.0, ZLM_STAT_INFEASIBLE},
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.what);
        env_lp e;
        ZLMsetintparam(e.env, ZLM_PARAM_PREIND, 0);
        const double rng = 2.0;
        ASSERT_EQ(ZLMnewrows(e.env, e.lp, 1, &c.rhs, &c.sense, c.sense == 'R' ? &rng : nullptr, nullptr), 0);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), c.status);
    }
}

TEST(BarrierOptimizer, CrossoverCodes) {
    struct code_case {
        int method, result;
    };
    // 'N' is no code: only the lower-case letter means no crossover.
    const code_case cases[] = {{'n', 0}, {'p', 0}, {'P', 0}, {'o', 0}, {'d', 0}, {'D', 0}, {'t', 0}, {'T', 0},
                               {'N', ZLMERR_BAD_METHOD}, {'x', ZLMERR_BAD_METHOD}, {3, ZLMERR_BAD_METHOD}};
    for (const code_case& c : cases) {
        SCOPED_TRACE(c.method);
        env_lp e;
        const double obj = 1.0, lb = 1.0, ub = 2.0;
        ASSERT_EQ(ZLMnewcols(e.env, e.lp, 1, &obj, &lb, &ub, nullptr, nullptr), 0);
        EXPECT_EQ(ZLMhybbaropt(e.env, e.lp, c.method), c.result);
    }
}

TEST(BarrierOptimizer, MipIsRefused) {
    env_lp e;
    const double obj = 1.0, lb = 0.0, ub = 1.0;
    const char ctype = 'I';
    ASSERT_EQ(ZLMnewcols(e.env, e.lp, 1, &obj, &lb, &ub, &ctype, nullptr), 0);
    EXPECT_EQ(ZLMbaropt(e.env, e.lp), ZLMERR_NOT_FOR_MIP);
}

}  // namespace

namespace {

// ZLMhybbaropt with each crossover reaches the optimum to 1e-9 with a
// basis whose point meets the rows and bounds.
void check_crossover_set(int method, int threads) {
    const auto set = models("netlib");
    if (set.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const auto& [name, value] : set) {
        SCOPED_TRACE(name);
        env_lp e;
        ZLMsetintparam(e.env, ZLM_PARAM_THREADS, threads);
        // Small netlib factors go parallel too, so the threads are used.
        zelmo::chol_test_parallel_small = threads > 1 ? 1 : 0;
        ASSERT_TRUE(e.read(lptest::netlib(name.c_str())));
        ASSERT_EQ(ZLMhybbaropt(e.env, e.lp, method), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(e.env, e.lp, &obj), 0);
        EXPECT_LT(rel_gap(obj, value), 1e-9) << obj << " vs " << value;
        std::vector<int> cstat(ZLMgetnumcols(e.env, e.lp)), rstat(ZLMgetnumrows(e.env, e.lp));
        EXPECT_EQ(ZLMgetbase(e.env, e.lp, cstat.data(), rstat.data()), 0);
        const lptest::lp_model_data d(e.env, e.lp);
        const auto x = e.x();
        EXPECT_LT(d.row_violation(x), 1e-6);
        EXPECT_LT(d.bound_violation(x), 1e-6);
    }
}

TEST(BarrierOptimizer, NetlibPrimalCrossover) { check_crossover_set('p', 1); }
TEST(BarrierOptimizer, NetlibDualCrossover) { check_crossover_set('d', 1); }
// The automatic crossover races the primal and dual crossovers on
// several threads.
TEST(BarrierOptimizer, NetlibAutomaticCrossoverOnThreads) { check_crossover_set(0, 2); }

// The race of the automatic crossover starts each clone from the barrier's
// point: the winner crosses over (its pushes and exchanges are counted) and
// the simplex after it has little left to do. A race on copies without the
// point solved each model from the slack basis, with no crossover at all.
TEST(BarrierOptimizer, AutomaticCrossoverRaceStartsFromTheBarrierPoint) {
    if (models("netlib").empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"adlittle", "israel", "sc205", "bandm", "scfxm1"}) {
        SCOPED_TRACE(name);
        env_lp e;
        ZLMsetintparam(e.env, ZLM_PARAM_THREADS, 2);
        ASSERT_TRUE(e.read(lptest::netlib(name)));
        ASSERT_EQ(ZLMhybbaropt(e.env, e.lp, 0), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        const int moves = ZLMgetcrossppushcnt(e.env, e.lp) + ZLMgetcrosspexchcnt(e.env, e.lp) +
                          ZLMgetcrossdpushcnt(e.env, e.lp) + ZLMgetcrossdexchcnt(e.env, e.lp);
        EXPECT_GT(moves, 0);
        EXPECT_LE(ZLMgetitcnt(e.env, e.lp), 20);
    }
}

void collect_text(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

// The automatic crossover of an LP is the primal at every thread count:
// a race with the dual crossover in a deterministic team could not end
// before the dual clone did, and from a barrier point that is the slower
// of the two. At 2 threads the primal simplex finishes, as at one, and two
// runs repeat the ticks.
TEST(BarrierOptimizer, AutomaticCrossoverIsThePrimalAtEveryThreadCount) {
    const auto set = models("netlib");
    if (set.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"brandy", "forplan", "grow7"}) {
        SCOPED_TRACE(name);
        double ticks[2] = {};
        for (double& spent : ticks) {
            env_lp e;
            ZLMsetintparam(e.env, ZLM_PARAM_THREADS, 2);
            ZLMsetintparam(e.env, ZLM_PARAM_SIMDISPLAY, 1);
            std::string results;
            ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
            ASSERT_EQ(ZLMgetchannels(e.env, &res, &warn, &err, &log), 0);
            ZLMdisconnectchannel(e.env, res);
            ASSERT_EQ(ZLMaddfuncdest(e.env, res, &results, collect_text), 0);
            ASSERT_TRUE(e.read(lptest::netlib(name)));
            double t0 = 0.0, t1 = 0.0;
            ZLMgetdettime(e.env, &t0);
            ASSERT_EQ(ZLMhybbaropt(e.env, e.lp, 0), 0);
            ZLMgetdettime(e.env, &t1);
            spent = t1 - t0;
            EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
            double obj = 0.0;
            ASSERT_EQ(ZLMgetobjval(e.env, e.lp, &obj), 0);
            EXPECT_LE(rel_gap(obj, set.at(name)), 1e-9);
            EXPECT_EQ(results.find("Dual simplex solved model."), std::string::npos);
        }
        EXPECT_EQ(ticks[0], ticks[1]);
    }
}

// The barrier's own verdict on every infeasible model, and presolve's
// where its dual reductions decide: never a point called optimal.
TEST(BarrierOptimizer, InfeasibleSet) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/infeasible/";
    const char* const names[] = {"bgprtr", "box1",   "chemcom", "ex72a",  "forest6",
                                 "galenet", "itest2", "itest6",  "klein1", "woodinfe"};
    if (!std::ifstream(dir + "woodinfe.mps.gz").good()) GTEST_SKIP() << "needs ../shared/data/infeasible";
    // The least-squares start (automatic) and the fixed one (2) leave the
    // ray of an infeasible model at sizes 1e5 apart; the certificate must
    // be found at both.
    const int runs[][2] = {{0, 0}, {1, 0}, {0, 2}, {1, 2}};
    for (const std::string name : names) {
        for (const auto& [presolve, alg] : runs) {
            SCOPED_TRACE(name + (presolve != 0 ? " with presolve" : " without presolve") + ", algorithm " +
                         std::to_string(alg));
            env_lp e;
            ZLMsetintparam(e.env, ZLM_PARAM_PREIND, presolve);
            ZLMsetintparam(e.env, ZLM_PARAM_BARALG, alg);
            ASSERT_TRUE(e.read(dir + name + ".mps.gz"));
            ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
            const int stat = ZLMgetstat(e.env, e.lp);
            if (presolve == 0) {
                EXPECT_EQ(stat, ZLM_STAT_INFEASIBLE);
            } else {
                EXPECT_TRUE(stat == ZLM_STAT_INFEASIBLE || stat == ZLM_STAT_INForUNBD) << stat;
            }
        }
    }
}

// Models cut off by an objective row a thousandth below their optima:
// the self-dual form's tau stopped near 1e-6 while its duals already
// proved the rows infeasible, and the runs stalled as numerical trouble
// (status 6). Each ends infeasible, which the dual simplex confirms with a
// Farkas certificate checked against the model; the same models with the
// row a thousandth above their optima stay optimal there, so the check of
// the duals never makes a feasible model infeasible.
TEST(BarrierOptimizer, ObjectiveCutsBelowTheOptimumAreInfeasible) {
    const auto set = models("netlib");
    if (set.count("brandy") == 0) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"brandy", "capri", "e226"}) {
        const double z = set.at(name), depth = 1e-3 * std::max(1.0, std::fabs(z));
        for (const int presolve : {0, 1}) {
            for (const bool below : {true, false}) {
                SCOPED_TRACE(std::string(name) + (below ? " cut below" : " cut above") +
                             (presolve != 0 ? " with presolve" : " without presolve"));
                env_lp e;
                ZLMsetintparam(e.env, ZLM_PARAM_PREIND, presolve);
                ASSERT_TRUE(e.read(lptest::netlib(name)));
                // c'x <= z - depth cuts every point off, c'x <= z + depth none
                // of the optima.
                lptest::add_objective_cut(e.env, e.lp, below ? z - depth : z + depth);
                ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
                const int stat = ZLMgetstat(e.env, e.lp);
                if (below) {
                    EXPECT_EQ(stat, ZLM_STAT_INFEASIBLE);
                    ASSERT_EQ(ZLMdualopt(e.env, e.lp), 0);
                    EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_INFEASIBLE);
                    lptest::expect_dual_farkas_proves(e.env, e.lp);
                } else {
                    EXPECT_EQ(stat, ZLM_STAT_OPTIMAL);
                    double obj = 0.0;
                    ASSERT_EQ(ZLMgetobjval(e.env, e.lp, &obj), 0);
                    EXPECT_LT(rel_gap(obj, z), 1e-6) << obj << " vs " << z;
                }
            }
        }
    }
}

// Models cut a hundred-thousandth from their optima, where the barrier
// stalls past its best point and hands that point back: lotfi with the
// optimum raised onto the cut row and share1b with the row just above its
// optimum, both without presolve. The row polish at the point handed back
// used the factor of a later scaling and left rows 1e-5 off in the
// caller's units (status 5); factored at the point's own scaling it meets
// them, and the run is optimal at the objective the cut allows.
//
// lotfi runs on the factor's own kernels. Past its sixteenth iterate the
// normal matrix's pivots span 1e20 and more, and where the iterates go then
// hangs on the rounding of the dense products: under the BLAS products each
// processor's kernels take another path (56 to 120 iterations), and one
// set's iterates settle on the optimum of rows some 1e-4 off, so that the
// best point of its run is the sixteenth, its gap still 1e-5 open, which no
// polish of the rows closes (status 6). On its own kernels the run is the
// same on every processor and comes back to a best point with its gap
// closed and its rows 1e-6 off, the case this test is about.
TEST(BarrierOptimizer, ARunBackAtItsBestPointPolishesWithItsOwnFactor) {
    const auto set = models("netlib");
    if (set.count("lotfi") == 0) GTEST_SKIP() << "needs ../shared/data/netlib";
    constexpr int kKernelOptions = 3026;  // 0 the BLAS products where they pay, -1 the own kernels only
    const struct {
        const char* name;
        bool raise;  // c'x >= z + depth, else c'x <= z + depth
        int kernels;
    } cases[] = {{"lotfi", true, -1}, {"share1b", false, 0}, {"share1b", false, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " kernels " + std::to_string(c.kernels));
        const double z = set.at(c.name), depth = 1e-5 * std::max(1.0, std::fabs(z));
        env_lp e;
        ZLMsetintparam(e.env, ZLM_PARAM_PREIND, 0);
        ASSERT_EQ(ZLMsetintparam(e.env, kKernelOptions, c.kernels), 0);
        ASSERT_TRUE(e.read(lptest::netlib(c.name)));
        lptest::add_objective_cut(e.env, e.lp, z + depth);
        if (c.raise) {
            const int last = ZLMgetnumrows(e.env, e.lp) - 1;
            const char ge = 'G';
            ASSERT_EQ(ZLMchgsense(e.env, e.lp, 1, &last, &ge), 0);
        }
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(e.env, e.lp, &obj), 0);
        EXPECT_LT(rel_gap(obj, c.raise ? z + depth : z), 1e-6) << obj << " vs " << z;
        const lptest::lp_model_data d(e.env, e.lp);
        const auto x = e.x();
        EXPECT_LT(d.row_violation(x), 1e-6);
        EXPECT_LT(d.bound_violation(x), 1e-6);
    }
}

// The stand models with the optimum raised a hundred-thousandth onto a cut
// row, without presolve. Their runs end on a best point whose scales span
// some 1e40; the factor of that point drops the pivots of the directions
// its columns off their bounds do not span, and the row polish on it left
// one row 1e-5 to 1e-3 off in the caller's units (status 5 or 6, by an
// amount that hangs on the dense kernels' rounding). Polished once more on
// a factor of capped scales, every row meets its right-hand side and the
// run is optimal at the objective the cut allows.
TEST(BarrierOptimizer, RowsTheBestPointsFactorDropsArePolishedOnCappedScales) {
    const auto set = models("netlib");
    if (set.count("standata") == 0) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"standata", "standmps", "standgub"}) {
        SCOPED_TRACE(name);
        const double z = set.at(name), depth = 1e-5 * std::max(1.0, std::fabs(z));
        env_lp e;
        ZLMsetintparam(e.env, ZLM_PARAM_PREIND, 0);
        ASSERT_TRUE(e.read(lptest::netlib(name)));
        lptest::add_objective_cut(e.env, e.lp, z + depth);
        const int last = ZLMgetnumrows(e.env, e.lp) - 1;
        const char ge = 'G';
        ASSERT_EQ(ZLMchgsense(e.env, e.lp, 1, &last, &ge), 0);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(e.env, e.lp, &obj), 0);
        EXPECT_LT(rel_gap(obj, z + depth), 1e-6) << obj << " vs " << z + depth;
        const lptest::lp_model_data d(e.env, e.lp);
        const auto x = e.x();
        EXPECT_LT(d.row_violation(x), 1e-6);
        EXPECT_LT(d.bound_violation(x), 1e-6);
    }
}

// lotfi with its cut row a hundred-thousandth above the optimum and agg3
// with the optimum raised that far onto it, without presolve. At the
// default step fraction the duals and the complementarity close to 1e-13
// while the rows are still 1e-4 off, the normal matrix's pivots then span
// 1e20 to 1e50, and the direction misses its own rows by more than the
// point does: the refinement's corrections through that factor make the
// miss larger, and the run goes back to its best point as numerical
// trouble (status 6, the honest end of a point it cannot show optimal;
// which runs end so hangs on the dense kernels' rounding). The numerical
// emphasis's shorter, balanced steps keep the scales where the factor
// still resolves the rows: both runs are optimal at the objective the cut
// allows, their rows and bounds met in the caller's units.
TEST(BarrierOptimizer, CutsAHundredThousandthOffUnderNumericalEmphasisAreOptimal) {
    const auto set = models("netlib");
    if (set.count("lotfi") == 0 || set.count("agg3") == 0) GTEST_SKIP() << "needs ../shared/data/netlib";
    const struct {
        const char* name;
        bool raise;  // c'x >= z + depth, else c'x <= z + depth
    } cases[] = {{"lotfi", false}, {"agg3", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double z = set.at(c.name), depth = 1e-5 * std::max(1.0, std::fabs(z));
        env_lp e;
        ZLMsetintparam(e.env, ZLM_PARAM_PREIND, 0);
        ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_NUMERICALEMPHASIS, 1), 0);
        ASSERT_TRUE(e.read(lptest::netlib(c.name)));
        lptest::add_objective_cut(e.env, e.lp, z + depth);
        if (c.raise) {
            const int last = ZLMgetnumrows(e.env, e.lp) - 1;
            const char ge = 'G';
            ASSERT_EQ(ZLMchgsense(e.env, e.lp, 1, &last, &ge), 0);
        }
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(e.env, e.lp, &obj), 0);
        EXPECT_LT(rel_gap(obj, c.raise ? z + depth : z), 1e-6) << obj << " vs " << z;
        const lptest::lp_model_data d(e.env, e.lp);
        const auto x = e.x();
        EXPECT_LT(d.row_violation(x), 1e-6);
        EXPECT_LT(d.bound_violation(x), 1e-6);
    }
}

}  // namespace

namespace {

// The larger netlib models with the barrier and a primal crossover: each
// optimal with a basis at its known optimum (pilot, whose data carry fewer
// digits, to 1e-7). fit2p's long columns are dense columns of the factor.
TEST(BarrierOptimizerSlow, NetlibLargeWithCrossover) {
    const auto set = models("netlib-large");
    if (set.empty()) GTEST_SKIP() << "needs ../shared/data/netlib-large";
    for (const auto& [name, value] : set) {
        SCOPED_TRACE(name);
        env_lp e;
        ASSERT_TRUE(e.read(lptest::netlib(name.c_str(), "netlib-large")));
        ASSERT_EQ(ZLMhybbaropt(e.env, e.lp, 'p'), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(e.env, e.lp, &obj), 0);
        EXPECT_LT(rel_gap(obj, value), name == "pilot" ? 1e-7 : 1e-9) << obj << " vs " << value;
        std::vector<int> cstat(ZLMgetnumcols(e.env, e.lp)), rstat(ZLMgetnumrows(e.env, e.lp));
        EXPECT_EQ(ZLMgetbase(e.env, e.lp, cstat.data(), rstat.data()), 0);
        const lptest::lp_model_data d(e.env, e.lp);
        const auto x = e.x();
        EXPECT_LT(d.row_violation(x), 1e-6);
        EXPECT_LT(d.bound_violation(x), 1e-6);
    }
}

// d2q06c passes the optimality tests with a row still off its own
// right-hand side, and the iterations that polish it run a column onto its
// lower bound by rounding: that ends at the optimum it was judged to be,
// not as numerical trouble with an older point (status 6).
TEST(BarrierOptimizer, RowPolishEndingOnABoundIsOptimal) {
    const auto set = models("netlib-large");
    if (set.count("d2q06c") == 0) GTEST_SKIP() << "needs ../shared/data/netlib-large";
    env_lp e;
    ASSERT_TRUE(e.read(lptest::netlib("d2q06c", "netlib-large")));
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(e.env, e.lp, &obj), 0);
    EXPECT_LT(rel_gap(obj, set.at("d2q06c")), 1e-6);
    const lptest::lp_model_data d(e.env, e.lp);
    const auto x = e.x();
    EXPECT_LT(d.row_violation(x), 1e-6);
    EXPECT_LT(d.bound_violation(x), 1e-6);
}

// Without presolve fit2p keeps its 25 long columns, which the factor takes
// as dense columns.
TEST(BarrierOptimizerSlow, Fit2pWithoutPresolve) {
    const auto set = models("netlib-large");
    if (set.count("fit2p") == 0) GTEST_SKIP() << "needs ../shared/data/netlib-large";
    env_lp e;
    ZLMsetintparam(e.env, ZLM_PARAM_PREIND, 0);
    ASSERT_TRUE(e.read(lptest::netlib("fit2p", "netlib-large")));
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(e.env, e.lp, &obj), 0);
    EXPECT_LT(rel_gap(obj, set.at("fit2p")), 1e-6);
}

}  // namespace
