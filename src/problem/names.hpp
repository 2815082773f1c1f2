// Name tables: ordered lists of NUL-terminated names in one character store,
// with an optional hash index and a default-name scheme (a letter and a
// 1-based number). Rows, columns, pending cache entries, special ordered
// sets and every other named object keep their names this way.
#pragma once

#include <cstdint>

namespace zelmo {

struct mem_allocator;
struct hash_table;
struct zlmenv;

// Largest character store a table may hold.
inline constexpr std::int64_t kNameStoreLimit = 9223372036799999999LL;
// Placeholder characters the readers put in front of names they invent.
inline constexpr int kNamePlaceholderLp = '*';
inline constexpr int kNamePlaceholderMps = '$';

struct name_set {
    hash_table* index;         // entry number = name index; NULL = no index
    char** names;              // name_capacity pointers into store
    char* store;               // store_capacity bytes
    std::int32_t compact;      // 1: names packed from byte 0, no dead text
    std::int32_t name_step;    // additive growth of the pointer array
    std::int64_t byte_step;    // additive growth of the store
    std::int32_t name_capacity;
    std::int32_t count;
    std::int64_t store_capacity;
    std::int64_t used;         // new text is appended at this offset
    std::int64_t garbage;      // dead bytes inside the used part
    std::int32_t letter;       // default-name letter
    char scratch[24];          // one formatted default name (letter and any 64-bit index)
    std::int32_t growth_mode;  // 1: additive steps; otherwise x1.2 + 100
    std::int32_t mark;         // number of the last default name issued; -1 unset
};

// ---------------------------------------------------------------- creation

name_set* names_create(mem_allocator* a, std::int32_t expected_names,
                       std::int64_t expected_bytes, std::int32_t letter, std::int32_t with_index,
                       int* status);
void names_free(mem_allocator* a, name_set** table);
void names_clear(name_set* table);
void names_truncate(name_set* table, std::int32_t n);

// ---------------------------------------------------------------- queries

char* names_get(const name_set* table, std::int64_t i);
std::int32_t names_count(const name_set* table);
std::int32_t names_find(const name_set* table, const char* name);
std::int32_t names_find_or_add(mem_allocator* a, name_set* table, const char* name, int* status);
char** names_array(const name_set* table);
int names_copy_one(const name_set* table, char* buffer, std::int64_t size, std::int64_t* surplus,
                   std::int64_t i);
int names_copy_range(const name_set* table, char** pointers, char* store, std::int64_t size,
                     std::int64_t* surplus, std::int64_t first, std::int64_t last);
std::int64_t names_max_len(const name_set* table, std::int64_t first, std::int64_t last);

// ---------------------------------------------------------------- changes

// Appends n names; a NULL array appends n default names. Given names are
// checked for control characters first (1236, nothing added).
int names_add(mem_allocator* a, name_set* table, std::int32_t n, const char* const* names);
int names_reserve(mem_allocator* a, name_set* table, std::int32_t names_needed,
                  std::int64_t bytes_needed);
void names_compact(name_set* table, int force);
// Entries whose word is negative are deleted; on return each deleted word
// is -1 and each kept word the entry's new index. Returns the bytes freed.
std::int64_t names_delete_set(mem_allocator* a, name_set* table, std::int32_t* marks);
void names_delete_one(mem_allocator* a, name_set* table, std::int64_t i);
void names_delete_range(mem_allocator* a, name_set* table, std::int64_t first,
                        std::int64_t last);
int names_build_index(mem_allocator* a, name_set* table);

// Renames entries in place (a NULL name makes the entry empty).
int names_change(mem_allocator* a, name_set* table, std::int32_t n, const std::int32_t* indices,
                 const char* const* names);

// Wraps a holder's pointer array and store without copying; the caller's
// two pointers are cleared. NULL with 1001 when the record cannot be made.
name_set* names_from_arrays(mem_allocator* a, char*** pointers, char** store,
                            std::int32_t name_capacity, std::int32_t count,
                            std::int64_t store_capacity, std::int64_t used, std::int32_t letter,
                            int* status);
// Hands the arrays back and frees the table record (and its index).
void names_take_arrays(mem_allocator* a, name_set** table, char*** pointers, char** store,
                       std::int32_t* compact, std::int32_t* name_capacity, std::int32_t* count,
                       std::int64_t* store_capacity, std::int64_t* used);
// The same with a fresh pointer array of exactly count entries.
int names_take_arrays_copy(mem_allocator* a, name_set** table, char*** pointers, char** store,
                           std::int32_t* compact, std::int32_t* name_capacity,
                           std::int32_t* count, std::int64_t* store_capacity,
                           std::int64_t* used);

// ---------------------------------------------------------------- settings

void names_set_flag(name_set* table, std::int32_t v);
std::int32_t names_name_step(const name_set* table);
std::int32_t names_set_name_step(name_set* table, std::int32_t v);
std::int64_t names_byte_step(const name_set* table);
std::int64_t names_set_byte_step(name_set* table, std::int64_t v);
std::int64_t names_bytes(const name_set* table);
std::int64_t names_free_bytes(const name_set* table);
void names_set_mark(name_set* table, std::int32_t v);
std::int32_t names_mark(const name_set* table);

// Hash value of a name (h = 31 h + signed byte); the index takes it modulo
// its bucket count.
std::uint32_t names_hash_value(const char* name);

// Growth of the store to hold need bytes, and of the pointer array to hold
// need entries; 1012 above the limits, 1001 with the table unchanged.
int names_grow_store(mem_allocator* a, name_set* table, std::int64_t need);
int names_grow_pointers(mem_allocator* a, name_set* table, std::int64_t need);

// ---------------------------------------------------------------- default names

// Start number of default names for entries existing..total-1: the counter
// when usable, otherwise the highest number carried by an existing name of
// the form letter + digits (1209 when such a number has more than 11
// significant digits). *name_size is the bytes one new name needs. The
// counter receives the start.
int names_default_range(std::int64_t existing, std::int64_t total, int letter,
                        const char* const* names, std::int32_t* counter,
                        std::int64_t* name_size);
int names_suffix_start(std::int64_t existing, std::int64_t total, int letter,
                       const char* const* names, std::int64_t* counter,
                       std::int64_t* name_size);
// Builds the default names of entries existing..total-1 into a new pointer
// array (max(capacity, new) entries) and store; on success the old arrays
// are freed and replaced, on failure they are left as they were (1001).
int names_build_default(mem_allocator* a, std::int64_t existing, std::int64_t total,
                        char*** pointers, std::int64_t capacity, char** store,
                        std::int64_t* store_size, int letter, const char* const* names,
                        std::int32_t* counter);
int names_build_default_wide(mem_allocator* a, std::int64_t existing, std::int64_t total,
                             char*** pointers, std::int64_t capacity, char** store,
                             std::int64_t* store_size, int letter, const char* const* names,
                             std::int64_t* counter);

// The default name of entry i in the table's scratch buffer; NULL for i < 0.
char* names_default_name(name_set* table, std::int64_t i);
// Renames every entry that begins with the placeholder character.
int names_rename_placeholders(name_set* table, int placeholder, const char* extra_name,
                              const char* const* extra_names, std::int64_t extra_count,
                              mem_allocator* a);
// Prints "%s '%s' repeats." for repeated names (at most five, then a count).
int names_check_duplicates(name_set* table, const char* kind, const char* extra_name,
                           const char* const* extra_names, std::int64_t extra_count,
                           zlmenv* env);

// Lays the names out again one after the other in index order from the
// start of the store; returns the count.
std::int64_t names_repack(char* store, char** names, std::int64_t count);
// Copies a name with its NUL to place (an empty string for NULL); returns
// the name's length.
std::int64_t lp_store_name(char* place, const char* name);
// 1 when the name holds a byte below 32 or the byte 127.
int names_has_control_char(const char* name);

}  // namespace zelmo
