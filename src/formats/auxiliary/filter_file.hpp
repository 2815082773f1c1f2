// Solution-pool filter files: the diversity and range filters of a MIP as
// DIVFILTER and RNGFILTER records with their column entries, read by column
// names into a problem (replacing its filters) and written from it.
#pragma once

#include <cstdint>

struct zlmiodevice;

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct io_stream;

// Replaces the problem's filters by those of the stream; until the whole
// stream has been parsed the problem keeps its filters.
int fltfile_read(zlmenv* env, zlmlp* lp, io_stream* s);
int fltfile_readcopy(zlmenv* env, zlmlp* lp, const char* filename);
int fltfile_readcopy_memory(zlmenv* env, zlmlp* lp, const void* buffer, std::int64_t length);
int fltfile_write(zlmenv* env, zlmlp* lp, const char* filename);
int fltfile_write_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev);

}  // namespace zelmo
