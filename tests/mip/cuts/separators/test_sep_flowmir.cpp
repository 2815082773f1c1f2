// How one aggregation pass of the flow cover and MIR separator ends: a cut
// that is deep for its size ends the pass, a shallow one stays in the pool
// while the aggregation goes on to a longer base row. Shown on small
// fixed-charge programs called with a cut limit of one (the limit is read
// between passes only, so a second cut can come only from a pass that went
// on), and on a MIPLIB 3 model with flow structure solved to its optimum.
// Then on single-item lot sizing: what the choice of the next row costs on
// a row long in entries it does not weigh, and the set-up links replaced
// through their variable bounds at the automatic setting as at level 1.
// Last, general integers tied to continuous columns by two-entry rows: the
// ties replace the continuous columns in the base rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/root_state.hpp"
#include "mip/cuts/separators/separators.hpp"
#include "mip/mip.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Arcs j = 0..k-1 with an opening binary x_j (column j) and a flow y_j
// (column k + j) bounded by y_j <= u_j x_j; demand rows ask a set of arcs
// for at least d; each opening costs, each unit of flow a little.
struct fc_model {
    int k = 0;
    std::vector<double> obj, ub;
    std::string ctype;
    std::vector<std::vector<std::pair<int, double>>> rows;
    std::vector<double> rhs;
    std::vector<char> sense;
};

fc_model random_fc(std::mt19937& rng) {
    std::uniform_int_distribution<int> arcs(4, 9), cap(2, 40), fixed(3, 60), unit(0, 3), nd(2, 3), pick(0, 2);
    fc_model p;
    p.k = arcs(rng);
    const int m = nd(rng);
    std::vector<double> u(p.k);
    for (int j = 0; j < p.k; ++j) u[j] = cap(rng);
    for (int j = 0; j < p.k; ++j) p.obj.push_back(fixed(rng)), p.ub.push_back(1), p.ctype += 'B';
    for (int j = 0; j < p.k; ++j) p.obj.push_back(unit(rng)), p.ub.push_back(u[j]), p.ctype += 'C';
    for (int l = 0; l < m; ++l) p.obj.push_back(0), p.ub.push_back(1e4), p.ctype += 'C';
    std::vector<std::pair<int, double>> demand;
    for (int l = 0; l < m; ++l) demand.push_back({2 * p.k + l, 1.0});
    double total = 0;
    for (double c : u) total += c;
    p.rows.push_back(demand);
    p.rhs.push_back(std::floor(total * 0.4) + 0.5);
    p.sense.push_back('G');
    for (int l = 0; l < m; ++l) {
        std::vector<std::pair<int, double>> row{{2 * p.k + l, 1.0}};
        for (int j = 0; j < p.k; ++j)
            if (j % m == l || pick(rng) == 0) row.push_back({p.k + j, -1.0});
        p.rows.push_back(row);
        p.rhs.push_back(0);
        p.sense.push_back('L');
    }
    for (int j = 0; j < p.k; ++j) {
        p.rows.push_back({{p.k + j, 1.0}, {j, -u[j]}});
        p.rhs.push_back(0);
        p.sense.push_back('L');
    }
    return p;
}

class FlowMirPass : public ::testing::Test {
protected:
    void TearDown() override { close(); }
    void close() {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }
    bool open(const fc_model& p) {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        lp_ = ZLMcreateprob(env_, &status, "fc");
        const int n = static_cast<int>(p.obj.size());
        std::vector<double> lb(n, 0.0);
        EXPECT_EQ(ZLMnewcols(env_, lp_, n, p.obj.data(), lb.data(), p.ub.data(), p.ctype.c_str(), nullptr), 0);
        for (std::size_t i = 0; i < p.rows.size(); ++i) {
            std::vector<int> ind;
            std::vector<double> val;
            for (const auto& [j, a] : p.rows[i]) ind.push_back(j), val.push_back(a);
            const int beg = 0;
            EXPECT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &p.rhs[i], &p.sense[i], &beg,
                                 ind.data(), val.data(), nullptr, nullptr),
                      0);
        }
        zlmenv* e = raw_env();
        make_node_lp_state(e, lp_, &state_, &node_lp_);
        if (::testing::Test::HasFatalFailure()) return false;
        if (lpopt_solve_dual(e, node_lp_, nullptr) != 0) return false;
        int lpstat = 0;
        double z = 0;
        if (lp_solution_core(e, node_lp_, &lpstat, &z, nullptr, nullptr, nullptr, nullptr, 0, -1, 0, -1) != 0 ||
            lpstat != ZLM_STAT_OPTIMAL)
            return false;
        raw()->mip->controls->node_objective = z;
        return true;
    }
    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }
    zlmenv* raw_env() const { return reinterpret_cast<zlmenv*>(env_); }
    cut_pool* pool() const { return cpool_thread_pool(state_->cut_set_shared, 0); }

    // Violation at the LP point and length of every cut in the pool, in the
    // order they were filed.
    std::vector<std::pair<double, int>> filed() const {
        std::vector<std::pair<double, int>> out;
        const double* x = node_lp_->solution->x;
        cut_pool* c = pool();
        for (int q = 0; q < c->count; ++q) {
            cut_record* r = nullptr;
            if (cpool_cut_at(c, q, &r) != 0 || r == nullptr || r->status < 0) continue;
            double a = 0;
            for (int t = 0; t < r->nnz; ++t) a += r->val[t] * x[r->ind[t]];
            out.push_back({a - r->rhs, r->nnz});
        }
        return out;
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    mip_solve_state* state_ = nullptr;
    zlmlp* node_lp_ = nullptr;
};

// With a cut limit of one, the main loop stops after the first pass that
// filed a cut, so every cut but the last comes from a pass that went on
// after it: each must be shallow for its size, and the models where the
// aggregation went on must end on a deep cut. Models whose first cut is
// deep file that cut alone.
TEST_F(FlowMirPass, OnlyADeepCutEndsThePass) {
    std::mt19937 rng(11);
    int went_on = 0, ended_at_first = 0, weak_then_deep = 0;
    for (int trial = 0; trial < 120; ++trial) {
        SCOPED_TRACE(trial);
        const fc_model p = random_fc(rng);
        if (!open(p)) {
            close();
            continue;
        }
        int cuts = 0;
        std::int64_t nz = 0;
        ASSERT_EQ(sep_flowcover_mir(raw_env(), raw(), node_lp_, state_, nullptr, 1, 100000, 0, 3,
                                    state_->cut_set_shared, 0, 1, &cuts, &nz),
                  0);
        const auto f = filed();
        EXPECT_EQ(static_cast<int>(f.size()), cuts);
        for (std::size_t q = 0; q + 1 < f.size(); ++q)
            EXPECT_LT(f[q].first, 0.1 * f[q].second) << "cut " << q << " was deep but the pass went on";
        if (f.size() >= 2) {
            ++went_on;
            if (f.back().first >= 0.1 * f.back().second) ++weak_then_deep;
        }
        if (f.size() == 1 && f[0].first >= 0.1 * f[0].second) ++ended_at_first;
        close();
    }
    EXPECT_GE(went_on, 5);
    EXPECT_EQ(weak_then_deep, went_on);
    EXPECT_GE(ended_at_first, 5);
}


// Single-item lot sizing over T periods: production x_t (column t), stock
// s_t (T + t) and set-up y_t (2T + t); balance rows s_{t-1} + x_t - s_t =
// d_t (rows 0..T-1), the set-up links x_t <= M_t y_t with M_t the demand
// left from t on, and last a storage row over every stock that never
// binds: each aggregation step weighs it as a candidate.
fc_model random_lotsize(std::mt19937& rng, int periods) {
    std::uniform_int_distribution<int> demand(0, 40), setup(40, 160), hold(1, 4);
    fc_model p;
    p.k = periods;
    std::vector<double> d(periods);
    for (double& v : d) v = demand(rng);
    // A capacity below the peaks makes the relaxation store ahead.
    const double cap = 30;
    for (int t = 0; t < periods; ++t) p.obj.push_back(0), p.ub.push_back(cap), p.ctype += 'C';
    for (int t = 0; t < periods; ++t) p.obj.push_back(hold(rng)), p.ub.push_back(1e4), p.ctype += 'C';
    for (int t = 0; t < periods; ++t) p.obj.push_back(setup(rng)), p.ub.push_back(1), p.ctype += 'B';
    for (int t = 0; t < periods; ++t) {
        std::vector<std::pair<int, double>> row{{t, 1.0}, {periods + t, -1.0}};
        if (t > 0) row.push_back({periods + t - 1, 1.0});
        p.rows.push_back(row);
        p.rhs.push_back(d[t]);
        p.sense.push_back('E');
    }
    for (int t = 0; t < periods; ++t) {
        double rest = 0;
        for (int u = t; u < periods; ++u) rest += d[u];
        p.rows.push_back({{t, 1.0}, {2 * periods + t, -std::min(rest, cap)}});
        p.rhs.push_back(0);
        p.sense.push_back('L');
    }
    std::vector<std::pair<int, double>> storage;
    for (int t = 0; t < periods; ++t) storage.push_back({periods + t, 1.0});
    p.rows.push_back(storage);
    p.rhs.push_back(1e5);
    p.sense.push_back('L');
    return p;
}

// Entries of zero score weigh nothing in the choice of the next row: the
// storage row padded with columns fixed at 0 (which every aggregation
// moves to the right-hand side) gives the same cuts, and the work charged
// grows by the once-per-call cost of reading the longer row, not by its
// length at every step that weighs it (cut rows long in binaries on a
// restarted lot-sizing root made nearly all of the separator's work).
TEST_F(FlowMirPass, ZeroScoreEntriesCostNothingInTheRowChoice) {
    std::mt19937 rng(5);
    constexpr int kPeriods = 16, kPad = 100;
    int compared = 0;
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        const fc_model p = random_lotsize(rng, kPeriods);
        fc_model padded = p;
        const int n = static_cast<int>(p.obj.size());
        for (int q = 0; q < kPad; ++q) padded.obj.push_back(0), padded.ub.push_back(0), padded.ctype += 'C';
        for (int q = 0; q < kPad; ++q) padded.rows.back().push_back({n + q, 1.0});
        std::vector<std::pair<double, int>> cuts_of[2];
        std::uint64_t ticks_of[2] = {0, 0};
        bool opened = true;
        for (int side = 0; side < 2 && opened; ++side) {
            opened = open(side == 0 ? p : padded);
            if (!opened) break;
            int cuts = 0;
            std::int64_t nz = 0;
            const std::uint64_t before = clk_count(clk_current(raw_env()));
            ASSERT_EQ(sep_flowcover_mir(raw_env(), raw(), node_lp_, state_, nullptr, 1000, 1000000, 3, 10,
                                        state_->cut_set_shared, 0, 1, &cuts, &nz),
                      0);
            ticks_of[side] = clk_count(clk_current(raw_env())) - before;
            cuts_of[side] = filed();
            close();
        }
        if (!opened) {
            close();
            continue;
        }
        ++compared;
        ASSERT_EQ(cuts_of[0].size(), cuts_of[1].size());
        for (std::size_t q = 0; q < cuts_of[0].size(); ++q) {
            EXPECT_NEAR(cuts_of[0][q].first, cuts_of[1][q].first, 1e-9) << "cut " << q;
            EXPECT_EQ(cuts_of[0][q].second, cuts_of[1][q].second) << "cut " << q;
        }
        // Reading a padded entry once per call, and again wherever the row
        // is taken into an aggregation, costs about 50 ticks; weighing it
        // at every step cost three times that and more.
        EXPECT_LE(static_cast<double>(ticks_of[1]) - static_cast<double>(ticks_of[0]), 60.0 * kPad)
            << "plain " << ticks_of[0] << " padded " << ticks_of[1];
    }
    EXPECT_GE(compared, 5);
}

// The flow on a set-up link is replaced through its variable bound at
// the automatic setting too: on lot sizing, which has no general integers
// for the integer scoring to weigh, the automatic families file the same
// cuts as flow covers and MIR both at level 1. Without the substitution
// the automatic run kept every production column in its base rows and
// missed the set-up binaries the lot-sizing cuts round on.
TEST_F(FlowMirPass, AutomaticFamiliesSubstituteVariableBoundsAsLevelOneDoes) {
    std::mt19937 rng(17);
    int compared = 0;
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        const fc_model p = random_lotsize(rng, 12);
        std::vector<std::pair<double, int>> cuts_of[2];
        bool opened = true;
        for (int level = 0; level < 2 && opened; ++level) {
            opened = open(p);
            if (!opened) break;
            state_->cuts.flow_covers = state_->cuts.mir = level;
            int cuts = 0;
            std::int64_t nz = 0;
            ASSERT_EQ(sep_flowcover_mir(raw_env(), raw(), node_lp_, state_, nullptr, 1000, 1000000, level == 0 ? 0 : 3,
                                        3, state_->cut_set_shared, 0, 1, &cuts, &nz),
                      0);
            cuts_of[level] = filed();
            close();
        }
        if (!opened) {
            close();
            continue;
        }
        ++compared;
        EXPECT_FALSE(cuts_of[1].empty());
        ASSERT_EQ(cuts_of[0].size(), cuts_of[1].size());
        for (std::size_t q = 0; q < cuts_of[0].size(); ++q) {
            EXPECT_NEAR(cuts_of[0][q].first, cuts_of[1][q].first, 1e-9) << "cut " << q;
            EXPECT_EQ(cuts_of[0][q].second, cuts_of[1][q].second) << "cut " << q;
        }
    }
    EXPECT_GE(compared, 5);
}

// The next row's first choice against its second: the aggregated row
// 0.1 f + g + 2 y1 + 2 y3 <= 4.5 has the flow f at 5 on a small
// coefficient and g at 1 on a large one. Once h is substituted through its
// own row, f + h = 8 holds f alone among the columns inside their bounds
// (a first choice, taking 0.5 of score out of the row), while
// f + 10 g >= 15 takes out f and g at once (1.5). The row that removes
// more wins, and the rest, 2 y1 + 2 y3 <= 3, is a knapsack whose cover
// y1 + y3 <= 1 the LP point (y1 0.5, y3 1) violates by 0.5. Weighing the
// first choice by f's value (5, score 25) took f + h = 8 instead and never
// reached a row free of flows.
TEST_F(FlowMirPass, NextRowTakesTheRowThatRemovesMoreScore) {
    fc_model p;
    const double ub[6] = {100, 100, 100, 1, 1, 1}, obj[6] = {0, 0, 0, -1, -1.01, 1};
    for (int j = 0; j < 6; ++j) p.obj.push_back(obj[j]), p.ub.push_back(ub[j]), p.ctype += j < 3 ? 'C' : 'B';
    // Columns at 0 that make h's row too long to be its variable bound, so
    // that h leaves the aggregation through a substitution row.
    constexpr int kPad = 12;
    for (int q = 0; q < kPad; ++q) p.obj.push_back(1), p.ub.push_back(1), p.ctype += 'C';
    const auto row = [&](std::vector<std::pair<int, double>> r, char sense, double rhs) {
        p.rows.push_back(std::move(r));
        p.sense.push_back(sense);
        p.rhs.push_back(rhs);
    };
    row({{0, 0.1}, {1, 1}, {3, 2}, {4, 2}}, 'L', 4.5);
    row({{0, 1}, {1, 10}}, 'G', 15);
    row({{0, 1}, {1, 1}}, 'E', 6);
    row({{1, 1}, {2, 1}}, 'E', 4);
    row({{0, 1}, {2, 1}}, 'E', 8);
    std::vector<std::pair<int, double>> h_row{{2, 1}, {5, -10}};
    for (int q = 0; q < kPad; ++q) h_row.push_back({6 + q, 1});
    row(h_row, 'L', 0);
    ASSERT_TRUE(open(p));
    const double* x = node_lp_->solution->x;
    const double at[6] = {5, 1, 3, 0.5, 1, 0.3};
    for (int j = 0; j < 6; ++j) ASSERT_NEAR(x[j], at[j], 1e-9) << "column " << j;
    int cuts = 0;
    std::int64_t nz = 0;
    ASSERT_EQ(sep_flowcover_mir(raw_env(), raw(), node_lp_, state_, nullptr, 1, 100000, 0, 3, state_->cut_set_shared,
                                0, 1, &cuts, &nz),
              0);
    // One cut, the cover on the two set-ups alone.
    ASSERT_EQ(cuts, 1);
    cut_pool* c = pool();
    std::vector<const cut_record*> live;
    for (int q = 0; q < c->count; ++q) {
        cut_record* r = nullptr;
        if (cpool_cut_at(c, q, &r) == 0 && r != nullptr && r->status >= 0) live.push_back(r);
    }
    ASSERT_EQ(live.size(), 1u);
    const cut_record* cut = live[0];
    ASSERT_EQ(cut->nnz, 2);
    EXPECT_EQ(cut->sense, 'L');
    std::vector<int> cols{cut->ind[0], cut->ind[1]};
    std::sort(cols.begin(), cols.end());
    EXPECT_EQ(cols, (std::vector<int>{3, 4}));
    ASSERT_GT(cut->val[0], 0.0);
    EXPECT_NEAR(cut->val[1] / cut->val[0], 1.0, 1e-9);
    EXPECT_NEAR(cut->rhs / cut->val[0], 1.0, 1e-9);
}


}  // namespace

namespace miptest {
namespace {

// fixnet6 (fixed-charge network flow) closes at its known optimum with the
// rule in place, its point passing the independent check; two 4-thread
// runs agree in answer, nodes, ticks and log.
TEST(FlowMirMiplib, FixnetClosesAtItsOptimumAndFourThreadsRepeat) {
    const std::vector<miplib_model> known = miplib_models({"fixnet6"});
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + "fixnet6.mps.gz";
    const auto build = [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); };
    const auto exact = [](ZLMENVptr env, ZLMLPptr) { ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0); };
    const search_run one = solve_search(build, exact);
    ASSERT_EQ(one.rc, 0);
    EXPECT_EQ(one.stat, ZLMMIP_OPTIMAL);
    EXPECT_NEAR(one.objective, known[0].optimum, 1e-6 * std::fabs(known[0].optimum));
    {
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "check");
        build(env, lp);
        const mip_answer a = mip_check_answer(env, lp, one.x, known[0].optimum, known[0].digits);
        EXPECT_TRUE(a.ok) << a.fault;
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    const auto four = [&](ZLMENVptr env, ZLMLPptr lp) {
        exact(env, lp);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 4);
    };
    const search_run a = solve_search(build, four), b = solve_search(build, four);
    ASSERT_EQ(a.rc, 0);
    EXPECT_EQ(a.stat, ZLMMIP_OPTIMAL);
    EXPECT_NEAR(a.objective, known[0].optimum, 1e-6 * std::fabs(known[0].optimum));
    EXPECT_EQ(a.objective, b.objective);
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(without_times(a.log), without_times(b.log));
}

// dcmulti's later cut rounds hold hundreds of earlier cuts, each long in
// flows, and every one that shares a flow with the aggregated row is a
// candidate for the next row. Weighing each over its whole row made the
// root 202 ticks; ruled out from their overlap with the aggregated row, the
// same candidates give the same root, at the same bound, in 190.
TEST(FlowMirMiplib, DcmultiRootRulesOutCandidatesFromTheirOverlap) {
    const std::vector<miplib_model> known = miplib_models({"dcmulti"});
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + "dcmulti.mps.gz";
    const auto build = [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); };
    const auto root = [](ZLMENVptr env, ZLMLPptr) {
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-6);
        ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 1);
    };
    const search_run r = solve_search(build, root);
    ASSERT_EQ(r.rc, 0);
    EXPECT_NEAR(r.bound, 187680.2837, 0.01);
    EXPECT_LE(r.ticks, 196.0);
}

// Models with general integers tied to continuous columns by two-entry
// rows (bell3a, bell5, gesa3): replacing the continuous column through its
// tie puts the integer into the base row, and the root ends higher than
// with the ties left to the variable-bound rows alone (the control 2178 at
// 0). Each bound must stay below the known optimum, and the run with the
// ties must close at it, its point passing the independent check.
TEST(FlowMirMiplib, IntegerTiesRaiseTheRootAndKeepTheOptimum) {
    struct tie_case {
        const char* name;
        double min_gain;  // the least rise of the root bound the ties give
    };
    const tie_case cases[] = {{"bell3a", 300.0}, {"bell5", 300.0}, {"gesa3", 3000.0}};
    for (const tie_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<miplib_model> known = miplib_models({c.name});
        if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
        const std::string path = miplib_dir() + c.name + ".mps.gz";
        const auto build = [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); };
        double bound[2] = {0, 0};
        for (int ties = 0; ties < 2; ++ties) {
            const auto root = [ties](ZLMENVptr env, ZLMLPptr) {
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-6);
                ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 1);
                ZLMsetintparam(env, 2178, ties);
            };
            const search_run r = solve_search(build, root);
            ASSERT_EQ(r.rc, 0);
            bound[ties] = r.bound;
            EXPECT_LE(r.bound, known[0].optimum * (1 + 1e-9));
        }
        EXPECT_GE(bound[1], bound[0] + c.min_gain) << bound[0] << " -> " << bound[1];
    }
    const std::vector<miplib_model> known = miplib_models({"bell3a"});
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + "bell3a.mps.gz";
    const auto build = [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); };
    const auto exact = [](ZLMENVptr env, ZLMLPptr) { ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-6); };
    const search_run one = solve_search(build, exact);
    ASSERT_EQ(one.rc, 0);
    EXPECT_EQ(one.stat, ZLMMIP_OPTIMAL);
    EXPECT_NEAR(one.objective, known[0].optimum, 1e-6 * std::fabs(known[0].optimum));
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "check");
    build(env, lp);
    const mip_answer a = mip_check_answer(env, lp, one.x, known[0].optimum, known[0].digits);
    EXPECT_TRUE(a.ok) << a.fault;
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace miptest
}  // namespace zelmo
