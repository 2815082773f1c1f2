// Tuning MIPLIB 3 models end to end: deterministic tuning of p0033, lseu,
// flugpl and gt2, one at a time and as a file set, repeats exactly and
// ends within its limits; the environment then holds the defaults, the
// fixed setting and the best test's settings, and each model solved under
// them reaches its known optimum with an answer checked against the model.
// The adaptive search runs end to end on misc07, whose default runs meet
// its rule. A stop after the defaults leaves no report and no settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "tuning/tune_fixture.hpp"
#include "zelmo/zelmo.h"

namespace {

using tunetest::TuneEnv;

const std::vector<std::string> kModels = {"p0033", "lseu", "flugpl", "gt2"};
constexpr double kRunTicks = 2000.0;
// The whole call's tick limit: far above what these models need.
constexpr double kOverallTicks = 50000.0;
const int kFixedId = ZLM_PARAM_AGGFILL;
const int kFixedValue = 11;

std::string model_path(const std::string& name) { return zelmo::miptest::miplib_dir() + name + ".mps.gz"; }

bool have(const std::vector<std::string>& names) {
    for (const auto& m : names)
        if (!std::ifstream(model_path(m)).good()) return false;
    return true;
}

// Every setting each named MIP test may hold; a test holds those of its
// conditions that applied, so the tuned settings are a non-empty part.
const std::map<std::string, std::map<int, double>>& mip_test_settings() {
    static const std::map<std::string, std::map<int, double>> table = {
        {"no_cuts", {{ZLM_PARAM_CUTPASS, -1}, {ZLM_PARAM_VARSEL, 4}}},
        {"less_cuts", {{ZLM_PARAM_CUTPASS, 1}}},
        {"no_Gomory_cuts", {{ZLM_PARAM_FRACCUTS, -1}}},
        {"node_lp_solve", {{ZLM_PARAM_STARTALG, 1}, {ZLM_PARAM_SUBALG, 1}}},
        {"no_heuristic", {{ZLM_PARAM_HEURFREQ, -1}, {ZLM_PARAM_VARSEL, 4}}},
        {"easy", {{ZLM_PARAM_CUTPASS, 1}, {ZLM_PARAM_HEURFREQ, 50}, {ZLM_PARAM_VARSEL, 4}}},
        {"more_gomory", {{ZLM_PARAM_FRACCUTS, 2}}},
        {"more_cut_probe", {{ZLM_PARAM_FRACCUTS, 2}, {ZLM_PARAM_PROBE, 2}}},
        {"aggressive_cuts",
         {{ZLM_PARAM_PROBE, 2}, {ZLM_PARAM_FRACCUTS, 2}, {ZLM_PARAM_FLOWPATHS, 2}, {ZLM_PARAM_FLOWCOVERS, 2},
          {ZLM_PARAM_COVERS, 2}, {ZLM_PARAM_GUBCOVERS, 2}, {ZLM_PARAM_CLIQUES, 2}, {ZLM_PARAM_MIRCUTS, 2},
          {ZLM_PARAM_IMPLBD, 2}, {ZLM_PARAM_ZEROHALFCUTS, 2}, {ZLM_PARAM_MCFCUTS, 2}, {ZLM_PARAM_LANDPCUTS, 2}}},
        {"aggressive_heuristic", {{ZLM_PARAM_RINSHEUR, 20}, {ZLM_PARAM_HEURFREQ, 3}}},
        {"more_heuristic", {{ZLM_PARAM_RINSHEUR, 100}}},
        {"no_node_heuristic", {{ZLM_PARAM_RINSHEUR, 100000}, {ZLM_PARAM_HEURFREQ, 100000}, {ZLM_PARAM_BTTOL, 0.0}}},
        {"less_node_heuristics", {{ZLM_PARAM_HEURFREQ, 100}, {ZLM_PARAM_BTTOL, 0.1}}},
        {"branch_dir", {{ZLM_PARAM_BRDIR, 1}}},
        {"primal_for_root", {{ZLM_PARAM_STARTALG, 1}}},
        {"barrier_for_root", {{ZLM_PARAM_STARTALG, 4}}},
    };
    return table;
}

struct tuned {
    int rc = -1;
    int tune_status = -1;
    std::string out;
    std::map<int, double> changed;
    double ticks = 0.0;
};

void prepare(TuneEnv& t) {
    ZLMsetdblparam(t.env, ZLM_PARAM_TUNINGDETTILIM, kRunTicks);
    ZLMsetdblparam(t.env, ZLM_PARAM_DETTILIM, kOverallTicks);
}

tuned tune_model(const std::string& name) {
    TuneEnv t;
    tuned r;
    prepare(t);
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(t.env, &st, name.c_str());
    EXPECT_EQ(ZLMreadcopyprob(t.env, lp, model_path(name).c_str(), nullptr), 0);
    double start = 0, end = 0;
    ZLMgetdettime(t.env, &start);
    r.rc = ZLMtuneparam(t.env, lp, 1, &kFixedId, &kFixedValue, 0, nullptr, nullptr, 0, nullptr, nullptr,
                        &r.tune_status);
    ZLMgetdettime(t.env, &end);
    r.ticks = end - start;
    r.out = t.out;
    r.changed = t.changed();
    ZLMfreeprob(t.env, &lp);
    return r;
}

tuned tune_files(const std::vector<std::string>& models) {
    TuneEnv t;
    tuned r;
    prepare(t);
    std::vector<std::string> paths;
    for (const auto& m : models) paths.push_back(model_path(m));
    std::vector<char*> names;
    for (auto& p : paths) names.push_back(p.data());
    double start = 0, end = 0;
    ZLMgetdettime(t.env, &start);
    r.rc = ZLMtuneparamprobset(t.env, static_cast<int>(names.size()), names.data(), nullptr, 1, &kFixedId,
                               &kFixedValue, 0, nullptr, nullptr, 0, nullptr, nullptr, &r.tune_status);
    ZLMgetdettime(t.env, &end);
    r.ticks = end - start;
    r.out = t.out;
    r.changed = t.changed();
    return r;
}

// The caller's limits, the fixed setting and a non-empty part of the best
// test's settings; nothing else differs from the defaults.
void expect_defaults_fixed_best(const tuned& r) {
    const std::string best = tunetest::best_test_name(r.out);
    ASSERT_FALSE(best.empty()) << r.out;
    std::map<int, double> rest = r.changed;
    EXPECT_EQ(rest[kFixedId], kFixedValue);
    EXPECT_EQ(rest[ZLM_PARAM_TUNINGDETTILIM], kRunTicks);
    EXPECT_EQ(rest[ZLM_PARAM_DETTILIM], kOverallTicks);
    rest.erase(kFixedId);
    rest.erase(ZLM_PARAM_TUNINGDETTILIM);
    rest.erase(ZLM_PARAM_DETTILIM);
    if (best == "defaults") {
        EXPECT_TRUE(rest.empty());
        return;
    }
    ASSERT_EQ(mip_test_settings().count(best), 1u) << best;
    const auto& allowed = mip_test_settings().at(best);
    EXPECT_FALSE(rest.empty()) << best;
    for (const auto& [id, v] : rest) {
        const auto it = allowed.find(id);
        // The second "barrier_for_root" starts with sifting.
        // The second "barrier_for_root" starts with sifting; the general
        // branch's "less_cuts" turns the cuts off.
        const bool sifting_root = best == "barrier_for_root" && id == ZLM_PARAM_STARTALG && v == 5;
        const bool cuts_off = best == "less_cuts" && id == ZLM_PARAM_CUTPASS && v == -1;
        EXPECT_TRUE(sifting_root || cuts_off || (it != allowed.end() && it->second == v))
            << best << " sets " << id << " = " << v;
    }
}

void expect_optimum_under(const std::map<int, double>& changed, const zelmo::miptest::miplib_model& m) {
    TuneEnv t;
    ZLMsetintparam(t.env, ZLM_PARAM_SCRIND, 0);
    for (const auto& [id, v] : changed) {
        if (id == ZLM_PARAM_DETTILIM) continue;  // the tuning call's own budget
        int type = 0;
        ZLMgetparamtype(t.env, id, &type);
        if (type == ZLM_PARAMTYPE_DOUBLE) {
            ZLMsetdblparam(t.env, id, v);
        } else if (type == ZLM_PARAMTYPE_LONG) {
            ZLMsetlongparam(t.env, id, static_cast<ZLMLONG>(v));
        } else {
            ZLMsetintparam(t.env, id, static_cast<int>(v));
        }
    }
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(t.env, &st, m.name.c_str());
    ASSERT_EQ(ZLMreadcopyprob(t.env, lp, model_path(m.name).c_str(), nullptr), 0);
    ASSERT_EQ(ZLMmipopt(t.env, lp), 0);
    const int stat = ZLMgetstat(t.env, lp);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << m.name << " " << stat;
    std::vector<double> x(static_cast<size_t>(ZLMgetnumcols(t.env, lp)));
    ASSERT_EQ(ZLMgetx(t.env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    const auto a = zelmo::miptest::mip_check_answer(t.env, lp, x, m.optimum, m.digits);
    EXPECT_TRUE(a.ok) << m.name << ": " << a.fault << " objective " << a.objective;
    ZLMfreeprob(t.env, &lp);
}

void expect_repeats(const tuned& a, const tuned& b) {
    ASSERT_EQ(a.rc, 0) << a.out;
    EXPECT_EQ(a.tune_status, 0);
    EXPECT_EQ(a.tune_status, b.tune_status);
    EXPECT_EQ(tunetest::without_seconds(a.out), tunetest::without_seconds(b.out));
    EXPECT_EQ(a.changed, b.changed);
    EXPECT_LE(a.ticks, kOverallTicks + kRunTicks);
    EXPECT_NE(a.out.find("Test 'defaults':"), std::string::npos) << a.out;
    EXPECT_NE(a.out.find("Default test: Deterministic time = "), std::string::npos) << a.out;
}

class TuneMiplib : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have(kModels)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    }
};

class TuneMiplibModel : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!have({GetParam()})) GTEST_SKIP() << "needs ../shared/data/miplib3";
    }
};

TEST_P(TuneMiplibModel, TunesTheSameTwiceAndItsBestSettingsReachTheOptimum) {
    const auto models = zelmo::miptest::miplib_models({GetParam()});
    ASSERT_EQ(models.size(), 1u);
    const tuned a = tune_model(GetParam());
    const tuned b = tune_model(GetParam());
    expect_repeats(a, b);
    EXPECT_NE(a.out.find("\nTuning on problem '"), std::string::npos) << a.out;
    expect_defaults_fixed_best(a);
    expect_optimum_under(a.changed, models[0]);
}

INSTANTIATE_TEST_SUITE_P(Quick, TuneMiplibModel, ::testing::ValuesIn(kModels));

TEST_F(TuneMiplib, TheFileSetTunesTheSameTwiceAndItsBestSettingsReachEveryOptimum) {
    const tuned a = tune_files(kModels);
    const tuned b = tune_files(kModels);
    expect_repeats(a, b);
    for (const auto& name : kModels)
        EXPECT_NE(a.out.find("Reading problem '" + model_path(name) + "' for tuning."), std::string::npos);
    expect_defaults_fixed_best(a);
    for (const auto& m : zelmo::miptest::miplib_models(kModels)) expect_optimum_under(a.changed, m);
}

// A whole-run limit that the defaults cannot meet stops tuning before any
// other test: no report, no best settings, the caller's parameters back.
TEST_F(TuneMiplib, AStopDuringTheDefaultsEndsWithoutReport) {
    TuneEnv t;
    ZLMsetdblparam(t.env, ZLM_PARAM_TUNINGDETTILIM, kRunTicks);
    ZLMsetdblparam(t.env, ZLM_PARAM_DETTILIM, 5.0);
    const auto before = t.changed();
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(t.env, &st, "lseu");
    ASSERT_EQ(ZLMreadcopyprob(t.env, lp, model_path("lseu").c_str(), nullptr), 0);
    int ts = -1;
    double start = 0, end = 0;
    ZLMgetdettime(t.env, &start);
    EXPECT_EQ(ZLMtuneparam(t.env, lp, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts), 0);
    ZLMgetdettime(t.env, &end);
    EXPECT_EQ(ts, ZLM_TUNE_DETTILIM);
    EXPECT_EQ(t.out.find("Default test:"), std::string::npos) << t.out;
    EXPECT_EQ(t.out.find("Test 'no_"), std::string::npos) << t.out;
    EXPECT_EQ(t.changed(), before);
    // The defaults' run was cut to what the whole run had left.
    EXPECT_LE(end - start, 5.0 + kRunTicks);
    ZLMfreeprob(t.env, &lp);
}

// misc07's default runs search thousands of nodes: the adaptive search
// runs its short tests, and the whole road repeats exactly.
// About forty seconds in the checked build: a slow test, run when
// ZELMO_SLOW_TESTS is set.
TEST(TuneMiplibAdaptive, ALargeTreeTakesTheAdaptiveRoadTheSameTwice) {
    if (std::getenv("ZELMO_SLOW_TESTS") == nullptr) GTEST_SKIP() << "slow: set ZELMO_SLOW_TESTS to run";
    if (!have({"misc07"})) GTEST_SKIP() << "needs ../shared/data/miplib3";
    std::vector<tuned> runs;
    for (int k = 0; k < 2; ++k) {
        TuneEnv t;
        ZLMsetdblparam(t.env, ZLM_PARAM_TUNINGDETTILIM, 1000.0);
        int st = 0;
        ZLMLPptr lp = ZLMcreateprob(t.env, &st, "misc07");
        ASSERT_EQ(ZLMreadcopyprob(t.env, lp, model_path("misc07").c_str(), nullptr), 0);
        tuned r;
        r.rc = ZLMtuneparam(t.env, lp, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &r.tune_status);
        r.out = t.out;
        r.changed = t.changed();
        runs.push_back(r);
        ZLMfreeprob(t.env, &lp);
    }
    ASSERT_EQ(runs[0].rc, 0) << runs[0].out;
    EXPECT_EQ(runs[0].tune_status, runs[1].tune_status);
    EXPECT_EQ(tunetest::without_seconds(runs[0].out), tunetest::without_seconds(runs[1].out));
    EXPECT_EQ(runs[0].changed, runs[1].changed);
    EXPECT_NE(runs[0].out.find("Test 'short1':"), std::string::npos) << runs[0].out;
    EXPECT_NE(runs[0].out.find("Test 'short_test"), std::string::npos);
    EXPECT_NE(runs[0].out.find("Default test: "), std::string::npos);
}

}  // namespace
