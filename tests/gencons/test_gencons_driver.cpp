// The linearisation driver's bound tightening, the integral step of an
// expression, special ordered sets handed to the store's adder, the
// protection of indicator columns in presolve, and indicator constraints in
// LP text.
#include <array>
#include <string>

#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo::miptest {
namespace {

class GcDriverTest : public MipTest {};

TEST_F(GcDriverTest, LinearisationTightensBoundsUnlessAskedNot) {
    // Rows x0 + x1 <= 5 with x in [1, 10] give x0, x1 <= 4 (within the
    // relaxation that keeps rounding from cutting feasible points).
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    for (const bool suppress : {false, true}) {
        int status = 0;
        zlmlp* copy = gc_presolve_copy(raw_env(), raw(), &status);
        ASSERT_NE(copy, raw());
        const std::uint64_t opt0 = suppress ? std::uint64_t{1} << 55 : 0;
        ASSERT_EQ(gc_linearise(raw_env(), copy, nullptr, 0, opt0, 0), 0);
        if (suppress) {
            EXPECT_EQ(copy->data->ub[0], 10);
        } else {
            EXPECT_NEAR(copy->data->ub[0], 4, 1e-8);
            EXPECT_GE(copy->data->ub[0], 4);
            EXPECT_NEAR(copy->data->ub[1], 4, 1e-8);
            EXPECT_EQ(copy->data->ub[2], 10);  // x2 + x3 >= 1 bounds nothing above
        }
        EXPECT_EQ(param_int(raw_env(), 1030), 1);  // restored
        lp_free(raw_env(), &copy);
    }
    // The caller's problem is never touched, and flags 1 or 2 skip it.
    EXPECT_EQ(raw()->data->ub[0], 10);
    int status = 0;
    zlmlp* copy = gc_presolve_copy(raw_env(), raw(), &status);
    ASSERT_EQ(gc_linearise(raw_env(), copy, nullptr, 1, 0, 0), 0);
    EXPECT_EQ(copy->data->ub[0], 10);
    lp_free(raw_env(), &copy);
}

TEST_F(GcDriverTest, IntegerBoundsAreRounded) {
    ASSERT_EQ(ZLMchgctype(env_, lp_, 1, std::array<int, 1>{0}.data(), "I"), 0);
    const double rhs = 7.5;
    const int beg = 0, ind[] = {0, 1};
    const double val[] = {2, 1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 2, &rhs, "L", &beg, ind, val, nullptr, nullptr), 0);
    std::int32_t* marks = nullptr;
    ASSERT_EQ(gc_tighten_bounds(raw_env(), raw(), &marks), 0);
    EXPECT_EQ(raw()->data->ub[0], 3);  // 2 x0 <= 7.5 - 1
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(marks[0], 0);
    mem_free(env_allocator(raw_env()), marks);
}

// x3 is held to 3.5 from below by 0.004 x3 on one row and from above by
// 1e-7 x3 on another (through a range column r): the rounding in the
// second row's sums, magnified by 1/1e-7, once left x3's derived upper
// bound under its lower one, and the MIP was called infeasible before the
// search started although x = (-1, -1, 3.5, 0), r = 3 satisfies it.
TEST_F(GcDriverTest, ColumnHeldFromBothSidesThroughATinyEntryKeepsConsistentBounds) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env_, &status, "pinned");
    ASSERT_EQ(status, 0);
    // x1, x2 integer, x3 continuous, x4 semi-continuous in {0} or [1, 3], r.
    const double obj[] = {5, -1, -1, -1, 0};
    const double lb[] = {-1, -3, -1, 1, 0}, ub[] = {2, -1, 5, 3, 3};
    ASSERT_EQ(ZLMnewcols(env_, lp, 5, obj, lb, ub, "IICSC", nullptr), 0);
    const double rhs[] = {0.01, -4.99999965, -17};
    const int beg[] = {0, 3, 6}, ind[] = {1, 2, 3, 0, 2, 4, 1, 2, 3};
    const double val[] = {0.004, 0.004, -0.003, 2, 1e-7, -1, 3, -4, 4};
    ASSERT_EQ(ZLMaddrows(env_, lp, 0, 3, 9, rhs, "EEE", beg, ind, val, nullptr, nullptr), 0);
    zlmlp* p = reinterpret_cast<zlmlp*>(lp);
    ASSERT_EQ(chg_flush(raw_env(), p), 0);
    zlmlp* copy = gc_presolve_copy(raw_env(), p, &status);
    ASSERT_NE(copy, nullptr);
    std::int32_t* marks = nullptr;
    ASSERT_EQ(gc_tighten_bounds(raw_env(), copy, &marks), 0);
    mem_free(env_allocator(raw_env()), marks);
    EXPECT_LE(copy->data->lb[2], 3.5);
    EXPECT_GE(copy->data->ub[2], 3.5);
    lp_free(raw_env(), &copy);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp), ZLMMIP_OPTIMAL) << warnings_;
    double best = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp, &best), 0);
    EXPECT_NEAR(best, -7.5, 1e-6);  // the one feasible point named above
    double x[5] = {};
    ASSERT_EQ(ZLMgetx(env_, lp, x, 0, 4), 0);
    EXPECT_NEAR(x[2], 3.5, 1e-6);
    EXPECT_NEAR(x[3], 0, 1e-9);
    ZLMfreeprob(env_, &lp);
}

TEST_F(GcDriverTest, IntegralStep) {
    std::int32_t idx[] = {0, 1, 2};
    double val[] = {4, -6, 1e-12};
    gc_lin_expr e{};
    e.head.indices = idx;
    e.values = val;
    e.head.count = 3;
    const char ints[] = {'I', 'B', 'C'};
    double step = -1;
    ASSERT_EQ(gc_lin_integral_step(raw_env(), &e, ints, &step), 0);
    EXPECT_EQ(step, 2);  // the tiny coefficient on a continuous column is ignored
    val[2] = 1;
    ASSERT_EQ(gc_lin_integral_step(raw_env(), &e, ints, &step), 0);
    EXPECT_EQ(step, 0);
    val[2] = 0;
    val[0] = 0.5;
    ASSERT_EQ(gc_lin_integral_step(raw_env(), &e, ints, &step), 0);
    EXPECT_EQ(step, 0);
}

TEST_F(GcDriverTest, KindFiveGoesToTheSets) {
    const std::int32_t ind[] = {0, 2};
    const double wt[] = {1, 2};
    const gc_sos_desc sos = {ind, wt, 2, '1'};
    ASSERT_EQ(gc_add(raw_env(), raw(), const_cast<gc_sos_desc*>(&sos), 5, "unused"), 0);
    EXPECT_EQ(ZLMEgetnumgconstrs(env_, lp_, 5), 1);
    EXPECT_EQ(raw()->data->gencons->total, 0);
    EXPECT_EQ(ZLMgetnumsos(env_, lp_), 1);
}

TEST_F(GcDriverTest, IndicatorColumnsAreProtected) {
    const int ind[] = {0};
    const double val[] = {1};
    ASSERT_EQ(ZLMaddindconstr(env_, lp_, 2, 0, 1, 1, 'L', ind, val, nullptr), 0);
    presolve_state ps{};
    ps.col_cap = 4;
    ASSERT_EQ(gc_protect_ind_columns(raw_env(), raw()->data->gencons, &ps), 0);
    ASSERT_NE(ps.col_aux, nullptr);
    EXPECT_EQ(ps.col_aux[2], 0x38000);
    EXPECT_EQ(ps.col_aux[0], 0);  // a row column, not an indicator
    EXPECT_EQ(gc_protect_ind_columns(raw_env(), nullptr, &ps), 0);
    mem_free(env_allocator(raw_env()), ps.col_aux);
}

TEST_F(GcDriverTest, IndicatorsInLpText) {
    std::string out;
    zlmenv* e = raw_env();
    zlmchannel* ch = e->channel[kChanResults];
    chan_add_func_dest(e, ch, &out, [](void* h, const char* t) { static_cast<std::string*>(h)->append(t); });
    ASSERT_EQ(gc_list_indicators(e, raw(), ch, 0, 10, nullptr), 0);  // no store yet
    EXPECT_EQ(out, "");
    const int ind[] = {0, 1};
    const double val[] = {1, -2.5};
    const int one = 0;
    ASSERT_EQ(ZLMEaddindconstr(env_, lp_, 2, 0, 2, 3, 'L', ind, val, 1, nullptr), 0);
    ASSERT_EQ(ZLMEaddindconstr(env_, lp_, 3, 1, 1, 1, 'G', &one, val, 3, "a_name_longer_than_thirty_bytes_x"), 0);
    ASSERT_EQ(gc_list_indicators(e, raw(), ch, 0, 10, nullptr), 0);
    EXPECT_NE(out.find(" i1: "), std::string::npos) << out;
    EXPECT_NE(out.find(" = 1 -> x1 - 2.5 x2 <= 3"), std::string::npos) << out;
    EXPECT_NE(out.find(" = 0 <-> x1 >= 1"), std::string::npos) << out;
    EXPECT_NE(out.find(" a_name_longer_than_thirty_bytes_x:"), std::string::npos) << out;
    out.clear();
    ASSERT_EQ(gc_list_indicators(e, raw(), ch, 0, 10, "zz*"), 0);
    EXPECT_EQ(out, "No indicator constraints match 'zz*'.\n");
    out.clear();
    // A store without indicators says so.
    const int beg = 0;
    ASSERT_EQ(ZLMEaddminexpr(env_, lp_, 3, 1, 1, &beg, 5, &one, val, nullptr), 0);
    ASSERT_EQ(ZLMdelindconstrs(env_, lp_, 0, 1), 0);
    ASSERT_EQ(gc_list_indicators(e, raw(), ch, 0, 10, nullptr), 0);
    EXPECT_EQ(out, "There are no indicator constraints.\n");
}

TEST_F(GcDriverTest, PiecewiseLinearSectionInLpText) {
    std::string out;
    zlmenv* e = raw_env();
    zlmchannel* ch = e->channel[kChanResults];
    chan_add_func_dest(e, ch, &out, [](void* h, const char* t) { static_cast<std::string*>(h)->append(t); });
    ASSERT_EQ(ZLMEaddabs(env_, lp_, 1, 0, nullptr), 0);
    const double bx[] = {0, 1, 1}, by[] = {0, 1, 2.5};
    ASSERT_EQ(ZLMaddpwl(env_, lp_, 2, 3, 1e20, 1e20, 3, bx, by, "f"), 0);
    ASSERT_EQ(gc_list_pwl(e, raw(), ch, 0, 10, nullptr), 0);
    EXPECT_EQ(out, "Pwl\n p1: x2 = x1 -1 (0, 0) 1\n f:  x3 = x4 1e+20 (0, 0) (1, 1) (1, 2.5) 1e+20\n") << out;
    out.clear();
    ASSERT_EQ(gc_list_pwl(e, raw(), ch, 0, 10, "g*"), 0);
    EXPECT_EQ(out, "No piecewise linear constraints match 'g*'.\n");
    out.clear();
    ASSERT_EQ(ZLMaddindconstr(env_, lp_, 2, 0, 1, 1, 'L', std::array<int, 1>{0}.data(), bx + 1, nullptr), 0);
    ASSERT_EQ(ZLMdelpwl(env_, lp_, 0, 1), 0);
    ASSERT_EQ(gc_list_pwl(e, raw(), ch, 0, 10, nullptr), 0);
    EXPECT_EQ(out, "There are no piecewise linear constraints.\n");
}

}  // namespace
}  // namespace zelmo::miptest
