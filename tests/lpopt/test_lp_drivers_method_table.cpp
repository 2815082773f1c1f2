// The LP method table's MIP pair: the driver in slot 6 and the worker in
// slot 13 solve a MIP to its optimum, so a road that reaches the MIP through
// the table (a QP solved to a global optimum) finds an optimizer there.
#include <gtest/gtest.h>

#include <cmath>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_drivers.hpp"
#include "zelmo/zelmo.h"

namespace {

class method_table_test : public lptest::env_lp_test {
protected:
    zelmo::zlmlp* lp() { return reinterpret_cast<zelmo::zlmlp*>(lp_); }
    zelmo::zlmenv* env() { return reinterpret_cast<zelmo::zlmenv*>(env_); }

    // max 5 x0 + 4 x1 + 3 x2 with 2 x0 + 3 x1 + x2 <= 5, 4 x0 + x1 + 2 x2 <= 11,
    // 3 x0 + 4 x1 + 2 x2 <= 8, x integer in [0, 3]: optimum 13 at (2, 0, 1)
    // (by enumeration).
    void load_mip() {
        const double c[] = {5, 4, 3}, b[] = {5, 11, 8}, lb[] = {0, 0, 0}, ub[] = {3, 3, 3};
        const char sense[] = {'L', 'L', 'L'}, ctype[] = {'I', 'I', 'I'};
        const int beg[] = {0, 3, 6}, cnt[] = {3, 3, 3}, ind[] = {0, 1, 2, 0, 1, 2, 0, 1, 2};
        const double val[] = {2, 4, 3, 3, 1, 4, 1, 2, 2};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 3, 3, ZLM_MAX, c, b, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
        ASSERT_EQ(ZLMcopyctype(env_, lp_, ctype), 0);
        ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0);
    }
};

TEST_F(method_table_test, MipSlotsSolveAMip) {
    for (int slot : {6, 13}) {
        SCOPED_TRACE(slot);
        ASSERT_NO_FATAL_FAILURE(load_mip());
        ASSERT_EQ(zelmo::lpopt_method_table[slot](env(), lp(), nullptr), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
        double z = 0, x[3] = {};
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        EXPECT_NEAR(z, 13.0, 1e-9);
        ASSERT_EQ(ZLMgetx(env_, lp_, x, 0, 2), 0);
        for (double v : x) EXPECT_NEAR(v, std::round(v), 1e-9);
        EXPECT_LE(2 * x[0] + 3 * x[1] + x[2], 5 + 1e-9);
        EXPECT_LE(4 * x[0] + x[1] + 2 * x[2], 11 + 1e-9);
        EXPECT_LE(3 * x[0] + 4 * x[1] + 2 * x[2], 8 + 1e-9);
    }
}

}  // namespace
