// The activity bound of one row over a box: called once per row side on
// every propagation step, so it is one branch-light pass that stops as soon
// as the bound can carry no information about a single column.
#include "mip/presolve/mip_presolve.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {
constexpr double kInf = 1e20;
constexpr double kFixedWidth = 1e-10;
}  // namespace

int mpre_row_activity_bound(std::int32_t count, const std::int32_t* columns,
                            const double* coefficients, const double* lower, const double* upper,
                            int negate, double* sum_out, std::int32_t* infinite_out,
                            detclock* ticks) {
    const double sign = negate != 0 ? -1.0 : 1.0;
    double sum = 0.0;
    std::int32_t infinite = 0;
    int fixed = 1;
    std::int32_t done = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t j = columns[i];
        const double c = sign * coefficients[i];
        // The fixed test comes first so that on an early stop the flag also
        // covers the term that stopped the scan.
        if (upper[j] - lower[j] > kFixedWidth) fixed = 0;
        if (c > 0) {
            if (lower[j] <= -kInf) {
                if (++infinite == 2) break;
            } else {
                sum += c * lower[j];
            }
        } else if (upper[j] >= kInf) {
            if (++infinite == 2) break;
        } else {
            sum += c * upper[j];
        }
        ++done;
    }
    *sum_out = sum;
    *infinite_out = infinite;
    if (ticks != nullptr) clk_charge(ticks, 2 * static_cast<std::uint64_t>(done));
    return fixed;
}

}  // namespace zelmo
