// The orderings and the symbolic analysis of A·A' on every netlib model,
// checked against the pattern the test reads through the public API: the
// printed nonzero count, valid permutations for every ordering setting,
// a structure of L that holds the plain elimination of the permuted
// pattern, and exact predicted counts for minimum degree.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "barrier/barrier_fixture.hpp"
#include "cholesky/ordering_fixture.hpp"
#include "common/lp_test_util.hpp"

namespace zelmo::test {
namespace {

// The pattern of A·A' from the columns the public API gives.
pattern normal_pattern(ZLMENVptr env, ZLMLPptr lp) {
    lptest::lp_arrays a(env, lp);
    // First the columns are turned round into a list of columns per row; then the neighbours of
    // row i are the rows of all columns that row i meets.
    std::vector<std::vector<int>> row_cols(static_cast<std::size_t>(a.m));
    for (int j = 0; j < a.n; ++j)
        for (int k = a.beg[static_cast<std::size_t>(j)]; k < a.beg[static_cast<std::size_t>(j)] + a.cnt[static_cast<std::size_t>(j)]; ++k)
            row_cols[static_cast<std::size_t>(a.ind[static_cast<std::size_t>(k)])].push_back(j);
    pattern p(static_cast<std::size_t>(a.m));
    // mark[r] == i means r is already listed for row i. Since each row stamps its own number, the
    // array needs no clearing between rows.
    std::vector<int> mark(static_cast<std::size_t>(a.m), -1);
    for (int i = 0; i < a.m; ++i) {
        // Stamping i first keeps the diagonal out of its own list.
        mark[static_cast<std::size_t>(i)] = i;
        for (int j : row_cols[static_cast<std::size_t>(i)])
            for (int k = a.beg[static_cast<std::size_t>(j)]; k < a.beg[static_cast<std::size_t>(j)] + a.cnt[static_cast<std::size_t>(j)]; ++k) {
                const int r = a.ind[static_cast<std::size_t>(k)];
                if (mark[static_cast<std::size_t>(r)] != i) {
                    mark[static_cast<std::size_t>(r)] = i;
                    p[static_cast<std::size_t>(i)].push_back(r);
                }
            }
        std::sort(p[static_cast<std::size_t>(i)].begin(), p[static_cast<std::size_t>(i)].end());
    }
    return p;
}

// Returns -1 when the line is absent, which can never equal a real count. The first match is
// taken, so the caller must empty the captured text before the run it wants to read.
double printed_count(const std::string& out) {
    const std::string key = "Number of nonzeros in lower triangle of A*A' = ";
    const auto at = out.find(key);
    if (at == std::string::npos) return -1.0;
    return std::stod(out.substr(at + key.size()));
}

class NetlibOrdering : public BarrierTest {
protected:
    // For each model the reference pattern is read first, then minimum degree is checked on its
    // own, then every ordering setting is taken through ordering and symbolic analysis.
    // natural_too adds the comparison with the model's own row order, at the cost of two more
    // eliminations.
    void check_set(const char* set, bool natural_too) {
        const auto models = lptest::known_optima(set);
        if (models.empty()) GTEST_SKIP() << "needs ../shared/data/" << set;
        std::string out;
        capture_results(&out);
        std::int64_t amd_total = 0, natural_total = 0;
        for (const auto& entry : models) {
            const std::string& name = entry.first;
            SCOPED_TRACE(name);
            ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 0);
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name.c_str(), set).c_str(), nullptr), 0);
            const pattern p = normal_pattern(env_, lp_);
            const int m = static_cast<int>(p.size());
            double pairs = 0.0;
            for (const auto& nb : p) pairs += static_cast<double>(nb.size());
            // Every pair of rows was counted from both ends: a path of three rows has lists of 1,
            // 2 and 1, which is 4 halves or 2 pairs. The diagonal is not included.
            pairs /= 2.0;
            barrier_work* w = make_work();
            ASSERT_NE(w, nullptr);
            ASSERT_EQ(bar_row_copy_alloc(env(), w), 0);
            bar_row_copy_fill(w->state, clk_current(env()));

            // Minimum degree predicts the plain elimination's counts.
            {
                ord_source src{};
                src.kind = 'b';
                src.state = w->state;
                ord_graph g{};
                ASSERT_EQ(ord_build_graph(env(), &src, 'b', &g), 0);
                EXPECT_EQ(0.5 * g.twice_nnz, pairs);
                std::vector<std::int32_t> perm(static_cast<std::size_t>(m)), marks(static_cast<std::size_t>(m), 0);
                std::int64_t nnz = 0, flops = 0;
                ASSERT_EQ(ord_compute_ordering(env(), m, g.degree, g.adjacency, g.weight, 1, marks.data(), 0,
                                               perm.data(), &nnz, &flops, nullptr, 0),
                          0);
                ord_free_graph(env(), &g);
                // This elimination is told which vertices are dense, and only its counts must
                // match the prediction exactly. The later calls leave that argument out, so their
                // counts are not interchangeable with these.
                const std::vector<char> dense = dense_vertices(p);
                const elimination e = plain_elimination(p, perm, &dense);
                EXPECT_EQ(nnz, e.nnz);
                EXPECT_EQ(flops, e.flops);
                if (natural_too) {
                    std::vector<std::int32_t> natural(static_cast<std::size_t>(m));
                    for (int k = 0; k < m; ++k) natural[static_cast<std::size_t>(k)] = k;
                    // Staircase models come nearly banded, where minimum degree
                    // can lose a little; over the set it wins by far.
                    const std::int64_t ours = plain_elimination(p, perm).nnz;
                    const std::int64_t given = plain_elimination(p, natural).nnz;
                    // Allows a tenth more, rounded down: a given count of 105 permits 115.
                    EXPECT_LE(ours, given + given / 10);
                    amd_total += ours;
                    natural_total += given;
                }
            }
            for (int order = 0; order <= 3; ++order) {
                SCOPED_TRACE("ordering " + std::to_string(order));
                // The factor of the previous setting must go before a new one takes its place in
                // the work record.
                chol_free_factor(env(), &w->factor);
                ASSERT_EQ(chol_create_factor(env(), &w->factor, m, m, 0, 1), 0);
                ZLMsetintparam(env_, ZLM_PARAM_BARORDER, order);
                // Printing is switched on just for the ordering, and the text is emptied first, so
                // the count found belongs to this setting.
                ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 1);
                out.clear();
                ASSERT_EQ(ord_order_normal(env(), w->state, w->factor, nullptr), 0);
                EXPECT_EQ(printed_count(out), pairs);
                const std::vector<std::int32_t> order_perm(w->factor->perm, w->factor->perm + m);
                ASSERT_TRUE(is_permutation_of(order_perm, m));
                ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 0);
                ASSERT_EQ(chol_symbolic_normal(env(), w, 0), 0);
                const cholesky_factor* f = w->factor;
                // Read again because the analysis may renumber the columns. The structure of L
                // belongs to this final order, so the reference elimination must use it and not
                // order_perm.
                const std::vector<std::int32_t> final_perm(f->perm, f->perm + m);
                ASSERT_TRUE(is_permutation_of(final_perm, m));
                const elimination e = plain_elimination(p, final_perm);
                int missing = 0;
                for (int k = 0; k < m; ++k) {
                    const std::int32_t* r = f->col_rows[k];
                    const auto& want = e.below[static_cast<std::size_t>(k)];
                    // Entry 0 of a column is its diagonal, which the reference leaves out, hence r
                    // + 1. Both ranges must be ascending for std::includes. Extra rows are
                    // accepted: a list 3, 5, 8, 9 holds the wanted 5, 9, while a wanted 6 would
                    // count the column as missing.
                    if (!std::includes(r + 1, r + f->col_count[k], want.begin(), want.end())) ++missing;
                }
                EXPECT_EQ(missing, 0);
                // Padding from merged supernodes can only add entries, so the count may exceed the
                // plain one but not fall below it.
                EXPECT_GE(f->nnz, e.nnz);
            }
            bar_work_free(env(), &w);
        }
        // Without the natural comparison both totals stay 0, and 0 < 0 would fail. With it, the
        // set as a whole must show less than half the natural fill, although a single model may be
        // slightly worse.
        if (natural_too) {
            EXPECT_LT(amd_total, natural_total / 2);
        }
    }
};

TEST_F(NetlibOrdering, EveryNetlibModel) { check_set("netlib", true); }

TEST_F(NetlibOrdering, EveryLargeNetlibModel) { check_set("netlib-large", false); }

}  // namespace
}  // namespace zelmo::test
