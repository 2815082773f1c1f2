// The column generator of one quadratic constraint's Q: column j of the
// factor's order, against the dense matrix of the constraint permuted in
// the test, from the both-triangle copy and from diagonal triplets, with
// a later duplicate of a pair standing over an earlier one.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <cmath>
#include <vector>

#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::test {
namespace {

// Checks chol_qconstr_column and chol_cone_normal_column by building random sparse input beside a
// dense reference and comparing column by column in the factor's order. A trial creates a factor,
// writes a permutation and its inverse into it, lends the generator raw pointers into local
// vectors, and frees the factor again. Both tests share the environment and the factor slot f_ of
// this fixture. TearDown frees the factor before it closes the environment, because the release
// takes the environment, and so it also covers a trial that an ASSERT left early.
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
        // n runs from 2 to 10 and the problem has five columns more than the constraint uses, so a
        // problem column index and a local position are different numbers in general and mixing
        // them up shows.
        const int n = 2 + trial % 9;    // variables
        const int cols = n + 5;         // problem columns, variables spread over them
        std::vector<std::int32_t> vars(cols);
        std::iota(vars.begin(), vars.end(), 0);
        std::shuffle(vars.begin(), vars.end(), rng);
        vars.resize(n);
        // Inverse of vars: with vars = {6, 2, 4}, local[6] is 0, local[2] is 1, local[4] is 2, and
        // the columns outside the constraint stay at -1.
        std::vector<std::int32_t> local(cols, -1);
        for (int t = 0; t < n; ++t) local[vars[t]] = t;
        // Grouped both-triangle entries in the order of vars; dense reference.
        const bool diagonal_only = trial % 4 == 3;
        std::vector<double> dense(static_cast<std::size_t>(n) * n, 0.0);
        std::vector<std::int32_t> fcol, frow;
        std::vector<double> fval;
        for (int t = 0; t < n; ++t)
            for (int s = 0; s < n; ++s) {
                // Diagonal trials keep only the squares; the others keep the square and about a
                // third of the off-diagonal pairs.
                if (diagonal_only ? s != t : (s != t && rng() % 3 != 0)) continue;
                // The values are small integers, which doubles hold exactly, so the final
                // comparison can ask for equality. An off-diagonal draw may be 0.
                const double v = s == t ? 1.0 + t : static_cast<double>(rng() % 7) - 3.0;
                dense[t * n + s] = v;
                fcol.push_back(vars[t]), frow.push_back(vars[s]), fval.push_back(v);
            }
        // Off-diagonal entries must come in pairs: symmetrise the reference
        // by mirroring each group's entries through the dense matrix.
        if (!diagonal_only) {
            // The first draw treats (t, s) and (s, t) independently, so its lists are dropped and
            // rebuilt once the upper half has been copied to the lower. If (0, 1) drew 2 and (1,
            // 0) drew -1, both end as 2.
            fcol.clear(), frow.clear(), fval.clear();
            for (int t = 0; t < n; ++t)
                for (int s = 0; s < t; ++s) dense[t * n + s] = dense[s * n + t];
            // Zeros are left out of the rebuilt lists, but the diagonal value 1 + t is never zero,
            // so every variable keeps at least one entry and therefore a run of its own.
            for (int t = 0; t < n; ++t)
                for (int s = 0; s < n; ++s)
                    if (dense[t * n + s] != 0.0) fcol.push_back(vars[t]), frow.push_back(vars[s]), fval.push_back(dense[t * n + s]);
        }
        qconstr q{};
        // Runs before the fields are assigned, so that nothing it sets can replace the pointers
        // stored below.
        qcp_init_derived(&q);
        q.var_count = n;
        q.vars = vars.data();
        if (diagonal_only) {
            // A later duplicate of a square stands over the earlier one.
            fcol.push_back(vars[n - 1]), frow.push_back(vars[n - 1]), fval.push_back(-9.0);
            // The reference is replaced, not added to: for n = 5 the last square was 5 and the
            // expected value is now -9, not -4.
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
        // Run starts of the grouping array, one run per variable.
        const std::vector<std::int32_t>& group = fcol;
        // A run starts where the grouping column changes. In a diagonal trial with n = 5 there are
        // six entries, the starts are 0 to 4, and the closing 6 gives the last run both copies of
        // the repeated square.
        std::vector<std::int64_t> first;
        for (std::size_t m = 0; m < group.size(); ++m)
            if (m == 0 || group[m] != group[m - 1]) first.push_back(static_cast<std::int64_t>(m));
        // Run t belongs to vars[t] only if no variable is missing or split over two runs, so the
        // count is checked before the end mark is appended.
        ASSERT_EQ(first.size(), static_cast<std::size_t>(n));
        first.push_back(static_cast<std::int64_t>(group.size()));
        q.var_first = first.data();
        ASSERT_EQ(chol_create_factor(env_, &f_, n, n, 0, 1), 0);
        std::vector<std::int32_t> perm(n);
        std::iota(perm.begin(), perm.end(), 0);
        std::shuffle(perm.begin(), perm.end(), rng);
        // perm leads from a factor position to a local variable and iperm back; the two must stay
        // inverse to each other.
        for (int k = 0; k < n; ++k) f_->perm[k] = perm[k], f_->iperm[perm[k]] = k;
        chol_factor_ctx ctx{nullptr, f_, nullptr, 1.0, &q, local.data()};
        for (int j = 0; j < n; ++j) {
            // Starts at zero, so a position the generator does not write is compared as a
            // structural zero.
            std::vector<double> v(n, 0.0);
            chol_qconstr_column(&ctx, j, v.data(), clk_dummy_counter());
            // The whole column is compared, including the positions above the diagonal, unlike in
            // the cone test below.
            for (int p = 0; p < n; ++p) EXPECT_EQ(v[p], dense[perm[j] * n + perm[p]]) << trial << " " << j << " " << p;
        }
        chol_free_factor(env_, &f_);
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// A random cone-barrier matrix: rows, ordinary columns, one cone (head and
// two members), dense columns split off as border rows, a kept-apart
// column, rank-one vectors; the generator's columns against the dense M.
class ConeNormalColumn : public QconstrColumn {};

// One shape of the matrix: q columns are split off and become border rows, so the factor has rows
// + q columns. mapped selects a shuffled order and the other split kind, and rank_one adds the two
// extra vectors.
struct cone_case {
    int rows, cols, q;
    bool mapped;
    bool rank_one;
};

TEST_F(ConeNormalColumn, ColumnsMatchTheDenseMatrixInBothModes) {
    std::mt19937 rng(155118);
    const std::vector<cone_case> cases = {{6, 9, 0, false, true}, {7, 10, 2, false, true}, {8, 11, 2, true, true},
                                          {5, 8, 0, true, false}, {9, 12, 1, false, false}};
    for (const cone_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + (c.mapped ? " mapped" : " direct") + " q " + std::to_string(c.q));
        for (int trial = 0; trial < 6; ++trial) {
            const int m = c.rows, nc = c.cols, q = c.q, n = m + q;
            // Columns: rows ascending, a few entries each.
            std::vector<std::int64_t> beg(nc + 1, 0), end(nc);
            std::vector<std::int32_t> ind;
            std::vector<double> val;
            for (int k = 0; k < nc; ++k) {
                beg[k] = static_cast<std::int64_t>(ind.size());
                // A column may end up empty, which leaves beg[k] equal to end[k].
                for (int i = 0; i < m; ++i)
                    if (rng() % 3 == 0 || (i == k % m && rng() % 2 == 0)) {
                        ind.push_back(i);
                        // The values lie between -3.5 and 4.5 in steps of one and are never zero,
                        // so a stored entry always contributes.
                        val.push_back(static_cast<double>(rng() % 9) - 4.0 + 0.5);
                    }
                end[k] = static_cast<std::int64_t>(ind.size());
            }
            beg[nc] = static_cast<std::int64_t>(ind.size());
            std::string sense(m, 'L');
            for (int i = 0; i < m; ++i)
                if (rng() % 3 == 0) sense[i] = 'E';
            // The first nc entries belong to the columns and the last m to the rows. All are
            // positive, which the square root taken for the border rows needs.
            std::vector<double> theta(nc + m);
            for (double& t : theta) t = 0.25 + static_cast<double>(rng() % 8);
            // The cone: head 0 with members 1 and 2.
            std::vector<std::int32_t> marker(nc, 0);
            marker[0] = marker[1] = marker[2] = -1;
            std::vector<double> weight(nc, 0.0);
            // One weight, stored at the head, serves the whole cone; the members keep 0 in their
            // own slots.
            weight[0] = 1.5;
            // Split columns: the last q; one more kept apart.
            std::vector<std::int32_t> mark(nc, 0), split_list;
            // Split columns are taken from the back: nc = 10 and q = 2 give the list {9, 8}. No
            // case has few enough columns for them to meet the cone in 0 to 2 or the column 3
            // marked next.
            for (int t = 0; t < q; ++t) mark[nc - 1 - t] = 1, split_list.push_back(nc - 1 - t);
            mark[3] = 2;
            // Row copy.
            std::vector<std::int64_t> rowbeg(m + 1, 0), pos;
            std::vector<std::int32_t> colind;
            // Each row lists its columns in ascending order, and pos points back into val, so the
            // row copy stores no values of its own.
            for (int i = 0; i < m; ++i) {
                rowbeg[i] = static_cast<std::int64_t>(colind.size());
                for (int k = 0; k < nc; ++k)
                    for (std::int64_t x = beg[k]; x < end[k]; ++x)
                        if (ind[x] == i) colind.push_back(k), pos.push_back(x);
            }
            rowbeg[m] = static_cast<std::int64_t>(colind.size());
            // Rank-one vectors: one contiguous, one with gaps.
            bar_rank_one r1{};
            std::vector<std::int64_t> vbeg, rbeg(m + 1, 0);
            std::vector<std::int32_t> vrow, rvec;
            std::vector<double> vval;
            if (c.rank_one) {
                vbeg = {0};
                // The first vector covers rows 1 to 3 with 0.5, 1 and 1.5. The second covers the
                // even rows and stores an explicit 0 at row 4, since 1 - 0.25 * 4 = 0.
                for (int i = 1; i < std::min(m, 4); ++i) vrow.push_back(i), vval.push_back(0.5 * i);
                vbeg.push_back(static_cast<std::int64_t>(vrow.size()));
                for (int i = 0; i < m; i += 2) vrow.push_back(i), vval.push_back(1.0 - 0.25 * i);
                vbeg.push_back(static_cast<std::int64_t>(vrow.size()));
                // Row-wise index of the same vectors: row 2 lies in both and lists {0, 1}, row 1
                // lists only vector 0, and row 5 lists none.
                for (int i = 0; i < m; ++i) {
                    rbeg[i] = static_cast<std::int64_t>(rvec.size());
                    for (int u = 0; u < 2; ++u)
                        for (std::int64_t x = vbeg[u]; x < vbeg[u + 1]; ++x)
                            if (vrow[x] == i) rvec.push_back(u);
                }
                rbeg[m] = static_cast<std::int64_t>(rvec.size());
                r1.count = 2;
                r1.vec_beg = vbeg.data();
                r1.vec_row = vrow.data();
                r1.vec_val = vval.data();
                r1.row_beg = rbeg.data();
                r1.row_vec = rvec.data();
            }
            // Dense M over original indices (rows, then border rows).
            std::vector<double> dense(static_cast<std::size_t>(n) * n, 0.0);
            auto at = [&](int a, int b) -> double& { return dense[static_cast<std::size_t>(a) * n + b]; };
            for (int k = 0; k < nc; ++k) {
                // Split and kept-apart columns both stay out of the row block; the split ones
                // return as border rows below, column 3 not at all.
                if (mark[k] != 0) continue;
                // The head enters with -1.5 and the two members with +1.5, while ordinary columns
                // use their own theta.
                const double w = marker[k] < 0 ? (k == 0 ? -weight[0] : weight[0]) : theta[k];
                for (std::int64_t x = beg[k]; x < end[k]; ++x)
                    for (std::int64_t y = beg[k]; y < end[k]; ++y) at(ind[x], ind[y]) += w * val[x] * val[y];
            }
            for (int u = 0; u < r1.count; ++u)
                for (std::int64_t x = vbeg[u]; x < vbeg[u + 1]; ++x)
                    for (std::int64_t y = vbeg[u]; y < vbeg[u + 1]; ++y) at(vrow[x], vrow[y]) += vval[x] * vval[y];
            for (int i = 0; i < m; ++i) {
                if (sense[i] != 'E') at(i, i) += theta[nc + i];
                // The direct mode with split columns expects this small shift on the row diagonal.
                // It is a hundred times the tolerance of the comparison, so a missing shift fails
                // the test.
                if (q > 0 && !c.mapped) at(i, i) += 1e-10;
            }
            for (int t = 0; t < q; ++t) {
                const int s = split_list[t];
                // With pivot -1, eliminating the border row gives the rows back the split column's
                // theta-weighted product. For theta 2.25 and value -3.5 the border entry is 1.5 *
                // -3.5 = -5.25, and its square 27.5625 equals 2.25 * 12.25.
                at(m + t, m + t) = -1.0;
                for (std::int64_t x = beg[s]; x < end[s]; ++x) {
                    at(m + t, ind[x]) = std::sqrt(theta[s]) * val[x];
                    at(ind[x], m + t) = at(m + t, ind[x]);
                }
            }
            ASSERT_EQ(chol_create_factor(env_, &f_, m, n, 0, 1), 0);
            std::vector<std::int32_t> perm(n);
            std::iota(perm.begin(), perm.end(), 0);
            // Direct cases keep the identity order, so the border rows stay last; a mapped case
            // may place them anywhere.
            if (c.mapped) std::shuffle(perm.begin(), perm.end(), rng);
            for (int k = 0; k < n; ++k) f_->perm[k] = perm[k], f_->iperm[perm[k]] = k;
            // The border store: per position, the split-column entries of
            // the row there.
            std::vector<std::int64_t> sbeg(n + 1, 0);
            std::vector<std::int32_t> scol;
            std::vector<double> sval;
            // Indexed by factor position, not by row. A position that holds a border row gets an
            // empty range, scol holds the place in split_list, and the values are not scaled by
            // the root of theta.
            for (int p = 0; p < n; ++p) {
                sbeg[p] = static_cast<std::int64_t>(scol.size());
                const int i = perm[p];
                if (i < m)
                    for (int t = 0; t < q; ++t)
                        for (std::int64_t x = beg[split_list[t]]; x < end[split_list[t]]; ++x)
                            if (ind[x] == i) scol.push_back(t), sval.push_back(val[x]);
            }
            sbeg[n] = static_cast<std::int64_t>(scol.size());
            bar_dense_split split{};
            split.handling = q > 0 ? 1 : 2;
            split.kind = c.mapped ? 2 : 1;
            split.mark = mark.data();
            split.split_count = q;
            split.split_list = split_list.data();
            split.store_beg = sbeg.data();
            split.store_col = scol.data();
            split.store_val = sval.data();
            barrier_state st{};
            st.rows = m;
            st.cols = nc;
            st.sense = sense.data();
            st.matbeg = beg.data();
            st.matend = end.data();
            st.matind = ind.data();
            st.matval = val.data();
            bar_row_copy rc{};
            rc.rowbeg = rowbeg.data();
            rc.colind = colind.data();
            rc.pos = pos.data();
            st.rowcopy = &rc;
            barrier_iter_data it{};
            it.theta = theta.data();
            it.col_map = marker.data();
            it.col_weight = weight.data();
            it.rank_one = c.rank_one ? &r1 : nullptr;
            barrier_work work{&st, nullptr, &it, f_, &split, nullptr};
            for (int j = 0; j < n; ++j) {
                std::vector<double> v(n, 0.0);
                chol_cone_normal_column(&work, j, v.data(), clk_dummy_counter());
                // Only the diagonal and the positions after it are compared; what the generator
                // leaves above the diagonal is not constrained here.
                for (int p = j; p < n; ++p) {
                    ASSERT_NEAR(v[p], at(perm[p], perm[j]), 1e-12) << "trial " << trial << " col " << j << " row " << p;
                }
            }
            it.rank_one = nullptr;
            chol_free_factor(env_, &f_);
        }
    }
}

}  // namespace
}  // namespace zelmo::test
