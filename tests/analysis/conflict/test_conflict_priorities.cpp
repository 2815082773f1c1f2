// The row priorities the groups' preferences give the analysis.
#include <gtest/gtest.h>

#include "analysis/conflict/conflict.hpp"

namespace {

TEST(ConflictPriorities, PreferenceToRowPriority) {
    const struct {
        double pref;
        std::int32_t prio;
    } cases[] = {{0.5, 66666}, {0.0, 100000}, {1.0, 50000}, {1e6, 0}};
    for (const auto& c : cases) EXPECT_EQ(zelmo::confl_row_priority(c.pref), c.prio) << c.pref;
}

}  // namespace
