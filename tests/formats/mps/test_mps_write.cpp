// The MPS writer: golden output in the fixed and the full-precision form,
// number forms, bound records, round trips through every section, the
// objective constant of a maximization, and the dual writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "env/params.hpp"
#include "formats/mps/mps_writer.hpp"
#include "mps_test_util.hpp"

namespace zelmo {
namespace {

// Input shared by the two golden tests and the generated-name test. It is free-format text with
// uneven blanks, so matching output shows that the writer lays out the file itself and does not
// echo the input. Column w has no entries, and z gets only an MI record, so its upper bound stays
// infinite. Both golden texts depend on these two cases: w is written with an explicit cost of 0,
// and z becomes a single FR record.
const char* const kSmall =
    "NAME          golden\n"
    "ROWS\n N  cost\n L  lim1\n G  lim2\n E  myeqn\n"
    "COLUMNS\n"
    "    x  cost 1  lim1 1\n    x  lim2 1\n"
    "    MARKER 'MARKER' 'INTORG'\n"
    "    y  cost 2  lim1 1\n    y  myeqn -1\n"
    "    MARKER 'MARKER' 'INTEND'\n"
    "    z  cost -1  myeqn 1\n"
    "    w  $\n"
    "RHS\n    rhs cost -3.5 lim1 4\n    rhs lim2 1  myeqn 7\n"
    "RANGES\n    rng lim1 2.5\n"
    "BOUNDS\n UP bnd x 4\n UP bnd y 10\n MI bnd z\n"
    "ENDATA\n";

// Reads the text and writes it back in memory, with generic passed on to the writer. The checks
// are EXPECT and not ASSERT because gtest's ASSERT macros return without a value and cannot be
// used in a function that returns one. A failed read is therefore reported and the write still
// runs.
std::string write_text(zlmenv* env, const std::string& mps, int generic = 0) {
    mps_read_result r;
    EXPECT_EQ(mpstest::read_mps_text(env, mps, &r), 0);
    std::string out;
    EXPECT_EQ(mpstest::write_mps_text(env, r, generic, &out), 0);
    mps_read_result_free(env, &r);
    return out;
}

TEST(MpsWrite, GoldenShortForm) {
    mpstest::captured_env env;
    // At 0 this parameter selects the short form, with two entries to a line and shorter numbers.
    // The next test leaves it alone and gets one entry per line in full precision.
    ASSERT_EQ(param_set_int(env.get(), 1081, 0), 0);
    // Entries pair up within a column only. x has three, so cost and lim1 share a line and lim2
    // stands alone; y starts a new line and does not fill the gap. The marker number runs on over
    // INTORG and INTEND, giving MARK0000 and MARK0001. Names are padded to eight characters even
    // at the end of a line, so the trailing blanks in these strings are part of the comparison.
    const std::string expected =
        "NAME          golden\n"
        "ROWS\n"
        " N  cost    \n"
        " L  lim1    \n"
        " G  lim2    \n"
        " E  myeqn   \n"
        "COLUMNS\n"
        "    x         cost                 1   lim1                 1\n"
        "    x         lim2                 1\n"
        "    MARK0000  'MARKER'                 'INTORG'\n"
        "    y         cost                 2   lim1                 1\n"
        "    y         myeqn               -1\n"
        "    MARK0001  'MARKER'                 'INTEND'\n"
        "    z         cost                -1   myeqn                1\n"
        "    w         cost                 0\n"
        "RHS\n"
        "    rhs       cost              -3.5   lim1                 4\n"
        "    rhs       lim2                 1   myeqn                7\n"
        "RANGES\n"
        "    rng       lim1               2.5\n"
        "BOUNDS\n"
        " UP bnd       x                    4\n"
        " UP bnd       y                   10\n"
        " FR bnd       z       \n"
        "ENDATA\n";
    EXPECT_EQ(write_text(env.get(), kSmall), expected);
}

TEST(MpsWrite, GoldenFullPrecisionForm) {
    mpstest::captured_env env;
    // Same model as in the short form, but nothing is paired, in RHS as well as in COLUMNS, and
    // the number field is wider. Marker lines and the FR record, which carry no number, are the
    // same in both forms.
    const std::string expected =
        "NAME          golden\n"
        "ROWS\n"
        " N  cost    \n"
        " L  lim1    \n"
        " G  lim2    \n"
        " E  myeqn   \n"
        "COLUMNS\n"
        "    x         cost                            1\n"
        "    x         lim1                            1\n"
        "    x         lim2                            1\n"
        "    MARK0000  'MARKER'                 'INTORG'\n"
        "    y         cost                            2\n"
        "    y         lim1                            1\n"
        "    y         myeqn                          -1\n"
        "    MARK0001  'MARKER'                 'INTEND'\n"
        "    z         cost                           -1\n"
        "    z         myeqn                           1\n"
        "    w         cost                            0\n"
        "RHS\n"
        "    rhs       cost                         -3.5\n"
        "    rhs       lim1                            4\n"
        "    rhs       lim2                            1\n"
        "    rhs       myeqn                           7\n"
        "RANGES\n"
        "    rng       lim1                          2.5\n"
        "BOUNDS\n"
        " UP bnd       x                               4\n"
        " UP bnd       y                              10\n"
        " FR bnd       z       \n"
        "ENDATA\n";
    EXPECT_EQ(write_text(env.get(), kSmall), expected);
}

TEST(MpsWrite, NumberForms) {
    // The full form is the shortest text that gives the same double back: 0.1 stays 0.1, while 0.1
    // + 0.2 needs 0.30000000000000004. The short form gives up digits to stay within twelve
    // characters, as in 0.3333333333 and 1.234568E+11. The two also differ in the letter of the
    // exponent and in when they switch to it: 0.000001 is written out in full but becomes 1E-6 in
    // short.
    struct number_case {
        double v;
        const char* full;
        const char* short_form;
    } cases[] = {
        {1, "1", "1"},
        {0.1, "0.1", "0.1"},
        {-2.5, "-2.5", "-2.5"},
        {1e20, "1e+20", "1E+20"},
        {1.5e-7, "1.5e-7", "1.5E-7"},
        {0.000001, "0.000001", "1E-6"},
        {0, "0", "0"},
        {123456789012.0, "123456789012", "1.234568E+11"},
        {-0.001234, "-0.001234", "-0.001234"},
        {1.0 / 3.0, "0.3333333333333333", "0.3333333333"},
        {0.1 + 0.2, "0.30000000000000004", "0.3"},
        {1e300, "1e+300", "1E+300"},
    };
    for (const auto& c : cases) {
        char buf[64];
        int st = 0;
        // The third argument picks the form, 1 for full and 0 for short. st is shared by both
        // calls and checked once after them, since a finite value must leave it at 0 either way.
        mps_format_number(buf, 0, 1, &st, c.v);
        EXPECT_STREQ(buf, c.full) << c.v;
        mps_format_number(buf, 0, 0, &st, c.v);
        EXPECT_STREQ(buf, c.short_form) << c.v;
        EXPECT_EQ(st, 0);
    }
    char buf[64];
    int st = 0;
    // With the second argument 0, an infinite value is written as a question mark and is no error.
    // With 1 it is spelled out and the status becomes 1650, the same code that NonFiniteValues
    // gets from a whole write.
    mps_format_number(buf, 0, 1, &st, INFINITY);
    EXPECT_STREQ(buf, "?");
    EXPECT_EQ(st, 0);
    mps_format_number(buf, 1, 0, &st, -INFINITY);
    EXPECT_STREQ(buf, "-Infinity");
    EXPECT_EQ(st, 1650);
}

TEST(MpsWrite, BoundRecords) {
    mpstest::captured_env env;
    // One column for each combination of bounds: a to e are continuous, i to k lie between the
    // integer markers, and s and t are semi-continuous. The order of the columns matters, because
    // the check below walks through the output in that order.
    const std::string text =
        "NAME t\nROWS\n N obj\n L c\nCOLUMNS\n"
        " a c 1\n b c 1\n c c 1\n d c 1\n e c 1\n"
        " m 'MARKER' 'INTORG'\n i c 1\n j c 1\n k c 1\n m 'MARKER' 'INTEND'\n"
        " s c 1\n t c 1\n"
        "BOUNDS\n"
        " UP b a -5\n FR b b\n MI b c\n UP b c 3\n FX b d 2\n LO b e 1\n UP b e 9\n"
        " LI b i 0\n UP b j 1\n LO b k -2\n UP b k 5\n SC b s 10\n LO b s 2\n SC b t 1e20\n LO b t 0\n"
        "ENDATA\n";
    const std::string out = write_text(env.get(), text);
    // Cutting at the section header keeps the search out of COLUMNS. If the section were absent,
    // find would return npos and substr would throw, which also fails the test.
    const std::string bounds = out.substr(out.find("BOUNDS\n"));
    // A column can need two records, and their order is fixed here: MI or LO before UP, but SC
    // before LO. The integer column i has lower bound 0 and no upper bound and still gets a
    // record, LI, while j with bounds 0 and 1 gets only its UP record.
    const char* expected[] = {
        " MI bnd       a       \n",  // lower -1e20 after the UP -5 rule
        " UP bnd       a                              -5\n",
        " FR bnd       b       \n",
        " MI bnd       c       \n",
        " UP bnd       c                               3\n",
        " FX bnd       d                               2\n",
        " LO bnd       e                               1\n",
        " UP bnd       e                               9\n",
        " LI bnd       i         0\n",
        " UP bnd       j                               1\n",
        " LO bnd       k                              -2\n",
        " UP bnd       k                               5\n",
        " SC bnd       s                              10\n",
        " LO bnd       s                               2\n",
        " SC bnd       t                           1e+20\n",
        " LO bnd       t                               0\n",
    };
    // Each search starts where the last match was found, so the records must come in the listed
    // order, though other lines may stand between them. A record that is not found leaves the
    // position unchanged, so one miss does not make the later ones fail too.
    std::size_t at = 0;
    for (const char* e : expected) {
        const std::size_t p = bounds.find(e, at);
        EXPECT_NE(p, std::string::npos) << e << "\n" << bounds;
        if (p != std::string::npos) at = p;
    }
}

TEST(MpsWrite, ZeroLowerAndNegativeUpperReadsBack) {
    // Bounds [0, -5] (infeasible, but data): an UP record alone would read
    // back with lower bound minus infinity.
    mpstest::captured_env env;
    mps_read_result r;
    ASSERT_EQ(mpstest::read_mps_text(
                  env.get(),
                  "NAME t\nROWS\n N obj\nCOLUMNS\n x obj 1\nBOUNDS\n LO b x 0\n UP b x -5\nENDATA\n", &r),
              0);
    // The LO record comes first in the input and its 0 must survive the negative UP record after
    // it. Column a in BoundRecords is the opposite case: UP -5 without a LO gives a lower bound of
    // -1e20.
    EXPECT_EQ(r.data.lb[0], 0.0);
    std::string out;
    ASSERT_EQ(mpstest::write_mps_text(env.get(), r, 0, &out), 0);
    mps_read_result back;
    ASSERT_EQ(mpstest::read_mps_text(env.get(), out, &back), 0);
    EXPECT_EQ(back.data.lb[0], 0.0);
    EXPECT_EQ(back.data.ub[0], -5.0);
    mps_read_result_free(env.get(), &r);
    mps_read_result_free(env.get(), &back);
}

// Bounds of 1e20 and beyond are no bounds: whatever the writer makes of
// them, they read back as infinite on the same side (the fuzz target's
// round trip compares them so).
TEST(MpsWrite, BoundsBeyondInfinityReadBackInfinite) {
    mpstest::captured_env env;
    mps_read_result r;
    ASSERT_EQ(mpstest::read_mps_text(env.get(),
                                     "NAME t\nROWS\n N obj\n G r\nCOLUMNS\n x obj 1 r 1\n y obj 1 r 1\n"
                                     "RHS\n rhs r 1\nBOUNDS\n UP b x 5e20\n LO b x -3e25\n LO b y 1e30\nENDATA\n",
                                     &r),
              0);
    std::string out;
    ASSERT_EQ(mpstest::write_mps_text(env.get(), r, 0, &out), 0);
    mps_read_result back;
    ASSERT_EQ(mpstest::read_mps_text(env.get(), out, &back), 0);
    // The limits are compared with GE and LE because only the side and the infinity matter: 5e20
    // may come back as 5e20 or as 1e20. The last check is the unusual one, a lower bound of plus
    // infinity on y, which must not turn into an absent lower bound.
    EXPECT_GE(back.data.ub[0], 1e20) << out;
    EXPECT_LE(back.data.lb[0], -1e20) << out;
    EXPECT_GE(back.data.lb[1], 1e20) << out;
    mps_read_result_free(env.get(), &r);
    mps_read_result_free(env.get(), &back);
}

TEST(MpsWrite, MaximizationReadsBackAsTheSameProblem) {
    mpstest::captured_env env;
    mps_read_result r;
    ASSERT_EQ(mpstest::read_mps_text(env.get(),
                                     "NAME t\nOBJSENSE\n    MAX\nROWS\n N obj\n L c\nCOLUMNS\n x obj 3 c 1\n"
                                     "RHS\n r obj -10 c 4\nQUADOBJ\n x x -2\nENDATA\n",
                                     &r),
              0);
    EXPECT_EQ(r.data.objsense, -1);
    // The objective's entry in RHS is the constant with its sign turned, so -10 in the file is +10
    // in the model. The QUADOBJ value -2 carries the usual factor one half, which makes the term
    // -x^2.
    EXPECT_EQ(r.data.objconst, 10.0);  // max 3x - x^2 + 10
    std::string out;
    ASSERT_EQ(mpstest::write_mps_text(env.get(), r, 0, &out), 0);
    mps_read_result back;
    ASSERT_EQ(mpstest::read_mps_text(env.get(), out, &back), 0);
    // Written as min -3x + x^2 - 10: the same optimum, negated.
    EXPECT_EQ(back.data.objsense, 1);
    // Linear, quadratic and constant parts must all change sign together with the sense. If one of
    // them kept its sign, the file would still read without error but describe another problem, so
    // each is checked by itself.
    EXPECT_EQ(back.data.obj[0], -3.0);
    EXPECT_EQ(back.data.qmatval[0], 2.0);
    EXPECT_EQ(back.data.objconst, -10.0);
    mps_read_result_free(env.get(), &r);
    mps_read_result_free(env.get(), &back);
}

TEST(MpsWrite, EverySectionRoundTrips) {
    // The sections lean on each other. Cut rows u1 and l1 take their entries from COLUMNS and
    // their right-hand sides from RHS like ordinary rows, and QCMATRIX turns row c4 into a
    // quadratic constraint. One set is given by markers and the other in the SOS section. The
    // piecewise-linear p has two points at x = 2, with values 4 and 5, which is a step. The values
    // have few digits, so the short form loses nothing and an exact comparison is possible in both
    // passes.
    const std::string text =
        "NAME every\nROWS\n N obj\n L c1\n G c2\n E c3\n L c4\n"
        "USERCUTS\n L u1\nLAZYCONS\n G l1\n"
        "COLUMNS\n x obj 1 c1 1\n x u1 2 l1 3\n x c4 1\n"
        "    S2  set  'MARKER'  'SOSORG'\n y c2 1\n z c3 1\n    M  'MARKER'  'SOSEND'\n"
        " m 'MARKER' 'INTORG'\n w c2 4\n m 'MARKER' 'INTEND'\n v c1 1\n"
        "RHS\n r obj 2 u1 5\n r l1 6 c3 1\n r c4 3\n"
        "RANGES\n r c2 4\n"
        "BOUNDS\n UP b x 8\n SC b v 5\n"
        "SOS\n S1 named\n    y 2\n    z 3\n"
        "QMATRIX\n x x 2\n x y 3\n y x 3\n"
        "QCMATRIX c4\n x x 1\n y z 0.5\n z y 0.5\n"
        "INDICATORS\n IF c3 w 1\n OI c1 w 0\n"
        "PWLNAM\n p y x -1 1\n"
        "PWLCON\n p 0 1\n p 2 4\n p 2 5\n"
        "ENDATA\n";
    for (int longnum = 0; longnum < 2; ++longnum) {
        // A new environment for each pass keeps the parameter setting and the collected error text
        // of one form out of the other.
        mpstest::captured_env env;
        ASSERT_EQ(param_set_int(env.get(), 1081, longnum), 0);
        mps_read_result a, b;
        ASSERT_EQ(mpstest::read_mps_text(env.get(), text, &a), 0) << env.errors;
        // Comparing a with b proves little if the first read had already dropped a section, since
        // both would then lack it. These two checks make sure that the quadratic constraint and
        // the indicators were there to begin with.
        ASSERT_EQ(a.nqc, 1);
        ASSERT_NE(a.data.indicators, nullptr);
        std::string out;
        ASSERT_EQ(mpstest::write_mps_text(env.get(), a, 0, &out), 0);
        ASSERT_EQ(mpstest::read_mps_text(env.get(), out, &b), 0) << env.errors << out;
        mpstest::expect_same_problem(a, b);
        EXPECT_NE(out.find("QCMATRIX   c4\n"), std::string::npos);
        // This set was given by SOSORG markers in COLUMNS. It is written with a header line of its
        // own, in the style of the S1 record in the input.
        EXPECT_NE(out.find(" S2 set\n"), std::string::npos);
        mps_read_result_free(env.get(), &a);
        mps_read_result_free(env.get(), &b);
    }
}

TEST(MpsWrite, NamesWidthAndDefaults) {
    mpstest::captured_env env;
    // Only the short form pairs entries, so the test has to select it: in the full form the check
    // for a missing pair would pass whatever the names were.
    ASSERT_EQ(param_set_int(env.get(), 1081, 0), 0);
    // One 9-character name widens every field and stops the pairing.
    const std::string out =
        write_text(env.get(), "NAME t\nROWS\n N obj\n L c\nCOLUMNS\n ninechars obj 1 c 2\nENDATA\n");
    EXPECT_NE(out.find("    ninechars  obj        "), std::string::npos) << out;
    EXPECT_EQ(out.find("   c        "), std::string::npos);
    // Generic names are announced and numbered from 1.
    env.clear();
    // Generated row names count constraints and leave the objective out. In kSmall the objective
    // cost comes first and becomes obj, and lim1, the row after it, becomes c1.
    const std::string gen = write_text(env.get(), kSmall, 1);
    EXPECT_NE(env.warnings.find("Default row    names c1, c2 ... being created.\n"), std::string::npos)
        << env.warnings;
    EXPECT_NE(env.warnings.find("Default column names x1, x2 ... being created.\n"), std::string::npos);
    EXPECT_NE(gen.find(" L  c1      \n"), std::string::npos) << gen;
    EXPECT_NE(gen.find(" N  obj     \n"), std::string::npos);
}

// Names the file cannot carry as they stand (blanks the fixed columns do
// not hold, control characters) and records that name their columns
// (piecewise-linear constraints) under generated column names: the file
// must read back to the same model, renamed, never fail to read or lose an
// entry. Names with blanks that the fixed columns hold stay as they are.
TEST(MpsWrite, UnwritableNamesBecomeGenericAndTheFileReadsBack) {
    // The three entries counted later as nz are x in lim1, x in lim2 and y in lim1. The objective
    // coefficient 1.5 is held apart from the matrix and does not count.
    const std::string kFree =
        "NAME t\nROWS\n N obj\n L lim1\n G lim2\nCOLUMNS\n x obj 1.5 lim1 2\n x lim2 1\n y lim1 3\n"
        "RHS\n rhs lim1 4\nBOUNDS\n UP bnd x 8\nENDATA\n";
    // The names x 1 and lim 1 contain blanks, so this text can be read only by its column
    // positions. Changing the spacing inside these strings would change the names or break the
    // read.
    const std::string kFixed =
        "NAME          blanks\n"
        "ROWS\n N  cost\n L  lim 1\n G  lim2\n"
        "COLUMNS\n"
        "    x 1       cost             1.5     lim 1              2\n"
        "    x 1       lim2               1\n"
        "    y         lim 1              3\n"
        "RHS\n    rhs       lim 1              4\n"
        "BOUNDS\n UP bnd       x 1              8\n"
        "ENDATA\n";
    // The cut is called c1, which is also the first name the writer would generate for a row. Its
    // entry on x belongs to the cut and not to the matrix, so the count stays at 3.
    const std::string kCut =
        "NAME t\nROWS\n N obj\n L lim1\n G lim2\nUSERCUTS\n L c1\nCOLUMNS\n x obj 1.5 lim1 2\n x lim2 1\n"
        " x c1 1\n y lim1 3\nRHS\n rhs lim1 4\nENDATA\n";
    const std::string kPwl =
        "NAME pwl\nROWS\n N obj\n L c1\nCOLUMNS\n a obj 1 c1 1\n b c1 1\nRHS\n r c1 4\n"
        "PWLNAM\n p b a -1 1\nPWLCON\n p 0 1\n p 2 4\nENDATA\n";
    const struct {
        const char* what;
        // A reference to one of the strings above, which therefore have to outlive the table.
        const std::string& text;
        int generic;
        const char* col0;  // renames before writing, NULL for none
        const char* col1;
        const char* row0;
        const char* warning;  // NULL: the names stay
        std::int64_t nz;
    } cases[] = {
        {"a blank in a free-format column name", kFree, 0, "x 1", nullptr, nullptr,
         "Default column names x1, x2 ... being created.\n", 3},
        {"a control character", kFree, 0, "x\x01", nullptr, nullptr,
         "Default column names x1, x2 ... being created.\n", 3},
        {"blanks with a name too long for the fixed columns", kFree, 0, "x 1", "longer_than_8", "lim 1",
         "Default row    names c1, c2 ... being created.\n", 3},
        // Generated row names c1, c2 would meet the cut's own c1: the cuts
        // are renamed with the rows.
        {"rows and cuts share their names", kCut, 0, nullptr, nullptr, "lim\x01",
         "Default user cut names u1, u2 ... being created.\n", 3},
        {"blanks the fixed columns hold", kFixed, 0, nullptr, nullptr, nullptr, nullptr, 3},
        {"piecewise-linear columns under generated names", kPwl, 1, nullptr, nullptr, nullptr,
         "Default column names x1, x2 ... being created.\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mpstest::captured_env env;
        mps_read_result a, b;
        ASSERT_EQ(mpstest::read_mps_text(env.get(), c.text, &a), 0) << env.errors;
        // The tests below put string literals into the name tables. The reader's own pointers are
        // kept here and put back before the free, because a literal must not be handed to it.
        char* own[3] = {a.data.colname[0], a.data.colname[1], a.data.rowname[0]};
        if (c.col0 != nullptr) a.data.colname[0] = const_cast<char*>(c.col0);
        if (c.col1 != nullptr) a.data.colname[1] = const_cast<char*>(c.col1);
        if (c.row0 != nullptr) a.data.rowname[0] = const_cast<char*>(c.row0);
        // Drops whatever the read reported, so that the checks on warnings see only those of the
        // write.
        env.clear();
        std::string out;
        ASSERT_EQ(mpstest::write_mps_text(env.get(), a, c.generic, &out), 0);
        if (c.warning != nullptr) {
            EXPECT_NE(env.warnings.find(c.warning), std::string::npos) << env.warnings;
        } else {
            EXPECT_EQ(env.warnings, "");
        }
        ASSERT_EQ(mpstest::read_mps_text(env.get(), out, &b), 0) << env.errors << out;
        // This comparison includes the names, so it applies only where they are meant to stay as
        // they are.
        if (c.warning == nullptr) mpstest::expect_same_problem(a, b);
        // Everything but the names: both written with generated names.
        std::string ga, gb;
        // With generated names on both sides the two texts depend on the model alone. Equal text
        // then means that nothing but names changed on the way through the file.
        ASSERT_EQ(mpstest::write_mps_text(env.get(), a, 1, &ga), 0);
        ASSERT_EQ(mpstest::write_mps_text(env.get(), b, 1, &gb), 0);
        EXPECT_EQ(ga, gb);
        EXPECT_EQ(b.data.ncols, 2);
        // Counts the entries against a number fixed in the table, independently of the comparison
        // of the two texts. For kFree that is 2 in the first column and 1 in the second.
        std::int64_t nz = 0;
        for (int j = 0; j < b.data.ncols; ++j) nz += b.data.matcnt[j];
        EXPECT_EQ(nz, c.nz);
        // A record names columns of the file it was read from.
        auto is_column = [&](const char* name) {
            for (int j = 0; j < b.data.ncols; ++j)
                if (std::strcmp(b.data.colname[j], name) == 0) return true;
            return false;
        };
        // Piecewise-linear records refer to columns by name and not by index. When a and b are
        // renamed to generated names, the record has to follow, or it would point to columns the
        // file does not have. For the texts without such records the loop does nothing.
        for (int k = 0; k < b.data.npwl; ++k) {
            EXPECT_TRUE(is_column(b.data.pwl[k].x_name)) << b.data.pwl[k].x_name;
            EXPECT_TRUE(is_column(b.data.pwl[k].y_name)) << b.data.pwl[k].y_name;
        }
        a.data.colname[0] = own[0];  // the store's names again, for freeing
        a.data.colname[1] = own[1];
        a.data.rowname[0] = own[2];
        mps_read_result_free(env.get(), &a);
        mps_read_result_free(env.get(), &b);
    }
}

TEST(MpsWrite, NonFiniteValues) {
    mpstest::captured_env env;
    mps_read_result r;
    ASSERT_EQ(
        mpstest::read_mps_text(env.get(), "NAME t\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 2\nENDATA\n", &r),
        0);
    // The first matrix value is x's entry 2 in row c, as the objective coefficient is stored
    // elsewhere. It is set after the read so that the writer alone has to deal with it.
    r.data.matval[0] = INFINITY;
    std::string out;
    EXPECT_EQ(mpstest::write_mps_text(env.get(), r, 0, &out), 0);
    EXPECT_NE(out.find("                      ?\n"), std::string::npos);
    // The same model now fails with 1650 where it was written with a question mark before: this
    // parameter decides whether a non-finite value is an error.
    ASSERT_EQ(param_set_int(env.get(), 1056, 1), 0);
    out.clear();
    EXPECT_EQ(mpstest::write_mps_text(env.get(), r, 0, &out), 1650);
    mps_read_result_free(env.get(), &r);
}

// ---------------------------------------------------------------- dual

int write_dual(zlmenv* env, const std::string& mps, std::string* out, double* shift) {
    mps_read_result r;
    int st = mpstest::read_mps_text(env, mps, &r);
    if (st != 0) return st;
    // The stream has no file behind it. It passes text to put together with the handle, which is
    // the caller's string. Text is appended, so a caller that uses the string again has to clear
    // it first.
    struct sink {
        static void put(void* h, const char* t) { static_cast<std::string*>(h)->append(t); }
    };
    io_stream* s = nullptr;
    st = io_open_stream(env_alloc_of(env), nullptr, nullptr, nullptr, nullptr, &sink::put, nullptr, "w",
                        nullptr, 0, out, kNoEncoding, kCompressPlain, &s);
    mps_model m;
    mps_model_from_result(r, &m);
    // Closing the stream and freeing the model happen whether or not the write succeeded, and
    // neither changes st, so the caller sees the first failure.
    if (st == 0) st = mps_write_dual_model(env, s, m, shift);
    io_stream_close(env_alloc_of(env), &s);
    mps_read_result_free(env, &r);
    return st;
}

TEST(MpsDual, SmallCases) {
    mpstest::captured_env env;
    ASSERT_EQ(param_set_int(env.get(), 1081, 0), 0);
    // The primal is min x1 + 2 x2 with x1 + x2 >= 1. Its dual, max y with y <= 1, y <= 2 and y >=
    // 0, is written as a minimization with G rows: min -y, -y >= -1, -y >= -2. Primal columns
    // become rows and the row c1 becomes a column. The names swap roles as well: the objective row
    // is called rhs and the right-hand side obj.
    const std::string primal =
        "NAME p\nROWS\n N obj\n G c1\nCOLUMNS\n x1 obj 1 c1 1\n x2 obj 2 c1 1\nRHS\n r c1 1\nENDATA\n";
    std::string out;
    // A value the writer would not produce here, so the check for 0 shows that the shift was
    // really stored.
    double shift = 99;
    ASSERT_EQ(write_dual(env.get(), primal, &out, &shift), 0);
    EXPECT_EQ(shift, 0.0);
    EXPECT_EQ(out,
              "NAME          p.dual\n"
              "ROWS\n"
              " N  rhs     \n"
              " G  x1      \n"
              " G  x2      \n"
              "COLUMNS\n"
              "    c1        rhs                 -1   x1                  -1\n"
              "    c1        x2                  -1\n"
              "RHS\n"
              "    obj       x1                  -1   x2                  -2\n"
              "ENDATA\n");
    // Maximization: right-hand sides +1, +2.
    out.clear();
    // The first seven characters of primal are its NAME line, which is replaced by one followed by
    // an OBJSENSE section.
    ASSERT_EQ(write_dual(env.get(), "NAME p\nOBJSENSE\n    MAX\n" + primal.substr(7), &out, &shift), 0);
    EXPECT_NE(out.find("    obj       x1                   1   x2                   2\n"), std::string::npos)
        << out;
    // A fixed column leaves the dual and gives the shift.
    out.clear();
    ASSERT_EQ(write_dual(env.get(),
                         "NAME p\nROWS\n N obj\n G c1\nCOLUMNS\n x1 obj 1 c1 1\n x3 obj 2 c1 1\n"
                         "RHS\n r c1 1\nBOUNDS\n FX b x3 3\nENDATA\n",
                         &out, &shift),
              0);
    // x3 is fixed at 3 with cost 2 and contributes 6 to the primal objective. The dual is written
    // negated, so the shift is -6, and it also appears in the problem name.
    EXPECT_EQ(shift, -6.0);
    EXPECT_NE(out.find("NAME          p.dual (objshift =  -6.0000000000e+00)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(" x3"), std::string::npos);
    // Bounds -1 and 4: an E row with l and u columns; an equality row gives FR.
    out.clear();
    ASSERT_EQ(write_dual(env.get(),
                         "NAME p\nROWS\n N obj\n E c1\nCOLUMNS\n x1 obj 1 c1 1\nRHS\n r c1 2\n"
                         "BOUNDS\n LO b x1 -1\n UP b x1 4\nENDATA\n",
                         &out, &shift),
              0);
    EXPECT_NE(out.find(" E  x1      \n"), std::string::npos) << out;
    // Finite bounds other than zero get dual columns of their own, named l and u with the column's
    // number. The lower bound -1 enters the objective with its sign turned, as 1, and the upper
    // bound 4 as it is. Their entries in row x1 are -1 and 1.
    EXPECT_NE(out.find("    l1        rhs                  1   x1                  -1\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("    u1        rhs                  4   x1                   1\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("BOUNDS\n FR BOUND     c1      \n"), std::string::npos) << out;
    // A mixed-integer problem is refused before anything is written.
    out.clear();
    EXPECT_EQ(
        write_dual(
            env.get(),
            "NAME p\nROWS\n N obj\nCOLUMNS\n m 'MARKER' 'INTORG'\n x obj 1\n m 'MARKER' 'INTEND'\nENDATA\n",
            &out, &shift),
        1017);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace zelmo
