// MIQPs end to end: ZLMmipopt, whose node QPs run on the QP simplex,
// against the optimum found by enumerating every integer point and solving
// the continuous QP left at each by its own active-set enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_model_check.hpp"
#include "qp/simplex/qp_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace {

// A convex MIQP: ni integer columns, nc continuous ones, m 'L' rows.
struct miqp {
    // Integer columns come first, so continuous column j sits at index ni + j in every array here.
    int ni = 0, nc = 0, m = 0;
    // q is the full symmetric matrix of the objective c'x + 1/2 x'Qx, and a is dense by rows,
    // a[i][j].
    std::vector<std::vector<double>> q, a;
    std::vector<double> c, b, lb, ub;
    int n() const { return ni + nc; }

    // Row and bound data are drawn so that x = 0 is always feasible: it lies in every box and each
    // b[i] is at least 1. The enumeration therefore always has a finite optimum. The draws share
    // one generator, so reordering them changes every instance.
    miqp(int ni_in, int nc_in, int m_in, bool binary, unsigned seed) : ni(ni_in), nc(nc_in), m(m_in) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        const int nn = n();
        std::vector<std::vector<double>> l(nn, std::vector<double>(nn, 0.0));
        // A sparse lower triangular factor: off the diagonal only entries with i + j divisible by
        // 3 are drawn.
        for (int i = 0; i < nn; ++i)
            for (int j = 0; j <= i; ++j) l[i][j] = i == j || (i + j) % 3 == 0 ? u(gen) : 0.0;
        q.assign(nn, std::vector<double>(nn, 0.0));
        for (int i = 0; i < nn; ++i)
            for (int j = 0; j < nn; ++j) {
                // Q starts as LL' + 0.5 I, so its eigenvalues are at least 0.5 before rounding.
                // Rounding to 1/32 moves an entry by at most 1/64 and an eigenvalue by at most
                // nn/64, which is 0.25 for 16 columns, so Q stays positive definite.
                double v = i == j ? 0.5 : 0.0;
                for (int k = 0; k < nn; ++k) v += l[i][k] * l[j][k];
                q[i][j] = std::round(v * 32.0) / 32.0;
            }
        // Copies the upper triangle onto the lower one, so symmetry holds exactly.
        for (int i = 0; i < nn; ++i)
            for (int j = 0; j < i; ++j) q[i][j] = q[j][i];
        // Widens the convexity margin; 0.125 is 4/32, so the diagonal stays a multiple of 1/32.
        for (int i = 0; i < nn; ++i) q[i][i] += 0.125;
        c.resize(nn);
        for (double& v : c) v = 3.0 * u(gen);
        lb.assign(nn, binary ? 0.0 : -1.0);
        ub.assign(nn, 1.0);
        for (int j = ni; j < nn; ++j) {
            lb[j] = -3.0;
            ub[j] = 4.0;
        }
        a.assign(m, std::vector<double>(nn, 0.0));
        // Coefficients are whole numbers from -2 to 2, zeros included.
        for (auto& row : a)
            for (double& v : row) v = std::round(2.0 * u(gen));
        b.assign(m, 0.0);
        for (int i = 0; i < m; ++i) b[i] = 1.0 + std::fabs(u(gen));
    }

    // The best continuous part at integer point xi: every continuous column
    // at a bound or free, every row held or not; +inf when none fits.
    double best_at(const std::vector<double>& xi) const {
        // Substituting xi leaves a QP in the continuous columns alone: constant takes the terms
        // purely in xi, cc the linear costs and rb the right-hand sides.
        double constant = 0.0;
        std::vector<double> cc(nc), rb(m);
        for (int j = 0; j < ni; ++j) {
            constant += c[j] * xi[j];
            for (int k = 0; k < ni; ++k) constant += 0.5 * xi[j] * q[j][k] * xi[k];
        }
        for (int j = 0; j < nc; ++j) {
            cc[j] = c[ni + j];
            // No factor 0.5 here: the cross term occurs twice in x'Qx, once from each triangle.
            for (int k = 0; k < ni; ++k) cc[j] += q[ni + j][k] * xi[k];
        }
        for (int i = 0; i < m; ++i) {
            rb[i] = b[i];
            for (int k = 0; k < ni; ++k) rb[i] -= a[i][k] * xi[k];
        }
        double best = std::numeric_limits<double>::infinity();
        int combos = 1;
        // Three states for each continuous column and row, so 3 columns and 2 rows give 243 codes.
        for (int t = 0; t < nc + m; ++t) combos *= 3;
        for (int code = 0; code < combos; ++code) {
            std::vector<int> st(nc + m);
            int cc2 = code;
            bool ok = true;
            // The base-3 digits of code are the states, columns first. With nc = 2 and m = 2, code
            // 5 gives 2, 1, 0, 0: first column at its upper bound, second at its lower, no row
            // held.
            for (int t = 0; t < nc + m; ++t, cc2 /= 3) st[t] = cc2 % 3;
            // A row is only held or not, so codes with digit 2 on a row are skipped as
            // superfluous.
            for (int i = 0; i < m; ++i) ok = ok && st[nc + i] != 2;
            if (!ok) continue;
            std::vector<int> held_rows, held_cols;
            for (int i = 0; i < m; ++i)
                if (st[nc + i] == 1) held_rows.push_back(i);
            for (int j = 0; j < nc; ++j)
                if (st[j] != 0) held_cols.push_back(j);
            // One equation per continuous column for stationarity, then one per held row or
            // column; the unknowns are the column values followed by the multipliers.
            const int sz = nc + static_cast<int>(held_rows.size() + held_cols.size());
            std::vector<std::vector<double>> k(sz, std::vector<double>(sz, 0.0));
            std::vector<double> r(sz, 0.0), sol;
            for (int i = 0; i < nc; ++i) {
                for (int j = 0; j < nc; ++j) k[i][j] = q[ni + i][ni + j];
                r[i] = -cc[i];
            }
            int at = nc;
            for (int i : held_rows) {
                for (int j = 0; j < nc; ++j) k[at][j] = k[j][at] = a[i][ni + j];
                r[at++] = rb[i];
            }
            for (int j : held_cols) {
                k[at][j] = k[j][at] = 1.0;
                r[at++] = st[j] == 1 ? lb[ni + j] : ub[ni + j];
            }
            // Dependent constraints make the system singular, for instance two rows and two
            // columns held with nc = 2. Skipping them loses nothing, because an independent subset
            // of the active constraints gives the same optimum.
            if (!qpcheck::dense_solve(k, r, &sol, 1e-12)) continue;
            bool feasible = true;
            // Held columns come back with rounding error, so bounds and rows get a slack of 1e-9.
            for (int j = 0; j < nc && feasible; ++j)
                feasible = sol[j] >= lb[ni + j] - 1e-9 && sol[j] <= ub[ni + j] + 1e-9;
            for (int i = 0; i < m && feasible; ++i) {
                double act = 0.0;
                for (int j = 0; j < nc; ++j) act += a[i][ni + j] * sol[j];
                feasible = act <= rb[i] + 1e-9;
            }
            if (!feasible) continue;
            double z = constant;
            for (int i = 0; i < nc; ++i) {
                z += cc[i] * sol[i];
                for (int j = 0; j < nc; ++j) z += 0.5 * sol[i] * q[ni + i][ni + j] * sol[j];
            }
            // The multipliers' signs need no check: every feasible candidate is an upper bound on
            // the minimum, and the optimal active set is among the candidates.
            best = std::min(best, z);
        }
        return best;
    }

    // Walks the integer box like an odometer, column 0 fastest, and keeps the best value of
    // best_at.
    double enumerate() const {
        std::vector<double> xi(ni);
        for (int j = 0; j < ni; ++j) xi[j] = lb[j];
        double best = std::numeric_limits<double>::infinity();
        for (;;) {
            best = std::min(best, best_at(xi));
            int j = 0;
            // Columns at their upper bound wrap to the lower one and carry: in [-1, 1], (1, -1)
            // becomes (-1, 0). When all wrap, every point has been visited.
            while (j < ni && xi[j] >= ub[j]) {
                xi[j] = lb[j];
                ++j;
            }
            if (j == ni) break;
            xi[j] += 1.0;
        }
        return best;
    }
};

class miqp_test : public lptest::env_lp_test {
protected:
    // Turns the dense data into column-wise arrays. The linear part goes first, since Q and the
    // column types refer to its columns.
    void load(const miqp& p) {
        const int n = p.n();
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < p.m; ++i)
                if (p.a[i][j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(p.a[i][j]);
                }
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        const std::vector<char> sense(p.m, 'L');
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, p.m, 1, p.c.data(), p.b.data(), sense.data(), beg.data(), cnt.data(),
                            ind.data(), val.data(), p.lb.data(), p.ub.data(), nullptr),
                  0);
        std::vector<int> qbeg(n), qcnt(n), qind;
        std::vector<double> qval;
        // Both triangles are passed, matching the 1/2 x'Qx used in the enumeration.
        for (int j = 0; j < n; ++j) {
            qbeg[j] = static_cast<int>(qind.size());
            for (int i = 0; i < n; ++i)
                if (p.q[i][j] != 0.0) {
                    qind.push_back(i);
                    qval.push_back(p.q[i][j]);
                }
            qcnt[j] = static_cast<int>(qind.size()) - qbeg[j];
        }
        ASSERT_EQ(ZLMcopyquad(env_, lp_, qbeg.data(), qcnt.data(), qind.data(), qval.data()), 0);
        std::vector<char> ctype(n, 'C');
        // Only a [0, 1] box becomes 'B'; the [-1, 1] columns are general integers.
        for (int j = 0; j < p.ni; ++j) ctype[j] = p.lb[j] == 0.0 && p.ub[j] == 1.0 ? 'B' : 'I';
        ASSERT_EQ(ZLMcopyctype(env_, lp_, ctype.data()), 0);
    }
};

TEST_F(miqp_test, OptimumMatchesEnumeration) {
    struct miqp_case {
        int ni, nc, m;
        bool binary;
        unsigned seed;
    };
    // Sizes are bounded by the enumeration: 12 binaries with 3 continuous columns and 2 rows
    // already mean 4096 points times 243 codes.
    const miqp_case cases[] = {{8, 2, 2, true, 1},   {10, 2, 2, true, 2},  {12, 3, 2, true, 3},
                               {14, 2, 1, true, 4},  {8, 2, 2, false, 5},  {8, 3, 2, false, 6}};
    for (const miqp_case& mc : cases) {
        SCOPED_TRACE("seed " + std::to_string(mc.seed));
        const miqp p(mc.ni, mc.nc, mc.m, mc.binary, mc.seed);
        const double want = p.enumerate();
        ASSERT_TRUE(std::isfinite(want));
        load(p);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0);
        // Gaps far below the 1e-6 comparison tolerance, so stopping within the gap cannot explain
        // a mismatch.
        ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env_, ZLM_PARAM_EPAGAP, 1e-9);
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        const int st = ZLMgetstat(env_, lp_);
        EXPECT_TRUE(st == ZLMMIP_OPTIMAL || st == ZLMMIP_OPTIMAL_TOL) << st;
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        EXPECT_NEAR(z, want, 1e-6 * (1.0 + std::fabs(want)));
        // The point itself: integral, within bounds and rows, and its
        // objective recomputed with Q.
        const int n = p.n();
        std::vector<double> x(n);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        for (int j = 0; j < p.ni; ++j) EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << j;
        const lptest::lp_model_data data(env_, lp_);
        EXPECT_LE(data.row_violation(x), 1e-6);
        EXPECT_LE(data.bound_violation(x), 1e-6);
        // Recomputed from the generator's own data rather than the loaded problem, which also
        // exposes an error in loading Q or c.
        double f = 0.0;
        for (int i = 0; i < n; ++i) {
            f += p.c[i] * x[i];
            for (int j = 0; j < n; ++j) f += 0.5 * x[i] * p.q[i][j] * x[j];
        }
        EXPECT_NEAR(f, z, 1e-6 * (1.0 + std::fabs(z)));
    }
}

// The fixed problem of a solved MIQP (its integers fixed at the incumbent)
// stands for its base problem: the QP simplex solves that QP, not the
// continuous relaxation, and lands on the incumbent's objective.
TEST_F(miqp_test, FixedProblemSolvesAtTheIncumbent) {
    const miqp p(8, 2, 2, false, 5);
    const double want = p.enumerate();
    load(p);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0);
    ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 1e-9);
    ZLMsetdblparam(env_, ZLM_PARAM_EPAGAP, 1e-9);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    const int n = p.n();
    // Kept from before the change of problem type, as the reference for both solves below.
    std::vector<double> incumbent(n);
    ASSERT_EQ(ZLMgetx(env_, lp_, incumbent.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMchgprobtype(env_, lp_, ZLMPROB_FIXEDMIQP), 0);
    // Both methods solve the same fixed problem and must reach the enumerated optimum, with only
    // the continuous columns left to move.
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, method);
        ASSERT_EQ(ZLMqpopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        EXPECT_NEAR(z, want, 1e-6 * (1.0 + std::fabs(want)));
        std::vector<double> x(n);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        for (int j = 0; j < p.ni; ++j) {
            // Much tighter than the 1e-5 integrality tolerance above, because a fixed column has
            // no room to move.
            EXPECT_NEAR(x[j], incumbent[j], 1e-9) << j;
        }
    }
}

}  // namespace
