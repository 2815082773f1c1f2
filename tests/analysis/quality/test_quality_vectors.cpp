// Solution arithmetic at caller vectors: slacks (ranged rows, the range
// columns' flag, tiny values skipped in the stored space), objective
// values and reduced costs, on scaled and unscaled data, and the refusals
// of the entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/quality/quality.hpp"
#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

class QualityVectors : public lptest::env_lp_test {
protected:
    zelmo::zlmenv* env() const { return reinterpret_cast<zelmo::zlmenv*>(env_); }
    zelmo::zlmlp* lp() const { return reinterpret_cast<zelmo::zlmlp*>(lp_); }

    // Rows: x0 + x1 <= 4 ('L'), x0 - x1 >= -2 ('G'), 2 x0 + x1 = 3 ('E'),
    // x0 + 3 x1 in [1, 4] ('R', b = 1, range 3).
    void four_rows() {
        const double obj[] = {1, -2}, lb[] = {-10, -10}, ub[] = {10, 10};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
        const double rhs[] = {4, -2, 3, 1};
        const int beg[] = {0, 2, 4, 6}, ind[] = {0, 1, 0, 1, 0, 1, 0, 1};
        const double val[] = {1, 1, 1, -1, 2, 1, 1, 3};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 4, 8, rhs, "LGER", beg, ind, val, nullptr, nullptr), 0);
        const int row[] = {3};
        const double rng[] = {3};
        ASSERT_EQ(ZLMchgrngval(env_, lp_, 1, row, rng), 0);
    }
    std::vector<double> slacks(const std::vector<double>& x) {
        std::vector<double> s(ZLMgetnumrows(env_, lp_));
        EXPECT_EQ(ZLMslackfromx(env_, lp_, x.data(), s.data()), 0);
        return s;
    }
};

// x = 0 gives every slack b, and -b on the ranged row, before and after an
// optimizer built the range columns.
TEST_F(QualityVectors, ZeroPointGivesRightHandSides) {
    four_rows();
    const std::vector<double> want = {4, -2, 3, -1};
    EXPECT_EQ(slacks({0, 0}), want);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    EXPECT_EQ(slacks({0, 0}), want);
}

TEST_F(QualityVectors, RangedRowReportsActivityLessRightHandSide) {
    four_rows();
    struct range_case {
        std::vector<double> x;
        double slack;
    };
    // Activity x0 + 3 x1 at b (slack 0), above it (positive), below it.
    const range_case cases[] = {{{1, 0}, 0}, {{1, 1}, 3}, {{-2, 0}, -3}};
    for (const range_case& c : cases) EXPECT_EQ(slacks(c.x)[3], c.slack);
    // With the range columns' values in x the ranged row is b - A x + r: a
    // range column at the row's activity less b leaves slack 0.
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    const zelmo::lp_data* d = lp()->data;
    ASSERT_GT(d->ncols_rng, d->ncols);
    std::vector<double> full(d->ncols_rng, 0.0);
    full[0] = 1;
    full[1] = 1;
    full[d->ncols] = 3;
    std::vector<double> s(4);
    ASSERT_EQ(zelmo::qual_slack_from_x(env(), lp(), full.data(), s.data(), 1), 0);
    EXPECT_EQ(s[3], 0.0);
    EXPECT_EQ(s[0], 2.0);
}

// Scaled and unscaled data give the same reduced costs and objective, and
// a column whose stored value is below 1e-75 touches no row: on unscaled
// data that is |x|, on scaled data s |x|. Row 0 has b = 0, so any touch of
// column 0 shows in its slack.
TEST_F(QualityVectors, TinyValuesAndScaledData) {
    const double obj[] = {1e70, 3}, lb[] = {-1, -1}, ub[] = {1, 1};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs[] = {0, 2};
    const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    const double val[] = {1e70, 1, 64, 5};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 4, rhs, "LL", beg, ind, val, nullptr, nullptr), 0);
    const std::vector<double> tiny = {1e-76, 0};
    EXPECT_EQ(slacks(tiny)[0], 0.0);
    // The objective uses the tiny value.
    EXPECT_DOUBLE_EQ(zelmo::qual_objective_value(lp(), tiny.data(), nullptr), 1e-6);
    const double pi[] = {0.25, -1};
    std::vector<double> dj_plain(2);
    ASSERT_EQ(ZLMdjfrompi(env_, lp_, pi, dj_plain.data()), 0);
    const std::vector<double> point = {0.5, -0.25};
    const std::vector<double> s_plain = slacks(point);

    // Geometric scaling gives column 0 a factor far above 1.
    zelmo::scale_problem(env(), lp(), zelmo::kScaleGeometric);
    ASSERT_TRUE(zelmo::lp_is_scaled(lp()));
    const double s0 = lp()->data->colscale[0];
    ASSERT_GT(s0, 4.0);
    std::vector<double> dj_scaled(2);
    ASSERT_EQ(ZLMdjfrompi(env_, lp_, pi, dj_scaled.data()), 0);
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(dj_scaled[j], dj_plain[j], 1e-12 * (1 + std::fabs(dj_plain[j])));
    EXPECT_DOUBLE_EQ(zelmo::qual_objective_value(lp(), tiny.data(), nullptr), 1e-6);
    const std::vector<double> s_scaled = slacks(point);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(s_scaled[i], s_plain[i], 1e-12 * (1 + std::fabs(s_plain[i])));
    // A value that s0 lifts to 1e-75 or more touches its row; one that
    // stays below is skipped.
    const double lifted = 2e-75 / s0, kept_out = 0.5e-75 / s0;
    ASSERT_LT(lifted, 1e-75);
    EXPECT_EQ(slacks({kept_out, 0})[0], 0.0);
    EXPECT_NEAR(slacks({lifted, 0})[0], -1e70 * lifted, 1e-12 * 1e70 * lifted);
}

TEST_F(QualityVectors, ObjectiveIgnoresTheSense) {
    four_rows();
    const double x[] = {2, 3};
    // The entry flushes the pending columns; the worker takes the data as
    // they are.
    const double before = ZLMEobjfromx(lp_, x);
    ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
    EXPECT_EQ(ZLMEobjfromx(lp_, x), before);
    EXPECT_EQ(zelmo::qual_objective_value(lp(), x, nullptr), before);
    EXPECT_EQ(before, 2.0 - 6.0);
    int status = -1;
    EXPECT_EQ(zelmo::qual_objective_from_x(env(), lp(), x, &status), before);
    EXPECT_EQ(status, 0);
}

// The entry points refuse missing arrays with 1004; the objective entry
// answers 0.0 for every failure, a NULL x and an invalid problem included.
TEST_F(QualityVectors, EntryRefusals) {
    four_rows();
    double x[2] = {1, 1}, pi[4] = {0, 0, 0, 0}, out[4];
    EXPECT_EQ(ZLMslackfromx(env_, lp_, nullptr, out), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMslackfromx(env_, lp_, x, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMdjfrompi(env_, lp_, nullptr, out), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMdjfrompi(env_, lp_, pi, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMqpdjfrompi(env_, lp_, pi, x, out), ZLMERR_NOT_QP);
    EXPECT_EQ(ZLMslackfromx(env_, nullptr, x, out), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(ZLMEobjfromx(lp_, nullptr), 0.0);
    EXPECT_EQ(ZLMEobjfromx(nullptr, x), 0.0);
    const double q[] = {2, 0};
    ASSERT_EQ(ZLMcopyqpsep(env_, lp_, q), 0);
    EXPECT_EQ(ZLMdjfrompi(env_, lp_, pi, out), ZLMERR_NOT_FOR_QP);
    EXPECT_EQ(ZLMqpdjfrompi(env_, lp_, nullptr, x, out), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMqpdjfrompi(env_, lp_, pi, nullptr, out), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMqpdjfrompi(env_, lp_, pi, x, nullptr), ZLMERR_NULL_POINTER);
    // c + Qx - A'pi with pi = 0: 1 + 2 x0 and -2.
    ASSERT_EQ(ZLMqpdjfrompi(env_, lp_, pi, x, out), 0);
    EXPECT_EQ(out[0], 3.0);
    EXPECT_EQ(out[1], -2.0);
    // A tiny x still counts in Qx.
    const double tiny[] = {1e-76, 0};
    ASSERT_EQ(ZLMqpdjfrompi(env_, lp_, pi, tiny, out), 0);
    EXPECT_EQ(out[0], 1.0 + 2e-76);
}

}  // namespace
