// Refactorization route: bases chosen from candidate sets of known rank and
// completed by logical columns, in all four copies; odd candidate sets;
// allocation failures; the 64-bit rerun.
#include "test_refactor_fixture.hpp"

namespace zelmo::test {
namespace {

template <class T>
class RefactorCopies : public LuCopiesTest<T> {};
TYPED_TEST_SUITE(RefactorCopies, Copies);

// m rows; `indep` columns of full rank (each owns a row with a dominant
// entry), `dep` columns that are combinations of two or three of them,
// a repeat and an empty column. Senses mix 'L', 'G', 'E' and 'R'.
struct Planted {
    RefacModel model;
    std::vector<int> cand;
    int rank;
};

Planted planted(int m, int indep, int dep, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0), prob(0, 1);
    Planted p;
    RefacModel& b = p.model;
    b.m = m;
    const char senses[] = {'L', 'G', 'E', 'R'};
    for (int i = 0; i < m; ++i) b.sense.push_back(senses[rng() % 4]);
    b.rng.assign(m, 2.0);
    std::vector<int> rows(m);
    for (int i = 0; i < m; ++i) rows[i] = i;
    std::shuffle(rows.begin(), rows.end(), rng);
    std::vector<std::vector<double>> dense;
    for (int j = 0; j < indep; ++j) {
        std::vector<double> c(m, 0.0);
        for (int i = 0; i < m; ++i)
            if (prob(rng) < 3.0 / m) c[i] = uni(rng);
        c[rows[j]] = 3.0 + prob(rng);
        dense.push_back(c);
    }
    for (int k = 0; k < dep; ++k) {
        std::vector<double> c(m, 0.0);
        const int terms = 2 + static_cast<int>(rng() % 2);
        for (int t = 0; t < terms; ++t) {
            const auto& src = dense[rng() % indep];
            const double w = (rng() % 2 ? 1.0 : -1.0) * (0.5 + prob(rng));
            for (int i = 0; i < m; ++i) c[i] += w * src[i];
        }
        dense.push_back(c);
    }
    for (auto& c : dense) {
        std::vector<std::pair<int, double>> col;
        for (int i = 0; i < m; ++i)
            if (c[i] != 0.0) col.push_back({i, c[i]});
        b.cols.push_back(col);
    }
    b.cols.push_back({});  // an empty column
    const int n = static_cast<int>(b.cols.size());
    for (int j = 0; j < n; ++j) p.cand.push_back(j);
    p.cand.push_back(0);  // a repeat
    std::shuffle(p.cand.begin(), p.cand.end(), rng);
    p.rank = indep;
    return p;
}

// The head is nonsingular, its structural part has the rank of the
// candidates, and every logical column is the one its row should get: the
// range column, else the slack, else a unit column of that row.
template <class V, class P>
void expect_completed(RefacProblem& pb, const std::vector<int>& cand, unsigned seed) {
    const lp_data* d = pb.d();
    const int m = d->nrows;
    const auto head = pb.head();
    ASSERT_EQ(std::set<int>(head.begin(), head.end()).size(), static_cast<std::size_t>(m));
    std::vector<int> structural, units;
    std::set<int> logical_rows;
    for (int j : head) {
        ASSERT_GE(j, 0);
        ASSERT_LT(j, d->ncols_cur);
        if (j < d->ncols) {
            structural.push_back(j);
            continue;
        }
        const int r = pb.column(j)[0].first;
        logical_rows.insert(r);
        if (d->sense[r] == 'R') EXPECT_TRUE(j >= d->ncols && j < d->ncols_rng) << "row " << r;
        else if (d->sense[r] == 'E') EXPECT_GE(j, d->ncols_slk) << "row " << r;
        else EXPECT_TRUE(j >= d->ncols_rng && j < d->ncols_slk) << "row " << r;
        if (j >= d->ncols_slk) units.push_back(j);
    }
    EXPECT_EQ(static_cast<int>(logical_rows.size()), m - static_cast<int>(structural.size()));
    EXPECT_EQ(static_cast<int>(units.size()), d->ncols_cur - d->ncols_slk);
    std::vector<int> real;
    for (int j : cand)
        if (j >= 0 && j < d->ncols) real.push_back(j);
    EXPECT_EQ(static_cast<int>(structural.size()), dense_rank(pb, real, m));
    EXPECT_EQ(dense_rank(pb, head, m), m);
    expect_head_solves<V, P>(pb, seed);
}

TYPED_TEST(RefactorCopies, PlantedRankCompletedOnUncoveredRows) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    struct Case {
        const char* name;
        int m, indep, dep;
    };
    // Candidate counts below m, about m, 1.5 m and beyond.
    const Case cases[] = {{"few", 40, 12, 4}, {"square", 50, 38, 12}, {"wide", 60, 55, 35}, {"very wide", 40, 40, 60},
                          {"rank one", 30, 1, 8}};
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Planted p = planted(c.m, c.indep, c.dep, seed++);
        RefacProblem pb(this->env_, p.model);
        this->make_copy(pb);
        const auto before = pb.lp()->spx_work->factor_count;
        ASSERT_EQ(pb.refactor(p.cand), 0);
        EXPECT_EQ(pb.lp()->spx_work->factor_count, before + 1);
        expect_completed<V, P>(pb, p.cand, seed);
        // Refactoring the chosen head as candidates keeps it whole.
        ASSERT_EQ(pb.refactor(pb.head()), 0);
        expect_completed<V, P>(pb, p.cand, seed + 100);
    }
}

TYPED_TEST(RefactorCopies, LogicalColumnsByRowKind) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    // Rows: ranged, 'L', 'G', 'E'; one structural column covering row 1.
    RefacModel b;
    b.m = 4;
    b.sense = {'R', 'L', 'G', 'E'};
    b.rng = {3.0, 0.0, 0.0, 0.0};
    b.cols = {{{1, 2.0}, {2, 1.0}}};
    RefacProblem pb(this->env_, b);
    this->make_copy(pb);
    ASSERT_EQ(pb.refactor({0}), 0);
    const lp_data* d = pb.d();
    const auto head = pb.head();
    // Structural column first, then the rows in order: range column of
    // row 0 (not a slack), the 'G' slack of row 2, a unit column on row 3.
    EXPECT_EQ(head[0], 0);
    EXPECT_EQ(head[1], d->ncols);
    EXPECT_EQ(head[2], d->ncols_rng + 1);
    EXPECT_EQ(head[3], d->ncols_slk);
    EXPECT_EQ(d->ncols_cur, d->ncols_slk + 1);
    expect_head_solves<V, P>(pb, 3);
    // The unit column taken as a candidate again is kept, not duplicated.
    ASSERT_EQ(pb.refactor(head), 0);
    EXPECT_EQ(pb.head(), head);
    EXPECT_EQ(d->ncols_cur, d->ncols_slk + 1);
}

TYPED_TEST(RefactorCopies, OddCandidateSetsComplete) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    Planted p = planted(30, 20, 10, 77);
    const int n = static_cast<int>(p.model.cols.size());
    const int empty_col = n - 1;
    const std::vector<std::pair<const char*, std::vector<int>>> sets = {
        {"none", {}},
        {"repeated", std::vector<int>(50, 3)},
        {"empty columns", {empty_col, empty_col}},
        {"all dependent", {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
        {"out of range", {-5, 1000000, 2, -1}},
        {"everything twice", [&] {
             std::vector<int> v(p.cand);
             v.insert(v.end(), p.cand.begin(), p.cand.end());
             return v;
         }()},
    };
    for (const auto& [name, cand] : sets) {
        SCOPED_TRACE(name);
        RefacProblem pb(this->env_, p.model);
        this->make_copy(pb);
        ASSERT_EQ(pb.refactor(cand), 0);
        expect_completed<V, P>(pb, cand, 5);
    }
}

TYPED_TEST(RefactorCopies, PoolColumnsCoverWhatTheCandidatesLeave) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    Planted p = planted(30, 30, 0, 41);
    RefacProblem pb(this->env_, p.model);
    this->make_copy(pb);
    // Five candidates; the other independent columns wait in the pool.
    std::vector<int> cand = {0, 1, 2, 3, 4}, pool;
    for (int j = 5; j < 30; ++j) pool.push_back(j);
    const std::vector<int> pool0 = pool;
    cand.resize(31, -9);
    std::int32_t n = 5, nn = 0, piv = 0;
    std::vector<double> rprio(30, 1.0), cprio(pb.d()->ncols_slk + 31, 1.0);
    double u = 0.01;
    ASSERT_EQ(lu_refactor(this->env_, pb.lp(), &n, cand.data(), &nn, nullptr, 1.5, 1e-11, 0.0,
                          static_cast<std::int32_t>(pool.size()), pool.data(), nullptr, &piv, rprio.data(),
                          cprio.data(), &u, 0, nullptr, 0),
              0);
    const auto head = pb.head();
    EXPECT_EQ(std::count_if(head.begin(), head.end(), [](int j) { return j < 30; }), 30);
    EXPECT_EQ(pool, pool0);  // the caller's pool is read, not rearranged
    expect_head_solves<V, P>(pb, 8);
}

// Runs lu_refactor with a nucleus list and row priorities; returns the
// status, the nucleus left over in *nuc.
inline int refactor_with_nucleus(zlmenv* env, RefacProblem& pb, std::vector<int> cand, std::vector<int>* nuc,
                                 const std::vector<double>& rprio, int kernel_mode) {
    const int m = pb.d()->nrows;
    std::int32_t n = static_cast<std::int32_t>(cand.size()), piv = 0;
    std::int32_t nn = static_cast<std::int32_t>(nuc->size());
    cand.resize(std::max<std::size_t>(cand.size(), static_cast<std::size_t>(m)) + 1, -9);
    std::vector<double> cprio(pb.d()->ncols_slk + m + 1, 1.0);
    double u = 0.01;
    nuc->push_back(-9);
    const int rc = lu_refactor(env, pb.lp(), &n, cand.data(), &nn, nuc->data(), 1.5, 1e-11, 0.0, 0, nullptr,
                               nullptr, &piv, rprio.data(), cprio.data(), &u, 0, nullptr, kernel_mode);
    nuc->resize(static_cast<std::size_t>(nn));
    return rc;
}

// Ten rows, the first five covered by unit candidates. The nucleus offers
// a column for each other row; row 5 ('L', priority 2 >= 1.5) keeps its
// slack and rows 7 and 9 ('E') have no logical column but their nucleus
// columns, so no unit column is appended. Column 10 competes with column 6
// for row 6. Every nucleus column is examined: column 5 reaches no open
// row and is turned down, so the nucleus ends empty.
TYPED_TEST(RefactorCopies, NucleusCoversRowsOfLowPriority) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    RefacModel b;
    b.m = 10;
    for (int i = 0; i < 5; ++i) b.cols.push_back({{i, 2.0}});
    for (int i = 5; i < 10; ++i) b.cols.push_back({{i, 1.0 + i}, {i - 5, 0.5}});
    b.cols.push_back({{6, 3.0}});
    b.sense = {'E', 'E', 'E', 'E', 'E', 'L', 'G', 'E', 'L', 'E'};
    std::vector<double> rprio(10, 1.0);
    rprio[5] = 2.0;
    RefacProblem pb(this->env_, b);
    this->make_copy(pb);
    std::vector<int> nuc = {5, 6, 7, 8, 9, 10};
    ASSERT_EQ(refactor_with_nucleus(this->env_, pb, {0, 1, 2, 3, 4}, &nuc, rprio, 0), 0);
    const auto head = pb.head();
    const lp_data* d = pb.d();
    const std::set<int> h(head.begin(), head.end());
    EXPECT_EQ(h.count(5), 0u) << "row 5 keeps its slack";
    for (int j : {7, 8, 9}) EXPECT_EQ(h.count(j), 1u) << j;
    EXPECT_EQ(h.count(6) + h.count(10), 1u);
    EXPECT_EQ(d->ncols_cur, d->ncols_slk) << "no unit column appended";
    EXPECT_TRUE(nuc.empty());
    EXPECT_EQ(dense_rank(pb, head, 10), 10);
    expect_head_solves<V, P>(pb, 3);

    // Without the nucleus the same rows are completed by logical columns.
    RefacProblem plain(this->env_, b);
    this->make_copy(plain);
    std::vector<int> none;
    ASSERT_EQ(refactor_with_nucleus(this->env_, plain, {0, 1, 2, 3, 4}, &none, rprio, 0), 0);
    EXPECT_EQ(plain.d()->ncols_cur, plain.d()->ncols_slk + 2);  // rows 7 and 9
}

// Equal Markowitz merit: without priorities the larger entry wins, with
// them the larger column priority. The columns form a sparse cycle (too
// sparse for the dense kernel); column 8 is half of column 0, so the
// choice between the two decides which one is basic.
TYPED_TEST(RefactorCopies, ColumnPriorityBreaksMeritTies) {
    const int m = 8;
    RefacModel b;
    b.m = m;
    for (int k = 0; k < m; ++k) b.cols.push_back({{k, 2.0}, {(k + 1) % m, 1.0}});
    b.cols.push_back({{0, 1.0}, {1, 0.5}});
    b.sense.assign(m, 'E');
    for (double prio8 : {1.0, 5.0}) {
        SCOPED_TRACE(prio8);
        RefacProblem pb(this->env_, b);
        this->make_copy(pb);
        std::vector<int> cand(m + 2, -9);
        for (int j = 0; j <= m; ++j) cand[j] = j;
        std::int32_t n = m + 1, nn = 0, piv = 0;
        std::vector<double> rprio(m, 0.0), cprio(pb.d()->ncols_slk + m + 1, 1.0);
        cprio[8] = prio8;
        double u = 0.01;
        ASSERT_EQ(lu_refactor(this->env_, pb.lp(), &n, cand.data(), &nn, nullptr, 1.5, 1e-11, 0.0, 0, nullptr,
                              nullptr, &piv, rprio.data(), cprio.data(), &u, 0, nullptr, 0),
                  0);
        const auto head = pb.head();
        const std::set<int> h(head.begin(), head.end());
        EXPECT_EQ(h.count(8), prio8 > 1.0 ? 1u : 0u);
        EXPECT_EQ(h.count(0), prio8 > 1.0 ? 0u : 1u);
    }
}

// In the kernel mode an empty nucleus lets short structural columns with an
// entry in an uncovered row of low priority in; long ones and entries of
// magnitude 0.01 or less do not qualify.
TYPED_TEST(RefactorCopies, KernelModeTakesShortStructuralColumns) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    const int m = 30;
    RefacModel b;
    b.m = m;
    for (int i = 0; i < 27; ++i) b.cols.push_back({{i, 1.0}});
    b.cols.push_back({{27, 1.0}, {0, 1.0}});                          // 27: short, taken
    b.cols.push_back({{28, 0.01}});                                   // 28: entry too small
    b.cols.push_back({{29, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}});      // 29: too long (4 >= 3)
    b.sense.assign(m, 'E');
    std::vector<double> rprio(m, 0.0);
    std::vector<int> cand;
    for (int j = 0; j < 27; ++j) cand.push_back(j);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        RefacProblem pb(this->env_, b);
        this->make_copy(pb);
        std::vector<int> nuc;
        ASSERT_EQ(refactor_with_nucleus(this->env_, pb, cand, &nuc, rprio, mode), 0);
        const auto head = pb.head();
        const std::set<int> h(head.begin(), head.end());
        EXPECT_EQ(h.count(27), mode == 1 ? 1u : 0u);
        EXPECT_EQ(h.count(28) + h.count(29), 0u);
        EXPECT_EQ(pb.d()->ncols_cur, pb.d()->ncols_slk + (mode == 1 ? 2 : 3));
        expect_head_solves<V, P>(pb, 4);
    }
}

TYPED_TEST(RefactorCopies, AllocationFailureLeavesListsAndHead) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    Planted p = planted(40, 30, 20, 9);
    int failures = 0;
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 400) << "the refactorization never ran clean";
        RefacProblem pb(this->env_, p.model);
        this->make_copy(pb);
        const auto head0 = pb.head();
        std::vector<int> out;
        mem_allocator_take_failures(env_allocator(this->env_));
        mem_fault_inject_after(n);
        const int rc = pb.refactor(p.cand, 0, &out);
        mem_fault_inject_after(0);
        const bool fired = mem_allocator_take_failures(env_allocator(this->env_)) != 0;
        if (!fired) {
            ASSERT_EQ(rc, 0);
            expect_completed<V, P>(pb, p.cand, 1);
            break;
        }
        ++failures;
        ASSERT_TRUE(rc == 0 || rc == 1001) << "allocation " << n << " gave " << rc;
        if (rc == 1001) {
            EXPECT_EQ(out, p.cand) << "allocation " << n;
            EXPECT_EQ(pb.head(), head0) << "allocation " << n;
            ASSERT_EQ(pb.refactor(p.cand), 0) << "allocation " << n;
        }
        expect_completed<V, P>(pb, p.cand, 1);
    }
    EXPECT_GT(failures, 3);
}

// The same with the pool feeding the elimination: every allocation of the
// insertion fails once in turn; the call gives 1001 with the caller's list,
// pool and head as they were, or completes.
TYPED_TEST(RefactorCopies, AllocationFailureWhileInsertingPoolColumns) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    Planted p = planted(30, 30, 0, 43);
    int failures = 0;
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 400) << "the refactorization never ran clean";
        RefacProblem pb(this->env_, p.model);
        this->make_copy(pb);
        const auto head0 = pb.head();
        std::vector<int> cand = {0, 1, 2, 3, 4}, pool;
        for (int j = 5; j < 30; ++j) pool.push_back(j);
        const std::vector<int> pool0 = pool;
        cand.resize(31, -9);
        const std::vector<int> cand0 = cand;
        std::int32_t nc = 5, nn = 0, piv = 0;
        std::vector<double> rprio(30, 1.0), cprio(pb.d()->ncols_slk + 31, 1.0);
        double u = 0.01;
        mem_allocator_take_failures(env_allocator(this->env_));
        mem_fault_inject_after(n);
        const int rc = lu_refactor(this->env_, pb.lp(), &nc, cand.data(), &nn, nullptr, 1.5, 1e-11, 0.0,
                                   static_cast<std::int32_t>(pool.size()), pool.data(), nullptr, &piv, rprio.data(),
                                   cprio.data(), &u, 0, nullptr, 0);
        mem_fault_inject_after(0);
        const bool fired = mem_allocator_take_failures(env_allocator(this->env_)) != 0;
        EXPECT_EQ(pool, pool0) << "allocation " << n;
        if (!fired) {
            ASSERT_EQ(rc, 0);
            expect_head_solves<V, P>(pb, 5);
            break;
        }
        ++failures;
        ASSERT_TRUE(rc == 0 || rc == 1001) << "allocation " << n << " gave " << rc;
        if (rc == 1001) {
            EXPECT_EQ(nc, 5) << "allocation " << n;
            EXPECT_EQ(cand, cand0) << "allocation " << n;
            EXPECT_EQ(pb.head(), head0) << "allocation " << n;
        } else {
            expect_head_solves<V, P>(pb, 5);
        }
    }
    EXPECT_GT(failures, 3);
}

TEST(Refactor, SameHeadInAllFourCopies) {
    int status = -1;
    zlmenv* env = env_open(&status);
    ASSERT_EQ(status, 0);
    for (unsigned seed : {11u, 12u, 13u}) {
        Planted p = planted(60, 45, 40, seed);
        std::vector<std::vector<int>> heads;
        std::vector<std::uint64_t> ticks;
        auto run = [&](auto create) {
            RefacProblem pb(env, p.model);
            ASSERT_EQ(create(env, pb.lp()), 0);
            const std::uint64_t before = clk_count(clk_current(env));
            ASSERT_EQ(pb.refactor(p.cand), 0);
            ticks.push_back(clk_count(clk_current(env)) - before);
            heads.push_back(pb.head());
        };
        run([](zlmenv* e, zlmlp* lp) { return lu_create(e, lp); });
        run([](zlmenv* e, zlmlp* lp) { return lu_create(e, lp); });
        // The same call charges the same work again.
        EXPECT_EQ(ticks[1], ticks[0]);
        EXPECT_EQ(heads[1], heads[0]);
        heads.pop_back();
        ticks.pop_back();
        run([](zlmenv* e, zlmlp* lp) { return lu_create_d32(e, lp); });
        run([](zlmenv* e, zlmlp* lp) { return lu_create_x64(e, lp); });
        run([](zlmenv* e, zlmlp* lp) { return lu_create_x32(e, lp); });
        ASSERT_EQ(heads.size(), 4u);
        // Double and extended arithmetic agree on the chosen columns; the
        // 32-bit copies agree with their 64-bit partners bit for bit.
        auto structural = [&](const std::vector<int>& h) {
            std::vector<int> out;
            for (int j : h)
                if (j < static_cast<int>(p.model.cols.size())) out.push_back(j);
            return out;
        };
        EXPECT_EQ(heads[1], heads[0]) << "seed " << seed;
        EXPECT_EQ(heads[3], heads[2]) << "seed " << seed;
        EXPECT_EQ(ticks[1], ticks[0]) << "seed " << seed;
        EXPECT_EQ(ticks[3], ticks[2]) << "seed " << seed;
        EXPECT_EQ(structural(heads[2]), structural(heads[0])) << "seed " << seed;
    }
    env_close(&env);
}

TEST(Refactor, PositionOverflowRerunsIn64Bit) {
    int status = -1;
    zlmenv* env = env_open(&status);
    ASSERT_EQ(status, 0);
    Planted p = planted(40, 35, 20, 21);
    for (bool extended : {false, true}) {
        RefacProblem pb(env, p.model);
        ASSERT_EQ(extended ? lu_create_x32(env, pb.lp()) : lu_create_d32(env, pb.lp()), 0);
        lu_test_pos32_limit = 60;
        const int rc = pb.refactor(p.cand);
        lu_test_pos32_limit = 0;
        ASSERT_EQ(rc, 0);
        ASSERT_FALSE(pb.lp()->factor->is_pos32);
        EXPECT_EQ(pb.lp()->factor->is_extended != 0, extended);
        if (extended) expect_completed<long double, std::int64_t>(pb, p.cand, 2);
        else expect_completed<double, std::int64_t>(pb, p.cand, 2);
    }
    env_close(&env);
}

}  // namespace
}  // namespace zelmo::test
