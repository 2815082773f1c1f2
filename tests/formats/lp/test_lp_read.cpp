// The LP reader on small texts: what each construct reads as, which texts
// are errors (code, message, line), and the warnings that let a read go on.
#include <gtest/gtest.h>

#include <string>

#include "formats/lp_test_util.hpp"

namespace zelmo {
namespace {

struct read_case {
    const char* text;
    const char* expected;  // lptest::describe of the result
};

const read_case kReadCases[] = {
    // Keywords in any case, implicit coefficients, a constant, a name.
    {"MIN\n obj: x + 2 y + 0 z - 3\nst\n c1: x + y >= 2\nEND\n", "min obj: 1 x 2 y + -3 | c1: 1 x 1 y G 2"},
    {"Maxi\n x\nsubject to\n x <= 4\nend", "max obj: 1 x | c1: 1 x L 4"},
    {"Maximize profit: 3x+2y\nSubject  To: c1: x + y <= 4\nEnd\n", "max profit: 3 x 2 y | c1: 1 x 1 y L 4"},
    {"title line\nminimize\n x\nsuch that\n x >= 1\n", "min obj: 1 x | c1: 1 x G 1"},
    // Numbers: 3e1x is 30 x, 3ex is 3 ex, .x is 0 x, 5. and .5, a lone sign.
    {"min\n 3e1x + 3ex + .x + 5.a + .5b - c\nst\n -x >= -1e2\nend",
     "min obj: 30 x 3 ex 5 a 0.5 b -1 c | c1: -1 x G -100"},
    // Blanks never separate in expressions: x y is xy.
    {"min\n 2 x y + x\nst\n c: x > = 1\nend", "min obj: 2 xy 1 x | c: 1 x G 1"},
    // Lines break after a sign, a number, a sense, or a sign after the sense.
    {"min\n x +\n 2\n y\nst\n c1: x + y >=\n 4\n c2: x - y <= -\n 5\nend",
     "min obj: 1 x 2 y | c1: 1 x 1 y G 4 | c2: 1 x -1 y L -5"},
    // Repeated terms sum; a constant on the left; empty rows; default and
    // repeated names; a default name skips a used number.
    {"min\n x + x\nst\n c1: x + y + x = 1\n y >= 0\n c9: >= 2\n c1: y <= 3\nend",
     "min obj: 2 x | c1: 2 x 1 y E 1 | c11: 1 y G 0 | c9: G 2 | c1: 1 y L 3"},
    // Text after the right-hand side is dropped with a warning.
    {"min\n x\nst\n c1: x + y >= 2 z\nend", "min obj: 1 x | c1: 1 x 1 y G 2"},
    // Every bound form, free and infinite bounds, negative upper bounds.
    {"min\n a+b+c+d+f+g+h\nst\n r: a+b+c+d+f+g+h>=0\nbounds\n a <= 4\n b >= -inf\n -Inf <= c <= +inf\n"
     " d free\n 3 >= f\n 2 = g\n h <= -5\n -1 <= a\nend",
     "min obj: 1 a 1 b 1 c 1 d 1 f 1 g 1 h | r: 1 a 1 b 1 c 1 d 1 f 1 g 1 h G 0 | a [-1,4] | b [-inf,inf] | "
     "c [-inf,inf] | d [-inf,inf] | f [0,3] | g [2,2] | h [0,-5]"},
    // Types: generals, binaries, integers (binary unless bounded), semi.
    {"min\n a+b+c+d+f\nst\n r: a+b+c+d+f>=0\nbounds\n c <= 7\n d <= 9\n f <= 8\ngenerals\n a\nbinary\n b\n"
     "integers\n c\nint\n a\nsemi-continuous\n d f\ngen\n f\nend",
     "min obj: 1 a 1 b 1 c 1 d 1 f | r: 1 a 1 b 1 c 1 d 1 f G 0 | a [0,1]B | b [0,1]B | c [0,7]I | d [0,9]S | "
     "f [0,8]N"},
    // Sections in any order and user cuts and lazy constraints.
    {"min\n x + y\nuser cuts\n x + y >= 1\nst\n x >= 0\nlazy constraints\n l7: y <= 2\n y <= 3\nend",
     "min obj: 1 x 1 y | c1: 1 x G 0 | cut u1: 1 x 1 y G 1 | lazy l7: 1 y L 2 | lazy l9: 1 y L 3"},
    // Indicators: trigger values, arrow kinds, the arrow on the next line.
    {"min\n x\nst\n i1: b = 1 -> x + y <= 4\n b = 0 <-> x >= 1\n i9: b = 1\n <- y <= 2\nend",
     "min obj: 1 x | ind i1: b=1 1: 1 x 1 y L 4 | ind i11: b=0 3: 1 x G 1 | ind i9: b=1 2: 1 y L 2 | b [0,1]B"},
    // Quadratic objective with and without the divisor, quadratic rows.
    {"min\n obj: x + [ x ^ 2 + 2 x * y ] / 2\nst\n q1: x + [ 3 x * y - y^2 ] <= 5\n - [ x^2 ] >= -1\nend",
     "min obj: 1 x Q(x,x)=1 Q(y,x)=1 Q(x,y)=1 | qc q1: 1 x 3 x*y -1 y*y L 5 | qc -: -1 x*x G -1"},
    {"min\n obj: - [ x ^ 2 ] + 7\nend", "min obj: + 7 Q(x,x)=-1"},
    // Special ordered sets: named, unnamed, default weights, blanks.
    {"min\n x+y+z\nst\n c: x+y+z>=1\nsos\n s1: S1:: x:1 y:2 z:3\n S2 :: x y\n s3:s2::\n x : 1 y:- 1\nend",
     "min obj: 1 x 1 y 1 z | c: 1 x 1 y 1 z G 1 | sos s1 S1: x:1 y:2 z:3 | sos s5 S2: x:1 y:2 | sos s3 S2: x:1 y:-1"},
    // Piecewise-linear constraints over several lines.
    {"min\n x+y\nst\n c: x+y>=1\npwl\n p1: y = x 0.5 (0, 0) (1, 2)\n (3, 3)\n 0\n x = y -1 (0,0) 1\nend",
     "min obj: 1 x 1 y | c: 1 x 1 y G 1 | pwl p1: y=x 0.5 (0,0) (1,2) (3,3) 0 | pwl p3: x=y -1 (0,0) 1"},
    // Comments, carriage returns, control characters, missing End.
    {"\\ENCODING=ISO-8859-1\n\\Problem name: p\n\nminimize \\ the objective\r\n x\x01 + y\nst\n c: x+y>=1",
     "min obj: 1 x 1 y | c: 1 x 1 y G 1"},
    // A bounds line in the constraints section is a constraint.
    {"min\n x\nst\n bounds x <= 4\nend", "min obj: 1 x | c1: 1 boundsx L 4"},
};

TEST(LpRead, SmallTextsReadAsExpected) {
    for (const auto& c : kReadCases) {
        mpstest::captured_env env;
        lp_read_result r;
        ASSERT_EQ(lptest::read_lp_text(env.get(), c.text, &r), 0) << c.text << "\n" << env.errors;
        EXPECT_EQ(lptest::describe(r), c.expected) << c.text;
        lp_read_result_free(env.get(), &r);
    }
}

struct error_case {
    const char* text;
    int code;
    const char* message;  // expected on the error channel
};

const error_case kErrorCases[] = {
    {"x + y\n", 1436, ""},
    {"st\n x >= 1\n", 1436, ""},
    {"min\n 2-x\n", -1434, "Line 2: Couldn't convert '2-' to a number"},
    {"min\n 5 + x\n", -1434, "Line 2: Couldn't convert '5+' to a number"},
    {"min\n x\nst\n c: 2 + x >= 1\n", -1434, "Line 4: Couldn't convert '2+' to a number"},
    {"min\n x\nst\n c: 3 >= x\n", -1616, "Line 4: Expected identifier, found '>'"},
    {"min\n 1e309 x\n", -1435, "Line 2: Exponent '1e309' out of range"},
    {"min\n 9e308 x\n", -1435, "Line 2: Exponent '9e308' out of range"},
    {"min\n x + 2e\nst\n", -1618, "Line 2: Exponent '+2e' not ended with number"},
    {"min\n x + e1\n", -1618, "Line 2: Exponent '+e1' not started with number"},
    {"min\n x +\n + y\n", -1602, "Lines 2,3: Adjacent signs"},
    {"min\n x >= 2\n", -1603, "Line 2: RHS sense in objective"},
    {"min\n x\nst\n c: x +\n >= 2\n", -1604, "Lines 4,5: Adjacent sign and sense"},
    {"min\n x\nuser cuts\n x + [ x^2 ] >= 1\n", -1605, "Line 4: Illegal quadratic term in a constraint"},
    {"min\n x +\n ^ 2\n", -1606, "Lines 2,3: Adjacent sign and quadratic character"},
    {"min\n x y/\n", -1607, "Line 2: Expected '+' or '-', found '/'"},
    {"min\n x\nst\n x * 2 >= 1\n", -1608, "Line 4: Expected '+','-' or sense, found '*'"},
    {"min\n x + 2\n 3\n", -1609, "Line 3: Expected identifier first"},
    {"min\n x\nst\n c: x >=\n y\n", -1610, "Line 5: Expected RHS coefficient"},
    {"min\n x\nst\n c: x >= -\n y\n", -1611, "Line 5: Expected number first"},
    {"min\n obj: [ x ^ ]\n", -1612, "Line 2: Expected quadratic exponent"},
    {"min\n obj: [ x ^ 3 ] / 2\n", -1613, "Line 2: Quadratic exponent must be 2"},
    {"min\n obj: [ x y ] / 2\n", -1614, "Line 2: Expected ^ or *"},
    {"min\n x\nst\n c: x == 2\n", -1615, "Line 4: Expected number, found '='"},
    {"min\n 2 : x\n", -1616, "Line 2: Expected identifier, found ':'"},
    {"min\n e1 + x\n", -1617, "Line 2: 'e1' not valid identifier"},
    {"min\n obj: [ x ^ 2 ] / 3\n", -1619, "Line 2: Missing or incorrect divisor for Q terms"},
    {"min\n x\nst\n c: x >= 1\nbounds\n x 4\n", -1621, "Line 6: No bound sense"},
    {"min\n x\nst\n c: x >= 1\nbounds\n 4 x\n", -1622, "Line 6: Invalid bound sense"},
    {"min\n x\nst\n c: x >= 1\nbounds\n x <=\n", -1623, "Line 6: Missing bound number"},
    {"min\n x\nst\n c: x >= 1\nbounds\n x <= 5 <= 6\n", -1434, "Line 6: Couldn't convert '5<=6' to a number"},
    {"min\n x\nst\n i: 2 b = 1 -> x <= 1\n", -1439, "Line 4: Illegal indicator constraint"},
    {"min\n x\nst\n i: b = 2 -> x <= 1\n", -1439, "Line 4: Illegal indicator constraint"},
    {"min\n x\nlazy constraints\n c: x >= 1\n -> x <= 1\n", -1439, "Line 5: Illegal indicator constraint"},
    {"min\n x\nst\n c: b = 1\n q: [ b^2 ] = 1\n -> x <= 1\n", -1439, "Line 6: Illegal indicator constraint"},
    {"min\n x + y\nst\n c: x >= 1\nsos\n s1: S1:: x:+\n", -1434, "Line 6: Couldn't convert '+' to a number"},
    {"min\n x + y\nst\n c: x >= 1\nsos\n s1: S1:: 3x\n", -1616, "Line 6: Expected identifier, found '3'"},
    {"min\n x + y\nst\n c: x >= 1\npwl\n p: y = z 1 (0,0) 1\n", -1617, "Line 6: 'z' not valid identifier"},
    {"min\n x + y\nst\n c: x >= 1\npwl\n p: y = x 1 1\n", 1213, ""},
    {"min\n x + y\nst\n c: x >= 1\npwl\n p: y = x 1 (0,0)\nend\n", 1213, ""},
};

// A sign after the exponent letter but no digits reads as exponent 0; the
// reader says so with the line, as the text was most likely cut short.
TEST(LpRead, ExponentWithoutDigitsIsReadWithAWarning) {
    mpstest::captured_env env;
    lp_read_result r;
    ASSERT_EQ(lptest::read_lp_text(env.get(), "min\n obj: 1.7e+ x + y\nst\n c: x + y >= 2\nend\n", &r), 0)
        << env.errors;
    EXPECT_EQ(lptest::describe(r), "min obj: 1.7 x 1 y | c: 1 x 1 y G 2");
    EXPECT_NE(env.warnings.find("Warning, line 2:  '1.7e+' has no exponent digits, read as 1.7."), std::string::npos)
        << env.warnings;
    lp_read_result_free(env.get(), &r);
}

TEST(LpRead, MalformedTextsGiveTheirErrorAndLine) {
    for (const auto& c : kErrorCases) {
        mpstest::captured_env env;
        lp_read_result r;
        EXPECT_EQ(lptest::read_lp_text(env.get(), c.text, &r), c.code) << c.text << "\n" << env.errors;
        if (c.message[0] != '\0') {
            EXPECT_NE(env.errors.find(c.message), std::string::npos) << c.text << "\n" << env.errors;
        }
        EXPECT_EQ(r.data.ncols, 0);
        EXPECT_EQ(r.data.obj, nullptr);
    }
}

struct warning_case {
    const char* text;
    const char* warning;
};

const warning_case kWarningCases[] = {
    {"min\n x\nst\n c1: x + y >= 2 z\nend", "Warning, line 4: Characters after RHS value are ignored.\n"},
    {"min\n x +\nst\n x >= 1\nend", "Warning, line 3: Objective ended unexpectedly.\n"},
    {"min\n obj: [ x ^ 2 ]\nend", "Warning, line 3: Deprecated format, expecting '] / 2'.\n"},
    {"min\n x\nst\n x >= 1\nbounds\n y <= 1\n e1 <= 2\nend",
     "Warning, line 6: Name 'y' does not exist.\nWarning, line 7: 'e1' not valid identifier.\n"},
    {"min\n x\nst\n x >= 1\nbounds\n 2 <= x >= 1\nend", "Warning, line 6: Possible sense conflict.\n"},
    {"min\n x\nst\n x >= 1\nbinaries\n x\nbounds\n", "Warning: 'End' missing.\n"},
    {"min\n x\nst\n x >= 1\nbounds\n x <= 3\nbinaries\n x\nend",
     "Warning:  Binary variables declared with bounds other than 0 and 1.\n"},
    {"min\n x\nst\n c: x >= 1\n c: x <= 2\nend", "Row 'c' repeats.\n"},
    {"min\n x\nst\n obj: x >= 1\nend", "Row 'obj' repeats.\n"},
    {"min\n x\nst\n c: x>=1\n c: x>=1\n c: x>=1\n c: x>=1\n c: x>=1\n c: x>=1\n c: x>=1\n c: x>=1\nend",
     "Row 'c' repeats.\nRow 'c' repeats.\nRow 'c' repeats.\nRow 'c' repeats.\nRow 'c' repeats.\n"
     "2 repeated row warnings not printed.\n"},
    {"min\n x\nuser cuts\n u: x>=1\n u: x>=1\n u: x>=1\n u: x>=1\n u: x>=1\n u: x>=1\n u: x>=1\nend",
     "1 repeated user Cut warnings not printed.\n"},
    {"min\n x\nst\n q: [ x^2 ] <= 1\n q: [ x^2 ] <= 2\nend", "Quadratic constraint 'q' repeats.\n"},
    {"min\n x\nst\n c: x >= 1\n c2: x +\nbounds\nend", "Warning, line 6: Unfinished constraint is discarded.\n"},
    {"min\n x\x02\nend", "Warning, line 2: Unexpected character code 2 skipped.\n"},
    {"min\n x\nst\n x >= 1\nsos\n S1:: x\nend", "Default weights 1, 2,... generated for set 's1'\n"},
};

TEST(LpRead, WarningsLetTheReadGoOn) {
    for (const auto& c : kWarningCases) {
        mpstest::captured_env env;
        lp_read_result r;
        ASSERT_EQ(lptest::read_lp_text(env.get(), c.text, &r), 0) << c.text << "\n" << env.errors;
        EXPECT_NE(env.warnings.find(c.warning), std::string::npos) << c.text << "\n" << env.warnings;
        lp_read_result_free(env.get(), &r);
    }
}

// Members before the first set belong to none: they are dropped, not left
// in front of the first set's members where a writer would lose them.
TEST(LpRead, MembersBeforeTheFirstSetAreDropped) {
    mpstest::captured_env env;
    lp_read_result r;
    ASSERT_EQ(lptest::read_lp_text(env.get(),
                                   "min\n x+y+z\nst\n c: x+y+z>=1\nsos\n s0: 27 x : 1 y : 2\n s1: S1:: z:3 x:4\nend\n",
                                   &r),
              0)
        << env.errors;
    EXPECT_NE(env.warnings.find("Members before the first set ignored."), std::string::npos) << env.warnings;
    ASSERT_EQ(r.data.nsos, 1);
    EXPECT_EQ(r.data.sos_beg[0], 0);
    EXPECT_EQ(r.data.nsos_members, 2);
    EXPECT_EQ(lptest::describe(r), "min obj: 1 x 1 y 1 z | c: 1 x 1 y 1 z G 1 | sos s1 S1: z:3 x:4");
    lp_read_result_free(env.get(), &r);
}

TEST(LpRead, NameWarningsAreCutOffAfterTwenty) {
    std::string text = "min\n x\nst\n x >= 1\ngenerals\n";
    for (int k = 0; k < 25; ++k) text += " u" + std::to_string(k);
    text += "\nend\n";
    mpstest::captured_env env;
    lp_read_result r;
    ASSERT_EQ(lptest::read_lp_text(env.get(), text, &r), 0);
    EXPECT_NE(env.warnings.find("Name 'u19' does not exist"), std::string::npos);
    EXPECT_EQ(env.warnings.find("Name 'u20' does not exist"), std::string::npos);
    EXPECT_NE(env.warnings.find("5 name warnings not printed.\n"), std::string::npos);
    lp_read_result_free(env.get(), &r);
}

TEST(LpRead, LongLinesAndLongNames) {
    // A 100,000-byte objective line is read in pieces cut at signs.
    std::string text = "min\n obj:";
    for (int k = 0; k < 12000; ++k) text += " + x" + std::to_string(k % 1000);
    text += "\nst\n c: x1 >= 1\nend\n";
    mpstest::captured_env env;
    lp_read_result r;
    ASSERT_EQ(lptest::read_lp_text(env.get(), text, &r), 0) << env.errors;
    EXPECT_EQ(r.data.ncols, 1000);
    EXPECT_EQ(r.data.obj[5], 12.0);
    lp_read_result_free(env.get(), &r);

    // A piece without a sign to cut at cannot be read.
    const std::string huge = "min\n " + std::string(50000, 'x') + "\nend\n";
    EXPECT_EQ(lptest::read_lp_text(env.get(), huge, &r), -1464);
    EXPECT_NE(env.errors.find("Line 2: Identifier/name too long to process"), std::string::npos);

    // A 300-byte name keeps 255 bytes, never half a UTF-8 character.
    std::string name = std::string(254, 'a') + "\xc3\xa9" + std::string(44, 'b');
    env.clear();
    ASSERT_EQ(lptest::read_lp_text(env.get(), "min\n " + name + "\nend\n", &r), 0);
    EXPECT_EQ(std::string(r.data.colname[0]), std::string(254, 'a'));
    EXPECT_NE(env.warnings.find("truncated"), std::string::npos);
    lp_read_result_free(env.get(), &r);
}

TEST(LpRead, UnfinishedConstraintDropsItsNewColumns) {
    mpstest::captured_env env;
    lp_read_result r;
    ASSERT_EQ(lptest::read_lp_text(env.get(), "min\n x\nst\n c: x >= 1\n d: x + fresh\nbounds\nend\n", &r), 0);
    EXPECT_EQ(lptest::describe(r), "min obj: 1 x | c: 1 x G 1");
    lp_read_result_free(env.get(), &r);
}

}  // namespace
}  // namespace zelmo

namespace zelmo {
namespace {

// Over-long lines are cut before a sign, never inside a number such as
// 2e+5, wherever the piece boundary falls.
TEST(LpRead, LongLinesAreNeverCutInsideAnExponent) {
    for (int pad = 0; pad < 12; ++pad) {
        std::string text = "min\n obj: " + std::string(static_cast<std::size_t>(pad), ' ');
        while (text.size() < 120000) text += " + 2e+5 x";
        text += "\nend\n";
        mpstest::captured_env env;
        lp_read_result r;
        ASSERT_EQ(lptest::read_lp_text(env.get(), text, &r), 0) << pad << env.errors;
        ASSERT_EQ(r.data.ncols, 1);
        EXPECT_EQ(r.data.obj[0], 2e5 * static_cast<double>((120000 - 10 - pad + 8) / 9));
        lp_read_result_free(env.get(), &r);
    }
}

}  // namespace
}  // namespace zelmo
