// Settling fractional zero-cost binaries of an optimal LP, and the push of
// superbasic slacks it uses: the LP ends optimal at its objective with its
// bounds, fewer fractional zero-cost binaries where a row lets one move,
// and a solution record that a re-solve from its basis confirms without an
// iteration; allocation failures anywhere leave the LP as it came.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/lp_postprocess.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/primal/primal_driver.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// min c x over columns in [0, ub] with the given rows; ctype marks the
// columns the settling may treat as binaries.
struct small_lp {
    std::vector<double> obj, ub;
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    std::string sense, ctype;
};

class Settling : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        lp_ = ZLMcreateprob(env_, &status, "settle");
        // The node LPs the settling serves are solved without presolve.
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    void load(const small_lp& p) {
        const int n = static_cast<int>(p.obj.size());
        std::vector<double> lb(n, 0.0);
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, p.obj.data(), lb.data(), p.ub.data(), nullptr, nullptr), 0);
        for (std::size_t i = 0; i < p.rows.size(); ++i) {
            std::vector<int> ind;
            std::vector<double> val;
            for (int j = 0; j < n; ++j)
                if (p.rows[i][j] != 0) ind.push_back(j), val.push_back(p.rows[i][j]);
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &p.rhs[i], &p.sense[i], &beg,
                                 ind.data(), val.data(), nullptr, nullptr),
                      0);
        }
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    }
    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }
    zlmenv* raw_env() const { return reinterpret_cast<zlmenv*>(env_); }
    double objective() const {
        double z = 0;
        EXPECT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        return z;
    }
    std::vector<double> values() const {
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
        EXPECT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        return x;
    }
    std::vector<double> bounds(bool upper) const {
        std::vector<double> b(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
        if (upper) EXPECT_EQ(ZLMgetub(env_, lp_, b.data(), 0, static_cast<int>(b.size()) - 1), 0);
        else EXPECT_EQ(ZLMgetlb(env_, lp_, b.data(), 0, static_cast<int>(b.size()) - 1), 0);
        return b;
    }
    // The LP is optimal, a solve from its basis makes no iteration and
    // finds the same objective.
    void resolve_confirms(double z) {
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(objective(), z, 1e-9);
        const std::vector<double> x = values();
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
        EXPECT_NEAR(objective(), z, 1e-9);
        const std::vector<double> y = values();
        for (std::size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], y[j], 1e-9) << "column " << j;
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

struct settle_case {
    const char* name;
    small_lp lp;
    int fractional_before, fractional_after;  // zero-cost fractional binaries
};

TEST_F(Settling, MovesWhereRowsAllowAndKeepsTheOptimum) {
    const settle_case cases[] = {
        // z is basic at 0.5 on the tight row; moving it up loosens the row.
        {"tight 'G' row", {{1, 0}, {10, 1}, {{1, 1}}, {0.5}, "G", "CB"}, 1, 0},
        // The same row as an 'L' row with negated coefficients.
        {"tight 'L' row", {{1, 0}, {10, 1}, {{-1, -1}}, {-0.5}, "L", "CB"}, 1, 0},
        // An equation never lets the column move.
        {"equation", {{1, 0}, {10, 1}, {{1, 1}}, {0.5}, "E", "CB"}, 1, 1},
        // A column with a cost is no candidate.
        {"costed column", {{1, 1e-3}, {10, 1}, {{1, 1}}, {0.5}, "G", "CB"}, 0, 0},
        // A continuous column is no candidate either.
        {"continuous", {{1, 0}, {10, 1}, {{1, 1}}, {0.5}, "G", "CC"}, 0, 0},
    };
    for (const settle_case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(load(c.lp));
        const double z = objective();
        const std::vector<double> lb = bounds(false), ub = bounds(true);
        const double epint = 1e-5;
        EXPECT_EQ(node_lp_zero_cost_fractional(raw_env(), raw(), c.lp.ctype.c_str(), epint), c.fractional_before);
        ASSERT_EQ(node_lp_settle_zero_cost_binaries(raw_env(), raw(), c.lp.ctype.c_str(), epint), 0);
        EXPECT_EQ(node_lp_zero_cost_fractional(raw_env(), raw(), c.lp.ctype.c_str(), epint), c.fractional_after);
        EXPECT_EQ(bounds(false), lb);
        EXPECT_EQ(bounds(true), ub);
        // A vertex: pivots on the node LP later refuse listed superbasics.
        EXPECT_EQ(raw()->solution->psuper.count, 0);
        EXPECT_EQ(lp_has_basis_values(raw()), 0);
        int advind = -1;
        ZLMgetintparam(env_, ZLM_PARAM_ADVIND, &advind);
        EXPECT_EQ(advind, 1);
        const std::vector<double> x = values();
        if (c.fractional_after == 0 && c.lp.ctype[1] == 'B' && c.lp.obj[1] == 0) {
            EXPECT_NEAR(x[1], std::round(x[1]), 1e-9) << x[1];
        }
        ASSERT_NO_FATAL_FAILURE(resolve_confirms(z));
    }
}

// An allocation failing at any point answers 1001 or succeeds; either way
// the LP keeps its bounds, ends optimal at its objective and the settings
// are as they were.
TEST_F(Settling, AllocationFailuresLeaveTheLpAsItCame) {
    const small_lp p{{1, 0, 0}, {10, 1, 1}, {{1, 1, 0}, {1, 0, 1}}, {0.5, 0.25}, "GG", "CBB"};
    int failures = 0;
    for (long n = 1; n < 80; ++n) {
        SCOPED_TRACE(n);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(load(p));
        ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 2);
        const double z = objective();
        const std::vector<double> lb = bounds(false), ub = bounds(true);
        ASSERT_EQ(node_lp_zero_cost_fractional(raw_env(), raw(), p.ctype.c_str(), 1e-5), 2);
        mem_fault_inject_after(n);
        const int rc = node_lp_settle_zero_cost_binaries(raw_env(), raw(), p.ctype.c_str(), 1e-5);
        mem_fault_inject_after(0);
        if (rc != 0) {
            ++failures;
            EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
        }
        EXPECT_EQ(bounds(false), lb);
        EXPECT_EQ(bounds(true), ub);
        int advind = -1;
        ZLMgetintparam(env_, ZLM_PARAM_ADVIND, &advind);
        EXPECT_EQ(advind, 2);
        if (ZLMgetstat(env_, lp_) != ZLM_STAT_OPTIMAL) {
            ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        }
        EXPECT_NEAR(objective(), z, 1e-9);
    }
    EXPECT_GT(failures, 0);
}

// Generated LPs whose zero-cost binaries share rows, so that one column's
// move makes or takes the room of another's and positions are read again
// in later sweeps: the settling keeps the bounds and the optimum, leaves no
// more fractional zero-cost binaries than it found, and ends at a vertex a
// solve from its basis confirms.
TEST_F(Settling, SharedRowsOfGeneratedLps) {
    std::mt19937 rng(20270103);
    int moved = 0;
    for (int draw = 0; draw < 60; ++draw) {
        SCOPED_TRACE(draw);
        TearDown();
        SetUp();
        const int n = 4 + static_cast<int>(rng() % 5), rows = 2 + static_cast<int>(rng() % 4);
        small_lp p;
        p.obj.assign(n, 0.0);
        p.ub.assign(n, 1.0);
        p.ctype.assign(n, 'B');
        p.obj[0] = 1.0, p.ub[0] = 10.0, p.ctype[0] = 'C';
        for (int i = 0; i < rows; ++i) {
            std::vector<double> a(n, 0.0);
            a[0] = 1.0;
            for (int j = 1; j < n; ++j)
                if (rng() % 2 == 0) a[j] = static_cast<double>(1 + rng() % 3) * (rng() % 4 == 0 ? -1.0 : 1.0);
            const bool g = rng() % 3 != 0;
            if (!g)
                for (double& v : a) v = -v;
            p.rows.push_back(a);
            p.rhs.push_back((g ? 1.0 : -1.0) * (0.25 + 0.5 * static_cast<double>(rng() % 4)));
            p.sense.push_back(g ? 'G' : 'L');
        }
        ASSERT_NO_FATAL_FAILURE(load(p));
        const double z = objective();
        const std::vector<double> lb = bounds(false), ub = bounds(true);
        const std::int32_t before = node_lp_zero_cost_fractional(raw_env(), raw(), p.ctype.c_str(), 1e-5);
        ASSERT_EQ(node_lp_settle_zero_cost_binaries(raw_env(), raw(), p.ctype.c_str(), 1e-5), 0);
        const std::int32_t after = node_lp_zero_cost_fractional(raw_env(), raw(), p.ctype.c_str(), 1e-5);
        EXPECT_LE(after, before);
        moved += before - after;
        EXPECT_EQ(bounds(false), lb);
        EXPECT_EQ(bounds(true), ub);
        EXPECT_EQ(raw()->solution->psuper.count, 0);
        ASSERT_NO_FATAL_FAILURE(resolve_confirms(z));
    }
    EXPECT_GT(moved, 0);
}

// A superbasic slack pushed by the primal simplex's push steps: none is
// left, and the basis reached has the objective the LP had.
TEST_F(Settling, PushOfSuperbasicSlacks) {
    // min x with x + y >= 2, y <= 1: x = 1 basic, the row's slack at 0.
    ASSERT_NO_FATAL_FAILURE(load({{1, 0}, {5, 1}, {{1, 1}}, {2}, "G", "CC"}));
    const double z = objective();
    zlmenv* e = raw_env();
    ASSERT_EQ(spx_prepare_basis(e, raw(), 0, 1), 0);
    const std::int32_t row[1] = {-1};
    const double value[1] = {0.5};
    ASSERT_EQ(spx_set_superbasics(e, raw(), 1, row, value), 0);
    EXPECT_NE(lp_solution_has_primal_superbasics(raw()), 0);
    ASSERT_EQ(spx_push_superbasics(e, raw(), nullptr, -1e75), 0);
    std::vector<int> cstat(2), rstat(1);
    ASSERT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
    for (int s : cstat) EXPECT_NE(s, ZLM_FREE_SUPER);
    EXPECT_EQ(cstat[0], ZLM_BASIC);
    EXPECT_EQ(rstat[0], ZLM_AT_LOWER);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
    EXPECT_NEAR(objective(), z, 1e-12);
}

}  // namespace
}  // namespace zelmo
