// How the search raises the control callbacks and acts on what they return:
// the result protocol, the throttled informational calls of probing and cut
// rounds, the node callback's choice of the next node, the branch
// callback's view and its own children, and the heuristic callback, whose
// changes to the node relaxation are undone.
#include <algorithm>
#include <vector>

#include "callback_fixture.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/search/nodes/node_buffer.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::miptest {
namespace {

// What the recording callbacks answer and note.
struct script {
    // Return value handed to the search. The cases below expect 5 to come back as ZLMERR_CALLBACK
    // and 1001 to come back as 1001 itself.
    int result = 0;
    // Stored through the action pointer where the callback has one. The informational callback has
    // none, so this value plays no part there.
    int action = ZLM_CALLBACK_DEFAULT;
    // Goes up by one for each callback run. One test also adds 100 from inside act for each
    // refused child, so 101 reads as one call and one refusal.
    int calls = 0;
    ZLMCNT node_index = -1;  // the node callback's choice (-1: leave it)
    // Makes the callback turn the node relaxation into a MILP, which the solve call must notice
    // and answer with ZLMERR_CALLBACK.
    bool change_type = false;
    // Extra work done inside the callback, after any retyping and before the action is stored. It
    // often captures locals of the running test by reference, so it must not outlive that test.
    std::function<void(ZLMCENVptr, void*, int)> act;
    // The branch callback's view.
    int nodecnt = -1;
    // Copies of the bound arrays passed to the branch callback, kept so the test can compare them
    // once the call is over.
    std::vector<ZLMDIM> indices;
    std::vector<char> lu;
    std::vector<double> bd;
};
// The callbacks are plain functions registered with a null user handle, so they find their
// instructions and leave their notes in this one global. SetUp puts it back to its defaults before
// each test.
script g;

// Shared body of the recording callbacks: it counts the call, retypes the relaxation if asked,
// runs act, then stores the action and returns the result. Since act runs before the action is
// read from g, act could still change the answer.
int answer(ZLMCENVptr env, void* cbdata, int wherefrom, int* action) {
    ++g.calls;
    if (g.change_type) {
        ZLMLPptr nodelp = nullptr;
        ZLMgetcallbacknodelp(env, cbdata, wherefrom, &nodelp);
        if (nodelp != nullptr) ZLMchgprobtype(env, nodelp, ZLMPROB_MILP);
    }
    if (g.act) g.act(env, cbdata, wherefrom);
    // info_cb passes a null action, because informational callbacks answer with their return value
    // alone.
    if (action != nullptr) *action = g.action;
    return g.result;
}

int cut_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void*, int* action) {
    return answer(env, cbdata, wherefrom, action);
}
int solve_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void*, int* action) {
    return answer(env, cbdata, wherefrom, action);
}
int info_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void*) { return answer(env, cbdata, wherefrom, nullptr); }
int node_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void*, ZLMCNT* index, int* action) {
    // With node_index at -1 the caller's preset index stays as it was. Otherwise the choice is
    // written even if g.action is not ZLM_CALLBACK_SET.
    if (g.node_index >= 0) *index = g.node_index;
    return answer(env, cbdata, wherefrom, action);
}
// Notes the view before answering, so what is recorded is the proposal and not anything act
// creates. The bounds of all children arrive in one flat list: two children with one bound each
// give bdcnt 2, for example indices {0, 0}, lu {'U', 'L'} and bd {2, 3}.
int branch_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void*, int, ZLMDIM, int nodecnt, ZLMDIM bdcnt,
              ZLMDIM const*, ZLMDIM const* indices, char const* lu, double const* bd, double const*, int* action) {
    g.nodecnt = nodecnt;
    g.indices.assign(indices, indices + bdcnt);
    g.lu.assign(lu, lu + bdcnt);
    g.bd.assign(bd, bd + bdcnt);
    return answer(env, cbdata, wherefrom, action);
}
int heuristic_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void*, double* obj, double* x, int* check,
                 int* action) {
    // Moves a bound of the node relaxation and offers x0 = 2 with the rest
    // at their lower bounds (objective 1*2 + 2 + 3 + 4 = 11).
    ZLMLPptr nodelp = nullptr;
    ZLMgetcallbacknodelp(env, cbdata, wherefrom, &nodelp);
    // The lower bound of x3 goes up to 5 while the offered point below keeps x3 = 1. The test
    // expects that point to be accepted all the same, so the moved bound must not count against
    // it.
    const int j = 3;
    const char u = 'L';
    const double five = 5;
    ZLMchgbds(env, nodelp, 1, &j, &u, &five);
    x[0] = 2;
    x[1] = x[2] = x[3] = 1;
    *obj = 11;
    *check = 1;
    // The test pairs this with ZLM_CALLBACK_SET in g.action, which tells the caller that x and obj
    // hold a solution.
    return answer(env, cbdata, wherefrom, action);
}

// Adds registration of callbacks and a pair of proposed children to the common fixture. The tests
// then call the cb_call_ functions directly instead of running a whole search.
class CallbackInvocation : public CallbackFixture {
protected:
    // The script is reset here because g is a global and would otherwise carry answers, counts and
    // captured references over from the test before.
    void SetUp() override {
        CallbackFixture::SetUp();
        g = script{};
    }
    void TearDown() override {
        // Registrations are cleared while the environment still exists, so this has to come before
        // the base class tears it down.
        for (int which : {kCbUserCut, kCbLazyConstraint, kCbSolve, kCbNode, kCbBranch, kCbBranchNoSolution,
                          kCbHeuristic})
            lim_set_mip_control_callback(e_, which, nullptr, nullptr);
        lim_set_info_callback(e_, nullptr, nullptr);
        CallbackFixture::TearDown();
    }
    // Puts the function in two places: the environment's registration and the search_callbacks
    // held by the controls. A code without a case in the switch, such as kCbBranchNoSolution,
    // reaches the environment only.
    void set(int which, void* fn) {
        lim_set_mip_control_callback(e_, which, reinterpret_cast<cb_any_fn>(fn), nullptr);
        search_callbacks& cb = controls()->cb;
        // The slots hold one generic function type. A function pointer may be cast to another type
        // and back, but it has to be called through its real signature.
        auto f = reinterpret_cast<void (*)()>(fn);
        switch (which) {
        case kCbUserCut: cb.usercut = f; break;
        case kCbLazyConstraint: cb.lazy = f; break;
        case kCbSolve: cb.solve = f; break;
        case kCbNode: cb.node = f; break;
        case kCbBranch: cb.branch = f; break;
        case kCbHeuristic: cb.heuristic = f; break;
        default: break;
        }
    }
    // The proposed children of x0 at 2.5: down ('U' 2) and up ('L' 3).
    void two_children() {
        // An ASSERT that fails here leaves this helper only; the calling test goes on.
        ASSERT_EQ(branch_child_grow(e_, &proposed_, &proposed_capacity_, 2), 0);
        // No bound list is given. The bounds seen by the callback follow from the kind, the column
        // 0 and the value 2.5: 'D' rounds down to an upper bound of 2, 'U' rounds up to a lower
        // bound of 3.
        branch_child_set(e_, branch_child_at(proposed_, 0), 'D', 0, -1, 51, 2.5, 3.0, 0.0);
        branch_child_set(e_, branch_child_at(proposed_, 1), 'U', 0, -1, 52, 2.5, 3.0, 0.0);
        // Both are 6 so that a child created with estimate 7 can be told apart: its own estimate
        // must stay 7 while the bound it inherits is 6.
        controls()->node_estimate = 6.0;
        controls()->node_objective = 6.0;
    }
};

// ---------------------------------------------------------------- protocol

TEST_F(CallbackInvocation, ResultsActionsAndTamperingMapOntoStatuses) {
    set(kCbUserCut, reinterpret_cast<void*>(&cut_cb));
    set(kCbLazyConstraint, reinterpret_cast<void*>(&cut_cb));
    set(kCbSolve, reinterpret_cast<void*>(&solve_cb));
    // The counts are thrown away here, since these cases look at the status alone.
    auto cut = [&](int wherefrom) {
        std::int64_t added = 0, local = 0, nnz = 0;
        int abort_loop = 0;
        return cb_call_cut(e_, wherefrom, &ctx_, &added, &local, &nnz, &abort_loop);
    };
    // cb_call_solve takes no wherefrom, so the parameter exists only to give both lambdas the
    // signature the table needs.
    auto solve = [&](int) {
        std::int64_t its = 0;
        int solved = 0;
        return cb_call_solve(e_, &ctx_, &its, &solved);
    };
    struct protocol_case {
        const char* name;
        std::function<int(int)> call;
        int wherefrom;
        int result;
        int action;
        bool incumbent;
        bool change_type;
        int expected;
    };
    // The same action can mean different things by place. ABORT_CUT_LOOP gives 0 from the user cut
    // call but ZLMERR_CALLBACK from the lazy one, and FAIL with an incumbent gives
    // ZLMMIP_ABORT_FEAS from a cut call but ZLMMIP_ABORT_INFEAS from the solve call.
    const std::vector<protocol_case> cases = {
        {"result 5", cut, ZLM_CALLBACK_MIP_CUT_LOOP, 5, ZLM_CALLBACK_DEFAULT, false, false, ZLMERR_CALLBACK},
        {"result 1001", cut, ZLM_CALLBACK_MIP_CUT_LOOP, 1001, ZLM_CALLBACK_DEFAULT, false, false, 1001},
        {"FAIL without incumbent", cut, ZLM_CALLBACK_MIP_CUT_LOOP, 0, ZLM_CALLBACK_FAIL, false, false,
         ZLMMIP_ABORT_INFEAS},
        {"lazy ABORT_CUT_LOOP", cut, ZLM_CALLBACK_MIP_CUT_FEAS, 0, ZLM_CALLBACK_ABORT_CUT_LOOP, false, false,
         ZLMERR_CALLBACK},
        {"user cut ABORT_CUT_LOOP", cut, ZLM_CALLBACK_MIP_CUT_LOOP, 0, ZLM_CALLBACK_ABORT_CUT_LOOP, false, false, 0},
        {"unknown action", cut, ZLM_CALLBACK_MIP_CUT_LOOP, 0, 7, false, false, ZLMERR_CALLBACK},
        {"node relaxation retyped", solve, ZLM_CALLBACK_MIP_SOLVE, 0, ZLM_CALLBACK_DEFAULT, false, true,
         ZLMERR_CALLBACK},
        {"FAIL with incumbent", cut, ZLM_CALLBACK_MIP_CUT_LOOP, 0, ZLM_CALLBACK_FAIL, true, false, ZLMMIP_ABORT_FEAS},
        {"solve FAIL with incumbent", solve, ZLM_CALLBACK_MIP_SOLVE, 0, ZLM_CALLBACK_FAIL, true, false,
         ZLMMIP_ABORT_INFEAS},
    };
    // An incumbent is added once and never taken away, so a case without one cannot follow a case
    // with one. The assertion in the loop guards that order.
    bool have_incumbent = false;
    for (const protocol_case& c : cases) {
        if (c.incumbent && !have_incumbent) {
            incumbent(100.0);
            have_incumbent = true;
        }
        ASSERT_EQ(c.incumbent, have_incumbent) << "the cases with an incumbent come last";
        g.result = c.result;
        g.action = c.action;
        g.change_type = c.change_type;
        g.calls = 0;
        // The call may charge its work to another clock, but the clock that was current before
        // must be current again afterwards, on failing paths too.
        detclock* before = e_->ticks->current;
        EXPECT_EQ(c.call(c.wherefrom), c.expected) << c.name;
        EXPECT_EQ(g.calls, 1) << c.name;
        EXPECT_EQ(e_->ticks->current, before) << c.name;
        // The callback's change of type stays on the shared relaxation, so it is turned back into
        // an LP before the next case uses it.
        if (c.change_type) {
            ASSERT_EQ(ZLMchgprobtype(env_, reinterpret_cast<ZLMLPptr>(node_lp_), ZLMPROB_LP), 0);
        }
    }
}

TEST_F(CallbackInvocation, LocalCutsAreCountedAfterTheCall) {
    set(kCbUserCut, reinterpret_cast<void*>(&cut_cb));
    controls()->node_counter = 3;
    // Adds one local and one global cut with two nonzeros each. The expected counts are then added
    // = 1 for the global cut, local = 1, and nnz = 2 + 2 = 4 over both.
    g.act = [](ZLMCENVptr env, void* cbdata, int wherefrom) {
        const int ind[] = {0, 1};
        const double val[] = {1, 1};
        ZLMcutcallbackaddlocal(env, cbdata, wherefrom, 2, 4.0, 'L', ind, val);
        ZLMcutcallbackadd(env, cbdata, wherefrom, 2, 7.0, 'L', ind, val, ZLM_USECUT_FORCE);
    };
    // Starting from -1 shows that the call itself stores all four results, including a zero for
    // abort_loop.
    std::int64_t added = -1, local = -1, nnz = -1;
    int abort_loop = -1;
    EXPECT_EQ(cb_call_cut(e_, ZLM_CALLBACK_MIP_CUT_LOOP, &ctx_, &added, &local, &nnz, &abort_loop), 0);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(local, 1);
    EXPECT_EQ(nnz, 4);
    EXPECT_EQ(abort_loop, 0);
}

// ---------------------------------------------------------------- informational calls

TEST_F(CallbackInvocation, ProbingAndCutRoundsReportThrottled) {
    lim_set_info_callback(e_, reinterpret_cast<cb_any_fn>(&info_cb), nullptr);
    // Time of the last report, kept by the caller and passed by address so that successive calls
    // can measure the gap between them.
    std::uint64_t last = 0;
    auto invoke = [&](int force) {
        return cb_invoke_info(e_, raw(), state_, node_lp_, 0, 0, 0.5, ZLM_CALLBACK_MIP_PROBE, 1, &last, force);
    };
    EXPECT_EQ(invoke(1), 0);
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(invoke(0), 0);
    EXPECT_EQ(g.calls, 1) << "less than 500 ticks later";
    EXPECT_EQ(invoke(1), 0);
    EXPECT_EQ(g.calls, 2) << "unless forced";
    // Charging 600 ticks to the current clock passes the 500 tick gap without any real waiting, so
    // the test does not depend on the speed of the machine.
    clk_charge(clk_current(e_), clk_count_from_ticks(600.0));
    EXPECT_EQ(invoke(0), 0);
    EXPECT_EQ(g.calls, 3);
    g.result = 1;
    // This is the fourth call of the callback. A nonzero result stops the search, and with no
    // incumbent that reads as ZLMMIP_ABORT_INFEAS.
    EXPECT_EQ(invoke(1), ZLMMIP_ABORT_INFEAS);
    // After a restart, or once nodes are counted, these rounds are silent.
    g.result = 0;
    // Each condition is tried alone, which is why restarts goes back to 0 before nodes is set.
    // Both calls are forced and still silent, so the count stays at 4.
    state_->summary.restarts = 1;
    EXPECT_EQ(invoke(1), 0);
    state_->summary.restarts = 0;
    state_->progress.nodes = 1;
    EXPECT_EQ(invoke(1), 0);
    EXPECT_EQ(g.calls, 4);
}

// ---------------------------------------------------------------- node callback

TEST_F(CallbackInvocation, NodeCallbackChoosesAQueuedNode) {
    set(kCbNode, reinterpret_cast<void*>(&node_cb));
    // Stands for the nodes the search holds in hand. The current one is at index 0 of the
    // callback's list, followed here by two queued nodes at 1 and 2.
    node_buffer holder{};
    mip_node* current = node(4.0, 0, 7);
    node_buffer_reset(&holder, current);
    mip_node* a = node(5.0, 0, 8);
    mip_node* b = node(6.0, 0, 9);
    ASSERT_EQ(tree_insert_node(e_, state_, &a, 5.0), 0);
    ASSERT_EQ(tree_insert_node(e_, state_, &b, 6.0), 0);
    // The callback sees the held node first, then the two queued ones.
    ZLMCNT seen_seq = -1;
    // Notes the sequence number shown at index 2 during the call. The test compares with it later
    // and so does not rely on the order in which the queue lists its nodes.
    g.act = [&](ZLMCENVptr env, void* cbdata, int wherefrom) {
        ZLMSgetcallbacknodeinfo(env, cbdata, wherefrom, 2, ZLM_CALLBACK_INFO_NODE_SEQNUM_LONG, &seen_seq);
    };
    g.action = ZLM_CALLBACK_SET;
    g.node_index = 3;  // one past the list
    // Starts at -1 so that the 0 expected after the refused index proves the call writes it even
    // when it fails.
    int changed = -1;
    EXPECT_EQ(cb_call_node(e_, state_, &ctx_, &holder, 0, &changed), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(holder.slots[holder.current], current);
    g.node_index = 2;
    EXPECT_EQ(cb_call_node(e_, state_, &ctx_, &holder, 0, &changed), 0);
    EXPECT_EQ(changed, 1);
    // The chosen node takes over the current slot, and the node that was there moves to another
    // slot instead of going back to the queue.
    mip_node* chosen = holder.slots[holder.current];
    ASSERT_NE(chosen, current);
    EXPECT_EQ(chosen->sequence, seen_seq);
    EXPECT_EQ(state_->tree->queue->count, 1) << "the chosen node left the queue";
    EXPECT_EQ(holder.count, 2) << "the former current node is still held";
    EXPECT_EQ(controls()->cb_local_node_count, 0) << "the view ends with the call";
    g.node_index = 0;  // the current node: nothing moves
    EXPECT_EQ(cb_call_node(e_, state_, &ctx_, &holder, 0, &changed), 0);
    EXPECT_EQ(changed, 0);
    // Takes each node out of its slot before freeing it, so the holder keeps no pointer to freed
    // memory. The node that was not chosen is still in the tree's queue and is not touched here.
    for (int k = 0; k < kNodeBufferSlots; ++k) {
        mip_node* left = node_buffer_take_slot(&holder, k);
        node_free(e_, &left);
    }
}

// ---------------------------------------------------------------- branch callback

TEST_F(CallbackInvocation, BranchCallbackSeesReplacesOrKeepsTheChildren) {
    set(kCbBranch, reinterpret_cast<void*>(&branch_cb));
    two_children();
    // Only the addresses of these two matter, as distinct user handles; their values are not read.
    int handle_a = 0, handle_b = 0;
    struct branch_case {
        const char* name;
        int action;
        std::function<void(ZLMCENVptr, void*, int)> act;
        // With SET the callback's children replace the proposal, even if there are none. With
        // DEFAULT the proposal stays unless the callback created a child, which then takes its
        // place.
        int count;     // children after the call
        char kind0;    // kind of the first child after
        int bounds0;   // its bound entries
    };
    const std::vector<branch_case> cases = {
        {"DEFAULT keeps the proposed children", ZLM_CALLBACK_DEFAULT, nullptr, 2, 'D', 0},
        {"SET without children leaves none", ZLM_CALLBACK_SET, nullptr, 0, 'D', 0},
        {"SET re-creating the proposed keeps them with handles", ZLM_CALLBACK_SET,
         [&](ZLMCENVptr env, void* cbdata, int w) {
             const int j = 0;
             // These are exactly the bounds of the proposal, 'U' 2 and 'L' 3 on x0. The children
             // are therefore recognised as the proposed ones: they keep their kinds and empty
             // bound lists and only gain the handles.
             const char down = 'U', up = 'L';
             const double two = 2, three = 3;
             ZLMCNT seq = 0;
             ZLMSbranchcallbackbranchbds(env, cbdata, w, 1, &j, &down, &two, 6.0, &handle_a, &seq);
             ZLMSbranchcallbackbranchbds(env, cbdata, w, 1, &j, &up, &three, 6.0, &handle_b, &seq);
         },
         2, 'D', 0},
        {"SET with a child of its own, reconciled", ZLM_CALLBACK_SET,
         [&](ZLMCENVptr env, void* cbdata, int w) {
             // x1 in [1, 10] at the node: 'U' 20 says nothing, 'L' 3 binds.
             const int j[] = {1, 1};
             const char lu[] = {'U', 'L'};
             // Two entries go in and one comes out, so the expected bound count is 1 and its first
             // entry is 'L' 3.
             const double bd[] = {20, 3};
             ZLMCNT seq = 0;
             ZLMSbranchcallbackbranchbds(env, cbdata, w, 2, j, lu, bd, 7.0, &handle_a, &seq);
         },
         1, 'X', 1},
        {"DEFAULT with a child of its own takes that child", ZLM_CALLBACK_DEFAULT,
         [&](ZLMCENVptr env, void* cbdata, int w) {
             const int j = 1;
             const char lu = 'L';
             const double bd = 3;
             ZLMCNT seq = 0;
             ZLMSbranchcallbackbranchbds(env, cbdata, w, 1, &j, &lu, &bd, 7.0, &handle_a, &seq);
         },
         1, 'X', 1},
    };
    for (const branch_case& c : cases) {
        // Fresh proposed children for every case.
        two_children();
        g.action = c.action;
        g.act = c.act;
        // Carries the number of proposed children in and the number left after the callback out.
        int count = 2;
        EXPECT_EQ(cb_call_branch(e_, &ctx_, &proposed_, proposed_capacity_, &count), 0) << c.name;
        // The view is the same in all cases, because it is built from the proposal before the
        // callback has done anything.
        EXPECT_EQ(g.nodecnt, 2) << c.name;
        EXPECT_EQ(g.indices, (std::vector<ZLMDIM>{0, 0})) << c.name;
        EXPECT_EQ(g.lu, (std::vector<char>{'U', 'L'})) << c.name;
        EXPECT_EQ(g.bd, (std::vector<double>{2, 3})) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(controls()->proposed_child_count, 0) << "exposed only during the call";
        // With no child left, slot 0 is not part of the result and is not looked at.
        if (count == 0) continue;
        const branch_child* first = branch_child_at(proposed_, 0);
        EXPECT_EQ(first->kind, c.kind0) << c.name;
        EXPECT_EQ(node_bdlist_count(first->bounds), c.bounds0) << c.name;
        if (c.kind0 == 'X') {
            EXPECT_EQ(first->bounds->kind[0], 'L');
            EXPECT_EQ(first->bounds->value[0], 3.0);
            EXPECT_EQ(first->user_handle, &handle_a);
            // The caller's estimate is kept as its own; the child's bound
            // stays the node's objective.
            EXPECT_EQ(first->user_estimate, 7.0);
            EXPECT_EQ(first->estimate, controls()->node_objective);
        } else if (c.act) {
            // Each handle must land on the child whose bounds it was given with: the first on the
            // 'D' child, the second on the 'U' child.
            EXPECT_EQ(first->user_handle, &handle_a) << c.name;
            EXPECT_EQ(branch_child_at(proposed_, 1)->user_handle, &handle_b) << c.name;
        }
    }
    // A third child, and FAIL with an incumbent.
    two_children();
    g.act = [](ZLMCENVptr env, void* cbdata, int w) {
        const int j = 2;
        const char lu = 'L';
        const double v = 1;
        int seq = 0;
        // Tries three children and records refusals through the call counter: 1 for the call plus
        // 100 for the one refusal gives 101.
        for (int k = 0; k < 3; ++k)
            if (ZLMbranchcallbackbranchbds(env, cbdata, w, 1, &j, &lu, &v, 0, nullptr, &seq) != 0) g.calls += 100;
    };
    g.action = ZLM_CALLBACK_DEFAULT;
    g.calls = 0;
    int count = 2;
    EXPECT_EQ(cb_call_branch(e_, &ctx_, &proposed_, proposed_capacity_, &count), 0);
    EXPECT_EQ(g.calls, 101) << "only the third child is refused";
    incumbent(50.0);
    g.act = nullptr;
    // With act cleared the callback creates nothing, and FAIL alone decides the status.
    g.action = ZLM_CALLBACK_FAIL;
    EXPECT_EQ(cb_call_branch(e_, &ctx_, &proposed_, proposed_capacity_, &count), ZLMMIP_ABORT_FEAS);
}

// ---------------------------------------------------------------- heuristic callback

TEST_F(CallbackInvocation, HeuristicSolutionTakenAndTheRelaxationRestored) {
    set(kCbHeuristic, reinterpret_cast<void*>(&heuristic_cb));
    g.action = ZLM_CALLBACK_SET;
    int found = 0;
    double objective = 0;
    EXPECT_EQ(cb_call_heuristic(e_, &ctx_, &found, &objective, 0), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(objective, 11.0);
    ASSERT_TRUE(inc_has_incumbent(state_->incumbents));
    EXPECT_EQ(inc_get_objective(state_->incumbents), 11.0);
    // The depth counter must be back at 0 after the call, or later code would still believe it is
    // inside the heuristic callback.
    EXPECT_EQ(controls()->heuristic_cb_depth, 0);
    // The bound the callback moved is back, with a solved relaxation.
    double lb3 = 0;
    ASSERT_EQ(ZLMgetlb(env_, reinterpret_cast<ZLMLPptr>(node_lp_), &lb3, 3, 3), 0);
    EXPECT_EQ(lb3, 1.0);
    double obj = 0;
    EXPECT_EQ(ZLMgetobjval(env_, reinterpret_cast<ZLMLPptr>(node_lp_), &obj), 0);
    // All four variables are at their lower bound 1 again, so the objective is 1 + 2 + 3 + 4 = 10.
    // Had the bound of 5 on x3 stayed, it would be higher.
    EXPECT_NEAR(obj, 10.0, 1e-9);
    // A solution no better than the incumbent is ignored.
    EXPECT_EQ(cb_call_heuristic(e_, &ctx_, &found, &objective, 0), 0);
    // The callback offers the same 11 again, which does not beat the incumbent's 11. Here found
    // also has to go from 1 back to 0.
    EXPECT_EQ(found, 0);
}

}  // namespace
}  // namespace zelmo::miptest
