// Batch pivot passes of the dual simplex. On problems with many rows and
// short columns most leaving rows of a phase are independent of each other:
// one pricing serves a whole pass, and a position is skipped once an
// earlier pivot of the pass has touched it through its entering column,
// which is what repricing would have had to look at.
#include <cmath>

#include "env/env.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/sort.hpp"
#include "simplex/dual/dual.hpp"

namespace zelmo {

namespace {

// Fewer candidates than this and a pass is not worth its sort.
constexpr std::int32_t kBatchMinCandidates = 200;
// A pass that accepted this many pivots and reached the end of its list
// asks for another.
constexpr std::int32_t kBatchAgain = 2000;

double infeasibility(const dspx_run* run, std::int32_t j) {
    const double x = run->x[j];
    if (run->upper[j] < kInfBound && x > run->upper[j]) return x - run->upper[j];
    if (run->lower[j] > -kInfBound && x < run->lower[j]) return run->lower[j] - x;
    return 0.0;
}

std::int64_t column_length(const dspx_run* run, std::int32_t j) {
    const lp_data* d = run->lp->data;
    return j < run->nmat ? d->colend[j] - d->matbeg[j] : 1;
}

int batch_pass(dspx_run* run, std::int32_t* order, double* score, std::int32_t* marks, bool* again) {
    *again = false;
    const std::int32_t m = run->m;
    const std::int32_t* head = run->lp->solution->head;
    const double tol = run->set.feas_tol;
    std::int32_t count = 0;
    for (std::int32_t p = 0; p < m; ++p) {
        marks[p] = 0;
        const double h = infeasibility(run, head[p]);
        if (h <= tol) continue;
        // Short basic columns with small violations first: their pivots
        // disturb the fewest other positions.
        score[p] = static_cast<double>(column_length(run, head[p])) * h;
        order[count++] = p;
    }
    clk_charge(clk_current(run->env), 3 * static_cast<std::uint64_t>(m));
    if (count < kBatchMinCandidates) return 0;
    sort_dbl_index_by_key(count, score, order, clk_current(run->env));
    std::int32_t accepted = 0;
    std::int32_t k = 0;
    for (; k < count; ++k) {
        const std::int32_t p = order[k];
        if (marks[p] != 0 || infeasibility(run, head[p]) <= tol) continue;
        const std::int64_t before = run->iterations;
        const int rc = dspx_pivot_on(run, p);
        const bool pivoted = run->iterations > before;
        if (pivoted) {
            // Only every eighth pivot of a pass counts as an iteration.
            ++accepted;
            if (accepted % 8 != 1) --run->iterations;
            for (std::int32_t t = 0; t < run->ncol_nz; ++t) marks[run->col_nz[t]] = 1;
            clk_charge(clk_current(run->env), 2 * static_cast<std::uint64_t>(run->ncol_nz));
        }
        if (rc == kDspxRefactor && pivoted) {
            // The update was refused or the eta file is full: a fresh
            // factor of the same head, and the walk goes on.
            if (int f = dspx_factor(run); f != 0) return f;
            if (int f = dspx_compute_primal(run); f != 0) return f;
        }
        if (rc != 0 && rc != kDspxRefactor && rc != kDspxInfeasible) return rc;
        if (run->iterations >= run->set.itlim) break;
    }
    *again = accepted >= kBatchAgain && k == count;
    return 0;
}

}  // namespace

bool dspx_batch_qualifies(const dspx_run* run) {
    if (!dspx_pricing_admits_batch(run)) return false;
    const lp_data* d = run->lp->data;
    std::int64_t z = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) z += d->colend[j] - d->matbeg[j];
    const std::int64_t n = d->ncols;
    return run->m / (z / (n + 1) + 1) >= 500;
}

int dspx_batch_dual(dspx_run* run) {
    if (!dspx_batch_qualifies(run)) return 0;
    mem_allocator* a = env_alloc_of(run->env);
    std::int32_t* order = blk_alloc<std::int32_t>(a, run->m);
    std::int32_t* marks = blk_alloc<std::int32_t>(a, run->m);
    double* score = blk_alloc<double>(a, run->m);
    int rc = order == nullptr || marks == nullptr || score == nullptr ? ZLMERR_NO_MEMORY : 0;
    for (bool again = rc == 0; again;) {
        rc = batch_pass(run, order, score, marks, &again);
        if (rc != 0) break;
    }
    mem_free_and_null(a, &order);
    mem_free_and_null(a, &marks);
    mem_free_and_null(a, &score);
    return rc;
}

}  // namespace zelmo
