// The master's open-node store: heaps, live pops and pruning, the take-over
// of open nodes out of a worker's search with the merge of bound changes,
// and cut chains shared by siblings through prune and give-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "distmip/search/run_fixture.hpp"

using namespace zelmo;
using distmip_test::run_fixture;
using distmip_test::scripted_node;

namespace {

std::vector<double> drain_bounds(distmip_node_heap* h, zelmo::zlmenv* env) {
    std::vector<double> out;
    while (distmip_node* n = distmip_heap_pop(h)) {
        out.push_back(n->bound);
        distmip_node_free(env, &n);
    }
    return out;
}

TEST(DistmipNodeStore, HeapPopsInBoundOrderAndPruneKeepsIt) {
    run_fixture f(1, 4);
    ASSERT_EQ(f.status, 0);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 40);
    distmip_node_heap h{};
    ASSERT_EQ(distmip_heap_init(f.e, &h), 0);
    std::multiset<double> ref;
    // Past the first capacity of 128, so the growth is exercised too.
    for (int i = 0; i < 300; ++i) {
        const double b = pick(rng);
        ASSERT_EQ(distmip_heap_push(f.e, &h, f.node(b)), 0);
        ref.insert(b);
    }
    EXPECT_EQ(distmip_heap_best_bound(&h), *ref.begin());
    EXPECT_EQ(distmip_heap_prune(f.e, &h, 20.0), static_cast<std::int64_t>(std::distance(ref.lower_bound(20.0), ref.end())));
    ref.erase(ref.lower_bound(20.0), ref.end());
    const std::vector<double> got = drain_bounds(&h, f.e);
    EXPECT_EQ(got, std::vector<double>(ref.begin(), ref.end()));
    EXPECT_EQ(distmip_heap_best_bound(&h), kDmInf);
    distmip_heap_free(f.e, &h);
}

TEST(DistmipNodeStore, LivePopAtTheCutoffEmptiesTheHeap) {
    run_fixture f(1, 4);
    ASSERT_EQ(f.status, 0);
    for (double b : {7.0, 5.0, 6.0}) ASSERT_EQ(distmip_heap_push(f.e, &f.s->nodes, f.node(b)), 0);
    distmip_node* n = nullptr;
    // No incumbent: the best node comes out.
    ASSERT_EQ(distmip_heap_pop_live(&f.s->nodes, f.s, &n), 0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->bound, 5.0);
    distmip_node_free(f.e, &n);
    f.s->incumbent_obj = 5.5;
    ASSERT_EQ(distmip_heap_pop_live(&f.s->nodes, f.s, &n), 0);
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(f.s->nodes.count, 0);
}

// The worker's job node carries bound changes; a grabbed node's changes are
// merged with them: an index listed once, the grabbed value winning on the
// same side, 'B' where both sides meet; a node past the cutoff is dropped
// but counted.
TEST(DistmipNodeStore, GrabMergesBoundChangesAndDropsNodesPastTheCutoff) {
    run_fixture f(1, 4);
    ASSERT_EQ(f.status, 0);
    f.script(0);
    distmip_worker* w = &f.s->workers[0];
    w->node = f.node(3.0, {0, 1, 3}, {1.0, 3.0, 2.0}, "LUB");
    w->node->id = 41;
    f.s->incumbent_obj = 50.0;
    f.scripted[0].nodes = {
        scripted_node{4.0, {0, 1, 2}, {2.0, 3.0, 4.0}, "LLU", {}},
        scripted_node{100.0, {2}, {1.0}, "L", {}},
    };
    std::int64_t got = -1;
    double last = 0.0;
    ASSERT_EQ(distmip_grab_nodes(f.s, w, 10, &got, &last), 0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(f.s->grabbed_nodes, 2);
    // The arrays were grown on the first answer's surplus and the call repeated.
    EXPECT_EQ(f.scripted[0].grab_calls, 2);
    ASSERT_EQ(w->nodes.count, 1);
    const distmip_node* n = w->nodes.items[0];
    EXPECT_EQ(n->parent, 41);
    EXPECT_EQ(n->bound, 4.0);
    EXPECT_EQ(last, 4.0);
    std::vector<std::tuple<int, char, double>> merged;
    for (int q = 0; q < n->nbd; ++q) merged.emplace_back(n->bd_ind[q], n->bd_lu[q], n->bd_val[q]);
    const std::vector<std::tuple<int, char, double>> want = {{0, 'L', 2.0}, {1, 'B', 3.0}, {3, 'B', 2.0}, {2, 'U', 4.0}};
    EXPECT_EQ(merged, want);
    // The work arrays are back at rest.
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(f.s->col_lower[j], -1e20);
        EXPECT_EQ(f.s->col_upper[j], 1e20);
    }
    distmip_node_free(f.e, &w->node);
}

// Siblings grabbed from one job share the job's cut blocks; pruning one and
// giving the job back leaves every block counted right, and the release of
// the state frees the rest (the sanitizers check nothing leaks).
TEST(DistmipNodeStore, CutChainsAreSharedThroughPruneAndGiveBack) {
    run_fixture f(1, 4);
    ASSERT_EQ(f.status, 0);
    f.script(0);
    f.s->root.cut_mode = 0;
    distmip_worker* w = &f.s->workers[0];
    distmip_node* job = nullptr;
    ASSERT_EQ(distmip_node_create(f.e, 0, 1, 2, &job), 0);
    distmip_cut_block* own = job->local_cuts;
    own->rhs[0] = 1.0;
    own->sense[0] = 'L';
    own->rmatbeg[0] = 0;
    own->rmatbeg[1] = 2;
    own->rmatind[0] = 0;
    own->rmatind[1] = 1;
    own->rmatval[0] = own->rmatval[1] = 1.0;
    job->bound = 1.0;
    w->node = job;
    w->run_bound = 2.0;
    f.scripted[0].cut_rows = 1;
    f.scripted[0].cut = {2.0, 'G', {2}, {1.0}};
    const scripted_node::row child_row{3.0, 'L', {3}, {1.0}};
    f.scripted[0].nodes = {scripted_node{2.0, {}, {}, "", {child_row}}, scripted_node{9.0, {}, {}, "", {child_row}}};
    ASSERT_EQ(distmip_grab_nodes(f.s, w, 5, nullptr, nullptr), 0);
    ASSERT_EQ(w->nodes.count, 2);
    // The active cut became the job's newest block, shared by both children.
    distmip_cut_block* active = job->local_cuts;
    ASSERT_NE(active, own);
    EXPECT_EQ(active->next, own);
    EXPECT_EQ(active->refs, 3);
    EXPECT_EQ(own->refs, 1);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(w->nodes.items[k]->local_cuts->next, active);
    // A child's rows in order, oldest first: the job's own, the active cut, its own.
    distmip_node* flat = nullptr;
    ASSERT_EQ(distmip_flatten_cuts(f.e, w->nodes.items[0]->local_cuts, &flat), 0);
    ASSERT_NE(flat, nullptr);
    const distmip_cut_block* b = flat->local_cuts;
    ASSERT_EQ(b->rows, 3);
    EXPECT_EQ(std::string(b->sense, 3), "LGL");
    EXPECT_EQ(std::vector<std::int64_t>(b->rmatbeg, b->rmatbeg + 4), (std::vector<std::int64_t>{0, 2, 3, 4}));
    EXPECT_EQ(std::vector<int>(b->rmatind, b->rmatind + 4), (std::vector<int>{0, 1, 2, 3}));
    distmip_node_free(f.e, &flat);
    EXPECT_EQ(distmip_heap_prune(f.e, &w->nodes, 5.0), 1);
    EXPECT_EQ(active->refs, 2);
    // The job goes back to the master with its bound raised to the run's.
    ASSERT_EQ(distmip_take_back(f.s, w, 1), 0);
    EXPECT_EQ(w->node, nullptr);
    ASSERT_EQ(f.s->nodes.count, 1);
    EXPECT_EQ(f.s->nodes.items[0], job);
    EXPECT_EQ(job->bound, 2.0);
    // Freeing the job leaves the block that the remaining child holds.
    distmip_node* back = distmip_heap_pop(&f.s->nodes);
    distmip_node_free(f.e, &back);
    EXPECT_EQ(active->refs, 1);
}

TEST(DistmipNodeStore, AGrabThatFailsIsReturnedAndMovesNothing) {
    run_fixture f(1, 4);
    ASSERT_EQ(f.status, 0);
    f.script(0);
    distmip_worker* w = &f.s->workers[0];
    w->node = f.node(1.0);
    f.scripted[0].grab_answer = ZLMERR_NO_PROBLEM;
    EXPECT_EQ(distmip_grab_nodes(f.s, w, 4, nullptr, nullptr), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(w->nodes.count, 0);
    EXPECT_EQ(f.s->grabbed_nodes, 0);
    distmip_node_free(f.e, &w->node);
}

}  // namespace
