// The primal simplex end to end: netlib models reach their known optimal
// values with a solution that an independent check finds feasible, and
// small LPs from a table (degenerate, cycling-prone, fixed, ranged, free,
// maximisation, infeasible, unbounded) end with the right status under
// every pricing mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "env/env.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/random.hpp"
#include "simplex/primal/primal_driver.hpp"
#include "simplex/primal/primal_run.hpp"
#include "simplex/far_values_lp.hpp"
#include "simplex/simplex.hpp"
#include "simplex/spx_fixture.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

using Env = ApiProblem;

// Largest violation of bounds and rows by x, on the model as the caller
// gave it (not the solver's working copy).
double violation(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& x) {
    const int m = ZLMgetnumrows(env, lp), n = ZLMgetnumcols(env, lp);
    std::vector<double> lb(n), ub(n), rhs(m), rng(m, 0.0), act(m, 0.0);
    std::vector<char> sense(m);
    if (n > 0) {
        ZLMgetlb(env, lp, lb.data(), 0, n - 1);
        ZLMgetub(env, lp, ub.data(), 0, n - 1);
    }
    if (m > 0) {
        ZLMgetrhs(env, lp, rhs.data(), 0, m - 1);
        ZLMgetsense(env, lp, sense.data(), 0, m - 1);
        ZLMgetrngval(env, lp, rng.data(), 0, m - 1);
    }
    double v = 0.0;
    for (int j = 0; j < n; ++j) {
        v = std::max(v, std::max(lb[j] - x[j], x[j] - ub[j]));
        int cnt = 0, surplus = 0;
        int beg = 0;
        std::vector<int> ind(m + 1);
        std::vector<double> val(m + 1);
        ZLMgetcols(env, lp, &cnt, &beg, ind.data(), val.data(), m + 1, &surplus, j, j);
        for (int k = 0; k < cnt; ++k) act[ind[k]] += val[k] * x[j];
    }
    for (int i = 0; i < m; ++i) {
        const double a = act[i], b = rhs[i];
        switch (sense[i]) {
            case 'L': v = std::max(v, a - b); break;
            case 'G': v = std::max(v, b - a); break;
            case 'E': v = std::max(v, std::fabs(a - b)); break;
            case 'R': {
                const double lo = std::min(b, b + rng[i]), hi = std::max(b, b + rng[i]);
                v = std::max(v, std::max(lo - a, a - hi));
                break;
            }
        }
    }
    return v;
}

// Dual feasibility and complementary slackness of (x, pi): the largest
// reduced cost or row dual of the wrong sign, in the minimising sense.
double dual_violation(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& x, const std::vector<double>& pi,
                      double tol) {
    const int m = ZLMgetnumrows(env, lp), n = ZLMgetnumcols(env, lp);
    const double sense = ZLMgetobjsen(env, lp) >= 0 ? 1.0 : -1.0;
    std::vector<double> lb(n), ub(n), c(n), rhs(m), act(m, 0.0);
    std::vector<char> rs(m);
    ZLMgetlb(env, lp, lb.data(), 0, n - 1);
    ZLMgetub(env, lp, ub.data(), 0, n - 1);
    ZLMgetobj(env, lp, c.data(), 0, n - 1);
    ZLMgetrhs(env, lp, rhs.data(), 0, m - 1);
    ZLMgetsense(env, lp, rs.data(), 0, m - 1);
    double v = 0.0;
    std::vector<int> ind(m + 1);
    std::vector<double> val(m + 1);
    for (int j = 0; j < n; ++j) {
        int cnt = 0, surplus = 0, beg = 0;
        ZLMgetcols(env, lp, &cnt, &beg, ind.data(), val.data(), m + 1, &surplus, j, j);
        double d = c[j];
        for (int k = 0; k < cnt; ++k) {
            d -= pi[ind[k]] * val[k];
            act[ind[k]] += val[k] * x[j];
        }
        d *= sense;
        if (x[j] > lb[j] + tol) v = std::max(v, d);
        if (x[j] < ub[j] - tol) v = std::max(v, -d);
    }
    for (int i = 0; i < m; ++i) {
        const double p = sense * pi[i];
        if (rs[i] == 'L') v = std::max(v, p);
        if (rs[i] == 'G') v = std::max(v, -p);
        if ((rs[i] == 'L' || rs[i] == 'G') && std::fabs(act[i] - rhs[i]) > tol) v = std::max(v, std::fabs(p));
    }
    return v;
}

double objective_of(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& x) {
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> c(n);
    if (n > 0) ZLMgetobj(env, lp, c.data(), 0, n - 1);
    double s = 0.0;
    for (int j = 0; j < n; ++j) s += c[j] * x[j];
    return s;
}

struct Small {
    const char* name;
    int sense;  // 1 min, -1 max
    std::vector<double> obj, lb, ub;
    std::vector<std::vector<double>> rows;
    std::string senses;
    std::vector<double> rhs, rng;
    int status;
    double value;
};

const double INF = 1e20;

std::vector<Small> small_cases() {
    return {
        {"two_vars", 1, {-1, -1}, {0, 0}, {INF, INF}, {{1, 2}, {3, 1}}, "LL", {4, 6}, {}, ZLM_STAT_OPTIMAL, -2.8},
        {"maximise", -1, {3, 5}, {0, 0}, {4, INF}, {{0, 2}, {3, 2}}, "LL", {12, 18}, {}, ZLM_STAT_OPTIMAL, 36},
        // Beale's cycling example.
        {"beale", 1, {-0.75, 150, -0.02, 6}, {0, 0, 0, 0}, {INF, INF, INF, INF},
         {{0.25, -60, -0.04, 9}, {0.5, -90, -0.02, 3}, {0, 0, 1, 0}}, "LLL", {0, 0, 1}, {}, ZLM_STAT_OPTIMAL, -0.05},
        {"equality_free", 1, {1, 1}, {-INF, -INF}, {INF, INF}, {{1, 1}, {1, -1}}, "EE", {2, 0}, {}, ZLM_STAT_OPTIMAL, 2},
        {"fixed_and_ranged", 1, {1, 2, -1}, {1, 0, 0}, {1, 10, 10}, {{1, 1, 1}, {0, 1, -1}}, "RG", {3, -2}, {4, 0},
         ZLM_STAT_OPTIMAL, -1},
        {"greater_rows", 1, {2, 3}, {0, 0}, {INF, INF}, {{1, 1}, {1, 3}}, "GG", {4, 6}, {}, ZLM_STAT_OPTIMAL, 9},
        {"degenerate", 1, {-1, -1, 0}, {0, 0, 0}, {INF, INF, INF}, {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
         "LLLL", {2, 1, 1, 2}, {}, ZLM_STAT_OPTIMAL, -2},
        {"infeasible", 1, {1, 1}, {0, 0}, {INF, INF}, {{1, 1}, {1, 1}}, "LG", {1, 2}, {}, ZLM_STAT_INFEASIBLE, 0},
        {"infeasible_bounds", 1, {1}, {0}, {1}, {{1}}, "G", {3}, {}, ZLM_STAT_INFEASIBLE, 0},
        {"unbounded", 1, {-1, 0}, {0, 0}, {INF, INF}, {{1, -1}}, "L", {1}, {}, ZLM_STAT_UNBOUNDED, 0},
        {"unbounded_free", -1, {1}, {-INF}, {INF}, {{1}}, "G", {0}, {}, ZLM_STAT_UNBOUNDED, 0},
    };
}

void load(Env& e, const Small& s) {
    const int n = static_cast<int>(s.obj.size()), m = static_cast<int>(s.rows.size());
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
        beg.push_back(static_cast<int>(ind.size()));
        for (int i = 0; i < m; ++i)
            if (s.rows[i][j] != 0.0) {
                ind.push_back(i);
                val.push_back(s.rows[i][j]);
            }
        cnt.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    ind.push_back(0);
    val.push_back(0);
    std::vector<char> sense(s.senses.begin(), s.senses.end());
    std::vector<double> rhs = s.rhs, rng = s.rng;
    ASSERT_EQ(ZLMcopylp(e.env, e.lp, n, m, s.sense, s.obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), s.lb.data(), s.ub.data(), rng.empty() ? nullptr : rng.data()),
              0);
}

TEST(PrimalSimplex, SmallModelsUnderEveryPricing) {
    for (const Small& s : small_cases()) {
        for (int pricing : {-1, 0, 1, 2, 3, 4}) {
            SCOPED_TRACE(std::string(s.name) + " pricing " + std::to_string(pricing));
            Env e;
            load(e, s);
            primal_outcome out{};
            std::vector<double> x(s.obj.size()), pi(s.rows.size());
            ASSERT_EQ(pspx_solve(e.e(), e.p(), pricing, &out, x.data(), pi.data()), 0);
            EXPECT_EQ(out.status, s.status);
            if (s.status == ZLM_STAT_OPTIMAL) {
                EXPECT_NEAR(out.objective, s.value, 1e-9);
                EXPECT_NEAR(objective_of(e.env, e.lp, x), s.value, 1e-9);
                EXPECT_LE(violation(e.env, e.lp, x), 1e-9);
                if (s.rng.empty()) { EXPECT_LE(dual_violation(e.env, e.lp, x, pi, 1e-9), 1e-9); }
            }
        }
    }
}

TEST(PrimalSimplex, BadPricingAndIterationLimit) {
    Env e;
    load(e, small_cases()[0]);
    primal_outcome out{};
    EXPECT_EQ(pspx_solve(e.e(), e.p(), 7, &out, nullptr), ZLMERR_PRIIND);
    EXPECT_EQ(pspx_solve(e.e(), e.p(), -2, &out, nullptr), ZLMERR_PRIIND);
    ASSERT_EQ(ZLMsetlongparam(e.env, ZLM_PARAM_ITLIM, 0), 0);
    ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &out, nullptr), 0);
    EXPECT_EQ(out.status, ZLM_STAT_ABORT_IT_LIM);
    EXPECT_EQ(out.iterations, 0);
}

struct NetlibCase {
    std::string name;
    int rows;
    double optimum;
};

std::vector<NetlibCase> netlib_cases(int max_rows) {
    std::vector<NetlibCase> out;
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/netlib/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        NetlibCase c;
        int cols = 0;
        long long nz = 0;
        if (ls >> c.name >> c.rows >> cols >> nz >> c.optimum && c.rows <= max_rows) out.push_back(c);
    }
    return out;
}

TEST(PrimalSimplex, NetlibModelsReachTheirOptimum) {
    const auto cases = netlib_cases(1000);
    if (cases.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    std::int64_t total_iterations = 0;
    std::uint64_t total_ticks = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Env e;
        const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + c.name + ".mps.gz";
        ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
        primal_outcome out{};
        std::vector<double> x(ZLMgetnumcols(e.env, e.lp)), pi(ZLMgetnumrows(e.env, e.lp));
        const std::uint64_t before = clk_count(clk_current(e.e()));
        ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &out, x.data(), pi.data()), 0);
        const std::uint64_t ticks = clk_count(clk_current(e.e())) - before;
        total_iterations += out.iterations;
        total_ticks += ticks;
        EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(out.objective, c.optimum, 1e-9 * std::max(1.0, std::fabs(c.optimum)));
        EXPECT_LE(violation(e.env, e.lp, x), 1e-6);
        EXPECT_LE(dual_violation(e.env, e.lp, x, pi, 1e-6), 1e-6);
        std::printf("%-10s iterations %lld ticks %llu rel %.1e dual %.1e\n", c.name.c_str(),
                    static_cast<long long>(out.iterations), static_cast<unsigned long long>(ticks),
                    std::fabs(out.objective - c.optimum) / std::max(1.0, std::fabs(c.optimum)),
                    dual_violation(e.env, e.lp, x, pi, 1e-6));
    }
    std::printf("total      iterations %lld ticks %llu\n", static_cast<long long>(total_iterations),
                static_cast<unsigned long long>(total_ticks));
}

// A sparse transportation model: the slack basis leaves most demand rows
// short, so phase 1 runs long while its set of infeasible positions
// shrinks, grows back and empties, the classification following each pivot
// through the positions the column reached. The primal under each pricing
// rule ends where the dual does, feasible and dual feasible.
TEST(PrimalSimplex, TransportationPhaseOneEndsWhereTheDualDoes) {
    const int ns = 150, nd = 150, arcs = 5;
    std::uint64_t seed = 7;
    auto next = [&seed](int k) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(k));
    };
    std::vector<double> obj, lb, ub, rhs(ns + nd, 0.0), val;
    std::vector<int> beg, cnt, ind;
    std::vector<char> sense(ns + nd, 'G');
    for (int i = 0; i < ns; ++i) {
        sense[i] = 'L';
        for (int a = 0; a < arcs; ++a) {
            const int d = (i * 7 + a * 31 + next(nd)) % nd;
            const double flow = next(20);
            beg.push_back(static_cast<int>(ind.size()));
            cnt.push_back(2);
            ind.insert(ind.end(), {i, ns + d});
            val.insert(val.end(), {1.0, 1.0});
            obj.push_back(1.0 + next(100));
            lb.push_back(0.0);
            ub.push_back(INF);
            rhs[i] += flow;
            rhs[ns + d] += flow;
        }
        rhs[i] += next(30);
    }
    const int n = static_cast<int>(obj.size()), m = ns + nd;
    auto load_model = [&](Env& e) {
        ASSERT_EQ(ZLMcopylp(e.env, e.lp, n, m, ZLM_MIN, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
    };
    double dual_value = 0.0;
    {
        Env e;
        load_model(e);
        ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_LPMETHOD, ZLM_ALG_DUAL), 0);
        ASSERT_EQ(ZLMlpopt(e.env, e.lp), 0);
        ASSERT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        ASSERT_EQ(ZLMgetobjval(e.env, e.lp, &dual_value), 0);
    }
    for (int pricing : {0, 1, 2, 4}) {
        SCOPED_TRACE(pricing);
        Env e;
        load_model(e);
        primal_outcome out{};
        std::vector<double> x(n), pi(m);
        ASSERT_EQ(pspx_solve(e.e(), e.p(), pricing, &out, x.data(), pi.data()), 0);
        EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
        EXPECT_GT(out.phase1_iterations, 50);
        EXPECT_NEAR(out.objective, dual_value, 1e-9 * std::max(1.0, std::fabs(dual_value)));
        EXPECT_LE(violation(e.env, e.lp, x), 1e-6);
        EXPECT_LE(dual_violation(e.env, e.lp, x, pi, 1e-6), 1e-6);
    }
}

// The perturbation's draws start from the seed: a solve in an environment
// whose generator earlier work has moved repeats a fresh environment's run
// pivot for pivot, and the caller's generator is where it was.
TEST(PrimalSimplex, RunsRepeatWhateverTheGeneratorHeld) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/degen2.mps.gz";
    if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/netlib";
    std::int64_t iterations[2] = {};
    std::uint64_t ticks[2] = {};
    for (int k = 0; k < 2; ++k) {
        Env e;
        ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
        for (int draw = 0; draw < 17 * k; ++draw) (void)rand_next_double(e.e());
        std::uint64_t state_before = 0, state_after = 0;
        rand_get_state(e.e(), &state_before);
        primal_outcome out{};
        const std::uint64_t before = clk_count(clk_current(e.e()));
        ASSERT_EQ(pspx_solve(e.e(), e.p(), 4, &out, nullptr), 0);
        EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
        ticks[k] = clk_count(clk_current(e.e())) - before;
        iterations[k] = out.iterations;
        rand_get_state(e.e(), &state_after);
        EXPECT_EQ(state_after, state_before);
    }
    EXPECT_EQ(iterations[0], iterations[1]);
    EXPECT_EQ(ticks[0], ticks[1]);
}

// Every fixed pricing rule (partial, devex, steepest edge, Dantzig) takes
// every model to its known optimum with a feasible primal and dual
// solution; the totals per rule are printed for comparison.
TEST(PrimalSimplex, NetlibModelsUnderEveryPricingRule) {
    const auto cases = netlib_cases(1000);
    if (cases.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (int pricing : {-1, 1, 2, 4}) {
        std::int64_t total_iterations = 0;
        std::uint64_t total_ticks = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " pricing " + std::to_string(pricing));
            Env e;
            const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + c.name + ".mps.gz";
            ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
            primal_outcome out{};
            std::vector<double> x(ZLMgetnumcols(e.env, e.lp)), pi(ZLMgetnumrows(e.env, e.lp));
            const std::uint64_t before = clk_count(clk_current(e.e()));
            ASSERT_EQ(pspx_solve(e.e(), e.p(), pricing, &out, x.data(), pi.data()), 0);
            total_ticks += clk_count(clk_current(e.e())) - before;
            total_iterations += out.iterations;
            EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
            EXPECT_NEAR(out.objective, c.optimum, 1e-9 * std::max(1.0, std::fabs(c.optimum)));
            EXPECT_LE(violation(e.env, e.lp, x), 1e-6);
            EXPECT_LE(dual_violation(e.env, e.lp, x, pi, 1e-6), 1e-6);
        }
        std::printf("pricing %2d total iterations %lld ticks %llu\n", pricing,
                    static_cast<long long>(total_iterations), static_cast<unsigned long long>(total_ticks));
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

TEST(PrimalSimplex, TwoRunsTakeTheSameIterationsAndTicks) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/bandm.mps.gz";
    if (std::FILE* f = std::fopen(path.c_str(), "rb"); f == nullptr) {
        GTEST_SKIP() << "needs ../shared/data/netlib";
    } else {
        std::fclose(f);
    }
    std::int64_t iters[2];
    std::uint64_t ticks[2];
    for (int k = 0; k < 2; ++k) {
        Env e;
        ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
        const std::uint64_t before = clk_count(clk_current(e.e()));
        primal_outcome out{};
        ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &out, nullptr), 0);
        iters[k] = out.iterations;
        ticks[k] = clk_count(clk_current(e.e())) - before;
        EXPECT_GT(ticks[k], 0u);
    }
    EXPECT_EQ(iters[0], iters[1]);
    EXPECT_EQ(ticks[0], ticks[1]);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

void collect_text(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

TEST(PrimalSimplex, LimitsAndLogLines) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/afiro.mps.gz";
    if (std::FILE* f = std::fopen(path.c_str(), "rb"); f == nullptr) {
        GTEST_SKIP() << "needs ../shared/data/netlib";
    } else {
        std::fclose(f);
    }
    const struct {
        const char* name;
        int param;
        double value;
        int status;
    } table[] = {
        {"objective limit", ZLM_PARAM_OBJLLIM, -400.0, ZLM_STAT_ABORT_OBJ_LIM},
        {"deterministic time", ZLM_PARAM_DETTILIM, 1e-9, ZLM_STAT_ABORT_DETTIME_LIM},
        {"time", ZLM_PARAM_TILIM, 0.0, ZLM_STAT_ABORT_TIME_LIM},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        Env e;
        ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMsetdblparam(e.env, t.param, t.value), 0);
        primal_outcome out{};
        ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &out, nullptr), 0);
        EXPECT_EQ(out.status, t.status);
    }
    {
        Env e;
        ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
        volatile int stop = 1;
        ASSERT_EQ(ZLMsetterminate(e.env, &stop), 0);
        primal_outcome out{};
        ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &out, nullptr), 0);
        EXPECT_EQ(out.status, ZLM_STAT_ABORT_USER);
        ZLMsetterminate(e.env, nullptr);
    }
    for (int display : {1, 2}) {
        Env e;
        ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_SIMDISPLAY, display), 0);
        ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
        ASSERT_EQ(ZLMgetchannels(e.env, &results, &w, &er, &lg), 0);
        std::string text;
        ASSERT_EQ(ZLMaddfuncdest(e.env, results, &text, collect_text), 0);
        primal_outcome out{};
        ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &out, nullptr), 0);
        EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
        if (display == 1) {
            EXPECT_NE(text.find("Iteration log . . ."), std::string::npos) << text;
            EXPECT_NE(text.find("Iteration:     0    Infeasibility ="), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("In Variable           Out Variable"), std::string::npos) << text;
            EXPECT_NE(text.find("     1  I"), std::string::npos) << text;
            EXPECT_NE(text.find(" slack\n"), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// A perturbation from the start, and one the stall monitor starts after a
// short limit, are both taken off again before the run ends: the optimum
// and the feasibility of the true bounds do not change.
TEST(PrimalSimplex, PerturbationIsRemovedBeforeTheEnd) {
    const auto cases = netlib_cases(1000);
    if (cases.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "degen2", "bandm", "etamacro", "scagr25"}) {
        const auto it = std::find_if(cases.begin(), cases.end(), [&](const NetlibCase& c) { return c.name == name; });
        ASSERT_NE(it, cases.end()) << name;
        // The last pair stalls under the perturbation, which shifts the
        // bounds the basic values violate.
        for (const auto& [perind, perlim] : {std::pair{1, 0}, std::pair{0, 20}, std::pair{0, 3}}) {
            SCOPED_TRACE(std::string(name) + (perind ? " perturbed at start" : "") + (perlim ? " short stall limit" : ""));
            Env e;
            const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
            ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
            ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_PERIND, perind), 0);
            ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_PERLIM, perlim), 0);
            primal_outcome out{};
            std::vector<double> x(ZLMgetnumcols(e.env, e.lp));
            ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &out, x.data()), 0);
            EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
            EXPECT_NEAR(out.objective, it->optimum, 1e-8 * std::max(1.0, std::fabs(it->optimum)));
            EXPECT_LE(violation(e.env, e.lp, x), 1e-6);
        }
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// Steepest edge from exact and from reference weights reaches the optimum;
// the automatic mode keeps devex on a short run and moves to steepest edge
// on a long degenerate one (saying so in the log), while a fixed devex
// never moves.
TEST(PrimalSimplex, SteepestEdgeAndTheAutomaticSwitch) {
    const auto cases = netlib_cases(1000);
    if (cases.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    auto run = [&](const char* name, int pricing, std::string* log, primal_outcome* out) {
        const auto it = std::find_if(cases.begin(), cases.end(), [&](const NetlibCase& c) { return c.name == name; });
        ASSERT_NE(it, cases.end()) << name;
        Env e;
        const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
        ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
        ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
        ASSERT_EQ(ZLMgetchannels(e.env, &results, &w, &er, &lg), 0);
        if (log != nullptr) {
            ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_SIMDISPLAY, 1), 0);
            ASSERT_EQ(ZLMaddfuncdest(e.env, results, log, collect_text), 0);
        }
        std::vector<double> x(ZLMgetnumcols(e.env, e.lp)), pi(ZLMgetnumrows(e.env, e.lp));
        ASSERT_EQ(pspx_solve(e.e(), e.p(), pricing, out, x.data(), pi.data()), 0);
        EXPECT_EQ(out->status, ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(out->objective, it->optimum, 1e-9 * std::max(1.0, std::fabs(it->optimum)));
        EXPECT_LE(violation(e.env, e.lp, x), 1e-6);
        EXPECT_LE(dual_violation(e.env, e.lp, x, pi, 1e-6), 1e-6);
    };
    for (const char* name : {"afiro", "sc205", "bandm", "etamacro", "degen2"}) {
        for (int pricing : {2, 3}) {
            SCOPED_TRACE(std::string(name) + " pricing " + std::to_string(pricing));
            primal_outcome out{};
            run(name, pricing, nullptr, &out);
            EXPECT_EQ(out.steep_from, 0);
        }
    }
    primal_outcome devex{}, automatic{}, short_run{};
    run("degen2", 1, nullptr, &devex);
    EXPECT_EQ(devex.steep_from, -1);
    std::string log;
    run("degen2", 0, &log, &automatic);
    EXPECT_GT(automatic.steep_from, 0);
    EXPECT_LT(automatic.iterations, devex.iterations);
    EXPECT_NE(log.find("Switched to steepest-edge.\n"), std::string::npos) << log;
    run("afiro", 0, nullptr, &short_run);
    EXPECT_EQ(short_run.steep_from, -1);
}

}  // namespace
}  // namespace zelmo::test

#include "env/params.hpp"
#include "simplex/spx_basis_file.hpp"

namespace zelmo::test {
namespace {

TEST(PrimalSimplex, BasisFileNames) {
    const struct {
        const char* name;
        const char* base;
    } table[] = {
        {"model.mps", "model"},          {"model.mps.gz", "model.mps"}, {"model.MPS.BZ2", "model.MPS"},
        {"dir.v2/model", "dir.v2/model"}, {"dir.v2\\model", "dir.v2\\model"}, {"model", "model"},
        {"a/b.c/model.lp.z", "a/b.c/model.lp"}, {"", ""},
    };
    for (const auto& t : table) {
        char out[1024];
        spx_basis_file_name(out, sizeof out, t.name);
        EXPECT_STREQ(out, t.base) << t.name;
    }
    char small[4];
    spx_basis_file_name(small, sizeof small, "model.mps");
    EXPECT_STREQ(small, "mod");
}

// The periodic save writes the ".xxx" file beside the problem's name and
// says so; the run it sits in is not disturbed.
TEST(PrimalSimplex, PeriodicBasisSaveDoesNotDisturbTheRun) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/afiro.mps.gz";
    if (std::FILE* f = std::fopen(path.c_str(), "rb"); f == nullptr) {
        GTEST_SKIP() << "needs ../shared/data/netlib";
    } else {
        std::fclose(f);
    }
    std::int64_t iterations[2];
    std::string text[2];
    const std::string stem = ::testing::TempDir() + "zelmo_primal_afiro";
    for (int k = 0; k < 2; ++k) {
        Env e;
        ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMchgprobname(e.env, e.lp, (stem + ".mps").c_str()), 0);
        ASSERT_EQ(param_set_long(e.e(), 1004, k == 0 ? 0 : 3), 0);
        ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
        ASSERT_EQ(ZLMgetchannels(e.env, &results, &w, &er, &lg), 0);
        ASSERT_EQ(ZLMaddfuncdest(e.env, results, &text[k], collect_text), 0);
        primal_outcome out{};
        ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &out, nullptr), 0);
        EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
        iterations[k] = out.iterations;
        // Outside a run the bare solve left no basis to save.
        if (k == 1) { EXPECT_EQ(spx_write_basis_file(e.e(), e.p(), 'x'), ZLMERR_NO_BASIS); }
    }
    EXPECT_EQ(iterations[0], iterations[1]);
    // The saving run's log is the other's with the save lines added.
    const std::string line = "Basis written to file '" + stem + ".xxx'.\n";
    EXPECT_NE(text[1].find(line), std::string::npos) << text[1];
    for (std::size_t p; (p = text[1].find(line)) != std::string::npos;) text[1].erase(p, line.size());
    EXPECT_EQ(text[0], text[1]);
    std::remove((stem + ".xxx").c_str());
}

}  // namespace
}  // namespace zelmo::test

#include "presolve/scaling.hpp"

namespace zelmo::test {
namespace {

// x in [0, 1] must equal 1 + 2e-6: infeasible by twice the feasibility
// tolerance. Scaling shrinks x's units by 2^10, so the scaled run finds the
// violation tolerable and ends optimal; the retry on the unscaled problem
// finds the truth. Within the tolerance (1 + 5e-7) there is no retry.
TEST(PrimalSimplex, UnscaledRetry) {
    for (int mode : {0, 1}) {
        for (const auto& [excess, status] : {std::pair{2e-6, ZLM_STAT_INFEASIBLE}, std::pair{5e-7, ZLM_STAT_OPTIMAL}}) {
            SCOPED_TRACE("scaling " + std::to_string(mode) + " excess " + std::to_string(excess));
            Env e;
            Small s{"scaled", 1, {1, 0}, {0, 0}, {1, 0}, {{1e-3, 1}}, "E", {1e-3 * (1 + excess)}, {}, 0, 0};
            load(e, s);
            scale_problem(e.e(), e.p(), mode);
            ASSERT_TRUE(lp_is_scaled(e.p()));
            primal_outcome out{};
            std::vector<double> x(2);
            ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &out, x.data()), 0);
            EXPECT_EQ(out.status, status);
            EXPECT_EQ(out.unscaled_retry, status == ZLM_STAT_INFEASIBLE ? 1 : 0);
            EXPECT_EQ(lp_is_scaled(e.p()), status == ZLM_STAT_OPTIMAL ? 1 : 0);
            if (status == ZLM_STAT_OPTIMAL) { EXPECT_NEAR(x[0] / e.p()->data->colscale[0], 1.0, 1e-6); }
        }
    }
}

// The retry on the unscaled problem goes on with the solve's log: its lines
// number on from the first run's, so no header comes again after the lines
// of iterations 0 and 1, and a line says why the figures change units.
TEST(PrimalSimplex, UnscaledRetryContinuesTheLog) {
    Env e;
    Small s{"scaled", 1, {1, 0}, {0, 0}, {1, 0}, {{1e-3, 1}}, "E", {1e-3 * (1 + 2e-6)}, {}, 0, 0};
    load(e, s);
    scale_problem(e.e(), e.p(), 1);
    ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_SIMDISPLAY, 1), 0);
    ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
    ASSERT_EQ(ZLMgetchannels(e.env, &results, &w, &er, &lg), 0);
    std::string text;
    ASSERT_EQ(ZLMaddfuncdest(e.env, results, &text, collect_text), 0);
    // From the slack basis, so that the first run pivots.
    primal_basis slack{nullptr, nullptr, nullptr, nullptr};
    slack.crash = 0;
    primal_outcome out{};
    ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &out, nullptr, nullptr, &slack), 0);
    EXPECT_EQ(out.status, ZLM_STAT_INFEASIBLE);
    EXPECT_EQ(out.unscaled_retry, 1);
    EXPECT_EQ(text,
              "\nIteration log . . .\n"
              "Iteration:     0    Scaled infeas =             0.001000\n"
              "\nIteration log . . .\n"
              "Iteration:     1    Objective     =             1.000000\n"
              "Switched to devex.\n"
              "Removing shift (1).\n"
              "Unscaled infeasibilities: solving the unscaled problem.\n");
    ASSERT_EQ(ZLMdelfuncdest(e.env, results, &text, collect_text), 0);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// Taking bound shifts off steps the phase-1 feasibility tolerance down the
// second ladder (saying so in the log) and the run still ends at the true
// optimum; a perturbation taken off leaves the tolerances where they were.
TEST(PrimalSimplex, ShiftRemovalStepsTheToleranceLadder) {
    const auto cases = netlib_cases(1000);
    if (cases.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    int shifted = 0, unperturbed = 0;
    for (const auto& c : cases) {
        for (int perind : {0, 1}) {
            SCOPED_TRACE(c.name + (perind ? " perturbed" : ""));
            Env e;
            const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + c.name + ".mps.gz";
            ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
            ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_SIMDISPLAY, 1), 0);
            ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_PERIND, perind), 0);
            ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
            ASSERT_EQ(ZLMgetchannels(e.env, &results, &w, &er, &lg), 0);
            std::string text;
            ASSERT_EQ(ZLMaddfuncdest(e.env, results, &text, collect_text), 0);
            // A state made before the run outlives it, tolerances included.
            ASSERT_EQ(pspx_init_state(e.e(), e.p()), 0);
            primal_outcome out{};
            std::vector<double> x(ZLMgetnumcols(e.env, e.lp));
            ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &out, x.data()), 0);
            ASSERT_EQ(out.status, ZLM_STAT_OPTIMAL);
            EXPECT_NEAR(out.objective, c.optimum, 1e-9 * std::max(1.0, std::fabs(c.optimum)));
            EXPECT_LE(violation(e.env, e.lp, x), 1e-6);
            const primal_simplex_state* s = e.p()->pspx;
            ASSERT_NE(s, nullptr);
            const bool removed_shift = text.find("Removing shift (") != std::string::npos;
            if (perind == 1 && text.find("Removing perturbation.") != std::string::npos) ++unperturbed;
            if (removed_shift) {
                ++shifted;
                EXPECT_LT(s->feas_tol_p1, s->feas_tol);
                EXPECT_EQ(s->feas_tol_p1, s->feas_tol2);
            } else if (perind == 0) {
                EXPECT_EQ(s->feas_tol_p1, 1e-6);
            }
        }
    }
    EXPECT_GT(shifted, 0);
    EXPECT_GT(unperturbed, 0);
}

// The run borrows the work record's column flags and the pricing record
// of its rule, which prices with the run's own weights: afterwards the
// flags hold the bound classification of the set-up again (stale marks
// there do not keep columns out of the run) and no record is left pointing
// into the freed run.
TEST(PrimalSimplex, RunLeavesClassifiedFlagsAndNoPricingRecords) {
    const auto cases = netlib_cases(1000);
    if (cases.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "sc205", "bandm"}) {
        const auto it = std::find_if(cases.begin(), cases.end(), [&](const NetlibCase& c) { return c.name == name; });
        ASSERT_NE(it, cases.end()) << name;
        Env e;
        const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
        ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(pspx_init_state(e.e(), e.p()), 0);
        primal_outcome out{};
        ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &out, nullptr), 0);
        spx_work* w = e.p()->spx_work;
        ASSERT_NE(w, nullptr);
        const int total = e.p()->data->ncols_slk;
        // Set-up classifies every column's bounds into the flags afresh;
        // that classification is what a run must leave behind.
        const std::vector<std::int32_t> classified(w->col_work, w->col_work + total);
        std::vector<std::int32_t> pattern(total);
        for (int j = 0; j < total; ++j) pattern[j] = j % 5 == 0 ? 2 : j % 7 == 0 ? 33 : 0;
        for (int pricing : {-1, 0, 1, 2, 3, 4}) {
            SCOPED_TRACE(std::string(name) + " pricing " + std::to_string(pricing));
            std::copy(pattern.begin(), pattern.end(), w->col_work);
            std::vector<double> x(ZLMgetnumcols(e.env, e.lp));
            ASSERT_EQ(pspx_solve(e.e(), e.p(), pricing, &out, x.data()), 0);
            EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
            EXPECT_NEAR(out.objective, it->optimum, 1e-9 * std::max(1.0, std::fabs(it->optimum)));
            EXPECT_LE(violation(e.env, e.lp, x), 1e-6);
            ASSERT_EQ(e.p()->spx_work, w);
            EXPECT_TRUE(std::equal(classified.begin(), classified.end(), w->col_work));
            const primal_simplex_state* s = e.p()->pspx;
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->partial, nullptr);
            EXPECT_EQ(s->full, nullptr);
            EXPECT_EQ(s->devex, nullptr);
            EXPECT_EQ(s->steep, nullptr);
            EXPECT_EQ(s->pricing_mode, 0);
        }
    }
}

}  // namespace
}  // namespace zelmo::test

#include "simplex/primal/primal_pricing_choice.hpp"

namespace zelmo::test {
namespace {

// The partial-pricing stage: X nonbasic entries against Y factor entries,
// R iterations per column. Stays while the pivot row would dominate;
// steepest edge once the run is long, devex when the factor is heavy.
TEST(PrimalSimplex, PartialPricingGivesWayOnTheMeasuredShape) {
    struct Case {
        int mode;
        std::int64_t entries, basis, factor, iterations;
        std::int32_t rows, phase, perturbed;
        int expect;
    } cases[] = {
        {1, 1000, 100, 100, 100000, 100, 2, 0, 0},                 // fixed mode: nothing changes
        {0, 1000, 100, 100, 0, 100, 1, 0, 0},                      // X/Y = 9 at the start
        {0, 1000, 100, 100, 700, 100, 1, 0, kPricingUsesSteep},    // 1.5 R = 10.5 > 9
        {0, 1000, 100, 100, 400, 100, 1, 0, kPricingUsesDevex},    // 2.5 R = 10 > 9 > 1.5 R
        {0, 350, 100, 100, 0, 100, 2, 0, kPricingUsesDevex},       // phase 2, X/Y = 2.5 < 2.75
        {0, 350, 100, 100, 0, 100, 1, 0, 0},                       // the same in phase 1
        {0, 160, 100, 100, 0, 1000, 1, 0, kPricingUsesDevex},      // many rows, X/Y = 0.6
        {0, 500, 100, 100, 0, 100, 1, 1, kPricingUsesDevex},       // perturbed, X/Y = 4 < 5
        {0, 500, 100, 100, 200, 100, 1, 1, kPricingUsesSteep},     // perturbed: 2.5 R = 5 > 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " " + std::to_string(c.iterations));
        primal_simplex_state s{};
        s.pricing_param = c.mode;
        const partial_stage_input in{c.entries, c.basis, c.factor, c.iterations, 100, c.rows, c.phase, c.perturbed};
        EXPECT_EQ(pspx_leave_partial_pricing(&s, in), c.expect);
    }
    EXPECT_EQ(pspx_leave_partial_pricing(nullptr, partial_stage_input{}), 0);
}

// Devex giving way to steepest edge on the sampled work (per sample: pivot
// row, its nonzeros, entering FTRAN, row solve), 500 columns and as many
// iterations (F = 1.8). Devex makes no second solve: it stands in as the
// larger of the row solve and the entering FTRAN, whose column is the
// second solve's right-hand side, so a dense entering column keeps devex
// however sparse the row of the inverse is.
TEST(PrimalSimplex, SteepestEdgeSwitchWeighsTheSecondSolve) {
    struct Case {
        const char* what;
        int mode;
        std::int64_t samples;
        double ftran, rsolve;
        int expect;
    } cases[] = {
        {"sparse solves", 0, 5, 10, 10, 1},
        {"dense entering column", 0, 5, 100, 10, 0},
        {"dense row of the inverse", 0, 5, 10, 100, 0},
        {"within the window", 0, 4, 10, 10, 0},
        {"devex fixed", 1, 5, 10, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        primal_simplex_state s{};
        s.pricing_param = c.mode;
        for (std::int64_t k = 0; k < c.samples; ++k) {
            spx_stat_add_pair(&s, 10, 1);
            spx_stat_add_one(&s, static_cast<std::int64_t>(c.ftran));
            spx_stat_add_pair_b(&s, static_cast<std::int64_t>(c.rsolve), static_cast<std::int64_t>(c.rsolve));
        }
        const pricing_choice_input in{kPricingUsesDevex, 500, 1000, 99, 500, 0};
        EXPECT_EQ(pspx_prefer_steepest_edge(&s, in), c.expect);
        // Past the window the sums are cut back to it.
        if (c.mode == 0 && c.samples > 4) { EXPECT_EQ(s.ftran_samples, 4); }
    }
}

// Partial pricing throughout (mode -1) and the automatic mode, which
// starts with it, reach the known optimum with a feasible primal and dual
// solution; the automatic mode says when it leaves the sections.
TEST(PrimalSimplex, PartialPricingReachesTheOptimum) {
    const auto cases = netlib_cases(1000);
    if (cases.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    int switched = 0;
    for (const char* name : {"afiro", "sc205", "bandm", "scfxm1", "etamacro", "degen2", "e226", "scorpion"}) {
        const auto it = std::find_if(cases.begin(), cases.end(), [&](const NetlibCase& c) { return c.name == name; });
        ASSERT_NE(it, cases.end()) << name;
        for (int pricing : {-1, 0}) {
            SCOPED_TRACE(std::string(name) + " pricing " + std::to_string(pricing));
            Env e;
            const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
            ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
            std::string log;
            ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
            ASSERT_EQ(ZLMgetchannels(e.env, &results, &w, &er, &lg), 0);
            ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_SIMDISPLAY, 1), 0);
            ASSERT_EQ(ZLMaddfuncdest(e.env, results, &log, collect_text), 0);
            primal_outcome out{};
            std::vector<double> x(ZLMgetnumcols(e.env, e.lp)), pi(ZLMgetnumrows(e.env, e.lp));
            ASSERT_EQ(pspx_solve(e.e(), e.p(), pricing, &out, x.data(), pi.data()), 0);
            EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
            EXPECT_NEAR(out.objective, it->optimum, 1e-9 * std::max(1.0, std::fabs(it->optimum)));
            EXPECT_LE(violation(e.env, e.lp, x), 1e-6);
            EXPECT_LE(dual_violation(e.env, e.lp, x, pi, 1e-6), 1e-6);
            const bool left = log.find("Switched to devex.\n") != std::string::npos ||
                              log.find("Switched to steepest-edge.\n") != std::string::npos;
            if (pricing == -1) { EXPECT_FALSE(left) << log; }
            switched += left ? 1 : 0;
            ASSERT_EQ(ZLMdelfuncdest(e.env, results, &log, collect_text), 0);
        }
    }
    EXPECT_GT(switched, 0);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// Two columns whose bounds contradict: the primal optimizer (presolve off,
// so that the simplex meets them) reports the problem infeasible and warns
// once, naming the first of them.
TEST(PrimalSimplex, ContradictoryBoundsWarnOnceAndProveInfeasibility) {
    Env e;
    load(e, small_cases()[0]);
    ASSERT_GE(ZLMgetnumcols(e.env, e.lp), 2);
    ASSERT_EQ(ZLMchgname(e.env, e.lp, 'c', 1, "beta"), 0);
    const int idx[] = {0, 0, 1, 1};
    const char lu[] = {'L', 'U', 'L', 'U'};
    const double bd[] = {3.0, 2.0, 5.0, 1.0};
    ASSERT_EQ(ZLMchgbds(e.env, e.lp, 4, idx, lu, bd), 0);
    ASSERT_EQ(ZLMchgname(e.env, e.lp, 'c', 0, "alpha"), 0);
    std::string text;
    ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
    ASSERT_EQ(ZLMgetchannels(e.env, &results, &w, &er, &lg), 0);
    ASSERT_EQ(ZLMaddfuncdest(e.env, w, &text, collect_text), 0);
    ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMprimopt(e.env, e.lp), 0);
    EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_INFEASIBLE);
    EXPECT_EQ(text, "Warning:  Bounds on 'alpha' contradictory.\n");
    ASSERT_EQ(ZLMdelfuncdest(e.env, w, &text, collect_text), 0);
}

// Infinite bounds bound nothing, however far a basic value lies beyond
// them: phase 1 counted a free column basic at 4.06e20 as infeasible
// above its "bound" 1e20 and called far_values_lp infeasible, as it did
// the one-row LP below whose only point is x = 2^69.
TEST(PrimalSimplex, BasicValuesBeyondAnInfiniteBoundAreFeasible) {
    for (const double lb : {-ZLM_INFBOUND, -8e14}) {
        SCOPED_TRACE(lb);
        Env e;
        const double obj = 0.0, rhs = 0x1p62, val = 0x1p-7, ub = ZLM_INFBOUND;
        const int beg = 0, cnt = 1, ind = 0;
        ASSERT_EQ(ZLMcopylp(e.env, e.lp, 1, 1, 1, &obj, &rhs, "E", &beg, &cnt, &ind, &val, &lb, &ub, nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_PREIND, 0), 0);
        ASSERT_EQ(ZLMprimopt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        double x = 0.0;
        ASSERT_EQ(ZLMgetx(e.env, e.lp, &x, 0, 0), 0);
        EXPECT_EQ(x, 0x1p69);
    }
    const far_values_lp far;
    for (int pre = 0; pre <= 1; ++pre) {
        SCOPED_TRACE(pre);
        Env e;
        far.copy_into(e.env, e.lp);
        ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_SCAIND, -1), 0);
        ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_PREIND, pre), 0);
        ASSERT_EQ(ZLMprimopt(e.env, e.lp), 0);
        far.check(e.env, e.lp);
    }
}

// The dual optimizer warns the same way, once, about the first column.
TEST(PrimalSimplex, ContradictoryBoundsWarnOnceUnderTheDual) {
    Env e;
    load(e, small_cases()[0]);
    ASSERT_GE(ZLMgetnumcols(e.env, e.lp), 2);
    ASSERT_EQ(ZLMchgname(e.env, e.lp, 'c', 0, "alpha"), 0);
    ASSERT_EQ(ZLMchgname(e.env, e.lp, 'c', 1, "beta"), 0);
    const int idx[] = {0, 0, 1, 1};
    const char lu[] = {'L', 'U', 'L', 'U'};
    const double bd[] = {3.0, 2.0, 5.0, 1.0};
    ASSERT_EQ(ZLMchgbds(e.env, e.lp, 4, idx, lu, bd), 0);
    std::string text;
    ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
    ASSERT_EQ(ZLMgetchannels(e.env, &results, &w, &er, &lg), 0);
    ASSERT_EQ(ZLMaddfuncdest(e.env, w, &text, collect_text), 0);
    ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMdualopt(e.env, e.lp), 0);
    EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_INFEASIBLE);
    EXPECT_EQ(text, "Warning:  Bounds on 'alpha' contradictory.\n");
    ASSERT_EQ(ZLMdelfuncdest(e.env, w, &text, collect_text), 0);
}

}  // namespace
}  // namespace zelmo::test

#include "runtime/memory.hpp"

namespace zelmo::test {
namespace {

// Allocation failures anywhere in a run, the switches of the automatic
// pricing choice included: the run answers 1001 or, when only the weights
// of a switch could not be had, says so on the warning channel and goes on
// with the cheaper rule to the optimum.
TEST(PrimalSimplex, AllocationFailuresInThePricingSwitches) {
    const auto cases = netlib_cases(1000);
    if (cases.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const char* name = "sc205";
    const auto it = std::find_if(cases.begin(), cases.end(), [&](const NetlibCase& c) { return c.name == name; });
    ASSERT_NE(it, cases.end());
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
    int warned = 0, failed = 0;
    for (long n = 1; n < 120; ++n) {
        SCOPED_TRACE(n);
        Env e;
        ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
        ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
        ASSERT_EQ(ZLMgetchannels(e.env, &results, &w, &er, &lg), 0);
        std::string warnings;
        ASSERT_EQ(ZLMaddfuncdest(e.env, w, &warnings, collect_text), 0);
        primal_outcome out{};
        std::vector<double> x(ZLMgetnumcols(e.env, e.lp));
        mem_fault_inject_after(n);
        const int rc = pspx_solve(e.e(), e.p(), 0, &out, x.data());
        mem_fault_inject_after(0);
        if (rc != 0) {
            EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
            ++failed;
        } else {
            EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
            EXPECT_NEAR(out.objective, it->optimum, 1e-9 * std::max(1.0, std::fabs(it->optimum)));
            EXPECT_LE(violation(e.env, e.lp, x), 1e-6);
        }
        if (warnings.find("Not enough memory for") != std::string::npos) ++warned;
        ASSERT_EQ(ZLMdelfuncdest(e.env, w, &warnings, collect_text), 0);
    }
    EXPECT_GT(failed, 5);
    EXPECT_GT(warned, 0);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// The classification's changed positions come in ascending order, sorted
// when the list is short and read off their marks when it is long: either
// way the list is the one a sort gives. Cases span both sides of the
// switch, lengths that are not whole words, the empty, the full and the
// one-position list, and marks that carry other flags too.
TEST(PrimalClassify, ListedPositionsComeOutAsASortPutsThem) {
    constexpr unsigned char kListed = 1, kOther = 2;
    struct Case {
        std::int32_t m, k;
    };
    const Case cases[] = {{1, 0}, {1, 1}, {7, 7}, {8, 5}, {30, 24}, {30, 30}, {100, 24},  {101, 40},
                          {1000, 23}, {1000, 24}, {1000, 64}, {1015, 340}, {4093, 100}, {4093, 4093}, {30000, 600}};
    std::mt19937 gen(7);
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("m " + std::to_string(c.m) + " k " + std::to_string(c.k) + " round " + std::to_string(round));
            std::vector<std::int32_t> all(static_cast<std::size_t>(c.m));
            for (std::int32_t p = 0; p < c.m; ++p) all[static_cast<std::size_t>(p)] = p;
            std::shuffle(all.begin(), all.end(), gen);
            std::vector<unsigned char> marks(static_cast<std::size_t>(c.m));
            for (auto& mk : marks) mk = gen() % 2 == 0 ? kOther : 0;
            std::vector<std::int32_t> list(static_cast<std::size_t>(c.m) + 1, -7);
            for (std::int32_t i = 0; i < c.k; ++i) {
                list[static_cast<std::size_t>(i)] = all[static_cast<std::size_t>(i)];
                marks[static_cast<std::size_t>(all[static_cast<std::size_t>(i)])] |= kListed;
            }
            std::vector<std::int32_t> sorted(list.begin(), list.begin() + c.k);
            std::sort(sorted.begin(), sorted.end());
            pspx_order_marked(list.data(), c.k, marks.data(), kListed, c.m);
            EXPECT_TRUE(std::equal(sorted.begin(), sorted.end(), list.begin()));
        }
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// A reduced cost of 2e-9 passes any absolute tolerance, but the column sits
// at -2.2e8 with nothing below it: moving it down by 9.3e8 takes x3 from 1
// to 0 and gains 2. The only pivot on the way is 1e-9 (the rows mix units
// of 1 and 1e7), which the usual ratio test refuses. Each method ends at
// the true optimum -3, and the point holds.
TEST(PrimalPolish, ATinyReducedCostOnAFarMovingColumnIsNotOptimal) {
    for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
        SCOPED_TRACE("method " + std::to_string(method));
        Env e;
        const double inf = 1e20;
        std::vector<double> obj = {-2, 4, 2, -1, 0, 0, 0, 0, 0, 0};
        std::vector<double> lb = {0, 0, 0, 0, -inf, -inf, -inf, -inf, -inf, -inf};
        std::vector<double> ub = {1, 1, 1, 1, inf, -2.2e8, -56.66665911111212, inf, inf, inf};
        ASSERT_EQ(ZLMnewcols(e.env, e.lp, 10, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
        // Rows: 3 x4 - x5 >= -3.2e8; x5 <= -2.2e8; 7.5e6 x2 + x5 - 3750000.5 x6 = 0;
        // x7, x8, x9 free copies of x4 +- x5; -x2 + 0.004017857678571429 x6 <= -1.2276785714285714.
        std::vector<double> rhs = {-3.2e8, -2.2e8, 0, 0, 0, 0, -1.2276785714285714};
        std::vector<char> sense = {'G', 'L', 'E', 'E', 'E', 'E', 'L'};
        std::vector<int> beg = {0, 2, 3, 6, 9, 12, 15};
        std::vector<int> ind = {4, 5, 5, 2, 5, 6, 4, 5, 7, 4, 5, 8, 4, 5, 9, 2, 6};
        std::vector<double> val = {3, -1, 1, 7.5e6, 1, -3750000.5, 2, 2, -2, 2, -2, -2, 2, -2, -2, -1,
                                   0.004017857678571429};
        ASSERT_EQ(ZLMaddrows(e.env, e.lp, 0, 7, 17, rhs.data(), sense.data(), beg.data(), ind.data(), val.data(),
                             nullptr, nullptr),
                  0);
        ZLMsetintparam(e.env, ZLM_PARAM_PREIND, 0);
        ZLMsetintparam(e.env, ZLM_PARAM_LPMETHOD, method);
        ASSERT_EQ(ZLMlpopt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        double v = 0;
        ASSERT_EQ(ZLMgetobjval(e.env, e.lp, &v), 0);
        EXPECT_NEAR(v, -3.0, 1e-6);
        std::vector<double> x(10);
        ASSERT_EQ(ZLMgetx(e.env, e.lp, x.data(), 0, 9), 0);
        EXPECT_LT(violation(e.env, e.lp, x), 1e-6);
        double cx = 0;
        for (int j = 0; j < 10; ++j) cx += obj[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
        EXPECT_NEAR(cx, -3.0, 1e-6);
    }
}

}  // namespace
}  // namespace zelmo::test
