// Opening and closing environments, through the workers and the C API.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

TEST(EnvLifecycle, OpenTwiceGivesIndependentEnvironments) {
    int s1 = -1, s2 = -1;
    ZLMENVptr a = ZLMopenZELMO(&s1);
    ZLMENVptr b = ZLMSopenZELMO(&s2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(s1, 0);
    EXPECT_EQ(s2, 0);
    zlmenv* ea = api_resolve(a);
    zlmenv* eb = api_resolve(b);
    // Each environment must charge its own tick counter. Sharing one, or staying on the dummy
    // counter, would mix or lose the work counted for them.
    EXPECT_NE(ea->ticks->current, eb->ticks->current);
    EXPECT_NE(ea->ticks->current, clk_dummy_counter());
    EXPECT_STREQ(ea->product_text, "DAZAZIDAVEZ 12070000");
    EXPECT_EQ(ZLMEgetThreadNumber(a), 0);
    EXPECT_EQ(ZLMcloseZELMO(&a), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(ZLMLcloseZELMO(&b), 0);
}

TEST(EnvLifecycle, HandlesThatAreNotEnvironments) {
    EXPECT_EQ(ZLMEgetThreadNumber(nullptr), -1);
    // A record that does not start with the magic word is never followed.
    std::uint64_t junk[8] = {0x1234, 0, 0, 0, 0, 0, 0, 0};
    auto* fake = reinterpret_cast<ZLMENVptr>(junk);
    EXPECT_EQ(ZLMEgetThreadNumber(fake), -1);
    int n = 0;
    EXPECT_EQ(ZLMversionnumber(fake, &n), ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(ZLMversion(fake), nullptr);
    EXPECT_EQ(ZLMcloseZELMO(&fake), ZLMERR_NO_ENVIRONMENT);
    // A refused close still nulls the caller's handle, just as a successful one does.
    EXPECT_EQ(fake, nullptr);
    EXPECT_EQ(ZLMEgetbigreal(), 1e75);
}

TEST(EnvLifecycle, VersionInEveryWidth) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    // The three variants share one signature, which is what lets a single loop over function
    // pointers call them all.
    for (auto fn : {&ZLMversion, &ZLMSversion, &ZLMLversion}) EXPECT_STREQ(fn(env), "12.7.0.0");
    for (auto fn : {&ZLMversionnumber, &ZLMSversionnumber, &ZLMLversionnumber}) {
        int n = 0;
        EXPECT_EQ(fn(env, &n), 0);
        EXPECT_EQ(n, 12070000);
    }
    ZLMcloseZELMO(&env);
}

// Failing each allocation of the constructor in turn must always give
// 1001 and no environment; the run under LeakSanitizer shows nothing leaks.
TEST(EnvLifecycle, EveryAllocationFailureDuringOpenGivesOutOfMemory) {
    int failures_seen = 0;
    // Fails the n-th allocation, starting from the first, until an open succeeds because n lies
    // past its last allocation. If opening needed 5 allocations, n = 1 to 5 would fail and n = 6
    // would end the loop with failures_seen at 5.
    for (long n = 1; n < 1000; ++n) {
        int status = -1;
        mem_fault_inject_after(n);
        ZLMENVptr env = ZLMopenZELMO(&status);
        // Turned off at once, so that the checks and the close below run with normal allocation.
        mem_fault_inject_after(0);
        if (env != nullptr) {
            EXPECT_EQ(status, 0);
            ZLMcloseZELMO(&env);
            break;
        }
        EXPECT_EQ(status, ZLMERR_NO_MEMORY) << "allocation " << n;
        ++failures_seen;
    }
    // Keeps the test from passing emptily: if the injection had no effect, the first open would
    // succeed and no failure would be counted.
    EXPECT_GT(failures_seen, 3);
}

TEST(EnvLifecycle, ChildCannotBeClosed) {
    int status = 0;
    zlmenv* root = env_open(&status);
    ASSERT_NE(root, nullptr);
    zlmenv* child = env_create(&status, 0, 0, root);
    ASSERT_NE(child, nullptr);
    // env_create is used directly here, so the parent link is set by hand. This link is what marks
    // the environment as a child for the close.
    child->parent = root;
    ZLMENVptr handle = reinterpret_cast<ZLMENVptr>(child);
    EXPECT_EQ(ZLMcloseZELMO(&handle), ZLMERR_CANT_CLOSE_CHILD);
    EXPECT_EQ(handle, nullptr);
    // Only the handle was cleared; the child itself is untouched and must still be destroyed
    // through the other pointer, before its root.
    EXPECT_EQ(env_is_valid(child), 1);
    env_destroy(&child);
    env_destroy(&root);
    EXPECT_EQ(root, nullptr);
}

}  // namespace
}  // namespace zelmo
