// Network handles through a serializer, networks owned by environments
// (freed when they close, moved with their objects), and the fixed-problem
// refusal of the problem handle store.
#include <cstring>

#include "env/attached.hpp"
#include "env/env.hpp"
#include "io/serializer.hpp"
#include "network_fixture.hpp"
#include "problem/problem.hpp"

namespace zelmo::nettest {
namespace {

class NetHandles : public NetTest {
protected:
    int load(const void* data, std::int64_t len, ZLMNETptr* out) {
        zlmdeserializer* de = nullptr;
        EXPECT_EQ(deser_create(&de, len, data), 0);
        const int status = ZLMloadNEThandle(env_, de, out);
        deser_destroy(de);
        return status;
    }
};

TEST_F(NetHandles, StoreAndLoadRoundTrip) {
    zlmserializer* ser = nullptr;
    ASSERT_EQ(ser_create(&ser), 0);
    ASSERT_EQ(ZLMstoreNEThandle(env_, ser, net_), 0);
    ASSERT_EQ(ser_length(ser), 16);
    const auto* bytes = static_cast<const unsigned char*>(ser_payload(ser));
    for (int k = 8; k < 16; ++k) EXPECT_EQ(bytes[k], 0) << k;
    ZLMNETptr out = nullptr;
    ASSERT_EQ(load(bytes, 16, &out), 0);
    EXPECT_EQ(out, net_);
    EXPECT_EQ(ZLMstoreNEThandle(env_, nullptr, net_), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMloadNEThandle(env_, nullptr, &out), ZLMERR_NULL_POINTER);

    // Zero bytes load as NULL; too few bytes give the deserializer's status.
    unsigned char forged[16] = {};
    out = net_;
    EXPECT_EQ(load(forged, 16, &out), 0);
    EXPECT_EQ(out, nullptr);
    out = net_;
    EXPECT_NE(load(bytes, 8, &out), 0);
    EXPECT_EQ(out, nullptr);

    // Bytes that name no network, or a freed one, are refused unread.
    int not_a_network[32] = {};
    const void* addr = not_a_network;
    std::memcpy(forged, &addr, sizeof addr);
    out = net_;
    EXPECT_EQ(load(forged, 16, &out), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(out, nullptr);
    ZLMNETptr gone = ZLMNETcreateprob(env_, nullptr, "gone");
    addr = gone;
    ZLMNETfreeprob(env_, &gone);
    std::memcpy(forged, &addr, sizeof addr);
    EXPECT_EQ(load(forged, 16, &out), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMstoreNEThandle(env_, ser, reinterpret_cast<ZLMCNETptr>(addr)), ZLMERR_NO_PROBLEM);

    // A network of another root.
    int st = 0;
    ZLMENVptr other = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMNETptr foreign = ZLMNETcreateprob(other, &st, "foreign");
    addr = foreign;
    std::memcpy(forged, &addr, sizeof addr);
    EXPECT_EQ(load(forged, 16, &out), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ZLMNETgetnumnodes(env_, foreign), 0);  // reported 1009
    EXPECT_EQ(ZLMNETaddnodes(env_, foreign, 1, nullptr, nullptr), ZLMERR_NO_PROBLEM);
    ZLMcloseZELMO(&other);  // frees the foreign network with it
    ser_destroy(ser);
}

TEST_F(NetHandles, FixedProblemHandleIsRefused) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env_, &st, "p");
    ASSERT_EQ(st, 0);
    zlmserializer* ser = nullptr;
    ASSERT_EQ(ser_create(&ser), 0);
    auto* inner_lp = reinterpret_cast<zlmlp*>(lp);
    const int type = inner_lp->probtype;
    inner_lp->probtype = kProbFixedMilp;
    EXPECT_EQ(ZLMstoreLPhandle(env_, ser, lp), ZLMERR_NOT_ONE_PROBLEM);
    EXPECT_EQ(ser_length(ser), 0);
    inner_lp->probtype = type;
    EXPECT_EQ(ZLMstoreLPhandle(env_, ser, lp), 0);
    EXPECT_EQ(ser_length(ser), 16);
    ser_destroy(ser);
    ZLMfreeprob(env_, &lp);
}

TEST_F(NetHandles, EnvironmentsOwnTheirNetworks) {
    // Closed with networks still attached: they go with it (the sanitizer
    // run sees any leak or double free).
    int st = 0;
    ZLMENVptr e = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    for (int k = 0; k < 3; ++k) {
        ZLMNETptr n = ZLMNETcreateprob(e, &st, "left");
        const int t[1] = {0}, h[1] = {k + 1};
        ASSERT_EQ(ZLMNETaddarcs(e, n, 1, t, h, nullptr, nullptr, nullptr, nullptr), 0);
    }
    EXPECT_EQ(ZLMcloseZELMO(&e), 0);

    // Moved to another root, a network answers there and no longer here.
    ZLMENVptr to = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    const int t[1] = {0}, h[1] = {2};
    ASSERT_EQ(ZLMNETaddarcs(env_, net_, 1, t, h, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(env_move_attached(reinterpret_cast<zlmenv*>(env_), net_, reinterpret_cast<zlmenv*>(to)), 0);
    EXPECT_EQ(inner()->env, reinterpret_cast<zlmenv*>(to));
    EXPECT_EQ(ZLMNETgetnumnodes(to, net_), 3);
    EXPECT_EQ(ZLMNETaddnodes(to, net_, 1, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMNETaddnodes(env_, net_, 1, nullptr, nullptr), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(ZLMNETfreeprob(to, &net_), 0);
    EXPECT_EQ(ZLMcloseZELMO(&to), 0);
}

}  // namespace
}  // namespace zelmo::nettest
