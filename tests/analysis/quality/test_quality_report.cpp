// The quality report and the metrics arrays on small problems whose
// figures are known: one golden text per form, the metrics layout of each
// kind, the codes of the refusals, and the problem's data byte for byte
// unchanged by a report, a metrics call and the normalized residuals, also
// when an allocation fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/quality/quality.hpp"
#include "analysis/quality/report_fixture.hpp"
#include "common/failing_allocator.hpp"
#include "env/env.hpp"
#include "mip/pool/pool.hpp"
#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

using qualtest::report_test;

class QualityReport : public report_test {
protected:
    // Both arrays start as garbage, so that the zeroing shows.
    int metrics(int soln = -1) {
        dval_.assign(26, 77.0);
        ival_.assign(10, 77);
        return ZLMEgetqualitymetrics(env_, lp_, soln, dval_.data(), ival_.data());
    }
    std::vector<double> dval_;
    std::vector<int> ival_;
};

TEST_F(QualityReport, NeverOptimizedLpHasNoReport) {
    small_lp();
    EXPECT_EQ(report(), ZLMERR_NO_SOLN);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(metrics(), ZLMERR_NO_SOLN);
    EXPECT_EQ(dval_, std::vector<double>(26, 0.0));
    EXPECT_EQ(ival_, std::vector<int>(10, 0));
}

TEST_F(QualityReport, HandleAndArrayRefusals) {
    small_lp();
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    double d[26] = {5};
    int iv[10] = {5};
    EXPECT_EQ(ZLMEshowquality(nullptr, lp_, -1), ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(ZLMEgetqualitymetrics(nullptr, lp_, -1, d, iv), ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(d[0], 5.0);
    EXPECT_EQ(iv[0], 5);
    EXPECT_EQ(ZLMEgetqualitymetrics(env_, lp_, -1, nullptr, iv), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMEgetqualitymetrics(env_, lp_, -1, d, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(iv[0], 5);
    EXPECT_EQ(ZLMEshowquality(env_, nullptr, -1), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(ZLMEgetqualitymetrics(env_, nullptr, -1, d, iv), ZLMERR_NO_PROBLEM);
}

// An optimal basic solution of an unscaled LP whose rows are equalities:
// no infeasibility lines, no |slack| line, the condition number of the
// factored basis.
TEST_F(QualityReport, BasicFormOfAnEqualityLp) {
    unscaled();
    equality_lp();
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    ASSERT_EQ(report(), 0);
    EXPECT_EQ(out_,
              "There are no bound infeasibilities.\n"
              "There are no reduced-cost infeasibilities.\n"
              "Maximum Ax-b  residual             = 0\n"
              "Maximum c-B'pi residual            = 0\n"
              "Maximum |x|                        = 1\n"
              "Maximum |pi|                       = 1.5\n"
              "Maximum |red-cost|                 = 0\n"
              "Condition number of unscaled basis = 1.0e+00\n");
    EXPECT_EQ(log_, "");
    ASSERT_EQ(metrics(), 0);
    EXPECT_EQ(ival_, (std::vector<int>{1, 0, 0, 0, 1, 1, 1, 1, 0, 1}));
    const std::vector<double> want = {0, 0,  0, 0,   0, -1, 0, -1, 1, -1, 0, 0, 1.5,
                                      -1, 0, -1, 1, 0, 0,  0, 0,  0, 0,  0, 0, 0};
    EXPECT_EQ(dval_, want);
    EXPECT_EQ(log_, "");
}

// The same basic solution held scaled: every figure in both spaces.
TEST_F(QualityReport, BasicFormScaled) {
    // The equality LP with rows of very different sizes, so that it scales.
    const double obj[] = {1.0, 2.0}, lb[] = {0, 0}, ub[] = {10, 10};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs[] = {2000, 0};
    const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    const double val[] = {1000, 1000, 0.001, -0.001};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 4, rhs, "EE", beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    if (!zelmo::lp_is_scaled(lp())) zelmo::scale_problem(env(), lp(), zelmo::kScaleEquilibrate);
    ASSERT_TRUE(zelmo::lp_is_scaled(lp()));
    ASSERT_EQ(report(), 0);
    ASSERT_EQ(metrics(), 0);
    EXPECT_EQ(ival_[1], 1);
    char want[1024];
    std::snprintf(want, sizeof want,
                  "There are no bound infeasibilities.\n"
                  "There are no reduced-cost infeasibilities.\n"
                  "Max. unscaled (scaled) Ax-b resid.          = %g (%g)\n"
                  "Max. unscaled (scaled) c-B'pi resid.        = %g (%g)\n"
                  "Max. unscaled (scaled) |x|                  = %g (%g)\n"
                  "Max. unscaled (scaled) |pi|                 = %g (%g)\n"
                  "Max. unscaled (scaled) |red-cost|           = %g (%g)\n",
                  dval_[4], dval_[5], dval_[6], dval_[7], dval_[8], dval_[9], dval_[12], dval_[13], dval_[14],
                  dval_[15]);
    EXPECT_EQ(out_.substr(0, std::string(want).size()), want);
    // The condition number follows when the basis is factored.
    if (ival_[9] == 1) {
        char kappa[128];
        std::snprintf(kappa, sizeof kappa, "Condition number of scaled basis            = %.1e\n", dval_[16]);
        EXPECT_EQ(out_.substr(std::string(want).size()), kappa);
    }
    double pi_max = 0, x_scaled = 0;
    ASSERT_EQ(zelmo::qual_get_dbl_quality(env(), lp(), &pi_max, ZLM_MAX_PI, nullptr), 0);
    ASSERT_EQ(zelmo::qual_get_dbl_quality(env(), lp(), &x_scaled, ZLM_MAX_SCALED_X, nullptr), 0);
    EXPECT_EQ(dval_[12], pi_max);
    EXPECT_EQ(dval_[9], x_scaled);
    EXPECT_NEAR(dval_[8], 1.0, 1e-12);
    EXPECT_NEAR(dval_[12], 500.0, 1e-6);
}

// A stored solution marked as a feasibility relaxation's: the primal form,
// its figures as metrics kind 0.
TEST_F(QualityReport, PrimalFormOfARelaxationSolution) {
    unscaled();
    equality_lp();
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    lp()->solution->method = zelmo::kAlgFeasopt;
    ASSERT_EQ(report(), 0);
    EXPECT_EQ(out_,
              "There are no bound infeasibilities.\n"
              "Maximum Ax-b  residual             = 0\n"
              "Maximum |x|                        = 1\n");
    ASSERT_EQ(metrics(), 0);
    EXPECT_EQ(ival_, (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
    const std::vector<double> want = {0, 0, 0, -1, 1, -1, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0,  0, 0,  0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(dval_, want);
}

// The primal form with a violated bound: the listing on the log channel,
// the maximum on the results channel, a |slack| line for the inequality
// rows.
TEST_F(QualityReport, PrimalFormListsItsViolations) {
    unscaled();
    small_lp();
    ASSERT_EQ(ZLMchgcolname(env_, lp_, 1, std::vector<int>{0}.data(),
                            std::vector<char*>{const_cast<char*>("a_column_name_of_30_characters")}.data()),
              0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    lp()->solution->method = zelmo::kAlgFeasopt;
    // The stored x0 = 3 now lies 0.5 above its bound.
    lp()->data->ub[0] = 2.5;
    ASSERT_EQ(report(), 0);
    EXPECT_EQ(log_, "Bound infeasibilities:\na_column_name_of_30_ch= 5.00000e-01\n");
    ASSERT_EQ(metrics(), 0);
    EXPECT_EQ(ival_[2], 1);
    EXPECT_NEAR(dval_[0], 0.5, 1e-12);
    EXPECT_EQ(ival_[4], 1);
    char residual[128] = "";
    if (ival_[3] == 1) std::snprintf(residual, sizeof residual, "Maximum Ax-b  residual             = %g\n", dval_[2]);
    char slack[128];
    std::snprintf(slack, sizeof slack, "Maximum |slack|                    = %g\n", dval_[6]);
    const std::string want = std::string("Maximum bound infeasibility        = 0.5\n") + residual +
                             "Maximum |x|                        = 3\n" + slack;
    EXPECT_EQ(out_, want);
}

// A barrier solution without crossover: sixteen lines, each the figure the
// metrics array holds at its place.
TEST_F(QualityReport, InteriorFormMatchesItsMetrics) {
    small_lp();
    ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
    ASSERT_EQ(report(), 0);
    ASSERT_EQ(metrics(), 0);
    EXPECT_EQ(ival_, (std::vector<int>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const double* d = dval_.data();
    char want[4096];
    std::snprintf(want, sizeof want,
                  "%-40s%17.10e\n%-40s%17.10e\n%-40s%12.5e\n%-40s%12.5e\n"
                  "%-40s%12.5e %12.5e\n%-40s%12.5e %12.5e\n%-40s%12.5e %12.5e\n%-40s%12.5e %12.5e\n"
                  "%-40s%12.5e %12.5e\n%-40s%12.5e %12.5e\n%-40s%12.5e %12.5e\n%-40s%12.5e %12.5e\n"
                  "%-40s%12.5e %12.5e\n%-40s%12.5e %12.5e\n%-40s%12.5e\n%-40s%12.5e\n",
                  "Primal objective", d[0], "Dual objective", d[1], "Duality gap", d[2], "Complementarity (Total)",
                  d[3], "Column complementarity (Total, Max)", d[4], d[5], "Row complementarity (Total, Max)", d[6],
                  d[7], "Primal norm |x| (Total, Max)", d[8], d[9], "Dual norm |rc| (Total, Max)", d[10], d[11],
                  "Primal error (Ax=b) (Total, Max)", d[12], d[13], "Dual error (A'pi+rc=c) (Total, Max)", d[14],
                  d[15], "Primal x bound error (Total, Max)", d[16], d[17], "Primal slack bound error (Total, Max)",
                  d[18], d[19], "Dual pi bound error (Total, Max)", d[20], d[21], "Dual rc bound error (Total, Max)",
                  d[22], d[23], "Primal normalized error (Ax=b) (Max)", d[24],
                  "Dual normalized error (A'pi+rc=c) (Max)", d[25]);
    EXPECT_EQ(out_, want);
    EXPECT_NEAR(d[0], -5.0, 1e-6);
    EXPECT_NEAR(d[9], 3.0, 1e-6);
    EXPECT_EQ(d[3], d[4] + d[6]);
    EXPECT_EQ(log_, "");
}

// A quadratically constrained problem solved by the barrier: eight lines,
// each the figure of metrics kind 2.
TEST_F(QualityReport, QuadraticallyConstrainedFormMatchesItsMetrics) {
    const double obj[] = {-1, -1}, lb[] = {0, 0}, ub[] = {10, 10};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
    const int qrow[] = {0, 1}, qcol[] = {0, 1};
    const double qval[] = {1, 1};
    ASSERT_EQ(ZLMaddqconstr(env_, lp_, 0, 2, 1.0, 'L', nullptr, nullptr, qrow, qcol, qval, nullptr), 0);
    const int solved = ZLMbaropt(env_, lp_);
    ASSERT_EQ(solved, 0);
    ASSERT_EQ(report(), 0);
    ASSERT_EQ(metrics(), 0);
    EXPECT_EQ(ival_[0], 2);
    const double* d = dval_.data();
    char want[2048];
    std::snprintf(want, sizeof want,
                  "%-46s%17.10e\n%-46s%12.5e %12.5e\n%-46s%12.5e %12.5e\n%-46s%12.5e %12.5e\n"
                  "%-46s%12.5e %12.5e\n%-46s%12.5e %12.5e\n%-46s%12.5e %12.5e\n%-46s%12.5e\n",
                  "Primal objective", d[0], "Primal norm |x| (Total, Max)", d[1], d[2],
                  "Primal error (Ax=b) (Total, Max)", d[3], d[4], "Primal error (x'Qx+dx=f) (Total, Max)", d[5], d[6],
                  "Primal x bound error (Total, Max)", d[7], d[8], "Primal slack bound error (Total, Max)", d[9],
                  d[10], "Primal quad. slack bound error (Total, Max)", d[11], d[12],
                  "Primal normalized error (Ax=b) (Max)", d[13]);
    EXPECT_EQ(out_, want);
    EXPECT_NEAR(d[0], -std::sqrt(2.0), 1e-5);
    for (int k = 14; k < 26; ++k) {
        EXPECT_EQ(d[k], 0.0) << k;
    }
}

// The normalized residuals of a quadratically constrained barrier solution:
// the primal one is measured, the dual one is refused with 1031 once duals
// exist (before, with none, 1232), and a refusal writes 0 to both.
// The normalized residuals of a quadratically constrained barrier solution:
// the primal one is measured, the dual one is refused with 1031 when duals
// exist (without them 1232 comes first), and a refusal writes 0 to both.
TEST_F(QualityReport, NormalizedResidualsOfAQcp) {
    // min -x - y over the disc (x + 1)^2 + y^2 <= 4 with the row x - y <= 1,
    // built afresh for each case so that no presolved copy carries over.
    auto build = [&]() {
        int st = 0;
        ZLMfreeprob(env_, &lp_);
        lp_ = ZLMcreateprob(env_, &st, "qcp");
        ASSERT_NE(lp_, nullptr);
        const double inf = ZLM_INFBOUND;
        const double obj[] = {-1, -1}, lb[] = {-inf, -inf}, ub[] = {inf, inf};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
        const double rhs = 1, aval[] = {1, -1};
        const int beg = 0, aind[] = {0, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 2, &rhs, "L", &beg, aind, aval, nullptr, nullptr), 0);
        const int lind = 0, qrow[] = {0, 1}, qcol[] = {0, 1};
        const double lval = 2, qval[] = {1, 1};
        ASSERT_EQ(ZLMaddqconstr(env_, lp_, 1, 2, 3.0, 'L', &lind, &lval, qrow, qcol, qval, nullptr), 0);
    };
    struct row {
        int qcp_duals, with_dual, code;
    };
    const row table[] = {
        {2, 1, ZLMERR_NOT_FOR_QCP},
        {0, 1, ZLMERR_NO_DUAL_SOLN},
        {2, 0, 0},
        {0, 0, 0},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.qcp_duals * 10 + r.with_dual);
        build();
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CALCQCPDUALS, r.qcp_duals), 0);
        ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        // The duals are there exactly when asked for.
        double pi = 0;
        EXPECT_EQ(ZLMgetpi(env_, lp_, &pi, 0, 0), r.qcp_duals == 2 ? 0 : ZLMERR_NO_DUAL_SOLN);
        double p = -1, q = -1;
        EXPECT_EQ(zelmo::qual_normalized_residuals(env(), lp(), &p, r.with_dual ? &q : nullptr), r.code);
        if (r.code != 0) {
            EXPECT_EQ(p, 0.0);
        } else {
            EXPECT_GE(p, 0.0);
            EXPECT_LE(p, 1e-6);
        }
        if (r.with_dual) {
            EXPECT_EQ(q, 0.0);
        }
    }
}

TEST_F(QualityReport, MipWithoutIncumbent) {
    small_mip();
    ASSERT_EQ(report(), 0);
    EXPECT_EQ(out_, "No incumbent solution exists.\n");
    ASSERT_EQ(metrics(), 0);
    EXPECT_EQ(ival_, (std::vector<int>{4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(dval_, std::vector<double>(26, 0.0));
    // A pool solution without a pool: the pool's code and no line.
    EXPECT_EQ(report(0), ZLMERR_NO_SOLNPOOL);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(metrics(0), ZLMERR_NO_SOLNPOOL);
    EXPECT_EQ(ival_, (std::vector<int>{4, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
}

const char* const kMilpLines =
    "MILP objective                                 2.5000000000e+00\n"
    "MILP solution norm |x| (Total, Max)            2.50000e+00  2.00000e+00\n"
    "MILP solution error (Ax=b) (Total, Max)        0.00000e+00  0.00000e+00\n"
    "MILP x bound error (Total, Max)                0.00000e+00  0.00000e+00\n"
    "MILP x integrality error (Total, Max)          0.00000e+00  0.00000e+00\n"
    "MILP slack bound error (Total, Max)            0.00000e+00  0.00000e+00\n";

TEST_F(QualityReport, MipIncumbentAndPoolSolution) {
    small_mip();
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    ASSERT_EQ(report(), 0);
    EXPECT_EQ(out_, std::string("Incumbent solution:\n") + kMilpLines);
    ASSERT_EQ(metrics(), 0);
    EXPECT_EQ(ival_[0], 4);
    EXPECT_EQ(ival_[2], 0);
    EXPECT_EQ(ival_[3], 0);
    EXPECT_EQ(ival_[4], 1);
    const double want[18] = {0, 2.5, 2.5, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 18; ++k) {
        EXPECT_EQ(dval_[k], want[k]) << k;
    }

    // Pool solution 0: its own figures under the pool's header, the same
    // figures its metrics hold.
    int err = 0;
    const int count = zelmo::pool_num_solns(env(), lp(), &err);
    ASSERT_GT(count, 0);
    ASSERT_EQ(metrics(0), 0);
    EXPECT_EQ(ival_[4], 1);
    const double* d = dval_.data();
    char pool_text[1024];
    std::snprintf(pool_text, sizeof pool_text,
                  "Solution pool solution '%s' (of %d):\n%-46s%17.10e\n%-46s%12.5e %12.5e\n%-46s%12.5e %12.5e\n"
                  "%-46s%12.5e %12.5e\n%-46s%12.5e %12.5e\n%-46s%12.5e %12.5e\n",
                  zelmo::pool_soln_name(env(), lp(), 0), count, "MILP objective", d[1],
                  "MILP solution norm |x| (Total, Max)", d[2], d[3], "MILP solution error (Ax=b) (Total, Max)", d[4],
                  d[5], "MILP x bound error (Total, Max)", d[8], d[9], "MILP x integrality error (Total, Max)", d[10],
                  d[11], "MILP slack bound error (Total, Max)", d[12], d[13]);
    ASSERT_EQ(report(0), 0);
    EXPECT_EQ(out_, pool_text);
    EXPECT_EQ(report(count), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(metrics(count), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ival_[4], 1);
    EXPECT_EQ(dval_[1], 0.0);
}

// The data a report could write, byte for byte, around the report, the
// metrics and the normalized residuals of a scaled barrier solution, also
// when any one of their allocations fails.
TEST_F(QualityReport, DataUntouchedAlsoUnderAllocationFailures) {
    const double obj[] = {-1, -2, 3}, lb[] = {0, 0, -4}, ub[] = {10, 10, 4};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 3, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs[] = {400, 6, 2};
    const int beg[] = {0, 3, 5}, ind[] = {0, 1, 2, 0, 1, 1, 2};
    const double val[] = {100, 1, 3, 1, 300, 0.01, 1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 3, 7, rhs, "LLE", beg, ind, val, nullptr, nullptr), 0);
    for (int road = 0; road < 2; ++road) {
        SCOPED_TRACE(road == 0 ? "dual simplex" : "barrier");
        ASSERT_EQ(road == 0 ? ZLMdualopt(env_, lp_) : ZLMbaropt(env_, lp_), 0);
        if (!zelmo::lp_is_scaled(lp())) zelmo::scale_problem(env(), lp(), zelmo::kScaleEquilibrate);
        const zelmo::lp_data* d = lp()->data;
        auto image = [&] {
            std::vector<double> v(d->obj, d->obj + 3);
            v.insert(v.end(), d->lb, d->lb + 3);
            v.insert(v.end(), d->ub, d->ub + 3);
            v.insert(v.end(), d->rhs, d->rhs + 3);
            for (int j = 0; j < 3; ++j)
                v.insert(v.end(), d->matval + d->matbeg[j], d->matval + d->matbeg[j] + d->matcnt[j]);
            return v;
        };
        const std::vector<double> before = image();
        zelmo::mem_allocator* saved = env()->allocator;
        for (int call = 0; call < 3; ++call) {
            bool succeeded = false;
            for (int k = 0; k < 60 && !succeeded; ++k) {
                zelmo::test::failing_allocator fail(saved, k);
                env()->allocator = &fail.ops;
                double dv[26], p = -1, q = -1;
                int iv[10];
                int rc = 0;
                if (call == 0) rc = zelmo::qual_show_quality(env(), lp(), -1);
                if (call == 1) rc = zelmo::qual_get_metrics(env(), lp(), -1, dv, iv);
                if (call == 2) rc = zelmo::qual_normalized_residuals(env(), lp(), &p, road == 1 ? &q : nullptr);
                env()->allocator = saved;
                succeeded = rc != ZLMERR_NO_MEMORY;
                if (call == 2 && rc == ZLMERR_NO_MEMORY) {
                    EXPECT_EQ(p, 0.0);
                }
                EXPECT_EQ(image(), before) << call << " with " << k << " allocations";
            }
            EXPECT_TRUE(succeeded) << call;
        }
    }
}

}  // namespace
