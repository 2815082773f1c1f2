// The remote calls that move work between a master and its workers: rows
// and user cuts into a worker's model, open nodes, active cuts and global
// information out of a worker's search, the incumbent's values in job
// progress, and the texts of a worker's channels, each compared with the
// same call on a local environment that holds the same model.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "distmip/remote/call_codec.hpp"
#include "distmip/remote/remote.hpp"
#include "distmip/remote/remote_test_support.hpp"
#include "distmip/transport/transport.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

using namespace zelmo;
using remote_test::in_process_worker;
using remote_test::model_image;

namespace {

enum class carrier { kInProcess, kProcess };

// One worker holding the model's image, and a local environment holding the
// same image: what the worker answers must be what the local one answers.
class RemoteMipCalls : public testing::TestWithParam<carrier> {
protected:
    void SetUp() override {
        if (access(remote_test::miplib_path("lseu").c_str(), R_OK) != 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
        ASSERT_TRUE(remote_test::load_image(&model_, "lseu"));
        int st = 0;
        if (GetParam() == carrier::kInProcess) {
            remote_ = remote_test::open_in_process(&server_, &st);
        } else {
            std::string exe = remote_test::worker_path();
            char* argv[] = {exe.data(), const_cast<char*>("-stdio")};
            remote_ = ZLMopenZELMOremote("processtransport", 2, argv, &st);
        }
        ASSERT_NE(remote_, nullptr) << st;
        rlp_ = ZLMLcreateprob(remote_, &st, "lseu");
        ASSERT_NE(rlp_, nullptr) << st;
        remote_group* g = nullptr;
        ASSERT_EQ(remote_group_create(&g, 1, &remote_), 0);
        ASSERT_EQ(remote_group_readcopyprob(g, "lseu.sav", model_.sav.data(),
                                            static_cast<std::int64_t>(model_.sav.size()), "SAV"),
                  0);
        remote_group_free(&g);
        local_ = ZLMopenZELMO(&st);
        ASSERT_NE(local_, nullptr);
        llp_ = ZLMcreateprob(local_, &st, "lseu");
        ASSERT_EQ(ZLMLEreadcopyprob(local_, llp_, "lseu.sav", model_.sav.data(),
                                    static_cast<ZLMLONG>(model_.sav.size()), "SAV"),
                  0);
        // One thread and quiet: both searches then walk the same tree.
        for (ZLMENVptr e : {remote_, local_}) {
            ASSERT_EQ(ZLMLsetintparam(e, ZLM_PARAM_THREADS, 1), 0);
            ASSERT_EQ(ZLMLsetintparam(e, ZLM_PARAM_MIPDISPLAY, 0), 0);
            ASSERT_EQ(ZLMLsetintparam(e, ZLM_PARAM_SCRIND, 0), 0);
        }
    }
    void TearDown() override {
        if (rlp_ != nullptr) ZLMLfreeprob(remote_, &rlp_);
        if (remote_ != nullptr) {
            EXPECT_EQ(ZLMcloseZELMO(&remote_), 0);
        }
        if (server_.server.joinable()) server_.server.join();
        if (llp_ != nullptr) ZLMLfreeprob(local_, &llp_);
        if (local_ != nullptr) ZLMcloseZELMO(&local_);
    }
    // Both sides solve to the end (or to a limit): the remote one as a job.
    void solve_both() {
        ASSERT_EQ(ZLMLmipopt(local_, llp_), 0);
        remote_job* job = nullptr;
        ASSERT_EQ(remote_mipopt_start(remote_, rlp_, &job), 0);
        ASSERT_EQ(remote_job_finish(&job), 0);
        EXPECT_EQ(ZLMLgetstat(remote_, rlp_), ZLMLgetstat(local_, llp_));
    }

    model_image model_;
    in_process_worker server_;
    ZLMENVptr remote_ = nullptr;
    ZLMLPptr rlp_ = nullptr;
    ZLMENVptr local_ = nullptr;
    ZLMLPptr llp_ = nullptr;
};

// The grab calls' outputs of one side, sized by a first call without room.
struct grabbed {
    int status = -1;
    std::vector<ZLMCNT> counts;
    std::vector<double> obj, bdval, rhs, val;
    std::vector<ZLMCNT> bdbeg, rowbeg, rmatbeg;
    std::vector<int> bdind, rmatind;
    std::string lu, sense;
};

grabbed grab_nodes(ZLMENVptr env, ZLMLPptr lp, ZLMCNT maxnodes) {
    grabbed g;
    ZLMCNT n = 0, bt = 0, bs = 0, rt = 0, rs = 0, zt = 0, zs = 0;
    g.obj.resize(static_cast<std::size_t>(maxnodes) + 1);
    g.bdbeg.resize(g.obj.size());
    g.rowbeg.resize(g.obj.size());
    int st = ZLMLEgrabnodes(env, lp, &n, g.obj.data(), &bt, g.bdbeg.data(), nullptr, nullptr, nullptr, 0, &bs, &rt,
                            g.rowbeg.data(), nullptr, nullptr, 0, &rs, &zt, nullptr, nullptr, nullptr, 0, &zs, 0);
    if (st != 0) return g;
    // Room enough for any node of this small model.
    const ZLMCNT bdspace = 4096, rowspace = 512, nzspace = 8192;
    g.bdind.resize(bdspace);
    g.bdval.resize(bdspace);
    g.lu.resize(bdspace);
    g.rhs.resize(rowspace);
    g.sense.resize(rowspace);
    g.rmatbeg.resize(rowspace);
    g.rmatind.resize(nzspace);
    g.val.resize(nzspace);
    g.status = ZLMLEgrabnodes(env, lp, &n, g.obj.data(), &bt, g.bdbeg.data(), g.bdind.data(), g.bdval.data(),
                              g.lu.data(), bdspace, &bs, &rt, g.rowbeg.data(), g.rhs.data(), g.sense.data(), rowspace,
                              &rs, &zt, g.rmatbeg.data(), g.rmatind.data(), g.val.data(), nzspace, &zs, maxnodes);
    g.counts = {n, bt, bs, rt, rs, zt, zs};
    g.obj.resize(static_cast<std::size_t>(n));
    g.bdind.resize(static_cast<std::size_t>(bt));
    g.bdval.resize(static_cast<std::size_t>(bt));
    g.lu.resize(static_cast<std::size_t>(bt));
    g.rhs.resize(static_cast<std::size_t>(rt));
    g.rmatind.resize(static_cast<std::size_t>(zt));
    return g;
}

grabbed grab_cuts(ZLMENVptr env, ZLMLPptr lp) {
    grabbed g;
    int rows = 0, rsur = 0;
    ZLMCNT nz = 0, zsur = 0;
    int st = ZLMLEgrabactivecuts(env, lp, &rows, &nz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, &rsur, &zsur);
    g.counts = {rows, nz, rsur, zsur};
    if (st != ZLMERR_NEGATIVE_SURPLUS) {
        g.status = st;
        return g;
    }
    const int room = -rsur;
    const ZLMCNT zroom = -zsur;
    g.rmatbeg.resize(static_cast<std::size_t>(room) + 1);
    g.rmatind.resize(static_cast<std::size_t>(zroom) + 1);
    g.val.resize(g.rmatind.size());
    g.sense.resize(g.rmatbeg.size());
    g.rhs.resize(g.rmatbeg.size());
    g.status = ZLMLEgrabactivecuts(env, lp, &rows, &nz, g.rmatbeg.data(), g.rmatind.data(), g.val.data(),
                                   g.sense.data(), g.rhs.data(), room, zroom, &rsur, &zsur);
    g.counts = {rows, nz, rsur, zsur};
    return g;
}

grabbed grab_global(ZLMENVptr env, ZLMLPptr lp) {
    grabbed g;
    ZLMCNT v[6] = {};
    g.bdind.resize(256);
    g.bdval.resize(256);
    g.lu.resize(256);
    g.status = ZLMLEgrabglobalinfo(env, lp, &v[0], g.bdind.data(), g.bdval.data(), g.lu.data(), 256, &v[1], &v[2],
                                   nullptr, nullptr, 0, &v[3], &v[4], nullptr, nullptr, nullptr, 0, &v[5]);
    g.counts.assign(v, v + 6);
    g.bdind.resize(static_cast<std::size_t>(std::max<ZLMCNT>(v[0], 0)));
    return g;
}

TEST_P(RemoteMipCalls, GrabsTakeWhatALocalSearchGives) {
    // A node limit leaves open nodes in both searches.
    for (ZLMENVptr e : {remote_, local_}) ASSERT_EQ(ZLMLsetlongparam(e, ZLM_PARAM_NODELIM, 30), 0);
    solve_both();
    ASSERT_GT(ZLMLgetnodeleftcnt(local_, llp_), 2);
    EXPECT_EQ(ZLMLgetnodeleftcnt(remote_, rlp_), ZLMLgetnodeleftcnt(local_, llp_));

    const grabbed rc = grab_cuts(remote_, rlp_), lc = grab_cuts(local_, llp_);
    EXPECT_EQ(rc.status, lc.status);
    EXPECT_EQ(rc.counts, lc.counts);
    EXPECT_EQ(rc.rmatind, lc.rmatind);
    EXPECT_EQ(rc.val, lc.val);
    EXPECT_EQ(rc.rhs, lc.rhs);

    const grabbed rg = grab_global(remote_, rlp_), lg = grab_global(local_, llp_);
    EXPECT_EQ(rg.status, lg.status);
    EXPECT_EQ(rg.counts, lg.counts);
    EXPECT_EQ(rg.bdind, lg.bdind);

    // Two nodes, then the rest: the worker's tree gives up what the local
    // tree gives up, node by node and bound by bound.
    for (ZLMCNT want : {ZLMCNT{2}, ZLMCNT{1000}}) {
        const grabbed r = grab_nodes(remote_, rlp_, want), l = grab_nodes(local_, llp_, want);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.status, l.status);
        EXPECT_EQ(r.counts, l.counts);
        EXPECT_EQ(r.obj, l.obj);
        EXPECT_EQ(r.bdind, l.bdind);
        EXPECT_EQ(r.bdval, l.bdval);
        EXPECT_EQ(r.lu, l.lu);
        EXPECT_EQ(r.rhs, l.rhs);
        EXPECT_EQ(r.rmatind, l.rmatind);
        EXPECT_GT(r.counts[0], 0);
    }
    EXPECT_EQ(ZLMLgetnodeleftcnt(remote_, rlp_), ZLMLgetnodeleftcnt(local_, llp_));
}

// Rows and user cuts reach the worker's model: a row that cuts the optimum
// off moves the worker's optimum exactly as it moves the local one.
TEST_P(RemoteMipCalls, RowsAndUserCutsChangeTheWorkersModel) {
    const int n = ZLMLgetnumcols(local_, llp_);
    std::vector<double> obj(static_cast<std::size_t>(n));
    ASSERT_EQ(ZLMLgetobj(local_, llp_, obj.data(), 0, n - 1), 0);
    std::vector<int> ind(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) ind[static_cast<std::size_t>(j)] = j;
    const ZLMCNT beg = 0;
    const double floor = 1130.0;  // above lseu's optimum of 1120
    const char g = 'G';
    char name[] = "objfloor";
    char* names[] = {name};
    const int rows = ZLMLgetnumrows(local_, llp_);
    for (auto [e, lp] : {std::pair{remote_, rlp_}, std::pair{local_, llp_}}) {
        ASSERT_EQ(ZLMLaddrows(e, lp, 0, 1, n, &floor, &g, &beg, ind.data(), obj.data(), nullptr, names), 0);
        // Counts the local call refuses are refused the same way.
        EXPECT_EQ(ZLMLaddrows(e, lp, 0, -1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  ZLMLaddrows(local_, llp_, 0, -1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        // A user cut the optimum of the floored model satisfies anyway.
        const double cap = 1e6;
        const char l = 'L';
        ASSERT_EQ(ZLMLaddusercuts(e, lp, 1, n, &cap, &l, &beg, ind.data(), obj.data(), nullptr), 0);
    }
    EXPECT_EQ(ZLMLgetnumrows(remote_, rlp_), rows + 1);
    solve_both();
    double robj = 0.0, lobj = 0.0;
    ASSERT_EQ(ZLMLgetobjval(remote_, rlp_, &robj), 0);
    ASSERT_EQ(ZLMLgetobjval(local_, llp_, &lobj), 0);
    EXPECT_GE(robj, floor - 1e-6);
    EXPECT_NEAR(robj, lobj, 1e-9 * std::fabs(lobj));
    EXPECT_EQ(ZLMLfreeusercuts(remote_, rlp_), 0);
    // The floored x satisfies the original model with its own objective.
    std::vector<double> x(static_cast<std::size_t>(n));
    ASSERT_EQ(ZLMLgetx(remote_, rlp_, x.data(), 0, n - 1), 0);
    const auto answer = miptest::mip_check_answer(model_.env, model_.lp, x, robj, 0);
    EXPECT_TRUE(answer.ok) << answer.fault;
}

// A paused job's progress brings the incumbent's values, which solve the
// model at the incumbent's objective.
TEST_P(RemoteMipCalls, ProgressBringsTheIncumbentsValues) {
    const int n = ZLMLgetnumcols(local_, llp_);
    ASSERT_EQ(remote_set_job_budget(remote_, 1e-9, 0.0), 0);
    remote_job* job = nullptr;
    ASSERT_EQ(remote_mipopt_start(remote_, rlp_, &job), 0);
    std::vector<double> x(static_cast<std::size_t>(n), -1.0);
    mip_async_progress p{};
    p.x = x.data();
    int state = 1;
    for (int round = 0; round < 100000 && state != 0; ++round) {
        ASSERT_EQ(remote_job_poll(job, &state), 0);
        if (state != 2) continue;
        p.x = x.data();
        ASSERT_EQ(remote_job_progress(remote_, job, &p), 0);
        if (p.x_count > 0) break;
        ASSERT_EQ(remote_job_resume(remote_, job, 1e-9, 0.0), 0);
    }
    ASSERT_EQ(state, 2);
    ASSERT_EQ(p.x_count, n);
    EXPECT_EQ(p.x, x.data());
    EXPECT_LT(p.incumbent_obj, 1e75);
    const auto answer = miptest::mip_check_answer(model_.env, model_.lp, x, p.incumbent_obj, 0);
    EXPECT_TRUE(answer.ok) << answer.fault;
    // Without a buffer no values travel, and none are claimed.
    mip_async_progress bare{};
    ASSERT_EQ(remote_job_progress(remote_, job, &bare), 0);
    EXPECT_EQ(bare.x_count, 0);
    EXPECT_EQ(bare.incumbent_obj, p.incumbent_obj);
    EXPECT_EQ(remote_job_stop(remote_, job, 100.0), 0);
    remote_job_finish(&job);
}

// The poll that finds a job paused brings its progress and the worker's
// clock along, and the master's next queries are answered from them: they
// must be what the worker itself answers, and a request in between (a
// query with values, a resume) must never leave them standing.
TEST_P(RemoteMipCalls, APausedPollsProgressAndClockAreTheWorkersOwn) {
    const int n = ZLMLgetnumcols(local_, llp_);
    ASSERT_EQ(remote_set_job_budget(remote_, 1.0, 0.0), 0);
    remote_job* job = nullptr;
    ASSERT_EQ(remote_mipopt_start(remote_, rlp_, &job), 0);
    std::vector<double> x(static_cast<std::size_t>(n));
    std::int64_t last_nodes = -1;
    double last_ticks = -1.0;
    int pauses = 0;
    int state = 1;
    for (int round = 0; round < 100000 && state != 0 && pauses < 3; ++round) {
        ASSERT_EQ(remote_job_poll(job, &state), 0);
        if (state != 2) continue;
        ++pauses;
        mip_async_progress known{};
        double known_ticks = 0.0;
        ASSERT_EQ(remote_job_progress(remote_, job, &known), 0);
        ASSERT_EQ(ZLMLgetdettime(remote_, &known_ticks), 0);
        // Asking for the values goes to the worker; the clock after it too.
        mip_async_progress asked{};
        asked.x = x.data();
        double asked_ticks = 0.0;
        ASSERT_EQ(remote_job_progress(remote_, job, &asked), 0);
        ASSERT_EQ(ZLMLgetdettime(remote_, &asked_ticks), 0);
        EXPECT_EQ(known.nodes, asked.nodes);
        EXPECT_EQ(known.nodes_left, asked.nodes_left);
        EXPECT_EQ(known.status, asked.status);
        EXPECT_EQ(known.root_ticks_raw, asked.root_ticks_raw);
        EXPECT_EQ(known.incumbent_obj, asked.incumbent_obj);
        EXPECT_EQ(known.best_bound, asked.best_bound);
        EXPECT_EQ(known.x_count, 0);
        // The worker charges the query with values a little: a clock that
        // did not move would be the pause's, kept past a request.
        EXPECT_LT(known_ticks, asked_ticks);
        EXPECT_LT(asked_ticks - known_ticks, 0.01);
        // Each pause is a later point of the search than the one before.
        EXPECT_GE(known.nodes, last_nodes);
        EXPECT_GT(known_ticks, last_ticks);
        last_nodes = known.nodes;
        last_ticks = known_ticks;
        ASSERT_EQ(remote_job_resume(remote_, job, 1.0, 0.0), 0);
    }
    EXPECT_GE(pauses, 2);
    if (state != 0) {
        EXPECT_EQ(remote_job_stop(remote_, job, 100.0), 0);
    }
    remote_job_finish(&job);
}

// The reply to a job's finish brings the figures the master reads next to
// take the job in (the worker's clock, the counts, the status, what
// solution it has): they must be what the worker itself answers when
// asked afterwards, and a request in between (here a row count, which
// moves nothing) must leave none of them standing. Over a finished job, a
// job stopped at a node limit and one stopped at its end of budget.
TEST_P(RemoteMipCalls, AFinishedJobsFiguresAreTheWorkersOwn) {
    struct figures {
        double clock = -1.0;
        ZLMSIZE nodes = -1, iterations = -1, left = -1;
        int status = -1, info_status = -1;
        int info[4] = {-1, -1, -1, -1};
        int bound_status = -1, objective_status = -1;
        double bound = 0.0, objective = 0.0;
    };
    auto read = [&] {
        figures f;
        EXPECT_EQ(ZLMLgetdettime(remote_, &f.clock), 0);
        f.nodes = ZLMLgetnodecnt(remote_, rlp_);
        f.iterations = ZLMLgetmipitcnt(remote_, rlp_);
        f.left = ZLMLgetnodeleftcnt(remote_, rlp_);
        f.status = ZLMLgetstat(remote_, rlp_);
        f.bound_status = ZLMLgetbestobjval(remote_, rlp_, &f.bound);
        f.info_status = ZLMLsolninfo(remote_, rlp_, &f.info[0], &f.info[1], &f.info[2], &f.info[3]);
        f.objective_status = ZLMLgetobjval(remote_, rlp_, &f.objective);
        return f;
    };
    const struct {
        const char* what;
        long long node_limit;
        double budget;  // ticks; the job is stopped at its first pause
        double cutoff;  // below lseu's optimum: no solution to read
    } cases[] = {{"no solution under the cutoff", 9223372036800000000LL, 0.0, 1000.0},
                 {"node limit", 5, 0.0, 1e75},
                 {"stopped at a pause", 9223372036800000000LL, 0.01, 1e75},
                 {"to the end", 9223372036800000000LL, 0.0, 1e75}};
    int without_solution = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ZLMLsetlongparam(remote_, ZLM_PARAM_NODELIM, c.node_limit), 0);
        ASSERT_EQ(ZLMLsetdblparam(remote_, ZLM_PARAM_CUTUP, c.cutoff), 0);
        ASSERT_EQ(remote_set_job_budget(remote_, c.budget, 0.0), 0);
        remote_job* job = nullptr;
        ASSERT_EQ(remote_mipopt_start(remote_, rlp_, &job), 0);
        int state = 1;
        for (int round = 0; round < 10000000 && state != 0; ++round) {
            ASSERT_EQ(remote_job_poll(job, &state), 0);
            if (state == 2) {
                ASSERT_EQ(remote_job_stop(remote_, job, 100.0), 0);
                break;
            }
        }
        const std::int64_t before = remote_call_count(remote_);
        ASSERT_EQ(remote_job_finish(&job), 0);
        const figures known = read();
        // Only the finish went out, and the queries that fail: those the
        // worker answers itself, as it reports their failure.
        EXPECT_EQ(remote_call_count(remote_),
                  before + 1 + (known.bound_status != 0 ? 1 : 0) + (known.objective_status != 0 ? 1 : 0));
        if (known.objective_status != 0) ++without_solution;
        EXPECT_GE(ZLMLgetnumrows(remote_, rlp_), 0);
        const figures asked = read();
        EXPECT_GT(remote_call_count(remote_), before + 2);
        EXPECT_EQ(known.clock, asked.clock);
        EXPECT_EQ(known.nodes, asked.nodes);
        EXPECT_EQ(known.iterations, asked.iterations);
        EXPECT_EQ(known.left, asked.left);
        EXPECT_EQ(known.status, asked.status);
        EXPECT_EQ(known.info_status, asked.info_status);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(known.info[k], asked.info[k]) << k;
        EXPECT_EQ(known.bound_status, asked.bound_status);
        EXPECT_EQ(known.objective_status, asked.objective_status);
        if (known.bound_status == 0) { EXPECT_EQ(known.bound, asked.bound); }
        if (known.objective_status == 0) { EXPECT_EQ(known.objective, asked.objective); }
        EXPECT_GT(known.clock, 0.0);
    }
    // The failing objective query was met at least once.
    EXPECT_GE(without_solution, 1);
}

// A job's start sent as one batch (budget, clock, limit rests, start) is
// the start the calls make one by one: the budget and the limits hold for
// the job, the clock is the worker's, and it costs one wait for replies.
// A request of the batch that fails is the result, and no job is left
// running behind it: the worker takes its next job as usual.
TEST_P(RemoteMipCalls, AJobsStartInOneBatchIsTheCallsOneByOne) {
    const struct {
        const char* what;
        double budget;
        remote_param_value params[2];
        int nparams;
        int expect_status;  // of the launch
        int expect_state;   // of the job's first answer other than running: 0 ended, 2 paused
    } cases[] = {
        {"node limit", 0.0, {{ZLM_PARAM_NODELIM, 4, 3, 0.0}, {}}, 1, 0, 0},
        {"budget and a time limit", 0.01, {{ZLM_PARAM_NODELIM, 4, 9223372036800000000LL, 0.0}, {ZLM_PARAM_TILIM, 2, 0, 1e6}},
         2, 0, 2},
        {"a parameter the worker refuses", 0.0, {{ZLM_PARAM_NODELIM, 4, 3, 0.0}, {999999, 2, 0, 1.0}}, 2,
         ZLMERR_BAD_PARAM_NUM, -1},
        {"to the end", 0.0, {{ZLM_PARAM_NODELIM, 4, 9223372036800000000LL, 0.0}, {}}, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        double before_clock = -1.0;
        ASSERT_EQ(ZLMLgetdettime(remote_, &before_clock), 0);
        const std::int64_t calls = remote_call_count(remote_);
        const std::int64_t trips = remote_round_trip_count(remote_);
        remote_job* job = nullptr;
        double clock = -1.0;
        int clock_status = -1;
        const int st = remote_job_launch(remote_, rlp_, c.budget, 0.0, c.nparams, c.params, &clock, &clock_status, &job);
        EXPECT_EQ(st, c.expect_status);
        EXPECT_EQ(clock_status, 0);
        EXPECT_NEAR(clock, before_clock, 1e-3);
        EXPECT_GE(clock, before_clock);
        if (st != 0) {
            EXPECT_EQ(job, nullptr);
            continue;
        }
        // Budget, clock, parameters, start: one wait.
        EXPECT_EQ(remote_call_count(remote_), calls + 3 + c.nparams);
        EXPECT_EQ(remote_round_trip_count(remote_), trips + 1);
        ASSERT_NE(job, nullptr);
        int state = 1;
        for (int round = 0; round < 10000000 && state == 1; ++round) ASSERT_EQ(remote_job_poll(job, &state), 0);
        EXPECT_EQ(state, c.expect_state);
        if (state == 2) { EXPECT_EQ(remote_job_stop(remote_, job, 100.0), 0); }
        ASSERT_EQ(remote_job_finish(&job), 0);
        const int status = ZLMLgetstat(remote_, rlp_);
        if (c.params[0].id == ZLM_PARAM_NODELIM && c.params[0].long_value == 3) {
            // The job's own limit: it stopped there, not at its end.
            EXPECT_TRUE(status == ZLMMIP_NODE_LIM_FEAS || status == ZLMMIP_NODE_LIM_INFEAS) << status;
            EXPECT_LE(ZLMLgetnodecnt(remote_, rlp_), 3);
        }
        if (c.params[0].long_value == 9223372036800000000LL && c.expect_state == 0) {
            // The search ran to its end: lseu's optimum, checked on the model.
            EXPECT_EQ(status, ZLMMIP_OPTIMAL);
            double z = 0.0;
            ASSERT_EQ(ZLMLgetobjval(remote_, rlp_, &z), 0);
            EXPECT_NEAR(z, 1120.0, 1e-6);
            const int n = ZLMLgetnumcols(local_, llp_);
            std::vector<double> x(static_cast<std::size_t>(n));
            ASSERT_EQ(ZLMLgetx(remote_, rlp_, x.data(), 0, n - 1), 0);
            const auto answer = miptest::mip_check_answer(model_.env, model_.lp, x, 1120.0, 0);
            EXPECT_TRUE(answer.ok) << answer.fault;
        }
    }
}

// A job that goes on with the search an earlier job stopped at a limit
// (the master continues a job stopped at its node limit or at the end of a
// cycle this way) reports that search as running at its pauses: no status
// yet and the open nodes it pauses with (a job pauses only with nodes
// open). Reading the earlier job's end instead, the master would take the
// search for one about to run dry at every pause.
TEST_P(RemoteMipCalls, AContinuedJobsPausesReportItsOpenNodes) {
    ASSERT_EQ(ZLMLsetlongparam(remote_, ZLM_PARAM_NODELIM, 3), 0);
    remote_job* job = nullptr;
    ASSERT_EQ(remote_mipopt_start(remote_, rlp_, &job), 0);
    ASSERT_EQ(remote_job_finish(&job), 0);
    const int stopped = ZLMLgetstat(remote_, rlp_);
    ASSERT_TRUE(stopped == ZLMMIP_NODE_LIM_FEAS || stopped == ZLMMIP_NODE_LIM_INFEAS) << stopped;
    ASSERT_EQ(ZLMLsetlongparam(remote_, ZLM_PARAM_NODELIM, 9223372036800000000LL), 0);
    ASSERT_EQ(remote_set_job_budget(remote_, 0.01, 0.0), 0);
    ASSERT_EQ(remote_mipopt_start(remote_, rlp_, &job), 0);
    int pauses = 0;
    int state = 1;
    for (int round = 0; round < 1000000 && state != 0 && pauses < 3; ++round) {
        ASSERT_EQ(remote_job_poll(job, &state), 0);
        if (state != 2) continue;
        ++pauses;
        // From the poll's reply, and asked again with the values.
        std::vector<double> x(static_cast<std::size_t>(ZLMLgetnumcols(local_, llp_)));
        mip_async_progress known{}, asked{};
        asked.x = x.data();
        ASSERT_EQ(remote_job_progress(remote_, job, &known), 0);
        ASSERT_EQ(remote_job_progress(remote_, job, &asked), 0);
        for (const mip_async_progress* p : {&known, &asked}) {
            EXPECT_EQ(p->status, -1) << "pause " << pauses;
            EXPECT_GT(p->nodes_left, 0) << "pause " << pauses;
            EXPECT_GT(p->nodes, 3) << "pause " << pauses;
        }
        ASSERT_EQ(remote_job_resume(remote_, job, 0.01, 0.0), 0);
    }
    EXPECT_GE(pauses, 1);
    if (state != 0) {
        EXPECT_EQ(remote_job_stop(remote_, job, 100.0), 0);
    }
    remote_job_finish(&job);
}

// A solution found elsewhere, offered to the search a worker keeps between
// its jobs, becomes that search's incumbent: the next job goes on from the
// point itself. A point no better, one that breaks a row or is fractional,
// and malformed offers are not taken, and the kept search stays as it was.
TEST_P(RemoteMipCalls, AnOfferedSolutionBecomesTheKeptSearchsIncumbent) {
    const int n = ZLMLgetnumcols(local_, llp_);
    ASSERT_EQ(ZLMLmipopt(local_, llp_), 0);
    ASSERT_EQ(ZLMLgetstat(local_, llp_), ZLMMIP_OPTIMAL);
    double best = 0.0;
    ASSERT_EQ(ZLMLgetobjval(local_, llp_, &best), 0);
    std::vector<double> xbest(static_cast<std::size_t>(n));
    ASSERT_EQ(ZLMLgetx(local_, llp_, xbest.data(), 0, n - 1), 0);

    // Without heuristics and after two nodes the worker's search has no
    // solution of this quality of its own.
    ASSERT_EQ(ZLMLsetintparam(remote_, ZLM_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(ZLMLsetlongparam(remote_, ZLM_PARAM_NODELIM, 2), 0);
    remote_job* job = nullptr;
    int accepted = -1;
    // No search yet: nothing to take the point.
    ASSERT_EQ(remote_offer_solution(remote_, n, xbest.data(), &accepted), 0);
    EXPECT_EQ(accepted, 0);
    ASSERT_EQ(remote_mipopt_start(remote_, rlp_, &job), 0);
    ASSERT_EQ(remote_job_finish(&job), 0);
    const int stopped = ZLMLgetstat(remote_, rlp_);
    ASSERT_TRUE(stopped == ZLMMIP_NODE_LIM_FEAS || stopped == ZLMMIP_NODE_LIM_INFEAS) << stopped;
    double own = 1e75;
    if (ZLMLgetobjval(remote_, rlp_, &own) != 0) own = 1e75;
    ASSERT_GT(own, best + 0.5);

    std::vector<double> fractional = xbest, broken = xbest;
    int binary = -1;
    for (int j = 0; j < n && binary < 0; ++j)
        if (xbest[static_cast<std::size_t>(j)] > 0.5) binary = j;
    ASSERT_GE(binary, 0);
    fractional[static_cast<std::size_t>(binary)] = 0.5;
    // Every column at 1 breaks the knapsack rows of the model.
    std::fill(broken.begin(), broken.end(), 1.0);
    std::vector<double> nan_point = xbest;
    nan_point[0] = std::nan("");
    struct offer {
        const char* what;
        int count;
        const double* x;
        int status;
    } refused[] = {
        {"fractional", n, fractional.data(), 0},
        {"breaks rows", n, broken.data(), 0},
        {"short", n - 1, xbest.data(), ZLMERR_BAD_ARGUMENT},
        {"not a number", n, nan_point.data(), ZLMERR_BAD_ARGUMENT},
    };
    for (const offer& o : refused) {
        accepted = -1;
        EXPECT_EQ(remote_offer_solution(remote_, o.count, o.x, &accepted), o.status) << o.what;
        EXPECT_EQ(accepted, 0) << o.what;
    }
    ASSERT_EQ(remote_offer_solution(remote_, n, xbest.data(), &accepted), 0);
    EXPECT_EQ(accepted, 1);
    // The same point again is no better than what the search now holds.
    ASSERT_EQ(remote_offer_solution(remote_, n, xbest.data(), &accepted), 0);
    EXPECT_EQ(accepted, 0);

    // One node more: the search goes on with the offered incumbent.
    ASSERT_EQ(ZLMLsetlongparam(remote_, ZLM_PARAM_NODELIM, 3), 0);
    ASSERT_EQ(remote_mipopt_start(remote_, rlp_, &job), 0);
    ASSERT_EQ(remote_job_finish(&job), 0);
    double now = 1e75;
    ASSERT_EQ(ZLMLgetobjval(remote_, rlp_, &now), 0);
    EXPECT_NEAR(now, best, 1e-6);
    std::vector<double> x(static_cast<std::size_t>(n));
    ASSERT_EQ(ZLMLgetx(remote_, rlp_, x.data(), 0, n - 1), 0);
    const auto answer = miptest::mip_check_answer(model_.env, model_.lp, x, now, 0);
    EXPECT_TRUE(answer.ok) << answer.fault;
    EXPECT_GT(ZLMLgetnodecnt(remote_, rlp_), 2);
}

void collect(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

// The worker's log reaches a destination the master adds to the remote
// environment's channel, and stops once it is removed.
TEST_P(RemoteMipCalls, ChannelTextsReachTheMastersDestinations) {
    ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    ASSERT_EQ(ZLMLgetchannels(remote_, &res, &warn, &err, &log), 0);
    ASSERT_NE(res, nullptr);
    EXPECT_NE(res, log);
    std::string got, local_got;
    ASSERT_EQ(ZLMLaddfuncdest(remote_, res, &got, &collect), 0);
    ZLMCHANNELptr lres = nullptr;
    ASSERT_EQ(ZLMLgetchannels(local_, &lres, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMLaddfuncdest(local_, lres, &local_got, &collect), 0);
    for (ZLMENVptr e : {remote_, local_}) ASSERT_EQ(ZLMLsetintparam(e, ZLM_PARAM_MIPDISPLAY, 2), 0);
    solve_both();
    // The texts up to the reply of the last call: the whole log of the solve.
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got.find("Node"), std::string::npos) << got;
    const auto lines = [](const std::string& t) { return std::count(t.begin(), t.end(), '\n'); };
    EXPECT_EQ(lines(got), lines(local_got));

    // A channel of another environment, no function, an unknown destination.
    EXPECT_EQ(ZLMLaddfuncdest(remote_, lres, &got, &collect), ZLMERR_MSG_NO_CHANNEL);
    EXPECT_EQ(ZLMLaddfuncdest(remote_, res, &got, nullptr), ZLMERR_MSG_NO_FUNCTION);
    EXPECT_EQ(ZLMLdelfuncdest(remote_, res, &local_got, &collect), ZLMERR_MSG_NO_FUNCTION);
    ASSERT_EQ(ZLMLdelfuncdest(remote_, res, &got, &collect), 0);
    ASSERT_EQ(ZLMLdelfuncdest(local_, lres, &local_got, &collect), 0);
    got.clear();
    ASSERT_EQ(ZLMLsetintparam(remote_, ZLM_PARAM_MIPDISPLAY, 2), 0);
    remote_job* job = nullptr;
    ASSERT_EQ(remote_mipopt_start(remote_, rlp_, &job), 0);
    ASSERT_EQ(remote_job_finish(&job), 0);
    EXPECT_TRUE(got.empty()) << got;
}

// Held texts reach no destination until they are released: all of them,
// in the order written, or none when the release asks for those written
// before the worker's clock began (kept or dropped as asked). Ending the
// hold releases what waits.
TEST_P(RemoteMipCalls, HeldTextsWaitForTheirRelease) {
    ZLMCHANNELptr res = nullptr, lres = nullptr;
    ASSERT_EQ(ZLMLgetchannels(remote_, &res, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMLgetchannels(local_, &lres, nullptr, nullptr, nullptr), 0);
    std::string got, local_got;
    ASSERT_EQ(ZLMLaddfuncdest(remote_, res, &got, &collect), 0);
    ASSERT_EQ(ZLMLaddfuncdest(local_, lres, &local_got, &collect), 0);
    for (ZLMENVptr e : {remote_, local_}) ASSERT_EQ(ZLMLsetintparam(e, ZLM_PARAM_MIPDISPLAY, 2), 0);
    EXPECT_EQ(remote_hold_messages(local_, 1), ZLMERR_NO_ENVIRONMENT);
    ASSERT_EQ(remote_hold_messages(remote_, 1), 0);
    solve_both();
    EXPECT_TRUE(got.empty()) << got;
    // None written before the clock began: all stay held.
    const std::int64_t held = remote_held_messages(remote_);
    EXPECT_GT(held, 0);
    remote_release_messages(remote_, 0, 1);
    EXPECT_TRUE(got.empty()) << got;
    EXPECT_EQ(remote_held_messages(remote_), held);
    remote_release_messages(remote_, UINT64_MAX, 0);
    EXPECT_EQ(remote_held_messages(remote_), 0);
    const auto lines = [](const std::string& t) { return std::count(t.begin(), t.end(), '\n'); };
    EXPECT_NE(got.find("Node"), std::string::npos) << got;
    EXPECT_EQ(lines(got), lines(local_got));
    // The solved search says so again, in a short log: dropped by a release
    // before the clock's start, passed on by the hold's end.
    const auto solve_again = [&] {
        got.clear();
        remote_job* job = nullptr;
        ASSERT_EQ(remote_mipopt_start(remote_, rlp_, &job), 0);
        ASSERT_EQ(remote_job_finish(&job), 0);
        EXPECT_TRUE(got.empty()) << got;
    };
    solve_again();
    remote_release_messages(remote_, 0, 0);
    EXPECT_TRUE(got.empty()) << got;
    solve_again();
    ASSERT_EQ(remote_hold_messages(remote_, 0), 0);
    EXPECT_NE(got.find("Total"), std::string::npos) << got;
    ASSERT_EQ(ZLMLdelfuncdest(remote_, res, &got, &collect), 0);
    ASSERT_EQ(ZLMLdelfuncdest(local_, lres, &local_got, &collect), 0);
}

INSTANTIATE_TEST_SUITE_P(Carriers, RemoteMipCalls, testing::Values(carrier::kInProcess, carrier::kProcess),
                         [](const testing::TestParamInfo<carrier>& i) {
                             return i.param == carrier::kInProcess ? std::string("InProcess")
                                                                   : std::string("Process");
                         });

// ---------------------------------------------------------------- faults

// A worker that answers a grab with more than the caller has room for is
// not believed: 1812, nothing written past the room, the connection lost.
TEST(RemoteMipReplies, CountsPastTheCallersRoomAreRefused) {
    struct row {
        const char* what;
        std::uint32_t call;
        // Written after the message block and the status.
        void (*reply)(remote_writer& w);
    };
    const row rows[] = {
        {"more nodes than asked for", kCallGrabNodes,
         [](remote_writer& w) {
             for (ZLMCNT v : {3, 0, 0, 0, 0, 0, 0}) w.put_long(v);
             const double obj[3] = {1, 2, 3};
             w.put_doubles(3, obj);
             for (int k = 0; k < 10; ++k) w.put_long(0);
         }},
        {"bounds past the bound room", kCallGrabNodes,
         [](remote_writer& w) {
             for (ZLMCNT v : {1, 9, 0, 0, 0, 0, 0}) w.put_long(v);
             const double obj[1] = {1};
             w.put_doubles(1, obj);
             const std::int64_t beg[1] = {0};
             w.put_longs(1, beg);
             const int ind[9] = {};
             w.put_ints(9, ind);
         }},
        {"an array the caller left NULL", kCallGrabActiveCuts,
         [](remote_writer& w) {
             w.put_int(1);
             w.put_long(1);
             w.put_int(0);
             w.put_long(0);
             const std::int64_t beg[1] = {0};
             w.put_longs(1, beg);
         }},
        {"a truncated reply", kCallGrabGlobalInfo, [](remote_writer& w) { w.put_long(1); }},
        {"a text on a fifth channel", kCallFreeUserCuts, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        // The fake worker: it answers createprob, then the call under test.
        std::thread fake([&, fd = fds[1]] {
            frame_buffer in{};
            std::uint32_t kind = 0;
            for (int k = 0; k < 2; ++k) {
                if (frame_recv_fd(fd, kFrameMaxDefault, 1000, &kind, &in) != 0) break;
                remote_writer w;
                if (k == 1 && r.reply == nullptr) {
                    w.put_long(1);
                    w.put_int(4);
                    w.put_string("x");
                } else {
                    w.put_long(0);
                }
                w.put_int(0);
                if (k == 1 && r.reply != nullptr) r.reply(w);
                frame_send_fd(fd, kRemoteReply, w.data(), static_cast<std::uint64_t>(w.length()));
            }
            frame_buffer_free(&in);
            close(fd);
        });
        transport* t = nullptr;
        ASSERT_EQ(remote_fd_carrier(fds[0], fds[0], 1, &t), 0);
        int st = 0;
        ZLMENVptr e = remote_env_over(t, &st);
        ZLMLPptr lp = ZLMLcreateprob(e, &st, "fake");
        ASSERT_NE(lp, nullptr) << st;
        ZLMCNT n = -1, none = 0;
        double obj[2] = {-7, -7};
        ZLMCNT beg[2] = {-7, -7};
        ZLMCNT rowbeg[2] = {-7, -7};
        int ind[2] = {-7, -7};
        double val[2] = {-7, -7};
        char lu[2] = {'?', '?'};
        int rows_out = 0, rsur = 0;
        ZLMCNT nz = 0, zsur = 0;
        if (r.call == kCallGrabNodes) {
            st = ZLMLEgrabnodes(e, lp, &n, obj, &none, beg, ind, val, lu, 2, &none, &none, rowbeg, nullptr, nullptr,
                                0, &none, &none, nullptr, nullptr, nullptr, 0, &none, 2);
        } else if (r.call == kCallGrabActiveCuts) {
            st = ZLMLEgrabactivecuts(e, lp, &rows_out, &nz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, &rsur,
                                     &zsur);
        } else if (r.call == kCallGrabGlobalInfo) {
            st = ZLMLEgrabglobalinfo(e, lp, &n, ind, val, lu, 2, &none, &none, nullptr, nullptr, 0, &none, &none,
                                     nullptr, nullptr, nullptr, 0, &none);
        } else {
            st = ZLMLfreeusercuts(e, lp);
        }
        EXPECT_EQ(st, ZLMERR_PROTOCOL);
        EXPECT_EQ(obj[1], -7);
        EXPECT_EQ(ind[1], -7);
        // The connection is lost: the next call fails without a round trip.
        EXPECT_EQ(ZLMLfreeusercuts(e, lp), ZLMERR_SYSCALL);
        fake.join();
        ZLMcloseZELMO(&e);
    }
}

}  // namespace
