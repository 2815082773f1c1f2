// Deleting a problem's names takes every kind of name with it: rows,
// columns and the indicator constraints the general-constraint area keeps.
#include <gtest/gtest.h>

#include <string>

#include "common/lp_test_util.hpp"
#include "zelmo/zelmo.h"

namespace {

using DeleteNames = lptest::env_lp_test;

TEST_F(DeleteNames, IndicatorNamesGoWithTheRest) {
    const double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {1, 10};
    const char* cn[] = {"b", "x"};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, "BC", const_cast<char**>(cn)), 0);
    const int x = 1;
    const double one = 1;
    ASSERT_EQ(ZLMaddindconstr(env_, lp_, 0, 0, 1, 3, 'L', &x, &one, "on"), 0);
    char buf[32] = {};
    int surplus = 0;
    ASSERT_EQ(ZLMgetindconstrname(env_, lp_, buf, sizeof buf, &surplus, 0), 0);
    ASSERT_EQ(std::string(buf), "on");
    ASSERT_EQ(ZLMdelnames(env_, lp_), 0);
    char* names[1] = {};
    char store[32] = {};
    EXPECT_NE(ZLMgetcolname(env_, lp_, names, store, sizeof store, &surplus, 0, 0), 0);
    buf[0] = '\0';
    const int st = ZLMgetindconstrname(env_, lp_, buf, sizeof buf, &surplus, 0);
    EXPECT_TRUE(st != 0 || std::string(buf) != "on") << st << " " << buf;
}

}  // namespace
