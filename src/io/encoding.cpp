// Text encodings at the API boundary: converters, names in and out, messages.
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstring>

#include "env/env.hpp"
#include "io/io.hpp"
#include "io/stream.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Holds an allocation from an allocator until it goes out of scope.
template <class T>
struct scratch {
    // Borrowed, and used again in the destructor, so it must outlive this object.
    mem_allocator* a;
    T* p = nullptr;
    explicit scratch(mem_allocator* alloc) : a(alloc) {}
    // Asks for one byte when count is 0, so a null result means only that memory ran out. Call it
    // once per object, since p is overwritten without a free.
    T* get(std::uint64_t count) {
        p = static_cast<T*>(mem_alloc(a, count == 0 ? 1 : count * sizeof(T)));
        return p;
    }
    // Hands the block to the caller, after which the destructor has nothing to free. Functions
    // here call it only once they have succeeded, so each early return cleans up by itself.
    T* release() {
        T* r = p;
        p = nullptr;
        return r;
    }
    ~scratch() {
        if (p != nullptr) mem_free(a, p);
    }
    // A copy would free the same block a second time.
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
};

// ICU warnings are not failures, so a result without room for its NUL passes this test. Callers
// that need the NUL check for that warning themselves.
inline bool icu_failed(UErrorCode e) { return U_FAILURE(e); }

}  // namespace

// Composes characters canonically: e followed by U+0301 becomes the single unit U+00E9. The status
// must hold no failure on entry, src and dst must be different buffers, and the result counts
// UTF-16 units. The normalizer belongs to ICU and must not be closed.
int32_t enc_nfc(const UChar* src, int32_t n, UChar* dst, int32_t cap, UErrorCode* st) {
    const UNormalizer2* nfc = unorm2_getNFCInstance(st);
    if (U_FAILURE(*st)) return 0;
    return unorm2_normalize(nfc, src, n, dst, cap, st);
}

namespace {

// Length in bytes of a text whose NUL has the given unit width.
std::size_t unit_strlen(const char* text, int width) {
    if (width == 1) return std::strlen(text);
    // Whole units are tested because a wide character may contain zero bytes. With width 2, the
    // bytes 41 00 42 00 00 00 give 4: the zeros after 41 and 42 do not end the text.
    std::size_t i = 0;
    for (;;) {
        bool zero = true;
        for (int k = 0; k < width; ++k) {
            if (text[i + k] != 0) {
                zero = false;
                break;
            }
        }
        if (zero) return i;
        i += static_cast<std::size_t>(width);
    }
}

bool converter_is_utf8(UConverter* conv) { return ucnv_getType(conv) == UCNV_UTF8; }

}  // namespace

// A null name, an empty one and "*" all select ICU's default converter. The caller owns the result
// and closes it with enc_close_converter.
UConverter* enc_open_converter(const char* name, int* error) {
    UErrorCode st = U_ZERO_ERROR;
    UConverter* conv = nullptr;
    if (name == nullptr || name[0] == '\0' || std::strcmp(name, "*") == 0) {
        conv = ucnv_open(nullptr, &st);
        // A plain ASCII default would give no character to bytes from 0x80 up. ISO-8859-1 agrees
        // with it below that and maps the rest, so E9 becomes U+00E9.
        if (!icu_failed(st) && conv != nullptr && ucnv_getType(conv) == UCNV_US_ASCII) {
            ucnv_close(conv);
            st = U_ZERO_ERROR;
            conv = ucnv_open("ISO-8859-1", &st);
        }
    } else {
        conv = ucnv_open(name, &st);
    }
    if (icu_failed(st) || conv == nullptr) {
        if (conv != nullptr) ucnv_close(conv);
        // Gives ICU's own code when there is one, and 1 when the converter is null without a code,
        // so *error is not 0 on failure.
        if (error != nullptr) *error = icu_failed(st) ? static_cast<int>(st) : 1;
        return nullptr;
    }
    if (error != nullptr) *error = 0;
    return conv;
}

void enc_close_converter(UConverter* conv) {
    if (conv != nullptr) ucnv_close(conv);
}

// Found by trial: the bytes 0 to 127 are converted and must come back unchanged. ICU works from
// the name here, so the state of conv itself is not disturbed.
int enc_converter_is_ascii_compatible(UConverter* conv) {
    if (conv == nullptr) return 0;
    UErrorCode st = U_ZERO_ERROR;
    const char* name = ucnv_getName(conv, &st);
    if (icu_failed(st) || name == nullptr) return 0;
    char in[128];
    for (int i = 0; i < 128; ++i) in[i] = static_cast<char>(i);
    // Has room for the widest case: 128 characters of 4 bytes and a byte order mark make 516
    // bytes.
    char out[999];
    st = U_ZERO_ERROR;
    int32_t n = ucnv_convert(name, "US-ASCII", out, sizeof out, in, 128, &st);
    // UTF-16 fails here with at least 256 bytes. An EBCDIC charset gives 128 bytes too, and only
    // the comparison below tells it apart.
    if (icu_failed(st) || n != 128) return 0;
    return std::memcmp(in, out, 128) == 0 ? 1 : 0;
}

// The width is also the number of zero bytes that end a text in this encoding. Multibyte charsets
// such as UTF-8 count as 1, since their NUL is a single byte.
int enc_unit_width(UConverter* conv) {
    if (conv == nullptr) return 1;
    switch (ucnv_getType(conv)) {
        case UCNV_UTF16_BigEndian:
        case UCNV_UTF16_LittleEndian:
        case UCNV_UTF16:
            return 2;
        case UCNV_UTF32_BigEndian:
        case UCNV_UTF32_LittleEndian:
        case UCNV_UTF32:
            return 4;
        default:
            return 1;
    }
}

int enc_is_ascii(const char* text) {
    if (text == nullptr) return 1;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p >= 0x80) return 0;
    return 1;
}

// len is an upper limit: an earlier NUL ends the text, and bytes behind it do not count.
int enc_is_ascii_n(const char* text, std::size_t len) {
    if (text == nullptr || len == 0) return 1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // Eight bytes at a time: the hot path of every 7-bit text file.
    std::size_t i = 0;
    while (i + 8 <= len) {
        std::uint64_t w;
        // Copying into w avoids an unaligned read, and the loop condition keeps all eight bytes
        // inside len.
        std::memcpy(&w, p + i, 8);
        // A high bit does not settle the answer, since a NUL may stand before it. The byte loop
        // below looks at the bytes in order: 61 00 E9 within one word is still 7-bit text, while
        // 61 E9 00 is not.
        if (w & 0x8080808080808080ull) break;
        // A NUL ends the text early; 7-bit up to here either way.
        if ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) break;
        i += 8;
    }
    // Handles the last bytes that fill no whole word, and finds the deciding byte after an early
    // break.
    for (; i < len; ++i) {
        if (p[i] == 0) return 1;
        if (p[i] >= 0x80) return 0;
    }
    return 1;
}

// Counts the bytes that are not continuation bytes (80 to BF), so C3 A9 counts once. The text must
// not be null and is not checked for being well formed.
std::int64_t enc_count_utf8_chars(const char* text) {
    std::int64_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x80 || *p > 0xBF) ++n;
    return n;
}

// *out is the name to use, and *owner is set only when memory was allocated, which the caller must
// then free. Otherwise *out points at the caller's own text, which must live as long as the name
// is used. A null text succeeds with a null *out.
int enc_name_in(zlmenv* env, const char* text, const char** out, char** owner) {
    *out = nullptr;
    *owner = nullptr;
    if (text == nullptr) return 0;
    UConverter* conv = env != nullptr ? env->converter : nullptr;
    // Pure ASCII is the same in UTF-8 and already normalized, so it needs no copy. Without a
    // converter the text passes as it is, neither checked nor normalized.
    if (conv == nullptr || (env->converter_ascii && enc_is_ascii(text))) {
        *out = text;
        return 0;
    }
    mem_allocator* a = env_alloc_of(env);
    const std::size_t len = unit_strlen(text, enc_unit_width(conv));
    // Two units for each input byte and one for the end: 5 bytes give 11 units and, below, 21
    // bytes of UTF-8. If normalizing needs more, ICU reports an overflow and the name is refused.
    const std::uint64_t units = 2 * static_cast<std::uint64_t>(len) + 1;
    scratch<UChar> u16(a), norm(a);
    scratch<char> utf8(a);
    if (u16.get(units) == nullptr || norm.get(units) == nullptr || utf8.get(4 * len + 1) == nullptr)
        return kErrNoMemory;
    UErrorCode st = U_ZERO_ERROR;
    // The converter is shared through env and keeps state between calls, so each name starts from
    // its initial state.
    ucnv_reset(conv);
    int32_t n16 = ucnv_toUChars(conv, u16.p, static_cast<int32_t>(units), text,
                                static_cast<int32_t>(len), &st);
    if (icu_failed(st)) return kErrEncoding;
    st = U_ZERO_ERROR;
    int32_t nn = enc_nfc(u16.p, n16, norm.p, static_cast<int32_t>(units), &st);
    if (icu_failed(st)) return kErrEncoding;
    st = U_ZERO_ERROR;
    int32_t n8 = 0;
    u_strToUTF8(utf8.p, static_cast<int32_t>(4 * len + 1), &n8, norm.p, nn, &st);
    // The result is used as a C string, so a conversion that left no room for the NUL counts as a
    // failure too.
    if (icu_failed(st) || st == U_STRING_NOT_TERMINATED_WARNING) return kErrEncoding;
    *owner = utf8.release();
    *out = *owner;
    return 0;
}

// Frees nothing when it fails: vec->count then covers the finished names, and enc_names_free
// releases them with both arrays. A null texts leaves vec untouched, and a negative count is taken
// as 0.
int enc_names_in(zlmenv* env, const char* const* texts, std::int64_t count, name_vector* vec) {
    if (texts == nullptr) return 0;
    mem_allocator* a = env_alloc_of(env);
    const std::uint64_t n = count > 0 ? static_cast<std::uint64_t>(count) : 0;
    vec->count = 0;
    // At least one slot is requested, so null means a failed allocation and not an empty list.
    vec->names = static_cast<const char**>(mem_calloc(a, n == 0 ? 1 : n, sizeof(char*)));
    vec->owned = static_cast<char**>(mem_calloc(a, n == 0 ? 1 : n, sizeof(char*)));
    if (vec->names == nullptr || vec->owned == nullptr) return kErrNoMemory;
    for (std::uint64_t i = 0; i < n; ++i) {
        int st = enc_name_in(env, texts[i], &vec->names[i], &vec->owned[i]);
        if (st != 0) return st;
        // Counted only after the name succeeded. A failed name leaves its owner slot null, so
        // nothing is lost.
        ++vec->count;
    }
    return 0;
}

void enc_names_free(zlmenv* env, name_vector* vec) {
    mem_allocator* a = env_alloc_of(env);
    if (vec->owned != nullptr) {
        // Only owned entries are freed; an entry of names may point at the caller's text or at the
        // same block. This must come before the arrays themselves are released.
        for (std::int64_t i = 0; i < vec->count; ++i) mem_free_and_null(a, &vec->owned[i]);
    }
    mem_free_and_null(a, &vec->owned);
    mem_free_and_null(a, &vec->names);
    vec->count = 0;
}

int enc_nul_bytes(zlmenv* env, int* width) {
    *width = enc_unit_width(env != nullptr ? env->converter : nullptr);
    return 0;
}

// The surplus is the space given less the bytes needed, terminator included. Space 10 for a
// 12-byte ASCII name gives -3 and kErrNegativeSurplus, which tells the caller how much to add.
int enc_name_out(zlmenv* env, char* buf, std::int64_t space, std::int64_t* surplus_out,
                 const char* itext, std::int64_t ispace, std::int64_t isurplus) {
    if (surplus_out != nullptr) *surplus_out = 0;
    UConverter* conv = env != nullptr ? env->converter : nullptr;
    const std::int64_t maxc = conv != nullptr ? ucnv_getMaxCharSize(conv) : 1;
    auto set_surplus = [&](std::int64_t s) {
        if (surplus_out != nullptr) *surplus_out = s;
        return s < 0 ? kErrNegativeSurplus : 0;
    };
    if (itext == nullptr || isurplus < 0) {
        // Without a complete internal name only an estimate is possible: the bytes it needed plus
        // 9 spare, each at the widest character, and one more. Space 20, ispace 50, isurplus -10
        // and maxc 1 give 20 - 69 - 1 = -50.
        const std::int64_t needed = ispace - isurplus;
        return set_surplus(space - (needed + 9) * maxc - 1);
    }
    const std::int64_t n = static_cast<std::int64_t>(std::strlen(itext));
    if (conv == nullptr || converter_is_utf8(conv) ||
        (env->converter_ascii && enc_is_ascii(itext))) {
        if (space >= n + 1) {
            std::memcpy(buf, itext, static_cast<std::size_t>(n + 1));
        } else if (space > 0 && buf != nullptr) {
            // A short buffer gets the beginning of the name without a NUL, and the negative
            // surplus marks it as incomplete.
            std::memcpy(buf, itext, static_cast<std::size_t>(space));
        }
        return set_surplus(space - n - 1);
    }
    mem_allocator* a = env_alloc_of(env);
    const int w = enc_unit_width(conv);
    scratch<UChar> u16(a);
    scratch<char> out(a);
    const std::uint64_t units = 2 * static_cast<std::uint64_t>(n) + 2;
    if (u16.get(units) == nullptr) return kErrNoMemory;
    UErrorCode st = U_ZERO_ERROR;
    int32_t n16 = 0;
    u_strFromUTF8(u16.p, static_cast<int32_t>(units), &n16, itext, static_cast<int32_t>(n), &st);
    if (icu_failed(st)) return kErrEncoding;
    // This is ICU's usual bound of ten spare characters at the widest size, plus the terminator: 5
    // units with maxc 3 and w 1 give 46 bytes.
    const std::uint64_t cap = static_cast<std::uint64_t>(n16 + 10) * maxc + w;
    if (out.get(cap) == nullptr) return kErrNoMemory;
    st = U_ZERO_ERROR;
    ucnv_reset(conv);
    int32_t v = ucnv_fromUChars(conv, out.p, static_cast<int32_t>(cap), u16.p, n16, &st);
    if (icu_failed(st)) return kErrEncoding;
    // A converted name is written whole or not at all, since a cut could fall inside a character.
    // Its end takes w zero bytes, not one.
    if (space >= v + w && buf != nullptr) {
        std::memcpy(buf, out.p, static_cast<std::size_t>(v));
        std::memset(buf + v, 0, static_cast<std::size_t>(w));
    }
    return set_surplus(space - v - w);
}

// Packs the names one after another into store, each with its terminator, and points name_out[i]
// at its start. All conversion goes to a temporary block first, so a failure leaves store as it
// was.
int enc_names_out(zlmenv* env, char** name_out, char* store, std::int64_t store_space,
                  std::int64_t* surplus_out, char* const* inames, std::int64_t count,
                  const char* istore, std::int64_t ispace, std::int64_t isurplus) {
    if (surplus_out != nullptr) *surplus_out = 0;
    UConverter* conv = env != nullptr ? env->converter : nullptr;
    const std::int64_t maxc = conv != nullptr ? ucnv_getMaxCharSize(conv) : 1;
    if (inames == nullptr || istore == nullptr || isurplus < 0) {
        // Nothing was converted: the room asked for is an upper bound of the
        // converted text, the UTF-8 bytes of the names with their zeros
        // (space minus surplus of the internal store) and 10 spare bytes a
        // name, each byte at the encoding's widest character. It is measured
        // from the caller's own space, so a caller that adds the missing
        // amount to its store always gets the names the next time; counted
        // from the internal surplus alone it understated what was missing
        // whenever the internal store was not empty but too small (a 100-byte
        // name asked for 41 bytes in a 10-byte store, and failed again there).
        const std::int64_t needed = ispace - isurplus;
        // For example, a store of 100 bytes, 60 needed bytes, 3 names and maxc 2 give 100 - (60 +
        // 30) * 2 = -80.
        if (surplus_out != nullptr) *surplus_out = store_space - (needed + 10 * count) * maxc;
        return kErrNegativeSurplus;
    }
    mem_allocator* a = env_alloc_of(env);
    const int w = enc_unit_width(conv);
    const bool passthrough = conv == nullptr || converter_is_utf8(conv);
    // One UTF-16 buffer serves all names in turn, so it is sized for the longest.
    std::int64_t longest = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t l = inames[i] != nullptr ? static_cast<std::int64_t>(std::strlen(inames[i])) : 0;
        if (l > longest) longest = l;
    }
    // The same bound as above plus a terminator for each name: ispace 100, isurplus 40, 3 names,
    // maxc 3 and w 1 give 3 * 90 + 3 = 273.
    const std::uint64_t cap =
        static_cast<std::uint64_t>(maxc) * static_cast<std::uint64_t>(ispace + 10 * count - isurplus) +
        static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(count);
    scratch<char> tmp(a);
    scratch<UChar> u16(a);
    const std::uint64_t units = 2 * static_cast<std::uint64_t>(longest) + 4;
    if (tmp.get(cap) == nullptr || u16.get(units) == nullptr) return kErrNoMemory;
    std::uint64_t used = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        // A null name is stored as an empty one, so it still gets a terminator and a pointer.
        const char* nm = inames[i] != nullptr ? inames[i] : "";
        const std::size_t n = std::strlen(nm);
        // Set before it is known whether the names fit, so these pointers may be used only when
        // the call returns 0.
        if (name_out != nullptr) name_out[i] = store + used;
        if (passthrough || (env->converter_ascii && enc_is_ascii(nm))) {
            if (used + n + w > cap) return kErrEncoding;
            std::memcpy(tmp.p + used, nm, n);
            used += n;
        } else {
            UErrorCode st = U_ZERO_ERROR;
            int32_t n16 = 0;
            u_strFromUTF8(u16.p, static_cast<int32_t>(units), &n16, nm, static_cast<int32_t>(n), &st);
            if (icu_failed(st)) return kErrEncoding;
            st = U_ZERO_ERROR;
            // Each name must be readable by itself, so no state may carry over from the one
            // before.
            ucnv_reset(conv);
            // The room offered leaves out w bytes, so the terminator written below always fits.
            int32_t v = ucnv_fromUChars(conv, tmp.p + used, static_cast<int32_t>(cap - used - w),
                                        u16.p, n16, &st);
            if (icu_failed(st)) return kErrEncoding;
            used += static_cast<std::uint64_t>(v);
        }
        std::memset(tmp.p + used, 0, static_cast<std::size_t>(w));
        used += static_cast<std::uint64_t>(w);
    }
    const std::int64_t surplus = store_space - static_cast<std::int64_t>(used);
    // One copy after everything has been measured: either all names arrive or none.
    if (surplus >= 0 && used > 0) std::memcpy(store, tmp.p, used);
    if (surplus_out != nullptr) *surplus_out = surplus;
    return surplus < 0 ? kErrNegativeSurplus : 0;
}

// Replaces a UTF-8 message by its form in the environment's encoding, within the same buffer. It
// returns 0 without a change when there is nothing to convert.
int enc_text_out_inplace(zlmenv* env, char* text, std::size_t buf_size) {
    UConverter* conv = env != nullptr ? env->converter : nullptr;
    if (conv == nullptr || converter_is_utf8(conv)) return 0;
    if (env->converter_ascii && enc_is_ascii(text)) return 0;
    if (text == nullptr) return 0;
    constexpr std::size_t kLimit = 4096;
    const std::size_t cap_total = buf_size < kLimit ? buf_size : kLimit;
    const int w = enc_unit_width(conv);
    // Besides refusing a buffer with no room for text, this keeps the unsigned cap_total - w below
    // from wrapping.
    if (cap_total <= static_cast<std::size_t>(w)) return kErrEncoding;
    UChar u16[kLimit];
    UErrorCode st = U_ZERO_ERROR;
    int32_t n16 = 0;
    // The -1 makes ICU read up to the NUL. A message of more than 4096 units ends as an overflow
    // error and stays unconverted.
    u_strFromUTF8(u16, static_cast<int32_t>(kLimit), &n16, text, -1, &st);
    if (icu_failed(st) || n16 > static_cast<int32_t>(kLimit)) return kErrEncoding;
    // Convert into a side buffer first: a failure must leave the message as
    // it was, and the UTF-16 form is already out of the text buffer.
    char out[kLimit];
    st = U_ZERO_ERROR;
    ucnv_reset(conv);
    int32_t v = ucnv_fromUChars(conv, out, static_cast<int32_t>(cap_total - w), u16, n16, &st);
    // With cap_total 10 and w 1 the limit is 9, and the longest accepted result is 8 bytes: 9
    // would fill the room and raise the warning.
    if (icu_failed(st) || st == U_STRING_NOT_TERMINATED_WARNING ||
        static_cast<std::size_t>(v) + w > cap_total)
        return kErrEncoding;
    std::memcpy(text, out, static_cast<std::size_t>(v));
    std::memset(text + v, 0, static_cast<std::size_t>(w));
    return 0;
}

// The caller owns *out, which is an empty string for a null or empty text. Only a lack of memory
// is reported; a converter that cannot be opened also gives the empty string and 0.
int enc_from_latin1(zlmenv* env, const char* text, char** out) {
    mem_allocator* a = env_alloc_of(env);
    *out = nullptr;
    const std::size_t n = text != nullptr ? std::strlen(text) : 0;
    scratch<char> res(a);
    scratch<UChar> u16(a), norm(a);
    if (res.get(4 * n + 1) == nullptr || u16.get(2 * n + 2) == nullptr ||
        norm.get(2 * n + 2) == nullptr)
        return kErrNoMemory;
    res.p[0] = '\0';
    int err = 0;
    UConverter* conv = enc_open_converter("ISO-8859-1", &err);
    if (conv != nullptr) {
        // Tries the whole text first, then ever shorter beginnings until one converts. If "abc"
        // failed, "ab" would be next. Stopping at 1 keeps the unsigned k from passing below zero.
        for (std::size_t k = n; k >= 1; --k) {
            UErrorCode st = U_ZERO_ERROR;
            int32_t n16 = ucnv_toUChars(conv, u16.p, static_cast<int32_t>(2 * n + 2), text,
                                        static_cast<int32_t>(k), &st);
            int32_t nn = 0;
            if (!icu_failed(st))
                nn = enc_nfc(u16.p, n16, norm.p,
                                     static_cast<int32_t>(2 * n + 2), &st);
            if (!icu_failed(st)) {
                int32_t n8 = 0;
                u_strToUTF8(res.p, static_cast<int32_t>(4 * k + 1), &n8, norm.p, nn, &st);
            }
            if (!icu_failed(st)) break;
            // Drops what a failed attempt may have left, so the result stays an empty string if no
            // attempt succeeds.
            res.p[0] = '\0';
        }
        enc_close_converter(conv);
    }
    *out = res.release();
    return 0;
}

int enc_convert_one_char(UConverter* conv, const char* text, std::size_t avail, char out[32],
                         int* consumed, int* substituted) {
    *consumed = 0;
    *substituted = 0;
    if (avail == 0) return kErrEncoding;
    const std::uint8_t* s = reinterpret_cast<const std::uint8_t*>(text);
    int32_t i = 0;
    UChar32 c;
    // Moves i past one character and gives a negative c for a malformed sequence or one cut off by
    // avail.
    U8_NEXT(s, i, static_cast<int32_t>(avail), c);
    if (c < 0) return kErrEncoding;
    // Two units, because a character above U+FFFF needs a surrogate pair: U+1F600 takes 4 bytes of
    // text and sets nu to 2.
    UChar u[2];
    int32_t nu = 0;
    U16_APPEND_UNSAFE(u, nu, c);
    char* target = out;
    const UChar* src = u;
    UErrorCode st = U_ZERO_ERROR;
    ucnv_reset(conv);
    // The flush flag marks the end of the input, so a stateful encoding also writes its closing
    // bytes. Nothing goes past the 32 bytes of out.
    ucnv_fromUnicode(conv, &target, out + 32, &src, u + nu, nullptr, true, &st);
    // A converter set to stop at characters it cannot map reports this status. It counts as
    // success here, with *consumed moved past the character so the caller can go on.
    if (st == U_INVALID_CHAR_FOUND) {
        *substituted = 1;
    } else if (icu_failed(st)) {
        return kErrEncoding;
    }
    *consumed = i;
    return 0;
}

// Encodes the text with conv and decodes the result back to UTF-8, so a caller can see what
// survives. Both results belong to the caller and are set only on success; one whose pointer is
// null is freed here.
int enc_roundtrip_text(mem_allocator* a, UConverter* conv, int percent_escape, const char* text,
                       std::size_t len, char** enc_out, std::size_t* enc_len, char** back_out,
                       std::size_t* back_len) {
    UConverter* own = nullptr;
    if (conv == nullptr) {
        int err = 0;
        own = enc_open_converter(nullptr, &err);
        if (own == nullptr) return kErrEncoding;
        conv = own;
    }
    // Closes only a converter opened here, on every way out. One passed in by the caller leaves
    // own null and stays open.
    struct closer {
        UConverter* c;
        ~closer() { enc_close_converter(c); }
    } guard{own};
    const int w = enc_unit_width(conv);
    const bool ascii = enc_converter_is_ascii_compatible(conv) != 0;
    const std::size_t maxc = static_cast<std::size_t>(ucnv_getMaxCharSize(conv));
    // With len 5, maxc 3 and w 1 this is 46 bytes. Escapes need no extra room, since three
    // characters become one byte.
    const std::size_t cap = (len + 10) * maxc + w;
    scratch<char> enc(a), back(a);
    if (enc.get(cap) == nullptr) return kErrNoMemory;
    std::size_t o = 0;
    auto hexval = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < len;) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (percent_escape && b == '%') {
            // Both digits must lie inside len: at i 0, a length of 3 passes and a length of 2
            // fails.
            if (i + 2 >= len) return kErrEncoding;
            int hi = hexval(text[i + 1]), lo = hexval(text[i + 2]);
            if (hi < 0 || lo < 0) return kErrEncoding;
            // An escape stands for a raw byte of the target encoding, so %41 stores 0x41 directly
            // without the converter.
            enc.p[o++] = static_cast<char>(hi * 16 + lo);
            i += 3;
            continue;
        }
        std::size_t n;
        // The lead byte gives the length of the sequence, so C3 means 2 bytes. A stray
        // continuation byte, or one from F8 up, is refused.
        if (b < 0x80) n = 1;
        else if (b >= 0xC0 && b <= 0xDF) n = 2;
        else if (b >= 0xE0 && b <= 0xEF) n = 3;
        else if (b >= 0xF0 && b <= 0xF7) n = 4;
        else return kErrEncoding;
        if (i + n > len) return kErrEncoding;
        // The shortcut holds only when the encoding keeps ASCII bytes unchanged; in UTF-16 even a
        // plain letter must go through the converter.
        if (n == 1 && ascii) {
            enc.p[o++] = static_cast<char>(b);
        } else {
            UErrorCode st = U_ZERO_ERROR;
            int32_t v = ucnv_fromAlgorithmic(conv, UCNV_UTF8, enc.p + o,
                                             static_cast<int32_t>(cap - o - w), text + i,
                                             static_cast<int32_t>(n), &st);
            if (icu_failed(st)) return kErrEncoding;
            o += static_cast<std::size_t>(v);
        }
        i += n;
    }
    std::memset(enc.p + o, 0, static_cast<std::size_t>(w));
    // Four bytes of UTF-8 for each encoded byte plus a reserve, so an empty result still gets 41
    // bytes.
    const std::size_t bcap = 4 * o + 41;
    if (back.get(bcap) == nullptr) return kErrNoMemory;
    UErrorCode st = U_ZERO_ERROR;
    // ICU is offered one byte less than the buffer holds, so the NUL below stays inside it even
    // when the text fills its room.
    int32_t bl = ucnv_toAlgorithmic(UCNV_UTF8, conv, back.p, static_cast<int32_t>(bcap - 1), enc.p,
                                    static_cast<int32_t>(o), &st);
    if (icu_failed(st)) return kErrEncoding;
    back.p[bl] = '\0';
    // Neither length counts the terminator.
    if (enc_len != nullptr) *enc_len = o;
    if (back_len != nullptr) *back_len = static_cast<std::size_t>(bl);
    // The blocks are handed over only now, after the last step that can fail.
    if (enc_out != nullptr) *enc_out = enc.release();
    if (back_out != nullptr) *back_out = back.release();
    return 0;
}

}  // namespace zelmo
