// Clique rows: the exact rule on the cases that pin it, in place and in list
// mode, against brute-force enumeration, and through the engine, where rows
// marked in the range array take this rule instead of the general one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/mip_solve_state.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "prop_harness.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::proptest {
namespace {

// A clique-row set holding row `row` of mip, whose binaries are its entries
// but the last (in row-view order) with the given complement flags.
struct OneRowSet {
    OneRowSet(zlmenv* env, const TinyMip& mip, int row, const std::vector<int>& complemented, bool exactly_one)
        : env_(env) {
        const Row& r = mip.rows[row];
        const int nb = static_cast<int>(r.cols.size()) - 1;
        EXPECT_EQ(mpre_clqrow_create(env, &set, mip.n(), static_cast<int>(mip.rows.size()), 1, nb), 0);
        for (int i = 0; i < set->nrows; ++i) set->row_pos[i] = -1;
        set->rows[0] = row;
        set->row_pos[row] = 0;
        set->sign_start[0] = 0;
        double offset = 0;
        bool plain = true, compl_all = true, positive = true, negative = true;
        for (int k = 0; k < nb; ++k) {
            const bool cpl = complemented[k] != 0;
            const double a = r.vals[k];
            set->signs[k] = cpl ? 1 : 0;
            if (cpl) offset += a;
            plain = plain && !cpl;
            compl_all = compl_all && cpl;
            const bool lit_positive = cpl ? a <= 0 : a > 0;
            positive = positive && lit_positive;
            negative = negative && !lit_positive;
        }
        std::uint8_t f = 0;
        if (r.sense != 'G') f |= kClqRowLess;
        if (r.sense != 'L') f |= kClqRowGreater;
        if (exactly_one) f |= kClqRowExactlyOne;
        if (plain) f |= kClqRowAllPlain;
        if (compl_all) f |= kClqRowAllComplemented;
        if (positive) f |= kClqRowPositive;
        if (negative) f |= kClqRowNegative;
        set->flags[0] = f;
        set->offset[0] = offset;
    }
    ~OneRowSet() { mpre_clqrow_free(env_, &set); }
    zlmenv* env_;
    clique_row_set* set = nullptr;
};

// The rows in row-view layout exactly as given (the tests list binaries by
// decreasing magnitude, the trailing column last).
struct Layout {
    explicit Layout(const TinyMip& mip) : types(mip.types) {
        for (const Row& r : mip.rows) {
            begin.push_back(static_cast<std::int64_t>(col.size()));
            col.insert(col.end(), r.cols.begin(), r.cols.end());
            val.insert(val.end(), r.vals.begin(), r.vals.end());
            end.push_back(static_cast<std::int64_t>(col.size()));
            rhs.push_back(r.rhs);
        }
    }
    clqrow_rows rows(const double* lattice = nullptr) const {
        return clqrow_rows{begin.data(), end.data(), col.data(), val.data(), rhs.data(), types.c_str(), lattice};
    }
    std::vector<std::int64_t> begin, end;
    std::vector<std::int32_t> col;
    std::vector<double> val, rhs;
    std::string types;
};

TinyMip example(double ylo, double yup) {
    return TinyMip{"BBBBBI", {0, 0, 0, 0, 0, ylo}, {1, 1, 1, 1, 1, yup},
                   {Row{{0, 1, 2, 3, 4, 5}, {10, 7, 5, 3, 2, -1}, 'E', 0}}};
}

using CliqueRows = PropTest;

TEST_F(CliqueRows, TheGradedEqualityPinsItsTrailingColumn) {
    struct Case {
        const char* what;
        double yup;
        bool exactly_one;
        int infeasible;
        double ylo_after;
    };
    const Case cases[] = {
        {"y in [0, 6], exactly one", 6, true, 0, 2},
        {"y in [0, 1], exactly one", 1, true, 1, 0},
        {"y in [0, 6], at most one", 6, false, 0, 0},
    };
    for (const Case& c : cases) {
        const TinyMip mip = example(0, c.yup);
        OneRowSet s(env(), mip, 0, {0, 0, 0, 0, 0}, c.exactly_one);
        EXPECT_EQ(s.set->flags[0], c.exactly_one ? 1 | 2 | 4 | 8 | 32 : 1 | 2 | 8 | 32);
        const Layout l(mip);
        const clqrow_rows rows = l.rows();
        std::vector<double> lo(mip.lb), up(mip.ub);
        int infeasible = -1;
        mpre_clqrow_propagate_row_inplace(s.set, &rows, 0, 1, 1, lo.data(), up.data(), &infeasible, nullptr);
        EXPECT_EQ(infeasible, c.infeasible) << c.what;
        if (c.infeasible) continue;
        EXPECT_EQ(up, (std::vector<double>{0, 0, 1, 1, 1, c.yup})) << c.what;
        EXPECT_EQ(lo[5], c.ylo_after) << c.what;
        // List mode: the same fixings as entries, bounds untouched.
        std::vector<double> lo2(mip.lb), up2(mip.ub);
        std::vector<std::int32_t> fixes(mip.n() + 2, -7);
        std::int32_t count = -1, y = -1;
        double ylo = 0, yup = 0;
        mpre_clqrow_propagate_row(s.set, &rows, lo2.data(), up2.data(), 0, 1, 1, fixes.data(), &count, &y, &ylo, &yup,
                                  &infeasible, nullptr);
        EXPECT_EQ(lo2, mip.lb);
        EXPECT_EQ(up2, mip.ub);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(fixes[0], 0);
        EXPECT_EQ(fixes[1], 1);
        EXPECT_EQ(y, 5);
        EXPECT_EQ(ylo, c.ylo_after);
    }
}

TEST_F(CliqueRows, ComplementedLiteralsAskForOnesAndLatticesRound) {
    // -10 x0 + 7 x1 + 5 x2 + 3 x3 + 2 x4 - y = -10 with x0 complemented: the
    // literal 1 - x0 carries 10, so y <= 6 sets x0 to 1.
    TinyMip mip{"BBBBBI", {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 6},
                {Row{{0, 1, 2, 3, 4, 5}, {-10, 7, 5, 3, 2, -1}, 'E', -10}}};
    OneRowSet s(env(), mip, 0, {1, 0, 0, 0, 0}, true);
    const Layout l(mip);
    const clqrow_rows rows = l.rows();
    std::vector<std::int32_t> fixes(mip.n() + 2);
    std::int32_t count = 0, y = -1;
    double ylo = 0, yup = 0;
    int infeasible = -1;
    mpre_clqrow_propagate_row(s.set, &rows, mip.lb.data(), mip.ub.data(), 0, 1, 1, fixes.data(), &count, &y, &ylo, &yup,
                              &infeasible, nullptr);
    EXPECT_EQ(infeasible, 0);
    ASSERT_GE(count, 1);
    EXPECT_EQ(fixes[0], mip.n() + 0);

    // A continuous trailing column on the lattice 0.25 + 0.5 k: the bound
    // 1.9 becomes 1.75.
    TinyMip lat{"BBBBBC", {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 10},
                {Row{{0, 1, 2, 3, 4, 5}, {1.9, 1.5, 1.2, 1.1, 1.0, -1}, 'E', 0}}};
    OneRowSet ls(env(), lat, 0, {0, 0, 0, 0, 0}, false);
    const Layout ll(lat);
    std::vector<double> lattice(2 * lat.n(), 0.0);
    lattice[10] = 0.5;
    lattice[11] = 0.25;
    const clqrow_rows lrows = ll.rows(lattice.data());
    std::vector<double> lo(lat.lb), up(lat.ub);
    mpre_clqrow_propagate_row_inplace(ls.set, &lrows, 0, 1, 1, lo.data(), up.data(), &infeasible, nullptr);
    EXPECT_EQ(infeasible, 0);
    EXPECT_DOUBLE_EQ(up[5], 1.75);
}

// 10 x0 + 7 x1 + 5 x2 + 3 x3 + 2 x4 - y = 0, at most one literal 1, y
// continuous with its lower bound a hair over 10: x0 = 1 holds the row at
// y's lower bound within the tolerance, so y <= 10 is no bound to take (it
// crossed y's bounds by 5e-7, and the root read the crossing as a proof of
// infeasibility). A bound past y's lower one by more than the tolerance is
// a proof still.
TEST_F(CliqueRows, ABoundPastTheOtherWithinTheToleranceProvesNothing) {
    struct Case {
        const char* what;
        double ylo;
        int infeasible;
    };
    const Case cases[] = {
        {"5e-7 over 10", 10 + 5e-7, 0},
        {"1e-4 over 10", 10 + 1e-4, 1},
    };
    for (const Case& c : cases) {
        TinyMip mip = example(c.ylo, 20);
        mip.types[5] = 'C';
        OneRowSet s(env(), mip, 0, {0, 0, 0, 0, 0}, false);
        const Layout l(mip);
        const clqrow_rows rows = l.rows();
        std::vector<double> lo(mip.lb), up(mip.ub);
        int infeasible = -1;
        mpre_clqrow_propagate_row_inplace(s.set, &rows, 0, 1, 1, lo.data(), up.data(), &infeasible, nullptr);
        EXPECT_EQ(infeasible, c.infeasible) << c.what;
        if (c.infeasible) continue;
        for (int j = 0; j < mip.n(); ++j) EXPECT_LE(lo[j], up[j]) << c.what << ", column " << j;
        // x0 = 1 at y's lower bound is still a point of the bounds.
        EXPECT_EQ(up[0], 1.0) << c.what;
        EXPECT_EQ(lo[5], c.ylo) << c.what;
    }
}

// The same row through a whole solve: the root's clique steps, presolve
// off and with it, heuristics off and on. The model holds only at x0 = 1,
// y = 10 + 5e-7 (the row missed by 5e-7): with presolve and heuristics
// off it was called infeasible.
TEST(CliqueRowsSolve, ARowHeldWithinItsToleranceIsNoInfeasibility) {
    for (const int presolve : {0, 1}) {
        for (const int heuristics : {-1, 0}) {
            SCOPED_TRACE("presolve " + std::to_string(presolve) + ", heuristic frequency " +
                         std::to_string(heuristics));
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ASSERT_EQ(status, 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
            ZLMsetintparam(env, ZLM_PARAM_PREIND, presolve);
            ZLMsetlongparam(env, ZLM_PARAM_HEURFREQ, heuristics);
            ZLMLPptr lp = ZLMcreateprob(env, &status, "clique row");
            const double obj[] = {0.1, 0.1, 0.1, 0.1, 0.1, 1};
            const double lb[] = {0, 0, 0, 0, 0, 10 + 5e-7}, ub[] = {1, 1, 1, 1, 1, 100};
            ASSERT_EQ(ZLMnewcols(env, lp, 6, obj, lb, ub, "BBBBBC", nullptr), 0);
            const double rhs[] = {1, 0};
            const char sense[] = {'L', 'E'};
            const int beg[] = {0, 5};
            const int ind[] = {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 5};
            const double val[] = {1, 1, 1, 1, 1, 10, 7, 5, 3, 2, -1};
            ASSERT_EQ(ZLMaddrows(env, lp, 0, 2, 11, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
            ASSERT_EQ(ZLMmipopt(env, lp), 0);
            EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
            double z = 0;
            std::vector<double> x(6);
            ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
            ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 5), 0);
            EXPECT_NEAR(z, 10.1 + 5e-7, 1e-9);
            EXPECT_NEAR(x[0], 1, 1e-9);
            EXPECT_NEAR(x[5], 10 + 5e-7, 1e-9);
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
}

TEST_F(CliqueRows, PresenceAndRootPass) {
    mip_solve_state state{};
    EXPECT_EQ(mpre_clqrow_present(&state), 0);
    clique_row_set* empty = nullptr;
    ASSERT_EQ(mpre_clqrow_create(env(), &empty, 4, 2, 0, 0), 0);
    state.clique_rows.owned = state.clique_rows.current = empty;
    EXPECT_EQ(mpre_clqrow_present(&state), 0);
    mpre_clqrow_free(env(), &empty);
    // A clone is a copy of every array.
    const TinyMip mip = example(0, 6);
    OneRowSet s(env(), mip, 0, {0, 0, 0, 0, 0}, true);
    clique_row_set* copy = nullptr;
    ASSERT_EQ(mpre_clqrow_clone(env(), &copy, s.set), 0);
    EXPECT_EQ(copy->flags[0], s.set->flags[0]);
    EXPECT_EQ(copy->row_pos[0], 0);
    EXPECT_EQ(copy->nsigns, 5);
    state.clique_rows.owned = state.clique_rows.current = copy;
    EXPECT_EQ(mpre_clqrow_present(&state), 1);
    mpre_clqrow_free(env(), &copy);
}

// Random clique rows: n binaries in one clique (an explicit packing or
// partitioning row of their literals), a trailing integer y, random sides.
TEST_F(CliqueRows, ExactRuleNeverCutsOffAFeasiblePoint) {
    std::mt19937 rng(84);
    int fixes_seen = 0, infeasible_seen = 0;
    for (int round = 0; round < 1500; ++round) {
        const int nb = 5;
        std::vector<double> a(nb);
        for (double& v : a) v = static_cast<double>(static_cast<int>(rng() % 9) - 4);
        std::sort(a.begin(), a.end(), [](double p, double q) { return std::fabs(p) > std::fabs(q); });
        std::vector<int> cpl(nb);
        for (int& c : cpl) c = rng() % 3 == 0;
        const double c = rng() % 2 ? 1 : -1;
        const bool exactly_one = rng() % 2;
        TinyMip mip;
        mip.types = "BBBBBI";
        mip.lb.assign(6, 0);
        mip.ub.assign(6, 1);
        mip.lb[5] = -static_cast<double>(rng() % 6);
        mip.ub[5] = static_cast<double>(rng() % 6);
        Row r{{0, 1, 2, 3, 4, 5}, {a[0], a[1], a[2], a[3], a[4], c}, "LGE"[rng() % 3],
              static_cast<double>(static_cast<int>(rng() % 9) - 4)};
        mip.rows.push_back(r);
        Row clique{{}, {}, exactly_one ? 'E' : 'L', 1};
        for (int k = 0; k < nb; ++k) {
            clique.cols.push_back(k);
            clique.vals.push_back(cpl[k] ? -1 : 1);
            clique.rhs -= cpl[k];
        }
        mip.rows.push_back(clique);
        // The clique must hold at the start; fix some binaries at random.
        std::vector<double> lo(mip.lb), up(mip.ub);
        for (int k = 0; k < nb; ++k)
            if (rng() % 4 == 0) (rng() % 2 ? lo[k] : up[k]) = rng() % 2 ? 1 : 0;
        for (int k = 0; k < nb; ++k)
            if (lo[k] > up[k]) lo[k] = up[k];
        const auto feasible = mip.points(lo, up);
        OneRowSet s(env(), mip, 0, cpl, exactly_one);
        const Layout l(mip);
        const clqrow_rows rows = l.rows();
        int infeasible = 0;
        mpre_clqrow_propagate_row_inplace(s.set, &rows, 0, 1, 1, lo.data(), up.data(), &infeasible, nullptr);
        if (infeasible) {
            ++infeasible_seen;
            EXPECT_TRUE(feasible.empty()) << "round " << round;
            continue;
        }
        for (const auto& x : feasible)
            for (int j = 0; j < mip.n(); ++j) {
                ASSERT_GE(x[j], lo[j] - 1e-9) << "round " << round << " column " << j;
                ASSERT_LE(x[j], up[j] + 1e-9) << "round " << round << " column " << j;
            }
        for (int j = 0; j < mip.n(); ++j) fixes_seen += lo[j] != mip.lb[j] || up[j] != mip.ub[j];
    }
    EXPECT_GT(fixes_seen, 300);
    EXPECT_GT(infeasible_seen, 50);
}

TEST_F(CliqueRows, TheEngineAppliesTheFixListOfMarkedRows) {
    // The example row with a row range marked 1e76: the engine takes the
    // clique-row rule (which bounds y from below), not the general one.
    TinyMip mip = example(0, 6);
    mip.rows.push_back(Row{{0, 1, 2, 3, 4}, {1, 1, 1, 1, 1}, 'E', 1});
    OneRowSet s(env(), mip, 0, {0, 0, 0, 0, 0}, true);
    ViewBuilder b(env(), mip);
    b.ranges()[0] = kCliqueRowRange;
    std::vector<double> lo(mip.lb), up(mip.ub);
    prop_view v = b.view(lo, up);
    v.clique_rows = s.set;
    std::vector<std::int32_t> lm(mip.n(), 0), um(mip.n(), 0);
    std::int64_t changes = 0;
    const int infeasible = mpre_propagate_bounds(env(), nullptr, b.workspace(), &v, 3, 0, 1, 0, 0, nullptr, nullptr,
                                                 0, lm.data(), um.data(), &changes, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(infeasible, 0);
    EXPECT_EQ(up[0], 0);
    EXPECT_EQ(up[1], 0);
    EXPECT_EQ(um[0], 1);
    EXPECT_EQ(lo[5], 2);
    EXPECT_EQ(v.clique_fix_scratch, nullptr);  // the engine's scratch is detached again
}

}  // namespace
}  // namespace zelmo::proptest
