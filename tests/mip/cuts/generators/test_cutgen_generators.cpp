// The rounding generators (c-MIR, lattice Gomory, strengthened rounding,
// lifted flow cover): every cut they return holds at every point of random
// single-row mixed sets and scores its own violation; and the worked
// examples come out as computed by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "runtime/detclock.hpp"
#include "cutgen_harness.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using cutgentest::mixed_set;

class CutgenGenerators : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        handle_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        env_ = reinterpret_cast<zlmenv*>(handle_);
    }
    void TearDown() override {
        cutgen_row_free(env_, &out_);
        cutgen_row_free(env_, &base_);
        cutgen_ws_free(env_, &ws_);
        if (handle_ != nullptr) ZLMcloseZELMO(&handle_);
    }

    // A workspace over the set's columns at point x with the set's row as
    // workspace row 0, and base = t times that row (slack included).
    void build(const mixed_set& s, const std::vector<double>& x, double t) {
        cutgen_row_free(env_, &out_);
        cutgen_row_free(env_, &base_);
        cutgen_ws_free(env_, &ws_);
        ASSERT_EQ(cutgen_ws_create_columns(env_, &ws_, s.n, s.type.data(), s.lb.data(), s.ub.data(), x.data(),
                                           s.vub.data()),
                  0);
        ASSERT_EQ(cutgen_ws_reserve(env_, ws_, 1, s.n + 1), 0);
        std::vector<int> ind(s.n);
        for (int j = 0; j < s.n; ++j) ind[j] = j;
        cutgen_ws_append_row(ws_, s.n, ind.data(), s.a.data(), s.sense, 0, s.rhs, clk_dummy_counter());
        ASSERT_EQ(cutgen_row_create(env_, &base_, ws_), 0);
        ASSERT_EQ(cutgen_row_create(env_, &out_, ws_), 0);
        cutgen_row_add_ws_row(base_, ws_, 0, clk_dummy_counter(), t);
    }

    // A workspace over free-standing columns; base is built by the caller.
    void build_columns(const std::vector<char>& type, const std::vector<double>& lb, const std::vector<double>& ub,
                       const std::vector<double>& x, const std::vector<int>& vub) {
        ASSERT_EQ(cutgen_ws_create_columns(env_, &ws_, static_cast<int>(type.size()), type.data(), lb.data(),
                                           ub.data(), x.data(), vub.empty() ? nullptr : vub.data()),
                  0);
        ASSERT_EQ(cutgen_row_create(env_, &base_, ws_), 0);
        ASSERT_EQ(cutgen_row_create(env_, &out_, ws_), 0);
    }

    // Runs generator type 3 to 6 with the first default thresholds.
    int run(int type, double* score, double* delta = nullptr) {
        detclock* t = clk_dummy_counter();
        cutgen_row_clear(out_, t);
        const double* x = ws_->xlp;
        switch (type) {
            case 3: return cutgen_cmir(env_, ws_, base_, x, out_, delta, 0.5, 0.05, -0.001, score, t);
            case 4: return cutgen_gmi_lattice(env_, ws_, base_, x, nullptr, nullptr, 0.05, -0.001, out_, score, t);
            case 5: return cutgen_strong_cg(env_, ws_, base_, x, out_, score, 0.5, 0.05, -0.001, t);
            default: return cutgen_flowcover(env_, ws_, base_, x, out_, score, -0.001, t);
        }
    }

    double coef(int j) { return cutgen_row_coef(out_, j, clk_dummy_counter()); }

    ZLMENVptr handle_ = nullptr;
    zlmenv* env_ = nullptr;
    cutgen_workspace* ws_ = nullptr;
    cutgen_row* base_ = nullptr;
    cutgen_row* out_ = nullptr;
};

TEST_F(CutgenGenerators, EveryCutHoldsAtEveryPointOfRandomMixedSetsAndScoresItsViolation) {
    std::mt19937 rng(94);
    std::array<int, 7> found{};
    const double multipliers[] = {1.0, -1.0, 2.5};
    for (int trial = 0; trial < 400; ++trial) {
        const mixed_set s = cutgentest::random_set(rng);
        std::vector<std::vector<double>> feasible, vertices;
        cutgentest::for_each_point(s, false, [&](const std::vector<double>& x) { feasible.push_back(x); });
        cutgentest::for_each_point(s, true, [&](const std::vector<double>& x) { vertices.push_back(x); });
        // LP points: the relaxation's vertices and the midpoints of pairs.
        std::vector<std::vector<double>> points = vertices;
        for (std::size_t p = 0; p + 1 < vertices.size() && p < 12; ++p) {
            std::vector<double> mid(s.n);
            for (int j = 0; j < s.n; ++j) mid[j] = 0.5 * (vertices[p][j] + vertices[p + 1][j]);
            points.push_back(mid);
        }
        for (const auto& x : points) {
            for (double t : multipliers) {
                build(s, x, t);
                const std::vector<int> links(ws_->vub_link, ws_->vub_link + ws_->ncols + ws_->nrows);
                for (int type = 3; type <= 6; ++type) {
                    double score = -1.0;
                    ASSERT_EQ(run(type, &score), 0);
                    ASSERT_EQ(std::vector<int>(ws_->vub_link, ws_->vub_link + links.size()), links)
                        << "type " << type << " left the partner array changed";
                    const int nnz = cutgen_row_nnz(out_);
                    if (score <= 0.0) {
                        ASSERT_EQ(score, 0.0);
                        ASSERT_EQ(nnz, 0) << "type " << type;
                        continue;
                    }
                    ++found[type];
                    const int* ind = cutgen_row_indices(out_);
                    const double* val = cutgen_row_values(out_);
                    const double rhs = cutgen_row_rhs(out_);
                    for (int k = 0; k < nnz; ++k) ASSERT_LT(ind[k], s.n) << "slack left in a type " << type << " cut";
                    const double viol = cutgen_row_violation(out_, ws_->xlp, clk_dummy_counter());
                    ASSERT_NEAR(score, viol, 1e-9 * std::fmax(1.0, std::fabs(viol))) << "type " << type;
                    EXPECT_EQ(cutgen_row_status(out_), 1);
                    for (const auto& f : feasible) {
                        double act = 0.0;
                        for (int k = 0; k < nnz; ++k) act += val[k] * f[ind[k]];
                        ASSERT_LE(act, rhs + 1e-6 * std::fmax(1.0, std::fabs(rhs)))
                            << "type " << type << " cuts off a feasible point, trial " << trial << " t " << t;
                    }
                }
            }
        }
    }
    // The harness must exercise every generator.
    for (int type = 3; type <= 6; ++type) EXPECT_GT(found[type], 20) << "type " << type;
}

// The complementation list's order: every (key, slot) pair kept, keys
// ascending, equal keys in the order they came, against the standard
// library's stable sort; around the run length and its doublings, where a
// merge that drops, repeats or swaps an element shows, and with few
// distinct keys, as the products of a long row have. The keys come in five
// arrangements: at random, ascending, descending, ascending within blocks
// of 24, and in runs of one to six equal neighbours, as the long lists of
// few values come.
TEST(CutgenStableOrder, MatchesAStableReferenceAcrossRunAndMergeSizes) {
    std::mt19937 rng(202);
    for (int n : {0, 1, 2, 15, 16, 17, 31, 32, 33, 47, 64, 65, 100, 257, 1200}) {
        for (int arrangement = 0; arrangement < 5; ++arrangement) {
            for (int distinct : {1, 3, 40, 100000}) {
                SCOPED_TRACE(testing::Message() << "n " << n << " distinct " << distinct << " arrangement " << arrangement);
                std::uniform_int_distribution<int> pick(0, distinct - 1);
                std::vector<double> key(n);
                for (double& k : key) k = 0.25 * pick(rng) - 3.0;
                if (arrangement == 1) std::sort(key.begin(), key.end());
                if (arrangement == 2) std::sort(key.begin(), key.end(), std::greater<double>());
                for (int b = 0; arrangement == 3 && b < n; b += 24) std::sort(key.begin() + b, key.begin() + std::min(n, b + 24));
                std::uniform_int_distribution<int> run(1, 6);
                for (int b = 0; arrangement == 4 && b < n;) {
                    const int e = std::min(n, b + run(rng));
                    std::fill(key.begin() + b, key.begin() + e, key[b]);
                    b = e;
                }
                std::vector<std::int32_t> slot(n);
                std::iota(slot.begin(), slot.end(), 7);
                std::vector<std::int32_t> order(n);
                std::iota(order.begin(), order.end(), 0);
                std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key[a] < key[b]; });
                std::vector<double> ktmp(n), k2 = key;
                std::vector<std::int32_t> stmp(n), s2 = slot;
                cutgen_stable_by_key(n, k2.data(), s2.data(), ktmp.data(), stmp.data());
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(s2[i], slot[order[i]]) << "position " << i;
                    ASSERT_EQ(k2[i], key[order[i]]) << "position " << i;
                }
            }
        }
    }
}

// Long base rows: sixty to a hundred bounded integers with a handful of
// coefficient values (long complementation lists with many equal products)
// and two continuous columns, at a fractional point on the row. Every c-MIR
// cut must hold at the row's integer points, sampled at random and greedily
// filled towards the rhs, where a cut is tightest.
TEST_F(CutgenGenerators, CmirCutsOfLongRowsWithEqualProductsHold) {
    std::mt19937 rng(203);
    int cuts = 0;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        std::uniform_int_distribution<int> len(60, 100), range(1, 3), coef(1, 4), upto(0, 3);
        mixed_set s;
        s.n = len(rng);
        for (int j = 0; j < s.n; ++j) {
            const bool cont = j >= s.n - 2;
            s.type.push_back(cont ? 'C' : (j % 3 == 0 ? 'B' : 'I'));
            s.lb.push_back(0.0);
            s.ub.push_back(cont ? 5.0 : (j % 3 == 0 ? 1.0 : range(rng)));
            s.vub.push_back(-1);
            s.a.push_back(cont ? -1.5 : 1.5 * coef(rng));
        }
        double total = 0.0;
        for (int j = 0; j < s.n; ++j) total += s.a[j] > 0 ? s.a[j] * s.ub[j] : 0.0;
        s.rhs = std::floor(0.3 * total) + 0.5;
        s.sense = 'L';
        // A point on the row: integers at bounds or halfway, then integers
        // filled up to the rhs; the continuous columns at 0.
        std::vector<double> x(s.n, 0.0);
        double act = 0.0;
        for (int j = 0; j + 2 < s.n; ++j) {
            const double v = std::min(s.ub[j], static_cast<double>(upto(rng)) * 0.5);
            if (act + s.a[j] * v > s.rhs) continue;
            x[j] = v;
            act += s.a[j] * v;
        }
        for (int j = 0; j + 2 < s.n && act < s.rhs - 1e-9; ++j) {
            const double room = std::min(s.ub[j] - x[j], (s.rhs - act) / s.a[j]);
            x[j] += room;
            act += s.a[j] * room;
        }
        x[s.n - 2] = 0.0;
        x[s.n - 1] = 0.0;
        for (double t : {1.0, 0.5}) {
            build(s, x, t);
            double score = -1.0;
            ASSERT_EQ(run(3, &score), 0);
            if (score <= 0.0) continue;
            ++cuts;
            const int nnz = cutgen_row_nnz(out_);
            const int* ind = cutgen_row_indices(out_);
            const double* val = cutgen_row_values(out_);
            const double rhs = cutgen_row_rhs(out_);
            std::uniform_int_distribution<int> coin(0, 1);
            for (int sample = 0; sample < 400; ++sample) {
                std::vector<double> p(s.n, 0.0);
                double row = 0.0;
                std::vector<int> cols(s.n - 2);
                std::iota(cols.begin(), cols.end(), 0);
                std::shuffle(cols.begin(), cols.end(), rng);
                for (int j : cols) {
                    double v = sample % 2 == 0 ? s.ub[j] : static_cast<double>(coin(rng)) * s.ub[j];
                    while (v > 0 && row + s.a[j] * v > s.rhs + 7.5) v -= 1.0;
                    p[j] = v;
                    row += s.a[j] * v;
                }
                // The continuous columns (coefficient -1.5) take up the excess.
                double excess = std::max(0.0, row - s.rhs);
                for (int j = s.n - 2; j < s.n; ++j) {
                    const double v = std::min(s.ub[j], excess / 1.5);
                    p[j] = v;
                    excess -= 1.5 * v;
                }
                if (excess > 1e-9) continue;
                double cut = 0.0;
                for (int k = 0; k < nnz; ++k) cut += val[k] * p[ind[k]];
                ASSERT_LE(cut, rhs + 1e-6 * std::fmax(1.0, std::fabs(rhs))) << "sample " << sample << " t " << t;
            }
        }
    }
    EXPECT_GT(cuts, 20);
}

// The worked examples, one row each: columns (types, bounds, point,
// partners), the base row built from scratch with its status, the
// generator, and the cut it must give (no coefficients: no cut).
TEST_F(CutgenGenerators, WorkedExamples) {
    const double none = -1.0;  // no score or delta to compare
    struct Case {
        const char* name;
        std::vector<char> type;
        std::vector<double> lb, ub, x;
        std::vector<int> vub;
        std::vector<double> a;
        double rhs;
        int status;
        std::vector<int> generators;
        std::vector<double> cut;  // expected coefficients; empty: no cut
        double cut_rhs, score, delta;
    } cases[] = {
        // x <= 10 y at x = 5, y = 0.5 with rhs 4: the cover inequality
        // x + 4 (1 - y) <= 4, that is x - 4 y <= 0, violated by 3.
        {"flow cover of one arc", {'C', 'B'}, {0, 0}, {10, 1}, {5, 0.5}, {1, -1}, {1, 0}, 4, 0, {6},
         {1, -4}, 0, 3, none},
        // Strengthened rounding of x1 + c x2 <= rhs (x1 at rhs, x2 at 0)
        // scales by 1: f0 = frac(rhs) sets K, and the fractional part of c
        // above f0 adds ceil((f - f0) / (1 - f0) K) / (K + 1) to floor(c).
        {"f0 0.6 gives K 1", {'I', 'I'}, {0, 0}, {10, 1}, {2.6, 0}, {}, {1, 1.8}, 2.6, 0, {5}, {1, 1.5}, 2, 0.6, none},
        {"K 1: any part above f0 adds 1/2", {'I', 'I'}, {0, 0}, {10, 1}, {2.6, 0}, {}, {1, 1.65}, 2.6, 0, {5},
         {1, 1.5}, 2, 0.6, none},
        {"f0 0.3 gives K 3: ceil(1.5 - 1e-6) / 4", {'I', 'I'}, {0, 0}, {10, 1}, {2.3, 0}, {}, {1, 1.65}, 2.3, 0,
         {5}, {1, 1.5}, 2, 0.3, none},
        {"K 3, fraction 0.4", {'I', 'I'}, {0, 0}, {10, 1}, {2.3, 0}, {}, {1, 1.4}, 2.3, 0, {5}, {1, 1.25}, 2, 0.3, none},
        {"K 3, fraction 0.9", {'I', 'I'}, {0, 0}, {10, 1}, {2.3, 0}, {}, {1, 1.9}, 2.3, 0, {5}, {1, 1.75}, 2, 0.3, none},
        {"below f0: plain floor", {'I', 'I'}, {0, 0}, {10, 1}, {2.3, 0}, {}, {1, 1.2}, 2.3, 0, {5}, {1, 1}, 2, 0.3,
         none},
        // 0.75 x1 + 0.25 x2 + 2e-5 y = 0.5 with every column at 0 but
        // x1 = 2/3: f0 = 0.5, both integer columns get -0.5, y -4e-5, rhs -1;
        // the cut leaves scaled to largest magnitude 1. Its range 12500
        // passes for a base row of status 0 (limit 1e8), not of status 2
        // (limit 1e4).
        {"lattice Gomory, base status 0", {'I', 'I', 'C'}, {0, 0, 0}, {5, 5, 1e4}, {2.0 / 3.0, 0, 0}, {},
         {0.75, 0.25, 2e-5}, 0.5, 0, {4}, {-1, -1, -8e-5}, -2, 2 - 2.0 / 3.0, none},
        {"lattice Gomory, base status 2", {'I', 'I', 'C'}, {0, 0, 0}, {5, 5, 1e4}, {2.0 / 3.0, 0, 0}, {},
         {0.75, 0.25, 2e-5}, 0.5, 2, {4}, {}, 0, 0, none},
        // 3 x1 + 2.99995 x2 <= 4.5 at (0.75, 0.75): the two magnitudes give
        // one scaling value, delta 3; rounding gives x1 + 0.99997 x2 <= 1, and
        // complementing x2 at its bound 10 strengthens it to x1 + x2 <= 1.
        {"c-MIR merges deltas 3 and 2.99995", {'I', 'I'}, {0, 0}, {10, 10}, {0.75, 0.75}, {}, {3, 2.99995}, 4.5, 0,
         {3}, {1, 1}, 1, 0.5, 3},
        // Nothing through a free column, nor without fractional integers.
        {"column free both ways", {'I', 'C'}, {0, -1e20}, {10, 1e20}, {2.5, 0.3}, {}, {1, 1}, 2.8, 0, {3, 4, 5, 6},
         {}, 0, 0, none},
        {"integers at their bounds", {'I', 'C'}, {0, 0}, {10, 10}, {0, 2.8}, {}, {1, 1}, 2.8, 0, {3, 4, 5, 6}, {}, 0,
         0, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cutgen_row_free(env_, &out_);
        cutgen_row_free(env_, &base_);
        cutgen_ws_free(env_, &ws_);
        build_columns(c.type, c.lb, c.ub, c.x, c.vub);
        detclock* t = clk_dummy_counter();
        for (std::size_t j = 0; j < c.a.size(); ++j) cutgen_row_add_coef(base_, static_cast<int>(j), t, c.a[j]);
        cutgen_row_set_rhs(base_, c.rhs);
        cutgen_row_raise_status(base_, c.status);
        for (int type : c.generators) {
            SCOPED_TRACE(testing::Message() << "type " << type);
            double score = -1.0, delta = -1.0;
            ASSERT_EQ(run(type, &score, &delta), 0);
            if (c.cut.empty()) {
                EXPECT_EQ(score, 0.0);
                EXPECT_EQ(cutgen_row_nnz(out_), 0);
                continue;
            }
            ASSERT_GT(score, 0.0);
            int nonzero = 0;
            for (std::size_t j = 0; j < c.cut.size(); ++j) {
                EXPECT_NEAR(coef(static_cast<int>(j)), c.cut[j], 1e-12) << "column " << j;
                nonzero += c.cut[j] != 0.0;
            }
            EXPECT_EQ(cutgen_row_nnz(out_), nonzero);
            EXPECT_NEAR(cutgen_row_rhs(out_), c.cut_rhs, 1e-12);
            EXPECT_EQ(cutgen_row_status(out_), c.status + 1);
            if (c.score != none) {
                EXPECT_NEAR(score, c.score, 1e-12);
            }
            if (c.delta != none) {
                EXPECT_DOUBLE_EQ(delta, c.delta);
            }
        }
    }
}

}  // namespace
}  // namespace zelmo

namespace zelmo {
namespace {

// Two balance rows A: x1 + x4 - x2 = 2 and B: x2 - x3 = 3 (inflow minus
// outflow equals demand), x1 <= 10 y1 and x2 <= 10 y2. At x1 = 5, y1 = 0.5
// the arc x1 feeds both demands: the path A, B gives x1 - 5 y1 - x3 <= 0,
// violated by 1.5; it holds whenever the flows balance (y1 = 0 forces x1 = 0,
// else x1 <= 5 + x3).
TEST_F(CutgenGenerators, FlowPathAlongTwoBalanceRows) {
    const std::vector<char> type = {'C', 'C', 'C', 'C', 'B', 'B'};
    build_columns(type, {0, 0, 0, 0, 0, 0}, {10, 10, 10, 10, 1, 1}, {5, 1, 4, 1, 0.5, 0.4},
                  {4, -1, 5, -1, -1, -1});
    struct Row {
        std::vector<int> ind;
        std::vector<double> val;
        char sense;
        double rhs;
    } rows[] = {{{0, 1, 2}, {1, 1, -1}, 'E', 2},
                {{2, 3}, {1, -1}, 'E', 3},
                {{0, 4}, {1, -10}, 'L', 0},
                {{2, 5}, {1, -10}, 'L', 0}};
    ASSERT_EQ(cutgen_ws_reserve(env_, ws_, 4, 10), 0);
    for (const Row& r : rows)
        cutgen_ws_append_row(ws_, static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(), r.sense, 0, r.rhs,
                             clk_dummy_counter());
    // The column-wise copy the path search follows.
    std::vector<std::int64_t> beg(6);
    std::vector<int> cnt(6, 0), rind;
    std::vector<double> rval;
    for (int j = 0; j < 6; ++j) {
        beg[j] = static_cast<std::int64_t>(rind.size());
        for (int i = 0; i < 4; ++i)
            for (std::size_t k = 0; k < rows[i].ind.size(); ++k)
                if (rows[i].ind[k] == j) {
                    rind.push_back(i);
                    rval.push_back(rows[i].val[k]);
                    ++cnt[j];
                }
    }
    const flowpath_matrix cols{beg.data(), cnt.data(), rind.data(), rval.data()};
    std::vector<int> sw(ws_->vub_link, ws_->vub_link + 6);
    const std::vector<int> sw_before = sw;
    std::vector<int> ind(12);
    std::vector<double> val(12);
    int nt = -1;
    double rhs = -1;
    ASSERT_EQ(flowpath_find(env_, ws_, 0, 1.0, &cols, sw.data(), -0.1, 10, 2, &nt, &rhs, ind.data(), val.data(),
                            clk_dummy_counter()),
              0);
    EXPECT_EQ(sw, sw_before);
    ASSERT_EQ(nt, 3);
    std::vector<double> dense(6, 0.0);
    for (int k = 0; k < nt; ++k) dense[ind[k]] = val[k];
    EXPECT_EQ(dense, (std::vector<double>{1, 0, 0, -1, -5, 0}));
    EXPECT_EQ(rhs, 0.0);
    // A path needs two rows: B alone leads nowhere; the switch rows are no
    // node rows.
    for (int start : {1, 2}) {
        ASSERT_EQ(flowpath_find(env_, ws_, start, 1.0, &cols, sw.data(), -0.1, 10, 2, &nt, &rhs, ind.data(),
                                val.data(), clk_dummy_counter()),
                  0);
        EXPECT_EQ(nt, 0) << start;
    }
    // The balance rows stated with supplies on the right (outflow minus
    // inflow) give the same cut through the negated reading.
    for (int i = 0; i < 2; ++i) {
        for (std::int64_t k = ws_->row_beg[i]; k < ws_->row_end[i]; ++k) ws_->row_val[k] = -ws_->row_val[k];
        ws_->rhs[i] = -ws_->rhs[i];
    }
    ws_->path_ready = 0;
    ASSERT_EQ(flowpath_find(env_, ws_, 0, 1.0, &cols, sw.data(), -0.1, 10, 2, &nt, &rhs, ind.data(), val.data(),
                            clk_dummy_counter()),
              0);
    EXPECT_EQ(nt, 0);
    for (double& v : rval) v = rind[&v - rval.data()] < 2 ? -v : v;
    ASSERT_EQ(flowpath_find(env_, ws_, 0, -1.0, &cols, sw.data(), -0.1, 10, 2, &nt, &rhs, ind.data(), val.data(),
                            clk_dummy_counter()),
              0);
    ASSERT_EQ(nt, 3);
    dense.assign(6, 0.0);
    for (int k = 0; k < nt; ++k) dense[ind[k]] = val[k];
    EXPECT_EQ(dense, (std::vector<double>{1, 0, 0, -1, -5, 0}));
    EXPECT_EQ(flowpath_find(env_, nullptr, 0, 1.0, &cols, sw.data(), -0.1, 10, 2, &nt, &rhs, ind.data(), val.data(),
                            clk_dummy_counter()),
              1004);
}

}  // namespace
}  // namespace zelmo
