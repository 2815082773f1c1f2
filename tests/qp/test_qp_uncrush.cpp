// The barrier's answer of a presolved QP carried back to the caller's
// problem: a memory failure while carrying it back says so with its own
// message and returns 1001, and a solve after it is whole again.
#include <string>

#include "qp/qp_fixture.hpp"
#include "runtime/memory.hpp"

namespace zelmo::qptest {
namespace {

class QpUncrush : public qp_test {
protected:
    void SetUp() override {
        qp_test::SetUp();
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
        ZLMdisconnectchannel(env_, error);
        ASSERT_EQ(ZLMaddfuncdest(env_, error, &errors_,
                                 [](void* h, const char* text) { *static_cast<std::string*>(h) += text; }),
                  0);
    }
    int solve(const known_qp& k) {
        EXPECT_EQ(k.load(env_, lp_), 0);
        EXPECT_EQ(copy_dense(k.q), 0);
        return ZLMbaropt(env_, lp_);
    }
    std::string errors_;
};

// Each of the last allocations of a presolved solve fails in turn (the
// carrying back comes last): the one that fails inside it prints "1111"
// once and the call returns 1001; every other failure is a clean 1001 or
// absorbed. The next solve reaches the optimum.
TEST_F(QpUncrush, MemoryFailureSaysSoAndReturnsNoMemory) {
    const known_qp k(2, 1);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
    mem_fault_inject_after(1000000000L);
    ASSERT_EQ(solve(k), 0);
    const long made = 1000000000L - mem_fault_inject_after(0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    double optimum = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &optimum), 0);
    int messages = 0;
    for (long n = made; n >= 1 && n > made - 400; --n) {
        SCOPED_TRACE(n);
        errors_.clear();
        mem_fault_inject_after(n);
        const int rc = solve(k);
        mem_fault_inject_after(0);
        const std::size_t at = errors_.find("1111");
        if (at != std::string::npos) {
            ++messages;
            EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
            EXPECT_EQ(errors_.find("1111", at + 1), std::string::npos) << errors_;
        } else {
            EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        }
    }
    EXPECT_GE(messages, 1);
    ASSERT_EQ(solve(k), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    double z = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
    EXPECT_EQ(z, optimum);
}

}  // namespace
}  // namespace zelmo::qptest
