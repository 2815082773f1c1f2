// The control and informational callbacks as the search raises them: each
// runs only when set, under the environment's callback lock, with its
// where-from code; its result and user action map onto the search's
// statuses.
#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/search/progress.hpp"
#include "runtime/callbacks.hpp"

namespace zelmo::miptest {
namespace {

// What every recording callback notes and answers.
struct seen {
    // Null skips the lock check in note, which then leaves locked as it was.
    pthread_mutex_t* lock = nullptr;
    zlmenv* env = nullptr;
    int calls = 0;
    // Starts at -1 so that a callback that never ran leaves no where-from code behind.
    int wherefrom = -1;
    int locked = 0;
    int result = 0;
    int action = ZLM_CALLBACK_DEFAULT;
};
// One record for the whole file: set registers each callback with a null handle, so the callbacks
// reach their notes through this global, and SetUp resets it before each test.
seen g_seen;

// The lock is held when a try from inside the callback fails; the callback
// also moves the current tick counter, which the call must put back.
int note(int wherefrom, int* useraction) {
    ++g_seen.calls;
    g_seen.wherefrom = wherefrom;
    if (g_seen.lock != nullptr) {
        // The try comes from the thread that runs the service. A plain lock here would hang when
        // the service already holds the mutex, whereas the try returns EBUSY at once.
        const int rc = pthread_mutex_trylock(g_seen.lock);
        g_seen.locked = rc == EBUSY ? 1 : 0;
        // A try that succeeds has taken the mutex, so it is given back; otherwise the next service
        // call would block on it.
        if (rc == 0) pthread_mutex_unlock(g_seen.lock);
    }
    g_seen.env->ticks->current = nullptr;
    // info_cb has no action argument and passes null.
    if (useraction != nullptr) *useraction = g_seen.action;
    return g_seen.result;
}

// Serves the user cut, lazy constraint and solve slots, which share this signature.
int cut_cb(ZLMCENVptr, void*, int wherefrom, void*, int* a) { return note(wherefrom, a); }
// Rejects every candidate by writing 0 to feas, whatever result and action note hands back.
int inc_cb(ZLMCENVptr, void*, int wherefrom, void*, double, double*, int* feas, int* a) {
    *feas = 0;
    return note(wherefrom, a);
}
// Names index 7 on every call. Under the default action the services still expect status 0, so the
// index matters once the action is ZLM_CALLBACK_SET.
int node_cb(ZLMCENVptr, void*, int wherefrom, void*, ZLMCNT* index, int* a) {
    *index = 7;
    return note(wherefrom, a);
}
int branch_cb(ZLMCENVptr, void*, int wherefrom, void*, int, ZLMDIM, int, ZLMDIM, ZLMDIM const*, ZLMDIM const*,
              char const*, double const*, double const*, int* a) {
    return note(wherefrom, a);
}
int info_cb(ZLMCENVptr, void*, int wherefrom, void*) { return note(wherefrom, nullptr); }

// Puts a mutex of its own in place of the environment's shared one, so that note can probe the
// very lock the services take.
class CallbackCalls : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        pthread_mutex_init(&mutex_, nullptr);
        e_ = raw_env();
        saved_mutex_ = e_->shared_mutex;
        e_->shared_mutex = &mutex_;
        g_seen = seen{};
        g_seen.lock = &mutex_;
        g_seen.env = e_;
        // The context is all zero except for env; the services are called without a search behind
        // them.
        std::memset(&ctx_, 0, sizeof ctx_);
        ctx_.env = e_;
    }
    void TearDown() override {
        // The environment gets its own mutex back before mutex_ is destroyed, so it never points
        // at a dead lock.
        e_->shared_mutex = saved_mutex_;
        pthread_mutex_destroy(&mutex_);
        MipTest::TearDown();
    }
    // The cast drops the signature, so fn must match the slot in which. A null fn clears the slot.
    void set(int which, void* fn) { lim_set_mip_control_callback(e_, which, reinterpret_cast<cb_any_fn>(fn), nullptr); }
    // Calls the service of one callback slot the way the search does.
    int call(int which, int wherefrom, int* extra = nullptr) {
        // The meaning of extra depends on the slot: the cut loop's abort flag, the incumbent's
        // feasibility or the node's changed flag. Solve and branch ignore it. Solve, node and
        // branch do not take wherefrom either, so for them the code the callback sees comes from
        // the service itself.
        switch (which) {
        case kCbUserCut:
        case kCbLazyConstraint: {
            std::int64_t added = 0, local = 0, nnz = 0;
            return cb_call_cut(e_, wherefrom, &ctx_, &added, &local, &nnz, extra);
        }
        case kCbSolve: {
            int solved = 0;
            std::int64_t its = 0;
            return cb_call_solve(e_, &ctx_, &its, &solved);
        }
        case kCbIncumbent: {
            double x[4] = {1, 2, 3, 4};
            return cb_call_incumbent(e_, &ctx_, wherefrom, x, extra, 10.0);
        }
        case kCbNode: return cb_call_node(e_, nullptr, &ctx_, nullptr, 4, extra);
        case kCbBranch: {
            int count = 2;
            return cb_call_branch(e_, &ctx_, nullptr, 2, &count);
        }
        default: return -1;
        }
    }
    zlmenv* e_ = nullptr;
    pthread_mutex_t mutex_;
    pthread_mutex_t* saved_mutex_ = nullptr;
    callback_context ctx_;
};

// A slot, a callback of the matching signature and the where-from code that callback should see. A
// slot appears twice when it is raised from two places.
struct service_case {
    int which;
    void* fn;
    int wherefrom;
};

const std::vector<service_case>& services() {
    static const std::vector<service_case> all = {
        {kCbUserCut, reinterpret_cast<void*>(&cut_cb), ZLM_CALLBACK_MIP_CUT_LOOP},
        {kCbUserCut, reinterpret_cast<void*>(&cut_cb), ZLM_CALLBACK_MIP_CUT_LAST},
        {kCbLazyConstraint, reinterpret_cast<void*>(&cut_cb), ZLM_CALLBACK_MIP_CUT_FEAS},
        {kCbLazyConstraint, reinterpret_cast<void*>(&cut_cb), ZLM_CALLBACK_MIP_CUT_UNBD},
        {kCbSolve, reinterpret_cast<void*>(&cut_cb), ZLM_CALLBACK_MIP_SOLVE},
        {kCbIncumbent, reinterpret_cast<void*>(&inc_cb), ZLM_CALLBACK_MIP_INCUMBENT_NODESOLN},
        {kCbNode, reinterpret_cast<void*>(&node_cb), ZLM_CALLBACK_MIP_NODE},
        {kCbBranch, reinterpret_cast<void*>(&branch_cb), ZLM_CALLBACK_MIP_BRANCH},
    };
    return all;
}

TEST_F(CallbackCalls, UnsetCallbacksAreNotCalled) {
    for (const service_case& c : services()) {
        EXPECT_EQ(call(c.which, c.wherefrom), 0) << c.wherefrom;
    }
    // Both flags are 1, so the missing callback is the reason nothing runs.
    EXPECT_EQ(cb_call_mip_info(e_, &ctx_, nullptr, ZLM_CALLBACK_MIP, 1, 1), 0);
    EXPECT_EQ(g_seen.calls, 0);
}

TEST_F(CallbackCalls, ResultsAndActionsMapOntoStatuses) {
    // A known error code such as ZLMERR_NO_MEMORY comes back unchanged, while the results 5 and -1
    // both become ZLMERR_CALLBACK. With result 0 the action decides: fail gives
    // ZLMMIP_ABORT_INFEAS, and the unknown action 7 gives ZLMERR_CALLBACK.
    struct outcome {
        int result;
        int action;
        int expected;
    };
    const outcome outcomes[] = {
        {0, ZLM_CALLBACK_DEFAULT, 0},
        {ZLMERR_NO_MEMORY, ZLM_CALLBACK_DEFAULT, ZLMERR_NO_MEMORY},
        {5, ZLM_CALLBACK_DEFAULT, ZLMERR_CALLBACK},
        {-1, ZLM_CALLBACK_DEFAULT, ZLMERR_CALLBACK},
        {0, ZLM_CALLBACK_FAIL, ZLMMIP_ABORT_INFEAS},
        {0, 7, ZLMERR_CALLBACK},
    };
    for (const service_case& c : services()) {
        set(c.which, c.fn);
        for (const outcome& o : outcomes) {
            g_seen.calls = 0;
            g_seen.result = o.result;
            g_seen.action = o.action;
            g_seen.locked = 0;
            // note sets this pointer to null, so the comparison after the call holds when the
            // service has put it back, on the failing outcomes too.
            detclock* before = e_->ticks->current;
            int extra = 0;
            EXPECT_EQ(call(c.which, c.wherefrom, &extra), o.expected)
                << "wherefrom " << c.wherefrom << " result " << o.result << " action " << o.action;
            EXPECT_EQ(g_seen.calls, 1);
            EXPECT_EQ(g_seen.wherefrom, c.wherefrom);
            EXPECT_EQ(g_seen.locked, 1) << c.wherefrom;
            EXPECT_EQ(e_->ticks->current, before);
        }
        set(c.which, nullptr);
    }
}

TEST_F(CallbackCalls, CutLoopAbortStopsUserCutsAndFailsLazyConstraints) {
    g_seen.action = ZLM_CALLBACK_ABORT_CUT_LOOP;
    set(kCbUserCut, reinterpret_cast<void*>(&cut_cb));
    set(kCbLazyConstraint, reinterpret_cast<void*>(&cut_cb));
    int abort_loop = 0;
    // For user cuts the abort is no error: the status stays 0 and the flag goes from 0 to 1.
    EXPECT_EQ(call(kCbUserCut, ZLM_CALLBACK_MIP_CUT_LOOP, &abort_loop), 0);
    EXPECT_EQ(abort_loop, 1);
    EXPECT_EQ(call(kCbLazyConstraint, ZLM_CALLBACK_MIP_CUT_FEAS, &abort_loop), ZLMERR_CALLBACK);
    // Outside the cut loop the action is not one the callback may take.
    set(kCbSolve, reinterpret_cast<void*>(&cut_cb));
    EXPECT_EQ(call(kCbSolve, ZLM_CALLBACK_MIP_SOLVE), ZLMERR_CALLBACK);
}

TEST_F(CallbackCalls, IncumbentRejectionAndNodeIndexRange) {
    set(kCbIncumbent, reinterpret_cast<void*>(&inc_cb));
    // Starts at 1 so that the 0 read afterwards must come from the callback. The rejection itself
    // still returns status 0.
    int feasible = 1;
    EXPECT_EQ(call(kCbIncumbent, ZLM_CALLBACK_MIP_INCUMBENT_HEURSOLN, &feasible), 0);
    EXPECT_EQ(feasible, 0);
    EXPECT_EQ(g_seen.wherefrom, ZLM_CALLBACK_MIP_INCUMBENT_HEURSOLN);

    // The node callback answers index 7 with nothing queued: out of range.
    set(kCbNode, reinterpret_cast<void*>(&node_cb));
    g_seen.action = ZLM_CALLBACK_SET;
    // Starts at 1 to show that the service clears it even when it refuses the index.
    int changed = 1;
    EXPECT_EQ(call(kCbNode, ZLM_CALLBACK_MIP_NODE, &changed), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(changed, 0);
}

TEST_F(CallbackCalls, InformationalCallbacksInOrderAndStopOnNonzero) {
    lim_set_mip_callback(e_, reinterpret_cast<cb_any_fn>(&info_cb), nullptr);
    EXPECT_EQ(cb_call_mip_info(e_, &ctx_, nullptr, ZLM_CALLBACK_MIP, 1, 0), 0);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.locked, 1);
    // Without the first flag the MIP informational callback is skipped.
    EXPECT_EQ(cb_call_mip_info(e_, &ctx_, nullptr, ZLM_CALLBACK_MIP, 0, 1), 0);
    EXPECT_EQ(g_seen.calls, 1);
    g_seen.result = 1;
    // The result 1 comes back as it is, not turned into ZLMERR_CALLBACK as for the control
    // callbacks. The count goes from 1 to 2, so the callback ran once more.
    EXPECT_EQ(cb_call_mip_info(e_, &ctx_, nullptr, ZLM_CALLBACK_MIP, 1, 1), 1);
    EXPECT_EQ(g_seen.calls, 2);
    lim_set_mip_callback(e_, nullptr, nullptr);
}

}  // namespace
}  // namespace zelmo::miptest
