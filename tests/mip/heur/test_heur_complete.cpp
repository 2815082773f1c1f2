// Completion, offers and the search status: a value vector completed by
// fixing its integers, set members held at zero, the global-bound test of
// an offer, the strict cutoff, the solution limit, and the node LP saved
// and put back exactly, without a test of the saved basis's feasibility and
// with the exact dual norms of its basis.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/mip_copies.hpp"
#include "mip/pool/pool.hpp"
#include "mip/search/node_search_fixture.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::miptest {
namespace {

// min x0 + y0 + y1 + y2 + y3, x0 integer in [0, 5], y continuous in
// [0, 10]: y0 >= x0 and y1 + y2 + y3 >= 1, with y1, y2, y3 an SOS1.
class HeurComplete : public NodeSearch {
protected:
    void SetUp() override {
        NodeSearch::SetUp();
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "complete");
        const double obj[] = {1, 1, 1, 1, 1}, lb[] = {0, 0, 0, 0, 0}, ub[] = {5, 10, 10, 10, 10};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 5, obj, lb, ub, "ICCCC", nullptr), 0);
        const double rhs[] = {0, 1};
        const char sense[] = {'G', 'G'};
        const int beg[] = {0, 2}, ind[] = {1, 0, 2, 3, 4};
        const double val[] = {1, -1, 1, 1, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        const char types[] = {'1'};
        const int sbeg[] = {0};
        const int sind[] = {2, 3, 4};
        const double w[] = {1, 2, 3};
        ASSERT_EQ(ZLMaddsos(env_, lp_, 1, 3, types, sbeg, sind, w, nullptr), 0);
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        ASSERT_EQ(mip_ext_create(raw_env(), raw()), 0);
        ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        ASSERT_EQ(mip_controls_create(raw_env(), raw()), 0);
        state_ = raw()->mip->solve_state;
        ASSERT_EQ(mip_node_lp_create(raw_env(), raw()), 0);
        node_lp_ = raw()->copy2;
    }
    std::vector<double> bounds(bool upper) {
        std::vector<double> v(5);
        EXPECT_EQ(upper ? lp_get_ub(raw_env(), node_lp_, v.data(), 0, 4) : lp_get_lb(raw_env(), node_lp_, v.data(), 0, 4),
                  0);
        return v;
    }
    // Moves x0's bound, solves the node LP and offers its solution.
    void offer_after_bound(char kind, double value, int skip_bounds, int* found, double* objective) {
        const int col = 0;
        ASSERT_EQ(node_lp_chg_bounds(raw_env(), node_lp_, 1, &col, &kind, &value), 0);
        double z = 0;
        ASSERT_EQ(node_solve_relaxation(raw_env(), state_, node_lp_, raw()->mip, nullptr, raw()->data->ctype, 0,
                                        nullptr, nullptr, nullptr, &z, nullptr),
                  0);
        ASSERT_EQ(heur_offer_lp_solution(raw_env(), state_, raw(), node_lp_, raw()->mip, nullptr, skip_bounds, 0, &z,
                                         found, nullptr, objective, 0, 0),
                  0);
    }
    zlmlp* node_lp_ = nullptr;
};

TEST_F(HeurComplete, ValuesAreCompletedByFixingTheIntegersAndHoldingSetMembersAtZero) {
    // x0 = 2.6 is fixed at 3; of the set members 0.2, 0.5, 0.5 the second is
    // kept and the others are held at 0.
    const double x[] = {2.6, 0, 0.2, 0.5, 0.5};
    int found = 0;
    double objective = 0;
    std::int64_t iterations = -1;
    ASSERT_EQ(heur_complete_fixed(raw_env(), state_, raw(), node_lp_, raw()->mip, nullptr, x, 0, 0, nullptr, 0,
                                  nullptr, nullptr, &iterations, &found, nullptr, &objective, 0),
              0);
    const std::vector<double> lo = bounds(false), up = bounds(true);
    EXPECT_EQ(lo[0], 3.0);
    EXPECT_EQ(up[0], 3.0);
    EXPECT_EQ(up[2], 0.0);
    EXPECT_EQ(up[3], 10.0);
    EXPECT_EQ(up[4], 0.0);
    // The completed point x0 = 3, y0 = 3, y2 = 1 becomes the incumbent.
    EXPECT_EQ(found, 1);
    EXPECT_NEAR(objective, 7.0, 1e-9);
    EXPECT_GE(iterations, 0);
    EXPECT_NEAR(inc_get_objective(state_->incumbents), 7.0, 1e-9);
    EXPECT_EQ(controls()->heur_nesting, 0);
    // The same point again is no better than the cutoff: not offered.
    found = 1;
    ASSERT_EQ(heur_complete_fixed(raw_env(), state_, raw(), node_lp_, raw()->mip, nullptr, x, 0, 0, nullptr, 0,
                                  nullptr, nullptr, nullptr, &found, nullptr, &objective, 0),
              0);
    EXPECT_EQ(found, 0);
}

TEST_F(HeurComplete, OffersTestTheGlobalBoundsAndTheStrictCutoff) {
    struct offer_case {
        const char* name;
        double x0;
        int skip_bounds;
        int found;
    };
    const offer_case cases[] = {
        {"inside by the tolerance", 3.000005, 0, 1},
        {"outside the tolerance", 3.0001, 0, 0},
        {"integral beyond the global bound", 4.0, 0, 0},
        {"bound test skipped", 4.0, 1, 1},
    };
    for (const offer_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, state_), 0);
        state_ = raw()->mip->solve_state;
        state_->global_lb = mem_env_alloc_array<double>(raw_env(), 5);
        state_->global_ub = mem_env_alloc_array<double>(raw_env(), 5);
        for (int j = 0; j < 5; ++j) state_->global_lb[j] = 0, state_->global_ub[j] = 10;
        state_->global_ub[0] = 3;
        int found = -1;
        double objective = 0;
        ASSERT_NO_FATAL_FAILURE(offer_after_bound('B', c.x0, c.skip_bounds, &found, &objective));
        EXPECT_EQ(found, c.found);
        if (c.found != 0) { EXPECT_NEAR(objective, 2 * c.x0 + 1, 1e-9); }
    }
    // An objective equal to the refreshed cutoff is not offered.
    double z = 0;
    ASSERT_EQ(node_solve_relaxation(raw_env(), state_, node_lp_, raw()->mip, nullptr, raw()->data->ctype, 0, nullptr,
                                    nullptr, nullptr, &z, nullptr),
              0);
    double at_cutoff = inc_get_cutoff(raw_env(), state_->incumbents);
    int found = -1;
    double objective = 0;
    ASSERT_EQ(heur_offer_lp_solution(raw_env(), state_, raw(), node_lp_, raw()->mip, nullptr, 1, 0, &at_cutoff,
                                     &found, nullptr, &objective, 0, 0),
              0);
    EXPECT_EQ(found, 0);
}

TEST_F(HeurComplete, ExactRoundingOffersTheIntegralPoint) {
    // x0 at 2.999995 passes as integral; with exact rounding it is fixed at
    // 3 and the relaxation solved again, so the point offered is integral
    // (objective 2 x0 + 1 = 7) and not the one just below it.
    struct exact_case {
        int flag;
        double objective, x0;
    };
    const exact_case cases[] = {{0, 6.99999, 2.999995}, {1, 7.0, 3.0}};
    for (const exact_case& c : cases) {
        SCOPED_TRACE(c.flag);
        ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, state_), 0);
        state_ = raw()->mip->solve_state;
        controls()->s.exact_rounding = c.flag;
        int found = -1;
        double objective = 0;
        ASSERT_NO_FATAL_FAILURE(offer_after_bound('L', 2.999995, 1, &found, &objective));
        EXPECT_EQ(found, 1);
        EXPECT_NEAR(objective, c.objective, 1e-9);
        std::vector<double> x(5);
        ASSERT_EQ(inc_copy_x(raw_env(), state_->incumbents, x.data()), 0);
        EXPECT_NEAR(x[0], c.x0, 1e-12);
        EXPECT_EQ(controls()->heur_nesting, 0);
    }
    controls()->s.exact_rounding = 0;
}

TEST_F(HeurComplete, PopulateStopsAtItsLimit) {
    // While populating, the pool's stored, replaced and earlier solutions
    // count against the limit, and the solution limit does not apply.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLCAPACITY, 2100000000), 0);
    solution_pool* p = nullptr;
    ASSERT_EQ(pool_create(&p, raw_env(), raw(), kPoolSearch), 0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p, state_->pool);
    incumbent(10.0);
    state_->best_bound = -1e75;
    state_->pool_filter_phase = 1;
    param_set_int(raw_env(), ZLM_PARAM_POPULATELIM, 1);
    EXPECT_EQ(heur_search_status(raw_env(), raw(), state_, 1), 0);
    const double x[] = {1, 1, 0, 1, 0};
    int outcome = -1;
    ASSERT_EQ(pool_offer(raw_env(), raw(), p, x, 0, &outcome, 4.0), 0);
    ASSERT_EQ(pool_count(p), 1);
    EXPECT_EQ(heur_search_status(raw_env(), raw(), state_, 1), ZLMMIP_POPULATESOL_LIM);
    param_set_int(raw_env(), ZLM_PARAM_POPULATELIM, 2);
    EXPECT_EQ(heur_search_status(raw_env(), raw(), state_, 1), 0);
    state_->pool_filter_phase = 0;
    EXPECT_EQ(heur_search_status(raw_env(), raw(), state_, 1), ZLMMIP_SOL_LIM);
}

TEST_F(HeurComplete, SearchStatusAfterAFind) {
    const std::int64_t polish = param_long(raw_env(), ZLM_PARAM_POLISHAFTERINTSOL);
    EXPECT_EQ(polish, 9223372036800000000LL);
    // No incumbent, open search: go on.
    EXPECT_EQ(heur_search_status(raw_env(), raw(), state_, 1), 0);
    incumbent(10.0);
    state_->best_bound = -1e75;
    struct status_case {
        const char* name;
        std::int64_t limit;
        double bound;
        int expected;
    };
    const status_case cases[] = {
        {"solution limit reached", 1, -1e75, ZLMMIP_SOL_LIM},
        {"below the solution limit", 2, -1e75, 0},
        {"search closed at the incumbent", 2, 10.0, ZLMMIP_OPTIMAL},
        {"closed within the gap", 2, 10.0 - 1e-7, ZLMMIP_OPTIMAL_TOL},
        {"open gap", 2, 5.0, 0},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.name);
        state_->best_bound = c.bound;
        EXPECT_EQ(heur_search_status(raw_env(), raw(), state_, c.limit), c.expected);
    }
}

TEST_F(HeurComplete, TheNodeLpIsPutBackAsItWasSaved) {
    double z = 0;
    ASSERT_EQ(node_solve_relaxation(raw_env(), state_, node_lp_, raw()->mip, nullptr, raw()->data->ctype, 0, nullptr,
                                    nullptr, nullptr, &z, nullptr),
              0);
    const std::vector<double> lo = bounds(false), up = bounds(true);
    heur_node_save save{};
    ASSERT_EQ(heur_node_save_take(raw_env(), node_lp_, &save), 0);
    // A heuristic fixes columns and solves.
    const int cols[] = {0, 3};
    const char kinds[] = {'B', 'L'};
    const double values[] = {4, 2};
    ASSERT_EQ(node_lp_chg_bounds(raw_env(), node_lp_, 2, cols, kinds, values), 0);
    double fixed_z = 0;
    ASSERT_EQ(node_solve_relaxation(raw_env(), state_, node_lp_, raw()->mip, nullptr, raw()->data->ctype, 0, nullptr,
                                    nullptr, nullptr, &fixed_z, nullptr),
              0);
    EXPECT_GT(fixed_z, z);
    ASSERT_EQ(heur_node_lp_prepare(raw_env(), raw(), state_, node_lp_, raw()->mip, nullptr, raw()->data->ctype, nullptr,
                                   nullptr, &save, 0),
              0);
    EXPECT_EQ(lp_num_rows(raw_env(), node_lp_), 2);
    EXPECT_EQ(bounds(false), lo);
    EXPECT_EQ(bounds(true), up);
    EXPECT_NEAR(controls()->node_objective, z, 1e-9);
    // A status the caller already has is returned.
    EXPECT_EQ(heur_node_lp_prepare(raw_env(), raw(), state_, node_lp_, raw()->mip, nullptr, raw()->data->ctype,
                                   nullptr, nullptr, &save, 1234),
              1234);
    heur_node_save_free(raw_env(), &save);
}

// A restore puts back the basis an optimal save held, with the bounds it
// was optimal at: it is optimal again, so the restore confirms it by the
// dual simplex, one factorization and no pivot. It costs less than the same
// return by hand under the automatic choice (which factors the basis only
// to test its feasibility first) and under the primal simplex (which factors
// it again at the hand-over to the dual's record), for the same answer.
TEST_F(HeurComplete, TheRestoreConfirmsTheSavedBasisWithoutTestingItsFeasibility) {
    double z = 0;
    auto solve = [&](double* value, int method = 0) {
        ASSERT_EQ(node_solve_relaxation(raw_env(), state_, node_lp_, raw()->mip, nullptr, raw()->data->ctype, method,
                                        nullptr, nullptr, nullptr, value, nullptr),
                  0);
    };
    solve(&z);
    heur_node_save save{};
    ASSERT_EQ(heur_node_save_take(raw_env(), node_lp_, &save), 0);
    const int col = 0;
    const char fix = 'B';
    const double value = 3;
    auto heuristic_solve = [&] {
        ASSERT_EQ(node_lp_chg_bounds(raw_env(), node_lp_, 1, &col, &fix, &value), 0);
        double fixed_z = 0;
        solve(&fixed_z);
        ASSERT_GT(fixed_z, z);
    };
    detclock* clock = clk_current(raw_env());
    heuristic_solve();
    const std::uint64_t t0 = clk_count(clock);
    ASSERT_EQ(heur_node_lp_prepare(raw_env(), raw(), state_, node_lp_, raw()->mip, nullptr, raw()->data->ctype, nullptr,
                                   nullptr, &save, 0),
              0);
    const std::uint64_t restore = clk_count(clock) - t0;
    EXPECT_NEAR(controls()->node_objective, z, 1e-9);
    int status = 0;
    EXPECT_EQ(lp_get_itcnt(raw_env(), node_lp_, &status), 0);
    // The same return by hand: bounds and basis put back, the automatic
    // choice solving.
    heuristic_solve();
    const std::uint64_t t1 = clk_count(clock);
    const char back[] = {'L', 'U'};
    const int cols[] = {0, 0};
    const double bounds[] = {save.lb[0], save.ub[0]};
    ASSERT_EQ(node_lp_chg_bounds(raw_env(), node_lp_, 2, cols, back, bounds), 0);
    ASSERT_EQ(lp_copy_basis_values(raw_env(), node_lp_, save.cstat, save.rstat, nullptr, nullptr, nullptr, nullptr, 0),
              0);
    double again = 0;
    solve(&again);
    const std::uint64_t automatic = clk_count(clock) - t1;
    EXPECT_NEAR(again, z, 1e-9);
    EXPECT_LT(restore, automatic);
    // And by hand under the primal simplex.
    heuristic_solve();
    const std::uint64_t t2 = clk_count(clock);
    ASSERT_EQ(node_lp_chg_bounds(raw_env(), node_lp_, 2, cols, back, bounds), 0);
    ASSERT_EQ(lp_copy_basis_values(raw_env(), node_lp_, save.cstat, save.rstat, nullptr, nullptr, nullptr, nullptr, 0),
              0);
    solve(&again, 1);
    const std::uint64_t primal = clk_count(clock) - t2;
    EXPECT_NEAR(again, z, 1e-9);
    EXPECT_EQ(lp_get_itcnt(raw_env(), node_lp_, &status), 0);
    EXPECT_LT(restore, primal);
    heur_node_save_free(raw_env(), &save);
}

// A covering LP whose optimal basis holds structural columns: forty rows,
// each asking for one of three neighbouring binaries, at costs that vary.
class HeurRestoreNorms : public NodeSearch {
protected:
    static constexpr int kN = 40;
    void SetUp() override {
        NodeSearch::SetUp();
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "cover");
        std::vector<double> obj(kN), lb(kN, 0.0), ub(kN, 1.0);
        for (int j = 0; j < kN; ++j) obj[j] = 1.0 + (j * 7 % 11) / 4.0;
        const std::string types(kN, 'I');
        ASSERT_EQ(ZLMnewcols(env_, lp_, kN, obj.data(), lb.data(), ub.data(), types.c_str(), nullptr), 0);
        std::vector<double> rhs(kN, 1.0), val(3 * kN, 1.0);
        const std::string sense(kN, 'G');
        std::vector<int> beg(kN), ind(3 * kN);
        for (int i = 0; i < kN; ++i) {
            beg[i] = 3 * i;
            for (int k = 0; k < 3; ++k) ind[3 * i + k] = (i + k) % kN;
        }
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, kN, 3 * kN, rhs.data(), sense.c_str(), beg.data(), ind.data(), val.data(),
                             nullptr, nullptr),
                  0);
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        ASSERT_EQ(mip_ext_create(raw_env(), raw()), 0);
        ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        ASSERT_EQ(mip_controls_create(raw_env(), raw()), 0);
        state_ = raw()->mip->solve_state;
        ASSERT_EQ(mip_node_lp_create(raw_env(), raw()), 0);
        node_lp_ = raw()->copy2;
    }
    void solve(double* value) {
        ASSERT_EQ(node_solve_relaxation(raw_env(), state_, node_lp_, raw()->mip, nullptr, raw()->data->ctype, 2,
                                        nullptr, nullptr, nullptr, value, nullptr),
                  0);
    }
    // The norms stored with the node LP's basis, by basic variable.
    std::map<int, double> norms() {
        std::vector<double> w(kN);
        std::vector<int> head(kN);
        int len = 0;
        EXPECT_EQ(lp_get_dnorms(raw_env(), node_lp_, w.data(), head.data(), &len), 0);
        std::map<int, double> out;
        for (int k = 0; k < len; ++k) out[head[k]] = w[k];
        return out;
    }
    // A heuristic's round: save, fix a column at 0 and solve, put back.
    // Returns the ticks of the put-back.
    std::uint64_t round(double z) {
        heur_node_save save{};
        EXPECT_EQ(heur_node_save_take(raw_env(), node_lp_, &save), 0);
        const int col = 0;
        const char fix = 'B';
        const double zero = 0;
        EXPECT_EQ(node_lp_chg_bounds(raw_env(), node_lp_, 1, &col, &fix, &zero), 0);
        double fixed_z = 0;
        solve(&fixed_z);
        EXPECT_GT(fixed_z, z + 1e-6);
        detclock* clock = clk_current(raw_env());
        const std::uint64_t t0 = clk_count(clock);
        EXPECT_EQ(heur_node_lp_prepare(raw_env(), raw(), state_, node_lp_, raw()->mip, nullptr, raw()->data->ctype,
                                       nullptr, nullptr, &save, 0),
                  0);
        const std::uint64_t ticks = clk_count(clock) - t0;
        EXPECT_NEAR(controls()->node_objective, z, 1e-9);
        int status = 0;
        EXPECT_EQ(lp_get_itcnt(raw_env(), node_lp_, &status), 0);
        heur_node_save_free(raw_env(), &save);
        return ticks;
    }
    zlmlp* node_lp_ = nullptr;
};

// Dual norms depend on the basis alone, not on the bounds a heuristic
// moves. The put-back of a saved basis solves for its exact norms, one row
// at a time, unless the basis came with its exact norms: then it starts
// from those, the very values it would solve for, and leaves them as they
// were. Norms that are not exact (a caller's, or ones updated through
// pivots) are not carried: starting from them would change the put-back's
// pivots whenever it has any to take.
TEST_F(HeurRestoreNorms, ThePutBackCarriesTheExactNormsOfItsBasisAndNoOthers) {
    double z = 0;
    solve(&z);
    std::map<int, double> given = norms();
    ASSERT_EQ(given.size(), static_cast<std::size_t>(kN));
    std::vector<double> w;
    std::vector<int> head;
    for (auto& [j, v] : given) {
        v = 7.25;
        head.push_back(j);
        w.push_back(v);
    }
    ASSERT_EQ(lp_copy_dnorms(raw_env(), node_lp_, w.data(), head.data(), kN), 0);
    const std::uint64_t solved = round(z);
    const std::map<int, double> exact = norms();
    ASSERT_EQ(exact.size(), static_cast<std::size_t>(kN));
    EXPECT_NE(exact, given);
    const std::uint64_t carried = round(z);
    EXPECT_EQ(norms(), exact);
    EXPECT_LT(carried, solved);
    // Once more: the carried norms are exact again.
    EXPECT_EQ(round(z), carried);
    EXPECT_EQ(norms(), exact);
}

}  // namespace
}  // namespace zelmo::miptest
