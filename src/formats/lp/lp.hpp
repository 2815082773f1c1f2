// LP files: the hand-written reader, the writer in its three name modes and
// the body writer for channels; the face of the LP code to the problem-file
// drivers, the entry points and the tests.
#pragma once

#include <cstdint>

#include "formats/mps/mps.hpp"

struct zlmiodevice;

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct zlmchannel;
struct io_stream;

// Everything an LP file holds: the drivers' hand-over record and the
// quadratic constraints (a constraint written without a label has a NULL
// name: naming it is the business of the store that takes it).
struct lp_read_result {
    problem_file_data data;
    int nqc;
    mps_qconstr* qc;
};

// Reads an LP file from an open stream into the result (set to zero by the
// call). 0, or an error code (negative when it has been printed). On failure
// the result holds nothing.
int lpfile_read_full(zlmenv* env, const char* filename, io_stream* s, lp_read_result* out);
void lp_read_result_free(zlmenv* env, lp_read_result* r);

// The reader behind the problem-file driver (declared in problem_file.hpp):
// int lpfile_read(zlmenv*, zlmchannel*, const char*, io_stream*, problem_file_data*).

// ---------------------------------------------------------------- writers

// Name modes of the writer: the problem's names made safe for the format,
// generated names only, generated names showing type, number and bounds.
inline constexpr int kLpNamesOwn = 0;
inline constexpr int kLpNamesGeneric = 1;
inline constexpr int kLpNamesAnnotated = 2;

// The model view of a read result (the MPS writer's view serves both).
void lp_model_from_result(const lp_read_result& r, mps_model* m);

// Writes the whole model as an LP file onto a stream open for writing, in
// a name mode; sumrow: the last row is written as a comment after the line
// that announces it as the sum of a conflict's equality rows. 0 or an error
// code (negative when printed).
int lp_write_model(zlmenv* env, io_stream* s, const mps_model& m, int mode, int sumrow);

// The body of a model in LP form (objective to the last section, no
// comment lines and no End) onto a channel, names as they stand. On the
// environment's results channel the bounds are shown in display form. 0 or
// a positive code (already printed).
int lp_write_body(zlmenv* env, zlmchannel* channel, const mps_model& m, int sumrow);

// Problem writers (flushed first; 1002, 1009, 1421, -1422, 1811 ...).
int lpfile_write_lp(zlmenv* env, zlmlp* lp, const char* filename);
int lpfile_write_rlp(zlmenv* env, zlmlp* lp, const char* filename);
int lpfile_write_alp(zlmenv* env, zlmlp* lp, const char* filename);
int lpfile_write_lp_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev);
int lpfile_write_rlp_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev);
int lpfile_write_alp_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev);
// A conflict subproblem as an LP file (sumrow: its last row is the sum of
// the conflict's equality rows, written as a comment).
int lpfile_write_conflict_file(zlmenv* env, zlmlp* lp, const char* filename, int sumrow);
int lpfile_write_conflict_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev, int sumrow);
// The body of a problem on a channel.
int lpfile_write_conflict(zlmenv* env, zlmlp* lp, zlmchannel* channel, int sumrow);
// The writer behind the problem-file driver (declared in problem_file.hpp):
// int lpfile_write(zlmenv*, zlmlp*, const char*, zlmiodevice*, int mode, int sumrow).

}  // namespace zelmo
