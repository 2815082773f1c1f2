// The check of a candidate solution against a model, and the fixing of the
// discrete columns of a problem at a point.
#include <string>
#include <vector>

#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_fixture.hpp"
#include "problem/change_cache.hpp"

namespace zelmo::miptest {
namespace {

// Tests two operations that take a point and a model: judging whether the point is feasible, and
// fixing discrete columns at its values. The check tests build a three-column problem through the
// public calls, flush it, and pass the internal problem data to the checks. The fixing tests work
// on the fixture's problem, where the results show up in the column bounds and in a type string
// that the call rewrites in place.
class CandidateCheck : public MipTest {
protected:
    // s0 semi-continuous in {0} or [2, 10], i1 integer [0, 10], c2
    // continuous [0, 10]; one ranged row: i1 + c2 in [2, 5] (rhs 5,
    // range -3).
    ZLMLPptr build(bool with_row) {
        int status = 0;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "check");
        const double lb[] = {2, 0, 0}, ub[] = {10, 10, 10};
        EXPECT_EQ(ZLMnewcols(env_, lp, 3, nullptr, lb, ub, "SIC", nullptr), 0);
        if (with_row) {
            const double rhs[] = {5};
            const char sense[] = {'R'};
            const int beg[] = {0}, ind[] = {1, 2};
            const double val[] = {1, 1};
            EXPECT_EQ(ZLMaddrows(env_, lp, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
            const int which[] = {0};
            const double rng[] = {-3};
            EXPECT_EQ(ZLMchgrngval(env_, lp, 1, which, rng), 0);
        }
        return lp;
    }

    int check(ZLMLPptr handle, const std::vector<double>& x) {
        zlmlp* lp = reinterpret_cast<zlmlp*>(handle);
        // Edits made through the public calls must reach lp->data before its fields are read
        // below. This lets a test add a set or an indicator between two checks of the same
        // problem.
        EXPECT_EQ(chg_flush(raw_env(), lp), 0);
        int feasible = -1;
        EXPECT_EQ(inc_check_solution(raw_env(), lp, lp->data->ctype, lp->data->sos, lp->data->indicators,
                                     lp->data->gencons, x.data(), &feasible),
                  0);
        return feasible;
    }
};

TEST_F(CandidateCheck, TableOfPoints) {
    ZLMLPptr lp = build(true);
    struct point {
        const char* what;
        std::vector<double> x;
        int feasible;
    };
    // Column 1 plus column 2 gives the row's activity. The integer cases bracket the tolerance:
    // 4e-6 off passes, 2e-5 off fails. The point with -1 and 3 has activity 2, inside the row, so
    // only the bound can reject it; 1 + 0.99 = 1.99 misses the lower side 2.
    const point points[] = {
        {"semi-continuous off, below its lower bound", {0, 2, 1}, 1},
        {"semi-continuous at 0.5 below its lower bound", {0.5, 2, 1}, 0},
        {"semi-continuous on", {2, 2, 1}, 1},
        {"integer within the tolerance", {2, 2.000004, 1}, 1},
        {"integer beyond the tolerance", {2, 2.00002, 1}, 0},
        {"integer below its lower bound", {2, -1, 3}, 0},
        {"continuous above its upper bound", {2, 0, 10.1}, 0},
        {"ranged row at the bottom of its range", {2, 2, 0}, 1},
        {"ranged row below its range", {2, 1, 0.99}, 0},
        {"ranged row at its top", {2, 5, 0}, 1},
        {"ranged row above its range", {2, 5, 0.1}, 0},
    };
    for (const point& p : points) EXPECT_EQ(check(lp, p.x), p.feasible) << p.what;
    ZLMfreeprob(env_, &lp);
}

// The relative checks (the search's own and the final one) hold each side
// of a ranged row to that side's size. Held to the larger side, a point
// 9.3e-6 below the lower side 6.5 of a row whose upper side is 9.5 was
// reported optimal, 1.4e-5 better than the optimum (kinds draw 1472/185).
TEST_F(CandidateCheck, EachSideOfARangedRowIsHeldToItsOwnSize) {
    ZLMLPptr handle = build(true);
    zlmlp* lp = reinterpret_cast<zlmlp*>(handle);
    ASSERT_EQ(chg_flush(raw_env(), lp), 0);
    struct point {
        const char* what;
        std::vector<double> x;
        int holds;
    };
    // Sides 2 and 5: 4e-6 is beyond the lower side's allowance (2e-6 of
    // the search's check, 3e-6 of the final one) and within the upper's.
    const point points[] = {
        {"4e-6 below the lower side 2", {2, 2 - 4e-6, 0}, 0},
        {"1e-6 below the lower side 2", {2, 2 - 1e-6, 0}, 1},
        {"4e-6 above the upper side 5", {2, 5 + 4e-6, 0}, 1},
        {"9e-6 above the upper side 5", {2, 5 + 9e-6, 0}, 0},
    };
    // The same distance, 4e-6, must fail at side 2 and pass at side 5, which a single allowance
    // for the whole row could not give. Both checks have to reach the same verdict.
    for (const point& p : points) {
        SCOPED_TRACE(p.what);
        int feasible = -1;
        ASSERT_EQ(inc_check_reported(raw_env(), lp, nullptr, p.x.data(), &feasible), 0);
        EXPECT_EQ(feasible, p.holds);
        // The verdict is the return value and the error status comes back separately, so a failed
        // call is not mistaken for a row that does not hold.
        int rc = -1;
        EXPECT_EQ(inc_rows_hold_at_sides(raw_env(), lp, p.x.data(), 1e-6, &rc) ? 1 : 0, p.holds);
        EXPECT_EQ(rc, 0);
    }
    ZLMfreeprob(env_, &handle);
}

TEST_F(CandidateCheck, SetsAndModelsWithoutRows) {
    ZLMLPptr lp = build(false);
    // The sum 3 + 7 = 10 would break the ranged row, so this passes only because the model was
    // built without it.
    EXPECT_EQ(check(lp, {0, 3, 7}), 1);
    EXPECT_EQ(check(lp, {0, 3.5, 7}), 0);
    const int beg[] = {0}, ind[] = {1, 2};
    const double wt[] = {1, 2};
    ASSERT_EQ(ZLMaddsos(env_, lp, 1, 2, "1", beg, ind, wt, nullptr), 0);
    EXPECT_EQ(check(lp, {0, 3, 7}), 0) << "two members of an SOS1 away from zero";
    EXPECT_EQ(check(lp, {0, 3, 1e-6}), 1) << "a member within the integrality tolerance counts as zero";
    ZLMfreeprob(env_, &lp);
}

TEST_F(CandidateCheck, IndicatorsAreChecked) {
    ZLMLPptr lp = build(false);
    const int b = 1;
    ASSERT_EQ(ZLMchgctype(env_, lp, 1, &b, "B"), 0);
    const int ind[] = {2};
    const double val[] = {1};
    // When column 1 is 1, column 2 may be at most 4; at 0 the row does not apply, and 9 is still
    // within the column's bound of 10.
    ASSERT_EQ(ZLMaddindconstr(env_, lp, 1, 0, 1, 4, 'L', ind, val, nullptr), 0);
    EXPECT_EQ(check(lp, {0, 1, 4}), 1);
    EXPECT_EQ(check(lp, {0, 1, 4.5}), 0);
    EXPECT_EQ(check(lp, {0, 0, 9}), 1) << "inactive indicator";
    ZLMfreeprob(env_, &lp);
}

// ---------------------------------------------------------------- fixing at a point

class FixAtPoint : public MipTest {
protected:
    std::vector<double> bounds(char which) {
        const int n = ZLMgetnumcols(env_, lp_);
        std::vector<double> v(static_cast<std::size_t>(n));
        if (which == 'L')
            EXPECT_EQ(ZLMgetlb(env_, lp_, v.data(), 0, n - 1), 0);
        else
            EXPECT_EQ(ZLMgetub(env_, lp_, v.data(), 0, n - 1), 0);
        return v;
    }

    int fix(std::vector<double> x, std::string& types) {
        // The flush comes before the data pointer is read, so the sets and indicators passed on
        // include the test's latest edits.
        EXPECT_EQ(chg_flush(raw_env(), raw()), 0);
        const lp_data* d = raw()->data;
        return mip_fix_at_point(raw_env(), raw(), x.data(), types.data(), d->sos, d->gencons, 1e-5, d->indicators);
    }
};

TEST_F(FixAtPoint, SemiContinuousOnlyWhenOff) {
    // Columns: semi-continuous with lower bound 5, integer, two continuous.
    const int all[] = {0};
    const double five[] = {5};
    const char lower[] = {'L'};
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, all, lower, five), 0);
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "SICC"), 0);
    std::string types = "SICC";
    // 4.99999 is just under the lower bound 5 but counts as on: column 0 becomes continuous and
    // keeps its range 5 to 10. The integer column is fixed at 3, and the two continuous ones keep
    // 1 to 10.
    ASSERT_EQ(fix({4.99999, 3, 2, 2}, types), 0);
    EXPECT_EQ(types, "CICC");
    EXPECT_EQ(bounds('L'), (std::vector<double>{5, 3, 1, 1}));
    EXPECT_EQ(bounds('U'), (std::vector<double>{10, 3, 10, 10}));
    // The previous call rewrote the string to CICC, so the semi-continuous type has to be restored
    // before the off case, which fixes column 0 at 0.
    types = "SICC";
    ASSERT_EQ(fix({0, 3, 2, 2}, types), 0);
    EXPECT_EQ(types, "CICC");
    EXPECT_EQ(bounds('L')[0], 0);
    EXPECT_EQ(bounds('U')[0], 0);
}

TEST_F(FixAtPoint, ContinuousSosMembersAtZeroAreFixed) {
    const int beg[] = {0}, ind[] = {2, 3};
    const double wt[] = {1, 2};
    ASSERT_EQ(ZLMaddsos(env_, lp_, 1, 2, "1", beg, ind, wt, nullptr), 0);
    std::string types = "CCCC";
    // Column 3 at 1e-7 is within the 1e-5 passed by fix, so both its bounds move to 1e-7 itself,
    // not to 0 and despite the old lower bound 1. Column 2 at 0.3 is away from zero and stays
    // free, as do columns 0 and 1 outside the set.
    ASSERT_EQ(fix({1, 1, 0.3, 1e-7}, types), 0);
    EXPECT_EQ(bounds('L'), (std::vector<double>{1, 1, 1, 1e-7}));
    EXPECT_EQ(bounds('U'), (std::vector<double>{10, 10, 10, 1e-7}));
}

TEST_F(FixAtPoint, NothingDiscreteChangesNothing) {
    ASSERT_EQ(ZLMchgprobtype(env_, lp_, 1), 0);
    std::string types = "CCCC";
    // The value 2 differs from both bounds, 1 and 10, so a column fixed by mistake would show.
    ASSERT_EQ(fix({2, 2, 2, 2}, types), 0);
    EXPECT_EQ(bounds('L'), (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(bounds('U'), (std::vector<double>{10, 10, 10, 10}));
}

}  // namespace
}  // namespace zelmo::miptest
