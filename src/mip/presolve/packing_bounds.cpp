/*
 * Returns 0 at once, reading and changing none of its arguments.
 */
#include "mip/presolve/row_passes.hpp"
namespace zelmo {
int mpre_implied_bounds(zlmenv*, zlmlp*, int, double*) { return 0; }
}
