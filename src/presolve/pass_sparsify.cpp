/*
 * Changes no row and returns 0, as pre_pass_sparsify does when it skips.
 */
#include "presolve/parallel_passes.hpp"
namespace zelmo {
int pre_sparsify_rows(zlmenv*, zlmlp*, presolve_state*) { return 0; }
}
