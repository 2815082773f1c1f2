// The list rounding of the strong Chvatal-Gomory search gives the single
// rounding's bits for every entry, whatever the list length (the
// wide steps and the tail), on awkward values too: integral quotients,
// values just beside an integer, negative zero, huge and non-finite ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "mip/cuts/generators/cutgen_rounding.hpp"

namespace zelmo {
namespace {

std::uint64_t bits(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// Values a rounding meets, then random ones of every sign and size.
std::vector<double> awkward_values(std::int32_t n, std::uint32_t seed) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v = {0.0, -0.0, 1.0, -1.0, 2.5, -2.5, 3.0 - 1e-11, 3.0 + 1e-11, -7.0 + 1e-12,
                             1e-300, -1e-300, 4.5e15, -4.5e15, 1e300, -1e300, inf, -inf,
                             std::numeric_limits<double>::quiet_NaN(), 0.999999999, 0.5000000001};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-8, 8);
    while (static_cast<std::int32_t>(v.size()) < n) {
        const double x = unit(rng) * std::pow(10.0, scale(rng));
        // Every third value an integer or a simple fraction, as row
        // coefficients often are.
        const int kind = static_cast<int>(v.size() % 3);
        v.push_back(kind == 0 ? x : kind == 1 ? std::round(x) : std::round(4.0 * x) / 4.0);
    }
    v.resize(static_cast<std::size_t>(n));
    return v;
}

TEST(CutgenRounding, StrongCgListMatchesSingleRounding) {
    const double ds[] = {1.0, 0.37, 3.0, 1e-4, 250.0};
    const double f0s[] = {0.5, 0.01, 0.99, 1.0 / 3.0, 0.2};
    for (const std::int32_t n : {0, 1, 3, 4, 5, 7, 8, 9, 64, 203}) {
        const std::vector<double> values = awkward_values(n, 11u + static_cast<std::uint32_t>(n));
        for (const double d : ds) {
            for (const double f0 : f0s) {
                // With d = 1 a coefficient f0 + 1e-10 has its fractional
                // part on the rounding's switch.
                std::vector<double> c = values;
                for (std::int32_t k = 2; k < n; k += 4) c[k] = f0 + 1e-10;
                const int big_k = static_cast<int>(std::ceil(1.0 / f0 - 1e-6) - 1.0);
                std::vector<double> out(static_cast<std::size_t>(n) + 1, -123.0);
                cutgen_scg_round_list(c.data(), out.data(), n, d, f0, big_k);
                for (std::int32_t k = 0; k < n; ++k)
                    ASSERT_EQ(bits(out[k]), bits(cutgen_scg_round(c[k], d, f0, big_k)))
                        << "n " << n << " k " << k << " c " << c[k] << " d " << d << " f0 " << f0;
                EXPECT_EQ(out[n], -123.0) << "wrote past the list";
            }
        }
    }
}

// The single form rounds as the search defines it.
TEST(CutgenRounding, SingleRoundingValues) {
    // Strong CG with f0 = 0.4 (k = 2): fq 0.9 lies in the last of the k+1
    // pieces above f0, fq 0.5 in the first.
    EXPECT_DOUBLE_EQ(cutgen_scg_round(3.9, 1.0, 0.4, 2), 3.0 + 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(cutgen_scg_round(3.5, 1.0, 0.4, 2), 3.0 + 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(cutgen_scg_round(3.3, 1.0, 0.4, 2), 3.0);
}

}  // namespace
}  // namespace zelmo
