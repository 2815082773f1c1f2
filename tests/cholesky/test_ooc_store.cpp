// The out-of-core store: a factor whose values live in files (small file
// capacity, so panels straddle files) factors and solves bit for bit as in
// core at one thread, the budget is raised to two panels, a directory that
// cannot be made, files that cannot be opened and injected read or write
// failures give their codes, and nothing stays on disk after the factor is
// freed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "cholesky/numeric_fixture.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::test {
namespace {

sym_matrix banded(int n, int band, unsigned seed) {
    sym_matrix a(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n && i <= j + band; ++i)
            if (u(rng) > -0.3) a.add(i, j, u(rng));
    for (int j = 0; j < n; ++j) a.cols[j][j] = 2.0 * band + 1.0;
    return a;
}

int entries_in(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return -1;
    int count = 0;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++count;
    closedir(d);
    return count;
}

class CholOutOfCore : public ::testing::Test {
protected:
    void SetUp() override {
        int st = -1;
        env_ = env_open(&st);
        ASSERT_EQ(st, 0);
        char tmpl[] = "/tmp/zlm_ooc_testXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(param_set_str(env_, ZLM_PARAM_WORKDIR, dir_.c_str()), 0);
        chol_test_ooc_file_capacity = 700;
    }
    void TearDown() override {
        chol_free_factor(env_, &in_);
        chol_free_factor(env_, &out_);
        chol_test_ooc_file_capacity = 0;
        chol_test_ooc_fail_read_after = -1;
        chol_test_ooc_fail_write_after = -1;
        chol_test_ooc_window_only = 0;
        env_close(&env_);
        EXPECT_EQ(entries_in(dir_), 0) << "files left in the working directory";
        rmdir(dir_.c_str());
    }
    // The factor of a, in core or with its values left to the store.
    int make(const sym_matrix& a, cholesky_factor** f, bool ooc) {
        if (int st = fixture_factor(env_, a, 1, f); st != 0) return st;
        if (ooc) {
            mem_free_and_null(env_allocator(env_), &(*f)->values);
            (*f)->out_of_core = 1;
        }
        return chol_factor_numeric(env_, nullptr, *f, nullptr, 1);
    }
    static int factor(cholesky_factor* f, q_view& q) {
        chol_factor_ctx ctx{nullptr, f, &q.q, 1.0, nullptr, nullptr};
        return chol_factor_only(&ctx, clk_dummy_counter());
    }
    int solve(cholesky_factor* f, std::vector<double>& x) {
        if (int st = chol_forward_solve(env_, f, x.data()); st != 0) return st;
        for (int j = 0; j < f->n; ++j) x[j] /= f->diag[j];
        return chol_backward_solve(env_, f, x.data());
    }
    zlmenv* env_ = nullptr;
    cholesky_factor* in_ = nullptr;
    cholesky_factor* out_ = nullptr;
    std::string dir_;
};

// Through the window alone the factor and its solves are the in-core ones
// bit for bit; with subtrees factored apart their update matrices sum the
// contributions in another order, and the factor agrees to rounding.
TEST_F(CholOutOfCore, FactorsAndSolvesAsInCore) {
    const sym_matrix a = banded(400, 30, 3);
    q_view q(a);
    ASSERT_EQ(make(a, &in_, false), 0);
    ASSERT_EQ(factor(in_, q), 0);
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> b(a.n);
    for (double& x : b) x = u(rng);
    std::vector<double> x1 = b;
    ASSERT_EQ(solve(in_, x1), 0);
    for (int window_only : {1, 0}) {
        SCOPED_TRACE(window_only ? "window only" : "subtrees apart");
        chol_test_ooc_window_only = window_only;
        // 0.05 MB: a budget of 6553 doubles against a factor of about 9000.
        param_set_dbl(env_, ZLM_PARAM_WORKMEM, 0.05);
        ASSERT_EQ(make(a, &out_, true), 0);
        chol_test_ooc_window_only = 0;
        const chol_ooc& s = out_->ooc;
        int roots = 0;
        for (int p = 0; p < out_->n; p = out_->panel_of[p] + 1) roots += s.panel_class[p] == 1;
        EXPECT_GT(s.factor_files, 2);
        EXPECT_LT(s.budget, out_->nnz);
        EXPECT_EQ(entries_in(dir_), 1);
        if (window_only) {
            EXPECT_EQ(roots, 0);
            EXPECT_EQ(s.update_files, 0);
        } else {
            // The update matrices go to files of their own.
            EXPECT_GT(roots, 0);
            EXPECT_GE(s.update_files, 1);
        }
        ASSERT_EQ(factor(out_, q), 0);
        std::vector<double> stored(out_->nnz);
        ASSERT_EQ(chol_ooc_read(&out_->ooc, 0, 0, out_->nnz, stored.data(), clk_dummy_counter()), 0);
        std::vector<double> x2 = b;
        ASSERT_EQ(solve(out_, x2), 0);
        if (window_only) {
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), in_->values));
            EXPECT_TRUE(std::equal(in_->diag, in_->diag + in_->n, out_->diag));
            EXPECT_EQ(x1, x2);
        } else {
            for (std::int64_t i = 0; i < out_->nnz; ++i) {
                EXPECT_NEAR(stored[i], in_->values[i], 1e-12 * (1.0 + std::fabs(in_->values[i]))) << i;
                if (HasFailure()) break;
            }
            for (int j = 0; j < a.n; ++j) {
                EXPECT_NEAR(x1[j], x2[j], 1e-12) << j;
                if (HasFailure()) break;
            }
        }
        chol_free_factor(env_, &out_);
        EXPECT_EQ(entries_in(dir_), 0);
    }
}

// Leaves over a border: every column below the border is a one-column
// panel with rows among the last ones only.
sym_matrix leaves(int n0, int border, unsigned seed) {
    sym_matrix a(n0 + border);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 0; j < n0; ++j)
        for (int r = 0; r < border; ++r)
            if (u(rng) > 0.0) a.add(n0 + r, j, u(rng));
    for (int j = 0; j < n0 + border; ++j) a.cols[j][j] = 2.0 * border + 1.0;
    return a;
}

// Out of core the runs of one-column panels keep to the store's window,
// which ends inside them at this budget: the solve has the in-core bits
// (there through the dense border block), and the runs give the bits and
// ticks of the panel-by-panel sweep, which reads the same windows.
TEST_F(CholOutOfCore, RunsOfOneColumnPanelsKeepToTheWindow) {
    const sym_matrix a = leaves(1500, 10, 6);
    q_view q(a);
    ASSERT_EQ(make(a, &in_, false), 0);
    ASSERT_EQ(factor(in_, q), 0);
    EXPECT_NE(in_->numeric[0].border_block, nullptr);
    chol_test_ooc_window_only = 1;
    param_set_dbl(env_, ZLM_PARAM_WORKMEM, 0.01);
    ASSERT_EQ(make(a, &out_, true), 0);
    chol_test_ooc_window_only = 0;
    EXPECT_LT(4 * out_->ooc.budget, out_->nnz);
    ASSERT_EQ(factor(out_, q), 0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> b(a.n);
    for (double& x : b) x = u(rng);
    std::vector<double> in_core = b;
    ASSERT_EQ(solve(in_, in_core), 0);
    auto solve_with = [&](int panels, std::vector<double>* x) {
        chol_test_panel_sweeps = panels;
        detclock* c = clk_current(env_);
        const std::uint64_t t0 = clk_count(c);
        EXPECT_EQ(solve(out_, *x), 0);
        chol_test_panel_sweeps = 0;
        return clk_count(c) - t0;
    };
    // A solve leaves the window on the first panels, which the next one
    // starts from: both roads are timed after one.
    std::vector<double> runs = b, panels = b, first = b;
    solve_with(0, &first);
    const std::uint64_t run_ticks = solve_with(0, &runs);
    const std::uint64_t panel_ticks = solve_with(1, &panels);
    EXPECT_EQ(runs, in_core);
    EXPECT_EQ(panels, in_core);
    EXPECT_EQ(run_ticks, panel_ticks);
}

// A diagonal matrix: every panel is a root with no rows below, no update
// matrix saves a read, the cost test sends them all through the window and
// no update file is made.
TEST_F(CholOutOfCore, NoUpdateFileWithoutSubtreeRoots) {
    const sym_matrix a = banded(3000, 0, 8);
    param_set_dbl(env_, ZLM_PARAM_WORKMEM, 0.01);
    ASSERT_EQ(make(a, &out_, true), 0);
    const chol_ooc& s = out_->ooc;
    ASSERT_NE(s.panel_class, nullptr);
    for (int p = 0; p < out_->n; p = out_->panel_of[p] + 1) EXPECT_EQ(s.panel_class[p], 2) << p;
    EXPECT_EQ(s.update_size, 0);
    EXPECT_EQ(s.update_files, 0);
    q_view q(a);
    ASSERT_EQ(factor(out_, q), 0);
}

// Adding a block of a root's update matrix: a block of two columns over
// four rows lands at the target's positions of those rows.
TEST(CholExtendAdd, BlockLandsAtTheTargetsPositions) {
    // Target panel of width 3 over rows 10, 11, 12, 20, 30; the block holds
    // rows 11, 12 as its columns and rows 20, 30 below.
    const std::int32_t rows[] = {11, 12, 20, 30};
    std::vector<std::int32_t> map(31, -1);
    const std::int32_t target_rows[] = {10, 11, 12, 20, 30};
    for (int i = 0; i < 5; ++i) map[target_rows[i]] = i;
    // Block: triangle (11,11) (12,11) (12,12), then rows 20 and 30.
    const double block[] = {1, 2, 3, 4, 5, 6, 7};
    std::vector<double> target(chol_panel_storage(5, 3), 0.0);
    std::int32_t dst[4];
    chol_extend_add(4, 2, rows, block, 3, target.data(), dst, map.data(), clk_dummy_counter());
    auto at = [&](int k, int c) { return target[chol_panel_entry(k, c, 3)]; };
    EXPECT_EQ(at(1, 1), 1.0);
    EXPECT_EQ(at(2, 1), 2.0);
    EXPECT_EQ(at(2, 2), 3.0);
    EXPECT_EQ(at(3, 1), 4.0);
    EXPECT_EQ(at(3, 2), 5.0);
    EXPECT_EQ(at(4, 1), 6.0);
    EXPECT_EQ(at(4, 2), 7.0);
    double sum = 0.0;
    for (double v : target) sum += v;
    EXPECT_EQ(sum, 28.0);
}

TEST_F(CholOutOfCore, BudgetRaisedToTwoPanels) {
    const sym_matrix a = banded(200, 60, 5);
    param_set_dbl(env_, ZLM_PARAM_WORKMEM, 0.0001);
    ASSERT_EQ(make(a, &out_, true), 0);
    EXPECT_EQ(out_->ooc.budget, 2 * out_->numeric[0].max_panel_storage);
    q_view q(a);
    ASSERT_EQ(factor(out_, q), 0);
}

TEST_F(CholOutOfCore, FailuresGiveTheirCodesAndLeaveNothing) {
    const sym_matrix a = banded(300, 20, 6);
    q_view q(a);
    param_set_dbl(env_, ZLM_PARAM_WORKMEM, 0.02);
    {
        // A working directory that does not exist.
        ASSERT_EQ(param_set_str(env_, ZLM_PARAM_WORKDIR, (dir_ + "/missing/deeper").c_str()), 0);
        const int st = make(a, &out_, true);
        EXPECT_EQ(st < 0 ? -st : st, ZLMERR_FAIL_OPEN_WRITE);
        EXPECT_EQ(out_->numeric, nullptr);
        chol_free_factor(env_, &out_);
        ASSERT_EQ(param_set_str(env_, ZLM_PARAM_WORKDIR, dir_.c_str()), 0);
    }
    {
        // The directory is made but no file can be opened in it: the
        // process is held to the descriptors it has (permissions would not
        // stop a test run as root).
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        const int probe = open("/dev/null", O_RDONLY);
        ASSERT_GE(probe, 0);
        close(probe);
        rlimit held = saved;
        held.rlim_cur = static_cast<rlim_t>(probe);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &held), 0);
        const int st = make(a, &out_, true);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
        EXPECT_EQ(st, ZLMERR_WORK_FILE_OPEN);
        EXPECT_EQ(out_->numeric, nullptr);
        chol_free_factor(env_, &out_);
        EXPECT_EQ(entries_in(dir_), 0);
    }
    struct injected {
        const char* name;
        std::int64_t* hook;
        std::int64_t after;
        bool in_solve;
        int code;
    } cases[] = {
        {"first write", &chol_test_ooc_fail_write_after, 0, false, ZLMERR_WORK_FILE_WRITE},
        {"a later write", &chol_test_ooc_fail_write_after, 5, false, ZLMERR_WORK_FILE_WRITE},
        {"a read of the factorization", &chol_test_ooc_fail_read_after, 2, false, ZLMERR_WORK_FILE_READ},
        {"a read of the sweep", &chol_test_ooc_fail_read_after, 0, true, ZLMERR_WORK_FILE_READ},
    };
    for (const injected& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(make(a, &out_, true), 0);
        if (c.in_solve) {
            ASSERT_EQ(factor(out_, q), 0);
        }
        *c.hook = c.after;
        int st = 0;
        if (c.in_solve) {
            std::vector<double> x(a.n, 1.0);
            st = solve(out_, x);
        } else {
            st = factor(out_, q);
        }
        *c.hook = -1;
        EXPECT_EQ(st, c.code);
        chol_free_factor(env_, &out_);
        EXPECT_EQ(entries_in(dir_), 0);
    }
}

}  // namespace
}  // namespace zelmo::test
