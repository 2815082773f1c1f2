// A problem with a chosen simplex basis, for the factorization tests: the
// matrix, the slack list and a solution record holding the head; plus the
// checks that a factor reproduces its basis (in long double).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "env/env.hpp"
#include "lu_test_common.hpp"
#include "lu/lu.hpp"
#include "lu/lu_solve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo::test {

// Column-wise matrix with row senses; every 'L' or 'G' row gets a slack.
struct BasisModel {
    int m = 0;
    int n = 0;
    std::vector<std::vector<std::pair<int, double>>> cols;
    std::vector<char> sense;
    // Basis head: >= 0 structural column, -1 - i the slack of row i.
    std::vector<int> head;
};

// Random structural columns (each holding its row j % m, so the diagonal
// pivots exist) and 'L' rows; the head starts all-slack, for the pivots to
// replace.
inline BasisModel random_pivot_model(int m, int n, double density, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0), prob(0, 1);
    BasisModel b;
    b.m = m;
    b.n = n;
    b.sense.assign(m, 'L');
    for (int j = 0; j < n; ++j) {
        std::vector<std::pair<int, double>> c;
        for (int i = 0; i < m; ++i)
            if (prob(rng) < density || i == j % m) c.push_back({i, uni(rng) + (i == j % m ? 2.0 : 0.0)});
        b.cols.push_back(c);
    }
    for (int i = 0; i < m; ++i) b.head.push_back(-1 - i);
    return b;
}

using LD = long double;

class LuProblem {
public:
    LuProblem(zlmenv* env, const BasisModel& b) : env_(env), model_(b) {
        int status = -1;
        lp_ = lp_create(env, &status, "lu");
        EXPECT_EQ(status, 0);
        const std::vector<double> ub(b.n, 1e20), rhs(b.m, 1.0);
        load_columns(env, lp_, b.m, b.cols, b.sense.data(), rhs.data(), ub.data(), nullptr);
        EXPECT_EQ(lp_build_slack_list(env, lp_), 0);
        EXPECT_EQ(lp_prepare_simplex_record(env, lp_, b.m, 0.01), 0);
        lp_->spx_work->singlim = 10;
        lp_->spx_work->leave_col = -1;
        const lp_data* d = lp_->data;
        slack_of_row_.assign(b.m, -1);
        for (int l = 0; l < d->ncols_slk - d->ncols_rng; ++l) slack_of_row_[d->slack_rows[l]] = d->ncols_rng + l;
        sol_ = lp_solution{};
        head_.assign(b.m, 0);
        vstat_.assign(d->ncols_rng + 2 * b.m + 1, 0);
        xbasic_.assign(b.m, 0.0);
        for (int k = 0; k < b.m; ++k) head_[k] = to_col(b.head[k]);
        sol_.head = head_.data();
        sol_.vstat = vstat_.data();
        sol_.xbasic = xbasic_.data();
        lp_->solution = &sol_;
    }
    ~LuProblem() {
        lp_->solution = nullptr;
        lp_free(env_, &lp_);
    }
    LuProblem(const LuProblem&) = delete;
    LuProblem& operator=(const LuProblem&) = delete;

    int to_col(int h) const { return h >= 0 ? h : slack_of_row_[-1 - h]; }
    zlmlp* lp() { return lp_; }
    std::vector<int>& head() { return head_; }

    // Entries of basis variable j (a column index of the working problem).
    std::vector<std::pair<int, double>> column(int j) const { return lp_column(lp_, j); }

    int factor(double* u = nullptr, int repair = 0) {
        double local = 0.01;
        return lu_factor_basis(env_, lp_, u != nullptr ? u : &local, repair, nullptr, 1e-13);
    }

private:
    zlmenv* env_;
    BasisModel model_;
    zlmlp* lp_ = nullptr;
    lp_solution sol_{};
    std::vector<int> head_;
    std::vector<std::int32_t> vstat_;
    std::vector<double> xbasic_;
    std::vector<int> slack_of_row_;
};

// Checks L⁻¹·B = D·U column by column in long double, the row file against
// the column file, the row-wise L against the L file, and the maps.
template <class V, class P>
void expect_factor_matches(LuProblem& pb, double tol = 1e-9) {
    const zlmlp* lp = pb.lp();
    ASSERT_NE(lp->factor, nullptr);
    auto& f = static_cast<LuFactor<V, P>&>(*lp->factor);
    ASSERT_TRUE(f.factored);
    const int m = f.rows;
    for (int k = 0; k < m; ++k) {
        ASSERT_EQ(f.row_lpos[f.lpos_row[k]], k);
        ASSERT_EQ(lu_col_upos(f, f.upos_col[k]), k);
        ASSERT_EQ(lu_lpos_upos(f, f.upos_lpos[k]), k);
    }
    std::vector<LD> v(m), y(m);
    for (int q = 0; q < m; ++q) {
        std::fill(v.begin(), v.end(), LD(0));
        for (auto& [r, a] : pb.column(lp->solution->head[q])) v[r] += a;
        for (int k = 0; k < m; ++k) {
            const LD t = v[f.lpos_row[k]];
            for (P e = f.l_start[k]; e < f.l_end[k]; ++e) v[f.l_ind[e]] += static_cast<LD>(f.l_val[e]) * t;
        }
        for (int k = 0; k < m; ++k) y[k] = v[f.lpos_row[k]] * static_cast<LD>(f.inv_pivot[k]);
        std::vector<LD> expect(m, LD(0));
        expect[f.upos_lpos[lu_col_upos(f, q)]] = 1;
        for (P e = f.ucol_start[q]; e < f.ucol_end[q]; ++e) {
            const int k = f.ucol_ind[e];
            ASSERT_LT(lu_lpos_upos(f, k), lu_col_upos(f, q)) << "U entry below the diagonal";
            expect[k] += static_cast<LD>(f.ucol_val[e]);
        }
        for (int k = 0; k < m; ++k)
            ASSERT_NEAR(static_cast<double>(y[k]), static_cast<double>(expect[k]), tol * (1 + std::fabs(static_cast<double>(expect[k]))))
                << "position " << q << " L position " << k;
    }
    // Row file = transpose of the column file.
    std::map<std::pair<int, int>, LD> bycol, byrow;
    for (int q = 0; q < m; ++q)
        for (P e = f.ucol_start[q]; e < f.ucol_end[q]; ++e) bycol[{f.ucol_ind[e], q}] = f.ucol_val[e];
    for (int k = 0; k < m; ++k) {
        ASSERT_EQ(f.urow_end[k] - f.urow_start[k], f.urow_count[k]);
        for (P e = f.urow_start[k]; e < f.urow_end[k]; ++e) byrow[{k, f.urow_ind[e]}] = f.urow_val[e];
    }
    ASSERT_EQ(bycol, byrow);
    if (!f.dense_mode && f.lrow_start != nullptr) {
        std::map<std::pair<int, int>, LD> lcol, lrow;
        for (int k = 0; k < m; ++k) {
            for (P e = f.l_start[k]; e < f.l_end[k]; ++e) lcol[{f.row_lpos[f.l_ind[e]], k}] = f.l_val[e];
            for (P e = f.lrow_start[k]; e < f.lrow_end[k]; ++e) lrow[{k, f.lrow_ind[e]}] = f.lrow_val[e];
        }
        ASSERT_EQ(lcol, lrow);
    }
}

// B·x = b with x from the copy's FTRAN, and y·B = c from its BTRAN.
// The pivot order of an updated factor: the inverses name each position,
// and every U entry lies in a row ordered before its column.
template <class V, class P>
void expect_order_holds(LuProblem& pb) {
    const auto& f = static_cast<const LuFactor<V, P>&>(*pb.lp()->factor);
    const int m = f.rows;
    for (int p = 0; p < m; ++p) {
        ASSERT_EQ(lu_col_upos(f, f.upos_col[p]), p);
        ASSERT_EQ(lu_lpos_upos(f, f.upos_lpos[p]), p);
    }
    for (int q = 0; q < m; ++q)
        for (P e = f.ucol_start[q]; e < f.ucol_end[q]; ++e)
            ASSERT_LT(lu_lpos_upos(f, f.ucol_ind[e]), lu_col_upos(f, q)) << "U entry below the diagonal";
}

template <class V, class P>
void expect_solves(LuProblem& pb, unsigned seed, double tol = 1e-8) {
    zlmlp* lp = pb.lp();
    auto& f = static_cast<LuFactor<V, P>&>(*lp->factor);
    const int m = f.rows;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<double> b(m), x(m), c(m), y(m);
    for (auto& t : b) t = uni(rng);
    for (auto& t : c) t = uni(rng);
    lu_ftran(f, x.data(), b.data(), clk_dummy_counter());
    lu_btran(f, y.data(), c.data(), clk_dummy_counter());
    // Residuals relative to the magnitudes that meet in each row/column.
    std::vector<LD> bx(m, 0), scale(m, 1);
    for (int q = 0; q < m; ++q) {
        LD yb = 0, yscale = 1;
        for (auto& [r, a] : pb.column(lp->solution->head[q])) {
            bx[r] += static_cast<LD>(a) * x[q];
            scale[r] += std::fabs(static_cast<LD>(a) * x[q]);
            yb += static_cast<LD>(y[r]) * a;
            yscale += std::fabs(static_cast<LD>(y[r]) * a);
        }
        EXPECT_NEAR(static_cast<double>(yb), c[q], tol * static_cast<double>(yscale)) << "BTRAN column " << q;
    }
    for (int r = 0; r < m; ++r)
        EXPECT_NEAR(static_cast<double>(bx[r]), b[r], tol * static_cast<double>(scale[r])) << "FTRAN row " << r;
}

// One simplex-like pivot on the problem's factor: a random nonbasic column
// j enters, the position with the largest |alpha_r| leaves. Returns the
// update's result; *rejected counts pivots the pivot test refused.
template <class V, class P>
int random_pivot(zlmenv* env, LuProblem& pb, std::mt19937& rng, std::vector<double>& alpha, int* rejected) {
    zlmlp* lp = pb.lp();
    auto& f = static_cast<LuFactor<V, P>&>(*lp->factor);
    const int m = f.rows;
    std::vector<char> basic(lp->data->ncols_cur, 0);
    for (int k = 0; k < m; ++k) basic[pb.head()[k]] = 1;
    std::vector<int> candidates;
    for (int j = 0; j < lp->data->ncols_slk; ++j)
        if (!basic[j]) candidates.push_back(j);
    if (candidates.empty()) return 0;
    const int j = candidates[rng() % candidates.size()];
    std::vector<double> a(m, 0.0);
    for (auto& [r, v] : pb.column(j)) a[r] += v;
    alpha.assign(m, 0.0);
    lu_ftran(f, alpha.data(), a.data(), clk_dummy_counter());
    int r = 0;
    for (int k = 1; k < m; ++k)
        if (std::fabs(alpha[k]) > std::fabs(alpha[r])) r = k;
    spx_work* sw = lp->spx_work;
    sw->enter_col = j;
    sw->leave_pos = r;
    sw->leave_col = pb.head()[r];
    sw->pivot_column = alpha.data();
    std::int32_t status = 0;
    if (lu_update_pivot(lp, 0, &status, clk_dummy_counter(), alpha[r]) != 0) {
        ++*rejected;
        sw->pivot_column = nullptr;
        return 0;
    }
    pb.head()[r] = j;
    const int rc = lu_update_refactor_check(env, lp);
    sw->pivot_column = nullptr;
    return rc;
}

}  // namespace zelmo::test
