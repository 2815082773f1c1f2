// The column generator of one quadratic constraint's Q: column j of the
// factor's order, against the dense matrix of the constraint permuted in
// the test, from the both-triangle copy and from diagonal triplets, with
// a later duplicate of a pair standing over an earlier one.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::test {
namespace {

class QconstrColumn : public ::testing::Test {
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
    zlmenv* env_ = nullptr;
    cholesky_factor* f_ = nullptr;
};

TEST_F(QconstrColumn, ColumnsMatchTheDenseMatrixInFactorOrder) {
    std::mt19937 rng(31118);
    for (int trial = 0; trial < 20; ++trial) {
        const int n = 2 + trial % 9;    // variables
        const int cols = n + 5;         // problem columns, variables spread over them
        std::vector<std::int32_t> vars(cols);
        std::iota(vars.begin(), vars.end(), 0);
        std::shuffle(vars.begin(), vars.end(), rng);
        vars.resize(n);
        std::vector<std::int32_t> local(cols, -1);
        for (int t = 0; t < n; ++t) local[vars[t]] = t;
        // Grouped both-triangle entries in the order of vars; dense reference.
        const bool diagonal_only = trial % 4 == 3;
        std::vector<double> dense(static_cast<std::size_t>(n) * n, 0.0);
        std::vector<std::int32_t> fcol, frow;
        std::vector<double> fval;
        for (int t = 0; t < n; ++t)
            for (int s = 0; s < n; ++s) {
                if (diagonal_only ? s != t : (s != t && rng() % 3 != 0)) continue;
                const double v = s == t ? 1.0 + t : static_cast<double>(rng() % 7) - 3.0;
                dense[t * n + s] = v;
                fcol.push_back(vars[t]), frow.push_back(vars[s]), fval.push_back(v);
            }
        // Off-diagonal entries must come in pairs: symmetrise the reference
        // by mirroring each group's entries through the dense matrix.
        if (!diagonal_only) {
            fcol.clear(), frow.clear(), fval.clear();
            for (int t = 0; t < n; ++t)
                for (int s = 0; s < t; ++s) dense[t * n + s] = dense[s * n + t];
            for (int t = 0; t < n; ++t)
                for (int s = 0; s < n; ++s)
                    if (dense[t * n + s] != 0.0) fcol.push_back(vars[t]), frow.push_back(vars[s]), fval.push_back(dense[t * n + s]);
        }
        qconstr q{};
        qcp_init_derived(&q);
        q.var_count = n;
        q.vars = vars.data();
        if (diagonal_only) {
            // A later duplicate of a square stands over the earlier one.
            fcol.push_back(vars[n - 1]), frow.push_back(vars[n - 1]), fval.push_back(-9.0);
            dense[(n - 1) * n + (n - 1)] = -9.0;
            q.quad_count = static_cast<std::int64_t>(fcol.size());
            q.quad_col = fcol.data();
            q.quad_row = frow.data();
            q.quad_val = fval.data();
        } else {
            q.full_count = static_cast<std::int64_t>(fcol.size());
            q.full_col = fcol.data();
            q.full_row = frow.data();
            q.full_val = fval.data();
        }
        ASSERT_EQ(chol_create_factor(env_, &f_, n, n, 0, 1), 0);
        std::vector<std::int32_t> perm(n);
        std::iota(perm.begin(), perm.end(), 0);
        std::shuffle(perm.begin(), perm.end(), rng);
        for (int k = 0; k < n; ++k) f_->perm[k] = perm[k], f_->iperm[perm[k]] = k;
        chol_factor_ctx ctx{nullptr, f_, nullptr, 1.0, &q, local.data()};
        for (int j = 0; j < n; ++j) {
            std::vector<double> v(n, 0.0);
            chol_qconstr_column(&ctx, j, v.data(), clk_dummy_counter());
            for (int p = 0; p < n; ++p) EXPECT_EQ(v[p], dense[perm[j] * n + perm[p]]) << trial << " " << j << " " << p;
        }
        chol_free_factor(env_, &f_);
    }
}

}  // namespace
}  // namespace zelmo::test
