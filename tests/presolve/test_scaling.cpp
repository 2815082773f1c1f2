// Scaling: factors rounded to powers of two, the states of the decision,
// the bound guard, scale then unscale giving every netlib model back bit
// for bit; and the writer of the presolved problem.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace {

using zelmo::scale_problem;

TEST(ScaleFactors, RoundingAndBoundGuard) {
    struct Round {
        double f, want;
    } rounds[] = {{3, 2}, {3.1, 4}, {0.75, 1}, {1.5, 1}, {0.7, 0.5}, {0.375, 0.5}, {400, 512},
                  {1, 1}, {1e-30, std::ldexp(1.0, -100)}, {std::numeric_limits<double>::quiet_NaN(), 1}};
    for (const Round& r : rounds) EXPECT_EQ(zelmo::scale_round_factor(r.f), r.want) << r.f;
    struct Guard {
        double f, l, u, want;
    } guards[] = {
        {16, -1e19, 1e20, 1},            // the lower bound would become infinite
        {16, 0, 1e19, 1},                // so would the upper bound
        {1e21, -1e20, 1e20, 1e19},       // an infinite factor
        {0.1, 0, 1e-9, 0.21},            // the width would vanish
        {0.5, 0, 1, 0.5},                // nothing to guard
        {0.1, 3, 3, 0.1},                // a fixed column has no width to keep
    };
    for (const Guard& g : guards)
        EXPECT_NEAR(zelmo::scale_guard_factor(g.f, g.l, g.u), g.want, 1e-15 * g.want) << g.f << " " << g.l;
}

class Scaling : public lptest::env_lp_test {
protected:
    zelmo::zlmenv* env() { return reinterpret_cast<zelmo::zlmenv*>(env_); }
    zelmo::zlmlp* lp() { return reinterpret_cast<zelmo::zlmlp*>(lp_); }
    void load(int n, int m, const std::vector<double>& vals) {
        std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 10.0), rhs(m, 1.0);
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < m; ++i) {
                ind.push_back(i);
                val.push_back(vals[static_cast<std::size_t>(j * m + i) % vals.size()]);
            }
            cnt[j] = m;
        }
        std::string sense(static_cast<std::size_t>(m), 'L');
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, ZLM_MIN, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
    }
};

TEST_F(Scaling, DecisionStates) {
    struct Case {
        const char* what;
        int n, m;
        std::vector<double> vals;
        int mode, state;
        bool scaled;
    } cases[] = {
        {"no rows", 2, 0, {1}, 0, -1, false},
        {"no columns", 0, 2, {1}, 1, -1, false},
        {"within the limits", 2, 2, {0.5, 4.0}, 0, -2, false},
        {"only tiny entries", 2, 2, {1e-14}, 1, -2, false},
        {"needs equilibration", 2, 2, {1000, 1}, 0, 0, true},
        {"needs geometric", 2, 2, {1000, 0.001}, 1, 1, true},
        {"switched off", 2, 2, {1000, 1}, -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.n, c.m, c.vals);
        scale_problem(env(), lp(), c.mode);
        EXPECT_EQ(lp()->data->scale_mode, c.state);
        EXPECT_EQ(zelmo::lp_is_scaled(lp()) != 0, c.scaled);
        EXPECT_EQ(zelmo::scale_has_factors(lp()) != 0, c.scaled);
        // The other mode: a matrix that needs no scaling stays as it is; a
        // scaled one is scaled anew in that mode.
        const int other = c.mode == 0 ? 1 : 0;
        scale_problem(env(), lp(), other);
        if (c.n == 0 || c.m == 0) {
            EXPECT_EQ(lp()->data->scale_mode, -1);
        } else if (c.state == -2) {
            EXPECT_EQ(lp()->data->scale_mode, -2);
        } else {
            EXPECT_EQ(lp()->data->scale_mode, other);
        }
        ASSERT_EQ(ZLMunscaleprob(env_, lp_), 0);
        EXPECT_FALSE(zelmo::lp_is_scaled(lp()));
        EXPECT_EQ(lp()->data->scale_mode, -1);
    }
    // The same mode twice does the work once.
    load(2, 2, {1000, 1});
    scale_problem(env(), lp(), 0);
    const double a = lp()->data->matval[0];
    const std::uint64_t t0 = zelmo::clk_count(zelmo::clk_current(env()));
    scale_problem(env(), lp(), 0);
    EXPECT_EQ(zelmo::clk_count(zelmo::clk_current(env())), t0);
    EXPECT_EQ(lp()->data->matval[0], a);
}

// The geometric method's passes each read the entries twice; a pass's
// charge once grew with every pass before it, tripling the count a pass.
TEST_F(Scaling, GeometricPassesChargeTheirEntriesEach) {
    // A chain: column j meets rows j - 1 and j only (the other entries are
    // below the method's threshold), with magnitudes from 1e-6 to 1e6, so
    // the factors settle along it over many passes.
    const int n = 40, m = 40;
    std::vector<double> vals(static_cast<std::size_t>(n * m), 1e-15);
    for (int j = 0; j < n; ++j) {
        vals[static_cast<std::size_t>(j * m + j)] = std::pow(10.0, (j * 7 % 11) - 5.0);
        if (j > 0) vals[static_cast<std::size_t>(j * m + j - 1)] = std::pow(10.0, (j * 5 % 13) - 6.0);
    }
    load(n, m, vals);
    const std::uint64_t t0 = zelmo::clk_count(zelmo::clk_current(env()));
    scale_problem(env(), lp(), 1);
    ASSERT_EQ(lp()->data->scale_mode, 1);
    const std::uint64_t charged = zelmo::clk_count(zelmo::clk_current(env())) - t0;
    // The chain takes about sixteen passes, each charged a few reads of
    // every entry: a charge of a thousand reads per entry is not the work
    // done (the growing charge came to 2e11 here).
    EXPECT_LT(charged, 1000u * static_cast<std::uint64_t>(n * m)) << charged;
}

// Everything the problem holds, through the queries (unscaled units), and
// the stored arrays themselves.
struct snapshot {
    std::vector<double> obj, rhs, lb, ub, matval;
    std::vector<int> matind;
    bool operator==(const snapshot&) const = default;
};

snapshot stored(const zelmo::zlmlp* lp) {
    const zelmo::lp_data* d = lp->data;
    const int n = std::max(d->ncols_rng, d->ncols);
    snapshot s;
    s.obj.assign(d->obj, d->obj + n);
    s.lb.assign(d->lb, d->lb + n);
    s.ub.assign(d->ub, d->ub + n);
    s.rhs.assign(d->rhs, d->rhs + d->nrows);
    for (int j = 0; j < n; ++j) {
        s.matval.insert(s.matval.end(), d->matval + d->matbeg[j], d->matval + d->matbeg[j] + d->matcnt[j]);
        s.matind.insert(s.matind.end(), d->matind + d->matbeg[j], d->matind + d->matbeg[j] + d->matcnt[j]);
    }
    return s;
}

bool power_of_two(double f) {
    int e = 0;
    return std::frexp(f, &e) == 0.5;
}

TEST_F(Scaling, ScaleThenUnscaleGivesEveryNetlibModelBack) {
    const auto optima = lptest::known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const auto& entry : optima) {
        const std::string& model = entry.first;
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model.c_str()).c_str(), nullptr), 0);
        const snapshot before = stored(lp());
        for (int mode : {0, 1}) {
            SCOPED_TRACE(model + (mode ? " geometric" : " equilibration"));
            scale_problem(env(), lp(), mode);
            // A matrix within the limits is left alone in every mode.
            if (lp()->data->scale_mode == -2) break;
            ASSERT_TRUE(zelmo::lp_is_scaled(lp()));
            const zelmo::lp_data* d = lp()->data;
            for (int i = 0; i < d->nrows; ++i) ASSERT_TRUE(power_of_two(d->rowscale[i])) << i;
            for (int j = 0; j < std::max(d->ncols_rng, d->ncols); ++j) ASSERT_TRUE(power_of_two(d->colscale[j])) << j;
            // The queries read through the factors.
            double a = 0.0, rhs0 = 0.0;
            ASSERT_EQ(ZLMgetcoef(env_, lp_, before.matind[0], 0, &a), 0);
            EXPECT_EQ(a, before.matval[0]);
            ASSERT_EQ(ZLMgetrhs(env_, lp_, &rhs0, 0, 0), 0);
            EXPECT_EQ(rhs0, before.rhs[0]);
            ASSERT_EQ(ZLMunscaleprob(env_, lp_), 0);
            EXPECT_TRUE(stored(lp()) == before);
        }
    }
}

// Cold solves one after another (no advanced start): each drops the
// factors the last one left, and the stored data must come back as read, so
// that every solve repeats the first one exactly.
TEST_F(Scaling, ColdResolvesKeepTheDataAndRepeat) {
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
    for (const char* model : {"scagr7", "e226"}) {
        SCOPED_TRACE(model);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model).c_str(), nullptr), 0);
        const snapshot before = stored(lp());
        int first = -1;
        for (int run = 0; run < 3; ++run) {
            ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
            const int its = ZLMgetitcnt(env_, lp_);
            if (run == 0) first = its;
            EXPECT_EQ(its, first) << run;
        }
        ASSERT_EQ(ZLMunscaleprob(env_, lp_), 0);
        EXPECT_TRUE(stored(lp()) == before);
    }
}

// The presolved problem written and read back: its optimum plus the
// returned offset is the original optimum.
TEST_F(Scaling, PresolvedProblemWrittenAndReadBack) {
    const auto optima = lptest::known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const std::string file = ::testing::TempDir() + "pre34_presolved.sav";
    double offset = 0.0;
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("forplan").c_str(), nullptr), 0);
    // Scaled before the call, scaled after it, with the same data.
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    const bool scaled = zelmo::lp_is_scaled(lp());
    const snapshot before = stored(lp());
    ASSERT_EQ(ZLMpreslvwrite(env_, lp_, file.c_str(), &offset), 0);
    EXPECT_EQ(zelmo::lp_is_scaled(lp()), scaled);
    EXPECT_TRUE(stored(lp()) == before);
    EXPECT_EQ(lp()->presolve, nullptr);
    int st = 0;
    ZLMLPptr red = ZLMcreateprob(env_, &st, "red");
    ASSERT_EQ(ZLMreadcopyprob(env_, red, file.c_str(), nullptr), 0);
    EXPECT_LT(ZLMgetnumcols(env_, red), 421);
    ASSERT_EQ(ZLMlpopt(env_, red), 0);
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, red, &obj), 0);
    const double want = optima.at("forplan");
    EXPECT_NEAR(obj + offset, want, 1e-8 * std::fabs(want));
    ZLMfreeprob(env_, &red);
    std::remove(file.c_str());
    // Bad input: no offset pointer, no device, and nothing to write.
    EXPECT_EQ(ZLMpreslvwrite(env_, lp_, file.c_str(), nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMEpreslvwritedev(env_, lp_, "x.sav", nullptr, &offset), ZLMERR_NULL_POINTER);
    // min x0 + 2 x1, x0 + x1 >= 1 with both in [0, 5]: presolve has nothing
    // to take away.
    const double c[2] = {1.0, 2.0}, lo[2] = {0.0, 0.0}, up[2] = {5.0, 5.0}, one = 1.0;
    const int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
    const double val[2] = {1.0, 1.0};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, ZLM_MIN, c, &one, "G", beg, cnt, ind, val, lo, up, nullptr), 0);
    EXPECT_EQ(ZLMpreslvwrite(env_, lp_, file.c_str(), &offset), ZLMERR_PRESLV_NO_PROB);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
}

}  // namespace
