// The error table and the routines through which error codes reach the
// caller: the report every entry point runs on a nonzero status, the error
// lines that checkers print themselves, and the narrowing of 64-bit counts.
//
// Convention: a worker returns a positive code and prints nothing; a routine
// that has already printed the message of a code returns it negated, and the
// report only makes it positive again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmchannel;

// One row of the error table. The text may hold printf conversions for the
// values the printing caller supplies.
struct error_entry {
    int code;
    const char* text;
};

// Internal code of a stopped parallel group; travels between workers and is
// never printed.
inline constexpr int kErrGroupStopped = 9034;
// Hidden general parameter: while 0, presolve outcomes are not reported.
inline constexpr int kParamReportPresolveOutcome = 1043;
// Capacity of every error-text buffer the caller hands in.
inline constexpr std::size_t kErrBufSize = 1024;

// Comparison of the table search: key code against row code.
int err_compare_code(const void* key, const void* row);
// The row of a code, or the sentinel row {-1, "Unknown error code"}.
const error_entry* err_lookup(int code);
// The whole table (sorted by code) and its row count.
const error_entry* err_table(std::size_t* count);

// "ZELMO Error %5d: " + row text + ".\n" in the environment's message buffer
// (a thread-local buffer when env is NULL). The row's conversions are left in
// place: the result is a format for err_format/err_print, never for printf
// with missing values. A code without a row gives "Unknown error code %d.\n"
// with the code already filled in.
const char* err_text(zlmenv* env, int code);

// "ZELMO Error %5d: " + row text + ".\n" into the caller's 1024-byte buffer;
// returns the buffer, or NULL for a code without a row (the buffer then holds
// the line with "Unknown error code"). env may be NULL.
char* err_string(const zlmenv* env, int code, char* buffer);

// The error report of every public entry point: a negative status is made
// positive and nothing is printed; a positive one is printed once on the
// environment's error channel (or on the given channel), conversions shown
// as they stand. 9034 is never printed, the presolve outcomes only while
// hidden parameter 1043 is nonzero. The status keeps its value otherwise.
void err_report(zlmenv* env, int* status);
void err_report_to(zlmenv* env, zlmchannel* channel, int* status);

// The value clamped to the int range; a clamped value is reported as 1810
// on the error channel when the environment is valid.
int err_narrow_count(zlmenv* env, std::int64_t value);

// 1 when |code| >= 1000 (an error code, not a status or a count).
int err_is_error_code(int code);

// A value that fills one conversion of a table text. Conversions are filled
// by kind, never by trusting the text: an integer conversion given a string
// prints the string, a missing value leaves the conversion as it stands.
struct err_arg {
    enum kind_t : int { kInt, kDouble, kText };
    kind_t kind;
    long long i;
    double d;
    const char* s;

    err_arg(int v) : kind(kInt), i(v), d(0.0), s(nullptr) {}
    err_arg(long v) : kind(kInt), i(v), d(0.0), s(nullptr) {}
    err_arg(long long v) : kind(kInt), i(v), d(0.0), s(nullptr) {}
    err_arg(unsigned v) : kind(kInt), i(v), d(0.0), s(nullptr) {}
    err_arg(unsigned long v) : kind(kInt), i(static_cast<long long>(v)), d(0.0), s(nullptr) {}
    err_arg(unsigned long long v)
        : kind(kInt), i(static_cast<long long>(v)), d(0.0), s(nullptr) {}
    err_arg(char v) : kind(kInt), i(static_cast<unsigned char>(v)), d(0.0), s(nullptr) {}
    err_arg(double v) : kind(kDouble), i(0), d(v), s(nullptr) {}
    err_arg(const char* v) : kind(kText), i(0), d(0.0), s(v) {}
};

// Fills the conversions of text with args into out (capacity bytes, always
// terminated; longer results are cut). "%%" gives "%". Returns the length
// written.
std::size_t err_format(char* out, std::size_t capacity, const char* text,
                       const err_arg* args, int nargs);

// Prints the error line of code with its conversions filled from args on
// the given channel (the environment's error channel when channel is NULL
// and env is valid), without charging ticks. Returns -code (already
// printed), ready to be returned by the checker that found the fault.
int err_print_args(zlmenv* env, zlmchannel* channel, int code, const err_arg* args, int nargs);

template <class... Args>
inline int err_print(zlmenv* env, int code, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return err_print_args(env, nullptr, code, nullptr, 0);
    } else {
        const err_arg values[] = {err_arg(args)...};
        return err_print_args(env, nullptr, code, values, static_cast<int>(sizeof...(Args)));
    }
}

// Worker of ZLMgeterrorstring for a local environment: NULL outside 1..99999
// and for codes without a row; otherwise the line in the caller's buffer,
// converted to the environment's API encoding (NULL when that fails).
char* err_get_error_string(zlmenv* env, int code, char* buffer);

}  // namespace zelmo
