// Solution XML writer: the exact layout of a basic LP solution and of MIP
// starts at every write level, escaping and cutting of names, the pool and
// device forms, compression by suffix, and the writers' errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/xml/solxml.hpp"
#include "mip/data/mipstart.hpp"
#include "solxml_test_util.hpp"

namespace {

using zelmo::soltest::slurp;
using zelmo::soltest::temp_path;

// Solves small problems or loads MIP starts, writes them through the public writers and compares
// the text with strings built from what the query calls report. num prints a double with 17
// significant digits, enough to tell any two doubles apart, so numbers can be matched as text.
// Where figures depend on rounding, listed_attrs checks just the names and order of the
// attributes. A solution or a stored start must exist before a writer succeeds, which the error
// tests use by calling too early. Name escaping is tested on its own, without a problem or a file.
std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// The attribute names of the element that starts with "<tag" in text, in
// the order written, one per line.
std::vector<std::string> listed_attrs(const std::string& text, const std::string& tag) {
    std::vector<std::string> out;
    // The newline after the tag is part of the search, so only an element laid out with one
    // attribute per line is found, and a longer tag with the same beginning is not. A missing
    // element gives an empty list.
    std::size_t pos = text.find("<" + tag + "\n");
    if (pos == std::string::npos) return out;
    const std::size_t end = text.find("/>", pos);
    std::size_t line = text.find('\n', pos);
    // line is the newline in front of an attribute. The last attribute shares its line with the
    // closing "/>", so its newline still lies before end and it is included, while attributes of
    // later elements are not.
    while (line != std::string::npos && line < end) {
        const std::size_t start = text.find_first_not_of(' ', line + 1);
        const std::size_t eq = text.find('=', start);
        out.push_back(text.substr(start, eq - start));
        line = text.find('\n', line + 1);
    }
    return out;
}

class SolWrite : public zelmo::soltest::SolFileTest {};

TEST_F(SolWrite, BasicLpSolutionLayout) {
    ZLMLPptr lp = make_lp();
    ASSERT_EQ(ZLMlpopt(env_, lp), 0);
    const std::string path = temp_path("basic.sol");
    ASSERT_EQ(ZLMsolwrite(env_, lp, path.c_str()), 0);
    double x[2], pi[2], slack[2], dj[2], obj = 0;
    int stat = 0;
    ASSERT_EQ(ZLMsolution(env_, lp, &stat, &obj, x, pi, slack, dj), 0);
    ASSERT_EQ(stat, 1);
    EXPECT_NEAR(obj, -5.0, 1e-12);
    const int method = ZLMgetmethod(env_, lp);
    char stext[80];
    ASSERT_NE(ZLMgetstatstring(env_, stat, stext), nullptr);
    const std::string text = slurp(path);
    // The numbers, status text, method and iteration count come from the calls above, so the head
    // can be compared byte for byte without fixing the solver's path. It stops after the quality
    // tag, because the figures inside may vary with rounding.
    std::string head = "<?xml version = \"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<ZELMOSolution version=\"1.2\">\n"
                       " <header\n"
                       "   problemName=\"lp\"\n"
                       "   objectiveValue=\"" + num(obj) + "\"\n"
                       "   solutionTypeValue=\"1\"\n"
                       "   solutionTypeString=\"basic\"\n"
                       "   solutionStatusValue=\"1\"\n"
                       "   solutionStatusString=\"" + std::string(stext) + "\"\n"
                       "   solutionMethodString=\"" + std::string(method == 1 ? "primal" : "dual") + "\"\n"
                       "   primalFeasible=\"1\"\n"
                       "   dualFeasible=\"1\"\n"
                       "   simplexIterations=\"" + std::to_string(ZLMgetitcnt(env_, lp)) + "\"\n"
                       "   writeLevel=\"1\"/>\n"
                       " <quality\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    const std::vector<std::string> quality = {"epRHS",          "epOpt",           "maxPrimalInfeas",
                                              "maxDualInfeas",  "maxPrimalResidual", "maxDualResidual",
                                              "maxX",           "maxPi",           "maxSlack",
                                              "maxRedCost",     "kappa"};
    EXPECT_EQ(listed_attrs(text, "quality"), quality);
    // With two rows the basis holds two variables. Here these are x0 and x1, so both rows are
    // nonbasic and show LL.
    const std::string tail = " <linearConstraints>\n"
                             "  <constraint name=\"c1\" index=\"0\" status=\"LL\" slack=\"" + num(slack[0]) +
                             "\" dual=\"" + num(pi[0]) + "\"/>\n"
                             "  <constraint name=\"c2\" index=\"1\" status=\"LL\" slack=\"" + num(slack[1]) +
                             "\" dual=\"" + num(pi[1]) + "\"/>\n"
                             " </linearConstraints>\n"
                             " <variables>\n"
                             "  <variable name=\"x0\" index=\"0\" status=\"BS\" value=\"" + num(x[0]) +
                             "\" reducedCost=\"" + num(dj[0]) + "\"/>\n"
                             "  <variable name=\"x1\" index=\"1\" status=\"BS\" value=\"" + num(x[1]) +
                             "\" reducedCost=\"" + num(dj[1]) + "\"/>\n"
                             " </variables>\n"
                             "</ZELMOSolution>\n";
    // Without this check a text shorter than the tail would make the unsigned subtraction below
    // wrap around, and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // The quality figures of an optimal basic solution.
    // The violations are computed in the problem's stored (scaled) space and
    // carried back, so an optimal point may show rounding rather than 0.
    const std::size_t infeas = text.find("maxPrimalInfeas=\"");
    ASSERT_NE(infeas, std::string::npos) << text;
    // 17 is the length of the search string: 15 letters, the equals sign and the opening quote.
    // stod then reads the number and stops at the closing quote.
    EXPECT_LT(std::stod(text.substr(infeas + 17)), 1e-12) << text;
    // maxX is the largest absolute value among the columns, hence fabs on both before taking the
    // maximum.
    EXPECT_NE(text.find("maxX=\"" + num(std::max(std::fabs(x[0]), std::fabs(x[1]))) + "\""), std::string::npos) << text;
    std::remove(path.c_str());
}

TEST_F(SolWrite, PoolFormsOnAnLp) {
    ZLMLPptr lp = make_lp(false);
    ASSERT_EQ(ZLMlpopt(env_, lp), 0);
    const std::string one = temp_path("one.sol"), cur = temp_path("cur.sol"), all = temp_path("all.sol");
    ASSERT_EQ(ZLMsolwrite(env_, lp, one.c_str()), 0);
    // Index -1 selects the current solution and must give the same bytes as ZLMsolwrite. Index 0
    // is refused further down, as this LP has no pool solution.
    ASSERT_EQ(ZLMsolwritesolnpool(env_, lp, -1, cur.c_str()), 0);
    EXPECT_EQ(slurp(one), slurp(cur));
    // Without names no name attributes appear.
    EXPECT_EQ(slurp(one).find("name=\"x"), std::string::npos);
    ASSERT_EQ(ZLMsolwritesolnpoolall(env_, lp, all.c_str()), 0);
    const std::string text = slurp(all);
    // The position right after the first newline is where the XML declaration ends, so the root
    // must follow at once. Inside the root each element is indented by one more space than in the
    // single form.
    EXPECT_EQ(text.find("<ZELMOSolutions version=\"1.2\">\n <ZELMOSolution version=\"1.2\">\n  <header\n"),
              text.find('\n') + 1);
    std::size_t count = 0;
    // The space at the end of the pattern keeps the root tag ZELMOSolutions out of the count.
    for (std::size_t p = text.find("<ZELMOSolution "); p != std::string::npos; p = text.find("<ZELMOSolution ", p + 1))
        ++count;
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(ZLMsolwritesolnpool(env_, lp, 0, cur.c_str()), ZLMERR_INDEX_RANGE);
    for (const std::string& p : {one, cur, all}) std::remove(p.c_str());
}

TEST_F(SolWrite, DeviceAndCompressedForms) {
    ZLMLPptr lp = make_lp();
    ASSERT_EQ(ZLMlpopt(env_, lp), 0);
    const std::string plain = temp_path("dev.sol"), gz = temp_path("dev.sol.gz");
    ASSERT_EQ(ZLMsolwrite(env_, lp, plain.c_str()), 0);
    ZLMIODEVICE* dev = nullptr;
    ASSERT_EQ(ZLMEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
    ASSERT_EQ(ZLMEsolwritedev(env_, lp, "dev.sol", dev), 0);
    // The string copies the device's bytes with an explicit length, so it stays valid after the
    // device is closed below.
    const std::string mem(static_cast<const char*>(ZLMEiodeviceMemoryData(dev)), ZLMEiodeviceMemoryLength(dev));
    EXPECT_EQ(mem, slurp(plain));
    EXPECT_EQ(ZLMEsolwritedev(env_, lp, nullptr, dev), ZLMERR_NO_FILENAME);
    EXPECT_EQ(ZLMEsolwritedev(env_, lp, "", dev), ZLMERR_NO_FILENAME);
    ZLMEiodeviceClose(&dev);
    ASSERT_EQ(ZLMsolwrite(env_, lp, gz.c_str()), 0);
    const std::string packed = slurp(gz);
    // The size is checked first, because the next lines index bytes 0 and 1. Those two bytes are
    // the gzip signature, which shows that the .gz suffix alone switched compression on.
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
    // The compressed file reads back as a start.
    ZLMLPptr fresh = make_lp();
    EXPECT_EQ(ZLMreadcopysol(env_, fresh, gz.c_str()), 0);
    std::remove(plain.c_str());
    std::remove(gz.c_str());
}

TEST_F(SolWrite, WriterErrors) {
    ZLMLPptr lp = make_lp();
    const std::string path = temp_path("err.sol");
    EXPECT_EQ(ZLMsolwrite(env_, lp, path.c_str()), ZLMERR_NO_SOLN);
    // From here on the problem has a solution, so the errors that follow come from the file name,
    // the device or the problem type and not from ZLMERR_NO_SOLN.
    ASSERT_EQ(ZLMlpopt(env_, lp), 0);
    EXPECT_EQ(ZLMsolwrite(env_, lp, nullptr), ZLMERR_NO_FILENAME);
    EXPECT_EQ(ZLMsolwrite(env_, lp, ""), ZLMERR_NO_FILENAME);
    errors_.clear();
    EXPECT_EQ(ZLMsolwrite(env_, lp, "/nonexistent-dir/x.sol"), ZLMERR_FAIL_OPEN_WRITE);
    EXPECT_NE(errors_.find("Could not open file '/nonexistent-dir/x.sol' for writing"), std::string::npos) << errors_;
    EXPECT_EQ(ZLMEsolwritedev(env_, lp, "x.sol", nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMEsolwritesolnpoolalldev(env_, lp, "x.sol", nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMwritemipstarts(env_, lp, path.c_str(), 0, 0), ZLMERR_NOT_MIP);
    ZLMLPptr mip = make_mip();
    // With no starts stored, even the range 0 to 0 gives ZLMERR_NO_MIPSTART and not a range error.
    EXPECT_EQ(ZLMwritemipstarts(env_, mip, path.c_str(), 0, 0), ZLMERR_NO_MIPSTART);
    // A MIP without an incumbent has no solution to write.
    EXPECT_EQ(ZLMsolwrite(env_, mip, path.c_str()), ZLMERR_NO_SOLN);
    std::remove(path.c_str());
}

// The length limit works on whole units: neither an entity nor a UTF-8 character is split. An
// ampersand after 254 plain bytes is still written in full, giving 259 bytes, and the tail is
// dropped. A multi-byte character must fit within 255 bytes: two bytes after 253 end at 255 and
// stay, but two bytes after 254 or three after 253 would reach 256 and are left out.
TEST(SolxmlEscape, EscapesAndCuts) {
    struct escape_case {
        const char* what;
        std::string name;
        std::string expected;
    };
    const std::string a254(254, 'a'), a253(253, 'a');
    // The "b" after the multi-byte characters is a separate literal because b is a hex digit:
    // written in the same literal it would be taken as part of the \xA9 or \xAC escape.
    const escape_case cases[] = {
        {"entities", "a\"b<c>d'e&", "a&quot;b&lt;c&gt;d&apos;e&amp;"},
        {"empty", "", ""},
        {"300 plain characters", std::string(300, 'p'), std::string(255, 'p')},
        {"254 characters and an ampersand", a254 + "&tail", a254 + "&amp;"},
        {"a two-byte character across byte 255", a254 + "\xC3\xA9" + "b", a254},
        {"a two-byte character ending at byte 255", a253 + "\xC3\xA9" + "b", a253 + "\xC3\xA9"},
        {"a three-byte character across byte 255", a253 + "\xE2\x82\xAC" + "b", a253},
    };
    for (const escape_case& c : cases) {
        // With the limit at 255, the longest output is 254 bytes, then a six-character entity such
        // as &quot; and the terminating zero, 261 in all. That is the limit plus 6.
        char out[zelmo::kSolxmlNameCut + 6];
        const std::size_t len = zelmo::solxml_escape(c.name.c_str(), out);
        EXPECT_EQ(std::string(out, len), c.expected) << c.what;
        // The returned length must also be where the terminating zero stands, so callers may use
        // either.
        EXPECT_EQ(std::strlen(out), len) << c.what;
    }
}

class MipStartWrite : public zelmo::soltest::SolFileTest {
protected:
    // Start 0: b = 1, i = 0, c = 2.5, y = 0 with effort 3; start 1: i = 4.
    ZLMLPptr mip_with_starts() {
        ZLMLPptr lp = make_mip();
        // beg gives start 0 the entries 0 to 3 and start 1 the last entry. The null names passed
        // below lead to the default names m1 and m2 that the tests expect.
        const int beg[] = {0, 4}, ind[] = {0, 1, 2, 3, 1}, effort[] = {3, 1};
        const double val[] = {1, 0, 2.5, 0, 4};
        EXPECT_EQ(ZLMaddmipstarts(env_, lp, 2, 5, beg, ind, val, effort, nullptr), 0);
        return lp;
    }
};

TEST_F(MipStartWrite, GoldenFileAtEachLevel) {
    ZLMLPptr lp = mip_with_starts();
    // param is the level set, written the level the file reports, and entries the first letters of
    // the variables expected in the file.
    struct level_case {
        int param;
        int written;
        const char* entries;
    };
    // Level 0 is resolved by the writer and reported as 2. Level 1 lists all four variables. Level
    // 2 keeps i although its value is 0 but leaves out y, while levels 3 and 4 drop both zeros and
    // leave b = 1 and c = 2.5.
    const level_case cases[] = {
        {0, 2, "bic"}, {1, 1, "bicy"}, {2, 2, "bic"}, {3, 3, "bc"}, {4, 4, "bc"},
    };
    const char* names[] = {"b", "i", "c", "y"};
    const char* values[] = {"1", "0", "2.5", "0"};
    const std::string path = temp_path("starts.mst");
    for (const level_case& c : cases) {
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_WRITELEVEL, c.param), 0);
        ASSERT_EQ(ZLMwritemipstarts(env_, lp, path.c_str(), 0, 0), 0);
        std::string expected = "<?xml version = \"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                               "<ZELMOSolutions version=\"1.2\">\n"
                               " <ZELMOSolution version=\"1.2\">\n"
                               "  <header\n"
                               "    problemName=\"mip\"\n"
                               "    solutionName=\"m1\"\n"
                               "    solutionIndex=\"0\"\n"
                               "    MIPStartEffortLevel=\"3\"\n"
                               "    writeLevel=\"" + std::to_string(c.written) + "\"/>\n"
                               "  <variables>\n";
        for (int j = 0; j < 4; ++j) {
            // Variables missing from the file keep their place in the numbering: at level 3, c is
            // still written with index 2 although i before it is left out.
            if (std::strchr(c.entries, names[j][0]) == nullptr) continue;
            expected += std::string("   <variable name=\"") + names[j] + "\" index=\"" + std::to_string(j) +
                        "\" value=\"" + values[j] + "\"/>\n";
        }
        expected += "  </variables>\n"
                    " </ZELMOSolution>\n"
                    "</ZELMOSolutions>\n";
        EXPECT_EQ(slurp(path), expected) << "level " << c.param;
    }
    std::remove(path.c_str());
}

TEST_F(MipStartWrite, RangesNamesAndStoredLevels) {
    ZLMLPptr lp = mip_with_starts();
    // A start the system rebuilt keeps effort -1 and is written as 0.
    zelmo::mst_set_effort(zelmo::mst_of(raw(lp)), 1, zelmo::kMipStartNoLevel);
    const std::string path = temp_path("range.mst");
    // A range that begins at 1 does not renumber: the single start written keeps the index 1 and
    // the name m2 it has in the problem.
    ASSERT_EQ(ZLMwritemipstarts(env_, lp, path.c_str(), 1, 1), 0);
    std::string text = slurp(path);
    EXPECT_NE(text.find("solutionName=\"m2\"\n    solutionIndex=\"1\"\n    MIPStartEffortLevel=\"0\""),
              std::string::npos)
        << text;
    // A begin above the end is an empty range and not an error; the file then holds the root
    // element alone. A begin of -1, or an end of 2 when the starts are 0 and 1, is refused.
    ASSERT_EQ(ZLMwritemipstarts(env_, lp, path.c_str(), 1, 0), 0);
    EXPECT_EQ(slurp(path), "<?xml version = \"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<ZELMOSolutions version=\"1.2\">\n"
                           "</ZELMOSolutions>\n");
    errors_.clear();
    EXPECT_EQ(ZLMwritemipstarts(env_, lp, path.c_str(), -1, 0), ZLMERR_INDEX_RANGE);
    EXPECT_NE(errors_.find("1205"), std::string::npos) << errors_;
    EXPECT_NE(errors_.find("ZLMwritemipstarts"), std::string::npos) << errors_;
    EXPECT_EQ(ZLMwritemipstarts(env_, lp, path.c_str(), 0, 2), ZLMERR_INDEX_RANGE);
    // Named starts are written with their names, escaped.
    char* names[] = {const_cast<char*>("s<1>")};
    const int beg[] = {0}, ind[] = {0};
    const double val[] = {1};
    // The added start comes after the two existing ones, so it is written below as index 2.
    ASSERT_EQ(ZLMaddmipstarts(env_, lp, 1, 1, beg, ind, val, nullptr, names), 0);
    ASSERT_EQ(ZLMwritemipstarts(env_, lp, path.c_str(), 2, 2), 0);
    EXPECT_NE(slurp(path).find("solutionName=\"s&lt;1&gt;\""), std::string::npos) << slurp(path);
    std::remove(path.c_str());
}

TEST_F(MipStartWrite, IncumbentFileOfGivenValues) {
    ZLMLPptr lp = make_mip();
    const double x[] = {1, 2, 0, 3};
    const std::string path = temp_path("inc.sol");
    // No solve has run, so the writer works from the given x alone. The index is -1, since this is
    // not one of the stored starts, and primalFeasible is 0 for these values.
    ASSERT_EQ(zelmo::solfile_write(raw_env(), raw(lp), path.c_str(), x), 0);
    const std::string text = slurp(path);
    for (const char* want :
         {"solutionName=\"incumbent\"", "solutionIndex=\"-1\"", "objectiveValue=\"6\"", "solutionStatusValue=\"127\"",
          "solutionTypeString=\"primal\"", "solutionMethodString=\"mip\"", "primalFeasible=\"0\""})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    // There was no branch and bound run to report on, so the node count must be absent rather than
    // 0.
    EXPECT_EQ(text.find("MIPNodes"), std::string::npos);
    // Compared with the list for a basic LP solution, the figures on duals, reduced costs and
    // kappa are gone and the integrality tolerance and violation are added.
    const std::vector<std::string> quality = {"epInt", "epRHS", "maxIntInfeas", "maxPrimalInfeas", "maxX", "maxSlack"};
    EXPECT_EQ(listed_attrs(text, "quality"), quality);
    // All values in x are whole numbers, so no variable can violate integrality. The largest is y
    // = 3, which gives maxX.
    EXPECT_NE(text.find("maxIntInfeas=\"0\""), std::string::npos);
    EXPECT_NE(text.find("maxX=\"3\""), std::string::npos);
    EXPECT_NE(text.find("<variable name=\"y\" index=\"3\" value=\"3\"/>"), std::string::npos) << text;
    std::remove(path.c_str());
}

}  // namespace
