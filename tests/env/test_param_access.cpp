// Setting, reading and describing parameters through the public functions:
// range errors, cross-parameter rules, the int/64-bit fallbacks, the
// changed list, the side effects and the log file.
#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <climits>
#include <cmath>
#include <string>

#include "test_param_support.hpp"

namespace zelmo {
namespace {

using param_test::ParamEnv;

// This lies 54775807 below LLONG_MAX, so kLMax + 1 in the table of refused settings is still a
// valid long long and tests the limit without overflowing.
constexpr long long kLMax = 9223372036800000000LL;

// Rebuilds the line the error channel prints. The code is right-aligned in five columns, so 1807
// gives "ZELMO Error  1807: ". The text up to and including the code is 12 + 5 = 17 characters,
// the length the table test below compares.
std::string error_line(int code, const char* text) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "ZELMO Error %5d: ", code);
    return prefix + std::string(text) + ".\n";
}

// One table of refused settings: the code, and the value left in place.
TEST_F(ParamEnv, RefusedSettingsChangeNothing) {
    enum kind { kInt, kLong, kDbl, kStr };
    struct {
        // The kind selects the setter and also which of i, d and s is read; the other value fields
        // of the row are filler.
        kind k;
        int id;
        long long i;
        double d;
        const char* s;
        int code;
    } cases[] = {
        {kInt, 1001, -1, 0, nullptr, ZLMERR_PARAM_TOO_SMALL},          // ADVIND 0..2
        {kInt, 1001, 3, 0, nullptr, ZLMERR_PARAM_TOO_BIG},
        {kInt, 1067, 2100000001, 0, nullptr, ZLMERR_PARAM_TOO_BIG},    // thread limit
        {kInt, 1067, -1, 0, nullptr, ZLMERR_PARAM_TOO_SMALL},
        {kInt, 1000, 1, 0, nullptr, ZLMERR_BAD_PARAM_NUM},             // outside 1001..5999
        {kInt, 6000, 1, 0, nullptr, ZLMERR_BAD_PARAM_NUM},
        {kInt, 1011, 1, 0, nullptr, ZLMERR_BAD_PARAM_NUM},             // a gap
        {kInt, 1014, 1, 0, nullptr, ZLMERR_BAD_PARAM_NUM},             // a double
        {kInt, 2015, 0, 0, nullptr, ZLMERR_PARAM_TOO_SMALL},           // int64 INTSOLLIM 1..LMAX
        {kLong, 1019, 3000000000LL, 0, nullptr, ZLMERR_PARAM_TOO_BIG},  // SIMDISPLAY, beyond int
        {kLong, 1019, -3000000000LL, 0, nullptr, ZLMERR_PARAM_TOO_SMALL},
        {kLong, 1019, 4294967296LL, 0, nullptr, ZLMERR_PARAM_TOO_BIG},
        {kLong, 1019, 3, 0, nullptr, ZLMERR_PARAM_TOO_BIG},
        {kLong, 1002, -1, 0, nullptr, ZLMERR_PARAM_TOO_SMALL},          // AGGFILL 0..LMAX
        {kLong, 1002, kLMax + 1, 0, nullptr, ZLMERR_PARAM_TOO_BIG},
        {kLong, 1014, 1, 0, nullptr, ZLMERR_BAD_PARAM_NUM},
        {kDbl, 1014, 0, 1e-10, nullptr, ZLMERR_PARAM_TOO_SMALL},         // EPOPT 1e-9..0.1
        {kDbl, 1014, 0, 0.2, nullptr, ZLMERR_PARAM_TOO_BIG},
        {kDbl, 1014, 0, NAN, nullptr, ZLMERR_BAD_ARGUMENT},
        {kDbl, 1025, 0, NAN, nullptr, ZLMERR_BAD_ARGUMENT},              // no range, still a number
        {kDbl, 1001, 0, 1.0, nullptr, ZLMERR_BAD_PARAM_NUM},
        {kStr, 1064, 0, 0, "", ZLMERR_STR_PARAM_TOO_LONG},               // 512 characters, below
        {kStr, 1001, 0, 0, "x", ZLMERR_BAD_PARAM_NUM},
        {kStr, 1144, 0, 0, "0-3", ZLMERR_UNSUPPORTED_OPERATION},         // CPU mask
        {kStr, 1130, 0, 0, "no-such-encoding-x", ZLMERR_BAD_ARGUMENT},
        {kStr, 1129, 0, 0, "no-such-encoding-x", ZLMERR_BAD_ARGUMENT},
    };
    // One character more than the longest text accepted in AcceptedEdges, which has 511.
    const std::string long_text(512, 'w');
    // Kept to prove that the two refused encoding names leave the very same converter object in
    // place, not merely an equal one.
    const UConverter* converter = env->converter;
    // Taken once for the whole table and compared after the loop. A row that wrongly stores its
    // value therefore shows up at the end, without that row's trace.
    const auto before = param_test::dump_all(env);
    for (auto c : cases) {
        SCOPED_TRACE(c.id);
        // Without this the prefix check below would keep seeing the message of the first row.
        errors.clear();
        int st = 0;
        switch (c.k) {
            case kInt: st = ZLMsetintparam(handle(), c.id, static_cast<int>(c.i)); break;
            // These rows must be judged in 64 bits before any narrowing. Cut to 32 bits,
            // 4294967296 would become 0, 3000000000 would become negative and -3000000000
            // positive, so the result would be acceptance or the opposite error.
            case kLong: st = ZLMSsetlongparam(handle(), c.id, c.i); break;
            case kDbl: st = ZLMLsetdblparam(handle(), c.id, c.d); break;
            case kStr:
                // A text that starts with its terminator marks the row that wants the
                // 512-character string; other rows pass their text as it stands.
                st = ZLMsetstrparam(handle(), c.id, c.s[0] == '\0' ? long_text.c_str() : c.s);
                break;
        }
        EXPECT_EQ(st, c.code);
        // Compares up to the code and leaves the wording out, so the table does not depend on
        // message texts.
        EXPECT_EQ(errors.substr(0, 17), error_line(c.code, "").substr(0, 17));
        // The first newline must also be the last character. An empty text would satisfy this too,
        // because npos equals size() - 1 when the size is 0; the prefix check above rules that
        // out.
        EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line: " << errors;
    }
    EXPECT_EQ(param_test::dump_all(env), before);
    EXPECT_EQ(env->converter, converter);
    EXPECT_STREQ(param_str(env, 1144), "auto");
}

TEST_F(ParamEnv, AcceptedEdges) {
    // The limit itself is accepted, while the table above has 2100000001 refused for the same
    // parameter.
    EXPECT_EQ(ZLMsetintparam(handle(), 1067, 2100000000), 0);
    int def = -1, lo = -1, hi = -1;
    EXPECT_EQ(ZLMinfointparam(handle(), 1067, &def, &lo, &hi), 0);
    EXPECT_EQ(hi, 2100000000);
    // No range: any double.
    EXPECT_EQ(ZLMsetdblparam(handle(), 1025, -1e80), 0);
    EXPECT_EQ(param_dbl(env, 1025), -1e80);
    // With its terminator this fills 512 bytes, the longest text the setter takes.
    const std::string text511(511, 'd');
    EXPECT_EQ(ZLMsetstrparam(handle(), 1064, text511.c_str()), 0);
    char value[ZLM_STR_PARAM_MAX + 1];
    EXPECT_EQ(ZLMgetstrparam(handle(), 1064, value), 0);
    EXPECT_EQ(std::string(value), text511);
    EXPECT_EQ(errors, "");
}

TEST_F(ParamEnv, IntAndLongFallBackOnEachOther) {
    long long v = 0;
    // An int "no limit" given for a 64-bit parameter means the 64-bit one.
    EXPECT_EQ(ZLMsetintparam(handle(), 1020, 2100000000), 0);
    EXPECT_EQ(ZLMgetlongparam(handle(), 1020, &v), 0);
    EXPECT_EQ(v, kLMax);
    EXPECT_EQ(ZLMsetintparam(handle(), 1020, -2100000000), ZLMERR_PARAM_TOO_SMALL);
    // The translation works for the negative sign too, giving -kLMax. It succeeds here because
    // this range reaches down that far; parameter 1020 above refuses the same input as too small.
    EXPECT_EQ(ZLMsetintparam(handle(), 2013, -2100000000), 0);  // MIPINTERVAL -LMAX..LMAX
    EXPECT_EQ(param_long(env, 2013), -kLMax);
    // An ordinary int such as 5 is widened unchanged.
    EXPECT_EQ(ZLMSsetintparam(handle(), 1020, 5), 0);
    EXPECT_EQ(param_long(env, 1020), 5);
    // A 64-bit value read as int saturates without an error.
    int i = 0;
    EXPECT_EQ(ZLMgetintparam(handle(), 2017, &i), 0);
    EXPECT_EQ(i, INT_MAX);
    // -5000000000 is inside this parameter's range but below INT_MIN, so the int getter must clamp
    // at the lower end rather than wrap.
    EXPECT_EQ(ZLMsetlongparam(handle(), 2013, -5000000000LL), 0);
    EXPECT_EQ(ZLMLgetintparam(handle(), 2013, &i), 0);
    EXPECT_EQ(i, INT_MIN);
    // An int parameter read and set as 64-bit.
    EXPECT_EQ(ZLMsetlongparam(handle(), 1019, 2), 0);
    EXPECT_EQ(ZLMgetlongparam(handle(), 1019, &v), 0);
    EXPECT_EQ(v, 2);
    long long def, lo, hi;
    EXPECT_EQ(ZLMinfolongparam(handle(), 1019, &def, &lo, &hi), 0);
    EXPECT_EQ(def, 1);
    EXPECT_EQ(hi, 2);
    int idef, ilo, ihi;
    // The default and the upper limit are clamped separately to INT_MAX, and a limit that fits an
    // int, here 0, comes through as it is.
    EXPECT_EQ(ZLMSinfointparam(handle(), 2017, &idef, &ilo, &ihi), 0);
    EXPECT_EQ(idef, INT_MAX);
    EXPECT_EQ(ihi, INT_MAX);
    EXPECT_EQ(ilo, 0);
    // The three outputs are optional; a call that asks for none of them still succeeds.
    EXPECT_EQ(ZLMinfointparam(handle(), 2017, nullptr, nullptr, nullptr), 0);
    // Doubles and strings do not fall back.
    double d;
    EXPECT_EQ(ZLMgetdblparam(handle(), 1001, &d), ZLMERR_BAD_PARAM_NUM);
    EXPECT_EQ(ZLMgetlongparam(handle(), 1014, &v), ZLMERR_BAD_PARAM_NUM);
    EXPECT_EQ(ZLMinfolongparam(handle(), 1064, &def, &lo, &hi), ZLMERR_BAD_PARAM_NUM);
}

TEST_F(ParamEnv, CrossParameterRules) {
    // Solution type and crossover, in both orders.
    EXPECT_EQ(ZLMsetintparam(handle(), 1147, 1), 0);
    EXPECT_EQ(ZLMsetintparam(handle(), 3018, -1), ZLMERR_PARAM_INCOMPATIBLE);
    EXPECT_EQ(ZLMsetintparam(handle(), 1147, 0), 0);
    EXPECT_EQ(ZLMsetintparam(handle(), 3018, -1), 0);
    EXPECT_EQ(ZLMsetintparam(handle(), 1147, 2), ZLMERR_PARAM_INCOMPATIBLE);
    EXPECT_EQ(param_int(env, 1147), 0);
    // At most one tuning limit is finite.
    EXPECT_EQ(ZLMsetdblparam(handle(), 1112, 100), 0);
    EXPECT_EQ(ZLMsetdblparam(handle(), 1139, 100), ZLMERR_PARAM_INCOMPATIBLE);
    EXPECT_EQ(ZLMsetdblparam(handle(), 1112, 1e75), 0);
    EXPECT_EQ(ZLMsetdblparam(handle(), 1139, 100), 0);
    // Polishing for a time excludes polishing after a criterion.
    EXPECT_EQ(ZLMsetdblparam(handle(), 2066, 10), 0);
    EXPECT_EQ(ZLMsetdblparam(handle(), 2127, 0.5), ZLMERR_PARAM_INCOMPATIBLE);
    EXPECT_EQ(ZLMsetdblparam(handle(), 2151, 100), ZLMERR_PARAM_INCOMPATIBLE);
    EXPECT_EQ(ZLMsetdblparam(handle(), 2066, 0), 0);
    EXPECT_EQ(ZLMsetlongparam(handle(), 2128, 100), 0);
    EXPECT_EQ(ZLMsetdblparam(handle(), 2066, 10), ZLMERR_PARAM_INCOMPATIBLE);
    EXPECT_EQ(ZLMsetlongparam(handle(), 2128, kLMax), 0);
    EXPECT_EQ(ZLMsetdblparam(handle(), 2066, 10), 0);
    // Six calls above are refused and the text is never cleared, so it must hold exactly six equal
    // lines. An additional message from one of the accepted calls would break the comparison.
    const std::string line = error_line(1807, "Incompatible parameters");
    std::string six;
    for (int i = 0; i < 6; ++i) six += line;
    EXPECT_EQ(errors, six);
}

TEST_F(ParamEnv, ApiEncodingReplacesTheConverter) {
    const UConverter* before = env->converter;
    EXPECT_EQ(ZLMsetstrparam(handle(), 1130, "UTF-8"), 0);
    EXPECT_NE(env->converter, before);
    EXPECT_STREQ(param_str(env, 1130), "UTF-8");
    // Back to the defaults: the converter follows the encoding's text.
    EXPECT_EQ(ucnv_getType(env->converter), UCNV_UTF8);
    // The reset has to reopen the converter as well as restore the text; otherwise the parameter
    // would read ISO-8859-1 while strings were still converted as UTF-8.
    EXPECT_EQ(ZLMsetdefaults(handle()), 0);
    EXPECT_NE(ucnv_getType(env->converter), UCNV_UTF8);
    EXPECT_STREQ(param_str(env, 1130), "ISO-8859-1");
    // Latin-1 API text: the name's byte 0xE9 is é, unknown as a name.
    int id = 0;
    EXPECT_EQ(ZLMgetparamnum(handle(), "ZLM_PARAM_SCRIND", &id), 0);
    EXPECT_EQ(id, 1035);
}

TEST_F(ParamEnv, ParamNameOutsideTheRange) {
    char name[ZLM_STR_PARAM_MAX] = "untouched";
    EXPECT_EQ(ZLMgetparamname(handle(), 999, name), ZLMERR_BAD_PARAM_NUM);
    EXPECT_STREQ(name, "");  // a failed call leaves no stale text
    EXPECT_EQ(ZLMgetparamname(handle(), 1001, name), 0);
    EXPECT_STREQ(name, "ZLM_PARAM_ADVIND");
    EXPECT_EQ(ZLMgetparamname(handle(), 1001, nullptr), ZLMERR_NULL_POINTER);
    int id = 0;
    EXPECT_EQ(ZLMgetparamnum(handle(), "ZLM_PARAM_ADVIND", nullptr), ZLMERR_NULL_POINTER);
    // Numbers and names fail with different codes: an unknown name gives ZLMERR_BAD_PARAM_NAME, an
    // unknown number ZLMERR_BAD_PARAM_NUM.
    EXPECT_EQ(ZLMgetparamnum(handle(), "ZLM_PARAM_EPLIN", &id), ZLMERR_BAD_PARAM_NAME);
}

TEST_F(ParamEnv, ChangedListAndItsSizeQuery) {
    int count = -1, surplus = -1, ids[4] = {0, 0, 0, 0};
    // The surplus is the array length minus the number of changed parameters. Here that is 0 - 0,
    // which fits, so even a length of 0 succeeds.
    EXPECT_EQ(ZLMgetchgparam(handle(), &count, ids, 0, &surplus), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(surplus, 0);
    // Hidden parameters are not listed.
    EXPECT_EQ(ZLMsetintparam(handle(), 1043, 0), 0);
    EXPECT_EQ(ZLMgetchgparam(handle(), &count, ids, 4, &surplus), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(surplus, 4);
    // Set before 1019 on purpose: the list below still gives 1019 first, so it does not follow the
    // order of the calls.
    EXPECT_EQ(ZLMsetdblparam(handle(), 2009, 0.01), 0);
    EXPECT_EQ(ZLMsetintparam(handle(), 1019, 2), 0);
    // Length 0 against two changed parameters gives 0 - 2 = -2. The status is the same as for a
    // short array, but no message is printed, so callers can ask for the size first.
    EXPECT_EQ(ZLMgetchgparam(handle(), &count, ids, 0, &surplus), ZLMERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(surplus, -2);
    EXPECT_EQ(errors, "");  // a size query is not an error
    // A length of 1 is a real array that is too short: it receives the one number that fits, count
    // says 1, the surplus is 1 - 2 = -1, and this time the message is printed.
    EXPECT_EQ(ZLMSgetchgparam(handle(), &count, ids, 1, &surplus), ZLMERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ids[0], 1019);
    EXPECT_EQ(surplus, -1);
    EXPECT_EQ(errors, error_line(1207, "Insufficient array length"));
    EXPECT_EQ(ZLMLgetchgparam(handle(), &count, ids, 4, &surplus), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ids[0], 1019);
    EXPECT_EQ(ids[1], 2009);
    EXPECT_EQ(surplus, 2);
    EXPECT_EQ(ZLMgetchgparam(handle(), nullptr, ids, 4, &surplus), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMsetdefaults(handle()), 0);
    EXPECT_EQ(ZLMgetchgparam(handle(), &count, ids, 4, &surplus), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(surplus, 4);
    // The reset reaches the hidden parameter too, although the changed list never showed its 0.
    EXPECT_EQ(param_int(env, 1043), 1);
}

TEST_F(ParamEnv, ScreenOutputAndSeedFollowTheirParameters) {
    EXPECT_EQ(chan_has_stdout(env->channel[kChanResults]), 0);
    EXPECT_EQ(ZLMsetintparam(handle(), 1035, 1), 0);
    // One parameter switches three channels together; the log channel must stay off the screen.
    for (int ch : {kChanResults, kChanWarning, kChanError}) EXPECT_EQ(chan_has_stdout(env->channel[ch]), 1);
    EXPECT_EQ(chan_has_stdout(env->channel[kChanLog]), 0);
    EXPECT_EQ(ZLMsetdefaults(handle()), 0);
    for (int ch : {kChanResults, kChanWarning, kChanError}) EXPECT_EQ(chan_has_stdout(env->channel[ch]), 0);

    EXPECT_EQ(env->random_state, 201607292);
    // Setting the seed also restarts the generator: the stored seed and the running state both
    // become 77.
    EXPECT_EQ(ZLMsetintparam(handle(), 1124, 77), 0);
    EXPECT_EQ(env->random_state, 77);
    EXPECT_EQ(env->random_seed, 77);
}

TEST_F(ParamEnv, SnapshotRestoresValuesAndTheirSideEffects) {
    param_snapshot* snap = nullptr;
    ASSERT_EQ(param_snapshot_create(env, &snap), 0);
    const auto before = param_test::dump_all(env);
    // The first three settings act beyond their stored value, on the channels, the random state
    // and the converter. The fourth is a plain value for comparison.
    EXPECT_EQ(ZLMsetintparam(handle(), 1035, 1), 0);
    EXPECT_EQ(ZLMsetintparam(handle(), 1124, 8), 0);
    EXPECT_EQ(ZLMsetstrparam(handle(), 1130, "UTF-8"), 0);
    EXPECT_EQ(ZLMsetdblparam(handle(), 2009, 0.5), 0);
    // Comparing dumps proves only that the values are back. The checks after it prove that the
    // restore also reapplied the side effects.
    param_snapshot_restore(env, snap);
    EXPECT_EQ(param_test::dump_all(env), before);
    EXPECT_EQ(chan_has_stdout(env->channel[kChanResults]), 0);
    EXPECT_EQ(env->random_state, 201607292);
    EXPECT_NE(ucnv_getType(env->converter), UCNV_UTF8);
    // Restoring does not use up the snapshot: it is still freed separately, and the free clears
    // the caller's pointer.
    param_snapshot_free(env, &snap);
    EXPECT_EQ(snap, nullptr);
}

TEST_F(ParamEnv, AnnouncementsWhileHiddenSwitchIsOn) {
    EXPECT_EQ(ZLMsetintparam(handle(), 1001, 2), 0);
    EXPECT_EQ(results, "");
    // The switch announces its own setting, so it is consulted after the new value has been
    // stored.
    EXPECT_EQ(ZLMsetintparam(handle(), 1075, 1), 0);
    EXPECT_EQ(ZLMsetintparam(handle(), 1001, 0), 0);
    EXPECT_EQ(ZLMsetlongparam(handle(), 1020, 12345678901LL), 0);
    EXPECT_EQ(ZLMsetdblparam(handle(), 1014, 1e-7), 0);
    EXPECT_EQ(ZLMsetstrparam(handle(), 1064, "/tmp"), 0);
    // A refused setting must not be announced, which is why the expected text ends with parameter
    // 1064.
    EXPECT_EQ(ZLMsetintparam(handle(), 1001, 9), ZLMERR_PARAM_TOO_BIG);
    EXPECT_EQ(results,
              "Parameter 1075 set to 1.\n"
              "Parameter 1001 set to 0.\n"
              "Parameter 1020 set to 12345678901.\n"
              "Parameter 1014 set to 1e-07.\n"
              "Parameter 1064 set to \"/tmp\".\n");
}

TEST_F(ParamEnv, StringValuesPassThroughUnconverted) {
    // A Latin-1 byte stays the byte the caller gave.
    const char latin[] = "caf\xe9 dir";
    EXPECT_EQ(ZLMsetstrparam(handle(), 1064, latin), 0);
    char value[ZLM_STR_PARAM_MAX];
    EXPECT_EQ(ZLMgetstrparam(handle(), 1064, value), 0);
    EXPECT_STREQ(value, latin);
    // The info call returns the default and the get call the current value; both are "auto" for a
    // parameter nothing has changed.
    EXPECT_EQ(ZLMinfostrparam(handle(), 1144, value), 0);
    EXPECT_STREQ(value, "auto");
    EXPECT_EQ(ZLMgetstrparam(handle(), 1144, value), 0);
    EXPECT_STREQ(value, "auto");
    EXPECT_EQ(ZLMsetstrparam(handle(), 1064, nullptr), ZLMERR_NULL_POINTER);
    int encoded = -1;
    EXPECT_EQ(ZLMEencodedstrparam(handle(), 1144, &encoded), 0);
    EXPECT_EQ(encoded, 1);
    // An unknown number is no error for this query: it succeeds and answers 0.
    EXPECT_EQ(ZLMLEencodedstrparam(handle(), 999999, &encoded), 0);
    EXPECT_EQ(encoded, 0);
}

TEST_F(ParamEnv, LogFileAddedOnceToEachChannel) {
    const std::string path = param_test::temp_path("log.txt");
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ZLMsetlogfile(handle(), f), 0);
    // Adding the same file again must have no effect; otherwise the lines printed below would
    // appear twice.
    EXPECT_EQ(ZLMSsetlogfile(handle(), f), 0);
    std::FILE* got = nullptr;
    EXPECT_EQ(ZLMgetlogfile(handle(), &got), 0);
    EXPECT_EQ(got, f);
    // The number printed is the channel constant itself, so the expected 2, 1, 0, 3 follows the
    // order of this list and shows that all four channels write to the one file.
    for (int ch : {kChanResults, kChanWarning, kChanError, kChanLog}) chan_print(env, env->channel[ch], "line %d\n", ch);
    // A null file detaches the log from the channels, so "after" must not reach it. The test
    // opened the file and closes it itself, once it is detached.
    EXPECT_EQ(ZLMLsetlogfile(handle(), nullptr), 0);
    EXPECT_EQ(ZLMgetlogfile(handle(), &got), 0);
    EXPECT_EQ(got, nullptr);
    chan_print(env, env->channel[kChanResults], "after\n");
    std::fclose(f);
    EXPECT_EQ(param_test::read_file(path), "line 2\nline 1\nline 0\nline 3\n");
    std::remove(path.c_str());
}

TEST_F(ParamEnv, UnreportedFramesPrintNothing) {
    zlmenv* dead = nullptr;
    EXPECT_EQ(ZLMsetdefaults(reinterpret_cast<ZLMENVptr>(dead)), ZLMERR_NO_ENVIRONMENT);
    // In this mode the calls are refused before they change anything. The defaults and log file
    // calls do so silently, while the parameter setter also prints a message.
    env->call_mode = kCallInfoCallback;
    EXPECT_EQ(ZLMsetdefaults(handle()), ZLMERR_IN_INFOCALLBACK);
    EXPECT_EQ(ZLMsetlogfile(handle(), nullptr), ZLMERR_IN_INFOCALLBACK);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(ZLMsetintparam(handle(), 1001, 2), ZLMERR_IN_INFOCALLBACK);
    EXPECT_NE(errors, "");
    env->call_mode = kCallNormal;
    EXPECT_EQ(param_int(env, 1001), 1);
}

TEST_F(ParamEnv, ResetForTuningKeepsItsParameters) {
    EXPECT_EQ(ZLMsetdblparam(handle(), 1039, 60), 0);
    EXPECT_EQ(ZLMsetintparam(handle(), 1124, 5), 0);
    EXPECT_EQ(ZLMsetintparam(handle(), 1001, 0), 0);
    // The time limit 1039 and the seed 1124 survive, while 1001 goes back to its default of 1. The
    // random state must still agree with the kept seed.
    EXPECT_EQ(param_reset_for_tuning(env), 0);
    EXPECT_EQ(param_dbl(env, 1039), 60);
    EXPECT_EQ(param_int(env, 1124), 5);
    EXPECT_EQ(param_int(env, 1001), 1);
    EXPECT_EQ(env->random_state, 5);
}

TEST_F(ParamEnv, SetIfDefaultAndLimits) {
    int changed = -1;
    EXPECT_EQ(param_set_int_if_default(env, 1001, nullptr, 2, &changed), 0);
    EXPECT_EQ(changed, 1);
    // The value is now 2 and no longer the default of 1, so 0 is not stored. That is a success
    // with changed at 0, not an error.
    EXPECT_EQ(param_set_int_if_default(env, 1001, nullptr, 0, &changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(param_int(env, 1001), 2);
    EXPECT_EQ(param_set_int_if_default(env, 1001, nullptr, 9, &changed), 0);  // not default: no check
    const int expected = 1;
    // With a pointer to 1, the default of this parameter, the same 9 does reach the range check
    // even though the parameter holds 2. A refused value leaves changed at 0.
    EXPECT_EQ(param_set_int_if_default(env, 1001, &expected, 9, &changed), ZLMERR_PARAM_TOO_BIG);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(param_set_str_if_default(env, 1064, nullptr, "/w", &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(param_set_to_max(env, 2128), 0);
    EXPECT_EQ(param_long(env, 2128), kLMax);
    EXPECT_EQ(param_set_to_min(env, 1067), 0);
    EXPECT_EQ(param_set_to_max(env, 1067), 0);
    EXPECT_EQ(param_int(env, 1067), 2100000000);
    // A string has no largest value, so the request fails as a bad number rather than doing
    // nothing.
    EXPECT_EQ(param_set_to_max(env, 1064), ZLMERR_BAD_PARAM_NUM);
    int hidden = -1;
    EXPECT_EQ(param_is_hidden(1043, &hidden), 0);
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(param_is_hidden(1011, &hidden), ZLMERR_BAD_PARAM_NUM);
}

TEST_F(ParamEnv, ChildSharesWhatItMust) {
    EXPECT_EQ(ZLMsetintparam(handle(), 1067, 3), 0);
    EXPECT_EQ(ZLMsetintparam(handle(), 1124, 99), 0);
    EXPECT_EQ(ZLMsetintparam(handle(), 1001, 0), 0);
    EXPECT_EQ(ZLMsetintparam(handle(), 2139, -1), 0);
    int status = -1;
    // The last argument is the parent. The child takes over the thread limit, the seed and 2139,
    // and its random state starts from the shared seed.
    zlmenv* child = env_create(&status, 0, 1, env);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(param_int(child, 1067), 3);
    EXPECT_EQ(param_int(child, 1124), 99);
    EXPECT_EQ(param_int(child, 2139), -1);
    EXPECT_EQ(param_int(child, 1001), 1);  // not shared
    EXPECT_EQ(child->random_state, 99);
    // A whole copy brings the API encoding's converter along.
    EXPECT_EQ(ZLMsetstrparam(handle(), 1130, "UTF-8"), 0);
    // The sharing happened once, at creation: a later change in the parent does not reach the
    // child.
    EXPECT_NE(ucnv_getType(child->converter), UCNV_UTF8);
    // The destination comes first. After the copy the converter must match the copied encoding
    // text, just as it does after a direct setting.
    param_blocks_copy_all(child, env);
    EXPECT_EQ(param_test::dump_all(child), param_test::dump_all(env));
    EXPECT_EQ(ucnv_getType(child->converter), UCNV_UTF8);
    env_destroy(&child);
}

}  // namespace
}  // namespace zelmo
