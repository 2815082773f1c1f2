// The reading discipline shared by the basis, priority-order and filter
// files: line classes, the NAME line, record lines and the bounded warning
// output.
#include "formats/auxiliary/record_file.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/formats.hpp"
#include "runtime/detclock.hpp"
#include "io/io.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {
// Readers open a stream, call recfile_open for the line buffer, check the NAME line and then pull
// lines until at_end is set; recfile_close frees the buffer and recfile_close_stream ends the
// stream. The recfile_reader carries the state between these calls: the current line, the first
// error and the warning count. The line that ends the records stays in the buffer, which is how
// recfile_saw_endata can judge it afterwards. For writers, recfile_check_names refuses names that
// would not read back as the same object.
constexpr int kWarnLimit = 20;
}  // namespace

int recfile_open_input(zlmenv* env, const char* filename, const void* buffer, std::int64_t length, const char* ext,
                       io_stream** s) {
    const char* enc = io_param_file_encoding(env);
    // The buffer takes precedence over the file name, and extension and open mode matter only for
    // the named file.
    if (buffer != nullptr)
        return io_open_stream(env_alloc_of(env), env, nullptr, buffer, nullptr, nullptr, nullptr, nullptr, nullptr,
                              static_cast<std::uint64_t>(length > 0 ? length : 0), nullptr, enc, kCompressAuto, s);
    return io_open_stream(env_alloc_of(env), env, filename, nullptr, nullptr, nullptr, nullptr, "rb", ext, 0, nullptr,
                          enc, kCompressAuto, s);
}

int recfile_open_output(zlmenv* env, const char* filename, zlmiodevice* dev, io_stream** s) {
    const char* enc = io_param_file_encoding(env);
    // A device has no name of its own, so the suffix of filename still decides how its data is
    // compressed.
    const int rc = dev != nullptr ? io_open_stream(env_alloc_of(env), env, nullptr, nullptr, nullptr, nullptr, dev, "w",
                                                   nullptr, 0, nullptr, enc,
                                                   io_split_compression_suffix(filename, nullptr, nullptr), s)
                                  : io_open_stream(env_alloc_of(env), env, filename, nullptr, nullptr, nullptr, nullptr,
                                                   "w", nullptr, 0, nullptr, enc, kCompressAuto, s);
    // Only a failed creation is printed here; other codes go back to the caller as they are.
    return rc == ZLMERR_FAIL_OPEN_WRITE ? err_print(env, ZLMERR_FAIL_OPEN_WRITE, filename) : rc;
}

int recfile_check_names(zlmenv* env, const char* kind, const char* file, std::int64_t n, const char* const* names) {
    if (names == nullptr || n <= 0) return 0;
    zlmchannel* err = env->channel[kChanError];
    for (std::int64_t i = 0; i < n; ++i) {
        // A NULL entry is treated as an empty name and refused, which also keeps NULL away from
        // the sort below.
        const auto* p = reinterpret_cast<const unsigned char*>(names[i] != nullptr ? names[i] : "");
        std::size_t len = 0;
        bool one_field = p[0] != 0;
        for (; p[len] != 0; ++len)
            if (p[len] <= 0x20 || p[len] == 0x7F) one_field = false;
        // The limit is inclusive: 255 bytes pass, 256 are refused. Bytes above 0x7F, as in UTF-8
        // text, do not split a field.
        if (!one_field || len > kReadNameBytes) {
            chan_print(env, err, "%s name '%.255s' (index %lld) cannot be written to %s: %s.\n", kind,
                       names[i] != nullptr ? names[i] : "", static_cast<long long>(i), file,
                       !one_field ? "a name there is one field, without blanks or control characters"
                                  : "a name there holds at most 255 bytes");
            return err_print(env, ZLMERR_BAD_ARGUMENT);
        }
    }
    std::int32_t* perm = mps_sorted_index(env_alloc_of(env), n, names, clk_current(env));
    if (perm == nullptr) return ZLMERR_NO_MEMORY;
    int rc = 0;
    // Names alike in their first 255 bytes are neighbours in sorted order.
    for (std::int64_t k = 1; k < n && rc == 0; ++k) {
        // Longer names were refused above, so this compares whole names. The first equal pair ends
        // the loop and is reported by its indices in the caller's list.
        if (std::strncmp(names[perm[k - 1]], names[perm[k]], kReadNameBytes) != 0) continue;
        chan_print(env, err, "%s name '%.255s' (indices %lld and %lld) cannot be written to %s: the file names "
                   "each object once.\n", kind, names[perm[k]], static_cast<long long>(perm[k - 1]),
                   static_cast<long long>(perm[k]), file);
        rc = err_print(env, ZLMERR_DUP_ENTRY);
    }
    mem_free(env_alloc_of(env), perm);
    return rc;
}

// The stream is closed even after an error, and an earlier error outranks the one from closing.
int recfile_close_stream(zlmenv* env, io_stream* s, int rc) {
    const int crc = io_stream_close(env_alloc_of(env), &s);
    return rc != 0 ? rc : crc;
}

int recfile_open(zlmenv* env, io_stream* s, recfile_reader* r) {
    *r = recfile_reader{};
    r->env = env;
    r->stream = s;
    mps_build_char_class(r->cls);
    r->line = static_cast<char*>(mem_env_alloc(env, kMpsLineSize));
    if (r->line == nullptr) return ZLMERR_NO_MEMORY;
    // An empty line lets recfile_saw_endata be called before anything has been read.
    r->line[0] = '\0';
    return 0;
}

void recfile_close(recfile_reader* r) { mem_free_env(r->env, &r->line); }

// Only text is raised to upper case, so keyword must be given in capitals. This is a prefix test:
// "Names" matches "NAME" too.
bool recfile_keyword(const char* text, const char* keyword) {
    for (; *keyword != '\0'; ++text, ++keyword)
        if (mps_upper(*text) != *keyword) return false;
    return true;
}

int recfile_name_line(recfile_reader* r) {
    int st = 0;
    const int got = mps_read_line(r->env, r->stream, r->line, r->cls, &r->lineno, &r->length, &st);
    if (st != 0) return r->status = st;
    // End of input and a first line of another kind give the same error; what follows NAME on the
    // line is not looked at.
    if (got == 0 || !recfile_keyword(r->line, "NAME"))
        return r->status = err_print(r->env, ZLMERR_NO_NAME_SECTION, static_cast<long long>(r->lineno));
    return 0;
}

int recfile_next_line(recfile_reader* r) {
    // Once the end is reached the stream is not read again, so further calls keep returning 0.
    if (r->at_end) return 0;
    int st = 0;
    const int got = mps_read_line(r->env, r->stream, r->line, r->cls, &r->lineno, &r->length, &st);
    clk_charge_env(r->env, 1);
    if (got != 0) return 1;
    r->at_end = true;
    if (st != 0 && r->status == 0) r->status = st;
    // Clearing the buffer stops recfile_saw_endata from matching text left over from an earlier
    // line.
    r->line[0] = '\0';
    return 0;
}

int recfile_next_record(recfile_reader* r) {
    if (recfile_next_line(r) == 0) return 0;
    // A line that starts in the first column ends the records whatever it says; it stays in
    // r->line for the caller to inspect.
    if (!mps_is_blank(static_cast<unsigned char>(r->line[0]))) {
        r->at_end = true;
        return 0;
    }
    return 1;
}

bool recfile_saw_endata(const recfile_reader* r) { return recfile_keyword(r->line, "ENDATA"); }

void recfile_warn(recfile_reader* r, const char* format, ...) {
    // The count goes up even when nothing is printed, because the summary needs the total. The
    // 20th warning sees 19 and is printed, the 21st sees 20 and is only counted.
    if (r->warnings++ >= kWarnLimit) return;
    char text[600];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The finished text goes through "%s", so a percent sign in a name from the file is not taken
    // as a format. Text beyond the buffer is cut by vsnprintf.
    mps_warn(r->env, "%s", text);
}

void recfile_warn_summary(recfile_reader* r) {
    // With 23 warnings counted, 20 were printed and the summary reports 3.
    if (r->warnings > kWarnLimit)
        mps_warn(r->env, "%lld warnings not printed.\n", static_cast<long long>(r->warnings - kWarnLimit));
}

}  // namespace zelmo
