// The BQP and RLT separators called directly on small linearised QPs: a
// box [l, u] per base column, one product column per pair with its
// McCormick rows, and short rows for RLT to multiply. Every cut either
// separator files holds at every sampled point of the box with its
// product columns at x_i x_j; a factor bounded beyond 1e5 ends BQP with
// no cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "lpopt/lp_drivers.hpp"
#include "problem/queries.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/quadratic_cuts.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/quadratic/miqp_bqp.hpp"
#include "mip/search/search.hpp"
#include "runtime/memory.hpp"
#include "mip/cuts/root_state.hpp"

namespace zelmo {
namespace {

constexpr int kBase = 4;

struct box_model {
    double lb[kBase], ub[kBase], c[kBase];
    std::vector<double> q;  // one per pair i < j, in pair order
};

box_model random_model(std::mt19937& rng, double big = 0) {
    std::uniform_int_distribution<int> lo(-2, 1), width(1, 3), cost(-5, 5), qv(-6, 6);
    box_model m;
    for (int j = 0; j < kBase; ++j) {
        m.lb[j] = lo(rng);
        m.ub[j] = m.lb[j] + width(rng);
        m.c[j] = cost(rng);
    }
    if (big > 0) m.ub[1] = big;
    for (int i = 0; i < kBase; ++i)
        for (int j = i + 1; j < kBase; ++j) m.q.push_back(qv(rng) == 0 ? -3 : qv(rng));
    return m;
}

class QuadraticCutValidity : public ::testing::Test {
protected:
    void TearDown() override { close(); }
    void close() {
        if (ws_ != nullptr) cutgen_ws_free(h_.e(), &ws_);
        if (lp_ != nullptr) ZLMfreeprob(h_.env, &lp_);
    }

    // Columns x_0..x_3 then z_ij; the McCormick rows of every product and
    // the rows x_i + x_i+1 <= u_i + u_i+1 - 1 that RLT multiplies.
    bool open(const box_model& m) {
        int st = 0;
        lp_ = ZLMcreateprob(h_.env, &st, "box");
        std::vector<double> obj(m.c, m.c + kBase), lb(m.lb, m.lb + kBase), ub(m.ub, m.ub + kBase);
        std::vector<std::pair<int, int>> pairs;
        for (int i = 0; i < kBase; ++i)
            for (int j = i + 1; j < kBase; ++j) pairs.emplace_back(i, j);
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            const auto [i, j] = pairs[p];
            obj.push_back(m.q[p]);
            const double v[4] = {m.lb[i] * m.lb[j], m.lb[i] * m.ub[j], m.ub[i] * m.lb[j], m.ub[i] * m.ub[j]};
            lb.push_back(*std::min_element(v, v + 4));
            ub.push_back(*std::max_element(v, v + 4));
        }
        const int total = static_cast<int>(obj.size());
        EXPECT_EQ(ZLMnewcols(h_.env, lp_, total, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
        auto row = std::vector<int>(3);
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            const auto [i, j] = pairs[p];
            const int w = kBase + static_cast<int>(p);
            const double li = m.lb[i], ui = m.ub[i], lj = m.lb[j], uj = m.ub[j];
            // z >= lj x_i + li x_j - li lj, z >= uj x_i + ui x_j - ui uj,
            // z <= uj x_i + li x_j - li uj, z <= lj x_i + ui x_j - ui lj.
            const double a[4][3] = {{lj, li, -1}, {uj, ui, -1}, {uj, li, -1}, {lj, ui, -1}};
            const double r[4] = {li * lj, ui * uj, li * uj, ui * lj};
            const char s[4] = {'L', 'L', 'G', 'G'};
            for (int k = 0; k < 4; ++k) {
                const int ind[3] = {i, j, w}, beg = 0;
                EXPECT_EQ(ZLMaddrows(h_.env, lp_, 0, 1, 3, &r[k], &s[k], &beg, ind, a[k], nullptr, nullptr), 0);
            }
        }
        for (int i = 0; i + 1 < kBase; ++i) {
            const int ind[2] = {i, i + 1}, beg = 0;
            const double val[2] = {1, 1}, rhs = m.ub[i] + m.ub[i + 1] - 1;
            const char s = 'L';
            EXPECT_EQ(ZLMaddrows(h_.env, lp_, 0, 1, 2, &rhs, &s, &beg, ind, val, nullptr, nullptr), 0);
        }
        zlmenv* e = h_.e();
        zlmlp* raw = reinterpret_cast<zlmlp*>(lp_);
        EXPECT_EQ(miqp_side_create(e, raw), 0);
        miqp_side_record* side = raw->miqp_side;
        side->count_a = kBase;
        side->aux_columns = static_cast<int>(pairs.size());
        const std::int64_t entries = 2 * static_cast<std::int64_t>(pairs.size());
        side->entry_count = entries;
        EXPECT_TRUE(mem_env_take(e, &side->values, kBase));
        EXPECT_TRUE(mem_env_take(e, &side->term_begin, kBase + 1));
        EXPECT_TRUE(mem_env_take(e, &side->term_count, kBase));
        EXPECT_TRUE(mem_env_take(e, &side->term_partner, entries));
        EXPECT_TRUE(mem_env_take(e, &side->term_product, entries));
        EXPECT_TRUE(mem_env_take(e, &side->entry_value, entries));
        std::int64_t k = 0;
        for (int j = 0; j < kBase; ++j) {
            side->values[j] = 0;
            side->term_begin[j] = k;
            for (int r = 0; r < kBase; ++r) {
                if (r == j) continue;
                const int lo = std::min(r, j), hi = std::max(r, j);
                std::size_t p = 0;
                while (pairs[p] != std::make_pair(lo, hi)) ++p;
                side->term_partner[k] = r;
                side->term_product[k] = r > j ? kBase + static_cast<int>(p) : -1;
                side->entry_value[k] = m.q[p];
                ++k;
            }
            side->term_count[j] = static_cast<int>(k - side->term_begin[j]);
        }
        side->term_begin[kBase] = k;
        make_node_lp_state(e, lp_, &state_, &node_lp_);
        if (::testing::Test::HasFatalFailure()) return false;
        EXPECT_EQ(miqp_bqp_build(e, raw, state_), 0);
        if (lpopt_solve_dual(e, node_lp_, nullptr) != 0) return false;
        int lpstat = 0;
        if (lp_solution_core(e, node_lp_, &lpstat, nullptr, nullptr, nullptr, nullptr, nullptr, 0, -1, 0, -1) != 0 ||
            lpstat != ZLM_STAT_OPTIMAL)
            return false;
        return cutgen_ws_create(e, &ws_, raw, node_lp_, state_, 1, 0) == 0;
    }

    // Every live cut of the thread's pool holds at sampled points of the
    // box within the pair rows, with z_ij = x_i x_j; the count of cuts checked.
    int cuts_hold(const box_model& m, std::mt19937& rng, cut_pool* pool) {
        std::vector<std::vector<double>> points;
        std::uniform_real_distribution<double> t(0, 1);
        for (int s = 0; s < 2000; ++s) {
            std::vector<double> x(kBase);
            for (int j = 0; j < kBase; ++j) {
                // The box's corners as well as its inside.
                const double v = s < 64 ? ((s >> (j % 6)) & 1) : t(rng);
                x[j] = m.lb[j] + v * (m.ub[j] - m.lb[j]);
            }
            // Points of the relaxation only: the pair rows hold.
            bool inside = true;
            for (int i = 0; i + 1 < kBase; ++i) inside = inside && x[i] + x[i + 1] <= m.ub[i] + m.ub[i + 1] - 1 + 1e-12;
            if (!inside) continue;
            for (int i = 0; i < kBase; ++i)
                for (int j = i + 1; j < kBase; ++j) x.push_back(x[i] * x[j]);
            points.push_back(x);
        }
        int count = 0;
        for (int q = 0; q < pool->count; ++q) {
            cut_record* r = nullptr;
            if (cpool_cut_at(pool, q, &r) != 0 || r == nullptr || r->status < 0) continue;
            ++count;
            for (const auto& x : points) {
                double a = 0;
                for (int k = 0; k < r->nnz; ++k) a += r->val[k] * x[static_cast<std::size_t>(r->ind[k])];
                const double tol = 1e-6 * (1 + std::fabs(r->rhs));
                if (r->sense == 'E') {
                    EXPECT_NEAR(a, r->rhs, tol) << "kind " << static_cast<int>(r->kind);
                } else {
                    EXPECT_LE(a, r->rhs + tol) << "kind " << static_cast<int>(r->kind);
                }
            }
        }
        return count;
    }

    env_holder h_;
    ZLMLPptr lp_ = nullptr;
    mip_solve_state* state_ = nullptr;
    zlmlp* node_lp_ = nullptr;
    cutgen_workspace* ws_ = nullptr;
};

TEST_F(QuadraticCutValidity, EveryCutHoldsAtSampledPointsOfTheBox) {
    std::mt19937 rng(159);
    int models = 0, bqp = 0, rlt = 0, local = 0;
    for (int trial = 0; trial < 30; ++trial) {
        const box_model m = random_model(rng);
        if (!open(m)) {
            close();
            continue;
        }
        ++models;
        zlmlp* raw = reinterpret_cast<zlmlp*>(lp_);
        search_controls* ctl = raw->mip->controls;
        int cuts = 0;
        std::int64_t nz = 0;
        ASSERT_EQ(sep_bqp(h_.e(), raw, node_lp_, state_, ws_, ctl, 50, 100000, state_->cut_set_shared, 0, &cuts, &nz),
                  0);
        bqp += cuts_hold(m, rng, cpool_thread_pool(state_->cut_set_shared, 0));
        cpool_clear(h_.e(), cpool_thread_pool(state_->cut_set_shared, 0));
        ASSERT_EQ(sep_rlt(h_.e(), raw, node_lp_, state_, ws_, ctl, 50, 100000, state_->cut_set_shared, 0, 1, &cuts,
                          &nz),
                  0);
        rlt += cuts_hold(m, rng, cpool_thread_pool(state_->cut_set_shared, 0));
        // Below the root: one pass, the cuts in the controls' local pool.
        ASSERT_EQ(sep_bqp(h_.e(), raw, node_lp_, state_, ws_, ctl, 50, 100000, nullptr, 0, &cuts, &nz), 0);
        if (ctl->local_cut_pool != nullptr) local += cuts_hold(m, rng, ctl->local_cut_pool);
        close();
    }
    EXPECT_GE(models, 20);
    EXPECT_GT(bqp, 0);
    EXPECT_GT(rlt, 0);
    EXPECT_GT(local, 0);
}

TEST_F(QuadraticCutValidity, AFactorBoundBeyondTheScaleEndsBqpWithNoCut) {
    std::mt19937 rng(7);
    const box_model m = random_model(rng, 2e5);
    ASSERT_TRUE(open(m));
    zlmlp* raw = reinterpret_cast<zlmlp*>(lp_);
    int cuts = -1;
    std::int64_t nz = -1;
    ASSERT_EQ(sep_bqp(h_.e(), raw, node_lp_, state_, ws_, raw->mip->controls, 50, 100000, state_->cut_set_shared, 0,
                      &cuts, &nz),
              0);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(nz, 0);
    EXPECT_EQ(cpool_live_count(cpool_thread_pool(state_->cut_set_shared, 0)), 0);
}

}  // namespace
}  // namespace zelmo
