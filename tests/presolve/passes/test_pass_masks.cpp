// The pass masks of a problem with a Benders partition: every bit outside
// the allowed passes is set, bits already set stay set, and a second
// application changes nothing.
#include <gtest/gtest.h>

#include <cstdint>

#include "presolve/propagation/prop_engine.hpp"

namespace zelmo {
namespace {

TEST(PassMasks, SetEveryBitOutsideTheAllowedPasses) {
    std::uint64_t words[3] = {0, 0, 0};
    pre_skip_passes_b(&words[0]);
    pre_skip_passes_a(&words[1]);
    EXPECT_EQ(words[0], ~std::uint64_t{0x76ffc});
    EXPECT_EQ(words[1], 0xdf1cb09f010f9003ULL);
    EXPECT_EQ(words[2], 0xffffffffffffefdfULL);
    // The basic-presolve runs of the set-up (bits 53, 54) and bound
    // strengthening (bit 17) stay allowed; the QP pass (bit 1) does not.
    EXPECT_EQ(words[1] >> 53 & 3, 0u);
    EXPECT_EQ(words[0] >> 17 & 1, 0u);
    EXPECT_EQ(words[0] >> 1 & 1, 1u);
    const std::uint64_t once[3] = {words[0], words[1], words[2]};
    pre_skip_passes_b(&words[0]);
    pre_skip_passes_a(&words[1]);
    EXPECT_EQ(words[0], once[0]);
    EXPECT_EQ(words[1], once[1]);
    EXPECT_EQ(words[2], once[2]);

    std::uint64_t set[3] = {0x4, 0x10, 0x20};  // allowed bits already set stay set
    pre_skip_passes_b(&set[0]);
    pre_skip_passes_a(&set[1]);
    EXPECT_EQ(set[0] & 0x4, 0x4u);
    EXPECT_EQ(set[1] & 0x10, 0x10u);
    EXPECT_EQ(set[2] & 0x20, 0x20u);
}

}  // namespace
}  // namespace zelmo
