// Quadratic entries merged while columns still wait in the change cache:
// they may name those columns, and earlier cached changes keep their order.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Reads the stored matrix directly instead of through the public getters. Each column is walked by
// its start and count, and a problem without Q gives an empty map.
std::map<std::pair<int, int>, double> q_entries(const zlmlp* lp) {
    std::map<std::pair<int, int>, double> m;
    const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    if (q == nullptr) return m;
    for (int j = 0; j < q->ncols; ++j)
        for (std::int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k) m[{q->ind[k], j}] = q->val[k];
    return m;
}

TEST(QuadraticPending, EntriesMayNameColumnsStillInTheCache) {
    int status = -1;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMLPptr handle = ZLMcreateprob(env, &status, "qpend");
    ASSERT_EQ(status, 0);
    // The public handles point to the internal structures; the casts give access to
    // q_apply_pending and to the stored column count.
    zlmenv* e = reinterpret_cast<zlmenv*>(env);
    zlmlp* lp = reinterpret_cast<zlmlp*>(handle);
    const double lb1[] = {0}, ub1[] = {4};
    ASSERT_EQ(ZLMnewcols(env, handle, 1, nullptr, lb1, ub1, nullptr, nullptr), 0);
    const std::int32_t d0[] = {0};
    const double two[] = {2};
    ASSERT_EQ(q_apply_pending(e, lp, 1, d0, d0, two), 0);
    // Two more columns, not flushed: the matrix must cover them.
    const double lb2[] = {-1, -2}, ub2[] = {1, 2};
    ASSERT_EQ(ZLMnewcols(env, handle, 2, nullptr, lb2, ub2, nullptr, nullptr), 0);
    // Guards the premise: only the first column has reached the stored problem, and the two new
    // ones still wait.
    ASSERT_EQ(lp->data->ncols, 1);
    // Both halves of the pair (1,2) are passed, as is a new value for (0,0). That entry ends at 3,
    // so the merge overwrites the earlier 2 instead of adding to it.
    const std::int32_t first[] = {1, 2, 2, 0}, second[] = {2, 1, 2, 0};
    const double values[] = {1, 1, 4, 3};
    ASSERT_EQ(q_apply_pending(e, lp, 4, first, second, values), 0);
    EXPECT_EQ(ZLMgetnumcols(env, handle), 3);
    const std::map<std::pair<int, int>, double> want = {{{0, 0}, 3}, {{2, 1}, 1}, {{1, 2}, 1}, {{2, 2}, 4}};
    EXPECT_EQ(q_entries(lp), want);
    double lb[3], ub[3];
    ASSERT_EQ(ZLMgetlb(env, handle, lb, 0, 2), 0);
    ASSERT_EQ(ZLMgetub(env, handle, ub, 0, 2), 0);
    // The cached columns must arrive in order with their own bounds: column 1 as [-1, 1], column 2
    // as [-2, 2].
    EXPECT_EQ(lb[2], -2);
    EXPECT_EQ(ub[1], 1);
    ZLMfreeprob(env, &handle);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo
