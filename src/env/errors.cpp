/*
 * Turns numeric error codes into text and prints them. A binary search over one sorted table gives
 * the row of a code, or a sentinel row when there is none, and the text routines write a prefixed
 * line into the environment's buffer, a per-thread buffer or the caller's. Two paths lead to a
 * channel: the report prints a row with its conversions unfilled, while checkers fill them from
 * typed arguments and get the negated code back. The sign links the two, since a later report
 * makes a negative code positive and prints nothing.
 */
#include "env/errors.hpp"

#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>

#include "api/dispatch.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "io/io.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The rows must stand in ascending order of code because err_lookup halves this range; a row out
// of place may not be found. Their codes must not be negative, since a negative code marks the
// sentinel row.
const error_entry kErrorTable[] = {
#include "error_table.inc"
};
constexpr std::size_t kErrorRows = sizeof kErrorTable / sizeof kErrorTable[0];

const error_entry kUnknownRow = {-1, "Unknown error code"};

// The code is padded to five places, so 1016 is shown with one extra blank before it.
constexpr const char* kPrefix = "ZELMO Error %5d: ";

// Presolve outcomes: reported only while hidden parameter 1043 is nonzero,
// so a caller that expects them can keep its log clean.
bool is_presolve_outcome(int code) {
    switch (code) {
        case 1101: case 1106: case 1117: case 1118: case 1123: case 1124: return true;
        default: return false;
    }
}

// snprintf that keeps the running length within the buffer: a cut write
// leaves len at capacity - 1 instead of beyond it.
void append(char* out, std::size_t capacity, std::size_t* len, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void append(char* out, std::size_t capacity, std::size_t* len, const char* fmt, ...) {
    // At least one character must fit besides the terminator; this also keeps capacity - *len
    // below from wrapping around.
    if (*len + 1 >= capacity) return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(out + *len, capacity - *len, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    *len = (static_cast<std::size_t>(n) >= capacity - *len) ? capacity - 1 : *len + n;
}

// Prefix, row text and ".\n"; the text is copied, never interpreted.
std::size_t build_line(char* out, std::size_t capacity, int code, const char* text) {
    std::size_t len = 0;
    out[0] = '\0';
    append(out, capacity, &len, kPrefix, code);
    append(out, capacity, &len, "%s.\n", text);
    return len;
}

// Used when there is no environment. The next err_text call without one on the same thread
// overwrites it.
thread_local char t_text_buffer[kErrBufSize];

}  // namespace

int err_compare_code(const void* key, const void* row) {
    int a = *static_cast<const int*>(key);
    int b = static_cast<const error_entry*>(row)->code;
    // A plain difference would overflow for codes far apart.
    return (a > b) - (a < b);
}

// Searches the half-open range [lo, hi). The result is not null even for an unknown code, so
// callers read the row at once and recognise the sentinel by row->code < 0.
const error_entry* err_lookup(int code) {
    std::size_t lo = 0;
    std::size_t hi = kErrorRows;
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        int c = err_compare_code(&code, &kErrorTable[mid]);
        if (c == 0) return &kErrorTable[mid];
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return &kUnknownRow;
}

const error_entry* err_table(std::size_t* count) {
    if (count != nullptr) *count = kErrorRows;
    return kErrorTable;
}

int err_is_error_code(int code) { return (code >= 1000 || code <= -1000) ? 1 : 0; }

const char* err_text(zlmenv* env, int code) {
    char* buf = env != nullptr ? env->message : t_text_buffer;
    const error_entry* row = err_lookup(code);
    // The number is already written out here, so a later err_format finds no conversion to fill.
    if (row->code < 0) {
        std::snprintf(buf, kErrBufSize, "Unknown error code %d.\n", code);
        return buf;
    }
    build_line(buf, kErrBufSize, code, row->text);
    return buf;
}

char* err_string(const zlmenv*, int code, char* buffer) {
    if (buffer == nullptr) return nullptr;
    const error_entry* row = err_lookup(code);
    // The line is written before the row is judged, so the buffer changes even when the result is
    // NULL.
    build_line(buffer, kErrBufSize, code, row->text);
    return row->code < 0 ? nullptr : buffer;
}

char* err_string_noenv(int code, char* buffer) {
    // Tested before anything is written: 0 or 100000 leaves the buffer untouched.
    if (code < 1 || code > 99999) return nullptr;
    return err_string(nullptr, code, buffer);
}

char* err_get_error_string(zlmenv* env, int code, char* buffer) {
    if (code < 1 || code > 99999) return nullptr;
    if (err_string(env, code, buffer) == nullptr) return nullptr;
    // A failed conversion gives NULL although the buffer already holds text. Without an
    // environment the line is returned as built.
    if (env != nullptr && enc_text_out_inplace(env, buffer, kErrBufSize) != 0) return nullptr;
    return buffer;
}

void err_report_to(zlmenv* env, zlmchannel* channel, int* status) {
    if (status == nullptr) return;
    int code = *status;
    // A checker that printed its message and returned -1016 ends here: the caller sees 1016 and no
    // second line. Zero stays zero.
    if (code <= 0) {
        *status = -code;
        return;
    }
    // Must come before the presolve test, which reads a parameter from the environment.
    if (!env_is_valid(env)) return;
    if (code == kErrGroupStopped) return;
    if (is_presolve_outcome(code) && param_int(env, kParamReportPresolveOutcome) == 0) return;

    clk_suspend_guard no_ticks(env);
    char line[kErrBufSize];
    const error_entry* row = err_lookup(code);
    if (row->code < 0)
        std::snprintf(line, sizeof line, "ZELMO Error %5d:  Unknown error code.\n", code);
    else
        build_line(line, sizeof line, code, row->text);
    // The row's conversions have no values here: print them as they stand.
    chan_print(env, channel, "%s", line);
}

void err_report(zlmenv* env, int* status) {
    // Only a valid environment's channel is read; the report checks again.
    zlmchannel* channel = env_is_valid(env) ? env->channel[kChanError] : nullptr;
    err_report_to(env, channel, status);
}

// Both int limits pass unchanged. 3000000000 comes back as 2147483647 and -3000000000 as
// -2147483648.
int err_narrow_count(zlmenv* env, std::int64_t value) {
    if (value >= INT_MIN && value <= INT_MAX) return static_cast<int>(value);
    if (env_is_valid(env)) {
        int code = ZLMERR_OVERFLOW;
        err_report(env, &code);
    }
    return value > 0 ? INT_MAX : INT_MIN;
}

// Walks the text once, copying plain characters and rebuilding a conversion in spec to suit the
// type err_arg really holds. Arguments are taken in order. With the value 7, "%5ld" becomes
// "%5lld" and prints four blanks and a 7.
std::size_t err_format(char* out, std::size_t capacity, const char* text, const err_arg* args,
                       int nargs) {
    if (out == nullptr || capacity == 0) return 0;
    std::size_t len = 0;
    out[0] = '\0';
    if (text == nullptr) return 0;
    int next = 0;
    const char* p = text;
    while (*p != '\0' && len + 1 < capacity) {
        if (*p != '%') {
            out[len++] = *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out[len++] = '%';
            ++p;
            continue;
        }
        // One conversion: flags, width, precision, length, conversion letter.
        // '*' takes no value from args (it would need an int the text cannot
        // promise), so such a conversion is copied as it stands.
        char spec[32];
        // Storing stops at 20 characters, which leaves room in spec for "ll", the letter and the
        // terminator. Longer conversions are still scanned to their end, then copied unfilled.
        std::size_t sl = 0;
        spec[sl++] = '%';
        bool usable = true;
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) {
            if (sl < 20) spec[sl++] = *p;
            ++p;
        }
        while (*p >= '0' && *p <= '9') {
            if (sl < 20) spec[sl++] = *p;
            ++p;
        }
        if (*p == '.') {
            if (sl < 20) spec[sl++] = *p;
            ++p;
            while (*p >= '0' && *p <= '9') {
                if (sl < 20) spec[sl++] = *p;
                ++p;
            }
        }
        if (sl >= 20) usable = false;
        while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) ++p;
        // Length modifiers were skipped without being stored, because the value is passed as long
        // long or double whatever the text says.
        char conv = *p;
        if (conv == '\0' || std::strchr("diouxXcsgGeEfFaA", conv) == nullptr || !usable ||
            next >= nargs) {
            // No value for it, or not a conversion this formatter fills:
            // copy the text of the conversion itself.
            const char* end = (conv == '\0') ? p : p + 1;
            // next is not advanced here, so the argument stays available for a later conversion.
            // If the text ends inside the conversion, end is the terminator itself and p does not
            // run past it.
            for (const char* q = start; q < end && len + 1 < capacity; ++q) out[len++] = *q;
            out[len] = '\0';
            p = end;
            continue;
        }
        ++p;
        const err_arg& a = args[next++];
        out[len] = '\0';
        bool int_conv = std::strchr("diouxXc", conv) != nullptr;
        bool dbl_conv = std::strchr("gGeEfFaA", conv) != nullptr;
        if (int_conv && a.kind == err_arg::kInt) {
            // printf reads an int for 'c', so the long long has to be narrowed before the call.
            if (conv == 'c') {
                spec[sl++] = 'c';
                spec[sl] = '\0';
                append(out, capacity, &len, spec, static_cast<int>(static_cast<unsigned char>(a.i)));
            } else {
                spec[sl++] = 'l';
                spec[sl++] = 'l';
                spec[sl++] = conv;
                spec[sl] = '\0';
                append(out, capacity, &len, spec, a.i);
            }
        } else if (dbl_conv && a.kind == err_arg::kDouble) {
            spec[sl++] = conv;
            spec[sl] = '\0';
            append(out, capacity, &len, spec, a.d);
        } else if (conv == 's' && a.kind == err_arg::kText) {
            spec[sl++] = 's';
            spec[sl] = '\0';
            append(out, capacity, &len, spec, a.s != nullptr ? a.s : "(null)");
        } else if (a.kind == err_arg::kInt) {
            // Kind and letter disagree from here on: the value is printed by its kind, and the
            // width and flags of the text are dropped.
            append(out, capacity, &len, "%lld", a.i);
        } else if (a.kind == err_arg::kDouble) {
            append(out, capacity, &len, "%g", a.d);
        } else {
            append(out, capacity, &len, "%s", a.s != nullptr ? a.s : "(null)");
        }
    }
    out[len] = '\0';
    return len;
}

int err_print_args(zlmenv* env, zlmchannel* channel, int code, const err_arg* args, int nargs) {
    bool valid = env_is_valid(env) != 0;
    if (channel == nullptr && valid) channel = env->channel[kChanError];
    clk_suspend_guard no_ticks(valid ? env : nullptr);
    const char* format = err_text(env, code);
    char line[kChanMessageSize];
    err_format(line, sizeof line, format, args, nargs);
    // Filled values may contain percent signs, so the finished line is passed as data and not as a
    // format.
    chan_print(env, channel, "%s", line);
    return code > 0 ? -code : code;
}

}  // namespace zelmo
