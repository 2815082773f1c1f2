// Pairs of model rows whose non-binary parts cancel: with a multiplier on
// the second row, the sum of the two is a row over binaries only, which
// the cover separators treat like any knapsack row. Found once at the root
// and kept in the solve state; the search drops the pairs of rows it
// relaxes and worker copies get their own list.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;

// One block: the header, then the three arrays on 16-byte boundaries. A
// dropped pair holds -1 in both row fields.
struct row_pair_list {
    std::int32_t count;
    std::int32_t capacity;
    std::int32_t* first;
    std::int32_t* second;
    double* multiplier;
};

// Hidden switch of the pair search (0 off).
inline constexpr int kParamRowPairs = 2095;

// Finds the pairs of the problem's rows and installs them in the state
// (state->row_pairs; none when no pair is kept, or when the problem has no
// binaries or only binaries). At most 2 x rows pairs and a work budget of
// 100 x columns + 100000 matrix entries. 0, 1001, or the MIP status of a
// termination request (the pairs found so far then stay installed).
int rowpair_build(zlmenv* env, const zlmlp* problem, mip_solve_state* state);
// The binary row of the pair (e, r, m) over the state's global bounds,
// tightened in mode 3; n = 0 when it is redundant, and n = 0 with rhs 1e75
// for a dropped pair. dense: one entry per column, any contents; ind and
// val need room for the binaries of both rows.
void rowpair_combine(zlmenv* env, const zlmlp* problem, const mip_solve_state* state, std::int32_t e,
                     std::int32_t r, double* dense, double multiplier, std::int32_t* n, double* rhs,
                     std::int32_t* ind, double* val);
// Knapsack form of a binary row: a non-positive coefficient is negated,
// flagged as standing for 1 - x, and its magnitude moves to the rhs.
void krow_complement(zlmenv* env, std::int32_t n, double* rhs, double* val, std::int32_t* comp);
// Drops every pair that uses the row.
void rowpair_drop_row(zlmenv* env, row_pair_list* list, std::int32_t row);
// A copy of exactly count pairs; 0, or 1001 with *out NULL.
int rowpair_clone(zlmenv* env, row_pair_list** out, const row_pair_list* list);
void rowpair_free(zlmenv* env, row_pair_list** list);

}  // namespace zelmo
