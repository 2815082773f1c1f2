// Putting the barrier's data into the factor's order and back: the matrix
// rows, right-hand sides and senses, single row vectors, and the row-wise
// store of the split dense columns.
#include <algorithm>
#include <numeric>

#include "barrier/barrier_fixture.hpp"
#include "cholesky/cholesky.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = ZLM_INFBOUND;

class FactorOrder : public BarrierTest {
protected:
    // Four rows; column 0 holds rows 3, 0, 2 (not sorted), column 1 rows 1, 3.
    barrier_work* four_rows() {
        bar_lp_data p;
        p.cols = {{{3, 3.0}, {0, 0.5}, {2, 2.0}}, {{1, 1.5}, {3, 4.0}}, {{2, 7.0}}};
        p.lb = {0, 0, 0};
        p.ub = {kInf, kInf, kInf};
        p.sense = {'L', 'G', 'E', 'L'};
        p.rhs = {10, 11, 12, 13};
        load(p);
        return make_work();
    }
    static std::vector<std::pair<int, double>> column(const barrier_state* st, int j) {
        std::vector<std::pair<int, double>> c;
        for (std::int64_t p = st->matbeg[j]; p < st->matend[j]; ++p) c.emplace_back(st->matind[p], st->matval[p]);
        return c;
    }
};

TEST_F(FactorOrder, IdentityOnlySortsTheColumns) {
    barrier_work* w = four_rows();
    ASSERT_NE(w, nullptr);
    std::vector<std::int32_t> id(4), scratch(4, -1);
    std::iota(id.begin(), id.end(), 0);
    chol_permute_normal_data(env(), w->state, id.data(), scratch.data());
    EXPECT_EQ(column(w->state, 0), (std::vector<std::pair<int, double>>{{0, 0.5}, {2, 2.0}, {3, 3.0}}));
    EXPECT_EQ(std::vector<double>(w->state->rhs, w->state->rhs + 4), (std::vector<double>{10, 11, 12, 13}));
    EXPECT_EQ(std::string(w->state->sense, 4), "LGEL");
    EXPECT_EQ(scratch, id);
    bar_work_free(env(), &w);
}

TEST_F(FactorOrder, PermutationAndItsInverse) {
    barrier_work* w = four_rows();
    ASSERT_NE(w, nullptr);
    barrier_state* st = w->state;
    // Position k takes row perm[k].
    const std::vector<std::int32_t> perm = {2, 0, 3, 1};
    std::vector<std::int32_t> iperm(4), scratch(4);
    for (int k = 0; k < 4; ++k) iperm[perm[k]] = k;
    chol_permute_normal_data(env(), st, perm.data(), scratch.data());
    EXPECT_EQ(std::vector<double>(st->rhs, st->rhs + 4), (std::vector<double>{12, 10, 13, 11}));
    EXPECT_EQ(std::string(st->sense, 4), "ELLG");
    // Row 3 is now position 2, row 0 position 1, row 2 position 0.
    EXPECT_EQ(column(st, 0), (std::vector<std::pair<int, double>>{{0, 2.0}, {1, 0.5}, {2, 3.0}}));
    EXPECT_EQ(column(st, 1), (std::vector<std::pair<int, double>>{{2, 4.0}, {3, 1.5}}));
    chol_permute_normal_data(env(), st, iperm.data(), scratch.data());
    EXPECT_EQ(std::vector<double>(st->rhs, st->rhs + 4), (std::vector<double>{10, 11, 12, 13}));
    EXPECT_EQ(std::string(st->sense, 4), "LGEL");
    EXPECT_EQ(column(st, 0), (std::vector<std::pair<int, double>>{{0, 0.5}, {2, 2.0}, {3, 3.0}}));
    EXPECT_EQ(column(st, 1), (std::vector<std::pair<int, double>>{{1, 1.5}, {3, 4.0}}));
    bar_work_free(env(), &w);
}

// One cycle through all m rows takes m - 1 swaps; the work the pass reports
// counts 8 units a swap.
TEST_F(FactorOrder, OneCycleTakesMMinusOneSwaps) {
    const int m = 9;
    bar_lp_data p;
    p.sense.assign(m, 'E');
    p.rhs.resize(m);
    std::iota(p.rhs.begin(), p.rhs.end(), 0.0);
    load(p);
    barrier_work* w = make_work();
    ASSERT_NE(w, nullptr);
    std::vector<std::int32_t> perm(m), scratch(m);
    for (int k = 0; k < m; ++k) perm[k] = (k + 1) % m;
    const std::uint64_t units = chol_permute_normal_data(env(), w->state, perm.data(), scratch.data());
    // 2 per row for the inverse, then 8 per swap and one per step of the
    // walk: m - 1 steps that swap and m that move on.
    EXPECT_EQ(units, 2u * m + 8u * (m - 1) + (m - 1) + m);
    for (int k = 0; k < m; ++k) EXPECT_EQ(w->state->rhs[k], perm[k]);

    // The vector form: 5 units a swap plus 3 per entry.
    std::vector<double> v(m);
    std::iota(v.begin(), v.end(), 0.0);
    detclock* c = clk_current(env());
    const std::uint64_t before = clk_count(c);
    chol_permute_vector(m, perm.data(), v.data(), scratch.data(), c);
    EXPECT_EQ(clk_count(c) - before, (5u * (m - 1) + 3u * m) << c->shift);
    for (int k = 0; k < m; ++k) EXPECT_EQ(v[k], perm[k]);
    std::vector<std::int32_t> marked(m, -5);
    bar_permute_vector(m, perm.data(), nullptr, marked.data(), c);
    EXPECT_EQ(marked, std::vector<std::int32_t>(m, -5));
    bar_work_free(env(), &w);
}

TEST_F(FactorOrder, DenseRowStore) {
    barrier_work* w = four_rows();
    ASSERT_NE(w, nullptr);
    std::vector<std::int32_t> id(4);
    std::iota(id.begin(), id.end(), 0);
    // No split columns: every begin is 0.
    ASSERT_EQ(bar_dense_split_create(env(), w, 1, 0, 0, 0), 0);
    EXPECT_EQ(chol_dense_rows(env(), w->state, w->dense, id.data()), 6);
    EXPECT_EQ(std::vector<std::int64_t>(w->dense->store_beg, w->dense->store_beg + 5),
              std::vector<std::int64_t>(5, 0));
    // Columns 1 and 0 split (in that order): row 3 is met by both, its
    // entries come by split-column number.
    ASSERT_EQ(bar_dense_split_create(env(), w, 1, 2, 0, 5), 0);
    w->dense->split_list[0] = 1;
    w->dense->split_list[1] = 0;
    chol_dense_rows(env(), w->state, w->dense, id.data());
    const bar_dense_split* d = w->dense;
    auto begins = [d] { return std::vector<std::int64_t>(d->store_beg, d->store_beg + 7); };
    EXPECT_EQ(begins(), (std::vector<std::int64_t>{0, 1, 2, 3, 5, 5, 5}));
    EXPECT_EQ(std::vector<int>(d->store_col, d->store_col + 5), (std::vector<int>{1, 0, 1, 0, 1}));
    EXPECT_EQ(std::vector<double>(d->store_val, d->store_val + 5), (std::vector<double>{0.5, 1.5, 2.0, 4.0, 3.0}));
    // Through a position map the store follows the factor's order.
    const std::vector<std::int32_t> map = {3, 2, 1, 0};
    bar_dense_append_pattern(env(), w->state, w->dense, map.data());
    EXPECT_EQ(begins(), (std::vector<std::int64_t>{0, 2, 3, 4, 5, 5, 5}));
    EXPECT_EQ(std::vector<double>(d->store_val, d->store_val + 5), (std::vector<double>{4.0, 3.0, 2.0, 1.5, 0.5}));
    bar_work_free(env(), &w);
}

}  // namespace
}  // namespace zelmo::test
