// The Q data entry points in their three widths: one table of edge cases
// run through each width, the 32-bit and small widths narrowing what the
// large width passes through.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// One width's entry points, the begin and count type being its ZNZ.
template <class Nz>
struct qp_width {
    // Goes into the trace that run opens, so a failure in the shared checks says which width it
    // came from.
    const char* prefix;
    int (*copyquad)(ZLMCENVptr, ZLMLPptr, const Nz*, const int*, const int*, const double*);
    int (*copyqpsep)(ZLMCENVptr, ZLMLPptr, const double*);
    int (*chgqpcoef)(ZLMCENVptr, ZLMLPptr, int, int, double);
    int (*getqpcoef)(ZLMCENVptr, ZLMCLPptr, int, int, double*);
    // After the two handles come entries written, column begins, indices, values, space, surplus,
    // and first and last column, both inclusive. The surplus is the space minus the entries
    // needed, so it is negative when the space falls short.
    int (*getquad)(ZLMCENVptr, ZLMCLPptr, Nz*, Nz*, int*, double*, Nz, Nz*, int, int);
    // A plain int in every width, unlike the nonzero count below.
    int (*getnumquad)(ZLMCENVptr, ZLMCLPptr);
    Nz (*getnumqpnz)(ZLMCENVptr, ZLMCLPptr);
};

class QpEntries : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        lp_ = ZLMcreateprob(env_, &st, "q");
        ASSERT_EQ(st, 0);
        const double lb[] = {0, 0, 0}, ub[] = {1, 1, 1};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 3, nullptr, lb, ub, nullptr, nullptr), 0);
    }
    // Frees the problem while the environment it was created in is still open.
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }

    // The blocks form one sequence on the fixture's problem: later counts depend on the Q that
    // earlier changes left. A failed ASSERT leaves only this function, so the caller still goes on
    // to the next width.
    template <class Nz>
    void run(const qp_width<Nz>& w) {
        SCOPED_TRACE(w.prefix);
        // Q = [[2, 1, 0], [1, 2, 0], [0, 0, 3]].
        const Nz beg[] = {0, 2, 4};
        // Both halves of the symmetric matrix are given: the off-diagonal 1 is listed in columns 0
        // and 1, which makes five entries, not four.
        const int cnt[] = {2, 2, 1}, ind[] = {0, 1, 0, 1, 2};
        const double val[] = {2, 1, 1, 2, 3};
        EXPECT_EQ(w.copyquad(env_, lp_, nullptr, cnt, ind, val), ZLMERR_NULL_POINTER);
        EXPECT_EQ(w.copyquad(env_, lp_, beg, cnt, nullptr, val), ZLMERR_NULL_POINTER);
        EXPECT_EQ(w.copyqpsep(env_, lp_, nullptr), ZLMERR_NULL_POINTER);
        ASSERT_EQ(w.copyquad(env_, lp_, beg, cnt, ind, val), 0);
        EXPECT_EQ(w.getnumquad(env_, lp_), 3);
        EXPECT_EQ(w.getnumqpnz(env_, lp_), Nz{5});
        double v = 0;
        EXPECT_EQ(w.getqpcoef(env_, lp_, 1, 0, &v), 0);
        EXPECT_EQ(v, 1.0);
        EXPECT_EQ(w.getqpcoef(env_, lp_, 3, 0, &v), ZLMERR_INDEX_RANGE);
        // The count query: space 0, 1207 unprinted, begins filled.
        Nz nz = -1, surplus = 0;
        Nz qbeg[3] = {-1, -1, -1};
        EXPECT_EQ(w.getquad(env_, lp_, &nz, qbeg, nullptr, nullptr, 0, &surplus, 0, 2), ZLMERR_NEGATIVE_SURPLUS);
        EXPECT_EQ(nz, Nz{0});
        EXPECT_EQ(surplus, Nz{-5});
        EXPECT_EQ(qbeg[0], Nz{0});
        EXPECT_EQ(qbeg[2], Nz{0});
        // Too little space still counts everything.
        int qind[5];
        double qval[5];
        // Columns 0 and 1 hold two entries each. Space 3 takes both of column 0 and one of column
        // 1, so column 2 begins at 3 and the surplus is 3 - 5.
        EXPECT_EQ(w.getquad(env_, lp_, &nz, qbeg, qind, qval, 3, &surplus, 0, 2), ZLMERR_NEGATIVE_SURPLUS);
        EXPECT_EQ(nz, Nz{3});
        EXPECT_EQ(surplus, Nz{-2});
        EXPECT_EQ(qbeg[1], Nz{2});
        EXPECT_EQ(qbeg[2], Nz{3});
        // The fill, columns 1..2.
        EXPECT_EQ(w.getquad(env_, lp_, &nz, qbeg, qind, qval, 5, &surplus, 1, 2), 0);
        // Column 1 gives two entries and column 2 one, which leaves 5 - 3 places free.
        EXPECT_EQ(nz, Nz{3});
        EXPECT_EQ(surplus, Nz{2});
        EXPECT_EQ(qind[2], 2);
        EXPECT_EQ(qval[2], 3.0);
        EXPECT_EQ(w.getquad(env_, lp_, &nz, qbeg, qind, qval, 5, &surplus, -1, 2), ZLMERR_INDEX_RANGE);
        EXPECT_EQ(w.getquad(env_, lp_, &nz, qbeg, qind, qval, 5, &surplus, 0, 3), ZLMERR_INDEX_RANGE);
        // Single changes: a column index equal to the count is out of range,
        // a NaN is refused under the data check and stored without it.
        EXPECT_EQ(w.chgqpcoef(env_, lp_, 0, 3, 1.0), ZLMERR_INDEX_RANGE);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 1), 0);
        EXPECT_EQ(w.chgqpcoef(env_, lp_, 2, 2, std::numeric_limits<double>::quiet_NaN()), 1225);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 0), 0);
        EXPECT_EQ(w.chgqpcoef(env_, lp_, 0, 2, 0.5), 0);
        // The single change stored the pair (0, 2) and (2, 0), so 5 became 7.
        EXPECT_EQ(w.getnumqpnz(env_, lp_), Nz{7});
        EXPECT_EQ(w.chgqpcoef(env_, lp_, 0, 1, 0.0), 0);
        // Setting zero removes the pair (0, 1) and (1, 0) instead of storing zeros.
        EXPECT_EQ(w.getnumqpnz(env_, lp_), Nz{5});
        // A separable copy: zeros make no Q column.
        const double d[] = {1, 0, 4};
        ASSERT_EQ(w.copyqpsep(env_, lp_, d), 0);
        // The copy replaces the whole Q: the off-diagonal 0.5 is gone and the diagonal 1 and 4
        // remain.
        EXPECT_EQ(w.getnumquad(env_, lp_), 2);
        EXPECT_EQ(w.getnumqpnz(env_, lp_), Nz{2});
        EXPECT_EQ(w.getquad(env_, lp_, &nz, qbeg, nullptr, nullptr, 0, &surplus, 0, 2), ZLMERR_NEGATIVE_SURPLUS);
        EXPECT_EQ(qbeg[1], Nz{1});
        EXPECT_EQ(qbeg[2], Nz{1});
        EXPECT_EQ(ZLMgetprobtype(env_, lp_), ZLMPROB_QP);
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

TEST_F(QpEntries, EdgeCasesInEveryWidth) {
    // The three runs share one problem, so the second and third start on the Q and the data check
    // setting the run before them left.
    run(qp_width<int>{"ZLM", ZLMcopyquad, ZLMcopyqpsep, ZLMchgqpcoef, ZLMgetqpcoef, ZLMgetquad, ZLMgetnumquad,
                      ZLMgetnumqpnz});
    run(qp_width<int>{"ZLMS", ZLMScopyquad, ZLMScopyqpsep, ZLMSchgqpcoef, ZLMSgetqpcoef, ZLMSgetquad,
                      ZLMSgetnumquad, ZLMSgetnumqpnz});
    run(qp_width<ZLMCNT>{"ZLML", ZLMLcopyquad, ZLMLcopyqpsep, ZLMLchgqpcoef, ZLMLgetqpcoef, ZLMLgetquad,
                         ZLMLgetnumquad, ZLMLgetnumqpnz});
}

TEST_F(QpEntries, InvalidProblemAnswersNoProblem) {
    double v = 0;
    EXPECT_EQ(ZLMgetqpcoef(env_, nullptr, 0, 0, &v), ZLMERR_NO_PROBLEM);
    // The count functions return no status, so a missing problem reads as 0.
    EXPECT_EQ(ZLMgetnumqpnz(env_, nullptr), 0);
    EXPECT_EQ(ZLMLgetnumquad(env_, nullptr), 0);
}

}  // namespace
