// The stream record shared by the stream layer and its back-ends. Other
// areas see only the opaque io_stream of io.hpp.
#pragma once

#include <unicode/utypes.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "io/io.hpp"

namespace zelmo {

inline constexpr std::size_t kChunkSize = 4096;
inline constexpr std::size_t kTextBufSize = 0x18000;  // 98304
inline constexpr std::size_t kU16Units = 8192;
inline constexpr std::size_t kNormUnits = 24576;
inline constexpr std::size_t kSmallReadBuf = 6144;
inline constexpr std::size_t kLargeReadBuf = 1048576;
inline constexpr std::size_t kCarryUnits = 64;

// Status codes of this area (public ZLMERR_* values).
inline constexpr int kErrNoMemory = 1001;
inline constexpr int kErrBadArgument = 1003;
inline constexpr int kErrNullPointer = 1004;
inline constexpr int kErrNegativeSurplus = 1207;
inline constexpr int kErrNameNotFound = 1210;
inline constexpr int kErrEncoding = 1235;
inline constexpr int kErrNoFilename = 1421;
inline constexpr int kErrOpenWrite = 1422;
inline constexpr int kErrOpenRead = 1423;
inline constexpr int kErrBadFiletype = 1424;
inline constexpr int kErrXmlParse = 1425;
inline constexpr int kErrFileIo = 1426;
inline constexpr int kErrInvalidNumber = 1650;
inline constexpr int kErrUnsupported = 1811;

// A stream: nine back-end operations in the order of the public I/O device,
// then the common buffers. Back-ends derive from it and add their state.
struct io_stream {
    int (*op_eof)(io_stream* s);
    int (*op_error)(io_stream* s);
    int (*op_rewind)(io_stream* s);
    int (*op_flush)(io_stream* s);
    // Releases the back-end's resources and frees the record; sets *pp NULL.
    int (*op_close)(mem_allocator* a, io_stream** pp);
    int (*op_putc)(int c, io_stream* s);
    int (*op_puts)(const char* text, io_stream* s);
    std::size_t (*op_read)(void* buf, std::size_t len, io_stream* s);
    std::size_t (*op_write)(const void* data, std::size_t len, io_stream* s);

    std::uint32_t source;
    std::uint32_t compression;
    char* chunk;
    std::uint64_t chunk_len;
    char* text_cur;
    std::uint64_t text_avail;
    std::uint64_t text_room;
    char* text_buf;
    UConverter* conv;
    std::uint32_t conv_ascii;
    UChar* u16_buf;
    UChar* norm_buf;
    int sticky_error;
    char* rbuf;
    std::uint64_t rpos;
    std::uint64_t rend;
    std::uint64_t rcap;
    // Decoded UTF-16 held back from the end of the last chunk: a lead
    // surrogate or a combining sequence may continue in the next chunk.
    UChar carry[kCarryUnits];
    std::uint32_t carry_len;
};

// Records a status by the sticky rule: the first error code (magnitude of
// 1000 or more) is kept for good.
inline void io_record(io_stream* s, int status) {
    if (status == 0) return;
    int cur = s->sticky_error;
    if (cur == 0) {
        s->sticky_error = status;
    } else if ((cur < 1000 && cur > -1000) && (status >= 1000 || status <= -1000)) {
        s->sticky_error = status;
    }
}

// Allocates a zero-filled back-end record of `size` bytes with a read
// buffer of rcap bytes; NULL when memory runs out (nothing left allocated).
io_stream* io_stream_alloc(mem_allocator* a, std::size_t size, std::size_t rcap);
// Frees the record and its read buffer (used by the back-ends' close).
void io_stream_free_record(mem_allocator* a, io_stream** pp);

// Refills rbuf after keeping `keep` bytes at its start; returns bytes read.
std::size_t io_stream_refill(io_stream* s, std::size_t keep);
// Reads up to n raw bytes through rbuf (io_stream_read with item size 1).
std::size_t io_stream_read_bytes(io_stream* s, void* dst, std::size_t n);

// Plain back-ends.
int io_stream_open_path(mem_allocator* a, const char* path, const char* mode, std::size_t rcap,
                        io_stream** out);
int io_stream_open_file(mem_allocator* a, std::FILE* fp, std::size_t rcap, io_stream** out);
int io_stream_open_memory(mem_allocator* a, const void* mem, std::uint64_t len, std::size_t rcap,
                          io_stream** out);
int io_stream_open_func(mem_allocator* a, io_write_fn fn, void* handle, std::size_t rcap,
                        io_stream** out);
int io_stream_open_device(mem_allocator* a, zlmiodevice* dev, std::size_t rcap, io_stream** out);

// Compressed back-ends.
int io_stream_open_gz_path(mem_allocator* a, const char* path, const char* mode, std::size_t rcap,
                           io_stream** out);
int io_stream_open_bz2_path(mem_allocator* a, const char* path, const char* mode,
                            std::size_t rcap, io_stream** out);
int io_stream_open_gz_memory(mem_allocator* a, const void* mem, std::uint64_t len,
                             std::size_t rcap, io_stream** out);
int io_stream_open_bz2_memory(mem_allocator* a, const void* mem, std::uint64_t len,
                              std::size_t rcap, io_stream** out);
int io_stream_open_gz_device(mem_allocator* a, zlmiodevice* dev, std::size_t rcap, int n,
                             int write, io_stream** out);
int io_stream_open_bz2_device(mem_allocator* a, zlmiodevice* dev, std::size_t rcap, int n,
                              int write, io_stream** out);

// The FILE of a plain path or FILE stream, NULL otherwise.
std::FILE* io_stream_file_of(const io_stream* s);

// strtod in the C locale (the decimal point is always ".").
double io_strtod(const char* text, char** end);

// Puts n bytes back in front of the unread bytes of a raw stream.
int io_stream_unread(io_stream* s, const void* bytes, std::size_t n);

// Upper bound of the text io_format_number writes for a format, with NUL.
std::size_t io_format_bound(const char* format);

// NFC normalisation of UTF-16 text (ICU status conventions).
int32_t enc_nfc(const UChar* src, int32_t n, UChar* dst, int32_t cap, UErrorCode* st);

// Prints "Could not open file ..." style errors on the error channel.
void io_report(zlmenv* env, int code, const char* arg);

}  // namespace zelmo
