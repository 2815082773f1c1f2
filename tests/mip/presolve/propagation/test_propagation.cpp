// Bound propagation: the rules on the cases that pin their arithmetic, and
// the whole engine against brute-force enumeration of tiny MIPs: no bound
// it derives may cut off a feasible integer point, and it may call a box
// infeasible only when the box holds none.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <vector>

#include "prop_harness.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/probing.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::proptest {
namespace {

struct Outcome {
    int infeasible;
    std::int64_t changes;
    std::vector<double> lb, ub;
    std::vector<std::int32_t> lb_marks, ub_marks;
    double objbound;
};

// One call of the engine over a box of the model (the model's bounds when
// lo and up are empty).
Outcome propagate(zlmenv* env, const TinyMip& mip, int mode, const std::vector<std::int32_t>& changed = {},
                  const std::string& kinds = "", std::vector<double> lo = {}, std::vector<double> up = {},
                  bool ranges = true, std::vector<double>* range_override = nullptr) {
    ViewBuilder b(env, mip);
    if (range_override != nullptr) b.ranges() = *range_override;
    Outcome o;
    o.lb = lo.empty() ? mip.lb : lo;
    o.ub = up.empty() ? mip.ub : up;
    o.lb_marks.assign(mip.n(), 0);
    o.ub_marks.assign(mip.n(), 0);
    prop_view v = b.view(o.lb, o.ub, ranges);
    int changed_out = 0;
    o.infeasible = mpre_propagate_bounds(env, nullptr, b.workspace(), &v, mode, 0, 1, 1, 0, changed.data(),
                                         kinds.empty() ? nullptr : kinds.c_str(),
                                         static_cast<std::int32_t>(changed.size()), o.lb_marks.data(),
                                         o.ub_marks.data(), &o.changes, &changed_out, &o.objbound, nullptr, nullptr);
    return o;
}

Row row(std::vector<std::int32_t> c, std::vector<double> v, char s, double r) { return Row{c, v, s, r}; }

using PropRules = PropTest;

TEST_F(PropRules, RowSidesTightenAsTheirSlackAllows) {
    struct Case {
        const char* what;
        TinyMip mip;
        std::vector<std::int32_t> changed;
        std::string kinds;
        std::vector<double> lo;
        int infeasible;
        std::vector<double> lb, ub;
        std::vector<std::int32_t> ub_marks;
    };
    const Case cases[] = {
        {"x + y <= 1 with x up forces y to 0", {"BB", {0, 0}, {1, 1}, {row({0, 1}, {1, 1}, 'L', 1)}},
         {0}, "U", {1, 0}, 0, {1, 0}, {1, 0}, {0, 1}},
        {"x + y <= -0.5 is infeasible", {"CC", {0, 0}, {1, 1}, {row({0, 1}, {1, 1}, 'L', -0.5)}},
         {}, "", {}, 1, {}, {}, {}},
        {"3x + y <= 2 fixes x, bounds y", {"BC", {0, 0}, {1, 10}, {row({0, 1}, {3, 1}, 'L', 2)}},
         {}, "", {}, 0, {0, 0}, {0, 2 + 1e-9}, {1, 0}},
        {"integer bound 3.999995 rounds to 4", {"I", {0}, {10}, {row({0}, {1}, 'L', 3.999995)}},
         {}, "", {}, 0, {0}, {4}, {0}},
        {"integer bound 3.99998 rounds to 3, mark -1", {"I", {0}, {10}, {row({0}, {1}, 'L', 3.99998)}},
         {}, "", {}, 0, {0}, {3}, {-1}},
        {"one free continuous term is bounded", {"BC", {0, -1e20}, {1, 1e20}, {row({0, 1}, {2, 1}, 'L', 5)}},
         {}, "", {}, 0, {0, -1e20}, {1, 5}, {0, 0}},
        {"one free integer term yields nothing", {"BI", {0, -1e20}, {1, 1e20}, {row({0, 1}, {2, 1}, 'L', 5)}},
         {}, "", {}, 0, {0, -1e20}, {1, 1e20}, {0, 0}},
        {"greater side mirrors", {"II", {0, 0}, {5, 5}, {row({0, 1}, {1, 1}, 'G', 8)}},
         {}, "", {}, 0, {3, 3}, {5, 5}, {0, 0}},
    };
    for (const Case& c : cases) {
        const Outcome o = propagate(env(), c.mip, c.changed.empty() ? 3 : 1, c.changed, c.kinds, c.lo);
        EXPECT_EQ(o.infeasible, c.infeasible) << c.what;
        if (c.infeasible) continue;
        EXPECT_EQ(o.lb, c.lb) << c.what;
        for (int j = 0; j < c.mip.n(); ++j) EXPECT_NEAR(o.ub[j], c.ub[j], 1e-12) << c.what << " column " << j;
        EXPECT_EQ(o.ub_marks, c.ub_marks) << c.what;
    }
}

// A column free on one side, bounded by two rows only past the infinite
// value (y <= -1e21 and y + z <= -1e21): the bound cannot be written, so
// nothing is. Writing it as the infinite value itself counted a change and
// queued the other row each time, and the two rows handed y back and forth
// until the work limit (at a node: for the search's whole time limit).
TEST_F(PropRules, ABoundPastTheInfiniteValueIsNotWrittenOverAndOver) {
    for (const double s : {1.0, -1.0}) {
        const char sense = s > 0 ? 'L' : 'G';
        TinyMip mip{"CB", {s > 0 ? -1e20 : 0, 0}, {s > 0 ? 0 : 1e20, 1},
                    {row({0}, {1}, sense, -s * 1e21), row({0, 1}, {1, 1}, sense, -s * 1e21)}};
        std::vector<double> lo(mip.lb), up(mip.ub);
        (s > 0 ? lo : up)[1] = s > 0 ? 1 : 0;
        const Outcome o = propagate(env(), mip, 1, {1}, s > 0 ? "U" : "D", lo, up);
        EXPECT_EQ(o.infeasible, 0) << sense;
        EXPECT_LE(o.changes, 2) << sense;
        EXPECT_EQ(o.lb[0], mip.lb[0]) << sense;
        EXPECT_EQ(o.ub[0], mip.ub[0]) << sense;
    }
}

// A tight row leaves a continuous column alone whose whole range moves it
// by less than the tolerance. x lies in [L, L + 1e-9]; c1 (-x + z <= -L -
// 0.95e-9) is tight to 5e-11 and held x at its upper bound once forced;
// c2's entry of 3e7 then read that 5e-11 as 1.2e-3 past its side, and the
// box was called empty although x = L + 0.955e-9, z = 0 meets both rows.
TEST_F(PropRules, ATightRowDoesNotForceAColumnItsToleranceAbsorbs) {
    const double lo = 3.3e-6, width = 1e-9;
    TinyMip mip{"CC", {lo, 0}, {lo + width, 1},
                {row({0, 1}, {-1, 1}, 'L', -(lo + 0.95e-9)), row({0}, {3e7}, 'L', 3e7 * (lo + 0.96e-9))}};
    for (const int mode : {1, 3}) {
        const Outcome o = propagate(env(), mip, mode, mode == 1 ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{},
                                    mode == 1 ? "U" : "");
        EXPECT_EQ(o.infeasible, 0) << mode;
        if (o.infeasible != 0) continue;
        EXPECT_LE(o.lb[0], lo + 0.955e-9) << mode;
        EXPECT_GE(o.ub[0], lo + 0.955e-9) << mode;
        EXPECT_EQ(o.ub[1], 0) << mode;
    }
}

TEST_F(PropRules, RowsMarkedAsCliqueRowsSkipTheGeneralRules) {
    TinyMip mip{"BC", {0, 0}, {1, 10}, {row({0, 1}, {3, 1}, 'L', 2)}};
    std::vector<double> marked{kCliqueRowRange};
    const Outcome o = propagate(env(), mip, 3, {}, "", {}, {}, true, &marked);
    EXPECT_EQ(o.infeasible, 0);
    EXPECT_EQ(o.ub, mip.ub);
    EXPECT_EQ(o.changes, 0);
}

TEST_F(PropRules, SosSetsKeepOnlyTheMembersNextToTheForcedOnes) {
    struct Case {
        char type;
        int size;
        std::vector<int> forced;  // positions with lower bound 1
        int infeasible;
        std::vector<int> free;  // positions whose upper bound stays
    };
    const Case cases[] = {
        {'1', 3, {1}, 0, {1}},
        {'1', 3, {0, 2}, 1, {}},
        {'2', 6, {2}, 0, {1, 2, 3}},
        {'2', 6, {2, 3}, 0, {2, 3}},
        {'2', 6, {1, 4}, 1, {}},
        {'2', 6, {}, 0, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        TinyMip mip{std::string(c.size, 'C'), std::vector<double>(c.size, -1), std::vector<double>(c.size, 1), {}};
        Sos s{c.type, {}};
        for (int k = 0; k < c.size; ++k) s.members.push_back(k);
        mip.sos.push_back(s);
        std::vector<double> lo(c.size, -1);
        for (int k : c.forced) lo[k] = 0.5;
        const Outcome o = propagate(env(), mip, 3, {}, "", lo);
        EXPECT_EQ(o.infeasible, c.infeasible) << c.type << " " << c.forced.size();
        if (c.infeasible) continue;
        for (int k = 0; k < c.size; ++k) {
            const bool free = std::find(c.free.begin(), c.free.end(), k) != c.free.end();
            EXPECT_EQ(o.ub[k], free ? 1.0 : 0.0) << c.type << " member " << k;
            if (!free) {
                EXPECT_EQ(o.lb[k], 0.0) << "a negative lower bound goes to 0";
                EXPECT_EQ(o.ub_marks[k], 1);
            }
        }
    }
}

TEST_F(PropRules, IndicatorsWorkForwardAndBackward) {
    // z = 1 -> x <= 5 with x in [0, 10]; a loose row gives the work limit
    // room (it scales with the row count).
    TinyMip mip{"BC", {0, 0}, {1, 10}, {row({0, 1}, {1, 1}, 'L', 100)}};
    mip.inds.push_back({0, 1, 1, 'L', 5});
    Outcome o = propagate(env(), mip, 1, {0}, "U", {1, 0});
    EXPECT_EQ(o.infeasible, 0);
    EXPECT_EQ(o.ub[1], 5);
    // x rising to 7 with z free switches z off.
    o = propagate(env(), mip, 1, {1}, "U", {0, 7});
    EXPECT_EQ(o.infeasible, 0);
    EXPECT_EQ(o.ub[0], 0);
    EXPECT_EQ(o.ub_marks[0], 1);
    // Active at 0 the other way round: x >= 3 when z = 0, x capped at 2.
    TinyMip neg{"BI", {0, 0}, {1, 2}, {row({0, 1}, {1, 1}, 'L', 100)}};
    neg.inds.push_back({0, 0, 1, 'G', 3});
    o = propagate(env(), neg, 3);
    EXPECT_EQ(o.infeasible, 0);
    EXPECT_EQ(o.lb[0], 1);
    o = propagate(env(), neg, 1, {0}, "D", {0, 0}, {0, 2});
    EXPECT_EQ(o.infeasible, 1);
}

TEST_F(PropRules, LiteralWalkRoundsAndMarks) {
    // x_b = 1 -> t <= 2.5 on an integer t in [0, 10].
    TinyMip mip{"BI", {0, 0}, {1, 10}, {row({0, 1}, {1, 1}, 'L', 100)}};
    mip.impls.push_back({0, 1, 1, 'U', 2.5});
    const Outcome o = propagate(env(), mip, 1, {0}, "U", {1, 0});
    EXPECT_EQ(o.infeasible, 0);
    EXPECT_EQ(o.ub[1], 2);
    EXPECT_EQ(o.ub_marks[1], -1);
}

TEST_F(PropRules, TargetWalkContinuesWhereItStopped) {
    // Three binaries b with b = 1 -> t <= 1, 3, 5; t integer in [0, 10].
    TinyMip mip{"BBBI", {0, 0, 0, 0}, {1, 1, 1, 10}, {}};
    for (int k = 0; k < 3; ++k) mip.impls.push_back({k, 1, 3, 'U', 1.0 + 2 * k});
    ViewBuilder b(env(), mip);
    std::vector<double> lb(mip.lb), ub(mip.ub);
    prop_view v = b.view(lb, ub);
    std::vector<std::int64_t> heads[2];
    for (int s = 0; s < 2; ++s) {
        heads[s].assign(v.impl->head[s], v.impl->head[s] + 4);
        v.impl_heads[s] = heads[s].data();
    }
    node_workspace* ws = b.workspace();
    ASSERT_EQ(node_ws_reserve_rows(env(), ws, 8), 0);
    index_queue rows{}, cols{};
    probe_queue_init(&rows, 8, ws->row_ring, ws->row_marks, nullptr);
    probe_queue_init(&cols, 8, ws->col_ring, ws->col_marks, nullptr);
    std::int32_t fixed = 0;
    prop_context c{&v, &rows, &cols, nullptr, nullptr, nullptr, &fixed, 0, 0, 1e-6, clk_dummy_counter()};
    lb[3] = 4;
    EXPECT_EQ(mpre_prop_target_walk(&c, 3, 'L'), 0);
    EXPECT_EQ(ub[0] + ub[1] + ub[2], 1.0);
    EXPECT_EQ(ub[2], 1.0);
    EXPECT_EQ(c.changes, 2);
    EXPECT_NE(heads[0][3], -1);
    lb[3] = 6;
    EXPECT_EQ(mpre_prop_target_walk(&c, 3, 'L'), 0);
    EXPECT_EQ(ub[2], 0.0);
    EXPECT_EQ(heads[0][3], -1);
    EXPECT_EQ(c.changes, 3);
}

TEST_F(PropRules, ModesSeedAsTheySay) {
    TinyMip mip{"BB", {0, 0}, {1, 1}, {row({0, 1}, {1, 1}, 'L', 1)}};
    // Mode 0 only seeds: nothing is written.
    Outcome o = propagate(env(), mip, 0, {0}, "U", {1, 0});
    EXPECT_EQ(o.ub[1], 1);
    // Mode 1 with no change does nothing; mode 2 over the differences to
    // the global bounds finds the fixed x.
    o = propagate(env(), mip, 1, {}, "", {1, 0});
    EXPECT_EQ(o.ub[1], 1);
    o = propagate(env(), mip, 2, {}, "", {1, 0});
    EXPECT_EQ(o.ub[1], 0);
    // A down branch (kind other than 'U') is an upper-bound fall: x <= 0
    // gives nothing on a <= row.
    o = propagate(env(), mip, 1, {0}, "D", {0, 0}, {0, 1});
    EXPECT_EQ(o.changes, 0);
}

TEST_F(PropRules, CutoffRowBoundsTheObjective) {
    // min x + 2y, cutoff 2: y <= 1 and the objective bound follows.
    TinyMip mip{"II", {0, 0}, {5, 5}, {}};
    mip.obj = {1, 2};
    mip.cutoff = 2;
    Outcome o = propagate(env(), mip, 3);
    EXPECT_EQ(o.infeasible, 0);
    EXPECT_EQ(o.ub[0], 2);
    EXPECT_EQ(o.ub[1], 1);
    EXPECT_EQ(o.objbound, 0);
    mip.cutoff = -1;
    o = propagate(env(), mip, 3);
    EXPECT_EQ(o.infeasible, 1);
    EXPECT_EQ(o.objbound, 1e75);
}

// A second objective bound (the solve state's reduced-cost row) raises the
// reported bound over the box when it is the larger and finite; min x + 2y
// over [0, 5]^2 bounds the objective by 0 on its own, by 3 from x, y >= 1.
TEST_F(PropRules, SecondObjectiveRowRaisesTheReportedBound) {
    TinyMip mip{"II", {0, 0}, {5, 5}, {}};
    mip.obj = {1, 2};
    struct Case {
        const char* what;
        std::vector<std::int32_t> cols;
        std::vector<double> vals;
        double constant;
        std::vector<double> lo, up;
        double objbound;
    };
    const std::vector<Case> cases = {
        {"no second row", {}, {}, 0, {0, 0}, {5, 5}, 0},
        {"the second row is larger", {0}, {1}, 3, {0, 0}, {5, 5}, 3},
        {"the second row is smaller", {1}, {1}, -10, {0, 0}, {5, 5}, 0},
        {"over the box", {0}, {1}, 3, {1, 1}, {5, 5}, 4},
        {"a term of the wrong side takes the other bound", {0}, {-1}, 6, {0, 0}, {2, 5}, 4},
        {"an unbounded term proves nothing", {0}, {-1}, 6, {0, 0}, {1e20, 5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewBuilder b(env(), mip);
        std::vector<double> lb = c.lo, ub = c.up;
        std::vector<std::int32_t> lm(2, 0), um(2, 0);
        prop_view v = b.view(lb, ub, true);
        v.obj2_count = static_cast<std::int32_t>(c.cols.size());
        v.obj2_col = c.cols.data();
        v.obj2_val = c.vals.data();
        v.obj2_const = c.constant;
        std::int64_t changes = 0;
        int changed_out = 0;
        double objbound = -1;
        EXPECT_EQ(mpre_propagate_bounds(env(), nullptr, b.workspace(), &v, 3, 0, 1, 1, 0, nullptr, nullptr, 0,
                                        lm.data(), um.data(), &changes, &changed_out, &objbound, nullptr, nullptr),
                  0);
        EXPECT_EQ(objbound, c.objbound);
    }
}

// The bound-literal rows a workspace carries run at the end of every pass:
// what they force is written, marked and fanned out to the rows; mode 0
// runs them alone and leaves what they queue unprocessed.
TEST_F(PropRules, BoundLiteralRowsJoinThePasses) {
    struct Case {
        const char* what;
        TinyMip mip;
        int mode;
        std::vector<std::int32_t> changed;
        std::string kinds;
        std::vector<double> lo, up;
        int infeasible;
        std::vector<double> want_lb, want_ub;
        std::vector<std::int32_t> want_lb_marks, want_ub_marks;
    };
    const Case cases[] = {
        {"x0 = 1 forces x1 = 1 through the literal row; mode 0 stops there",
         {"BBB", {0, 0, 0}, {1, 1, 1}, {row({1, 2}, {1, 1}, 'L', 1)}, {}, {}, {}, {}, 1e75,
          {{{0, '0', 0}, {1, '1', 1}}}},
         0, {0}, "U", {1, 0, 0}, {1, 1, 1}, 0, {1, 1, 0}, {1, 1, 1}, {0, 1, 0}, {0, 0, 0}},
        {"the same in mode 1 goes on through the row to x2 = 0",
         {"BBB", {0, 0, 0}, {1, 1, 1}, {row({1, 2}, {1, 1}, 'L', 1)}, {}, {}, {}, {}, 1e75,
          {{{0, '0', 0}, {1, '1', 1}}}},
         1, {0}, "U", {1, 0, 0}, {1, 1, 1}, 0, {1, 1, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}},
        {"a row fixes x1 = 0, the literal row then forces x2 = 1",
         {"BBB", {0, 0, 0}, {1, 1, 1}, {row({0, 1}, {1, 1}, 'L', 1)}, {}, {}, {}, {}, 1e75,
          {{{1, '1', 1}, {2, '1', 1}}}},
         1, {0}, "U", {1, 0, 0}, {1, 1, 1}, 0, {1, 0, 1}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}},
        {"a general integer bounded by a value literal",
         {"BI", {0, 0}, {1, 5}, {}, {}, {}, {}, {}, 1e75, {{{0, '0', 0}, {1, 'G', 3}}, {{1, 'L', 4}, {0, '0', 0}}}},
         1, {0}, "U", {1, 0}, {1, 5}, 0, {1, 3}, {1, 4}, {0, 1}, {0, 1}},
        {"every literal false: infeasible",
         {"BB", {0, 0}, {1, 1}, {}, {}, {}, {}, {}, 1e75, {{{0, '0', 0}, {1, '0', 0}}}},
         1, {0}, "U", {1, 1}, {1, 1}, 1, {}, {}, {}, {}},
        {"a forced literal that a row then contradicts: infeasible",
         {"BB", {0, 0}, {1, 1}, {row({0, 1}, {1, 1}, 'L', 1)}, {}, {}, {}, {}, 1e75, {{{0, '0', 0}, {1, '1', 1}}}},
         1, {0}, "U", {1, 0}, {1, 1}, 1, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = propagate(env(), c.mip, c.mode, c.changed, c.kinds, c.lo, c.up);
        EXPECT_EQ(o.infeasible, c.infeasible);
        if (c.infeasible != 0) continue;
        EXPECT_EQ(o.lb, c.want_lb);
        EXPECT_EQ(o.ub, c.want_ub);
        EXPECT_EQ(o.lb_marks, c.want_lb_marks);
        EXPECT_EQ(o.ub_marks, c.want_ub_marks);
        EXPECT_GT(o.changes, 0);
    }
}

// ---------------------------------------------------------------- soundness

std::string describe(const TinyMip& mip, const std::vector<double>& lo, const std::vector<double>& up) {
    std::ostringstream o;
    o << "types " << mip.types << "\nbox";
    for (int j = 0; j < mip.n(); ++j) o << " [" << lo[j] << "," << up[j] << "]";
    for (const Row& r : mip.rows) {
        o << "\nrow";
        for (std::size_t k = 0; k < r.cols.size(); ++k) o << " " << r.vals[k] << "x" << r.cols[k];
        o << " " << r.sense << " " << r.rhs;
    }
    for (const Sos& s : mip.sos) {
        o << "\nsos" << s.type;
        for (int j : s.members) o << " x" << j;
    }
    for (const Indicator& d : mip.inds)
        o << "\nind x" << d.bin << "=" << d.active_at << " -> x" << d.col << " " << d.sense << " " << d.rhs;
    for (const Implication& e : mip.impls)
        o << "\nimpl x" << e.bin << "=" << e.value << " -> x" << e.target << " " << e.kind << " " << e.bound;
    if (mip.cutoff < 1e75) {
        o << "\nobj";
        for (double c : mip.obj) o << " " << c;
        o << " cutoff " << mip.cutoff;
    }
    return o.str();
}

TinyMip random_mip(std::mt19937& rng, bool with_impls) {
    auto pick = [&rng](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    TinyMip mip;
    const int n = pick(3, 6);
    for (int j = 0; j < n; ++j) {
        const bool binary = rng() % 2 == 0;
        mip.types.push_back(binary ? 'B' : 'I');
        mip.lb.push_back(binary ? 0 : pick(-2, 0));
        mip.ub.push_back(binary ? 1 : pick(1, 3));
    }
    std::vector<double> p(n);
    for (int j = 0; j < n; ++j) p[j] = pick(static_cast<int>(mip.lb[j]), static_cast<int>(mip.ub[j]));
    const int m = pick(1, 4);
    for (int i = 0; i < m; ++i) {
        Row r;
        for (int j = 0; j < n; ++j) {
            if (rng() % 3 == 0) continue;
            int a = pick(-4, 4);
            if (a == 0) a = 1;
            r.cols.push_back(j);
            r.vals.push_back(a);
        }
        if (r.cols.empty()) continue;
        double act = 0;
        for (std::size_t k = 0; k < r.cols.size(); ++k) act += r.vals[k] * p[r.cols[k]];
        const int s = pick(0, 2);
        r.sense = "LGE"[s];
        // Usually satisfied at p, sometimes not satisfiable at all.
        const double shift = rng() % 5 == 0 ? pick(-6, 6) : pick(0, 2);
        r.rhs = r.sense == 'L' ? act + shift : r.sense == 'G' ? act - shift : act + (rng() % 6 == 0 ? shift : 0);
        mip.rows.push_back(r);
    }
    // A packing row over some binaries, as a clique.
    std::vector<int> bins;
    for (int j = 0; j < n; ++j)
        if (mip.types[j] == 'B') bins.push_back(j);
    if (bins.size() >= 2 && rng() % 2 == 0) {
        Row r{{}, {}, 'L', 1};
        double comp = 0;
        for (int j : bins) {
            const bool complemented = rng() % 3 == 0;
            r.cols.push_back(j);
            r.vals.push_back(complemented ? -1 : 1);
            comp += complemented ? 1 : 0;
        }
        r.rhs = 1 - comp;
        mip.rows.push_back(r);
    }
    if (rng() % 3 == 0) {
        Sos s{rng() % 2 ? '1' : '2', {}};
        for (int j = 0; j < n; ++j)
            if (rng() % 2 == 0) s.members.push_back(j);
        if (s.members.size() >= 2) mip.sos.push_back(s);
    }
    if (!bins.empty() && rng() % 2 == 0) {
        for (int k = pick(1, 2); k > 0; --k) {
            const int z = bins[rng() % bins.size()];
            const int x = pick(0, n - 1);
            if (x == z) continue;
            mip.inds.push_back({z, pick(0, 1), x, "LGE"[pick(0, 2)], static_cast<double>(pick(-1, 2))});
        }
    }
    if (rng() % 3 == 0) {
        mip.obj.resize(n);
        for (double& c : mip.obj) c = pick(-3, 3);
        double at_p = 0;
        for (int j = 0; j < n; ++j) at_p += mip.obj[j] * p[j];
        mip.cutoff = at_p + pick(-2, 2);
    }
    if (with_impls && !bins.empty()) {
        // Valid implications on non-binary targets, read off the feasible
        // points: x_b = v -> t <= (max of t) or t >= (min of t), loosened
        // at random; with no such point any bound is valid.
        const auto pts = mip.points(mip.lb, mip.ub);
        for (int k = pick(1, 4); k > 0; --k) {
            const int b = bins[rng() % bins.size()];
            const int t = pick(0, n - 1);
            if (mip.types[t] == 'B') continue;
            const int v = pick(0, 1);
            const char kind = rng() % 2 ? 'U' : 'L';
            double bound = kind == 'U' ? -1e30 : 1e30;
            for (const auto& x : pts)
                if (x[b] == v) bound = kind == 'U' ? std::max(bound, x[t]) : std::min(bound, x[t]);
            if (std::fabs(bound) > 1e29) bound = kind == 'U' ? mip.lb[t] - 1 : mip.ub[t] + 1;
            bound += (kind == 'U' ? 0.5 : -0.5) * static_cast<double>(rng() % 2);
            mip.impls.push_back({b, v, t, kind, bound});
        }
    }
    return mip;
}

// A starting box: some columns fixed at one of their bounds, reported as
// branchings ('U' up, 'D' down).
void random_box(std::mt19937& rng, const TinyMip& mip, std::vector<double>* lo, std::vector<double>* up,
                std::vector<std::int32_t>* changed, std::string* kinds) {
    *lo = mip.lb;
    *up = mip.ub;
    for (int j = 0; j < mip.n(); ++j) {
        if (rng() % 3 != 0) continue;
        const bool upward = rng() % 2 == 0;
        if (upward) (*lo)[j] = (*up)[j];
        else (*up)[j] = (*lo)[j];
        changed->push_back(j);
        kinds->push_back(upward ? 'U' : 'D');
    }
}

TEST_F(PropTest, PropagationNeverCutsOffAFeasiblePoint) {
    std::mt19937 rng(20261218);
    int infeasible_seen = 0, tightened_seen = 0;
    for (int round = 0; round < 1500; ++round) {
        const TinyMip mip = random_mip(rng, round % 2 == 1);
        const int n = mip.n();
        std::vector<double> lo, up;
        std::vector<std::int32_t> changed;
        std::string kinds;
        random_box(rng, mip, &lo, &up, &changed, &kinds);
        const auto feasible = mip.points(lo, up);
        for (int mode = 0; mode <= 3; ++mode) {
            const Outcome o = propagate(env(), mip, mode, changed, kinds, lo, up, round % 5 != 0);
            if (o.infeasible) {
                ++infeasible_seen;
                EXPECT_TRUE(feasible.empty()) << "round " << round << " mode " << mode << ": declared infeasible\n"
                                              << describe(mip, lo, up);
                continue;
            }
            for (const auto& x : feasible) {
                for (int j = 0; j < n; ++j) {
                    ASSERT_GE(x[j], o.lb[j] - 1e-9) << "round " << round << " mode " << mode << " column " << j << "\n"
                                                    << describe(mip, lo, up);
                    ASSERT_LE(x[j], o.ub[j] + 1e-9) << "round " << round << " mode " << mode << " column " << j << "\n"
                                                    << describe(mip, lo, up);
                }
            }
            for (int j = 0; j < n; ++j)
                if (o.ub[j] < up[j] || o.lb[j] > lo[j]) ++tightened_seen;
        }
    }
    // The property means something only if propagation did work.
    EXPECT_GT(infeasible_seen, 100);
    EXPECT_GT(tightened_seen, 500);
}

// Random bound-literal rows over the columns of a tiny MIP, from a
// generator of their own so that the MIPs stay those of the test above.
void add_clauses(std::mt19937& rng, TinyMip* mip) {
    const int n = mip->n();
    const int count = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < count; ++k) {
        std::vector<Literal> c;
        const int len = 1 + static_cast<int>(rng() % 3);
        for (int t = 0; t < len; ++t) {
            const int j = static_cast<int>(rng() % static_cast<unsigned>(n));
            if (mip->types[j] == 'B') {
                c.push_back({j, rng() % 2 ? '1' : '0', 0});
            } else {
                const int lo = static_cast<int>(mip->lb[j]), hi = static_cast<int>(mip->ub[j]);
                const double v = lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
                c.push_back({j, rng() % 2 ? 'L' : 'G', v});
            }
        }
        mip->clauses.push_back(c);
    }
}

// With bound-literal rows in the model, in every mode, propagation keeps
// every feasible point and calls a box infeasible only when it holds none;
// one set watching the rows serves a run of boxes that tighten and relax,
// as from node to node, and after a mode-3 call no row is left with one
// open literal and the rest false.
TEST_F(PropTest, BoundLiteralRowsKeepEveryFeasiblePointFromBoxToBox) {
    std::mt19937 rng(20261219), crng(7);
    int infeasible_seen = 0, forced_seen = 0;
    for (int round = 0; round < 600; ++round) {
        TinyMip mip = random_mip(rng, round % 2 == 1);
        add_clauses(crng, &mip);
        const int n = mip.n();
        ViewBuilder b(env(), mip);
        for (int box = 0; box < 4; ++box) {
            std::vector<double> lo, up;
            std::vector<std::int32_t> changed;
            std::string kinds;
            random_box(crng, mip, &lo, &up, &changed, &kinds);
            const auto feasible = mip.points(lo, up);
            const int mode = box % 4;
            std::vector<double> l(lo), u(up);
            std::vector<std::int32_t> lm(n, 0), um(n, 0);
            prop_view v = b.view(l, u);
            std::int64_t changes = 0;
            const int inf = mpre_propagate_bounds(env(), nullptr, b.workspace(), &v, mode, 0, 1, 1, 0, changed.data(),
                                                  kinds.c_str(), static_cast<std::int32_t>(changed.size()), lm.data(),
                                                  um.data(), &changes, nullptr, nullptr, nullptr, nullptr);
            const std::string where = "round " + std::to_string(round) + " box " + std::to_string(box) + "\n" +
                                      describe(mip, lo, up);
            if (inf != 0) {
                ++infeasible_seen;
                EXPECT_TRUE(feasible.empty()) << where;
                continue;
            }
            for (const auto& x : feasible)
                for (int j = 0; j < n; ++j) {
                    ASSERT_GE(x[j], l[j] - 1e-9) << where << "\ncolumn " << j;
                    ASSERT_LE(x[j], u[j] + 1e-9) << where << "\ncolumn " << j;
                }
            for (int j = 0; j < n; ++j)
                if (lm[j] != 0 || um[j] != 0) ++forced_seen;
            if (mode != 3) continue;
            for (const auto& c : mip.clauses) {
                int open = 0, held = 0;
                for (const Literal& lit : c) {
                    const int st = brow_literal_state(lit.sense, lit.sense == '0' ? 0.0 : lit.sense == '1' ? 1.0
                                                                                                      : lit.value,
                                                      l[lit.col], u[lit.col]);
                    held += st == 1;
                    open += st == 0;
                }
                EXPECT_TRUE(held > 0 || open > 1) << where;
            }
        }
    }
    EXPECT_GT(infeasible_seen, 50);
    EXPECT_GT(forced_seen, 200);
}

}  // namespace
}  // namespace zelmo::proptest
