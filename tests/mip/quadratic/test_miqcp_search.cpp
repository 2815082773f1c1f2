// A MIQCP searched over linear node relaxations (strategies 0 and 2) ends,
// for small portfolios, at the optimum of an enumeration of every support,
// each support's convex problem solved by the cone barrier. Every answer
// is checked against the generated model's own data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "mip/quadratic/miqcp.hpp"
#include "mip/quadratic/miqcp_counts.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/quadratic/miqcp_models.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miqcptest {
namespace {

class MiqcpSearch : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    }
    void TearDown() override {
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }
    // Solves under one strategy; the answer is checked and its objective,
    // recomputed from the data, returned.
    double solve(const model& m, int strategy, std::vector<double>* out = nullptr) {
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIQCPSTRAT, strategy), 0);
        ZLMLPptr lp = load(env_, m);
        EXPECT_EQ(ZLMmipopt(env_, lp), 0);
        const int stat = ZLMgetstat(env_, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << "strategy " << strategy << " " << stat;
        std::vector<double> x(static_cast<std::size_t>(m.n));
        EXPECT_EQ(ZLMgetx(env_, lp, x.data(), 0, m.n - 1), 0);
        double reported = 0.0;
        EXPECT_EQ(ZLMgetobjval(env_, lp, &reported), 0);
        ZLMfreeprob(env_, &lp);
        const double z = check_answer(m, x);
        EXPECT_NEAR(z, reported, 1e-6 * (1.0 + std::fabs(z))) << "strategy " << strategy;
        if (out != nullptr) *out = x;
        return z;
    }
    // The best support of at most k assets, each solved as a QCP.
    double enumerate(const model& m, int assets, int k) {
        double best = 1e75;
        for (unsigned mask = 1; mask < (1u << assets); ++mask) {
            if (__builtin_popcount(mask) > k) continue;
            std::vector<double> fixed(static_cast<std::size_t>(m.n), 0.0);
            for (int i = 0; i < assets; ++i) fixed[assets + i] = (mask >> i) & 1u ? 1.0 : 0.0;
            ZLMLPptr lp = load(env_, m, &fixed);
            EXPECT_EQ(ZLMbaropt(env_, lp), 0);
            if (ZLMgetstat(env_, lp) == ZLM_STAT_OPTIMAL) {
                double v = 0.0;
                EXPECT_EQ(ZLMgetobjval(env_, lp, &v), 0);
                best = std::min(best, v);
            }
            ZLMfreeprob(env_, &lp);
        }
        return best;
    }
    ZLMENVptr env_ = nullptr;
};

TEST_F(MiqcpSearch, PortfoliosAgreeAcrossStrategiesAndWithEnumeration) {
    struct portfolio_case {
        int assets, factors, k;
        unsigned seed;
    };
    const portfolio_case cases[] = {{6, 2, 2, 11}, {8, 3, 3, 12}, {10, 2, 3, 13}};
    for (const portfolio_case& c : cases) {
        const model m = portfolio(c.assets, c.factors, c.k, c.seed);
        const double best = enumerate(m, c.assets, c.k);
        ASSERT_LT(best, 1e75);
        const double outer = solve(m, 0);
        const double outer2 = solve(m, 2);
        const double cones = solve(m, 1);
        EXPECT_NEAR(outer, best, 1e-6 * (1.0 + std::fabs(best))) << c.assets;
        EXPECT_NEAR(outer2, best, 1e-6 * (1.0 + std::fabs(best))) << c.assets;
        EXPECT_NEAR(cones, best, 1e-6 * (1.0 + std::fabs(best))) << c.assets;
    }
}

// Lift-and-project runs on the linear node relaxation of a MIQCP (its
// summary line appears) and keeps the optimum at every setting.
TEST_F(MiqcpSearch, LiftAndProjectSettingsKeepTheOptimum) {
    std::string log;
    zlmenv* raw = reinterpret_cast<zlmenv*>(env_);
    ASSERT_EQ(chan_add_func_dest(raw, raw->channel[kChanResults], &log,
                                 [](void* h, const char* s) { static_cast<std::string*>(h)->append(s); }),
              0);
    const model m = portfolio(20, 4, 4, 12);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LANDPCUTS, -1), 0);
    const double off = solve(m, 0);
    for (int setting : {0, 1, 2, 3}) {
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LANDPCUTS, setting), 0);
        log.clear();
        EXPECT_NEAR(solve(m, 0), off, 1e-6 * (1.0 + std::fabs(off))) << setting;
        if (setting > 0) {
            EXPECT_NE(log.find("Lift and project cuts applied:"), std::string::npos) << setting;
            // The cone variant ran: its CGLPs took linearization rows of
            // the disjunctive points.
            const std::string tag = "Lift and project over cone linearizations: ";
            const std::size_t at = log.find(tag);
            ASSERT_NE(at, std::string::npos) << setting << "\n" << log;
            long long solves = 0, rows = 0, cuts = 0, cone_cuts = 0, redundant = 0, bounds = 0, refused = 0,
                      tilted = 0;
            ASSERT_EQ(std::sscanf(log.c_str() + at + tag.size(),
                                  "%lld CGLP solves, %lld linearization rows, %lld cuts, %lld cone cuts, %lld redundant, "
                                  "%lld bounds, %lld refused, %lld tilted",
                                  &solves, &rows, &cuts, &cone_cuts, &redundant, &bounds, &refused, &tilted),
                      8);
            EXPECT_GT(solves, 0) << setting;
            EXPECT_GT(rows, 0) << setting;
            // Linearizations the LP point violates were tilted through it
            // into the CGLP.
            EXPECT_GT(tilted, 0) << setting << "\n" << log.substr(at);
        }
    }
}

// Every cut made while lift-and-project tilts cone linearizations into its
// CGLP holds at the feasible points of the model: for each support of at
// most k binaries, the cone problem with those binaries fixed, solved by
// the barrier (points of the cones and of every disjunction). The search,
// run without presolve so that cuts are in the model's columns, still
// ends at the best of them.
TEST_F(MiqcpSearch, LiftAndProjectCutsHoldAtEveryFeasibleSupport) {
    struct sampled_case {
        const char* name;
        model m;
        int first_binary, binaries, k;
    };
    const sampled_case cases[] = {{"portfolio", portfolio(8, 3, 3, 12), 8, 8, 3},
                                  {"perspective", perspective(8, 3, 42), 8, 8, 3}};
    std::string log;
    zlmenv* raw = reinterpret_cast<zlmenv*>(env_);
    ASSERT_EQ(chan_add_func_dest(raw, raw->channel[kChanResults], &log,
                                 [](void* h, const char* s) { static_cast<std::string*>(h)->append(s); }),
              0);
    std::int64_t lap_cuts = 0, checked = 0;
    for (const sampled_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> points, values;
        double best = 1e75;
        for (unsigned mask = 0; mask < (1u << c.binaries); ++mask) {
            if (__builtin_popcount(mask) > c.k) continue;
            std::vector<double> fixed(static_cast<std::size_t>(c.m.n), 0.0);
            for (int i = 0; i < c.binaries; ++i) fixed[c.first_binary + i] = (mask >> i) & 1u ? 1.0 : 0.0;
            ZLMLPptr lp = load(env_, c.m, &fixed);
            EXPECT_EQ(ZLMbaropt(env_, lp), 0);
            if (ZLMgetstat(env_, lp) == ZLM_STAT_OPTIMAL) {
                std::vector<double> x(static_cast<std::size_t>(c.m.n));
                EXPECT_EQ(ZLMgetx(env_, lp, x.data(), 0, c.m.n - 1), 0);
                for (int i = 0; i < c.binaries; ++i) x[c.first_binary + i] = fixed[c.first_binary + i];
                const double z = check_answer(c.m, x);
                points.insert(points.end(), x.begin(), x.end());
                values.push_back(z);
                best = std::min(best, z);
            }
            ZLMfreeprob(env_, &lp);
        }
        ASSERT_FALSE(values.empty());
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LANDPCUTS, 3), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
        cut_validity_probe probe{points.data(), c.m.n, 1e-6, nullptr, nullptr, 0, 0, static_cast<int>(values.size()),
                                 values.data()};
        cpool_set_validity_probe(&probe);
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIQCPSTRAT, 0), 0);
        ZLMLPptr lp = load(env_, c.m);
        EXPECT_EQ(ZLMmipopt(env_, lp), 0);
        cpool_set_validity_probe(nullptr);
        EXPECT_EQ(probe.violations, 0) << probe.checked << " cuts checked";
        checked += probe.checked;
        double obj = 0.0;
        EXPECT_EQ(ZLMgetobjval(env_, lp, &obj), 0);
        EXPECT_NEAR(obj, best, 1e-6 * (1.0 + std::fabs(best)));
        int n = 0;
        EXPECT_EQ(ZLMgetnumcuts(env_, lp, ZLM_CUT_LANDP, &n), 0);
        lap_cuts += n;
        ZLMfreeprob(env_, &lp);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
    }
    EXPECT_GT(lap_cuts, 0);
    // Some cuts were checked, though not always on both models: which cuts
    // a root makes follows the rounding of its relaxations, which moves with
    // the BLAS kernels the processor selects, and a cut over the columns the
    // cone lifting adds has no value at the enumerated points (on AVX-512
    // kernels every cut the probe sees on the perspective model is one).
    EXPECT_GT(checked, 0);
    // The CGLPs took linearizations tilted through the LP point, and on the
    // perspective model some of their combinations left the candidate
    // integral at the CGLP's vertex and were refused.
    long long tilted = 0, refused = 0;
    for (std::size_t at = log.find("Lift and project over cone linearizations: "); at != std::string::npos;
         at = log.find("Lift and project over cone linearizations: ", at + 1)) {
        const std::size_t eol = log.find('\n', at);
        const std::size_t comma = log.rfind(", ", eol);
        const std::size_t before =
            comma != std::string::npos && comma > at ? log.rfind(", ", comma - 1) : std::string::npos;
        long long k = 0;
        if (before != std::string::npos && before > at &&
            std::sscanf(log.c_str() + before + 2, "%lld refused", &k) == 1)
            refused += k;
        if (comma != std::string::npos && comma > at && std::sscanf(log.c_str() + comma + 2, "%lld tilted", &k) == 1)
            tilted += k;
    }
    EXPECT_GT(tilted, 0) << log;
    EXPECT_GT(refused, 0) << log;
}

// A cone that binds only through a column the LP point leaves at its
// bound: the portfolio gains p^2 + w_0^2 <= q^2 with p in [0, 10] and q in
// [2, 20], both at their lower bounds at the LP point. In the subspace
// (p at 0, q at 2, w_0 <= 1) every linearization of it holds over the
// whole box, so the CGLP skips each one as redundant; the optimum, which
// the cone does not touch, stays.
TEST_F(MiqcpSearch, LiftAndProjectSkipsLinearizationsRedundantInTheSubspace) {
    std::string log;
    zlmenv* raw = reinterpret_cast<zlmenv*>(env_);
    ASSERT_EQ(chan_add_func_dest(raw, raw->channel[kChanResults], &log,
                                 [](void* h, const char* s) { static_cast<std::string*>(h)->append(s); }),
              0);
    const auto redundant_count = [&](const model& m, double* z) {
        log.clear();
        *z = solve(m, 0);
        const std::string tag = "Lift and project over cone linearizations: ";
        const std::size_t at = log.find(tag);
        EXPECT_NE(at, std::string::npos) << log;
        long long solves = 0, rows = 0, cuts = 0, cone_cuts = 0, redundant = -1;
        if (at != std::string::npos) {
            EXPECT_EQ(std::sscanf(log.c_str() + at + tag.size(),
                                  "%lld CGLP solves, %lld linearization rows, %lld cuts, %lld cone cuts, %lld redundant",
                                  &solves, &rows, &cuts, &cone_cuts, &redundant),
                      5);
        }
        return redundant;
    };
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LANDPCUTS, 3), 0);
    model m = portfolio(20, 4, 4, 12);
    double plain = 0.0, with_cone = 0.0;
    EXPECT_EQ(redundant_count(m, &plain), 0);
    const int p = m.col(1e-4, 0.0, 10.0, 'C'), q = m.col(1e-4, 2.0, 20.0, 'C');
    m.cones.push_back({q, {p, 0}});
    EXPECT_GT(redundant_count(m, &with_cone), 0);
    EXPECT_NEAR(with_cone, plain + 2e-4, 1e-6 * (1.0 + std::fabs(plain)));
}

// Mixed-binary SOCPs with rotated cones (the perspective x^2 <= s z of
// each item's cost): every strategy ends at the optimum of the enumeration
// of every support within the cardinality, and the heuristics' engines
// propagate the rotated cones.
TEST_F(MiqcpSearch, RotatedConeModelsAgreeWithEnumeration) {
    struct rotated_case {
        int items, k;
        unsigned seed;
    };
    const rotated_case cases[] = {{6, 2, 41}, {8, 3, 42}};
    miqcp_test_branches.clear();
    for (const rotated_case& c : cases) {
        const model m = perspective(c.items, c.k, c.seed);
        double best = 1e75;
        for (unsigned mask = 1; mask < (1u << c.items); ++mask) {
            if (__builtin_popcount(mask) > c.k) continue;
            std::vector<double> fixed(static_cast<std::size_t>(m.n), 0.0);
            for (int i = 0; i < c.items; ++i) fixed[c.items + i] = (mask >> i) & 1u ? 1.0 : 0.0;
            ZLMLPptr lp = load(env_, m, &fixed);
            EXPECT_EQ(ZLMbaropt(env_, lp), 0);
            if (ZLMgetstat(env_, lp) == ZLM_STAT_OPTIMAL) {
                double v = 0.0;
                EXPECT_EQ(ZLMgetobjval(env_, lp, &v), 0);
                best = std::min(best, v);
            }
            ZLMfreeprob(env_, &lp);
        }
        ASSERT_LT(best, 1e75);
        for (int strategy : {0, 1, 2})
            EXPECT_NEAR(solve(m, strategy), best, 1e-6 * (1.0 + std::fabs(best))) << c.items << " " << strategy;
    }
    // The models' only cones are rotated: both propagation engines of the
    // heuristics take them.
    EXPECT_GT(miqcp_test_branches.fixprop_cone_passes.load(), 0);
    EXPECT_GT(miqcp_test_branches.fixing_cone_passes.load(), 0);
}

// With hidden parameter 2186 at 1 the root goes straight to the cone
// relaxation's cuts; the optimum stays.
TEST_F(MiqcpSearch, RootStraightToTheConeRelaxation) {
    const model m = portfolio(8, 3, 3, 12);
    const double standard = solve(m, 0);
    ASSERT_EQ(ZLMsetintparam(env_, 2186, 1), 0);
    const double straight = solve(m, 0);
    EXPECT_NEAR(straight, standard, 1e-6 * (1.0 + std::fabs(standard)));
}

// Network designs with Euclidean cost cones: both linear strategies agree
// with the cone relaxations of strategy 1, and every answer holds on the
// model's data.
TEST_F(MiqcpSearch, NetworkDesignsAgreeAcrossStrategies) {
    const unsigned seeds[] = {21, 22, 23};
    for (unsigned seed : seeds) {
        const model m = network(7, 6, seed);
        std::vector<double> x;
        const double outer = solve(m, 0, &x);
        const double outer2 = solve(m, 2);
        const double cones = solve(m, 1);
        EXPECT_NEAR(outer, outer2, 1e-6 * (1.0 + std::fabs(outer))) << seed;
        EXPECT_NEAR(cones, outer, 1e-6 * (1.0 + std::fabs(outer))) << seed;
        // The answer's design, solved alone by the cone barrier, costs the same.
        ZLMLPptr lp = load(env_, m, &x);
        ASSERT_EQ(ZLMbaropt(env_, lp), 0);
        double v = 0.0;
        EXPECT_EQ(ZLMgetobjval(env_, lp, &v), 0);
        EXPECT_NEAR(v, outer, 1e-6 * (1.0 + std::fabs(outer))) << seed;
        ZLMfreeprob(env_, &lp);
    }
}

// Two runs at one thread repeat nodes, ticks and the incumbent exactly,
// and the summary counts the cone linearizations applied.
TEST_F(MiqcpSearch, RunsRepeatAndReportTheirConeCuts) {
    std::string log;
    zlmenv* raw = reinterpret_cast<zlmenv*>(env_);
    ASSERT_EQ(chan_add_func_dest(raw, raw->channel[kChanResults], &log,
                                 [](void* h, const char* s) { static_cast<std::string*>(h)->append(s); }),
              0);
    const model m = portfolio(10, 3, 3, 77);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIQCPSTRAT, 0), 0);
    struct run {
        int nodes;
        double ticks;
        std::vector<double> x;
    };
    auto once = [&]() {
        run r;
        ZLMLPptr lp = load(env_, m);
        double t0 = 0.0, t1 = 0.0;
        EXPECT_EQ(ZLMgetdettime(env_, &t0), 0);
        EXPECT_EQ(ZLMmipopt(env_, lp), 0);
        EXPECT_EQ(ZLMgetdettime(env_, &t1), 0);
        r.nodes = ZLMgetnodecnt(env_, lp);
        r.ticks = t1 - t0;
        r.x.resize(static_cast<std::size_t>(m.n));
        EXPECT_EQ(ZLMgetx(env_, lp, r.x.data(), 0, m.n - 1), 0);
        ZLMfreeprob(env_, &lp);
        return r;
    };
    const run a = once();
    const std::size_t at = log.find("Cone linearizations applied:  ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_GT(std::atoll(log.c_str() + at + 30), 0);
    const run b = once();
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_EQ(a.x, b.x);
    (void)check_answer(m, a.x);
}

// Roots whose linear relaxation is unbounded: along a member the cone's
// head bounds (the bound cuts close it) and along a direction no cut at
// the root can close (the search falls back on cone relaxations). Every
// strategy ends at the optimum, and the parameters the root changes for
// its linearization are the user's again afterwards.
TEST_F(MiqcpSearch, UnboundedLinearRootsStillReachTheOptimum) {
    struct root_case {
        const char* what;
        double head_cost, head_top, x1_in_row, rhs, best;
    };
    // min -x1 - x2 + c t - y, a x1 + y <= r, ||(x1, x2)|| <= t <= top, y
    // in 0..3. Without the row on x1, -x1 - x2 + 1.5 t falls without
    // limit along x1 = x2 = t, which the bound cuts x_m <= t allow.
    const root_case cases[] = {{"head bounded", 0.0, 5.0, 1.0, 6.0, -10.0},
                               {"ray past every bound cut", 1.5, 1e20, 0.0, 2.5, -2.0}};
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPMRK, 0.02), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 2), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_NUMERICALEMPHASIS, 0), 0);
    for (const root_case& c : cases) {
        model m;
        const int x1 = m.col(-1, -1e20, 1e20, 'C'), x2 = m.col(-1, -1e20, 1e20, 'C');
        const int t = m.col(c.head_cost, 0, c.head_top, 'C'), y = m.col(-1, 0, 3, 'I');
        if (c.x1_in_row != 0.0) m.row({{x1, c.x1_in_row}, {y, 1.0}}, 'L', c.rhs);
        else m.row({{y, 1.0}}, 'L', c.rhs);
        m.cones.push_back(cone{t, {x1, x2}});
        for (int strategy : {0, 1, 2})
            EXPECT_NEAR(solve(m, strategy), c.best, 1e-6 * (1.0 + std::fabs(c.best))) << c.what << " " << strategy;
    }
    double epmrk = 0.0;
    int advind = -1, emphasis = -1;
    EXPECT_EQ(ZLMgetdblparam(env_, ZLM_PARAM_EPMRK, &epmrk), 0);
    EXPECT_EQ(ZLMgetintparam(env_, ZLM_PARAM_ADVIND, &advind), 0);
    EXPECT_EQ(ZLMgetintparam(env_, ZLM_PARAM_NUMERICALEMPHASIS, &emphasis), 0);
    EXPECT_EQ(epmrk, 0.02);
    EXPECT_EQ(advind, 2);
    EXPECT_EQ(emphasis, 0);
}

// A MIP start holding the optimum, whole or only its binaries, is taken
// under every strategy and effort that can complete it: with linear node
// relaxations the fixed completion is settled on the cones before it is
// offered, instead of offering the LP point that ignores them.
TEST_F(MiqcpSearch, StartAtTheOptimumIsAccepted) {
    std::string log;
    zlmenv* raw = reinterpret_cast<zlmenv*>(env_);
    auto append = [](void* h, const char* s) { static_cast<std::string*>(h)->append(s); };
    ASSERT_EQ(chan_add_func_dest(raw, raw->channel[kChanResults], &log, append), 0);
    ASSERT_EQ(chan_add_func_dest(raw, raw->channel[kChanWarning], &log, append), 0);
    const int assets = 8;
    const model m = portfolio(assets, 3, 3, 12);
    std::vector<double> best;
    const double z = solve(m, 1, &best);
    std::vector<int> ind(static_cast<std::size_t>(m.n));
    for (int j = 0; j < m.n; ++j) ind[static_cast<std::size_t>(j)] = j;
    struct start_case {
        const char* what;
        int effort;
        bool binaries_only;
    };
    const start_case cases[] = {{"whole, auto", ZLM_MIPSTART_AUTO, false},
                                {"whole, check", ZLM_MIPSTART_CHECKFEAS, false},
                                {"whole, solve fixed", ZLM_MIPSTART_SOLVEFIXED, false},
                                {"whole, repair", ZLM_MIPSTART_REPAIR, false},
                                {"binaries, auto", ZLM_MIPSTART_AUTO, true},
                                {"binaries, solve MIP", ZLM_MIPSTART_SOLVEMIP, true}};
    for (const start_case& c : cases) {
        for (int strategy : {0, 1, 2}) {
            SCOPED_TRACE(std::string(c.what) + ", strategy " + std::to_string(strategy));
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIQCPSTRAT, strategy), 0);
            ZLMLPptr lp = load(env_, m);
            // The binaries z follow the weights w.
            const int first = c.binaries_only ? assets : 0, count = c.binaries_only ? assets : m.n;
            const int beg = 0;
            ASSERT_EQ(ZLMaddmipstarts(env_, lp, 1, count, &beg, ind.data() + first, best.data() + first, &c.effort,
                                      nullptr),
                      0);
            log.clear();
            ASSERT_EQ(ZLMmipopt(env_, lp), 0);
            EXPECT_NE(log.find("1 of 1 MIP starts provided solutions."), std::string::npos) << log;
            EXPECT_EQ(log.find("No solution found from"), std::string::npos);
            std::vector<double> x(static_cast<std::size_t>(m.n));
            ASSERT_EQ(ZLMgetx(env_, lp, x.data(), 0, m.n - 1), 0);
            ZLMfreeprob(env_, &lp);
            EXPECT_NEAR(check_answer(m, x), z, 1e-6 * (1.0 + std::fabs(z)));
        }
    }
}

// The relaxation mode after the root: strategy 0 leaves a failed linear
// road for cone relaxations, strategy 2 keeps to it unless the root stays
// unbounded.
// The quadratic branches the search keeps for MIQCPs over linear node
// relaxations run on a generated portfolio: the cone list is built and
// bound propagation visits the cones, both propagation engines of the
// heuristics take their cone passes, sub-MIPs get the quadratic
// constraints, and a user cut and a lazy row reach the node's cone
// sub-problem. Both rows are implied by the model, so the optimum stays.
int redundant_user_cut(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* action) {
    auto* added = static_cast<int*>(handle);
    if (added[0]++ == 0) {
        const int ind[] = {0, 1};
        const double val[] = {1.0, 1.0};
        (void)ZLMcutcallbackadd(env, cbdata, wherefrom, 2, 1.0, 'L', ind, val, ZLM_USECUT_FORCE);
    }
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

int redundant_lazy_row(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* action) {
    auto* added = static_cast<int*>(handle);
    if (added[1]++ == 0) {
        const int ind[] = {0, 2};
        const double val[] = {1.0, 1.0};
        (void)ZLMcutcallbackadd(env, cbdata, wherefrom, 2, 1.0, 'L', ind, val, ZLM_USECUT_FORCE);
    }
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

TEST_F(MiqcpSearch, QuadraticBranchesRunOnGeneratedModels) {
    const model m = portfolio(20, 4, 4, 41);
    const double plain = solve(m, 0);
    miqcp_test_branches.clear();
    // Sub-MIP heuristics asked for often, so that one builds a sub-problem.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_RINSHEUR, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LBHEUR, 1), 0);
    int added[2] = {0, 0};
    ASSERT_EQ(ZLMsetusercutcallbackfunc(env_, redundant_user_cut, added), 0);
    ASSERT_EQ(ZLMsetlazyconstraintcallbackfunc(env_, redundant_lazy_row, added), 0);
    EXPECT_NEAR(solve(m, 0), plain, 1e-6 * (1.0 + std::fabs(plain)));
    ASSERT_EQ(ZLMsetusercutcallbackfunc(env_, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMsetlazyconstraintcallbackfunc(env_, nullptr, nullptr), 0);
    EXPECT_GT(added[0], 0);
    EXPECT_GT(added[1], 0);
    const miqcp_branch_counts& c = miqcp_test_branches;
    EXPECT_GT(c.cone_records.load(), 0);
    EXPECT_GT(c.qconstr_propagations.load(), 0);
    EXPECT_GT(c.fixprop_cone_passes.load(), 0);
    EXPECT_GT(c.fixing_cone_passes.load(), 0);
    EXPECT_GT(c.submip_qconstrs.load(), 0);
    EXPECT_GE(c.nodeqcp_rows.load(), 2);
}

// Blocks of four integer members in [0, 5] under a cone of radius 5 with
// costs (1, 2, 2, 4): the continuous relaxation's optimum (1, 2, 2, 4) is
// integral, while the outer approximation's vertices stay off the cones.
// The root cut loop solves the relaxation once; its point, rounded and
// settled on the sub-problem, is offered and taken as an incumbent, and
// the search ends at the optimum.
TEST_F(MiqcpSearch, RootCutLoopOffersTheIntegralConeRelaxation) {
    model m;
    for (int k = 0; k < 2; ++k) {
        cone c;
        for (double v : {1.0, 2.0, 2.0, 4.0}) c.members.push_back(m.col(-v, 0.0, 5.0, 'I'));
        c.head = m.col(0.0, 0.0, 5.0, 'C');
        m.cones.push_back(c);
    }
    for (int strategy : {0, 2}) {
        SCOPED_TRACE(strategy);
        miqcp_test_branches.clear();
        std::vector<double> x;
        const double z = solve(m, strategy, &x);
        EXPECT_NEAR(z, -50.0, 1e-6);
        EXPECT_NEAR(check_answer(m, x), z, 1e-6 * (1.0 + std::fabs(z)));
        EXPECT_EQ(miqcp_test_branches.cutloop_relaxations.load(), 1);
        EXPECT_GE(miqcp_test_branches.cutloop_offers.load(), 1);
        EXPECT_GE(miqcp_test_branches.cutloop_incumbents.load(), 1);
    }
}

TEST(MiqcpRelaxMode, StrategyAndRootVerdict) {
    struct mode_case {
        int strategy, verdict, mode;
    };
    const mode_case cases[] = {{0, 1, 2}, {2, 1, 2}, {0, -1, 1}, {2, -1, 2}, {0, -2, 1}, {2, -2, 1}};
    for (const mode_case& c : cases)
        EXPECT_EQ(miqcp_relax_mode_after_root(c.strategy, c.verdict), c.mode) << c.strategy << " " << c.verdict;
}

}  // namespace
}  // namespace zelmo::miqcptest
