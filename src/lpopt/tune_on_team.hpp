// The tuning driver on the environment's thread team.
#pragma once

namespace zelmo {

struct zlmenv;
struct param_set;
struct tune_problem_set;

// From inside a running optimization the driver runs on this thread;
// otherwise as one task on a team of every processor the environment may
// use, deterministic when that is more than one, unless the fixed settings
// choose the parallel mode (-1 opportunistic, 1 deterministic).
int lpopt_tune_on_team(zlmenv* env, tune_problem_set* set, const param_set* fixed, param_set** best,
                       int* tune_status);

}  // namespace zelmo
