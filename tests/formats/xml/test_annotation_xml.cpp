// Annotation XML files: the exact layout written, write-then-read giving the
// same annotations (names or indices, non-finite values, values equal to the
// default, compressed files, netlib models), and the reader's faults, each
// with its 1425 line and no annotation left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "annotation_test_util.hpp"
#include "zelmo/zelmo.h"

namespace {

using zelmo::annotest::kCols;
using zelmo::annotest::kRows;
const double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so a test that expects it back needs std::isnan, as
// expect_same uses.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Binary mode keeps the bytes as they are on disk, so a comparison with the result also checks
// line ends. A file that cannot be opened gives an empty string, which shows up as a failed
// comparison and not as an error here.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The names are fixed, so a second write under the same name goes to the same file. TempDir()
// already ends with a separator.
std::string temp_path(const std::string& name) { return ::testing::TempDir() + "zelmo_anno_" + name; }

// Fixture that owns the problems its tests create. env_, the errors_ text and new_problem come
// from the base class; made_ adds the cleanup, so a test may leave early through an ASSERT without
// freeing anything itself.
class AnnotationFiles : public zelmo::annotest::AnnotationEnv {
protected:
    // The problems are freed while env_ is still there, before the base class takes its turn. The
    // loop variable is a reference because ZLMfreeprob takes the address of the pointer.
    void TearDown() override {
        for (ZLMLPptr& lp : made_) ZLMfreeprob(env_, &lp);
        AnnotationEnv::TearDown();
    }

    // With names set, the objective is named too, since an annotation on it is written with that
    // name. The fixture keeps ownership of the returned problem, so callers must not free it.
    ZLMLPptr make_problem(bool names) {
        ZLMLPptr lp = new_problem(names);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a pointer.
        if (names) { EXPECT_EQ(ZLMcopyobjname(env_, lp, "obj"), 0); }
        made_.push_back(lp);
        return lp;
    }

    // The annotations of the golden file: a double one with non-finite
    // values and one equal to its default, and a long one on rows.
    void annotate(ZLMLPptr lp) {
        // The problem must hold no annotations when this is called, because the setters below
        // address index 0. Double and long annotations are numbered separately, so both of these
        // have index 0. The long one is created first, although the file lists the double one
        // first.
        ASSERT_EQ(ZLMnewlongannotation(env_, lp, "part", 0), 0);
        // The angle brackets in the name force the writer to escape them, as w&lt;1&gt; in the
        // golden text.
        ASSERT_EQ(ZLMnewdblannotation(env_, lp, "w<1>", 0.0), 0);
        const int cols[4] = {1, 2, 3, 4};
        // Column 4 gets 0.0, which is the default, so the writer leaves it out: the golden text
        // goes from x1 to x3 and has no x4.
        const double cv[4] = {1.5, kNaN, kInf, 0.0};
        ASSERT_EQ(ZLMsetdblannotations(env_, lp, 0, ZLM_ANNOTATIONOBJ_COL, 4, cols, cv), 0);
        const int obj[1] = {0};
        const double ov[1] = {-kInf};
        ASSERT_EQ(ZLMsetdblannotations(env_, lp, 0, ZLM_ANNOTATIONOBJ_OBJ, 1, obj, ov), 0);
        const int rows[3] = {0, 1, 2};
        // Row 1 gets the default 0 and is left out of the file in the same way; rows 0 and 2 are
        // written as 1 and -7.
        const ZLMLONG rv[3] = {1, 0, -7};
        ASSERT_EQ(ZLMsetlongannotations(env_, lp, 0, ZLM_ANNOTATIONOBJ_ROW, 3, rows, rv), 0);
    }

    // Reads from memory instead of a file. The length is passed along, so the parser is told where
    // a truncated document ends. The status is returned unchecked because the fault cases expect
    // failures.
    int read_text(ZLMLPptr lp, const std::string& text) {
        return ZLMEreadcopyannotations(env_, lp, "mem", text.data(), static_cast<ZLMLONG>(text.size()));
    }

    // Every annotation of a and b agrees: order, names, defaults and the
    // value of every objective, column and row (NaN equal to NaN).
    void expect_same(ZLMLPptr a, ZLMLPptr b) {
        // The counts must agree before the loops run, since these use the indices of a to ask b. A
        // failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(ZLMgetnumdblannotations(env_, a), ZLMgetnumdblannotations(env_, b));
        ASSERT_EQ(ZLMgetnumlongannotations(env_, a), ZLMgetnumlongannotations(env_, b));
        // The position in this array is the object type: 0 for the objective, 1 for columns, 2 for
        // rows. The sizes come from a alone, so b must have the same shape. Annotations on sets
        // and indicator constraints are not compared.
        const int counts[3] = {1, ZLMgetnumcols(env_, a), ZLMgetnumrows(env_, a)};
        for (int k = 0; k < ZLMgetnumdblannotations(env_, a); ++k) {
            char na[64], nb[64];
            int s = 0;
            ASSERT_EQ(ZLMgetdblannotationname(env_, a, k, na, 64, &s), 0);
            ASSERT_EQ(ZLMgetdblannotationname(env_, b, k, nb, 64, &s), 0);
            EXPECT_STREQ(na, nb);
            for (int t = 0; t < 3; ++t) {
                std::vector<double> va(counts[t]), vb(counts[t]);
                // The range includes both ends, hence the minus one: for the single objective it
                // is 0 to 0.
                ASSERT_EQ(ZLMgetdblannotations(env_, a, k, t, va.data(), 0, counts[t] - 1), 0);
                ASSERT_EQ(ZLMgetdblannotations(env_, b, k, t, vb.data(), 0, counts[t] - 1), 0);
                for (int i = 0; i < counts[t]; ++i)
                    EXPECT_TRUE(va[i] == vb[i] || (std::isnan(va[i]) && std::isnan(vb[i])))
                        << na << " type " << t << " object " << i << ": " << va[i] << " vs " << vb[i];
            }
        }
        for (int k = 0; k < ZLMgetnumlongannotations(env_, a); ++k) {
            char na[64], nb[64];
            int s = 0;
            ASSERT_EQ(ZLMgetlongannotationname(env_, a, k, na, 64, &s), 0);
            ASSERT_EQ(ZLMgetlongannotationname(env_, b, k, nb, 64, &s), 0);
            EXPECT_STREQ(na, nb);
            // The two start out different, so a getter that returned 0 without storing a value
            // could not pass the comparison.
            ZLMLONG da = 0, db = 1;
            ASSERT_EQ(ZLMgetlongannotationdefval(env_, a, k, &da), 0);
            ASSERT_EQ(ZLMgetlongannotationdefval(env_, b, k, &db), 0);
            EXPECT_EQ(da, db);
            for (int t = 0; t < 3; ++t) {
                std::vector<ZLMLONG> va(counts[t]), vb(counts[t]);
                ASSERT_EQ(ZLMgetlongannotations(env_, a, k, t, va.data(), 0, counts[t] - 1), 0);
                ASSERT_EQ(ZLMgetlongannotations(env_, b, k, t, vb.data(), 0, counts[t] - 1), 0);
                EXPECT_EQ(va, vb) << na << " type " << t;
            }
        }
    }

    // Problems to free in TearDown. A test that creates one without make_problem must add it here
    // itself, as the netlib test does with its models and clones.
    std::vector<ZLMLPptr> made_;
};

TEST_F(AnnotationFiles, WritesTheFlatLayout) {
    ZLMLPptr lp = make_problem(true);
    annotate(lp);
    const std::string path = temp_path("golden.xml");
    ASSERT_EQ(ZLMwriteannotations(env_, lp, path.c_str()), 0) << errors_;
    // The whole text is compared, which pins the order as well as the layout: double annotations
    // before long ones, and object types ascending within each. A type with nothing to store gets
    // no object element, so 'w<1>' has no type 2 and 'part' has no type 1.
    EXPECT_EQ(slurp(path),
              "<?xml version='1.0' encoding='utf-8'?>\n"
              "<ZELMOAnnotations>\n"
              "<ZELMOAnnotation name='w&lt;1&gt;' type='double' default='0'>\n"
              "<object type='0'>\n"
              "<anno name='obj' index='0' value='-Infinity'/>\n"
              "</object>\n"
              "<object type='1'>\n"
              "<anno name='x1' index='1' value='1.5'/>\n"
              "<anno name='x2' index='2' value='NaN'/>\n"
              "<anno name='x3' index='3' value='Infinity'/>\n"
              "</object>\n"
              "</ZELMOAnnotation>\n"
              "<ZELMOAnnotation name='part' type='long' default='0'>\n"
              "<object type='2'>\n"
              "<anno name='c0' index='0' value='1'/>\n"
              "<anno name='c2' index='2' value='-7'/>\n"
              "</object>\n"
              "</ZELMOAnnotation>\n"
              "</ZELMOAnnotations>\n");

    // Without names only indices are written; without annotations the file
    // has three lines.
    ZLMLPptr bare = make_problem(false);
    // The path is used again on purpose: the three-line result shows that a write replaces the
    // longer text left by the previous one.
    ASSERT_EQ(ZLMwriteannotations(env_, bare, path.c_str()), 0);
    EXPECT_EQ(slurp(path), "<?xml version='1.0' encoding='utf-8'?>\n<ZELMOAnnotations>\n</ZELMOAnnotations>\n");
    annotate(bare);
    ASSERT_EQ(ZLMwriteannotations(env_, bare, path.c_str()), 0);
    // The match starts at the tag, so a name attribute in front of the index would make it fail.
    EXPECT_NE(slurp(path).find("<anno index='1' value='1.5'/>\n"), std::string::npos);
    std::remove(path.c_str());
    EXPECT_EQ(errors_, "");
}

TEST_F(AnnotationFiles, WriteThenReadGivesTheSameAnnotations) {
    // One round trip. The two flags say whether the source and the target problem have names, and
    // the file name's ending picks the compression.
    struct trip {
        const char* what;
        bool names_written;
        bool names_read;
        const char* file;
    };
    // The bzip2 trip also covers names that the target does not know: the file says name='x1'
    // index='1', the lookup by name finds nothing, and the index has to serve.
    const trip trips[] = {
        {"names", true, true, "trip.xml"},
        {"indices", false, false, "trip_idx.xml"},
        {"indices into a named problem", false, true, "trip_mixed.xml"},
        {"gzip", true, true, "trip.xml.gz"},
        {"bzip2", true, false, "trip.xml.bz2"},
    };
    for (const trip& t : trips) {
        SCOPED_TRACE(t.what);
        ZLMLPptr src = make_problem(t.names_written);
        annotate(src);
        // An annotation whose stored values all equal the default.
        ASSERT_EQ(ZLMnewdblannotation(env_, src, "flat", 2.0), 0);
        // Index 1 is "flat" and index 2 will be "tiny", because annotate has already taken double
        // index 0.
        const int c[2] = {0, 5};
        const double two[2] = {2.0, 2.0};
        // Values equal to the default are not written, so columns 0 and 5 do not appear in the
        // file. The target can only give 2.0 for them if the default itself was read back, and
        // expect_same checks this through the column values.
        ASSERT_EQ(ZLMsetdblannotations(env_, src, 1, ZLM_ANNOTATIONOBJ_COL, 2, c, two), 0);
        // The smallest subnormal value comes back exactly.
        ASSERT_EQ(ZLMnewdblannotation(env_, src, "tiny", 0.0), 0);
        const double denorm = std::numeric_limits<double>::denorm_min();
        // c + 1 points at the 5 in the list above, so the value goes on row 5. It is about
        // 4.9e-324, and printing it with too few digits or flushing it to zero would break the
        // exact comparison.
        ASSERT_EQ(ZLMsetdblannotations(env_, src, 2, ZLM_ANNOTATIONOBJ_ROW, 1, c + 1, &denorm), 0);
        const std::string path = temp_path(t.file);
        ASSERT_EQ(ZLMwriteannotations(env_, src, path.c_str()), 0) << errors_;
        ZLMLPptr dst = make_problem(t.names_read);
        // The target starts with an annotation of its own to show that reading replaces and does
        // not add. If it survived, expect_same would count two long annotations against one, and
        // the lookup below would find it.
        ASSERT_EQ(ZLMnewlongannotation(env_, dst, "replaced", 3), 0);
        ASSERT_EQ(ZLMreadcopyannotations(env_, dst, path.c_str()), 0) << errors_;
        expect_same(src, dst);
        int idx = -1;
        EXPECT_EQ(ZLMgetlongannotationindex(env_, dst, "replaced", &idx), ZLMERR_NAME_NOT_FOUND);
        std::remove(path.c_str());
        // Each trip starts with an empty log, so that a failure message shows only its own errors.
        errors_.clear();
    }
}

// Each document with the status it gives and the line printed for it.
TEST_F(AnnotationFiles, ReaderFaults) {
    // Must be set before the reads, because $(ZELMO_ANNO_TEST) in a case below has to turn into
    // the column name x3.
    ASSERT_EQ(setenv("ZELMO_ANNO_TEST", "x3", 1), 0);
    const std::string head = "<?xml version='1.0'?>\n<ZELMOAnnotations>\n<ZELMOAnnotation name='a' type='long' default='0'>\n";
    const std::string tail = "</ZELMOAnnotation>\n</ZELMOAnnotations>\n";
    auto doc = [&](const std::string& body) { return head + body + tail; };
    // One document and its expected outcome. The message is searched for as a substring, so a case
    // may give only the part that matters; col and value are read only when status is 0.
    struct fault_case {
        const char* what;
        std::string text;
        int status;
        const char* message;  // the printed line, or NULL
        int col;              // when the read succeeds: the column to check
        long long value;
    };
    // The successful cases fix the lookup rules. A name that is found wins over the index: 'x6'
    // with index 99 sets column 6. A name that is not found falls back to the index: 'nope' with
    // index 2 sets column 2. A type may be written in hexadecimal, and when an index is repeated
    // the later value stands. The last case differs from the other failures: two characters are
    // refused with a file error before any parse message is expected.
    const std::vector<fault_case> cases = {
        {"object type 6", doc("<object type='6'>\n</object>\n"), ZLMERR_XMLPARSE,
         "ZELMO Error  1425: XML parsing error at line 4: invalid type attribute.\n", 0, 0},
        {"object type -1", doc("<object type='-1'>\n</object>\n"), ZLMERR_XMLPARSE,
         "XML parsing error at line 4: invalid type attribute", 0, 0},
        {"object type 0x1 is columns", doc("<object type='0x1'>\n<anno index='4' value='9'/>\n</object>\n"), 0,
         nullptr, 4, 9},
        {"an unknown element", doc("<annotation/>\n"), ZLMERR_XMLPARSE,
         "XML parsing error at line 4: unknown tag", 0, 0},
        {"an unknown name without index", doc("<object type='1'>\n<anno name='nope' value='1'/>\n</object>\n"),
         ZLMERR_XMLPARSE, "XML parsing error at line 5: invalid name or index attribute", 0, 0},
        {"an unknown name with an index", doc("<object type='1'>\n<anno name='nope' index='2' value='5'/>\n</object>\n"),
         0, nullptr, 2, 5},
        {"a known name beats a bad index", doc("<object type='1'>\n<anno name='x6' index='99' value='6'/>\n</object>\n"),
         0, nullptr, 6, 6},
        {"neither name nor index", doc("<object type='1'>\n<anno value='1'/>\n</object>\n"), ZLMERR_XMLPARSE,
         "missing name or index attribute", 0, 0},
        {"an index past the columns", doc("<object type='1'>\n<anno index='10' value='1'/>\n</object>\n"),
         ZLMERR_XMLPARSE, "invalid name or index attribute", 0, 0},
        {"a value that is no integer", doc("<object type='1'>\n<anno index='1' value='1.5'/>\n</object>\n"),
         ZLMERR_XMLPARSE, "invalid value attribute", 0, 0},
        {"no value", doc("<object type='1'>\n<anno index='1'/>\n</object>\n"), ZLMERR_XMLPARSE,
         "missing value attribute", 0, 0},
        {"an anno outside an object", doc("<anno index='1' value='1'/>\n"), ZLMERR_XMLPARSE,
         "unexpected <anno> tag", 0, 0},
        {"the prefix and variables",
         doc("<zelmo:object type='1'>\n<zelmo:anno name='$(ZELMO_ANNO_TEST)' value='$$7'/>\n</zelmo:object>\n"),
         ZLMERR_XMLPARSE, "invalid value attribute", 0, 0},
        {"the prefix and a variable name", doc("<zelmo:object type='1'>\n<zelmo:anno name='$(ZELMO_ANNO_TEST)' value='7'/>\n</zelmo:object>\n"),
         0, nullptr, 3, 7},
        {"a repeated index keeps the last", doc("<object type='1'>\n<anno index='8' value='1'/>\n<anno index='8' value='2'/>\n</object>\n"),
         0, nullptr, 8, 2},
        {"missing default", "<ZELMOAnnotations><ZELMOAnnotation name='a' type='long'/></ZELMOAnnotations>",
         ZLMERR_XMLPARSE, "line 1: missing default attribute", 0, 0},
        {"a type word in capitals", "<ZELMOAnnotations><ZELMOAnnotation name='a' type='Long' default='0'/></ZELMOAnnotations>",
         ZLMERR_XMLPARSE, "invalid type attribute", 0, 0},
        {"a bad default", "<ZELMOAnnotations><ZELMOAnnotation name='a' type='long' default=''/></ZELMOAnnotations>",
         ZLMERR_XMLPARSE, "invalid default attribute", 0, 0},
        {"a second document element", "<ZELMOAnnotations><ZELMOAnnotations/></ZELMOAnnotations>", ZLMERR_XMLPARSE,
         "unexpected <ZELMOAnnotations> tag", 0, 0},
        {"a truncated document", head + "<object type='1'>\n<anno ind", ZLMERR_XMLPARSE, "parse error", 0, 0},
        {"garbage", "\x01\x02\xff\xfe garbage <<<", ZLMERR_XMLPARSE, "parse error", 0, 0},
        {"too short", "<a", ZLMERR_FILE_IO, nullptr, 0, 0},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new problem, so no case depends on what the one before it read.
        ZLMLPptr lp = make_problem(true);
        // This double annotation is there to be dropped. None of the documents defines a double
        // one, so the count must be 0 after a read of either outcome.
        ASSERT_EQ(ZLMnewdblannotation(env_, lp, "old", 1.0), 0);
        // Cleared after the setup, so that the search and the printed-once check see only what
        // this read printed.
        errors_.clear();
        EXPECT_EQ(read_text(lp, c.text), c.status);
        if (c.message != nullptr) {
            EXPECT_NE(errors_.find(c.message), std::string::npos) << errors_;
            // Printed once: by the handler, not again by the entry point.
            EXPECT_EQ(errors_.find("ZELMO Error  1425"), errors_.rfind("ZELMO Error  1425")) << errors_;
        }
        // The earlier annotations are gone either way; a failed read adds none.
        EXPECT_EQ(ZLMgetnumdblannotations(env_, lp), 0);
        // A good document holds exactly one annotation, the long 'a'. A failed one must leave
        // none, even where the fault comes after 'a' was opened.
        EXPECT_EQ(ZLMgetnumlongannotations(env_, lp), c.status == 0 ? 1 : 0);
        if (c.status == 0) {
            ZLMLONG v[kCols];
            ASSERT_EQ(ZLMgetlongannotations(env_, lp, 0, 1, v, 0, kCols - 1), 0);
            // The whole row of columns is checked, not just the target, so a value stored in the
            // wrong place is caught. The 0 for the others is the default given in the head.
            for (int j = 0; j < kCols; ++j) EXPECT_EQ(v[j], j == c.col ? c.value : 0) << j;
        }
    }
}

// Special ordered sets and indicator constraints are found by their names
// as rows and columns are.
TEST_F(AnnotationFiles, SetsAndIndicatorsAreFoundByName) {
    // The set and the constraint have to exist before the read, since their names are looked up in
    // the problem. The document gives no index attributes, so only the names can lead to them.
    ZLMLPptr lp = make_problem(true);
    const char type[] = {'1'};
    const int beg[] = {0}, ind[] = {0, 1};
    const double wt[] = {1, 2};
    const char* sos_names[] = {"s1"};
    // One set with two members: columns 0 and 1 with weights 1 and 2.
    ASSERT_EQ(ZLMaddsos(env_, lp, 1, 2, type, beg, ind, wt, sos_names), 0);
    const int x = 1;
    const double one = 1;
    ASSERT_EQ(ZLMaddindconstr(env_, lp, 0, 0, 1, 3, 'L', &x, &one, "on"), 0);
    const std::string text =
        "<?xml version='1.0'?>\n<ZELMOAnnotations>\n<ZELMOAnnotation name='a' type='long' default='0'>\n"
        "<object type='3'>\n<anno name='s1' value='7'/>\n</object>\n"
        "<object type='4'>\n<anno name='on' value='9'/>\n</object>\n"
        "</ZELMOAnnotation>\n</ZELMOAnnotations>\n";
    ASSERT_EQ(read_text(lp, text), 0) << errors_;
    // The same variable serves both reads. The expected 7 and 9 differ from each other and from
    // the default 0, so a mix-up of the two types or a value that was never stored would show.
    ZLMLONG v = 0;
    ASSERT_EQ(ZLMgetlongannotations(env_, lp, 0, ZLM_ANNOTATIONOBJ_SOS, &v, 0, 0), 0);
    EXPECT_EQ(v, 7);
    ASSERT_EQ(ZLMgetlongannotations(env_, lp, 0, ZLM_ANNOTATIONOBJ_IND, &v, 0, 0), 0);
    EXPECT_EQ(v, 9);
}

// A write that fails clears away its partial file, and only a file: the
// path of a failed write to a device is left naming the device. Written
// here through a link to /dev/full, whose writes always fail, so that the
// link is what goes if the wrong thing is removed.
TEST_F(AnnotationFiles, AFailedWriteRemovesOnlyARegularFile) {
    struct stat st;
    // The test needs a device whose writes fail, so it is skipped where /dev/full is absent or is
    // not a character device.
    if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "needs /dev/full";
    ZLMLPptr lp = make_problem(true);
    annotate(lp);
    const std::string link = temp_path("full_link.xml");
    // A link left by an interrupted run would make symlink fail, since it does not overwrite an
    // existing path.
    std::remove(link.c_str());
    ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    EXPECT_NE(ZLMwriteannotations(env_, lp, link.c_str()), 0);
    // lstat looks at the link itself and stat follows it. Both are needed: the first shows that
    // the link is still there, the second that the device behind it is.
    EXPECT_EQ(lstat(link.c_str(), &st), 0) << "the link to the device was removed";
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // std::remove takes away the link and not its target, so the device stays.
    std::remove(link.c_str());
    errors_.clear();
}

TEST_F(AnnotationFiles, ReadEntryArguments) {
    ZLMLPptr lp = make_problem(true);
    annotate(lp);
    // A null path is refused before anything is dropped, so the long annotation is still counted.
    // The failure to open a missing file comes later, after the old annotations have gone, and
    // leaves a count of 0.
    EXPECT_EQ(ZLMreadcopyannotations(env_, lp, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMgetnumlongannotations(env_, lp), 1);
    EXPECT_EQ(ZLMreadcopyannotations(env_, lp, temp_path("missing.xml").c_str()), ZLMERR_FAIL_OPEN_READ);
    EXPECT_EQ(ZLMgetnumlongannotations(env_, lp), 0);
    // The failed read emptied the problem, so annotate can run again with its indices starting at
    // 0, and the next read has something to drop.
    annotate(lp);
    errors_.clear();
    EXPECT_EQ(ZLMreadcopyannotations(env_, lp, ""), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMgetnumlongannotations(env_, lp), 0);
    EXPECT_EQ(ZLMgetnumdblannotations(env_, lp), 0);
    EXPECT_EQ(ZLMEreadcopyannotations(env_, lp, nullptr, nullptr, 10), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMwriteannotations(env_, lp, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMwriteannotations(env_, nullptr, "x.xml"), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(ZLMwriteannotations(env_, lp, "/nonexistent-dir/x.xml"), ZLMERR_FAIL_OPEN_WRITE);
    // The automatic Benders partition of a problem without column types
    // puts every column in the subproblem.
    EXPECT_EQ(ZLMwritebendersannotation(env_, lp, temp_path("benders.xml").c_str()), 0);
    // The duplicate-name check applies to what a file brings.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 1), 0);
    // Two long annotations share a name and differ in their default. With the data check on, the
    // read fails and keeps neither; with it off, the same text gives both.
    const std::string twice =
        "<ZELMOAnnotations><ZELMOAnnotation name='a' type='long' default='0'/>"
        "<ZELMOAnnotation name='a' type='long' default='1'/></ZELMOAnnotations>";
    EXPECT_EQ(read_text(lp, twice), ZLMERR_DUP_ENTRY);
    EXPECT_EQ(ZLMgetnumlongannotations(env_, lp), 0);
    // The parameter belongs to env_, so it has to be switched off again for the reads that follow.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 0), 0);
    EXPECT_EQ(read_text(lp, twice), 0);
    EXPECT_EQ(ZLMgetnumlongannotations(env_, lp), 2);
    // The other widths reach the same workers.
    EXPECT_EQ(ZLMSEreadcopyannotations(env_, lp, nullptr, twice.data(), static_cast<ZLMLONG>(twice.size())), 0);
    const std::string path = temp_path("widths.xml");
    EXPECT_EQ(ZLMLwriteannotations(env_, lp, path.c_str()), 0);
    // The duplicates go through a file as well: the count of 2 below shows that the written copy
    // kept both under the same name.
    EXPECT_EQ(ZLMSreadcopyannotations(env_, lp, path.c_str()), 0);
    EXPECT_EQ(ZLMLgetnumlongannotations(env_, lp), 2);
    std::remove(path.c_str());
}

// Real models: every column and row annotated, written, read into a clone
// after its annotations were dropped, then rows deleted on both.
TEST_F(AnnotationFiles, NetlibModelsRoundTrip) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/netlib/";
    // Only the first model is probed. If it is there the others are taken to be there too, and a
    // missing one then fails at its read. The skip macro returns from the test, so the file is
    // closed only in the other branch.
    if (std::FILE* f = std::fopen((dir + "afiro.mps.gz").c_str(), "rb"); f == nullptr)
        GTEST_SKIP() << "needs ../shared/data/netlib";
    else
        std::fclose(f);
    for (const char* name : {"afiro", "bandm", "scfxm1"}) {
        SCOPED_TRACE(name);
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, name);
        // These problems do not come from make_problem, so they are handed to the fixture by hand.
        made_.push_back(lp);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp, (dir + name + ".mps.gz").c_str(), nullptr), 0) << errors_;
        const int n = ZLMgetnumcols(env_, lp), m = ZLMgetnumrows(env_, lp);
        ASSERT_EQ(ZLMnewlongannotation(env_, lp, "zlmBendersPartition", 0), 0);
        ASSERT_EQ(ZLMnewdblannotation(env_, lp, "weight", 0.0), 0);
        std::vector<int> idx;
        std::vector<ZLMLONG> part;
        // The values run 0, 1, 2, 3 and repeat. Each fourth column therefore holds the default 0,
        // which mixes omitted and written entries in one annotation.
        for (int j = 0; j < n; ++j) idx.push_back(j), part.push_back(j % 4);
        ASSERT_EQ(ZLMsetlongannotations(env_, lp, 0, ZLM_ANNOTATIONOBJ_COL, n, idx.data(), part.data()), 0);
        std::vector<int> ridx;
        std::vector<double> w;
        // The rows are passed in descending order, so the setter is also tested with an unsorted
        // list. Weights such as 1/3 have no exact decimal form, and they come back equal only if
        // enough digits are written.
        for (int i = m - 1; i >= 0; --i) ridx.push_back(i), w.push_back(1.0 / (i + 1));
        ASSERT_EQ(ZLMsetdblannotations(env_, lp, 0, ZLM_ANNOTATIONOBJ_ROW, m, ridx.data(), w.data()), 0);
        const std::string path = temp_path(std::string(name) + ".xml.gz");
        ASSERT_EQ(ZLMwriteannotations(env_, lp, path.c_str()), 0) << errors_;
        ZLMLPptr copy = ZLMcloneprob(env_, lp, &status);
        ASSERT_EQ(status, 0);
        made_.push_back(copy);
        // The clone came with both annotations. Dropping the long one makes the two problems
        // differ, so the comparison can pass only if the read restored it; the remaining double
        // one must be replaced and not doubled.
        ASSERT_EQ(ZLMdellongannotation(env_, copy, 0), 0);
        ASSERT_EQ(ZLMreadcopyannotations(env_, copy, path.c_str()), 0) << errors_;
        expect_same(lp, copy);
        // The same rows go from both problems. expect_same fetches the row count again, so the
        // second comparison covers the rows that are left.
        ASSERT_EQ(ZLMdelrows(env_, lp, 1, m / 2), 0);
        ASSERT_EQ(ZLMdelrows(env_, copy, 1, m / 2), 0);
        expect_same(lp, copy);
        double first = 0;
        ASSERT_EQ(ZLMgetdblannotations(env_, copy, 0, ZLM_ANNOTATIONOBJ_ROW, &first, 1, 1), 0);
        // Rows 1 to m/2 are gone, so the new row 1 is the old row m/2 + 1, whose weight was 1/(m/2
        // + 2). With m = 27, rows 1 to 13 go, old row 14 moves to position 1, and it must still
        // carry 1/15.
        EXPECT_DOUBLE_EQ(first, 1.0 / (m / 2 + 2));
        std::remove(path.c_str());
    }
}

}  // namespace
