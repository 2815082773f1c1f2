// Parameter files: the exact layout written, a round trip of every
// parameter, and loads that fail without changing anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_param_support.hpp"

namespace zelmo {
namespace {

using param_test::ParamEnv;
using param_test::read_file;
using param_test::temp_path;
using param_test::write_file;

// Ends in a newline, so the tests can append parameter lines to it directly.
constexpr const char* kHeader = "ZELMO Parameter File Version 12.7.0.0\n";

// Takes a std::string because some expected messages contain a file path put together at run time.
std::string error_line(int code, const std::string& text) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "ZELMO Error %5d: ", code);
    return prefix + text + ".\n";
}

// A value that survives the file's 15 significant digits.
bool survives_text(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.14e", v);
    return std::strtod(text, nullptr) == v;
}

// Sets a parameter to a value other than its default; false when the
// parameter cannot change.
bool set_non_default(zlmenv* env, const param_descriptor* d) {
    ZLMENVptr h = reinterpret_cast<ZLMENVptr>(env);
    switch (param_type_of(d)) {
        case kParamTypeInt: {
            int def, lo, hi;
            param_info_int(env, d->id, &def, &lo, &hi);
            // One step up, or one step down when the default is already the upper limit. This
            // stays in range unless the limits coincide, in which case the setter refuses and the
            // function returns false.
            const int v = def < hi ? def + 1 : def - 1;
            return ZLMsetintparam(h, d->id, v) == 0;
        }
        case kParamTypeLong: {
            long long def, lo, hi;
            ZLMinfolongparam(h, d->id, &def, &lo, &hi);
            // The comparison also keeps the addition from overflowing, since def + 1 is computed
            // only when def is below hi.
            const long long v = def < hi ? def + 1 : def - 1;
            return ZLMsetlongparam(h, d->id, v) == 0;
        }
        case kParamTypeDouble: {
            double def, lo, hi;
            ZLMinfodblparam(h, d->id, &def, &lo, &hi);
            // Tried in order until one qualifies. A default of 0 makes the first two equal to it,
            // so both are skipped and the limits come next.
            const double candidates[] = {def * 2, def / 2, lo, hi, (lo + hi) / 2, def + 1, 0.25};
            for (double v : candidates) {
                if (v == def || !survives_text(v)) continue;
                // Equal limits stand for no range, so candidates are filtered only when the limits
                // differ.
                if (lo != hi && (v < lo || v > hi)) continue;
                // The first qualifying candidate decides the result; if the setter refuses it, the
                // later ones are not tried.
                return ZLMsetdblparam(h, d->id, v) == 0;
            }
            return false;
        }
        default: {
            if (d->id == kParamIdCpuMask) return false;
            // The two encoding parameters accept only a known encoding name. Other strings get a
            // text with a blank, a hash, a percent sign, non-ASCII bytes, a control byte and a
            // quote, which is what the file format has to quote or escape.
            const char* v = d->id == 1129 || d->id == 1130 ? "UTF-8" : "with blank#hash%pct \xc3\xa9\x01\"q";
            return ZLMsetstrparam(h, d->id, v) == 0;
        }
    }
}

// Every parameter set away from its default, written, reset and read back.
// The two pairs that exclude each other take turns.
TEST_F(ParamEnv, EveryParameterSurvivesARoundTrip) {
    // Polishing time excludes the polish-after criteria, and the two tuning limits exclude each
    // other. Each round leaves out one side of both rules, so between them the rounds cover both
    // sides.
    const std::vector<std::vector<int>> skip = {{kParamIdPolishTime, kParamIdTuneDetTimeLimit},
                                                {kParamIdTuneTimeLimit, 2126, 2127, 2128, 2129, 2130, 2151}};
    const std::string path = temp_path("all.prm");
    for (const std::vector<int>& left_out : skip) {
        // Clears the values of the previous round, which would otherwise conflict with those set
        // in this one.
        ASSERT_EQ(ZLMsetdefaults(handle()), 0);
        int changed = 0;
        // The table is an array of pointers that ends with a null pointer.
        for (const param_descriptor* const* p = param_table_all(nullptr); *p != nullptr; ++p) {
            const int id = (*p)->id;
            // The screen output would echo the test's messages on stdout; the
            // layout test covers it.
            if (id == kParamIdNamesOnly || id == kParamIdScreenOutput ||
                std::find(left_out.begin(), left_out.end(), id) != left_out.end())
                continue;
            SCOPED_TRACE(id);
            // set_non_default returns false for the CPU mask, which would stop the test at the
            // assertion below.
            if ((*p)->id == kParamIdCpuMask) continue;
            ASSERT_TRUE(set_non_default(env, *p)) << errors;
            ++changed;
        }
        // Guards against an empty success: if the table or the skip lists went wrong, a handful of
        // parameters could still make a perfect round trip.
        ASSERT_GT(changed, 380);
        const auto expected = param_test::dump_all(env);
        int count = 0, surplus = 0;
        std::vector<int> ids(400);
        // The list must count as many parameters as the loop changed. The room for 400 keeps a
        // short array from being the reason for a difference.
        ASSERT_EQ(param_changed_list_prm(env, &count, ids.data(), 400, &surplus), 0);
        ASSERT_EQ(count, changed);

        ASSERT_EQ(ZLMwriteparam(handle(), path.c_str()), 0);
        ASSERT_EQ(ZLMsetdefaults(handle()), 0);
        // Proves that the reset took effect. If the values were still there, the comparison after
        // the load would pass without the file contributing anything.
        ASSERT_NE(param_test::dump_all(env), expected);
        ASSERT_EQ(ZLMreadcopyparam(handle(), path.c_str()), 0) << errors;
        EXPECT_EQ(param_test::dump_all(env), expected);
    }
    EXPECT_EQ(errors, "");
    std::remove(path.c_str());
}

TEST_F(ParamEnv, ExactLayoutOfAFile) {
    const std::string path = temp_path("layout.prm");
    ASSERT_EQ(ZLMwriteparam(handle(), path.c_str()), 0);
    EXPECT_EQ(read_file(path), kHeader);  // all at defaults: the header alone

    // Set out of order on purpose: the file lists the parameters by ascending number, 1014, 1020,
    // 1035, 1043, 1064.
    ASSERT_EQ(ZLMsetintparam(handle(), 1035, 1), 0);
    ASSERT_EQ(ZLMsetdblparam(handle(), 1014, 1e-5), 0);
    // In the file the blank and the hash stay as they are, protected by the quotes. The percent
    // sign becomes %25, the two bytes of the accented letter %c3%a9, the newline %0a and the quote
    // %22.
    ASSERT_EQ(ZLMsetstrparam(handle(), 1064, "a b#c%d\xc3\xa9\n\"e"), 0);
    ASSERT_EQ(ZLMsetlongparam(handle(), 1020, 123456789012LL), 0);
    // A hidden parameter has no name to write, so its number serves as the key.
    ASSERT_EQ(ZLMsetintparam(handle(), 1043, 0), 0);
    ASSERT_EQ(ZLMsetintparam(handle(), 1053, 1), 0);  // never written
    ASSERT_EQ(ZLMwriteparam(handle(), path.c_str()), 0);
    // Keys are padded so that values start after 33 characters, and a double is padded to 23: 20
    // characters for the 15-digit form plus three blanks.
    EXPECT_EQ(read_file(path), std::string(kHeader) +
                                   "ZLM_PARAM_EPOPT                  1.00000000000000e-05   \n"
                                   "ZLM_PARAM_ITLIM                  123456789012\n"
                                   "ZLM_PARAM_SCRIND                 1\n"
                                   "1043                             0\n"
                                   "ZLM_PARAM_WORKDIR                \"a b#c%25d%c3%a9%0a%22e\"\n");
    ASSERT_EQ(ZLMsetintparam(handle(), 1053, 0), 0);
    ASSERT_EQ(ZLMsetdefaults(handle()), 0);
    ASSERT_EQ(ZLMreadcopyparam(handle(), path.c_str()), 0) << errors;
    EXPECT_STREQ(param_str(env, 1064), "a b#c%d\xc3\xa9\n\"e");
    EXPECT_EQ(param_int(env, 1043), 0);
    EXPECT_EQ(param_dbl(env, 1014), 1e-5);
    EXPECT_EQ(param_long(env, 1020), 123456789012LL);
    // The extended writer leaves out the screen output and the callback switch.
    ASSERT_EQ(ZLMsetintparam(handle(), 2055, 0), 0);
    ASSERT_EQ(ZLMEwriteparam(handle(), path.c_str()), 0);
    const std::string ext = read_file(path);
    EXPECT_EQ(ext.find("ZLM_PARAM_SCRIND"), std::string::npos);
    EXPECT_EQ(ext.find("ZLM_PARAM_MIPCBREDLP"), std::string::npos);
    EXPECT_NE(ext.find("ZLM_PARAM_WORKDIR"), std::string::npos);
    // Leaving the two out of the file must not reset them in the environment.
    EXPECT_EQ(param_int(env, 1035), 1);
    EXPECT_EQ(param_int(env, 2055), 0);
    std::remove(path.c_str());
}

// A double that fifteen significant digits do not give back is written
// with seventeen; one they do give back keeps the fifteen-digit layout.
// Before, every double lost its last digits on the way through the file.
TEST_F(ParamEnv, DoublesComeBackBitForBit) {
    const std::string path = temp_path("digits.prm");
    struct {
        double value;
        const char* text;
    } cases[] = {
        {0.70474606957311348, "7.0474606957311348e-01 "},
        {1.0 / 3.0, "3.3333333333333331e-01 "},
        {94069.411762837131, "9.4069411762837131e+04 "},
        {2e-6, "2.00000000000000e-06   "},
        {0.25, "2.50000000000000e-01   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Makes the tested double the only changed parameter, so the file is the header and one
        // line.
        ASSERT_EQ(ZLMsetdefaults(handle()), 0);
        ASSERT_EQ(ZLMsetdblparam(handle(), 2073, c.value), 0);
        ASSERT_EQ(ZLMwriteparam(handle(), path.c_str()), 0);
        // Both forms fill the same 23 columns: 20 characters and three blanks with 15 digits, 22
        // characters and one blank with 17.
        EXPECT_EQ(read_file(path), std::string(kHeader) + "ZLM_PARAM_EPRELAX                " + c.text + "\n");
        ASSERT_EQ(ZLMsetdefaults(handle()), 0);
        ASSERT_EQ(ZLMreadcopyparam(handle(), path.c_str()), 0) << errors;
        // Exact comparison is intended, since the point is that no bit is lost.
        EXPECT_EQ(param_dbl(env, 2073), c.value);
    }
    std::remove(path.c_str());
}

// A polish time and a polish-after count exclude each other whichever is
// set first, as the polish time and the other criteria do: the count was
// taken after the time, and the file of that setting failed to load (1807).
TEST_F(ParamEnv, PolishTimeAndPolishAfterCountsExcludeEachOther) {
    for (const int count_id : {2128, 2129}) {
        SCOPED_TRACE(count_id);
        ASSERT_EQ(ZLMsetdefaults(handle()), 0);
        ASSERT_EQ(ZLMsetdblparam(handle(), kParamIdPolishTime, 10), 0);
        EXPECT_EQ(ZLMsetlongparam(handle(), count_id, 105), ZLMERR_PARAM_INCOMPATIBLE);
        EXPECT_EQ(ZLMsetlongparam(handle(), count_id, 9223372036800000000LL), 0);  // off: allowed
        // Clears the time so that the second half can try the opposite order, count first and time
        // second.
        ASSERT_EQ(ZLMsetdefaults(handle()), 0);
        ASSERT_EQ(ZLMsetlongparam(handle(), count_id, 105), 0);
        EXPECT_EQ(ZLMsetdblparam(handle(), kParamIdPolishTime, 10), ZLMERR_PARAM_INCOMPATIBLE);
    }
    errors.clear();
    ASSERT_EQ(ZLMsetdefaults(handle()), 0);
}

TEST_F(ParamEnv, StringsWithSpecialBytesSurvive) {
    const std::string path = temp_path("strings.prm");
    // A percent sign in the value must be escaped when written: the reader would otherwise turn
    // %41 into A and reject the incomplete escape at the end of "100%". The single byte \xe9 is
    // not valid UTF-8 and must survive all the same.
    const char* values[] = {"two words", "#not a comment", "100%", "%41%", "\xe4\xb8\xad\xe6\x96\x87",
                            "caf\xe9", "tab\there", " lead and trail ", ""};
    for (const char* v : values) {
        SCOPED_TRACE(v);
        ASSERT_EQ(ZLMsetdefaults(handle()), 0);
        ASSERT_EQ(ZLMsetstrparam(handle(), 2143, v), 0);
        ASSERT_EQ(ZLMwriteparam(handle(), path.c_str()), 0);
        // Puts a different value in place, so the comparison below cannot succeed on what was
        // stored before the write.
        ASSERT_EQ(ZLMsetstrparam(handle(), 2143, "other"), 0);
        ASSERT_EQ(ZLMreadcopyparam(handle(), path.c_str()), 0) << errors;
        EXPECT_STREQ(param_str(env, 2143), v);
    }
    std::remove(path.c_str());
}

// Hand-written files that fail: the code, the message, and no change.
TEST_F(ParamEnv, FailedLoadsChangeNothing) {
    struct {
        const char* body;
        int code;
        const char* message;
    } cases[] = {
        {"ZLM_PARAM_SCRIND 1\n", 1661, "Line 1:  Missing or invalid header"},
        {"# comment\n\n   \nZLM_PARAM_SCRIND 1\n", 1661, "Line 3:  Missing or invalid header"},
        {" ZELMO Parameter File Version 12.7.0.0\n", 1661, "Line 1:  Missing or invalid header"},
        {"ZELMO Parameter File Version\n", 1661, "Line 1:  Missing or invalid header"},
        {"%sZLM_PARAM_SIMDISPLAY  two\n", 1434, "Line 2: Couldn't convert 'two' to a number"},
        {"%sZLM_PARAM_EPOPT\n", 1434, "Line 2: Couldn't convert '' to a number"},
        {"%sZLM_PARAM_EPOPT x1\n", 1434, "Line 2: Couldn't convert 'x1' to a number"},
        {"%sZLM_PARAM_ITLIM --3\n", 1434, "Line 2: Couldn't convert '--3' to a number"},
        {"%sZLM_PARAM_WORKDIR \"open\n", 1660, "Line 2:  Not enough entries"},
        {"%sZLM_PARAM_WORKDIR \"bad%%4\"\n", 1660, "Line 2:  Not enough entries"},
        {"%sZLM_PARAM_WORKDIR bad%%zz\n", 1660, "Line 2:  Not enough entries"},
        {"%sZLM_PARAM_ADVIND 0\nZLM_PARAM_NOSUCH 1\n", 1028, "Bad parameter name to ZELMO parameter routine"},
        {"%s1043 0\n1011 1\n", 1013, "Bad parameter number to ZELMO parameter routine"},
        {"%szlmparam_Advance 0\n", 1028, "Bad parameter name to ZELMO parameter routine"},
        {"%sZLMPARAM_Threads -1\n", 1014, "Parameter value too small"},
        {"%sZLM_PARAM_ADVIND 7\n", 1015, "Parameter value too big"},
        {"%sZLM_PARAM_SOLUTIONTYPE 1\nZLM_PARAM_BARCROSSALG -1\n", 1807, "Incompatible parameters"},
        {"%sZLM_PARAM_WORKDIR \"%s\"\n", 1026, "String parameter is too long"},
    };
    const std::string path = temp_path("bad.prm");
    // Loading starts from the defaults, so values away from them are needed to notice a failed
    // load that forgets to put the old ones back.
    ASSERT_EQ(ZLMsetintparam(handle(), 1019, 2), 0);
    ASSERT_EQ(ZLMsetstrparam(handle(), 1064, "keep"), 0);
    ASSERT_EQ(ZLMsetintparam(handle(), 1124, 17), 0);
    const auto before = param_test::dump_all(env);
    // Longer than the 511 characters a string parameter can hold, yet short enough for the whole
    // body to fit in 1024 bytes.
    const std::string long_value(600, 'v');
    for (auto c : cases) {
        SCOPED_TRACE(c.body);
        char body[1024];
        // Rows that do not use the header or the long value leave those arguments over, which
        // printf formatting ignores.
        std::snprintf(body, sizeof body, c.body, kHeader, long_value.c_str());
        write_file(path, body);
        errors.clear();
        // Moves the random state away from the seed of 17. After the failed load it must be 17
        // again, which shows that undoing the load reapplies the seed's side effect along with the
        // values.
        env->random_state = 3;
        EXPECT_EQ(ZLMreadcopyparam(handle(), path.c_str()), c.code);
        EXPECT_EQ(errors, error_line(c.code, c.message));
        EXPECT_EQ(param_test::dump_all(env), before);
        EXPECT_EQ(env->random_state, 17);
    }
    std::remove(path.c_str());
}

TEST_F(ParamEnv, ReaderGrammar) {
    const std::string path = temp_path("grammar.prm");
    write_file(path, std::string("\n# leading comment\n") + kHeader +
                         "  \n"
                         "ZLMPARAM_Threads 2.5   # trailing\n"
                         "\tZLM_PARAM_WORKDIR   \"has # inside\" ignored\n"
                         "1001 0\n"
                         "ZLM_PARAM_EPOPT 2e-6xyz\n"
                         "ZLM_PARAM_INTSOLFILEPREFIX bare%41value tail\n");
    ASSERT_EQ(ZLMreadcopyparam(handle(), path.c_str()), 0) << errors;
    EXPECT_EQ(param_int(env, 1067), 2);
    EXPECT_EQ(warnings, "Warning, line 5: non-integral value specified for integer parameter.\n");
    EXPECT_STREQ(param_str(env, 1064), "has # inside");
    EXPECT_EQ(param_int(env, 1001), 0);
    EXPECT_EQ(param_dbl(env, 1014), 2e-6);
    EXPECT_STREQ(param_str(env, 2143), "bareAvalue");

    // While 1053 is set, keys are names only. (Loading starts from the
    // defaults, where 1053 is 0, so this shows in the reader alone.)
    write_file(path, std::string(kHeader) + "1035 1\n");
    param_set* set = nullptr;
    ASSERT_EQ(ZLMsetintparam(handle(), 1053, 1), 0);
    EXPECT_EQ(param_file_open_read(env, path.c_str(), &set), ZLMERR_BAD_PARAM_NAME);
    // A failed read hands out no set, so there is nothing to free on this path.
    EXPECT_EQ(set, nullptr);
    ASSERT_EQ(ZLMsetintparam(handle(), 1053, 0), 0);
    // Reading fills a separate set and leaves the environment alone; ZLMreadcopyparam below both
    // reads and applies. The caller owns the set and frees it.
    ASSERT_EQ(param_file_open_read(env, path.c_str(), &set), 0);
    int value = 0;
    // The return value 1 says that the set holds this parameter; the value itself comes back
    // through the pointer.
    EXPECT_EQ(param_set_get_int(set, 1035, &value, nullptr), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(param_int(env, 1035), 0);  // read, not applied
    param_set_free(env, &set);
    EXPECT_EQ(ZLMreadcopyparam(handle(), path.c_str()), 0);
    EXPECT_EQ(param_int(env, 1035), 1);
    std::remove(path.c_str());
}

TEST_F(ParamEnv, LoadingStartsFromTheDefaults) {
    const std::string path = temp_path("mipdisplay.prm");
    write_file(path, std::string(kHeader) + "ZLM_PARAM_MIPDISPLAY 4\n");
    // The file does not mention 1019, so the load must take it back to its default of 1 instead of
    // keeping this 2.
    ASSERT_EQ(ZLMsetintparam(handle(), 1019, 2), 0);
    ASSERT_EQ(ZLMsetintparam(handle(), 1035, 1), 0);
    ASSERT_EQ(ZLMreadcopyparam(handle(), path.c_str()), 0);
    EXPECT_EQ(param_int(env, 1019), 1);
    EXPECT_EQ(param_int(env, 2012), 4);
    EXPECT_EQ(param_int(env, 1035), 1);  // the screen output is kept
    std::remove(path.c_str());
}

TEST_F(ParamEnv, OtherVersionLoadsWithAWarning) {
    const std::string path = temp_path("version.prm");
    // The version ends at the first blank: the warning quotes 9.9.9 without the word after it.
    write_file(path, "ZELMO Parameter File Version 9.9.9 extra\nZLM_PARAM_ADVIND 2\n");
    ASSERT_EQ(ZLMreadcopyparam(handle(), path.c_str()), 0);
    EXPECT_EQ(param_int(env, 1001), 2);
    // A different version goes to the warning channel and the values are applied all the same.
    EXPECT_EQ(warnings, "Warning:  ZELMO version found in file " + path +
                            " (9.9.9) does not match\n          this ZELMO version (12.7.0.0).\n");
    std::remove(path.c_str());
}

TEST_F(ParamEnv, OpeningFailures) {
    // A name without extension is tried again with ".prm".
    const std::string base = temp_path("retry");
    write_file(base + ".prm", std::string(kHeader) + "ZLM_PARAM_ADVIND 0\n");
    ASSERT_EQ(ZLMreadcopyparam(handle(), base.c_str()), 0) << errors;
    EXPECT_EQ(param_int(env, 1001), 0);
    std::remove((base + ".prm").c_str());

    errors.clear();
    // This name has an extension, and the message quotes it exactly as given.
    const std::string missing = temp_path("missing.prm");
    EXPECT_EQ(ZLMreadcopyparam(handle(), missing.c_str()), ZLMERR_FAIL_OPEN_READ);
    EXPECT_EQ(errors, error_line(1423, "Could not open file '" + missing + "' for reading"));
    // Still the 0 from the previous load, not the default of 1: a file that cannot be opened must
    // not cause the reset that loading starts with.
    EXPECT_EQ(param_int(env, 1001), 0);

    errors.clear();
    const std::string nowhere = temp_path("no/such/dir/p.prm");
    EXPECT_EQ(ZLMSwriteparam(handle(), nowhere.c_str()), ZLMERR_FAIL_OPEN_WRITE);
    EXPECT_EQ(errors, error_line(1422, "Could not open file '" + nowhere + "' for writing"));
    errors.clear();
    EXPECT_EQ(ZLMLwriteparam(handle(), ""), ZLMERR_NO_FILENAME);
    // The writer treats a null name like an empty one, as no file name, while the reader reports a
    // null pointer. The three messages expected below follow the order of these calls.
    EXPECT_EQ(ZLMwriteparam(handle(), nullptr), ZLMERR_NO_FILENAME);
    EXPECT_EQ(ZLMreadcopyparam(handle(), nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(errors, error_line(1421, "File name not specified") + error_line(1421, "File name not specified") +
                          error_line(1004, "Null pointer for required data"));
}

TEST_F(ParamEnv, ReadCopyFromMemory) {
    const std::string text = std::string(kHeader) + "ZLM_PARAM_ADVIND 2\nZLM_PARAM_EPGAP 0.5\n";
    // The text is passed with its length, so the reader works from the count given here; the name
    // stands where a path would otherwise be.
    ASSERT_EQ(ZLMEreadcopyparam(handle(), "memory", text.data(), static_cast<long long>(text.size())), 0);
    EXPECT_EQ(param_int(env, 1001), 2);
    EXPECT_EQ(param_dbl(env, 2009), 0.5);
    // A negative length reads nothing: the empty text is a valid file.
    ASSERT_EQ(ZLMEreadcopyparam(handle(), "memory", text.data(), -5), 0);
    // The previous 2 is gone, so even a load that sets nothing goes back to the defaults.
    EXPECT_EQ(param_int(env, 1001), 1);
    EXPECT_EQ(ZLMEreadcopyparam(handle(), nullptr, text.data(), 3), ZLMERR_NULL_POINTER);
    const std::string bad = std::string(kHeader) + "ZLM_PARAM_ADVIND x\n";
    EXPECT_EQ(ZLMEreadcopyparam(handle(), "memory", bad.data(), static_cast<long long>(bad.size())),
              ZLMERR_BAD_NUMBER);
}

// Does not use the fixture, because the variable has to be set before the environment is opened.
TEST(ParamOverrideFile, RootEnvironmentLoadsTheNamedFile) {
    const std::string path = ::testing::TempDir() + "zelmo_param_override.prm";
    param_test::write_file(path, std::string(kHeader) + "ZLM_PARAM_ADVIND 2\n");
    ::setenv("ORNA_ZELMO_PARAMETER_FILE", path.c_str(), 1);
    int status = -1;
    // The variable is needed only during this call. It is removed before the assertions, so a
    // failure here cannot leave it set for later tests in the same process.
    zlmenv* env = env_open(&status);
    ::unsetenv("ORNA_ZELMO_PARAMETER_FILE");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(param_int(env, 1001), 2);
    env_destroy(&env);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace zelmo
