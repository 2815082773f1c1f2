// Barrier optimizer: the face of the barrier area to the rest of the library.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

// Work record kept on a problem after a barrier solve.
struct barrier_work {
    double objoffset;
    double primal_obj;
    double dual_obj;
    double primal_infeas_a;
    double primal_infeas_b;
    double dual_infeas;
    std::int32_t primal_feasible;
    std::int32_t dual_feasible;
    std::int64_t iterations;
    double* x;
    double* y;
};

// Frees the problem's barrier record and clears it.
void bar_free_of_problem(zlmenv* env, zlmlp* lp);

}  // namespace zelmo
