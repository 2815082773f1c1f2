// Tick totals of the FTRAN forms on a small fixed factor, worked out by hand
// from the unit tables of each form. Deterministic time is behaviour: a
// change in how a stage charges shows here even when the values are right.
// The totals do not depend on the widths, so every copy must give the same.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <utility>

#include "runtime/detclock.hpp"
#include "test_solve_fixture.hpp"

namespace zelmo::test {
namespace {

// m = 60, every permutation the identity, unit pivots, no etas, nothing
// skipped; L column 0 holds (row 2, 0.5) and the U column at U position 40
// holds (U position 1, 0.25). So E_L = E_U = 1.
template <class V, class P>
void make_fixed(HandFactor<V, P>& h) {
    const int m = 60;
    const HandShape s{m, 0.0, 0.0, 0, 0, 0, 0, 1};
    h.m = m;
    for (auto* v : {&h.lpos_row, &h.upos_col, &h.upos_lpos, &h.row_lpos, &h.col_upos, &h.lpos_upos}) {
        v->resize(m);
        std::iota(v->begin(), v->end(), 0);
    }
    h.d_pivot.assign(m, 1);
    h.inv_pivot.assign(m, V(1));
    h.lcols.assign(m, {});
    h.ucols.assign(m, {});
    h.lcols[0].push_back({2, 0.5});
    h.ucols[40].push_back({1, 0.25});
    h.etas.clear();
    h.eta_p.clear();
    for (auto* v : {&h.l_val, &h.lrow_val, &h.ucol_val, &h.urow_val, &h.eta_value}) v->clear();
    for (auto* v : {&h.l_ind, &h.lrow_ind, &h.ucol_ind, &h.urow_ind, &h.eta_index}) v->clear();
    h.fill_record(s);
    h.build_reference();
}

struct Clock {
    detclock c{};
    Clock() { c.count.store(0); }
    std::uint64_t take() { return c.count.exchange(0); }
};

struct Col {
    std::int32_t ind[1];
    double val[1] = {1.0};
    spx_svec v{};
    explicit Col(int row) : ind{row} {
        v.count = 1;
        v.ind = ind;
        v.val = val;
    }
};

struct Result {
    std::vector<std::int32_t> ind = std::vector<std::int32_t>(60);
    std::vector<double> val = std::vector<double>(60, 0.0);
    spx_hvec v{};
    Result() {
        v.dim = 60;
        v.count = 0;  // empty already: the clear charges nothing
        v.ind = ind.data();
        v.val = val.data();
    }
};

// Hand totals per column: {sparse, packed, counted, counted work, load-only}.
struct Golden {
    int row;
    std::uint64_t sparse, packed, counted;
    std::int64_t work;
    std::uint64_t load;
};

// Column e_0: the L stage runs by heap (60 > 50), pops 0 and 2; the U stage
// is left to the sweep at once (top 2 ≤ 30·2).
//   kernel units: 6 + (9·2 + 0 + 1) + 1 | 3·2 | 3·3 + 5·2 + 0 + 1 = 26+6+20
//   sparse +4·2 = 60, packed +6·2 = 64;
//   counted: 6 + (4·1 + 14·2) + 1 | 6·2 | 3·2 | 2·3 + 5·2 + 0 + 1 = 74;
//   load-only: 26 + 3·2 + 2·2 = 36.
// Column e_40: one pop in L; top 40 > 30 takes the U heap, which applies
// column 40 and hands over at once (1·20 ≥ 1) to the sweep from 1.
//   kernel: 6 + 10 + 1 | 3 + 12 + 3 | 3·2 + 5 + 0 + 1 = 17+18+12 = 47;
//   sparse +4 = 51, packed +6 = 53; counted: 6 + 14 + 1 | 6 | 3 + 12 + 3 |
//   2·2 + 5 + 0 + 1 = 55; load-only: 17 + 3 + 2 = 22.
constexpr Golden kGolden[] = {
    {0, 60, 64, 74, 5, 36},
    {40, 51, 53, 55, 4, 22},
};

template <class T>
class SolveTicks : public ::testing::Test {};
using Copies = ::testing::Types<std::pair<double, std::int64_t>, std::pair<double, std::int32_t>,
                                std::pair<long double, std::int64_t>,
                                std::pair<long double, std::int32_t>>;
TYPED_TEST_SUITE(SolveTicks, Copies);

TYPED_TEST(SolveTicks, FtranFormsChargeTheirUnitTables) {
    using V = typename TypeParam::first_type;
    using P = typename TypeParam::second_type;
    HandFactor<V, P> h(HandShape{60, 0.0, 0.0, 0, 0, 0, 0, 1});
    make_fixed(h);
    LuFactor<V, P>& f = h.f;
    Clock clk;
    for (const Golden& g : kGolden) {
        SCOPED_TRACE("column e_" + std::to_string(g.row));
        Col col(g.row);
        Result r;
        lu_ftran_sparse(f, &r.v, &col.v, &clk.c);
        EXPECT_EQ(g.sparse, clk.take());
        Result r2;
        lu_ftran_packed(f, &r2.v, &col.v, -1, &clk.c);
        EXPECT_EQ(g.packed, clk.take());
        Result r3;
        std::int64_t work = -1;
        lu_ftran_counted(f, &r3.v, &col.v, &work, -1, &clk.c);
        EXPECT_EQ(g.counted, clk.take());
        EXPECT_EQ(g.work, work);
        f.spike.count = 0;
        lu_load_column(f, &col.v, -1, &clk.c);
        EXPECT_EQ(g.load, clk.take());
        EXPECT_GT(f.spike.count, 0);
    }
    // Dense: copy 2·60; L 4·60 + ⌊3·1·60/60⌋ + 1; U the same.
    std::vector<double> a(60, 0.0), x(60, 0.0);
    a[0] = 1.0;
    lu_ftran(f, x.data(), a.data(), &clk.c);
    EXPECT_EQ(120u + 244u + 244u, clk.take());
    EXPECT_EQ(1.0, x[0]);
    EXPECT_EQ(0.5, x[2]);
}

TYPED_TEST(SolveTicks, DenseBtranChargesItsUnitTable) {
    using V = typename TypeParam::first_type;
    using P = typename TypeParam::second_type;
    HandFactor<V, P> h(HandShape{60, 0.0, 0.0, 0, 0, 0, 0, 1});
    make_fixed(h);
    Clock clk;
    // Copy 2·60; U transposed computes all 60 positions: 5·60 + ⌊3·1·60/60⌋
    // + 1; L transposed meets 59 trailing zeros (3 each), then one computed
    // position: 6 + 0 − 2.
    std::vector<double> c(60, 0.0), y(60, 0.0);
    c[0] = 1.0;
    lu_btran(h.f, y.data(), c.data(), &clk.c);
    EXPECT_EQ(120u + 304u + 177u + 4u, clk.take());
    EXPECT_EQ(1.0, y[0]);
    EXPECT_EQ(0.0, y[2]);
}


// The paired FTRAN forms on the same factor. Main and companion inputs are
// lists of rows with value 1.
struct PairCase {
    const char* what;
    std::vector<int> main, comp;
    int dense_mode;
    std::uint64_t plain, counted;
};

// dense_mode, main e_0, companion e_40 (sweep form, main dense):
//   inputs 5·2 = 10; L: main alone over 0..39 3·40 + ⌊3·40/60⌋ + 1 = 123,
//   joint over 40..59 8·20 + ⌊3·20/60⌋ + 1 = 162; spike scan 4·60 = 240;
//   U sweep 8·60 + 1 + ⌊3·61/60⌋ = 484: 1019.
//   counted: 10 | L 4 per position handled alone (0, 2, and 40) = 12 |
//   scan 3·60 = 180 | U 8·60 + ⌊3·60/60⌋ − 7 = 476: 678.
// Main e_0, e_10, e_20, companion e_40 (sweep form, main listed):
//   inputs 5 + 6·3 = 23; L: main alone 2·40 + 6·4 written + ⌊3·4/60⌋ + 1
//   = 105, joint 9·20 + 1 + 1 = 182; spike 4·4 = 16; U 484: 810.
//   counted: 5 + 5·3 | 4·5 handled | 3·4 | 476: 528.
// Main e_40 alone (hypersparse): L heap 12 + 0 + 1; compaction 5 + 6 = 11;
//   U heap pops 40 (one entry), then hands over (1·20 ≥ 1): 11 + 0 + 2,
//   3 for the mark left; sweep from 2: 8·2 + 1 + 0 = 17: 57.
//   counted: 13 | 7 + 6 | 9 per pop + 5 per entry = 14 | 3 | 8·2 − 7 = 9: 52.
TYPED_TEST(SolveTicks, PairedFtranFormsChargeTheirUnitTables) {
    using V = typename TypeParam::first_type;
    using P = typename TypeParam::second_type;
    HandFactor<V, P> h(HandShape{60, 0.0, 0.0, 0, 0, 0, 0, 1});
    make_fixed(h);
    LuFactor<V, P>& f = h.f;
    Clock clk;
    const PairCase cases[] = {
        {"sweep, main dense", {0}, {40}, 1, 1019, 678},
        {"sweep, main listed", {0, 10, 20}, {40}, 0, 810, 528},
        {"hypersparse with U heap", {40}, {}, 0, 57, 52},
    };
    for (const PairCase& pc : cases) {
        SCOPED_TRACE(pc.what);
        f.dense_mode = pc.dense_mode;
        auto load = [](const std::vector<int>& rows, std::vector<std::int32_t>& ind, std::vector<double>& val,
                       spx_svec& v) {
            ind.assign(rows.begin(), rows.end());
            val.assign(rows.size(), 1.0);
            v.count = static_cast<std::int32_t>(rows.size());
            v.ind = ind.data();
            v.val = val.data();
        };
        std::vector<std::int32_t> mi, ci;
        std::vector<double> mv, cv;
        spx_svec mvec{}, cvec{};
        load(pc.main, mi, mv, mvec);
        load(pc.comp, ci, cv, cvec);
        Result r2;
        std::vector<double> r1(60, 0.0);
        lu_ftran_pair(f, &r2.v, &mvec, r1.data(), &cvec, -1, &clk.c);
        EXPECT_EQ(pc.plain, clk.take());
        Result k2;
        std::vector<double> k1(60, 0.0);
        std::int64_t both = 0, first = 0;
        lu_ftran_pair_counted(f, &k2.v, &mvec, k1.data(), &cvec, &both, &first, -1, &clk.c);
        EXPECT_EQ(pc.counted, clk.take());
        EXPECT_EQ(0, std::memcmp(r2.val.data(), k2.val.data(), sizeof(double) * 60));
        EXPECT_TRUE(h.clean());
    }
    f.dense_mode = 0;
}

// Paired BTRAN of row 0 with the second vector e_58 under dense_mode: the
// U stage pops position 0 and hands over at once (1·10 ≥ 2): 5 + 13 + 2 + 7
// = 27, 3 for the mark left, the scan of 58..59 7·2 + 1 = 15; the L stage
// clears one companion slot pair and scans one trailing zero (1 + 2 − 2),
// then the dot-product sweep runs the companion alone from 58 down and
// never meets both nonzero: 12·59 + ⌊3·59/60⌋ + 2 = 712; with the first
// clear of 60: 818.
TYPED_TEST(SolveTicks, PairedBtranSweepChargesThePhaseAlone) {
    using V = typename TypeParam::first_type;
    using P = typename TypeParam::second_type;
    HandFactor<V, P> h(HandShape{60, 0.0, 0.0, 0, 0, 0, 0, 1});
    make_fixed(h);
    LuFactor<V, P>& f = h.f;
    f.dense_mode = 1;
    Clock clk;
    Result sec;
    sec.v.count = 1;
    sec.ind[0] = 58;
    sec.val[58] = 1.0;
    std::vector<std::int32_t> ind(60);
    std::vector<double> val(60);
    spx_svec r1{};
    r1.ind = ind.data();
    r1.val = val.data();
    std::vector<double> r2(60, 0.0);
    lu_btran_pair_row(f, &r1, 0, r2.data(), &sec.v, &clk.c);
    EXPECT_EQ(818u, clk.take());
    ASSERT_EQ(1, r1.count);
    EXPECT_EQ(0, ind[0]);
    EXPECT_EQ(1.0, r2[58]);
    EXPECT_TRUE(h.clean());
    f.dense_mode = 0;
}

}  // namespace
}  // namespace zelmo::test
