// The worker's node slots: pairing and the filled count.
#include <gtest/gtest.h>

#include "mip/search/nodes/node_buffer.hpp"
#include "mip/search/nodes/node_process.hpp"

namespace zelmo {
namespace {

TEST(NodeBufferAccess, PairsAndFilledCount) {
    node_buffer b{};
    alignas(8) char records[kNodeBufferSlots][8];
    auto rec = [&](int k) { return reinterpret_cast<mip_node*>(records[k]); };
    for (int k = 0; k < kNodeBufferSlots; ++k) node_buffer_put(&b, k, rec(k));
    EXPECT_EQ(b.count, 6);
    const int partner[kNodeBufferSlots] = {3, 2, 1, 0, 5, 4};
    for (int k = 0; k < kNodeBufferSlots; ++k) {
        b.current = k;
        EXPECT_EQ(node_buffer_current(&b), rec(k));
        EXPECT_EQ(node_buffer_partner(&b), rec(partner[k]));
    }
    b.current = 6;
    EXPECT_EQ(node_buffer_partner(&b), nullptr);
    EXPECT_EQ(node_buffer_current(&b), nullptr);

    b.current = 1;
    node_buffer_put(&b, b.current, rec(4));  // replacing keeps the count
    EXPECT_EQ(b.count, 6);
    node_buffer_put(&b, b.current, nullptr);  // emptying lowers it
    EXPECT_EQ(b.count, 5);
    node_buffer_put(&b, b.current, nullptr);
    EXPECT_EQ(b.count, 5);
    node_buffer_put(&b, 1, rec(1));  // filling an empty slot raises it
    EXPECT_EQ(b.count, 6);
    EXPECT_EQ(node_buffer_get(&b, 1), rec(1));
    EXPECT_EQ(node_buffer_get(&b, -1), nullptr);
    EXPECT_EQ(node_buffer_get(&b, kNodeBufferSlots), nullptr);
    // Taking empties the slot and hands its record over.
    EXPECT_EQ(node_buffer_take_slot(&b, 1), rec(1));
    EXPECT_EQ(b.count, 5);
    EXPECT_EQ(node_buffer_get(&b, 1), nullptr);
}

}  // namespace
}  // namespace zelmo
