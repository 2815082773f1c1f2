// The primal and dual ratio tests on hand-made columns and rows: no
// candidate, the tie and weighting rules, the bound shift of a negative
// ratio, the long step of phase 1 and the bound flips of the dual test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "simplex/dual/dual.hpp"
#include "simplex/pricing/ratio_test.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

struct PrimalFixture {
    int m;
    std::vector<int> head;
    std::vector<double> xb, lb, ub, cb, wlb, wub;
    std::vector<int> counts;
    std::vector<double> colv;
    std::vector<int> coli;
    int shifts = 0;
    spx_hvec col{};
    primal_ratio_view view{};
    ratio_work* rw = nullptr;
    ZLMENVptr env = nullptr;

    explicit PrimalFixture(int rows, int vars) : m(rows) {
        int st = 0;
        env = ZLMopenZELMO(&st);
        head.resize(m);
        xb.assign(m, 0.0), lb.assign(m, 0.0), ub.assign(m, 1e20), cb.assign(m, 0.0);
        wlb.assign(vars, 0.0), wub.assign(vars, 1e20), counts.assign(vars, 1);
        colv.assign(m, 0.0);
        for (int p = 0; p < m; ++p) head[p] = vars - m + p;  // slacks by default
        rw = spx_ratio_work_create(reinterpret_cast<zlmenv*>(env), m, &st);
        spx_ratio_work_init(rw, vars - m, counts.data(), 1e-6);
    }
    ~PrimalFixture() {
        spx_ratio_work_free(reinterpret_cast<zlmenv*>(env), &rw);
        ZLMcloseZELMO(&env);
    }
    void set_column(const std::vector<std::pair<int, double>>& entries) {
        coli.clear();
        std::fill(colv.begin(), colv.end(), 0.0);
        for (auto& [p, v] : entries) coli.push_back(p), colv[p] = v;
        col.dim = m;
        col.count = static_cast<int>(coli.size());
        col.ind = coli.data();
        col.val = colv.data();
        view = primal_ratio_view{m, head.data(), xb.data(), lb.data(), ub.data(), cb.data(), wlb.data(),
                                 wub.data(), static_cast<int>(wlb.size()), static_cast<int>(wlb.size()),
                                 static_cast<int>(wlb.size()) - m, 1e-6, 1e-6, 1, &shifts, 100, nullptr, nullptr, 0.0};
    }
    zlmenv* e() { return reinterpret_cast<zlmenv*>(env); }
};

TEST(PrimalRatioTest, NoCandidateMovesToOwnBoundOrIsUnbounded) {
    PrimalFixture f(3, 5);
    f.set_column({{0, 1e-14}, {1, -5e-14}});
    EXPECT_EQ(pspx_ratio_test(f.e(), f.rw, &f.view, kDirIncrease, &f.col, 0, -2.0, 1e75), kRatioUnbounded);
    EXPECT_EQ(f.rw->result, -1);
    EXPECT_EQ(pspx_ratio_test(f.e(), f.rw, &f.view, kDirIncrease, &f.col, 0, -2.0, 4.0), kRatioAccepted);
    EXPECT_EQ(f.rw->result, -1);
    EXPECT_DOUBLE_EQ(f.rw->step, 4.0);
    EXPECT_DOUBLE_EQ(f.rw->objchange, -8.0);
    EXPECT_EQ(f.rw->leaving_status, 2);
}

TEST(PrimalRatioTest, BlockingRowsAndWeights) {
    const struct {
        const char* name;
        std::vector<double> xb;
        std::vector<std::pair<int, double>> col;
        int dir;
        int head0;  // variable at position 0 (structural 0 with one nonzero, or a slack)
        int expect_pos;
        double expect_step;
    } table[] = {
        {"smallest ratio", {4, 2, 9}, {{0, 1}, {1, 1}, {2, 1}}, kDirIncrease, 2, 1, 2},
        {"decrease moves up to upper", {4, 2, 9}, {{0, -1}, {1, -1}}, kDirIncrease, 2, 1, 2},
        {"ties keep the first", {2, 2, 9}, {{0, 1}, {1, 1}}, kDirIncrease, 2, 0, 2},
        {"structural beats slack", {2, 2, 9}, {{1, 1}, {0, 1}}, kDirIncrease, 0, 0, 2},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        PrimalFixture f(3, 5);
        f.xb = t.xb;
        f.ub = {1e20, 1e20, 1e20};
        f.lb = {0, 0, 0};
        f.head[0] = t.head0;
        f.set_column(t.col);
        if (t.col[0].second < 0) {
            // Moving up toward upper bounds 6 and 4.
            f.ub = {10, 4, 1e20};
            f.set_column(t.col);
        }
        ASSERT_EQ(pspx_ratio_test(f.e(), f.rw, &f.view, t.dir, &f.col, 3, -1.0, 1e75), kRatioAccepted);
        EXPECT_EQ(f.rw->result, t.expect_pos);
        EXPECT_NEAR(f.rw->step, t.expect_step, 1e-12);
    }
}

TEST(PrimalRatioTest, NegativeRatioIsShiftedAway) {
    PrimalFixture f(2, 4);
    f.xb = {-1e-3, 5};
    f.set_column({{0, 1}, {1, 1}});
    ASSERT_EQ(pspx_ratio_test(f.e(), f.rw, &f.view, kDirIncrease, &f.col, 0, -1.0, 1e75), kRatioAccepted);
    EXPECT_EQ(f.shifts, 1);
    EXPECT_DOUBLE_EQ(f.lb[0], -1e-3);
    EXPECT_DOUBLE_EQ(f.wlb[f.head[0]], -1e-3);
    EXPECT_EQ(f.rw->result, 0);
    EXPECT_DOUBLE_EQ(f.rw->step, 0.0);
    // Without shifting the same step is refused.
    PrimalFixture g(2, 4);
    g.xb = {-1e-3, 5};
    g.set_column({{0, 1}, {1, 1}});
    g.view.shift_allowed = 0;
    EXPECT_EQ(pspx_ratio_test(g.e(), g.rw, &g.view, kDirIncrease, &g.col, 0, -1.0, 1e75), kRatioRejected);
}

TEST(PrimalRatioTest, PhaseOneLongStepPassesBreakpoints) {
    // Two infeasible basic variables below their lower bounds become
    // feasible as the entering variable rises; the slope -3 falls by 1 at
    // each breakpoint, so both are passed and the third one blocks.
    PrimalFixture f(3, 6);
    f.head = {0, 1, 5};
    f.wlb = {0, 0, 0, 0, 0, 0};
    f.wub = {10, 10, 1e20, 1e20, 1e20, 1e20};
    f.xb = {-1, -2, 8};
    f.lb = {-1e20, -1e20, 0};
    f.ub = {0, 0, 1e20};
    f.cb = {-1, -1, 0};
    f.set_column({{0, -1}, {1, -1}, {2, 1}});
    ASSERT_EQ(pspx_ratio_test_phase1(f.e(), f.rw, &f.view, kDirIncrease, &f.col, -3.0, 1e75), kRatioAccepted);
    EXPECT_EQ(f.rw->result, 2);
    EXPECT_NEAR(f.rw->step, 8.0, 1e-12);
    EXPECT_EQ(f.rw->passed_count, 2);
    std::vector<int> touched(6);
    EXPECT_EQ(spx_ratio_touched_list(f.rw, touched.data(), nullptr), 2);
    // Objective: -3 over [0,1], -2 over [1,2], -1 over [2,8] (breakpoints
    // taken at their Harris bounds).
    EXPECT_NEAR(f.rw->objchange, -3.0 - 2.0 - 6.0, 1e-5);
    // With the long step off the first breakpoint blocks.
    f.rw->long_step = 0;
    ASSERT_EQ(pspx_ratio_test_phase1(f.e(), f.rw, &f.view, kDirIncrease, &f.col, -3.0, 1e75), kRatioAccepted);
    EXPECT_EQ(f.rw->result, 0);
    EXPECT_NEAR(f.rw->step, 1.0, 1e-12);
}

// Four columns in one dense row of unit entries: 0, 1 and 3 boxed in
// [0, 1], 2 with no upper bound; reduced costs 1 to 4.
struct FourColumnRow {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    zlmenv* e = reinterpret_cast<zlmenv*>(env);
    static constexpr int n = 4;
    std::vector<double> dj = {1, 2, 3, 4}, lo = {0, 0, 0, 0}, up = {1, 1, 1e20, 1};
    std::vector<int> status = {0, 0, 0, 0}, counts = {1, 1, 1, 1};
    std::vector<double> rowv = {1, 1, 1, 1};
    std::vector<int> rowi = {0, 1, 2, 3};
    spx_hvec row{n, 0, n, rowi.data(), rowv.data()};
    int shifts = 0;
    dual_ratio_view v{n, dj.data(), status.data(), lo.data(), up.data(), n, nullptr, nullptr, nullptr, 0,
                      1e-6, 1e-6, 0, &shifts, 0, nullptr, nullptr, nullptr, nullptr};
    ~FourColumnRow() { ZLMcloseZELMO(&env); }
};

TEST(DualRatioTest, FlipsBoxedBreakpointsWhileTheSlopeLasts) {
    FourColumnRow f;
    int& st = f.st;
    zlmenv* e = f.e;
    const int n = FourColumnRow::n;
    std::vector<double>& dj = f.dj;
    std::vector<double>& lo = f.lo;
    std::vector<double>& up = f.up;
    std::vector<int>& status = f.status;
    std::vector<int>& counts = f.counts;
    spx_hvec& row = f.row;
    dual_ratio_view& v = f.v;
    ratio_work* rw = spx_ratio_work_create(e, n, &st);
    spx_ratio_work_init(rw, n, counts.data(), 1e-9);
    // Slope 2.5: variables 0 and 1 (range 1 each) flip, variable 2 (not
    // boxed) enters.
    ASSERT_EQ(dspx_ratio_test(e, rw, &v, kDirIncrease, &row, 1e75, 2.5), kRatioAccepted);
    EXPECT_EQ(rw->result, 2);
    EXPECT_NEAR(rw->step, 3.0, 1e-9);
    std::vector<int> flips(8);
    ASSERT_EQ(spx_ratio_passed_list(rw, flips.data(), nullptr), 2);
    EXPECT_EQ(flips[0], 0);
    EXPECT_EQ(flips[1], 1);
    // A small slope: the first breakpoint enters without flips.
    ASSERT_EQ(dspx_ratio_test(e, rw, &v, kDirIncrease, &row, 1e75, 0.5), kRatioAccepted);
    EXPECT_EQ(rw->result, 0);
    EXPECT_EQ(spx_ratio_passed_list(rw, flips.data(), nullptr), 0);
    // No candidate in the other direction with an infinite step limit.
    ASSERT_EQ(dspx_ratio_test(e, rw, &v, kDirDecrease, &row, 1e75, 1.0), kRatioUnbounded);
    spx_svec fl{2, flips.data(), dj.data()};
    status[0] = 2;
    status[1] = 0;
    dspx_flip_deltas(&fl, status.data(), lo.data(), up.data(), nullptr);
    EXPECT_DOUBLE_EQ(dj[0], 1.0);
    EXPECT_DOUBLE_EQ(dj[1], -1.0);
    spx_ratio_work_free(e, &rw);
    EXPECT_EQ(rw, nullptr);
}

// A dual run keeps its ratio work for the next run of the same size: the
// work cleared must read as a new one, state and arrays, or the next run's
// first test would start from the last run's candidates and long-step
// counts.
TEST(DualRatioTest, AClearedWorkActsAsANewOne) {
    FourColumnRow f;
    int& st = f.st;
    zlmenv* e = f.e;
    const int n = FourColumnRow::n;
    std::vector<int>& counts = f.counts;
    spx_hvec& row = f.row;
    dual_ratio_view& v = f.v;
    ratio_work* used = spx_ratio_work_create(e, n, &st);
    ratio_work* fresh = spx_ratio_work_create(e, n, &st);
    ASSERT_NE(used, nullptr);
    ASSERT_NE(fresh, nullptr);
    spx_ratio_work_init(used, n, counts.data(), 1e-9);
    ASSERT_EQ(dspx_ratio_test(e, used, &v, kDirIncrease, &row, 1e75, 2.5), kRatioAccepted);
    used->far_gain = 5.0;
    used->far_degenerate = 7;
    used->long_step = 0;
    ASSERT_GT(used->passed_count + used->count, 0);
    spx_ratio_work_clear(e, used);
    EXPECT_EQ(used->capacity, fresh->capacity);
    EXPECT_EQ(used->long_step, fresh->long_step);
    EXPECT_EQ(used->structural_limit, fresh->structural_limit);
    EXPECT_EQ(used->result, fresh->result);
    EXPECT_EQ(used->leaving_status, fresh->leaving_status);
    EXPECT_EQ(used->count, fresh->count);
    EXPECT_EQ(used->passed_count, fresh->passed_count);
    EXPECT_EQ(used->far_degenerate, fresh->far_degenerate);
    EXPECT_EQ(used->far_gain, fresh->far_gain);
    EXPECT_EQ(used->col_counts, nullptr);
    for (int i = 0; i < n; ++i) EXPECT_EQ(used->marks[i], 0);
    for (int i = 0; i < 2 * n; ++i) EXPECT_EQ(used->passed[i], 0);
    // Both then choose alike.
    for (ratio_work* rw : {used, fresh}) {
        spx_ratio_work_init(rw, n, counts.data(), 1e-9);
        ASSERT_EQ(dspx_ratio_test(e, rw, &v, kDirIncrease, &row, 1e75, 2.5), kRatioAccepted);
    }
    EXPECT_EQ(used->result, fresh->result);
    EXPECT_EQ(used->step, fresh->step);
    std::vector<int> a(2 * n), b(2 * n);
    EXPECT_EQ(spx_ratio_passed_list(used, a.data(), nullptr), spx_ratio_passed_list(fresh, b.data(), nullptr));
    EXPECT_EQ(a, b);
    spx_ratio_work_free(e, &used);
    spx_ratio_work_free(e, &fresh);
}

// A group whose range uses up the slope exactly is not passed: past it the
// step would gain nothing while the reduced costs moved a whole ratio, and
// on integer data such steps repeated in a cycle (a node LP of stein45:
// unit entries on binaries against a unit infeasibility). Rounding aside
// (the reduction is taken a few units in the last place short), the tie
// enters at its own ratio with no flip; a slope a little larger passes it.
TEST(DualRatioTest, AGroupThatUsesUpTheSlopeIsNotPassed) {
    struct Case {
        double slope;
        std::vector<double> entries;  // row entries of the boxed columns 0, 1, 2 (ratios 1, 1, 2); column 3 free
        int result;
        double step;
        int flips;
    };
    const Case cases[] = {
        {1.0, {1.0, 0.0, 1.0}, 0, 1.0, 0},         // one unit entry against a unit slope
        {2.0, {1.0, 1.0, 1.0}, 0, 1.0, 0},         // a tied pair that uses up the slope together
        {0.75, {0.25, 0.5, 1.0}, 1, 1.0, 0},       // the pair's larger entry enters
        {1.0 + 1e-6, {1.0, 0.0, 1.0}, 2, 2.0, 1},  // some slope left: the group is passed
        {3.5, {1.0, 1.0, 1.0}, 3, 3.0, 3},         // every boxed group passed with slope to spare
    };
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    auto* e = reinterpret_cast<zlmenv*>(env);
    const int n = 4;
    for (const Case& c : cases) {
        std::vector<double> rowv = {c.entries[0], c.entries[1], c.entries[2], 1.0};
        std::vector<double> lo = {0, 0, 0, 0}, up = {1, 1, 1, 1e20};
        const double ratio[n] = {1, 1, 2, 3};
        std::vector<double> dj(n);
        std::vector<int> rowi, status(n, 0), counts(n, 1);
        for (int j = 0; j < n; ++j) {
            dj[j] = ratio[j] * rowv[j];
            if (rowv[j] != 0.0) rowi.push_back(j);
        }
        spx_hvec row{n, 0, static_cast<int>(rowi.size()), rowi.data(), rowv.data()};
        int shifts = 0;
        dual_ratio_view v{n, dj.data(), status.data(), lo.data(), up.data(), n, nullptr, nullptr, nullptr, 0,
                          1e-6, 1e-6, 0, &shifts, 0, nullptr, nullptr, nullptr, nullptr};
        ratio_work* rw = spx_ratio_work_create(e, n, &st);
        ASSERT_NE(rw, nullptr);
        spx_ratio_work_init(rw, n, counts.data(), 1e-9);
        SCOPED_TRACE(c.slope);
        ASSERT_EQ(dspx_ratio_test(e, rw, &v, kDirIncrease, &row, 1e75, c.slope), kRatioAccepted);
        EXPECT_EQ(rw->result, c.result);
        EXPECT_NEAR(rw->step, c.step, 1e-9);
        std::vector<int> flips(2 * n);
        EXPECT_EQ(spx_ratio_passed_list(rw, flips.data(), nullptr), c.flips);
        spx_ratio_work_free(e, &rw);
    }
    ZLMcloseZELMO(&env);
}

// A row with many breakpoints in tied pairs (ratio t + 1 for variables 2t
// and 2t + 1, magnitudes 1 and 2): every pair passed takes 3 off the slope;
// the pair where the slope runs out, or the first holding a variable that
// is not boxed, supplies the entering variable, the larger magnitude of the
// pair. The flips are the variables of the pairs passed, in index order.
TEST(DualRatioTest, LongRowsPassManyGroupsInOrder) {
    struct Case {
        double slope;
        int unboxed;  // -1: every variable boxed
        int result;
        double step;
        int flips;
    };
    const Case cases[] = {
        {100.5, -1, 67, 34.0, 66},  // 33 pairs passed, slope 1.5 left
        {100.5, 40, 41, 21.0, 40},  // the pair of variable 40 cannot pass
        {2.5, -1, 1, 1.0, 0},       // the first pair already ends the slope
        {1000.5, -1, 399, 200.0, 398},  // passes all but the last pair
    };
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    auto* e = reinterpret_cast<zlmenv*>(env);
    const int n = 400;
    for (const Case& c : cases) {
        std::vector<double> dj(n), lo(n, 0.0), up(n, 1.0), rowv(n);
        std::vector<int> status(n, 0), counts(n, 1), rowi(n);
        for (int j = 0; j < n; ++j) {
            rowi[j] = j;
            rowv[j] = j % 2 == 0 ? 1.0 : 2.0;
            dj[j] = (j / 2 + 1) * rowv[j];
        }
        if (c.unboxed >= 0) up[c.unboxed] = 1e20;
        spx_hvec row{n, 0, n, rowi.data(), rowv.data()};
        int shifts = 0;
        dual_ratio_view v{n, dj.data(), status.data(), lo.data(), up.data(), n, nullptr, nullptr, nullptr, 0,
                          1e-6, 1e-6, 0, &shifts, 0, nullptr, nullptr, nullptr, nullptr};
        ratio_work* rw = spx_ratio_work_create(e, n, &st);
        spx_ratio_work_init(rw, n, counts.data(), 1e-9);
        SCOPED_TRACE(c.slope);
        ASSERT_EQ(dspx_ratio_test(e, rw, &v, kDirIncrease, &row, 1e75, c.slope), kRatioAccepted);
        EXPECT_EQ(rw->result, c.result);
        EXPECT_NEAR(rw->step, c.step, 1e-9);
        std::vector<int> flips(2 * n);
        ASSERT_EQ(spx_ratio_passed_list(rw, flips.data(), nullptr), c.flips);
        for (int k = 0; k < c.flips; ++k) ASSERT_EQ(flips[k], k);
        spx_ratio_work_free(e, &rw);
    }
    ZLMcloseZELMO(&env);
}


// The long step over rows whose breakpoints come in random order, with tied
// ratios, against a plain reference: the Harris bound over the candidates
// left, the group within it, its largest entry the choice; the group is
// passed (its variables flipped) while a share of the starting slope is
// left beyond it. The test
// reads the breakpoints in ratio order from a partial order of the
// candidates, and must choose as the reference whatever the row's order.
TEST(DualRatioTest, RandomRowsChooseAsThePlainLongStep) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    auto* e = reinterpret_cast<zlmenv*>(env);
    const int n = 300;
    std::uint64_t seed = 12345;
    auto next = [&seed](int k) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(k));
    };
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<double> dj(n), lo(n, 0.0), up(n, 1.0), rowv(n), ratio(n);
        std::vector<int> status(n, 0), counts(n, 1), rowi(n);
        double total = 0.0;
        for (int j = 0; j < n; ++j) {
            rowi[j] = j;
            rowv[j] = 0.25 * (1 + next(12));  // magnitudes 0.25 .. 3, many equal
            ratio[j] = next(60);              // many ties
            dj[j] = ratio[j] * rowv[j];
            total += rowv[j];
        }
        const double slope = 0.5 + next(static_cast<int>(total) - 1);
        // The reference.
        std::vector<char> left(n, 1);
        std::vector<int> flips_ref;
        double c = slope;
        int result = -1;
        for (;;) {
            double l = 1e300;
            for (int j = 0; j < n; ++j)
                if (left[j]) l = std::min(l, ratio[j] + 1e-9 / rowv[j]);
            std::vector<int> group;
            double reduce = 0.0;
            int chosen = -1;
            for (int j = 0; j < n; ++j) {
                if (!left[j] || ratio[j] > l) continue;
                group.push_back(j);
                reduce += rowv[j];
                if (chosen < 0 || rowv[j] > rowv[chosen]) chosen = j;
            }
            ASSERT_GE(chosen, 0);
            const double after = c - reduce * 0.9999999999999997;
            if (!(after > 1e-9 * slope)) {
                result = chosen;
                break;
            }
            c = after;
            for (int j : group) {
                left[j] = 0;
                flips_ref.push_back(j);
            }
        }
        spx_hvec row{n, 0, n, rowi.data(), rowv.data()};
        int shifts = 0;
        dual_ratio_view v{n, dj.data(), status.data(), lo.data(), up.data(), n, nullptr, nullptr, nullptr, 0,
                          1e-6, 1e-6, 0, &shifts, 0, nullptr, nullptr, nullptr, nullptr};
        ratio_work* rw = spx_ratio_work_create(e, n, &st);
        ASSERT_NE(rw, nullptr);
        spx_ratio_work_init(rw, n, counts.data(), 1e-9);
        SCOPED_TRACE(trial);
        ASSERT_EQ(dspx_ratio_test(e, rw, &v, kDirIncrease, &row, 1e75, slope), kRatioAccepted);
        EXPECT_EQ(rw->result, result);
        EXPECT_NEAR(rw->step, ratio[result], 1e-9);
        std::vector<int> flips(2 * n);
        const int nflips = spx_ratio_passed_list(rw, flips.data(), nullptr);
        flips.resize(nflips);
        // Within a group the flips come in the candidates' order, which a
        // long row's first pass rearranges: the sets are compared.
        std::sort(flips.begin(), flips.end());
        std::sort(flips_ref.begin(), flips_ref.end());
        EXPECT_EQ(flips, flips_ref);
        spx_ratio_work_free(e, &rw);
    }
    ZLMcloseZELMO(&env);
}

// The dual test's candidates against a plain one-loop reference: every
// entry read once, a candidate kept as it comes, the Harris bound kept as
// it grows and the entries within it moved to the front of a long row, and
// a second pass with a wider zero tolerance when the bound's own entry is
// tiny. Random rows in both directions, on both entry forms: the one that
// signs by the bound statuses (at upper, fixed, free and basic columns,
// free columns with a basic or free status, boxed ones with a free status;
// the boxes read from their kind bytes) and the plain form with
// superbasics, each over the row listed and in dense form; ratios on the
// wrong side, and tiny entries that force the second pass. Lists, order and
// bounds must match bit for bit.
TEST(DualRatioTest, CandidatesMatchAPlainOneLoopReference) {
    constexpr double inf = 1e20;
    std::uint64_t seed = 777;
    auto next = [&seed](int k) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(k));
    };
    const double mags[] = {1e-14, 1e-12, 3e-11, 0.5, 1.0, 2.0, 7.0, 1e3};
    int second_passes = 0, crossed = 0;
    for (int trial = 0; trial < 240; ++trial) {
        const bool signing = trial % 2 == 0;
        const int dir = trial % 4 < 2 ? kDirIncrease : kDirDecrease;
        // 160 columns: rows of fewer than 128 entries that are longer
        // unfinished, which must not take the long rows' partition.
        const int n = trial % 3 == 0 ? 40 : trial % 6 == 2 ? 160 : 300;
        const double tol = trial % 5 == 0 ? 0.0 : 1e-9;
        const int superbasics = !signing && trial % 3 == 1 ? 1 : 0;
        const int no_step_back = trial % 7 < 4 ? 1 : 0;
        std::vector<double> d(n), lo(n, 0.0), up(n, 4.0), rowv(n, 0.0);
        std::vector<int> vstat(n, 0), rowi;
        for (int j = 0; j < n; ++j) {
            const int kind = next(10);
            if (kind == 0) lo[j] = -inf, up[j] = inf;  // free
            if (kind == 1) up[j] = lo[j];              // fixed
            vstat[j] = kind == 2 ? 1 : kind < 6 ? 0 : kind == 9 && (superbasics || signing) ? 3 : 2;
            if (kind == 0 && signing && next(3) == 0) vstat[j] = 1 + 2 * next(2);
            if (next(4) == 0) continue;  // not in the row
            rowi.push_back(j);
            const double a = mags[next(8)];
            rowv[j] = next(2) == 0 ? a : -a;
            d[j] = next(5) == 0 ? 0.0 : 0.01 * (next(200) - 20);
        }
        const int count = static_cast<int>(rowi.size());
        spx_hvec row{n, 0, count, rowi.data(), rowv.data()};
        // The reference, in the entries' own signs.
        auto entry = [&](int j, int* st, double* alpha, double* dj) {
            if (!signing) {
                *st = vstat[j], *alpha = rowv[j], *dj = d[j];
                return;
            }
            const double sign = vstat[j] == 2 ? -1.0 : 1.0;
            const bool free_col = !(lo[j] > -inf && lo[j] < inf) && !(up[j] > -inf && up[j] < inf);
            *st = lo[j] == up[j] ? 1 : free_col ? 3 : vstat[j];
            *alpha = sign * rowv[j];
            *dj = sign * d[j];
        };
        std::vector<unsigned char> kinds(n);
        for (int j = 0; j < n; ++j) kinds[j] = dspx_box_kind(lo[j], up[j]);
        // The forms of the row: listed, dense (every column read, the zeros
        // passed over, no partition of the long rows), and unfinished, as
        // the pivot row's kernel may leave it (signed as stored, with
        // exact cancellations of columns outside the row listed among the
        // others), which the first pass must finish. The signing form takes
        // listed and unfinished rows, the other form listed and dense ones.
        for (const int form : {0, 1, 2}) {
            const bool dense = form == 1, raw = form == 2;
            if (signing ? dense : raw) continue;
            SCOPED_TRACE(form == 0 ? "listed" : dense ? "dense" : "unfinished");
            row.count = count;
            std::vector<int> ref_index;
            std::vector<double> ref_ratio, ref_mag;
            double ref_big_c = 0.0, ref_big = 0.0, ref_h = 0.0;
            int ref_range = 0;
            double e = 1e-13;
            for (int pass = 0; pass < 2; ++pass) {
                std::vector<int> index;
                std::vector<double> ratio, mag;
                double big_c = 0.0, big = 0.0, h = kRatioInf, vmag = 0.0;
                std::size_t front = 0;
                const bool partition = pass == 0 && count >= 128 && !dense;
                for (int j : rowi) {
                    int st;
                    double alpha, dj;
                    entry(j, &st, &alpha, &dj);
                    if (st == 1) continue;
                    double m = 0.0, r = 0.0;
                    bool cand = false;
                    if (dir == kDirIncrease) {
                        if (alpha > e) cand = true, r = dj / alpha, m = alpha;
                        else if (superbasics && alpha < -e && st == 3) cand = true, r = dj / alpha, m = -alpha;
                    } else {
                        if (alpha < -e) cand = true, r = -dj / alpha, m = -alpha;
                        else if (superbasics && alpha > e && st == 3) cand = true, r = -dj / alpha, m = alpha;
                    }
                    if (!cand && st == 3 && std::fabs(alpha) > e) cand = true, m = std::fabs(alpha), r = std::fabs(dj) / m;
                    big = std::max(big, std::fabs(alpha));
                    if (!cand) continue;
                    if (no_step_back && r < 0.0) r = 0.0;
                    index.push_back(j), ratio.push_back(r), mag.push_back(m);
                    big_c = std::max(big_c, m);
                    if (r + tol / m < h) h = r + tol / m, vmag = m;
                    if (partition && r <= h) {
                        const std::size_t last = index.size() - 1;
                        std::swap(index[last], index[front]);
                        std::swap(ratio[last], ratio[front]);
                        std::swap(mag[last], mag[front]);
                        ++front;
                    }
                }
                if (pass == 1 && index.empty()) break;
                ref_index = index, ref_ratio = ratio, ref_mag = mag;
                ref_big_c = big_c, ref_big = big, ref_h = h;
                ref_range = static_cast<int>(partition ? front : index.size());
                if (pass == 0 && h < kRatioInf && vmag < 1e-10 * big_c) {
                    e = 1e-10 * big_c;
                    second_passes += dense ? 0 : 1;
                    continue;
                }
                break;
            }
            std::vector<double> dj(n, -99.0);
            dual_ratio_view v{};
            v.n = n;
            v.dj = signing ? dj.data() : d.data();
            v.status = vstat.data();
            v.wlb = lo.data();
            v.wub = up.data();
            v.n_mat = n;
            v.superbasics = superbasics;
            v.simplex_pivots = no_step_back;
            if (signing) v.vstat_src = vstat.data(), v.d_src = d.data(), v.box_kind = kinds.data();
            if (dense) row.count = -1;
            std::vector<int> raw_ind;
            std::vector<double> raw_val(n, 0.0);
            std::vector<unsigned char> stored(n, 0);
            int raw_count = -1;
            spx_hvec raw_row = row;
            if (raw) {
                // Columns outside the row cancel with either sign.
                for (int j = 0; j < n; ++j) {
                    stored[j] = next(2) != 0 ? 1 : 0;
                    if (rowv[j] != 0.0) raw_val[j] = stored[j] != 0 ? rowv[j] : -rowv[j];
                    else if (next(3) != 0) raw_val[j] = next(2) == 0 ? 1e-75 : -1e-75;
                    if (raw_val[j] != 0.0) raw_ind.push_back(j);
                }
                raw_count = static_cast<int>(raw_ind.size());
                raw_row = spx_hvec{n, 0, raw_count, raw_ind.data(), raw_val.data()};
                v.raw_upper = stored.data();
                v.raw_count = &raw_count;
            }
            std::vector<int> index(n);
            std::vector<double> ratio(n), mag(n);
            double big_c = -1.0, big = -1.0, h = -1.0;
            int range = 0;
            SCOPED_TRACE(trial);
            const int got = dspx_ratio_candidates(dir, raw ? &raw_row : &row, &v, index.data(), ratio.data(),
                                                  mag.data(), tol, &big_c, &big, &h, &range, nullptr);
            if (raw) {
                // Finished in place: the row's own list, values and zeros.
                crossed += count < 128 && raw_row.count >= 128 ? 1 : 0;
                ASSERT_EQ(raw_count, count);
                EXPECT_EQ(std::vector<int>(raw_ind.begin(), raw_ind.begin() + count), rowi);
                EXPECT_EQ(raw_val, rowv);
            }
            ASSERT_EQ(got, static_cast<int>(ref_index.size()));
            index.resize(got), ratio.resize(got), mag.resize(got);
            EXPECT_EQ(index, ref_index);
            EXPECT_EQ(ratio, ref_ratio);
            EXPECT_EQ(mag, ref_mag);
            EXPECT_EQ(big_c, ref_big_c);
            EXPECT_EQ(big, ref_big);
            EXPECT_EQ(h, ref_h);
            EXPECT_EQ(range, ref_range);
            // The signing form leaves each candidate's signed reduced cost.
            if (signing) {
                for (int j : ref_index) EXPECT_EQ(dj[j], vstat[j] == 2 ? -d[j] : d[j]) << j;
            }
        }
    }
    EXPECT_GT(second_passes, 10);
    EXPECT_GT(crossed, 3);
}

// The dual simplex's own pivots against the ratio queries, on one Harris
// group of two unboxed candidates (tolerance 1e-6, slope too small for any
// flip). The queries take the weight rule as it stands: a short column
// wins over a long one with a far larger entry, and a reduced cost on the
// wrong side within the tolerance makes a step back. The simplex's pivots
// choose only among entries at least half the group's largest, and count
// such a reduced cost as zero.
TEST(DualRatioTest, SimplexPivotsTakeLargeEntriesAndNoStepBack) {
    struct Case {
        const char* name;
        int simplex_pivots;
        double dj0, alpha0, dj1, alpha1;
        int count0, count1;
        int result;
        double step;
    };
    const Case cases[] = {
        {"queries: the short column", 0, 0.0, 0.05, 1e-7, 1.0, 1, 40, 0, 0.0},
        {"pivots: the large entry", 1, 0.0, 0.05, 1e-7, 1.0, 1, 40, 1, 1e-7},
        {"pivots: a like entry keeps the rule", 1, 0.0, 0.8, 1e-7, 1.0, 1, 40, 0, 0.0},
        {"queries: a step back", 0, -5e-7, 1.0, 0.0, 1.0, 1, 1, 0, -5e-7},
        {"pivots: no step back", 1, -5e-7, 1.0, 0.0, 1.0, 1, 1, 0, 0.0},
    };
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    auto* e = reinterpret_cast<zlmenv*>(env);
    const int n = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> dj = {c.dj0, c.dj1}, lo = {0, 0}, up = {1e20, 1e20}, rowv = {c.alpha0, c.alpha1};
        std::vector<int> status = {0, 0}, counts = {c.count0, c.count1}, rowi = {0, 1};
        spx_hvec row{n, 0, n, rowi.data(), rowv.data()};
        int shifts = 0;
        dual_ratio_view v{n, dj.data(), status.data(), lo.data(), up.data(), n, nullptr, nullptr, nullptr, 0,
                          1e-6, 1e-6, 0, &shifts, 0, nullptr, nullptr, nullptr, nullptr};
        v.simplex_pivots = c.simplex_pivots;
        ratio_work* rw = spx_ratio_work_create(e, n, &st);
        ASSERT_NE(rw, nullptr);
        spx_ratio_work_init(rw, n, counts.data(), 1e-6);
        const int rc = dspx_ratio_test(e, rw, &v, kDirIncrease, &row, 1e75, 1e-7);
        EXPECT_TRUE(rc == kRatioAccepted || rc == kRatioRejected) << rc;
        EXPECT_EQ(rw->result, c.result);
        EXPECT_NEAR(rw->step, c.step, 1e-12);
        EXPECT_EQ(spx_ratio_passed_list(rw, nullptr, nullptr), 0);
        spx_ratio_work_free(e, &rw);
    }
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
