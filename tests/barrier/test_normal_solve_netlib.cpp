// The normal-equations factor and its solves on every shared netlib model,
// read without presolve: the automatic dense-column rule finds fit2p's 25
// long columns and nothing elsewhere, and M·y = M·v for a random v solves
// to a small relative residual at 1, 2, 4 and 8 threads, the pair solve
// bitwise equal to two single ones, in every dense mode on fit2p.
#include <algorithm>
#include <cctype>
#include <random>
#include <string>

#include <dirent.h>
#include <unistd.h>

#include "barrier/normal_fixture.hpp"
#include "common/lp_test_util.hpp"
#include "runtime/threads_count.hpp"

namespace zelmo::test {
namespace {

class NormalSolveNetlib : public NormalFactorTest {
protected:
    std::string out_;
    bool captured_ = false;

    // Factors and solves at each thread count; returns the solution of the
    // first right-hand side at one thread.
    std::vector<double> check_solves(const char* name) {
        cholesky_factor* f = work_->factor;
        barrier_state* st = work_->state;
        const int m = st->rows;
        const int n = f->n;
        std::mt19937 rng(17);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        // v is drawn in the problem's row order and taken into the order
        // of the data, so every dense mode solves the same system.
        std::vector<double> w1(m), w2(m), v1(m), v2(m);
        for (double& x : w1) x = u(rng);
        for (double& x : w2) x = u(rng);
        const bool same = work_->dense != nullptr && work_->dense->kind == 2;
        for (int k = 0; k < m; ++k) {
            v1[k] = w1[same ? k : f->perm[k]];
            v2[k] = w2[same ? k : f->perm[k]];
        }
        const std::vector<double> b1 = product(v1), b2 = product(v2);
        std::vector<double> r1(std::max(n, m), 0.0), r2(std::max(n, m), 0.0);
        std::copy(b1.begin(), b1.end(), r1.begin());
        std::copy(b2.begin(), b2.end(), r2.begin());
        std::vector<double> at_one;
        for (int threads : {1, 2, 4, 8}) {
            SCOPED_TRACE(::testing::Message() << name << " T " << threads);
            chol_free_numeric(env(), f);
            EXPECT_EQ(chol_factor_numeric(env(), st, f, work_->dense, threads), 0);
            if (f->numeric == nullptr) return {};
            std::vector<double> y1(r1.size()), y2(r1.size()), p1(r1.size()), p2(r1.size());
            int s0 = -1, s1 = -1, s2 = -1;
            on_team(threads, [&](zlmenv* e) {
                s0 = bar_factor_normal(e, work_);
                s1 = bar_factor_solve(e, work_, y1.data(), r1.data());
                bar_factor_solve(e, work_, y2.data(), r2.data());
                s2 = bar_factor_solve2(e, work_, p1.data(), r1.data(), p2.data(), r2.data());
            });
            EXPECT_EQ(s0, 0);
            EXPECT_EQ(s1, 0);
            EXPECT_EQ(s2, 0);
            EXPECT_TRUE(p1 == y1 && p2 == y2) << "pair differs from singles";
            const bool dropped = std::count(f->diag, f->diag + n, 0.0) > 0;
            if (!dropped) {
                y1.resize(m);
                y2.resize(m);
                // A border of split columns is as accurate as the rest:
                // its solves refine against the bordered matrix.
                EXPECT_LT(residual(y1, b1), 1e-10);
                EXPECT_LT(residual(y2, b2), 1e-10);
                if (work_->dense != nullptr && threads == 1)
                    std::printf("[ fit2p ] mode %u residual %.3g, L nonzeros %lld\n", work_->dense->kind,
                                residual(y1, b1), static_cast<long long>(f->nnz));
            }
            if (threads == 1) {
                // Into the problem's row order, to compare across modes.
                at_one.assign(m, 0.0);
                for (int k = 0; k < m; ++k) at_one[same ? k : f->perm[k]] = y1[k];
            }
            if (HasFailure()) return {};
        }
        return at_one;
    }

    void check_model(const std::string& name, const char* set) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name.c_str(), set).c_str(), nullptr), 0);
        ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 1);
        if (!captured_) {
            capture_results(&out_);
            captured_ = true;
        }
        out_.clear();
        build(1);
        const std::string out = out_;
        ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 0);
        if (HasFatalFailure()) return;
        const bar_dense_split* ds = work_->dense;
        if (name == "fit2p") {
            ASSERT_NE(ds, nullptr);
            EXPECT_EQ(ds->split_count, 25);
            EXPECT_NE(out.find("***NOTE: Found 25 dense columns."), std::string::npos);
            const barrier_state* st = work_->state;
            for (int j = 0; j < st->cols; ++j) {
                const auto c = st->matend[j] - st->matbeg[j];
                if (ds->mark[j] != 0) {
                    EXPECT_TRUE(c >= 389 && c <= 3000) << j;
                } else {
                    EXPECT_EQ(c, 1) << j;
                }
            }
        } else if (std::string(set) == "netlib-large") {
            EXPECT_EQ(ds, nullptr) << "dense columns found";
        }
        const std::vector<double> first = check_solves(name.c_str());
        if (name != "fit2p" || HasFailure()) return;
        // Every mode solves fit2p to a residual near the rounding unit; the
        // solutions then agree to what the conditioning of M leaves.
        std::vector<std::vector<double>> by_mode{first};
        for (int mode : {2, 3}) {
            SCOPED_TRACE(mode);
            release();
            build(mode);
            if (HasFatalFailure()) return;
            ASSERT_NE(work_->dense, nullptr);
            EXPECT_EQ(work_->dense->kind, static_cast<unsigned>(mode));
            by_mode.push_back(check_solves("fit2p"));
            ASSERT_EQ(by_mode.back().size(), first.size());
        }
        const std::vector<double>& exact = by_mode[2];
        double scale = 0.0;
        for (double x : exact) scale = std::max(scale, std::fabs(x));
        for (int k = 0; k < 2; ++k) {
            double worst = 0.0;
            for (std::size_t i = 0; i < exact.size(); ++i) worst = std::max(worst, std::fabs(by_mode[k][i] - exact[i]));
            std::printf("[ fit2p ] mode %d against mode 3: %.3g relative\n", k + 1, worst / scale);
            EXPECT_LT(worst, 1e-8 * scale) << "mode " << k + 1;
        }
    }
};

TEST_F(NormalSolveNetlib, EveryModel) {
    const auto models = lptest::known_optima("netlib");
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const auto& [name, value] : models) {
        check_model(name, "netlib");
        if (HasFailure()) return;
        release();
    }
}

// dfl001's factor (about 1.4e6 values) does not fit 2 MB: with memory
// emphasis it is factored and solved out of core and nothing stays in the
// working directory. Through the window alone it is bit for bit the
// in-core factor at one thread; with its subtrees factored apart (update
// matrices summing their contributions first) the pivots agree to rounding
// of the diagonals they came from.
// Its dependent rows drop pivots, whose stand-in values blow rounding up by
// 1e8, so the solutions are compared on the window road only.
// A factor worth several threads over short vectors: the factorization
// keeps its threads, the iteration's kernels run on the calling thread
// (a team run of passes over pilot87's 6,900 entries costs more than it
// saves), unless a test asks for parallel runs of small matrices.
TEST_F(NormalSolveNetlib, KernelsOfShortVectorsStayOnTheCallingThread) {
    const auto models = lptest::known_optima("netlib-large");
    if (models.count("pilot87") == 0) GTEST_SKIP() << "needs ../shared/data/netlib-large";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("pilot87", "netlib-large").c_str(), nullptr), 0);
    for (int small : {0, 1}) {
        SCOPED_TRACE(small);
        chol_test_parallel_small = small;
        build(0, 4);
        chol_test_parallel_small = 0;
        if (HasFatalFailure()) return;
        const cholesky_factor* f = work_->factor;
        ASSERT_NE(f->numeric, nullptr);
        // Four threads asked for, as many as the machine lets the
        // environment use (two on a two-core machine).
        const int threads = std::min(4, thr_usable_threads(env()));
        if (threads < 2) GTEST_SKIP() << "needs two processors";
        EXPECT_EQ(f->numeric[0].threads, threads);
        EXPECT_EQ(f->serial_kernels, small == 0 ? 1 : 0);
        EXPECT_EQ(bar_part_count(work_), small == 0 ? 1 : threads);
        release();
    }
}

TEST_F(NormalSolveNetlib, OutOfCoreEqualsInCore) {
    const auto models = lptest::known_optima("netlib-large");
    if (models.count("dfl001") == 0) GTEST_SKIP() << "needs ../shared/data/netlib-large";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("dfl001", "netlib-large").c_str(), nullptr), 0);
    char tmpl[] = "/tmp/zlm_ooc_dflXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    struct result {
        std::vector<double> y, diag, ref;
        int roots = 0;
        int dropped = 0;
    };
    auto solve_once = [&](bool ooc, bool window_only) {
        ZLMsetintparam(env_, ZLM_PARAM_MEMORYEMPHASIS, ooc ? 1 : 0);
        ZLMsetdblparam(env_, ZLM_PARAM_WORKMEM, ooc ? 2.0 : 2048.0);
        ZLMsetstrparam(env_, ZLM_PARAM_WORKDIR, dir.c_str());
        chol_test_ooc_window_only = window_only ? 1 : 0;
        build(0, 1);
        chol_test_ooc_window_only = 0;
        result res;
        if (HasFatalFailure()) return res;
        cholesky_factor* f = work_->factor;
        EXPECT_EQ(f->out_of_core != 0 && f->values == nullptr, ooc);
        if (ooc)
            for (int p = 0; p < f->n; p = f->panel_of[p] + 1) res.roots += f->ooc.panel_class[p] == 1;
        const int m = work_->state->rows;
        std::vector<double> b(std::max(f->n, m), 0.0), x(b.size());
        for (int k = 0; k < m; ++k) b[f->perm[k]] = 1.0 + (f->perm[k] % 5);
        EXPECT_EQ(bar_factor_normal(env(), work_), 0);
        EXPECT_EQ(bar_factor_solve(env(), work_, x.data(), b.data()), 0);
        res.y.assign(m, 0.0);
        res.diag.assign(m, 0.0);
        res.ref.assign(m, 0.0);
        for (int k = 0; k < m; ++k) {
            res.y[f->perm[k]] = x[k];
            res.diag[f->perm[k]] = f->diag[k];
            res.ref[f->perm[k]] = f->diag_ref[k];
        }
        res.dropped = f->dropped_pivots;
        release();
        return res;
    };
    const result in = solve_once(false, false);
    const result window = solve_once(true, true);
    const result apart = solve_once(true, false);
    EXPECT_FALSE(in.y.empty());
    EXPECT_EQ(window.roots, 0);
    EXPECT_TRUE(in.y == window.y) << "out of core differs from in core";
    EXPECT_TRUE(in.diag == window.diag);
    EXPECT_GT(apart.roots, 0);
    // The subtrees' update matrices sum in another order, so a pivot that
    // cancels down to rounding may fall on either side of the drop test:
    // the two factors drop the same pivots but for those, and each such
    // pivot is within rounding of zero in the factor that kept it.
    int borderline = 0, in_zero = 0, apart_zero = 0;
    for (std::size_t i = 0; i < in.diag.size(); ++i) {
        // A pivot is as exact as the diagonal it came from allows.
        EXPECT_NEAR(apart.diag[i], in.diag[i], 1e-12 * (std::fabs(in.diag[i]) + std::fabs(in.ref[i]))) << i;
        in_zero += in.diag[i] == 0.0;
        apart_zero += apart.diag[i] == 0.0;
        if ((in.diag[i] == 0.0) != (apart.diag[i] == 0.0)) {
            ++borderline;
            EXPECT_LE(std::fabs(in.diag[i]) + std::fabs(apart.diag[i]), 1e-12 * std::fabs(in.ref[i])) << i;
        }
        if (HasFailure()) break;
    }
    EXPECT_EQ(in_zero, in.dropped);
    EXPECT_EQ(apart_zero, apart.dropped);
    EXPECT_LE(std::abs(apart.dropped - in.dropped), borderline);
    int left = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++left;
        closedir(d);
    }
    EXPECT_EQ(left, 0);
    rmdir(dir.c_str());
}

class NormalSolveNetlibLarge : public NormalSolveNetlib, public ::testing::WithParamInterface<std::string> {};

TEST_P(NormalSolveNetlibLarge, Model) { check_model(GetParam(), "netlib-large"); }

std::vector<std::string> large_models() {
    std::vector<std::string> names;
    for (const auto& [name, value] : lptest::known_optima("netlib-large")) names.push_back(name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Netlib, NormalSolveNetlibLarge, ::testing::ValuesIn(large_models()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string s = info.param;
                             for (char& c : s)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return s;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NormalSolveNetlibLarge);

}  // namespace
}  // namespace zelmo::test
