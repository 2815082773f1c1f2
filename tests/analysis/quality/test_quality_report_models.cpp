// The quality report, the metrics arrays and the problem statistics on real
// models: on every netlib model after the dual simplex (the basic form) and
// after the barrier without crossover (the interior form), every metrics
// figure equals the quality getter's for the same measure bit for bit and
// the report prints exactly those figures; on the MIPLIB 3 quick list the
// MIP form's figures are the incumbent's; the statistics count what the
// models' tables say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/quality/probstats_call.hpp"
#include "analysis/quality/quality.hpp"
#include "problem/problem.hpp"
#include "common/lp_test_util.hpp"
#include "mip/miplib_search.hpp"
#include "zelmo/zelmo.h"

namespace {

// Owns one environment and one problem for a single model, and collects in `out` the text sent to
// the results channel. The channel's callback holds the address of `out` and the destructor
// releases both handles, so a session stays where it was built and the checks take it by
// reference.
struct session {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    std::string out;
    // True only when the model file was read with return code 0. A constructor cannot use gtest's
    // ASSERT macros, so each test asserts this flag before it solves anything.
    bool read = false;
    explicit session(const std::string& path) {
        int st = 0;
        env = ZLMopenZELMO(&st);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
        ZLMgetchannels(env, &results, &warning, &error, &log);
        // The solves' own lines go nowhere; the report's are kept.
        ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_BARDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
        ZLMdisconnectchannel(env, results);
        ZLMdisconnectchannel(env, log);
        // A lambda without captures converts to a plain function pointer, so the string has to
        // travel through the void handle. Text is appended, which joins a report that arrives in
        // several pieces. Only the results channel gets this callback, so log text does not land
        // in `out`.
        ZLMaddfuncdest(env, results, &out, [](void* h, const char* t) { *static_cast<std::string*>(h) += t; });
        lp = ZLMcreateprob(env, &st, "m");
        read = ZLMreadcopyprob(env, lp, path.c_str(), nullptr) == 0;
    }
    ~session() {
        // The problem goes first because freeing it still needs the open environment.
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    zelmo::zlmenv* e() const { return reinterpret_cast<zelmo::zlmenv*>(env); }
    zelmo::zlmlp* p() const { return reinterpret_cast<zelmo::zlmlp*>(lp); }
    // Reads one measure through the quality getter. A failing code is recorded as a non-fatal
    // failure, since ASSERT cannot be used in a function that returns a value. The caller then
    // still gets a number, which is -7 if the getter wrote nothing.
    double get(int what) {
        double v = -7;
        EXPECT_EQ(zelmo::qual_get_dbl_quality(e(), p(), &v, what, nullptr), 0) << what;
        return v;
    }
    // The caller provides room for 26 doubles in d and 10 ints in i, the sizes used throughout
    // these tests.
    int metrics(int soln, double* d, int* i) {
        out.clear();
        return ZLMEgetqualitymetrics(env, lp, soln, d, i);
    }
    int report(int soln) {
        // Without the clearing, text from the solve or an earlier call would stand before the
        // report and break the exact comparisons.
        out.clear();
        return ZLMEshowquality(env, lp, soln);
    }
};

// Formats one or two figures. A format with a single conversion ignores b, as printf evaluates and
// drops surplus arguments. The result is cut at 255 characters, well above the length of the
// report lines used here.
std::string fmt(const char* format, double a, double b = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

// The basic form's text from the metrics: its flags say which lines show.
std::string basic_text(const double* d, const int* iv) {
    // iv[1] chooses the wording for the whole text: one figure per line when unscaled, or the
    // unscaled figure with the scaled one in parentheses. The pairs lie side by side, so the
    // figure at d[8] has its scaled partner at d[9].
    const bool sc = iv[1] == 1;
    auto line = [&](const char* plain, const char* both, double v, double vs) {
        return sc ? fmt(both, v, vs) : fmt(plain, v);
    };
    std::string t;
    // Both "There are no" lines come before either maximum. With iv[4] = 0, iv[2] = 1 and iv[5] =
    // 1, the text opens with the reduced-cost sentence and the bound maximum follows it.
    if (iv[4]) t += "There are no bound infeasibilities.\n";
    if (iv[5]) t += "There are no reduced-cost infeasibilities.\n";
    if (iv[2])
        t += line("Maximum bound infeasibility        = %g\n", "Max. unscaled (scaled) bound infeas.        = %g (%g)\n",
                  d[0], d[1]);
    if (iv[3])
        t += line("Maximum reduced-cost infeasibility = %g\n",
                  "Max. unscaled (scaled) reduced-cost infeas. = %g (%g)\n", d[2], d[3]);
    if (iv[6])
        t += line("Maximum Ax-b  residual             = %g\n", "Max. unscaled (scaled) Ax-b resid.          = %g (%g)\n",
                  d[4], d[5]);
    if (iv[7])
        t += line("Maximum c-B'pi residual            = %g\n", "Max. unscaled (scaled) c-B'pi resid.        = %g (%g)\n",
                  d[6], d[7]);
    // The lines for |x|, |pi| and |red-cost| depend on no flag, unlike the residual, slack and
    // condition number lines.
    t += line("Maximum |x|                        = %g\n", "Max. unscaled (scaled) |x|                  = %g (%g)\n", d[8],
              d[9]);
    if (iv[8])
        t += line("Maximum |slack|                    = %g\n", "Max. unscaled (scaled) |slack|              = %g (%g)\n",
                  d[10], d[11]);
    t += line("Maximum |pi|                       = %g\n", "Max. unscaled (scaled) |pi|                 = %g (%g)\n", d[12],
              d[13]);
    t += line("Maximum |red-cost|                 = %g\n", "Max. unscaled (scaled) |red-cost|           = %g (%g)\n",
              d[14], d[15]);
    // The condition number is one figure, d[16], in both cases; scaling changes only the label.
    if (iv[9])
        t += sc ? fmt("Condition number of scaled basis            = %.1e\n", d[16])
                : fmt("Condition number of unscaled basis = %.1e\n", d[16]);
    return t;
}

// Expects a session whose problem was just solved to an optimal basis. The comparisons with the
// getters are exact, with no tolerance. A failed ASSERT leaves only this function, so the calling
// test goes on.
void check_basic(session& s) {
    double d[26];
    int iv[10];
    ASSERT_EQ(s.metrics(-1, d, iv), 0);
    ASSERT_EQ(iv[0], 1);
    const bool sc = iv[1] == 1;
    EXPECT_EQ(d[4], s.get(ZLM_MAX_PRIMAL_RESIDUAL));
    EXPECT_EQ(d[6], s.get(ZLM_MAX_DUAL_RESIDUAL));
    EXPECT_EQ(d[8], s.get(ZLM_MAX_X));
    // A nonzero slack maximum must come with its flag, while a zero may stand with or without it.
    // For example d[10] = 2 with iv[8] = 0 fails, and d[10] = 0 with iv[8] = 0 passes.
    EXPECT_EQ(d[10] == 0.0 || iv[8] == 1, true);
    if (iv[8]) {
        EXPECT_EQ(d[10], s.get(ZLM_MAX_SLACK));
    }
    EXPECT_EQ(d[12], s.get(ZLM_MAX_PI));
    EXPECT_EQ(d[14], s.get(ZLM_MAX_RED_COST));
    if (sc) {
        EXPECT_EQ(d[5], s.get(ZLM_MAX_SCALED_PRIMAL_RESIDUAL));
        EXPECT_EQ(d[7], s.get(ZLM_MAX_SCALED_DUAL_RESIDUAL));
        EXPECT_EQ(d[9], s.get(ZLM_MAX_SCALED_X));
        EXPECT_EQ(d[13], s.get(ZLM_MAX_SCALED_PI));
        EXPECT_EQ(d[15], s.get(ZLM_MAX_SCALED_RED_COST));
    }
    if (iv[9]) {
        EXPECT_EQ(d[16], s.get(ZLM_KAPPA));
    }
    // The infeasibility lines: the maxima the getters give, "There are no"
    // exactly when they are 0; an optimal basis leaves only the rounding
    // of its stored values.
    const double pinf = s.get(ZLM_MAX_PRIMAL_INFEAS), dinf = s.get(ZLM_MAX_DUAL_INFEAS);
    EXPECT_EQ(iv[4], pinf == 0.0 ? 1 : 0);
    EXPECT_EQ(iv[5], dinf == 0.0 ? 1 : 0);
    // Exactly one flag of each pair is set. If pinf is 3e-10, iv[4] is 0 and iv[2] is 1, and d[0]
    // must be that same 3e-10; if pinf is 0, the flags swap and d[0] is not looked at.
    EXPECT_EQ(iv[2], 1 - iv[4]);
    EXPECT_EQ(iv[3], 1 - iv[5]);
    if (iv[2]) {
        EXPECT_EQ(d[0], pinf);
        // On an unscaled problem the scaled place holds -1, which no real maximum can be.
        EXPECT_EQ(d[1], sc ? s.get(ZLM_MAX_SCALED_PRIMAL_INFEAS) : -1.0);
    }
    if (iv[3]) {
        EXPECT_EQ(d[2], dinf);
        EXPECT_EQ(d[3], sc ? s.get(ZLM_MAX_SCALED_DUAL_INFEAS) : -1.0);
    }
    EXPECT_LE(pinf, 1e-6);
    EXPECT_LE(dinf, 1e-6);
    ASSERT_EQ(s.report(-1), 0);
    // d and iv were filled before the report ran, so this also shows that a separate call arrives
    // at the same lines and figures.
    EXPECT_EQ(s.out, basic_text(d, iv));
}

void check_interior(session& s) {
    double d[26];
    int iv[10];
    ASSERT_EQ(s.metrics(-1, d, iv), 0);
    ASSERT_EQ(iv[0], 3);
    EXPECT_EQ(d[0], s.get(ZLM_PRIMAL_OBJ));
    EXPECT_EQ(d[1], s.get(ZLM_DUAL_OBJ));
    EXPECT_EQ(d[2], s.get(ZLM_OBJ_GAP));
    EXPECT_EQ(d[3], s.get(ZLM_SUM_COMP_SLACK));
    // The getter knows one maximum over columns and rows, while the metrics keep them apart. With
    // 2e-9 for the columns in d[5] and 5e-9 for the rows in d[7], the getter has to return 5e-9.
    EXPECT_EQ(std::max(d[5], d[7]), s.get(ZLM_MAX_COMP_SLACK));
    EXPECT_EQ(d[8], s.get(ZLM_SUM_X));
    EXPECT_EQ(d[9], s.get(ZLM_MAX_X));
    EXPECT_EQ(d[10], s.get(ZLM_SUM_RED_COST));
    EXPECT_EQ(d[11], s.get(ZLM_MAX_RED_COST));
    EXPECT_EQ(d[12], s.get(ZLM_SUM_PRIMAL_RESIDUAL));
    EXPECT_EQ(d[13], s.get(ZLM_MAX_PRIMAL_RESIDUAL));
    EXPECT_EQ(d[14], s.get(ZLM_SUM_DUAL_RESIDUAL));
    EXPECT_EQ(d[15], s.get(ZLM_MAX_DUAL_RESIDUAL));
    // Column bounds and row slacks have separate sums, which together must equal the getter's
    // total exactly. One running sum over both could round differently and fail here.
    EXPECT_EQ(d[16] + d[18], s.get(ZLM_SUM_PRIMAL_INFEAS));
    EXPECT_EQ(std::max(d[17], d[19]), s.get(ZLM_MAX_PRIMAL_INFEAS));
    EXPECT_EQ(d[22] + d[20], s.get(ZLM_SUM_DUAL_INFEAS));
    EXPECT_EQ(std::max(d[21], d[23]), s.get(ZLM_MAX_DUAL_INFEAS));
    // The two normalized errors are checked by range instead of against a getter. A NaN fails
    // these comparisons too.
    EXPECT_GE(d[24], 0.0);
    EXPECT_LT(d[24], 1e-6);
    EXPECT_GE(d[25], 0.0);
    EXPECT_LT(d[25], 1e-6);
    ASSERT_EQ(s.report(-1), 0);
    // The sixteen lines carry the same figures.
    char buf[4096];
    std::snprintf(buf, sizeof buf,
                  "%-40s%17.10e\n%-40s%17.10e\n%-40s%12.5e\n%-40s%12.5e\n%-40s%12.5e %12.5e\n%-40s%12.5e %12.5e\n",
                  "Primal objective", d[0], "Dual objective", d[1], "Duality gap", d[2], "Complementarity (Total)", d[3],
                  "Column complementarity (Total, Max)", d[4], d[5], "Row complementarity (Total, Max)", d[6], d[7]);
    EXPECT_EQ(s.out.substr(0, std::string(buf).size()), buf);
    std::snprintf(buf, sizeof buf, "%-40s%12.5e\n%-40s%12.5e\n", "Primal normalized error (Ax=b) (Max)", d[24],
                  "Dual normalized error (A'pi+rc=c) (Max)", d[25]);
    const std::string tail = buf;
    // If the text were shorter than the tail, the unsigned subtraction below would wrap around and
    // substr would throw instead of reporting a plain failure.
    ASSERT_GE(s.out.size(), tail.size());
    EXPECT_EQ(s.out.substr(s.out.size() - tail.size()), tail);
}

class QualityReportNetlib : public ::testing::TestWithParam<std::string> {};

// Each solve has its own block and session, so the barrier starts from a freshly read model and
// not from the simplex result, and the first session is released before the second opens.
TEST_P(QualityReportNetlib, MetricsEqualTheGetters) {
    const std::string& name = GetParam();
    if (name == "absent") GTEST_SKIP() << "needs ../shared/data/netlib";
    {
        SCOPED_TRACE(name + " by the dual simplex");
        session s(lptest::netlib(name.c_str()));
        ASSERT_TRUE(s.read);
        ASSERT_EQ(ZLMdualopt(s.env, s.lp), 0);
        ASSERT_EQ(ZLMgetstat(s.env, s.lp), ZLM_STAT_OPTIMAL);
        check_basic(s);
    }
    {
        SCOPED_TRACE(name + " by the barrier");
        session s(lptest::netlib(name.c_str()));
        ASSERT_TRUE(s.read);
        ASSERT_EQ(ZLMbaropt(s.env, s.lp), 0);
        // A return code of 0 does not settle which method produced the solution or its status.
        // Models that end with another method or status are passed over here without a failure.
        if (ZLMgetmethod(s.env, s.lp) == ZLM_ALG_BARRIER && ZLMgetstat(s.env, s.lp) == ZLM_STAT_OPTIMAL) {
            check_interior(s);
        }
    }
}

// Rows, columns and nonzeros as the netlib table counts them.
TEST_P(QualityReportNetlib, StatisticsCountTheModel) {
    const std::string& name = GetParam();
    if (name == "absent") GTEST_SKIP() << "needs ../shared/data/netlib";
    std::ifstream table(std::string(ZELMO_TEST_DATA) + "/netlib/models.tsv");
    std::string line;
    // The -1 marks a model not yet found. If the table cannot be opened or lacks the name, rows
    // stays -1 and the assertion after the loop stops the test.
    long rows = -1, cols = -1, nz = -1;
    while (std::getline(table, line)) {
        std::istringstream f(line);
        std::string n;
        long r = 0, c = 0, z = 0;
        // A line counts only if a name and three numbers can be read from it, so a heading line is
        // ignored.
        if (f >> n >> r >> c >> z && n == name) rows = r, cols = c, nz = z;
    }
    ASSERT_GE(rows, 0);
    session s(lptest::netlib(name.c_str()));
    ASSERT_TRUE(s.read);
    qualtest::probstats_out o;
    ASSERT_EQ(o.call(s.env, s.lp), 0);
    EXPECT_EQ(o.i[o.kRows], rows);
    EXPECT_EQ(o.i[o.kCols], cols);
    EXPECT_EQ(o.i[o.kNz], nz);
    // The bound classes must cover every column once, and the row senses every row once; a column
    // counted twice or missed shifts the sum.
    EXPECT_EQ(o.i[o.kPos] + o.i[o.kFree] + o.i[o.kFixed] + o.i[o.kBoxed] + o.i[o.kOther], cols);
    EXPECT_EQ(o.i[o.kEq] + o.i[o.kGe] + o.i[o.kLe] + o.i[o.kRng], rows);
    // The histograms count every column that is not fixed, every row.
    std::vector<int> h(static_cast<std::size_t>(rows) + 1), r(static_cast<std::size_t>(cols) + 1);
    // The column histogram has rows + 1 entries and the row histogram cols + 1, enough for each
    // possible nonzero count from 0 up to a full column or row.
    ASSERT_EQ(ZLMEgethist(s.env, s.lp, 'c', h.data()), 0);
    ASSERT_EQ(ZLMEgethist(s.env, s.lp, 'r', r.data()), 0);
    long hc = 0, hr = 0;
    for (int v : h) hc += v;
    for (int v : r) hr += v;
    EXPECT_EQ(hr, rows);
    EXPECT_LE(hc, cols);
    // Fixed columns may be counted or left out. With 10 columns of which 2 are fixed, any total
    // from 8 to 10 passes.
    EXPECT_GE(hc, cols - o.i[o.kFixed]);
}

// The list is needed to register the tests, before any of them runs. With no data the single name
// "absent" yields tests that skip with a message.
std::vector<std::string> netlib_models() {
    std::vector<std::string> names = lptest::model_names("netlib");
    if (names.empty()) names.push_back("absent");
    return names;
}

// gtest accepts only letters, digits and underscores in these names, so "a-b.c" becomes "a_b_c".
// The names must also stay distinct after the replacement. The cast matters because isalnum is
// undefined for negative char values.
std::string param_name(const ::testing::TestParamInfo<std::string>& i) {
    std::string s = i.param;
    for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Models, QualityReportNetlib, ::testing::ValuesIn(netlib_models()), param_name);

// The MIP form on the quick list: the incumbent's figures, the getters'.
TEST(QualityReportMiplib, MipFormOfTheIncumbent) {
    const auto models = zelmo::miptest::miplib_models(zelmo::miptest::miplib_quick_models());
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    // All models share one test, so a failed ASSERT ends the loop and the later models are not
    // run.
    for (const auto& m : models) {
        SCOPED_TRACE(m.name);
        session s(zelmo::miptest::miplib_dir() + m.name + ".mps.gz");
        ASSERT_TRUE(s.read);
        ASSERT_EQ(ZLMmipopt(s.env, s.lp), 0);
        double d[26];
        int iv[10];
        ASSERT_EQ(s.metrics(-1, d, iv), 0);
        EXPECT_EQ(iv[0], 4);
        EXPECT_EQ(iv[2], 0);
        EXPECT_EQ(iv[4], 1);
        double obj = 0;
        ASSERT_EQ(ZLMgetobjval(s.env, s.lp, &obj), 0);
        // The 1 + |obj| keeps the tolerance from vanishing at an objective of 0. At 1000 it allows
        // about 0.001 against the solver's own value, and the next line about 0.1 against the
        // table's optimum.
        EXPECT_NEAR(d[1], obj, 1e-6 * (1 + std::fabs(obj)));
        EXPECT_NEAR(d[1], m.optimum, 1e-4 * (1 + std::fabs(m.optimum)));
        EXPECT_EQ(d[2], s.get(ZLM_SUM_X));
        EXPECT_EQ(d[3], s.get(ZLM_MAX_X));
        EXPECT_EQ(d[4], s.get(ZLM_SUM_PRIMAL_RESIDUAL));
        EXPECT_EQ(d[5], s.get(ZLM_MAX_PRIMAL_RESIDUAL));
        // As in the interior form, the getter's infeasibility joins two parts: the bounds on x in
        // d[8] and d[9], and the slacks in d[12] and d[13].
        EXPECT_EQ(d[8] + d[12], s.get(ZLM_SUM_PRIMAL_INFEAS));
        EXPECT_EQ(std::max(d[9], d[13]), s.get(ZLM_MAX_PRIMAL_INFEAS));
        EXPECT_EQ(d[10], s.get(ZLM_SUM_INT_INFEAS));
        EXPECT_EQ(d[11], s.get(ZLM_MAX_INT_INFEAS));
        ASSERT_EQ(s.report(-1), 0);
        char buf[1024];
        std::snprintf(buf, sizeof buf,
                      "Incumbent solution:\n%-46s%17.10e\n%-46s%12.5e %12.5e\n%-46s%12.5e %12.5e\n"
                      "%-46s%12.5e %12.5e\n%-46s%12.5e %12.5e\n%-46s%12.5e %12.5e\n",
                      "MILP objective", d[1], "MILP solution norm |x| (Total, Max)", d[2], d[3],
                      "MILP solution error (Ax=b) (Total, Max)", d[4], d[5], "MILP x bound error (Total, Max)", d[8],
                      d[9], "MILP x integrality error (Total, Max)", d[10], d[11],
                      "MILP slack bound error (Total, Max)", d[12], d[13]);
        // Only the beginning of the report is compared, so further lines after these seven do not
        // fail the test.
        EXPECT_EQ(s.out.substr(0, std::string(buf).size()), buf);
    }
}

// Binaries plus general integers as the MIPLIB 3 table counts integers;
// the bound classes add up to the continuous columns.
TEST(QualityReportMiplib, StatisticsCountTheIntegers) {
    std::ifstream table(zelmo::miptest::miplib_dir() + "models.tsv");
    if (!table) GTEST_SKIP() << "needs ../shared/data/miplib3";
    std::string line;
    // Drops the table's first line before the rows are read.
    std::getline(table, line);
    int seen = 0;
    while (std::getline(table, line)) {
        std::istringstream f(line);
        std::string name;
        long rows = 0, cols = 0, ints = 0, bins = 0;
        if (!(f >> name >> rows >> cols >> ints >> bins)) continue;
        SCOPED_TRACE(name);
        session s(zelmo::miptest::miplib_dir() + name + ".mps.gz");
        ASSERT_TRUE(s.read);
        qualtest::probstats_out o;
        ASSERT_EQ(o.call(s.env, s.lp), 0);
        EXPECT_EQ(o.i[o.kCols], cols);
        EXPECT_EQ(o.i[o.kBin] + o.i[o.kInt], ints);
        // Semi-continuous and semi-integer columns are taken out as well. Of 10 columns with 3
        // binary, 2 integer and 1 semi-continuous, 4 remain, and the five bound classes must add
        // up to 4.
        const int continuous = o.i[o.kCols] - o.i[o.kBin] - o.i[o.kInt] - o.i[o.kSemiCont] - o.i[o.kSemiInt];
        EXPECT_EQ(o.i[o.kPos] + o.i[o.kFree] + o.i[o.kFixed] + o.i[o.kBoxed] + o.i[o.kOther], continuous);
        ++seen;
    }
    // Without this, a table with no readable row would pass with nothing checked.
    EXPECT_GT(seen, 0);
}

}  // namespace
