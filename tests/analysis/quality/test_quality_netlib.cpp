// The quality getters on every netlib model, solved by the primal and the
// dual simplex and by the barrier with and without crossover: each maximum
// and its index against the same measure recomputed from the model and the
// solution read back through the public interface, the violations within
// the tolerances, and the same unscaled answers whether the problem's data
// are held scaled or not.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/quality/quality.hpp"
#include "analysis/quality/quality_reference.hpp"
#include "common/lp_test_util.hpp"
#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace {

enum class road { kPrimal, kDual, kBarrier, kBarrierCrossover };

const char* road_name(road r) {
    switch (r) {
        case road::kPrimal: return "primal";
        case road::kDual: return "dual";
        case road::kBarrier: return "barrier";
        default: return "crossover";
    }
}

struct solved {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    solved(const std::string& name, road r, bool unscaled = false, const char* set = "netlib") {
        int st = 0;
        env = ZLMopenZELMO(&st);
        if (unscaled) ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
        ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_BARDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        lp = ZLMcreateprob(env, &st, "q");
        if (ZLMreadcopyprob(env, lp, lptest::netlib(name.c_str(), set).c_str(), nullptr) != 0) return;
        switch (r) {
            case road::kPrimal: ZLMprimopt(env, lp); break;
            case road::kDual: ZLMdualopt(env, lp); break;
            case road::kBarrier: ZLMbaropt(env, lp); break;
            case road::kBarrierCrossover: ZLMhybbaropt(env, lp, ZLM_ALG_PRIMAL); break;
        }
    }
    ~solved() {
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    zelmo::zlmlp* p() const { return reinterpret_cast<zelmo::zlmlp*>(lp); }
};

// The stored data a measure could write: compared byte for byte.
std::vector<double> data_image(const zelmo::zlmlp* lp) {
    const zelmo::lp_data* d = lp->data;
    std::vector<double> v;
    const std::int32_t n = d->ncols_rng > d->ncols ? d->ncols_rng : d->ncols;
    for (std::int32_t j = 0; j < n; ++j) {
        v.push_back(d->obj[j]);
        v.push_back(d->lb[j]);
        v.push_back(d->ub[j]);
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) v.push_back(d->matval[k]);
    }
    for (std::int32_t i = 0; i < d->nrows; ++i) v.push_back(d->rhs[i]);
    return v;
}

constexpr int kAllCodes[] = {1,  2,  3,  4,  5,  6,  7,  8,  11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 23, 24,
                             25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 51};

class QualityNetlib : public ::testing::TestWithParam<std::string> {};

TEST_P(QualityNetlib, MeasuresMatchTheModel) {
    const std::string& name = GetParam();
    if (name == "absent") GTEST_SKIP() << "needs ../shared/data/netlib";
    for (road r : {road::kPrimal, road::kDual, road::kBarrier, road::kBarrierCrossover}) {
        SCOPED_TRACE(std::string(name) + " by " + road_name(r));
        solved s(name, r);
        int solstat = ZLMgetstat(s.env, s.lp);
        if (solstat != ZLM_STAT_OPTIMAL) {
            ADD_FAILURE() << "status " << solstat;
            continue;
        }
        const qualtest::reference ref(s.env, s.lp);
        const double eprhs = 1e-6, epopt = 1e-6;
        const double tol = 1e-9;
        const bool simplex = r == road::kPrimal || r == road::kDual;

        using qualtest::ask;
        const qualtest::ref_stat bounds = ref.bound_violation(), rows = ref.row_violation();
        const qualtest::answer a1 = ask(s.env, s.lp, ZLM_MAX_PRIMAL_INFEAS, true);
        qualtest::expect_combined(a1, bounds, rows, tol, "max primal infeasibility");
        const qualtest::answer a3 = ask(s.env, s.lp, ZLM_SUM_PRIMAL_INFEAS, false);
        EXPECT_NEAR(a3.value, bounds.sum + rows.sum, 1e-8);
        if (r != road::kBarrier) {
            EXPECT_LE(a1.value, eprhs);
            EXPECT_LE(a3.value, 1e3 * eprhs);
        } else {
            // The barrier's own tests hold relative to the data's scale.
            double big = 1.0;
            for (double v : ref.d.rhs) big = std::max(big, std::fabs(v));
            for (int j = 0; j < ref.d.n; ++j) {
                if (qualtest::finite_lb(ref.d.lb[j])) big = std::max(big, std::fabs(ref.d.lb[j]));
                if (qualtest::finite_ub(ref.d.ub[j])) big = std::max(big, std::fabs(ref.d.ub[j]));
            }
            EXPECT_LE(a1.value, 1e-5 * big);
        }

        qualtest::expect_stat(ask(s.env, s.lp, ZLM_MAX_X, true), ref.magnitudes(ref.x, false), 1e-9, "max x");
        qualtest::expect_stat(ask(s.env, s.lp, ZLM_MAX_SLACK, true), ref.magnitudes(ref.slack, true), 1e-9,
                              "max slack");
        qualtest::expect_stat(ask(s.env, s.lp, ZLM_MAX_PI, true), ref.magnitudes(ref.pi, true), 1e-9, "max pi");
        qualtest::expect_stat(ask(s.env, s.lp, ZLM_MAX_RED_COST, true), ref.magnitudes(ref.dj, false), 1e-9,
                              "max dj");
        const qualtest::answer res = ask(s.env, s.lp, ZLM_MAX_PRIMAL_RESIDUAL, true);
        ASSERT_EQ(res.status, 0);
        // The residual of the x and slacks the caller reads, on every road:
        // a dual simplex solution's working state, which the way out rounds,
        // only gives the scaled figure.
        EXPECT_NEAR(res.value, ref.primal_residual().max, 1e-9);
        if (simplex) {
            EXPECT_LE(res.value, eprhs);
        }

        const qualtest::answer a5 = ask(s.env, s.lp, ZLM_MAX_DUAL_INFEAS, true);
        if (r != road::kBarrier) {
            qualtest::expect_combined(a5, ref.dj_infeasibility(), ref.pi_infeasibility(), tol,
                                      "max dual infeasibility");
            EXPECT_LE(a5.value, epopt);
            const qualtest::answer a15 = ask(s.env, s.lp, ZLM_MAX_DUAL_RESIDUAL, true);
            ASSERT_EQ(a15.status, 0);
            EXPECT_NEAR(a15.value, ref.dual_residual().max, 1e-9);
            EXPECT_LE(a15.value, 1e-6);
        } else {
            ASSERT_EQ(a5.status, 0);
            const qualtest::answer a15 = ask(s.env, s.lp, ZLM_MAX_DUAL_RESIDUAL, true);
            ASSERT_EQ(a15.status, 0);
            EXPECT_NEAR(a15.value, ref.dual_residual().max, 1e-9);
            double gap = 0, primal = 0, dual = 0, objval = 0;
            ASSERT_EQ(ZLMgetdblquality(s.env, s.lp, &gap, ZLM_OBJ_GAP), 0);
            ASSERT_EQ(ZLMgetdblquality(s.env, s.lp, &primal, ZLM_PRIMAL_OBJ), 0);
            ASSERT_EQ(ZLMgetdblquality(s.env, s.lp, &dual, ZLM_DUAL_OBJ), 0);
            ASSERT_EQ(ZLMgetobjval(s.env, s.lp, &objval), 0);
            EXPECT_DOUBLE_EQ(gap, primal - dual);
            // c'x without the objective constant, from the model itself.
            long double cx = 0;
            for (int j = 0; j < ref.d.n; ++j) cx += static_cast<long double>(ref.obj[j]) * ref.x[j];
            EXPECT_NEAR(primal, static_cast<double>(cx), 1e-9 * (1 + std::fabs(objval)));
            // At a barrier optimum the gap closes relative to the objective.
            EXPECT_LE(std::fabs(gap), 1e-5 * (1 + std::fabs(objval)));
        }
        if (simplex) {
            // Both condition numbers answer from the same factor, or both
            // report that none is kept.
            double kappa = 0, exact = 0;
            const int st = ZLMgetdblquality(s.env, s.lp, &kappa, ZLM_KAPPA);
            EXPECT_EQ(ZLMgetdblquality(s.env, s.lp, &exact, ZLM_EXACT_KAPPA), st);
            if (st == 0) {
                EXPECT_GE(exact, 1.0);
                // The estimate never exceeds the exact value by more than
                // the estimator's rounding.
                EXPECT_LE(kappa, exact * (1 + 1e-6));
            } else {
                EXPECT_EQ(st, ZLMERR_NO_LU_FACTOR);
                EXPECT_EQ(kappa, -1.0);
                EXPECT_EQ(exact, -1.0);
            }
        }

        // Every measure repeats bit for bit and leaves the data untouched.
        const std::vector<double> before = data_image(s.p());
        std::vector<double> first, second;
        for (int pass = 0; pass < 2; ++pass)
            for (int code : kAllCodes) {
                double v = -7;
                const int st = ZLMgetdblquality(s.env, s.lp, &v, code);
                (pass == 0 ? first : second).push_back(st == 0 ? v : -1000.0 - st);
            }
        EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(double)), 0);
        EXPECT_EQ(data_image(s.p()), before);
    }
}

// One x measured on the model held scaled and on the same model held
// unscaled gives the same unscaled measures and indices; on the unscaled
// copy every scaled measure equals its unscaled counterpart.
TEST_P(QualityNetlib, ScaledAndUnscaledDataAgree) {
    if (GetParam() == "absent") GTEST_SKIP() << "needs ../shared/data/netlib";
    solved scaled(GetParam(), road::kDual);
    solved plain(GetParam(), road::kPrimal, true);
    ASSERT_EQ(ZLMgetstat(scaled.env, scaled.lp), ZLM_STAT_OPTIMAL);
    ASSERT_EQ(ZLMgetstat(plain.env, plain.lp), ZLM_STAT_OPTIMAL);
    ASSERT_FALSE(zelmo::lp_is_scaled(plain.p()));
    if (!zelmo::lp_is_scaled(scaled.p())) GTEST_SKIP() << "the solve left the data unscaled";
    const int n = ZLMgetnumcols(scaled.env, scaled.lp);
    std::vector<double> x(n);
    ASSERT_EQ(ZLMgetx(scaled.env, scaled.lp, x.data(), 0, n - 1), 0);
    struct pair_case {
        int plain, scaled;
        bool index;
    };
    const pair_case codes[] = {
        {ZLM_MAX_PRIMAL_INFEAS, ZLM_MAX_SCALED_PRIMAL_INFEAS, true}, {ZLM_SUM_PRIMAL_INFEAS, ZLM_SUM_SCALED_PRIMAL_INFEAS, false},
        {ZLM_MAX_X, ZLM_MAX_SCALED_X, true},                         {ZLM_SUM_X, ZLM_SUM_SCALED_X, false},
        {ZLM_MAX_SLACK, ZLM_MAX_SCALED_SLACK, true},                 {ZLM_SUM_SLACK, ZLM_SUM_SCALED_SLACK, false},
        {ZLM_MAX_PRIMAL_RESIDUAL, ZLM_MAX_SCALED_PRIMAL_RESIDUAL, false},
    };
    auto ask = [&](solved& s, int code, const double* at, double* v, int* k) {
        zelmo::zlmenv* e = reinterpret_cast<zelmo::zlmenv*>(s.env);
        ASSERT_EQ(zelmo::qual_get_dbl_quality(e, s.p(), v, code, at), 0) << code;
        if (k != nullptr) {
            ASSERT_EQ(zelmo::qual_get_int_quality(e, s.p(), k, code, at), 0) << code;
        }
    };
    for (const pair_case& c : codes) {
        SCOPED_TRACE(c.plain);
        double vs = 0, vp = 0, vps = 0;
        int ks = -5, kp = -5, kps = -5;
        ask(scaled, c.plain, x.data(), &vs, c.index ? &ks : nullptr);
        ask(plain, c.plain, x.data(), &vp, c.index ? &kp : nullptr);
        ask(plain, c.scaled, x.data(), &vps, c.index ? &kps : nullptr);
        EXPECT_NEAR(vs, vp, 1e-12 * (1 + std::fabs(vp)) + (c.plain == ZLM_MAX_PRIMAL_RESIDUAL ? 1e-9 : 0.0));
        EXPECT_EQ(vps, vp);
        if (c.index) {
            if (vp > 1e-12) {
                EXPECT_EQ(ks, kp);
            }
            EXPECT_EQ(kps, kp);
        }
    }
}

std::vector<std::string> netlib_models() {
    std::vector<std::string> names = lptest::model_names("netlib");
    if (names.empty()) names.push_back("absent");
    return names;
}

INSTANTIATE_TEST_SUITE_P(Models, QualityNetlib, ::testing::ValuesIn(netlib_models()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             std::string s = i.param;
                             for (char& ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

}  // namespace

namespace {

// greenbea, scaled and solved by the dual simplex, which keeps its working
// state: the unscaled primal residual reported is that of the x and slacks
// the caller reads (the working state's own, 2.4e-8 there, differs), and
// the scaled one still the working problem's.
TEST(QualityNetlibLarge, PrimalResidualIsThatOfTheReturnedSolution) {
    const std::string file = lptest::netlib("greenbea", "netlib-large");
    if (!std::ifstream(file).good()) GTEST_SKIP() << "needs ../shared/data/netlib-large";
    solved s("greenbea", road::kDual, false, "netlib-large");
    ASSERT_EQ(ZLMgetstat(s.env, s.lp), ZLM_STAT_OPTIMAL);
    const qualtest::reference ref(s.env, s.lp);
    const qualtest::answer res = qualtest::ask(s.env, s.lp, ZLM_MAX_PRIMAL_RESIDUAL, true);
    ASSERT_EQ(res.status, 0);
    EXPECT_NEAR(res.value, ref.primal_residual().max, 1e-12 * (1 + ref.primal_residual().max));
    EXPECT_LE(res.value, 1e-6);
}

}  // namespace
