// The section writer and reader of SAV files: every helper written and read
// back, the element forms of texts and records, the additional-data flag,
// the mapping of codec failures to 1561 and 1564, and hostile counts that
// must fail on the data instead of allocating what they claim.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "formats/sav/sav_file.hpp"
#include "formats/sav/sav_sections.hpp"
#include "runtime/memory.hpp"
#include "sav_test_util.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using savtest::bytes;
using savtest::decoder_holder;
using savtest::encoder_holder;
using savtest::hex;
using savtest::to_hex;

// Gives each test its own environment. write() turns a body of sav_put_* calls into octets and
// read() runs a body of sav_get_* calls over octets, so a round trip is one of each. Arrays and
// texts handed out by the getters go back through free_env before TearDown closes the environment.
class SavSections : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = env_open(&st);
        // A fatal failure here makes gtest skip the test body, but TearDown still runs, so
        // TearDown has to cope with env_ being null.
        ASSERT_NE(env_, nullptr);
    }
    void TearDown() override {
        if (env_ != nullptr) env_close(&env_);
    }

    // The bytes the body writes through a fresh writer.
    bytes write(const std::function<int(sav_writer*)>& body, int expect = 0) {
        encoder_holder h;
        sav_writer w;
        sav_writer_init(&w, h.enc, env_);
        EXPECT_EQ(body(&w), expect);
        // A body that succeeds must have closed each section it opened. The check is left out when
        // a failure is expected, since NestingBeyondTheStackIsRefused stops with its sections
        // still open.
        if (expect == 0) {
            EXPECT_EQ(w.depth, 0);
        }
        return h.all();
    }

    // Runs the body on a reader over the bytes.
    int read(const bytes& data, const std::function<int(sav_reader*)>& body, sav_reader* out = nullptr) {
        decoder_holder d(data);
        sav_reader r;
        sav_reader_init(&r, d.dec, env_);
        const int st = body(&r);
        if (out != nullptr) *out = r;
        return st;
    }

    // Takes the addresses of pointers with differing element types and releases them from left to
    // right through a fold over the comma operator. TruncatedAndCorruptedStreams also passes
    // pointers that are still null after a read that stopped early.
    template <class... T>
    void free_env(T**... p) {
        (mem_free_env(env_, p), ...);
    }

    zlmenv* env_ = nullptr;
};

// Callbacks for the sequence helpers: user carries the base of a double array and i picks the
// entry. Both hand on the status of their one call, so that the helper can see a failure.
int seq_put(sav_writer* w, std::int64_t i, void* user) {
    return sav_put_double(w, static_cast<const double*>(user)[i]);
}
int seq_get(sav_reader* r, std::int64_t i, void* user) { return sav_get_double(r, static_cast<double*>(user) + i); }

// Everything a section can hold, written and read back; large arrays run
// through several blocks and come back in indefinite form.
TEST_F(SavSections, EveryHelperRoundTrips) {
    const std::int16_t shorts[] = {-300, 7};
    const std::int32_t ints[] = {1, -70000, 2147483647};
    const std::int64_t longs[] = {-1, 1LL << 40};
    const std::uint16_t ushorts[] = {0xFFFF};
    const double reals[] = {0.1, -0.0, 1e300};
    // The literal is split after \x9F because a hex escape takes in all hex digits that follow it,
    // and the e would count as one more.
    const char* texts[] = {"x", "Gr\xC3\xBC\xC3\x9F" "e", ""};
    const double seq[] = {1.5, 2.5, 3.5};
    std::vector<std::int32_t> big_idx(60000);
    std::vector<double> big_val(60000);
    for (int i = 0; i < 60000; ++i) big_idx[i] = i * 7, big_val[i] = i * 0.25 - 3;
    // Row 0 starts at entry 0 and row 1 at entry 2. There is no closing start after the last row,
    // so row 1 runs up to the nonzero count 3 that is passed along.
    const std::int64_t begins[] = {0, 2};
    const std::int32_t rind[] = {0, 3, 1};
    const double rval[] = {1, 2, 3};
    const char senses[] = {'L', 'E'};
    const double rhs[] = {4, 5};
    const std::int32_t cstat[] = {0, 1, 2};

    const bytes data = write([&](sav_writer* w) {
        // Each call runs only while st is 0, so the first failure is the one write() sees. The
        // read body below must fetch the elements in this same order.
        int st = sav_open_section(w, 3);
        if (st == 0) st = sav_put_bool(w, 7);
        if (st == 0) st = sav_put_char(w, '\xE9');
        if (st == 0) st = sav_put_short(w, -2);
        if (st == 0) st = sav_put_short_array(w, 2, shorts);
        if (st == 0) st = sav_put_int(w, -70000);
        if (st == 0) st = sav_put_int_array(w, 3, ints);
        if (st == 0) st = sav_put_long(w, 1LL << 50);
        if (st == 0) st = sav_put_size(w, 12345);
        if (st == 0) st = sav_put_long_array(w, 2, longs);
        if (st == 0) st = sav_put_ushort(w, 0xFFFF);
        if (st == 0) st = sav_put_ushort_array(w, 1, ushorts);
        if (st == 0) st = sav_put_uint(w, 0x80000000u);
        if (st == 0) st = sav_put_ulong(w, ~0ULL);
        if (st == 0) st = sav_put_double(w, -2.5);
        // The same values go out under two tags. The last argument selects the tag, -1 meaning the
        // plain sequence, and the getter has to be given the same argument.
        if (st == 0) st = sav_put_double_array(w, 3, reals, -1);
        if (st == 0) st = sav_put_double_array(w, 3, reals, 40);
        if (st == 0) st = sav_put_chars(w, 2, senses, 6);
        if (st == 0) st = sav_put_string(w, "S\xC3\xA3o Paulo");
        if (st == 0) st = sav_put_string(w, nullptr);
        if (st == 0) st = sav_put_string(w, "");
        if (st == 0) st = sav_put_string_array(w, 3, texts);
        if (st == 0) st = sav_put_sequence(w, 3, seq_put, const_cast<double*>(seq));
        if (st == 0) st = sav_put_index_values(w, 60000, big_idx.data(), big_val.data());
        // Without an index array the record is written as absent, whatever the count says: the 5
        // is dropped, and the reader gets count 0 and two null pointers although values were
        // passed.
        if (st == 0) st = sav_put_index_values(w, 5, nullptr, reals);
        if (st == 0) st = sav_put_triplets(w, 2, ints, ints + 1, reals);
        if (st == 0) st = sav_put_row_block(w, 2, 3, begins, rind, rval, senses, rhs);
        // The second status array is null, so its count of 4 is dropped as well and comes back as
        // 0.
        if (st == 0) st = sav_put_basis(w, 3, cstat, 4, nullptr);
        if (st == 0) st = sav_close_section(w, 3);
        return st;
    });

    sav_reader r;
    const int st = read(
        data,
        [&](sav_reader* rd) {
            int b = 0;
            char c = 0;
            std::int16_t s = 0;
            std::int16_t sa[2] = {};
            std::int32_t i = 0;
            std::int32_t ia[3] = {};
            std::int64_t l = 0;
            std::int64_t z = 0;
            std::int64_t la[2] = {};
            std::uint16_t us = 0;
            std::uint16_t usa[1] = {};
            std::uint32_t ui = 0;
            std::uint64_t ul = 0;
            double d = 0;
            double da[3] = {};
            double db[3] = {};
            char ch[2] = {};
            // These checks are EXPECT and not ASSERT because an ASSERT returns without a value,
            // which a body returning int cannot do. A failed check therefore does not stop the
            // body, and the large comparisons below test for null first.
            EXPECT_EQ(sav_enter_section(rd, 3), 0);
            EXPECT_EQ(sav_get_bool(rd, &b), 0);
            EXPECT_EQ(b, 1);
            EXPECT_EQ(sav_get_char(rd, &c), 0);
            EXPECT_EQ(c, '\xE9');
            EXPECT_EQ(sav_get_short(rd, &s), 0);
            EXPECT_EQ(s, -2);
            EXPECT_EQ(sav_get_short_array(rd, 2, sa), 0);
            EXPECT_EQ(sa[0], -300);
            EXPECT_EQ(sav_get_int(rd, &i), 0);
            EXPECT_EQ(i, -70000);
            EXPECT_EQ(sav_get_int_array(rd, 3, ia), 0);
            EXPECT_EQ(ia[2], 2147483647);
            EXPECT_EQ(sav_get_long(rd, &l), 0);
            EXPECT_EQ(l, 1LL << 50);
            EXPECT_EQ(sav_get_size(rd, &z), 0);
            EXPECT_EQ(z, 12345);
            EXPECT_EQ(sav_get_long_array(rd, 2, la), 0);
            EXPECT_EQ(la[1], 1LL << 40);
            EXPECT_EQ(sav_get_ushort(rd, &us), 0);
            EXPECT_EQ(us, 0xFFFF);
            // The array is fetched straight from the decoder, so the end of the innermost open
            // section is taken from the top of the stack, at depth - 1, and passed as the limit.
            // The result is a codec status and not a library one.
            std::int64_t limit = rd->open[rd->depth - 1].end;
            EXPECT_EQ(sav_dec_ushort_array(rd->decoder, limit, 1, usa), SAV_OK);
            EXPECT_EQ(usa[0], 0xFFFF);
            EXPECT_EQ(sav_get_uint(rd, &ui), 0);
            EXPECT_EQ(ui, 0x80000000u);
            EXPECT_EQ(sav_get_ulong(rd, &ul), 0);
            EXPECT_EQ(ul, ~0ULL);
            EXPECT_EQ(sav_get_double(rd, &d), 0);
            EXPECT_EQ(d, -2.5);
            EXPECT_EQ(sav_get_double_array(rd, 3, da, -1), 0);
            EXPECT_EQ(sav_get_double_array(rd, 3, db, 40), 0);
            // Compared bitwise: with == the -0.0 in the middle would equal +0.0, and a lost sign
            // would pass.
            EXPECT_EQ(std::memcmp(da, reals, sizeof reals), 0);
            EXPECT_EQ(std::memcmp(db, reals, sizeof reals), 0);
            EXPECT_EQ(sav_get_chars(rd, 2, ch, 6), 0);
            EXPECT_EQ(std::string(ch, 2), "LE");
            char* t1 = nullptr;
            char* t2 = reinterpret_cast<char*>(1);
            char* t3 = nullptr;
            EXPECT_EQ(sav_get_string(rd, &t1), 0);
            EXPECT_EQ(sav_get_string(rd, &t2), 0);
            EXPECT_EQ(sav_get_string(rd, &t3), 0);
            EXPECT_STREQ(t1, "S\xC3\xA3o Paulo");
            EXPECT_EQ(t2, nullptr);  // NULL and empty are different texts
            EXPECT_NE(t3, nullptr);
            EXPECT_STREQ(t3 != nullptr ? t3 : "<null>", "");
            free_env(&t1, &t3);
            // One buffer holds the texts back to back with their terminators: 2 octets for x, 8
            // for the second text with its two double-octet letters and 1 for the empty one, 11 of
            // the 16.
            char store[16];
            char* back[3];
            EXPECT_EQ(sav_get_string_array(rd, 3, back, sizeof store, store), 0);
            for (int k = 0; k < 3; ++k) EXPECT_STREQ(back[k], texts[k]);
            double sq[3] = {};
            EXPECT_EQ(sav_get_sequence(rd, 3, seq_get, sq), 0);
            EXPECT_EQ(sq[2], 3.5);
            std::int32_t n = 0;
            std::int32_t* idx = nullptr;
            double* val = nullptr;
            EXPECT_EQ(sav_get_index_values(rd, &n, &idx, &val), 0);
            EXPECT_EQ(n, 60000);
            EXPECT_TRUE(idx != nullptr && std::equal(big_idx.begin(), big_idx.end(), idx));
            EXPECT_TRUE(val != nullptr && std::equal(big_val.begin(), big_val.end(), val));
            free_env(&idx, &val);
            EXPECT_EQ(sav_get_index_values(rd, &n, &idx, &val), 0);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(idx, nullptr);
            EXPECT_EQ(val, nullptr);
            std::int64_t tn = 0;
            std::int32_t* f1 = nullptr;
            std::int32_t* f2 = nullptr;
            double* tv = nullptr;
            EXPECT_EQ(sav_get_triplets(rd, &tn, &f1, &f2, &tv), 0);
            EXPECT_EQ(tn, 2);
            EXPECT_EQ(f2[1], 2147483647);
            EXPECT_EQ(tv[0], 0.1);
            free_env(&f1, &f2, &tv);
            std::int32_t rows = 0;
            std::int64_t nz = 0;
            std::int64_t* rb = nullptr;
            std::int32_t* ri = nullptr;
            double* rv = nullptr;
            char* rs = nullptr;
            double* rr = nullptr;
            EXPECT_EQ(sav_get_row_block(rd, &rows, &nz, &rb, &ri, &rv, &rs, &rr), 0);
            EXPECT_EQ(rows, 2);
            EXPECT_EQ(nz, 3);
            EXPECT_EQ(rb[1], 2);
            EXPECT_EQ(ri[1], 3);
            EXPECT_EQ(rv[2], 3.0);
            EXPECT_EQ(rs[0], 'L');
            EXPECT_EQ(rr[1], 5.0);
            free_env(&rb, &ri, &rv, &rs, &rr);
            std::int32_t c1 = 0;
            std::int32_t c2 = 0;
            std::int32_t* a1 = nullptr;
            std::int32_t* a2 = nullptr;
            EXPECT_EQ(sav_get_basis(rd, &c1, &a1, &c2, &a2), 0);
            EXPECT_EQ(c1, 3);
            EXPECT_EQ(a1[2], 2);
            EXPECT_EQ(c2, 0);
            EXPECT_EQ(a2, nullptr);
            free_env(&a1);
            int yes = 0;
            // Asking for the next tag must not consume anything: both questions are put at the
            // same spot, and the section is still left normally afterwards.
            EXPECT_EQ(sav_next_is_tag(rd, 5, &yes), 0);
            EXPECT_EQ(yes, 0);
            EXPECT_EQ(sav_next_is_tag(rd, 0, &yes), 0);
            EXPECT_EQ(yes, 1);  // the section's end reads as tag 0
            return sav_leave_section(rd, 3);
        },
        &r);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(r.extra, 0);
    EXPECT_EQ(r.depth, 0);
}

// A text is a record of its length and a sequence with one element per character: ab gives 02 01
// 02 and then 30 06 around two characters, 11 octets in all, hence 78 0B. A null text has length
// -1 and no sequence, while an empty one has length 0 and an empty sequence.
TEST_F(SavSections, TextAndRecordForms) {
    struct {
        std::function<int(sav_writer*)> put;
        const char* octets;
    } cases[] = {
        {[](sav_writer* w) { return sav_put_string(w, nullptr); }, "78 03 02 01 FF"},
        {[](sav_writer* w) { return sav_put_string(w, ""); }, "78 05 02 01 00 30 00"},
        {[](sav_writer* w) { return sav_put_string(w, "ab"); }, "78 0B 02 01 02 30 06 0C 01 61 0C 01 62"},
        {[](sav_writer* w) { return sav_put_index_values(w, 3, nullptr, nullptr); }, "68 07 02 01 FF 30 00 30 00"},
        {[](sav_writer* w) {
             const std::int32_t a[] = {2};
             return sav_put_basis(w, 1, a, 0, nullptr);
         },
         "6A 0D 02 01 01 30 03 02 01 02 02 01 FF 30 00"},
        {[](sav_writer* w) { return sav_put_chars(w, 1, "E", -1); }, "30 03 0C 01 45"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_hex(write(c.put)), to_hex(hex(c.octets)));
}

// A section holding an element after the one read: sv = [APP 3] {1, 2}.
TEST_F(SavSections, UnreadElementsSetExtra) {
    // The definite form announces 6 content octets, so its end is known up front. The indefinite
    // form ends at 00 00, and leaving it early means stepping over the unread element to find that
    // mark.
    const bytes definite = hex("63 06 02 01 01 02 01 02");
    const bytes indefinite = hex("63 80 02 01 01 02 01 02 00 00");
    for (const bytes& data : {definite, indefinite}) {
        // With one read the 2 is left behind: leaving still succeeds and just sets extra. With two
        // reads nothing remains and extra stays 0.
        for (int reads : {1, 2}) {
            sav_reader r;
            const int st = read(
                data,
                [&](sav_reader* rd) {
                    std::int32_t v = 0;
                    EXPECT_EQ(sav_enter_section(rd, 3), 0);
                    for (int k = 0; k < reads; ++k) EXPECT_EQ(sav_get_int(rd, &v), 0);
                    return sav_leave_section(rd, 3);
                },
                &r);
            EXPECT_EQ(st, 0);
            EXPECT_EQ(r.extra, reads == 1 ? 1 : 0) << to_hex(data) << " reads " << reads;
        }
    }
}

struct read_error {
    const char* what;
    const char* data;
    std::function<int(sav_reader*)> body;
    int status;
};

// Two kinds of failure are kept apart: a number too wide for its target gives
// ZLMERR_SAV_FILE_VALUE, while a wrong tag, cut off data or an element outside its section gives
// ZLMERR_SAV_FILE_DATA.
TEST_F(SavSections, CodecFailuresBecomeLibraryStatuses) {
    // Wraps a body so that it runs inside section 3. A failure to enter is returned as it is,
    // which is how the wrong-tag case gets its status. The inner body is captured by value because
    // the wrapper outlives this call.
    const auto in3 = [](std::function<int(sav_reader*)> inner) {
        return [inner](sav_reader* r) {
            const int st = sav_enter_section(r, 3);
            return st != 0 ? st : inner(r);
        };
    };
    std::int32_t i = 0;
    std::int64_t l = 77;
    // The wide int is 2^32, one octet more than 32 bits hold. In the parent case the outer section
    // has 3 octets of content, yet the inner header claims 5. The two cases without an open
    // section hold a well-formed int, so their failure comes from the section stack alone.
    const read_error cases[] = {
        {"int too wide", "63 07 02 05 01 00 00 00 00", in3([&](sav_reader* r) { return sav_get_int(r, &i); }),
         ZLMERR_SAV_FILE_VALUE},
        {"long too wide", "63 0B 02 09 01 00 00 00 00 00 00 00 05",
         in3([&](sav_reader* r) { return sav_get_long(r, &l); }), ZLMERR_SAV_FILE_VALUE},
        {"wrong section tag", "64 00", in3([](sav_reader*) { return 0; }), ZLMERR_SAV_FILE_DATA},
        {"past the section end", "63 00 02 01 01", in3([&](sav_reader* r) { return sav_get_int(r, &i); }),
         ZLMERR_SAV_FILE_DATA},
        {"truncated", "63 05 02 01", in3([&](sav_reader* r) { return sav_get_int(r, &i); }), ZLMERR_SAV_FILE_DATA},
        {"no section open", "02 01 01", [&](sav_reader* r) { return sav_get_int(r, &i); }, ZLMERR_SAV_FILE_DATA},
        {"leave with none open", "02 01 01", [](sav_reader* r) { return sav_leave_section(r, 3); },
         ZLMERR_SAV_FILE_DATA},
        {"inner section beyond its parent", "63 03 64 05 00 00 00 00 00",
         in3([](sav_reader* r) { return sav_enter_section(r, 4); }), ZLMERR_SAV_FILE_DATA},
        {"row block with -1 rows", "63 0A 6B 08 02 01 FF 02 01 00 30 00",
         in3([](sav_reader* r) {
             // The counts start at 5 to show that a failed call resets its outputs: they must drop
             // to 0.
             std::int32_t m = 5;
             std::int64_t nz = 5;
             std::int64_t* b = nullptr;
             std::int32_t* ix = nullptr;
             double* v = nullptr;
             char* s = nullptr;
             double* rhs = nullptr;
             const int st = sav_get_row_block(r, &m, &nz, &b, &ix, &v, &s, &rhs);
             EXPECT_TRUE(m == 0 && nz == 0 && b == nullptr && s == nullptr);
             return st;
         }),
         ZLMERR_SAV_FILE_DATA},
    };
    for (const auto& c : cases) EXPECT_EQ(read(hex(c.data), c.body), c.status) << c.what;
    // The nine octets are 2^64 + 5, and their low 64 bits, 5, replace the 77 set above. No other
    // case of the table uses l.
    EXPECT_EQ(l, 5);  // get_long stores what did not fit
    std::int64_t z = 9;
    EXPECT_EQ(read(hex("63 0B 02 09 01 00 00 00 00 00 00 00 05"),
                   in3([&](sav_reader* r) { return sav_get_size(r, &z); })),
              ZLMERR_SAV_FILE_VALUE);
    EXPECT_EQ(z, 9);  // get_size does not
}

TEST_F(SavSections, NestingBeyondTheStackIsRefused) {
    bytes nested;
    // One section header more than the stack has room for. All are indefinite, so no inner length
    // can exceed an outer one, and the depth is the sole reason to refuse.
    for (int k = 0; k < kSavMaxOpen + 1; ++k) nested.insert(nested.end(), {0x63, 0x80});
    const int st = read(nested, [](sav_reader* r) {
        for (int k = 0; k < kSavMaxOpen; ++k)
            if (sav_enter_section(r, 3) != 0) return -1;
        return sav_enter_section(r, 3);
    });
    EXPECT_EQ(st, ZLMERR_SAV_FILE_DATA);
    write(
        [](sav_writer* w) {
            for (int k = 0; k < kSavMaxOpen; ++k)
                if (sav_open_section(w, 3) != 0) return -1;
            return sav_open_section(w, 3);
        },
        ZLMERR_SAV_FILE_DATA);
}

// Counts that the data cannot hold fail on the data (1561), not on an
// allocation of the size they claim.
TEST_F(SavSections, HostileCountsDoNotAllocateWhatTheyClaim) {
    const read_error cases[] = {
        {"text of 2^31-1 characters", "63 80 78 80 02 04 7F FF FF FF 30 80 0C 01 61",
         [](sav_reader* r) {
             // Starts as a non-null dummy, so the null expected below must have been stored by the
             // failed call.
             char* t = reinterpret_cast<char*>(1);
             int st = sav_enter_section(r, 3);
             if (st == 0) st = sav_get_string(r, &t);
             EXPECT_EQ(t, nullptr);
             return st;
         },
         ZLMERR_SAV_FILE_DATA},
        {"2^40 triplets", "69 80 02 06 01 00 00 00 00 00 30 80 02 01 01",
         [](sav_reader* r) {
             std::int64_t n = 0;
             std::int32_t* a = nullptr;
             std::int32_t* b = nullptr;
             double* v = nullptr;
             // The record stands at the top level, but element getters refuse to work without an
             // open section. One is placed on the stack by hand, with end -1 for an end that is
             // not known.
             sav_reader_entry top{-1, 0};
             r->open[0] = top;
             r->depth = 1;
             return sav_get_triplets(r, &n, &a, &b, &v);
         },
         ZLMERR_SAV_FILE_DATA},
        {"2^62 triplets", "69 80 02 08 40 00 00 00 00 00 00 00 30 00",
         [](sav_reader* r) {
             // 2^62 entries of four octets come to 2^64 octets, more than a 64-bit size can
             // express, so this count ends in ZLMERR_NO_MEMORY and not in a data failure.
             std::int64_t n = 0;
             std::int32_t* a = nullptr;
             std::int32_t* b = nullptr;
             double* v = nullptr;
             r->open[0] = sav_reader_entry{-1, 0};
             r->depth = 1;
             return sav_get_triplets(r, &n, &a, &b, &v);
         },
         ZLMERR_NO_MEMORY},
        {"2^40 nonzeros", "6B 80 02 01 00 02 06 01 00 00 00 00 00 30 00 30 80 02 01 01",
         [](sav_reader* r) {
             std::int32_t m = 0;
             std::int64_t nz = 0;
             std::int64_t* b = nullptr;
             std::int32_t* ix = nullptr;
             double* v = nullptr;
             char* s = nullptr;
             double* rhs = nullptr;
             r->open[0] = sav_reader_entry{-1, 0};
             r->depth = 1;
             return sav_get_row_block(r, &m, &nz, &b, &ix, &v, &s, &rhs);
         },
         ZLMERR_SAV_FILE_DATA},
    };
    for (const auto& c : cases) EXPECT_EQ(read(hex(c.data), c.body), c.status) << c.what;
}

// Sections of indefinite length bound no count: piecewise-linear and
// quadratic constraints claiming two billion items in a few bytes fail on
// the data the moment it runs out. Their arrays were sized by the claim
// (100 GB for the piecewise-linear items, 19 GB of pointers for the
// quadratic constraints), which failed with 1001 where the allocation was
// refused and aborted the process under a sanitizer.
TEST_F(SavSections, IndefiniteSectionsDoNotAllocateWhatTheyClaim) {
    const read_error cases[] = {
        {"2^31-2^24 piecewise-linear constraints", "61 80 7E 80 02 04 7F 0F 00 D6 30 80 00 00 00 00 00 00",
         [this](sav_reader* r) {
             // The stage starts zeroed, so that sav_stage_free can take it after a read that
             // stopped early. Only ncols is filled in by hand.
             sav_stage stage{};
             stage.ncols = 8;
             int st = sav_enter_section(r, kSavTagFile);
             if (st == 0) st = sav_read_pwl(r, &stage);
             sav_stage_free(env_, &stage);
             return st;
         },
         ZLMERR_SAV_FILE_DATA},
        {"2^31-2^24 quadratic constraints", "71 80 02 04 7F 0F 00 D6 30 80 00 00 00 00",
         [this](sav_reader* r) {
             sav_stage stage{};
             stage.ncols = 8;
             const int st = sav_read_qconstrs(r, &stage);
             sav_stage_free(env_, &stage);
             return st;
         },
         ZLMERR_SAV_FILE_DATA},
    };
    for (const auto& c : cases) EXPECT_EQ(read(hex(c.data), c.body), c.status) << c.what;
}

// Every proper prefix of a stream fails with a status, and flipped bytes
// never crash or leak; the whole stream reads.
TEST_F(SavSections, TruncatedAndCorruptedStreams) {
    std::vector<std::int32_t> idx(50);
    std::vector<double> val(50);
    for (int i = 0; i < 50; ++i) idx[i] = 3 * i, val[i] = 1.0 / (i + 1);
    const std::int64_t begins[] = {0, 1};
    const std::int32_t rind[] = {4, 5};
    const char senses[] = {'G', 'R'};
    const char* names[] = {"alpha", "Î²Î·ÏÎ±"};
    const bytes full = write([&](sav_writer* w) {
        int st = sav_open_section(w, 2);
        if (st == 0) st = sav_put_int(w, 50);
        if (st == 0) st = sav_put_string(w, "obj");
        if (st == 0) st = sav_put_index_values(w, 50, idx.data(), val.data());
        if (st == 0) st = sav_put_row_block(w, 2, 2, begins, rind, val.data(), senses, val.data());
        if (st == 0) st = sav_put_string_array(w, 2, names);
        if (st == 0) st = sav_close_section(w, 2);
        return st;
    });
    const auto read_all = [&](sav_reader* r) {
        std::int32_t n = 0;
        char* text = nullptr;
        std::int32_t* ix = nullptr;
        double* v = nullptr;
        std::int32_t m = 0;
        std::int64_t nz = 0;
        std::int64_t* b = nullptr;
        std::int32_t* ri = nullptr;
        double* rv = nullptr;
        char* rs = nullptr;
        double* rr = nullptr;
        char store[32];
        char* texts[2];
        int st = sav_enter_section(r, 2);
        if (st == 0) st = sav_get_int(r, &n);
        if (st == 0) st = sav_get_string(r, &text);
        if (st == 0) st = sav_get_index_values(r, &n, &ix, &v);
        if (st == 0) st = sav_get_row_block(r, &m, &nz, &b, &ri, &rv, &rs, &rr);
        if (st == 0) st = sav_get_string_array(r, 2, texts, sizeof store, store);
        if (st == 0) st = sav_leave_section(r, 2);
        // Contents are compared only when each step succeeded, and the order of the tests matters:
        // text is checked for null before strcmp, and n before ix[49] is touched.
        if (st == 0 && (text == nullptr || std::strcmp(text, "obj") != 0 || n != 50 || ix[49] != 147 ||
                        rs[1] != 'R' || std::strcmp(texts[1], names[1]) != 0))
            st = -1;
        // Runs on success and failure alike, because a read that fails late has already handed out
        // the earlier arrays. The pointers start as null, so those never reached can be passed
        // too.
        free_env(&text, &ix, &v, &b, &ri, &rv, &rs, &rr);
        return st;
    };
    ASSERT_EQ(read(full, read_all), 0);
    for (std::size_t len = 0; len < full.size(); ++len) {
        const bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        ASSERT_EQ(read(prefix, read_all), ZLMERR_SAV_FILE_DATA) << "prefix " << len;
    }
    std::mt19937 rng(17);
    for (int k = 0; k < 3000; ++k) {
        bytes bad = full;
        // The three draws may hit the same place or put back the same value. Since C++17 the right
        // side of an assignment is evaluated first, so with the fixed seed the damage is the same
        // in each run.
        for (int f = 0; f < 3; ++f) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
        // No status is expected, because a changed stream can still be well formed, for example
        // with another value in an int.
        read(bad, read_all);
    }
}

TEST_F(SavSections, FailuresOfDeviceAndMemory) {
    {
        encoder_holder h;
        sav_writer w;
        sav_writer_init(&w, h.enc, env_);
        // Each 0.1 takes 11 octets, 44000 in total, enough to make a write reach the device during
        // the call itself and not at some later flush.
        const std::vector<double> many(4000, 0.1);
        h.out.fail_writes = 1;
        EXPECT_EQ(sav_put_double_array(&w, 4000, many.data(), -1), ZLMERR_SAV_FILE_DATA);
        h.out.fail_writes = 0;
    }
    const bytes data = write([](sav_writer* w) {
        int st = sav_open_section(w, 3);
        if (st == 0) st = sav_put_string(w, "abc");
        if (st == 0) st = sav_close_section(w, 3);
        return st;
    });
    char* t = reinterpret_cast<char*>(1);
    mem_fault_inject_after(1);
    const int st = read(data, [&](sav_reader* r) {
        const int s = sav_enter_section(r, 3);
        return s != 0 ? s : sav_get_string(r, &t);
    });
    // Switched off before the checks and TearDown run, so that the fault stays confined to the
    // read.
    mem_fault_inject_after(0);
    EXPECT_EQ(st, ZLMERR_NO_MEMORY);
    // t was 1 before, so null shows that sav_get_string was reached and cleared it when the
    // allocation failed.
    EXPECT_EQ(t, nullptr);
}

}  // namespace
}  // namespace zelmo
