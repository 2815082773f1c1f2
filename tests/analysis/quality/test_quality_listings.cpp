// The infeasibility listings, the normalized residuals and the integrality
// errors of the MIP form on small problems: a solved problem whose stored
// solution is then judged against bounds and senses changed under it, so
// that each rule of the listings shows on one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/quality/quality.hpp"
#include "analysis/quality/report_fixture.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

class QualityListings : public qualtest::report_test {
protected:
    // min -x0 - 2 x1 - 5 x2 over x0 + x1 <= 4, x0 + 3 x1 <= 6, x0 <= 10 and
    // two ranged rows on x0, [2, 5] and [0, 4], with x2 fixed at 1: the
    // optimum is x = (3, 1, 1), inside both ranges.
    void listing_lp() {
        unscaled();
        const double obj[] = {-1, -2, -5}, lb[] = {0, 0, 1}, ub[] = {10, 10, 1};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 3, obj, lb, ub, nullptr, nullptr), 0);
        const double rhs[] = {4, 6, 10, 2, 0};
        const int beg[] = {0, 2, 4, 5, 6}, ind[] = {0, 1, 0, 1, 0, 0, 0};
        const double val[] = {1, 1, 1, 3, 1, 1, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 5, 7, rhs, "LLLRR", beg, ind, val, nullptr, nullptr), 0);
        const int rows[] = {3, 4};
        const double rng[] = {3, 4};
        ASSERT_EQ(ZLMchgrngval(env_, lp_, 2, rows, rng), 0);
        char name[] = "a_column_name_of_30_characters";
        char* names[] = {name};
        const int col[] = {0};
        ASSERT_EQ(ZLMchgcolname(env_, lp_, 1, col, names), 0);
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    }
};

TEST_F(QualityListings, FeasibleOptimalSolutionListsNothing) {
    listing_lp();
    EXPECT_EQ(zelmo::qual_list_basic_infeas(env(), lp()), 0);
    EXPECT_EQ(zelmo::qual_list_bound_infeas(env(), lp()), 0);
    EXPECT_EQ(log_, "");
    EXPECT_EQ(out_, "");
}

TEST_F(QualityListings, BoundLines) {
    listing_lp();
    double slack[5];
    ASSERT_EQ(ZLMgetslack(env_, lp_, slack, 0, 4), 0);
    zelmo::lp_data* d = lp()->data;
    d->ub[0] = 2.5;     // x0 = 3 lies 0.5 above
    // Row 4's range turned to the other side of b: listed with |s|; row 5's
    // range shortened to half its slack: listed with |s - r|.
    const double s3 = slack[3], s4 = slack[4];
    ASSERT_NE(s3, 0.0);
    ASSERT_NE(s4, 0.0);
    d->rngval[3] = s3 > 0 ? -1.0 : 1.0;
    d->rngval[4] = 0.5 * s4;
    ASSERT_EQ(zelmo::qual_list_bound_infeas(env(), lp()), 0);
    char r3[64], r4[64];
    std::snprintf(r3, sizeof r3, "range c4              =%12.5e\n", std::fabs(s3));
    std::snprintf(r4, sizeof r4, "range c5              =%12.5e\n", std::fabs(0.5 * s4));
    EXPECT_EQ(log_, std::string("Bound infeasibilities:\n"
                                "a_column_name_of_30_ch= 5.00000e-01\n") +
                        r3 + r4);
    EXPECT_EQ(out_, "");
}

TEST_F(QualityListings, RangedRowsInsideTheirRangeAreNotListed) {
    listing_lp();
    zelmo::lp_data* d = lp()->data;
    // Both ranged rows hold x0 = 3 inside their ranges; a range made
    // infinite on the side of the slack keeps row 5 inside.
    double slack[5];
    ASSERT_EQ(ZLMgetslack(env_, lp_, slack, 0, 4), 0);
    d->rngval[4] = slack[4] >= 0 ? 1e20 : -1e20;
    log_.clear();
    ASSERT_EQ(zelmo::qual_list_bound_infeas(env(), lp()), 0);
    EXPECT_EQ(log_, "");
}

TEST_F(QualityListings, ReducedCostLinesSkipFixedColumns) {
    listing_lp();
    // x2 rests on its bounds [1, 1] with reduced cost -5; marked at its
    // lower bound, that sign is wrong, but a fixed column is never listed.
    double dj[3];
    ASSERT_EQ(ZLMgetdj(env_, lp_, dj, 0, 2), 0);
    ASSERT_EQ(dj[2], -5.0);
    lp()->basis->cstat[2] = zelmo::kAtLower;
    ASSERT_EQ(zelmo::qual_list_basic_infeas(env(), lp()), 0);
    EXPECT_EQ(log_, "");
    // Widened to [1, 2] under the solution, it is listed.
    lp()->data->ub[2] = 2;
    ASSERT_EQ(zelmo::qual_list_basic_infeas(env(), lp()), 0);
    char name[64] = {};
    int surplus = 0;
    ASSERT_EQ(ZLMgetcolname(env_, lp_, std::vector<char*>(1).data(), name, sizeof name, &surplus, 2, 2), 0);
    char line[128];
    std::snprintf(line, sizeof line, "%-22.22s= 5.00000e+00\n", name);
    EXPECT_EQ(log_, std::string("Reduced-cost infeasibilities:\n") + line);
    EXPECT_EQ(out_, "");
}

// A primal simplex stopped infeasible: its phase-1 point violates a row,
// which the bound part names by the prefix of its sense and its default
// name.
TEST_F(QualityListings, InfeasibleSolutionListsItsRows) {
    unscaled();
    const double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {20, 20};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs[] = {5, 4, 10};
    const int beg[] = {0, 1, 3}, ind[] = {0, 0, 1, 0};
    const double val[] = {1, 1, 1, 1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 3, 4, rhs, "LLG", beg, ind, val, nullptr, nullptr), 0);
    // Presolve would prove the infeasibility without a simplex point.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
    double slack[3];
    ASSERT_EQ(ZLMgetslack(env_, lp_, slack, 0, 2), 0);
    std::string rows;
    for (int i = 0; i < 3; ++i) {
        const double v = i < 2 ? -slack[i] : slack[i];
        if (v > 1e-10) {
            char line[64];
            std::snprintf(line, sizeof line, "slack c%d              =%12.5e\n", i + 1, v);
            rows += line;
        }
    }
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(zelmo::qual_list_bound_infeas(env(), lp()), 0);
    EXPECT_EQ(log_, "Bound infeasibilities:\n" + rows);
}

TEST_F(QualityListings, NormalizedResiduals) {
    listing_lp();
    double p = -1, q = -1;
    // A simplex solution is not a barrier one.
    EXPECT_EQ(zelmo::qual_normalized_residuals(env(), lp(), &p, &q), ZLMERR_NO_BARRIER_SOLN);
    EXPECT_EQ(p, 0.0);
    EXPECT_EQ(q, 0.0);
    // The same exact vertex read as a barrier solution: integral data, so
    // every residual, ranged rows included, is exactly 0.
    lp()->solution->method = zelmo::kAlgBarrier;
    p = q = -1;
    EXPECT_EQ(zelmo::qual_normalized_residuals(env(), lp(), &p, &q), 0);
    EXPECT_LE(p, 1e-15);
    EXPECT_LE(q, 1e-15);
    // Row 2 with b raised from 6 to 7 under the solution: its residual
    // over the largest of 1 + |b| + sum |a| = 12, 1 + |s| + sum |x| and
    // |b| + |s| + sum |a x|.
    lp()->data->rhs[1] = 7;
    double slack[5];
    ASSERT_EQ(ZLMgetslack(env_, lp_, slack, 0, 4), 0);
    const double s = std::fabs(slack[1]);
    const double want = std::fabs(7 - slack[1] - 6) / std::max({12.0, 5 + s, 13 + s});
    ASSERT_EQ(zelmo::qual_normalized_residuals(env(), lp(), &p, nullptr), 0);
    EXPECT_NEAR(p, want, 1e-15);
    EXPECT_GT(p, 0.0);
}

TEST_F(QualityListings, EmptyRowDividesByOne) {
    unscaled();
    const double obj[] = {1}, lb[] = {0}, ub[] = {1};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 1, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs[] = {0};
    const int beg[] = {0};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 0, rhs, "E", beg, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    lp()->solution->method = zelmo::kAlgBarrier;
    double p = -1, q = -1;
    EXPECT_EQ(zelmo::qual_normalized_residuals(env(), lp(), &p, &q), 0);
    EXPECT_EQ(p, 0.0);
    EXPECT_EQ(q, 0.0);
}

// Integrality errors as the MIP form counts them: the distance to the
// nearest integer, 0.5 at a half, semi-continuous columns left out.
TEST_F(QualityListings, IntegralityErrors) {
    const double obj[] = {1, 1, 1, 1, 1}, lb[] = {-5, -5, -5, 1, 1}, ub[] = {5, 5, 5, 3, 3};
    const char ctype[] = {'I', 'I', 'I', 'S', 'N'};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 5, obj, lb, ub, ctype, nullptr), 0);
    struct int_case {
        double x;
        double error;
    };
    const int_case cases[] = {{2.5, 0.5}, {2.75, 0.25}, {-0.25, 0.25}, {1.5, 0.0}, {2.5, 0.5}};
    double x[5];
    for (int j = 0; j < 5; ++j) x[j] = cases[j].x;
    ASSERT_EQ(zelmo::chg_flush(env(), lp()), 0);
    zelmo::qual_stat s;
    ASSERT_EQ(zelmo::qual_int_measures(env(), lp(), x, &s), 0);
    double sum = 0, max = 0;
    for (const int_case& c : cases) {
        sum += c.error;
        max = std::max(max, c.error);
    }
    EXPECT_EQ(s.sum, sum);
    EXPECT_EQ(s.max, max);
    EXPECT_EQ(s.index, 0);
}

// A value a hair below an integer keeps its error (through the fraction
// above its floor, 1 - 1e-17 rounded to 1 and the error to 0) and names
// its column.
TEST_F(QualityListings, IntegralityErrorJustBelowAnInteger) {
    const double obj[] = {1, 1}, lb[] = {-5, -5}, ub[] = {5, 5};
    const char ctype[] = {'I', 'I'};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, ctype, nullptr), 0);
    const double x[] = {2.0, -1e-17};
    ASSERT_EQ(zelmo::chg_flush(env(), lp()), 0);
    zelmo::qual_stat s;
    ASSERT_EQ(zelmo::qual_int_measures(env(), lp(), x, &s), 0);
    EXPECT_EQ(s.max, 1e-17);
    EXPECT_EQ(s.sum, 1e-17);
    EXPECT_EQ(s.index, 1);
}

}  // namespace
