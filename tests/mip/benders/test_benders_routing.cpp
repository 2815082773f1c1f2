// The Benders road through the three optimize entries and populate: which
// problems go to the decomposition, what is refused and why, and that the
// strategy parameter reads its old value after every call. A problem that
// passes every check is solved: a continuous one by the Benders loop, a
// MILP through its master.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "mip/benders/benders_fixture.hpp"

namespace zelmo::benderstest {
namespace {

// Puts small two-stage models through four solve entries under varying strategy, annotation and
// presolve settings, and compares each return code with the one expected. The routing table is
// data: each row picks entry, model, annotation and strategy, and the loop builds a new problem
// for it and calls the entry. The later tests look past the return code at the record attached to
// the problem, the solution status, the warnings or the point itself. Strategy and presolve are
// parameters of the environment, not the problem, so a value set for one case stays in force until
// it is set again.
enum class entry { lpopt, mipopt, bendersopt, populate };
// Both kinds come from the same generated model; the flag given to make() decides which one is
// built.
enum class kind { lp, milp };
// blocks annotates with the generator's own partition; all_master gives every column block 0,
// which leaves no column for a subproblem.
enum class anno { none, blocks, all_master };

// status is the return code expected from the entry, not the solution status. strategy is both the
// value set before the call and the one that must read back after it.
struct road_case {
    const char* what;
    entry via;
    kind problem;
    anno annotation;
    int strategy;
    int status;
};

// The switch names every enumerator and has no default, so a compiler can warn when a new entry is
// added without a case. The -1 is reached only by a value outside the enumeration.
int call(ZLMENVptr env, ZLMLPptr lp, entry via) {
    switch (via) {
        case entry::lpopt: return ZLMlpopt(env, lp);
        case entry::mipopt: return ZLMmipopt(env, lp);
        case entry::bendersopt: return ZLMbendersopt(env, lp);
        case entry::populate: return ZLMpopulate(env, lp);
    }
    return -1;
}

TEST_F(BendersTest, RoadsOfTheOptimizeEntries) {
    constexpr int kOff = ZLM_BENDERSSTRATEGY_OFF, kAuto = ZLM_BENDERSSTRATEGY_AUTO,
                  kUser = ZLM_BENDERSSTRATEGY_USER, kWorkers = ZLM_BENDERSSTRATEGY_WORKERS,
                  kFull = ZLM_BENDERSSTRATEGY_FULL;
    // The same value as a plain 0. The name marks rows whose success is meant to come by way of
    // the decomposition; the check itself compares return codes only.
    constexpr int kRoadEnd = 0;
    // Neighbouring rows differ in one or two fields, so that a changed result points at its cause.
    // With the strategy full, for example, an annotated LP is refused by bendersopt but solved as
    // usual by lpopt; the user strategy on a MILP without annotation gives the same error through
    // mipopt and lpopt.
    const road_case cases[] = {
        {"mipopt, LP, user: the road test fails and the strategy insists", entry::mipopt, kind::lp, anno::none, kUser,
         ZLMERR_NOT_FOR_BENDERS},
        {"mipopt, MILP, user: the road, no annotation", entry::mipopt, kind::milp, anno::none, kUser,
         ZLMERR_NO_DECOMPOSITION},
        {"mipopt, MILP, automatic: the usual search", entry::mipopt, kind::milp, anno::none, kAuto, 0},
        {"mipopt, MILP, off: the usual search", entry::mipopt, kind::milp, anno::blocks, kOff, 0},
        {"mipopt, MILP annotated, automatic", entry::mipopt, kind::milp, anno::blocks, kAuto, kRoadEnd},
        {"bendersopt, MILP, automatic: the automatic partition", entry::bendersopt, kind::milp, anno::none, kAuto,
         kRoadEnd},
        {"bendersopt, MILP, workers: the annotation is required", entry::bendersopt, kind::milp, anno::none, kWorkers,
         ZLMERR_NO_DECOMPOSITION},
        {"bendersopt, off", entry::bendersopt, kind::milp, anno::blocks, kOff, ZLMERR_PARAM_INCOMPATIBLE},
        {"bendersopt, MILP, full ignores a bad annotation", entry::bendersopt, kind::milp, anno::all_master, kFull,
         kRoadEnd},
        {"bendersopt, MILP, user reads the bad annotation", entry::bendersopt, kind::milp, anno::all_master, kUser,
         ZLMERR_BAD_DECOMPOSITION},
        {"bendersopt, LP, full", entry::bendersopt, kind::lp, anno::blocks, kFull, ZLMERR_PARAM_INCOMPATIBLE},
        {"bendersopt, LP, automatic without annotation", entry::bendersopt, kind::lp, anno::none, kAuto,
         ZLMERR_NO_DECOMPOSITION},
        {"bendersopt, LP annotated", entry::bendersopt, kind::lp, anno::blocks, kAuto, 0},
        {"lpopt, LP annotated: the road", entry::lpopt, kind::lp, anno::blocks, kAuto, 0},
        {"lpopt, LP annotated, user: the road", entry::lpopt, kind::lp, anno::blocks, kUser, 0},
        {"lpopt, LP annotated, full: solved as usual", entry::lpopt, kind::lp, anno::blocks, kFull, 0},
        {"lpopt, LP annotated, off: solved as usual", entry::lpopt, kind::lp, anno::blocks, kOff, 0},
        {"lpopt, LP without annotation: solved as usual", entry::lpopt, kind::lp, anno::none, kAuto, 0},
        {"lpopt, MILP, user: the road", entry::lpopt, kind::milp, anno::none, kUser, ZLMERR_NO_DECOMPOSITION},
        {"populate, annotated", entry::populate, kind::milp, anno::blocks, kAuto, ZLMERR_PARAM_INCOMPATIBLE},
        {"populate, a strategy above automatic", entry::populate, kind::milp, anno::none, kUser,
         ZLMERR_PARAM_INCOMPATIBLE},
        {"populate, off", entry::populate, kind::milp, anno::blocks, kOff, 0},
    };
    const twostage::model md = twostage::newsvendor(3, 2);
    for (const road_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new problem for each row, because annotations and the Benders record stay attached to
        // a problem and would carry over into the next case.
        ZLMLPptr lp = make(md, c.problem == kind::milp);
        if (c.annotation == anno::blocks) annotate(lp, md.block);
        if (c.annotation == anno::all_master) annotate(lp, std::vector<int>(md.block.size(), 0));
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, c.strategy), 0);
        EXPECT_EQ(call(env_, lp, c.via), c.status);
        // Read back after refusals as well as successes, so an error return that skipped restoring
        // the parameter would show here.
        int after = -9;
        ASSERT_EQ(ZLMgetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, &after), 0);
        EXPECT_EQ(after, c.strategy);
    }
}

// The automatic strategy on a MILP without annotation: integer columns in
// the master, the continuous ones split into one block per scenario.
TEST_F(BendersTest, AutomaticStrategyPartitionsAsTheWorkersStrategy) {
    const twostage::model md = twostage::facility_location(2, 3, 3);
    ZLMLPptr lp = make(md);
    EXPECT_EQ(ZLMbendersopt(env_, lp), 0);
    const int status = ZLMgetstat(env_, lp);
    // Either optimal status will do: which one is reported depends on how the search closes the
    // gap, not on the partition tested here.
    EXPECT_TRUE(status == ZLMMIP_OPTIMAL || status == ZLMMIP_OPTIMAL_TOL) << status;
    ASSERT_NE(raw(lp)->benders, nullptr);
    // The record stays attached after the solve, which is what lets the partition be inspected and
    // gives the strategy-off call below something to drop.
    EXPECT_EQ(raw(lp)->benders->count, md.scenarios);
    EXPECT_TRUE(same_blocks(partition(lp), md.block));
    EXPECT_EQ(raw(lp)->benders->road, 0);
    // A solve with the strategy off drops the record; the LP road drops it
    // when the road is not taken.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_OFF), 0);
    EXPECT_EQ(ZLMmipopt(env_, lp), 0);
    EXPECT_EQ(raw(lp)->benders, nullptr);
    ZLMLPptr linear = make(md, false);
    // An empty record is attached by hand so that the null check after the solve proves a removal.
    // With no annotation on this LP, lpopt solves it as usual.
    ASSERT_EQ(bend_record_create(raw_env(), &raw(linear)->benders), 0);
    EXPECT_EQ(ZLMlpopt(env_, linear), 0);
    EXPECT_EQ(raw(linear)->benders, nullptr);
    EXPECT_EQ(ZLMgetstat(env_, linear), ZLM_STAT_OPTIMAL);
}

// Without advanced start nothing of an earlier build is kept.
TEST_F(BendersTest, NoAdvancedStartDropsTheBuiltDecomposition) {
    const twostage::model md = twostage::newsvendor(3, 2);
    ZLMLPptr lp = make(md);
    annotate(lp, md.block);
    // The partition is read before the build, which takes its blocks from the record.
    ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 1, 1), 0);
    ASSERT_EQ(benders_build(raw_env(), raw(lp)), 0);
    EXPECT_EQ(ZLMbendersopt(env_, lp), 0);
    // This has to be an assertion that stops the test: the next statement writes through the model
    // pointer.
    ASSERT_NE(raw(lp)->benders->model, nullptr) << "kept for the next solve";
    // A mark on the kept model: a rebuilt one starts without it.
    raw(lp)->benders->model->master_iterations = -777;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
    // Without presolve the rebuilt decomposition is the problem's own (with
    // it, the presolved copy's).
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    EXPECT_EQ(ZLMbendersopt(env_, lp), 0);
    ASSERT_NE(raw(lp)->benders->model, nullptr);
    // An iteration count cannot be negative, so any value from 0 up shows that the -777 is gone.
    // Comparing addresses would prove less, since the allocator may hand a rebuilt model the old
    // block.
    EXPECT_GE(raw(lp)->benders->model->master_iterations, 0);
    EXPECT_EQ(raw(lp)->benders->count, md.scenarios);
}

// What a decomposition cannot carry is refused first, whatever the
// strategy, even off.
TEST_F(BendersTest, IncompatibleProblemsAreRefusedBeforeTheStrategy) {
    // With three products, columns 0 to 2 are the order quantities and column 3 is the first sales
    // column, hence q0 and y0.
    const twostage::model md = twostage::newsvendor(3, 2);
    const int q0 = 0, y0 = 3;
    // add changes the problem through the public interface and returns its status; a nonzero one
    // stops the test before any refusal is checked.
    struct incompatible {
        const char* what;
        std::function<int(ZLMENVptr, ZLMLPptr)> add;
    };
    // The interface takes arrays by pointer, so even single values need an address. The lambdas
    // capture these by reference, and they live until the test ends.
    const double one = 1.0;
    const int zero = 0;
    const incompatible cases[] = {
        {"special ordered set",
         [](ZLMENVptr env, ZLMLPptr lp) {
             const int beg[] = {0}, ind[] = {3, 4};
             const double wt[] = {1, 2};
             return ZLMaddsos(env, lp, 1, 2, "1", beg, ind, wt, nullptr);
         }},
        {"indicator", [&](ZLMENVptr env, ZLMLPptr lp) { return ZLMaddindconstr(env, lp, q0, 0, 1, 1.0, 'L', &y0, &one, nullptr); }},
        {"ranged row",
         [&](ZLMENVptr env, ZLMLPptr lp) {
             // The row becomes a ranged one first and then gets its range; if the first step
             // fails, its code is returned and the second is not tried.
             const char r = 'R';
             const double range = 5.0;
             int rc = ZLMchgsense(env, lp, 1, &zero, &r);
             return rc != 0 ? rc : ZLMchgrngval(env, lp, 1, &zero, &range);
         }},
        {"quadratic objective", [&](ZLMENVptr env, ZLMLPptr lp) { return ZLMchgqpcoef(env, lp, y0, y0, 1.0); }},
        {"lazy constraint",
         [&](ZLMENVptr env, ZLMLPptr lp) {
             // The single row y0 <= 50, one nonzero starting at position 0. The user cut below
             // uses the same row, so the two cases differ only in the kind of constraint.
             const char s = 'L';
             const double rhs = 50;
             return ZLMaddlazyconstraints(env, lp, 1, 1, &rhs, &s, &zero, &y0, &one, nullptr);
         }},
        {"user cut",
         [&](ZLMENVptr env, ZLMLPptr lp) {
             const char s = 'L';
             const double rhs = 50;
             return ZLMaddusercuts(env, lp, 1, 1, &rhs, &s, &zero, &y0, &one, nullptr);
         }},
        {"semi-continuous column",
         [&](ZLMENVptr env, ZLMLPptr lp) { return ZLMchgctype(env, lp, 1, &y0, "S"); }},
    };
    for (const incompatible& c : cases) {
        // Off is the telling value: on a compatible problem bendersopt answers it with
        // ZLMERR_PARAM_INCOMPATIBLE, so getting ZLMERR_NOT_FOR_BENDERS shows that the problem is
        // checked first.
        for (int strategy : {ZLM_BENDERSSTRATEGY_OFF, ZLM_BENDERSSTRATEGY_AUTO, ZLM_BENDERSSTRATEGY_FULL}) {
            SCOPED_TRACE(std::string(c.what) + " strategy " + std::to_string(strategy));
            ZLMLPptr lp = make(md);
            // Annotated, so that a missing decomposition cannot be the reason for the refusal.
            annotate(lp, md.block);
            ASSERT_EQ(c.add(env_, lp), 0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, strategy), 0);
            EXPECT_EQ(ZLMbendersopt(env_, lp), ZLMERR_NOT_FOR_BENDERS);
        }
    }
    // Any callback of the environment.
    ZLMLPptr lp = make(md);
    annotate(lp, md.block);
    // The loop above leaves the strategy at full, so it is set back to automatic here.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO), 0);
    // The callback does nothing and returns 0; being installed is enough for the refusal.
    auto callback = [](ZLMCENVptr, void*, int, void*) { return 0; };
    ASSERT_EQ(ZLMsetlpcallbackfunc(env_, callback, nullptr), 0);
    EXPECT_EQ(ZLMbendersopt(env_, lp), ZLMERR_NOT_FOR_BENDERS);
    // Removing the callback makes the same problem solvable, so the earlier refusal did it no
    // harm.
    ASSERT_EQ(ZLMsetlpcallbackfunc(env_, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMbendersopt(env_, lp), 0);
}

// A two-stage draw whose one block has six columns but only two rows: the
// build merges it into the master and no subproblem is left, which is no
// decomposition. Without presolve the MIP road meets that build and refuses
// with 2002 after the warning, under every strategy that reads a partition;
// with presolve the presolved problem is solved before any build (the plain
// search proves 2).
TEST_F(BendersTest, NoSubproblemLeftIsRefusedWithoutPresolve) {
    constexpr const char* kModel = R"(Minimize
 obj: 8 x1 + 3 x2 + x3 + 2 x4 + x5 - 3 x6 + x7 - 2 x8 + 5 x9
Subject To
 c1: - 3 x3 + x7 <= 0
 c2: x4 + x5 + x6 + 2 x7 + 2 x9 >= 14
Bounds
 0 <= x1 <= 3
 0 <= x2 <= 1
 0 <= x3 <= 1
 0 <= x4 <= 5
 0 <= x6 <= 2
 0 <= x7 <= 6
 0 <= x8 <= 1
Binaries
 x2 x3
Generals
 x1
End
)";
    const std::string file = testing::TempDir() + "benders_no_subproblem.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    // One entry per column in the order x1 to x9: the three integer columns go to the master, the
    // six continuous ones to block 1.
    const std::vector<int> blocks = {0, 0, 0, 1, 1, 1, 1, 1, 1};
    struct small_case {
        const char* what;
        int strategy;
        bool annotated;
        int presolve;
        int status;
    };
    // The rows with strategy full carry no annotation, since that strategy partitions by itself.
    // Each presolve-off refusal of user and full has a presolve-on twin that must succeed.
    const small_case cases[] = {
        {"user, presolve off", ZLM_BENDERSSTRATEGY_USER, true, 0, ZLMERR_BAD_DECOMPOSITION},
        {"workers, presolve off", ZLM_BENDERSSTRATEGY_WORKERS, true, 0, ZLMERR_BAD_DECOMPOSITION},
        {"full, presolve off", ZLM_BENDERSSTRATEGY_FULL, false, 0, ZLMERR_BAD_DECOMPOSITION},
        {"automatic with the annotation, presolve off", ZLM_BENDERSSTRATEGY_AUTO, true, 0,
         ZLMERR_BAD_DECOMPOSITION},
        {"user, presolve on", ZLM_BENDERSSTRATEGY_USER, true, 1, 0},
        {"full, presolve on", ZLM_BENDERSSTRATEGY_FULL, false, 1, 0},
        {"off, presolve off: the plain search", ZLM_BENDERSSTRATEGY_OFF, true, 0, 0},
    };
    for (const small_case& c : cases) {
        SCOPED_TRACE(c.what);
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "small");
        ASSERT_EQ(status, 0);
        problems_.push_back(lp);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp, file.c_str(), "LP"), 0);
        // Guards the block vector, which has one entry for each column of the model as read.
        ASSERT_EQ(ZLMgetnumcols(env_, lp), static_cast<int>(blocks.size()));
        if (c.annotated) annotate(lp, blocks);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, c.strategy), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, c.presolve), 0);
        // The fixture's message texts are emptied just before the call because the warning is
        // compared as a whole: it must appear once and alone.
        warnings_.clear();
        errors_.clear();
        EXPECT_EQ(ZLMmipopt(env_, lp), c.status);
        if (c.status != 0) {
            EXPECT_EQ(warnings_, "BENDERS WARNING: no sub-problems left\n");
            EXPECT_NE(errors_.find("Invalid Benders decomposition"), std::string::npos) << errors_;
            double z = 0;
            // A refused call must leave no objective value to query.
            EXPECT_EQ(ZLMgetobjval(env_, lp, &z), ZLMERR_NO_SOLN);
            continue;
        }
        EXPECT_EQ(warnings_.find("no sub-problems left"), std::string::npos) << warnings_;
        const int stat = ZLMgetstat(env_, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp, &z), 0);
        // x3 = 1 allows x7 = 3, and x6 = 2 and x8 = 1 lower the cost. The second row then has 6 +
        // 2 = 8 of its 14, and x5 = 6 supplies the rest: 1 + 3 - 6 - 2 + 6 = 2. With x3 = 0, x7
        // must be 0 and x5 = 12, which costs 12 - 6 - 2 = 4.
        EXPECT_NEAR(z, 2.0, 1e-6);
        // The point holds the model: bounds, integrality and both rows.
        double x[9];
        ASSERT_EQ(ZLMgetx(env_, lp, x, 0, 8), 0);
        // The 1e30 entries are x5 and x9, which have no upper bound in the model text.
        const double up[] = {3, 1, 1, 5, 1e30, 2, 6, 1, 1e30};
        for (int j = 0; j < 9; ++j) {
            EXPECT_GE(x[j], -1e-6) << j;
            EXPECT_LE(x[j], up[j] + 1e-6) << j;
        }
        for (int j : {0, 1, 2}) EXPECT_NEAR(x[j], std::round(x[j]), 1e-6) << j;
        // Indices start at 0, so x[2] is x3 and x[6] is x7.
        EXPECT_LE(-3 * x[2] + x[6], 1e-6);
        EXPECT_GE(x[3] + x[4] + x[5] + 2 * x[6] + 2 * x[8], 14 - 1e-6);
        // Recomputes the objective from the point, so that the reported value and the reported
        // solution must belong together.
        EXPECT_NEAR(8 * x[0] + 3 * x[1] + x[2] + 2 * x[3] + x[4] - 3 * x[5] + x[6] - 2 * x[7] + 5 * x[8], z, 1e-6);
    }
    std::remove(file.c_str());
}

}  // namespace
}  // namespace zelmo::benderstest
