// The reply bound of a remote environment: a worker whose reply does not
// come within it is lost as one past its deadline, but a job's stop may
// take its grace on top and the finish of a job not known to have ended
// waits for the search.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "distmip/remote/frame_relay.hpp"
#include "distmip/remote/remote.hpp"
#include "distmip/remote/remote_test_support.hpp"
#include "distmip/transport/transport.hpp"
#include "zelmo/zelmo.h"

using namespace zelmo;

namespace {

double seconds_since(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

TEST(RemoteReplyBound, ASlowReplyLosesTheWorkerButAStopsGraceAndARunningJobsFinishWait) {
    remote_test::model_image model;
    if (access(remote_test::miplib_path("p0033").c_str(), R_OK) != 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_TRUE(remote_test::load_image(&model));
    {
        distmip_test::relayed_worker worker;
        ASSERT_TRUE(worker.ok());
        distmip_test::frame_relay& relay = worker.relay();
        int st = 0;
        ZLMENVptr e = worker.open(&st);
        EXPECT_NE(e, nullptr);
        ZLMLPptr lp = e != nullptr ? ZLMLcreateprob(e, &st, "p0033") : nullptr;
        remote_group* group = nullptr;
        if (lp != nullptr && remote_group_create(&group, 1, &e) == 0) {
            EXPECT_EQ(remote_group_readcopyprob(group, "p0033.sav", model.sav.data(),
                                                static_cast<std::int64_t>(model.sav.size()), "SAV"),
                      0);
            remote_group_free(&group);
            ZLMLsetintparam(e, ZLM_PARAM_THREADS, 1);
            // Replies 0.8 s late against a bound of 0.25 s.
            constexpr int kLateMs = 800;
            constexpr double kBound = 0.25;
            // A job whose end no poll has seen: its finish waits for it.
            remote_job* job = nullptr;
            EXPECT_EQ(remote_mipopt_start(e, lp, &job), 0);
            remote_set_reply_bound(e, kBound);
            relay.delay_replies(kLateMs);
            EXPECT_EQ(remote_job_finish(&job), 0);
            EXPECT_EQ(remote_timed_out(e), 0);
            // A stop may take its grace.
            relay.delay_replies(0);
            EXPECT_EQ(remote_mipopt_start(e, lp, &job), 0);
            relay.delay_replies(kLateMs);
            EXPECT_EQ(remote_job_stop(e, job, 2.0), 0);
            EXPECT_EQ(remote_timed_out(e), 0);
            // The stop saw the end: the finish that follows is answered at
            // once, and a late answer loses the worker well before the
            // reply comes.
            const auto from = std::chrono::steady_clock::now();
            EXPECT_EQ(remote_job_finish(&job), ZLMERR_SYSCALL);
            EXPECT_LT(seconds_since(from), 0.7);
            EXPECT_EQ(remote_timed_out(e), 1);
            int v = 0;
            EXPECT_EQ(ZLMLgetintparam(e, ZLM_PARAM_THREADS, &v), ZLMERR_SYSCALL);
        }
        if (e != nullptr) ZLMcloseZELMO(&e);
    }
}

}  // namespace
