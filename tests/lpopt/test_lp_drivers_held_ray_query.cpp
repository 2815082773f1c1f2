// The caller's ray query after an unbounded claim answers a direction that
// meets every row to its own terms. lp_random_roads 287422's warm step (the
// drawn model with column 23's lower bound moved to 0; unscaled, entries
// from 1e-12 to 9e4, minimised) is unbounded along (x40, x41, x42) =
// (1, 1, 1); both simplex roads, presolve off, held their claim to that
// ray, while the query, searching again from the same basis on a factor
// made afresh, returned a direction 1.9e13 along it whose entries near
// 5e-11 of the largest broke four rows by the whole of their terms (row 5,
// an equation, by 33.99 of 33.99): the rounding-sized entries the query now
// drops where they break rows.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/drawn_lp.hpp"
#include "lpopt/drawn_noisy_ray.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr double kInf = ZLM_INFBOUND;

using lptest::kNoisyRayCols;
using lptest::kNoisyRaySense;

class HeldRayQuery : public ::testing::TestWithParam<bool> {};

TEST_P(HeldRayQuery, TheCallersRayMeetsEveryRowToItsOwnTerms) {
    const bool primal = GetParam();
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "held_ray");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(lptest::copy_drawn_lp(env, lp, ZLM_MIN, kNoisyRayCols, kNoisyRaySense, lptest::kNoisyRayRhs,
                                    lptest::kNoisyRayRng),
              0);
    // The warm step's bound change, made before the first solve.
    const int moved = 23;
    const char lower = 'L';
    const double zero = 0.0;
    ASSERT_EQ(ZLMchgbds(env, lp, 1, &moved, &lower, &zero), 0);
    ASSERT_EQ(primal ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0);
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_UNBOUNDED);
    const int n = static_cast<int>(std::size(kNoisyRayCols)), m = static_cast<int>(std::size(lptest::kNoisyRayRhs));
    std::vector<double> z(n);
    ASSERT_EQ(ZLMgetray(env, lp, z.data()), 0);
    double zmax = 0, cz = 0, czabs = 0;
    for (double v : z) zmax = std::max(zmax, std::fabs(v));
    ASSERT_GT(zmax, 0.0);
    std::vector<double> az(m, 0), terms(m, 0), entries(m, 0);
    for (int j = 0; j < n; ++j) {
        const lptest::drawn_col& c = kNoisyRayCols[j];
        if (c.lb > -kInf) {
            EXPECT_GE(z[j], -1e-9 * zmax) << "column " << j;
        }
        if (c.ub < kInf) {
            EXPECT_LE(z[j], 1e-9 * zmax) << "column " << j;
        }
        cz += c.obj * z[j], czabs += std::fabs(c.obj * z[j]);
        if (z[j] == 0) continue;
        for (auto [i, v] : c.entries) az[i] += v * z[j], terms[i] += std::fabs(v * z[j]), entries[i] += std::fabs(v);
    }
    EXPECT_LT(cz, -1e-9 * (1 + czabs));
    // Each row within its own terms' share, beyond the rounding of the
    // direction's entries carried through the row's entries on them.
    for (int i = 0; i < m; ++i) {
        const double own = 1e-6 * terms[i] + 1e-13 * zmax * entries[i];
        const double lo = kNoisyRaySense[i] == 'L' ? -kInf : 0, hi = kNoisyRaySense[i] == 'G' ? kInf : 0;
        // Without the mend: rows 5, 11, 20 and 32 broken by all their terms.
        if (lo > -kInf) {
            EXPECT_GE(az[i], -own) << "row " << i << ", terms " << terms[i];
        }
        if (hi < kInf) {
            EXPECT_LE(az[i], own) << "row " << i << ", terms " << terms[i];
        }
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Roads, HeldRayQuery, ::testing::Values(false, true));

}  // namespace
}  // namespace zelmo::test
