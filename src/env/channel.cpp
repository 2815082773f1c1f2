/*
 * Carries message text to the destinations linked to a channel: files, caller functions, caller
 * streams and standard output. Formatted text is cut to a fixed buffer and repaired to valid
 * UTF-8, ready text skips that step, and both end in write_all, which visits the list and writes
 * under each destination's mutex. Adding a destination opens its stream first and links it
 * afterwards; removing one unlinks, flushes, closes what is owned and then frees or resets the
 * record. The flags of a destination decide those last steps. The log file is one FILE shared by
 * the four channels of an environment, so it is attached to all of them or to none.
 */
#include "env/channel.hpp"

#include <unicode/utf8.h>

#include <cstdio>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "io/io.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Parameters that choose the encodings of the destinations.
constexpr int kParamFileEncoding = 1129;
constexpr int kParamApiEncoding = 1130;
constexpr int kParamFuncDestEncoding = 1134;  // hidden; empty means the API encoding

mem_allocator* channel_allocator(const zlmchannel* channel) {
    return env_alloc_of(channel != nullptr ? channel->owner : nullptr);
}

// A destination without a mutex (an environment made without one) is written
// unlocked: its environment is then used by one thread only.
void dest_lock(chan_dest* d) {
    if (d->mutex != nullptr) pthread_mutex_lock(d->mutex);
}
void dest_unlock(chan_dest* d) {
    if (d->mutex != nullptr) pthread_mutex_unlock(d->mutex);
}

// The destination record and its mutex are one block.
chan_dest* dest_alloc(mem_allocator* a, int* status) {
    // The sizes go through checked helpers, and a total that cannot be formed is reported like a
    // failed allocation.
    std::uint64_t size = 0;
    if (!mem_size_add(&size, 2, std::uint64_t{sizeof(chan_dest)}, std::uint64_t{1},
                      std::uint64_t{sizeof(pthread_mutex_t)}, std::uint64_t{1})) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    void* block = mem_alloc(a, size);
    if (block == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    // Zeroing matters to add_dest: when an open fails, a stream that is still NULL tells it that
    // there is nothing to close.
    std::memset(block, 0, size);
    auto* d = static_cast<chan_dest*>(block);
    // The mutex starts behind the record's share of the block, so this offset has to come from the
    // same size helpers as the total above. One mem_free of the record then releases both.
    std::uint64_t head = 0;
    mem_size_add1(&head, sizeof(chan_dest), 1);
    d->mutex = reinterpret_cast<pthread_mutex_t*>(static_cast<char*>(block) + head);
    if (pthread_mutex_init(d->mutex, nullptr) != 0) {
        mem_free(a, block);
        *status = ZLMERR_THREAD_FAILED;
        return nullptr;
    }
    // dest_remove reads this flag to know that it must destroy the mutex and free the block; the
    // standard destination embedded in the channel never carries it.
    d->flags = kDestAllocated;
    *status = 0;
    return d;
}

// New destinations go to the front, so a message reaches the latest one first: after adding A and
// then B, B is written before A.
void dest_link(zlmchannel* channel, chan_dest* d) {
    d->channel = channel;
    d->next = channel->destinations;
    channel->destinations = d;
}

// Unlinks d, flushes it under its mutex, closes an owned stream, and frees
// an allocated destination or clears the embedded standard one (which keeps
// its mutex, the environment's, for the next time it is switched on).
// Returns the flush result; *close_status receives the close result.
int dest_remove(mem_allocator* a, zlmchannel* channel, chan_dest* d, int* close_status) {
    for (chan_dest** pp = &channel->destinations; *pp != nullptr; pp = &(*pp)->next) {
        if (*pp == d) {
            *pp = d->next;
            break;
        }
    }
    // The flush comes before the close and before the mutex is destroyed, since chan_dest_flush
    // needs both the stream and the mutex.
    int flush = chan_dest_flush(d);
    int closed = 0;
    if ((d->flags & kDestOwnsStream) != 0 && d->stream != nullptr)
        closed = io_stream_close(a, &d->stream);
    if (close_status != nullptr) *close_status = closed;
    if ((d->flags & kDestAllocated) != 0) {
        pthread_mutex_destroy(d->mutex);
        mem_free(a, d);
    } else {
        // With flags back at 0, chan_stdout_on sees the destination as switched off and can link
        // it again.
        d->channel = nullptr;
        d->next = nullptr;
        d->stream = nullptr;
        d->flags = 0;
    }
    return flush;
}

// A failed flush does not stop the removal; the first nonzero result is kept and returned once the
// list is empty. Close results are not collected.
int remove_all(mem_allocator* a, zlmchannel* channel) {
    int first = 0;
    while (channel->destinations != nullptr) {
        int rc = dest_remove(a, channel, channel->destinations, nullptr);
        if (first == 0) first = rc;
    }
    return first;
}

// Adds a destination whose stream is opened by open(); the stream is opened
// before the destination is linked, so a message printed meanwhile never
// sees a destination without its stream.
template <class Open>
int add_dest(zlmenv* env, zlmchannel* channel, int owns, Open open) {
    // Without an environment from the caller the channel's owner supplies the allocator, so
    // channel must not be NULL here; the callers check that first.
    mem_allocator* a = env_alloc_of(env != nullptr ? env : channel->owner);
    int status = 0;
    chan_dest* d = dest_alloc(a, &status);
    if (d == nullptr) return status;
    status = open(a, &d->stream);
    if (status != 0) {
        // open may fail after it has already stored a stream. That stream is closed only when the
        // destination would have owned it; a caller's stream is left alone.
        if (owns && d->stream != nullptr) io_stream_close(a, &d->stream);
        pthread_mutex_destroy(d->mutex);
        mem_free(a, d);
        return status;
    }
    if (owns) d->flags |= kDestOwnsStream;
    dest_link(channel, d);
    return 0;
}

// Destinations without a stream are passed over, such as a standard one that has not printed yet.
// If several streams match, the one added last is found.
template <class Match>
chan_dest* find_dest(zlmchannel* channel, Match match) {
    for (chan_dest* d = channel->destinations; d != nullptr; d = d->next)
        if (d->stream != nullptr && match(d->stream)) return d;
    return nullptr;
}

int open_file_stream(mem_allocator* a, zlmenv* env, std::FILE* fp, io_stream** out) {
    // The process's own terminal streams take the bytes as they are.
    const char* encoding =
        (fp == stdout || fp == stderr) ? kNoEncoding : param_str(env, kParamFileEncoding);
    return io_open_stream(a, env, nullptr, nullptr, fp, nullptr, nullptr, "w", nullptr, 0,
                          nullptr, encoding, kCompressPlain, out);
}

// Hands text to every destination, each under its own mutex; a destination
// without a stream gets one on standard output the first time.
void write_all(mem_allocator* a, zlmchannel* channel, const char* text) {
    // The mutex is held from the test for a stream through the write, so two threads printing at
    // once cannot both open the standard output stream. A stream opened here is marked as owned,
    // which makes dest_remove close it later.
    for (chan_dest* d = channel->destinations; d != nullptr; d = d->next) {
        dest_lock(d);
        if (d->stream == nullptr) {
            io_stream* s = nullptr;
            if (io_open_stream(a, channel->owner, nullptr, nullptr, stdout, nullptr, nullptr, "w",
                               nullptr, 0, nullptr, kNoEncoding, kCompressPlain, &s) == 0 &&
                s != nullptr) {
                d->stream = s;
                d->flags |= kDestOwnsStream;
            }
        }
        // A failing destination must not keep the message from the others.
        if (d->stream != nullptr) (void)io_stream_puts(a, text, d->stream);
        dest_unlock(d);
    }
}

// The length returned is that of the repaired text and is also given when there is no channel. A
// 3000-byte ASCII message is cut to 2047 bytes plus the NUL and returns 2047. If the cut splits a
// two-byte character whose first byte is at index 2046, the repair drops that byte and the result
// is 2046.
int print_formatted(mem_allocator* a, zlmchannel* channel, const char* format, va_list ap) {
    char buf[kChanMessageSize];
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    if (n < 0) buf[0] = '\0';
    int len = static_cast<int>(chan_repair_utf8(buf, sizeof buf));
    if (channel != nullptr) write_all(a, channel, buf);
    return len;
}

}  // namespace

// Two indexes run over the same buffer: in reads, out writes. For the bytes 'a', FF, 'b' and NUL,
// FF is dropped, in stops at 3 and out at 2, leaving "ab".
std::size_t chan_repair_utf8(char* text, std::size_t capacity) {
    if (text == nullptr || capacity == 0) return 0;
    auto* s = reinterpret_cast<std::uint8_t*>(text);
    // The walk never reads past the buffer: a NUL is not a trail byte, so no
    // sequence extends over the terminator.
    const std::int32_t length = static_cast<std::int32_t>(capacity > 0x7fffffff ? 0x7fffffff : capacity);
    std::int32_t in = 0;
    std::int32_t out = 0;
    while (in < length) {
        if (s[in] == 0) break;
        UChar32 c;
        // U8_NEXT moves in forward itself, also over ill-formed bytes, so the continue below
        // cannot stall the loop.
        U8_NEXT(s, in, length, c);
        // Ill-formed input (overlong forms, surrogates, values above
        // U+10FFFF, stray trail bytes, FE, FF) is dropped with the bytes it
        // swallowed, never replaced. Re-encoding a valid code point takes the
        // bytes it came from, so out never passes in.
        if (c < 0) continue;
        U8_APPEND_UNSAFE(s, out, c);
    }
    // This applies only when the buffer held no NUL and nothing was dropped: with capacity 3 and
    // "abc", out is 3, becomes 2, and the NUL replaces the 'c'.
    if (out >= length) out = length - 1;
    s[out] = 0;
    return static_cast<std::size_t>(out);
}

void chan_init(zlmenv* env, zlmchannel* channel) {
    std::memset(static_cast<void*>(channel), 0, sizeof *channel);
    channel->owner = env;
    channel->destinations = nullptr;
    // The mutex is borrowed from the environment. The standard destination has no kDestAllocated
    // flag, so dest_remove never destroys it.
    channel->standard.mutex = env != nullptr ? env->mutex : nullptr;
}

// The destinations must go before the memset, which would otherwise lose the list, the owner and
// the flags that say what to close.
void chan_free(zlmenv* env, zlmchannel* channel) {
    if (channel == nullptr) return;
    remove_all(env_alloc_of(env != nullptr ? env : channel->owner), channel);
    std::memset(static_cast<void*>(channel), 0, sizeof *channel);
}

// A destination that has no stream yet has nothing to flush and counts as success.
int chan_dest_flush(chan_dest* dest) {
    dest_lock(dest);
    int rc = dest->stream != nullptr ? io_stream_flush(dest->stream) : 0;
    dest_unlock(dest);
    return rc;
}

int chan_flush(zlmchannel* channel) {
    if (channel == nullptr) return 0;
    int first = 0;
    for (chan_dest* d = channel->destinations; d != nullptr; d = d->next) {
        int rc = chan_dest_flush(d);
        if (first == 0) first = rc;
    }
    return first;
}

// Unlike chan_free, this leaves owner and the standard mutex in place, so the channel stays usable
// and new destinations can be added.
int chan_disconnect(zlmenv* env, zlmchannel* channel) {
    if (channel == nullptr) return 0;
    return remove_all(env_alloc_of(env != nullptr ? env : channel->owner), channel);
}

void chan_stdout_on(zlmchannel* channel) {
    // The flag test keeps the embedded record from being linked twice. A second dest_link with it
    // at the head would make its next point to itself, and every walk over the list would run
    // forever.
    if (channel == nullptr || (channel->standard.flags & kDestStdoutLinked) != 0) return;
    chan_dest* d = &channel->standard;
    // Nothing is opened here; write_all does that with the first message. The flags are 4 after
    // this call, 5 once that stream is open and owned, and 0 after chan_stdout_off.
    d->stream = nullptr;
    d->flags = kDestStdoutLinked;
    dest_link(channel, d);
}

void chan_stdout_off(zlmchannel* channel) {
    if (channel == nullptr || (channel->standard.flags & kDestStdoutLinked) == 0) return;
    dest_remove(channel_allocator(channel), channel, &channel->standard, nullptr);
}

int chan_add_file_dest(zlmenv* env, zlmchannel* channel, std::FILE* fp) {
    if (channel == nullptr) return ZLMERR_MSG_NO_CHANNEL;
    if (fp == nullptr) return ZLMERR_MSG_NO_FILEPTR;
    // The destination owns the io_stream built around fp. chan_set_log_file_mode still calls
    // fclose on its FILE itself, after the destinations are gone.
    return add_dest(env, channel, 1, [&](mem_allocator* a, io_stream** out) {
        return open_file_stream(a, env, fp, out);
    });
}

int chan_del_file_dest(zlmenv* env, zlmchannel* channel, std::FILE* fp) {
    if (channel == nullptr) return ZLMERR_MSG_NO_CHANNEL;
    if (fp == nullptr) return ZLMERR_MSG_NO_FILEPTR;
    chan_dest* d = find_dest(channel, [&](io_stream* s) { return io_stream_is_file(s, fp) != 0; });
    // An fp that no destination uses gives the same code as a NULL one. On success the close
    // result is returned and the flush result is dropped.
    if (d == nullptr) return ZLMERR_MSG_NO_FILEPTR;
    int closed = 0;
    dest_remove(env_alloc_of(env != nullptr ? env : channel->owner), channel, d, &closed);
    return closed;
}

int chan_add_func_dest(zlmenv* env, zlmchannel* channel, void* handle, chan_func fn) {
    if (channel == nullptr) return ZLMERR_MSG_NO_CHANNEL;
    if (fn == nullptr) return ZLMERR_MSG_NO_FUNCTION;
    const char* encoding = param_str(env, kParamFuncDestEncoding);
    if (encoding == nullptr || encoding[0] == '\0') encoding = param_str(env, kParamApiEncoding);
    return add_dest(env, channel, 1, [&](mem_allocator* a, io_stream** out) {
        return io_open_stream(a, env, nullptr, nullptr, nullptr, fn, nullptr, "w", nullptr, 0,
                              handle, encoding, kCompressPlain, out);
    });
}

int chan_del_func_dest(zlmenv* env, zlmchannel* channel, void* handle, chan_func fn) {
    if (channel == nullptr) return ZLMERR_MSG_NO_CHANNEL;
    if (fn == nullptr) return ZLMERR_MSG_NO_FUNCTION;
    // Handle and function are matched together, so one function registered with two handles makes
    // two destinations that are removed separately.
    chan_dest* d = find_dest(
        channel, [&](io_stream* s) { return io_stream_is_function(s, handle, fn) != 0; });
    if (d == nullptr) return ZLMERR_MSG_NO_FUNCTION;
    int closed = 0;
    dest_remove(env_alloc_of(env != nullptr ? env : channel->owner), channel, d, &closed);
    return closed;
}

int chan_add_stream_dest(zlmenv* env, zlmchannel* channel, io_stream* stream) {
    if (channel == nullptr) return ZLMERR_MSG_NO_CHANNEL;
    // Without a stream the destination would fall back to standard output.
    if (stream == nullptr) return ZLMERR_NULL_POINTER;
    // With owns at 0 neither a failed add nor a later removal closes the stream.
    return add_dest(env, channel, 0, [&](mem_allocator*, io_stream** out) {
        *out = stream;
        return 0;
    });
}

int chan_del_stream_dest(zlmenv* env, zlmchannel* channel, io_stream* stream) {
    if (channel == nullptr || stream == nullptr) return 0;
    chan_dest* d = find_dest(channel, [&](io_stream* s) { return s == stream; });
    if (d == nullptr) return 0;
    // The stream is the caller's: never closed here.
    d->flags &= ~kDestOwnsStream;
    // dest_remove still flushes the stream, so the caller must keep it alive until this call has
    // returned.
    dest_remove(env_alloc_of(env != nullptr ? env : channel->owner), channel, d, nullptr);
    return 0;
}

int chan_has_stdout(const zlmchannel* channel) {
    if (channel == nullptr) return 0;
    for (const chan_dest* d = channel->destinations; d != nullptr; d = d->next) {
        if (d->stream == nullptr || io_stream_is_file(d->stream, stdout)) return 1;
    }
    return 0;
}

int chan_vprint(zlmenv* env, zlmchannel* channel, const char* format, va_list ap) {
    mem_allocator* a = env_alloc_of(env != nullptr ? env : (channel ? channel->owner : nullptr));
    return print_formatted(a, channel, format, ap);
}

int chan_print(zlmenv* env, zlmchannel* channel, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = chan_vprint(env, channel, format, ap);
    va_end(ap);
    return n;
}

int chan_print_alloc(mem_allocator* a, zlmchannel* channel, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = print_formatted(a != nullptr ? a : channel_allocator(channel), channel, format, ap);
    va_end(ap);
    return n;
}

// The byte length of the text is returned even without a channel and whatever the destinations
// report; only a NULL text gives 0.
int chan_msgstr_alloc(mem_allocator* a, zlmchannel* channel, const char* text) {
    if (text == nullptr) return 0;
    int len = static_cast<int>(std::strlen(text));
    if (channel != nullptr) write_all(a != nullptr ? a : channel_allocator(channel), channel, text);
    return len;
}

int chan_msgstr(zlmenv* env, zlmchannel* channel, const char* text) {
    zlmenv* owner = env != nullptr ? env : (channel != nullptr ? channel->owner : nullptr);
    return chan_msgstr_alloc(env_alloc_of(owner), channel, text);
}

int chan_msgstr_api(zlmenv* env, zlmchannel* channel, const char* text) {
    int status = api_check_env(env, nullptr);
    if (status != 0) {
        err_report(env, &status);
        return 0;
    }
    if (text == nullptr) return 0;
    const char* utf8 = nullptr;
    char* owner = nullptr;
    status = enc_name_in(env, text, &utf8, &owner);
    if (status != 0) {
        err_report(env, &status);
        return 0;
    }
    // The count is taken from the converted text, so it can differ from the length the caller
    // passed in. owner is released only after the write, since utf8 may point into it.
    int len = chan_msgstr(env, channel, utf8);
    mem_free_and_null(env_alloc_of(env), &owner);
    return len;
}

int chan_msg(zlmenv* env, zlmchannel* channel, const char* format, va_list ap) {
    char buf[kChanMsgSize];
    // A text longer than 1023 bytes is cut by vsnprintf, and a formatting error sends an empty
    // text instead of an undefined buffer.
    if (std::vsnprintf(buf, sizeof buf, format, ap) < 0) buf[0] = '\0';
    return chan_msgstr_api(env, channel, buf);
}

// The allocator argument is not used; the channel's owner supplies the environment, and with it
// the allocator.
int chan_msg_alloc(mem_allocator*, zlmchannel* channel, const char* format, va_list ap) {
    return chan_msg(channel != nullptr ? channel->owner : nullptr, channel, format, ap);
}

// Each output may be NULL when the caller does not want that channel. The pointers still belong to
// the environment.
int env_get_channels(zlmenv* env, zlmchannel** results, zlmchannel** warning, zlmchannel** error,
                     zlmchannel** log) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (results != nullptr) *results = env->channel[kChanResults];
    if (warning != nullptr) *warning = env->channel[kChanWarning];
    if (error != nullptr) *error = env->channel[kChanError];
    if (log != nullptr) *log = env->channel[kChanLog];
    return 0;
}

// Results of the single flushes are ignored: a failing channel neither stops the others nor shows
// in the return value.
int env_flush_channels(zlmenv* env) {
    if (env == nullptr) return 0;
    chan_flush(env->channel[kChanResults]);
    chan_flush(env->channel[kChanLog]);
    chan_flush(env->channel[kChanError]);
    chan_flush(env->channel[kChanWarning]);
    return 0;
}

int chan_set_log_file(zlmenv* env, const char* path) { return chan_set_log_file_mode(env, path, "w"); }

int chan_set_log_file_mode(zlmenv* env, const char* path, const char* mode) {
    static constexpr int kOrder[4] = {kChanResults, kChanWarning, kChanError, kChanLog};
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    mem_allocator* a = env_alloc_of(env);

    // The old log goes first. Its destinations are removed before fclose because their removal
    // flushes into that FILE.
    if (env->log_file != nullptr) {
        std::FILE* old = env->log_file;
        for (int idx : kOrder) {
            zlmchannel* ch = env->channel[idx];
            if (ch == nullptr) continue;
            chan_dest* d = find_dest(ch, [&](io_stream* s) { return io_stream_is_file(s, old) != 0; });
            if (d != nullptr) dest_remove(a, ch, d, nullptr);
        }
        std::fclose(old);
        env->log_file = nullptr;
    }
    if (path == nullptr) return 0;

    std::FILE* fp = std::fopen(path, mode);
    // The old log is already closed at this point, so after a failed open the environment has no
    // log file at all.
    if (fp == nullptr) return err_print(env, ZLMERR_FAIL_OPEN_WRITE, path);

    for (int k = 0; k < 4; ++k) {
        zlmchannel* ch = env->channel[kOrder[k]];
        int rc = chan_add_file_dest(env, ch, fp);
        if (rc == 0) continue;
        // A failure on one channel takes back those before it: if the error channel (k = 2) fails,
        // warning and results lose their new destination, and only then is fp closed.
        for (int j = k - 1; j >= 0; --j) {
            zlmchannel* done = env->channel[kOrder[j]];
            chan_dest* d = find_dest(done, [&](io_stream* s) { return io_stream_is_file(s, fp) != 0; });
            if (d != nullptr) dest_remove(a, done, d, nullptr);
        }
        std::fclose(fp);
        return rc;
    }
    // The field is set only once all four channels hold the file, since the next call relies on it
    // to find and remove them.
    env->log_file = fp;
    return 0;
}

}  // namespace zelmo
