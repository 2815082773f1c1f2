// Opening streams: the plain back-ends, source and compression choice,
// file-name retries, converters and change of encoding.
#include <unicode/ucnv.h>

#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "io/device_ops.hpp"
#include "io/stream.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// ---- path and FILE back-ends

struct file_stream : io_stream {
    std::FILE* fp;
};

// The cast holds only for records allocated as file_stream, so this may be used just by the
// operations that set_file_ops and the two openers install.
std::FILE* fp_of(io_stream* s) { return static_cast<file_stream*>(s)->fp; }

int file_eof(io_stream* s) { return std::feof(fp_of(s)); }
int file_error(io_stream* s) { return std::ferror(fp_of(s)); }
// std::rewind reports no result and clears the error flag, so this operation always returns 0.
int file_rewind(io_stream* s) {
    std::rewind(fp_of(s));
    return 0;
}
int file_flush(io_stream* s) { return std::fflush(fp_of(s)); }
int file_putc(int c, io_stream* s) { return std::fputc(c, fp_of(s)); }
int file_puts(const char* t, io_stream* s) { return std::fputs(t, fp_of(s)); }
std::size_t file_read(void* b, std::size_t n, io_stream* s) { return std::fread(b, 1, n, fp_of(s)); }
std::size_t file_write(const void* d, std::size_t n, io_stream* s) {
    return std::fwrite(d, 1, n, fp_of(s));
}
// The FILE pointer lives in the record, so the file is closed before the record is freed. The
// record goes even when fclose fails, which can be the first sign that buffered output was not
// written.
int path_close(mem_allocator* a, io_stream** pp) {
    int st = std::fclose(fp_of(*pp)) != 0 ? kErrFileIo : 0;
    io_stream_free_record(a, pp);
    return st;
}
// The FILE belongs to the caller: only the record is released, and the handle stays open for
// further use.
int caller_file_close(mem_allocator* a, io_stream** pp) {
    io_stream_free_record(a, pp);
    return 0;
}

// Shared by path and caller-owned files, which differ only in op_close and source; each opener
// sets those two itself.
void set_file_ops(io_stream* s) {
    s->op_eof = file_eof;
    s->op_error = file_error;
    s->op_rewind = file_rewind;
    s->op_flush = file_flush;
    s->op_putc = file_putc;
    s->op_puts = file_puts;
    s->op_read = file_read;
    s->op_write = file_write;
    s->compression = kCompressPlain;
}

// ---- memory back-end (read only)

struct memory_stream : io_stream {
    // The block is borrowed, not copied, so it must outlive the stream.
    const unsigned char* mem;
    // Never passes len, because mem_read moves it by no more than what is left; the subtraction
    // there depends on this.
    std::uint64_t pos;
    std::uint64_t len;
};

memory_stream* ms(io_stream* s) { return static_cast<memory_stream*>(s); }
// True as soon as the last byte has been handed out, where stdio reports the end only after a read
// has run into it.
int mem_eof(io_stream* s) { return ms(s)->pos >= ms(s)->len ? 1 : 0; }
int mem_error(io_stream*) { return 0; }
int mem_rewind(io_stream* s) {
    ms(s)->pos = 0;
    return 0;
}
int mem_close(mem_allocator* a, io_stream** pp) {
    io_stream_free_record(a, pp);
    return 0;
}
std::size_t mem_read(void* b, std::size_t n, io_stream* s) {
    memory_stream* m = ms(s);
    std::uint64_t left = m->len - m->pos;
    // The comparison is made in 64 bits before narrowing, so a block longer than size_t can hold
    // would not be cut to a wrong count. At the end of the block the result is 0.
    std::size_t take = left < n ? static_cast<std::size_t>(left) : n;
    if (take > 0) std::memcpy(b, m->mem + m->pos, take);
    m->pos += take;
    return take;
}

// ---- caller write function (write only, text only)

struct func_stream : io_stream {
    // The pair of function and handle also identifies the stream: io_stream_is_func compares both.
    io_write_fn fn;
    void* handle;
};

int func_flush(io_stream*) { return 0; }
int func_close(mem_allocator* a, io_stream** pp) {
    io_stream_free_record(a, pp);
    return 0;
}
// Passes the terminated text on with the caller's handle. The stream reports 0 whatever the
// function did.
int func_puts(const char* t, io_stream* s) {
    auto* f = static_cast<func_stream*>(s);
    f->fn(f->handle, t);
    return 0;
}

// ---- caller device

struct device_stream : io_stream {
    zlmiodevice* dev;
};

zlmiodevice* dv(io_stream* s) { return static_cast<device_stream*>(s)->dev; }
// Every device callback is optional. A missing one yields the answer that stops the caller: end
// reached for eof, -1 for rewind, flush, putc and puts, and 0 bytes for read and write. Only a
// missing error callback counts as good news, giving 0.
int dev_eof(io_stream* s) { return dev_ops(dv(s))->eof ? dev_ops(dv(s))->eof(dv(s)) : 1; }
int dev_error(io_stream* s) { return dev_ops(dv(s))->error ? dev_ops(dv(s))->error(dv(s)) : 0; }
int dev_rewind(io_stream* s) { return dev_ops(dv(s))->rewind ? dev_ops(dv(s))->rewind(dv(s)) : -1; }
int dev_flush(io_stream* s) { return dev_ops(dv(s))->flush ? dev_ops(dv(s))->flush(dv(s)) : -1; }
int dev_close(mem_allocator* a, io_stream** pp) {
    zlmiodevice* d = dv(*pp);
    // Unlike the other callbacks, close is called once and its absence counts as an I/O error. The
    // device pointer is fetched first because the record holding it is freed next.
    int st = (dev_ops(d)->close == nullptr || dev_ops(d)->close(d) != 0) ? kErrFileIo : 0;
    io_stream_free_record(a, pp);
    return st;
}
int dev_putc(int c, io_stream* s) { return dev_ops(dv(s))->putc ? dev_ops(dv(s))->putc(c, dv(s)) : -1; }
int dev_puts(const char* t, io_stream* s) {
    return dev_ops(dv(s))->puts ? dev_ops(dv(s))->puts(t, dv(s)) : -1;
}
std::size_t dev_read(void* b, std::size_t n, io_stream* s) {
    return dev_ops(dv(s))->read ? dev_ops(dv(s))->read(b, n, dv(s)) : 0;
}
std::size_t dev_write(const void* d, std::size_t n, io_stream* s) {
    return dev_ops(dv(s))->write ? dev_ops(dv(s))->write(d, n, dv(s)) : 0;
}

// Case matters here, unlike in the compression suffix test below.
bool ends_with(const char* s, const char* suffix) {
    const std::size_t n = std::strlen(s), m = std::strlen(suffix);
    return n >= m && std::strcmp(s + n - m, suffix) == 0;
}

// The suffix has to be given in lower case, since only the name's letters are folded. The length
// is passed in, so the name is not measured again for each suffix tried.
bool ends_with_nocase(const char* s, std::size_t n, const char* suffix) {
    const std::size_t m = std::strlen(suffix);
    if (n < m) return false;
    for (std::size_t i = 0; i < m; ++i) {
        char c = s[n - m + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// Memory block or path read with kinds 1 to 4; kind 4 tries bzip2, then
// gzip, then plain, each only when the one before did not recognise the
// input (1423). Damaged compressed input (1426) ends the search.
int open_read_path(mem_allocator* a, const char* path, const char* mode, int kind,
                   io_stream** out) {
    int st = kErrOpenRead;
    if (kind == kCompressBzip2 || kind == kCompressAuto) {
        st = io_stream_open_bz2_path(a, path, mode, kLargeReadBuf, out);
        if (st != kErrOpenRead || kind == kCompressBzip2) return st;
    }
    if (kind == kCompressGzip || kind == kCompressAuto) {
        st = io_stream_open_gz_path(a, path, mode, kLargeReadBuf, out);
        if (st != kErrOpenRead || kind == kCompressGzip) return st;
    }
    return io_stream_open_path(a, path, mode, kLargeReadBuf, out);
}

// Follows the same order as open_read_path, but with the small read buffer. Each attempt starts
// from the block itself, so nothing has to be rewound between them.
int open_read_memory(mem_allocator* a, const void* mem, std::uint64_t len, int kind,
                     io_stream** out) {
    int st = kErrOpenRead;
    if (kind == kCompressBzip2 || kind == kCompressAuto) {
        st = io_stream_open_bz2_memory(a, mem, len, kSmallReadBuf, out);
        if (st != kErrOpenRead || kind == kCompressBzip2) return st;
    }
    if (kind == kCompressGzip || kind == kCompressAuto) {
        st = io_stream_open_gz_memory(a, mem, len, kSmallReadBuf, out);
        if (st != kErrOpenRead || kind == kCompressGzip) return st;
    }
    return io_stream_open_memory(a, mem, len, kSmallReadBuf, out);
}

int rewind_device(zlmiodevice* dev) {
    if (dev_ops(dev)->rewind == nullptr || dev_ops(dev)->rewind(dev) != 0) return kErrFileIo;
    return 0;
}

// Unlike a path or a memory block, a device has a single position shared by all attempts, so
// automatic choice must rewind it before trying the next kind.
int open_device(mem_allocator* a, zlmenv* env, zlmiodevice* dev, const char* mode, int kind,
                io_stream** out) {
    // A null mode counts as reading.
    const int write = mode != nullptr && mode[0] == 'w';
    const int ngz = io_param_gzip_device_buffer(env);
    const int nbz = io_param_bzip2_device_buffer(env);
    switch (kind) {
        case kCompressGzip:
            return io_stream_open_gz_device(a, dev, kLargeReadBuf, ngz, write, out);
        case kCompressBzip2:
            return io_stream_open_bz2_device(a, dev, kLargeReadBuf, nbz, write, out);
        case kCompressAuto: {
            int st = io_stream_open_bz2_device(a, dev, kLargeReadBuf, nbz, write, out);
            // The test is on the stream, not the status: once an opener has produced a stream the
            // search ends, even if it also reports an error. io_open_stream closes such a stream.
            if (*out != nullptr) return st;
            // The failed attempt may have consumed bytes from the device. A device that can't
            // rewind ends the search with kErrFileIo.
            if ((st = rewind_device(dev)) != 0) return st;
            st = io_stream_open_gz_device(a, dev, kLargeReadBuf, ngz, write, out);
            if (*out != nullptr) return st;
            if ((st = rewind_device(dev)) != 0) return st;
            return io_stream_open_device(a, dev, kLargeReadBuf, out);
        }
        default:
            return io_stream_open_device(a, dev, kLargeReadBuf, out);
    }
}

// Gives a freshly opened stream its converter and text buffers. On failure nothing is undone here;
// io_open_stream closes the stream.
int attach_encoding(mem_allocator* a, io_stream* s, const char* encoding) {
    // A null encoding still opens a converter, with the name passed on as null. Only kNoEncoding
    // leaves conv null, and a null conv is what marks the stream as raw.
    if (encoding == nullptr || std::strncmp(encoding, kNoEncoding, 11) != 0) {
        int err = 0;
        s->conv = enc_open_converter(encoding, &err);
        if (s->conv == nullptr) return kErrEncoding;
        s->conv_ascii = static_cast<std::uint32_t>(enc_converter_is_ascii_compatible(s->conv));
    }
    // The buffers are allocated for raw streams too, because io_stream_set_encoding may add a
    // converter later without allocating any.
    s->u16_buf = static_cast<UChar*>(mem_alloc(a, kU16Units * sizeof(UChar)));
    s->norm_buf = static_cast<UChar*>(mem_alloc(a, kNormUnits * sizeof(UChar)));
    s->chunk = static_cast<char*>(mem_alloc(a, kChunkSize));
    // One spare byte past the decoded text keeps room for a terminator.
    s->text_buf = static_cast<char*>(mem_alloc(a, kTextBufSize + 1));
    if (s->u16_buf == nullptr || s->norm_buf == nullptr || s->chunk == nullptr ||
        s->text_buf == nullptr)
        return kErrNoMemory;
    // The room excludes the spare byte, so filling the buffer completely still leaves the
    // terminator a place.
    s->text_room = kTextBufSize;
    s->text_cur = s->text_buf;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- back-ends

int io_stream_open_path(mem_allocator* a, const char* path, const char* mode, std::size_t rcap,
                        io_stream** out) {
    *out = nullptr;
    // The mode's first letter only decides which error a failed fopen becomes. The retry with
    // another name or kind depends on getting kErrOpenRead for reading.
    const bool reading = mode != nullptr && mode[0] == 'r';
    std::FILE* fp = std::fopen(path, mode);
    if (fp == nullptr) return reading ? kErrOpenRead : kErrOpenWrite;
    io_stream* s = io_stream_alloc(a, sizeof(file_stream), rcap);
    if (s == nullptr) {
        // The file was opened here, so it has to be closed here when no record exists to own it.
        std::fclose(fp);
        return kErrNoMemory;
    }
    set_file_ops(s);
    s->op_close = path_close;
    s->source = kSourcePath;
    static_cast<file_stream*>(s)->fp = fp;
    *out = s;
    return 0;
}

int io_stream_open_file(mem_allocator* a, std::FILE* fp, std::size_t rcap, io_stream** out) {
    *out = nullptr;
    io_stream* s = io_stream_alloc(a, sizeof(file_stream), rcap);
    // The caller's FILE is left open on this failure, in line with caller_file_close.
    if (s == nullptr) return kErrNoMemory;
    set_file_ops(s);
    s->op_close = caller_file_close;
    s->source = kSourceFile;
    static_cast<file_stream*>(s)->fp = fp;
    *out = s;
    return 0;
}

int io_stream_open_memory(mem_allocator* a, const void* mem, std::uint64_t len, std::size_t rcap,
                          io_stream** out) {
    *out = nullptr;
    io_stream* s = io_stream_alloc(a, sizeof(memory_stream), rcap);
    if (s == nullptr) return kErrNoMemory;
    // The write operations are not set, since this source only reads.
    s->op_eof = mem_eof;
    s->op_error = mem_error;
    s->op_rewind = mem_rewind;
    s->op_close = mem_close;
    s->op_read = mem_read;
    s->source = kSourceMemory;
    s->compression = kCompressPlain;
    ms(s)->mem = static_cast<const unsigned char*>(mem);
    ms(s)->len = len;
    *out = s;
    return 0;
}

int io_stream_open_func(mem_allocator* a, io_write_fn fn, void* handle, std::size_t rcap,
                        io_stream** out) {
    *out = nullptr;
    io_stream* s = io_stream_alloc(a, sizeof(func_stream), rcap);
    if (s == nullptr) return kErrNoMemory;
    // Only flush, close and puts are set, so a function stream takes whole strings and offers no
    // reading or raw writes.
    s->op_flush = func_flush;
    s->op_close = func_close;
    s->op_puts = func_puts;
    s->source = kSourceFunction;
    s->compression = kCompressPlain;
    static_cast<func_stream*>(s)->fn = fn;
    static_cast<func_stream*>(s)->handle = handle;
    *out = s;
    return 0;
}

int io_stream_open_device(mem_allocator* a, zlmiodevice* dev, std::size_t rcap, io_stream** out) {
    *out = nullptr;
    if (dev == nullptr) return kErrNullPointer;
    io_stream* s = io_stream_alloc(a, sizeof(device_stream), rcap);
    if (s == nullptr) return kErrNoMemory;
    // All nine operations are installed whether or not the device has the matching callback; the
    // wrappers check for each at call time.
    s->op_eof = dev_eof;
    s->op_error = dev_error;
    s->op_rewind = dev_rewind;
    s->op_flush = dev_flush;
    s->op_close = dev_close;
    s->op_putc = dev_putc;
    s->op_puts = dev_puts;
    s->op_read = dev_read;
    s->op_write = dev_write;
    s->source = kSourceDevice;
    s->compression = kCompressPlain;
    static_cast<device_stream*>(s)->dev = dev;
    *out = s;
    return 0;
}

// The checks have to precede the cast. Only a plain stream from a path or a FILE is known to be a
// file_stream, and for a compressed one the raw FILE would bypass the codec.
std::FILE* io_stream_file_of(const io_stream* s) {
    if (s->compression != kCompressPlain) return nullptr;
    if (s->source != kSourcePath && s->source != kSourceFile) return nullptr;
    return static_cast<const file_stream*>(s)->fp;
}

// Both function and handle must match, so two streams sharing a function but not a handle count as
// different.
int io_stream_is_func(const io_stream* s, void* handle, io_write_fn fn) {
    if (s == nullptr || s->source != kSourceFunction) return 0;
    auto* f = static_cast<const func_stream*>(s);
    return f->fn == fn && f->handle == handle ? 1 : 0;
}

// ---------------------------------------------------------------- naming

int io_split_compression_suffix(const char* name, std::size_t* name_len,
                                std::size_t* suffix_len) {
    // name_len receives the full length with the suffix included, so callers subtract suffix_len
    // to get the inner name. For "model.mps.gz" that is 12 and 3, leaving 9. A null name counts as
    // empty.
    const std::size_t n = name != nullptr ? std::strlen(name) : 0;
    if (name_len != nullptr) *name_len = n;
    int kind = kCompressPlain;
    std::size_t sl = 0;
    // The length limits ask for at least one character before the suffix, so a file named just
    // ".gz" or ".bz2" is taken as plain.
    if (n > 4 && ends_with_nocase(name, n, ".bz2")) {
        kind = kCompressBzip2;
        sl = 4;
    } else if (n >= 4 && ends_with_nocase(name, n, ".gz")) {
        kind = kCompressGzip;
        sl = 3;
    } else if (n >= 3 && ends_with_nocase(name, n, ".z")) {
        kind = kCompressGzip;
        sl = 2;
    }
    if (suffix_len != nullptr) *suffix_len = sl;
    return kind;
}

void io_report(zlmenv* env, int code, const char* arg) {
    // Without an environment nothing is printed, which lets detection probe for files silently.
    if (env != nullptr) err_print(env, code, arg != nullptr ? arg : "");
}

// ---------------------------------------------------------------- opening

int io_open_stream(mem_allocator* a, zlmenv* env, const char* path, const void* mem,
                   std::FILE* fp, io_write_fn fn, zlmiodevice* dev, const char* mode,
                   const char* default_ext, std::uint64_t mem_len, void* fn_handle,
                   const char* encoding, int compression, io_stream** out) {
    *out = nullptr;
    // A null allocator means the environment's own.
    if (a == nullptr) a = env_alloc_of(env);
    io_stream* s = nullptr;
    int st;
    // The first source that isn't null wins, in the order FILE, memory, function, device, path.
    // Compression is ignored for a FILE and a function, and mode is ignored for a FILE, memory and
    // a function.
    if (fp != nullptr) {
        st = io_stream_open_file(a, fp, kSmallReadBuf, &s);
    } else if (mem != nullptr) {
        st = open_read_memory(a, mem, mem_len, compression, &s);
    } else if (fn != nullptr) {
        st = io_stream_open_func(a, fn, fn_handle, kSmallReadBuf, &s);
    } else if (dev != nullptr) {
        st = open_device(a, env, dev, mode, compression, &s);
    } else if (path != nullptr && path[0] != '\0') {
        if (mode == nullptr) return kErrBadArgument;
        if (mode[0] != 'r') {
            // When writing there is no content to inspect, so automatic choice goes by the name:
            // "out.lp.gz" is written as gzip and "out.lp" plain.
            int kind = compression == kCompressAuto ? io_split_compression_suffix(path, nullptr, nullptr)
                                                    : compression;
            if (kind == kCompressGzip)
                st = io_stream_open_gz_path(a, path, mode, kLargeReadBuf, &s);
            else if (kind == kCompressBzip2)
                st = io_stream_open_bz2_path(a, path, mode, kLargeReadBuf, &s);
            else
                st = io_stream_open_path(a, path, mode, kLargeReadBuf, &s);
        } else {
            st = open_read_path(a, path, mode, compression, &s);
            // A name with a compression suffix names its file completely:
            // "model.mps.gz.mps" is never what was meant, and a second
            // message about it would only confuse.
            const bool retry = st == kErrOpenRead && default_ext != nullptr &&
                               default_ext[0] != '\0' && !ends_with(path, default_ext) &&
                               io_split_compression_suffix(path, nullptr, nullptr) == kCompressPlain;
            char* extended = nullptr;
            if (retry) {
                const std::size_t pl = std::strlen(path), el = std::strlen(default_ext);
                extended = static_cast<char*>(mem_alloc(a, pl + el + 1));
                if (extended == nullptr) return kErrNoMemory;
                std::memcpy(extended, path, pl);
                // One byte more than the extension's length brings its terminator along.
                std::memcpy(extended + pl, default_ext, el + 1);
                st = open_read_path(a, extended, mode, compression, &s);
            }
            if (st == kErrOpenRead && env != nullptr) {
                // Messages come only after both names have failed, so a successful retry prints
                // nothing. Both names tried are reported.
                io_report(env, kErrOpenRead, path);
                if (extended != nullptr) io_report(env, kErrOpenRead, extended);
                // The negative code tells the caller that the error has already been printed.
                // Without an environment the code stays positive.
                st = -kErrOpenRead;
            }
            mem_free_and_null(a, &extended);
        }
    } else {
        return kErrBadArgument;
    }
    // Makes sure a missing stream is never returned as success.
    if (s == nullptr) return st != 0 ? st : kErrNoMemory;
    // An opener may hand back a stream together with an error; it is closed so that the caller
    // sees either a stream or a code, not both.
    if (st != 0) {
        io_stream_close(a, &s);
        return st;
    }
    st = attach_encoding(a, s, encoding);
    if (st != 0) {
        io_stream_close(a, &s);
        return st;
    }
    *out = s;
    return 0;
}

// Switches a raw stream to an encoding after part of it has been read, by returning the unread
// bytes to rbuf so that they pass through the new converter. A stream that already has a converter
// is refused, because its text is decoded and no longer matches the source bytes.
int io_stream_set_encoding(io_stream* s, const char* encoding) {
    if (s == nullptr || encoding == nullptr || s->conv != nullptr) return kErrBadArgument;
    if (std::strncmp(encoding, kNoEncoding, 11) == 0) return 0;
    const std::uint64_t unread = s->rend - s->rpos;
    const std::uint64_t needed = s->chunk_len + s->text_avail + unread;
    // All three groups have to fit in the read buffer. With 10 text bytes, 4 chunk bytes and 100
    // unread ones, rcap must be at least 114.
    if (needed > s->rcap) return kErrBadArgument;
    // Put everything read but not consumed back at the start of rbuf, in
    // stream order: decoded (here raw) text, waiting chunk bytes, then rbuf.
    std::memmove(s->rbuf + s->text_avail + s->chunk_len, s->rbuf + s->rpos, unread);
    if (s->chunk_len > 0) std::memcpy(s->rbuf + s->text_avail, s->chunk, s->chunk_len);
    if (s->text_avail > 0) std::memcpy(s->rbuf, s->text_cur, s->text_avail);
    s->rpos = 0;
    s->rend = needed;
    // The moved bytes now count as unread input; leaving the old counts in place would deliver
    // them twice.
    s->chunk_len = 0;
    s->text_avail = 0;
    s->text_cur = s->text_buf;
    s->text_room = kTextBufSize;
    int err = 0;
    UConverter* conv = enc_open_converter(encoding, &err);
    // The stream stays usable as a raw one: conv is still null and the bytes are all back in rbuf.
    if (conv == nullptr) return kErrEncoding;
    s->conv = conv;
    s->conv_ascii = static_cast<std::uint32_t>(enc_converter_is_ascii_compatible(conv));
    return 0;
}

}  // namespace zelmo
