// Gomory mixed-integer cuts from the root tableau, and flow cover and MIR
// cuts from aggregated rows, on MIPLIB 3 models: each setting of a family
// files cuts, every cut holds at the model's
// published optimal solution (the cut pools' validity probe, presolve off
// so the search works on the model's own columns), the count the log
// prints is the count the API reports, and the models reach their optima
// with answers that pass an independent check. Also the rank limits by
// setting, and a repeat run giving the same counts and ticks.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/separators.hpp"
#include "mip/known_solution.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

TEST(GomoryCuts, RankLimitBySettingAndPassLimit) {
    struct Case {
        int setting;
        long passes;
        int limit;
    } cases[] = {{0, 0, 2}, {0, 1, 2100000000}, {0, 5, 2100000000}, {1, 0, 2}, {1, 3, 2},
                 {2, 0, 5}, {2, 9, 5},          {3, 0, 2100000000}};
    for (const Case& c : cases)
        EXPECT_EQ(gomory_rank_limit(c.setting, c.passes), c.limit) << c.setting << " " << c.passes;
}

// The root rounds with a Gomory call: -1 none; 1 two; 2 ten when the
// columns are fewer than ten times the rows, else two; automatic: the pass
// setting when positive; else, when the columns are fewer than ten times
// the rows or some column is not binary, two (or the magnitude of a
// negative pass setting), and none on wide pure-binary models.
TEST(GomoryCuts, RootPassesBySetting) {
    struct Case {
        int setting;
        long fracpass;
        bool few_columns, non_binary;
        long passes;
    } cases[] = {
        {-1, 0, true, false, 0},    {1, 0, false, false, 2},     {1, 7, true, true, 2},    {2, 0, true, false, 10},
        {2, 0, false, false, 2},    {2, 0, true, true, 10},      {0, 5, false, false, 5},  {0, 0, true, false, 2},
        {0, 0, false, true, 2},     {0, 0, false, false, 0},     {0, -10, true, false, 10}, {0, -10, false, true, 10},
        {0, -10, false, false, 0},  {0, 5, true, true, 5},       {3, 0, true, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bc_root_gomory_passes(c.setting, c.fracpass, c.few_columns, c.non_binary), c.passes)
            << c.setting << " " << c.fracpass << " " << c.few_columns << c.non_binary;
}

struct param_setting {
    int id;
    int value;
};

struct gomory_run {
    int rc = -1;
    int cuts = -1;  // of the first kind asked for
    std::vector<int> counts;
    bool lines = false;
    std::string log;
    double objective = 0;
    double ticks = 0;
    std::int64_t violations = 0, checked = 0;
    bool line = false;
    bool answer_ok = false;
    std::string fault;
};

struct kind_line {
    int kind;
    const char* text;
};
constexpr kind_line kGomoryLine[] = {{ZLM_CUT_FRAC, "Gomory fractional cuts applied:  "}};

gomory_run solve_with(const std::string& name, const std::vector<param_setting>& params, long node_limit, double tol,
                      const miplib_model& km, const std::vector<kind_line>& kinds) {
    gomory_run out;
    const std::string path = miplib_dir() + name + ".mps.gz";
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "gomory");
    if (ZLMreadcopyprob(env, lp, path.c_str(), nullptr) != 0) {
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        return out;
    }
    std::vector<double> opt;
    const bool have_solution =
        read_known_solution(env, lp, miplib_dir() + "solutions/" + name + ".sol", &opt, nullptr);
    std::string log;
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
    ZLMgetchannels(env, &results, &warning, &error, &logc);
    ZLMaddfuncdest(env, results, &log, append_text);
    for (const param_setting& p : params) ZLMsetintparam(env, p.id, p.value);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 1);
    if (node_limit > 0) ZLMsetlongparam(env, ZLM_PARAM_NODELIM, node_limit);
    int active = have_solution ? 1 : 0;
    cut_validity_probe probe{opt.data(), static_cast<int>(opt.size()), tol,
                             [](void* u) { return *static_cast<int*>(u); }, &active, 0, 0};
    cpool_set_validity_probe(&probe);
    out.rc = ZLMmipopt(env, lp);
    cpool_set_validity_probe(nullptr);
    out.violations = probe.violations;
    out.checked = probe.checked;
    out.lines = true;
    for (const kind_line& k : kinds) {
        int count = -1;
        ZLMgetnumcuts(env, lp, k.kind, &count);
        out.counts.push_back(count);
        // A family in use prints its line, also for no cuts.
        out.lines = out.lines && log.find(k.text + std::to_string(count) + "\n") != std::string::npos;
    }
    out.cuts = out.counts.empty() ? -1 : out.counts[0];
    out.line = out.lines;
    out.log = log;
    ZLMgetdettime(env, &out.ticks);
    if (node_limit == 0 && ZLMgetobjval(env, lp, &out.objective) == 0) {
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1);
        const mip_answer a = mip_check_answer(env, lp, x, km.optimum, km.digits);
        out.answer_ok = a.ok;
        out.fault = a.fault;
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return out;
}

gomory_run solve(const std::string& name, int setting, long node_limit, double tol, const miplib_model& km) {
    return solve_with(name, {{ZLM_PARAM_FRACCUTS, setting}}, node_limit, tol, km,
                      std::vector<kind_line>(std::begin(kGomoryLine), std::end(kGomoryLine)));
}

const miplib_model* find_model(const std::vector<miplib_model>& known, const std::string& name) {
    for (const miplib_model& k : known)
        if (k.name == name) return &k;
    return nullptr;
}

TEST(GomoryCuts, CutsHoldAtKnownSolutionsAndModelsReachTheirOptima) {
    struct Case {
        const char* name;
        int setting;
        long node_limit;  // 0: solve to optimality
        double tol;
    } cases[] = {{"p0033", 0, 0, 1e-6},    {"p0033", 2, 0, 1e-6},   {"lseu", 1, 0, 1e-6},
                 {"rgn", 2, 0, 1e-6},      {"khb05250", 0, 0, 1e-6}, {"egout", 1, 0, 1e-6},
                 {"fixnet6", 2, 200, 1e-6}, {"vpm2", 0, 200, 1e-6}, {"bell5", 2, 200, 1e-5}};
    std::vector<std::string> names;
    for (const Case& c : cases) names.push_back(c.name);
    const std::vector<miplib_model> known = miplib_models(names);
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int with_cuts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " setting " + std::to_string(c.setting));
        const miplib_model* km = nullptr;
        for (const miplib_model& k : known)
            if (k.name == c.name) km = &k;
        if (km == nullptr) continue;
        const gomory_run r = solve(c.name, c.setting, c.node_limit, c.tol, *km);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.violations, 0) << r.checked << " cuts checked";
        EXPECT_GE(r.cuts, 0);
        // The line is printed when the family is asked for or has cuts: at
        // the automatic setting a root whose Gomory rows all stopped binding
        // purges them, and the family then has none applied.
        if (c.setting > 0 || r.cuts > 0) {
            EXPECT_TRUE(r.line) << "applied-cut line missing or disagreeing with " << r.cuts;
        }
        if (r.cuts > 0) ++with_cuts;
        if (c.node_limit == 0) {
            EXPECT_TRUE(r.answer_ok) << r.fault;
        }
    }
    EXPECT_GE(with_cuts, 5) << "Gomory cuts were applied on too few models";
}

TEST(GomoryCuts, OffAtMinusOneAndRunsRepeat) {
    const std::vector<miplib_model> known = miplib_models({"p0033"});
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const gomory_run off = solve("p0033", -1, 0, 1e-6, known[0]);
    EXPECT_EQ(off.cuts, 0);
    EXPECT_TRUE(off.answer_ok) << off.fault;
    const gomory_run a = solve("p0033", 2, 0, 1e-6, known[0]);
    const gomory_run b = solve("p0033", 2, 0, 1e-6, known[0]);
    EXPECT_GT(a.cuts, 0);
    EXPECT_EQ(a.cuts, b.cuts);
    EXPECT_EQ(a.ticks, b.ticks);
}

// Lift-and-project cuts from the cut-generating LP, on its own candidates
// (setting 3) and on those Gomory hands over (1 and 2): every cut holds at
// the published optimum, the log's count is the API's, the models reach
// their optima, and a repeat run gives the same counts and ticks.
TEST(LiftProjectCuts, CutsHoldAtKnownSolutionsAndModelsReachTheirOptima) {
    struct Case {
        const char* name;
        int setting;
    } cases[] = {{"p0201", 2}, {"lseu", 3}, {"p0033", 1}, {"mod008", 2}};
    std::vector<std::string> names;
    for (const Case& c : cases) names.push_back(c.name);
    const std::vector<miplib_model> known = miplib_models(names);
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::vector<kind_line> lines = {{ZLM_CUT_LANDP, "Lift and project cuts applied:  "}};
    int with_cuts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " setting " + std::to_string(c.setting));
        const miplib_model* km = find_model(known, c.name);
        if (km == nullptr) continue;
        const gomory_run r = solve_with(c.name, {{ZLM_PARAM_LANDPCUTS, c.setting}}, 0, 1e-6, *km, lines);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.violations, 0) << r.checked << " cuts checked";
        // The line is printed when the family is asked for or has cuts: at
        // the automatic setting a root whose Gomory rows all stopped binding
        // purges them, and the family then has none applied.
        if (c.setting > 0 || r.cuts > 0) {
            EXPECT_TRUE(r.line) << "applied-cut line missing or disagreeing with " << r.cuts;
        }
        EXPECT_TRUE(r.answer_ok) << r.fault;
        if (r.cuts > 0) ++with_cuts;
        if (std::string(c.name) == "p0201") {
            const gomory_run again = solve_with(c.name, {{ZLM_PARAM_LANDPCUTS, c.setting}}, 0, 1e-6, *km, lines);
            EXPECT_EQ(again.cuts, r.cuts);
            EXPECT_EQ(again.ticks, r.ticks);
        }
    }
    EXPECT_GE(with_cuts, 2) << "lift-and-project cuts were applied on too few models";
}

TEST(FlowMirCuts, GeneratorBitsBySelector) {
    struct Case {
        int selector, batch, modified, bits;
    } cases[] = {{0, 0, 0, 72}, {0, 1, 0, 104}, {0, 1, 1, 107}, {1, 0, 1, 64}, {1, 1, 0, 64}, {1, 1, 1, 67},
                 {2, 0, 0, 8},  {2, 1, 0, 40},  {2, 1, 1, 43},  {3, 0, 0, 72}, {3, 1, 1, 107}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        const int bits = flowmir_generator_bits(c.selector, c.batch, c.modified);
        EXPECT_EQ(bits, c.bits);
        // MIR alone never asks for flow covers, flow covers alone never for MIR.
        if (c.selector == 2) {
            EXPECT_EQ(bits & 64, 0);
        }
        if (c.selector == 1) {
            EXPECT_EQ(bits & (8 | 32), 0);
        }
    }
}

constexpr kind_line kFlowMirLines[] = {{ZLM_CUT_FLOWCOVER, "Flow cuts applied:  "},
                                       {ZLM_CUT_MIR, "Mixed integer rounding cuts applied:  "}};

// Models with variable upper bounds and continuous flows: flow cover and
// MIR cuts are filed by every family setting, hold at the known solutions,
// and the models that close reach their optima.
TEST(FlowMirCuts, CutsHoldAtKnownSolutionsAndModelsReachTheirOptima) {
    struct Case {
        const char* name;
        int flow, mir, agg;
        long node_limit;
        double tol;
        bool expect_cuts;
    } cases[] = {{"fixnet6", 0, 0, 3, 200, 1e-6, true},  {"egout", 2, -1, 3, 0, 1e-6, true},
                 {"khb05250", 0, 0, 3, 0, 1e-6, true},   {"dcmulti", -1, 2, 3, 200, 1e-6, true},
                 {"vpm2", 1, 1, 0, 200, 1e-6, true},     {"gesa2", 2, 2, 3, 100, 1e-6, true},
                 {"p0033", 0, 0, 3, 0, 1e-6, false},     {"rgn", 1, 1, 3, 0, 1e-6, false}};
    std::vector<std::string> names;
    for (const Case& c : cases) names.push_back(c.name);
    const std::vector<miplib_model> known = miplib_models(names);
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const miplib_model* km = find_model(known, c.name);
        if (km == nullptr) continue;
        const gomory_run r = solve_with(c.name,
                                        {{ZLM_PARAM_FLOWCOVERS, c.flow}, {ZLM_PARAM_MIRCUTS, c.mir},
                                         {ZLM_PARAM_AGGCUTLIM, c.agg}, {ZLM_PARAM_FRACCUTS, -1}},
                                        c.node_limit, c.tol, *km,
                                        std::vector<kind_line>(std::begin(kFlowMirLines), std::end(kFlowMirLines)));
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.violations, 0) << r.checked << " cuts checked";
        if (c.expect_cuts) {
            EXPECT_GT(r.counts[0] + r.counts[1], 0);
        }
        if (c.flow < 0) {
            EXPECT_EQ(r.counts[0], 0);
        }
        if (c.mir < 0) {
            EXPECT_EQ(r.counts[1], 0);
        }
        if (c.node_limit == 0) {
            EXPECT_TRUE(r.answer_ok) << r.fault;
        }
    }
}

constexpr kind_line kRootFamilyLines[] = {{ZLM_CUT_FRAC, "Gomory fractional cuts applied:  "},
                                          {ZLM_CUT_FLOWCOVER, "Flow cuts applied:  "},
                                          {ZLM_CUT_MIR, "Mixed integer rounding cuts applied:  "}};

// The root rounds at default settings: Gomory, flow cover and MIR cuts on
// a model of binaries and continuous flows, on one of general integers of
// a few values each (gt2) and on one whose integers span thousands of
// values (bell5); the automatic Gomory cuts leave out a wide pure-binary
// model (mod010), where a pass setting still brings them. Every cut holds
// at the known solution.
TEST(RootCutFamilies, DefaultsOnEveryIntegerModelGomoryNotOnWidePureBinaries) {
    const std::vector<miplib_model> known = miplib_models({"fixnet6", "bell5", "gt2", "mod010"});
    if (known.size() < 4) GTEST_SKIP() << "needs ../shared/data/miplib3";
    struct Case {
        const char* name;
        std::vector<param_setting> params;
        bool gomory;
        int aggregated;  // -1: not looked at
    } cases[] = {
        {"fixnet6", {}, true, 1},
        {"gt2", {}, true, 1},
        {"bell5", {}, true, 1},
        {"bell5", {{ZLM_PARAM_FRACCUTS, -1}}, false, 1},
        {"bell5", {{ZLM_PARAM_MIRCUTS, -1}, {ZLM_PARAM_FLOWCOVERS, -1}}, true, 0},
        {"mod010", {}, false, -1},
        {"mod010", {{ZLM_PARAM_FRACCUTS, 1}}, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.params.size()) + " settings");
        const miplib_model* km = find_model(known, c.name);
        ASSERT_NE(km, nullptr);
        const gomory_run r = solve_with(c.name, c.params, 1, c.name == std::string("bell5") ? 1e-5 : 1e-6, *km,
                                        std::vector<kind_line>(std::begin(kRootFamilyLines), std::end(kRootFamilyLines)));
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.violations, 0) << r.checked << " cuts checked";
        EXPECT_EQ(r.counts[0] > 0, c.gomory) << r.counts[0];
        if (c.aggregated >= 0) {
            EXPECT_EQ(r.counts[1] + r.counts[2] > 0, c.aggregated == 1) << r.counts[1] << " " << r.counts[2];
        }
    }
}

// fixnet6 with the default families to its optimum: the answer meets the
// model's rows. It used to end 3.5e-5 outside a row, a flow sitting the
// bound propagation's safety margin off its closed arc.
TEST(FlowMirCuts, Fixnet6AnswerMeetsTheModelRows) {
    const std::vector<miplib_model> known = miplib_models({"fixnet6"});
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const gomory_run r = solve_with("fixnet6", {}, 0, 1e-6, known[0],
                                    std::vector<kind_line>(std::begin(kRootFamilyLines), std::end(kRootFamilyLines)));
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.violations, 0) << r.checked << " cuts checked";
    EXPECT_GT(r.counts[0], 0);
    EXPECT_GT(r.counts[1] + r.counts[2], 0);
    EXPECT_TRUE(r.answer_ok) << r.fault;
}

// qnet1 once presolved has general integers and binaries only: the MIR
// paths there aggregate through the general integers, as they do on models
// with continuous columns to eliminate. Without them the root closed at
// 15907 and the search took 30 nodes; with them the root ends above 16000
// (the optimum is 16029.69), and the search reaches the optimum with an
// answer that meets the model.
TEST(FlowMirCuts, PureIntegerModelAggregatesThroughGeneralIntegers) {
    const std::vector<miplib_model> known = miplib_models({"qnet1"});
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + "qnet1.mps.gz";
    auto build = [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); };
    const search_run root = solve_search(build, [](ZLMENVptr env, ZLMLPptr) {
        ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 1);
    });
    EXPECT_EQ(root.rc, 0);
    EXPECT_GT(root.bound, 16000.0);
    EXPECT_LE(root.bound, known[0].optimum + 1e-6);
    mip_answer answer;
    const search_run full = solve_search(
        build, [](ZLMENVptr env, ZLMLPptr) { ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9); },
        [&](ZLMENVptr env, ZLMLPptr lp) {
            std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
            if (ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1) == 0)
                answer = mip_check_answer(env, lp, x, known[0].optimum, known[0].digits);
        });
    EXPECT_EQ(full.rc, 0);
    EXPECT_EQ(full.stat, ZLMMIP_OPTIMAL);
    EXPECT_TRUE(answer.ok) << answer.fault;
}

}  // namespace
}  // namespace zelmo::miptest
