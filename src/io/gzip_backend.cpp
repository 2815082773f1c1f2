// gzip back-ends of the stream layer: over a path, a memory block and a
// caller device (writing).
#include <zlib.h>

#include <climits>
#include <initializer_list>
#include <cstring>

#include "io/compress_device.hpp"
#include "io/device_ops.hpp"
#include "io/stream.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// zlib counts its input in 32-bit units: larger blocks are fed in pieces.
constexpr std::uint64_t kMaxFeed = UINT_MAX;
constexpr int kNotOpened = -1;

// ---------------------------------------------------------------- path

struct gz_path_stream : io_stream {
    gzFile gz;
};

gzFile gzof(io_stream* s) { return static_cast<gz_path_stream*>(s)->gz; }

int gzp_errnum(io_stream* s) {
    int e = 0;
    gzerror(gzof(s), &e);
    return e;
}
int gzp_eof(io_stream* s) { return gzeof(gzof(s)); }
int gzp_error(io_stream* s) { return gzp_errnum(s) != 0 ? 1 : 0; }
int gzp_rewind(io_stream* s) { return gzrewind(gzof(s)) != 0 ? 1 : 0; }
int gzp_flush(io_stream* s) { return gzflush(gzof(s), Z_SYNC_FLUSH) != Z_OK ? 1 : 0; }
int gzp_close(mem_allocator* a, io_stream** pp) {
    int st = gzclose(gzof(*pp)) != Z_OK ? kErrFileIo : 0;
    io_stream_free_record(a, pp);
    return st;
}
int gzp_putc(int c, io_stream* s) { return gzputc(gzof(s), c); }
int gzp_puts(const char* t, io_stream* s) { return gzputs(gzof(s), t); }
std::size_t gzp_read(void* b, std::size_t n, io_stream* s) {
    // gzread takes an unsigned count and answers an int: read in pieces.
    std::size_t total = 0;
    char* dst = static_cast<char*>(b);
    while (total < n) {
        const std::size_t want = n - total > (1u << 30) ? (1u << 30) : n - total;
        int got = gzread(gzof(s), dst + total, static_cast<unsigned>(want));
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < want) break;
    }
    return total;
}
std::size_t gzp_write(const void* d, std::size_t n, io_stream* s) {
    std::size_t total = 0;
    const char* src = static_cast<const char*>(d);
    while (total < n) {
        const std::size_t want = n - total > (1u << 30) ? (1u << 30) : n - total;
        int put = gzwrite(gzof(s), src + total, static_cast<unsigned>(want));
        if (put <= 0) break;
        total += static_cast<std::size_t>(put);
    }
    return total;
}

// Tries one candidate name: 0 with a stream, kNotOpened when the name does
// not open, or the status that ends the search.
int gz_try(mem_allocator* a, const char* name, const char* mode, std::size_t rcap,
           io_stream** out) {
    const bool reading = mode[0] == 'r';
    gzFile gz = gzopen(name, mode);
    if (gz == nullptr) return kNotOpened;
    gzbuffer(gz, 128 * 1024);
    io_stream* s = io_stream_alloc(a, sizeof(gz_path_stream), rcap);
    if (s == nullptr) {
        gzclose(gz);
        return kErrNoMemory;
    }
    auto* g = static_cast<gz_path_stream*>(s);
    g->gz = gz;
    s->op_eof = gzp_eof;
    s->op_error = gzp_error;
    s->op_rewind = gzp_rewind;
    s->op_flush = gzp_flush;
    s->op_close = gzp_close;
    s->op_putc = gzp_putc;
    s->op_puts = gzp_puts;
    s->op_read = gzp_read;
    s->op_write = gzp_write;
    s->source = kSourcePath;
    s->compression = kCompressGzip;
    if (reading) {
        s->rend = gzp_read(s->rbuf, s->rcap, s);
        s->rpos = 0;
        if (gzp_errnum(s) == 0 && gzdirect(gz) != 0) {
            // Not compressed: the plain back-end reads it without zlib's copy.
            gzclose(gz);
            io_stream_free_record(a, &s);
            return kErrOpenRead;
        }
        if (gzp_errnum(s) != 0) {
            // Compressed data that fails is an error of the file, not a
            // reason to read its bytes as plain text.
            const bool compressed = gzdirect(gz) == 0;
            gzclose(gz);
            io_stream_free_record(a, &s);
            return compressed ? kErrFileIo : kErrOpenRead;
        }
    }
    *out = s;
    return 0;
}

// ---------------------------------------------------------------- memory

struct gz_mem_stream : io_stream {
    z_stream zs;
    int last;
    const unsigned char* block;
    std::uint64_t len;
    std::uint64_t fed;  // bytes of the block handed to zlib so far
    int wbits;
};

gz_mem_stream* gm(io_stream* s) { return static_cast<gz_mem_stream*>(s); }

void gm_feed(gz_mem_stream* m) {
    if (m->zs.avail_in == 0 && m->fed < m->len) {
        const std::uint64_t left = m->len - m->fed;
        m->zs.next_in = const_cast<Bytef*>(m->block + m->fed);
        m->zs.avail_in = static_cast<uInt>(left < kMaxFeed ? left : kMaxFeed);
        m->fed += m->zs.avail_in;
    }
}

// Inflates into buf; the bytes produced, 0 on error or at the end.
std::size_t gm_inflate(gz_mem_stream* m, void* buf, std::size_t n) {
    if (m->last != Z_OK) return 0;
    unsigned char* dst = static_cast<unsigned char*>(buf);
    std::size_t produced = 0;
    while (produced < n) {
        gm_feed(m);
        const std::size_t room = n - produced;
        m->zs.next_out = dst + produced;
        m->zs.avail_out = static_cast<uInt>(room < kMaxFeed ? room : kMaxFeed);
        const uInt before = m->zs.avail_out;
        int r = inflate(&m->zs, Z_SYNC_FLUSH);
        if (r == Z_NEED_DICT) r = Z_DATA_ERROR;
        produced += before - m->zs.avail_out;
        if (r == Z_STREAM_END) {
            // Concatenated gzip members continue the same stream of bytes.
            gm_feed(m);
            if (m->zs.avail_in >= 2 && m->zs.next_in[0] == 0x1f && m->zs.next_in[1] == 0x8b &&
                inflateReset(&m->zs) == Z_OK)
                continue;
            m->last = Z_STREAM_END;
            break;
        }
        if (r != Z_OK) {
            // Z_BUF_ERROR here means the block ended before its stream did:
            // a truncated block is an error, never a quiet end of data.
            m->last = r;
            break;
        }
    }
    return produced;
}

int gm_eof(io_stream* s) { return gm(s)->last == Z_STREAM_END ? 1 : 0; }
int gm_error(io_stream* s) { return (gm(s)->last != Z_OK && gm(s)->last != Z_STREAM_END) ? 1 : 0; }
int gm_start(gz_mem_stream* m, int wbits) {
    std::memset(&m->zs, 0, sizeof m->zs);
    m->fed = 0;
    gm_feed(m);
    m->last = Z_OK;
    return inflateInit2(&m->zs, wbits);
}
int gm_rewind(io_stream* s) {
    gz_mem_stream* m = gm(s);
    inflateEnd(&m->zs);
    if (gm_start(m, m->wbits) != Z_OK) {
        m->last = Z_STREAM_ERROR;
        return 1;
    }
    s->rpos = s->rend = 0;
    return 0;
}
int gm_close(mem_allocator* a, io_stream** pp) {
    int st = inflateEnd(&gm(*pp)->zs) != Z_OK ? kErrFileIo : 0;
    io_stream_free_record(a, pp);
    return st;
}
std::size_t gm_read(void* b, std::size_t n, io_stream* s) { return gm_inflate(gm(s), b, n); }

// ---------------------------------------------------------------- device

struct gzip_codec {
    using state = z_stream;
    using byte = unsigned char;
    static constexpr int kOk = Z_OK;
    static constexpr int kInitFailed = Z_STREAM_ERROR;
    static constexpr int kCompression = kCompressGzip;
    // Window bits 31: a gzip header and trailer rather than zlib's.
    static int init(z_stream& z) {
        return deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    }
    static int step(z_stream& z, bool finish) { return deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH); }
    static bool step_ok(int r, bool finish) {
        return finish ? (r == Z_OK || r == Z_STREAM_END) : r == Z_OK;
    }
    static bool step_ended(int r) { return r == Z_STREAM_END; }
    static void end(z_stream& z) { deflateEnd(&z); }
};

}  // namespace

int io_stream_open_gz_path(mem_allocator* a, const char* path, const char* mode, std::size_t rcap,
                           io_stream** out) {
    *out = nullptr;
    static const char* const kSuffixes[] = {"", ".gz", ".GZ", ".z", ".Z"};
    const std::size_t pl = std::strlen(path);
    char* name = static_cast<char*>(mem_alloc(a, pl + 4));
    if (name == nullptr) return kErrNoMemory;
    int st = kNotOpened;
    for (const char* suffix : kSuffixes) {
        std::memcpy(name, path, pl);
        std::strcpy(name + pl, suffix);
        st = gz_try(a, name, mode, rcap, out);
        if (st != kNotOpened) break;  // the first candidate that opens decides
    }
    mem_free(a, name);
    if (st == kNotOpened) st = mode[0] == 'r' ? kErrOpenRead : kErrOpenWrite;
    return st;
}

int io_stream_open_gz_memory(mem_allocator* a, const void* mem, std::uint64_t len,
                             std::size_t rcap, io_stream** out) {
    *out = nullptr;
    io_stream* s = io_stream_alloc(a, sizeof(gz_mem_stream), rcap);
    if (s == nullptr) return kErrNoMemory;
    gz_mem_stream* m = gm(s);
    m->block = static_cast<const unsigned char*>(mem);
    m->len = len;
    s->op_eof = gm_eof;
    s->op_error = gm_error;
    s->op_rewind = gm_rewind;
    s->op_close = gm_close;
    s->op_read = gm_read;
    s->source = kSourceMemory;
    s->compression = kCompressGzip;
    // 47: zlib or gzip header; 0: zlib header with its own window; -15: raw.
    for (int wbits : {47, 0, -15}) {
        if (gm_start(m, wbits) != Z_OK) continue;
        s->rend = gm_inflate(m, s->rbuf, s->rcap);
        s->rpos = 0;
        if (m->last == Z_OK || m->last == Z_STREAM_END) {
            m->wbits = wbits;
            *out = s;
            return 0;
        }
        inflateEnd(&m->zs);
        // A block with the gzip signature that does not inflate is damaged;
        // reading it as anything else would hand garbage to the readers.
        if (wbits == 47 && len >= 3 && m->block[0] == 0x1f && m->block[1] == 0x8b &&
            m->block[2] == 8) {
            io_stream_free_record(a, &s);
            return kErrFileIo;
        }
    }
    io_stream_free_record(a, &s);
    return kErrOpenRead;
}

int io_stream_open_gz_device(mem_allocator* a, zlmiodevice* dev, std::size_t rcap, int n,
                             int write, io_stream** out) {
    return compress_device::open<gzip_codec>(a, dev, rcap, n, write, out);
}

}  // namespace zelmo
