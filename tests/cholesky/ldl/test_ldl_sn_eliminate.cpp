// Elimination of hand-made fronts: which pivots are taken, what is delayed
// or made static, and that the stored L, D reproduce the front. A front is
// supernode 0 of a two-supernode part (supernode 1 its parent), with the
// matrix norm set by the case so that the tiny and negligible bounds are
// known.
#include <vector>

#include "cholesky/ldl/ldl_fixture.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"

namespace zelmo::ldltest {
namespace {

struct front_case {
    const char* name;
    int c, r;
    std::vector<double> front;  // r x c column-major, lower part used
    double static_pivot;
    std::vector<int> kinds;     // of the pivoted columns
    int delayed, statics;
    std::vector<int> offdiag;   // rows after elimination
    double u = 0.001;           // pivot tolerance
    std::vector<int> cols = {}; // positions in final order, when checked
    double tol = 1e-14;         // of the reconstruction
};

class LdlEliminate : public ldl_test, public ::testing::WithParamInterface<front_case> {
protected:
    void TearDown() override {
        qpbar_ldl_free(e(), &sn_);
        ldl_test::TearDown();
    }
    // The part: supernode 0 owns positions 0..c-1 with rows c..r-1, which
    // its parent owns.
    void make(int c, int r) {
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
        const std::int32_t ncols[] = {c, r - c}, nrows[] = {r, r - c};
        ASSERT_EQ(qpbar_ldl_setup(e(), &sn_, r, 2, ncols, nrows, 0), 0);
        ldl_snode* s = sn_->snodes[0];
        for (int i = 0; i < r - c; ++i) s->offdiag[i] = c + i;
        s->parent = r > c ? 1 : -1;
        sn_->knorm = 1.0;
        sn_->offdiag_max = 0;  // no entry is ever looked up in the matrix
    }
    ldl_supernodal* sn_ = nullptr;
};

TEST_P(LdlEliminate, PivotsDelaysAndStatics) {
    const front_case& fc = GetParam();
    make(fc.c, fc.r);
    ldl_snode* s = sn_->snodes[0];
    std::vector<double> front = fc.front;
    s->front = front.data();
    sn_->static_pivot = fc.static_pivot;
    ASSERT_EQ(qpbar_snode_pivot_arrays(e(), s), 0);
    std::int32_t delayed = 0, statics = 0;
    if (fc.c == fc.r) {
        ASSERT_EQ(qpbar_snode_eliminate_full(e(), s, sn_, 0, fc.u), 0);
    } else {
        ASSERT_EQ(qpbar_snode_eliminate(e(), s, 0, sn_, 0, &delayed, fc.u, &statics), 0);
    }
    EXPECT_EQ(delayed, fc.delayed);
    EXPECT_EQ(statics, fc.statics);
    ASSERT_EQ(s->ncols, static_cast<int>(fc.kinds.size()));
    EXPECT_EQ(std::vector<int>(s->kinds, s->kinds + s->ncols), fc.kinds);
    EXPECT_EQ(std::vector<int>(s->offdiag, s->offdiag + (s->nrows - s->ncols)), fc.offdiag);
    if (!fc.cols.empty()) {
        EXPECT_EQ(std::vector<int>(s->cols, s->cols + s->ncols), fc.cols);
    }
    const auto* pending = static_cast<const ldl_delayed*>(sn_->snodes[1]->pending[0]);
    if (fc.delayed > 0) {
        ASSERT_NE(pending, nullptr);
        EXPECT_EQ(pending->ncols, fc.delayed);
        EXPECT_EQ(pending->nrows, fc.r - s->ncols);
        EXPECT_EQ(pending->source_no, 0);
    } else {
        EXPECT_EQ(pending, nullptr);
    }
    // Without delays or statics, L D L' over the pivoted columns gives the
    // front back (rows in the permuted order of cols).
    if (fc.delayed == 0 && fc.statics == 0) {
        const int c = fc.c, r = fc.r;
        const auto* pv = static_cast<const ldl_pivot_store*>(s->pivots);
        std::vector<std::vector<double>> L(r, std::vector<double>(c, 0.0)), D(c, std::vector<double>(c, 0.0));
        for (int j = 0; j < c; ++j) {
            L[j][j] = 1;
            for (int i = j + 1; i < r; ++i) L[i][j] = front[j * r + i];
            D[j][j] = pv->diagonal[j];
        }
        for (int t = 0; t < pv->pair_count; ++t) {
            const int a = pv->pair_first[t], b = pv->pair_second[t];
            L[b][a] = 0;
            D[b][a] = D[a][b] = pv->pair_offdiag[t];
        }
        // Original entry between front rows of positions cols[i] and cols[j].
        auto orig = [&](int pi, int pj) {
            const int hi = std::max(pi, pj), lo = std::min(pi, pj);
            return fc.front[lo * r + hi];
        };
        for (int j = 0; j < c; ++j)
            for (int i = j; i < r; ++i) {
                double v = 0;
                for (int a = 0; a < c; ++a)
                    for (int b = 0; b < c; ++b) v += L[i][a] * D[a][b] * L[j][b];
                const int pi = i < c ? s->cols[i] : i;
                if (s->kinds[j] != kLdlKindZero) {
                    EXPECT_NEAR(v, orig(pi, s->cols[j]), fc.tol) << i << "," << j;
                }
            }
    }
}

const front_case kCases[] = {
    // [0 1; 1 0] over a row of small entries: one 2x2, nothing delayed.
    {"swap_block", 2, 3, {0, 1, 1e-3, 0, 0, 1e-3}, 1.0, {1, 2}, 0, 0, {2}},
    // A dominant diagonal: two 1x1 pivots, the larger first.
    {"diagonal", 2, 3, {1, 0.5, 0.25, 0, 4, 1}, 1.0, {0, 0}, 0, 0, {2}},
    // A block far below 1e-26 ||K|| with a large row: delayed whole at
    // h = 1, and its rows become the sorted union.
    {"tiny_delayed", 2, 3, {1e-30, 1e-31, 1, 0, 1e-30, 1}, 1.0, {}, 2, 0, {0, 1, 2}},
    // The same single column at h = 0: a static pivot of 1e-26.
    {"tiny_static", 1, 2, {1e-30, 1}, 0.0, {0}, 0, 1, {1}},
    // An exact zero column has no updates, so it is not a zero pivot here
    // (0 is not below 0) and goes to the parent after the good column.
    {"zero_column", 2, 3, {0, 0, 0, 0, 1, 1}, 1.0, {0}, 1, 0, {0, 2}},
    // In a front without rows it is a zero pivot.
    {"zero_column_full", 2, 2, {0, 0, 0, 1}, 1.0, {0, 3}, 0, 0, {}},
    // A negligible full front where no candidate passes u = 1 still
    // pivots its best-ratio column (the second), then a zero pivot.
    {"negligible_full", 2, 2, {1e-15, 2e-15, 0, 4e-15}, 1.0, {0, 3}, 0, 0, {}, 1.0, {1, 0}},
    // Bunch-Parlett takes the 2x2 when the off-diagonal dominates the
    // diagonal by more than 1/0.640388203.
    {"bunch_parlett_2x2", 2, 3, {0.6, 1, 0.5, 0, 0.6, 0.5}, 1.0, {1, 2}, 0, 0, {2}},
    {"bunch_parlett_1x1", 2, 3, {0.65, 1, 0.5, 0, 0.6, 0.5}, 1.0, {0, 0}, 0, 0, {2}},
    // A last pivot far below the threshold against its row below the block
    // goes to the parent: taken, its update would be 1e8 times ||K||.
    {"last_small_delayed", 1, 2, {1e-8, 1}, 1.0, {}, 1, 0, {0, 1}},
    // Below the threshold too, but its update stays within ||K|| / u^2, as
    // a pivot that passes the threshold could make: kept.
    {"last_small_bounded", 1, 2, {1e-5, 1}, 1.0, {0}, 0, 0, {1}},
    // The last of two pivots, once the first is eliminated: delayed behind
    // the pivoted column, its position among the rows.
    {"second_small_delayed", 2, 3, {4, 0, 1, 0, 1e-8, 1}, 1.0, {0}, 1, 0, {1, 2}},
    // The block's largest diagonal, small against the row below: the
    // search pivots the other column, which passes against its own small
    // row, and the first, now the last candidate, goes to the parent.
    {"block_largest_small", 2, 3, {1e-8, 0, 1, 0, 1e-9, 1e-10}, 1.0, {0}, 1, 0, {0, 2}, 0.001, {1}},
};

// A root front over several pivot panels, the diagonal dominant with both
// signs; with an empty column it ends on a zero pivot after the search
// that needs the whole block current.
front_case root_panels(const char* name, int empty) {
    const int c = 70;
    std::vector<double> front(c * c, 0.0);
    unsigned seed = 12345;
    for (int j = 0; j < c; ++j) {
        if (j == empty) continue;
        front[j * c + j] = (j % 3 == 0 ? -1.0 : 1.0) * (4 + j % 5);
        for (int i = j + 1; i < c; ++i) {
            seed = seed * 1103515245u + 12345u;
            const int pick = static_cast<int>((seed >> 16) % 5);
            if (i != empty && pick < 2) front[j * c + i] = pick == 0 ? 0.25 : -0.25;
        }
    }
    std::vector<int> kinds(c, kLdlKind1x1);
    if (empty >= 0) kinds[c - 1] = kLdlKindZero;
    return {name, c, c, front, 1.0, kinds, 0, 0, {}, 0.001, {}, 1e-12};
}

INSTANTIATE_TEST_SUITE_P(RootPanels, LdlEliminate,
                         ::testing::Values(root_panels("dominant", -1), root_panels("empty_column", 35)),
                         [](const ::testing::TestParamInfo<front_case>& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Table, LdlEliminate, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<front_case>& i) { return std::string(i.param.name); });

// A symmetric interchange moves exactly the entries of rows and columns a
// and b of the lower triangle.
TEST_F(ldl_test, FrontSwapExchangesRowsAndColumns) {
    const int n = 5;
    std::vector<double> f(n * n, 0.0), full(n * n);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) f[j * n + i] = full[j * n + i] = full[i * n + j] = 10 * i + j;
    ASSERT_EQ(qpbar_front_swap(e(), f.data(), n, 3, 1), 0);
    const int perm[] = {0, 3, 2, 1, 4};
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            if (i == 3 && j == 1) continue;  // (b, a) stays
            EXPECT_EQ(f[j * n + i], full[perm[j] * n + perm[i]]) << i << "," << j;
        }
}

}  // namespace
}  // namespace zelmo::ldltest
