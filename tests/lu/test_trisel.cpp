// Triangular column selection: the greedy passes on small patterns, and the
// working-list upkeep keeping a triangular core of a long candidate list.
#include "test_refactor_fixture.hpp"

namespace zelmo::test {
namespace {

// A triangular selection is nonsingular: the selected columns have full
// rank.
void expect_full_rank(const RefacProblem& pb, const std::vector<int>& sel) {
    // Rank cannot exceed the number of columns, so equality means that no selected column depends
    // on the others.
    EXPECT_EQ(dense_rank(pb, sel, pb.d()->nrows), static_cast<int>(sel.size()));
}

// What one pass gives back: the chosen columns, the rows they pivot on, and in rest the candidates
// still on the list afterwards.
struct PassResult {
    int rc;
    std::vector<int> sel, rows, rest;
};

// Takes cand by value because the pass shortens the list in place; the caller's vector keeps its
// content and rest is read from this copy.
PassResult run_pass(zlmenv* env, RefacProblem& pb, std::vector<int> cand, double tol, std::int64_t budget,
                    const std::vector<double>& merit, int row_choice = 1, int limit = 1000) {
    const int m = pb.d()->nrows;
    PassResult out;
    std::vector<std::int32_t> sel(cand.size() + 1), rows(m + 1);
    std::vector<double> weight(m, 1.0);
    // nc is taken before the extra entry is pushed below, so the pass is told only of the real
    // candidates.
    std::int32_t nsel = -1, nrows = -1, nc = static_cast<std::int32_t>(cand.size());
    std::int64_t nnz = -1;
    // The -9 lies just past the counted list and is no column number. It also gives the empty list
    // a real buffer to point at.
    cand.push_back(-9);
    out.rc = lu_trisel_pass(env, pb.lp(), sel.data(), &nsel, &nnz, cand.data(), 1e75, tol, &nc, nullptr, 0,
                            weight.data(), merit.data(), nullptr, nullptr, 0, 1, row_choice, budget, limit, rows.data(),
                            &nrows, clk_dummy_counter());
    out.sel.assign(sel.begin(), sel.begin() + nsel);
    out.rows.assign(rows.begin(), rows.begin() + nrows);
    out.rest.assign(cand.begin(), cand.begin() + nc);
    return out;
}

// Columns over four rows ('L' rows: columns 4..7 are their slacks):
//   0: rows 0, 1        (1, 1)
//   1: row 1            (1e-9: too small to pivot)
//   2: rows 1, 2, 3     (1, 1, 1)
//   3: rows 2, 3        (2, 1)
RefacModel small_model() {
    // Columns 0, 2 and 3 form a triangle: row 0 meets only column 0, row 1 then meets column 2,
    // and row 2 is left to column 3. A core of three is therefore possible without column 1.
    RefacModel b;
    b.m = 4;
    b.sense.assign(4, 'L');
    b.cols = {{{0, 1.0}, {1, 1.0}}, {{1, 1e-9}}, {{1, 1.0}, {2, 1.0}, {3, 1.0}}, {{2, 2.0}, {3, 1.0}}};
    return b;
}

TEST(TriangularSelection, PassCases) {
    int status = -1;
    zlmenv* env = env_open(&status);
    ASSERT_EQ(status, 0);
    RefacModel b = small_model();
    {
        RefacProblem pb(env, b);
        // Slacks are numbered from here by row, so slack0 + 1 belongs to row 1.
        const int slack0 = pb.d()->ncols_rng;
        std::vector<double> merit(pb.d()->ncols_slk + 8, 1.0);
        {
            SCOPED_TRACE("empty list");
            const auto r = run_pass(env, pb, {}, 1e-6, INT64_MAX, merit);
            EXPECT_EQ(r.rc, 0);
            EXPECT_TRUE(r.sel.empty());
        }
        {
            SCOPED_TRACE("the structural columns: a full-rank core, the small singleton left");
            const auto r = run_pass(env, pb, {0, 1, 2, 3}, 1e-6, INT64_MAX, merit);
            ASSERT_EQ(r.rc, 0);
            // The only entry of column 1 is 1e-9, below the tolerance 1e-6, so it has no row to
            // pivot on.
            EXPECT_EQ(std::count(r.sel.begin(), r.sel.end(), 1), 0);
            EXPECT_EQ(r.sel.size(), r.rows.size());
            EXPECT_GE(r.sel.size(), 2u);
            expect_full_rank(pb, r.sel);
            for (int j : r.sel) EXPECT_EQ(std::count(r.rest.begin(), r.rest.end(), j), 0);
            // Together with the loop above this shows that the pass moves columns and loses none:
            // with three selected, one must remain of the four.
            EXPECT_EQ(r.sel.size() + r.rest.size(), 4u);
        }
        {
            SCOPED_TRACE("a slack is usable whatever the tolerance");
            // The tolerance 1e3 is above every entry of the model, the largest being 2, so only
            // the slack can pass it.
            const auto r = run_pass(env, pb, {1, slack0 + 1}, 1e3, INT64_MAX, merit);
            ASSERT_EQ(r.rc, 0);
            EXPECT_EQ(r.sel, std::vector<int>({slack0 + 1}));
            EXPECT_EQ(r.rows, std::vector<int>({1}));
        }
        {
            SCOPED_TRACE(
                "a budget below every column's length selects nothing, the "
                "list stays");
            // Each of these columns has two or three entries, more than the budget of 1. Column 1
            // is left out of the list because its single entry would fit.
            const auto r = run_pass(env, pb, {0, 2, 3}, 1e-6, 1, merit);
            EXPECT_TRUE(r.sel.empty());
            EXPECT_EQ(r.rest, std::vector<int>({0, 2, 3}));
        }
        {
            SCOPED_TRACE(
                "two slacks of one row: equal merits take the first, a "
                "larger merit wins");
            // Column 1 and the slack of row 1 are both singletons in row 1.
            std::vector<double> m2 = merit;
            // The tolerance drops to 1e-12 so that the 1e-9 entry of column 1 may pivot. Both
            // candidates then want row 1 and only one can have it; with merits 1 and 1 the earlier
            // in the list wins.
            auto r = run_pass(env, pb, {slack0 + 1, 1}, 1e-12, INT64_MAX, m2);
            EXPECT_EQ(r.sel, std::vector<int>({slack0 + 1}));
            m2[1] = 5.0;
            r = run_pass(env, pb, {slack0 + 1, 1}, 1e-12, INT64_MAX, m2);
            EXPECT_EQ(r.sel, std::vector<int>({1}));
        }
        {
            SCOPED_TRACE("the limit stops the pass");
            const auto r =
                run_pass(env, pb, {slack0, slack0 + 1, slack0 + 2, slack0 + 3}, 1e-6, INT64_MAX, merit, 1, 2);
            // Each slack has a row of its own, so all four could be chosen; only the limit of 2
            // splits them two and two.
            EXPECT_EQ(r.sel.size(), 2u);
            EXPECT_EQ(r.rest.size(), 2u);
        }
    }
    // The problem lives in the inner block so that it is destroyed before its environment is
    // closed.
    env_close(&env);
}

// Working-list upkeep on a planted model: a short list is left alone; a
// list of 1.5 m + columns is cut to at most 1.5 m with a full-rank core at
// its end, and every column stays in exactly one of list and pool.
TEST(TriangularSelection, UpkeepKeepsACoreWithinBounds) {
    int status = -1;
    zlmenv* env = env_open(&status);
    ASSERT_EQ(status, 0);
    // The seed is fixed, but the standard leaves the distribution's algorithm to the library, so
    // the checks below ask for bounds and ranks and not for particular columns.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    // The upper bound on the list is 1.5 * 40 = 60: the 90 columns exceed it, while the 30 of the
    // first case stay below.
    const int m = 40, n = 90;
    RefacModel b;
    b.m = m;
    b.sense.assign(m, 'E');
    for (int j = 0; j < n; ++j) {
        std::vector<std::pair<int, double>> col;
        std::vector<char> used(m, 0);
        for (int t = 0; t < 3; ++t) {
            const int r = static_cast<int>(rng() % m);
            // A repeated row is dropped, so a column has one to three entries and never the same
            // row twice.
            if (used[r]) continue;
            used[r] = 1;
            // The shift by 2 either way keeps magnitudes between 1 and 3, far above the pivot
            // tolerance 1e-6.
            col.push_back({r, uni(rng) + (uni(rng) > 0 ? 2.0 : -2.0)});
        }
        // Rows were drawn in random order; sorting the pairs puts them in ascending row order.
        std::sort(col.begin(), col.end());
        b.cols.push_back(col);
    }
    {
        RefacProblem pb(env, b);
        std::vector<double> weight(m, 1.0), merit(pb.d()->ncols_slk + m, 1.0);
        // Merits run from 1 to 7 and repeat, so the choice meets both ties and differences.
        for (int j = 0; j < n; ++j) merit[j] = 1.0 + (j % 7);
        {
            std::vector<std::int32_t> list(n), pool(2 * n);
            for (int j = 0; j < 30; ++j) list[j] = j;
            std::int32_t nl = 30, np = 0;
            // Even the order of a short list must survive, and nothing may go to the pool.
            ASSERT_EQ(lu_trisel_update_list(env, pb.lp(), &nl, list.data(), &np, pool.data(), 0.0, 1e-6, weight.data(),
                                            merit.data(), nullptr, 0),
                      0);
            EXPECT_EQ(nl, 30);
            EXPECT_EQ(np, 0);
            for (int j = 0; j < 30; ++j) EXPECT_EQ(list[j], j);
        }
        for (int rebuild : {0, 1}) {
            SCOPED_TRACE(rebuild ? "rebuild" : "upkeep");
            std::vector<std::int32_t> list(2 * n), pool(2 * n);
            for (int j = 0; j < n; ++j) list[j] = j;
            std::int32_t nl = n, np = 0;
            ASSERT_EQ(lu_trisel_update_list(env, pb.lp(), &nl, list.data(), &np, pool.data(), 0.0, 1e-6, weight.data(),
                                            merit.data(), nullptr, rebuild),
                      0);
            // With nl between 40 and 60, at least 30 of the 90 columns must have gone to the pool.
            EXPECT_LE(nl, 60);
            EXPECT_GE(nl, m);
            std::vector<int> all(list.begin(), list.begin() + nl);
            all.insert(all.end(), pool.begin(), pool.begin() + np);
            std::sort(all.begin(), all.end());
            // After sorting, position j must hold column j; a lost or doubled column would shift
            // those behind it.
            for (int j = 0; j < n; ++j) EXPECT_EQ(all[j], j);
            // The list as a whole spans as much as all the columns do.
            std::vector<int> every(n);
            for (int j = 0; j < n; ++j) every[j] = j;
            // The comparison is with the rank of all 90 columns and not with m, because random
            // columns need not reach every row.
            EXPECT_EQ(dense_rank(pb, std::vector<int>(list.begin(), list.begin() + nl), m), dense_rank(pb, every, m));
        }
    }
    env_close(&env);
}

}  // namespace
}  // namespace zelmo::test
