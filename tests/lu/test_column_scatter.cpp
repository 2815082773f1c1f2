// The U stage's packed column scatter gives the plain loop's bits: on its
// own, over every length and remainder and on values where a wrong operand
// order or a lost sign would show (signed zeros, infinities, NaN, subnormals),
// and inside whole dense FTRANs of factors that Forrest–Tomlin
// updates have reordered, against the solve written out plainly.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <numeric>

#include "lu/column_scatter.hpp"
#include "lu_basis_fixture.hpp"

namespace zelmo::test {
namespace {

// The same bits, or both NaN: which of two NaN operands a product passes on
// is the compiler's choice of operand order for the plain loop too.
template <class V>
bool same_bits(V a, V b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    // Only the value bytes: the extended type's padding is not compared.
    constexpr std::size_t n = std::is_same_v<V, long double> ? 10 : sizeof(V);
    return std::memcmp(&a, &b, n) == 0;
}

template <class V>
void expect_scatter_matches_plain_loop() {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> uni(-4.0, 4.0);
    const V specials[] = {V(0), -V(0), std::numeric_limits<V>::infinity(), -std::numeric_limits<V>::infinity(),
                          std::numeric_limits<V>::quiet_NaN(), -std::numeric_limits<V>::quiet_NaN(),
                          std::numeric_limits<V>::denorm_min(), V(1e-300), V(3)};
    const int m = 40;
    for (int len = 0; len <= 13; ++len) {
        for (int trial = 0; trial < 40; ++trial) {
            SCOPED_TRACE(::testing::Message() << "length " << len << " trial " << trial);
            // Distinct indices, as a U column holds them, at an offset into
            // the file so the packed loads start unaligned half the time.
            std::vector<std::int32_t> perm(m), ind(len + 3);
            std::iota(perm.begin(), perm.end(), 0);
            std::shuffle(perm.begin(), perm.end(), rng);
            const int beg = trial % 3;
            std::vector<V> val(len + 3), w(m);
            for (int e = 0; e < len; ++e) {
                ind[beg + e] = perm[e];
                val[beg + e] = trial % 4 == 3 ? specials[rng() % 9] : static_cast<V>(uni(rng));
            }
            for (auto& x : w) x = trial % 5 == 4 ? specials[rng() % 9] : static_cast<V>(uni(rng));
            const V v = trial % 7 == 6 ? specials[rng() % 9] : static_cast<V>(uni(rng));
            std::vector<V> plain = w;
            for (int e = beg; e < beg + len; ++e) plain[ind[e]] -= val[e] * v;
            lu_column_scatter(w.data(), ind.data(), val.data(), beg, beg + len, v);
            for (int i = 0; i < m; ++i) ASSERT_TRUE(same_bits(w[i], plain[i])) << "entry " << i;
        }
    }
}

TEST(ColumnScatter, GivesThePlainLoopsBits) {
    expect_scatter_matches_plain_loop<double>();
    expect_scatter_matches_plain_loop<long double>();
}

// The dense FTRAN as its stages define it, one plain loop each: the L stage
// on the row vector with its drop test, the eta file (its own kernel), then
// U from the last position down, dropping what the drop tolerance drops.
template <class V, class P>
std::vector<double> plain_dense_ftran(LuFactor<V, P>& f, const std::vector<double>& a) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    const int m = f.rows;
    std::vector<double> out = a;
    std::vector<V> w(m);
    for (int k = 0; k < f.tri1_count; ++k) w[k] = f.inv_pivot[k] * static_cast<V>(out[f.lpos_row[k]]);
    for (int k = f.tri1_count; k < m; ++k) {
        const double g = out[f.lpos_row[k]];
        if (std::abs(static_cast<V>(g)) <= kDrop) {
            w[k] = 0;
            continue;
        }
        w[k] = f.inv_pivot[k] * static_cast<V>(g);
        for (std::int64_t e = f.l_start[k]; e < f.l_end[k]; ++e)
            out[f.l_ind[e]] += static_cast<double>(f.l_val[e] * static_cast<V>(g));
    }
    eta_ftran_dense(f.eta, w.data(), clk_dummy_counter());
    for (int p = m - 1; p >= f.u_skip; --p) {
        const int c = f.upos_col[p];
        const V v = w[f.upos_lpos[p]];
        if (std::abs(v) <= kDrop) {
            out[c] = 0.0;
            continue;
        }
        for (std::int64_t e = f.ucol_start[c]; e < f.ucol_end[c]; ++e) w[f.ucol_ind[e]] -= f.ucol_val[e] * v;
        out[c] = static_cast<double>(v);
    }
    for (int p = 0; p < f.u_skip && p < m; ++p) out[f.upos_col[p]] = static_cast<double>(w[f.upos_lpos[p]]);
    return out;
}

template <class T>
class ColumnScatterSolve : public LuCopiesTest<T> {};
TYPED_TEST_SUITE(ColumnScatterSolve, Copies);

TYPED_TEST(ColumnScatterSolve, DenseFtranOfUpdatedFactorsGivesThePlainSolvesBits) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    const struct {
        int m, n;
        double density;
        int pivots;
    } table[] = {{24, 60, 0.35, 40}, {60, 150, 0.12, 90}, {9, 30, 0.6, 20}};
    unsigned seed = 300;
    std::int64_t long_columns = 0;
    for (const auto& t : table) {
        SCOPED_TRACE(t.m);
        LuProblem pb(this->env_, random_pivot_model(t.m, t.n, t.density, ++seed));
        ASSERT_EQ((lu_create<V, P>(this->env_, pb.lp())), 0);
        ASSERT_EQ(pb.factor(), 0);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> uni(-1.0, 1.0);
        std::vector<double> alpha;
        int refused = 0;
        for (int s = 0; s < t.pivots; ++s) {
            ASSERT_EQ((random_pivot<V, P>(this->env_, pb, rng, alpha, &refused)), 0) << "pivot " << s;
            auto& f = static_cast<LuFactor<V, P>&>(*pb.lp()->factor);
            ASSERT_TRUE(f.factored);
            for (int c = 0; c < t.m; ++c) long_columns += f.ucol_end[c] - f.ucol_start[c] >= 4;
            // A full right-hand side, and one with a few entries, whose
            // intermediate values include exact zeros.
            for (int kind = 0; kind < 2; ++kind) {
                std::vector<double> a(t.m, 0.0), x(t.m);
                for (int i = 0; i < t.m; ++i)
                    if (kind == 0 || rng() % 5 == 0) a[i] = uni(rng);
                const std::vector<double> want = plain_dense_ftran(f, a);
                lu_ftran(f, x.data(), a.data(), clk_dummy_counter());
                for (int i = 0; i < t.m; ++i)
                    ASSERT_TRUE(same_bits(x[i], want[i])) << "pivot " << s << " kind " << kind << " entry " << i;
            }
        }
    }
    EXPECT_GT(long_columns, 0);
}

}  // namespace
}  // namespace zelmo::test
