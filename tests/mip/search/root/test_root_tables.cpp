// The root tables: global bounds tightened by singleton rows, the cut
// limits, the row classes and the node-LP choice statistics.
#include <cmath>
#include <string>
#include <vector>

#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"

namespace zelmo::miptest {
namespace {

class RootTables : public MipTest {
protected:
    // Columns of the given types in [-10, 10] (binaries [0, 1]) and one row
    // per entry of rows: coefficients by column, sense, right-hand side.
    struct row {
        std::vector<double> coef;
        char sense;
        double rhs;
        double range;
    };
    mip_solve_state* build(const std::string& types, const std::vector<row>& rows) {
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "r");
        const int n = static_cast<int>(types.size());
        std::vector<double> lb(n, -10), ub(n, 10);
        for (int j = 0; j < n; ++j)
            if (types[j] == 'B') lb[j] = 0, ub[j] = 1;
        EXPECT_EQ(ZLMnewcols(env_, lp_, n, nullptr, lb.data(), ub.data(), types.c_str(), nullptr), 0);
        for (const row& r : rows) {
            std::vector<int> ind;
            std::vector<double> val;
            for (int j = 0; j < n; ++j)
                if (r.coef[j] != 0) ind.push_back(j), val.push_back(r.coef[j]);
            const int beg = 0;
            EXPECT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &r.rhs, &r.sense, &beg, ind.data(),
                                 val.data(), nullptr, nullptr),
                      0);
            if (r.sense == 'R') {
                const int i = ZLMgetnumrows(env_, lp_) - 1;
                EXPECT_EQ(ZLMchgrngval(env_, lp_, 1, &i, &r.range), 0);
            }
        }
        EXPECT_EQ(chg_flush(raw_env(), raw()), 0);
        if (raw()->mip == nullptr) { EXPECT_EQ(mip_ext_create(raw_env(), raw()), 0); }
        EXPECT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        return raw()->mip->solve_state;
    }
};

TEST_F(RootTables, SingletonRowsTightenNoFurtherThanTheRowImplies) {
    struct tcase {
        const char* name;
        char type;
        row r;
        double lb, ub;
    };
    const tcase cases[] = {
        {"2x <= 3 integer", 'I', {{2}, 'L', 3, 0}, -10, 1},
        {"2x >= 3 integer", 'I', {{2}, 'G', 3, 0}, 2, 10},
        {"-2x <= 3 integer", 'I', {{-2}, 'L', 3, 0}, -1, 10},
        {"2x = 3 continuous", 'C', {{2}, 'E', 3, 0}, 1.5, 1.5},
        {"ranged 2 <= 2x <= 6", 'C', {{2}, 'R', 2, 4}, 1, 3},
        {"ranged, negative range, -1 <= -x <= 4", 'I', {{-1}, 'R', 4, -5}, -4, 1},
        {"tiny coefficient skipped", 'C', {{1e-11}, 'L', 1, 0}, -10, 10},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        mip_solve_state* s = build(std::string(1, c.type), {c.r});
        ASSERT_EQ(bc_state_setup_root(raw_env(), raw(), s), 0);
        EXPECT_DOUBLE_EQ(s->global_lb[0], c.lb);
        EXPECT_DOUBLE_EQ(s->global_ub[0], c.ub);
        // The slack entry follows the column.
        EXPECT_EQ(s->global_lb[1], 0);
        EXPECT_EQ(s->global_ub[1], 1e75);
    }
}

// An equation and an inequality active at the same value, each a singleton
// row: the two quotients differ in their last bit (lb -0.31147563337737594
// over ub -0.3114756333773761), and a node LP over crossed bounds was
// infeasible. A crossing of rounding fixes the column between the two; a
// real one is kept for the LP to prove.
TEST_F(RootTables, SingletonRowsThatMeetInRoundingLeaveTheBoundsUncrossed) {
    mip_solve_state* s = build("C", {{{1.75}, 'G', -0.5450823584104079, 0}, {{1.625}, 'E', -0.5061479042382362, 0}});
    ASSERT_EQ(bc_state_setup_root(raw_env(), raw(), s), 0);
    EXPECT_LE(s->global_lb[0], s->global_ub[0]);
    EXPECT_NEAR(s->global_lb[0], -0.5061479042382362 / 1.625, 1e-15);
    EXPECT_NEAR(s->global_ub[0], -0.5061479042382362 / 1.625, 1e-15);
    s = build("C", {{{1}, 'G', 1, 0}, {{1}, 'L', 0.5, 0}});
    ASSERT_EQ(bc_state_setup_root(raw_env(), raw(), s), 0);
    EXPECT_EQ(s->global_lb[0], 1);
    EXPECT_EQ(s->global_ub[0], 0.5);
}

// The same two rows in a MIQCP searched over linear relaxations with
// presolve off: x1 integer, x8 = x1 + x4 in the rotated cone
// x8^2 <= x9 x10. The optimum takes x1 = 0 and x9 = x10 = |x4|; it was
// reported infeasible.
TEST_F(RootTables, MiqcpWithSingletonRowsMeetingInRoundingKeepsItsOptimum) {
    ZLMfreeprob(env_, &lp_);
    int status = 0;
    lp_ = ZLMcreateprob(env_, &status, "cross");
    // Columns x4, x1, x8, x9, x10.
    const double obj[] = {0.125, 1, 0, 1, 1};
    const double lb[] = {-2.5, 0, -ZLM_INFBOUND, 0, 0}, ub[] = {0.125, 3, ZLM_INFBOUND, ZLM_INFBOUND, ZLM_INFBOUND};
    const char types[] = "CICCC";
    ASSERT_EQ(ZLMnewcols(env_, lp_, 5, obj, lb, ub, types, nullptr), 0);
    const double rhs[] = {-0.5450823584104079, -0.5061479042382362, 0};
    const char sense[] = {'G', 'E', 'E'};
    const int beg[] = {0, 1, 2}, ind[] = {0, 0, 1, 0, 2};
    const double val[] = {1.75, 1.625, 1, 1, -1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 3, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    const int qrow[] = {2, 4}, qcol[] = {2, 3};
    const double qval[] = {1, -1};
    ASSERT_EQ(ZLMaddqconstr(env_, lp_, 0, 2, 0.0, 'L', nullptr, nullptr, qrow, qcol, qval, "cone"), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    for (int strategy : {0, 2}) {
        SCOPED_TRACE(strategy);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIQCPSTRAT, strategy), 0);
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        const int st = ZLMgetstat(env_, lp_);
        ASSERT_TRUE(st == ZLMMIP_OPTIMAL || st == ZLMMIP_OPTIMAL_TOL) << st;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        const double x4 = -0.5061479042382362 / 1.625;
        EXPECT_NEAR(z, 0.125 * x4 + 2 * std::fabs(x4), 1e-5);
    }
}

// A singleton equation against a bound that presolve drew a rounding too
// far: a lower bound of 2.2500000085301508 (from an entry of 1e-7) and
// x = 2.25. A point halfway meets both within the feasibility tolerance;
// left crossed, the root's bound checks called a feasible draw infeasible.
// Measured in the row's units the same crossing may be a real one (1000 x
// = 2250 missed by 5e-6 halfway), and a tighter tolerance keeps it too.
TEST_F(RootTables, ASingletonRowCrossingABoundWithinTheToleranceFixesTheColumn) {
    struct tcase {
        const char* what;
        double lb, coef, rhs, feas;
        bool fixed;
    };
    const tcase cases[] = {
        {"x = 2.25 over x >= 2.2500000085301508", 2.2500000085301508, 1, 2.25, 1e-6, true},
        {"-4x = -9 over the same bound", 2.2500000085301508, -4, -9, 1e-6, true},
        {"1000x = 2250 over x >= 2.250000005", 2.250000005, 1000, 2250, 1e-6, false},
        {"x = 2.25 at a tolerance of 1e-9", 2.2500000085301508, 1, 2.25, 1e-9, false},
        {"x = 2.25 over x >= 2.26", 2.26, 1, 2.25, 1e-6, false},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPRHS, c.feas), 0);
        mip_solve_state* s = build("C", {{{c.coef}, 'E', c.rhs, 0}});
        // Written past the API, which would drop the solve state.
        raw()->data->lb[0] = c.lb;
        ASSERT_EQ(bc_state_setup_root(raw_env(), raw(), s), 0);
        if (c.fixed) {
            EXPECT_EQ(s->global_lb[0], s->global_ub[0]);
            EXPECT_NEAR(s->global_lb[0], 0.5 * (2.25 + c.lb), 1e-15);
        } else {
            EXPECT_EQ(s->global_lb[0], c.lb);
            EXPECT_DOUBLE_EQ(s->global_ub[0], 2.25);
        }
    }
}

// The same in a search with presolve off: z binary, x in
// [2.2500000085301508, 3], y in [0, 10]; x = 2.25, x + z >= 3, y <= 5z.
// min z + x - y has its optimum -1.75 at z = 1, y = 5. The crossed bounds
// ended the root as if they proved that no point beats the incumbent:
// 3.25 (y at 0) was reported optimal, and with the heuristics off, and no
// incumbent, the model was called infeasible.
TEST_F(RootTables, MipWithASingletonRowCrossingABoundWithinTheToleranceKeepsItsOptimum) {
    for (int heuristics : {0, -1}) {
        SCOPED_TRACE(heuristics);
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "cross");
        // Columns z, x, y.
        const double obj[] = {1, 1, -1}, lb[] = {0, 2.2500000085301508, 0}, ub[] = {1, 3, 10};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 3, obj, lb, ub, "BCC", nullptr), 0);
        const double rhs[] = {2.25, 3, 0};
        const char sense[] = {'E', 'G', 'L'};
        const int beg[] = {0, 1, 3}, ind[] = {1, 0, 1, 2, 0};
        const double val[] = {1, 1, 1, 1, -5};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 3, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
        for (int p : {ZLM_PARAM_HEURFREQ, ZLM_PARAM_RINSHEUR, ZLM_PARAM_FPHEUR})
            ASSERT_EQ(ZLMsetintparam(env_, p, heuristics), 0);
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        const int st = ZLMgetstat(env_, lp_);
        ASSERT_TRUE(st == ZLMMIP_OPTIMAL || st == ZLMMIP_OPTIMAL_TOL) << st;
        double z = 0, x[3] = {0, 0, 0};
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        ASSERT_EQ(ZLMgetx(env_, lp_, x, 0, 2), 0);
        EXPECT_NEAR(z, -1.75, 1e-6);
        EXPECT_EQ(x[0], 1);
        EXPECT_NEAR(x[1], 2.25, 1e-6);
        EXPECT_LE(x[2] - 5 * x[0], 1e-6);
        EXPECT_NEAR(x[0] + x[1] - x[2], z, 1e-9);
    }
}

// A shrunk random draw, searched at the defaults: presolve draws x4 >=
// 2.2500000085301508 through the entry 1e-7 of the first row, and the
// indicator, settled once x5 is fixed at 1, leaves the equation 2 x4 = 4.5
// in the reduced problem as a singleton row. The optimum -19.75 (x4 = 2.25,
// x5 = 1, x8 = 4, x9 = 5) is the only point; the draw was called
// infeasible.
TEST_F(RootTables, PresolvedDrawWithABoundARoundingPastItsEquationKeepsItsOptimum) {
    ZLMfreeprob(env_, &lp_);
    int status = 0;
    lp_ = ZLMcreateprob(env_, &status, "draw");
    // Columns x4, x5, x8, x9.
    const double obj[] = {1, 1, -2, -3}, lb[] = {0, 0, 2.5, -20}, ub[] = {3, 1, 4, 20};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 4, obj, lb, ub, "CBCC", nullptr), 0);
    const double rhs[] = {-2.999999775, -20, 6.333333333333333};
    const char sense[] = {'G', 'E', 'E'};
    const int beg[] = {0, 3, 6}, ind[] = {0, 2, 3, 1, 2, 3, 3, 2};
    const double val[] = {1e-7, 3, -3, -3, -3, -1, 1, 0.3333333333333333};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 3, 8, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    const int x4 = 0;
    const double two = 2;
    ASSERT_EQ(ZLMaddindconstr(env_, lp_, 1, 0, 1, 4.5, 'E', &x4, &two, "i1"), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    const int st = ZLMgetstat(env_, lp_);
    ASSERT_TRUE(st == ZLMMIP_OPTIMAL || st == ZLMMIP_OPTIMAL_TOL) << st;
    double z = 0, x[4] = {0, 0, 0, 0};
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
    ASSERT_EQ(ZLMgetx(env_, lp_, x, 0, 3), 0);
    EXPECT_NEAR(z, -19.75, 1e-6);
    EXPECT_EQ(x[1], 1);
    EXPECT_NEAR(2 * x[0], 4.5, 1e-6);
    EXPECT_NEAR(x[2], 4, 1e-6);
    EXPECT_NEAR(x[3], 5, 1e-6);
    EXPECT_GE(1e-7 * x[0] + 3 * x[2] - 3 * x[3], -2.999999775 - 1e-6);
    EXPECT_NEAR(-3 * x[1] - 3 * x[2] - x[3], -20, 1e-6);
}

// The root row store is the set-up's first step: its counts of the root's
// columns, rows and nonzeros are there for the cut limits and the tables
// the set-up makes after it. Before, a root whose rows no pass read yet
// left them at -1, and the limits fell back on the problem's own figures.
TEST_F(RootTables, TheRowStoreComesFirst) {
    mip_solve_state* s = build("BBC", {{{1, 1, 0}, 'L', 1, 0}, {{2, 0, -1}, 'G', 0, 0}, {{0, 3, 1}, 'E', 2, 0}});
    EXPECT_EQ(s->row_begin.current, nullptr);
    EXPECT_EQ(s->root_rows, -1);
    ASSERT_EQ(bc_state_setup_root(raw_env(), raw(), s), 0);
    EXPECT_NE(s->row_begin.current, nullptr);
    EXPECT_EQ(s->rv_nrows, 3);
    EXPECT_EQ(s->root_cols, 3);
    EXPECT_EQ(s->root_rows, 3);
    EXPECT_EQ(s->root_nonzeros, 6);
    // Two slack entries ('L' and 'G') beside the six structural ones.
    EXPECT_EQ(s->rv_nentries, 8);
}

TEST_F(RootTables, CutLimits) {
    // 1000 rows over 300 columns, one entry each.
    std::vector<row> rows;
    for (int i = 0; i < 1000; ++i) {
        row r{std::vector<double>(300, 0), 'L', 1, 0};
        r.coef[i % 300] = 1;
        rows.push_back(r);
    }
    mip_solve_state* s = build(std::string(300, 'I'), rows);
    ASSERT_EQ(bc_state_setup_root(raw_env(), raw(), s), 0);
    EXPECT_EQ(s->cut_row_limit, 4000);
    EXPECT_EQ(s->cut_row_limit2, 4000);
    EXPECT_EQ(s->cut_nz_limit, 8000 + 1000000);
    ASSERT_EQ(ZLMsetintparam(env_, 2135, 2), 0);
    bc_state_set_cut_limits(raw_env(), raw(), s);
    EXPECT_EQ(s->cut_row_limit, 6000);
    EXPECT_EQ(s->cut_row_limit2, 6000);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_CUTSFACTOR, 1e7), 0);
    bc_state_set_cut_limits(raw_env(), raw(), s);
    EXPECT_EQ(s->cut_row_limit, 2100000000);
    // A few rows and many columns: the second limit is the column count.
    ASSERT_EQ(ZLMsetdefaults(env_), 0);
    s->root_rows = 10;
    bc_state_set_cut_limits(raw_env(), raw(), s);
    EXPECT_EQ(s->cut_row_limit, 40);
    EXPECT_EQ(s->cut_row_limit2, 300);
}

TEST_F(RootTables, RowClasses) {
    // Columns: b0 b1 b2 (binary), x (continuous).
    const std::vector<row> rows = {
        {{1, 1, 1, 0}, 'E', 1, 0},      // set partitioning: 1
        {{1, 1, 1, 0}, 'L', 1, 0},      // set packing: 2
        {{1, -1, 0, 0}, 'G', 0, 0},     // w = P + M, b = 1 - M: 3
        {{1, 1, -1, 0}, 'L', 1, 0},     // b = P - 1: 6
        {{1, 1, 1, 0}, 'G', 2, 0},      // b = P - 1, 'G': 8
        {{1, 1, 1, 0}, 'G', 3, 0},      // other right-hand side: 9
        {{2, 1, 0, 0}, 'L', 2, 0},      // a coefficient other than 1: 11
        {{0, -1e4, 0, 1}, 'L', 0, 0},   // x - M y <= 0: 13
        {{0, -1e4, 0, 1}, 'E', 0, 0},   // 14
        {{1, 1, 0, 1}, 'G', 1, 0},      // 15
        {{1, 1, 1, 0}, 'R', 1, 1},      // ranged: 15
    };
    mip_solve_state* s = build("BBBC", rows);
    ASSERT_EQ(bc_row_classes_build(raw_env(), raw(), s), 0);
    const auto* classes = static_cast<const int*>(s->parts[kPartRowClasses].current);
    const auto* counts = static_cast<const int*>(s->parts[kPartRowClassCounts].current);
    const int expected[] = {1, 2, 3, 6, 8, 9, 11, 13, 14, 15, 15};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(classes[i], expected[i]) << i;
    EXPECT_EQ(counts[15], 2);
    EXPECT_EQ(s->equality_rows, 2);
}

TEST_F(RootTables, NodeLpChoiceStatistics) {
    mip_solve_state* s = build("B", {});
    EXPECT_EQ(lp_choice_score(s, 2, 0), 1e75);
    EXPECT_EQ(lp_choice_mean_iterations(s, 2), 1e75);
    lp_choice_record(s, 2, 30, 10);
    lp_choice_record(s, 2, 10, 20);
    EXPECT_DOUBLE_EQ(lp_choice_score(s, 2, 2), 10);
    EXPECT_DOUBLE_EQ(lp_choice_mean_iterations(s, 2), 15);
    mip_solve_state other{};
    other.progress.lp_choice.count[2] = 5;
    lp_choice_merge(s, &other);
    EXPECT_EQ(s->progress.lp_choice.count[2], 5);
    EXPECT_EQ(s->progress.lp_choice.ticks[2], 40);
}

}  // namespace
}  // namespace zelmo::miptest
