// LP text added to an existing problem: the change arrays the reader hands
// back for the caller to apply.
#pragma once

#include <cstdint>

#include "formats/lp/lp.hpp"

namespace zelmo {

struct zlmlp;
struct zlmchannel;
struct io_stream;

// New columns come after the problem's (ccnt, names); new rows row-wise with
// column indices over the problem's columns and the new ones; bound changes
// ('L', 'U', 'B') and type declarations in the order read, then one 'U' 1
// for every new binary column without a bound statement; then the new
// sets, user cuts, lazy constraints, indicators, quadratic and
// piecewise-linear constraints in the readers' hand-over forms. Column
// indices everywhere count the problem's columns first. Unnamed items get
// default names numbered past the problem's own names of their kind.
struct lp_add_result {
    int ccnt;
    int rcnt;
    std::int64_t nzcnt;
    double* rhs;
    char* sense;
    std::int64_t* rmatbeg;  // rcnt + 1
    int* rmatind;
    double* rmatval;
    char** colname;
    char* colnamestore;
    char** rowname;
    char* rownamestore;
    std::int64_t bndcnt;
    int* bndind;
    char* bndlu;
    double* bndval;
    int typecnt;
    int* typeind;
    char* typechar;
    // special ordered sets: sosbeg has numsos + 1 entries
    int numsos;
    std::int64_t numsosnz;
    char* sostype;
    std::int64_t* sosbeg;
    int* sosind;
    double* soswt;
    char** sosname;
    char* sosnamestore;
    row_collector* usercuts;
    row_collector* lazycons;
    row_collector* indicators;
    int nqc;
    mps_qconstr* qc;
    int numpwl;
    pwl_read_record* pwl;
};

// Reads LP text from a file, or (empty file name) from the interactive
// stream after a prompt on the prompt channel (the results channel when
// NULL), into change arrays for the problem, which is not changed. 0 or an
// error code, already reported; on failure the result holds nothing.
int lpfile_read_add(zlmenv* env, zlmchannel* prompt, zlmlp* lp, const char* filename, io_stream* interactive,
                    lp_add_result* out);
void lp_add_result_free(zlmenv* env, lp_add_result* r);

}  // namespace zelmo
