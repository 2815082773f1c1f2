// Iteration log lines of the primal simplex.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

// value: the infeasibility sum in phase 1, the objective in phase 2.
// iteration counts the iterations of the whole call, so a retry or a
// finishing run that goes on with the call's log prints no second header
// (the header goes before the lines of iterations 0 and 1).
void pspx_log_iteration(zlmenv* env, const zlmlp* lp, std::int64_t iteration, std::int32_t phase,
                        double value);
// entering_status: the entering variable's status after the iteration (not
// basic for a bound flip).
void pspx_log_iteration_detail(zlmenv* env, const zlmlp* lp, std::int64_t iteration, std::int32_t phase,
                               double value, std::int32_t entering, std::int32_t leaving,
                               std::int32_t entering_status);

}  // namespace zelmo
