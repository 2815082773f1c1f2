// The refiner's trust in an LP conflict: a Farkas proof that carries the
// conflict's infeasibility past the feasibility tolerance, in the LP's own
// units, and whose rows can combine to zero exactly where the proof needs
// it. One infeasible by a hair, only through a column the proof leaves
// open, or only by rounding is not certified, and its minimality is not
// claimed.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/conflict/conflict.hpp"
#include "common/lp_test_util.hpp"
#include "problem/problem.hpp"

namespace {

class ConflictTrust : public lptest::env_lp_test {
protected:
    zelmo::zlmenv* E() { return reinterpret_cast<zelmo::zlmenv*>(env_); }
    zelmo::zlmlp* P() { return reinterpret_cast<zelmo::zlmlp*>(lp_); }
};

struct trust_case {
    const char* what;
    double gap;   // x1 + x2 >= 1 and x1 + coef x2 <= 1 - gap
    double lb1;   // lower bound of x1
    double lb2;   // lower bound of x2
    double ub1;   // upper bound of x1
    double ub2;   // upper bound of x2
    double coef;  // coefficient of x2 in the second row
    bool certified;
};

constexpr double kInf = ZLM_INFBOUND;
// The double after 1: the rows' difference is one unit in the last place.
constexpr double kNextAfterOne = 1.0 + 2.220446049250313e-16;

// The two rows contradict each other by gap. With x2's coefficient off by
// a hair in the second row and both columns unbounded on their way, the
// rows meet at x2 = -1e6: feasible, however a solve reads it. Off by one
// unit in the last place, with both columns free, the proof's residual is
// rounding and passes the tolerance, but no combination of the rows
// vanishes on both columns: feasible in exact arithmetic (at x2 = -4.5e14).
const trust_case kCases[] = {
    {"clear gap", 1e-2, 0.0, 0.0, 10.0, 10.0, 1.0, true},
    {"gap of a unit", 1.0, 0.0, -5.0, 10.0, 10.0, 1.0, true},
    {"gap below the tolerance", 1e-9, 0.0, 0.0, 10.0, 10.0, 1.0, false},
    {"feasible far out", 1e-1, 0.0, -kInf, kInf, 10.0, 1.0 + 1e-7, false},
    {"free columns, exact proof", 1e-1, -kInf, -kInf, kInf, kInf, 1.0, true},
    {"free columns, proof by rounding", 1e-1, -kInf, -kInf, kInf, kInf, kNextAfterOne, false},
};

TEST_F(ConflictTrust, ProofMustPassTheToleranceInTheProblemsUnits) {
    for (const trust_case& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "trust");
        ASSERT_NE(lp_, nullptr);
        const double lb[] = {c.lb1, c.lb2}, ub[] = {c.ub1, c.ub2};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 2, nullptr, lb, ub, nullptr, nullptr), 0);
        const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
        const double val[] = {1.0, 1.0, 1.0, c.coef}, rhs[] = {1.0, 1.0 - c.gap};
        const char sense[] = {'G', 'L'};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        bool certified = !c.certified;
        ASSERT_EQ(zelmo::confl_lp_certified(E(), P(), 2, &certified), 0);
        EXPECT_EQ(certified, c.certified);
    }
}

}  // namespace
