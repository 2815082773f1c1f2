// The divisors and lattice entries the parallel-column passes lean on.
#include <cmath>
#include <vector>

#include "mip/value_lattice.hpp"
#include "presolve_fixture.hpp"

namespace zelmo::test {
namespace {

using LatticeUnits = PresolveTest;

TEST_F(LatticeUnits, CoefficientDivisorsAndCommonUnits) {
    struct gcd_case {
        const char* what;
        std::vector<double> values;
        double tol, want;
    } gcds[] = {
        {"whole values", {4, 6, -10}, 0.02, 2},
        {"thirds exactly", {1.0 / 3, 2.0 / 3, 1}, 0.02, 1.0 / 3},
        {"zeros ignored", {0, 2.5, 5}, 0.02, 2.5},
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
        double a, b, want;
    } units[] = {
        {1, 2.5, 0.5}, {1, -2, 1}, {1, 1 + 1e-12, 1}, {1, 1.0 / 3, 1.0 / 3}, {1, 0, 0}, {6, 4, 2},
    };
    for (const unit_case& c : units) {
        SCOPED_TRACE(c.b);
        EXPECT_NEAR(mpre_common_unit(c.a, c.b, 0.01), c.want, 1e-9);
    }
}

TEST_F(LatticeUnits, ResizeResetAndNormalize) {
    value_lattice* l = nullptr;
    ASSERT_EQ(mpre_lattice_create(env_, 2, "CI", &l), 0);
    ASSERT_EQ(mpre_lattice_resize(env_, l, 5), 0);
    EXPECT_EQ(l->n, 5);
    for (int j = 2; j < 5; ++j) EXPECT_EQ(l->entries[2 * j], 0.0);
    mpre_lattice_reset_entry(l, 2, 'I');
    EXPECT_EQ(l->entries[4], 1.0);
    mpre_lattice_reset_entry(l, 9, 'I');  // out of range: nothing
    l->entries[6] = 2.0;                   // step 2, offset 1 stays
    l->entries[7] = 1.0;
    l->entries[8] = 0.5;                   // a half step on an integer goes
    mpre_lattice_normalize(env_, l, "CIIII");
    EXPECT_EQ(l->entries[0], 0.0);
    EXPECT_EQ(l->entries[6], 2.0);
    EXPECT_EQ(l->entries[7], 1.0);
    EXPECT_EQ(l->entries[8], 1.0);
    EXPECT_EQ(l->entries[9], 0.0);
    EXPECT_EQ(mpre_lattice_resize(env_, nullptr, 3), 0);
    mpre_lattice_free(env_, &l);
    EXPECT_EQ(l, nullptr);
}

}  // namespace
}  // namespace zelmo::test
