// What a MIP callback may ask and do while it runs, on a solve state built
// the way the search builds one: the wherefrom permissions of every query
// and action, the progress and node items, the value and bound queries in
// both spaces, and the actions on cuts, children and node handles.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callback_fixture.hpp"
#include "env/params.hpp"
#include "runtime/callbacks.hpp"

namespace zelmo::miptest {
namespace {

// The codes between these two are walked one by one, and one step past each end as well, so the
// matrix also covers a wherefrom just below and just above the range.
constexpr int kFirstWhere = ZLM_CALLBACK_MIP;
constexpr int kLastWhere = ZLM_CALLBACK_MIP_INCUMBENT_MIPSTART;

using CallbackQueries = CallbackFixture;

// ---------------------------------------------------------------- permissions

struct permission {
    // Shown in the failure message together with the wherefrom, since one loop runs the whole
    // table and a bare line number would not tell which query failed.
    const char* name;
    int set;  // cb_where_set
    // Gets the environment, the callback data and the wherefrom. The remaining arguments are fixed
    // inside each lambda and must be acceptable ones, because a bad argument of another kind would
    // return the same code as a refused wherefrom.
    std::function<int(ZLMCENVptr, void*, int)> call;
};

// Calls each query and action from each wherefrom and sorts the results by a single code:
// ZLMERR_BAD_ARGUMENT means the place was refused, anything else means the call got past that
// check. It does not ask for success, since a permitted call may still fail for a reason of its
// own.
TEST_F(CallbackQueries, WherefromPermissionMatrix) {
    // The branchconstraints entry asks for proposed child 0. A child that was not proposed is
    // answered with ZLMERR_BAD_ARGUMENT, which this table would read as a refused wherefrom, so a
    // proposal has to be there first.
    propose();
    // Output space shared by the entries. Four elements fit the column range 0 to 3 that the calls
    // ask for; the contents are not looked at.
    double d[4];
    int i[4];
    char c[4];
    void* h = nullptr;
    ZLMCLPptr clp = nullptr;
    ZLMLPptr nlp = nullptr;
    const int ind[] = {0};
    const double val[] = {1};
    const std::vector<permission> table = {
        {"getcallbackinfo", kCbWhereNot112,
         [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbackinfo(e, x, w, ZLM_CALLBACK_INFO_NODE_COUNT, i); }},
        {"nodeinfo", kCbWhereNot112,
         [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbacknodeinfo(e, x, w, 0, ZLM_CALLBACK_INFO_NODE_DEPTH, i); }},
        {"seqinfo", kCbWhereNot112,
         [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbackseqinfo(e, x, w, 0, ZLM_CALLBACK_INFO_NODE_DEPTH, i); }},
        {"sosinfo", kCbWhereNot103Or112,
         [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbacksosinfo(e, x, w, 0, 0, ZLM_CALLBACK_INFO_SOS_NUM, i); }},
        {"indicatorinfo", kCbWhereNot103Or112,
         [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbackindicatorinfo(e, x, w, 0, ZLM_CALLBACK_INFO_IC_NUM, i); }},
        {"nodelp", kCbWhereNot103Or112, [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbacknodelp(e, x, w, &nlp); }},
        {"lp", kCbWhereAll, [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbacklp(e, x, w, &clp); }},
        {"nodeobjval", kCbWhereNot112, [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbacknodeobjval(e, x, w, d); }},
        {"nodestat", kCbWhereCut, [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbacknodestat(e, x, w, i); }},
        {"nodex", kCbWhereNot112, [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbacknodex(e, x, w, d, 0, 3); }},
        {"ctype", kCbWhereAll, [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbackctype(e, x, w, c, 0, 3); }},
        {"order", kCbWhereAll, [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbackorder(e, x, w, i, nullptr, 0, 3); }},
        {"pseudocosts", kCbWhereAll,
         [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbackpseudocosts(e, x, w, d, nullptr, 0, 3); }},
        {"incumbent", kCbWhereAll, [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbackincumbent(e, x, w, d, 0, 3); }},
        {"nodeintfeas", kCbWhereNot112,
         [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbacknodeintfeas(e, x, w, i, 0, 3); }},
        {"globallb", kCbWhereAll, [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbackgloballb(e, x, w, d, 0, 3); }},
        {"globalub", kCbWhereAll, [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbackglobalub(e, x, w, d, 0, 3); }},
        {"nodelb", kCbWhereNot112, [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbacknodelb(e, x, w, d, 0, 3); }},
        {"nodeub", kCbWhereNot112, [&](ZLMCENVptr e, void* x, int w) { return ZLMgetcallbacknodeub(e, x, w, d, 0, 3); }},
        {"cutcallbackadd", kCbWhereCut,
         [&](ZLMCENVptr e, void* x, int w) { return ZLMcutcallbackadd(e, x, w, 1, 9.0, 'L', ind, val, ZLM_USECUT_PURGE); }},
        {"cutcallbackaddlocal", kCbWhereCut,
         [&](ZLMCENVptr e, void* x, int w) { return ZLMcutcallbackaddlocal(e, x, w, 1, 9.0, 'L', ind, val); }},
        {"branchconstraints", kCbWhereBranch,
         [&](ZLMCENVptr e, void* x, int w) {
             // A size query with no space for the row. Its ZLMERR_NEGATIVE_SURPLUS counts as
             // permitted here, because it is not the code for a bad argument.
             int cuts = 0, nz = 0, surplus = 0;
             return ZLMgetcallbackbranchconstraints(e, x, w, 0, &cuts, &nz, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr, 0, &surplus);
         }},
        {"setuserhandle", kCbWhereNot112,
         [&](ZLMCENVptr e, void* x, int w) { return ZLMcallbacksetuserhandle(e, x, w, nullptr, &h); }},
        {"setnodeuserhandle", kCbWhereNode,
         [&](ZLMCENVptr e, void* x, int w) { return ZLMcallbacksetnodeuserhandle(e, x, w, 0, nullptr, &h); }},
    };
    for (const permission& p : table) {
        // For wherefrom values outside the range, the set decides as well: cb_where_allowed is
        // asked about them just as for the real codes.
        for (int w = kFirstWhere - 1; w <= kLastWhere + 1; ++w) {
            const int rc = p.call(env_, &ctx_, w);
            // The expected answer comes from cb_where_allowed itself, so this loop shows that the
            // functions follow the sets, not that the sets are right. The fixed checks after the
            // loop tie some sets to named codes. A permitted query may return another error, such
            // as ZLMERR_NO_SOLN when there is no incumbent.
            if (cb_where_allowed(p.set, w))
                EXPECT_NE(rc, ZLMERR_BAD_ARGUMENT) << p.name << " from " << w;
            else
                EXPECT_EQ(rc, ZLMERR_BAD_ARGUMENT) << p.name << " from " << w;
        }
    }
    // The sets themselves, as the search's codes name them.
    EXPECT_TRUE(cb_where_allowed(kCbWhereCut, ZLM_CALLBACK_MIP_CUT_UNBD));
    EXPECT_FALSE(cb_where_allowed(kCbWhereCut, ZLM_CALLBACK_MIP_HEURISTIC));
    EXPECT_FALSE(cb_where_allowed(kCbWhereNot103Or112, ZLM_CALLBACK_MIP_NODE));
    EXPECT_TRUE(cb_where_allowed(kCbWhereBranch, ZLM_CALLBACK_MIP_BRANCH_NOSOLN));
}

// ---------------------------------------------------------------- information

TEST_F(CallbackQueries, ProgressItemsAndTheirRefusals) {
    double v = 0;
    int n = -1;
    const int w = ZLM_CALLBACK_MIP;
    EXPECT_EQ(ZLMgetcallbackinfo(env_, &ctx_, w, ZLM_CALLBACK_INFO_BEST_INTEGER, &v), 0);
    EXPECT_EQ(v, 1e75) << "no incumbent in a minimization";
    EXPECT_EQ(ZLMgetcallbackinfo(env_, &ctx_, w, ZLM_CALLBACK_INFO_MIP_FEAS, &n), 0);
    EXPECT_EQ(n, 0);
    // The gap needs an incumbent too, so without one it reports the same huge value as the best
    // integer objective, not zero or an error.
    EXPECT_EQ(ZLMgetcallbackinfo(env_, &ctx_, w, ZLM_CALLBACK_INFO_MIP_REL_GAP, &v), 0);
    EXPECT_EQ(v, 1e75);
    // Stores an objective without column values. That is enough for the progress items: the best
    // objective becomes 7 and the feasibility flag 1.
    incumbent(7.0);
    EXPECT_EQ(ZLMgetcallbackinfo(env_, &ctx_, w, ZLM_CALLBACK_INFO_BEST_INTEGER, &v), 0);
    EXPECT_EQ(v, 7.0);
    EXPECT_EQ(ZLMgetcallbackinfo(env_, &ctx_, w, ZLM_CALLBACK_INFO_MIP_FEAS, &n), 0);
    EXPECT_EQ(n, 1);
    // The count reported is the sum of the two fields, 12 + 30 = 42, so setting either one alone
    // would not show that the other is added.
    state_->progress.nodes = 12;
    state_->node_base = 30;
    // The long items write a ZLMCNT through an untyped pointer, so the variable must have exactly
    // that type; the plain items used above write an int or a double.
    ZLMCNT nodes = 0;
    EXPECT_EQ(ZLMgetcallbackinfo(env_, &ctx_, w, ZLM_CALLBACK_INFO_NODE_COUNT_LONG, &nodes), 0);
    EXPECT_EQ(nodes, 42);
    // The thread number is handed on from the context as it is, with no offset.
    ctx_.thread = 3;
    EXPECT_EQ(ZLMgetcallbackinfo(env_, &ctx_, w, ZLM_CALLBACK_INFO_MY_THREAD_NUM, &n), 0);
    EXPECT_EQ(n, 3);
    // Cut counts come from the search's cut-pool set.
    EXPECT_EQ(ZLMgetcallbackinfo(env_, &ctx_, w, ZLM_CALLBACK_INFO_USERCUT_COUNT, &n), 0);
    EXPECT_EQ(n, 0);
    void* user = nullptr;
    EXPECT_EQ(ZLMgetcallbackinfo(env_, &ctx_, w, ZLM_CALLBACK_INFO_USER_PROBLEM, &user), 0);
    // The item yields the caller's problem itself, so the pointers are compared and not the
    // contents.
    EXPECT_EQ(user, raw());

    struct refusal {
        int which;
        int expected;
    };
    // Two kinds of refusal with different codes: numbers that are not accepted as items at all,
    // and the kappa items, which are recognised but have no statistics to report in this state.
    for (const refusal& r : {refusal{137, ZLMERR_BAD_ARGUMENT}, refusal{20, ZLMERR_BAD_ARGUMENT},
                             refusal{ZLM_CALLBACK_INFO_KAPPA_STABLE, ZLMERR_NO_KAPPASTATS},
                             refusal{ZLM_CALLBACK_INFO_KAPPA_MAX, ZLMERR_NO_KAPPASTATS}})
        EXPECT_EQ(ZLMgetcallbackinfo(env_, &ctx_, w, r.which, &v), r.expected) << r.which;
    // The item and the output are good here, as the earlier calls show; it is the delete-node
    // wherefrom that makes the call fail.
    EXPECT_EQ(ZLMgetcallbackinfo(env_, &ctx_, ZLM_CALLBACK_MIP_DELETENODE, ZLM_CALLBACK_INFO_NODE_COUNT, &n),
              ZLMERR_BAD_ARGUMENT);
    // A zeroed context has not even an environment, and the query answers with ZLMERR_CALLBACK.
    // The wherefrom is a permitted one, so the check on the context is what refuses.
    callback_context empty{};
    EXPECT_EQ(ZLMgetcallbackinfo(env_, &empty, w, ZLM_CALLBACK_INFO_NODE_COUNT, &n), ZLMERR_CALLBACK);
}

TEST_F(CallbackQueries, NodeListItemsAndHandles) {
    // Local node: the current one; the queue holds two more.
    mip_node* current = node(4.0, 2, 7);
    // The arguments that built this node come back through the queries below: 4.0 as its
    // objective, 2 as its number of integer infeasibilities and 7 as its sequence number. The
    // fields set here supply the depth and the branching variable.
    current->depth = 3;
    current->direction = 'D';
    current->branch_column = 1;
    // The list that the node callback sees is the local nodes followed by the queue. Putting the
    // node in slot 0 with a count of 1 makes it index 0, so the queued nodes take indices 1 and 2.
    controls()->cb_local_nodes[0] = current;
    controls()->cb_local_node_count = 1;
    mip_node* q1 = node(5.0, 0, 8);
    mip_node* q2 = node(6.0, 0, 9);
    // The direction decides the reported type: 'D' with a branch column gives ZLM_TYPE_VAR for the
    // current node, while 'A' gives ZLM_TYPE_ANY for this one.
    q2->direction = 'A';
    // The insert takes the address of the pointer. The two queued nodes are not freed at the end
    // of this test, unlike the current node, which never enters the tree.
    ASSERT_EQ(tree_insert_node(e_, state_, &q1, 5.0), 0);
    ASSERT_EQ(tree_insert_node(e_, state_, &q2, 6.0), 0);
    // One local node and two queued ones. The index checks below rest on this total, with 2 as the
    // last valid index and 3 as the first one past the end.
    ASSERT_EQ(cb_node_list_total(&ctx_), 3);

    const int w = ZLM_CALLBACK_MIP_NODE;
    ZLMCNT seq = 0;
    int n = 0;
    double v = 0;
    char type = 0;
    EXPECT_EQ(ZLMSgetcallbacknodeinfo(env_, &ctx_, w, 0, ZLM_CALLBACK_INFO_NODE_SEQNUM_LONG, &seq), 0);
    EXPECT_EQ(seq, 7);
    EXPECT_EQ(ZLMgetcallbacknodeinfo(env_, &ctx_, w, 0, ZLM_CALLBACK_INFO_NODE_DEPTH, &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(ZLMgetcallbacknodeinfo(env_, &ctx_, w, 0, ZLM_CALLBACK_INFO_NODE_VAR, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(ZLMgetcallbacknodeinfo(env_, &ctx_, w, 0, ZLM_CALLBACK_INFO_NODE_TYPE, &type), 0);
    EXPECT_EQ(type, ZLM_TYPE_VAR);
    EXPECT_EQ(ZLMgetcallbacknodeinfo(env_, &ctx_, w, 0, ZLM_CALLBACK_INFO_NODE_NIINF, &n), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(ZLMgetcallbacknodeinfo(env_, &ctx_, w, 0, ZLM_CALLBACK_INFO_NODE_OBJVAL, &v), 0);
    EXPECT_EQ(v, 4.0);
    // Queue entries follow the local ones; the whole list is readable.
    std::vector<ZLMCNT> seqs;
    for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(ZLMSgetcallbacknodeinfo(env_, &ctx_, w, k, ZLM_CALLBACK_INFO_NODE_SEQNUM_LONG, &seq), 0);
        seqs.push_back(seq);
    }
    // Which queued node gets index 1 and which gets index 2 is not part of the promise, so the
    // numbers are sorted before they are compared.
    std::sort(seqs.begin(), seqs.end());
    EXPECT_EQ(seqs, (std::vector<ZLMCNT>{8, 9}));
    // Beyond the list only the index itself is known.
    EXPECT_EQ(ZLMgetcallbacknodeinfo(env_, &ctx_, w, 5, ZLM_CALLBACK_INFO_NODE_NODENUM, &n), 0);
    EXPECT_EQ(n, 5);
    // The same index 5 that answers its own node number has no node behind it, so an item that
    // needs the node is out of range. For index 0 the node number is refused instead, as the next
    // check shows.
    EXPECT_EQ(ZLMgetcallbacknodeinfo(env_, &ctx_, w, 5, ZLM_CALLBACK_INFO_NODE_DEPTH, &n), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMgetcallbacknodeinfo(env_, &ctx_, w, 0, ZLM_CALLBACK_INFO_NODE_NODENUM, &n), ZLMERR_BAD_ARGUMENT);
    // A nonzero index belongs to the node callback.
    EXPECT_EQ(ZLMgetcallbacknodeinfo(env_, &ctx_, ZLM_CALLBACK_MIP_BRANCH, 1, ZLM_CALLBACK_INFO_NODE_DEPTH, &n),
              ZLMERR_BAD_ARGUMENT);
    // By sequence number: the node's place in the list.
    ZLMCNT place = -1;
    // Node 9 is in the queue and index 0 belongs to the local node, so its place is at least 1.
    // The exact place depends on the order of the queue and is left open.
    EXPECT_EQ(ZLMSgetcallbackseqinfo(env_, &ctx_, w, 9, ZLM_CALLBACK_INFO_NODE_NODENUM_LONG, &place), 0);
    EXPECT_GE(place, 1);
    EXPECT_EQ(ZLMgetcallbackseqinfo(env_, &ctx_, w, 9, ZLM_CALLBACK_INFO_NODE_TYPE, &type), 0);
    EXPECT_EQ(type, ZLM_TYPE_ANY);
    // An unknown sequence number ends with the same code as an index past the end of the list.
    EXPECT_EQ(ZLMgetcallbackseqinfo(env_, &ctx_, w, 77, ZLM_CALLBACK_INFO_NODE_DEPTH, &n), ZLMERR_INDEX_RANGE);

    // Handles: the current node's, then one in the queue by index.
    int a = 0, b = 0;
    // Starts as a non-null address, so the null expected after the first call proves that the call
    // wrote the previous handle and did not merely leave the variable alone.
    void* old = &a;
    EXPECT_EQ(ZLMcallbacksetuserhandle(env_, &ctx_, ZLM_CALLBACK_MIP_BRANCH, &a, &old), 0);
    EXPECT_EQ(old, nullptr);
    // Each set returns the handle it replaces: null at first, then the address of a. A caller that
    // owns memory behind the old handle learns here what to release.
    EXPECT_EQ(ZLMcallbacksetuserhandle(env_, &ctx_, ZLM_CALLBACK_MIP_BRANCH, &b, &old), 0);
    EXPECT_EQ(old, &a);
    // Index 2 is a queued node, and the handle is read back through the node query to show that it
    // reached the node itself.
    EXPECT_EQ(ZLMcallbacksetnodeuserhandle(env_, &ctx_, w, 2, &a, &old), 0);
    void* seen = nullptr;
    EXPECT_EQ(ZLMgetcallbacknodeinfo(env_, &ctx_, w, 2, ZLM_CALLBACK_INFO_NODE_USERHANDLE, &seen), 0);
    EXPECT_EQ(seen, &a);
    // The two ends fail differently: 3 is one past the three listed nodes and gives a range error,
    // while a negative index is a bad argument.
    EXPECT_EQ(ZLMcallbacksetnodeuserhandle(env_, &ctx_, w, 3, &a, &old), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMcallbacksetnodeuserhandle(env_, &ctx_, w, -1, &a, &old), ZLMERR_BAD_ARGUMENT);

    // The local slot is emptied before the node is freed. In the other order the controls would
    // hold a pointer to freed memory, with a count that still says one node is there.
    controls()->cb_local_nodes[0] = nullptr;
    controls()->cb_local_node_count = 0;
    node_free(e_, &current);
}

TEST_F(CallbackQueries, RelaxationStatusObjectiveAndSets) {
    double obj = 0;
    // The objective coefficients are 1, 2, 3 and 4 and the four columns stand at 1, so the
    // relaxation's objective is 10.
    EXPECT_EQ(ZLMgetcallbacknodeobjval(env_, &ctx_, ZLM_CALLBACK_MIP_NODE, &obj), 0);
    EXPECT_NEAR(obj, 1 + 2 + 3 + 4, 1e-9) << "every column at its lower bound 1";
    int stat = 0;
    EXPECT_EQ(ZLMgetcallbacknodestat(env_, &ctx_, ZLM_CALLBACK_MIP_CUT_LOOP, &stat), 0);
    EXPECT_EQ(stat, ZLM_STAT_OPTIMAL);
    // The status may be asked from the cut callbacks' places alone, so the heuristic callback is
    // refused although the same LP has just reported itself optimal.
    EXPECT_EQ(ZLMgetcallbacknodestat(env_, &ctx_, ZLM_CALLBACK_MIP_HEURISTIC, &stat), ZLMERR_BAD_ARGUMENT);
    ZLMLPptr nlp = nullptr;
    // The caller gets the node LP itself, not a copy, as the pointer comparison shows. What a
    // callback changes through it changes the LP of the node.
    EXPECT_EQ(ZLMgetcallbacknodelp(env_, &ctx_, ZLM_CALLBACK_MIP_HEURISTIC, &nlp), 0);
    EXPECT_EQ(reinterpret_cast<zlmlp*>(nlp), node_lp_);
    // No sets: the count works with any index, the rest is out of range.
    int n = -1;
    EXPECT_EQ(ZLMgetcallbacksosinfo(env_, &ctx_, ZLM_CALLBACK_MIP_HEURISTIC, 5, 0, ZLM_CALLBACK_INFO_SOS_NUM, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ZLMgetcallbacksosinfo(env_, &ctx_, ZLM_CALLBACK_MIP_HEURISTIC, 0, 0, ZLM_CALLBACK_INFO_SOS_SIZE, &n),
              ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMgetcallbackindicatorinfo(env_, &ctx_, ZLM_CALLBACK_MIP_HEURISTIC, 0, ZLM_CALLBACK_INFO_IC_NUM, &n),
              0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ZLMgetcallbackindicatorinfo(env_, &ctx_, ZLM_CALLBACK_MIP_HEURISTIC, 0, ZLM_CALLBACK_INFO_IC_RHS, &obj),
              ZLMERR_INDEX_RANGE);
    // A context without its search records.
    callback_context bare{};
    // With an environment but no search records the answer is ZLMERR_NOT_MIP, whereas a context
    // with nothing in it gave ZLMERR_CALLBACK in the progress test.
    bare.env = e_;
    EXPECT_EQ(ZLMgetcallbacknodeobjval(env_, &bare, ZLM_CALLBACK_MIP_NODE, &obj), ZLMERR_NOT_MIP);
    EXPECT_EQ(ZLMgetcallbacknodeobjval(env_, &ctx_, ZLM_CALLBACK_MIP_NODE, nullptr), ZLMERR_NULL_POINTER);
}

// ---------------------------------------------------------------- values

TEST_F(CallbackQueries, ValuesOfTheNodeInBothSpaces) {
    const int w = ZLM_CALLBACK_MIP_HEURISTIC;
    std::vector<double> x(4), lb(4), ub(4), up(4), down(4);
    std::vector<int> feas(4, -1), prio(4, -1);
    std::string types(4, '?');
    // Runs the same expectations with the parameter at 1 and at 0, so both settings must give
    // equal answers and not just valid ones.
    for (int reduced : {1, 0}) {
        // A search without presolve answers the unreduced space as the
        // reduced one.
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPCBREDLP, reduced), 0);
        EXPECT_EQ(ZLMgetcallbacknodex(env_, &ctx_, w, x.data(), 0, 3), 0);
        EXPECT_EQ(x, (std::vector<double>{1, 1, 1, 1})) << reduced;
        EXPECT_EQ(ZLMgetcallbackctype(env_, &ctx_, w, types.data(), 0, 3), 0);
        EXPECT_EQ(types, "IICC");
        EXPECT_EQ(ZLMgetcallbacknodeintfeas(env_, &ctx_, w, feas.data(), 0, 3), 0);
        EXPECT_EQ(feas, (std::vector<int>{0, 0, 0, 0}));
        EXPECT_EQ(ZLMgetcallbackgloballb(env_, &ctx_, w, lb.data(), 0, 3), 0);
        // Output is packed from the start of the array, not placed by column number. For the range
        // 1 to 2, ub[0] holds the bound of column 1 and ub[1] that of column 2.
        EXPECT_EQ(ZLMgetcallbackglobalub(env_, &ctx_, w, ub.data(), 1, 2), 0);
        EXPECT_EQ(lb[0], 1.0);
        EXPECT_EQ(ub[0], 10.0);
        EXPECT_EQ(ZLMgetcallbackpseudocosts(env_, &ctx_, w, up.data(), down.data(), 0, 3), 0);
        EXPECT_EQ(up, (std::vector<double>(4, 0.0))) << "no pseudo-cost table yet";
        EXPECT_EQ(ZLMgetcallbackorder(env_, &ctx_, w, prio.data(), nullptr, 0, 3), 0);
        EXPECT_EQ(prio, (std::vector<int>(4, 0)));
        zlmlp* space = nullptr;
        // This helper picks the problem whose space the queries answer in. For both settings it
        // must be the same object, which is why the values above agree.
        EXPECT_EQ(cbq_lp(e_, &ctx_, w, &space), 0);
        EXPECT_EQ(space, raw());
    }
    // The node's bounds, rounded inward on integer columns.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPCBREDLP, 1), 0);
    const int j = 1;
    const char u = 'U';
    const double nine_and_a_half = 9.5;
    // The change goes into the node LP and not into the searched problem, so it is the node's
    // bound and not the global one that moves. Column 1 is an integer, and its upper bound 9.5 is
    // reported as 9; no integer value is lost by that.
    ASSERT_EQ(ZLMchgbds(env_, reinterpret_cast<ZLMLPptr>(node_lp_), 1, &j, &u, &nine_and_a_half), 0);
    EXPECT_EQ(ZLMgetcallbacknodeub(env_, &ctx_, w, ub.data(), 0, 1), 0);
    EXPECT_EQ(ub[1], 9.0);
    EXPECT_EQ(ZLMgetcallbacknodelb(env_, &ctx_, w, lb.data(), 0, 3), 0);
    EXPECT_EQ(lb, (std::vector<double>{1, 1, 1, 1}));
    // A range past the end names the function.
    errors_.clear();
    // There are four columns, so index 4 is the first one past the end. The recorded errors were
    // cleared just before, so the name found in them comes from this call.
    EXPECT_EQ(ZLMgetcallbacknodex(env_, &ctx_, w, x.data(), 0, 4), ZLMERR_INDEX_RANGE);
    EXPECT_NE(errors_.find("ZLMgetcallbacknodex"), std::string::npos) << errors_;
    // Continuous columns are integer feasible wherever they stand.
    ASSERT_EQ(lpopt_solve_dual(e_, node_lp_, nullptr), 0);
}

// Checks that queries in the unreduced space fail when values cannot be carried over, instead of
// handing out numbers that belong to the other problem's columns.
TEST_F(CallbackQueries, UnreducedSpaceWithoutAPresolveRecordRefuses) {
    // The caller's problem differs from the searched one, which no presolve
    // record relates to it.
    ZLMLPptr other = make_problem();
    // A second problem of the same shape is enough: the two are told apart as objects, not by
    // their contents, so even equal problems count as different spaces.
    ctx_.user_problem = reinterpret_cast<zlmlp*>(other);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPCBREDLP, 0), 0);
    double x[4];
    int feas[4];
    const int w = ZLM_CALLBACK_MIP_HEURISTIC;
    EXPECT_EQ(ZLMgetcallbacknodex(env_, &ctx_, w, x, 0, 3), ZLMERR_CALLBACK);
    EXPECT_EQ(ZLMgetcallbacknodeintfeas(env_, &ctx_, w, feas, 0, 3), ZLMERR_CALLBACK);
    EXPECT_EQ(ZLMgetcallbackgloballb(env_, &ctx_, w, x, 0, 3), ZLMERR_CALLBACK);
    ZLMCLPptr lp = nullptr;
    EXPECT_EQ(ZLMgetcallbacklp(env_, &ctx_, w, &lp), ZLMERR_CALLBACK);
    int n = -1;
    EXPECT_EQ(ZLMgetcallbacksosinfo(env_, &ctx_, w, 0, 0, ZLM_CALLBACK_INFO_SOS_NUM, &n), ZLMERR_CALLBACK);
    EXPECT_EQ(ZLMgetcallbackindicatorinfo(env_, &ctx_, w, 0, ZLM_CALLBACK_INFO_IC_NUM, &n), ZLMERR_CALLBACK);
    // The two refused count queries left the variable at its starting value, so a caller does not
    // mistake a refusal for a count of zero.
    EXPECT_EQ(n, -1);
    const int ind[] = {0};
    const double val[] = {1};
    // A cut's column indices are read in the same space as the queries, so it is refused too. The
    // wherefrom is one that permits cuts, which leaves the missing relation between the problems
    // as the cause.
    EXPECT_EQ(ZLMcutcallbackadd(env_, &ctx_, ZLM_CALLBACK_MIP_CUT_LOOP, 1, 2.0, 'L', ind, val, 0), ZLMERR_CALLBACK);
    // Serves two ends: it tests a context without a caller's problem, and it drops the pointer
    // before that problem is freed below.
    ctx_.user_problem = nullptr;
    EXPECT_EQ(ZLMgetcallbacknodex(env_, &ctx_, w, x, 0, 3), ZLMERR_CALLBACK) << "no caller's problem at all";
    ZLMfreeprob(env_, &other);
}

// Takes the incumbent through three states: none at all, one with an objective but no column
// values, and one with values. The first two have codes of their own, so a callback can tell them
// apart.
TEST_F(CallbackQueries, IncumbentAbsentWithoutValuesAndCached) {
    double x[4] = {-1, -1, -1, -1};
    const int w = ZLM_CALLBACK_MIP_HEURISTIC;
    EXPECT_EQ(ZLMgetcallbackincumbent(env_, &ctx_, w, x, 0, 3), ZLMERR_NO_SOLN);
    incumbent(12.0);
    // The second round matters because the first failed fetch could leave an empty or half-filled
    // cache, which the next call would then serve as if it were a solution.
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(ZLMgetcallbackincumbent(env_, &ctx_, w, x, 0, 3), ZLMERR_NO_INT_X) << call;
        EXPECT_EQ(x[0], -1) << "untouched";
        EXPECT_EQ(ctx_.scratch, nullptr) << "a failed fetch keeps no cache";
    }
    // An incumbent with values: fetched once, then served from the cache.
    const double values[] = {2, 3, 1, 0};
    inc_provenance from{0, 1, 1, 0, 0};
    int accepted = 0;
    // The stored objective is 12 and the problem is a minimization, so 11 is an improvement and is
    // accepted; the values come in with it.
    ASSERT_EQ(inc_store_if_better(e_, state_->incumbents, 0, 11.0, &from, values, 0, &accepted), 0);
    ASSERT_EQ(accepted, 1);
    // Asks for columns 1 and 2 alone, whose values 3 and 1 land in x[0] and x[1]. The later reads
    // of column 0 show that the cache holds the whole solution and not just this range.
    EXPECT_EQ(ZLMgetcallbackincumbent(env_, &ctx_, w, x, 1, 2), 0);
    EXPECT_EQ(x[0], 3);
    EXPECT_EQ(x[1], 1);
    ASSERT_NE(ctx_.scratch, nullptr);
    static_cast<double*>(ctx_.scratch)[0] = 99;  // the cache answers later calls of the same callback
    EXPECT_EQ(ZLMgetcallbackincumbent(env_, &ctx_, w, x, 0, 0), 0);
    EXPECT_EQ(x[0], 99);
    // Releasing the context drops the cache. The next call fetches from the incumbent store again
    // and gives the true value 2, not the 99 planted above.
    bc_cbcontext_release(e_, &ctx_);
    EXPECT_EQ(ZLMgetcallbackincumbent(env_, &ctx_, w, x, 0, 0), 0);
    EXPECT_EQ(x[0], 2);
}

// The direction (1, 1) shows why there is no optimum: x0 - x1 stays unchanged while the objective
// falls by 3 with each step. For such a relaxation the node values are a direction to move in, not
// a point.
TEST_F(CallbackQueries, UnboundedRelaxationGivesAScaledDirection) {
    // min -x0 - 2 x1 with x0, x1 >= 0 free above, x0 - x1 <= 1: unbounded.
    int status = 0;
    ZLMLPptr ray_lp = ZLMcreateprob(env_, &status, "ray");
    const double obj[] = {-1, -2}, lb[] = {0, 0}, ub[] = {ZLM_INFBOUND, ZLM_INFBOUND};
    ASSERT_EQ(ZLMnewcols(env_, ray_lp, 2, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs = 1;
    const char sense = 'L';
    const int beg = 0, ind[] = {0, 1};
    const double val[] = {1, -1};
    ASSERT_EQ(ZLMaddrows(env_, ray_lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    // With presolve off, the primal simplex method works on this small problem as it stands and
    // ends with the unbounded status that the next checks require.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMprimopt(env_, ray_lp), 0);
    ASSERT_EQ(ZLMgetstat(env_, ray_lp), ZLM_STAT_UNBOUNDED);
    // The context borrows this LP as its node LP for the two queries. The fixture's own LP is put
    // back before this one is freed, so the context is not left pointing at freed memory.
    ctx_.node_lp = reinterpret_cast<zlmlp*>(ray_lp);
    double d[2] = {0, 0};
    EXPECT_EQ(ZLMgetcallbacknodex(env_, &ctx_, ZLM_CALLBACK_MIP_CUT_UNBD, d, 0, 1), 0);
    const double largest = std::max(std::fabs(d[0]), std::fabs(d[1]));
    // The direction is scaled so that its largest entry has magnitude 1e20. The tolerance looks
    // wide but is 1e-14 relative to that, not far above the rounding of a double.
    EXPECT_NEAR(largest, 1e20, 1e6);
    EXPECT_LE(d[0] * obj[0] + d[1] * obj[1], 0) << "a direction of descent";
    int stat = 0;
    EXPECT_EQ(ZLMgetcallbacknodestat(env_, &ctx_, ZLM_CALLBACK_MIP_CUT_UNBD, &stat), 0);
    EXPECT_EQ(stat, ZLM_STAT_UNBOUNDED);
    ctx_.node_lp = node_lp_;
    ZLMfreeprob(env_, &ray_lp);
}

// ---------------------------------------------------------------- actions

TEST_F(CallbackQueries, CutsGoToTheThreadPoolNegatedAndRefusedAsTheRulesSay) {
    // The row is x0 + 2 x1, so normalising divides it by 2 and turns the coefficients into 0.5 and
    // 1.
    const int ind[] = {0, 1};
    const double val[] = {1, 2};
    const int cut = ZLM_CALLBACK_MIP_CUT_LOOP, lazy = ZLM_CALLBACK_MIP_CUT_FEAS;
    struct cut_case {
        const char* name;
        int wherefrom;
        int sense;
        int purgeable;
        int expected;
        int kind;  // of the stored cut, -1 none stored
    };
    // The right-hand side goes up for refused cases too, so the first case uses 3 and the third
    // uses 5. The 'G' cut with 3 is stored as -0.5 x0 - x1 <= -1.5, and the 'l' cut with 5 as 0.5
    // x0 + x1 <= 2.5. The purge mode shows in the stored kind.
    const cut_case cases[] = {
        {"forced 'G' cut", cut, 'G', ZLM_USECUT_FORCE, 0, kCutUser},
        {"purgeable cut", cut, 'L', ZLM_USECUT_PURGE, 0, kCutUserPurged1},
        {"filtered cut", cut, 'l', ZLM_USECUT_FILTER, 0, kCutUserPurged2},
        {"filtered lazy constraint", lazy, 'L', ZLM_USECUT_FILTER, ZLMERR_BAD_ARGUMENT, -1},
        {"unknown purge mode", cut, 'L', 3, ZLMERR_BAD_ARGUMENT, -1},
        {"bad sense", cut, 'R', ZLM_USECUT_FORCE, ZLMERR_BAD_SENSE, -1},
        {"from the node callback", ZLM_CALLBACK_MIP_NODE, 'L', ZLM_USECUT_FORCE, ZLMERR_BAD_ARGUMENT, -1},
    };
    double rhs = 2.0;
    for (const cut_case& c : cases) {
        // Each case its own right-hand side: the pool drops duplicates.
        rhs += 1.0;
        // Live cuts are counted around each call, so a refused call that still left a cut in the
        // pool would fail the test even if its return code were right.
        const int before = cpool_live_count(thread_pool());
        EXPECT_EQ(ZLMcutcallbackadd(env_, &ctx_, c.wherefrom, 2, rhs, c.sense, ind, val, c.purgeable), c.expected)
            << c.name;
        const int after = cpool_live_count(thread_pool());
        ASSERT_EQ(after - before, c.kind >= 0 ? 1 : 0) << c.name;
        if (c.kind < 0) continue;
        cut_record* r = nullptr;
        // The cut just added is the last one in the pool, so it is looked up at count - 1.
        ASSERT_EQ(cpool_cut_at(thread_pool(), thread_pool()->count - 1, &r), 0);
        EXPECT_EQ(r->kind, c.kind) << c.name;
        EXPECT_EQ(r->sense, 'L') << c.name;
        // Normalised to a largest coefficient of magnitude 1.
        const double sign = c.sense == 'G' ? -1.0 : 1.0;
        EXPECT_NEAR(r->rhs, sign * rhs / 2, 1e-12) << c.name;
        EXPECT_NEAR(r->val[1], sign * 1.0, 1e-12) << c.name;
    }
    // Four columns have indices 0 to 3, which makes 4 the smallest index out of range.
    const int bad[] = {4};
    EXPECT_EQ(ZLMcutcallbackadd(env_, &ctx_, cut, 1, 1.0, 'L', bad, val, 0), ZLMERR_COL_INDEX_RANGE);
    EXPECT_EQ(ZLMcutcallbackadd(env_, &ctx_, cut, -1, 1.0, 'L', ind, val, 0), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMcutcallbackadd(env_, &ctx_, cut, 2, 1.0, 'L', nullptr, val, 0), ZLMERR_NULL_POINTER);

    // A local cut at the root is a global user cut; below it, a local one.
    const int global_before = cpool_live_count(thread_pool());
    // The right-hand side 50 was not used by the cases above, so the cut cannot be dropped as a
    // duplicate and the count must rise by one.
    EXPECT_EQ(ZLMcutcallbackaddlocal(env_, &ctx_, cut, 2, 50.0, 'L', ind, val), 0);
    EXPECT_EQ(cpool_live_count(thread_pool()), global_before + 1);
    EXPECT_EQ(controls()->local_cut_pool, nullptr);
    // A node counter above zero places the search below the root. From there the cut goes to a
    // pool of its own, which did not exist until now, and the count of the thread pool stays as it
    // was.
    controls()->node_counter = 4;
    EXPECT_EQ(ZLMcutcallbackaddlocal(env_, &ctx_, cut, 2, 3.0, 'E', ind, val), 0);
    EXPECT_EQ(cpool_live_count(thread_pool()), global_before + 1);
    ASSERT_NE(controls()->local_cut_pool, nullptr);
    cut_record* local = nullptr;
    ASSERT_EQ(cpool_cut_at(controls()->local_cut_pool, 0, &local), 0);
    EXPECT_EQ(local->kind, kCutLocal);
    // An equality keeps its sense. Turning a cut into an 'L' row by negation works for 'G', but
    // one 'L' row could not express an equation.
    EXPECT_EQ(local->sense, 'E');
}

TEST_F(CallbackQueries, ChildrenBoundsRoundedAtMostTwoAndRowsReadBack) {
    // Supplies the proposed child that the later parts of this test copy and read back; the bound
    // cases themselves do not use it.
    propose();
    // Column types as the search sees them: x0 binary, x1 integer.
    ctx_.column_types = "BICC";
    const int w = ZLM_CALLBACK_MIP_BRANCH;
    struct bound_case {
        const char* name;
        int column;
        char lu;
        double bd;
        char kind;
        double stored;
    };
    // Rounding goes inward: 0.3 as a lower bound becomes 1 and 4.7 as an upper bound becomes 4. A
    // bound that no binary value can meet is stored as a fixing at 0.5, which keeps the child but
    // leaves it without an integer point. 'B' and continuous bounds are taken as they are.
    const bound_case cases[] = {
        {"'U' below 0 on a binary", 0, 'U', -0.5, 'B', 0.5},
        {"'L' above 1 on a binary", 0, 'L', 1.2, 'B', 0.5},
        {"'L' on a binary rounds up", 0, 'L', 0.4, 'L', 1.0},
        {"'L' on an integer rounds up", 1, 'L', 0.3, 'L', 1.0},
        {"'U' on an integer rounds down", 1, 'U', 4.7, 'U', 4.0},
        {"'B' on an integer as given", 1, 'B', 2.5, 'B', 2.5},
        {"continuous as given", 2, 'L', 0.3, 'L', 0.3},
    };
    for (const bound_case& c : cases) {
        // Starts each case at slot 0 again. Without the reset the third case would fail, because a
        // branch callback may make two children at most.
        controls()->cb_child_count = 0;
        ZLMCNT seq = -5;
        EXPECT_EQ(ZLMSbranchcallbackbranchbds(env_, &ctx_, w, 1, &c.column, &c.lu, &c.bd, 2.0, nullptr, &seq), 0)
            << c.name;
        EXPECT_GE(seq, 0) << c.name;
        const branch_child* child = branch_child_at(controls()->branch_children, 0);
        // The slot is used again for each case, so a count of exactly 1 also shows that the bound
        // of the case before was cleared out.
        ASSERT_EQ(child->bounds->count, 1) << c.name;
        EXPECT_EQ(child->kind, 'X');
        EXPECT_EQ(child->bounds->kind[0], c.kind) << c.name;
        EXPECT_EQ(child->bounds->value[0], c.stored) << c.name;
    }
    // Refusals leave the child uncreated (sequence number -1).
    controls()->cb_child_count = 0;
    const int past = 4, col = 0;
    const char bad_lu = 'X', lu = 'L';
    const double bd = 1;
    // Starts at 0, which could be a real number, so the -1 checked after the refusals must have
    // been written by them.
    int seq32 = 0;
    EXPECT_EQ(ZLMbranchcallbackbranchbds(env_, &ctx_, w, 1, &past, &lu, &bd, 0, nullptr, &seq32), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMbranchcallbackbranchbds(env_, &ctx_, w, 1, &col, &bad_lu, &bd, 0, nullptr, &seq32),
              ZLMERR_BAD_BOUND_SENSE);
    EXPECT_EQ(ZLMbranchcallbackbranchbds(env_, &ctx_, w, 1, nullptr, &lu, &bd, 0, nullptr, &seq32),
              ZLMERR_NULL_POINTER);
    EXPECT_EQ(seq32, -1);

    // Two children at most; a copy of the proposed child and one by rows.
    controls()->cb_child_count = 0;
    int handle = 0;
    // Child 0 is the proposal made at the start of the test. The copy takes over its bound, x0 <=
    // 0, and its one row, and carries the handle given here, which is just an address to
    // recognise.
    EXPECT_EQ(ZLMbranchcallbackbranchasZELMO(env_, &ctx_, w, 0, &handle, &seq32), 0);
    const branch_child* copy = branch_child_at(controls()->branch_children, 0);
    ASSERT_EQ(copy->bounds->count, 1);
    EXPECT_EQ(copy->bounds->kind[0], 'U');
    EXPECT_EQ(copy->bounds->value[0], 0.0) << "the down branch of a binary";
    EXPECT_EQ(cpool_live_count(copy->cuts), 1);
    EXPECT_EQ(copy->user_handle, &handle);
    const double rhs[] = {2.0};
    const char sense[] = {'G'};
    const int beg[] = {0}, rind[] = {2, 3};
    const double rval[] = {1.0, 1.0};
    // Makes the second child from the row x2 + x3 >= 2 alone, without bounds. With it both slots
    // are taken.
    EXPECT_EQ(ZLMbranchcallbackbranchconstraints(env_, &ctx_, w, 1, 2, rhs, sense, beg, rind, rval, 1.0, nullptr,
                                                 &seq32),
              0);
    EXPECT_EQ(cpool_live_count(branch_child_at(controls()->branch_children, 1)->cuts), 1);
    // The bound itself is valid and was accepted in kind above, so the refusal comes from the
    // number of children already made.
    EXPECT_EQ(ZLMbranchcallbackbranchbds(env_, &ctx_, w, 1, &col, &lu, &bd, 0, nullptr, &seq32), ZLMERR_CALLBACK)
        << "a third child";
    EXPECT_EQ(ZLMbranchcallbackbranchasZELMO(env_, &ctx_, w, 1, nullptr, &seq32), ZLMERR_CALLBACK);
    // With the slots free again, the same request fails for another reason: just one child was
    // proposed, so index 1 does not exist. The query further down reports this as
    // ZLMERR_BAD_ARGUMENT instead.
    controls()->cb_child_count = 0;
    EXPECT_EQ(ZLMbranchcallbackbranchasZELMO(env_, &ctx_, w, 1, nullptr, &seq32), ZLMERR_INDEX_RANGE);

    // The proposed child's rows: sizes first, then a short space.
    int cuts = 0, nz = 0, surplus = 0;
    errors_.clear();
    EXPECT_EQ(ZLMgetcallbackbranchconstraints(env_, &ctx_, w, 0, &cuts, &nz, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, 0, &surplus),
              ZLMERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(errors_, "") << "the size query is silent";
    EXPECT_EQ(cuts, 1);
    // The surplus is the space given minus the space needed. The row has two coefficients, so no
    // space gives -2, space for one gives -1 and space for two gives 0.
    EXPECT_EQ(surplus, -2);
    double out_rhs = 0, out_val[1] = {0};
    char out_sense = 0;
    int out_beg[1] = {-1}, out_ind[1] = {-1};
    // With space for one of the two coefficients, the call still fills in what fits: nz is 1, and
    // the row's start and sense are there. The negative surplus tells the caller that the row is
    // not whole.
    EXPECT_EQ(ZLMgetcallbackbranchconstraints(env_, &ctx_, w, 0, &cuts, &nz, &out_rhs, &out_sense, out_beg, out_ind,
                                              out_val, 1, &surplus),
              ZLMERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(surplus, -1);
    EXPECT_EQ(nz, 1);
    EXPECT_EQ(out_beg[0], 0);
    EXPECT_EQ(out_sense, 'L');
    EXPECT_EQ(ZLMgetcallbackbranchconstraints(env_, &ctx_, w, 1, &cuts, &nz, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, 0, &surplus),
              ZLMERR_BAD_ARGUMENT)
        << "no second proposed child";
    // The long variant counts nonzeros and row starts in ZLMCNT, so its arrays of starts must be
    // of that type; the number of rows stays an int. With enough space the call returns 0.
    ZLMCNT lnz = 0, lsurplus = 0;
    ZLMCNT lbeg[1];
    int lind[2];
    double lval[2];
    EXPECT_EQ(ZLMLgetcallbackbranchconstraints(env_, &ctx_, w, 0, &cuts, &lnz, &out_rhs, &out_sense, lbeg, lind, lval,
                                               2, &lsurplus),
              0);
    EXPECT_EQ(lnz, 2);
    EXPECT_EQ(lsurplus, 0);
}

// A branch call that fails part way (a bad row after good bounds) leaves no
// child behind; the next call gets the slot and its number afresh.
TEST_F(CallbackQueries, FailedBranchLeavesNoPartlyFilledChild) {
    propose();
    ctx_.column_types = "BICC";
    const int w = ZLM_CALLBACK_MIP_BRANCH;
    const int col = 1;
    const char lu = 'U';
    const double bd = 3.0;
    const double rhs[] = {2.0};
    // In far the first column is valid and the second is not, so the failure comes in the middle
    // of reading the row, after part of it has been accepted.
    const int beg[] = {0}, rind[] = {2, 3}, far[] = {2, 9};
    const double rval[] = {1.0, 1.0};
    struct bad_row {
        const char* name;
        char sense;
        const int* ind;
        int status;
    };
    // In both cases the bound x1 <= 3 is good and the row is what fails, so there is something
    // already written that has to be taken back.
    const bad_row cases[] = {
        {"bad sense", 'X', rind, ZLMERR_BAD_SENSE},
        {"column out of range", 'L', far, ZLMERR_COL_INDEX_RANGE},
    };
    int handle = 0;
    for (const bad_row& c : cases) {
        controls()->cb_child_count = 0;
        ZLMCNT seq = 0;
        EXPECT_EQ(ZLMSbranchcallbackbranchgeneral(env_, &ctx_, w, 1, &col, &lu, &bd, 1, 2, rhs, &c.sense, beg, c.ind,
                                                  rval, 1.5, &handle, &seq),
                  c.status)
            << c.name;
        EXPECT_EQ(seq, -1) << c.name;
        EXPECT_EQ(controls()->cb_child_count, 0) << c.name;
        // Looks at the slot directly although no child is counted. Slots are used again, so a
        // bound, a row or a handle left here would turn up in the next child made.
        const branch_child* slot = branch_child_at(controls()->branch_children, 0);
        EXPECT_EQ(node_bdlist_count(slot->bounds), 0) << c.name;
        EXPECT_EQ(cpool_live_count(slot->cuts), 0) << c.name;
        EXPECT_EQ(slot->user_handle, nullptr) << c.name;
        // The retry makes exactly the child asked for.
        const char good = 'G';
        // Calls again without resetting the child count, as a callback would after an error. One
        // bound and one row in the slot, not two of either, show that nothing of the failed
        // attempt was added in.
        EXPECT_EQ(ZLMSbranchcallbackbranchgeneral(env_, &ctx_, w, 1, &col, &lu, &bd, 1, 2, rhs, &good, beg, rind,
                                                  rval, 1.5, &handle, &seq),
                  0)
            << c.name;
        // The number given to the caller must be the one that belongs to the slot, so the failed
        // attempt has not put the two out of step.
        EXPECT_EQ(seq, branch_child_seqnum(slot)) << c.name;
        EXPECT_EQ(controls()->cb_child_count, 1) << c.name;
        EXPECT_EQ(node_bdlist_count(slot->bounds), 1) << c.name;
        EXPECT_EQ(cpool_live_count(slot->cuts), 1) << c.name;
        EXPECT_EQ(slot->user_handle, &handle) << c.name;
    }
}

}  // namespace
}  // namespace zelmo::miptest
