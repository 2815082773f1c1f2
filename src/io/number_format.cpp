// Number formatting for the file writers: the same text on every platform,
// correctly rounded, fitted to fixed fields or compact styles.
#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "io/stream.hpp"

namespace zelmo {

namespace {

// Work buffer of the binary-to-decimal step: enough for every double in
// the fixed style with the longest precision the writers accept.
constexpr int kWorkSize = 16383;
// Finite values give exponents of at most 309, so 9999 can't collide with a real one, and the
// formatter can test the exponent alone to find Infinity and NaN.
constexpr int kSpecialExponent = 9999;

// Digits of |value| without trailing zeros and the decimal exponent d, so
// that |value| = 0.digits x 10^d. mode 2: ndigits significant digits;
// mode 3: ndigits digits after the decimal point. Non-finite values give
// kSpecialExponent and the text "Infinity" or "NaN".
struct decimal {
    char digits[kWorkSize + 1];
    // A length of 0 is legal and means the value rounded to zero in mode 3. Positions at or past
    // len count as '0' when the text is laid out, which is why trailing zeros can be dropped.
    int len;
    int exponent;
};

// std::to_chars does the correctly rounded conversion in both modes; the rest strips its text to
// bare digits and works out where the point belongs. The sign is dropped here, so the caller has
// to take it from the original value.
void to_decimal(double value, int mode, int ndigits, decimal* out) {
    out->len = 0;
    if (std::isnan(value) || std::isinf(value)) {
        const char* t = std::isnan(value) ? "NaN" : "Infinity";
        out->len = static_cast<int>(std::strlen(t));
        std::memcpy(out->digits, t, static_cast<std::size_t>(out->len) + 1);
        out->exponent = kSpecialExponent;
        return;
    }
    const double v = std::fabs(value);
    // Zero has no leading nonzero digit to find, so it is given as the single digit 0 with
    // exponent 1. That prints as "0" in plain style and as exponent +00 in exponent style.
    if (v == 0.0) {
        out->digits[0] = '0';
        out->digits[1] = '\0';
        out->len = 1;
        out->exponent = 1;
        return;
    }
    char work[kWorkSize + 64];
    if (mode == 2) {
        if (ndigits < 1) ndigits = 1;
        if (ndigits > 800) ndigits = 800;  // beyond 767 digits every double is exact
        // Scientific precision counts digits after the point, hence ndigits - 1. With 1234.5 and
        // ndigits 3 the text is "1.23e+03", which becomes digits 123 and exponent 4, that is 0.123
        // x 10^4.
        auto r = std::to_chars(work, work + sizeof work, v, std::chars_format::scientific,
                               ndigits - 1);
        *r.ptr = '\0';
        // d.ddddde[+-]XX
        char* e = std::strchr(work, 'e');
        int x = std::atoi(e + 1);
        for (char* p = work; p < e; ++p)
            if (*p != '.') out->digits[out->len++] = *p;
        // The text has one digit before the point while the result has none, so the exponent grows
        // by one.
        out->exponent = x + 1;
    } else {
        if (ndigits < 0) ndigits = 0;
        // The cap leaves room for the 309 integer digits and the point in both work and digits. It
        // loses nothing, since a double has at most 1074 nonzero decimal places, and the formatter
        // fills further places with zeros.
        if (ndigits > kWorkSize - 400) ndigits = kWorkSize - 400;
        auto r = std::to_chars(work, work + sizeof work, v, std::chars_format::fixed, ndigits);
        *r.ptr = '\0';
        char* dot = std::strchr(work, '.');
        // With no places asked for there is no point in the text, and the whole text is the
        // integer part.
        const int int_len = dot != nullptr ? static_cast<int>(dot - work) : static_cast<int>(r.ptr - work);
        // Collect all digits, remembering where the point was.
        int pos = 0;
        int first_nonzero = -1;
        char all[kWorkSize + 64];
        for (char* p = work; p < r.ptr; ++p) {
            if (*p == '.') continue;
            // Leading zeros are counted in pos but not kept as digits. For 0.00123 with 4 places
            // the text is "0.0012": int_len is 1, the first nonzero digit is at 3, so the exponent
            // is -2 and the digits are 12.
            if (first_nonzero < 0 && *p != '0') first_nonzero = pos;
            all[pos++] = *p;
        }
        if (first_nonzero < 0) {
            // Rounds to zero at this precision.
            out->len = 0;
            // With no digits left, this exponent makes the fixed layout write exactly ndigits
            // zeros after the point: 0.001 with 2 places comes out as "0.00".
            out->exponent = -ndigits;
        } else {
            out->exponent = int_len - first_nonzero;
            for (int i = first_nonzero; i < pos; ++i) out->digits[out->len++] = all[i];
        }
    }
    while (out->len > 0 && out->digits[out->len - 1] == '0') --out->len;
    if (out->len == 0 && mode == 2) {
        out->digits[out->len++] = '0';
        out->exponent = 1;
    }
    out->digits[out->len] = '\0';
}

// The locale object is made once, on first use, and kept for the life of the process.
locale_t c_locale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

// Lays out the digits from to_decimal in one of three styles: fixed, exponent (exp_flag) or
// general (neither flag). The caller must supply a buffer for the longer of width and text, plus
// the terminator; no size is checked here. io_format_bound gives such a size for format strings.
int io_format_double(char* out, int fixed, int exp_flag, char exp_letter, int short_exp,
                     int left_justify, double value, int width, int precision, int d_upper,
                     int d_lower, int write_minus, int question_mark, int flag_nonfinite,
                     int* out_len) {
    // The digit buffer is over 16 KB, so each thread keeps one and reuses it instead of placing it
    // on the stack per call.
    static thread_local decimal dec;
    // In exponent style the precision counts places after the point, and the digit before it adds
    // one: precision 6 needs 7 significant digits.
    const int ndig = exp_flag + precision;
    to_decimal(value, fixed ? 3 : 2, ndig, &dec);
    // signbit also catches -0.0, which therefore prints with a minus; a NaN never gets one.
    const bool negative = std::signbit(value) && !std::isnan(value);
    char* o = out;
    int status = 0;
    if (negative && write_minus) *o++ = '-';
    const int d = dec.exponent;
    if (d == kSpecialExponent) {
        const char* t = question_mark ? "?" : dec.digits;
        const std::size_t n = std::strlen(t);
        std::memcpy(o, t, n);
        o += n;
        // The text is still written and padded when this status is set, so a caller can both print
        // the value and report it.
        if (flag_nonfinite) status = kErrInvalidNumber;
    } else {
        const bool g_style = !fixed && !exp_flag;
        // The general style stays plain while d is within the two limits. With limits -3 and 6,
        // 0.0001 has d = -3 and prints plainly, while 0.00001 has d = -4 and prints as 1e-05.
        const bool plain = fixed || (g_style && d_lower <= d && d <= d_upper);
        int next = 0;  // next unused digit
        if (plain) {
            if (d <= 0) {
                *o++ = '0';
            } else {
                // Stripped trailing zeros come back here: 100000 is stored as digit 1 with d = 6,
                // so five zeros follow it.
                for (int i = 0; i < d; ++i) *o++ = next < dec.len ? dec.digits[next++] : '0';
            }
            if (fixed) {
                if (precision > 0) {
                    *o++ = '.';
                    int places = precision;
                    // A negative d means zeros between the point and the first digit. For 0.05
                    // with precision 3, d is -1, giving one zero, the 5, then one zero of padding.
                    for (int z = 0; z < -d && places > 0; ++z, --places) *o++ = '0';
                    for (; places > 0; --places) *o++ = next < dec.len ? dec.digits[next++] : '0';
                }
            } else if (next < dec.len) {
                *o++ = '.';
                for (int z = 0; z < -d; ++z) *o++ = '0';
                while (next < dec.len) *o++ = dec.digits[next++];
            }
        } else {
            *o++ = dec.digits[0];
            next = 1;
            if (!g_style) {
                if (precision > 0) {
                    *o++ = '.';
                    for (int k = 0; k < precision; ++k)
                        *o++ = next < dec.len ? dec.digits[next++] : '0';
                }
            } else if (next < dec.len) {
                *o++ = '.';
                while (next < dec.len) *o++ = dec.digits[next++];
            }
            *o++ = exp_letter;
            // One digit stands before the point in this style, so the printed exponent is one less
            // than d.
            const int x = d - 1;
            *o++ = x < 0 ? '-' : '+';
            const int ax = x < 0 ? -x : x;
            const int hundreds = ax / 100, tens = (ax / 10) % 10, units = ax % 10;
            // At least two exponent digits are written unless short_exp is set: 1e+05 against
            // 1e+5. Three appear only from 100 on.
            if (hundreds != 0) {
                *o++ = static_cast<char>('0' + hundreds);
                *o++ = static_cast<char>('0' + tens);
            } else if (!(short_exp && tens == 0)) {
                *o++ = static_cast<char>('0' + tens);
            }
            *o++ = static_cast<char>('0' + units);
        }
    }
    int len = static_cast<int>(o - out);
    if (len < width) {
        const int pad = width - len;
        if (left_justify) {
            std::memset(out + len, ' ', static_cast<std::size_t>(pad));
        } else {
            // The text moves right within its own buffer, so the ranges can overlap and memmove is
            // needed.
            std::memmove(out + pad, out, static_cast<std::size_t>(len));
            std::memset(out, ' ', static_cast<std::size_t>(pad));
        }
        len = width;
    }
    out[len] = '\0';
    if (out_len != nullptr) *out_len = len;
    return status;
}

// Reads a printf-like format without the percent sign: optional '-', width, optional precision and
// one of e, E, f, g, G, as in "-12.4e". Anything else returns -1 and leaves out unwritten.
int io_format_number(char* out, const char* format, int flag_nonfinite, int* out_len,
                     double value) {
    const char* p = format;
    int left = 0;
    if (*p == '-') {
        left = 1;
        ++p;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') {
        width = width * 10 + (*p - '0');
        // Checking after every digit keeps the int far from overflow.
        if (width > 100000) return -1;
        ++p;
    }
    int precision = 6;
    if (*p == '.') {
        ++p;
        // A point with no digits after it leaves the precision at 6.
        if (*p >= '0' && *p <= '9') {
            precision = 0;
            while (*p >= '0' && *p <= '9') {
                precision = precision * 10 + (*p - '0');
                if (precision > 10000) return -1;
                ++p;
            }
        }
    }
    const char conv = *p;
    if (conv == '\0' || p[1] != '\0') return -1;
    switch (conv) {
        case 'e':
        case 'E':
            return io_format_double(out, 0, 1, conv == 'E' ? 'E' : 'e', 0, left, value, width,
                                    precision, 0, 0, 1, 0, flag_nonfinite, out_len);
        case 'f':
            return io_format_double(out, 1, 0, 'e', 0, left, value, width, precision, 0, 0, 1, 0,
                                    flag_nonfinite, out_len);
        case 'g':
        case 'G': {
            // C takes a precision of 0 as 1 in this style.
            const int prec = precision == 0 ? 1 : precision;
            // C's rule for this style, plain for exponents from -4 up to below the precision,
            // becomes -3 to prec here because d is one larger.
            return io_format_double(out, 0, 0, conv == 'G' ? 'E' : 'e', 0, left, value, width, prec,
                                    prec, -3, 1, 0, flag_nonfinite, out_len);
        }
        default:
            return -1;
    }
}

// Must stay at least as large as what io_format_number can write for the same format. Both loops
// stop soon after the limits that function rejects, so huge numbers can't overflow the sum.
std::size_t io_format_bound(const char* format) {
    // Sign, up to 309 integer digits, point, exponent, and the terminator.
    std::size_t width = 0, precision = 6;
    const char* p = format;
    if (*p == '-') ++p;
    while (*p >= '0' && *p <= '9' && width <= 100000) width = width * 10 + static_cast<std::size_t>(*p++ - '0');
    if (*p == '.') {
        ++p;
        precision = 0;
        while (*p >= '0' && *p <= '9' && precision <= 10000)
            precision = precision * 10 + static_cast<std::size_t>(*p++ - '0');
    }
    const std::size_t body = precision + 330;
    return (width > body ? width : body) + 1;
}

int io_fprintf_number(std::FILE* f, const char* format, int flag_nonfinite, int* status,
                      double value) {
    const std::size_t need = io_format_bound(format);
    char small[400];
    // With the default precision the need is 6 + 330 + 1 = 337 bytes, so ordinary formats never
    // reach malloc.
    char* buf = need <= sizeof small ? small : static_cast<char*>(std::malloc(need));
    if (buf == nullptr) return kErrNoMemory;
    int len = 0;
    int st = io_format_number(buf, format, flag_nonfinite, &len, value);
    // Frees the heap buffer on every return below and leaves the stack buffer alone.
    struct releaser {
        char* p;
        char* small;
        ~releaser() {
            if (p != small) std::free(p);
        }
    } guard{buf, small};
    if (status != nullptr) *status = st;
    // A rejected format left buf unwritten, so it must not reach the print call.
    if (st == -1) return 0;
    if (std::fprintf(f, "%s", buf) < 0) return kErrFileIo;
    return len;
}

// Parsing in the "C" locale keeps '.' as the decimal point whatever locale the process has set.
double io_strtod(const char* text, char** end) { return strtod_l(text, end, c_locale()); }

int io_parse_double(const char* text, double* value) {
    char* end = nullptr;
    *value = io_strtod(text, &end);
    // Success means that at least one character was used; text after the number is accepted, so
    // "1.5x" gives 1.5 and 1.
    return end != text ? 1 : 0;
}

}  // namespace zelmo
