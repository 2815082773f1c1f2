/*
 * Checks the text helpers: character classes, prefix and wildcard matching, names, number printing
 * and the reading of long lines. Tables of hand-picked cases are backed by a recursive reference
 * for the matcher and by the C library for the character tables. Mark arrays, copies and line
 * buffers handed out by the helpers belong to the test, which frees them through
 * mem_global_allocator. mem_fault_inject_after(1) makes the next allocation fail and 0 switches
 * this off again, so it is armed directly before the call under test.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "io/io.hpp"
#include "runtime/memory.hpp"
#include "runtime/text.hpp"
#include "zelmo/zelmo_constants.h"

namespace zelmo {
namespace {

TEST(TextClasses, TablesAgreeWithTheCLocale) {
    for (int c = 0; c < 128; ++c) {
        EXPECT_EQ(ZLMisprintlookup[c] != 0, std::isprint(c) != 0) << c;
        EXPECT_EQ(ZLMisspacelookup[c] != 0, std::isspace(c) != 0) << c;
        EXPECT_EQ(ZLMisdigitlookup[c] != 0, std::isdigit(c) != 0) << c;
        EXPECT_EQ(ZLMislowerlookup[c] != 0, std::islower(c) != 0) << c;
        EXPECT_EQ(ZLMisupperlookup[c] != 0, std::isupper(c) != 0) << c;
        EXPECT_EQ(ZLMtolowerlookup[c], std::tolower(c)) << c;
        EXPECT_EQ(ZLMtoupperlookup[c], std::toupper(c)) << c;
    }
    // Bytes of 128 and above are in no class and map to themselves.
    EXPECT_FALSE(str_is_space(0xA0));
    EXPECT_FALSE(str_is_print(0xE9));
    EXPECT_EQ(str_to_lower(0xC9), 0xC9);
}

struct pair_case {
    const char* a;
    const char* b;
    int want;
};
class TextPrefix : public ::testing::TestWithParam<pair_case> {};
TEST_P(TextPrefix, KeywordFirstAcceptsEitherCase) {
    // The relation is one-way. INF as the first argument accepts inf and Infinity, while inf does
    // not accept INF; a byte such as 0xC9 matches itself and not 0xE9.
    EXPECT_EQ(str_eq_prefix_nocase(GetParam().a, GetParam().b), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(
    Table, TextPrefix,
    ::testing::Values(pair_case{"INF", "inf", 1}, pair_case{"INF", "Infinity", 1},
                      pair_case{"inf", "INF", 0}, pair_case{"INF", "IN", 0},
                      pair_case{"", "anything", 1}, pair_case{"minimize", "minimize", 1},
                      pair_case{"\xC9T\xC9", "\xC9T\xC9", 1}, pair_case{"\xC9", "\xE9", 0}));

struct match_case {
    const char* name;
    const char* pattern;
    int want;
};
class TextWildcard : public ::testing::TestWithParam<match_case> {};
TEST_P(TextWildcard, MatchesStarAndQuestionMark) {
    EXPECT_EQ(str_wildcard_match(GetParam().name, GetParam().pattern), GetParam().want)
        << GetParam().name << " ~ " << GetParam().pattern;
}
// A newline at the end of a pattern counts as its end, so x? plus newline matches x1, while a
// newline inside a pattern is an ordinary character.
INSTANTIATE_TEST_SUITE_P(
    Table, TextWildcard,
    ::testing::Values(match_case{"x12", "x*", 1}, match_case{"x12", "x?", 0},
                      match_case{"x1", "x?\n", 1}, match_case{"", "*", 1},
                      match_case{"abc", "a*c", 1}, match_case{"abc", "a*b", 0},
                      match_case{"", "", 1}, match_case{"a", "", 0}, match_case{"", "?", 0},
                      match_case{"abc", "abc\n", 1}, match_case{"ab", "abc", 0},
                      match_case{"aXbYc", "a*b*c", 1}, match_case{"abc", "ABC", 0},
                      match_case{"a\nb", "a\nb", 1}, match_case{"ab", "**b", 1}));

// The definition the matcher must reproduce, written as the recursion over
// the pattern that it describes.
int reference_match(const char* n, const char* p) {
    // The star tries each rest of the name, the empty one at the NUL included. Nested stars
    // multiply the work, which the short random inputs below keep small.
    if (*p == '*') {
        for (const char* s = n;; ++s) {
            if (reference_match(s, p + 1)) return 1;
            if (*s == '\0') return 0;
        }
    }
    // Reached at the end of the name or on a mismatch. For x1 and x? plus newline, two steps bring
    // n to the NUL and p to the newline, which gives 1; a mismatch earlier in the name gives 0.
    if (*n == '\0' || (*p != '?' && *p != *n)) return *n == '\0' && (*p == '\0' || *p == '\n');
    return reference_match(n + 1, p + 1);
}

TEST(TextWildcard, AgreesWithTheRecursiveDefinition) {
    std::mt19937_64 rng(17);
    // Few letters and lengths from 0 to 6 make matches and near misses frequent. The remainders 3
    // and 5 leave out the NUL that ends each array.
    const char name_chars[] = "ab\n";
    const char pat_chars[] = "ab*?\n";
    for (int i = 0; i < 200000; ++i) {
        std::string n, p;
        for (int k = static_cast<int>(rng() % 7); k > 0; --k) n += name_chars[rng() % 3];
        for (int k = static_cast<int>(rng() % 7); k > 0; --k) p += pat_chars[rng() % 5];
        ASSERT_EQ(str_wildcard_match(n.c_str(), p.c_str()), reference_match(n.c_str(), p.c_str()))
            << "name '" << n << "' pattern '" << p << "'";
    }
}

TEST(TextWildcard, ManyStarsStayFast) {
    std::string name(5000, 'a');
    std::string pattern;
    // The name has no b, so the match must fail, and a matcher that retries each star as
    // reference_match does would go through a vast number of splits first.
    for (int i = 0; i < 40; ++i) pattern += "a*";
    pattern += "b";
    EXPECT_EQ(str_wildcard_match(name.c_str(), pattern.c_str()), 0);
    EXPECT_EQ(str_has_wildcard(pattern.c_str()), 1);
    EXPECT_EQ(str_has_wildcard("x1"), 0);
    EXPECT_EQ(str_has_wildcard(nullptr), 0);
}

TEST(TextNames, DefaultNamesAndOutOfRange) {
    char buf[kNameScratchSize];
    EXPECT_STREQ(str_col_name(nullptr, 3, 0, buf), "x1");
    // An index outside the range yields an empty string, not a null pointer.
    EXPECT_STREQ(str_col_name(nullptr, 3, -1, buf), "");
    EXPECT_STREQ(str_col_name(nullptr, 3, 3, buf), "");
    const char* names[] = {"alpha", "beta"};
    EXPECT_STREQ(str_col_name(names, 2, 1, buf), "beta");

    // Index 4 becomes c5: default names count from 1. The text lives in the scratch buffer that
    // str_name_scratch returns, so it has to be used or copied before that buffer is written
    // again.
    const char* row = str_row_name(nullptr, nullptr, 10, 4);
    EXPECT_STREQ(row, "c5");
    EXPECT_EQ(row[3], '\0');  // two NULs after the text
    EXPECT_EQ(row, str_name_scratch(nullptr));
    EXPECT_STREQ(str_row_name(nullptr, nullptr, 10, 10), "");
    EXPECT_STREQ(str_row_name(nullptr, names, 2, 0), "alpha");
    EXPECT_STREQ(str_row_name(nullptr, nullptr, INT64_MAX, INT64_MAX - 1),
                 "c9223372036854775807");
}

TEST(TextNames, MatchMarksFirstAndLast) {
    const char* names[] = {"x1", "y2", "x3", "z"};
    int first = 0, last = 0;
    int* marks = nullptr;
    ASSERT_EQ(str_match_names(nullptr, nullptr, names, 4, 'c', "x*", &first, &last, &marks), 0);
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(std::vector<int>(marks, marks + 4), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 2);
    mem_free_and_null(mem_global_allocator, &marks);

    // Default row names c1..c12; "c1?" matches c10, c11, c12.
    ASSERT_EQ(str_match_names(nullptr, nullptr, nullptr, 12, 'r', "c1?", &first, &last, &marks),
              0);
    EXPECT_EQ(first, 9);
    EXPECT_EQ(last, 11);
    mem_free_and_null(mem_global_allocator, &marks);

    // No match is a success with first and last at -1.
    ASSERT_EQ(str_match_names(nullptr, nullptr, nullptr, 3, 'c', "q*", &first, &last, &marks), 0);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
    mem_free_and_null(mem_global_allocator, &marks);

    // A null pattern selects every name.
    ASSERT_EQ(str_match_names(nullptr, nullptr, nullptr, 3, 'c', nullptr, &first, &last, &marks),
              0);
    EXPECT_EQ(std::vector<int>(marks, marks + 3), (std::vector<int>{1, 1, 1}));
    mem_free_and_null(mem_global_allocator, &marks);

    EXPECT_EQ(str_match_names(nullptr, nullptr, nullptr, 3, 'w', "*", &first, &last, &marks),
              ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(marks, nullptr);

    mem_fault_inject_after(1);
    // On failure the outputs are still defined: no array, and -1 for both positions.
    EXPECT_EQ(str_match_names(nullptr, nullptr, names, 4, 'c', "x*", &first, &last, &marks),
              ZLMERR_NO_MEMORY);
    mem_fault_inject_after(0);
    EXPECT_EQ(marks, nullptr);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
}

TEST(TextNames, RecordsAreNamedByTheirFirstField) {
    // The name is the first member, so a pointer to the record also points at the name pointer.
    struct filter_rec {
        const char* name;
        int kind;
    };
    filter_rec a{"keep1", 1}, b{"drop", 2}, c{"keep2", 3};
    const void* recs[] = {&a, &b, &c};
    int first = 0, last = 0;
    int* marks = nullptr;
    ASSERT_EQ(
        str_match_names_records(nullptr, nullptr, recs, 3, 'f', "keep?", &first, &last, &marks),
        0);
    EXPECT_EQ(std::vector<int>(marks, marks + 3), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 2);
    mem_free_and_null(mem_global_allocator, &marks);
}

TEST(TextSmall, SpansBlanksLengthsAndSuffixes) {
    EXPECT_EQ(str_span_space(" \t\r\nx"), 4u);
    EXPECT_EQ(str_span_space("\xA0 x"), 0u);
    // Lengths are in bytes: the two-byte letter makes four with ab, and 0xA0 above does not count
    // as space.
    EXPECT_EQ(str_span_nonspace("ab\xC3\xA9 cd"), 4u);
    EXPECT_EQ(str_span_nonspace(""), 0u);

    char buf[8];
    str_fill_blanks(buf, 3);
    EXPECT_STREQ(buf, "   ");
    // A negative count acts as 0 and still writes the NUL.
    str_fill_blanks(buf, -2);
    EXPECT_STREQ(buf, "");

    EXPECT_EQ(str_length("abc"), 3u);
    EXPECT_EQ(str_length_or_zero(nullptr), 0u);

    EXPECT_EQ(str_ends_with("model.lp.gz", ".gz"), 1);
    EXPECT_EQ(str_ends_with(".gz", "model.lp.gz"), 0);
    EXPECT_EQ(str_ends_with("model", ""), 1);
    EXPECT_EQ(str_ends_with(nullptr, ".gz"), 0);
    EXPECT_EQ(str_ends_with("model.gz", nullptr), 0);

    const char16_t u16[] = u"name";
    const char32_t u32[] = U"na";
    // Bytes without the terminator: 4 units of 2 and 2 units of 4.
    EXPECT_EQ(str_utf16_bytes(u16), 8u);
    EXPECT_EQ(str_utf32_bytes(u32), 8u);

    EXPECT_EQ(lp_check_objsense(1), 0);
    EXPECT_EQ(lp_check_objsense(-1), 0);
    EXPECT_EQ(lp_check_objsense(0), ZLMERR_BAD_ARGUMENT);

    int x = 0;
    EXPECT_EQ(sys_identity(&x, 1, 2), &x);

    char dst[8];
    char* end = nullptr;
    EXPECT_EQ(str_copy_end(dst, "abc", &end), dst);
    // end lies behind the NUL: three letters plus one.
    EXPECT_EQ(end, dst + 4);
    EXPECT_STREQ(dst, "abc");
    // Two bytes are copied without a NUL, so the c and the old terminator remain.
    EXPECT_EQ(mem_copy_bytes(dst, "xy", 2), dst);
    EXPECT_STREQ(dst, "xyc");
}

TEST(TextSmall, DupThroughTheAllocator) {
    char* copy = str_dup(mem_global_allocator, "row name");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "row name");
    mem_free_and_null(mem_global_allocator, &copy);
    // A null input also yields null, so null alone does not tell a failed allocation.
    EXPECT_EQ(str_dup(mem_global_allocator, nullptr), nullptr);
    mem_fault_inject_after(1);
    EXPECT_EQ(str_dup(mem_global_allocator, "x"), nullptr);
    mem_fault_inject_after(0);
}

struct number_case {
    std::int64_t v;
    const char* text;
};
class TextNumbers : public ::testing::TestWithParam<number_case> {};
TEST_P(TextNumbers, DecimalDigitsAndLength) {
    char buf[24];
    int n = str_from_i64(buf, GetParam().v);
    EXPECT_STREQ(buf, GetParam().text);
    EXPECT_EQ(n, static_cast<int>(std::strlen(GetParam().text)));
}
INSTANTIATE_TEST_SUITE_P(Table, TextNumbers,
                         ::testing::Values(number_case{0, "0"}, number_case{7, "7"},
                                           number_case{-10, "-10"},
                                           number_case{INT64_MAX, "9223372036854775807"},
                                           number_case{INT64_MIN, "-9223372036854775808"}));

TEST(TextNumbers, UnsignedFullRange) {
    char buf[24];
    EXPECT_EQ(str_from_u64(buf, UINT64_MAX), 20);
    EXPECT_STREQ(buf, "18446744073709551615");
    EXPECT_EQ(str_from_u64(buf, 0), 1);
    EXPECT_STREQ(buf, "0");
}

// ------------------------------------------------------------ long lines

struct memory_stream {
    io_stream* s = nullptr;
    std::string text;
    // The stream is opened on the bytes of the member text, so the string is stored first; the
    // destructor body closes the stream before text goes away. A failed check here does not stop
    // the test, hence the null check on s in each user.
    explicit memory_stream(std::string t) : text(std::move(t)) {
        int status = io_open_stream(mem_global_allocator, nullptr, nullptr, text.data(), nullptr,
                                    nullptr, nullptr, "rb", nullptr, text.size(), nullptr,
                                    kNoEncoding, kCompressPlain, &s);
        EXPECT_EQ(status, 0);
    }
    ~memory_stream() { io_stream_close(mem_global_allocator, &s); }
};

TEST(TextLongLine, ReadsLinesOfAnyLength) {
    std::string line1(19999, 'a');
    line1 += '\n';
    memory_stream in(line1 + "short\nlast");
    ASSERT_NE(in.s, nullptr);
    char* buf = nullptr;
    std::int64_t cap = 0, len = -1;
    ASSERT_EQ(str_read_long_line(nullptr, in.s, &buf, &cap, &len), 0);
    EXPECT_EQ(len, 20000);
    // 20000 characters with the newline, and one more byte for the NUL.
    EXPECT_GE(cap, 20001);
    EXPECT_EQ(std::string(buf), line1);
    const std::int64_t big = cap;

    ASSERT_EQ(str_read_long_line(nullptr, in.s, &buf, &cap, &len), 0);
    EXPECT_EQ(len, 6);
    EXPECT_STREQ(buf, "short\n");
    EXPECT_EQ(cap, big);  // the buffer is reused

    ASSERT_EQ(str_read_long_line(nullptr, in.s, &buf, &cap, &len), 0);
    EXPECT_EQ(len, 4);
    EXPECT_STREQ(buf, "last");

    ASSERT_EQ(str_read_long_line(nullptr, in.s, &buf, &cap, &len), 0);
    // The end of input is no error: status 0, length 0 and an empty string in the kept buffer.
    EXPECT_EQ(len, 0);
    EXPECT_STREQ(buf, "");
    mem_free_and_null(mem_global_allocator, &buf);
}

TEST(TextLongLine, EmptyInputCreatesNoBuffer) {
    memory_stream in("");
    ASSERT_NE(in.s, nullptr);
    char* buf = nullptr;
    std::int64_t cap = 0, len = -1;
    ASSERT_EQ(str_read_long_line(nullptr, in.s, &buf, &cap, &len), 0);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, 0);
}

TEST(TextLongLine, FailedGrowthLeavesTheOldBufferWithTheCaller) {
    memory_stream in(std::string(100, 'b') + "\n");
    ASSERT_NE(in.s, nullptr);
    std::int64_t cap = 8;
    char* buf = static_cast<char*>(mem_alloc(mem_global_allocator, cap));
    char* const old = buf;
    std::int64_t len = -1;
    // Armed after the test's own mem_alloc, which would otherwise be the one to fail. The 101
    // characters of the line do not fit 8 bytes, so the reader must grow the buffer.
    mem_fault_inject_after(1);
    EXPECT_EQ(str_read_long_line(nullptr, in.s, &buf, &cap, &len), ZLMERR_NO_MEMORY);
    mem_fault_inject_after(0);
    EXPECT_EQ(buf, old);
    // The old size has to stay with the old buffer, which the caller still owns and frees.
    EXPECT_EQ(cap, 8);
    mem_free_and_null(mem_global_allocator, &buf);
}

}  // namespace
}  // namespace zelmo
