// The information queries of the LP callback while a continuous optimizer
// runs: each optimizer answers every code of its context from the run it
// is paused in (iterations, objective, infeasibilities, feasibility), the
// codes of other contexts are refused, and a query naming another problem
// finds no run to answer from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

enum class road { primal, dual, barrier, qp_primal, qp_dual, qp_barrier, qcp_barrier };

struct info_case {
    const char* name;
    const char* model;  // under the data directory; none: the disc below
    road optimizer;
    int context;
    int objective_code;  // the objective the context reports
    int feasible_code;   // the flag that turns 1 once the run is feasible
    double optimum;
    // The model turned into the maximisation of its negated objective with
    // a constant of 10: the answers follow the problem's sense and offset.
    bool maximise = false;
};

const info_case kCases[] = {
    {"primal", "netlib/sc105.mps.gz", road::primal, ZLM_CALLBACK_PRIMAL, ZLM_CALLBACK_INFO_PRIMAL_OBJ,
     ZLM_CALLBACK_INFO_PRIMAL_FEAS, -52.20206121},
    {"dual", "netlib/sc105.mps.gz", road::dual, ZLM_CALLBACK_DUAL, ZLM_CALLBACK_INFO_DUAL_OBJ,
     ZLM_CALLBACK_INFO_DUAL_FEAS, -52.20206121},
    {"barrier", "netlib/sc105.mps.gz", road::barrier, ZLM_CALLBACK_BARRIER, ZLM_CALLBACK_INFO_PRIMAL_OBJ,
     ZLM_CALLBACK_INFO_PRIMAL_FEAS, -52.20206121},
    {"primal_max", "netlib/sc105.mps.gz", road::primal, ZLM_CALLBACK_PRIMAL, ZLM_CALLBACK_INFO_PRIMAL_OBJ,
     ZLM_CALLBACK_INFO_PRIMAL_FEAS, 62.20206121, true},
    {"dual_max", "netlib/sc105.mps.gz", road::dual, ZLM_CALLBACK_DUAL, ZLM_CALLBACK_INFO_DUAL_OBJ,
     ZLM_CALLBACK_INFO_DUAL_FEAS, 62.20206121, true},
    {"barrier_max", "netlib/sc105.mps.gz", road::barrier, ZLM_CALLBACK_BARRIER, ZLM_CALLBACK_INFO_PRIMAL_OBJ,
     ZLM_CALLBACK_INFO_PRIMAL_FEAS, 62.20206121, true},
    {"qp_primal", "maros-meszaros/QAFIRO.mps.gz", road::qp_primal, ZLM_CALLBACK_QPSIMPLEX,
     ZLM_CALLBACK_INFO_PRIMAL_OBJ, ZLM_CALLBACK_INFO_PRIMAL_FEAS, -1.590781794},
    {"qp_dual", "maros-meszaros/QAFIRO.mps.gz", road::qp_dual, ZLM_CALLBACK_QPSIMPLEX, ZLM_CALLBACK_INFO_DUAL_OBJ,
     ZLM_CALLBACK_INFO_DUAL_FEAS, -1.590781794},
    {"qp_barrier", "maros-meszaros/QAFIRO.mps.gz", road::qp_barrier, ZLM_CALLBACK_QPBARRIER,
     ZLM_CALLBACK_INFO_PRIMAL_OBJ, ZLM_CALLBACK_INFO_PRIMAL_FEAS, -1.590781794},
    {"qcp_barrier", nullptr, road::qcp_barrier, ZLM_CALLBACK_BARRIER, ZLM_CALLBACK_INFO_PRIMAL_OBJ,
     ZLM_CALLBACK_INFO_PRIMAL_FEAS, -1.4142135624},
};

// min -x - y over the unit disc, whose optimum is -sqrt(2): the cone
// barrier's road.
void load_disc(ZLMENVptr env, ZLMLPptr lp) {
    const double obj[2] = {-1.0, -1.0}, lb[2] = {-10.0, -10.0}, ub[2] = {10.0, 10.0};
    ASSERT_EQ(ZLMnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr), 0);
    const int q[2] = {0, 1};
    const double qv[2] = {1.0, 1.0};
    ASSERT_EQ(ZLMaddqconstr(env, lp, 0, 2, 1.0, 'L', nullptr, nullptr, q, q, qv, nullptr), 0);
}

void PrintTo(const info_case& c, std::ostream* os) { *os << c.name; }

// The codes each context answers besides the shared time codes; the QP
// simplex refuses the infeasibility sums with its own code.
bool answered(int context, int which) {
    switch (context) {
        case ZLM_CALLBACK_PRIMAL: return which == 1 || which == 3 || which == 4 || which == 5 || which == 7 || which == 20;
        case ZLM_CALLBACK_DUAL: return which == 2 || which == 3 || which == 4 || which == 6 || which == 7 || which == 20;
        default: return (which >= 1 && which <= 7) || which == 20;
    }
}

struct observer {
    int context = 0;
    ZLMLPptr other = nullptr;  // a second problem of the same environment
    int calls = 0;
    int faults = 0;            // answers of the wrong kind, logged by the first few
    long long last_it = -1;
    double objective = 0.0;
    int feasible = -1;
    int objective_code = 0;
    int feasible_code = 0;
    double sums[2] = {0.0, 0.0};  // this call's primal and dual infeasibility sums
    std::vector<std::string> notes;
    void fault(const std::string& s) {
        if (faults++ < 5) notes.push_back(s);
    }
};

int observe(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    auto* o = static_cast<observer*>(handle);
    if (wherefrom != o->context) return 0;
    ++o->calls;
    for (int which = 1; which <= 30; ++which) {
        if (which == ZLM_CALLBACK_INFO_USER_PROBLEM || which == ZLM_CALLBACK_INFO_ENDTIME ||
            (which >= ZLM_CALLBACK_INFO_ENDDETTIME && which <= ZLM_CALLBACK_INFO_STARTDETTIME))
            continue;  // the shared codes, answered outside the optimizers
        union {
            double d;
            int i;
            long long l;
        } v{};
        const int st = ZLMgetcallbackinfo(env, cbdata, wherefrom, which, &v);
        const std::string at = "call " + std::to_string(o->calls) + " code " + std::to_string(which);
        if (!answered(wherefrom, which)) {
            if (st != ZLMERR_BAD_ARGUMENT) o->fault(at + ": unanswered code gave " + std::to_string(st));
            continue;
        }
        if (wherefrom == ZLM_CALLBACK_QPSIMPLEX && (which == 3 || which == 4)) {
            if (st != ZLMERR_NOT_FOR_QP) o->fault(at + ": gave " + std::to_string(st) + ", not 1018");
            continue;
        }
        // The feasibility flag of the side the QP method does not keep.
        if (wherefrom == ZLM_CALLBACK_QPSIMPLEX && (which == 5 || which == 6) && which != o->feasible_code) {
            if (st != ZLMERR_NOT_FOR_QP) o->fault(at + ": other side's flag gave " + std::to_string(st));
            continue;
        }
        if (st != 0) {
            o->fault(at + ": status " + std::to_string(st));
            continue;
        }
        switch (which) {
            case ZLM_CALLBACK_INFO_PRIMAL_INFMEAS:
            case ZLM_CALLBACK_INFO_DUAL_INFMEAS:
                if (!(v.d >= 0.0) || !std::isfinite(v.d)) o->fault(at + ": sum " + std::to_string(v.d));
                o->sums[which - ZLM_CALLBACK_INFO_PRIMAL_INFMEAS] = v.d;
                break;
            case ZLM_CALLBACK_INFO_PRIMAL_FEAS:
            case ZLM_CALLBACK_INFO_DUAL_FEAS:
                if (v.i != 0 && v.i != 1) o->fault(at + ": flag " + std::to_string(v.i));
                if (which == o->feasible_code) o->feasible = v.i;
                // A simplex run that counts itself feasible has that side's
                // infeasibilities within its tolerances, in the problem's
                // own units.
                if (v.i == 1 && (wherefrom == ZLM_CALLBACK_PRIMAL || wherefrom == ZLM_CALLBACK_DUAL) &&
                    o->sums[which - ZLM_CALLBACK_INFO_PRIMAL_FEAS] > 1e-5)
                    o->fault(at + ": feasible with infeasibility sum " +
                             std::to_string(o->sums[which - ZLM_CALLBACK_INFO_PRIMAL_FEAS]));
                break;
            case ZLM_CALLBACK_INFO_ITCOUNT: {
                long long wide = -1;
                (void)ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_ITCOUNT_LONG, &wide);
                if (wide != v.i) o->fault(at + ": 32-bit and 64-bit counts differ");
                if (wide < o->last_it) o->fault(at + ": count went back");
                o->last_it = wide;
                break;
            }
            default:
                if (which == o->objective_code) {
                    if (!std::isfinite(v.d)) o->fault(at + ": objective not finite");
                    o->objective = v.d;
                }
                break;
        }
    }
    // Another problem of the environment is not the one being solved.
    double d = 0.0;
    if (int st = ZLMgetcallbackinfo(env, o->other, wherefrom, ZLM_CALLBACK_INFO_ITCOUNT_LONG, &d);
        st != ZLMERR_CALLBACK)
        o->fault("other problem gave " + std::to_string(st));
    return 0;
}

class LpCallbackInfo : public ::testing::TestWithParam<info_case> {};

TEST_P(LpCallbackInfo, AnswersEveryCodeOfItsContext) {
    const info_case& c = GetParam();
    const std::string path = std::string(ZELMO_TEST_DATA) + "/" + (c.model != nullptr ? c.model : "");
    if (c.model != nullptr) {
        if (std::FILE* f = std::fopen(path.c_str(), "rb"); f != nullptr) std::fclose(f);
        else GTEST_SKIP() << "needs ../shared/data/" << std::string(c.model).substr(0, std::string(c.model).find('/'));
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    ZLMLPptr other = ZLMcreateprob(env, &status, "other");
    if (c.model != nullptr) {
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    } else {
        load_disc(env, lp);
    }
    if (c.maximise) {
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> obj(static_cast<std::size_t>(n));
        std::vector<int> ind(static_cast<std::size_t>(n));
        ASSERT_EQ(ZLMgetobj(env, lp, obj.data(), 0, n - 1), 0);
        for (int j = 0; j < n; ++j) {
            obj[static_cast<std::size_t>(j)] = -obj[static_cast<std::size_t>(j)];
            ind[static_cast<std::size_t>(j)] = j;
        }
        ASSERT_EQ(ZLMchgobj(env, lp, n, ind.data(), obj.data()), 0);
        ASSERT_EQ(ZLMchgobjsen(env, lp, ZLM_MAX), 0);
        ASSERT_EQ(ZLMchgobjoffset(env, lp, 10.0), 0);
    }

    // Outside a callback no run is there to answer.
    long long it = 0;
    EXPECT_EQ(ZLMgetcallbackinfo(env, lp, c.context, ZLM_CALLBACK_INFO_ITCOUNT_LONG, &it), ZLMERR_CALLBACK);

    observer o;
    o.context = c.context;
    o.other = other;
    o.objective_code = c.objective_code;
    o.feasible_code = c.feasible_code;
    ASSERT_EQ(ZLMsetlpcallbackfunc(env, observe, &o), 0);
    int rc = 0;
    switch (c.optimizer) {
        case road::primal: rc = ZLMprimopt(env, lp); break;
        case road::dual: rc = ZLMdualopt(env, lp); break;
        case road::barrier:
        case road::qp_barrier:
        case road::qcp_barrier: rc = ZLMbaropt(env, lp); break;
        case road::qp_primal:
        case road::qp_dual:
            ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_QPMETHOD, c.optimizer == road::qp_primal ? 1 : 2), 0);
            rc = ZLMqpopt(env, lp);
            break;
    }
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(ZLMsetlpcallbackfunc(env, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    double objval = 0.0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &objval), 0);
    EXPECT_NEAR(objval, c.optimum, 1e-6 * (1.0 + std::fabs(c.optimum)));
    for (const std::string& n : o.notes) ADD_FAILURE() << n;
    EXPECT_EQ(o.faults, 0);
    ASSERT_GT(o.calls, 2);
    // The count each call saw, against the iterations the solve reports.
    const bool barrier =
        c.optimizer == road::barrier || c.optimizer == road::qp_barrier || c.optimizer == road::qcp_barrier;
    const long long total = barrier ? ZLMgetbaritcnt(env, lp) : ZLMgetitcnt(env, lp);
    EXPECT_LE(o.last_it, total);
    EXPECT_GE(o.last_it, total - 2);
    if (c.optimizer == road::primal) {
        EXPECT_EQ(o.last_it, o.calls);
    }
    // The last call is at most a few steps from the end.
    EXPECT_EQ(o.feasible, 1);
    EXPECT_NEAR(o.objective, c.optimum, 1e-2 * (1.0 + std::fabs(c.optimum)));
    ZLMfreeprob(env, &other);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Optimizers, LpCallbackInfo, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<info_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zelmo::test
