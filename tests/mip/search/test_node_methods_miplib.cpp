// Models whose nodes separate cuts and run the rounding heuristics, closed
// with every node-relaxation method: the trial of new cuts, the node with
// its kept cuts and the fixing rounds are re-solved with the node method
// and the node put back after a trial with the primal simplex when the node
// method is a simplex, with the automatic choice otherwise, and whichever
// road they take the answer is the known optimum and passes an independent
// check against the model.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"

namespace zelmo::miptest {
namespace {

struct method_case {
    int subalg;
    const char* what;
};

TEST(NodeMethodsMiplib, EveryNodeMethodClosesToTheOptimum) {
    // rgn cuts at many nodes; lseu and p0033 run the fixing rounds and their
    // node cut loops on binaries alone.
    const std::vector<miplib_model> models = miplib_models({"rgn", "lseu", "p0033"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const method_case cases[] = {
        {0, "automatic (the dual simplex)"}, {1, "primal simplex"}, {2, "dual simplex"}, {4, "barrier"}};
    for (const miplib_model& m : models) {
        for (const method_case& c : cases) {
            SCOPED_TRACE(m.name + ", node method " + c.what);
            const std::string path = miplib_dir() + m.name + ".mps.gz";
            const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
                ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                ZLMsetintparam(env, ZLM_PARAM_SUBALG, c.subalg);
            });
            ASSERT_EQ(r.rc, 0);
            EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
            EXPECT_NEAR(r.objective, m.optimum,
                        1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
            const mip_answer a = mip_check_answer_file(path, r.x, m.optimum, m.digits);
            EXPECT_TRUE(a.ok) << a.fault;
        }
    }
}

}  // namespace
}  // namespace zelmo::miptest
