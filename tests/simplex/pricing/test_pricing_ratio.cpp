// Switching the pricing ratio record off touches the off flag only.
#include <gtest/gtest.h>

#include "simplex/pricing/pricing_ratio.hpp"

namespace zelmo {
namespace {

TEST(PricingRatio, SwitchOffSetsOnlyTheFlag) {
    double ratio[3] = {1.0, 1e37, -2.5};
    double weight[3] = {1.0, 2.0, 3.0};
    spx_ratio_record rec = {0, 3, ratio, weight};
    for (int round = 0; round < 2; ++round) {  // a second switch leaves it off
        spx_ratio_record_switch_off(&rec);
        EXPECT_EQ(rec.off, 1);
        EXPECT_EQ(rec.count, 3);
        EXPECT_EQ(rec.ratio, ratio);
        EXPECT_EQ(rec.weight, weight);
        EXPECT_EQ(ratio[1], 1e37);
        EXPECT_EQ(weight[2], 3.0);
    }
}

}  // namespace
}  // namespace zelmo
