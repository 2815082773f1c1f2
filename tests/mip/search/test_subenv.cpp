// Child environments of sub-solves: which parameters and callbacks the
// child starts with, its sub-solve depth, and the sub-MIP settings.
#include <gtest/gtest.h>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/search/search.hpp"
#include "runtime/callbacks.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Gives a parent environment a non-default tolerance and a solve callback, then creates a child in
// each of six modes to see what it takes over. Changes in a child must not reach the parent, and
// each environment is freed against the one it was made from, a grandchild before its child. The
// callback does nothing; only whether it is registered counts.
int solve_cb(ZLMCENVptr, void*, int, void*, int*) { return 0; }

class SubEnv : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        api_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        // env_ is the same object as api_ seen through its internal type, so teardown closes it
        // once, through api_.
        env_ = reinterpret_cast<zlmenv*>(api_);
    }
    void TearDown() override { ZLMcloseZELMO(&api_); }
    ZLMENVptr api_ = nullptr;
    zlmenv* env_ = nullptr;
};

TEST_F(SubEnv, ModesChooseParametersCallbacksAndSubMipSettings) {
    ASSERT_EQ(ZLMsetdblparam(api_, ZLM_PARAM_EPINT, 0.01), 0);
    ASSERT_EQ(ZLMsetsolvecallbackfunc(api_, solve_cb, nullptr), 0);
    // Modes 1, 3 and 5 keep the parent's 0.01, the others start from 1e-5; 2, 3 and 6 pass the
    // callback on; 5 and 6 apply the sub-MIP settings.
    struct {
        int mode;
        double epint;
        bool callback;
        bool submip;  // the sub-MIP settings applied (MCF cuts off)
    } const cases[] = {
        {0, 1e-5, false, false}, {1, 0.01, false, false}, {2, 1e-5, true, false},
        {3, 0.01, true, false},  {6, 1e-5, true, true},   {5, 0.01, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // A non-null start value shows that the call stores the child itself.
        zlmenv* child = reinterpret_cast<zlmenv*>(1);
        ASSERT_EQ(bc_subenv_create(env_, c.mode, &child), 0);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->submip_depth, env_->submip_depth + 1);
        EXPECT_EQ(param_dbl(child, ZLM_PARAM_EPINT), c.epint);
        cb_any_fn fn = nullptr;
        void* handle = nullptr;
        lim_get_mip_control_callback(child, kCbSolve, &fn, &handle);
        EXPECT_EQ(fn != nullptr, c.callback);
        EXPECT_EQ(param_int(child, ZLM_PARAM_MCFCUTS) == -1, c.submip);
        // Changes in the child stay there; a grandchild is one level deeper.
        ASSERT_EQ(param_set_dbl(child, ZLM_PARAM_EPINT, 0.2), 0);
        zlmenv* grandchild = nullptr;
        if (c.mode != 0) {
            ASSERT_EQ(bc_subenv_create(child, 3, &grandchild), 0);
            EXPECT_EQ(grandchild->submip_depth, env_->submip_depth + 2);
            bc_subenv_free(child, &grandchild);
            EXPECT_EQ(grandchild, nullptr);
        }
        bc_subenv_free(env_, &child);
        EXPECT_EQ(child, nullptr);
        EXPECT_EQ(param_dbl(env_, ZLM_PARAM_EPINT), 0.01);
    }
    zlmenv* none = nullptr;
    bc_subenv_free(env_, &none);
    bc_subenv_free(env_, nullptr);
}

}  // namespace
}  // namespace zelmo
