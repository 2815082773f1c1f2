// Values of the SAV codec: golden bytes of every element kind at the
// points where its encoding changes length, the decoder on forms only
// readers meet and on malformed content, and round trips of random values
// (integers of every width, double and float bit patterns).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "formats/sav/sav_codec.hpp"
#include "sav_test_util.hpp"

namespace zelmo {
namespace {

using savtest::bytes;
using savtest::decoder_holder;
using savtest::encode;
using savtest::hex;
using savtest::to_hex;

using writer = std::function<int(sav_encoder*)>;

struct golden {
    const char* what;
    writer write;
    const char* octets;
};

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kLongMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLongMax = std::numeric_limits<std::int64_t>::max();

// Runs each writer through encode and compares all octets, so an extra or missing octet fails as
// well as a wrong one. The checks do not stop the loop, and what names the case that failed.
void check_goldens(const std::vector<golden>& cases) {
    for (const auto& c : cases) {
        int rc = -1;
        const bytes got = encode(c.write, &rc);
        EXPECT_EQ(rc, SAV_OK) << c.what;
        EXPECT_EQ(to_hex(got), to_hex(hex(c.octets))) << c.what;
    }
}

// Integers are written in the fewest octets of two's complement, most significant first, and the
// top bit is the sign. So 127 is 7F, but 128 needs 00 80 because a lone 80 means -128, and -129
// needs FF 7F.
TEST(SavValues, IntegerGoldens) {
    const std::int32_t pair[] = {1, 300};
    const std::int32_t five[] = {5};
    const std::uint16_t upair[] = {1, 0x8000};
    const std::int16_t bools[] = {0, 5};
    const std::int8_t minus1[] = {-1};
    // Tag numbers up to 30 share the first octet with the class, as in 42 for class 1 and number
    // 2. From 31 on they follow in groups of seven bits, so 200 = 1 * 128 + 72 becomes 81 48
    // behind 9F. The wide boolean cases 2^40, 0x100 and 2^32 have their low bits clear, so testing
    // a narrowed value would give false.
    check_goldens({
        {"int 0", [](auto e) { return sav_enc_int(e, 0); }, "02 01 00"},
        {"int 1", [](auto e) { return sav_enc_int(e, 1); }, "02 01 01"},
        {"int -1", [](auto e) { return sav_enc_int(e, -1); }, "02 01 FF"},
        {"int 127", [](auto e) { return sav_enc_int(e, 127); }, "02 01 7F"},
        {"int 128", [](auto e) { return sav_enc_int(e, 128); }, "02 02 00 80"},
        {"int -128", [](auto e) { return sav_enc_int(e, -128); }, "02 01 80"},
        {"int -129", [](auto e) { return sav_enc_int(e, -129); }, "02 02 FF 7F"},
        {"int 256", [](auto e) { return sav_enc_int(e, 256); }, "02 02 01 00"},
        {"int 32767", [](auto e) { return sav_enc_int(e, 32767); }, "02 02 7F FF"},
        {"int 32768", [](auto e) { return sav_enc_int(e, 32768); }, "02 03 00 80 00"},
        {"int max", [](auto e) { return sav_enc_int(e, kIntMax); }, "02 04 7F FF FF FF"},
        {"int min", [](auto e) { return sav_enc_int(e, kIntMin); }, "02 04 80 00 00 00"},
        {"long 2^32", [](auto e) { return sav_enc_long(e, 4294967296LL); }, "02 05 01 00 00 00 00"},
        {"long min", [](auto e) { return sav_enc_long(e, kLongMin); }, "02 08 80 00 00 00 00 00 00 00"},
        {"long max", [](auto e) { return sav_enc_long(e, kLongMax); }, "02 08 7F FF FF FF FF FF FF FF"},
        {"short 300", [](auto e) { return sav_enc_short(e, 300); }, "02 02 01 2C"},
        {"short min", [](auto e) { return sav_enc_short(e, -32768); }, "02 02 80 00"},
        {"byte -1", [](auto e) { return sav_enc_byte(e, -1); }, "02 01 FF"},
        {"byte 5", [](auto e) { return sav_enc_byte(e, 5); }, "02 01 05"},
        {"byte min", [](auto e) { return sav_enc_byte(e, -128); }, "02 01 80"},
        {"int enum 3", [](auto e) { return sav_enc_int_enum(e, 3); }, "0A 01 03"},
        {"long enum -129", [](auto e) { return sav_enc_long_enum(e, -129); }, "0A 02 FF 7F"},
        {"int bool 7", [](auto e) { return sav_enc_int_bool(e, 7); }, "01 01 FF"},
        {"int bool 0", [](auto e) { return sav_enc_int_bool(e, 0); }, "01 01 00"},
        {"int tagged 2", [](auto e) { return sav_enc_int_tagged(e, 1, 2, 1); }, "42 01 01"},
        {"int tagged 31", [](auto e) { return sav_enc_int_tagged(e, 1, 31, 1); }, "5F 1F 01 01"},
        {"long bool tagged", [](auto e) { return sav_enc_long_bool_tagged(e, 2, 200, 1LL << 40); }, "9F 81 48 01 FF"},
        {"int array", [&](auto e) { return sav_enc_int_array(e, 2, pair); }, "30 07 02 01 01 02 02 01 2C"},
        {"int array tagged", [&](auto e) { return sav_enc_int_array_tagged(e, 1, 3, 1, five); }, "63 03 02 01 05"},
        {"int array empty", [](auto e) { return sav_enc_int_array(e, 0, nullptr); }, "30 00"},
        {"short bool array", [&](auto e) { return sav_enc_short_bool_array(e, 2, bools); }, "30 06 01 01 00 01 01 FF"},
        {"byte enum array tagged", [&](auto e) { return sav_enc_byte_enum_array_tagged(e, 2, 40, 1, minus1); },
         "BF 28 03 0A 01 FF"},
        // unsigned widths: a set top bit gets a leading 00
        {"uint 200", [](auto e) { return sav_enc_uint(e, 200); }, "02 02 00 C8"},
        {"uint 0x12345678", [](auto e) { return sav_enc_uint(e, 0x12345678u); }, "02 04 12 34 56 78"},
        {"uint 2^31", [](auto e) { return sav_enc_uint(e, 0x80000000u); }, "02 05 00 80 00 00 00"},
        {"uint max", [](auto e) { return sav_enc_uint(e, 0xFFFFFFFFu); }, "02 05 00 FF FF FF FF"},
        {"uint 0x7F", [](auto e) { return sav_enc_uint(e, 0x7F); }, "02 01 7F"},
        {"ubyte max", [](auto e) { return sav_enc_ubyte(e, 0xFF); }, "02 02 00 FF"},
        {"ushort 0x8000", [](auto e) { return sav_enc_ushort(e, 0x8000); }, "02 03 00 80 00"},
        {"ushort max", [](auto e) { return sav_enc_ushort(e, 0xFFFF); }, "02 03 00 FF FF"},
        {"ubyte enum 0x80", [](auto e) { return sav_enc_ubyte_enum(e, 0x80); }, "0A 02 00 80"},
        {"ulong max", [](auto e) { return sav_enc_ulong(e, ~0ULL); }, "02 09 00 FF FF FF FF FF FF FF FF"},
        {"uint tagged", [](auto e) { return sav_enc_uint_tagged(e, 1, 5, 200); }, "45 02 00 C8"},
        {"ushort array", [&](auto e) { return sav_enc_ushort_array(e, 2, upair); }, "30 08 02 01 01 02 03 00 80 00"},
        {"ushort bool 0x100", [](auto e) { return sav_enc_ushort_bool(e, 0x100); }, "01 01 FF"},
        {"ulong bool 2^32", [](auto e) { return sav_enc_ulong_bool(e, 1ULL << 32); }, "01 01 FF"},
        {"ubyte bool 0", [](auto e) { return sav_enc_ubyte_bool(e, 0); }, "01 01 00"},
        {"null", [](auto e) { return sav_enc_null(e); }, "05 00"},
        {"null tagged", [](auto e) { return sav_enc_null_tagged(e, 2, 3); }, "83 00"},
    });
}

// A finite nonzero real is a sign and format octet, an exponent and an integer mantissa without
// trailing zero bits. 100 is 25 * 2^2, giving 80 02 19, and -2.5 is -5 * 2^-1, giving C0 FF 05.
// Exponents outside -128 to 127 take two octets and turn 80 into 81, as with FB CE, or -1074, for
// the smallest subnormal. Zeros, infinities and NaN have short forms of their own.
TEST(SavValues, RealGoldens) {
    const double two[] = {1.0, 0.0};
    // 0.1 as a double needs a mantissa of seven octets, 0.1f one of three, because each is encoded
    // from its own type. Both NaN cases give 42, so the sign and payload of a NaN are not kept.
    check_goldens({
        {"1.0", [](auto e) { return sav_enc_real(e, 1.0); }, "09 03 80 00 01"},
        {"0.5", [](auto e) { return sav_enc_real(e, 0.5); }, "09 03 80 FF 01"},
        {"3.0", [](auto e) { return sav_enc_real(e, 3.0); }, "09 03 80 00 03"},
        {"-2.5", [](auto e) { return sav_enc_real(e, -2.5); }, "09 03 C0 FF 05"},
        {"100", [](auto e) { return sav_enc_real(e, 100.0); }, "09 03 80 02 19"},
        {"0.1", [](auto e) { return sav_enc_real(e, 0.1); }, "09 09 80 C9 0C CC CC CC CC CC CD"},
        {"0.1f", [](auto e) { return sav_enc_float(e, 0.1f); }, "09 05 80 E5 CC CC CD"},
        {"largest", [](auto e) { return sav_enc_real(e, std::numeric_limits<double>::max()); },
         "09 0A 81 03 CB 1F FF FF FF FF FF FF"},
        {"smallest subnormal", [](auto e) { return sav_enc_real(e, std::numeric_limits<double>::denorm_min()); },
         "09 04 81 FB CE 01"},
        {"smallest normal", [](auto e) { return sav_enc_real(e, std::numeric_limits<double>::min()); },
         "09 04 81 FC 02 01"},
        {"largest float", [](auto e) { return sav_enc_float(e, std::numeric_limits<float>::max()); },
         "09 05 80 68 FF FF FF"},
        {"smallest float", [](auto e) { return sav_enc_float(e, std::numeric_limits<float>::denorm_min()); },
         "09 04 81 FF 6B 01"},
        {"+0", [](auto e) { return sav_enc_real(e, 0.0); }, "09 00"},
        {"-0", [](auto e) { return sav_enc_real(e, -0.0); }, "09 01 43"},
        {"-0f", [](auto e) { return sav_enc_float(e, -0.0f); }, "09 01 43"},
        {"+inf", [](auto e) { return sav_enc_real(e, HUGE_VAL); }, "09 01 40"},
        {"-inf", [](auto e) { return sav_enc_real(e, -HUGE_VAL); }, "09 01 41"},
        {"NaN", [](auto e) { return sav_enc_real(e, std::nan("")); }, "09 01 42"},
        {"-NaN", [](auto e) { return sav_enc_real(e, -std::nan("7")); }, "09 01 42"},
        {"tagged", [](auto e) { return sav_enc_real_tagged(e, 1, 4, 1.0); }, "44 03 80 00 01"},
        {"array", [&](auto e) { return sav_enc_real_array(e, 2, two); }, "30 07 09 03 80 00 01 09 00"},
        {"array tagged", [&](auto e) { return sav_enc_real_array_tagged(e, 1, 6, 1, two); }, "66 05 09 03 80 00 01"},
    });
}

TEST(SavValues, CharacterAndStringGoldens) {
    const char el[] = {0x45, 0x4C};
    const char* texts[] = {"ab", "", "cde"};
    // A null text is written as 0C 00, the same as an empty one, so at this level the two cannot
    // be told apart when read back. The texts of the section writer keep them apart by a length of
    // -1.
    const char* none[] = {nullptr};
    check_goldens({
        {"char", [](auto e) { return sav_enc_char(e, 'A'); }, "0C 01 41"},
        {"char 0", [](auto e) { return sav_enc_char(e, '\0'); }, "0C 01 00"},
        {"char tagged", [](auto e) { return sav_enc_char_tagged(e, 1, 3, 'z'); }, "43 01 7A"},
        {"chars", [&](auto e) { return sav_enc_chars(e, 2, el); }, "30 06 0C 01 45 0C 01 4C"},
        {"chars empty", [](auto e) { return sav_enc_chars(e, 0, nullptr); }, "30 00"},
        {"chars tagged", [](auto e) { return sav_enc_chars_tagged(e, 1, 7, 1, "x"); }, "67 03 0C 01 78"},
        {"string empty", [](auto e) { return sav_enc_string(e, ""); }, "0C 00"},
        {"string UTF-8", [](auto e) { return sav_enc_string(e, "\xC3\xA9\xE2\x82\xAC"); }, "0C 05 C3 A9 E2 82 AC"},
        {"string tagged", [](auto e) { return sav_enc_string_tagged(e, 1, 24, "hi"); }, "58 02 68 69"},
        {"string array", [&](auto e) { return sav_enc_string_array(e, 3, texts); },
         "30 0B 0C 02 61 62 0C 00 0C 03 63 64 65"},
        {"string array NULL text", [&](auto e) { return sav_enc_string_array(e, 1, none); }, "30 02 0C 00"},
    });
    // Length octets of long strings, and the bytes behind them.
    for (auto [len, head] : {std::pair<int, const char*>{127, "0C 7F"}, {128, "0C 81 80"}, {5000, "0C 82 13 88"}}) {
        // Up to 127 the length is one octet. Beyond that the first octet is 80 plus the number of
        // length octets: 128 becomes 81 80, and 5000, which is 0x1388, becomes 82 13 88.
        const std::string text(static_cast<std::size_t>(len), 'q');
        const bytes got = encode([&](sav_encoder* e) { return sav_enc_string(e, text.c_str()); });
        bytes want = hex(head);
        want.insert(want.end(), text.begin(), text.end());
        EXPECT_EQ(got, want) << len;
        decoder_holder d(got);
        // One octet more than the text, for the terminator, and filled with x so that a missing
        // terminator would show.
        std::vector<char> buf(static_cast<std::size_t>(len) + 1, 'x');
        ASSERT_EQ(sav_dec_string(d.dec, -1, len + 1, buf.data()), SAV_OK);
        EXPECT_EQ(std::string(buf.data()), text);
    }
}

// ---------------------------------------------------------------- integer reading

struct int_read {
    const char* data;
    std::function<int(sav_decoder*, std::int64_t*)> read;
    std::int64_t value;
    int rc;
};

// Adapts a typed decoder call to one signature, so that the table can mix widths: T is named by
// the caller and F deduced. The result is widened to 64 bits, so an unsigned 32-bit 0xFFFFFFFF
// shows as 4294967295 and not as -1.
template <class T, class F>
std::function<int(sav_decoder*, std::int64_t*)> as_long(F f) {
    return [f](sav_decoder* d, std::int64_t* out) {
        T v{};
        const int rc = f(d, -1, &v);
        *out = static_cast<std::int64_t>(v);
        return rc;
    };
}

TEST(SavValues, IntegerDecoding) {
    const auto dshort = as_long<std::int16_t>(sav_dec_short);
    const auto dint = as_long<std::int32_t>(sav_dec_int);
    const auto dlong = as_long<std::int64_t>(sav_dec_long);
    const auto dbool = as_long<std::int32_t>(sav_dec_int_bool);
    const auto duint = as_long<std::uint32_t>(sav_dec_uint);
    const auto dushort = as_long<std::uint16_t>(sav_dec_ushort);
    const auto dubyte = as_long<std::uint8_t>(sav_dec_ubyte);
    const auto dbyte = as_long<std::int8_t>(sav_dec_byte);
    const auto denum = as_long<std::int32_t>(sav_dec_int_enum);
    const auto dtag = as_long<std::int32_t>(
        [](sav_decoder* d, std::int64_t l, std::int32_t* v) { return sav_dec_int_tagged(d, l, 1, 31, v); });
    // A surplus leading 00 is tolerated even if the rest then wraps: 00 80 00 00 00 read as an int
    // gives the smallest int with SAV_OK. A surplus 01 or FF gives SAV_EVALUE and leaves the low
    // bits, so FF 80 00 as a short is refused although -32768 would fit. Unsigned reads do not
    // extend the sign: a single FF is 255. Empty content is 0 for integers but SAV_EDATA for
    // booleans.
    const int_read cases[] = {
        {"02 03 00 FF FF", dshort, -1, SAV_OK},  // surplus 00, the value wraps
        {"02 03 01 00 00", dshort, 0, SAV_EVALUE},
        {"02 03 FF 80 00", dshort, -32768, SAV_EVALUE},
        {"02 01 80", dint, -128, SAV_OK},
        {"02 05 00 80 00 00 00", dint, kIntMin, SAV_OK},
        {"02 09 00 FF FF FF FF FF FF FF FF", dlong, -1, SAV_OK},
        {"02 09 01 00 00 00 00 00 00 00 00", dlong, 0, SAV_EVALUE},
        {"02 02 01 00", dbyte, 0, SAV_EVALUE},
        {"02 00", dint, 0, SAV_OK},
        {"0A 01 03", denum, 3, SAV_OK},
        {"5F 1F 01 01", dtag, 1, SAV_OK},
        {"01 01 01", dbool, 1, SAV_OK},
        {"01 01 FF", dbool, 1, SAV_OK},
        {"01 01 00", dbool, 0, SAV_OK},
        {"02 01 FF", duint, 255, SAV_OK},
        {"02 02 80 00", dushort, 0x8000, SAV_OK},
        {"02 02 00 80", dubyte, 0x80, SAV_OK},
        {"02 04 00 00 00 80", dubyte, 0x80, SAV_OK},
        {"02 05 01 00 00 00 00", duint, 0, SAV_EVALUE},
        {"02 05 00 FF FF FF FF", duint, 0xFFFFFFFFLL, SAV_OK},
        {"02 00", duint, 0, SAV_OK},
        // wrong identity or form: the header is consumed
        {"0A 01 03", dint, 99, SAV_ETAG},
        {"22 03 02 01 01", dint, 99, SAV_ETAG},
        {"42 01 01", dint, 99, SAV_ETAG},
        {"02 01 01", dbool, 99, SAV_ETAG},
        // malformed and truncated
        {"01 00", dbool, 99, SAV_EDATA},
        {"02 80 01 00 00", dint, 99, SAV_EDATA},
        {"02 04 01", dint, 99, SAV_EDATA},
        {"02", dint, 99, SAV_EDATA},
        {"", dint, 99, SAV_EDATA},
    };
    for (const auto& c : cases) {
        decoder_holder d(hex(c.data));
        std::int64_t v = 99;
        EXPECT_EQ(c.read(d.dec, &v), c.rc) << c.data;
        // With both statuses the element must be consumed to its last octet, so a caller can go on
        // after a value that did not fit.
        if (c.rc == SAV_OK || c.rc == SAV_EVALUE) {
            EXPECT_EQ(v, c.value) << c.data;
            EXPECT_EQ(d.position(), static_cast<std::int64_t>(d.in.data.size())) << c.data;
        }
    }
}

TEST(SavValues, IntegerArrayReading) {
    std::int32_t v[3] = {0, 0, 0};
    {
        decoder_holder d(hex("30 06 02 01 01 02 01 02"));
        // Three items are asked for and the array holds two. Its length is definite, so the
        // shortage is seen as SAV_ECOUNT, and the items already read stay in v.
        EXPECT_EQ(sav_dec_int_array(d.dec, -1, 3, v), SAV_ECOUNT);
        EXPECT_EQ(v[0], 1);
        EXPECT_EQ(v[1], 2);
    }
    {
        decoder_holder d(hex("30 09 02 01 07 02 01 08 02 01 09 02 01 2A"));
        ASSERT_EQ(sav_dec_int_array(d.dec, -1, 1, v), SAV_OK);
        EXPECT_EQ(v[0], 7);
        std::int32_t next = 0;
        ASSERT_EQ(sav_dec_int(d.dec, -1, &next), SAV_OK);  // the other two were skipped
        EXPECT_EQ(next, 42);
    }
    {
        decoder_holder d(hex("30 0A 02 01 01 02 05 01 00 00 00 00"));
        EXPECT_EQ(sav_dec_int_array(d.dec, -1, 2, v), SAV_EVALUE);
        // The item is 2^32, whose low 32 bits are 0; v[1] was still 2 from the first block.
        EXPECT_EQ(v[1], 0);  // stored before the failure is reported
    }
    {
        // indefinite and short: the end-of-contents fails the identity test
        decoder_holder d(hex("30 80 02 01 01 00 00"));
        EXPECT_EQ(sav_dec_int_array(d.dec, -1, 2, v), SAV_ETAG);
    }
    {
        // One of two items in an indefinite array is asked for: the decoder has to step over the
        // item 4 and the 00 00 mark before the 5 behind the array can be read.
        decoder_holder d(hex("30 80 02 01 03 02 01 04 00 00 02 01 05"));
        ASSERT_EQ(sav_dec_int_array(d.dec, -1, 1, v), SAV_OK);
        std::int32_t next = 0;
        ASSERT_EQ(sav_dec_int(d.dec, -1, &next), SAV_OK);
        EXPECT_EQ(next, 5);
    }
    {
        // The order of the three calls matters. The first takes the empty array and leaves the
        // decoder at position 2. With a limit of 2 nothing may be read there, hence SAV_ELIMIT,
        // and the third call then meets the int where it wants a sequence.
        decoder_holder d(hex("30 00 02 01 05"));
        EXPECT_EQ(sav_dec_int_array(d.dec, -1, 0, nullptr), SAV_OK);
        EXPECT_EQ(sav_dec_int_array(d.dec, 2, 0, nullptr), SAV_ELIMIT);
        EXPECT_EQ(sav_dec_int_array(d.dec, -1, 1, v), SAV_ETAG);
    }
    {
        // An item that claims to end beyond its array is not followed back.
        decoder_holder d(hex("30 03 02 03 01 02 03"));
        EXPECT_EQ(sav_dec_int_array(d.dec, -1, 1, v), SAV_EDATA);
    }
}

// ---------------------------------------------------------------- random round trips

// Minimal octet count of a value in the encoder's form.
template <class T>
int minimal_octets(T v) {
    // n octets hold -2^(8n-1) up to 2^(8n-1) - 1, and the first n that fits is the answer: 128
    // fails for n = 1, where the bound is 128 itself, and takes 2.
    for (int n = 1; n < 9; ++n) {
        if constexpr (std::is_signed_v<T>) {
            // The bounds are long double because 2^63, the one for n = 8, does not fit
            // std::int64_t.
            const long double lo = -std::ldexp(1.0L, 8 * n - 1);
            if (static_cast<long double>(v) >= lo && static_cast<long double>(v) < -lo) return n;
        } else {
            // Unsigned values have the same upper bound, since a set top bit needs a leading 00:
            // 200 takes 2 octets although it fits in 8 bits.
            if (static_cast<long double>(v) < std::ldexp(1.0L, 8 * n - 1)) return n;
        }
    }
    return 9;
}

// Sends each value alone and then all of them as arrays. The single pass also checks the length
// against minimal_octets, which works from the value and not from the encoder, so a length that
// encoder and decoder merely agree on is not enough.
template <class T>
void round_trip_integers(std::mt19937_64& rng) {
    std::vector<T> values = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1),
                             static_cast<T>(-1)};
    for (int i = 0; i < 2000; ++i) {
        // Values of every magnitude: shift a random word down by a random amount.
        const int shift = static_cast<int>(rng() % (8 * sizeof(T)));
        // The first shift keeps as many bits as T has, and the second drops up to all but one of
        // them, so short encodings come up along with long ones.
        const T x = static_cast<T>(rng() >> (64 - 8 * sizeof(T)) >> shift);
        values.push_back(x);
        values.push_back(static_cast<T>(~x));
    }
    for (T v : values) {
        const bytes b = encode([&](sav_encoder* e) { return sav_enc_integer<T, sav_int_kind::integer>(e, 0, 2, v); });
        // Two octets of header come first, tag and length. The plus promotes v, so that 8-bit
        // values print as numbers and not as characters.
        ASSERT_EQ(static_cast<int>(b.size()), 2 + minimal_octets(v)) << +v;
        decoder_holder d(b);
        T back{};
        // The extra parentheses keep the commas between the template arguments from splitting the
        // arguments of the macro.
        ASSERT_EQ((sav_dec_integer<T, sav_int_kind::integer>(d.dec, -1, 0, 2, &back)), SAV_OK);
        ASSERT_EQ(back, v);
    }
    const auto n = static_cast<std::uint64_t>(values.size());
    const bytes arr = encode([&](sav_encoder* e) {
        // Both arrays go into one stream, enumerated items under class 1 and number 300, then
        // booleans as a plain sequence, so the reads below must keep this order.
        int rc = sav_enc_integer_array<T, sav_int_kind::enumerated>(e, 1, 300, n, values.data());
        if (rc == SAV_OK) rc = sav_enc_integer_array<T, sav_int_kind::boolean>(e, 0, 16, n, values.data());
        return rc;
    });
    decoder_holder d(arr);
    std::vector<T> back(values.size());
    std::vector<T> truth(values.size());
    ASSERT_EQ((sav_dec_integer_array<T, sav_int_kind::enumerated>(d.dec, -1, 1, 300, n, back.data())), SAV_OK);
    EXPECT_EQ(back, values);
    ASSERT_EQ((sav_dec_integer_array<T, sav_int_kind::boolean>(d.dec, -1, 0, 16, n, truth.data())), SAV_OK);
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(truth[i], values[i] != 0 ? T(1) : T(0));
}

TEST(SavValues, RandomIntegersRoundTripInMinimalForm) {
    // One generator runs through all eight types, so leaving out or reordering a call changes the
    // random values of the later ones. The fixed seed keeps the runs alike.
    std::mt19937_64 rng(26);
    round_trip_integers<std::int8_t>(rng);
    round_trip_integers<std::int16_t>(rng);
    round_trip_integers<std::int32_t>(rng);
    round_trip_integers<std::int64_t>(rng);
    round_trip_integers<std::uint8_t>(rng);
    round_trip_integers<std::uint16_t>(rng);
    round_trip_integers<std::uint32_t>(rng);
    round_trip_integers<std::uint64_t>(rng);
}

// Works on bit patterns: B is an unsigned type as wide as F, and specials and values stay
// parallel, entry by entry. The patterns are copied and not converted, so pattern 1 stands for the
// smallest subnormal and not for 1.0.
template <class F, class B>
void round_trip_reals(std::mt19937_64& rng, B canonical_nan, std::vector<B> specials) {
    for (int i = 0; i < 20000; ++i) specials.push_back(static_cast<B>(rng()));
    std::vector<F> values(specials.size());
    std::memcpy(values.data(), specials.data(), sizeof(B) * specials.size());
    const bytes b = encode([&](sav_encoder* e) {
        return sav_enc_real_values<F>(e, 0, kSavTagSequence, values.size(), values.data());
    });
    decoder_holder d(b);
    std::vector<F> back(values.size());
    ASSERT_EQ(sav_dec_real_values<F>(d.dec, -1, 0, kSavTagSequence, back.size(), back.data()), SAV_OK);
    for (std::size_t i = 0; i < values.size(); ++i) {
        B got;
        std::memcpy(&got, &back[i], sizeof got);
        // Comparing bits tells -0 from +0 and lets a NaN match. The encoding has a single form for
        // NaN, so each one comes back as canonical_nan and not with the bits it had.
        const B want = std::isnan(values[i]) ? canonical_nan : specials[i];
        ASSERT_EQ(got, want) << std::hex << specials[i];
        // A float written comes back exactly as a double too.
        if constexpr (std::is_same_v<F, float>) {
            if (i < 64 && !std::isnan(values[i])) {
                decoder_holder one(encode([&](sav_encoder* e) { return sav_enc_float(e, values[i]); }));
                double wide = 0;
                ASSERT_EQ(sav_dec_real(one.dec, -1, &wide), SAV_OK);
                ASSERT_EQ(wide, static_cast<double>(values[i]));
            }
        }
    }
}

TEST(SavValues, RandomRealBitPatternsRoundTripExactly) {
    std::mt19937_64 rng(2026);
    // The canonical NaN has all bits set except the sign. The two NaN patterns among the specials,
    // one of them negative, must both turn into it.
    round_trip_reals<double, std::uint64_t>(
        rng, 0x7FFFFFFFFFFFFFFFULL,
        {0x0ULL, 0x8000000000000000ULL, 0x7FF0000000000000ULL, 0xFFF0000000000000ULL, 0x1ULL,
         0x8000000000000001ULL, 0x000FFFFFFFFFFFFFULL, 0x0010000000000000ULL, 0x7FEFFFFFFFFFFFFFULL,
         0x7FF8000000000001ULL, 0xFFF0000000000001ULL, 0x3FF0000000000000ULL});
    round_trip_reals<float, std::uint32_t>(
        rng, 0x7FFFFFFFu,
        {0x0u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x1u, 0x80000001u, 0x007FFFFFu, 0x00800000u, 0x7F7FFFFFu,
         0x7FC00001u});
}

// ---------------------------------------------------------------- real reading

struct real_read {
    const char* content;  // REAL content octets; the header is added
    int rc;
    std::uint64_t bits;   // expected double bits when rc is SAV_OK
};

TEST(SavValues, RealDecodingOfEveryForm) {
    // In the leading octet 80, 90 and A0 select base 2, 8 and 16, so 90 01 01 is 8^1. 84 adds a
    // scale factor of 1, which doubles 3 * 2^0 to 6. With 83 the next octet is one less than the
    // number of exponent octets: 83 01 00 01 01 has exponent 00 01 and mantissa 01, or 2.0. Bits
    // that do not fit are cut and not rounded: 2^-1075 is half the smallest subnormal and becomes
    // 0, while three times as much becomes one subnormal.
    const real_read cases[] = {
        {"90 01 01", SAV_OK, 0x4020000000000000ULL},             // base 8: 8.0
        {"A0 01 01", SAV_OK, 0x4030000000000000ULL},             // base 16: 16.0
        {"84 00 03", SAV_OK, 0x4018000000000000ULL},             // scale factor 1: 6.0
        {"83 01 00 01 01", SAV_OK, 0x4000000000000000ULL},       // exponent count in its own octet: 2.0
        {"80 00 01 00 00 00 00 00 00 00 00", SAV_OK, 0x43F0000000000000ULL},  // 2^64
        {"80 00 3F FF FF FF FF FF FF FF", SAV_OK, 0x43CFFFFFFFFFFFFFULL},     // bits beyond 53 cut off
        {"81 FB CD 03", SAV_OK, 0x1ULL},                         // 3 x 2^-1075: smallest subnormal
        {"81 FB CD 01", SAV_OK, 0x0ULL},
        {"C0 00", SAV_OK, 0x8000000000000000ULL},                // no mantissa: signed zero
        {"81 03 FF 01", SAV_OK, 0x7FE0000000000000ULL},          // 2^1023
        {"42", SAV_OK, 0x7FFFFFFFFFFFFFFFULL},
        {"43", SAV_OK, 0x8000000000000000ULL},
        {"", SAV_OK, 0x0ULL},
        {"81 04 00 01", SAV_EVALUE, 0},                          // 2^1024
        {"03 31 2E 35", SAV_EVALUE, 0},                          // decimal
        {"B0 00 01", SAV_EVALUE, 0},                             // reserved base
        {"44", SAV_EVALUE, 0},
        {"82 00 00 00 01", SAV_EVALUE, 0},                       // three exponent octets
        {"83 02 00 00 00 01", SAV_EVALUE, 0},                    // counted three exponent octets
        {"81 00", SAV_EVALUE, 0},                                // exponent cut off
    };
    for (const auto& c : cases) {
        bytes data = hex(c.content);
        // The contents are all shorter than 128 octets, so the length fits in the one octet
        // inserted here.
        data.insert(data.begin(), {0x09, static_cast<std::uint8_t>(data.size())});
        // The int 42 behind the real shows later whether the decoder stopped exactly at the end of
        // the element.
        data.insert(data.end(), {0x02, 0x01, 0x2A});
        decoder_holder d(data);
        double v = 1234.5;
        ASSERT_EQ(sav_dec_real(d.dec, -1, &v), c.rc) << c.content;
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        EXPECT_EQ(bits, c.rc == SAV_OK ? c.bits : 0x40934A0000000000ULL) << c.content;  // unchanged on failure
        std::int32_t next = 0;
        ASSERT_EQ(sav_dec_int(d.dec, -1, &next), SAV_OK) << c.content;  // the element was skipped whole
    }
    // A double read as a float is cut to 24 bits; out of range it fails.
    float f = 0;
    decoder_holder d(encode([](sav_encoder* e) {
        int rc = sav_enc_real(e, 0.1);
        return rc == SAV_OK ? sav_enc_real(e, 1e300) : rc;
    }));
    ASSERT_EQ(sav_dec_float(d.dec, -1, &f), SAV_OK);
    std::uint32_t fb;
    std::memcpy(&fb, &f, sizeof fb);
    // Rounding to nearest would give 0x3DCCCCCD, the bits of 0.1f; cutting gives one less.
    EXPECT_EQ(fb, 0x3DCCCCCCu);
    EXPECT_EQ(sav_dec_float(d.dec, -1, &f), SAV_EVALUE);
}

TEST(SavValues, RealArrayKeepsEntriesThatDoNotFit) {
    // The middle entry, 44, is a special value the decoder does not accept. In an array it is
    // passed over and the call still returns SAV_OK, whereas a single read returns SAV_EVALUE, as
    // does an integer array with an item that is too wide.
    decoder_holder d(hex("30 0D 09 03 80 00 01 09 01 44 09 03 80 00 03"));
    double v[3] = {-1, -2, -3};
    ASSERT_EQ(sav_dec_real_array(d.dec, -1, 3, v), SAV_OK);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], -2.0);
    EXPECT_EQ(v[2], 3.0);
    decoder_holder s(hex("30 05 09 03 80 00 01"));
    EXPECT_EQ(sav_dec_real_array(s.dec, -1, 2, v), SAV_ECOUNT);
}

// ---------------------------------------------------------------- characters and strings

TEST(SavValues, CharacterReading) {
    char c = 'x';
    {
        // A character element with two octets gives the first and skips the second, and one
        // without content gives the zero character. The third read meets an int.
        decoder_holder d(hex("0C 02 41 42 0C 00 02 01 01"));
        ASSERT_EQ(sav_dec_char(d.dec, -1, &c), SAV_OK);
        EXPECT_EQ(c, 'A');
        ASSERT_EQ(sav_dec_char(d.dec, -1, &c), SAV_OK);
        EXPECT_EQ(c, '\0');
        EXPECT_EQ(sav_dec_char(d.dec, -1, &c), SAV_ETAG);
    }
    char three[3] = {'x', 'x', 'x'};
    struct {
        const char* data;
        // Position at which the enclosing element ends, -1 for none. In the case with 8 that is
        // right behind the second character, so the missing third is a plain shortage. Without a
        // limit the decoder reads on in an indefinite array and fails on the next tag or on the
        // end of the data.
        std::int64_t limit;
        std::uint64_t count;
        int rc;
    } cases[] = {
        {"30 00", -1, 0, SAV_OK},
        {"30 09 0C 01 61 0C 01 62 0C 01 63", -1, 2, SAV_OK},
        {"30 06 0C 01 61 0C 01 62", -1, 3, SAV_ECOUNT},
        {"30 80 0C 01 61 0C 01 62 00 00", -1, 3, SAV_ETAG},
        {"30 80 0C 01 61 0C 01 62 02 01 01 00 00", -1, 3, SAV_ETAG},
        {"30 80 0C 01 61 0C 01 62", 8, 3, SAV_ECOUNT},  // the enclosing element ends right after
        {"30 80 0C 01 61", -1, 3, SAV_EDATA},
    };
    for (const auto& k : cases) {
        decoder_holder d(hex(k.data));
        EXPECT_EQ(sav_dec_chars(d.dec, k.limit, k.count, three), k.rc) << k.data;
    }
    decoder_holder d(hex("30 09 0C 01 61 0C 01 62 0C 01 63"));
    ASSERT_EQ(sav_dec_chars(d.dec, -1, 2, three), SAV_OK);
    EXPECT_EQ(std::string(three, 2), "ab");
    EXPECT_EQ(d.position(), 11);
}

TEST(SavValues, StringRoomCutOffs) {
    struct {
        // The room counts the terminator. Ten characters need 11; with 10 the text is cut to nine
        // characters and still terminated, and with 1 just the terminator fits. Both cuts report
        // SAV_EVALUE.
        std::int64_t room;
        const char* text;
        int rc;
    } cases[] = {{11, "0123456789", SAV_OK}, {10, "012345678", SAV_EVALUE}, {1, "", SAV_EVALUE}};
    for (const auto& c : cases) {
        decoder_holder d(hex("0C 0A 30 31 32 33 34 35 36 37 38 39 02 01 07"));
        char buf[16];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(sav_dec_string(d.dec, -1, c.room, buf), c.rc) << c.room;
        EXPECT_STREQ(buf, c.text);
        std::int32_t next = 0;
        ASSERT_EQ(sav_dec_int(d.dec, -1, &next), SAV_OK);  // positioned behind the string
        EXPECT_EQ(next, 7);
    }
}

TEST(SavValues, ConstructedStrings) {
    // 2C is a string in pieces: its content is a run of 0C elements, or further 2C ones, whose
    // octets are joined. A room of 3 leaves AB and the terminator.
    struct {
        const char* data;
        std::int64_t room;
        int rc;
        const char* text;
    } cases[] = {
        {"2C 07 0C 02 41 42 0C 01 43", 8, SAV_OK, "ABC"},
        {"2C 80 0C 02 41 42 0C 01 43 00 00", 8, SAV_OK, "ABC"},
        {"2C 09 2C 04 0C 02 41 42 0C 01 43", 8, SAV_OK, "ABC"},  // nested segments
        {"2C 00", 8, SAV_OK, ""},
        {"2C 07 0C 02 41 42 0C 01 43", 3, SAV_EVALUE, "AB"},
        {"2C 07 0C 02 41 42 04 01 43", 8, SAV_ETAG, "AB"},
        {"2C 07 0C 02 41 42 0C 05 43", 8, SAV_EDATA, "AB"},  // segment beyond its string
    };
    for (const auto& c : cases) {
        decoder_holder d(hex(c.data));
        char buf[16];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(sav_dec_string(d.dec, -1, c.room, buf), c.rc) << c.data;
        if (c.rc == SAV_OK || c.rc == SAV_EVALUE) {
            EXPECT_STREQ(buf, c.text) << c.data;
        }
    }
    // Deeply nested segments end cleanly instead of recursing on.
    bytes deep;
    // 200000 octets of opened pieces and not one end mark. A decoder that called itself for each
    // level without a bound could run out of stack here.
    for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {0x2C, 0x80});
    decoder_holder d(deep);
    char buf[8];
    EXPECT_EQ(sav_dec_string(d.dec, -1, sizeof buf, buf), SAV_EDATA);
}

TEST(SavValues, StringArraysIntoTheStore) {
    const bytes data = hex("30 0B 0C 02 61 62 0C 00 0C 03 63 64 65 02 01 07");
    struct {
        // The texts need 3, 1 and 4 octets, 8 together. With 7 the last is cut to cd, with 3 the
        // first fills the store and the others become null, and with 0 all are null. Each case
        // returns SAV_OK, so the status alone does not reveal a store that is too small.
        std::int64_t room;
        int offsets[3];  // -1: NULL pointer
        const char* third;
    } cases[] = {{8, {0, 3, 4}, "cde"}, {7, {0, 3, 4}, "cd"}, {3, {0, -1, -1}, nullptr}, {0, {-1, -1, -1}, nullptr}};
    for (const auto& c : cases) {
        decoder_holder d(data);
        char store[8];
        char* texts[3] = {store, store, store};
        ASSERT_EQ(sav_dec_string_array(d.dec, -1, 3, texts, c.room, store), SAV_OK) << c.room;
        for (int i = 0; i < 3; ++i) {
            if (c.offsets[i] < 0) {
                EXPECT_EQ(texts[i], nullptr) << c.room;
            } else {
                EXPECT_EQ(texts[i], store + c.offsets[i]) << c.room;
            }
        }
        if (c.third != nullptr) {
            EXPECT_STREQ(texts[2], c.third);
        }
        std::int32_t next = 0;
        ASSERT_EQ(sav_dec_int(d.dec, -1, &next), SAV_OK);
        EXPECT_EQ(next, 7);
    }
    // Non-ASCII texts and a long one survive a round trip.
    const std::string big(9000, 'z');
    const char* texts[] = {"Z\xC3\xBCrich", "\xE6\x97\xA5\xE6\x9C\xAC", "", big.c_str()};
    decoder_holder d(encode([&](sav_encoder* e) { return sav_enc_string_array(e, 4, texts); }));
    std::vector<char> store(9100);
    char* back[4];
    ASSERT_EQ(sav_dec_string_array(d.dec, -1, 4, back, static_cast<std::int64_t>(store.size()), store.data()),
              SAV_OK);
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(back[i], texts[i]);
    // The second item has the tag of an int, which ends the call with SAV_ETAG. A definite array
    // that simply stops after one item gives SAV_ECOUNT instead.
    decoder_holder bad(hex("30 05 0C 01 61 02 00"));
    char store2[8];
    char* two[2];
    EXPECT_EQ(sav_dec_string_array(bad.dec, -1, 2, two, 8, store2), SAV_ETAG);
    decoder_holder short_array(hex("30 03 0C 01 61"));
    EXPECT_EQ(sav_dec_string_array(short_array.dec, -1, 2, two, 8, store2), SAV_ECOUNT);
}

}  // namespace
}  // namespace zelmo
