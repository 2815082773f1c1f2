// Models drawn by the random-MIP harness (bench/mip_random_kinds) on which a
// fault was seen, as their files read; several suites replay the same draw.
#pragma once

namespace zelmo::miptest {

// Seed 2038 draw 229, its LP file: a binary under a column factor of 2^-20,
// a set of three and a piecewise function; the optimum is -22.5000004 at
// x = 0 2 -2 2 -1 1e-13 0 0 3.4999999 4 -5.
inline constexpr const char* kKinds2038Draw229 = R"(Minimize
 obj: - x1 + 4 x3 - 2 x4 + 5 x5 - 1000000 x6 + 3 x7 + x8 + 3 x9 + x10 + 4 x11
Subject To
 c1: x2 - Rgc1  = -2
 c2: x3 - Rgc2  = -2
 c3: x1 + 1e-7 x4 - 4 x5 - 1000000 x6 - 2 x7 + 2 x9 + 2 x11 - Rgc3  = 0.9999999
 c4: - 2 x1 + 4 x2 + 2 x3 + 1e-7 x4 + x5 - 3000000 x6 - 2 x7 + 3 x8 - x10
      = -1.0000001
Bounds
 0 <= x1 <= 1
      x2 Free
      x3 Free
-2 <= x4 <= 2
-1 <= x5 <= 3
 0 <= x6 <= 0.000002
 0 <= x7 <= 4
 0 <= x8 <= 4
 0 <= x9 <= 5
 0 <= x10 <= 6
-20 <= x11 <= 20
 0 <= Rgc1 <= 4
 0 <= Rgc2 <= 4
 0 <= Rgc3 <= 2
Binaries
 x1
Generals
 x2 x3
SOS
 s1: S1 ::  x7 : 1  x8 : 2  x9 : 3
Pwl
 #0: x11 = x10 -1.3333333333333333 (3, 0) (4, -5) 1
End
)";

// Seed 2038 draw 47, its MPS file: c2 and c3 are ranged rows and x4 is
// semi-continuous; the optimum is 0 at x = 0 -3 -2 0.
inline constexpr const char* kKinds2038Draw47 = R"(NAME          drawn
ROWS
 N  obj
 L  c1
 G  c2
 G  c3
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                             1
    x1        c1                             -3
    x1        c3                              2
    x2        c1                             -4
    x2        c2                              3
    MARK0001  'MARKER'                 'INTEND'
    x3        c1                           1e-7
    x3        c2                             -1
    x3        c3                              1
    MARK0002  'MARKER'                 'INTORG'
    x4        obj                             1
    x4        c3                             -3
    MARK0003  'MARKER'                 'INTEND'
RHS
    rhs       c1                     14.9999998
    rhs       c2                             -9
    rhs       c3                             -4
RANGES
    rng       c2                              4
    rng       c3                              3
BOUNDS
 UP bnd       x1                              1
 LO bnd       x2                             -3
 UP bnd       x2                             -1
 LO bnd       x3                             -2
 UP bnd       x3                              4
 SC bnd       x4                              2
 LO bnd       x4                              1
ENDATA
)";

// Seed 2289 draw 165, its LP file: a MIQP with two indicators whose row c5
// has entries of 2e4; the optimum is -26 at x = -2 2 2 4.5 5.25 1 1.
inline constexpr const char* kKinds2289Draw165 = R"(\ENCODING=ISO-8859-1
\Problem name: drawn

Minimize
 obj: 3 x1 - 2 x2 - 4 x3 - x4 - 4 x5 + 3 x6 + 5 x7 + [ 4 x1 ^2 + 3 x6 ^2 ] / 2
Subject To
 c1: x1 - Rgc1  = -2
 c2: x2 - Rgc2  = -2
 c3: - x1 + 4 x2 + 1e-7 x4 + 4 x6 + x7 - Rgc3  = 15.00000045
 c4: 2 x2 + 4 x3 - x4 - x5 + 2 x6 + 2 x7 >= 6.25
 c5: - 20000 x3 + 20000 x4 - 40000 x6 <= 10000
 c6: - 3 x2 + 3 x3 + 2 x5 - 4 x7 >= 1.5
 i1: x6 = 1 -> - 3 x2 + 4 x3 >= 2
 i2: x7 = 0 -> 2 x1 + x2 - 2 x3 - 2 x4 <= -14
Bounds
      x1 Free
      x2 Free
-1 <= x3 <= 2
 0 <= x4 <= 6
-1 <= x5 <= 6
 0 <= x6 <= 1
 0 <= x7 <= 1
 0 <= Rgc1 <= 4
 0 <= Rgc2 <= 4
 0 <= Rgc3 <= 2
Binaries
 x6 x7
Generals
 x1 x2 x3
End
)";

}  // namespace zelmo::miptest
