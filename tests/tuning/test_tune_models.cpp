// Tuning real models end to end: deterministic tuning of small netlib LPs,
// one at a time and as a file set, and of a small convex QP, repeats
// exactly; the environment then holds the defaults, the fixed settings and
// the best test's settings, and the best settings solve each model to its
// known optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_model_check.hpp"
#include "tuning/tune_fixture.hpp"
#include "zelmo/zelmo.h"

namespace {

using tunetest::TuneEnv;

const std::vector<std::string> kModels = {"afiro", "adlittle", "blend", "sc50a", "sc105", "share2b"};
// Per-run tick limit of the tests; every model here solves far below it.
constexpr double kRunTicks = 2000.0;

bool have_models() {
    for (const auto& m : kModels)
        if (!std::ifstream(lptest::netlib(m.c_str())).good()) return false;
    return true;
}

struct tuned {
    int rc = -1;
    int tune_status = -1;
    std::string out;
    std::map<int, double> changed;
    double ticks = 0.0;
};

// The caller's fixed setting and a parameter the call must reset.
const int kFixedId = ZLM_PARAM_AGGFILL;
const int kFixedValue = 11;

void prepare(TuneEnv& t) {
    ZLMsetdblparam(t.env, ZLM_PARAM_TUNINGDETTILIM, kRunTicks);
    ZLMsetintparam(t.env, ZLM_PARAM_ITLIM, 123456);
}

tuned tune_one_model(const std::string& name) {
    TuneEnv t;
    tuned r;
    prepare(t);
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(t.env, &st, "m");
    EXPECT_EQ(ZLMreadcopyprob(t.env, lp, lptest::netlib(name.c_str()).c_str(), nullptr), 0);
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

tuned tune_file_set() {
    TuneEnv t;
    tuned r;
    prepare(t);
    std::vector<std::string> paths;
    for (const auto& m : kModels) paths.push_back(lptest::netlib(m.c_str()));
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

// The parameters after the call: only the kept tuning limit, the fixed
// setting and the best test's settings differ from the defaults.
void expect_defaults_fixed_best(const tuned& r) {
    const std::string best = tunetest::best_test_name(r.out);
    ASSERT_FALSE(best.empty()) << r.out;
    std::map<int, double> want = tunetest::settings_of(best);
    if (best == "simplex_perturb") {
        want = {{ZLM_PARAM_PERIND, 1}};
        if (r.changed.count(ZLM_PARAM_LPMETHOD)) want[ZLM_PARAM_LPMETHOD] = 1;
    }
    want[kFixedId] = kFixedValue;
    want[ZLM_PARAM_TUNINGDETTILIM] = kRunTicks;
    EXPECT_EQ(r.changed, want) << best;
}

// Solves the model once more under the settings tuning left.
void expect_optimum_under_best(const tuned& r, const std::string& name) {
    TuneEnv t;
    ZLMsetintparam(t.env, ZLM_PARAM_SCRIND, 0);
    for (const auto& [id, v] : r.changed) {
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
    ZLMLPptr lp = ZLMcreateprob(t.env, &st, "m");
    ASSERT_EQ(ZLMreadcopyprob(t.env, lp, lptest::netlib(name.c_str()).c_str(), nullptr), 0);
    ASSERT_EQ(ZLMlpopt(t.env, lp), 0);
    EXPECT_EQ(ZLMgetstat(t.env, lp), ZLM_STAT_OPTIMAL) << name;
    double obj = 0;
    ASSERT_EQ(ZLMgetobjval(t.env, lp, &obj), 0);
    const double known = lptest::known_optima().at(name);
    EXPECT_LE(std::fabs(obj - known), 1e-8 * std::fabs(known)) << name << " " << obj;
    const lptest::lp_model_data data(t.env, lp);
    std::vector<double> x(static_cast<size_t>(data.n));
    ASSERT_EQ(ZLMgetx(t.env, lp, x.data(), 0, data.n - 1), 0);
    EXPECT_LE(data.row_violation(x), 1e-9) << name;
    EXPECT_LE(data.bound_violation(x), 1e-9) << name;
    ZLMfreeprob(t.env, &lp);
}

class TuneNetlib : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_models()) GTEST_SKIP() << "needs ../shared/data/netlib";
    }
};

TEST_F(TuneNetlib, EachModelTunesTheSameTwiceAndItsBestSettingsReachTheOptimum) {
    for (const auto& name : kModels) {
        SCOPED_TRACE(name);
        const tuned a = tune_one_model(name);
        const tuned b = tune_one_model(name);
        ASSERT_EQ(a.rc, 0) << a.out;
        EXPECT_EQ(a.tune_status, 0);
        EXPECT_EQ(tunetest::without_seconds(a.out), tunetest::without_seconds(b.out));
        EXPECT_EQ(a.tune_status, b.tune_status);
        EXPECT_EQ(a.changed, b.changed);
        EXPECT_NE(a.out.find("\nTuning on problem '"), std::string::npos);
        EXPECT_NE(a.out.find("Test 'dual':"), std::string::npos);
        EXPECT_NE(a.out.find("Default test: Deterministic time = "), std::string::npos) << a.out;
        expect_defaults_fixed_best(a);
        expect_optimum_under_best(a, name);
    }
}

TEST_F(TuneNetlib, TheFileSetTunesTheSameTwiceAndItsBestSettingsReachEveryOptimum) {
    const tuned a = tune_file_set();
    const tuned b = tune_file_set();
    ASSERT_EQ(a.rc, 0) << a.out;
    EXPECT_EQ(a.tune_status, 0);
    EXPECT_EQ(tunetest::without_seconds(a.out), tunetest::without_seconds(b.out));
    EXPECT_EQ(a.changed, b.changed);
    for (const auto& name : kModels)
        EXPECT_NE(a.out.find("Reading problem '" + lptest::netlib(name.c_str()) + "' for tuning."), std::string::npos);
    expect_defaults_fixed_best(a);
    for (const auto& name : kModels) expect_optimum_under_best(a, name);
}

// A tick limit on the whole run stops tuning with its own status; the call
// still succeeds and ends within the limit plus one run's limit.
TEST_F(TuneNetlib, TheOverallTickLimitEndsTuningWithinOneRunLimit) {
    TuneEnv t;
    prepare(t);
    const double overall = 4.0, per_run = 2.0;
    ZLMsetdblparam(t.env, ZLM_PARAM_DETTILIM, overall);
    ZLMsetdblparam(t.env, ZLM_PARAM_TUNINGDETTILIM, per_run);
    std::vector<std::string> paths;
    for (const auto& m : kModels) paths.push_back(lptest::netlib(m.c_str()));
    std::vector<char*> names;
    for (auto& p : paths) names.push_back(p.data());
    int tune_status = -1;
    double start = 0, end = 0;
    ZLMgetdettime(t.env, &start);
    const int rc = ZLMtuneparamprobset(t.env, static_cast<int>(names.size()), names.data(), nullptr, 0, nullptr,
                                       nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &tune_status);
    ZLMgetdettime(t.env, &end);
    EXPECT_EQ(rc, 0) << t.out;
    EXPECT_EQ(tune_status, ZLM_TUNE_DETTILIM) << t.out;
    EXPECT_LE(end - start, overall + per_run) << end - start;
    double after = 0;
    ZLMgetdblparam(t.env, ZLM_PARAM_DETTILIM, &after);
    EXPECT_EQ(after, overall);
}

// min sum x_j^2 - x_j over a box with one row: a strictly convex QP.
ZLMLPptr small_qp(ZLMENVptr env) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "qp");
    const int n = 4;
    std::vector<double> obj = {-1, -2, -3, -1}, lb(n, 0.0), ub(n, 10.0);
    ZLMnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr);
    const int beg = 0;
    std::vector<int> ind = {0, 1, 2, 3};
    std::vector<double> val = {1, 1, 1, 1};
    const double rhs = 3.0;
    const char sense = 'L';
    ZLMaddrows(env, lp, 0, 1, n, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr);
    for (int j = 0; j < n; ++j) ZLMchgqpcoef(env, lp, j, j, 2.0);
    return lp;
}

// The QP catalogue runs each of its tests through the library's QP entry;
// whatever a run answers, two calls answer the same, and a failure leaves
// the caller's parameters as they were.
TEST(TuneQp, ASmallConvexQpTunesTheSameTwice) {
    std::vector<tuned> runs;
    for (int k = 0; k < 2; ++k) {
        TuneEnv t;
        prepare(t);
        ZLMLPptr lp = small_qp(t.env);
        tuned r;
        r.rc = ZLMtuneparam(t.env, lp, 1, &kFixedId, &kFixedValue, 0, nullptr, nullptr, 0, nullptr, nullptr,
                            &r.tune_status);
        r.out = t.out;
        r.changed = t.changed();
        runs.push_back(r);
        ZLMfreeprob(t.env, &lp);
    }
    EXPECT_EQ(runs[0].rc, runs[1].rc);
    EXPECT_EQ(tunetest::without_seconds(runs[0].out), tunetest::without_seconds(runs[1].out));
    EXPECT_EQ(runs[0].changed, runs[1].changed);
    EXPECT_NE(runs[0].out.find("Test 'barrier':"), std::string::npos) << runs[0].out;
    ::testing::Test::RecordProperty("qp_tuning_status", runs[0].rc);
    if (runs[0].rc == 0) {
        // The QP catalogue: the barrier is the QP default, the simplex
        // tests name their QP method.
        const std::string best = tunetest::best_test_name(runs[0].out);
        const std::map<std::string, std::map<int, double>> qp_tests = {
            {"barrier", {}}, {"dual", {{ZLM_PARAM_QPMETHOD, 2}}}, {"primal", {{ZLM_PARAM_QPMETHOD, 1}}}};
        ASSERT_EQ(qp_tests.count(best), 1u) << runs[0].out;
        std::map<int, double> want = qp_tests.at(best);
        want[kFixedId] = kFixedValue;
        want[ZLM_PARAM_TUNINGDETTILIM] = kRunTicks;
        EXPECT_EQ(runs[0].changed, want) << best;
    } else {
        // The caller's parameters are back as they were before the call.
        const std::map<int, double> before = {{ZLM_PARAM_ITLIM, 123456}, {ZLM_PARAM_TUNINGDETTILIM, kRunTicks}};
        EXPECT_EQ(runs[0].changed, before);
    }
}

}  // namespace
