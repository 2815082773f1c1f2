// The least-squares start of the normal-equations barrier: a primal
// estimate that meets the rows in the least-squares sense, an optional dual
// estimate, one primal and one dual threshold derived from the data, and
// every slack pushed to at least its threshold.
#pragma once

#include <cstdint>

#include "barrier/barrier.hpp"

namespace zelmo {

// Fills the point and the start fields of the iteration data. 0, or the
// first nonzero status of the factorization, a solve or a product (the
// point is then incomplete). *status_out is written only when a solve
// finds its system inconsistent: 3 (ZLM_STAT_INFEASIBLE) from the primal
// system, else 2 (ZLM_STAT_UNBOUNDED) from the dual one; the point is
// still completed. The factor made here is the one the dependent-row drop
// inspects next.
int bar_start_point(zlmenv* env, barrier_work* work, int* status_out);

// The pieces of the threshold rules, offered apart so that each rule can
// be checked on its own.
//
// The primal threshold pi after the minimum rule moved by the size beta of
// a nonzero right-hand side.
double bar_start_shift_by_rhs(double pi, double beta);
// The primal threshold held down by the narrowest box width omega (1e20
// for none): a box narrower than 0.001 caps it.
double bar_start_cap_by_box(double pi, double omega);
// The dual value of the start choices without a dual estimate (1 and 3)
// when pi / 12 exceeds 1; gamma is the largest cost.
double bar_start_dual_from_primal(double pi, double gamma);

}  // namespace zelmo
