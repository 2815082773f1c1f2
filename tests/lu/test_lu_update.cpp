// Forrest–Tomlin updates in all four copies: random pivot sequences where
// every updated factor keeps its pivot order and solves like a fresh
// factorization of the new basis, the pivot test's refusals, and refused
// updates that refactorize.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "lu_basis_fixture.hpp"

namespace zelmo::test {
namespace {

// A copy of an updated factor gives the same bits in both solves.
template <class V, class P>
void expect_copy_solves_alike(zlmenv* env, LuProblem& pb, const BasisModel& model, unsigned seed) {
    LuProblem copy(env, model);
    ASSERT_EQ(lu_copy_from(env, copy.lp(), pb.lp()->factor), 0);
    auto& f = static_cast<LuFactor<V, P>&>(*pb.lp()->factor);
    auto& g = static_cast<LuFactor<V, P>&>(*copy.lp()->factor);
    const int m = f.rows;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<double> b(m), x(m), xc(m), y(m), yc(m);
    for (auto& v : b) v = uni(rng);
    lu_ftran(f, x.data(), b.data(), clk_dummy_counter());
    lu_ftran(g, xc.data(), b.data(), clk_dummy_counter());
    lu_btran(f, y.data(), b.data(), clk_dummy_counter());
    lu_btran(g, yc.data(), b.data(), clk_dummy_counter());
    for (int i = 0; i < m; ++i) {
        ASSERT_EQ(x[i], xc[i]) << "FTRAN " << i;
        ASSERT_EQ(y[i], yc[i]) << "BTRAN " << i;
    }
}

template <class T>
class LuUpdate : public LuCopiesTest<T> {};
TYPED_TEST_SUITE(LuUpdate, Copies);

// Random pivot runs; the long runs on several hundred rows move pairs
// across many blocks of the order's labels, and blocks fill until the
// labels are spread again; the order's window moves up through its store
// and goes back to the start. After every pivot the order holds; the
// solves are checked every `solve_every` pivots.
TYPED_TEST(LuUpdate, UpdatedFactorsSolveTheNewBasis) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    const struct {
        int m, n;
        double density;
        int pivots, solve_every;
    } table[] = {{30, 60, 0.1, 80, 1}, {60, 120, 0.04, 150, 1}, {12, 40, 0.5, 40, 1},
                 {400, 800, 0.004, 400, 40}, {150, 450, 0.02, 300, 40}};
    unsigned seed = 100;
    int window_up = 0, window_back = 0;
    for (const auto& t : table) {
        SCOPED_TRACE(t.m);
        LuProblem pb(this->env_, random_pivot_model(t.m, t.n, t.density, ++seed));
        ASSERT_EQ((lu_create<V, P>(this->env_, pb.lp())), 0);
        ASSERT_EQ(pb.factor(), 0);
        std::mt19937 rng(seed);
        std::vector<double> alpha;
        int refused = 0, updates = 0, longest = 0;
        for (int s = 0; s < t.pivots; ++s) {
            const int before = pb.lp()->factor->update_count;
            const int shift = static_cast<const LuFactor<V, P>&>(*pb.lp()->factor).upos_shift;
            ASSERT_EQ((random_pivot<V, P>(this->env_, pb, rng, alpha, &refused)), 0) << "pivot " << s;
            ASSERT_TRUE(pb.lp()->factor->factored) << "pivot " << s;
            if (pb.lp()->factor->update_count == before + 1) ++updates;
            const int moved = static_cast<const LuFactor<V, P>&>(*pb.lp()->factor).upos_shift - shift;
            window_up += moved > 0;
            window_back += moved < 0;
            longest = std::max(longest, static_cast<int>(pb.lp()->factor->update_count));
            expect_order_holds<V, P>(pb);
            if (s % t.solve_every == t.solve_every - 1) {
                expect_solves<V, P>(pb, 1000 + s, 1e-7);
                expect_copy_solves_alike<V, P>(this->env_, pb, random_pivot_model(t.m, t.n, t.density, seed), 2000 + s);
            }
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(updates, t.pivots / 2);
        EXPECT_LT(refused, t.pivots / 4);
        if (t.m >= 150) { EXPECT_GT(longest, 60); }
    }
    EXPECT_GT(window_up, 0);
    EXPECT_GT(window_back, 0);
}

TYPED_TEST(LuUpdate, PivotTestRejectsTinyPivotsAndMarksTheFile) {
    LuProblem pb(this->env_, random_pivot_model(10, 20, 0.2, 7));
    ASSERT_EQ((lu_create<typename TestFixture::V, typename TestFixture::P>(this->env_, pb.lp())), 0);
    ASSERT_EQ(pb.factor(), 0);
    auto& f = static_cast<LuFactor<typename TestFixture::V, typename TestFixture::P>&>(*pb.lp()->factor);
    spx_work* sw = pb.lp()->spx_work;
    sw->enter_col = 0;
    sw->leave_pos = 3;
    const struct {
        double pivot;
        std::int32_t status_in;
        int expect;
    } table[] = {{1e-13, 0, kLuRejected}, {-1e-14, 0, kLuRejected}, {1.0, 0, 0}, {1.0, kLuRejected, kLuRejected}};
    for (const auto& t : table) {
        SCOPED_TRACE(t.pivot);
        eta_clear(&f.eta);
        f.unit_row.count = 0;
        f.unit_row_col = -1;
        f.spike.count = 0;
        std::int32_t status = t.status_in;
        EXPECT_EQ(lu_update_pivot(pb.lp(), 0, &status, clk_dummy_counter(), t.pivot), t.expect);
        EXPECT_EQ(f.eta.troubled, t.expect != 0 ? 1 : 0);
        // A refused pivot leaves no solve behind.
        if (t.expect != 0) { EXPECT_EQ(f.spike.count, 0); }
    }
}

TYPED_TEST(LuUpdate, FullEtaFileRefactorizes) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    LuProblem pb(this->env_, random_pivot_model(20, 40, 0.15, 9));
    ASSERT_EQ((lu_create<V, P>(this->env_, pb.lp())), 0);
    ASSERT_EQ(pb.factor(), 0);
    auto& f = static_cast<LuFactor<V, P>&>(*pb.lp()->factor);
    // An interval of 3 updates: the fourth update is refused and the new
    // basis is factored afresh.
    ASSERT_EQ(eta_set_eta_capacity(this->env_, &f.eta, 3, 0), 0);
    std::mt19937 rng(5);
    std::vector<double> alpha;
    int refused = 0;
    for (int s = 0; s < 10; ++s) {
        ASSERT_EQ((random_pivot<V, P>(this->env_, pb, rng, alpha, &refused)), 0);
        EXPECT_LE(pb.lp()->factor->update_count, 3);
        expect_solves<V, P>(pb, 77 + s, 1e-7);
    }
}

// With the automatic interval the cost rule decides: once more than 60
// updates stand and the average solve cost starts to rise, the factor is
// rebuilt before the eta file is full.
TYPED_TEST(LuUpdate, RisingSolveCostRefactorizesEarly) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    LuProblem pb(this->env_, random_pivot_model(30, 90, 0.3, 17));
    ASSERT_EQ((lu_create<V, P>(this->env_, pb.lp())), 0);
    ASSERT_EQ(pb.factor(), 0);
    auto& f = static_cast<LuFactor<V, P>&>(*pb.lp()->factor);
    ASSERT_EQ(eta_set_eta_capacity(this->env_, &f.eta, 1000, 1), 0);
    std::mt19937 rng(3);
    std::vector<double> alpha;
    int refused = 0;
    int early = 0;
    for (int s = 0; s < 400 && early == 0; ++s) {
        const int before = f.update_count;
        const int refused_before = refused;
        ASSERT_EQ((random_pivot<V, P>(this->env_, pb, rng, alpha, &refused)), 0);
        if (refused == refused_before && f.update_count == 0 && before > 0) {
            EXPECT_GT(before, 60);
            EXPECT_LT(before, 1000);
            ++early;
        }
    }
    EXPECT_EQ(1, early);
    expect_solves<V, P>(pb, 5, 1e-7);
}

// Same value bit for bit (the padding of long double aside).
template <class V>
bool same_bits(V a, V b) {
    return (a == b && std::signbit(a) == std::signbit(b)) || (std::isnan(a) && std::isnan(b));
}

// One sparse eta pass, forward (FTRAN) or transposed (BTRAN), on its own
// copy of a vector and its list.
template <class V>
struct EtaPass {
    std::vector<V> v;
    std::vector<std::int32_t> list;
    std::int64_t work = 0;
    std::uint64_t ticks = 0;
    bool indexed = false;  // the pass took the index
};

// A copy of the file record (sharing its arrays) with fresh statistics, so
// the index is tried whenever it is usable.
template <class V, class P>
EtaPass<V> eta_pass(const EtaFile<V, P>& file, bool transposed, std::vector<V> v, std::vector<std::int32_t> list) {
    EtaFile<V, P> e = file;
    e.indexed_cost = 0;
    e.plain_cost = 0;
    e.btran_indexed_cost = 0;
    e.btran_plain_cost = 0;
    const std::size_t m = v.size();
    std::vector<std::int32_t> marks(m, 0);
    for (auto i : list) marks[i] = 1;
    std::int32_t nz = static_cast<std::int32_t>(list.size());
    list.resize(m);
    detclock c{};
    EtaPass<V> r;
    r.work = transposed ? eta_btran_sparse_count(e, v.data(), marks.data(), list.data(), &nz, &c)
                        : eta_ftran_sparse_counted(e, v.data(), marks.data(), list.data(), &nz, &c);
    r.indexed = (transposed ? e.btran_plain_cost : e.plain_cost) > 0;
    list.resize(nz);
    for (std::size_t i = 0; i < m; ++i) EXPECT_EQ(marks[i] != 0, std::count(list.begin(), list.end(), i) == 1);
    r.ticks = clk_count(&c);
    r.v = std::move(v);
    r.list = std::move(list);
    return r;
}

// The passes that visit only the etas the index reaches against the plain
// loops (the same file with its index switched off), in both directions:
// values, list order, work and ticks agree bit for bit on right-hand sides
// from one entry to all of them, listed zeros of both signs included; the
// index is usable, taken, and its worklist left empty.
template <class V, class P>
void expect_index_matches_loop(const EtaFile<V, P>& e, int m, std::mt19937& rng) {
    if (e.count > 0) {
        ASSERT_GE(e.reader_count, e.count) << "index not usable";
        ASSERT_LE(e.reader_count, e.count + 1);
    }
    EtaFile<V, P> plain = e;
    plain.reader_count = -1;
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<int> order(m);
    std::iota(order.begin(), order.end(), 0);
    for (const bool transposed : {false, true}) {
        SCOPED_TRACE(transposed ? "BTRAN" : "FTRAN");
        for (int nnz : {1, 2, 3, 8, m / 10 + 1, m / 2, m}) {
            SCOPED_TRACE(nnz);
            std::shuffle(order.begin(), order.end(), rng);
            std::vector<V> v(m, V(0));
            std::vector<std::int32_t> list(order.begin(), order.begin() + nnz);
            for (int t = 0; t < nnz; ++t) v[list[t]] = t % 7 == 3 ? V(-0.0) : t % 7 == 5 ? V(0) : V(uni(rng));
            const EtaPass<V> a = eta_pass(e, transposed, v, list);
            const EtaPass<V> b = eta_pass(plain, transposed, v, list);
            EXPECT_EQ(a.list, b.list);
            EXPECT_EQ(a.work, b.work);
            EXPECT_EQ(a.ticks, b.ticks);
            EXPECT_FALSE(b.indexed);
            // The forward pass may find no eta to apply from a short list.
            if (transposed && e.count > 0) { EXPECT_TRUE(a.indexed); }
            for (int i = 0; i < m; ++i) ASSERT_TRUE(same_bits(a.v[i], b.v[i])) << "position " << i;
            for (std::int32_t w = 0; w < e.visit_words; ++w) ASSERT_EQ(e.visit[w], 0u) << "word " << w;
        }
    }
}

// Long update runs (short eta intervals that refactorize, the automatic
// one), checked after every few pivots on the file, on it with its last eta
// hidden and again shown, and on a copy of the record.
TYPED_TEST(LuUpdate, IndexedEtaPassMatchesThePlainLoop) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    const struct {
        int m, n;
        double density;
        int pivots, interval, check_every;
    } table[] = {{40, 80, 0.08, 120, 30, 7}, {15, 40, 0.4, 60, 0, 5}, {300, 600, 0.006, 250, 0, 50},
                 {120, 360, 0.03, 200, 70, 23}};
    unsigned seed = 40;
    for (const auto& t : table) {
        SCOPED_TRACE(t.m);
        LuProblem pb(this->env_, random_pivot_model(t.m, t.n, t.density, ++seed));
        ASSERT_EQ((lu_create<V, P>(this->env_, pb.lp())), 0);
        ASSERT_EQ(pb.factor(), 0);
        auto& f = static_cast<LuFactor<V, P>&>(*pb.lp()->factor);
        if (t.interval > 0) {
            ASSERT_EQ(eta_set_eta_capacity(this->env_, &f.eta, t.interval, 0), 0);
        }
        std::mt19937 rng(seed);
        std::vector<double> alpha;
        int refused = 0, longest = 0;
        for (int s = 0; s < t.pivots; ++s) {
            ASSERT_EQ((random_pivot<V, P>(this->env_, pb, rng, alpha, &refused)), 0) << "pivot " << s;
            longest = std::max(longest, static_cast<int>(f.eta.count));
            if (s % t.check_every != t.check_every - 1) continue;
            SCOPED_TRACE(s);
            expect_index_matches_loop(f.eta, t.m, rng);
            if (f.eta.count > 0) {
                eta_hide_last(&f.eta);
                expect_index_matches_loop(f.eta, t.m, rng);
                eta_unhide_last(&f.eta);
                expect_index_matches_loop(f.eta, t.m, rng);
            }
            LuProblem copy(this->env_, random_pivot_model(t.m, t.n, t.density, seed));
            ASSERT_EQ(lu_copy_from(this->env_, copy.lp(), pb.lp()->factor), 0);
            const auto& g = static_cast<const LuFactor<V, P>&>(*copy.lp()->factor);
            ASSERT_EQ(g.eta.count, f.eta.count);
            expect_index_matches_loop(g.eta, t.m, rng);
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(longest, t.interval > 0 ? t.interval / 2 : 40);
    }
}

// Allocation failures inside updates (file growth, refactorizations): every
// pivot either works or reports 1001, after which a new factorization works
// and the factor keeps solving its basis.
TYPED_TEST(LuUpdate, AllocationFailuresDuringUpdates) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    LuProblem pb(this->env_, random_pivot_model(25, 60, 0.2, 13));
    ASSERT_EQ((lu_create<V, P>(this->env_, pb.lp())), 0);
    // Small files so that updates must grow them.
    pb.lp()->data->lu_hint = 1;
    ASSERT_EQ(pb.factor(), 0);
    std::mt19937 rng(8);
    std::vector<double> alpha;
    int rejected = 0, failed = 0;
    for (int s = 0; s < 60; ++s) {
        mem_allocator_take_failures(env_allocator(this->env_));
        mem_fault_inject_after(1 + s % 3);
        const int rc = random_pivot<V, P>(this->env_, pb, rng, alpha, &rejected);
        mem_fault_inject_after(0);
        mem_allocator_take_failures(env_allocator(this->env_));
        ASSERT_TRUE(rc == 0 || rc == 1001) << "pivot " << s << " gave " << rc;
        if (rc != 0 || !pb.lp()->factor->factored) {
            ++failed;
            ASSERT_EQ(pb.factor(), 0) << "pivot " << s;
        }
        expect_solves<V, P>(pb, 300 + s, 1e-7);
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace zelmo::test
