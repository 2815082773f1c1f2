// The repeated-runs report: N solves of permuted private copies, one line
// per run, the relative spread as the result, 9024 when a run failed or was
// stopped, and the caller's problem and parameters as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "mip/miplib_search.hpp"
#include "tuning/tune_fixture.hpp"
#include "tuning/tuning.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using tunetest::TuneEnv;

constexpr int kRuns = 1121;
constexpr int kLevel = 1122;
constexpr int kMeasure = 1123;

// min -x - 2y  s.t.  x + y <= 4,  x + 3y <= 6,  0 <= x, y <= 10.
ZLMLPptr tiny_lp(ZLMENVptr env) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "tiny");
    const double obj[] = {-1, -2}, lb[] = {0, 0}, ub[] = {10, 10};
    ZLMnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr);
    const double rhs[] = {4, 6};
    const char sense[] = {'L', 'L'};
    const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    const double val[] = {1, 1, 1, 3};
    ZLMaddrows(env, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr);
    return lp;
}

ZLMLPptr read_model(ZLMENVptr env, const std::string& path) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "m");
    if (ZLMreadcopyprob(env, lp, path.c_str(), nullptr) != 0) ZLMfreeprob(env, &lp);
    return lp;
}

// The run lines of the report: run number and value.
std::vector<std::pair<int, double>> run_lines(const std::string& out) {
    std::vector<std::pair<int, double>> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        int run = 0;
        double value = 0;
        if (std::sscanf(line.c_str(), "%d: %lf", &run, &value) == 2) lines.emplace_back(run, value);
    }
    return lines;
}

// What the hook does before each run, and the parameters it saw.
std::function<void(zlmenv*, int)> g_before;
void call_before(zlmenv* env, int run) {
    if (g_before) g_before(env, run);
}
struct hooked {
    explicit hooked(std::function<void(zlmenv*, int)> f) {
        g_before = std::move(f);
        tune_repeat_before_run = call_before;
    }
    ~hooked() {
        tune_repeat_before_run = nullptr;
        g_before = nullptr;
    }
};

int repeated(TuneEnv& t, ZLMLPptr lp, double* result) {
    return tune_repeated_runs(reinterpret_cast<zlmenv*>(t.env), reinterpret_cast<zlmlp*>(lp), result);
}

std::vector<double> objective_of(ZLMENVptr env, ZLMLPptr lp) {
    std::vector<double> c(static_cast<size_t>(ZLMgetnumcols(env, lp)));
    ZLMgetobj(env, lp, c.data(), 0, static_cast<int>(c.size()) - 1);
    return c;
}

TEST(TuneRepeatedRuns, P0033ThreeRunsByIterations) {
    const std::string path = miptest::miplib_dir() + "p0033.mps.gz";
    if (!std::ifstream(path).good()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    TuneEnv t;
    ZLMsetintparam(t.env, kRuns, 3);
    ZLMsetintparam(t.env, kMeasure, 1);
    ZLMsetintparam(t.env, ZLM_PARAM_MIPDISPLAY, 4);
    ZLMsetdblparam(t.env, ZLM_PARAM_TILIM, 300.0);
    ZLMsetstrparam(t.env, ZLM_PARAM_INTSOLFILEPREFIX, "keep");
    ZLMLPptr lp = read_model(t.env, path);
    ASSERT_NE(lp, nullptr);
    const auto before = t.changed();
    const std::vector<double> obj = objective_of(t.env, lp);
    std::vector<double> limits;
    std::string prefix_inside = "unset";
    hooked h([&](zlmenv* env, int) {
        double v = 0;
        ZLMgetdblparam(reinterpret_cast<ZLMENVptr>(env), ZLM_PARAM_TILIM, &v);
        limits.push_back(v);
        char buf[ZLMMESSAGEBUFSIZE];
        ZLMgetstrparam(reinterpret_cast<ZLMENVptr>(env), ZLM_PARAM_INTSOLFILEPREFIX, buf);
        prefix_inside = buf;
    });
    double spread = -1;
    EXPECT_EQ(repeated(t, lp, &spread), 0);
    EXPECT_TRUE(std::isfinite(spread)) << spread;
    EXPECT_GE(spread, 0.0);
    EXPECT_NE(t.out.find("\n run:    itcnt    solution status\n\n"), std::string::npos) << t.out;
    const auto lines = run_lines(t.out);
    ASSERT_EQ(lines.size(), 3u) << t.out;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(lines[static_cast<size_t>(k)].first, k + 1);
        EXPECT_GT(lines[static_cast<size_t>(k)].second, 0.0);
    }
    EXPECT_NE(t.out.find("integer optimal solution"), std::string::npos) << t.out;
    // Each run gets its share of the caller's limit, and writes no files.
    for (double l : limits) EXPECT_DOUBLE_EQ(l, 100.0);
    EXPECT_EQ(prefix_inside, "");
    EXPECT_EQ(t.changed(), before);
    char prefix[ZLMMESSAGEBUFSIZE];
    ZLMgetstrparam(t.env, ZLM_PARAM_INTSOLFILEPREFIX, prefix);
    EXPECT_STREQ(prefix, "keep");
    // The caller's problem was never touched: same data, never solved.
    EXPECT_EQ(objective_of(t.env, lp), obj);
    EXPECT_EQ(ZLMgetstat(t.env, lp), 0);
    ZLMfreeprob(t.env, &lp);
}

TEST(TuneRepeatedRuns, EqualCountsGiveNoSpread) {
    TuneEnv t;
    ZLMsetintparam(t.env, kRuns, 2);
    ZLMsetintparam(t.env, kMeasure, 1);
    ZLMLPptr lp = tiny_lp(t.env);
    double spread = -1;
    EXPECT_EQ(repeated(t, lp, &spread), 0);
    const auto lines = run_lines(t.out);
    ASSERT_EQ(lines.size(), 2u) << t.out;
    ASSERT_EQ(lines[0].second, lines[1].second) << t.out;
    EXPECT_EQ(spread, 0.0);
    ZLMfreeprob(t.env, &lp);
}

// Runs that all count nothing did not vary: the spread is 0, not the
// quotient of a zero mean.
TEST(TuneRepeatedRuns, RunsWithoutIterationsGiveNoSpread) {
    TuneEnv t;
    ZLMsetintparam(t.env, kRuns, 2);
    ZLMsetintparam(t.env, kMeasure, 1);
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(t.env, &st, "bounds");
    const double obj[] = {1, -1}, lb[] = {0, 0}, ub[] = {1, 1};
    ZLMnewcols(t.env, lp, 2, obj, lb, ub, nullptr, nullptr);
    double spread = -1;
    EXPECT_EQ(repeated(t, lp, &spread), 0);
    const auto lines = run_lines(t.out);
    ASSERT_EQ(lines.size(), 2u) << t.out;
    ASSERT_EQ(lines[0].second, 0.0) << t.out;
    ASSERT_EQ(lines[1].second, 0.0) << t.out;
    EXPECT_EQ(spread, 0.0);
    ZLMfreeprob(t.env, &lp);
}

// An iteration limit of 0 on the seventh run makes it fail: the mean still
// divides by all ten runs, the spread is over the nine others.
TEST(TuneRepeatedRuns, OneFailedRunOfTen) {
    const std::string path = lptest::netlib("afiro");
    if (!std::ifstream(path).good()) GTEST_SKIP() << "needs ../shared/data/netlib";
    TuneEnv t;
    ZLMsetintparam(t.env, kMeasure, 1);
    ZLMLPptr lp = read_model(t.env, path);
    ASSERT_NE(lp, nullptr);
    ZLMLONG itlim = 0;
    ZLMgetlongparam(t.env, ZLM_PARAM_ITLIM, &itlim);
    hooked h([&](zlmenv* env, int run) {
        ZLMsetlongparam(reinterpret_cast<ZLMENVptr>(env), ZLM_PARAM_ITLIM, run == 7 ? 0 : itlim);
    });
    double spread = -1;
    EXPECT_EQ(repeated(t, lp, &spread), 9024);
    const auto lines = run_lines(t.out);
    ASSERT_EQ(lines.size(), 10u) << t.out;
    EXPECT_EQ(lines[6].second, -1.0) << t.out;
    double sum = 0;
    for (const auto& [run, v] : lines)
        if (v >= 0) sum += v;
    const double m = sum / 10.0;
    double dev = 0;
    for (const auto& [run, v] : lines)
        if (v >= 0) dev += (1 - v / m) * (1 - v / m);
    EXPECT_NEAR(spread, std::sqrt(dev / 9.0), 1e-12);
    EXPECT_GT(spread, 0.0);
    ZLMfreeprob(t.env, &lp);
}

// A run cut by its tick limit counts: it has a status and a count.
TEST(TuneRepeatedRuns, ATimeLimitedMipRunCounts) {
    const std::string path = miptest::miplib_dir() + "lseu.mps.gz";
    if (!std::ifstream(path).good()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    TuneEnv t;
    ZLMsetintparam(t.env, kRuns, 2);
    ZLMsetintparam(t.env, kMeasure, 1);
    ZLMsetdblparam(t.env, ZLM_PARAM_DETTILIM, 10.0);
    ZLMLPptr lp = read_model(t.env, path);
    ASSERT_NE(lp, nullptr);
    double spread = -1;
    EXPECT_EQ(repeated(t, lp, &spread), 0) << t.out;
    EXPECT_NE(t.out.find("time limit exceeded"), std::string::npos) << t.out;
    for (const auto& [run, v] : run_lines(t.out)) EXPECT_GE(v, 0.0) << run;
    EXPECT_LT(spread, 1e75);
    ZLMfreeprob(t.env, &lp);
}

// A stop asked for before the third run ends the report there: lines 1, 2
// and one numbered N with -1.
TEST(TuneRepeatedRuns, AnAbortedThirdRunEndsTheReport) {
    TuneEnv t;
    ZLMsetintparam(t.env, kMeasure, 1);
    ZLMLPptr lp = tiny_lp(t.env);
    volatile int stop = 0;
    ZLMsetterminate(t.env, &stop);
    hooked h([&](zlmenv*, int run) { stop = run >= 3 ? 1 : 0; });
    double spread = -1;
    EXPECT_EQ(repeated(t, lp, &spread), 9024);
    const auto lines = run_lines(t.out);
    ASSERT_EQ(lines.size(), 3u) << t.out;
    EXPECT_EQ(lines[0].first, 1);
    EXPECT_EQ(lines[1].first, 2);
    EXPECT_EQ(lines[2].first, 10);
    EXPECT_EQ(lines[2].second, -1.0);
    // Two equal successful runs v against the mean over all ten, 2v / 10:
    // each deviates by 1 - 5 = -4, and the spread over the two is 4.
    ASSERT_EQ(lines[0].second, lines[1].second);
    EXPECT_DOUBLE_EQ(spread, 4.0);
    ZLMsetterminate(t.env, nullptr);
    ZLMfreeprob(t.env, &lp);
}

TEST(TuneRepeatedRuns, LevelZeroPrintsNothingAndStillSilencesTheDisplays) {
    TuneEnv t;
    ZLMsetintparam(t.env, kRuns, 2);
    ZLMsetintparam(t.env, kLevel, 0);
    ZLMsetintparam(t.env, ZLM_PARAM_SIMDISPLAY, 2);
    ZLMsetintparam(t.env, ZLM_PARAM_BARDISPLAY, 2);
    ZLMsetintparam(t.env, ZLM_PARAM_ADVIND, 2);
    const auto before = t.changed();
    ZLMLPptr lp = tiny_lp(t.env);
    std::vector<int> seen;
    hooked h([&](zlmenv* env, int) {
        auto* e = reinterpret_cast<ZLMENVptr>(env);
        for (int id : {ZLM_PARAM_SIMDISPLAY, ZLM_PARAM_BARDISPLAY, ZLM_PARAM_MIPDISPLAY, ZLM_PARAM_ADVIND}) {
            int v = -1;
            ZLMgetintparam(e, id, &v);
            seen.push_back(v);
        }
    });
    double spread = -1;
    EXPECT_EQ(repeated(t, lp, &spread), 0);
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(seen, std::vector<int>(8, 0));
    EXPECT_EQ(t.changed(), before);
    ZLMfreeprob(t.env, &lp);
}

TEST(TuneRepeatedRuns, BadArguments) {
    TuneEnv t;
    ZLMLPptr lp = tiny_lp(t.env);
    double spread = 0;
    EXPECT_EQ(repeated(t, lp, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(repeated(t, nullptr, &spread), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(spread, 1e75);
    EXPECT_EQ(tune_repeated_runs(nullptr, reinterpret_cast<zlmlp*>(lp), &spread), ZLMERR_NO_ENVIRONMENT);
    ZLMfreeprob(t.env, &lp);
}

}  // namespace
}  // namespace zelmo
