// Integer improvement: a single shift absorbed by a singleton, a pair move
// in an equality row where no single shift works, and the whole routine
// leaving the improved point in the node LP.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "heur_fixture.hpp"
#include "mip/heur/heur.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using heurtest::Vec;

class IntImprove : public heurtest::HeurTest {
protected:
    void TearDown() override {
        if (node_ != nullptr) ZLMfreeprob(api_, &node_);
        HeurTest::TearDown();
    }
    ZLMLPptr make(const Vec& obj, const Vec& lb, const Vec& ub, const char* types, const std::vector<Vec>& rows,
                  const std::string& sense, const Vec& rhs) {
        return make_problem(obj, lb, ub, types, rows, sense, rhs);
    }
    // Slack in the routine's convention: rhs - activity, activity - rhs for
    // 'G' rows.
    Vec slacks(const Vec& x) const {
        const lp_data* d = raw()->data;
        Vec s(static_cast<std::size_t>(d->nrows));
        for (int r = 0; r < d->nrows; ++r) s[r] = d->rhs[r];
        for (int j = 0; j < d->ncols; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                s[d->matind[p]] -= d->matval[p] * x[j];
        for (int r = 0; r < d->nrows; ++r)
            if (d->sense[r] == 'G') s[r] = -s[r];
        return s;
    }

    ZLMLPptr node_ = nullptr;
};

TEST_F(IntImprove, ShiftAbsorbedByASingleton) {
    // min 3 x + s, x + s >= 4, x integer in [0, 5]: x down by one, the
    // singleton s up by one.
    const Vec lb{0, 0}, ub{5, 10};
    lp_ = make({3, 1}, lb, ub, "IC", {{1, 1}}, "G", {4});
    Vec x{4, 0}, s = slacks(x);
    double objective = 12;
    std::int32_t shifts = 0;
    ASSERT_EQ(heur_int_shift_pass(env_, raw(), lb.data(), ub.data(), x.data(), s.data(), &shifts, 1e-5, 1e-6,
                                  &objective),
              0);
    EXPECT_EQ(shifts, 1);
    EXPECT_EQ(x, (Vec{3, 1}));
    EXPECT_EQ(s, slacks(x));
    EXPECT_EQ(objective, 10);
}

TEST_F(IntImprove, EqualityRowNeedsAPairMove) {
    // min 2 x0 + x1, x0 + x1 = 4, x0 + x1 <= 10: no singleton can repair
    // the equality, so single shifts are abandoned; pairs move one unit
    // from x0 to x1 per sweep, three sweeps at most.
    const Vec lb{0, 0}, ub{4, 4};
    lp_ = make({2, 1}, lb, ub, "II", {{1, 1}, {1, 1}}, "EL", {4, 10});
    Vec x{4, 0}, s = slacks(x);
    double objective = 8;
    std::int32_t shifts = 0;
    ASSERT_EQ(heur_int_shift_pass(env_, raw(), lb.data(), ub.data(), x.data(), s.data(), &shifts, 1e-5, 1e-6,
                                  &objective),
              0);
    EXPECT_EQ(shifts, 0);
    int status = -1;
    EXPECT_EQ(heur_int_pair_sweeps(env_, raw(), lb.data(), ub.data(), x.data(), s.data(), 1e-5, 1e-6, &objective,
                                   &status),
              3);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(x, (Vec{1, 3}));
    EXPECT_EQ(s, slacks(x));
    EXPECT_EQ(objective, 5);
}

TEST_F(IntImprove, PairFromCriticalRowsWithoutEqualities) {
    // min -x0 + 0.5 x1 with x0 - x1 <= 0: raising x0 breaks the row unless
    // x1 rises too (its worsening direction).
    const Vec lb{0, 0}, ub{3, 3};
    lp_ = make({-1, 0.5}, lb, ub, "II", {{1, -1}, {1, 1}}, "LL", {0, 10});
    Vec x{0, 0}, s = slacks(x);
    double objective = 0;
    int status = -1;
    EXPECT_EQ(heur_int_pair_sweeps(env_, raw(), lb.data(), ub.data(), x.data(), s.data(), 1e-5, 1e-6, &objective,
                                   &status),
              3);
    EXPECT_EQ(x, (Vec{3, 3}));
    EXPECT_EQ(objective, -1.5);
}

TEST_F(IntImprove, LongRowsFindTheSamePairsAsShortOnes) {
    // Partners in a long row are found through block bounds, in a short one
    // by a scan. Continuous columns fixed at zero lengthen every row without
    // changing any move, so each random draw must end at the same point,
    // with the same moves, whether its rows are short or padded long.
    std::uint64_t seed = 12345;
    auto next = [&](int k) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(k));
    };
    const int pad = 70;
    int moved_draws = 0;
    for (int draw = 0; draw < 120; ++draw) {
        const int n = 20 + next(30), m = 2 + next(4);
        Vec obj(n), lb(n, 0.0), ub(n), x0(n);
        std::vector<Vec> rows(static_cast<std::size_t>(m), Vec(n, 0.0));
        std::string sense;
        Vec rhs(static_cast<std::size_t>(m));
        for (int j = 0; j < n; ++j) {
            obj[j] = next(11) - 5;
            ub[j] = 1 + next(3);
            x0[j] = next(static_cast<int>(ub[j]) + 1);
        }
        for (int r = 0; r < m; ++r) {
            double activity = 0;
            for (int j = 0; j < n; ++j) {
                if (next(10) < 3) continue;
                double a = next(11) - 5;
                if (a == 0) a = 0.5 * (1 + next(5));
                rows[r][j] = a;
                activity += a * x0[j];
            }
            const int kind = next(10);
            sense += kind < 5 ? 'L' : kind < 9 ? 'G' : 'E';
            const double room = next(3) == 0 ? 0.0 : next(4);
            rhs[r] = sense[r] == 'L' ? activity + room : sense[r] == 'G' ? activity - room : activity;
        }
        auto run = [&](bool padded, Vec* x, double* objective) {
            Vec o = obj, l = lb, u = ub;
            std::vector<Vec> a = rows;
            std::string types(static_cast<std::size_t>(n), 'I');
            *x = x0;
            if (padded) {
                o.resize(n + pad, 0.0);
                l.resize(n + pad, 0.0);
                u.resize(n + pad, 0.0);
                types.append(pad, 'C');
                x->resize(n + pad, 0.0);
                for (Vec& row : a) row.resize(n + pad, 1.0);
            }
            if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
            lp_ = make(o, l, u, types.c_str(), a, sense, rhs);
            Vec s = slacks(*x);
            *objective = 0;
            for (int j = 0; j < n; ++j) *objective += obj[j] * x0[j];
            int status = -1;
            const std::int32_t moves = heur_int_pair_sweeps(env_, raw(), l.data(), u.data(), x->data(), s.data(), 1e-5,
                                                            1e-6, objective, &status);
            EXPECT_EQ(status, 0);
            const Vec fresh = slacks(*x);
            for (int r = 0; r < m; ++r) {
                EXPECT_NEAR(s[r], fresh[r], 1e-9) << draw << " row " << r;
                EXPECT_GE(fresh[r], -1e-6) << draw << " row " << r;
                if (sense[r] == 'E') {
                    EXPECT_LE(fresh[r], 1e-6) << draw << " row " << r;
                }
            }
            return moves;
        };
        Vec xs, xl;
        double os = 0, ol = 0;
        const std::int32_t ms = run(false, &xs, &os);
        const std::int32_t ml = run(true, &xl, &ol);
        EXPECT_EQ(ms, ml) << draw;
        xl.resize(n);
        EXPECT_EQ(xs, xl) << draw;
        EXPECT_EQ(os, ol) << draw;
        moved_draws += ms > 0 ? 1 : 0;
    }
    // The draws must exercise the moves, not only agree on doing nothing.
    EXPECT_GE(moved_draws, 60);
}

TEST_F(IntImprove, ImprovedPointIsLeftInTheNodeLp) {
    lp_ = make({3, 1}, {0, 0}, {5, 10}, "IC", {{1, 1}}, "G", {4});
    // The node LP at the integral point x = 4.
    node_ = make({3, 1}, {4, 0}, {4, 10}, nullptr, {{1, 1}}, "G", {4});
    ASSERT_EQ(ZLMlpopt(api_, node_), 0);
    double objective = 0;
    ASSERT_EQ(ZLMgetobjval(api_, node_, &objective), 0);
    ASSERT_EQ(objective, 12);
    ASSERT_EQ(heur_int_improve(env_, nullptr, reinterpret_cast<zlmlp*>(lp_), reinterpret_cast<zlmlp*>(node_), nullptr,
                               nullptr, &objective),
              0);
    EXPECT_EQ(objective, 4);
    Vec x(2);
    ASSERT_EQ(ZLMgetx(api_, node_, x.data(), 0, 1), 0);
    EXPECT_EQ(x, (Vec{0, 4}));
    Vec b(1);
    ASSERT_EQ(ZLMgetub(api_, node_, b.data(), 0, 0), 0);
    EXPECT_EQ(b[0], 0);
}

TEST_F(IntImprove, NothingToGainLeavesTheNodeLpAlone) {
    lp_ = make({3, 1}, {0, 0}, {5, 10}, "IC", {{1, 1}}, "G", {4});
    node_ = make({3, 1}, {0, 0}, {0, 10}, nullptr, {{1, 1}}, "G", {4});
    ASSERT_EQ(ZLMlpopt(api_, node_), 0);
    double objective = -1;
    ASSERT_EQ(heur_int_improve(env_, nullptr, reinterpret_cast<zlmlp*>(lp_), reinterpret_cast<zlmlp*>(node_), nullptr,
                               nullptr, &objective),
              0);
    EXPECT_EQ(objective, -1);
}

}  // namespace
}  // namespace zelmo

namespace zelmo {
namespace {

// From a known optimum of a pure-integer MIPLIB model no move may gain, and
// whatever moves are made keep every row, bound and integrality.
class IntImproveMiplib : public IntImprove, public ::testing::WithParamInterface<const char*> {};

TEST_P(IntImproveMiplib, KnownOptimumStaysFeasibleAndOptimal) {
    const std::string model = GetParam();
    Vec x;
    double best = 0;
    if (!read_miplib(model, &x, &best)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const lp_data* d = raw()->data;
    int status = -1;
    Vec s = slacks(x);
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    double objective = 0;
    for (int j = 0; j < d->ncols; ++j) objective += sense * d->obj[j] * x[j];
    std::int32_t shifts = 0;
    for (int pass = 0; pass < 3; ++pass)
        ASSERT_EQ(heur_int_shift_pass(env_, raw(), d->lb, d->ub, x.data(), s.data(), &shifts, 1e-5, 1e-6, &objective),
                  0);
    ASSERT_EQ(heur_int_pair_sweeps(env_, raw(), d->lb, d->ub, x.data(), s.data(), 1e-5, 1e-6, &objective, &status),
              0);
    EXPECT_EQ(shifts, 0);
    EXPECT_NEAR(objective, sense * best, 1e-6 * (1 + std::fabs(best)));
    const Vec fresh = slacks(x);
    for (int r = 0; r < d->nrows; ++r) {
        EXPECT_NEAR(s[r], fresh[r], 1e-9) << r;
        EXPECT_GE(fresh[r], -1e-6) << r;
        if (d->sense[r] == 'E') {
            EXPECT_LE(fresh[r], 1e-6) << r;
        }
    }
}

// Every column of a covering model at 1: single shifts drop columns while
// every row stays covered, ending at a cover no worse than the optimum.
TEST_F(IntImprove, FullCoverShrinks) {
    Vec x;
    double best = 0;
    if (!read_miplib("stein27", &x, &best)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const lp_data* d = raw()->data;
    x.assign(x.size(), 1.0);
    Vec s = slacks(x);
    double objective = d->ncols;
    std::int32_t shifts = 0;
    for (int pass = 0; pass < 10; ++pass)
        ASSERT_EQ(heur_int_shift_pass(env_, raw(), d->lb, d->ub, x.data(), s.data(), &shifts, 1e-5, 1e-6, &objective),
                  0);
    EXPECT_GE(shifts, 5);
    EXPECT_EQ(objective, d->ncols - shifts);
    EXPECT_GE(objective, best);
    for (double v : slacks(x)) EXPECT_GE(v, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, IntImproveMiplib,
                         ::testing::Values("p0033", "p0201", "p0282", "p0548", "lseu", "mod008", "stein27", "enigma",
                                           "gt2", "misc03"));

}  // namespace
}  // namespace zelmo
