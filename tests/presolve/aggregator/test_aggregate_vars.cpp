// Variable aggregation through ZLMEaggregatevars: columns solved out of
// equality rows, the objective constant carried by a column fixed at 1,
// integer columns only through rows that keep them integral, the row mask,
// ranged rows and names kept, netlib models keeping their optimal value,
// and an allocation failure at any point leaving the problem as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/aggregator/aggregate.hpp"
#include "presolve/presolve_fixture.hpp"
#include "zelmo/zelmo.h"
#include "common/lp_test_util.hpp"

namespace zelmo::test {
namespace {

using lptest::known_optima;

// Small models are built from a small_lp, passed to ZLMEaggregatevars over a column range, and
// then read back through the ZLM getters. Those getters take handle types, so the two casts turn
// the fixture's internal pointers into them. Eliminated columns keep their index, which lets a
// test address columns by their original numbers afterwards; only rows disappear, and a column may
// be appended for an objective constant.
class AggregateVars : public PresolveTest {
protected:
    ZLMENVptr handle() { return reinterpret_cast<ZLMENVptr>(env_); }
    ZLMLPptr h(zlmlp* lp) { return reinterpret_cast<ZLMLPptr>(lp); }
    std::vector<double> obj_of(zlmlp* lp) {
        const int n = ZLMgetnumcols(handle(), h(lp));
        std::vector<double> c(n);
        ZLMgetobj(handle(), h(lp), c.data(), 0, n - 1);
        return c;
    }
};

// Solving the row for x gives x = 2 - 0.5y. The cost 3x + y then becomes 6 - 1.5y + y = 6 - 0.5y,
// so y costs -0.5 and the 6 needs a column of its own.
TEST_F(AggregateVars, ObjectiveConstantBecomesAColumnFixedAtOne) {
    // min 3x + y, 2x + y = 4, x free, y in [0, 10].
    small_lp s{1, 2, {{0, 0, 2}, {0, 1, 1}}, {3, 1}, {-1e20, 0}, {1e20, 10}, {4}, {}, "E"};
    zlmlp* lp = build(s);
    ASSERT_EQ(ZLMEaggregatevars(handle(), h(lp), 0, 1, nullptr), 0);
    EXPECT_EQ(ZLMgetnumrows(handle(), h(lp)), 0);
    ASSERT_EQ(ZLMgetnumcols(handle(), h(lp)), 3);
    EXPECT_EQ(obj_of(lp), (std::vector<double>{0, -0.5, 6}));
    double lb[3], ub[3];
    ZLMgetlb(handle(), h(lp), lb, 0, 2);
    ZLMgetub(handle(), h(lp), ub, 0, 2);
    // The eliminated x stays in the problem as an empty column fixed at 0, which is why there are
    // three columns and not two.
    EXPECT_EQ(lb[0], 0);
    EXPECT_EQ(ub[0], 0);
    EXPECT_EQ(lb[2], 1);
    EXPECT_EQ(ub[2], 1);
    // This entry point leaves no restore records behind, unlike aggr_presolve_eliminate, which
    // keeps them in reform_head.
    EXPECT_EQ(lp->reform_head, nullptr);
    EXPECT_EQ(lp->copy_mark, 0);
}

// Both columns are free integers, so only integrality can stop an elimination. In the cases that
// succeed the two coefficients have the same magnitude and divide the right-hand side: 2x + 2y = 2
// gives x = 1 - y. The row x + 2y = 1 has to stay, even though x = 1 - 2y would be integral.
TEST_F(AggregateVars, IntegerColumnsOnlyThroughIntegralRows) {
    struct Case {
        const char* what;
        double a0, a1, rhs;
        bool eliminated;
    } cases[] = {
        {"x + y = 1", 1, 1, 1, true},
        {"x - y = 0", 1, -1, 0, true},
        {"2x + 2y = 2", 2, 2, 2, true},
        {"x + 2y = 1", 1, 2, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        small_lp s{1, 2, {{0, 0, c.a0}, {0, 1, c.a1}}, {1, 1}, {-1e20, -1e20}, {1e20, 1e20}, {c.rhs}, {}, "E", "II"};
        zlmlp* lp = build(s);
        ASSERT_EQ(ZLMEaggregatevars(handle(), h(lp), 0, 2, nullptr), 0);
        EXPECT_EQ(ZLMgetnumrows(handle(), h(lp)), c.eliminated ? 0 : 1);
    }
}

TEST_F(AggregateVars, MaskedRowsAreKeptAndRewritten) {
    // Rows: x + y = 1 (masked), y + z = 2; x, y, z free; columns 0..2.
    small_lp s{2, 3, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}}, {1, 1, 1}, {-1e20, -1e20, -1e20},
               {1e20, 1e20, 1e20}, {1, 2}, {}, "EE"};
    zlmlp* lp = build(s);
    ASSERT_EQ(lp_chg_name(env_, lp, 'r', 0, "keep"), 0);
    ASSERT_EQ(lp_chg_name(env_, lp, 'r', 1, "pivot"), 0);
    // One byte per row. A nonzero byte keeps the row from being used to solve for a column, but
    // substitutions made through other rows still change it.
    const char mask[2] = {1, 0};
    ASSERT_EQ(ZLMEaggregatevars(handle(), h(lp), 0, 3, mask), 0);
    // y goes through row 1 (the least fill among its rows is the unmasked
    // one); row 0 survives as x - z = -1 under its name.
    ASSERT_EQ(ZLMgetnumrows(handle(), h(lp)), 1);
    char buf[16];
    char* name = nullptr;
    int surplus = 0;
    ASSERT_EQ(ZLMgetrowname(handle(), h(lp), &name, buf, sizeof buf, &surplus, 0, 0), 0);
    EXPECT_STREQ(name, "keep");
    double rhs = 0, a = 0;
    ZLMgetrhs(handle(), h(lp), &rhs, 0, 0);
    EXPECT_EQ(rhs, -1);
    // Putting y = 2 - z into x + y = 1 brings in the coefficient -1 on z, still found at column 2.
    ZLMgetcoef(handle(), h(lp), 0, 2, &a);
    EXPECT_EQ(a, -1);
}

// The range starts at 2 and ends at 1, so it offers no column, yet the call must succeed. Sense,
// range width and name of the ranged row have to come through the rewrite.
TEST_F(AggregateVars, EmptyRangeRewritesTheSameRows) {
    small_lp s{2, 2, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, -1}}, {1, 1}, {0, 0}, {5, 5}, {1, 3}, {0, 2}, "ER"};
    zlmlp* lp = build(s);
    ASSERT_EQ(lp_chg_name(env_, lp, 'r', 1, "ranged"), 0);
    ASSERT_EQ(ZLMEaggregatevars(handle(), h(lp), 2, 1, nullptr), 0);
    ASSERT_EQ(ZLMgetnumrows(handle(), h(lp)), 2);
    char sense[2];
    double rng[2];
    ZLMgetsense(handle(), h(lp), sense, 0, 1);
    ZLMgetrngval(handle(), h(lp), rng, 0, 1);
    EXPECT_EQ(sense[1], 'R');
    EXPECT_EQ(rng[1], 2);
    char buf[16];
    char* name = nullptr;
    int surplus = 0;
    ASSERT_EQ(ZLMgetrowname(handle(), h(lp), &name, buf, sizeof buf, &surplus, 1, 1), 0);
    EXPECT_STREQ(name, "ranged");
}

// The model is the one whose row is eliminated for columns 0 to 1 in the first test, so a row
// count of 1 at the end shows that the rejected calls did no work.
TEST_F(AggregateVars, BadArgumentsChangeNothing) {
    small_lp s{1, 2, {{0, 0, 2}, {0, 1, 1}}, {3, 1}, {-1e20, 0}, {1e20, 10}, {4}, {}, "E"};
    zlmlp* lp = build(s);
    EXPECT_EQ(ZLMEaggregatevars(nullptr, h(lp), 0, 1, nullptr), ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(ZLMEaggregatevars(handle(), nullptr, 0, 1, nullptr), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(ZLMEaggregatevars(handle(), h(lp), -1, 1, nullptr), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMgetnumrows(handle(), h(lp)), 1);
}

// An allocation failing at any point leaves rows, objective and bounds as
// they were.
TEST_F(AggregateVars, AllocationFailureLeavesTheProblemUnchanged) {
    // Rows are 2x0 + x1 = 4, x1 + x2 <= 5 and a ranged x2 + x3 with width 2. Solving the first for
    // the free x0 also leaves a constant 3 * 2 = 6 in the objective, so a failure can strike while
    // a column is being added.
    small_lp s{3, 4, {{0, 0, 2}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}, {2, 2, 1}, {2, 3, 1}}, {3, 1, 2, 1},
               {-1e20, 0, -1e20, 0}, {1e20, 10, 1e20, 10}, {4, 5, 6}, {0, 0, 2}, "ELR"};
    zlmlp* lp = build(s);
    auto snapshot = [&] {
        // Sizes are read afresh, so a lost row or an added column changes the length of the vector
        // as well as its contents. With 4 columns and 3 rows it holds 12 + 6 + 12 = 30 values.
        const int n = ZLMgetnumcols(handle(), h(lp)), m = ZLMgetnumrows(handle(), h(lp));
        std::vector<double> v(n * 3 + m * 2);
        ZLMgetobj(handle(), h(lp), v.data(), 0, n - 1);
        ZLMgetlb(handle(), h(lp), v.data() + n, 0, n - 1);
        ZLMgetub(handle(), h(lp), v.data() + 2 * n, 0, n - 1);
        ZLMgetrhs(handle(), h(lp), v.data() + 3 * n, 0, m - 1);
        ZLMgetrngval(handle(), h(lp), v.data() + 3 * n + m, 0, m - 1);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) {
                double a = 0;
                ZLMgetcoef(handle(), h(lp), i, j, &a);
                v.push_back(a);
            }
        return v;
    };
    const std::vector<double> before = snapshot();
    int failures = 0;
    // A larger k lets the call get further before it fails, until one run completes. The same
    // problem is reused throughout, which works only because each failed run must restore it;
    // hence the ASSERT on the snapshot.
    for (long k = 1; k < 400; ++k) {
        mem_fault_inject_after(k);
        const int rc = ZLMEaggregatevars(handle(), h(lp), 0, 4, nullptr);
        // Injection is switched off before the snapshot, so that the checks themselves cannot fail
        // for lack of memory.
        mem_fault_inject_after(0);
        if (rc == 0) break;
        ++failures;
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << "after " << k;
        ASSERT_EQ(snapshot(), before) << "after " << k;
    }
    // Guards against a loop that passes without having hit any failure.
    EXPECT_GT(failures, 3);
    // Also fails if the loop runs out at k = 399 without a successful call, since the three rows
    // would then still be there.
    EXPECT_LT(ZLMgetnumrows(handle(), h(lp)), 3);
}

// Netlib models aggregated over all their columns keep their optimal value.
TEST_F(AggregateVars, NetlibModelsKeepTheirOptimum) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/netlib";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "needs ../shared/data/netlib";
    const auto optima = known_optima();
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
    int reduced = 0;
    for (const auto& [name, value] : optima) {
        SCOPED_TRACE(name);
        ZLMLPptr lp = ZLMcreateprob(env, &st, name.c_str());
        ASSERT_EQ(ZLMreadcopyprob(env, lp, (dir + "/" + name + ".mps.gz").c_str(), nullptr), 0);
        const int m = ZLMgetnumrows(env, lp);
        ASSERT_EQ(ZLMEaggregatevars(env, lp, 0, ZLMgetnumcols(env, lp), nullptr), 0);
        // Counts the models that lost at least one row; without it the test would pass even if
        // aggregation did nothing.
        if (ZLMgetnumrows(env, lp) < m) ++reduced;
        ASSERT_EQ(ZLMlpopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
        double obj = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
        // The tolerance is relative, with a floor of 1e-6 for small optima: a value of 500 allows
        // a difference of 5e-4.
        EXPECT_NEAR(obj, value, 1e-6 * std::max(1.0, std::fabs(value)));
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
    EXPECT_GE(reduced, 2);  // netlib columns are mostly bounded on one side
}

}  // namespace
}  // namespace zelmo::test
