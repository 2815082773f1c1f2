// The thread team: creation and tear-down, child groups and joins, parallel
// parts, stops, the deterministic entry rule and the CPU mask.
#include <gtest/gtest.h>
#include <unistd.h>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "env/channel.hpp"
#include "env/child_env.hpp"
#include "env/env.hpp"
#include "threads_test_support.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using thread_test::run_team;
using thread_test::test_allocator;

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

TEST(ThreadTeam, ZeroThreadsIsNotEnough) {
    EXPECT_EQ(run_team(0, true, [](thr_worker_ctx*, void*) {}, nullptr), kErrNotEnoughThreads);
}

TEST(ThreadTeam, OneThreadRunsOnTheCaller) {
    struct seen {
        pthread_t thread;
        int number = -1;
        std::uint64_t count = 1;
    } s;
    ASSERT_EQ(run_team(1, true,
                       [](thr_worker_ctx* c, void* arg) {
                           auto* x = static_cast<seen*>(arg);
                           x->thread = pthread_self();
                           x->number = c->number;
                           x->count = thr_ctx_count(c);
                       },
                       &s),
              0);
    EXPECT_TRUE(pthread_equal(s.thread, pthread_self()));
    EXPECT_EQ(s.number, 0);
    EXPECT_EQ(s.count, 0u);
}

// A second group in the same team reuses the pool threads of the first.
TEST(ThreadTeam, PoolThreadsAreReusedAcrossGroups) {
    struct state {
        std::mutex m;
        std::set<pthread_t> threads;
        int started_after_first = -1;
        int started_after_second = -1;
    } st;
    auto root = [](thr_worker_ctx* c, void* arg) {
        auto* s = static_cast<state*>(arg);
        thr_task t{+[](thr_worker_ctx*, void* a) {
                       auto* s2 = static_cast<state*>(a);
                       std::lock_guard<std::mutex> lock(s2->m);
                       s2->threads.insert(pthread_self());
                   },
                   s};
        ASSERT_EQ(thr_team_start_same(test_allocator(), c, t, 4, kGroupSync, nullptr, 0, nullptr), 0);
        s->started_after_first = c->group->team->threads_started;
        ASSERT_EQ(thr_team_start_same(test_allocator(), c, t, 4, kGroupSync, nullptr, 0, nullptr), 0);
        s->started_after_second = c->group->team->threads_started;
    };
    ASSERT_EQ(run_team(4, true, root, &st), 0);
    EXPECT_EQ(st.started_after_first, 3);
    EXPECT_EQ(st.started_after_second, 3);
    EXPECT_EQ(st.threads.size(), 4u);  // the caller and three pool threads
}

// After a join the joiner's count is max(its count at the join, the largest
// count of the group's members) + 2; entering and leaving its own section to
// take the members back adds 2 more. A heavy joiner finds the group finished
// (its members' keys came first), a light one waits for it.
struct join_state {
    std::uint64_t joiner_work = 0;
    std::uint64_t member_end = 0;
    std::uint64_t at_join = 0;
    std::uint64_t after = 0;
};

void join_member(thr_worker_ctx* c, void* arg) {
    auto* x = static_cast<join_state*>(arg);
    clk_charge(c->current, 50000);
    x->member_end = thr_ctx_count(c);
}

void join_root(thr_worker_ctx* c, void* arg) {
    auto* x = static_cast<join_state*>(arg);
    thr_group* g = nullptr;
    ASSERT_EQ(thr_team_start(test_allocator(), c, thr_task{join_member, x}, 2, 0, nullptr, 0, &g), 0);
    clk_charge(c->current, x->joiner_work);
    x->at_join = thr_ctx_count(c);
    thr_team_join(test_allocator(), c, g);
    x->after = thr_ctx_count(c);
}

TEST(ThreadTeam, JoinCountFollowsTheLargestMemberCount) {
    for (std::uint64_t work : {std::uint64_t{10}, std::uint64_t{10000000}}) {
        std::uint64_t first = 0;
        for (int run = 0; run < 4; ++run) {
            join_state s;
            s.joiner_work = work;
            ASSERT_EQ(run_team(3, true, join_root, &s), 0);
            // The member finishes with a section entry and exit of its own
            // group and an entry of the parent's: its largest count is its
            // end count + 3. The joiner's entry adds 1 to its count.
            std::uint64_t a = s.at_join + 1;
            std::uint64_t m = s.member_end + 3;
            EXPECT_EQ(s.after, (a > m ? a : m) + 2 + 2) << "work " << work;
            if (run == 0) first = s.after;
            EXPECT_EQ(s.after, first);
        }
    }
}

TEST(ThreadTeam, StartErrors) {
    struct state {
        int too_many = 0;
        int busy = 0;
        int zero = 0;
    } s;
    auto root = [](thr_worker_ctx* c, void* arg) {
        auto* x = static_cast<state*>(arg);
        thr_task none{[](thr_worker_ctx*, void*) {}, nullptr};
        // Two members idle: a group of four is too big.
        x->too_many = thr_team_start(test_allocator(), c, none, 4, 0, nullptr, 0, nullptr);
        x->zero = thr_team_start(test_allocator(), c, none, 0, 0, nullptr, 0, nullptr);
        // Inside parallel parts the context is busy.
        thr_task parts[2] = {{+[](thr_worker_ctx* cc, void* a) {
                                  thr_task n{[](thr_worker_ctx*, void*) {}, nullptr};
                                  static_cast<state*>(a)->busy =
                                      thr_team_start(test_allocator(), cc, n, 1, 0, nullptr, 0, nullptr);
                              },
                              x},
                             {[](thr_worker_ctx*, void*) {}, nullptr}};
        ASSERT_EQ(thr_team_parallel(c, parts, 2, 1), 0);
    };
    ASSERT_EQ(run_team(3, true, root, &s), 0);
    EXPECT_EQ(s.too_many, kErrNotEnoughThreads);
    EXPECT_EQ(s.zero, kErrNotEnoughThreads);
    EXPECT_EQ(s.busy, kErrContextBusy);
}

// Counted parts start every runner at the caller's count + 1 and leave the
// caller's count to its own part.
TEST(ThreadTeam, CountedPartsStartAtTheCallersCount) {
    struct state {
        std::uint64_t before = 0;
        std::uint64_t runner_start[3] = {0, 0, 0};
        std::uint64_t after = 0;
        int too_many = 0;
    } s;
    auto root = [](thr_worker_ctx* c, void* arg) {
        auto* x = static_cast<state*>(arg);
        clk_charge(c->current, 500);
        x->before = thr_ctx_count(c);
        thr_task_fn pf = +[](thr_worker_ctx* cc, void* a) {
            auto* y = static_cast<state*>(a);
            y->runner_start[cc->number - 1] = thr_ctx_count(cc);
            clk_charge(cc->current, 1000000);
        };
        thr_task parts[4] = {{[](thr_worker_ctx* cc, void*) { clk_charge(cc->current, 7); }, nullptr},
                             {pf, x}, {pf, x}, {pf, x}};
        ASSERT_EQ(thr_team_parallel(c, parts, 4, 1), 0);
        x->after = thr_ctx_count(c);
        x->too_many = thr_team_parallel(c, parts, 5, 1);
    };
    ASSERT_EQ(run_team(4, true, root, &s), 0);
    for (std::uint64_t v : s.runner_start) EXPECT_EQ(v, s.before + 1);
    // Taking the runners and giving them back each enter and leave the
    // section: 4 units besides the caller's own part.
    EXPECT_EQ(s.after, s.before + 7 + 4);
    EXPECT_EQ(s.too_many, kErrNotEnoughThreads);
}

// Independent parts: every part runs exactly once whichever thread takes
// it, the members are idle again for the next run, and the caller's count
// follows the same course as with plain parts. The caller's own part is
// empty or sleeps a little, so that it finds some workers asleep and
// others done.
TEST(ThreadTeam, IndependentPartsRunOnceEach) {
    struct state {
        bool independent = true;
        std::atomic<int> ran[8];
        int bad = 0;
        std::uint64_t final_count = 0;
    };
    auto root = [](thr_worker_ctx* c, void* arg) {
        auto* x = static_cast<state*>(arg);
        thread_test::timing_noise noise(3);
        thr_task_fn pf = +[](thr_worker_ctx*, void* a) { static_cast<std::atomic<int>*>(a)->fetch_add(1); };
        for (int run = 0; run < 400; ++run) {
            const int count = 2 + run % 7;
            for (auto& r : x->ran) r.store(0);
            thr_task parts[8];
            parts[0] = thr_task{+[](thr_worker_ctx*, void* a) {
                                    static_cast<thread_test::timing_noise*>(a)->maybe_sleep(30, 40);
                                },
                                &noise};
            for (int j = 1; j < count; ++j) parts[j] = thr_task{pf, &x->ran[j]};
            const int st = x->independent ? thr_team_parallel_independent(c, parts, count, 0)
                                          : thr_team_parallel(c, parts, count, 0);
            if (st != 0) ++x->bad;
            for (int j = 1; j < count; ++j)
                if (x->ran[j].load() != 1) ++x->bad;
            if (thr_group_idle(c->group) != 7) ++x->bad;
        }
        x->final_count = thr_ctx_count(c);
    };
    state plain, first, second;
    plain.independent = false;
    ASSERT_EQ(run_team(8, true, root, &plain), 0);
    ASSERT_EQ(run_team(8, true, root, &first), 0);
    ASSERT_EQ(run_team(8, true, root, &second), 0);
    EXPECT_EQ(plain.bad + first.bad + second.bad, 0);
    EXPECT_EQ(first.final_count, plain.final_count);
    EXPECT_EQ(second.final_count, plain.final_count);
}

namespace {
std::int64_t cpu_ns(clockid_t id) {
    timespec t;
    clock_gettime(id, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
}  // namespace

// A team whose members get a short part now and then while the caller works
// alone in between (a factor on one thread) must leave its idle members
// asleep: members that looked at their pair before every block spent about
// a processor in all on such a run. Short runs that follow each other at
// once still find the members awake (the pair tests above and the solve
// suites time those).
TEST(ThreadTeam, MostlyIdleMembersCostNoProcessor) {
    // The process's time is measured: an environment first, as every
    // caller of the team has, keeps a threaded BLAS from spinning beside it.
    int open_status = 0;
    ZLMENVptr env = ZLMopenZELMO(&open_status);
    ASSERT_EQ(open_status, 0);
    ZLMcloseZELMO(&env);
    struct state {
        std::int64_t members_cpu = 0;
        std::int64_t wall = 0;
    } st;
    auto root = [](thr_worker_ctx* c, void* arg) {
        auto* s = static_cast<state*>(arg);
        thr_task t{+[](thr_worker_ctx*, void*) {}, nullptr};
        const std::int64_t wall0 = cpu_ns(CLOCK_MONOTONIC);
        const std::int64_t all0 = cpu_ns(CLOCK_PROCESS_CPUTIME_ID);
        const std::int64_t own0 = cpu_ns(CLOCK_THREAD_CPUTIME_ID);
        for (int round = 0; round < 40; ++round) {
            ASSERT_EQ(thr_team_start_same(test_allocator(), c, t, 8, kGroupSync, nullptr, 0, nullptr), 0);
            // The caller's own stretch of work: 3 ms of processor time.
            const std::int64_t until = cpu_ns(CLOCK_THREAD_CPUTIME_ID) + 3000000;
            while (cpu_ns(CLOCK_THREAD_CPUTIME_ID) < until) {
            }
        }
        s->members_cpu = (cpu_ns(CLOCK_PROCESS_CPUTIME_ID) - all0) - (cpu_ns(CLOCK_THREAD_CPUTIME_ID) - own0);
        s->wall = cpu_ns(CLOCK_MONOTONIC) - wall0;
    };
    ASSERT_EQ(run_team(8, false, root, &st), 0);
    // Seven members over the run: a quarter of one processor between them
    // leaves room for the wake-ups of a loaded machine.
    EXPECT_LT(static_cast<double>(st.members_cpu), 0.25 * static_cast<double>(st.wall))
        << "members " << st.members_cpu / 1000 << " us over " << st.wall / 1000 << " us";
}

// A post is never lost by a waiter that looks before it blocks, whether it
// comes before the wait, during the looks or after them.
TEST(ThreadPair, SpinningWaitSeesEveryPost) {
    thr_pair pair;
    ASSERT_EQ(thr_pair_init(&pair), 0);
    thr_pair_post(&pair);
    thr_pair_wait_spin(&pair);
    EXPECT_EQ(thr_pair_take(&pair), 0);
    for (int delay_us : {0, 5, 200, 3000}) {
        std::thread poster([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            thr_pair_post(&pair);
        });
        thr_pair_wait_spin(&pair);
        poster.join();
        EXPECT_EQ(thr_pair_take(&pair), 0) << delay_us;
    }
    thr_pair_destroy(&pair);
}

// A waiter that sees the post may free the pair at once: the poster
// touches nothing of it after the post. Parked and spinning waiters both;
// the sanitizer builds see a touch after the free.
TEST(ThreadPair, WaiterMayFreeThePairOnceItSawThePost) {
    for (int round = 0; round < 400; ++round) {
        auto* pair = new thr_pair;
        ASSERT_EQ(thr_pair_init(pair), 0);
        const bool parked = round % 4 == 0;
        std::thread poster([pair, parked] {
            if (parked) std::this_thread::sleep_for(std::chrono::microseconds(200));
            thr_pair_post(pair);
        });
        if (round % 2 == 0)
            thr_pair_wait(pair);
        else
            thr_pair_wait_spin(pair);
        thr_pair_destroy(pair);
        delete pair;
        poster.join();
    }
}

// Parts handed to members that are looking, members that blocked after a
// long idle spell and a team with more members than the process has
// processors: every part runs exactly once, run after run, and the members
// are idle again after each run.
struct runs_case {
    const char* name;
    int members;    // 0: twice the processors the process may use, plus one
    int runs;
    int gap_us;     // the caller's own time between runs
    bool independent;
};

TEST(ThreadTeam, EveryPartRunsOnceWhateverTheMembersWereDoing) {
    const runs_case cases[] = {
        {"back to back", 8, 20000, 0, true},
        {"back to back, plain parts", 8, 20000, 0, false},
        {"after idle spells", 8, 40, 3000, true},
        {"after idle spells, plain parts", 4, 40, 3000, false},
        {"more members than processors", 0, 300, 0, true},
    };
    for (const runs_case& rc : cases) {
        const int members = rc.members > 0 ? rc.members : 2 * thr_processors_allowed() + 1;
        ASSERT_LE(members, 64) << rc.name;
        struct state {
            const runs_case* rc;
            int members;
            std::atomic<int> ran[64];
            int bad = 0;
            int spin = -1;
        } st;
        st.rc = &rc;
        st.members = members;
        auto root = [](thr_worker_ctx* c, void* arg) {
            auto* x = static_cast<state*>(arg);
            x->spin = c->worker->spin;
            thr_task_fn pf = +[](thr_worker_ctx*, void* a) { static_cast<std::atomic<int>*>(a)->fetch_add(1); };
            thr_task parts[64];
            for (int j = 0; j < x->members; ++j) parts[j] = thr_task{pf, &x->ran[j]};
            for (int run = 0; run < x->rc->runs; ++run) {
                if (x->rc->gap_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(x->rc->gap_us));
                for (int j = 0; j < x->members; ++j) x->ran[j].store(0, std::memory_order_relaxed);
                const int status = x->rc->independent ? thr_team_parallel_independent(c, parts, x->members, 0)
                                                      : thr_team_parallel(c, parts, x->members, 0);
                if (status != 0) ++x->bad;
                for (int j = 0; j < x->members; ++j)
                    if (x->ran[j].load(std::memory_order_relaxed) != 1) ++x->bad;
                if (thr_group_idle(c->group) != x->members - 1) ++x->bad;
            }
        };
        ASSERT_EQ(run_team(members, true, root, &st), 0) << rc.name;
        EXPECT_EQ(st.bad, 0) << rc.name;
        // Members look with pauses only when each can have a processor.
        EXPECT_EQ(st.spin, members <= thr_processors_allowed() ? 1 : 0) << rc.name;
    }
}

// A sibling stops a group: the stopped members see 9034 from entries into
// the enclosing group and finish; the counts after the stop do not depend on
// when each member noticed it.
TEST(ThreadTeam, StopSiblingsEndsTheirWork) {
    std::uint64_t first_final = 0;
    for (int run = 0; run < 4; ++run) {
        struct state {
            thr_group* victim = nullptr;
            std::atomic<int> victim_running{0};
            std::atomic<int> saw_stop{0};
            int root_siblings = 0;
            std::uint64_t final_count = 0;
        } s;
        auto root = [](thr_worker_ctx* c, void* arg) {
            auto* x = static_cast<state*>(arg);
            thr_task looping{+[](thr_worker_ctx* cc, void* a) {
                                 auto* y = static_cast<state*>(a);
                                 y->victim_running.store(1);
                                 for (;;) {
                                     clk_charge(cc->current, 100);
                                     if (thr_det_enter(cc, cc->group->parent) == kErrStopped) break;
                                     thr_det_leave(cc, cc->group->parent);
                                 }
                                 y->saw_stop.fetch_add(1);
                             },
                             x};
            ASSERT_EQ(thr_team_start(test_allocator(), c, looping, 1, 0, nullptr, 0, &x->victim), 0);
            thr_task stopper{+[](thr_worker_ctx* cc, void* a) {
                                 auto* y = static_cast<state*>(a);
                                 clk_charge(cc->current, 5000);
                                 thr_group* g[1] = {y->victim};
                                 EXPECT_EQ(thr_team_stop_siblings(cc, g, 1), 0);
                             },
                             x};
            thr_group* sg = nullptr;
            ASSERT_EQ(thr_team_start(test_allocator(), c, stopper, 1, 0, nullptr, 0, &sg), 0);
            thr_team_join(test_allocator(), c, sg);
            thr_team_join(test_allocator(), c, x->victim);
            thr_group* none[1] = {nullptr};
            x->root_siblings = thr_team_stop_siblings(c, none, 1);
            x->final_count = thr_ctx_count(c);
        };
        ASSERT_EQ(run_team(3, true, root, &s), 0);
        EXPECT_EQ(s.saw_stop.load(), 1);
        EXPECT_EQ(s.root_siblings, kErrNoEnclosingGroup);
        if (run == 0) first_final = s.final_count;
        EXPECT_EQ(s.final_count, first_final);
    }
}

// Members whose counts stay close, all on one processor: a waiter that
// only spun while the member it waits for is near in counts would hold the
// processor that member needs until the scheduler took it away, one time
// slice per hand-over. Waits that last in time give the processor away
// however near the counts are, so the hand-overs cost microseconds.
TEST(DetOrder, CloseMembersOnOneProcessorHandOverWithoutSpinningOutTheirSlices) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &saved)) ++first;
    ASSERT_LT(first, CPU_SETSIZE);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    struct state {
        std::atomic<int> entries{0};
    } s;
    constexpr int kRounds = 300;
    auto root = [](thr_worker_ctx* c, void* arg) {
        thr_task t{+[](thr_worker_ctx* cc, void* a) {
                       auto* x = static_cast<state*>(a);
                       for (int r = 0; r < kRounds; ++r) {
                           // A little work, far below the block threshold.
                           thr_ctx_set_count(cc, thr_ctx_count(cc) + 10);
                           if (thr_det_enter(cc, cc->group) != 0) return;
                           x->entries.fetch_add(1, std::memory_order_relaxed);
                           thr_det_leave(cc, cc->group);
                       }
                   },
                   arg};
        thr_team_start_same(test_allocator(), c, t, 4, kGroupSync, nullptr, 0, nullptr);
    };
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = process_cpu_seconds();
    const int rc = run_team(4, true, root, &s);
    const double cpu = process_cpu_seconds() - cpu0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(s.entries.load(), 4 * kRounds);
    // What a spun-out slice costs is the members' own processor time: the
    // wall time also holds every other program's slices between two
    // hand-overs, a slice each on a loaded processor, however the members
    // wait (some 35 s with ten programs beside them). 1,200 entries:
    // spinning out a slice per hand-over took 12 to 18 seconds on a loaded
    // machine; a first waiter that polled its member without giving the
    // processor away between looks about 4; with the yield the members use
    // some 80 ms of processor time, idle or loaded. The bound is the one
    // the wall time had on an idle processor, where the two are one.
    EXPECT_LT(cpu, 2.0) << "the members used " << cpu << " s of processor time in " << seconds << " s";
}

// Two members with equal counts: the smaller number enters first.
TEST(DetOrder, TiesGoToTheSmallerNumber) {
    struct state {
        std::vector<int> order;
    } s;
    auto root = [](thr_worker_ctx* c, void* arg) {
        thr_task t{+[](thr_worker_ctx* cc, void* a) {
                       auto* x = static_cast<state*>(a);
                       // The higher number arrives first in real time.
                       if (cc->number == 0) {
                           timespec ts{0, 20 * 1000 * 1000};
                           nanosleep(&ts, nullptr);
                       }
                       thr_det_enter(cc, cc->group);
                       x->order.push_back(cc->number);
                       thr_det_leave(cc, cc->group);
                   },
                   arg};
        thr_team_start_same(test_allocator(), c, t, 2, kGroupSync, nullptr, 0, nullptr);
    };
    ASSERT_EQ(run_team(2, true, root, &s), 0);
    EXPECT_EQ(s.order, (std::vector<int>{0, 1}));
}

// A member that finds the section released at or after its count moves to
// the release + 1 and tries again; a member whose counterpart is out of the
// order passes the scan at once.
TEST(DetOrder, LastReleaseMovesTheEnteringCount) {
    struct state {
        std::uint64_t entered_at = 0;
    } s;
    auto root = [](thr_worker_ctx* c, void* arg) {
        auto* x = static_cast<state*>(arg);
        thr_group* g = c->group;
        g->last_release.store(1000);
        ASSERT_EQ(thr_det_enter(c, g), 0);
        x->entered_at = thr_ctx_count(c);
        thr_det_leave(c, g);
    };
    // The other members of the root group are idle (out of the order).
    ASSERT_EQ(run_team(3, true, root, &s), 0);
    EXPECT_EQ(s.entered_at, 1002u);
}

TEST(DetOrder, StoppedEnclosingGroupRefusesEntryButOwnGroupAdmits) {
    struct state {
        int own = -1;
        int outer = -1;
    } s;
    auto root = [](thr_worker_ctx* c, void* arg) {
        thr_task t{+[](thr_worker_ctx* cc, void* a) {
                       auto* x = static_cast<state*>(a);
                       cc->group->parent->stop.store(1);
                       x->own = thr_det_enter(cc, cc->group);
                       if (x->own == 0) thr_det_leave(cc, cc->group);
                       x->outer = thr_det_enter(cc, cc->group->parent);
                       cc->group->parent->stop.store(0);
                   },
                   arg};
        thr_team_start(test_allocator(), c, t, 1, kGroupSync, nullptr, 0, nullptr);
    };
    ASSERT_EQ(run_team(2, true, root, &s), 0);
    EXPECT_EQ(s.own, 0);
    EXPECT_EQ(s.outer, kErrStopped);
}

TEST(DetOrder, FacadeOutsideATeamDoesNothing) {
    int status = 0;
    zlmenv* env = env_open(&status);
    ASSERT_NE(env, nullptr);
    std::uint64_t before = clk_count(clk_current(env));
    thr_team_lock(env);
    thr_team_unlock(env);
    EXPECT_EQ(clk_count(clk_current(env)), before);
    EXPECT_EQ(thr_worker_number(env), -1);
    EXPECT_EQ(thr_team_stop_requested(env), 0);
    EXPECT_EQ(thr_team_thread_count(env), 1);
    EXPECT_EQ(thr_team_idle_workers(env), 0);
    EXPECT_EQ(thr_team_is_deterministic(env), 1);
    EXPECT_EQ(thr_group_number(env), -1);
    EXPECT_EQ(thr_team_start_tasks(env, [](zlmenv*, void*) { return 0; }, env, nullptr, 1, 0, 1,
                                   nullptr),
              kErrNotEnoughThreads);
    env_close(&env);
}

// A ring of 3 slots: slot 1 arriving first waits until slot 0 passes and
// continues at max(its count, slot 0's count at the pass) + 1.
TEST(DetOrder, TokenRingHandsTurnsInOrder) {
    int status = 0;
    zlmenv* env = env_open(&status);
    ASSERT_NE(env, nullptr);
    thr_ring ring;
    ASSERT_EQ(thr_ring_init(env, &ring, 3), 0);
    zlmenv* second = env_open(&status);
    ASSERT_NE(second, nullptr);
    clk_current(second)->count.store(10);
    std::atomic<int> waiting{0};
    std::uint64_t after = 0;
    std::thread t([&] {
        waiting.store(1);
        thr_ring_wait(&ring, 1, second);
        after = clk_count(clk_current(second));
        thr_ring_pass(&ring, 1, second);
    });
    while (!waiting.load()) thr_cpu_pause();
    timespec ts{0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
    thr_ring_wait(&ring, 0, env);
    clk_current(env)->count.store(500);
    thr_ring_pass(&ring, 0, env);
    t.join();
    EXPECT_EQ(after, 501u);
    EXPECT_GE(thr_ring_wait_seconds(second), 0.0);
    thr_ring_free(env, &ring);
    EXPECT_EQ(ring.size, 0);
    env_close(&second);
    env_close(&env);
}

struct mask_case {
    const char* mask;
    int processors;
    int status;
    std::vector<int> chosen;
};

TEST(CpuMask, SelectionTable) {
    const mask_case cases[] = {
        {"auto", 2, 0, {}},
        {"off", 2, 0, {}},
        {"", 2, 0, {}},
        {"3", 2, 0, {0, 1}},
        {"4", 2, ZLMERR_CPUBINDING_FAILURE, {}},
        {"0x12", 8, 0, {1, 4}},
        {"F0", 8, 0, {4, 5, 6, 7}},
        {"zz", 8, ZLMERR_CPUBINDING_FAILURE, {}},
    };
    for (const mask_case& c : cases) {
        EXPECT_EQ(thr_cpumask_check(test_allocator(), c.processors, c.mask), c.status) << c.mask;
        int out[16];
        int n = thr_cpumask_select(c.processors, c.mask, 16, out);
        if (c.chosen.empty()) continue;
        ASSERT_EQ(n, static_cast<int>(c.chosen.size())) << c.mask;
        for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], c.chosen[i]) << c.mask;
    }
    // A team refuses a mask that selects no processor.
    thr_wait_config cfg = kWaitDefault;
    EXPECT_EQ(thr_team_run(test_allocator(), thr_task{[](thr_worker_ctx*, void*) {}, nullptr}, 2,
                           kGroupDeterministic, nullptr, 2, "4", &cfg),
              ZLMERR_CPUBINDING_FAILURE);
    EXPECT_EQ(thr_team_run(test_allocator(), thr_task{[](thr_worker_ctx*, void*) {}, nullptr}, 2,
                           kGroupDeterministic, nullptr, 2, "3", &cfg),
              0);
}

int thread_count_of_process() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// A joined thread can linger in the process's task list for a moment while
// the kernel tears it down; wait (at most two seconds) for the count to fall
// to the target before judging it.
int settled_thread_count(int target) {
    int n = thread_count_of_process();
    for (int waited = 0; n > target && waited < 2000; ++waited) {
        usleep(1000);
        n = thread_count_of_process();
    }
    return n;
}

void nested_work(thr_worker_ctx* c, void*) {
    thr_task leaf{[](thr_worker_ctx* cc, void*) { clk_charge(cc->current, 10); }, nullptr};
    thr_group* g = nullptr;
    if (thr_team_start(test_allocator(), c, leaf, 2, 0, nullptr, 0, &g) == 0)
        thr_team_join(test_allocator(), c, g);
    thr_team_start_same(test_allocator(), c, leaf, 3, kGroupSync, nullptr, 0, nullptr);
}

// Every allocation of a team run fails once in turn: the run reports 1001
// or completes, and never hangs or leaves a thread behind.
TEST(ThreadTeam, AllocationFailuresLeaveNothingBehind) {
    // Pool threads outlive a run by design (they are reused); one clean run
    // of the same shape first starts every pool thread the runs below use.
    ASSERT_EQ(run_team(4, true, nested_work, nullptr), 0);
    int before = settled_thread_count(1);
    int failures = 0;
    for (long k = 1; k <= 60; ++k) {
        mem_fault_inject_after(k);
        int st = run_team(4, true, nested_work, nullptr);
        mem_fault_inject_after(0);
        EXPECT_TRUE(st == 0 || st == ZLMERR_NO_MEMORY) << k << ": " << st;
        if (st != 0) ++failures;
        EXPECT_LE(settled_thread_count(before), before) << k;
    }
    EXPECT_GT(failures, 0);
}

// The optimizer entry reports a team that cannot be made and returns the
// code negated (already printed).
TEST(ThreadTeam, RunOnTeamReportsItsFailure) {
    int status = 0;
    zlmenv* env = env_open(&status);
    ASSERT_NE(env, nullptr);
    std::string out;
    zlmchannel* error = env->channel[kChanError];
    chan_stdout_off(error);
    ASSERT_EQ(chan_add_func_dest(env, error, &out,
                                 [](void* h, const char* t) { *static_cast<std::string*>(h) += t; }),
              0);
    deferred_call call{nullptr, 0};
    auto body = [](zlmenv*, deferred_call*) { return 0; };
    mem_fault_inject_after(1);
    int st = thr_run_on_team(env, &call, body, 3, 1);
    mem_fault_inject_after(0);
    EXPECT_EQ(st, -ZLMERR_NO_MEMORY);
    EXPECT_NE(out.find("ZELMO Error  1001: Out of memory."), std::string::npos) << out;
    EXPECT_EQ(env->busy_count, 0);
    EXPECT_EQ(thr_run_on_team(nullptr, &call, body, 1, 1), ZLMERR_NO_ENVIRONMENT);
    env_close(&env);
}

// A task started unordered in a deterministic team ends (its member is
// idle again) while its starter still holds the count it had at the
// start and has not joined: its end waits for no turn of the starter's,
// which a task started in deterministic order would, up to the join. The
// wait is bounded so that a fault shows as a failure, not a hang.
struct unordered_call {
    deferred_call head;
    int start_status = -1;
    bool ended_before_join = false;
};

int unordered_driver(zlmenv* env, deferred_call* head) {
    auto* call = reinterpret_cast<unordered_call*>(head);
    int status = 0;
    zlmenv* child = env_clone_for_thread(env, 0, &status);
    if (child == nullptr) return status;
    auto body = [](zlmenv* e, void*) {
        clk_charge_env(e, 1000);
        return 0;
    };
    thr_group* g = nullptr;
    call->start_status = thr_team_start_unordered_task(env, body, child, nullptr, &g);
    if (call->start_status == 0) {
        // The member that ran the task joins the group's idle list at its
        // end; the idle count is the one figure of the group another
        // thread may read while members work.
        for (int waited = 0; thr_group_idle(g) == 0 && waited < 2000; ++waited) usleep(1000);
        call->ended_before_join = thr_group_idle(g) > 0;
        thr_team_join_group(env, g);
    }
    env_free_child(env, &child);
    return 0;
}

TEST(ThreadTeam, AnUnorderedTaskEndsBeforeItsStarterJoins) {
    int status = 0;
    zlmenv* env = env_open(&status);
    ASSERT_NE(env, nullptr);
    unordered_call call{{nullptr, 0}};
    EXPECT_EQ(thr_run_on_team(env, &call.head, unordered_driver, 2, 1), 0);
    EXPECT_EQ(call.start_status, 0);
    EXPECT_TRUE(call.ended_before_join);
    env_close(&env);
}

TEST(ThreadTeam, ConfigurationReport) {
    char buf[1024] = {};
    std::FILE* f = fmemopen(buf, sizeof buf, "w");
    thr_config_report(f);
    std::fclose(f);
    EXPECT_NE(std::strstr(buf, "|    cachesize:         128                 |"), nullptr);
    EXPECT_NE(std::strstr(buf, "|    spinning mode:     pause               |"), nullptr);
}

}  // namespace
}  // namespace zelmo
