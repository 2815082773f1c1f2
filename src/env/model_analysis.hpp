// Model analysis: the checks of a problem's numbers that make optimization
// fragile, run by the optimizer entry step before a solve, and the checks of
// the bases and the MIP gap run by the exit step after it. Each finding goes
// to the environment's model-analysis callback as an issue code with a
// details record; nothing in the problem changes and no deterministic time
// is charged.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

// Limits named in the findings.
inline constexpr double kMiInfBound = 1e20;
inline constexpr double kMiMinBound = 1e-13;
inline constexpr double kMiOptTol = 1e-6;
inline constexpr double kMiFeasTol = 1e-6;
inline constexpr double kMiCancelTol = 1e-9;

// Details records, by issue code. An index that does not apply is -1.
struct mi_value_details {  // 1001-1030, 1043-1046
    std::int32_t index[3];
    double limit;
    double value;
};
struct mi_kappa_details {  // 1033-1035
    std::int64_t count;
    double limit;
};
struct mi_single_details {  // 1036
    double single_value;
    double exact;
    std::uint32_t numerator;
    std::int32_t denominator;
    std::int32_t index[3];
    std::int32_t kind;
};
struct mi_gap_details {  // 1037, 1038
    double rel_gap;
    double abs_gap;
    double offset;
};
struct mi_chain_details {  // 1039
    std::int32_t length;
    std::int32_t first;
    std::int32_t second;
    std::int32_t last;
};
struct mi_bigm_details {  // 1040 (ratio), 1041 (coefficient)
    std::int32_t row;
    std::int32_t column;
    double value;
};
struct mi_varbound_details {  // 1042
    std::int32_t row;
    std::int32_t binary;
    std::int32_t other;
    double ratio;
};
struct mi_fraction_details {  // 1047
    std::int32_t whole;
    std::int32_t numerator;
    std::int32_t denominator;
    std::int32_t row;
};
struct mi_range_details {  // 1048
    std::int32_t row;
    double largest;
    double smallest;
};

// The six checks before a solve in their fixed order; the first nonzero
// status (1001, or a query's code) ends the sequence.
int model_analysis_enter(zlmenv* env, zlmlp* lp);
// The two checks after a solve; their statuses are not used.
void model_analysis_leave(zlmenv* env, zlmlp* lp);

int model_check_data(zlmenv* env, zlmlp* lp);
int model_check_bigm(zlmenv* env, zlmlp* lp);
int model_check_single_precision(zlmenv* env, zlmlp* lp);
int model_check_symmetry_chains(zlmenv* env, zlmlp* lp);
int model_check_fractions(zlmenv* env, zlmlp* lp);
int model_check_coef_range(zlmenv* env, zlmlp* lp);
int model_check_kappa(zlmenv* env, zlmlp* lp);
int model_check_mip_gap(zlmenv* env, zlmlp* lp);

// One row of the single-precision fraction table: p/q in lowest terms with
// 1 <= q <= 100 and 1/100 <= p/q <= 99/100, denominators that are powers of
// two and 1/99 left out, in ascending order of value.
struct mi_fraction_row {
    double value;
    double single_value;
    std::int32_t p;
    std::int32_t q;
};
const mi_fraction_row* model_fraction_table(int* count);

}  // namespace zelmo
