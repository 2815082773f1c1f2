// Child records: growth keeps what exists and initialises what is new,
// refills empty the lists they reuse, and the free takes everything.
#include "env/errors.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/failing_allocator.hpp"
#include "mip/mip_fixture.hpp"

namespace zelmo::miptest {
namespace {

using BranchChild = MipTest;

// Spells out the state growth must give a fresh record. The tests call it only on slots that no
// set has touched yet, since a filled record differs in kind, column and seqnum.
void expect_initial(const branch_child& c) {
    EXPECT_EQ(c.kind, 'N');
    EXPECT_EQ(c.column, -1);
    EXPECT_EQ(c.set_index, 0);
    EXPECT_EQ(c.seqnum, -1);
    EXPECT_EQ(c.aux_value, -1.0);
    EXPECT_EQ(c.ind_measure, -2.0);
    EXPECT_EQ(c.estimate, 0.0);
    EXPECT_EQ(c.bounds, nullptr);
    EXPECT_EQ(c.cuts, nullptr);
}

TEST_F(BranchChild, GrowthInitialisesOnlyNewRecords) {
    branch_child* a = nullptr;
    std::int32_t cap = 0;
    // A null array with capacity 0 is the starting state, so both records are new here and must
    // hold the defaults.
    ASSERT_EQ(branch_child_grow(raw_env(), &a, &cap, 2), 0);
    ASSERT_EQ(cap, 2);
    for (int k = 0; k < 2; ++k) expect_initial(a[k]);

    // Every value differs from its default, so a later growth that wrongly re-initialised slot 1
    // would show. aux_value is not an argument of the set call and is written directly.
    branch_child_set(raw_env(), &a[1], 'U', 3, -1, 12, 2.5, 7.0, 0.25);
    a[1].aux_value = 0.75;
    // Same capacity: nothing re-initialised; a negative one fails and
    // changes nothing.
    ASSERT_EQ(branch_child_grow(raw_env(), &a, &cap, 2), 0);
    EXPECT_EQ(a[1].kind, 'U');
    // Kept to show that the rejected capacity neither moves nor releases the array.
    branch_child* before = a;
    EXPECT_EQ(branch_child_grow(raw_env(), &a, &cap, -1), ZLMERR_NO_MEMORY);
    EXPECT_EQ(a, before);
    EXPECT_EQ(cap, 2);

    ASSERT_EQ(branch_child_grow(raw_env(), &a, &cap, 5), 0);
    EXPECT_EQ(cap, 5);
    EXPECT_EQ(a[1].kind, 'U');
    EXPECT_EQ(a[1].aux_value, 0.75);
    for (int k = 2; k < 5; ++k) expect_initial(a[k]);

    // A failed allocation leaves the records as they were.
    zlmenv* e = raw_env();
    // The real allocator must be back in the environment before the array is freed, because the
    // records came from it.
    mem_allocator* saved = e->allocator;
    failing_allocator fail(saved, 0);
    e->allocator = &fail.ops;
    // 50 exceeds the current 5, so this growth has to ask for memory and meets the failing
    // allocator.
    const int rc = branch_child_grow(e, &a, &cap, 50);
    e->allocator = saved;
    EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
    EXPECT_EQ(cap, 5);
    EXPECT_EQ(a[1].seqnum, 12);
    branch_children_free(raw_env(), &a, cap);
    EXPECT_EQ(a, nullptr);
    branch_children_free(raw_env(), &a, cap);  // a NULL array is ignored
}

TEST_F(BranchChild, CapacityZeroHoldsOneRecordThatGrowthKeeps) {
    branch_child* a = nullptr;
    // The odd start value shows that growth from a null array overwrites the capacity.
    std::int32_t cap = -5;
    ASSERT_EQ(branch_child_grow(raw_env(), &a, &cap, 0), 0);
    EXPECT_EQ(cap, 0);
    expect_initial(a[0]);
    branch_child_set(raw_env(), &a[0], 'D', 1, -1, 3, 0.5, 0.0, 0.0);
    // Going from 0 to 1 adds no record: slot 0 already exists although the capacity said 0.
    // Counting old records by the capacity alone would reset its kind from 'D' to 'N'.
    ASSERT_EQ(branch_child_grow(raw_env(), &a, &cap, 1), 0);
    EXPECT_EQ(cap, 1);
    EXPECT_EQ(a[0].kind, 'D');
    ASSERT_EQ(branch_child_grow(raw_env(), &a, &cap, 3), 0);
    EXPECT_EQ(a[0].seqnum, 3);
    expect_initial(a[2]);
    branch_children_free(raw_env(), &a, cap);
}

TEST_F(BranchChild, RefillEmptiesListsAndKeepsCallbackFields) {
    branch_child* a = nullptr;
    std::int32_t cap = 0;
    ASSERT_EQ(branch_child_grow(raw_env(), &a, &cap, 1), 0);
    int rc = 0;
    a[0].bounds = node_bdlist_create(raw_env(), &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(node_bdlist_add(raw_env(), a[0].bounds, 2, 'U', 'I', 4.0, nullptr), 0);
    a[0].extra_bounds = node_bdlist_create(raw_env(), &rc);
    ASSERT_EQ(node_bdlist_add(raw_env(), a[0].extra_bounds, 1, 'L', 'I', 1.0, nullptr), 0);
    // The set call takes neither of these two values, so they must come through the refill
    // unchanged, while the handle below is reset to null.
    a[0].user_estimate = 3.0;
    a[0].ind_measure = 0.5;
    int dummy = 0;
    a[0].user_handle = &dummy;
    bound_change_list* list = a[0].bounds;

    branch_child_set(raw_env(), &a[0], 'D', 2, -1, 9, 4.5, 11.0, 0.125);
    EXPECT_EQ(a[0].bounds, list);  // reused, not freed
    EXPECT_EQ(node_bdlist_count(a[0].bounds), 0);
    // Only the bounds list is emptied; the entry in extra_bounds survives the refill.
    EXPECT_EQ(node_bdlist_count(a[0].extra_bounds), 1);
    EXPECT_EQ(a[0].user_handle, nullptr);
    int kind = 0;
    std::int32_t col = 0, set = 0;
    double value = 0, est = 0, inc = 0, user = 0;
    std::int64_t seq = 0;
    branch_child_get(&a[0], &kind, &col, &set, &value, &seq, &est, &inc, &user);
    EXPECT_EQ(kind, 'D');
    EXPECT_EQ(col, 2);
    EXPECT_EQ(set, -1);
    EXPECT_EQ(value, 4.5);
    EXPECT_EQ(seq, 9);
    EXPECT_EQ(est, 11.0);
    EXPECT_EQ(inc, 0.125);
    EXPECT_EQ(user, 3.0);
    EXPECT_EQ(a[0].ind_measure, 0.5);
    // Each output is optional, so a caller may pass null for those it does not want.
    branch_child_get(&a[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The lists are freed with the array.
    branch_children_free(raw_env(), &a, cap);
}

}  // namespace
}  // namespace zelmo::miptest
