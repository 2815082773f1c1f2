// The schedule of the sub-MIP heuristics at the root and the nodes against
// a recording dispatcher, the adaptive share of the neighbourhoods, the
// RINS order of fixings and the population's duplicate rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "env/channel.hpp"
#include "env/params.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/nbhd.hpp"
#include "mip/mip_copies.hpp"
#include "mip/pool/pool.hpp"
#include "mip/search/node_search_fixture.hpp"
#include "mip/search/progress.hpp"
#include "problem/queries.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"

namespace zelmo::miptest {
namespace {

std::vector<int> g_codes;

int record(zlmenv*, heur_stats*, int code, mip_solve_state*, zlmlp*, void*, zlmlp*, mip_ext*, callback_context*,
           mip_node*, void*, int, int, int, std::int64_t, int* found, double* objective, int) {
    g_codes.push_back(code);
    *found = 0;
    *objective = 1e75;
    return 0;
}

// As record, each call charging g_charge counts to the caller's tick
// counter.
std::uint64_t g_charge = 0;
int record_charges(zlmenv* env, heur_stats* stats, int code, mip_solve_state* state, zlmlp* problem, void* a,
                   zlmlp* node_lp, mip_ext* ext, callback_context* cb, mip_node* node, void* b, int thread, int c,
                   int d, std::int64_t e, int* found, double* objective, int f) {
    record(env, stats, code, state, problem, a, node_lp, ext, cb, node, b, thread, c, d, e, found, objective, f);
    clk_charge(clk_current(env), g_charge);
    return 0;
}

void take_text(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

class NbhdSchedule : public NodeSearch {
public:
    // What the table's set-ups reach.
    zlmenv* e() const { return raw_env(); }
    search_controls* ctl() const { return controls(); }

    void setup() {
        NodeSearch::SetUp();
        make_state(false);
        ASSERT_EQ(mip_node_lp_create(raw_env(), raw()), 0);
        node_lp_ = raw()->copy2;
        double z = 0;
        ASSERT_EQ(node_solve_relaxation(raw_env(), state_, node_lp_, raw()->mip, nullptr, raw()->data->ctype, 0,
                                        nullptr, nullptr, nullptr, &z, nullptr),
                  0);
        heur_schedule_dispatch = record;
        chan_add_func_dest(raw_env(), raw_env()->channel[kChanResults], &results_, &take_text);
    }
    void TearDown() override {
        heur_schedule_dispatch = heur_dispatch;
        NodeSearch::TearDown();
    }
    // An incumbent with values, found in the given restart.
    // An incumbent with values, found in the given restart at schedule
    // count node of a pass that follows earlier passes' offset nodes.
    void incumbent_with_values(int restart = 0, std::int64_t node = 0, std::int64_t offset = 0) {
        const double x[] = {1, 1, 1, 1};
        inc_provenance from{restart, node, node + offset, 0, 0};
        int accepted = 0;
        ASSERT_EQ(inc_store_if_better(raw_env(), state_->incumbents, 0, 10.0, &from, x, 0, &accepted), 0);
        ASSERT_EQ(accepted, 1);
    }

protected:
    void SetUp() override { setup(); }
    std::vector<int> node_call(int root, int full) {
        g_codes.clear();
        int found = -1;
        double objective = 0;
        EXPECT_EQ(heur_schedule_node(raw_env(), state_, raw(), node_lp_, raw()->mip, nullptr, nullptr, &found,
                                     &objective, root, full, 0),
                  0);
        EXPECT_EQ(found, 0);
        EXPECT_EQ(controls()->heur_nesting, 0);
        return g_codes;
    }
    std::vector<int> solutions_call() {
        g_codes.clear();
        int found = -1;
        double objective = 0;
        EXPECT_EQ(heur_schedule_solutions(raw_env(), state_, raw(), node_lp_, raw()->mip, nullptr, nullptr, &found,
                                          &objective, 0),
                  0);
        EXPECT_EQ(controls()->heur_nesting, 0);
        return g_codes;
    }
    zlmlp* node_lp_ = nullptr;
    std::string results_;
};

using codes = std::vector<int>;

TEST_F(NbhdSchedule, DecisionTable) {
    struct step {
        std::string name;
        std::function<void(NbhdSchedule*)> setup;
        int root, full;
        std::int64_t node;
        codes expected;
    };
    auto hidden = [](int id, int v) { return [=](NbhdSchedule* t) { param_set_int(t->e(), id, v); }; };
    auto none = [](NbhdSchedule*) {};
    const std::vector<step> steps = {
        {"heuristics off", [](NbhdSchedule* t) { t->ctl()->s.p2070 = 1; }, 1, 1, 0, {}},
        {"root without incumbent", none, 1, 1, 0, {32, 35}},
        {"HEURFREQ -1 keeps 32 out", [](NbhdSchedule* t) { t->ctl()->s.heur_freq = -1; }, 1, 1, 0, {35}},
        {"level -1", hidden(2076, -1), 1, 1, 0, {32}},
        {"level 0", hidden(2076, 0), 1, 1, 0, {32, 35}},
        {"level 1", hidden(2076, 1), 1, 1, 0, {28, 32, 35}},
        {"level 2", hidden(2076, 2), 1, 1, 0, {28, 32, 35}},
        {"level 3", hidden(2076, 3), 1, 1, 0, {32}},
        {"code 32 off", hidden(2077, 0), 1, 1, 0, {35}},
        {"node interval of 27", [](NbhdSchedule* t) { param_set_long(t->e(), 2074, 4); }, 0, 1, 8, {27}},
        {"node interval of 24", [](NbhdSchedule* t) { param_set_long(t->e(), 2078, 4); }, 0, 1, 12, {24}},
        // With an incumbent: RINSHEUR 0 and no time limit, 21 at multiples
        // of 1000 (n = 0 included), 22 at the other multiples of 200.
        {"RINS at n = 0", [](NbhdSchedule* t) { t->incumbent_with_values(); }, 0, 1, 0, {21}},
        {"RINS at n = 200", [](NbhdSchedule* t) { t->incumbent_with_values(); }, 0, 1, 200, {22}},
        {"RINS at n = 3000", [](NbhdSchedule* t) { t->incumbent_with_values(); }, 0, 1, 3000, {21}},
        {"no RINS at n = 300", [](NbhdSchedule* t) { t->incumbent_with_values(); }, 0, 1, 300, {}},
        {"RINS count rule needs the heuristics", [](NbhdSchedule* t) {
             t->incumbent_with_values();
             t->ctl()->s.heur_freq = -1;
         }, 0, 1, 200, {}},
        {"RINS frequency", [](NbhdSchedule* t) {
             t->incumbent_with_values();
             t->ctl()->s.rins_freq = 7;
         }, 0, 1, 14, {19}},
        {"RINS family alone", [](NbhdSchedule* t) {
             t->incumbent_with_values();
             param_set_long(t->e(), 2074, 1);
         }, 0, 0, 400, {22}},
        {"root with incumbent", [](NbhdSchedule* t) { t->incumbent_with_values(); }, 1, 1, 0, {32, 21}},
        {"local branching", [](NbhdSchedule* t) {
             t->incumbent_with_values();
             param_set_int(t->e(), ZLM_PARAM_LBHEUR, 1);
         }, 1, 1, 0, {32, 21, 29}},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.name);
        TearDown();
        setup();
        s.setup(this);
        controls()->node_counter = s.node;
        EXPECT_EQ(node_call(s.root, s.full), s.expected);
    }
}

TEST_F(NbhdSchedule, TimeNearlyUsedRunsCode20AtHundreds) {
    incumbent_with_values();
    // A time budget the run timer has long passed 90% of.
    clk_timer_start(raw_env(), &controls()->run_timer);
    ASSERT_EQ(lim_push_frame_limits(raw_env(), 1e-9, 1e75), 0);
    const double t0 = clk_timer_seconds(raw_env(), &controls()->run_timer);
    while (clk_timer_seconds(raw_env(), &controls()->run_timer) <= t0) {
    }
    controls()->node_counter = 250;
    EXPECT_EQ(node_call(0, 1), codes({}));
    EXPECT_EQ(raw_env()->status_flags & kEnvFlagTimeNearlyUsed, 0u);
    // The late run marks the environment: most of the time is spent.
    controls()->node_counter = 300;
    EXPECT_EQ(node_call(0, 1), codes({20}));
    EXPECT_NE(raw_env()->status_flags & kEnvFlagTimeNearlyUsed, 0u);
    raw_env()->status_flags &= ~kEnvFlagTimeNearlyUsed;
    // Emphasis 2 goes back to the count rule.
    param_set_int(raw_env(), ZLM_PARAM_MIPEMPHASIS, 2);
    controls()->node_counter = 300;
    EXPECT_EQ(node_call(0, 1), codes({}));
    controls()->node_counter = 400;
    EXPECT_EQ(node_call(0, 1), codes({22}));
    lim_pop_frame(raw_env());
}

TEST_F(NbhdSchedule, SolutionHeuristicsByDistance) {
    controls()->s.p2089 = 5;
    incumbent_with_values(0);
    controls()->node_counter = 10;
    // Found at node 0 of this pass: 31 waits for 100 nodes, 30 for five.
    EXPECT_EQ(solutions_call(), codes({30}));
    controls()->node_counter = 100;
    EXPECT_EQ(solutions_call(), codes({30, 31}));
    // An incumbent from before the latest restart: both at once.
    controls()->crossover_nodes = 100;
    state_->summary.restarts = 1;
    controls()->node_counter = 105;
    EXPECT_EQ(solutions_call(), codes({30, 31}));
    controls()->s.p2070 = 1;
    EXPECT_EQ(solutions_call(), codes({}));
}

// In a pass after a restart the distances count from the schedule count the
// incumbent was found at, not from its node number, which holds the earlier
// passes' nodes too.
TEST_F(NbhdSchedule, SolutionHeuristicsCountFromTheFindInThisPass) {
    state_->summary.restarts = 1;
    state_->node_offset = 5000;
    controls()->s.p2089 = 5;
    incumbent_with_values(1, 20, 5000);
    controls()->node_counter = 120;
    EXPECT_EQ(solutions_call(), codes({30, 31}));
    controls()->node_counter = 119;
    EXPECT_EQ(solutions_call(), codes({}));
}

TEST_F(NbhdSchedule, RepairOfKeptStartsAndItsMessage) {
    param_set_int(raw_env(), ZLM_PARAM_MIPDISPLAY, 1);
    EXPECT_EQ(node_call(1, 1), codes({32, 35}));
    EXPECT_EQ(results_.find("Repair heuristic"), std::string::npos);
    const double start[] = {2, 3, NAN, NAN};
    ASSERT_EQ(heur_delayed_keep(raw_env(), state_, start, 4), 0);
    ASSERT_EQ(heur_delayed_keep(raw_env(), state_, start, 4), 0);
    // At the root of the first pass with no repair tries set it runs once.
    EXPECT_EQ(node_call(1, 1), codes({32, 35, 11, 26, 11, 26}));
    EXPECT_NE(results_.find("Repair heuristic found nothing.\n"), std::string::npos);
    // At the nodes, every 100 nodes while fewer than 100 r have passed.
    controls()->s.repair_tries = 2;
    controls()->node_counter = 100;
    EXPECT_EQ(node_call(0, 1), codes({11, 26, 11, 26}));
    controls()->node_counter = 150;
    EXPECT_EQ(node_call(0, 1), codes({}));
    controls()->node_counter = 200;
    EXPECT_EQ(node_call(0, 1), codes({}));
    // HEURFREQ -1 leaves the repair on.
    controls()->s.heur_freq = -1;
    controls()->node_counter = 0;
    EXPECT_EQ(node_call(0, 1), codes({11, 26, 11, 26}));
}

// ---------------------------------------------------------------- adaptation

TEST(NbhdAdapt, OutcomesFloorsAndCap) {
    struct adapt_case {
        int outcome;
        double f0, s0, f, s;
    };
    const adapt_case cases[] = {
        {kNbhdImproved, 0.8, 0.15, 0.8, 0.1125},      {kNbhdOptimal, 0.8, 0.15, 0.65, 0.1125},
        {kNbhdSubInfeasible, 0.8, 0.15, 0.65, 0.1125}, {kNbhdInfeasible, 0.8, 0.15, 0.65, 0.1125},
        {kNbhdLimit, 0.8, 0.15, 0.95, 0.1125},        {kNbhdTooLarge, 0.8, 0.15, 0.99, 0.1125},
        {kNbhdFailed, 0.8, 0.15, 0.8, 0.15},          {kNbhdOptimal, 0.06, 0.15, 0.05, 0.1125},
        {kNbhdOptimal, 0.05, 0.012, 0.05, 0.01},      {kNbhdLimit, 0.98, 0.01, 0.99, 0.01},
    };
    for (const adapt_case& c : cases) {
        SCOPED_TRACE(c.outcome);
        double f = c.f0, s = c.s0;
        heur_nbhd_adapt(c.outcome, &f, &s);
        EXPECT_DOUBLE_EQ(f, c.f);
        // An improvement keeps the share but, like every outcome that
        // adapts, shrinks the step.
        EXPECT_DOUBLE_EQ(s, c.outcome == kNbhdImproved ? 0.1125 : c.s);
    }
}

TEST(NbhdAdapt, RinsFixesAgreeingIntegersFirst) {
    // Ten candidates: three agreeing integers, three continuous at an
    // agreeing bound, four disagreeing integers; 0.8 fixes eight.
    const double scores[] = {2, 6, 4, 2, 6, 4, 2, 6, 4, 2};
    std::vector<double> key(10);
    std::vector<std::int32_t> order(10);
    for (int i = 0; i < 10; ++i) key[i] = scores[i] + 0.01 * i, order[i] = i;
    double f = 0.8;
    const std::int32_t k = heur_rins_choose(10, key.data(), order.data(), 3, &f, clk_dummy_counter());
    EXPECT_EQ(k, 8);
    EXPECT_DOUBLE_EQ(f, 0.8);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scores[order[i]], 6);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(scores[order[i]], 4);
    for (int i = 6; i < 10; ++i) EXPECT_EQ(scores[order[i]], 2);
    // At 0.0 the agreeing integers are fixed and their share is learned.
    for (int i = 0; i < 10; ++i) key[i] = scores[i] + 0.01 * i, order[i] = i;
    f = 0.0;
    EXPECT_EQ(heur_rins_choose(10, key.data(), order.data(), 3, &f, clk_dummy_counter()), 3);
    EXPECT_DOUBLE_EQ(f, 0.3);
}

TEST_F(NbhdSchedule, EveryCodeStartsAtTheSameShareAndStep) {
    // Fresh controls: every code, the RINS codes 19-22 among them, fixes
    // 0.8 of its candidates at first and moves by 0.15. A RINS share that
    // started at 0 would take the agreeing share instead and store it.
    for (int code = 0; code < kHeurCodes; ++code) {
        SCOPED_TRACE(code);
        EXPECT_DOUBLE_EQ(controls()->heur_fraction[code], 0.8);
        EXPECT_DOUBLE_EQ(controls()->heur_fraction_step[code], 0.15);
    }
    incumbent_with_values();
    const std::int32_t n = raw()->data->ncols;
    std::vector<double> x(n), lb(n), ub(n);
    ASSERT_EQ(lp_get_x(raw_env(), node_lp_, x.data(), 0, n - 1), 0);
    for (int code = 19; code <= 22; ++code) {
        SCOPED_TRACE(code);
        int mode = -1;
        std::int64_t most = 0, limit = 0;
        ASSERT_TRUE(heur_nbhd_code_args(code, n, &mode, &most, &limit));
        std::int32_t free = -1;
        int infeasible = -1, adaptive = -1;
        ASSERT_EQ(heur_nbhd_build(raw_env(), state_, raw(), nullptr, node_lp_, raw()->mip, x.data(), mode, code,
                                  lb.data(), ub.data(), nullptr, -1, &free, &infeasible, &adaptive),
                  0);
        EXPECT_EQ(adaptive, 1);
        EXPECT_DOUBLE_EQ(controls()->heur_fraction[code], 0.8);
    }
}

TEST_F(NbhdSchedule, DualRestrictionKeepsTheDualsOfItsObjective) {
    const std::int32_t n = raw()->data->ncols, m = node_lp_->data->nrows;
    std::vector<double> x(n), dj(n), pi(m);
    ASSERT_EQ(lp_get_x(raw_env(), node_lp_, x.data(), 0, n - 1), 0);
    ASSERT_EQ(lp_get_dj(raw_env(), node_lp_, dj.data(), 0, n - 1), 0);
    ASSERT_EQ(lp_get_pi(raw_env(), node_lp_, pi.data(), 0, m - 1), 0);
    double z = 0;
    ASSERT_EQ(lp_get_objval(raw_env(), node_lp_, &z), 0);
    search_controls* c = controls();
    c->node_objective = z;
    struct box {
        std::vector<double> lb, ub;
        std::vector<char> senses;
    };
    auto build = [&]() {
        box b{std::vector<double>(n), std::vector<double>(n), std::vector<char>(static_cast<std::size_t>(m))};
        std::int32_t free = 0;
        int infeasible = 0, adaptive = 0;
        EXPECT_EQ(heur_nbhd_build(raw_env(), state_, raw(), nullptr, node_lp_, raw()->mip, x.data(), kNbhdDual, 32,
                                  b.lb.data(), b.ub.data(), b.senses.data(), -1, &free, &infeasible, &adaptive),
                  0);
        return b;
    };
    EXPECT_EQ(c->saved_dual_objective, -1e75);
    const box plain = build();
    // The first call keeps the magnitudes of what it read.
    ASSERT_NE(c->saved_duals, nullptr);
    EXPECT_EQ(c->saved_dual_objective, z);
    EXPECT_EQ(c->saved_dual_rows, m);
    for (std::int32_t j = 0; j < n; ++j) EXPECT_EQ(c->saved_duals[j], std::fabs(dj[j]));
    for (std::int32_t i = 0; i < m; ++i) EXPECT_EQ(c->saved_duals[n + i], std::fabs(pi[i]));
    // Duals another solution at the same objective gave: every row turns
    // into an equation, and every column the restriction left open at its
    // bound is held there.
    const double* glb = state_->global_lb != nullptr ? state_->global_lb : raw()->data->lb;
    const double* gub = state_->global_ub != nullptr ? state_->global_ub : raw()->data->ub;
    auto inject = [&]() {
        for (std::int32_t j = 0; j < n; ++j) c->saved_duals[j] = 1e12;
        for (std::int32_t i = 0; i < m; ++i) c->saved_duals[n + i] = 1.0;
    };
    inject();
    const box merged = build();
    int held = 0;
    for (std::int32_t i = 0; i < m; ++i) EXPECT_EQ(merged.senses[i], 'E') << "row " << i;
    for (std::int32_t j = 0; j < n; ++j) {
        if (gub[j] - glb[j] <= 1e-10 || (x[j] > glb[j] + 1e-8 && x[j] < gub[j] - 1e-8)) continue;
        EXPECT_LE(merged.ub[j] - merged.lb[j], plain.ub[j] - plain.lb[j]) << "column " << j;
        held += plain.ub[j] - plain.lb[j] > merged.ub[j] - merged.lb[j];
    }
    EXPECT_GT(held, 0);
    // At another objective the kept duals do not count.
    inject();
    c->saved_dual_objective = z + 1;
    const box apart = build();
    EXPECT_EQ(apart.lb, plain.lb);
    EXPECT_EQ(apart.ub, plain.ub);
    EXPECT_EQ(apart.senses, plain.senses);
}

TEST_F(NbhdSchedule, WithoutAnIncumbentThePoolIsTheReference) {
    // No incumbent: random fixing (code 23) fixes trunc(2 x 0.8) = 1 of the
    // two integer columns to the pool's last solution, and crossover
    // combines the pool's solutions once, improving on them.
    const std::int32_t n = raw()->data->ncols;
    std::vector<double> x(n), lb(n), ub(n);
    ASSERT_EQ(lp_get_x(raw_env(), node_lp_, x.data(), 0, n - 1), 0);
    auto fixed_to_pool = [&]() {
        std::int32_t free = 0;
        int infeasible = 0, adaptive = 0;
        EXPECT_EQ(heur_nbhd_build(raw_env(), state_, raw(), nullptr, node_lp_, raw()->mip, x.data(), kNbhdRandom, 23,
                                  lb.data(), ub.data(), nullptr, -1, &free, &infeasible, &adaptive),
                  0);
        return (lb[0] == 3 && ub[0] == 3 ? 1 : 0) + (lb[1] == 2 && ub[1] == 2 ? 1 : 0);
    };
    EXPECT_EQ(fixed_to_pool(), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLCAPACITY, 2100000000), 0);
    solution_pool* pool = nullptr;
    ASSERT_EQ(pool_create(&pool, raw_env(), raw(), kPoolProblem), 0);
    ASSERT_NE(pool, nullptr);
    const double older[] = {4, 1, 1, 1}, last[] = {3, 2, 1, 1};
    int outcome = -1;
    ASSERT_EQ(pool_offer(raw_env(), raw(), pool, older, 0, &outcome, 13.0), 0);
    ASSERT_EQ(pool_offer(raw_env(), raw(), pool, last, 0, &outcome, 14.0), 0);
    ASSERT_EQ(pool_count(pool), 2);
    EXPECT_EQ(fixed_to_pool(), 1);
    // The pool's columns, the last stored first, in minimisation form.
    std::vector<double> a(n), b(n);
    double* into[2] = {a.data(), b.data()};
    double z[2] = {0, 0};
    int got = 0;
    ASSERT_EQ(heur_pool_references(raw_env(), raw(), nullptr, 2, into, z, &got), 0);
    ASSERT_EQ(got, 2);
    EXPECT_EQ(a, std::vector<double>(last, last + 4));
    EXPECT_EQ(b, std::vector<double>(older, older + 4));
    EXPECT_EQ(z[0], 14.0);
    EXPECT_EQ(z[1], 13.0);
    heur_schedule_dispatch = heur_dispatch;
    const heur_worker worker{0, 1, 0, 0};
    int found = -1;
    double objective = 0;
    // The optimum 10 is found, which closes the search: its status comes
    // back.
    const int rc = heur_crossover(raw_env(), state_, raw(), node_lp_, raw()->mip, nullptr, nullptr, &found,
                                  &objective, &worker);
    EXPECT_TRUE(rc == 0 || rc == ZLMMIP_OPTIMAL) << rc;
    EXPECT_EQ(found, 1);
    EXPECT_LT(objective, 13.0);
    EXPECT_GE(objective, 10.0 - 1e-9);
    EXPECT_EQ(controls()->heur_nesting, 0);
}

TEST_F(NbhdSchedule, RinsCentresOnTheUsersIncumbentWhenTheSearchedStoreHasNone) {
    // The searched problem's store is empty, as after a repeated presolve
    // that cut the problem down by the incumbent's cutoff and could not
    // carry the point over; the user's problem holds the incumbent. The
    // RINS family still runs around it, and does not without it.
    ZLMLPptr user_lp = make_problem();
    zlmlp* user = reinterpret_cast<zlmlp*>(user_lp);
    ASSERT_EQ(mip_ext_create(raw_env(), user), 0);
    ASSERT_EQ(bc_state_create(raw_env(), user, 0, 0, nullptr), 0);
    callback_context cb{};
    cb.user_problem = user;
    auto codes_at = [&](std::int64_t node) {
        g_codes.clear();
        controls()->node_counter = node;
        int found = -1;
        double objective = 0;
        EXPECT_EQ(heur_schedule_node(raw_env(), state_, raw(), node_lp_, raw()->mip, &cb, nullptr, &found, &objective,
                                     0, 1, 0),
                  0);
        return g_codes;
    };
    EXPECT_EQ(codes_at(1000), codes{});
    const double x[] = {1, 1, 1, 1};
    inc_provenance from{0, 0, 0, 0, 0};
    int accepted = 0;
    incumbent_store* store = user->mip->solve_state->incumbents;
    ASSERT_EQ(inc_store_if_better(raw_env(), store, 0, 10.0, &from, x, 0, &accepted), 0);
    ASSERT_EQ(accepted, 1);
    EXPECT_EQ(codes_at(1000), codes{21});
    EXPECT_EQ(codes_at(1200), codes{22});
    ZLMfreeprob(env_, &user_lp);
}

TEST_F(NbhdSchedule, RinsFixingsStayWithinTheSearchsBounds) {
    // The incumbent has column 0 at 1; since it was found the search's
    // bounds moved column 0 to [2, 5] (a tightening by the cutoff, or a
    // repeated presolve's problem the point no longer lies in). The node LP
    // agrees with the reference there, so RINS fixes it first: at the
    // nearest value the bounds allow, never outside them.
    incumbent_with_values();
    const std::int32_t n = raw()->data->ncols;
    std::vector<double> glb(raw()->data->lb, raw()->data->lb + n), gub(raw()->data->ub, raw()->data->ub + n);
    glb[0] = 2, gub[0] = 5;
    state_->global_lb = glb.data();
    state_->global_ub = gub.data();
    std::vector<double> x(n, 1.5), lb(n), ub(n);
    x[0] = 1;
    controls()->heur_fraction[21] = 0.5;
    std::int32_t free = 0;
    int infeasible = 0, adaptive = 0;
    const int rc = heur_nbhd_build(raw_env(), state_, raw(), nullptr, node_lp_, raw()->mip, x.data(), kNbhdRins, 21,
                                   lb.data(), ub.data(), nullptr, -1, &free, &infeasible, &adaptive);
    state_->global_lb = nullptr;
    state_->global_ub = nullptr;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(adaptive, 1);
    EXPECT_EQ(lb[0], 2.0);
    EXPECT_EQ(ub[0], 2.0);
    for (std::int32_t j = 0; j < n; ++j) {
        EXPECT_GE(lb[j], glb[j]) << j;
        EXPECT_LE(ub[j], gub[j]) << j;
    }
}

TEST_F(NbhdSchedule, FruitlessCrossoverStopsAtATenthOfTheSearchsWork) {
    // Every mutation attempt but the last adapts the code's step (0.15,
    // times 0.75 per attempt): the step counts the attempts made. With the
    // optimum 10 as the incumbent no recombination improves on it. With the
    // incumbent 11 at (2, 1, 1, 1) and a share of 0.2 of the two integer
    // columns nothing is fixed: the first mutation solves the whole problem
    // and finds the optimum, and no later attempt finds anything better. A
    // call at the search's start has no work to take a tenth of: it stops
    // at its first sub-MIP, or at the first one after its find; a call late
    // in a long search runs all ten mutations.
    heur_schedule_dispatch = heur_dispatch;
    state_->best_bound = -1e75;
    const heur_worker worker{0, 1, 0, 0};
    detclock* ticks = clk_current(raw_env());
    const double optimum[] = {1, 1, 1, 1}, above[] = {2, 1, 1, 1};
    struct {
        const double* x;
        double z;
        double share;
        bool long_search;
        int adapted;
    } cases[] = {{optimum, 10, 0.8, false, 1}, {optimum, 10, 0.8, true, 9}, {above, 11, 0.2, false, 2},
                 {above, 11, 0.2, true, 9}};
    for (const auto& t : cases) {
        const std::string which = "incumbent " + std::to_string(t.z) + " long search " + std::to_string(t.long_search);
        inc_drop_incumbent(raw_env(), state_->incumbents);
        inc_provenance from{0, 0, 0, 0, 0};
        int accepted = 0;
        ASSERT_EQ(inc_store_if_better(raw_env(), state_->incumbents, 0, t.z, &from, t.x, 0, &accepted), 0);
        ASSERT_EQ(accepted, 1);
        if (t.long_search) {
            state_->start_ticks = 0;
            clk_charge(ticks, std::uint64_t{1} << 40);
        } else {
            state_->start_ticks = static_cast<std::int64_t>(clk_count(ticks));
        }
        controls()->heur_fraction[30] = t.share;
        controls()->heur_fraction_step[30] = 0.15;
        controls()->crossover_updates = -2;
        int found = -1;
        double objective = 0;
        EXPECT_EQ(heur_crossover(raw_env(), state_, raw(), node_lp_, raw()->mip, nullptr, nullptr, &found,
                                 &objective, &worker),
                  0)
            << which;
        EXPECT_EQ(found, t.z > 10 ? 1 : 0) << which;
        if (t.z > 10) {
            EXPECT_NEAR(objective, 10.0, 1e-9) << which;
        }
        EXPECT_NEAR(controls()->heur_fraction_step[30], std::max(0.01, 0.15 * std::pow(0.75, t.adapted)), 1e-12)
            << which;
        EXPECT_EQ(controls()->heur_nesting, 0);
    }
}

TEST_F(NbhdSchedule, FruitlessNodeRinsRunsAtEveryPointOfTheCountRule) {
    // The node counts are walked in steps of 100. Every call finds nothing
    // around the same incumbent, cheap ones (50 counts) and dear ones (500
    // counts against the search's own 1,000 between two points): what the
    // calls before found or cost delays no point of the count rule, code 21
    // at the multiples of 1,000 and code 22 at the other multiples of 200.
    incumbent_with_values();
    heur_schedule_dispatch = record_charges;
    detclock* counter = clk_current(raw_env());
    state_->start_ticks = static_cast<std::int64_t>(clk_count(counter) + raw_env()->tick_offset);
    for (const std::uint64_t charge : {std::uint64_t{50}, std::uint64_t{500}}) {
        g_charge = charge;
        std::vector<std::pair<std::int64_t, int>> ran;
        for (std::int64_t node = 0; node <= 4000; node += 100) {
            clk_charge(counter, 1000);
            g_codes.clear();
            controls()->node_counter = node;
            int found = -1;
            double objective = 0;
            EXPECT_EQ(heur_schedule_node(raw_env(), state_, raw(), node_lp_, raw()->mip, nullptr, nullptr, &found,
                                         &objective, 0, 1, 0),
                      0);
            EXPECT_EQ(found, 0);
            for (int code : g_codes) ran.emplace_back(node, code);
        }
        std::vector<std::pair<std::int64_t, int>> expected;
        for (std::int64_t node = 0; node <= 4000; node += 200) expected.emplace_back(node, node % 1000 == 0 ? 21 : 22);
        EXPECT_EQ(ran, expected) << "counts per call " << charge;
    }
    g_charge = 0;
}

TEST_F(NbhdSchedule, RinsAndRecombinationSubMipsSpendAtMostATenthOfTheSearch) {
    // Root work R and a search that has run D ticks since its start: the
    // RINS and crossover sub-MIPs may spend R plus D / 10 plus 1e8 counts;
    // the other modes but the dual-based one have no tick limit.
    state_->root_ticks = 3 << 20;
    state_->start_ticks = 1000;
    const double unit = 0x1p-20;
    struct {
        int mode;
        std::uint64_t now;
        double expected;
    } cases[] = {
        {kNbhdRins, 1000, (3.0 * (1 << 20) + 1e8) * unit},
        {kNbhdRins, 1000 + (std::uint64_t{50} << 20), (3.0 * (1 << 20) + 5.0 * (1 << 20) + 1e8) * unit},
        {kNbhdRins, 10, (3.0 * (1 << 20) + 1e8) * unit},
        {kNbhdCrossover, 1000 + (std::uint64_t{50} << 20), (3.0 * (1 << 20) + 5.0 * (1 << 20) + 1e8) * unit},
        {kNbhdRandom, 1000 + (std::uint64_t{50} << 20), 1e75},
        {kNbhdRinsStart, 1000 + (std::uint64_t{50} << 20), 1e75},
        {kNbhdNodeFixed, 1000 + (std::uint64_t{50} << 20), 1e75},
    };
    for (const auto& t : cases) {
        std::int64_t nodes = 500;
        EXPECT_NEAR(heur_submip_tick_limit(state_, t.mode, t.now, &nodes), t.expected, 1e-9 * t.expected)
            << "mode " << t.mode << " at " << t.now;
        EXPECT_EQ(nodes, 500);
    }
}

TEST_F(NbhdSchedule, NodeRinsCapGrowsOnlyAfterACallTooEasy) {
    // Code 22 allows n / 50 free columns, none on this four-column model,
    // so every neighbourhood with a free column is too large for its own
    // cap. After a call whose neighbourhood was too easy the cap grows to
    // what is free and the neighbourhood is searched: the incumbent 10 is
    // the optimum, so the sub-MIP proves nothing better and the share of
    // fixed columns falls by its step. After a call stopped by a limit it
    // stays too large and the share rises by twice the step.
    incumbent_with_values();
    heur_schedule_dispatch = heur_dispatch;
    const int code = 22;
    struct {
        int last;
        bool searched;
    } cases[] = {{kNbhdOptimal, true}, {kNbhdSubInfeasible, true}, {kNbhdLimit, false}, {0, false}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.last);
        controls()->heur_fraction[code] = 0.3;
        controls()->heur_fraction_step[code] = 0.1;
        controls()->heur_free_scale[code] = 1.0;
        controls()->heur_last_easy[code] = t.last == kNbhdOptimal || t.last == kNbhdSubInfeasible ? 1 : 0;
        int mode = -1;
        std::int64_t most = 0, limit = 0;
        ASSERT_TRUE(heur_nbhd_code_args(code, raw()->data->ncols, &mode, &most, &limit));
        ASSERT_EQ(most, 0);
        int found = -1;
        double objective = 0;
        ASSERT_EQ(heur_nbhd_submip(raw_env(), state_, raw(), node_lp_, raw()->mip, nullptr, nullptr, mode, code, most,
                                   limit, 0, &found, &objective, nullptr, -1),
                  0);
        EXPECT_EQ(found, 0);
        EXPECT_NEAR(controls()->heur_fraction[code], t.searched ? 0.2 : 0.5, 1e-12);
        EXPECT_EQ(controls()->heur_free_scale[code] > 1.0, t.searched);
        EXPECT_EQ(controls()->heur_last_easy[code], t.searched ? 1 : 0);
        EXPECT_EQ(controls()->heur_nesting, 0);
    }
}

TEST_F(NbhdSchedule, OnlyRinsAndRandomCodesAdapt) {
    incumbent_with_values();
    const std::int32_t n = raw()->data->ncols;
    std::vector<double> x(n), lb(n), ub(n);
    std::vector<char> senses(static_cast<std::size_t>(node_lp_->data->nrows));
    ASSERT_EQ(lp_get_x(raw_env(), node_lp_, x.data(), 0, n - 1), 0);
    for (int code : {19, 20, 21, 22, 23, 24, 27, 32}) {
        SCOPED_TRACE(code);
        int mode = -1;
        std::int64_t most = 0, limit = 0;
        ASSERT_TRUE(heur_nbhd_code_args(code, n, &mode, &most, &limit));
        std::int32_t free = -1;
        int infeasible = -1, adaptive = -1;
        ASSERT_EQ(heur_nbhd_build(raw_env(), state_, raw(), nullptr, node_lp_, raw()->mip, x.data(), mode, code, lb.data(),
                                  ub.data(), mode == kNbhdDual ? senses.data() : nullptr, -1, &free, &infeasible,
                                  &adaptive),
                  0);
        EXPECT_EQ(adaptive, code <= 23 ? 1 : 0);
        EXPECT_EQ(infeasible, 0);
        EXPECT_GE(free, 0);
        for (std::int32_t j = 0; j < n; ++j) EXPECT_LE(lb[j], ub[j]);
    }
    int mode = -1;
    std::int64_t most = 0, limit = 0;
    EXPECT_FALSE(heur_nbhd_code_args(25, n, &mode, &most, &limit));
}

TEST(Population, InsertKeepsOrderAndDropsDuplicates) {
    const char ctype[] = {'I', 'C'};
    std::vector<std::vector<double>> store(kPopulationSlots, std::vector<double>(2, 0.0));
    double* values[kPopulationSlots];
    double objectives[kPopulationSlots];
    for (int k = 0; k < kPopulationSlots; ++k) values[k] = store[k].data(), objectives[k] = 1e75;
    int count = 0;
    auto offer = [&](double v0, double v1, double z) {
        values[count][0] = v0;
        values[count][1] = v1;
        objectives[count] = z;
        heur_population_insert(2, ctype, values, objectives, &count, nullptr);
    };
    offer(1, 0, 10.0);
    offer(2, 0, 5.0);
    offer(3, 0, 7.0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(objectives[0], 5.0);
    EXPECT_EQ(objectives[1], 7.0);
    EXPECT_EQ(objectives[2], 10.0);
    EXPECT_EQ(values[0][0], 2);
    // Equal within 1e-5 relative and in every integer value: dropped, even
    // when a continuous value differs.
    offer(3, 9, 7.0 + 1e-6);
    EXPECT_EQ(count, 3);
    // Same objective, another integer value: kept.
    offer(4, 0, 7.0);
    EXPECT_EQ(count, 4);
    // Nothing found: nothing moves.
    offer(5, 0, 1e75);
    EXPECT_EQ(count, 4);
    for (int k = 1; k < count; ++k) EXPECT_LE(objectives[k - 1], objectives[k]);
    // At most 19 members.
    for (int k = 0; k < 30; ++k) offer(100 + k, 0, 1.0 + k);
    EXPECT_EQ(count, kPopulationSlots - 1);
    for (int k = 1; k < count; ++k) EXPECT_LE(objectives[k - 1], objectives[k]);
}

}  // namespace
}  // namespace zelmo::miptest
