// Queries of the symmetric patterns of a MIP.
#include "symmetry/sym_group.hpp"

namespace zelmo {

int sym_patterns_present(const sym_group* group) {
    if (group == nullptr) return 0;
    for (std::int32_t k = 0; k < group->npatterns; ++k)
        if (group->blocks[k] >= 2 && group->block_len[k] >= 1) return 1;
    return 0;
}

int sym_group_present(const sym_group* group) {
    if (group == nullptr || group->orbit_begin == nullptr) return 0;
    for (std::int32_t k = 0; k < group->norbits; ++k)
        if (group->orbit_begin[k + 1] - group->orbit_begin[k] >= 2) return 1;
    return 0;
}

std::int32_t sym_column_orbit(const sym_group* group, std::int32_t j, const double* lower, const double* upper,
                              std::int32_t* out) {
    out[0] = j;
    if (group == nullptr || group->col_orbit == nullptr || j < 0 || j >= group->ncols) return 1;
    const std::int32_t k = group->col_orbit[j];
    if (k < 0 || k >= group->norbits) return 1;
    std::int32_t count = 1;
    // A member whose bounds differ from j's is no longer its image under
    // the symmetries that keep the bounds.
    for (std::int32_t p = group->orbit_begin[k]; p < group->orbit_begin[k + 1]; ++p) {
        const std::int32_t c = group->orbit_cols[p];
        if (c != j && lower[c] == lower[j] && upper[c] == upper[j]) out[count++] = c;
    }
    return count;
}

int sym_orbit_links(zlmenv* env, zlmlp* lp, mip_solve_state* state, var_link_forest* forest, double* lb, double* ub) {
    // The detection records patterns only, no orbits of its permutations:
    // there is nothing to link yet.
    (void)env;
    (void)lp;
    (void)state;
    (void)forest;
    (void)lb;
    (void)ub;
    return 0;
}

}  // namespace zelmo
