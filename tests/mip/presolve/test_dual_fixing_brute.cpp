// Dual fixing inside the MIP presolve with dual reductions on: a column
// without cost held by one row each way may turn one of them into an
// equality, but only a row it can really be moved onto. When its own bound
// stops it in one direction, the row of the other direction is the only
// candidate; if that row fails the integrality test nothing is done (the
// row of the blocked direction must not stand in). Small fixtures of that
// shape and random MIPs rich in cost-free columns are checked against
// enumeration of the original, and the fixtures are solved to the end.
#include "brute_force.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// min -2 x0 - 2 x1, x0 in [-2, -2], x1 binary, x2 integer in [1, 4], x3 in
// [lo3, up3]; rows 2 x0 + x1 <= -2, 3 s x3 + x0 + x1 <= 0, s x3 - x2 >= -3.
// With s = 1 and x3 binary the bound 0 of x3 stops it downward; with s = -1
// and x3 in [-1, 0] the bound 0 stops it upward. Optimum 2 either way.
small_lp held_column(double s, double lo3, double up3) {
    small_lp p;
    p.rows = 3;
    p.cols = 4;
    p.entries = {{0, 0, 2}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}, {2, 2, -1}, {1, 3, 3 * s}, {2, 3, s}};
    p.obj = {-2, -2, 0, 0};
    p.lb = {-2, 0, 1, lo3};
    p.ub = {-2, 1, 4, up3};
    p.rhs = {-2, 0, -3};
    p.sense = "LLG";
    p.ctype = "IBII";
    return p;
}

// The optimum of a fixture through the whole solver, presolve included.
double solve(const small_lp& s, int reduce) {
    int status = -1;
    ZLMENVptr env = ZLMopenZELMO(&status);
    EXPECT_EQ(status, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "held");
    EXPECT_EQ(ZLMnewcols(env, lp, s.cols, s.obj.data(), s.lb.data(), s.ub.data(), s.ctype.data(), nullptr), 0);
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (int i = 0; i < s.rows; ++i) {
        beg.push_back(static_cast<int>(ind.size()));
        for (const triplet& t : s.entries)
            if (t.row == i) ind.push_back(t.col), val.push_back(t.val);
    }
    EXPECT_EQ(ZLMaddrows(env, lp, 0, s.rows, static_cast<int>(ind.size()), s.rhs.data(), s.sense.data(),
                         beg.data(), ind.data(), val.data(), nullptr, nullptr),
              0);
    EXPECT_EQ(ZLMsetintparam(env, ZLM_PARAM_REDUCE, reduce), 0);
    EXPECT_EQ(ZLMmipopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
    double obj = NAN;
    EXPECT_EQ(ZLMgetobjval(env, lp, &obj), 0);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return obj;
}

TEST_F(BruteForce, DualFixingLeavesARowItCannotReach) {
    struct fixture {
        const char* what;
        small_lp lp;
    } cases[] = {
        {"lower bound stops it", held_column(1, 0, 1)},
        {"upper bound stops it", held_column(-1, -1, 0)},
    };
    for (const fixture& c : cases) {
        SCOPED_TRACE(c.what);
        for (int reduce : {2, 3}) {
            SCOPED_TRACE(reduce);
            ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, reduce), 0);
            std::string why;
            const verdict v = check(c.lp, false, &why);
            EXPECT_NE(v, verdict::wrong) << why;
            EXPECT_NE(v, verdict::infeasible);
            EXPECT_NEAR(solve(c.lp, reduce), 2.0, 1e-9);
        }
    }
}

// Random small MIPs where a third of the columns cost nothing and some
// column sits in a row with a coefficient of 3 next to columns of
// coefficient 1 (a row that fails the integrality test for it) and in a
// row that passes it.
small_lp cost_free_mip(std::mt19937& rng, int trial) {
    std::uniform_int_distribution<int> unit(0, 99);
    small_lp s = random_mip(rng, 3 + trial % 4, 1 + trial % 3);
    for (double& c : s.obj)
        if (unit(rng) < 35) c = 0;
    if (trial % 2 == 0) {
        const int z = s.cols++;
        const double sign = unit(rng) < 50 ? 1.0 : -1.0;
        const double lo = sign > 0 ? 0.0 : -1.0;
        s.lb.push_back(lo);
        s.ub.push_back(lo + 1 + unit(rng) % 2);
        s.obj.push_back(0);
        s.ctype += 'I';
        const int a = s.rows++, b = s.rows++;
        for (const auto& [j, v] : {std::pair{0, 1.0}, std::pair{1, 1.0}}) s.entries.push_back({a, j, v});
        s.entries.push_back({a, z, 3 * sign});
        s.entries.push_back({b, 1 + unit(rng) % (s.cols - 2), -1});
        s.entries.push_back({b, z, sign});
        s.sense += 'L';
        s.rhs.push_back(s.ub[0] + s.ub[1] - unit(rng) % 3);
        s.sense += 'G';
        s.rhs.push_back(-2 - unit(rng) % 3);
    }
    return s;
}

TEST_F(BruteForce, DualReductionsOnCostFreeColumnsMatchEnumeration) {
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, 3), 0);
    std::mt19937 rng(8407);
    int count[7] = {};
    // The structure passes close many of these problems outright: enough
    // trials that dozens stay reduced and reach the enumeration.
    for (int trial = 0; trial < 1000; ++trial) {
        SCOPED_TRACE(trial);
        std::string why;
        const verdict v = check(cost_free_mip(rng, trial), trial % 5 == 0, &why);
        ++count[static_cast<int>(v)];
        EXPECT_NE(v, verdict::wrong) << why;
    }
    EXPECT_GT(count[static_cast<int>(verdict::infeasible)], 10);
    EXPECT_GT(count[static_cast<int>(verdict::emptied)], 50);
    EXPECT_GT(count[static_cast<int>(verdict::reduced)], 50);
    EXPECT_EQ(count[static_cast<int>(verdict::open)], 0);
}

}  // namespace
}  // namespace zelmo::test
