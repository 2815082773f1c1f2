// The rows the proof-row separator works with, as its observer sees them:
// the tests check each against feasible points of their models.
#pragma once

#include <vector>

namespace zelmo::miptest {

struct observed_row {
    std::vector<int> ind;
    std::vector<double> val;
    double rhs;
};

// Rows of cut-off LPs (the rounding heuristic that learns meets them) hold
// only for solutions better than the incumbent of their time, so only the
// proofs of infeasible LPs are kept for the checks.
inline void observe_infeasible_proofs(void* user, int n, const int* ind, const double* val, double rhs,
                                      int cut_off) {
    if (cut_off != 0) return;
    static_cast<std::vector<observed_row>*>(user)->push_back(
        {std::vector<int>(ind, ind + n), std::vector<double>(val, val + n), rhs});
}

}  // namespace zelmo::miptest
