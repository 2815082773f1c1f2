// Questions about a presolved problem and the maps between its columns and
// those of the presolved problem; the workers of the presolve query entry
// points.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;

// The presolve status of every column of the presolve column space: its
// reduced index, or a removal code (-1 to -5; -8 for a MIP column
// aggregated while still present). 0 or 1001.
int post_build_status_map(zlmenv* env, zlmlp* lp, std::int32_t* out);
int post_build_status_map_mip(zlmenv* env, zlmlp* lp, std::int32_t* out);
// The cached status map and reduced-to-original map (each asked for when
// its pointer is given), built on first use; 0 or 1001.
int post_get_column_maps(zlmenv* env, zlmlp* lp, const std::int32_t** status_out, const std::int32_t** r2o_out);
// Status of the problem (0 none, 1 reduced, 2 reduced to nothing) and the
// maps both ways; quiet accepts every output NULL.
int post_getprestat(zlmenv* env, zlmlp* lp, int* prestat, int* pcstat, int* prstat, int* ocstat, int* orstat,
                    bool quiet = false);
// The original column of reduced column j (range and added columns come
// back negative, -1 for none); the original row of reduced row i.
int post_getorigcolind(zlmenv* env, zlmlp* lp, std::int32_t j, int* status);
int post_getorigrowind(zlmlp* lp, std::int32_t i);
zlmlp* post_get_reduced_lp(zlmenv* env, zlmlp* lp);
int post_copyprotected(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices);
int post_getprotected(zlmenv* env, zlmlp* lp, int* cnt, int* indices, int pspace, int* surplus);
// The value of every column presolve fixed, 1e75 where unknown, into out or
// (out NULL) the state's own vector; 0, 1001 or 1103.
int post_fixed_column_values(zlmenv* env, zlmlp* lp, double* out);
// The reduced index of original special ordered set i (-1 for none or
// without a presolve state), and the original index of the n-th set that
// survived presolve (-1 for none); the latter charges counter.
int post_sos_reduced_index(const zlmlp* lp, std::int32_t i, std::int32_t* out);
int post_sos_original_index(const zlmlp* lp, std::int32_t* out, std::int32_t n, detclock* counter);
int pre_run_presolve_api(zlmenv* env, zlmlp* lp, int method);
void pre_free_presolve_api(zlmenv* env, zlmlp* lp);

}  // namespace zelmo
