// The interval a row's activity must lie in, by sense: 'L' up to rhs, 'G'
// from rhs, 'R' between rhs and rhs + range (a negative range reaches
// below rhs), 'E' and anything else exactly rhs.
#pragma once

namespace zelmo {

// Bounds at or beyond this magnitude are infinite.
inline constexpr double kRowInf = 1e20;

inline void row_interval(char sense, double rhs, double range, double* lo, double* hi) {
    switch (sense) {
        case 'L': *lo = -kRowInf; *hi = rhs; break;
        case 'G': *lo = rhs; *hi = kRowInf; break;
        case 'R':
            *lo = range >= 0 ? rhs : rhs + range;
            *hi = range >= 0 ? rhs + range : rhs;
            break;
        default: *lo = *hi = rhs; break;
    }
}

}  // namespace zelmo
