// The LP writer: golden output in the three name modes, round trips of a
// model with every section, and every netlib model written as LP and read
// back.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "env/channel.hpp"
#include "formats/lp_test_util.hpp"

namespace zelmo {
namespace {

// The objective names the four columns in the order x, y, z, w, which fixes the indices 0 to 3
// that the tests using this text rely on. The term 0 w is what creates column w: a name first met
// in the bounds section only draws a warning, so without the term the bound w = 2 would have no
// column to go to.
const char kSmall[] =
    "\\ a model with every linear section\n"
    "Maximize\n"
    " profit: 3 x + 2 y - z + 0 w + 4.5\n"
    "Subject To\n"
    " c1: x + y + z <= 10\n"
    " c2: x - y >= -2.5e-7\n"
    " c3: y + z = 1e+20\n"
    "Bounds\n"
    " x <= 4\n"
    " -1 <= y <= 1\n"
    " z free\n"
    " w = 2\n"
    "Generals\n"
    " y\n"
    "End\n";

TEST(LpWrite, GoldenOutputInTheThreeNameModes) {
    mpstest::captured_env env;
    lp_read_result r;
    ASSERT_EQ(lptest::read_lp_text(env.get(), kSmall, &r), 0) << env.errors;
    mps_model m;
    lp_model_from_result(r, &m);
    std::string own, generic, annotated;
    ASSERT_EQ(lptest::write_lp_text(env.get(), m, kLpNamesOwn, &own), 0);
    // The text is compared whole, so spacing counts: two blanks stand before the = of a row, the
    // left parts of the bounds are padded to line up, and the lower bound 0 of x is spelled out
    // although the input gave only x <= 4.
    EXPECT_EQ(own,
              "\\ENCODING=UTF-8\n"
              "\\Problem name: \n\n"
              "Maximize\n"
              " profit: 3 x + 2 y - z + 0 w + 4.5\n"
              "Subject To\n"
              " c1: x + y + z <= 10\n"
              " c2: x - y >= -2.5e-7\n"
              " c3: y + z  = 1e+20\n"
              "Bounds\n"
              " 0 <= x <= 4\n"
              "-1 <= y <= 1\n"
              "      z Free\n"
              "      w = 2\n"
              "Generals\n"
              " y\n"
              "End\n");
    // The warnings searched for below must come from the generic write alone, so what the read and
    // the first write left behind is cleared.
    env.clear();
    ASSERT_EQ(lptest::write_lp_text(env.get(), m, kLpNamesGeneric, &generic), 0);
    EXPECT_NE(generic.find(" obj: 3 x1 + 2 x2 - x3 + 0 x4 + 4.5\n"), std::string::npos) << generic;
    EXPECT_NE(generic.find(" c3: x2 + x3  = 1e+20\n"), std::string::npos) << generic;
    EXPECT_NE(env.warnings.find("Default variable names x1, x2 ... being created.\n"), std::string::npos);
    EXPECT_NE(env.warnings.find("Default row    names c1, c2 ... being created.\n"), std::string::npos);
    // An annotated name is the type letter, the column number from 1 and the two bounds in
    // parentheses. A minus sign would read as an operator, so ~ takes its place: y, an integer
    // column in [-1,1], is I2(~1,1), and the free z is C3(~Inf,Inf).
    ASSERT_EQ(lptest::write_lp_text(env.get(), m, kLpNamesAnnotated, &annotated), 0);
    EXPECT_NE(annotated.find(" obj: 3 C1(0,4) + 2 I2(~1,1) - C3(~Inf,Inf) + 0 C4(2,2) + 4.5\n"),
              std::string::npos)
        << annotated;
    // Each text reads back to the same numbers.
    for (const std::string* text : {&own, &generic, &annotated}) {
        // The checks go by index, because the names differ between the modes while the column and
        // row order does not. Index 1 is y among the columns and c2 among the rows. The count of 4
        // also shows that w survives with its zero coefficient.
        lp_read_result back;
        ASSERT_EQ(lptest::read_lp_text(env.get(), *text, &back), 0) << *text << env.errors;
        EXPECT_EQ(back.data.ncols, 4);
        EXPECT_EQ(back.data.objconst, 4.5);
        EXPECT_EQ(back.data.rhs[1], -2.5e-7);
        EXPECT_EQ(back.data.lb[1], -1.0);
        EXPECT_EQ(back.data.ctype[1], 'I');
        lp_read_result_free(env.get(), &back);
    }
    lp_read_result_free(env.get(), &r);
}

// Every section the format has, read, written and read again.
const char kEverySection[] =
    "Minimize\n"
    " o: x + 2 y + [ x ^ 2 + 4 x * y + 0.5 z ^ 2 ] / 2 - 1.25\n"
    "Subject To\n"
    " c1: x + y + z >= 1\n"
    " q1: x + [ x ^ 2 + 2 x * y ] <= 4\n"
    " i1: b = 1 -> x + y <= 3\n"
    " i2: b = 0 <-> z >= 0.5\n"
    "User Cuts\n"
    " u1: x + z >= 0.25\n"
    "Lazy Constraints\n"
    " l1: y - z <= 8\n"
    "Bounds\n"
    " x <= 10\n"
    " -5 <= y <= 5\n"
    " 0 <= n <= 3\n"
    " s <= 100\n"
    "Binaries\n"
    " b\n"
    "Generals\n"
    " n\n"
    "Semi-Continuous\n"
    " s\n"
    "SOS\n"
    " s1: S1 :: x : 1 y : 2\n"
    " s2: S2 :: y : -1 z : 3.5\n"
    "PWL\n"
    " p1: y = x 0.5 (0, 0) (1, 2) (3, -1) 0\n"
    "End\n";

TEST(LpWrite, EverySectionRoundTrips) {
    mpstest::captured_env env;
    lp_read_result first;
    // Columns n and s are named only in the bounds: declare them first.
    const std::string text = std::string(kEverySection).replace(std::string(kEverySection).find(" - 1.25"), 7,
                                                                " + 0 n + 0 s + 0 b - 1.25");
    // The replaced piece, a blank, the minus sign, a blank and 1.25, is exactly 7 characters long.
    // A change to the constant in the text must change the search string and this length with it.
    ASSERT_EQ(lptest::read_lp_text(env.get(), text, &first), 0) << env.errors;
    const std::string expected = lptest::describe(first);
    // Comparing two reads alone would not notice a section that the reader misreads the same way
    // both times, so three delicate spots are pinned first: a quadratic row keeps its coefficients
    // with no divisor, the arrow <-> is kind 3, and s is semi-continuous with its bound of 100.
    EXPECT_NE(expected.find("qc q1: 1 x 1 x*x 2 x*y L 4"), std::string::npos) << expected;
    EXPECT_NE(expected.find("ind i2: b=0 3: 1 z G 0.5"), std::string::npos) << expected;
    EXPECT_NE(expected.find("| s [0,100]S"), std::string::npos) << expected;
    mps_model m;
    lp_model_from_result(first, &m);
    std::string written;
    ASSERT_EQ(lptest::write_lp_text(env.get(), m, kLpNamesOwn, &written), 0);
    lp_read_result second;
    ASSERT_EQ(lptest::read_lp_text(env.get(), written, &second), 0) << written << env.errors;
    // The descriptions are compared rather than the texts, since the writer is free to lay out the
    // sections and spell the bounds differently from the input.
    EXPECT_EQ(lptest::describe(second), expected) << written;
    lp_read_result_free(env.get(), &first);
    lp_read_result_free(env.get(), &second);
}

// A problem a solve leaves in its scaled form (a simplex that ends on its
// best basis keeps the factors) is written in the user's units: its finite
// bounds divided by the column factors, its infinite ones as they are.
// Divided too, the free column z of a factor 256 came out bounded by
// -3.90625e17 and 3.90625e17, and the text of the problem the user gave
// changed with the solve.
TEST(LpWrite, AScaledProblemKeepsItsInfiniteBoundsInfinite) {
    mpstest::captured_env env;
    lp_read_result first;
    ASSERT_EQ(lptest::read_lp_text(env.get(), kSmall, &first), 0) << env.errors;
    const std::string expected = lptest::describe(first);
    mps_model m;
    lp_model_from_result(first, &m);
    const int n = m.ncols;
    // Factors of powers of two keep the unscaled values exact.
    std::vector<double> cs(static_cast<std::size_t>(n)), rs(static_cast<std::size_t>(m.nrows), 1.0);
    // By column: x 0.25, y 8, z 256, w 2. For x the upper bound 4 becomes 1 and its coefficient 1
    // in c1 becomes 4; the writer has to turn these back into 4 and 1.
    const double factors[] = {0.25, 8.0, 256.0, 2.0};
    std::vector<double> obj(m.obj, m.obj + n), lb(m.lb, m.lb + n), ub(m.ub, m.ub + n);
    // The end of the last column is taken as the length of the value array, which holds as long as
    // the columns are stored one after another in index order. The test on n keeps a model without
    // columns from indexing position -1.
    std::vector<double> val(m.matval, m.matval + (n > 0 ? m.matbeg[n - 1] + m.matcnt[n - 1] : 0));
    for (int j = 0; j < n; ++j) {
        const double f = factors[j % 4];
        cs[static_cast<std::size_t>(j)] = f;
        obj[static_cast<std::size_t>(j)] /= f;
        // A bound of 1e20 or more in size means infinite and is not scaled, just as in a scaled
        // problem inside the program. Bounds are multiplied by the factor while costs and matrix
        // values are divided by it, so that each product of coefficient and variable stays the
        // same.
        if (lb[static_cast<std::size_t>(j)] > -1e20) lb[static_cast<std::size_t>(j)] *= f;
        if (ub[static_cast<std::size_t>(j)] < 1e20) ub[static_cast<std::size_t>(j)] *= f;
        for (std::int64_t p = m.matbeg[j]; p < m.matbeg[j] + m.matcnt[j]; ++p) val[static_cast<std::size_t>(p)] /= f;
    }
    // Only the model is pointed at the scaled copies. The arrays of the read result stay as they
    // were, so it can still be freed below, and the vectors must live until the write is done.
    m.obj = obj.data();
    m.lb = lb.data();
    m.ub = ub.data();
    m.matval = val.data();
    m.colscale = cs.data();
    m.rowscale = rs.data();
    std::string written;
    ASSERT_EQ(lptest::write_lp_text(env.get(), m, kLpNamesOwn, &written), 0);
    // 1e20 divided by the factor 256 is 3.90625e17, so this exponent shows up if an infinite bound
    // is unscaled by mistake. The right-hand side 1e+20 of c3 does not match the search.
    EXPECT_EQ(written.find("e+17"), std::string::npos) << written;
    lp_read_result second;
    ASSERT_EQ(lptest::read_lp_text(env.get(), written, &second), 0) << written << env.errors;
    EXPECT_EQ(lptest::describe(second), expected) << written;
    lp_read_result_free(env.get(), &first);
    lp_read_result_free(env.get(), &second);
}

TEST(LpWrite, NamesAreRepairedAsAWholeSet) {
    mpstest::captured_env env;
    lp_read_result r;
    ASSERT_EQ(lptest::read_lp_text(env.get(), "min\n x + y\nst\n x + y >= 1\nend\n", &r), 0);
    const char* bad[] = {"x[1]", "y"};
    // The name pointers of the result are redirected to literals here and further down. They have
    // to be put back before the result is freed at the end of the test.
    r.data.colname[0] = const_cast<char*>(bad[0]);
    mps_model m;
    lp_model_from_result(r, &m);
    std::string text;
    ASSERT_EQ(lptest::write_lp_text(env.get(), m, kLpNamesOwn, &text), 0);
    // Only x[1] is bad, yet y gets its suffix too. The number after # is the position counted from
    // 0.
    EXPECT_NE(text.find(" obj: x(1)#0 + y#1\n"), std::string::npos) << text;
    EXPECT_NE(env.warnings.find("Warning:  Output names have been modified to conform to LP format.\n"),
              std::string::npos);
    // A character the file encoding (ISO-8859-1) cannot hold becomes "_".
    const char* accents[] = {"caf\xc3\xa9", "\xe2\x82\xac"};
    r.data.colname[0] = const_cast<char*>(accents[0]);
    r.data.colname[1] = const_cast<char*>(accents[1]);
    lp_model_from_result(r, &m);
    text.clear();
    ASSERT_EQ(lptest::write_lp_text(env.get(), m, kLpNamesOwn, &text), 0);
    // The euro sign takes three bytes in UTF-8 but is one character, so it becomes a single
    // underscore. The accented e exists in ISO-8859-1 and stays; both names still carry their
    // suffix because one of the set was changed.
    EXPECT_NE(text.find(" obj: caf\xc3\xa9#0 + _#1\n"), std::string::npos) << text;
    // Behind a coefficient "2 ee" would read as a broken exponent: a column
    // name starting with two e's is repaired, a row name is not.
    const char* exps[] = {"eex", "Ey"};
    r.data.colname[0] = const_cast<char*>(exps[0]);
    r.data.colname[1] = const_cast<char*>(exps[1]);
    const char* row = "ee1";
    char* own_row = r.data.rowname[0];
    r.data.rowname[0] = const_cast<char*>(row);
    // The coefficient 2 puts a number directly before the name, the case the repair is meant for.
    // With the coefficient 1 the writer prints the name alone.
    r.data.obj[0] = 2;
    lp_model_from_result(r, &m);
    text.clear();
    ASSERT_EQ(lptest::write_lp_text(env.get(), m, kLpNamesOwn, &text), 0);
    // Ey has a single e followed by a letter, so it needs no underscore and gets only the suffix
    // of its set. The row name ee1 follows no number and belongs to another set, so it stays
    // whole.
    EXPECT_NE(text.find(" obj: 2 _eex#0 + Ey#1\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" ee1: "), std::string::npos) << text;
    lp_read_result back;
    ASSERT_EQ(lptest::read_lp_text(env.get(), text, &back), 0) << env.errors << text;
    EXPECT_EQ(back.data.ncols, 2);
    EXPECT_EQ(back.data.obj[0], 2);
    lp_read_result_free(env.get(), &back);
    r.data.rowname[0] = own_row;
    r.data.colname[0] = r.data.colstore;  // the store's names again, for freeing
    // The name x and its terminating zero fill the first two bytes of the store, so y starts at
    // offset 2.
    r.data.colname[1] = r.data.colstore + 2;
    lp_read_result_free(env.get(), &r);
}

// A piecewise-linear constraint read from a file names its columns; written
// under other column names (generated, annotated or repaired) it must name
// the columns the file writes, so that the file reads back.
TEST(LpWrite, PiecewiseLinearColumnsFollowTheWrittenNames) {
    // The three cases share one model, in which a is column 1 and b column 2, so b = a must come
    // out as x2 = x1, as C2 = C1 or with the repaired names. The expected text stops after the
    // first slope; the points are left to the second read.
    const struct {
        const char* text;
        int mode;
        const char* pwl_line;
    } cases[] = {
        {"min\n a + b\nst\n c1: a + b <= 4\npwl\n p: b = a -1 (0, 1) (2, 4) 1\nend\n", kLpNamesGeneric,
         " p1: x2 = x1 -1"},
        {"min\n a + b\nst\n c1: a + b <= 4\npwl\n p: b = a -1 (0, 1) (2, 4) 1\nend\n", kLpNamesAnnotated,
         " p1: C2(0,Inf) = C1(0,Inf) -1"},
        // b renamed below to a name the writer must repair
        {"min\n a + b\nst\n c1: a + b <= 4\npwl\n p: b = a -1 (0, 1) (2, 4) 1\nend\n", kLpNamesOwn,
         " p: b(1)#1 = a#0 -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        mpstest::captured_env env;
        lp_read_result first;
        ASSERT_EQ(lptest::read_lp_text(env.get(), c.text, &first), 0) << env.errors;
        ASSERT_EQ(first.data.npwl, 1);
        char* own_b = first.data.colname[1];
        char repaired[] = "b[1]";
        // The constraint holds its column by name, in a buffer of its own, so the new name has to
        // go into both places. With only the column renamed, the constraint would refer to a
        // column that the model does not have.
        if (c.mode == kLpNamesOwn) {
            first.data.colname[1] = repaired;
            std::strcpy(first.data.pwl[0].y_name, repaired);
        }
        mps_model m;
        lp_model_from_result(first, &m);
        std::string written;
        ASSERT_EQ(lptest::write_lp_text(env.get(), m, c.mode, &written), 0);
        EXPECT_NE(written.find(c.pwl_line), std::string::npos) << written;
        lp_read_result second;
        ASSERT_EQ(lptest::read_lp_text(env.get(), written, &second), 0) << written << env.errors;
        EXPECT_EQ(second.data.ncols, 2);
        EXPECT_EQ(second.data.npwl, 1);
        first.data.colname[1] = own_b;  // the store's name again, for freeing
        lp_read_result_free(env.get(), &first);
        lp_read_result_free(env.get(), &second);
    }
}

TEST(LpWrite, LongLinesBreakAtColumnEightyAndLongNamesAreCut) {
    mpstest::captured_env env;
    std::string text = "min\n " + std::string(300, 'o') + ":";
    // Forty names of 61 or 62 characters make an objective of more than 2500 characters, so it
    // must be spread over many lines.
    for (int k = 0; k < 40; ++k) text += " + " + std::string(60, 'v') + std::to_string(k);
    text += "\nst\n " + std::string(280, 'r') + ": v >= 1\nend\n";
    lp_read_result r;
    ASSERT_EQ(lptest::read_lp_text(env.get(), text, &r), 0) << env.errors;
    mps_model m;
    lp_model_from_result(r, &m);
    std::string out;
    ASSERT_EQ(lptest::write_lp_text(env.get(), m, kLpNamesOwn, &out), 0);
    // The limit of 330 leaves room for a line that cannot be broken earlier: a blank, an objective
    // name cut to 255 bytes, a colon and a blank, and one term of up to 62 characters make about
    // 320. An uncut name of 300 would go past it.
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) EXPECT_LE(line.size(), 330u) << line;
    lp_read_result back;
    ASSERT_EQ(lptest::read_lp_text(env.get(), out, &back), 0) << env.errors;
    // The first read has already cut the long names to 255 bytes, so a second pass through writer
    // and reader must not shorten or change them again.
    EXPECT_EQ(lptest::describe(back), lptest::describe(r));
    lp_read_result_free(env.get(), &r);
    lp_read_result_free(env.get(), &back);
}

// The names a set is written with in the LP mode: all of them rebuilt
// (bad first character prefixed by "_", bad characters replaced, "#" and
// the position appended) when any one of them cannot be written as it is.
char repaired_char(unsigned char c) {
    // Each replacement is one character for one, so repairing never changes the length of a name;
    // only the prefix and the suffix do.
    static const std::map<char, char> kMap = {{'[', '('}, {']', ')'}, {'|', 'b'}, {'*', 'a'}, {'/', 'd'},
                                              {'^', 'c'}, {':', '.'}, {'<', 'l'}, {'=', 'e'}, {'>', 'g'},
                                              {'+', 'p'}, {'-', 'm'}};
    // The parameter is unsigned so that the bytes of a UTF-8 character, all 128 or more, are not
    // taken for control characters and pass through unchanged. The backslash is replaced because
    // it starts a comment in LP text.
    if (c <= ' ' || c == 127 || c == '\\') return '_';
    auto it = kMap.find(static_cast<char>(c));
    return it != kMap.end() ? it->second : static_cast<char>(c);
}

bool bad_first_char(const std::string& s) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    // A digit or a point at the start would run into the coefficient before the name: 3 2x would
    // read as 32 x.
    if (repaired_char(c) != static_cast<char>(c) || std::isdigit(c) || c == '.') return true;
    // An e is bad only where it could be read as an exponent: e, e1 and e.5 are bad, while ex is
    // fine.
    return (c == 'e' || c == 'E') && (s.size() == 1 || std::isdigit(static_cast<unsigned char>(s[1])) || s[1] == '.');
}

std::vector<std::string> names_as_written(char* const* names, int count) {
    std::vector<std::string> out(names, names + count);
    bool bad = false;
    for (const auto& s : out) {
        // An empty name is bad as well and forces the rebuild; it gets no underscore and comes out
        // as # and its position.
        bad = bad || s.empty() || bad_first_char(s);
        for (char c : s) bad = bad || repaired_char(static_cast<unsigned char>(c)) != c;
    }
    if (!bad) return out;
    for (int i = 0; i < count; ++i) {
        // The prefix does not replace the repair of the first character: [a at position 0 becomes
        // _(a#0, and 2x becomes _2x#0.
        std::string r = !out[i].empty() && bad_first_char(out[i]) ? "_" : "";
        for (char c : out[i]) r += repaired_char(static_cast<unsigned char>(c));
        out[i] = r + "#" + std::to_string(i);
    }
    return out;
}

std::vector<std::string> model_names(const std::string& dir) {
    std::vector<std::string> out;
    std::ifstream in(dir + "/models.tsv");
    std::string line;
    // The first line of the table is a header and is skipped; from each further line only the
    // first field is used. If the file cannot be opened the list is empty, which the callers treat
    // as no models.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name;
        if (f >> name) out.push_back(name);
    }
    return out;
}

// The problem read back from the LP text is the MPS problem: the same
// numbers under the names the mode gives, each ranged row an equality with
// its range column.
void expect_same_as_lp(const problem_file_data& a, const problem_file_data& b,
                       const std::function<std::string(int)>& colname, const std::function<std::string(int)>& rowname,
                       const std::function<std::string(int, int)>& rangename) {
    // Each ranged row brings one extra column into the text, so a model with 32 columns and 3
    // ranged rows must read back with 35.
    int nranged = 0;
    for (int i = 0; i < a.nrows; ++i) nranged += a.sense[i] == 'R';
    ASSERT_EQ(b.ncols, a.ncols + nranged);
    ASSERT_EQ(b.nrows, a.nrows);
    EXPECT_EQ(b.objsense, a.objsense);
    EXPECT_EQ(b.objconst, a.objconst);
    // Columns are matched by name and not by index, so the comparison does not depend on the order
    // in which the reader meets them.
    std::map<std::string, int> where;
    for (int j = 0; j < b.ncols; ++j) where[b.colname[j]] = j;
    // Each column becomes a map from row to value, which makes the comparison independent of the
    // order of its entries.
    std::vector<std::map<int, double>> colsb(static_cast<std::size_t>(b.ncols));
    for (int j = 0; j < b.ncols; ++j)
        for (std::int64_t k = b.matbeg[j]; k < b.matbeg[j] + b.matcnt[j]; ++k) colsb[j][b.matind[k]] = b.matval[k];
    for (int j = 0; j < a.ncols; ++j) {
        auto it = where.find(colname(j));
        // A failed ASSERT leaves only this helper, not the test that called it, so the caller
        // still goes on to free its results.
        ASSERT_NE(it, where.end()) << colname(j);
        const int q = it->second;
        // The numbers are compared exactly, without a tolerance, as the writer is expected to
        // print enough digits to give back the same double.
        EXPECT_EQ(a.obj[j], b.obj[q]) << colname(j);
        EXPECT_EQ(a.lb[j], b.lb[q]) << colname(j);
        EXPECT_EQ(a.ub[j], b.ub[q]) << colname(j);
        // A missing type array means that all columns are continuous, so a model without one
        // equals a model whose types are all C.
        const char ta = a.ctype != nullptr ? a.ctype[j] : 'C';
        const char tb = b.ctype != nullptr ? b.ctype[q] : 'C';
        EXPECT_EQ(ta, tb) << colname(j);
        std::map<int, double> ca;
        for (std::int64_t k = a.matbeg[j]; k < a.matbeg[j] + a.matcnt[j]; ++k)
            if (a.matval[k] != 0.0) ca[a.matind[k]] = a.matval[k];  // explicit zeros are not written
        EXPECT_EQ(ca, colsb[q]) << colname(j);
    }
    int k = 0;
    for (int i = 0; i < a.nrows; ++i) {
        EXPECT_EQ(rowname(i), b.rowname[i]);
        EXPECT_EQ(a.rhs[i], b.rhs[i]) << rowname(i);
        if (a.sense[i] != 'R') {
            EXPECT_EQ(a.sense[i], b.sense[i]) << rowname(i);
            continue;
        }
        EXPECT_EQ(b.sense[i], 'E');
        // The counter k numbers the ranged rows alone, in row order, since generic range columns
        // are named by that number. It moves on inside this call, hence k - 1 in the message
        // below.
        auto it = where.find(rangename(i, k++));
        ASSERT_NE(it, where.end()) << rangename(i, k - 1);
        const int q = it->second;
        // The range column has a single entry of -1 in its own row. With right-hand side 4 and
        // range 3, row - Rg = 4 and Rg in [0,3] let the row run from 4 to 7; with range -3, Rg
        // lies in [-3,0] and the row runs from 1 to 4.
        EXPECT_EQ(colsb[q], (std::map<int, double>{{i, -1.0}}));
        const double r = a.rngval[i];
        EXPECT_EQ(b.lb[q], r >= 0 ? 0.0 : r);
        EXPECT_EQ(b.ub[q], r >= 0 ? r : 0.0);
    }
}

// Every model of a folder, written as LP text in the three name modes and
// read back.
void round_trip_folder(const std::string& dir) {
    for (const std::string& name : model_names(dir)) {
        SCOPED_TRACE(name);
        mpstest::captured_env env;
        mps_read_result first;
        ASSERT_EQ(mpstest::read_mps_file(env.get(), dir + "/" + name + ".mps.gz", &first), 0);
        mps_model m;
        mps_model_from_result(first, &m);
        // This is a reference into the read result, which is shared by all three modes and
        // therefore freed only after the loop over them.
        const problem_file_data& a = first.data;
        for (int mode : {kLpNamesOwn, kLpNamesGeneric, kLpNamesAnnotated}) {
            std::string text;
            env.clear();
            ASSERT_EQ(lptest::write_lp_text(env.get(), m, mode, &text), 0) << env.errors;
            lp_read_result second;
            ASSERT_EQ(lptest::read_lp_text(env.get(), text, &second), 0) << env.errors << text.substr(0, 1500);
            EXPECT_EQ(env.errors, "");
            // The objective name is repaired as a set of its own with one member, so a bad one
            // ends in #0 whatever the column and row names look like.
            char* objname[1] = {a.objname};
            const std::vector<std::string> own_cols = names_as_written(a.colname, a.ncols);
            const std::vector<std::string> own_rows = names_as_written(a.rowname, a.nrows);
            const std::string own_obj = names_as_written(objname, 1)[0];
            std::vector<std::string> annotated;
            if (mode == kLpNamesAnnotated) {
                // The annotated names as the writer builds them, taken from
                // the text's bounds section order: column j is C<j+1>(...).
                for (int j = 0; j < second.data.ncols; ++j) annotated.emplace_back(second.data.colname[j]);
            }
            auto col = [&](int j) -> std::string {
                if (mode == kLpNamesGeneric) return "x" + std::to_string(j + 1);
                if (mode == kLpNamesAnnotated) {
                    const char type = a.ctype != nullptr ? a.ctype[j] : 'C';
                    // The parenthesis belongs to the prefix: without it the search for column 1
                    // would also accept C12(0,Inf).
                    const std::string prefix = type + std::to_string(j + 1) + "(";
                    for (const auto& s : annotated)
                        if (s.compare(0, prefix.size(), prefix) == 0) return s;
                    // If no name fits, the bare prefix is returned, which no written column bears,
                    // so the lookup in the comparison fails and shows it.
                    return prefix;
                }
                return own_cols[j];
            };
            auto row = [&](int i) -> std::string {
                if (mode != kLpNamesOwn) return "c" + std::to_string(i + 1);
                return own_rows[i];
            };
            auto rng = [&](int i, int k) -> std::string {
                if (mode == kLpNamesGeneric) return "x" + std::to_string(a.ncols + k + 1);
                // Generic range columns continue the numbering after the real ones: with 32
                // columns the first ranged row gets x33. The other two modes put Rg before the row
                // name as it is written, such as Rgc5 in the annotated mode.
                return "Rg" + row(i);
            };
            expect_same_as_lp(a, second.data, col, row, rng);
            EXPECT_EQ(second.data.objname, mode == kLpNamesOwn ? own_obj : std::string("obj"));
            lp_read_result_free(env.get(), &second);
        }
        mps_read_result_free(env.get(), &first);
    }
}

TEST(LpNetlib, EveryModelWrittenAsLpReadsBackTheSame) {
    if (!mpstest::have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    round_trip_folder(mpstest::data_dir());
}

TEST(LpMiplib, EveryModelWrittenAsLpReadsBackTheSame) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/miplib3";
    // An empty list would make the loop run zero times and the test pass without checking
    // anything, so it is reported as skipped instead.
    if (model_names(dir).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    round_trip_folder(dir);
}

}  // namespace
}  // namespace zelmo

namespace zelmo {
namespace {

TEST(LpWrite, BodyOnTheResultsChannelAndTheSumRow) {
    mpstest::captured_env env;
    lp_read_result r;
    ASSERT_EQ(lptest::read_lp_text(env.get(), "min\n x + y\nst\n a: x + y >= 1\n b: x - y = 0\nend\n", &r), 0);
    mps_model m;
    lp_model_from_result(r, &m);
    ASSERT_EQ(lp_write_body(env.get(), env.get()->channel[kChanResults], m, 1), 0);
    // The body alone has no leading comment lines and no End. The equality row b is printed behind
    // a backslash under its own heading, while a stays an ordinary row.
    EXPECT_EQ(env.results,
              "Minimize\n obj: x + y\nSubject To\n a: x + y >= 1\n\\Sum of equality rows in the conflict:\n"
              "\\ b: x - y  = 0\nBounds\n All variables are >= 0.\n");
    // In a file the body is framed by the comment lines and End, and the
    // commented row does not read back.
    std::string text;
    io_stream* s = nullptr;
    struct sink {
        static void put(void* handle, const char* t) { static_cast<std::string*>(handle)->append(t); }
    };
    // The address of the string travels through the stream as an untyped handle and comes back in
    // sink::put, which appends to it. The string therefore has to outlive the stream, and it is
    // looked at only after the stream is closed.
    ASSERT_EQ(io_open_stream(env_alloc_of(env.get()), nullptr, nullptr, nullptr, nullptr, &sink::put, nullptr, "w",
                             nullptr, 0, &text, kNoEncoding, kCompressPlain, &s),
              0);
    ASSERT_EQ(lp_write_model(env.get(), s, m, kLpNamesOwn, 1), 0);
    io_stream_close(env_alloc_of(env.get()), &s);
    lp_read_result back;
    ASSERT_EQ(lptest::read_lp_text(env.get(), text, &back), 0) << text;
    EXPECT_EQ(lptest::describe(back), "min obj: 1 x 1 y | a: 1 x 1 y G 1");
    lp_read_result_free(env.get(), &back);
    lp_read_result_free(env.get(), &r);
}

TEST(LpWrite, NumbersKeepEveryBit) {
    // The values need all 17 digits (0.1 + 0.2), lie just below the limit of infinity at 1e20, or
    // are so small that they are stored with fewer bits, the last one also negative.
    const double values[] = {0.1 + 0.2, 1.0 / 3.0, 123456789012345.0, 1e15, 1e-6, 1e-7, 2.2250738585072014e-308,
                             9.999999999999999e19, 1e-320, -4.9406564584124654e-324 * 1e10};
    mpstest::captured_env env;
    for (double v : values) {
        char text[512];
        std::snprintf(text, sizeof text, "min\n x\nst\n c: x >= 1\nbounds\n x <= %.17g\nend\n", v);
        lp_read_result r;
        ASSERT_EQ(lptest::read_lp_text(env.get(), text, &r), 0) << text << env.errors;
        mps_model m;
        lp_model_from_result(r, &m);
        std::string out;
        ASSERT_EQ(lptest::write_lp_text(env.get(), m, kLpNamesOwn, &out), 0);
        lp_read_result back;
        ASSERT_EQ(lptest::read_lp_text(env.get(), out, &back), 0) << out << env.errors;
        // The bound of the second read is held against that of the first, not against the value in
        // the table, so this checks what the writer prints and not how the reader converts the
        // input.
        EXPECT_EQ(back.data.ub[0], r.data.ub[0]) << out;
        lp_read_result_free(env.get(), &r);
        lp_read_result_free(env.get(), &back);
    }
}

}  // namespace
}  // namespace zelmo
