// The boxes a dual run's rows imply: every narrowed bound keeps each point
// the rows allow and lies beyond the feasibility tolerance of them, so no
// optimal basis ends on it, while a box the rows really cut narrows close
// to the cut. The largest and least values each row allows are worked out
// exactly from the problem's doubles (large terms that cancel included).
// A column with one finite bound gets the open side its rows imply, well
// beyond it, where asked.
#include <cmath>
#include <string>
#include <vector>

#include "runtime/detclock.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/spx_fixture.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = 1e20;

struct box_case {
    const char* name;
    int m, n;
    std::vector<double> a;  // row-major
    const char* sense;
    std::vector<double> rhs, lb, ub;
    // Per column the least and the largest value the rows allow, and
    // whether the rows cut its box to half its width or less.
    std::vector<double> least, most;
    std::vector<int> cut;
};

// y, w and z near 1e12: the row's least activity for x sums them in
// doubles with an error near 1e-4, far above room relative to x's bound.
constexpr double kY = 1000000000000.9888, kW = 1000000000000.9838, kZ = 2000000000001.0132;

const std::vector<box_case>& cases() {
    static const std::vector<box_case> table = {
        // Two arcs under a joint capacity of 3: each at most 3 of its 20.
        {"joint capacity", 1, 2, {1, 1}, "L", {3}, {0, 0}, {20, 20}, {0, 0}, {3, 3}, {1, 1}},
        // A demand of 35 on two arcs of 20: each at least 15.
        {"joint demand", 1, 2, {1, 1}, "G", {35}, {0, 0}, {20, 20}, {15, 15}, {20, 20}, {1, 1}},
        // x follows a column boxed to [0, 4]; that one keeps its box.
        {"negative entry", 1, 2, {1, -1}, "E", {0}, {0, 0}, {20, 4}, {0, 0}, {4, 4}, {1, 0}},
        // x + y + w - z <= 1.5 with y, w and z fixed: x at most
        // 1.5 - y - w + z, exactly 0.5406494140625 for these doubles.
        {"cancelling terms",
         1,
         4,
         {1, 1, 1, -1},
         "L",
         {1.5},
         {0, kY, kW, kZ},
         {10, kY, kW, kZ},
         {0, kY, kW, kZ},
         {0.5406494140625, kY, kW, kZ},
         {-1, 0, 0, 0}},
    };
    return table;
}

class ImpliedBoxes : public SpxTest {};

TEST_F(ImpliedBoxes, NarrowedBoxesKeepEveryPointWithinTheTolerance) {
    for (const box_case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<double> cost(c.n, 1.0);
        zlmlp* lp = make(c.m, c.n, c.a, c.sense, c.rhs, {}, cost, c.lb, c.ub);
        dspx_run run;
        start_dual(lp, &run);
        std::vector<double> lower(run.nmat), upper(run.nmat);
        std::int32_t boxed = 0, closed = 0;
        const std::int32_t narrowed =
            dspx_implied_boxes(&run, 0.5, false, lower.data(), upper.data(), &boxed, &closed);
        EXPECT_EQ(closed, 0);
        std::int32_t want_boxed = 0;
        for (int j = 0; j < c.n; ++j) want_boxed += c.lb[j] < c.ub[j] ? 1 : 0;
        EXPECT_EQ(boxed, want_boxed);
        const double tol = run.set.feas_tol;
        std::int32_t count = 0;
        for (int j = 0; j < c.n; ++j) {
            SCOPED_TRACE(j);
            const bool moved = lower[j] != c.lb[j] || upper[j] != c.ub[j];
            count += moved ? 1 : 0;
            if (c.cut[j] >= 0) {
                EXPECT_EQ(moved, c.cut[j] == 1);
            }
            EXPECT_GE(lower[j], c.lb[j]);
            EXPECT_LE(upper[j], c.ub[j]);
            // Beyond the tolerance of every point the rows allow ...
            if (lower[j] > c.lb[j]) {
                EXPECT_LT(lower[j], c.least[j] - tol);
            }
            if (upper[j] < c.ub[j]) {
                EXPECT_GT(upper[j], c.most[j] + tol);
            }
            // ... and close to the cut where the rows cut the box.
            if (c.cut[j] == 1) {
                EXPECT_GT(lower[j], c.least[j] - 1e-3);
                EXPECT_LT(upper[j], c.most[j] + 1e-3);
            }
        }
        EXPECT_EQ(narrowed, count);
        // The run's own bounds are untouched.
        for (int j = 0; j < c.n; ++j) {
            EXPECT_EQ(run.lower0[j], c.lb[j]);
            EXPECT_EQ(run.upper0[j], c.ub[j]);
        }
        dspx_run_free(&run);
    }
}

struct side_case {
    const char* name;
    int m, n;
    std::vector<double> a;  // row-major
    const char* sense;
    std::vector<double> rhs, lb, ub;
    // Per column the open side the rows imply (0 where none is closed).
    std::vector<double> side;
};

// Column 0 has one finite bound in every case.
const std::vector<side_case>& side_cases() {
    static const std::vector<side_case> table = {
        // x + y <= 3, y in [0, 20]: x at most 3.
        {"capacity", 1, 2, {1, 1}, "L", {3}, {0, 0}, {kInf, 20}, {3, 0}},
        // x + y >= 1, x at most 5, y in [0, 20]: x at least -19.
        {"demand", 1, 2, {1, 1}, "G", {1}, {-kInf, 0}, {5, 20}, {-19, 0}},
        // x + y >= 1 bounds x only from below, which it has.
        {"wrong side", 1, 2, {1, 1}, "G", {1}, {0, 0}, {kInf, 20}, {0, 0}},
        // x - z <= 2 with z unbounded above too: the rest of the row is
        // open, so neither closes.
        {"rest open", 1, 2, {1, -1}, "L", {2}, {0, 0}, {kInf, kInf}, {0, 0}},
        // 2x + y = 8 with y in [0, 4]: x at most 4, the tighter of two rows.
        {"two rows", 2, 2, {2, 1, 1, 0}, "EL", {8, 10}, {0, 0}, {kInf, 4}, {4, 0}},
    };
    return table;
}

TEST_F(ImpliedBoxes, OneSidedColumnsCloseWellBeyondTheImpliedSide) {
    for (const side_case& c : side_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<double> cost(c.n, 1.0);
        zlmlp* lp = make(c.m, c.n, c.a, c.sense, c.rhs, {}, cost, c.lb, c.ub);
        dspx_run run;
        start_dual(lp, &run);
        std::vector<double> lower(run.nmat), upper(run.nmat);
        for (const bool one_sided : {false, true}) {
            SCOPED_TRACE(one_sided);
            std::int32_t boxed = 0, closed = 0;
            ASSERT_GE(dspx_implied_boxes(&run, 0.5, one_sided, lower.data(), upper.data(), &boxed, &closed), 0);
            std::int32_t want = 0;
            for (int j = 0; j < c.n; ++j) {
                SCOPED_TRACE(j);
                const bool one = (c.lb[j] > -kInf) != (c.ub[j] < kInf);
                if (!one) continue;
                const bool closes = one_sided && c.side[j] != 0.0;
                want += closes ? 1 : 0;
                if (!closes) {
                    EXPECT_EQ(lower[j], c.lb[j]);
                    EXPECT_EQ(upper[j], c.ub[j]);
                    continue;
                }
                // The finite side stays; the closed one lies a tenth of the
                // implied width and a thousandth beyond the implied side.
                const bool upper_side = c.lb[j] > -kInf;
                const double finite_side = upper_side ? c.lb[j] : c.ub[j];
                const double room = 0.1 * std::fabs(c.side[j] - finite_side) + 1e-3 * (1.0 + std::fabs(c.side[j]));
                const double got = upper_side ? upper[j] : lower[j];
                EXPECT_EQ(upper_side ? lower[j] : upper[j], finite_side);
                EXPECT_NEAR(std::fabs(got - c.side[j]), room, 1e-4);
                EXPECT_EQ(got > c.side[j], upper_side);
            }
            EXPECT_EQ(closed, want);
        }
        dspx_run_free(&run);
    }
}

// Where the second pass would examine no column (none boxed, and with the
// one-sided request none with exactly one finite bound) nothing can narrow
// or close, and the row sums are left out; the run is charged as for the
// full pass all the same. Column w has no entries, so a pass that does
// examine it (boxed, or one-sided when asked) reads no more entries: every
// case costs the same.
TEST_F(ImpliedBoxes, NoBoxedColumnNarrowsNothingAtTheFullPassCharge) {
    struct Case {
        const char* name;
        bool one_sided;
        double wl, wu;
        std::int32_t boxed;
    };
    const Case cases[] = {
        {"w free", false, -kInf, kInf, 0},
        {"w free, one-sided asked", true, -kInf, kInf, 0},
        {"w one-sided, not asked", false, 0.0, kInf, 0},
        {"w one-sided, asked: examined", true, 0.0, kInf, 0},
        {"w boxed: examined", false, 0.0, 5.0, 1},
        {"w boxed, one-sided asked: examined", true, 0.0, 5.0, 1},
    };
    std::uint64_t first = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // x free, y fixed at 2, z free: rows x + y - z <= 4, x + 2z = 1.
        zlmlp* lp = make(2, 4, {1, 1, -1, 0, 1, 0, 2, 0}, "LE", {4, 1}, {}, {1, 1, 1, 1}, {-kInf, 2, -kInf, c.wl},
                         {kInf, 2, kInf, c.wu});
        dspx_run run;
        start_dual(lp, &run);
        std::vector<double> lower(run.nmat, 7.0), upper(run.nmat, 7.0);
        std::int32_t boxed = -1, closed = -1;
        detclock* clock = clk_current(run.env);
        const std::uint64_t before = clk_count(clock);
        EXPECT_EQ(dspx_implied_boxes(&run, 0.5, c.one_sided, lower.data(), upper.data(), &boxed, &closed), 0);
        const std::uint64_t charged = clk_count(clock) - before;
        EXPECT_GT(charged, 0u);
        if (first == 0) first = charged;
        EXPECT_EQ(charged, first);
        EXPECT_EQ(boxed, c.boxed);
        EXPECT_EQ(closed, 0);
        for (std::int32_t j = 0; j < run.nmat; ++j) {
            EXPECT_EQ(lower[j], run.lower0[j]);
            EXPECT_EQ(upper[j], run.upper0[j]);
        }
        dspx_run_free(&run);
    }
}

}  // namespace
}  // namespace zelmo::test
