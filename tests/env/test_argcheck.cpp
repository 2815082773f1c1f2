// Argument checks: the environment and problem checks, the range check and
// the array validators with the messages they print.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "env/argcheck.hpp"
#include "env/channel.hpp"
#include "env/child_env.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"

namespace zelmo::test {
namespace {

// Runs the argument validators against a live environment and compares both the returned code and
// the exact text printed. The fixture hangs a string collector on the error channel of a fresh
// environment, and take() hands over the collected text and empties it, so a test that compares a
// message must first discard what earlier calls printed. Where the tests look at the text, a
// negated code goes with a printed message, while a repeated index comes back as a positive code
// with nothing printed.
class ArgCheck : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = env_open(&status);
        ASSERT_EQ(status, 0);
        // The destination keeps the address of log_, so the string has to live until env_close; as
        // a fixture member it does.
        ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanError], &log_, collect), 0);
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT, so a fault still armed by a test is turned off
        // here before closing the environment can meet it.
        mem_fault_inject_after(0);
        env_close(&env_);
    }
    // Static because the channel takes a plain function pointer; the handle is the &log_ given at
    // registration.
    static void collect(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }
    std::string take() {
        std::string s = log_;
        log_.clear();
        return s;
    }
    zlmenv* env_ = nullptr;
    std::string log_;
};

TEST_F(ArgCheck, EnvironmentAndProblem) {
    EXPECT_EQ(api_check_env(nullptr, nullptr), ZLMERR_NO_ENVIRONMENT);
    int status = -1;
    zlmlp* lp = lp_create(env_, &status, "p");
    EXPECT_EQ(api_check_env(env_, lp), 0);
    // Both the second environment and the problem are valid; the refusal comes from the problem
    // belonging to env_.
    zlmenv* other = env_open(&status);
    EXPECT_EQ(api_check_env(other, lp), ZLMERR_LP_NOT_IN_ENVIRONMENT);
    env_close(&other);
    env_->call_mode = kCallInfoCallback;
    EXPECT_EQ(api_check_env(env_, nullptr), ZLMERR_IN_INFOCALLBACK);
    EXPECT_EQ(api_check_env_lp(env_, lp), ZLMERR_IN_INFOCALLBACK);
    // Apart from env the record is all zeros, so the environment link is the one thing it shares
    // with a real problem.
    zlmlp fake{};
    fake.env = env_;
    EXPECT_EQ(api_check_env_lp(env_, &fake), ZLMERR_NO_PROBLEM);  // before the 1804
    env_->call_mode = kCallNormal;
    // The same problem now gets two different codes: the plain check reports its type, while the
    // base variant reports that there is no problem.
    lp->probtype = kProbFixedMilp;
    EXPECT_EQ(api_check_env_lp(env_, lp), ZLMERR_NOT_ONE_PROBLEM);
    zlmlp* base = nullptr;
    EXPECT_EQ(api_check_env_lp_base(env_, lp, &base), ZLMERR_NO_PROBLEM);
    lp->probtype = kProbLp;
}

// The informational-callback mark belongs to the thread running the
// callback: another thread of the same search queries the environment
// meanwhile and must not be refused (nor race with the mark).
TEST_F(ArgCheck, InformationalCallbackStateIsTheCallingThreads) {
    // The returned value is what env_info_callback_leave takes back, so the two calls must stay
    // paired on this thread.
    const zlmenv* saved = env_info_callback_enter(env_);
    EXPECT_EQ(api_check_env(env_, nullptr), ZLMERR_IN_INFOCALLBACK);
    int other = -1;
    // The mark is still set on the main thread while the new one asks. The join comes before other
    // is read, so the plain int needs no lock.
    std::thread([&] { other = api_check_env(env_, nullptr); }).join();
    EXPECT_EQ(other, 0);
    env_info_callback_leave(saved);
    EXPECT_EQ(api_check_env(env_, nullptr), 0);
}

TEST_F(ArgCheck, RangePrintsBothEnds) {
    // The limits are half open: with 0 and 3 the last legal value is 2. Both ends are wrong here
    // and both are reported in one call. This check returns 0 for a bad range and 1 for a good
    // one, the reverse of the validators below.
    EXPECT_EQ(api_check_range(env_, "ZLMgetobj", -1, 3, 0, 3), 0);
    EXPECT_EQ(take(),
              "ZELMO Error  1205: ZLMgetobj: 'begin' value -1 is less than 0.\n"
              "ZELMO Error  1206: ZLMgetobj: 'end' value 3 is greater than 2.\n");
    EXPECT_EQ(api_check_range(env_, "ZLMgetobj", 0, 2, 0, 3), 1);
}

// One row of the validator table. The code is stored positive and negated in the comparison, and
// the array length is passed separately because the validators take a count.
struct letter_case {
    int (*check)(zlmenv*, std::int64_t, const char*);
    const char* good;
    const char* bad;
    int code;
};

TEST_F(ArgCheck, LetterValidators) {
    const letter_case cases[] = {
        {api_check_senses, "EGLR", "EGX", ZLMERR_BAD_SENSE},
        {api_check_bound_types, "BLU", "BLX", ZLMERR_BAD_LUB},
        {api_check_ctypes, "BCINS", "BCX", ZLMERR_BAD_CTYPE},
        {api_check_sos_types, "12", "13", ZLMERR_ARRAY_BAD_SOS_TYPE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.check(env_, static_cast<std::int64_t>(std::strlen(c.good)), c.good), 0);
        std::int64_t n = static_cast<std::int64_t>(std::strlen(c.bad));
        EXPECT_EQ(c.check(env_, n, c.bad), -c.code);
        // A null array with a nonzero count is accepted, which is how an optional argument left
        // out by the caller passes.
        EXPECT_EQ(c.check(env_, n, nullptr), 0);
    }
    // Drops the messages the bad arrays in the loop have printed, so that the next comparison sees
    // one message.
    take();
    // Entries are counted from zero: E is 0, G is 1 and the illegal X is 2.
    api_check_senses(env_, 3, "EGX");
    EXPECT_EQ(take(), "ZELMO Error  1215: Illegal sense entry 2.\n");
}

TEST_F(ArgCheck, NumbersStatusesAndRanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {1.0, inf, nan};
    EXPECT_EQ(api_check_finite(env_, 2, values), -ZLMERR_DBL_MAX);
    EXPECT_EQ(take(), "ZELMO Error  1233: Numeric entry 1 is larger than allowed maximum of 1.79769e+308.\n");
    // Infinity at entry 1 comes before the NaN at entry 2, yet the NaN decides the code.
    EXPECT_EQ(api_check_finite(env_, 3, values), -ZLMERR_NAN);
    // The NaN check lets infinity pass.
    EXPECT_EQ(api_check_nan(env_, 2, values), 0);
    // The first four values are the legal ones. A count of 5 adds the -1, and starting at status +
    // 5 tests the 4 alone, since the -1 would otherwise fail first.
    const std::int32_t status[] = {0, 1, 2, 3, -1, 4};
    EXPECT_EQ(api_check_basis_status(env_, 4, status), 0);
    EXPECT_EQ(api_check_basis_status(env_, 5, status), -ZLMERR_BAD_STATUS);
    EXPECT_EQ(api_check_basis_status(env_, 1, status + 5), -ZLMERR_BAD_STATUS);
    const std::int32_t prio[] = {0, -1};
    EXPECT_EQ(api_check_priorities(env_, 2, prio), -ZLMERR_BAD_PRIORITY);
    // A count of 3 covers the legal 0, 1 and -1; a count of 4 brings in the 2.
    const std::int32_t dirs[] = {0, 1, -1, 2};
    EXPECT_EQ(api_check_directions(env_, 3, dirs), 0);
    EXPECT_EQ(api_check_directions(env_, 4, dirs), -ZLMERR_ORDER_BAD_DIRECTION);
    take();
    // The senses contain an R and the range array is null. The same senses pass below once the
    // array is given.
    EXPECT_EQ(api_check_ranges_given(env_, 2, "LR", nullptr), -ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(take(), "ZELMO Error  1003: Bad argument to Callable Library routine..\n");
    const double rng[] = {0, 1};
    EXPECT_EQ(api_check_ranges_given(env_, 2, "LR", rng), 0);
}

TEST_F(ArgCheck, IndexLists) {
    // Row 2 stands at positions 0 and 2. The indices are in range, so the repeat alone is
    // reported, and silently.
    const std::int32_t rep[] = {2, 0, 2};
    EXPECT_EQ(api_check_index_list(env_, 'r', 3, 3, rep), ZLMERR_DUP_ENTRY);
    EXPECT_EQ(take(), "");
    const std::int32_t out[] = {3};
    EXPECT_EQ(api_check_index_list(env_, 'r', 3, 1, out), -ZLMERR_ROW_INDEX_RANGE);
    // The message names the position in the list, 0, and not the offending value 3.
    EXPECT_EQ(take(), "ZELMO Error  1203: Row index 0 out of range.\n");
    // An unknown kind letter falls back to the general positive code, while known letters select
    // their own negative one.
    EXPECT_EQ(api_check_indices(env_, 'z', 3, 1, out), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(api_check_indices(env_, 'n', 3, 1, out), -ZLMERR_NODE_INDEX_RANGE);
    EXPECT_EQ(api_check_indices(env_, 'a', 3, 1, out), -ZLMERR_ARC_INDEX_RANGE);
    // Both limits are exclusive: with -3 and 3 the values -2 to 2 pass. Below, the too low entry
    // is reported as a row index and the too high one as a column index.
    const std::int32_t head[] = {-2, -1, 0, 1, 2};
    EXPECT_EQ(api_check_signed_indices(env_, 'c', -3, 3, 5, head), 0);
    const std::int32_t low[] = {-3};
    const std::int32_t high[] = {3};
    EXPECT_EQ(api_check_signed_indices(env_, 'c', -3, 3, 1, low), -ZLMERR_ROW_INDEX_RANGE);
    EXPECT_EQ(api_check_signed_indices(env_, 'c', -3, 3, 1, high), -ZLMERR_COL_INDEX_RANGE);
}

// Without scratch memory the repeat test cannot run, and the list is not
// passed as sound.
TEST_F(ArgCheck, NoScratchMemoryIsNotSuccess) {
    const std::int32_t list[] = {0, 1};
    // The fault is armed just before the call and turned off right after it, so that it strikes
    // inside the check and not in a later allocation.
    mem_fault_inject_after(1);
    EXPECT_EQ(api_check_index_list(env_, 'c', 3, 2, list), ZLMERR_NO_MEMORY);
    mem_fault_inject_after(0);
    const std::int64_t beg[] = {0};
    const double val[] = {1.0, 2.0};
    mem_fault_inject_after(1);
    EXPECT_EQ(api_check_sparse(env_, 'c', 3, 1, 2, beg, list, val), ZLMERR_NO_MEMORY);
    mem_fault_inject_after(0);
    const std::int32_t cnt[] = {2};
    mem_fault_inject_after(1);
    EXPECT_EQ(api_check_sparse_counts(env_, 'c', 3, 1, beg, cnt, list, val), ZLMERR_NO_MEMORY);
    mem_fault_inject_after(0);
    // The range and value tests still run.
    const std::int32_t bad[] = {0, 7};
    mem_fault_inject_after(1);
    // Index 7 does not fit 3 columns, and this definite error wins over the failed allocation.
    EXPECT_EQ(api_check_sparse_counts(env_, 'c', 3, 1, beg, cnt, bad, val), -ZLMERR_COL_INDEX_RANGE);
    mem_fault_inject_after(0);
}

TEST_F(ArgCheck, SparseMatrices) {
    // Begin 1 at entry 2 is smaller than begin 2 at entry 1.
    const std::int64_t unordered[] = {0, 2, 1};
    const std::int32_t ind[] = {0, 1, 2};
    const double val[] = {1, 2, 3};
    EXPECT_EQ(api_check_sparse(env_, 'c', 3, 3, 3, unordered, ind, val), -ZLMERR_ARRAY_NOT_ASCENDING);
    EXPECT_EQ(take(), "ZELMO Error  1226: Array entry 2 not ascending.\n");
    const std::int64_t beyond[] = {0, 4};
    EXPECT_EQ(api_check_sparse(env_, 'c', 3, 2, 3, beyond, ind, val), ZLMERR_INDEX_RANGE);
    // Without nonzeros the begins must still lie in range.
    EXPECT_EQ(api_check_sparse(env_, 'c', 3, 2, 0, beyond, ind, val), ZLMERR_INDEX_RANGE);
    // Equal begins describe empty vectors and are accepted.
    const std::int64_t zeros[] = {0, 0};
    EXPECT_EQ(api_check_sparse(env_, 'c', 3, 2, 0, zeros, ind, val), 0);
    const std::int64_t ok[] = {0, 2};
    // With begins 0 and 2 the first vector holds indices 1 and 1, the second holds 0. The plain
    // variant below skips the repeat test and accepts the same data.
    const std::int32_t rep[] = {1, 1, 0};
    EXPECT_EQ(api_check_sparse(env_, 'c', 3, 2, 3, ok, rep, val), ZLMERR_DUP_ENTRY);
    EXPECT_EQ(api_check_sparse_plain(env_, 'c', 3, 2, 3, ok, rep, val), 0);
    // The first vector would run from 0 to 3, past the second one's begin at 2. With counts 2 and
    // 1 further down, the vectors end at 2 and 3 and fit.
    const std::int32_t counts_overlap[] = {3, 1};
    EXPECT_EQ(api_check_sparse_counts(env_, 'r', 3, 2, ok, counts_overlap, ind, val), -ZLMERR_COUNT_OVERLAP);
    const std::int32_t counts_neg[] = {-1, 1};
    EXPECT_EQ(api_check_sparse_counts(env_, 'r', 3, 2, ok, counts_neg, ind, val), -ZLMERR_COUNT_RANGE);
    const std::int32_t counts[] = {2, 1};
    EXPECT_EQ(api_check_sparse_counts(env_, 'r', 3, 2, ok, counts, ind, val), 0);
}

TEST_F(ArgCheck, ConstraintGroups) {
    int status = -1;
    zlmlp* lp = lp_create(env_, &status, "p");
    ASSERT_EQ(lp_append_rows(env_, lp, 2, nullptr, nullptr, nullptr, nullptr, 1), 0);
    const std::int64_t beg[] = {0, 1};
    const std::int32_t idx[] = {0, 1};
    EXPECT_EQ(api_check_groups(env_, lp, 2, 2, beg, nullptr, idx, 9, 1), 0);
    // The begins put one index in each group, so row 1 repeats across groups and not within one.
    // That is still a duplicate.
    const std::int32_t twice[] = {1, 1};
    EXPECT_EQ(api_check_groups(env_, lp, 2, 2, beg, nullptr, twice, 9, 1), ZLMERR_DUP_ENTRY);
    // The problem has two rows, so index 2 is the first one out of range.
    const std::int32_t far[] = {0, 2};
    EXPECT_EQ(api_check_groups(env_, lp, 2, 2, beg, nullptr, far, 9, 1), ZLMERR_INDEX_RANGE);
    // The indices are the ones that passed above with null kinds, so the kinds array alone causes
    // this refusal.
    const signed char kinds[] = {3, 10};
    EXPECT_EQ(api_check_groups(env_, lp, 2, 2, beg, kinds, idx, 9, 1), -ZLMERR_UNSUPPORTED_CONSTRAINT_TYPE);
}

}  // namespace
}  // namespace zelmo::test
