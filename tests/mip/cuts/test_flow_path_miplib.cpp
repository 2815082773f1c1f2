// Flow path cuts in the whole search on MIPLIB 3 models: the models with
// flow structure get cuts, every cut a search files holds at the model's
// published optimal solution (checked by
// the cut pools' validity probe, presolve off so that the search works on
// the model's own columns), the count the log prints is the count the API
// reports, and the models that close reach their optima with answers that
// pass an independent check.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../known_solution.hpp"
#include "../mip_answer_check.hpp"
#include "../miplib_search.hpp"
#include "mip/cuts/cut_pool.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

struct flow_model {
    const char* name;
    long node_limit;  // 0: solve to optimality
    double tol;       // validity tolerance of the cuts at the known solution
    bool flow_structure;  // balance rows with switched arcs: cuts must be found
};

TEST(FlowPathMiplib, CutsHoldAtKnownSolutionsAndCountsAgree) {
    if (bc_search_available() == 0) GTEST_SKIP() << "node processing is not linked yet";
    const flow_model models[] = {
        {"fixnet6", 300, 1e-6, true}, {"khb05250", 0, 1e-6, true}, {"misc06", 200, 1e-4, false},
        {"qnet1", 100, 1e-4, false},  {"p0033", 0, 1e-6, false},    {"lseu", 0, 1e-6, false},
        {"rgn", 0, 1e-6, false},
    };
    std::vector<std::string> names;
    for (const flow_model& m : models) names.push_back(m.name);
    const std::vector<miplib_model> known = miplib_models(names);
    if (known.empty()) GTEST_SKIP() << "no test data";
    for (const flow_model& fm : models) {
        SCOPED_TRACE(fm.name);
        const std::string path = miplib_dir() + fm.name + ".mps.gz";
        const miplib_model* km = nullptr;
        for (const miplib_model& k : known)
            if (k.name == fm.name) km = &k;
        if (km == nullptr) continue;
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "flow");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        std::vector<double> opt;
        const bool have_solution =
            read_known_solution(env, lp, miplib_dir() + "solutions/" + fm.name + ".sol", &opt, nullptr);
        std::string log;
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
        ZLMgetchannels(env, &results, &warning, &error, &logc);
        ZLMaddfuncdest(env, results, &log, append_text);
        ZLMsetintparam(env, ZLM_PARAM_FLOWPATHS, 2);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 1);
        if (fm.node_limit > 0) ZLMsetlongparam(env, ZLM_PARAM_NODELIM, fm.node_limit);
        int active = have_solution ? 1 : 0;
        cut_validity_probe probe{opt.data(), static_cast<int>(opt.size()), fm.tol,
                                 [](void* u) { return *static_cast<int*>(u); }, &active, 0, 0};
        cpool_set_validity_probe(&probe);
        const int rc = ZLMmipopt(env, lp);
        cpool_set_validity_probe(nullptr);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(probe.violations, 0) << probe.checked << " cuts checked";
        if (fm.flow_structure && have_solution) EXPECT_GT(probe.checked, 0) << "no flow path cut was filed";

        int count = -1;
        ASSERT_EQ(ZLMgetnumcuts(env, lp, ZLM_CUT_FLOWPATH, &count), 0);
        // The family is on, so its line is printed even for no cuts.
        EXPECT_NE(log.find("Flow path cuts applied:  " + std::to_string(count) + "\n"), std::string::npos) << log;

        if (fm.node_limit == 0) {
            double objective = 0;
            ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
            std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
            ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
            const mip_answer a = mip_check_answer(env, lp, x, km->optimum, km->digits);
            EXPECT_TRUE(a.ok) << a.fault;
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo::miptest
