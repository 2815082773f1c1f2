// Parameter files: the text form of the settings that differ from their
// defaults, one per line, and its all-or-nothing loading.
//
//   ZELMO Parameter File Version 12.7.0.0
//   ZLM_PARAM_SCRIND                 1
//   ZLM_PARAM_EPOPT                  1.00000000000000e-05
//   ZLM_PARAM_WORKDIR                "/tmp/my%25dir"
//   1043                             0
//
// Keys are old-style names padded to 32 columns (hidden parameters by
// identifier); string values are quoted with control bytes, bytes from 0x80
// up, the quote and the percent sign written as %xx.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "io/io.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Size of the line buffer and of the buffers for the tokens cut from it.
constexpr std::size_t kLineSize = 40040;
// If more parameters than this differ from their defaults, param_changed_list_prm reports a
// negative surplus and the write fails; the file is not silently shortened.
constexpr int kChangedSpace = 500;
// read_header repeats this text in its own scan pattern, so the two must be changed together.
constexpr const char* kHeader = "ZELMO Parameter File Version %s\n";
constexpr const char* kFileEncoding = "UTF-8";

// The range 9 to 13 covers tab, newline, vertical tab, form feed and carriage return. The test
// does not depend on the locale.
bool white(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Takes both cases although escape_text writes lower case; -1 marks a byte that is no hex digit.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Escapes text into out (room for 3 bytes per byte plus one).
void escape_text(char* out, const char* text, bool every_byte) {
    static const char kHex[] = "0123456789abcdef";
    // The bytes are read as unsigned so that c >> 4 stays within 0 to 15; a negative char would
    // index outside kHex.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const unsigned char c = *p;
        // Escaping newlines keeps a value on one line, and escaping quotes keeps its end
        // unambiguous. A number sign needs no escape because cut_content ignores it inside quotes.
        // For instance a"b% becomes a%22b%25.
        if (every_byte || c < 0x20 || c >= 0x80 || c == '"' || c == '%') {
            *out++ = '%';
            *out++ = kHex[c >> 4];
            *out++ = kHex[c & 15];
        } else {
            *out++ = static_cast<char>(c);
        }
    }
    *out = '\0';
}

// A buffer from the environment's allocator that frees itself.
struct scratch {
    zlmenv* env;
    char* p;
    // The allocation can fail without any other sign, so users must test p before they write to
    // it.
    scratch(zlmenv* e, std::size_t n) : env(e), p(static_cast<char*>(mem_env_alloc(e, n))) {}
    ~scratch() { mem_free_env(env, &p); }
    // A copy would free the same buffer a second time.
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
};

// One line of a parameter file. id need not be in the table (a set may hold
// anything); value points to the value of the type, or is the text.
int write_line(zlmenv* env, io_stream* s, int id, int type, const void* value, char* escaped) {
    mem_allocator* a = env_alloc_of(env);
    // Hidden and unknown parameters are written by number, since param_id_by_name would refuse a
    // hidden name on reading. The blank after the padded key still separates it from the value
    // when the key fills all 32 columns.
    const param_descriptor* d = param_find(id);
    int st = d != nullptr && !param_hidden(d) ? io_printf(a, s, "%-32s ", d->old_name)
                                              : io_printf(a, s, "%-32d ", id);
    if (st != 0) return st;
    switch (type) {
        case kParamTypeInt: return io_printf(a, s, "%-d\n", *static_cast<const int*>(value));
        case kParamTypeLong:
            return io_printf(a, s, "%-lld\n",
                             static_cast<long long>(*static_cast<const std::int64_t*>(value)));
        case kParamTypeDouble: {
            // Fifteen significant digits, unless they do not give the value
            // back: then seventeen, which always do, so that a setting read
            // from the file is the setting written.
            const double v = *static_cast<const double*>(value);
            const char* format = "-23.14e";
            char text[400];
            int len = 0;
            double back = 0;
            // 0.1 comes back from 1.00000000000000e-01 and stays short, while 1.0/3 does not come
            // back from 3.33333333333333e-01 and is written as 3.3333333333333331e-01. Infinities
            // and NaN skip the test; a NaN would never compare equal to itself.
            if (std::isfinite(v) && (io_format_number(text, ".14e", 0, &len, v) != 0 ||
                                     io_parse_double(text, &back) == 0 || back != v))
                format = "-23.16e";
            if ((st = io_print_number(env, s, format, v)) != 0) return st;
            return io_printf(a, s, "\n");
        }
        default:
            // On a stream whose encoding does not extend ASCII every byte is escaped, not just the
            // special ones. The buffer must hold three bytes per byte of text plus the terminator.
            escape_text(escaped, static_cast<const char*>(value), !io_stream_ascii_compatible(s));
            return io_printf(a, s, "\"%-s\"\n", escaped);
    }
}

// Opens a file or device for writing; 1421 without a name, the 1422 line
// printed (and -1422 returned) when it cannot be opened.
int open_for_write(zlmenv* env, const char* path, zlmiodevice* dev, io_stream** s) {
    *s = nullptr;
    // The name is required for a device too: its suffix chooses the compression, and the error
    // message shows it.
    if (path == nullptr || path[0] == '\0') return ZLMERR_NO_FILENAME;
    const int kind = io_split_compression_suffix(path, nullptr, nullptr);
    int st = dev != nullptr
                 ? io_open_stream(env_alloc_of(env), env, nullptr, nullptr, nullptr, nullptr, dev, "w",
                                  nullptr, 0, nullptr, kFileEncoding, kind, s)
                 : io_open_stream(env_alloc_of(env), env, path, nullptr, nullptr, nullptr, nullptr, "w",
                                  nullptr, 0, nullptr, kFileEncoding, kind, s);
    // Lack of memory and negative codes go back unchanged; what remains is reported as a failure
    // to open.
    if (st == ZLMERR_NO_MEMORY || st < 0) return st;
    if (st != 0) return err_print(env, ZLMERR_FAIL_OPEN_WRITE, path);
    return 0;
}

// Closes the stream whatever happened before. The first error wins, and a failing close is
// reported only after successful writes.
int finish_write(zlmenv* env, io_stream** s, int st) {
    int cst = io_stream_close(env_alloc_of(env), s);
    return st != 0 ? st : cst;
}

int write_changed(zlmenv* env, const char* path, zlmiodevice* dev) {
    io_stream* s = nullptr;
    if (int st = open_for_write(env, path, dev, &s); st != 0) return st;
    int st = io_printf(env_alloc_of(env), s, kHeader, env->version_text);
    int ids[kChangedSpace];
    int count = 0, surplus = 0;
    // The variant that includes hidden parameters is used, so a hidden setting is not lost when
    // the file is read back.
    if (st == 0) st = param_changed_list_prm(env, &count, ids, kChangedSpace, &surplus);
    scratch escaped(env, 3 * kParamStrSize + 1);
    if (st == 0 && escaped.p == nullptr) st = ZLMERR_NO_MEMORY;
    alignas(8) char value[kParamStrSize];
    for (int i = 0; st == 0 && i < count; ++i) {
        const param_descriptor* d = param_find(ids[i]);
        // The ids come from the table walk just above, so the lookup cannot fail here.
        d->ops->get(d, env, value);
        st = write_line(env, s, d->id, param_type_of(d), value, escaped.p);
    }
    clk_charge_env(env, static_cast<std::uint64_t>(count));
    return finish_write(env, &s, st);
}

// ---------------------------------------------------------------- reading

// The content of a line ends at its newline or at the first number sign
// outside double quotes.
void cut_content(char* line) {
    // A quote inside a value is stored as %22 and does not upset this toggle. From "a#b" # note,
    // the part up to the second number sign remains.
    bool quoted = false;
    for (char* p = line; *p != '\0'; ++p) {
        if (*p == '"') quoted = !quoted;
        if (*p == '\n' || (*p == '#' && !quoted)) {
            *p = '\0';
            return;
        }
    }
}

// An empty text counts as blank, and so does a carriage return left over from a CR LF line end.
bool blank_content(const char* p) {
    for (; *p != '\0'; ++p)
        if (!white(static_cast<unsigned char>(*p))) return false;
    return true;
}

// Digits as sscanf's "%d" / "%lld" take them; values beyond the type's range
// saturate, so that the range check refuses them.
bool read_integer(const char* text, std::int64_t lo, std::int64_t hi, std::int64_t* out) {
    const char* p = text;
    while (white(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // At least one digit is required. What follows the digits is not examined, so 3.7 reads as 3;
    // integral_warning deals with that case.
    if (*p < '0' || *p > '9') return false;
    // Accumulated as a negative number, which reaches the most negative value.
    std::int64_t v = 0;
    bool saturated = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        // The division rounds toward zero, which makes this bound exact: after 922337203685477580
        // a digit 8 is still accepted and gives INT64_MIN, while a 9 saturates.
        if (!saturated && v < (INT64_MIN + digit) / 10) saturated = true;
        if (!saturated) v = v * 10 - digit;
    }
    if (saturated) {
        *out = negative ? lo : hi;
        return true;
    }
    // INT64_MIN has no positive counterpart, so negating it would overflow; a positive number of
    // that size takes the upper limit instead. The clamp that follows narrows to the caller's
    // range: 5000000000 read for an int gives 2147483647.
    if (!negative) v = v == INT64_MIN ? hi : -v;
    *out = v < lo ? lo : (v > hi ? hi : v);
    return true;
}

// State of one reading pass. The text buffers belong to param_file_read, which also frees the set
// on failure. lineno counts every line read, comments and blank ones included, so that messages
// agree with an editor.
struct reader {
    zlmenv* env;
    const char* name;
    io_stream* stream;
    char* line;
    char* key;
    char* file_version;
    char* lib_version;
    param_set* set;
    long long lineno;
    std::uint64_t chars;
};

int read_header(reader& r, const char* content) {
    if (std::sscanf(content, "ZELMO Parameter File Version %s", r.file_version) != 1)
        return err_print(r.env, ZLMERR_PRM_HEADER, r.lineno);
    // The scan of the header stops at white space, so the library's version text is cut to its
    // first word in the same way; otherwise trailing words would count as a mismatch.
    std::sscanf(r.env->version_text, "%s", r.lib_version);
    // Another version only draws a warning, and the settings are still read.
    if (std::strcmp(r.file_version, r.lib_version) != 0 && r.env->channel[kChanWarning] != nullptr)
        chan_print(r.env, r.env->channel[kChanWarning],
                   "Warning:  ZELMO version found in file %s (%s) does not match\n"
                   "          this ZELMO version (%s).\n",
                   r.name, r.file_version, r.env->version_text);
    return 0;
}

// The identifier a key names.
int resolve_key(reader& r, const char* key, int* id) {
    // Numeric keys are accepted only while the names-only parameter is off. They can name hidden
    // parameters, which is how write_line writes those.
    if (param_int(r.env, kParamIdNamesOnly) == 0 && std::sscanf(key, "%d", id) == 1)
        return param_find(*id) != nullptr ? 0 : ZLMERR_BAD_PARAM_NUM;
    return param_id_by_name(r.env, key, id);
}

void trim_end(char* text) {
    std::size_t n = std::strlen(text);
    while (n > 0 && white(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
}

// Tries a value on the environment and puts the old one back: a value the
// parameter refuses ends the reading before anything is applied.
template <class T, class Get, class Set>
int try_value(zlmenv* env, int id, T value, Get get, Set set) {
    // The old value goes back even after success, because param_file_open_read must hand out a set
    // without altering the environment. Both steps use the ordinary setters, so their side effects
    // run twice.
    T saved{};
    get(env, id, &saved);
    if (int st = set(env, id, value); st != 0) return st;
    set(env, id, saved);
    return 0;
}

int bad_number(reader& r, char* value) {
    // The content of a line can end in blanks, for example before a comment; they are trimmed in
    // place so that the message shows the value alone.
    trim_end(value);
    return err_print(r.env, ZLMERR_BAD_NUMBER, r.lineno, value);
}

void integral_warning(reader& r, const char* value) {
    // The search starts at the second character so that the sign of -5 does not count, while 3.7
    // is reported. The empty test keeps value + 1 from passing the terminator.
    if (value[0] == '\0' || std::strpbrk(value + 1, "-.") == nullptr) return;
    if (r.env->channel[kChanWarning] != nullptr)
        chan_print(r.env, r.env->channel[kChanWarning],
                   "Warning, line %lld: non-integral value specified for integer parameter.\n",
                   r.lineno);
}

// A quoted or bare string value with its %xx escapes decoded, in place.
int read_string(reader& r, char* value, const char** out) {
    while (white(static_cast<unsigned char>(*value))) ++value;
    // The result points into the line buffer and is good only until the next line is read.
    char* begin = value;
    char* end;
    if (*value == '"') {
        begin = value + 1;
        end = std::strchr(begin, '"');
        // Only a quoted value needs an end mark; a bare one runs to the first blank, and a missing
        // value yields an empty string.
        if (end == nullptr) return err_print(r.env, ZLMERR_PRM_DATA, r.lineno);
    } else {
        end = begin;
        while (*end != '\0' && !white(static_cast<unsigned char>(*end))) ++end;
    }
    *end = '\0';
    // Decoding in place works because three bytes shrink to one, so the write position never
    // passes the read position: my%25dir becomes my%dir.
    char* w = begin;
    for (char* p = begin; *p != '\0'; ++p) {
        if (*p != '%') {
            *w++ = *p;
            continue;
        }
        // Each digit is looked at only when the one before it exists, so an escape cut short at
        // the end of the text does not read past the terminator.
        const int hi = p[1] != '\0' ? hex_value(static_cast<unsigned char>(p[1])) : -1;
        const int lo = hi >= 0 && p[2] != '\0' ? hex_value(static_cast<unsigned char>(p[2])) : -1;
        if (hi < 0 || lo < 0) return err_print(r.env, ZLMERR_PRM_DATA, r.lineno);
        *w++ = static_cast<char>(hi * 16 + lo);
        // Skips the two digits; the loop's own step moves past the percent sign.
        p += 2;
    }
    *w = '\0';
    *out = begin;
    return 0;
}

int read_setting(reader& r, char* content) {
    char* p = content;
    while (white(static_cast<unsigned char>(*p))) ++p;
    std::size_t klen = 0;
    while (p[klen] != '\0' && !white(static_cast<unsigned char>(p[klen]))) ++klen;
    // The key buffer is as large as the line buffer, so any key fits with its terminator.
    std::memcpy(r.key, p, klen);
    r.key[klen] = '\0';
    char* value = p + klen;
    while (white(static_cast<unsigned char>(*value))) ++value;

    int id = 0, type = 0;
    if (int st = resolve_key(r, r.key, &id); st != 0) return st;
    if (param_type_by_id(r.env, id, &type) != 0) return ZLMERR_BAD_PARAM_NUM;
    zlmenv* env = r.env;
    switch (type) {
        case kParamTypeInt: {
            std::int64_t v = 0;
            if (!read_integer(value, INT32_MIN, INT32_MAX, &v)) return bad_number(r, value);
            integral_warning(r, value);
            // The value was clamped to the 32-bit range, so the cast cannot change it.
            const int iv = static_cast<int>(v);
            if (int st = try_value<int>(env, id, iv, param_get_int, param_set_int); st != 0) return st;
            return param_set_add_int(env, r.set, id, iv);
        }
        case kParamTypeLong: {
            std::int64_t v = 0;
            if (!read_integer(value, INT64_MIN, INT64_MAX, &v)) return bad_number(r, value);
            integral_warning(r, value);
            if (int st = try_value<std::int64_t>(env, id, v, param_get_long, param_set_long); st != 0)
                return st;
            return param_set_add_long(env, r.set, id, v);
        }
        case kParamTypeDouble: {
            double v = 0.0;
            // A key without a value is refused here explicitly; for integers read_integer does so
            // by finding no digit.
            if (value[0] == '\0' || !io_parse_double(value, &v)) return bad_number(r, value);
            if (int st = try_value<double>(env, id, v, param_get_dbl, param_set_dbl); st != 0) return st;
            return param_set_add_dbl(env, r.set, id, v);
        }
        default: {
            const char* text = nullptr;
            // Strings are not tried on the environment. One that the parameter refuses shows up
            // only in param_set_apply, after which load restores the snapshot.
            if (int st = read_string(r, value, &text); st != 0) return st;
            return param_set_add_str(env, r.set, id, text);
        }
    }
}

int read_all(reader& r) {
    bool header_seen = false;
    for (;;) {
        std::uint64_t n = 0;
        if (int st = io_read_line(r.line, kLineSize, &n, r.stream); st != 0) return st;
        // A read of zero bytes is the end of the stream. An empty stream thus succeeds with an
        // empty set, without any header, and load then leaves the defaults.
        if (n == 0) return 0;
        ++r.lineno;
        r.chars += n;
        cut_content(r.line);
        // Before the header only lines with no content at all are skipped; one holding just blanks
        // goes to read_header and is refused.
        if (r.line[0] == '\0') continue;
        if (!header_seen) {
            if (int st = read_header(r, r.line); st != 0) return st;
            header_seen = true;
            continue;
        }
        if (blank_content(r.line)) continue;
        if (int st = read_setting(r, r.line); st != 0) return st;
    }
}

int open_for_read(zlmenv* env, const char* path, io_stream** s) {
    return io_open_stream(env_alloc_of(env), env, path, nullptr, nullptr, nullptr, nullptr, "rb",
                          ".prm", 0, nullptr, kFileEncoding, kCompressAuto, s);
}

// Defaults plus the settings of the stream; on any failure the parameters
// are exactly those before the call.
int load(zlmenv* env, const char* name, io_stream* s) {
    param_snapshot* snap = nullptr;
    // Has to precede the reset, as it is the only record of the earlier values.
    if (param_snapshot_create(env, &snap) != 0) return ZLMERR_NO_MEMORY;
    // The full reset would switch the screen channels to the default. The old setting is put back
    // so that messages during the reading go where the user had them, and it stays in force unless
    // the file names it.
    const int screen = param_int(env, kParamIdScreenOutput);
    param_reset_all(env, 1);
    param_set_int(env, kParamIdScreenOutput, screen);
    param_set* set = nullptr;
    int st = param_file_read(env, name, s, &set);
    if (st == 0) st = param_set_apply(env, set);
    // param_set_apply may have stored some values before it failed, so the whole snapshot is
    // restored rather than single settings.
    if (st != 0) param_snapshot_restore(env, snap);
    param_snapshot_free(env, &snap);
    param_set_free(env, &set);
    return st;
}

}  // namespace

// ---------------------------------------------------------------- writers

int param_file_write(zlmenv* env, const char* path) { return write_changed(env, path, nullptr); }

int param_file_write_ext(zlmenv* env, const char* path) {
    // These two never appear in the files of this writer.
    const param_descriptor* quiet[2] = {param_find(kParamIdScreenOutput),
                                        param_find(kParamIdMipCallbackReducedLp)};
    int saved[2];
    for (int i = 0; i < 2; ++i) {
        quiet[i]->ops->get(quiet[i], env, &saved[i]);
        // At their defaults the two are not listed as changed. Using the operations directly
        // avoids after_store, so the screen channels are not switched during the write.
        quiet[i]->ops->reset(quiet[i], env);
    }
    int st = write_changed(env, path, nullptr);
    // Runs whether or not the write succeeded, so the caller's two settings survive a failure.
    for (int i = 0; i < 2; ++i) quiet[i]->ops->set(quiet[i], env, &saved[i]);
    return st;
}

int param_file_write_dev(zlmenv* env, const char* path, zlmiodevice* dev) {
    // With a null device write_changed would open path as an ordinary file instead.
    if (dev == nullptr) return ZLMERR_NULL_POINTER;
    return write_changed(env, path, dev);
}

int param_set_write_file(zlmenv* env, const param_set* set, const char* path) {
    io_stream* s = nullptr;
    if (int st = open_for_write(env, path, nullptr, &s); st != 0) return st;
    int st = io_printf(env_alloc_of(env), s, kHeader, env->version_text);
    scratch escaped(env, 3 * kParamStrSize + 1);
    if (st == 0 && escaped.p == nullptr) st = ZLMERR_NO_MEMORY;
    // Without a set the file consists of the header alone, which is a valid parameter file.
    if (set != nullptr) {
        // These two tables are indexed like set->lists and must keep its order.
        static constexpr int kTypeOfList[4] = {kParamTypeInt, kParamTypeLong, kParamTypeDouble,
                                               kParamTypeString};
        static constexpr std::size_t kSize[4] = {sizeof(int), sizeof(std::int64_t), sizeof(double),
                                                 sizeof(const char*)};
        for (int k = 0; k < 4; ++k) {
            const param_set_list& l = set->lists[k];
            for (int i = 0; st == 0 && i < l.count; ++i) {
                const void* at = static_cast<const char*>(l.values) + kSize[k] * static_cast<std::size_t>(i);
                // A string list holds pointers, so its element is followed once more to reach the
                // text; for numbers the address of the element is what write_line expects.
                const void* value = k == kSetString ? *static_cast<const char* const*>(at) : at;
                // Texts longer than a value can hold would not load again.
                if (k == kSetString && std::strlen(static_cast<const char*>(value)) >= kParamStrSize) {
                    // Also keeps escape_text within its buffer, which is sized for kParamStrSize
                    // bytes.
                    st = ZLMERR_STR_PARAM_TOO_LONG;
                    break;
                }
                st = write_line(env, s, l.ids[i], kTypeOfList[k], value, escaped.p);
            }
        }
        clk_charge_env(env, static_cast<std::uint64_t>(param_set_count(set)));
    }
    return finish_write(env, &s, st);
}

// ---------------------------------------------------------------- reading and loading

int param_file_read(zlmenv* env, const char* name, io_stream* stream, param_set** out) {
    *out = nullptr;
    // Every token is cut from one line, so buffers of the line's size hold any of them, and the
    // unbounded scans need no width.
    scratch line(env, kLineSize), key(env, kLineSize), file_version(env, kLineSize),
        lib_version(env, kLineSize);
    if (line.p == nullptr || key.p == nullptr || file_version.p == nullptr || lib_version.p == nullptr)
        return ZLMERR_NO_MEMORY;
    int st = 0;
    // The initializers follow the field order of reader. The status from param_set_create is not
    // used, as a null set is taken for lack of memory below.
    reader r{env, name != nullptr ? name : "", stream, line.p, key.p, file_version.p, lib_version.p,
             param_set_create(env, 30, 30, &st), 0, 0};
    if (r.set == nullptr) return ZLMERR_NO_MEMORY;
    st = read_all(r);
    // The work is charged for failed readings too, by characters and lines consumed.
    clk_charge_env(env, r.chars + static_cast<std::uint64_t>(r.lineno));
    if (st != 0) {
        param_set_free(env, &r.set);
        return st;
    }
    *out = r.set;
    return 0;
}

int param_file_open_read(zlmenv* env, const char* path, param_set** out) {
    *out = nullptr;
    if (path == nullptr) return ZLMERR_NULL_POINTER;
    io_stream* s = nullptr;
    if (int st = open_for_read(env, path, &s); st != 0) return st;
    int st = param_file_read(env, path, s, out);
    int cst = io_stream_close(env_alloc_of(env), &s);
    // If the close fails after a good read, the set is dropped, so a nonzero status does not come
    // with a set the caller would have to free.
    if (st == 0 && cst != 0) param_set_free(env, out);
    return st != 0 ? st : cst;
}

int param_file_readcopy(zlmenv* env, const char* path) {
    if (path == nullptr) return ZLMERR_NULL_POINTER;
    io_stream* s = nullptr;
    if (int st = open_for_read(env, path, &s); st != 0) return st;
    int st = load(env, path, s);
    int cst = io_stream_close(env_alloc_of(env), &s);
    return st != 0 ? st : cst;
}

int param_file_readcopy_mem(zlmenv* env, const char* name, const void* buffer, std::int64_t length) {
    if (name == nullptr) return ZLMERR_NULL_POINTER;
    // A missing buffer or a negative length is treated as an empty file, which resets the
    // parameters to their defaults.
    if (length < 0 || buffer == nullptr) length = 0;
    static const char kEmpty[1] = {0};
    io_stream* s = nullptr;
    // No path is passed: name serves only for messages and is not opened. kEmpty stands in for a
    // null buffer so that the stream still has a memory source.
    int st = io_open_stream(env_alloc_of(env), env, nullptr, buffer != nullptr ? buffer : kEmpty,
                            nullptr, nullptr, nullptr, "rb", nullptr, static_cast<std::uint64_t>(length),
                            nullptr, kFileEncoding, kCompressAuto, &s);
    if (st != 0) return st;
    st = load(env, name, s);
    int cst = io_stream_close(env_alloc_of(env), &s);
    return st != 0 ? st : cst;
}

}  // namespace zelmo
