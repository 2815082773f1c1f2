// Problem-file drivers: which reader or writer a file goes to, and the
// contract between the drivers and the format readers and writers.
//
// The format readers and writers and the problem operations the drivers
// build with live in other areas and are declared here.
#pragma once

#include <cstdint>

#include "io/io.hpp"

struct zlmiodevice;

namespace zelmo {

struct zlmlp;
struct zlmnet;
struct zlmchannel;
struct qconstr_set;

// One piecewise-linear constraint as read from a file.
struct pwl_read_record {
    char name[256];
    char x_name[256];
    char y_name[256];
    double slope_before;
    double slope_after;
    double* x;  // owned
    double* y;  // owned
    int count;
};

// Rows gathered by the readers (user cuts, lazy constraints, indicators).
struct row_collector {
    int count;
    std::int64_t* begin;  // count + 1 entries
    int* index;
    double* value;
    char* sense;
    double* rhs;
    int* ind_column;  // indicator rows: the indicator column of each row
    int* ind_type;    // negative: complemented; magnitude: indicator type
    char** names;
};

// Everything a text or older-layout SAV reader hands back; all owned by
// the driver until io_free_problem_data.
struct problem_file_data {
    int ncols;
    int nrows;
    int objsense;
    double objconst;
    double* obj;
    double* rhs;
    char* sense;
    std::int64_t* matbeg;
    int* matcnt;
    int* matind;
    double* matval;
    double* lb;
    double* ub;
    double* rngval;
    char* objname;
    char** colname;
    char* colstore;
    char** rowname;
    char* rowstore;
    char* ctype;
    // special ordered sets
    int nsos;
    std::int64_t nsos_members;
    char* sos_type;
    std::int64_t* sos_beg;
    int* sos_ind;
    double* sos_wt;
    char** sos_name;
    char* sos_store;
    // quadratic objective: begins NULL means one diagonal value per column
    std::int64_t qnz;  // in: size hint; out: nonzeros read
    std::int64_t* qmatbeg;
    int* qmatcnt;
    int* qmatind;
    double* qmatval;
    double* qsep;
    row_collector* usercuts;
    row_collector* lazy;
    row_collector* indicators;
    qconstr_set* qconstrs;
    int npwl;
    pwl_read_record* pwl;
    int* cstat;  // starting basis (older SAV layout only)
    int* rstat;
    // size hints
    int hint_cols;
    int hint_rows;
    std::int64_t hint_nz;
    std::int64_t hint_colname_bytes;
    std::int64_t hint_rowname_bytes;
};

// Frees everything a reader handed back and zeroes the record.
void io_free_problem_data(zlmenv* env, problem_file_data* d);
void io_free_pwl_records(zlmenv* env, int count, pwl_read_record** records);
int io_add_pwl_records(zlmenv* env, zlmlp* lp, int count, pwl_read_record* records);

// Kind of a problem file: 'l' LP, 'm' MPS, 's' SAV, 'n' network, '?'.
int io_detect_file_kind(zlmenv* env, const char* filename, const char* filetype,
                        io_stream* raw, io_stream* text, char* kind, int* is_text,
                        const char** default_ext);
int io_readcopyprob(zlmenv* env, zlmlp* lp, const char* filename, const char* filetype);
int io_readcopyprob_mem(zlmenv* env, zlmlp* lp, const char* filename, const void* data,
                        std::int64_t length, const char* filetype);
int io_read_problem_core(zlmenv* env, zlmchannel* prompt, zlmlp* lp, const char* filename,
                         io_stream* s, char kind, int force);
int io_writeprob(zlmenv* env, zlmlp* lp, const char* filename, const char* filetype);
int io_writeprob_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev,
                     const char* filetype);

// The type text a writer would use for a name and type text: 0 with the
// (at most 3 character) type in out[4], or 1424.
int io_writer_type(const char* filename, const char* filetype, char out[4]);

// ---------------------------------------------------------------- readers and writers
// Provided by the LP/MPS, SAV and network areas.

int lpfile_read(zlmenv* env, zlmchannel* prompt, const char* filename, io_stream* s,
                problem_file_data* out);
int lpfile_read_grammar(zlmenv* env, zlmchannel* prompt, const char* filename, io_stream* s,
                        problem_file_data* out);
int mps_read(zlmenv* env, const char* filename, io_stream* s, problem_file_data* out);
int lpfile_write(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev, int mode, int);
int mps_write(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev, int mode);
int sav_file_version();
int sav_probe(zlmenv* env, io_stream* s);
int sav_read_file(zlmenv* env, zlmlp* lp, io_stream* s);
int sav_read_problem(zlmenv* env, const char* filename, io_stream* s, problem_file_data* out);
int sav_write_problem_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev);
int sav_write_problem_file(zlmenv* env, zlmlp* lp, const char* filename);
// Basis files of the auxiliary-file area: the current basis (a superbasis
// when the solution holds primal superbasics) and its recovery form.
int bas_write_current(zlmenv* env, zlmlp* lp, const char* filename);
int bas_write_recovery(zlmenv* env, zlmlp* lp, const char* filename);
// Loads the problem's restart file before a primal (1) or dual (2) simplex
// solve; 0 when the file was loaded.
int basfile_load_restart(zlmenv* env, zlmlp* lp, int method);
zlmnet* net_create(zlmenv* env, int* status, const char* name);
void net_free(zlmenv* env, zlmnet** net);
int net_read_stream(zlmenv* env, zlmnet* net, const char* filename, io_stream* s);
void rowcoll_free(zlmenv* env, row_collector** rc);
void qcp_free_qconstrs(zlmenv* env, qconstr_set** set);

// ---------------------------------------------------------------- problem operations
// Provided by the problem data, MIP, QP, QCP and general-constraint areas.

int chg_flush(zlmenv* env, zlmlp* lp);
int lp_copy_lp(zlmenv* env, zlmlp* lp, int ncols, int nrows, int objsense, const double* obj,
               const double* rhs, const char* sense, const std::int64_t* matbeg,
               const int* matcnt, const int* matind, const double* matval, const double* lb,
               const double* ub, const double* rngval, char** colname, char** rowname);
// A read builds into a spare problem and replaces the caller's problem only
// once it has succeeded (see problem/problem.hpp).
zlmlp* lp_read_scratch(zlmenv* env, zlmlp* lp, int* status);
int lp_read_finish(zlmenv* env, zlmlp* lp, zlmlp** spare, int status);
int lp_set_objoffset(zlmenv* env, zlmlp* lp, double offset);
int lp_copy_objname(zlmenv* env, zlmlp* lp, const char* name);
int lp_copy_net_to_lp(zlmenv* env, zlmlp* lp, zlmnet* net);
// Replaces the problem's name with an owned UTF-8 text (taken over).
int lp_set_probname(zlmenv* env, zlmlp* lp, char* name);
void lp_set_type(zlmlp* lp);
int lp_copy_base(zlmenv* env, zlmlp* lp, const int* cstat, const int* rstat);
int lp_perturb_data(zlmenv* env, zlmlp* lp);
int prob_permute(zlmenv* env, zlmlp* lp);
int lp_find_colname(zlmenv* env, zlmlp* lp, const char* name, int* index);
int mip_copy_ctype(zlmenv* env, zlmlp* lp, const char* ctype);
int mip_copy_sos(zlmenv* env, zlmlp* lp, int count, std::int64_t nmembers, const char* types,
                 const std::int64_t* beg, const int* ind, const double* wt, char** names);
int mip_add_usercuts(zlmenv* env, zlmlp* lp, int count, std::int64_t nnz, const double* rhs,
                     const char* sense, const std::int64_t* beg, const int* ind,
                     const double* val, char** names);
int mip_add_lazy(zlmenv* env, zlmlp* lp, int count, std::int64_t nnz, const double* rhs,
                 const char* sense, const std::int64_t* beg, const int* ind, const double* val,
                 char** names);
int qp_copy_quad(zlmenv* env, zlmlp* lp, const std::int64_t* beg, const int* cnt, const int* ind,
                 const double* val);
int qp_copy_qpsep(zlmenv* env, zlmlp* lp, const double* diag);
int qcp_copy_qconstrs(zlmenv* env, zlmlp* lp, const qconstr_set* src, int flag);
int ind_add(zlmenv* env, zlmlp* lp, int indvar, int complemented, int nzcnt, double rhs,
            char sense, const int* ind, const double* val, int indtype, const char* name);
int pwl_add(zlmenv* env, zlmlp* lp, int ycol, int xcol, int npoints, const double* x,
            double slope_before, double slope_after, const double* y, const char* name);

}  // namespace zelmo
