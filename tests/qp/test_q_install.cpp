// The one install routine through its copies: the separable switch, the
// exact symmetry test, the capacity and the data check, the problem type,
// allocation failures, clones and range columns.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "env/params.hpp"
#include "mip/failing_allocator.hpp"
#include "analysis/analysis.hpp"
#include "presolve/scaling.hpp"
#include "problem/modify.hpp"
#include "problem/problem_params.hpp"
#include "qp/qp_fixture.hpp"

namespace zelmo {
namespace {

using qptest::entry_map;
using qptest::qp_test;
using qptest::stored_entries;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// One Q with the expected outcome of its copy. The last three fields are compared only when status
// is 0; nnz counts both triangles, so the full pair has 2 diagonal and 2 mirrored entries, 4 in
// all.
struct copy_case {
    const char* what;
    std::vector<std::vector<double>> q;  // by columns: q[j][i]
    std::int64_t readlim;                // ZLM_PARAM_QPNZREADLIM
    int status;
    int separable;
    int nqcols;
    std::int64_t nnz;
};

TEST_F(qp_test, CopiesTable) {
    const copy_case cases[] = {
        {"diagonal only", {{2, 0, 0}, {0, 0, 0}, {0, 0, 4}}, 5000, 0, 1, 2, 2},
        {"zero pair dropped before the test", {{2, 0, 0}, {0, 4, 0}, {0, 0, 0}}, 5000, 0, 1, 2, 2},
        {"full pair", {{2, 1, 0}, {1, 2, 0}, {0, 0, 0}}, 5000, 0, 0, 2, 4},
        {"2 against 2.0000001", {{1, 2, 0}, {2.0000001, 1, 0}, {0, 0, 0}}, 5000, -5012, 0, 0, 0},
        {"missing mirror", {{1, 2, 0}, {0, 1, 0}, {0, 0, 0}}, 5000, -5012, 0, 0, 0},
        {"NaN mirror", {{1, 2, 0}, {kNan, 1, 0}, {0, 0, 0}}, 5000, -5012, 0, 0, 0},
        {"no entries", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 5000, 0, 1, 0, 0},
        {"no entries and no room", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0, 9021, 0, 0, 0},
    };
    // The columns are set up once and the cases share one problem, so each copy meets whatever the
    // case before it left behind.
    columns(3);
    for (const copy_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(param_set_long(e(), 4001, c.readlim), 0);
        // Explicit zeros in the arrays too: the copy drops them first.
        std::vector<std::int64_t> beg(3);
        // With a positive limit all nine positions are passed, zeros included, giving starts 0, 3,
        // 6. With the limit at 0 only nonzeros are passed, and since that case has none, its
        // arrays stay empty.
        std::vector<int> cnt(3), ind;
        std::vector<double> val;
        for (int j = 0; j < 3; ++j) {
            beg[j] = static_cast<std::int64_t>(ind.size());
            for (int i = 0; i < 3; ++i)
                if (c.q[j][i] != 0 || c.readlim > 0) {
                    ind.push_back(i);
                    val.push_back(c.q[j][i]);
                }
            cnt[j] = static_cast<int>(ind.size() - beg[j]);
        }
        // An empty vector may still return a non-null data(), so null is passed explicitly for a
        // copy without entries.
        const int rc = qp_copy_quad(e(), p(), beg.data(), cnt.data(), ind.empty() ? nullptr : ind.data(),
                                    val.empty() ? nullptr : val.data());
        EXPECT_EQ(rc, c.status);
        if (c.status != 0) {
            // A refused copy also removes the Q installed before it: "2 against 2.0000001" follows
            // the successful "full pair", yet no Q and the linear type must remain.
            EXPECT_EQ(p()->q_obj, nullptr);
            EXPECT_EQ(p()->probtype, 0);
            continue;
        }
        ASSERT_NE(p()->q_obj, nullptr);
        const q_matrix* q = p()->q_obj->q;
        EXPECT_EQ(q->diagonal, c.separable);
        EXPECT_EQ(q->nnz_cols, c.nqcols);
        EXPECT_EQ(q->nnz, c.nnz);
        // An all-zero Q that is accepted still makes the problem quadratic, with an installed
        // matrix of 0 entries.
        EXPECT_EQ(p()->probtype, 5);
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(q->diag[j], c.q[j][j]);
            // col_pos is nonnegative exactly for the columns that hold entries.
            EXPECT_EQ(q->col_pos[j] >= 0, q->cnt[j] > 0);
        }
    }
    // The last case left the limit at 0, under which even an empty Q is refused.
    ASSERT_EQ(param_set_long(e(), 4001, 5000), 0);
}

TEST_F(qp_test, DataCheckCodesReachTheCaller) {
    columns(2);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 1), 0);
    const std::int64_t beg[] = {0, 1};
    const int cnt[] = {1, 1};
    {
        const int ind[] = {0, 1};
        const double val[] = {1, kNan};
        EXPECT_EQ(qp_copy_quad(e(), p(), beg, cnt, ind, val), -1225);
    }
    {
        const int ind[] = {0, 0};  // a duplicate would need both in one column
        const int cnt2[] = {2, 0};
        const std::int64_t beg2[] = {0, 2};
        const double val[] = {1, 1};
        EXPECT_EQ(qp_copy_quad(e(), p(), beg2, cnt2, ind, val), 1222);
    }
    {
        const int ind[] = {0, 5};
        const double val[] = {1, 1};
        EXPECT_EQ(qp_copy_quad(e(), p(), beg, cnt, ind, val), -1201);
    }
    EXPECT_EQ(p()->q_obj, nullptr);
    // With the check off, a row outside the columns is still refused: the
    // symmetry test's dense vector has one slot per column.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 0), 0);
    const int ind[] = {0, 5};
    const double val[] = {1, 1};
    EXPECT_EQ(qp_copy_quad(e(), p(), beg, cnt, ind, val), 1200);
    // The arrays still name row 5, so the null pointer is reported ahead of the bad row.
    EXPECT_EQ(qp_copy_quad(e(), p(), nullptr, cnt, ind, val), 1004);
}

TEST_F(qp_test, SeparableCopyKeepsZerosOutOfTheColumns) {
    columns(4);
    // The zero gets no column position, while NaN compares unequal to 0 and is kept. The sign does
    // not matter here: a negative diagonal installs like any other.
    const double d[] = {1, 0, kNan, -3};
    ASSERT_EQ(qp_copy_qpsep(e(), p(), d), 0);
    const q_matrix* q = p()->q_obj->q;
    EXPECT_EQ(q->diagonal, 1);
    EXPECT_EQ(q->nnz_cols, 3);  // NaN counts as nonzero
    EXPECT_EQ(q->col_pos[1], -1);
    EXPECT_EQ(q->diag[3], -3.0);
}

// The copy is repeated with a growing allowance, so the failure moves through its allocations one
// after another until it succeeds. Starting rc at 1001 lets the loop begin, and the bound of 100
// ends it if the copy never succeeds, which the check after the loop then reports.
TEST_F(qp_test, InstallFailuresLeaveNoQAndTheLinearType) {
    columns(3);
    mem_allocator* saved = e()->allocator;
    int rc = 1001;
    for (int left = 0; rc == 1001 && left < 100; ++left) {
        miptest::failing_allocator fail(saved, left);
        e()->allocator = &fail.ops;
        rc = copy_dense({{2, 1, 0}, {1, 2, 0}, {0, 0, 1}});
        // Put back before the checks and before fail goes out of scope, since the environment
        // would otherwise keep a pointer into a destroyed object.
        e()->allocator = saved;
        if (rc != 0) {
            EXPECT_EQ(rc, 1001);
            EXPECT_EQ(p()->q_obj, nullptr);
            EXPECT_EQ(p()->probtype, 0);
        }
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(p()->probtype, 5);
}

TEST_F(qp_test, RangeColumnsAreNeverQColumns) {
    const double obj[] = {0, 0, 0}, rhs[] = {1, 1}, rng[] = {2, 3}, val[] = {1, 1, 1}, lb[] = {0, 0, 0}, ub[] = {9, 9, 9};
    const char sense[] = {'R', 'R'};
    const int beg[] = {0, 1, 2}, cnt[] = {1, 1, 1}, ind[] = {0, 1, 0};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng), 0);
    // Both rows are ranges, so 3 structural columns grow to 5. This comes before the copy so that
    // diag and col_pos have to cover columns 3 and 4 as well.
    ASSERT_EQ(lp_add_range_columns(e(), p()), 0);
    ASSERT_EQ(p()->data->ncols_rng, 5);
    ASSERT_EQ(copy_dense({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}), 0);
    const q_matrix* q = p()->q_obj->q;
    for (int j = 3; j < 5; ++j) {
        EXPECT_EQ(q->col_pos[j], -1);
        EXPECT_EQ(q->diag[j], 0.0);
    }
    // A deletion resets them too, with the structural column's diagonal
    // moved out of their way.
    ASSERT_EQ(ZLMdelcols(env_, lp_, 0, 0), 0);
    ASSERT_EQ(lp_add_range_columns(e(), p()), 0);
    // Fetched again, because the pointer taken before the deletion may no longer be the installed
    // matrix.
    q = p()->q_obj->q;
    EXPECT_EQ(q->ncols, 2);
    EXPECT_EQ(q->diag[0], 2.0);
    EXPECT_EQ(q->diag[1], 3.0);
    for (int j = 2; j < 4; ++j) {
        EXPECT_EQ(q->col_pos[j], -1);
        EXPECT_EQ(q->diag[j], 0.0);
    }
}

TEST_F(qp_test, CloneOfScaledQpHoldsTheCallersValues) {
    // The coefficients run from 1000 down to 0.001 so that scaling has something to change.
    const double obj[] = {1, 1}, rhs[] = {1, 1}, val[] = {1000, 1, 1, 0.001}, lb[] = {0, 0}, ub[] = {9, 9};
    const char sense[] = {'L', 'L'};
    const int beg[] = {0, 2}, cnt[] = {2, 2}, ind[] = {0, 1, 0, 1};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(copy_dense({{4, 1}, {1, 3}}), 0);
    const entry_map before = stored_entries(p());
    scale_problem(e(), p(), 0);
    ASSERT_TRUE(lp_is_scaled(p()));
    // Without this the comparison with the clone would prove little: the stored Q must really
    // differ from the caller's at this point.
    EXPECT_NE(stored_entries(p()), before);
    int st = 0;
    zlmlp* c = lp_clone(e(), p(), &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(lp_is_scaled(c));
    const entry_map got = stored_entries(c);
    ASSERT_EQ(got.size(), before.size());
    // The tolerance is relative to each value, and at() throws if the clone lacks an entry.
    for (const auto& [pos, v] : before) EXPECT_NEAR(got.at(pos), v, 1e-12 * std::fabs(v));
    lp_free(e(), &c);
    // The getters read the caller's values on the scaled problem; scaling
    // back restores the stored values.
    double q01 = 0;
    ASSERT_EQ(qp_get_qpcoef(e(), p(), 0, 1, &q01), 0);
    EXPECT_NEAR(q01, 1.0, 1e-12);
    ASSERT_EQ(scale_unscale_problem(e(), p()), 0);
    for (const auto& [pos, v] : stored_entries(p())) EXPECT_NEAR(v, before.at(pos), 1e-12 * std::fabs(v));
}

TEST_F(qp_test, QuadraticTermAndTheObjectiveValueAgree) {
    columns(2);
    const double none[] = {0, 0};
    const double x[] = {1, 1};
    EXPECT_EQ(qp_quadratic_term(p(), none, nullptr), 0.0);
    ASSERT_EQ(copy_dense({{2, 1}, {1, 2}}), 0);
    // x'Qx sums 2 + 1 + 1 + 2 = 6, and the term is half of that.
    EXPECT_EQ(qp_quadratic_term(p(), x, nullptr), 3.0);
    EXPECT_EQ(qual_objective_value(p(), x, nullptr), 3.0);
    // 1e-13 is passed over in the column form, not in the separable form.
    const double tiny[] = {1e-13, 0};
    EXPECT_EQ(qp_quadratic_term(p(), tiny, nullptr), 0.0);
    const double d[] = {2, 0};
    // This replaces the column form. The term is now 2 * 1e-26 / 2 = 1e-26, tiny but above zero.
    ASSERT_EQ(qp_copy_qpsep(e(), p(), d), 0);
    EXPECT_GT(qp_quadratic_term(p(), tiny, nullptr), 0.0);
}

TEST_F(qp_test, CoefficientStatistics) {
    columns(2);
    double lo = 0, hi = 0;
    int lr = 0, lc = 0, hr = 0, hc = 0;
    // Without Q the outputs are the start values of the search: a huge minimum, a zero maximum and
    // -1 for the positions.
    qp_coef_stats(p(), &lo, &lr, &lc, &hi, &hr, &hc, nullptr);
    EXPECT_EQ(lo, 1e75);
    EXPECT_EQ(hi, 0.0);
    EXPECT_EQ(lr, -1);
    EXPECT_EQ(hc, -1);
    ASSERT_EQ(copy_dense({{0, 3}, {3, -1e-3}}), 0);
    // Magnitudes are compared, so -1e-3 is reported as 1e-3 at (1,1), and the zero at (0,0) does
    // not count as the smallest. The value 3 occurs twice; the position given is row 1, column 0,
    // not its mirror.
    qp_coef_stats(p(), &lo, &lr, &lc, &hi, &hr, &hc, nullptr);
    EXPECT_EQ(lo, 1e-3);
    EXPECT_EQ(lr, 1);
    EXPECT_EQ(lc, 1);
    EXPECT_EQ(hi, 3.0);
    EXPECT_EQ(hr, 1);
    EXPECT_EQ(hc, 0);
}

}  // namespace
}  // namespace zelmo
