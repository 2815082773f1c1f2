// What the LP of a MIP node reads of the MIP solve: the global bounds of
// the structural columns (either array may be absent). The search pool
// lives here too.
#pragma once

namespace zelmo {

struct solution_pool;

struct mip_solve_state {
    double* global_lb;
    double* global_ub;
    solution_pool* pool;  // the search pool; NULL until the set-up makes it
};

}  // namespace zelmo
