// Encoded text output: UTF-8 text on its way out in the stream's encoding.
#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <cstring>

#include "env/env.hpp"
#include "io/stream.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Next well-formed UTF-8 character of s[i..n) (ICU's strict rule: no
// overlong forms, no surrogates, nothing above U+10FFFF). Advances i past
// the character, or past the ill-formed bytes when it returns a negative.
inline UChar32 next_char(const std::uint8_t* s, int32_t& i, int32_t n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    return c;
}

// Copies the well-formed UTF-8 of text into out (which has room for n + 1
// bytes), dropping ill-formed bytes; returns the length.
std::size_t utf8_clean(const char* text, std::size_t n, char* out) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text);
    std::size_t o = 0;
    int32_t i = 0;
    const int32_t len = static_cast<int32_t>(n);
    while (i < len) {
        const int32_t start = i;
        // ASCII bytes are copied directly, and just the others go through the full decoder.
        if (s[i] < 0x80) {
            out[o++] = static_cast<char>(s[i++]);
            continue;
        }
        // The decoder moves i past the ill-formed bytes as well, so the loop advances either way.
        // For 'a', 0xFF, 'b' the output is "ab" with length 2.
        if (next_char(s, i, len) >= 0) {
            std::memcpy(out + o, text + start, static_cast<std::size_t>(i - start));
            o += static_cast<std::size_t>(i - start);
        }
    }
    out[o] = '\0';
    return o;
}

// Writing nothing succeeds even without a write operation, while a short write counts as failure.
// The status is returned but not recorded; that is left to the callers.
int write_all(io_stream* s, const char* data, std::size_t n) {
    if (n == 0) return 0;
    if (s->op_write == nullptr || s->op_write(data, n, s) != n) return kErrFileIo;
    return 0;
}

// Converts units[0..nu) through the chunk and writes them; the last batch
// of a text flushes the converter so stateful encodings end cleanly.
int convert_units(io_stream* s, const UChar* units, std::size_t nu, bool last) {
    // The converter advances src, so each pass continues where the previous one filled the chunk.
    // Overflow here means more output is waiting and is not an error.
    const UChar* src = units;
    const UChar* end = units + nu;
    for (;;) {
        char* target = s->chunk;
        UErrorCode st = U_ZERO_ERROR;
        ucnv_fromUnicode(s->conv, &target, s->chunk + kChunkSize, &src, end, nullptr, last, &st);
        const std::size_t produced = static_cast<std::size_t>(target - s->chunk);
        if (st != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(st)) return kErrEncoding;
        // Output is written before the overflow test, so the bytes of a full chunk are sent before
        // the chunk is reused.
        int w = write_all(s, s->chunk, produced);
        if (w != 0) return w;
        if (st != U_BUFFER_OVERFLOW_ERROR) return 0;
    }
}

// A converter that marks its byte order (UTF-16, UTF-32) writes the mark
// once per stream: after the first text it is replaced by the plain form
// of the order it wrote.
void drop_byte_order_mark(io_stream* s) {
    const UConverterType t = ucnv_getType(s->conv);
    const char* plain = nullptr;
    if (t == UCNV_UTF16) plain = U_IS_BIG_ENDIAN ? "UTF-16BE" : "UTF-16LE";
    else if (t == UCNV_UTF32) plain = U_IS_BIG_ENDIAN ? "UTF-32BE" : "UTF-32LE";
    if (plain == nullptr) return;
    int err = 0;
    // The replacement is opened before the old converter is closed. If that fails, the stream
    // keeps a working converter.
    UConverter* c = enc_open_converter(plain, &err);
    if (c == nullptr) return;
    enc_close_converter(s->conv);
    s->conv = c;
}

// Text for a caller's function: converted as a whole and handed over in one
// call, terminated by a NUL of the encoding's width.
int puts_function(mem_allocator* a, const char* text, std::size_t n, io_stream* s) {
    // The text may be passed on without a copy only if it is terminated at n, since op_puts gets
    // no length.
    if (s->conv_ascii && enc_is_ascii_n(text, n) && text[n] == '\0') {
        s->op_puts(text, s);
        return 0;
    }
    if (ucnv_getType(s->conv) == UCNV_UTF8) {
        char* buf = static_cast<char*>(mem_alloc(a, n + 1));
        if (buf == nullptr) return kErrNoMemory;
        utf8_clean(text, n, buf);
        s->op_puts(buf, s);
        mem_free(a, buf);
        return 0;
    }
    // Well-formed UTF-8 never needs more UTF-16 units than it has bytes: a 4-byte character
    // becomes 2 units. Two bytes per unit plus a spare unit are therefore enough.
    UChar* u16 = static_cast<UChar*>(mem_alloc(a, 2 * n + 2));
    if (u16 == nullptr) return kErrNoMemory;
    const auto* src = reinterpret_cast<const std::uint8_t*>(text);
    std::size_t nu = 0;
    for (int32_t i = 0, len = static_cast<int32_t>(n); i < len;) {
        UChar32 c = next_char(src, i, len);
        if (c < 0) continue;
        U16_APPEND_UNSAFE(u16, nu, c);
    }
    const int w = enc_unit_width(s->conv);
    // The ten extra characters leave room for what a converter adds, such as a byte order mark or
    // shift sequences. With nu 5, a maximum of 2 bytes and w 2, cap is 32 and the converter may
    // use 30, so the terminator fits.
    const std::size_t cap = (nu + 10) * static_cast<std::size_t>(ucnv_getMaxCharSize(s->conv)) + w;
    char* out = static_cast<char*>(mem_alloc(a, cap));
    if (out == nullptr) {
        mem_free(a, u16);
        return kErrNoMemory;
    }
    char* target = out;
    const UChar* from = u16;
    UErrorCode st = U_ZERO_ERROR;
    // The function receives each text as a string of its own, so encoding starts from the initial
    // state.
    ucnv_reset(s->conv);
    ucnv_fromUnicode(s->conv, &target, out + cap - w, &from, u16 + nu, nullptr, true, &st);
    int status = 0;
    if (U_FAILURE(st)) {
        status = kErrEncoding;
    } else {
        std::memset(target, 0, static_cast<std::size_t>(w));
        s->op_puts(out, s);
    }
    mem_free(a, out);
    mem_free(a, u16);
    return status;
}

// Needs a converter on the stream. Function streams get their text in one call; otherwise ASCII
// text goes out unchanged when the encoding allows it, UTF-8 is copied with ill-formed bytes
// dropped, and other encodings go through UTF-16 in batches.
int write_encoded(mem_allocator* a, const char* text, std::size_t n, io_stream* s) {
    if (s->source == kSourceFunction) return puts_function(a, text, n, s);
    if (s->conv_ascii && enc_is_ascii_n(text, n)) return write_all(s, text, n);
    const auto* src = reinterpret_cast<const std::uint8_t*>(text);
    const int32_t len = static_cast<int32_t>(n);
    if (ucnv_getType(s->conv) == UCNV_UTF8) {
        // Writing out at this mark leaves room for one more character. With a maximum of 3 the
        // mark is 4093, so o is at most 4092 before a copy, and a 4-byte character ends exactly at
        // 4096.
        const std::size_t high = kChunkSize - static_cast<std::size_t>(ucnv_getMaxCharSize(s->conv));
        std::size_t o = 0;
        for (int32_t i = 0; i < len;) {
            const int32_t start = i;
            if (src[i] < 0x80) {
                s->chunk[o++] = static_cast<char>(src[i++]);
            } else if (next_char(src, i, len) >= 0) {
                std::memcpy(s->chunk + o, text + start, static_cast<std::size_t>(i - start));
                o += static_cast<std::size_t>(i - start);
            }
            if (o >= high) {
                if (int w = write_all(s, s->chunk, o)) return w;
                o = 0;
            }
        }
        return write_all(s, s->chunk, o);
    }
    // Batches of at most 8190 UTF-16 units so a surrogate pair always fits.
    ucnv_resetFromUnicode(s->conv);
    std::size_t nu = 0;
    for (int32_t i = 0; i < len;) {
        UChar32 c = next_char(src, i, len);
        if (c < 0) continue;
        U16_APPEND_UNSAFE(s->u16_buf, nu, c);
        if (nu >= kU16Units - 2) {
            if (int st = convert_units(s, s->u16_buf, nu, false)) return st;
            nu = 0;
        }
    }
    // Runs even when no units are left, because the flush that ends a stateful encoding happens
    // here.
    int st = convert_units(s, s->u16_buf, nu, true);
    // An empty text writes no mark, so the converter that will write it stays in place.
    if (st == 0 && n > 0) drop_byte_order_mark(s);
    return st;
}

}  // namespace

// Sends text by whichever route the stream has: its converter, the back-end's puts, or a raw
// write. On the puts route len is not used, so text must be NUL-terminated. The returned status is
// that of this call, while the stream may keep an earlier error.
int io_stream_write_text(mem_allocator* a, const char* text, std::size_t len, io_stream* s) {
    int st;
    if (s->conv != nullptr) {
        st = write_encoded(a, text, len, s);
    } else if (s->source == kSourceFunction || s->op_write == nullptr) {
        // Text-only back-ends take NUL-terminated text through puts.
        st = (s->op_puts == nullptr || s->op_puts(text, s) == -1) ? kErrFileIo : 0;
    } else {
        st = write_all(s, text, len);
    }
    io_record(s, st);
    return st;
}

// Goes to write_encoded without checking for a converter, so the stream must have one;
// io_stream_puts makes that check.
int io_stream_puts_encoded(mem_allocator* a, const char* text, io_stream* s) {
    int st = write_encoded(a, text, std::strlen(text), s);
    io_record(s, st);
    return st;
}

int io_stream_puts(mem_allocator* a, const char* text, io_stream* s) {
    if (s->conv != nullptr) return io_stream_puts_encoded(a, text, s);
    int st = (s->op_puts == nullptr || s->op_puts(text, s) == -1) ? kErrFileIo : 0;
    io_record(s, st);
    return st;
}

int io_vprintf(mem_allocator* a, io_stream* s, const char* format, va_list ap) {
    // Formatting is always bounded: a first try into a stack buffer, and a
    // longer result is formatted again into an exact-size block.
    char small[1024];
    va_list ap2;
    // Copied before the first formatting pass, because vsnprintf uses up ap and the second pass
    // needs the arguments again.
    va_copy(ap2, ap);
    int n = std::vsnprintf(small, sizeof small, format, ap);
    if (n < 0) {
        va_end(ap2);
        io_record(s, kErrFileIo);
        return kErrFileIo;
    }
    int st;
    // n does not count the NUL, so 1023 characters still fit in small, while 1024 need a block of
    // 1025 bytes.
    if (static_cast<std::size_t>(n) < sizeof small) {
        st = io_stream_write_text(a, small, static_cast<std::size_t>(n), s);
    } else {
        char* big = static_cast<char*>(mem_alloc(a, static_cast<std::uint64_t>(n) + 1));
        if (big == nullptr) {
            va_end(ap2);
            io_record(s, kErrNoMemory);
            return kErrNoMemory;
        }
        std::vsnprintf(big, static_cast<std::size_t>(n) + 1, format, ap2);
        st = io_stream_write_text(a, big, static_cast<std::size_t>(n), s);
        mem_free(a, big);
    }
    va_end(ap2);
    return st;
}

int io_printf(mem_allocator* a, io_stream* s, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int st = io_vprintf(a, s, format, ap);
    va_end(ap);
    return st;
}

static int print_number(zlmenv* env, io_stream* s, const char* format, double value, int check) {
    mem_allocator* a = env_alloc_of(env);
    char small[400];
    // The bound is computed from the format before formatting, so the buffer is large enough from
    // the start; the heap is needed only above 400 bytes.
    const std::size_t need = io_format_bound(format);
    char* buf = need <= sizeof small ? small : static_cast<char*>(mem_alloc(a, need));
    if (buf == nullptr) {
        io_record(s, kErrNoMemory);
        return kErrNoMemory;
    }
    int len = 0;
    int fst = io_format_number(buf, format, check, &len, value);
    int wst = 0;
    if (fst != -1) {  // -1: a format the formatter does not take, nothing written
        // A status other than -1 is recorded, but the formatted text is still written.
        io_record(s, fst);
        wst = io_stream_write_text(a, buf, static_cast<std::size_t>(len), s);
    }
    if (buf != small) mem_free(a, buf);
    // The formatter's status takes precedence over a write failure, which write_text has already
    // recorded.
    return fst != 0 ? fst : wst;
}

int io_print_number(zlmenv* env, io_stream* s, const char* format, double value) {
    return print_number(env, s, format, value, io_param_data_check(env));
}

// Same output as io_print_number, but the formatter gets 0 for check instead of the environment's
// setting.
int io_print_number_nocheck(zlmenv* env, io_stream* s, const char* format, double value) {
    return print_number(env, s, format, value, 0);
}

// Writes the same character count times and stops at the first failure. A count of zero or less
// succeeds without touching the stream.
int io_put_chars(io_stream* s, int cp, int count) {
    int st = 0;
    if (count <= 0) return 0;
    // An ASCII character in a compatible encoding needs no conversion and takes the putc route
    // below.
    if (s->conv != nullptr && !(s->conv_ascii && cp < 0x80)) {
        UChar u[2];
        int32_t nu = 0;
        U16_APPEND_UNSAFE(u, nu, cp);
        char bytes[8];
        UErrorCode e = U_ZERO_ERROR;
        ucnv_reset(s->conv);
        // Converted once and then written repeatedly. Exactly 8 bytes still succeed, because ICU
        // reports the missing room for a NUL as a warning; a longer result is a failure.
        int32_t nb = ucnv_fromUChars(s->conv, bytes, sizeof bytes, u, nu, &e);
        if (U_FAILURE(e) || nb > 8) {
            st = kErrEncoding;
        } else {
            for (int k = 0; k < count && st == 0; ++k)
                st = write_all(s, bytes, static_cast<std::size_t>(nb));
        }
    } else {
        for (int k = 0; k < count; ++k) {
            if (s->op_putc == nullptr || s->op_putc(cp, s) == -1) {
                st = kErrFileIo;
                break;
            }
        }
    }
    io_record(s, st);
    return st;
}

// Converts a whole text without a stream, so errors are returned and not recorded. On success the
// caller owns *out, which comes from the environment's allocator; on failure it is null and
// *out_len is 0.
int io_convert_to_utf8(zlmenv* env, const char* encoding, const char* text, int len, char** out,
                       int* out_len) {
    *out = nullptr;
    if (out_len != nullptr) *out_len = 0;
    UErrorCode st = U_ZERO_ERROR;
    // The first pass measures with no output buffer, so an overflow status is the normal answer.
    // One Latin-1 byte 0xE9 gives need 2 and a block of 3 bytes with the NUL.
    int32_t need = ucnv_convert("UTF-8", encoding, nullptr, 0, text, len, &st);
    if (U_FAILURE(st) && st != U_BUFFER_OVERFLOW_ERROR) return kErrEncoding;
    mem_allocator* a = env_alloc_of(env);
    char* buf = static_cast<char*>(mem_alloc(a, static_cast<std::uint64_t>(need) + 1));
    if (buf == nullptr) return kErrNoMemory;
    // Cleared because the measuring pass normally leaves a failure code, with which the second
    // call would do nothing.
    st = U_ZERO_ERROR;
    int32_t got = ucnv_convert("UTF-8", encoding, buf, need + 1, text, len, &st);
    if (U_FAILURE(st)) {
        mem_free(a, buf);
        return kErrEncoding;
    }
    buf[got] = '\0';
    *out = buf;
    if (out_len != nullptr) *out_len = got;
    return 0;
}

}  // namespace zelmo
