// Condition numbers of the basis: the exact value against a dense inverse
// of small bases, the all-logical basis, the missing factor, the stop by a
// terminate request, the estimate's model-assistance findings, and the
// sampled MIP statistics with their classes and attention level.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/quality/quality.hpp"
#include "env/datacheck.hpp"
#include "env/env.hpp"
#include "env/model_analysis.hpp"
#include "mip/pool/progress.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "zelmo/zelmo.h"

namespace {

// The handle is the caller's vector<int>; each finding appends its code, so both the order and the
// number of findings can be checked.
int collect_code(ZLMCENVptr, const zlmdatawarning* w, void* handle) {
    static_cast<std::vector<int>*>(handle)->push_back(w->code);
    return 0;
}

class QualityCondition : public ::testing::Test {
protected:
    // Scaling is switched off because dense_kappa builds B from the columns ZLMgetcols returns; a
    // scaled basis would have another condition number, and the comparison would fail.
    void SetUp() override {
        int st = -1;
        env_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
        ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
        lp_ = ZLMcreateprob(env_, &st, "q");
        ASSERT_EQ(st, 0);
    }
    // The problem goes first, while the environment it was created in is still open.
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    zelmo::zlmenv* env() const { return reinterpret_cast<zelmo::zlmenv*>(env_); }
    zelmo::zlmlp* lp() const { return reinterpret_cast<zelmo::zlmlp*>(lp_); }

    // Rows given row by row (dense), all 'E' with the given right-hand side,
    // columns in [lb, ub] with cost c.
    void load(int m, int n, const std::vector<double>& a, const std::vector<double>& rhs, const std::vector<double>& c,
              double lb, double ub, const char* senses) {
        std::vector<double> l(n, lb), u(n, ub);
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, c.data(), l.data(), u.data(), nullptr, nullptr), 0);
        std::vector<int> beg, ind;
        std::vector<double> val;
        for (int i = 0; i < m; ++i) {
            // Only the start of each row is stored; the end of the last one comes from the nonzero
            // count passed below. The rows {2,1,0}, {1,3,1}, {0,1,4} give beg = 0, 2, 5 and 7
            // nonzeros.
            beg.push_back(static_cast<int>(ind.size()));
            for (int j = 0; j < n; ++j)
                if (a[i * n + j] != 0.0) {
                    ind.push_back(j);
                    val.push_back(a[i * n + j]);
                }
        }
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, m, static_cast<int>(val.size()), rhs.data(), senses, beg.data(), ind.data(),
                             val.data(), nullptr, nullptr),
                  0);
        // The condition functions need the factor of a solved basis, so each test calls load
        // before it asks for a value.
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    }

    // ||B|| ||B^-1|| of the optimal basis, from the basis head and a dense
    // Gauss-Jordan inverse.
    double dense_kappa() {
        const int m = ZLMgetnumrows(env_, lp_), n = ZLMgetnumcols(env_, lp_);
        std::vector<int> head(m);
        EXPECT_EQ(ZLMgetbhead(env_, lp_, head.data(), nullptr), 0);
        std::vector<double> b(static_cast<std::size_t>(m) * m, 0.0);  // b[r * m + p]
        for (int p = 0; p < m; ++p) {
            // A negative head entry names the logical of row -head - 1, so -1 is row 0 and -3 is
            // row 2. Its column is entered as +1 whatever its sign in the solver: negating a
            // column of B only negates a row of the inverse, and neither norm changes.
            if (head[p] < 0) {
                b[(-head[p] - 1) * m + p] = 1.0;
                continue;
            }
            int nz = 0, beg = 0, surplus = 0;
            std::vector<int> ind(m);
            std::vector<double> val(m);
            // One column is fetched at a time, and room for m entries is enough because a column
            // has at most one per row.
            EXPECT_EQ(ZLMgetcols(env_, lp_, &nz, &beg, ind.data(), val.data(), m, &surplus, head[p], head[p]), 0);
            for (int k = 0; k < nz; ++k) b[ind[k] * m + p] = val[k];
        }
        (void)n;
        // The norm is the largest absolute row sum: {1, 1; 1, 3} gives 4 and its inverse {1.5,
        // -0.5; -0.5, 0.5} gives 2, so the condition number is 8.
        auto norm = [m](const std::vector<double>& a) {
            double worst = 0;
            for (int r = 0; r < m; ++r) {
                double s = 0;
                for (int c = 0; c < m; ++c) s += std::fabs(a[r * m + c]);
                worst = std::max(worst, s);
            }
            return worst;
        };
        // Taken before the elimination, which turns b into the identity.
        const double nb = norm(b);
        std::vector<double> inv(static_cast<std::size_t>(m) * m, 0.0);
        for (int r = 0; r < m; ++r) inv[r * m + r] = 1.0;
        for (int c = 0; c < m; ++c) {
            // The largest entry on or below the diagonal becomes the pivot. Basis positions need
            // not follow row order, so the diagonal entry may be 0 even in a regular basis.
            int piv = c;
            for (int r = c + 1; r < m; ++r)
                if (std::fabs(b[r * m + c]) > std::fabs(b[piv * m + c])) piv = r;
            for (int k = 0; k < m; ++k) {
                std::swap(b[c * m + k], b[piv * m + k]);
                std::swap(inv[c * m + k], inv[piv * m + k]);
            }
            // The pivot is copied first, since the loop overwrites it with 1 at k = c; f below is
            // kept for the same reason.
            const double d = b[c * m + c];
            for (int k = 0; k < m; ++k) {
                b[c * m + k] /= d;
                inv[c * m + k] /= d;
            }
            for (int r = 0; r < m; ++r) {
                if (r == c || b[r * m + c] == 0.0) continue;
                const double f = b[r * m + c];
                for (int k = 0; k < m; ++k) {
                    b[r * m + k] -= f * b[c * m + k];
                    inv[r * m + k] -= f * inv[c * m + k];
                }
            }
        }
        return nb * norm(inv);
    }

    // Runs the step that ends an optimize call on the basis already there, without solving again,
    // and returns the codes it reported. The data check parameter stays at 2 afterwards.
    std::vector<int> kappa_findings() {
        std::vector<int> codes;
        zelmo::zlmenv* e = env();
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 2), 0);
        // The whole slot is copied and put back before returning, because the installed handle
        // points at the local vector.
        const zelmo::cb_slot saved = e->callbacks->analysis;
        zelmo::lim_set_analysis_callback(e, reinterpret_cast<zelmo::cb_any_fn>(&collect_code), &codes);
        EXPECT_EQ(zelmo::api_optimize_leave(e, lp()), 0);
        e->callbacks->analysis = saved;
        return codes;
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

// Nothing has been solved here. Resetting v to 0 between the calls shows that the second one
// writes its own -1.
TEST_F(QualityCondition, NoFactorGives1258AndMinusOne) {
    double v = 0;
    EXPECT_EQ(zelmo::qual_get_kappa(env(), lp(), &v), ZLMERR_NO_LU_FACTOR);
    EXPECT_EQ(v, -1.0);
    v = 0;
    EXPECT_EQ(zelmo::qual_exact_kappa(env(), lp(), &v), ZLMERR_NO_LU_FACTOR);
    EXPECT_EQ(v, -1.0);
}

TEST_F(QualityCondition, AllLogicalBasisHasConditionOne) {
    // min x0 + x1 with x0 + x1 <= 1, 2 x0 - x1 <= 3: the slacks are basic.
    load(2, 2, {1, 1, 2, -1}, {1, 3}, {1, 1}, 0, 10, "LL");
    double exact = 0, kappa = 0;
    ASSERT_EQ(ZLMgetdblquality(env_, lp_, &exact, ZLM_EXACT_KAPPA), 0);
    EXPECT_EQ(exact, 1.0);
    ASSERT_EQ(ZLMgetdblquality(env_, lp_, &kappa, ZLM_KAPPA), 0);
    EXPECT_DOUBLE_EQ(kappa, 1.0);
}

TEST_F(QualityCondition, ExactValueMatchesADenseInverse) {
    struct basis_case {
        const char* what;
        int m, n;
        std::vector<double> a, rhs, c;
        const char* senses;
    };
    // The first basis has determinant 1e-6 and a condition number near 4e6. The last has the
    // solution (1, -2, 4), which is why the bounds passed to load reach below zero.
    const basis_case cases[] = {
        {"two structurals", 2, 2, {1, 1, 1, 1 + 1e-6}, {2, 2 + 1e-6}, {1, 1}, "EE"},
        {"mixed basis", 3, 3, {2, 1, 0, 1, 3, 1, 0, 1, 4}, {3, 5, 5}, {-1, -1, -1}, "LLL"},
        {"dense three", 3, 3, {4, -2, 1, 3, 6, -4, 2, 1, 8}, {12, -25, 32}, {0, 0, 0}, "EEE"},
    };
    for (const basis_case& c : cases) {
        SCOPED_TRACE(c.what);
        // load adds columns and rows to lp_, so each case needs an empty problem.
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "q");
        load(c.m, c.n, c.a, c.rhs, c.c, -100, 100, c.senses);
        double exact = 0, kappa = 0;
        ASSERT_EQ(ZLMgetdblquality(env_, lp_, &exact, ZLM_EXACT_KAPPA), 0);
        const double want = dense_kappa();
        // The tolerance is relative, as the values differ by orders of magnitude between cases.
        EXPECT_NEAR(exact, want, 1e-8 * want);
        ASSERT_EQ(ZLMgetdblquality(env_, lp_, &kappa, ZLM_KAPPA), 0);
        // The estimate may fall short of the exact value but exceed it only by rounding. No
        // condition number is below 1, the norm of the identity.
        EXPECT_LE(kappa, exact * (1 + 1e-9));
        EXPECT_GE(kappa, 1.0);
    }
}

TEST_F(QualityCondition, TerminateRequestStopsTheExactValue) {
    load(3, 3, {2, 1, 0, 1, 3, 1, 0, 1, 4}, {3, 5, 5}, {-1, -1, -1}, -100, 100, "LLL");
    // Set only after load, which has to reach optimality undisturbed.
    volatile int stop = 1;
    ASSERT_EQ(ZLMsetterminate(env_, &stop), 0);
    double exact = 0;
    EXPECT_EQ(zelmo::qual_exact_kappa(env(), lp(), &exact), ZLMERR_TILIM_CONDITION_NO);
    EXPECT_EQ(exact, -1.0);
    // The environment holds the address of a local variable, so it is withdrawn before the test
    // ends. The repeated call then shows that the interrupted one left the factor usable.
    ASSERT_EQ(ZLMsetterminate(env_, nullptr), 0);
    EXPECT_EQ(zelmo::qual_exact_kappa(env(), lp(), &exact), 0);
    EXPECT_GE(exact, 1.0);
}

TEST_F(QualityCondition, IllConditionedBasisIsReported) {
    const double eps = 1e-9;
    load(2, 2, {1, 1, 1, 1 + eps}, {2, 2 + eps}, {1, 1}, 0, 10, "EE");
    double kappa = 0;
    ASSERT_EQ(zelmo::qual_get_kappa(env(), lp(), &kappa), 0);
    EXPECT_GT(kappa, 1e8);
    // The exact value is about 4 / eps = 4e9, which falls in the 1033 band. The code is derived
    // from the estimate itself, and comparing whole vectors also demands a single finding.
    const int expected = kappa > 1e14 ? 1035 : kappa > 1e10 ? 1034 : 1033;
    EXPECT_EQ(kappa_findings(), std::vector<int>{expected}) << kappa;
}

TEST_F(QualityCondition, WellConditionedBasisHasNoFindings) {
    // Both rows are tight at (3, 1), so the basis is {1, 1; 1, 3} with condition number 8, far
    // below the reporting level.
    load(2, 2, {1, 1, 1, 3}, {4, 6}, {-1, -2}, 0, 10, "LL");
    double kappa = 0;
    ASSERT_EQ(zelmo::qual_get_kappa(env(), lp(), &kappa), 0);
    EXPECT_GE(kappa, 1.0);
    EXPECT_LT(kappa, 100.0);
    EXPECT_TRUE(kappa_findings().empty());
}

TEST(QualityKappaClasses, BoundariesBelongToTheHigherClass) {
    struct class_case {
        double kappa;
        int cls;
    };
    // The classes start at 1e7, 1e10 and 1e14, each limit included: 9.99e6 is still class 0 and
    // 1e7 is class 1.
    const class_case cases[] = {{1e6, 0}, {9.99e6, 0}, {1e7, 1}, {1e8, 1}, {1e10, 2}, {1e12, 2}, {1e14, 3}, {1e15, 3}};
    for (const class_case& c : cases) EXPECT_EQ(zelmo::mipprog_kappa_classify(c.kappa), c.cls) << c.kappa;
}

}  // namespace
