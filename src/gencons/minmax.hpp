// Minimum and maximum constraints y = min(c, e_1(x), ..., e_n(x)) and
// y = max(...): the record, its kind operations and the adders.
#pragma once

#include <cstdint>

#include "gencons/gencons.hpp"

namespace zelmo {

struct minmax_record {
    gc_col_list result_col;  // the result column y
    double constant;         // c; beyond the neutral infinity: no constant
    std::int32_t nexpr;
    gc_lin_expr* exprs;      // nexpr operands, in the same block
    std::int32_t bin_mode;   // 1: binaries and indicators were added
    std::int32_t const_in;   // 1: the constant takes part in the rows
    std::int32_t first_added;
};

extern const gc_kind_ops kMinKindOps;
extern const gc_kind_ops kMaxKindOps;

// kind is 7 (minimum) or 8 (maximum). Refuses columns outside the problem
// (1200), negative counts (1003) and NULL arrays with entries (1004) before
// anything is filed.
int minmax_add(zlmenv* env, zlmlp* lp, int kind, int y, int nexpr, std::int64_t nnz, const std::int64_t* beg,
               double constant, const int* ind, const double* val, const char* name, bool notify);

// Whether every minimum and maximum of lp's own records (none once the
// problem is rewritten) puts its result on its extreme at x, within f times
// the largest of 1, the extreme, the result and the operands' terms.
bool minmax_results_hold(zlmenv* env, zlmlp* lp, const double* x, double f);
// Puts each result that misses so onto its extreme at x; true when one
// moved. The caller checks the moved point.
bool minmax_settle_results(zlmenv* env, zlmlp* lp, double* x, double f);

// 1 when nothing restricts increasing column j, -1 when something
// restricts increasing it and nothing decreasing it, 0 otherwise.
int gc_column_lock_sign(zlmenv* env, zlmlp* lp, int j);

}  // namespace zelmo
