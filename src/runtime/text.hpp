// Small text routines shared by the readers, writers and display functions:
// locale-independent ASCII classes, keyword tests, default names, wildcard
// patterns over names, decimal conversion and a reader for lines of any
// length.
#pragma once

#include <cstddef>
#include <cstdint>

// Character classes with the meaning of the C locale, 128 entries each,
// indexed by a 7-bit code. Exported data of the library. Code that consults
// a table tests a byte >= 128 first: such a byte is in no class and maps to
// itself.
extern "C" {
extern const int ZLMisprintlookup[128];
extern const int ZLMisspacelookup[128];
extern const int ZLMisdigitlookup[128];
extern const int ZLMislowerlookup[128];
extern const int ZLMisupperlookup[128];
extern const int ZLMtolowerlookup[128];
extern const int ZLMtoupperlookup[128];
}

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mem_allocator;
struct io_stream;

inline bool str_is_space(unsigned char c) { return c < 128 && ZLMisspacelookup[c] != 0; }
inline bool str_is_digit(unsigned char c) { return c < 128 && ZLMisdigitlookup[c] != 0; }
inline bool str_is_print(unsigned char c) { return c < 128 && ZLMisprintlookup[c] != 0; }
inline bool str_is_lower(unsigned char c) { return c < 128 && ZLMislowerlookup[c] != 0; }
inline bool str_is_upper(unsigned char c) { return c < 128 && ZLMisupperlookup[c] != 0; }
inline int str_to_lower(unsigned char c) { return c < 128 ? ZLMtolowerlookup[c] : c; }
inline int str_to_upper(unsigned char c) { return c < 128 ? ZLMtoupperlookup[c] : c; }

// 1 when every character c of a (up to its NUL) equals the character at the
// same place of b or, for c < 128, its lower-case form; b may be longer.
// Put an upper-case keyword first to accept it in either case at the start
// of a token, or a token first and a lower-case keyword second.
int str_eq_prefix_nocase(const char* a, const char* b);

// n blanks and a NUL; n <= 0 writes only the NUL.
void str_fill_blanks(char* buf, std::int64_t n);

// Room for a default name of any kind: a letter, the 20 digits of a 64-bit
// number and two NULs (or "incumbent").
inline constexpr std::size_t kNameScratchSize = 32;

// Default names: column i is "x<i+1>", row i "c<i+1>" followed by two NULs.
// An index outside 0..count-1 gives "". names[i] when names exists; else the
// column's default is written into buf (kNameScratchSize bytes) and the
// row's into the environment's name scratch area, valid until the next
// default name is written there.
const char* str_col_name(const char* const* names, std::int64_t count, std::int64_t i,
                         char* buf);
const char* str_row_name(zlmenv* env, const char* const* names, std::int64_t count,
                         std::int64_t i);

// The name scratch area of default names (kNameScratchSize bytes). The
// environment record has no such field yet, so each thread has one of its
// own: an environment is used by one thread at a time, and a thread reads a
// default name before it formats the next one.
char* str_name_scratch(zlmenv* env);

// Leading whitespace (stops at a byte >= 128) / leading non-whitespace
// (bytes >= 128 count as non-whitespace) of s.
std::size_t str_span_space(const char* s);
std::size_t str_span_nonspace(const char* s);

// 1 when s holds '*' or '?'; 0 for NULL.
int str_has_wildcard(const char* s);

// 1 when name matches pattern: '*' matches any run of characters (also
// none), '?' any one character; the pattern ends at its NUL or at a newline
// that meets the end of the name; case-sensitive.
int str_wildcard_match(const char* name, const char* pattern);

// Marks (1 or 0, one int per object, allocated through the environment and
// handed to the caller) the objects 0..count-1 whose names match pattern (a
// NULL pattern matches all), with the first and last match (-1 when none).
// Names come from `names` when given, else from the kind: 'c' columns and
// 'r' rows (default names), 'i' indicator constraints, 'q' quadratic
// constraints, 's' special ordered sets. 1001 when the marks cannot be
// allocated (outputs NULL, -1, -1); 1003 for a kind without names.
int str_match_names(zlmenv* env, zlmlp* lp, const char* const* names, int count, char kind,
                    const char* pattern, int* first_out, int* last_out, int** marks_out);

// The same for records whose first field is their name (records[i] points
// at the record), and for the kinds 'f' solution-pool filters, 'p' pool
// solutions and 'm' MIP starts when records is NULL.
int str_match_names_records(zlmenv* env, zlmlp* lp, const void* const* records, int count,
                            char kind, const char* pattern, int* first_out, int* last_out,
                            int** marks_out);

// Returns p unchanged: the character-set hook applied to strings that the
// XML readers duplicate and to buffers of older file layouts.
void* sys_identity(void* p, ...);

std::size_t str_length(const char* s);
std::size_t str_length_or_zero(const char* s);

// A copy of s through the allocator; NULL when the size overflows or memory
// runs out.
char* str_dup(mem_allocator* a, const char* s);

// 0 when either is NULL; 1 for an empty suffix; else whether text ends with
// suffix.
int str_ends_with(const char* text, const char* suffix);

// Byte length of a UTF-16 (UTF-32) string up to its first zero unit.
std::size_t str_utf16_bytes(const void* s);
std::size_t str_utf32_bytes(const void* s);

// Decimal digits and a NUL into buf (21 bytes suffice for the unsigned form,
// 22 for the signed); returns the length written, sign included.
int str_from_u64(char* buf, std::uint64_t v);
int str_from_i64(char* buf, std::int64_t v);

// Reads one line of any length (line feed included) from the stream into
// *buf_io, growing it (and *cap_io) through the environment's allocator;
// *len_out is its length. 0, the stream's status, 1001, or 1810 when the
// length would exceed 2^63 - 1. At the end of input *len_out is 0, and no
// buffer is created when there was none.
int str_read_long_line(zlmenv* env, io_stream* stream, char** buf_io, std::int64_t* cap_io,
                       std::int64_t* len_out);

// Copies src with its NUL; returns dst and sets *end_out (when not NULL) to
// the address just after the copied NUL.
char* str_copy_end(char* dst, const char* src, char** end_out);
void* mem_copy_bytes(void* dst, const void* src, std::size_t n);

// 0 for an objective sense of 1 or -1, else ZLMERR_BAD_ARGUMENT.
int lp_check_objsense(int sense);

// Name getters of the areas that own these objects: the stored name or
// the kind's default in the environment's name scratch. A kind the
// matchers do not know answers 1003.
const char* ind_name(zlmenv* env, zlmlp* lp, int i);
const char* qcp_get_qconstr_name(zlmenv* env, zlmlp* lp, int i);
const char* sos_name(zlmenv* env, zlmlp* lp, int i);
const char* filter_name(zlmenv* env, zlmlp* lp, int i);
const char* pool_soln_name(zlmenv* env, zlmlp* lp, int i);
const char* mipstart_name(zlmenv* env, zlmlp* lp, int i);

}  // namespace zelmo
