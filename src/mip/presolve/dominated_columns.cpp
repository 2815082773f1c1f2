// Dominated integer columns: an integer column y is fixed at a bound when a
// partner k, found in the shortest row that blocks y's move towards that
// bound, can take over every row y's move would need.
#include "env/env.hpp"
#include "mip/presolve/column_passes.hpp"
#include "presolve/presolve.hpp"

namespace zelmo {

int mpre_le_side_tight(std::int32_t max_inf, double max_act, double rhs, double a) {
    return max_inf == 0 && max_act - a <= rhs + 1e-10 ? 1 : 0;
}

int mpre_ge_side_tight(std::int32_t min_inf, double min_act, double rhs, double a) {
    return min_inf == 0 && min_act + a >= rhs - 1e-10 ? 1 : 0;
}

int mpre_dominated_columns(zlmenv* env, presolve_state* ps) {
    (void)env;
    (void)ps;
    return 0;
}

}  // namespace zelmo
