// Tightening cuts in the whole search on MIPLIB 3 models: with the family
// switched on every tightening cut holds at the model's published optimal
// solution (the cut pools' validity probe, presolve off so that the search
// works on the model's own columns), the summary prints the count the API
// reports, and the models reach their optima with answers that pass an
// independent check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../known_solution.hpp"
#include "../mip_answer_check.hpp"
#include "../miplib_search.hpp"
#include "mip/cuts/cut_pool.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

struct tighten_model {
    const char* name;
    int setting;       // hidden parameter 2080
    double tolerance;  // of the validity probe, relative
    bool expected;     // tightening cuts are applied on this model
};

struct tighten_run {
    int rc = -1;
    int tightening = -1;
    std::int64_t violations = 0, checked = 0;
    std::string log;
    bool ok = false;
    std::string fault;
};

tighten_run solve(const tighten_model& tm, const miplib_model& km) {
    tighten_run out;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "tighten");
    const std::string path = miplib_dir() + tm.name + ".mps.gz";
    if (ZLMreadcopyprob(env, lp, path.c_str(), nullptr) != 0) return out;
    std::vector<double> opt;
    const bool have = read_known_solution(env, lp, miplib_dir() + "solutions/" + tm.name + ".sol", &opt, nullptr);
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
    ZLMgetchannels(env, &results, &warning, &error, &logc);
    ZLMaddfuncdest(env, results, &out.log, append_text);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 1);
    ZLMsetintparam(env, 2080, tm.setting);
    int active = have ? 1 : 0;
    cut_validity_probe probe{opt.data(), static_cast<int>(opt.size()), tm.tolerance,
                             [](void* u) { return *static_cast<int*>(u); }, &active, 0, 0};
    cpool_set_validity_probe(&probe);
    out.rc = ZLMmipopt(env, lp);
    cpool_set_validity_probe(nullptr);
    out.violations = probe.violations;
    out.checked = probe.checked;
    ZLMgetnumcuts(env, lp, ZLM_CUT_TIGHTEN, &out.tightening);
    std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
    if (ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1) == 0) {
        const mip_answer a = mip_check_answer(env, lp, x, km.optimum, km.digits);
        out.ok = a.ok;
        out.fault = a.fault;
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return out;
}

class TightenMiplib : public ::testing::TestWithParam<tighten_model> {};

TEST_P(TightenMiplib, CutsHoldAtKnownSolutionsCountsAgreeAndOptimaAreReached) {
    if (bc_search_available() == 0) GTEST_SKIP() << "node processing is not linked yet";
    const tighten_model tm = GetParam();
    const std::vector<miplib_model> known = miplib_models({tm.name});
    if (known.empty()) GTEST_SKIP() << "no test data";
    const tighten_run r = solve(tm, known[0]);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.violations, 0) << r.checked << " cuts checked";
    EXPECT_TRUE(r.ok) << r.fault;
    EXPECT_GE(r.tightening, 0);
    if (tm.expected) {
        EXPECT_GT(r.tightening, 0);
    }
    // The line is printed when cuts were applied or the family is asked for.
    if (r.tightening > 0 || tm.setting > 0) {
        EXPECT_NE(r.log.find("Tightening cuts applied:  " + std::to_string(r.tightening) + "\n"), std::string::npos)
            << r.log;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, TightenMiplib,
                         ::testing::Values(tighten_model{"p0033", 0, 1e-6, false}, tighten_model{"lseu", 2, 1e-6, false},
                                           tighten_model{"flugpl", 2, 1e-6, false}, tighten_model{"gt2", 2, 1e-6, true},
                                           tighten_model{"rgn", 2, 1e-6, false}, tighten_model{"egout", 2, 1e-6, false},
                                           tighten_model{"bell5", 2, 1e-6, false}, tighten_model{"misc03", 2, 1e-6, false},
                                           tighten_model{"mod008", 2, 1e-6, false}, tighten_model{"p0201", 2, 1e-6, false},
                                           tighten_model{"p0282", 2, 1e-6, false},
                                           tighten_model{"khb05250", 2, 1e-6, false},
                                           tighten_model{"misc06", 2, 1e-4, false}, tighten_model{"qnet1", 2, 1e-4, true},
                                           tighten_model{"dcmulti", 2, 1e-6, false}),
                         [](const ::testing::TestParamInfo<tighten_model>& info) {
                             return std::string(info.param.name) + "_" + std::to_string(info.param.setting);
                         });

}  // namespace
}  // namespace zelmo::miptest
