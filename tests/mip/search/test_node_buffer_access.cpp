// The worker's node slots: pairing and the filled count.
#include <gtest/gtest.h>

#include "mip/search/node_buffer_access.hpp"

namespace zelmo {
namespace {

TEST(NodeBufferAccess, PairsAndFilledCount) {
    node_buffer b{};
    alignas(8) char records[kNodeBufferSlots][8];
    auto rec = [&](int k) { return reinterpret_cast<mip_node*>(records[k]); };
    for (int k = 0; k < kNodeBufferSlots; ++k) nodebuf_set(&b, k, rec(k));
    EXPECT_EQ(b.count, 6);
    const int partner[kNodeBufferSlots] = {3, 2, 1, 0, 5, 4};
    for (int k = 0; k < kNodeBufferSlots; ++k) {
        b.current = k;
        EXPECT_EQ(nodebuf_current(&b), rec(k));
        EXPECT_EQ(nodebuf_partner(&b), rec(partner[k]));
    }
    b.current = 6;
    EXPECT_EQ(nodebuf_partner(&b), nullptr);
    EXPECT_EQ(nodebuf_current(&b), nullptr);

    b.current = 1;
    nodebuf_set_current(&b, rec(4));  // replacing keeps the count
    EXPECT_EQ(b.count, 6);
    nodebuf_set_current(&b, nullptr);  // emptying lowers it
    EXPECT_EQ(b.count, 5);
    nodebuf_set_current(&b, nullptr);
    EXPECT_EQ(b.count, 5);
    nodebuf_set(&b, 1, rec(1));  // filling an empty slot raises it
    EXPECT_EQ(b.count, 6);
    EXPECT_EQ(nodebuf_get(&b, 1), rec(1));
}

}  // namespace
}  // namespace zelmo
