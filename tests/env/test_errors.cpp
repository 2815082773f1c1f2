// The error table and the error report: what a caller sees for each code.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/dispatch.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// One expected row: the code and its message text, without the prefix or the closing full stop
// that printing adds.
struct table_row {
    int code;
    std::string text;
};

// The rows as the source table lists them, read independently of the build.
std::vector<table_row> read_source_table() {
    std::vector<table_row> rows;
    // A file that cannot be opened gives no rows and no error here; the caller's check on the
    // number of rows catches that.
    std::ifstream in(std::string(ZELMO_SOURCE_DIR) + "/src/env/errors.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string code, name, text;
        // The first two fields end at a tab, while the text takes the rest of the line. The name
        // is read only to step over it.
        std::getline(fields, code, '\t');
        std::getline(fields, name, '\t');
        std::getline(fields, text);
        // std::stoi throws on a code field that is not a number, so a malformed row stops the test
        // instead of being skipped.
        rows.push_back({std::stoi(code), text});
    }
    return rows;
}

std::string expected_line(int code, const std::string& text) {
    char prefix[64];
    // The code is padded to five places, which gives two spaces before a four-digit code, as in
    // "Error  1001: ". The full stop is added to each text, so a text that already ends in one is
    // printed with two.
    std::snprintf(prefix, sizeof prefix, "ZELMO Error %5d: ", code);
    return prefix + text + ".\n";
}

// Appends, so output written in several pieces or by several reports adds up. Tests that check one
// report at a time must clear the string between them.
void capture_fn(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

// An environment whose error channel writes only into `out`.
class ErrorReport : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env = env_open(&status);
        ASSERT_NE(env, nullptr);
        ASSERT_EQ(status, 0);
        // Every channel loses its destinations first, so text sent to the wrong channel is lost
        // and shows up as a missing line in out.
        for (zlmchannel* ch : env->channel) chan_disconnect(env, ch);
        ASSERT_EQ(chan_add_func_dest(env, env->channel[kChanError], &out, capture_fn), 0);
    }
    void TearDown() override { env_destroy(&env); }

    zlmenv* env = nullptr;
    std::string out;
};

TEST(ErrorTable, EveryRowPrintsItsExactText) {
    std::vector<table_row> rows = read_source_table();
    // Without this, an unreadable source table would leave the loop below with nothing to compare.
    ASSERT_GT(rows.size(), 200u);
    std::size_t count = 0;
    err_table(&count);
    EXPECT_EQ(count, rows.size());
    char buffer[kErrBufSize];
    for (const table_row& row : rows) {
        SCOPED_TRACE(row.code);
        // Success is shown by returning the caller's own buffer; null stands for a code without a
        // row.
        ASSERT_EQ(err_string(nullptr, row.code, buffer), buffer);
        EXPECT_EQ(std::string(buffer), expected_line(row.code, row.text));
        EXPECT_EQ(err_lookup(row.code)->code, row.code);
    }
}

TEST(ErrorTable, TableIsSortedWithoutRepeats) {
    std::size_t count = 0;
    const error_entry* t = err_table(&count);
    // The strict comparison rejects a repeated code as well as a wrong order.
    for (std::size_t i = 1; i < count; ++i) EXPECT_LT(t[i - 1].code, t[i].code);
}

TEST(ErrorTable, CodesWithoutRowGiveNull) {
    char buffer[kErrBufSize];
    EXPECT_EQ(err_string(nullptr, 7777, buffer), nullptr);
    // The buffer is filled with a fallback line even though the return value is null, so callers
    // must test the pointer to tell the two outcomes apart.
    EXPECT_STREQ(buffer, "ZELMO Error  7777: Unknown error code.\n");
    // A failed lookup returns an entry whose code is -1, not a null pointer.
    EXPECT_EQ(err_lookup(9034)->code, -1);
    EXPECT_EQ(err_lookup(INT_MIN)->code, -1);
    EXPECT_EQ(err_lookup(INT_MAX)->code, -1);

    // Without an environment: only 1..99999 is answered.
    for (int code : {0, -1001, 100000, 7777}) {
        // The first three lie outside the accepted range; 7777 is inside it but has no row.
        SCOPED_TRACE(code);
        EXPECT_EQ(err_string_noenv(code, buffer), nullptr);
    }
    ASSERT_EQ(err_string_noenv(1001, buffer), buffer);
    EXPECT_STREQ(buffer, "ZELMO Error  1001: Out of memory.\n");
}

TEST(ErrorTable, IsErrorCode) {
    struct {
        int code;
        int expected;
    } cases[] = {{-1001, 1}, {1000, 1}, {999, 0}, {0, 0}, {-999, 0}, {9034, 1}};
    // Only the magnitude counts, from 1000 upward, and a row is not needed: 9034 qualifies
    // although the table does not have it.
    for (auto c : cases) EXPECT_EQ(err_is_error_code(c.code), c.expected) << c.code;
}

TEST_F(ErrorReport, StatusesAndTheirLines) {
    // A negative status means the message was already printed, so -1226 becomes 1226 with no
    // output. Codes without a row differ: 7777 prints a fallback line, 9034 prints nothing. That
    // fallback has two spaces after the colon, where err_string writes one.
    struct {
        int status;
        int after;
        const char* printed;
    } cases[] = {
        {0, 0, ""},
        {-1226, 1226, ""},
        {1001, 1001, "ZELMO Error  1001: Out of memory.\n"},
        // Conversions have no values in a plain report: shown as they stand.
        {1205, 1205, "ZELMO Error  1205: %s: 'begin' value %lld is less than %lld.\n"},
        {1003, 1003, "ZELMO Error  1003: Bad argument to Callable Library routine..\n"},
        {7777, 7777, "ZELMO Error  7777:  Unknown error code.\n"},
        {9034, 9034, ""},
        {1101, 1101, "ZELMO Error  1101: Presolve determines problem is infeasible or unbounded.\n"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.status);
        out.clear();
        int status = c.status;
        err_report(env, &status);
        EXPECT_EQ(status, c.after);
        EXPECT_EQ(out, c.printed);
    }
}

TEST_F(ErrorReport, PresolveOutcomesFollowHiddenParameter) {
    // With the parameter at 0 these outcomes are silent but the status is kept. With the default,
    // as the 1101 case above shows, the line is printed.
    ASSERT_EQ(param_set_int(env, kParamReportPresolveOutcome, 0), 0);
    for (int code : {1101, 1106, 1117, 1118, 1123, 1124}) {
        int status = code;
        err_report(env, &status);
        EXPECT_EQ(status, code);
    }
    EXPECT_EQ(out, "");
    // Other codes are not affected.
    int status = 1103;
    err_report(env, &status);
    EXPECT_EQ(out, "ZELMO Error  1103: No presolved problem created.\n");
}

TEST_F(ErrorReport, NegatedCodeIsNotPrintedAgain) {
    // Printing returns the negated code, which tells the later report to flip the sign back and
    // stay silent. Losing the sign on the way would show the user the same error twice.
    int status = err_print(env, ZLMERR_COL_INDEX_RANGE, 17);
    EXPECT_EQ(status, -ZLMERR_COL_INDEX_RANGE);
    EXPECT_EQ(out, "ZELMO Error  1201: Column index 17 out of range.\n");
    err_report(env, &status);
    EXPECT_EQ(status, ZLMERR_COL_INDEX_RANGE);
    EXPECT_EQ(out, "ZELMO Error  1201: Column index 17 out of range.\n");
}

TEST_F(ErrorReport, InvalidEnvironmentIsSilent) {
    int status = 1001;
    err_report(nullptr, &status);
    EXPECT_EQ(status, 1001);
    zlmenv* saved = env->self_valid;
    // An environment counts as valid only while this pointer is intact. It is put back before the
    // checks, since TearDown still has to destroy the environment.
    env->self_valid = nullptr;
    err_report(env, &status);
    env->self_valid = saved;
    EXPECT_EQ(out, "");
}

TEST_F(ErrorReport, ReportingChargesNoTicks) {
    // The report below really prints, yet the count must equal this value afterwards, so that
    // showing a message does not alter measured work.
    std::uint64_t before = clk_count(clk_current(env));
    int status = 1001;
    err_report(env, &status);
    EXPECT_EQ(clk_count(clk_current(env)), before);
    EXPECT_EQ(env->ticks->depth, 0u);
}

TEST_F(ErrorReport, NarrowCount) {
    EXPECT_EQ(err_narrow_count(env, 12345), 12345);
    // INT_MIN itself still fits and passes without a message; only values beyond the range are
    // clamped.
    EXPECT_EQ(err_narrow_count(env, INT_MIN), INT_MIN);
    EXPECT_EQ(out, "");
    // 3000000000 is above 2147483647, so the result is INT_MAX and the overflow is reported. The
    // negative twin below clamps to INT_MIN.
    EXPECT_EQ(err_narrow_count(env, 3000000000LL), INT_MAX);
    EXPECT_EQ(out, "ZELMO Error  1810: 32-bit overflow.\n");
    out.clear();
    EXPECT_EQ(err_narrow_count(env, -3000000000LL), INT_MIN);
    EXPECT_EQ(out, "ZELMO Error  1810: 32-bit overflow.\n");
    // Without an environment there is nowhere to print, but the value is clamped all the same.
    EXPECT_EQ(err_narrow_count(nullptr, 3000000000LL), INT_MAX);
}

TEST_F(ErrorReport, TextKeepsConversionsForTheCaller) {
    EXPECT_STREQ(err_text(env, 1205),
                 "ZELMO Error  1205: %s: 'begin' value %lld is less than %lld.\n");
    // The text is held in the environment, not in memory the caller owns, so it must not be freed
    // and should be used before the message is overwritten.
    EXPECT_EQ(err_text(env, 1205), env->message);
    EXPECT_STREQ(err_text(env, 7777), "Unknown error code 7777.\n");
    EXPECT_STREQ(err_text(nullptr, 1001), "ZELMO Error  1001: Out of memory.\n");
}

TEST_F(ErrorReport, PrintFillsConversionsByKind) {
    struct {
        int code;
        std::vector<err_arg> args;
        const char* printed;
    } cases[] = {
        {1205, {"ZLMgetx", 3LL, 5LL}, "ZELMO Error  1205: ZLMgetx: 'begin' value 3 is less than 5.\n"},
        {1442, {12, 'X', 'Y'}, "ZELMO Error  1442: Line 12: Unrecognized SOS type: XY.\n"},
        {3018, {"x1", 2.5e9, 2100000000},
         "ZELMO Error  3018: Magnitude of variable x1: 2.5e+09 exceeds integer limit 2100000000.\n"},
        // Missing values leave the conversions as they stand.
        {1205, {"f"}, "ZELMO Error  1205: f: 'begin' value %lld is less than %lld.\n"},
        // A value of the wrong kind is printed by its own kind, never reinterpreted.
        {1201, {"abc"}, "ZELMO Error  1201: Column index abc out of range.\n"},
        {1423, {3}, "ZELMO Error  1423: Could not open file '3' for reading.\n"},
        {1423, {static_cast<const char*>(nullptr)},
         "ZELMO Error  1423: Could not open file '(null)' for reading.\n"},
        // Values holding '%' are printed as they are.
        {1423, {"a%s%n%d.lp"}, "ZELMO Error  1423: Could not open file 'a%s%n%d.lp' for reading.\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.printed);
        out.clear();
        // The number of values is passed along with them, which is how a call with too few can
        // leave the remaining conversions unfilled instead of reading past the array.
        int status = err_print_args(env, nullptr, c.code, c.args.data(), static_cast<int>(c.args.size()));
        EXPECT_EQ(status, -c.code);
        EXPECT_EQ(out, c.printed);
    }
}

TEST(ErrorFormat, PercentSignsAndCutting) {
    char out[16];
    err_arg one[] = {7};
    // "%%" becomes a single percent sign and uses up no value, so 7 goes to "%d" and the result
    // has 9 characters.
    EXPECT_EQ(err_format(out, sizeof out, "100%% of %d", one, 1), 9u);
    EXPECT_STREQ(out, "100% of 7");
    // A trailing lone '%' and unknown conversions are copied.
    EXPECT_EQ(err_format(out, sizeof out, "a%", nullptr, 0), 2u);
    EXPECT_STREQ(out, "a%");
    // Neither conversion is one the formatter knows, so the value is left unused and all 5
    // characters are copied.
    EXPECT_EQ(err_format(out, sizeof out, "%n%*d", one, 1), 5u);
    EXPECT_STREQ(out, "%n%*d");
    // Longer results are cut and stay terminated.
    err_arg name[] = {"a-rather-long-file-name"};
    // The return value is the length stored, not the length needed: the full text has 30
    // characters, but 15 and the terminator fill the 16 bytes.
    EXPECT_EQ(err_format(out, sizeof out, "file '%s'", name, 1), 15u);
    EXPECT_STREQ(out, "file 'a-rather-");
}

TEST_F(ErrorReport, LogFileThatCannotBeOpenedNamesThePathAsIs) {
    // The conversions in the path would garble the message if the path were ever used as part of
    // the format.
    const char* path = "/nonexistent-zelmo-dir/log%s%n%d.txt";
    // The negated code shows that the message was already printed, so a later err_report stays
    // silent.
    EXPECT_EQ(chan_set_log_file(env, path), -ZLMERR_FAIL_OPEN_WRITE);
    EXPECT_EQ(out, std::string("ZELMO Error  1422: Could not open file '") + path +
                       "' for writing.\n");
    EXPECT_EQ(env->log_file, nullptr);
}

TEST_F(ErrorReport, ErrorStringWithEnvironment) {
    char buffer[kErrBufSize];
    EXPECT_EQ(err_get_error_string(env, 0, buffer), nullptr);
    EXPECT_EQ(err_get_error_string(env, 100000, buffer), nullptr);
    EXPECT_EQ(err_get_error_string(env, 7777, buffer), nullptr);
    ASSERT_EQ(err_get_error_string(env, 1217, buffer), buffer);
    EXPECT_STREQ(buffer, "ZELMO Error  1217: No solution exists.\n");
}

}  // namespace
}  // namespace zelmo
