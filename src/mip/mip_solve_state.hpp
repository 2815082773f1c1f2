// What the LP of a MIP node reads of the MIP solve: the global bounds of
// the structural columns (either array may be absent).
#pragma once

namespace zelmo {

struct mip_solve_state {
    double* global_lb;
    double* global_ub;
};

}  // namespace zelmo
