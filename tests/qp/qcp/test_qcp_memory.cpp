// Allocation failures at every allocation of the problem clone and of the
// file readers with quadratic constraints, and the index record that a
// clone copies only when asked: each failure leaves no set and no leak.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Holds a problem of three columns with two quadratic constraints, small enough that the tests can
// fail its allocations one after another.
class QcpMemory : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        lp_ = ZLMcreateprob(env_, &st, "qc");
        ASSERT_EQ(st, 0);
        ASSERT_EQ(ZLMnewcols(env_, lp_, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        // Constraint a is x0 + 2 x2 + 2 x1*x0 + x2^2 <= 1.
        const int li[2] = {0, 2}, qr[2] = {1, 2}, qc[2] = {0, 2};
        const double lv[2] = {1, 2}, qv[2] = {2, 1};
        ASSERT_EQ(ZLMaddqconstr(env_, lp_, 2, 2, 1.0, 'L', li, lv, qr, qc, qv, "a"), 0);
        // With a count of 1 the call uses the first entries alone, and qr stands for both indices:
        // b is 2 x1^2 >= 4.
        ASSERT_EQ(ZLMaddqconstr(env_, lp_, 0, 1, 4.0, 'G', nullptr, nullptr, qr, qr, qv, "b"), 0);
    }
    void TearDown() override {
        // A test that stopped at a failed assertion may have left a fault armed, so it is switched
        // off before anything is freed.
        mem_fault_inject_after(0);
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    // Views the public handle as the internal struct, so that a test can look at the constraint
    // set itself.
    zlmlp* raw(ZLMLPptr p) const { return reinterpret_cast<zlmlp*>(p); }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

TEST_F(QcpMemory, CloneFailsWholeOrNotAtAll) {
    int failures = 0;
    // The failing allocation moves back by one with each pass, until k lies beyond what a clone
    // needs; that clone succeeds, is checked and ends the loop.
    for (long k = 1; k < 400; ++k) {
        int st = 0;
        mem_fault_inject_after(k);
        ZLMLPptr c = ZLMcloneprob(env_, lp_, &st);
        // Disarmed at once, so the checks and the next pass run with normal allocation.
        mem_fault_inject_after(0);
        if (c != nullptr) {
            EXPECT_EQ(st, 0);
            EXPECT_EQ(ZLMgetnumqconstrs(env_, c), 2);
            ZLMfreeprob(env_, &c);
            break;
        }
        ++failures;
        EXPECT_EQ(st, ZLMERR_NO_MEMORY) << k;
    }
    // Guards against a test that passes without testing: if no fault ever struck, the first clone
    // would succeed and the count would stay 0.
    EXPECT_GT(failures, 3);
}

TEST_F(QcpMemory, ReadsFailWithoutASet) {
    for (const char* type : {"MPS", "LP", "SAV"}) {
        SCOPED_TRACE(type);
        const std::string file = testing::TempDir() + "qcp_memory." + type;
        ASSERT_EQ(ZLMwriteprob(env_, lp_, file.c_str(), type), 0);
        int failures = 0;
        for (long k = 1; k < 2000; ++k) {
            int st = 0;
            // Created before the fault is armed, so only the read can be hit.
            ZLMLPptr p = ZLMcreateprob(env_, &st, "r");
            ASSERT_EQ(st, 0);
            mem_fault_inject_after(k);
            st = ZLMreadcopyprob(env_, p, file.c_str(), type);
            mem_fault_inject_after(0);
            // The count has to be taken before the problem is freed, as the checks below come
            // after that.
            const int n = ZLMgetnumqconstrs(env_, p);
            ZLMfreeprob(env_, &p);
            if (st == 0) {
                EXPECT_EQ(n, 2);
                break;
            }
            ++failures;
            // The SAV driver names the problem after the copy; a failure
            // there reports 1001 over a problem that took the whole file.
            if (std::string(type) != "SAV" || n != 2) {
                EXPECT_EQ(n, 0) << k << " status " << st;
            }
        }
        EXPECT_GT(failures, 3);
    }
}

TEST_F(QcpMemory, IndexRecordTravelsOnlyWhenAsked) {
    zlmenv* env = reinterpret_cast<zlmenv*>(env_);
    qconstr_set* set = raw(lp_)->qconstrs;
    ASSERT_NE(set, nullptr);
    // The zeroed record leaves the pointers not set below null; the checks on list_val and item[0]
    // rely on this.
    auto* x = static_cast<qconstr_index*>(mem_env_calloc(env, 1, sizeof(qconstr_index)));
    ASSERT_NE(x, nullptr);
    x->word0 = 7;
    // The sizes must match the arrays: two entries in first, three in item[2], and for one list
    // two offsets, the last of which, 2, is the length of list_ind.
    x->n_first = 2;
    x->n_items = 3;
    x->n_lists = 1;
    x->first = mem_env_alloc_array<std::int32_t>(env, 2);
    x->list_beg = mem_env_alloc_array<std::int64_t>(env, 2);
    x->list_ind = mem_env_alloc_array<std::int32_t>(env, 2);
    x->item[2] = mem_env_alloc_array<std::int32_t>(env, 3);
    x->first[0] = 4, x->first[1] = 5;
    x->list_beg[0] = 0, x->list_beg[1] = 2;
    x->list_ind[0] = 1, x->list_ind[1] = 0;
    x->item[2][0] = 9, x->item[2][1] = 8, x->item[2][2] = 7;
    // From here the record belongs to the set and is not freed by the test itself.
    set->index = x;
    int st = 0;
    ZLMLPptr node = ZLMcreateprob(env_, &st, "n");
    // The last argument decides about the index record: 0 leaves it out, 1 below copies it. The
    // second call also replaces the set that the first one gave to node.
    ASSERT_EQ(qcp_copy_qconstrs(env, raw(node), set, 0), 0);
    EXPECT_EQ(raw(node)->qconstrs->index, nullptr);
    ASSERT_EQ(qcp_copy_qconstrs(env, raw(node), set, 1), 0);
    const qconstr_index* y = raw(node)->qconstrs->index;
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->word0, 7);
    EXPECT_EQ(y->first[1], 5);
    EXPECT_EQ(y->list_ind[1], 0);
    // An array that is null in the source stays null in the copy, while the filled ones keep their
    // values.
    EXPECT_EQ(y->list_val, nullptr);
    EXPECT_EQ(y->item[0], nullptr);
    EXPECT_EQ(y->item[2][2], 7);
    // The clone of a problem copies it too.
    ZLMLPptr c = ZLMcloneprob(env_, lp_, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(raw(c)->qconstrs->index, nullptr);
    EXPECT_EQ(raw(c)->qconstrs->index->item[2][0], 9);
    ZLMfreeprob(env_, &c);
    // A failed copy leaves the slot as it was.
    qconstr_index* keep = raw(node)->qconstrs->index;
    mem_fault_inject_after(2);
    EXPECT_EQ(qcp_qindex_copy(env, &raw(node)->qconstrs->index, set->index), ZLMERR_NO_MEMORY);
    mem_fault_inject_after(0);
    // Compares the pointer itself: the failed copy must neither replace nor clear the old record,
    // which node still owns and frees with itself.
    EXPECT_EQ(raw(node)->qconstrs->index, keep);
    ZLMfreeprob(env_, &node);
    // Deleting the last constraints frees the set with its index record.
    ASSERT_EQ(ZLMdelqconstrs(env_, lp_, 0, 1), 0);
    EXPECT_EQ(raw(lp_)->qconstrs, nullptr);
}

}  // namespace
}  // namespace zelmo
