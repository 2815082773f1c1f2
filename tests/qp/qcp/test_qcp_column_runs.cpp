// The run starts of one constraint's derived fields and the column
// generator that reads them: on random constraints (cone heads and
// rotated pairs among them) every column equals the answer of a scan of
// the grouping array from its start, and a column's cost is its own
// entries, also on a 20,000-column constraint where a scan per column
// would visit some 10^9 entries over one factorization.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "qp/qcp/cone_plan.hpp"
#include "qp/qcp/qc_fixture.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo::test {
namespace {

class QcpColumnRuns : public ::testing::Test {
protected:
    void SetUp() override {
        int st = -1;
        env_ = env_open(&st);
        ASSERT_EQ(st, 0);
    }
    void TearDown() override {
        chol_free_factor(env_, &f_);
        for (qconstr*& q : made_) qcp_free_qconstr(env_, &q);
        env_close(&env_);
    }
    qconstr* record(const qc_terms& t) {
        auto* q = static_cast<qconstr*>(mem_env_calloc(env_, 1, sizeof(qconstr)));
        made_.push_back(q);
        EXPECT_EQ(qcp_qconstr_init(env_, q, 0, static_cast<std::int64_t>(t.qv.size())), 0);
        for (std::size_t k = 0; k < t.qv.size(); ++k) {
            q->quad_row[k] = std::max(t.qr[k], t.qc[k]);
            q->quad_col[k] = std::min(t.qr[k], t.qc[k]);
            q->quad_val[k] = t.qv[k];
        }
        EXPECT_EQ(qcp_normalize_qconstr(env_, q, 0), 0);
        return q;
    }
    // Prepares the derived fields and a factor record with a random order.
    void prepare(qconstr* q, int n, std::mt19937& rng) {
        map_.assign(n, -1);
        std::vector<std::int64_t> count(n, 0);
        ASSERT_EQ(qcp_prepare_qconstr(env_, q, map_.data(), count.data()), 0);
        EXPECT_EQ(count, std::vector<std::int64_t>(n, 0));
        const int nv = q->var_count;
        chol_free_factor(env_, &f_);
        ASSERT_EQ(chol_create_factor(env_, &f_, nv, nv, 0, 1), 0);
        std::vector<std::int32_t> perm(nv);
        std::iota(perm.begin(), perm.end(), 0);
        std::shuffle(perm.begin(), perm.end(), rng);
        for (int k = 0; k < nv; ++k) f_->perm[k] = perm[k], f_->iperm[perm[k]] = k;
    }
    // The generator's answer before the run starts existed: the first entry
    // of the column found by a scan from the start of the grouping array.
    std::vector<double> scanned_column(const qconstr* q, int j, std::uint64_t* visited) const {
        std::vector<double> v(q->var_count, 0.0);
        const bool copy = q->full_col != nullptr;
        const std::int32_t* col = copy ? q->full_col : q->quad_col;
        const std::int32_t* row = copy ? q->full_row : q->quad_row;
        const double* val = copy ? q->full_val : q->quad_val;
        const std::int64_t len = copy ? q->full_count : q->quad_count;
        const std::int32_t x = q->vars[f_->perm[j]];
        std::int64_t c = 0;
        while (c < len && col[c] != x) ++c;
        for (std::int64_t k = c; k < len && col[k] == x; ++k) v[f_->iperm[map_[row[k]]]] = val[k];
        *visited += static_cast<std::uint64_t>(c);
        return v;
    }
    std::vector<double> column(qconstr* q, int j, detclock* counter) {
        std::vector<double> v(q->var_count, 0.0);
        chol_factor_ctx ctx{nullptr, f_, nullptr, 1.0, q, map_.data()};
        chol_qconstr_column(&ctx, j, v.data(), counter);
        return v;
    }
    // Every run holds its variable's entries only and the runs tile the array.
    static void expect_runs(const qconstr* q) {
        const bool copy = q->full_col != nullptr;
        const std::int32_t* col = copy ? q->full_col : q->quad_col;
        const std::int64_t len = copy ? q->full_count : q->quad_count;
        ASSERT_NE(q->var_first, nullptr);
        EXPECT_EQ(q->var_first[0], 0);
        EXPECT_EQ(q->var_first[q->var_count], len);
        for (int t = 0; t < q->var_count; ++t) {
            ASSERT_LT(q->var_first[t], q->var_first[t + 1]) << t;
            for (std::int64_t k = q->var_first[t]; k < q->var_first[t + 1]; ++k) {
                EXPECT_EQ(col[k], q->vars[t]) << t;
            }
        }
    }
    zlmenv* env_ = nullptr;
    cholesky_factor* f_ = nullptr;
    std::vector<qconstr*> made_;
    std::vector<std::int32_t> map_;
};

TEST_F(QcpColumnRuns, RandomConstraintsGiveTheScannedColumns) {
    std::mt19937 rng(155201);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const int n = 2 + static_cast<int>(rng() % 39);
        qc_terms t;
        for (int i = 0; i < n; ++i) {
            const unsigned kind = rng() % 8;
            if (kind == 0) {
                // A cone head: its only entry a negative square.
                t.qr.push_back(i), t.qc.push_back(i), t.qv.push_back(-1.0);
                continue;
            }
            if (kind == 1 && i + 1 < n) {
                // A rotated pair: the two columns' only entry their product.
                t.qr.push_back(i + 1), t.qc.push_back(i), t.qv.push_back(-2.0);
                ++i;
                continue;
            }
            if (kind != 2) t.qr.push_back(i), t.qc.push_back(i), t.qv.push_back(1.0 + rng() % 5);
            for (int k = 0; k < i; ++k)
                if (rng() % 5 == 0) t.qr.push_back(i), t.qc.push_back(k), t.qv.push_back(static_cast<double>(rng() % 7) - 3.0);
        }
        if (trial % 6 == 5) {
            // Diagonal only: the generator reads the triplets themselves.
            qc_terms d;
            for (int i = 0; i < n; ++i)
                if (rng() % 3 != 0) d.qr.push_back(i), d.qc.push_back(i), d.qv.push_back(static_cast<double>(rng() % 9) - 4.0);
            if (d.qv.empty()) d.qr.push_back(0), d.qc.push_back(0), d.qv.push_back(1.0);
            t = d;
        }
        qconstr* q = record(t);
        prepare(q, n, rng);
        if (trial % 6 == 5) {
            EXPECT_EQ(q->full_col, nullptr);
        }
        expect_runs(q);
        std::uint64_t visited = 0;
        detclock counter{};
        for (int j = 0; j < q->var_count; ++j) {
            EXPECT_EQ(column(q, j, &counter), scanned_column(q, j, &visited)) << j;
        }
        const std::int64_t len = q->full_col != nullptr ? q->full_count : q->quad_count;
        EXPECT_EQ(clk_count(&counter), 2 * static_cast<std::uint64_t>(q->var_count) + 6 * static_cast<std::uint64_t>(len));
        qcp_drop_derived(env_, q);
        EXPECT_EQ(q->var_first, nullptr);
    }
}

TEST_F(QcpColumnRuns, LargeConstraintCostsItsEntriesOnly) {
    // x' T x over 20,000 columns with T tridiagonal and diagonally dominant,
    // plus one dense column tying every tenth variable to the last.
    constexpr int n = 20000;
    qc_terms t;
    for (int i = 0; i < n; ++i) {
        t.qr.push_back(i), t.qc.push_back(i), t.qv.push_back(8.0);
        if (i > 0) t.qr.push_back(i), t.qc.push_back(i - 1), t.qv.push_back(-1.0);
        if (i % 10 == 0 && i < n - 2) t.qr.push_back(n - 1), t.qc.push_back(i), t.qv.push_back(0.01);
    }
    std::mt19937 rng(155202);
    qconstr* q = record(t);
    prepare(q, n, rng);
    ASSERT_EQ(q->var_count, n);
    expect_runs(q);
    detclock counter{};
    std::uint64_t visited = 0;
    for (int j = 0; j < n; ++j) {
        const std::vector<double> v = column(q, j, &counter);
        if (j % 401 == 0) {
            EXPECT_EQ(v, scanned_column(q, j, &visited)) << j;
        }
    }
    // Fifty columns found by a scan from the start already visit over ten
    // times the whole copy, which the run starts read once in all.
    EXPECT_GT(visited, 10 * static_cast<std::uint64_t>(q->full_count));
    EXPECT_EQ(clk_count(&counter), 2 * static_cast<std::uint64_t>(n) + 6 * static_cast<std::uint64_t>(q->full_count));
    qcp_drop_derived(env_, q);

    // The whole test on it: semidefinite, and its work stays in proportion
    // to the entries (the scan alone would charge some 6 * 10^8).
    std::vector<std::int32_t> map(n, -1), idx(n);
    std::vector<std::int64_t> count(n, 0);
    std::vector<double> val(n);
    const std::uint64_t before = clk_count(clk_current(env_));
    int psd = -1;
    ASSERT_EQ(qcp_qconstr_is_psd(env_, q, n, map.data(), count.data(), 0, idx.data(), val.data(), &psd), 0);
    EXPECT_EQ(psd, 1);
    EXPECT_LT(clk_count(clk_current(env_)) - before, 1000 * static_cast<std::uint64_t>(q->quad_count))
        << clk_count(clk_current(env_)) - before;
}

}  // namespace
}  // namespace zelmo::test
