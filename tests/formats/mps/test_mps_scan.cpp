// The field scanner: numbers, integers, name fields and their cuts, the
// line limit, padded names and the indicator column check; and the row
// stores of the readers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "formats/mps/mps_scan.hpp"
#include "formats/reader_arrays.hpp"
#include "mps_test_util.hpp"

namespace zelmo {
namespace {

// Gives each scanner test its own captured_env, whose errors and warnings strings collect the
// messages the scan calls write, and a character class table. SetUp has to fill cls before a test
// body runs, because the scan functions classify characters through it. GoogleTest builds a new
// fixture per test, so messages and table never carry over between tests.
struct scan_fixture : ::testing::Test {
    mpstest::captured_env env;
    unsigned char cls[256];
    void SetUp() override { mps_build_char_class(cls); }
};

using MpsScan = scan_fixture;

// Conversion results are compared exactly, so a value off by one rounding step fails. A bare sign
// reads as 1 or -1, and text without mantissa digits, such as "." or "e5", reads as 0. D works as
// an exponent letter like e. Too small a magnitude is no error: even 1e-320, which a double could
// hold as a subnormal, becomes 0.
TEST_F(MpsScan, Numbers) {
    struct number_case {
        const char* text;
        int status;
        double value;
    } cases[] = {
        {"1.5D3", 0, 1500},
        {"+", 0, 1},
        {"-", 0, -1},
        {"", 0, 0},
        {"1.e2", 0, 100},
        {"1e+308", 0, 1e308},
        {"1e309", -1435, 0},
        // Beyond the largest double with an exponent in range: an overflow,
        // never an infinite coefficient or weight.
        {"2e308", -1435, 0},
        {"-99e307", -1435, 0},
        {"1.7976931348623157e308", 0, 1.7976931348623157e308},
        {"1e-400", 0, 0},
        {"1e-320", 0, 0},
        {"2x", -1434, 0},
        {".", 0, 0},
        {"e5", 0, 0},
        {"0.1", 0, 0.1},
        {"-7.25e-3", 0, -7.25e-3},
        {"123456789012345678", 0, 123456789012345678.0},
        {"1.7e", 0, 1.7},
        {"-2E+", 0, -2},
    };
    for (const auto& c : cases) {
        // No case expects -99, so a successful parse that leaves v unwritten is caught.
        double v = -99;
        EXPECT_EQ(mps_parse_number(env.get(), c.text, cls, 4, &v), c.status) << c.text;
        if (c.status == 0) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // The messages of all cases pile up in one string, so these searches can run after the loop;
    // the line number 4 is the one passed to the parser.
    EXPECT_NE(env.errors.find("Line 4: Exponent '1e309' out of range"), std::string::npos);
    EXPECT_NE(env.errors.find("Line 4: Couldn't convert '2x' to a number"), std::string::npos);
    // A cut-off exponent reads as exponent 0 with a warning naming the line.
    EXPECT_NE(env.warnings.find("Warning, line 4:  '1.7e' has no exponent digits, read as 1.7."),
              std::string::npos)
        << env.warnings;
    EXPECT_NE(env.warnings.find("'-2E+' has no exponent digits"), std::string::npos) << env.warnings;
}

// A nonzero decimals argument lets a fraction through and drops it toward zero, so 3.7 gives 3 and
// -3.7 gives -3; with 0 the same text is an error. The range check holds in both modes: INT_MIN is
// accepted, while 2147483648, one above INT_MAX, is refused.
TEST_F(MpsScan, Integers) {
    struct int_case {
        const char* text;
        int decimals;
        int status;
        int value;
    } cases[] = {
        {"-2147483648", 0, 0, INT_MIN},
        {"2147483648", 0, -1434, 0},
        {"3.7", 1, 0, 3},
        {"3.7", 0, -1434, 0},
        {"-3.7", 1, 0, -3},
        {"+", 0, 0, 1},
        {"", 0, 0, 0},
        {"99999999999999999999", 1, -1434, 0},
    };
    for (const auto& c : cases) {
        int v = -99;
        EXPECT_EQ(mps_parse_int(env.get(), c.text, cls, 1, c.decimals, &v), c.status) << c.text;
        if (c.status == 0) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST_F(MpsScan, NameFieldsAreCutAtCharacterBoundaries) {
    char dest[kMpsNameSize];
    std::int64_t trunc = 0;
    const std::string long_name(256, 'a');
    const std::string line = "  " + long_name + " next";
    // Leading blanks are skipped and 255 of the 256 bytes are kept. The returned pointer still
    // stands behind the whole field, so the cut-off byte is not taken for the start of the next
    // field.
    const char* end = mps_scan_name(env.get(), line.c_str(), dest, cls, 3, &trunc);
    EXPECT_EQ(std::string(dest).size(), 255u);
    EXPECT_EQ(trunc, 1);
    EXPECT_NE(env.warnings.find("Warning, line 3:  '"), std::string::npos);
    EXPECT_EQ(std::string(end), " next");
    // 254 ASCII bytes and a two-byte character: the character goes whole.
    const std::string utf8 = std::string(254, 'b') + "\xC3\xA9" + "x";
    // Keeping 255 bytes would split the two-byte character at bytes 255 and 256, so only 254
    // remain. This is the second cut counted in trunc.
    mps_scan_name(env.get(), utf8.c_str(), dest, cls, 3, &trunc);
    EXPECT_EQ(std::string(dest), std::string(254, 'b'));
    // The 21st cut is counted but not printed.
    env.clear();
    // trunc enters at 2 and is not reset by env.clear(), so these 20 cuts bring it to 22. Two of
    // the 20 printable warnings were used before the clear, which leaves 18 to find.
    for (int i = 0; i < 20; ++i) mps_scan_name(env.get(), long_name.c_str(), dest, cls, 3, &trunc);
    EXPECT_EQ(trunc, 22);
    std::size_t printed = 0;
    for (std::size_t p = env.warnings.find("truncated"); p != std::string::npos;
         p = env.warnings.find("truncated", p + 1))
        ++printed;
    EXPECT_EQ(printed, 18u);
    char code[kMpsCodeSize];
    mps_scan_code(env.get(), " UPX", code, cls, 3, &trunc);
    EXPECT_STREQ(code, "UP");
    char sense = 0;
    const char* next = nullptr;
    // The sense letter is accepted in lower case and stored in upper case, and next points
    // directly behind it, even with no blank in between.
    EXPECT_EQ(mps_scan_sense(" lcap", cls, &sense, &next), 1);
    EXPECT_EQ(sense, 'L');
    EXPECT_STREQ(next, "cap");
    EXPECT_EQ(mps_scan_sense(" xcap", cls, &sense, &next), 0);
}

TEST_F(MpsScan, LineLimit) {
    for (int extra = 0; extra < 2; ++extra) {
        env.clear();
        // 40038 bytes and the newline fit; one byte more does not.
        const std::string text = " " + std::string(40037 + extra, 'z') + "\n";
        io_stream* s = nullptr;
        ASSERT_EQ(
            io_open_stream(env_alloc_of(env.get()), nullptr, nullptr, text.data(), nullptr, nullptr, nullptr,
                           nullptr, nullptr, text.size(), nullptr, kNoEncoding, kCompressPlain, &s),
            0);
        std::string line(kMpsLineSize, '\0');
        std::int64_t lineno = 0, len = 0;
        int st = 0;
        // A line that fits returns 1 with st 0. A line that is too long returns 0, so only st
        // tells that failure from a plain stop.
        EXPECT_EQ(mps_read_line(env.get(), s, line.data(), cls, &lineno, &len, &st), extra == 0 ? 1 : 0);
        EXPECT_EQ(st, extra == 0 ? 0 : -1465);
        io_stream_close(env_alloc_of(env.get()), &s);
    }
}

TEST_F(MpsScan, PaddedNamesAndWidths) {
    char dest[16];
    mps_pad_name("ab", 5, dest, nullptr);
    EXPECT_STREQ(dest, "ab   ");
    // The two-byte character would need bytes 5 and 6 of a width of 5, so it is dropped whole and
    // a blank fills the column.
    mps_pad_name("abcd\xC3\xA9", 5, dest, nullptr);
    EXPECT_STREQ(dest, "abcd ");
    const char* names[] = {"a", "ninechars"};
    EXPECT_EQ(mps_list_name_width(2, names, nullptr), 9);
    // Without names the width follows from the count: the eight digits of 12345678 need 9, while a
    // count of 5 still gets 8.
    EXPECT_EQ(mps_list_name_width(12345678, nullptr, nullptr), 9);
    EXPECT_EQ(mps_list_name_width(5, nullptr, nullptr), 8);
}

TEST_F(MpsScan, IndicatorColumns) {
    const char* names[] = {"free", "fixed2", "semi", "bin"};
    // The list holds a negative entry, which must be passed over without indexing the arrays, and
    // column 0 twice, which must not upset the result.
    int cols[] = {0, 1, 2, 3, -1, 0};
    char ctype[] = {'C', 'C', 'S', 'B'};
    double lb[] = {0, 2, 1, 0}, ub[] = {1e20, 2, 5, 1};
    // Unsuitable bounds only produce warnings, so the status stays 0. Types and bounds are changed
    // in place: a column turned into 'B' gets the bounds 0 and 1, but fixed2, fixed at 2, keeps
    // its type 'C'.
    ASSERT_EQ(mps_check_indicator_columns(env.get(), names, cols, 6, ctype, lb, ub), 0);
    EXPECT_EQ(ctype[0], 'B');
    EXPECT_EQ(ub[0], 1.0);
    EXPECT_EQ(ctype[1], 'C');
    EXPECT_NE(env.warnings.find("indicator variable 'fixed2' is fixed to other than 0.0 or 1.0."),
              std::string::npos);
    EXPECT_EQ(ctype[2], 'B');
    EXPECT_EQ(lb[2], 0.0);
    EXPECT_NE(env.warnings.find("indicator variable 'semi' has upper bound other than 1.0."),
              std::string::npos);
}

// The expected sizes fit growth by a fifth plus 100: 101 + 20 + 100 = 221. From 2000000000 that
// would pass INT_MAX, so the result is capped there. A size already at the maximum cannot grow and
// returns 1012.
TEST(ReaderArrays, GrowthRule) {
    int n = 0;
    ASSERT_EQ(reader_grow_int(1, &n), 0);
    EXPECT_EQ(n, 101);
    ASSERT_EQ(reader_grow_int(101, &n), 0);
    EXPECT_EQ(n, 221);
    EXPECT_EQ(reader_grow_int(INT_MAX, &n), 1012);
    ASSERT_EQ(reader_grow_int(2000000000, &n), 0);
    EXPECT_EQ(n, INT_MAX);
    std::int64_t l = 0;
    EXPECT_EQ(reader_grow_long(INT64_MAX, &l), 1012);
}

TEST(ReaderArrays, RowStore) {
    mpstest::captured_env env;
    int st = -1;
    row_collector* rc = rowcoll_create(env.get(), 0, 0, kRowsPlain, &st);
    ASSERT_NE(rc, nullptr);
    // The caller holds the capacities and append updates them through the pointers. Starting at 1
    // makes the two rows outgrow both the row and the entry arrays.
    int rowcap = 1;
    std::int64_t nzcap = 1;
    const int ind1[] = {0, 1, 0};
    const double val1[] = {1, 2, 3};
    const int ind2[] = {0, 0};
    const double val2[] = {1, -1};
    ASSERT_EQ(rowcoll_append(env.get(), rc, kRowsPlain, &rowcap, &nzcap, 3, ind1, val1, 'L', 1, 0, 0), 0);
    ASSERT_EQ(rowcoll_append(env.get(), rc, kRowsPlain, &rowcap, &nzcap, 2, ind2, val2, 'G', 2, 0, 0), 0);
    EXPECT_EQ(rowcap, 101);
    // Entries of the same column are summed within their row only. Row 0 has 1 + 3 = 4 for column
    // 0 and 2 for column 1, and row 1 has 1 - 1 = 0. Five entries shrink to three, so begin has to
    // be rewritten too, with begin[2] as the end of the last row.
    ASSERT_EQ(rowcoll_merge_dups(env.get(), rc, 2), 0);
    ASSERT_EQ(rc->count, 2);
    EXPECT_EQ(rc->begin[1], 2);
    EXPECT_EQ(rc->begin[2], 3);
    EXPECT_EQ(rc->index[0], 0);
    EXPECT_EQ(rc->value[0], 4.0);
    EXPECT_EQ(rc->index[1], 1);
    EXPECT_EQ(rc->value[1], 2.0);
    EXPECT_EQ(rc->value[2], 0.0);  // a sum of 0 stays an entry
    const char* names[] = {"r1", nullptr};
    // A null name is stored as an empty string, so names[1] can be read as text.
    ASSERT_EQ(rowcoll_set_names(env.get(), rc, names, 2), 0);
    EXPECT_STREQ(rc->names[0], "r1");
    EXPECT_STREQ(rc->names[1], "");
    rowcoll_free(env.get(), &rc);
    EXPECT_EQ(rc, nullptr);
    // The first call set rc to null; a second one must accept that and do nothing.
    rowcoll_free(env.get(), &rc);
}

}  // namespace
}  // namespace zelmo
