// A dual run from no basis whose arc boxes are far wider than their joint
// capacities allow solves on the boxes the rows imply, then on the true
// ones: the answer is the one of a run on the true boxes alone, every
// nonbasic column sits on one of its true bounds, and the point meets the
// rows and bounds; a stop at the iteration limit leaves the same kind of
// point. A real model whose boxes mostly narrow keeps its known optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lp_model_check.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "simplex/dual/dual.hpp"

namespace zelmo::test {
namespace {

// Two commodities on a ring of nodes with chords, each arc boxed to
// [0, 20] with a joint capacity of a few units: the capacities bound every
// arc far below its box. Supplies and demands come from a random flow that
// fits the capacities, so the model is feasible. With dual_infeasible one
// more column, unbounded above at a negative cost, shares the first arc's
// capacity: the run then starts in phase 1.
void copy_flow_model(ZLMENVptr env, ZLMLPptr lp, bool dual_infeasible = false) {
    const int nodes = 40, per = 3, arcs = nodes * per, kinds = 2;
    std::uint64_t state = 7;
    auto next = [&](int k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(k));
    };
    const int m = kinds * nodes + arcs, n = kinds * arcs;
    std::vector<double> rhs(m, 0.0), obj, lb(n, 0.0), ub(n, 20.0), val;
    std::vector<char> sense(m, 'E');
    std::vector<int> beg, cnt, ind;
    std::vector<double> joint(arcs, 0.0);
    for (int k = 0; k < kinds; ++k)
        for (int a = 0; a < arcs; ++a) {
            const int tail = a / per, head = (tail + 1 + (a % per) * 7) % nodes;
            const double flow = next(4) == 0 ? 1.0 + next(4) : 0.0;
            beg.push_back(static_cast<int>(ind.size()));
            cnt.push_back(3);
            for (const int r : {k * nodes + tail, k * nodes + head, kinds * nodes + a}) ind.push_back(r);
            for (const double v : {-1.0, 1.0, 1.0}) val.push_back(v);
            obj.push_back(1.0 + next(10) + k);
            rhs[k * nodes + tail] -= flow;
            rhs[k * nodes + head] += flow;
            joint[a] += flow;
        }
    for (int a = 0; a < arcs; ++a) {
        sense[kinds * nodes + a] = 'L';
        rhs[kinds * nodes + a] = joint[a] + next(3);
    }
    if (dual_infeasible) {
        beg.push_back(static_cast<int>(ind.size()));
        cnt.push_back(1);
        ind.push_back(kinds * nodes);
        val.push_back(1.0);
        obj.push_back(-1.0);
        lb.push_back(0.0);
        ub.push_back(ZLM_INFBOUND);
    }
    ASSERT_EQ(ZLMcopylp(env, lp, static_cast<int>(obj.size()), m, ZLM_MIN, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
}

// An optimum: rows and bounds within 1e-9, and every nonbasic column and
// row on the true bound its status names.
void expect_sound_point(ZLMENVptr env, ZLMLPptr lp) { lptest::expect_nonbasic_on_true_bounds(env, lp, 1e-9, true); }

class DualImpliedBoxes : public lptest::env_lp_test {
protected:
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    void SetUp() override {
        env_lp_test::SetUp();
        env = env_;
        lp = lp_;
        // The dual's own start, not a reduced problem's.
        ZLMsetintparam(env, ZLM_PARAM_PREIND, ZLM_OFF);
    }
};

TEST_F(DualImpliedBoxes, NarrowedRunEndsOnTheTrueBoxes) {
    copy_flow_model(env, lp);
    // The reference: the dual on the true boxes alone.
    ZLMLPptr plain = ZLMcreateprob(env, nullptr, "plain");
    copy_flow_model(env, plain);
    zlmenv* e = reinterpret_cast<zlmenv*>(env);
    zlmlp* p = reinterpret_cast<zlmlp*>(plain);
    ASSERT_EQ(chg_flush(e, p), 0);
    dspx_settings set;
    set.implied_boxes = 0;
    dspx_result reference{};
    ASSERT_EQ(dspx_optimize(e, p, &set, &reference), 0);
    ASSERT_EQ(reference.stat, kDspxOptimal);
    ZLMfreeprob(env, &plain);

    ASSERT_EQ(ZLMdualopt(env, lp), 0);
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, reference.objective, 1e-9 * std::fabs(reference.objective));
    expect_sound_point(env, lp);

    // Stopped within the narrowed solve, in phase 2 or in phase 1: the
    // values are those of the true boxes all the same.
    struct stop_case {
        const char* name;
        bool dual_infeasible;
        int itlim;
    };
    for (const stop_case& c : {stop_case{"phase 2", false, 5}, stop_case{"phase 1", true, 1}}) {
        SCOPED_TRACE(c.name);
        ZLMLPptr stopped = ZLMcreateprob(env, nullptr, "stopped");
        copy_flow_model(env, stopped, c.dual_infeasible);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_ITLIM, c.itlim), 0);
        ASSERT_EQ(ZLMdualopt(env, stopped), 0);
        EXPECT_EQ(ZLMgetstat(env, stopped), ZLM_STAT_ABORT_IT_LIM);
        lptest::expect_nonbasic_on_true_bounds(env, stopped, 0.0, true);
        ZLMfreeprob(env, &stopped);
    }
}

// A model of the shared set on which most boxes narrow.
TEST_F(DualImpliedBoxes, ModelsWithNarrowedBoxesKeepTheirOptima) {
    const auto optima = lptest::known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"vtpbase"}) {
        SCOPED_TRACE(name);
        ZLMLPptr model = ZLMcreateprob(env, nullptr, name);
        ASSERT_EQ(ZLMreadcopyprob(env, model, lptest::netlib(name).c_str(), nullptr), 0);
        ASSERT_EQ(ZLMdualopt(env, model), 0);
        ASSERT_EQ(ZLMgetstat(env, model), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env, model, &obj), 0);
        const double want = optima.at(name);
        EXPECT_NEAR(obj, want, 1e-9 * std::max(1.0, std::fabs(want)));
        expect_sound_point(env, model);
        ZLMfreeprob(env, &model);
    }
}

}  // namespace
}  // namespace zelmo::test
