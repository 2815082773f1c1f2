// The pieces of the cone-row lifting that stand on their own: the
// weighted union-find against a brute-force product of the recorded
// equalities, and the value a lifting record gives its column.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/quadratic/qconstr_lift.hpp"
#include "presolve/presolve.hpp"

namespace zelmo {
namespace {

TEST(LiftUnionFind, MultipliersMatchEveryRecordedEquality) {
    std::mt19937_64 rng(2188);
    std::uniform_int_distribution<int> col(0, 29);
    std::uniform_real_distribution<double> coef(0.5, 3.0);
    std::bernoulli_distribution neg(0.5);
    for (int trial = 0; trial < 50; ++trial) {
        const int n = 30;
        std::vector<std::int32_t> parent(n);
        std::vector<double> mult(n, 1.0);
        for (int j = 0; j < n; ++j) parent[j] = j;
        struct eq {
            int c1, c2;
            double a1, a2;
        };
        std::vector<eq> kept;
        int same = 0;
        for (int k = 0; k < 40; ++k) {
            eq e{col(rng), col(rng), coef(rng) * (neg(rng) ? -1 : 1), coef(rng) * (neg(rng) ? -1 : 1)};
            double m1 = 0.0, m2 = 0.0;
            const bool joined = miqp_uf_find(e.c1, parent.data(), mult.data(), &m1) ==
                                miqp_uf_find(e.c2, parent.data(), mult.data(), &m2);
            const int linked = miqp_uf_merge_pair(e.c1, e.a1, e.c2, e.a2, parent.data(), mult.data());
            // Columns already under one root (a column with itself among
            // them) are never relinked.
            EXPECT_EQ(linked, joined ? 0 : 1);
            if (linked == 1) kept.push_back(e);
            same += joined ? 1 : 0;
        }
        EXPECT_GT(same, 0);
        // Brute force: give every root a random value, every column its
        // multiplier times its root's; every kept equality must hold.
        std::vector<double> root_value(n);
        for (double& v : root_value) v = coef(rng);
        std::vector<double> x(n);
        for (int j = 0; j < n; ++j) {
            double m = 0.0;
            const int r = miqp_uf_find(j, parent.data(), mult.data(), &m);
            EXPECT_EQ(parent[j], r);
            x[j] = m * root_value[r];
        }
        for (const eq& e : kept) {
            EXPECT_NEAR(e.a1 * x[e.c1] + e.a2 * x[e.c2], 0.0, 1e-9 * (1.0 + std::fabs(e.a1 * x[e.c1])));
        }
    }
}

// A member's weight reaches its root times the square of the multiplier:
// twins further apart in scale than a factor of 1e3 stay two members.
TEST(LiftUnionFind, TwinsFarApartInScaleAreNotLinked) {
    struct tcase {
        double a1, a2;
        int linked;
    };
    const tcase cases[] = {{1, -1e3, 1}, {1e3, -1, 1}, {1, -2e3, 0}, {2e3, -1, 0}, {1e-7, 1, 0}, {1, 1e-7, 0}};
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.a1 / c.a2);
        std::int32_t parent[2] = {0, 1};
        double mult[2] = {1.0, 1.0};
        EXPECT_EQ(miqp_uf_merge_pair(0, c.a1, 1, c.a2, parent, mult), c.linked);
        EXPECT_EQ(parent[1], c.linked == 1 ? 0 : 1);
        EXPECT_EQ(mult[1], c.linked == 1 ? -c.a1 / c.a2 : 1.0);
    }
}

TEST(LiftRecord, ValueOfALiftingColumn) {
    std::int32_t ind[3] = {kSubstLiftLink, 0, 0};
    double val[3] = {1.0, 1.0, 1.0};
    postsolve_record r{};
    r.col = 3;
    r.nterms = 3;
    r.ind = ind;
    r.val = val;
    const double x[3] = {3.0, 2.0, 0.0};
    struct lift_case {
        int a, b;
        double want;
    };
    // (a, b): x_a^2 / x_b; (none, b): 1 / x_b; (a, none): x_a^2; 0 over a
    // zero divisor.
    const lift_case cases[] = {{0, 1, 4.5}, {-1, 1, 0.5}, {0, -1, 9.0}, {1, 2, 0.0}, {-1, 2, 0.0}};
    for (const lift_case& c : cases) {
        ind[1] = c.a;
        ind[2] = c.b;
        EXPECT_DOUBLE_EQ(pre_lift_link_value(&r, x), c.want) << c.a << "," << c.b;
    }
}

}  // namespace
}  // namespace zelmo
