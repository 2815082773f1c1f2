// The stream layer: record, sticky error, control operations, binary I/O.
#include <unicode/ucnv.h>

#include <cstring>

#include "env/env.hpp"
#include "io/stream.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// Handles the raw byte side of a stream on top of the back-end's function pointers. Reads go
// through rbuf, where rpos to rend marks the bytes not yet consumed; a refill moves new bytes in
// behind a kept part, and unread puts bytes back in front. A missing operation is treated as a
// file error or a short transfer instead of being called. Failures are kept in sticky_error
// through io_record, and closing reports a kept error code ahead of the back-end's own result.
io_stream* io_stream_alloc(mem_allocator* a, std::size_t size, std::size_t rcap) {
    auto* s = static_cast<io_stream*>(mem_calloc(a, 1, size));
    if (s == nullptr) return nullptr;
    // An empty capacity still asks for one byte, so a null result here can only mean that memory
    // ran out.
    s->rbuf = static_cast<char*>(mem_alloc(a, rcap == 0 ? 1 : rcap));
    if (s->rbuf == nullptr) {
        mem_free(a, s);
        return nullptr;
    }
    s->rcap = rcap;
    return s;
}

void io_stream_free_record(mem_allocator* a, io_stream** pp) {
    io_stream* s = *pp;
    if (s == nullptr) return;
    mem_free_and_null(a, &s->rbuf);
    mem_free(a, s);
    *pp = nullptr;
}

int io_stream_close(mem_allocator* a, io_stream** pp) {
    if (pp == nullptr || *pp == nullptr) return 0;
    io_stream* s = *pp;
    mem_free_and_null(a, &s->chunk);
    mem_free_and_null(a, &s->text_buf);
    if (s->conv != nullptr) {
        enc_close_converter(s->conv);
        s->conv = nullptr;
    }
    mem_free_and_null(a, &s->u16_buf);
    mem_free_and_null(a, &s->norm_buf);
    // Read before op_close, which frees the record that holds it.
    const int sticky = s->sticky_error;
    int st = s->op_close != nullptr ? s->op_close(a, pp) : 0;
    if (*pp != nullptr) io_stream_free_record(a, pp);  // a back-end without close
    // A recorded error of magnitude 1000 or more wins over the close result. A smaller recorded
    // status is dropped in favour of st.
    if (sticky >= 1000 || sticky <= -1000) return sticky;
    return st;
}

int io_stream_rewind(io_stream* s) {
    if (s->op_rewind == nullptr) {
        io_record(s, kErrFileIo);
        return kErrFileIo;
    }
    // The back-end moves first; if it fails, the buffers keep their contents.
    if (s->op_rewind(s) != 0) return kErrFileIo;
    s->rpos = s->rend = 0;
    s->text_avail = 0;
    s->text_cur = s->text_buf;
    s->text_room = kTextBufSize;
    // Held-back units and the converter's shift state belong to the old position and would
    // otherwise leak into the first text read after the rewind.
    s->carry_len = 0;
    if (s->conv != nullptr) ucnv_resetToUnicode(s->conv);
    return 0;
}

int io_stream_flush(io_stream* s) {
    if (s->op_flush == nullptr || s->op_flush(s) != 0) {
        io_record(s, kErrFileIo);
        return kErrFileIo;
    }
    return 0;
}

// The back-end reaches its end before the reader does, so the flag is set only when the raw
// buffer, the chunk, the decoded text and the carry are empty too. A stream with no such operation
// reports the end together with an error.
int io_stream_eof(io_stream* s, int* flag) {
    if (s->op_eof == nullptr) {
        *flag = 1;
        io_record(s, kErrFileIo);
        return kErrFileIo;
    }
    *flag = (s->rpos == s->rend && s->chunk_len == 0 && s->text_avail == 0 && s->carry_len == 0 &&
             s->op_eof(s))
                ? 1
                : 0;
    return 0;
}

int io_stream_error(io_stream* s, int* flag) {
    *flag = s->op_error != nullptr ? (s->op_error(s) != 0 ? 1 : 0) : 1;
    if (*flag) {
        io_record(s, kErrFileIo);
        return kErrFileIo;
    }
    return 0;
}

static inline bool backend_failed(io_stream* s) {
    return s->op_error == nullptr || s->op_error(s) != 0;
}

// The caller must already have moved the kept bytes to the start of rbuf. Returns 0 at the end of
// input, and also when keep leaves no room.
std::size_t io_stream_refill(io_stream* s, std::size_t keep) {
    std::size_t got = 0;
    if (s->op_read != nullptr && s->rcap > keep) got = s->op_read(s->rbuf + keep, s->rcap - keep, s);
    s->rend = keep + got;
    s->rpos = 0;
    return got;
}

std::size_t io_stream_read(void* buf, std::size_t size, std::size_t count, io_stream* s) {
    if (backend_failed(s)) {
        io_record(s, kErrFileIo);
        return 0;
    }
    if (size == 0) return 0;
    const std::size_t total = size * count;
    // The division detects a wrapped product. With a 64-bit size_t, size 3 and count 2^63 give a
    // total of 2^63, and dividing by count yields 1 instead of 3, so nothing is read.
    if (total == 0 || (count != 0 && total / count != size)) return 0;
    char* dst = static_cast<char*>(buf);
    std::size_t copied = 0;
    for (;;) {
        const std::size_t avail = s->rend - s->rpos;
        const std::size_t missing = total - copied;
        if (avail >= missing) {
            std::memcpy(dst + copied, s->rbuf + s->rpos, missing);
            s->rpos += missing;
            copied = total;
            break;
        }
        // Large reads bypass the buffer once it is drained, item-aligned.
        const std::size_t whole = avail - avail % size;
        std::memcpy(dst + copied, s->rbuf + s->rpos, whole);
        copied += whole;
        s->rpos += whole;
        // What remains is less than one item. With size 4 and 10 bytes available, 8 are copied and
        // 2 move to the front, to be completed by the next refill.
        const std::size_t keep = s->rend - s->rpos;
        if (keep > 0) std::memmove(s->rbuf, s->rbuf + s->rpos, keep);
        s->rpos = 0;
        s->rend = keep;
        std::size_t got;
        if (keep == 0 && total - copied >= s->rcap && s->op_read != nullptr) {
            // A request larger than the buffer goes straight to the back-end;
            // the result is the same as passing it through rbuf.
            std::size_t want = total - copied;
            want -= want % size;
            got = s->op_read(dst + copied, want, s);
            copied += got;
            // A trailing partial item goes back into rbuf to stay unread.
            const std::size_t part = got % size;
            if (part != 0) {
                copied -= part;
                std::memcpy(s->rbuf, dst + copied, part);
                s->rend = part;
            }
        } else {
            got = io_stream_refill(s, keep);
        }
        // A failure during the read discards the buffer and returns 0, even if whole items were
        // already copied to the caller.
        if (backend_failed(s)) {
            io_record(s, kErrFileIo);
            s->rpos = s->rend = 0;
            return 0;
        }
        // End of input. An incomplete last item stays unread in rbuf and is not counted in the
        // result.
        if (got == 0) break;
    }
    return copied / size;
}

int io_stream_unread(io_stream* s, const void* bytes, std::size_t n) {
    if (n == 0) return 0;
    // Enough consumed space lies before rpos, so stepping back is sufficient and the unread bytes
    // need not move.
    if (s->rpos >= n) {
        s->rpos -= n;
    } else {
        // Otherwise the unread bytes shift right to make room. With rpos 2, rend 10 and n 4, the 8
        // unread bytes move to offset 4 and rend becomes 12. If rcap is too small, the call fails
        // with the buffer unchanged.
        const std::uint64_t unread = s->rend - s->rpos;
        if (unread + n > s->rcap) return kErrBadArgument;
        std::memmove(s->rbuf + n, s->rbuf + s->rpos, unread);
        s->rpos = 0;
        s->rend = unread + n;
    }
    std::memcpy(s->rbuf + s->rpos, bytes, n);
    return 0;
}

std::size_t io_stream_read_bytes(io_stream* s, void* dst, std::size_t n) {
    return io_stream_read(dst, 1, n, s);
}

std::size_t io_stream_write(const void* data, std::size_t size, std::size_t count, io_stream* s) {
    // Text-only back-ends (caller functions) take no raw bytes: a short
    // write, never a call through a missing operation.
    if (size == 0 || s->op_write == nullptr) return 0;
    std::size_t n = s->op_write(data, size * count, s);
    return n / size;
}

const char* io_stream_encoding(io_stream* s) {
    if (s == nullptr || s->conv == nullptr) return nullptr;
    UErrorCode st = U_ZERO_ERROR;
    // The name belongs to the converter and must not be used after the converter is closed.
    const char* name = ucnv_getName(s->conv, &st);
    return U_FAILURE(st) ? nullptr : name;
}

int io_stream_ascii_compatible(const io_stream* s) {
    return s != nullptr && s->conv != nullptr ? static_cast<int>(s->conv_ascii) : 0;
}

UConverter* io_stream_converter(io_stream* s) { return s != nullptr ? s->conv : nullptr; }

int io_stream_is_file(const io_stream* s, std::FILE* f) {
    if (s == nullptr || s->compression != kCompressPlain) return 0;
    // Without this test a null f would match a memory or function stream, because
    // io_stream_file_of gives NULL for those.
    if (s->source != kSourcePath && s->source != kSourceFile) return 0;
    return io_stream_file_of(s) == f ? 1 : 0;
}

// Goes through the sticky rule, so it can neither clear an error nor replace one: 1235 after 1210
// leaves 1210, and 0 is ignored.
void io_stream_set_error(io_stream* s, int status) { io_record(s, status); }
int io_stream_sticky_error(const io_stream* s) { return s->sticky_error; }
int io_stream_compression(const io_stream* s) { return static_cast<int>(s->compression); }
int io_stream_source(const io_stream* s) { return static_cast<int>(s->source); }

}  // namespace zelmo
