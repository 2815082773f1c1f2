// The QP simplex answer read back in the QP's terms measures how far its
// reduced costs and row duals, recomputed from the reported point, are
// from the signs their places allow; the driver keeps no optimal claim
// that misses. Here the answer of an optimal solve is read against a model
// changed after it, so that each kind of miss shows with a known size.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "qp/simplex/qpspx_fixture.hpp"

namespace zelmo::qpspxtest {
namespace {

class qp_answer_signs_test : public qpspx_test {
protected:
    // min 1/2 x0^2 + 1/2 x1^2 + c0 x0 + c1 x1, 0 <= x <= 10, x0 + x1 <= b.
    void load(double c0, double c1, double b) {
        const double obj[] = {c0, c1}, rhs[] = {b}, lb[] = {0, 0}, ub[] = {10, 10}, val[] = {1, 1};
        const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
        const char sense[] = {'L'};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
        const double sep[] = {1.0, 1.0};
        ASSERT_EQ(ZLMcopyqpsep(env_, lp_, sep), 0);
    }
};

TEST_F(qp_answer_signs_test, MissesAreMeasuredAgainstTheirTerms) {
    struct miss_case {
        const char* what;
        double c0, c1, b;
        std::function<void(lp_data*)> change;
        double miss;
    };
    const miss_case cases[] = {
        // x* = (1, 0), d1 = 1 on its lower bound, the row slack.
        {"the optimum itself", -1.0, 1.0, 5.0, [](lp_data*) {}, 0.0},
        // d1 = -1 on its lower bound, against |c1| = 1: 1 / (1 + 1).
        {"a reduced cost of the wrong sign on a bound", -1.0, 1.0, 5.0, [](lp_data* d) { d->obj[1] = -1.0; }, 0.5},
        // x0 = 1 inside its bounds with d0 = -2 + 1: 1 / (1 + 2 + 1).
        {"a reduced cost off zero inside the bounds", -1.0, 1.0, 5.0, [](lp_data* d) { d->obj[0] = -2.0; }, 0.25},
        {"an optimum on its row", -3.0, 1.0, 2.0, [](lp_data*) {}, 0.0},
        // x* = (2, 0) on the row with pi = -1; the row moved off it keeps
        // w = 1 on a slack of 3: 1 / max(1, |pi|).
        {"a row dual on a slack row", -3.0, 1.0, 2.0, [](lp_data* d) { d->rhs[0] = 5.0; }, 1.0},
    };
    for (const miss_case& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "signs");
        load(c.c0, c.c1, c.b);
        ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, ZLM_ALG_PRIMAL);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
        ASSERT_EQ(ZLMqpopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        c.change(qp()->data);
        double miss = -1.0;
        ASSERT_EQ(qp_solution_to_qp(e(), qp(), &miss), 0);
        EXPECT_NEAR(miss, c.miss, 1e-9);
    }
}

}  // namespace
}  // namespace zelmo::qpspxtest
