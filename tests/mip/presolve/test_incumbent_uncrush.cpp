// The return of a presolved search's incumbent to the problem it was
// reduced from: a point whose integer columns are a hair off their values
// in the reduced problem comes back as the integral point it stands for
// when the plain uncrush misses the problem's rows, and as the plain
// uncrush otherwise.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/search.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve_fixture.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr double kOff = 1.29e-12;  // the integrality error seen on harp2

// A row of harp2's sub-MIPs: binaries y0..y3 one-of, y0 in a row of
// coefficients near 3e7, and a continuous z beside them:
//   R0: y0 + y1 + y2 + y3 = 1
//   R1: 29015500 y0 - 24123400 y4 - 15689200 y5 >= 0
//   R2: z >= 0.25
// Presolve's aggregation y0 = 1 - y1 - y2 - y3 leaves the reduced problem
// over y1..y5, z (reduced columns 0..5)
//   r0: -29015500 (y1 + y2 + y3) - 24123400 y4 - 15689200 y5 >= -29015500
//   r1: y1 + y2 + y3 <= 1 (y0 >= 0)
//   r2: z >= 0.25
// whose side takes y0's coefficient: the tolerance of r0 is 29 where that
// of R1 is 1e-6.
class IncumbentUncrush : public PresolveTest {
protected:
    void SetUp() override {
        PresolveTest::SetUp();
        make();
    }

    // A fresh problem and presolve state.
    void make() {
        small_lp s;
        s.rows = 3;
        s.cols = 7;
        s.entries = {{0, 0, 1}, {1, 0, 29015500},  {0, 1, 1}, {0, 2, 1},
                     {0, 3, 1}, {1, 4, -24123400}, {1, 5, -15689200}, {2, 6, 1}};
        s.lb = {0, 0, 0, 0, 0, 0, 0};
        s.ub = {1, 1, 1, 1, 1, 1, 10};
        s.rhs = {1, 0, 0.25};
        s.sense = "EGG";
        s.ctype = "BBBBBBC";
        lp_ = build(s);
        ps_ = load(lp_);
        small_lp r;
        r.rows = 3;
        r.cols = 6;
        r.entries = {{0, 0, -29015500}, {1, 0, 1}, {0, 1, -29015500}, {1, 1, 1},         {0, 2, -29015500},
                     {1, 2, 1},         {0, 3, -24123400}, {0, 4, -15689200}, {2, 5, 1}};
        r.lb = {0, 0, 0, 0, 0, 0};
        r.ub = {1, 1, 1, 1, 1, 10};
        r.rhs = {-29015500, 1, 0.25};
        r.sense = "GLG";
        r.ctype = "BBBBBC";
        ps_->reduced_lp = build(r);
        problems_.pop_back();
        ps_->dual_mode = -1;
        ps_->setup_cols = 6;
        const int map[7] = {kColSubstituted, 0, 1, 2, 3, 4, 5};
        for (int j = 0; j < 7; ++j) ps_->col_map[j] = map[j];
        ps_->subst_list = nullptr;
        push_subst(ps_, 0, 1, {1, 2, 3}, {-1, -1, -1});
    }

    // The reduced search ends with incumbent xr; lp gets it back.
    std::vector<double> restored(const std::vector<double>& xr) {
        zlmlp* red = ps_->reduced_lp;
        EXPECT_EQ(mip_ext_create(env_, red), 0);
        EXPECT_EQ(bc_state_create(env_, red, 0, 1, nullptr), 0);
        incumbent_store* s = red->mip->solve_state->incumbents;
        int accepted = 0;
        EXPECT_EQ(inc_submit(s, env_, red, red, nullptr, -1, 0.0, 0, 0, 0, 0, 0, xr.data(), 0, 0, nullptr, 0, nullptr,
                             nullptr, 1, 0, &accepted),
                  0);
        EXPECT_EQ(accepted, 1);
        inc_promote_slot(env_, s, -1);
        EXPECT_EQ(mpre_restore_mip_solution(env_, lp_), 0);
        std::vector<double> x(7, -1.0);
        if (lp_->mip == nullptr || lp_->mip->solve_state == nullptr) return x;
        incumbent_store* own = lp_->mip->solve_state->incumbents;
        EXPECT_TRUE(inc_has_x(own));
        EXPECT_EQ(inc_copy_x(env_, own, x.data()), 0);
        return x;
    }

    std::vector<double> plain(const std::vector<double>& xr) {
        std::vector<double> x(7, -1.0);
        EXPECT_EQ(post_uncrush_x(env_, lp_, x.data(), xr.data(), 7), 0);
        return x;
    }

    zlmlp* lp_ = nullptr;
    presolve_state* ps_ = nullptr;
};

// The violation of R1 at x, from the rows above.
double r1_violation(const std::vector<double>& x) {
    return std::max(0.0, -(29015500 * x[0] - 24123400 * x[4] - 15689200 * x[5]));
}

TEST_F(IncumbentUncrush, ReducedPointComesBackIntegralWhereThePlainUncrushMissesARow) {
    // y1 a hair above 1 and y4 a hair below 0: within every tolerance of
    // the reduced problem, and y0 = -1.3e-12 after the plain uncrush.
    const std::vector<double> xr = {1 + kOff, 0, 0, -kOff, 0, 0.25};
    int feasible = 0;
    ASSERT_EQ(inc_check_reported(env_, ps_->reduced_lp, nullptr, xr.data(), &feasible), 0);
    ASSERT_EQ(feasible, 1);
    const std::vector<double> before = plain(xr);
    EXPECT_GT(r1_violation(before), 5e-6);
    ASSERT_EQ(inc_check_reported(env_, lp_, nullptr, before.data(), &feasible), 0);
    ASSERT_EQ(feasible, 0);
    const std::vector<double> x = restored(xr);
    const std::vector<double> integral = {0, 1, 0, 0, 0, 0};
    for (int j = 0; j < 6; ++j) EXPECT_EQ(x[j], integral[j]) << "column " << j;
    // The continuous column keeps the value the reduced point gave it.
    EXPECT_EQ(x[6], 0.25);
    EXPECT_LE(r1_violation(x), 0.0);
    ASSERT_EQ(inc_check_reported(env_, lp_, nullptr, x.data(), &feasible), 0);
    EXPECT_EQ(feasible, 1);
}

TEST_F(IncumbentUncrush, PointsRoundingCannotMendOrThatHoldComeBackAsThePlainUncrush) {
    struct plain_case {
        const char* what;
        std::vector<double> xr;
    } cases[] = {
        // Off by 1e-14: R1 misses by 5e-8, inside its tolerance.
        {"holds", {1 + 1e-14, 0, 0, -1e-14, 0, 0.25}},
        // z below 0.25 in both problems: no rounding of integers mends it,
        // and the final check is left to repair it.
        {"continuous miss", {1 + kOff, 0, 0, -kOff, 0, 0.2}},
    };
    for (const plain_case& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        const std::vector<double> want = plain(c.xr);
        const std::vector<double> got = restored(c.xr);
        for (int j = 0; j < 7; ++j) EXPECT_EQ(std::memcmp(&got[j], &want[j], sizeof(double)), 0) << "column " << j;
    }
}

// A heuristic's point is judged on the model as the caller would get it:
// the one above, whose plain uncrush misses R1 by 6e-6, stands for the
// integral point that holds and is taken; one whose continuous column
// misses in both problems is still refused.
TEST_F(IncumbentUncrush, AHeuristicsPointIsJudgedAsTheIntegralPointItStandsFor) {
    struct judged_case {
        const char* what;
        std::vector<double> xr;
        int holds;
    } cases[] = {
        {"integers a hair off", {1 + kOff, 0, 0, -kOff, 0, 0.25}, 1},
        {"continuous miss", {1 + kOff, 0, 0, -kOff, 0, 0.2}, 0},
    };
    for (const judged_case& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        int holds = -1;
        ASSERT_EQ(inc_check_heuristic_on_original(env_, lp_, ps_->reduced_lp, c.xr.data(), &holds), 0);
        EXPECT_EQ(holds, c.holds);
    }
}

// harp2 at four threads: a sub-MIP's incumbent met the aggregation above
// and needed the final check's rounding. Every search now ends with an
// incumbent that holds on its own problem. About 15 s of a release build,
// so only with ZELMO_SLOW_TESTS.
TEST(IncumbentUncrushModels, Harp2SearchesEndWithIncumbentsThatHoldOnTheirRows) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/mip-regressions/harp2.mps.gz";
    if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/mip-regressions";
    if (std::getenv("ZELMO_SLOW_TESTS") == nullptr) GTEST_SKIP() << "slow: set ZELMO_SLOW_TESTS to run";
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "harp2");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 4);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 300);
    bc_test_final_check_misses = 0;
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    EXPECT_EQ(bc_test_final_check_misses.load(), 0);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    const miptest::mip_answer a = miptest::mip_check_answer_file(path, x);
    EXPECT_TRUE(a.ok) << a.fault;
    // The optimum -73899798 within the default relative gap.
    EXPECT_LE(std::fabs(a.objective + 73899798), 1e-4 * 73899798);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
