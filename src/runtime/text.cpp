/*
 * Supplies character tables, default object names, wildcard searches over names, number
 * formatting, long-line reading and small copying helpers. A search enters through str_match_names
 * or str_match_names_records, which pick the source of the i-th name: an array, a generated
 * default or a getter. match_names then tests each name with str_wildcard_match, which runs
 * glob_match on successive cuts of the pattern, and hands back a marks array with the first and
 * last hit. Generated row names live in a per-thread scratch buffer, so a later one on the same
 * thread overwrites an earlier one.
 */
#include "runtime/text.hpp"

#include <climits>
#include <cstdarg>
#include <cstring>

#include "io/io.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo_constants.h"

// ---- character classes (exported data)

// Codes 32 to 126.
extern "C" __attribute__((visibility("default"))) const int ZLMisprintlookup[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,
};

// Tab, line feed, vertical tab, form feed, carriage return and blank.
extern "C" __attribute__((visibility("default"))) const int ZLMisspacelookup[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// '0' to '9'.
extern "C" __attribute__((visibility("default"))) const int ZLMisdigitlookup[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// 'a' to 'z'.
extern "C" __attribute__((visibility("default"))) const int ZLMislowerlookup[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
};

// 'A' to 'Z'.
extern "C" __attribute__((visibility("default"))) const int ZLMisupperlookup[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// Each code itself, 'A' to 'Z' mapped to 'a' to 'z'.
extern "C" __attribute__((visibility("default"))) const int ZLMtolowerlookup[128] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,
    64, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 91, 92, 93, 94, 95,
    96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
};

// Each code itself, 'a' to 'z' mapped to 'A' to 'Z'.
extern "C" __attribute__((visibility("default"))) const int ZLMtoupperlookup[128] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,
    64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,
    80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95,
    96, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,
    80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 123, 124, 125, 126, 127,
};

namespace zelmo {

namespace {

// The letter and the decimal of i + 1; rows get a second NUL after it.
const char* default_name(char* buf, char letter, std::int64_t i) {
    // For i = 0 and letter 'x' this gives "x1". The largest 64-bit index has 19 digits after
    // adding 1, so a row name can take 22 bytes: letter, digits and two NULs. The index must not
    // be negative.
    buf[0] = letter;
    int n = str_from_u64(buf + 1, static_cast<std::uint64_t>(i) + 1);
    if (letter == 'c') buf[n + 2] = '\0';
    return buf;
}

// Marks the objects 0..count-1 whose name (name_of(i)) matches pattern.
template <class NameOf>
int match_names(zlmenv* env, int count, NameOf name_of, const char* pattern, int* first_out,
                int* last_out, int** marks_out) {
    *marks_out = nullptr;
    // The outputs are cleared before anything can fail, so on an error return the caller sees NULL
    // marks and -1 for both positions. Either position pointer may be NULL.
    if (first_out != nullptr) *first_out = -1;
    if (last_out != nullptr) *last_out = -1;
    if (count < 0) return ZLMERR_BAD_ARGUMENT;
    int* marks = mem_env_alloc_array<int>(env, count);
    if (marks == nullptr) return ZLMERR_NO_MEMORY;
    int first = -1;
    int last = -1;
    for (int i = 0; i < count; ++i) {
        // The name is used only within this round, so name_of may return the same buffer each time
        // with new contents.
        const char* name = name_of(i);
        // A NULL pattern marks every object. A missing name is matched as the empty string, so "*"
        // marks it and "?" does not.
        marks[i] = pattern == nullptr || str_wildcard_match(name != nullptr ? name : "", pattern);
        if (marks[i]) {
            if (first < 0) first = i;
            last = i;
        }
    }
    // Fetching, matching and marking: about three units a name.
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(count));
    *marks_out = marks;
    // With hits at 2, 5 and 6 the caller gets first 2 and last 6; without a hit both stay -1 and
    // the status is still 0. The marks array now belongs to the caller.
    if (first_out != nullptr) *first_out = first;
    if (last_out != nullptr) *last_out = last;
    return 0;
}

using name_getter = const char* (*)(zlmenv*, zlmlp*, int);

int match_by_getter(zlmenv* env, zlmlp* lp, name_getter get, int count, const char* pattern,
                    int* first_out, int* last_out, int** marks_out) {
    // An unknown kind arrives here as a NULL getter. The outputs are cleared just as match_names
    // does, so callers see the same state for either refusal.
    if (get == nullptr) {
        *marks_out = nullptr;
        if (first_out != nullptr) *first_out = -1;
        if (last_out != nullptr) *last_out = -1;
        return ZLMERR_BAD_ARGUMENT;
    }
    return match_names(
        env, count, [env, lp, get](int i) { return get(env, lp, i); }, pattern, first_out,
        last_out, marks_out);
}

}  // namespace

// Answers 1 when all of a is found at the start of b; an empty a is found in any b. The comparison
// is one-sided: an upper-case letter in a also accepts its lower case in b, while a lower-case
// letter in a accepts only itself. "MIN" accepts "minimize", but "min" does not accept "MINIMIZE".
int str_eq_prefix_nocase(const char* a, const char* b) {
    for (; *a != '\0'; ++a, ++b) {
        auto c = static_cast<unsigned char>(*a);
        auto d = static_cast<unsigned char>(*b);
        if (d == c) continue;
        // The table has 128 entries, so bytes from 128 up must match exactly. If b ends first, d
        // is 0, which no character of a maps to, and the loop stops before reading past b.
        if (c < 128 && d == ZLMtolowerlookup[c]) continue;
        return 0;
    }
    return 1;
}

// Needs n + 1 bytes in buf. With n zero or negative just the NUL is written.
void str_fill_blanks(char* buf, std::int64_t n) {
    std::int64_t i = 0;
    for (; i < n; ++i) buf[i] = ' ';
    buf[i] = '\0';
}

char* str_name_scratch(zlmenv*) {
    // One buffer per thread: threads do not disturb each other, but the next use on the same
    // thread replaces the contents.
    static thread_local char scratch[kNameScratchSize];
    return scratch;
}

// An index out of range gives "" and not NULL. A stored name is returned as the caller's own
// pointer, and buf is written only when there is no names array.
const char* str_col_name(const char* const* names, std::int64_t count, std::int64_t i,
                         char* buf) {
    if (i < 0 || i >= count) return "";
    if (names != nullptr) return names[i];
    return default_name(buf, 'x', i);
}

const char* str_row_name(zlmenv* env, const char* const* names, std::int64_t count,
                         std::int64_t i) {
    if (i < 0 || i >= count) return "";
    if (names != nullptr) return names[i];
    // Rows use the letter 'c' and columns 'x', so the first row is "c1" and the first column "x1".
    // Copy the result if it must outlive the next default row name on this thread.
    return default_name(str_name_scratch(env), 'c', i);
}

// There is no NUL test of its own here: the scan ends at the terminator because NUL is not a blank
// character. str_span_nonspace has to test for it explicitly.
std::size_t str_span_space(const char* s) {
    std::size_t n = 0;
    while (str_is_space(static_cast<unsigned char>(s[n]))) ++n;
    return n;
}

std::size_t str_span_nonspace(const char* s) {
    std::size_t n = 0;
    while (s[n] != '\0' && !str_is_space(static_cast<unsigned char>(s[n]))) ++n;
    return n;
}

int str_has_wildcard(const char* s) {
    return s != nullptr && std::strpbrk(s, "*?") != nullptr ? 1 : 0;
}

namespace {

// Glob match of the whole name against pattern[p, pend): greedy, backing up
// to the latest '*' only. A later '*' can absorb whatever an earlier one
// would, so this equals trying every split of every '*', in time
// proportional to name x pattern instead of exponential in the stars.
int glob_match(const unsigned char* n, const unsigned char* p, const unsigned char* pend) {
    // star_p is the pattern just after the latest '*', star_n the place in the name where the text
    // after that star is being tried. For "abab" against "*ab", the first "ab" matches but name is
    // left over; the star takes one character, then two, and the last "ab" fits.
    const unsigned char* star_p = nullptr;
    const unsigned char* star_n = nullptr;
    for (;;) {
        if (p < pend && *p == '*') {
            star_p = ++p;
            star_n = n;
            continue;
        }
        // The name may end only together with the pattern. Trailing stars have already been
        // stepped over above, so "ab" matches "ab**".
        if (*n == '\0') {
            if (p == pend) return 1;
        } else if (p < pend && (*p == '?' || *p == *n)) {
            ++p;
            ++n;
            continue;
        }
        // Without a star to fall back on, or once the star has taken the whole name, no other
        // split is left. This bound also ends the loop, since star_n moves forward on each retry.
        if (star_p == nullptr || *star_n == '\0') return 0;
        n = ++star_n;
        p = star_p;
    }
}

}  // namespace

// A newline in the pattern matches a newline of the name, but it also ends
// the pattern when it meets the end of the name. So the name matches when
// it matches, as a whole, the pattern cut at its end or at any newline.
int str_wildcard_match(const char* name, const char* pattern) {
    const auto* n = reinterpret_cast<const unsigned char*>(name);
    const auto* p = reinterpret_cast<const unsigned char*>(pattern);
    for (const unsigned char* q = p;; ++q) {
        if (*q != '\0' && *q != '\n') continue;
        // The pattern "x1\nx2" is tried first as "x1" and then as the whole text, so the name "x1"
        // matches and "x2" alone does not.
        if (glob_match(n, p, q)) return 1;
        if (*q == '\0') return 0;
    }
}

int str_match_names(zlmenv* env, zlmlp* lp, const char* const* names, int count, char kind,
                    const char* pattern, int* first_out, int* last_out, int** marks_out) {
    // Default names are built here and not in the thread's scratch buffer, so a search leaves a
    // row name the caller still holds there untouched.
    char buf[kNameScratchSize];
    // A names array takes precedence, and kind is then not looked at.
    if (names != nullptr)
        return match_names(
            env, count, [names](int i) { return names[i]; }, pattern, first_out, last_out,
            marks_out);
    switch (kind) {
        case 'c':
        case 'r': {
            // The kind and the letter differ: kind 'c' produces "x1", "x2" and kind 'r' produces
            // "c1", "c2", in step with str_col_name and str_row_name.
            char letter = kind == 'c' ? 'x' : 'c';
            return match_names(
                env, count, [&buf, letter](int i) { return default_name(buf, letter, i); },
                pattern, first_out, last_out, marks_out);
        }
        case 'i':
            return match_by_getter(env, lp, ind_name, count, pattern, first_out, last_out,
                                   marks_out);
        case 'q':
            return match_by_getter(env, lp, qcp_get_qconstr_name, count, pattern, first_out,
                                   last_out, marks_out);
        case 's':
            return match_by_getter(env, lp, sos_name, count, pattern, first_out, last_out,
                                   marks_out);
        default:
            // The NULL getter turns an unknown kind into ZLMERR_BAD_ARGUMENT with cleared outputs.
            return match_by_getter(env, lp, nullptr, count, pattern, first_out, last_out,
                                   marks_out);
    }
}

int str_match_names_records(zlmenv* env, zlmlp* lp, const void* const* records, int count,
                            char kind, const char* pattern, int* first_out, int* last_out,
                            int** marks_out) {
    if (records != nullptr)
        return match_names(
            env, count,
            [records](int i) {
                const char* name;
                // Each record must begin with its name pointer, whatever follows it. Copying the
                // bytes out reads it without knowing the record's type. The records themselves
                // must not be NULL, though the name may be.
                std::memcpy(&name, records[i], sizeof name);
                return name;
            },
            pattern, first_out, last_out, marks_out);
    name_getter get = nullptr;
    switch (kind) {
        case 'f': get = filter_name; break;
        case 'p': get = pool_soln_name; break;
        case 'm': get = mipstart_name; break;
        default: break;
    }
    return match_by_getter(env, lp, get, count, pattern, first_out, last_out, marks_out);
}

void* sys_identity(void* p, ...) { return p; }

std::size_t str_length(const char* s) { return std::strlen(s); }
std::size_t str_length_or_zero(const char* s) { return s == nullptr ? 0 : std::strlen(s); }

// The copy comes from a and is the caller's to release. NULL can mean a NULL s, a size that does
// not fit or a failed allocation; the caller cannot tell these apart.
char* str_dup(mem_allocator* a, const char* s) {
    if (s == nullptr) return nullptr;
    std::size_t len = std::strlen(s);
    std::uint64_t total = 0;
    if (!mem_size_add1(&total, 1, static_cast<std::uint64_t>(len) + 1)) return nullptr;
    auto* copy = static_cast<char*>(mem_alloc(a, len + 1));
    if (copy != nullptr) std::memcpy(copy, s, len + 1);
    return copy;
}

int str_ends_with(const char* text, const char* suffix) {
    if (text == nullptr || suffix == nullptr) return 0;
    std::size_t ls = std::strlen(suffix);
    // Every non-NULL text ends with the empty suffix.
    if (ls == 0) return 1;
    std::size_t lt = std::strlen(text);
    // Keeps text + lt - ls from pointing before the text. For "a.lp" and ".lp" the comparison
    // starts at offset 4 - 3 = 1.
    if (lt < ls) return 0;
    return std::memcmp(text + lt - ls, suffix, ls) == 0 ? 1 : 0;
}

namespace {
// Measures up to the first zero unit and returns bytes, not units, without the terminator: two
// units give 4 bytes in UTF-16 and 8 in UTF-32. Units are copied out, so s need not be aligned.
template <class Unit>
std::size_t unit_string_bytes(const void* s) {
    const auto* p = static_cast<const unsigned char*>(s);
    std::size_t n = 0;
    for (;; ++n) {
        Unit u;
        std::memcpy(&u, p + n * sizeof(Unit), sizeof u);
        if (u == 0) return n * sizeof(Unit);
    }
}
}  // namespace

std::size_t str_utf16_bytes(const void* s) { return unit_string_bytes<std::uint16_t>(s); }
std::size_t str_utf32_bytes(const void* s) { return unit_string_bytes<std::uint32_t>(s); }

// Writes the digits and a NUL and returns the length without the NUL. buf needs up to 21 bytes, as
// the largest value has 20 digits.
int str_from_u64(char* buf, std::uint64_t v) {
    char digits[20];
    int n = 0;
    // The digits come out lowest first, 507 as 7, 0, 5, and are reversed below. Testing at the end
    // of the loop makes 0 come out as "0".
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = 0; i < n; ++i) buf[i] = digits[n - 1 - i];
    buf[n] = '\0';
    return n;
}

int str_from_i64(char* buf, std::int64_t v) {
    if (v >= 0) return str_from_u64(buf, static_cast<std::uint64_t>(v));
    // The sign counts in the returned length: -42 gives 3.
    buf[0] = '-';
    // The magnitude taken as unsigned, so INT64_MIN converts too.
    return 1 + str_from_u64(buf + 1, 0 - static_cast<std::uint64_t>(v));
}

// Reads one line of any length into a buffer that grows and can be reused from call to call. The
// newline is kept and counted in *len_out, and a call that finds no more bytes returns 0 with
// length 0. On an error *len_out stays 0 and the buffer remains the caller's to release.
int str_read_long_line(zlmenv* env, io_stream* stream, char** buf_io, std::int64_t* cap_io,
                       std::int64_t* len_out) {
    // Chunks of at most 8192 bytes; io_read_line keeps one byte for its NUL.
    constexpr std::size_t kChunk = 8192;
    char chunk[kChunk + 1];
    char* buf = *buf_io;
    // A NULL buffer has capacity 0 whatever *cap_io holds, so the first chunk allocates.
    std::int64_t cap = buf == nullptr ? 0 : *cap_io;
    std::int64_t pos = 0;
    *len_out = 0;
    for (;;) {
        std::uint64_t got = 0;
        int status = io_read_line(chunk, sizeof chunk, &got, stream);
        if (status != 0) return status;
        if (got == 0) break;
        // Checked before adding, because signed overflow is undefined; the test on need / 2 below
        // guards the growth in the same way.
        if (got > static_cast<std::uint64_t>(INT64_MAX - pos)) return ZLMERR_OVERFLOW;
        std::int64_t need = pos + static_cast<std::int64_t>(got);
        if (need >= cap) {
            if (need / 2 > INT64_MAX - need) return ZLMERR_OVERFLOW;
            // Growing by half the need keeps the number of reallocations low: a first chunk of
            // 8192 bytes gives a capacity of 12288, a second full one 24576.
            std::int64_t grown_cap = need + need / 2;
            mem_allocator* a = env_allocator(env);
            void* grown = buf == nullptr
                              ? mem_alloc(a, static_cast<std::uint64_t>(grown_cap))
                              : mem_realloc(a, buf, static_cast<std::uint64_t>(grown_cap));
            if (grown == nullptr) return ZLMERR_NO_MEMORY;
            // The caller's pointer and capacity are updated right after each growth, since the old
            // block may have moved. A later read error then still leaves the caller with the
            // current buffer.
            buf = static_cast<char*>(grown);
            cap = grown_cap;
            *buf_io = buf;
            *cap_io = cap;
        }
        std::memcpy(buf + pos, chunk, got);
        pos = need;
        // A chunk without a final newline is part of a longer line, or the last line of a stream
        // that ends without one; the next read settles which.
        if (chunk[got - 1] == '\n') break;
    }
    if (buf != nullptr && cap > pos) buf[pos] = '\0';
    *cap_io = cap;
    *len_out = pos;
    return 0;
}

// *end_out points past the copied NUL, so strings can be packed one after another: copying "ab"
// puts the end at dst + 3. dst must have room for the NUL and must not overlap src.
char* str_copy_end(char* dst, const char* src, char** end_out) {
    std::size_t n = std::strlen(src) + 1;
    std::memcpy(dst, src, n);
    if (end_out != nullptr) *end_out = dst + n;
    return dst;
}

void* mem_copy_bytes(void* dst, const void* src, std::size_t n) {
    // memcpy requires valid pointers even for zero bytes; the test lets callers pass NULL with an
    // empty range.
    if (n != 0) std::memcpy(dst, src, n);
    return dst;
}

// Accepts 1 and -1 only, so a sense of 0 is refused as well.
int lp_check_objsense(int sense) {
    return sense == 1 || sense == -1 ? 0 : ZLMERR_BAD_ARGUMENT;
}

}  // namespace zelmo
