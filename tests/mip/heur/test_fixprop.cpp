// The propagation engine of the fixing heuristics: random fix-and-undo
// sequences against recomputation and brute force, and the set,
// implication, cone and tightening-limit cases.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "gencons/indicators.hpp"
#include "heur_fixture.hpp"
#include "mip/heur/fixprop.hpp"
#include "mip/heur/prop_copies.hpp"
#include "mip/mip.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::fixprop_engine {
namespace {

using heurtest::each_point;
using heurtest::satisfies;
using heurtest::Vec;

class FixProp : public heurtest::HeurTest {
protected:
    void TearDown() override {
        release();
        HeurTest::TearDown();
    }
    void release() {
        if (built_) prop_store_free(env_, &v_, &s_);
        built_ = false;
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
    }
    void make(const Vec& obj, const Vec& lb, const Vec& ub, const std::string& types, const std::vector<Vec>& rows,
              const std::string& sense, const Vec& rhs) {
        release();
        lp_ = make_problem(obj, lb, ub, types.c_str(), rows, sense, rhs);
        lb_ = lb;
        ub_ = ub;
    }
    void view() {
        ASSERT_EQ(prop_view_build(env_, raw(), lb_.data(), ub_.data(), &v_, &s_), 0);
        built_ = true;
    }
    int run(double cutoff = 1e75) {
        double objmin = 0;
        return heur_prop_run(env_, &v_, &s_.queue, s_.bcur, s_.icur, s_.swing, cutoff, 1e-5, &objmin);
    }
    void set(std::int32_t j, char kind, double value) {
        heur_prop_set_bound(&v_, &s_.queue, j, kind, value, clk_current(env_));
    }
    // The engine's activities against a fresh sum, to rounding relative to
    // the size of the row's terms.
    void expect_activities() {
        Vec mn(v_.minact, v_.minact + v_.m + 1), mx(v_.maxact, v_.maxact + v_.m + 1);
        heur_prop_activities(&v_, clk_current(env_));
        for (int r = 0; r <= v_.m; ++r) {
            double scale = 1 + std::fabs(v_.obj_const);
            for (std::int64_t p = v_.row_begin[r]; p < v_.row_begin[r + 1]; ++p) {
                const std::int32_t j = v_.row_col[p];
                scale += std::fabs(v_.row_val[p]) * std::fmin(1e20, std::fmax(std::fabs(lb_[j]), std::fabs(ub_[j])));
            }
            EXPECT_NEAR(mn[r], v_.minact[r], 1e-12 * scale) << r;
            EXPECT_NEAR(mx[r], v_.maxact[r], 1e-12 * scale) << r;
        }
    }

    Vec lb_, ub_;
    prop_view v_{};
    prop_store s_{};
    bool built_ = false;
};

TEST_F(FixProp, RandomFixingsAreSoundAndUndoRestoresEverything) {
    std::mt19937 rng(210);
    std::uniform_int_distribution<int> coef(-4, 4), pick(0, 5), side(0, 2);
    const int n = 6, m = 4;
    int infeasible = 0, tightened = 0;
    for (int trial = 0; trial < 150; ++trial) {
        std::vector<Vec> rows(m, Vec(n));
        for (auto& r : rows)
            for (auto& a : r) a = coef(rng);
        std::string sense;
        Vec rhs, obj(n);
        for (int i = 0; i < m; ++i) sense += "LGE"[side(rng)], rhs.push_back(coef(rng) + 2);
        for (auto& c : obj) c = coef(rng);
        std::string types;
        Vec lb(n, 0.0), ub(n);
        for (int j = 0; j < n; ++j) {
            types += j % 2 == 0 ? 'B' : 'I';
            ub[j] = j % 2 == 0 ? 1 : 2;
        }
        make(obj, lb, ub, types, rows, sense, rhs);
        view();
        const Vec lb0 = lb_, ub0 = ub_;
        SCOPED_TRACE(trial);
        // The fixings since the last undo, to be replayed after it.
        std::vector<std::pair<int, double>> history;
        auto fix = [&](int j, double value) {
            if (value > lb_[j]) set(j, 'L', value);
            if (value < ub_[j]) set(j, 'U', value);
            return run();
        };
        for (int step = 0; step < 6; ++step) {
            const int j = pick(rng);
            if (ub_[j] <= lb_[j]) continue;
            const double value = std::uniform_int_distribution<int>(static_cast<int>(lb_[j]),
                                                                    static_cast<int>(ub_[j]))(rng);
            Vec box_lb = lb_, box_ub = ub_;
            for (int k = 0; k < n; ++k) box_lb[k] = k == j ? value : box_lb[k], box_ub[k] = k == j ? value : box_ub[k];
            history.emplace_back(j, value);
            const int result = fix(j, value);
            ASSERT_NE(result, 2);
            expect_activities();
            // No feasible point of the box is lost; infeasible means none.
            bool any = false;
            each_point(box_lb, box_ub, [&](const Vec& x) {
                if (!satisfies(rows, sense, rhs, x, 1e-9)) return;
                any = true;
                if (result != 0) return;
                for (int k = 0; k < n; ++k) {
                    EXPECT_GE(x[k], lb_[k] - 1e-9);
                    EXPECT_LE(x[k], ub_[k] + 1e-9);
                }
            });
            if (result == 1) {
                ++infeasible;
                EXPECT_FALSE(any);
            }
            for (int k = 0; k < n; ++k) tightened += lb_[k] > box_lb[k] || ub_[k] < box_ub[k];
            if (result == 1 || pick(rng) < 2) {
                // Undo restores everything; the restores reset the cursors,
                // so replaying the fixings reaches the same bounds again.
                const Vec reached_lb = lb_, reached_ub = ub_;
                heur_prop_undo(&v_, s_.bcur, s_.icur, s_.swing, clk_current(env_));
                EXPECT_EQ(lb_, lb0);
                EXPECT_EQ(ub_, ub0);
                expect_activities();
                int replayed = 0;
                for (const auto& [col, value] : history) replayed = fix(col, value);
                EXPECT_EQ(replayed, result);
                EXPECT_EQ(lb_, reached_lb);
                EXPECT_EQ(ub_, reached_ub);
                heur_prop_undo(&v_, s_.bcur, s_.icur, s_.swing, clk_current(env_));
                EXPECT_EQ(lb_, lb0);
                history.clear();
            }
        }
    }
    EXPECT_GT(infeasible, 20);
    EXPECT_GT(tightened, 50);
}

TEST_F(FixProp, SpecialOrderedSetsOfTypeTwo) {
    make({0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, "CCCCC", {}, "", {});
    const char type = '2';
    const std::int64_t beg[] = {0, 5};
    const int ind[] = {0, 1, 2, 3, 4};
    const double w[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(mip_add_sos_nocheck(env_, raw(), 1, 5, &type, beg, ind, w, nullptr), 0);
    view();
    // One forced member: its two neighbours stay free, the rest go to 0.
    set(2, 'L', 0.5);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(ub_, (Vec{0, 1, 1, 1, 0}));
    heur_prop_undo(&v_, s_.bcur, s_.icur, s_.swing, clk_current(env_));
    // Two forced members that are not neighbours: infeasible.
    set(1, 'L', 0.5);
    set(3, 'L', 0.5);
    EXPECT_EQ(run(), 1);
}

TEST_F(FixProp, EqualityImplicationTightensUpperBoundFirst) {
    make({0, 0}, {0, 0}, {1, 10}, "BC", {}, "", {});
    ind_table* t = nullptr;
    ASSERT_EQ(ind_table_new(env_, 1, &t), 0);
    raw()->data->indicators = t;
    ASSERT_EQ(ind_table_append(env_, t, 0, 1, 0, 'E', 3.0, -1, nullptr), 0);
    view();
    set(0, 'L', 1.0);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(lb_[1], 3.0);
    EXPECT_EQ(ub_[1], 3.0);
    heur_prop_undo(&v_, s_.bcur, s_.icur, s_.swing, clk_current(env_));
    // Fixing the indicator at 0 switches nothing on; with x above 3 the
    // implication fails at its upper-bound test.
    set(0, 'U', 0.0);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(ub_[1], 10.0);
    set(1, 'L', 4.0);
    set(0, 'L', 1.0);
    EXPECT_EQ(run(), 1);
}

TEST_F(FixProp, ConesBoundTheHeadAndTheOthers) {
    make({0, 0, 0}, {0, 0, 0}, {10, 10, 10}, "CCC", {}, "", {});
    view();
    const std::int64_t cb[] = {0, 3};
    const std::int32_t cc[] = {0, 1, 2};
    const double coef[] = {-1, 1, 1};
    v_.cone_count = 1;
    v_.cone_begin = cb;
    v_.cone_col = cc;
    v_.cone_coef = coef;
    // x1 >= 3, x2 >= 4: the head reaches at least 5.
    set(1, 'L', 3.0);
    set(2, 'L', 4.0);
    ASSERT_EQ(run(), 0);
    EXPECT_NEAR(lb_[0], 5.0, 1e-12);
    heur_prop_undo(&v_, s_.bcur, s_.icur, s_.swing, clk_current(env_));
    // Head at most 5: each other member at most 5.
    set(0, 'U', 5.0);
    ASSERT_EQ(run(), 0);
    EXPECT_NEAR(ub_[1], 5.0, 1e-12);
    EXPECT_NEAR(ub_[2], 5.0, 1e-12);
    // The others already need a norm above what the head allows.
    set(1, 'L', 4.0);
    set(2, 'L', 4.0);
    EXPECT_EQ(run(), 1);
}

// A weighted cone 4 x1^2 + x2^2 <= x0^2 (members listed with their
// weights over the head's) and a rotated cone 0.5 x0^2 <= x1 x2 (the two
// factors last, marked).
TEST_F(FixProp, WeightedAndRotatedConesBoundTheirColumns) {
    make({0, 0, 0}, {0, 0, 0}, {10, 10, 10}, "CCC", {}, "", {});
    view();
    const std::int64_t cb[] = {0, 3};
    const std::int32_t weighted_col[] = {1, 2, 0};
    const double weighted_coef[] = {4, 1, -1};
    v_.cone_count = 1;
    v_.cone_begin = cb;
    v_.cone_col = weighted_col;
    v_.cone_coef = weighted_coef;
    // x1 >= 1, x2 >= 3: the head reaches at least sqrt(13).
    set(1, 'L', 1.0);
    set(2, 'L', 3.0);
    ASSERT_EQ(run(), 0);
    EXPECT_NEAR(lb_[0], std::sqrt(13.0), 1e-12);
    heur_prop_undo(&v_, s_.bcur, s_.icur, s_.swing, clk_current(env_));
    // Head at most 5: x1 at most 2.5, x2 at most 5.
    set(0, 'U', 5.0);
    ASSERT_EQ(run(), 0);
    EXPECT_NEAR(ub_[1], 2.5, 1e-12);
    EXPECT_NEAR(ub_[2], 5.0, 1e-12);
    heur_prop_undo(&v_, s_.bcur, s_.icur, s_.swing, clk_current(env_));

    const std::int32_t rotated_col[] = {0, 1, 2};
    const double rotated_coef[] = {0.5, kConeRotatedMark, kConeRotatedMark};
    v_.cone_col = rotated_col;
    v_.cone_coef = rotated_coef;
    // x0 >= 4: x1 x2 >= 8, so each factor is at least 8 / 10.
    set(0, 'L', 4.0);
    ASSERT_EQ(run(), 0);
    EXPECT_NEAR(lb_[1], 0.8, 1e-12);
    EXPECT_NEAR(lb_[2], 0.8, 1e-12);
    heur_prop_undo(&v_, s_.bcur, s_.icur, s_.swing, clk_current(env_));
    // x1 <= 2, x2 <= 4: x0 at most 4; beyond it the cone fails.
    set(1, 'U', 2.0);
    set(2, 'U', 4.0);
    ASSERT_EQ(run(), 0);
    EXPECT_NEAR(ub_[0], 4.0, 1e-12);
    heur_prop_undo(&v_, s_.bcur, s_.icur, s_.swing, clk_current(env_));
    set(1, 'U', 2.0);
    set(2, 'U', 4.0);
    set(0, 'L', 4.5);
    EXPECT_EQ(run(), 1);
}

TEST_F(FixProp, TighteningLimits) {
    // x0 + x1 <= 10 with x1's lower bound raised; x0's upper bound moves
    // only by more than 1e-10 and less than 0.99 of its width.
    struct Case {
        double x0_ub, x1_lb, want_ub;
    };
    const double eps = 1e-6;  // the feasibility tolerance the slack carries
    const Case cases[] = {
        {10, 0.05, 10},            // a move of 0.995 of the width: left
        {10, 0.2, 9.8 + eps},      // 0.98: applied
        {1e5, 10, 1e5},            // a move of 1e-6 is below 1e-10 of the width: left
        {1e3, 10, eps},            // above 1e-10 of the width: applied
    };
    for (const Case& c : cases) {
        make({0, 0}, {0, 0}, {c.x0_ub, 10}, "CC", {{1, 1}}, "L", {10});
        view();
        set(1, 'L', c.x1_lb);
        ASSERT_EQ(run(), 0);
        EXPECT_NEAR(ub_[0], c.want_ub, 1e-9) << c.x0_ub << " " << c.x1_lb;
    }
}

TEST_F(FixProp, UnboundedTermsNeverTighten) {
    make({0, 0}, {-1e20, 0}, {1e20, 10}, "CC", {{1, 1}, {1, 0}}, "LL", {10, 3});
    view();
    EXPECT_EQ(v_.minact[0], -1e20);
    set(1, 'L', 5.0);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(ub_[0], 1e20);
    EXPECT_EQ(v_.minact[0], -1e20);
    // A finite lower bound makes the activity finite; undo brings the
    // infinity back.
    set(0, 'L', 0.0);
    ASSERT_EQ(run(), 0);
    EXPECT_NEAR(ub_[1], 10, 1e-12);
    expect_activities();
    heur_prop_undo(&v_, s_.bcur, s_.icur, s_.swing, clk_current(env_));
    EXPECT_EQ(lb_[0], -1e20);
    EXPECT_EQ(v_.minact[0], -1e20);
    expect_activities();
}

TEST_F(FixProp, ObjectiveCutoff) {
    // min x0 + 2 x1 over binaries with x0 + x1 >= 1: fixing x0 = 0 forces
    // x1 = 1 and an objective of 2, which a cutoff of 1.5 cuts off.
    make({1, 2}, {0, 0}, {1, 1}, "BB", {{1, 1}}, "G", {1});
    view();
    set(0, 'U', 0.0);
    EXPECT_EQ(run(1.5), 2);
    EXPECT_EQ(lb_[1], 1.0);
}

}  // namespace
}  // namespace zelmo::fixprop_engine

namespace zelmo::fixprop_engine {
namespace {

// Fixing the integer columns of a MIPLIB model one by one at a known
// optimal solution never looks infeasible, never cuts the optimum off, and
// never moves a bound past the solution.
class FixPropMiplib : public FixProp, public ::testing::WithParamInterface<const char*> {};

TEST_P(FixPropMiplib, KnownSolutionSurvivesEveryFixing) {
    Vec x;
    double best = 0;
    if (!read_miplib(GetParam(), &x, &best)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const lp_data* d = raw()->data;
    lb_.assign(d->lb, d->lb + d->ncols);
    ub_.assign(d->ub, d->ub + d->ncols);
    view();
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    const double cutoff = sense * best + 1e-6 * (1 + std::fabs(best));
    int fixed = 0;
    for (int j = 0; j < d->ncols; ++j) {
        if (d->ctype[j] == 'C' || ub_[j] <= lb_[j]) continue;
        if (x[j] > lb_[j]) set(j, 'L', x[j]);
        if (x[j] < ub_[j]) set(j, 'U', x[j]);
        ++fixed;
        double objmin = 0;
        ASSERT_EQ(heur_prop_run(env_, &v_, &s_.queue, s_.bcur, s_.icur, s_.swing, cutoff, 1e-5, &objmin), 0) << j;
        EXPECT_LE(objmin, cutoff);
        for (int k = 0; k < d->ncols; ++k) {
            const double tol = 1e-5 * (1 + std::fabs(x[k]));
            ASSERT_GE(x[k], lb_[k] - tol) << "after fixing " << j << ", column " << k;
            ASSERT_LE(x[k], ub_[k] + tol) << "after fixing " << j << ", column " << k;
        }
    }
    EXPECT_GT(fixed, 0);
    expect_activities();
    heur_prop_undo(&v_, s_.bcur, s_.icur, s_.swing, clk_current(env_));
    for (int j = 0; j < d->ncols; ++j) {
        EXPECT_EQ(lb_[j], d->lb[j]);
        EXPECT_EQ(ub_[j], d->ub[j]);
    }
    expect_activities();
}

INSTANTIATE_TEST_SUITE_P(Models, FixPropMiplib,
                         ::testing::Values("p0033", "p0201", "p0282", "lseu", "mod008", "stein27", "enigma", "vpm2",
                                           "fixnet6", "bell3a", "egout", "misc03", "dcmulti", "gesa2", "khb05250",
                                           "rgn", "flugpl", "10teams"));

}  // namespace
}  // namespace zelmo::fixprop_engine
