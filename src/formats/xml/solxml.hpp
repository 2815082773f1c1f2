// Solution and MIP-start XML files: one format for a solution of a problem
// (the current one, given primal values, or a pool member), for a pool file
// holding the current solution and every pool member, and for stored MIP
// starts. The writer defines the layout; the readers accept the same and
// copy what they read into a problem as a start or as its MIP starts.
#pragma once

#include <cstddef>
#include <cstdint>

struct zlmiodevice;

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct io_stream;

// The MIP search's counters; without them the counters read 0.
std::int64_t mip_get_node_cnt(zlmenv* env, zlmlp* lp);
std::int64_t mip_get_itcnt(zlmenv* env, zlmlp* lp, int* status);

// Longest escaped name before the cut; the character that crosses it is
// written whole, so an escaped name takes at most kSolxmlNameCut + 5 bytes.
inline constexpr std::size_t kSolxmlNameCut = 255;
inline constexpr std::size_t kSolxmlScratch = 1024;

// Index of the current solution (-1), and of the current solution or the
// given x without the MIP counters in the header (-2, incumbent files).
inline constexpr int kSolxmlCurrent = -1;
inline constexpr int kSolxmlNoCounters = -2;

// Form of one MIP-start element: a stored start, or a pool member written
// as its discrete values.
inline constexpr int kSolxmlStartForm = 0;
inline constexpr int kSolxmlPoolForm = 1;

// ---------------------------------------------------------------- writer

// The five XML entities for ", &, ', <, >; every other byte is copied.
// Stops after the byte that brings the output to kSolxmlNameCut bytes or
// more; a cut never leaves half a UTF-8 sequence behind. out needs
// kSolxmlNameCut + 6 bytes; returns the length written (NUL-terminated).
std::size_t solxml_escape(const char* name, char* out);

int solxml_write_solution(zlmenv* env, zlmlp* lp, const char* path, const double* x, int index);
int solxml_write_solution_dev(zlmenv* env, zlmlp* lp, const char* name, zlmiodevice* dev, const double* x,
                              int index);
// An incumbent file: x are the incumbent's values.
int solfile_write(zlmenv* env, zlmlp* lp, const char* path, const double* x);
int solxml_write_pool(zlmenv* env, zlmlp* lp, const char* path);
int solxml_write_pool_dev(zlmenv* env, zlmlp* lp, const char* name, zlmiodevice* dev);
int solxml_write_mipstarts(zlmenv* env, zlmlp* lp, const char* path, int begin, int end);
int solxml_write_mipstarts_dev(zlmenv* env, zlmlp* lp, const char* name, zlmiodevice* dev, int begin, int end);
// One MIP start, or one pool member in MIP-start form, as a whole file.
int solxml_write_one_mipstart(zlmenv* env, zlmlp* lp, const char* path, int index, int form);
int solxml_write_one_mipstart_dev(zlmenv* env, zlmlp* lp, const char* name, zlmiodevice* dev, int index,
                                  int form);

// ---------------------------------------------------------------- readers

// The first ZELMOSolution of the stream as dense arrays that the caller
// frees (each NULL when the file gave no such values; statuses -1 where an
// entry had none, 0 for entries not listed).
struct solxml_result {
    std::int32_t* cstat;
    std::int32_t* rstat;
    double* x;
    double* slack;
    double* dj;
    double* pi;
};
int solxml_read(zlmenv* env, io_stream* s, std::int32_t ncols, std::int32_t nrows, const char* const* colnames,
                const char* const* rownames, solxml_result* out);
void solxml_result_free(zlmenv* env, solxml_result* r);

// Every ZELMOSolution of the stream as one MIP start: entries begin[a] ..
// begin[a+1]-1 (the last up to entry_count), one effort level, write level
// and name per start. Arrays owned by the record; free with
// mipstarts_data_free.
struct mipstarts_data {
    std::int32_t start_count;
    std::int32_t start_cap;
    std::int64_t entry_count;
    std::int64_t entry_cap;
    std::int64_t* begin;
    std::int32_t* effort;
    std::int32_t* write_level;
    char** names;
    std::int32_t* index;
    double* value;
};
int mipstarts_read(zlmenv* env, io_stream* s, std::int32_t ncols, const char* const* colnames,
                   mipstarts_data* out);
void mipstarts_data_free(zlmenv* env, mipstarts_data* d);

// Replaces the problem's MIP starts by those of the stream.
int solfile_load_mipstarts(zlmenv* env, zlmlp* lp, io_stream* s);
// Workers of ZLMreadcopysol and ZLMreadcopymipstarts: a MIP reads MIP
// starts, any other problem a start.
int solfile_readcopy(zlmenv* env, zlmlp* lp, const char* filename);
int solfile_readcopy_mipstarts(zlmenv* env, zlmlp* lp, const char* filename);
// The same over a caller's buffer (negative length: 0).
int solfile_readcopy_memory(zlmenv* env, zlmlp* lp, const void* buffer, std::int64_t length, int mipstarts_only);

}  // namespace zelmo
