// MPS files: the reader, the writer and the dual writer, the face of the
// MPS code to the problem-file drivers, the entry points and the tests.
#pragma once

#include <cstdint>
#include <cstring>

#include "io/problem_file.hpp"

struct zlmiodevice;

namespace zelmo {

struct qconstr_set;

struct zlmenv;
struct zlmlp;
struct io_stream;

// One quadratic constraint of a QCMATRIX section: the quadratic part as
// written (both triangles), and the sense, right-hand side and linear part
// taken over from the row of the same name ('?' and no linear part when
// that row is ranged or free).
struct mps_qconstr {
    char* name;
    char sense;
    double rhs;
    int linnz;
    int* linind;
    double* linval;
    std::int64_t quadnz;
    int* quadrow;
    int* quadcol;
    double* quadval;
};

// Everything an MPS file holds: the drivers' hand-over record plus what
// only the MPS format carries (the names of the problem and of the rim
// sets, and the quadratic constraints, which the problem cannot hold yet).
struct mps_read_result {
    problem_file_data data;
    char* probname;
    char* rhsname;
    char* rngname;
    char* bndname;
    int nqc;
    mps_qconstr* qc;
};

// Reads an MPS file from an open stream into the result (set to zero by
// the call). 0, or an error code (negative when it has been printed). On
// failure the result holds nothing.
int mps_read_full(zlmenv* env, const char* filename, io_stream* s, mps_read_result* out);
void mps_read_result_free(zlmenv* env, mps_read_result* r);

// The reader behind the problem-file driver (declared in problem_file.hpp):
// int mps_read(zlmenv*, const char*, io_stream*, problem_file_data*).

// Hands a reader's finished data to the driver's record. The driver's size
// hints stay as they were; everything else moves, and `from` is left empty
// so the reader's result can be freed without touching what moved.
inline void problem_file_data_hand_over(problem_file_data* from, problem_file_data* out) {
    from->hint_cols = out->hint_cols;
    from->hint_rows = out->hint_rows;
    from->hint_nz = out->hint_nz;
    from->hint_colname_bytes = out->hint_colname_bytes;
    from->hint_rowname_bytes = out->hint_rowname_bytes;
    *out = *from;
    std::memset(from, 0, sizeof *from);
}

// ---------------------------------------------------------------- writers

// What the writer writes: a plain view of a problem, borrowed from the
// problem (or from a reader result) for the duration of one write.
struct mps_model {
    const char* probname;
    const char* objname;  // NULL or empty: "obj"
    int objsense;         // 1 minimize, -1 maximize
    double objoffset;
    int nrows;
    int ncols;
    const double* obj;
    const char* sense;  // 'L' 'E' 'G' 'R'
    const double* rhs;
    const double* rngval;  // NULL when no row is ranged
    const std::int64_t* matbeg;
    const int* matcnt;
    const int* matind;
    const double* matval;
    const double* lb;
    const double* ub;
    const char* ctype;           // NULL: all continuous
    const char* const* rowname;  // NULL: generated
    const char* const* colname;
    const double* rowscale;  // both NULL unless the stored data is scaled
    const double* colscale;
    // special ordered sets
    int nsos;
    const char* sostype;
    const std::int64_t* sosbeg;  // nsos + 1 entries, or nsos with nsosnz
    std::int64_t nsosnz;
    const int* sosind;
    const double* soswt;
    const char* const* sosname;
    // quadratic objective, both triangles, by column
    const std::int64_t* qmatbeg;
    const int* qmatcnt;
    const int* qmatind;
    const double* qmatval;
    // quadratic constraints
    int nqc;
    const mps_qconstr* qc;
    // indicator constraints, user cuts and lazy constraints
    const row_collector* indicators;
    int has_gencons;  // the INDICATORS header is written even without one
    const row_collector* usercuts;
    const row_collector* lazycons;
    // views of a problem's user cuts and lazy constraints, which the two
    // pointers above then point to
    row_collector cut_view[2];
    // piecewise-linear constraints (columns by index)
    int npwl;
    const char* const* pwlname;
    const int* pwl_y;
    const int* pwl_x;
    const double* pwl_preslope;
    const double* pwl_postslope;
    const std::int64_t* pwl_beg;  // npwl + 1 entries
    const double* pwl_bx;
    const double* pwl_by;
    // or, from a reader, the records with their column names
    const pwl_read_record* pwl_records;
};

// Writes the model as an MPS file onto a stream that is open for writing.
// generic: every name generated. 0 or an error code (1001, 1650, ...).
int mps_write_model(zlmenv* env, io_stream* s, const mps_model& m, int generic);
// Writes the dual of the linear model; *objshift receives the objective
// shift. 1017, 1018, 1031 for models with integer, quadratic objective or
// quadratic constraints.
int mps_write_dual_model(zlmenv* env, io_stream* s, const mps_model& m, double* objshift);

// The model view of a problem (borrowed; the problem must stay unchanged
// while it is used). 1811 for parts of the problem the writers cannot read.
int mps_model_from_lp(zlmlp* lp, mps_model* m);
// 1 when the problem's general constraints are all indicators (or none).
int mps_model_gencons_writable(const zlmlp* lp);
// Lists the problem's indicator constraints into rc (names borrowed from
// the store) and points the model view at it; rc stays empty without any.
int mps_model_add_indicators(zlmenv* env, zlmlp* lp, mps_model* m, row_collector* rc);
void mps_model_free_indicators(zlmenv* env, row_collector* rc);
// Points the model view at the problem's piecewise-linear constraints; the
// arrays live in one block that the caller frees (*block, NULL without any).
int mps_model_add_pwl(zlmenv* env, zlmlp* lp, mps_model* m, void** block);

// Points the model view at the problem's quadratic constraints (arrays and
// names borrowed from the store); the caller frees *block.
int mps_model_add_qconstrs(zlmenv* env, zlmlp* lp, mps_model* m, void** block);
// The staged quadratic constraints of a text reader as a set (NULL for
// none): senses other than L, G and E give 1003, indices outside the
// columns 1201, an unpaired entry under symmetric 5012 (printed).
int fmt_qconstrs_to_set(zlmenv* env, const mps_qconstr* qc, int nqc, int symmetric, std::int32_t ncols,
                        qconstr_set** out);

// A model view of the parts of a reader result.
void mps_model_from_result(const mps_read_result& r, mps_model* m);

// Problem writers (the problem is flushed first; 1009 without a problem).
int mps_write_file(zlmenv* env, zlmlp* lp, const char* filename);
int mps_write_generic(zlmenv* env, zlmlp* lp, const char* filename);
int mps_write_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev);
int mps_write_generic_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev);
int mps_dualwrite_file(zlmenv* env, zlmlp* lp, const char* filename, double* objshift);
int mps_dualwrite_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev, double* objshift);
// The writer behind the problem-file driver (declared in problem_file.hpp):
// int mps_write(zlmenv*, zlmlp*, const char*, zlmiodevice*, int generic).

// Opens a stream for writing a problem file: on a device with the
// compression of the name's suffix, else on the named file. 1421 for no
// name; an open failure on a file prints 1422 and gives -1422.
int mps_open_output(zlmenv* env, const char* filename, zlmiodevice* dev, io_stream** out);

}  // namespace zelmo
