// Solution and MIP-start XML readers: the reader cases as tables (names and
// indices, partial statuses, warnings, namespace prefixes, malformed input,
// missing or repeated headers), the zero filling of the nonzero write
// levels, and round trips: an optimal LP solution read back re-solves in no
// iterations, stored MIP starts read back are equal.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "formats/xml/solxml.hpp"
#include "io/io.hpp"
#include "common/lp_test_util.hpp"
#include "solxml_test_util.hpp"

namespace {

using zelmo::soltest::slurp;
using zelmo::soltest::temp_path;

// Feeds small XML texts and files to the solution and MIP-start readers and checks what arrives in
// the result or in the problem. One fixture calls the parser directly on a memory block for four
// columns and two rows; the other goes through the public calls and then lists the problem's
// starts. Text usually comes from doc, passes through a fixture's read helper and is judged by
// status, values and the messages collected in warnings_ and errors_, which the case loops clear
// before each read. The round trips write a file, load it into a problem and compare the outcome
// with the original.
const char* const kCols[4] = {"x0", "x1", "x2", "x3"};
// The position in each array is the index a name resolves to: x2 is column 2 and r1 is row 1. The
// lengths 4 and 2 must agree with the counts that read passes to solxml_read and with the ranges
// of r.x, r.cstat and r.pi compared below.
const char* const kRows[2] = {"r0", "r1"};

std::string doc(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<ZELMOSolutions>\n" + body + "</ZELMOSolutions>\n";
}

class SolRead : public zelmo::soltest::SolFileTest {
protected:
    // Opens a memory stream over the text, parses it, closes the stream and hands back the
    // parser's code. Without names the parser gets null name arrays and has only the indices to go
    // by. The caller releases what lands in r with solxml_result_free.
    int read(const std::string& text, bool names, zelmo::solxml_result* r) {
        zelmo::io_stream* s = nullptr;
        // An empty text is passed as the address of one real byte with a length of 0, so that case
        // tests an empty block and not a null pointer.
        static const char kEmpty = 0;
        const void* block = text.empty() ? static_cast<const void*>(&kEmpty) : text.data();
        EXPECT_EQ(zelmo::io_open_stream(nullptr, raw_env(), nullptr, block, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, text.size(), nullptr, zelmo::kNoEncoding, zelmo::kCompressAuto, &s),
                  0);
        const int rc = zelmo::solxml_read(raw_env(), s, 4, 2, names ? kCols : nullptr, names ? kRows : nullptr, r);
        // rc is held until after the close, so the stream is released when parsing fails too.
        zelmo::io_stream_close(zelmo::env_alloc_of(raw_env()), &s);
        return rc;
    }
};

TEST_F(SolRead, SolutionReaderCases) {
    struct read_case {
        const char* what;
        bool names;
        std::string text;
        int status;
        std::vector<double> x;     // empty: no values handed out
        std::vector<int> cstat;    // empty: no statuses handed out
        // Unlike x and cstat, an empty list here means that the row duals are not checked, not
        // that they must be absent.
        std::vector<double> pi;
        const char* message;       // in the warnings or errors, or NULL
    };
    const std::string one = "<ZELMOSolution><variables>";
    // A name outranks an index when the caller supplies names: "zz" with index 1 is warned about
    // and skipped, so column 1 stays 0, while the same entry read without names sets column 1 to
    // 2. Once some entry carries a status, a listed column without one gets -1 and an unlisted
    // column gets 0, which turns BS, none, UL into {1, -1, 2, 0}. Of repeated entries the last one
    // stays, so row 1 ends at -3.
    const read_case cases[] = {
        {"index 3.7 reads as 3", false, doc(one + "<variable index=\"3.7\" value=\"2\"/></variables></ZELMOSolution>"),
         0, {0, 0, 0, 2}, {}, {}, nullptr},
        {"unknown name with a valid index", true,
         doc(one + "<variable name=\"zz\" index=\"1\" value=\"2\"/><variable name=\"x2\" value=\"5\"/>"
                   "</variables></ZELMOSolution>"),
         0, {0, 0, 5, 0}, {}, {}, "Warning, line 3: 'zz' is not a variable."},
        {"the same file by index without names", false,
         doc(one + "<variable name=\"zz\" index=\"1\" value=\"2\"/></variables></ZELMOSolution>"), 0, {0, 2, 0, 0},
         {}, {}, nullptr},
        {"partial statuses", false,
         doc(one + "<variable index=\"0\" status=\"BS\" value=\"1\"/><variable index=\"1\" value=\"2\"/>"
                   "<variable index=\"2\" status=\"UL\" value=\"3\"/></variables></ZELMOSolution>"),
         0, {1, 2, 3, 0}, {1, -1, 2, 0}, {}, nullptr},
        {"rows and repeated entries", true,
         doc("<ZELMOSolution><linearConstraints><constraint name=\"r1\" dual=\"-1\"/>"
             "<constraint index=\"1\" dual=\"-3\"/></linearConstraints></ZELMOSolution>"),
         0, {}, {}, {0, -3}, "repeated entry for index 1."},
        {"out of range", false, doc(one + "<variable index=\"4\" value=\"1\"/></variables></ZELMOSolution>"), 0, {},
         {}, {}, "Variable index '4' out of range."},
        {"namespace prefix", false,
         doc("<zelmo:ZELMOSolution><variables><variable index=\"0\" value=\"1\"/></variables></zelmo:ZELMOSolution>"),
         0, {}, {}, {}, nullptr},
        {"second solution ignored", false,
         doc(one + "<variable index=\"0\" value=\"1\"/></variables></ZELMOSolution>" + one +
             "<variable index=\"0\" value=\"9\"/></variables></ZELMOSolution>"),
         0, {1, 0, 0, 0}, {}, {}, "more than one solution read, only first one processed."},
        {"empty input", false, "", ZLMERR_XMLPARSE, {}, {}, {}, "XML parsing error at line 1: no element found"},
        {"truncated", false, doc(one).substr(0, 60), ZLMERR_XMLPARSE, {}, {}, {}, "XML parsing error"},
        {"bad number kept despite a later good entry", false,
         doc(one + "<variable index=\"0\" value=\"1x\"/><variable index=\"1\" value=\"2\"/></variables></ZELMOSolution>"),
         ZLMERR_BAD_NUMBER, {}, {}, {}, "Couldn't convert '1x' to a number"},
        {"bad basis marker", false,
         doc(one + "<variable index=\"0\" status=\"XX\" value=\"1\"/></variables></ZELMOSolution>"),
         ZLMERR_BAD_INDICATOR, {}, {}, {}, "Unrecognized basis marker 'XX'"},
    };
    for (const read_case& c : cases) {
        errors_.clear();
        warnings_.clear();
        zelmo::solxml_result r{};
        const int rc = read(c.text, c.names, &r);
        // The sign is dropped, so a case holds whether the parser returns the error code or its
        // negative.
        EXPECT_EQ(rc < 0 ? -rc : rc, c.status) << c.what;
        // Skipped entries and failed reads look alike here: an index out of range leaves status 0
        // but no x array, and a bad number hands out no values even though a good entry follows
        // it. Only the status tells the two apart.
        if (c.x.empty()) {
            EXPECT_EQ(r.x, nullptr) << c.what;
        } else {
            ASSERT_NE(r.x, nullptr) << c.what;
            EXPECT_EQ(std::vector<double>(r.x, r.x + 4), c.x) << c.what;
        }
        if (c.cstat.empty()) {
            EXPECT_EQ(r.cstat, nullptr) << c.what;
        } else {
            ASSERT_NE(r.cstat, nullptr) << c.what;
            EXPECT_EQ(std::vector<int>(r.cstat, r.cstat + 4), c.cstat) << c.what;
        }
        if (!c.pi.empty()) {
            ASSERT_NE(r.pi, nullptr) << c.what;
            EXPECT_EQ(std::vector<double>(r.pi, r.pi + 2), c.pi) << c.what;
        }
        if (c.message != nullptr) {
            EXPECT_NE((warnings_ + errors_).find(c.message), std::string::npos) << c.what << ": " << warnings_ << errors_;
        }
        zelmo::solxml_result_free(raw_env(), &r);
    }
}

// The indices run from 10 to 34, all beyond the four columns, so 25 entries each earn a warning.
// The first 20 are printed and the other 5 appear only as a count in a closing line.
TEST_F(SolRead, TwentyWarningsPrinted) {
    std::string body = "<ZELMOSolution><variables>";
    for (int k = 0; k < 25; ++k) body += "<variable index=\"" + std::to_string(10 + k) + "\" value=\"1\"/>\n";
    body += "</variables></ZELMOSolution>";
    zelmo::solxml_result r{};
    ASSERT_EQ(read(doc(body), false, &r), 0);
    std::size_t count = 0;
    for (std::size_t p = warnings_.find("out of range"); p != std::string::npos; p = warnings_.find("out of range", p + 1))
        ++count;
    EXPECT_EQ(count, 20u);
    EXPECT_NE(warnings_.find("5 warnings not printed."), std::string::npos) << warnings_;
    zelmo::solxml_result_free(raw_env(), &r);
}

TEST_F(SolRead, NumbersIgnoreTheHostLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The string setlocale returns may be overwritten by the next call, so the name is copied
    // before the locale changes.
    const std::string saved = old != nullptr ? old : "C";
    // If this locale is not installed the call returns null and changes nothing. The checks still
    // run in the old locale, and the test is reported as skipped at its end.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    zelmo::solxml_result r{};
    const int rc = read(doc("<ZELMOSolution><variables><variable index=\"1\" value=\"2.5e-1\"/></variables>"
                            "</ZELMOSolution>"),
                        false, &r);
    ZLMLPptr lp = make_lp();
    const int solved = ZLMlpopt(env_, lp);
    const std::string path = temp_path("locale.sol");
    const int wrote = ZLMsolwrite(env_, lp, path.c_str());
    // The locale goes back before the first ASSERT, because a failing ASSERT leaves the function
    // and later tests would otherwise run with a decimal comma. That is why the return codes are
    // stored above and checked only from here on.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(rc, 0);
    ASSERT_NE(r.x, nullptr);
    EXPECT_EQ(r.x[1], 0.25);
    zelmo::solxml_result_free(raw_env(), &r);
    ASSERT_EQ(solved, 0);
    ASSERT_EQ(wrote, 0);
    EXPECT_NE(slurp(path).find("dual=\"-0.5\""), std::string::npos) << slurp(path);
    std::remove(path.c_str());
    if (!comma) GTEST_SKIP() << "no decimal-comma locale to check against";
}

// Solves one copy of a model, writes its solution and loads the file into a second copy that has
// not been solved. The second solve must then need no simplex iterations, because the basis it
// starts from is already optimal.
TEST_F(SolRead, OptimalSolutionRestartsWithoutIterations) {
    struct model {
        const char* what;
        std::string path;  // empty: the small LP
    };
    std::vector<model> models = {{"small LP", ""}};
    // afiro joins the list only when known_optima returns entries; otherwise the small LP is
    // tested alone.
    if (!lptest::known_optima().empty()) models.push_back({"afiro", lptest::netlib("afiro")});
    for (const model& m : models) {
        ZLMLPptr a = m.path.empty() ? make_lp() : nullptr;
        ZLMLPptr b = m.path.empty() ? make_lp() : nullptr;
        if (!m.path.empty()) {
            int st = 0;
            a = ZLMcreateprob(env_, &st, "a");
            b = ZLMcreateprob(env_, &st, "b");
            made_.push_back(a);
            made_.push_back(b);
            ASSERT_EQ(ZLMreadcopyprob(env_, a, m.path.c_str(), nullptr), 0);
            ASSERT_EQ(ZLMreadcopyprob(env_, b, m.path.c_str(), nullptr), 0);
        }
        ASSERT_EQ(ZLMlpopt(env_, a), 0) << m.what;
        double obj_a = 0;
        ASSERT_EQ(ZLMgetobjval(env_, a, &obj_a), 0);
        const std::string path = temp_path("restart.sol");
        ASSERT_EQ(ZLMsolwrite(env_, a, path.c_str()), 0) << m.what;
        ASSERT_EQ(ZLMreadcopysol(env_, b, path.c_str()), 0) << m.what << errors_;
        ASSERT_EQ(ZLMlpopt(env_, b), 0) << m.what;
        EXPECT_EQ(ZLMgetitcnt(env_, b), 0) << m.what;
        double obj_b = 0;
        ASSERT_EQ(ZLMgetobjval(env_, b, &obj_b), 0);
        // The tolerance grows with the objective: for the small LP's value of -5 it is 1e-9 * 6 =
        // 6e-9.
        EXPECT_NEAR(obj_a, obj_b, 1e-9 * (1 + std::abs(obj_a))) << m.what;
        std::remove(path.c_str());
    }
}

TEST_F(SolRead, ReadCopyErrorsLeaveTheProblemAlone) {
    ZLMLPptr lp = make_lp();
    errors_.clear();
    EXPECT_EQ(ZLMreadcopysol(env_, lp, "/nonexistent-dir/none"), ZLMERR_FAIL_OPEN_READ);
    // The message shows the path with .sol added, although the caller gave no suffix.
    EXPECT_NE(errors_.find("'/nonexistent-dir/none.sol'"), std::string::npos) << errors_;
    EXPECT_EQ(ZLMreadcopysol(env_, lp, nullptr), ZLMERR_NULL_POINTER);
    // The text stops before its closing tags, so the parser meets a complete entry with status BS
    // before it meets the error. ZLMERR_NO_BASIS from ZLMgetbase below shows that nothing of that
    // entry reached the problem.
    const std::string text = "<ZELMOSolution><variables><variable index=\"0\" status=\"BS\" value=\"1\"/>";
    EXPECT_EQ(ZLMEreadcopysol(env_, lp, nullptr, text.data(), static_cast<ZLMLONG>(text.size())),
              ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMEreadcopysol(env_, lp, "mem", text.data(), static_cast<ZLMLONG>(text.size())), ZLMERR_XMLPARSE);
    int cstat[2] = {-9, -9}, rstat[2] = {-9, -9};
    EXPECT_EQ(ZLMgetbase(env_, lp, cstat, rstat), ZLMERR_NO_BASIS);
    EXPECT_EQ(ZLMEreadcopysol(env_, lp, "mem", text.data(), -5), ZLMERR_XMLPARSE);
    // The problem type is reported ahead of the malformed text: the same text that gave a parse
    // error above gives ZLMERR_NOT_MIP here.
    EXPECT_EQ(ZLMEreadcopymipstarts(env_, lp, "mem", text.data(), static_cast<ZLMLONG>(text.size())),
              ZLMERR_NOT_MIP);
    EXPECT_EQ(ZLMreadcopymipstarts(env_, lp, "x.mst"), ZLMERR_NOT_MIP);
}

class MipStartRead : public zelmo::soltest::SolFileTest {
protected:
    // One MIP start as the public calls report it. Values are compared without a tolerance, so a
    // number such as 1e-30 must survive a round trip unrounded.
    struct start {
        std::vector<int> ind;
        std::vector<double> val;
        int effort;
        std::string name;
        bool operator==(const start& o) const {
            return ind == o.ind && val == o.val && effort == o.effort && name == o.name;
        }
    };

    // Fetches the starts one at a time, with i as both ends of the range, so beg needs a single
    // slot and nz is the length of that start. The buffers hold 8 entries, twice the MIP's four
    // columns, and are cut to nz so that the vector comparison sees just the entries in use.
    std::vector<start> starts(ZLMLPptr lp) {
        std::vector<start> out;
        const int n = ZLMgetnummipstarts(env_, lp);
        for (int i = 0; i < n; ++i) {
            int nz = 0, beg = 0, surplus = 0, effort = 0;
            std::vector<int> ind(8);
            std::vector<double> val(8);
            EXPECT_EQ(ZLMgetmipstarts(env_, lp, &nz, &beg, ind.data(), val.data(), &effort, 8, &surplus, i, i), 0);
            ind.resize(static_cast<std::size_t>(nz));
            val.resize(static_cast<std::size_t>(nz));
            char* name = nullptr;
            char store[64];
            int ns = 0;
            // Starts of a set without names show the default "m" + number.
            const bool named = ZLMgetmipstartname(env_, lp, &name, store, 64, &ns, i, i) == 0 && name != nullptr;
            out.push_back({ind, val, effort, named ? std::string(name) : "m" + std::to_string(i + 1)});
        }
        return out;
    }

    int read_text(ZLMLPptr lp, const std::string& text) {
        return ZLMEreadcopymipstarts(env_, lp, "mem", text.data(), static_cast<ZLMLONG>(text.size()));
    }
};

TEST_F(MipStartRead, WrittenStartsReadBackEqual) {
    ZLMLPptr lp = make_mip();
    // beg cuts the six entries into starts: start 0 takes entries 0 to 2, start 1 takes entry 3,
    // and start 2 takes entries 4 and 5, which set columns 1 and 3 to 1e-30 and 7. The second name
    // holds an ampersand and quotes, so it returns intact only if reading undoes the writer's
    // escapes.
    const int beg[] = {0, 3, 4}, ind[] = {0, 1, 2, 3, 1, 3}, effort[] = {1, 4, 0};
    const double val[] = {1, 2, 0.5, -1.25, 1e-30, 7};
    char* names[] = {const_cast<char*>("first"), const_cast<char*>("two & \"more\""), const_cast<char*>("x")};
    ASSERT_EQ(ZLMaddmipstarts(env_, lp, 3, 6, beg, ind, val, effort, names), 0);
    // Equality needs a level that writes all the entries; one that leaves some out would make the
    // starts read back shorter.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_WRITELEVEL, 1), 0);
    const std::vector<start> before = starts(lp);
    const std::string path = temp_path("round.mst");
    ASSERT_EQ(ZLMwritemipstarts(env_, lp, path.c_str(), 0, 2), 0);
    // The starts are deleted before each read, so what the comparison finds can only have come
    // from the file.
    ASSERT_EQ(ZLMdelmipstarts(env_, lp, 0, 2), 0);
    ASSERT_EQ(ZLMreadcopymipstarts(env_, lp, path.c_str()), 0) << errors_;
    EXPECT_EQ(starts(lp), before);
    // ZLMreadcopysol reads a MIP's file as MIP starts too.
    ASSERT_EQ(ZLMdelmipstarts(env_, lp, 0, 2), 0);
    ASSERT_EQ(ZLMreadcopysol(env_, lp, path.c_str()), 0) << errors_;
    EXPECT_EQ(starts(lp), before);
    std::remove(path.c_str());
}

TEST_F(MipStartRead, ReaderCases) {
    const std::string h = "<header solutionName=\"s\" MIPStartEffortLevel=\"2\" writeLevel=\"1\"/>";
    const std::string var = "<variables><variable name=\"b\" value=\"1\"/></variables>";
    struct mst_case {
        const char* what;
        std::string text;
        int status;
        std::vector<start> expected;  // the problem's starts afterwards
        const char* message;
    };
    // The start loaded into the problem before each read. A case that fails must leave exactly
    // this one, and a case that succeeds replaces it. Its effort of 0 is what a null effort array
    // gives.
    const start kept{{0}, {1}, 0, "kept"};
    // The first solution needs a header; a later one may lack it and gets effort 0. An entry
    // without a value is stored as 1e20. The write level decides about columns the file omits:
    // level 3 adds each as 0, so entries for columns 3 and 1 become {0, 1, 2, 3} with {0, 1, 0,
    // 2}, in column order. Level 4 adds columns 0 and 1 here but not column 2. Index 0 and name b
    // are the same column, so the later value, 0, replaces the 1.
    const mst_case cases[] = {
        {"value missing", doc("<ZELMOSolution>" + h + "<variables><variable index=\"2\"/></variables></ZELMOSolution>"),
         0, {{{2}, {1e20}, 2, "s"}}, nullptr},
        {"missing header",
         doc("<ZELMOSolution>" + var + "</ZELMOSolution>"), ZLMERR_XMLPARSE, {kept}, "header section is missing"},
        {"second solution without header",
         doc("<ZELMOSolution>" + h + var + "</ZELMOSolution><ZELMOSolution>" + var + "</ZELMOSolution>"), 0,
         {{{0}, {1}, 2, "s"}, {{0}, {1}, 0, ""}}, nullptr},
        {"second header ignored",
         doc("<ZELMOSolution>" + h + "<header solutionName=\"t\" MIPStartEffortLevel=\"5\" writeLevel=\"3\"/>" + var +
             "</ZELMOSolution>"),
         0, {{{0}, {1}, 2, "s"}}, nullptr},
        {"level 3 fills every column", doc("<ZELMOSolution><header writeLevel=\"3\"/><variables>"
                                           "<variable index=\"3\" value=\"2\"/><variable index=\"1\" value=\"1\"/>"
                                           "</variables></ZELMOSolution>"),
         0, {{{0, 1, 2, 3}, {0, 1, 0, 2}, 0, "m1"}}, nullptr},
        {"level 4 fills the discrete columns", doc("<ZELMOSolution><header writeLevel=\"4\"/><variables>"
                                                   "<variable index=\"3\" value=\"2\"/></variables></ZELMOSolution>"),
         0, {{{0, 1, 3}, {0, 0, 2}, 0, "m1"}}, nullptr},
        {"repeated variable", doc("<ZELMOSolution>" + h + "<variables><variable index=\"0\" value=\"1\"/>"
                                  "<variable name=\"b\" value=\"0\"/></variables></ZELMOSolution>"),
         0, {{{0}, {0}, 2, "s"}}, "repeated entry for 'b'."},
        {"no values", doc("<ZELMOSolution>" + h + "</ZELMOSolution>"), 0, {{{}, {}, 2, "s"}},
         "no MIP start values read, no MIP start loaded."},
        {"bad effort", doc("<ZELMOSolution><header MIPStartEffortLevel=\"x\"/>" + var + "</ZELMOSolution>"),
         ZLMERR_BAD_NUMBER, {kept}, nullptr},
        {"empty", "", ZLMERR_XMLPARSE, {kept}, "no element found"},
        // The first start goes in before the second's name (a DEL in it) is
        // refused: the read must still leave the problem's own start alone.
        {"control character in a later start's name",
         doc("<ZELMOSolution>" + h + var + "</ZELMOSolution><ZELMOSolution><header solutionName=\"m 1\x7f\"/>" +
             var + "</ZELMOSolution>"),
         ZLMERR_CNTRL_IN_NAME, {kept}, nullptr},
    };
    for (const mst_case& c : cases) {
        // Each case gets a MIP of its own, since a successful read changes the list of starts.
        ZLMLPptr lp = make_mip();
        const int beg[] = {0}, ind[] = {0};
        const double val[] = {1};
        char* names[] = {const_cast<char*>("kept")};
        ASSERT_EQ(ZLMaddmipstarts(env_, lp, 1, 1, beg, ind, val, nullptr, names), 0);
        errors_.clear();
        warnings_.clear();
        EXPECT_EQ(read_text(lp, c.text), c.status) << c.what;
        // The list is fetched after failed reads as well, because a refused file must not leave
        // part of its starts behind.
        std::vector<start> got = starts(lp);
        // An unnamed start in a named set takes the name table's next
        // default name: an empty expected name accepts any.
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (std::size_t k = 0; k < got.size(); ++k) {
            if (c.expected[k].name.empty()) got[k].name.clear();
            EXPECT_EQ(got[k], c.expected[k]) << c.what << " start " << k;
        }
        if (c.message != nullptr) {
            EXPECT_NE((warnings_ + errors_).find(c.message), std::string::npos) << c.what << ": " << warnings_ << errors_;
        }
    }
}

}  // namespace
