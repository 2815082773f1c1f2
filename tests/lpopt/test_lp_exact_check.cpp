// The rational feasibility decider on small LPs whose verdict is known,
// including a pair of rows 2^-50 apart that any double tolerance would
// call feasible.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/lp_test_util.hpp"

#if ZELMO_TEST_EXACT
#include "lpopt/lp_exact_check.hpp"

namespace {

// One small LP and its expected verdict. The lengths of lb and rows set the column and row counts,
// so ub must match lb, each row needs one coefficient per column, and sense, rhs and rng need one
// entry per row.
struct exact_case {
    const char* name;
    std::vector<double> lb, ub;
    std::vector<std::vector<double>> rows;  // dense coefficients
    std::vector<char> sense;
    std::vector<double> rhs, rng;
    lptest::exact_verdict want;
};

class LpExactCheck : public lptest::env_lp_test {};

TEST_F(LpExactCheck, DecidesKnownCases) {
    // A power of two keeps the near misses exact: 1 - 2^-50 and 6 + 2^-47 are both doubles, so no
    // rounding closes the gap before the decider sees it.
    const double inf = ZLM_INFBOUND, tiny = std::ldexp(1.0, -50);
    using V = lptest::exact_verdict;
    // An 'R' row with rhs 1 and range 1 spans [1, 2]: column bounds 6.5 and -5 allow a sum up to
    // 1.5, while 5.9 and -5 stop at 0.9.
    const exact_case cases[] = {
        {"box too small", {0, 0}, {2, 2}, {{1, 1}}, {'G'}, {5}, {0}, V::infeasible},
        {"box just enough", {0, 0}, {2, 2}, {{1, 1}}, {'G'}, {4}, {0}, V::feasible},
        {"parallel equalities", {-inf, -inf}, {inf, inf}, {{1, 1}, {1, 1}}, {'E', 'E'}, {1, 3}, {0, 0}, V::infeasible},
        {"rows 2^-50 apart", {-inf}, {inf}, {{1}, {1}}, {'G', 'L'}, {1, 1 - tiny}, {0, 0}, V::infeasible},
        {"rows meeting", {-inf}, {inf}, {{1}, {1}}, {'G', 'L'}, {1, 1}, {0, 0}, V::feasible},
        {"range reached", {-inf, -inf}, {6.5, -5}, {{1, 1}}, {'R'}, {1}, {1}, V::feasible},
        {"range missed", {-inf, -inf}, {5.9, -5}, {{1, 1}}, {'R'}, {1}, {1}, V::infeasible},
        {"upper-bounded column", {-4}, {inf}, {{-1}}, {'G'}, {3}, {0}, V::feasible},
        {"fixed column off its row", {2}, {2}, {{3}}, {'E'}, {6 + tiny * 8}, {0}, V::infeasible},
    };
    for (const exact_case& c : cases) {
        SCOPED_TRACE(c.name);
        int st = 0;
        ZLMLPptr lp = ZLMcreateprob(env_, &st, "x");
        const int n = static_cast<int>(c.lb.size()), m = static_cast<int>(c.rows.size());
        ASSERT_EQ(ZLMnewcols(env_, lp, n, nullptr, c.lb.data(), c.ub.data(), nullptr, nullptr), 0);
        std::vector<int> beg, ind, idx;
        std::vector<double> val;
        for (int i = 0; i < m; ++i) {
            // Taken before the row's entries are appended, so it is the row's start: two full rows
            // of two give beg {0, 2}.
            beg.push_back(static_cast<int>(ind.size()));
            idx.push_back(i);
            for (int j = 0; j < n; ++j)
                if (c.rows[i][j] != 0.0) {
                    ind.push_back(j);
                    val.push_back(c.rows[i][j]);
                }
        }
        // Adds no columns, so the indices refer to those created above.
        ASSERT_EQ(ZLMaddrows(env_, lp, 0, m, static_cast<int>(ind.size()), c.rhs.data(), c.sense.data(), beg.data(),
                             ind.data(), val.data(), nullptr, nullptr),
                  0);
        // Ranges are not among the row arguments and must be set before the model is extracted;
        // rows other than 'R' pass 0.
        ASSERT_EQ(ZLMchgrngval(env_, lp, m, idx.data(), c.rng.data()), 0);
        const lptest::lp_model_data d(env_, lp);
        EXPECT_EQ(lptest::exact_feasibility(d), c.want);
        ZLMfreeprob(env_, &lp);
    }
}

}  // namespace
#endif
