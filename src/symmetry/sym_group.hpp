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
struct sym_group {
    std::int32_t npatterns;
    std::int32_t* start;
    std::int32_t* blocks;
    std::int32_t* block_len;
    std::int32_t* cols;
};

// 1 when the group holds at least one pattern of two or more blocks.
int sym_patterns_present(const sym_group* group);
// Adds the links that the orbits of the group's symmetries imply to forest
// (bounds may tighten in lb and ub). 0 or an error.
int sym_orbit_links(zlmenv* env, zlmlp* lp, mip_solve_state* state, var_link_forest* forest, double* lb, double* ub);

}  // namespace zelmo
