// The reply bound of a remote environment: a worker whose reply does not
// come within it is lost as one past its deadline, but a job's stop may
// take its grace on top, up to the bound once more, and the finish of a job
// not known to have ended waits for the search, up to the bound once more
// when the job was told to end.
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
            // Replies 0.4 s late against a bound of 0.25 s.
            constexpr int kLateMs = 400;
            constexpr double kBound = 0.25;
            // A job whose end no poll has seen: its finish waits for it.
            remote_job* job = nullptr;
            EXPECT_EQ(remote_mipopt_start(e, lp, &job), 0);
            remote_set_reply_bound(e, kBound);
            relay.delay_replies(kLateMs);
            EXPECT_EQ(remote_job_finish(&job), 0);
            EXPECT_EQ(remote_timed_out(e), 0);
            // A stop may take its grace, within twice the bound.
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

// A worker that does not confirm a stop, or the end of a job told to end,
// within twice the bound is lost, whatever grace the stop gives the search:
// the master stops paused jobs only, whose searches end at once. The stop
// waited out its grace of 100 s, and that finish for ever (here to the
// deadline of 3 s).
TEST(RemoteReplyBound, AStopAndAnAbortedJobsFinishWaitNoLongerThanTwiceTheBound) {
    remote_test::model_image model;
    if (access(remote_test::miplib_path("p0033").c_str(), R_OK) != 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_TRUE(remote_test::load_image(&model));
    constexpr double kBound = 0.25;
    for (const std::uint32_t mute : {kCallJobStop, kCallJobFinish}) {
        SCOPED_TRACE(mute == kCallJobStop ? "stop" : "finish of an aborted job");
        distmip_test::relayed_worker worker(1, mute);
        ASSERT_TRUE(worker.ok());
        int st = 0;
        ZLMENVptr e = worker.open(&st);
        ASSERT_NE(e, nullptr);
        ZLMLPptr lp = ZLMLcreateprob(e, &st, "p0033");
        remote_group* group = nullptr;
        ASSERT_EQ(remote_group_create(&group, 1, &e), 0);
        EXPECT_EQ(remote_group_readcopyprob(group, "p0033.sav", model.sav.data(),
                                            static_cast<std::int64_t>(model.sav.size()), "SAV"),
                  0);
        remote_group_free(&group);
        remote_job* job = nullptr;
        ASSERT_EQ(remote_mipopt_start(e, lp, &job), 0);
        remote_set_deadline(e, 3.0);
        remote_set_reply_bound(e, kBound);
        const auto from = std::chrono::steady_clock::now();
        if (mute == kCallJobStop) {
            EXPECT_EQ(remote_job_stop(e, job, 100.0), ZLMERR_SYSCALL);
        } else {
            EXPECT_EQ(remote_job_abort(job), 0);
            EXPECT_EQ(remote_job_finish(&job), ZLMERR_SYSCALL);
        }
        EXPECT_LT(seconds_since(from), 1.5);
        EXPECT_TRUE(worker.relay().muted());
        EXPECT_EQ(remote_timed_out(e), 1);
        remote_job_finish(&job);
        ZLMcloseZELMO(&e);
    }
}

}  // namespace
