// The refiner's "feasible" is a claim about a point, and it stands only on a
// point that meets the rows without the solver's tolerance. Two rows that
// contradict each other by less than the tolerance (x + y + z >= 1 and
// x + y + z <= 1 - gap) are infeasible, though a simplex ends optimal on
// them: every road of the refiner once answered "conflict feasible" there.
// The answer is the conflict of both rows, possible only (its Farkas proof
// does not carry it past the tolerance), and never "feasible"; where the
// rows meet exactly the problem is feasible, and where they miss by more
// than the tolerance the conflict is minimal.
#include <gtest/gtest.h>

#include <vector>

#include "common/lp_test_util.hpp"

namespace {

struct point_case {
    const char* what;
    double gap;
    int expect;  // the refiner's status
};

const point_case kCases[] = {
    {"rows that meet", 0.0, ZLM_STAT_CONFLICT_FEASIBLE},
    {"half the tolerance apart", 5e-7, ZLM_STAT_CONFLICT_ABORT_CONTRADICTION},
    {"1e-8 apart", 1e-8, ZLM_STAT_CONFLICT_ABORT_CONTRADICTION},
    {"ten times the tolerance apart", 1e-5, ZLM_STAT_CONFLICT_MINIMAL},
};

const int kAlgorithms[] = {ZLM_CONFLICTALG_AUTO,      ZLM_CONFLICTALG_FAST,       ZLM_CONFLICTALG_PROPAGATE,
                           ZLM_CONFLICTALG_PRESOLVE,  ZLM_CONFLICTALG_IIS,        ZLM_CONFLICTALG_LIMITSOLVE,
                           ZLM_CONFLICTALG_SOLVE};

class ConflictTestPoint : public lptest::env_lp_test {
protected:
    void load(double gap) {
        const double obj[3] = {0, 0, 0}, lb[3] = {0, 0, 0}, ub[3] = {10, 10, 10};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 3, obj, lb, ub, nullptr, nullptr), 0);
        const int beg[2] = {0, 3}, ind[6] = {0, 1, 2, 0, 1, 2};
        const double val[6] = {1, 1, 1, 1, 1, 1}, rhs[2] = {1, 1 - gap};
        const char sense[2] = {'G', 'L'};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    }
    // The conflict's two rows: both in, with the status the refiner's
    // status allows (definite for a minimal conflict, possible otherwise).
    void expect_both_rows(int status) {
        int stat = 0, nr = 0, nc = 0;
        std::vector<int> rows(2), rowstat(2), cols(3), colstat(3);
        ASSERT_EQ(ZLMgetconflict(env_, lp_, &stat, rows.data(), rowstat.data(), &nr, cols.data(), colstat.data(), &nc),
                  0);
        EXPECT_EQ(stat, status);
        ASSERT_EQ(nr, 2);
        EXPECT_EQ(nc, 0);
        for (int k = 0; k < nr; ++k) {
            if (status == ZLM_STAT_CONFLICT_MINIMAL)
                EXPECT_TRUE(rowstat[k] == ZLM_CONFLICT_MEMBER || rowstat[k] == ZLM_CONFLICT_LB ||
                            rowstat[k] == ZLM_CONFLICT_UB)
                    << rowstat[k];
            else
                EXPECT_EQ(rowstat[k], ZLM_CONFLICT_POSSIBLE_MEMBER);
        }
    }
};

TEST_F(ConflictTestPoint, RowsApartByLessThanTheToleranceAreNeverCalledFeasible) {
    for (const point_case& c : kCases) {
        for (int alg : kAlgorithms) {
            SCOPED_TRACE(testing::Message() << c.what << ", algorithm " << alg);
            ZLMfreeprob(env_, &lp_);
            int st = 0;
            lp_ = ZLMcreateprob(env_, &st, "t");
            ASSERT_EQ(st, 0);
            load(c.gap);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, alg), 0);
            int nr = -1, nc = -1;
            ASSERT_EQ(ZLMrefineconflict(env_, lp_, &nr, &nc), 0);
            // FAST mode never has the solver confirm what its cheap tests
            // found, so it claims no minimal conflict.
            const int expect = alg == ZLM_CONFLICTALG_FAST && c.expect == ZLM_STAT_CONFLICT_MINIMAL
                                   ? ZLM_STAT_CONFLICT_ABORT_CONTRADICTION
                                   : c.expect;
            EXPECT_EQ(ZLMgetstat(env_, lp_), expect);
            if (expect == ZLM_STAT_CONFLICT_FEASIBLE) continue;
            EXPECT_EQ(nr, 2);
            EXPECT_EQ(nc, 0);
            expect_both_rows(expect);
        }
    }
}

// The caller's groups take the search road: the same verdicts.
TEST_F(ConflictTestPoint, GroupsOfRowsApartByLessThanTheToleranceAreAConflict) {
    for (const point_case& c : kCases) {
        SCOPED_TRACE(c.what);
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "t");
        ASSERT_EQ(st, 0);
        load(c.gap);
        const double pref[2] = {1.0, 1.0};
        const int beg[2] = {0, 1}, ind[2] = {0, 1};
        const char kind[2] = {ZLM_CON_LINEAR, ZLM_CON_LINEAR};
        ASSERT_EQ(ZLMrefineconflictext(env_, lp_, 2, 2, pref, beg, ind, kind), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), c.expect);
        if (c.expect != ZLM_STAT_CONFLICT_FEASIBLE) expect_both_rows(c.expect);
    }
}

}  // namespace
