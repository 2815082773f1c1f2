// Line and field scanning shared by the MPS reader and the other
// line-oriented file readers and writers.
#include "formats/mps/mps_scan.hpp"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "io/io.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kErrNoMemory = 1001;
constexpr int kErrBadNumber = 1434;
constexpr int kErrBadExponent = 1435;
constexpr int kErrLineTooLong = 1465;

// The tables hold int entries because they fill the int lookup arrays below one to one.
struct ascii_tables {
    int space[256];
    int upper[256];
    int lower[256];
};

// Computed at compile time and from ASCII ranges alone, so the result does not depend on the
// locale. Bytes from 0x80 up are no spaces and map to themselves in both case tables.
constexpr ascii_tables make_tables() {
    ascii_tables t{};
    for (int c = 0; c < 256; ++c) {
        t.space[c] = (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
        t.upper[c] = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
        t.lower[c] = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
    }
    return t;
}
constexpr ascii_tables kTables = make_tables();

bool is_continuation(unsigned char c) {
    return c >= 0x80 && c <= 0xBF;
}

// Length of a cut UTF-8 text once the character the cut split is removed.
std::size_t drop_cut_character(const char* text, std::size_t len) {
    // Walks back over the continuation bytes and then takes the lead byte too. For 'a' E2 82, cut
    // before AC, the length goes from 3 to 1. Call it only when the byte after the cut is a
    // continuation byte, or a complete last character is lost.
    std::size_t n = len;
    while (n > 0 && is_continuation(static_cast<unsigned char>(text[n - 1]))) --n;
    if (n > 0 && static_cast<unsigned char>(text[n - 1]) >= 0xC0) --n;
    return n;
}

// A missing environment or a channel that is not set makes the message vanish without an error.
void vprint_on(zlmenv* env, int channel, const char* format, va_list ap) {
    if (env == nullptr || env->channel[channel] == nullptr) return;
    chan_vprint(env, env->channel[channel], format, ap);
}

// Copies the next field and returns the position just behind it, so calls can be chained along a
// line. dest needs limit + 1 bytes. At the end of the line the field comes out empty and the
// position stays at the terminator.
const char* scan_field(zlmenv* env, const char* pos, char* dest, std::size_t limit, bool utf8,
                       const unsigned char* cls, std::int64_t lineno, std::int64_t* trunc) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pos);
    const unsigned char* start = p;
    while (*p != 0 && mps_is_blank(*p)) ++p;
    // The terminator has no kMpsNameChar flag, so the loops over cls also stop at the end of the
    // text.
    std::size_t n = 0;
    while (n < limit && (cls[*p] & kMpsNameChar)) dest[n++] = static_cast<char>(*p++);
    // A field of exactly limit bytes fits; only a further name character makes it too long. The
    // surplus is skipped, or it would be read as the next field.
    if (n == limit && (cls[*p] & kMpsNameChar)) {
        if (utf8 && is_continuation(*p)) n = drop_cut_character(dest, n);
        while (cls[*p] & kMpsNameChar) ++p;
        // The text is terminated here already because the warning prints it.
        dest[n] = '\0';
        // A null trunc suppresses both the warning and the count. Otherwise the count goes on
        // after printing has stopped.
        if (trunc != nullptr) {
            if (*trunc < kMpsWarnLimit)
                mps_warn(env, "Warning, line %lld:  '%s' truncated.\n", static_cast<long long>(lineno), dest);
            ++*trunc;
        }
    }
    dest[n] = '\0';
    clk_charge_env(env, static_cast<std::uint64_t>(p - start));
    return reinterpret_cast<const char*>(p);
}

// The digit-by-digit conversion in extended precision: the fallback for
// texts that the correctly rounded conversion does not take.
struct number_scan {
    long double value = 0.0L;
    bool exponent_too_large = false;
    bool underflow_to_zero = false;
    bool exponent_without_digits = false;  // "1.7e": read as exponent 0
    const unsigned char* rest = nullptr;
    char clean[96];  // digits, point and exponent for the rounded conversion
    std::size_t clean_len = 0;
    bool clean_ok = true;
};

void put_clean(number_scan& ns, char c) {
    // Once a character does not fit, clean no longer holds the whole number. clean_ok then keeps
    // mps_parse_number on the extended value instead of a shortened text.
    if (ns.clean_len + 1 < sizeof ns.clean)
        ns.clean[ns.clean_len++] = c;
    else
        ns.clean_ok = false;
}

// Fills two results in one pass: value with the sign applied, and clean without it, so the caller
// must multiply the converted clean text by the sign. It stops at the first character that does
// not belong to a number and leaves it in rest.
void scan_number(const unsigned char* p, const unsigned char* cls, int sign, number_scan& ns) {
    long double m = 0.0L;
    while (cls[*p] & kMpsDigit) {
        m = 10.0L * m + static_cast<long double>(*p - '0');
        put_clean(ns, static_cast<char>(*p));
        ++p;
    }
    long double v = sign * m;
    if (*p == '.') {
        put_clean(ns, '.');
        ++p;
        // The decimals are gathered as a whole number and divided once: ".25" gives 25 / 100.
        long double f = 0.0L, scale = 1.0L;
        while (cls[*p] & kMpsDigit) {
            f = 10.0L * f + static_cast<long double>(*p - '0');
            scale *= 10.0L;
            put_clean(ns, static_cast<char>(*p));
            ++p;
        }
        v += sign * f / scale;
    }
    if (cls[*p] & kMpsExponent) {
        // The letters D and d are written as 'e', the form std::from_chars reads. So "1D3" becomes
        // "1e3".
        put_clean(ns, 'e');
        ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') {
            negative = *p == '-';
            if (negative) put_clean(ns, '-');
            ++p;
        }
        int k = 0;
        bool any = false;
        while (cls[*p] & kMpsDigit) {
            // The cap lets k reach at most 999999, so a long run of exponent digits cannot
            // overflow the int. The digits are still consumed.
            if (k < 100000) k = 10 * k + (*p - '0');  // beyond any valid exponent
            put_clean(ns, static_cast<char>(*p));
            any = true;
            ++p;
        }
        // The added 0 keeps the clean text convertible: "1.7e" becomes "1.7e0".
        if (!any) {
            put_clean(ns, '0');
            ns.exponent_without_digits = true;
        }
        // The test looks at the exponent alone, not at the mantissa. Above 308 the caller reports
        // an error, while below -307 the number quietly becomes 0, so "1e-308" reads as 0.
        if (!negative && k > 308) {
            ns.exponent_too_large = true;
        } else if (negative && k > 307) {
            v = 0.0L;
            ns.underflow_to_zero = true;
        } else {
            long double power = 1.0L;
            // Powers are built in steps of 1e8: an exponent of 19 takes two such factors and three
            // factors of 10.
            int left = k;
            while (left >= 8) {
                power *= 1e8L;
                left -= 8;
            }
            while (left-- > 0) power *= 10.0L;
            v = negative ? v / power : v * power;
        }
    }
    ns.value = v;
    ns.rest = p;
}

}  // namespace

const int ZLMisspacelookup[256] = {
#define ZLM_ROW(i) kTables.space[i]
#define ZLM_8(i)                                                                                \
    ZLM_ROW(i), ZLM_ROW(i + 1), ZLM_ROW(i + 2), ZLM_ROW(i + 3), ZLM_ROW(i + 4), ZLM_ROW(i + 5), \
        ZLM_ROW(i + 6), ZLM_ROW(i + 7)
#define ZLM_64(i)                                                                                      \
    ZLM_8(i), ZLM_8(i + 8), ZLM_8(i + 16), ZLM_8(i + 24), ZLM_8(i + 32), ZLM_8(i + 40), ZLM_8(i + 48), \
        ZLM_8(i + 56)
    ZLM_64(0), ZLM_64(64), ZLM_64(128), ZLM_64(192)
#undef ZLM_ROW
};
// ZLM_8 and ZLM_64 look up ZLM_ROW when they are used, so redefining that one macro selects the
// table for each array.
const int ZLMtoupperlookup[256] = {
#define ZLM_ROW(i) kTables.upper[i]
    ZLM_64(0), ZLM_64(64), ZLM_64(128), ZLM_64(192)
#undef ZLM_ROW
};
const int ZLMtolowerlookup[256] = {
#define ZLM_ROW(i) kTables.lower[i]
    ZLM_64(0), ZLM_64(64), ZLM_64(128), ZLM_64(192)
#undef ZLM_ROW
#undef ZLM_8
#undef ZLM_64
};

void mps_warn(zlmenv* env, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vprint_on(env, kChanWarning, format, ap);
    va_end(ap);
}

void mps_info(zlmenv* env, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vprint_on(env, kChanResults, format, ap);
    va_end(ap);
}

// Prints only and sets no status, so a caller such as mps_read_pwl has to choose its error code
// itself.
void mps_errline(zlmenv* env, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vprint_on(env, kChanError, format, ap);
    va_end(ap);
}

// The flags overlap: 'E' counts as exponent letter, name character and sense at once, and the
// scanning routine picks the flag it needs.
void mps_build_char_class(unsigned char* table) {
    for (int c = 0; c < 256; ++c) {
        unsigned char f = 0;
        if (c == 'D' || c == 'd' || c == 'E' || c == 'e') f |= kMpsExponent;
        if (c >= '0' && c <= '9') f |= kMpsDigit;
        // The byte 0 is in this class, so a line that is empty from the start is skipped like a
        // comment.
        if (c == '*' || c <= 0x08 || (c >= 0x0E && c <= 0x1F) || c == 0x7F) f |= kMpsSkipLine;
        // Bytes from 0x80 up belong to names, which lets UTF-8 names through unsplit.
        if ((c >= 0x21 && c <= 0x7E) || c >= 0x80) f |= kMpsNameChar;
        // strchr also finds the terminator of its string, so 0 has to be excluded explicitly.
        if (std::strchr("EGLNegln", c) != nullptr && c != 0) f |= kMpsSense;
        table[c] = f;
    }
}

// Returns 1 with the next line that has content, or 0 with an emptied line. After a 0, status
// tells the end of the file, where it is 0, from a failure.
int mps_read_line(zlmenv* env, io_stream* s, char* line, const unsigned char* cls, std::int64_t* lineno,
                  std::int64_t* length, int* status) {
    for (;;) {
        std::uint64_t nread = 0;
        int st = io_read_line(line, kMpsLineSize, &nread, s);
        if (st != 0 || nread == 0) {
            line[0] = '\0';
            *length = 0;
            *status = st;
            return 0;
        }
        // Counted before any line is skipped, so that messages give the position in the file.
        ++*lineno;
        // A line may fill the limit only if its last permitted byte is the newline.
        if (nread >= static_cast<std::uint64_t>(kMpsLineLimit) && line[kMpsLineLimit - 1] != '\n') {
            *status = err_print(env, kErrLineTooLong, static_cast<long long>(*lineno), kMpsLineLimit);
            line[0] = '\0';
            *length = 0;
            return 0;
        }
        const unsigned char* u = reinterpret_cast<const unsigned char*>(line);
        if (cls[u[0]] & kMpsSkipLine) continue;
        // A line without a single name character holds nothing but blanks and control characters
        // and is passed over.
        std::uint64_t first = 0;
        while (first < nread && !(cls[u[first]] & kMpsNameChar)) ++first;
        if (first == nread) continue;
        clk_charge_env(env, first);
        *length = static_cast<std::int64_t>(nread);
        *status = 0;
        return 1;
    }
}

const char* mps_scan_name(zlmenv* env, const char* pos, char* dest, const unsigned char* cls,
                          std::int64_t lineno, std::int64_t* trunc) {
    return scan_field(env, pos, dest, kMpsNameSize - 1, true, cls, lineno, trunc);
}

const char* mps_scan_short_name(zlmenv* env, const char* pos, char* dest, const unsigned char* cls,
                                std::int64_t lineno, std::int64_t* trunc) {
    return scan_field(env, pos, dest, kMpsShortSize - 1, true, cls, lineno, trunc);
}

const char* mps_scan_code(zlmenv* env, const char* pos, char* dest, const unsigned char* cls,
                          std::int64_t lineno, std::int64_t* trunc) {
    // Codes are cut by bytes, without regard to UTF-8 characters, unlike the two kinds of names.
    return scan_field(env, pos, dest, kMpsCodeSize - 1, false, cls, lineno, trunc);
}

// Takes one character only, so next can point into the same word. If there is no sense letter,
// neither output is written.
int mps_scan_sense(const char* pos, const unsigned char* cls, char* sense, const char** next) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pos);
    while (*p != 0 && mps_is_blank(*p)) ++p;
    if (!(cls[*p] & kMpsSense)) return 0;
    *sense = static_cast<char>(ZLMtoupperlookup[*p]);
    *next = reinterpret_cast<const char*>(p + 1);
    return 1;
}

// The value is the correctly rounded conversion of the digits whenever the
// text is an ordinary decimal number, so that a value written with enough
// digits reads back to the same double; the digit-by-digit extended
// conversion decides the special cases (lone point, exponent without
// mantissa, values beyond the double range).
int mps_parse_number(zlmenv* env, const char* text, const unsigned char* cls, std::int64_t lineno,
                     double* value) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // An empty field is a valid 0 here; callers that care about it set empty_field themselves.
    if (*p == 0) {
        *value = 0.0;
        return 0;
    }
    int sign = 1;
    if (*p == '+' || *p == '-') {
        sign = *p == '-' ? -1 : 1;
        ++p;
        // A lone sign stands for 1 or -1.
        if (*p == 0) {
            *value = sign;
            return 0;
        }
    }
    number_scan ns;
    scan_number(p, cls, sign, ns);
    clk_charge_env(env, static_cast<std::uint64_t>(ns.rest - reinterpret_cast<const unsigned char*>(text)));
    double v = static_cast<double>(ns.value);
    // The rounded conversion replaces the extended value only if clean holds the complete number.
    // For "." it does not convert, and the 0 from the scan remains.
    if (!ns.exponent_too_large && !ns.underflow_to_zero && ns.clean_ok && ns.clean_len > 0) {
        double exact = 0.0;
        auto r = std::from_chars(ns.clean, ns.clean + ns.clean_len, exact);
        if (r.ec == std::errc{} && r.ptr == ns.clean + ns.clean_len) v = sign * exact;
    }
    *value = v;
    // A finite text beyond the largest double (2e308) is an overflow like a
    // too large exponent, not an infinite value.
    if (ns.exponent_too_large || std::isinf(v))
        return err_print(env, kErrBadExponent, static_cast<long long>(lineno), text);
    // The value has been stored by now, so "12x" leaves 12 behind along with the error.
    if (*ns.rest != 0) return err_print(env, kErrBadNumber, static_cast<long long>(lineno), text);
    // The format reads an exponent letter without digits as the exponent 0;
    // the text is most likely cut short, so the reader says what it took.
    if (ns.exponent_without_digits)
        mps_warn(env, "Warning, line %lld:  '%s' has no exponent digits, read as %.15g.\n",
                 static_cast<long long>(lineno), text, v);
    return 0;
}

int mps_parse_int(zlmenv* env, const char* text, const unsigned char* cls, std::int64_t lineno,
                  int allow_decimals, int* value) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // Empty text and a lone sign get the same meaning as in mps_parse_number: 0, and 1 or -1.
    if (*p == 0) {
        *value = 0;
        return 0;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
        if (*p == 0) {
            *value = negative ? -1 : 1;
            return 0;
        }
    }
    // A plain integer: digits only, no leading zero in front of more text.
    bool plain = (cls[*p] & kMpsDigit) && !(*p == '0' && p[1] != 0);
    std::int64_t acc = 0;
    if (plain) {
        for (const unsigned char* q = p; *q != 0; ++q) {
            if (!(cls[*q] & kMpsDigit)) {
                plain = false;
                break;
            }
            const int d = *q - '0';
            // Tested before the multiplication, since a signed overflow would be undefined. A
            // number that is too long goes on to the decimal path, or is refused without one.
            if (acc > (INT64_MAX - d) / 10) {
                plain = false;
                break;
            }
            acc = 10 * acc + d;
        }
    }
    clk_charge_env(env, std::strlen(text));
    // Texts such as "12.0", "1e3" or "007" arrive here. If decimals are allowed, "-2.7" parses to
    // -2.7 and yields 2 with negative set, hence -2.
    if (!plain) {
        if (!allow_decimals) return err_print(env, kErrBadNumber, static_cast<long long>(lineno), text);
        double v = 0.0;
        int st = mps_parse_number(env, text, cls, lineno, &v);
        if (st != 0) return st;
        // The bound is 2^63, beyond which the cast to a 64-bit integer would be undefined.
        if (!(std::fabs(v) < 9223372036854775808.0))
            return err_print(env, kErrBadNumber, static_cast<long long>(lineno), text);
        acc = static_cast<std::int64_t>(std::fabs(v));  // cut toward zero
        negative = v < 0;
    }
    const std::int64_t signed_value = negative ? -acc : acc;
    // The 64-bit range is wider than the result, so "3000000000" gets through the loop and is
    // refused here.
    if (signed_value < INT32_MIN || signed_value > INT32_MAX)
        return err_print(env, kErrBadNumber, static_cast<long long>(lineno), text);
    *value = static_cast<int>(signed_value);
    return 0;
}

namespace {

template <class Payload>
void shell_sort_int(std::int64_t n, int* keys, Payload* payload, detclock* counter) {
    std::uint64_t steps = 0;
    // The gap halves down to 1, for n = 10 as 5, 2, 1, and the last pass is a plain insertion sort
    // that guarantees ascending keys. Equal keys can change their order.
    for (std::int64_t gap = n / 2; gap > 0; gap /= 2) {
        for (std::int64_t i = gap; i < n; ++i) {
            const int k = keys[i];
            const Payload v = payload[i];
            std::int64_t j = i;
            while (j >= gap && keys[j - gap] > k) {
                keys[j] = keys[j - gap];
                payload[j] = payload[j - gap];
                j -= gap;
                ++steps;
            }
            keys[j] = k;
            payload[j] = v;
            // Placing an element counts as a step even if nothing moved, so sorted input is
            // charged too: n = 4 costs 2 + 3 steps.
            ++steps;
        }
    }
    if (counter != nullptr) clk_charge(counter, 3 * steps);
}

}  // namespace

void mps_sort_int_long(std::int64_t n, int* keys, std::int64_t* payload, detclock* counter) {
    shell_sort_int(n, keys, payload, counter);
}

void mps_sort_int_double(std::int64_t n, int* keys, double* payload, detclock* counter) {
    shell_sort_int(n, keys, payload, counter);
}

// Writes exactly width bytes and a terminator, so dest needs width + 1. A null name gives blanks,
// and a negative width counts as 0.
void mps_pad_name(const char* name, int width, char* dest, detclock* counter) {
    std::size_t n = 0;
    const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
    if (name != nullptr)
        while (n < w && name[n] != '\0') {
            dest[n] = name[n];
            ++n;
        }
    // The name filled the width and its next byte continues a character, so the split character is
    // removed and blanks take its place.
    if (n == w && name != nullptr && is_continuation(static_cast<unsigned char>(name[n])))
        n = drop_cut_character(dest, n);
    while (n < w) dest[n++] = ' ';
    dest[w] = '\0';
    if (counter != nullptr) clk_charge(counter, w);
}

int mps_list_name_width(std::int64_t count, const char* const* names, detclock* counter) {
    std::int64_t width = 8;
    if (names != nullptr) {
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t len =
                names[i] != nullptr ? static_cast<std::int64_t>(std::strlen(names[i])) : 0;
            if (len > width) width = len;
        }
        if (counter != nullptr) clk_charge(counter, static_cast<std::uint64_t>(count * width));
    } else {
        // Without names the width is one more than the digits of count: 12345678 has 8 digits and
        // gives 9.
        int digits = 1;
        for (std::int64_t c = count; c >= 10; c /= 10) ++digits;
        if (digits + 1 > width) width = digits + 1;
        if (counter != nullptr) clk_charge(counter, static_cast<std::uint64_t>(width));
    }
    return static_cast<int>(width > 255 ? 255 : width);
}

// Turns the columns used as indicators into binaries, changing ctype, lb and ub in place. Doubtful
// bounds lead to warnings and not to errors; the one failure is a lack of memory.
int mps_check_indicator_columns(zlmenv* env, const char* const* colnames, const int* indcols,
                                std::int64_t count, char* ctype, double* lb, double* ub) {
    if (count <= 0) return 0;
    int* cols =
        static_cast<int*>(mem_alloc(env_alloc_of(env), static_cast<std::uint64_t>(count) * sizeof(int)));
    if (cols == nullptr) return kErrNoMemory;
    std::int64_t n = 0;
    // Negative entries stand for rows without an indicator column and are left out.
    for (std::int64_t i = 0; i < count; ++i)
        if (indcols[i] >= 0) cols[n++] = indcols[i];
    // Ascending order so that each column is handled once.
    for (std::int64_t gap = n / 2; gap > 0; gap /= 2)
        for (std::int64_t i = gap; i < n; ++i) {
            const int k = cols[i];
            std::int64_t j = i;
            while (j >= gap && cols[j - gap] > k) {
                cols[j] = cols[j - gap];
                j -= gap;
            }
            cols[j] = k;
        }
    std::int64_t warnings = 0;
    auto warn = [&](const char* fmt, const char* name) {
        if (warnings < kMpsWarnLimit) mps_warn(env, fmt, name);
        ++warnings;
    };
    for (std::int64_t i = 0; i < n; ++i) {
        const int j = cols[i];
        // Sorting made repeats neighbours, so a column that serves several rows is changed and
        // warned about once.
        if (i > 0 && cols[i - 1] == j) continue;
        if (ctype[j] == 'B') continue;
        const char* name = colnames != nullptr ? colnames[j] : "";
        // A fixed column keeps its type and bounds, even when the warning is given.
        if (std::fabs(ub[j] - lb[j]) <= 1e-10) {
            if (!(std::fabs(lb[j] - 1.0) <= 1e-10) && !(std::fabs(lb[j]) <= 1e-10))
                warn("Warning: indicator variable '%.255s' is fixed to other than 0.0 or 1.0.\n", name);
            continue;
        }
        // An upper bound of 1e20 or more counts as infinite and becomes 1 without a warning;
        // another bound that is not 1 is kept and reported.
        if (ub[j] >= 1e20)
            ub[j] = 1.0;
        else if (std::fabs(ub[j] - 1.0) > 1e-10)
            warn("Warning: indicator variable '%.255s' has upper bound other than 1.0.\n", name);
        // For these two types a lower bound up to 1, negative ones included, becomes 0 silently.
        // Other types keep theirs and get a warning if it is not 0.
        if (ctype[j] == 'N' || ctype[j] == 'S') {
            if (lb[j] <= 1.0000000001) lb[j] = 0.0;
        } else if (std::fabs(lb[j]) > 1e-10) {
            warn("Warning: indicator variable '%.255s' has lower bound other than 0.0.\n", name);
        }
        // The type changes even after a warning, so a column with the bounds 0 and 5 becomes
        // binary with its upper bound still 5.
        ctype[j] = 'B';
    }
    if (warnings > kMpsWarnLimit)
        mps_warn(env, "%lld indicator variable warnings not printed.\n",
                 static_cast<long long>(warnings - kMpsWarnLimit));
    clk_charge_env(env, static_cast<std::uint64_t>(3 * count + count));
    mem_free(env_alloc_of(env), cols);
    return 0;
}

// The code decides the arguments: the first two messages take line and name, the next five the
// line alone. Any other code prints nothing and comes back negated, so 1300 gives -1300.
int mps_report_name_error(zlmenv* env, int code, const char* name, std::int64_t lineno) {
    switch (code) {
        case 1448:
        case 1449:
            return err_print(env, code, static_cast<long long>(lineno), name != nullptr ? name : "");
        case 1454:
        case 1455:
        case 1456:
        case 1458:
        case 1459:
            return err_print(env, code, static_cast<long long>(lineno));
        default:
            return -code;
    }
}

}  // namespace zelmo
