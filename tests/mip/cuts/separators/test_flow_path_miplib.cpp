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

#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/known_solution.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

// One row of the model table. The name is the key for the lookup among the known models and also
// the stem of both the .mps.gz file and the .sol file, so it must match all three.
struct flow_model {
    const char* name;
    long node_limit;  // 0: solve to optimality
    double tol;       // validity tolerance of the cuts at the known solution
    bool flow_structure;  // balance rows with switched arcs: cuts must be found
};

TEST(FlowPathMiplib, CutsHoldAtKnownSolutionsAndCountsAgree) {
    const flow_model models[] = {
        {"fixnet6", 300, 1e-6, true}, {"khb05250", 0, 1e-6, true}, {"misc06", 200, 1e-4, false},
        {"qnet1", 100, 1e-4, false},  {"p0033", 0, 1e-6, false},    {"lseu", 0, 1e-6, false},
        {"rgn", 0, 1e-6, false},
    };
    std::vector<std::string> names;
    for (const flow_model& m : models) names.push_back(m.name);
    const std::vector<miplib_model> known = miplib_models(names);
    // An empty list means that the model data is not there, so the test is skipped. A single model
    // absent from a non-empty list is passed over further down.
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const flow_model& fm : models) {
        SCOPED_TRACE(fm.name);
        const std::string path = miplib_dir() + fm.name + ".mps.gz";
        // km points into known, which must therefore outlive the loop body. Its optimum and digits
        // feed the answer check at the end.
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
        // A solution that cannot be read does not fail the test: the search still runs and the
        // counts are still compared, but the demand for at least one checked cut is dropped.
        const bool have_solution =
            read_known_solution(env, lp, miplib_dir() + "solutions/" + fm.name + ".sol", &opt, nullptr);
        std::string log;
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
        ZLMgetchannels(env, &results, &warning, &error, &logc);
        // The log is gathered from the results channel, so the destination must be added before
        // the search prints its cut counts. The string is declared outside the call because it has
        // to live as long as the environment writes to it.
        ZLMaddfuncdest(env, results, &log, append_text);
        ZLMsetintparam(env, ZLM_PARAM_FLOWPATHS, 2);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        // With a zero gap the models without a node limit run until the optimum is proved, not
        // merely approached, which the comparison with the published optimum relies on.
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 1);
        if (fm.node_limit > 0) ZLMsetlongparam(env, ZLM_PARAM_NODELIM, fm.node_limit);
        // The probe's callback reads this flag through the user pointer and returns 0 when no
        // solution was read, as opt then holds no point to test cuts against.
        int active = have_solution ? 1 : 0;
        cut_validity_probe probe{opt.data(), static_cast<int>(opt.size()), fm.tol,
                                 [](void* u) { return *static_cast<int*>(u); }, &active, 0, 0};
        cpool_set_validity_probe(&probe);
        const int rc = ZLMmipopt(env, lp);
        // The probe is a local of this iteration, so it is taken out right after the search and
        // before any assertion can leave the test with a dangling pointer installed.
        cpool_set_validity_probe(nullptr);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(probe.violations, 0) << probe.checked << " cuts checked";
        if (fm.flow_structure && have_solution) {
            EXPECT_GT(probe.checked, 0) << "no flow path cut was filed";
        }

        // The searched text ends in a newline so that a count of 1 cannot match a printed 12.
        int count = -1;
        ASSERT_EQ(ZLMgetnumcuts(env, lp, ZLM_CUT_FLOWPATH, &count), 0);
        // The family is on, so its line is printed even for no cuts.
        EXPECT_NE(log.find("Flow path cuts applied:  " + std::to_string(count) + "\n"), std::string::npos) << log;

        // A search stopped by its node limit need not have proved an optimum, so only the
        // unlimited models have their answers compared.
        if (fm.node_limit == 0) {
            double objective = 0;
            ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
            std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
            // The last index is inclusive, hence size minus one.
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

#include "mip/cuts/generators/cutgen.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::miptest {
namespace {

// The four rounding generators on every row of MIPLIB 3 models, at the
// point of the LP relaxation: each cut they return holds at the model's
// published optimal solution.
TEST(CutgenMiplib, GeneratorCutsOnModelRowsKeepTheKnownSolutions) {
    // A min_cuts of 0 asks for no cuts at all: such a model only tests that whatever cuts appear
    // are valid.
    struct Case {
        const char* name;
        double tol;
        int min_cuts;
    } cases[] = {{"p0033", 1e-6, 10}, {"fixnet6", 1e-6, 10}, {"vpm2", 1e-6, 10}, {"gesa2", 1e-6, 10},
                 {"qnet1", 1e-4, 10}, {"khb05250", 1e-6, 0}, {"misc06", 1e-4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = miplib_dir() + c.name + ".mps.gz";
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ZLMLPptr model = ZLMcreateprob(env, &status, "model");
        // The same file is read twice: the first problem keeps its integer columns for the
        // generators, the second becomes the LP whose solution they separate.
        ZLMLPptr relaxation = ZLMcreateprob(env, &status, "relaxation");
        // The skip returns from the whole test, so the handles are released by hand first and the
        // remaining models are not tried.
        if (ZLMreadcopyprob(env, model, path.c_str(), nullptr) != 0) {
            ZLMfreeprob(env, &model);
            ZLMfreeprob(env, &relaxation);
            ZLMcloseZELMO(&env);
            GTEST_SKIP() << "needs ../shared/data/miplib3";
        }
        std::vector<double> opt;
        ASSERT_TRUE(read_known_solution(env, model, miplib_dir() + "solutions/" + c.name + ".sol", &opt, nullptr));
        ASSERT_EQ(ZLMreadcopyprob(env, relaxation, path.c_str(), nullptr), 0);
        // The type must change before ZLMlpopt, which is to solve the model without integrality.
        ASSERT_EQ(ZLMchgprobtype(env, relaxation, 0), 0);
        ASSERT_EQ(ZLMlpopt(env, relaxation), 0);
        auto* e = reinterpret_cast<zlmenv*>(env);
        auto* p = reinterpret_cast<zlmlp*>(model);
        auto* r = reinterpret_cast<zlmlp*>(relaxation);
        cutgen_workspace* ws = nullptr;
        ASSERT_EQ(cutgen_ws_create(e, &ws, p, r, nullptr, 1, 1), 0);
        ASSERT_EQ(cutgen_setup(e, ws, p, r, nullptr), 0);
        cutgen_row* base = nullptr;
        cutgen_row* out = nullptr;
        ASSERT_EQ(cutgen_row_create(e, &base, ws), 0);
        ASSERT_EQ(cutgen_row_create(e, &out, ws), 0);
        detclock* t = clk_dummy_counter();
        int cuts = 0;
        for (int i = 0; i < ws->nrows; ++i) {
            // Rounding is not symmetric in sign (1.5 rounds down to 1, -1.5 to -2), so a row and
            // its negation can give different cuts.
            for (double mult : {1.0, -1.0}) {
                cutgen_row_clear(base, t);
                cutgen_row_add_ws_row(base, ws, i, t, mult);
                // The base row is built once for each sign and shared by the four generators; only
                // the output row is cleared between them.
                for (int type = 3; type <= 6; ++type) {
                    cutgen_row_clear(out, t);
                    double score = 0, delta = 0;
                    const double* x = ws->xlp;
                    int rc = 0;
                    switch (type) {
                        case 3: rc = cutgen_cmir(e, ws, base, x, out, &delta, 0.5, 0.05, -0.001, &score, t); break;
                        case 4:
                            rc = cutgen_gmi_lattice(e, ws, base, x, nullptr, nullptr, 0.05, -0.001, out, &score, t);
                            break;
                        case 5: rc = cutgen_strong_cg(e, ws, base, x, out, &score, 0.5, 0.05, -0.001, t); break;
                        default: rc = cutgen_flowcover(e, ws, base, x, out, &score, -0.001, t); break;
                    }
                    ASSERT_EQ(rc, 0);
                    // A generator may succeed with rc 0 and still find nothing. The score starts
                    // at 0, so only a positive one marks a cut to be checked.
                    if (score <= 0) continue;
                    ++cuts;
                    double act = 0;
                    for (int k = 0; k < cutgen_row_nnz(out); ++k)
                        act += cutgen_row_values(out)[k] * opt[cutgen_row_indices(out)[k]];
                    const double rhs = cutgen_row_rhs(out);
                    // The tolerance grows with the right-hand side: at 1e-6, a rhs of 500 allows
                    // an excess of 5e-4, while a rhs of 0.2 still allows 1e-6.
                    EXPECT_LE(act, rhs + c.tol * std::fmax(1.0, std::fabs(rhs)))
                        << "type " << type << " on row " << i << " times " << mult;
                }
            }
        }
        EXPECT_GE(cuts, c.min_cuts);
        // Release runs in reverse order of creation: rows before the workspace they were made
        // from, then the problems, and the environment last because the other calls need it.
        cutgen_row_free(e, &base);
        cutgen_row_free(e, &out);
        cutgen_ws_free(e, &ws);
        ZLMfreeprob(env, &model);
        ZLMfreeprob(env, &relaxation);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo::miptest
