// bzip2 back-ends of the stream layer: over a path, a memory block and a
// caller device (writing).
#include <bzlib.h>

#include <climits>
#include <cstring>

#include "io/compress_device.hpp"
#include "io/device_ops.hpp"
#include "io/stream.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Internal result for a failed fopen, kept apart from the error codes so that
// io_stream_open_bz2_path knows it may try the next suffix. It is turned into an open error before
// it reaches the caller.
constexpr int kNotOpened = -1;
// The avail_in and avail_out counters of bz_stream are unsigned int, so larger memory blocks and
// buffers must be passed in windows of at most this size.
constexpr std::uint64_t kMaxFeed = UINT_MAX;

// "BZh" and a block-size digit start every bzip2 stream.
bool has_bz2_signature(const unsigned char* p, std::uint64_t n) {
    // The length test comes first, so a short or empty input is refused without reading a byte of
    // it.
    return n >= 4 && p[0] == 'B' && p[1] == 'Z' && p[2] == 'h' && p[3] >= '1' && p[3] <= '9';
}

// Copies the terminating zero as well. The result is null only when the allocation fails, and the
// stream that stores it has to free it.
char* dup_text(mem_allocator* a, const char* t) {
    const std::size_t n = std::strlen(t);
    char* c = static_cast<char*>(mem_alloc(a, n + 1));
    if (c != nullptr) std::memcpy(c, t, n + 1);
    return c;
}

// ---------------------------------------------------------------- path

struct bz_path_stream : io_stream {
    // The bzip2 layer works on this file but does not close it, so bz must be closed first and fp
    // separately after it.
    std::FILE* fp;
    BZFILE* bz;
    int last;  // status of the last read (BZ_OK, BZ_STREAM_END or an error)
    char* name;
    char* mode;
    int reading;
};

// A static_cast without a check: it holds because only streams allocated by bp_try carry the bp_
// operations.
bz_path_stream* bp(io_stream* s) { return static_cast<bz_path_stream*>(s); }

// Opens the bzip2 layer over the open file.
bool bp_attach(bz_path_stream* b, void* unused, int nunused) {
    int e = BZ_OK;
    b->bz = b->reading ? BZ2_bzReadOpen(&e, b->fp, 0, 0, unused, nunused)
                       : BZ2_bzWriteOpen(&e, b->fp, 9, 0, 0);
    if (e != BZ_OK) {
        b->bz = nullptr;
        b->last = e;
        return false;
    }
    b->last = BZ_OK;
    return true;
}

// Does nothing when no layer is open, and then leaves *err as the caller set it. Closing a writer
// without abandon compresses and writes what is still buffered; with abandon that output is
// dropped. The file stays open in both cases.
void bp_detach(bz_path_stream* b, bool abandon, int* err) {
    if (b->bz == nullptr) return;
    int e = BZ_OK;
    if (b->reading) BZ2_bzReadClose(&e, b->bz);
    else BZ2_bzWriteClose(&e, b->bz, abandon ? 1 : 0, nullptr, nullptr);
    b->bz = nullptr;
    if (err != nullptr) *err = e;
}

// After the end of one bzip2 stream, a following stream in the same file
// (as parallel compressors write them) continues the data.
bool bp_next_stream(bz_path_stream* b) {
    void* unused = nullptr;
    int nunused = 0;
    int e = BZ_OK;
    BZ2_bzReadGetUnused(&e, b->bz, &unused, &nunused);
    if (e != BZ_OK) return false;
    unsigned char keep[BZ_MAX_UNUSED];
    // The unused bytes lie in a buffer inside the BZFILE, so they have to be copied before
    // bp_detach releases it.
    std::memcpy(keep, unused, static_cast<std::size_t>(nunused));
    bp_detach(b, false, nullptr);
    // The old reader may have stopped close to the end of its buffer. With 1 byte left over, 3
    // more are fetched to make the 4 a signature needs; at the end of the file fewer arrive and
    // the check below fails.
    if (nunused < 4) {
        // Look ahead in the file for the rest of a signature.
        std::size_t got = std::fread(keep + nunused, 1, static_cast<std::size_t>(4 - nunused), b->fp);
        nunused += static_cast<int>(got);
    }
    if (!has_bz2_signature(keep, static_cast<std::uint64_t>(nunused))) {
        b->last = BZ_STREAM_END;  // trailing bytes that are no stream are ignored
        return false;
    }
    // All kept bytes, signature included, go to the new reader. If it cannot be opened, bp_attach
    // has stored the error in last, which bp_read then leaves in place.
    return bp_attach(b, keep, nunused);
}

std::size_t bp_read(void* buf, std::size_t n, io_stream* s) {
    bz_path_stream* b = bp(s);
    char* dst = static_cast<char*>(buf);
    std::size_t total = 0;
    while (total < n && b->last == BZ_OK && b->bz != nullptr) {
        // BZ2_bzRead takes an int length, so a request is split into pieces of at most 1 GiB; 3
        // GiB takes at least three calls.
        const std::size_t want = n - total > (1u << 30) ? (1u << 30) : n - total;
        int e = BZ_OK;
        int got = BZ2_bzRead(&e, b->bz, dst + total, static_cast<int>(want));
        // Counted before the status is examined, because the call that meets the end of a stream
        // can still deliver its final bytes.
        if (got > 0) total += static_cast<std::size_t>(got);
        if (e == BZ_STREAM_END) {
            if (!bp_next_stream(b)) {
                // Covers the case where the unused bytes could not be fetched and last was not
                // set. An error stored by bp_attach is kept, so a broken continuation is not
                // reported as a normal end.
                if (b->last == BZ_OK) b->last = BZ_STREAM_END;
                break;
            }
            continue;
        }
        if (e != BZ_OK) {
            b->last = e;
            break;
        }
    }
    return total;
}

int bp_eof(io_stream* s) { return bp(s)->last == BZ_STREAM_END ? 1 : 0; }
// A normal end of data is no error. Both this and bp_eof read last, so they can report the end
// before the caller has used up the bytes already in rbuf.
int bp_error(io_stream* s) {
    const int l = bp(s)->last;
    return (l != BZ_OK && l != BZ_STREAM_END) ? 1 : 0;
}
// Reports success without forcing anything out. Data still held by the compressor is written when
// bp_detach closes the layer.
int bp_flush(io_stream*) { return 0; }

// The bzip2 layer goes first, since closing a writer still puts data into fp. An error from either
// close gives kErrFileIo, but the file, both texts and the record are released in any case.
int bp_close(mem_allocator* a, io_stream** pp) {
    bz_path_stream* b = bp(*pp);
    int e = BZ_OK;
    bp_detach(b, false, &e);
    int st = e != BZ_OK ? kErrFileIo : 0;
    if (b->fp != nullptr && std::fclose(b->fp) != 0) st = kErrFileIo;
    mem_free_and_null(a, &b->name);
    mem_free_and_null(a, &b->mode);
    io_stream_free_record(a, pp);
    return st;
}

std::size_t bp_write(const void* d, std::size_t n, io_stream* s) {
    bz_path_stream* b = bp(s);
    // The first write error is final: last keeps it and later calls return 0 without reaching the
    // library.
    if (b->bz == nullptr || b->last != BZ_OK) return 0;
    const char* src = static_cast<const char*>(d);
    std::size_t total = 0;
    while (total < n) {
        const std::size_t want = n - total > (1u << 30) ? (1u << 30) : n - total;
        int e = BZ_OK;
        BZ2_bzWrite(&e, b->bz, const_cast<char*>(src + total), static_cast<int>(want));
        if (e != BZ_OK) {
            b->last = e;
            break;
        }
        // A piece counts only after it was accepted whole, so after an error the result leaves out
        // the piece that failed.
        total += want;
    }
    return total;
}
int bp_putc(int c, io_stream* s) {
    char ch = static_cast<char>(c);
    // Returned as an unsigned char so that byte 255 comes back as 255 and cannot be taken for the
    // failure value -1.
    return bp_write(&ch, 1, s) == 1 ? static_cast<unsigned char>(ch) : -1;
}
int bp_puts(const char* t, io_stream* s) {
    const std::size_t n = std::strlen(t);
    return bp_write(t, n, s) == n ? 1 : -1;
}

// Opens name in mode; reading checks the signature first so that data which
// is not bzip2 is told apart (1423) from damaged bzip2 data (1426).
int bp_open_file(bz_path_stream* b, const char* name, const char* mode) {
    b->fp = std::fopen(name, mode);
    if (b->fp == nullptr) return kNotOpened;
    if (b->reading) {
        unsigned char sig[4];
        std::size_t got = std::fread(sig, 1, 4, b->fp);
        if (!has_bz2_signature(sig, got)) {
            std::fclose(b->fp);
            b->fp = nullptr;
            return kErrOpenRead;
        }
        // The four signature bytes have been read from fp, so they are passed on as unused input
        // instead of seeking back. If attaching fails the file stays open, and bp_try closes it.
        if (!bp_attach(b, sig, 4)) return kErrFileIo;
    } else if (!bp_attach(b, nullptr, 0)) {
        return kErrOpenWrite;
    }
    return 0;
}

// Starts over by closing everything and opening the file again under the stored name and mode,
// which is why the stream keeps copies of both. A successful reopen sets last to BZ_OK; a failed
// one leaves the stream in error.
int bp_rewind(io_stream* s) {
    bz_path_stream* b = bp(s);
    bp_detach(b, false, nullptr);
    if (b->fp != nullptr && std::fclose(b->fp) != 0) {
        b->fp = nullptr;
        return 1;
    }
    b->fp = nullptr;
    if (bp_open_file(b, b->name, b->mode) != 0) {
        b->last = BZ_IO_ERROR;
        return 1;
    }
    return 0;
}

// Makes one attempt with one exact file name. Either *out receives a complete stream, or
// everything acquired so far is released and *out is untouched, so the caller can go on to the
// next name.
int bp_try(mem_allocator* a, const char* name, const char* mode, std::size_t rcap,
           io_stream** out) {
    io_stream* s = io_stream_alloc(a, sizeof(bz_path_stream), rcap);
    if (s == nullptr) return kErrNoMemory;
    bz_path_stream* b = bp(s);
    b->reading = mode[0] == 'r' ? 1 : 0;
    s->op_eof = bp_eof;
    s->op_error = bp_error;
    s->op_rewind = bp_rewind;
    s->op_flush = bp_flush;
    s->op_close = bp_close;
    s->op_putc = bp_putc;
    s->op_puts = bp_puts;
    s->op_read = bp_read;
    s->op_write = bp_write;
    s->source = kSourcePath;
    s->compression = kCompressBzip2;
    int st = bp_open_file(b, name, mode);
    if (st == 0) {
        // The caller's name buffer is reused for the next suffix and then freed, so the stream
        // needs its own copy for bp_rewind.
        b->name = dup_text(a, name);
        b->mode = dup_text(a, mode);
        if (b->name == nullptr || b->mode == nullptr) st = kErrNoMemory;
    }
    if (st == 0 && b->reading) {
        // The first buffer is filled at once, so damage near the start makes the open fail instead
        // of a later read.
        s->rend = bp_read(s->rbuf, s->rcap, s);
        s->rpos = 0;
        if (bp_error(s)) st = kErrFileIo;
    }
    if (st != 0) {
        // A writer is abandoned here, so the failed open does not add compressed data to the file.
        // The order is again layer first, then file, then the record that holds them.
        bp_detach(b, true, nullptr);
        if (b->fp != nullptr) std::fclose(b->fp);
        b->fp = nullptr;
        mem_free_and_null(a, &b->name);
        mem_free_and_null(a, &b->mode);
        io_stream_free_record(a, &s);
        return st;
    }
    *out = s;
    return 0;
}

// ---------------------------------------------------------------- memory

struct bz_mem_stream : io_stream {
    bz_stream bs;
    int last;
    // Borrowed, not copied: decoding reads from it on later calls and after a rewind, so the
    // memory must stay valid until the stream is closed.
    const unsigned char* block;
    std::uint64_t len;
    // Bytes of the block handed to the decoder so far. Those still waiting in avail_in are
    // included, so fed == len does not mean that all input was decoded.
    std::uint64_t fed;
    int inited;
};

bz_mem_stream* bm(io_stream* s) { return static_cast<bz_mem_stream*>(s); }

// Refills only when the decoder has used up its window. A block of 5,000,000,000 bytes is passed
// as 4,294,967,295 bytes and then 705,032,705.
void bm_feed(bz_mem_stream* m) {
    if (m->bs.avail_in == 0 && m->fed < m->len) {
        const std::uint64_t left = m->len - m->fed;
        m->bs.next_in = const_cast<char*>(reinterpret_cast<const char*>(m->block + m->fed));
        m->bs.avail_in = static_cast<unsigned>(left < kMaxFeed ? left : kMaxFeed);
        m->fed += m->bs.avail_in;
    }
}

int bm_start(bz_mem_stream* m) {
    // Zeroed allocator fields make the library use its default allocation. The input fields are
    // cleared too, so bm_feed sees avail_in at 0 and starts again from the front of the block.
    std::memset(&m->bs, 0, sizeof m->bs);
    m->fed = 0;
    bm_feed(m);
    m->last = BZ_OK;
    int r = BZ2_bzDecompressInit(&m->bs, 0, 0);
    m->inited = r == BZ_OK;
    return r;
}

// Decodes until n bytes are produced or last leaves BZ_OK. The count can be short but nonzero when
// the end or an error comes after some output; the next call then returns 0.
std::size_t bm_decompress(bz_mem_stream* m, void* buf, std::size_t n) {
    if (m->last != BZ_OK) return 0;
    char* dst = static_cast<char*>(buf);
    std::size_t produced = 0;
    while (produced < n) {
        bm_feed(m);
        const std::size_t room = n - produced;
        m->bs.next_out = dst + produced;
        m->bs.avail_out = static_cast<unsigned>(room < kMaxFeed ? room : kMaxFeed);
        const unsigned before = m->bs.avail_out;
        const unsigned in_before = m->bs.avail_in;
        int r = BZ2_bzDecompress(&m->bs);
        produced += before - m->bs.avail_out;
        if (r == BZ_STREAM_END) {
            // The stream may have ended exactly at the end of a window, so the next one is loaded
            // before looking for another signature.
            bm_feed(m);
            const auto* next = reinterpret_cast<const unsigned char*>(m->bs.next_in);
            if (has_bz2_signature(next, m->bs.avail_in)) {
                // Another stream follows: decode it as a continuation.
                BZ2_bzDecompressEnd(&m->bs);
                // The memset below clears the input position, so it is saved here and put back
                // after the init. fed is left alone because these bytes were already counted.
                const char* keep_in = m->bs.next_in;
                unsigned keep_avail = m->bs.avail_in;
                std::memset(&m->bs, 0, sizeof m->bs);
                r = BZ2_bzDecompressInit(&m->bs, 0, 0);
                m->inited = r == BZ_OK;
                if (r != BZ_OK) {
                    m->last = r;
                    break;
                }
                m->bs.next_in = const_cast<char*>(keep_in);
                m->bs.avail_in = keep_avail;
                continue;
            }
            m->last = BZ_STREAM_END;
            break;
        }
        if (r != BZ_OK) {
            m->last = r;
            break;
        }
        // One call without output is not enough, since the decoder may just have taken in input.
        // Only a call that began with no input, had none left to load and produced nothing proves
        // that it cannot go on.
        if (in_before == 0 && m->bs.avail_in == 0 && m->fed >= m->len && before == m->bs.avail_out) {
            // Every byte consumed and no end of stream: the block is cut short.
            m->last = BZ_UNEXPECTED_EOF;
            break;
        }
    }
    return produced;
}

int bm_eof(io_stream* s) { return bm(s)->last == BZ_STREAM_END ? 1 : 0; }
int bm_error(io_stream* s) {
    const int l = bm(s)->last;
    return (l != BZ_OK && l != BZ_STREAM_END) ? 1 : 0;
}
// A stream in error is restarted and then shut down again, so the rewind returns 1 and the error
// state remains. Otherwise decoding begins anew and the emptied read buffer makes the next read
// decode from the front.
int bm_rewind(io_stream* s) {
    bz_mem_stream* m = bm(s);
    const bool was_error = bm_error(s) != 0;
    if (m->inited) BZ2_bzDecompressEnd(&m->bs);
    m->inited = 0;
    if (bm_start(m) != BZ_OK) {
        m->last = BZ_PARAM_ERROR;
        return 1;
    }
    s->rpos = s->rend = 0;
    if (was_error) {
        BZ2_bzDecompressEnd(&m->bs);
        m->inited = 0;
        m->last = BZ_SEQUENCE_ERROR;
        return 1;
    }
    return 0;
}
// Releases the decoder and the record, but not the block, which belongs to whoever opened the
// stream.
int bm_close(mem_allocator* a, io_stream** pp) {
    bz_mem_stream* m = bm(*pp);
    int st = 0;
    if (m->inited && BZ2_bzDecompressEnd(&m->bs) != BZ_OK) st = kErrFileIo;
    io_stream_free_record(a, pp);
    return st;
}
std::size_t bm_read(void* b, std::size_t n, io_stream* s) { return bm_decompress(bm(s), b, n); }

// ---------------------------------------------------------------- device

struct bzip2_codec {
    using state = bz_stream;
    using byte = char;
    static constexpr int kOk = BZ_OK;
    static constexpr int kInitFailed = BZ_CONFIG_ERROR;
    static constexpr int kCompression = kCompressBzip2;
    static int init(bz_stream& b) { return BZ2_bzCompressInit(&b, 5, 0, 0); }
    static int step(bz_stream& b, bool finish) { return BZ2_bzCompress(&b, finish ? BZ_FINISH : BZ_RUN); }
    static bool step_ok(int r, bool finish) {
        // While finishing, BZ_FINISH_OK means that more output is pending and the step must be
        // repeated, and BZ_STREAM_END that all is out. In a normal step only BZ_RUN_OK is a
        // success.
        return finish ? (r == BZ_FINISH_OK || r == BZ_STREAM_END) : r == BZ_RUN_OK;
    }
    static bool step_ended(int r) { return r == BZ_STREAM_END; }
    static void end(bz_stream& b) { BZ2_bzCompressEnd(&b); }
};

}  // namespace

int io_stream_open_bz2_path(mem_allocator* a, const char* path, const char* mode,
                            std::size_t rcap, io_stream** out) {
    *out = nullptr;
    static const char* const kSuffixes[] = {"", ".bz2", ".BZ2"};
    const std::size_t pl = std::strlen(path);
    // Room for the path, the longest suffix of 4 characters and the terminating zero.
    char* name = static_cast<char*>(mem_alloc(a, pl + 5));
    if (name == nullptr) return kErrNoMemory;
    int st = kNotOpened;
    for (const char* suffix : kSuffixes) {
        std::memcpy(name, path, pl);
        std::strcpy(name + pl, suffix);
        st = bp_try(a, name, mode, rcap, out);
        // For the path "a" the names a, a.bz2 and a.BZ2 are tried in turn. If a opens but is not
        // bzip2, the search stops with kErrOpenRead although a.bz2 may exist.
        if (st != kNotOpened) break;  // the first candidate that opens decides
    }
    mem_free(a, name);
    if (st == kNotOpened) st = mode[0] == 'r' ? kErrOpenRead : kErrOpenWrite;
    return st;
}

int io_stream_open_bz2_memory(mem_allocator* a, const void* mem, std::uint64_t len,
                              std::size_t rcap, io_stream** out) {
    *out = nullptr;
    const auto* block = static_cast<const unsigned char*>(mem);
    // Checked before anything is allocated, so foreign data is refused at no cost and later
    // decoding errors can be reported as damage.
    if (!has_bz2_signature(block, len)) return kErrOpenRead;
    io_stream* s = io_stream_alloc(a, sizeof(bz_mem_stream), rcap);
    if (s == nullptr) return kErrNoMemory;
    bz_mem_stream* m = bm(s);
    m->block = block;
    m->len = len;
    s->op_eof = bm_eof;
    s->op_error = bm_error;
    s->op_rewind = bm_rewind;
    s->op_close = bm_close;
    s->op_read = bm_read;
    s->source = kSourceMemory;
    s->compression = kCompressBzip2;
    int r = bm_start(m);
    if (r != BZ_OK) {
        io_stream_free_record(a, &s);
        return r == BZ_MEM_ERROR ? kErrNoMemory : kErrOpenRead;
    }
    s->rend = bm_decompress(m, s->rbuf, s->rcap);
    s->rpos = 0;
    if (bm_error(s)) {
        // Saved before the record is freed, because m points into it.
        r = m->last;
        BZ2_bzDecompressEnd(&m->bs);
        io_stream_free_record(a, &s);
        // The signature was there, so the data is damaged bzip2.
        return r == BZ_MEM_ERROR ? kErrNoMemory : kErrFileIo;
    }
    *out = s;
    return 0;
}

int io_stream_open_bz2_device(mem_allocator* a, zlmiodevice* dev, std::size_t rcap, int n,
                              int write, io_stream** out) {
    // Errors and ownership of the result follow compress_device::open; this function only selects
    // the codec.
    return compress_device::open<bzip2_codec>(a, dev, rcap, n, write, out);
}

}  // namespace zelmo
