// The MIP presolve as the LP presolve's entry points reach it; one
// declaration here keeps the callers agreeing on each signature.
#pragma once

#include "problem/problem.hpp"

namespace zelmo {

// The MIP presolve driver (mode 0: no extra option); 0 with the reduced
// problem attached to the problem's presolve state.
int mpre_presolve(zlmenv* env, zlmlp* lp, int mode);

// Dual and nonlinear reductions off while lazy rows or a lazy-constraint
// callback are present; the caller puts both parameters back.
void mpre_lazy_settings(zlmenv* env, zlmlp* lp, int reduce, int prelinear);

// The problem type change of the MIP area (a QP made a MIQP, all columns
// continuous).
int mip_chg_prob_type(zlmenv* env, zlmlp* lp, int type, const double* values);

}  // namespace zelmo
