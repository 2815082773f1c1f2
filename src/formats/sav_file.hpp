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

#include "formats/sav_sections.hpp"

struct zlmiodevice;

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct io_stream;

// Application tags of the container and of the sections this area owns.
inline constexpr std::int32_t kSavTagFile = 1;
inline constexpr std::int32_t kSavTagHeader = 2;
inline constexpr std::int32_t kSavTagObjname = 3;
inline constexpr std::int32_t kSavTagLp = 4;
inline constexpr std::int32_t kSavTagMip = 5;
inline constexpr std::int32_t kSavTagQp = 6;
inline constexpr std::int32_t kSavTagIndicators = 7;
inline constexpr std::int32_t kSavTagColTypes = 15;
inline constexpr std::int32_t kSavTagRanges = 16;
inline constexpr std::int32_t kSavTagRowNames = 22;
inline constexpr std::int32_t kSavTagColNames = 23;
inline constexpr std::int32_t kSavTagStart = 25;
inline constexpr std::int32_t kSavTagPwl = 30;

inline constexpr const char* kSavFileTitle = "ZELMO binary SAV file";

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
};

void sav_stage_free(zlmenv* env, sav_stage* s);

int sav_write_objname(sav_writer* w, zlmlp* lp);
int sav_read_objname(sav_reader* r, sav_stage* s);
int sav_write_lp(sav_writer* w, zlmlp* lp);
int sav_read_lp(sav_reader* r, sav_stage* s);
int sav_write_start(sav_writer* w, zlmlp* lp);
int sav_read_start(sav_reader* r, sav_stage* s);
// Copies a complete staging record into the problem (names, LP data,
// offset, column types, then the basis with its warning lines).
int sav_stage_apply(zlmenv* env, zlmlp* lp, sav_stage* s);

// Sections of data owned by other areas; empty until those areas link them.
int mip_write_sav(sav_writer* w, zlmenv* env, zlmlp* lp) __attribute__((weak));

int sav_file_version();
int sav_probe(zlmenv* env, io_stream* s);
int sav_write_file(zlmenv* env, zlmlp* lp, io_stream* s);
int sav_read_file(zlmenv* env, zlmlp* lp, io_stream* s);
int sav_write_problem_file(zlmenv* env, zlmlp* lp, const char* filename);
int sav_write_problem_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev);
int sav_put_file_header(sav_writer* w);
int sav_get_file_header(sav_reader* r);

}  // namespace zelmo
