// Matrix access: the columns of the bordered normal-equations matrix
// against a dense A·Θ·A' built here, the formation work estimates, and the
// cone matrix of a quadratic constraint (its derived fields, its ordering
// and symbolic analysis on either coordinate set).
#include <gtest/gtest.h>

#include <cmath>

#include "barrier/barrier_fixture.hpp"
#include "cholesky/ordering_fixture.hpp"
#include "qp/qcp/qconstrs.hpp"

namespace zelmo::test {
namespace {

// Compares matrix formation and cone ordering in the library with slower reference versions
// written out here. NormalColumns loads a small problem with known theta values, computes the
// bordered normal matrix densely in the problem's row order, then reads the library's columns back
// through the factor's permutation. Because the reference reads the live state, it has to be built
// before the rows are renumbered. ConeMatrix adds quadratic constraints to an otherwise bare
// problem, fills by hand the fields that ordering needs, and runs ordering before symbolic
// analysis, checking the resulting structure against a plain elimination.
class NormalColumns : public BarrierTest {
protected:
    // Four rows; column 2 all ones, column 4 the dense one.
    void load_problem() {
        // The last column lists row 3 before row 0, so the data is not sorted until something
        // sorts it. The second column has no entry in rows 0 and 2, which gives the products some
        // structural zeros.
        chol_test_lp p;
        p.cols = {{{0, 2.0}, {1, -1.0}},
                  {{1, 3.0}, {3, 0.5}},
                  {{0, 1.0}, {2, 1.0}, {3, 1.0}},
                  {{2, -2.0}},
                  {{0, 1.5}, {1, 2.5}, {2, -0.5}, {3, 4.0}},
                  {{3, 1.0}, {0, -3.0}}};
        p.lb.assign(6, 0.0);
        p.ub.assign(6, ZLM_INFBOUND);
        p.sense = {'L', 'G', 'E', 'L'};
        p.rhs = {1, 2, 3, 4};
        load_lp(env_, lp_, p);
        work_ = make_work();
        ASSERT_NE(work_, nullptr);
        ASSERT_EQ(bar_row_copy_alloc(env(), work_), 0);
        bar_row_copy_fill(work_->state, clk_current(env()));
        ASSERT_EQ(bar_iter_data_create(env(), work_, 0), 0);
        const barrier_state* st = work_->state;
        // The column values come first and the row values follow from index st->cols. All differ
        // (0.5, 0.75, 1.0 and so on), so a theta taken from the wrong column or row shows up in
        // the result, and all are exact in binary.
        for (int i = 0; i < st->cols + st->rows; ++i) work_->iter_data->theta[i] = 0.5 + 0.25 * i;
    }
    void TearDown() override {
        // The work goes before the base fixture is torn down, because freeing it still takes
        // env(). This also covers a test that left early on a failed ASSERT.
        bar_work_free(env(), &work_);
        BarrierTest::TearDown();
    }
    // Looks an entry up by scanning the whole column, so it works whether or not the rows are
    // sorted. The row number i is in whatever order the state holds at the time of the call.
    double a(int i, int j) const {
        const barrier_state* st = work_->state;
        for (std::int64_t x = st->matbeg[j]; x < st->matend[j]; ++x)
            if (st->matind[x] == i) return st->matval[x];
        return 0.0;
    }
    // The dense matrix over the rows and the split columns (vertex m + c).
    std::vector<std::vector<double>> reference() const {
        // For rows 0 and 1 the sum is 0.5 * 2 * (-1) + 1.5 * 1.5 * 2.5 = 4.625 while column 4
        // takes part, and -1 once its mark is nonzero. The cost is cubic or worse, which is fine
        // for four rows.
        const barrier_state* st = work_->state;
        const bar_dense_split* d = work_->dense;
        const double* theta = work_->iter_data->theta;
        const int m = st->rows;
        const int splits = d != nullptr && d->handling == 1 ? d->split_count : 0;
        const int n = m + splits;
        std::vector<std::vector<double>> M(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n), 0.0));
        for (int i = 0; i < m; ++i) {
            // A row's own theta reaches the diagonal only, as the product of an identity column
            // with itself would.
            M[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] += theta[st->cols + i];
            for (int l = 0; l < m; ++l)
                for (int j = 0; j < st->cols; ++j)
                    if (d == nullptr || d->mark[j] == 0) M[static_cast<std::size_t>(i)][static_cast<std::size_t>(l)] += theta[j] * a(i, j) * a(l, j);
        }
        for (int c = 0; c < splits; ++c) {
            const int j = d->split_list[c];
            // Eliminating a border vertex with pivot -1/theta adds theta * a * a' back to the
            // rows, so the bordered system stands for the same matrix as the unsplit one. For
            // column 4 theta is 1.5, so the pivot is -1/1.5 and the border holds the raw entries
            // of A, not scaled by theta.
            M[static_cast<std::size_t>(m + c)][static_cast<std::size_t>(m + c)] = -1.0 / theta[j];
            for (int i = 0; i < m; ++i) M[static_cast<std::size_t>(m + c)][static_cast<std::size_t>(i)] = M[static_cast<std::size_t>(i)][static_cast<std::size_t>(m + c)] = a(i, j);
        }
        return M;
    }
    // Every column of the lower triangle in the factor's order against M,
    // the matrix in the problem's order.
    void expect_columns_match(const std::vector<std::vector<double>>& M) {
        const cholesky_factor* f = work_->factor;
        const int n = f->n;
        for (int k = 0; k < n; ++k) {
            // A fresh zero vector for each column means that a value written above the diagonal,
            // where 0 is expected, is caught. It also keeps one column's entries out of the next.
            std::vector<double> v(static_cast<std::size_t>(n), 0.0);
            chol_assemble_normal_column(work_, k, v.data(), clk_current(env()));
            for (int q = 0; q < n; ++q) {
                // Position q holds the problem's row perm[q]. With the four rows reversed, entry 1
                // of column 0 is compared with M[2][3].
                const double want = q < k ? 0.0 : M[static_cast<std::size_t>(f->perm[q])][static_cast<std::size_t>(f->perm[k])];
                EXPECT_NEAR(v[static_cast<std::size_t>(q)], want, 1e-12) << "column " << k << " row " << q;
            }
        }
    }
    barrier_work* work_ = nullptr;
};

TEST_F(NormalColumns, DenseNormalMatrixWithItsBorder) {
    struct split_case {
        const char* what;
        int kind;  // 0: no split
    };
    for (const split_case& c : std::vector<split_case>{{"no dense columns", 0},
                                                       {"split, appended", 1},
                                                       {"split, ordered with the rows", 2},
                                                       {"kept apart", 3}}) {
        SCOPED_TRACE(c.what);
        load_problem();
        const barrier_state* st = work_->state;
        const int m = st->rows;
        int n = m;
        if (c.kind != 0) {
            const std::int64_t nnz = st->matend[4] - st->matbeg[4];
            ASSERT_EQ(bar_dense_split_create(env(), work_, c.kind, c.kind == 3 ? 0 : 1, c.kind == 3 ? 1 : 0, nnz), 0);
            bar_dense_split* d = work_->dense;
            // The lists and marks are filled by hand here. Mark 2 takes column 4 out of the matrix
            // and adds no vertex, so n stays m; mark 1 takes it out of the sum but gives it a
            // border vertex numbered m, so the factor needs m + 1 positions.
            if (c.kind == 3) {
                d->apart_list[0] = 4;
                d->mark[4] = 2;
            } else {
                d->split_list[0] = 4;
                d->mark[4] = 1;
                n = m + 1;
            }
        }
        ASSERT_EQ(chol_create_factor(env(), &work_->factor, m, n, c.kind == 3 ? 1 : 0, 1), 0);
        cholesky_factor* f = work_->factor;
        // Rows reversed; appended split columns stay last, ordered ones
        // take part.
        const int moved = c.kind == 2 ? n : m;
        // With m = 4 the appended split gives perm = 3, 2, 1, 0, 4, and the ordered one gives 4,
        // 3, 2, 1, 0, where the border vertex comes first.
        for (int k = 0; k < n; ++k) f->perm[k] = k < moved ? moved - 1 - k : k;
        for (int k = 0; k < n; ++k) f->iperm[f->perm[k]] = k;
        // Has to come before the permuting below: a() reads the state's current rows, and
        // expect_columns_match applies perm to M itself, so a reference built later would be
        // permuted twice.
        const auto M = reference();
        bar_dense_split* d = work_->dense;
        if (c.kind == 2) {
            // Here the state stays in the problem's order, and iperm carries the rows to their
            // positions, so nothing else is renumbered.
            chol_dense_rows(env(), st, d, f->iperm);
        } else {
            // Into the factor's order, as the solve does: rows renumbered,
            // every column sorted, the store by position.
            std::vector<std::int32_t> scratch(static_cast<std::size_t>(m));
            chol_permute_normal_data(env(), work_->state, f->perm, scratch.data());
            // Only the row part of theta moves; the columns keep their numbers, so the first
            // st->cols values stay where they are.
            chol_permute_vector(m, f->perm, work_->iter_data->theta + st->cols, scratch.data(), clk_current(env()));
            // The row-wise copy was filled by load_problem under the old row numbers, so it has to
            // be rebuilt once the columns have been renumbered and sorted.
            bar_row_copy_fill(work_->state, clk_current(env()));
            // The rows already carry their final positions, so the map passed here has to be the
            // identity, and the permuting calls above must leave scratch as one. An inverse
            // permutation in its place would renumber the store a second time.
            if (d != nullptr && d->handling == 1) chol_dense_rows(env(), st, d, scratch.data());
        }
        expect_columns_match(M);
        bar_work_free(env(), &work_);
    }
}

// The normal equations' statistics name the barrier's threads when there
// are several.
TEST_F(NormalColumns, StatisticsOfTheNormalEquations) {
    // A factor this small would otherwise run on one thread.
    chol_test_parallel_small = 1;
    for (int threads : {1, 3}) {
        load_problem();
        const int m = work_->state->rows;
        ASSERT_EQ(chol_create_factor(env(), &work_->factor, m, m, 0, 1), 0);
        for (int k = 0; k < m; ++k) work_->factor->perm[k] = k;
        work_->state->threads = threads;
        std::string out;
        capture_results(&out);
        ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 1);
        ASSERT_EQ(chol_symbolic_normal(env(), work_, 1), 0);
        EXPECT_EQ(out.find("Summary statistics for Cholesky factor:\n"), 0u) << out;
        // Compares two truth values: the line must appear with three threads and must be absent
        // with one.
        EXPECT_EQ(out.find("  Threads                   = 3\n") != std::string::npos, threads == 3) << out;
        EXPECT_NE(out.find("  Rows in Factor            = 4\n"), std::string::npos) << out;
        ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 0);
        out.clear();
        // A second analysis of the same factor with the display off must succeed and write
        // nothing.
        ASSERT_EQ(chol_symbolic_normal(env(), work_, 1), 0);
        EXPECT_EQ(out, "");
        bar_work_free(env(), &work_);
    }
    chol_test_parallel_small = 0;
}

TEST_F(NormalColumns, FormationWork) {
    chol_test_lp p;
    p.cols = {{{0, 1.0}}, {{0, 1.0}, {1, 2.0}}, {{0, 1.0}, {1, 1.0}, {2, 3.0}}};
    p.lb.assign(3, 0.0);
    p.ub.assign(3, ZLM_INFBOUND);
    p.sense = {'E', 'E', 'E'};
    p.rhs = {1, 1, 1};
    load_lp(env_, lp_, p);
    work_ = make_work();
    ASSERT_NE(work_, nullptr);
    // A column with L entries costs L * (L + 1): two units for each entry of the lower triangle it
    // touches. Lengths 1, 2 and 3 give 2 + 6 + 12 = 20. No theta is set up in this test, so the
    // estimate has to come from the pattern alone.
    EXPECT_EQ(chol_assembly_work(work_->state, nullptr, clk_current(env())), 20.0);
    std::vector<std::int32_t> mark = {0, 1, 0};
    // The marked column 1 has two entries and drops out with its 6 units, which leaves 14.
    EXPECT_EQ(chol_assembly_work(work_->state, mark.data(), clk_current(env())), 14.0);
    std::vector<double> w(3, 0.0);
    // The same work split by row: an entry is charged two units for itself and for each entry
    // after it in its column. Row 0 leads all three columns, hence 2 + 4 + 6, and the three rows
    // again add up to 20.
    chol_assembly_row_work(work_->state, w.data(), nullptr, clk_current(env()));
    EXPECT_EQ(w, (std::vector<double>{2.0 + 4.0 + 6.0, 2.0 + 4.0, 2.0}));
}

// ---------------------------------------------------------------- cone matrices

class ConeMatrix : public OrderingTest {
protected:
    void SetUp() override {
        OrderingTest::SetUp();
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "cone");
        ASSERT_EQ(st, 0);
        ASSERT_EQ(ZLMnewcols(env_, lp_, kCols, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        OrderingTest::TearDown();
    }
    // Takes each off-diagonal pair once, in one triangle. The pointer returned belongs to the
    // problem's constraint set, so callers must not free it.
    qconstr* add(const std::vector<std::pair<int, int>>& terms) {
        std::vector<int> r, c;
        std::vector<double> v;
        for (auto [i, j] : terms) {
            r.push_back(i);
            c.push_back(j);
            v.push_back(i == j ? 2.0 : 0.5);
        }
        const int lin = 0;
        // EXPECT is used because an ASSERT can only return from a void function. The count of
        // linear terms is 0, so lin is only a placeholder index.
        EXPECT_EQ(qcp_add_qconstr(env(), reinterpret_cast<zlmlp*>(lp_), 0, static_cast<int>(terms.size()), 'L', &lin,
                                  1.0, nullptr, r.data(), c.data(), v.data(), nullptr),
                  0);
        const qconstr_set* set = reinterpret_cast<zlmlp*>(lp_)->qconstrs;
        return set->items[set->count - 1];
    }
    static constexpr int kCols = 40;
    ZLMLPptr lp_ = nullptr;
};

TEST_F(ConeMatrix, AddedConstraintCarriesUnsetDerivedFields) {
    const qconstr* q = add({{3, 3}, {5, 3}, {7, 5}});
    EXPECT_EQ(q->full_count, 0);
    EXPECT_EQ(q->full_row, nullptr);
    EXPECT_EQ(q->full_col, nullptr);
    EXPECT_EQ(q->full_val, nullptr);
    EXPECT_EQ(q->var_link, nullptr);
    EXPECT_EQ(q->factor_cols, nullptr);
    EXPECT_EQ(q->var_count, -1);
    EXPECT_EQ(q->test_arg, -1);
    EXPECT_EQ(q->test_scale, 0.0);
    EXPECT_EQ(q->vars, nullptr);
    EXPECT_EQ(q->factor, nullptr);
    // Nothing to order yet.
    EXPECT_EQ(ord_order_cone(env(), q, nullptr), 0);
    EXPECT_EQ(chol_symbolic_cone(env(), q, nullptr), 0);
}

// The convexity test's fields filled by hand: the variables of Q in a
// scrambled order, the factor, and in the second round the both-triangle
// copy. Both coordinate sets give the same symmetric pattern.
TEST_F(ConeMatrix, OrderingAndStructureOnEitherCoordinateSet) {
    const pattern base = random_pattern(30, 4.0, 17);
    std::vector<std::pair<int, int>> terms;
    std::vector<int> column_of(30);
    // 7 and 40 have no common factor, so the 30 columns are distinct: vertex 0 is column 3, vertex
    // 1 column 10, vertex 6 column 5. Ten columns stay outside Q and keep -1 in col_vertex.
    for (int v = 0; v < 30; ++v) column_of[static_cast<std::size_t>(v)] = (v * 7 + 3) % kCols;
    for (int v = 0; v < 30; ++v) {
        // Giving each vertex a diagonal term keeps even an isolated one in Q.
        terms.emplace_back(column_of[static_cast<std::size_t>(v)], column_of[static_cast<std::size_t>(v)]);
        for (int u : base[static_cast<std::size_t>(v)])
            if (u < v) terms.emplace_back(column_of[static_cast<std::size_t>(v)], column_of[static_cast<std::size_t>(u)]);
    }
    qconstr* q = add(terms);
    zlmenv* e = env();
    const int n = 30;
    q->var_count = n;
    // Allocated from the environment because the constraint owns the array from here on and it is
    // released with it.
    q->vars = mem_env_alloc_array<std::int32_t>(e, n);
    std::vector<std::int32_t> col_vertex(kCols, -1);
    for (int v = 0; v < n; ++v) {
        q->vars[v] = column_of[static_cast<std::size_t>(v)];
        col_vertex[static_cast<std::size_t>(column_of[static_cast<std::size_t>(v)])] = v;
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "stored triplets" : "both-triangle copy");
        if (round == 1) {
            // Entries grouped by column in the order of vars, off-diagonal
            // values halved and mirrored.
            std::vector<std::int32_t> fr, fc;
            std::vector<double> fv;
            for (int v = 0; v < n; ++v)
                for (std::int64_t k = 0; k < q->quad_count; ++k) {
                    const int col = q->vars[v];
                    if (q->quad_col[k] == col) {
                        fc.push_back(col);
                        fr.push_back(q->quad_row[k]);
                        fv.push_back(q->quad_row[k] == col ? q->quad_val[k] : 0.5 * q->quad_val[k]);
                    } else if (q->quad_row[k] == col) {
                        fc.push_back(col);
                        fr.push_back(q->quad_col[k]);
                        fv.push_back(0.5 * q->quad_val[k]);
                    }
                }
            q->full_count = static_cast<std::int64_t>(fr.size());
            q->full_row = mem_env_alloc_array<std::int32_t>(e, q->full_count);
            q->full_col = mem_env_alloc_array<std::int32_t>(e, q->full_count);
            q->full_val = mem_env_alloc_array<double>(e, q->full_count);
            std::copy(fr.begin(), fr.end(), q->full_row);
            std::copy(fc.begin(), fc.end(), q->full_col);
            std::copy(fv.begin(), fv.end(), q->full_val);
        }
        // The second round starts with a new factor, so its order and structure cannot be left
        // over from the first.
        chol_free_factor(e, &q->factor);
        ASSERT_EQ(chol_create_factor(e, &q->factor, n, n, 0, 1), 0);
        ZLMsetintparam(env_, ZLM_PARAM_BARORDER, 1);
        ASSERT_EQ(ord_order_cone(e, q, col_vertex.data()), 0);
        std::vector<std::int32_t> order(q->factor->perm, q->factor->perm + n);
        ASSERT_TRUE(is_permutation_of(order, n));
        ASSERT_EQ(chol_symbolic_cone(e, q, col_vertex.data()), 0);
        const cholesky_factor* f = q->factor;
        // The permutation is read again after the analysis, which may renumber the vertices; the
        // reference elimination has to follow the order the structure was built for.
        std::vector<std::int32_t> final_perm(f->perm, f->perm + n);
        ASSERT_TRUE(is_permutation_of(final_perm, n));
        const elimination plain = plain_elimination(base, final_perm);
        for (int k = 0; k < n; ++k) {
            // The first stored row is the diagonal, so it is skipped. The stored column may hold
            // more rows than the plain elimination gives, but never fewer, and std::includes needs
            // both lists in ascending order.
            std::vector<int> got(f->col_rows[k] + 1, f->col_rows[k] + f->col_count[k]);
            EXPECT_TRUE(std::includes(got.begin(), got.end(), plain.below[static_cast<std::size_t>(k)].begin(),
                                      plain.below[static_cast<std::size_t>(k)].end()))
                << "column " << k;
        }
        // Column patterns read twice with the marks kept add nothing new.
        std::int64_t* beg = nullptr;
        std::int32_t* adj = nullptr;
        ASSERT_EQ(ord_cone_adjacency(e, q, col_vertex.data(), n, &beg, &adj), 0);
        chol_cone_pattern cp{n, beg, adj, f->perm, f->iperm};
        std::vector<std::int32_t> list(static_cast<std::size_t>(n)), marks(static_cast<std::size_t>(n), 0);
        std::int32_t len = 0;
        chol_cone_row_pattern(&cp, 0, list.data(), marks.data(), &len, clk_current(e));
        // One for the diagonal plus the neighbours placed after position 0, which is all of them
        // for the first column: a vertex with three neighbours gives 4.
        EXPECT_EQ(len, 1 + static_cast<int>(std::count_if(base[static_cast<std::size_t>(f->perm[0])].begin(),
                                                          base[static_cast<std::size_t>(f->perm[0])].end(),
                                                          [&](int u) { return f->iperm[u] > 0; })));
        const std::int32_t first = len;
        // Marks and length carry over from the first call, so each row is recognised as already
        // listed. Without that the list would outgrow its n entries.
        chol_cone_row_pattern(&cp, 0, list.data(), marks.data(), &len, clk_current(e));
        EXPECT_EQ(len, first);
        mem_free_env(e, &beg);
        mem_free_env(e, &adj);
    }
    // The derived fields go with the constraint (checked under the address
    // sanitizer): deleting it frees the factor and the copy.
    EXPECT_EQ(qcp_del_qconstrs(env(), reinterpret_cast<zlmlp*>(lp_), 0, 0, 1), 0);
}

TEST_F(ConeMatrix, EntryOutsideTheVerticesIsRefused) {
    qconstr* q = add({{3, 3}, {9, 3}});
    // The term (9, 3) maps its row to vertex -1. The ordering has to return the range error
    // instead of using -1 as an index.
    q->var_count = 1;  // column 9 has no vertex
    ASSERT_EQ(chol_create_factor(env(), &q->factor, 1, 1, 0, 1), 0);
    std::vector<std::int32_t> col_vertex(kCols, -1);
    col_vertex[3] = 0;
    EXPECT_EQ(ord_order_cone(env(), q, col_vertex.data()), ZLMERR_INDEX_RANGE);
}

}  // namespace
}  // namespace zelmo::test
