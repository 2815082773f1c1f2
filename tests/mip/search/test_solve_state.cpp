// The solve state: the objective bound from column bounds, the reuse rule,
// failures that leave no half-built state, the cut settings, and the
// shared parts' borrow and release.
#include <cmath>
#include <vector>

#include "env/env.hpp"
#include "mip/failing_allocator.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_records.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "qp/qp.hpp"
#include "runtime/memory.hpp"

namespace zelmo::miptest {
namespace {

// Checks how the solve state is built, reused, dropped and freed on problems of two columns and no
// rows, which each test makes anew through a helper. Creation takes a mode and a reuse flag and
// leaves the state on the problem's MIP data, where the tests read it back. Part content lent by a
// slot is counted in that slot, so clones are destroyed while the master still lives.
class SolveState : public MipTest {
protected:
    // Two columns, no rows, with the given sense, costs, bounds and types.
    void columns(int sense, std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
                 const char* types) {
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "s");
        ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
        ASSERT_EQ(ZLMchgobjsen(env_, lp_, sense), 0);
        // Flushing first matters, as applying the changes settles whether MIP data exists;
        // bc_state_create fails without it.
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        if (raw()->mip == nullptr) { ASSERT_EQ(mip_ext_create(raw_env(), raw()), 0); }
    }
    mip_solve_state* state() { return raw()->mip != nullptr ? raw()->mip->solve_state : nullptr; }
};

struct bound_case {
    const char* name;
    int sense;
    std::vector<double> obj, lb, ub;
    const char* types;
    std::vector<std::int32_t> qi, qj;
    std::vector<double> qv;
    double bound;
};

TEST_F(SolveState, ObjectiveBoundFromColumnBounds) {
    // Each column adds its least cost over its box. Maximising negates the costs: -1 at upper
    // bound 4 and 1 at lower bound 2 give -2. A semi-continuous column may rest at 0, so cost 3
    // over [2, 5] adds 0. Q counts half: 2 at x = 1 gives 1, and 4 at x = -2 gives 8. The general
    // Q is x0 * x1, least at 3 * -2 = -6. A bound of 1e20 on the side that lowers the cost makes
    // the result -1e75.
    const bound_case cases[] = {
        {"minimise", 1, {1, 2}, {1, 3}, {5, 5}, "CI", {}, {}, {}, 7},
        {"maximise flips the costs", -1, {1, -1}, {0, 2}, {4, 9}, "CI", {}, {}, {}, -2},
        {"cost towards -1e20", 1, {1, 0}, {-1e20, 0}, {1, 1}, "CC", {}, {}, {}, -1e75},
        {"cost towards +1e20", 1, {0, -1}, {0, 0}, {1, 1e20}, "CC", {}, {}, {}, -1e75},
        {"semi-continuous at rest", 1, {3, 1}, {2, 1}, {5, 5}, "SC", {}, {}, {}, 1},
        {"diagonal Q", 1, {0, 0}, {1, -3}, {5, -2}, "CC", {0, 1}, {0, 1}, {2, 4}, 1 + 8},
        {"diagonal Q, negative needs finite bounds", 1, {0, 0}, {1, -3}, {1e20, 2}, "CC", {0}, {0}, {-2}, -1e75},
        {"diagonal Q, negative", 1, {0, 0}, {-4, -3}, {1, 2}, "CC", {0}, {0}, {-2}, -16},
        {"general Q", 1, {0, 0}, {-1, -2}, {3, 4}, "CC", {0, 1}, {1, 0}, {1, 1}, -6},
        {"general Q, unbounded box", 1, {0, 0}, {-1, -1e20}, {3, 4}, "CC", {0, 1}, {1, 0}, {1, 1}, -1e75},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.name);
        columns(c.sense, c.obj, c.lb, c.ub, c.types);
        if (!c.qv.empty()) {
            ASSERT_EQ(q_apply_pending(raw_env(), raw(), static_cast<std::int64_t>(c.qv.size()), c.qi.data(),
                                      c.qj.data(), c.qv.data()),
                      0);
        }
        EXPECT_DOUBLE_EQ(bc_objective_bound(raw_env(), raw()), c.bound);
        ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 1, nullptr), 0);
        EXPECT_DOUBLE_EQ(state()->best_bound, c.bound);
    }
}

TEST_F(SolveState, ReuseRuleAndInvalidCalls) {
    columns(1, {1, 1}, {0, 0}, {1, 1}, "BB");
    ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 1, nullptr), 0);
    // The 42 is a mark that a rebuild wipes out: a new state starts root_bound at -1e75, so the
    // value tells reuse from rebuilding.
    state()->root_bound = 42;
    ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 1, nullptr), 0);
    EXPECT_EQ(state()->root_bound, 42);  // kept
    ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
    EXPECT_EQ(state()->root_bound, -1e75);  // rebuilt
    state()->root_bound = 42;
    ASSERT_EQ(bc_state_create(raw_env(), raw(), 1, 1, nullptr), 0);
    EXPECT_EQ(state()->root_bound, -1e75);  // another mode is never reused
    EXPECT_EQ(state()->mode, 1);
    EXPECT_EQ(state()->miqcp_relax_mode, bc_miqcp_relax_mode(state()));
    bc_state_free(raw_env(), raw());
    EXPECT_EQ(mip_has_solve_state(raw()), 0);
    bc_state_free(raw_env(), raw());  // nothing to free
    EXPECT_EQ(bc_state_create(raw_env(), nullptr, 0, 1, nullptr), ZLMERR_NULL_POINTER);
    // Freeing the state left the MIP data in place; with that gone too, creation has nowhere to
    // put a state and reports a null pointer.
    mip_ext_free(raw_env(), raw());
    EXPECT_EQ(bc_state_create(raw_env(), raw(), 0, 1, nullptr), ZLMERR_NULL_POINTER);
}

TEST_F(SolveState, FailuresLeaveNoState) {
    columns(1, {1, 1}, {0, 0}, {1, 1}, "BB");
    zlmenv* e = raw_env();
    mem_allocator* saved = e->allocator;
    int first_success = -1;
    // Each round moves the failure one allocation further on, until creation gets through.
    for (int n = 0; n < 64 && first_success < 0; ++n) {
        failing_allocator fail(saved, n);
        e->allocator = &fail.ops;
        const int rc = bc_state_create(e, raw(), 0, 0, nullptr);
        // The real allocator goes back before the checks, since fail ends with this round and the
        // environment must not keep a pointer to it.
        e->allocator = saved;
        if (rc == 0) {
            first_success = n;
            break;
        }
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << n;
        EXPECT_EQ(state(), nullptr) << n;
    }
    // A 0 would mean that creation never met a failing allocation, and -1 that 64 rounds were not
    // enough.
    EXPECT_GT(first_success, 0);
    ASSERT_NE(state(), nullptr);

    bc_test_mutex_failure_after = 7;
    // The state from the loop is still there when this call starts. With reuse off it is dropped,
    // so the failure leaves none, and the code 1234 comes back unchanged.
    EXPECT_EQ(bc_state_create(e, raw(), 0, 0, nullptr), 1234);
    bc_test_mutex_failure_after = -1;
    EXPECT_EQ(state(), nullptr);
}

TEST_F(SolveState, CutSettingsUnderEmphasis) {
    columns(1, {1, 1}, {0, 0}, {1, 1}, "BB");
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPEMPHASIS, 3), 0);
    ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
    EXPECT_EQ(state()->cuts.covers, 2);
    EXPECT_EQ(state()->cuts.mir, 2);
    EXPECT_EQ(state()->cuts.cover_mir, 1);
    EXPECT_EQ(state()->cuts.probing, 3);
    EXPECT_EQ(state()->cuts.bqp_cuts, 0);  // not raised by the emphasis
    // The settings are worked out when a state is built, so the new parameter values need a
    // creation with reuse off to show.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_COVERS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIRCUTS, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LOCALIMPLBD, 2), 0);
    ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
    EXPECT_EQ(state()->cuts.cover_mir, -1);
    EXPECT_EQ(state()->cuts.local_implied_factor, 0.05);
}

TEST_F(SolveState, SharedPartsBorrowAndRelease) {
    columns(1, {1, 1}, {0, 0}, {1, 1}, "BB");
    ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
    zlmenv* e = raw_env();
    mip_solve_state* master = state();
    bc_part_set(e, master, kPartRowClasses, mem_env_calloc(e, 4, sizeof(int)));
    bc_part_set(e, master, kPartColumnMarks, mem_env_calloc(e, 2, sizeof(int)));
    int status = 0;
    mip_solve_state* clone = bc_state_alloc(e, raw(), &status);
    mip_solve_state* second = bc_state_alloc(e, raw(), &status);
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(second, nullptr);
    bc_part_borrow(&clone->parts[kPartRowClasses], &master->parts[kPartRowClasses]);
    bc_part_borrow(&second->parts[kPartRowClasses], &master->parts[kPartRowClasses]);
    bc_part_borrow(&clone->parts[kPartColumnMarks], &master->parts[kPartColumnMarks]);
    EXPECT_EQ(master->parts[kPartRowClasses].refs, 2);
    EXPECT_EQ(clone->parts[kPartRowClasses].current, master->parts[kPartRowClasses].owned);
    // Re-setting a borrowed slot gives the reference back and owns the new content.
    bc_part_set(e, clone, kPartRowClasses, mem_env_calloc(e, 4, sizeof(int)));
    EXPECT_EQ(master->parts[kPartRowClasses].refs, 1);
    EXPECT_EQ(clone->parts[kPartRowClasses].source, nullptr);
    // Releasing an owned slot frees it (ASan sees a leak or a double free).
    bc_part_set(e, master, kPartColumnMarks, nullptr);
    // The master let go while the clone still borrowed, so this release must only drop the clone's
    // hold and not free the array again.
    bc_part_set(e, clone, kPartColumnMarks, nullptr);
    bc_state_destroy(e, &clone);
    bc_state_destroy(e, &second);
    // The clone owned its row classes by then, so the last count went back with second.
    EXPECT_EQ(master->parts[kPartRowClasses].refs, 0);
    EXPECT_EQ(clone, nullptr);
}

TEST_F(SolveState, FreedWithTheProblemAndByChanges) {
    columns(1, {1, 1}, {0, 0}, {1, 1}, "BB");
    ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
    EXPECT_EQ(mip_has_solve_state(raw()), 1);
    // A change that drops MIP data drops the state.
    const int j = 0;
    const double u = 0;
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, "U", &u), 0);
    EXPECT_EQ(mip_has_solve_state(raw()), 0);
    ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
    ZLMfreeprob(env_, &lp_);  // frees the state (ASan: no leak)
    // An environment closed while its problem holds a solved MIP's state
    // frees both.
    columns(1, {1, 1}, {0, 0}, {1, 1}, "BB");
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    EXPECT_EQ(mip_has_solve_state(raw()), 1);
    // Closing the environment frees the problem too, so the handle is cleared to keep later code
    // from freeing it again.
    lp_ = nullptr;
    ZLMcloseZELMO(&env_);  // ASan: no leak
    EXPECT_EQ(env_, nullptr);
}

}  // namespace
}  // namespace zelmo::miptest
