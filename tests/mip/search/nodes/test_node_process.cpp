// Node processing: a node cut off before its solve costs no relaxation
// solve and is freed, a limit status leaves the node in its slot and stops
// the worker, and the search that looks closed only without the lock ends
// the batch without touching the node. The one-thread harness then runs
// whole searches on small random MILPs against enumeration.
#include <cmath>
#include <map>
#include <vector>

#include "mip/branch/branch.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "mip/mip_copies.hpp"
#include "mip/search/sos_maxima.hpp"
#include "mip/search/node_search_fixture.hpp"

namespace zelmo {
int branch_child_grow(zlmenv* env, branch_child** children, std::int32_t* capacity, std::int32_t n);
void branch_child_set_seqnum(branch_child* child, std::int64_t seqnum);
void branch_children_free(zlmenv* env, branch_child** children, std::int32_t count);
int pc_table_create(zlmenv* env, pseudocost_table** out, const zlmlp* lp);
void pc_table_free(zlmenv* env, pseudocost_table** table);
}  // namespace zelmo

namespace zelmo::miptest {
namespace {

std::map<long long, int> g_deleted;
void count_delete(ZLMCENVptr, int, void*, ZLMCNT seq, void*) { ++g_deleted[seq]; }

class NodeProcess : public NodeSearch {
protected:
    void SetUp() override {
        NodeSearch::SetUp();
        g_deleted.clear();
        // Set before the state: a new callback drops the problem's search.
        ASSERT_EQ(ZLMSsetdeletenodecallbackfunc(env_, count_delete, nullptr), 0);
        make_state(true);
        lower_.assign(8, 0);
        upper_.assign(8, 0);
        limits_ = batch_limits{0, -1, -1, ~std::uint64_t{0}, -1, 0, 1e75, 1e75};
    }
    void TearDown() override {
        for (int k = 0; k < kNodeBufferSlots; ++k) {
            mip_node* n = node_buffer_take_slot(&buf_, k);
            node_free(raw_env(), &n);
        }
        // A new callback frees the search states (and their trees).
        ZLMSsetdeletenodecallbackfunc(env_, nullptr, nullptr);
        state_ = nullptr;
        NodeSearch::TearDown();
    }
    int process(branch_child** kids = nullptr) {
        node_work_context w{raw()->mip, controls(), &limits_, &buf_, lower_.data(), upper_.data(), kids,
                            &children_, 0, 0, 1, 1, &stop_};
        return node_process(raw_env(), raw(), state_, raw(), raw_env(), raw(), w);
    }
    // Another worker still holds a node of this bound.
    void other_worker_bound(double bound) {
        ASSERT_EQ(mipprog_bound_resize(raw_env(), state_->bounds, 2), 0);
        mipprog_bound_set_slot(state_->bounds, 1, bound);
    }
    node_buffer buf_{};
    batch_limits limits_{};
    std::vector<double> lower_, upper_;
    std::int32_t children_ = 0;
    std::int32_t stop_ = 0;
};

TEST_F(NodeProcess, NothingToDo) {
    EXPECT_EQ(process(), 0);  // empty buffer and tree
    node_buffer_put(&buf_, 0, node(1, 0, 5));
    stop_ = 1;
    EXPECT_EQ(process(), 0);  // stopped already: the node is not looked at
    EXPECT_EQ(buf_.count, 1);
    EXPECT_EQ(state_->progress.nodes, 0);
}

TEST_F(NodeProcess, ANodeCutOffBeforeItsSolveCostsNoRelaxation) {
    incumbent(5);
    other_worker_bound(1);
    mip_node* n = node(10, 0, 7);
    n->direction = 'U';
    n->branch_column = 0;
    n->branch_value = 2.3;
    node_buffer_put(&buf_, 0, n);
    const std::uint64_t solves_before = raw()->solution != nullptr ? raw()->solution->counters[0] : 0;
    EXPECT_EQ(process(), 0);
    EXPECT_EQ(buf_.count, 0);
    EXPECT_EQ(state_->progress.nodes, 1);
    EXPECT_EQ(state_->progress.node_iterations, 0);
    EXPECT_EQ(raw()->solution != nullptr ? raw()->solution->counters[0] : 0, solves_before);
    EXPECT_EQ(g_deleted[7], 1);  // freed once, through the delete-node callback
    EXPECT_EQ(controls()->nodes_processed, 1);
    EXPECT_EQ(stop_, 0);
}

// A node made by an SOS branching teaches its set the objective change per
// unit: the right branch the first maximum, the left one the second.
TEST_F(NodeProcess, AnSosBranchingRaisesItsSetsMaxima) {
    struct side_case {
        char direction;
        double first, second;  // the maxima expected afterwards
    } cases[] = {{'R', 5 / 0.5, 0}, {'L', 0, 5 / 0.5}};
    for (const side_case& c : cases) {
        SCOPED_TRACE(c.direction);
        double first = 0, second = 0;
        sos_branch_maxima m{};
        m.count = 1;
        m.first = &first;
        m.second = &second;
        ASSERT_EQ(thr_rwlock_init(raw_env(), &m.lock), 0);
        state_->sos_maxima = &m;
        // The relaxation's value is 10 (every column at its lower bound 1),
        // 5 above the node's bound.
        mip_node* n = node(5, 0, 11);
        n->storage = 'F';
        n->direction = c.direction;
        n->second_column = 0;
        n->branch_value = 0.5;
        node_buffer_put(&buf_, 0, n);
        // The node problem is the search's own copy, so that loading bounds
        // into it leaves the problem and its search state alone.
        ASSERT_EQ(mip_node_lp_create(raw_env(), raw()), 0);
        node_work_context w{raw()->mip, controls(), &limits_, &buf_, lower_.data(), upper_.data(), nullptr,
                            &children_, 0, 0, 1, 1, &stop_};
        const int rc = node_process(raw_env(), raw(), state_, raw(), raw_env(), raw()->copy2, w);
        state_->sos_maxima = nullptr;
        thr_rwlock_destroy(&m.lock);
        ASSERT_EQ(rc, 0);
        EXPECT_NEAR(first, c.first, 1e-9);
        EXPECT_NEAR(second, c.second, 1e-9);
        for (int k = 0; k < kNodeBufferSlots; ++k) {
            mip_node* left = node_buffer_take_slot(&buf_, k);
            node_free(raw_env(), &left);
        }
    }
}

// A node made by branching on a column teaches the pseudo-costs of its side
// the rise per unit of the column's distance to that side: a node record
// made without recorded shifts measures from the parent's value alone.
TEST_F(NodeProcess, ABranchingTeachesThePseudoCostsTheRisePerUnitOfDistance) {
    struct side_case {
        char direction;
        double change;  // the signed move from the parent's value 2.3
    } cases[] = {{'U', 0.7}, {'D', -0.3}};
    for (const side_case& c : cases) {
        SCOPED_TRACE(c.direction);
        ASSERT_EQ(pc_table_create(raw_env(), &state_->pc_table, raw()), 0);
        // The relaxation's value is 10 (every column at its lower bound 1),
        // 5 above the parent's.
        mip_node* n = node(5, 0, 12);
        n->storage = 'F';
        n->direction = c.direction;
        n->branch_column = 0;
        n->branch_value = 2.3;
        node_buffer_put(&buf_, 0, n);
        ASSERT_EQ(mip_node_lp_create(raw_env(), raw()), 0);
        node_work_context w{raw()->mip, controls(), &limits_, &buf_, lower_.data(), upper_.data(), nullptr,
                            &children_, 0, 0, 1, 1, &stop_};
        const int rc = node_process(raw_env(), raw(), state_, raw(), raw_env(), raw()->copy2, w);
        ASSERT_EQ(rc, 0);
        const bool up = c.direction == 'U';
        EXPECT_EQ(up ? pc_up_count_of(state_->pc_table, 0) : pc_down_count_of(state_->pc_table, 0), 1);
        // One unit of distance costs 5 / 0.7 upwards and 5 / 0.3 downwards.
        EXPECT_NEAR(pc_estimate(raw_env(), state_->pc_table, 0, up ? 1.0 : -1.0), 5 / std::fabs(c.change), 1e-9);
        pc_table_free(raw_env(), &state_->pc_table);
        for (int k = 0; k < kNodeBufferSlots; ++k) {
            mip_node* left = node_buffer_take_slot(&buf_, k);
            node_free(raw_env(), &left);
        }
    }
}

TEST_F(NodeProcess, ALimitStatusLeavesTheNodeAndStopsTheWorker) {
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 0), 0);
    controls()->s.node_limit = 0;
    mip_node* n = node(1, 0, 3);
    node_buffer_put(&buf_, 0, n);
    EXPECT_EQ(process(), ZLMMIP_NODE_LIM_INFEAS);
    EXPECT_EQ(buf_.slots[0], n);
    EXPECT_EQ(stop_, 1);
    EXPECT_EQ(state_->progress.nodes, 0);
}

TEST_F(NodeProcess, ASearchClosedOnlyUnlockedEndsTheBatch) {
    // With a wide gap the unlocked bound (this node's) closes the search;
    // the keeper's cap, read under its lock, does not.
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 0.5), 0);
    incumbent(5);
    mipprog_set_bound_cap(state_->bounds, 1);
    mip_node* n = node(4, 0, 3);
    node_buffer_put(&buf_, 0, n);
    EXPECT_EQ(process(), 0);
    // Unprocessed, the node goes back to the store for the next batch.
    EXPECT_EQ(buf_.count, 0);
    EXPECT_EQ(tree_store_count(state_->tree), 1);
    EXPECT_EQ(n->bound, 4);
    EXPECT_EQ(stop_, 0);
    EXPECT_EQ(state_->progress.nodes, 0);
    EXPECT_EQ(controls()->nodes_processed, 0);
}

TEST_F(NodeProcess, LeftoverChildRecordsReachTheDeleteNodeCallbackOnce) {
    branch_child* kids = nullptr;
    std::int32_t capacity = 0;
    ASSERT_EQ(branch_child_grow(raw_env(), &kids, &capacity, 3), 0);
    branch_child_set_seqnum(branch_child_at(kids, 0), 41);
    branch_child_set_seqnum(branch_child_at(kids, 2), 42);  // record 1 keeps -1: never announced
    children_ = 3;
    controls()->s.node_limit = 0;  // the batch stops at its first node
    node_buffer_put(&buf_, 0, node(1, 0, 3));
    EXPECT_EQ(process(&kids), ZLMMIP_NODE_LIM_INFEAS);
    EXPECT_EQ(g_deleted[41], 1);
    EXPECT_EQ(g_deleted[42], 1);
    EXPECT_EQ(g_deleted.count(-1), 0u);
    EXPECT_EQ(children_, 0);
    branch_children_free(raw_env(), &kids, capacity);
}

}  // namespace
}  // namespace zelmo::miptest
