// The refactorization route's pivot loop on square bases in all four
// copies: the factor it leaves (pivoted rows kept as stale pattern entries
// and purged later, singleton steps, the elimination with fill and exact
// cancellation, file compaction and growth) must reproduce the basis and
// solve with it; a rank-deficient candidate set stops with the rank's
// pivots and the dependent rows left open.
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "lu_basis_fixture.hpp"
#include "test_refactor_fixture.hpp"

namespace zelmo::test {
namespace {

// Sparse structural columns, each owning one row through a large entry,
// with random off-diagonal entries; `slacks` rows take their slack.
// With `twins`, every other owned row repeats twice the off-diagonal
// entries of the row before it, so that eliminations cancel exactly.
BasisModel sparse_basis(int m, double density, int slacks, bool twins, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> prob(0, 1);
    std::uniform_int_distribution<int> small(1, 3);
    std::vector<int> rows(m);
    std::iota(rows.begin(), rows.end(), 0);
    std::shuffle(rows.begin(), rows.end(), rng);
    BasisModel b;
    b.m = m;
    b.sense.assign(m, 'L');
    for (int i = 0; i < m; i += 4) b.sense[i] = 'G';
    const int structural = m - slacks;
    std::vector<std::vector<double>> a(m, std::vector<double>(structural, 0.0));
    for (int j = 0; j < structural; ++j)
        for (int i = 0; i < m; ++i)
            if (i != rows[j] && prob(rng) < density) a[i][j] = small(rng) * (prob(rng) < 0.5 ? -1.0 : 1.0);
    if (twins)
        for (int t = 1; t < structural; t += 2)
            for (int j = 0; j < structural; ++j)
                if (j != t && j != t - 1) a[rows[t]][j] = 2.0 * a[rows[t - 1]][j];
    for (int j = 0; j < structural; ++j) a[rows[j]][j] = 8.0 + small(rng);
    for (int j = 0; j < structural; ++j) {
        std::vector<std::pair<int, double>> c;
        for (int i = 0; i < m; ++i)
            if (a[i][j] != 0.0) c.push_back({i, a[i][j]});
        b.cols.push_back(c);
    }
    b.n = structural;
    for (int j = 0; j < structural; ++j) b.head.push_back(j);
    for (int s = structural; s < m; ++s) b.head.push_back(-1 - rows[s]);
    std::shuffle(b.head.begin(), b.head.end(), rng);
    return b;
}

struct LoopCase {
    const char* name;
    BasisModel model;
    double filemul;
};

std::vector<LoopCase> loop_cases() {
    return {
        {"sparse", sparse_basis(120, 0.03, 20, false, 1), 3.0},
        {"sparse-tight-files", sparse_basis(120, 0.03, 20, false, 2), 1.05},
        {"denser", sparse_basis(60, 0.15, 0, false, 3), 3.0},
        {"denser-tight-files", sparse_basis(60, 0.15, 5, false, 4), 1.05},
        {"cancelling-twins", sparse_basis(80, 0.06, 8, true, 5), 3.0},
        {"cancelling-twins-tight", sparse_basis(80, 0.06, 8, true, 6), 1.05},
    };
}

template <class V, class P>
int factor_with_loop(zlmenv* env, LuProblem& pb, int partial, std::int32_t** rows, std::int32_t** pos,
                     std::int32_t** scratch) {
    lp_data* d = pb.lp()->data;
    lu_fresh_args a{};
    a.head = pb.lp()->solution->head;
    a.n = d->nrows;
    a.threshold = 0.01;
    a.singtol = 1e-11;
    a.growth_limit = 1e60;
    a.partial = partial;
    a.refac = 1;
    a.rfilemul = &d->rfilemul;
    a.cfilemul = &d->cfilemul;
    a.row_pivoted = rows;
    a.pos_accepted = pos;
    a.scratch = scratch;
    auto& f = static_cast<LuFactor<V, P>&>(*pb.lp()->factor);
    return lu_factor_fresh(env, pb.lp(), &f, &a);
}

template <class T>
class RefactorLoop : public LuCopiesTest<T> {};
TYPED_TEST_SUITE(RefactorLoop, Copies);

TYPED_TEST(RefactorLoop, SquareBasesFactorExactlyWithStalePatterns) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    unsigned seed = 30;
    for (auto& c : loop_cases())
        for (int strategy = 0; strategy < 2; ++strategy) {
            SCOPED_TRACE(std::string(c.name) + (strategy ? " columns first" : " rows first"));
            LuProblem pb(this->env_, c.model);
            this->make_copy(pb);
            pb.lp()->factor->fill_strategy = strategy;
            pb.lp()->data->rfilemul = c.filemul;
            pb.lp()->data->cfilemul = c.filemul;
            std::int32_t* rows = nullptr;
            std::int32_t* pos = nullptr;
            std::int32_t* scratch = nullptr;
            const int rc = factor_with_loop<V, P>(this->env_, pb, 0, &rows, &pos, &scratch);
            mem_free_env(this->env_, &scratch);
            ASSERT_EQ(rc, 0);
            expect_factor_matches<V, P>(pb);
            expect_solves<V, P>(pb, ++seed);
            // Tight files had to grow, and the growth is remembered.
            if (c.filemul < 2.0) {
                EXPECT_GT(pb.lp()->data->rfilemul + pb.lp()->data->cfilemul, 2 * c.filemul);
            }
        }
}

// Rows of a dependent pair: the loop finds the rank and leaves exactly one
// row of each pair without pivot (the partial form keeps the elimination).
TYPED_TEST(RefactorLoop, DependentRowsStayOpen) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    BasisModel b = sparse_basis(40, 0.08, 0, false, 9);
    // Row 2k+1 becomes 3 x row 2k in every column, for the first 5 pairs.
    std::vector<std::vector<double>> a(b.m, std::vector<double>(b.n, 0.0));
    for (int j = 0; j < b.n; ++j)
        for (auto& [r, v] : b.cols[j]) a[r][j] = v;
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < b.n; ++j) a[2 * k + 1][j] = 3.0 * a[2 * k][j];
    for (int j = 0; j < b.n; ++j) {
        b.cols[j].clear();
        for (int i = 0; i < b.m; ++i)
            if (a[i][j] != 0.0) b.cols[j].push_back({i, a[i][j]});
    }
    LuProblem pb(this->env_, b);
    this->make_copy(pb);
    std::int32_t* rows = nullptr;
    std::int32_t* pos = nullptr;
    std::int32_t* scratch = nullptr;
    EXPECT_EQ((factor_with_loop<V, P>(this->env_, pb, 1, &rows, &pos, &scratch)), 1256);
    int open = 0;
    for (int k = 0; k < 5; ++k) open += (rows[2 * k] == 0) + (rows[2 * k + 1] == 0);
    EXPECT_EQ(open, 5);
    EXPECT_EQ(std::count(rows, rows + b.m, 0), 5);
    EXPECT_EQ(std::count_if(pos, pos + b.m, [](std::int32_t v) { return v == 0; }), 5);
    EXPECT_FALSE(pb.lp()->factor->factored);
    mem_free_env(this->env_, &scratch);
}

// Singletons competing for one line: two singleton columns in one row go
// to the larger column priority (the first on a tie), the other getting no
// pivot; two singleton rows of one column go to the smaller row priority,
// the other row getting its slack.
TEST(RefactorLoopSingletons, PrioritiesChooseAmongSingletonsOfALine) {
    int status = -1;
    zlmenv* env = env_open(&status);
    ASSERT_EQ(status, 0);
    struct Case {
        RefacModel model;
        std::vector<int> cand;
        std::vector<double> rprio, cprio;
        int expect_col;  // structural column in the head
        int expect_slack_row;  // row of the slack in the head, -1 none
    };
    RefacModel cols;
    cols.m = 2;
    cols.cols = {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}, {1, 1.0}}};
    cols.sense = {'E', 'E'};
    RefacModel rows;
    rows.m = 2;
    rows.cols = {{{0, 1.0}, {1, 1.0}}};
    rows.sense = {'L', 'L'};
    const Case cases[] = {
        {cols, {0, 1, 2}, {1, 1}, {1, 2, 1, 1, 1, 1, 1}, 1, -1},
        {cols, {0, 1, 2}, {1, 1}, {1, 1, 1, 1, 1, 1, 1}, 0, -1},
        {rows, {0}, {2, 1}, {1, 1, 1, 1, 1}, 0, 0},
        {rows, {0}, {1, 2}, {1, 1, 1, 1, 1}, 0, 1},
        {rows, {0}, {1, 1}, {1, 1, 1, 1, 1}, 0, 1},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(k++));
        RefacProblem pb(env, c.model);
        ASSERT_EQ(lu_create(env, pb.lp()), 0);
        std::vector<int> cand = c.cand;
        cand.resize(4, -9);
        std::int32_t n = static_cast<std::int32_t>(c.cand.size()), nn = 0, piv = 0;
        double u = 0.01;
        ASSERT_EQ(lu_refactor(env, pb.lp(), &n, cand.data(), &nn, nullptr, 1.5, 1e-11, 0.0, 0, nullptr, nullptr, &piv,
                              c.rprio.data(), c.cprio.data(), &u, 0, nullptr, 0),
                  0);
        const auto head = pb.head();
        const int ncols = static_cast<int>(c.model.cols.size());
        EXPECT_EQ(std::count(head.begin(), head.end(), c.expect_col), 1);
        for (int j : head) {
            if (j < ncols && j != c.expect_col && c.expect_slack_row < 0) {
                EXPECT_EQ(j, 2);
            }
            if (j >= pb.d()->ncols_rng && c.expect_slack_row >= 0) {
                EXPECT_EQ(pb.d()->slack_rows[j - pb.d()->ncols_rng], c.expect_slack_row);
            }
        }
        expect_head_solves<double, std::int64_t>(pb, 5);
    }
    env_close(&env);
}

// Crash-style candidates (the 1.5 m shortest columns) of netlib models: one
// elimination chooses the columns and completes the basis, with no second
// factorization; the head keeps as many structural columns as the
// candidates' rank, and the factor solves with it.
TEST(RefactorLoopNetlib, OneEliminationChoosesAndCompletesTheBasis) {
    int status = -1;
    zlmenv* env = env_open(&status);
    ASSERT_EQ(status, 0);
    int seen = 0;
    for (const char* name : {"afiro", "sc50a", "adlittle", "blend", "share2b"}) {
        RefacModel b;
        const bool read = with_netlib_model(name, [&b](const lp_data* d) {
            b.m = d->nrows;
            b.cols = model_columns(d);
            b.sense.assign(d->sense, d->sense + b.m);
            b.rhs.assign(d->rhs, d->rhs + b.m);
            b.rng.assign(b.m, 0.0);
            if (d->rngval != nullptr)
                for (int i = 0; i < b.m; ++i) b.rng[i] = d->rngval[i];
        });
        if (!read) continue;
        ++seen;
        SCOPED_TRACE(name);
        std::vector<int> cand(b.cols.size());
        std::iota(cand.begin(), cand.end(), 0);
        std::stable_sort(cand.begin(), cand.end(),
                         [&](int x, int y) { return b.cols[x].size() < b.cols[y].size(); });
        cand.resize(std::min(cand.size(), static_cast<std::size_t>(1.5 * b.m)));
        RefacProblem pb(env, b);
        ASSERT_EQ(lu_create(env, pb.lp()), 0);
        const std::int64_t runs0 = lu_fresh_runs.load();
        ASSERT_EQ(pb.refactor(cand), 0);
        EXPECT_EQ(lu_fresh_runs.load() - runs0, 1);
        const auto head = pb.head();
        const int n = static_cast<int>(b.cols.size());
        const int structural =
            static_cast<int>(std::count_if(head.begin(), head.end(), [n](int j) { return j < n; }));
        EXPECT_EQ(structural, dense_rank(pb, cand, b.m));
        expect_head_solves<double, std::int64_t>(pb, 3);
    }
    env_close(&env);
    if (seen == 0) GTEST_SKIP() << "needs ../shared/data/netlib";
}

}  // namespace
}  // namespace zelmo::test
