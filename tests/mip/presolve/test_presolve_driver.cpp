// The MIP presolve driver end to end on small problems: brute-force
// equivalence of presolve, a search of the reduced problem and the uncrush
// against enumeration of the original; the outcome maps; the messages; the
// stop rules of the rounds.
#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "presolve/presolve_fixture.hpp"
#include "brute_force.hpp"
#include "mip/mip.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/presolve_rounds.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"

namespace zelmo::test {
namespace {


TEST_F(BruteForce, PresolveSolveUncrushMatchesEnumeration) {
    std::mt19937 rng(8101);
    int count[7] = {};
    // Presolve settles many of the sets and empties those problems, so
    // the reduced road needs more trials to be taken often enough.
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const small_lp s = random_mip(rng, 3 + trial % 6, 1 + trial % 4);
        const bool sos = trial % 3 == 0;
        std::string why;
        const verdict v = check(s, sos, &why);
        ++count[static_cast<int>(v)];
        EXPECT_NE(v, verdict::wrong) << why;
    }
    // Every road is taken: proofs of infeasibility, problems emptied by
    // presolve, reduced problems to search.
    EXPECT_GT(count[static_cast<int>(verdict::infeasible)], 10);
    EXPECT_GT(count[static_cast<int>(verdict::emptied)], 30);
    EXPECT_GT(count[static_cast<int>(verdict::reduced)], 30);
    EXPECT_EQ(count[static_cast<int>(verdict::open)], 0);
}

// The same with the row passes that are off by default switched on:
// knapsack lifting and precedence pruning before and after the rounds.
TEST_F(BruteForce, EveryRowPassKeepsPresolveSolveUncrushExact) {
    ASSERT_EQ(param_set_int(env_, 1059, 1), 0);
    ASSERT_EQ(param_set_int(env_, 2201, 3), 0);
    std::mt19937 rng(8302);
    int count[7] = {};
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const small_lp s = random_mip(rng, 3 + trial % 6, 1 + trial % 4);
        std::string why;
        const verdict v = check(s, false, &why);
        ++count[static_cast<int>(v)];
        EXPECT_NE(v, verdict::wrong) << why;
    }
    EXPECT_GT(count[static_cast<int>(verdict::reduced)], 30);
    EXPECT_EQ(count[static_cast<int>(verdict::open)], 0);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

using MipPresolveOutcomes = PresolveTest;

TEST(MipPresolveOutcomeMap, NarrowsInfeasibleOrUnboundedByTheAllowedReductions) {
    struct map_case {
        int status;
        bool primal, dual;
        int expected;
    } cases[] = {
        {ZLMERR_PRESLV_INForUNBD, true, true, ZLMERR_PRESLV_INForUNBD},
        {ZLMERR_PRESLV_INForUNBD, true, false, ZLMERR_PRESLV_INF},
        {ZLMERR_PRESLV_INForUNBD, false, true, ZLMERR_PRESLV_UNBD},
        {ZLMERR_PRESLV_INForUNBD, false, false, ZLMERR_PRESLV_INF},
        {ZLMERR_PRESLV_INF, false, true, ZLMERR_PRESLV_INF},
        {ZLMERR_PRESLV_UNBD, true, false, ZLMERR_PRESLV_UNBD},
        {ZLMERR_PRESLV_ABORT, false, false, ZLMERR_PRESLV_ABORT},
        {0, false, false, 0},
    };
    for (const map_case& c : cases)
        EXPECT_EQ(mpre_map_outcome(c.status, c.primal, c.dual), c.expected) << c.status << c.primal << c.dual;
}

// x0 + x1 >= 10 over integers in [0, 3].
small_lp infeasible_mip() {
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, 1}, {0, 1, 1}};
    s.lb = {0, 0};
    s.ub = {3, 3};
    s.rhs = {10};
    s.sense = "G";
    s.ctype = "II";
    s.obj = {1, 1};
    return s;
}

// min -x1 with x0 - x1 >= 0 over nonnegative integers.
small_lp unbounded_mip() {
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, 1}, {0, 1, -1}};
    s.lb = {0, 0};
    s.ub = {1e20, 1e20};
    s.rhs = {0};
    s.sense = "G";
    s.ctype = "II";
    s.obj = {0, -1};
    return s;
}

TEST_F(MipPresolveOutcomes, StatusesAndMessagesByReductionLevel) {
    struct outcome_case {
        const char* what;
        small_lp lp;
        int reduce, status;
        const char* message;
    } cases[] = {
        {"infeasible row, primal only", infeasible_mip(), 1, ZLMERR_PRESLV_INF, "Row 'c1' infeasible"},
        {"infeasible row, both", infeasible_mip(), 3, ZLMERR_PRESLV_INF, "Row 'c1' infeasible"},
        {"infeasible row, no reductions", infeasible_mip(), 0, 0, "Tried aggregator 0 times."},
        {"unbounded column, both", unbounded_mip(), 3, ZLMERR_PRESLV_INForUNBD, "Dual infeasible due to empty column"},
        {"unbounded column, primal only", unbounded_mip(), 1, 0, "Tried aggregator 1 time.\n"},
    };
    for (const outcome_case& c : cases) {
        SCOPED_TRACE(c.what);
        results_.clear();
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, c.reduce), 0);
        zlmlp* lp = build(c.lp);
        EXPECT_EQ(mpre_presolve(env_, lp, 0), c.status);
        EXPECT_NE(results_.find(c.message), std::string::npos) << results_;
        EXPECT_NE(results_.find("Presolve time = "), std::string::npos);
        if (c.status != 0) {
            EXPECT_EQ(lp->presolve, nullptr);
        }
    }
}

TEST_F(MipPresolveOutcomes, MessageSwitchAndDisplayGateTheLines) {
    struct gate_case {
        int messages, display;
        bool summary, time;
    } cases[] = {{1, 2, true, true}, {1, 0, true, false}, {0, 2, false, false}};
    for (const gate_case& c : cases) {
        SCOPED_TRACE(c.messages * 10 + c.display);
        results_.clear();
        ASSERT_EQ(param_set_int(env_, 1043, c.messages), 0);
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_MIPDISPLAY, c.display), 0);
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, 1), 0);
        EXPECT_EQ(mpre_presolve(env_, build(unbounded_mip()), 0), 0);
        EXPECT_EQ(results_.find("Tried aggregator") != std::string::npos, c.summary) << results_;
        EXPECT_EQ(results_.find("Presolve time = ") != std::string::npos, c.time) << results_;
        EXPECT_EQ(param_int(env_, 1043), c.messages);
    }
}

// The repeat after a finding stops its rounds where the first run stopped:
// here before any round, so the repeat runs no pass and hands back the
// problem instead of the finding.
TEST_F(MipPresolveOutcomes, RepeatAfterAFindingStopsShortOfIt) {
    ASSERT_EQ(param_set_int(env_, 1085, 1), 0);
    zlmlp* lp = build(infeasible_mip());
    EXPECT_EQ(mpre_presolve(env_, lp, 0), 0);
    ASSERT_EQ(param_set_int(env_, 1085, 0), 0);
    EXPECT_EQ(mpre_presolve(env_, lp, 0), ZLMERR_PRESLV_INF);
}

// An integer column with bounds exactly [0, 1] is a binary in the reduced
// problem; tightened bounds and forcing rows leave a bound-strengthened
// reduced problem.
TEST_F(MipPresolveOutcomes, ReducedProblemHasBinariesAndStrengthenedBounds) {
    small_lp s;
    s.rows = 2;
    s.cols = 3;
    s.entries = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 0, 1}, {1, 1, 2}, {1, 2, 3}};
    s.lb = {0, 0, 0};
    s.ub = {1, 100, 100};
    s.rhs = {10, 4};
    s.sense = "LG";
    s.ctype = "III";
    s.obj = {-1, -1, -2};
    // Primal reductions only: nothing leaves, the bounds tighten.
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, 1), 0);
    zlmlp* lp = build(s);
    ASSERT_EQ(mpre_presolve(env_, lp, 0), 0);
    ASSERT_NE(lp->presolve, nullptr);
    const zlmlp* red = lp->presolve->reduced_lp;
    ASSERT_NE(red, nullptr) << results_;
    const lp_data* d = red->data;
    ASSERT_EQ(d->ncols, 3) << results_;
    EXPECT_EQ(std::string(d->ctype, 3), "BII");
    EXPECT_EQ(d->ub[1], 10);
    EXPECT_EQ(d->ub[2], 10);
    EXPECT_GE(lp->presolve->bound_changes, 2);
    EXPECT_EQ(lp->presolve->cols_to_binary, 1);
}

// The reformulation-only presolve rewrites a ranged row as a row with a
// range column; an advanced start goes with it: the column takes the
// row's status and the row becomes basic.
TEST_F(MipPresolveOutcomes, ReformulationCarriesARangedRowsStatusToItsColumn) {
    small_lp s;
    s.rows = 2;
    s.cols = 2;
    s.entries = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, -1}};
    s.lb = {0, 0};
    s.ub = {4, 4};
    s.rhs = {1, 0};
    s.rng = {2, 0};
    s.sense = "RL";
    s.ctype = "II";
    s.obj = {1, 1};
    zlmlp* lp = build(s);
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_ADVIND, 1), 0);
    const std::int32_t cstat[] = {1, 0}, rstat[] = {2, 1};
    ASSERT_EQ(lp_copy_start(env_, lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(mpre_presolve(env_, lp, 2), 0);
    ASSERT_NE(lp->presolve, nullptr);
    zlmlp* red = lp->presolve->reduced_lp;
    ASSERT_NE(red, nullptr);
    ASSERT_EQ(red->data->ncols, 3);
    ASSERT_TRUE(lp_has_basis(red));
    int c[3] = {-1, -1, -1}, r[2] = {-1, -1};
    ASSERT_EQ(lp_get_base(env_, red, c, r), 0);
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 2) << "the range column takes the row's status";
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 1);
}

TEST_F(MipPresolveOutcomes, NonconvexObjectiveIsReportedOnce) {
    zlmlp* lp = build(unbounded_mip());
    const std::int64_t qbeg[2] = {0, 1};
    const int qcnt[2] = {1, 1}, qind[2] = {0, 1};
    const double qval[2] = {-1.0, -1.0};
    ASSERT_EQ(qp_copy_quad(env_, lp, qbeg, qcnt, qind, qval), 0);
    std::string errors;
    ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanError], &errors, capture), 0);
    EXPECT_EQ(mpre_presolve(env_, lp, 0), -ZLMERR_Q_NOT_POS_DEF);
    EXPECT_NE(errors.find("objective is not convex"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("objective is not convex"), errors.rfind("objective is not convex"));
    EXPECT_EQ(lp->presolve, nullptr);
}

}  // namespace
}  // namespace zelmo::test
