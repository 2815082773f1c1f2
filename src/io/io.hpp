// File and stream I/O: the face of the area to the rest of the library.
//
// Every file, memory block, caller FILE, caller write function and caller
// I/O device that the library reads or writes is reached through one
// buffered stream (io_stream) with an optional text converter and a sticky
// error. Inside the library text is UTF-8 in composed normal form; streams
// with an encoding convert on the way in and out.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct UConverter;
struct zlmiodevice;

namespace zelmo {

struct zlmenv;
struct mem_allocator;
struct io_stream;

// A caller's write function: receives its handle and a NUL-terminated text
// (in the stream's encoding, terminated by a NUL of the encoding's width).
using io_write_fn = void (*)(void* handle, const char* text);

// Compression kinds.
inline constexpr int kCompressPlain = 1;
inline constexpr int kCompressGzip = 2;
inline constexpr int kCompressBzip2 = 3;
inline constexpr int kCompressAuto = 4;

// Stream sources.
inline constexpr int kSourcePath = 1;
inline constexpr int kSourceFile = 2;
inline constexpr int kSourceMemory = 3;
inline constexpr int kSourceFunction = 4;
inline constexpr int kSourceDevice = 5;

// The encoding name that opens a stream without a converter (bytes pass
// unchanged); only its first 11 characters are compared.
inline constexpr const char* kNoEncoding = "no_encoding";

// ---------------------------------------------------------------- encodings

// Opens an ICU converter. NULL, "" or "*" give the platform default, with
// ISO-8859-1 in place of US-ASCII. *error is set nonzero on failure (the
// caller reports 1235).
UConverter* enc_open_converter(const char* name, int* error);
// 1 when the converter maps the 128 ASCII codes to themselves.
int enc_converter_is_ascii_compatible(UConverter* conv);
void enc_close_converter(UConverter* conv);
// Unit width (1, 2 or 4) of a converter's strings and terminating NUL.
int enc_unit_width(UConverter* conv);

// API text -> internal UTF-8 (NFC). *out is the text to use, *owner the
// copy to free afterwards (NULL when none). 0, 1001 or 1235.
int enc_name_in(zlmenv* env, const char* text, const char** out, char** owner);

// Several API texts at once; the vector lives on the caller's stack.
struct name_vector {
    const char** names;
    char** owned;
    std::int64_t count;
};
int enc_names_in(zlmenv* env, const char* const* texts, std::int64_t count, name_vector* vec);
void enc_names_free(zlmenv* env, name_vector* vec);

// One internal UTF-8 name out into a caller buffer in the API encoding with
// the surplus protocol of the get*name functions. 0, 1207, 1001 or 1235.
int enc_name_out(zlmenv* env, char* buf, std::int64_t space, std::int64_t* surplus_out,
                 const char* itext, std::int64_t ispace, std::int64_t isurplus);

// A range of internal names out into the caller's pointer array and store.
// 0, 1207 (store too small; pointers set, store untouched), 1001 or 1235.
int enc_names_out(zlmenv* env, char** name_out, char* store, std::int64_t store_space,
                  std::int64_t* surplus_out, char* const* inames, std::int64_t count,
                  const char* istore, std::int64_t ispace, std::int64_t isurplus);

// Rewrites a UTF-8 message in place in the API encoding. buf_size is the
// real size of the buffer (at most 4096 is used); a result that does not fit
// with its terminator is 1235. Nothing happens for UTF-8 or 7-bit text on an
// ASCII-compatible API encoding.
int enc_text_out_inplace(zlmenv* env, char* text, std::size_t buf_size);

// ISO-8859-1 file name -> new UTF-8 text (never NULL on success).
int enc_from_latin1(zlmenv* env, const char* text, char** out);
// Unit width of the API encoding (worker of ZLMEgetnulbytes).
int enc_nul_bytes(zlmenv* env, int* width);
// Converts the first UTF-8 character into the converter's encoding.
int enc_convert_one_char(UConverter* conv, const char* text, std::size_t avail,
                         char out[32], int* consumed, int* substituted);
int enc_roundtrip_text(mem_allocator* a, UConverter* conv, int percent_escape, const char* text,
                       std::size_t len, char** enc_out, std::size_t* enc_len, char** back_out,
                       std::size_t* back_len);
std::int64_t enc_count_utf8_chars(const char* text);
int enc_is_ascii(const char* text);
int enc_is_ascii_n(const char* text, std::size_t len);

// Settings read from the environment's parameter table. Until the table
// exists they answer the defaults.
const char* io_param_file_encoding(const zlmenv* env);  // default "ISO-8859-1"
const char* io_param_api_encoding(const zlmenv* env);   // default "ISO-8859-1"
int io_param_data_check(const zlmenv* env);             // 1 without an environment
int io_param_gzip_device_buffer(const zlmenv* env);     // default 4096
int io_param_bzip2_device_buffer(const zlmenv* env);    // default 4096
// Other integer and long parameters by number (hidden ones included).
int io_param_int(const zlmenv* env, int which, int dflt);
std::int64_t io_param_long(const zlmenv* env, int which, std::int64_t dflt);

// ---------------------------------------------------------------- streams

// Opens a stream over exactly one source, chosen in the order FILE,
// memory block, write function, device, path. Mode "r..." reads a path,
// anything else writes it; a device writes when the mode begins with "w".
// compression: 1 plain, 2 gzip, 3 bzip2, 4 automatic. encoding: an ICU name,
// "*" for the platform default, or "no_encoding" for raw bytes.
int io_open_stream(mem_allocator* a, zlmenv* env, const char* path, const void* mem,
                   std::FILE* fp, io_write_fn fn, zlmiodevice* dev, const char* mode,
                   const char* default_ext, std::uint64_t mem_len, void* fn_handle,
                   const char* encoding, int compression, io_stream** out);

int io_stream_close(mem_allocator* a, io_stream** stream);
int io_stream_rewind(io_stream* s);
int io_stream_flush(io_stream* s);
int io_stream_eof(io_stream* s, int* flag);
int io_stream_error(io_stream* s, int* flag);
std::size_t io_stream_read(void* buf, std::size_t size, std::size_t count, io_stream* s);
std::size_t io_stream_write(const void* data, std::size_t size, std::size_t count, io_stream* s);
const char* io_stream_encoding(io_stream* s);
int io_stream_ascii_compatible(const io_stream* s);
UConverter* io_stream_converter(io_stream* s);
int io_stream_is_file(const io_stream* s, std::FILE* f);
int io_stream_is_func(const io_stream* s, void* handle, io_write_fn fn);
inline int io_stream_is_function(const io_stream* s, void* handle, io_write_fn fn) {
    return io_stream_is_func(s, handle, fn);
}
void io_stream_set_error(io_stream* s, int status);
int io_stream_sticky_error(const io_stream* s);
int io_stream_set_encoding(io_stream* s, const char* encoding);
int io_stream_compression(const io_stream* s);
int io_stream_source(const io_stream* s);

// Compression kind of a name by its suffix: ".bz2" 3, ".gz" or ".z" 2 (any
// case), else 1. Optional outs: the name's length and the suffix's length.
int io_split_compression_suffix(const char* name, std::size_t* name_len,
                                std::size_t* suffix_len);
inline int io_split_compression_suffix(const char* name, std::size_t* suffix_len) {
    return io_split_compression_suffix(name, nullptr, suffix_len);
}

// ---------------------------------------------------------------- text input

// Reads one line (with its newline) or the part of it that fits in size-1
// bytes, NUL-terminated; *nread is 0 at the end of input.
int io_read_line(char* buf, std::size_t size, std::uint64_t* nread, io_stream* s);
// The same up to a delimiter byte, or block reading with delim -1.
int io_read_until(char* buf, std::size_t size, std::uint64_t* nread, io_stream* s, int delim);
// The next character as a code point, -1 at the end of input.
int io_read_char(io_stream* s, int* cp);
int io_read_char_bytewise(io_stream* s, int* nbytes, int* cp);

// ---------------------------------------------------------------- text output

int io_stream_puts(mem_allocator* a, const char* text, io_stream* s);
int io_stream_puts_encoded(mem_allocator* a, const char* text, io_stream* s);
// Writes UTF-8 text of a known length (no NUL needed).
int io_stream_write_text(mem_allocator* a, const char* text, std::size_t len, io_stream* s);
int io_printf(mem_allocator* a, io_stream* s, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int io_vprintf(mem_allocator* a, io_stream* s, const char* format, va_list ap);
int io_print_number(zlmenv* env, io_stream* s, const char* format, double value);
int io_print_number_nocheck(zlmenv* env, io_stream* s, const char* format, double value);
int io_put_chars(io_stream* s, int cp, int count);
int io_convert_to_utf8(zlmenv* env, const char* encoding, const char* text, int len,
                       char** out, int* out_len);

// ---------------------------------------------------------------- numbers

int io_format_double(char* out, int fixed, int exp_flag, char exp_letter, int short_exp,
                     int left_justify, double value, int width, int precision, int d_upper,
                     int d_lower, int write_minus, int question_mark, int flag_nonfinite,
                     int* out_len);
// Formats with a printf-like numeric format without "%" ("-23.14e").
// 0, 1650 (non-finite with the flag set), or -1 for an unknown format.
int io_format_number(char* out, const char* format, int flag_nonfinite, int* out_len,
                     double value);
int io_fprintf_number(std::FILE* f, const char* format, int flag_nonfinite, int* status,
                      double value);
// 1 when at least one character was consumed; the value is stored either way.
int io_parse_double(const char* text, double* value);

}  // namespace zelmo
