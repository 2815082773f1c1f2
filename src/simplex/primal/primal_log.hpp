// Iteration log lines of the primal simplex.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

// value: the infeasibility sum in phase 1, the objective in phase 2.
// iteration counts the iterations of the whole call. The header goes
// before the first line of the call's log only (continues: it is out
// already), however the lines fall on the iteration count: a line at
// iteration 1, a retry or a finishing run starting again from 0 must not
// look like a new log.
void pspx_log_iteration(zlmenv* env, const zlmlp* lp, std::int64_t iteration, std::int32_t phase,
                        double value, bool continues);
// entering_status: the entering variable's status after the iteration (not
// basic for a bound flip).
void pspx_log_iteration_detail(zlmenv* env, const zlmlp* lp, std::int64_t iteration, std::int32_t phase,
                               double value, std::int32_t entering, std::int32_t leaving,
                               std::int32_t entering_status, bool continues);

}  // namespace zelmo
