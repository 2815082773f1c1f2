// Message channels and their destinations.
#pragma once

#include <pthread.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zelmo {

struct zlmenv;
struct io_stream;
struct mem_allocator;
// Declared here so that a destination names this namespace's channel in
// every file, also where the public header's opaque one is seen first.
struct zlmchannel;

struct chan_dest {
    zlmchannel* channel;
    chan_dest* next;
    pthread_mutex_t* mutex;
    io_stream* stream;
    int flags;
};

// Largest formatted message (with its NUL); longer texts are cut.
inline constexpr std::size_t kChanMessageSize = 2048;
// Buffer of the caller-formatted messages of ZLMmsg.
inline constexpr std::size_t kChanMsgSize = 1024;

inline constexpr int kDestOwnsStream = 1;
inline constexpr int kDestAllocated = 2;
inline constexpr int kDestStdoutLinked = 4;

// The first word is the owning environment: the channel-only entry points
// find their environment through it.
struct zlmchannel {
    zlmenv* owner;
    chan_dest* destinations;
    chan_dest standard;
};

// The standard destination of a channel takes the environment mutex, so the
// four standard destinations of an environment never interleave on stdout.
void chan_init(zlmenv* env, zlmchannel* channel);
void chan_free(zlmenv* env, zlmchannel* channel);
int chan_dest_flush(chan_dest* dest);
int chan_flush(zlmchannel* channel);
int chan_disconnect(zlmenv* env, zlmchannel* channel);
void chan_stdout_on(zlmchannel* channel);
void chan_stdout_off(zlmchannel* channel);
int chan_add_file_dest(zlmenv* env, zlmchannel* channel, std::FILE* fp);
int chan_del_file_dest(zlmenv* env, zlmchannel* channel, std::FILE* fp);
using chan_func = void (*)(void* handle, const char* text);
int chan_add_func_dest(zlmenv* env, zlmchannel* channel, void* handle, chan_func fn);
int chan_del_func_dest(zlmenv* env, zlmchannel* channel, void* handle, chan_func fn);
// The destination writes to a stream the caller keeps (never closed here);
// 1004 for a NULL stream.
int chan_add_stream_dest(zlmenv* env, zlmchannel* channel, io_stream* stream);
int chan_del_stream_dest(zlmenv* env, zlmchannel* channel, io_stream* stream);
// 1 when a destination writes to the process's standard output, counting a
// linked destination whose stdout stream is opened on its first message.
int chan_has_stdout(const zlmchannel* channel);
int chan_print(zlmenv* env, zlmchannel* channel, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int chan_vprint(zlmenv* env, zlmchannel* channel, const char* format, va_list ap);
int chan_print_alloc(mem_allocator* a, zlmchannel* channel, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Ready texts, written as they are (no formatting, no repair).
int chan_msgstr(zlmenv* env, zlmchannel* channel, const char* text);
int chan_msgstr_alloc(mem_allocator* a, zlmchannel* channel, const char* text);
// Worker of ZLMmsgstr: checks the channel's environment, converts the text
// from the API encoding and writes it; reports a failure and returns 0.
int chan_msgstr_api(zlmenv* env, zlmchannel* channel, const char* text);
// Worker of ZLMmsg: formats into 1024 bytes and goes the ZLMmsgstr road.
int chan_msg(zlmenv* env, zlmchannel* channel, const char* format, va_list ap);
int chan_msg_alloc(mem_allocator* a, zlmchannel* channel, const char* format, va_list ap);
int env_get_channels(zlmenv* env, zlmchannel** results, zlmchannel** warning,
                     zlmchannel** error, zlmchannel** log);
int env_flush_channels(zlmenv* env);
// Worker of ZLMEsetlogfilename: moves the environment's log file to path on
// all four channels (NULL closes it). -1422 (already printed) when path
// cannot be opened.
int chan_set_log_file(zlmenv* env, const char* path);
// The same with the fopen mode given ("a" appends to an existing log).
int chan_set_log_file_mode(zlmenv* env, const char* path, const char* mode);

// Repairs text in place to well-formed UTF-8 (ill-formed bytes are dropped)
// and returns the new length.
std::size_t chan_repair_utf8(char* text, std::size_t capacity);

}  // namespace zelmo
