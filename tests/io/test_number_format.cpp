// Number formatting: exact agreement with the C library for the formats
// they share, the writers' own settings, and parsing back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "io/io.hpp"

namespace zelmo {
namespace {

// Checks number formatting against snprintf on random values, against fixed expected texts, and by
// parsing the text back. Both random tests draw from random_double with a fixed seed, so a failing
// value comes up again on the next run. Formats are written without the leading percent sign. Two
// further helpers fix the long argument list of io_format_double to the settings of one writer
// each, so their test shows only value and text.
std::string fmt(const char* format, double v, int* status = nullptr) {
    char buf[2048];
    // A length of -7 can never match strlen, so the check below fails if the formatter leaves len
    // unset.
    int len = -7;
    int st = io_format_number(buf, format, 0, &len, v);
    if (status != nullptr) *status = st;
    // A rejected format returns before the length check, and buf is not read.
    if (st == -1) return "<rejected>";
    EXPECT_EQ(len, static_cast<int>(std::strlen(buf)));
    return buf;
}

// Mixes four kinds of values, because uniform bit patterns alone would rarely produce ties, round
// numbers or powers of ten.
double random_double(std::mt19937_64& rng) {
    switch (rng() % 4) {
        case 0: {  // any bit pattern that is finite
            // Draws again when the exponent bits are all ones, which means infinity or NaN; about
            // 1 pattern in 2048.
            for (;;) {
                std::uint64_t bits = rng();
                double d;
                std::memcpy(&d, &bits, 8);
                if (std::isfinite(d)) return d;
            }
        }
        case 1:  // everyday magnitudes
            return std::ldexp(static_cast<double>(rng() % 2000001) - 1000000.0, static_cast<int>(rng() % 40) - 20);
        case 2:  // short decimals, where ties and carries live
            // For example, 25 divided by 10 gives 2.5, an exact tie at precision 0.
            return static_cast<double>(static_cast<std::int64_t>(rng() % 200000) - 100000) /
                   std::pow(10.0, static_cast<double>(rng() % 8));
        default:
            return (rng() % 2 ? 1.0 : -1.0) * std::pow(10.0, static_cast<double>(rng() % 40) - 20);
    }
}

TEST(NumberFormat, MatchesTheCLibraryOnRandomDoubles) {
    std::mt19937_64 rng(20240611);
    const char letters[] = {'e', 'E', 'f', 'g', 'G'};
    for (int i = 0; i < 60000; ++i) {
        const double v = random_double(rng);
        const char letter = letters[rng() % 5];
        // Width 0 yields texts such as "0.3e", where C reads the 0 as a flag; without a width it
        // changes nothing.
        const int width = static_cast<int>(rng() % 30);
        const int precision = static_cast<int>(rng() % 20);
        const bool left = rng() % 4 == 0;
        const bool has_precision = rng() % 5 != 0;
        if (letter == 'f' && std::fabs(v) > 1e30) continue;  // keep the strings short
        char ours[64], theirs[2048];
        if (has_precision)
            std::snprintf(ours, sizeof ours, "%s%d.%d%c", left ? "-" : "", width, precision, letter);
        else
            std::snprintf(ours, sizeof ours, "%s%d%c", left ? "-" : "", width, letter);
        char cfmt[80];
        // Puts the percent sign in front for the C library: "-12.4e" becomes "%-12.4e".
        std::snprintf(cfmt, sizeof cfmt, "%%%s", ours);
        std::snprintf(theirs, sizeof theirs, cfmt, v);
        ASSERT_EQ(fmt(ours, v), theirs) << "format " << ours << " value " << std::hexfloat << v;
    }
}

// Exact ties go to the even digit: 2.5 gives 2, and 15 is 1.5e+01, which gives 2e+01. Under g with
// precision 6, 100000 has exponent 5 and stays plain, while 1000000 has exponent 6 and switches.
TEST(NumberFormat, FormatTextCases) {
    struct row {
        const char* format;
        double value;
        const char* text;
    } rows[] = {
        {"12.4e", 1234.5, "  1.2345e+03"}, {"-10.2f", -2.5, "-2.50     "},   {"g", 100000, "100000"},
        {"g", 1000000, "1e+06"},           {"g", -0.0, "-0"},               {"e", 0.0, "0.000000e+00"},
        {"-23.14e", 1.0 / 3, "3.33333333333333e-01   "},                    {"g", INFINITY, "Infinity"},
        {"g", -INFINITY, "-Infinity"},     {"f", NAN, "NaN"},               {".0f", 2.5, "2"},
        {".0e", 15.0, "2e+01"},            {"E", 1e-300, "1.000000E-300"},  {"G", 1e-5, "1E-05"},
        {".", 1.5, "<rejected>"},          {"d", 1.0, "<rejected>"},        {"%g", 1.0, "<rejected>"},
        {"+g", 1.0, "<rejected>"},         {"lg", 1.0, "<rejected>"},
    };
    for (const row& r : rows) EXPECT_EQ(fmt(r.format, r.value), r.text) << r.format;
    EXPECT_EQ(fmt(".g", 1.5), "1.5");  // a point without digits keeps precision 6
    int st = 0;
    char buf[64];
    // With 1 as the third argument NaN returns 1650, yet the text is still written; with 0 the
    // status is 0. The length pointer may be null.
    EXPECT_EQ(io_format_number(buf, "g", 1, nullptr, NAN), 1650);
    EXPECT_STREQ(buf, "NaN");
    EXPECT_EQ(fmt("g", NAN, &st), "NaN");
    EXPECT_EQ(st, 0);
}

// The LP writer: g style, 15 digits, plain range -5..15, short exponent,
// no minus sign, "?" for non-finite values.
std::string lp_style(double v) {
    char buf[64];
    io_format_double(buf, 0, 0, 'e', 1, 0, v, 0, 15, 15, -5, 0, 1, 0, nullptr);
    return buf;
}

// The MPS writer: g style, "E", short exponent, minus written, plain range
// -2..11 (10 for negative values), 12 digits.
std::string mps_style(double v) {
    char buf[64];
    // Plain whole numbers thus stay within 11 characters: 11 digits, or a minus sign and 10
    // digits.
    io_format_double(buf, 0, 0, 'E', 1, 0, v, 0, 12, v < 0 ? 10 : 11, -2, 1, 0, 0, nullptr);
    return buf;
}

TEST(NumberFormat, WriterSettings) {
    EXPECT_EQ(lp_style(0.1), "0.1");
    EXPECT_EQ(lp_style(1e20), "1e+20");
    EXPECT_EQ(lp_style(1e-7), "1e-7");
    // Rounding to 15 digits turns the final 3456 into 346.
    EXPECT_EQ(lp_style(1234567890123456.0), "1.23456789012346e+15");
    EXPECT_EQ(lp_style(INFINITY), "?");
    EXPECT_EQ(lp_style(-3.5), "3.5");
    EXPECT_EQ(mps_style(1e11), "1E+11");
    EXPECT_EQ(mps_style(1e10), "10000000000");
    // The plain range counts p in 0.d x 10^p, not the printed exponent. 0.001 has p = -2 and stays
    // plain, 0.0001 has -3 and does not; 1e10 has 11, within the positive limit but over the
    // negative one.
    EXPECT_EQ(mps_style(0.001), "0.001");
    EXPECT_EQ(mps_style(0.0001), "1E-4");
    EXPECT_EQ(mps_style(-1e10), "-1E+10");
    EXPECT_EQ(mps_style(1e100), "1E+100");
}

TEST(NumberParse, ReadsBackTheSameDouble) {
    std::mt19937_64 rng(99);
    for (int i = 0; i < 20000; ++i) {
        const double v = random_double(rng);
        char buf[64];
        // 17 significant digits are enough to identify any double, so the comparison can demand
        // identical bits.
        io_format_number(buf, ".17g", 0, nullptr, v);
        double back = 0;
        ASSERT_EQ(io_parse_double(buf, &back), 1);
        ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << buf;
    }
    double v = 0;
    // The result is 1 when a number was read, even with other text after it, and 0 when none
    // starts the string; leading blanks are skipped.
    EXPECT_EQ(io_parse_double("1e3x", &v), 1);
    EXPECT_EQ(v, 1000.0);
    EXPECT_EQ(io_parse_double("x", &v), 0);
    EXPECT_EQ(io_parse_double("  -2.5", &v), 1);
    EXPECT_EQ(v, -2.5);
}

}  // namespace
}  // namespace zelmo
