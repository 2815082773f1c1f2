// A modification that fails for want of memory leaves the problem as it
// was: every allocation of each call is made to fail in turn, and after
// each failure the problem's content equals its content before the call.
#include <gtest/gtest.h>

#include <functional>

#include "test_modify_fixture.hpp"

namespace zelmo::test {
namespace {

// Makes the allocations of one modifying call fail one after another, the first on the first pass,
// the second on the next, until the call gets through. Each pass builds a new problem with
// small_problem, records its content, arms the fault, runs the call and compares the content
// again. The small functions below wrap one library call each with fixed arguments, so that the
// parameter table can treat them alike through the call member. The names and ranged flags choose
// which kind of starting problem small_problem builds for a case.
struct rollback_case {
    const char* name;
    bool names;
    bool ranged;
    std::function<int(zlmenv*, zlmlp*)> call;
};

class ModifyRollback : public ProblemTest, public ::testing::WithParamInterface<rollback_case> {};

int add_cols(zlmenv* env, zlmlp* lp) {
    const double obj[] = {1, 2};
    // The first column takes entries 0 and 1 (rows 0 and 2), the second entry 2 (row 1); its end
    // comes from the nonzero count 3.
    const std::int64_t beg[] = {0, 2};
    const int ind[] = {0, 2, 1};
    const double val[] = {1.5, -2, 3};
    const char* names[] = {"n1", nullptr};
    return lp_add_cols(env, lp, 2, 3, obj, beg, ind, val, nullptr, nullptr, names);
}

int add_rows(zlmenv* env, zlmlp* lp) {
    const double rhs[] = {1, 2};
    const char sense[] = {'L', 'G'};
    const std::int64_t beg[] = {0, 2};
    const int ind[] = {0, 3, 1};
    const double val[] = {1, 2, 3};
    const char* names[] = {"q1", "q2"};
    return lp_add_rows(env, lp, 0, 2, 3, rhs, sense, beg, ind, val, nullptr, names);
}

int add_rows_with_cols(zlmenv* env, zlmlp* lp) {
    const double rhs[] = {1};
    const std::int64_t beg[] = {0};
    // The other calls use column indices 0 to 3, so index 4 is the column this same call adds.
    const int ind[] = {0, 4};
    const double val[] = {1, 2};
    return lp_add_rows(env, lp, 1, 1, 2, rhs, nullptr, beg, ind, val, nullptr, nullptr);
}

int many_rows(zlmenv* env, zlmlp* lp) {
    // More rows than the problem holds: the cache is flushed at once.
    std::vector<double> rhs(40, 1.0);
    std::vector<std::int64_t> beg(40);
    std::vector<int> ind(80);
    std::vector<double> val(80, 1.0);
    for (int r = 0; r < 40; ++r) {
        beg[r] = 2 * r;
        ind[2 * r] = r % 4;
        // Row 3 gets columns 3 and 0; the two indices of a row always differ, so no row repeats a
        // column.
        ind[2 * r + 1] = (r + 1) % 4;
    }
    return lp_add_rows(env, lp, 0, 40, 80, rhs.data(), nullptr, beg.data(), ind.data(), val.data(), nullptr, nullptr);
}

int new_rows(zlmenv* env, zlmlp* lp) {
    const char sense[] = {'R', 'E', 'L'};
    const double rng[] = {2, 0, 0};
    return lp_new_rows(env, lp, 3, nullptr, sense, rng, nullptr);
}

int new_cols_typed(zlmenv* env, zlmlp* lp) {
    const char types[] = {'I', 'B', 'C'};
    return lp_new_cols(env, lp, 3, nullptr, nullptr, nullptr, types, nullptr);
}

int copy_lp(zlmenv* env, zlmlp* lp) {
    const double obj[] = {1, 1};
    const double lb[] = {0, 0};
    const double ub[] = {1, 1};
    const double rhs[] = {1};
    const char sense[] = {'R'};
    const double rng[] = {2};
    const std::int64_t beg[] = {0, 1};
    const int cnt[] = {1, 1};
    const int ind[] = {0, 0};
    const double val[] = {1, 1};
    // The casts only fit the parameter type: the names are string literals, so the call must not
    // write through these pointers.
    char* cn[] = {const_cast<char*>("u"), const_cast<char*>("v")};
    char* rn[] = {const_cast<char*>("w")};
    return lp_copy_lp(env, lp, 2, 1, -1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng, cn, rn);
}

int coef_list(zlmenv* env, zlmlp* lp) {
    // Read as triples: (0,0) becomes 0, (1,3) becomes 9, (2,1) becomes 8 and (2,3) becomes 7.
    const int rows[] = {0, 1, 2, 2};
    const int cols[] = {0, 3, 1, 3};
    const double vals[] = {0.0, 9, 8, 7};
    return lp_chg_coeflist(env, lp, 4, rows, cols, vals);
}

int sense_to_ranged(zlmenv* env, zlmlp* lp) {
    const int rows[] = {0, 1};
    const char sense[] = {'R', 'R'};
    return lp_chg_sense(env, lp, 2, rows, sense);
}

int name_unnamed(zlmenv* env, zlmlp* lp) { return lp_chg_name(env, lp, 'c', 2, "fresh"); }

int delete_set(zlmenv* env, zlmlp* lp) {
    // Marks columns 1 and 3. The array is rebuilt on every call, so whatever the call writes into
    // it cannot reach the next attempt.
    int marks[] = {0, 1, 0, 1};
    return lp_del_setcols(env, lp, marks);
}

TEST_P(ModifyRollback, FailedCallLeavesProblemUnchanged) {
    const rollback_case& c = GetParam();
    int failures = 0;
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 500) << "the call never succeeded";
        zlmlp* lp = small_problem(env_, c.names, c.ranged);
        // Read before the fault is armed, so that the allocations of reading do not count towards
        // n.
        const content before = read_content(env_, lp);
        mem_fault_inject_after(n);
        const int rc = c.call(env_, lp);
        // Disarmed at once, or the reading, checking and freeing below could hit the fault instead
        // of the call.
        mem_fault_inject_after(0);
        // Success means that n has passed the last allocation: a call that makes three fails for n
        // = 1, 2 and 3 and ends the loop at n = 4.
        if (rc == 0) {
            lp_free(env_, &lp);
            break;
        }
        ++failures;
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << "allocation " << n;
        EXPECT_TRUE(read_content(env_, lp) == before) << "allocation " << n;
        expect_consistent(lp);
        lp_free(env_, &lp);
        // Stops at the first n that breaks the problem, after the free so that nothing leaks.
        if (HasFailure()) return;
    }
    // Without this a call that never allocates would pass without having tested anything.
    EXPECT_GT(failures, 0);
}

// The name of each case becomes part of the test's name, so it must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Calls, ModifyRollback,
    ::testing::Values(rollback_case{"add_cols", true, true, add_cols}, rollback_case{"add_cols_unnamed", false, true, add_cols},
                      rollback_case{"add_rows", true, true, add_rows}, rollback_case{"add_rows_unnamed", false, true, add_rows},
                      rollback_case{"add_rows_with_cols", true, true, add_rows_with_cols},
                      rollback_case{"many_rows", true, true, many_rows}, rollback_case{"new_rows", true, true, new_rows},
                      rollback_case{"new_cols_typed", false, true, new_cols_typed},
                      rollback_case{"copy_lp", false, true, copy_lp}, rollback_case{"coef_list", true, true, coef_list},
                      rollback_case{"sense_to_ranged", true, false, sense_to_ranged},
                      rollback_case{"name_unnamed", false, true, name_unnamed},
                      rollback_case{"delete_set", true, true, delete_set}),
    [](const ::testing::TestParamInfo<rollback_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelmo::test
