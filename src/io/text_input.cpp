// Decoded text input: raw bytes in the stream's encoding become UTF-8 in
// composed normal form, read by line, by block or by character.
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstring>

#include "io/stream.hpp"

namespace zelmo {

namespace {

// Turns raw bytes into composed UTF-8 and hands it out by line, block or character. refill_text
// reads bytes into chunk, and decode_chunk converts them to UTF-16, holds back an unfinished tail
// in carry, composes the rest and leaves UTF-8 in text_buf. The readers consume that through
// text_cur and text_avail and refill once it is used up. A stream on standard input skips these
// buffers and is read byte by byte. Without a converter the bytes pass through unchanged. Failures
// are recorded in the stream and also returned.
bool backend_failed(io_stream* s) { return s->op_error == nullptr || s->op_error(s) != 0; }

// Every byte below 0x80 (NUL bytes included, unlike enc_is_ascii_n).
bool all_seven_bit(const char* p, std::size_t n) {
    std::size_t i = 0;
    std::uint64_t acc = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        // ORing the words together keeps a high bit set by any byte, so one test at the end covers
        // the whole range. A byte of 0xC3, for example, leaves bit 0x80 set in its position.
        acc |= w;
    }
    for (; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
    return (acc & 0x8080808080808080ull) == 0;
}

// Length of the tail of u[0..n) to hold back for the next chunk: a lead
// surrogate whose trail has not arrived, or the last normalization segment,
// which a combining mark in the next chunk may still extend.
std::size_t tail_to_hold(const UChar* u, std::size_t n) {
    UErrorCode st = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&st);
    std::size_t i = n;
    // Walks back one character at a time until one is found that starts a new normalization
    // segment. The limit keeps the result within carry: n - i is at most 61 here, and a surrogate
    // pair adds 2, giving 63 of the 64 units.
    while (i > 0 && n - i < kCarryUnits - 2) {
        std::size_t start = i - 1;
        UChar32 c = u[start];
        if (U16_IS_TRAIL(c) && start > 0 && U16_IS_LEAD(u[start - 1])) {
            --start;
            c = U16_GET_SUPPLEMENTARY(u[start], u[start + 1]);
        } else if (U16_IS_LEAD(c) && start + 1 == n) {
            i = start;  // its trail is still to come
            continue;
        }
        // If the normalizer could not be obtained, the short circuit avoids using it and just the
        // last character is held. For 'e' followed by U+0301 the mark has no boundary before it
        // but 'e' has, so 2 units are held.
        if (U_FAILURE(st) || unorm2_hasBoundaryBefore(nfc, c)) return n - start;
        i = start;
    }
    // A segment longer than the carry: hold only a lone lead surrogate.
    return (n > 0 && U16_IS_LEAD(u[n - 1])) ? 1 : 0;
}

// Decodes the waiting chunk into text_buf. At the end of input (final) the
// held-back units are decoded too. 0 or 1235.
int decode_chunk(io_stream* s, bool final) {
    s->text_cur = s->text_buf;
    s->text_room = kTextBufSize;
    // Without a converter there is nothing to compose, so no bytes are held back.
    if (s->conv == nullptr) {
        std::memcpy(s->text_buf, s->chunk, s->chunk_len);
        s->text_avail = s->chunk_len;
        s->chunk_len = 0;
        return 0;
    }
    if (s->conv_ascii && s->chunk_len > 0 && (s->carry_len == 0 || (s->carry_len == 1 && s->carry[0] < 0x80)) &&
        all_seven_bit(s->chunk, s->chunk_len)) {
        // 7-bit text passes unchanged; its last character waits for the
        // next chunk, which may begin with a combining mark for it.
        std::size_t o = 0;
        // The character held from the previous chunk comes out first. Chunks "abc" and then "de"
        // yield "ab" with 'c' held, then "cd" with 'e' held.
        if (s->carry_len == 1) s->text_buf[o++] = static_cast<char>(s->carry[0]);
        std::memcpy(s->text_buf + o, s->chunk, s->chunk_len - 1);
        o += s->chunk_len - 1;
        s->carry[0] = static_cast<unsigned char>(s->chunk[s->chunk_len - 1]);
        s->carry_len = 1;
        s->text_avail = o;
        s->chunk_len = 0;
        return 0;
    }
    // The held units go in front of the new ones, so a split pair or a base and its late mark are
    // decoded and composed together.
    std::memcpy(s->u16_buf, s->carry, s->carry_len * sizeof(UChar));
    UChar* target = s->u16_buf + s->carry_len;
    const char* src = s->chunk;
    UErrorCode st = U_ZERO_ERROR;
    // Room for 4096 units: never more than one unit per raw byte for the
    // converters in use, and the overflow case keeps the rest in the chunk.
    ucnv_toUnicode(s->conv, &target, target + kChunkSize, &src, s->chunk + s->chunk_len, nullptr,
                   false, &st);
    if (U_FAILURE(st) && st != U_BUFFER_OVERFLOW_ERROR) return kErrEncoding;
    const std::size_t left = static_cast<std::size_t>(s->chunk + s->chunk_len - src);
    // Bytes the converter did not take move to the front, where refill_text appends the next read
    // behind them.
    if (left > 0) std::memmove(s->chunk, src, left);
    s->chunk_len = left;
    std::size_t nu = static_cast<std::size_t>(target - s->u16_buf);
    std::size_t hold = final ? 0 : tail_to_hold(s->u16_buf, nu);
    if (final && nu > 0 && U16_IS_LEAD(s->u16_buf[nu - 1])) --nu;  // its trail never came
    nu -= hold;
    std::memcpy(s->carry, s->u16_buf + nu, hold * sizeof(UChar));
    s->carry_len = static_cast<std::uint32_t>(hold);
    // ICU functions return at once when entered with a failure code, and st may still hold the
    // tolerated overflow from the conversion.
    st = U_ZERO_ERROR;
    // The buffers leave ample room: at most 4096 new and 63 held units make 4159, composition can
    // at most triple that to 12477, and three UTF-8 bytes per unit give 37431, below kTextBufSize.
    const int32_t nn = enc_nfc(s->u16_buf, static_cast<int32_t>(nu), s->norm_buf,
                               static_cast<int32_t>(kNormUnits), &st);
    if (U_FAILURE(st)) return kErrEncoding;
    st = U_ZERO_ERROR;
    int32_t n8 = 0;
    u_strToUTF8(s->text_buf, static_cast<int32_t>(kTextBufSize), &n8, s->norm_buf, nn, &st);
    if (U_FAILURE(st)) return kErrEncoding;
    s->text_avail = static_cast<std::uint64_t>(n8);
    return 0;
}

// Reads raw bytes into the chunk and decodes them. *eof is set at the end
// of input. Returns 0, 1426 or 1235 (recorded).
int refill_text(io_stream* s, std::size_t max_new, bool* eof) {
    *eof = false;
    // New bytes are added behind those left over from the last decode, so both must fit in the
    // chunk. max_new lets a caller that needs one character ask for less.
    std::size_t want = kChunkSize - s->chunk_len;
    if (want > max_new) want = max_new;
    const std::size_t got = io_stream_read(s->chunk + s->chunk_len, 1, want, s);
    if (backend_failed(s)) {
        io_record(s, kErrFileIo);
        return kErrFileIo;
    }
    if (got == 0) {
        // Bytes still undecoded when the input ends can no longer be completed, which counts as an
        // encoding error.
        if (s->chunk_len > 0) {
            io_record(s, kErrEncoding);
            return kErrEncoding;
        }
        // The end is not reported yet, because held text is still owed. For an input of just "a",
        // the first call holds 'a' and yields nothing, the second decodes it from carry, and the
        // third sets *eof.
        if (s->carry_len > 0) {
            int st = decode_chunk(s, true);
            io_record(s, st);
            return st;
        }
        *eof = true;
        return 0;
    }
    s->chunk_len += got;
    int st = decode_chunk(s, false);
    io_record(s, st);
    return st;
}

// ---- terminal path (standard input): one byte at a time

int next_raw_byte(io_stream* s) {
    // Buffered bytes go first, so bytes put back by io_stream_unread are seen before new input.
    // The cast keeps byte 0xFF as 255, distinct from the -1 that marks the end.
    if (s->rpos < s->rend) return static_cast<unsigned char>(s->rbuf[s->rpos++]);
    std::FILE* f = io_stream_file_of(s);
    if (f != nullptr) {
        // Reading through stdio one byte at a time avoids waiting for a full buffer of typed
        // input.
        int c = std::fgetc(f);
        return c == EOF ? -1 : c;
    }
    unsigned char b;
    return io_stream_read(&b, 1, 1, s) == 1 ? b : -1;
}

// Returns the number of bytes written, or 0 if cp cannot be encoded. dst needs room for 4 bytes.
int put_utf8(char* dst, int cp) {
    int32_t i = 0;
    UBool err = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(dst), i, 4, cp, err);
    return err ? 0 : i;
}

// Needs size of at least 2, because size - 1 is taken as the room for text; io_read_until handles
// smaller buffers before calling.
int read_until_bytewise(char* buf, std::size_t size, std::uint64_t* nread, io_stream* s,
                        int delim) {
    std::size_t total = 0;
    int first_err = 0;
    for (;;) {
        int cp, nb = 1;
        int st;
        if (s->conv != nullptr) {
            st = io_read_char_bytewise(s, &nb, &cp);
        } else {
            cp = next_raw_byte(s);
            st = 0;
        }
        if (st == 0 && cp == -1) break;
        if (st != 0 && first_err == 0) first_err = st;
        if (first_err == 0) {
            char enc[4];
            int n = s->conv != nullptr ? put_utf8(enc, cp) : 1;
            // Without a converter the byte is stored as it is: 0xE9 stays one byte and is not
            // expanded to UTF-8.
            if (s->conv == nullptr) enc[0] = static_cast<char>(cp);
            if (total + static_cast<std::size_t>(n) > size - 1) break;  // consumed, not stored
            std::memcpy(buf + total, enc, static_cast<std::size_t>(n));
            total += static_cast<std::size_t>(n);
        }
        if (cp == delim || total >= size - 1) break;
    }
    buf[total] = '\0';
    if (first_err != 0) {
        io_record(s, first_err);
        return first_err;
    }
    *nread = total;
    return 0;
}

// True for any stream over stdin, also when stdin is redirected from a file or a pipe.
bool on_terminal(io_stream* s) { return io_stream_is_file(s, stdin) != 0; }

}  // namespace

// Reads until the delimiter, which is stored too, or until the buffer is full or the input ends. A
// negative delim turns the search off. With size 4 and text "ab\ncd", buf gets "ab\n" and *nread
// is 3; the rest stays for the next call.
int io_read_until(char* buf, std::size_t size, std::uint64_t* nread, io_stream* s, int delim) {
    if (size <= 1) {
        if (size == 1) buf[0] = '\0';
        *nread = 0;
        return 0;
    }
    if (on_terminal(s)) return read_until_bytewise(buf, size, nread, s, delim);
    std::size_t total = 0;
    for (;;) {
        // One byte is reserved for the NUL. The search window is limited to this room, so a hit
        // always fits.
        const std::size_t room = size - 1 - total;
        const std::size_t window = room < s->text_avail ? room : static_cast<std::size_t>(s->text_avail);
        const char* hit = delim >= 0 ? static_cast<const char*>(std::memchr(s->text_cur, delim, window))
                                     : nullptr;
        if (hit != nullptr) {
            const std::size_t n = static_cast<std::size_t>(hit - s->text_cur) + 1;
            std::memcpy(buf + total, s->text_cur, n);
            total += n;
            s->text_cur += n;
            s->text_avail -= n;
            s->text_room -= n;
            break;
        }
        // Everything decoded so far fits and holds no delimiter, so it is taken whole and the loop
        // refills.
        if (s->text_avail <= room) {
            const std::size_t n = s->text_avail;
            std::memcpy(buf + total, s->text_cur, n);
            total += n;
            s->text_cur += n;
            s->text_avail = 0;
            s->text_room -= n;
        } else {
            // Cut at a character boundary; the rest stays for the next call.
            std::size_t cut = room;
            while (cut > 0 && (static_cast<unsigned char>(s->text_cur[cut]) & 0xC0) == 0x80) --cut;
            // With room 2 and the bytes 'a', C3, A9 waiting, the cut moves from 2 back to 1,
            // because A9 continues a character; 'a' is copied and the other two bytes remain.
            std::memcpy(buf + total, s->text_cur, cut);
            total += cut;
            s->text_cur += cut;
            s->text_avail -= cut;
            s->text_room -= cut;
            break;
        }
        buf[total] = '\0';
        // Checked before the refill so that a full buffer does not cause a read whose text was not
        // asked for.
        if (total >= size - 1) break;
        bool eof = false;
        int st = refill_text(s, kChunkSize, &eof);
        // The text gathered so far is in buf with its NUL, but *nread is not set on this path.
        if (st != 0) return st;
        if (eof) break;
    }
    buf[total] = '\0';
    *nread = total;
    return 0;
}

int io_read_line(char* buf, std::size_t size, std::uint64_t* nread, io_stream* s) {
    return io_read_until(buf, size, nread, s, '\n');
}

// Reads one character without using chunk or carry. The end of input gives *cp -1, 0 bytes and
// status 0; a back-end failure also gives -1 but returns an error. nbytes may be null.
int io_read_char_bytewise(io_stream* s, int* nbytes, int* cp) {
    int b = next_raw_byte(s);
    if (b < 0) {
        *cp = -1;
        if (nbytes != nullptr) *nbytes = 0;
        if (backend_failed(s)) {
            io_record(s, kErrFileIo);
            return kErrFileIo;
        }
        return 0;
    }
    if (s->conv == nullptr || (s->conv_ascii && b < 0x80)) {
        *cp = b;
        if (nbytes != nullptr) *nbytes = 1;
        return 0;
    }
    if (ucnv_getType(s->conv) == UCNV_UTF8) {
        std::uint8_t seq[4];
        int need;
        if (b >= 0xF8) {
            io_record(s, kErrEncoding);
            return kErrEncoding;
        }
        // The lead byte tells how many bytes follow. A stray continuation byte (0x80 to 0xBF) gets
        // none and is rejected by the decode below.
        if (b >= 0xF0) need = 3;
        else if (b >= 0xE0) need = 2;
        else if (b >= 0xC0) need = 1;
        else need = 0;
        seq[0] = static_cast<std::uint8_t>(b);
        int n = 1;
        for (int k = 0; k < need; ++k) {
            int c = next_raw_byte(s);
            if (c < 0) break;
            seq[n++] = static_cast<std::uint8_t>(c);
        }
        int32_t i = 0;
        UChar32 c;
        U8_NEXT(seq, i, n, c);
        // Requires one well-formed character that uses exactly the bytes read. This also catches a
        // sequence cut short by the end of input.
        if (c < 0 || i != n) {
            io_record(s, kErrEncoding);
            return kErrEncoding;
        }
        *cp = c;
        if (nbytes != nullptr) *nbytes = n;
        return 0;
    }
    char bytes[8];
    int n = 0;
    bytes[n++] = static_cast<char>(b);
    UChar u16[18];
    int32_t nu = 0;
    // For other encodings the length is not known in advance, so the bytes so far are converted
    // from the initial state after each added byte, until at least one unit comes out. After 8
    // bytes without a result the input is rejected.
    for (;;) {
        UErrorCode st = U_ZERO_ERROR;
        ucnv_resetToUnicode(s->conv);
        nu = ucnv_toUChars(s->conv, u16, 18, bytes, n, &st);
        if (!U_FAILURE(st) && nu > 0) break;
        if (n == 8) {
            io_record(s, kErrEncoding);
            return kErrEncoding;
        }
        int c = next_raw_byte(s);
        if (c < 0) {
            int e = backend_failed(s) ? kErrFileIo : kErrEncoding;
            io_record(s, e);
            return e;
        }
        bytes[n++] = static_cast<char>(c);
    }
    // Three times the 18 units of u16, the most that composition can need.
    UChar norm[54];
    UErrorCode st = U_ZERO_ERROR;
    int32_t nn = enc_nfc(u16, nu, norm, 54, &st);
    char utf8[216];
    int32_t n8 = 0;
    if (!U_FAILURE(st)) u_strToUTF8(utf8, 216, &n8, norm, nn, &st);
    if (U_FAILURE(st) || n8 == 0) {
        io_record(s, kErrEncoding);
        return kErrEncoding;
    }
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(reinterpret_cast<std::uint8_t*>(utf8), i, n8, c);
    *cp = c;
    // This counts the UTF-8 bytes of the composed result, not the raw bytes read: 0xE9 in Latin-1
    // is one raw byte but reports 2.
    if (nbytes != nullptr) *nbytes = n8;
    return 0;
}

int io_read_char(io_stream* s, int* cp) {
    if (on_terminal(s)) {
        // Bytes are decoded here directly, so a typed character is returned without waiting for
        // the one after it.
        if (s->conv != nullptr) return io_read_char_bytewise(s, nullptr, cp);
        *cp = next_raw_byte(s);
        return 0;
    }
    // A loop is needed because a refill can succeed and still give no text, when everything it
    // decoded is held in carry.
    while (s->text_avail == 0) {
        bool eof = false;
        int st = refill_text(s, 6, &eof);
        if (st != 0) return st;
        if (eof) {
            *cp = -1;
            return 0;
        }
    }
    const auto* t = reinterpret_cast<const std::uint8_t*>(s->text_cur);
    int32_t i = 0;
    UChar32 c;
    if (s->conv == nullptr) {
        c = t[0];
        i = 1;
    } else {
        // This macro checks no bounds; it relies on text_buf holding whole, well-formed characters
        // from decode_chunk.
        U8_NEXT_UNSAFE(t, i, c);
    }
    s->text_cur += i;
    s->text_avail -= static_cast<std::uint64_t>(i);
    s->text_room -= static_cast<std::uint64_t>(i);
    *cp = c;
    return 0;
}

}  // namespace zelmo
