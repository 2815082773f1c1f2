// The network object through its entry points: building, naming, changing,
// deleting and reading, the solution state rules, capacities, and refusal
// of bad indices whether or not data checking is on.
#include <cmath>
#include <vector>

#include "network_fixture.hpp"

namespace zelmo::nettest {
namespace {

// Checks networks through the C entry points and, where those do not show enough, through the
// internal object that inner() returns. Tests build a few nodes and arcs, make a call, and compare
// the return code, the data read back and the state left behind. No optimizer runs here: a solved
// or infeasible state is written straight into solstat. Warnings and errors are compared as text,
// so clear_logs has to come before a check that is about one call's output.
class NetData : public NetTest {};

TEST_F(NetData, NewNetworkIsEmpty) {
    EXPECT_EQ(ZLMNETgetnumnodes(env_, net_), 0);
    EXPECT_EQ(ZLMNETgetnumarcs(env_, net_), 0);
    EXPECT_EQ(ZLMNETgetobjsen(env_, net_), 1);
    EXPECT_EQ(ZLMNETgetstat(env_, net_), 0);
    EXPECT_EQ(inner()->root, -1);
    // An empty network already has room for one node and one arc; CapacitiesGrowByTheRule starts
    // from these values.
    EXPECT_EQ(inner()->node_capacity, 1);
    EXPECT_EQ(inner()->arc_capacity, 1);
    EXPECT_EQ(net_has_names(inner()), 0);
    // Problem name and the surplus rule: "net" needs 4 bytes.
    char buf[8] = "xxxxxxx";
    int surplus = 0;
    // The surplus is the room given minus the room needed: 3 - 4 = -1 here, and 4 - 4 = 0 in the
    // next call.
    EXPECT_EQ(ZLMNETgetprobname(env_, net_, buf, 3, &surplus), ZLMERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(surplus, -1);
    EXPECT_EQ(ZLMNETgetprobname(env_, net_, buf, 4, &surplus), 0);
    EXPECT_STREQ(buf, "net");
    EXPECT_EQ(surplus, 0);
    // Drops whatever the short-buffer call wrote, so that the silence check below is about the
    // size query alone.
    clear_logs();
    // A size query answers the bound of every name getter: ten spare bytes.
    EXPECT_EQ(ZLMNETgetprobname(env_, net_, nullptr, 0, &surplus), ZLMERR_NEGATIVE_SURPLUS);
    // 0 - (4 + 10) = -14: the query answers with an upper bound, while the call with room 4 needed
    // no spare bytes.
    EXPECT_EQ(surplus, -14);
    EXPECT_EQ(errors_, "");  // a size query is silent
    // A network made without a name reads back the empty text.
    int st = 0;
    // The status pointer may be null as well; the returned pointer then tells whether the call
    // succeeded.
    ZLMNETptr anon = ZLMNETcreateprob(env_, nullptr, nullptr);
    ASSERT_NE(anon, nullptr);
    EXPECT_EQ(ZLMNETgetprobname(env_, anon, buf, 8, &surplus), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ZLMNETfreeprob(env_, &anon), 0);
    EXPECT_EQ(anon, nullptr);
    // The first free set the pointer to null, and freeing a null network succeeds. A null address
    // of the pointer is an error instead.
    EXPECT_EQ(ZLMNETfreeprob(env_, &anon), 0);
    EXPECT_EQ(ZLMNETfreeprob(env_, nullptr), ZLMERR_NULL_POINTER);
    (void)st;
}

TEST_F(NetData, ArcsCreateTheirNodesAndDefaultsApply) {
    const int tail[2] = {2, 0}, head[2] = {5, 5};
    ASSERT_EQ(ZLMNETaddarcs(env_, net_, 2, tail, head, nullptr, nullptr, nullptr, nullptr), 0);
    // The highest end is 5, so nodes 0 to 5 come into being, including 1, 3 and 4, which no arc
    // touches.
    EXPECT_EQ(ZLMNETgetnumnodes(env_, net_), 6);
    EXPECT_EQ(net_has_names(inner()), 0);
    double lb[2], ub[2], sup[6];
    ASSERT_EQ(ZLMNETgetlb(env_, net_, lb, 0, 1), 0);
    ASSERT_EQ(ZLMNETgetub(env_, net_, ub, 0, 1), 0);
    // Null bound lists mean a lower bound of 0 and an upper bound of 1e20.
    EXPECT_EQ(lb[0], 0.0);
    EXPECT_EQ(ub[1], 1e20);
    ASSERT_EQ(ZLMNETgetsupply(env_, net_, sup, 0, 5), 0);
    for (double s : sup) EXPECT_EQ(s, 0.0);
    // Bounds are clamped; count 0 with NULL ends is 1004, with ends 0.
    const int t1[1] = {1}, h1[1] = {1};
    const double low[1] = {-1e30}, up[1] = {1e30};
    ASSERT_EQ(ZLMNETaddarcs(env_, net_, 1, t1, h1, low, up, nullptr, nullptr), 0);
    // A range read fills the buffer from its start, so the bound of arc 2 lands in lb[0].
    ASSERT_EQ(ZLMNETgetlb(env_, net_, lb, 2, 2), 0);
    ASSERT_EQ(ZLMNETgetub(env_, net_, ub, 2, 2), 0);
    EXPECT_EQ(lb[0], -1e20);
    EXPECT_EQ(ub[0], 1e20);
    EXPECT_EQ(ZLMNETaddarcs(env_, net_, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMNETaddarcs(env_, net_, 0, t1, h1, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMNETaddarcs(env_, net_, -1, t1, h1, nullptr, nullptr, nullptr, nullptr), ZLMERR_BAD_ARGUMENT);
    // Two arcs from the first call and the self loop; the calls with count 0 and -1 added nothing.
    EXPECT_EQ(ZLMNETgetnumarcs(env_, net_), 3);
}

TEST_F(NetData, NamesAreAllOrNothing) {
    const int tail[2] = {0, 1}, head[2] = {1, 2};
    ASSERT_EQ(ZLMNETaddarcs(env_, net_, 2, tail, head, nullptr, nullptr, nullptr, nullptr), 0);
    char* nn[1] = {const_cast<char*>("hub")};
    clear_logs();
    // Naming one node makes the whole network named: arcs 0 and 1 and nodes 0 to 2 get default
    // names, and the new node 3 is "hub".
    ASSERT_EQ(ZLMNETaddnodes(env_, net_, 1, nullptr, nn), 0);
    // The text is compared whole, so the arc line before the node line and the two spaces after
    // "arc" are part of the check.
    EXPECT_EQ(warnings_,
              "Default arc  names a1, a2 ... being created.\n"
              "Default node names n1, n2 ... being created.\n");
    // Unnamed arcs added to a named network get their default names; the
    // lines are not printed again.
    clear_logs();
    // With count 1 just the first entry of each list is used, which adds arc 2 as a second 0->1.
    // Default names count from 1, so arc 2 becomes a3.
    ASSERT_EQ(ZLMNETaddarcs(env_, net_, 1, tail, head, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(warnings_, "");
    char* names[4];
    char store[64];
    int surplus = 0;
    ASSERT_EQ(ZLMNETgetnodename(env_, net_, names, store, sizeof store, &surplus, 0, 3), 0);
    EXPECT_STREQ(names[0], "n1");
    EXPECT_STREQ(names[2], "n3");
    EXPECT_STREQ(names[3], "hub");
    ASSERT_EQ(ZLMNETgetarcname(env_, net_, names, store, sizeof store, &surplus, 0, 2), 0);
    EXPECT_STREQ(names[2], "a3");
    int index = 0;
    ASSERT_EQ(ZLMNETgetnodeindex(env_, net_, "hub", &index), 0);
    EXPECT_EQ(index, 3);
    // In a named network an unknown name is no error: the call returns 0 and the index is -1.
    ASSERT_EQ(ZLMNETgetnodeindex(env_, net_, "nowhere", &index), 0);
    EXPECT_EQ(index, -1);
    // Size query: silent 1207 with the room needed; then it fits.
    clear_logs();
    EXPECT_EQ(ZLMNETgetarcname(env_, net_, names, store, 0, &surplus, 0, 2), ZLMERR_NEGATIVE_SURPLUS);
    // a1, a2 and a3 take 3 bytes each with their terminators, so the surplus is 0 - 9.
    EXPECT_EQ(surplus, -9);
    EXPECT_EQ(errors_, "");
    EXPECT_EQ(ZLMNETgetarcname(env_, net_, names, store, 9, &surplus, 0, 2), 0);
    EXPECT_EQ(surplus, 0);
    // The range message names the member of the width called.
    EXPECT_EQ(ZLMSNETgetnodename(env_, net_, names, store, 64, nullptr, -1, 0), ZLMERR_INDEX_RANGE);
    EXPECT_NE(errors_.find("ZLMSNETgetnodename: 'begin' value -1 is less than 0"), std::string::npos);
    // Renaming by key letter; an unknown key does nothing.
    EXPECT_EQ(ZLMNETchgname(env_, net_, 'c', 0, "first"), 0);
    EXPECT_EQ(ZLMNETchgname(env_, net_, 'r', 3, "center"), 0);
    EXPECT_EQ(ZLMNETchgname(env_, net_, 'x', 0, "ignored"), 0);
    ASSERT_EQ(ZLMNETgetarcindex(env_, net_, "first", &index), 0);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(ZLMNETgetnodeindex(env_, net_, "center", &index), 0);
    EXPECT_EQ(index, 3);
}

TEST_F(NetData, RenamingAnUnnamedNetworkMakesDefaultsFirst) {
    const int tail[3] = {0, 1, 0}, head[3] = {1, 0, 1};
    ASSERT_EQ(ZLMNETaddarcs(env_, net_, 3, tail, head, nullptr, nullptr, nullptr, nullptr), 0);
    int index = 0;
    // Without names a lookup is an error, unlike the -1 that an unknown name gets in a named
    // network.
    EXPECT_EQ(ZLMNETgetarcindex(env_, net_, "a1", &index), ZLMERR_NO_NAMES);
    clear_logs();
    const int which[1] = {1};
    char* nn[1] = {const_cast<char*>("sink")};
    // The rename replaces one default name only: node 1 becomes "sink", node 0 keeps n1, and the
    // arcs, which the call does not mention, are named up to a3.
    ASSERT_EQ(ZLMNETchgnodename(env_, net_, 1, which, nn), 0);
    EXPECT_NE(warnings_.find("Default arc  names"), std::string::npos);
    ASSERT_EQ(ZLMNETgetarcindex(env_, net_, "a3", &index), 0);
    EXPECT_EQ(index, 2);
    ASSERT_EQ(ZLMNETgetnodeindex(env_, net_, "n1", &index), 0);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(ZLMNETgetnodeindex(env_, net_, "sink", &index), 0);
    EXPECT_EQ(index, 1);
}

TEST_F(NetData, ObjectiveReadsBackUnderBothSenses) {
    const int tail[2] = {0, 1}, head[2] = {1, 0};
    const double obj[2] = {2.5, -1.0};
    ASSERT_EQ(ZLMNETcopynet(env_, net_, -1, 2, nullptr, nullptr, 2, tail, head, nullptr, nullptr, obj, nullptr), 0);
    EXPECT_EQ(ZLMNETgetobjsen(env_, net_), -1);
    EXPECT_EQ(inner()->arcs[0].cost, -2.5);  // stored as a minimisation
    const int j[1] = {0};
    const double three[1] = {3.0};
    // Costs are given and read in the caller's sense, so the negated storage must not show: 3.0
    // goes in and 3.0 comes out while maximising.
    ASSERT_EQ(ZLMNETchgobj(env_, net_, 1, j, three), 0);
    double out[2];
    ASSERT_EQ(ZLMNETgetobj(env_, net_, out, 0, 1), 0);
    EXPECT_EQ(out[0], 3.0);
    EXPECT_EQ(out[1], -1.0);
    // Changing the sense leaves the caller's costs alone. As storage is a minimisation, the stored
    // signs have to turn with the sense, or 3.0 would read back as -3.0.
    ASSERT_EQ(ZLMNETchgobjsen(env_, net_, 1), 0);
    ASSERT_EQ(ZLMNETgetobj(env_, net_, out, 0, 1), 0);
    EXPECT_EQ(out[0], 3.0);
    EXPECT_EQ(out[1], -1.0);
    EXPECT_EQ(ZLMNETchgobjsen(env_, net_, 0), ZLMERR_BAD_ARGUMENT);
    // A copy with a bad sense leaves the network empty.
    EXPECT_EQ(ZLMNETcopynet(env_, net_, 0, 2, nullptr, nullptr, 2, tail, head, nullptr, nullptr, obj, nullptr),
              ZLMERR_BAD_ARGUMENT);
    // The two arcs and two nodes loaded earlier are gone. A copy refused for a bad node index
    // behaves differently and keeps the old network, as BadIndicesAreRefused shows.
    EXPECT_EQ(ZLMNETgetnumarcs(env_, net_), 0);
    EXPECT_EQ(ZLMNETgetnumnodes(env_, net_), 0);
}

TEST_F(NetData, IncidenceListsCountEveryEnd) {
    const int tail[3] = {0, 1, 2}, head[3] = {1, 1, 0};
    ASSERT_EQ(ZLMNETaddarcs(env_, net_, 3, tail, head, nullptr, nullptr, nullptr, nullptr), 0);
    int count = 0, beg[2] = {-1, -1}, arcs[8], surplus = 7;
    ASSERT_EQ(ZLMNETgetnodearcs(env_, net_, &count, beg, arcs, 8, &surplus, 0, 1), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(surplus, 3);
    // Node 0 meets arcs 0 and 2. Node 1 meets arc 0 and both ends of the self loop, arc 1. The
    // lists follow each other in one array, so node 1 starts at 2 and five of the eight places are
    // used.
    EXPECT_EQ(std::vector<int>(beg, beg + 2), (std::vector<int>{0, 2}));
    EXPECT_EQ(std::vector<int>(arcs, arcs + 5), (std::vector<int>{0, 2, 0, 1, 1}));
    clear_logs();
    // Room 0 counts as a size query and stays silent. Room 3 below is a real request that does not
    // fit, so it logs an error besides giving 3 - 5 = -2.
    EXPECT_EQ(ZLMNETgetnodearcs(env_, net_, &count, beg, arcs, 0, &surplus, 0, 1), ZLMERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(surplus, -5);
    EXPECT_EQ(errors_, "");
    EXPECT_EQ(ZLMNETgetnodearcs(env_, net_, &count, beg, arcs, 3, &surplus, 0, 1), ZLMERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(surplus, -2);
    EXPECT_NE(errors_, "");
    // The answer of a size query is the surplus, so a null pointer for it is refused.
    EXPECT_EQ(ZLMNETgetnodearcs(env_, net_, &count, beg, arcs, 0, nullptr, 0, 1), ZLMERR_NULL_POINTER);
    // One node: the self loop stands twice.
    ASSERT_EQ(ZLMNETgetnodearcs(env_, net_, &count, beg, arcs, 8, &surplus, 1, 1), 0);
    EXPECT_EQ(std::vector<int>(arcs, arcs + count), (std::vector<int>{0, 1, 1}));
}

// Deletions keep the basis (state 1) only when no basic arc, no root and no
// node with a nonbasic artificial goes.
TEST_F(NetData, DeletionStateRules) {
    struct del_case {
        const char* what;
        int start_state;
        std::vector<int> node_marks, arc_marks;  // empty: NULL
        int basic_arc;                           // -1: none
        int root;
        // The call overwrites the marks it reads: a deleted entry becomes -1 and a survivor its
        // new index, so {0, 1, 0} comes back as {0, -1, 1}.
        std::vector<int> node_out, arc_out;
        int nodes_left, arcs_left, state;
    };
    // Deleting a node takes its arcs along even when their marks are 0: without node 1, arcs 0 and
    // 1 go and arc 2 becomes arc 0. A call that deletes nothing still lowers the state, from 10 to
    // 1 in one case and from 1 to 0 in the other.
    const del_case cases[] = {
        {"nonbasic arc", 10, {}, {0, 1, 0}, -1, 0, {}, {0, -1, 1}, 3, 2, 1},
        {"basic arc", 10, {}, {0, 1, 0}, 1, 0, {}, {0, -1, 1}, 3, 2, 0},
        {"root node", 10, {1, 0, 0}, {}, -1, 0, {-1, 0, 1}, {}, 2, 1, 0},
        {"node with its arcs", 10, {0, 1, 0}, {0, 0, 0}, -1, 0, {0, -1, 1}, {-1, -1, 0}, 2, 1, 1},
        {"nothing after a solve", 10, {0, 0, 0}, {}, -1, 0, {0, 1, 2}, {}, 3, 3, 1},
        {"nothing in state 1", 1, {}, {}, -1, 0, {}, {}, 3, 3, 0},
    };
    for (const del_case& c : cases) {
        // Arcs: 0: 0->1, 1: 1->2, 2: 2->0.
        const int tail[3] = {0, 1, 2}, head[3] = {1, 2, 0};
        // Reloads the ring for each case, as a deletion would otherwise carry over into the next
        // one.
        ASSERT_EQ(ZLMNETcopynet(env_, net_, 1, 3, nullptr, nullptr, 3, tail, head, nullptr, nullptr, nullptr,
                                nullptr),
                  0);
        zlmnet* n = inner();
        n->solstat = c.start_state;
        n->root = c.root;
        if (c.basic_arc >= 0) n->arcs[c.basic_arc].status = kArcBasic;
        // The table is const and the marks are written to, so the call works on copies.
        std::vector<int> nm = c.node_marks, am = c.arc_marks;
        ASSERT_EQ(ZLMNETdelset(env_, net_, nm.empty() ? nullptr : nm.data(), am.empty() ? nullptr : am.data()), 0)
            << c.what;
        if (!nm.empty()) {
            EXPECT_EQ(nm, c.node_out) << c.what;
        }
        if (!am.empty()) {
            EXPECT_EQ(am, c.arc_out) << c.what;
        }
        EXPECT_EQ(ZLMNETgetnumnodes(env_, net_), c.nodes_left) << c.what;
        EXPECT_EQ(ZLMNETgetnumarcs(env_, net_), c.arcs_left) << c.what;
        EXPECT_EQ(n->solstat, c.state) << c.what;
    }
    // Ranges: an end before the begin does nothing at all.
    inner()->solstat = 10;
    // Keeping state 10 sets this apart from ZLMNETdelset, which lowers the state even if its marks
    // select nothing.
    EXPECT_EQ(ZLMNETdelnodes(env_, net_, 2, 1), 0);
    EXPECT_EQ(inner()->solstat, 10);
    clear_logs();
    // The highest arc index is 2. The message has to carry the name of the entry point that was
    // called.
    EXPECT_EQ(ZLMLNETdelarcs(env_, net_, 0, 7), ZLMERR_INDEX_RANGE);
    EXPECT_NE(errors_.find("ZLMLNETdelarcs: 'end' value 7 is greater than"), std::string::npos);
    // The arcs that remain point at the renumbered nodes.
    ASSERT_EQ(ZLMNETdelnodes(env_, net_, 0, 0), 0);
    int t[1], h[1];
    ASSERT_EQ(ZLMNETgetnumarcs(env_, net_), 1);
    ASSERT_EQ(ZLMNETgetarcnodes(env_, net_, t, h, 0, 0), 0);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(h[0], 1);
}

TEST_F(NetData, ChangesDropTheSolutionButKeepInfeasibility) {
    const int tail[2] = {0, 1}, head[2] = {1, 2};
    ASSERT_EQ(ZLMNETaddarcs(env_, net_, 2, tail, head, nullptr, nullptr, nullptr, nullptr), 0);
    const int j[1] = {0};
    const char x[1] = {'X'}, l[1] = {'L'};
    const double v[1] = {1.0};
    // Takes the place of an optimizer run: 10 is a solved network, 11 an infeasible one, and 1 a
    // basis without a solution.
    auto in_state = [&](int s) { inner()->solstat = s; };
    in_state(10);
    // The letter 'X' is accepted with data checking as SetUp leaves it, and the solution is still
    // given up. With checking on, BadIndicesAreRefused gets an error for 'Q'.
    ASSERT_EQ(ZLMNETchgbds(env_, net_, 1, j, x, v), 0);
    EXPECT_EQ(inner()->solstat, 1);
    in_state(10);
    ASSERT_EQ(ZLMNETchgbds(env_, net_, 1, j, l, v), 0);
    // A basis that is kept internally is not reported as a solution, so the status is 0 and flows
    // cannot be read.
    EXPECT_EQ(ZLMNETgetstat(env_, net_), 0);
    double flow[1];
    EXPECT_EQ(ZLMNETgetx(env_, net_, flow, 0, 0), ZLMERR_NO_BASIS);
    in_state(11);
    // Costs have no part in whether a feasible flow exists, so state 11 outlives a change of the
    // costs and of the sense.
    ASSERT_EQ(ZLMNETchgobj(env_, net_, 1, j, v), 0);
    EXPECT_EQ(ZLMNETgetstat(env_, net_), ZLM_STAT_INFEASIBLE);
    ASSERT_EQ(ZLMNETchgobjsen(env_, net_, -1), 0);
    EXPECT_EQ(inner()->solstat, 11);
    in_state(10);
    ASSERT_EQ(ZLMNETchgobjsen(env_, net_, -1), 0);  // unchanged sense: nothing
    EXPECT_EQ(inner()->solstat, 10);
    const int both[2] = {1, 0};
    // A null head list keeps the heads. Arc 0 gets tail both[0] = 1 and turns from 0->1 into the
    // self loop 1->1.
    ASSERT_EQ(ZLMNETchgarcnodes(env_, net_, 1, j, both, nullptr), 0);
    int t[1], h[1];
    ASSERT_EQ(ZLMNETgetarcnodes(env_, net_, t, h, 0, 0), 0);
    EXPECT_EQ(t[0], 1);
    EXPECT_EQ(h[0], 1);
    EXPECT_EQ(inner()->solstat, 1);
}

// A bad index reaches no array, whether or not data checking is on, and a
// refused call changes nothing.
TEST_F(NetData, BadIndicesAreRefused) {
    const int tail[2] = {0, 1}, head[2] = {1, 2};
    const double ub[2] = {4.0, 5.0};
    ASSERT_EQ(ZLMNETaddarcs(env_, net_, 2, tail, head, nullptr, ub, nullptr, nullptr), 0);
    // The first entry of bad_arc is valid and the second is not. A call that wrote as it went
    // would set the upper bound of arc 1 to 1.0 before meeting the 7, and the 5.0 expected at the
    // end of the loop would catch it.
    const int bad_arc[2] = {1, 7}, neg[1] = {-3}, good[1] = {0}, bad_node[1] = {9};
    const char lu[2] = {'U', 'U'};
    const double v[2] = {1.0, 1.0};
    char* nm[2] = {const_cast<char*>("p"), const_cast<char*>("q")};
    char* with_null[1] = {nullptr};
    for (int check : {0, 1}) {
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, check), 0);
        clear_logs();
        EXPECT_EQ(ZLMNETchgbds(env_, net_, 2, bad_arc, lu, v), ZLMERR_ARC_INDEX_RANGE);
        // The number in the message is the position in the list, 1, at which the bad index 7
        // stands.
        EXPECT_NE(errors_.find("Arc index 1 out of range"), std::string::npos) << errors_;
        EXPECT_EQ(ZLMNETchgobj(env_, net_, 1, neg, v), ZLMERR_ARC_INDEX_RANGE);
        EXPECT_EQ(ZLMNETchgarcnodes(env_, net_, 1, good, bad_node, nullptr), ZLMERR_NODE_INDEX_RANGE);
        EXPECT_EQ(ZLMNETchgarcname(env_, net_, 2, bad_arc, nm), ZLMERR_ARC_INDEX_RANGE);
        EXPECT_EQ(ZLMNETchgname(env_, net_, 'n', 3, "z"), ZLMERR_NODE_INDEX_RANGE);
        EXPECT_EQ(ZLMNETaddarcs(env_, net_, 1, neg, good, nullptr, nullptr, nullptr, nullptr),
                  ZLMERR_NODE_INDEX_RANGE);
        // The old network must survive this refusal: its two arcs are counted again below.
        EXPECT_EQ(ZLMNETcopynet(env_, net_, 1, 1, nullptr, nullptr, 1, good, neg, nullptr, nullptr, nullptr, nullptr),
                  ZLMERR_NODE_INDEX_RANGE);
        // Missing lists and names.
        EXPECT_EQ(ZLMNETchgarcname(env_, net_, 1, nullptr, nm), ZLMERR_NULL_POINTER);
        EXPECT_EQ(ZLMNETchgarcname(env_, net_, 1, good, nullptr), ZLMERR_NULL_POINTER);
        EXPECT_EQ(ZLMNETchgarcname(env_, net_, 1, good, with_null), ZLMERR_NULL_POINTER);
        EXPECT_EQ(ZLMNETchgname(env_, net_, 'a', 0, nullptr), ZLMERR_NULL_POINTER);
        ASSERT_EQ(ZLMNETgetnumarcs(env_, net_), 2);
        double out[2];
        ASSERT_EQ(ZLMNETgetub(env_, net_, out, 0, 1), 0);
        EXPECT_EQ(out[1], 5.0);
        // Refused renames must not leave default names behind either.
        EXPECT_EQ(net_has_names(inner()), 0);
    }
    // Supplies: without data checking the entries before a bad index stay,
    // and a solution goes with them; with it nothing changes.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 0), 0);
    const int sidx[2] = {0, 9};
    const double sv[2] = {7.0, 8.0};
    inner()->solstat = 10;
    // Node 0 gets its 7.0 before index 9 is reached, so the network has changed although the call
    // failed, and state 10 has to drop to 1.
    EXPECT_EQ(ZLMNETchgsupply(env_, net_, 2, sidx, sv), ZLMERR_INDEX_RANGE);
    double s0[1];
    ASSERT_EQ(ZLMNETgetsupply(env_, net_, s0, 0, 0), 0);
    EXPECT_EQ(s0[0], 7.0);
    EXPECT_EQ(inner()->solstat, 1);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 1), 0);
    const double sv2[2] = {1.0, 2.0};
    // With checking on, the error code is another one, and node 0 keeps 7.0 instead of taking the
    // 1.0 from sv2.
    EXPECT_EQ(ZLMNETchgsupply(env_, net_, 2, sidx, sv2), ZLMERR_NODE_INDEX_RANGE);
    ASSERT_EQ(ZLMNETgetsupply(env_, net_, s0, 0, 0), 0);
    EXPECT_EQ(s0[0], 7.0);
    // Data checking also refuses repeats and bad values.
    const int twice[2] = {0, 0};
    const double nan[1] = {std::nan("")};
    // Naming arc 0 twice is refused even though both end lists are null and nothing would change.
    EXPECT_EQ(ZLMNETchgarcnodes(env_, net_, 2, twice, nullptr, nullptr), ZLMERR_DUP_ENTRY);
    EXPECT_EQ(ZLMNETaddnodes(env_, net_, 1, nan, nullptr), ZLMERR_NAN);
    const char badlu[1] = {'Q'};
    EXPECT_EQ(ZLMNETchgbds(env_, net_, 1, good, badlu, v), ZLMERR_BAD_LUB);
    const int badstat[2] = {0, 9}, nstat[3] = {1, 1, 1};
    EXPECT_EQ(ZLMNETcopybase(env_, net_, badstat, nstat), ZLMERR_BAD_STATUS);
}

TEST_F(NetData, CapacitiesGrowByTheRule) {
    zlmenv* env = reinterpret_cast<zlmenv*>(env_);
    zlmnet* n = inner();
    // A request within the present capacity leaves it as it is.
    ASSERT_EQ(net_reserve(env, n, 1, 1), 0);
    EXPECT_EQ(n->node_capacity, 1);
    // Growth leaves spare room: 102 is the 2 nodes asked for plus 100, and 1200 is the 1000 arcs
    // asked for plus a fifth.
    ASSERT_EQ(net_reserve(env, n, 2, 1000), 0);
    EXPECT_EQ(n->node_capacity, 102);
    EXPECT_EQ(n->arc_capacity, 1200);
    ZLMNETptr other = ZLMNETcreateprob(env_, nullptr, "exact");
    // With this parameter at 0 there is no spare room, and a request for 5 nodes gives exactly 5.
    // It is set on the environment, so it has to be changed back before net_ grows below.
    ASSERT_EQ(ZLMsetintparam(env_, 1046, 0), 0);
    ASSERT_EQ(net_reserve(env, reinterpret_cast<zlmnet*>(other), 5, 1), 0);
    EXPECT_EQ(reinterpret_cast<zlmnet*>(other)->node_capacity, 5);
    ZLMNETfreeprob(env_, &other);
    ASSERT_EQ(ZLMsetintparam(env_, 1046, -1), 0);
    // Endpoints and a solved tree survive moves of the node array.
    const int tail[3] = {0, 1, 2}, head[3] = {1, 2, 0};
    ASSERT_EQ(ZLMNETcopynet(env_, net_, 1, 3, nullptr, nullptr, 3, tail, head, nullptr, nullptr, nullptr, nullptr),
              0);
    n->solstat = kNetOptimal;
    // Tree links are pointers into the node array itself, so a move of the array would leave them
    // pointing at the old memory unless they are carried over.
    n->nodes[1].parent = &n->nodes[0];
    n->nodes[0].child = &n->nodes[1];
    // Six rounds of 500 take the network from 3 to 3003 nodes, far past the 102 reserved above.
    for (int grow = 0; grow < 6; ++grow) {
        ASSERT_EQ(ZLMNETaddnodes(env_, net_, 500, nullptr, nullptr), 0);
        // Adding nodes may change the state, and each round is meant to start from a solved
        // network.
        n->solstat = kNetOptimal;
    }
    // Compares with the present address of node 0, not one saved before the growth, so a link left
    // behind by a move fails here.
    EXPECT_EQ(n->nodes[1].parent, &n->nodes[0]);
    EXPECT_EQ(n->nodes[0].child, &n->nodes[1]);
    int t[3], h[3];
    ASSERT_EQ(ZLMNETgetarcnodes(env_, net_, t, h, 0, 2), 0);
    EXPECT_EQ(std::vector<int>(t, t + 3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(std::vector<int>(h, h + 3), (std::vector<int>{1, 2, 0}));
}

TEST_F(NetData, SolutionQueriesBeforeASolve) {
    const int tail[1] = {0}, head[1] = {1};
    ASSERT_EQ(ZLMNETaddarcs(env_, net_, 1, tail, head, nullptr, nullptr, nullptr, nullptr), 0);
    double v[2];
    int a[1], nd[2];
    EXPECT_EQ(ZLMNETgetx(env_, net_, v, 0, 0), ZLMERR_NO_BASIS);
    EXPECT_EQ(ZLMNETgetpi(env_, net_, v, 0, 1), ZLMERR_NO_BASIS);
    EXPECT_EQ(ZLMNETgetobjval(env_, net_, v), ZLMERR_NO_BASIS);
    // Wanting no output does not help: the missing solution is reported even when each result
    // pointer is null.
    EXPECT_EQ(ZLMNETsolution(env_, net_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), ZLMERR_NO_BASIS);
    EXPECT_EQ(ZLMNETsolninfo(env_, net_, nullptr, nullptr), ZLMERR_NO_BASIS);
    EXPECT_EQ(ZLMNETgetbase(env_, net_, a, nd), ZLMERR_NO_BASIS);
    // Arguments are checked before the state. There is no solution here either, yet this call
    // reports the bad range and the next one the null buffer.
    EXPECT_EQ(ZLMNETgetx(env_, net_, v, 0, 1), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMNETgetx(env_, net_, nullptr, 0, 0), ZLMERR_NULL_POINTER);
    clear_logs();
    // The count is the return value, which leaves no place for an error code: the answer is 0 and
    // the reason goes to the error channel.
    EXPECT_EQ(ZLMNETgetitcnt(env_, net_), 0);
    EXPECT_NE(errors_.find("No solution exists"), std::string::npos);
    EXPECT_EQ(ZLMSNETgetphase1cnt(env_, net_), 0);
    // A basis copied in is a basis only.
    const int as[1] = {1}, ns[2] = {1, 0};
    ASSERT_EQ(ZLMNETcopybase(env_, net_, as, ns), 0);
    EXPECT_EQ(inner()->solstat, 1);
    // State 1 is not enough for ZLMNETgetbase, so the basis just copied in cannot be read back.
    EXPECT_EQ(ZLMNETgetbase(env_, net_, a, nd), ZLMERR_NO_BASIS);
    // A stale pointer gives 1009 from the value getters (-1 for getstat).
    ZLMNETptr gone = ZLMNETcreateprob(env_, nullptr, "gone");
    // Freeing through gone clears that variable alone; copy keeps the old address.
    ZLMNETptr copy = gone;
    ZLMNETfreeprob(env_, &gone);
    // The -1 keeps a missing network apart from the 0 of an unsolved one. ZLMNETgetnumarcs makes
    // no such difference and answers 0, as for an empty network.
    EXPECT_EQ(ZLMNETgetstat(env_, copy), -1);
    EXPECT_EQ(ZLMNETgetnumarcs(env_, copy), 0);
    EXPECT_EQ(ZLMNETaddnodes(env_, copy, 1, nullptr, nullptr), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(ZLMNETfreeprob(env_, &copy), 0);
}

}  // namespace
}  // namespace zelmo::nettest
