// The barrier work record, its row copy and the factor-order permutation on
// every shared netlib model, checked against what the public API reports of
// the same problem.
#include <algorithm>
#include <numeric>
#include <random>

#include "barrier/barrier_fixture.hpp"
#include "cholesky/cholesky.hpp"
#include "common/lp_test_util.hpp"

namespace zelmo::test {
namespace {

// Rebuilds from the public API what the barrier's work record should hold for each model of a set,
// and compares the two. check_set reads the models one after another into the same problem object
// and hands each to check_model, which derives the expected columns and counts, then passes the
// record and those columns to the row copy and permutation checks. The permutation check
// rearranges the record's rows in place, so it comes last, right before the record is freed.
constexpr double kInf = ZLM_INFBOUND;

using entries = std::vector<std::pair<int, double>>;

class BarrierNetlib : public BarrierTest {
protected:
    void check_set(const char* set) {
        const auto models = lptest::known_optima(set);
        // An empty list skips the test instead of letting it pass with nothing checked.
        if (models.empty()) GTEST_SKIP() << "needs ../shared/data/" << set;
        for (const auto& [name, value] : models) {
            SCOPED_TRACE(name);
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name.c_str(), set).c_str(), nullptr), 0);
            check_model();
            // A failed ASSERT leaves only check_model, so the loop has to stop here itself or it
            // would carry on with the next model.
            if (HasFatalFailure()) return;
        }
    }

    void check_model() {
        const int n = ZLMgetnumcols(env_, lp_);
        const int m = ZLMgetnumrows(env_, lp_);
        const int nz = ZLMgetnumnz(env_, lp_);
        std::vector<double> lb(n), ub(n), rhs(m), rng(m), val(nz);
        std::vector<char> sense(m);
        std::vector<int> beg(n + 1), ind(nz);
        ASSERT_EQ(ZLMgetlb(env_, lp_, lb.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetub(env_, lp_, ub.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetrhs(env_, lp_, rhs.data(), 0, m - 1), 0);
        ASSERT_EQ(ZLMgetsense(env_, lp_, sense.data(), 0, m - 1), 0);
        ASSERT_EQ(ZLMgetrngval(env_, lp_, rng.data(), 0, m - 1), 0);
        int got = 0, surplus = 0;
        ASSERT_EQ(ZLMgetcols(env_, lp_, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0, n - 1), 0);
        // The extra slot closes the last column, so beg[j + 1] is a valid end for every j below.
        beg[n] = got;

        // The columns the barrier works on: the caller's, then one range
        // column per ranged row (a single -1 in its row, the range as bounds).
        std::vector<entries> cols(n);
        for (int j = 0; j < n; ++j)
            for (int p = beg[j]; p < beg[j + 1]; ++p) cols[j].emplace_back(ind[p], val[p]);
        int ranged = 0, ineq = 0;
        for (int i = 0; i < m; ++i) {
            // Counted before the continue below, so ineq covers every row that is not 'E', ranged
            // or not.
            ineq += sense[i] != 'E';
            if (sense[i] != 'R') continue;
            ++ranged;
            cols.push_back({{i, -1.0}});
            // A range of 5 gives the bounds [0, 5], one of -3 gives [-3, 0] and one of 0 fixes the
            // column at 0. Clamping to kInf lets the counts below recognise an infinite range as
            // no bound.
            const double r = rng[i];
            lb.push_back(r > 0 ? 0.0 : std::max(r, -kInf));
            ub.push_back(r > 0 ? std::min(r, kInf) : 0.0);
        }
        // An infinite lower bound is nonzero as well, so a free column counts in both nzlower and
        // freecols. The loop covers the range columns too, whose bounds were appended to lb and ub
        // in the same order.
        int nzlower = 0, finupper = 0, freecols = 0;
        for (std::size_t j = 0; j < cols.size(); ++j) {
            nzlower += lb[j] != 0.0;
            finupper += ub[j] < kInf;
            freecols += lb[j] <= -kInf && ub[j] >= kInf;
        }

        barrier_work* w = make_work();
        ASSERT_NE(w, nullptr);
        barrier_state* st = w->state;
        EXPECT_EQ(st->rows, m);
        EXPECT_EQ(st->structcols, n);
        ASSERT_EQ(st->cols, n + ranged);
        // Each range column brings exactly one matrix entry.
        EXPECT_EQ(st->nnz, static_cast<std::int64_t>(nz) + ranged);
        EXPECT_EQ(st->ineqrows, ineq);
        EXPECT_EQ(st->nzlower, nzlower);
        EXPECT_EQ(st->finupper, finupper);
        EXPECT_EQ(st->freecols, freecols);
        // Bit 2 stands for some nonzero lower bound, bit 1 for some finite upper bound; a model
        // with both gives 3.
        EXPECT_EQ(st->boundflags, (nzlower > 0 ? 2 : 0) | (finupper > 0 ? 1 : 0));

        check_row_copy(w, cols);
        check_permutation(w, cols, rhs, sense);
        bar_work_free(env(), &w);
    }

    // The row copy is the transpose of the column matrix, and a second fill
    // writes the same arrays.
    void check_row_copy(barrier_work* w, const std::vector<entries>& cols) {
        barrier_state* st = w->state;
        const int m = st->rows;
        // Columns are visited in ascending order, so each expected row is sorted by column, and
        // the comparison below demands that order of the row copy as well.
        std::vector<entries> rows(m);
        for (std::size_t j = 0; j < cols.size(); ++j)
            for (auto [r, v] : cols[j]) rows[r].emplace_back(static_cast<int>(j), v);
        ASSERT_EQ(bar_row_copy_alloc(env(), w), 0);
        bar_row_copy_fill(st, clk_current(env()));
        const bar_row_copy* c = st->rowcopy;
        // The end of the last row must equal the entry count before the loops below use rowbeg to
        // index the arrays.
        ASSERT_EQ(c->rowbeg[m], st->nnz);
        for (int i = 0; i < m; ++i) {
            entries got;
            for (std::int64_t p = c->rowbeg[i]; p < c->rowbeg[i + 1]; ++p) {
                got.emplace_back(c->colind[p], c->val[p]);
                // pos leads from an entry of the row copy back to its place in the column matrix.
                // The value is a copy, so equality is exact.
                EXPECT_EQ(st->matval[c->pos[p]], c->val[p]);
            }
            ASSERT_EQ(got, rows[i]) << "row " << i;
        }
        // Saved in vectors because the second fill writes over the arrays c points to.
        const std::vector<std::int64_t> pos(c->pos, c->pos + st->nnz);
        const std::vector<int> colind(c->colind, c->colind + st->nnz);
        bar_row_copy_fill(st, clk_current(env()));
        EXPECT_EQ(std::vector<std::int64_t>(c->pos, c->pos + st->nnz), pos);
        EXPECT_EQ(std::vector<int>(c->colind, c->colind + st->nnz), colind);
    }

    // A random permutation and then its inverse give back the right-hand
    // sides, the senses and every column's entries, sorted by row.
    void check_permutation(barrier_work* w, const std::vector<entries>& cols, const std::vector<double>& rhs,
                           const std::vector<char>& sense) {
        barrier_state* st = w->state;
        const int m = st->rows;
        std::vector<std::int32_t> perm(m), iperm(m), scratch(m);
        std::iota(perm.begin(), perm.end(), 0);
        // The generator is seeded afresh on each call, so a model gets the same shuffle whichever
        // models ran before it.
        std::mt19937 rng(137);
        std::shuffle(perm.begin(), perm.end(), rng);
        // perm[k] is the old row that moves to place k. With perm = {2, 0, 1}, right-hand sides a,
        // b, c become c, a, b; iperm = {1, 2, 0} then picks a, b, c again.
        for (int k = 0; k < m; ++k) iperm[perm[k]] = k;
        chol_permute_normal_data(env(), st, perm.data(), scratch.data());
        for (int k = 0; k < m; ++k) {
            ASSERT_EQ(st->rhs[k], rhs[perm[k]]);
            ASSERT_EQ(st->sense[k], sense[perm[k]]);
        }
        // Renumbering the rows disturbs the order inside a column, so the call has to sort each
        // one again by its new row numbers.
        for (int j = 0; j < st->cols; ++j)
            ASSERT_TRUE(std::is_sorted(st->matind + st->matbeg[j], st->matind + st->matend[j])) << j;
        chol_permute_normal_data(env(), st, iperm.data(), scratch.data());
        EXPECT_EQ(std::vector<double>(st->rhs, st->rhs + m), rhs);
        EXPECT_EQ(std::vector<char>(st->sense, st->sense + m), sense);
        for (int j = 0; j < st->cols; ++j) {
            // The caller's columns need not be sorted by row, so the expected entries are sorted
            // first. Comparing pairs also catches a sort that moved row indices without their
            // values.
            entries want = cols[j];
            std::sort(want.begin(), want.end());
            entries got;
            for (std::int64_t p = st->matbeg[j]; p < st->matend[j]; ++p) got.emplace_back(st->matind[p], st->matval[p]);
            ASSERT_EQ(got, want) << "column " << j;
        }
    }
};

TEST_F(BarrierNetlib, CountsRowCopyAndPermutation) { check_set("netlib"); }

// A test of its own, so that a missing set skips only the test that needs it.
TEST_F(BarrierNetlib, CountsRowCopyAndPermutationLarge) { check_set("netlib-large"); }

}  // namespace
}  // namespace zelmo::test
