// The MPS reader on small texts: each section and bound rule with the
// arrays it gives, and each error with its line and message.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mps_test_util.hpp"
#include "qp/qcp/qconstrs.hpp"

namespace zelmo {
namespace {

using check_fn = std::function<void(const mps_read_result&, const mpstest::captured_env&)>;

// Runs the MPS reader over small texts held in memory and checks the arrays, messages and codes
// that come back. Sections and Errors are tables of read_case rows, and run takes each one through
// a fresh environment: read, compare the status, look for the message, call the check, free the
// result. BoundsAndColumnTypes has a table of its own, in which every case shares one model and
// differs in its BOUNDS lines. The remaining tests read larger or generated texts and inspect the
// results directly.
struct read_case {
    const char* what;
    std::string text;
    int status;           // 0, or the returned code
    const char* message;  // a text the error or warning channel must hold, or nullptr
    check_fn check;
};

const std::string kHead = "NAME          test\nROWS\n N  obj\n L  c1\n G  c2\n E  c3\n";

// A record in the classic columns 5-12, 15-22, 25-36, 40-47, 50-61.
std::string fixed_line(const char* a, const char* b, const char* v, const char* c, const char* w) {
    // The widths pad but do not cut, so a name of more than 8 characters would push the later
    // fields out of their columns. Stripping the blanks at the end lets a record with an empty
    // second pair stop after its first value.
    char buf[128];
    std::snprintf(buf, sizeof buf, "    %-8s  %-8s  %12s   %-8s  %12s", a, b, v, c, w);
    std::string s = buf;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s + "\n";
}

// Returns -1 for an unknown name. Callers that use the result directly as an index rely on the
// column being there.
int col(const mps_read_result& r, const char* name) {
    for (int j = 0; j < r.data.ncols; ++j)
        if (std::string(r.data.colname[j]) == name) return j;
    return -1;
}

void run(const read_case& c) {
    SCOPED_TRACE(c.what);
    mpstest::captured_env env;
    mps_read_result r;
    const int st = mpstest::read_mps_text(env.get(), c.text, &r);
    // The sign counts too: a case expecting -1448 fails on 1448.
    EXPECT_EQ(st, c.status) << env.errors;
    if (c.message != nullptr) {
        // The three channels are searched as one text, since a case may expect an error, a warning
        // or a plain note such as the chosen objective sense. A null message leaves the status as
        // the only test of the outcome.
        EXPECT_NE((env.errors + env.warnings + env.results).find(c.message), std::string::npos)
            << "errors:\n"
            << env.errors << "warnings:\n"
            << env.warnings;
    }
    // The check runs only after a successful read, so the lambdas may index the arrays without
    // testing the status themselves.
    if (st == 0 && c.check) c.check(r, env);
    if (st != 0) {
        // A failed read must not hand out a half-filled problem: no columns and no objective
        // array. The free below is then the same call for both outcomes.
        EXPECT_EQ(r.data.ncols, 0);
        EXPECT_EQ(r.data.obj, nullptr);
    }
    mps_read_result_free(env.get(), &r);
}

TEST(MpsRead, Sections) {
    const read_case cases[] = {
        {"a small LP, free and fixed alike",
         kHead + "COLUMNS\n    x  obj  1.5  c1  2\n    x  c2  -1\n    y  c3  3\nRHS\n    rhs  c1  4  c3  6\n "
                 "   rhs  obj  5\nENDATA\n",
         0, nullptr,
         [](const mps_read_result& r, const mpstest::captured_env& e) {
             const problem_file_data& d = r.data;
             ASSERT_EQ(d.nrows, 3);
             ASSERT_EQ(d.ncols, 2);
             EXPECT_EQ(d.obj[0], 1.5);
             // A right-hand side on the objective row is subtracted: the value 5 turns the
             // objective into 1.5 x - 5.
             EXPECT_EQ(d.objconst, -5.0);
             EXPECT_EQ(d.objsense, 1);
             // The N row chosen as objective takes no place among the rows, so index 0 is c1, 1 is
             // c2 and 2 is c3.
             EXPECT_EQ(std::string(d.sense, 3), "LGE");
             EXPECT_EQ(d.rhs[0], 4.0);
             EXPECT_EQ(d.rhs[2], 6.0);
             // x has three entries in the text. The one for obj goes to the obj array, which
             // leaves c1 and c2, so position 1 holds row index 1 with the value -1.
             EXPECT_EQ(d.matcnt[0], 2);
             EXPECT_EQ(d.matind[1], 1);
             EXPECT_EQ(d.matval[1], -1.0);
             // Arrays for features the text does not use stay null: no RANGES section means no
             // rngval, and no integer or semi-continuous column means no ctype.
             EXPECT_EQ(d.rngval, nullptr);
             EXPECT_EQ(d.ctype, nullptr);
             EXPECT_STREQ(d.objname, "obj");
             EXPECT_STREQ(r.probname, "test");
             EXPECT_STREQ(r.rhsname, "rhs");
             EXPECT_NE(e.results.find("Selected objective  name:  obj"), std::string::npos);
         }},
        {"headers by prefix in any case; sense letter glued to the name",
         "NAME\nrowsXYZ\n N  obj\n Lcap\ncolumns\n x cap 1\nrhs\n r cap 2\nendata\n", 0, nullptr,
         [](const mps_read_result& r, const mpstest::captured_env&) {
             // " Lcap" splits into the sense L and the name cap, and "rowsXYZ" still opens the
             // ROWS section.
             EXPECT_STREQ(r.data.rowname[0], "cap");
             EXPECT_EQ(r.data.sense[0], 'L');
         }},
        {"OBJSENSE on the next line maximizes; OBJNAME picks the N row; free rows dropped",
         "NAME t\nOBJSENSE\n    MAXIMIZE\nOBJNAME\n    cost\nROWS\n N  other\n N  cost\n L  c1\nCOLUMNS\n x "
         "cost 2 other 7\n x c1 1\nRHS\n r c1 1\nENDATA\n",
         0, "Specified objective sense: MAXIMIZE",
         [](const mps_read_result& r, const mpstest::captured_env& e) {
             EXPECT_EQ(r.data.objsense, -1);
             // The coefficient comes from cost, picked by OBJNAME, and not from other, the first N
             // row. The entry 7 goes away with the row other, so x keeps a single matrix entry, in
             // c1.
             EXPECT_EQ(r.data.obj[0], 2.0);
             EXPECT_EQ(r.data.nrows, 1);
             EXPECT_EQ(r.data.matcnt[0], 1);
             EXPECT_NE(e.results.find("[1 free row deleted]"), std::string::npos);
         }},
        {"OBJSENSE with its value on the header line leaves minimize",
         "NAME t\nOBJSENSE MAXIMIZE\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA\n", 0, nullptr,
         [](const mps_read_result& r, const mpstest::captured_env&) { EXPECT_EQ(r.data.objsense, 1); }},
        {"OBJNAME naming an L row: warning, first N row used",
         "NAME t\nOBJNAME\n    c1\nROWS\n L  c1\n N  obj\nCOLUMNS\n x obj 1 c1 1\nENDATA\n", 0,
         "Warning:  Specified objective 'c1' not found.",
         [](const mps_read_result& r, const mpstest::captured_env&) { EXPECT_STREQ(r.data.objname, "obj"); }},
        {"RANGES on G, L and E rows",
         kHead + "COLUMNS\n x c1 1 c2 1\n x c3 1\nRHS\n r c1 10 c2 10\n r c3 10\nRANGES\n rng c1 -3 c2 -3\n "
                 "rng c3 -3\nENDATA\n",
         0, nullptr,
         [](const mps_read_result& r, const mpstest::captured_env&) {
             ASSERT_NE(r.data.rngval, nullptr);
             // A ranged row gets the sense R whatever it was, and rngval is the signed distance
             // from the right-hand side to the other end. On L and G rows only the size of the
             // given range counts, so -3 on c2 becomes +3; on an E row the sign picks the side.
             EXPECT_EQ(std::string(r.data.sense, 3), "RRR");
             EXPECT_EQ(r.data.rngval[0], -3.0);  // L: 7 to 10
             EXPECT_EQ(r.data.rngval[1], 3.0);   // G: 10 to 13
             EXPECT_EQ(r.data.rngval[2], -3.0);  // E: 7 to 10
             EXPECT_STREQ(r.rngname, "rng");
         }},
        {"RHS value on the objective row in a second set still sets the constant",
         kHead + "COLUMNS\n x c1 1\nRHS\n a c1 1\n b obj 5\n b c1 9\nENDATA\n", 0, nullptr,
         [](const mps_read_result& r, const mpstest::captured_env&) {
             // Only the first set, a, gives row values, so c1 stays at 1 and the 9 of set b is
             // passed over. The objective entry of b is still taken, as minus 5.
             EXPECT_EQ(r.data.objconst, -5.0);
             EXPECT_EQ(r.data.rhs[0], 1.0);
         }},
        {"no RHS section: warning and the name rhs", kHead + "COLUMNS\n x c1 1\nENDATA\n", 0,
         "Warning:  Blank RHS name changed to 'rhs'.",
         [](const mps_read_result& r, const mpstest::captured_env& e) {
             // The default name is filled in although there is no section to take it from. The
             // next case shows the exception: a column already called rhs keeps the name from
             // being used.
             EXPECT_STREQ(r.rhsname, "rhs");
             EXPECT_NE(e.warnings.find("RHS section missing or out of order."), std::string::npos);
         }},
        {"no RHS section, a column named rhs", kHead + "COLUMNS\n rhs c1 1\nENDATA\n", 0,
         "Warning:  Blank RHS name unchanged.  Column with name 'rhs' already exists.", nullptr},
        {"a column declared without entries by a $ row field", kHead + "COLUMNS\n x $ 1\n y c1 1\nENDATA\n",
         0, nullptr,
         [](const mps_read_result& r, const mpstest::captured_env&) {
             ASSERT_EQ(r.data.ncols, 2);
             // The $ stands where a row name would and declares x with an empty range; y follows
             // as column 1.
             EXPECT_EQ(r.data.matcnt[0], 0);
         }},
        {"entries in free rows only are dropped", kHead + " N  free\nCOLUMNS\n x free 1\n y c1 1\nENDATA\n",
         0, nullptr,
         [](const mps_read_result& r, const mpstest::captured_env&) {
             // obj is the first N row and becomes the objective, so the row free is dropped and
             // its entry with it. x remains as column 0 with nothing in it.
             EXPECT_EQ(r.data.nrows, 3);
             EXPECT_EQ(r.data.matcnt[0], 0);
         }},
        {"zero values are kept; empty numeric fields read as zeros",
         kHead + "COLUMNS\n x c1 0\nRHS\n r c1\nENDATA\n", 0, "Warning:  Empty numeric fields read as zeros.",
         [](const mps_read_result& r, const mpstest::captured_env&) { EXPECT_EQ(r.data.matcnt[0], 1); }},
        {"blank set names of the fixed layout",
         kHead + "COLUMNS\n    x         c1             1.   c3             2.\nRHS\n              c1        "
                 "     4.   c3             5.\nENDATA\n",
         0, nullptr,
         [](const mps_read_result& r, const mpstest::captured_env&) {
             // With the set name left blank, c1 is the first word on the line and must still be
             // read as a row, not as the name of the set.
             EXPECT_EQ(r.data.rhs[0], 4.0);
             EXPECT_EQ(r.data.rhs[2], 5.0);
         }},
        {"names with blanks in the fixed columns",
         "NAME          t\nROWS\n N  cost\n L  LIM 1\n L  LIM 2\nCOLUMNS\n" +
             fixed_line("X 1", "cost", "1.", "LIM 1", "2.") + fixed_line("X 1", "LIM 2", "3.", "", "") +
             "RHS\n" + fixed_line("RHS 1", "LIM 1", "4.", "", "") +
             "BOUNDS\n UP BND 1     X 1            8.\nENDATA\n",
         0, nullptr,
         [](const mps_read_result& r, const mpstest::captured_env&) {
             // Splitting at blanks would break "LIM 1" in two; only the column positions keep such
             // names whole.
             EXPECT_STREQ(r.data.rowname[0], "LIM 1");
             EXPECT_STREQ(r.data.colname[0], "X 1");
             // The two records of X 1 are joined into one column. cost goes to the objective,
             // which leaves LIM 1 and LIM 2 as the two entries.
             EXPECT_EQ(r.data.matcnt[0], 2);
             EXPECT_EQ(r.data.rhs[0], 4.0);
             EXPECT_EQ(r.data.ub[0], 8.0);
         }},
        {"a further field on a free-format ROWS line is ignored",
         "NAME t\nROWS\n N  obj  extra\n L  c1  more fields\nCOLUMNS\n x obj 1 c1 2\nRHS\n rhs c1 3\nENDATA\n", 0,
         nullptr,
         [](const mps_read_result& r, const mpstest::captured_env&) {
             // Neither "extra" nor "more fields" becomes part of a name, and obj is still found as
             // the objective row.
             ASSERT_EQ(r.data.nrows, 1);
             EXPECT_STREQ(r.data.rowname[0], "c1");
             EXPECT_EQ(r.data.obj[0], 1.0);
             EXPECT_EQ(r.data.rhs[0], 3.0);
         }},
        {"ENDATA missing at the end of the file",
         kHead + "COLUMNS\n x c1 1\nRHS\n r c1 1\nBOUNDS\n UP b x 4\n", 0,
         "Warning, line 12:  'ENDATA' missing.", nullptr},
        {"comment and blank lines are skipped; a tab then * is data",
         "* comment\n\nNAME t\nROWS\n N obj\nCOLUMNS\n\t*x obj 1\n*x obj 2\nENDATA\n", 0, nullptr,
         [](const mps_read_result& r, const mpstest::captured_env&) {
             ASSERT_EQ(r.data.ncols, 1);
             // An asterisk opens a comment only as the first character of a line. The tabbed
             // record declares the column *x, while the later "*x obj 2" is skipped and does not
             // repeat it.
             EXPECT_STREQ(r.data.colname[0], "*x");
         }},
    };
    for (const auto& c : cases) run(c);
}

TEST(MpsRead, BoundsAndColumnTypes) {
    // One model for all the bound cases: a is continuous, i, j and k stand between the integer
    // markers, and s, t, u and v are continuous again after INTEND.
    const std::string head =
        kHead +
        "COLUMNS\n a c1 1\n    MARKER  'MARKER'  'INTORG'\n i c1 1\n j c1 1\n k c1 1\n    MARKER  'MARKER'  "
        "'INTEND'\n s c1 1\n t c1 1\n u c1 1\n v c1 1\nRHS\n r c1 1\n";
    struct expect {
        const char* col;
        // The values -1e20 and 1e20 stand for a bound that is not there.
        double lb, ub;
        char type;
    };
    struct bound_case {
        const char* what;
        const char* bounds;
        // The loop below reads all three entries, so each case has to fill them; one left out
        // would carry a null name. Cases use the spare places for columns that must keep their
        // defaults, such as t at 0 to infinity.
        expect e[3];
        const char* warning;
    } cases[] = {
        {"integer block without bounds is binary",
         "",
         {{"i", 0, 1, 'B'}, {"j", 0, 1, 'B'}, {"a", 0, 1e20, 'C'}},
         nullptr},
        {"UP 5 on an integer column makes it I; UI 1 keeps B; LI 0 gives I",
         " UP b i 5\n UI b j 1\n LI b k 0\n",
         {{"i", 0, 5, 'I'}, {"j", 0, 1, 'B'}, {"k", 0, 1e20, 'I'}},
         nullptr},
        {"UP below 0 without LO: lower minus infinity; UP 0: fixed",
         " UP b a -5\n UP b s 0\n",
         {{"a", -1e20, -5, 'C'}, {"s", 0, 0, 'C'}, {"t", 0, 1e20, 'C'}},
         "Warning:  Lower bound on column 'a' in bound 'b'\n          changed to minus infinity."},
        {"FX FR MI PL",
         " FX b a 3\n FR b s\n MI b t\n PL b u\n",
         {{"a", 3, 3, 'C'}, {"s", -1e20, 1e20, 'C'}, {"t", -1e20, 1e20, 'C'}},
         "Warning:  Column 't' in bound 'b' is Free."},
        {"BV and SC; SC without a lower bound gets 1",
         " BV b a\n SC b s 8\n SC b i 4\n",
         {{"a", 0, 1, 'B'}, {"s", 1, 8, 'S'}, {"i", 0, 4, 'N'}},
         "Warning:  Lower bound of 1.0 assumed for semi-continuous column \n          's' in bound 'b'"},
        {"LI on a semi-continuous column makes it semi-integer",
         " SC b s 8\n LI b s 2\n",
         {{"s", 2, 8, 'N'}, {"a", 0, 1e20, 'C'}, {"t", 0, 1e20, 'C'}},
         nullptr},
        {"a second bound set is checked but not used",
         " UP b a 4\n UP c a 9\n MI c t\n",
         {{"a", 0, 4, 'C'}, {"t", 0, 1e20, 'C'}, {"s", 0, 1e20, 'C'}},
         "Warning:  More than one bound set specified. Only the first set is used."},
        {"non-integral bound of an integer column",
         " UP b i 2.5\n",
         {{"i", 0, 2.5, 'I'}, {"a", 0, 1e20, 'C'}, {"s", 0, 1e20, 'C'}},
         "Warning:  Non-integral bound value 2.5 for integer column 'i'."},
        {"blank bound set name",
         " UP a 7\n",
         {{"a", 0, 7, 'C'}, {"s", 0, 1e20, 'C'}, {"t", 0, 1e20, 'C'}},
         nullptr},
    };
    // An integer column without bounds is binary, 0 to 1. UP 5 makes it a general integer and UI 1
    // leaves it binary, while LI 0 gives up the implied upper bound too, so k runs from 0 to
    // infinity. For SC the marker matters as well: s becomes S with an assumed lower bound of 1,
    // whereas i becomes N and keeps 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mpstest::captured_env env;
        mps_read_result r;
        // The first case adds no records, so it also covers a BOUNDS header followed directly by
        // ENDATA.
        const std::string text = head + "BOUNDS\n" + c.bounds + "ENDATA\n";
        ASSERT_EQ(mpstest::read_mps_text(env.get(), text, &r), 0) << env.errors;
        for (const auto& e : c.e) {
            const int j = col(r, e.col);
            // Fatal, because col returns -1 for an unknown name and the checks below index with j.
            ASSERT_GE(j, 0);
            EXPECT_EQ(r.data.lb[j], e.lb) << e.col;
            EXPECT_EQ(r.data.ub[j], e.ub) << e.col;
            // A missing ctype array counts as all continuous, the same reading as in the LP helper
            // describe.
            EXPECT_EQ(r.data.ctype != nullptr ? r.data.ctype[j] : 'C', e.type) << e.col;
        }
        if (c.warning != nullptr) {
            // The text is looked for among the warnings only. A null entry makes no claim that the
            // case is free of warnings.
            EXPECT_NE(env.warnings.find(c.warning), std::string::npos) << env.warnings;
        }
        mps_read_result_free(env.get(), &r);
    }
}

TEST(MpsRead, Errors) {
    const std::string cols = "COLUMNS\n x obj 1 c1 1\n y c2 1\n";
    // The codes are negative except in three cases: the blank line under BOUNDS is skipped and
    // gives 0, and the two piecewise-linear cases return positive codes. Where the message is
    // null, only the code is compared. Some cases fix the order of checks: "UP b z 1y" has both an
    // unknown column and a bad number, and the number is reported, so it is converted before the
    // column is looked up.
    const read_case cases[] = {
        {"first line is not NAME", "ROWS\n N obj\n", -1441, "ZELMO Error  1441: Line 1: No NAME section.",
         nullptr},
        {"no ROWS section", "NAME t\nCOLUMNS\n", -1471, "Line 2: No ROWS section", nullptr},
        {"row without sense", "NAME t\nROWS\n X obj\n", -1453, "Line 3: No row sense", nullptr},
        {"row without name", "NAME t\nROWS\n N\n", -1486, "Line 3: No row name", nullptr},
        {"bad objective sense", "NAME t\nOBJSENSE\n    UP\nROWS\n", -1487,
         "Line 3: Unrecognized objective sense 'UP'", nullptr},
        {"N row among user cuts", kHead + "USERCUTS\n N u\n", -1438,
         "Line 8: Illegal lazy constraint or user cut", nullptr},
        {"no objective row", "NAME t\nROWS\n L c\nCOLUMNS\n", -1476, "Line 4: No objective row found",
         nullptr},
        {"repeated row", kHead + " L  c1\nCOLUMNS\n", -1445, "ZELMO Error  1445: Row 'c1' repeats.", nullptr},
        {"no COLUMNS section", kHead + "RHS\n", -1472, "Line 7: No COLUMNS section", nullptr},
        {"unknown row in COLUMNS", kHead + "COLUMNS\n x c9 1\n", -1448, "Line 8: 'c9' is not a row name",
         nullptr},
        {"column name alone", kHead + "COLUMNS\n x\n", -1448, "Line 8: '' is not a row name", nullptr},
        {"repeated row in a column", kHead + "COLUMNS\n x c1 1\n x c1 2\nENDATA\n", -1443,
         "Column 'x' has repeated row 'c1'", nullptr},
        {"repeated column", kHead + "COLUMNS\n x c1 1\n y c1 1\n x c2 1\nENDATA\n", -1446,
         "Column 'x' repeats", nullptr},
        {"bad number", kHead + "COLUMNS\n x c1 1.5x\n", -1434, "Line 8: Couldn't convert '1.5x' to a number",
         nullptr},
        {"exponent out of range", kHead + "COLUMNS\n x c1 1e309\n", -1435,
         "Line 8: Exponent '1e309' out of range", nullptr},
        {"range on a user cut", kHead + "USERCUTS\n L u1\nCOLUMNS\n x c1 1 u1 1\nRANGES\n r u1 2\nENDATA\n", -1438,
         "Line 12: Illegal lazy constraint or user cut", nullptr},
        {"INTORG twice", kHead + "COLUMNS\n m 'MARKER' 'INTORG'\n n 'MARKER' 'INTORG'\n", -1480,
         "Line 9: 'INTORG' found while reading integers", nullptr},
        {"INTEND outside", kHead + "COLUMNS\n m 'MARKER' 'INTEND'\n", -1481,
         "Line 8: 'INTEND' found while not reading integers", nullptr},
        {"SOSORG twice", kHead + "COLUMNS\n s 'MARKER' 'SOSORG'\n t 'MARKER' 'SOSORG'\n", -1482,
         "Line 9: 'SOSORG' found while reading a SOS", nullptr},
        {"SOSEND outside", kHead + "COLUMNS\n s 'MARKER' 'SOSEND'\n", -1483,
         "Line 8: 'SOSEND' found while not reading a SOS", nullptr},
        {"SOS marker of type S3", kHead + "COLUMNS\n S3 set 'MARKER' 'SOSORG'\n", -1442,
         "Line 8: Unrecognized SOS type: S3", nullptr},
        {"RHS set repeats after another", kHead + cols + "RHS\n a c1 1\n b c1 1\n a c2 1\n", -1447,
         "Line 13: RHS 'a' repeats", nullptr},
        {"range given twice", kHead + cols + "RANGES\n r c1 1\n r c1 2\n", -1444,
         "RANGES 'r' has repeated row 'c1'", nullptr},
        {"unexpected section after RHS", kHead + cols + "RHS\nFOO\n", -1473,
         "Line 11: Unrecognized section marker. Expecting RANGES, BOUNDS, QMATRIX, or ENDATA", nullptr},
        {"unexpected section after RANGES", kHead + cols + "RANGES\nFOO\n", -1475,
         "Line 11: Unrecognized section marker. Expecting QMATRIX or ENDATA", nullptr},
        {"RANGES after BOUNDS", kHead + cols + "BOUNDS\n UP b x 1\nRANGES\n", -1474,
         "Line 12: 'RANGES' section out of order", nullptr},
        {"bound type missing", kHead + cols + "BOUNDS\n  \n", 0, nullptr, nullptr},
        {"unknown bound type", kHead + cols + "BOUNDS\n XX b x 1\n", -1457,
         "Line 11: Unrecognized bound type 'XX'", nullptr},
        {"unknown column in BOUNDS", kHead + cols + "BOUNDS\n UP b z 1\n", -1449,
         "Line 11: 'z' is not a column name", nullptr},
        {"value converted before the column is looked up", kHead + cols + "BOUNDS\n UP b z 1y\n", -1434,
         nullptr, nullptr},
        {"FX after a bound", kHead + cols + "BOUNDS\n UP b x 1\n FX b x 1\n", -1454,
         "Line 12: 'FX' bound type illegal when prior bound given", nullptr},
        {"FR after a bound", kHead + cols + "BOUNDS\n UP b x 1\n FR b x\n", -1455,
         "Line 12: 'FR' bound type illegal when prior bound given", nullptr},
        {"BV after a bound", kHead + cols + "BOUNDS\n LO b x 1\n BV b x\n", -1456,
         "Line 12: 'BV' bound type illegal when prior bound given", nullptr},
        {"repeated upper bound", kHead + cols + "BOUNDS\n UP b x 1\n UP b x 2\n", -1458,
         "Line 12: Repeated upper bound", nullptr},
        {"repeated lower bound", kHead + cols + "BOUNDS\n LO b x 1\n MI b x\n", -1459,
         "Line 12: Repeated lower bound", nullptr},
        {"bound set repeats", kHead + cols + "BOUNDS\n UP a x 1\n UP b x 1\n UP a y 1\n", -1447,
         "Line 13: BOUNDS 'a' repeats", nullptr},
        {"SOS header with S3", kHead + cols + "SOS\n S3 set\n", -1442, "Line 11: Unrecognized SOS type: S3",
         nullptr},
        {"SOS line too short", kHead + cols + "SOS\n S", -3301, "Line 11: Missing SOS type", nullptr},
        {"something else where ENDATA belongs", kHead + cols + "SOS\n S1 s\n    x 1\nFOO\n", -1462,
         "Line 13: Unrecognized section marker. Expecting ENDATA", nullptr},
        {"line longer than the limit", kHead + "COLUMNS\n x c1 1 " + std::string(40100, 'y') + "\n", -1465,
         "Line 8: Line longer than limit of 40039 bytes", nullptr},
        {"QCMATRIX without a row name", kHead + cols + "QCMATRIX\n", -1486, "Line 10: No row name", nullptr},
        {"QCMATRIX on an unknown row", kHead + cols + "QCMATRIX zz\n", -1448,
         "Line 10: 'zz' is not a row name", nullptr},
        {"QCMATRIX not symmetric", kHead + cols + "QCMATRIX c1\n x y 1\nENDATA\n", -5012,
         "Q is not symmetric", nullptr},
        {"QMATRIX pair twice", kHead + cols + "QMATRIX\n x y 1\n x y 2\nENDATA\n", -5011,
         "Duplicate entry for pair 'x' and 'y'", nullptr},
        {"indicator of another type", kHead + cols + "INDICATORS\n XX c1 x 1\n", -1439,
         "Line 11: Illegal indicator constraint", nullptr},
        {"indicator value other than 0 or 1", kHead + cols + "INDICATORS\n IF c1 x 2\n", -1439, nullptr,
         nullptr},
        {"indicator on the objective row", kHead + cols + "INDICATORS\n IF obj x 1\n", -1439, nullptr,
         nullptr},
        {"indicator on an unknown row", kHead + cols + "INDICATORS\n IF zz x 1\n", -1448, nullptr, nullptr},
        {"indicator on a QCMATRIX row", kHead + cols + "QCMATRIX c1\n x x 1\nINDICATORS\n IF c1 x 1\n", -1605,
         "Line 13: Illegal quadratic term in a constraint", nullptr},
        {"two indicators on one row", kHead + cols + "INDICATORS\n IF c1 x 1\n IF c1 y 1\n", -1445,
         "Row 'c1' repeats", nullptr},
        {"indicator with an unknown column", kHead + cols + "INDICATORS\n IF c1 zz 1\n", -1449, nullptr,
         nullptr},
        {"piecewise-linear name twice",
         kHead + cols + "PWLNAM\n p x y 0 0\n p x y 0 0\nPWLCON\n p 0 0\nENDATA\n", 1445,
         "Error: duplicate piecewise liner expression name p.", nullptr},
        {"breakpoint of an undeclared name", kHead + cols + "PWLNAM\n p x y 0 0\nPWLCON\n q 0 0\nENDATA\n",
         1210, "Error: piecewise linear expression name q is not found in the PWLNAM section.", nullptr},
    };
    for (const auto& c : cases) run(c);
}

TEST(MpsRead, MessageLimits) {
    // 25 repeated rows: 20 messages, then the count of the rest.
    std::string rows;
    // The first of the 26 rows declares the name and the other 25 repeat it. With 20 messages
    // printed, 5 are left for the summary line.
    for (int i = 0; i < 26; ++i) rows += " L  same\n";
    mpstest::captured_env env;
    mps_read_result r;
    EXPECT_EQ(mpstest::read_mps_text(env.get(), "NAME t\nROWS\n N obj\n" + rows + "COLUMNS\n", &r), -1445);
    std::size_t n = 0;
    // Each search resumes one character after the start of the last hit, so every printed message
    // is counted once.
    for (std::size_t p = env.errors.find("Row 'same' repeats"); p != std::string::npos;
         p = env.errors.find("Row 'same' repeats", p + 1))
        ++n;
    EXPECT_EQ(n, 20u);
    EXPECT_NE(env.errors.find("ZELMO Error  1477: 5 Row repeats messages not printed."), std::string::npos);

    // 22 truncated names: 20 warnings and the count.
    env.clear();
    std::string cols;
    // The names run from 300 times 'a' to 300 times 'v'. Their different letters keep them
    // distinct after the cut to 255 characters; otherwise they would clash as repeated columns and
    // hide the warning count.
    for (int i = 0; i < 22; ++i) cols += " " + std::string(300, static_cast<char>('a' + i)) + " c1 1\n";
    // Cutting a name is not an error: the status stays 0 and all 22 columns are kept.
    EXPECT_EQ(mpstest::read_mps_text(env.get(), kHead + "COLUMNS\n" + cols + "ENDATA\n", &r), 0)
        << env.errors;
    EXPECT_EQ(r.data.ncols, 22);
    EXPECT_EQ(std::string(r.data.colname[0]).size(), 255u);
    // 22 warnings less the 20 that are printed.
    EXPECT_NE(env.warnings.find("2 truncation warning messages not printed."), std::string::npos);
    mps_read_result_free(env.get(), &r);
}

TEST(MpsRead, ExtraSections) {
    // One text with the optional sections together, in an order the reader accepts: extra row
    // sections before COLUMNS, then SOS, QUADOBJ, INDICATORS and the piecewise-linear parts after
    // RHS. The last two headers are spelled out here, while the Errors table uses the short PWLNAM
    // and PWLCON; both forms are taken.
    const std::string text =
        kHead +
        "USERCUTS\n L  u1\nLAZYCONS\n G  l1\n"
        "COLUMNS\n x obj 1 c1 1\n x u1 2 l1 3\n    S2  set  'MARKER'  'SOSORG'\n y c2 1\n z c3 1\n"
        "    M  'MARKER'  'SOSEND'\n w c2 4\n"
        "RHS\n r u1 5 l1 6\n r c3 1\n"
        "SOS\n S1 named\n    y 2\n    z 3\n S1\n    w 0\n    q 1\n"
        "QUADOBJ\n x x 2\n x y 3\n"
        "INDICATORS\n IF c3 w 1\n IF c1 w 0\n"
        "PWLNAMES\n p y x -1 1\n"
        "PWLCONSTRAINTS\n p 2 4\n p 0 1\n p 2 5\n"
        "ENDATA\n";
    mpstest::captured_env env;
    mps_read_result r;
    ASSERT_EQ(mpstest::read_mps_text(env.get(), text, &r), 0) << env.errors;
    const problem_file_data& d = r.data;
    // Rows: c2 only; c1 and c3 became indicators, u1 and l1 left too.
    ASSERT_EQ(d.nrows, 1);
    EXPECT_STREQ(d.rowname[0], "c2");
    ASSERT_NE(d.usercuts, nullptr);
    // u1 gets its coefficient from COLUMNS and its right-hand side from RHS like an ordinary row,
    // but ends up in the cut collector and not in the matrix.
    EXPECT_EQ(d.usercuts->count, 1);
    EXPECT_EQ(d.usercuts->rhs[0], 5.0);
    EXPECT_EQ(d.usercuts->value[0], 2.0);
    EXPECT_STREQ(d.usercuts->names[0], "u1");
    ASSERT_NE(d.lazy, nullptr);
    EXPECT_EQ(d.lazy->sense[0], 'G');
    ASSERT_NE(d.indicators, nullptr);
    ASSERT_EQ(d.indicators->count, 2);
    // The section lists c3 first, yet c1 comes out first: the indicators are in row order, not in
    // the order of their records.
    EXPECT_STREQ(d.indicators->names[0], "c1");
    EXPECT_EQ(d.indicators->ind_type[0], -1);  // value 0: complemented
    EXPECT_EQ(d.indicators->ind_type[1], 1);
    EXPECT_EQ(d.indicators->ind_column[1], col(r, "w"));
    ASSERT_NE(d.ctype, nullptr);
    EXPECT_EQ(d.ctype[col(r, "w")], 'B');  // indicator columns become binary
    // w had no bounds in the text, so its upper bound of 1 comes from its use as an indicator.
    EXPECT_EQ(d.ub[col(r, "w")], 1.0);
    // Sets: the marker set (type 2, weights 1, 2), then the named set and a
    // default-named one; the unknown member q is skipped with a warning.
    ASSERT_EQ(d.nsos, 3);
    // The type is stored as a character, '2', not as the number 2.
    EXPECT_EQ(d.sos_type[0], '2');
    EXPECT_STREQ(d.sos_name[0], "set");
    // The set without a name gets s1, although it is the third in the list.
    EXPECT_STREQ(d.sos_name[2], "s1");
    // The weights of all sets lie in one array: y and z of the marker set at 0 and 1, y and z of
    // "named" at 2 and 3, and w at 4. That w had the weight 0 in the text.
    EXPECT_EQ(d.sos_wt[0], 1.0);
    EXPECT_EQ(d.sos_wt[1], 2.0);
    EXPECT_EQ(d.sos_wt[2], 2.0);
    EXPECT_EQ(d.sos_wt[4], 1.0);  // all-zero weights replaced
    EXPECT_NE(env.warnings.find("'q' is not a variable."), std::string::npos);
    EXPECT_NE(env.warnings.find("Default weights 1, 2,... generated for set 's1'"), std::string::npos);
    // Quadratic objective: QUADOBJ mirrors the off-diagonal entry.
    EXPECT_EQ(d.qnz, 3);
    // Column x holds the rows x and y, and column y holds the mirrored row x. That is 2 + 1 = 3
    // entries from two records.
    EXPECT_EQ(d.qmatcnt[col(r, "x")], 2);
    EXPECT_EQ(d.qmatcnt[col(r, "y")], 1);
    // Piecewise linear: breakpoints sorted by x, equal x in file order.
    ASSERT_EQ(d.npwl, 1);
    // The record "p y x" gives the y column first and the x column second.
    EXPECT_STREQ(d.pwl[0].y_name, "y");
    EXPECT_STREQ(d.pwl[0].x_name, "x");
    ASSERT_EQ(d.pwl[0].count, 3);
    EXPECT_EQ(d.pwl[0].x[0], 0.0);
    // The points come as (2,4), (0,1), (2,5) and are stored as (0,1), (2,4), (2,5). Keeping file
    // order at x = 2 matters, because swapping 4 and 5 would turn the jump around.
    EXPECT_EQ(d.pwl[0].y[1], 4.0);
    EXPECT_EQ(d.pwl[0].y[2], 5.0);
    mps_read_result_free(env.get(), &r);
}

TEST(MpsRead, QuadraticConstraints) {
    // c1 reads x + x^2 + 0.5 xy + 0.5 yx <= 4, with the mixed term written in both triangles as
    // QCMATRIX requires.
    const std::string text =
        kHead +
        "COLUMNS\n x c1 1 c2 2\n y c2 1\nRHS\n r c1 4\nQCMATRIX c1\n x x 1\n x y 0.5\n y x 0.5\nENDATA\n";
    mpstest::captured_env env;
    mps_read_result r;
    ASSERT_EQ(mpstest::read_mps_text(env.get(), text, &r), 0) << env.errors;
    ASSERT_EQ(r.nqc, 1);
    EXPECT_STREQ(r.qc[0].name, "c1");
    EXPECT_EQ(r.qc[0].sense, 'L');
    EXPECT_EQ(r.qc[0].rhs, 4.0);
    // The linear entry x 1 moves along with the row, so the constraint is complete in itself.
    ASSERT_EQ(r.qc[0].linnz, 1);
    // The full reader keeps the three records as they were written; the mixed pair is still
    // separate at this stage.
    EXPECT_EQ(r.qc[0].quadnz, 3);
    EXPECT_EQ(r.data.nrows, 2);
    mps_read_result_free(env.get(), &r);

    // The driver's reader hands them over as a set, the row gone from the
    // linear rows and the mirrored pair summed.
    problem_file_data d{};
    io_stream* s = nullptr;
    // The same text is read a second time, now through mps_read, which fills a problem_file_data
    // instead of an mps_read_result.
    ASSERT_EQ(io_open_stream(nullptr, env.get(), nullptr, text.data(), nullptr, nullptr, nullptr, nullptr,
                             nullptr, text.size(), nullptr, kNoEncoding, kCompressPlain, &s),
              0);
    ASSERT_EQ(mps_read(env.get(), "q.mps", s, &d), 0) << env.errors;
    // Closed before the fatal checks on the set, so a failure there does not leave the stream
    // open.
    io_stream_close(env_alloc_of(env.get()), &s);
    ASSERT_NE(d.qconstrs, nullptr);
    ASSERT_EQ(d.qconstrs->count, 1);
    const qconstr* q = d.qconstrs->items[0];
    // x*x stays and the two halves of the mixed pair become one term, 0.5 + 0.5 = 1.0, so three
    // entries shrink to two.
    EXPECT_EQ(q->quad_count, 2);
    EXPECT_EQ(q->quad_val[1], 1.0);
    EXPECT_EQ(d.nrows, 2);  // c2 and c3 stay
    // This data came from the driver's reader, so it is released with the driver's function and
    // not with mps_read_result_free.
    io_free_problem_data(env.get(), &d);
}

}  // namespace
}  // namespace zelmo
