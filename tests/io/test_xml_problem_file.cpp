// XML reading over streams, and the problem-file drivers' choice of reader
// and writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/problem_file.hpp"
#include "io/xml.hpp"
#include "io_test_util.hpp"

namespace zelmo {
namespace {

using iotest::alloc;

// Start and end events go into one list in order of arrival, so comparing the lists also checks
// nesting.
struct seen {
    std::vector<std::string> events;
};

// attrs alternates names and values and ends with a null, hence the step of 2. A start tag becomes
// "<r v=..." without a closing bracket. Returning 0 lets the parse go on; another value stops it,
// as the Failures test shows.
int on_start(xml_context*, void* user, const char* name, const char** attrs) {
    std::string e = std::string("<") + name;
    for (const char** a = attrs; *a != nullptr; a += 2) e += std::string(" ") + a[0] + "=" + a[1];
    static_cast<seen*>(user)->events.push_back(e);
    return 0;
}
int on_end(xml_context*, void* user, const char* name) {
    static_cast<seen*>(user)->events.push_back(std::string("/") + name);
    return 0;
}

// The stream is opened without an encoding, since the parser has to find it from the byte order
// mark or the declaration. Events are appended to out, and the result is the parser's status, not
// that of closing.
int parse(const std::string& doc, seen* out) {
    io_stream* s = nullptr;
    EXPECT_EQ(io_open_stream(alloc(), nullptr, nullptr, doc.data(), nullptr, nullptr, nullptr, nullptr,
                             nullptr, doc.size(), nullptr, kNoEncoding, kCompressAuto, &s),
              0);
    xml_handlers h{out, on_start, on_end, nullptr, nullptr, nullptr};
    int st = xml_parse(alloc(), nullptr, s, &h);
    io_stream_close(alloc(), &s);
    return st;
}

// The first 256 Unicode characters are those of Latin-1, so each byte followed by a zero is its
// UTF-16LE form: E9 becomes E9 00. Looping over unsigned char avoids negative values.
std::string utf16le(const std::string& ascii_or_latin1) {
    std::string out;
    for (unsigned char c : ascii_or_latin1) {
        out += static_cast<char>(c);
        out += '\0';
    }
    return out;
}

TEST(XmlGlue, EncodingsFromMarksAndDeclarations) {
    // Attribute values arrive as UTF-8 whatever the document used. A start event drops the zelmo:
    // prefix, while the end event keeps the name as written.
    struct row {
        const char* what;
        std::string doc;
        std::vector<std::string> events;
    } rows[] = {
        {"UTF-16LE with mark, declaring UTF-16",
         std::string("\xFF\xFE", 2) + utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a x=\"\xE9\"/>"),
         {"<a x=\xC3\xA9", "/a"}},
        {"UTF-8 with mark, no declaration", "\xEF\xBB\xBF<zelmo:objective/>",
         {"<objective", "/zelmo:objective"}},
        {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r v=\"caf\xE9\">\n</r>",
         {"<r v=caf\xC3\xA9", "/r"}},
        {"short start tag", "<a>x</a>", {"<a", "/a"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        seen got;
        EXPECT_EQ(parse(r.doc, &got), 0);
        EXPECT_EQ(got.events, r.events);
    }
}

TEST(XmlGlue, Failures) {
    seen got;
    // A mismatched end tag and a document without a root element both give 1425, while an unknown
    // declared encoding gives 1235, the code the stream functions use for it.
    EXPECT_EQ(parse("<a></b>", &got), 1425);
    EXPECT_EQ(parse("<a", &got), 1426);  // under four bytes
    EXPECT_EQ(parse("<?xml version=\"1.0\"?>", &got), 1425);
    EXPECT_EQ(parse("<?xml version=\"1.0\" encoding=\"NO-SUCH-ENC\"?><a/>", &got), 1235);
    // The handler's own return value, 77, must come back as the result of xml_parse unchanged.
    xml_handlers h{&got, [](xml_context*, void*, const char*, const char**) { return 77; }, nullptr,
                   nullptr, nullptr, nullptr};
    // The text needs a name of its own because the stream reads from it during xml_parse, after
    // the opening call has ended.
    const std::string doc = "<a><b/></a>";
    io_stream* s = nullptr;
    ASSERT_EQ(io_open_stream(alloc(), nullptr, nullptr, doc.data(), nullptr, nullptr, nullptr, nullptr,
                             nullptr, doc.size(), nullptr, kNoEncoding, 1, &s),
              0);
    EXPECT_EQ(xml_parse(alloc(), nullptr, s, &h), 77);
    EXPECT_EQ(h.error, nullptr);  // restored
    io_stream_close(alloc(), &s);
}

TEST(XmlGlue, AttributeExpansion) {
    setenv("ZLM_IO_TEST_HOME", "/home/u", 1);
    unsetenv("ZLM_IO_TEST_UNSET");
    // An unset variable expands to nothing. $$ stands for one dollar sign and is handled first, so
    // "$$(NAME)" gives a literal "$(NAME)". A single dollar sign or an unclosed "$(" is left
    // alone.
    struct row {
        const char* in;
        const char* out;
    } rows[] = {{"$(ZLM_IO_TEST_HOME)/x", "/home/u/x"}, {"$(ZLM_IO_TEST_UNSET)x", "x"},
                {"a$$b", "a$b"},   {"$x", "$x"},   {"cost$", "cost$"},   {"$(ABC", "$(ABC"},
                {"$$(ZLM_IO_TEST_HOME)", "$(ZLM_IO_TEST_HOME)"}};
    for (const row& r : rows) {
        char* t = xml_attr_text(alloc(), r.in, 1);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t, r.out) << r.in;
        mem_free(alloc(), t);
    }
    int valid = 0;
    std::int64_t v = 0;
    // Base 0 takes the base from the prefix, so "0x10" is 16.
    xml_attr_long(alloc(), "0x10", 0, 0, &valid, &v);
    EXPECT_EQ(v, 16);
    EXPECT_EQ(valid, 1);
    // The number is still delivered, but the trailing space makes it invalid, so callers must look
    // at valid and not only at the value.
    xml_attr_long(alloc(), "12 ", 10, 0, &valid, &v);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(valid, 0);
    xml_attr_long(alloc(), "", 10, 0, &valid, &v);
    EXPECT_EQ(valid, 0);
    double d = 0;
    setenv("ZLM_IO_TEST_NUM", "2.5", 1);
    // Expansion comes before conversion: "2.5" and "e1" join to "2.5e1", which is 25.
    xml_attr_double(alloc(), "$(ZLM_IO_TEST_NUM)e1", 1, &valid, &d);
    EXPECT_EQ(d, 25.0);
    EXPECT_EQ(valid, 1);
    // A modifiable array, since xml_trim takes text it may change.
    char text[] = " \t name \r\n";
    EXPECT_STREQ(xml_trim(text), "name");
    // The entry with the null name ends the table, and its value is the answer for an unknown tag.
    // Lookup ignores the zelmo: prefix.
    const xml_tag tags[] = {{"variable", 1}, {"constraint", 2}, {nullptr, -1}};
    EXPECT_EQ(xml_tag_lookup("zelmo:constraint", tags), 2);
    EXPECT_EQ(xml_tag_lookup("other", tags), -1);
    const char* attrs[] = {"name", "x", "value", "3", nullptr};
    EXPECT_STREQ(xml_attr_get("value", "d", attrs), "3");
    EXPECT_STREQ(xml_attr_get("missing", "d", attrs), "d");
}

// Both streams are null, so only the type and the name can decide. An undecided kind is '?' with
// status 0, not an error.
char detect_by_name(const char* name, const char* type) {
    char kind = 0;
    int text = -1;
    const char* ext = nullptr;
    EXPECT_EQ(io_detect_file_kind(nullptr, name, type, nullptr, nullptr, &kind, &text, &ext), 0);
    return kind;
}

TEST(ProblemFile, KindFromTypeTextAndName) {
    // Types match without regard to case. QPS isn't known as a type, though .qps is as an
    // extension. A compression suffix is taken off first, so "model.gz" has no extension left, and
    // "lp" without a dot has none either.
    struct row {
        const char* name;
        const char* type;
        char kind;
    } rows[] = {{"m", "lp", 'l'},         {"m", "Lp", 'l'},         {"m", "LPX", 'l'},
                {"m", "QPS", '?'},        {"m", "sav", 's'},        {"m", "net", 'n'},
                {"m", "MIN", 'n'},        {"a.qps", nullptr, 'm'},  {"model.MPS.bz2", nullptr, 'm'},
                {"model.lp.Z", nullptr, 'l'}, {"model.gz", nullptr, '?'}, {"x.sav.gz", nullptr, 's'},
                {"lp", nullptr, '?'}};
    for (const row& r : rows) EXPECT_EQ(detect_by_name(r.name, r.type), r.kind) << r.name << " " << (r.type ? r.type : "");
}

// Two streams read the same block, one raw and one decoded as Latin-1. Each has its own position,
// so bytes taken from one are still there in the other. The name has no extension and the type is
// null, which leaves only the content.
char detect_by_content(const std::string& block, int* status) {
    io_stream* text = nullptr;
    io_open_stream(alloc(), nullptr, nullptr, block.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                   block.size(), nullptr, "ISO-8859-1", kCompressAuto, &text);
    io_stream* raw = nullptr;
    io_open_stream(alloc(), nullptr, nullptr, block.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                   block.size(), nullptr, kNoEncoding, kCompressAuto, &raw);
    char kind = 0;
    *status = io_detect_file_kind(nullptr, "noext", nullptr, raw, text, &kind, nullptr, nullptr);
    io_stream_close(alloc(), &text);
    io_stream_close(alloc(), &raw);
    return kind;
}

TEST(ProblemFile, KindFromContent) {
    // The start of the content decides. Unrecognised text is '?' with status 0, while an empty
    // block is '?' with 1424.
    struct row {
        std::string block;
        char kind;
        int status;
    } rows[] = {{"NAME test\n", 'm', 0},  {"\\ comment\n", 'l', 0},   {"Minimize\n", 'l', 0},
                {"* note\n", 'm', 0},     {"\tbinary", 's', 0},        {"\nx", 'l', 0},
                {"?what", '?', 0},        {"", '?', 1424},
                {std::string("\x08ZELMO SAV", 10), 's', 0}};
    for (const row& r : rows) {
        int st = -1;
        EXPECT_EQ(detect_by_content(r.block, &st), r.kind) << r.block;
        EXPECT_EQ(st, r.status) << r.block;
    }
}

TEST(ProblemFile, WriterTypes) {
    struct row {
        const char* name;
        const char* type;
        int status;
        const char* out;
    } rows[] = {{"model.lp.gz", nullptr, 0, "lp"}, {"model.dat", nullptr, 0, "dat"},
                {"model", nullptr, 1424, ""},       {"model.gz", nullptr, 1424, ""},
                {"x.lp", "mpsx", 1424, ""},         {"x.lp", "sav", 0, "sav"},
                {"model.long", nullptr, 1424, ""}};
    for (const row& r : rows) {
        // Room for three characters and the terminator. That is why "mpsx" and "model.long" are
        // refused, while an unfamiliar but short "dat" passes. A given type wins over the name,
        // and a compression suffix doesn't count as an extension.
        char out[4] = "";
        EXPECT_EQ(io_writer_type(r.name, r.type, out), r.status) << r.name;
        // The contents of out are checked only on success; after a failure callers shouldn't rely
        // on them.
        if (r.status == 0) {
            EXPECT_STREQ(out, r.out);
        }
    }
}

TEST(ProblemFile, ANullDeviceOrAMissingFileAnswersItsCode) {
    iotest::scratch_dir dir;
    // The first two arguments are null in both calls, and still the null device or the missing
    // file determines the code.
    EXPECT_EQ(io_writeprob_dev(nullptr, nullptr, "x.lp", nullptr, nullptr), 1004);
    EXPECT_EQ(io_readcopyprob(nullptr, nullptr, dir.file("missing").c_str(), "lp"), 1423);
}

}  // namespace
}  // namespace zelmo
