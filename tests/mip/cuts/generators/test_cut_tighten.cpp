// Strengthening of one <= row: the cases of each step, and on random
// integer rows that the strengthened row keeps exactly the integer points
// of the box that the original row keeps.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/generators/cut_tighten.hpp"
#include "mip/mip_fixture.hpp"

namespace zelmo::miptest {
namespace {

class CutTighten : public MipTest {};

// Calls visit at every integer point of the box [lb, ub], by an odometer
// over the columns; stops at a fatal failure.
template <class Visit>
void for_each_point(const std::vector<double>& lb, const std::vector<double>& ub, Visit visit) {
    std::vector<int> x(lb.begin(), lb.end());
    for (bool more = true; more && !::testing::Test::HasFatalFailure();) {
        visit(x);
        more = false;
        for (std::size_t k = 0; k < x.size() && !more; ++k) {
            if (x[k] < ub[k]) {
                ++x[k];
                more = true;
            } else {
                x[k] = static_cast<int>(lb[k]);
            }
        }
    }
}

constexpr double kInf = 1e20;

TEST_F(CutTighten, StepsOfTheStrengthening) {
    struct tcase {
        const char* what;
        std::string types;
        std::vector<double> lb, ub;
        std::vector<int> ind;
        std::vector<double> val;
        double rhs;
        int mode;
        int want_status;
        std::vector<int> want_ind;
        std::vector<double> want_val;
        double want_rhs;
    };
    const std::vector<tcase> cases = {
        {"mode 0 does nothing", "I", {0}, {10}, {0}, {3}, 7.5, 0, 0, {0}, {3}, 7.5},
        {"single integer term rounds the rhs", "I", {0}, {10}, {0}, {3}, 7.5, 1, 1, {0}, {3}, 6},
        {"quotient just below an integer stays", "I", {0}, {10}, {0}, {1}, 4.999995, 2, 0, {0}, {1}, 4.999995},
        {"fixed columns into the rhs, row then holds", "CI", {2, 1}, {2, 1}, {0, 1}, {1, 3}, 6, 2, 1, {}, {}, 0},
        {"fixed columns into the rhs, row then fails", "CI", {2, 1}, {2, 1}, {0, 1}, {1, 3}, 4, 2, 0, {}, {}, -1},
        {"fixed column leaves a longer row", "CCB", {0, 2, 0}, {3, 2, 1}, {0, 1, 2}, {1, 1, 4}, 7, 2, 2,
         {0, 2}, {1, 2}, 3},
        {"a row that always holds is cleared", "BB", {0, 0}, {1, 1}, {0, 1}, {2, 3}, 5, 2, 1, {}, {}, 0},
        {"continuous columns only", "CC", {0, 0}, {10, 10}, {0, 1}, {2, 3}, 4, 2, 0, {0, 1}, {2, 3}, 4},
        {"already canonical", "BBB", {0, 0, 0}, {1, 1, 1}, {0, 1, 2}, {2, 2, 2}, 2, 2, 0, {0, 1, 2}, {2, 2, 2}, 2},
        {"unbounded column skips the activity rules", "CB", {0, 0}, {kInf, 1}, {0, 1}, {1, 10}, 5, 2, 0, {0, 1},
         {1, 10}, 5},
        {"coefficient reduction", "CB", {0, 0}, {3, 1}, {0, 1}, {1, 4}, 5, 2, 2, {0, 1}, {1, 2}, 3},
        {"mode 1 leaves long rows alone", "CB", {0, 0}, {3, 1}, {0, 1}, {1, 10}, 5, 1, 0, {0, 1}, {1, 10}, 5},
        {"only the binary can satisfy the row", "CB", {0, 0}, {3, 1}, {0, 1}, {1, 10}, 5, 2, 2, {1}, {1}, 0},
        {"common step rounds the rhs", "II", {0, 0}, {5, 5}, {0, 1}, {4, 6}, 11, 2, 2, {0, 1}, {4, 6}, 10},
        {"mode 5 acts as mode 3", "I", {0}, {10}, {0}, {3}, 7.5, 5, 1, {0}, {3}, 6},
        {"mode 3 single term as mode 1", "I", {0}, {10}, {0}, {1}, 4.999995, 3, 0, {0}, {1}, 4.999995},
        {"mode 3 keeps continuous rows", "CC", {0, 0}, {10, 10}, {0, 1}, {2, 3}, 4, 3, 0, {0, 1}, {2, 3}, 4},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> ind = c.ind;
        std::vector<double> val = c.val;
        std::vector<int> comp(ind.size());
        for (std::size_t k = 0; k < comp.size(); ++k) comp[k] = 100 + ind[k];
        int n = static_cast<int>(ind.size());
        double rhs = c.rhs;
        int status = -1;
        const int rc = cut_tighten_row(raw_env(), c.types.data(), c.lb.data(), c.ub.data(), c.mode, &n, &rhs,
                                       ind.data(), val.data(), comp.data(), &status);
        EXPECT_EQ(rc, c.want_status);
        EXPECT_EQ(status, c.want_status);
        ASSERT_EQ(n, static_cast<int>(c.want_ind.size()));
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(ind[k], c.want_ind[k]) << k;
            EXPECT_EQ(comp[k], 100 + c.want_ind[k]) << k;  // companions move with their terms
            EXPECT_NEAR(val[k], c.want_val[k], 1e-12) << k;
        }
        EXPECT_NEAR(rhs, c.want_rhs, 1e-12);
    }
}

// The multiplier roundings on rows the passes leave alone: the status
// tells that the rounding made the change, the rows are those the
// rounding rules give.
TEST_F(CutTighten, MultiplierRoundingInModesThreeAndFour) {
    struct tcase {
        const char* what;
        std::string types;
        std::vector<double> ub;
        std::vector<double> val;
        double rhs;
        std::vector<int> want_ind;
        std::vector<double> want_val;
        double want_rhs;
    };
    const std::vector<tcase> cases = {
        {"integral rounding with multiplier 2", "BBBB", {1, 1, 1, 1}, {2.5, 3.5, 0.5, 1.75}, 4.25, {0, 1, 2, 3},
         {5, 7, 1, 3}, 8},
        {"integral rounding drops a term", "BBB", {1, 1, 1}, {1.5, 3, 1}, 1, {0, 1}, {1, 1}, 0},
        {"integral rounding of quarters", "BBB", {1, 1, 1}, {2.25, 2.75, 1.25}, 1.25, {0, 1}, {1, 1}, 0},
        {"half rounding", "BBBB", {1, 1, 1, 1}, {3, 1.75, 1.75, 2.5}, 1.5, {0, 1, 2, 3}, {1, 0.5, 0.5, 0.5}, 0},
    };
    for (int mode : {2, 3, 4}) {
        for (const tcase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(mode));
            const int n0 = static_cast<int>(c.val.size());
            std::vector<double> lb(n0, 0.0), val = c.val;
            std::vector<int> ind(n0), comp(n0);
            for (int k = 0; k < n0; ++k) {
                ind[k] = k;
                comp[k] = 100 + k;
            }
            int n = n0, status = -1;
            double rhs = c.rhs;
            cut_tighten_row(raw_env(), c.types.data(), lb.data(), c.ub.data(), mode, &n, &rhs, ind.data(),
                            val.data(), comp.data(), &status);
            if (mode == 2) {
                // Without the rounding the passes find nothing on these rows.
                EXPECT_EQ(status, 0);
                continue;
            }
            EXPECT_EQ(status, 3);
            ASSERT_EQ(n, static_cast<int>(c.want_ind.size()));
            for (int k = 0; k < n; ++k) {
                EXPECT_EQ(ind[k], c.want_ind[k]) << k;
                EXPECT_EQ(comp[k], 100 + ind[k]) << k;
                EXPECT_NEAR(val[k], c.want_val[k], 1e-12) << k;
            }
            EXPECT_NEAR(rhs, c.want_rhs, 1e-12);
        }
    }
}

// Mode 4 with a companion array: the sub-MIP step rewrites the row
// (status 4), the companions stay with their terms through every removal,
// and the row holds at every 0/1 point that satisfies the original.
TEST_F(CutTighten, SubmipStepKeepsCompanionsWithTheirTerms) {
    const std::string types = "BBBBB";
    const std::vector<double> lb(5, 0.0), ub(5, 1.0), val0 = {5.5, -5.5, 4.5, -3, -0.5};
    const double rhs0 = -1;
    std::vector<int> ind = {0, 1, 2, 3, 4}, comp = {100, 101, 102, 103, 104};
    std::vector<double> val = val0;
    int n = 5, status = -1;
    double rhs = rhs0;
    cut_tighten_row(raw_env(), types.data(), lb.data(), ub.data(), 4, &n, &rhs, ind.data(), val.data(), comp.data(),
                    &status);
    EXPECT_EQ(status, 4);
    for (int k = 0; k < n; ++k) EXPECT_EQ(comp[k], 100 + ind[k]) << k;
    for (int m = 0; m < 32; ++m) {
        double a0 = 0, a1 = 0;
        for (int k = 0; k < 5; ++k) a0 += val0[k] * ((m >> k) & 1);
        for (int k = 0; k < n; ++k) a1 += val[k] * ((m >> ind[k]) & 1);
        if (a0 <= rhs0 + 1e-9) {
            EXPECT_LE(a1, rhs + 1e-9) << m;
        }
    }
    // Mode 3 on the same row stops short of the sub-MIP step.
    std::vector<int> ind3 = {0, 1, 2, 3, 4};
    std::vector<double> val3 = val0;
    int n3 = 5;
    double rhs3 = rhs0;
    cut_tighten_row(raw_env(), types.data(), lb.data(), ub.data(), 3, &n3, &rhs3, ind3.data(), val3.data(), nullptr,
                    &status);
    EXPECT_LT(status, 4);
}

// Child problems that end without a bound: the source row holds nowhere
// in the box, or holds only with a binary at 0 so that fixing it at 1
// leaves the child infeasible. Such a child's "no bound" marker (1e75 in
// size) must never become a rhs or a coefficient: a row without a bound
// comes back as it went in, and a binary that cannot be 1 keeps its
// coefficient while the other steps go on. Directly and through mode 4,
// the row returned is finite, its companions stay with their terms, and it
// holds at every point of the box the source row holds at.
TEST_F(CutTighten, SubmipStepIgnoresAChildWithoutBound) {
    struct tcase {
        const char* what;
        std::vector<double> val;
        double rhs;
        bool unchanged;
    };
    const std::vector<tcase> cases = {
        {"the row holds nowhere in the box", {3, 2, 4}, -1, true},
        {"the first binary cannot be 1", {5, 2, 3}, 4, false},
        {"a later binary cannot be 1", {2, 3, 7}, 5, false},
    };
    const std::string types = "BBB";
    const std::vector<double> lb(3, 0.0), ub(3, 1.0);
    for (const tcase& c : cases) {
        for (int mode : {-1, 4}) {  // -1: cut_submip_tighten itself
            SCOPED_TRACE(std::string(c.what) + (mode < 0 ? ", direct" : ", mode 4"));
            std::vector<int> ind = {0, 1, 2}, comp = {10, 11, 12};
            std::vector<double> val = c.val;
            int n = 3, changes = -1;
            double rhs = c.rhs;
            if (mode < 0) {
                ASSERT_EQ(cut_submip_tighten(raw_env(), types.data(), lb.data(), ub.data(), &n, &rhs, c.rhs,
                                             ind.data(), val.data(), 3, ind.data(), c.val.data(), comp.data(),
                                             &changes),
                          0);
                if (c.unchanged) {
                    EXPECT_EQ(changes, 0);
                    EXPECT_EQ(n, 3);
                    EXPECT_EQ(rhs, c.rhs);
                    EXPECT_EQ(val, c.val);
                }
            } else {
                cut_tighten_row(raw_env(), types.data(), lb.data(), ub.data(), mode, &n, &rhs, ind.data(),
                                val.data(), comp.data(), &changes);
            }
            ASSERT_LT(std::fabs(rhs), 1e20);
            for (int k = 0; k < n; ++k) {
                ASSERT_LT(std::fabs(val[k]), 1e20) << k;
                EXPECT_EQ(comp[k], 10 + ind[k]) << k;
            }
            for (int m = 0; m < 8; ++m) {
                double a0 = 0, a1 = 0;
                for (int k = 0; k < 3; ++k) a0 += c.val[k] * ((m >> k) & 1);
                for (int k = 0; k < n; ++k) a1 += val[k] * ((m >> ind[k]) & 1);
                if (a0 <= c.rhs + 1e-9) {
                    EXPECT_LE(a1, rhs + 1e-9) << m;
                }
            }
        }
    }
}

TEST_F(CutTighten, SwitchedOffByItsParameter) {
    ASSERT_EQ(param_set_int(raw_env(), 2084, 0), 0);
    const char types[] = "I";
    const double lb[] = {0}, ub[] = {10};
    int ind[] = {0}, n = 1, status = -1;
    double val[] = {3}, rhs = 7.5;
    EXPECT_EQ(cut_tighten_row(raw_env(), types, lb, ub, 2, &n, &rhs, ind, val, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rhs, 7.5);
}

// Rows of two to four terms with small integer coefficients over binaries
// and integers in [0, 3] (and a fixed column now and then): every integer
// point of the box satisfies the strengthened row exactly when it
// satisfies the original one.
TEST_F(CutTighten, KeepsTheIntegerPointsOfRandomRows) {
    std::mt19937 gen(42);
    std::uniform_int_distribution<int> coef(-6, 6), len(2, 4), kind(0, 2), rhs_d(-4, 12);
    int changed = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const int n0 = len(gen);
        std::string types;
        std::vector<double> lb, ub, val;
        std::vector<int> ind;
        for (int k = 0; k < n0; ++k) {
            const int kd = kind(gen);
            types += kd == 0 ? 'B' : 'I';
            lb.push_back(kd == 2 ? 1 : 0);
            ub.push_back(kd == 0 ? 1 : kd == 1 ? 3 : 1);  // kind 2: fixed at 1
            int a = coef(gen);
            if (a == 0) a = 1;
            val.push_back(a);
            ind.push_back(k);
        }
        const double rhs0 = rhs_d(gen);
        std::vector<int> ind2 = ind;
        std::vector<double> val2 = val;
        int n = n0, status = 0;
        double rhs = rhs0;
        cut_tighten_row(raw_env(), types.data(), lb.data(), ub.data(), 2, &n, &rhs, ind2.data(), val2.data(),
                        nullptr, &status);
        if (status != 0) ++changed;
        for_each_point(lb, ub, [&](const std::vector<int>& x) {
            double a0 = 0, a1 = 0;
            for (int k = 0; k < n0; ++k) a0 += val[k] * x[k];
            for (int k = 0; k < n; ++k) a1 += val2[k] * x[ind2[k]];
            const bool keep0 = a0 <= rhs0 + 1e-9, keep1 = a1 <= rhs + 1e-9;
            ASSERT_EQ(keep0, keep1) << "trial " << trial << " status " << status;
        });
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(changed, 500);  // the table above is not all no-ops
}

// Random rows with halves among their coefficients over binaries and
// integers (some fixed, some with negative bounds): every integer point
// that satisfies the row satisfies the row of cut_tighten_row in modes 1 to
// 4 and the binary knapsack row of krow_build (read through its complement
// flags, on any values of the other columns).
TEST_F(CutTighten, ValidAtEveryIntegerPointOfRandomRows) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> coef(-12, 12), len(2, 5), kind(0, 4), rhs_d(-6, 16);
    int changed[5] = {0, 0, 0, 0, 0}, rounded = 0, krows = 0, by_submip = 0;
    std::vector<double> acc(5, 0.0);
    for (int trial = 0; trial < 2500; ++trial) {
        const int n0 = len(gen);
        std::string types;
        std::vector<double> lb, ub, val;
        std::vector<int> ind;
        for (int k = 0; k < n0; ++k) {
            const int kd = kind(gen);
            types += kd <= 2 ? 'B' : 'I';
            lb.push_back(kd == 2 ? 1 : kd == 4 ? -1 : 0);
            ub.push_back(kd <= 2 ? 1 : 2);
            int a = coef(gen);
            if (a == 0) a = 2;
            // Halves only on binaries, so that some rows have no step.
            val.push_back(kd <= 1 ? a / 2.0 : a);
            ind.push_back(k);
        }
        const double rhs0 = rhs_d(gen) / 2.0;
        struct out_row {
            int n;
            double rhs;
            std::vector<int> ind, comp;
            std::vector<double> val;
        };
        std::vector<out_row> outs;
        for (int mode = 1; mode <= 4; ++mode) {
            out_row o{n0, rhs0, ind, std::vector<int>(n0, 0), val};
            int status = 0;
            cut_tighten_row(raw_env(), types.data(), lb.data(), ub.data(), mode, &o.n, &o.rhs, o.ind.data(),
                            o.val.data(), nullptr, &status);
            if (status != 0) ++changed[mode];
            if (status == 3) ++rounded;
            if (status == 4) ++by_submip;
            outs.push_back(o);
        }
        out_row k{0, 0, std::vector<int>(n0), std::vector<int>(n0), std::vector<double>(n0)};
        krow_build(raw_env(), nullptr, types.data(), lb.data(), ub.data(), n0, rhs0, n0, ind.data(), val.data(),
                   trial % 2, trial % 3 == 0, 3, acc.data(), &k.n, k.ind.data(), k.val.data(), k.comp.data(),
                   &k.rhs, nullptr);
        for (double a : acc) ASSERT_EQ(a, 0.0);  // the accumulator is left zero
        if (k.n > 0) ++krows;
        for_each_point(lb, ub, [&](const std::vector<int>& x) {
            double a0 = 0;
            for (int q = 0; q < n0; ++q) a0 += val[q] * x[q];
            const double s = trial % 2 ? -1.0 : 1.0;  // krow_build's direction
            if (a0 <= rhs0 + 1e-9) {
                for (int mode = 1; mode <= 4; ++mode) {
                    const out_row& o = outs[mode - 1];
                    double a1 = 0;
                    for (int q = 0; q < o.n; ++q) a1 += o.val[q] * x[o.ind[q]];
                    ASSERT_LE(a1, o.rhs + 1e-9) << "trial " << trial << " mode " << mode;
                }
            }
            if (s * a0 <= s * rhs0 + 1e-9 && k.n > 0) {
                double a1 = 0;
                for (int q = 0; q < k.n; ++q) {
                    ASSERT_EQ(types[k.ind[q]], 'B');
                    ASSERT_GT(k.val[q], 0.0);
                    a1 += k.val[q] * (k.comp[q] ? 1 - x[k.ind[q]] : x[k.ind[q]]);
                }
                ASSERT_LE(a1, k.rhs + 1e-9) << "trial " << trial << " knapsack row";
            }
        });
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(changed[1], 100);
    EXPECT_GT(changed[2], changed[1]);
    EXPECT_GT(rounded, 50);  // the multiplier rounding is exercised
    EXPECT_GT(by_submip, 50);  // and the sub-MIP step
    EXPECT_GT(krows, 300);
}

}  // namespace
}  // namespace zelmo::miptest
