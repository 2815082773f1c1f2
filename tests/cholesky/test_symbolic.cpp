// The supernodal symbolic analysis: structure against a plain elimination
// (equal before amalgamation, contained after), supernodes of diagonal and
// dense matrices, the statistics block with its histogram, and the limits.
#include <gtest/gtest.h>

#include <string>

#include <memory>
#include "cholesky/ordering_fixture.hpp"

namespace zelmo::test {
namespace {

constexpr int kParamFactorSizeCap = 3021;

// A symmetric pattern as Q's column structure: every column its diagonal
// and its neighbours; vertices, columns and rows numbered alike.
struct q_structure {
    std::vector<std::int32_t> ident, cnt, rows;
    std::vector<std::int64_t> beg;
    explicit q_structure(const pattern& p) {
        const int n = static_cast<int>(p.size());
        for (int v = 0; v < n; ++v) {
            ident.push_back(v);
            beg.push_back(static_cast<std::int64_t>(rows.size()));
            rows.push_back(v);
            for (int u : p[static_cast<std::size_t>(v)]) rows.push_back(u);
            cnt.push_back(static_cast<std::int32_t>(p[static_cast<std::size_t>(v)].size()) + 1);
        }
        ident.push_back(0);
        beg.push_back(0);
        rows.push_back(0);
    }
};

class Symbolic : public OrderingTest {
protected:
    void TearDown() override {
        chol_test_symbolic_plain = 0;
        chol_free_factor(env(), &f_);
        OrderingTest::TearDown();
    }
    // Orders the pattern by method (0 keeps the natural order) and runs the
    // symbolic analysis of kind 'q' on it.
    int analyse(const pattern& p, int method, std::vector<std::int32_t>* order = nullptr) {
        const int n = static_cast<int>(p.size());
        chol_free_factor(env(), &f_);
        EXPECT_EQ(chol_create_factor(env(), &f_, n, n, 0, 1), 0);
        q_ = std::make_unique<q_structure>(p);
        if (method == 0) {
            for (int k = 0; k < n; ++k) f_->perm[k] = k;
        } else {
            ZLMsetintparam(env_, ZLM_PARAM_BARORDER, method);
            EXPECT_EQ(ord_order_q(env(), n, q_->ident.data(), q_->beg.data(), q_->cnt.data(), q_->rows.data(),
                                  q_->ident.data(), f_->perm),
                      0);
        }
        if (order != nullptr) order->assign(f_->perm, f_->perm + n);
        return chol_symbolic_q(env(), f_, n, q_->ident.data(), q_->beg.data(), q_->cnt.data(), q_->rows.data(),
                               q_->ident.data(), f_->perm, f_->iperm);
    }
    std::vector<std::int32_t> perm() const { return {f_->perm, f_->perm + f_->n}; }
    // Checks the record's invariants and returns the rows below the
    // diagonal of every column, as the factor lists them.
    std::vector<std::vector<int>> structure() {
        const int n = f_->n;
        std::vector<std::vector<int>> out(static_cast<std::size_t>(n));
        EXPECT_TRUE(is_permutation_of(perm(), n));
        for (int k = 0; k < n; ++k) EXPECT_EQ(f_->iperm[f_->perm[k]], k);
        EXPECT_EQ(f_->col_start[0], 0);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(f_->col_start[k + 1], f_->col_start[k] + f_->col_count[k]);
            const std::int32_t* r = f_->col_rows[k];
            EXPECT_EQ(r[0], k);
            for (int i = 1; i < f_->col_count[k]; ++i) {
                EXPECT_LT(r[i - 1], r[i]);
                out[static_cast<std::size_t>(k)].push_back(r[i]);
            }
        }
        EXPECT_EQ(f_->col_start[n], f_->nnz);
        // Supernodes: consecutive columns, each one entry further into the
        // first column's list.
        for (int j = 0; j < n;) {
            const int last = f_->snode[j];
            EXPECT_GE(last, j);
            for (int k = j + 1; k <= last; ++k) {
                EXPECT_EQ(f_->snode[k], j);
                EXPECT_EQ(f_->col_rows[k], f_->col_rows[j] + (k - j));
                EXPECT_EQ(f_->col_count[k], f_->col_count[j] - (k - j));
            }
            j = last + 1;
        }
        return out;
    }
    int supernodes() const {
        int s = 0;
        for (int j = 0; j < f_->n; j = f_->snode[j] + 1) ++s;
        return s;
    }
    cholesky_factor* f_ = nullptr;
    std::unique_ptr<q_structure> q_;
};

bool contains(const std::vector<int>& big, const std::vector<int>& small) {
    return std::includes(big.begin(), big.end(), small.begin(), small.end());
}

TEST_F(Symbolic, DiagonalMatrixHasOneSupernodePerColumn) {
    ASSERT_EQ(analyse(pattern(50), 0), 0);
    structure();
    EXPECT_EQ(supernodes(), 50);
    EXPECT_EQ(f_->nnz, 50);
    EXPECT_EQ(f_->flops, 50.0);
    EXPECT_NE(f_->values, nullptr);
}

TEST_F(Symbolic, DenseMatrixIsOneSupernodeWithItsHistogram) {
    std::vector<std::pair<int, int>> edges;
    for (int a = 0; a < 12; ++a)
        for (int b = a + 1; b < 12; ++b) edges.emplace_back(a, b);
    std::string out;
    capture_results(env_, &out);
    ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 2);
    ASSERT_EQ(analyse(pattern_from_edges(12, edges), 0), 0);
    structure();
    EXPECT_EQ(supernodes(), 1);
    EXPECT_EQ(f_->nnz, 78);
    EXPECT_NE(out.find("Summary statistics for factor of Q:\n"
                       "  Rows in Factor            = 12\n"
                       "  Integer space required    = 12\n"
                       "  Total non-zeros in factor = 78\n"
                       "  Total FP ops to factor    = 650\n"
                       "L has 1 super-nodes.\n"
                       "Histogram of super-node widths:\n"
                       "SupWidth:     12\n"
                       "  Number:      1\n\n"),
              std::string::npos)
        << out;
}

// Dense blocks of twelve different sizes, two of size 3: the histogram
// shows the widths in increasing order, nine to a block, only those that
// occur. At display level 1 only the heading and the four value lines.
TEST_F(Symbolic, HistogramShowsNineWidthsABlock) {
    std::vector<std::pair<int, int>> edges;
    int base = 0;
    for (int size : {1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13}) {
        for (int a = 0; a < size; ++a)
            for (int b = a + 1; b < size; ++b) edges.emplace_back(base + a, base + b);
        base += size;
    }
    const pattern p = pattern_from_edges(base, edges);
    std::string out;
    capture_results(env_, &out);
    ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 2);
    ASSERT_EQ(analyse(p, 0), 0);
    EXPECT_EQ(supernodes(), 13);
    EXPECT_NE(out.find("L has 13 super-nodes.\n"
                       "Histogram of super-node widths:\n"
                       "SupWidth:      1      2      3      4      5      6      7      8      9\n"
                       "  Number:      1      1      2      1      1      1      1      1      1\n\n"
                       "SupWidth:     10     11     13\n"
                       "  Number:      1      1      1\n\n"),
              std::string::npos)
        << out;
    out.clear();
    ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 1);
    ASSERT_EQ(analyse(p, 0), 0);
    EXPECT_EQ(out.find("super-nodes"), std::string::npos);
    EXPECT_NE(out.find("  Total FP ops to factor    = "), std::string::npos);
    out.clear();
    ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 0);
    ASSERT_EQ(analyse(p, 0), 0);
    EXPECT_EQ(out, "");
}

// Before amalgamation the structure is exactly the plain elimination's;
// amalgamation and renumbering only pad it.
TEST_F(Symbolic, StructureAgainstPlainElimination) {
    struct graph_case {
        const char* what;
        pattern p;
    };
    const std::vector<graph_case> cases = {{"grid", grid_pattern(25, 25)},
                                           {"random", random_pattern(800, 4.0, 5)},
                                           {"random sparse", random_pattern(600, 1.5, 8)},
                                           {"path", grid_pattern(1, 300)}};
    for (const graph_case& c : cases)
        for (int method : {0, 1, 3}) {
            SCOPED_TRACE(std::string(c.what) + " method " + std::to_string(method));
            chol_test_symbolic_plain = 1;
            std::vector<std::int32_t> order;
            ASSERT_EQ(analyse(c.p, method, &order), 0);
            EXPECT_EQ(perm(), order);
            const elimination plain = plain_elimination(c.p, order);
            EXPECT_EQ(structure(), plain.below);
            EXPECT_EQ(f_->nnz, plain.nnz);
            EXPECT_EQ(f_->flops, static_cast<double>(plain.flops));
            const int plain_supernodes = supernodes();

            chol_test_symbolic_plain = 0;
            ASSERT_EQ(analyse(c.p, method), 0);
            const std::vector<std::vector<int>> padded = structure();
            const elimination again = plain_elimination(c.p, perm());
            for (int k = 0; k < f_->n; ++k) {
                EXPECT_TRUE(contains(padded[static_cast<std::size_t>(k)], again.below[static_cast<std::size_t>(k)]))
                    << "column " << k;
            }
            EXPECT_GE(f_->nnz, plain.nnz);
            EXPECT_LE(supernodes(), plain_supernodes);
        }
}

TEST_F(Symbolic, SizeCapFailsBeforeValuesExist) {
    ZLMsetdblparam(env_, kParamFactorSizeCap, 1e-6);
    EXPECT_EQ(analyse(grid_pattern(10, 10), 1), ZLMERR_NO_MEMORY);
    EXPECT_EQ(f_->values, nullptr);
    ZLMsetdblparam(env_, kParamFactorSizeCap, 1e75);
    EXPECT_EQ(analyse(grid_pattern(10, 10), 1), 0);
    EXPECT_NE(f_->values, nullptr);
    // A second analysis of the same factor replaces the first.
    EXPECT_EQ(analyse(grid_pattern(10, 10), 1), 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f_->values) % 32, 0u);
}

// Under memory emphasis the factor starts out of core; the analysis brings
// it back when its values fit the working memory, and only then allocates
// them.
TEST_F(Symbolic, OutOfCoreOnlyWhenTheValuesDoNotFit) {
    ZLMsetintparam(env_, ZLM_PARAM_MEMORYEMPHASIS, 1);
    ASSERT_EQ(analyse(grid_pattern(10, 10), 1), 0);
    EXPECT_EQ(f_->out_of_core, 0);
    EXPECT_NE(f_->values, nullptr);
    ZLMsetdblparam(env_, ZLM_PARAM_WORKMEM, 0.0);
    ASSERT_EQ(analyse(grid_pattern(10, 10), 1), 0);
    EXPECT_EQ(f_->out_of_core, 1);
    EXPECT_EQ(f_->values, nullptr);
}

}  // namespace
}  // namespace zelmo::test
