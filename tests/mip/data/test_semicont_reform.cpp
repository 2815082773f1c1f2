// The rewriting of semi-continuous and semi-integer columns: the switch
// columns, rows and indicators with their names, the threshold between a
// row and an indicator, and the completion of original points.
#include <cmath>
#include <string>
#include <vector>

#include "mip/mip_fixture.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "mip/mip.hpp"
#include "mip/data/priority_order.hpp"
#include "problem/change_cache.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::miptest {
namespace {

class SemicontReform : public MipTest {
protected:
    // x0 'S' in [2, 5000], x1 'S' in [-3, 20000], x2 'N' in [1, inf], x3 'C'.
    void build(bool row_names) {
        // Replaces the fixture's problem, so that helpers working on lp_ see the new one. This
        // also lets a test call build repeatedly, as the threshold test does.
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "sc");
        const double obj[] = {1, 1, 1, 1}, lb[] = {2, -3, 1, 0}, ub[] = {5000, 20000, ZLM_INFBOUND, 10};
        char n0[] = "x0", n1[] = "x1", n2[] = "x2", n3[] = "x3";
        char* names[] = {n0, n1, n2, n3};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 4, obj, lb, ub, "SSNC", names), 0);
        const double rhs[] = {100};
        const char sense[] = {'L'};
        const int beg[] = {0}, ind[] = {0, 1, 2, 3};
        const double val[] = {1, 1, 1, 1};
        char r0[] = "cap";
        char* rn[] = {r0};
        // The row name is optional because the reform derives names for its new objects just when
        // the problem has row names; ThresholdAndDefaultNames relies on that.
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 4, rhs, sense, beg, ind, val, nullptr, row_names ? rn : nullptr), 0);
        // The gc_ functions are handed the raw problem directly, so the changes made through the
        // public calls are flushed first.
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    }
    std::string colname(int j) {
        char buf[64], *name = nullptr;
        int surplus = 0;
        EXPECT_EQ(ZLMgetcolname(env_, lp_, &name, buf, sizeof buf, &surplus, j, j), 0);
        // The name lives in the local buffer; returning a std::string copies it before the buffer
        // goes out of scope.
        return name;
    }
    std::string rowname(int i) {
        char buf[64], *name = nullptr;
        int surplus = 0;
        EXPECT_EQ(ZLMgetrowname(env_, lp_, &name, buf, sizeof buf, &surplus, i, i), 0);
        return name;
    }
    struct row {
        char sense;
        std::vector<int> ind;
        std::vector<double> val;
    };
    row get_row(int i) {
        row r;
        int nz = 0, beg = 0, surplus = 0;
        // Eight entries are ample here, as the longest row, the original one, has four. The
        // vectors shrink to the real count afterwards, so callers can compare whole vectors.
        r.ind.resize(8);
        r.val.resize(8);
        EXPECT_EQ(ZLMgetrows(env_, lp_, &nz, &beg, r.ind.data(), r.val.data(), 8, &surplus, i, i), 0);
        r.ind.resize(nz);
        r.val.resize(nz);
        EXPECT_EQ(ZLMgetsense(env_, lp_, &r.sense, i, i), 0);
        return r;
    }
};

TEST_F(SemicontReform, SwitchesRowsAndIndicatorsWithNames) {
    build(true);
    ASSERT_EQ(gc_reform_semicont(raw_env(), raw()), 0);
    // Four original columns plus one switch for each of x0, x1 and x2.
    ASSERT_EQ(ZLMgetnumcols(env_, lp_), 7);
    // 'S' becomes 'C', 'N' becomes 'I', and the switches follow as binaries in the order of their
    // columns, so column k has its switch at 4 + k.
    EXPECT_EQ(types(), "CCICBBB");
    // The old lower bounds move into rows, since a column must be able to reach 0 when its switch
    // is off.
    for (double l : lower()) EXPECT_EQ(l, 0.0);
    EXPECT_EQ(colname(4), "SCBV_x0");
    EXPECT_EQ(colname(6), "SCBV_x2");
    // x0 (upper bound 5000, below the switch at 10000) gets two rows; the
    // others one row and an indicator.
    ASSERT_EQ(ZLMgetnumrows(env_, lp_), 5);
    const char* names[] = {"cap", "SCLB_x0", "SCUB_x0", "SCLB_x1", "SCLB_x2"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rowname(i), names[i]);
    // With z the switch in column 4, the two rows read x0 - 2 z >= 0 and x0 - 5000 z <= 0. At z =
    // 1 they give 2 <= x0 <= 5000; at z = 0 they leave x0 = 0.
    row lb0 = get_row(1), ub0 = get_row(2), lb1 = get_row(3);
    EXPECT_EQ(lb0.sense, 'G');
    ASSERT_EQ(lb0.ind, (std::vector<int>{0, 4}));
    EXPECT_EQ(lb0.val[1], -2.0);
    EXPECT_EQ(ub0.sense, 'L');
    EXPECT_EQ(ub0.val[1], -5000.0);
    // The lower bound -3 reads as 0: x1 - 0 z >= 0.
    ASSERT_EQ(lb1.ind.size(), lb1.val.size());
    ASSERT_FALSE(lb1.ind.empty());
    EXPECT_EQ(lb1.ind[0], 1);
    // The zero coefficient may be stored or dropped, so it is checked just when the row has an
    // entry for column 5.
    for (std::size_t e = 0; e < lb1.ind.size(); ++e) {
        if (lb1.ind[e] == 5) {
            EXPECT_EQ(lb1.val[e], 0.0);
        }
    }
    ASSERT_EQ(ZLMgetnumindconstrs(env_, lp_), 2);
    int indvar = -1, comp = -1, nz = 0, surplus = 0, linind[2];
    double rhs = -1, linval[2];
    char sense = '?';
    // Index 1 is the second indicator, that of x2. It is complemented: with switch 6 at 0 it
    // demands x2 <= 0, which replaces an upper row that an infinite bound could not give.
    ASSERT_EQ(ZLMgetindconstr(env_, lp_, &indvar, &comp, &nz, &rhs, &sense, linind, linval, 2, &surplus, 1), 0);
    EXPECT_EQ(indvar, 6);
    EXPECT_EQ(comp, 1);
    EXPECT_EQ(sense, 'L');
    EXPECT_EQ(rhs, 0.0);
    ASSERT_EQ(nz, 1);
    EXPECT_EQ(linind[0], 2);

    // Points of the original columns complete with switches under which
    // every new row holds and an off switch means a zero column.
    const double points[][4] = {{0, 0, 0, 1}, {3, 0, 4, 0}, {0, 7, 0, 2}, {5000, 20000, 1e6, 10}};
    for (const auto& p : points) {
        std::vector<double> x(p, p + 4);
        // The switch places start at -1, which is no legal value, so a switch that the completion
        // leaves unset fails the 0 or 1 check.
        x.resize(7, -1.0);
        ASSERT_EQ(gc_reform_complete(raw_env(), raw(), x.data()), 0);
        // Starts at row 1: the original row 0 has right-hand side 100, which the point with 5000
        // and 20000 breaks on purpose. The new rows are compared with 0.
        for (int i = 1; i < 5; ++i) {
            const row r = get_row(i);
            double act = 0;
            for (std::size_t e = 0; e < r.ind.size(); ++e) act += r.val[e] * x[r.ind[e]];
            if (r.sense == 'G') EXPECT_GE(act, -1e-9) << rowname(i);
            else EXPECT_LE(act, 1e-9) << rowname(i);
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(x[4 + k] == 0.0 || x[4 + k] == 1.0);
            // Just this direction is required. A switch may be on at a zero column if the lower
            // bound reads as 0, as for x1.
            if (x[4 + k] == 0.0) {
                EXPECT_EQ(x[k], 0.0);
            }
        }
    }
}

TEST_F(SemicontReform, ThresholdAndDefaultNames) {
    struct item {
        int emphasis;
        double sw;  // hidden switch parameter (negative: automatic)
        int indicators;
    };
    // An upper bound above the threshold gives an indicator. Automatic uses 10000, so x1 and x2
    // count; numerical emphasis turns all three into indicators; 30000 leaves the infinite x2;
    // 1000 catches x0 as well.
    const item items[] = {{0, -1, 2}, {1, -1, 3}, {0, 30000, 1}, {0, 1000, 3}};
    for (const item& it : items) {
        SCOPED_TRACE(it.sw);
        ASSERT_EQ(ZLMsetdefaults(env_), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_NUMERICALEMPHASIS, it.emphasis), 0);
        ASSERT_EQ(param_set_dbl(raw_env(), 2097, it.sw), 0);
        build(false);
        ASSERT_EQ(gc_reform_semicont(raw_env(), raw()), 0);
        EXPECT_EQ(ZLMgetnumindconstrs(env_, lp_), it.indicators);
        // The original row, three lower rows, and an upper row for each column without an
        // indicator: with 2 indicators that is 1 + 3 + 1 = 5.
        EXPECT_EQ(ZLMgetnumrows(env_, lp_), 1 + 3 + (3 - it.indicators));
        // Without row names every added object has its default name.
        EXPECT_NE(colname(4), "SCBV_x0");
    }
}

TEST_F(SemicontReform, SwitchesInheritTheOrderOfTheirColumns) {
    build(true);
    const int idx[] = {3, 2}, pri[] = {9, 5}, dir[] = {1, -1};
    ASSERT_EQ(ZLMcopyorder(env_, lp_, 2, idx, pri, dir), 0);
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    ASSERT_EQ(gc_reform_semicont(raw_env(), raw()), 0);
    const priority_order* o = raw()->mip->order;
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->count, 5);
    // The old entries stay in front and the switches are appended. Switch 6 takes priority 5 and
    // direction -1 from x2; switches 4 and 5 get zeros, as x0 and x1 had no entry.
    const int cols[] = {3, 2, 4, 5, 6}, prio[] = {9, 5, 0, 0, 5}, dirs[] = {1, -1, 0, 0, -1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(o->columns[i], cols[i]);
        EXPECT_EQ(o->priorities[i], prio[i]);
        EXPECT_EQ(o->directions[i], dirs[i]);
    }
}

TEST_F(SemicontReform, LinearisationRewritesTheColumnsOfItsCopy) {
    build(true);
    int status = -1;
    zlmlp* copy = gc_presolve_copy(raw_env(), raw(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(gc_linearise(raw_env(), copy, nullptr, 0, 0, 0), 0);
    // The copy's data is read directly below, so its changes have to be flushed first.
    ASSERT_EQ(chg_flush(raw_env(), copy), 0);
    ASSERT_EQ(copy->data->ncols, 7);
    // The length is given explicitly, so the check does not depend on a terminator after the
    // types.
    EXPECT_EQ(std::string(copy->data->ctype, 7), "CCICBBB");
    // The user's problem keeps its columns.
    EXPECT_EQ(types(), "SSNC");
    std::vector<double> x = {3, 0, 4, 1, -1, -1, -1};
    ASSERT_EQ(gc_reform_complete(raw_env(), copy, x.data()), 0);
    // x0 = 3 reaches its lower bound 2; x1 = 0 with lower bound 0 takes the
    // switch on (either holds); x2 = 4 above 1.
    EXPECT_EQ(x[4], 1.0);
    EXPECT_EQ(x[5], 1.0);
    EXPECT_EQ(x[6], 1.0);
    // x0 = 0.5 lies below its lower bound 2, so the row x0 - 2 z >= 0 would fail with the switch
    // on; it must be off. x2 = 0 is below its bound 1 and goes the same way.
    x = {0.5, 0, 0, 1, -1, -1, -1};
    ASSERT_EQ(gc_reform_complete(raw_env(), copy, x.data()), 0);
    EXPECT_EQ(x[4], 0.0);
    EXPECT_EQ(x[6], 0.0);
    lp_free(raw_env(), &copy);
}

TEST_F(SemicontReform, ProblemWithoutSemicontinuousColumnsIsUntouched) {
    const int idx[] = {0};
    // One integer column makes this a MIP without semi-continuous columns: the reform must add
    // nothing, and must not create the mip part either.
    ASSERT_EQ(ZLMchgctype(env_, lp_, 1, idx, "I"), 0);
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    ASSERT_EQ(gc_reform_semicont(raw_env(), raw()), 0);
    EXPECT_EQ(raw()->mip, nullptr);
    EXPECT_EQ(ZLMgetnumcols(env_, lp_), 4);
}

TEST_F(SemicontReform, RelaxedLowerBoundsFollowTheSourceTypes) {
    build(true);
    int status = 0;
    ZLMLPptr copy = ZLMcloneprob(env_, lp_, &status);
    ASSERT_EQ(status, 0);
    zlmlp* dst = reinterpret_cast<zlmlp*>(copy);
    ASSERT_EQ(chg_flush(raw_env(), dst), 0);
    detclock* c = clk_current(raw_env());
    const std::uint64_t before = clk_count(c);
    // The types are read from the source and the bounds written to the clone. The clock must
    // advance, because the work is charged to it.
    mip_semicont_lb_reset(raw(), dst, c);
    EXPECT_GT(clk_count(c), before);
    EXPECT_EQ(lower(copy), (std::vector<double>{0, 0, 0, 0}));
    // The source keeps its own bounds, including the -3 that became 0 in the clone.
    EXPECT_EQ(lower(), (std::vector<double>{2, -3, 1, 0}));
    ZLMfreeprob(env_, &copy);
}

}  // namespace
}  // namespace zelmo::miptest
