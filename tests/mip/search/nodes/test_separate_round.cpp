// The separation dispatcher with recording stand-in separators: the order
// of the families, the shared budgets of cuts and nonzeros, the extra
// conditions of some families, and the first error ending the pass.
#include <vector>

#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/separators.hpp"

#include "mip/search/node_search_fixture.hpp"

namespace zelmo::miptest {
namespace {

struct call_record {
    int slot;
    int cut_limit;
    std::int64_t nonzero_limit;
    bool has_candidates;
    cutgen_workspace* shared;  // the pass's shared workspace on entry
};
std::vector<call_record> g_calls;
// What each slot adds: cuts, nonzeros, and the status it returns.
int g_add_cuts[kSepSlots];
std::int64_t g_add_nz[kSepSlots];
int g_status[kSepSlots];

// Row-building stand-ins fill an empty shared slot as the real ones do.
bool g_builds[kSepSlots];

int stand_in(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    cutgen_workspace** slot = call->shared_workspace;
    g_calls.push_back({call->family, call->cut_limit, call->nonzero_limit, call->gomory_candidates != nullptr,
                       slot != nullptr ? *slot : nullptr});
    if (g_builds[call->family] && slot != nullptr && *slot == nullptr)
        if (int rc = cutgen_ws_create(call->env, slot, call->problem, call->node_lp, call->state, 1, 0); rc != 0)
            return rc;
    *cuts = std::min(g_add_cuts[call->family], call->cut_limit);
    *nonzeros = g_add_nz[call->family];
    return g_status[call->family];
}

class SeparateRound : public NodeSearch {
protected:
    void SetUp() override {
        NodeSearch::SetUp();
        for (int k = 0; k < kSepSlots; ++k) {
            saved_[k] = bc_separators[k];
            bc_separators[k].run = stand_in;
            g_add_cuts[k] = 0;
            g_add_nz[k] = 0;
            g_status[k] = 0;
            g_builds[k] = false;
        }
        g_calls.clear();
        state_ = make_state(false);
    }
    void TearDown() override {
        for (int k = 0; k < kSepSlots; ++k) bc_separators[k] = saved_[k];
        state_->parts[kPartCoverData].current = nullptr;
        NodeSearch::TearDown();
    }
    int run(int mask, int* cuts, std::int64_t* nz, int each = 1000, cutgen_workspace** shared = nullptr) {
        separate_round_args a{nullptr, 0, nullptr, 0, 0, each, 3, 2, mask, shared};
        return bc_separate_round(raw_env(), raw(), state_, raw(), raw()->mip, nullptr, &a, cuts, nz);
    }
    std::vector<int> order() const {
        std::vector<int> v;
        for (const call_record& c : g_calls) v.push_back(c.slot);
        return v;
    }
    separator_entry saved_[kSepSlots];
};

TEST_F(SeparateRound, FamiliesRunInTheirFixedOrder) {
    struct row {
        int mask;
        bool cover_lp;
        std::vector<int> expect;
    };
    const row rows[] = {
        {0x1, false, {kSepKnapsackGub}},
        {0x1, true, {kSepCoverLp, kSepKnapsackGub}},
        {0x2, false, {kSepKnapsackGub}},
        {0x200000 | 0x10 | 0x80 | 0x8, false, {kSepBenders, kSepClique, kSepDisjunctive, kSepGomory}},
        {0x40000, false, {kSepImplBd}},
        {0x100 | 0x200 | 0x20, false, {kSepImplBd, kSepZeroHalf, kSepFlowMir}},
        {0x400000 | 0x10000 | 0x100000 | 0x80000, false, {kSepBqp, kSepRlt, kSepUserPool, kSepSharedPool}},
        {0x4 | 0x20000, false, {}},  // bits no family names
    };
    for (const row& r : rows) {
        g_calls.clear();
        state_->parts[kPartCoverData].current = r.cover_lp ? state_ : nullptr;
        int cuts = 100;
        std::int64_t nz = 1000;
        EXPECT_EQ(run(r.mask, &cuts, &nz), 0);
        EXPECT_EQ(order(), r.expect) << std::hex << r.mask;
    }
}

TEST_F(SeparateRound, OneBudgetIsSharedAndExhaustedFamiliesStillRun) {
    state_->parts[kPartCoverData].current = state_;
    g_add_cuts[kSepCoverLp] = 30;
    g_add_nz[kSepCoverLp] = 300;
    g_add_cuts[kSepKnapsackGub] = 50;
    g_add_nz[kSepKnapsackGub] = 500;
    g_add_cuts[kSepClique] = 5;
    int cuts = 60;
    std::int64_t nz = 700;
    ASSERT_EQ(run(0x1 | 0x8 | 0x200000, &cuts, &nz, 40), 0);
    ASSERT_EQ(g_calls.size(), 4u);
    // Benders draws on the whole remaining count; the others are capped by
    // the per-family limit.
    EXPECT_EQ(g_calls[0].slot, kSepBenders);
    EXPECT_EQ(g_calls[0].cut_limit, 60);
    EXPECT_EQ(g_calls[1].slot, kSepCoverLp);
    EXPECT_EQ(g_calls[1].cut_limit, 40);
    EXPECT_EQ(g_calls[2].cut_limit, 30);
    EXPECT_EQ(g_calls[2].nonzero_limit, 400);
    EXPECT_EQ(g_calls[3].slot, kSepClique);
    EXPECT_EQ(g_calls[3].cut_limit, 0);
    EXPECT_EQ(g_calls[3].nonzero_limit, 0);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(nz, -100);
}

TEST_F(SeparateRound, FirstErrorEndsThePassWithTheBudgetsBeforeIt) {
    g_add_cuts[kSepClique] = 7;
    g_add_nz[kSepClique] = 70;
    g_add_cuts[kSepZeroHalf] = 9;
    g_status[kSepZeroHalf] = ZLMERR_NO_MEMORY;
    int cuts = 100;
    std::int64_t nz = 1000;
    EXPECT_EQ(run(0x8 | 0x200 | 0x10, &cuts, &nz), ZLMERR_NO_MEMORY);
    EXPECT_EQ(order(), (std::vector<int>{kSepClique, kSepZeroHalf}));
    EXPECT_EQ(cuts, 93);
    EXPECT_EQ(nz, 930);
}

TEST_F(SeparateRound, SubMipCoversStepAsideForCoverCutsOfThePass) {
    ASSERT_EQ(cpool_set_create(raw_env(), raw()->data->nrows, 0, &state_->cut_set_shared), 0);
    ASSERT_EQ(cpool_set_resize(raw_env(), state_->cut_set_shared, 1), 0);
    int cuts = 10;
    std::int64_t nz = 100;
    ASSERT_EQ(run(0x1000000, &cuts, &nz), 0);
    EXPECT_EQ(order(), (std::vector<int>{kSepSubmipCover}));
    int ind[] = {0, 1};
    double val[] = {1, 1};
    int dup = 0, pos = 0, rejected = 0;
    ASSERT_EQ(cpool_add_cut(raw_env(), state_->cut_set_shared, 0, 0, 0, 2, 4, 1e6, 'L', ind, val, &dup, &pos,
                            &rejected),
              0);
    g_calls.clear();
    ASSERT_EQ(run(0x1000000, &cuts, &nz), 0);
    EXPECT_TRUE(g_calls.empty());
    cpool_set_free(raw_env(), &state_->cut_set_shared);
}

TEST_F(SeparateRound, GomoryFeedsLiftAndProjectOnlyWhenBothRun) {
    int cuts = 10;
    std::int64_t nz = 100;
    ASSERT_EQ(run(0x10 | 0x4000, &cuts, &nz), 0);
    ASSERT_EQ(order(), (std::vector<int>{kSepGomory, kSepLiftProject}));
    EXPECT_TRUE(g_calls[0].has_candidates);
    EXPECT_TRUE(g_calls[1].has_candidates);
    g_calls.clear();
    ASSERT_EQ(run(0x10, &cuts, &nz), 0);
    EXPECT_FALSE(g_calls[0].has_candidates);
    g_calls.clear();
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LANDPCUTS, 3), 0);
    ASSERT_EQ(run(0x10 | 0x4000, &cuts, &nz), 0);
    EXPECT_FALSE(g_calls[0].has_candidates);
}

// Lift-and-project on a problem with quadratic constraints separates
// nothing, so it must not build the pass's row workspace either; on a
// linear problem it builds it as the other row separators do.
TEST_F(SeparateRound, LiftAndProjectBuildsNoRowsItCannotUse) {
    bc_separators[kSepLiftProject] = saved_[kSepLiftProject];
    cut_lap_state* lap = nullptr;
    ASSERT_EQ(cut_lap_state_create(raw_env(), &lap, 100), 0);
    const int kept = raw()->probtype;
    for (int probtype : {kProbMilp, kProbMiqcp}) {
        SCOPED_TRACE(probtype);
        raw()->probtype = probtype;
        cutgen_workspace* held = nullptr;
        int cuts = 10;
        std::int64_t nz = 100;
        separate_round_args a{nullptr, 0, lap, 1, 0, 1000, 3, 2, 0x4000, &held};
        EXPECT_EQ(bc_separate_round(raw_env(), raw(), state_, raw(), raw()->mip, nullptr, &a, &cuts, &nz), 0);
        EXPECT_EQ(held != nullptr, probtype == kProbMilp);
        cutgen_ws_free(raw_env(), &held);
    }
    raw()->probtype = kept;
    cut_lap_state_free(raw_env(), &lap);
}

// The separators of a pass share one row workspace; a family that solves
// the node LP again empties the slot, so those after it read the new point;
// a caller's slot outlives the pass, the pass's own is freed with it.
TEST_F(SeparateRound, RowWorkspaceIsSharedUntilTheNodeLpMoves) {
    for (int k : {kSepZeroHalf, kSepFlowMir, kSepGomory}) g_builds[k] = true;
    const int mask = 0x200 | 0x20 | 0x2000 | 0x10;  // zero-half, flow-MIR, objective disjunction, Gomory
    int cuts = 10;
    std::int64_t nz = 100;
    for (bool caller : {false, true}) {
        SCOPED_TRACE(caller);
        g_calls.clear();
        cutgen_workspace* held = nullptr;
        ASSERT_EQ(run(mask, &cuts, &nz, 1000, caller ? &held : nullptr), 0);
        ASSERT_EQ(order(), (std::vector<int>{kSepZeroHalf, kSepFlowMir, kSepObjDisj, kSepGomory}));
        EXPECT_EQ(g_calls[0].shared, nullptr);
        EXPECT_NE(g_calls[1].shared, nullptr);  // zero-half's
        EXPECT_EQ(g_calls[2].shared, g_calls[1].shared);
        EXPECT_EQ(g_calls[3].shared, nullptr);  // emptied after the objective disjunction
        EXPECT_EQ(held != nullptr, caller);     // Gomory's, for the caller's next pass
        if (caller) {
            g_calls.clear();
            ASSERT_EQ(run(0x10, &cuts, &nz, 1000, &held), 0);
            EXPECT_EQ(g_calls[0].shared, held);
            cutgen_ws_free(raw_env(), &held);
        }
    }
}

}  // namespace
}  // namespace zelmo::miptest
