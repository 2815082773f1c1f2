// SAV problem files: the container with its header and sections, the
// objective-name, LP-data and start-information sections, and the drivers
// that write a problem to a file or device and read it back.
//
// Reading never touches the caller's problem until the whole file has
// been read and checked: the sections are read into a staging record whose
// sizes are cross-checked against each other, and only a complete record
// is copied into the problem.
#pragma once

#include <cstdint>

#include "formats/sav/sav_sections.hpp"

struct zlmiodevice;

namespace zelmo {

struct qconstr_set;

struct zlmenv;
struct zlmlp;
struct io_stream;
struct name_set;

// Application tags of the container and of the sections this area owns.
inline constexpr std::int32_t kSavTagFile = 1;
inline constexpr std::int32_t kSavTagHeader = 2;
inline constexpr std::int32_t kSavTagObjname = 3;
inline constexpr std::int32_t kSavTagLp = 4;
inline constexpr std::int32_t kSavTagMip = 5;
inline constexpr std::int32_t kSavTagQp = 6;
inline constexpr std::int32_t kSavTagIndicators = 7;
inline constexpr std::int32_t kSavTagSos = 12;
inline constexpr std::int32_t kSavTagUserCuts = 13;
inline constexpr std::int32_t kSavTagLazy = 14;
inline constexpr std::int32_t kSavTagColTypes = 15;
inline constexpr std::int32_t kSavTagRanges = 16;
inline constexpr std::int32_t kSavTagRowNames = 22;
inline constexpr std::int32_t kSavTagColNames = 23;
inline constexpr std::int32_t kSavTagStart = 25;
inline constexpr std::int32_t kSavTagMipStart = 26;
inline constexpr std::int32_t kSavTagMipStarts = 27;
inline constexpr std::int32_t kSavTagPwlItem = 29;
inline constexpr std::int32_t kSavTagPwl = 30;
inline constexpr std::int32_t kSavTagNameTable = 20;

inline constexpr const char* kSavFileTitle = "ZELMO binary SAV file";

inline constexpr std::int32_t kSavTagQpObjective = 21;
inline constexpr std::int32_t kSavTagQconstrs = 17;
inline constexpr std::int32_t kSavTagQconstr = 18;

// One set of extra rows ([13] user cuts, [14] lazy constraints) as read.
struct sav_cut_rows {
    int have;
    std::int32_t rows;
    std::int64_t nz;
    std::int64_t* beg;  // rows + 1 entries
    std::int32_t* ind;
    double* val;
    char* sense;
    double* rhs;
    name_set* names;
};

// Everything the sections of this area read, owned until sav_stage_free.
struct sav_stage {
    char* objname;
    int have_lp;
    std::int32_t ncols;
    std::int32_t nrows;
    std::int32_t objsense;
    double* obj;
    double* rhs;
    double* lb;
    double* ub;
    double* matval;
    std::int32_t* matind;
    std::int64_t* matbeg;
    std::int32_t* matcnt;
    char* sense;
    char* ctype;
    double* rngval;
    char** colname;
    char* colstore;
    char** rowname;
    char* rowstore;
    double objoffset;
    std::int32_t* cstat;
    std::int32_t* rstat;
    // special ordered sets ([12] of the MIP section)
    int have_sos;
    std::int32_t nsos;
    std::int64_t sosnz;
    char* sostype;
    std::int64_t* sosbeg;  // nsos + 1 entries
    std::int32_t* sosind;
    double* soswt;
    name_set* sosnames;
    // MIP starts ([27] of the MIP section), concatenated
    int have_starts;
    std::int32_t nstarts;
    std::int64_t startnz;
    std::int64_t startcap;
    std::int64_t* startbeg;  // nstarts + 1 entries
    std::int32_t* startind;
    double* startval;
    std::int32_t* starteffort;
    name_set* startnames;
    // indicator constraints ([7])
    std::int32_t nind;
    std::int64_t indnz;
    std::int32_t* indcol;
    std::int32_t* indtype;  // negative: complemented
    double* indrhs;
    char* indsense;
    std::int64_t* indbeg;
    std::int64_t* indend;
    std::int32_t* indind;
    double* indval;
    name_set* indnames;
    // piecewise-linear constraints ([30]), breakpoints concatenated
    std::int32_t npwl;
    std::int32_t* pwl_y;
    std::int32_t* pwl_x;
    double* pwl_before;
    double* pwl_after;
    std::int64_t* pwlbeg;  // npwl + 1 entries
    double* pwl_bx;
    double* pwl_by;
    name_set* pwlnames;
    // quadratic objective ([21] of the quadratic section [6]), column form
    // whatever form the file used
    int have_q;
    std::int64_t* qbeg;  // ncols entries
    std::int32_t* qcnt;
    std::int32_t* qind;
    double* qval;
    // quadratic constraints ([17] of the quadratic section [6])
    qconstr_set* qconstrs;
    // user cuts [13] and lazy constraints [14] of the MIP section
    sav_cut_rows cuts[2];
};

// A read-only view of a problem's MIP starts for the [27] writer.
struct sav_mipstart_view {
    std::int32_t count;
    const std::int32_t* entry_count;
    const std::int32_t* const* col_index;
    const double* const* col_value;
    const std::int32_t* effort_level;  // -1 kept as it is
    const name_set* names;             // NULL without names
};

void sav_stage_free(zlmenv* env, sav_stage* s);

int sav_write_objname(sav_writer* w, zlmlp* lp);
int sav_read_objname(sav_reader* r, sav_stage* s);
int sav_write_lp(sav_writer* w, zlmlp* lp);
int sav_read_lp(sav_reader* r, sav_stage* s);
int sav_write_start(sav_writer* w, zlmlp* lp);
int sav_read_start(sav_reader* r, sav_stage* s);
// Copies a complete staging record into the problem (names, LP data,
// offset, column types, quadratic objective, then the basis with its
// warning lines).
int sav_stage_apply(zlmenv* env, zlmlp* lp, sav_stage* s);
// The same without the basis.
int sav_stage_apply_lp(zlmenv* env, zlmlp* lp, sav_stage* s);

// Name tables embedded in sections: [20] settings holding [19] names.
int names_write_sav(sav_writer* w, const name_set* t);
int names_read_sav(sav_reader* r, name_set** out);
void names_free_sav(zlmenv* env, name_set** t);

// The MIP section [5]: special ordered sets [12] and MIP starts [27].
int sav_write_mip(sav_writer* w, zlmenv* env, zlmlp* lp);
int sav_write_mipstarts(sav_writer* w, const sav_mipstart_view* v);
int sav_read_mip(sav_reader* r, sav_stage* s);
// The indicator section [7]: from the store, or from a presolved problem's
// compact table when the store holds none.
int sav_write_indicators(sav_writer* w, zlmlp* lp);
int sav_read_indicators(sav_reader* r, sav_stage* s);
// The piecewise-linear section [30].
int sav_write_pwl(sav_writer* w, zlmlp* lp);
int sav_read_pwl(sav_reader* r, sav_stage* s);
// The quadratic section [6]: the quadratic objective [21]. Quadratic
// constraints [17] have no store yet; a file's [17] is skipped as
// additional data.
int sav_write_qp(sav_writer* w, zlmlp* lp);
int sav_read_qp(sav_reader* r, sav_stage* s);
// Installs a staged quadratic objective into a problem holding the staged
// LP data.
int sav_stage_apply_q(zlmenv* env, zlmlp* lp, sav_stage* s);
// [17] inside [6], after the objective: the set, counts and indices checked
// against the staged columns (1561), senses L, G and E (1003).
int sav_write_qconstrs(sav_writer* w, zlmlp* lp);
int sav_read_qconstrs(sav_reader* r, sav_stage* s);
int sav_stage_apply_qconstrs(zlmenv* env, zlmlp* lp, sav_stage* s);
// User cuts [13] and lazy constraints [14] (tag chooses the set); the
// writer is given the rows, the reader stages them. Both sit inside [5].
int sav_write_cut_rows(sav_writer* w, std::int32_t tag, std::int32_t rows, std::int64_t nz,
                       const std::int64_t* beg, const std::int32_t* ind, const double* val, const char* sense,
                       const double* rhs, const name_set* names);
int sav_read_cut_rows(sav_reader* r, std::int32_t tag, sav_stage* s);
// The problem's user cuts (lazy 0) or lazy constraints (lazy 1) written as
// their section when the problem holds such a set; 0 without one.
int sav_write_problem_cuts(sav_writer* w, zlmenv* env, zlmlp* lp, int lazy);
int sav_problem_has_cuts(zlmlp* lp);
int sav_stage_apply_cuts(zlmenv* env, zlmlp* lp, sav_stage* s);
void sav_stage_free_cuts(zlmenv* env, sav_stage* s);

// Adds the staged cut rows, sets, starts, indicators and piecewise-linear
// constraints to a problem that already holds the staged LP data.
int sav_stage_apply_extra(zlmenv* env, zlmlp* lp, sav_stage* s);
void sav_stage_free_extra(zlmenv* env, sav_stage* s);

// What the MIP area provides for the starts: a
// view of the problem's start set (0 without one), the internal flag under
// which starts are written, and the replacement of all starts by the
// staged ones (the name table stays the caller's).
int mst_sav_view(zlmlp* lp, sav_mipstart_view* view);
int mst_sav_write_flag(const zlmenv* env);
int mst_sav_install(zlmenv* env, zlmlp* lp, std::int32_t count, const std::int64_t* beg, const std::int32_t* ind,
                    const double* val, const std::int32_t* effort, name_set** names);
// Hook of the piecewise-linear store: the breakpoints of constraint i with
// its columns and end slopes (1e20 for none); 0 or a status.
int pwl_sav_count(zlmlp* lp);
int pwl_sav_get(zlmlp* lp, int i, int* y, int* x, double* before, double* after, int* npoints,
                const double** bx, const double** by);
name_set* pwl_sav_names(zlmlp* lp);

int sav_file_version();
int sav_probe(zlmenv* env, io_stream* s);
int sav_write_file(zlmenv* env, zlmlp* lp, io_stream* s);
int sav_read_file(zlmenv* env, zlmlp* lp, io_stream* s);
int sav_write_problem_file(zlmenv* env, zlmlp* lp, const char* filename);
int sav_write_problem_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev);
int sav_put_file_header(sav_writer* w);
int sav_get_file_header(sav_reader* r);

}  // namespace zelmo
