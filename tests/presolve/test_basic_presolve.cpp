// Basic presolve through the public interface: tightened bounds and
// redundant rows on small problems, infeasible binaries reported as a
// crossing pair, the caller's rounding mode left alone, the three widths,
// and soundness: on netlib models the optimal solution and on random
// problems a known feasible point stay inside the propagated bounds, in
// both arithmetic modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"
#include "common/lp_test_util.hpp"

namespace {

// Runs basic presolve on small dense problems, random ones and netlib models, and checks the
// bounds and row statuses it hands back. The load method turns a row-major dense matrix into
// column form and copies it into lp_; a test then calls the presolve function on env_ and lp_ and
// compares the output arrays with known values or a known point. Parameter 1155 switches the
// arithmetic mode; it is kept in env_, so a setting lasts until the test changes it again.
class BasicPresolve : public lptest::env_lp_test {
protected:
    // Rows given densely; ctype empty for a continuous problem.
    void load(int m, int n, const std::vector<double>& a, const std::vector<double>& lb, const std::vector<double>& ub,
              const std::vector<double>& rhs, const std::string& sense, const std::string& ctype = "") {
        // Entry (i, j) is read from a[i * n + j] and zeros are dropped. For m = 2, n = 3 and a =
        // {1, 1, 1, 1, -1, 0} the columns come out as beg = {0, 2, 4} and cnt = {2, 2, 1}. A
        // failed ASSERT in here leaves load alone, and the calling test goes on.
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<double> val, obj(n, 0.0);
        ind.reserve(1), val.reserve(1);  // non-NULL arrays for a matrix without entries
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < m; ++i)
                if (a[i * n + j] != 0) ind.push_back(i), val.push_back(a[i * n + j]);
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, ZLM_MIN, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
        if (!ctype.empty()) { ASSERT_EQ(ZLMcopyctype(env_, lp_, ctype.data()), 0); }
    }
};

TEST_F(BasicPresolve, SmallProblemsGiveTheirBoundsAndRowStatuses) {
    {
        SCOPED_TRACE("x + y <= 5 on [0,1]: redundant");
        // The largest activity is 1 + 1 = 2, below 5, so the bounds alone imply the row and its
        // status becomes 1. Starting rstat at -1 makes a status that was not written show up.
        load(1, 2, {1, 1}, {0, 0}, {1, 1}, {5}, "L");
        std::vector<double> lb(2), ub(2);
        int rstat = -1;
        EXPECT_EQ(ZLMbasicpresolve(env_, lp_, lb.data(), ub.data(), &rstat), 0);
        EXPECT_EQ(rstat, 1);
        EXPECT_EQ(lb, (std::vector<double>{0, 0}));
        EXPECT_EQ(ub, (std::vector<double>{1, 1}));
    }
    {
        SCOPED_TRACE("x + y >= 2 on binaries");
        // With y at most 1 the row needs x >= 1, and the same holds for y. The status is still
        // expected to be 0, although the new bounds give 1 + 1 = 2 and so imply the row: a 0 does
        // not prove that the row can be violated.
        load(1, 2, {1, 1}, {0, 0}, {1, 1}, {2}, "G", "BB");
        std::vector<double> lb(2), ub(2);
        int rstat = -1;
        EXPECT_EQ(ZLMbasicpresolve(env_, lp_, lb.data(), ub.data(), &rstat), 0);
        EXPECT_EQ(rstat, 0);
        EXPECT_EQ(lb, (std::vector<double>{1, 1}));
    }
    {
        SCOPED_TRACE("2x >= 3 on a binary");
        // The row gives x >= 1.5, which rounds up to 2 on an integer column and lies above the
        // binary's upper bound of 1.
        load(1, 1, {2}, {0}, {1}, {3}, "G", "B");
        double lb = 0, ub = 0;
        int rstat = -1;
        EXPECT_EQ(ZLMbasicpresolve(env_, lp_, &lb, &ub, &rstat), ZLMERR_PRESLV_INF);
        // The pair reported is a fixed crossing one, not the 2 and 1 derived from the row. Both
        // values are compared exactly, so callers can recognise them.
        EXPECT_EQ(lb, 2.1e9);
        EXPECT_EQ(ub, 2099999999.0 - 1e-6);
        // The three output arrays are optional, and leaving them out must not change the return
        // code.
        EXPECT_EQ(ZLMbasicpresolve(env_, lp_, nullptr, nullptr, nullptr), ZLMERR_PRESLV_INF);
    }
    {
        SCOPED_TRACE("empty problem");
        // The problem loaded above is freed and one without rows or columns takes its place in
        // lp_, the handle the next call reads.
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "e");
        EXPECT_EQ(ZLMbasicpresolve(env_, lp_, nullptr, nullptr, nullptr), 0);
    }
}

TEST_F(BasicPresolve, BadHandlesAreRefused) {
    double lb = 0;
    EXPECT_EQ(ZLMbasicpresolve(nullptr, lp_, &lb, nullptr, nullptr), ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(ZLMbasicpresolve(env_, nullptr, &lb, nullptr, nullptr), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(ZLMLbasicpresolve(env_, nullptr, &lb, nullptr, nullptr), ZLMERR_NO_PROBLEM);
}

// A chain x0 <= x1 <= ... <= x39 with x0 >= 1 needs one round per link:
// basic presolve runs 32 rounds whatever the pass parameter says, then goes
// on only while infinite bounds become finite.
TEST_F(BasicPresolve, RunsThirtyTwoRoundsWhateverThePassLimit) {
    const int n = 40;
    std::vector<double> a((n - 1) * n, 0.0), lb(n, 0.0), ub(n, 1e20), rhs(n - 1, 0.0);
    // Row i reads x_i - x_(i+1) <= 0, so a lower bound on x_i passes to x_(i+1) and the 1 on x0
    // has 39 links to travel.
    for (int i = 0; i + 1 < n; ++i) a[i * n + i] = 1, a[i * n + i + 1] = -1;
    lb[0] = 1;
    load(n - 1, n, a, lb, ub, rhs, std::string(n - 1, 'L'));
    // If basic presolve obeyed this limit, no link would move and out[32] below would still be 0.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREPASS, 0), 0);
    std::vector<double> out(n);
    ASSERT_EQ(ZLMbasicpresolve(env_, lp_, out.data(), nullptr, nullptr), 0);
    // Round k raises x_k; the records start from a full first round, so the
    // chain moves at least 32 links but not all 39.
    EXPECT_NEAR(out[32], 1, 1e-12);
    // The upper bounds stay infinite, and the lower bounds start from a finite 0, so no infinite
    // bound turns finite and nothing prolongs the rounds past 32. Giving the columns infinite
    // lower bounds here would let the chain run on.
    EXPECT_EQ(out[n - 1], 0);
}

TEST_F(BasicPresolve, TheCallersRoundingModeSurvivesAndWidthsAgree) {
    load(2, 3, {1, 1, 1, 1, -1, 0}, {0, 0, 0}, {10, 10, 10}, {3, 1}, "LG", "CIC");
    for (int mode : {0, 1}) {
        ASSERT_EQ(ZLMsetintparam(env_, 1155, mode), 0);
        std::vector<double> lb32(3), ub32(3), lbS(3), ubS(3), lbL(3), ubL(3);
        std::vector<int> r32(2), rS(2), rL(2);
        const int saved = std::fegetround();
        // A caller's mode other than the default is needed here: under round-to-nearest, a library
        // that simply reset the mode to the default would pass unnoticed.
        std::fesetround(FE_TOWARDZERO);
        const int st32 = ZLMbasicpresolve(env_, lp_, lb32.data(), ub32.data(), r32.data());
        EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
        const int stS = ZLMSbasicpresolve(env_, lp_, lbS.data(), ubS.data(), rS.data());
        const int stL = ZLMLbasicpresolve(env_, lp_, lbL.data(), ubL.data(), rL.data());
        // The early return for a missing problem has to leave the mode alone too.
        EXPECT_EQ(ZLMbasicpresolve(env_, nullptr, nullptr, nullptr, nullptr), ZLMERR_NO_PROBLEM);
        EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
        // Only EXPECT checks stand between the change of mode and this reset, so a failed one
        // cannot skip it and leave later tests rounding toward zero.
        std::fesetround(saved);
        EXPECT_EQ(st32, 0);
        EXPECT_EQ(stS, 0);
        EXPECT_EQ(stL, 0);
        // The three widths are compared without a tolerance: they must return the same doubles,
        // not merely close ones.
        EXPECT_EQ(lb32, lbS);
        EXPECT_EQ(lb32, lbL);
        EXPECT_EQ(ub32, ubS);
        EXPECT_EQ(ub32, ubL);
        EXPECT_EQ(r32, rS);
        EXPECT_EQ(r32, rL);
        // x + y + z <= 3 and x - y >= 1 with integer y: x >= 1, y <= 2.
        EXPECT_NEAR(lb32[0], 1, 1e-9);
        // From x >= 1 + y and y >= 0 comes x >= 1, and then x + y <= 3 leaves y <= 2. The integer
        // bound is rounded to a whole number and can be compared exactly, while the continuous one
        // needs a tolerance.
        EXPECT_EQ(ub32[1], 2);
    }
    // An infeasible problem leaves the mode alone as well.
    load(1, 1, {2}, {0}, {1}, {3}, "G", "B");
    // Parameter 1155 still holds 1 from the last pass of the loop, so this infeasible exit is
    // taken in the second mode.
    const int saved = std::fegetround();
    std::fesetround(FE_TOWARDZERO);
    EXPECT_EQ(ZLMbasicpresolve(env_, lp_, nullptr, nullptr, nullptr), ZLMERR_PRESLV_INF);
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    std::fesetround(saved);
}

// Random problems built around a known point (integer where the column is):
// in neither mode is the point cut off, nor any bound loosened.
TEST_F(BasicPresolve, RandomProblemsKeepTheirKnownPoint) {
    // The fixed seed makes a failing trial repeatable. Each draw shifts all later ones, so adding
    // or moving a draw changes every following problem.
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        const int m = 1 + static_cast<int>(rng() % 8), n = 1 + static_cast<int>(rng() % 8);
        std::vector<double> x(n), lb(n), ub(n), a(m * n, 0.0), rhs(m);
        std::string ctype(n, 'C'), sense(m, 'L');
        for (int j = 0; j < n; ++j) {
            const bool integer = rng() % 3 == 0;
            ctype[j] = integer ? 'I' : 'C';
            // Integer columns take values from -5 to 4. The bounds are whole numbers around the
            // value, each infinite in about a quarter of the cases: x = -2.3 with a draw of 0.5
            // gives the lower bound floor(-5.3) = -6.
            x[j] = integer ? std::floor(-5 + 10 * unit(rng)) : -5 + 10 * unit(rng);
            lb[j] = rng() % 4 == 0 ? -1e20 : std::floor(x[j] - 6 * unit(rng));
            ub[j] = rng() % 4 == 0 ? 1e20 : std::ceil(x[j] + 6 * unit(rng));
        }
        for (int i = 0; i < m; ++i) {
            double act = 0;
            for (int j = 0; j < n; ++j)
                if (rng() % 2 == 0) {
                    // Coefficients are multiples of 1/8, which binary holds exactly: 1.3 becomes
                    // round(10.4) / 8 = 1.25. A coefficient that rounds to zero is left out of the
                    // matrix by load.
                    a[i * n + j] = std::round((-4 + 8 * unit(rng)) * 8) / 8;
                    act += a[i * n + j] * x[j];
                }
            const int kind = static_cast<int>(rng() % 3);
            sense[i] = "LGE"[kind];
            // The side is set from the activity at x, so x satisfies the row whatever its sense.
            // The factor rng() % 2 removes the slack in half of the inequalities; the row is then
            // tight at x, where a bound rounded the wrong way would cut the point off.
            rhs[i] = kind == 0 ? act + 3 * unit(rng) * (rng() % 2) : kind == 1 ? act - 3 * unit(rng) * (rng() % 2) : act;
        }
        // Even trials drop the types and run as continuous problems. The same x still fits, since
        // whole values are allowed on continuous columns.
        const bool mip = trial % 2 == 1;
        load(m, n, a, lb, ub, rhs, sense, mip ? ctype : "");
        for (int mode : {0, 1}) {
            ASSERT_EQ(ZLMsetintparam(env_, 1155, mode), 0);
            std::vector<double> plb(n), pub(n);
            std::vector<int> rstat(m);
            ASSERT_EQ(ZLMbasicpresolve(env_, lp_, plb.data(), pub.data(), rstat.data()), 0)
                << "trial " << trial << " mode " << mode;
            for (int j = 0; j < n; ++j) {
                const double tol = 1e-9 * std::max(1.0, std::fabs(x[j]));
                EXPECT_LE(plb[j], x[j] + tol) << "trial " << trial << " mode " << mode << " col " << j;
                EXPECT_GE(pub[j], x[j] - tol) << "trial " << trial << " mode " << mode << " col " << j;
                // No tolerance here: a returned bound is either the original one or a tighter one.
                EXPECT_GE(plb[j], lb[j]) << "trial " << trial << " col " << j;
                EXPECT_LE(pub[j], ub[j]) << "trial " << trial << " col " << j;
            }
        }
    }
}

// Netlib models: the optimal solution of the original problem lies within
// the propagated bounds, and the rows found redundant hold at it.
TEST_F(BasicPresolve, NetlibOptimaStayWithinPropagatedBounds) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/netlib";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "needs ../shared/data/netlib";
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(dir))
        if (f.path().string().ends_with(".mps.gz")) files.push_back(f.path().string());
    // Directory iteration has no defined order, so sorting keeps the sequence of models the same
    // from run to run.
    std::sort(files.begin(), files.end());
    int tightened = 0, redundant = 0, solved = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
        // A model without an optimum is passed over here but not forgiven: solved then falls short
        // of files.size() and the check at the end fails.
        if (ZLMlpopt(env_, lp_) != 0 || ZLMgetstat(env_, lp_) != ZLM_STAT_OPTIMAL) continue;
        ++solved;
        const int n = ZLMgetnumcols(env_, lp_), m = ZLMgetnumrows(env_, lp_);
        std::vector<double> x(n), slack(m), lb(n), ub(n), rhs(m), rng(m, 0.0);
        std::vector<char> sense(m);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetslack(env_, lp_, slack.data(), 0, m - 1), 0);
        ZLMgetlb(env_, lp_, lb.data(), 0, n - 1);
        ZLMgetub(env_, lp_, ub.data(), 0, n - 1);
        ZLMgetrhs(env_, lp_, rhs.data(), 0, m - 1);
        ZLMgetsense(env_, lp_, sense.data(), 0, m - 1);
        ZLMgetrngval(env_, lp_, rng.data(), 0, m - 1);
        int nz = 0, surplus = 0;
        // Asked with no space, the call leaves surplus at minus the number of entries, which sizes
        // ind and val for the real call below.
        ZLMgetcols(env_, lp_, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
        std::vector<int> beg(n), ind(-surplus);
        std::vector<double> val(-surplus);
        ASSERT_EQ(ZLMgetcols(env_, lp_, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n - 1), 0);
        for (int mode : {0, 1}) {
            ASSERT_EQ(ZLMsetintparam(env_, 1155, mode), 0);
            std::vector<double> plb(n), pub(n);
            std::vector<int> rstat(m);
            ASSERT_EQ(ZLMbasicpresolve(env_, lp_, plb.data(), pub.data(), rstat.data()), 0);
            for (int j = 0; j < n; ++j) {
                // Here x comes from a solve and meets its rows only within the solver's
                // tolerances, so the margin is wider than the 1e-9 used for constructed points.
                const double tol = 1e-6 * std::max(1.0, std::fabs(x[j]));
                EXPECT_LE(plb[j], x[j] + tol) << "mode " << mode << " col " << j;
                EXPECT_GE(pub[j], x[j] - tol) << "mode " << mode << " col " << j;
                EXPECT_GE(plb[j], lb[j]) << "col " << j;
                EXPECT_LE(pub[j], ub[j]) << "col " << j;
                // Counting in one mode only keeps a column from being counted twice per model. The
                // minimum counts at the end stop the test from passing on bounds that did not
                // move.
                if (mode == 1 && (plb[j] > lb[j] || pub[j] < ub[j])) ++tightened;
            }
            // A row found redundant is implied by the propagated bounds.
            std::vector<long double> lo_act(m, 0), hi_act(m, 0), scale(m, 1);
            for (int j = 0; j < n; ++j)
                for (int k = beg[j]; k < (j + 1 < n ? beg[j + 1] : nz); ++k) {
                    const long double a = val[k];
                    // A negative coefficient swaps the roles of the bounds: a = -2 on [1, 3] has
                    // its top at -2 and its bottom at -6.
                    const long double top = a > 0 ? pub[j] : plb[j], bottom = a > 0 ? plb[j] : pub[j];
                    lo_act[ind[k]] += a * bottom;
                    hi_act[ind[k]] += a * top;
                    // The tolerance grows with the sizes summed, not with the sum, because large
                    // terms that cancel leave rounding errors of their own size.
                    scale[ind[k]] += std::fabs(a * top) + std::fabs(a * bottom);
                }
            for (int i = 0; i < m; ++i) {
                if (!rstat[i]) continue;
                if (mode == 1) ++redundant;
                const long double tol = 1e-9L * scale[i];
                double lo = rhs[i], hi = rhs[i];
                if (sense[i] == 'L') lo = -1e300;
                if (sense[i] == 'G') hi = 1e300;
                // A range value of either sign spans the interval between rhs and rhs + rng. With
                // rhs = 4 and rng = -3 the row allows [1, 4]; an 'E' row keeps lo = hi = rhs.
                if (sense[i] == 'R') (rng[i] >= 0 ? hi : lo) = rhs[i] + rng[i];
                EXPECT_GE(lo_act[i], lo - tol) << "mode " << mode << " row " << i;
                EXPECT_LE(hi_act[i], hi + tol) << "mode " << mode << " row " << i;
            }
        }
    }
    EXPECT_EQ(solved, static_cast<int>(files.size()));
    // Propagation has something to do on these models.
    EXPECT_GT(tightened, 1000);
    EXPECT_GT(redundant, 100);
}

}  // namespace
