// The simplex machinery's face to the basis factorization. Until a
// factorization copy is linked to the problem's factor record these answer
// that no factor exists, so that callers fall back or report 1258.
#include "simplex/basis_solves.hpp"

#include "lu/lu.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

int spx_factor_extended(const zlmlp* lp) {
    return lp != nullptr && lp->factor != nullptr && lp->factor->extended != 0 ? 1 : 0;
}

int spx_solve_btran(zlmlp*, double*, const double*, detclock*) { return ZLMERR_NO_LU_FACTOR; }
int spx_solve_btran_inplace(zlmlp*, double*, detclock*) { return ZLMERR_NO_LU_FACTOR; }
int spx_solve_btran_unit(zlmlp*, std::int32_t, spx_svec*, detclock*) { return ZLMERR_NO_LU_FACTOR; }
int spx_solve_btran_sparse(zlmlp*, spx_svec*, detclock*) { return ZLMERR_NO_LU_FACTOR; }
int spx_solve_ftran_column(zlmlp*, std::int32_t, spx_hvec*, detclock*) { return ZLMERR_NO_LU_FACTOR; }
int spx_solve_ftran_dense(zlmlp*, double*, const double*, detclock*) { return ZLMERR_NO_LU_FACTOR; }
int spx_solve_reach_count(zlmlp*, double*, detclock*) { return ZLMERR_NO_LU_FACTOR; }
std::int64_t spx_factor_nnz(const zlmlp*) { return -1; }
std::int64_t spx_basis_nnz(const zlmlp*) { return -1; }

}  // namespace zelmo
