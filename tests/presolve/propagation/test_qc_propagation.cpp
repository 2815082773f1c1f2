// Basic presolve of problems with quadratic constraints held in the store:
// each convex constraint tightens its columns as a one-dimensional
// quadratic inequality per member, an impossible one ends in 1117, a
// non-convex one tightens nothing, in both arithmetic modes; and a random
// convex problem built around a known point never loses that point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "presolve/presolve_fixture.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qc_fixture.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

class QcPropagation : public PresolveTest {
protected:
    ZLMENVptr handle() { return reinterpret_cast<ZLMENVptr>(env_); }
    // Columns with the given bounds, no rows, the constraints in the store.
    zlmlp* make(const std::vector<double>& lb, const std::vector<double>& ub, const std::vector<qc_terms>& qcs) {
        small_lp s{0, static_cast<int>(lb.size()), {}, {}, lb, ub, {}, {}, ""};
        zlmlp* lp = build(s);
        for (const qc_terms& q : qcs)
            EXPECT_EQ(qc_add(env_, lp, q, nullptr), 0);
        return lp;
    }
};

TEST_F(QcPropagation, ConstraintsTightenTheirColumns) {
    struct row {
        const char* what;
        std::vector<double> lb, ub;
        std::vector<qc_terms> qcs;
        int status;
        std::vector<double> want_lb, want_ub;
    };
    const double inf = 1e20;
    const std::vector<row> table = {
        {"x^2 + y^2 <= 4", {-10, -10}, {10, 10}, {{{}, {}, {0, 1}, {0, 1}, {1, 1}, 'L', 4}}, 0, {-2, -2}, {2, 2}},
        {"-x^2 - y^2 >= -4", {-10, -10}, {10, 10}, {{{}, {}, {0, 1}, {0, 1}, {-1, -1}, 'G', -4}}, 0, {-2, -2},
         {2, 2}},
        {"x^2 - y <= 0, y in [0, 9]", {-10, 0}, {10, 9}, {{{1}, {-1}, {0}, {0}, {1}, 'L', 0}}, 0, {-3, 0}, {3, 9}},
        {"x^2 - y <= 0, y in [-5, -1]", {-10, -5}, {10, -1}, {{{1}, {-1}, {0}, {0}, {1}, 'L', 0}}, ZLMERR_PRESLV_INF,
         {}, {}},
        // A room short by rounding is no room: the others' minima meet the
        // side, and the column is held at its vertex, not refuted.
        {"x^2 + y <= 1, y in [1 + 1e-12, 2]", {-10, 1 + 1e-12}, {10, 2}, {{{1}, {1}, {0}, {0}, {1}, 'L', 1}}, 0,
         {0, 1 + 1e-12}, {0, 1 + 1e-12}},
        {"x^2 + y <= 1, y in [1.001, 2]", {-10, 1.001}, {10, 2}, {{{1}, {1}, {0}, {0}, {1}, 'L', 1}},
         ZLMERR_PRESLV_INF, {}, {}},
        {"x y <= 1 on [0, 10]", {0, 0}, {10, 10}, {{{}, {}, {0}, {1}, {1}, 'L', 1}}, 0, {0, 0}, {10, 10}},
        // A non-convex constraint tightens nothing, and the next one sharing
        // its columns starts from clean work arrays.
        {"-x y <= 0, then x^2 + 2y <= 1", {-10, -10}, {10, 10},
         {{{}, {}, {0}, {1}, {-1}, 'L', 0}, {{1}, {2}, {0}, {0}, {1}, 'L', 1}}, 0, {-std::sqrt(21.0), -10},
         {std::sqrt(21.0), 0.5}},
        {"free columns under x^2 + y^2 <= 1", {-inf, -inf}, {inf, inf}, {{{}, {}, {0, 1}, {0, 1}, {1, 1}, 'L', 1}}, 0,
         {-1, -1}, {1, 1}},
    };
    for (int mode : {0, 1}) {
        ASSERT_EQ(ZLMsetintparam(handle(), 1155, mode), 0);
        for (const row& t : table) {
            SCOPED_TRACE(std::string(t.what) + (mode ? " (directed)" : " (factors)"));
            zlmlp* lp = make(t.lb, t.ub, t.qcs);
            const int n = static_cast<int>(t.lb.size());
            std::vector<double> lb(n), ub(n);
            ASSERT_EQ(ZLMbasicpresolve(handle(), reinterpret_cast<ZLMLPptr>(lp), lb.data(), ub.data(), nullptr),
                      t.status);
            if (t.status != 0) {
                bool crossed = false;
                for (int j = 0; j < n; ++j) crossed = crossed || lb[j] > ub[j];
                EXPECT_TRUE(crossed);
                continue;
            }
            for (int j = 0; j < n; ++j) {
                // Directed rounding widens a square root outward by 3e-14.
                EXPECT_NEAR(lb[j], t.want_lb[j], 1e-12 * std::max(1.0, std::fabs(t.want_lb[j])));
                EXPECT_NEAR(ub[j], t.want_ub[j], 1e-12 * std::max(1.0, std::fabs(t.want_ub[j])));
                EXPECT_LE(lb[j], t.want_lb[j] + 1e-15);
                EXPECT_GE(ub[j], t.want_ub[j] - 1e-15);
            }
        }
    }
}

// Random convex constraints (diagonal squares, positive products on
// nonnegative columns) built around a known point, together with linear
// rows through it: the point stays inside the bounds in both modes.
TEST_F(QcPropagation, RandomConvexProblemsKeepTheirKnownPoint) {
    std::mt19937 rng(1217);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 100; ++trial) {
        const int n = 2 + static_cast<int>(rng() % 5);
        std::vector<double> x(n), lb(n), ub(n);
        for (int j = 0; j < n; ++j) {
            x[j] = 4 * unit(rng);
            lb[j] = rng() % 3 == 0 ? -1e20 : x[j] - 5 * unit(rng);
            if (lb[j] > -1e20 && lb[j] < 0 && rng() % 2) lb[j] = 0;
            ub[j] = rng() % 3 == 0 ? 1e20 : x[j] + 5 * unit(rng);
        }
        std::vector<qc_terms> qcs;
        for (int q = 0; q < 1 + static_cast<int>(rng() % 3); ++q) {
            qc_terms t{{}, {}, {}, {}, {}, rng() % 2 ? 'L' : 'G', 0};
            double act = 0;
            const double s = t.sense == 'L' ? 1 : -1;
            for (int j = 0; j < n; ++j) {
                if (rng() % 2) {
                    t.li.push_back(j), t.lv.push_back(-3 + 6 * unit(rng));
                    act += t.lv.back() * x[j];
                }
                if (rng() % 2) {
                    t.qr.push_back(j), t.qc.push_back(j), t.qv.push_back(s * (0.1 + unit(rng)));
                    act += t.qv.back() * x[j] * x[j];
                }
            }
            t.rhs = act + s * 2 * unit(rng);
            qcs.push_back(t);
        }
        zlmlp* lp = make(lb, ub, qcs);
        for (int mode : {0, 1}) {
            ASSERT_EQ(ZLMsetintparam(handle(), 1155, mode), 0);
            std::vector<double> plb(n), pub(n);
            ASSERT_EQ(ZLMbasicpresolve(handle(), reinterpret_cast<ZLMLPptr>(lp), plb.data(), pub.data(), nullptr), 0)
                << "trial " << trial;
            for (int j = 0; j < n; ++j) {
                EXPECT_LE(plb[j], x[j] + 1e-9) << "trial " << trial << " col " << j;
                EXPECT_GE(pub[j], x[j] - 1e-9) << "trial " << trial << " col " << j;
                EXPECT_GE(plb[j], lb[j]);
                EXPECT_LE(pub[j], ub[j]);
            }
        }
    }
}

}  // namespace
}  // namespace zelmo::test
