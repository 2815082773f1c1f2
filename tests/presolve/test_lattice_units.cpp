// The divisors and lattice entries the parallel-column passes lean on.
#include <cmath>
#include <vector>

#include "mip/value_lattice.hpp"
#include "presolve_fixture.hpp"

namespace zelmo::test {
namespace {

using LatticeUnits = PresolveTest;

// Checks the arithmetic behind value lattices, where a column's values are an offset plus
// multiples of a step. The first test covers the divisors, common multiples and remainders, the
// second derives a step for a whole expression from its coefficients and column types, and the
// third follows a lattice array from creation through resizing and normalizing to release. A step
// of 0 means that no common step is known.
TEST_F(LatticeUnits, CoefficientDivisorsAndCommonUnits) {
    struct gcd_case {
        const char* what;
        std::vector<double> values;
        double tol, want;
    } gcds[] = {
        {"whole values", {4, 6, -10}, 0.02, 2},
        {"thirds exactly", {1.0 / 3, 2.0 / 3, 1}, 0.02, 1.0 / 3},
        // A leading zero cannot seed the integer Euclid; later zeros are skipped.
        {"leading zero", {0, 2.5, 5}, 0.02, 0},
        {"leading zero, whole", {0, 4, 6}, 1e-10, 0},
        {"later zero skipped", {4, 0, 6}, 1e-10, 2},
        {"halves as 300ths", {0.5, 1.5, 2.5}, 1e-10, 0.5},
        {"300ths", {0.1, 0.25}, 1e-10, 0.05},
        {"repeated", {2, 4, 4, 2}, 1e-10, 2},
        {"equal magnitudes", {3, -3, 3}, 1e-10, 3},
        {"too large for the integer Euclid", {1, 1e10}, 1e-10, 0},
        {"real Euclid", {std::sqrt(2.0), 2 * std::sqrt(2.0)}, 1e-10, std::sqrt(2.0)},
        {"real step too small", {1e-5, 3e-5}, 1e-10, 0},
        {"real, zero tolerance, no common step", {1, std::sqrt(3.0)}, 0, 0},
        {"near multiples by Euclid", {std::sqrt(2.0), 2 * std::sqrt(2.0) + 1e-4}, 0.02, std::sqrt(2.0)},
        {"no divisor", {1, std::sqrt(2.0)}, 1e-6, 0},
        {"empty", {}, 0.02, 0},
    };
    for (const gcd_case& c : gcds) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(mpre_coef_gcd(static_cast<std::int64_t>(c.values.size()), c.values.data(), nullptr, c.tol),
                    c.want, 1e-9);
    }
    struct unit_case {
        // For (1, 2.5) the unit is 0.5, as the values are 2 and 5 times it. Order matters with
        // zeros: (1, 0) gives 1 but (0, 1) gives 0.
        double a, b, want;
    } units[] = {
        // (1, 0) is the pair {1, 0}: the zero after the first value is skipped.
        {1, 2.5, 0.5}, {1, -2, 1}, {1, 1 + 1e-12, 1}, {1, 1.0 / 3, 1.0 / 3}, {1, 0, 1}, {0, 1, 0}, {6, 4, 2},
    };
    for (const unit_case& c : units) {
        SCOPED_TRACE(c.b);
        EXPECT_NEAR(mpre_common_unit(c.a, c.b, 0.01), c.want, 1e-9);
    }
    EXPECT_EQ(mpre_lcm2(4, 6, 1e-10), 12);
    EXPECT_EQ(mpre_lcm2(0, 6, 1e-10), 0);
    struct reduce_case {
        // The offset is brought into [0, step), also from below: -1 with step 3 becomes 2. Offsets
        // within rounding of a multiple must become 0; otherwise 5.99999999999999 with step 2
        // would come out just under 2.
        double offset, step, want;
    } reduces[] = {{7, 2, 1}, {6.0000000000001, 2, 0}, {5.99999999999999, 2, 0}, {-1, 3, 2}};
    for (const reduce_case& c : reduces) {
        SCOPED_TRACE(c.offset);
        EXPECT_DOUBLE_EQ(mpre_lattice_reduce(c.offset, c.step), c.want);
        EXPECT_DOUBLE_EQ(mpre_frac_mod(c.offset, c.step), c.want);
    }
}

TEST_F(LatticeUnits, ExpressionIntegrality) {
    struct expr_case {
        const char* what;
        std::vector<int> ind;
        std::vector<double> val;
        std::vector<int> q1, q2;
        std::vector<double> qv;
        // The flag and the step are separate results: 0.5x has the step 0.5 yet is not integral,
        // and an expression without terms is integral with step 0.
        int integral;
        double step;
    } cases[] = {
        {"2x + 4y over binaries", {0, 1}, {2, 4}, {}, {}, {}, 1, 2},
        {"0.5x", {0}, {0.5}, {}, {}, {}, 0, 0.5},
        {"tiny continuous coefficient ignored", {0, 2}, {3, 1e-11}, {}, {}, {}, 1, 3},
        {"continuous column", {0, 2}, {3, 1}, {}, {}, {}, 0, 0},
        {"no terms", {}, {}, {}, {}, {}, 1, 0},
        {"diagonal term halved", {0}, {4}, {1, 0}, {1, 1}, {6, 2}, 1, 1},
        {"quadratic on a continuous column", {0}, {4}, {0}, {2}, {2}, 0, 0},
    };
    const char ctype[] = {'B', 'I', 'C'};
    for (const expr_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both outputs start at -1, a value no case expects, so a result that is never written
        // fails the checks.
        int integral = -1;
        double step = -1;
        ASSERT_EQ(mpre_expr_integrality(env_, static_cast<int>(c.ind.size()), c.ind.data(), c.val.data(),
                                        static_cast<std::int64_t>(c.qv.size()), c.q1.data(), c.q2.data(),
                                        c.qv.data(), ctype, &integral, &step),
                  0);
        EXPECT_EQ(integral, c.integral);
        EXPECT_DOUBLE_EQ(step, c.step);
    }
}

TEST_F(LatticeUnits, ResizeResetAndNormalize) {
    value_lattice* l = nullptr;
    ASSERT_EQ(mpre_lattice_create(env_, 2, "CI", &l), 0);
    ASSERT_EQ(mpre_lattice_resize(env_, l, 5), 0);
    EXPECT_EQ(l->n, 5);
    // Entries are pairs, step at 2j and offset at 2j + 1. Columns added by the resize start with
    // step 0 until they are reset with a type.
    for (int j = 2; j < 5; ++j) EXPECT_EQ(l->entries[2 * j], 0.0);
    mpre_lattice_reset_entry(l, 2, 'I');
    EXPECT_EQ(l->entries[4], 1.0);
    mpre_lattice_reset_entry(l, 9, 'I');  // out of range: nothing
    l->entries[6] = 2.0;                   // step 2, offset 1 stays
    l->entries[7] = 1.0;
    l->entries[8] = 0.5;                   // a half step on an integer goes
    // The type string needs one letter for each of the five columns, which is more than the two
    // given at creation.
    mpre_lattice_normalize(env_, l, "CIIII");
    EXPECT_EQ(l->entries[0], 0.0);
    EXPECT_EQ(l->entries[6], 2.0);
    EXPECT_EQ(l->entries[7], 1.0);
    // Column 4 is integer, so its step 0.5 is replaced by 1, whereas the valid step 2 with offset
    // 1 of column 3 is kept.
    EXPECT_EQ(l->entries[8], 1.0);
    EXPECT_EQ(l->entries[9], 0.0);
    // Resizing a null lattice is accepted and succeeds without doing anything, so callers need no
    // check of their own.
    EXPECT_EQ(mpre_lattice_resize(env_, nullptr, 3), 0);
    mpre_lattice_free(env_, &l);
    EXPECT_EQ(l, nullptr);
}

}  // namespace
}  // namespace zelmo::test
