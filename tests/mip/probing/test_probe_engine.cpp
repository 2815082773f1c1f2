// The probe propagation engine and the change lists: single bound changes
// at their edges, the propagation rules, and random probe-and-undo
// sequences checked against activities recomputed from scratch.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "probe_harness.hpp"

namespace zelmo::probetest {
namespace {

using proptest::PropTest;
using proptest::Row;
using proptest::Sos;

class ProbeEngine : public PropTest {};

// The activities of every row recomputed over the bench's bounds.
void expect_activities_match(ProbeBench& b, const TinyMip& mip) {
    const double* lb = b.lb().data();
    const double* ub = b.ub().data();
    for (std::size_t r = 0; r < mip.rows.size(); ++r) {
        double lo = 0, hi = 0;
        int lo_inf = 0, hi_inf = 0;
        const Row& row = mip.rows[r];
        for (std::size_t k = 0; k < row.cols.size(); ++k) {
            const double a = row.vals[k];
            const int j = row.cols[k];
            const double for_min = a > 0 ? lb[j] : ub[j], for_max = a > 0 ? ub[j] : lb[j];
            if (std::fabs(for_min) >= 1e20) ++lo_inf;
            else lo += a * for_min;
            if (std::fabs(for_max) >= 1e20) ++hi_inf;
            else hi += a * for_max;
        }
        EXPECT_EQ(b.min_inf()[r], lo_inf) << "row " << r;
        EXPECT_EQ(b.max_inf()[r], hi_inf) << "row " << r;
        EXPECT_NEAR(b.min_act()[r], lo, 1e-9 * (1 + std::fabs(lo))) << "row " << r;
        EXPECT_NEAR(b.max_act()[r], hi, 1e-9 * (1 + std::fabs(hi))) << "row " << r;
    }
}

TEST_F(ProbeEngine, RandomProbesAndUndoMatchRecomputedActivities) {
    std::mt19937 rng(11);
    for (int model = 0; model < 20; ++model) {
        SCOPED_TRACE(model);
        TinyMip mip;
        const int n = 8;
        for (int j = 0; j < n; ++j) {
            const int kind = static_cast<int>(rng() % 3);
            mip.types.push_back(kind == 0 ? 'B' : kind == 1 ? 'I' : 'C');
            mip.lb.push_back(kind == 0 ? 0.0 : rng() % 4 == 0 ? -1e20 : -3.0);
            mip.ub.push_back(kind == 0 ? 1.0 : rng() % 4 == 0 ? 1e20 : 5.0);
        }
        for (int r = 0; r < 6; ++r) {
            Row row;
            for (int j = 0; j < n; ++j)
                if (rng() % 2 == 0) {
                    row.cols.push_back(j);
                    row.vals.push_back(static_cast<double>(static_cast<int>(rng() % 9) - 4) + 0.5);
                }
            row.sense = "LGE"[rng() % 3];
            row.rhs = static_cast<double>(static_cast<int>(rng() % 7) - 2);
            mip.rows.push_back(row);
        }
        ProbeBench b(env(), mip);
        const std::vector<double> lb0 = b.lb(), ub0 = b.ub();
        const std::vector<double> min0 = b.min_act(), max0 = b.max_act();
        const std::vector<std::int32_t> mininf0 = b.min_inf(), maxinf0 = b.max_inf();
        for (int probe = 0; probe < 10; ++probe) {
            probe_context* c = b.ctx();
            probe_reset_logs(c);
            int bad = 0;
            for (int step = 0; step < 3 && bad == 0; ++step) {
                const int j = static_cast<int>(rng() % n);
                const bool raise = rng() % 2 == 0;
                const double l = b.lb()[j], u = b.ub()[j];
                const double lo = l > -1e20 ? l : -6.0, hi = u < 1e20 ? u : 6.0;
                double x = lo + (hi - lo) * (rng() % 5) / 4.0;
                if (mip.types[j] != 'C') x = std::round(x);
                probe_set_bound(c, b.rows(), b.lits(), j, raise ? 'L' : 'U', &bad, x, nullptr, nullptr);
                if (bad == 0) probe_propagate(c, b.rows(), b.lits(), &bad, nullptr, nullptr);
            }
            if (bad == 0) expect_activities_match(b, mip);
            EXPECT_EQ(b.rows()->queued, 0);
            EXPECT_EQ(b.lits()->queued, 0);
            probe_undo(c);
            EXPECT_EQ(b.lb(), lb0);
            EXPECT_EQ(b.ub(), ub0);
            EXPECT_EQ(b.min_inf(), mininf0);
            EXPECT_EQ(b.max_inf(), maxinf0);
            for (std::size_t r = 0; r < min0.size(); ++r) {
                EXPECT_NEAR(b.min_act()[r], min0[r], 1e-9 * (1 + std::fabs(min0[r])));
                EXPECT_NEAR(b.max_act()[r], max0[r], 1e-9 * (1 + std::fabs(max0[r])));
            }
        }
    }
}

// One bound change at its edges: (column types and bounds, the change, the
// bound expected, whether anything is logged, whether it contradicts).
TEST_F(ProbeEngine, SingleBoundChangesAtTheirEdges) {
    struct Case {
        const char* name;
        char type;
        double lb, ub;
        char kind;
        double x;
        bool lattice;
        double expected;
        int logged;
        int infeasible;
    };
    const Case cases[] = {
        {"within 1e-6 above the upper bound", 'C', 0, 4, 'L', 4 + 5e-7, false, 4, 1, 0},
        {"below 1e-10 is nothing", 'C', 0, 4, 'L', 5e-11, false, 0, 0, 0},
        {"onto the lattice 1 + 3k", 'I', 0, 20, 'L', 5.2, true, 7, 1, 0},
        {"down onto the lattice", 'I', 0, 20, 'U', 12.5, true, 10, 1, 0},
        {"crossing the bounds", 'C', 0, 4, 'L', 4.1, false, 4.1, 1, 1},
        {"an infinite lower bound raised", 'C', -1e20, 4, 'L', -2, false, -2, 1, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        TinyMip mip;
        mip.types = std::string(1, t.type) + "C";
        mip.lb = {t.lb, 0};
        mip.ub = {t.ub, 10};
        mip.rows = {Row{{0, 1}, {1, 1}, 'L', 100}};
        ProbeBench b(env(), mip);
        if (t.lattice) b.set_lattice({3, 1, 0, 0});
        int bad = 0;
        probe_set_bound(b.ctx(), b.rows(), b.lits(), 0, t.kind, &bad, t.x, nullptr, nullptr);
        EXPECT_DOUBLE_EQ(t.kind == 'L' ? b.lb()[0] : b.ub()[0], t.logged ? t.expected : (t.kind == 'L' ? t.lb : t.ub));
        EXPECT_EQ((t.kind == 'L' ? b.logs()[0] : b.logs()[2]).count, t.logged);
        EXPECT_EQ(bad, t.infeasible);
        if (bad == 0) expect_activities_match(b, mip);
    }
}

// Propagation outcomes: a fixed row within or beyond the tolerance, a row
// forcing its binaries and bounding its continuous column, sets of type 2.
TEST_F(ProbeEngine, PropagationRules) {
    {
        SCOPED_TRACE("fixed rows against their right-hand side");
        for (const double over : {0.0005, 0.002}) {
            TinyMip mip;
            mip.types = "CC";
            mip.lb = {0, 0};
            mip.ub = {1, 1};
            mip.rows = {Row{{0, 1}, {1, 1}, 'L', 2 - over}};
            ProbeBench b(env(), mip);
            int bad = 0;
            probe_set_bound(b.ctx(), b.rows(), b.lits(), 0, 'L', &bad, 1, nullptr, nullptr);
            probe_set_bound(b.ctx(), b.rows(), b.lits(), 1, 'L', &bad, 1, nullptr, nullptr);
            probe_row_tighten(b.ctx(), 0, 0, b.rows(), b.lits(), &bad, nullptr, nullptr);
            EXPECT_EQ(bad, over > 0.001 ? 1 : 0) << over;
        }
    }
    {
        SCOPED_TRACE("a knapsack row fixes its binaries and bounds its continuous column");
        TinyMip mip;
        mip.types = "BBBC";
        mip.lb = {0, 0, 0, 0};
        mip.ub = {1, 1, 1, 10};
        mip.rows = {Row{{0, 1, 2, 3}, {5, 4, 1, 1}, 'L', 6}};
        ProbeBench b(env(), mip);
        int bad = 0;
        std::int32_t fixings = 0, tightenings = 0;
        probe_set_bound(b.ctx(), b.rows(), b.lits(), 0, 'L', &bad, 1, &fixings, &tightenings);
        probe_propagate(b.ctx(), b.rows(), b.lits(), &bad, &fixings, &tightenings);
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(b.ub()[1], 0);
        EXPECT_EQ(b.ub()[2], 1);
        EXPECT_NEAR(b.ub()[3], 1, 1e-9);
        EXPECT_EQ(fixings, 2);
        EXPECT_EQ(tightenings, 1);
        expect_activities_match(b, mip);
    }
    for (const int second : {3, 4}) {
        SCOPED_TRACE(second);
        TinyMip mip;
        mip.types = "CCCCCC";
        mip.lb.assign(6, 0);
        mip.ub.assign(6, 1);
        mip.sos = {Sos{'2', {0, 1, 2, 3, 4, 5}}};
        mip.rows = {Row{{0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 1}, 'L', 6}};
        ProbeBench b(env(), mip);
        int bad = 0;
        probe_set_bound(b.ctx(), b.rows(), b.lits(), 2, 'L', &bad, 0.5, nullptr, nullptr);
        probe_set_bound(b.ctx(), b.rows(), b.lits(), second, 'L', &bad, 0.5, nullptr, nullptr);
        probe_propagate(b.ctx(), b.rows(), b.lits(), &bad, nullptr, nullptr);
        EXPECT_EQ(bad, second == 4 ? 1 : 0);
        if (second == 3) {
            for (int j : {0, 1, 4, 5}) {
                EXPECT_EQ(b.ub()[j], 0) << j;
            }
        }
    }
}

// A row whose room is far below the fixed width draws no bound that would
// leave a continuous column narrower than that: 3 x0 + 3 x1 + 1e-7 x2 =
// -5.9999999999999 with x0 = 0 leaves x1 a room of 3.3e-14 above -2, which
// the relaxations read as x1 fixed at -2, and then x2 must be 1e-6 (kinds
// 1688/190, where x2 costs 1e6). A bound that leaves the column wide
// enough is drawn as before, and so is one whose room is only the rounding
// of the row's activity (with the side at -6, x1 at -2).
TEST_F(ProbeEngine, NoBoundLeavesAContinuousColumnNarrowerThanTheFixedWidth) {
    for (const double side : {-5.9999999999999, -6.0, -5.9}) {
        SCOPED_TRACE(side);
        TinyMip mip;
        mip.types = "ICC";
        mip.lb = {-1, -2, 0};
        mip.ub = {0, -1, 2e-6};
        mip.rows = {Row{{0, 1, 2}, {3, 3, 1e-7}, 'E', side}};
        ProbeBench b(env(), mip);
        int bad = 0;
        probe_set_bound(b.ctx(), b.rows(), b.lits(), 0, 'L', &bad, 0, nullptr, nullptr);
        probe_propagate(b.ctx(), b.rows(), b.lits(), &bad, nullptr, nullptr);
        EXPECT_EQ(bad, 0);
        const double width = b.ub()[1] - b.lb()[1];
        if (side == -6.0) {
            // A room of rounding only: the bound fixes x1 at -2, as drawn before.
            EXPECT_NEAR(b.ub()[1], -2, 1e-14);
        } else {
            EXPECT_TRUE(width == 0 || width >= 1e-10) << width;
        }
        // The point x1 = side / 3, x2 = 0 stays in the box.
        EXPECT_LE(b.lb()[1], side / 3);
        EXPECT_GE(b.ub()[1], side / 3);
        // The side a room of 0.1 leaves is drawn; the other, 6.7e-14 away, is not.
        if (side == -5.9) {
            EXPECT_NEAR(b.ub()[1], side / 3, 1e-12);
            EXPECT_EQ(b.lb()[1], -2);
        }
        expect_activities_match(b, mip);
    }
}

TEST_F(ProbeEngine, CliquesAndChangeLists) {
    // x0 + x1 + x2 <= 1 as a clique; x3 >= x0 through the row x0 - x3 <= 0;
    // an implication x1 = 1 implies column 4 <= 2.
    TinyMip mip;
    mip.types = "BBBBC";
    mip.lb = {0, 0, 0, 0, 0};
    mip.ub = {1, 1, 1, 1, 10};
    mip.rows = {Row{{0, 3}, {1, -1}, 'L', 0}, Row{{1, 4}, {1, 1}, 'L', 20}};
    mip.impls = {{1, 1, 4, 'U', 2}};
    {
        SCOPED_TRACE("without consequences only the listed bounds move before propagation");
        ProbeBench b(env(), mip);
        b.with_tables({{1, 2, 3}});
        const std::int32_t cols[] = {0, 1};
        const char kinds[] = {'L', 'L'};
        const double values[] = {1, 1};
        int bad = 0;
        std::int32_t fixings = 0;
        probe_apply_changes(b.ctx(), b.rows(), b.lits(), 1, cols, kinds, values, 0, &bad, &fixings, nullptr);
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(b.lb()[3], 1);  // through the row
        EXPECT_EQ(b.ub()[1], 0);  // through the clique, from the literal queue
        EXPECT_EQ(b.ub()[4], 10);
        probe_undo(b.ctx());
        EXPECT_EQ(b.lb()[0], 0);
        EXPECT_EQ(b.ub()[1], 1);
        // With consequences the implications of the logged binaries apply.
        probe_reset_logs(b.ctx());
        probe_apply_changes(b.ctx(), b.rows(), b.lits(), 1, cols + 1, kinds, values, 1, &bad, nullptr, nullptr);
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(b.ub()[4], 2);
        EXPECT_EQ(b.ub()[0], 0);
        EXPECT_EQ(b.ub()[2], 0);
        probe_undo(b.ctx());
        // Both ends of the clique: a contradiction stops the list, queues empty.
        probe_reset_logs(b.ctx());
        probe_apply_changes(b.ctx(), b.rows(), b.lits(), 2, cols, kinds, values, 1, &bad, nullptr, nullptr);
        EXPECT_EQ(bad, 1);
        EXPECT_EQ(b.rows()->queued, 0);
        EXPECT_EQ(b.lits()->queued, 0);
        probe_undo(b.ctx());
        EXPECT_EQ(b.lb()[1], 0);
        probe_reset_logs(b.ctx());
        probe_apply_one(b.ctx(), 1, 'L', b.rows(), b.lits(), 1, 1, &bad);
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(b.ub()[4], 2);
    }
}

}  // namespace
}  // namespace zelmo::probetest

namespace zelmo::probetest {
namespace {

// The outward-rounded activity against the rule as written: a term on its
// lower bound b takes b (1 - 3 2^-53) a when b > 0 and b (1 + 2^-52) a
// otherwise, the upper bound the converse, bounds beyond 1e20 counted as
// infinite. The engine picks the factor by b >= 0, which must not change a
// bit: the random rows hold many zero bounds of both signs, 0/1 columns,
// negative and infinite bounds, and both signs of the row.
TEST(ProbeRowActivity, SameBitsAsTheRuleOnZeroNegativeAndInfiniteBounds) {
    std::mt19937 rng(147);
    const double down = 0.9999999999999997, up = 1.0000000000000002;
    const double pool[] = {0.0, -0.0, 1.0, -1.0, 0.5, -2.5, 3.0, 1e20, -1e20, 1e30, -1e30, 7.25};
    std::uniform_int_distribution<int> pick(0, 11), len(0, 12), sign(0, 1);
    std::uniform_real_distribution<double> coef(-5.0, 5.0);
    detclock ticks{};
    for (int trial = 0; trial < 2000; ++trial) {
        const int n = len(rng);
        std::vector<std::int32_t> cols(n);
        std::vector<double> vals(n), lower(n), upper(n);
        for (int k = 0; k < n; ++k) {
            cols[k] = n - 1 - k;
            vals[k] = sign(rng) != 0 ? coef(rng) : (sign(rng) != 0 ? 1.0 : -1.0);
            lower[k] = pool[pick(rng)];
            upper[k] = pool[pick(rng)];
        }
        for (int negate = 0; negate < 2; ++negate) {
            double want = 0;
            std::int32_t want_inf = 0;
            for (int k = 0; k < n; ++k) {
                const double a = negate != 0 ? -vals[k] : vals[k];
                const std::int32_t j = cols[k];
                if (a > 0) {
                    const double b = lower[j];
                    if (b <= -1e20) ++want_inf;
                    else want += b * (b > 0 ? down : up) * a;
                } else {
                    const double b = upper[j];
                    if (b >= 1e20) ++want_inf;
                    else want += b * (b > 0 ? up : down) * a;
                }
            }
            double got = 1.0;
            std::int32_t got_inf = -1;
            probe_row_min_activity(n, cols.data(), vals.data(), lower.data(), upper.data(), negate, &got, &got_inf,
                                   &ticks);
            ASSERT_EQ(got_inf, want_inf) << "trial " << trial << " negate " << negate;
            ASSERT_EQ(std::signbit(got), std::signbit(want)) << "trial " << trial << " negate " << negate;
            ASSERT_EQ(got, want) << "trial " << trial << " negate " << negate;
        }
    }
}

}  // namespace
}  // namespace zelmo::probetest
