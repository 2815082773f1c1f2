// Clique cuts and implied-bound cuts: the cuts of small models hold at
// every feasible point and cut the LP point off; the worked implied-bound
// examples; and on MIPLIB 3 models, with both families on, no cut cuts off
// the published solution, the counts the log prints are the counts the API
// reports, and the closed models reach their optima with answers that pass
// an independent check.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/cliques/root_cliques.hpp"
#include "mip/probed_search.hpp"
#include "mip/probing/clique_ops.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"
#include "root_state.hpp"
#include "runtime/random.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

std::vector<cut_record*> pool_cuts(mip_solve_state* s) {
    std::vector<cut_record*> out;
    cut_pool* pool = cpool_thread_pool(s->cut_set_shared, 0);
    for (int p = 0; p < pool->count; ++p) {
        cut_record* c = nullptr;
        if (cpool_cut_at(pool, p, &c) == 0 && c != nullptr && c->status >= 0) out.push_back(c);
    }
    return out;
}

double activity(const cut_record* c, const double* x) {
    double a = 0;
    for (int k = 0; k < c->nnz; ++k) a += c->val[k] * x[c->ind[k]];
    return a;
}

class SmallModel : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        lp_ = ZLMcreateprob(env_, &status, "small");
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }
    void prepare() {
        ASSERT_NO_FATAL_FAILURE(make_root_state(e(), lp_, &state_));
        ASSERT_EQ(cpool_set_resize(e(), state_->cut_set_shared, 1), 0);
        ASSERT_EQ(mip_node_lp_create(e(), raw()), 0);
        node_lp_ = raw()->copy2;
        ASSERT_EQ(lpopt_solve_primal(e(), node_lp_, nullptr), 0);
    }
    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }
    zlmenv* e() const { return reinterpret_cast<zlmenv*>(env_); }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    mip_solve_state* state_ = nullptr;
    zlmlp* node_lp_ = nullptr;
};

// Six binaries in an odd cycle of pair conflicts plus a triangle: the LP
// sets everything to 1/2, and the triangle x0 + x1 + x2 <= 1 is the cut.
TEST_F(SmallModel, CliqueCutsHoldEverywhereAndCutTheLpPointOff) {
    const int n = 6;
    std::vector<double> obj(n, -1.0), lb(n, 0.0), ub(n, 1.0);
    ASSERT_EQ(ZLMnewcols(env_, lp_, n, obj.data(), lb.data(), ub.data(), "BBBBBB", nullptr), 0);
    // Pair rows x_a + x_b <= 1: the triangle 0-1-2 and 3-4-5, and 2-3.
    const int pairs[7][2] = {{0, 1}, {1, 2}, {0, 2}, {3, 4}, {4, 5}, {3, 5}, {2, 3}};
    for (const auto& p : pairs) {
        const double rhs = 1, val[2] = {1, 1};
        const char sense = 'L';
        const int beg = 0, ind[2] = {p[0], p[1]};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    }
    ASSERT_NO_FATAL_FAILURE(prepare());
    ASSERT_EQ(mpre_root_clique_reductions(e(), raw(), state_, nullptr, nullptr), 0);
    ASSERT_GT(clq_get_count(state_->root_cliques), 0);
    const double* x = node_lp_->solution->x;
    std::uint64_t before = 0, after = 0;
    rand_get_state(e(), &before);
    int cuts = -1;
    std::int64_t nnz = -1;
    ASSERT_EQ(sep_clique(e(), raw(), node_lp_, state_, x, 10, 1000, state_->cut_set_shared, 0, &cuts, &nnz), 0);
    rand_get_state(e(), &after);
    EXPECT_EQ(before, after);
    ASSERT_GE(cuts, 2);
    const std::vector<cut_record*> found = pool_cuts(state_);
    ASSERT_EQ(static_cast<int>(found.size()), cuts);
    for (const cut_record* c : found) {
        EXPECT_EQ(c->kind, kCutClique);
        EXPECT_GT(activity(c, x) - c->rhs, 0.1);
        for (unsigned p = 0; p < (1u << n); ++p) {
            bool feasible = true;
            for (const auto& q : pairs) feasible &= !(((p >> q[0]) & 1u) && ((p >> q[1]) & 1u));
            if (!feasible) continue;
            double a = 0;
            for (int k = 0; k < c->nnz; ++k) a += c->val[k] * ((p >> c->ind[k]) & 1u);
            EXPECT_LE(a, c->rhs + 1e-9) << p;
        }
    }
    // Again: the same cuts are duplicates now, and no stored clique is
    // examined with max cuts 0.
    ASSERT_EQ(sep_clique(e(), raw(), node_lp_, state_, x, 10, 1000, state_->cut_set_shared, 0, &cuts, &nnz), 0);
    EXPECT_EQ(cuts, 0);
    ASSERT_EQ(sep_clique(e(), raw(), node_lp_, state_, x, 0, 1000, state_->cut_set_shared, 0, &cuts, &nnz), 0);
    EXPECT_EQ(cuts, 0);
}

TEST(ImpliedBoundPair, WorkedExampleScalesByTheLargerBound) {
    std::int32_t ind[2];
    double val[2], rhs = 0;
    // x_b = 1 implies x_t <= 2, x_t in [0, 10]: x_t + 8 x_b <= 10, scaled by 10.
    implbd_cut_pair(0, 1, 1, 'U', ind, val, 10.0, 2.0, &rhs);
    EXPECT_EQ(ind[0], 0);
    EXPECT_EQ(ind[1], 1);
    EXPECT_DOUBLE_EQ(val[0], 0.8);
    EXPECT_DOUBLE_EQ(val[1], 0.1);
    EXPECT_DOUBLE_EQ(rhs, 1.0);
    // The four kinds at their two truth values: the cut is tight at the
    // implied bound with the literal true and at G with it false.
    struct Case {
        int v;
        char kind;
    } cases[] = {{1, 'U'}, {0, 'U'}, {1, 'L'}, {0, 'L'}};
    for (const Case& c : cases) {
        const double g = c.kind == 'U' ? 10.0 : -4.0, beta = c.kind == 'U' ? 2.0 : 3.0;
        implbd_cut_pair(0, c.v, 1, c.kind, ind, val, g, beta, &rhs);
        for (int xb : {0, 1}) {
            const bool literal = xb == c.v;
            const double xt = literal ? beta : g;
            EXPECT_NEAR(val[0] * xb + val[1] * xt, rhs, 1e-12) << c.kind << c.v << xb;
        }
    }
}

// x_t in [0, 10] and a binary x_b with x_b = 1 implying x_t <= 2.
class ImpliedBoundCuts : public SmallModel {
protected:
    void SetUp() override {
        SmallModel::SetUp();
        const double obj[2] = {-1, 0}, lb[2] = {0, 0}, ub[2] = {10, 1};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, "CB", nullptr), 0);
        // x_t + 8 x_b <= 10 makes the implication true in the model.
        const double rhs = 10, val[2] = {1, 8};
        const char sense = 'L';
        const int beg = 0, ind[2] = {0, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
        ASSERT_NO_FATAL_FAILURE(prepare());
        ASSERT_EQ(impl_create_for_state(e(), state_, 1, 2), 0);
        auto* t = static_cast<implication_table*>(state_->parts[kPartImplTable].current);
        ASSERT_EQ(impl_add(e(), t, state_->global_lb, state_->global_ub, 1, 0, 2.0, 'C', 'U', 1, -1), 0);
    }
    int separate(double xb, double xt, int* cuts) {
        std::vector<double> x{xt, xb};
        std::int64_t nnz = 0;
        return sep_implbd(e(), raw(), node_lp_, state_, x.data(), nullptr, nullptr, nullptr, 10, 1000, kImplBdGlobal,
                          state_->cut_set_shared, 0, cuts, &nnz);
    }
};

TEST_F(ImpliedBoundCuts, ViolatedPointGivesTheScaledCutOthersNone) {
    int cuts = -1;
    ASSERT_EQ(separate(0.3, 7.5, &cuts), 0);
    EXPECT_EQ(cuts, 0);
    ASSERT_EQ(separate(0.9, 8.0, &cuts), 0);
    ASSERT_EQ(cuts, 1);
    const std::vector<cut_record*> found = pool_cuts(state_);
    ASSERT_EQ(found.size(), 1u);
    const cut_record* c = found[0];
    EXPECT_EQ(c->kind, kCutImpliedBound);
    ASSERT_EQ(c->nnz, 2);
    // 0.1 x_t + 0.8 x_b <= 1, as the pool scales it.
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(c->val[k] / c->rhs, c->ind[k] == 0 ? 0.1 : 0.8, 1e-12);
    // Without the global bit nothing is separated.
    std::vector<double> x{8.0, 0.9};
    std::int64_t nnz = 0;
    ASSERT_EQ(sep_implbd(e(), raw(), node_lp_, state_, x.data(), nullptr, nullptr, nullptr, 10, 1000, 0,
                         state_->cut_set_shared, 0, &cuts, &nnz),
              0);
    EXPECT_EQ(cuts, 0);
}

// Local implied bounds: with the node's bound on x_t tighter than the
// global one the entry goes to the local list with that bound (the node
// code writes the row), and no global cut is made from it.
TEST_F(ImpliedBoundCuts, TighterNodeBoundsGiveLocalCandidates) {
    struct local_case {
        const char* name;
        double node_ub;  // of x_t; the global bound is 10
        int flags;
        int candidates;  // in the local list, with bound node_ub
        int pool_cuts;
    };
    const local_case cases[] = {
        {"node bound tighter, local only", 6, kImplBdLocal, 1, 0},
        {"node bound tighter, both", 6, kImplBdLocal | kImplBdGlobal, 1, 0},
        {"node bound as the global one", 10, kImplBdLocal | kImplBdGlobal, 0, 1},
        {"node bound as the global one, local only", 10, kImplBdLocal, 0, 0},
    };
    state_->cuts.local_implied = 3;
    state_->cuts.local_implied_factor = 0.01;
    for (const local_case& c : cases) {
        SCOPED_TRACE(c.name);
        impl_candidate_list* list = nullptr;
        ASSERT_EQ(node_implrows_create(e(), &list), 0);
        const int before = static_cast<int>(pool_cuts(state_).size());
        std::vector<double> x{5.0, 0.9}, llb{0.0, 0.0}, lub{c.node_ub, 1.0};
        int cuts = -1;
        std::int64_t nnz = 0;
        ASSERT_EQ(sep_implbd(e(), raw(), node_lp_, state_, x.data(), llb.data(), lub.data(), list, 10, 1000, c.flags,
                             state_->cut_set_shared, 0, &cuts, &nnz),
                  0);
        EXPECT_EQ(node_implrows_count(list), c.candidates);
        EXPECT_EQ(static_cast<int>(pool_cuts(state_).size()) - before, c.pool_cuts);
        EXPECT_EQ(cuts, c.candidates + c.pool_cuts);
        if (node_implrows_count(list) == 1) {
            EXPECT_EQ(list->value[0], c.node_ub);
            // The row the node code writes: x_t + 4 x_b <= 6 at unit scale.
            // It holds wherever the node's bounds and the model do, and cuts
            // the point off.
            std::int32_t k = 0, ind[3];
            double val[3], rhs = 0;
            const auto* t = static_cast<const implication_table*>(state_->parts[kPartImplTable].current);
            ASSERT_EQ(node_implrow_build(e(), raw(), t, list->key[0], list->value[0], &k, ind, val, &rhs), 0);
            ASSERT_EQ(k, 2);
            auto lhs = [&](double xt, double xb) {
                double a = 0;
                for (int q = 0; q < k; ++q) a += val[q] * (ind[q] == 0 ? xt : xb);
                return a;
            };
            for (double xb : {0.0, 1.0})
                for (double xt = 0; xt <= c.node_ub + 1e-12; xt += 0.5)
                    if (xt + 8 * xb <= 10) {
                        EXPECT_LE(lhs(xt, xb), rhs + 1e-9) << xt << " " << xb;
                    }
            EXPECT_GT(lhs(x[0], x[1]) - rhs, 0.1 * std::fabs(rhs));
        }
        node_implrows_free(e(), &list);
    }
}

// A covering row as the source: x0 + x1 >= 1 held tight (its binary slack
// 0) leaves x0 + x1 + y <= 3 a slack of at least 1, since then
// 2 x0 + 2 x1 - y >= 1 makes y <= 1. Writing both slacks out gives
// y <= 1, which holds at every feasible point (with x0 = x1 = 1 the second
// row allows y <= 1 too) and cuts off y = 2.
TEST(ImpliedBoundRows, TightCoveringRowStrengthensAnotherRow) {
    env_holder h;
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(h.env, &status, "cover");
    ASSERT_EQ(status, 0);
    const double obj[3] = {0, 0, -1}, lb[3] = {0, 0, 0}, ub[3] = {1, 1, 3};
    ASSERT_EQ(ZLMnewcols(h.env, lp, 3, obj, lb, ub, "BBI", nullptr), 0);
    const double rhs[3] = {1, 3, 1};
    const char sense[3] = {'G', 'L', 'G'};
    const int beg[3] = {0, 2, 5}, ind[8] = {0, 1, 0, 1, 2, 0, 1, 2};
    const double val[8] = {1, 1, 1, 1, 1, 2, 2, -1};
    ASSERT_EQ(ZLMaddrows(h.env, lp, 0, 3, 8, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    mip_solve_state* state = nullptr;
    ASSERT_NO_FATAL_FAILURE(make_root_state(h.e(), lp, &state));
    ASSERT_EQ(cpool_set_resize(h.e(), state->cut_set_shared, 1), 0);
    ASSERT_EQ(impl_create_for_state(h.e(), state, 3, 3), 0);
    auto* ext = static_cast<char*>(state->parts[kPartExtTypeCopy].current);
    ASSERT_NE(ext, nullptr);
    ext[3] = 'B';
    auto* t = static_cast<implication_table*>(state->parts[kPartImplTable].current);
    ASSERT_EQ(impl_add(h.e(), t, state->global_lb, state->global_ub, 3, 4, 1.0, 'C', 'L', 0, 0), 0);
    std::vector<double> x{0.5, 0.5, 2.0};
    int cuts = 0;
    std::int64_t nnz = 0;
    ASSERT_EQ(sep_implbd(h.e(), reinterpret_cast<zlmlp*>(lp), nullptr, state, x.data(), nullptr, nullptr, nullptr, 10,
                         1000, kImplBdGlobal, state->cut_set_shared, 0, &cuts, &nnz),
              0);
    ASSERT_EQ(cuts, 1);
    const std::vector<cut_record*> found = pool_cuts(state);
    ASSERT_EQ(found.size(), 1u);
    const cut_record* c = found[0];
    ASSERT_EQ(c->nnz, 1);
    EXPECT_EQ(c->ind[0], 2);
    EXPECT_NEAR(c->rhs / c->val[0], 1.0, 1e-12);
    EXPECT_GT(c->val[0], 0);
    for (int x0 = 0; x0 <= 1; ++x0)
        for (int x1 = 0; x1 <= 1; ++x1)
            for (int y = 0; y <= 3; ++y)
                if (x0 + x1 >= 1 && x0 + x1 + y <= 3 && 2 * x0 + 2 * x1 - y >= 1) {
                    EXPECT_LE(c->val[0] * y, c->rhs + 1e-9) << x0 << x1 << y;
                }
    ZLMfreeprob(h.env, &lp);
}

// Implications read off by enumeration on small all-integer models, with
// binary columns and binary row slacks as sources and columns and row
// slacks as targets: every cut the separator makes from them at random
// points holds at every feasible point. Half the models get slack sources
// only, so the rows strengthened by a slack are seen on their own.
TEST(ImpliedBoundRows, CutsFromEnumeratedImplicationsHoldEverywhere) {
    std::mt19937 rng(87089);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    long long cuts_seen = 0, slack_only_cuts = 0, long_cuts = 0;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        env_holder h;
        int status = 0;
        ZLMLPptr lp = ZLMcreateprob(h.env, &status, "enum");
        ASSERT_EQ(status, 0);
        const int n = pick(3, 5);
        std::vector<double> lb(n, 0.0), ub(n, 1.0), obj(n);
        std::string types(n, 'B');
        for (int j = 0; j < n; ++j) {
            obj[j] = pick(-3, 3);
            if (pick(0, 2) == 0) types[j] = 'I', ub[j] = pick(2, 3);
        }
        ASSERT_EQ(ZLMnewcols(h.env, lp, n, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
        struct dense_row {
            std::vector<double> a;
            char sense;
            double rhs;
        };
        std::vector<dense_row> rows;
        // Packing rows over binaries have binary slacks.
        for (int k = pick(1, 2); k > 0; --k) {
            dense_row r{std::vector<double>(n, 0.0), 'L', 1};
            for (int j = 0; j < n; ++j)
                if (types[j] == 'B' && pick(0, 1) == 0) r.a[j] = 1;
            rows.push_back(r);
        }
        for (int k = pick(1, 3); k > 0; --k) {
            dense_row r{std::vector<double>(n, 0.0), pick(0, 1) == 0 ? 'L' : 'G', 0};
            double lo = 0, hi = 0;
            for (int j = 0; j < n; ++j) {
                r.a[j] = pick(0, 1) == 0 ? 0 : pick(-3, 3);
                lo += std::min(r.a[j] * lb[j], r.a[j] * ub[j]);
                hi += std::max(r.a[j] * lb[j], r.a[j] * ub[j]);
            }
            r.rhs = std::floor(lo + (hi - lo) * pick(3, 7) / 10.0);
            rows.push_back(r);
        }
        const int m = static_cast<int>(rows.size());
        for (const dense_row& r : rows) {
            std::vector<int> ind;
            std::vector<double> val;
            for (int j = 0; j < n; ++j)
                if (r.a[j] != 0) ind.push_back(j), val.push_back(r.a[j]);
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(h.env, lp, 0, 1, static_cast<int>(ind.size()), &r.rhs, &r.sense, &beg, ind.data(),
                                 val.data(), nullptr, nullptr),
                      0);
        }
        // Feasible points, each with its row slacks after the columns.
        std::vector<std::vector<double>> points;
        std::vector<double> p(n + m);
        std::function<void(int)> visit = [&](int j) {
            if (j == n) {
                for (int i = 0; i < m; ++i) {
                    double act = 0;
                    for (int q = 0; q < n; ++q) act += rows[i].a[q] * p[q];
                    p[n + i] = rows[i].sense == 'L' ? rows[i].rhs - act : act - rows[i].rhs;
                    if (p[n + i] < -1e-9) return;
                }
                points.push_back(p);
                return;
            }
            for (double v = lb[j]; v <= ub[j]; v += 1) p[j] = v, visit(j + 1);
        };
        visit(0);
        if (points.empty()) {
            ZLMfreeprob(h.env, &lp);
            continue;
        }
        mip_solve_state* state = nullptr;
        ASSERT_NO_FATAL_FAILURE(make_root_state(h.e(), lp, &state));
        ASSERT_EQ(cpool_set_resize(h.e(), state->cut_set_shared, 1), 0);
        ASSERT_EQ(impl_create_for_state(h.e(), state, m, n), 0);
        auto* table = static_cast<implication_table*>(state->parts[kPartImplTable].current);
        // A row slack is binary when it takes the values 0 and 1 alone.
        auto* ext = static_cast<char*>(state->parts[kPartExtTypeCopy].current);
        ASSERT_NE(ext, nullptr);
        for (int i = 0; i < m; ++i) {
            bool binary = true;
            for (const auto& q : points) binary &= std::fabs(q[n + i]) < 1e-9 || std::fabs(q[n + i] - 1) < 1e-9;
            ext[n + i] = binary ? 'B' : 'C';
        }
        const bool slack_only = trial % 2 == 0;
        // Entries: source b = v implies the tightest bound seen on target k.
        int entries = 0;
        for (int b = 0; b < n + m; ++b) {
            const bool binary = b < n ? types[b] == 'B' : ext[b] == 'B';
            if (!binary || (b < n && slack_only)) continue;
            for (int v = 0; v < 2; ++v) {
                for (int k = 0; k < n + m; ++k) {
                    if (k == b || (k < n && types[k] == 'B')) continue;
                    double lo = 1e30, hi = -1e30;
                    for (const auto& q : points)
                        if (std::fabs(q[b] - v) < 1e-9) lo = std::min(lo, q[k]), hi = std::max(hi, q[k]);
                    if (lo > hi) continue;
                    const double glo = k < n ? lb[k] : 0.0;
                    if (lo > glo + 0.5) {
                        ASSERT_EQ(impl_add(h.e(), table, state->global_lb, state->global_ub, b, k, lo,
                                           k < n ? types[k] : 'C', 'L', v, 0),
                                  0);
                        ++entries;
                    }
                    if (k < n && hi < ub[k] - 0.5) {
                        ASSERT_EQ(impl_add(h.e(), table, state->global_lb, state->global_ub, b, k, hi, types[k], 'U',
                                           v, 0),
                                  0);
                        ++entries;
                    }
                }
            }
        }
        zlmlp* raw = reinterpret_cast<zlmlp*>(lp);
        for (int round = 0; round < 6 && entries > 0; ++round) {
            std::vector<double> x(n);
            for (int j = 0; j < n; ++j) x[j] = std::uniform_real_distribution<double>(lb[j], ub[j])(rng);
            int cuts = 0;
            std::int64_t nnz = 0;
            ASSERT_EQ(sep_implbd(h.e(), raw, nullptr, state, x.data(), nullptr, nullptr, nullptr, 100, 100000,
                                 kImplBdGlobal, state->cut_set_shared, 0, &cuts, &nnz),
                      0);
        }
        for (const cut_record* c : pool_cuts(state)) {
            ++cuts_seen;
            slack_only_cuts += slack_only;
            long_cuts += c->nnz > 2;
            for (const auto& q : points) EXPECT_LE(activity(c, q.data()), c->rhs + 1e-7) << ::testing::PrintToString(q);
        }
        if (::testing::Test::HasFailure()) return;
        ZLMfreeprob(h.env, &lp);
    }
    EXPECT_GT(cuts_seen, 20);
    EXPECT_GT(slack_only_cuts, 5);
    EXPECT_GT(long_cuts, 5);
}

// ---------------------------------------------------------------- MIPLIB

struct cut_model {
    const char* name;
    long node_limit;  // 0: solve to optimality
    double tol;
};

TEST(CliqueImplBdMiplib, CutsHoldAtKnownSolutionsAndCountsAgree) {
    const cut_model models[] = {{"p0033", 0, 1e-6}, {"p0201", 0, 1e-6},  {"p0282", 0, 1e-6},
                                {"lseu", 0, 1e-6},  {"misc03", 0, 1e-6}, {"mod008", 0, 1e-6},
                                {"qnet1", 100, 1e-4}, {"misc06", 100, 1e-4}, {"vpm2", 300, 1e-6}};
    std::vector<std::string> names;
    for (const cut_model& m : models) names.push_back(m.name);
    const std::vector<miptest::miplib_model> known = miptest::miplib_models(names);
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    long long clique_cuts = 0, implbd_cuts = 0;
    for (const cut_model& cm : models) {
        SCOPED_TRACE(cm.name);
        const miptest::miplib_model* km = nullptr;
        for (const miptest::miplib_model& k : known)
            if (k.name == cm.name) km = &k;
        if (km == nullptr) continue;
        int cliques = -1, implbd = -1;
        const miptest::probed_run run = miptest::probed_search(
            *km, cm.tol,
            [&](ZLMENVptr env, ZLMLPptr) {
                ZLMsetintparam(env, ZLM_PARAM_CLIQUES, 2);
                ZLMsetintparam(env, ZLM_PARAM_IMPLBD, 2);
                if (cm.node_limit > 0) ZLMsetlongparam(env, ZLM_PARAM_NODELIM, cm.node_limit);
            },
            [&](ZLMENVptr env, ZLMLPptr lp) {
                ZLMgetnumcuts(env, lp, ZLM_CUT_CLIQUE, &cliques);
                ZLMgetnumcuts(env, lp, ZLM_CUT_IMPLBD, &implbd);
            });
        EXPECT_EQ(run.rc, 0);
        EXPECT_EQ(run.violations, 0) << run.checked << " cuts checked";
        ASSERT_GE(cliques, 0);
        ASSERT_GE(implbd, 0);
        clique_cuts += cliques;
        implbd_cuts += implbd;
        // The families are on, so their lines are printed even for no cuts.
        EXPECT_NE(run.log.find("Clique cuts applied:  " + std::to_string(cliques) + "\n"), std::string::npos)
            << run.log;
        EXPECT_NE(run.log.find("Implied bound cuts applied:  " + std::to_string(implbd) + "\n"), std::string::npos)
            << run.log;
        if (cm.node_limit == 0) {
            EXPECT_TRUE(run.ok) << run.fault;
        }
    }
    EXPECT_GT(clique_cuts, 0);
    EXPECT_GT(implbd_cuts, 0);
}

// Local implied bounds on their most aggressive setting (which also makes
// the root keep its implication table): every local row holds at the
// published solution wherever the node's bounds contain it, every global
// cut everywhere, and the answers are the optima. (These models give no
// local row that cuts; the node cut loop's test writes some.)
TEST(CliqueImplBdMiplib, LocalImpliedBoundsHoldInTheirSubtrees) {
    const cut_model models[] = {{"egout", 0, 1e-6},   {"khb05250", 0, 1e-6}, {"dcmulti", 0, 1e-6},
                                {"gesa3", 0, 1e-6},   {"misc06", 0, 1e-4}};
    std::vector<std::string> names;
    for (const cut_model& m : models) names.push_back(m.name);
    const std::vector<miptest::miplib_model> known = miptest::miplib_models(names);
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const cut_model& cm : models) {
        SCOPED_TRACE(cm.name);
        const miptest::miplib_model* km = nullptr;
        for (const miptest::miplib_model& k : known)
            if (k.name == cm.name) km = &k;
        if (km == nullptr) continue;
        int local = -1, implbd = -1;
        const miptest::probed_run run = miptest::probed_search(
            *km, cm.tol,
            [&](ZLMENVptr env, ZLMLPptr) {
                ZLMsetintparam(env, ZLM_PARAM_LOCALIMPLBD, 3);
                if (cm.node_limit > 0) ZLMsetlongparam(env, ZLM_PARAM_NODELIM, cm.node_limit);
            },
            [&](ZLMENVptr env, ZLMLPptr lp) {
                ZLMgetnumcuts(env, lp, ZLM_CUT_LOCALIMPLBD, &local);
                ZLMgetnumcuts(env, lp, ZLM_CUT_IMPLBD, &implbd);
            });
        EXPECT_EQ(run.rc, 0);
        EXPECT_EQ(run.violations, 0) << run.checked << " cuts checked";
        ASSERT_GE(local, 0);
        // Local rows are counted with the global ones on the summary line.
        if (local + implbd > 0) {
            EXPECT_NE(run.log.find("Implied bound cuts applied:  " + std::to_string(local + implbd) + "\n"),
                      std::string::npos)
                << run.log;
        }
        if (cm.node_limit == 0) {
            EXPECT_TRUE(run.ok) << run.fault;
        }
    }
}

}  // namespace
}  // namespace zelmo
