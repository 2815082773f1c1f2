// Queries of the symmetric patterns of a MIP.
#include "symmetry/sym_group.hpp"

namespace zelmo {

int sym_patterns_present(const sym_group* group) {
    if (group == nullptr) return 0;
    for (std::int32_t k = 0; k < group->npatterns; ++k)
        if (group->blocks[k] >= 2 && group->block_len[k] >= 1) return 1;
    return 0;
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
