// Basis files: a simplex basis recorded by names (XU/XL pairs of a basic
// column and a nonbasic row, UL for columns at their upper bound, BS for
// basic columns beyond the pairs, and SC/SR/BR with values for a basis with
// superbasic variables). The simplex restart file (the problem's name with
// ".xxx") has the same format.
#pragma once

#include <cstdint>

struct zlmiodevice;

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct io_stream;

inline constexpr int kBasReadNormal = 0;
inline constexpr int kBasReadRestart = 1;

// Internal codes of the restart mode (never printed): the file's counts
// differ from the problem's, a column or row name is not the problem's, the
// row of an SR or BR record is not the problem's.
inline constexpr int kBasErrCounts = 9004;
inline constexpr int kBasErrName = 9005;
inline constexpr int kBasErrRowName = 9006;

// Reads a basis by names into cstat (every column starts at 0) and rstat
// (every row starts basic). *cval and *rval (set NULL by the caller) receive
// value arrays when the file held superbasic records; the caller frees what
// it receives, also after a failed read. senses NULL refuses SC, BR and SR
// records (1554).
int basfile_read(zlmenv* env, io_stream* s, std::int32_t ncols, std::int32_t nrows, const char* const* colnames,
                 const char* const* rownames, int* cstat, int* rstat, double** cval, double** rval,
                 const char* senses, int mode);
// The network form: arcs as columns, nodes as rows, no values.
int basfile_read_network(zlmenv* env, io_stream* s, std::int32_t narcs, std::int32_t nnodes,
                         const char* const* arcnames, const char* const* nodenames, int* astat, int* nstat);

// Workers of ZLMreadcopybase, ZLMEreadcopybase, ZLMmbasewrite and
// ZLMEmbasewritedev.
int basfile_readcopy(zlmenv* env, zlmlp* lp, const char* filename);
int basfile_readcopy_memory(zlmenv* env, zlmlp* lp, const void* buffer, std::int64_t length);
int basfile_mbasewrite(zlmenv* env, zlmlp* lp, const char* filename);
int basfile_mbasewrite_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev);

// The current basis (with values when it holds superbasics) or the stored
// basis, to a file or a device.
int bas_write(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev);
int bas_write_stored(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev);

// Loads the problem's restart file before a primal (1) or dual (2) simplex
// solve and reports the outcome on the results channel.
int basfile_load_restart(zlmenv* env, zlmlp* lp, int method);

}  // namespace zelmo
