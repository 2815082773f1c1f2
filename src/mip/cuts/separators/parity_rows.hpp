// Parity rows: equality rows sum of binaries (unit coefficients) - 2 z =
// integer, with z integer, force the binaries to sum to the right-hand
// side modulo 2. At the root their GF(2) system over the unfixed binaries
// is solved; a unique solution fixes its columns, no solution proves the
// problem infeasible.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct cut_mod2_matrix;

struct cut_parity_rows {
    std::int32_t* list;      // problem rows, ascending
    std::int32_t* position;  // per problem row its list position, -1 when not listed
    std::int32_t ncols;
    std::int32_t nrows;      // 0 in an empty record
    std::int32_t length;
};

// Whether row i (entries ind/val, count n) is a parity row under the
// column types: sense 'E', at least two entries, integral right-hand side,
// exactly one coefficient -2 on an 'I' or 'B' column and every other
// coefficient 1 on a 'B' column.
bool cut_parity_row_test(char sense, double rhs, std::int64_t n, const std::int32_t* ind, const double* val,
                         const char* ctype);

// The parity rows of the problem; *out NULL when the problem has fewer
// than two binaries or only binaries. 0 or 1001.
int cut_parity_rows_detect(zlmenv* env, const zlmlp* problem, cut_parity_rows** out);
int cut_parity_rows_copy(zlmenv* env, cut_parity_rows** out, const cut_parity_rows* record);
void cut_parity_rows_free(zlmenv* env, cut_parity_rows** record);
bool cut_parity_rows_present(const cut_parity_rows* record);

// The GF(2) system of the parity rows in the columns unfixed under lb/ub:
// the matrix, the system column of each problem column (-1 outside), the
// system column count and the row parities (fixed columns folded in).
// All outputs NULL / 0 when no parity row has an unfixed column. 0 or 1001.
int cut_parity_build_system(zlmenv* env, const cut_parity_rows* record, const zlmlp* problem, const double* lb,
                            const double* ub, cut_mod2_matrix** matrix, std::int32_t** column_map,
                            std::int32_t* system_cols, unsigned char** parities);
// Fixes the columns a unique solution determines in lb/ub; *infeasible 1
// when the system has no solution. 0, 1001 or a limit status (nothing
// fixed then).
int cut_parity_fix_bounds(zlmenv* env, const cut_parity_rows* record, const zlmlp* problem, double* lb, double* ub,
                          int* infeasible);
// Detection and fixing at the root on the solve state's global bounds: 0,
// 1001, a limit status, or 103 (101 with an incumbent) when the parities
// cannot all hold.
int cut_parity_fix_root(zlmenv* env, const zlmlp* problem, mip_solve_state* state);

}  // namespace zelmo
