// The one read of the data every optimizer entry makes before it solves:
// a NaN anywhere, or an infinite value where only finite ones have a
// meaning (objective, right-hand sides, ranges, coefficients, supplies),
// is refused whatever ZLMPARAM_Read_DataCheck says. Linear in the data,
// charges no ticks, prints the message of the code found and returns it
// negated (1225 for NaN, 1233 for an infinite value), else 0.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct zlmnet;

// The problem's own data and the additions pending in its change cache.
int api_scan_lp_data(zlmenv* env, const zlmlp* lp);
int api_scan_net_data(zlmenv* env, const zlmnet* net);

}  // namespace zelmo
