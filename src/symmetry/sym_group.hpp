// The symmetric patterns the symmetry detection reports for a MIP: groups
// of equally long column blocks that can be exchanged with each other. The
// presolve links the columns in equal positions of independent blocks.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct var_link_forest;

// Pattern k has blocks[k] blocks of block_len[k] columns; column j of block
// b (0-based) is cols[start[k] + b * block_len[k] + j].
//
// The orbits of the group's symmetries on the columns (none until the
// detection records them): orbit k holds orbit_cols[orbit_begin[k] ..
// orbit_begin[k + 1]), and col_orbit[j] (ncols entries) is j's orbit or -1.
struct sym_group {
    std::int32_t npatterns;
    std::int32_t* start;
    std::int32_t* blocks;
    std::int32_t* block_len;
    std::int32_t* cols;
    std::int32_t norbits = 0;
    std::int32_t ncols = 0;
    std::int32_t* orbit_begin = nullptr;
    std::int32_t* orbit_cols = nullptr;
    std::int32_t* col_orbit = nullptr;
};

// 1 when the group holds at least one pattern of two or more blocks.
int sym_patterns_present(const sym_group* group);
// 1 when the group holds an orbit of two or more columns.
int sym_group_present(const sym_group* group);
// The orbit of column j under the symmetries that keep the given bounds:
// j first, then the other members of its orbit whose bounds equal j's, in
// orbit order. out needs room for the orbit's size; returns the count
// (1 when j has no orbit).
std::int32_t sym_column_orbit(const sym_group* group, std::int32_t j, const double* lower, const double* upper,
                              std::int32_t* out);
// Adds the links that the orbits of the group's symmetries imply to forest
// (bounds may tighten in lb and ub). 0 or an error.
int sym_orbit_links(zlmenv* env, zlmlp* lp, mip_solve_state* state, var_link_forest* forest, double* lb, double* ub);

}  // namespace zelmo
