// Solution-pool filter files through the pool's entries: the written
// layout, a round trip, reader cases as a table (limits, missing fields, a
// keyword at the end of input, unknown and repeated columns, entries before
// the first filter) and failed reads that keep the old filters.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/xml/solxml_test_util.hpp"

namespace {

using zelmo::soltest::slurp;
using zelmo::soltest::temp_path;

// Plain copy of one pool filter, so that both kinds can be compared alike. For a diversity filter
// v1 holds the weights and v2 the reference values; for a range filter v1 holds the coefficients
// and v2 is all zeros.
struct filter_view {
    int kind = 0;
    double lower = 0, upper = 0;
    std::vector<int> ind;
    std::vector<double> v1, v2;
};

class FilterFile : public zelmo::soltest::SolFileTest {
protected:
    // Reads the text from memory under the name "mem" and hands back the raw status, since many
    // callers expect a failure. The length is passed along, so a text may be empty or stop in the
    // middle of a line.
    int read_text(ZLMLPptr lp, const std::string& text) {
        return ZLMEreadcopysolnpoolfilters(env_, lp, "mem", text.data(), static_cast<ZLMLONG>(text.size()));
    }
    // Asks for the filter's kind first, because the two kinds have separate getters, and then
    // copies the answer out of local arrays. The getters are told there is room for four entries,
    // so a test filter over more columns would need larger arrays here.
    filter_view filter(ZLMLPptr lp, int i) {
        filter_view f;
        EXPECT_EQ(ZLMgetsolnpoolfiltertype(env_, lp, &f.kind, i), 0);
        int n = 0, ind[4], surplus = 0;
        // The range getter is not given b, so b has to start at zero: v2 is copied from it below
        // for both kinds.
        double a[4], b[4] = {0, 0, 0, 0};
        // Kind 1 is a diversity filter. Whatever else the type call reports goes to the range
        // getter.
        const int rc = f.kind == 1
                           ? ZLMgetsolnpooldivfilter(env_, lp, &f.lower, &f.upper, &n, ind, a, b, 4, &surplus, i)
                           : ZLMgetsolnpoolrngfilter(env_, lp, &f.lower, &f.upper, &n, ind, a, 4, &surplus, i);
        EXPECT_EQ(rc, 0);
        f.ind.assign(ind, ind + n);
        f.v1.assign(a, a + n);
        f.v2.assign(b, b + n);
        return f;
    }
};

TEST_F(FilterFile, WrittenAndReadBack) {
    ZLMLPptr lp = make_mip();
    const int bin[] = {0};
    const double w[] = {0.1234567}, ref[] = {1};
    // Limits of 1e20 in magnitude stand for infinity: the file below shows them as -inf and inf,
    // and reading gives -1e20 and 1e20 again.
    ASSERT_EQ(ZLMaddsolnpooldivfilter(env_, lp, -1e20, 1e20, 1, bin, w, ref, "d"), 0) << errors_;
    const int rind[] = {1, 3};
    const double coef[] = {2, -1.5};
    ASSERT_EQ(ZLMaddsolnpoolrngfilter(env_, lp, -3, 7.25, 2, rind, coef, "r"), 0) << errors_;
    const std::string path = temp_path("f.flt");
    ASSERT_EQ(ZLMfltwrite(env_, lp, path.c_str()), 0) << errors_;
    // Names are padded to 18 bytes, so a one-letter name is followed by 17 blanks, and then by the
    // blank that separates the first number.
    const std::string pad(17, ' ');
    EXPECT_EQ(slurp(path), "* ENCODING=ISO-8859-1\n"
                           "NAME          mip   Filters\n"
                           "DIVFILTER  d  -inf  inf\n"
                           " b" + pad + " 0.123457  1\n"
                           "RNGFILTER  r  -3  7.25\n"
                           " i" + pad + " 2\n"
                           " y" + pad + " -1.5\n"
                           "ENDATA\n");
    ZLMLPptr back = make_mip();
    // This filter must be gone after the read. Were the file's two filters added to it, the count
    // below would be 3.
    ASSERT_EQ(ZLMaddsolnpoolrngfilter(env_, back, 0, 1, 1, bin, w, "old"), 0);
    ASSERT_EQ(ZLMreadcopysolnpoolfilters(env_, back, path.c_str()), 0) << errors_;
    ASSERT_EQ(ZLMgetsolnpoolnumfilters(env_, back), 2);
    const filter_view d = filter(back, 0), r = filter(back, 1);
    EXPECT_EQ(d.kind, 1);
    EXPECT_EQ(d.lower, -1e20);
    EXPECT_EQ(d.upper, 1e20);
    EXPECT_EQ(d.ind, std::vector<int>{0});
    // The writer keeps six significant digits, so 0.1234567 went out as 0.123457 and comes back as
    // that shorter value, not as the weight first set.
    EXPECT_EQ(d.v1, std::vector<double>{0.123457});
    EXPECT_EQ(d.v2, std::vector<double>{1});
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.lower, -3);
    EXPECT_EQ(r.upper, 7.25);
    EXPECT_EQ(r.ind, (std::vector<int>{1, 3}));
    EXPECT_EQ(r.v1, (std::vector<double>{2, -1.5}));
    // Starts at a value that no filter has, so the 1 checked below must have been stored by the
    // lookup.
    int idx = -1;
    EXPECT_EQ(ZLMgetsolnpoolfilterindex(env_, back, "r", &idx), 0);
    EXPECT_EQ(idx, 1);
    // Written again, the copy gives the same file.
    const std::string again = temp_path("g.flt");
    ASSERT_EQ(ZLMfltwrite(env_, back, again.c_str()), 0);
    // The two files can match byte for byte because 0.123457 already has six digits and loses
    // nothing in the second writing.
    EXPECT_EQ(slurp(again), slurp(path));
    EXPECT_EQ(ZLMfltwrite(env_, make_lp(), again.c_str()), ZLMERR_NOT_MIP);
    EXPECT_EQ(ZLMfltwrite(env_, lp, ""), ZLMERR_NO_FILENAME);
    std::remove(path.c_str());
    std::remove(again.c_str());
}

TEST_F(FilterFile, ReaderCases) {
    struct filter_case {
        const char* what;
        std::string text;
        // A status of 0 does not rule out a message: several cases succeed with a warning. The
        // count below is compared for successful reads alone.
        int status;
        int count;  // filters after a successful read
        // Part of the text expected among the warnings or errors; null when the case makes no
        // demand on them.
        const char* message;
    };
    const filter_case cases[] = {
        {"infinity spellings", "NAME\nDIVFILTER  d  -INF  +INF\n b 1 0\nENDATA\n", 0, 1, nullptr},
        {"lower case keywords", "name x\nrngfilter  r  0  inF\n i 1\nendata\n", 0, 1, nullptr},
        {"INF as lower limit", "NAME\nRNGFILTER  r  INF  1\n", ZLMERR_BAD_NUMBER, 0, "Couldn't convert 'INF'"},
        {"missing upper limit", "NAME\nRNGFILTER  r  0\n i 1\n", ZLMERR_FILE_ENTRIES, 0, "Wrong number of entries"},
        {"blanks behind the keyword", "NAME\nRNGFILTER      \n", ZLMERR_FILE_ENTRIES, 0, "Line 2: Wrong number"},
        {"keyword at the end of input", "NAME\nRNGFILTER", ZLMERR_BAD_ID, 0, "Line 2: '' not valid identifier"},
        {"no NAME line", "RNGFILTER  r 0 1\n", ZLMERR_NO_NAME_SECTION, 0, "Line 1: No NAME section"},
        {"empty input", "", ZLMERR_NO_NAME_SECTION, 0, "Line 0: No NAME section"},
        {"only a NAME line", "NAME\n", 0, 0, "'ENDATA' missing."},
        {"unknown column", "NAME\nRNGFILTER  r 0 1\n zz 1\nENDATA\n", 0, 1, "line 3: 'zz' is not a variable."},
        {"repeated column", "NAME\nRNGFILTER  r 0 1\n i 1\n i 4\nENDATA\n", 0, 1, "repeated entry for 'i'."},
        {"empty numeric field", "NAME\nDIVFILTER  d 0 1\n b 2\nENDATA\n", 0, 1,
         "Empty numeric fields read as zeros."},
        {"comments and blank lines", "* c\nNAME\n\n* c\nRNGFILTER  r 0 1\n\n i 1\n* c\nENDATA\n", 0, 1, nullptr},
        {"non-binary column in a diversity filter", "NAME\nDIVFILTER  d 0 1\n i 1 0\nENDATA\n",
         ZLMERR_FILTER_VARIABLE_TYPE, 0, nullptr},
    };
    for (const filter_case& c : cases) {
        ZLMLPptr lp = make_mip();
        // The fixture's texts gather over the whole test, so without clearing them a message from
        // an earlier row could satisfy this one.
        errors_.clear();
        warnings_.clear();
        EXPECT_EQ(read_text(lp, c.text), c.status) << c.what << ": " << errors_;
        if (c.status == 0) {
            EXPECT_EQ(ZLMgetsolnpoolnumfilters(env_, lp), c.count) << c.what;
        }
        if (c.message != nullptr) {
            // Both texts are searched as one, so the table need not say whether a message is a
            // warning or an error.
            EXPECT_NE((warnings_ + errors_).find(c.message), std::string::npos) << c.what << ": " << warnings_
                                                                                 << errors_;
        }
    }
}

TEST_F(FilterFile, EntriesAndWarnings) {
    ZLMLPptr lp = make_mip();
    // Entries before the first filter are not used; a column may appear in
    // two filters; a repeated column keeps its place with the later values.
    const std::string text = "NAME\n b 9 9\n c 9\nRNGFILTER  r -1 1\n i 1\n y 2\n i 3\n"
                             "DIVFILTER  d 0 2\n b 0.5\nRNGFILTER  s 0 1\n i 1\n";
    // The text has no ENDATA line, which does not make the read fail.
    ASSERT_EQ(read_text(lp, text), 0) << errors_;
    ASSERT_EQ(ZLMgetsolnpoolnumfilters(env_, lp), 3);
    const filter_view r = filter(lp, 0), d = filter(lp, 1), s = filter(lp, 2);
    EXPECT_EQ(r.ind, (std::vector<int>{1, 3}));
    // The entry i 1 takes place 0 and y 2 takes place 1; the later i 3 then overwrites place 0,
    // which gives 3, 2 and not 1, 2, 3.
    EXPECT_EQ(r.v1, (std::vector<double>{3, 2}));
    EXPECT_EQ(d.ind, std::vector<int>{0});
    EXPECT_EQ(d.v1, std::vector<double>{0.5});
    // The line for b has a single number, 0.5. The reference value is absent and reads as zero.
    EXPECT_EQ(d.v2, std::vector<double>{0});
    EXPECT_EQ(s.ind, std::vector<int>{1});
    // 25 unknown columns: 20 printed, 5 counted.
    std::string many = "NAME\nRNGFILTER  r 0 1\n";
    // The names run from u0 to u24. With 20 printed, u19 is the last one named and u20 the first
    // one merely counted.
    for (int k = 0; k < 25; ++k) many += " u" + std::to_string(k) + " 1\n";
    warnings_.clear();
    ASSERT_EQ(read_text(lp, many + "ENDATA\n"), 0);
    EXPECT_NE(warnings_.find("'u19' is not a variable."), std::string::npos);
    EXPECT_EQ(warnings_.find("'u20' is not a variable."), std::string::npos);
    EXPECT_NE(warnings_.find("5 warnings not printed."), std::string::npos) << warnings_;
}

TEST_F(FilterFile, FailedReadKeepsFilters) {
    ZLMLPptr lp = make_mip();
    const int bin[] = {0};
    const double one[] = {1};
    // The kept filter is on column 0 while the files below filter on column 1, so the column index
    // tells the old filter from a new one.
    ASSERT_EQ(ZLMaddsolnpoolrngfilter(env_, lp, 0, 1, 1, bin, one, "keep"), 0);
    // The first filter in this text is complete and the error comes in the second, which lacks its
    // upper limit. Nothing of the first may reach the pool.
    EXPECT_EQ(read_text(lp, "NAME\nRNGFILTER  r 0 1\n i 1\nRNGFILTER  s 0\n"), ZLMERR_FILE_ENTRIES);
    ASSERT_EQ(ZLMgetsolnpoolnumfilters(env_, lp), 1);
    EXPECT_EQ(filter(lp, 0).ind, std::vector<int>{0});
    // A file that parses, whose second filter the pool refuses (a diversity
    // filter on an integer column) after its first went in.
    EXPECT_EQ(read_text(lp, "NAME\nRNGFILTER  r 0 1\n i 1\nDIVFILTER  d 0 1\n i 1 0\nENDATA\n"),
              ZLMERR_FILTER_VARIABLE_TYPE);
    // The count alone would not prove much, since the file's first filter would also make one; the
    // column check after it settles which filter is there.
    ASSERT_EQ(ZLMgetsolnpoolnumfilters(env_, lp), 1);
    EXPECT_EQ(filter(lp, 0).ind, std::vector<int>{0});
    // A file that cannot be opened must fail as well, but the test does not fix the status.
    EXPECT_EQ(ZLMreadcopysolnpoolfilters(env_, lp, temp_path("missing.flt").c_str()) != 0, true);
    EXPECT_EQ(ZLMgetsolnpoolnumfilters(env_, lp), 1);
}

}  // namespace
