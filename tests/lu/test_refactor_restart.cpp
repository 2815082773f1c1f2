// The restart request of the refactorization route: a reserve choice too
// large to enter the elimination in place stops the kernel with the choice
// appended to its candidate list, and the driver calls it again on the
// enlarged list, at most six times in a row.
#include "test_refactor_fixture.hpp"

namespace zelmo::test {
namespace {

template <class T>
class RefactorRestart : public LuCopiesTest<T> {};
TYPED_TEST_SUITE(RefactorRestart, Copies);

// m columns of full rank: each owns a row with a dominant entry and has a
// few small entries elsewhere; all rows 'E', so every logical column of the
// completion would be a unit column.
RefacModel spread_model(int m, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<int> own(m);
    for (int i = 0; i < m; ++i) own[i] = i;
    std::shuffle(own.begin(), own.end(), rng);
    RefacModel b;
    b.m = m;
    b.sense.assign(m, 'E');
    for (int j = 0; j < m; ++j) {
        std::set<int> rows = {own[j]};
        std::vector<std::pair<int, double>> col = {{own[j], 4.0 + uni(rng)}};
        for (int t = 0; t < 3; ++t) {
            const int r = static_cast<int>(rng() % m);
            if (rows.insert(r).second) col.push_back({r, 0.5 * uni(rng)});
        }
        std::sort(col.begin(), col.end());
        b.cols.push_back(col);
    }
    return b;
}

constexpr int kRows = 300;
constexpr int kFirst = 8;

struct Lists {
    std::vector<int> cand, pool;
};

Lists first_and_pool(int room) {
    Lists l;
    for (int j = 0; j < kFirst; ++j) l.cand.push_back(j);
    l.cand.resize(room, -9);
    for (int j = kFirst; j < kRows; ++j) l.pool.push_back(j);
    return l;
}

// One kernel call with the request: it stops before any factor is made,
// with the reserve choice behind the candidates and gone from the pool, so
// that candidates and pool still hold every column once. The same call
// without the request takes the choice in place and factors the basis.
TYPED_TEST(RefactorRestart, KernelStopsWithTheChoiceAppended) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    const RefacModel b = spread_model(kRows, 5);
    const int room = kRows * 3 / 2;
    for (bool request : {true, false}) {
        SCOPED_TRACE(request);
        RefacProblem pb(this->env_, b);
        ASSERT_EQ((lu_create<V, P>(this->env_, pb.lp())), 0);
        Lists l = first_and_pool(room);
        std::int32_t n = kFirst, np = static_cast<std::int32_t>(l.pool.size()), piv = 0, flag = -5;
        std::vector<double> rprio(kRows, 1.0), cprio(pb.d()->ncols_slk + kRows + 1, 1.0);
        lu_kernel_ext ext;
        ext.row_prio = rprio.data();
        ext.col_prio = cprio.data();
        ext.priority = 1.5;
        ext.restart = request ? &flag : nullptr;
        const std::int64_t runs0 = lu_fresh_runs.load();
        // The spread of the pivots is handed back instead of judged: the
        // columns entering in place meet pivots chosen without them, and
        // the growth that may bring is the driver's affair (it raises the
        // threshold and calls again).
        double spread = 0.0;
        ASSERT_EQ((lu_markowitz_kernel<V, P>(this->env_, pb.lp(), &n, l.cand.data(), room, &np, l.pool.data(), 0.01,
                                            1e-11, 1e60, &piv, nullptr, nullptr, &spread, &ext)),
                  0);
        EXPECT_EQ(lu_fresh_runs.load() - runs0, 1);
        if (request) {
            EXPECT_EQ(flag, 1);
            EXPECT_FALSE(pb.lp()->factor->factored);
            EXPECT_GT(n, kFirst);
            EXPECT_LE(n, room);
            EXPECT_EQ(std::vector<int>(l.cand.begin(), l.cand.begin() + kFirst),
                      std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7}));
            std::vector<int> all(l.cand.begin(), l.cand.begin() + n);
            all.insert(all.end(), l.pool.begin(), l.pool.begin() + np);
            std::sort(all.begin(), all.end());
            std::vector<int> expect(kRows);
            for (int j = 0; j < kRows; ++j) expect[j] = j;
            EXPECT_EQ(all, expect);
            EXPECT_EQ(n + np, kRows);
        } else {
            EXPECT_EQ(flag, -5);
            EXPECT_TRUE(pb.lp()->factor->factored);
            EXPECT_EQ(n, kRows);
            const std::vector<int> head(l.cand.begin(), l.cand.begin() + kRows);
            EXPECT_EQ(std::set<int>(head.begin(), head.end()).size(), static_cast<std::size_t>(kRows));
        }
    }
}

// Through the driver: the kernel restarts (at most five times), each call
// is one elimination, the last one completes and factors a basis of the
// full structural rank, the caller's pool is untouched, and every copy
// gives the same head.
TEST(RefactorRestartDriver, RestartsEndInTheSameFullRankHeadInEveryCopy) {
    int status = -1;
    zlmenv* env = env_open(&status);
    ASSERT_EQ(status, 0);
    const RefacModel b = spread_model(kRows, 6);
    std::vector<int> first_head;
    for (int copy = 0; copy < 8; ++copy) {
        SCOPED_TRACE(copy);
        RefacProblem pb(env, b);
        if (copy >= 4) {
            // Tight files: rows and pattern blocks move and grow while the
            // columns enter.
            pb.lp()->data->rfilemul = 1.1;
            pb.lp()->data->cfilemul = 1.1;
        }
        const int rc = copy % 4 == 0   ? lu_create(env, pb.lp())
                       : copy % 4 == 1 ? lu_create_d32(env, pb.lp())
                       : copy % 4 == 2 ? lu_create_x64(env, pb.lp())
                                       : lu_create_x32(env, pb.lp());
        ASSERT_EQ(rc, 0);
        Lists l = first_and_pool(kRows + 1);
        const std::vector<int> pool0 = l.pool;
        std::int32_t n = kFirst, nn = 0, piv = 0;
        std::vector<double> rprio(kRows, 1.0), cprio(pb.d()->ncols_slk + kRows + 1, 1.0);
        double u = 0.01;
        const std::int64_t runs0 = lu_fresh_runs.load(), restarts0 = lu_refactor_restarts.load();
        ASSERT_EQ(lu_refactor(env, pb.lp(), &n, l.cand.data(), &nn, nullptr, 1.5, 1e-11, 0.0,
                              static_cast<std::int32_t>(l.pool.size()), l.pool.data(), nullptr, &piv, rprio.data(),
                              cprio.data(), &u, 0, nullptr, 0),
                  0);
        const std::int64_t restarts = lu_refactor_restarts.load() - restarts0;
        EXPECT_GE(restarts, 1);
        EXPECT_LE(restarts, 5);
        EXPECT_EQ(lu_fresh_runs.load() - runs0, 1 + restarts);
        EXPECT_EQ(n, kRows);
        EXPECT_EQ(l.pool, pool0);
        const auto head = pb.head();
        EXPECT_EQ(std::count_if(head.begin(), head.end(), [](int j) { return j < kRows; }), kRows);
        EXPECT_EQ(pb.d()->ncols_cur, pb.d()->ncols_slk) << "no unit column";
        switch (copy % 4) {
            case 0: expect_head_solves<double, std::int64_t>(pb, 2); break;
            case 1: expect_head_solves<double, std::int32_t>(pb, 2); break;
            case 2: expect_head_solves<long double, std::int64_t>(pb, 2); break;
            default: expect_head_solves<long double, std::int32_t>(pb, 2); break;
        }
        if (copy == 0) first_head = head;
        else EXPECT_EQ(head, first_head);
    }
    env_close(&env);
}

// Every allocation of a run with restarts fails once in turn: the call
// gives 1001 with the caller's list, pool and head as they were, or
// completes with a basis that solves.
TEST(RefactorRestartDriver, AllocationFailureAcrossRestartsKeepsTheCallersLists) {
    int status = -1;
    zlmenv* env = env_open(&status);
    ASSERT_EQ(status, 0);
    const RefacModel b = spread_model(kRows, 7);
    int failures = 0;
    for (long k = 1;; ++k) {
        ASSERT_LT(k, 2000) << "the refactorization never ran clean";
        RefacProblem pb(env, b);
        ASSERT_EQ(lu_create_d32(env, pb.lp()), 0);
        const auto head0 = pb.head();
        Lists l = first_and_pool(kRows + 1);
        const Lists l0 = l;
        std::int32_t n = kFirst, nn = 0, piv = 0;
        std::vector<double> rprio(kRows, 1.0), cprio(pb.d()->ncols_slk + kRows + 1, 1.0);
        // A firmer threshold keeps the growth of every path small enough
        // for the solve check.
        double u = 0.1;
        mem_allocator_take_failures(env_allocator(env));
        mem_fault_inject_after(k);
        const int rc = lu_refactor(env, pb.lp(), &n, l.cand.data(), &nn, nullptr, 1.5, 1e-11, 0.0,
                                   static_cast<std::int32_t>(l.pool.size()), l.pool.data(), nullptr, &piv,
                                   rprio.data(), cprio.data(), &u, 0, nullptr, 0);
        mem_fault_inject_after(0);
        const bool fired = mem_allocator_take_failures(env_allocator(env)) != 0;
        EXPECT_EQ(l.pool, l0.pool) << "allocation " << k;
        if (!fired) {
            ASSERT_EQ(rc, 0);
            expect_head_solves<double, std::int32_t>(pb, 5);
            break;
        }
        ++failures;
        ASSERT_TRUE(rc == 0 || rc == 1001) << "allocation " << k << " gave " << rc;
        if (rc == 1001) {
            EXPECT_EQ(n, kFirst) << "allocation " << k;
            EXPECT_EQ(l.cand, l0.cand) << "allocation " << k;
            EXPECT_EQ(pb.head(), head0) << "allocation " << k;
        } else {
            SCOPED_TRACE(k);
            expect_head_solves<double, std::int32_t>(pb, 5);
        }
    }
    EXPECT_GT(failures, 10);
    env_close(&env);
}

}  // namespace
}  // namespace zelmo::test
