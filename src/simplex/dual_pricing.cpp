// Choice of the leaving row: the primal infeasibility of each basic value,
// squared and divided by its row weight. Pricing 1 keeps unit weights (the
// largest infeasibility); the other modes keep dual steepest-edge weights
// ||e_r B^-1||^2, updated after each pivot from tau = B^-1 rho_r.
#include <cmath>

#include "problem/problem.hpp"
#include "simplex/dual.hpp"

namespace zelmo {

std::int32_t dspx_choose_row(dspx_run* run) {
    const std::int32_t* head = run->lp->solution->head;
    const double tol = run->set.feas_tol;
    std::int32_t best = -1;
    double best_score = 0.0;
    for (std::int32_t p = 0; p < run->m; ++p) {
        const std::int32_t j = head[p];
        double v = 0.0;
        if (run->x[j] < run->lower[j] - tol) v = run->lower[j] - run->x[j];
        else if (run->x[j] > run->upper[j] + tol) v = run->x[j] - run->upper[j];
        else continue;
        const double score = v * v / run->weight[p];
        if (score > best_score) {
            best_score = score;
            best = p;
        }
    }
    return best;
}

void dspx_reset_weights(dspx_run* run) {
    for (std::int32_t p = 0; p < run->m; ++p) run->weight[p] = 1.0;
}

// With rho = e_r B^-1 in run->rho (dense) and tau = B^-1 rho^T in run->tau,
// alpha = B^-1 a_q in run->col and ar its pivot entry.
void dspx_update_weights(dspx_run* run, std::int32_t r, double ar) {
    if (run->set.pricing == 1) return;
    const double wr = run->weight[r];
    for (std::int32_t p = 0; p < run->m; ++p) {
        const double a = run->col[p];
        if (p == r || a == 0.0) continue;
        const double ratio = a / ar;
        double w = run->weight[p] + ratio * (ratio * wr - 2.0 * run->tau[p]);
        // The updated weight is at least the square of the new row's entry
        // in the rho direction; rounding may push it below.
        const double floor = ratio * ratio;
        run->weight[p] = w > floor ? w : (floor > 1e-4 ? floor : 1e-4);
    }
    const double w = wr / (ar * ar);
    run->weight[r] = w > 1e-4 ? w : 1e-4;
}

}  // namespace zelmo
