// Reader of the older SAV layout: a flat dump of the problem's arrays in
// the byte order of the machine that wrote them. The byte order is found by
// the header check alone: a header that does not make sense is read once
// more with every number reversed.
//
// Nothing in these files is trusted. Sizes are 64-bit and checked for
// overflow, arrays grow with the data actually delivered (a count that
// lies fails at the end of the data, not in the allocator), and every
// begin, count, index, name offset and terminator is checked before the
// arrays are handed to the reading core.
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/reader_arrays.hpp"
#include "io/io.hpp"
#include "io/problem_file.hpp"
#include "problem/names.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Reads a problem from one forward stream, with small readers that fetch a counted item, fix its
// byte order and return a status. sav_read_problem settles the byte order on the header, then
// read_body takes the arrays, names, basis, integer, quadratic and cut parts in file order. The
// signature and the header words decide which parts are present, so a block that is not wanted
// must still be read to keep the stream in step. The reverse flag and the text converter are
// shared through old_input. Temporary arrays are freed by the function that read them, while
// results go to problem_file_data, which is released as a whole when the body fails.
constexpr int kParamSavReverse = 1032;
constexpr int kErrConvert = 1235;
// The largest block an array grows by before more data has arrived.
constexpr std::int64_t kChunk = std::int64_t{1} << 20;

// State shared by the readers of one file. reverse applies to numbers of more than one byte, and
// converter must be open before a text is converted.
struct old_input {
    zlmenv* env;
    io_stream* stream;
    int reverse;
    UConverter* converter;
};

int read_raw(old_input& in, void* dst, std::int64_t n) {
    // A size of zero or less reads nothing and succeeds, so callers need no special case for empty
    // arrays.
    if (n <= 0) return 0;
    const std::size_t got = io_stream_read(dst, 1, static_cast<std::size_t>(n), in.stream);
    // A short read counts as damaged data; there is no partial success.
    return got == static_cast<std::size_t>(n) ? 0 : ZLMERR_SAV_FILE_DATA;
}

void reverse_items(void* data, std::int64_t count, int width) {
    auto* p = static_cast<unsigned char*>(data);
    // Turns each item round on its own and keeps the order of the items: with width 4 the bytes 01
    // 00 00 00 become 00 00 00 01.
    for (std::int64_t i = 0; i < count; ++i, p += width) std::reverse(p, p + width);
}

int read_int(old_input& in, std::int32_t* v) {
    int st = read_raw(in, v, 4);
    if (st == 0 && in.reverse) reverse_items(v, 1, 4);
    return st;
}

// Reads count items of width octets into a new block that grows with the
// data read; the block has room for at least one item.
int read_items(old_input& in, std::int64_t count, int width, void** out) {
    *out = nullptr;
    // Dividing the limit by width keeps the product below from overflowing 64 bits.
    if (count < 0 || count > INT64_MAX / width) return ZLMERR_SAV_FILE_DATA;
    const std::int64_t total = count * width;
    // The first block is at most kChunk and at least one item. An empty array of doubles still
    // gets 8 bytes, so success means a non-null block.
    std::int64_t cap = std::min<std::int64_t>(std::max<std::int64_t>(total, width), kChunk);
    auto* buf = static_cast<unsigned char*>(mem_env_alloc(in.env, static_cast<std::uint64_t>(cap)));
    if (buf == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t done = 0;
    while (done < total) {
        if (done == cap) {
            // The block doubles until it reaches the total. For 3 MiB of data the sizes run 1 MiB,
            // 2 MiB, then 3 MiB, and each step is taken only after the previous room was filled
            // from the file.
            const std::int64_t grown = std::min(total, cap + std::max(cap, kChunk));
            void* nb = mem_env_realloc(in.env, buf, static_cast<std::uint64_t>(grown));
            if (nb == nullptr) {
                // A failed realloc leaves the old block alive, so it has to be freed here.
                mem_free_env(in.env, &buf);
                return ZLMERR_NO_MEMORY;
            }
            buf = static_cast<unsigned char*>(nb);
            cap = grown;
        }
        const std::int64_t step = std::min(total, cap) - done;
        if (read_raw(in, buf + done, step) != 0) {
            mem_free_env(in.env, &buf);
            return ZLMERR_SAV_FILE_DATA;
        }
        done += step;
    }
    // Reversed once at the end, over whole items, because a chunk boundary need not fall between
    // two items.
    if (in.reverse && width > 1) reverse_items(buf, count, width);
    *out = buf;
    return 0;
}

template <class T>
int read_array(old_input& in, std::int64_t count, T** out) {
    // The item width is the size of T, so T must have the width the file uses: 4 for int32, 8 for
    // double, 1 for char.
    void* p = nullptr;
    const int st = read_items(in, count, static_cast<int>(sizeof(T)), &p);
    *out = static_cast<T*>(p);
    return st;
}

// int32 begins widened to 64 bits.
int read_begins(old_input& in, std::int64_t count, std::int64_t** out) {
    *out = nullptr;
    std::int32_t* narrow = nullptr;
    int st = read_array(in, count, &narrow);
    if (st != 0) return st;
    *out = mem_env_alloc_array<std::int64_t>(in.env, count + 1);
    if (*out == nullptr) st = ZLMERR_NO_MEMORY;
    // Only count entries are filled. The extra slot is for a closing total, which read_rows and
    // the set reader in read_body store themselves.
    for (std::int64_t i = 0; st == 0 && i < count; ++i) (*out)[i] = narrow[i];
    mem_free_env(in.env, &narrow);
    return st;
}

// Reads and drops count items.
int skip_items(old_input& in, std::int64_t count, int width) {
    // The stream is only read forward, so unwanted data goes through a buffer. A block cut short
    // is thus noticed here too.
    void* p = nullptr;
    const int st = read_items(in, count, width, &p);
    mem_free_env(in.env, &p);
    return st;
}

// A text: a length octet L, then L octets holding a NUL-terminated text.
int read_text(old_input& in, char** out) {
    *out = nullptr;
    unsigned char len = 0;
    if (read_raw(in, &len, 1) != 0) return ZLMERR_SAV_FILE_DATA;
    // An empty text succeeds with a null pointer, so callers must be ready for null as well as for
    // an error.
    if (len == 0) return 0;
    // The length is one byte, so this is at most 255 + 1 bytes; the extra one is for the closing
    // NUL.
    char* t = static_cast<char*>(mem_env_alloc(in.env, len + 1u));
    if (t == nullptr) return ZLMERR_NO_MEMORY;
    if (read_raw(in, t, len) != 0) {
        mem_free_env(in.env, &t);
        return ZLMERR_SAV_FILE_DATA;
    }
    t[len] = '\0';  // a text without its NUL ends here all the same
    *out = t;
    return 0;
}

// ---------------------------------------------------------------- text conversion

// One text from the file's encoding to NFC UTF-8, appended to *store.
int convert_into(old_input& in, const char* text, char** store, std::int64_t* used, std::int64_t* cap) {
    const std::int64_t len = static_cast<std::int64_t>(std::strlen(text));
    // Room in UTF-16 units for both the decoded and the normalized text. A result that does not
    // fit makes ICU report a failure, which ends as kErrConvert and not as an overrun.
    const std::int64_t units = 2 * len + 2;
    UChar* raw = mem_env_alloc_array<UChar>(in.env, units);
    UChar* nfc = mem_env_alloc_array<UChar>(in.env, units);
    int st = raw != nullptr && nfc != nullptr ? 0 : ZLMERR_NO_MEMORY;
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0, m = 0;
    if (st == 0) {
        n = ucnv_toUChars(in.converter, raw, static_cast<int32_t>(units), text, static_cast<int32_t>(len), &err);
        const UNormalizer2* nf = U_SUCCESS(err) ? unorm2_getNFCInstance(&err) : nullptr;
        if (U_SUCCESS(err)) m = unorm2_normalize(nf, raw, n, nfc, static_cast<int32_t>(units), &err);
        if (U_FAILURE(err)) st = kErrConvert;
    }
    if (st == 0) {
        // One UTF-16 unit needs at most 3 bytes of UTF-8, plus one byte for the NUL. With 10 bytes
        // used and 4 units to add, need is 10 + 12 + 1 = 23.
        const std::int64_t need = *used + 3 * static_cast<std::int64_t>(m) + 1;
        if (need > *cap) {
            const std::int64_t grown = std::max(need, 2 * *cap);
            // The store may move here, so callers must keep offsets into it and not pointers.
            void* nb = mem_env_realloc(in.env, *store, static_cast<std::uint64_t>(grown));
            if (nb == nullptr) st = ZLMERR_NO_MEMORY;
            else *store = static_cast<char*>(nb), *cap = grown;
        }
    }
    if (st == 0) {
        int32_t out = 0;
        u_strToUTF8(*store + *used, static_cast<int32_t>(*cap - *used), &out, nfc, m, &err);
        if (U_FAILURE(err)) st = kErrConvert;
        else *used += out + 1, (*store)[*used - 1] = '\0';
    }
    mem_free_env(in.env, &raw);
    mem_free_env(in.env, &nfc);
    return st;
}

int convert_text(old_input& in, char** text) {
    // A missing or empty text stays as it is and needs no conversion.
    if (*text == nullptr || **text == '\0') return 0;
    std::int64_t used = 0, cap = 1;
    char* store = static_cast<char*>(mem_env_alloc(in.env, 1));
    if (store == nullptr) return ZLMERR_NO_MEMORY;
    const int st = convert_into(in, *text, &store, &used, &cap);
    if (st != 0) {
        mem_free_env(in.env, &store);
        return st;
    }
    // The old text is released only after the conversion worked, so on failure the caller still
    // owns it unchanged.
    mem_free_env(in.env, text);
    *text = store;
    return 0;
}

// A name table: offsets into a store of size octets. Every offset must lie
// inside the store and every name must end there; the names come back as
// NFC UTF-8 in a new store, one after another.
int build_names(old_input& in, std::int64_t count, const std::int32_t* offsets, const char* store, std::int64_t size,
                char*** names, char** newstore) {
    // All offsets are checked before the first conversion, because convert_into measures a name
    // with strlen and would run past the store if no NUL followed. With a size of 10, offsets 0 to
    // 9 pass the range test.
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t off = offsets[i];
        if (off < 0 || off >= size || std::memchr(store + off, '\0', static_cast<std::size_t>(size - off)) == nullptr)
            return ZLMERR_SAV_FILE_DATA;
    }
    // The file's size is only a first guess. Conversion can lengthen names, and names that share
    // an offset are stored once for each use.
    std::int64_t used = 0, cap = std::max<std::int64_t>(size, 1);
    char* out = static_cast<char*>(mem_env_alloc(in.env, static_cast<std::uint64_t>(cap)));
    std::int64_t* at = mem_env_alloc_array<std::int64_t>(in.env, count);
    int st = out != nullptr && at != nullptr ? 0 : ZLMERR_NO_MEMORY;
    for (std::int64_t i = 0; st == 0 && i < count; ++i) {
        // The position is kept as an offset since the store can move while it grows. Pointers are
        // formed below, once it has its last size.
        at[i] = used;
        st = convert_into(in, store + offsets[i], &out, &used, &cap);
    }
    if (st == 0) {
        *names = mem_env_alloc_array<char*>(in.env, count);
        if (*names == nullptr) st = ZLMERR_NO_MEMORY;
    }
    if (st == 0) {
        for (std::int64_t i = 0; i < count; ++i) (*names)[i] = out + at[i];
        *newstore = out;
    } else {
        mem_free_env(in.env, &out);
    }
    mem_free_env(in.env, &at);
    return st;
}

// Offsets (when present) and the store, always read.
int read_name_group(old_input& in, bool present, std::int64_t count, std::int64_t size, char*** names,
                    char** store) {
    std::int32_t* offsets = nullptr;
    char* raw = nullptr;
    int st = present ? read_array(in, count, &offsets) : 0;
    // The characters are read even when the offsets are absent, as the header gives their size
    // separately and the next block starts behind them.
    if (st == 0) st = read_array(in, size, &raw);
    // A null names pointer means read and drop, which read_body uses for the group names.
    if (st == 0 && present && names != nullptr) st = build_names(in, count, offsets, raw, size, names, store);
    mem_free_env(in.env, &offsets);
    mem_free_env(in.env, &raw);
    return st;
}

// A cut block: present word, rows, nonzeros, then the rows.
int read_rows(old_input& in, std::int32_t ncols, row_collector** out) {
    std::int32_t present = 0, rows = 0, nz = 0;
    // All three words are read before present is looked at, so an absent block still takes 12
    // bytes.
    int st = read_int(in, &present);
    if (st == 0) st = read_int(in, &rows);
    if (st == 0) st = read_int(in, &nz);
    if (st != 0 || present == 0) return st;
    if (rows < 0 || nz < 0) return ZLMERR_SAV_FILE_DATA;
    double* rhs = nullptr;
    char* sense = nullptr;
    std::int64_t* beg = nullptr;
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    st = read_array(in, rows, &rhs);
    if (st == 0) st = read_array(in, rows, &sense);
    if (st == 0) st = read_begins(in, rows, &beg);
    if (st == 0) st = read_array(in, nz, &ind);
    if (st == 0) st = read_array(in, nz, &val);
    if (st == 0) {
        // The total closes the begins, so each length is a difference of neighbours: with nz 5 and
        // begins 0, 3 the two rows have 3 and 2 entries. The ascending test below then also keeps
        // the begins within nz.
        beg[rows] = nz;
        for (std::int32_t i = 0; st == 0 && i < rows; ++i)
            if (beg[i] < 0 || beg[i] > beg[i + 1]) st = ZLMERR_SAV_FILE_DATA;
        for (std::int32_t k = 0; st == 0 && k < nz; ++k)
            if (ind[k] < 0 || ind[k] >= ncols) st = ZLMERR_SAV_FILE_DATA;
    }
    if (st == 0) {
        *out = rowcoll_create(in.env, rows, nz, '?', &st);
        int rowcap = std::max(rows, 1);
        std::int64_t nzcap = std::max<std::int64_t>(nz, 1);
        for (std::int32_t i = 0; st == 0 && i < rows; ++i)
            st = rowcoll_append(in.env, *out, '?', &rowcap, &nzcap, static_cast<int>(beg[i + 1] - beg[i]),
                                ind + beg[i], val + beg[i], sense[i], rhs[i], -1, 0);
    }
    mem_free_env(in.env, &rhs);
    mem_free_env(in.env, &sense);
    mem_free_env(in.env, &beg);
    mem_free_env(in.env, &ind);
    mem_free_env(in.env, &val);
    return st;
}

// A name table of the older layout: a present word, eight settings, one
// offset per name and the character data. The names come back converted,
// packed in a new store; *count is -1 when no table is present.
int read_old_name_table(old_input& in, std::int32_t* count, char*** names, char** store) {
    *count = -1;
    *names = nullptr;
    *store = nullptr;
    std::int32_t present = 0;
    int st = read_int(in, &present);
    if (st != 0 || present == 0) return st;
    // The eight words must all be read to reach the offsets, but only the count f[3] and the store
    // size f[4] are used.
    std::int32_t f[8] = {};  // compact, name step, byte step, count, used, letter, growth, unused
    for (std::int32_t& x : f)
        if (st == 0) st = read_int(in, &x);
    if (st != 0) return st;
    const std::int32_t n = f[3];
    // The size is taken as unsigned: a word with the top bit set, such as 0x80000001, means
    // 2147483649 bytes and not a negative number.
    const std::int64_t used = static_cast<std::uint32_t>(f[4]);
    if (n < 0) return ZLMERR_SAV_FILE_DATA;
    std::int32_t* offsets = nullptr;
    char* raw = nullptr;
    st = read_array(in, n, &offsets);
    if (st == 0) st = read_array(in, used, &raw);
    if (st == 0) st = build_names(in, n, offsets, raw, used, names, store);
    mem_free_env(in.env, &offsets);
    mem_free_env(in.env, &raw);
    // Set last, so after a failure count is still -1. Zero is a different answer: the table was
    // there but held no names.
    if (st == 0) *count = n;
    return st;
}

// The names of a cut block: a table that must name every row of the
// collector, or, without the block, the one word that would open it.
int read_rows_names(old_input& in, row_collector* rc) {
    std::int32_t n = 0;
    char** names = nullptr;
    char* store = nullptr;
    int st = 0;
    if (rc == nullptr) {
        std::int32_t dropped = 0;
        return read_int(in, &dropped);
    }
    st = read_old_name_table(in, &n, &names, &store);
    // Without a table n is -1 and the rows stay unnamed. A table that is present must match the
    // row count, so an empty one is refused when there are rows.
    if (st == 0 && n >= 0) {
        if (n != rc->count) st = ZLMERR_SAV_FILE_DATA;
        if (st == 0) st = rowcoll_set_names(in.env, rc, names, n);
    }
    mem_free_env(in.env, &names);
    mem_free_env(in.env, &store);
    return st;
}

// The indicator block: rows given by begins and ends into the entries,
// gathered contiguously in row order; then the rows' name table.
int read_indicators(old_input& in, std::int32_t ncols, row_collector** out) {
    std::int32_t present = 0;
    int st = read_int(in, &present);
    // Only the present word is read when the block is absent, unlike a cut block, where two more
    // words follow.
    if (st != 0 || present == 0) return st;
    std::int32_t count = 0, nz = 0;
    st = read_int(in, &count);
    if (st == 0) st = read_int(in, &nz);
    if (st != 0) return st;
    if (count < 0 || nz < 0) return ZLMERR_SAV_FILE_DATA;
    std::int32_t *col = nullptr, *kind = nullptr, *ind = nullptr;
    std::int64_t *beg = nullptr, *end = nullptr;
    double *rhs = nullptr, *val = nullptr;
    char* sense = nullptr;
    st = read_array(in, count, &col);
    if (st == 0) st = read_array(in, count, &kind);
    if (st == 0) st = read_array(in, count, &rhs);
    if (st == 0) st = read_array(in, count, &sense);
    if (st == 0) st = read_begins(in, count, &beg);
    if (st == 0) st = read_begins(in, count, &end);
    if (st == 0) st = read_array(in, nz, &ind);
    if (st == 0) st = read_array(in, nz, &val);
    // Each row has its own end, so rows may leave gaps between them. A begin of 4 and an end of 6
    // give two entries, 4 and 5. The column may be -1 as well as a real index.
    for (std::int32_t i = 0; st == 0 && i < count; ++i)
        if (beg[i] < 0 || beg[i] > end[i] || end[i] > nz || col[i] < -1 || col[i] >= ncols)
            st = ZLMERR_SAV_FILE_DATA;
    for (std::int32_t k = 0; st == 0 && k < nz; ++k)
        if (ind[k] < 0 || ind[k] >= ncols) st = ZLMERR_SAV_FILE_DATA;
    row_collector* rc = nullptr;
    // The collector is created only after all rows and entries passed the checks, so the appends
    // below can use begins and ends without testing them.
    if (st == 0) rc = rowcoll_create(in.env, count, nz, kRowsIndicator, &st);
    int rowcap = std::max(count, 1);
    std::int64_t nzcap = std::max<std::int64_t>(nz, 1);
    for (std::int32_t i = 0; st == 0 && i < count; ++i)
        st = rowcoll_append(in.env, rc, kRowsIndicator, &rowcap, &nzcap, static_cast<int>(end[i] - beg[i]),
                            ind + beg[i], val + beg[i], sense[i], rhs[i], col[i], kind[i]);
    if (st == 0) st = read_rows_names(in, rc);
    mem_free_env(in.env, &col);
    mem_free_env(in.env, &kind);
    mem_free_env(in.env, &rhs);
    mem_free_env(in.env, &sense);
    mem_free_env(in.env, &beg);
    mem_free_env(in.env, &end);
    mem_free_env(in.env, &ind);
    mem_free_env(in.env, &val);
    if (st != 0) {
        rowcoll_free(in.env, &rc);
        return st;
    }
    *out = rc;
    return 0;
}

// The quadratic-constraint block. The file is not trusted: negative
// counts, indices outside the columns, senses other than L, G and E and a
// name table of another size are refused; counts beyond the data left end
// at the end of the data (the arrays grow with what is read, the set with
// each record), and each record is brought to normal form. Records with
// no name table keep default names.
int read_qconstrs(old_input& in, std::int32_t ncols, qconstr_set** out) {
    *out = nullptr;
    std::int32_t present = 0, with_names = 0, n = 0;
    int st = read_int(in, &present);
    if (st != 0 || present == 0) return st;
    st = read_int(in, &with_names);
    if (st == 0) st = read_int(in, &n);
    if (st != 0) return st;
    if (n < 0) return ZLMERR_SAV_FILE_DATA;
    // Zeroed memory gives an empty set with no names, which is the state the first append and the
    // error path start from.
    auto* set = static_cast<qconstr_set*>(mem_env_calloc(in.env, 1, sizeof(qconstr_set)));
    if (set == nullptr) return ZLMERR_NO_MEMORY;
    auto inside = [ncols](const std::int32_t* cols, std::int64_t count) {
        for (std::int64_t k = 0; k < count; ++k)
            if (cols[k] < 0 || cols[k] >= ncols) return false;
        return true;
    };
    for (std::int32_t i = 0; st == 0 && i < n; ++i) {
        std::int32_t lin = 0, quad = 0, sense = 0;
        double rhs = 0.0;
        st = read_int(in, &lin);
        if (st == 0) st = read_int(in, &quad);
        if (st == 0) st = read_raw(in, &rhs, 8);
        if (st == 0 && in.reverse) reverse_items(&rhs, 1, 8);
        if (st == 0) st = read_int(in, &sense);
        // Both lengths are checked before they are used to read the five arrays of the record.
        if (st == 0 && (lin < 0 || quad < 0)) st = ZLMERR_SAV_FILE_DATA;
        // The sense is a whole word in the file with the letter in its low byte: 0x4C is 'L'. This
        // holds only after read_int has put the word in this machine's order.
        const char letter = static_cast<char>(sense & 0xff);
        if (st == 0 && letter != 'L' && letter != 'G' && letter != 'E') st = ZLMERR_SAV_FILE_DATA;
        std::int32_t *li = nullptr, *qr = nullptr, *qc = nullptr;
        double *lv = nullptr, *qv = nullptr;
        if (st == 0) st = read_array(in, lin, &li);
        if (st == 0) st = read_array(in, lin, &lv);
        if (st == 0) st = read_array(in, quad, &qr);
        if (st == 0) st = read_array(in, quad, &qc);
        if (st == 0) st = read_array(in, quad, &qv);
        if (st == 0 && !(inside(li, lin) && inside(qr, quad) && inside(qc, quad))) st = ZLMERR_SAV_FILE_DATA;
        if (st == 0) st = qcp_append_qconstr(in.env, set, 0, lin, quad, letter, rhs, li, lv, qr, qc, qv, nullptr);
        // The arrays belong to one record and are freed in each round, also after an error, when
        // the later ones are still null.
        mem_free_env(in.env, &li);
        mem_free_env(in.env, &lv);
        mem_free_env(in.env, &qr);
        mem_free_env(in.env, &qc);
        mem_free_env(in.env, &qv);
    }
    // The work charged is one unit plus one for each constraint stored, also when the loop stopped
    // early.
    clk_charge_env(in.env, static_cast<std::uint64_t>(set->count) + 1);
    if (st == 0 && with_names != 0) {
        std::int32_t count = 0;
        char** names = nullptr;
        char* store = nullptr;
        st = read_old_name_table(in, &count, &names, &store);
        // A count of -1 means no table and is accepted; a table of any other size than n, even an
        // empty one, is refused.
        if (st == 0 && count >= 0 && count != n) st = ZLMERR_SAV_FILE_DATA;
        if (st == 0 && count > 0) {
            set->names = names_create(env_allocator(in.env), count, 17 * static_cast<std::int64_t>(count), 'q', 1, &st);
            if (set->names == nullptr && st == 0) st = ZLMERR_NO_MEMORY;
            if (st == 0) st = names_add(env_allocator(in.env), set->names, count, names);
        }
        mem_free_env(in.env, &names);
        mem_free_env(in.env, &store);
    }
    if (st != 0) {
        qcp_free_qconstrs(in.env, &set);
        return st;
    }
    *out = set;
    return 0;
}

// Owns the signature and the texts until free_header. v holds the header words in file order and
// is indexed by the enum below. The sizes are 64-bit so that unsigned 32-bit values fit.
struct old_header {
    char* signature = nullptr;
    char* texts[5] = {};
    std::int32_t v[13] = {};
    std::int64_t ngroup_items = 0;
    std::int64_t colname_size = 0, rowname_size = 0, group_name_size = 0;
};

// The order is that of the words in the file, since read_header fills v from front to back. Moving
// a name changes which word it reads, and the 13 names must match the size of v.
enum : int { kHasBasis, kHasRanges, kHasColnames, kHasRownames, kHasGroupNames, kNcols, kNrows, kNgroupNames,
             kSense, kColspace, kRowspace, kNzspace, kNgroup };

// Frees the header's texts, and must run on each way out once a text was read. A text handed on to
// someone else has to be set to null first.
void free_header(zlmenv* env, old_header* h) {
    mem_free_env(env, &h->signature);
    for (char*& t : h->texts) mem_free_env(env, &t);
}

bool flag(std::int32_t v) { return v == 0 || v == 1; }

// Decides whether the byte order was right. A flag of 1 read in the wrong order is 16777216 and
// fails, while a 0 looks the same both ways, so the tests work together. The group counts are left
// to read_body, where a bad value is an error and not a reason to try the other order.
bool header_sound(const old_header& h) {
    const std::int32_t* v = h.v;
    return flag(v[kHasBasis]) && flag(v[kHasRanges]) && flag(v[kHasColnames]) && flag(v[kHasRownames]) &&
           v[kNcols] >= 0 && v[kNrows] >= 0 && v[kColspace] >= 0 && v[kRowspace] >= 0 && v[kNzspace] >= 0 &&
           (v[kSense] == 1 || v[kSense] == -1);
}

// Step 3 of the layout: the five texts and the counts.
int read_header(old_input& in, old_header* h) {
    int st = 0;
    // The texts are single bytes behind a length byte, so they read the same in both byte orders;
    // only the words after them can show a wrong order.
    for (char*& t : h->texts)
        if (st == 0) st = read_text(in, &t);
    for (std::int32_t& x : h->v)
        if (st == 0) st = read_int(in, &x);
    std::int32_t w[4] = {};
    for (std::int32_t& x : w)
        if (st == 0) st = read_int(in, &x);
    // This count stays signed, so read_body can refuse a negative one; the three store sizes are
    // taken as unsigned.
    h->ngroup_items = w[0];
    h->colname_size = static_cast<std::uint32_t>(w[1]);
    h->rowname_size = static_cast<std::uint32_t>(w[2]);
    h->group_name_size = static_cast<std::uint32_t>(w[3]);
    return st;
}

// Layout steps 5 to 11 into d.
int read_body(old_input& in, const old_header& h, const char* filename, problem_file_data* d) {
    const std::int32_t* v = h.v;
    // X, Y and Z are the allocated sizes in the file. The arrays are read at full size even though
    // only the first ncols or nrows entries are used, or the stream would fall out of step.
    const std::int64_t X = v[kColspace], Y = v[kRowspace], Z = v[kNzspace];
    const std::int32_t ncols = v[kNcols], nrows = v[kNrows];
    // The arrays are sized by the spaces and indexed by the counts.
    if (ncols > X || nrows > Y || v[kNgroup] < 0 || h.ngroup_items < 0 || v[kNgroupNames] < 0)
        return ZLMERR_SAV_FILE_DATA;
    d->ncols = ncols;
    d->nrows = nrows;
    d->objsense = v[kSense];
    d->objconst = 0.0;
    int st = read_array(in, X, &d->obj);
    if (st == 0) st = read_array(in, Y, &d->rhs);
    if (st == 0) st = read_array(in, X, &d->lb);
    if (st == 0) st = read_array(in, X, &d->ub);
    if (st == 0) st = read_array(in, Z, &d->matval);
    if (st == 0) st = read_array(in, Y, &d->sense);
    if (st == 0) st = read_begins(in, X, &d->matbeg);
    if (st == 0) st = read_array(in, X, &d->matcnt);
    if (st == 0) st = read_array(in, Z, &d->matind);
    if (st == 0 && v[kHasRanges]) st = read_array(in, Y, &d->rngval);
    if (st != 0) return st;
    for (std::int32_t j = 0; j < ncols; ++j) {
        // Columns may leave unused gaps, so each has a begin and a count. With Z = 10, begin 8 and
        // count 3 are refused because only 2 entries are left. Entries in a gap are not looked at.
        const std::int64_t b = d->matbeg[j], c = d->matcnt[j];
        if (b < 0 || c < 0 || b > Z || c > Z - b) return ZLMERR_SAV_FILE_DATA;
        for (std::int64_t p = b; p < b + c; ++p)
            if (d->matind[p] < 0 || d->matind[p] >= nrows) return ZLMERR_SAV_FILE_DATA;
    }
    // The group block, read and dropped.
    const std::int64_t ng = v[kNgroup];
    // Four arrays of 4-byte items with one item per group, then an index and an 8-byte value array
    // over the group items.
    for (int k = 0; st == 0 && k < 4; ++k) st = skip_items(in, ng, 4);
    if (st == 0) st = skip_items(in, h.ngroup_items, 4);
    if (st == 0) st = skip_items(in, h.ngroup_items, 8);
    // Names.
    if (st == 0)
        st = read_name_group(in, v[kHasColnames] != 0, ncols, h.colname_size, &d->colname, &d->colstore);
    if (st == 0)
        st = read_name_group(in, v[kHasRownames] != 0, nrows, h.rowname_size, &d->rowname, &d->rowstore);
    if (st == 0) st = read_name_group(in, v[kHasGroupNames] != 0, v[kNgroupNames], h.group_name_size, nullptr, nullptr);
    if (st == 0 && v[kHasBasis]) {
        // The basis is stored by the counts ncols and nrows, not by the larger spaces used for the
        // arrays above.
        st = read_array(in, ncols, &d->cstat);
        if (st == 0) st = read_array(in, nrows, &d->rstat);
    }
    if (st != 0) return st;

    const char* sig = h.signature;
    const std::size_t sl = std::strlen(sig);
    // The signature starts with five fixed letters, so a problem type stands at position 5. The
    // test is on length first, as a shorter signature has nothing there.
    const bool mip = sl >= 8 && std::strncmp(sig + 5, "MIP", 3) == 0;
    if (mip) {
        // A signature ending in 2.0 marks the older set layout, which lacks the has_extra word.
        // Reading that word anyway would shift all that follows.
        const bool old_sos = sl >= 3 && std::strcmp(sig + sl - 3, "2.0") == 0;
        std::int32_t has_types = 0, has_extra = 0, nsos = 0, items = 0;
        st = read_int(in, &has_types);
        if (st == 0 && !old_sos) st = read_int(in, &has_extra);
        if (st == 0) st = read_int(in, &nsos);
        if (st == 0) st = read_int(in, &items);
        if (st == 0 && (nsos < 0 || items < 0)) st = ZLMERR_SAV_FILE_DATA;
        if (st == 0 && has_types) st = read_array(in, X, &d->ctype);
        if (st == 0) st = read_array(in, nsos, &d->sos_type);
        if (st == 0 && old_sos) {
            // The older sets are read past and their types freed again, and d->nsos is not set, so
            // no set reaches the caller; a warning says so.
            st = skip_items(in, nsos, 4);
            if (st == 0) st = skip_items(in, nsos, 4);
            mem_free_env(in.env, &d->sos_type);
            if (st == 0 && nsos != 0) {
                zlmchannel* ch = in.env->channel[kChanWarning];
                chan_print(in.env, ch, "File '%s' has old format SOS definitions.\n", filename);
                chan_print(in.env, ch, "They will be ignored.\n");
            }
        } else if (st == 0) {
            if (has_extra) st = skip_items(in, nsos, 4);
            if (st == 0) st = read_begins(in, nsos, &d->sos_beg);
            if (st == 0) st = read_array(in, items, &d->sos_ind);
            if (st == 0) st = read_array(in, items, &d->sos_wt);
            if (st == 0) {
                // read_begins left this slot open. The total closes the last set and makes the
                // ascending test below bound the begins by items.
                d->sos_beg[nsos] = items;
                for (std::int32_t k = 0; st == 0 && k < nsos; ++k)
                    if (d->sos_beg[k] < 0 || d->sos_beg[k] > d->sos_beg[k + 1]) st = ZLMERR_SAV_FILE_DATA;
                for (std::int32_t k = 0; st == 0 && k < items; ++k)
                    if (d->sos_ind[k] < 0 || d->sos_ind[k] >= ncols) st = ZLMERR_SAV_FILE_DATA;
                // The counts are set only after begins and members passed, so they never describe
                // unchecked arrays.
                if (st == 0) d->nsos = nsos, d->nsos_members = items;
            }
        }
        if (st != 0) return st;
    }
    // Each further letter adds a block and needs the one before it: Q at position 8 for quadratic
    // terms, C at 9 for cuts, Q at 10 for quadratic constraints.
    const bool q = mip && sl >= 9 && sig[8] == 'Q';
    const bool c = q && sl >= 10 && sig[9] == 'C';
    const bool qc = c && sl >= 11 && sig[10] == 'Q';
    if (q) {
        std::int32_t qnz = 0, has_matrix = 0;
        st = read_int(in, &qnz);
        if (st == 0) st = read_int(in, &has_matrix);
        if (st != 0) return st;
        // With no quadratic entries nothing more is read for this block, even if the matrix word
        // is set.
        if (qnz < 1) has_matrix = 0;
        if (has_matrix) {
            st = read_begins(in, X, &d->qmatbeg);
            if (st == 0) st = read_array(in, X, &d->qmatcnt);
            if (st == 0) st = read_array(in, qnz, &d->qmatind);
        }
        // The values are a full matrix when begins, counts and indices came before them, and
        // otherwise a plain diagonal in qsep. With 5 columns and no matrix, a qnz of 3 is refused
        // below.
        if (st == 0 && qnz >= 1) st = read_array(in, qnz, has_matrix ? &d->qmatval : &d->qsep);
        if (st != 0) return st;
        if (has_matrix) {
            // The same range test as for the linear columns, but here the indices are columns too,
            // so the limit is ncols.
            for (std::int32_t j = 0; j < ncols; ++j) {
                const std::int64_t b = d->qmatbeg[j], n = d->qmatcnt[j];
                if (b < 0 || n < 0 || b > qnz || n > qnz - b) return ZLMERR_SAV_FILE_DATA;
                for (std::int64_t p = b; p < b + n; ++p)
                    if (d->qmatind[p] < 0 || d->qmatind[p] >= ncols) return ZLMERR_SAV_FILE_DATA;
            }
        } else if (qnz >= 1 && qnz < ncols) {
            return ZLMERR_SAV_FILE_DATA;  // one diagonal value per column
        }
        d->qnz = std::max(qnz, 0);
    }
    if (c) {
        // User cuts come first and lazy rows second, and their name tables further down follow in
        // the same order.
        st = read_rows(in, ncols, &d->usercuts);
        if (st == 0) st = read_rows(in, ncols, &d->lazy);
        if (st != 0) return st;
    }
    if (!qc) return 0;
    st = read_qconstrs(in, ncols, &d->qconstrs);
    // The names of the cuts, the indicators and the set names came with
    // version 920 of this layout.
    const int version = std::atoi(sig + (sl > 6 ? sl - 6 : 0));
    // Older versions end here without names or indicators; trying to read on would fail at the end
    // of the data. atoi gives 0 when those characters do not start with a number, so such a file
    // ends here as well.
    if (st != 0 || version < 920) return st;
    st = read_rows_names(in, d->usercuts);
    if (st == 0) st = read_rows_names(in, d->lazy);
    if (st == 0) st = read_indicators(in, ncols, &d->indicators);
    std::int32_t nnames = 0;
    if (st == 0) st = read_old_name_table(in, &nnames, &d->sos_name, &d->sos_store);
    // The table may be absent, giving -1, but if it is there it must name every set that was kept.
    if (st == 0 && nnames >= 0 && nnames != d->nsos) st = ZLMERR_SAV_FILE_DATA;
    return st;
}

}  // namespace

int sav_read_problem(zlmenv* env, const char* filename, io_stream* s, problem_file_data* out) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (filename == nullptr || out == nullptr || s == nullptr) return ZLMERR_NULL_POINTER;
    const std::int64_t hint_qnz = out->qnz;
    // read_body sets qnz only for files with a quadratic block, so it is cleared first to let the
    // others report zero.
    out->qnz = 0;
    // The parameter only picks which byte order is tried first; the second pass uses the other
    // one.
    old_input in{env, s, io_param_int(env, kParamSavReverse, 0) != 0, nullptr};
    old_header h;
    int st = 0;
    for (int pass = 0; pass < 2; ++pass) {
        int err = 0;
        in.converter = enc_open_converter(io_param_file_encoding(env), &err);
        if (in.converter == nullptr) return kErrConvert;
        st = read_text(in, &h.signature);
        // The signature does not depend on byte order, so a wrong one ends the read at once
        // without a second pass.
        if (st != 0 || h.signature == nullptr || std::strncmp(h.signature, "ZELMO", 5) != 0) {
            free_header(env, &h);
            ucnv_close(in.converter);
            return err_print(env, ZLMERR_NOT_SAV_FILE, filename);
        }
        st = read_header(in, &h);
        // Leaves the loop with the header filled and the converter open, both of which are needed
        // below. The other ways on free the header and close the converter first.
        if (st == 0 && header_sound(h)) break;
        free_header(env, &h);
        ucnv_close(in.converter);
        in.converter = nullptr;
        if (pass == 1) return err_print(env, ZLMERR_FILE_FORMAT, filename);
        in.reverse = !in.reverse;
        // The second pass starts again from the first byte, since signature and texts were already
        // consumed.
        if ((st = io_stream_rewind(s)) != 0) return st;
        // Clears the words and pointers of the first pass, so nothing read in the wrong order is
        // carried over.
        h = old_header{};
    }
    // Of the five texts only this one is kept and converted; the others were read to get past
    // them.
    st = convert_text(in, &h.texts[1]);
    if (st == 0) {
        out->objname = h.texts[1];
        // The name now belongs to out. Without this, free_header would free it while out still
        // points to it.
        h.texts[1] = nullptr;
        st = read_body(in, h, filename, out);
    }
    free_header(env, &h);
    ucnv_close(in.converter);
    if (st != 0) {
        // A failed read leaves no half-filled arrays with the caller, and the qnz value it passed
        // in is put back afterwards.
        io_free_problem_data(env, out);
        out->qnz = hint_qnz;
    }
    return st;
}

}  // namespace zelmo
