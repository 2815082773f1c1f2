// Callback setters and getters, termination entries, clocks and the callback
// information through the C API.
#include <gtest/gtest.h>

#include "env/env.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Callbacks, termination flags, clocks and callback information are exercised through the C API on
// an environment opened for each test. Where a test has to set or read state directly, api_resolve
// gives it the zlmenv behind the public handle. The two functions here serve mainly as addresses
// to store and compare. Tests that write call_mode to imitate running inside a callback depend on
// it from then on: later API calls are answered according to that mode until it is set back.
int lp_cb(ZLMCENVptr, void*, int, void*) { return 0; }
int prof_cb(ZLMCENVptr, int, void*) { return 0; }

class CallbackApi : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
    }
    void TearDown() override { ZLMcloseZELMO(&env); }
    ZLMENVptr env = nullptr;
};

using setter = int (*)(ZLMENVptr, ZLMX_CALLBACK*, void*);
using getter = int (*)(ZLMCENVptr, ZLMX_CALLBACK**, void**);

TEST_F(CallbackApi, SettersAndGettersInEveryWidth) {
    struct pair_case {
        const char* what;
        setter set;
        getter get;
    };
    // The plain, S and L entries have the same signatures, so one table and one loop cover them
    // all.
    const pair_case cases[] = {
        {"lp", ZLMsetlpcallbackfunc, ZLMgetlpcallbackfunc},
        {"lp S", ZLMSsetlpcallbackfunc, ZLMSgetlpcallbackfunc},
        {"lp L", ZLMLsetlpcallbackfunc, ZLMLgetlpcallbackfunc},
        {"net", ZLMsetnetcallbackfunc, ZLMgetnetcallbackfunc},
        {"net L", ZLMLsetnetcallbackfunc, ZLMLgetnetcallbackfunc},
        {"tuning", ZLMsettuningcallbackfunc, ZLMgettuningcallbackfunc},
        {"tuning S", ZLMSsettuningcallbackfunc, ZLMSgettuningcallbackfunc},
    };
    int handle = 0;
    for (const pair_case& c : cases) {
        // The address of handle is the user data; the getter must return that same pointer.
        ASSERT_EQ(c.set(env, lp_cb, &handle), 0) << c.what;
        ZLMX_CALLBACK* fn = nullptr;
        void* h = nullptr;
        ASSERT_EQ(c.get(env, &fn, &h), 0) << c.what;
        EXPECT_EQ(fn, lp_cb) << c.what;
        EXPECT_EQ(h, &handle) << c.what;
        EXPECT_EQ(c.get(env, nullptr, &h), 0) << c.what;  // either output may be NULL
        // Setting a null function clears the stored handle too, as the next read checks.
        ASSERT_EQ(c.set(env, nullptr, nullptr), 0) << c.what;
        ASSERT_EQ(c.get(env, &fn, &h), 0);
        EXPECT_EQ(fn, nullptr);
        EXPECT_EQ(h, nullptr);
        // A missing environment: 1002, the outputs left NULL, nothing printed.
        fn = nullptr;
        h = nullptr;
        EXPECT_EQ(c.get(nullptr, &fn, &h), ZLMERR_NO_ENVIRONMENT) << c.what;
        EXPECT_EQ(fn, nullptr);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(c.set(nullptr, lp_cb, nullptr), ZLMERR_NO_ENVIRONMENT);
    }
    EXPECT_EQ(ZLMsetprofcallbackfunc(env, prof_cb, &handle), 0);
    // The profiling callback is read straight from the resolved environment instead of through a
    // getter.
    EXPECT_EQ(api_resolve(env)->callbacks->prof_fn, prof_cb);
}

TEST_F(CallbackApi, TerminateFlagsAndFunctions) {
    volatile int flag = 0;
    zlmenv* e = api_resolve(env);
    // The environment keeps the address and not the value, so the later write to flag takes effect
    // without another call. flag must therefore outlive its registration.
    EXPECT_EQ(ZLMsetterminate(env, &flag), 0);
    // This writes the same slot as the call above: one plain call with null later removes it.
    EXPECT_EQ(ZLMLsetterminate(env, &flag), 0);
    EXPECT_EQ(lim_check_termination(e), 0);
    flag = 1;
    EXPECT_EQ(lim_check_termination(e), ZLM_STAT_ABORT_USER);
    // flag is still 1, so the 0 that follows comes from removing the pointer.
    EXPECT_EQ(ZLMsetterminate(env, nullptr), 0);
    EXPECT_EQ(lim_check_termination(e), 0);
    EXPECT_EQ(ZLMsetterminate(nullptr, &flag), ZLMERR_NO_ENVIRONMENT);
    // The asynchronous entry feeds the same termination check as the plain one.
    EXPECT_EQ(ZLMEsetasyncterminate(env, &flag), 0);
    EXPECT_EQ(lim_check_termination(e), ZLM_STAT_ABORT_USER);
    EXPECT_EQ(ZLMLEsetasyncterminate(env, nullptr), 0);

    // The handle is flag's address and flag is still 1, so the function returns 1 and the check
    // reports a user abort. The cast drops volatile because the handle is a plain void pointer.
    ZLMEsetterminatefunc(env, [](ZLMCENVptr, void* h) { return *static_cast<int*>(h); },
                         const_cast<int*>(&flag));
    EXPECT_EQ(lim_check_termination(e), ZLM_STAT_ABORT_USER);
    // A handle without the magic words leaves the environment unchanged.
    std::uint64_t junk[8] = {};
    ZLMEsetterminatefunc(reinterpret_cast<ZLMENVptr>(junk), nullptr, nullptr);
    ZLMEsetpausecallbackfunc(reinterpret_cast<ZLMENVptr>(junk), nullptr, nullptr);
    ZLMEsetterminatefunc(nullptr, nullptr, nullptr);
    // The function installed above still answers, which shows that the calls with junk and null
    // handles did not remove it.
    EXPECT_EQ(lim_check_termination(e), ZLM_STAT_ABORT_USER);
    ZLMEsetterminatefunc(env, nullptr, nullptr);
    EXPECT_EQ(lim_check_termination(e), 0);
}

TEST_F(CallbackApi, ClocksAndCores) {
    // Starts negative so that an output left unwritten fails the check.
    double t = -1;
    EXPECT_EQ(ZLMgettime(env, &t), 0);
    EXPECT_GT(t, 0.0);
    EXPECT_EQ(ZLMSgettime(env, nullptr), ZLMERR_NULL_POINTER);
    double ticks = -1;
    EXPECT_EQ(ZLMgetdettime(env, &ticks), 0);
    EXPECT_GE(ticks, 0.0);
    // With the tick counter suspended, the query returns an error and sets its output to 0. It has
    // to be resumed before the later tick reads that expect success.
    clk_suspend(api_resolve(env));
    EXPECT_EQ(ZLMLgetdettime(env, &ticks), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ticks, 0.0);
    clk_resume(api_resolve(env));
    int cores = 0;
    for (auto fn : {&ZLMgetnumcores, &ZLMSgetnumcores, &ZLMLgetnumcores}) {
        EXPECT_EQ(fn(env, &cores), 0);
        EXPECT_GE(cores, 1);
    }
    EXPECT_EQ(ZLMgetnumcores(nullptr, &cores), ZLMERR_NO_ENVIRONMENT);
    // This entry returns the count itself and not a status, so 0 is its answer for a null
    // environment and inside an informational callback.
    EXPECT_GE(ZLMEgetmaxthreads(env), 1);
    EXPECT_EQ(ZLMEgetmaxthreads(nullptr), 0);
    // Informational callbacks may read the clocks.
    zlmenv* e = api_resolve(env);
    // Writing the mode imitates a call from inside an informational callback: clock reads pass,
    // while installing a callback is refused.
    e->call_mode = kCallInfoCallback;
    EXPECT_EQ(ZLMgetdettime(env, &ticks), 0);
    EXPECT_EQ(ZLMgettime(env, &t), 0);
    EXPECT_EQ(ZLMsetlpcallbackfunc(env, lp_cb, nullptr), ZLMERR_IN_INFOCALLBACK);
    EXPECT_EQ(ZLMEgetmaxthreads(env), 0);
    // Normal mode is restored before the fixture closes the environment.
    e->call_mode = kCallNormal;
}

// One query and its expected status: wherefrom is the context, which the item asked for, and
// with_data false passes null as the callback data.
struct info_case {
    const char* what;
    int wherefrom;
    int which;
    bool with_data;
    int status;
};

TEST_F(CallbackApi, CallbackInformationCodes) {
    // The environment stands in for the callback data where only a record's
    // presence matters (the answers below need no record contents).
    zlmenv* e = api_resolve(env);
    // Slot 0 points to the array itself and slot 1 to the environment. The query for item 17
    // further down gets the array's own address back.
    void* problem[2] = {nullptr, e};
    problem[0] = problem;
    const info_case cases[] = {
        {"delete node context", 112, 101, true, ZLMERR_BAD_ARGUMENT},
        {"unknown context", 0, 1, true, ZLMERR_BAD_ARGUMENT},
        {"context 11", 11, 1, true, ZLMERR_BAD_ARGUMENT},
        {"primal asks dual objective", 1, 2, true, ZLMERR_BAD_ARGUMENT},
        {"dual asks primal objective", 2, 1, true, ZLMERR_BAD_ARGUMENT},
        {"crossover iteration count", 4, 7, true, ZLMERR_BAD_ARGUMENT},
        {"network user problem", 3, 17, true, ZLMERR_BAD_ARGUMENT},
        {"qp simplex infeasibility", 9, 3, true, ZLMERR_NOT_FOR_QP},
        {"qp simplex dual infeasibility", 9, 4, true, ZLMERR_NOT_FOR_QP},
        {"primal without data", 1, 7, false, ZLMERR_CALLBACK},
        {"primal end time", 1, 19, true, 0},
        {"barrier start time", 6, 28, true, 0},
        {"presolve end ticks", 7, 27, true, 0},
        {"tuning without data", 10, 18, false, ZLMERR_CALLBACK},
        {"tuning unknown code", 10, 7, true, ZLMERR_BAD_ARGUMENT},
    };
    for (const info_case& c : cases) {
        double result = -1;
        EXPECT_EQ(ZLMgetcallbackinfo(env, c.with_data ? problem : nullptr, c.wherefrom, c.which,
                                     &result),
                  c.status)
            << c.what;
    }
    double end = 0;
    ASSERT_EQ(ZLMgetcallbackinfo(env, problem, 1, 19, &end), 0);
    // 1e75 is what an unlimited run reports, for seconds here and for ticks below.
    EXPECT_EQ(end, 1e75);  // no time limit
    double end_ticks = 0;
    ASSERT_EQ(ZLMSgetcallbackinfo(env, problem, 2, 27, &end_ticks), 0);
    EXPECT_EQ(end_ticks, 1e75);
    void* user = nullptr;
    ASSERT_EQ(ZLMLgetcallbackinfo(env, problem, 1, 17, &user), 0);
    EXPECT_EQ(user, problem);
    // In context 10 the data is this array: item 18 reads its first element and item 29 its last.
    const double progress[5] = {0.25, 1.0, 2.0, 3.0, 4.0};
    double value = 0;
    ASSERT_EQ(ZLMgetcallbackinfo(env, const_cast<double*>(progress), 10, 18, &value), 0);
    EXPECT_EQ(value, 0.25);
    ASSERT_EQ(ZLMgetcallbackinfo(env, const_cast<double*>(progress), 10, 29, &value), 0);
    EXPECT_EQ(value, 4.0);
    EXPECT_EQ(ZLMgetcallbackinfo(nullptr, problem, 1, 19, &value), ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(ZLMgetcallbackinfo(env, problem, 1, 19, nullptr), ZLMERR_NULL_POINTER);

    // Inside an informational callback only the marked MIP pairs pass.
    e->call_mode = kCallInfoCallback;
    EXPECT_EQ(ZLMgetcallbackinfo(env, nullptr, 103, 101, &value), ZLMERR_IN_INFOCALLBACK);
    // Only the refusal by mode is ruled out; with null data the call may still fail with another
    // code.
    EXPECT_NE(ZLMgetcallbackinfo(env, nullptr, 101, 101, &value), ZLMERR_IN_INFOCALLBACK);
    // The same query succeeded above, so only the mode causes the refusal.
    EXPECT_EQ(ZLMgetcallbackinfo(env, problem, 1, 19, &value), ZLMERR_IN_INFOCALLBACK);
    e->call_mode = kCallNormal;
}

TEST_F(CallbackApi, ProvidersAnswerTheirContexts) {
    // The registration takes no environment, so it is not tied to this fixture and would stay
    // after the test. It is removed below by registering null, after which the same query fails.
    cb_register_info_provider(ZLM_CALLBACK_PRIMAL,
                              [](zlmenv*, void*, int, int which, void* result) {
                                  *static_cast<int*>(result) = which * 10;
                                  return 0;
                              });
    void* problem[2] = {nullptr, api_resolve(env)};
    problem[0] = problem;
    int value = 0;
    EXPECT_EQ(ZLMgetcallbackinfo(env, problem, 1, 7, &value), 0);
    // Item 7 times 10, so the answer came from the registered function.
    EXPECT_EQ(value, 70);
    cb_register_info_provider(ZLM_CALLBACK_PRIMAL, nullptr);
    EXPECT_EQ(ZLMgetcallbackinfo(env, problem, 1, 7, &value), ZLMERR_CALLBACK);
}

TEST_F(CallbackApi, InformationalCallbackResetsTheChildMode) {
    zlmenv* e = api_resolve(env);
    // A mode other than normal, so that the reset done by installing the informational callback
    // can be seen.
    e->call_mode = kCallWorkerCleared;
    // The cast only makes the pointer fit the common type; it must be cast back to its real
    // signature before being called.
    lim_set_info_callback(e, reinterpret_cast<cb_any_fn>(&lp_cb), nullptr);
    EXPECT_EQ(e->call_mode, kCallNormal);
    EXPECT_EQ(cb_mip_single_thread_callbacks(e), 0);  // the informational one does not count
    lim_set_mip_callback(e, reinterpret_cast<cb_any_fn>(&lp_cb), nullptr);
    EXPECT_EQ(cb_mip_single_thread_callbacks(e), 1);
}

}  // namespace
}  // namespace zelmo
