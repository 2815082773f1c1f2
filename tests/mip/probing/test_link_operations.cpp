// The link forest against direct evaluation: random relations that all hold
// at one point must keep holding there through every link, fixing and
// merge; contradictions leave crossed bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/env.hpp"
#include "mip/core_presolve.hpp"
#include "mip/probing/probing.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Tests a forest in which each linked column k satisfies x[k] = scale[k] * x[parent[k]] +
// offset[k] and a root has a parent of -1. The fixture opens an environment before each test and
// closes it afterwards, and its helper checks a forest against a given point. One test feeds
// random relations that agree at one point into two forests, then merges and copies them. The
// other uses small hand-worked cases for chains, contradictions and a column related to itself,
// where the outcome shows in the bound arrays and change counters.
class LinkForest : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override { ZLMcloseZELMO(&env_); }
    zlmenv* env() { return reinterpret_cast<zlmenv*>(env_); }

    // Every non-root column satisfies its link at the point x, and every
    // chain ends in a root.
    static void expect_holds(const var_link_forest* f, const std::vector<double>& x) {
        // A chain among ncols columns has at most ncols - 1 links, so a walk that takes ncols
        // steps must have come round in a circle. The walk runs before the link is checked, and
        // the margin grows with the size of x[k].
        for (int k = 0; k < f->ncols; ++k) {
            int steps = 0;
            for (int r = k; f->parent[r] >= 0; r = f->parent[r]) ASSERT_LT(++steps, f->ncols) << "cycle at " << k;
            if (f->parent[k] < 0) continue;
            EXPECT_NEAR(x[k], f->scale[k] * x[f->parent[k]] + f->offset[k], 1e-7 * (1 + std::fabs(x[k]))) << k;
        }
    }

    ZLMENVptr env_ = nullptr;
};

TEST_F(LinkForest, RandomChainsHoldAtTheirPoint) {
    // The fixed seed makes every run draw the same relations.
    std::mt19937 rng(9);
    const double mults[] = {-2, -1, 0.5, 1, 3};
    for (int round = 0; round < 30; ++round) {
        const int n = 12;
        var_link_forest* f = nullptr;
        var_link_forest* worker = nullptr;
        ASSERT_EQ(impl_link_forest_create(env(), &f, 0, n, 0), 0);
        ASSERT_EQ(impl_link_forest_create(env(), &worker, 0, n, 0), 0);
        std::vector<double> x(n), lb(n, -1e20), ub(n, 1e20);
        // The values are multiples of a quarter from -5 to 5, which doubles hold exactly.
        for (double& v : x) v = static_cast<double>(static_cast<int>(rng() % 41) - 20) / 4;
        std::int32_t nbin = 0, nother = 0;
        for (int step = 0; step < 25; ++step) {
            const int i = static_cast<int>(rng() % n), j = static_cast<int>(rng() % n);
            const double a = mults[rng() % 5];
            // The worker takes steps 0, 3, 6 and so on, 9 of the 25. Both forests write to the
            // same bounds and counters.
            var_link_forest* target = step % 3 == 0 ? worker : f;
            // The offset is chosen so that the relation holds at x: with x[i] = 1.5, x[j] = -2 and
            // a = 3 it is 7.5. When i equals j and a is not 1, the relation has a single solution,
            // the value at the point, and so fixes the column.
            impl_merge_link(env(), target, nullptr, i, j, lb.data(), a, x[i] - a * x[j], ub.data(), &nbin,
                            &nother);
            expect_holds(f, x);
            expect_holds(worker, x);
        }
        ASSERT_EQ(impl_link_forest_merge(env(), f, worker, nullptr, lb.data(), ub.data(), &nbin, &nother), 0);
        // Merging moves the worker's links over and leaves it empty, with every column a root
        // again.
        EXPECT_EQ(impl_link_count(worker), 0);
        for (int k = 0; k < n; ++k) EXPECT_EQ(worker->parent[k], -1);
        expect_holds(f, x);
        // Fixings only ever pin a column at its value at the point.
        for (int k = 0; k < n; ++k) {
            EXPECT_LE(lb[k], x[k] + 1e-7);
            EXPECT_GE(ub[k], x[k] - 1e-7);
        }
        var_link_forest* copy = nullptr;
        // The copy starts with 2 columns and 5 rows, so copying has to enlarge it to n columns
        // while its own row count stays at 5.
        ASSERT_EQ(impl_link_forest_create(env(), &copy, 5, 2, 0), 0);
        ASSERT_EQ(impl_link_forest_copy(env(), copy, f), 0);
        EXPECT_EQ(copy->ncols, n);
        EXPECT_EQ(copy->nrows, 5);
        EXPECT_EQ(impl_link_count(copy), impl_link_count(f));
        EXPECT_GE(impl_link_forest_capacity(copy), n);
        expect_holds(copy, x);
        impl_link_forest_free(env(), &copy);
        impl_link_forest_free(env(), &worker);
        impl_link_forest_free(env(), &f);
    }
    EXPECT_EQ(impl_link_forest_capacity(nullptr), 0);
}

TEST_F(LinkForest, ChainsFixingsAndContradictions) {
    var_link_forest* f = nullptr;
    ASSERT_EQ(impl_link_forest_create(env(), &f, 0, 3, 0), 0);
    std::vector<double> lb = {0, 0, 0}, ub = {10, 10, 10};
    std::int32_t nbin = 0, nother = 0;
    // x1 = x0, then x2 = 2 x1 + 1: 2 hangs under the root 0 directly.
    impl_merge_link(env(), f, nullptr, 1, 0, lb.data(), 1, 0, ub.data(), &nbin, &nother);
    impl_merge_link(env(), f, nullptr, 2, 1, lb.data(), 2, 1, ub.data(), &nbin, &nother);
    // Substituting x1 = x0 into x2 = 2 x1 + 1 gives the scale 2 * 1 and the offset 2 * 0 + 1.
    EXPECT_EQ(f->parent[2], 0);
    EXPECT_EQ(f->scale[2], 2);
    EXPECT_EQ(f->offset[2], 1);
    EXPECT_EQ(impl_link_count(f), 2);
    // The same relation again changes nothing.
    impl_merge_link(env(), f, nullptr, 1, 0, lb.data(), 1, 0, ub.data(), &nbin, &nother);
    EXPECT_EQ(impl_link_count(f), 2);
    EXPECT_EQ(nbin + nother, 0);
    // Links alone tighten nothing: x2 <= 10 would hold x0 to 4.5, yet its upper bound stays at 10.
    EXPECT_EQ(ub[0], 10);
    impl_link_forest_free(env(), &f);

    struct contradiction_case {
        const char* what;
        double lb0;
    } cases[] = {{"ordinary bound", 0}, {"minus infinity", -1e20}, {"huge bound", 1e17}};
    for (const contradiction_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(impl_link_forest_create(env(), &f, 0, 2, 0), 0);
        std::vector<double> l = {c.lb0, 0}, u = {1e20, 1e20};
        std::int32_t other = 0;
        impl_merge_link(env(), f, nullptr, 1, 0, l.data(), 1, 1, u.data(), nullptr, &other);  // x1 = x0 + 1
        impl_merge_link(env(), f, nullptr, 0, 1, l.data(), 1, 0, u.data(), nullptr, &other);  // x0 = x1
        // The two relations together say 0 = 1, reported by moving the upper bound below the lower
        // one, which counts as one change. At 1e17 neighbouring doubles are 16 apart, so
        // subtracting 1 would leave the bounds equal. The step down has to grow with the bound.
        EXPECT_LT(u[0], l[0]);
        EXPECT_EQ(l[0], c.lb0);
        EXPECT_EQ(other, 1);
        impl_link_forest_free(env(), &f);
    }

    // A column related to itself by x = a x + b has the solution b / (1 - a). For a = 3 and b = -5
    // that is 2.5, so an integer column gets the rounded-up lower bound 3 and the rounded-down
    // upper bound 2, which cross. For b = -4.000001 it is 2.0000005, close enough to be taken as
    // 2.
    struct fix_case {
        const char* what;
        char type;
        double a, b, want_lb, want_ub;
    } fixes[] = {
        {"continuous x = 2x + 1", 'C', 2, 1, -1, -1},
        {"integer x = 2x + 1", 'I', 2, 1, -1, -1},
        {"integer forced to 2.5", 'I', 3, -5, 3, 2},  // x = 3x - 5
        {"integer near 2 within tolerance", 'I', 3, -4.000001, 2, 2},
    };
    for (const fix_case& c : fixes) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(impl_link_forest_create(env(), &f, 0, 1, 0), 0);
        std::vector<double> l = {-10}, u = {10};
        const char types[] = {c.type};
        std::int32_t other = 0;
        impl_merge_link(env(), f, types, 0, 0, l.data(), c.a, c.b, u.data(), nullptr, &other);
        EXPECT_DOUBLE_EQ(l[0], c.want_lb);
        EXPECT_DOUBLE_EQ(u[0], c.want_ub);
        // Both bounds move away from -10 and 10 in each case, and each move is counted.
        EXPECT_EQ(other, 2);
        impl_link_forest_free(env(), &f);
    }
    // A binary fixed at 1 counts two binary changes.
    ASSERT_EQ(impl_link_forest_create(env(), &f, 0, 1, 0), 0);
    std::vector<double> l = {0}, u = {1};
    const char btypes[] = {'B'};
    std::int32_t bin = 0;
    // The solution is -1 / (1 - 2) = 1, which the upper bound already equals. The type B sends the
    // count to the binary counter, so the other one may be null.
    impl_merge_link(env(), f, btypes, 0, 0, l.data(), 2, -1, u.data(), &bin, nullptr);  // x = 2x - 1
    EXPECT_EQ(l[0], 1);
    EXPECT_EQ(u[0], 1);
    EXPECT_EQ(bin, 1);  // only the lower bound moved
    impl_link_forest_free(env(), &f);
    // A null forest must be accepted and the call must return without touching the other null
    // arguments.
    impl_merge_link(env(), nullptr, nullptr, 0, 0, nullptr, 1, 0, nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace zelmo
