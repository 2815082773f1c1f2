// Column subsets through both routes, and the dependent equality-row
// search in its plain and weighted forms, in all four copies.
#include "test_refactor_fixture.hpp"

namespace zelmo::test {
namespace {

// Calls the column-subset factorization, the refactorization of chosen columns and the
// dependent-row search, and compares return codes, flags and residuals with values worked out by
// hand. A test builds a RefacProblem from a RefacModel, where needed gives it a factor through
// create_copy, and picks the function under test from a table by the same copy number. The problem
// uses the environment until its destructor, so Env comes first in a test. The overflow test also
// steers calls through the global lu_test_pos32_limit, set just before a call and put back to 0
// straight after.
struct Env {
    Env() {
        int status = -1;
        env = env_open(&status);
        // A constructor cannot hold ASSERT_EQ, which returns from the function, so a failed open
        // is recorded and the test runs on.
        EXPECT_EQ(status, 0);
    }
    ~Env() { env_close(&env); }
    zlmenv* env = nullptr;
};

using ColumnsFn = int (*)(zlmenv*, zlmlp*, std::int32_t, const std::int32_t*, std::int32_t*, std::int32_t*, double,
                          double, const std::int32_t*);
using DepFn = int (*)(zlmenv*, zlmlp*, std::int32_t*, std::int32_t*, double*, double);

// The order must match the cases of create_copy, because tests use one number for both. Indices 1
// and 3 are the copies with 32-bit positions.
const ColumnsFn kColumns[] = {lu_factor_columns, lu_factor_columns_d32, lu_factor_columns_x64,
                              lu_factor_columns_x32};
// The index is copy + 4 * weighted: form 6, for example, is the weighted search in copy 2.
const DepFn kDep[] = {lu_find_dependent_rows_d64, lu_find_dependent_rows_d32, lu_find_dependent_rows_x64,
                      lu_find_dependent_rows_x32, lu_find_dependent_rows_weighted_d64,
                      lu_find_dependent_rows_weighted_d32, lu_find_dependent_rows_weighted_x64,
                      lu_find_dependent_rows_weighted_x32};

int create_copy(zlmenv* env, zlmlp* lp, int copy) {
    switch (copy) {
        case 0: return lu_create(env, lp);
        case 1: return lu_create_d32(env, lp);
        case 2: return lu_create_x64(env, lp);
        default: return lu_create_x32(env, lp);
    }
}

// Four rows, five columns: 0..2 independent, 3 = column 0 + column 1,
// 4 touches only row 3.
RefacModel subset_model() {
    // The rhs and bounds stay empty and take the defaults of RefacProblem. Columns 0, 1, 2 and 4
    // have determinant 7 * 2 = 14, so they form a full basis.
    RefacModel b;
    b.m = 4;
    b.sense = {'E', 'E', 'L', 'E'};
    b.cols = {{{0, 1.0}, {1, 2.0}},
              {{1, 1.0}, {2, 1.0}},
              {{0, 3.0}, {2, 1.0}, {3, 1.0}},
              {{0, 1.0}, {1, 3.0}, {2, 1.0}},
              {{3, 2.0}}};
    return b;
}

TEST(FactorColumns, OutcomesInEveryCopy) {
    Env e;
    for (int copy = 0; copy < 4; ++copy) {
        SCOPED_TRACE(copy);
        struct Case {
            std::vector<int> cand;
            const std::int32_t* mask;
            int rc;
            std::vector<int> cand_out, row_out;
        };
        // Selects rows 0, 1 and 3, the 'E' rows of subset_model; row 2 is the 'L' row.
        const std::int32_t eq_mask[] = {1, 1, 0, 1};
        const Case cases[] = {
            // Nonsingular: every candidate and every row marked.
            {{0, 1, 2, 4}, nullptr, 0, {1, 1, 1, 1}, {1, 1, 1, 1}},
            // Column 3 depends on 0 and 1: one of the three (whichever the
            // pivot order leaves last) and one row unmarked.
            {{0, 1, 3}, nullptr, kLuSingularRepaired, {}, {}},
            // Equality rows only: columns 0 and 1 pivot rows 0 and 1; row 3
            // has no entry of theirs and stays unmarked.
            {{0, 1}, eq_mask, kLuSingularRepaired, {1, 1}, {}},
        };
        for (const auto& c : cases) {
            // A new problem for each case keeps the factor left by one case out of the next.
            RefacProblem pb(e.env, subset_model());
            ASSERT_EQ(create_copy(e.env, pb.lp(), copy), 0);
            lu_factor* own = pb.lp()->factor;
            // The filler -1 differs from both flag values, so an entry the call fails to write
            // shows up in the comparisons and counts.
            std::vector<int> cand_out(c.cand.size(), -1), row_out(4, -1);
            ASSERT_EQ(kColumns[copy](e.env, pb.lp(), static_cast<int>(c.cand.size()), c.cand.data(), cand_out.data(),
                                     row_out.data(), 0.01, 1e-9, c.mask),
                      c.rc);
            EXPECT_EQ(pb.lp()->factor, own);
            // An empty expected list stands for a choice left to the pivot order. Candidates {0,
            // 1, 3} have rank 2, so exactly one of the three flags must be 0.
            if (!c.cand_out.empty()) EXPECT_EQ(cand_out, c.cand_out);
            else EXPECT_EQ(std::count(cand_out.begin(), cand_out.end(), 0), 1);
            const int rows = static_cast<int>(std::count(row_out.begin(), row_out.end(), 1));
            const int marked = static_cast<int>(std::count(cand_out.begin(), cand_out.end(), 1));
            // Without a mask a marked column pairs with a marked row: {0, 1, 3} gives two of each.
            // With the mask, row 2 counts as marked without a pivot, so two marked columns go with
            // three marked rows.
            if (c.mask == nullptr) {
                EXPECT_EQ(rows, marked);
            } else {
                EXPECT_EQ(row_out[2], 1);  // outside the mask
                EXPECT_EQ(row_out[3], 0);  // no candidate reaches it
                EXPECT_EQ(rows, marked + 1);
            }
            if (!c.row_out.empty()) { EXPECT_EQ(row_out, c.row_out); }
        }
        // Bad candidate indices are refused before anything is read.
        RefacProblem pb(e.env, subset_model());
        ASSERT_EQ(create_copy(e.env, pb.lp(), copy), 0);
        // Index 0 is valid and 99 lies past the five columns, so one bad entry among good ones
        // must be enough for the refusal.
        const int bad[] = {0, 99};
        EXPECT_EQ(kColumns[copy](e.env, pb.lp(), 2, bad, nullptr, nullptr, 0.01, 1e-9, nullptr), 1003);
    }
}

TEST(RefactorColumns, DependencyModeRowFlags) {
    Env e;
    RefacProblem pb(e.env, subset_model());
    std::vector<int> cand = {0, 1, 3};
    // Equal priorities leave the choice of pivots to the other criteria. The column array reaches
    // one entry per row, plus one, beyond ncols_slk.
    std::vector<double> rprio(4, 1.0), cprio(pb.d()->ncols_slk + 4 + 1, 1.0);
    std::vector<int> rows(4, -1);
    const std::int32_t eq_mask[] = {1, 1, 0, 1};
    // The result is 0 although the candidates are dependent and row 3 stays open;
    // lu_factor_columns reports kLuSingularRepaired for such sets.
    ASSERT_EQ(lu_refactor_columns(e.env, pb.lp(), 3, cand.data(), rprio.data(), cprio.data(), 0.01, 1e-9,
                                  rows.data(), eq_mask),
              0);
    // Two equality rows pivoted by 0 and 1; row 2 is outside the mask; row 3
    // has no pivot.
    EXPECT_EQ(rows, (std::vector<int>{1, 1, 1, 0}));
    // The constructor of RefacProblem fills the head with -7, so any write to it would show here.
    EXPECT_EQ(pb.head(), std::vector<int>(4, -7));  // the head is not touched
}

// One search problem with its expected outcome. Where either of two rows may be the one flagged,
// flags stays empty, and residuals are compared by magnitude because their sign can depend on that
// choice.
struct DepCase {
    const char* name;
    RefacModel model;
    double abstol;
    int ndep;
    std::vector<int> flags;      // expected flags; empty: only the count
    std::vector<double> resid;   // expected |residual| at flagged rows (same order)
};

RefacModel rows_model(std::vector<std::vector<double>> rows, std::vector<double> rhs,
                      std::vector<char> sense = {}) {
    // Turns dense rows into the sparse columns that RefacModel holds. There must be at least one
    // row, and no row may be shorter than the first, whose length sets the column count.
    RefacModel b;
    b.m = static_cast<int>(rows.size());
    b.sense = sense.empty() ? std::vector<char>(b.m, 'E') : sense;
    b.rhs = std::move(rhs);
    const int n = static_cast<int>(rows[0].size());
    b.cols.resize(n);
    // Rows are visited in ascending order, so the entries of a column come out sorted by row.
    // Zeros are skipped, which can leave a column empty, as the last one in the "sum of two rows"
    // cases.
    for (int i = 0; i < b.m; ++i)
        for (int j = 0; j < n; ++j)
            if (rows[i][j] != 0.0) b.cols[j].push_back({i, rows[i][j]});
    b.ub.assign(n, 1e-3);  // small ranges: a remaining entry cannot absorb a residual
    return b;
}

// The expected residual is the gap between right-hand sides: with row 2 = row 0 + row 1 and rhs 1,
// 2 and 3.5 it is 3.5 - 3 = 0.5. The two tolerance cases leave 1e-6 and 1e-10 after elimination,
// on either side of 1e-8.
std::vector<DepCase> dep_cases() {
    return {
        {"equal rows equal rhs", rows_model({{1, 2, 0}, {1, 2, 0}, {0, 1, 1}}, {1, 1, 2}), 1e-8, 1, {}, {0.0}},
        {"equal rows rhs 1 and 2", rows_model({{1, 2, 0}, {1, 2, 0}, {0, 1, 1}}, {1, 2, 2}), 1e-8, 1, {}, {1.0}},
        {"sum of two rows", rows_model({{1, 0, 2, 0}, {0, 1, 1, 0}, {1, 1, 3, 0}}, {1, 2, 3}), 1e-8, 1, {}, {0.0}},
        {"sum of two rows, rhs off", rows_model({{1, 0, 2, 0}, {0, 1, 1, 0}, {1, 1, 3, 0}}, {1, 2, 3.5}), 1e-8, 1,
         {}, {0.5}},
        {"above the tolerance", rows_model({{1, 1}, {1, 1 + 1e-6}}, {1, 1}), 1e-8, 0, {0, 0}, {}},
        {"below the tolerance", rows_model({{1, 1}, {1, 1 + 1e-10}}, {1, 1}), 1e-8, 1, {}, {0.0}},
        {"no equality rows", rows_model({{1, 1}, {1, 1}}, {1, 1}, {'L', 'G'}), 1e-8, 0, {0, 0}, {}},
        {"inequality rows are not flagged", rows_model({{1, 2}, {1, 2}, {2, 4}}, {1, 1, 2}, {'E', 'L', 'E'}),
         1e-8, 1, {}, {0.0}},
    };
}

TEST(DependentRows, CasesInEveryCopyAndForm) {
    Env e;
    for (const auto& c : dep_cases()) {
        for (int form = 0; form < 8; ++form) {
            SCOPED_TRACE(std::string(c.name) + " form " + std::to_string(form));
            RefacProblem pb(e.env, c.model);
            // The problem's own factor survives the search untouched.
            ASSERT_EQ(lu_create(e.env, pb.lp()), 0);
            // The problem holds the lu_create copy for all eight forms, so most forms search in a
            // different copy from the one held here.
            lu_factor* own = pb.lp()->factor;
            const int m = c.model.m;
            std::vector<int> flags(m, -1);
            std::vector<double> resid(m, -99.0);
            std::int32_t ndep = -1;
            ASSERT_EQ(kDep[form](e.env, pb.lp(), &ndep, flags.data(), resid.data(), c.abstol), 0);
            EXPECT_EQ(pb.lp()->factor, own);
            EXPECT_EQ(ndep, c.ndep);
            if (!c.flags.empty()) { EXPECT_EQ(flags, c.flags); }
            std::vector<double> got;
            // Residuals are gathered in row order, the order in which the case lists them.
            for (int i = 0; i < m; ++i) {
                ASSERT_TRUE(flags[i] == 0 || flags[i] == 1);
                if (flags[i] == 1) {
                    EXPECT_EQ(c.model.sense[i], 'E');
                    got.push_back(std::fabs(resid[i]));
                }
            }
            // This has to stop the test on a mismatch, since the loop below indexes c.resid by the
            // size of got.
            ASSERT_EQ(got.size(), c.resid.size());
            for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.resid[k], 1e-9);
        }
    }
    // An invalid problem: 1009 and the outputs untouched.
    std::int32_t ndep = -1;
    int flag = -5;
    double r = -5;
    EXPECT_EQ(lu_find_dependent_rows(e.env, nullptr, &ndep, &flag, &r, 1e-8), 1009);
    EXPECT_EQ(lu_find_dependent_rows_weighted(e.env, nullptr, &ndep, &flag, &r, 1e-8), 1009);
    EXPECT_EQ(ndep, -1);
    EXPECT_EQ(flag, -5);
}

// A 32-bit copy that overflows its positions reruns with 64-bit positions
// rather than handing 9023 to a caller that does not expect it: the column
// subsets convert the problem's record, the dependent-row search only its
// own temporary one.
TEST(Routes, PositionOverflowRerunsIn64Bit) {
    Env e;
    using RefacColsFn = int (*)(zlmenv*, zlmlp*, std::int32_t, std::int32_t*, const double*, const double*, double,
                                double, std::int32_t*, const std::int32_t*);
    // Holds just the two copies with 32-bit positions: entry k belongs to copy 2 * k + 1.
    const RefacColsFn refac[] = {lu_refactor_columns_d32, lu_refactor_columns_x32};
    {
        // The limit is low enough that the 32-bit copy itself overflows.
        RefacProblem pb(e.env, subset_model());
        ASSERT_EQ(lu_create_d32(e.env, pb.lp()), 0);
        // These candidates hold 2 + 2 + 3 + 1 = 8 entries, against a limit of 5.
        const std::int32_t cand[] = {0, 1, 2, 4};
        lu_test_pos32_limit = 5;
        // Calling the template directly bypasses the rerun and exposes the raw overflow code. This
        // shows that the limit takes effect, so the zero results further down do come from a
        // rerun.
        const int rc = lu_factor_columns_copy<double, std::int32_t>(e.env, pb.lp(), 4, cand, nullptr, nullptr, 0.01,
                                                                    1e-9, nullptr);
        // Reset before the assertion: a failing ASSERT_EQ returns at once and would leave the
        // lowered limit in force for later tests.
        lu_test_pos32_limit = 0;
        ASSERT_EQ(rc, kLuPosOverflow);
    }
    for (int k = 0; k < 2; ++k) {
        const int copy = 2 * k + 1;
        SCOPED_TRACE(copy);
        {
            RefacProblem pb(e.env, subset_model());
            ASSERT_EQ(create_copy(e.env, pb.lp(), copy), 0);
            std::vector<int> cand = {0, 1, 2, 4}, cand_out(4, -1), row_out(4, -1);
            lu_test_pos32_limit = 5;
            const int rc = kColumns[copy](e.env, pb.lp(), 4, cand.data(), cand_out.data(), row_out.data(), 0.01,
                                          1e-9, nullptr);
            lu_test_pos32_limit = 0;
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(cand_out, (std::vector<int>{1, 1, 1, 1}));
            EXPECT_EQ(row_out, (std::vector<int>{1, 1, 1, 1}));
            EXPECT_FALSE(pb.lp()->factor->is_pos32);
            // The conversion changes the position width but keeps the value type: copy 3 must end
            // up extended and copy 1 must not.
            EXPECT_EQ(pb.lp()->factor->is_extended != 0, k == 1);
        }
        {
            RefacProblem pb(e.env, subset_model());
            ASSERT_EQ(create_copy(e.env, pb.lp(), copy), 0);
            // Five candidates compete for four rows. Column 3 depends on columns 0 and 1, but the
            // set still has rank 4, so all rows get a pivot.
            std::vector<int> cand = {0, 1, 2, 4, 3}, row_out(4, -1);
            std::vector<double> rprio(4, 1.0), cprio(pb.d()->ncols_slk + 5, 1.0);
            lu_test_pos32_limit = 5;
            const int rc = refac[k](e.env, pb.lp(), 5, cand.data(), rprio.data(), cprio.data(), 0.01, 1e-9,
                                    row_out.data(), nullptr);
            lu_test_pos32_limit = 0;
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(row_out, (std::vector<int>{1, 1, 1, 1}));
            EXPECT_FALSE(pb.lp()->factor->is_pos32);
        }
        for (int weighted = 0; weighted < 2; ++weighted) {
            // Seven nonzeros, again more than the limit of 5, and a right-hand side that misses
            // the sum of the first two by 0.5.
            const RefacModel model = rows_model({{1, 0, 2, 0}, {0, 1, 1, 0}, {1, 1, 3, 0}}, {1, 2, 3.5});
            RefacProblem pb(e.env, model);
            ASSERT_EQ(create_copy(e.env, pb.lp(), copy), 0);
            lu_factor* own = pb.lp()->factor;
            std::vector<int> flags(3, -1);
            std::vector<double> resid(3, -99.0);
            std::int32_t ndep = -1;
            lu_test_pos32_limit = 5;
            const int rc = kDep[copy + 4 * weighted](e.env, pb.lp(), &ndep, flags.data(), resid.data(), 1e-8);
            lu_test_pos32_limit = 0;
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(ndep, 1);
            for (int i = 0; i < 3; ++i)
                if (flags[i] == 1) { EXPECT_NEAR(std::fabs(resid[i]), 0.5, 1e-9); }
            EXPECT_EQ(pb.lp()->factor, own);
            // In contrast to the two column routes above, the problem's own factor must still have
            // 32-bit positions after the rerun.
            EXPECT_TRUE(own->is_pos32);
        }
    }
}

TEST(DependentRows, LargeResidualAbsorbedByAWideColumnIsNotFlagged) {
    Env e;
    // Row 2 = row 0 + row 1 apart from an entry below the pivot tolerance;
    // that column's range is wide enough to absorb the residual.
    RefacModel b = rows_model({{1, 0, 0}, {0, 1, 0}, {1, 1, 1e-9}}, {1, 1, 5});
    // The leftover 1e-9 times 1e12 is 1000, well above the residual 5 - 1 - 1 = 3. With the 1e-3
    // bound from rows_model it would come to just 1e-12.
    b.ub = {1e-3, 1e-3, 1e12};
    RefacProblem pb(e.env, b);
    std::vector<int> flags(3, -1);
    std::vector<double> resid(3, 0.0);
    std::int32_t ndep = -1;
    ASSERT_EQ(lu_find_dependent_rows(e.env, pb.lp(), &ndep, flags.data(), resid.data(), 1e-8), 0);
    // The row has no pivot (entry below the tolerance) but the leftover
    // entry times its column's range covers the residual of 3.
    EXPECT_EQ(ndep, 1);
    // The count and the flags may differ: ndep includes the row without a pivot, while its flag is
    // cleared because the residual can be absorbed. The residual is still reported.
    EXPECT_EQ(flags, (std::vector<int>{0, 0, 0}));
    EXPECT_NEAR(std::fabs(resid[2]), 3.0, 1e-12);
}

TEST(DependentRows, AllocationFailureGives1001AndKeepsTheFactor) {
    Env e;
    const RefacModel b = rows_model({{1, 0, 2, 0}, {0, 1, 1, 0}, {1, 1, 3, 0}, {0, 0, 1, 1}}, {1, 2, 3.5, 1});
    int failures = 0;
    // Run n makes the n-th allocation of the search fail. The loop ends at the first n that the
    // search does not reach, after each earlier allocation has failed once; the cap of 200
    // prevents an endless loop.
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 200);
        RefacProblem pb(e.env, b);
        lu_factor* own = pb.lp()->factor;
        std::vector<int> flags(4, -1);
        std::vector<double> resid(4, 0.0);
        std::int32_t ndep = -1;
        // Clears failures recorded earlier, so that the second take reports on this search alone.
        // Injection is armed last, after the problem and the vectors have made their own
        // allocations.
        mem_allocator_take_failures(env_allocator(e.env));
        mem_fault_inject_after(n);
        const int rc = lu_find_dependent_rows(e.env, pb.lp(), &ndep, flags.data(), resid.data(), 1e-8);
        mem_fault_inject_after(0);
        const bool fired = mem_allocator_take_failures(env_allocator(e.env)) != 0;
        EXPECT_EQ(pb.lp()->factor, own);
        if (!fired) {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(ndep, 1);
            break;
        }
        ++failures;
        // A return of 0 is accepted as well, since a failed allocation need not make the search
        // fail.
        ASSERT_TRUE(rc == 1001 || rc == 0) << "allocation " << n << " gave " << rc;
    }
    // At least three runs must have hit a failure; otherwise the loop would have proved little.
    EXPECT_GT(failures, 2);
}

}  // namespace
}  // namespace zelmo::test
