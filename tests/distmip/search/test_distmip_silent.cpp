// A worker that stops answering in the tree search is dropped: its work
// goes back to the master's queue and the other workers finish the search,
// the proof included.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/dispatch.hpp"
#include "distmip/remote/frame_relay.hpp"
#include "distmip/remote/remote.hpp"
#include "distmip/search/distmip.hpp"
#include "distmip/search/in_process_workers.hpp"
#include "distmip/search/run_fixture.hpp"
#include "distmip/transport/transport.hpp"
#include "env/env.hpp"
#include "mip/mip_answer_check.hpp"
#include "runtime/clock.hpp"
#include "zelmo/zelmo.h"

using namespace zelmo;

namespace {

TEST(DistmipSilent, ADroppedWorkersWorkGoesBackToTheMastersQueue) {
    distmip_test::run_fixture f(3, 2);
    ASSERT_EQ(f.status, 0);
    distmip_state* s = f.s;
    distmip_worker* w = s->workers;
    // Worker 0 searches the run's root (a node it does not own) under a
    // bound its search raised to 4, with two nodes queued behind it and
    // a paused job in the cycle's lists.
    distmip_node* root = f.node(-kDmInf);
    root->borrowed = 1;
    w[0].node = root;
    w[0].run_bound = 4.0;
    w[0].run_nodes = 10;
    w[0].run_nodes_left = 6;
    w[0].last_status = -1;
    w[0].kept_search = 1;
    ASSERT_EQ(distmip_heap_push(f.e, &w[0].nodes, f.node(7, {1}, {1.0}, "L")), 0);
    ASSERT_EQ(distmip_heap_push(f.e, &w[0].nodes, f.node(5, {0}, {0.0}, "U")), 0);
    distmip_list_append(&s->paused, &w[0]);
    // Worker 1 builds its search of the whole problem on a stand-in.
    distmip_node* stand_in = f.node(kDmInf);
    stand_in->flags |= kDmNodeStandIn;
    w[1].node = stand_in;
    w[1].whole_search = kDmWholeBuilding;
    distmip_list_append(&s->running, &w[1]);
    // What is not silent is not dropped: a call that failed otherwise,
    // and a worker whose connection answers.
    int st = ZLMERR_BAD_ARGUMENT;
    EXPECT_FALSE(distmip_drop_if_lost(s, &w[0], &st));
    st = ZLMERR_SYSCALL;
    EXPECT_FALSE(distmip_drop_if_lost(s, &w[0], &st));
    EXPECT_FALSE(distmip_drop_lost(s, &st));
    EXPECT_EQ(st, ZLMERR_SYSCALL);
    EXPECT_EQ(distmip_live_workers(s), 3);

    ASSERT_EQ(distmip_drop_worker(s, &w[0]), 0);
    ASSERT_EQ(distmip_drop_worker(s, &w[1]), 0);
    EXPECT_EQ(distmip_live_workers(s), 1);
    EXPECT_EQ(s->paused.count, 0);
    EXPECT_EQ(s->running.count, 0);
    // The root comes back as a node of the master's own, with the bound
    // its search had reached; the queue behind it follows; the stand-in
    // held no work.
    ASSERT_EQ(s->nodes.count, 3);
    const distmip_node* top = distmip_heap_pop(&s->nodes);
    EXPECT_NE(top, root);
    EXPECT_EQ(top->borrowed, 0u);
    EXPECT_EQ(top->nbd, 0);
    EXPECT_EQ(top->bound, 4.0);
    EXPECT_EQ(distmip_heap_best_bound(&s->nodes), 5.0);
    EXPECT_EQ(s->reissued_nodes, 1);
    distmip_node* copy = const_cast<distmip_node*>(top);
    distmip_node_free(f.e, &copy);
    EXPECT_EQ(root->bound, -kDmInf);
    // Its nodes count as searched, none as open in it.
    std::int64_t nodes = 0, left = 0;
    distmip_sum_counts(s, &nodes, &left, nullptr);
    EXPECT_EQ(nodes, 10);
    EXPECT_EQ(left, 2);
    // A dropped worker gets no work, and the paused jobs are decided by
    // the workers left.
    EXPECT_FALSE(distmip_worker_idle(&w[0]));
    int started = 1;
    EXPECT_EQ(distmip_dispatch_job(&w[0], &started, 0), 0);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(distmip_fillable_workers(s), 1);
    // The settings group holds the live worker alone.
    EXPECT_EQ(remote_group_setintparam(s->group, ZLM_PARAM_MIPDISPLAY, 0), 0);
    distmip_node_free(f.e, &root);
}

// Worker 0 goes mute, or its connection closes: while the model is shipped
// to it (the read, the objective's offset), or in the tree search, where it
// searches the root in the first cycle and is lost at its third poll, its
// job under way, and worker 1 is left to search the whole tree again from
// the root the master gets back. With no time limit to end the run, the
// master must drop the lost worker and still prove the optimum: p0201's
// lies in the subtree the lost worker held. A closed connection failed the
// search with 1813.
TEST(DistmipSilent, AWorkerGoneMuteLeavesTheWholeProofToTheOthers) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/p0201.mps.gz";
    if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
    struct row {
        const char* what;
        std::uint32_t call;
        int at;
        bool gives_back;  // whether the mute worker held work to hand back
        bool hangs_up;    // its connection closes rather than going mute
    } rows[] = {
        {"in the tree search", kCallJobPoll, 3, true, false},
        {"while the model is read", kCallReadCopyProb, 1, false, false},
        {"while the objective's offset is set", kCallChgObjOffset, 1, false, false},
        {"hanging up in the tree search", kCallJobPoll, 3, true, true},
        {"hanging up while the model is read", kCallReadCopyProb, 1, false, true},
    };
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "p0201");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    zelmo::zlmenv* e = api_resolve(env);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        distmip_test::in_process_workers live(1);
        ASSERT_TRUE(live.ok(1));
        double seconds = 0.0;
        int status = -1, result = -1, dropped = -1;
        std::int64_t reissued = -1;
        bool muted = false;
        double objective = NAN;
        std::vector<double> x;
        {
            distmip_test::relayed_worker worker(r.at, r.call, r.hangs_up);
            ASSERT_TRUE(worker.ok());
            ZLMENVptr mute = worker.open(&st);
            distmip_state* s = nullptr;
            if (mute != nullptr) {
                ZLMLsetintparam(mute, ZLM_PARAM_THREADS, 1);
                ZLMLsetintparam(mute, ZLM_PARAM_MIPDISPLAY, 0);
                ZLMLsetintparam(mute, ZLM_PARAM_PREIND, 0);
                // Without the drop the master would wait for it to this deadline.
                remote_set_deadline(mute, 60.0);
                ZLMENVptr envs[2] = {mute, live.env(0)};
                vmc_remote_set set{};
                set.count = 2;
                set.envs = envs;
                result = distmip_state_create(env, lp, &set, &s);
            }
            if (s != nullptr) {
                // The bound without a time limit is 10 s: a shorter one
                // keeps the test short.
                s->silence_seconds = 0.5;
                distmip_bound_replies(s);
                const double from = clk_wall_seconds();
                result = distmip_ship_model(s, nullptr, 0.0);
                distmip_node* root = nullptr;
                if (result == 0) result = distmip_node_create(e, 0, 0, 0, &root);
                if (result == 0) result = distmip_heap_push(e, &s->nodes, root);
                if (result == 0) result = distmip_tree_search(s, 0, 0.0);
                seconds = clk_wall_seconds() - from;
                status = s->status;
                objective = s->root.objsen * s->incumbent_obj;
                x.assign(s->incumbent_x, s->incumbent_x + s->xlen);
                dropped = s->dropped_workers;
                reissued = s->reissued_nodes;
                EXPECT_EQ(s->workers[0].job, nullptr);
                EXPECT_EQ(s->workers[1].job, nullptr);
                distmip_state_free(&s);
            }
            muted = worker.relay().muted();
            if (mute != nullptr) ZLMcloseZELMO(&mute);
        }
        EXPECT_TRUE(muted);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(dropped, 1);
        if (r.gives_back) EXPECT_GE(reissued, 1);
        else EXPECT_EQ(reissued, 0);
        EXPECT_EQ(status, ZLMMIP_OPTIMAL);
        EXPECT_NEAR(objective, 7615.0, 1e-6);
        const auto answer = miptest::mip_check_answer(env, lp, x, 7615.0, 0);
        EXPECT_TRUE(answer.ok) << answer.fault;
        // A closed connection is seen at once, not after the bound.
        EXPECT_LT(seconds, r.hangs_up ? 15.0 : 30.0);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
