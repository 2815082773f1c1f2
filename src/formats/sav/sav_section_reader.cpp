// The section reader of SAV files: the stack of open sections with the
// additional-data flag, and the get-helpers, each reading one element
// through the codec inside the innermost open section.
#include <cstring>

#include "formats/sav/sav_sections.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// First capacity of an array read from a file; it doubles while items
// arrive, so memory follows the bytes actually present, not the count the
// file claims.
constexpr std::int64_t kFirstCapacity = 1024;
// Counts of the triplet list beyond this cannot be allocated at all.
constexpr std::int64_t kMaxTriplets = (std::int64_t{1} << 62) - 5;

// A tag of 0 or more means application class with that number, a negative one means universal
// class. array_tag makes the same split, so both must be given the same argument or class and
// number would not belong together.
int array_class(std::int32_t tag) { return tag >= 0 ? kSavApplication : kSavUniversal; }
std::uint32_t array_tag(std::int32_t tag) { return tag >= 0 ? static_cast<std::uint32_t>(tag) : kSavTagSequence; }

// Gives the end offset of the innermost open section, which the get-helpers pass to the codec as
// their limit. The value is -1 when that section has indefinite length. With nothing open the call
// fails and *limit keeps its old value.
int current_limit(const sav_reader* r, std::int64_t* limit) {
    if (r->depth <= 0) return ZLMERR_SAV_FILE_DATA;
    *limit = r->open[r->depth - 1].end;
    return 0;
}

// Reads a SEQUENCE of count items into a new array of count + spare
// entries (zeroed, so an entry the item reader leaves alone is defined).
// read(dec, limit, &item) returns a codec result.
template <class T, class Item>
int read_grown(sav_reader* r, std::int64_t limit, std::int64_t count, std::int64_t spare, T** out, Item read,
               int cls = kSavUniversal, std::uint32_t tag = kSavTagSequence) {
    *out = nullptr;
    // The count usually comes straight from the file. A negative one would skip the loop and turn
    // into a huge size in the casts below.
    if (count < 0 || spare < 0) return ZLMERR_SAV_FILE_DATA;
    sav_array_cursor cur;
    int rc = sav_dec_array_open(r->decoder, limit, cls, tag, &cur);
    if (rc != SAV_OK) return sav_status(rc);
    const std::int64_t total = count + spare;
    // A count of 3000 without spare entries starts at 1024, grows to 2048 and ends at 3000; a
    // count of 10 gets its exact size at once.
    std::int64_t cap = total < kFirstCapacity ? total : kFirstCapacity;
    T* arr = mem_env_alloc_array<T>(r->env, cap);
    if (arr == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(static_cast<void*>(arr), 0, sizeof(T) * static_cast<std::size_t>(cap));
    for (std::int64_t i = 0; i < count; ++i) {
        if (i == cap) {
            // Comparing with total / 2 before doubling keeps 2 * cap from overflowing and stops
            // the growth at total: with total 3000, a cap of 2048 exceeds 1500, so the next size
            // is 3000 and not 4096.
            const std::int64_t grown = cap > total / 2 ? total : 2 * cap;
            std::uint64_t bytes = 0;
            // A byte size that mem_size_add1 refuses counts as a failed allocation. The result
            // goes to p and not to arr, so the old block can still be freed.
            void* p = mem_size_add1(&bytes, sizeof(T), static_cast<std::uint64_t>(grown))
                          ? mem_env_realloc(r->env, arr, bytes)
                          : nullptr;
            if (p == nullptr) {
                mem_free_env(r->env, &arr);
                return ZLMERR_NO_MEMORY;
            }
            arr = static_cast<T*>(p);
            // Reallocation does not clear the added part. item_real depends on the zeroes here,
            // because it accepts an entry without a usable value.
            std::memset(static_cast<void*>(arr + cap), 0, sizeof(T) * static_cast<std::size_t>(grown - cap));
            cap = grown;
        }
        rc = read(r->decoder, cur.item_limit, &arr[i]);
        // One failed item gives up the whole array: the items read so far are freed and *out stays
        // null.
        if (rc != SAV_OK) {
            mem_free_env(r->env, &arr);
            return sav_status(sav_item_result(rc));
        }
    }
    // Reached when the items fill the block exactly and a spare entry is still wanted. A text of
    // 1024 characters has total 1025 and cap 1024; the loop ends without growing, and this step
    // adds the entry for the terminator.
    if (cap < total) {
        // Only the spare entries are missing; the items are all in.
        void* p = mem_env_realloc(r->env, arr, sizeof(T) * static_cast<std::size_t>(total));
        if (p == nullptr) {
            mem_free_env(r->env, &arr);
            return ZLMERR_NO_MEMORY;
        }
        arr = static_cast<T*>(p);
        std::memset(static_cast<void*>(arr + cap), 0, sizeof(T) * static_cast<std::size_t>(total - cap));
    }
    // *out is set after the close has succeeded, so a failure here also frees the block and leaves
    // the caller with null.
    rc = sav_dec_array_close(r->decoder, &cur);
    if (rc != SAV_OK) {
        mem_free_env(r->env, &arr);
        return sav_status(rc);
    }
    *out = arr;
    return 0;
}

// These wrappers give the codec's single-value readers the shape that read_grown calls. They pass
// the result on unchanged, so an integer that does not fit ends the read, unlike a REAL in
// item_real.
int item_int(sav_decoder* d, std::int64_t l, std::int32_t* v) { return sav_dec_int(d, l, v); }
int item_long(sav_decoder* d, std::int64_t l, std::int64_t* v) { return sav_dec_long(d, l, v); }
int item_char(sav_decoder* d, std::int64_t l, char* v) { return sav_dec_char(d, l, v); }
// A REAL entry that cannot be represented stays 0 and the read goes on.
int item_real(sav_decoder* d, std::int64_t l, double* v) {
    // Other failures still stop the array. sav_get_double does not come through here, so a single
    // value that cannot be represented is reported as 1564 there.
    const int rc = sav_dec_real(d, l, v);
    return rc == SAV_EVALUE ? SAV_OK : rc;
}

// Reads a universal SEQUENCE of 32-bit values into a new block under the limit of the current
// section. The composite records use it for their index arrays.
int read_ints(sav_reader* r, std::int64_t count, std::int32_t** out) {
    std::int64_t limit = 0;
    if (current_limit(r, &limit) != 0) return ZLMERR_SAV_FILE_DATA;
    return read_grown(r, limit, count, 0, out, item_int);
}
int read_reals(sav_reader* r, std::int64_t count, double** out) {
    std::int64_t limit = 0;
    if (current_limit(r, &limit) != 0) return ZLMERR_SAV_FILE_DATA;
    return read_grown(r, limit, count, 0, out, item_real);
}

// A scalar get through the codec inside the current section.
template <class T, class Dec>
int get_scalar(sav_reader* r, T* value, Dec dec) {
    // The codec writes straight into the caller's variable, so what *value holds after a failure
    // is up to the codec. Helpers that must leave it alone on failure read into a local first.
    std::int64_t limit = 0;
    if (current_limit(r, &limit) != 0) return ZLMERR_SAV_FILE_DATA;
    return sav_status(dec(r->decoder, limit, value));
}

template <class T, class Dec>
int get_array(sav_reader* r, std::int64_t count, T* values, Dec dec) {
    std::int64_t limit = 0;
    // A null pointer is accepted for a count of 0. The codec is still called then, so that an
    // empty array element is consumed and the next get starts at the right place.
    if (current_limit(r, &limit) != 0 || count < 0 || (count > 0 && values == nullptr))
        return ZLMERR_SAV_FILE_DATA;
    // The cast needs the check above: a count of -1 would become the largest 64-bit number.
    return sav_status(dec(r->decoder, limit, static_cast<std::uint64_t>(count), values));
}

}  // namespace

// Leaves the open entries unset; depth 0 keeps them from being read before sav_enter_section fills
// them. The decoder and the environment are borrowed.
void sav_reader_init(sav_reader* r, sav_decoder* dec, zlmenv* env) {
    r->decoder = dec;
    r->env = env;
    r->depth = 0;
    r->version = 0;
    r->extra = 0;
}

// ---------------------------------------------------------------- sections

int sav_enter_section(sav_reader* r, std::int32_t tag) {
    // The last entry is used at depth 127; at depth 128 the call is refused before a byte is read,
    // as is a negative tag.
    if (r->depth >= kSavMaxOpen || tag < 0) return ZLMERR_SAV_FILE_DATA;
    // Inside an open section the element must start and end within it:
    // corrupt data must not pull the reader into the section's neighbours.
    const std::int64_t parent = r->depth > 0 ? r->open[r->depth - 1].end : -1;
    std::int64_t end = 0;
    // A parent of -1 means no limit, either because nothing is open or because the enclosing
    // section is indefinite.
    const int rc = sav_read_element_header(r->decoder, parent, kSavApplication, static_cast<std::uint32_t>(tag), &end);
    if (rc != SAV_OK) return sav_status(rc);
    // An indefinite element inside a definite one is legal; the skip at
    // leaving then checks that its end-of-contents comes in time.
    if (parent != -1 && end != -1 && end > parent) return ZLMERR_SAV_FILE_DATA;
    // The entry is pushed after all checks, so a failed enter leaves the stack as it was and must
    // not be paired with a leave. The header may have been consumed by then.
    r->open[r->depth].end = end;
    r->open[r->depth].tag = tag;
    ++r->depth;
    return 0;
}

int sav_leave_section(sav_reader* r, std::int32_t /*tag*/) {
    if (r->depth <= 0) return ZLMERR_SAV_FILE_DATA;
    // The entry is popped before anything is read, so the section counts as left even when the
    // peek or the skip fails. Its end is still readable in the array just behind the new depth.
    --r->depth;
    const std::int64_t end = r->open[r->depth].end;
    int cls = 0;
    std::uint32_t t = 0;
    // The peek must come before the skip, which moves past the unread elements that the extra flag
    // reports.
    int rc = sav_peek_element(r->decoder, end, &cls, &t);
    if (rc != SAV_OK) return sav_status(rc);
    // Anything but end-of-contents is an element nobody read. The flag is only raised here, so it
    // gathers over many sections until its owner clears it.
    if (cls != kSavUniversal || t != kSavTagEoc) r->extra = 1;
    // Unread elements are passed over and are no error, which lets a section carry more than this
    // reader knows.
    return sav_status(sav_skip_to_end(r->decoder, end));
}

// Lets a caller test for an optional element before reading it. A negative tag gives 0, and *yes
// is also 0 when the call fails, so the status has to be checked to tell the two apart.
int sav_next_is_tag(sav_reader* r, std::int32_t tag, int* yes) {
    *yes = 0;
    std::int64_t limit = 0;
    if (current_limit(r, &limit) != 0) return ZLMERR_SAV_FILE_DATA;
    int cls = 0;
    std::uint32_t t = 0;
    const int rc = sav_peek_element(r->decoder, limit, &cls, &t);
    if (rc != SAV_OK) return sav_status(rc);
    *yes = (cls == kSavUniversal || cls == kSavApplication) && tag >= 0 && t == static_cast<std::uint32_t>(tag);
    return 0;
}

// ---------------------------------------------------------------- values

int sav_get_bool(sav_reader* r, int* value) {
    // The local keeps *value untouched on failure, and any nonzero number in the file becomes 1: a
    // stored 7 is returned as 1.
    std::int32_t v = 0;
    const int st = get_scalar(r, &v, sav_dec_int_bool);
    if (st == 0) *value = v != 0 ? 1 : 0;
    return st;
}

int sav_get_char(sav_reader* r, char* value) { return get_scalar(r, value, sav_dec_char); }
int sav_get_short(sav_reader* r, std::int16_t* value) { return get_scalar(r, value, sav_dec_short); }
int sav_get_int(sav_reader* r, std::int32_t* value) { return get_scalar(r, value, sav_dec_int); }
int sav_get_long(sav_reader* r, std::int64_t* value) { return get_scalar(r, value, sav_dec_long); }
int sav_get_ushort(sav_reader* r, std::uint16_t* value) { return get_scalar(r, value, sav_dec_ushort); }
int sav_get_uint(sav_reader* r, std::uint32_t* value) { return get_scalar(r, value, sav_dec_uint); }
int sav_get_ulong(sav_reader* r, std::uint64_t* value) { return get_scalar(r, value, sav_dec_ulong); }
int sav_get_double(sav_reader* r, double* value) { return get_scalar(r, value, sav_dec_real); }

// Reads the same 64-bit encoding as sav_get_long but through a local, so a value that does not fit
// never reaches the caller.
int sav_get_size(sav_reader* r, std::int64_t* value) {
    std::int64_t v = 0;
    const int st = get_scalar(r, &v, sav_dec_long);
    if (st == 0) *value = v;
    return st;
}

int sav_get_short_array(sav_reader* r, std::int64_t count, std::int16_t* values) {
    return get_array(r, count, values, sav_dec_short_array);
}

int sav_get_int_array(sav_reader* r, std::int64_t count, std::int32_t* values) {
    return get_array(r, count, values, sav_dec_int_array);
}

int sav_get_long_array(sav_reader* r, std::int64_t count, std::int64_t* values) {
    return get_array(r, count, values, sav_dec_long_array);
}

// The lambda carries the class and tag, since get_array passes on just the decoder, limit, count
// and target. The caller's array must have room for count values.
int sav_get_double_array(sav_reader* r, std::int64_t count, double* values, std::int32_t tag) {
    const int cls = array_class(tag);
    const std::uint32_t t = array_tag(tag);
    return get_array(r, count, values, [cls, t](sav_decoder* d, std::int64_t l, std::uint64_t n, double* v) {
        return sav_dec_real_array_tagged(d, l, cls, t, n, v);
    });
}

// Fills exactly the caller's buffer of count characters and adds no terminator here;
// sav_get_string is the helper that ends its text with a NUL.
int sav_get_chars(sav_reader* r, std::int64_t count, char* chars, std::int32_t tag) {
    const int cls = array_class(tag);
    const std::uint32_t t = array_tag(tag);
    return get_array(r, count, chars, [cls, t](sav_decoder* d, std::int64_t l, std::uint64_t n, char* v) {
        return sav_dec_chars_tagged(d, l, cls, t, n, v);
    });
}

// Entries go through item_real, so one that cannot be represented becomes 0 and the rest are still
// read. *out is cleared inside read_grown, so it keeps its old value when no section is open.
int sav_get_new_doubles(sav_reader* r, std::int64_t count, double** out, std::int32_t tag) {
    std::int64_t limit = 0;
    if (current_limit(r, &limit) != 0) return ZLMERR_SAV_FILE_DATA;
    const int cls = tag >= 0 ? kSavApplication : kSavUniversal;
    const std::uint32_t t = tag >= 0 ? static_cast<std::uint32_t>(tag) : kSavTagSequence;
    return read_grown(r, limit, count, 0, out, item_real, cls, t);
}

// Like sav_get_new_doubles, but for characters. No spare entry is requested, so the result is not
// NUL-terminated.
int sav_get_new_chars(sav_reader* r, std::int64_t count, char** out, std::int32_t tag) {
    std::int64_t limit = 0;
    if (current_limit(r, &limit) != 0) return ZLMERR_SAV_FILE_DATA;
    const int cls = tag >= 0 ? kSavApplication : kSavUniversal;
    const std::uint32_t t = tag >= 0 ? static_cast<std::uint32_t>(tag) : kSavTagSequence;
    return read_grown(r, limit, count, 0, out, item_char, cls, t);
}

int sav_get_new_ints(sav_reader* r, std::int64_t count, std::int32_t** out) { return read_ints(r, count, out); }

int sav_get_new_longs(sav_reader* r, std::int64_t count, std::int64_t** out) {
    std::int64_t limit = 0;
    if (current_limit(r, &limit) != 0) return ZLMERR_SAV_FILE_DATA;
    return read_grown(r, limit, count, 0, out, item_long);
}

int sav_get_string_array(sav_reader* r, std::int64_t count, char** texts, std::int64_t room, char* store) {
    std::int64_t limit = 0;
    // Null pointers are accepted where nothing would be stored: texts for a count of 0, store for
    // a room of 0.
    if (current_limit(r, &limit) != 0 || count < 0 || (count > 0 && texts == nullptr) ||
        (room > 0 && store == nullptr))
        return ZLMERR_SAV_FILE_DATA;
    return sav_status(
        sav_dec_string_array(r->decoder, limit, static_cast<std::uint64_t>(count), texts, room, store));
}

int sav_get_string(sav_reader* r, char** text) {
    *text = nullptr;
    // The text is a section of its own, so its length and characters are read under its own end
    // and not that of the surrounding section.
    int st = sav_enter_section(r, static_cast<std::int32_t>(kSavTagText));
    if (st != 0) return st;
    std::int32_t len = 0;
    st = sav_get_int(r, &len);
    char* s = nullptr;
    // The writer stores -1 for a null text with no characters after it. Such a length skips the
    // read and s stays null, while a length of 0 gives an allocated empty string.
    if (st == 0 && len >= 0) {
        // The spare entry is the place for the terminator: length 5 allocates 6 characters and the
        // NUL goes to index 5. The index depth - 1 is valid because the enter above succeeded.
        st = read_grown(r, r->open[r->depth - 1].end, len, 1, &s, item_char);
        if (st == 0) s[len] = '\0';
    }
    if (st == 0) st = sav_leave_section(r, static_cast<std::int32_t>(kSavTagText));
    // Also reached when the text was read but leaving its section failed; s is then freed, as
    // ownership passes to the caller on success alone.
    if (st != 0) {
        mem_free_env(r->env, &s);
        return st;
    }
    *text = s;
    return 0;
}

// ---------------------------------------------------------------- sequences

int sav_get_sequence(sav_reader* r, std::int64_t count, sav_get_item_fn fn, void* user) {
    std::int64_t limit = 0;
    if (current_limit(r, &limit) != 0) return ZLMERR_SAV_FILE_DATA;
    std::int64_t end = 0;
    // The SEQUENCE is not pushed, so the callback's gets still use the enclosing section's end. It
    // must therefore read just its own items, since the limit does not stop it at the end of the
    // SEQUENCE.
    const int rc = sav_read_element_header(r->decoder, limit, kSavUniversal, kSavTagSequence, &end);
    if (rc != SAV_OK) return sav_status(rc);
    for (std::int64_t i = 0; i < count; ++i) {
        const int st = fn(r, i, user);
        // The callback's status is returned at once, with the decoder left wherever the callback
        // stopped.
        if (st != 0) return st;
    }
    // Items beyond count are skipped without raising extra, unlike in sav_leave_section.
    return sav_status(sav_skip_to_end(r->decoder, end));
}

// ---------------------------------------------------------------- composite records

int sav_get_index_values(sav_reader* r, std::int32_t* count, std::int32_t** indices, double** values) {
    *count = 0;
    *indices = nullptr;
    *values = nullptr;
    int st = sav_enter_section(r, static_cast<std::int32_t>(kSavTagIndexValues));
    if (st != 0) return st;
    std::int32_t n = 0;
    st = sav_get_int(r, &n);
    // The writer marks missing arrays with -1. Treating this as 0 still reads the two empty
    // SEQUENCEs that follow, which keeps the reader in step.
    if (n < 0) n = 0;
    if (st == 0) st = read_ints(r, n, indices);
    if (st == 0) st = read_reals(r, n, values);
    if (st == 0) st = sav_leave_section(r, static_cast<std::int32_t>(kSavTagIndexValues));
    // An empty record takes the same path as a failure, with st still 0: the blocks obtained for
    // zero items are released and the caller gets count 0.
    if (st != 0 || n == 0) {
        mem_free_env(r->env, indices);
        mem_free_env(r->env, values);
        return st;
    }
    *count = n;
    return 0;
}

int sav_get_triplets(sav_reader* r, std::int64_t* count, std::int32_t** first, std::int32_t** second,
                     double** values) {
    *count = 0;
    *first = nullptr;
    *second = nullptr;
    *values = nullptr;
    int st = sav_enter_section(r, static_cast<std::int32_t>(kSavTagTriplets));
    if (st != 0) return st;
    std::int64_t n = 0;
    st = sav_get_long(r, &n);
    if (n < 0) n = 0;
    // Refused before the first array is read. The status is the one for a failed allocation, not
    // the one for bad file data.
    if (st == 0 && n > kMaxTriplets) st = ZLMERR_NO_MEMORY;
    // The order first, second, values must match sav_put_triplets; the two index arrays look alike
    // in the file, so a swap would go unnoticed.
    if (st == 0) st = read_ints(r, n, first);
    if (st == 0) st = read_ints(r, n, second);
    if (st == 0) st = read_reals(r, n, values);
    if (st == 0) st = sav_leave_section(r, static_cast<std::int32_t>(kSavTagTriplets));
    if (st != 0 || n == 0) {
        mem_free_env(r->env, first);
        mem_free_env(r->env, second);
        mem_free_env(r->env, values);
        return st;
    }
    *count = n;
    return 0;
}

int sav_get_row_block(sav_reader* r, std::int32_t* rows, std::int64_t* nonzeros, std::int64_t** begins,
                      std::int32_t** indices, double** values, char** senses, double** rhs) {
    *rows = 0;
    *nonzeros = 0;
    *begins = nullptr;
    *indices = nullptr;
    *values = nullptr;
    *senses = nullptr;
    *rhs = nullptr;
    int st = sav_enter_section(r, static_cast<std::int32_t>(kSavTagRowBlock));
    if (st != 0) return st;
    std::int32_t m = 0;
    std::int64_t nz = 0;
    st = sav_get_int(r, &m);
    if (st == 0) st = sav_get_long(r, &nz);
    // Unlike the other records, negative counts are an error here, because the writer refuses them
    // and has no -1 form for this record.
    if (st == 0 && (m < 0 || nz < 0)) st = ZLMERR_SAV_FILE_DATA;
    std::int64_t limit = 0;
    // Fetched after the enter, so it is the end of the row block itself. It stays valid for both
    // direct read_grown calls, as nothing is pushed in between.
    if (st == 0) st = current_limit(r, &limit);
    // begins has one entry per row and no closing entry; the end of the last row follows from
    // nonzeros.
    if (st == 0) st = read_grown(r, limit, m, 0, begins, item_long);
    if (st == 0) st = read_ints(r, nz, indices);
    if (st == 0) st = read_reals(r, nz, values);
    if (st == 0) st = read_grown(r, limit, m, 0, senses, item_char);
    if (st == 0) st = read_reals(r, m, rhs);
    if (st == 0) st = sav_leave_section(r, static_cast<std::int32_t>(kSavTagRowBlock));
    // Arrays are freed on failure alone. A block with 0 rows keeps its allocated empty arrays,
    // unlike the index values and triplets.
    if (st != 0) {
        mem_free_env(r->env, begins);
        mem_free_env(r->env, indices);
        mem_free_env(r->env, values);
        mem_free_env(r->env, senses);
        mem_free_env(r->env, rhs);
        return st;
    }
    *rows = m;
    *nonzeros = nz;
    return 0;
}

int sav_get_basis(sav_reader* r, std::int32_t* count1, std::int32_t** array1, std::int32_t* count2,
                  std::int32_t** array2) {
    *count1 = 0;
    *count2 = 0;
    *array1 = nullptr;
    *array2 = nullptr;
    int st = sav_enter_section(r, static_cast<std::int32_t>(kSavTagBasis));
    if (st != 0) return st;
    std::int32_t n1 = 0;
    std::int32_t n2 = 0;
    st = sav_get_int(r, &n1);
    // Each count is clamped separately, so one array may be absent while the other is present. The
    // SEQUENCE after a -1 is empty but still has to be read.
    if (n1 < 0) n1 = 0;
    if (st == 0) st = read_ints(r, n1, array1);
    if (st == 0) st = sav_get_int(r, &n2);
    if (n2 < 0) n2 = 0;
    if (st == 0) st = read_ints(r, n2, array2);
    if (st == 0) st = sav_leave_section(r, static_cast<std::int32_t>(kSavTagBasis));
    if (st != 0) {
        mem_free_env(r->env, array1);
        mem_free_env(r->env, array2);
        return st;
    }
    // An empty array is released on success too, so the caller sees a count of 0 without a block.
    if (n1 == 0) mem_free_env(r->env, array1);
    if (n2 == 0) mem_free_env(r->env, array2);
    *count1 = n1;
    *count2 = n2;
    return 0;
}

namespace {

// Growth callback for sav_dec_string_grown. The first call has no store yet and allocates; later
// calls may move the block, and a null result reports failure.
char* grow_store(void* user, char* store, std::int64_t new_cap) {
    auto* env = static_cast<zlmenv*>(user);
    void* p = store == nullptr ? mem_env_alloc(env, static_cast<std::uint64_t>(new_cap))
                               : mem_env_realloc(env, store, static_cast<std::uint64_t>(new_cap));
    return static_cast<char*>(p);
}

}  // namespace

int sav_get_new_string_array(sav_reader* r, std::int64_t count, std::int64_t room, char*** texts, char** store,
                             std::int64_t* used) {
    *texts = nullptr;
    *store = nullptr;
    *used = 0;
    std::int64_t limit = 0;
    if (current_limit(r, &limit) != 0 || count < 0 || room < 0) return ZLMERR_SAV_FILE_DATA;
    sav_array_cursor cur;
    int rc = sav_dec_array_open(r->decoder, limit, kSavUniversal, kSavTagSequence, &cur);
    if (rc != SAV_OK) return sav_status(rc);
    // Offsets first, pointers at the end: the store moves as it grows.
    std::int64_t* offsets = nullptr;
    std::int64_t noff = 0, offcap = 0, cap = 0, at = 0;
    int st = 0;
    for (std::int64_t g = 0; st == 0 && g < count; ++g) {
        // Offsets grow with the names read, not with the claimed count: for 100 names the capacity
        // is 64, then 128 cut down to 100.
        if (g == offcap) {
            offcap = offcap < 64 ? 64 : 2 * offcap;
            if (offcap > count) offcap = count;
            auto* o = static_cast<std::int64_t*>(offsets == nullptr
                                                     ? mem_env_alloc(r->env, sizeof(std::int64_t) * offcap)
                                                     : mem_env_realloc(r->env, offsets, sizeof(std::int64_t) * offcap));
            if (o == nullptr) {
                st = ZLMERR_NO_MEMORY;
                // The rest of the body must not run, as it would write an offset past the old
                // block. That block is still held in offsets and is freed at the end.
                break;
            }
            offsets = o;
        }
        // at is the number of store bytes used so far, which is where the next name begins.
        offsets[noff++] = at;
        rc = sav_dec_string_grown(r->decoder, cur.item_limit, room, grow_store, r->env, store, &cap, &at);
        if (rc != SAV_OK) st = sav_status(sav_item_result(rc));
    }
    if (st == 0) st = sav_status(sav_dec_array_close(r->decoder, &cur));
    if (st == 0) {
        *texts = mem_env_alloc_array<char*>(r->env, count);
        // With no names the store was never allocated. One byte makes it non-null, so a null store
        // can only mean failure.
        if (*store == nullptr) *store = grow_store(r->env, nullptr, 1);
        if (*texts == nullptr || *store == nullptr) st = ZLMERR_NO_MEMORY;
    }
    if (st == 0) {
        // The store has stopped moving, so the offsets can now become pointers. They stay valid as
        // long as the caller neither moves nor frees the store.
        for (std::int64_t g = 0; g < count; ++g) (*texts)[g] = *store + offsets[g];
        *used = at;
    } else {
        mem_free_env(r->env, texts);
        mem_free_env(r->env, store);
    }
    // The offsets are scratch data and are freed on success and failure alike.
    mem_free_env(r->env, &offsets);
    return st;
}

}  // namespace zelmo
