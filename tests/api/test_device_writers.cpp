// The seventeen device writers share one frame: a missing device is 1004,
// a fixed problem (where the writer takes a problem) 1023; and a network
// written to a memory device reads back, as an LP, like its file.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

// Gives each test its own environment, a small LP, a small network and an open memory device.
// Neither model is solved here, so a test starts without a solution or basis.
class DeviceWriters : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body but still runs TearDown, which is why the handles
    // start out null.
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        lp_ = ZLMcreateprob(env_, &st, "p");
        // min x + 2y subject to x + y >= 1 with both columns in [0, 5]. Each column has one entry,
        // in row 0, so beg is {0, 1} and both ind values are 0.
        const double obj[] = {1, 2}, rhs[] = {1}, val[] = {1, 1}, lb[] = {0, 0}, ub[] = {5, 5};
        const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
        const char sense[] = {'G'};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, ZLM_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
        net_ = ZLMNETcreateprob(env_, &st, "n");
        // One arc runs from node 0 (supply 2) to node 1 (demand 2) with capacity 4 and unit cost
        // 3. The flow must be 2, so the optimum is 2 * 3 = 6, the value the round-trip test
        // expects.
        const int t[] = {0}, h[] = {1};
        const double sup[] = {2, -2}, nlb[] = {0}, nub[] = {4}, nobj[] = {3};
        ASSERT_EQ(ZLMNETcopynet(env_, net_, ZLM_MIN, 2, sup, nullptr, 1, t, h, nlb, nub, nobj, nullptr), 0);
        ASSERT_EQ(ZLMEiodeviceOpenMemory(nullptr, 0, 2, &dev_), 0);
    }
    // The problems and the device go first, because freeing a problem still needs the open
    // environment.
    void TearDown() override {
        ZLMEiodeviceClose(&dev_);
        ZLMNETfreeprob(env_, &net_);
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    ZLMNETptr net_ = nullptr;
    ZLMIODEVICE* dev_ = nullptr;
};

// One call signature covers the arguments of all the writers, and each lambda ignores what its
// writer doesn't take, so a single loop can drive the table.
struct member {
    const char* name;
    // False for writers that work on the network or on the environment alone; the problem type of
    // the LP can't affect them, so they skip the second check.
    bool takes_problem;
    std::function<int(ZLMENVptr, ZLMLPptr, ZLMNETptr, ZLMIODEVICE*)> call;
};

TEST_F(DeviceWriters, SharedChecksOfAllSeventeen) {
    // Receives the objective shift of the two writers that report one. The lambdas hold it by
    // reference, so it must outlive the table.
    double shift = 0;
    const std::vector<member> members = {
        {"clpwritedev", true, [](auto e, auto l, auto, auto d) { return ZLMEclpwritedev(e, l, "x.lp", d); }},
        {"dperwritedev", true, [](auto e, auto l, auto, auto d) { return ZLMEdperwritedev(e, l, "x.sav", d, 1e-6); }},
        {"dualwritedev", true,
         [&](auto e, auto l, auto, auto d) { return ZLMEdualwritedev(e, l, "x.mps", d, &shift); }},
        {"embwritedev", true, [](auto e, auto l, auto, auto d) { return ZLMEembwritedev(e, l, "x.mps", d); }},
        {"fltwritedev", true, [](auto e, auto l, auto, auto d) { return ZLMEfltwritedev(e, l, "x.flt", d); }},
        {"mbasewritedev", true, [](auto e, auto l, auto, auto d) { return ZLMEmbasewritedev(e, l, "x.bas", d); }},
        {"NETbasewritedev", false, [](auto e, auto, auto n, auto d) { return ZLMENETbasewritedev(e, n, "x.bas", d); }},
        {"NETwriteprobdev", false,
         [](auto e, auto, auto n, auto d) { return ZLMENETwriteprobdev(e, n, "x.net", d, nullptr); }},
        {"ordwritedev", true, [](auto e, auto l, auto, auto d) { return ZLMEordwritedev(e, l, "x.ord", d); }},
        {"pperwritedev", true, [](auto e, auto l, auto, auto d) { return ZLMEpperwritedev(e, l, "x.sav", d, 1e-6); }},
        {"preslvwritedev", true,
         [&](auto e, auto l, auto, auto d) { return ZLMEpreslvwritedev(e, l, "x.sav", d, &shift); }},
        {"solwritedev", true, [](auto e, auto l, auto, auto d) { return ZLMEsolwritedev(e, l, "x.sol", d); }},
        {"solwritesolnpoolalldev", true,
         [](auto e, auto l, auto, auto d) { return ZLMEsolwritesolnpoolalldev(e, l, "x.sol", d); }},
        {"solwritesolnpooldev", true,
         [](auto e, auto l, auto, auto d) { return ZLMEsolwritesolnpooldev(e, l, 0, "x.sol", d); }},
        {"writemipstartsdev", true,
         [](auto e, auto l, auto, auto d) { return ZLMEwritemipstartsdev(e, l, "x.mst", d, 0, 0); }},
        {"writeparamdev", false, [](auto e, auto, auto, auto d) { return ZLMEwriteparamdev(e, "x.prm", d); }},
        {"writeprobdev", true, [](auto e, auto l, auto, auto d) { return ZLMEwriteprobdev(e, l, "x.lp", d, nullptr); }},
    };
    ASSERT_EQ(members.size(), 17u);
    // The test sets the problem type directly in the internal struct behind the handle, with no
    // conversion of the model itself.
    auto* inner = reinterpret_cast<zelmo::zlmlp*>(lp_);
    for (const member& m : members) {
        // The LP was never optimized, so writers of a basis or solution must check the device
        // before they look for their data.
        EXPECT_EQ(m.call(env_, lp_, net_, nullptr), ZLMERR_NULL_POINTER) << m.name;
        if (!m.takes_problem) continue;
        const int type = inner->probtype;
        inner->probtype = zelmo::kProbFixedMilp;
        // The device is valid here, leaving the problem type as the reason for refusal. EXPECT
        // rather than ASSERT lets the loop go on to restore the type.
        EXPECT_EQ(m.call(env_, lp_, net_, dev_), ZLMERR_NOT_ONE_PROBLEM) << m.name;
        inner->probtype = type;
    }
    // With the type restored and a real device, the call passes both shared checks and gives the
    // writer's own answer: the LP is feasible (x = 1, y = 0), so it has no conflict.
    EXPECT_EQ(ZLMEclpwritedev(env_, lp_, "x.lp", dev_), ZLMERR_NO_CONFLICT);
}

TEST_F(DeviceWriters, NetworkThroughMemoryReadsBackLikeItsFile) {
    const std::string path = ::testing::TempDir() + "zelmo_devnet.min";
    for (const char* name : {"dev.min", "dev.net.gz"}) {
        // A fresh device each round keeps the length and data to one written network.
        ZLMIODEVICE* dev = nullptr;
        ASSERT_EQ(ZLMEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
        ASSERT_EQ(ZLMENETwriteprobdev(env_, net_, name, dev, nullptr), 0) << name;
        const auto* data = static_cast<const char*>(ZLMEiodeviceMemoryData(dev));
        const size_t length = ZLMEiodeviceMemoryLength(dev);
        ASSERT_GT(length, 0u);
        int st = 0;
        ZLMLPptr from_mem = ZLMcreateprob(env_, &st, "m");
        ASSERT_EQ(ZLMEreadcopyprob(env_, from_mem, name, data, static_cast<ZLMLONG>(length), nullptr), 0) << name;
        // Closed only after the read, since data points to memory obtained from this device.
        ZLMEiodeviceClose(&dev);
        // The file is plain .min in both rounds, so the second round compares a .net.gz memory
        // image with an uncompressed file.
        ASSERT_EQ(ZLMNETwriteprob(env_, net_, path.c_str(), nullptr), 0);
        ZLMLPptr from_file = ZLMcreateprob(env_, &st, "f");
        ASSERT_EQ(ZLMreadcopyprob(env_, from_file, path.c_str(), nullptr), 0);
        for (ZLMLPptr p : {from_mem, from_file}) {
            // As an LP, each node becomes a flow balance row and the arc becomes a column.
            EXPECT_EQ(ZLMgetnumrows(env_, p), 2);
            EXPECT_EQ(ZLMgetnumcols(env_, p), 1);
            ASSERT_EQ(ZLMprimopt(env_, p), 0);
            double obj = 0;
            ZLMgetobjval(env_, p, &obj);
            EXPECT_DOUBLE_EQ(obj, 6.0);
        }
        ZLMfreeprob(env_, &from_mem);
        ZLMfreeprob(env_, &from_file);
    }
    std::remove(path.c_str());
    // An empty block has no type to detect; an empty network text is short.
    EXPECT_EQ(ZLMEreadcopyprob(env_, lp_, nullptr, "", 0, nullptr), ZLMERR_BAD_FILETYPE);
    // The name settles the type this time, so the empty text gets as far as the network reader.
    EXPECT_EQ(ZLMEreadcopyprob(env_, lp_, "x.net", "", 0, nullptr), ZLMERR_NET_FILE_SHORT);
}

}  // namespace
