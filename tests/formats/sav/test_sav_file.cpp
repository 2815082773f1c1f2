// SAV problem files: written through the drivers and read back to the
// identical problem, the container's exact bytes, the choice of reader,
// additional data, and files whose sizes lie.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "formats/sav/sav_file.hpp"
#include "io/device_ops.hpp"
#include "io/problem_file.hpp"
#include "mip/mip.hpp"
#include "formats/mps/mps_test_util.hpp"
#include "formats/problem_test_util.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo_api.h"
#include "zelmo/zelmo_params.h"

namespace zelmo {
namespace {

using mpstest::problem_holder;
using mpstest::temp_dir;

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string, which is why callers assert the write before they slurp its result.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every value bit for bit: doubles compared by their bytes.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Compares shape and presence of the optional arrays first, then counts differing columns and
// rows. An ASSERT here leaves only this helper, so the calling test carries on after a failure.
// The basis is not compared; tests that need it look at it themselves.
void expect_identical(const zlmlp* x, const zlmlp* y) {
    const lp_data* a = x->data;
    const lp_data* b = y->data;
    ASSERT_EQ(a->ncols, b->ncols);
    ASSERT_EQ(a->nrows, b->nrows);
    EXPECT_EQ(a->objsense, b->objsense);
    EXPECT_EQ(a->objoffset, b->objoffset);  // -0.0 is not written and reads back as 0
    EXPECT_STREQ(a->objname, b->objname);
    // The loops below test only a's pointer before reading both arrays, so a one-sided null has to
    // stop the comparison here.
    ASSERT_EQ(a->ctype == nullptr, b->ctype == nullptr);
    ASSERT_EQ(a->rngval == nullptr, b->rngval == nullptr);
    ASSERT_EQ(a->colname == nullptr, b->colname == nullptr);
    ASSERT_EQ(a->rowname == nullptr, b->rowname == nullptr);
    // One counter keeps a badly damaged model to a single failure message instead of one for each
    // entry.
    int bad = 0;
    for (int j = 0; j < a->ncols; ++j) {
        // The whole || chain is evaluated before +=, so a column adds 0 or 1 here however many of
        // its values differ.
        bad += !same_bits(a->obj[j], b->obj[j]) || !same_bits(a->lb[j], b->lb[j]) ||
               !same_bits(a->ub[j], b->ub[j]) || a->matcnt[j] != b->matcnt[j];
        if (a->colname != nullptr) bad += std::strcmp(a->colname[j], b->colname[j]) != 0;
        if (a->ctype != nullptr) bad += a->ctype[j] != b->ctype[j];
        // The entry loop runs by a's count and could read past b's column. The difference itself
        // has already been counted above.
        if (a->matcnt[j] != b->matcnt[j]) continue;
        // Entries are reached through each problem's own matbeg, so two problems may lay out their
        // columns differently in memory and still be identical.
        for (int k = 0; k < a->matcnt[j]; ++k)
            bad += a->matind[a->matbeg[j] + k] != b->matind[b->matbeg[j] + k] ||
                   !same_bits(a->matval[a->matbeg[j] + k], b->matval[b->matbeg[j] + k]);
    }
    for (int i = 0; i < a->nrows; ++i) {
        bad += a->sense[i] != b->sense[i] || !same_bits(a->rhs[i], b->rhs[i]);
        if (a->rowname != nullptr) bad += std::strcmp(a->rowname[i], b->rowname[i]) != 0;
        if (a->rngval != nullptr) bad += !same_bits(a->rngval[i], b->rngval[i]);
    }
    EXPECT_EQ(bad, 0);
}

// ---------------------------------------------------------------- a small problem

// Three columns, three rows: names, a range, an objective offset, an
// objective name, column types and a basis, as the tests need.
void build_small(zlmenv* env, zlmlp* lp, double offset) {
    // 0.1 and the 1e-7 below have no exact binary form, so a file that rounded its numbers would
    // show up in the bitwise comparison.
    const double obj[] = {1.0, -2.5, 0.1};
    const double rhs[] = {4.0, -1.0, 2.0};
    const char sense[] = {'L', 'G', 'R'};
    // Column-wise matrix: column 0 holds entries 0 and 1 (1.0 in row 0, 3.0 in row 1), column 1
    // entries 2 and 3 (-1.0 in row 0, 1e-7 in row 2), column 2 entry 4 (2.0 in row 1).
    const std::int64_t beg[] = {0, 2, 4};
    const int cnt[] = {2, 2, 1};
    const int ind[] = {0, 1, 0, 2, 1};
    const double val[] = {1.0, 3.0, -1.0, 1e-7, 2.0};
    // The bounds cover an infinite upper bound, an infinite lower bound (1e20 in size counts as
    // infinite) and a column fixed at 1.
    const double lb[] = {0.0, -1e20, 1.0};
    const double ub[] = {1e20, 10.0, 1.0};
    // Only row 2, the one of sense 'R', uses its range value; the zeros merely fill the places of
    // the other rows.
    const double rng[] = {0.0, 0.0, 5.0};
    char c0[] = "x", c1[] = "y_long_name", c2[] = "z";
    char r0[] = "cap", r1[] = "demand", r2[] = "band";
    char* cn[] = {c0, c1, c2};
    char* rn[] = {r0, r1, r2};
    ASSERT_EQ(lp_copy_lp(env, lp, 3, 3, -1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng, cn, rn), 0);
    ASSERT_EQ(lp_set_objoffset(env, lp, offset), 0);
    ASSERT_EQ(lp_copy_objname(env, lp, "profit"), 0);
}

// Feeds a byte image straight to the reader, so cut or hand-built files need no disk. The type is
// given explicitly and does not hang on the name.
int read_bytes(zlmenv* env, zlmlp* lp, const std::string& bytes) {
    return io_readcopyprob_mem(env, lp, "m.sav", bytes.data(), static_cast<std::int64_t>(bytes.size()), "SAV");
}

// ---------------------------------------------------------------- round trips

TEST(SavFile, EveryNetlibModelReadsBackIdenticalWithTheSameBytes) {
    if (!mpstest::have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    std::ifstream in(mpstest::data_dir() + "/models.tsv");
    std::string line;
    // The first line of the table is not a model and is dropped before the loop.
    std::getline(in, line);
    temp_dir dir("sav");
    int models = 0;
    while (std::getline(in, line)) {
        // The model name is the text before the first tab; a line without a tab is taken whole,
        // since find then returns npos.
        const std::string name = line.substr(0, line.find('\t'));
        SCOPED_TRACE(name);
        // A fresh environment for each model keeps messages and parameters of one from reaching
        // the next.
        mpstest::captured_env env;
        problem_holder a(env.get()), b(env.get());
        ASSERT_EQ(io_readcopyprob(env.get(), a.lp, (mpstest::data_dir() + "/" + name + ".mps.gz").c_str(), nullptr),
                  0);
        // Drops whatever the MPS reader said, so that the check for empty warnings at the end of
        // the round speaks of the SAV steps alone.
        env.clear();
        const std::string f1 = dir.file(name + ".sav"), f2 = dir.file(name + "2.sav.gz");
        ASSERT_EQ(io_writeprob(env.get(), a.lp, f1.c_str(), nullptr), 0) << env.errors;
        ASSERT_EQ(io_readcopyprob(env.get(), b.lp, f1.c_str(), nullptr), 0) << env.errors;
        expect_identical(a.lp, b.lp);
        // The second write, compressed, unpacks to the same bytes.
        ASSERT_EQ(io_writeprob(env.get(), b.lp, f2.c_str(), nullptr), 0);
        // Unpacked by the gzip program rather than by the library, so the compressed output is
        // judged independently of the library's own reader.
        ASSERT_EQ(std::system(("gzip -dc '" + f2 + "' > '" + f2 + ".raw'").c_str()), 0);
        EXPECT_TRUE(slurp(f1) == slurp(f2 + ".raw"));
        EXPECT_TRUE(env.warnings.empty()) << env.warnings;
        ++models;
    }
    // Without this count a short or unreadable table would let the test pass with few models or
    // none.
    EXPECT_EQ(models, 40);
}

TEST(SavFile, SmallProblemWithBasisThroughEveryWidth) {
    mpstest::captured_env env;
    temp_dir dir("sav");
    problem_holder a(env.get()), b(env.get());
    build_small(env.get(), a.lp, 0.5);
    const char types[] = {'C', 'I', 'B'};
    ASSERT_EQ(mip_copy_ctype(env.get(), a.lp, types), 0);
    const int cstat[] = {1, 0, 2};
    const int rstat[] = {0, 1, 1};
    ASSERT_EQ(lp_copy_base(env.get(), a.lp, cstat, rstat), 0);
    const std::string f = dir.file("small.sav");
    // The public handles and the internal structures are the same pointers under different types,
    // so the tests can mix API calls with direct looks at the data.
    auto* henv = reinterpret_cast<ZLMENVptr>(env.get());
    auto* hlp = reinterpret_cast<ZLMLPptr>(a.lp);
    // The three public write calls take turns on the same file and the same target problem, so
    // each round must overwrite what the last one left.
    for (int width = 0; width < 3; ++width) {
        SCOPED_TRACE(width);
        const int st = width == 0   ? ZLMsavwrite(henv, hlp, f.c_str())
                       : width == 1 ? ZLMSsavwrite(henv, hlp, f.c_str())
                                    : ZLMLwriteprob(henv, hlp, f.c_str(), "sav");
        ASSERT_EQ(st, 0) << env.errors;
        // The warning check below compares the whole text, so anything collected during the write
        // has to go first.
        env.clear();
        ASSERT_EQ(ZLMLreadcopyprob(henv, reinterpret_cast<ZLMLPptr>(b.lp), f.c_str(), nullptr), 0) << env.errors;
        expect_identical(a.lp, b.lp);
        EXPECT_EQ(b.lp->data->objoffset, 0.5);
        // expect_identical does not look at the basis, hence the separate checks of its statuses.
        ASSERT_TRUE(lp_has_basis(b.lp));
        EXPECT_EQ(b.lp->basis->cstat[2], 2);
        EXPECT_EQ(b.lp->basis->rstat[1], 1);
        EXPECT_EQ(env.warnings, "Warning:  File contains basis.  Basis is loaded.\n");
    }
    // The basis travels only while the advanced indicator is on; a file
    // read with it off says so.
    ASSERT_EQ(param_set_int(env.get(), ZLM_PARAM_ADVIND, 0), 0);
    problem_holder c(env.get());
    // Written with the indicator off, the file holds no basis, although the problem still has one.
    ASSERT_EQ(io_writeprob(env.get(), a.lp, f.c_str(), nullptr), 0);
    ASSERT_EQ(io_readcopyprob(env.get(), c.lp, f.c_str(), nullptr), 0);
    EXPECT_FALSE(lp_has_basis(c.lp));
    // Switched on for the write and off again for the read: the file now does carry a basis, and
    // the reader loads it but adds the second warning.
    ASSERT_EQ(param_set_int(env.get(), ZLM_PARAM_ADVIND, 1), 0);
    ASSERT_EQ(io_writeprob(env.get(), a.lp, f.c_str(), nullptr), 0);
    ASSERT_EQ(param_set_int(env.get(), ZLM_PARAM_ADVIND, 0), 0);
    env.clear();
    ASSERT_EQ(io_readcopyprob(env.get(), c.lp, f.c_str(), nullptr), 0);
    EXPECT_EQ(env.warnings,
              "Warning:  File contains basis.  Basis is loaded.\nWarning:  Advanced indicator is not set.\n");
}

TEST(SavFile, ScaledProblemIsWrittenUnscaled) {
    mpstest::captured_env env;
    problem_holder a(env.get()), b(env.get());
    build_small(env.get(), a.lp, 0.0);
    // Factors of powers of two keep the unscaled values exact.
    double rs[] = {2.0, 0.5, 4.0};
    double cs[] = {0.25, 8.0, 2.0};
    lp_data* d = a.lp->data;
    // The true values, kept before scaling, are what the file must give back.
    const double obj0 = d->obj[1], rhs0 = d->rhs[2], ub1 = d->ub[1], v = d->matval[1];
    // Scales four values by hand, the inverse of what the writer must undo: -2.5 / 8 = -0.3125 for
    // the objective, 2 / 4 = 0.5 for the right-hand side, 10 * 8 = 80 for the bound, and 3 / (0.5
    // * 0.25) = 24 for the entry in row 1, column 0. Other finite values are left as they were, so
    // the test does not compare them.
    d->obj[1] /= cs[1];
    d->rhs[2] /= rs[2];
    d->ub[1] *= cs[1];
    d->matval[1] /= rs[1] * cs[0];
    // The problem only borrows these stack arrays for the length of the write.
    d->rowscale = rs;
    d->colscale = cs;
    temp_dir dir("sav");
    const std::string f = dir.file("scaled.sav");
    const int st = io_writeprob(env.get(), a.lp, f.c_str(), nullptr);
    // Detached before the status is asserted: a failing ASSERT leaves the test at once, and the
    // problem must not be released while it still points at arrays on this stack.
    d->rowscale = d->colscale = nullptr;
    ASSERT_EQ(st, 0);
    ASSERT_EQ(io_readcopyprob(env.get(), b.lp, f.c_str(), nullptr), 0);
    EXPECT_EQ(b.lp->data->obj[1], obj0);
    EXPECT_EQ(b.lp->data->rhs[2], rhs0);
    EXPECT_EQ(b.lp->data->ub[1], ub1);
    EXPECT_EQ(b.lp->data->lb[1], -1e20);  // infinite bounds stay as they are
    EXPECT_EQ(b.lp->data->matval[1], v);
}

// ---------------------------------------------------------------- exact bytes

// One element: identifier, minimal definite length, content.
std::string tlv(unsigned char id, const std::string& content) {
    // The length takes the shortest form that fits: 5 bytes give 05, 200 give 81 C8, 300 give 82
    // 01 2C, high byte first. Two length bytes are the most this helper writes, so content must
    // stay below 65536 bytes.
    std::string out(1, static_cast<char>(id));
    const std::size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<char>(n));
    } else if (n < 0x100) {
        out += "\x81";
        out.push_back(static_cast<char>(n));
    } else {
        out += "\x82";
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(n & 0xFF));
    }
    return out + content;
}

// A string is its length as an integer followed by a sequence with one element per character. "ab"
// becomes 78 0B, 02 01 02, 30 06, 0C 01 61, 0C 01 62. The length goes into one signed byte, so the
// text must be shorter than 128 characters.
std::string text_element(const char* text) {
    std::string chars;
    for (const char* p = text; *p != '\0'; ++p) chars += tlv(0x0C, std::string(1, *p));
    return tlv(0x78, tlv(0x02, std::string(1, static_cast<char>(std::strlen(text)))) + tlv(0x30, chars));
}

// Turns bytes into spaced hex so that a mismatch can be read in the test output. The cast to
// unsigned char keeps bytes from 0x80 up from being sign-extended to more than two digits; buf
// holds a blank, two digits and the NUL.
std::string to_hex(const std::string& b) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", static_cast<unsigned char>(b[i]));
        s += buf;
    }
    return s;
}


// The empty problem, by hand from the layout: the header, the objective
// name (NULL), six zero sizes around the sense 1, nine empty SEQUENCEs,
// the empty start information. An offset of -0.0 is not written.
TEST(SavFile, EmptyProblemGivesTheLayoutByteForByte) {
    mpstest::captured_env env;
    temp_dir dir("sav");
    problem_holder a(env.get()), b(env.get());
    ASSERT_EQ(lp_set_objoffset(env.get(), a.lp, -0.0), 0);
    const std::string f = dir.file("empty.sav");
    ASSERT_EQ(sav_write_problem_file(env.get(), a.lp, f.c_str()), 0);
    // Built with an explicit count because the literal "\0" would convert to an empty string and
    // lose the content byte.
    const std::string zero = tlv(0x02, std::string(1, '\0'));
    const std::string empty_seq = tlv(0x30, "");
    // Same order as in write_lp_section: columns, rows, sense, then columns and rows once more and
    // the nonzeros.
    std::string lp = zero + zero + tlv(0x02, "\x01") + zero + zero + zero;
    // One sequence for each array of the LP section: four of doubles by column or row, the matrix
    // values, indices, begins and counts, and the row senses.
    for (int k = 0; k < 9; ++k) lp += empty_seq;
    const std::string header = tlv(0x62, tlv(0x02, "\x01") + text_element(kSavFileTitle) + text_element(kBuildId));
    // A null string is the length -1, one byte FF, with no character sequence after it; an empty
    // string would have length 0.
    const std::string objname = tlv(0x63, tlv(0x78, tlv(0x02, "\xFF")));
    const std::string expect = to_hex(tlv(0x61, header + objname + tlv(0x64, lp) + tlv(0x79, "")));
    EXPECT_EQ(to_hex(slurp(f)), expect);
    // The target starts out filled, with a name and the offset 3.0, so the checks below show that
    // reading an empty problem replaces the old contents. The missing offset element must reset
    // the offset to +0.0, and the bitwise check tells that from -0.0.
    build_small(env.get(), b.lp, 3.0);
    ASSERT_EQ(read_bytes(env.get(), b.lp, slurp(f)), 0) << env.errors;
    EXPECT_EQ(b.lp->data->ncols, 0);
    EXPECT_EQ(b.lp->data->nrows, 0);
    EXPECT_EQ(b.lp->data->objname, nullptr);
    EXPECT_TRUE(same_bits(b.lp->data->objoffset, 0.0));
}

// ---------------------------------------------------------------- reader choice

TEST(SavFile, VersionVariableAsATable) {
    struct row {
        const char* value;  // nullptr: unset
        int version;
    };
    // An empty value counts as 0 while an unset variable gives 1. Leading blanks are accepted, but
    // text with letters, even behind a digit as in "4x", and negative numbers fall back to 1.
    const row rows[] = {{nullptr, 1}, {"", 0}, {"0", 0}, {"2", 2}, {"abc", 1}, {"-1", 1}, {" 3", 3}, {"4x", 1}};
    const char* old = std::getenv("ZELMO_SAVFILE_VERSION");
    // Copied at once, because the setenv calls below may invalidate the pointer getenv returned.
    const std::string saved = old != nullptr ? old : "";
    for (const row& r : rows) {
        if (r.value == nullptr)
            unsetenv("ZELMO_SAVFILE_VERSION");
        else
            setenv("ZELMO_SAVFILE_VERSION", r.value, 1);
        EXPECT_EQ(sav_file_version(), r.version) << (r.value ? r.value : "(unset)");
    }
    // Restores the variable for later tests in this process. Unset and empty are kept apart since
    // they select different versions.
    if (old != nullptr)
        setenv("ZELMO_SAVFILE_VERSION", saved.c_str(), 1);
    else
        unsetenv("ZELMO_SAVFILE_VERSION");
}

// ---------------------------------------------------------------- hand-built files

// Builds a file through the section writer: the header, then the caller's
// sections inside the file element.
template <class Fill>
std::string build_file(zlmenv* env, Fill fill) {
    // Collects the encoder's output. It is passed by address as the user pointer, so it must
    // outlive the encoder, which is closed before the string is returned.
    std::string out;
    struct sink {
        // Follows the fwrite convention: the result counts items, not bytes. A static member of a
        // local class cannot see the enclosing variables, so the string arrives through user.
        static std::size_t put(const void* buf, std::size_t size, std::size_t count, void* user, int* error) {
            *error = 0;
            static_cast<std::string*>(user)->append(static_cast<const char*>(buf), size * count);
            return count;
        }
        static int flush(void*) { return 0; }
    };
    sav_encoder* enc = sav_encoder_create(&out, &sink::put, &sink::flush);
    sav_writer w;
    sav_writer_init(&w, enc, env);
    // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that returns
    // void.
    EXPECT_EQ(sav_open_section(&w, kSavTagFile), 0);
    fill(&w);
    EXPECT_EQ(sav_close_section(&w, kSavTagFile), 0);
    EXPECT_EQ(sav_encoder_close(enc), 0);
    return out;
}

// What write_lp_section writes. The defaults describe a valid problem of two columns and one row
// with one entry in each column; a test changes single fields to make the file contradict itself.
struct lp_fields {
    int ncols = 2, nrows = 1, sense = 1;
    // The sizes appear a second time in the section as 64-bit values, kept as separate fields so
    // that the two statements can disagree.
    std::int64_t ncols2 = 2, nrows2 = 1, nz = 2;
    std::vector<int> ind = {0, 0};
    std::vector<std::int64_t> beg = {0, 1};
    std::vector<int> cnt = {1, 1};
    int colnames = 2;  // count written in the column-name list, -1: none
};

// Writes the fields as given, without checking them. The index, begin and count arrays take their
// lengths from the vectors, not from the announced sizes, which is how a file can claim more than
// it holds.
void write_lp_section(sav_writer* w, const lp_fields& f) {
    // Filler with the values 1 to 4, shared by the double arrays. It has four places, so no array
    // written from it may be longer.
    const double zeros[4] = {1, 2, 3, 4};
    sav_open_section(w, kSavTagLp);
    sav_put_int(w, f.ncols);
    sav_put_int(w, f.nrows);
    sav_put_int(w, f.sense);
    sav_put_size(w, f.ncols2);
    sav_put_size(w, f.nrows2);
    sav_put_size(w, f.nz);
    sav_put_double_array(w, f.ncols, zeros, -1);
    sav_put_double_array(w, f.nrows, zeros, -1);
    sav_put_double_array(w, f.ncols, zeros, -1);
    sav_put_double_array(w, f.ncols, zeros, -1);
    sav_put_double_array(w, static_cast<std::int64_t>(f.ind.size()), zeros, -1);
    sav_put_int_array(w, static_cast<std::int64_t>(f.ind.size()), f.ind.data());
    sav_put_long_array(w, static_cast<std::int64_t>(f.beg.size()), f.beg.data());
    sav_put_int_array(w, static_cast<std::int64_t>(f.cnt.size()), f.cnt.data());
    sav_put_chars(w, f.nrows, "LLLL", -1);
    // The list is written by its own count, so 3 names can follow a problem of 2 columns.
    if (f.colnames >= 0) {
        const char* names[] = {"a", "b", "c", "d"};
        sav_open_section(w, kSavTagColNames);
        sav_put_int(w, f.colnames);
        sav_put_size(w, 8);
        sav_put_string_array(w, f.colnames, names);
        sav_close_section(w, kSavTagColNames);
    }
    sav_close_section(w, kSavTagLp);
}

// Writes the header and objective name that precede the LP section. The null second string stands
// where the library's own writer puts its build id; the reader accepts it.
void write_head(sav_writer* w, int version, const char* title) {
    sav_open_section(w, kSavTagHeader);
    sav_put_int(w, version);
    sav_put_string(w, title);
    sav_put_string(w, nullptr);
    sav_close_section(w, kSavTagHeader);
    sav_open_section(w, kSavTagObjname);
    sav_put_string(w, "o");
    sav_close_section(w, kSavTagObjname);
}

// Writes a section holding a single integer under the given tag. With a tag the reader knows, it
// serves as a section in the wrong place.
void write_unknown(sav_writer* w, int tag) {
    sav_open_section(w, tag);
    sav_put_int(w, 7);
    sav_close_section(w, tag);
}

// The basis matches the default lp_fields, two columns and one row. With extra set, an integer
// follows it inside the same section.
void write_start(sav_writer* w, bool extra) {
    const int c[] = {1, 0};
    const int r[] = {1};
    sav_open_section(w, kSavTagStart);
    sav_put_basis(w, 2, c, 1, r);
    if (extra) sav_put_int(w, 9);
    sav_close_section(w, kSavTagStart);
}

TEST(SavFile, AdditionalAndOutOfOrderSectionsAreSkippedWithWarnings) {
    struct row {
        const char* what;
        int layout;  // 0 unknown [8] before the start, 1 [6] before [5], 2 extra in start, 3 extra in LP
        const char* warnings;
        bool basis;
    };
    const char* general = "Warning: Additional data in SAV file ignored.\n";
    // A section out of place ends the reading, so the start section behind it is lost and no basis
    // is expected. Surplus elements inside a section are only skipped, and the basis still
    // arrives.
    const row rows[] = {
        {"unknown section", 0, general, false},
        {"out of order", 1, general, false},
        {"extra start element", 2, "Warning: - additional starting information ignored.\n", true},
        {"extra LP element", 3, "Warning: - additional LP data ignored.\n", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        mpstest::captured_env env;
        problem_holder p(env.get());
        // For layout 3 this file is not used; the one built below takes its place, because
        // write_lp_section cannot add elements behind its own.
        const std::string file = build_file(env.get(), [&](sav_writer* w) {
            write_head(w, 1, kSavFileTitle);
            write_lp_section(w, lp_fields{});
            if (r.layout == 0) write_unknown(w, 8);
            // A well-formed (empty) quadratic section ahead of the MIP
            // section: read in its turn, it leaves [5] standing in front.
            if (r.layout == 1) sav_open_section(w, kSavTagQp), sav_close_section(w, kSavTagQp);
            if (r.layout == 1) write_unknown(w, kSavTagMip);
            write_start(w, r.layout == 2);
        });
        std::string bytes = file;
        if (r.layout == 3) {
            // An LP section with an offset and one element behind it.
            bytes = build_file(env.get(), [&](sav_writer* w) {
                write_head(w, 1, kSavFileTitle);
                lp_fields f;
                sav_open_section(w, kSavTagLp);
                const double v[2] = {1, 2};
                sav_put_int(w, 2), sav_put_int(w, 1), sav_put_int(w, 1);
                sav_put_size(w, 2), sav_put_size(w, 1), sav_put_size(w, 2);
                // The second array is the one by rows and has a single value; the others have one
                // for each of the two columns.
                for (int k = 0; k < 4; ++k) sav_put_double_array(w, k == 1 ? 1 : 2, v, -1);
                sav_put_double_array(w, 2, v, -1);
                sav_put_int_array(w, 2, f.ind.data());
                sav_put_long_array(w, 2, f.beg.data());
                sav_put_int_array(w, 2, f.cnt.data());
                sav_put_chars(w, 1, "E", -1);
                sav_put_double(w, 0.25);
                sav_put_int(w, 5);  // nothing reads this
                sav_close_section(w, kSavTagLp);
                write_start(w, false);
            });
        }
        ASSERT_EQ(read_bytes(env.get(), p.lp, bytes), 0) << env.errors;
        // A surplus element inside a section gives two lines, the general one first and then the
        // one naming the section.
        const std::string expect = r.layout >= 2 ? std::string(general) + r.warnings : std::string(general);
        // Cuts off other warnings that come before, such as the one about the loaded basis. If the
        // text is missing, find returns npos and substr throws, which fails the test.
        EXPECT_EQ(env.warnings.substr(env.warnings.find("Warning: Additional")), expect);
        EXPECT_EQ(p.lp->data->ncols, 2);
        EXPECT_EQ(lp_has_basis(p.lp) != 0, r.basis);
        if (r.layout == 3) {
            EXPECT_EQ(p.lp->data->objoffset, 0.25);
        }
    }
}

TEST(SavFile, BadFilesAreRefusedAndLeaveTheProblemAlone) {
    struct row {
        const char* what;
        int version;
        const char* title;
        lp_fields lp;
        int status;
    };
    // Returns the default fields with one change applied, so each row below shows just its lie.
    auto fields = [](auto change) {
        lp_fields f;
        change(f);
        return f;
    };
    // Header errors give 1560, contradictions in the data 1561. With 2 nonzeros, begin 2 plus
    // count 1 ends at 3 and begin 1 plus count 5 at 6, both too far; with one row, only row index
    // 0 is valid.
    const row rows[] = {
        {"title with a blank", 1, "ZELMO binary SAV file ", {}, 1560},
        {"version 0", 0, kSavFileTitle, {}, 1560},
        {"second column count below the first", 1, kSavFileTitle, fields([](lp_fields& f) {
             // Begins and counts are shortened along with the second count, so they agree with it
             // and only the two column counts conflict.
             f.ncols2 = 1;
             f.beg = {0};
             f.cnt = {1};
         }),
         1561},
        {"second row count below the first", 1, kSavFileTitle, fields([](lp_fields& f) { f.nrows2 = 0; }), 1561},
        {"negative columns", 1, kSavFileTitle, fields([](lp_fields& f) { f.ncols = -1; }), 1561},
        {"begin beyond the nonzeros", 1, kSavFileTitle, fields([](lp_fields& f) { f.beg = {0, 2}; }), 1561},
        {"count beyond the nonzeros", 1, kSavFileTitle, fields([](lp_fields& f) { f.cnt = {1, 5}; }), 1561},
        {"negative begin", 1, kSavFileTitle, fields([](lp_fields& f) { f.beg = {-1, 1}; }), 1561},
        {"row index out of range", 1, kSavFileTitle, fields([](lp_fields& f) { f.ind = {0, 1}; }), 1561},
        {"negative row index", 1, kSavFileTitle, fields([](lp_fields& f) { f.ind = {-1, 0}; }), 1561},
        {"name count differs", 1, kSavFileTitle, fields([](lp_fields& f) { f.colnames = 3; }), 1561},
        {"huge sizes", 1, kSavFileTitle, fields([](lp_fields& f) { f.nz = std::int64_t{1} << 40; }), 1561},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        mpstest::captured_env env;
        problem_holder p(env.get());
        // Filled beforehand so that a refused file can be seen to leave the three columns and the
        // name in place.
        build_small(env.get(), p.lp, 0.5);
        const std::string bytes = build_file(env.get(), [&](sav_writer* w) {
            write_head(w, r.version, r.title);
            write_lp_section(w, r.lp);
        });
        EXPECT_EQ(std::abs(read_bytes(env.get(), p.lp, bytes)), r.status);
        EXPECT_EQ(p.lp->data->ncols, 3);
        EXPECT_STREQ(p.lp->data->objname, "profit");
    }
    // A basis of other dimensions than the problem's.
    mpstest::captured_env env;
    // The LP section here is valid and only the basis behind it is wrong, three columns against
    // two. The problem must still end up with no columns, so it may not be filled before the basis
    // has been checked.
    problem_holder p(env.get());
    const std::string bytes = build_file(env.get(), [&](sav_writer* w) {
        write_head(w, 1, kSavFileTitle);
        write_lp_section(w, lp_fields{});
        const int c[] = {1, 0, 0};
        const int rs[] = {1};
        sav_open_section(w, kSavTagStart);
        sav_put_basis(w, 3, c, 1, rs);
        sav_close_section(w, kSavTagStart);
    });
    EXPECT_EQ(std::abs(read_bytes(env.get(), p.lp, bytes)), 1561);
    EXPECT_EQ(p.lp->data->ncols, 0);
}

// Every cut of a real file is refused without touching the problem.
TEST(SavFile, TruncatedFilesFailCleanly) {
    mpstest::captured_env env;
    temp_dir dir("sav");
    problem_holder a(env.get()), b(env.get());
    build_small(env.get(), a.lp, 0.5);
    const std::string f = dir.file("t.sav");
    ASSERT_EQ(sav_write_problem_file(env.get(), a.lp, f.c_str()), 0);
    const std::string all = slurp(f);
    // Tries prefixes from empty up to two bytes short of the file. Adding to n instead of
    // subtracting from the size keeps the unsigned bound from wrapping if the file were empty.
    for (std::size_t n = 0; n + 1 < all.size(); ++n) {
        // Rebuilt in each round with the offset -1.0, which differs from the 0.5 in the file, so
        // even a partly loaded problem would be noticed.
        build_small(env.get(), b.lp, -1.0);
        EXPECT_NE(read_bytes(env.get(), b.lp, all.substr(0, n)), 0) << n;
        ASSERT_EQ(b.lp->data->objoffset, -1.0) << n;
    }
    // The same problem then takes the complete file, which shows that the failed reads left it
    // usable.
    ASSERT_EQ(read_bytes(env.get(), b.lp, all), 0);
    expect_identical(a.lp, b.lp);
}

// On a device the name's suffix chooses the compression; the bytes are
// those of the file writer.
TEST(SavFile, WritingToADeviceGivesTheFileBytes) {
    mpstest::captured_env env;
    temp_dir dir("sav");
    problem_holder a(env.get()), b(env.get());
    build_small(env.get(), a.lp, 0.5);
    const std::string f = dir.file("d.sav");
    ASSERT_EQ(sav_write_problem_file(env.get(), a.lp, f.c_str()), 0);
    for (const char* name : {"x.sav", "x.sav.gz"}) {
        SCOPED_TRACE(name);
        zlmiodevice* dev = nullptr;
        ASSERT_EQ(iodev_open_memory(nullptr, 0, 2, &dev), 0);
        ZLMENVptr h = reinterpret_cast<ZLMENVptr>(env.get());
        ASSERT_EQ(ZLMEwriteprobdev(h, reinterpret_cast<ZLMLPptr>(a.lp), name, dev, nullptr), 0) << env.errors;
        // The device owns its memory, so the bytes are copied before it is closed.
        const std::string bytes(static_cast<const char*>(iodev_memory_data(dev)), iodev_memory_length(dev));
        iodev_close(&dev);
        // Compressed bytes are not compared with the plain file. The first byte of the gzip
        // signature is checked here, and the read below proves the content.
        if (std::strstr(name, ".gz") != nullptr) {
            ASSERT_GE(bytes.size(), 2u);
            EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1f);
        } else {
            EXPECT_TRUE(bytes == slurp(f));
        }
        // With no type given, the name alone must tell the reader the format and, for .gz, that
        // the bytes are compressed.
        ASSERT_EQ(io_readcopyprob_mem(env.get(), b.lp, name, bytes.data(), static_cast<std::int64_t>(bytes.size()),
                                      nullptr),
                  0)
            << env.errors;
        expect_identical(a.lp, b.lp);
    }
}

TEST(SavFile, UnopenableFilesAndMissingNames) {
    mpstest::captured_env env;
    problem_holder a(env.get());
    // The directory does not exist, so neither opening for reading (1423) nor for writing (1422)
    // can succeed. The sign of the status is left out of the check.
    EXPECT_EQ(std::abs(io_readcopyprob(env.get(), a.lp, "/nonexistent/x.sav", nullptr)), 1423);
    EXPECT_EQ(std::abs(io_writeprob(env.get(), a.lp, "/nonexistent/x.sav", nullptr)), 1422);
    auto* henv = reinterpret_cast<ZLMENVptr>(env.get());
    // A null file name has its own status, 1421, distinct from that of a file that cannot be
    // opened.
    EXPECT_EQ(ZLMsavwrite(henv, reinterpret_cast<ZLMLPptr>(a.lp), nullptr), 1421);
}

}  // namespace
}  // namespace zelmo
