// The SAV codec: the tag-length-value element layer under every SAV section.
//
// A SAV file is one forward stream of elements (identifier, length,
// content). The encoder buffers its output and hands the device 4096-byte
// blocks; a constructed element opens with the placeholder length 0x80 and
// is given a minimal definite length when it closes while its header is
// still buffered, else it stays indefinite and ends with 00 00. The decoder
// reads through a sliding window and reports element ends as absolute
// stream offsets; every read takes a limit (the end of the enclosing
// content, or -1 for none).
//
// The codec reads untrusted files: every header, length and content is
// checked against the window's valid bytes, and nothing here allocates
// after the two records are created.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelmo {

// ---------------------------------------------------------------- results

inline constexpr int SAV_OK = 0;
inline constexpr int SAV_EVALUE = 1;  // the value read does not fit its target
inline constexpr int SAV_ELIMIT = 2;  // the enclosing element holds no further element
inline constexpr int SAV_ECOUNT = 3;  // an array ended before the count asked for
inline constexpr int SAV_ETAG = 4;    // another class, tag number or form
inline constexpr int SAV_EDATA = 5;   // the data ends inside an element, or is malformed
inline constexpr int SAV_EIO = 6;     // a device callback failed

// Identifier classes.
inline constexpr int kSavUniversal = 0;
inline constexpr int kSavApplication = 1;
inline constexpr int kSavContext = 2;
inline constexpr int kSavPrivate = 3;

// Universal tag numbers the codec writes or expects.
inline constexpr std::uint32_t kSavTagEoc = 0;
inline constexpr std::uint32_t kSavTagBoolean = 1;
inline constexpr std::uint32_t kSavTagInteger = 2;
inline constexpr std::uint32_t kSavTagNull = 5;
inline constexpr std::uint32_t kSavTagReal = 9;
inline constexpr std::uint32_t kSavTagEnumerated = 10;
inline constexpr std::uint32_t kSavTagUtf8String = 12;
inline constexpr std::uint32_t kSavTagSequence = 16;

// Device block size, the pending count at which a block leaves, and the
// buffer and window sizes. The buffer keeps one block of room above the
// threshold; the window holds at most 4095 unread bytes plus one block.
inline constexpr std::int64_t kSavBlock = 4096;
inline constexpr std::int64_t kSavFlushAt = 8192;
inline constexpr std::int64_t kSavBufferSize = 12288;
inline constexpr std::int64_t kSavWindowSize = 8196;

// ---------------------------------------------------------------- records

// Device callbacks. The codec always passes element size 1 and clears the
// flags before each call; a nonzero error flag is a failure, a nonzero
// end flag means the device holds no more data.
using sav_write_fn = std::size_t (*)(const void* buf, std::size_t size, std::size_t count, void* user,
                                     int* error);
using sav_flush_fn = int (*)(void* user);
using sav_read_fn = std::size_t (*)(void* buf, std::size_t size, std::size_t count, void* user, int* error,
                                    int* at_end);

struct sav_encoder {
    sav_write_fn write;
    sav_flush_fn flush;
    void* user;
    std::int64_t flushed;  // bytes handed to write: the stream offset of buffer[0]
    std::int64_t pending;  // bytes held in buffer
    unsigned char buffer[kSavBufferSize];
};

struct sav_decoder {
    sav_read_fn read;
    void* user;
    std::int64_t base;    // stream offset of window[0]
    std::int64_t pos;     // index of the next unread byte
    std::int64_t filled;  // valid bytes in window
    std::int32_t at_eof;  // set once the device reported the end; never cleared
    unsigned char window[kSavWindowSize];
};

// ---------------------------------------------------------------- encoder

// NULL when memory runs out. The records come from malloc: the codec needs
// no environment.
sav_encoder* sav_encoder_create(void* user, sav_write_fn write, sav_flush_fn flush);
// Writes the identifier of a constructed element and the placeholder 0x80;
// *start is the stream offset of its first content byte. Hands nothing to
// the device in normal use.
int sav_begin_element(sav_encoder* enc, int cls, std::uint32_t tag, std::int64_t* start);
// Closes the element whose content began at start: definite length while
// its placeholder is buffered, else end-of-contents octets. Then the block
// flush.
int sav_end_element(sav_encoder* enc, std::int64_t start);
// Hands every pending byte to the device and flushes it.
int sav_encoder_flush(sav_encoder* enc);
// The same, then frees the record whatever the outcome.
int sav_encoder_close(sav_encoder* enc);

// The block flush every writer runs after an element: one 4096-byte block
// leaves when 8192 or more bytes are pending.
int sav_block_flush(sav_encoder* enc);
// Appends raw bytes; SAV_EIO (nothing written) when they would not fit.
int sav_enc_bytes(sav_encoder* enc, const void* bytes, std::int64_t n);
// Identifier and definite length octets (length -1: the indefinite octet).
// Both return the octet count written into out (at most 6 and 9).
int sav_identifier_octets(int cls, int constructed, std::uint32_t tag, unsigned char* out);
int sav_length_octets(std::int64_t length, unsigned char* out);
// The same octets appended to the encoder (no block flush).
int sav_enc_identifier(sav_encoder* enc, int cls, int constructed, std::uint32_t tag);
int sav_enc_length(sav_encoder* enc, std::int64_t length);

// ---------------------------------------------------------------- decoder

// Reads the first block; NULL when memory runs out or that read fails.
sav_decoder* sav_decoder_create(void* user, sav_read_fn read);
int sav_decoder_free(sav_decoder* dec);

// Moves the unread bytes to the front and reads one block when fewer than
// 4096 unread bytes remain and the device has not ended.
int sav_refill(sav_decoder* dec);
// Absolute stream offset of the next unread byte.
inline std::int64_t sav_position(const sav_decoder* dec) { return dec->base + dec->pos; }

// Consumes the next header; *end is the offset behind its content, -1 for
// the indefinite form. SAV_ELIMIT at the limit (nothing consumed), SAV_EDATA
// for a header cut off or malformed (tag beyond 32 bits, more than eight
// length octets, an end that overflows or lies beyond the data), SAV_EIO.
int sav_read_header(sav_decoder* dec, std::int64_t limit, int* cls, int* constructed, std::uint32_t* tag,
                    std::int64_t* end);
// Parses the next header without consuming it; *length is the content
// length, -1 for the indefinite form. The limit is not looked at.
int sav_peek_header(sav_decoder* dec, std::int64_t limit, int* cls, int* constructed, std::uint32_t* tag,
                    std::int64_t* length);
// Consumes the header of a constructed element that must have the given
// class and tag number (SAV_ETAG otherwise, the header stays consumed).
int sav_read_element_header(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag,
                            std::int64_t* end);
// Class and tag number of the next element; 0 and 0 at the limit.
int sav_peek_element(sav_decoder* dec, std::int64_t limit, int* cls, std::uint32_t* tag);
// Content length of the next element (-1 indefinite); SAV_ELIMIT at the limit.
int sav_peek_length(sav_decoder* dec, std::int64_t limit, std::int64_t* length);
// Moves to the absolute offset target, or for -1 over whole elements up to
// and including the end-of-contents octets of the current indefinite
// element. A target behind the current position is SAV_EDATA.
int sav_skip_to_end(sav_decoder* dec, std::int64_t target);
// Skips the next element whole; SAV_ELIMIT when it was end-of-contents.
int sav_skip_element(sav_decoder* dec);

// Array elements of every value family: the header of a constructed
// element of the given class and tag, its end, and the limit each item is
// read under (the array's own end when definite, else the caller's limit).
struct sav_array_cursor {
    std::int64_t end;
    std::int64_t item_limit;
};
int sav_dec_array_open(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag,
                       sav_array_cursor* cur);
// Skips whatever the array holds beyond the items read.
int sav_dec_array_close(sav_decoder* dec, const sav_array_cursor* cur);
// An item read that met the array's limit means the array ran short.
inline int sav_item_result(int rc) { return rc == SAV_ELIMIT ? SAV_ECOUNT : rc; }

// A primitive value element of the given class and tag, whole in the
// window: the header and content are consumed and *content points at the
// content (valid until the next read). SAV_ETAG for another identity or a
// constructed element; SAV_EDATA for the indefinite form or a content that
// does not lie among the valid bytes.
int sav_read_value(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag,
                   const unsigned char** content, std::int64_t* length);

// ---------------------------------------------------------------- NULL

int sav_enc_null(sav_encoder* enc);
int sav_enc_null_tagged(sav_encoder* enc, int cls, std::uint32_t tag);
int sav_dec_null(sav_decoder* dec, std::int64_t limit);
int sav_dec_null_tagged(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag);

// ---------------------------------------------------------------- integers

// Content kinds of the integer families; the values are the universal tag
// numbers of the untagged forms.
enum class sav_int_kind : std::uint32_t {
    integer = kSavTagInteger,
    enumerated = kSavTagEnumerated,
    boolean = kSavTagBoolean,
};

// One template over (value type, kind) for every integer family: signed
// types write the minimal two's complement, unsigned ones the minimal
// non-negative form (a leading 00 when the top bit is set). A scalar is
// primitive [cls tag]; an array is constructed [cls tag] of untagged items.
template <class T, sav_int_kind K>
int sav_enc_integer(sav_encoder* enc, int cls, std::uint32_t tag, T value);
template <class T, sav_int_kind K>
int sav_dec_integer(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag, T* value);
template <class T, sav_int_kind K>
int sav_enc_integer_array(sav_encoder* enc, int cls, std::uint32_t tag, std::uint64_t count, const T* values);
template <class T, sav_int_kind K>
int sav_dec_integer_array(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag, std::uint64_t count,
                          T* values);

// The 22 named members of one width (the untagged ones are the tagged
// template at universal class with the kind's own tag, or SEQUENCE).
#define ZELMO_SAV_INT_MEMBERS(W, T)                                                                             \
    inline int sav_enc_##W##_tagged(sav_encoder* e, int c, std::uint32_t t, T v) {                              \
        return sav_enc_integer<T, sav_int_kind::integer>(e, c, t, v);                                           \
    }                                                                                                           \
    inline int sav_enc_##W(sav_encoder* e, T v) {                                                               \
        return sav_enc_integer<T, sav_int_kind::integer>(e, kSavUniversal, kSavTagInteger, v);                  \
    }                                                                                                           \
    inline int sav_enc_##W##_enum(sav_encoder* e, T v) {                                                        \
        return sav_enc_integer<T, sav_int_kind::enumerated>(e, kSavUniversal, kSavTagEnumerated, v);            \
    }                                                                                                           \
    inline int sav_dec_##W##_tagged(sav_decoder* d, std::int64_t l, int c, std::uint32_t t, T* v) {             \
        return sav_dec_integer<T, sav_int_kind::integer>(d, l, c, t, v);                                        \
    }                                                                                                           \
    inline int sav_dec_##W(sav_decoder* d, std::int64_t l, T* v) {                                              \
        return sav_dec_integer<T, sav_int_kind::integer>(d, l, kSavUniversal, kSavTagInteger, v);               \
    }                                                                                                           \
    inline int sav_dec_##W##_enum(sav_decoder* d, std::int64_t l, T* v) {                                       \
        return sav_dec_integer<T, sav_int_kind::enumerated>(d, l, kSavUniversal, kSavTagEnumerated, v);         \
    }                                                                                                           \
    inline int sav_enc_##W##_array_tagged(sav_encoder* e, int c, std::uint32_t t, std::uint64_t n,              \
                                          const T* v) {                                                         \
        return sav_enc_integer_array<T, sav_int_kind::integer>(e, c, t, n, v);                                  \
    }                                                                                                           \
    inline int sav_enc_##W##_array(sav_encoder* e, std::uint64_t n, const T* v) {                               \
        return sav_enc_integer_array<T, sav_int_kind::integer>(e, kSavUniversal, kSavTagSequence, n, v);        \
    }                                                                                                           \
    inline int sav_dec_##W##_array_tagged(sav_decoder* d, std::int64_t l, int c, std::uint32_t t,               \
                                          std::uint64_t n, T* v) {                                              \
        return sav_dec_integer_array<T, sav_int_kind::integer>(d, l, c, t, n, v);                               \
    }                                                                                                           \
    inline int sav_dec_##W##_array(sav_decoder* d, std::int64_t l, std::uint64_t n, T* v) {                     \
        return sav_dec_integer_array<T, sav_int_kind::integer>(d, l, kSavUniversal, kSavTagSequence, n, v);     \
    }                                                                                                           \
    inline int sav_enc_##W##_enum_array_tagged(sav_encoder* e, int c, std::uint32_t t, std::uint64_t n,         \
                                               const T* v) {                                                    \
        return sav_enc_integer_array<T, sav_int_kind::enumerated>(e, c, t, n, v);                               \
    }                                                                                                           \
    inline int sav_enc_##W##_enum_array(sav_encoder* e, std::uint64_t n, const T* v) {                          \
        return sav_enc_integer_array<T, sav_int_kind::enumerated>(e, kSavUniversal, kSavTagSequence, n, v);     \
    }                                                                                                           \
    inline int sav_dec_##W##_enum_array_tagged(sav_decoder* d, std::int64_t l, int c, std::uint32_t t,          \
                                               std::uint64_t n, T* v) {                                         \
        return sav_dec_integer_array<T, sav_int_kind::enumerated>(d, l, c, t, n, v);                            \
    }                                                                                                           \
    inline int sav_dec_##W##_enum_array(sav_decoder* d, std::int64_t l, std::uint64_t n, T* v) {                \
        return sav_dec_integer_array<T, sav_int_kind::enumerated>(d, l, kSavUniversal, kSavTagSequence, n, v);  \
    }                                                                                                           \
    inline int sav_enc_##W##_bool_tagged(sav_encoder* e, int c, std::uint32_t t, T v) {                         \
        return sav_enc_integer<T, sav_int_kind::boolean>(e, c, t, v);                                           \
    }                                                                                                           \
    inline int sav_enc_##W##_bool(sav_encoder* e, T v) {                                                       \
        return sav_enc_integer<T, sav_int_kind::boolean>(e, kSavUniversal, kSavTagBoolean, v);                  \
    }                                                                                                           \
    inline int sav_dec_##W##_bool_tagged(sav_decoder* d, std::int64_t l, int c, std::uint32_t t, T* v) {        \
        return sav_dec_integer<T, sav_int_kind::boolean>(d, l, c, t, v);                                        \
    }                                                                                                           \
    inline int sav_dec_##W##_bool(sav_decoder* d, std::int64_t l, T* v) {                                       \
        return sav_dec_integer<T, sav_int_kind::boolean>(d, l, kSavUniversal, kSavTagBoolean, v);               \
    }                                                                                                           \
    inline int sav_enc_##W##_bool_array_tagged(sav_encoder* e, int c, std::uint32_t t, std::uint64_t n,         \
                                               const T* v) {                                                    \
        return sav_enc_integer_array<T, sav_int_kind::boolean>(e, c, t, n, v);                                  \
    }                                                                                                           \
    inline int sav_enc_##W##_bool_array(sav_encoder* e, std::uint64_t n, const T* v) {                          \
        return sav_enc_integer_array<T, sav_int_kind::boolean>(e, kSavUniversal, kSavTagSequence, n, v);        \
    }                                                                                                           \
    inline int sav_dec_##W##_bool_array_tagged(sav_decoder* d, std::int64_t l, int c, std::uint32_t t,          \
                                               std::uint64_t n, T* v) {                                         \
        return sav_dec_integer_array<T, sav_int_kind::boolean>(d, l, c, t, n, v);                               \
    }                                                                                                           \
    inline int sav_dec_##W##_bool_array(sav_decoder* d, std::int64_t l, std::uint64_t n, T* v) {                \
        return sav_dec_integer_array<T, sav_int_kind::boolean>(d, l, kSavUniversal, kSavTagSequence, n, v);     \
    }

ZELMO_SAV_INT_MEMBERS(byte, std::int8_t)
ZELMO_SAV_INT_MEMBERS(short, std::int16_t)
ZELMO_SAV_INT_MEMBERS(int, std::int32_t)
ZELMO_SAV_INT_MEMBERS(long, std::int64_t)
ZELMO_SAV_INT_MEMBERS(ubyte, std::uint8_t)
ZELMO_SAV_INT_MEMBERS(ushort, std::uint16_t)
ZELMO_SAV_INT_MEMBERS(uint, std::uint32_t)
ZELMO_SAV_INT_MEMBERS(ulong, std::uint64_t)
#undef ZELMO_SAV_INT_MEMBERS

// ---------------------------------------------------------------- reals

// REAL in base 2 with an odd mantissa and minimal octets; ±0, ±infinity
// and NaN in their one-octet forms. One template over the IEEE layout of
// float and double. Readers take bases 2, 8 and 16 with scale factors and
// return SAV_EVALUE (value untouched) for forms they do not take or values
// outside the target's range.
template <class F>
int sav_enc_real_value(sav_encoder* enc, int cls, std::uint32_t tag, F value);
template <class F>
int sav_dec_real_value(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag, F* value);
// Arrays of REAL items; an item that does not fit leaves its entry
// unchanged and the read goes on.
template <class F>
int sav_enc_real_values(sav_encoder* enc, int cls, std::uint32_t tag, std::uint64_t count, const F* values);
template <class F>
int sav_dec_real_values(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag, std::uint64_t count,
                        F* values);

inline int sav_enc_real(sav_encoder* e, double v) { return sav_enc_real_value<double>(e, 0, kSavTagReal, v); }
inline int sav_enc_real_tagged(sav_encoder* e, int c, std::uint32_t t, double v) {
    return sav_enc_real_value<double>(e, c, t, v);
}
inline int sav_dec_real(sav_decoder* d, std::int64_t l, double* v) {
    return sav_dec_real_value<double>(d, l, 0, kSavTagReal, v);
}
inline int sav_dec_real_tagged(sav_decoder* d, std::int64_t l, int c, std::uint32_t t, double* v) {
    return sav_dec_real_value<double>(d, l, c, t, v);
}
inline int sav_enc_real_array(sav_encoder* e, std::uint64_t n, const double* v) {
    return sav_enc_real_values<double>(e, 0, kSavTagSequence, n, v);
}
inline int sav_enc_real_array_tagged(sav_encoder* e, int c, std::uint32_t t, std::uint64_t n, const double* v) {
    return sav_enc_real_values<double>(e, c, t, n, v);
}
inline int sav_dec_real_array(sav_decoder* d, std::int64_t l, std::uint64_t n, double* v) {
    return sav_dec_real_values<double>(d, l, 0, kSavTagSequence, n, v);
}
inline int sav_dec_real_array_tagged(sav_decoder* d, std::int64_t l, int c, std::uint32_t t, std::uint64_t n,
                                     double* v) {
    return sav_dec_real_values<double>(d, l, c, t, n, v);
}
inline int sav_enc_float(sav_encoder* e, float v) { return sav_enc_real_value<float>(e, 0, kSavTagReal, v); }
inline int sav_enc_float_tagged(sav_encoder* e, int c, std::uint32_t t, float v) {
    return sav_enc_real_value<float>(e, c, t, v);
}
inline int sav_dec_float(sav_decoder* d, std::int64_t l, float* v) {
    return sav_dec_real_value<float>(d, l, 0, kSavTagReal, v);
}
inline int sav_dec_float_tagged(sav_decoder* d, std::int64_t l, int c, std::uint32_t t, float* v) {
    return sav_dec_real_value<float>(d, l, c, t, v);
}
inline int sav_enc_float_array(sav_encoder* e, std::uint64_t n, const float* v) {
    return sav_enc_real_values<float>(e, 0, kSavTagSequence, n, v);
}
inline int sav_enc_float_array_tagged(sav_encoder* e, int c, std::uint32_t t, std::uint64_t n, const float* v) {
    return sav_enc_real_values<float>(e, c, t, n, v);
}
inline int sav_dec_float_array(sav_decoder* d, std::int64_t l, std::uint64_t n, float* v) {
    return sav_dec_real_values<float>(d, l, 0, kSavTagSequence, n, v);
}
inline int sav_dec_float_array_tagged(sav_decoder* d, std::int64_t l, int c, std::uint32_t t, std::uint64_t n,
                                      float* v) {
    return sav_dec_real_values<float>(d, l, c, t, n, v);
}

// ---------------------------------------------------------------- characters and strings

// One character: primitive UTF8String of length 1 (0C 01 c). The reader
// stores the first content octet, 0 for an empty content.
int sav_enc_char(sav_encoder* enc, char c);
int sav_enc_char_tagged(sav_encoder* enc, int cls, std::uint32_t tag, char c);
int sav_dec_char(sav_decoder* dec, std::int64_t limit, char* c);
int sav_dec_char_tagged(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag, char* c);
// count characters as count one-octet UTF8String items of a constructed
// element (SEQUENCE, or the caller's class and tag).
int sav_enc_chars(sav_encoder* enc, std::uint64_t count, const char* chars);
int sav_enc_chars_tagged(sav_encoder* enc, int cls, std::uint32_t tag, std::uint64_t count, const char* chars);
int sav_dec_chars(sav_decoder* dec, std::int64_t limit, std::uint64_t count, char* chars);
int sav_dec_chars_tagged(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag, std::uint64_t count,
                         char* chars);
// One NUL-terminated text as a primitive string with a definite length,
// its bytes copied in pieces of at most 4096.
int sav_enc_string(sav_encoder* enc, const char* text);
int sav_enc_string_tagged(sav_encoder* enc, int cls, std::uint32_t tag, const char* text);
// One string (primitive, or constructed of segments) into room bytes, NUL
// included; a string cut to fit gives SAV_EVALUE.
int sav_dec_string(sav_decoder* dec, std::int64_t limit, std::int64_t room, char* buffer);
int sav_dec_string_tagged(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag, std::int64_t room,
                          char* buffer);
// count texts as universal strings inside a SEQUENCE (or the caller's
// class and tag). A NULL text is written as an empty one.
int sav_enc_string_array(sav_encoder* enc, std::uint64_t count, const char* const* texts);
int sav_enc_string_array_tagged(sav_encoder* enc, int cls, std::uint32_t tag, std::uint64_t count,
                                const char* const* texts);
// count strings into the caller's store one after another, NUL after each;
// pointer i is set to text i, or NULL once the store is full (a cut text is
// not an error here).
int sav_dec_string_array(sav_decoder* dec, std::int64_t limit, std::uint64_t count, char** texts,
                         std::int64_t room, char* store);
int sav_dec_string_array_tagged(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag,
                                std::uint64_t count, char** texts, std::int64_t room, char* store);
// One universal string appended at *at (NUL included) to a store that
// grows with the bytes actually read, never beyond room: *store (capacity
// *cap) is enlarged through grow, which returns NULL on failure (SAV_EIO).
// For lists whose element length cannot bound the store (indefinite
// sections); SAV_EVALUE when room is too small.
using sav_grow_fn = char* (*)(void* user, char* store, std::int64_t new_cap);
int sav_dec_string_grown(sav_decoder* dec, std::int64_t limit, std::int64_t room, sav_grow_fn grow, void* user,
                         char** store, std::int64_t* cap, std::int64_t* at);

}  // namespace zelmo
