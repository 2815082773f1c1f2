// Row activity bounds kept in step when fixing a column at a bound moves
// its lower bound up or its upper bound down. The step is widened by one
// unit in the last place in the direction that keeps the activity bounds
// valid: a rounding error must never make a row look tighter than it is.
#include <cmath>

#include "mip/mip.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// The double next above 1 and the third double below 1.
const double kUp = 1.0 + std::ldexp(1.0, -52);
const double kDown = 1.0 - 3.0 * std::ldexp(1.0, -53);

// Adds a * step to the activity a positive coefficient moves (first) or to
// the other one (second), for every flagged row of the column.
void apply(int col, const std::int64_t* begin, const std::int32_t* count, const std::int32_t* rows,
           const double* values, const std::int32_t* flags, double step, double* positive_side,
           double* negative_side, detclock* counter) {
    const std::int64_t b = begin[col];
    const std::int32_t n = count[col];
    for (std::int64_t k = b; k < b + n; ++k) {
        const std::int32_t i = rows[k];
        if (flags[i] <= 0) continue;
        const double a = values[k];
        if (a > 0) positive_side[i] += a * step;
        else negative_side[i] += a * step;
    }
    clk_charge(counter, 3 * static_cast<std::uint64_t>(n > 0 ? n : 0));
}

}  // namespace

double sym_act_raise_lower(int col, const std::int64_t* begin, const std::int32_t* count, const std::int32_t* rows,
                           const double* values, const std::int32_t* flags, double d, double* max_act,
                           double* min_act, detclock* counter) {
    const double b = d > 0 ? d * kUp : d * kDown;
    apply(col, begin, count, rows, values, flags, b, min_act, max_act, counter);
    return b;
}

double sym_act_lower_upper(int col, const std::int64_t* begin, const std::int32_t* count, const std::int32_t* rows,
                           const double* values, const std::int32_t* flags, double d, double* max_act,
                           double* min_act, detclock* counter) {
    const double b = d > 0 ? d * kDown : d * kUp;
    apply(col, begin, count, rows, values, flags, b, max_act, min_act, counter);
    return b;
}

}  // namespace zelmo
