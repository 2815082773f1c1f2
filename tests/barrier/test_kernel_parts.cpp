// How many slices an entrywise barrier kernel runs in: none beyond one
// until each slice has enough entries to pay for a team run, and the small
// floor tests ask for when they want parallel runs of small matrices.
#include <gtest/gtest.h>

#include <cstdint>

#include "barrier/kernel_util.hpp"
#include "cholesky/cholesky.hpp"

namespace zelmo::test {
namespace {

TEST(BarrierSlices, EachSliceGetsEnoughEntries) {
    struct row {
        int threads;
        std::int64_t size;
        int small_floor;
        int want;
    };
    const std::int64_t e = kBarSliceEntries;
    const row rows[] = {
        {1, 10 * e, 0, 1},     {4, 0, 0, 1},          {4, 2 * e - 1, 0, 1}, {4, 2 * e, 0, 2},
        {4, 3 * e + 7, 0, 3},  {4, 4 * e, 0, 4},      {4, 100 * e, 0, 4},   {200, 1000 * e, 0, kBarMaxSlices},
        {4, 399, 1, 1},        {4, 400, 1, 4},        {1, 400, 1, 1},       {8, 12700, 0, 1},
    };
    for (const row& r : rows) {
        chol_test_parallel_small = r.small_floor;
        EXPECT_EQ(bar_slice_count(r.threads, r.size), r.want) << r.threads << " " << r.size << " " << r.small_floor;
    }
    chol_test_parallel_small = 0;
}

}  // namespace
}  // namespace zelmo::test
