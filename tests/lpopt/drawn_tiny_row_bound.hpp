// lp_random_roads 293751 (maximised, unscaled; a warm step's model: the
// objective and a right-hand side changed), given exactly. Row 5 has
// entries near 5e-11 and a right-hand side of 4.9e-10; at the maximum,
// 2137756066.7537 (an exactly optimal basis, solved in rational
// arithmetic), its dual is 3.5e20. A point within the feasibility tolerance
// of that row but 7.3e-11 off it reaches 25714282634.3.
#pragma once

#include "lpopt/drawn_lp.hpp"
#include "zelmo/zelmo.h"

namespace lptest {

namespace tiny_row_bound {
inline constexpr double kTinyRowInf = ZLM_INFBOUND;
inline constexpr int kObjSense = -1;
inline const drawn_col kCols[] = {
    {16, 5, kTinyRowInf, {{1, 500}, {8, -6}, {9, 6}}},
    {-19.969986799999997, 5, 6, {{0, 4}, {1, -500}, {3, 1}, {4, 0.01}, {5, 7.9999999999999995e-11}, {11, 6.0000000000000002e-06}, {12, -7.9999999999999996e-07}}},
    {-14.94, -5, -5, {{4, 0.02}, {5, -6e-11}, {8, 5}, {9, 5}}},
    {-2.3999999999999999e-06, 4, 8, {{10, -9.0000000000000006e-05}, {12, -3.9999999999999998e-07}}},
    {-3.0000198, -5, kTinyRowInf, {{1, 400}, {5, -4.9999999999999995e-11}, {7, 40000}, {11, -6.9999999999999999e-06}, {12, 1.9999999999999999e-07}, {13, -100}}},
    {-3.0600000000000001, -5, 3, {{3, -3}, {4, -0.02}, {10, -5.0000000000000002e-05}}},
    {-0, -3, -3, {{2, -3}, {10, 9.0000000000000006e-05}}},
    {3, -kTinyRowInf, kTinyRowInf, {{4, -0.040000000000000001}, {7, 10000}, {8, 8.9999999999999999e-08}, {13, -5.0000000000000001e-09}}},
    {2.0300012000000001, 4, 5, {{0, -5.9999999999999997e-07}, {2, -3}, {3, -3000}, {4, 0.01}, {5, -6.9999999999999991e-11}, {7, -30000}, {12, -2.9999999999999999e-07}}},
    {33.999997, -1, 6, {{0, -6}, {3, -3}, {7, 50000}, {12, -4.9999999999999998e-07}}},
    {-29.9999796, -kTinyRowInf, kTinyRowInf, {{0, 6}, {10, -4.0000000000000003e-05}, {11, 6.0000000000000002e-06}, {12, 3.9999999999999998e-07}}},
    {-3.9999988000000002, -1, 6, {{1, 100}, {5, 3e-11}, {9, 4.9999999999999998e-08}, {12, 1.9999999999999999e-07}, {13, -3.0000000000000001e-06}}},
};
inline constexpr const char* kSense = "EGLGLELGGEGELE";
inline const double kRhs[] = {40.9999976, 100, -3, -12237.959999999999, 5.9500000000000002, 4.8999999999999996e-10, 0, -262500, -71, 16.999999949999999, -1.0009399999999999, 6.2000000000000003e-05, 1.9999939, 200.00000299999999};
inline const double kRng[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The value of the exactly optimal basis, its basic values and duals
// solved in rational arithmetic.
inline constexpr double kOptimum = 2137756066.7537;

// The start a warm dual run had after the model's first warm step (the
// objective changed, the primal optimal), as ZLMgetbase gives it (0 at the
// lower bound, 1 basic, 2 at the upper): from it the run ended optimal at
// 25714282634.3 with row 5's slack basic.
inline const int kStartCols[] = {1, 0, 2, 0, 1, 0, 2, 1, 0, 0, 1, 1};
inline const int kStartRows[] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0};
}  // namespace tiny_row_bound

}  // namespace lptest
