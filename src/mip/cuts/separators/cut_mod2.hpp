// A sparse 0-1 matrix over GF(2), kept by rows and by columns in two pools
// with slack room, and a greedy Gaussian elimination on it. Each row has a
// parity (right-hand side modulo 2) and a weight; adding row b to row g
// takes the symmetric difference of their columns, the XOR of the parities
// and the sum of the weights (a negative weight counts as 0).
//
// The zero-half separator eliminates its mod-2 image of the LP rows and
// reads the pivot order and the transformed rows; the parity fixing at the
// root solves a GF(2) system with cut_mod2_solve.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct heap_index;

// Pool order: the rows (or columns) in the order their entries lie in the
// pool; the room after an item's end up to the next item's begin (the
// capacity for the last one) is free for that item.
struct cut_mod2_matrix {
    std::int32_t nrows;
    std::int32_t ncols;
    std::int32_t row_first, row_last;
    std::int32_t* row_next;
    std::int32_t* row_prev;
    std::int32_t col_first, col_last;
    std::int32_t* col_next;
    std::int32_t* col_prev;
    std::int64_t* row_beg;
    std::int64_t* row_end;
    std::int64_t* col_beg;
    std::int64_t* col_end;
    std::int32_t* row_pool;  // column indices
    std::int64_t row_cap;
    std::int32_t* col_pool;  // row indices
    std::int64_t col_cap;
};

// Workspace of the elimination; every mark is 0 between uses.
struct cut_mod2_elim {
    heap_index* heap;
    std::int32_t* order;  // pivot order, one entry per row taken
    std::int32_t count;
    std::int32_t nrows;
    std::int32_t ncols;
    unsigned char* mark;  // one byte per column
};

// 0 or 1001 (*out NULL then). Every begin and end is 0: the caller lays
// the rows and columns out and appends entries (cut_mod2_lay_out helps).
int cut_mod2_matrix_create(zlmenv* env, std::int32_t rows, std::int32_t cols, std::int64_t capacity,
                           cut_mod2_matrix** out);
void cut_mod2_matrix_free(zlmenv* env, cut_mod2_matrix** m);
// Lays rows (or columns) out with the given room each, in index order:
// begin of item i is the running sum of the rooms before it.
void cut_mod2_lay_out(std::int64_t* beg, std::int64_t* end, std::int32_t n, const std::int64_t* room);
// Appends column c to row r and row r to column c; the caller reserved room.
void cut_mod2_append(cut_mod2_matrix* m, std::int32_t r, std::int32_t c);

int cut_mod2_elim_create(zlmenv* env, std::int32_t rows, std::int32_t cols, cut_mod2_elim** out);
void cut_mod2_elim_free(zlmenv* env, cut_mod2_elim** w);

// Greedy elimination: the row of least weight + 1e-4 x entries first, its
// least-loaded column as pivot. 0, a MIP limit status or 1001; the pivot
// order in the workspace lists every row once in the order taken.
int cut_mod2_eliminate(zlmenv* env, cut_mod2_matrix* m, cut_mod2_elim* w, unsigned char* parity,
                       double* weight);
// One elimination step: pivot row b on its column e (e must be in b).
int cut_mod2_pivot(zlmenv* env, cut_mod2_matrix* m, cut_mod2_elim* w, unsigned char* parity, double* weight,
                   std::int32_t b, std::int32_t e);
// Solves the system; solution has one byte per column (non-pivot columns
// 0). On a limit status neither infeasible nor unique is set.
int cut_mod2_solve(zlmenv* env, cut_mod2_matrix* m, unsigned char* parity, unsigned char* solution,
                   int* infeasible, int* unique);
// Room for n more entries in item i of one side of the matrix (rows or
// columns); a moved item goes after the last with a gap g before it.
int cut_mod2_make_room(zlmenv* env, std::int32_t* next, std::int32_t* prev, std::int32_t* first,
                       std::int32_t* last, std::int64_t* beg, std::int64_t* end, std::int32_t** pool,
                       std::int64_t* capacity, std::int32_t i, std::int64_t n, std::int64_t g);

}  // namespace zelmo
