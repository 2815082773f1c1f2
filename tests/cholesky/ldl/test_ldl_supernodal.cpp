// The supernodal form's structure operations and packed-form solves on
// small hand-built structures: list growth and reset, the linking of
// supernodes, A by rows, and K^-1 through the passes in final order
// against L D L' formed by the test.
#include <algorithm>
#include <fstream>
#include <vector>

#include "cholesky/ldl/ldl_fixture.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::ldltest {
namespace {

TEST_F(ldl_test, IntListGrowsDoublingAndResetsToSixteen) {
    ldl_int_list* l = nullptr;
    ASSERT_EQ(qpbar_list_create(e(), &l), 0);
    EXPECT_EQ(l->capacity, 16);
    EXPECT_EQ(qpbar_list_last_is(l, 0), -1);
    std::vector<std::int64_t> caps;
    for (int k = 0; k < 70; ++k) {
        ASSERT_EQ(qpbar_list_append(e(), l, k), 0);
        if (caps.empty() || caps.back() != l->capacity) caps.push_back(l->capacity);
    }
    EXPECT_EQ(caps, (std::vector<std::int64_t>{16, 32, 64, 128}));
    EXPECT_EQ(qpbar_list_last_is(l, 69), 0);
    EXPECT_EQ(qpbar_list_last_is(l, 68), -1);
    ldl_int_list* c = nullptr;
    ASSERT_EQ(qpbar_list_create(e(), &c), 0);
    ASSERT_EQ(qpbar_list_copy(e(), c, l), 0);
    EXPECT_EQ(c->count, 70);
    EXPECT_EQ(c->capacity, 70);
    EXPECT_EQ(c->items[69], 69);
    ASSERT_EQ(qpbar_list_reset(e(), l, 0), 0);
    EXPECT_EQ(l->count, 0);
    EXPECT_EQ(l->capacity, 16);
    qpbar_list_free(e(), &l);
    qpbar_list_free(e(), &c);
    EXPECT_EQ(l, nullptr);
}

// Three supernodes over positions 0..5: 0 owns {0, 1} with rows {2, 3, 5},
// 1 owns {2, 3} with row {5}, 2 owns {4, 5} with none.
TEST_F(ldl_test, LinkingAddsEachUpdaterOnceAndSetsParents) {
    struct built {
        ldl_snode s{};
        std::vector<std::int32_t> cols, rows;
    } b[3];
    b[0].cols = {0, 1};
    b[0].rows = {0, 0, 2, 3, 5};
    b[1].cols = {2, 3};
    b[1].rows = {0, 0, 5};
    b[2].cols = {4, 5};
    b[2].rows = {0, 0};
    std::vector<ldl_snode*> snodes;
    for (auto& x : b) {
        x.s.ncols = 2;
        x.s.nrows = static_cast<std::int32_t>(x.rows.size());
        x.s.cols = x.cols.data();
        x.s.offdiag = x.rows.data() + 2;
        ASSERT_EQ(qpbar_list_create(e(), &x.s.updaters), 0);
        snodes.push_back(&x.s);
    }
    std::vector<std::int32_t> col_snode{0, 0, 1, 1, 2, 2};
    ASSERT_EQ(qpbar_ldl_link_snodes(e(), 3, snodes.data(), col_snode.data(), 0), 0);
    auto items = [](const ldl_snode& s) { return std::vector<int>(s.updaters->items, s.updaters->items + s.updaters->count); };
    EXPECT_EQ(items(b[0].s), std::vector<int>{});
    EXPECT_EQ(items(b[1].s), (std::vector<int>{0}));
    EXPECT_EQ(items(b[2].s), (std::vector<int>{0, 1}));
    EXPECT_EQ(b[0].s.parent, 1);
    EXPECT_EQ(b[1].s.parent, 2);
    EXPECT_EQ(b[2].s.parent, -1);
    // A rebuild after a change of membership: col_snode from the columns.
    b[1].cols = {2, 4};
    b[2].cols = {3, 5};
    b[1].s.cols = b[1].cols.data();
    b[2].s.cols = b[2].cols.data();
    ASSERT_EQ(qpbar_ldl_link_snodes(e(), 3, snodes.data(), col_snode.data(), 1), 0);
    EXPECT_EQ(col_snode, (std::vector<std::int32_t>{0, 0, 1, 2, 1, 2}));
    EXPECT_EQ(items(b[1].s), (std::vector<int>{0}));
    EXPECT_EQ(items(b[2].s), (std::vector<int>{0, 1}));
    EXPECT_EQ(b[0].s.parent, 1);
    for (auto& x : b) qpbar_list_free(e(), &x.s.updaters);
}

TEST_F(ldl_test, TransposeGivesRowsWithAscendingColumns) {
    ldl_source src{};
    src.problem = p();
    ASSERT_EQ(qpbar_source_transpose(e(), &src), 0);
    EXPECT_EQ(src.row_begin, nullptr);
    const int n = 3, m = 2;
    std::vector<double> obj(n, 1), lb(n, 0), ub(n, 1), rhs(m, 1);
    std::vector<char> sense(m, 'E');
    std::vector<int> beg{0, 2, 3}, cnt{2, 1, 2}, ind{0, 1, 1, 0, 1};
    std::vector<double> val{1, 2, 3, 4, 5};
    ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    ASSERT_EQ(qpbar_source_transpose(e(), &src), 0);
    EXPECT_EQ(std::vector<std::int64_t>(src.row_begin, src.row_begin + 3), (std::vector<std::int64_t>{0, 2, 5}));
    EXPECT_EQ(std::vector<int>(src.row_index, src.row_index + 5), (std::vector<int>{0, 2, 0, 1, 2}));
    EXPECT_EQ(std::vector<double>(src.row_value, src.row_value + 5), (std::vector<double>{1, 4, 2, 3, 5}));
    mem_free_env(e(), &src.row_begin);
    mem_free_env(e(), &src.row_index);
    mem_free_env(e(), &src.row_value);
}

// Five pivots in two supernodes: supernode 0 holds finals 0 and 1 (1x1
// each) with rows below at finals 3 and 4; supernode 1 holds a 2x2 pair at
// finals 2, 3 and a 1x1 at 4. Positions map to finals through a
// permutation, so every order change is exercised.
TEST_F(ldl_test, PackedSolveInvertsLdlt) {
    const int n = 5;
    const double l10 = 0.5, l30 = -1, l31 = 2, l40 = 0.25, l41 = -0.5, l42 = 1.5, l43 = -2;
    const double d0 = 2, d1 = -3, a = 1, b = 2, c = -1, d4 = 4;
    // L D L' in final order.
    std::vector<std::vector<double>> L(n, std::vector<double>(n, 0.0)), D(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i) L[i][i] = 1;
    L[1][0] = l10;
    L[3][0] = l30;
    L[3][1] = l31;
    L[4][0] = l40;
    L[4][1] = l41;
    L[4][2] = l42;
    L[4][3] = l43;
    D[0][0] = d0;
    D[1][1] = d1;
    D[2][2] = a;
    D[3][2] = D[2][3] = b;
    D[3][3] = c;
    D[4][4] = d4;
    std::vector<std::vector<double>> K(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int r = 0; r < n; ++r)
                for (int s = 0; s < n; ++s) K[i][j] += L[i][r] * D[r][s] * L[j][s];
    std::vector<std::int32_t> storage_pos{1, 0, 4, 2, 3}, perm{3, 4, 0, 1, 2};
    // Rows of supernode 0 below its block are finals 3 and 4: positions 4, 2.
    std::vector<std::int32_t> offdiag{4, 2}, offdiag_final{3, 4};
    std::vector<double> b0{1, l10, l30, l40, 0, 1, l31, l41};
    std::vector<double> b1{1, 0, l42, 0, 1, l43, 0, 0, 1};
    double* blocks[2] = {b0.data(), b1.data()};
    std::vector<std::uint8_t> kinds{kLdlKind1x1, kLdlKind1x1, kLdlKindPairFirst, kLdlKindPairSecond, kLdlKind1x1};
    const double det = a * c - b * b;
    std::vector<double> dinv{1 / d0, 1 / d1, c / det, a / det, 1 / d4}, dinv_off{-b / det};
    std::vector<std::int32_t> rows{4, 3}, cols{2, 3}, first{0, 2}, kstart{0, 2};
    std::vector<std::int64_t> rstart{0, 2};
    ldl_supernodal sn{};
    sn.n = n;
    sn.nsuper = 2;
    sn.perm = perm.data();
    sn.storage_pos = storage_pos.data();
    sn.offdiag_rows = offdiag.data();
    sn.offdiag_final = offdiag_final.data();
    sn.pivot_kind = kinds.data();
    sn.dinv = dinv.data();
    sn.dinv_offdiag = dinv_off.data();
    sn.sn_rows = rows.data();
    sn.sn_cols = cols.data();
    sn.sn_block = blocks;
    sn.sn_first = first.data();
    sn.sn_kind_start = kstart.data();
    sn.sn_row_start = rstart.data();
    const std::vector<double> rhs = random_vector(n, 5);
    std::vector<double> v = rhs;
    ASSERT_EQ(qpbar_sn_solve(e(), &sn, v.data()), 0);
    // K in position order: K_pos[i][j] = K[sp[i]][sp[j]].
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int j = 0; j < n; ++j) s += K[storage_pos[i]][storage_pos[j]] * v[j];
        EXPECT_NEAR(s, rhs[i], 1e-12) << i;
    }
    // The full solve of the factor goes problem -> position -> problem.
    ldl_factor f{};
    f.mode = 1;
    f.supernodal = &sn;
    std::vector<double> w(n);
    for (int i = 0; i < n; ++i) w[perm[i]] = rhs[i];
    ASSERT_EQ(qpbar_ldl_solve(e(), &f, w.data()), 0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(w[perm[i]], v[i], 1e-14);
    // The forward pass alone leaves final order: L^-1 of the permuted rhs.
    std::vector<double> fw(n), work(n);
    for (int i = 0; i < n; ++i) fw[perm[i]] = rhs[i];
    qpbar_ldl_forward(&f, fw.data(), work.data(), clk_current(e()));
    std::vector<double> fin(n);
    for (int i = 0; i < n; ++i) fin[storage_pos[i]] = rhs[i];
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int j = 0; j < n; ++j) s += L[i][j] * fw[j];
        EXPECT_NEAR(s, fin[i], 1e-13) << i;
    }
    // A zero pivot: its component comes out 0.
    kinds[4] = kLdlKindZero;
    dinv[4] = 0;
    v = rhs;
    ASSERT_EQ(qpbar_sn_solve(e(), &sn, v.data()), 0);
    EXPECT_EQ(v[2], 0.0);  // position 2 holds final 4
}

// The block store of share2qp's augmented system (Q included), with the
// supernodes of the symbolic pass: every stored entry is the matrix entry
// the test reads from the problem, and the links give the symbolic tree.
TEST_F(ldl_test, BlockStoreHoldsTheMatrixAndLinksGiveTheTree) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/maros-meszaros/share2qp.mps.gz";
    if (!std::ifstream(path).good()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    make_newton([](int j) { return 1.0 + j % 3; }, [](int i) { return -0.5 - i % 2; });
    const int N = p()->data->ncols + p()->data->nrows;
    ASSERT_EQ(qpbar_factor_create(e(), &f_, N), 0);
    ASSERT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 1), 0);
    ASSERT_EQ(qpbar_symbolic(e(), p(), newton_, f_, 1, 0, kLdlKindAugmented), 0);
    const int ns = f_->nsuper;
    // Positions of each supernode's own columns are one run; its rows
    // below as positions, ascending.
    std::vector<ldl_snode> snodes(ns);
    std::vector<std::vector<std::int32_t>> rows(ns), cols(ns);
    std::vector<ldl_snode*> ptr(ns);
    std::vector<std::int32_t> perm(f_->perm, f_->perm + N), col_snode(N);
    for (int k = 0; k < ns; ++k) {
        const int c = f_->snode_cols[k], r = f_->snode_rows[k];
        rows[k].assign(c, 0);
        for (int x = c; x < r; ++x) rows[k].push_back(f_->iperm[f_->snode_rowlist[k][x]]);
        std::sort(rows[k].begin() + c, rows[k].end());
        for (int x = 0; x < c; ++x) {
            cols[k].push_back(f_->iperm[f_->snode_rowlist[k][x]]);
            col_snode[cols[k].back()] = k;
        }
        ASSERT_EQ(cols[k].back() - cols[k].front(), c - 1);
        snodes[k].ncols = c;
        snodes[k].nrows = r;
        snodes[k].cols = cols[k].data();
        snodes[k].offdiag = rows[k].data() + c;
        ASSERT_EQ(qpbar_list_create(e(), &snodes[k].updaters), 0);
        ptr[k] = &snodes[k];
    }
    ASSERT_EQ(qpbar_ldl_link_snodes(e(), ns, ptr.data(), col_snode.data(), 0), 0);
    for (int k = 0; k < ns; ++k) {
        EXPECT_EQ(snodes[k].parent, f_->snode_parent[k] == ns ? -1 : f_->snode_parent[k]) << k;
    }
    std::vector<double> diag(newton_->diag, newton_->diag + N);
    ldl_source src{};
    src.problem = p();
    src.perm = perm.data();
    src.diag = diag.data();
    ASSERT_EQ(qpbar_source_transpose(e(), &src), 0);
    ldl_supernodal sn{};
    sn.n = N;
    sn.nsuper = ns;
    sn.perm = perm.data();
    sn.snodes = ptr.data();
    sn.source = &src;
    sn.include_q = 1;
    ASSERT_EQ(qpbar_block_store_build(e(), &sn), 0);
    const ldl_block_store* bs = src.blocks;
    ASSERT_NE(bs, nullptr);
    const sym_matrix k = augmented_matrix(true);
    for (int s = 0; s < ns; ++s) {
        for (int c = 0; c < bs->ncols[s]; ++c) {
            EXPECT_EQ(bs->col_snode[bs->row_start[s][c]], s);
            const int col = perm[bs->row_start[s][c]];
            for (int r = 0; r < bs->nrows[s]; ++r) {
                const int row = perm[bs->row_start[s][r]];
                const auto it = k.rows[row].find(col);
                const double want = it == k.rows[row].end() ? 0.0 : it->second;
                EXPECT_NEAR(bs->block[s][static_cast<std::int64_t>(c) * bs->nrows[s] + r], want, 1e-15);
            }
        }
    }
    ldl_block_store* own = src.blocks;
    qpbar_block_store_free(e(), &own);
    mem_free_env(e(), &src.row_begin);
    mem_free_env(e(), &src.row_index);
    mem_free_env(e(), &src.row_value);
    for (auto& x : snodes) qpbar_list_free(e(), &x.updaters);
}

}  // namespace
}  // namespace zelmo::ldltest
