// The pool store and its admission step: creation under the capacity
// parameter, duplicates, gap pruning and rejection, the three replacement
// rules, the incumbent at slot 0, growth by doubling, trimming, change
// levels, and a property test of random offers and deletions against a
// plain vector of solutions.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "env/child_env.hpp"

#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "pool_fixture.hpp"
#include "problem/change_cache.hpp"

namespace zelmo::pooltest {
namespace {

using PoolStore = PoolTest;

TEST_F(PoolStore, CapacityParameterDecidesWhetherPoolsExist) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLCAPACITY, 0), 0);
    // Starts as a non-null value so that the null expected below can only come from pool_prepare
    // writing it.
    solution_pool* p = reinterpret_cast<solution_pool*>(1);
    EXPECT_EQ(pool_prepare(&p, env(), raw(), kPoolProblem), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(raw()->pool_filters, nullptr) << "no filter set either";

    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLCAPACITY, 2100000000), 0);
    p = problem_pool();
    ASSERT_NE(p, nullptr);
    // The parameter is a limit, not an allocation size. The pool starts with its initial slots and
    // grows when offers need more.
    EXPECT_EQ(p->capacity, kPoolInitialSlots) << "the default reserves no memory for its value";
    EXPECT_EQ(std::string(p->ctype, 7), "CBBBBBI");
    // Five binaries and one integer. The continuous column 0 is not counted.
    EXPECT_EQ(p->ndiscrete, 6);
    EXPECT_NE(raw()->pool_filters, nullptr);

    // -1 switches every pool function off: offers, change notices, deletion.
    set_capacity_raw(-1);
    int outcome = 0;
    const auto x = point(1, 3);
    // A disabled pool is not an error: the status is 0 and only the outcome tells the caller that
    // nothing was stored.
    EXPECT_EQ(solnpool_add(env(), raw(), p, x.data(), 0, 0, 1.0, &outcome), 0);
    EXPECT_EQ(outcome, kPoolDisabled);
    pool_note_problem_change(env(), raw(), 1);
    EXPECT_EQ(p->change_level, 0);
    solution_pool* q = nullptr;
    EXPECT_EQ(pool_prepare(&q, env(), raw(), kPoolSearch), 0);
    EXPECT_EQ(q, nullptr);
}

TEST_F(PoolStore, SearchPoolWithoutProblemPoolMakesTheProblemPoolFirst) {
    solution_pool* worker = nullptr;
    // Making a worker pool has a side effect: the problem had no pool, so one is created and
    // attached to it first.
    ASSERT_EQ(pool_create_worker(&worker, env(), raw()), 0);
    ASSERT_NE(worker, nullptr);
    owned_.push_back(worker);
    ASSERT_NE(raw()->pool, nullptr);
    EXPECT_EQ(worker->ncols, raw()->pool->ncols);
    EXPECT_EQ(worker->names, nullptr) << "worker copies have no names";
    solution_pool* search = nullptr;
    // Puts the problem back to having no pool, so that creating a search pool has to build one
    // again.
    pool_free(env(), &raw()->pool);
    ASSERT_EQ(pool_create(&search, env(), raw(), kPoolSearch), 0);
    ASSERT_NE(search, nullptr);
    owned_.push_back(search);
    EXPECT_NE(raw()->pool, nullptr);
}

// The admission cases, each on a fresh pool.
TEST_F(PoolStore, SameSolutionTwiceIsADuplicate) {
    solution_pool* s = search_pool();
    // The first argument of point() lands in the continuous column 0 and serves as an identity
    // that ids() reads back. The other two set the binary pattern and the integer column.
    EXPECT_EQ(offer(s, point(1, 5, 2), 10.0), kPoolStored);
    // The identity column is continuous: it does not count.
    EXPECT_EQ(offer(s, point(2, 5, 2), 10.0), kPoolDuplicate);
    EXPECT_EQ(s->count, 1);
    // A duplicate is neither a rejection nor a replacement, so both counters stay at 0.
    EXPECT_EQ(s->rejected + s->replaced, 0);
    EXPECT_EQ(offer(s, point(3, 5, 2), 11.0), kPoolStored) << "another objective is another solution";
    EXPECT_EQ(offer(s, point(4, 5, 3), 10.0), kPoolStored);
}

TEST_F(PoolStore, AbsoluteGapZeroPrunesAndRejects) {
    // Set before the search pool is created, since the pool takes its gaps from the parameters at
    // that point.
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_SOLNPOOLAGAP, 0.0), 0);
    solution_pool* s = search_pool();
    EXPECT_EQ(offer(s, point(1, 1), 7.0), kPoolStored);
    EXPECT_EQ(offer(s, point(2, 2), 7.0), kPoolStored);
    EXPECT_EQ(offer(s, point(3, 3), 5.0), kPoolStored);
    EXPECT_EQ(ids(s), (std::vector<int>{3})) << "everything worse than the new best goes";
    EXPECT_EQ(offer(s, point(4, 4), 6.0), kPoolRejected);
    // Counts only the refused 6.0. The two solutions pruned when 5.0 arrived do not appear here.
    EXPECT_EQ(s->rejected, 1);
    // An objective equal to the best lies within a gap of 0, so ties are kept.
    EXPECT_EQ(offer(s, point(5, 5), 5.0), kPoolStored);

    // A problem pool never rejects by gap.
    solution_pool* p = problem_pool();
    EXPECT_EQ(offer(p, point(1, 1), 5.0), kPoolStored);
    EXPECT_EQ(offer(p, point(2, 2), 9.0), kPoolStored);
    EXPECT_EQ(p->rejected, 0);
}

TEST_F(PoolStore, RelativeGapKeepsSolutionsWithinItsShare) {
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_SOLNPOOLGAP, 0.1), 0);
    solution_pool* s = search_pool();
    // With 100 as the best and a share of 0.1 the limit is 110, so 109 gets in and 111 does not.
    EXPECT_EQ(offer(s, point(1, 1), 100.0), kPoolStored);
    EXPECT_EQ(offer(s, point(2, 2), 109.0), kPoolStored);
    EXPECT_EQ(offer(s, point(3, 3), 111.0), kPoolRejected);
}

TEST_F(PoolStore, FullPoolByObjectiveReplacesTheLaterWorst) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLCAPACITY, 3), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLREPLACE, 1), 0);
    solution_pool* s = search_pool();
    ASSERT_EQ(s->capacity, 3);
    // Solutions 2 and 3 tie for the worst at 7.0. The tie goes against the later slot, so 3 is the
    // one that 6.0 pushes out.
    offer(s, point(1, 1), 5.0);
    offer(s, point(2, 2), 7.0);
    offer(s, point(3, 3), 7.0);
    EXPECT_EQ(offer(s, point(4, 4), 6.0), kPoolStored);
    EXPECT_EQ(ids(s), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(s->replaced, 1);
    EXPECT_EQ(offer(s, point(5, 5), 8.0), kPoolDropped);
    // The newcomer itself was the worst. It is dropped and the pool stays as it was, yet the
    // counter still rises.
    EXPECT_EQ(s->replaced, 2);
    EXPECT_EQ(ids(s), (std::vector<int>{1, 2, 4}));
}

TEST_F(PoolStore, FullPoolFirstInFirstOut) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLCAPACITY, 3), 0);
    solution_pool* p = problem_pool();
    for (int i = 1; i <= 3; ++i) offer(p, point(i, i), i);
    const auto before = names(p);
    // 0.5 is the best objective so far, but this rule looks only at age: solution 1 leaves, and
    // the others move down one slot.
    EXPECT_EQ(offer(p, point(4, 4), 0.5), kPoolStored);
    EXPECT_EQ(ids(p), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(p->replaced, 1);
    ASSERT_EQ(names(p).size(), 3u);
    EXPECT_EQ(names(p)[0], before[1]) << "names move with their solutions";
    EXPECT_EQ(names(p)[1], before[2]);
}

TEST_F(PoolStore, IncumbentOverAStoredDuplicateTakesSlotZero) {
    solution_pool* p = problem_pool();
    offer(p, point(1, 1), 3.0);
    offer(p, point(2, 2), 2.0);
    offer(p, point(3, 3), 4.0);
    const auto n0 = names(p);
    ASSERT_EQ(n0.size(), 3u);
    // The incumbent equals solution 2: that one goes; solution 1 moves to
    // the end with its name, the incumbent takes a new default name.
    EXPECT_EQ(offer(p, point(9, 2), 2.0, 1), kPoolStored);
    // Step by step: 1, 2, 3 loses the duplicate and becomes 1, 3. The solution in slot 0 moves to
    // the end, giving 3, 1. The incumbent then goes in front.
    EXPECT_EQ(ids(p), (std::vector<int>{9, 3, 1}));
    const auto n1 = names(p);
    ASSERT_EQ(n1.size(), 3u);
    // Slot 1 now holds solution 3 and slot 2 holds solution 1, each under the name it had before
    // the move.
    EXPECT_EQ(n1[1], n0[2]);
    EXPECT_EQ(n1[2], n0[0]);
    EXPECT_EQ(std::count(n0.begin(), n0.end(), n1[0]), 0) << "a fresh name";
    // Marks slot 0 as holding a carried incumbent. Code that deletes that slot has to clear the
    // mark too.
    EXPECT_EQ(p->carried, 1);
    // The incumbent bypasses the gap: a later incumbent still lands.
    pool_delete_range_locked(env(), p, nullptr, 0, 0);
    EXPECT_EQ(p->carried, 0) << "deleting slot 0 clears the carried flag";
}

TEST_F(PoolStore, GrowsByDoublingBelowTheParameter) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLCAPACITY, 2500), 0);
    solution_pool* p = problem_pool();
    ASSERT_EQ(p->capacity, 1000);
    // The integer column takes the value i, which makes each offer distinct although all the
    // objectives are equal. Offer 1001 is the first that does not fit in 1000 slots.
    for (int i = 0; i < 1001; ++i) ASSERT_EQ(offer(p, point(i, 0, i), 1.0), kPoolStored);
    EXPECT_EQ(p->capacity, 2000);
    EXPECT_EQ(p->replaced, 0);
    // The 2001st solution needs more room. Doubling would give 4000, so the parameter caps the
    // capacity at 2500.
    for (int i = 1001; i < 2001; ++i) ASSERT_EQ(offer(p, point(i, 0, i), 1.0), kPoolStored);
    EXPECT_EQ(p->capacity, 2500) << "never beyond the parameter";
    // Every stored solution is still found by the index.
    EXPECT_EQ(offer(p, point(7, 0, 1234), 1.0), kPoolDuplicate);
}

TEST_F(PoolStore, ResizeBelowCountTrimsByMode) {
    solution_pool* p = problem_pool();
    const double obj[] = {4, 1, 3, 2, 5};
    for (int i = 0; i < 5; ++i) offer(p, point(i, i), obj[i]);
    // Trimming takes the newest solutions, slots 3 and 4. This is the reverse of an offer to a
    // full pool, where the oldest leaves.
    ASSERT_EQ(pool_resize_locked(env(), p, nullptr, 3, 1), 0);
    EXPECT_EQ(ids(p), (std::vector<int>{0, 1, 2})) << "first in first out keeps the oldest";
    EXPECT_EQ(p->capacity, 3);
    EXPECT_EQ(p->replaced, 2);

    pool_clear(env(), p, nullptr);
    pool_set_replace_mode(p, 1);
    // The earlier trim left a capacity of 3. It has to go up again, or the five offers would
    // already replace each other before the resize under test.
    ASSERT_EQ(pool_resize_locked(env(), p, nullptr, 10, 1), 0);
    for (int i = 0; i < 5; ++i) offer(p, point(i, i), obj[i]);
    // The objectives are 4, 1, 3, 2, 5, so the best two belong to solutions 1 and 3.
    ASSERT_EQ(pool_resize_locked(env(), p, nullptr, 2, 1), 0);
    EXPECT_EQ(ids(p), (std::vector<int>{1, 3})) << "by objective keeps the best, in slot order";
}

TEST_F(PoolStore, DiversityReplacementRepeatsPerSeed) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLCAPACITY, 4), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLREPLACE, 2), 0);
    // Each run gets a new search pool, a given random state and the same generated offers, so any
    // difference between two runs could come only from the replacement rule.
    auto run = [&](std::uint64_t seed) {
        solution_pool* s = search_pool();
        pool_set_rng_state(s, seed);
        std::mt19937 gen(5);
        for (int i = 0; i < 40; ++i) offer(s, point(i, static_cast<int>(gen() % 32), static_cast<int>(gen() % 4)), i % 7);
        // The final random state is returned as well: equal states show that both runs drew the
        // same numbers, not just that they ended with the same solutions.
        return std::make_pair(ids(s), s->rng_state);
    };
    const auto a = run(17), b = run(17);
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.second, b.second);
    EXPECT_EQ(a.first.size(), 4u);
}

// With the three stored patterns, the two low bits average 2/3 and the three high bits 1/3. The
// squared distances from that mean are 11/9 for 00000, 14/9 for 11111, 5/9 for 00011 and 20/9 for
// 11100. Solution 3 is the closest, so it is the one to go.
TEST_F(PoolStore, DiversityKeepsTheSolutionsFarthestFromTheMean) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLCAPACITY, 3), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLREPLACE, 2), 0);
    solution_pool* s = search_pool();
    offer(s, point(1, 0b00000), 1);
    offer(s, point(2, 0b11111), 1);
    offer(s, point(3, 0b00011), 1);
    // The mean lies nearest the pattern with two ones in the low bits.
    EXPECT_EQ(offer(s, point(4, 0b11100), 1), kPoolStored);
    // Checks membership and size only, so the test does not fix the slot order after a diversity
    // replacement.
    const auto kept = ids(s);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), 3), 0);
    EXPECT_EQ(kept.size(), 3u);
    EXPECT_EQ(s->replaced, 1);
}

TEST_F(PoolStore, HugeValuesHashWithoutOverflow) {
    solution_pool* s = search_pool();
    auto x = point(1, 1);
    // Far outside the range of a 64-bit integer, so a hash that simply cast the value to one would
    // be undefined.
    x[6] = 1e300;
    EXPECT_EQ(offer(s, x, 1.0), kPoolStored);
    x[6] = -1e300;
    EXPECT_EQ(offer(s, x, 1.0), kPoolStored);
    x[6] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(offer(s, x, 1.0), kPoolStored) << "NaN equals nothing, itself included";
    // The stored NaN must not disturb the lookup: the first solution is still found by its hash
    // and recognised as equal.
    x[6] = 1e300;
    EXPECT_EQ(offer(s, x, 1.0), kPoolDuplicate);
}

TEST_F(PoolStore, EqualityFollowsColumnTypes) {
    // Turns the integer column 6 into a semi-integer one, which the pool records as 'Z'. The type
    // has to change before the pool is made, since the pool keeps its own copy of the types.
    ASSERT_EQ(ZLMchgctype(env_, lp_, 1, std::vector<int>{6}.data(), "S"), 0);
    solution_pool* p = problem_pool();
    ASSERT_EQ(p->ctype[6], 'Z');
    auto a = point(1, 1, 3), b = point(2, 1, 5), c = point(3, 1, 0);
    // The comparison reads the objective from the entry behind the last column, so the vectors
    // need an eighth value.
    a.push_back(1.0), b.push_back(1.0), c.push_back(1.0);
    EXPECT_TRUE(pool_soln_equal(p, a.data(), b.data())) << "semi-continuous: only zero or not";
    EXPECT_FALSE(pool_soln_equal(p, a.data(), c.data()));
    b[7] = 1.0 + 1e-3;
    EXPECT_FALSE(pool_soln_equal(p, a.data(), b.data())) << "objectives beyond the gap differ";
}

TEST_F(PoolStore, ParametersApplyAtTheSetUp) {
    solution_pool* p = problem_pool();
    // The objectives fall from 5 to 1, so the last three solutions are the best. A trim by age
    // would keep 0, 1 and 2 instead, which shows that the new replacement mode is in force before
    // the resize.
    for (int i = 0; i < 5; ++i) offer(p, point(i, i), 5 - i);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLCAPACITY, 3), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLREPLACE, 1), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPINT, 0.01), 0);
    pool_set_rng_state(p, 99);
    ASSERT_EQ(pool_apply_params(p, raw()->pool_filters, env()), 0);
    EXPECT_EQ(p->capacity, 3);
    EXPECT_EQ(ids(p), (std::vector<int>{2, 3, 4})) << "the best three by objective";
    EXPECT_EQ(p->replaced, 2);
    EXPECT_EQ(p->epint, 0.01);
    EXPECT_EQ(raw()->pool_filters->epint, 0.01);
    // Applying the parameters also restarts the random sequence, so a solve does not depend on
    // draws made before it.
    EXPECT_EQ(p->rng_state, 0u);
}

TEST_F(PoolStore, TheFinalIncumbentCarriesItsOwnSense) {
    // Under maximisation the pool's objective and the incumbent store's have opposite signs, so a
    // missing conversion shows up.
    ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
    solution_pool* p = problem_pool();
    offer(p, point(1, 1), 4.0);
    // No solve state, no incumbent: nothing to add.
    ASSERT_EQ(pool_add_incumbent(env(), raw(), p), 0);
    EXPECT_EQ(ids(p), (std::vector<int>{1}));
    // The store keeps the incumbent's objective in minimisation form.
    ASSERT_EQ(chg_flush(env(), raw()), 0);
    // The solve state hangs off the problem's MIP extension, so the extension is created first.
    // The incumbent store comes with the solve state.
    ASSERT_EQ(mip_ext_create(env(), raw()), 0);
    ASSERT_EQ(bc_state_create(env(), raw(), 0, 0, nullptr), 0);
    incumbent_store* store = raw()->mip->solve_state->incumbents;
    ASSERT_NE(store, nullptr);
    const auto x = point(2, 2);
    const inc_provenance from{0, 1, 1, 1, 0};
    int accepted = -1;
    // -7.0 is the minimisation form of 7.0. The status tells only whether the call worked; whether
    // the store took the solution comes back in accepted.
    ASSERT_EQ(inc_store_if_better(env(), store, 0, -7.0, &from, x.data(), 0, &accepted), 0);
    ASSERT_EQ(accepted, 1);
    ASSERT_EQ(pool_add_incumbent(env(), raw(), p), 0);
    EXPECT_EQ(ids(p), (std::vector<int>{2, 1}));
    // The sign is turned back on the way into the pool. The incumbent takes slot 0, and solution 1
    // moves behind it.
    EXPECT_EQ(objectives(p), (std::vector<double>{7.0, 4.0}));
    EXPECT_EQ(p->carried, 1);
    // Because the carried flag is set, this empties the whole pool, solution 1 included, and
    // resets the flag.
    pool_clear_if_carried(env(), p, nullptr);
    EXPECT_EQ(p->count, 0);
    EXPECT_EQ(p->carried, 0);
}

struct level_case {
    const char* what;
    // Levels reported one after another to a fresh pool. The pool keeps the highest, and a 0
    // resets it.
    std::vector<int> notes;
    int frozen;
    int expected;
};

TEST_F(PoolStore, ChangeLevels) {
    const level_case cases[] = {
        {"fresh", {}, 0, 0},
        {"one after three stays three", {3, 1}, 0, 3},
        {"two after one", {1, 2}, 0, 2},
        {"zero from the set-up resets", {3, 0}, 0, 0},
        {"frozen ignores positive levels", {2}, 1, 0},
        {"frozen still takes zero", {0}, 1, 0},
    };
    for (const auto& c : cases) {
        // The level and the frozen flag live in the pool, so each case needs a new one.
        pool_free(env(), &raw()->pool);
        solution_pool* p = problem_pool();
        p->frozen = c.frozen;
        for (int v : c.notes) pool_note_problem_change(env(), raw(), v);
        EXPECT_EQ(pool_change_level(raw()), c.expected) << c.what;
    }
    // A problem edit raises the level through the change notification.
    pool_free(env(), &raw()->pool);
    solution_pool* p = problem_pool();
    p->proven = 1;
    // A changed bound can invalidate what was proven about the pool, so the notice clears that
    // flag as well as raising the level to 1.
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, std::vector<int>{6}.data(), "U", std::vector<double>{50}.data()), 0);
    EXPECT_EQ(p->change_level, 1);
    EXPECT_EQ(p->proven, 0);
    ASSERT_EQ(ZLMnewcols(env_, lp_, 1, nullptr, nullptr, nullptr, "B", nullptr), 0);
    EXPECT_EQ(ZLMgetsolnpoolnumsolns(env_, lp_), 0) << "flushes the added column";
    // An added column weighs more than a bound change, so the level goes from 1 to 3. It is read
    // after the query above because the edit takes effect with the flush.
    EXPECT_EQ(p->change_level, 3);
}

TEST_F(PoolStore, TransfersAdmitThroughOneStep) {
    solution_pool* prob = problem_pool();
    offer(prob, point(1, 1), 3.0);
    offer(prob, point(2, 2), 4.0);
    // Set by hand to show that the counter travels with the merge: the search pool has replaced
    // nothing itself and must end with 2.
    prob->replaced = 2;
    solution_pool* search = search_pool();
    offer(search, point(3, 3), 5.0);
    ASSERT_EQ(pool_merge_into_search(env(), raw(), search), 0);
    // The search pool's own solution keeps its slot, and the problem pool's follow in their order.
    EXPECT_EQ(ids(search), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(search->replaced, 2);
    EXPECT_EQ(prob->count, 0) << "the filter set exists: the problem pool is emptied";
    EXPECT_EQ(prob->replaced, 0);

    solution_pool* worker = nullptr;
    ASSERT_EQ(pool_clone_worker(env(), raw(), &worker, search), 0);
    owned_.push_back(worker);
    EXPECT_EQ(worker->earlier, 3 + 2) << "count and replaced of the master";
    offer(worker, point(4, 4), 6.0);
    offer(worker, point(5, 1), 3.0);  // a duplicate of the master's
    ASSERT_EQ(pool_merge_worker(env(), raw(), search, worker), 0);
    // Solution 4 is new and is appended. Solution 5 has the pattern and objective of solution 1,
    // so the master's duplicate test discards it.
    EXPECT_EQ(ids(search), (std::vector<int>{3, 1, 2, 4}));
    EXPECT_EQ(worker->count, 0);
    // After a merge the worker starts over: it is emptied, and its base becomes the master's new
    // count of 4 plus its 2 replacements.
    EXPECT_EQ(worker->earlier, 4 + 2);
    EXPECT_EQ(worker->replaced, 0);
}

// A search worker's copy is made for its own node problem, a copy with the
// presolved columns only, while the master pool holds solutions over the
// columns of the problem it belongs to. The copy takes the master's columns
// and types, so the merge hands the master exactly the worker's solution
// (with the node problem's columns the merge read past the copy's slots and
// stored whatever lay there).
TEST_F(PoolStore, WorkerCopyForAnotherProblemKeepsTheMasterColumns) {
    solution_pool* search = search_pool();
    ASSERT_NE(search, nullptr);
    int status = -1;
    ZLMLPptr node = ZLMcreateprob(env_, &status, "node");
    ASSERT_EQ(status, 0);
    const double ub[] = {1, 1, 1};
    // Three columns against the master's seven, so a copy sized by the node problem would be too
    // short for the solution offered below.
    ASSERT_EQ(ZLMnewcols(env_, node, 3, nullptr, nullptr, ub, "BBB", nullptr), 0);
    solution_pool* worker = nullptr;
    ASSERT_EQ(pool_clone_worker(env(), reinterpret_cast<zlmlp*>(node), &worker, search), 0);
    ASSERT_NE(worker, nullptr);
    owned_.push_back(worker);
    EXPECT_EQ(worker->ncols, search->ncols);
    EXPECT_EQ(worker->sense, search->sense);
    EXPECT_EQ(std::string(worker->ctype, 7), "CBBBBBI");
    const auto x = point(7, 0b10110, 5);
    EXPECT_EQ(offer(worker, x, 8.0), kPoolStored);
    ASSERT_EQ(pool_merge_worker(env(), raw(), search, worker), 0);
    ASSERT_EQ(search->count, 1);
    // Compares all seven columns, the continuous one included, which the duplicate test would
    // ignore.
    EXPECT_EQ(std::vector<double>(search->solns[0], search->solns[0] + 7), x);
    // The objective is stored directly behind the last column, at index ncols.
    EXPECT_EQ(search->solns[0][7], 8.0);
    ZLMfreeprob(env_, &node);
}

// Worker threads, each with its own environment as the parallel search
// gives them, offer overlapping solutions to one search pool: the write
// lock serialises admission, so every distinct solution is stored once.
TEST_F(PoolStore, ConcurrentOffersStoreEachSolutionOnce) {
    solution_pool* s = search_pool();
    constexpr int kThreads = 4, kOffers = 300;
    std::vector<zlmenv*> envs(kThreads);
    // The environments are cloned on this thread before the team starts, one for each thread, so
    // no two threads share one.
    for (auto& e : envs) {
        int st = -1;
        e = env_clone_for_thread(env(), 0, &st);
        ASSERT_EQ(st, 0);
    }
    std::vector<std::thread> team;
    for (int t = 0; t < kThreads; ++t) {
        team.emplace_back([&, t] {
            for (int i = 0; i < kOffers; ++i) {
                // Since 7 and 150 have no common factor, the 300 offers of a thread run through
                // the 150 keys twice. Pattern, integer column and objective all follow from k, so
                // equal keys are duplicates even though the identity column differs.
                const int k = (i * 7 + t * 13) % 150;
                const auto x = point(t * kOffers + i, k % 32, k / 32);
                int outcome = 0;
                solnpool_add(envs[t], raw(), s, x.data(), 0, 0, k % 5, &outcome);
            }
        });
    }
    for (auto& th : team) th.join();
    std::set<int> distinct;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kOffers; ++i) distinct.insert((i * 7 + t * 13) % 150);
    EXPECT_EQ(s->count, static_cast<int>(distinct.size()));
    // Child environments are freed through their parent, and only after the joins, when no thread
    // uses them any more.
    for (auto& e : envs) env_free_child(env(), &e);
}

// ---------------------------------------------------------------- property

struct ref_soln {
    // Same layout as a pool slot, so the two can be compared entry by entry.
    std::vector<double> x;  // columns then objective
    std::string name;
};

// Random offers, range and set deletions and column deletions on a
// first-in-first-out problem pool of capacity 6, against a vector with a
// brute-force duplicate test.
TEST_F(PoolStore, RandomOperationsMatchAPlainVector) {
    for (int mode : {0, 1}) {
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLCAPACITY, 6), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLREPLACE, mode), 0);
        // The previous pass deleted columns, so each mode starts with a new problem that matches
        // the types listed below.
        make_problem();
        solution_pool* p = problem_pool();
        std::vector<ref_soln> ref;
        std::vector<char> types{'C', 'B', 'B', 'B', 'B', 'B', 'I'};
        int replaced = 0, next_id = 0;
        // A fixed seed per mode makes a failure repeat at the same step.
        std::mt19937 gen(1234 + mode);
        // Brute-force counterpart of the pool's duplicate test. It reads types by reference, so it
        // follows the column deletions, and a[n] remains the objective.
        auto same = [&](const std::vector<double>& a, const std::vector<double>& b) {
            const std::size_t n = types.size();
            for (std::size_t j = 0; j < n; ++j)
                if (types[j] != 'C' && a[j] != b[j]) return false;
            return std::fabs(a[n] - b[n]) <= 1e-6;
        };
        for (int step = 0; step < 400; ++step) {
            // Values 0 to 5 offer a solution, 6 deletes a range, 7 deletes a set and 8 deletes a
            // column. With an empty reference, 6 and 7 fall through to the column deletion. A 9
            // changes nothing and runs only the checks.
            const int op = static_cast<int>(gen() % 10);
            const int n = static_cast<int>(types.size());
            if (op < 6) {
                std::vector<double> x(static_cast<std::size_t>(n) + 1);
                x[0] = next_id++;
                // Small value ranges make repeated solutions likely, so the duplicate branch is
                // really exercised.
                for (int j = 1; j < n; ++j) x[j] = types[j] == 'B' ? gen() % 2 : gen() % 3;
                x[n] = static_cast<double>(gen() % 5);
                int outcome = 0;
                ASSERT_EQ(solnpool_add(env(), raw(), p, x.data(), 0, 0, x[n], &outcome), 0);
                const bool dup = std::any_of(ref.begin(), ref.end(), [&](const ref_soln& r) { return same(r.x, x); });
                if (dup) {
                    ASSERT_EQ(outcome, kPoolDuplicate) << "step " << step;
                    continue;
                }
                if (static_cast<int>(ref.size()) == 6) {
                    int victim = 0;
                    if (mode == 1) {
                        // The search starts from the newcomer's objective, and >= moves on to
                        // later slots. With 1, 3, 3, 0, 2, 2 stored and a newcomer of 3, the
                        // victim is slot 2. It stays -1 only if every stored solution is strictly
                        // better.
                        double v = x[n];
                        victim = -1;
                        for (int i = 0; i < 6; ++i)
                            if (ref[i].x[n] >= v) v = ref[i].x[n], victim = i;
                    }
                    // Counted before the drop is decided, because the pool counts a dropped
                    // newcomer as well.
                    ++replaced;
                    if (victim < 0) {
                        ASSERT_EQ(outcome, kPoolDropped) << "step " << step;
                        continue;
                    }
                    ref.erase(ref.begin() + victim);
                }
                ASSERT_EQ(outcome, kPoolStored) << "step " << step;
                ref.push_back({x, ""});
                // The default name is taken over from the pool, not predicted. The later checks
                // then prove that it stays with its solution.
                ref.back().name = names_get(p->names, p->count - 1);
            } else if (op < 7 && !ref.empty()) {
                const int a = static_cast<int>(gen() % ref.size());
                // Both ends are inclusive and b stays below the size, so at least one solution
                // goes.
                const int b = a + static_cast<int>(gen() % (ref.size() - a));
                ASSERT_EQ(ZLMdelsolnpoolsolns(env_, lp_, a, b), 0);
                ref.erase(ref.begin() + a, ref.begin() + b + 1);
            } else if (op < 8 && !ref.empty()) {
                std::vector<int> del(ref.size());
                for (int& d : del) d = static_cast<int>(gen() % 3);  // 2 keeps too
                std::vector<int> expect(ref.size());
                std::vector<ref_soln> kept;
                for (std::size_t i = 0; i < ref.size(); ++i) {
                    // The call overwrites its argument with the new slot of each solution, or -1
                    // for a deleted one: 0, 1, 2 on input becomes 0, -1, 1. Only the value 1
                    // deletes.
                    expect[i] = del[i] == 1 ? -1 : static_cast<int>(kept.size());
                    if (del[i] != 1) kept.push_back(ref[i]);
                }
                ASSERT_EQ(ZLMdelsetsolnpoolsolns(env_, lp_, del.data()), 0);
                EXPECT_EQ(del, expect);
                ref = kept;
            } else if (op < 9 && n > 4) {
                // Column 0 is never chosen because it carries the identity, and the n > 4
                // condition leaves at least four columns.
                const int c = 1 + static_cast<int>(gen() % (n - 1));
                ASSERT_EQ(ZLMdelcols(env_, lp_, c, c), 0);
                EXPECT_EQ(ZLMgetsolnpoolnumsolns(env_, lp_), 0) << "stale after an edit";
                // What the next set-up would do without clearing: back to
                // current for the comparison.
                pool_note_problem_change(env(), raw(), 0);
                types.erase(types.begin() + c);
                // Solutions that become equal once the column is gone stay in both the pool and
                // the reference; duplicates are tested only when a solution is offered.
                for (auto& r : ref) r.x.erase(r.x.begin() + c);
            }
            // Runs after each step except duplicate and dropped offers, which leave the loop body
            // early.
            ASSERT_EQ(p->count, static_cast<int>(ref.size())) << "step " << step;
            ASSERT_EQ(ZLMgetsolnpoolnumsolns(env_, lp_), p->count);
            ASSERT_EQ(ZLMgetsolnpoolnumreplaced(env_, lp_), replaced);
            ASSERT_EQ(p->ncols, static_cast<int>(types.size()));
            for (std::size_t i = 0; i < ref.size(); ++i) {
                const std::vector<double> got(p->solns[i], p->solns[i] + p->ncols + 1);
                ASSERT_EQ(got, ref[i].x) << "step " << step << " slot " << i;
                ASSERT_EQ(std::string(names_get(p->names, static_cast<std::int64_t>(i))), ref[i].name);
            }
        }
        // Guards the test itself: without a single replacement, the rules for a full pool would
        // not have been tried.
        EXPECT_GT(replaced, 0);
    }
}

}  // namespace
}  // namespace zelmo::pooltest
