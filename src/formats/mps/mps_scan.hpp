// Line and field scanning of the line-oriented text files (MPS, and the
// basis, order, filter and solution files that share their layout): lines,
// name, code and number fields, number conversion, sorting, the padded name
// fields of the writers and the check of indicator columns.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct io_stream;
struct detclock;

// Character classes of the field scanner, one flag set per byte value.
inline constexpr unsigned char kMpsExponent = 0x01;  // D d E e
inline constexpr unsigned char kMpsDigit = 0x02;
inline constexpr unsigned char kMpsSkipLine = 0x04;  // a line starting with it is a comment
inline constexpr unsigned char kMpsNameChar = 0x08;  // 0x21-0x7E and 0x80-0xFF
inline constexpr unsigned char kMpsSense = 0x10;     // E G L N in either case

// Buffer sizes: a line (40039 bytes with its newline, and the NUL), a name
// field (255 bytes), a short (number) field (25) and a code field (2).
inline constexpr int kMpsLineSize = 40040;
inline constexpr int kMpsLineLimit = 40039;
inline constexpr int kMpsNameSize = 256;
inline constexpr int kMpsShortSize = 26;
inline constexpr int kMpsCodeSize = 3;
// Warnings of one kind printed before the rest are only counted.
inline constexpr int kMpsWarnLimit = 20;

using mps_char_class = unsigned char[256];

extern const int ZLMisspacelookup[256];
extern const int ZLMtoupperlookup[256];
extern const int ZLMtolowerlookup[256];

void mps_build_char_class(unsigned char* table);

// A blank: space or 0x09-0x0D.
inline bool mps_is_blank(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}
inline char mps_upper(char c) {
    return static_cast<char>(ZLMtoupperlookup[static_cast<unsigned char>(c)]);
}

// Reads the next line that is neither a comment nor blank into line (40040
// bytes). 1 when a line was read; 0 at the end of input (status 0) or on an
// error (status set; a too long line prints 1465 and gives -1465). *length
// receives the bytes read, the newline included.
int mps_read_line(zlmenv* env, io_stream* s, char* line, const unsigned char* cls, std::int64_t* lineno,
                  std::int64_t* length, int* status);

// Field scanners: skip blanks, copy one field of name characters into dest
// (at most 255, 25 or 2 bytes; a longer field is cut, never inside a UTF-8
// sequence, the rest skipped and a truncation warning printed while
// *trunc was below 20). Return the position after the field.
const char* mps_scan_name(zlmenv* env, const char* pos, char* dest, const unsigned char* cls,
                          std::int64_t lineno, std::int64_t* trunc);
const char* mps_scan_short_name(zlmenv* env, const char* pos, char* dest, const unsigned char* cls,
                                std::int64_t lineno, std::int64_t* trunc);
const char* mps_scan_code(zlmenv* env, const char* pos, char* dest, const unsigned char* cls,
                          std::int64_t lineno, std::int64_t* trunc);
// 1 and the upper-cased sense letter when the first non-blank byte is one.
int mps_scan_sense(const char* pos, const unsigned char* cls, char* sense, const char** next);

// Converts a whole number field; 0, or -1434 / -1435 after printing. The
// value is stored in every case.
int mps_parse_number(zlmenv* env, const char* text, const unsigned char* cls, std::int64_t lineno,
                     double* value);
int mps_parse_int(zlmenv* env, const char* text, const unsigned char* cls, std::int64_t lineno,
                  int allow_decimals, int* value);

// Shell sort of int keys carrying 64-bit payloads.
void mps_sort_int_long(std::int64_t n, int* keys, std::int64_t* payload, detclock* counter);
// The same carrying double payloads (the matrix entries of a column).
void mps_sort_int_double(std::int64_t n, int* keys, double* payload, detclock* counter);

// Writers: name padded with blanks (or cut at a character boundary) to
// exactly width bytes in dest (width + 1 bytes).
void mps_pad_name(const char* name, int width, char* dest, detclock* counter);
// Field width for a list of names; without names (default names) for
// count generated names.
int mps_list_name_width(std::int64_t count, const char* const* names, detclock* counter);

// Makes the indicator columns binary (fixed columns keep their type with a
// warning when fixed to other than 0 or 1). 0 or 1001.
int mps_check_indicator_columns(zlmenv* env, const char* const* colnames, const int* indcols,
                                std::int64_t count, char* ctype, double* lb, double* ub);

// Prints the error of a name lookup (1448, 1449 with the name; the bound
// errors with the line only) and returns the negated code.
int mps_report_name_error(zlmenv* env, int code, const char* name, std::int64_t lineno);

// Warning-channel output that tolerates a NULL environment.
void mps_warn(zlmenv* env, const char* format, ...) __attribute__((format(printf, 2, 3)));
void mps_info(zlmenv* env, const char* format, ...) __attribute__((format(printf, 2, 3)));
void mps_errline(zlmenv* env, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zelmo
