// The supernodal pass on the thread team: a team that cannot run it gives
// the one-thread factor, a terminate stops every thread, and every
// allocation of a pass may fail on any thread without a hang or a leak.
// (The bitwise equality of factors at 1, 2, 4 and 8 threads on real models
// is checked with the models themselves.)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "cholesky/ldl/ldl_fixture.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "common/lp_test_util.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"

namespace zelmo::ldltest {
namespace {

struct factor_bits {
    std::vector<double> dinv, dinv_off;
    std::vector<int> kinds;
    int delayed = 0, statics = 0;
};

class LdlSnThreaded : public ldl_test {
protected:
    // Orders and analyses the loaded model in mode 1 for `threads` threads.
    void analyse(int threads) {
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads);
        const lp_data* d = p()->data;
        qpbar_free_factor(e(), &f_);
        ASSERT_EQ(qpbar_factor_create(e(), &f_, d->ncols + d->nrows), 0);
        ASSERT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 1), 0);
        ASSERT_EQ(qpbar_symbolic(e(), p(), newton_, f_, 1, 0, kLdlKindAugmented), 0);
        f_->mode = 1;
        ASSERT_EQ(qpbar_ldl_analyze(e(), p(), newton_, f_, 1), 0);
        ASSERT_NE(f_->supernodal, nullptr);
        if (f_->supernodal->threads != threads) GTEST_SKIP() << threads << " threads not usable here";
        // Small models on the team as well.
        f_->supernodal->team_min_work = 0;
        ASSERT_EQ(qpbar_ldl_group_tasks(e(), f_->supernodal), 0);
    }
    factor_bits bits() const {
        const ldl_supernodal* sn = f_->supernodal;
        factor_bits b;
        b.dinv.assign(sn->dinv, sn->dinv + sn->n);
        b.kinds.assign(sn->pivot_kind, sn->pivot_kind + sn->n);
        std::int64_t pairs = 0;
        for (int q = 0; q < sn->n; ++q) pairs += sn->pivot_kind[q] == kLdlKindPairFirst;
        b.dinv_off.assign(sn->dinv_offdiag, sn->dinv_offdiag + pairs);
        b.delayed = sn->delayed;
        b.statics = sn->static_pivots;
        return b;
    }
    void expect_same(const factor_bits& a, const factor_bits& b) {
        EXPECT_EQ(a.dinv, b.dinv);
        EXPECT_EQ(a.dinv_off, b.dinv_off);
        EXPECT_EQ(a.kinds, b.kinds);
        EXPECT_EQ(a.delayed, b.delayed);
        EXPECT_EQ(a.statics, b.statics);
    }
};

enum class no_team { none, too_small, members_taken };

// Without a team, with a team smaller than the part's four threads, and
// with the team's members all working for an enclosing parallel task, the
// pass runs on the calling thread: status 0 and the one-thread factor, not
// the team's 9031 or 9032.
TEST_F(LdlSnThreaded, TeamThatCannotRunGivesTheOneThreadFactor) {
    const std::string path = lptest::netlib("adlittle");
    if (!std::ifstream(path).good()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_TRUE(load_quasidefinite(path));
    analyse(1);
    ASSERT_EQ(qpbar_sn_factor(e(), newton_, f_), 0);
    const factor_bits one = bits();
    for (no_team c : {no_team::none, no_team::too_small, no_team::members_taken}) {
        SCOPED_TRACE(static_cast<int>(c));
        analyse(4);
        int st = -1;
        auto factor = [&] { st = qpbar_sn_factor(e(), newton_, f_); };
        if (c == no_team::none) {
            factor();
        } else if (c == no_team::too_small) {
            on_team(2, factor);
        } else {
            on_team(4, [&] {
                auto outer = [](thr_worker_ctx*, void* arg) { (*static_cast<decltype(factor)*>(arg))(); };
                auto idle = [](thr_worker_ctx*, void*) {};
                const thr_task parts[4] = {{outer, &factor}, {idle, nullptr}, {idle, nullptr}, {idle, nullptr}};
                EXPECT_EQ(thr_team_run_untimed(e(), parts, 4), 0);
            });
        }
        EXPECT_EQ(st, 0);
        expect_same(bits(), one);
    }
}

// A terminate seen by the calling thread while the other threads factor
// ends the pass with the abort status on one and four threads; no thread
// stays waiting on a supernode that will not be factored.
TEST_F(LdlSnThreaded, TerminateStopsEveryThread) {
    const std::string path = lptest::netlib("bandm");
    if (!std::ifstream(path).good()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_TRUE(load_quasidefinite(path));
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        analyse(threads);
        int calls = 0;
        ZLMEsetterminatefunc(
            env_, [](ZLMCENVptr, void* h) { return ++*static_cast<int*>(h) >= 3 ? 1 : 0; }, &calls);
        int st = -1;
        auto run = std::async(std::launch::async, [&] { on_team(threads, [&] { st = qpbar_sn_factor(e(), newton_, f_); }); });
        if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            std::fprintf(stderr, "a terminated pass did not end\n");
            std::abort();
        }
        run.get();
        ZLMEsetterminatefunc(env_, nullptr, nullptr);
        EXPECT_EQ(st, ZLM_STAT_ABORT_USER);
        EXPECT_GE(calls, 3);
    }
}

// Each allocation of a pass fails in turn, on whichever thread makes it:
// the pass returns 1001 or succeeds, never hangs, and the sanitizer build
// sees no leak once the factor is freed.
TEST_F(LdlSnThreaded, EveryAllocationFailureOfAPass) {
    const std::string path = lptest::netlib("afiro");
    if (!std::ifstream(path).good()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_TRUE(load_quasidefinite(path));
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        int first_success = -1;
        for (long k = 0; k < 5000 && first_success < 0; ++k) {
            analyse(threads);
            int st = -1;
            on_team(threads, [&] {
                mem_allocator* saved = e()->allocator;
                counted_failures fail(saved, k);
                e()->allocator = &fail.ops;
                st = qpbar_sn_factor(e(), newton_, f_);
                e()->allocator = saved;
            });
            if (st == 0) {
                first_success = static_cast<int>(k);
                break;
            }
            ASSERT_EQ(st, ZLMERR_NO_MEMORY) << k;
        }
        EXPECT_GT(first_success, 20);
    }
}

// Once a first pass has grown the update buffers and made the pivot arrays,
// a pass allocates only its few per-pass arrays, however many supernodes
// and pivot swaps it has, on one thread and on four (where a thread's
// buffer may still grow when it is handed larger fronts than before).
TEST_F(LdlSnThreaded, LaterPassesAllocateAFixedFew) {
    const std::string path = lptest::netlib("bandm");
    if (!std::ifstream(path).good()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_TRUE(load_quasidefinite(path));
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        analyse(threads);
        ASSERT_GT(f_->supernodal->nsuper, 100);
        std::vector<long> counts;
        for (int pass = 0; pass < 4; ++pass) {
            on_team(threads, [&] {
                mem_allocator* saved = e()->allocator;
                const long plenty = 1L << 40;
                counted_failures count(saved, plenty);
                e()->allocator = &count.ops;
                EXPECT_EQ(qpbar_sn_factor(e(), newton_, f_), 0);
                e()->allocator = saved;
                counts.push_back(plenty - count.left.load());
            });
        }
        EXPECT_EQ(f_->supernodal->delayed, 0);
        // On a team a thread may be handed other fronts than before and
        // grow its buffer again, a chunk and its reset each time; how often
        // depends on which thread takes which task, so the team's bound
        // only rules out an allocation per supernode.
        if (threads == 1) {
            EXPECT_EQ(counts[2], counts[3]);
            EXPECT_LE(counts[3], 10) << counts[0] << " " << counts[1] << " " << counts[2];
        } else {
            for (std::size_t k = 1; k < counts.size(); ++k) {
                EXPECT_LT(counts[k], f_->supernodal->nsuper) << k << ": " << counts[0];
            }
        }
    }
}

}  // namespace
}  // namespace zelmo::ldltest
