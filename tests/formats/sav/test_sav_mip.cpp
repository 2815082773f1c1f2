// The MIP, indicator and piecewise-linear sections of SAV files and the
// name tables they embed: round trips through the file, the exact layout
// of the indicator section, staged MIP starts, and damaged sections that
// must be refused without touching the problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/lp/lp.hpp"
#include "formats/mps/mps.hpp"
#include "formats/mps/mps_test_util.hpp"
#include "formats/problem_test_util.hpp"
#include "formats/sav/sav_file.hpp"
#include "gencons/indicators.hpp"
#include "io/problem_file.hpp"
#include "mip/mip.hpp"
#include "presolve/reform_lists.hpp"
#include "problem/modify.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

using mpstest::problem_holder;
using mpstest::temp_dir;

// Binary mode keeps the bytes exact, since the results are compared with ==. A path that cannot be
// opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---------------------------------------------------------------- memory streams

struct string_sink {
    // Follows the fwrite pattern: size * count bytes are appended to the std::string behind user,
    // and the number of items is returned as fully written. The user pointer is the first argument
    // given to sav_encoder_create.
    static std::size_t put(const void* buf, std::size_t size, std::size_t count, void* user, int* error) {
        *error = 0;
        static_cast<std::string*>(user)->append(static_cast<const char*>(buf), size * count);
        return count;
    }
    // Nothing is held back here, because put has already appended its bytes to the string.
    static int flush(void*) { return 0; }
};

// A read position over a private copy of the bytes, so the caller's string may change or go away
// while a decoder still reads.
struct string_source {
    std::string data;
    std::size_t at = 0;
    // Follows the fread pattern, so size must not be 0. The end is reported together with the last
    // byte and not on a later empty call: with 10 bytes left and a request for 4096 items of size
    // 1, it copies 10, returns 10 and sets *at_end to 1.
    static std::size_t get(void* buf, std::size_t size, std::size_t count, void* user, int* error, int* at_end) {
        auto* s = static_cast<string_source*>(user);
        *error = 0;
        // Capping at what is left keeps at from passing data.size(), so the subtraction cannot
        // wrap around.
        const std::size_t n = std::min(size * count, s->data.size() - s->at);
        std::memcpy(buf, s->data.data() + s->at, n);
        s->at += n;
        *at_end = s->at == s->data.size();
        return n / size;
    }
};

// Bytes written by fill inside one outer [APPLICATION 1] element.
template <class Fill>
std::string build_file(zlmenv* env, Fill fill) {
    // The encoder keeps the address of out, so out has to live until the encoder is closed and is
    // returned only after that. The checks are EXPECT_ because ASSERT_ needs a function returning
    // void; fill may use ASSERT_ when it is a void lambda, but a failure there leaves the lambda
    // and the section is still closed.
    std::string out;
    sav_encoder* enc = sav_encoder_create(&out, &string_sink::put, &string_sink::flush);
    sav_writer w;
    sav_writer_init(&w, enc, env);
    EXPECT_EQ(sav_open_section(&w, kSavTagFile), 0);
    fill(&w);
    EXPECT_EQ(sav_close_section(&w, kSavTagFile), 0);
    EXPECT_EQ(sav_encoder_close(enc), 0);
    return out;
}

// Runs read inside the outer element of bytes; the status of read.
template <class Read>
int read_inside(zlmenv* env, const std::string& bytes, Read read) {
    // src is declared before the decoder and so outlives it. A result of -1 means that no decoder
    // could be created; if entering the outer element fails, that status is returned and read does
    // not run. The outer element is not left again, so read may stop halfway through it.
    string_source src{bytes};
    sav_decoder* dec = sav_decoder_create(&src, &string_source::get);
    if (dec == nullptr) return -1;
    sav_reader r;
    sav_reader_init(&r, dec, env);
    int st = sav_enter_section(&r, kSavTagFile);
    if (st == 0) st = read(&r);
    // Reached with any status from entering or reading, so the decoder is freed on failure too.
    sav_decoder_free(dec);
    return st;
}

// Reads straight from memory, which lets the tests cut or damage the bytes without writing them to
// disk first. The format is passed as "SAV" explicitly.
int read_bytes(zlmenv* env, zlmlp* lp, const std::string& bytes) {
    return io_readcopyprob_mem(env, lp, "m.sav", bytes.data(), static_cast<std::int64_t>(bytes.size()), "SAV");
}

// Uses the same file name in dir every time, so a second call replaces the first file. Results of
// earlier calls are unaffected because they are copies of the content.
std::string write_bytes(zlmenv* env, zlmlp* lp, const temp_dir& dir) {
    const std::string f = dir.file("m.sav");
    EXPECT_EQ(sav_write_problem_file(env, lp, f.c_str()), 0);
    return slurp(f);
}

// ---------------------------------------------------------------- a small MIP

// Four columns (binary, integer, two continuous), two rows.
void build_mip(zlmenv* env, zlmlp* lp) {
    // Each column has one matrix entry, which gives the rows b + 2u <= 10 and n + 3v >= 2. Column
    // 3 is the only one with a negative lower bound. Many tests below depend on the column count
    // of 4: valid column indices are 0 to 3.
    const double obj[] = {1, 2, 3, 4};
    const double rhs[] = {10, 2};
    const char sense[] = {'L', 'G'};
    const std::int64_t beg[] = {0, 1, 2, 3};
    const int cnt[] = {1, 1, 1, 1};
    const int ind[] = {0, 1, 0, 1};
    const double val[] = {1, 1, 2, 3};
    const double lb[] = {0, 0, 0, -5};
    const double ub[] = {1, 9, 7, 5};
    // Writable arrays, because the names are passed as char* and a string literal does not convert
    // to that.
    char c0[] = "b", c1[] = "n", c2[] = "u", c3[] = "v";
    char* cn[] = {c0, c1, c2, c3};
    // A failing ASSERT_ leaves this helper only; the calling test goes on with the problem as it
    // then is. The same holds for the other helpers here that return void.
    ASSERT_EQ(lp_copy_lp(env, lp, 4, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, cn, nullptr), 0);
    // One letter per column, in column order.
    ASSERT_EQ(mip_copy_ctype(env, lp, "BICC"), 0);
}

void add_sets(zlmenv* env, zlmlp* lp, bool named) {
    // Only the begins are passed, and the total of 5 closes the last set: set 0 is columns 2 and 3
    // with weights 1 and 2, set 1 is columns 0, 1 and 3 with weights 5, 6 and 7.5. Column 3 is in
    // both sets. Weights must differ within a set, as the store refuses equal ones.
    const std::int64_t beg[] = {0, 2};
    const int ind[] = {2, 3, 0, 1, 3};
    const double wt[] = {1, 2, 5, 6, 7.5};
    // The second name holds a two-byte UTF-8 character, so its length in bytes is not its length
    // in characters.
    char n0[] = "first", n1[] = "sec\xc3\xb6nd";
    char* names[] = {n0, n1};
    ASSERT_EQ(mip_copy_sos(env, lp, 2, 5, "12", beg, ind, wt, named ? names : nullptr), 0);
}

// The three forms: complemented if-and-only-if with two entries, an
// if-indicator without column and entries, and a named only-if.
void add_indicators(zlmenv* env, zlmlp* lp, bool named, bool columnless = true) {
    // Indicator 0 hangs on column 0, complemented, and implies 1.5u - 2v <= 4. The last one hangs
    // on column 1, uncomplemented, with 0.25v = -1. Tests refer to these by position, so the order
    // matters: with columnless set there are three, otherwise two.
    const int i0[] = {2, 3};
    const double v0[] = {1.5, -2};
    ASSERT_EQ(ind_add(env, lp, 0, 1, 2, 4.0, 'L', i0, v0, kIndIff, named ? "c_one" : nullptr), 0);
    if (columnless) {
        ASSERT_EQ(ind_add(env, lp, -1, 0, 0, 0.0, 'G', nullptr, nullptr, kIndIf, named ? "c_two" : nullptr), 0);
    }
    const int i2[] = {3};
    const double v2[] = {0.25};
    ASSERT_EQ(ind_add(env, lp, 1, 0, 1, -1.0, 'E', i2, v2, kIndOnlyIf, named ? "c_three" : nullptr), 0);
}

// One indicator copied out of a problem, so that the lists of two problems can be compared with
// ==. The defaulted comparison covers every member and compares the doubles exactly, which is
// right for values that should survive a file unchanged.
struct ind_view {
    int col, comp, type, nz;
    char sense;
    double rhs;
    std::vector<int> ind;
    std::vector<double> val;
    std::string name;
    bool operator==(const ind_view&) const = default;
};

std::vector<ind_view> indicators_of(zlmenv* env, zlmlp* lp) {
    std::vector<ind_view> out;
    for (int i = 0; i < ind_count(env, lp); ++i) {
        ind_view v{};
        // Room for 16 entries is ample, as the indicators listed through this helper have at most
        // two.
        int ind[16];
        double val[16];
        int surplus = 0;
        EXPECT_EQ(ind_get(env, lp, &v.col, &v.comp, &v.nz, &v.sense, &v.rhs, &v.type, ind, val, 16, &surplus, i), 0);
        v.ind.assign(ind, ind + v.nz);
        v.val.assign(val, val + v.nz);
        // A problem without names and an indicator without a name both give "", so the two cases
        // compare equal.
        const char* n = ind_has_names(lp) ? ind_name(env, lp, i) : nullptr;
        v.name = n != nullptr ? n : "";
        out.push_back(v);
    }
    return out;
}

void expect_same_sets(const zlmlp* a, const zlmlp* b) {
    const sos_data* x = a->data->sos;
    const sos_data* y = b->data->sos;
    // Two problems without sets count as equal. If just one of them has sets the comparison stops
    // here, before a null pointer is followed.
    ASSERT_EQ(x == nullptr, y == nullptr);
    if (x == nullptr) return;
    ASSERT_EQ(x->count, y->count);
    // begin has count + 1 positions and the last one is the number of members. Both sizes are
    // asserted before the loops, because the loops run on x's sizes and would otherwise index past
    // the arrays of y.
    ASSERT_EQ(x->begin[x->count], y->begin[y->count]);
    for (int i = 0; i <= x->count; ++i) EXPECT_EQ(x->begin[i], y->begin[i]);
    // The type letters are taken with an explicit length instead of relying on a terminating zero.
    EXPECT_EQ(std::string(x->type, x->count), std::string(y->type, y->count));
    for (std::int64_t k = 0; k < x->begin[x->count]; ++k) {
        EXPECT_EQ(x->index[k], y->index[k]);
        EXPECT_EQ(x->weight[k], y->weight[k]);
    }
    ASSERT_EQ(x->names == nullptr, y->names == nullptr);
    if (x->names != nullptr) {
        for (int i = 0; i < x->count; ++i) EXPECT_STREQ(names_get(x->names, i), names_get(y->names, i));
    }
}

// ---------------------------------------------------------------- round trips

TEST(SavMip, TypesSetsAndIndicatorsReadBackWithTheSameBytes) {
    // Problem a is written, read into b, and b is written again. Comparing the views finds lost or
    // changed data, and comparing the bytes finds differences that the views do not show. The
    // unnamed pass covers files without the two name tables.
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        mpstest::captured_env env;
        temp_dir dir("savmip");
        problem_holder a(env.get()), b(env.get());
        build_mip(env.get(), a.lp);
        add_sets(env.get(), a.lp, named);
        add_indicators(env.get(), a.lp, named);
        const std::string bytes = write_bytes(env.get(), a.lp, dir);
        ASSERT_EQ(read_bytes(env.get(), b.lp, bytes), 0) << env.errors;
        // An element the reader did not expect inside a section would be ignored with a warning,
        // so no warnings means the sections were consumed as written.
        EXPECT_EQ(env.warnings, "");
        ASSERT_EQ(b.lp->data->ncols, 4);
        EXPECT_EQ(std::string(b.lp->data->ctype, 4), "BICC");
        expect_same_sets(a.lp, b.lp);
        EXPECT_EQ(indicators_of(env.get(), a.lp), indicators_of(env.get(), b.lp));
        // These two values are checked on their own, because a and b would still compare equal if
        // ind_get dropped the complement or the missing column for both.
        EXPECT_EQ(indicators_of(env.get(), b.lp)[0].comp, 1);
        EXPECT_EQ(indicators_of(env.get(), b.lp)[1].col, -1);
        EXPECT_EQ(write_bytes(env.get(), b.lp, dir), bytes);
    }
}

// Covers the writing side, where a plain MIP gets no extra sections, and the reading side, where
// such a file leaves a problem without sets and indicators.
TEST(SavMip, ProblemsWithoutMipDataWriteNoMipSections) {
    mpstest::captured_env env;
    temp_dir dir("savmip");
    problem_holder a(env.get()), b(env.get());
    build_mip(env.get(), a.lp);
    const std::string bytes = write_bytes(env.get(), a.lp, dir);
    // [APPLICATION 5], 7 and 30 have the identifiers 65, 67 and 7E; none
    // stands at the top level behind the LP section.
    build_mip(env.get(), b.lp);
    // b gets sets and indicators of its own before the read. Absent sections must therefore clear
    // what was there instead of leaving it in place.
    add_sets(env.get(), b.lp, true);
    add_indicators(env.get(), b.lp, false);
    ASSERT_EQ(read_bytes(env.get(), b.lp, bytes), 0);
    EXPECT_EQ(b.lp->data->sos, nullptr);
    EXPECT_EQ(ind_count(env.get(), b.lp), 0);
    EXPECT_EQ(write_bytes(env.get(), b.lp, dir), bytes);
}

// The section of two indicators element by element.
TEST(SavMip, IndicatorSectionLayout) {
    mpstest::captured_env env;
    problem_holder a(env.get());
    build_mip(env.get(), a.lp);
    const int i0[] = {2, 3};
    const double v0[] = {1.5, -2};
    ASSERT_EQ(ind_add(env.get(), a.lp, 1, 1, 2, 4.0, 'L', i0, v0, kIndIff, nullptr), 0);
    ASSERT_EQ(ind_add(env.get(), a.lp, -1, 0, 0, 0.0, 'G', nullptr, nullptr, kIndIf, nullptr), 0);
    // The section is written by itself, without header or LP data, so it is the first thing behind
    // the outer element when it is read back.
    const std::string bytes = build_file(env.get(), [&](sav_writer* w) { ASSERT_EQ(sav_write_indicators(w, a.lp), 0); });
    const int st = read_inside(env.get(), bytes, [&](sav_reader* r) {
        std::int32_t n = 0, col[2], type[2], ind[2];
        std::int64_t nz = 0, beg[2], end[2];
        double rhs[2], val[2];
        char sense[2];
        int s = sav_enter_section(r, kSavTagIndicators);
        // The elements have no names and are known by their position, so the reads must stay in
        // this order. A step runs only while the earlier ones succeeded, and the first failing
        // status is what read_inside returns.
        if (s == 0) s = sav_get_int(r, &n);
        if (s == 0) s = sav_get_long(r, &nz);
        if (s == 0) s = sav_get_int_array(r, 2, col);
        if (s == 0) s = sav_get_int_array(r, 2, type);
        if (s == 0) s = sav_get_double_array(r, 2, rhs, -1);
        if (s == 0) s = sav_get_chars(r, 2, sense, -1);
        if (s == 0) s = sav_get_long_array(r, 2, beg);
        if (s == 0) s = sav_get_long_array(r, 2, end);
        if (s == 0) s = sav_get_int_array(r, 2, ind);
        if (s == 0) s = sav_get_double_array(r, 2, val, -1);
        // Starts at 1 so that the check for 0 proves the call changed it. These indicators are
        // unnamed, so no name table may follow the values.
        int more = 1;
        if (s == 0) s = sav_next_is_tag(r, kSavTagNameTable, &more);
        EXPECT_EQ(more, 0);
        EXPECT_EQ(n, 2);
        EXPECT_EQ(nz, 2);
        EXPECT_EQ(std::vector<int>(col, col + 2), (std::vector<int>{1, -1}));
        // The complement travels as the sign of the type: the complemented if-and-only-if is
        // written as -3, the uncomplemented if as 1.
        EXPECT_EQ(std::vector<int>(type, type + 2), (std::vector<int>{-3, 1}));
        EXPECT_EQ(std::vector<std::int64_t>(beg, beg + 2), (std::vector<std::int64_t>{0, 2}));
        // The second indicator has no entries, so its begin and its end are both 2, the total
        // number of entries.
        EXPECT_EQ(std::vector<std::int64_t>(end, end + 2), (std::vector<std::int64_t>{2, 2}));
        EXPECT_EQ(std::string(sense, 2), "LG");
        EXPECT_EQ(std::vector<int>(ind, ind + 2), (std::vector<int>{2, 3}));
        EXPECT_EQ(val[1], -2.0);
        return s;
    });
    EXPECT_EQ(st, 0);
}

// A presolved problem's compact table goes out as type-1 entries with
// begins 0, 1, 2 and comes back as store indicators.
TEST(SavMip, CompactTableReadsBackAsStoreIndicators) {
    mpstest::captured_env env;
    temp_dir dir("savmip");
    problem_holder a(env.get()), b(env.get());
    build_mip(env.get(), a.lp);
    // An appended row gives the indicator column, the single entry column, the complement flag,
    // the sense and the right-hand side. The second call thus means column 1, complemented, with
    // column 3 >= -1.
    ind_table* t = nullptr;
    ASSERT_EQ(ind_table_new(env.get(), 4, &t), 0);
    ASSERT_EQ(ind_table_append(env.get(), t, 0, 2, 0, 'L', 3.0, -1, nullptr), 0);
    ASSERT_EQ(ind_table_append(env.get(), t, 1, 3, 1, 'G', -1.0, -1, nullptr), 0);
    ASSERT_EQ(ind_table_append(env.get(), t, 0, 3, 0, 'E', 0.5, -1, nullptr), 0);
    // From here on the table belongs to the problem; the test does not free t itself.
    a.lp->data->indicators = t;
    const std::string section = build_file(env.get(), [&](sav_writer* w) { ASSERT_EQ(sav_write_indicators(w, a.lp), 0); });
    read_inside(env.get(), section, [&](sav_reader* r) {
        // The column and type arrays are read into the same buffer, one over the other: they have
        // to be passed over to reach the begins, but their content is not checked here.
        std::int32_t n = 0, skip[3];
        std::int64_t nz = 0, beg[3], end[3];
        double d[3];
        char c[3];
        sav_enter_section(r, kSavTagIndicators);
        sav_get_int(r, &n), sav_get_long(r, &nz);
        sav_get_int_array(r, 3, skip), sav_get_int_array(r, 3, skip);
        sav_get_double_array(r, 3, d, -1), sav_get_chars(r, 3, c, -1);
        sav_get_long_array(r, 3, beg), sav_get_long_array(r, 3, end);
        // Every row of the table has exactly one entry, so the begins count up by one and each end
        // is its begin plus 1.
        EXPECT_EQ(std::vector<std::int64_t>(beg, beg + 3), (std::vector<std::int64_t>{0, 1, 2}));
        EXPECT_EQ(std::vector<std::int64_t>(end, end + 3), (std::vector<std::int64_t>{1, 2, 3}));
        return 0;
    });
    ASSERT_EQ(read_bytes(env.get(), b.lp, write_bytes(env.get(), a.lp, dir)), 0) << env.errors;
    const std::vector<ind_view> got = indicators_of(env.get(), b.lp);
    ASSERT_EQ(got.size(), 3u);
    // The table was given no coefficient; the entry comes back with an explicit 1.0 on column 3.
    EXPECT_EQ(got[1], (ind_view{1, 1, 1, 1, 'G', -1.0, {3}, {1.0}, ""}));
    EXPECT_EQ(got[2], (ind_view{0, 0, 1, 1, 'E', 0.5, {3}, {1.0}, ""}));
}

// ---------------------------------------------------------------- MIP starts

// Three starts, the second empty and the third rebuilt (effort -1), with
// names; what [27] holds is staged exactly.
TEST(SavMip, MipStartsAreStagedAsWritten) {
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        mpstest::captured_env env;
        // Start 0 sets columns 0 and 3, start 1 sets none and has null arrays, and start 2 sets
        // column 1. The begins checked below follow from these counts: 0, then 2, 2 + 0 = 2, and 2
        // + 1 = 3.
        const std::int32_t cnt[] = {2, 0, 1};
        const std::int32_t i0[] = {0, 3}, i2[] = {1};
        const double v0[] = {1.0, -2.5}, v2[] = {4.0};
        const std::int32_t* idx[] = {i0, nullptr, i2};
        const double* vals[] = {v0, nullptr, v2};
        const std::int32_t effort[] = {3, 0, -1};
        int st = 0;
        // The name table is built in both passes and freed at the end of each, but it reaches the
        // writer only in the named one.
        name_set* names = names_create(env_alloc_of(env.get()), 3, 32, 'm', 0, &st);
        const char* given[] = {"warm", "cold", "m3"};
        ASSERT_EQ(names_add(env_alloc_of(env.get()), names, 3, given), 0);
        // The view only points at the arrays above and at names, so they must stay alive until
        // build_file has returned.
        const sav_mipstart_view v{3, cnt, idx, vals, effort, named ? names : nullptr};
        const std::string bytes = build_file(env.get(), [&](sav_writer* w) {
            // sav_write_mipstarts writes just its own part, so the test supplies the MIP section
            // that sav_read_mip expects around it.
            ASSERT_EQ(sav_open_section(w, kSavTagMip), 0);
            ASSERT_EQ(sav_write_mipstarts(w, &v), 0);
            ASSERT_EQ(sav_close_section(w, kSavTagMip), 0);
        });
        sav_stage s{};
        // The stage starts zeroed, and ncols must be set before reading because the column indices
        // are checked against it.
        s.ncols = 4;
        ASSERT_EQ(read_inside(env.get(), bytes, [&](sav_reader* r) { return sav_read_mip(r, &s); }), 0);
        EXPECT_EQ(s.have_starts, 1);
        ASSERT_EQ(s.nstarts, 3);
        EXPECT_EQ(std::vector<std::int64_t>(s.startbeg, s.startbeg + 4), (std::vector<std::int64_t>{0, 2, 2, 3}));
        // The entries of all starts lie end to end: 0 and 3 from the first, then 1 from the third.
        // The begins tell them apart.
        EXPECT_EQ(std::vector<int>(s.startind, s.startind + 3), (std::vector<int>{0, 3, 1}));
        EXPECT_EQ(s.startval[1], -2.5);
        EXPECT_EQ(std::vector<int>(s.starteffort, s.starteffort + 3), (std::vector<int>{3, 0, -1}));
        ASSERT_EQ(s.startnames != nullptr, named);
        if (named) {
            EXPECT_STREQ(names_get(s.startnames, 1), "cold");
        }
        // A start naming a column beyond the problem is refused.
        sav_stage small{};
        // With three columns the valid indices are 0 to 2, so the entry on column 3 in the first
        // start is out of range.
        small.ncols = 3;
        EXPECT_EQ(read_inside(env.get(), bytes, [&](sav_reader* r) { return sav_read_mip(r, &small); }), 1561);
        // The stage is freed after the refused read too, since reading may have filled part of it
        // before it failed.
        sav_stage_free(env.get(), &small);
        sav_stage_free(env.get(), &s);
        names_free(env_alloc_of(env.get()), &names);
        // An empty set writes no [27].
        const sav_mipstart_view none{0, nullptr, nullptr, nullptr, nullptr, nullptr};
        const std::string empty = build_file(env.get(), [&](sav_writer* w) { ASSERT_EQ(sav_write_mipstarts(w, &none), 0); });
        // Just the outer element is left: one identifier byte and one length byte saying 0.
        EXPECT_EQ(empty.size(), 2u);
    }
}

// ---------------------------------------------------------------- damaged sections

// A valid file with the MIP problem's LP data, then the caller's sections.
template <class Fill>
std::string mip_file(zlmenv* env, Fill fill) {
    // The LP part is always that of build_mip, so in the tests below a refusal comes from what
    // fill adds, and a column index is out of range from 4 on.
    problem_holder a(env);
    build_mip(env, a.lp);
    return build_file(env, [&](sav_writer* w) {
        sav_put_file_header(w);
        sav_write_objname(w, a.lp);
        sav_write_lp(w, a.lp);
        fill(w);
    });
}

// Writes what it is given without checking, so count, total and the array lengths can contradict
// each other. Each array goes out with its own size, not with count. types must hold at least
// count characters.
void sos_section(sav_writer* w, int count, std::int64_t total, const char* types, std::vector<std::int64_t> beg,
                 std::vector<int> ind, double step = 1.0) {
    std::vector<double> wt(ind.size());
    // The default step gives the weights 1, 2, 3 and so on; a step of 0 makes them all equal,
    // which is how the case of equal weights is built.
    for (std::size_t k = 0; k < wt.size(); ++k) wt[k] = step * static_cast<double>(k + 1);
    sav_open_section(w, kSavTagMip);
    sav_open_section(w, kSavTagSos);
    sav_put_int(w, count);
    sav_put_long(w, total);
    sav_put_chars(w, count, types, -1);
    sav_put_long_array(w, static_cast<std::int64_t>(beg.size()), beg.data());
    sav_put_int_array(w, static_cast<std::int64_t>(ind.size()), ind.data());
    sav_put_double_array(w, static_cast<std::int64_t>(wt.size()), wt.data(), -1);
    sav_close_section(w, kSavTagSos);
    sav_close_section(w, kSavTagMip);
}

// The defaults describe one consistent indicator: column 0, type 1, and a single entry on column 2
// at position 0. A damaged case changes one aspect of it, so it is clear what the reader refused.
struct ind_fields {
    int n = 1;
    std::int64_t nz = 1;
    std::vector<int> col = {0}, type = {1}, ind = {2};
    std::vector<std::int64_t> beg = {0}, end = {1};
};

// The right-hand sides and senses follow n, while the other arrays go out with their own sizes.
// With n = 3 the section has three of the former but still a single column, type, begin and end.
// The fixed values d and "LLLL" allow up to four.
void ind_section(sav_writer* w, const ind_fields& f) {
    const double d[4] = {1, 2, 3, 4};
    sav_open_section(w, kSavTagIndicators);
    sav_put_int(w, f.n);
    sav_put_long(w, f.nz);
    sav_put_int_array(w, static_cast<std::int64_t>(f.col.size()), f.col.data());
    sav_put_int_array(w, static_cast<std::int64_t>(f.type.size()), f.type.data());
    sav_put_double_array(w, f.n, d, -1);
    sav_put_chars(w, f.n, "LLLL", -1);
    sav_put_long_array(w, static_cast<std::int64_t>(f.beg.size()), f.beg.data());
    sav_put_long_array(w, static_cast<std::int64_t>(f.end.size()), f.end.data());
    sav_put_int_array(w, static_cast<std::int64_t>(f.ind.size()), f.ind.data());
    sav_put_double_array(w, static_cast<std::int64_t>(f.ind.size()), d, -1);
    sav_close_section(w, kSavTagIndicators);
}

// m and p are counts that are written as given, even when zero or negative. The defaults are valid
// for the four columns of build_mip, with column 3 as the result and column 2 as the argument.
struct pwl_fields {
    int m = 1, y = 3, x = 2, p = 2;
};

// Called back for each item of the sequence; the item number is ignored, so all items are alike.
// The count p goes out unchanged, but the arrays behind it are cut to length 0 when p is not
// positive. p may be 3 at most, the size of d.
int put_pwl_item(sav_writer* w, std::int64_t, void* user) {
    const auto* f = static_cast<const pwl_fields*>(user);
    const double d[3] = {0, 1, 2};
    sav_open_section(w, kSavTagPwlItem);
    sav_put_int(w, f->y);
    sav_put_int(w, f->x);
    sav_put_double(w, -1.0);
    sav_put_double(w, 1e20);
    sav_put_int(w, f->p);
    sav_put_double_array(w, f->p > 0 ? f->p : 0, d, -1);
    sav_put_double_array(w, f->p > 0 ? f->p : 0, d, -1);
    return sav_close_section(w, kSavTagPwlItem);
}

void pwl_section(sav_writer* w, pwl_fields f) {
    sav_open_section(w, kSavTagPwl);
    sav_put_int(w, f.m);
    // The stated count may be negative but the sequence may not, so m = -2 gives the count -2
    // followed by an empty sequence. &f is valid here because f is the function's own copy and the
    // sequence is written before it returns.
    sav_put_sequence(w, f.m > 0 ? f.m : 0, put_pwl_item, &f);
    sav_close_section(w, kSavTagPwl);
}

// Each row writes a readable LP part followed by one bad section, and reads it into a problem that
// already holds indicators. That shows both the status and that nothing was replaced halfway.
TEST(SavMip, DamagedSectionsAreRefusedAndLeaveTheProblemAlone) {
    struct row {
        const char* what;
        std::function<void(sav_writer*)> fill;
        int status;
    };
    // Applies one change to the default indicator and returns a fill function. f is captured by
    // value because the local one is gone by the time the row runs.
    auto ind_with = [](auto change) {
        ind_fields f;
        change(f);
        return [f](sav_writer* w) { ind_section(w, f); };
    };
    // The limits come from the numbers in each row. Begin 5 lies past a total of 3, member 4 past
    // columns 0 to 3, and end 2 past the single entry of the default indicator. The arrays
    // themselves are readable in most rows, so the reader has to compare the values and cannot
    // rely on a failed read.
    const row rows[] = {
        {"set begin past the members", [](sav_writer* w) { sos_section(w, 2, 3, "11", {0, 5}, {0, 1, 2}); }, 1561},
        {"set begins descending", [](sav_writer* w) { sos_section(w, 2, 3, "11", {2, 1}, {0, 1, 2}); }, 1561},
        {"member beyond the columns", [](sav_writer* w) { sos_section(w, 1, 2, "1", {0}, {0, 4}); }, 1561},
        {"negative member", [](sav_writer* w) { sos_section(w, 1, 2, "2", {0}, {-1, 0}); }, 1561},
        {"unknown set type", [](sav_writer* w) { sos_section(w, 1, 2, "3", {0}, {0, 1}); }, 1561},
        {"equal weights, refused by the store", [](sav_writer* w) { sos_section(w, 1, 2, "1", {0}, {0, 1}, 0.0); },
         ZLMERR_UNIQUE_WEIGHTS},
        {"fewer members than the total", [](sav_writer* w) { sos_section(w, 1, 5, "1", {0}, {0, 1}); }, 1561},
        {"indicator end past the entries", ind_with([](ind_fields& f) { f.end = {2}; }), 1561},
        {"indicator begin after its end", ind_with([](ind_fields& f) { f.beg = {1}, f.end = {0}; }), 1561},
        {"indicator column beyond the columns", ind_with([](ind_fields& f) { f.col = {4}; }), 1561},
        {"entry column beyond the columns", ind_with([](ind_fields& f) { f.ind = {7}; }), 1561},
        {"indicator type zero", ind_with([](ind_fields& f) { f.type = {0}; }), 1561},
        {"indicator count beyond the arrays", ind_with([](ind_fields& f) { f.n = 3; }), 1561},
        {"negative indicator count", ind_with([](ind_fields& f) { f.n = -1; }), 1561},
        {"breakpoint count zero", [](sav_writer* w) { pwl_section(w, {1, 3, 2, 0}); }, 1213},
        {"argument beyond the columns", [](sav_writer* w) { pwl_section(w, {1, 3, 4, 2}); }, 1200},
        {"negative result column", [](sav_writer* w) { pwl_section(w, {1, -1, 2, 2}); }, 1200},
        {"negative constraint count", [](sav_writer* w) { pwl_section(w, {-2, 3, 2, 2}); }, 1001},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Every row gets a new environment and a new problem, so an earlier refusal cannot
        // influence a later one.
        mpstest::captured_env env;
        const std::string bytes = mip_file(env.get(), r.fill);
        problem_holder p(env.get());
        build_mip(env.get(), p.lp);
        add_indicators(env.get(), p.lp, true);
        // Only the size of the status is compared, so its sign does not matter here.
        EXPECT_EQ(std::abs(read_bytes(env.get(), p.lp, bytes)), r.status);
        // Still the three indicators added above. The sets must stay absent as well, also when the
        // members were readable and the refusal came from the store.
        EXPECT_EQ(ind_count(env.get(), p.lp), 3);
        EXPECT_EQ(p.lp->data->sos, nullptr);
    }
}

TEST(SavMip, ExtraElementsInSectionsAreSkippedWithTheirLines) {
    mpstest::captured_env env;
    const std::string bytes = mip_file(env.get(), [](sav_writer* w) {
        sav_open_section(w, kSavTagMip);
        // A lone integer where the MIP section would hold its subsections, so there is nothing in
        // it to use.
        sav_put_int(w, 5);
        sav_close_section(w, kSavTagMip);
        sav_open_section(w, kSavTagIndicators);
        sav_put_int(w, 0);
        sav_put_long(w, 0);
        // Eight empty arrays fill the places for columns, types, right-hand sides, senses, begins,
        // ends, entry columns and values. The 9 behind them is then the first element that does
        // not belong to the section.
        for (int k = 0; k < 8; ++k) sav_put_int_array(w, 0, nullptr);
        sav_put_int(w, 9);
        sav_close_section(w, kSavTagIndicators);
    });
    problem_holder p(env.get());
    ASSERT_EQ(read_bytes(env.get(), p.lp, bytes), 0) << env.errors;
    // The general line appears once, before the first detail, although two sections have extra
    // data; each of them adds its own line.
    EXPECT_EQ(env.warnings,
              "Warning: Additional data in SAV file ignored.\n"
              "Warning: - additional MIP data ignored.\n"
              "Warning: - additional indicator information ignored.\n");
}

// Every prefix of a file with sets and indicators fails without touching
// the problem; the whole file reads back.
TEST(SavMip, TruncatedMipFilesFailCleanly) {
    mpstest::captured_env env;
    temp_dir dir("savmip");
    problem_holder a(env.get()), b(env.get());
    build_mip(env.get(), a.lp);
    add_sets(env.get(), a.lp, true);
    add_indicators(env.get(), a.lp, true);
    const std::string all = write_bytes(env.get(), a.lp, dir);
    // b has the same columns but no sets or indicators, so any that show up after a failed read
    // must have come from the cut file.
    build_mip(env.get(), b.lp);
    // The same b takes all the cuts in turn, so leftovers of any failed read would be seen.
    // ASSERT_ stops at the first such leftover, as later rounds would only repeat it.
    for (std::size_t n = 0; n + 1 < all.size(); ++n) {
        EXPECT_NE(read_bytes(env.get(), b.lp, all.substr(0, n)), 0) << n;
        ASSERT_EQ(b.lp->data->sos, nullptr) << n;
        ASSERT_EQ(ind_count(env.get(), b.lp), 0) << n;
    }
    // Also shows that b is still usable after all the failed reads.
    ASSERT_EQ(read_bytes(env.get(), b.lp, all), 0);
    EXPECT_EQ(indicators_of(env.get(), a.lp), indicators_of(env.get(), b.lp));
}

// Random damage to a file with sets, indicators and their names: any
// status, never a crash or a bad access (run under AddressSanitizer); what
// reads is written again.
TEST(SavMip, CorruptedMipFilesNeverCrash) {
    mpstest::captured_env env;
    temp_dir dir("savmip");
    problem_holder a(env.get());
    build_mip(env.get(), a.lp);
    add_sets(env.get(), a.lp, true);
    add_indicators(env.get(), a.lp, true);
    const std::string all = write_bytes(env.get(), a.lp, dir);
    // A fixed seed makes every run damage the same bytes. It must not be 0, because the shifts and
    // exclusive-ors below would then give 0 forever.
    std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
    auto next = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    int read_ok = 0;
    // The rounds share one random sequence, and the number of draws depends on flips. A failing
    // round can therefore be repeated only by running from round 0.
    for (int round = 0; round < 1500; ++round) {
        std::string bytes = all;
        const int flips = 1 + static_cast<int>(next() % 3);
        // In an assignment the right side is evaluated first, so the new byte is drawn before its
        // position; splitting the statement the other way round would change the whole sequence. A
        // drawn byte may equal the old one, or hit the same position twice, so some rounds change
        // fewer bytes than flips says.
        for (int f = 0; f < flips; ++f) bytes[next() % bytes.size()] = static_cast<char>(next() & 0xff);
        problem_holder b(env.get());
        if (read_bytes(env.get(), b.lp, bytes) == 0) {
            ++read_ok;
            // A file that reads may still hold changed values, so the problem is not compared with
            // a. What is required is that it can be written and that the result reads into a fresh
            // problem.
            std::string again = write_bytes(env.get(), b.lp, dir);
            problem_holder c(env.get());
            EXPECT_EQ(read_bytes(env.get(), c.lp, again), 0) << round;
        }
    }
    // Makes sure that the branch above ran at all; otherwise the test would pass with every file
    // refused.
    EXPECT_GT(read_ok, 0);
}

// ---------------------------------------------------------------- name tables

std::vector<std::string> names_round_trip(zlmenv* env, const std::vector<std::string>& given, std::string* bytes) {
    int st = 0;
    name_set* t = names_create(env_alloc_of(env), 1, 8, 'z', 0, &st);
    std::vector<const char*> p;
    // The pointers refer to the strings in given, which must stay unchanged until names_add has
    // returned.
    for (const std::string& s : given) p.push_back(s.c_str());
    EXPECT_EQ(names_add(env_alloc_of(env), t, static_cast<int>(p.size()), p.data()), 0);
    *bytes = build_file(env, [&](sav_writer* w) { EXPECT_EQ(names_write_sav(w, t), 0); });
    name_set* back = nullptr;
    EXPECT_EQ(read_inside(env, *bytes, [&](sav_reader* r) { return names_read_sav(r, &back); }), 0);
    std::vector<std::string> out;
    // back may stay null for an empty table. The result is then an empty list, which is what the
    // empty case expects.
    if (back != nullptr) {
        EXPECT_EQ(back->letter, 'z');
        EXPECT_EQ(back->name_step, t->name_step);
        for (int i = 0; i < back->count; ++i) out.emplace_back(names_get(back, i));
    }
    names_free(env_alloc_of(env), &t);
    names_free(env_alloc_of(env), &back);
    return out;
}

TEST(SavNameTables, RoundTripsAndGoldenBytes) {
    mpstest::captured_env env;
    std::string bytes;
    // The cases are an empty table, a single name, and names with two- and three-byte UTF-8
    // characters, two of which differ only in their last byte.
    std::vector<std::vector<std::string>> cases = {{}, {"one"}, {"a\xc3\xa9", "a\xc3\xa8", "\xe2\x82\xac", "x"}};
    std::vector<std::string> many;
    // The names are in number order, not in text order: name_2 comes before name_10. A table that
    // came back sorted would fail the comparison.
    for (int i = 0; i < 500; ++i) many.push_back("name_" + std::to_string(i));
    cases.push_back(many);
    for (const auto& c : cases) EXPECT_EQ(names_round_trip(env.get(), c, &bytes), c);
    // Two names: [20]{1000, 6000, 1, 'z', [19]{2, 5, SEQUENCE{"a", "bc"}}}.
    names_round_trip(env.get(), {"a", "bc"}, &bytes);
    const unsigned char golden[] = {0x61, 0x21, 0x74, 0x1F, 0x02, 0x02, 0x03, 0xE8, 0x02, 0x02, 0x17, 0x70,
                                    0x02, 0x01, 0x01, 0x0C, 0x01, 0x7A, 0x73, 0x0F, 0x02, 0x01, 0x02, 0x02,
                                    0x01, 0x05, 0x30, 0x07, 0x0C, 0x01, 0x61, 0x0C, 0x02, 0x62, 0x63};
    // The length is given explicitly because the array has no terminating zero.
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(golden), sizeof golden));
    // Every cut of the table is an error, never a crash.
    for (std::size_t n = 0; n + 1 < bytes.size(); ++n) {
        name_set* back = nullptr;
        std::string cut = bytes.substr(0, n);
        EXPECT_NE(read_inside(env.get(), cut, [&](sav_reader* r) { return names_read_sav(r, &back); }), 0) << n;
        // A refused table must leave the caller's pointer null, so there is nothing to free here.
        EXPECT_EQ(back, nullptr);
    }
}

TEST(SavNameTables, LyingCountsAreRefused) {
    mpstest::captured_env env;
    // count and used are what the section claims, written is how many names really follow. The
    // section is put together by hand so that these can disagree.
    struct row {
        const char* what;
        int count;
        std::int64_t used;
        int written;
    };
    // Honest values would be 2 names and a store of 8: "abc" and "def" take three letters and a
    // terminating zero each. Each row departs from that in one number.
    const row rows[] = {
        {"count above the names", 3, 8, 2},
        {"store smaller than the names", 2, 3, 2},
        {"negative store", 2, -1, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const char* names[] = {"abc", "def"};
        const std::string bytes = build_file(env.get(), [&](sav_writer* w) {
            sav_open_section(w, 20);
            sav_put_int(w, 100), sav_put_long(w, 600), sav_put_int(w, 1), sav_put_char(w, 'x');
            sav_open_section(w, 19);
            sav_put_int(w, r.count), sav_put_long(w, r.used);
            sav_put_string_array(w, r.written, names);
            sav_close_section(w, 19);
            sav_close_section(w, 20);
        });
        name_set* back = nullptr;
        const int st = read_inside(env.get(), bytes, [&](sav_reader* rd) { return names_read_sav(rd, &back); });
        // Either status will do; what matters is that the table is refused and no half-read one is
        // handed out.
        EXPECT_TRUE(st == 1561 || st == 1564) << st;
        EXPECT_EQ(back, nullptr);
    }
}

// A names element too long for the writer's buffer gets the indefinite
// form, so nothing bounds the store size it claims: the store grows with
// the names instead (an allocation of the claim fails under AddressSanitizer).
TEST(SavNameTables, ClaimedStoreSizeOfAnIndefiniteSectionIsNotAllocated) {
    mpstest::captured_env env;
    std::vector<std::string> given;
    std::vector<const char*> p;
    for (int i = 0; i < 3000; ++i) given.push_back("column_name_" + std::to_string(i));
    // The pointers are collected in a second loop, once given is complete. Growing the vector
    // moves the strings, and the characters of a short string move with it.
    for (const std::string& g : given) p.push_back(g.c_str());
    const std::string bytes = build_file(env.get(), [&](sav_writer* w) {
        sav_open_section(w, 20);
        sav_put_int(w, 100), sav_put_long(w, 600), sav_put_int(w, 1), sav_put_char(w, 'x');
        sav_open_section(w, 19);
        // Claims 2^50 bytes. The 3000 names really need 49890: 36000 for the common prefix, 10890
        // digits and 3000 terminating zeros.
        sav_put_int(w, 3000), sav_put_long(w, std::int64_t{1} << 50);
        sav_put_string_array(w, 3000, p.data());
        sav_close_section(w, 19);
        sav_close_section(w, 20);
    });
    // Checks the setup. With a definite length the claim could be compared with the size of the
    // section, and this test would no longer show what it is meant to.
    ASSERT_EQ(static_cast<unsigned char>(bytes[1]), 0x80);  // indefinite
    name_set* back = nullptr;
    ASSERT_EQ(read_inside(env.get(), bytes, [&](sav_reader* r) { return names_read_sav(r, &back); }), 0);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->count, 3000);
    // The last name shows that the store kept growing correctly up to the end.
    EXPECT_STREQ(names_get(back, 2999), "column_name_2999");
    // The limit of 1048576 is about twenty times what the names need, so it allows for generous
    // growth but not for the claimed size.
    EXPECT_LT(back->store_capacity, std::int64_t{1} << 20);
    names_free(env_alloc_of(env.get()), &back);
}

// ---------------------------------------------------------------- the writers' indicator lists

TEST(IndicatorLists, AccessorsAndBuildersFollowTheStore) {
    mpstest::captured_env env;
    problem_holder a(env.get());
    build_mip(env.get(), a.lp);
    EXPECT_EQ(reform_count_indicators(a.lp->data->gencons), 0);
    add_indicators(env.get(), a.lp, false);
    // The store is fetched after the indicators have been added, so that it includes them.
    const gc_store* g = gc_store_synced(env.get(), a.lp);
    ASSERT_EQ(reform_count_indicators(g), 3);
    // The accessors take the position of an indicator: 1 is the one without a column, 2 the
    // uncomplemented only-if with type 2.
    EXPECT_EQ(reform_indicator_column(g, 1), -1);
    EXPECT_EQ(reform_indicator_type(g, 2), 2);
    EXPECT_EQ(reform_indicator_complemented(g, 2), 0);
    EXPECT_EQ(reform_indicator_complemented(g, 0), 1);
    EXPECT_EQ(reform_indicator_sense(g, 2), 'E');
    EXPECT_EQ(reform_indicator_rhs(g, 0), 4.0);
    int n = 0;
    std::int64_t* beg = nullptr;
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    ASSERT_EQ(reform_indicator_rows(env.get(), g, &n, &beg, &ind, &val), 0);
    // One begin more than there are indicators, so the entries of i run from beg[i] to beg[i + 1].
    // For counts of 2, 0 and 1 that gives 0, 2, 2, 3.
    EXPECT_EQ(std::vector<std::int64_t>(beg, beg + 4), (std::vector<std::int64_t>{0, 2, 2, 3}));
    EXPECT_EQ(std::vector<int>(ind, ind + 3), (std::vector<int>{2, 3, 3}));
    // The arrays belong to the caller. They have to be freed here because the same pointers
    // receive the column lists next.
    mem_free_env(env.get(), &beg), mem_free_env(env.get(), &ind), mem_free_env(env.get(), &val);
    // Column 3 holds entries of indicators 0 and 2, the lower first.
    std::int32_t* cnt = nullptr;
    // The same entries arranged by column. ind now holds indicator positions instead of columns,
    // and the 4 is the number of columns.
    ASSERT_EQ(reform_indicator_columns(env.get(), g, 4, &beg, &cnt, &ind, &val), 0);
    EXPECT_EQ(std::vector<int>(cnt, cnt + 4), (std::vector<int>{0, 0, 1, 2}));
    // Columns 0 and 1 have no entries and column 2 has one, so column 3 starts at 0 + 0 + 1 = 1.
    EXPECT_EQ(beg[3], 1);
    EXPECT_EQ(ind[beg[3]], 0);
    EXPECT_EQ(ind[beg[3] + 1], 2);
    EXPECT_EQ(val[beg[3]], -2.0);
    EXPECT_EQ(val[beg[3] + 1], 0.25);
    mem_free_env(env.get(), &beg), mem_free_env(env.get(), &cnt);
    mem_free_env(env.get(), &ind), mem_free_env(env.get(), &val);
}

TEST(IndicatorLists, MpsAndLpFilesWithIndicatorsReadBack) {
    // The LP form names an indicator column in every indicator.
    struct row {
        // Both writers have the same signature, so one loop can serve them; type also serves as
        // the file extension and as the format passed to the reader.
        const char* type;
        int (*write)(zlmenv*, zlmlp*, const char*);
        bool columnless;
    };
    for (const row& r : {row{"MPS", mps_write_file, true}, row{"LP", lpfile_write_lp, false}}) {
        SCOPED_TRACE(r.type);
        mpstest::captured_env env;
        temp_dir dir("savmip");
        problem_holder a(env.get()), b(env.get());
        build_mip(env.get(), a.lp);
        add_indicators(env.get(), a.lp, true, r.columnless);
        const std::string f = dir.file(std::string("ind.") + r.type);
        ASSERT_EQ(r.write(env.get(), a.lp, f.c_str()), 0) << env.errors;
        // The type is passed explicitly, and the text of the file is added to the message so that
        // a failure shows what was written.
        ASSERT_EQ(io_readcopyprob(env.get(), b.lp, f.c_str(), r.type), 0) << env.errors << slurp(f);
        // The indicators are named, so this comparison covers the names as well as columns, types
        // and entries.
        EXPECT_EQ(indicators_of(env.get(), a.lp), indicators_of(env.get(), b.lp)) << slurp(f);
    }
}

}  // namespace
}  // namespace zelmo
