// REAL values of the SAV codec: doubles and floats written in base 2 with an
// odd mantissa in minimal octets, so that every value comes back bit for
// bit (a NaN comes back as the NaN with every fraction bit set). The reader
// also takes bases 8 and 16 and scale factors. One template over the IEEE
// layout of the two types; all arithmetic is on integers.
#include <cstdint>
#include <cstring>

#include "formats/sav/sav_codec.hpp"

namespace zelmo {

namespace {

// Turns doubles and floats into tagged REAL elements and back, working on the raw IEEE bits
// through integer shifts. When writing, real_content splits a value into sign, odd mantissa and
// power of two, and the element writer puts identifier and length octets before it. When reading,
// sav_read_value finds the content octets and real_value rebuilds the bits from them. The array
// forms wrap these single-value routines in one enclosing element, and the layout traits supply
// the field widths and biases for both types.
template <class F>
struct ieee_layout;

template <>
struct ieee_layout<double> {
    using bits = std::uint64_t;
    static constexpr int kFracBits = 52;
    static constexpr std::int64_t kExpMax = 2047;  // the special exponent field
    static constexpr std::int64_t kBias = 1075;    // field minus this is the exponent of the integer mantissa
};

template <>
struct ieee_layout<float> {
    using bits = std::uint32_t;
    static constexpr int kFracBits = 23;
    static constexpr std::int64_t kExpMax = 255;
    static constexpr std::int64_t kBias = 150;
};

// One-octet contents of the special values.
constexpr unsigned char kRealPlusInf = 0x40;
constexpr unsigned char kRealMinusInf = 0x41;
constexpr unsigned char kRealNaN = 0x42;
constexpr unsigned char kRealMinusZero = 0x43;

// Returns the number of content octets, from 0 to 10: one leading octet, at most two for the
// exponent and at most seven for a 53-bit mantissa. As an example, -0.75 is -3 * 2^-2 and becomes
// C0 FE 03.
template <class F>
int real_content(F value, unsigned char* out) {
    using L = ieee_layout<F>;
    typename L::bits b;
    std::memcpy(&b, &value, sizeof b);
    const int sign = static_cast<int>(b >> (8 * sizeof(F) - 1));
    const std::int64_t x = static_cast<std::int64_t>((b >> L::kFracBits) & static_cast<typename L::bits>(L::kExpMax));
    const std::uint64_t f = b & ((typename L::bits{1} << L::kFracBits) - 1);
    if (x == L::kExpMax) {
        out[0] = f != 0 ? kRealNaN : (sign ? kRealMinusInf : kRealPlusInf);
        return 1;
    }
    if (x == 0 && f == 0) {
        // Plus zero has no content at all, so a length of 0 is a valid result here and not a
        // failure.
        if (!sign) return 0;
        out[0] = kRealMinusZero;
        return 1;
    }
    std::uint64_t n = f;
    // Subnormals share the scale of exponent field 1 but lack the implied top bit, so the smallest
    // double gives n = 1 and e = -1074.
    std::int64_t e = 1 - L::kBias;
    if (x != 0) {
        n = f | (std::uint64_t{1} << L::kFracBits);
        e = x - L::kBias;
    }
    // Ends because n is nonzero here: zeros have already returned and normal values carry the
    // implied bit. For 1.0, n = 2^52 and e = -52 become n = 1 and e = 0.
    while ((n & 1) == 0) {
        n >>= 1;
        ++e;
    }
    // Two octets always suffice, since e stays within -1074 to 1023 for doubles and -149 to 127
    // for floats.
    const int ne = (e >= -128 && e <= 127) ? 1 : 2;
    int nm = 1;
    while (nm < 8 && (n >> (8 * nm)) != 0) ++nm;
    int k = 0;
    out[k++] = static_cast<unsigned char>(0x80 | (sign << 6) | (ne - 1));
    // The unsigned cast gives the two's complement octets, high one first: -1074 is written as FB
    // CE.
    for (int j = ne - 1; j >= 0; --j) out[k++] = static_cast<unsigned char>(static_cast<std::uint64_t>(e) >> (8 * j));
    for (int j = nm - 1; j >= 0; --j) out[k++] = static_cast<unsigned char>(n >> (8 * j));
    return k;
}

// Content octets to the type's bits; SAV_EVALUE for a form not taken or a
// value outside the type's range. Mantissa bits that do not fit are cut.
template <class F>
int real_value(const unsigned char* c, std::int64_t len, F* value) {
    using L = ieee_layout<F>;
    using B = typename L::bits;
    constexpr int kSignShift = 8 * sizeof(F) - 1;
    B bits = 0;
    if (len == 0) {
        bits = 0;
    } else if ((c[0] & 0xC0) == 0x40) {
        switch (c[0]) {
            case kRealPlusInf: bits = static_cast<B>(L::kExpMax) << L::kFracBits; break;
            case kRealMinusInf:
                bits = (B{1} << kSignShift) | (static_cast<B>(L::kExpMax) << L::kFracBits);
                break;
            case kRealNaN: bits = ~B{0} >> 1; break;
            case kRealMinusZero: bits = B{1} << kSignShift; break;
            default: return SAV_EVALUE;
        }
    } else if ((c[0] & 0x80) == 0) {
        return SAV_EVALUE;  // the decimal forms
    } else {
        const unsigned b = c[0];
        const B sign = static_cast<B>((b >> 6) & 1);
        const int base = (b >> 4) & 3;
        if (base == 3) return SAV_EVALUE;
        // Bits per exponent step: the base codes 0, 1 and 2 stand for bases 2, 8 and 16.
        const std::int64_t k = base == 0 ? 1 : (base == 1 ? 3 : 4);
        std::int64_t i = 1;
        std::int64_t ne = (b & 3) + 1;
        if (ne == 4) {
            if (i >= len) return SAV_EVALUE;
            ne = static_cast<std::int64_t>(c[i++]) + 1;
        }
        // The second test keeps the exponent loop inside the content; the first keeps ex within 16
        // bits.
        if (ne > 2 || len - i < ne) return SAV_EVALUE;
        // Starting at -1 extends the sign: FB CE gives -5, then -5 * 256 + 206 = -1074.
        std::int64_t ex = (c[i] & 0x80) != 0 ? -1 : 0;
        for (std::int64_t j = 0; j < ne; ++j) ex = ex * 256 + c[i + j];
        i += ne;
        const std::int64_t scale = (b >> 2) & 3;
        // x is the exponent field that fits once n has its top bit at position kFracBits; each
        // later shift of n moves x the other way to keep the value unchanged.
        std::int64_t x = scale + k * ex + L::kBias;
        std::int64_t used = len - i;
        if (used > 8) {
            x += 8 * (used - 8);
            used = 8;
        }
        std::uint64_t n = 0;
        for (std::int64_t j = 0; j < used; ++j) n = (n << 8) | c[i + j];
        const std::uint64_t top = std::uint64_t{1} << (L::kFracBits + 1);
        while (n >= top) {
            n >>= 1;
            ++x;
        }
        // Zero must be taken out first, as the normalizing loop below would never end on it.
        if (n == 0) {
            bits = sign << kSignShift;
        } else {
            // For a double 1.0, n = 1 and x = 1075 become n = 2^52 and x = 1023.
            while ((n & (top >> 1)) == 0) {
                n <<= 1;
                --x;
            }
            if (x >= L::kExpMax) return SAV_EVALUE;
            // Below the normal range the mantissa moves right into subnormal form. For the
            // smallest double x is -51, so the shift is 52 and n returns to 1. Values too small
            // even for that become a signed zero, not SAV_EVALUE.
            if (x <= 0) {
                const std::int64_t shift = 1 - x;
                // Shifting a 64-bit value by 64 or more is undefined, hence the test.
                n = shift >= 64 ? 0 : n >> shift;
                x = 0;
            }
            bits = (sign << kSignShift) | (static_cast<B>(x) << L::kFracBits) |
                   static_cast<B>(n & ((std::uint64_t{1} << L::kFracBits) - 1));
        }
    }
    // The one place that stores the result: every SAV_EVALUE return above leaves *value untouched,
    // which the array reader relies on.
    std::memcpy(value, &bits, sizeof bits);
    return SAV_OK;
}

}  // namespace

template <class F>
int sav_enc_real_value(sav_encoder* enc, int cls, std::uint32_t tag, F value) {
    unsigned char el[24];
    int n = sav_identifier_octets(cls, 0, tag, el);
    // The content is built one octet past the identifier, leaving a gap for its length. One length
    // octet is enough because the content never exceeds 10.
    const int len = real_content(value, el + n + 1);
    el[n] = static_cast<unsigned char>(len);
    n += 1 + len;
    if (sav_enc_bytes(enc, el, n) != SAV_OK) return SAV_EIO;
    return sav_block_flush(enc);
}

template <class F>
int sav_dec_real_value(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag, F* value) {
    const unsigned char* c = nullptr;
    std::int64_t n = 0;
    const int rc = sav_read_value(dec, limit, cls, tag, &c, &n);
    if (rc != SAV_OK) return rc;
    return real_value(c, n, value);
}

template <class F>
int sav_enc_real_values(sav_encoder* enc, int cls, std::uint32_t tag, std::uint64_t count, const F* values) {
    std::int64_t start = 0;
    if (sav_begin_element(enc, cls, tag, &start) != SAV_OK) return SAV_EIO;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (sav_enc_real_value<F>(enc, kSavUniversal, kSavTagReal, values[i]) != SAV_OK) return SAV_EIO;
    }
    return sav_end_element(enc, start);
}

// Unlike the single-value reader, this does not report SAV_EVALUE for an entry; it goes on with
// the next one. Any other failure stops the loop, with the earlier entries already stored.
template <class F>
int sav_dec_real_values(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag, std::uint64_t count,
                        F* values) {
    sav_array_cursor cur;
    int rc = sav_dec_array_open(dec, limit, cls, tag, &cur);
    if (rc != SAV_OK) return rc;
    for (std::uint64_t i = 0; i < count; ++i) {
        rc = sav_dec_real_value<F>(dec, cur.item_limit, kSavUniversal, kSavTagReal, &values[i]);
        // An entry that cannot be represented keeps what the caller had.
        if (rc != SAV_OK && rc != SAV_EVALUE) return sav_item_result(rc);
    }
    return sav_dec_array_close(dec, &cur);
}

// The template bodies are visible only in this source file, so callers elsewhere can link only
// against the types instantiated here.
template int sav_enc_real_value<double>(sav_encoder*, int, std::uint32_t, double);
template int sav_dec_real_value<double>(sav_decoder*, std::int64_t, int, std::uint32_t, double*);
template int sav_enc_real_values<double>(sav_encoder*, int, std::uint32_t, std::uint64_t, const double*);
template int sav_dec_real_values<double>(sav_decoder*, std::int64_t, int, std::uint32_t, std::uint64_t, double*);
template int sav_enc_real_value<float>(sav_encoder*, int, std::uint32_t, float);
template int sav_dec_real_value<float>(sav_decoder*, std::int64_t, int, std::uint32_t, float*);
template int sav_enc_real_values<float>(sav_encoder*, int, std::uint32_t, std::uint64_t, const float*);
template int sav_dec_real_values<float>(sav_decoder*, std::int64_t, int, std::uint32_t, std::uint64_t, float*);

}  // namespace zelmo
