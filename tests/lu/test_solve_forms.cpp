// Every FTRAN and BTRAN form of every copy against a dense long double
// application of the same factor, over factors with and without etas,
// leading empty columns and dense mode, and right-hand sides that cross the
// hypersparse thresholds. After each call the scratch vectors, marks and
// heap must be clean again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "runtime/detclock.hpp"
#include "test_solve_fixture.hpp"

namespace zelmo::test {
namespace {

using LD = long double;

template <class T>
class SolveForms : public ::testing::Test {};

using Copies = ::testing::Types<std::pair<double, std::int64_t>, std::pair<double, std::int32_t>,
                                std::pair<long double, std::int64_t>,
                                std::pair<long double, std::int32_t>>;
TYPED_TEST_SUITE(SolveForms, Copies);

const HandShape kShapes[] = {
    // m, L density, U density, tri1, u_skip, etas, dense_mode, seed
    {1, 0.0, 0.0, 0, 0, 0, 0, 1},
    {7, 0.3, 0.3, 2, 1, 0, 0, 2},
    {60, 0.05, 0.05, 0, 0, 3, 0, 3},
    {400, 0.004, 0.004, 30, 20, 0, 0, 4},
    {400, 0.004, 0.004, 30, 20, 3, 0, 5},
    {400, 0.004, 0.006, 5, 0, 40, 0, 6},
    {400, 0.004, 0.004, 30, 20, 40, 1, 7},
    {300, 0.03, 0.03, 10, 10, 5, 0, 8},
    // Most positions under the first triangle: the transposed L stage's
    // sweep after a handover reaches few of them (listed and sorted) or
    // many (scanned), with and without etas.
    {600, 0.01, 0.004, 300, 20, 0, 0, 9},
    {600, 0.01, 0.004, 300, 20, 30, 0, 10},
    {800, 0.004, 0.002, 500, 0, 0, 0, 11},
    {800, 0.03, 0.002, 500, 0, 0, 0, 12},
};

// Right-hand side with n entries at random rows (values in [-1, 1]).
std::vector<double> make_rhs(int m, int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<double> a(m, 0.0);
    std::vector<int> idx(m);
    std::iota(idx.begin(), idx.end(), 0);
    std::shuffle(idx.begin(), idx.end(), rng);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    for (int i = 0; i < n && i < m; ++i) a[idx[i]] = uni(rng) + (uni(rng) < 0 ? -0.1 : 0.1);
    return a;
}

struct Packed {
    std::vector<std::int32_t> ind;
    std::vector<double> val;
    spx_svec v{};
    explicit Packed(int m) : ind(std::max(m, 1)), val(std::max(m, 1)) {
        v.ind = ind.data();
        v.val = val.data();
    }
    void load(const std::vector<double>& a) {
        v.count = 0;
        for (int i = 0; i < static_cast<int>(a.size()); ++i)
            if (a[i] != 0.0) {
                ind[v.count] = i;
                val[v.count++] = a[i];
            }
    }
    std::vector<double> dense(int m) const {
        std::vector<double> d(m, 0.0);
        for (int i = 0; i < v.count; ++i) d[ind[i]] += val[i];
        return d;
    }
};

struct Hybrid {
    std::vector<std::int32_t> ind;
    std::vector<double> val;
    spx_hvec v{};
    explicit Hybrid(int m) : ind(std::max(m, 1)), val(std::max(m, 1), 0.0) {
        v.dim = m;
        v.count = -1;  // dense form: the first clear zeroes everything
        v.ind = ind.data();
        v.val = val.data();
    }
};

::testing::AssertionResult near(const std::vector<double>& got, const std::vector<LD>& ref,
                                double tol) {
    LD scale = 1;
    for (LD r : ref) scale = std::max(scale, std::fabs(r));
    for (std::size_t i = 0; i < ref.size(); ++i)
        if (std::fabs(static_cast<LD>(got[i]) - ref[i]) > tol * scale)
            return ::testing::AssertionFailure()
                   << "entry " << i << ": " << got[i] << " vs " << static_cast<double>(ref[i]);
    return ::testing::AssertionSuccess();
}

// A hybrid result lists each nonzero once and nothing else.
::testing::AssertionResult well_listed(const spx_hvec& h, int m) {
    std::vector<int> seen(m, 0);
    for (int i = 0; i < h.count; ++i) {
        if (h.ind[i] < 0 || h.ind[i] >= m) return ::testing::AssertionFailure() << "bad index";
        if (seen[h.ind[i]]++) return ::testing::AssertionFailure() << "listed twice: " << h.ind[i];
    }
    for (int j = 0; j < m; ++j)
        if (!seen[j] && h.val[j] != 0.0) return ::testing::AssertionFailure() << "unlisted value at " << j;
    return ::testing::AssertionSuccess();
}

template <class V, class P>
void check_all_forms(const HandShape& shape) {
    HandFactor<V, P> h(shape);
    LuFactor<V, P>& f = h.f;
    const int m = shape.m;
    const double tol = 1e-10;
    detclock* clk = clk_dummy_counter();
    const int counts[] = {1, std::max(1, m * 3 / 100), m / 5, m};
    unsigned seed = shape.seed * 100;
    for (int n : counts) {
        SCOPED_TRACE("m=" + std::to_string(m) + " nnz=" + std::to_string(n));
        const std::vector<double> a = make_rhs(m, n, ++seed);
        const std::vector<LD> x_ref = h.ftran_ref(a);
        // Dense FTRAN, separate arrays and in place.
        std::vector<double> x(m, 0.0);
        lu_ftran(f, x.data(), a.data(), clk);
        EXPECT_TRUE(near(x, x_ref, tol));
        std::vector<double> xi = a;
        lu_ftran(f, xi.data(), xi.data(), clk);
        EXPECT_EQ(0, std::memcmp(x.data(), xi.data(), sizeof(double) * m));
        EXPECT_TRUE(h.clean());

        Packed col(m);
        col.load(a);
        // The packed dense form: the dense solve's bits (zero signs too)
        // and its charge on separate arrays, over a result array of
        // leftovers, also when a tiny entry has to drop in the L stage or
        // sits at a leading position (one the L stage never reaches, taken
        // straight from the list); asked for a spike, the spike lu_load_column keeps, entry for
        // entry and in its order.
        for (const int tiny : {0, 1, 2}) {
            std::vector<double> at = a;
            if (tiny == 1) at[f.lpos_row[std::min(f.tri1_count, m - 1)]] = 1e-19;
            if (tiny == 2) at[f.lpos_row[0]] = 1e-19;
            Packed pk(m);
            pk.load(at);
            lu_load_column(f, &pk.v, 3, clk);
            const std::vector<std::int32_t> load_ind(f.spike.ind, f.spike.ind + f.spike.count);
            const std::vector<V> load_val(f.spike.val, f.spike.val + f.spike.count);
            for (const std::int32_t spike_col : {-1, 5}) {
                SCOPED_TRACE("tiny " + std::to_string(tiny) + " spike " + std::to_string(spike_col));
                f.spike.count = 0;
                f.spike_col = -1;
                detclock dense_clk{{0}, 0}, packed_clk{{0}, 0};
                std::vector<double> xd(m, 0.0), xp(m, 7.5);
                lu_ftran(f, xd.data(), at.data(), &dense_clk);
                lu_ftran_dense_packed(f, &pk.v, xp.data(), &packed_clk, spike_col);
                EXPECT_EQ(0, std::memcmp(xd.data(), xp.data(), sizeof(double) * m));
                EXPECT_EQ(clk_count(&dense_clk), clk_count(&packed_clk));
                EXPECT_TRUE(h.clean());
                if (spike_col < 0) {
                    EXPECT_EQ(0, f.spike.count);
                    continue;
                }
                EXPECT_EQ(spike_col, f.spike_col);
                EXPECT_EQ(load_ind, std::vector<std::int32_t>(f.spike.ind, f.spike.ind + f.spike.count));
                EXPECT_EQ(load_val, std::vector<V>(f.spike.val, f.spike.val + f.spike.count));
            }
        }
        Hybrid r1(m), r2(m), r3(m);
        lu_ftran_sparse(f, &r1.v, &col.v, clk);
        EXPECT_TRUE(near(r1.val, x_ref, tol));
        EXPECT_TRUE(well_listed(r1.v, m));
        EXPECT_EQ(0, f.spike.count);
        EXPECT_TRUE(h.clean());

        const std::int32_t cnt = lu_ftran_packed(f, &r2.v, &col.v, -1, clk);
        EXPECT_EQ(cnt, r2.v.count);
        EXPECT_EQ(0, std::memcmp(r1.val.data(), r2.val.data(), sizeof(double) * m));
        EXPECT_TRUE(h.clean());
        // The kept spike is the column after L and the etas.
        const std::vector<LD> s_ref = h.spike_ref(a);
        std::vector<double> spike(m, 0.0);
        std::vector<V> spike_vals(f.spike.val, f.spike.val + f.spike.count);
        std::vector<std::int32_t> spike_ind(f.spike.ind, f.spike.ind + f.spike.count);
        for (int q = 0; q < f.spike.count; ++q) spike[spike_ind[q]] = static_cast<double>(spike_vals[q]);
        EXPECT_TRUE(near(spike, s_ref, tol));

        std::int64_t work = -5;
        lu_ftran_counted(f, &r3.v, &col.v, &work, -1, clk);
        EXPECT_EQ(0, std::memcmp(r2.val.data(), r3.val.data(), sizeof(double) * m));
        EXPECT_EQ(r2.v.count, r3.v.count);
        EXPECT_GE(work, 0);
        if (n == m && m >= 60) { EXPECT_GT(work, 0); }
        EXPECT_TRUE(h.clean());

        f.spike.count = 0;
        lu_load_column(f, &col.v, -1, clk);
        ASSERT_EQ(static_cast<int>(spike_ind.size()), f.spike.count);
        for (int q = 0; q < f.spike.count; ++q) {
            EXPECT_EQ(spike_ind[q], f.spike.ind[q]);
            EXPECT_EQ(spike_vals[q], f.spike.val[q]);
        }
        EXPECT_TRUE(h.clean());

        // Paired BTRAN of a basis row with the column-indexed second vector a.
        {
            const int r = (n * 7) % m;
            std::vector<double> e(m, 0.0);
            e[r] = 1.0;
            const std::vector<LD> row_ref = h.btran_ref(e);
            const std::vector<LD> sec_ref = h.btran_ref(a);
            Hybrid sec(m);
            sec.v.count = 0;
            for (int j = 0; j < m; ++j)
                if (a[j] != 0.0) {
                    sec.val[j] = a[j];
                    sec.ind[sec.v.count++] = j;
                }
            Packed p1(m), k1(m);
            std::vector<double> p2(m, 9.0), k2(m, 9.0);
            lu_btran_pair_row(f, &p1.v, r, p2.data(), &sec.v, clk);
            EXPECT_TRUE(near(p1.dense(m), row_ref, tol));
            EXPECT_TRUE(near(p2, sec_ref, LuTraits<V, P>::kExtended ? 1e-9 : 1e-5));
            EXPECT_TRUE(h.clean());
            std::int64_t wr = -1, ws = -1;
            lu_btran_pair_row_counted(f, &k1.v, r, k2.data(), &sec.v, &wr, &ws, clk);
            ASSERT_EQ(p1.v.count, k1.v.count);
            EXPECT_EQ(0, std::memcmp(p1.ind.data(), k1.ind.data(), sizeof(std::int32_t) * p1.v.count));
            EXPECT_EQ(0, std::memcmp(p1.val.data(), k1.val.data(), sizeof(double) * p1.v.count));
            EXPECT_EQ(0, std::memcmp(p2.data(), k2.data(), sizeof(double) * m));
            EXPECT_GE(wr, 0);
            EXPECT_GE(ws, 0);
            EXPECT_TRUE(h.clean());
        }

        // Paired FTRAN: main = a, companion = b; the companion is delivered
        // only where the main result is nonzero.
        {
            const std::vector<double> b = make_rhs(m, std::max(1, n / 2), seed + 7777);
            const std::vector<LD> b_ref = h.ftran_ref(b);
            Packed cb(m);
            cb.load(b);
            Hybrid p2(m), q2(m), d2(m), k2(m);
            std::vector<double> p1(m, 0.0), q1(m, 0.0), d1(m, 0.0), k1(m, 0.0);
            auto expect_pair = [&](const Hybrid& r2, const std::vector<double>& r1, const char* what) {
                SCOPED_TRACE(what);
                EXPECT_TRUE(well_listed(r2.v, m));
                EXPECT_TRUE(near(r2.val, x_ref, tol));
                std::vector<LD> masked(m, 0);
                std::vector<double> listed(m, 0.0);
                for (int q = 0; q < r2.v.count; ++q) {
                    masked[r2.ind[q]] = b_ref[r2.ind[q]];
                    listed[r2.ind[q]] = 1.0;
                }
                for (int j = 0; j < m; ++j)
                    if (listed[j] == 0.0) { EXPECT_EQ(0.0, r1[j]) << "companion outside the main result"; }
                // Companion values under 1e-7 (1e-12 extended) may be left
                // behind where the main vector vanished.
                EXPECT_TRUE(near(r1, masked, LuTraits<V, P>::kExtended ? 1e-9 : 1e-5));
                std::vector<double> sp(m, 0.0);
                for (int q = 0; q < f.spike.count; ++q) sp[f.spike.ind[q]] = static_cast<double>(f.spike.val[q]);
                EXPECT_TRUE(near(sp, s_ref, tol));
                EXPECT_TRUE(h.clean());
            };
            lu_ftran_pair(f, &p2.v, &col.v, p1.data(), &cb.v, -1, clk);
            expect_pair(p2, p1, "pair");
            std::int64_t both = 0, first = 0;
            lu_ftran_pair_counted(f, &k2.v, &col.v, k1.data(), &cb.v, &both, &first, -1, clk);
            expect_pair(k2, k1, "pair counted");
            EXPECT_EQ(p2.v.count, k2.v.count);
            EXPECT_EQ(0, std::memcmp(p2.val.data(), k2.val.data(), sizeof(double) * m));
            EXPECT_EQ(0, std::memcmp(p1.data(), k1.data(), sizeof(double) * m));
            EXPECT_GE(both, 0);
            EXPECT_GE(first, 0);
            lu_ftran_pair_dense(f, d1.data(), b.data(), &d2.v, &col.v, -1, clk);
            expect_pair(d2, d1, "pair dense");
            std::vector<double> inplace = b;
            lu_ftran_pair_packed(f, inplace.data(), inplace.data(), &q2.v, &col.v, -1, clk);
            expect_pair(q2, inplace, "pair packed in place");
        }

        // BTRAN of the same pattern read by basis column.
        const std::vector<LD> y_ref = h.btran_ref(a);
        std::vector<double> y(m, 0.0);
        lu_btran(f, y.data(), a.data(), clk);
        EXPECT_TRUE(near(y, y_ref, tol));
        EXPECT_TRUE(h.clean());
        Packed in(m), out(m);
        in.load(a);
        lu_btran_sparse(f, &out.v, &in.v, clk);
        EXPECT_TRUE(near(out.dense(m), y_ref, tol));
        EXPECT_TRUE(h.clean());
        // The same record as input and result.
        lu_btran_sparse(f, &in.v, &in.v, clk);
        EXPECT_EQ(out.v.count, in.v.count);
        EXPECT_TRUE(near(in.dense(m), y_ref, tol));
        EXPECT_TRUE(h.clean());
    }

    // Unit rows: the unit sparse form, the row through the cached U stage
    // and its counted twin, the U stage alone.
    for (int i : {0, m / 2, m - 1}) {
        SCOPED_TRACE("unit column " + std::to_string(i));
        std::vector<double> e(m, 0.0);
        e[i] = 1.0;
        const std::vector<LD> row_ref = h.btran_ref(e);
        Packed r(m), rr(m), rc(m);
        lu_btran_unit_sparse(f, &r.v, i, clk);
        EXPECT_TRUE(near(r.dense(m), row_ref, tol));
        EXPECT_TRUE(h.clean());
        f.unit_row_col = -1;
        lu_btran_row(f, &rr.v, i, clk);
        EXPECT_TRUE(near(rr.dense(m), row_ref, tol));
        EXPECT_EQ(i, f.unit_row_col);
        EXPECT_TRUE(h.clean());
        std::int64_t work = 0;
        f.unit_row_col = -1;
        lu_btran_row_counted(f, &rc.v, i, &work, clk);
        ASSERT_EQ(rr.v.count, rc.v.count);
        EXPECT_EQ(0, std::memcmp(rr.ind.data(), rc.ind.data(), sizeof(std::int32_t) * rr.v.count));
        EXPECT_EQ(0, std::memcmp(rr.val.data(), rc.val.data(), sizeof(double) * rr.v.count));
        EXPECT_TRUE(h.clean());
        // A second counted call is served from the cache: no U work added.
        std::int64_t work2 = 0;
        lu_btran_row_counted(f, &rc.v, i, &work2, clk);
        EXPECT_LE(work2, work);

        f.unit_row_col = -1;
        lu_btran_unit(f, i, clk);
        EXPECT_EQ(i, f.unit_row_col);
        const std::vector<LD> u_ref = h.unit_row_ref(i);
        std::vector<double> u(m, 0.0);
        for (int q = 0; q < f.unit_row.count; ++q) u[f.unit_row.ind[q]] = static_cast<double>(f.unit_row.val[q]);
        EXPECT_TRUE(near(u, u_ref, tol));
        EXPECT_TRUE(h.clean());
    }

    // The row of the last pivot added to a dense vector.
    {
        std::vector<double> y(m, 0.5);
        const int r = m / 3;
        const double t = 1.75;
        lu_btran_add_last_row(f, y.data(), r, clk, t);
        std::vector<LD> expect(m, 0.5);
        if (f.update_count > 0) {
            std::vector<LD> w(m, 0);
            const int last = static_cast<int>(h.etas.size()) - 1;
            for (auto& [j, v] : h.etas[last]) w[j] += t * v;
            const std::vector<LD> add = h.btran_lower_ref(w, last);
            for (int i = 0; i < m; ++i) expect[i] += add[i];
            EXPECT_EQ(static_cast<int>(h.etas.size()), f.eta.count);
        } else {
            std::vector<double> e(m, 0.0);
            e[r] = 1.0;
            const std::vector<LD> add = h.btran_ref(e);
            for (int i = 0; i < m; ++i) expect[i] += add[i];
            EXPECT_EQ(-1, f.unit_row_col);
        }
        EXPECT_TRUE(near(y, expect, tol));
        EXPECT_TRUE(h.clean());
    }
}

TYPED_TEST(SolveForms, AgreeWithDenseReference) {
    using V = typename TypeParam::first_type;
    using P = typename TypeParam::second_type;
    for (const HandShape& s : kShapes) {
        SCOPED_TRACE("shape seed " + std::to_string(s.seed));
        check_all_forms<V, P>(s);
    }
}

}  // namespace
}  // namespace zelmo::test
