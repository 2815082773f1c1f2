// Model analysis through the optimizer entry step: the findings of each
// check on the smallest model that shows them, the default printer with its
// limit of ten warnings per kind and call, and the way objects are named.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/datacheck.hpp"
#include "env/env.hpp"
#include "env/model_analysis.hpp"
#include "env/params.hpp"
#include "mip/mip_records.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"

namespace zelmo::test {
namespace {

// At level 2 the optimizer entry step runs the checks tested here; at 0 and 1 it reports nothing.
constexpr int kParamDataCheck = 1056;

// A finding as text: the code and the details the case cares about.
std::string describe(int code, const void* data) {
    char buf[128];
    // The code alone decides which structure data points to, so each branch must cast to the type
    // that belongs to its code. Codes without a branch are read as mi_value_details.
    if (code == 1036) {
        const auto* d = static_cast<const mi_single_details*>(data);
        std::snprintf(buf, sizeof buf, "1036 %u/%d kind %d at %d,%d,%d", d->numerator, d->denominator, d->kind,
                      d->index[0], d->index[1], d->index[2]);
    } else if (code == 1039) {
        const auto* d = static_cast<const mi_chain_details*>(data);
        std::snprintf(buf, sizeof buf, "1039 length %d: %d %d %d", d->length, d->first, d->second, d->last);
    } else if (code == 1040 || code == 1041) {
        const auto* d = static_cast<const mi_bigm_details*>(data);
        std::snprintf(buf, sizeof buf, "%d row %d col %d %g", code, d->row, d->column, d->value);
    } else if (code == 1047) {
        const auto* d = static_cast<const mi_fraction_details*>(data);
        std::snprintf(buf, sizeof buf, "1047 (%d, %d, %d) row %d", d->whole, d->numerator, d->denominator, d->row);
    } else if (code == 1048) {
        const auto* d = static_cast<const mi_range_details*>(data);
        std::snprintf(buf, sizeof buf, "1048 row %d %g/%g", d->row, d->largest, d->smallest);
    } else {
        const auto* d = static_cast<const mi_value_details*>(data);
        std::snprintf(buf, sizeof buf, "%d at %d,%d,%d limit %g", code, d->index[0], d->index[1], d->index[2],
                      d->limit);
    }
    return buf;
}

// Receives the vector through the untyped handle and turns the details into text at once, so
// nothing keeps a pointer to data after the call returns.
int collect_finding(ZLMCENVptr, const zlmdatawarning* w, void* handle) {
    static_cast<std::vector<std::string>*>(handle)->push_back(describe(w->code, w->data));
    return 0;
}

// One constraint; each entry pairs a column index, counted from 0, with its coefficient.
struct row_spec {
    char sense;
    double rhs;
    std::vector<std::pair<int, double>> entries;
};

// The length of obj sets the number of columns, so lb, ub and ctype must be empty or have one
// value per column.
struct model_spec {
    std::vector<double> obj = {};
    std::vector<double> lb = {};  // empty: 0
    std::vector<double> ub = {};  // empty: 10
    std::vector<row_spec> rows = {};
    std::string ctype = {};  // empty: continuous
};

class ModelAnalysis : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = env_open(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanWarning], &warnings_, collect_text), 0);
        ASSERT_EQ(param_set_int(env_, kParamDataCheck, 2), 0);
        // Remembers the default callback slot, because findings() replaces it and the default
        // printer test needs it.
        saved_ = env_->callbacks->analysis;
    }
    void TearDown() override {
        // The default callback's handle is freed with the environment.
        env_->callbacks->analysis = saved_;
        env_close(&env_);
    }
    // Static, so that it can be passed as a plain function pointer with the string as its handle.
    static void collect_text(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

    // Builds the problem in a fixed order: columns, empty rows, coefficients, flush, then the raw
    // bounds and the column types. The last two write to or size themselves by lp->data, so they
    // need the columns in place.
    zlmlp* make(const model_spec& m, bool names = false) {
        int status = -1;
        zlmlp* lp = lp_create(env_, &status, "m");
        const int n = static_cast<int>(m.obj.size());
        std::vector<double> lb = m.lb.empty() ? std::vector<double>(n, 0.0) : m.lb;
        std::vector<double> ub = m.ub.empty() ? std::vector<double>(n, 10.0) : m.ub;
        // Owns the generated names. It has its full size from the start, so the pointers taken
        // with c_str() stay valid while the columns are added.
        std::vector<std::string> text(n);
        std::vector<const char*> cn(n);
        for (int j = 0; j < n; ++j) {
            text[j] = "x" + std::to_string(j + 1);
            cn[j] = text[j].c_str();
        }
        EXPECT_EQ(lp_addcols_core(env_, lp, n, m.obj.data(), lb.data(), ub.data(), nullptr, names ? cn.data() : nullptr), 0);
        std::vector<int> ri, ci;
        std::vector<double> vi;
        for (std::size_t i = 0; i < m.rows.size(); ++i) {
            const row_spec& r = m.rows[i];
            EXPECT_EQ(lp_append_rows(env_, lp, 1, &r.rhs, &r.sense, nullptr, nullptr, 1), 0);
            // Coefficients of all rows are gathered as row, column and value triplets and added in
            // one call after the rows exist.
            for (auto [j, v] : r.entries) {
                ri.push_back(static_cast<int>(i));
                ci.push_back(j);
                vi.push_back(v);
            }
        }
        if (!vi.empty()) {
            EXPECT_EQ(lp_append_nz_triplets(env_, lp, static_cast<std::int64_t>(vi.size()), ri.data(),
                                            ci.data(), vi.data()),
                      0);
        }
        // Has to come before the bounds are overwritten, because the loop below writes straight
        // into lp->data and relies on the new columns being there.
        EXPECT_EQ(chg_flush(env_, lp), 0);
        // Values beyond the infinity bound are stored as given, the way a
        // caller's copy keeps them before any check.
        for (int j = 0; j < n; ++j) {
            lp->data->lb[j] = lb[j];
            lp->data->ub[j] = ub[j];
        }
        if (!m.ctype.empty()) {
            // Sized by the column capacity, not the column count; only the first bytes, one per
            // column, are filled. The array is handed to mip_install_ctype and not freed here.
            char* t = static_cast<char*>(mem_env_alloc(env_, lp->data->colcap));
            std::memcpy(t, m.ctype.data(), m.ctype.size());
            EXPECT_EQ(mip_install_ctype(env_, lp, t), 0);
        }
        return lp;
    }

    // Runs one optimizer entry on the model with the collecting callback in place and returns the
    // findings in the order they were reported.
    std::vector<std::string> findings(const model_spec& m) {
        std::vector<std::string> out;
        lim_set_analysis_callback(env_, reinterpret_cast<cb_any_fn>(&collect_finding), &out);
        zlmlp* lp = make(m);
        EXPECT_EQ(api_optimize_enter(env_, lp), 0);
        lp_free(env_, &lp);
        // The slot holds the address of the local vector, so it must be restored before returning
        // or a later analysis would write to a dead object.
        env_->callbacks->analysis = saved_;
        return out;
    }

    zlmenv* env_ = nullptr;
    std::string warnings_;
    cb_slot saved_{};
};

TEST_F(ModelAnalysis, FindingsOfEachCheck) {
    // Widened to double this is about 0.1000000015, close to a tenth but not the nearest double to
    // it. That gap is what the finding 1/10 depends on; the double 0.1 gives none.
    const float single_tenth = 0.1f;
    struct analysis_case {
        const char* name;
        model_spec model;
        std::vector<std::string> expected;
    };
    // Limits are tested from both sides. An objective of 1e-14 is under 1e-13 and 1e-6 and gives
    // two findings, 1e-7 gives one, and 0 gives none. A lower bound of exactly -1e20 passes, while
    // -1e21 does not. Coefficients of 1e-5 and 1e4 are reported as a wide range, but fixing one
    // column at 3 leaves a single coefficient and no finding. The chain reads x0 >= x1 >= x2 >= x3
    // >= x4, its third row written as a 'L' row with the signs turned; one ordering fewer is not
    // reported.
    const analysis_case cases[] = {
        {"tiny objective", {{1e-14}}, {"1002 at -1,-1,0 limit 1e-13", "1044 at -1,-1,0 limit 1e-06"}},
        {"small objective", {{1e-7}}, {"1044 at -1,-1,0 limit 1e-06"}},
        {"zero objective", {{0.0}}, {}},
        {"huge objective", {{2e20}}, {"1001 at -1,-1,0 limit 1e+20"}},
        {"infinite lower bound", {{1.0}, {-1e20}}, {}},
        {"lower bound beyond infinity", {{1.0}, {-1e21}}, {"1003 at -1,-1,0 limit 1e+20"}},
        {"cancellation-size coefficient", {{1.0}, {}, {}, {{'L', 1.0, {{0, 5e-10}}}}},
         {"1045 at -1,0,0 limit 1e-09"}},
        {"a tenth in double precision", {{0.1}}, {}},
        {"a tenth in single precision", {{static_cast<double>(single_tenth)}}, {"1036 1/10 kind 1 at 0,0,-1"}},
        {"big-M that wants an indicator",
         {{0, 0}, {0, 0}, {5, 1}, {{'L', 0.0, {{0, 1.0}, {1, -10000.0}}}}, "CB"},
         {"1041 row 0 col 1 10000"}},
        {"chain of four orderings",
         {{0, 0, 0, 0, 0},
          {},
          {1, 1, 1, 1, 1},
          {{'G', 0, {{0, 1}, {1, -1}}}, {'G', 0, {{1, 1}, {2, -1}}}, {'L', 0, {{2, -1}, {3, 1}}}, {'G', 0, {{3, 1}, {4, -1}}}},
          "BBBBB"},
         {"1039 length 4: 0 1 4"}},
        {"chain of three orderings",
         {{0, 0, 0, 0}, {}, {1, 1, 1, 1}, {{'G', 0, {{0, 1}, {1, -1}}}, {'G', 0, {{1, 1}, {2, -1}}}, {'G', 0, {{2, 1}, {3, -1}}}}, "BBBB"},
         {}},
        {"halves and quarters", {{0, 0}, {}, {}, {{'L', 1.0, {{0, 0.5}, {1, 0.25}}}}}, {}},
        {"thirds", {{0, 0}, {}, {}, {{'L', 1.0, {{0, 1.0 / 3}, {1, 2.0 / 3}}}}}, {"1047 (3, 0, 0) row 0"}},
        {"wide coefficient range", {{0, 0}, {}, {}, {{'L', 1.0, {{0, 1e-5}, {1, 1e4}}}}}, {"1048 row 0 10000/1e-05"}},
        {"a fixed column does not count", {{0, 0}, {0, 3}, {10, 3}, {{'L', 1.0, {{0, 1e-5}, {1, 1e4}}}}}, {}},
    };
    // Compares whole vectors, so an extra finding or a different order fails too. The case name is
    // added to tell which model it was.
    for (const analysis_case& c : cases) EXPECT_EQ(findings(c.model), c.expected) << c.name;
}

TEST_F(ModelAnalysis, NothingRunsWithoutAssistance) {
    for (int level : {0, 1}) {
        ASSERT_EQ(param_set_int(env_, kParamDataCheck, level), 0);
        // The same objective gives finding 1001 at level 2, so an empty result here comes from the
        // level and not from the model.
        EXPECT_TRUE(findings({{2e20}}).empty()) << level;
        EXPECT_FALSE(api_analysis_active(env_));
    }
}

// The default callback prints ten warnings of a kind per optimizer call,
// then one line saying the rest are dropped; the next call counts anew.
TEST_F(ModelAnalysis, DefaultPrinterLimitsEachKind) {
    model_spec m;
    // Twelve columns with the same fault are two more than the printer shows, which forces the
    // closing line.
    m.obj.assign(12, 2e20);
    zlmlp* lp = make(m, true);
    // The same problem is entered twice. If the counts were kept between calls, the second round
    // would not print its ten lines again.
    for (int call = 0; call < 2; ++call) {
        warnings_.clear();
        ASSERT_EQ(api_optimize_enter(env_, lp), 0);
        std::string expected;
        for (int j = 1; j <= 10; ++j)
            expected += "ZELMO Warning  1001: Detected objective coefficient > ZLM_INFBOUND at variable 'x" +
                        std::to_string(j) + "'.\n";
        expected +=
            "ZELMO Warning  1001: Too many warnings of this type have been detected.  All further warnings "
            "of this type will be ignored.\n";
        EXPECT_EQ(warnings_, expected);
    }
    EXPECT_EQ(api_optimize_leave(env_, lp), 0);
    const zlmdatawarning unknown{1031, nullptr};
    // Calls the default printer directly with its own handle. A code it has no text for is
    // answered with an error status, and the null details do no harm in this case.
    EXPECT_EQ(api_datacheck_warning(reinterpret_cast<ZLMCENVptr>(env_), &unknown, env_->callbacks->analysis.handle),
              ZLMERR_INDEX_RANGE);
    EXPECT_STREQ(api_warning_text(1031), "Unknown modeling issue");
    lp_free(env_, &lp);
}

TEST_F(ModelAnalysis, ObjectNames) {
    // Four rows without entries are enough, since only the naming of rows and columns matters
    // here.
    model_spec m{{1.0}, {}, {}, {{'L', 1, {}}, {'L', 1, {}}, {'L', 1, {}}, {'L', 1, {}}}};
    zlmlp* lp = make(m, true);
    char buf[kWarnBufSize];
    // Rows were added without names, so the index is shown instead, counted from 0. The third
    // argument selects the wording: 1 gives a variable, 2 and 4 give a constraint.
    EXPECT_STREQ(api_warning_object_name(env_, lp, 2, 3, buf), "constraint 3");
    EXPECT_STREQ(api_warning_object_name(env_, lp, 1, 0, buf), "variable 'x1'");
    EXPECT_STREQ(api_warning_object_name(env_, lp, 4, 2, buf), "constraint 2");
    const std::string long_name(300, 'a');
    const char* ln[] = {long_name.c_str()};
    const char* rn[] = {"r7"};
    ASSERT_EQ(lp_addcols_core(env_, lp, 1, nullptr, nullptr, nullptr, nullptr, ln), 0);
    ASSERT_EQ(lp_append_rows(env_, lp, 1, nullptr, nullptr, nullptr, rn, 1), 0);
    // A named object is shown by its name in quotes and without its index.
    EXPECT_STREQ(api_warning_object_name(env_, lp, 2, 4, buf), "constraint 'r7'");
    const std::string cut = api_warning_object_name(env_, lp, 1, 1, buf);
    // A name too long for the buffer is cut, loses its quotes and gains the index. "variable 1 "
    // takes 11 characters, 240 letters of the name follow, and the three dots bring the total to
    // 254.
    EXPECT_EQ(cut.size(), 254u);
    EXPECT_EQ(cut.substr(0, 11), "variable 1 ");
    EXPECT_EQ(cut.substr(251), "...");
    // Every character between the prefix and the dots belongs to the name, so the first one that
    // is not 'a' stands at 11 + 240 = 251.
    EXPECT_EQ(cut.find_first_not_of('a', 11), 251u);
    lp_free(env_, &lp);
}

TEST_F(ModelAnalysis, FractionTable) {
    int count = 0;
    const mi_fraction_row* t = model_fraction_table(&count);
    // Stops the test on a wrong count, because the checks below use it to index the table.
    ASSERT_EQ(count, 2979);
    for (int k = 1; k < count; ++k) {
        // Strictly rising values also mean that no fraction appears twice in different terms, such
        // as 1/2 and 2/4.
        ASSERT_LT(t[k - 1].value, t[k].value);
    }
    EXPECT_EQ(t[0].p, 1);
    EXPECT_EQ(t[0].q, 100);
    // With the first row at 1/100 and the last at 99/100, the order checked above puts all other
    // values between these two.
    EXPECT_EQ(t[count - 1].p, 99);
    EXPECT_EQ(t[count - 1].q, 100);
}

}  // namespace
}  // namespace zelmo::test
