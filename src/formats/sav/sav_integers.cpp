// Integer values of the SAV codec: INTEGER, ENUMERATED and BOOLEAN elements
// of every width, signed and unsigned, single or as arrays, under their
// universal tags or a caller's class and tag. One template serves all 176
// named members; they differ only in the value type and the content kind.
#include <cstdint>
#include <type_traits>

#include "formats/sav/sav_codec.hpp"

namespace zelmo {

namespace {

// Minimal content octets of an INTEGER or ENUMERATED value. The image has
// one octet more than the type: the sign extension for signed types (always
// dropped again), a 00 for unsigned ones (kept when the top bit is set).
template <class T>
int integer_content(T value, unsigned char* out) {
    constexpr int W = static_cast<int>(sizeof(T));
    using U = std::make_unsigned_t<T>;
    const U u = static_cast<U>(value);
    unsigned char image[W + 1];
    image[0] = (std::is_signed_v<T> && value < 0) ? 0xFF : 0x00;
    for (int j = 0; j < W; ++j) image[1 + j] = static_cast<unsigned char>(u >> (8 * (W - 1 - j)));
    int i = 0;
    while (i < W && ((image[i] == 0x00 && (image[i + 1] & 0x80) == 0) ||
                     (image[i] == 0xFF && (image[i + 1] & 0x80) != 0)))
        ++i;
    for (int j = i; j <= W; ++j) out[j - i] = image[j];
    return W + 1 - i;
}

// Content octets to a value: sign-extended (signed types) or zero-extended
// into the type's width; surplus leading octets must be 00, else the last
// W octets are still stored and the result is SAV_EVALUE.
template <class T>
int integer_value(const unsigned char* c, std::int64_t n, T* value) {
    constexpr std::int64_t W = static_cast<std::int64_t>(sizeof(T));
    using U = std::make_unsigned_t<T>;
    int rc = SAV_OK;
    U u = 0;
    if (std::is_signed_v<T> && n > 0 && (c[0] & 0x80) != 0) u = static_cast<U>(~U{0});
    for (std::int64_t m = 0; m < n; ++m) {
        if (n - m > W) {
            if (c[m] != 0) rc = SAV_EVALUE;
            continue;
        }
        u = static_cast<U>((static_cast<std::uint64_t>(u) << 8) | c[m]);
    }
    *value = static_cast<T>(u);
    return rc;
}

template <class T, sav_int_kind K>
int element_octets(int cls, std::uint32_t tag, T value, unsigned char* el) {
    int n = sav_identifier_octets(cls, 0, tag, el);
    if constexpr (K == sav_int_kind::boolean) {
        el[n++] = 1;
        el[n++] = value != 0 ? 0xFF : 0x00;
    } else {
        const int len = integer_content(value, el + n + 1);
        el[n] = static_cast<unsigned char>(len);
        n += 1 + len;
    }
    return n;
}

}  // namespace

template <class T, sav_int_kind K>
int sav_enc_integer(sav_encoder* enc, int cls, std::uint32_t tag, T value) {
    unsigned char el[24];
    const int n = element_octets<T, K>(cls, tag, value, el);
    if (sav_enc_bytes(enc, el, n) != SAV_OK) return SAV_EIO;
    return sav_block_flush(enc);
}

template <class T, sav_int_kind K>
int sav_dec_integer(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag, T* value) {
    const unsigned char* c = nullptr;
    std::int64_t n = 0;
    const int rc = sav_read_value(dec, limit, cls, tag, &c, &n);
    if (rc != SAV_OK) return rc;
    if constexpr (K == sav_int_kind::boolean) {
        if (n < 1) return SAV_EDATA;
        *value = c[0] != 0 ? T{1} : T{0};
        return SAV_OK;
    } else {
        return integer_value(c, n, value);
    }
}

template <class T, sav_int_kind K>
int sav_enc_integer_array(sav_encoder* enc, int cls, std::uint32_t tag, std::uint64_t count, const T* values) {
    std::int64_t start = 0;
    if (sav_begin_element(enc, cls, tag, &start) != SAV_OK) return SAV_EIO;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (sav_enc_integer<T, K>(enc, kSavUniversal, static_cast<std::uint32_t>(K), values[i]) != SAV_OK)
            return SAV_EIO;
    }
    return sav_end_element(enc, start);
}

template <class T, sav_int_kind K>
int sav_dec_integer_array(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag, std::uint64_t count,
                          T* values) {
    sav_array_cursor cur;
    int rc = sav_dec_array_open(dec, limit, cls, tag, &cur);
    if (rc != SAV_OK) return rc;
    for (std::uint64_t i = 0; i < count; ++i) {
        rc = sav_dec_integer<T, K>(dec, cur.item_limit, kSavUniversal, static_cast<std::uint32_t>(K), &values[i]);
        if (rc != SAV_OK) return sav_item_result(rc);
    }
    return sav_dec_array_close(dec, &cur);
}

#define ZELMO_SAV_INT_INSTANCES(T, K)                                                                      \
    template int sav_enc_integer<T, K>(sav_encoder*, int, std::uint32_t, T);                               \
    template int sav_dec_integer<T, K>(sav_decoder*, std::int64_t, int, std::uint32_t, T*);                \
    template int sav_enc_integer_array<T, K>(sav_encoder*, int, std::uint32_t, std::uint64_t, const T*);   \
    template int sav_dec_integer_array<T, K>(sav_decoder*, std::int64_t, int, std::uint32_t, std::uint64_t, \
                                             T*);
#define ZELMO_SAV_INT_KINDS(T)                             \
    ZELMO_SAV_INT_INSTANCES(T, sav_int_kind::integer)    \
    ZELMO_SAV_INT_INSTANCES(T, sav_int_kind::enumerated) \
    ZELMO_SAV_INT_INSTANCES(T, sav_int_kind::boolean)

ZELMO_SAV_INT_KINDS(std::int8_t)
ZELMO_SAV_INT_KINDS(std::int16_t)
ZELMO_SAV_INT_KINDS(std::int32_t)
ZELMO_SAV_INT_KINDS(std::int64_t)
ZELMO_SAV_INT_KINDS(std::uint8_t)
ZELMO_SAV_INT_KINDS(std::uint16_t)
ZELMO_SAV_INT_KINDS(std::uint32_t)
ZELMO_SAV_INT_KINDS(std::uint64_t)

}  // namespace zelmo
