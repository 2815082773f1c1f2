// Minimum and maximum constraints: adders and their refusals, the check at
// a point, and the linear form, which must admit exactly the points where
// the result column equals the minimum (maximum) for some value of the
// binaries it adds, and whose reformulation nodes extend and restore points.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "gencons/minmax.hpp"
#include "mip/mip_fixture.hpp"
#include "problem/problem.hpp"

namespace zelmo::miptest {
namespace {

constexpr double kTol = 1e-6;

class MinMaxTest : public MipTest {
protected:
    // x0 in [0, 1], x1 in [0, 1], x2 in [-2, 3], y free in [-100, 100]
    // (column 3); with lock_y a row y <= 100 makes y locked upwards and
    // downwards (y >= -100 too), so binaries are needed in both directions.
    ZLMLPptr small(bool lock_y) {
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "mm");
        const double lb[] = {0, 0, -2, -100}, ub[] = {1, 1, 3, 100};
        EXPECT_EQ(ZLMnewcols(env_, lp, 4, nullptr, lb, ub, nullptr, nullptr), 0);
        if (lock_y) {
            const double rhs[] = {100, -100};
            const char sense[] = {'L', 'G'};
            const int beg[] = {0, 1}, ind[] = {3, 3};
            const double val[] = {1, 1};
            EXPECT_EQ(ZLMaddrows(env_, lp, 0, 2, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        }
        return lp;
    }
    std::int64_t refs(ZLMLPptr lp, int j) { return gc_col_ref_count(reinterpret_cast<zlmlp*>(lp), j); }
    zlmlp* linearised(ZLMLPptr lp) {
        int status = 0;
        zlmlp* copy = gc_take_working_copy(raw_env(), reinterpret_cast<zlmlp*>(lp), &status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(copy, reinterpret_cast<zlmlp*>(lp));
        EXPECT_EQ(copy->copy_mark, kLpWorkingCopy);
        EXPECT_EQ(gc_linearize_all(raw_env(), copy, nullptr, 0, 0, 0), 0);
        // A working copy is its own working copy, linearised or not.
        EXPECT_EQ(gc_take_working_copy(raw_env(), copy, &status), copy);
        return copy;
    }
    // Rows, bounds and indicator records of the linear form hold at x.
    bool linear_form_holds(zlmlp* p, const std::vector<double>& x) {
        const lp_data* d = p->data;
        std::vector<double> act(static_cast<std::size_t>(d->nrows), 0.0);
        for (int j = 0; j < d->ncols; ++j) {
            if (x[j] < d->lb[j] - kTol || x[j] > d->ub[j] + kTol) return false;
            for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
                act[d->matind[k]] += d->matval[k] * x[j];
        }
        for (int i = 0; i < d->nrows; ++i) {
            const double r = d->rhs[i];
            if (d->sense[i] == 'L' && act[i] > r + kTol) return false;
            if (d->sense[i] == 'G' && act[i] < r - kTol) return false;
            if (d->sense[i] == 'E' && std::fabs(act[i] - r) > kTol) return false;
        }
        const gc_kind_ops* ops = gc_kind_table(raw_env(), ZLM_CON_INDICATOR);
        const gc_store* s = d->gencons;
        for (int j = 0; s != nullptr && j < s->lists[ZLM_CON_INDICATOR].count; ++j) {
            const gc_holder* h = s->lists[ZLM_CON_INDICATOR].holders[j];
            if (ops->check(raw_env(), h->record, x.data(), h) == 0) return false;
        }
        return true;
    }
    // Some 0/1 assignment of the added binaries (columns from n0 on) makes
    // the linear form hold at x; the other added columns are the defined
    // columns of the indicators, which x alone fixes.
    bool some_binaries_hold(zlmlp* p, std::vector<double> x, int n0) {
        EXPECT_EQ(gc_reform_complete(raw_env(), p, x.data()), 0);
        std::vector<int> bins;
        for (int j = n0; j < p->data->ncols; ++j)
            if (p->data->ctype[j] == 'B') bins.push_back(j);
        const int nb = static_cast<int>(bins.size());
        for (int mask = 0; mask < (1 << nb); ++mask) {
            for (int b = 0; b < nb; ++b) x[bins[b]] = (mask >> b) & 1;
            if (linear_form_holds(p, x)) return true;
        }
        return false;
    }
};

// Operands x0 + x1 and x2 - x0, with or without a constant.
struct minmax_case {
    int kind;
    double constant;
    bool lock_y;
    int rows_added, cols_added;
};

TEST_F(MinMaxTest, LinearFormIsExactAtSamplePoints) {
    const minmax_case cases[] = {
        // y <= c, two operand rows, sum of z; each operand's implication
        // gets a defined column and its row
        {ZLM_CON_MINEXPR, 1.5, true, 1 + 2 + 1 + 2, 3 + 2},
        {ZLM_CON_MINEXPR, 1e20, true, 2 + 1 + 2, 2 + 2},  // no constant
        {ZLM_CON_MAXEXPR, 0.5, true, 1 + 2 + 1 + 2, 3 + 2},
        {ZLM_CON_MAXEXPR, -1e20, true, 2 + 1 + 2, 2 + 2},
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u01(0, 1), u2(-2, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " c " << c.constant);
        ZLMLPptr lp = small(c.lock_y);
        const int beg[] = {0, 2}, ind[] = {0, 1, 2, 0};
        const double val[] = {1, 1, 1, -1};
        const int rc = c.kind == ZLM_CON_MINEXPR ? ZLMEaddminexpr(env_, lp, 3, 2, 4, beg, c.constant, ind, val, "m")
                                                  : ZLMEaddmaxexpr(env_, lp, 3, 2, 4, beg, c.constant, ind, val, "m");
        ASSERT_EQ(rc, 0);
        const int rows0 = ZLMgetnumrows(env_, lp), cols0 = ZLMgetnumcols(env_, lp);
        zlmlp* p = linearised(lp);
        EXPECT_EQ(p->data->nrows - rows0, c.rows_added);
        EXPECT_EQ(p->data->ncols - cols0, c.cols_added);
        const double s = c.kind == ZLM_CON_MINEXPR ? 1 : -1;
        for (int t = 0; t < 40; ++t) {
            std::vector<double> x(static_cast<std::size_t>(p->data->ncols), 0.0);
            x[0] = t % 5 == 0 ? 1.0 : u01(rng);
            x[1] = t % 7 == 0 ? x[0] : u01(rng);
            x[2] = u2(rng);
            double m = std::fabs(c.constant) < 1e20 ? s * c.constant : 1e30;
            m = std::min(m, s * (x[0] + x[1]));
            m = std::min(m, s * (x[2] - x[0]));
            x[3] = s * m;
            ASSERT_EQ(gc_reform_complete(raw_env(), p, x.data()), 0);
            EXPECT_TRUE(linear_form_holds(p, x)) << t;
            EXPECT_EQ(gc_count_violated(raw_env(), reinterpret_cast<zlmlp*>(lp), x.data()), 0);
            // Any other result value is cut off whatever the binaries say.
            for (double off : {-0.25, 0.25}) {
                std::vector<double> z = x;
                z[3] += off;
                EXPECT_FALSE(some_binaries_hold(p, z, cols0)) << t << " " << off;
                EXPECT_EQ(gc_count_violated(raw_env(), reinterpret_cast<zlmlp*>(lp), z.data()), 1);
            }
        }
        lp_free(raw_env(), &p);
        ZLMfreeprob(env_, &lp);
    }
}

TEST_F(MinMaxTest, UnlockedResultNeedsNoBinariesAndIsRestored) {
    ZLMLPptr lp = small(false);
    const int beg[] = {0, 2}, ind[] = {0, 1, 2, 0};
    const double val[] = {1, 1, 1, -1};
    ASSERT_EQ(ZLMEaddminexpr(env_, lp, 3, 2, 4, beg, 1e20, ind, val, nullptr), 0);
    zlmlp* p = linearised(lp);
    EXPECT_EQ(p->data->ncols, 4);  // y can be raised freely: rows y <= e_i only
    EXPECT_EQ(p->data->nrows, 2);
    std::vector<double> x = {0.5, 0.25, 2.0, -7.0};  // y left low by a solver
    EXPECT_TRUE(linear_form_holds(p, x));
    ASSERT_EQ(gc_reform_restore(raw_env(), p, x.data()), 0);
    EXPECT_DOUBLE_EQ(x[3], 0.75);
    lp_free(raw_env(), &p);
    ZLMfreeprob(env_, &lp);
}

TEST_F(MinMaxTest, ConstantThatIsAlwaysTheResultGivesOneRow) {
    struct {
        int kind;
        int nexpr;
        double c;
        double rhs;
    } cases[] = {
        {ZLM_CON_MINEXPR, 1, -3, -3},      // y = min(-3, x0), x0 >= 0
        {ZLM_CON_MINEXPR, 0, 7, 7},        // no operands
        {ZLM_CON_MAXEXPR, 0, -1e20, -1e20},  // a maximum of nothing
        {ZLM_CON_MAXEXPR, 1, 4, 4},        // x0 <= 1 < 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        ZLMLPptr lp = small(true);
        const int beg[] = {0}, ind[] = {0};
        const double val[] = {1};
        const int n = c.nexpr;
        ASSERT_EQ(c.kind == ZLM_CON_MINEXPR ? ZLMEaddminexpr(env_, lp, 3, n, n, beg, c.c, ind, val, nullptr)
                                            : ZLMEaddmaxexpr(env_, lp, 3, n, n, beg, c.c, ind, val, nullptr),
                  0);
        zlmlp* p = linearised(lp);
        ASSERT_EQ(p->data->nrows, 3);
        EXPECT_EQ(p->data->ncols, 4);
        EXPECT_EQ(p->data->sense[2], 'E');
        EXPECT_EQ(p->data->rhs[2], c.rhs);
        EXPECT_EQ(p->reform_head, nullptr);
        lp_free(raw_env(), &p);
        ZLMfreeprob(env_, &lp);
    }
}

// y = max(y + x0, x2) and y = min(2y, x1): operands that hold the result
// itself. Every row of the linear form lists a column at most once (the
// presolves rely on it), a y that cancels leaves its row, and the form still
// admits exactly the points where y is the extreme.
TEST_F(MinMaxTest, ResultInsideItsOwnOperandIsListedOnce) {
    for (int kind : {ZLM_CON_MAXEXPR, ZLM_CON_MINEXPR}) {
        SCOPED_TRACE(kind);
        ZLMLPptr lp = small(true);
        const bool mx = kind == ZLM_CON_MAXEXPR;
        const int beg[] = {0, 2};
        const int ind_max[] = {3, 0, 2}, ind_min[] = {3, 3, 1};
        const double val_max[] = {1, 1, 1}, val_min[] = {1, 1, 1};
        ASSERT_EQ(mx ? ZLMEaddmaxexpr(env_, lp, 3, 2, 3, beg, -1e20, ind_max, val_max, nullptr)
                     : ZLMEaddminexpr(env_, lp, 3, 2, 3, beg, 1e20, ind_min, val_min, nullptr),
                  0);
        zlmlp* p = linearised(lp);
        const lp_data* d = p->data;
        std::vector<std::vector<int>> seen(static_cast<std::size_t>(d->nrows));
        for (int j = 0; j < d->ncols; ++j)
            for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
                auto& row = seen[static_cast<std::size_t>(d->matind[k])];
                EXPECT_EQ(std::count(row.begin(), row.end(), j), 0) << "row " << d->matind[k] << " col " << j;
                row.push_back(j);
                EXPECT_NE(d->matval[k], 0.0);
            }
        // max: y + x0 - y = x0 >= ... leaves y out of the first operand's row.
        std::mt19937 gen(11);
        std::uniform_real_distribution<double> u(0.0, 1.0), w(-2.0, 3.0);
        for (int t = 0; t < 40; ++t) {
            std::vector<double> x(static_cast<std::size_t>(d->ncols), 0.0);
            x[0] = u(gen);
            x[1] = u(gen);
            x[2] = w(gen);
            // The constraint reads y = max(y + x0, x2): only x0 = 0 and
            // y >= x2 can hold, with y = y + x0 the maximum; for the minimum,
            // y = min(2y, x1) holds where y = x1 <= 2y, or y = 2y = 0 <= x1.
            x[3] = mx ? std::max(x[2], 0.0) : x[1];
            if (mx) x[0] = 0.0;
            EXPECT_TRUE(some_binaries_hold(p, x, 4)) << t;
        }
        lp_free(raw_env(), &p);
        ZLMfreeprob(env_, &lp);
    }
}

TEST_F(MinMaxTest, CheckToleranceAndRefusedArguments) {
    ZLMLPptr lp = small(false);
    const int beg[] = {0}, ind[] = {0, 1};
    const double val[] = {1, 1};
    ASSERT_EQ(ZLMEaddminexpr(env_, lp, 3, 1, 2, beg, 5, ind, val, nullptr), 0);
    const double tol = param_dbl(raw_env(), 1016);
    zlmlp* p = reinterpret_cast<zlmlp*>(lp);
    double x[] = {0.5, 0.25, 0, 0.75 + 0.5 * tol};
    EXPECT_EQ(gc_count_violated(raw_env(), p, x), 0);
    x[3] = 0.75 + 2 * tol;
    EXPECT_EQ(gc_count_violated(raw_env(), p, x), 1);
    EXPECT_EQ(refs(lp, 0), 1);
    // Refused before filing: the store keeps its one record.
    const int bad[] = {0, 9};
    EXPECT_EQ(ZLMEaddminexpr(env_, lp, 3, 1, 2, beg, 5, bad, val, nullptr), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMEaddmaxexpr(env_, lp, 4, 1, 2, beg, 5, ind, val, nullptr), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMEaddmaxexpr(env_, lp, -1, 1, 2, beg, 5, ind, val, nullptr), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMEaddminexpr(env_, lp, 3, -1, 0, beg, 5, ind, val, nullptr), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMEaddminexpr(env_, lp, 3, 1, 2, beg, 5, nullptr, val, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMEaddminexpr(env_, lp, 3, 1, 2, nullptr, 5, ind, val, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMEaddminexpr(env_, lp, 3, 1, 2, beg, 5, ind, val, "a\nb"), ZLMERR_CNTRL_IN_NAME);
    EXPECT_EQ(ZLMEgetnumgconstrs(env_, lp, ZLM_CON_MINEXPR), 1);
    EXPECT_EQ(ZLMEgetnumgconstrs(env_, lp, ZLM_CON_MAXEXPR), 0);
    // Deleting the record takes its references back.
    ASSERT_EQ(ZLMEdelgconstrs(env_, lp, ZLM_CON_MINEXPR, 0, 0), 0);
    EXPECT_EQ(refs(lp, 0), 0);
    EXPECT_EQ(refs(lp, 3), 0);
    ZLMfreeprob(env_, &lp);
}

// A file stands for the model: read back, it must refuse a result column
// off its definition even where nothing in the model holds the result on
// that side (a solve of the model itself may take the one-sided form and
// put the result right afterwards; a reader of the file cannot).
TEST_F(MinMaxTest, FileKeepsBothSidesOfAnUnrestrictedResult) {
    struct file_case {
        int kind;
        const char* format;
    };
    const file_case cases[] = {{ZLM_CON_MINEXPR, "LP"}, {ZLM_CON_MINEXPR, "MPS"}, {ZLM_CON_MINEXPR, "SAV"},
                               {ZLM_CON_MAXEXPR, "LP"}, {ZLM_CON_MAXEXPR, "MPS"}, {ZLM_CON_MAXEXPR, "SAV"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " " << c.format);
        const bool min = c.kind == ZLM_CON_MINEXPR;
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "mm");
        const double lb[] = {0, 0, -2, -100}, ub[] = {1, 1, 3, 100};
        const char* names[] = {"a", "b", "c", "y"};
        ASSERT_EQ(ZLMnewcols(env_, lp, 4, nullptr, lb, ub, nullptr, const_cast<char**>(names)), 0);
        // The minimum's result has no row, so it may always be raised; the
        // maximum's only y <= 100, so it may always be lowered.
        if (!min) {
            const double rhs = 100, one = 1;
            const int beg = 0, col = 3;
            const char sense = 'L';
            ASSERT_EQ(ZLMaddrows(env_, lp, 0, 1, 1, &rhs, &sense, &beg, &col, &one, nullptr, nullptr), 0);
        }
        const int beg[] = {0, 2}, ind[] = {0, 1, 2, 0};
        const double val[] = {1, 1, 1, -1};
        ASSERT_EQ(min ? ZLMEaddminexpr(env_, lp, 3, 2, 4, beg, 1e20, ind, val, "m")
                      : ZLMEaddmaxexpr(env_, lp, 3, 2, 4, beg, -1e20, ind, val, "m"),
                  0);
        const std::string path = "/tmp/zelmo_minmax_file_" + std::to_string(getpid()) + "." + c.format;
        ASSERT_EQ(ZLMwriteprob(env_, lp, path.c_str(), c.format), 0) << errors_;
        ZLMfreeprob(env_, &lp);
        ZLMLPptr back = ZLMcreateprob(env_, &status, "back");
        ASSERT_EQ(ZLMreadcopyprob(env_, back, path.c_str(), c.format), 0) << errors_;
        std::remove(path.c_str());
        // a = 0.5, b = 0.25, c = 2: the operands are 0.75 and 1.5.
        const double want = min ? 0.75 : 1.5;
        for (double off : {0.0, min ? -0.5 : 0.5}) {
            const double at[] = {0.5, 0.25, 2.0, want + off};
            for (int k = 0; k < 4; ++k) {
                int j = -1;
                ASSERT_EQ(ZLMgetcolindex(env_, back, names[k], &j), 0);
                const char both = 'B';
                ASSERT_EQ(ZLMchgbds(env_, back, 1, &j, &both, &at[k]), 0);
            }
            // A one-sided form adds no binaries: the file then holds an LP.
            const bool mip = ZLMgetprobtype(env_, back) != ZLMPROB_LP;
            EXPECT_EQ(mip ? ZLMmipopt(env_, back) : ZLMlpopt(env_, back), 0) << off;
            const int stat = ZLMgetstat(env_, back);
            if (off == 0.0) EXPECT_EQ(stat, mip ? ZLMMIP_OPTIMAL : ZLM_STAT_OPTIMAL);
            else if (mip) EXPECT_TRUE(stat == ZLMMIP_INFEASIBLE || stat == ZLMMIP_INForUNBD) << stat;
            else EXPECT_TRUE(stat == ZLM_STAT_INFEASIBLE || stat == ZLM_STAT_INForUNBD) << stat;
        }
        ZLMfreeprob(env_, &back);
    }
}

// A random draw shrunk: y = min(2 x2 + 2 x3 - x0, -1) beside a convex
// quadratic row, an indicator equation and rows on binaries and integers.
// At the optimum, 0, the operand is -1 + 8e-6: just above the result, by
// less than the gap by which an implication's converse is made strict. A
// form that makes the operand clear the result by that gap when its binary
// is 0 moves x2 to 4.96e-4 and ends at 0.001488.
TEST_F(MinMaxTest, OperandJustAboveTheResultStaysFeasible) {
    for (const int presolve : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "presolve " << presolve);
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "near");
        // x0 .. x6; y is x6.
        const double obj[] = {4, -5, 3, -2e6, 1, 4, -4};
        const double lb[] = {0, -2, -2, 0, 0, 0, -ZLM_INFBOUND}, ub[] = {1, 1, 2, 4e-6, 1, 1, ZLM_INFBOUND};
        const char types[] = {'B', 'I', 'C', 'C', 'B', 'B', 'C'};
        ASSERT_EQ(ZLMnewcols(env_, lp, 7, obj, lb, ub, types, nullptr), 0);
        const double rhs[] = {-0.9999999, -17};
        const char sense[] = {'L', 'L'};
        const int beg[] = {0, 2}, ind[] = {0, 2, 0, 1, 2, 3, 4, 5};
        const double val[] = {-2, 1e-7, -4, 1, -3, -4e6, -2, 4};
        ASSERT_EQ(ZLMaddrows(env_, lp, 0, 2, 8, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        const int li[] = {1, 2, 3, 4, 5, 6}, qi[] = {0, 5, 5}, qj[] = {0, 0, 5};
        const double lv[] = {-1, 3, 3, 3, -4, 3}, qv[] = {2, 1, 2};
        ASSERT_EQ(ZLMaddqconstr(env_, lp, 6, 3, 7.000006, 'L', li, lv, qi, qj, qv, nullptr), 0);
        const int ii[] = {0, 1, 2};
        const double iv[] = {1, -4, 1};
        ASSERT_EQ(ZLMaddindconstr(env_, lp, 5, 1, 3, 2, 'E', ii, iv, nullptr), 0);  // x5 = 0 -> ...
        const int ebeg = 0, eind[] = {0, 2, 3};
        const double eval[] = {-1, 2, 2};
        ASSERT_EQ(ZLMEaddminexpr(env_, lp, 6, 1, 3, &ebeg, -1, eind, eval, nullptr), 0);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, presolve);
        ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env_, ZLM_PARAM_EPAGAP, 1e-9);
        ASSERT_EQ(ZLMmipopt(env_, lp), 0) << errors_;
        EXPECT_EQ(ZLMgetstat(env_, lp), ZLMMIP_OPTIMAL);
        double z = 0, x[7] = {};
        ASSERT_EQ(ZLMgetobjval(env_, lp, &z), 0);
        ASSERT_EQ(ZLMgetx(env_, lp, x, 0, 6), 0);
        EXPECT_NEAR(z, 0.0, 1e-5);
        // The point is the model's: y is the minimum, the rows hold.
        EXPECT_NEAR(x[6], std::min(-x[0] + 2 * x[2] + 2 * x[3], -1.0), 1e-6);
        EXPECT_LE(-2 * x[0] + 1e-7 * x[2], -0.9999999 + 1e-6);
        EXPECT_LE(-4 * x[0] + x[1] - 3 * x[2] - 4e6 * x[3] - 2 * x[4] + 4 * x[5], -17 + 1e-5);
        ZLMfreeprob(env_, &lp);
    }
}

}  // namespace
}  // namespace zelmo::miptest
