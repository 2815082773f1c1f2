// The node cut loop with stand-in separators: the families a node
// separates and their order, the rule that a family whose cuts stay ends
// the ordinary families of the pass, the tries and successes counted per
// family, and profiling events 16 and 17 sent in pairs on every path.
#include <algorithm>
#include <string>
#include <vector>

#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_records.hpp"
#include "mip/probing/clique_ops.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/modify.hpp"
#include "problem/queries.hpp"
#include "runtime/memory.hpp"
#include "mip/search/node_search_fixture.hpp"

namespace zelmo::miptest {
namespace {

std::vector<int> g_events;
std::vector<int> g_runs;
bool g_implied_adds_cut = false;
// A local implied bound the stand-in hands in (bound in force < 0: none).
double g_local_bound = -1;
// A cut the stand-in of one separator slot adds: "x0 <= rhs" or
// "x0 + x1 >= rhs" (row 'L' or 'G' over the first one or two columns).
struct stand_in_cut {
    int slot;
    int count;
    char sense;
    double rhs;
};
std::vector<stand_in_cut> g_cuts;

int record_event(ZLMCENVptr, int code, void*) {
    g_events.push_back(code);
    return 0;
}

// BQP calls the stand-in answers with a local cut before it finds none,
// and the right-hand side of the next such cut x0 + x1 >= rhs.
int g_bqp_cuts_left = 0;
double g_bqp_rhs = 2.5;

int stand_in(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    g_runs.push_back(call->family);
    *cuts = 0;
    *nonzeros = 0;
    if (call->family == kSepBqp) {
        // As the BQP separator below the root: the node's local pool gets
        // the cuts, and the controls' word tells whether any came.
        search_controls* c = call->ext->controls;
        c->bqp_word = 1;
        if (g_bqp_cuts_left <= 0) return 0;
        --g_bqp_cuts_left;
        if (c->local_cut_pool == nullptr)
            if (int rc = cpool_create(call->env, 10, 100, 0, 0, nullptr, &c->local_cut_pool); rc != 0) return rc;
        int ind[] = {0, 1};
        double val[] = {1, 1};
        int dup = 0, pos = 0, rejected = 0;
        if (int rc = cpool_add_cut_to_pool(call->env, c->local_cut_pool, 19, 0, 2, 'G', g_bqp_rhs, 1e75, ind, val,
                                           &dup, &pos, &rejected);
            rc != 0)
            return rc;
        g_bqp_rhs += 1;
        c->bqp_word = 0;
        *cuts = 1;
        *nonzeros = 2;
        return 0;
    }
    if (call->family == kSepImplBd && (call->mask & kImplBdLocal) != 0 && g_local_bound >= 0) {
        search_controls* c = call->ext->controls;
        if (c->impl_candidates == nullptr)
            if (int rc = node_implrows_create(call->env, &c->impl_candidates); rc != 0) return rc;
        if (int rc = node_implrows_append(call->env, c->impl_candidates, 0, g_local_bound); rc != 0) return rc;
        *cuts = 1;
        *nonzeros = 2;
        return 0;
    }
    for (const stand_in_cut& c : g_cuts) {
        if (c.slot != call->family) continue;
        int ind[] = {0, 1};
        double val[] = {1, 1};
        int dup = 0, pos = 0, rejected = 0;
        if (int rc = cpool_add_cut(call->env, call->state->cut_set_shared, call->thread, 8, 0, c.count, c.rhs, 1e6,
                                   c.sense, ind, val, &dup, &pos, &rejected);
            rc != 0)
            return rc;
        *cuts += 1;
        *nonzeros += c.count;
    }
    if (call->family == kSepImplBd && g_implied_adds_cut) {
        int ind[] = {0, 1};
        double val[] = {1, 1};
        int dup = 0, pos = 0, rejected = 0;
        const int rc = cpool_add_cut(call->env, call->state->cut_set_shared, call->thread, 8, 0, 2, 4, 1e6, 'L', ind,
                                     val, &dup, &pos, &rejected);
        if (rc != 0) return rc;
        *cuts = 1;
        *nonzeros = 2;
    }
    return 0;
}

class NodeCutLoop : public NodeSearch {
protected:
    void SetUp() override {
        NodeSearch::SetUp();
        for (int k = 0; k < kSepSlots; ++k) {
            saved_[k] = bc_separators[k];
            bc_separators[k].run = stand_in;
        }
        g_events.clear();
        g_runs.clear();
        ASSERT_EQ(ZLMsetprofcallbackfunc(env_, record_event, nullptr), 0);
        make_state(false);
        // The node problem is the search's own copy: its rows change without
        // touching the problem the search state belongs to.
        ASSERT_EQ(mip_node_lp_create(raw_env(), raw()), 0);
        node_lp_ = raw()->copy2;
        ASSERT_NE(node_lp_, nullptr);
        ASSERT_EQ(cpool_set_create(raw_env(), raw()->data->nrows, 0, &state_->cut_set_shared), 0);
        ASSERT_EQ(cpool_set_resize(raw_env(), state_->cut_set_shared, 1), 0);
        state_->cut_row_limit = state_->cut_row_limit2 = 1000;
        state_->cut_nz_limit = 100000;
    }
    void TearDown() override {
        g_cuts.clear();
        for (int k = 0; k < kSepSlots; ++k) bc_separators[k] = saved_[k];
        cpool_set_free(raw_env(), &state_->cut_set_shared);
        NodeSearch::TearDown();
    }
    int run(int* outcome, int separation_allowed = 1) {
        std::int64_t iterations = 0;
        node_lp_fault fault{};
        cut_loop_args a{raw(), node_lp_, raw()->mip, nullptr, raw()->data->ctype, nullptr, nullptr, 0,
                        nullptr, nullptr, separation_allowed, &fault, &iterations};
        double objective = 0;
        *outcome = kClassBranch;
        return bc_node_cut_loop(raw_env(), state_, &a, &objective, outcome);
    }
    separator_entry saved_[kSepSlots];
    zlmlp* node_lp_ = nullptr;
};

TEST_F(NodeCutLoop, FamiliesWithoutCutsAreAllTriedInOrder) {
    g_implied_adds_cut = false;
    // GUB covers and flow paths reach the nodes only on their aggressive
    // settings.
    state_->cuts.gub_covers = 2;
    state_->cuts.flow_paths = 2;
    int outcome = 0;
    EXPECT_EQ(run(&outcome), 0);
    // Implied bounds first, then the covers' knapsack separator for covers
    // and for GUB covers, then flow paths (implied bounds and covers on by
    // default, selected at the first node).
    EXPECT_EQ(g_runs, (std::vector<int>{kSepImplBd, kSepKnapsackGub, kSepKnapsackGub, kSepFlowPath}));
    EXPECT_EQ(state_->family_tries[8], 1);
    EXPECT_EQ(state_->family_tries[1], 1);
    EXPECT_EQ(state_->family_tries[6], 1);
    EXPECT_EQ(state_->family_tries[0], 1);
    EXPECT_EQ(state_->family_successes[8], 0);
    EXPECT_EQ(outcome, kClassBranch);
    EXPECT_EQ(g_events, (std::vector<int>{16, 17}));
}

TEST_F(NodeCutLoop, AFamilyWhoseCutsStayEndsTheOrdinaryFamilies) {
    g_implied_adds_cut = true;
    const int rows = node_lp_->data->nrows;
    int outcome = 0;
    (void)run(&outcome);
    EXPECT_EQ(g_runs, (std::vector<int>{kSepImplBd}));
    EXPECT_EQ(state_->family_tries[8], 0);
    EXPECT_EQ(state_->family_successes[8], 1);
    EXPECT_EQ(state_->family_tries[0], 0);
    EXPECT_EQ(node_lp_->data->nrows, rows + 1);  // the kept cut entered the node problem
    EXPECT_EQ(raw()->data->nrows, rows);
    // The re-solve sends its own pair (2, 3) inside the loop's.
    ASSERT_GE(g_events.size(), 2u);
    EXPECT_EQ(g_events.front(), 16);
    EXPECT_EQ(g_events.back(), 17);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), 16), 1);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), 17), 1);
}

TEST_F(NodeCutLoop, NoSeparationWithoutCutPassesOrPermission) {
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_CUTPASS, -1), 0);
    int outcome = 0;
    EXPECT_EQ(run(&outcome), 0);
    EXPECT_TRUE(g_runs.empty());
    EXPECT_EQ(g_events, (std::vector<int>{16, 17}));
}

// A trial adds the new cuts, re-solves and takes them out again: the
// relaxation is left with the statuses and the dual pricing norms it had,
// so its next solve prices as before the trial.
TEST_F(NodeCutLoop, ATrialPutsBackTheStatusesAndTheDualNorms) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, 2), 0);
    // Two rows that bind at the optimum, so that its basis holds columns
    // and its norms are not those of the slack basis.
    {
        const double rhs[] = {4.5, 7.5};
        const char sense[] = {'G', 'G'};
        const std::int64_t beg[] = {0, 2};
        const std::int32_t rind[] = {0, 1, 1, 2};
        const double rval[] = {1, 2, 3, 1};
        ASSERT_EQ(lp_add_rows(raw_env(), node_lp_, 0, 2, 4, rhs, sense, beg, rind, rval, nullptr, nullptr), 0);
    }
    ASSERT_EQ(lpopt_solve_dual(raw_env(), node_lp_, nullptr), 0);
    if (!lp_has_dnorms(node_lp_)) GTEST_SKIP() << "the dual simplex kept no norms";
    const int n = node_lp_->data->ncols, m = node_lp_->data->nrows;
    std::vector<int> cstat(n), rstat(m), cstat_after(n), rstat_after(m);
    std::vector<double> norms(m), norms_after(m);
    ASSERT_EQ(lp_get_basednorms(raw_env(), node_lp_, cstat.data(), rstat.data(), norms.data()), 0);
    // A cut the point violates: the trial's re-solve pivots.
    int ind[] = {0, 1, 2};
    double val[] = {-1, -1, -1};
    int dup = 0, pos = 0, rejected = 0;
    ASSERT_EQ(cpool_add_cut(raw_env(), state_->cut_set_shared, 0, 8, 0, 3, -9, 1e6, 'L', ind, val, &dup, &pos,
                            &rejected),
              0);
    std::int64_t iterations = 0;
    node_lp_fault fault{};
    cut_loop_args a{raw(), node_lp_, raw()->mip, nullptr, raw()->data->ctype, nullptr, nullptr, 0,
                    nullptr, nullptr, 1, &fault, &iterations};
    const cut_trial_args t{0, 0, kSepImplBd, 0, 0, 0};
    int cls = kClassBranch, resolved = 0;
    ASSERT_EQ(bc_try_new_cuts(raw_env(), state_, &a, &t, &cls, &resolved), 0);
    ASSERT_EQ(node_lp_->data->nrows, m);
    ASSERT_TRUE(lp_has_dnorms(node_lp_));
    ASSERT_EQ(lp_get_basednorms(raw_env(), node_lp_, cstat_after.data(), rstat_after.data(), norms_after.data()), 0);
    EXPECT_EQ(cstat_after, cstat);
    EXPECT_EQ(rstat_after, rstat);
    for (int i = 0; i < m; ++i) EXPECT_NEAR(norms_after[i], norms[i], 1e-12 * (1 + norms[i])) << i;
}

// Cutting all families at once (hidden parameter 2135 at 2), the final trial
// over every cut of the pass decides which cuts hold: a cut whose row is
// basic at its own family's trial stays for it. At the node point x0 = 1.5,
// x1 = 1 (2 x0 + 2 x1 >= 5), the flow-path cut x0 <= 2 is slack alone; the
// implied-bound cut x0 + x1 >= 4.5, separated after it, moves the point to
// x0 = 3.5 alone, and with both x0 = 2, x1 = 2.5, where both bind. Had the
// first trial dropped the slack cut, the node would hold only the second.
TEST_F(NodeCutLoop, CuttingAllFamiliesAtOnceTheLastTrialJudgesEveryCut) {
    g_implied_adds_cut = false;
    ASSERT_EQ(ZLMsetintparam(env_, 2135, 2), 0);
    {
        const double rhs[] = {5};
        const char sense[] = {'G'};
        const std::int64_t beg[] = {0};
        const std::int32_t rind[] = {0, 1};
        const double rval[] = {2, 2};
        ASSERT_EQ(lp_add_rows(raw_env(), node_lp_, 0, 1, 2, rhs, sense, beg, rind, rval, nullptr, nullptr), 0);
    }
    ASSERT_EQ(lpopt_solve_dual(raw_env(), node_lp_, nullptr), 0);
    const int rows = node_lp_->data->nrows;
    state_->cuts.flow_paths = 2;
    g_cuts = {{kSepFlowPath, 1, 'L', 2}, {kSepImplBd, 2, 'G', 4.5}};
    int outcome = 0;
    ASSERT_EQ(run(&outcome), 0);
    EXPECT_EQ(outcome, kClassBranch);
    ASSERT_EQ(node_lp_->data->nrows, rows + 2);
    double x[2] = {0, 0};
    ASSERT_EQ(lp_get_x(raw_env(), node_lp_, x, 0, 1), 0);
    EXPECT_NEAR(x[0], 2, 1e-9);
    EXPECT_NEAR(x[1], 2.5, 1e-9);
}

// Local implied bounds become implication rows of the node problem, listed
// in the controls and counted under their kind; the same bound again adds
// nothing, and a clearly tighter one replaces its row.
TEST_F(NodeCutLoop, LocalImpliedBoundsBecomeTheNodesImplicationRows) {
    g_implied_adds_cut = false;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LOCALIMPLBD, 3), 0);
    bc_state_load_cut_settings(raw_env(), state_);
    ASSERT_EQ(lpopt_solve_primal(raw_env(), node_lp_, nullptr), 0);
    // x0 = 1 implies x2 <= 3: in force with x2's bound 10 the row is
    // x2 + 7 x0 <= 10, at unit scale.
    ASSERT_EQ(impl_create_for_state(raw_env(), state_, raw()->data->nrows, raw()->data->ncols), 0);
    auto* t = static_cast<implication_table*>(state_->parts[kPartImplTable].current);
    ASSERT_EQ(impl_add(raw_env(), t, nullptr, nullptr, 0, 2, 3.0, 'C', 'U', 1, 0), 0);
    const int rows = node_lp_->data->nrows;
    struct step {
        double bound;
        int rows_after;
    };
    for (const step& s : {step{10, rows + 1}, step{10, rows + 1}, step{6, rows + 1}}) {
        SCOPED_TRACE(s.bound);
        g_local_bound = s.bound;
        int outcome = 0;
        ASSERT_EQ(run(&outcome), 0);
        EXPECT_EQ(node_lp_->data->nrows, s.rows_after);
        ASSERT_EQ(node_aux_count(controls()->lp_implrows), 1);
        EXPECT_EQ(controls()->lp_implrows->value[0], s.bound);
        const int r = controls()->lp_implrows->row[0];
        ASSERT_GE(r, rows);
        double coef[2] = {0, 0}, rhs = 0;
        ASSERT_EQ(ZLMgetcoef(reinterpret_cast<ZLMENVptr>(raw_env()), reinterpret_cast<ZLMLPptr>(node_lp_), r, 2,
                             &coef[1]),
                  0);
        ASSERT_EQ(ZLMgetcoef(reinterpret_cast<ZLMENVptr>(raw_env()), reinterpret_cast<ZLMLPptr>(node_lp_), r, 0,
                             &coef[0]),
                  0);
        ASSERT_EQ(ZLMgetrhs(reinterpret_cast<ZLMENVptr>(raw_env()), reinterpret_cast<ZLMLPptr>(node_lp_), &rhs, r, r),
                  0);
        EXPECT_NEAR(coef[0] / rhs, (s.bound - 3) / s.bound, 1e-12);
        EXPECT_NEAR(coef[1] / rhs, 1 / s.bound, 1e-12);
        EXPECT_EQ(node_implrows_count(controls()->impl_candidates), 0);
    }
    // Rows added: the first and the replacing one.
    EXPECT_EQ(state_->cut_set_shared->counters[kCutLocalImplied], 2);
    g_local_bound = -1;
}

// Where the node separates nothing else, setting 3 still writes local
// implied bounds when an implication tightens the node's bounds at its
// point; settings below 3 leave the node alone.
TEST_F(NodeCutLoop, LocalImpliedBoundsAloneWhereSeparationIsOff) {
    g_implied_adds_cut = false;
    // The node holds x2 <= 8 (globally 10) and its point has x0 = 1 and
    // x2 = 8: x0 = 1 implies x2 <= 3 cuts it off, within the node's bound.
    const int col = 2;
    const char upper = 'U';
    const double bound = 8, cost = -3;
    ASSERT_EQ(lp_chg_bds(raw_env(), node_lp_, 1, &col, &upper, &bound), 0);
    ASSERT_EQ(lp_chg_obj(raw_env(), node_lp_, 1, &col, &cost), 0);
    ASSERT_EQ(lpopt_solve_primal(raw_env(), node_lp_, nullptr), 0);
    ASSERT_EQ(bc_state_setup_root(raw_env(), raw(), state_), 0);  // the global bounds
    ASSERT_EQ(impl_create_for_state(raw_env(), state_, raw()->data->nrows, raw()->data->ncols), 0);
    auto* t = static_cast<implication_table*>(state_->parts[kPartImplTable].current);
    ASSERT_EQ(impl_add(raw_env(), t, nullptr, nullptr, 0, 2, 3.0, 'C', 'U', 1, 0), 0);
    const int rows = node_lp_->data->nrows;
    std::int32_t candidates = 0;
    ASSERT_EQ(node_localimpl_count(raw_env(), raw(), state_, controls(), node_lp_, &candidates), 0);
    ASSERT_EQ(candidates, 1);
    g_local_bound = bound;
    for (const int setting : {2, 3}) {
        SCOPED_TRACE(setting);
        g_runs.clear();
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LOCALIMPLBD, setting), 0);
        bc_state_load_cut_settings(raw_env(), state_);
        int outcome = 0;
        ASSERT_EQ(run(&outcome, 0), 0);
        if (setting < 3) {
            EXPECT_TRUE(g_runs.empty());
            EXPECT_EQ(node_lp_->data->nrows, rows);
        } else {
            EXPECT_EQ(g_runs, (std::vector<int>{kSepImplBd}));
            EXPECT_EQ(node_lp_->data->nrows, rows + 1);
            EXPECT_EQ(node_aux_count(controls()->lp_implrows), 1);
        }
    }
    g_local_bound = -1;
}

// The families a node separates follow the solve state's copies of the
// settings, which hold what the run resolved, not the parameters: covers
// the run switched off for the tree stay off although the parameter asks
// for them aggressively, and implied bounds resolved to aggressive (as the
// best-bound emphasis resolves an automatic setting) are separated at a
// node their tries would gate out. The parameters said the opposite:
// covers at every node, implied bounds only at every third.
TEST_F(NodeCutLoop, FamiliesFollowTheSolveStatesCopiesOfTheSettings) {
    g_implied_adds_cut = false;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_COVERS, 2), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_IMPLBD, 0), 0);
    bc_state_load_cut_settings(raw_env(), state_);
    state_->cuts.covers = -1;
    state_->cuts.implied_bounds = 2;
    state_->family_tries[8] = 25;  // gated: every third node
    controls()->node_counter = 1;
    int outcome = 0;
    EXPECT_EQ(run(&outcome), 0);
    // Implied bounds alone: covers are off, and GUB covers and flow paths
    // on their automatic settings are no node families.
    EXPECT_EQ(g_runs, (std::vector<int>{kSepImplBd}));
    // The state's copies as the parameters hold them: covers at every node,
    // implied bounds gated out at node 1.
    bc_state_load_cut_settings(raw_env(), state_);
    g_runs.clear();
    EXPECT_EQ(run(&outcome), 0);
    EXPECT_EQ(g_runs, (std::vector<int>{kSepKnapsackGub}));
}

// Which settings send a family to the nodes: every family on its
// aggressive setting; covers and tightening on their automatic setting
// under the gate only; GUB covers and flow paths below aggressive, and
// covers and tightening at 1, never. Each case leaves every other family
// off, at a node the gate selects for every family (counter 0).
TEST_F(NodeCutLoop, NodeFamiliesByTheirSettings) {
    g_implied_adds_cut = false;
    enum family { kCovers, kGub, kFlowPaths, kTightening };
    const struct {
        family f;
        int setting;
        bool gating;
        std::vector<int> runs;
    } cases[] = {
        {kCovers, 0, true, {kSepKnapsackGub}},   {kCovers, 0, false, {}},
        {kCovers, 1, true, {}},                  {kCovers, 2, false, {kSepKnapsackGub}},
        {kGub, 0, true, {}},                     {kGub, 1, true, {}},
        {kGub, 2, false, {kSepKnapsackGub}},     {kFlowPaths, 0, true, {}},
        {kFlowPaths, 1, true, {}},               {kFlowPaths, 2, false, {kSepFlowPath}},
        {kTightening, 0, true, {kSepTighten}},   {kTightening, 0, false, {}},
        {kTightening, 1, true, {}},              {kTightening, 2, false, {kSepTighten}},
    };
    std::int32_t bc_cut_settings::*word[] = {&bc_cut_settings::covers, &bc_cut_settings::gub_covers,
                                             &bc_cut_settings::flow_paths, &bc_cut_settings::tightening};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.f) + " at " + std::to_string(c.setting) + (c.gating ? ", gating" : ""));
        bc_cut_settings& k = state_->cuts;
        for (std::int32_t bc_cut_settings::*w :
             {&bc_cut_settings::covers, &bc_cut_settings::bqp_cuts, &bc_cut_settings::rlt_cuts,
              &bc_cut_settings::cliques, &bc_cut_settings::flow_covers, &bc_cut_settings::flow_paths,
              &bc_cut_settings::implied_bounds, &bc_cut_settings::local_implied, &bc_cut_settings::gub_covers,
              &bc_cut_settings::mir, &bc_cut_settings::cover_family, &bc_cut_settings::tightening,
              &bc_cut_settings::zero_half, &bc_cut_settings::mcf})
            k.*w = -1;
        k.*word[c.f] = c.setting;
        ASSERT_EQ(ZLMsetintparam(env_, 2157, c.gating ? 0 : -1), 0);
        controls()->node_counter = 0;
        g_runs.clear();
        int outcome = 0;
        EXPECT_EQ(run(&outcome), 0);
        EXPECT_EQ(g_runs, c.runs);
    }
}

// BQP cuts at their aggressive setting 3 on a problem with product
// columns: the loop passes again with the BQP family alone while the pass
// added BQP rows, the separator's word is clear and the loop has spent no
// more ticks than the state's allowance. Each stand-in cut x0 + x1 >= r
// moves the node's point and leaves it fractional. Without the next pass
// the node took one BQP cut however many more would have come.
TEST_F(NodeCutLoop, BqpPassesRepeatWithinTheTickAllowance) {
    g_implied_adds_cut = false;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BQPCUTS, 3), 0);
    bc_state_load_cut_settings(raw_env(), state_);
    // Product columns as far as the loop asks: a column-wise map.
    zlmlp* p = raw();
    p->miqp_side = static_cast<miqp_side_record*>(mem_env_calloc(raw_env(), 1, sizeof(miqp_side_record)));
    ASSERT_NE(p->miqp_side, nullptr);
    p->miqp_side->term_begin = static_cast<std::int64_t*>(mem_env_calloc(raw_env(), 5, sizeof(std::int64_t)));
    ASSERT_NE(p->miqp_side->term_begin, nullptr);
    struct tcase {
        const char* name;
        std::int64_t allowance;
        int cuts_found;
        int bqp_calls;
        int rows_added;
    } const cases[] = {
        {"allowance without bound: passes while cuts come", 1000000000000LL, 3, 4, 3},
        {"allowance spent by the first pass", 0, 3, 1, 1},
        {"one cut: the second call finds none", 1000000000000LL, 1, 2, 1},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        // The node problem afresh, solved: x0 = x1 = 1 at the lower bounds.
        ASSERT_EQ(mip_node_lp_create(raw_env(), p), 0);
        node_lp_ = p->copy2;
        ASSERT_EQ(lpopt_solve_primal(raw_env(), node_lp_, nullptr), 0);
        const int rows = node_lp_->data->nrows;
        state_->bqp_tick_allowance = c.allowance;
        g_bqp_cuts_left = c.cuts_found;
        g_bqp_rhs = 2.5;
        g_runs.clear();
        int outcome = 0;
        ASSERT_EQ(run(&outcome), 0);
        EXPECT_EQ(std::count(g_runs.begin(), g_runs.end(), static_cast<int>(kSepBqp)), c.bqp_calls);
        EXPECT_EQ(node_lp_->data->nrows, rows + c.rows_added);
        EXPECT_EQ(outcome, kClassBranch);
    }
    miqp_side_free(raw_env(), p);
    g_bqp_cuts_left = 0;
}

// Node processing lets the cut loop separate at the node a search takes up
// from the tree after a dive, when the node's relaxation is within 2% of
// the local best bound (here the bound of the one buffered node); the next
// node of a dive, or one farther from the bound, separates nothing. A BQP
// setting of 3 turns it on at every node only on a linearised quadratic
// objective.
TEST_F(NodeCutLoop, SeparationAtNodesNearTheBestBoundAfterADive) {
    node_buffer buffer{};
    mip_node* held = node(100);
    buffer.slots[0] = held;
    buffer.count = 1;
    struct tcase {
        const char* name;
        std::int64_t dive_length;
        double bound, z;
        int bqp;
        std::int64_t counter;
        bool near;
    } const cases[] = {
        {"after a dive, 1.9% above the bound", 0, 100, 101.9, 0, 1, true},
        {"after a dive, exactly 2% above", 0, 100, 102, 0, 1, true},
        {"after a dive, 2.1% above", 0, 100, 102.1, 0, 1, false},
        {"inside a dive, at the bound", 1, 100, 100, 0, 1, false},
        {"bound 0: only the bound itself", 0, 0, 0, 0, 1, true},
        {"bound 0, a hair above", 0, 0, 1e-9, 0, 1, false},
        {"negative bound, 1.9% above", 0, -100, -98.1, 0, 1, true},
        {"BQP 3 without a quadratic objective", 1, 100, 100, 3, 5, false},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        held->bound = c.bound;
        controls()->dive_length = c.dive_length;
        controls()->node_counter = c.counter;
        state_->cuts.bqp_cuts = c.bqp;
        EXPECT_EQ(bc_node_near_best(controls(), state_, &buffer, raw(), c.z), c.near);
    }
    node_free(raw_env(), &held);
}

}  // namespace
}  // namespace zelmo::miptest
