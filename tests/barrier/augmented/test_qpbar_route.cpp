// Which road the barrier's method choice takes, and what the augmented road
// promises across thread counts and on infeasible models.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "barrier/augmented/augmented.hpp"
#include "barrier/barrier.hpp"
#include "common/lp_test_util.hpp"
#include "lpopt/lp_model_check.hpp"
#include "qp/qp_fixture.hpp"

namespace zelmo::qptest {
namespace {

constexpr int kParamAugmentedOff = 3027;
constexpr int kParamNonconvexOff = 1125;
constexpr double kInf = 1e20;

class QpbarRoute : public qp_test {
protected:
    void SetUp() override {
        qp_test::SetUp();
        ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 0);
    }
    // min x0 + x1 + Q terms s.t. x0 + 2 x1 >= 1, x >= 0.
    void load(const std::vector<std::vector<double>>& q) {
        const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
        const double val[] = {1, 2}, obj[] = {1, 1}, rhs[] = {1}, lb[] = {0, 0}, ub[] = {kInf, kInf};
        const char sense[] = {'G'};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
        if (!q.empty()) {
            ASSERT_EQ(copy_dense(q), 0);
        }
    }
    int choose() {
        std::vector<double> x(2), dj(2), slack(1), pi(1);
        double obj = 0;
        int pf = 0, df = 0;
        std::int64_t it = 0;
        return bar_choose_method(e(), p(), x.data(), slack.data(), dj.data(), pi.data(), &obj, &pf, &df, &it, nullptr,
                                 nullptr);
    }
};

TEST_F(QpbarRoute, MethodChoiceSendsTheAugmentedCasesThere) {
    struct route_case {
        const char* name;
        std::vector<std::vector<double>> q;
        int augmented_off;  // hidden 3027
        int target;         // ZLM_PARAM_OPTIMALITYTARGET, with 1125 at 0
        int expected;
    };
    const route_case cases[] = {
        {"LP on the normal equations", {}, 1, 0, ZLM_STAT_OPTIMAL},
        {"LP with 3027 at 0", {}, 0, 0, ZLM_STAT_FIRSTORDER},
        {"general Q", {{2, 1}, {1, 2}}, 1, 0, ZLM_STAT_FIRSTORDER},
        // Indefinite, but bounded below on the nonnegative orthant.
        {"nonconvex Q under target 2", {{1, 2}, {2, 1}}, 1, 2, ZLM_STAT_FIRSTORDER},
        {"unbounded nonconvex Q", {{-1, 0}, {0, 2}}, 1, 2, ZLM_STAT_ABORT_PRIM_OBJ_LIM},
    };
    for (const route_case& k : cases) {
        SCOPED_TRACE(k.name);
        load(k.q);
        ZLMsetintparam(env_, kParamAugmentedOff, k.augmented_off);
        ZLMsetintparam(env_, ZLM_PARAM_OPTIMALITYTARGET, k.target);
        ZLMsetintparam(env_, kParamNonconvexOff, 0);
        EXPECT_EQ(choose(), k.expected);
    }
}

// The ordering is minimum degree, the factor thread-independent and the
// rest serial: the run is the same at every thread count, ticks included,
// on an LP sent to this road and on a QP whose Q stays in general form.
TEST_F(QpbarRoute, SameRunAtEveryThreadCount) {
    constexpr int kParamQGeneral = 1126;
    struct model {
        const char* name;
        std::string path;
        bool quadratic;
    };
    const model models[] = {
        {"bandm", lptest::netlib("bandm"), false},
        {"CVXQP1_M", std::string(ZELMO_TEST_DATA) + "/maros-meszaros/CVXQP1_M.mps.gz", true},
    };
    struct run {
        int status = 0, iterations = 0;
        double objective = 0, ticks = 0;
        std::vector<double> x;
    };
    bool any = false;
    for (const model& mo : models) {
        if (FILE* f = std::fopen(mo.path.c_str(), "rb"); f != nullptr) {
            std::fclose(f);
        } else {
            continue;
        }
        any = true;
        SCOPED_TRACE(mo.name);
        auto solve = [&](int threads) {
            run r;
            ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads);
            ZLMsetintparam(env_, kParamAugmentedOff, mo.quadratic ? 1 : 0);
            ZLMsetintparam(env_, kParamQGeneral, mo.quadratic ? 0 : 1);
            ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, -1);
            EXPECT_EQ(ZLMreadcopyprob(env_, lp_, mo.path.c_str(), nullptr), 0);
            double t0 = 0, t1 = 0;
            ZLMgetdettime(env_, &t0);
            EXPECT_EQ(ZLMbaropt(env_, lp_), 0);
            ZLMgetdettime(env_, &t1);
            r.ticks = t1 - t0;
            r.status = ZLMgetstat(env_, lp_);
            r.iterations = ZLMgetbaritcnt(env_, lp_);
            ZLMgetobjval(env_, lp_, &r.objective);
            r.x.resize(ZLMgetnumcols(env_, lp_));
            ZLMgetx(env_, lp_, r.x.data(), 0, static_cast<int>(r.x.size()) - 1);
            return r;
        };
        const run base = solve(1);
        ASSERT_EQ(base.status, ZLM_STAT_FIRSTORDER);
        for (int threads : {1, 2, 8}) {
            SCOPED_TRACE(threads);
            const run a = solve(threads), b = solve(threads);
            EXPECT_EQ(a.status, base.status);
            EXPECT_EQ(a.iterations, base.iterations);
            EXPECT_EQ(std::memcmp(&a.objective, &base.objective, sizeof(double)), 0);
            EXPECT_EQ(a.x, base.x);
            EXPECT_EQ(a.ticks, b.ticks);
        }
    }
    if (!any) GTEST_SKIP() << "needs ../shared/data/netlib";
}

// The limits of the limit frame stop the run with their status.
TEST_F(QpbarRoute, TickLimitStops) {
    const std::string path = lptest::netlib("bandm");
    if (!lptest::known_optima("netlib").count("bandm")) GTEST_SKIP() << "needs ../shared/data/netlib";
    const struct {
        int param;
        double value;
        int status;
    } cases[] = {{ZLM_PARAM_DETTILIM, 1.0, ZLM_STAT_ABORT_DETTIME_LIM}, {ZLM_PARAM_TILIM, 0.0, ZLM_STAT_ABORT_TIME_LIM}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.param);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        ZLMsetintparam(env_, kParamAugmentedOff, 0);
        ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, -1);
        ZLMsetdblparam(env_, k.param, k.value);
        ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), k.status);
        ZLMsetdblparam(env_, k.param, 1e75);
    }
}

// An infeasible model ends without a claim of feasibility.
TEST_F(QpbarRoute, InfeasibleModelsClaimNoFeasibility) {
    bool any = false;
    for (const char* name : {"ex72a", "bgprtr"}) {
        const std::string path = std::string(ZELMO_TEST_DATA) + "/infeasible/" + name + ".mps.gz";
        if (ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr) != 0) continue;
        any = true;
        SCOPED_TRACE(name);
        ZLMsetintparam(env_, kParamAugmentedOff, 0);
        ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, -1);
        ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
        const int status = ZLMgetstat(env_, lp_);
        EXPECT_TRUE(status == ZLM_STAT_INFEASIBLE || status == ZLM_STAT_ABORT_DUAL_OBJ_LIM) << status;
        int method = 0, type = 0, pf = -1, df = -1;
        ASSERT_EQ(ZLMsolninfo(env_, lp_, &method, &type, &pf, &df), 0);
        EXPECT_EQ(pf, 0);
        // A barrier claim its multipliers do not prove on the model is
        // answered by the dual simplex (ex72a), whose basis is dual
        // feasible by its nature and whose claim must carry a certificate
        // that proves it; the barrier's own answer claims neither side.
        if (status == ZLM_STAT_INFEASIBLE && method == ZLM_ALG_DUAL) {
            lptest::expect_dual_farkas_proves(env_, lp_);
        } else {
            EXPECT_EQ(df, 0);
        }
    }
    if (!any) GTEST_SKIP() << "needs ../shared/data/infeasible";
}

}  // namespace
}  // namespace zelmo::qptest
