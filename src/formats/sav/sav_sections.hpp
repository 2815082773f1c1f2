// The section writer and reader of SAV files: the contexts every section
// of every area writes and reads through, with their stacks of open
// sections, and the helpers that write or read exactly one element each
// (a value, an array, a text, a nested section or a composite record).
//
// Every helper returns 0, 1564 when a value read does not fit its target,
// 1561 for every other codec failure (a short or malformed file, a device
// failure, and on the writing side as well), or 1001 when an allocation of
// a get-helper fails. Nothing is printed here. Arrays that a get-helper
// allocates come from the environment's allocator and belong to the caller;
// they grow with the data actually read, so a hostile count cannot make
// the reader allocate more than a small multiple of the file's size.
#pragma once

#include <cstdint>

#include "formats/sav/sav_codec.hpp"

namespace zelmo {

struct zlmenv;

// Nesting depth of open sections; deeper nesting is refused with 1561.
inline constexpr int kSavMaxOpen = 128;

// Application tag numbers of the records the helpers write themselves.
inline constexpr std::uint32_t kSavTagIndexValues = 8;
inline constexpr std::uint32_t kSavTagTriplets = 9;
inline constexpr std::uint32_t kSavTagBasis = 10;
inline constexpr std::uint32_t kSavTagRowBlock = 11;
inline constexpr std::uint32_t kSavTagText = 24;

struct sav_writer_entry {
    std::int64_t start;  // content start returned by sav_begin_element
    std::int32_t tag;
};

struct sav_writer {
    sav_encoder* encoder;  // not owned
    zlmenv* env;
    sav_writer_entry open[kSavMaxOpen];
    std::int32_t depth;
    std::int32_t version;
};

struct sav_reader_entry {
    std::int64_t end;  // offset behind the content, -1 for indefinite
    std::int32_t tag;
};

struct sav_reader {
    sav_decoder* decoder;  // not owned
    zlmenv* env;
    sav_reader_entry open[kSavMaxOpen];
    std::int32_t depth;
    std::int32_t version;
    // Set when a section or record was left with an element still unread;
    // cleared and read by the file reader.
    std::int32_t extra;
};

void sav_writer_init(sav_writer* w, sav_encoder* enc, zlmenv* env);
void sav_reader_init(sav_reader* r, sav_decoder* dec, zlmenv* env);

// A codec result as a library status: 0, 1564 or 1561.
int sav_status(int codec_result);

// ---------------------------------------------------------------- sections

// [APPLICATION tag] constructed; pushed on the writer's stack.
int sav_open_section(sav_writer* w, std::int32_t tag);
// Pops the innermost entry and closes its element (tag is not consulted).
int sav_close_section(sav_writer* w, std::int32_t tag);
// Reads the header of [APPLICATION tag] constructed and pushes its end.
// The element must lie inside the enclosing section's content.
int sav_enter_section(sav_reader* r, std::int32_t tag);
// Pops the innermost entry, sets extra when an element is left unread in
// it, and skips to its end.
int sav_leave_section(sav_reader* r, std::int32_t tag);
// *yes = 1 when the next element inside the current section is universal
// or application class with this tag number; consumes nothing.
int sav_next_is_tag(sav_reader* r, std::int32_t tag, int* yes);

// ---------------------------------------------------------------- values

int sav_put_bool(sav_writer* w, int value);
int sav_put_char(sav_writer* w, char value);
int sav_put_short(sav_writer* w, std::int16_t value);
int sav_put_short_array(sav_writer* w, std::int64_t count, const std::int16_t* values);
int sav_put_int(sav_writer* w, std::int32_t value);
int sav_put_int_array(sav_writer* w, std::int64_t count, const std::int32_t* values);
int sav_put_long(sav_writer* w, std::int64_t value);
int sav_put_size(sav_writer* w, std::int64_t value);
int sav_put_long_array(sav_writer* w, std::int64_t count, const std::int64_t* values);
int sav_put_ushort(sav_writer* w, std::uint16_t value);
int sav_put_ushort_array(sav_writer* w, std::int64_t count, const std::uint16_t* values);
int sav_put_uint(sav_writer* w, std::uint32_t value);
int sav_put_uint_array(sav_writer* w, std::int64_t count, const std::uint32_t* values);
int sav_put_ulong(sav_writer* w, std::uint64_t value);
int sav_put_ulong_array(sav_writer* w, std::int64_t count, const std::uint64_t* values);
int sav_put_double(sav_writer* w, double value);
// tag >= 0: [APPLICATION tag]; tag < 0: universal SEQUENCE.
int sav_put_double_array(sav_writer* w, std::int64_t count, const double* values, std::int32_t tag);
int sav_put_chars(sav_writer* w, std::int64_t count, const char* chars, std::int32_t tag);
// [APPLICATION 24]: the length and the characters, or -1 alone for NULL.
int sav_put_string(sav_writer* w, const char* text);
int sav_put_string_array(sav_writer* w, std::int64_t count, const char* const* texts);

// Every get-helper reads inside the innermost open section (1561 when none
// is open).
int sav_get_bool(sav_reader* r, int* value);
int sav_get_char(sav_reader* r, char* value);
int sav_get_short(sav_reader* r, std::int16_t* value);
int sav_get_short_array(sav_reader* r, std::int64_t count, std::int16_t* values);
int sav_get_int(sav_reader* r, std::int32_t* value);
int sav_get_int_array(sav_reader* r, std::int64_t count, std::int32_t* values);
// Stores the value even when it does not fit (1564).
int sav_get_long(sav_reader* r, std::int64_t* value);
// Stores only on success.
int sav_get_size(sav_reader* r, std::int64_t* value);
int sav_get_long_array(sav_reader* r, std::int64_t count, std::int64_t* values);
int sav_get_ushort(sav_reader* r, std::uint16_t* value);
int sav_get_uint(sav_reader* r, std::uint32_t* value);
int sav_get_ulong(sav_reader* r, std::uint64_t* value);
int sav_get_double(sav_reader* r, double* value);
int sav_get_double_array(sav_reader* r, std::int64_t count, double* values, std::int32_t tag);
int sav_get_chars(sav_reader* r, std::int64_t count, char* chars, std::int32_t tag);
// The same arrays into new blocks that grow with the items actually read,
// so that a count the file lies about fails at the end of the data rather
// than in the allocator. *out belongs to the caller.
int sav_get_new_doubles(sav_reader* r, std::int64_t count, double** out, std::int32_t tag);
int sav_get_new_chars(sav_reader* r, std::int64_t count, char** out, std::int32_t tag);
int sav_get_new_ints(sav_reader* r, std::int64_t count, std::int32_t** out);
int sav_get_new_longs(sav_reader* r, std::int64_t count, std::int64_t** out);
// *text is NULL for a NULL text, else an allocated NUL-terminated copy.
int sav_get_string(sav_reader* r, char** text);
// count texts into the caller's store of room bytes (the room that the
// writer stored beside the list).
int sav_get_string_array(sav_reader* r, std::int64_t count, char** texts, std::int64_t room, char* store);
// The same list into new arrays that grow with the names actually read
// (the store never beyond room): *texts holds count pointers into *store
// on success, both belong to the caller; NULL on failure.
int sav_get_new_string_array(sav_reader* r, std::int64_t count, std::int64_t room, char*** texts, char** store,
                             std::int64_t* used);

// ---------------------------------------------------------------- sequences

// A universal SEQUENCE (not on the stack) whose count items the callback
// writes or reads; the first nonzero callback result is returned as it is.
// The reader's callback reads under the enclosing section's limit.
using sav_put_item_fn = int (*)(sav_writer* w, std::int64_t i, void* user);
using sav_get_item_fn = int (*)(sav_reader* r, std::int64_t i, void* user);
int sav_put_sequence(sav_writer* w, std::int64_t count, sav_put_item_fn fn, void* user);
int sav_get_sequence(sav_reader* r, std::int64_t count, sav_get_item_fn fn, void* user);

// ---------------------------------------------------------------- composite records

// [APPLICATION 8]: count, indices, values; -1 and two empty SEQUENCEs when
// either array is NULL. The reader gives count 0 and NULL arrays for a
// count of 0 or less.
int sav_put_index_values(sav_writer* w, std::int32_t count, const std::int32_t* indices, const double* values);
int sav_get_index_values(sav_reader* r, std::int32_t* count, std::int32_t** indices, double** values);
// [APPLICATION 9]: 64-bit count, two index arrays, values.
int sav_put_triplets(sav_writer* w, std::int64_t count, const std::int32_t* first, const std::int32_t* second,
                     const double* values);
int sav_get_triplets(sav_reader* r, std::int64_t* count, std::int32_t** first, std::int32_t** second,
                     double** values);
// [APPLICATION 11]: rows, nonzeros, begins, indices, values, senses and
// right-hand sides; every array is allocated on reading, also when empty.
int sav_put_row_block(sav_writer* w, std::int32_t rows, std::int64_t nonzeros, const std::int64_t* begins,
                      const std::int32_t* indices, const double* values, const char* senses, const double* rhs);
int sav_get_row_block(sav_reader* r, std::int32_t* rows, std::int64_t* nonzeros, std::int64_t** begins,
                      std::int32_t** indices, double** values, char** senses, double** rhs);
// [APPLICATION 10]: two status arrays, each with its count or -1 for NULL.
int sav_put_basis(sav_writer* w, std::int32_t count1, const std::int32_t* array1, std::int32_t count2,
                  const std::int32_t* array2);
int sav_get_basis(sav_reader* r, std::int32_t* count1, std::int32_t** array1, std::int32_t* count2,
                  std::int32_t** array2);

}  // namespace zelmo
