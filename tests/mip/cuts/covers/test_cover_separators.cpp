// The cover separators of binary knapsack rows: every cut of the lifted,
// exact, GUB and covering-LP separators holds at every 0/1 solution of
// random knapsack rows (with complemented terms and cliques that the
// enumerated points keep) and is violated at the point by what it reports;
// the maximal packings against brute force; and the worked examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/cut_fixture.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_table.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

struct knapsack {
    int n = 0;
    std::vector<int> cols, comp;
    std::vector<double> w;
    double b = 0;
    std::vector<std::vector<int>> cliques;  // literals j + 1 / -(j + 1)

    bool holds(const std::vector<int>& x) const {
        double a = 0;
        for (int k = 0; k < n; ++k) a += w[k] * (comp[k] ? 1 - x[cols[k]] : x[cols[k]]);
        if (a > b + 1e-9) return false;
        for (const auto& c : cliques) {
            int s = 0;
            for (int l : c) s += l > 0 ? x[l - 1] : 1 - x[-l - 1];
            if (s > 1) return false;
        }
        return true;
    }
};

knapsack random_knapsack(std::mt19937& rng, int max_terms, bool with_cliques) {
    std::uniform_int_distribution<int> len(2, max_terms), wt(1, 20), coin(0, 3);
    knapsack k;
    k.n = len(rng);
    double total = 0;
    for (int j = 0; j < k.n; ++j) {
        k.cols.push_back(j);
        k.comp.push_back(coin(rng) == 0 ? 1 : 0);
        k.w.push_back(wt(rng) + (coin(rng) == 0 ? 0.5 : 0.0));
        total += k.w.back();
    }
    std::uniform_real_distribution<double> f(0.25, 0.75);
    k.b = std::floor(total * f(rng));
    if (with_cliques) {
        // Cliques over disjoint runs of columns, literals as the terms read
        // them or the other way round.
        int j = 0;
        while (j + 1 < k.n) {
            const int size = 2 + coin(rng) % 2;
            std::vector<int> c;
            for (int q = j; q < std::min(k.n, j + size); ++q) c.push_back(coin(rng) == 0 ? -(q + 1) : q + 1);
            if (coin(rng) != 0) k.cliques.push_back(c);
            j += size;
        }
    }
    return k;
}

class CoverSeparators : public cuttest::CutTest {
protected:
    void TearDown() override {
        cutgen_ws_free(env_, &ws_);
        clq_free(env_, &table_);
        cuttest::CutTest::TearDown();
    }
    void workspace(int n, const std::vector<double>& x) {
        cutgen_ws_free(env_, &ws_);
        std::vector<char> type(n, 'B');
        std::vector<double> lb(n, 0.0), ub(n, 1.0);
        ASSERT_EQ(cutgen_ws_create_columns(env_, &ws_, n, type.data(), lb.data(), ub.data(), x.data(), nullptr), 0);
    }
    void cliques(const knapsack& k) {
        clq_free(env_, &table_);
        ASSERT_EQ(clq_create(env_, &table_, k.n, 1, nullptr), 0);
        for (const auto& c : k.cliques)
            ASSERT_EQ(clq_add_clique(env_, table_, static_cast<int>(c.size()), c.data(), 0, nullptr, nullptr), 0);
    }

    cutgen_workspace* ws_ = nullptr;
    clique_table* table_ = nullptr;
};

// Every 0/1 point of the row (and its cliques).
std::vector<std::vector<int>> solutions(const knapsack& k) {
    std::vector<std::vector<int>> out;
    for (std::uint32_t m = 0; m < (1u << k.n); ++m) {
        std::vector<int> x(k.n);
        for (int j = 0; j < k.n; ++j) x[j] = (m >> j) & 1;
        if (k.holds(x)) out.push_back(x);
    }
    return out;
}

// Random points in the LP relaxation of the row and its cliques.
std::vector<double> lp_point(std::mt19937& rng, const knapsack& k) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> kind(0, 5);
    // Rejection with a bound: an empty point is skipped by the caller.
    for (int tries = 0; tries < 2000; ++tries) {
        std::vector<double> x(k.n);
        for (double& v : x) {
            const int t = kind(rng);
            v = t == 0 ? 0.0 : t == 1 ? 1.0 : u(rng);
        }
        double a = 0;
        for (int q = 0; q < k.n; ++q) a += k.w[q] * (k.comp[q] ? 1 - x[q] : x[q]);
        bool ok = a <= k.b + 1e-9;
        for (const auto& c : k.cliques) {
            double s = 0;
            for (int l : c) s += l > 0 ? x[l - 1] : 1 - x[-l - 1];
            ok = ok && s <= 1 + 1e-9;
        }
        if (ok) return x;
    }
    return {};
}

TEST_F(CoverSeparators, EveryCutHoldsAtEveryZeroOneSolutionAndIsViolatedByItsAmount) {
    std::mt19937 rng(95);
    int found[4] = {};
    param_set_int(env_, kParamCoverShortRows, -14);
    for (int trial = 0; trial < 500; ++trial) {
        const bool gub = trial % 2 == 1;
        const knapsack k = random_knapsack(rng, 14, gub);
        const auto sols = solutions(k);
        if (gub) cliques(k);
        for (int p = 0; p < 4; ++p) {
            const std::vector<double> x = lp_point(rng, k);
            if (x.empty()) continue;
            workspace(k.n, x);
            for (int sep = 0; sep < 4; ++sep) {
                if (sep == 2 && !gub) continue;
                std::vector<int> cols(k.n + 2);
                std::vector<double> coef(k.n + 2);
                int count = 0, stop = 0;
                double rhs = 0, viol = -1;
                int st = 0;
                if (sep == 0) {
                    st = kcover_lifted(env_, ws_, k.n, k.cols.data(), k.w.data(), k.comp.data(), k.b, x.data(),
                                       nullptr, &count, &rhs, cols.data(), coef.data());
                } else if (sep == 1) {
                    st = kcover_exact(env_, ws_, k.n, k.cols.data(), k.w.data(), k.comp.data(), k.b, 0.01, x.data(),
                                      nullptr, &count, &rhs, cols.data(), coef.data(), 14, &stop);
                } else if (sep == 2) {
                    st = kcover_gub(env_, ws_, table_, k.n, k.cols.data(), k.w.data(), k.comp.data(), k.b, x.data(),
                                    0.01, &count, &rhs, cols.data(), coef.data(), &viol);
                    // The GUB arrays are back at rest.
                    if (ws_->gub_ready) {
                        for (int c = 0; c < ws_->gub_cap; ++c) ASSERT_EQ(ws_->gub_a[c], 0);
                        for (int j = 0; j < ws_->dim; ++j) ASSERT_EQ(ws_->iscr[9][j], -2);
                    }
                } else {
                    std::vector<double> y(k.n), pi(k.n);
                    for (int q = 0; q < k.n; ++q) y[q] = k.comp[q] ? 1 - x[q] : x[q];
                    int got = 0;
                    st = kcover_lp(env_, k.n, k.w.data(), y.data(), pi.data(), &rhs, k.b, 0.01, &got);
                    if (st < 0) st = 0, got = 0;
                    if (got) {
                        for (int q = 0; q < k.n; ++q) {
                            cols[count] = q;
                            coef[count] = k.comp[q] ? -pi[q] : pi[q];
                            if (k.comp[q]) rhs -= pi[q];
                            ++count;
                        }
                    }
                }
                ASSERT_EQ(st, 0) << "separator " << sep;
                if (count == 0) continue;
                ++found[sep];
                double act = 0;
                for (int q = 0; q < count; ++q) act += coef[q] * x[cols[q]];
                if (sep == 2) {
                    EXPECT_NEAR(viol, act - rhs, 1e-6) << "trial " << trial;
                }
                EXPECT_GT(act - rhs, 0.0) << "separator " << sep << " trial " << trial;
                for (const auto& s : sols) {
                    double a = 0;
                    for (int q = 0; q < count; ++q) a += coef[q] * s[cols[q]];
                    if (a > rhs + 1e-6) {
                        std::string d = "b=" + std::to_string(k.b) + " stop=" + std::to_string(stop) + "\n";
                        for (int q = 0; q < k.n; ++q) d += " w" + std::to_string(k.w[q]) + (k.comp[q] ? "~" : "") + " x" + std::to_string(x[q]);
                        d += "\ncut:";
                        for (int q = 0; q < count; ++q) d += " " + std::to_string(coef[q]) + "*x" + std::to_string(cols[q]);
                        d += " <= " + std::to_string(rhs);
                        FAIL() << d;
                    }
                }
            }
        }
    }
    for (int sep = 0; sep < 4; ++sep) EXPECT_GT(found[sep], 20) << "separator " << sep;
}

// Maximal packings by brute force, in the order of the depth-first search
// (skip before take, item by item).
TEST_F(CoverSeparators, PackingsAreTheMaximalOnesEachOnceInSearchOrder) {
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> len(2, 12), wt(1, 15);
    for (int trial = 0; trial < 500; ++trial) {
        const int n = len(rng);
        std::vector<double> w(n);
        double total = 0;
        for (double& v : w) total += (v = wt(rng));
        const double b = std::floor(total * 0.45);
        std::vector<std::uint32_t> want;
        // Search order: bit d skipped (0) before taken (1), item 0 first;
        // i.e. ascending order of the masks read with bit 0 as the most
        // significant digit.
        std::vector<std::uint32_t> all;
        for (std::uint32_t m = 0; m < (1u << n); ++m) {
            double a = 0;
            for (int j = 0; j < n; ++j)
                if (m >> j & 1) a += w[j];
            if (a > b) continue;
            bool maximal = true;
            for (int j = 0; j < n && maximal; ++j)
                if (!(m >> j & 1) && a + w[j] <= b) maximal = false;
            if (maximal) all.push_back(m);
        }
        std::sort(all.begin(), all.end(), [n](std::uint32_t p, std::uint32_t q) {
            for (int j = 0; j < n; ++j)
                if ((p >> j & 1) != (q >> j & 1)) return (p >> j & 1) < (q >> j & 1);
            return false;
        });
        std::vector<std::uint32_t> got(kpack_capacity(n));
        std::int64_t count = 0;
        ASSERT_EQ(kpack_enumerate(n - 1, w.data(), static_cast<std::int64_t>(got.size()), got.data(), &count,
                                  nullptr, b),
                  0);
        got.resize(static_cast<std::size_t>(count));
        EXPECT_EQ(got, all) << "trial " << trial;
        if (all.size() > 1) {
            std::vector<std::uint32_t> small(all.size() - 1);
            std::int64_t c2 = 0;
            EXPECT_EQ(kpack_enumerate(n - 1, w.data(), static_cast<std::int64_t>(small.size()), small.data(), &c2,
                                      nullptr, b),
                      1);
        }
    }
}

}  // namespace
}  // namespace zelmo

namespace zelmo {
namespace {

// The dispatch: mask 0 runs nothing; thresholds resolved from the markers;
// kinds by generator type; a rejected add counts nothing and empties the
// row.
TEST_F(CoverSeparators, DispatchKindsThresholdsAndAdds) {
    EXPECT_EQ(0.1 * 0.1, 0.010000000000000002);
    const struct {
        int type, kind;
    } kinds[] = {{0, kCutGubCover}, {1, kCutCover}, {2, kCutLocalCover}, {3, kCutMir},
                 {4, kCutFractional}, {5, kCutMir}, {6, kCutFlowCover}, {7, kCutCover}, {-1, kCutCover}};
    for (const auto& k : kinds) EXPECT_EQ(cutgen_type_kind(k.type), k.kind) << k.type;

    // x0 + x1 + x2 <= 2 at (0.9, 0.9, 0.9): the cover x0 + x1 + x2 <= 2 is
    // violated by 0.7.
    const std::vector<double> x = {0.9, 0.9, 0.9};
    std::vector<char> type(3, 'B');
    std::vector<double> lb(3, 0.0), ub(3, 1.0);
    ASSERT_EQ(cutgen_ws_create_columns(env_, &ws_, 3, type.data(), lb.data(), ub.data(), x.data(), nullptr), 0);
    ASSERT_EQ(cutgen_ws_reserve(env_, ws_, 1, 4), 0);
    const int ind[3] = {0, 1, 2};
    const double val[3] = {2.0, 2.0, 2.0};
    cutgen_ws_append_row(ws_, 3, ind, val, 'L', 0, 5.0, clk_dummy_counter());
    cutgen_row* base = nullptr;
    ASSERT_EQ(cutgen_row_create(env_, &base, ws_), 0);
    cutgen_row_add_ws_row(base, ws_, 0, clk_dummy_counter(), 1.0);
    cutgen_row* best = nullptr;
    int type_out = 9;
    double delta = 1, score = 1;
    ASSERT_EQ(cutgen_run_types(env_, nullptr, ws_, base, 0, ws_->xlp, 0.5, kCutgenDefaults, nullptr, ws_->lb_glob,
                               ws_->ub_glob, nullptr, nullptr, nullptr, 0, &best, &type_out, &delta, &score),
              0);
    EXPECT_EQ(type_out, -1);
    EXPECT_EQ(score, 0.0);
    ASSERT_EQ(cutgen_run_types(env_, nullptr, ws_, base, 1, ws_->xlp, 0.5, kCutgenDefaults, nullptr, ws_->lb_glob,
                               ws_->ub_glob, nullptr, nullptr, nullptr, 0x2, &best, &type_out, &delta, &score),
              0);
    EXPECT_EQ(type_out, 1);
    EXPECT_NEAR(score, 0.7, 1e-9);
    // The base row is back as it was after the negated pass.
    EXPECT_EQ(cutgen_row_rhs(base), 5.0);
    // Local bounds equal to the global ones: the local cover is the same
    // cut, and the tie keeps the lower type.
    ws_->lb_loc = static_cast<double*>(mem_env_alloc(env_, 4 * sizeof(double)));
    ws_->ub_loc = static_cast<double*>(mem_env_alloc(env_, 4 * sizeof(double)));
    for (int j = 0; j < 4; ++j) {
        ws_->lb_loc[j] = ws_->lb_glob[j];
        ws_->ub_loc[j] = ws_->ub_glob[j];
    }
    ASSERT_EQ(cutgen_run_types(env_, nullptr, ws_, base, 1, ws_->xlp, 0.5, kCutgenDefaults, nullptr, ws_->lb_glob,
                               ws_->ub_glob, nullptr, nullptr, nullptr, 0x6, &best, &type_out, &delta, &score),
              0);
    EXPECT_EQ(type_out, 1);
    double local_score = 0;
    cutgen_row* out = nullptr;
    ASSERT_EQ(cutgen_row_create(env_, &out, ws_), 0);
    ASSERT_EQ(cut_postprocess(env_, nullptr, ws_, base, ws_->xlp, nullptr, 0.5, kCutgenDefaults, nullptr, nullptr, 2,
                              out, nullptr, &local_score),
              0);
    EXPECT_NEAR(local_score, 0.7, 1e-9);
    // A type outside 0..6 gives nothing.
    ASSERT_EQ(cut_postprocess(env_, nullptr, ws_, base, ws_->xlp, nullptr, 0.5, kCutgenDefaults, nullptr, nullptr, 7,
                              out, nullptr, &local_score),
              0);
    EXPECT_EQ(local_score, 0.0);
    EXPECT_EQ(cutgen_row_nnz(out), 0);
    cutgen_row_free(env_, &out);
    // The cover goes to a pool once; the same cut again is a duplicate
    // that still counts, and the row is left empty either way.
    cut_pool* pool = nullptr;
    ASSERT_EQ(cpool_create(env_, 4, 40, kCutDupExact, 0, nullptr, &pool), 0);
    int count = 0;
    std::int64_t nnz = 0;
    for (int round = 0; round < 2; ++round) {
        int t = -1;
        ASSERT_EQ(cutgen_run_types_add(env_, nullptr, ws_, pool, base, 0, 0.5, kCutgenDefaults, ws_->xlp, nullptr,
                                       ws_->lb_glob, ws_->ub_glob, nullptr, nullptr, nullptr, 0x2,
                                       kCutgenKindByType, &t, nullptr, &score, &count, &nnz),
                  0);
        EXPECT_EQ(t, 1);
        EXPECT_EQ(cutgen_row_nnz(ws_->work_row_b), 0);
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(nnz, 6);
    EXPECT_EQ(cpool_live_count(pool), 1);
    EXPECT_EQ(pool->kind_counts[kCutCover], 1);
    // The first default threshold keeps nothing below 0.1; the caller's
    // value 0.8 refuses the 0.7 cover.
    ASSERT_EQ(cutgen_run_types(env_, nullptr, ws_, base, 0, ws_->xlp, 0.5, 0.8, nullptr, ws_->lb_glob, ws_->ub_glob,
                               nullptr, nullptr, nullptr, 0x2, &best, &type_out, &delta, &score),
              0);
    EXPECT_EQ(score, 0.0);
    cpool_free(env_, &pool);
    cutgen_row_free(env_, &base);
}

// The covering LP's worked cases: two items that fit together give one
// packing; two that do not give two; 33 items are refused before any
// enumeration; one item is refused; a point inside gives no cut.
TEST_F(CoverSeparators, CoveringLpExamples) {
    std::uint32_t masks[16];
    std::int64_t count = 0;
    const double fit[2] = {3, 4};
    ASSERT_EQ(kpack_enumerate(1, fit, 16, masks, &count, nullptr, 7.0), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(masks[0], 3u);
    ASSERT_EQ(kpack_enumerate(1, fit, 16, masks, &count, nullptr, 6.9), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(kpack_enumerate(0, fit, 16, masks, &count, nullptr, 6.9), 2);
    std::vector<double> w(33, 1.0), y(33, 0.5), pi(33);
    double rhs = 0;
    int found = 7;
    EXPECT_EQ(kcover_lp(env_, 33, w.data(), y.data(), pi.data(), &rhs, 3.0, 0.1, &found), -1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(kcover_lp(env_, 1, w.data(), y.data(), pi.data(), &rhs, 3.0, 0.1, &found), -2);
    const int presolve = param_int(env_, ZLM_PARAM_PREIND);
    // Three items of weight 1, capacity 2 at y = 0.9 each: 2.7 > 2, the
    // facet y0 + y1 + y2 <= 2 comes out integral.
    const double w3[3] = {1, 1, 1}, y3[3] = {0.9, 0.9, 0.9};
    double p3[3];
    ASSERT_EQ(kcover_lp(env_, 3, w3, y3, p3, &rhs, 2.0, 0.1, &found), 0);
    ASSERT_EQ(found, 1);
    EXPECT_EQ(rhs, 2.0);
    for (double p : p3) EXPECT_EQ(p, 1.0);
    const double inside[3] = {0.1, 0.1, 0.1};
    ASSERT_EQ(kcover_lp(env_, 3, w3, inside, p3, &rhs, 2.0, 0.1, &found), 0);
    EXPECT_EQ(found, 0);
    // Every parameter the solve changed is back.
    EXPECT_EQ(param_int(env_, ZLM_PARAM_PREIND), presolve);
    EXPECT_EQ(param_dbl(env_, ZLM_PARAM_EPRHS), 1e-6);
    EXPECT_EQ(param_dbl(env_, ZLM_PARAM_EPOPT), 1e-6);
    EXPECT_EQ(param_int(env_, 1017), 0);
    EXPECT_EQ(param_dbl(env_, ZLM_PARAM_EPMRK), 0.01);
    // The lifting table may not grow past its limit (nothing is allocated).
    ASSERT_EQ(cutgen_ws_create_columns(env_, &ws_, 2, "BB", std::vector<double>(2, 0.0).data(),
                                       std::vector<double>(2, 1.0).data(), y3, nullptr),
              0);
    EXPECT_EQ(kcover_table_reserve(env_, ws_, 100000001), 1);
    EXPECT_EQ(kcover_table_reserve(env_, ws_, 16), 0);
    // The lifted separator's limits: a NULL workspace is refused.
    std::int32_t cnt = 0;
    const std::int32_t cols[2] = {0, 1}, comp[2] = {0, 0};
    double outc[2];
    std::int32_t outi[2];
    EXPECT_EQ(kcover_lifted(env_, nullptr, 2, cols, fit, comp, 5.0, y3, nullptr, &cnt, &rhs, outi, outc), 1004);
    int stop = 0;
    EXPECT_EQ(kcover_exact(env_, nullptr, 2, cols, fit, comp, 5.0, 0.1, y3, nullptr, &cnt, &rhs, outi, outc, 0, &stop),
              1004);
}

}  // namespace
}  // namespace zelmo

namespace zelmo {
namespace {

// Worked cases of the lifted separator and its partition.
TEST_F(CoverSeparators, LiftedCoverCases) {
    struct lifted_case {
        const char* what;
        std::vector<double> w;
        std::vector<int> comp;
        double b;
        std::vector<double> x;
        std::vector<double> coef;  // expected, per column (empty: no cut)
        double rhs;
    };
    const lifted_case cases[] = {
        // The fractional weights stay below the capacity left: no cut,
        // though a term is at one.
        {"fractional weight below capacity", {4, 1, 1}, {0, 0, 0}, 7, {1, 0.5, 0.4}, {}, 0},
        // Every fractional term alone overfills the row: those terms <= 0.
        {"single terms", {10, 10, 1}, {0, 0, 0}, 5, {0.3, 0.2, 0}, {1, 1, 0}, 0},
        // The cover x0 + x1 + x2 <= 2 of three equal terms.
        {"cover", {2, 2, 2}, {0, 0, 0}, 5, {0.9, 0.9, 0.9}, {1, 1, 1}, 2},
        // The same with the middle term complemented: y1 = 1 - x1.
        {"complemented", {2, 2, 2}, {0, 1, 0}, 5, {0.9, 0.1, 0.9}, {1, -1, 1}, 1},
    };
    for (const lifted_case& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = static_cast<int>(c.w.size());
        workspace(n, c.x);
        std::vector<int> cols(n);
        for (int j = 0; j < n; ++j) cols[j] = j;
        std::vector<int> oc(n);
        std::vector<double> ov(n);
        int count = -1;
        double rhs = 0;
        ASSERT_EQ(kcover_lifted(env_, ws_, n, cols.data(), c.w.data(), c.comp.data(), c.b, c.x.data(), nullptr, &count,
                                &rhs, oc.data(), ov.data()),
                  0);
        if (c.coef.empty()) {
            EXPECT_EQ(count, 0);
            continue;
        }
        std::vector<double> got(n, 0.0);
        for (int k = 0; k < count; ++k) got[oc[k]] = ov[k];
        EXPECT_EQ(got, c.coef);
        EXPECT_EQ(rhs, c.rhs);
    }
    // A term at one whose weight no longer fits is fractional.
    const std::vector<double> w = {5, 5}, x = {1, 1};
    const std::vector<int> cols = {0, 1}, comp = {0, 0};
    int nf = 0, nz = 0, no = 0, frac[2], zo[2];
    double c = 0, tol = 0;
    kcover_partition(2, cols.data(), w.data(), comp.data(), x.data(), 2, 7, 1e-5, &nf, &nz, &no, frac, zo, &c, &tol,
                     nullptr);
    EXPECT_EQ(no, 1);
    EXPECT_EQ(nf, 1);
    EXPECT_EQ(frac[0], 1);
    EXPECT_EQ(c, 2.0);
}

}  // namespace
}  // namespace zelmo

namespace zelmo {
namespace {

// The GUB generator through the dispatch: 2 (x0 + x1 + x2 + x3) <= 5 with
// the clique x0 + x1 <= 1 at (0.5, 0.5, 0.55, 0.5) gives the GUB cover
// x0 + x1 + x2 + x3 <= 2, violated by 0.05: refused under the first
// default threshold (0.1), kept under the second (0.1 x 0.1).
TEST_F(CoverSeparators, GubCoverUnderBothDefaultThresholds) {
    const std::vector<double> x = {0.5, 0.5, 0.55, 0.5};
    std::vector<char> type(4, 'B');
    std::vector<double> lb(4, 0.0), ub(4, 1.0);
    ASSERT_EQ(cutgen_ws_create_columns(env_, &ws_, 4, type.data(), lb.data(), ub.data(), x.data(), nullptr), 0);
    ASSERT_EQ(cutgen_ws_reserve(env_, ws_, 1, 5), 0);
    const int ind[4] = {0, 1, 2, 3};
    const double val[4] = {2, 2, 2, 2};
    cutgen_ws_append_row(ws_, 4, ind, val, 'L', 0, 5.0, clk_dummy_counter());
    knapsack k;
    k.n = 4;
    k.cliques = {{1, 2}};
    cliques(k);
    // Only the clique table of the solve state is read.
    std::vector<unsigned char> raw(sizeof(mip_solve_state), 0);
    auto* state = reinterpret_cast<mip_solve_state*>(raw.data());
    state->root_cliques = table_;
    cutgen_row* base = nullptr;
    cutgen_row* out = nullptr;
    ASSERT_EQ(cutgen_row_create(env_, &base, ws_), 0);
    ASSERT_EQ(cutgen_row_create(env_, &out, ws_), 0);
    cutgen_row_add_ws_row(base, ws_, 0, clk_dummy_counter(), 1.0);
    const struct {
        double marker;
        double score;
    } cases[] = {{kCutgenDefaults, 0.0}, {kCutgenRelaxed, 0.05}, {0.06, 0.0}, {0.04, 0.05}};
    for (const auto& c : cases) {
        double score = -1;
        ASSERT_EQ(cut_postprocess(env_, state, ws_, base, ws_->xlp, nullptr, 0.5, c.marker, nullptr, nullptr, 0, out,
                                  nullptr, &score),
                  0);
        EXPECT_NEAR(score, c.score, 1e-9) << c.marker;
        if (c.score == 0.0) {
            EXPECT_EQ(cutgen_row_nnz(out), 0);
            continue;
        }
        ASSERT_EQ(cutgen_row_nnz(out), 4);
        EXPECT_EQ(cutgen_row_rhs(out), 2.0);
        EXPECT_EQ(cutgen_row_status(out), 1);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(cutgen_row_coef(out, j, clk_dummy_counter()), 1.0);
    }
    // The plain cover of the same row misses the clique: x0 + .. + x3 <= 2
    // is its cover too, but at this point its lifting sees 0.05 < 0.1.
    cutgen_row_free(env_, &out);
    cutgen_row_free(env_, &base);
}

}  // namespace
}  // namespace zelmo
