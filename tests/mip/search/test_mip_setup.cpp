// The MIP set-up: its refusals in order with every parameter as before,
// bound infeasibility without a search, the settings it changes for the
// run put back, and no MIP status where no search ran.
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "mip/failing_allocator.hpp"
#include "mip/mip_fixture.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/random.hpp"

namespace zelmo::miptest {
namespace {

// Every parameter by identifier (hidden ones included) as the API reads it.
std::map<int, std::string> snapshot(ZLMENVptr env) {
    std::map<int, std::string> v;
    for (int id = 1000; id <= 5100; ++id) {
        int type = 0;
        if (ZLMgetparamtype(env, id, &type) != 0) continue;
        int i = 0;
        ZLMLONG l = 0;
        double d = 0;
        if (ZLMgetintparam(env, id, &i) == 0) v[id] = std::to_string(i);
        else if (ZLMgetlongparam(env, id, &l) == 0) v[id] = std::to_string(l);
        else if (ZLMgetdblparam(env, id, &d) == 0) v[id] = std::to_string(d);
    }
    return v;
}

class MipSetup : public MipTest {
public:
    using MipTest::env_;
    using MipTest::lp_;
    void make_integer() {
        const int idx[] = {0, 1, 2, 3};
        const char t[] = {'I', 'I', 'C', 'B'};
        ASSERT_EQ(ZLMchgbds(env_, lp_, 1, idx + 3, "U", std::array<double, 1>{1}.data()), 0);
        ASSERT_EQ(ZLMchgbds(env_, lp_, 1, idx + 3, "L", std::array<double, 1>{0}.data()), 0);
        ASSERT_EQ(ZLMchgctype(env_, lp_, 4, idx, t), 0);
    }
    void quadratic_objective(double q00) {
        const std::int32_t a[] = {0, 0, 1}, b[] = {0, 1, 0};
        const double v[] = {q00, 0.5, 0.5};
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        ASSERT_EQ(q_apply_pending(raw_env(), raw(), 3, a, b, v), 0);
    }
    void cone(double rhs) {
        const int r[] = {0, 1}, c[] = {0, 1};
        const double v[] = {1, -1};
        ASSERT_EQ(qcp_add_qconstr(raw_env(), raw(), 0, 2, 'L', nullptr, rhs, nullptr, r, c, v, "q"), 0);
    }
    int optimize_keeping_params() {
        const auto before = snapshot(env_);
        std::uint64_t random_before = 0;
        rand_get_state(raw_env(), &random_before);
        const int rc = ZLMmipopt(env_, lp_);
        EXPECT_EQ(snapshot(env_), before);
        std::uint64_t random_after = 0;
        rand_get_state(raw_env(), &random_after);
        EXPECT_EQ(random_after, random_before);
        return rc;
    }
};

struct refusal {
    const char* name;
    void (*prepare)(MipSetup* t);
    int status;
    const char* text;  // expected on the error or warning channel
};

// Each case's problem and settings on the fixture's problem made integer;
// the API returns the codes already printed as positive ones.
const refusal kRefusals[] = {
    {"dynamic search with control callbacks", nullptr, ZLMERR_MIPSEARCH_WITH_CALLBACKS, ""},
    {"first-order target",
     [](MipSetup* t) { ZLMsetintparam(t->env_, ZLM_PARAM_OPTIMALITYTARGET, 2); }, ZLMERR_NOT_FOR_MIP,
     "Warning: Value ZLM_OPTIMALITYTARGET_FIRSTORDER for ZLMPARAM_OptimalityTarget is only available for continuous "
     "QP.\n"},
    {"MIQP with the network node algorithm",
     [](MipSetup* t) {
         t->quadratic_objective(2);
         ZLMsetintparam(t->env_, ZLM_PARAM_SUBALG, 3);
     },
     ZLMERR_NOT_FOR_QP, "MIQP subproblems can not be solved using the hybrid network optimizer.\n"},
    {"MIQCP with crossover",
     [](MipSetup* t) {
         t->cone(0);
         ZLMsetintparam(t->env_, ZLM_PARAM_BARCROSSALG, 1);
     },
     ZLMERR_NOT_FOR_QCP, "Crossover not available for QCP solvers.\n"},
    {"MIQCP with a root algorithm",
     [](MipSetup* t) {
         t->cone(0);
         ZLMsetintparam(t->env_, ZLM_PARAM_STARTALG, 1);
     },
     ZLMERR_NOT_FOR_QCP, "MIQCP root and subproblem settings must be automatic.\n"},
    {"non-convex MIQP objective", [](MipSetup* t) {
         t->quadratic_objective(-2);
         ZLMsetintparam(t->env_, ZLM_PARAM_PREIND, 0);
     },
     ZLMERR_Q_NOT_POS_DEF, "objective"},
    {"integer beyond the integer range",
     [](MipSetup* t) {
         // The search's own check: presolve would prove the row infeasible
         // first.
         ZLMsetintparam(t->env_, ZLM_PARAM_PREIND, 0);
         const int j = 0;
         const double l = 3e9, u = 4e9;
         ZLMchgbds(t->env_, t->lp_, 1, &j, "U", &u);
         ZLMchgbds(t->env_, t->lp_, 1, &j, "L", &l);
     },
     ZLMERR_INT_TOO_BIG, "Magnitude of variable x1: 3e+09 exceeds integer limit 2100000000"},
};

TEST_F(MipSetup, RefusalsInOrderWithEveryParameterAsBefore) {
    for (const refusal& c : kRefusals) {
        if (c.prepare == nullptr) continue;  // control callbacks: below
        SCOPED_TRACE(c.name);
        ZLMfreeprob(env_, &lp_);
        lp_ = make_problem();
        make_integer();
        errors_.clear();
        warnings_.clear();
        c.prepare(this);
        const auto set = snapshot(env_);
        EXPECT_EQ(optimize_keeping_params(), c.status);
        EXPECT_NE((errors_ + warnings_).find(c.text), std::string::npos) << errors_ << warnings_;
        // No MIP status was earned and no state stays behind.
        EXPECT_EQ(ZLMgetstat(env_, lp_), 0);
        EXPECT_EQ(mip_has_solve_state(raw()), 0);
        ZLMsetdefaults(env_);
    }
    // With nothing refused the search runs to a proven optimum, and still
    // every parameter and the random state come back as they were.
    ZLMfreeprob(env_, &lp_);
    lp_ = make_problem();
    make_integer();
    EXPECT_EQ(optimize_keeping_params(), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
}

void no_branch() {}

TEST_F(MipSetup, ControlCallbacksAndTheSearchMode) {
    make_integer();
    ASSERT_EQ(ZLMsetbranchcallbackfunc(env_, reinterpret_cast<ZLMX_CALLBACK_BRANCH*>(&no_branch), nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPSEARCH, 2), 0);
    EXPECT_EQ(optimize_keeping_params(), ZLMERR_MIPSEARCH_WITH_CALLBACKS);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPSEARCH, 0), 0);
    EXPECT_EQ(optimize_keeping_params(), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    EXPECT_NE(warnings_.find("Warning: Control callbacks may disable some MIP features.\n"), std::string::npos);
    ASSERT_EQ(ZLMsetbranchcallbackfunc(env_, nullptr, nullptr), 0);
}

TEST_F(MipSetup, CanonicalConeAndNotAMip) {
    make_integer();
    // x0^2 - x1^2 <= -1 is convex on x1 >= 0 (so presolve set-up passes it)
    // but not in canonical form (right-hand side not 0).
    cone(-1);
    // The search's own check, before any presolve of quadratic constraints.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    chan_add_func_dest(raw_env(), raw_env()->channel[kChanResults], &errors_,
                       [](void* h, const char* s) { static_cast<std::string*>(h)->append(s); });
    // Presolve (even at PREIND 0) rewrites the constraint into a cone of
    // canonical form, so the search's own check passes, and the search
    // over linear relaxations with cone cuts solves it: the answer keeps
    // x1^2 >= x0^2 + 1.
    EXPECT_EQ(optimize_keeping_params(), 0);
    EXPECT_EQ(errors_.find("MIQCP constraint not in canonical form.\n"), std::string::npos);
    const int stat = ZLMgetstat(env_, lp_);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    double x[4] = {0, 0, 0, 0};
    ASSERT_EQ(ZLMgetx(env_, lp_, x, 0, 3), 0);
    EXPECT_GE(x[1] * x[1] - x[0] * x[0], 1.0 - 1e-6);

    ZLMfreeprob(env_, &lp_);
    lp_ = make_problem();
    EXPECT_EQ(optimize_keeping_params(), ZLMERR_NOT_MIP);
    EXPECT_EQ(bc_mip_setup(raw_env(), nullptr), ZLMERR_NO_PROBLEM);
}

TEST_F(MipSetup, BoundInfeasibilityWithoutASearch) {
    make_integer();
    const int j = 1;
    const double v = 2.5;
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, "B", &v), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPINT, 0), 0);
    EXPECT_EQ(optimize_keeping_params(), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_INFEASIBLE);
    EXPECT_NE(warnings_.find("Warning:  Bound infeasibility column 'x2'.\n"), std::string::npos);
    double epint = -1;
    ASSERT_EQ(ZLMgetdblparam(env_, ZLM_PARAM_EPINT, &epint), 0);
    EXPECT_EQ(epint, 0);
    // Unchanged since: the stored outcome comes back without a new check.
    warnings_.clear();
    EXPECT_EQ(ZLMmipopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_INFEASIBLE);
    EXPECT_EQ(warnings_, "");
    // A change drops the state: fixed at 2 the problem needs a search.
    const double w = 2;
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, "B", &w), 0);
    EXPECT_EQ(mip_has_solve_state(raw()), 0);
    EXPECT_EQ(ZLMmipopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    double x2 = -1;
    ASSERT_EQ(ZLMgetx(env_, lp_, &x2, 1, 1), 0);
    EXPECT_EQ(x2, 2);
}

TEST_F(MipSetup, BinaryBoundsComeBack) {
    make_integer();
    const int j = 3;
    const double l = -3, u = 7;
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, "L", &l), 0);
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, "U", &u), 0);
    // Searched within [-0.5, 1.5], the binary still takes 0 or 1: the
    // optimum holds x0 = x1 = x2 = 1 and x3 = 0 (cost 6).
    EXPECT_EQ(optimize_keeping_params(), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    double z = 0, x3 = -1;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
    ASSERT_EQ(ZLMgetx(env_, lp_, &x3, 3, 3), 0);
    EXPECT_NEAR(z, 6, 1e-9);
    EXPECT_EQ(x3, 0);
    double got_l = 0, got_u = 0;
    ASSERT_EQ(ZLMgetlb(env_, lp_, &got_l, 3, 3), 0);
    ASSERT_EQ(ZLMgetub(env_, lp_, &got_u, 3, 3), 0);
    EXPECT_EQ(got_l, -3);
    EXPECT_EQ(got_u, 7);
}

// A binary's type holds it to 0 or 1 whatever its bounds: bounds reaching
// past [0, 1] leave both values, with or without general constraints, and
// bounds that shut out one value leave the other. Every case: x3 binary,
// the cost pushing x3 to 1 (cost -4) unless its bounds forbid it;
// x0 = x1 = x2 = 1 at cost 6 besides. The indicator, on x3 = 1, holds
// x2 <= 2 and changes nothing at the optimum.
TEST_F(MipSetup, BinaryBoundsPastZeroAndOneLeaveBothValues) {
    struct bounds {
        double l, u, x3;
    };
    for (const bool indicator : {false, true}) {
        for (const bounds b : {bounds{0, 1e20, 1}, bounds{-1e20, 1e20, 1}, bounds{0, 5, 1}, bounds{-3, 0.5, 0},
                               bounds{0.5, 7, 1}}) {
            ZLMfreeprob(env_, &lp_);
            lp_ = make_problem();
            make_integer();
            const int j = 3;
            const double cost = -4;
            ASSERT_EQ(ZLMchgobj(env_, lp_, 1, &j, &cost), 0);
            ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, "L", &b.l), 0);
            ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, "U", &b.u), 0);
            if (indicator) {
                const int col = 2;
                const double one = 1;
                ASSERT_EQ(ZLMaddindconstr(env_, lp_, 3, 0, 1, 2.0, 'L', &col, &one, nullptr), 0);
            }
            const std::string what = "bounds [" + std::to_string(b.l) + ", " + std::to_string(b.u) + "]" +
                                     (indicator ? " with an indicator" : "");
            EXPECT_EQ(ZLMmipopt(env_, lp_), 0) << what;
            EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL) << what;
            double z = 0, x[4] = {0, 0, 0, 0};
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0) << what;
            ASSERT_EQ(ZLMgetx(env_, lp_, x, 0, 3), 0) << what;
            EXPECT_NEAR(z, 6 - 4 * b.x3, 1e-9) << what;
            EXPECT_NEAR(x[3], b.x3, 1e-9) << what;
        }
    }
}

// The search's copies of the bound arrays (made for a binary whose bounds
// reach past [0, 1]) hold the range columns too: presolve reads a ranged
// row's column through them. min -x0 - x1 - x2 with x0 binary in [0, 5],
// x1 integer in [0, 3], x2 in [0, 2] and 1 <= x0 + x1 + x2 <= 3.5: the
// optimum is -3.5.
TEST_F(MipSetup, BinaryBoundsPastZeroAndOneBesideARangedRow) {
    ZLMfreeprob(env_, &lp_);
    int st = 0;
    lp_ = ZLMcreateprob(env_, &st, "ranged");
    ASSERT_EQ(st, 0);
    const double obj[] = {-1, -1, -1}, lb[] = {0, 0, 0}, ub[] = {5, 3, 2}, rhs[] = {1}, rng[] = {2.5};
    const double val[] = {1, 1, 1};
    const int beg[] = {0, 1, 2}, cnt[] = {1, 1, 1}, ind[] = {0, 0, 0};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 3, 1, ZLM_MIN, obj, rhs, "R", beg, cnt, ind, val, lb, ub, rng), 0);
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "BIC"), 0);
    EXPECT_EQ(ZLMmipopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    double z = 0, x[3] = {};
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
    ASSERT_EQ(ZLMgetx(env_, lp_, x, 0, 2), 0);
    EXPECT_NEAR(z, -3.5, 1e-9);
    EXPECT_NEAR(x[0] + x[1] + x[2], 3.5, 1e-9);
    EXPECT_NEAR(x[0], std::round(x[0]), 1e-9);
    EXPECT_LE(x[0], 1 + 1e-9);
    double got_u = 0;
    ASSERT_EQ(ZLMgetub(env_, lp_, &got_u, 0, 0), 0);
    EXPECT_EQ(got_u, 5);
}

// Memory running out at any allocation of a run: the call fails with 1001
// or succeeds with the proven optimum, never crashes, and every parameter
// and the random state come back as they were on every path.
TEST_F(MipSetup, AllocationFailuresPutEverySettingBack) {
    zlmenv* e = raw_env();
    mem_allocator* saved = e->allocator;
    int failures = 0;
    int first_success = -1;
    for (int k = 0; k < 20000 && first_success < 0; k += k < 300 ? 1 : 1 + k / 40) {
        SCOPED_TRACE(k);
        ZLMfreeprob(env_, &lp_);
        lp_ = make_problem();
        make_integer();
        ASSERT_EQ(chg_flush(e, raw()), 0);
        failing_allocator fail(saved, k);
        e->allocator = &fail.ops;
        const int rc = optimize_keeping_params();
        e->allocator = saved;
        if (rc == 0) {
            EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
            first_success = k;
        } else {
            EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
            ++failures;
        }
    }
    EXPECT_GT(failures, 10);
    EXPECT_GT(first_success, 0);
}

// A real search: at MIP display 0 nothing is printed on the results or log
// channels; at display 2 the run ends with the timing report; both reach
// the known optimum with every parameter as before.
void collect(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

TEST_F(MipSetup, QuietAtDisplayZeroAndTheTimingReportAbove) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/p0033.mps.gz";
    std::ifstream probe(path);
    if (!probe) GTEST_SKIP() << "needs ../shared/data/miplib3";
    zlmenv* e = raw_env();
    std::string printed;
    chan_add_func_dest(e, e->channel[kChanResults], &printed, &collect);
    chan_add_func_dest(e, e->channel[kChanLog], &printed, &collect);
    for (int display : {0, 2}) {
        SCOPED_TRACE(display);
        ZLMfreeprob(env_, &lp_);
        lp_ = make_problem();
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, display), 0);
        printed.clear();
        EXPECT_EQ(optimize_keeping_params(), 0);
        const int stat = ZLMgetstat(env_, lp_);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double objective = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &objective), 0);
        EXPECT_NEAR(objective, 3089, 1e-6);
        if (display == 0) {
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_NE(printed.find("Total (root+branch&cut) = "), std::string::npos) << printed;
        }
    }
}


// A column of range 4e-6 under entries of 3e6 and 4e6 lets a relaxation's
// point gain units of objective through the bound's tolerance: the search
// proved 17.90625 on such a point, which breaks the indicator row of x9,
// and the repair with the discrete values fixed ended at 19.3125, so the
// run ended feasible (127). The optimum, 19.15625, has other discrete
// values; the run searched again at the tight tolerance reaches it, and
// the caller's tolerance is as it was.
TEST(MipSetupTolerance, AClaimLostThroughTheToleranceIsSearchedAgainToTheOptimum) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "tolerance");
    ASSERT_EQ(status, 0);
    // x1..x7, r, x8, x9.
    const double obj[] = {-1, 0, 2, 1, -1, -2e6, 5, 0, 0, 0};
    const double lb[] = {-1, -2, 0, -1, 0, 0, -100, 0, 0, 0};
    const double ub[] = {2, 1, 1, 5, 4, 4e-6, 100, 3, 1, 1};
    const char ctype[] = {'I', 'I', 'B', 'C', 'C', 'C', 'C', 'C', 'B', 'B'};
    ASSERT_EQ(ZLMnewcols(env, lp, 10, obj, lb, ub, ctype, nullptr), 0);
    const std::vector<std::vector<std::pair<int, double>>> rows = {
        {{0, 2}, {1, 4}, {2, 2}, {5, 3e6}, {6, -3}, {7, -1}},
        {{2, 3}, {5, -4e6}, {6, -4}},
        {{6, 1}},
        {{2, 3}, {4, 4}, {6, -1}},
        {{8, 1}, {9, 1}}};
    const double rhs[] = {-17, -39, 1, 0, 1};
    const char sense[] = {'E', 'L', 'G', 'L', 'G'};
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (const auto& r : rows) {
        beg.push_back(static_cast<int>(ind.size()));
        for (const auto& [j, a] : r) ind.push_back(j), val.push_back(a);
    }
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 5, static_cast<int>(ind.size()), rhs, sense, beg.data(), ind.data(), val.data(),
                         nullptr, nullptr),
              0);
    const int i1[] = {2, 4, 6};
    const double v1[] = {3, 4, -1};
    ASSERT_EQ(ZLMaddindconstr(env, lp, 8, 0, 3, 0, 'G', i1, v1, nullptr), 0);
    const int i2[] = {6};
    const double v2[] = {1};
    ASSERT_EQ(ZLMaddindconstr(env, lp, 9, 0, 1, 1, 'L', i2, v2, nullptr), 0);
    ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9), 0);
    ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
    double objective = 0;
    std::vector<double> x(10, NAN);
    ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 9), 0);
    EXPECT_NEAR(objective, 19.15625, 1e-4);
    // The point on the model as given, at the feasibility tolerance.
    constexpr double kTol = 1e-6;
    double value = 0;
    for (int j = 0; j < 10; ++j) {
        value += obj[j] * x[j];
        EXPECT_GE(x[j], lb[j] - kTol) << j;
        EXPECT_LE(x[j], ub[j] + kTol) << j;
        if (ctype[j] != 'C') {
            EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << j;
        }
    }
    EXPECT_NEAR(value, objective, 1e-6 * std::max(1.0, std::fabs(objective)));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        double act = 0, mass = 0;
        for (const auto& [j, a] : rows[i]) act += a * x[j], mass += std::fabs(a * x[j]);
        const double room = kTol * (1 + std::fabs(rhs[i])) + 1e-12 * mass;
        const double over = sense[i] == 'L' ? act - rhs[i] : sense[i] == 'G' ? rhs[i] - act : std::fabs(act - rhs[i]);
        EXPECT_LE(over, room) << i;
    }
    // The indicators in force hold too.
    EXPECT_TRUE(std::round(x[8]) != 1 || 3 * x[2] + 4 * x[4] - x[6] >= -2 * kTol);
    EXPECT_TRUE(std::round(x[9]) != 1 || x[6] <= 1 + 2 * kTol);
    double eprhs = 0;
    ASSERT_EQ(ZLMgetdblparam(env, ZLM_PARAM_EPRHS, &eprhs), 0);
    EXPECT_EQ(eprhs, 1e-6);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

// Integers at -2.9999952 and 0.9999972, within the integrality tolerance,
// let the relaxations gain 1e-6 over the optimum -16 through an entry of
// 1e-7 and an indicator's equation: the search proved -16.000001 on such
// a point, the repair of it reached -16, and the claim went. Searched again
// at the tight feasibility tolerance alone, the same integers passed as
// integral and the second search ended the same way (127); at a tight
// integrality tolerance as well it branches them to their values and
// closes on -16. Both tolerances are the caller's again afterwards.
TEST(MipSetupTolerance, AClaimLostThroughTheIntegralityToleranceIsSearchedAgainToTheOptimum) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "integrality");
    ASSERT_EQ(status, 0);
    // x1..x7 and r, the slack of a ranged row.
    const double obj[] = {5, -2, -4, 2, -1, 4, -5, 0};
    const double lb[] = {-1, -3, 0, -2, 0, 0, 3, 0};
    const double ub[] = {2, -1, 3, 2, 1, 1, 8, 2};
    const char ctype[] = {'I', 'I', 'I', 'C', 'B', 'B', 'S', 'C'};
    ASSERT_EQ(ZLMnewcols(env, lp, 8, obj, lb, ub, ctype, nullptr), 0);
    const std::vector<std::vector<std::pair<int, double>>> rows = {
        {{0, 2}, {2, -4}, {4, 2}, {5, 4}},
        {{1, -2}, {2, -1}, {3, 1e-7}, {4, -3}, {6, -2}, {7, -1}},
        {{1, -2}, {2, 3}, {3, 1e-7}, {5, 3}}};
    const double rhs[] = {9, -1.0000002, 1.9999998};
    const char sense[] = {'L', 'E', 'G'};
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (const auto& r : rows) {
        beg.push_back(static_cast<int>(ind.size()));
        for (const auto& [j, a] : r) ind.push_back(j), val.push_back(a);
    }
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 3, static_cast<int>(ind.size()), rhs, sense, beg.data(), ind.data(), val.data(),
                         nullptr, nullptr),
              0);
    const int i1[] = {0, 1, 3};
    const double v1[] = {4, 1, 4};
    ASSERT_EQ(ZLMaddindconstr(env, lp, 4, 1, 3, -5, 'E', i1, v1, nullptr), 0);
    const int i2[] = {0, 1, 3, 4};
    const double v2[] = {-4, 4, -4, -2};
    ASSERT_EQ(ZLMaddindconstr(env, lp, 5, 1, 4, -2, 'E', i2, v2, nullptr), 0);
    ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9), 0);
    ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
    double objective = 0;
    std::vector<double> x(8, NAN);
    ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 7), 0);
    EXPECT_NEAR(objective, -16, 1e-6);
    constexpr double kTol = 1e-6;
    double value = 0;
    for (int j = 0; j < 8; ++j) {
        value += obj[j] * x[j];
        const bool off = ctype[j] == 'S' && x[j] == 0.0;
        if (!off) {
            EXPECT_GE(x[j], lb[j] - kTol) << j;
        }
        EXPECT_LE(x[j], ub[j] + kTol) << j;
        if (ctype[j] == 'I' || ctype[j] == 'B') {
            EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << j;
        }
    }
    EXPECT_NEAR(value, objective, 1e-6 * std::max(1.0, std::fabs(objective)));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        double act = 0;
        for (const auto& [j, a] : rows[i]) act += a * x[j];
        const double room = kTol * (1 + std::fabs(rhs[i]));
        const double over = sense[i] == 'L' ? act - rhs[i] : sense[i] == 'G' ? rhs[i] - act : std::fabs(act - rhs[i]);
        EXPECT_LE(over, room) << i;
    }
    // The indicators in force (each at its column's value 0) hold too.
    if (std::round(x[4]) == 0) {
        EXPECT_NEAR(4 * x[0] + x[1] + 4 * x[3], -5, 6 * kTol);
    }
    if (std::round(x[5]) == 0) {
        EXPECT_NEAR(-4 * x[0] + 4 * x[1] - 4 * x[3] - 2 * x[4], -2, 3 * kTol);
    }
    double eprhs = 0, epint = 0;
    ASSERT_EQ(ZLMgetdblparam(env, ZLM_PARAM_EPRHS, &eprhs), 0);
    ASSERT_EQ(ZLMgetdblparam(env, ZLM_PARAM_EPINT, &epint), 0);
    EXPECT_EQ(eprhs, 1e-6);
    EXPECT_EQ(epint, 1e-5);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::miptest
