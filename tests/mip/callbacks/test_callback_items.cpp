// The items a MIP callback reads by code: the node list's index rules
// (current nodes, then queued ones, then those on file), numbers too wide
// for an int, the special ordered sets with their feasibility at the node,
// the indicator entries with theirs, and what every query answers without
// a place to put its result.
#include <climits>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "callback_fixture.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "problem/problem.hpp"

namespace zelmo::miptest {
namespace {

using CallbackItems = CallbackFixture;

// The cast comes before the addition, since INT_MAX + 5 in int arithmetic would overflow.
constexpr std::int64_t kWide = static_cast<std::int64_t>(INT_MAX) + 5;

// Special ordered sets as the search holds them: members in order, the
// weights 1, 2, ... (adding sets to the problem would drop its solve state).
struct sets {
    std::string types;
    // Has one entry more than there are sets: the members of set k are at positions begin[k] up
    // to, but not including, begin[k + 1].
    std::vector<std::int64_t> begin{0};
    std::vector<std::int32_t> index;
    std::vector<double> weight;
    // Points into the containers above, so this object has to live as long as a context refers to
    // it, and a copy would still point into the object it was copied from.
    sos_data data{};
    // Flattens the sets into shared arrays. {'1', {0, 1}} and {'2', {1, 2, 3}} give begin {0, 2,
    // 5}, index {0, 1, 1, 2, 3} and weight {1, 2, 1, 2, 3}, the weights starting again at 1 for
    // each set.
    sets(std::initializer_list<std::pair<char, std::vector<std::int32_t>>> list) {
        for (const auto& [type, members] : list) {
            types += type;
            for (std::size_t k = 0; k < members.size(); ++k) {
                index.push_back(members[k]);
                weight.push_back(static_cast<double>(k + 1));
            }
            begin.push_back(static_cast<std::int64_t>(index.size()));
        }
        // The pointers are taken only after the loop, because a container that grows may move its
        // storage and leave earlier pointers dangling.
        data = sos_data{static_cast<std::int32_t>(types.size()), types.data(), begin.data(), index.data(),
                        weight.data(), nullptr};
    }
};

// Two current nodes, five queued and three on file.
class NodeList : public CallbackFixture {
protected:
    // Lays out a list of ten: indices 0 and 1 are the current nodes, 2 to 6 the queued ones and 7
    // to 9 those on file.
    void SetUp() override {
        CallbackFixture::SetUp();
        for (int k = 0; k < 2; ++k) {
            local_[k] = node(1.0 + k, 3, 100 + k);
            controls()->cb_local_nodes[k] = local_[k];
        }
        controls()->cb_local_node_count = 2;
        // One current node gets a depth and the other a sequence number that does not fit an int.
        // Node 0 thus still has the plain sequence number 100, and node 1 no longer has 101.
        local_[0]->depth = kWide;
        local_[1]->sequence = kWide;
        for (int k = 0; k < 5; ++k) {
            mip_node* q = node(5.0 + k, 0, 200 + k);
            ASSERT_EQ(tree_insert_node(e_, state_, &q, 5.0 + k), 0);
        }
        // Only the count is raised and no file stands behind it. That is enough for the index
        // rules, but it has to be 0 again before the tree is taken down.
        state_->tree->filed_nodes = 3;
        ASSERT_EQ(cb_node_list_total(&ctx_), 10);
    }
    // Undoes the hand-made list before the base class cleans up, so the base never meets nodes on
    // file that do not exist or current nodes already freed.
    void TearDown() override {
        state_->tree->filed_nodes = 0;
        controls()->cb_local_node_count = 0;
        for (mip_node*& n : local_) {
            // The position in local_ gives the slot in the controls. The slot is cleared before
            // the node is freed, so no dangling pointer remains there.
            controls()->cb_local_nodes[&n - local_] = nullptr;
            node_free(e_, &n);
        }
        CallbackFixture::TearDown();
    }
    // These two nodes are never put in the tree, so this fixture frees them itself. The queued
    // ones are handed to the tree.
    mip_node* local_[2] = {nullptr, nullptr};
};

TEST_F(NodeList, IndexRulesOfTheNodeList) {
    const int node_cb = ZLM_CALLBACK_MIP_NODE;
    struct index_case {
        const char* name;
        int wherefrom;
        std::int64_t index;
        int which;
        int status;
        std::int64_t value;  // the int or 64-bit item stored, when status is 0 or 1810
    };
    // A value too wide for an int is cut to INT_MAX and reported, and the wide item returns it
    // whole. The items that ask for the index itself need no node at that place: 10 and -4 come
    // straight back, while an index on file is still refused.
    const index_case cases[] = {
        {"current node 0", node_cb, 0, ZLM_CALLBACK_INFO_NODE_SEQNUM, 0, 100},
        {"current node 1, too wide for an int", node_cb, 1, ZLM_CALLBACK_INFO_NODE_SEQNUM, ZLMERR_OVERFLOW, INT_MAX},
        {"current node 1, whole", node_cb, 1, ZLM_CALLBACK_INFO_NODE_SEQNUM_LONG, 0, kWide},
        {"a depth too wide", node_cb, 0, ZLM_CALLBACK_INFO_NODE_DEPTH, ZLMERR_OVERFLOW, INT_MAX},
        {"the depth whole", node_cb, 0, ZLM_CALLBACK_INFO_NODE_DEPTH_LONG, 0, kWide},
        {"index of a node", node_cb, 0, ZLM_CALLBACK_INFO_NODE_NODENUM, ZLMERR_BAD_ARGUMENT, -1},
        {"a node on file", node_cb, 7, ZLM_CALLBACK_INFO_NODE_SEQNUM, ZLMERR_NODE_ON_DISK, -1},
        {"the last node on file", node_cb, 9, ZLM_CALLBACK_INFO_NODE_DEPTH, ZLMERR_NODE_ON_DISK, -1},
        {"the index of a node on file", node_cb, 8, ZLM_CALLBACK_INFO_NODE_NODENUM, ZLMERR_NODE_ON_DISK, -1},
        {"past the list", node_cb, 10, ZLM_CALLBACK_INFO_NODE_SEQNUM, ZLMERR_INDEX_RANGE, -1},
        {"past the list, its index", node_cb, 10, ZLM_CALLBACK_INFO_NODE_NODENUM, 0, 10},
        {"a negative index", node_cb, -4, ZLM_CALLBACK_INFO_NODE_NODENUM_LONG, 0, -4},
        {"an index too wide for an int", node_cb, kWide, ZLM_CALLBACK_INFO_NODE_NODENUM, ZLMERR_OVERFLOW, INT_MAX},
        {"the same index whole", node_cb, kWide, ZLM_CALLBACK_INFO_NODE_NODENUM_LONG, 0, kWide},
        {"index 1 outside the node callback", ZLM_CALLBACK_MIP_BRANCH, 1, ZLM_CALLBACK_INFO_NODE_SEQNUM,
         ZLMERR_BAD_ARGUMENT, -1},
        {"index 0 in a branch callback", ZLM_CALLBACK_MIP_BRANCH, 0, ZLM_CALLBACK_INFO_NODE_SEQNUM, 0, 100},
        {"from the delete-node callback", ZLM_CALLBACK_MIP_DELETENODE, 0, ZLM_CALLBACK_INFO_NODE_SEQNUM,
         ZLMERR_BAD_ARGUMENT, -1},
        {"an unknown item", node_cb, 0, 212, ZLMERR_BAD_ARGUMENT, -1},
        {"lazy source outside a lazy callback", node_cb, 0, ZLM_CALLBACK_INFO_LAZY_SOURCE, ZLMERR_BAD_ARGUMENT, -1},
    };
    for (const index_case& c : cases) {
        // The wide items write 64 bits and the others an int, so the result pointer has to match
        // the item or the write would run past its target.
        const bool wide = c.which == ZLM_CALLBACK_INFO_NODE_SEQNUM_LONG ||
                          c.which == ZLM_CALLBACK_INFO_NODE_DEPTH_LONG || c.which == ZLM_CALLBACK_INFO_NODE_NODENUM_LONG;
        // -77 is a value no case expects, so finding it unchanged proves that a refused query
        // wrote nothing.
        ZLMCNT out = -77;
        int out32 = -77;
        // Cleared for each case, so that a message from an earlier one cannot satisfy the check
        // below.
        errors_.clear();
        const int st = ZLMSgetcallbacknodeinfo(env_, &ctx_, c.wherefrom, c.index, c.which,
                                               wide ? static_cast<void*>(&out) : static_cast<void*>(&out32));
        EXPECT_EQ(st, c.status) << c.name;
        // Overflow is the one error that also stores a value, the clipped INT_MAX.
        if (st == 0 || st == ZLMERR_OVERFLOW)
            EXPECT_EQ(wide ? out : out32, c.value) << c.name;
        else
            EXPECT_EQ(wide ? out : out32, -77) << c.name << ": nothing written";
        // The printed text must contain the status number exactly when the query fails. For status
        // 0 the search for "0" finds nothing because no text was printed.
        EXPECT_EQ(errors_.find(std::to_string(st)) != std::string::npos, st != 0) << c.name << ": " << errors_;
    }
    // The queued nodes follow the current ones, each once.
    std::set<ZLMCNT> queued;
    // Collecting into a set leaves the order of the queue open. Five reads giving five different
    // numbers also show that no queued node is listed twice.
    for (int k = 2; k < 7; ++k) {
        ZLMCNT seq = -1;
        ASSERT_EQ(ZLMSgetcallbacknodeinfo(env_, &ctx_, node_cb, k, ZLM_CALLBACK_INFO_NODE_SEQNUM_LONG, &seq), 0);
        queued.insert(seq);
    }
    EXPECT_EQ(queued, (std::set<ZLMCNT>{200, 201, 202, 203, 204}));
    // By sequence number: found nodes give their place, others 1200.
    ZLMCNT place = -1;
    // Sequence number 100 belongs to current node 0, so its place is 0. Asking for the index by
    // sequence number does answer, unlike asking for it by index on an open node.
    EXPECT_EQ(ZLMSgetcallbackseqinfo(env_, &ctx_, node_cb, 100, ZLM_CALLBACK_INFO_NODE_NODENUM_LONG, &place), 0);
    EXPECT_EQ(place, 0);
    int place32 = -1;
    EXPECT_EQ(ZLMgetcallbackseqinfo(env_, &ctx_, node_cb, 203, ZLM_CALLBACK_INFO_NODE_NODENUM, &place32), 0);
    // The node numbered 203 may be anywhere among the queued ones, whose places run from 2 to 6.
    EXPECT_GE(place32, 2);
    EXPECT_LE(place32, 6);
    // A number no node has: the scan ends on the first node on file, or
    // past the list.
    int depth = -1;
    EXPECT_EQ(ZLMgetcallbackseqinfo(env_, &ctx_, node_cb, 999, ZLM_CALLBACK_INFO_NODE_DEPTH, &depth),
              ZLMERR_NODE_ON_DISK);
    // With none on file the list is 7 long, so the scan for 999 ends at index 7, past its end, and
    // the status changes from on-disk to out of range.
    state_->tree->filed_nodes = 0;
    EXPECT_EQ(ZLMgetcallbackseqinfo(env_, &ctx_, node_cb, 999, ZLM_CALLBACK_INFO_NODE_DEPTH, &depth),
              ZLMERR_INDEX_RANGE);
    // Neither failed search has written to depth.
    EXPECT_EQ(depth, -1);
    // The handle checks further down need index 7 to be on file again.
    state_->tree->filed_nodes = 3;
    // Outside the node callback only a node found at index 0 answers.
    EXPECT_EQ(ZLMgetcallbackseqinfo(env_, &ctx_, ZLM_CALLBACK_MIP_BRANCH, 203, ZLM_CALLBACK_INFO_NODE_DEPTH, &depth),
              ZLMERR_BAD_ARGUMENT);
    // A handle set on an open node by index; on file or past the list refused.
    int a = 0;
    // Starts as a non-null pointer, so the null expected below shows that the call really stored
    // the previous handle.
    void* old = &a;
    // Index 6 is the last open node, and 7 is the first on file. The two indices mark the edge
    // between accepted and refused.
    EXPECT_EQ(ZLMScallbacksetnodeuserhandle(env_, &ctx_, node_cb, 6, &a, &old), 0);
    EXPECT_EQ(old, nullptr);
    void* seen = nullptr;
    EXPECT_EQ(ZLMSgetcallbacknodeinfo(env_, &ctx_, node_cb, 6, ZLM_CALLBACK_INFO_NODE_USERHANDLE, &seen), 0);
    // Reading the same index again gives the handle back, so it was stored on the node and not
    // just for that one call.
    EXPECT_EQ(seen, &a);
    EXPECT_EQ(ZLMScallbacksetnodeuserhandle(env_, &ctx_, node_cb, 7, &a, &old), ZLMERR_NODE_ON_DISK);
    EXPECT_EQ(ZLMScallbacksetnodeuserhandle(env_, &ctx_, node_cb, 10, &a, &old), ZLMERR_INDEX_RANGE);
}

TEST_F(NodeList, BranchingKindsOfANode) {
    // The second current node branched on set 1, the first on a column.
    sets sos({{'1', {0, 1}}, {'2', {1, 2, 3}}});
    // The context borrows the sets, so sos has to stay in scope for every query made through it.
    ctx_.sos = &sos.data;
    // For a column branch the column is in branch_column. For the set branch below, direction 'R',
    // the number of the set is in second_column.
    local_[0]->direction = 'U';
    local_[0]->branch_column = 1;
    local_[1]->direction = 'R';
    local_[1]->second_column = 1;
    const int w = ZLM_CALLBACK_MIP_NODE;
    struct kind_case {
        const char* name;
        int index;
        int which;
        int value;
    };
    // Each node answers for its own kind and gives -1 for the other. Set 1 was built with type
    // '2', which is why the set branch reports ZLM_TYPE_SOS2.
    const kind_case cases[] = {
        {"column branch: type", 0, ZLM_CALLBACK_INFO_NODE_TYPE, ZLM_TYPE_VAR},
        {"column branch: column", 0, ZLM_CALLBACK_INFO_NODE_VAR, 1},
        {"column branch: no set", 0, ZLM_CALLBACK_INFO_NODE_SOS, -1},
        {"set branch: the set's type", 1, ZLM_CALLBACK_INFO_NODE_TYPE, ZLM_TYPE_SOS2},
        {"set branch: no column", 1, ZLM_CALLBACK_INFO_NODE_VAR, -1},
        {"set branch: the set", 1, ZLM_CALLBACK_INFO_NODE_SOS, 1},
    };
    for (const kind_case& c : cases) {
        int v = -9;
        char t = '?';
        // The type item is a single char and the other two are ints, so the target must be chosen
        // to match what is written.
        const bool letter = c.which == ZLM_CALLBACK_INFO_NODE_TYPE;
        ASSERT_EQ(ZLMgetcallbacknodeinfo(env_, &ctx_, w, c.index, c.which,
                                         letter ? static_cast<void*>(&t) : static_cast<void*>(&v)),
                  0)
            << c.name;
        EXPECT_EQ(letter ? t : v, c.value) << c.name;
    }
    // A set branch without its set stores no type.
    local_[1]->second_column = -1;
    // Starts at '?' because the query succeeds without writing. The unchanged letter is what shows
    // that no type was found.
    char t = '?';
    EXPECT_EQ(ZLMgetcallbacknodeinfo(env_, &ctx_, w, 1, ZLM_CALLBACK_INFO_NODE_TYPE, &t), 0);
    EXPECT_EQ(t, '?');
    // Direction 'X' is neither a column nor a set branch. It reports the user type although
    // second_column is still -1.
    local_[1]->direction = 'X';
    EXPECT_EQ(ZLMgetcallbacknodeinfo(env_, &ctx_, w, 1, ZLM_CALLBACK_INFO_NODE_TYPE, &t), 0);
    EXPECT_EQ(t, ZLM_TYPE_USER);
}

// ---------------------------------------------------------------- sets

// Resolves the node relaxation with new bounds on x0..x3.
void node_at(zlmenv* e, ZLMENVptr env, zlmlp* node_lp, const double (&lb)[4], const double (&ub)[4]) {
    const int ind[] = {0, 1, 2, 3};
    const char l[] = {'L', 'L', 'L', 'L'}, u[] = {'U', 'U', 'U', 'U'};
    auto* lp = reinterpret_cast<ZLMLPptr>(node_lp);
    ASSERT_EQ(ZLMchgbds(env, lp, 4, ind, u, ub), 0);
    ASSERT_EQ(ZLMchgbds(env, lp, 4, ind, l, lb), 0);
    // The feasibility items judge the node's solution values, so changed bounds have no effect on
    // them until the relaxation has been solved.
    ASSERT_EQ(lpopt_solve_dual(e, node_lp, nullptr), 0);
}

TEST_F(CallbackItems, SetItemsAndFeasibilityAtTheNode) {
    // Set 0: type 2 over x0..x3 in order; set 1: type 1 over x2, x3; set
    // 2: type 2 over x2, x0, x3, where x2 and x3 are no neighbours.
    sets sos({{'2', {0, 1, 2, 3}}, {'1', {2, 3}}, {'2', {2, 0, 3}}});
    ctx_.sos = &sos.data;
    // The node: x0 = x1 = 0, x2 = x3 = 0.5 (x2 + x3 >= 1 at least cost with x3 >= 0.5).
    node_at(e_, env_, node_lp_, {0, 0, 0, 0.5}, {10, 10, 10, 10});
    const int w = ZLM_CALLBACK_MIP_HEURISTIC;
    struct set_case {
        const char* name;
        int set, member, which;
        int status;
        double value;  // int, char or double item as a double
    };
    // The count ignores the set number, hence 99. Member 1 of set 2 is column 0, because its order
    // is x2, x0, x3, and member 3 of set 0 has weight 4. In set 0 the nonzeros are at positions 2
    // and 3, side by side; in set 2 they are at 0 and 2 with a zero between them.
    const set_case cases[] = {
        {"count", 99, 0, ZLM_CALLBACK_INFO_SOS_NUM, 0, 3},
        {"type", 0, 0, ZLM_CALLBACK_INFO_SOS_TYPE, 0, '2'},
        {"type 1", 1, 0, ZLM_CALLBACK_INFO_SOS_TYPE, 0, '1'},
        {"size", 2, 0, ZLM_CALLBACK_INFO_SOS_SIZE, 0, 3},
        {"member index", 2, 1, ZLM_CALLBACK_INFO_SOS_MEMBER_INDEX, 0, 0},
        {"member weight", 0, 3, ZLM_CALLBACK_INFO_SOS_MEMBER_REFVAL, 0, 4},
        {"member past the set", 1, 2, ZLM_CALLBACK_INFO_SOS_MEMBER_INDEX, ZLMERR_INDEX_RANGE, 0},
        {"negative member", 1, -1, ZLM_CALLBACK_INFO_SOS_MEMBER_REFVAL, ZLMERR_INDEX_RANGE, 0},
        {"set past the count", 3, 0, ZLM_CALLBACK_INFO_SOS_SIZE, ZLMERR_INDEX_RANGE, 0},
        {"type 2, two neighbours nonzero", 0, 0, ZLM_CALLBACK_INFO_SOS_IS_FEASIBLE, 0, 1},
        {"type 1, two nonzero", 1, 0, ZLM_CALLBACK_INFO_SOS_IS_FEASIBLE, 0, 0},
        {"type 2, two apart nonzero", 2, 0, ZLM_CALLBACK_INFO_SOS_IS_FEASIBLE, 0, 0},
        {"item 243", 0, 0, 243, ZLMERR_BAD_ARGUMENT, 0},
        {"item 245", 0, 0, 245, ZLMERR_BAD_ARGUMENT, 0},
    };
    for (const set_case& c : cases) {
        int i = -9;
        char ch = '?';
        double d = -9;
        // Picks the target by the type the item writes: a char for the set type, a double for the
        // weight, an int for the rest.
        void* out = c.which == ZLM_CALLBACK_INFO_SOS_TYPE ? static_cast<void*>(&ch)
                    : c.which == ZLM_CALLBACK_INFO_SOS_MEMBER_REFVAL ? static_cast<void*>(&d)
                                                                      : static_cast<void*>(&i);
        ASSERT_EQ(ZLMgetcallbacksosinfo(env_, &ctx_, w, c.set, c.member, c.which, out), c.status) << c.name;
        // Brings all three kinds to a double so that one expected value fits every row of the
        // table.
        const double got = out == &ch ? ch : out == &d ? d : i;
        // After a refusal the target must still hold its starting value, '?' for the char and -9
        // for the numbers.
        EXPECT_EQ(got, c.status == 0 ? c.value : out == &ch ? '?' : -9) << c.name;
    }
    // One nonzero member: every set holds.
    node_at(e_, env_, node_lp_, {0, 0, 0, 0}, {10, 10, 10, 10});
    for (int k = 0; k < 3; ++k) {
        int ok = -1;
        EXPECT_EQ(ZLMgetcallbacksosinfo(env_, &ctx_, w, k, 0, ZLM_CALLBACK_INFO_SOS_IS_FEASIBLE, &ok), 0);
        EXPECT_EQ(ok, 1) << k;
    }
    // The node and delete-node callbacks may not ask.
    int n = -1;
    // The count alone would need no relaxation, yet it is refused as well, so the refusal depends
    // on the calling place and not on the item.
    EXPECT_EQ(ZLMgetcallbacksosinfo(env_, &ctx_, ZLM_CALLBACK_MIP_NODE, 0, 0, ZLM_CALLBACK_INFO_SOS_NUM, &n),
              ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMgetcallbacksosinfo(env_, &ctx_, ZLM_CALLBACK_MIP_DELETENODE, 0, 0, ZLM_CALLBACK_INFO_SOS_NUM, &n),
              ZLMERR_BAD_ARGUMENT);
}

// ---------------------------------------------------------------- indicators

TEST_F(CallbackItems, IndicatorItemsAndFeasibilityAtTheNode) {
    // The node: x0 = 1 (its lower bound), x1 = 1, x2 = 2, x3 = 0.9999.
    node_at(e_, env_, node_lp_, {1, 1, 2, 0.9999}, {10, 10, 10, 0.9999});
    ind_table* t = nullptr;
    ASSERT_EQ(ind_table_new(e_, 8, &t), 0);
    raw()->data->indicators = t;  // the problem frees it
    // One indicator row: when ind is 1, or 0 if at_zero is set, target must satisfy the sense and
    // rhs.
    struct entry {
        int ind, target, at_zero;
        char sense;
        double rhs;
    };
    const entry entries[] = {
        {0, 2, 0, 'L', 1.5},  // x0 = 1 switches it on: x2 = 2 > 1.5
        {0, 2, 0, 'G', 1.5},  // on and held
        {0, 2, 0, 'E', 2.0},  // on and held
        {0, 2, 1, 'L', 1.5},  // on at 0 only: off
        {3, 2, 0, 'L', 0.0},  // x3 = 0.9999 is not 1: off, x2 not looked at
        {1, 2, 0, 'G', 3.0},  // removed below: held whatever x2 is
    };
    for (const entry& en : entries)
        ASSERT_EQ(ind_table_append(e_, t, en.ind, en.target, en.at_zero, en.sense, en.rhs, -1, nullptr), 0);
    // Must follow the appends, since entry 5 does not exist before them. With x1 = 1 the entry
    // would be on, and x2 = 2 misses 3, so the expected 1 comes from this state alone.
    t->state[5] = 5;
    // Only entry 0 fails, being on with 2 > 1.5. The others are held, switched off or removed.
    const int want_feasible[] = {0, 1, 1, 1, 1, 1};
    const int w = ZLM_CALLBACK_MIP_BRANCH;
    int n = -1;
    // As with the sets, the count does not look at the index, so 99 is accepted here.
    ASSERT_EQ(ZLMgetcallbackindicatorinfo(env_, &ctx_, w, 99, ZLM_CALLBACK_INFO_IC_NUM, &n), 0);
    EXPECT_EQ(n, 6);
    for (int k = 0; k < 6; ++k) {
        // Starting values that none of the entries hold, so a query that returns 0 without writing
        // would be noticed.
        int ok = -1, ind = -1, target = -1, compl_ = -1;
        char sense = '?';
        double rhs = -1;
        EXPECT_EQ(ZLMgetcallbackindicatorinfo(env_, &ctx_, w, k, ZLM_CALLBACK_INFO_IC_IS_FEASIBLE, &ok), 0) << k;
        EXPECT_EQ(ok, want_feasible[k]) << k;
        ASSERT_EQ(ZLMgetcallbackindicatorinfo(env_, &ctx_, w, k, ZLM_CALLBACK_INFO_IC_IMPLYING_VAR, &ind), 0);
        ASSERT_EQ(ZLMgetcallbackindicatorinfo(env_, &ctx_, w, k, ZLM_CALLBACK_INFO_IC_IMPLIED_VAR, &target), 0);
        ASSERT_EQ(ZLMgetcallbackindicatorinfo(env_, &ctx_, w, k, ZLM_CALLBACK_INFO_IC_SENSE, &sense), 0);
        // This item gives back at_zero as it was appended: 1 for entry 3 and 0 for the rest.
        ASSERT_EQ(ZLMgetcallbackindicatorinfo(env_, &ctx_, w, k, ZLM_CALLBACK_INFO_IC_COMPL, &compl_), 0);
        ASSERT_EQ(ZLMgetcallbackindicatorinfo(env_, &ctx_, w, k, ZLM_CALLBACK_INFO_IC_RHS, &rhs), 0);
        EXPECT_EQ(ind, entries[k].ind) << k;
        EXPECT_EQ(target, entries[k].target) << k;
        EXPECT_EQ(sense, entries[k].sense) << k;
        EXPECT_EQ(compl_, entries[k].at_zero) << k;
        EXPECT_EQ(rhs, entries[k].rhs) << k;
    }
    // An int is enough even for the double-valued item, because all the calls below are refused
    // and must leave v at -9.
    int v = -9;
    // The six entries have indices 0 to 5, so 6 is the first one past the end and -1 the first one
    // before it.
    EXPECT_EQ(ZLMgetcallbackindicatorinfo(env_, &ctx_, w, 6, ZLM_CALLBACK_INFO_IC_RHS, &v), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMgetcallbackindicatorinfo(env_, &ctx_, w, -1, ZLM_CALLBACK_INFO_IC_SENSE, &v), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMgetcallbackindicatorinfo(env_, &ctx_, w, 0, 267, &v), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMgetcallbackindicatorinfo(env_, &ctx_, ZLM_CALLBACK_MIP_NODE, 0, ZLM_CALLBACK_INFO_IC_NUM, &v),
              ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(v, -9);
}

// ---------------------------------------------------------------- no result

TEST_F(CallbackItems, EveryQueryRefusesANullResult) {
    // The children are proposed first so that a query about branching has something to answer
    // from, and the null pointer is left as the reason for refusal.
    propose();
    const int w = ZLM_CALLBACK_MIP_CUT_LOOP;  // a code every query below accepts
    // Wrapping each query in a function without arguments lets one loop drive calls with different
    // signatures. The last entry shows that a cut needs its arrays even with no nonzeros.
    const std::vector<std::pair<const char*, std::function<int()>>> table = {
        {"nodeinfo", [&] { return ZLMgetcallbacknodeinfo(env_, &ctx_, w, 0, ZLM_CALLBACK_INFO_NODE_DEPTH, nullptr); }},
        {"seqinfo", [&] { return ZLMgetcallbackseqinfo(env_, &ctx_, w, 0, ZLM_CALLBACK_INFO_NODE_DEPTH, nullptr); }},
        {"sosinfo", [&] { return ZLMgetcallbacksosinfo(env_, &ctx_, w, 0, 0, ZLM_CALLBACK_INFO_SOS_NUM, nullptr); }},
        {"indicatorinfo",
         [&] { return ZLMgetcallbackindicatorinfo(env_, &ctx_, w, 0, ZLM_CALLBACK_INFO_IC_NUM, nullptr); }},
        {"lp", [&] { return ZLMgetcallbacklp(env_, &ctx_, w, nullptr); }},
        {"nodelp", [&] { return ZLMgetcallbacknodelp(env_, &ctx_, w, nullptr); }},
        {"nodeobjval", [&] { return ZLMgetcallbacknodeobjval(env_, &ctx_, w, nullptr); }},
        {"nodestat", [&] { return ZLMgetcallbacknodestat(env_, &ctx_, w, nullptr); }},
        {"ctype", [&] { return ZLMgetcallbackctype(env_, &ctx_, w, nullptr, 0, 3); }},
        {"nodex", [&] { return ZLMgetcallbacknodex(env_, &ctx_, w, nullptr, 0, 3); }},
        {"nodeintfeas", [&] { return ZLMgetcallbacknodeintfeas(env_, &ctx_, w, nullptr, 0, 3); }},
        {"nodelb", [&] { return ZLMgetcallbacknodelb(env_, &ctx_, w, nullptr, 0, 3); }},
        {"nodeub", [&] { return ZLMgetcallbacknodeub(env_, &ctx_, w, nullptr, 0, 3); }},
        {"globallb", [&] { return ZLMgetcallbackgloballb(env_, &ctx_, w, nullptr, 0, 3); }},
        {"globalub", [&] { return ZLMgetcallbackglobalub(env_, &ctx_, w, nullptr, 0, 3); }},
        {"incumbent", [&] { return ZLMgetcallbackincumbent(env_, &ctx_, w, nullptr, 0, 3); }},
        {"order", [&] { return ZLMgetcallbackorder(env_, &ctx_, w, nullptr, nullptr, 0, 3); }},
        {"pseudocosts", [&] { return ZLMgetcallbackpseudocosts(env_, &ctx_, w, nullptr, nullptr, 0, 3); }},
        {"branch rows without a surplus",
         [&] {
             // This query belongs to the branch callback, so it passes that code instead of w. The
             // two counts have valid targets; the surplus is among the pointers left null.
             int cuts = 0, nz = 0;
             return ZLMgetcallbackbranchconstraints(env_, &ctx_, ZLM_CALLBACK_MIP_BRANCH, 0, &cuts, &nz, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr, 0, nullptr);
         }},
        {"cut without its arrays",
         [&] { return ZLMcutcallbackadd(env_, &ctx_, w, 0, 1.0, 'L', nullptr, nullptr, ZLM_USECUT_FORCE); }},
    };
    // Without an incumbent its query could answer ZLMERR_NO_SOLN instead, and the null result
    // would not be what is tested.
    incumbent(3.0);
    for (const auto& [name, call] : table) {
        // Cleared for each query, so the 1004 found afterwards was printed by that query.
        errors_.clear();
        EXPECT_EQ(call(), ZLMERR_NULL_POINTER) << name;
        EXPECT_NE(errors_.find("1004"), std::string::npos) << name << ": printed once";
    }
}

// ---------------------------------------------------------------- branch arguments

// Negative counts and row begins that would read past the entries given
// are refused before a child is taken; the sequence number stays -1.
TEST_F(CallbackItems, BranchCountsAndBeginsRefusedBeforeAnything) {
    propose();
    // One letter for each of the four columns.
    ctx_.column_types = "BICC";
    const int w = ZLM_CALLBACK_MIP_BRANCH;
    // Arguments shared by all cases and usable as they are, so only the counts and begins of a
    // case can be the reason for a refusal. There are three row entries, the largest nonzero count
    // used.
    const int col = 1, rind[] = {2, 3, 2};
    const char lu = 'U', senses[] = {'L', 'L'};
    const double bd = 3.0, rhs[] = {2.0, 4.0}, rval[] = {1.0, 1.0, 1.0};
    struct branch_case {
        const char* name;
        int varcnt, rcnt, nzcnt;
        std::vector<int> begins;
    };
    // With 3 entries a row cannot begin at 4, and begins {2, 1} would give the first row 1 - 2 =
    // -1 entries. The negative counts come with no begins at all.
    const branch_case cases[] = {
        {"negative bound count", -1, 0, 0, {}},
        {"negative row count", 0, -1, 0, {}},
        {"negative nonzero count", 0, 0, -2, {}},
        {"a begin past the entries", 1, 2, 3, {0, 4}},
        {"begins out of order", 0, 2, 3, {2, 1}},
        {"a negative begin", 0, 1, 3, {-1}},
    };
    for (const branch_case& c : cases) {
        // Reset for each case, so the 0 checked afterwards speaks for this call alone.
        controls()->cb_child_count = 0;
        // Starts at 7, so the -1 expected below shows that the number is overwritten even when the
        // call is refused.
        ZLMCNT seq = 7;
        EXPECT_EQ(ZLMSbranchcallbackbranchgeneral(env_, &ctx_, w, c.varcnt, &col, &lu, &bd, c.rcnt, c.nzcnt, rhs,
                                                  senses, c.begins.empty() ? nullptr : c.begins.data(), rind, rval,
                                                  0.0, nullptr, &seq),
                  ZLMERR_BAD_ARGUMENT)
            << c.name;
        EXPECT_EQ(seq, -1) << c.name;
        EXPECT_EQ(controls()->cb_child_count, 0) << c.name;
    }
    ZLMCNT seq = 7;
    // The branch call that takes no bounds or rows follows the same rule: a negative value is
    // refused and the sequence number becomes -1.
    EXPECT_EQ(ZLMSbranchcallbackbranchasZELMO(env_, &ctx_, w, -1, nullptr, &seq), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(seq, -1);
    // Begins that share entries end to end are fine: an empty first row.
    controls()->cb_child_count = 0;
    // Both rows begin at 0, so row 0 has no entries and row 1 takes both. Begins may therefore
    // repeat but not go down.
    const int begins[] = {0, 0};
    EXPECT_EQ(ZLMSbranchcallbackbranchgeneral(env_, &ctx_, w, 0, nullptr, nullptr, nullptr, 2, 2, rhs, senses, begins,
                                              rind, rval, 0.0, nullptr, &seq),
              0);
    // The two rows belong to one child, so the count is 1 and not 2.
    EXPECT_EQ(controls()->cb_child_count, 1);
}

// ---------------------------------------------------------------- environment

TEST_F(CallbackItems, InsideAnInformationalCallbackOnlyTheIncumbentAnswers) {
    // -1 marks entries that have not been written, which the checks after the refused calls rely
    // on.
    double x[4] = {-1, -1, -1, -1};
    int n = -1;
    // Puts the environment by hand in the state it has during an informational callback. The mode
    // is kept on the root environment and has to be set back before the later queries.
    env_root(e_)->call_mode = kCallInfoCallback;
    errors_.clear();
    EXPECT_EQ(ZLMgetcallbacknodex(env_, &ctx_, ZLM_CALLBACK_MIP, x, 0, 3), ZLMERR_IN_INFOCALLBACK);
    EXPECT_EQ(ZLMgetcallbacknodeinfo(env_, &ctx_, ZLM_CALLBACK_MIP, 0, ZLM_CALLBACK_INFO_NODE_DEPTH, &n),
              ZLMERR_IN_INFOCALLBACK);
    // A well-formed cut, so the call mode is the one thing left to refuse it.
    const int ind[] = {0};
    const double val[] = {1};
    EXPECT_EQ(ZLMcutcallbackadd(env_, &ctx_, ZLM_CALLBACK_MIP_CUT_LOOP, 1, 1.0, 'L', ind, val, 0),
              ZLMERR_IN_INFOCALLBACK);
    EXPECT_EQ(x[0], -1);
    EXPECT_EQ(n, -1);
    EXPECT_NE(errors_.find("1804"), std::string::npos) << errors_;
    // The incumbent query answers (here: none yet).
    EXPECT_EQ(ZLMgetcallbackincumbent(env_, &ctx_, ZLM_CALLBACK_MIP, x, 0, 3), ZLMERR_NO_SOLN);
    // The same query that was refused above now returns 0, which shows that the mode alone had
    // blocked it.
    env_root(e_)->call_mode = kCallNormal;
    EXPECT_EQ(ZLMgetcallbacknodex(env_, &ctx_, ZLM_CALLBACK_MIP, x, 0, 3), 0);
    // A callback context whose problem belongs to another environment.
    int st = 0;
    // A second environment, valid in itself but not the owner of the problem behind ctx_. The
    // query must compare the two instead of just checking that the environment is usable.
    ZLMENVptr other = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(ZLMgetcallbacknodex(other, &ctx_, ZLM_CALLBACK_MIP, x, 0, 3), ZLMERR_LP_NOT_IN_ENVIRONMENT);
    // The test opened this environment itself, so it also closes it; the fixture knows only its
    // own.
    ZLMcloseZELMO(&other);
}

}  // namespace
}  // namespace zelmo::miptest
