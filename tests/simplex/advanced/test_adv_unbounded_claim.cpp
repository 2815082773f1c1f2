// A simplex road's unbounded answer stands only on a ray its query showed
// on the caller's model. The query can also stop without an answer (no
// solution record, an install that failed, a limit, no memory): that shows
// nothing, and a claim kept then is a wrong answer wherever the model is
// bounded. Each road that confirms its claim is driven here to a query
// that fails with each code, on a model whose ray is plain; the answer
// must then be the weaker best point, and a memory failure the call's
// error with no claim left behind.
#include <gtest/gtest.h>

#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// min -x1 - x2 + x3/2 with x1 - x2 <= 1, x1 + x3 >= 0, x >= 0, x3 <= 4:
// x1 and x2 grow without end along (1, 1, 0).
struct ray_model {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    ray_model() {
        int status = 0;
        env = ZLMopenZELMO(&status);
        if (env == nullptr) return;
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        lp = ZLMcreateprob(env, &status, "ray");
        const double obj[3] = {-1.0, -1.0, 0.5};
        const double lb[3] = {0.0, 0.0, 0.0}, ub[3] = {ZLM_INFBOUND, ZLM_INFBOUND, 4.0};
        const double rhs[2] = {1.0, 0.0};
        const char sense[2] = {'L', 'G'};
        const int beg[3] = {0, 2, 3}, cnt[3] = {2, 1, 1}, ind[4] = {0, 1, 0, 1};
        const double val[4] = {1.0, 1.0, -1.0, 1.0};
        ZLMcopylp(env, lp, 3, 2, ZLM_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr);
    }
    ~ray_model() {
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
};

enum class road { sifting, primal, dual, network, concurrent };

int run(const ray_model& m, road r) {
    switch (r) {
        case road::sifting: return ZLMsiftopt(m.env, m.lp);
        case road::primal: return ZLMprimopt(m.env, m.lp);
        case road::dual: return ZLMdualopt(m.env, m.lp);
        case road::network: return ZLMhybnetopt(m.env, m.lp, ZLM_ALG_PRIMAL);
        case road::concurrent:
            ZLMsetintparam(m.env, ZLM_PARAM_LPMETHOD, ZLM_ALG_CONCURRENT);
            return ZLMlpopt(m.env, m.lp);
    }
    return -1;
}

const char* name(road r) {
    switch (r) {
        case road::sifting: return "sifting";
        case road::primal: return "primal";
        case road::dual: return "dual";
        case road::network: return "network";
        case road::concurrent: return "concurrent";
    }
    return "?";
}

TEST(AdvUnboundedClaim, AFailedRayQueryLeavesNoUnboundedAnswer) {
    const road roads[] = {road::sifting, road::primal, road::dual, road::network, road::concurrent};
    const int codes[] = {ZLMERR_NO_SOLN, ZLMERR_NO_MEMORY, ZLMERR_NOT_UNBOUNDED};
    for (const road r : roads) {
        SCOPED_TRACE(name(r));
        {
            // The claim with its ray shown stands on every road.
            ray_model m;
            ASSERT_NE(m.lp, nullptr);
            ASSERT_EQ(run(m, r), 0);
            EXPECT_EQ(ZLMgetstat(m.env, m.lp), ZLM_STAT_UNBOUNDED);
        }
        for (const int code : codes) {
            SCOPED_TRACE(code);
            ray_model m;
            ASSERT_NE(m.lp, nullptr);
            spx_test_ray_query_error = code;
            spx_test_ray_query_replaced = 0;
            const int rc = run(m, r);
            const int replaced = spx_test_ray_query_replaced;
            spx_test_ray_query_error = 0;
            EXPECT_GT(replaced, 0);
            // Without the mend: 1217 left status 2 standing.
            EXPECT_NE(ZLMgetstat(m.env, m.lp), ZLM_STAT_UNBOUNDED);
            if (code == ZLMERR_NO_MEMORY) {
                EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
            } else {
                EXPECT_EQ(rc, 0);
            }
        }
    }
}

}  // namespace
}  // namespace zelmo::test
