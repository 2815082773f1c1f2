// Network files: the NET and DIMACS problem formats, network basis files,
// and the line input both text readers share.
#pragma once

#include <cstddef>
#include <cstdint>

struct zlmiodevice;

namespace zelmo {

struct zlmenv;
struct zlmnet;
struct zlmchannel;
struct io_stream;

// ---------------------------------------------------------------- problem files

// Worker of ZLMNETreadcopyprob: the format is chosen by the first
// significant character of the (possibly compressed) file.
int net_readcopyprob(zlmenv* env, zlmnet* net, const char* filename);
// The same over length bytes at buffer (a negative length counts as 0);
// name stands for the file name.
int net_readcopyprob_mem(zlmenv* env, zlmnet* net, const char* name, const void* buffer,
                         std::int64_t length);
// Reads from a stream already open; the caller closes it.
int net_read_stream(zlmenv* env, zlmnet* net, const char* filename, io_stream* s);
// Workers of ZLMNETwriteprob and ZLMENETwriteprobdev: type MIN is DIMACS,
// NET is NET, anything else the network as an LP problem in that type.
int net_write(zlmenv* env, zlmnet* net, const char* filename, const char* type);
int net_write_dev(zlmenv* env, zlmnet* net, const char* name, zlmiodevice* dev, const char* type);
// The whole network on a channel: 'n' NET, 'd' DIMACS, anything else nothing.
int net_show_problem(zlmenv* env, zlmnet* net, zlmchannel* channel, int format);

// The format readers, from the stream's start into an emptied object; the
// line count is kept in *line.
int net_read_netfile(zlmenv* env, zlmnet* net, io_stream* s, std::int64_t* line);
int net_read_dimacs(zlmenv* env, zlmnet* net, io_stream* s, std::int64_t* line);
// The format printers behind net_show_problem.
int net_print_netfile(zlmenv* env, zlmnet* net, zlmchannel* channel);
int net_print_dimacs(zlmenv* env, const zlmnet* net, zlmchannel* channel);

// ---------------------------------------------------------------- basis files

int net_write_basis(zlmenv* env, zlmnet* net, const char* filename);
int net_write_basis_dev(zlmenv* env, zlmnet* net, const char* name, zlmiodevice* dev);
int net_readcopybase(zlmenv* env, zlmnet* net, const char* filename);
int net_readcopybase_mem(zlmenv* env, zlmnet* net, const void* buffer, std::int64_t length);
int net_read_basis_stream(zlmenv* env, zlmnet* net, io_stream* s);

// ---------------------------------------------------------------- line input

// Whole lines of any length from a stream, NUL-terminated, the line feed
// kept.
struct net_line_in {
    zlmenv* env;
    io_stream* stream;
    char* text;
    std::size_t capacity;
    std::size_t length;
};
void net_line_open(zlmenv* env, io_stream* s, net_line_in* in);
void net_line_close(net_line_in* in);
// 1 with a line; 0 at the end of input or on a stream error (the error in
// *status, which is 0 otherwise).
int net_line_next(net_line_in* in, int* status);

}  // namespace zelmo
