// The numeric factorization end to end on fixture factors: L·D·L' rebuilt
// from the columns gives the matrix back for every thread count,
// scheduling mode and kernel choice, each run repeats the last bit for bit
// (values, statistics, ticks), stops end every thread, a missing or small
// team still factors, and set-up failures leave nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>

#include "cholesky/blas_calls.hpp"
#include "cholesky/numeric_fixture.hpp"
#include "common/failing_allocator.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/task_group.hpp"

namespace zelmo::test {
namespace {

// Matrix builders construct symmetric systems whose negative and zero pivots can be counted in
// advance, and the fixture turns one into the factor f_ that a test then factorizes repeatedly.
// The steps have an order: make builds f_, parameters are set, setup builds the numeric part for a
// thread count, and factor_once runs the factorization and copies the result out. factor_once
// reads numeric[0], so it needs a successful set-up first. Copies are compared exactly between
// runs, while fixture_residual looks at the factor itself and so must be called before the next
// run overwrites it.
constexpr int kPlainFactor = 3024;
constexpr int kKernelOptions = 3026;
constexpr int kScheduling = 3036;
constexpr int kKernelChoice = 3038;

// Independent sparse blocks coupled by border rows at the end. A negative
// border makes the matrix quasi-definite: its pivots come out negative.
sym_matrix bordered(unsigned seed, int blocks, int size, int border, bool negative_border) {
    const int n = blocks * size + border;
    sym_matrix a(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> in_block(0, size - 1);
    for (int b = 0; b < blocks; ++b)
        for (int i = 0; i < size; ++i)
            for (int t = 0; t < 3; ++t) {
                const int j = in_block(rng);
                // A draw that hits the diagonal is dropped, so a row adds at most three entries
                // here and the diagonal is left to the last loop.
                if (j != i) a.add(b * size + i, b * size + j, u(rng));
            }
    for (int r = 0; r < border; ++r)
        for (int b = 0; b < blocks; ++b)
            for (int t = 0; t < 2; ++t) a.add(blocks * size + r, b * size + in_block(rng), u(rng));
    for (int r = 0; r + 1 < border; ++r) a.add(blocks * size + r, blocks * size + r + 1, u(rng));
    // The diagonal has to come last because it is derived from the finished columns: its magnitude
    // is the sum of the off-diagonal magnitudes plus 1. Entries 0.5 and -0.25 give 1.75, or -1.75
    // in a negative border. This strict dominance makes the matrix positive definite, or gives it
    // exactly `border` negative pivots.
    for (int j = 0; j < n; ++j) {
        double off = 0.0;
        for (const auto& [i, v] : a.cols[j])
            if (i != j) off += std::fabs(v);
        const bool neg = negative_border && j >= blocks * size;
        a.cols[j][j] = (neg ? -1.0 : 1.0) * (off + 1.0);
    }
    return a;
}

// The bordered matrix plus uncoupled rank-one blocks u·u' (u_0 = 1, small
// integers after it: their eliminations are exact, so each block leaves
// len − 1 pivots of exactly 0) and one empty column.
sym_matrix semidefinite(unsigned seed, int* dropped) {
    sym_matrix base = bordered(seed, 4, 60, 10, false);
    const int lens[] = {3, 5, 2};
    // The one extra column beyond the blocks is the empty one. With lengths 3, 5 and 2, extra is
    // 11 and the matrix grows from 250 to 261 columns; *dropped ends at 1 + 2 + 4 + 1 = 8.
    int extra = 1;
    for (int l : lens) extra += l;
    sym_matrix a(base.n + extra);
    for (int j = 0; j < base.n; ++j)
        for (const auto& [i, v] : base.cols[j]) a.cols[j][i] = v;
    int at = base.n;
    *dropped = 1;
    for (int l : lens) {
        std::vector<double> u(l);
        // For l = 5 this gives u = (1, 2, 5, 5, 8); no entry is 0, so the block is completely
        // filled.
        for (int k = 0; k < l; ++k) u[k] = k == 0 ? 1.0 : static_cast<double>((k % 3) - 1 + 2 * k);
        for (int x = 0; x < l; ++x)
            for (int y = 0; y < l; ++y) a.cols[at + y][at + x] = u[x] * u[y];
        at += l;
        *dropped += l - 1;
    }
    // The blocks end at column 259, so column 260 was never written and stays empty, diagonal
    // included.
    return a;
}

sym_matrix dense_spd(int n, unsigned seed) {
    sym_matrix a(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) a.add(i, j, u(rng));
    // The n - 1 other entries of a column have magnitude at most 1 each, so their sum stays below
    // n + 1 and the matrix is positive definite.
    for (int j = 0; j < n; ++j) a.cols[j][j] = n + 1.0;
    return a;
}

struct outcome {
    int status = -1;
    std::vector<double> values, diag;
    std::uint64_t ticks = 0;
    int neg = 0, dropped = 0;
    double min_pivot = 0, ratio = 0;
    // Doubles are compared without a tolerance on purpose: a repeated run has to give the same
    // numbers, not merely close ones.
    bool operator==(const outcome& o) const {
        return status == o.status && values == o.values && diag == o.diag && ticks == o.ticks &&
               neg == o.neg && dropped == o.dropped && min_pivot == o.min_pivot && ratio == o.ratio;
    }
};

// Carries the arguments in and the results out through the single void pointer a team run passes
// on.
struct factor_call {
    chol_factor_ctx* ctx;
    int status;
    std::uint64_t ticks;
};

// One factorization at T threads: T = 1 in the calling thread, else as
// member 0 of a team of T (team = 0: on no team at all; team > 0: a team
// of that many members, whatever T).
outcome factor_once(zlmenv* env, cholesky_factor* f, q_view& q, int team = -1) {
    chol_factor_ctx ctx{nullptr, f, &q.q, 1.0, nullptr, nullptr};
    // The pivot statistics live on the factor, so they are reset before each run; otherwise the
    // counts of an earlier run could show up in this outcome. The minimum starts at a huge value
    // for the same reason.
    f->pivot_ratio = 1.0;
    f->min_pivot = 1e75;
    f->neg_pivots = 0;
    f->dropped_pivots = 0;
    factor_call call{&ctx, -1, 0};
    const int threads = f->numeric[0].threads;
    // For a factor set up at 4 threads, the default team = -1 gives 4 members, team = 0 runs in
    // the calling thread, and team = 2 gives a team smaller than the set-up expects.
    const int members = team >= 0 ? team : threads;
    auto run = [](zlmenv* e, void* p) {
        auto* c = static_cast<factor_call*>(p);
        // The counter is taken from the environment handed to this function, not from the outer
        // one, and only the difference is kept, so ticks counted before the call do not enter the
        // result.
        detclock* counter = clk_current(e);
        const std::uint64_t before = clk_count(counter);
        c->status = chol_factorize(c->ctx, counter);
        c->ticks = clk_count(counter) - before;
        // The factorization's own status travels in the call record; this 0 only tells the team
        // runner that the function finished.
        return 0;
    };
    if (members <= 1) {
        run(env, &call);
    } else {
        int result = -1;
        EXPECT_EQ(thr_env_run_own_team(env, run, &call, members, 1, &result), 0);
    }
    outcome o;
    o.status = call.status;
    // The arrays are copied because the next factorization of f writes into the same storage.
    o.values.assign(f->values, f->values + f->nnz);
    o.diag.assign(f->diag, f->diag + f->n);
    o.ticks = call.ticks;
    o.neg = f->neg_pivots;
    o.dropped = f->dropped_pivots;
    o.min_pivot = f->min_pivot;
    o.ratio = f->pivot_ratio;
    return o;
}

class CholNumeric : public ::testing::Test {
protected:
    void SetUp() override {
        int st = -1;
        env_ = env_open(&st);
        ASSERT_EQ(st, 0);
    }
    void TearDown() override {
        // The factor goes first, since releasing it needs the environment that is closed next.
        chol_free_factor(env_, &f_);
        env_close(&env_);
    }
    void make(const sym_matrix& a, int threads = 8, int widest = 0) {
        // Releasing the previous factor lets a test call make in a loop for one matrix after
        // another.
        chol_free_factor(env_, &f_);
        ASSERT_EQ(fixture_factor(env_, a, threads, &f_, widest), 0);
    }
    int setup(int threads) {
        // The old numeric part is dropped first, so every set-up is a full one under the
        // parameters in force now, not a partial rebuild for a new thread count.
        chol_free_numeric(env_, f_);
        return chol_factor_numeric(env_, nullptr, f_, nullptr, threads);
    }
    zlmenv* env_ = nullptr;
    cholesky_factor* f_ = nullptr;
};

TEST_F(CholNumeric, RebuildsTheMatrixOverThreadsModesAndKernels) {
    struct kind {
        const char* name;
        sym_matrix a;
        int neg, dropped;
    };
    int semi_dropped = 0;
    sym_matrix semi = semidefinite(5, &semi_dropped);
    std::vector<kind> kinds;
    kinds.push_back({"positive definite", bordered(1, 8, 250, 40, false), 0, 0});
    kinds.push_back({"quasi-definite border", bordered(2, 6, 100, 30, true), 30, 0});
    kinds.push_back({"semidefinite", semi, 0, semi_dropped});
    // (kernel options 3026, kernel choice 3038, plain factor kernel 3024)
    const int combos[][3] = {{0, 0, 0}, {-1, 0, 1}, {1, 3, 1}, {0, 0, 1}, {2, 2, 1}, {3, 1, 0}};
    for (const kind& k : kinds) {
        make(k.a);
        q_view q(k.a);
        // The large matrix (several tasks) takes the kernel choices that
        // differ in a parallel run; the small ones take them all.
        const int ncombos = k.a.n > 2000 ? 3 : 6;
        // Each combination runs 10 set-ups: one at a single thread and three modes at each of 2, 4
        // and 8 threads. The first matrix has 8 * 250 + 40 = 2040 columns and takes three
        // combinations; the others have 630 and 261 and take all six.
        for (int ci = 0; ci < ncombos; ++ci) {
            const int* c = combos[ci];
            param_set_int(env_, kKernelOptions, c[0]);
            param_set_int(env_, kKernelChoice, c[1]);
            param_set_int(env_, kPlainFactor, c[2]);
            for (int threads : {1, 2, 4, 8})
                for (int mode : {0, 1, 2}) {
                    // The scheduling modes are only compared for runs with several threads, so one
                    // thread is tested under mode 0 alone.
                    if (threads == 1 && mode != 0) continue;
                    param_set_int(env_, kScheduling, mode);
                    ASSERT_EQ(setup(threads), 0);
                    if (k.a.n > 2000) {
                        EXPECT_GT(f_->numeric[0].task_count, 1);
                    }
                    SCOPED_TRACE(::testing::Message() << k.name << " T " << threads << " mode " << mode
                                                      << " options " << c[0] << " choice " << c[1]
                                                      << " plain " << c[2]);
                    const outcome first = factor_once(env_, f_, q);
                    ASSERT_EQ(first.status, 0);
                    EXPECT_EQ(first.neg, k.neg);
                    EXPECT_EQ(first.dropped, k.dropped);
                    EXPECT_GT(first.ticks, 0u);
                    int dropped = -1;
                    // The residual is read from f_, so this check stands between the two runs and
                    // judges the first of them.
                    EXPECT_LT(fixture_residual(k.a, f_, &dropped), 1e-10);
                    EXPECT_EQ(dropped, k.dropped);
                    const outcome again = factor_once(env_, f_, q);
                    EXPECT_TRUE(again == first);
                    // Leaves at the first failing configuration, so one defect does not repeat its
                    // messages over all the remaining ones.
                    if (HasFailure()) return;
                }
        }
    }
}

TEST_F(CholNumeric, SubtreeTasksComeFirst) {
    const sym_matrix a = bordered(3, 8, 250, 40, false);
    make(a);
    ASSERT_EQ(setup(4), 0);
    const chol_thread_rec& r = f_->numeric[0];
    ASSERT_GT(r.task_count, 1);
    bool single_seen = false;
    int covered = 0;
    for (int k = 0; k < r.task_count; ++k) {
        // At the first column of a panel, panel_of holds the panel's last column, while task_end
        // is one past the task's last column. A task over columns 10 to 14 with panel_of[10] = 14
        // is a single panel, because 14 + 1 = 15 = task_end.
        const bool single = f_->panel_of[f_->task_first[k]] + 1 == f_->task_end[k];
        if (single) single_seen = true;
        if (!single) {
            EXPECT_FALSE(single_seen) << "multi-panel task after a one-panel task at " << k;
        }
        covered += f_->task_end[k] - f_->task_first[k];
    }
    // The column ranges of all tasks add up to n, so the task list as a whole accounts for as many
    // columns as the matrix has.
    EXPECT_EQ(covered, f_->n);
}

TEST_F(CholNumeric, WideSupernodeBecomesPanelsAndMatchesDenseCholesky) {
    const int n = 250;
    const sym_matrix a = dense_spd(n, 9);
    make(a);
    // The whole matrix must be one supernode, or the panel boundaries expected below would not
    // apply.
    ASSERT_EQ(f_->snode[0], n - 1);
    // Enough work per thread on the critical path for the widest panels.
    f_->flops = 1e12;
    ASSERT_EQ(setup(1), 0);
    EXPECT_EQ(f_->numeric[0].width_limit, 112);
    // With a limit of 112, the 250 columns split into 0-111, 112-223 and a last panel of 26
    // columns, 224-249. The first column of a panel points to its last and the last points back to
    // its first, which the 224 and 249 checks show from both ends.
    EXPECT_EQ(f_->panel_of[0], 111);
    EXPECT_EQ(f_->panel_of[112], 223);
    EXPECT_EQ(f_->panel_of[224], 249);
    EXPECT_EQ(f_->panel_of[249], 224);
    q_view q(a);
    const outcome o = factor_once(env_, f_, q);
    ASSERT_EQ(o.status, 0);
    EXPECT_LT(fixture_residual(a, f_), 1e-12);
    // dpotrf of the permuted matrix: its squared diagonal is D.
    std::vector<double> m(static_cast<std::size_t>(n) * n, 0.0);
    // Entries are placed at their permuted positions, column by column, so that the dense factor
    // meets its pivots in the same order as f_.
    for (int j = 0; j < n; ++j)
        for (const auto& [i, v] : a.cols[j]) m[static_cast<std::size_t>(f_->iperm[j]) * n + f_->iperm[i]] = v;
    ASSERT_EQ(chol_blas_potrf_lower(n, m.data(), n), 0);
    for (int k = 0; k < n; ++k) {
        const double l = m[static_cast<std::size_t>(k) * n + k];
        // dpotrf gives L·L' with the pivot's root on the diagonal, whereas this factor has a unit
        // diagonal in L and keeps the pivot in D, hence the square. The tolerance is relative to
        // the pivot.
        EXPECT_NEAR(f_->diag[k], l * l, 1e-8 * l * l) << k;
    }
}

TEST_F(CholNumeric, NoTeamOrASmallTeamStillFactors) {
    const sym_matrix a = bordered(4, 8, 120, 40, false);
    make(a);
    q_view q(a);
    param_set_int(env_, kScheduling, 1);
    ASSERT_EQ(setup(4), 0);
    // The factor is set up for 4 threads, but the run happens in the calling thread without any
    // team.
    const outcome none = factor_once(env_, f_, q, 0);
    ASSERT_EQ(none.status, 0);
    EXPECT_LT(fixture_residual(a, f_), 1e-10);
    const outcome small = factor_once(env_, f_, q, 2);
    ASSERT_EQ(small.status, 0);
    EXPECT_LT(fixture_residual(a, f_), 1e-10);
    // Both ran the one-thread walk: the same factor (a team run adds its
    // own hand-over charges to the ticks).
    EXPECT_EQ(none.values, small.values);
    EXPECT_EQ(none.diag, small.diag);
}

TEST_F(CholNumeric, StopsEndEveryThread) {
    const sym_matrix a = bordered(6, 8, 120, 40, false);
    make(a);
    q_view q(a);
    for (int mode : {1, 2}) {
        param_set_int(env_, kScheduling, mode);
        ASSERT_EQ(setup(4), 0);
        {
            volatile int flag = 1;
            ASSERT_EQ(ZLMsetterminate(reinterpret_cast<ZLMENVptr>(env_), &flag), 0);
            EXPECT_EQ(factor_once(env_, f_, q).status, ZLM_STAT_ABORT_USER) << mode;
            // The flag is a local of this block, so it is unregistered before the block ends; it
            // would also stop the limit checks below with the wrong status.
            ASSERT_EQ(ZLMsetterminate(reinterpret_cast<ZLMENVptr>(env_), nullptr), 0);
        }
        // Only the deterministic limit is tight here and only the wall-clock limit in the next
        // push, so each status can come from one cause. Each frame is popped before the next is
        // pushed.
        ASSERT_EQ(lim_push_frame_limits(env_, 1e75, 1.0), 0);
        EXPECT_EQ(factor_once(env_, f_, q).status, ZLM_STAT_ABORT_DETTIME_LIM) << mode;
        lim_pop_frame(env_);
        ASSERT_EQ(lim_push_frame_limits(env_, 0.0, 1e75), 0);
        EXPECT_EQ(factor_once(env_, f_, q).status, ZLM_STAT_ABORT_TIME_LIM) << mode;
        lim_pop_frame(env_);
        // And the factor is whole again once nothing stops it.
        EXPECT_EQ(factor_once(env_, f_, q).status, 0);
        EXPECT_LT(fixture_residual(a, f_), 1e-10);
    }
}

TEST_F(CholNumeric, TimingLineAtDisplayTwo) {
    const sym_matrix a = bordered(12, 2, 40, 5, false);
    make(a);
    q_view q(a);
    ASSERT_EQ(setup(1), 0);
    std::string out;
    ZLMENVptr handle = reinterpret_cast<ZLMENVptr>(env_);
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(handle, &results, &warning, &error, &log), 0);
    ZLMdisconnectchannel(handle, results);
    ASSERT_EQ(ZLMaddfuncdest(handle, results, &out,
                             [](void* h, const char* text) { *static_cast<std::string*>(h) += text; }),
              0);
    param_set_int(env_, ZLM_PARAM_BARDISPLAY, 1);
    EXPECT_EQ(factor_once(env_, f_, q).status, 0);
    // The empty string matters twice: display 1 prints nothing, and since the destination appends,
    // the match below sees the text of the second run alone.
    EXPECT_EQ(out, "");
    param_set_int(env_, ZLM_PARAM_BARDISPLAY, 2);
    EXPECT_EQ(factor_once(env_, f_, q).status, 0);
    // regex_match has to cover the whole text, so exactly one line is accepted, such as "
    // 0.01s (3.20 ticks) for iteration (0.01s, 250 Mflops for lin. solve)" with its line end.
    EXPECT_TRUE(std::regex_match(out, std::regex("       [0-9]+\\.[0-9]{2}s \\([0-9]+\\.[0-9]{2} ticks\\) for "
                                                 "iteration \\([0-9]+\\.[0-9]{2}s, [0-9]+ Mflops for lin\\. solve\\)\n")))
        << out;
}

TEST_F(CholNumeric, NoNumericPartAndTooManyThreads) {
    const sym_matrix a = bordered(7, 2, 20, 3, false);
    make(a);
    q_view q(a);
    chol_factor_ctx ctx{nullptr, f_, &q.q, 1.0, nullptr, nullptr};
    // Called directly because factor_once would read numeric[0], which does not exist before a
    // set-up.
    EXPECT_EQ(chol_factorize(&ctx, clk_current(env_)), ZLMERR_NO_MEMORY);
    // A team larger than the factor was made for gets the factor's count:
    // its per-thread slices would not reach further.
    cholesky_factor* small = nullptr;
    ASSERT_EQ(fixture_factor(env_, a, 2, &small), 0);
    ASSERT_EQ(chol_factor_numeric(env_, nullptr, small, nullptr, 4), 0);
    EXPECT_EQ(small->numeric[0].threads, 2);
    const outcome o = factor_once(env_, small, q);
    EXPECT_EQ(o.status, 0);
    EXPECT_LT(fixture_residual(a, small), 1e-10);
    // This factor is not the fixture's f_, so TearDown does not release it.
    chol_free_factor(env_, &small);
}

TEST_F(CholNumeric, EverySetUpAllocationFailure) {
    const sym_matrix a = bordered(8, 8, 120, 40, false);
    make(a);
    q_view q(a);
    mem_allocator* saved = env_->allocator;
    int k = 0;
    for (;; ++k) {
        // Each round moves the failure one allocation further, until k is past the last allocation
        // of the set-up and the call succeeds.
        failing_allocator fail(saved, k);
        env_->allocator = &fail.ops;
        const int st = chol_factor_numeric(env_, nullptr, f_, nullptr, 4);
        // The real allocator goes back before anything else happens, because `fail` dies at the
        // end of this round.
        env_->allocator = saved;
        if (st == 0) break;
        EXPECT_EQ(st, ZLMERR_NO_MEMORY) << k;
        EXPECT_EQ(f_->numeric, nullptr) << k;
        // Bounds the loop in case the set-up never succeeds.
        ASSERT_LT(k, 100);
    }
    // At least four rounds must have failed, which shows that the failures really reached the
    // set-up.
    EXPECT_GT(k, 3);
    // A new thread count rebuilds the per-thread parts only; its failures
    // release the numeric part the same way.
    for (int j = 0;; ++j) {
        // Round 0 starts from the 4-thread part left by the loop above. A failed round leaves
        // numeric null, so the part is rebuilt with the real allocator before the change to 8
        // threads is tried again. The setup helper would not do, as it frees the part first.
        if (f_->numeric == nullptr) {
            ASSERT_EQ(chol_factor_numeric(env_, nullptr, f_, nullptr, 4), 0);
        }
        failing_allocator fail(saved, j);
        env_->allocator = &fail.ops;
        const int st = chol_factor_numeric(env_, nullptr, f_, nullptr, 8);
        env_->allocator = saved;
        if (st == 0) break;
        EXPECT_EQ(f_->numeric, nullptr) << j;
        ASSERT_LT(j, 100);
    }
    EXPECT_EQ(factor_once(env_, f_, q).status, 0);
    EXPECT_LT(fixture_residual(a, f_), 1e-10);
}

TEST(CholNumericConcurrent, EightFactorizationsAtEightThreads) {
    const sym_matrix a = bordered(11, 6, 100, 30, false);
    // Sized before the threads start, so each thread writes only its own element and no lock is
    // needed.
    std::vector<std::vector<double>> diags(8);
    std::vector<std::thread> runs;
    for (int t = 0; t < 8; ++t)
        runs.emplace_back([&, t] {
            int st = -1;
            zlmenv* env = env_open(&st);
            if (st != 0) return;
            // Odd runs use mode 2 and even ones mode 1, so the comparison at the end also covers
            // the two modes against each other.
            param_set_int(env, kScheduling, t % 2 ? 2 : 1);
            cholesky_factor* f = nullptr;
            if (fixture_factor(env, a, 8, &f) == 0 && chol_factor_numeric(env, nullptr, f, nullptr, 8) == 0) {
                q_view q(a);
                const outcome o = factor_once(env, f, q);
                // Any failure on the way leaves this element empty, which the main thread detects
                // after the join.
                if (o.status == 0) diags[t] = o.diag;
            }
            chol_free_factor(env, &f);
            env_close(&env);
        });
    for (std::thread& r : runs) r.join();
    // The environments and factors were separate and only the matrix was shared, so every diagonal
    // must equal the first one exactly.
    for (int t = 0; t < 8; ++t) {
        ASSERT_FALSE(diags[t].empty()) << t;
        EXPECT_EQ(diags[t], diags[0]) << t;
    }
}

}  // namespace
}  // namespace zelmo::test
