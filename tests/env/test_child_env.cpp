// Child environments and the objects attached to an environment.
#include <gtest/gtest.h>

#include "env/attached.hpp"
#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// Gives each test its own root environment, so a thread limit, call mode or parameter set by one
// test does not reach the next.
class ChildEnv : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts at -1 so that a zero afterwards proves env_open wrote the status.
        int status = -1;
        env_ = env_open(&status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override { env_close(&env_); }
    zlmenv* env_ = nullptr;
};

TEST_F(ChildEnv, ParenvMakesAChildThatCannotHaveChildren) {
    int status = -1;
    zlmenv* child = env_parenv(env_, &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent, env_);
    EXPECT_EQ(env_->child_count, 1);
    EXPECT_EQ(env_root(child, nullptr), env_);
    EXPECT_EQ(env_parenv(child, &status), nullptr);
    // The status still held 0 from the first call, so the refusal must overwrite it; the returned
    // null alone would not tell the caller why.
    EXPECT_EQ(status, ZLMERR_CHILD_OF_CHILD);
    EXPECT_EQ(child->child_count, 0);
    env_free_child(env_, &child);
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(env_->child_count, 0);
    // A child is counted and also has an entry in the root's attached list. Freeing it has to undo
    // both, or closing the root would meet a freed child.
    EXPECT_EQ(env_->attached, nullptr);
}

TEST_F(ChildEnv, ThreadLimitRefusesMoreChildren) {
    // The root does not use up a place: with a limit of 1 the first child is accepted and the
    // second refused.
    env_->thread_limit = 1;
    int status = -1;
    zlmenv* a = env_parenv(env_, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(env_parenv(env_, &status), nullptr);
    EXPECT_EQ(status, ZLMERR_TOO_MANY_THREADS);
    env_free_child(env_, &a);
}

TEST_F(ChildEnv, RootReportsTheLargestCallMode) {
    int status = -1;
    zlmenv* child = env_clone_for_thread(env_, 0, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(child->call_mode, kCallWorkerCleared);
    // Clears the mode the clone started with, so the only non-zero mode left is the one set on the
    // root.
    child->call_mode = 0;
    env_->call_mode = kCallInfoCallback;
    int mode = -1;
    EXPECT_EQ(env_root(child, &mode), env_);
    EXPECT_EQ(mode, kCallInfoCallback);
    // The check is made on the child, whose own mode is 0, and still fails because the root is
    // inside a callback.
    EXPECT_EQ(api_check_env(child, nullptr), ZLMERR_IN_INFOCALLBACK);
    env_->call_mode = 0;
    EXPECT_EQ(env_root(static_cast<zlmenv*>(nullptr), &mode), nullptr);
    // A null environment still writes the mode, replacing the value left by the previous call.
    EXPECT_EQ(mode, 0);
}

TEST_F(ChildEnv, AttachedObjectsInOrderAndFreedWithTheEnvironment) {
    int status = -1;
    zlmlp* p1 = lp_create(env_, &status, "a");
    zlmenv* child = env_parenv(env_, &status);
    zlmlp* p2 = lp_create(env_, &status, "b");
    ASSERT_NE(env_->attached, nullptr);
    // The list keeps creation order whatever the kind of object: p1, then the child, then p2.
    EXPECT_EQ(env_->attached->object, p1);
    EXPECT_EQ(env_->attached->next->object, child);
    EXPECT_EQ(env_->attached->next->kind, kAttachChild);
    EXPECT_EQ(env_->attached->next->next->object, p2);
    zlmlp* in_child = lp_create(child, &status, "c");
    EXPECT_EQ(in_child->env, env_);  // problems record the root
    // Detaching something that is not attached changes nothing.
    int unrelated = 0;
    // A failed detach is reported as success, while a failed move below is an error.
    EXPECT_EQ(env_detach(env_, kAttachProblem, &unrelated), 0);
    EXPECT_EQ(env_move_attached(env_, &unrelated, child), ZLMERR_BAD_ARGUMENT);
    // Moving a problem to the child's list.
    EXPECT_EQ(env_move_attached(env_, p2, child), 0);
    EXPECT_EQ(env_->attached->next->next, nullptr);
    // The moved entry goes to the end of the child's list, behind the problem created there.
    EXPECT_EQ(child->attached->next->object, p2);
    // Freeing a child's problem through the root finds its entry.
    lp_free(env_, &in_child);
    // The problem was listed under the child although its recorded environment is the root, so the
    // free must search the children's lists too.
    EXPECT_EQ(child->attached->object, p2);
    EXPECT_EQ(child->attached->next, nullptr);
    // Closing frees the rest (the leak checker watches).
}

TEST_F(ChildEnv, PublicParenvAndFreeparenv) {
    ZLMENVptr env = reinterpret_cast<ZLMENVptr>(env_);
    int status = -1;
    ZLMENVptr child = ZLMparenv(env, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ZLMSparenv(child, &status), nullptr);
    EXPECT_EQ(status, ZLMERR_CHILD_OF_CHILD);
    int other_status = -1;
    zlmenv* other = env_open(&other_status);
    // The refused call clears the handle it is given. A copy is passed so that child still holds
    // the pointer for the proper free below.
    ZLMENVptr stray = child;
    EXPECT_EQ(ZLMfreeparenv(reinterpret_cast<ZLMENVptr>(other), &stray), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(stray, nullptr);
    env_close(&other);
    EXPECT_EQ(ZLMLfreeparenv(env, &child), 0);
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(env_->child_count, 0);
    EXPECT_EQ(ZLMparenv(nullptr, &status), nullptr);
    EXPECT_EQ(status, ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(ZLMfreeparenv(env, nullptr), ZLMERR_NULL_POINTER);
}

TEST_F(ChildEnv, ChildCopiesTheParentsParameters) {
    // Set before either kind of child is made, so a 1 read from them can only come from the
    // parent.
    ASSERT_EQ(param_set_int(env_, 1056, 1), 0);
    int status = -1;
    zlmenv* child = env_parenv(env_, &status);
    EXPECT_EQ(param_int(child, 1056), 1);
    zlmenv* clone = env_clone_with_params(env_, 0, 0, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(param_int(clone, 1056), 1);
    EXPECT_EQ(clone->call_mode, kCallWorkerCleared);
    // The second argument chooses the starting call mode: 0 gave kCallWorkerCleared above, 1 gives
    // kCallNormal.
    zlmenv* keep = env_clone_with_params(env_, 1, 0, &status);
    EXPECT_EQ(keep->call_mode, kCallNormal);
    env_free_child(env_, &keep);
    env_free_child(env_, &clone);
    env_free_child(env_, &child);
}

}  // namespace
}  // namespace zelmo::test
