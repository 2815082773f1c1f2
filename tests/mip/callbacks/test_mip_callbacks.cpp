// MIP control callbacks: each setter and getter in the three widths, the
// 32-bit node and delete-node adapters, and what a change of the
// delete-node callback releases.
#include <climits>

#include "mip/mip.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "mip/mip_fixture.hpp"
#include "runtime/callbacks.hpp"

namespace zelmo::miptest {
namespace {

// Serves both the branch slot and the branch-no-solution slot. The tests register it and compare
// its address, and no test here runs a search that would call it.
int branch_cb(ZLMCENVptr, void*, int, void*, int, ZLMDIM, int, ZLMDIM, ZLMDIM const*, ZLMDIM const*, char const*,
              double const*, double const*, int*) {
    return 0;
}
// One function fills the lazy, user-cut and solve slots. Between the lazy and user-cut getters,
// which share an output type, only the handle (&h2 against &h1) shows which slot was read.
int cut_cb(ZLMCENVptr, void*, int, void*, int*) { return 0; }
int heur_cb(ZLMCENVptr, void*, int, void*, double*, double*, int*, int*) { return 0; }
int inc_cb(ZLMCENVptr, void*, int, void*, double, double*, int*, int*) { return 0; }

// index_in records what arrived through the adapter; answer and result are set by the test and
// decide what the callback writes back and returns.
struct node_seen {
    int calls = 0;
    int index_in = 0;
    int answer = 0;
    int result = 0;
};
// The answer is written even when result is nonzero, which lets the test tell whether the adapter
// drops the index of a failed call.
int node32_cb(ZLMCENVptr, void*, int wherefrom, void* handle, int* nodeindex, int*) {
    auto* s = static_cast<node_seen*>(handle);
    ++s->calls;
    s->index_in = *nodeindex;
    *nodeindex = s->answer;
    // A wherefrom other than the node code gives -1, so the 0 and 3 expected below also show that
    // the adapter passes wherefrom on unchanged.
    return wherefrom == ZLM_CALLBACK_MIP_NODE ? s->result : -1;
}
int node64_cb(ZLMCENVptr, void*, int, void*, ZLMCNT*, int*) { return 0; }

// The last call's arguments and a running count; the count tells a suppressed call from one that
// repeats the same values.
struct delete_seen {
    int calls = 0;
    int seq = 0;
    void* node = nullptr;
};
void delete32_cb(ZLMCENVptr, int, void* handle, int seqnum, void* node) {
    auto* s = static_cast<delete_seen*>(handle);
    ++s->calls;
    s->seq = seqnum;
    s->node = node;
}
void delete64_cb(ZLMCENVptr, int, void*, ZLMCNT, void*) {}

using MipCallbacks = MipTest;

// Branch, lazy and heuristic functions are set through one width and read through another, so all
// widths must share one slot per callback.
TEST_F(MipCallbacks, PlainCallbacksInEveryWidth) {
    // The values are never read; the three variables only supply distinct addresses to use as
    // handles.
    int h1 = 0, h2 = 0, h3 = 0;
    ASSERT_EQ(ZLMsetbranchcallbackfunc(env_, branch_cb, &h1), 0);
    ASSERT_EQ(ZLMSsetlazyconstraintcallbackfunc(env_, cut_cb, &h2), 0);
    ASSERT_EQ(ZLMLsetheuristiccallbackfunc(env_, heur_cb, &h3), 0);
    ASSERT_EQ(ZLMsetincumbentcallbackfunc(env_, inc_cb, nullptr), 0);
    ASSERT_EQ(ZLMsetusercutcallbackfunc(env_, cut_cb, &h1), 0);
    ASSERT_EQ(ZLMsetsolvecallbackfunc(env_, cut_cb, &h2), 0);
    ASSERT_EQ(ZLMsetbranchnosolncallbackfunc(env_, branch_cb, &h3), 0);
    ZLMX_CALLBACK_BRANCH* b = nullptr;
    ZLMX_CALLBACK_CUT* c = nullptr;
    ZLMX_CALLBACK_HEURISTIC* h = nullptr;
    ZLMX_CALLBACK_INCUMBENT* i = nullptr;
    ZLMX_CALLBACK_SOLVE* s = nullptr;
    void* handle = nullptr;
    EXPECT_EQ(ZLMLgetbranchcallbackfunc(env_, &b, &handle), 0);
    EXPECT_EQ(b, branch_cb);
    EXPECT_EQ(handle, &h1);
    EXPECT_EQ(ZLMgetlazyconstraintcallbackfunc(env_, &c, &handle), 0);
    EXPECT_EQ(c, cut_cb);
    EXPECT_EQ(handle, &h2);
    EXPECT_EQ(ZLMSgetheuristiccallbackfunc(env_, &h, &handle), 0);
    EXPECT_EQ(h, heur_cb);
    EXPECT_EQ(ZLMgetincumbentcallbackfunc(env_, &i, &handle), 0);
    EXPECT_EQ(i, inc_cb);
    // The handle was non-null after an earlier getter, so NULL here shows that a null handle is
    // written out and not skipped.
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ZLMgetusercutcallbackfunc(env_, &c, &handle), 0);
    EXPECT_EQ(handle, &h1);
    EXPECT_EQ(ZLMgetsolvecallbackfunc(env_, &s, &handle), 0);
    EXPECT_EQ(s, cut_cb);
    EXPECT_EQ(ZLMgetbranchnosolncallbackfunc(env_, &b, &handle), 0);
    // The function is the same branch_cb the branch slot holds, so the handle, &h3 and not &h1, is
    // what proves the two slots are separate.
    EXPECT_EQ(handle, &h3);
    // A control callback makes a MIP single-threaded by default; the search
    // controls copy the functions.
    EXPECT_EQ(cb_mip_single_thread_callbacks(raw_env()), 1);
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "IIII"), 0);
    // The extension comes first because the controls hang from raw()->mip, which the checks below
    // dereference.
    ASSERT_EQ(mip_ext_create(raw_env(), raw()), 0);
    ASSERT_EQ(mip_controls_create(raw_env(), raw()), 0);
    EXPECT_EQ(reinterpret_cast<void*>(raw()->mip->controls->cb.heuristic), reinterpret_cast<void*>(heur_cb));
    EXPECT_EQ(reinterpret_cast<void*>(raw()->mip->controls->cb.branch), reinterpret_cast<void*>(branch_cb));
    EXPECT_EQ(raw()->mip->controls->search_threads, 1);
    // Failures of the environment check: outputs NULL, code unprinted.
    b = branch_cb;
    // Both outputs start non-null, so the NULLs below must have been written by the failing
    // getter.
    handle = &h1;
    EXPECT_EQ(ZLMgetbranchcallbackfunc(nullptr, &b, &handle), 1002);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ZLMsetbranchcallbackfunc(nullptr, branch_cb, nullptr), 1002);
    EXPECT_EQ(errors_, "");
    ASSERT_EQ(ZLMsetbranchcallbackfunc(env_, nullptr, nullptr), 0);
    // An empty slot is no error: the getter answers 0 and reports a null function.
    EXPECT_EQ(ZLMgetbranchcallbackfunc(env_, &b, &handle), 0);
    EXPECT_EQ(b, nullptr);
}

// A 32-bit install fills two pairs in the registry: the caller's own function and handle in
// node32, and the adapter with its handle in the mip_control slot.
TEST_F(MipCallbacks, NodeAdapterOfThe32BitWidth) {
    node_seen seen;
    ASSERT_EQ(ZLMsetnodecallbackfunc(env_, node32_cb, &seen), 0);
    ZLMX_CALLBACK_NODE32* f32 = nullptr;
    ZLMX_CALLBACK_NODE* f64 = nullptr;
    void* handle = nullptr;
    ASSERT_EQ(ZLMgetnodecallbackfunc(env_, &f32, &handle), 0);
    EXPECT_EQ(f32, node32_cb);
    EXPECT_EQ(handle, &seen);
    // The wide getter sees the adapter and a handle inside the registry.
    ASSERT_EQ(ZLMLgetnodecallbackfunc(env_, &f64, &handle), 0);
    ASSERT_NE(f64, nullptr);
    EXPECT_NE(reinterpret_cast<void*>(f64), reinterpret_cast<void*>(node32_cb));
    // The adapter takes this handle, not &seen, to find the caller's pair; the direct calls below
    // must therefore pass on what the wide getter returned.
    EXPECT_NE(handle, &seen);
    // Through the adapter: the index goes in as an int and comes back only
    // when the caller's function succeeds.
    ZLMCNT index = 41;
    int action = 0;
    seen.answer = 7;
    EXPECT_EQ(f64(env_, nullptr, ZLM_CALLBACK_MIP_NODE, handle, &index, &action), 0);
    EXPECT_EQ(seen.index_in, 41);
    EXPECT_EQ(index, 7);
    seen.answer = -5;
    seen.result = 3;
    // The callback writes -5 into its int and returns 3; the adapter hands back the 3 and leaves
    // index at the 7 of the call before.
    EXPECT_EQ(f64(env_, nullptr, ZLM_CALLBACK_MIP_NODE, handle, &index, &action), 3);
    EXPECT_EQ(index, 7);
    seen.result = 0;
    // The same answer with result 0 now gets through, and the negative index keeps its sign when
    // widened.
    EXPECT_EQ(f64(env_, nullptr, ZLM_CALLBACK_MIP_NODE, handle, &index, &action), 0);
    EXPECT_EQ(index, -5);
    // The 64-bit setter replaces it; the 32-bit getter then answers NULL.
    ASSERT_EQ(ZLMSsetnodecallbackfunc(env_, node64_cb, &seen), 0);
    ASSERT_EQ(ZLMgetnodecallbackfunc(env_, &f32, &handle), 0);
    EXPECT_EQ(f32, nullptr);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(ZLMSgetnodecallbackfunc(env_, &f64, &handle), 0);
    EXPECT_EQ(f64, node64_cb);
    // NULL through the 32-bit entry clears all four fields.
    ASSERT_EQ(ZLMsetnodecallbackfunc(env_, node32_cb, &seen), 0);
    // The non-null handle is passed on purpose: with a null function it must not be stored either.
    ASSERT_EQ(ZLMsetnodecallbackfunc(env_, nullptr, &seen), 0);
    // Read straight from the registry, since a getter shows only one of the two pairs.
    const cb_registry* r = raw_env()->callbacks;
    EXPECT_EQ(r->mip_control[kCbNode].fn, nullptr);
    EXPECT_EQ(r->mip_control[kCbNode].handle, nullptr);
    EXPECT_EQ(r->node32.fn, nullptr);
    EXPECT_EQ(r->node32.handle, nullptr);
}

TEST_F(MipCallbacks, DeleteNodeAdapterNarrowsOrReportsOverflow) {
    delete_seen seen;
    ASSERT_EQ(ZLMsetdeletenodecallbackfunc(env_, delete32_cb, &seen), 0);
    int node_handle = 0;
    cb_call_deletenode(raw_env(), 12345, &node_handle);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.seq, 12345);
    EXPECT_EQ(seen.node, &node_handle);
    // Sequence number -1 is never handed on.
    cb_call_deletenode(raw_env(), -1, &node_handle);
    EXPECT_EQ(seen.calls, 1);
    // Emptied so that the 1810 looked for below can only come from the next call.
    errors_.clear();
    // The cast comes before the addition, as INT_MAX + 1 would overflow in int. The result,
    // 2147483648, is the first sequence number that an int cannot hold.
    cb_call_deletenode(raw_env(), static_cast<std::int64_t>(INT_MAX) + 1, &node_handle);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_NE(errors_.find("1810"), std::string::npos) << errors_;
    // The largest value that fits is still delivered, and the count going from 1 to 2 shows that
    // the overflow left the callback installed.
    cb_call_deletenode(raw_env(), INT_MAX, &node_handle);
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.seq, INT_MAX);

    ZLMX_CALLBACK_DELETENODE32* f32 = nullptr;
    ZLMX_CALLBACK_DELETENODE* f64 = nullptr;
    void* handle = nullptr;
    ASSERT_EQ(ZLMgetdeletenodecallbackfunc(env_, &f32, &handle), 0);
    EXPECT_EQ(f32, delete32_cb);
    EXPECT_EQ(handle, &seen);
    ASSERT_EQ(ZLMLsetdeletenodecallbackfunc(env_, delete64_cb, nullptr), 0);
    ASSERT_EQ(ZLMgetdeletenodecallbackfunc(env_, &f32, &handle), 0);
    EXPECT_EQ(f32, nullptr);
    ASSERT_EQ(ZLMLgetdeletenodecallbackfunc(env_, &f64, &handle), 0);
    EXPECT_EQ(f64, delete64_cb);
    // The 32-bit setter with NULL also removes a function that was installed through a wide entry.
    ASSERT_EQ(ZLMsetdeletenodecallbackfunc(env_, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMSgetdeletenodecallbackfunc(env_, &f64, &handle), 0);
    EXPECT_EQ(f64, nullptr);
}

// A solve state is kept while the delete-node pair stays the same and
// released when either half changes, so no node outlives its callback.
TEST_F(MipCallbacks, DeleteNodeChangeReleasesTheSolveStates) {
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "IIII"), 0);
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    ASSERT_EQ(mip_ext_create(raw_env(), raw()), 0);
    // Creates a state only when there is none, so a state kept by one row is carried into the
    // next.
    auto make_state = [&] {
        if (raw()->mip->solve_state == nullptr) { ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0); }
    };
    delete_seen a, b;
    // fn32 is used when wide is false and fn when it is true; released is whether the solve state
    // must be gone after the call.
    struct change {
        const char* name;
        bool wide;
        ZLMX_CALLBACK_DELETENODE32* fn32;
        ZLMX_CALLBACK_DELETENODE* fn;
        void* handle;
        bool released;
    };
    // The rows depend on their order, each being judged against the pair the row before left. In
    // the third, delete32_cb stays while the handle goes from &a to &b, so the state is released.
    const change changes[] = {
        {"first pair", false, delete32_cb, nullptr, &a, true},
        {"the same pair again", false, delete32_cb, nullptr, &a, false},
        {"another handle", false, delete32_cb, nullptr, &b, true},
        {"a wide function", true, nullptr, delete64_cb, &b, true},
        {"the same wide pair", true, nullptr, delete64_cb, &b, false},
        {"the wide function uninstalled", true, nullptr, nullptr, &b, true},
        {"NULL kept", true, nullptr, nullptr, &b, false},
    };
    for (const change& c : changes) {
        make_state();
        // A failed assertion inside the lambda leaves only the lambda, so the state is checked
        // again here before the row is run.
        ASSERT_NE(raw()->mip->solve_state, nullptr);
        if (c.wide)
            ASSERT_EQ(ZLMSsetdeletenodecallbackfunc(env_, c.fn, c.handle), 0) << c.name;
        else
            ASSERT_EQ(ZLMsetdeletenodecallbackfunc(env_, c.fn32, c.handle), 0) << c.name;
        EXPECT_EQ(raw()->mip->solve_state == nullptr, c.released) << c.name;
    }
}

}  // namespace
}  // namespace zelmo::miptest

namespace zelmo::miptest {
namespace {

// Inside an informational callback the counts still answer, the callback
// getters answer 1804 with NULL outputs, and nothing may change.
TEST_F(MipCallbacks, InsideAnInformationalCallback) {
    // Two general integers, one binary and one continuous column; the count of 2 below shows that
    // ZLMgetnumint leaves the binary out.
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "IIBC"), 0);
    int h = 0;
    ASSERT_EQ(ZLMsetsolvecallbackfunc(env_, cut_cb, &h), 0);
    // The mode is set by hand to stand for being inside the callback, so no search is needed.
    raw_env()->call_mode = kCallInfoCallback;
    EXPECT_EQ(ZLMgetnumint(env_, lp_), 2);
    EXPECT_EQ(ZLMgetnumbin(env_, lp_), 1);
    EXPECT_EQ(ZLMgetnumsos(env_, lp_), 0);
    ZLMX_CALLBACK_SOLVE* f = cut_cb;
    void* handle = &h;
    EXPECT_EQ(ZLMgetsolvecallbackfunc(env_, &f, &handle), 1804);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ZLMsetsolvecallbackfunc(env_, nullptr, nullptr), 1804);
    const int j = 0;
    // Had it been accepted, column 0 would turn continuous and types() below would read "CIBC".
    EXPECT_EQ(ZLMchgctype(env_, lp_, 1, &j, "C"), 1804);
    // Normal mode must return before the getter below, which would otherwise answer 1804 again.
    // Finding cut_cb then proves that the refused setter changed nothing.
    raw_env()->call_mode = kCallNormal;
    EXPECT_EQ(types(), "IIBC");
    EXPECT_EQ(ZLMgetsolvecallbackfunc(env_, &f, &handle), 0);
    EXPECT_EQ(f, cut_cb);
}

int info_cb(ZLMCENVptr, void*, int, void*) { return 0; }

// The MIP and informational callbacks: their own slots in every width, a
// NULL output skipped, refusals unprinted, and an informational function
// that brings a worker-mode environment back into the callbacks.
TEST_F(MipCallbacks, MipAndInformationalCallbacks) {
    using set_fn = int (*)(ZLMENVptr, ZLMX_CALLBACK*, void*);
    using get_fn = int (*)(ZLMCENVptr, ZLMX_CALLBACK**, void**);
    struct kind {
        set_fn set;
        get_fn get;
    };
    // Two slots in three widths; each row pairs a setter with the getter of its own width.
    const kind kinds[] = {
        {ZLMsetmipcallbackfunc, ZLMgetmipcallbackfunc},   {ZLMSsetmipcallbackfunc, ZLMSgetmipcallbackfunc},
        {ZLMLsetmipcallbackfunc, ZLMLgetmipcallbackfunc}, {ZLMsetinfocallbackfunc, ZLMgetinfocallbackfunc},
        {ZLMSsetinfocallbackfunc, ZLMSgetinfocallbackfunc}, {ZLMLsetinfocallbackfunc, ZLMLgetinfocallbackfunc},
    };
    int h = 0;
    for (const kind& k : kinds) {
        ASSERT_EQ(k.set(env_, info_cb, &h), 0);
        ZLMX_CALLBACK* f = nullptr;
        void* handle = nullptr;
        EXPECT_EQ(k.get(env_, &f, &handle), 0);
        EXPECT_EQ(f, info_cb);
        EXPECT_EQ(handle, &h);
        // Reset so that &h in the next check must come from the call that skips the function
        // output.
        handle = nullptr;
        EXPECT_EQ(k.get(env_, nullptr, &handle), 0);
        EXPECT_EQ(handle, &h);
        // Cleared after each row; otherwise a setter that stored nothing could pass on what the
        // previous width left in the same slot.
        ASSERT_EQ(k.set(env_, nullptr, &h), 0);
        EXPECT_EQ(k.get(env_, &f, nullptr), 0);
        EXPECT_EQ(f, nullptr);
    }
    // The MIP slot is not the informational one.
    ASSERT_EQ(ZLMsetmipcallbackfunc(env_, info_cb, nullptr), 0);
    // Starts non-null, so the NULL below is the getter's own answer for the empty informational
    // slot.
    ZLMX_CALLBACK* f = info_cb;
    void* handle = &h;
    EXPECT_EQ(ZLMgetinfocallbackfunc(env_, &f, &handle), 0);
    EXPECT_EQ(f, nullptr);

    raw_env()->call_mode = kCallInfoCallback;
    EXPECT_EQ(ZLMsetmipcallbackfunc(env_, nullptr, nullptr), ZLMERR_IN_INFOCALLBACK);
    f = info_cb;
    EXPECT_EQ(ZLMSgetmipcallbackfunc(env_, &f, &handle), ZLMERR_IN_INFOCALLBACK);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(errors_, "");
    raw_env()->call_mode = kCallWorkerCleared;
    ASSERT_EQ(ZLMsetinfocallbackfunc(env_, info_cb, nullptr), 0);
    EXPECT_EQ(raw_env()->call_mode, kCallNormal);
    EXPECT_EQ(ZLMgetmipcallbackfunc(env_, &f, nullptr), 0);
    // The MIP function is still the one set before the refused NULL, so the refusal left its slot
    // untouched.
    EXPECT_EQ(f, info_cb);
}

}  // namespace
}  // namespace zelmo::miptest
