// The row-wise nonbasic matrix against the column matrix, kept in step
// through basis changes and bound moves; pivot rows and reduced costs by
// rows against dense products, and the pivot row against B^-1 A_N through
// the factorization.
#include <algorithm>
#include <map>
#include <set>

#include "simplex/pricing/pivot_row.hpp"
#include "simplex/spx_kernels.hpp"
#include "spx_fixture.hpp"

namespace zelmo::test {
namespace {

using RowwiseTest = SpxTest;

double sigma(const zlmlp* lp, int j) { return lp->solution->vstat[j] == kAtUpper ? -1.0 : 1.0; }

// Every row holds exactly the nonbasic columns in play, negated at upper.
void expect_plain_matches(const zlmlp* lp) {
    const lp_data* d = lp->data;
    const rowwise_matrix* r = lp->rowwise;
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->sections, 0);
    std::vector<std::map<int, double>> want(d->nrows), got(d->nrows);
    for (int j = 0; j < d->ncols_slk; ++j) {
        if (lp->solution->vstat[j] == kBasic || lp->spx_work->col_work[j] == 2) continue;
        const std::vector<double> a = SpxTest::dense_col(lp, j);
        for (int i = 0; i < d->nrows; ++i)
            if (a[i] != 0.0) want[i][j] = (j < d->ncols_rng ? sigma(lp, j) : 1.0) * a[i];
    }
    for (int i = 0; i < d->nrows; ++i) {
        for (std::int64_t p = r->row_start[i]; p < r->row_end[i]; ++p) {
            EXPECT_EQ(got[i].count(r->col_index[p]), 0u) << "twice in row " << i;
            got[i][r->col_index[p]] = r->value[p];
        }
        EXPECT_LE(r->row_end[i], r->row_start[i + 1]);
        EXPECT_EQ(got[i], want[i]) << "row " << i;
    }
}

// -sigma_j rho^T a_j for every nonbasic column, as a dense reference.
std::vector<double> dense_pivot_row(const zlmlp* lp, const std::vector<double>& rho) {
    const lp_data* d = lp->data;
    std::vector<double> out(d->ncols_slk, 0.0);
    for (int j = 0; j < d->ncols_slk; ++j) {
        if (lp->solution->vstat[j] == kBasic || lp->spx_work->col_work[j] == 2) continue;
        const std::vector<double> a = SpxTest::dense_col(lp, j);
        double s = 0.0;
        for (int i = 0; i < d->nrows; ++i) s += rho[i] * a[i];
        out[j] = -sigma(lp, j) * s;
    }
    return out;
}

void expect_row(const spx_hvec& h, const std::vector<double>& want, double tol) {
    std::vector<double> got(h.dim, 0.0);
    for (int k = 0; k < h.count; ++k) got[h.ind[k]] = h.val[h.ind[k]];
    for (int j = 0; j < h.dim; ++j) {
        // The plain form keeps an exact cancellation listed as 1e-75.
        const double g = std::fabs(got[j]) <= 1e-75 ? 0.0 : got[j];
        EXPECT_NEAR(g, want[j], tol * (1.0 + std::fabs(want[j]))) << "column " << j;
    }
}

struct rho_shape {
    const char* name;
    int entries;  // 0: every row
};

TEST_F(RowwiseTest, PlainFormFollowsBasisChangesAndPivotRowsMatchDenseProducts) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const rho_shape shapes[] = {{"single", 1}, {"sparse", 3}, {"dense", 0}};
    for (const char* name : {"afiro", "sc105", "boeing1", "e226"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        slack_basis(lp);
        lp_data* d = lp->data;
        lp_solution* s = lp->solution;
        std::mt19937 rng(11);
        // Some columns at their upper bound before the build.
        for (int j = 0; j < d->ncols; j += 5)
            if (d->ub[j] < kInfBound) s->vstat[j] = kAtUpper;
        ASSERT_EQ(spx_rowmat_build(env_, lp), 0);
        const std::int64_t cap = lp->rowwise->capacity;
        expect_plain_matches(lp);
        // A stream of pivots and bound moves, each kept by add, remove, negate.
        for (int step = 0; step < 60; ++step) {
            const int q = static_cast<int>(rng() % d->ncols_slk);
            if (s->vstat[q] == kBasic || lp->spx_work->col_work[q] == 2) continue;
            if (step % 3 == 0 && q < d->ncols && d->ub[q] < kInfBound && d->lb[q] > -kInfBound) {
                s->vstat[q] = s->vstat[q] == kAtUpper ? kAtLower : kAtUpper;
                spx_rowmat_negate_column(lp, q, nullptr);
                continue;
            }
            const int r = static_cast<int>(rng() % d->nrows);
            const int f = s->head[r];
            spx_rowmat_remove_column(lp, q, nullptr);
            s->vstat[q] = kBasic;
            s->head[r] = q;
            s->vstat[f] = kAtLower;
            spx_rowmat_add_column(lp, f, nullptr);
        }
        expect_plain_matches(lp);
        // An invalidated matrix refills the same block.
        rowwise_matrix* before = lp->rowwise;
        spx_rowmat_invalidate(lp);
        ASSERT_EQ(spx_rowmat_build(env_, lp), 0);
        EXPECT_EQ(lp->rowwise, before);
        EXPECT_EQ(lp->rowwise->capacity, cap);
        expect_plain_matches(lp);

        spx_hvec h{};
        ASSERT_EQ(spx_hvec_alloc(env_, &h, d->ncols_slk), 0);
        spx_svec rho{};
        std::vector<int> ind(d->nrows);
        std::vector<double> val(d->nrows);
        rho.ind = ind.data();
        rho.val = val.data();
        for (const rho_shape& sh : shapes) {
            SCOPED_TRACE(sh.name);
            std::vector<double> dense(d->nrows, 0.0);
            rho.count = 0;
            const int want = sh.entries == 0 ? d->nrows : sh.entries;
            for (int k = 0; k < want; ++k) {
                const int i = sh.entries == 0 ? k : static_cast<int>(rng() % d->nrows);
                if (dense[i] != 0.0) continue;
                dense[i] = 0.5 + (rng() % 100) / 37.0;
                ind[rho.count] = i;
                val[rho.count++] = dense[i];
            }
            std::int64_t work = 0;
            spx_price_row_hybrid(&h, &rho, lp->rowwise, s->vstat, &work, nullptr);
            expect_row(h, dense_pivot_row(lp, dense), 1e-12);
            // The split form lists the same values.
            std::int32_t nstruct = -2;
            spx_price_measure meas{0};
            spx_price_row_split(d->ncols_rng, &h, &rho, lp->rowwise, s->vstat, &nstruct, &meas, nullptr);
            expect_row(h, dense_pivot_row(lp, dense), 1e-12);
            if (nstruct >= 0) {
                for (int k = 0; k < h.count; ++k) EXPECT_EQ(k < nstruct, h.ind[k] < d->ncols_rng);
            }
        }
        // Reduced costs by rows: out = base - y^T A_N with base kept at basics.
        std::vector<double> y(d->nrows), base(d->ncols_slk), out(d->ncols_slk);
        for (int i = 0; i < d->nrows; ++i) y[i] = (i % 7) - 3.0;
        for (int j = 0; j < d->ncols_slk; ++j) base[j] = 0.25 * j;
        spx_price_rows_dense(lp, y.data(), out.data(), base.data(), nullptr);
        const std::vector<double> pr = dense_pivot_row(lp, y);
        for (int j = 0; j < d->ncols_slk; ++j) EXPECT_NEAR(out[j], base[j] + pr[j], 1e-9) << j;
        spx_hvec_free(env_, &h);
    }
}

TEST_F(RowwiseTest, RemovingColumnsFromLongRowsFindsEachSlotAndChargesItsPosition) {
    // Row 0 holds all 37 columns (blocks of eight slots and a tail), row 1
    // the odd ones, row 2 the first three. Removals in an order that takes
    // slots at the start, inside and at the end of a block and in the tail,
    // each charged the slot's place in its row plus 7, as a scan charges.
    const int n = 37;
    std::vector<double> a(3 * n, 0.0);
    for (int j = 0; j < n; ++j) {
        a[j] = 1.0 + j;
        if (j % 2 == 1) a[n + j] = -1.0 - j;
        if (j < 3) a[2 * n + j] = 2.0;
    }
    zlmlp* lp = make(3, n, a, "LLL", {100, 100, 100}, {}, std::vector<double>(n, 1.0),
                     std::vector<double>(n, 0.0), std::vector<double>(n, 10.0));
    slack_basis(lp);
    ASSERT_EQ(spx_rowmat_build(env_, lp), 0);
    const rowwise_matrix* r = lp->rowwise;
    ASSERT_EQ(r->sections, 0);
    detclock clock{};
    std::set<int> left;
    for (int j = 0; j < n; ++j) left.insert(j);
    for (int j : {0, 7, 8, 36, 15, 16, 35, 1, 23, 30, 2, 12, 31, 9, 33, 34, 3, 4, 5, 6}) {
        SCOPED_TRACE("column " + std::to_string(j));
        std::uint64_t want = 0;
        for (int i = 0; i < 3; ++i)
            for (std::int64_t p = r->row_start[i]; p < r->row_end[i]; ++p)
                if (r->col_index[p] == j) want += static_cast<std::uint64_t>(p - r->row_start[i] + 1) + 7;
        const std::uint64_t before = clk_count(&clock);
        spx_rowmat_remove_column(lp, j, &clock);
        EXPECT_EQ(clk_count(&clock) - before, want);
        left.erase(j);
        for (int i = 0; i < 3; ++i) {
            std::set<int> got;
            for (std::int64_t p = r->row_start[i]; p < r->row_end[i]; ++p) got.insert(r->col_index[p]);
            std::set<int> expect;
            for (int k : left)
                if (a[i * n + k] != 0.0) expect.insert(k);
            EXPECT_EQ(got, expect) << "row " << i;
        }
    }
}

TEST_F(RowwiseTest, CancellationStaysListedInThePlainFormOnly) {
    // Rows 0 and 1 hold column 0 with 1 and -1, so rho = (1, 1, 0) cancels
    // there; row 2 holds many columns so that the sparse route is taken.
    const int n = 40;
    std::vector<double> a(3 * n, 0.0);
    a[0] = 1;
    a[1] = 1;
    a[n] = -1;
    a[n + 1] = 2;
    for (int j = 2; j < n; ++j) a[2 * n + j] = 1;
    zlmlp* lp = make(3, n, a, "EEE", {1, 1, 1}, {}, std::vector<double>(n, 1.0), std::vector<double>(n, 0.0),
                     std::vector<double>(n, 10.0));
    slack_basis(lp);
    ASSERT_EQ(spx_rowmat_build(env_, lp), 0);
    spx_hvec h{};
    ASSERT_EQ(spx_hvec_alloc(env_, &h, lp->data->ncols_slk), 0);
    int ind[2] = {0, 1};
    double val[2] = {1.0, 1.0};
    spx_svec rho{2, ind, val};
    spx_price_row_hybrid(&h, &rho, lp->rowwise, lp->solution->vstat, nullptr, nullptr);
    ASSERT_EQ(h.count, 2);
    EXPECT_EQ(h.val[0], 1e-75);
    EXPECT_EQ(h.val[1], -3.0);
    // The unsigned row of the same form drops it and says it was listed.
    {
        spx_hvec u{};
        ASSERT_EQ(spx_hvec_alloc(env_, &u, lp->data->ncols_slk), 0);
        std::vector<unsigned char> stored(lp->data->ncols_slk, 0);
        std::int32_t listed = 0;
        spx_price_row_alpha(&u, &rho, lp->rowwise, lp->solution->vstat, stored.data(), &listed, nullptr, nullptr);
        EXPECT_EQ(listed, 2);
        ASSERT_EQ(u.count, 1);
        EXPECT_EQ(u.ind[0], 1);
        EXPECT_EQ(u.val[1], 3.0);
        EXPECT_EQ(u.val[0], 0.0);
        spx_hvec_free(env_, &u);
    }
    // The sections form of the same matrix drops it.
    ASSERT_EQ(spx_rowmat_fill(env_, lp->rowwise, lp, nullptr, nullptr, 1), 0);
    ASSERT_GT(lp->rowwise->sections, 0);
    spx_price_row_hybrid(&h, &rho, lp->rowwise, lp->solution->vstat, nullptr, nullptr);
    ASSERT_EQ(h.count, 1);
    EXPECT_EQ(h.ind[0], 1);
    EXPECT_EQ(h.val[1], -3.0);
    EXPECT_EQ(h.val[0], 0.0);
    spx_hvec_free(env_, &h);
}

TEST_F(RowwiseTest, SectionsFormGivesThePlainFormsProducts) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    zlmlp* lp = load("scagr25");
    random_basis(lp, 40, 3);
    lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    for (int j = 0; j < d->ncols; j += 4)
        if (s->vstat[j] == kAtLower && d->ub[j] < kInfBound) s->vstat[j] = kAtUpper;
    ASSERT_EQ(spx_rowmat_build(env_, lp), 0);
    spx_hvec plain{}, sect{};
    ASSERT_EQ(spx_hvec_alloc(env_, &plain, d->ncols_slk), 0);
    ASSERT_EQ(spx_hvec_alloc(env_, &sect, d->ncols_slk), 0);
    int status = 0;
    rowwise_matrix* r = spx_rowmat_new(env_, d->nrows, lp->rowwise->capacity, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(spx_rowmat_fill(env_, r, lp, nullptr, nullptr, 1), 0);
    std::vector<int> ind(d->nrows);
    std::vector<double> val(d->nrows);
    for (int cnt : {1, 4, d->nrows}) {
        spx_svec rho{0, ind.data(), val.data()};
        for (int k = 0; k < cnt; ++k) {
            ind[rho.count] = (k * 7919) % d->nrows;
            val[rho.count++] = 1.0 + k % 5;
        }
        std::sort(ind.begin(), ind.begin() + rho.count);
        rho.count = static_cast<int>(std::unique(ind.begin(), ind.begin() + rho.count) - ind.begin());
        spx_price_row_hybrid(&plain, &rho, lp->rowwise, s->vstat, nullptr, nullptr);
        spx_price_row_hybrid(&sect, &rho, r, s->vstat, nullptr, nullptr);
        std::vector<double> a(d->ncols_slk, 0.0), b(d->ncols_slk, 0.0);
        for (int k = 0; k < plain.count; ++k) a[plain.ind[k]] = std::fabs(plain.val[plain.ind[k]]) <= 1e-75 ? 0 : plain.val[plain.ind[k]];
        for (int k = 0; k < sect.count; ++k) b[sect.ind[k]] = sect.val[sect.ind[k]];
        for (int j = 0; j < d->ncols_slk; ++j) EXPECT_NEAR(a[j], b[j], 1e-12) << cnt << " " << j;
    }
    spx_rowmat_destroy(env_, &r);
    EXPECT_EQ(r, nullptr);
    spx_hvec_free(env_, &plain);
    spx_hvec_free(env_, &sect);
}

TEST_F(RowwiseTest, PivotRowIsTheRowOfBinverseATimesTheNonbasicColumns) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "sc50a", "adlittle"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        random_basis(lp, 25, 5);
        ASSERT_TRUE(lp_has_factor(lp));
        const lp_data* d = lp->data;
        lp_solution* s = lp->solution;
        ASSERT_EQ(spx_rowmat_build(env_, lp), 0);
        // The factorization invalidates the matrix; the build follows it.
        spx_svec rho{};
        std::vector<int> ind(d->nrows);
        std::vector<double> val(d->nrows);
        rho.ind = ind.data();
        rho.val = val.data();
        spx_hvec h{};
        ASSERT_EQ(spx_hvec_alloc(env_, &h, d->ncols_slk), 0);
        std::vector<std::vector<double>> binv_a(d->ncols_slk);
        for (int j = 0; j < d->ncols_slk; ++j)
            if (s->vstat[j] != kBasic) binv_a[j] = ftran_col(lp, j);
        for (int r = 0; r < d->nrows; r += std::max(1, d->nrows / 7)) {
            ASSERT_EQ(spx_solve_btran_unit(lp, r, &rho, nullptr), 0);
            spx_price_row_hybrid(&h, &rho, lp->rowwise, s->vstat, nullptr, nullptr);
            std::vector<double> want(d->ncols_slk, 0.0);
            for (int j = 0; j < d->ncols_slk; ++j)
                if (s->vstat[j] != kBasic) want[j] = -sigma(lp, j) * binv_a[j][r];
            expect_row(h, want, 1e-9);
        }
        spx_hvec_free(env_, &h);
    }
}

// The pivot rows the drivers take: rho^T a_j, unsigned, for every nonbasic
// column of the run (fixed columns taken out and unit columns included,
// which the matrix does not hold), through a stream of pivots the matrix is
// told of, status moves between bounds it is not told of, and
// factorizations after which it is refilled.
// The unsigned pivot row of the plain form is the hybrid kernel's row with
// each entry unsigned by the sign the matrix stores it with, zeros and
// exact cancellations left out: bit for bit, in the same order, on every
// route (one row, the sparse route, the dense route over the whole row).
TEST_F(RowwiseTest, UnsignedPivotRowIsTheHybridRowUnsignedAndCleaned) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "sc105", "scagr7"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        random_basis(lp, 20, 3);
        lp_solution* s = lp->solution;
        const int total = lp->data->ncols_slk;
        const int m = lp->data->nrows;
        // Some columns at their upper bound when the matrix is filled, and
        // some of those moved back behind its back: the stored sign rules.
        for (int j = 0; j < lp->data->ncols_rng; j += 3)
            if (s->vstat[j] != kBasic) s->vstat[j] = kAtUpper;
        ASSERT_EQ(spx_rowmat_build(env_, lp), 0);
        ASSERT_EQ(lp->rowwise->sections, 0);
        std::vector<unsigned char> stored(total, 0);
        for (int j = 0; j < lp->data->ncols_rng; ++j) stored[j] = s->vstat[j] == kAtUpper ? 1 : 0;
        for (int j = 0; j < lp->data->ncols_rng; j += 6)
            if (s->vstat[j] == kAtUpper) s->vstat[j] = kAtLower;
        spx_hvec hyb{}, alpha{}, raw{};
        ASSERT_EQ(spx_hvec_alloc(env_, &hyb, total), 0);
        ASSERT_EQ(spx_hvec_alloc(env_, &alpha, total), 0);
        ASSERT_EQ(spx_hvec_alloc(env_, &raw, total), 0);
        int unfinished = 0;
        std::vector<int> rind(m);
        std::vector<double> rval(m);
        std::mt19937 rng(11);
        for (int entries : {1, 2, 5, m}) {
            SCOPED_TRACE(entries);
            spx_svec rho{0, rind.data(), rval.data()};
            std::vector<char> taken(m, 0);
            for (int k = 0; k < entries; ++k) {
                const int i = entries >= m ? k : static_cast<int>(rng() % m);
                if (taken[i]) continue;
                taken[i] = 1;
                rind[rho.count] = i;
                // Values of few bits, so that sums can cancel exactly.
                rval[rho.count++] = (k % 2 == 0 ? 1.0 : -1.0) * (1 + rng() % 3);
            }
            std::int64_t work_h = 0, work_a = 0;
            detclock ch{}, ca{};
            spx_price_row_hybrid(&hyb, &rho, lp->rowwise, s->vstat, &work_h, &ch);
            std::int32_t listed = -1;
            spx_price_row_alpha(&alpha, &rho, lp->rowwise, s->vstat, stored.data(), &listed, &work_a, &ca);
            EXPECT_EQ(listed, hyb.count);
            EXPECT_EQ(work_a, work_h);
            EXPECT_EQ(clk_count(&ca), clk_count(&ch));
            std::vector<int> want_ind;
            for (int k = 0; k < hyb.count; ++k) {
                const int j = hyb.ind[k];
                const double v = hyb.val[j];
                if (v == 0.0 || std::fabs(v) == 1e-75) continue;
                want_ind.push_back(j);
                EXPECT_EQ(alpha.val[j], stored[j] != 0 ? v : -v) << "column " << j;
            }
            EXPECT_EQ(std::vector<int>(alpha.ind, alpha.ind + alpha.count), want_ind);
            // Nothing is left behind outside the list.
            int nonzero = 0;
            for (int j = 0; j < total; ++j) nonzero += alpha.val[j] != 0.0 ? 1 : 0;
            EXPECT_EQ(nonzero, alpha.count);
            // Left unfinished on request (the listed route only), the row
            // is the hybrid row signed as stored, with no zero listed, and
            // the reader's finishing gives the finished row; the same
            // charges either way.
            bool left_raw = false;
            std::int32_t raw_listed = -1;
            std::int64_t work_r = 0;
            detclock cr{};
            spx_price_row_alpha(&raw, &rho, lp->rowwise, s->vstat, stored.data(), &raw_listed, &work_r, &cr, &left_raw);
            EXPECT_EQ(raw_listed, listed);
            EXPECT_EQ(work_r, work_a);
            EXPECT_EQ(clk_count(&cr), clk_count(&ca));
            if (left_raw) {
                ++unfinished;
                ASSERT_EQ(raw.count, hyb.count);
                for (int k = 0; k < raw.count; ++k) {
                    EXPECT_EQ(raw.ind[k], hyb.ind[k]);
                    EXPECT_EQ(raw.val[raw.ind[k]], hyb.val[hyb.ind[k]]);
                    EXPECT_NE(raw.val[raw.ind[k]], 0.0);
                }
                raw.count = spxk::unsign_listed(raw.count, raw.ind, raw.val, [&](int j) { return stored[j] != 0; });
            }
            EXPECT_EQ(std::vector<int>(raw.ind, raw.ind + raw.count), want_ind);
            for (int j = 0; j < total; ++j) EXPECT_EQ(raw.val[j], alpha.val[j]) << "column " << j;
            // All start the next row empty, so no kernel's clear is charged.
            for (spx_hvec* v : {&alpha, &hyb, &raw}) {
                for (int k = 0; k < v->count; ++k) v->val[v->ind[k]] = 0.0;
                v->count = 0;
            }
        }
        // Two of the four rows (2 and 5 entries) take the listed route.
        EXPECT_GE(unfinished, 2);
        spx_hvec_free(env_, &hyb);
        spx_hvec_free(env_, &alpha);
        spx_hvec_free(env_, &raw);
    }
}

TEST_F(RowwiseTest, RunPivotRowsEqualDenseProductsThroughAStreamOfBasisChanges) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "sc105", "boeing1", "scagr7"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        lp_data* d = lp->data;
        // Every seventh structural column fixed: taken out of the simplex.
        for (int j = 0; j < d->ncols; j += 7) d->ub[j] = d->lb[j] = d->lb[j] > -kInfBound ? d->lb[j] : 0.0;
        random_basis(lp, 20, 9);
        lp_solution* s = lp->solution;
        const int n = d->ncols_cur;
        ASSERT_GT(n, d->ncols_slk) << "no unit columns";
        pivot_row_work w;
        ASSERT_EQ(spx_pivrow_open(env_, lp, &w, n), 0);
        std::vector<double> val(n, 0.0);
        std::vector<int> ind(n);
        std::vector<int> rind(d->nrows);
        std::vector<double> rval(d->nrows);
        std::mt19937 rng(5);
        auto check = [&](int entries) {
            ASSERT_EQ(spx_pivrow_sync(env_, lp, &w, -1), 0);
            std::vector<double> y(d->nrows, 0.0);
            spx_svec rho{0, rind.data(), rval.data()};
            for (int k = 0; k < entries; ++k) {
                const int i = entries >= d->nrows ? k : static_cast<int>(rng() % d->nrows);
                if (y[i] != 0.0) continue;
                y[i] = 0.25 + (rng() % 64) / 16.0 * (k % 2 == 0 ? 1.0 : -1.0);
                rind[rho.count] = i;
                rval[rho.count++] = y[i];
            }
            std::int32_t count = 0;
            spx_pivrow_compute(lp, &w, &rho, val.data(), ind.data(), &count, nullptr);
            std::vector<char> listed(n, 0);
            for (int k = 0; k < count; ++k) {
                ASSERT_EQ(listed[ind[k]], 0) << "listed twice: " << ind[k];
                listed[ind[k]] = 1;
            }
            for (int j = 0; j < n; ++j) {
                double want = 0.0;
                if (s->vstat[j] != kBasic) {
                    const std::vector<double> a = dense_col(lp, j);
                    for (int i = 0; i < d->nrows; ++i) want += y[i] * a[i];
                }
                if (!listed[j]) { EXPECT_EQ(val[j], 0.0) << "column " << j; }
                EXPECT_NEAR(val[j], want, 1e-12 * (1.0 + std::fabs(want))) << "column " << j;
                if (std::fabs(want) > 1e-9) { EXPECT_TRUE(listed[j]) << "column " << j; }
            }
            for (int k = 0; k < count; ++k) val[ind[k]] = 0.0;
        };
        for (int step = 0; step < 80; ++step) {
            if (step % 10 == 0) {
                for (int entries : {1, 3, d->nrows}) check(entries);
            }
            if (step == 40) factor(lp);  // may repair the head: the matrix is refilled
            const int q = static_cast<int>(rng() % d->ncols_slk);
            if (s->vstat[q] == kBasic || !spx_rowmat_holds(lp, q)) continue;
            if (step % 4 == 1) {
                // Moved between bounds behind the matrix's back.
                s->vstat[q] = s->vstat[q] == kAtUpper ? kAtLower : kAtUpper;
                continue;
            }
            const int r = static_cast<int>(rng() % d->nrows);
            const int f = s->head[r];
            s->head[r] = q;
            s->vstat[q] = kBasic;
            s->vstat[f] = step % 3 == 0 ? kAtUpper : kAtLower;
            spx_pivrow_basis_change(lp, &w, q, f, -1, nullptr);
        }
        check(5);
        spx_pivrow_close(env_, lp, &w);
        EXPECT_EQ(lp->rowwise->valid, 0);
    }
}

// After a factorization the run keeps its matrix only when a refill would
// give the same one: nothing moved under it since the run last left it.
// Each case disturbs the run's view in one way between the factorization
// and the next sync; the pivot rows must then still be rho^T a_j for every
// nonbasic column of the run, whether the matrix was kept or refilled.
TEST_F(RowwiseTest, AFactorizationKeepsTheMatrixOnlyWhenARefillWouldGiveTheSame) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    enum class Disturb { kNothing, kUntoldPivot, kNegatedByACaller, kFixedOut, kAnotherRun };
    struct Case {
        const char* name;
        Disturb what;
        bool kept;
    };
    const Case cases[] = {
        {"nothing moved", Disturb::kNothing, true},
        {"a pivot the matrix was not told of", Disturb::kUntoldPivot, false},
        {"a column negated by a caller", Disturb::kNegatedByACaller, false},
        {"a column taken out as fixed", Disturb::kFixedOut, false},
        {"a pivot of another run", Disturb::kAnotherRun, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zlmlp* lp = load("sc105");
        random_basis(lp, 20, 3);
        lp_data* d = lp->data;
        lp_solution* s = lp->solution;
        const int n = d->ncols_cur;
        pivot_row_work w;
        ASSERT_EQ(spx_pivrow_open(env_, lp, &w, n), 0);
        ASSERT_EQ(spx_pivrow_sync(env_, lp, &w, -1), 0);
        std::mt19937 rng(7);
        // A few of the run's own pivots, told to the matrix.
        auto pivot = [&](pivot_row_work* run) {
            for (int tries = 0; tries < 1000; ++tries) {
                const int q = static_cast<int>(rng() % d->ncols);
                if (s->vstat[q] == kBasic || !spx_rowmat_holds(lp, q) || d->colend[q] == d->matbeg[q]) continue;
                const int r = static_cast<int>(rng() % d->nrows);
                const int f = s->head[r];
                s->head[r] = q;
                s->vstat[q] = kBasic;
                s->vstat[f] = kAtLower;
                if (run != nullptr) spx_pivrow_basis_change(lp, run, q, f, -1, nullptr);
                return q;
            }
            return -1;
        };
        for (int k = 0; k < 5; ++k) ASSERT_GE(pivot(&w), 0);
        // The random pivots may leave a singular basis, which the
        // factorization repairs behind the run's back: the sync refills.
        factor(lp);
        ASSERT_EQ(spx_pivrow_sync(env_, lp, &w, -1), 0);
        // Then sound pivots of the run, each on the largest entry of the
        // entering column: the factorizations after them leave the basis.
        for (int k = 0; k < 3; ++k) {
            int q = -1;
            for (int j = 0; j < d->ncols && q < 0; ++j)
                if (s->vstat[j] != kBasic && spx_rowmat_holds(lp, j) && d->colend[j] > d->matbeg[j] && j % 5 == k) q = j;
            ASSERT_GE(q, 0);
            const std::vector<double> alpha = ftran_col(lp, q);
            int r = 0;
            for (int p = 1; p < d->nrows; ++p)
                if (std::fabs(alpha[p]) > std::fabs(alpha[r])) r = p;
            ASSERT_GT(std::fabs(alpha[r]), 1e-3);
            const int f = s->head[r];
            s->head[r] = q;
            s->vstat[q] = kBasic;
            s->vstat[f] = kAtLower;
            spx_pivrow_basis_change(lp, &w, q, f, -1, nullptr);
            const std::uint64_t fill = lp->rowwise->fill_id;
            factor(lp);
            ASSERT_EQ(spx_pivrow_sync(env_, lp, &w, -1), 0);
            EXPECT_EQ(lp->rowwise->fill_id, fill) << "refilled after a sound pivot";
        }
        factor(lp);
        ASSERT_EQ(s->vstat[s->head[0]], kBasic);
        int nonbasic = -1;
        for (int j = 0; j < d->ncols && nonbasic < 0; ++j)
            if (s->vstat[j] != kBasic && spx_rowmat_holds(lp, j) && d->colend[j] > d->matbeg[j]) nonbasic = j;
        ASSERT_GE(nonbasic, 0);
        pivot_row_work other;
        switch (c.what) {
            case Disturb::kNothing: break;
            case Disturb::kUntoldPivot: ASSERT_GE(pivot(nullptr), 0); break;
            case Disturb::kNegatedByACaller:
                spx_rowmat_negate_column(lp, nonbasic, nullptr);
                s->vstat[nonbasic] = kAtUpper;
                break;
            case Disturb::kFixedOut: lp->spx_work->col_work[nonbasic] = kColFixedOut; break;
            case Disturb::kAnotherRun:
                ASSERT_EQ(spx_pivrow_open(env_, lp, &other, n), 0);
                ASSERT_EQ(spx_pivrow_sync(env_, lp, &other, -1), 0);
                ASSERT_GE(pivot(&other), 0);
                break;
        }
        const std::uint64_t fill_before = lp->rowwise->fill_id;
        ASSERT_EQ(spx_pivrow_sync(env_, lp, &w, -1), 0);
        EXPECT_EQ(lp->rowwise->fill_id == fill_before, c.kept);
        // rho = every row with a distinct weight: each column's entry is
        // its own sum, so a column missing, doubled or of the wrong sign
        // shows.
        std::vector<double> y(d->nrows);
        std::vector<int> rind(d->nrows);
        for (int i = 0; i < d->nrows; ++i) {
            y[i] = 0.5 + 0.01 * i;
            rind[i] = i;
        }
        spx_svec rho{d->nrows, rind.data(), y.data()};
        std::vector<double> val(n, 0.0);
        std::vector<int> ind(n);
        std::int32_t count = 0;
        spx_pivrow_compute(lp, &w, &rho, val.data(), ind.data(), &count, nullptr);
        for (int j = 0; j < n; ++j) {
            const bool fixed_out = j < d->ncols_slk && lp->spx_work->col_work[j] == kColFixedOut;
            const bool in_run = s->vstat[j] != kBasic && !fixed_out;
            double want = 0.0;
            if (s->vstat[j] != kBasic) {
                const std::vector<double> a = dense_col(lp, j);
                for (int i = 0; i < d->nrows; ++i) want += y[i] * a[i];
            }
            if (in_run) { EXPECT_NEAR(val[j], want, 1e-12 * (1.0 + std::fabs(want))) << "column " << j; }
        }
        if (c.what == Disturb::kAnotherRun) spx_pivrow_close(env_, nullptr, &other);
        spx_pivrow_close(env_, lp, &w);
    }
}

}  // namespace
}  // namespace zelmo::test

#include "mip/mip_solve_state.hpp"

namespace zelmo::test {
namespace {

// Columns 0 and 1 are fixed in this LP and so out of the simplex. In the LP
// of a MIP node only column 0 is fixed globally: column 1 stays in the
// matrix, and the link keeps the count of the columns left out until the
// matrix is invalidated for good.
TEST_F(RowwiseTest, GlobalBoundsOfAMipNodeDecideWhatIsLeftOut) {
    const std::vector<double> a = {1, 2, 3, 4, 5, 6};
    zlmlp* lp = make(2, 3, a, "LL", {10, 10}, {}, {1, 1, 1}, {1, 1, 0}, {1, 1, 10});
    slack_basis(lp);
    ASSERT_EQ(lp->spx_work->col_work[0], 2);
    ASSERT_EQ(lp->spx_work->col_work[1], 2);
    auto columns_held = [&]() {
        std::set<int> held;
        const rowwise_matrix* r = lp->rowwise;
        for (int i = 0; i < lp->data->nrows; ++i)
            for (std::int64_t p = r->row_start[i]; p < r->row_end[i]; ++p) held.insert(r->col_index[p]);
        return held;
    };
    ASSERT_EQ(spx_rowmat_build(env_, lp), 0);
    EXPECT_EQ(columns_held().count(0), 0u);
    EXPECT_EQ(columns_held().count(1), 0u);
    EXPECT_EQ(columns_held().count(2), 1u);

    double glb[3] = {1, 0, 0}, gub[3] = {1, 5, 10};
    mip_solve_state ms{};
    ms.global_lb = glb;
    ms.global_ub = gub;
    mip_node_link link{0, -1, &ms, nullptr};
    lp->node_link = &link;
    spx_rowmat_invalidate_all(lp);
    ASSERT_EQ(spx_rowmat_build(env_, lp), 0);
    EXPECT_EQ(link.marker, 1);
    EXPECT_EQ(columns_held().count(0), 0u);
    EXPECT_EQ(columns_held().count(1), 1u);
    EXPECT_EQ(columns_held().count(2), 1u);
    // A plain invalidation keeps the count and refills the same block.
    spx_rowmat_invalidate(lp);
    ASSERT_EQ(spx_rowmat_build(env_, lp), 0);
    EXPECT_EQ(link.marker, 1);
    EXPECT_EQ(columns_held().count(1), 1u);
    // Without one of the global arrays there are no global bounds.
    ms.global_ub = nullptr;
    spx_rowmat_invalidate_all(lp);
    ASSERT_EQ(spx_rowmat_build(env_, lp), 0);
    EXPECT_EQ(link.marker, -1);
    EXPECT_EQ(columns_held().count(1), 0u);
    lp->node_link = nullptr;
}

// The run's pivot rows give every nonbasic column its entry whichever way
// the global bounds decide: column 0, fixed for good, comes from the rows
// kept beside the matrix, column 1, held by the node's bounds although
// flagged, from the matrix itself, and neither twice.
TEST_F(RowwiseTest, RunPivotRowsCoverFlaggedColumnsHeldOrLeftOut) {
    const std::vector<double> a = {1, 2, 3, 4, 5, 6};
    zlmlp* lp = make(2, 3, a, "LL", {10, 10}, {}, {1, 1, 1}, {1, 1, 0}, {1, 1, 10});
    slack_basis(lp);
    double glb[3] = {1, 0, 0}, gub[3] = {1, 5, 10};
    mip_solve_state ms{};
    ms.global_lb = glb;
    ms.global_ub = gub;
    mip_node_link link{0, -1, &ms, nullptr};
    for (bool node : {false, true}) {
        SCOPED_TRACE(node ? "node bounds" : "no node");
        lp->node_link = node ? &link : nullptr;
        spx_rowmat_invalidate_all(lp);
        const int n = lp->data->ncols_cur;
        pivot_row_work w;
        ASSERT_EQ(spx_pivrow_open(env_, lp, &w, n), 0);
        ASSERT_EQ(spx_pivrow_sync(env_, lp, &w, -1), 0);
        EXPECT_EQ(spx_rowmat_holds(lp, 1), node);
        int rind[2] = {0, 1};
        double rval[2] = {1.5, -0.5};
        spx_svec rho{2, rind, rval};
        std::vector<double> val(n, 0.0);
        std::vector<int> ind(n);
        std::int32_t count = 0;
        spx_pivrow_compute(lp, &w, &rho, val.data(), ind.data(), &count, nullptr);
        std::vector<int> listed(n, 0);
        for (int k = 0; k < count; ++k) ++listed[ind[k]];
        for (int j = 0; j < n; ++j) {
            if (lp->solution->vstat[j] == kBasic) {
                EXPECT_EQ(listed[j], 0) << "column " << j;
                continue;
            }
            const std::vector<double> col = SpxTest::dense_col(lp, j);
            const double want = rval[0] * col[0] + rval[1] * col[1];
            EXPECT_EQ(listed[j], want != 0.0 ? 1 : 0) << "column " << j;
            EXPECT_DOUBLE_EQ(val[j], want) << "column " << j;
        }
        spx_pivrow_close(env_, lp, &w);
    }
    lp->node_link = nullptr;
}

}  // namespace
}  // namespace zelmo::test
