// Argument checks the generated stubs run before they dispatch, for the
// entries whose table row asks for them (the `check=` column): counts that
// may not be negative, arrays that must be given, numbers that must be
// finite. They need no worker, so they hold for every implementation
// behind the tables, and a call refused here never reaches a solve. Each returns 0 or the code it has printed.
#pragma once

#include <cstdint>

#include "zelmo/zelmo.h"

namespace zelmo {

// A count below zero: 1003.
int edge_count(ZLMCENVptr env, std::int64_t n);
// A NULL array: 1004. With a count, only when the count is positive.
int edge_need(ZLMCENVptr env, const void* p);
int edge_need(ZLMCENVptr env, const void* p, std::int64_t n);
// NaN (1225) or a magnitude beyond the largest double (1233).
int edge_finite(ZLMCENVptr env, double v);
// The same over n entries of an array; a NULL array is left to the other
// checks and the worker.
int edge_finite(ZLMCENVptr env, const double* v, std::int64_t n);
// The same over an array with one entry per column ('c'), row ('r') or
// quadratic constraint ('q') of the problem, pending columns and rows
// counted; an invalid problem is left to the worker.
int edge_finite_dim(ZLMCENVptr env, const void* lp, char dim, const double* v);
// Column-wise sparse values: entries beg[j]..beg[j]+cnt[j]-1 of val for
// every column j of the problem.
int edge_finite_sparse(ZLMCENVptr env, const void* lp, const int* beg, const int* cnt, const double* val);
int edge_finite_sparse(ZLMCENVptr env, const void* lp, const long long* beg, const int* cnt, const double* val);

}  // namespace zelmo
