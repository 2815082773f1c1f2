// The SAV codec's element layer: identifier and length octets, the block
// flush and length patching of the encoder, and the decoder's header
// reading, peeking, limits and skipping on well-formed, truncated and
// malformed input.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "formats/sav/sav_codec.hpp"
#include "sav_test_util.hpp"

namespace zelmo {
namespace {

using savtest::bytes;
using savtest::decoder_holder;
using savtest::encode;
using savtest::encoder_holder;
using savtest::hex;
using savtest::sink;
using savtest::to_hex;

// One constructed element: header is the exact hex of the identifier and the length octets once
// the element is closed, with the content bytes left out.
struct header_case {
    int cls;
    std::uint32_t tag;
    int content;  // content bytes written between begin and end
    const char* header;
};

TEST(SavEncoder, ConstructedHeadersAtEveryThreshold) {
    // The first octet is the class shifted left by six, plus 20 hex for constructed, plus the tag.
    // Class 1 with tag 2 gives 40 + 20 + 02 = 62. From tag 31 on those five bits are all set and
    // the tag follows in base 128, high digit first, with the top bit set on all digits but the
    // last: 200 = 1 * 128 + 72 gives 81 48.
    const header_case cases[] = {
        {0, 16, 0, "30 00"},
        {1, 2, 0, "62 00"},
        {1, 30, 0, "7E 00"},
        {1, 31, 0, "7F 1F 00"},
        {1, 127, 0, "7F 7F 00"},
        {1, 128, 0, "7F 81 00 00"},
        {1, 200, 0, "7F 81 48 00"},
        {3, 0xFFFFFFFFu, 0, "FF 8F FF FF FF 7F 00"},
        {0, 16, 127, "30 7F"},
        {0, 16, 128, "30 81 80"},
        {0, 16, 255, "30 81 FF"},
        {0, 16, 256, "30 82 01 00"},
        {1, 2, 300, "62 82 01 2C"},
    };
    for (const auto& c : cases) {
        const bytes content(static_cast<std::size_t>(c.content), 0xAB);
        const bytes got = encode([&](sav_encoder* e) {
            // Opening reserves a single length octet, so content of 128 bytes or more must be
            // moved up at the close to make room for the longer length: 128 bytes turn the one
            // octet into 81 80, 300 bytes into 82 01 2C.
            std::int64_t start = 0;
            EXPECT_EQ(sav_begin_element(e, c.cls, c.tag, &start), SAV_OK);
            EXPECT_EQ(sav_enc_bytes(e, content.data(), c.content), SAV_OK);
            return sav_end_element(e, start);
        });
        bytes want = hex(c.header);
        want.insert(want.end(), content.begin(), content.end());
        EXPECT_EQ(to_hex(got), to_hex(want)) << "tag " << c.tag << " content " << c.content;
    }
}

TEST(SavEncoder, IdentifierAndLengthOctets) {
    // Length -1 stands for the indefinite form, 80. Values up to 127 take one octet; above that,
    // the first octet is 80 plus the number of octets that follow, so 1 << 40 needs six and starts
    // with 86. The calls are chained on rc, so the first failure leaves the output short and the
    // comparison shows it.
    const bytes got = encode([](sav_encoder* e) {
        int rc = sav_enc_identifier(e, 1, 1, 30);
        for (std::int64_t len : {-1LL, 0LL, 127LL, 128LL, 255LL, 256LL, 1LL << 40}) {
            if (rc == SAV_OK) rc = sav_enc_length(e, len);
        }
        return rc == SAV_OK ? sav_enc_identifier(e, 2, 0, 128) : rc;
    });
    EXPECT_EQ(to_hex(got), "7E 80 00 7F 81 80 81 FF 82 01 00 86 01 00 00 00 00 00 9F 81 00");
}

TEST(SavEncoder, WorkedExampleAndStartOffsets) {
    encoder_holder h;
    std::int64_t start = 0;
    ASSERT_EQ(sav_begin_element(h.enc, 1, 2, &start), SAV_OK);
    // The start offset is that of the first content byte, behind the identifier and the
    // placeholder 80. The close needs this value to find the octet to patch: with five bytes
    // written, 5 - 2 = 3 replaces the 80.
    EXPECT_EQ(start, 2);
    EXPECT_EQ(to_hex(h.all()), "62 80");
    ASSERT_EQ(sav_enc_int(h.enc, 1), SAV_OK);
    EXPECT_EQ(to_hex(h.all()), "62 80 02 01 01");
    ASSERT_EQ(sav_end_element(h.enc, start), SAV_OK);
    EXPECT_EQ(to_hex(h.all()), "62 03 02 01 01");
}

// Nothing leaves below 8192 pending bytes; at 8192 exactly one 4096-byte
// block does.
TEST(SavEncoder, BlockFlushThreshold) {
    // The integer takes three bytes, so the two fills end at 8191 and 8192, one on each side of
    // the threshold. After the flush, flushed + pending is still 8192: the count of bytes written
    // so far does not change when a block leaves.
    for (int prefill : {8188, 8189}) {
        encoder_holder h;
        const bytes fill(static_cast<std::size_t>(prefill), 0x11);
        ASSERT_EQ(sav_enc_bytes(h.enc, fill.data(), prefill), SAV_OK);
        ASSERT_EQ(sav_enc_int(h.enc, 0), SAV_OK);  // three bytes
        if (prefill + 3 < 8192) {
            EXPECT_TRUE(h.out.writes.empty());
            EXPECT_EQ(h.enc->pending, 8191);
        } else {
            ASSERT_EQ(h.out.writes.size(), 1u);
            EXPECT_EQ(h.out.writes[0], 4096u);
            EXPECT_EQ(h.enc->flushed, 4096);
            EXPECT_EQ(h.enc->pending, 4096);
        }
    }
}

// The outer element's placeholder leaves with the first block, so it stays
// indefinite and ends with 00 00; an element opened later still closes
// definite. Every write but the last is one block.
TEST(SavEncoder, FlushedPlaceholderStaysIndefinite) {
    // A plain sink instead of encoder_holder: the encoder has to be closed before the bytes are
    // compared, and the sink has to outlive it.
    sink out;
    sav_encoder* enc = sav_encoder_create(&out, &sink::write, &sink::flush);
    ASSERT_NE(enc, nullptr);
    const std::string text(8200, 'a');
    std::int64_t outer = 0;
    std::int64_t inner = 0;
    ASSERT_EQ(sav_begin_element(enc, 0, 16, &outer), SAV_OK);
    ASSERT_EQ(sav_enc_string(enc, text.c_str()), SAV_OK);
    ASSERT_EQ(sav_begin_element(enc, 1, 2, &inner), SAV_OK);
    ASSERT_EQ(sav_enc_int(enc, 1), SAV_OK);
    ASSERT_EQ(sav_end_element(enc, inner), SAV_OK);
    ASSERT_EQ(sav_end_element(enc, outer), SAV_OK);
    ASSERT_EQ(sav_encoder_close(enc), SAV_OK);
    // 8200 is 2008 hex, hence 82 20 08. Header and string take 2 + 4 + 8200 = 8206 bytes, which
    // passes 8192 and sends out the block holding the outer length octet at offset 1. The inner
    // length octet, at offset 8207, is still pending when its element closes and can be patched to
    // 03.
    bytes want = hex("30 80 0C 82 20 08");
    want.insert(want.end(), text.begin(), text.end());
    const bytes tail = hex("62 03 02 01 01 00 00");
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(out.data, want);
    ASSERT_GE(out.writes.size(), 2u);
    // Writing the bound as i + 1 < size avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < out.writes.size(); ++i) EXPECT_EQ(out.writes[i], 4096u);
    // Blocks leaving the buffer do not flush the device; the one flush comes with the close.
    EXPECT_EQ(out.flushes, 1);
}

TEST(SavEncoder, DeviceFailuresAreEio) {
    {
        // 8189 + 3 bytes reach the threshold, so the integer call attempts the block write. It
        // returns SAV_EIO although its own three bytes are already in the buffer, which is why
        // pending is 8192 and not 8189.
        encoder_holder h;
        const bytes fill(8189, 0);
        ASSERT_EQ(sav_enc_bytes(h.enc, fill.data(), 8189), SAV_OK);
        h.out.fail_writes = 1;
        EXPECT_EQ(sav_enc_int(h.enc, 7), SAV_EIO);
        EXPECT_EQ(h.enc->flushed, 0);  // nothing changed by the failed block
        EXPECT_EQ(h.enc->pending, 8192);
        // Writing on after the failure never overruns the buffer.
        int rc = SAV_OK;
        for (int i = 0; i < 5000 && rc == SAV_OK; ++i) rc = sav_enc_int(h.enc, i);
        EXPECT_EQ(rc, SAV_EIO);
        EXPECT_LE(h.enc->pending, kSavBufferSize);
        EXPECT_EQ(sav_encoder_flush(h.enc), SAV_EIO);
        // The holder's destructor still closes the encoder, and that writes the pending bytes
        // through this sink.
        h.out.fail_writes = 0;
    }
    {
        // The data writes succeed here and the device flush alone fails: the close must report it
        // even though all three bytes have arrived.
        sink out;
        out.fail_flush = 1;
        sav_encoder* enc = sav_encoder_create(&out, &sink::write, &sink::flush);
        ASSERT_EQ(sav_enc_int(enc, 1), SAV_OK);
        EXPECT_EQ(sav_encoder_close(enc), SAV_EIO);
        EXPECT_EQ(to_hex(out.data), "02 01 01");
    }
}

// Thousands of openings without a close never overrun the buffer.
TEST(SavEncoder, DeepOpeningsStayInsideTheBuffer) {
    // Each opening takes four bytes, 7F 81 48 80, so 3000 of them make 12000 and pass the flush
    // threshold before anything is closed. The outermost length octet is gone by then and that
    // element has to end with 00 00. Closing runs in reverse order because elements nest.
    encoder_holder h;
    std::vector<std::int64_t> starts(3000);
    for (auto& s : starts) ASSERT_EQ(sav_begin_element(h.enc, 1, 200, &s), SAV_OK);
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) ASSERT_EQ(sav_end_element(h.enc, *it), SAV_OK);
    decoder_holder d(h.all());
    int cls = 0;
    int constructed = 0;
    std::uint32_t tag = 0;
    std::int64_t end = 0;
    ASSERT_EQ(sav_read_header(d.dec, -1, &cls, &constructed, &tag, &end), SAV_OK);
    EXPECT_EQ(tag, 200u);
    EXPECT_EQ(sav_skip_to_end(d.dec, end), SAV_OK);
    // Ending exactly at the last byte shows that the closes balance: a missing or extra end marker
    // would make the skip fail or leave bytes over.
    EXPECT_EQ(d.position(), static_cast<std::int64_t>(d.in.data.size()));
}

// ---------------------------------------------------------------- decoder

struct read_case {
    const char* data;
    int rc;
    int cls;
    int constructed;
    std::uint32_t tag;
    std::int64_t end;
};

TEST(SavDecoder, HeadersWellFormedAndMalformed) {
    // A four-byte header with length 5 ends at 4 + 5 = 9. Content beyond the data can be refused
    // at the header because the source reports the end together with its last bytes. In the last
    // case the length itself fits in 63 bits, but adding the header's position overflows.
    const read_case cases[] = {
        {"62 03 02 01 01", SAV_OK, 1, 1, 2, 5},
        {"7F 02 00", SAV_OK, 1, 1, 2, 3},                 // 0x1F form for a small tag
        {"62 82 00 05 01 02 03 04 05", SAV_OK, 1, 1, 2, 9},  // leading zero length octet
        {"7F 81 48 80 00 00", SAV_OK, 1, 1, 200, -1},
        {"DF 8F FF FF FF 7F 00", SAV_OK, 3, 0, 0xFFFFFFFFu, 7},
        {"", SAV_EDATA, 0, 0, 0, 0},
        {"30", SAV_EDATA, 0, 0, 0, 0},
        {"30 84 00 00", SAV_EDATA, 0, 0, 0, 0},                        // long form cut off
        {"30 10 01 02", SAV_EDATA, 0, 0, 0, 0},                        // content beyond the data
        {"7F 81 81", SAV_EDATA, 0, 0, 0, 0},                           // tag digits cut off
        {"7F 90 80 80 80 00 00", SAV_EDATA, 0, 0, 0, 0},               // tag beyond 32 bits
        {"30 89 00 00 00 00 00 00 00 00 01", SAV_EDATA, 0, 0, 0, 0},   // nine length octets
        {"30 88 FF FF FF FF FF FF FF FF", SAV_EDATA, 0, 0, 0, 0},      // beyond 63 bits
        {"30 88 7F FF FF FF FF FF FF FF", SAV_EDATA, 0, 0, 0, 0},      // end overflows
    };
    for (const auto& c : cases) {
        decoder_holder d(hex(c.data));
        ASSERT_NE(d.dec, nullptr);
        // No case expects -1, so a successful read that left these unset would be noticed.
        int cls = -1;
        int constructed = -1;
        std::uint32_t tag = 0;
        std::int64_t end = 0;
        const int rc = sav_read_header(d.dec, -1, &cls, &constructed, &tag, &end);
        EXPECT_EQ(rc, c.rc) << c.data;
        if (rc == SAV_OK) {
            EXPECT_EQ(cls, c.cls) << c.data;
            EXPECT_EQ(constructed, c.constructed) << c.data;
            EXPECT_EQ(tag, c.tag) << c.data;
            EXPECT_EQ(end, c.end) << c.data;
        }
    }
}

TEST(SavDecoder, PeekAgreesWithReadAndConsumesNothing) {
    // Peeking yields the content length, 5, while reading yields the end offset, 9; the two agree
    // once the position behind the header is added. The -1 passed as limit means no limit.
    decoder_holder d(hex("62 82 00 05 01 02 03 04 05"));
    int cls = 0;
    int constructed = 0;
    std::uint32_t tag = 0;
    std::int64_t length = 0;
    ASSERT_EQ(sav_peek_header(d.dec, -1, &cls, &constructed, &tag, &length), SAV_OK);
    EXPECT_EQ(d.position(), 0);
    EXPECT_EQ(length, 5);
    std::int64_t plen = 0;
    ASSERT_EQ(sav_peek_length(d.dec, -1, &plen), SAV_OK);
    EXPECT_EQ(plen, 5);
    int cls2 = 0;
    int constructed2 = 0;
    std::uint32_t tag2 = 0;
    std::int64_t end = 0;
    ASSERT_EQ(sav_read_header(d.dec, -1, &cls2, &constructed2, &tag2, &end), SAV_OK);
    EXPECT_EQ(std::tie(cls, constructed, tag), std::tie(cls2, constructed2, tag2));
    EXPECT_EQ(end, d.position() + 5);
}

TEST(SavDecoder, ElementHeaderIdentity) {
    struct {
        const char* data;
        int rc;
    } cases[] = {
        {"62 00", SAV_OK}, {"42 01 01", SAV_ETAG}, {"63 00", SAV_ETAG}, {"A2 00", SAV_ETAG}, {"30 00", SAV_ETAG},
    };
    for (const auto& c : cases) {
        decoder_holder d(hex(c.data));
        std::int64_t end = 0;
        EXPECT_EQ(sav_read_element_header(d.dec, -1, 1, 2, &end), c.rc) << c.data;
        // A mismatch cannot be retried as another element, since the header is already gone; a
        // caller that has to choose must peek first.
        EXPECT_EQ(d.position(), 2);  // consumed either way
    }
}

TEST(SavDecoder, LimitsStopBeforeTheElement) {
    // Three integers of three bytes each, at offsets 0, 3 and 6. A limit is an absolute position
    // compared with where an element starts, not with where it ends.
    decoder_holder d(hex("02 01 05 02 01 06 02 01 07"));
    std::int32_t v = 0;
    ASSERT_EQ(sav_dec_int(d.dec, 3, &v), SAV_OK);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(sav_dec_int(d.dec, 3, &v), SAV_ELIMIT);
    EXPECT_EQ(d.position(), 3);
    // Preset to 9 so that the zeros must come from the call. At the limit sav_peek_element
    // succeeds with class 0 and tag 0, whereas sav_peek_length reports SAV_ELIMIT.
    int cls = 9;
    std::uint32_t tag = 9;
    EXPECT_EQ(sav_peek_element(d.dec, 3, &cls, &tag), SAV_OK);
    EXPECT_EQ(cls, 0);
    EXPECT_EQ(tag, 0u);
    std::int64_t length = 0;
    EXPECT_EQ(sav_peek_length(d.dec, 3, &length), SAV_ELIMIT);
    // One byte before the limit an element is read although it runs past it.
    ASSERT_EQ(sav_dec_int(d.dec, 4, &v), SAV_OK);
    EXPECT_EQ(v, 6);
    ASSERT_EQ(sav_peek_element(d.dec, -1, &cls, &tag), SAV_OK);
    EXPECT_EQ(tag, 2u);
}

TEST(SavDecoder, SkipsNestedIndefiniteElementsWhole) {
    // outer [30 80: inner [31 80: 1 ] 2 ] NULL
    decoder_holder d(hex("30 80 31 80 02 01 01 00 00 02 01 02 00 00 05 00"));
    int cls = 0;
    int constructed = 0;
    std::uint32_t tag = 0;
    std::int64_t end = 0;
    ASSERT_EQ(sav_read_header(d.dec, -1, &cls, &constructed, &tag, &end), SAV_OK);
    ASSERT_EQ(end, -1);
    ASSERT_EQ(sav_skip_to_end(d.dec, -1), SAV_OK);
    // The inner end marker at offset 7 must not be taken for the outer one, which ends at 14;
    // stopping early would leave the position at 9.
    EXPECT_EQ(d.position(), 14);
    EXPECT_EQ(sav_dec_null(d.dec, -1), SAV_OK);
    // Skipping a whole element, and the end-of-contents as an element.
    decoder_holder e(hex("31 80 02 01 01 00 00 00 00"));
    EXPECT_EQ(sav_skip_element(e.dec), SAV_OK);
    EXPECT_EQ(e.position(), 7);
    // An end marker where an element should start gives SAV_ELIMIT, so a loop over the children of
    // an indefinite element can tell its end from damaged data.
    EXPECT_EQ(sav_skip_element(e.dec), SAV_ELIMIT);
}

// Nested indefinite headers cost two bytes a level: the skip must not
// recurse. Closed or not, deep nesting ends cleanly.
TEST(SavDecoder, DeepIndefiniteNestingDoesNotExhaustTheStack) {
    const int levels = 300000;
    for (bool closed : {false, true}) {
        bytes data;
        for (int i = 0; i < levels; ++i) data.insert(data.end(), {0x30, 0x80});
        if (closed)
            for (int i = 0; i < levels; ++i) data.insert(data.end(), {0x00, 0x00});
        decoder_holder d(data);
        EXPECT_EQ(sav_skip_element(d.dec), closed ? SAV_OK : SAV_EDATA);
        if (closed) {
            EXPECT_EQ(d.position(), static_cast<std::int64_t>(data.size()));
        }
    }
}

TEST(SavDecoder, SkipAcrossWindowsAndPastTheData) {
    // 4E20 hex is 20000, more than the decoder holds at once (at most 8191 bytes, checked below),
    // so the skip has to refill several times. Reading 42 afterwards shows that it landed exactly
    // on offset 20004.
    bytes data = hex("04 82 4E 20");
    data.resize(4 + 20000, 0x5A);
    const bytes tail = hex("02 01 2A");
    data.insert(data.end(), tail.begin(), tail.end());
    {
        decoder_holder d(data);
        int cls = 0;
        int constructed = 0;
        std::uint32_t tag = 0;
        std::int64_t end = 0;
        ASSERT_EQ(sav_read_header(d.dec, -1, &cls, &constructed, &tag, &end), SAV_OK);
        EXPECT_EQ(end, 20004);
        ASSERT_EQ(sav_skip_to_end(d.dec, end), SAV_OK);
        std::int32_t v = 0;
        ASSERT_EQ(sav_dec_int(d.dec, -1, &v), SAV_OK);
        EXPECT_EQ(v, 42);
        EXPECT_LE(d.dec->filled, 8191);
        EXPECT_EQ(sav_skip_to_end(d.dec, 0), SAV_EDATA);  // never backwards
    }
    {
        decoder_holder d(data);
        EXPECT_EQ(sav_skip_to_end(d.dec, 50000), SAV_EDATA);
    }
    {
        // The failing index counts from 0 and includes the read made while the decoder is created,
        // so 2 is the third read overall.
        decoder_holder d(data, 2);  // the second refill fails
        EXPECT_EQ(sav_skip_to_end(d.dec, 20004), SAV_EIO);
    }
    {
        decoder_holder d(data, 1);  // the refill behind the first header fails
        int cls = 0;
        int constructed = 0;
        std::uint32_t tag = 0;
        std::int64_t end = 0;
        EXPECT_EQ(sav_read_header(d.dec, -1, &cls, &constructed, &tag, &end), SAV_EIO);
    }
    {
        decoder_holder d(data, 0);  // the first read fails
        // Creation reads from the device at once and returns null when that fails, so a decoder
        // must be checked before use.
        EXPECT_EQ(d.dec, nullptr);
    }
}

}  // namespace
}  // namespace zelmo
