// Problems for the refactorization tests: a column-wise matrix with row
// senses (ranged rows get a range column), a solution record that receives
// the head, and long double checks of a chosen basis.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "env/env.hpp"
#include "lu_test_common.hpp"
#include "lu/lu.hpp"
#include "lu/lu_refactor.hpp"
#include "lu/lu_solve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo::test {

// Turns a small column-wise model into a loaded problem ready for refactorization and checks the
// resulting basis by independent arithmetic. RefacProblem loads a RefacModel, prepares its range
// columns, slacks and simplex record, and attaches a solution record whose arrays it owns. Its
// refactor method runs lu_refactor, after which the head can be read back. dense_rank gives the
// rank to expect from a set of columns, and expect_head_solves needs a factored basis and tests it
// against the head.
struct RefacModel {
    int m = 0;
    std::vector<std::vector<std::pair<int, double>>> cols;
    // Must hold m entries, since it is passed on by pointer without a length; rhs, when given,
    // likewise.
    std::vector<char> sense;
    std::vector<double> rhs;  // empty: all 1
    std::vector<double> rng;  // empty: no ranged rows
    std::vector<double> ub;   // empty: all 1e20
};

// Owns the problem but borrows the environment, which must outlive it. The problem points into
// this object's members, so copying is disabled.
class RefacProblem {
public:
    RefacProblem(zlmenv* env, const RefacModel& b) : env_(env) {
        int status = -1;
        lp_ = lp_create(env, &status, "refac");
        EXPECT_EQ(status, 0);
        const std::vector<double> ub = b.ub.empty() ? std::vector<double>(b.cols.size(), 1e20) : b.ub;
        const std::vector<double> rhs = b.rhs.empty() ? std::vector<double>(b.m, 1.0) : b.rhs;
        load_columns(env, lp_, b.m, b.cols, b.sense.data(), rhs.data(), ub.data(), b.rng.empty() ? nullptr : b.rng.data());
        EXPECT_EQ(lp_add_range_columns(env, lp_), 0);
        EXPECT_EQ(lp_build_slack_list(env, lp_), 0);
        EXPECT_EQ(lp_prepare_simplex_record(env, lp_, b.m, 0.01), 0);
        lp_->spx_work->singlim = 10;
        lp_->spx_work->leave_col = -1;
        const lp_data* d = lp_->data;
        // At least one entry is kept so that data() is a usable pointer even with no rows. The -7
        // marks positions that have not been written.
        head_.assign(std::max(b.m, 1), -7);
        vstat_.assign(d->ncols_rng + 2 * b.m + 1, 0);
        xbasic_.assign(std::max(b.m, 1), 0.0);
        sol_.head = head_.data();
        sol_.vstat = vstat_.data();
        sol_.xbasic = xbasic_.data();
        lp_->solution = &sol_;
    }
    ~RefacProblem() {
        // The solution record is a member of this object, not an allocation of the problem, so it
        // is detached before the problem is freed.
        lp_->solution = nullptr;
        lp_free(env_, &lp_);
    }
    RefacProblem(const RefacProblem&) = delete;
    RefacProblem& operator=(const RefacProblem&) = delete;

    zlmlp* lp() { return lp_; }
    const lp_data* d() const { return lp_->data; }
    std::vector<int> head() const { return std::vector<int>(head_.begin(), head_.begin() + lp_->data->nrows); }

    std::vector<std::pair<int, double>> column(int j) const { return lp_column(lp_, j); }

    // Runs the refactorization the way a crash-basis builder does; cand
    // gets room for m entries.
    int refactor(std::vector<int> cand, int repair = 0, std::vector<int>* out = nullptr) {
        const int m = lp_->data->nrows;
        // The count is taken before the resize, so the -9 filler is not passed off as candidates.
        // With m = 4 and 6 candidates, n is 6 and the array grows to 7.
        std::int32_t n = static_cast<std::int32_t>(cand.size());
        cand.resize(std::max<std::size_t>(cand.size(), static_cast<std::size_t>(m)) + 1, -9);
        std::vector<double> rprio(std::max(m, 1), 1.0), cprio(lp_->data->ncols_slk + m + 1, 1.0);
        std::int32_t nn = 0, piv = 0;
        double u = 0.01;
        const int rc = lu_refactor(env_, lp_, &n, cand.data(), &nn, nullptr, 1.5, 1e-11, 0.0, 0, nullptr, nullptr,
                                   &piv, rprio.data(), cprio.data(), &u, repair, nullptr, 0);
        // The call can change n and the array, so the result is cut to the returned count; a
        // negative count gives an empty list.
        if (out != nullptr) *out = std::vector<int>(cand.begin(), cand.begin() + std::max(n, 0));
        return rc;
    }

private:
    zlmenv* env_;
    zlmlp* lp_ = nullptr;
    lp_solution sol_{};
    std::vector<int> head_;
    std::vector<std::int32_t> vstat_;
    std::vector<double> xbasic_;
};

// Rank of the given columns (dense elimination with partial pivoting in
// long double); rows lists the rows that received a pivot.
inline int dense_rank(const RefacProblem& pb, const std::vector<int>& cols, int m, std::vector<int>* rows = nullptr) {
    std::vector<std::vector<long double>> a(cols.size(), std::vector<long double>(m, 0));
    for (std::size_t k = 0; k < cols.size(); ++k)
        for (auto& [r, v] : pb.column(cols[k])) a[k][r] += v;
    std::vector<char> used(m, 0);
    int rank = 0;
    for (auto& col : a) {
        int best = -1;
        // Entries up to 1e-9 count as zero; a column with nothing larger in an unused row depends
        // on earlier ones and adds no rank.
        long double big = 1e-9L;
        for (int r = 0; r < m; ++r)
            if (!used[r] && std::fabs(col[r]) > big) big = std::fabs(col[best = r]);
        if (best < 0) continue;
        used[best] = 1;
        ++rank;
        for (auto& other : a) {
            if (&other == &col) continue;
            // For columns (1, 2) and (2, 4) the pivot is the 2 in row 1, t is 4 / 2 = 2, and the
            // second column becomes (0, 0), so the rank is 1.
            const long double t = other[best] / col[best];
            if (t != 0)
                for (int r = 0; r < m; ++r) other[r] -= t * col[r];
        }
    }
    if (rows != nullptr) {
        rows->clear();
        for (int r = 0; r < m; ++r)
            if (used[r]) rows->push_back(r);
    }
    return rank;
}

// B·x = b through the factor's FTRAN, checked in long double.
template <class V, class P>
void expect_head_solves(RefacProblem& pb, unsigned seed) {
    zlmlp* lp = pb.lp();
    ASSERT_NE(lp->factor, nullptr);
    // Guards the downcast below, which would be undefined behaviour for a factor of another copy.
    ASSERT_TRUE((lu_is_copy<V, P>(*lp->factor)));
    auto& f = static_cast<LuFactor<V, P>&>(*lp->factor);
    ASSERT_TRUE(f.factored);
    const int m = f.rows;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<double> b(m), x(m);
    for (auto& t : b) t = uni(rng);
    lu_ftran(f, x.data(), b.data(), clk_dummy_counter());
    // The scale starts at 1 and gathers term magnitudes, so the tolerance follows cancellation:
    // terms 300 and -299 give a scale of 600 and allow 6e-6.
    std::vector<long double> bx(m, 0), scale(m, 1);
    const auto head = pb.head();
    // Solution entry q belongs to the column at head position q, not to row q.
    for (int q = 0; q < m; ++q)
        for (auto& [r, a] : pb.column(head[q])) {
            bx[r] += static_cast<long double>(a) * x[q];
            scale[r] += std::fabs(static_cast<long double>(a) * x[q]);
        }
    for (int r = 0; r < m; ++r) EXPECT_NEAR(static_cast<double>(bx[r]), b[r], 1e-8 * static_cast<double>(scale[r]));
}

}  // namespace zelmo::test
