// Checks that public functions and modification workers make of their
// arguments: the environment and problem checks, the begin/end range check,
// and the array validators.
//
// A validator that finds a bad entry prints the message of its code on the
// error channel (with the entry's position) and returns the code negated;
// 1200 (a begin array out of bounds, an unknown kind letter) and 1222 (a
// repeated index) are returned positive and unprinted. A NULL array passes.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

// 1002 for a missing or dead environment, 1806 for a problem of another
// root environment, 1804 inside an informational callback, else 0.
int api_check_env(const zlmenv* env, const void* problem);
// As api_check_env, then 1009 for an invalid problem and 1023 for a fixed
// type, before the 1804 of the callback test.
int api_check_env_lp(const zlmenv* env, const zlmlp* lp);
// As api_check_env_lp, but a fixed problem is replaced by its base problem
// (stored through base); 1009 when that fails.
int api_check_env_lp_base(const zlmenv* env, zlmlp* lp, zlmlp** base);
// 1 when low <= begin and end < high; otherwise prints 1205 and/or 1206
// with the function's name and returns 0.
int api_check_range(zlmenv* env, const char* function, std::int64_t begin, std::int64_t end,
                    std::int64_t low, std::int64_t high);

int api_check_none(zlmenv* env, std::int64_t count, const void* array);
int api_check_nan(zlmenv* env, std::int64_t count, const double* values);
int api_check_finite(zlmenv* env, std::int64_t count, const double* values);
int api_check_bound_types(zlmenv* env, std::int64_t count, const char* letters);
int api_check_ctypes(zlmenv* env, std::int64_t count, const char* letters);
int api_check_senses(zlmenv* env, std::int64_t count, const char* letters);
int api_check_ranges_given(zlmenv* env, std::int64_t count, const char* senses,
                           const double* rngval);
int api_check_sos_types(zlmenv* env, std::int64_t count, const char* letters);
int api_check_priorities(zlmenv* env, std::int64_t count, const std::int32_t* values);
int api_check_directions(zlmenv* env, std::int64_t count, const std::int32_t* values);
int api_check_basis_status(zlmenv* env, std::int64_t count, const std::int32_t* values);
int api_check_indices(zlmenv* env, char kind, std::int64_t n, std::int64_t count,
                      const std::int32_t* indices);
int api_check_index_list(zlmenv* env, char kind, std::int64_t n, std::int64_t count,
                         const std::int32_t* indices);
// low < entry < high; with kind 'c' a failing negative entry is reported as
// a row (1203), a failing other entry as a column (1201).
int api_check_signed_indices(zlmenv* env, char kind, std::int64_t low, std::int64_t high,
                             std::int64_t count, const std::int32_t* indices);
int api_check_sparse(zlmenv* env, char kind, std::int64_t n, std::int64_t nvec, std::int64_t nz,
                     const std::int64_t* begins, const std::int32_t* indices,
                     const double* values);
int api_check_sparse_plain(zlmenv* env, char kind, std::int64_t n, std::int64_t nvec,
                           std::int64_t nz, const std::int64_t* begins,
                           const std::int32_t* indices, const double* values);
int api_check_sparse_counts(zlmenv* env, char kind, std::int64_t n, std::int64_t nvec,
                            const std::int64_t* begins, const std::int32_t* counts,
                            const std::int32_t* indices, const double* values);
int api_check_groups(zlmenv* env, const zlmlp* lp, std::int64_t ngroups, std::int64_t n,
                     const std::int64_t* begins, const signed char* kinds,
                     const std::int32_t* indices, int max_kind, int full);

}  // namespace zelmo
