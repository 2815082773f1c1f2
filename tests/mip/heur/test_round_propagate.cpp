// The clique rounding of the propagation heuristic: a choice whose first
// side the propagation cut off is tried on its other side, and a run there
// that leaves room under the cutoff tightens the objective row and runs
// again. That run once logged again every change the run before had
// logged (their marks cleared), and the log, one entry per bound, ran past
// its end: heap corruption at the root of a repair's sub-MIP (kinds
// 1621/279, a start with its integers moved to the other ends of their
// ranges; the address checker names the write, a plain build crashed
// later in an unrelated allocation). The search must end with the optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Random MIPs of every kind, seed 1621 draw 279, as its LP file reads.
constexpr const char* kDraw = R"(Minimize
 obj: 4 x1 + x2 + 5 x3 + 5 x4 + x5 - 2 x6 - 5 x7
Subject To
 c1: x1 - x2 - 3 x3 + 3 x5 - 2 x7 - Rgc1  = 0
 c2: - 2 x1 - x2 + 4 x3 - 3 x4 - 3 x5 - Rgc2  = -9
 c3: - 3 x1 + 3 x2 - 3 x3 - 2 x4 - x6 + x7  = -1
 i1: x5 = 0 -> - 4 x1 + 2 x2  = -12
 i2: x6 = 1 -> 4 x1 - 3 x2 - 2 x4 + 2 x5 <= 16
Bounds
 0 <= x1 <= 3
-2 <= x2 <= 1
-2 <= x3 <= 6
-1 <= x4 <= 6
 0 <= x5 <= 1
 0 <= x6 <= 1
 2 <= x7 <= 6
 0 <= Rgc1 <= 3
 0 <= Rgc2 <= 5
Binaries
 x5 x6
Generals
 x1 x2
Semi-Continuous
 x7
End
)";

// The enumeration's optimum, x = 2 -2 -2 -0.5 0 1 5.
constexpr double kOptimum = -33.5;

TEST(RoundPropagate, ARetriedCliqueChoiceUnderTheCutoffKeepsItsChangeLogInBounds) {
    const std::string path = write_model_text("round_propagate_log.lp", kDraw);
    // The draw's reference point with its integer columns moved to the
    // other ends of their ranges, offered for repair.
    const std::vector<std::string> names = {"x1", "x2", "x3", "x4", "x5", "x6", "x7"};
    const std::vector<double> start = {0, 1, -2, -1, 1, 0, 4};
    const search_case cases[] = {
        {"presolve on, 1 thread", 1, 1},  // without the mend: the log's overrun
        {"presolve on, 3 threads", 1, 3},
        {"presolve off, 1 thread", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const case_search run(c, [&](ZLMENVptr e) {
            int status = 0;
            ZLMLPptr p = ZLMcreateprob(e, &status, "case");
            if (p != nullptr && ZLMreadcopyprob(e, p, path.c_str(), "LP") != 0) ZLMfreeprob(e, &p);
            if (p == nullptr) return p;
            std::vector<int> ind;
            for (const std::string& n : names) {
                int j = -1;
                if (ZLMgetcolindex(e, p, n.c_str(), &j) == 0) ind.push_back(j);
            }
            const int beg = 0, effort = ZLM_MIPSTART_REPAIR;
            if (ind.size() != start.size() ||
                ZLMaddmipstarts(e, p, 1, static_cast<int>(ind.size()), &beg, ind.data(), start.data(), &effort,
                                nullptr) != 0)
                ZLMfreeprob(e, &p);
            return p;
        });
        ASSERT_TRUE(run.ok()) << run.stat;
        EXPECT_TRUE(run.optimal()) << run.stat;
        EXPECT_NEAR(run.objective, kOptimum, 1e-6);
        const mip_answer a = mip_check_answer(run.env, run.lp, run.x);
        EXPECT_TRUE(a.ok) << a.fault;
        auto at = [&](const char* name) { return run.value(name); };
        const double x1 = at("x1"), x2 = at("x2"), x3 = at("x3"), x4 = at("x4"), x5 = at("x5"), x6 = at("x6"),
                     x7 = at("x7");
        const double r1 = x1 - x2 - 3 * x3 + 3 * x5 - 2 * x7, r2 = -2 * x1 - x2 + 4 * x3 - 3 * x4 - 3 * x5;
        EXPECT_TRUE(r1 >= -1e-6 && r1 <= 3 + 1e-6) << r1;
        EXPECT_TRUE(r2 >= -9 - 1e-6 && r2 <= -4 + 1e-6) << r2;
        EXPECT_NEAR(-3 * x1 + 3 * x2 - 3 * x3 - 2 * x4 - x6 + x7, -1, 1e-6);
        if (x5 < 0.5) {
            EXPECT_NEAR(-4 * x1 + 2 * x2, -12, 1e-6);
        }
        if (x6 > 0.5) {
            EXPECT_LE(4 * x1 - 3 * x2 - 2 * x4 + 2 * x5, 16 + 1e-6);
        }
        EXPECT_TRUE(std::fabs(x7) <= 1e-6 || (x7 >= 2 - 1e-6 && x7 <= 6 + 1e-6)) << x7;
        EXPECT_NEAR(4 * x1 + x2 + 5 * x3 + 5 * x4 + x5 - 2 * x6 - 5 * x7, run.objective, 1e-6);
    }
}

}  // namespace
}  // namespace zelmo::miptest
