// A point crushed onto the presolve copy: within the copy's bounds, its
// objective (with the copy's constant) equal to the original one, and every
// live row satisfied. Shared by the aggregator round-trip tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "presolve/presolve.hpp"
#include "presolve_fixture.hpp"

namespace zelmo::test {

inline void expect_point_fits_copy(const presolve_state* ps, const small_lp& s, const std::vector<double>& x,
                                   double obj0, int round) {
    double obj = ps->obj_offset;
    for (int j = 0; j < s.cols; ++j) {
        if (ps->col_len[j] < 0) continue;
        obj += ps->obj[j] * x[j];
        EXPECT_GE(x[j], ps->lb[j] - 1e-9) << "round " << round << " column " << j;
        EXPECT_LE(x[j], ps->ub[j] + 1e-9) << "round " << round << " column " << j;
    }
    EXPECT_NEAR(obj, obj0, 1e-8 * (1 + std::fabs(obj0))) << "round " << round;
    for (int i = 0; i < s.rows; ++i) {
        if (ps->row_len[i] < 0) continue;
        double lhs = 0.0;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) lhs += ps->rw_val[p] * x[ps->rw_col_ind[p]];
        const double d = lhs - ps->rhs[i];
        if (ps->sense[i] != 'G') {
            EXPECT_LE(d, 1e-8) << "round " << round << " row " << i;
        }
        if (ps->sense[i] != 'L') {
            EXPECT_GE(d, -1e-8) << "round " << round << " row " << i;
        }
    }
}

}  // namespace zelmo::test
