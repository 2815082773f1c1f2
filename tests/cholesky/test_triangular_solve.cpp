// The triangular sweeps on fixture factors: L·D·L'·x = b solved to a small
// residual at every thread count, the pair bitwise equal to two singles,
// runs repeating bits and ticks (also four members on two processors),
// surplus threads, a one-panel factor, no team at all, runs of one-column
// panels matching the panel-by-panel sweep, and a failed per-task block
// leaving the vector alone.
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "cholesky/numeric_fixture.hpp"
#include "common/failing_allocator.hpp"
#include "runtime/detclock.hpp"
#include "runtime/task_group.hpp"

namespace zelmo::test {
namespace {

// Sparse blocks with a coupling border, diagonally dominant.
sym_matrix blocks_matrix(unsigned seed, int blocks, int size, int border) {
    const int n = blocks * size + border;
    sym_matrix a(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> in_block(0, size - 1);
    for (int b = 0; b < blocks; ++b)
        for (int i = 0; i < size; ++i)
            for (int t = 0; t < 3; ++t) {
                const int j = in_block(rng);
                if (j != i) a.add(b * size + i, b * size + j, u(rng));
            }
    for (int r = 0; r < border; ++r)
        for (int b = 0; b < blocks; ++b)
            for (int t = 0; t < 2; ++t) a.add(blocks * size + r, b * size + in_block(rng), u(rng));
    for (int j = 0; j < n; ++j) {
        double off = 0.0;
        for (const auto& [i, v] : a.cols[j])
            if (i != j) off += std::fabs(v);
        a.cols[j][j] = off + 0.5 + u(rng) * 0.25;
    }
    return a;
}

// A diagonal block whose columns reach only a few dense border rows, the
// shape of a normal matrix with long columns split off: every column but
// the border's is a one-column panel.
sym_matrix arrow_matrix(unsigned seed, int n0, int border) {
    const int n = n0 + border;
    sym_matrix a(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 0; j < n0; ++j)
        for (int r = 0; r < border; ++r)
            if (u(rng) > 0.0) a.add(n0 + r, j, u(rng));
    for (int j = 0; j < n; ++j) {
        double off = 0.0;
        for (const auto& [i, v] : a.cols[j])
            if (i != j) off += std::fabs(v);
        a.cols[j][j] = off + 0.5;
    }
    return a;
}

sym_matrix dense_matrix(int n, unsigned seed) {
    sym_matrix a(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) a.add(i, j, u(rng));
    for (int j = 0; j < n; ++j) a.cols[j][j] = n + 1.0;
    return a;
}

std::vector<double> random_vector(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = u(rng);
    return v;
}

// ||M·x − b||∞ / (||M||∞·||x||∞ + ||b||∞) with M in the factor's order.
double relative_residual(const sym_matrix& a, const cholesky_factor* f, const std::vector<double>& x,
                         const std::vector<double>& b) {
    const int n = a.n;
    std::vector<double> r(b.begin(), b.end());
    double norm_m = 0.0, norm_x = 0.0, norm_b = 0.0;
    for (int q = 0; q < n; ++q) {
        double row = 0.0;
        for (const auto& [i, v] : a.cols[f->perm[q]]) {
            r[q] -= v * x[f->iperm[i]];
            row += std::fabs(v);
        }
        norm_m = std::max(norm_m, row);
        norm_x = std::max(norm_x, std::fabs(x[q]));
        norm_b = std::max(norm_b, std::fabs(b[q]));
    }
    double worst = 0.0;
    for (double v : r) worst = std::max(worst, std::fabs(v));
    return worst / (norm_m * norm_x + norm_b);
}

struct solve_call {
    cholesky_factor* f;
    std::vector<double>* x1;
    std::vector<double>* x2;  // NULL: one vector
    int status = -1;
    std::uint64_t ticks = 0;
};

// L·D·L'·x = b in place: forward, D, backward.
int full_solve(zlmenv* env, cholesky_factor* f, double* x1, double* x2) {
    int st = x2 != nullptr ? chol_forward_solve_pair(env, f, x1, x2) : chol_forward_solve(env, f, x1);
    if (st != 0) return st;
    for (int j = 0; j < f->n; ++j) {
        x1[j] /= f->diag[j];
        if (x2 != nullptr) x2[j] /= f->diag[j];
    }
    return x2 != nullptr ? chol_backward_solve_pair(env, f, x1, x2) : chol_backward_solve(env, f, x1);
}

// One solve as member 0 of a team of `members` (0 or 1: the calling thread
// with no team).
void run_solve(zlmenv* env, solve_call* c, int members) {
    auto body = [](zlmenv* e, void* p) {
        auto* s = static_cast<solve_call*>(p);
        detclock* counter = clk_current(e);
        const std::uint64_t before = clk_count(counter);
        s->status = full_solve(e, s->f, s->x1->data(), s->x2 != nullptr ? s->x2->data() : nullptr);
        s->ticks = clk_count(counter) - before;
        return 0;
    };
    if (members <= 1) {
        body(env, c);
    } else {
        int result = -1;
        EXPECT_EQ(thr_env_run_own_team(env, body, c, members, 1, &result), 0);
    }
}

class CholSweep : public ::testing::Test {
protected:
    void SetUp() override {
        int st = -1;
        env_ = env_open(&st);
        ASSERT_EQ(st, 0);
    }
    void TearDown() override {
        chol_free_factor(env_, &f_);
        env_close(&env_);
    }
    // Makes, sets up for `threads` and factors a's factor.
    void factor(const sym_matrix& a, int threads, int widest = 0) {
        chol_free_factor(env_, &f_);
        ASSERT_EQ(fixture_factor(env_, a, 8, &f_, widest), 0);
        // These factors are far below the size the sweeps share by
        // default; the team's sweep is what the cases examine.
        f_->serial_sweeps = -1;
        ASSERT_EQ(chol_factor_numeric(env_, nullptr, f_, nullptr, threads), 0);
        q_ = std::make_unique<q_view>(a);
        chol_factor_ctx ctx{nullptr, f_, &q_->q, 1.0, nullptr, nullptr};
        struct call {
            chol_factor_ctx* ctx;
            int st;
        } c{&ctx, -1};
        auto body = [](zlmenv* e, void* p) {
            auto* k = static_cast<call*>(p);
            k->st = chol_factor_only(k->ctx, clk_current(e));
            return 0;
        };
        if (threads == 1) {
            body(env_, &c);
        } else {
            int result = -1;
            ASSERT_EQ(thr_env_run_own_team(env_, body, &c, threads, 1, &result), 0);
        }
        ASSERT_EQ(c.st, 0);
        ASSERT_EQ(f_->dropped_pivots, 0);
    }
    zlmenv* env_ = nullptr;
    cholesky_factor* f_ = nullptr;
    std::unique_ptr<q_view> q_;
};

TEST_F(CholSweep, SolvesSingleAndPairAtEveryThreadCount) {
    struct shape {
        const char* name;
        sym_matrix a;
        int widest;
    };
    std::vector<shape> shapes;
    shapes.push_back({"several tasks", blocks_matrix(1, 8, 300, 40), 0});
    shapes.push_back({"one task, narrow panels", blocks_matrix(2, 4, 40, 10), 2});
    shapes.push_back({"one panel", dense_matrix(20, 3), 0});
    for (auto& s : shapes) {
        SCOPED_TRACE(s.name);
        const std::vector<double> b1 = random_vector(s.a.n, 11), b2 = random_vector(s.a.n, 12);
        for (int threads : {1, 2, 4, 8}) {
            SCOPED_TRACE(threads);
            factor(s.a, threads, s.widest);
            if (s.a.n == 20) {
                EXPECT_EQ(f_->panel_of[0], 19);
            }
            std::vector<double> x1 = b1, x2 = b2, p1 = b1, p2 = b2;
            solve_call one{f_, &x1, nullptr};
            run_solve(env_, &one, threads);
            ASSERT_EQ(one.status, 0);
            EXPECT_LT(relative_residual(s.a, f_, x1, b1), 1e-12);
            solve_call two{f_, &x2, nullptr};
            run_solve(env_, &two, threads);
            solve_call pair{f_, &p1, &p2};
            run_solve(env_, &pair, threads);
            ASSERT_EQ(pair.status, 0);
            EXPECT_EQ(p1, x1);
            EXPECT_EQ(p2, x2);
            EXPECT_LT(relative_residual(s.a, f_, x2, b2), 1e-12);
        }
    }
}

TEST_F(CholSweep, RepeatsBitsAndTicksWhateverTheTiming) {
    const sym_matrix a = blocks_matrix(4, 8, 300, 40);
    factor(a, 4);
    ASSERT_GT(f_->numeric[0].task_count, 1);
    const std::vector<double> b = random_vector(a.n, 5);
    std::vector<double> first;
    std::uint64_t ticks = 0;
    for (int run = 0; run < 6; ++run) {
        std::vector<double> x = b, y = b;
        solve_call c{f_, &x, &y};
        run_solve(env_, &c, 4);
        ASSERT_EQ(c.status, 0);
        if (run == 0) {
            first = x;
            ticks = c.ticks;
            EXPECT_GT(ticks, 0u);
        } else {
            EXPECT_EQ(x, first);
            EXPECT_EQ(c.ticks, ticks);
        }
    }
    // Four members held to two processors (as taskset holds a process; the
    // team's threads take the mask of the thread that starts them) wait on
    // each other's flags far more: bits and ticks stay the free run's.
    bool pinned = false;
    std::thread held([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) return;
        cpu_set_t two;
        CPU_ZERO(&two);
        int taken = 0;
        for (int c = 0; c < CPU_SETSIZE && taken < 2; ++c)
            if (CPU_ISSET(c, &set)) {
                CPU_SET(c, &two);
                ++taken;
            }
        if (taken < 2 || sched_setaffinity(0, sizeof two, &two) != 0) return;
        pinned = true;
        for (int run = 0; run < 3; ++run) {
            std::vector<double> x = b, y = b;
            solve_call c{f_, &x, &y};
            run_solve(env_, &c, 4);
            EXPECT_EQ(c.status, 0);
            EXPECT_EQ(x, first);
            EXPECT_EQ(y, first);
            EXPECT_EQ(c.ticks, ticks);
        }
    });
    held.join();
    if (!pinned) GTEST_SKIP() << "the affinity mask cannot be held to two processors here";
}

TEST_F(CholSweep, MoreThreadsThanTasksAndNoTeam) {
    // One task covers the factor: the surplus threads find the list empty.
    const sym_matrix a = blocks_matrix(6, 3, 50, 6);
    factor(a, 8);
    EXPECT_EQ(f_->numeric[0].task_count, 1);
    const std::vector<double> b = random_vector(a.n, 7);
    std::vector<double> x = b;
    solve_call c{f_, &x, nullptr};
    run_solve(env_, &c, 8);
    ASSERT_EQ(c.status, 0);
    EXPECT_LT(relative_residual(a, f_, x, b), 1e-12);

    // Several tasks, but called on no team: the calling thread runs the
    // sequential sweep, bit for bit what a one-thread record gives.
    const sym_matrix big = blocks_matrix(8, 8, 300, 40);
    factor(big, 4);
    const std::vector<double> bb = random_vector(big.n, 9);
    std::vector<double> alone = bb;
    solve_call d{f_, &alone, nullptr};
    run_solve(env_, &d, 0);
    ASSERT_EQ(d.status, 0);
    std::vector<double> seq = bb;
    f_->numeric[0].threads = 1;
    solve_call e{f_, &seq, nullptr};
    run_solve(env_, &e, 0);
    f_->numeric[0].threads = 4;
    EXPECT_EQ(alone, seq);
    EXPECT_LT(relative_residual(big, f_, alone, bb), 1e-12);
}

TEST_F(CholSweep, SmallFactorsSweepOnTheCallingThread) {
    // The automatic rule keeps a factor below kCholTeamSweepEntries off the
    // team: on four members it gives the bits and ticks of the sweep forced
    // onto the calling thread, and the team's own sweep charges otherwise.
    const sym_matrix a = blocks_matrix(4, 8, 300, 40);
    factor(a, 4);
    ASSERT_GT(f_->numeric[0].task_count, 1);
    ASSERT_LT(f_->nnz, kCholTeamSweepEntries);
    const std::vector<double> b = random_vector(a.n, 5);
    struct run {
        std::vector<double> x;
        std::uint64_t ticks;
    };
    auto sweep_with = [&](int setting) {
        f_->serial_sweeps = setting;
        run r{b, 0};
        std::vector<double> y = b;
        solve_call c{f_, &r.x, &y};
        run_solve(env_, &c, 4);
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(y, r.x);
        r.ticks = c.ticks;
        return r;
    };
    const run automatic = sweep_with(0), calling = sweep_with(1), team = sweep_with(-1);
    EXPECT_EQ(automatic.x, calling.x);
    EXPECT_EQ(automatic.ticks, calling.ticks);
    EXPECT_NE(team.ticks, calling.ticks);
    EXPECT_LT(relative_residual(a, f_, automatic.x, b), 1e-12);
    EXPECT_LT(relative_residual(a, f_, team.x, b), 1e-12);
}

TEST_F(CholSweep, RunsOfOneColumnPanelsGiveThePanelByPanelBitsAndTicks) {
    // The sweeps take a run of one-column panels in one loop and charge it
    // at once, and on the calling thread the columns whose rows all lie in
    // a narrow root go through the dense border block, several at a time;
    // panel by panel must give the same bits and ticks, on one thread and
    // on the team, where tasks end inside the runs. The odd root leaves a
    // row after the pairs, and its runs end between the groups.
    struct shape {
        const char* name;
        sym_matrix a;
        int widest;
        bool tasks;   // several tasks on the team, ending inside runs
        bool border;  // a border block at one thread
    };
    std::vector<shape> shapes;
    shapes.push_back({"arrow", arrow_matrix(21, 600, 12), 0, false, true});
    shapes.push_back({"arrow, odd root", arrow_matrix(24, 301, 13), 0, false, true});
    shapes.push_back({"blocks, one-column panels", blocks_matrix(22, 8, 300, 40), 1, true, false});
    shapes.push_back({"blocks", blocks_matrix(23, 8, 300, 40), 0, true, false});
    struct result {
        std::vector<double> x, p1, p2;
        std::uint64_t ticks, pair_ticks;
    };
    for (auto& s : shapes) {
        SCOPED_TRACE(s.name);
        const std::vector<double> b1 = random_vector(s.a.n, 31), b2 = random_vector(s.a.n, 32);
        for (int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            factor(s.a, threads, s.widest);
            int narrow = 0;
            for (int j = 0; j < f_->n; ++j) narrow += f_->panel_of[j] == j ? 1 : 0;
            EXPECT_GT(narrow, f_->n / 4);
            if (threads > 1 && s.tasks) {
                EXPECT_GT(f_->numeric[0].task_count, 1);
            }
            if (threads == 1) {
                EXPECT_EQ(f_->numeric[0].border_block != nullptr, s.border);
            }
            auto solve_with = [&](int panels) {
                chol_test_panel_sweeps = panels;
                result r{b1, b1, b2, 0, 0};
                solve_call one{f_, &r.x, nullptr};
                run_solve(env_, &one, threads);
                solve_call pair{f_, &r.p1, &r.p2};
                run_solve(env_, &pair, threads);
                chol_test_panel_sweeps = 0;
                EXPECT_EQ(one.status, 0);
                EXPECT_EQ(pair.status, 0);
                r.ticks = one.ticks;
                r.pair_ticks = pair.ticks;
                return r;
            };
            const result runs = solve_with(0), panels = solve_with(1);
            EXPECT_EQ(runs.x, panels.x);
            EXPECT_EQ(runs.p1, panels.p1);
            EXPECT_EQ(runs.p2, panels.p2);
            EXPECT_EQ(runs.p1, runs.x);
            EXPECT_EQ(runs.ticks, panels.ticks);
            EXPECT_EQ(runs.pair_ticks, panels.pair_ticks);
            EXPECT_LT(relative_residual(s.a, f_, runs.x, b1), 1e-12);
            EXPECT_LT(relative_residual(s.a, f_, runs.p2, b2), 1e-12);
        }
    }
}

TEST_F(CholSweep, FailedTaskBlockLeavesTheVector) {
    const sym_matrix a = blocks_matrix(10, 2, 30, 4);
    factor(a, 1);
    const std::vector<double> b = random_vector(a.n, 3);
    std::vector<double> x = b;
    mem_allocator* saved = env_->allocator;
    failing_allocator fail(saved, 0);
    env_->allocator = &fail.ops;
    const int st1 = chol_forward_solve(env_, f_, x.data());
    const int st2 = chol_backward_solve_pair(env_, f_, x.data(), x.data());
    env_->allocator = saved;
    EXPECT_EQ(st1, ZLMERR_NO_MEMORY);
    EXPECT_EQ(st2, ZLMERR_NO_MEMORY);
    EXPECT_EQ(x, b);
}

}  // namespace
}  // namespace zelmo::test
