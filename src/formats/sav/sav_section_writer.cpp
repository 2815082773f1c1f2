// The section writer of SAV files: the stack of open sections and the
// put-helpers, each writing one element through the codec.
#include <cstring>

#include "formats/sav/sav_sections.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The element class and tag of an array helper's tag argument.
int array_class(std::int32_t tag) { return tag >= 0 ? kSavApplication : kSavUniversal; }
// Pairs with array_class: tag 5 gives application 5, and -1 gives a universal SEQUENCE. The reader
// makes the same split, so both sides must be given the same tag for an array.
std::uint32_t array_tag(std::int32_t tag) { return tag >= 0 ? static_cast<std::uint32_t>(tag) : kSavTagSequence; }

// A negative count, or values missing for a positive one, is a caller's
// fault that must not reach the codec.
bool bad_array(std::int64_t count, const void* values) { return count < 0 || (count > 0 && values == nullptr); }

}  // namespace

// Depth 0 marks the stack as empty, so its entries need no clearing. The encoder and environment
// pointers are stored as given.
void sav_writer_init(sav_writer* w, sav_encoder* enc, zlmenv* env) {
    w->encoder = enc;
    w->env = env;
    w->depth = 0;
    w->version = 1;
}

// Shared by writer and reader. A value that does not fit keeps its own status, 1564; other codec
// failures become 1561, so their exact cause is lost here.
int sav_status(int codec_result) {
    if (codec_result == SAV_OK) return 0;
    return codec_result == SAV_EVALUE ? ZLMERR_SAV_FILE_VALUE : ZLMERR_SAV_FILE_DATA;
}

// Pushes the element's content start, which the codec needs again when the section is closed.
// Sections therefore have to be closed in reverse order of opening.
int sav_open_section(sav_writer* w, std::int32_t tag) {
    if (w->depth >= kSavMaxOpen || tag < 0) return ZLMERR_SAV_FILE_DATA;
    std::int64_t start = 0;
    // The entry is stored after the element has begun, so a failed open leaves depth unchanged and
    // needs no close.
    const int rc = sav_begin_element(w->encoder, kSavApplication, static_cast<std::uint32_t>(tag), &start);
    if (rc != SAV_OK) return sav_status(rc);
    w->open[w->depth].start = start;
    w->open[w->depth].tag = tag;
    ++w->depth;
    return 0;
}

int sav_close_section(sav_writer* w, std::int32_t /*tag*/) {
    if (w->depth <= 0) return ZLMERR_SAV_FILE_DATA;
    // Popped before the codec ends the element, so the section is off the stack even if that
    // fails. The start is still in the entry just behind the new depth.
    --w->depth;
    return sav_status(sav_end_element(w->encoder, w->open[w->depth].start));
}

// The put-helpers do not ask for an open section, whereas the get-helpers fail without one; a
// value written outside a section cannot be read back through them.
int sav_put_bool(sav_writer* w, int value) { return sav_status(sav_enc_int_bool(w->encoder, value)); }
int sav_put_char(sav_writer* w, char value) { return sav_status(sav_enc_char(w->encoder, value)); }
int sav_put_short(sav_writer* w, std::int16_t value) { return sav_status(sav_enc_short(w->encoder, value)); }
int sav_put_int(sav_writer* w, std::int32_t value) { return sav_status(sav_enc_int(w->encoder, value)); }
int sav_put_long(sav_writer* w, std::int64_t value) { return sav_status(sav_enc_long(w->encoder, value)); }
// Same encoding as sav_put_long, which is why sav_get_size can use the codec's long reader.
int sav_put_size(sav_writer* w, std::int64_t value) { return sav_status(sav_enc_long(w->encoder, value)); }
int sav_put_ushort(sav_writer* w, std::uint16_t value) { return sav_status(sav_enc_ushort(w->encoder, value)); }
int sav_put_uint(sav_writer* w, std::uint32_t value) { return sav_status(sav_enc_uint(w->encoder, value)); }
int sav_put_ulong(sav_writer* w, std::uint64_t value) { return sav_status(sav_enc_ulong(w->encoder, value)); }
int sav_put_double(sav_writer* w, double value) { return sav_status(sav_enc_real(w->encoder, value)); }

// As in the other array helpers, a count of 0 with a null pointer is valid and still goes to the
// codec. The cast to unsigned relies on the check having refused negative counts.
int sav_put_short_array(sav_writer* w, std::int64_t count, const std::int16_t* values) {
    if (bad_array(count, values)) return ZLMERR_SAV_FILE_DATA;
    return sav_status(sav_enc_short_array(w->encoder, static_cast<std::uint64_t>(count), values));
}

int sav_put_int_array(sav_writer* w, std::int64_t count, const std::int32_t* values) {
    if (bad_array(count, values)) return ZLMERR_SAV_FILE_DATA;
    return sav_status(sav_enc_int_array(w->encoder, static_cast<std::uint64_t>(count), values));
}

int sav_put_long_array(sav_writer* w, std::int64_t count, const std::int64_t* values) {
    if (bad_array(count, values)) return ZLMERR_SAV_FILE_DATA;
    return sav_status(sav_enc_long_array(w->encoder, static_cast<std::uint64_t>(count), values));
}

int sav_put_ushort_array(sav_writer* w, std::int64_t count, const std::uint16_t* values) {
    if (bad_array(count, values)) return ZLMERR_SAV_FILE_DATA;
    return sav_status(sav_enc_ushort_array(w->encoder, static_cast<std::uint64_t>(count), values));
}

int sav_put_uint_array(sav_writer* w, std::int64_t count, const std::uint32_t* values) {
    if (bad_array(count, values)) return ZLMERR_SAV_FILE_DATA;
    return sav_status(sav_enc_uint_array(w->encoder, static_cast<std::uint64_t>(count), values));
}

int sav_put_ulong_array(sav_writer* w, std::int64_t count, const std::uint64_t* values) {
    if (bad_array(count, values)) return ZLMERR_SAV_FILE_DATA;
    return sav_status(sav_enc_ulong_array(w->encoder, static_cast<std::uint64_t>(count), values));
}

// The tag is not stored anywhere else, so sav_get_double_array or sav_get_new_doubles must be
// called with the same one.
int sav_put_double_array(sav_writer* w, std::int64_t count, const double* values, std::int32_t tag) {
    if (bad_array(count, values)) return ZLMERR_SAV_FILE_DATA;
    return sav_status(sav_enc_real_array_tagged(w->encoder, array_class(tag), array_tag(tag),
                                                static_cast<std::uint64_t>(count), values));
}

// Writes exactly count characters and does not look for a NUL; the reader has to learn the count
// from elsewhere, for example from a value written earlier.
int sav_put_chars(sav_writer* w, std::int64_t count, const char* chars, std::int32_t tag) {
    if (bad_array(count, chars)) return ZLMERR_SAV_FILE_DATA;
    return sav_status(
        sav_enc_chars_tagged(w->encoder, array_class(tag), array_tag(tag), static_cast<std::uint64_t>(count), chars));
}

int sav_put_string(sav_writer* w, const char* text) {
    int st = sav_open_section(w, static_cast<std::int32_t>(kSavTagText));
    if (st != 0) return st;
    // Null and empty texts stay distinct: null writes -1 and nothing more, while an empty text
    // writes 0 followed by a character element of length 0.
    if (text == nullptr) {
        st = sav_put_int(w, -1);
    } else {
        const std::size_t len = std::strlen(text);
        // The length travels as a 32-bit value.
        if (len > 0x7FFFFFFFu) return ZLMERR_SAV_FILE_DATA;
        st = sav_put_int(w, static_cast<std::int32_t>(len));
        if (st == 0) st = sav_status(sav_enc_chars(w->encoder, len, text));
    }
    // A failed step returns with the section still on the stack, here and in the composite records
    // below; nothing is unwound.
    if (st != 0) return st;
    return sav_close_section(w, static_cast<std::int32_t>(kSavTagText));
}

int sav_put_string_array(sav_writer* w, std::int64_t count, const char* const* texts) {
    if (bad_array(count, texts)) return ZLMERR_SAV_FILE_DATA;
    return sav_status(sav_enc_string_array(w->encoder, static_cast<std::uint64_t>(count), texts));
}

// Writes a SEQUENCE around whatever the callback puts. The start is kept in a local and not on the
// stack, so it does not count towards kSavMaxOpen. A count of 0 or less gives an empty SEQUENCE.
int sav_put_sequence(sav_writer* w, std::int64_t count, sav_put_item_fn fn, void* user) {
    std::int64_t start = 0;
    const int rc = sav_begin_element(w->encoder, kSavUniversal, kSavTagSequence, &start);
    if (rc != SAV_OK) return sav_status(rc);
    for (std::int64_t i = 0; i < count; ++i) {
        // The callback must close each section it opens, because the end of the SEQUENCE is
        // written from the local start regardless of the stack.
        const int st = fn(w, i, user);
        if (st != 0) return st;
    }
    return sav_status(sav_end_element(w->encoder, start));
}

// ---------------------------------------------------------------- composite records

int sav_put_index_values(sav_writer* w, std::int32_t count, const std::int32_t* indices, const double* values) {
    int st = sav_open_section(w, static_cast<std::int32_t>(kSavTagIndexValues));
    if (st != 0) return st;
    // One missing array makes the whole record absent, since indices and values belong together in
    // pairs. The file then holds -1 and two empty SEQUENCEs.
    const bool none = indices == nullptr || values == nullptr || count < 0;
    // n is the count used for the arrays: with 0 the null pointers pass bad_array, and the reader
    // still finds both SEQUENCEs in place.
    const std::int32_t n = none ? 0 : count;
    st = sav_put_int(w, none ? -1 : count);
    if (st == 0) st = sav_put_int_array(w, n, indices);
    if (st == 0) st = sav_put_double_array(w, n, values, -1);
    if (st != 0) return st;
    return sav_close_section(w, static_cast<std::int32_t>(kSavTagIndexValues));
}

int sav_put_triplets(sav_writer* w, std::int64_t count, const std::int32_t* first, const std::int32_t* second,
                     const double* values) {
    int st = sav_open_section(w, static_cast<std::int32_t>(kSavTagTriplets));
    if (st != 0) return st;
    // Same rule as for the index values, with three arrays and a 64-bit count. On reading, -1 and
    // 0 both come back as count 0.
    const bool none = first == nullptr || second == nullptr || values == nullptr || count < 0;
    const std::int64_t n = none ? 0 : count;
    st = sav_put_long(w, none ? -1 : count);
    if (st == 0) st = sav_put_int_array(w, n, first);
    if (st == 0) st = sav_put_int_array(w, n, second);
    if (st == 0) st = sav_put_double_array(w, n, values, -1);
    if (st != 0) return st;
    return sav_close_section(w, static_cast<std::int32_t>(kSavTagTriplets));
}

int sav_put_row_block(sav_writer* w, std::int32_t rows, std::int64_t nonzeros, const std::int64_t* begins,
                      const std::int32_t* indices, const double* values, const char* senses, const double* rhs) {
    // Checked before the section is opened, so bad counts write nothing. There is no -1 form for
    // this record.
    if (rows < 0 || nonzeros < 0) return ZLMERR_SAV_FILE_DATA;
    int st = sav_open_section(w, static_cast<std::int32_t>(kSavTagRowBlock));
    if (st != 0) return st;
    st = sav_put_int(w, rows);
    if (st == 0) st = sav_put_long(w, nonzeros);
    // This order is the one sav_get_row_block reads in, and the two must change together. A null
    // array is refused here if its count is positive, after the header and the counts have been
    // written.
    if (st == 0) st = sav_put_long_array(w, rows, begins);
    if (st == 0) st = sav_put_int_array(w, nonzeros, indices);
    if (st == 0) st = sav_put_double_array(w, nonzeros, values, -1);
    if (st == 0) st = sav_put_chars(w, rows, senses, -1);
    if (st == 0) st = sav_put_double_array(w, rows, rhs, -1);
    if (st != 0) return st;
    return sav_close_section(w, static_cast<std::int32_t>(kSavTagRowBlock));
}

int sav_put_basis(sav_writer* w, std::int32_t count1, const std::int32_t* array1, std::int32_t count2,
                  const std::int32_t* array2) {
    int st = sav_open_section(w, static_cast<std::int32_t>(kSavTagBasis));
    if (st != 0) return st;
    // The two arrays are judged separately. With three entries in the first and a null second, the
    // file holds 3, a SEQUENCE of three, -1 and an empty SEQUENCE.
    const bool none1 = array1 == nullptr || count1 < 0;
    const bool none2 = array2 == nullptr || count2 < 0;
    st = sav_put_int(w, none1 ? -1 : count1);
    if (st == 0) st = sav_put_int_array(w, none1 ? 0 : count1, array1);
    if (st == 0) st = sav_put_int(w, none2 ? -1 : count2);
    if (st == 0) st = sav_put_int_array(w, none2 ? 0 : count2, array2);
    if (st != 0) return st;
    return sav_close_section(w, static_cast<std::int32_t>(kSavTagBasis));
}

}  // namespace zelmo
