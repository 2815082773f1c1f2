// The grammar-based LP reader: the tokens of the scanner, the files the
// grammar accepts and refuses (with the one message of a failed read), the
// same problem as the hand-written reader on files of the stricter language
// (every netlib model written by the LP writer), solving models read through
// the entry point, and allocation failures at every step.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "env/params.hpp"
#include "formats/lp/lpg_reader.hpp"
#include "formats/lp_test_util.hpp"
#include "formats/problem_test_util.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Returns the status of the reader with its sign: a refused file gives -1427 here, while the entry
// point ZLMreadcopyprob gives 1427 for the same syntax error.
int read_grammar(zlmenv* env, const std::string& text, lp_read_result* out) {
    return mpstest::read_text_with(env, text, "test.lp", &lpfile_read_grammar_full, out);
}

// ---------------------------------------------------------------- scanner

const char* kind_name(int k) {
    switch (k) {
        // The end of the input is token 0, distinct from the keyword END. scan() stops on the
        // first and carries on past the second.
        case 0: return "EOF";
        case kTokEnd: return "END";
        case kTokSubjectTo: return "ST";
        case kTokLazy: return "LAZY";
        case kTokUserCuts: return "CUTS";
        case kTokBounds: return "BOUNDS";
        case kTokGenerals: return "GEN";
        case kTokBinaries: return "BIN";
        case kTokSemis: return "SEMI";
        case kTokSos: return "SOS";
        case kTokSos1: return "S1";
        case kTokSos2: return "S2";
        case kTokPwl: return "PWL";
        case kTokNewline: return "NL";
        case kTokLe: return "LE";
        case kTokGe: return "GE";
        case kTokPlusInf: return "+INF";
        case kTokMinusInf: return "-INF";
        case kTokFree: return "FREE";
        case kTokEq: return "EQ";
        case kTokMinus: return "-";
        case kTokPlus: return "+";
        case kTokTimes: return "*";
        case kTokLBracket: return "[";
        case kTokRBracketHalf: return "]/2";
        case kTokRBracket: return "]";
        case kTokSquare: return "^2";
        // Input that starts no other token comes out as this kind, one token at a time. In "s1::"
        // under the set condition the label takes "s1:" and the second colon is left over as
        // OTHER.
        case kTokOther: return "OTHER";
        case kTokObjSense: return "SENSE";
        case kTokNumber: return "NUM";
        case kTokName: return "NAME";
        case kTokLabel: return "LABEL";
        case kTokTerm: return "TERM";
        case kTokSosMember: return "MEMBER";
        case kTokIndicatorHead: return "HEAD";
        case kTokBreakpoint: return "BREAK";
        default: return "?";
    }
}

// The tokens of a text, each with its value, then the status and the line
// number at the end; sospwl starts in the set and breakpoint condition.
std::string scan(const std::string& text, bool sospwl) {
    // The environment has to outlive everything below, because the stream, the scanner and the
    // token storage all draw on its allocator.
    mpstest::captured_env env;
    io_stream* s = nullptr;
    static const char kEmpty = 0;
    EXPECT_EQ(io_open_stream(env_alloc_of(env.get()), nullptr, nullptr, text.empty() ? &kEmpty : text.data(), nullptr,
                             nullptr, nullptr, nullptr, nullptr, text.size(), nullptr, kNoEncoding, kCompressPlain, &s),
              0);
    // The state is shared with the scanner, which reports a lexical error by setting its status
    // rather than by returning a special token. For "1e400" the scan yields NUM(0), goes on to
    // EOF, and only the status 1427 tells of the error.
    lpg_state st;
    st.env = env.get();
    st.alloc.a = env_alloc_of(env.get());
    lpg_scanner* sc = nullptr;
    EXPECT_EQ(lpg_scanner_create(&st, s, &sc), 0);
    st.scanner = sc;
    // This condition must be set before the first token is scanned, since it changes how text is
    // cut. "3 x1" is one TERM normally but a NUM and a NAME here, and "x:-3" turns from LABEL,
    // minus and NUM into one MEMBER.
    if (sospwl) sc->cond = 1;
    std::string out;
    // The bound ends the loop even if the scanner never reports the end of the input; the missing
    // EOF in the output then fails the comparison.
    for (int guard = 0; guard < 100; ++guard) {
        lpg_value v;
        const int k = lpr_scan(&v, sc);
        if (!out.empty()) out += " ";
        out += kind_name(k);
        // Output formatted through this buffer is cut at 299 characters. Names and labels are
        // appended as strings instead, so the name of 100000 bytes in TokensLongerThanTheBuffer
        // keeps its full length.
        char b[300];
        switch (k) {
            case kTokObjSense: out += "(" + std::to_string(v.i) + ")"; break;
            case kTokNumber: std::snprintf(b, sizeof b, "(%g)", v.d); out += b; break;
            case kTokName: case kTokLabel: out += std::string("(") + v.text + ")"; break;
            case kTokTerm: case kTokSosMember:
                // In the else branch the comma operator joins the formatting and the append into
                // one statement, so a null term skips both and stale bytes of the buffer are not
                // appended.
                if (v.term == nullptr) out += "(null)";
                else std::snprintf(b, sizeof b, "(%g %s)", v.term->coef, v.term->name), out += b;
                break;
            // Prints the column name, then c for the complemented flag and t for the arrow. In the
            // table "b = 1 <-" gives c0 t2 and "c=0<->" gives c1 t3, so c1 stands for a condition
            // on the value 0.
            case kTokIndicatorHead:
                std::snprintf(b, sizeof b, "(%s c%d t%d)", v.head->name, v.head->complemented, v.head->type);
                out += b;
                break;
            case kTokBreakpoint: std::snprintf(b, sizeof b, "(%g,%g)", v.xy[0], v.xy[1]); out += b; break;
            default: break;
        }
        if (k <= 0) break;
    }
    // The line number lives in the scanner and has to be read before the scanner is freed on the
    // next line.
    out += " status " + std::to_string(st.status) + " line " + std::to_string(sc->lineno);
    // Release runs in the reverse order of creation: the scanner, the allocations tracked in the
    // state, then the stream the scanner was reading. The string returned holds copies only.
    lpg_scanner_free(&st, &st.scanner);
    lpg_free_all(&st.alloc);
    io_stream_close(env_alloc_of(env.get()), &s);
    return out;
}

// One scanner input with the condition it starts in and the exact line scan() must return for it,
// including the final status and line number.
struct scan_case {
    const char* text;
    bool sospwl;
    const char* tokens;
};

const scan_case kScanCases[] = {
    {"3 x1", false, "TERM(3 x1) EOF status 0 line 1"},
    {"3x1", false, "TERM(3 x1) EOF status 0 line 1"},
    {"3\tx1", false, "NUM(3) NAME(x1) EOF status 0 line 1"},
    {"3 x1", true, "NUM(3) NAME(x1) EOF status 0 line 1"},
    {"0x12 1.5e 1e5x", false, "TERM(0 x12) TERM(1.5 e) TERM(100000 x) EOF status 0 line 1"},
    {"subject to\n\nx", false, "ST NAME(x) EOF status 0 line 3"},
    {"subject  to", false, "NAME(subject) NAME(to) EOF status 0 line 1"},
    {"s.t s.t. st. st\n", false, "NAME(s.t) ST NAME(st.) ST EOF status 0 line 2"},
    {"gens ints bins gen int bin semi-continuous", false,
     "NAME(gens) NAME(ints) NAME(bins) GEN GEN BIN SEMI EOF status 0 line 1"},
    {"S1:: S1  :: s1::", true, "S1 S1 LABEL(s1) OTHER EOF status 0 line 1"},
    {"x = -> b = 1 <- c=0<-> d = 2 ->", false,
     "HEAD(x c1 t1) HEAD(b c0 t2) HEAD(c c1 t3) NAME(d) EQ NUM(2) - GE EOF status 0 line 1"},
    {"(1, 2) (-1, 2)", true, "BREAK(1,2) NAME(() - NUM(1) NAME(,) NUM(2) NAME()) EOF status 0 line 1"},
    {"(1,2)", false, "NAME((1,2)) EOF status 0 line 1"},
    {"x:-3 y:+3", true, "MEMBER(-3 x) LABEL(y) + NUM(3) EOF status 0 line 1"},
    {"x:-3", false, "LABEL(x) - NUM(3) EOF status 0 line 1"},
    {"- inf -inf +INFINITY free", false, "- +INF -INF +INF FREE EOF status 0 line 1"},
    {"1e400", false, "NUM(0) EOF status 1427 line 1"},
    {"end endx min: MIN\nmaximize x", false, "END NAME(endx) LABEL(min) SENSE(1) SENSE(-1) NAME(x) EOF status 0 line 2"},
    {"[\n x ^ 2 ] / 2\n ]\n\\ comment\n<= =< >= => < = > =", false,
     "[ NAME(x) ^2 ]/2 ] NL LE LE GE GE LE GE EOF status 0 line 5"},
    {"sos\nS1:: x:1 pwl", false, "SOS NL S1 MEMBER(1 x) PWL EOF status 0 line 2"},
    {"\x80\x01|", false, "OTHER OTHER OTHER EOF status 0 line 1"},
};

TEST(LpgScan, TokensAndValues) {
    for (const scan_case& c : kScanCases) {
        SCOPED_TRACE(c.text);
        // The comparison covers the whole line, so an extra token, a wrong value or a miscounted
        // line end fails the case. For "d = 2 ->" this shows that a value other than 0 or 1 makes
        // no indicator head: the arrow falls apart into minus and GE.
        EXPECT_EQ(scan(c.text, c.sospwl), c.tokens);
    }
}

TEST(LpgScan, TokensLongerThanTheBuffer) {
    // A name of 100000 bytes grows the buffer several times.
    const std::string name(100000, 'n');
    const std::string out = scan("min\n " + name + "\n", false);
    EXPECT_EQ(out.size(), name.size() + std::string("SENSE(1) NAME() NL EOF status 0 line 3").size());
    EXPECT_EQ(out.substr(0, 15), "SENSE(1) NAME(n");
}

// ---------------------------------------------------------------- grammar

struct grammar_case {
    const char* text;
    int status;            // of the read
    const char* expected;  // lptest::describe, or the message printed
};

// In an objective bracket a product is split over two symmetric entries and a square keeps its
// coefficient: "- [ x * 2 y + 3 y ^ 2 ] / 2" gives -1 at (y,x) and (x,y) and -3 at (y,y). A
// constraint bracket must come last in its row and takes no "/ 2". An unnamed set or indicator
// gets its position plus the largest number in use: the second indicator after i1 is i3.
const grammar_case kGrammarCases[] = {
    // The all-zero maximisation reads as a minimisation.
    {"maximize\nobj:\nsubject to\nc1: x >= 1\nend\n", 0, "min obj: | c1: 1 x G 1"},
    {"max\n obj: x + y + x\nst\n c1: x + x >= 1\nend\n", 0, "max obj: 2 x 1 y | c1: 2 x G 1"},
    {"minimize\nsubject to\n c1: >= 2\nend\n", 0, "min obj: | c1: G 2"},
    {"min\n obj: x + 3\nst\n c1: x >= 1\nend\n", 0, "min obj: 1 x + 3 | c1: 1 x G 1"},
    // Every section creates columns, binaries keep the bounds, generals and
    // semi-continuous end as 'S'; no type array when all are continuous.
    {"min\n x\nst\n c: x >= 1\nbounds\n -2 <= y <= 3\n z free\n 4 >= w\n v = 2\n u >= -inf\nbin\n b y\ngen\n g\n"
     "semi\n g\nend\n",
     0,
     "min obj: 1 x | c: 1 x G 1 | y [-2,3]B | z [-inf,inf] | w [0,4] | v [2,2] | u [-inf,inf] | b [0,inf]B | "
     "g [0,inf]S"},
    // Quadratic objective: "]" and "] / 2" alike, products and squares, a
    // coefficient on either factor.
    {"min\n obj: [ 2 x * y ]\nend\n", 0, "min obj: Q(y,x)=1 Q(x,y)=1"},
    {"min\n obj: [ x ^ 2 ] / 2\nend\n", 0, "min obj: Q(x,x)=1"},
    {"min\n obj: x - [ x * 2 y + 3 y ^ 2 ] / 2\nend\n", 0, "min obj: 1 x Q(y,x)=-1 Q(x,y)=-1 Q(y,y)=-3"},
    // Quadratic constraints, an empty bracket, user cuts, lazy constraints,
    // indicators, sets and piecewise-linear constraints.
    {"min\n x\nst\n q1: x - [ x * y ] <= 4\n c2: [ ] >= 1\n i1: b = 1 -> x + y <= 2\n b = 0 <- x >= 1\n"
     "lazy constraints\n l1: x + y <= 9\nuser cuts\n x <= 8\nsos\n s1: S1:: x:1 y:2\n S2:: x:3 y:4\n"
     "pwl\n p1: y = x 0.5 (0, 0) (1, 1) -2\nend\n",
     0,
     "min obj: 1 x | c2: G 1 | qc q1: 1 x -1 x*y L 4 | cut u1: 1 x L 8 | lazy l1: 1 x 1 y L 9 | "
     "ind i1: b=1 1: 1 x 1 y L 2 | ind i3: b=0 2: 1 x G 1 | b [0,1]B | sos s1 S1: x:1 y:2 | sos s3 S2: x:3 y:4 | "
     "pwl p1: y=x 0.5 (0,0) (1,1) -2"},
    // A long set name pushes the members to the next line, as the writer
    // breaks it.
    {"min\n x + y\nsos\n s1: S1 ::\n      x : 1  y : 2\n s2: S2 :: x : 3\n  y : 4\nend\n", 0,
     "min obj: 1 x 1 y | sos s1 S1: x:1 y:2 | sos s2 S2: x:3 y:4"},
    // Nothing after END is read.
    {"min\n x\nend\n this is ] not LP [\n", 0, "min obj: 1 x"},
    // Syntax errors: one message, at the token where the file leaves the
    // language.
    {"min\n x\nst\n c1: x >= 1\n", -1427, "ZELMO Error  1427: LP syntax error on line 5 near ''.\n"},
    {"min\n x\nst\n c1: x >=\n 1\nend\n", -1427, "ZELMO Error  1427: LP syntax error on line 5 near '\n'.\n"},
    {"min\n obj: 3 + x\nend\n", -1427, "ZELMO Error  1427: LP syntax error on line 2 near '+'.\n"},
    {"min\n x\nst\n c: [ x ^ 2 ] / 2 >= 1\nend\n", -1427,
     "ZELMO Error  1427: LP syntax error on line 4 near '] / 2 '.\n"},
    {"min\n x\nst\n q1: [ x * y ] + x <= 4\nend\n", -1427,
     "ZELMO Error  1427: LP syntax error on line 4 near '+'.\n"},
    {"min\n x\nbounds x <= 1\nend\n", -1427, "ZELMO Error  1427: LP syntax error on line 3 near 'x'.\n"},
    {"min\n x\ngen\n x\nbin\n x\nend\n", -1427, "ZELMO Error  1427: LP syntax error on line 5 near 'bin'.\n"},
    {"min\n x\nst\n c: x >= 1e999\nend\n", -1427, "ZELMO Error  1427: LP syntax error on line 4 near '1e999'.\n"},
    {"min\n x\nst\n c: x + | >= 1\nend\n", -1427, "ZELMO Error  1427: LP syntax error on line 4 near '|'.\n"},
    {"", -1427, "ZELMO Error  1427: LP syntax error on line 1 near ''.\n"},
    // Indicators outside the constraints, and brackets in lazy rows.
    {"min\n x\nuser cuts\n b = 1 -> x <= 1\nend\n", -1439,
     "ZELMO Error  1439: Line 4: Illegal indicator constraint.\n"},
    {"min\n x\nlazy constraints\n [ x ^ 2 ] <= 1\nend\n", -1605,
     "ZELMO Error  1605: Line 4: Illegal quadratic term in a constraint.\n"},
};

TEST(LpgRead, AcceptedAndRefusedFiles) {
    for (const grammar_case& c : kGrammarCases) {
        SCOPED_TRACE(c.text);
        mpstest::captured_env env;
        // Zeroed before the read, so the checks in the refused branch look at defined values even
        // when the reader returns early.
        lp_read_result r{};
        const int st = read_grammar(env.get(), c.text, &r);
        ASSERT_EQ(st, c.status) << env.errors;
        if (st == 0) {
            EXPECT_EQ(lptest::describe(r), c.expected);
            EXPECT_EQ(env.errors, "");
            // Only a successful read hands over arrays, so only this branch releases them.
            lp_read_result_free(env.get(), &r);
        } else {
            // The whole captured text is compared, not searched, so a second message after the
            // first would fail the case as well.
            EXPECT_EQ(env.errors, c.expected);
            EXPECT_EQ(r.data.ncols, 0);
            EXPECT_EQ(r.data.obj, nullptr);
        }
    }
}

TEST(LpgRead, TypesAllContinuousGiveNoTypeArray) {
    mpstest::captured_env env;
    lp_read_result r;
    ASSERT_EQ(read_grammar(env.get(), "min\n x + y\nst\n c: x + y >= 1\nend\n", &r), 0);
    // A null type array is how a purely continuous problem is told from a mixed-integer one; code
    // that uses ctype has to check for null first.
    EXPECT_EQ(r.data.ctype, nullptr);
    // The file gives its objective no label, so the name is the default one.
    EXPECT_EQ(r.data.objname, std::string("obj"));
    lp_read_result_free(env.get(), &r);
}

TEST(LpgRead, NumbersIgnoreTheHostLocale) {
    // With a null locale this call only queries the current setting.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The string returned by setlocale may be overwritten by the next call, so the name is copied
    // before the locale is changed.
    const std::string saved = old != nullptr ? old : "C";
    // A locale with a decimal comma, when the host has one.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    mpstest::captured_env env;
    lp_read_result r;
    // Under a decimal comma the C library's own conversion would stop at the point and read 1.5 as
    // 1, so the reader must convert numbers without regard to the locale.
    const int st = read_grammar(env.get(), "min\n 1.5 x\nst\n c: x >= 2.25\nend\n", &r);
    // The description prints its numbers with the C library, which follows
    // the locale: only the read happens under the decimal comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
    // Checked only after the locale is restored: a failing assertion leaves the test at once and
    // would otherwise leave the decimal comma set for the tests that follow.
    ASSERT_EQ(st, 0);
    EXPECT_EQ(lptest::describe(r), "min obj: 1.5 x | c: 1 x G 2.25");
    lp_read_result_free(env.get(), &r);
    // Placed last so that the read is checked on every host; the skip only records that the
    // decimal comma itself was not tried.
    if (!comma) GTEST_SKIP() << "no decimal-comma locale to check against";
}

// Allocation failures at every step: the read fails with 1001 (or a fatal
// scanner message and 1001) and leaves nothing behind.
TEST(LpgRead, AllocationFailuresAtEveryStep) {
    // One file with linear and quadratic rows, an indicator, bounds, a type, a set and a
    // piecewise-linear constraint, so that the failures reach the building code of each of these
    // kinds.
    const std::string text =
        "min\n obj: x + 2 y + [ x ^ 2 ]\nst\n c1: x + y >= 1\n q: x + [ x * y ] <= 3\n i: b = 1 -> x <= 1\n"
        "bounds\n x <= 4\ngen\n y\nsos\n S1:: x:1 y:2\npwl\n y = x 1 (0, 0) 1\nend\n";
    mpstest::captured_env env;
    lp_read_result ok;
    // An undisturbed read comes first: it proves the text valid and supplies the description that
    // the last read of the loop is compared with.
    ASSERT_EQ(read_grammar(env.get(), text, &ok), 0) << env.errors;
    const std::string expected = lptest::describe(ok);
    lp_read_result_free(env.get(), &ok);
    bool succeeded = false;
    long failures = 0;
    // Each round moves the failing allocation one step further. The first n beyond the number of
    // allocations in the read meets no failure, and that success ends the loop.
    for (long n = 1; n < 2000 && !succeeded; ++n) {
        SCOPED_TRACE(n);
        env.clear();
        lp_read_result r{};
        mem_fault_inject_after(n);
        const int st = read_grammar(env.get(), text, &r);
        // The failure is switched off right after the read, so that the checks and the release
        // below run undisturbed.
        mem_fault_inject_after(0);
        if (st == 0) {
            // A read that reports success must also be complete. An allocation failure that was
            // swallowed on the way would show here as a missing or changed part.
            EXPECT_EQ(lptest::describe(r), expected);
            lp_read_result_free(env.get(), &r);
            succeeded = true;
        } else {
            // Either sign is accepted, because the sign depends on the step that failed, while the
            // code is the same.
            EXPECT_TRUE(st == 1001 || st == -1001) << st << env.errors;
            ++failures;
            EXPECT_EQ(r.data.obj, nullptr);
        }
    }
    EXPECT_TRUE(succeeded);
    // Guards against a loop that tests nothing: if the injection had no effect, the first round
    // would succeed and the count would stay 0.
    EXPECT_GT(failures, 20);
}

// A token longer than the first input buffer: when the buffer cannot grow,
// the scanner stops with its fatal message and the read with 1001.
TEST(LpgRead, FatalScannerErrorWhenTheBufferCannotGrow) {
    const std::string text = "min\n " + std::string(40000, 'n') + "\nend\n";
    mpstest::captured_env env;
    bool fatal_seen = false;
    // Which allocation is the one that grows the buffer is not known here, so each is failed in
    // turn until the fatal message appears.
    for (long n = 1; n < 200 && !fatal_seen; ++n) {
        env.clear();
        lp_read_result r{};
        mem_fault_inject_after(n);
        const int st = read_grammar(env.get(), text, &r);
        mem_fault_inject_after(0);
        if (st == 0) {
            lp_read_result_free(env.get(), &r);
            // Once a read gets through with the failure armed, n lies past its last allocation and
            // larger values would show nothing new.
            break;
        }
        EXPECT_TRUE(st == 1001 || st == -1001) << st;
        // Other failed allocations also end in 1001 but without this text, so the full message is
        // what identifies the buffer. The rounds before it only have to return the right code.
        fatal_seen = env.errors == "Fatal error in LP reader: 'out of dynamic memory in yy_get_next_buffer()'\n";
    }
    EXPECT_TRUE(fatal_seen);
}

// ---------------------------------------------------------------- both readers

std::vector<std::string> model_names() {
    std::vector<std::string> out;
    std::ifstream f(mpstest::data_dir() + "/models.tsv");
    std::string line;
    // The first line holds the column titles and is dropped; from each later line only the first
    // word, the model name, is kept, and a blank line adds nothing.
    std::getline(f, line);
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string name;
        if (in >> name) out.push_back(name);
    }
    return out;
}

// Reads one text with the hand-written reader and with the grammar and compares the two results
// field by field. A failing ASSERT leaves only this function, so a caller looping over models goes
// on with the next one.
void expect_same_read(zlmenv* env, const std::string& text) {
    lp_read_result a, b;
    ASSERT_EQ(lptest::read_lp_text(env, text, &a), 0);
    ASSERT_EQ(read_grammar(env, text, &b), 0) << text.substr(0, 2000);
    const problem_file_data& x = a.data;
    const problem_file_data& y = b.data;
    // The sizes must agree before anything else is compared, because the loops below index both
    // results with the bounds of the first.
    ASSERT_EQ(x.ncols, y.ncols);
    ASSERT_EQ(x.nrows, y.nrows);
    EXPECT_EQ(x.objsense, y.objsense);
    // Numbers are compared exactly here and below, not within a tolerance: both readers see the
    // same digits and have to arrive at the same double.
    EXPECT_EQ(x.objconst, y.objconst);
    EXPECT_STREQ(x.objname, y.objname);
    for (int j = 0; j < x.ncols; ++j) {
        ASSERT_STREQ(x.colname[j], y.colname[j]);
        EXPECT_EQ(x.obj[j], y.obj[j]);
        EXPECT_EQ(x.lb[j], y.lb[j]);
        EXPECT_EQ(x.ub[j], y.ub[j]);
        // The grammar reader keeps a coefficient written as 0; the
        // hand-written reader drops it.
        std::vector<std::pair<int, double>> ex, ey;
        // Column j occupies matcnt[j] entries from matbeg[j] on: a start of 4 and a count of 2
        // mean the entries 4 and 5. The pairs are compared in stored order, so both readers must
        // also list the rows of a column in the same order.
        for (int k = 0; k < x.matcnt[j]; ++k) ex.emplace_back(x.matind[x.matbeg[j] + k], x.matval[x.matbeg[j] + k]);
        for (int k = 0; k < y.matcnt[j]; ++k)
            if (y.matval[y.matbeg[j] + k] != 0.0) ey.emplace_back(y.matind[y.matbeg[j] + k], y.matval[y.matbeg[j] + k]);
        EXPECT_EQ(ex, ey);
    }
    for (int i = 0; i < x.nrows; ++i) {
        EXPECT_STREQ(x.rowname[i], y.rowname[i]);
        EXPECT_EQ(x.sense[i], y.sense[i]);
        EXPECT_EQ(x.rhs[i], y.rhs[i]);
    }
    // Either both readers leave the type array out or neither does; the loop after this runs only
    // when both arrays exist.
    EXPECT_EQ(x.ctype == nullptr, y.ctype == nullptr);
    for (int j = 0; j < x.ncols && x.ctype != nullptr && y.ctype != nullptr; ++j) EXPECT_EQ(x.ctype[j], y.ctype[j]) << j;
    lp_read_result_free(env, &a);
    lp_read_result_free(env, &b);
}

TEST(LpgNetlib, EveryModelWrittenAsLpReadsAsWithTheHandWrittenReader) {
    if (!mpstest::have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const std::string& name : model_names()) {
        SCOPED_TRACE(name);
        mpstest::captured_env env;
        mps_read_result first;
        ASSERT_EQ(mpstest::read_mps_file(env.get(), mpstest::data_dir() + "/" + name + ".mps.gz", &first), 0);
        mps_model m;
        mps_model_from_result(first, &m);
        // The same model is written once for each way of choosing names, since names decide how
        // the scanner cuts the text. Both readers get the identical string every time.
        for (int mode : {kLpNamesOwn, kLpNamesGeneric, kLpNamesAnnotated}) {
            std::string text;
            ASSERT_EQ(lptest::write_lp_text(env.get(), m, mode, &text), 0);
            expect_same_read(env.get(), text);
        }
        EXPECT_EQ(env.errors, "");
        // Released only after the last use of m, which was filled from this result.
        mps_read_result_free(env.get(), &first);
    }
}

TEST(LpgMiplib, EveryModelWrittenAsLpReadsAsWithTheHandWrittenReader) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/miplib3";
    std::ifstream list(dir + "/models.tsv");
    // Without the model list the test is skipped, not failed, as the data lies outside the test
    // sources.
    if (!list) GTEST_SKIP() << "needs ../shared/data/miplib3";
    std::string line;
    std::getline(list, line);
    while (std::getline(list, line)) {
        std::istringstream in(line);
        std::string name;
        if (!(in >> name)) continue;
        SCOPED_TRACE(name);
        mpstest::captured_env env;
        mps_read_result first;
        ASSERT_EQ(mpstest::read_mps_file(env.get(), dir + "/" + name + ".mps.gz", &first), 0);
        mps_model m;
        mps_model_from_result(first, &m);
        std::string text;
        // Here each model is written with its own names only, unlike the netlib test, which goes
        // through three ways of naming.
        ASSERT_EQ(lptest::write_lp_text(env.get(), m, kLpNamesOwn, &text), 0);
        expect_same_read(env.get(), text);
        mps_read_result_free(env.get(), &first);
    }
}

TEST(LpgRead, GeneratedFilesReadAsWithTheHandWrittenReader) {
    // Files within the stricter language with every linear section.
    std::string text = "maximize\n profit: 3 x1 + 2 x2 - x3 + 4.5\nsubject to\n";
    // The remainders vary columns and senses. Row 7 is "7 x1 - 0.5 x3 <= 8.750000": 7 % 7 + 1 = 1,
    // 7 % 5 + 1 = 3 and 7 % 3 = 1. Row 1 names x2 twice, "1 x2 - 0.5 x2", so both readers must
    // also merge a repeated column, here to 0.5.
    for (int i = 1; i <= 50; ++i)
        text += " r" + std::to_string(i) + ": " + std::to_string(i) + " x" + std::to_string(i % 7 + 1) + " - 0.5 x" +
                std::to_string(i % 5 + 1) + (i % 3 == 0 ? " >= " : i % 3 == 1 ? " <= " : " = ") +
                std::to_string(i * 1.25) + "\n";
    // Covers a two-sided bound, a free column, a very large upper bound and a bound with the
    // number on the left, where "2 >= x4" limits x4 from above.
    text += "bounds\n -1 <= x1 <= 4\n x2 free\n x3 <= 1e+30\n 2 >= x4\nend\n";
    mpstest::captured_env env;
    expect_same_read(env.get(), text);
}

// ---------------------------------------------------------------- through the entry point

std::map<std::string, double> known_optima() {
    std::map<std::string, double> out;
    std::ifstream f(mpstest::data_dir() + "/models.tsv");
    std::string line;
    std::getline(f, line);
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string name;
        long r, c, nz;
        double v;
        // The three integers are parsed only to reach the fifth field, the optimum. A line on
        // which any field fails to parse is left out of the map.
        if (in >> name >> r >> c >> nz >> v) out[name] = v;
    }
    return out;
}

TEST(LpgRead, NetlibModelsReadThroughTheEntryPointReachTheirOptima) {
    if (!mpstest::have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const auto optima = known_optima();
    mpstest::temp_dir dir("lpg");
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
    ASSERT_EQ(ZLMsetintparam(env, 1152, 1), 0);
    // Each model makes a round trip: the MPS file is read, written as LP, read back into a second
    // problem, and only that second problem is solved. An error in the writer or in the reader
    // would show as a changed size or optimum.
    for (const char* model : {"afiro", "sc50a", "adlittle", "blend", "share2b"}) {
        SCOPED_TRACE(model);
        ZLMLPptr lp = ZLMcreateprob(env, &st, "t");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, (mpstest::data_dir() + "/" + model + ".mps.gz").c_str(), nullptr), 0);
        const std::string file = dir.file(std::string(model) + ".lp");
        ASSERT_EQ(ZLMlpwrite(env, lp, file.c_str()), 0);
        ZLMLPptr back = ZLMcreateprob(env, &st, "b");
        ASSERT_EQ(ZLMreadcopyprob(env, back, file.c_str(), nullptr), 0);
        EXPECT_EQ(ZLMgetnumrows(env, back), ZLMgetnumrows(env, lp));
        EXPECT_EQ(ZLMgetnumcols(env, back), ZLMgetnumcols(env, lp));
        ASSERT_EQ(ZLMlpopt(env, back), 0);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env, back, &obj), 0);
        // The tolerance is relative for large optima and absolute for small ones: an optimum of
        // -500 allows 5e-4, one of 0.2 allows 1e-6. The lookup with at() throws if the model list
        // lacks the name.
        EXPECT_NEAR(obj, optima.at(model), 1e-6 * std::max(1.0, std::fabs(optima.at(model))));
        ZLMfreeprob(env, &back);
        ZLMfreeprob(env, &lp);
    }
    // A syntax error through the entry point: the message is printed once,
    // and the problem is not changed.
    const std::string bad = dir.file("bad.lp");
    mpstest::spit(bad, "min\n x\nst\n c1: x >=\n 1\nend\n");
    ZLMLPptr lp = ZLMcreateprob(env, &st, "t");
    EXPECT_EQ(ZLMreadcopyprob(env, lp, bad.c_str(), nullptr), 1427);
    // The file fails in its first constraint, after the objective already named a column; nothing
    // of that partial read may reach the problem.
    EXPECT_EQ(ZLMgetnumrows(env, lp), 0);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo

// ---------------------------------------------------------------- adding LP text to a problem

#include "formats/lp/lp_add.hpp"
#include "gencons/indicators.hpp"
#include "io/problem_file.hpp"
#include "problem/modify.hpp"

namespace zelmo {
namespace {

// The change arrays in one line: new columns, rows, bounds, types.
std::string describe_add(const lp_add_result& r) {
    // Columns are printed by index. New columns are numbered after those of the problem: with x1
    // and y as #0 and #1, the first new column is #2.
    std::string out = "cols";
    for (int j = 0; j < r.ccnt; ++j) out += std::string(" ") + r.colname[j];
    for (int i = 0; i < r.rcnt; ++i) {
        out += std::string(" | ") + r.rowname[i] + ":";
        // The row starts have one entry more than there are rows, so rmatbeg[i + 1] is valid for
        // the last row too and marks its end.
        for (std::int64_t k = r.rmatbeg[i]; k < r.rmatbeg[i + 1]; ++k)
            out += " " + lptest::num(r.rmatval[k]) + " #" + std::to_string(r.rmatind[k]);
        out += std::string(" ") + r.sense[i] + " " + lptest::num(r.rhs[i]);
    }
    for (std::int64_t k = 0; k < r.bndcnt; ++k)
        out += " | bnd #" + std::to_string(r.bndind[k]) + " " + r.bndlu[k] + " " + lptest::num(r.bndval[k]);
    for (int k = 0; k < r.typecnt; ++k) out += " | type #" + std::to_string(r.typeind[k]) + " " + r.typechar[k];
    return out;
}

struct add_case {
    const char* text;
    int status;
    const char* expected;  // describe_add, or the warnings then
};

// The problem: columns x1, y (binary in the problem), rows c1, c2.
const add_case kAddCases[] = {
    {"c9: x1 + x2 <= 4\nend\n", 0, "cols x2 | c9: 1 #0 1 #2 L 4"},
    // Without any keyword the text is constraints to its end; default
    // names continue past the problem's c1, c2.
    {"x1 + y >= 1\n2 x1 = 3\n", 0, "cols | c3: 1 #0 1 #1 G 1 | c4: 2 #0 E 3"},
    {"subject to\n c5: x1 >= 0\n x1 <= 9\nend\n", 0, "cols | c5: 1 #0 G 0 | c6: 1 #0 L 9"},
    // Bounds of existing and new columns; a new binary without a bound gets
    // an upper bound 1, an existing one only its type.
    {"st\n r: x1 + z + w >= 1\nbounds\n x1 <= 5\n -1 <= w <= 2\nbinaries\n y z w\nend\n", 0,
     "cols z w | r: 1 #0 1 #2 1 #3 G 1 | bnd #0 U 5 | bnd #3 L -1 | bnd #3 U 2 | bnd #2 U 1 | type #1 B | "
     "type #2 B | type #3 B"},
    // A name the problem already has is kept and reported.
    {"c1: x1 >= 2\nend\n", 0, "cols | c1: 1 #0 G 2"},
    {"c1: x1 >= 1e999\nend\n", 1435, ""},
};

TEST(LpAdd, ChangeArraysForAProblem) {
    mpstest::temp_dir dir("lpadd");
    for (const add_case& c : kAddCases) {
        SCOPED_TRACE(c.text);
        mpstest::captured_env env;
        // A fresh problem is built for each case, so no case can lean on names or changes left by
        // an earlier one.
        mpstest::problem_holder h(env.get());
        const char* cols[] = {"x1", "y"};
        const char ctype[] = {'C', 'B'};
        ASSERT_EQ(lp_new_cols(env.get(), h.lp, 2, nullptr, nullptr, nullptr, nullptr, cols), 0);
        (void)ctype;
        const char* rows[] = {"c1", "c2"};
        const double rhs[] = {1, 2};
        // The row names matter: they are what the default names of new rows continue from and what
        // the repeated name c1 collides with.
        ASSERT_EQ(lp_new_rows(env.get(), h.lp, 2, rhs, "LG", nullptr, rows), 0);
        const std::string file = dir.file("add.lp");
        mpstest::spit(file, c.text);
        lp_add_result r;
        const int st = lpfile_read_add(env.get(), nullptr, h.lp, file.c_str(), nullptr, &r);
        // Only the size of the code is compared, as a failure may come back with either sign.
        EXPECT_EQ(st < 0 ? -st : st, c.status) << env.errors;
        if (st == 0) {
            EXPECT_EQ(describe_add(r), c.expected);
            lp_add_result_free(env.get(), &r);
        } else {
            // After a failed read the result has to be empty, so there is nothing for the caller
            // to release.
            EXPECT_EQ(r.rcnt, 0);
            EXPECT_EQ(r.rhs, nullptr);
        }
        // The problem is not changed.
        EXPECT_EQ(h.lp->data->ncols, 2);
        EXPECT_EQ(h.lp->data->nrows, 2);
    }
}

TEST(LpAdd, TypedInputAfterThePrompt) {
    mpstest::captured_env env;
    mpstest::problem_holder h(env.get());
    const char* cols[] = {"x"};
    ASSERT_EQ(lp_new_cols(env.get(), h.lp, 1, nullptr, nullptr, nullptr, nullptr, cols), 0);
    // The line after "end" would be a syntax error if it were scanned, so the successful status
    // also shows that reading stops at the keyword.
    const std::string typed = "x + y >= 2\nbounds\ny <= 3\nend\nnot read\n";
    io_stream* s = nullptr;
    ASSERT_EQ(io_open_stream(env_alloc_of(env.get()), nullptr, nullptr, typed.data(), nullptr, nullptr, nullptr,
                             nullptr, nullptr, typed.size(), nullptr, kNoEncoding, kCompressPlain, &s),
              0);
    lp_add_result r;
    // The constraints come from the stream passed in, and the prompt goes to the results channel,
    // not to the errors.
    ASSERT_EQ(lpfile_read_add(env.get(), nullptr, h.lp, "", s, &r), 0) << env.errors;
    EXPECT_EQ(env.results, "Enter new constraints and bounds ['end' terminates]:\n");
    // The problem has only x, so y becomes column #1, and as it has no rows the first default name
    // is c1. The bound then refers to y by that new index.
    EXPECT_EQ(describe_add(r), "cols y | c1: 1 #0 1 #1 G 2 | bnd #1 U 3");
    lp_add_result_free(env.get(), &r);
    io_stream_close(env_alloc_of(env.get()), &s);
}

// A typed line that fails is rolled back, columns it named included, and
// asked for again; so is a bound on an unknown name.
TEST(LpAdd, TypedLinesThatFailAreAskedForAgain) {
    mpstest::captured_env env;
    mpstest::problem_holder h(env.get());
    const char* cols[] = {"x"};
    ASSERT_EQ(lp_new_cols(env.get(), h.lp, 1, nullptr, nullptr, nullptr, nullptr, cols), 0);
    // Four lines are wrong: the overflowing 1e999, the bound on zz, the member "y:+" and the
    // breakpoint "(1 2)" without its comma. Each but the bound is followed by a corrected version
    // of itself.
    const std::string typed =
        "x + y >= 2\nc2: x + w >= 1e999\nc2: x >= 3\nbounds\nzz <= 4\ny <= 3\n"
        "sos\ns1: S1:: x:1 y:+\ns1: S1:: x:1 y:2\n"
        "pwl\np1: y = x 0.5 (0, 0) (1 2) 0\np1: y = x 0.5 (0, 0) (1, 2) 0\nend\n";
    io_stream* s = nullptr;
    ASSERT_EQ(io_open_stream(env_alloc_of(env.get()), nullptr, nullptr, typed.data(), nullptr, nullptr, nullptr,
                             nullptr, nullptr, typed.size(), nullptr, kNoEncoding, kCompressPlain, &s),
              0);
    lp_add_result r;
    // In typed input a bad line does not end the read: the status is 0 after four of them. In a
    // file the same 1e999 makes the read fail with 1435.
    ASSERT_EQ(lpfile_read_add(env.get(), nullptr, h.lp, "", s, &r), 0) << env.errors;
    EXPECT_EQ(env.results,
              "Enter new constraints and bounds ['end' terminates]:\nPlease reenter last line:\n"
              "Please reenter last line:\nPlease reenter last line:\nPlease reenter last line:\n");
    EXPECT_NE(env.errors.find("ill defined piecewise linear function"), std::string::npos) << env.errors;
    ASSERT_EQ(r.numpwl, 1);
    EXPECT_STREQ(r.pwl[0].name, "p1");
    // Only the two breakpoints of the corrected line count; (0, 0) from the failed line was taken
    // back.
    EXPECT_EQ(r.pwl[0].count, 2);
    ASSERT_EQ(r.numsos, 1);
    // The failed set line had already given the member x:1. Without the rollback there would be
    // three members here, not two.
    EXPECT_EQ(r.numsosnz, 2);
    EXPECT_EQ(r.soswt[1], 2.0);
    // Column w appears only in the failed line and is gone from the result. The unnamed first row
    // is c3, although it was typed first, because the name c2 given later is taken into account.
    EXPECT_EQ(describe_add(r), "cols y | c3: 1 #0 1 #1 G 2 | c2: 1 #0 G 3 | bnd #1 U 3");
    lp_add_result_free(env.get(), &r);
    io_stream_close(env_alloc_of(env.get()), &s);
}

// Sets, cuts, lazy constraints and indicators come back on their own, and
// their default names continue past the problem's names of the same kind.
TEST(LpAdd, SetsCutsAndIndicatorsWithNamesPastTheProblems) {
    mpstest::captured_env env;
    mpstest::problem_holder h(env.get());
    const char* cols[] = {"x1", "y"};
    ASSERT_EQ(lp_new_cols(env.get(), h.lp, 2, nullptr, nullptr, nullptr, nullptr, cols), 0);
    // Makes y binary, as the indicators below, in the problem and in the text, are conditions on
    // y.
    ASSERT_EQ(mip_copy_ctype(env.get(), h.lp, "CB"), 0);
    const std::int64_t sbeg[] = {0};
    const int sind[] = {0, 1};
    const double swt[] = {1, 2};
    char s3[] = "s3";
    char* snames[] = {s3};
    ASSERT_EQ(mip_copy_sos(env.get(), h.lp, 1, 2, "1", sbeg, sind, swt, snames), 0);
    const int iind[] = {0};
    const double ival[] = {1.0};
    // The problem gets an indicator named i7, which the text repeats and from which the default
    // indicator names continue.
    ASSERT_EQ(ind_add(env.get(), h.lp, 1, 0, 1, 2.0, 'L', iind, ival, 1, "i7"), 0);
    mpstest::temp_dir dir("lpadd");
    const std::string file = dir.file("add.lp");
    mpstest::spit(file,
                  "st\n c9: x1 + x2 <= 4\n i7: y = 1 -> x1 <= 2\n y = 0 -> x2 >= 1\n"
                  "user cuts\n x1 + y <= 3\nlazy constraints\n x2 <= 7\n"
                  "sos\n s3: S1:: x1:1 x2:2\n S2:: y:1 x2:2\nend\n");
    lp_add_result r;
    ASSERT_EQ(lpfile_read_add(env.get(), nullptr, h.lp, file.c_str(), nullptr, &r), 0) << env.errors;
    // The plain rows, columns and bounds hold only c9 and the new x2; the other constraint kinds
    // are checked through their own fields below.
    EXPECT_EQ(describe_add(r), "cols x2 | c9: 1 #0 1 #2 L 4");
    ASSERT_EQ(r.numsos, 2);
    EXPECT_EQ(r.numsosnz, 4);
    // As with the rows, the set starts have a closing entry: two sets of two members start at 0
    // and 2 and end at 4.
    EXPECT_EQ(r.sosbeg[2], 4);
    EXPECT_EQ(std::string(r.sostype, 2), "12");
    // A repeated name is kept as written and only warned about, so the read still succeeds.
    EXPECT_STREQ(r.sosname[0], "s3");
    EXPECT_STREQ(r.sosname[1], "s5");  // position 2 past the largest s3
    // The fourth member is x2 of the second set, a column new in this text, so its index is 2,
    // just past the problem's own two columns.
    EXPECT_EQ(r.sosind[3], 2);
    ASSERT_NE(r.indicators, nullptr);
    ASSERT_EQ(r.indicators->count, 2);
    EXPECT_STREQ(r.indicators->names[0], "i7");
    // The second indicator has no name and gets 7, the largest number in use, plus its position 2.
    EXPECT_STREQ(r.indicators->names[1], "i9");
    EXPECT_EQ(r.indicators->ind_column[1], 1);
    // The nonzeros of all indicators share one array. Each of the two has a single term, so entry
    // 1 is the x2 of the second one.
    EXPECT_EQ(r.indicators->index[1], 2);
    ASSERT_NE(r.usercuts, nullptr);
    EXPECT_EQ(r.usercuts->count, 1);
    EXPECT_STREQ(r.usercuts->names[0], "u1");
    ASSERT_NE(r.lazycons, nullptr);
    EXPECT_EQ(r.lazycons->rhs[0], 7.0);
    EXPECT_NE(env.warnings.find("SOS 's3' repeats."), std::string::npos) << env.warnings;
    EXPECT_NE(env.warnings.find("Indicator 'i7' repeats."), std::string::npos) << env.warnings;
    lp_add_result_free(env.get(), &r);
    // The release also resets the pointers, so the result no longer refers to freed memory.
    EXPECT_EQ(r.indicators, nullptr);
    EXPECT_EQ(h.lp->data->ncols, 2);
}

TEST(LpAdd, RefusedWithoutNamesOrInput) {
    mpstest::captured_env env;
    mpstest::problem_holder h(env.get());
    // The columns are created without names, so the text has nothing to match its own names
    // against and the call is refused with 1219.
    ASSERT_EQ(lp_new_cols(env.get(), h.lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    lp_add_result r;
    mpstest::temp_dir dir("lpadd");
    const std::string file = dir.file("add.lp");
    mpstest::spit(file, "c: x >= 1\nend\n");
    EXPECT_EQ(lpfile_read_add(env.get(), nullptr, h.lp, file.c_str(), nullptr, &r), 1219);
    EXPECT_NE(env.errors.find("No names exist"), std::string::npos) << env.errors;
    // A second problem with named columns gets past that check, so the next refusal comes from the
    // input, as neither a file nor a stream is supplied.
    mpstest::problem_holder named(env.get());
    const char* cols[] = {"x"};
    ASSERT_EQ(lp_new_cols(env.get(), named.lp, 1, nullptr, nullptr, nullptr, nullptr, cols), 0);
    EXPECT_EQ(lpfile_read_add(env.get(), nullptr, named.lp, "", nullptr, &r), 1421);
    // A null problem is refused with its own code, 1009, although the file passed along exists.
    EXPECT_EQ(lpfile_read_add(env.get(), nullptr, nullptr, file.c_str(), nullptr, &r), 1009);
}

}  // namespace
}  // namespace zelmo
