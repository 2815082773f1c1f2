// Fresh factorization through the driver in all four copies: random sparse
// bases rebuilt from the factor in long double and solved with the copy's
// FTRAN/BTRAN, singular bases repaired, equal work in equal-precision
// copies, 80-bit arithmetic in the extended copies, the conversion to
// 64-bit positions, and allocation failures at every allocation.
#include <gtest/gtest.h>

#include <iterator>
#include <numeric>
#include <set>
#include <string>

#include "lu_basis_fixture.hpp"
#include "lu/lu_refactor.hpp"
#include "env/channel.hpp"
#include "env/params.hpp"
#include "problem/queries.hpp"

namespace zelmo::test {
namespace {

// ---------------------------------------------------------------- bases

BasisModel slack_permutation(int m, unsigned seed) {
    BasisModel b;
    b.m = m;
    b.n = 1;
    b.cols.push_back({{0, 1.0}});
    b.sense.assign(m, 'L');
    for (int i = 0; i < m; i += 3) b.sense[i] = 'G';
    std::mt19937 rng(seed);
    for (int i = 0; i < m; ++i) b.head.push_back(-1 - i);
    std::shuffle(b.head.begin(), b.head.end(), rng);
    return b;
}

// Permuted lower triangular structural basis.
BasisModel triangular(int m, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(0.5, 2.0), prob(0, 1);
    std::vector<int> rows(m);
    std::iota(rows.begin(), rows.end(), 0);
    std::shuffle(rows.begin(), rows.end(), rng);
    BasisModel b;
    b.m = m;
    b.n = m;
    b.sense.assign(m, 'E');
    for (int j = 0; j < m; ++j) {
        std::vector<std::pair<int, double>> c{{rows[j], uni(rng) * (prob(rng) < 0.5 ? -1 : 1)}};
        for (int i = j + 1; i < m; ++i)
            if (prob(rng) < 3.0 / m) c.push_back({rows[i], uni(rng) - 1.25});
        b.cols.push_back(c);
    }
    for (int j = 0; j < m; ++j) b.head.push_back(j);
    std::shuffle(b.head.begin(), b.head.end(), rng);
    return b;
}

// General sparse structural columns mixed with slacks; the last `dense`
// positions are dense random columns so that the tail goes dense.
BasisModel mixed(int m, double density, int slacks, int dense, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0), prob(0, 1);
    BasisModel b;
    b.m = m;
    b.sense.assign(m, 'L');
    std::vector<int> rows(m);
    std::iota(rows.begin(), rows.end(), 0);
    std::shuffle(rows.begin(), rows.end(), rng);
    const int structural = m - slacks;
    // Structural columns own the rows rows[0..structural); slacks the rest.
    for (int j = 0; j < structural; ++j) {
        std::vector<std::pair<int, double>> c;
        const bool is_dense = j >= structural - dense;
        for (int i = 0; i < m; ++i) {
            if (i == rows[j]) {
                c.push_back({i, 2.0 + prob(rng)});
            } else if (prob(rng) < (is_dense ? 0.9 : density)) {
                c.push_back({i, uni(rng)});
            }
        }
        b.cols.push_back(c);
    }
    b.n = structural;
    for (int j = 0; j < structural; ++j) b.head.push_back(j);
    for (int s = structural; s < m; ++s) b.head.push_back(-1 - rows[s]);
    std::shuffle(b.head.begin(), b.head.end() - dense, rng);
    return b;
}

struct CaseSpec {
    const char* name;
    BasisModel model;
};

std::vector<CaseSpec> cases() {
    return {
        {"slack-permutation", slack_permutation(40, 1)},
        {"triangular", triangular(60, 2)},
        {"sparse", mixed(80, 0.05, 10, 0, 3)},
        {"slack-heavy-dense-tail", mixed(90, 0.02, 60, 12, 4)},
        {"dense", mixed(30, 0.7, 0, 0, 5)},
    };
}

template <class T>
class LuFactorCopies : public LuCopiesTest<T> {};
TYPED_TEST_SUITE(LuFactorCopies, Copies);

TYPED_TEST(LuFactorCopies, RandomBasesRebuildAndSolve) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    unsigned seed = 10;
    for (auto& c : cases())
      for (int strategy = 0; strategy < 2; ++strategy) {
        // Strategy 1 takes column singletons first, strategy 0 row singletons.
        SCOPED_TRACE(std::string(c.name) + (strategy ? " columns first" : " rows first"));
        LuProblem pb(this->env_, c.model);
        this->make_copy(pb);
        pb.lp()->factor->fill_strategy = strategy;
        ASSERT_EQ(pb.factor(), 0);
        ASSERT_TRUE((lu_is_copy<V, P>(*pb.lp()->factor)));
        expect_factor_matches<V, P>(pb);
        expect_solves<V, P>(pb, ++seed);
    }
}

// Files sized at 1.1 times the basis: the row-singleton phase runs with its
// room checks, and the elimination compacts and grows both files.
TYPED_TEST(LuFactorCopies, TightFilesCompactAndGrow) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    unsigned seed = 50;
    for (auto& c : cases()) {
        SCOPED_TRACE(c.name);
        LuProblem pb(this->env_, c.model);
        this->make_copy(pb);
        pb.lp()->data->rfilemul = 1.1;
        pb.lp()->data->cfilemul = 1.1;
        pb.lp()->factor->dense_switch = 10.0;
        ASSERT_EQ(pb.factor(), 0);
        expect_factor_matches<V, P>(pb);
        expect_solves<V, P>(pb, ++seed);
    }
}

TYPED_TEST(LuFactorCopies, DenseTailGoesToTheDenseKernel) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    const BasisModel model = mixed(40, 0.6, 0, 0, 12);
    double work[2];
    for (int sparse_only = 0; sparse_only < 2; ++sparse_only) {
        LuProblem pb(this->env_, model);
        this->make_copy(pb);
        if (sparse_only) pb.lp()->factor->dense_switch = 10.0;
        ASSERT_EQ(pb.factor(), 0);
        expect_factor_matches<V, P>(pb);
        expect_solves<V, P>(pb, 4);
        work[sparse_only] = pb.lp()->factor->tri_nnz;
    }
    // The dense kernel adds its 2n^3/3 estimate to the work counter.
    EXPECT_GT(work[0], work[1]);
}

// The five-point Laplacian of a k x k grid: its Markowitz order leaves a
// separator that fills in long before it is half dense.
BasisModel grid_laplacian(int k, unsigned seed) {
    std::mt19937 rng(seed);
    BasisModel b;
    b.m = k * k;
    b.n = k * k;
    b.sense.assign(b.m, 'E');
    for (int y = 0; y < k; ++y)
        for (int x = 0; x < k; ++x) {
            std::vector<std::pair<int, double>> c{{y * k + x, 4.0}};
            if (x > 0) c.push_back({y * k + x - 1, -1.0});
            if (x + 1 < k) c.push_back({y * k + x + 1, -1.0});
            if (y > 0) c.push_back({(y - 1) * k + x, -1.0});
            if (y + 1 < k) c.push_back({(y + 1) * k + x, -1.0});
            b.cols.push_back(c);
        }
    for (int j = 0; j < b.n; ++j) b.head.push_back(j);
    std::shuffle(b.head.begin(), b.head.end(), rng);
    return b;
}

// A tail whose steps make more updates than the dense kernel would goes
// to the kernel while still far from half dense (the density switch here
// waits until it is nearly full, and no solves are counted against the
// zeros of the block), and the factor costs fewer ticks than the sparse
// loop run to the end. With the default weight of solves this small a
// grid stays sparse to its end.
TYPED_TEST(LuFactorCopies, FillingTailGoesDenseWhenTheKernelCostsLess) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    const BasisModel model = grid_laplacian(32, 21);
    std::uint64_t ticks[2];
    for (int sparse_only = 0; sparse_only < 2; ++sparse_only) {
        LuProblem pb(this->env_, model);
        this->make_copy(pb);
        pb.lp()->factor->dense_switch = sparse_only ? 10.0 : 0.99;
        pb.lp()->factor->dense_solve_weight = 0.0;
        const std::uint64_t before = clk_count(clk_current(this->env_));
        ASSERT_EQ(pb.factor(), 0);
        ticks[sparse_only] = clk_count(clk_current(this->env_)) - before;
        expect_factor_matches<V, P>(pb);
        expect_solves<V, P>(pb, 6);
        const lu_factor& f = *pb.lp()->factor;
        if (sparse_only) {
            EXPECT_EQ(f.dense_tail_rows, 0);
        } else {
            EXPECT_GE(f.dense_tail_rows, 64);
            EXPECT_LT(f.dense_tail_density, 0.5);
        }
    }
    EXPECT_LT(ticks[0], ticks[1]);
}

// The dense kernel takes its block in tiles of 32 rows and strips of 128
// columns: blocks smaller than one tile, exactly one, one and a row more,
// several with a partial last tile, and one wider than two strips with a
// partial last strip all rebuild the basis and solve with it.
TYPED_TEST(LuFactorCopies, DenseBlocksAcrossTileSizes) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    for (int m : {3, 8, 9, 17, 32, 33, 61, 300}) {
        SCOPED_TRACE(m);
        const BasisModel model = mixed(m, 0.8, 0, 0, 300u + static_cast<unsigned>(m));
        LuProblem pb(this->env_, model);
        this->make_copy(pb);
        pb.lp()->factor->dense_switch = 0.0;  // hand over at the first sparse step
        ASSERT_EQ(pb.factor(), 0);
        expect_factor_matches<V, P>(pb);
        expect_solves<V, P>(pb, 9);
    }
}

// More positions than rows in partial mode (the column-subset use): the
// dense kernel gets a wide block, pivots every row and accepts exactly m
// positions, without writing past its arrays.
TYPED_TEST(LuFactorCopies, WideDenseBlockInPartialMode) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    BasisModel b = mixed(8, 0.9, 0, 0, 77);
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> uni(-1, 1);
    for (int e = 0; e < 4; ++e) {
        std::vector<std::pair<int, double>> c;
        for (int i = 0; i < 8; ++i) c.push_back({i, uni(rng)});
        b.cols.push_back(c);
    }
    b.n = static_cast<int>(b.cols.size());
    LuProblem pb(this->env_, b);
    this->make_copy(pb);
    std::vector<std::int32_t> head(b.n);
    std::iota(head.begin(), head.end(), 0);
    std::int32_t* rows = nullptr;
    std::int32_t* pos = nullptr;
    std::int32_t* scratch = nullptr;
    double rmul = 3.0, cmul = 3.0;
    lu_fresh_args a{};
    a.head = head.data();
    a.n = b.n;
    a.threshold = 0.01;
    a.singtol = 1e-13;
    a.growth_limit = 1e60;
    a.partial = 1;
    a.rfilemul = &rmul;
    a.cfilemul = &cmul;
    a.row_pivoted = &rows;
    a.pos_accepted = &pos;
    a.scratch = &scratch;
    auto& f = static_cast<LuFactor<V, P>&>(*pb.lp()->factor);
    EXPECT_EQ(lu_factor_fresh(this->env_, pb.lp(), &f, &a), 0);
    EXPECT_EQ(std::count(rows, rows + 8, 1), 8);
    EXPECT_EQ(std::count_if(pos, pos + b.n, [](std::int32_t v) { return v != 0; }), 8);
    EXPECT_FALSE(f.factored);
    mem_free_env(this->env_, &scratch);
}

TYPED_TEST(LuFactorCopies, AllSlackBasisHasNoLAndUnitSpread) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    LuProblem pb(this->env_, slack_permutation(25, 7));
    this->make_copy(pb);
    double ratio = 0;
    double u = 0.01;
    ASSERT_EQ(lu_factor_basis(this->env_, pb.lp(), &u, 0, &ratio, 1e-13), 0);
    auto& f = static_cast<LuFactor<V, P>&>(*pb.lp()->factor);
    EXPECT_EQ(ratio, 1.0);
    EXPECT_EQ(f.l_nnz, 0);
    EXPECT_EQ(f.u_skip, 25);
    for (int k = 0; k < 25; ++k) EXPECT_EQ(std::fabs(static_cast<double>(f.inv_pivot[k])), 1.0);
}

// Singular bases: (name, basis, the variables one of which must leave,
// the rows whose slacks must enter). Columns 0 and 1 are equal; column 2 is
// twice column 0 plus column 3.
struct SingularCase {
    const char* name;
    std::vector<int> head;
    std::vector<int> dependent;
    std::vector<int> slack_rows;
};

TYPED_TEST(LuFactorCopies, SingularBasesAreRepairedWithSlacks) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    BasisModel base;
    base.m = 4;
    base.n = 4;
    base.sense = {'L', 'L', 'G', 'L'};
    base.cols = {{{0, 1.0}, {1, 2.0}}, {{0, 1.0}, {1, 2.0}}, {{0, 2.0}, {1, 4.0}, {2, 1.0}}, {{2, 1.0}}};
    const std::vector<SingularCase> table = {
        {"two equal columns", {0, 1, -3, -4}, {0, 1}, {0, 1}},
        {"dependent triple", {0, 2, 3, -4}, {0, 2, 3}, {0, 1, 2}},
        {"empty row and a repeated row", {0, 3, -3, -1}, {3, -3}, {3}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        BasisModel b = base;
        b.head = c.head;
        LuProblem pb(this->env_, b);
        this->make_copy(pb);
        std::multiset<int> before;
        for (int h : c.head) before.insert(pb.to_col(h));
        ASSERT_EQ(pb.factor(), kLuSingularRepaired);
        std::multiset<int> after(pb.head().begin(), pb.head().end());
        std::vector<int> removed, added;
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(removed));
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
        ASSERT_EQ(removed.size(), 1u);
        ASSERT_EQ(added.size(), 1u);
        bool dependent = false;
        for (int h : c.dependent) dependent |= pb.to_col(h) == removed[0];
        EXPECT_TRUE(dependent) << "removed " << removed[0];
        bool slack = false;
        for (int r : c.slack_rows) slack |= pb.to_col(-1 - r) == added[0];
        EXPECT_TRUE(slack) << "added " << added[0];
        expect_factor_matches<V, P>(pb);
        expect_solves<V, P>(pb, 3);
    }
}

TYPED_TEST(LuFactorCopies, SingularityLimitStopsBeforeRepair) {
    BasisModel b;
    b.m = 2;
    b.n = 2;
    b.sense = {'L', 'L'};
    b.cols = {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}};
    b.head = {0, 1};
    LuProblem pb(this->env_, b);
    this->make_copy(pb);
    pb.lp()->spx_work->singlim = 0;
    double u = 0.01;
    EXPECT_EQ(lu_factor_basis(this->env_, pb.lp(), &u, 1, nullptr, 1e-13), 1256);
    EXPECT_EQ(pb.head(), (std::vector<int>{0, 1}));
    EXPECT_EQ(pb.lp()->spx_work->singular_count, 1);
    EXPECT_FALSE(pb.lp()->factor->factored);
    // Under the limit the threshold rises once and the basis is repaired,
    // which the simplex display reports on the warning channel.
    pb.lp()->spx_work->singlim = 10;
    std::string warned;
    auto capture = [](void* handle, const char* text) { *static_cast<std::string*>(handle) += text; };
    zlmchannel* ch = this->env_->channel[kChanWarning];
    ASSERT_EQ(0, chan_add_func_dest(this->env_, ch, &warned, capture));
    ASSERT_EQ(0, param_set_int(this->env_, 1019, 1));
    EXPECT_EQ(lu_factor_basis(this->env_, pb.lp(), &u, 1, nullptr, 1e-13), kLuSingularRepaired);
    EXPECT_DOUBLE_EQ(u, 0.1);
    EXPECT_NE(std::string::npos, warned.find("Repairing basis singularity.\n")) << warned;
    ASSERT_EQ(0, param_set_int(this->env_, 1019, 0));
    ASSERT_EQ(0, chan_del_func_dest(this->env_, ch, &warned, capture));
}

TYPED_TEST(LuFactorCopies, AllocationFailureLeavesUsableRecord) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    const BasisModel model = mixed(40, 0.08, 8, 6, 21);
    int failures = 0;
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 400) << "the factorization never ran clean";
        LuProblem pb(this->env_, model);
        this->make_copy(pb);
        mem_allocator_take_failures(env_allocator(this->env_));
        mem_fault_inject_after(n);
        const int rc = pb.factor();
        mem_fault_inject_after(0);
        const bool fired = mem_allocator_take_failures(env_allocator(this->env_)) != 0;
        if (!fired) {
            ASSERT_EQ(rc, 0);
            expect_factor_matches<V, P>(pb);
            break;
        }
        ++failures;
        // A first 1001 is answered by compacting the files and trying again.
        ASSERT_TRUE(rc == 0 || rc == 1001) << "allocation " << n << " gave " << rc;
        if (rc == 1001) { ASSERT_EQ(pb.factor(), 0) << "allocation " << n; }
        expect_factor_matches<V, P>(pb);
    }
    EXPECT_GT(failures, 3);
}

// ---------------------------------------------------------------- across copies

template <class V, class P>
struct Trace {
    std::vector<int> lpos_row, upos_col;
    std::vector<V> inv_pivot;
    std::uint64_t ticks = 0;
};

// index_min 0 keeps the record's default length for the line indexes.
template <class V, class P>
Trace<V, P> factor_trace(zlmenv* env, const BasisModel& model, int index_min = 0, double filemul = 0.0) {
    LuProblem pb(env, model);
    EXPECT_EQ((lu_create<V, P>(env, pb.lp())), 0);
    if (index_min != 0) pb.lp()->factor->line_index_min = index_min;
    if (filemul != 0.0) pb.lp()->data->rfilemul = pb.lp()->data->cfilemul = filemul;
    const std::uint64_t before = clk_count(clk_current(env));
    EXPECT_EQ(pb.factor(), 0);
    Trace<V, P> t;
    t.ticks = clk_count(clk_current(env)) - before;
    auto& f = static_cast<LuFactor<V, P>&>(*pb.lp()->factor);
    t.lpos_row.assign(f.lpos_row, f.lpos_row + f.rows);
    t.upos_col.assign(f.upos_col, f.upos_col + f.rows);
    t.inv_pivot.assign(f.inv_pivot, f.inv_pivot + f.rows);
    if (index_min != 0) {
        expect_factor_matches<V, P>(pb);
        expect_solves<V, P>(pb, 17);
    }
    return t;
}

// A KKT basis [D A'; A 0] of a diagonal D and k dense constraint rows:
// every step on a diagonal pivot updates the k long rows and the k long
// columns. Entries of +-1 and +-2 make exact cancellations and equal
// magnitudes common, so the order in which a step meets its entries
// matters for the factor.
BasisModel kkt_dense_rows(int nq, int k, unsigned seed) {
    std::mt19937 rng(seed);
    const double vals[] = {1.0, -1.0, 2.0, -2.0};
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_real_distribution<double> prob(0, 1);
    BasisModel b;
    b.m = nq + k;
    b.n = nq + k;
    b.sense.assign(b.m, 'E');
    std::vector<std::vector<double>> a(k, std::vector<double>(nq, 0.0));
    for (int t = 0; t < k; ++t)
        for (int j = 0; j < nq; ++j)
            if (prob(rng) < 0.9) a[t][j] = vals[pick(rng)];
    for (int j = 0; j < nq; ++j) {
        std::vector<std::pair<int, double>> c{{j, j % 3 == 0 ? 1.0 : 2.0}};
        for (int t = 0; t < k; ++t)
            if (a[t][j] != 0.0) c.push_back({nq + t, a[t][j]});
        b.cols.push_back(c);
    }
    for (int t = 0; t < k; ++t) {
        std::vector<std::pair<int, double>> c;
        for (int j = 0; j < nq; ++j)
            if (a[t][j] != 0.0) c.push_back({j, a[t][j]});
        b.cols.push_back(c);
    }
    for (int j = 0; j < b.n; ++j) b.head.push_back(j);
    std::shuffle(b.head.begin(), b.head.end(), rng);
    return b;
}


class LuAcrossCopies : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = env_open(&status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        lu_test_pos32_limit = 0;
        env_close(&env_);
    }
    zlmenv* env_ = nullptr;
};

TEST_F(LuAcrossCopies, EqualPrecisionCopiesPivotAndChargeAlike) {
    for (auto& c : cases()) {
        SCOPED_TRACE(c.name);
        auto a = factor_trace<double, std::int64_t>(env_, c.model);
        auto b = factor_trace<double, std::int32_t>(env_, c.model);
        auto cc = factor_trace<long double, std::int64_t>(env_, c.model);
        auto d = factor_trace<long double, std::int32_t>(env_, c.model);
        EXPECT_EQ(a.lpos_row, b.lpos_row);
        EXPECT_EQ(a.upos_col, b.upos_col);
        EXPECT_EQ(a.ticks, b.ticks);
        EXPECT_EQ(cc.lpos_row, d.lpos_row);
        EXPECT_EQ(cc.upos_col, d.upos_col);
        EXPECT_EQ(cc.ticks, d.ticks);
        EXPECT_GT(a.ticks, 0u);
    }
}

// Deterministic time is behaviour: the same basis charges the same ticks
// every time, and an all-slack basis charges in proportion to m.
TEST_F(LuAcrossCopies, TicksRepeatAndGrowLinearlyOnSlackBases) {
    for (auto& c : cases()) {
        SCOPED_TRACE(c.name);
        auto a = factor_trace<double, std::int32_t>(env_, c.model);
        auto b = factor_trace<double, std::int32_t>(env_, c.model);
        EXPECT_EQ(a.ticks, b.ticks);
    }
    std::uint64_t t[3];
    for (int k = 0; k < 3; ++k) t[k] = factor_trace<double, std::int32_t>(env_, slack_permutation(200 << k, 9)).ticks;
    EXPECT_EQ(t[2] - t[1], 2 * (t[1] - t[0])) << t[0] << " " << t[1] << " " << t[2];
    EXPECT_LT(t[2], 4 * t[0] + 4 * t[0] / 10);
}

// A run of updates charges the same ticks each time and alike in the two
// copies of one precision.
template <class V, class P>
std::uint64_t update_run_ticks(zlmenv* env, const BasisModel& model) {
    LuProblem pb(env, model);
    EXPECT_EQ((lu_create<V, P>(env, pb.lp())), 0);
    EXPECT_EQ(pb.factor(), 0);
    std::mt19937 rng(17);
    std::vector<double> alpha;
    int rejected = 0;
    const std::uint64_t before = clk_count(clk_current(env));
    for (int k = 0; k < 40; ++k) EXPECT_EQ((random_pivot<V, P>(env, pb, rng, alpha, &rejected)), 0);
    return clk_count(clk_current(env)) - before;
}

TEST_F(LuAcrossCopies, UpdateTicksRepeatInEqualPrecisionCopies) {
    const BasisModel model = mixed(80, 0.05, 10, 0, 3);
    const std::uint64_t a = update_run_ticks<double, std::int64_t>(env_, model);
    EXPECT_GT(a, 0u);
    EXPECT_EQ(a, (update_run_ticks<double, std::int64_t>(env_, model)));
    EXPECT_EQ(a, (update_run_ticks<double, std::int32_t>(env_, model)));
    EXPECT_EQ((update_run_ticks<long double, std::int64_t>(env_, model)),
              (update_run_ticks<long double, std::int32_t>(env_, model)));
}

// A record refactors in the work memory of its earlier factorizations:
// the pivots, ticks and factor of a basis are those of a fresh record,
// also after a singular basis stopped the elimination part way (its
// repair may leave other state, so the ticks are compared only before).
template <class V, class P>
void expect_reuse_matches_fresh(zlmenv* env, const BasisModel& model, unsigned seed) {
    BasisModel shuffled = model;
    std::mt19937 rng(seed);
    std::shuffle(shuffled.head.begin(), shuffled.head.end(), rng);
    const auto fresh = factor_trace<V, P>(env, shuffled);
    LuProblem pb(env, model);
    ASSERT_EQ((lu_create<V, P>(env, pb.lp())), 0);
    ASSERT_EQ(pb.factor(), 0);
    auto& f = static_cast<LuFactor<V, P>&>(*pb.lp()->factor);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "after a factorization" : "after a repaired one");
        if (round == 1) {
            pb.head()[1] = pb.head()[0];
            ASSERT_EQ(pb.factor(), kLuSingularRepaired);
        }
        for (int k = 0; k < model.m; ++k) pb.head()[k] = pb.to_col(shuffled.head[k]);
        const std::uint64_t before = clk_count(clk_current(env));
        ASSERT_EQ(pb.factor(), 0);
        if (round == 0) { EXPECT_EQ(clk_count(clk_current(env)) - before, fresh.ticks); }
        EXPECT_EQ(std::vector<int>(f.lpos_row, f.lpos_row + f.rows), fresh.lpos_row);
        EXPECT_EQ(std::vector<int>(f.upos_col, f.upos_col + f.rows), fresh.upos_col);
        expect_factor_matches<V, P>(pb);
        expect_solves<V, P>(pb, seed);
    }
}

TEST_F(LuAcrossCopies, ReusedRecordFactorsLikeAFreshOne) {
    unsigned seed = 30;
    for (auto& c : cases()) {
        SCOPED_TRACE(c.name);
        expect_reuse_matches_fresh<double, std::int32_t>(env_, c.model, ++seed);
        expect_reuse_matches_fresh<long double, std::int64_t>(env_, c.model, ++seed);
    }
}

// [[1, 3], [0.5, 1]]: the 3 is the first pivot and the second is 0.5 - 1/3, which double rounds
// to 1/6 + 1.85e-17 while 80-bit arithmetic gets 1/6 to 64 bits, so only
// the extended copies find the reciprocal 6 exactly after rounding.
TEST_F(LuAcrossCopies, ExtendedCopiesComputeIn80Bits) {
    static_assert(std::numeric_limits<long double>::digits == 64);
    BasisModel b;
    b.m = 2;
    b.n = 2;
    b.sense = {'E', 'E'};
    b.cols = {{{0, 1.0}, {1, 0.5}}, {{0, 3.0}, {1, 1.0}}};
    b.head = {0, 1};
    auto second_pivot = [&](auto tag) {
        using F = decltype(tag);
        LuProblem pb(env_, b);
        EXPECT_EQ((lu_create<typename F::value_type, typename F::pos_type>(env_, pb.lp())), 0);
        pb.lp()->factor->dense_switch = 10.0;  // keep the 2x2 away from the dense kernel
        EXPECT_EQ(pb.factor(), 0);
        auto& f = static_cast<F&>(*pb.lp()->factor);
        EXPECT_EQ(f.upos_col[0], 1);
        return static_cast<double>(f.inv_pivot[1]);
    };
    const double a = second_pivot(LuFactorA{});
    const double bb = second_pivot(LuFactorB{});
    const double c = second_pivot(LuFactorC{});
    const double d = second_pivot(LuFactorD{});
    EXPECT_EQ(c, 6.0);
    EXPECT_EQ(d, 6.0);
    EXPECT_NE(a, 6.0);
    EXPECT_EQ(a, bb);
}

TEST_F(LuAcrossCopies, PositionOverflowConvertsTo64Bit) {
    const struct {
        bool extended;
    } table[] = {{false}, {true}};
    for (const auto& t : table) {
        SCOPED_TRACE(t.extended ? "extended" : "double");
        LuProblem pb(env_, mixed(50, 0.1, 10, 0, 31));
        ASSERT_EQ(t.extended ? lu_create_x32(env_, pb.lp()) : lu_create_d32(env_, pb.lp()), 0);
        lu_test_pos32_limit = 100;  // far below the row file this basis needs
        ASSERT_EQ(pb.factor(), 0);
        lu_test_pos32_limit = 0;
        const lu_factor& f = *pb.lp()->factor;
        EXPECT_EQ(f.is_pos32, 0);
        EXPECT_EQ(f.is_extended, t.extended ? 1 : 0);
        if (t.extended) {
            expect_factor_matches<long double, std::int64_t>(pb);
            expect_solves<long double, std::int64_t>(pb, 5);
        } else {
            expect_factor_matches<double, std::int64_t>(pb);
            expect_solves<double, std::int64_t>(pb, 5);
        }
    }
}

// Pivots 1 and 1e-10 spread by 1e10: too much for the threshold 0.01, so
// the driver raises it to 0.1 and the factor passes; with the ratio asked
// for, the spread is reported instead and nothing is retried.
TEST_F(LuAcrossCopies, PivotSpreadRaisesTheThreshold) {
    BasisModel b;
    b.m = 2;
    b.n = 2;
    b.sense = {'E', 'E'};
    b.cols = {{{0, 1.0}}, {{1, 1e-10}}};
    b.head = {0, 1};
    LuProblem pb(env_, b);
    double u = 0.01;
    EXPECT_EQ(lu_factor_basis(env_, pb.lp(), &u, 1, nullptr, 1e-13), 0);
    EXPECT_DOUBLE_EQ(u, 0.1);
    double ratio = 0;
    u = 0.01;
    EXPECT_EQ(lu_factor_basis(env_, pb.lp(), &u, 1, &ratio, 1e-13), 0);
    EXPECT_DOUBLE_EQ(u, 0.01);
    EXPECT_DOUBLE_EQ(ratio, 1e10);
}

// The head goes back to column order once more than 0.1 m + 50 simplex
// iterations passed since the last re-sort, and not before.
TEST_F(LuAcrossCopies, HeadIsResortedAfterEnoughIterations) {
    const struct {
        std::int64_t iterations;
        bool sorted;
    } table[] = {{52, false}, {53, true}};
    for (const auto& t : table) {
        LuProblem pb(env_, triangular(20, 9));
        const std::vector<int> before = pb.head();
        pb.lp()->solution->counters[kCntSimplex] = t.iterations;
        ASSERT_EQ(pb.factor(), 0);
        std::vector<int> sorted = before;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(pb.head(), t.sorted ? sorted : before) << t.iterations;
        EXPECT_EQ(pb.lp()->factor->reorder_iter, t.sorted ? t.iterations : 0);
        expect_factor_matches<double, std::int32_t>(pb);
    }
}

TEST_F(LuAcrossCopies, DefaultCopyIsDoubleWith32BitPositions) {
    LuProblem pb(env_, triangular(10, 3));
    ASSERT_EQ(pb.factor(), 0);
    EXPECT_EQ(pb.lp()->factor->is_pos32, 1);
    EXPECT_EQ(pb.lp()->factor->is_extended, 0);
    expect_factor_matches<double, std::int32_t>(pb);
}

// Without a record the hidden parameters choose the copy; the record then
// keeps it whatever the parameters say later.
TEST_F(LuAcrossCopies, HiddenParametersChooseTheCopy) {
    struct Case {
        int extended, pos64;
        std::int32_t is_extended, is_pos32;
    };
    for (const Case c : {Case{1, 0, 1, 1}, Case{1, 1, 1, 0}, Case{0, 1, 0, 0}, Case{0, 0, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.extended) + "/" + std::to_string(c.pos64));
        ASSERT_EQ(0, param_set_int(env_, 1093, c.extended));
        ASSERT_EQ(0, param_set_int(env_, 1133, c.pos64));
        LuProblem pb(env_, triangular(10, 3));
        ASSERT_EQ(pb.factor(), 0);
        EXPECT_EQ(c.is_extended, pb.lp()->factor->is_extended);
        EXPECT_EQ(c.is_pos32, pb.lp()->factor->is_pos32);
        ASSERT_EQ(0, param_set_int(env_, 1093, 1 - c.extended));
        ASSERT_EQ(pb.factor(), 0);
        EXPECT_EQ(c.is_extended, pb.lp()->factor->is_extended);
        if (c.is_extended != 0 && c.is_pos32 != 0) expect_factor_matches<long double, std::int32_t>(pb);
        if (c.is_extended != 0 && c.is_pos32 == 0) expect_factor_matches<long double, std::int64_t>(pb);
        if (c.is_extended == 0 && c.is_pos32 == 0) expect_factor_matches<double, std::int64_t>(pb);
    }
    ASSERT_EQ(0, param_set_int(env_, 1093, 0));
    ASSERT_EQ(0, param_set_int(env_, 1133, 0));
}

TEST_F(LuAcrossCopies, CopiedFactorOwnsItsStorage) {
    LuProblem src(env_, mixed(30, 0.1, 5, 0, 41));
    ASSERT_EQ(src.factor(), 0);
    LuProblem dst(env_, mixed(30, 0.1, 5, 0, 41));
    ASSERT_EQ(lu_copy_from(env_, dst.lp(), src.lp()->factor), 0);
    auto& s = static_cast<LuFactorB&>(*src.lp()->factor);
    auto& d = static_cast<LuFactorB&>(*dst.lp()->factor);
    EXPECT_NE(d.l_ind, s.l_ind);
    EXPECT_NE(d.urow_ind, s.urow_ind);
    lu_free(env_, src.lp());
    expect_factor_matches<double, std::int32_t>(dst);
    expect_solves<double, std::int32_t>(dst, 8);
}

// A triangular basis factors without L entries: the copy keeps the empty
// row ranges of L that the solves walk (a search copies node factors into
// fresh records for its trials).
TEST_F(LuAcrossCopies, CopyOfAFactorWithoutLEntriesSolves) {
    LuProblem src(env_, triangular(20, 9));
    ASSERT_EQ(src.factor(), 0);
    auto& s = static_cast<LuFactorB&>(*src.lp()->factor);
    ASSERT_EQ(s.dense_mode, 0);
    ASSERT_EQ(s.lrow_ind, nullptr);
    LuProblem dst(env_, triangular(20, 9));
    ASSERT_EQ(dst.lp()->factor, nullptr);
    ASSERT_EQ(lu_copy_from(env_, dst.lp(), src.lp()->factor), 0);
    auto& d = static_cast<LuFactorB&>(*dst.lp()->factor);
    ASSERT_NE(s.lrow_start, nullptr);
    ASSERT_NE(d.lrow_start, nullptr);
    ASSERT_NE(d.lrow_end, nullptr);
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(d.lrow_start[k], s.lrow_start[k]);
        EXPECT_EQ(d.lrow_end[k], s.lrow_end[k]);
    }
    expect_solves<double, std::int32_t>(dst, 8);
}

// The pivots of a factor whose whole basis goes to the dense kernel (the
// hand-over at the first sparse step), after checking that the factor
// rebuilds the basis and solves with it.
template <class V, class P>
Trace<V, P> dense_trace(zlmenv* env, const BasisModel& model) {
    LuProblem pb(env, model);
    EXPECT_EQ((lu_create<V, P>(env, pb.lp())), 0);
    pb.lp()->factor->dense_switch = 0.0;
    EXPECT_EQ(pb.factor(), 0);
    EXPECT_EQ(pb.lp()->factor->dense_tail_rows, model.m);
    expect_factor_matches<V, P>(pb);
    expect_solves<V, P>(pb, 23);
    auto& f = static_cast<LuFactor<V, P>&>(*pb.lp()->factor);
    Trace<V, P> t;
    t.lpos_row.assign(f.lpos_row, f.lpos_row + f.rows);
    t.upos_col.assign(f.upos_col, f.upos_col + f.rows);
    return t;
}

// Tails of 512 rows and more go to the library's blocked LU in the double
// copies, where the extended copies keep the tiled loop: both factors
// rebuild the basis and solve, and the pivots are the same, as the library
// searches the loop's rows (a random dense block has no near ties for the
// rounding to break otherwise). Just below the size both copies loop. A
// tail with two equal columns finds no pivot in the library either and
// goes back to the loop, which leaves the row without one to the repair.
TEST_F(LuAcrossCopies, LargeDenseTailsGoToTheLibraryWithTheLoopsPivots) {
    for (int m : {511, 530}) {
        SCOPED_TRACE(m);
        const BasisModel model = mixed(m, 0.8, 0, 0, 900u + static_cast<unsigned>(m));
        const std::int64_t runs = lu_dense_library_runs.load();
        const auto lib = dense_trace<double, std::int32_t>(env_, model);
        EXPECT_EQ(lu_dense_library_runs.load() - runs, m >= 512 ? 1 : 0);
        const auto loop = dense_trace<long double, std::int64_t>(env_, model);
        EXPECT_EQ(lu_dense_library_runs.load() - runs, m >= 512 ? 1 : 0);
        EXPECT_EQ(lib.lpos_row, loop.lpos_row);
        EXPECT_EQ(lib.upos_col, loop.upos_col);
    }
    BasisModel model = mixed(530, 0.8, 0, 0, 931);
    model.cols[7] = model.cols[3];
    LuProblem pb(env_, model);
    ASSERT_EQ((lu_create<double, std::int32_t>(env_, pb.lp())), 0);
    pb.lp()->factor->dense_switch = 0.0;
    const std::int64_t runs = lu_dense_library_runs.load();
    ASSERT_EQ(pb.factor(), kLuSingularRepaired);
    // The singular block went back to the loop; the repaired one, whole
    // again, to the library.
    EXPECT_EQ(lu_dense_library_runs.load() - runs, 1);
    expect_factor_matches<double, std::int32_t>(pb);
    expect_solves<double, std::int32_t>(pb, 24);
}

// The position indexes of long lines change the work of a step, never the
// step: with them off, at their default length and on every line the
// slots allow, the pivots, the pivot values bit for bit and the solves are
// the same, in files sized to compact and grow too, and on dense
// constraint rows the indexed factor costs less.
TEST_F(LuAcrossCopies, LineIndexesChangeTheWorkNotTheFactor) {
    std::vector<CaseSpec> all = cases();
    all.push_back({"kkt-2-dense-rows", kkt_dense_rows(600, 2, 31)});
    all.push_back({"kkt-5-dense-rows", kkt_dense_rows(400, 5, 32)});
    all.push_back({"dense-tail-long-rows", mixed(300, 0.4, 40, 20, 33)});
    constexpr int kOff = 1 << 30;
    for (auto& c : all) {
        SCOPED_TRACE(c.name);
        const auto off = factor_trace<double, std::int32_t>(env_, c.model, kOff);
        for (int index_min : {kLuLineIndexMin, 2}) {
            SCOPED_TRACE(index_min);
            const auto on = factor_trace<double, std::int32_t>(env_, c.model, index_min);
            EXPECT_EQ(on.lpos_row, off.lpos_row);
            EXPECT_EQ(on.upos_col, off.upos_col);
            EXPECT_EQ(on.inv_pivot, off.inv_pivot);
            if (std::string(c.name).rfind("kkt", 0) == 0) { EXPECT_LT(2 * on.ticks, off.ticks); }
        }
        const auto xoff = factor_trace<long double, std::int64_t>(env_, c.model, kOff);
        const auto xon = factor_trace<long double, std::int64_t>(env_, c.model, 2);
        EXPECT_EQ(xon.upos_col, xoff.upos_col);
        EXPECT_EQ(xon.inv_pivot, xoff.inv_pivot);
        const auto toff = factor_trace<double, std::int32_t>(env_, c.model, kOff, 1.1);
        const auto ton = factor_trace<double, std::int32_t>(env_, c.model, 2, 1.1);
        EXPECT_EQ(ton.upos_col, toff.upos_col);
        EXPECT_EQ(ton.inv_pivot, toff.inv_pivot);
    }
}

}  // namespace
}  // namespace zelmo::test
