// Norm kernels of the barrier vectors. The counted forms charge the entries
// they read; the range forms run inside thread slices whose work is charged
// by the slice dispatcher.
#include <cmath>

#include "barrier/barrier_records.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

double bar_slice_norm1(const double* v, std::int64_t first, std::int64_t end) {
    double sum = 0.0;
    for (std::int64_t i = first; i < end; ++i) sum += std::fabs(v[i]);
    return sum;
}

double bar_slice_norm_inf(const double* v, std::int64_t first, std::int64_t end) {
    // A compare, not fmax (a call per entry): the same value, as a NaN
    // never replaces the running maximum either way.
    double big = 0.0;
    for (std::int64_t i = first; i < end; ++i) {
        const double a = std::fabs(v[i]);
        big = a > big ? a : big;
    }
    return big;
}

double bar_norm1(const double* v, std::int64_t count, detclock* counter) {
    if (count <= 0) return 0.0;
    clk_charge(counter, static_cast<std::uint64_t>(count));
    return bar_slice_norm1(v, 0, count);
}

double bar_norm_inf(const double* v, std::int64_t count, detclock* counter) {
    if (count <= 0) return 0.0;
    clk_charge(counter, static_cast<std::uint64_t>(count));
    return bar_slice_norm_inf(v, 0, count);
}

double bar_point_xmax(std::int64_t big_n, std::int32_t n, std::int32_t boundflags, const double* x,
                      const double* t, detclock* counter) {
    double big = bar_norm_inf(x, big_n, counter);
    if ((boundflags & kBarHasUpper) != 0) big = std::fmax(big, bar_norm_inf(t, n, counter));
    return big;
}

}  // namespace zelmo
