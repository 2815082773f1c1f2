// Devex or steepest edge: the primal simplex under the automatic pricing
// mode starts with devex and measures, on sampled iterations, what the
// linear algebra and the pivot rows cost. Steepest edge adds a solve and a
// product with every column of the pivot row per iteration; it pays off
// once the run has grown long against the problem's size, because then the
// iterations it saves outweigh its extra work.
#include "simplex/primal/primal_pricing_choice.hpp"

#include <algorithm>

#include "simplex/simplex.hpp"

namespace zelmo {

int pspx_sample_due(const primal_simplex_state* s, int weights, std::int64_t iterations) {
    if (s == nullptr || s->pricing_param != 0) return 0;
    if (weights == kPricingUsesSteep) return iterations % 23 == 0 ? 1 : 0;
    if (weights == kPricingUsesDevex) return iterations % 101 == 0 ? 1 : 0;
    return 0;
}

void spx_stat_add_pair(primal_simplex_state* s, std::int64_t work, std::int32_t nonzeros) {
    ++s->prow_samples;
    s->prow_work += static_cast<double>(work);
    s->prow_nnz += static_cast<double>(nonzeros);
}

void spx_stat_add_one(primal_simplex_state* s, std::int64_t work) {
    ++s->ftran_samples;
    s->ftran_work += static_cast<double>(work);
}

void spx_stat_add_pair_b(primal_simplex_state* s, std::int64_t work_a, std::int64_t work_b) {
    ++s->rsolve_samples;
    s->rsolve_work_a += static_cast<double>(work_a);
    s->rsolve_work_b += static_cast<double>(work_b);
}

void spx_stat_clear(primal_simplex_state* s) {
    s->prow_samples = s->ftran_samples = s->rsolve_samples = 0;
    s->prow_work = s->prow_nnz = s->ftran_work = s->rsolve_work_a = s->rsolve_work_b = 0.0;
}

std::int32_t spx_stat_window(std::int32_t total, bool steep) {
    const std::int32_t w = total < 1000 ? 4 : total < 10000 ? 8 : total < 100000 ? 12 : 16;
    return steep ? 4 * w : w;
}

// Partial pricing prices a few sections against the duals and skips the
// pivot row; it wins while the nonbasic columns are large against the
// factors, because then the row is what an iteration costs. As the run
// grows long against the problem, the iterations the weights save decide.
int pspx_leave_partial_pricing(const primal_simplex_state* s, const partial_stage_input& in) {
    if (s == nullptr || s->pricing_param != 0) return 0;
    const double X = static_cast<double>(in.entries - in.basis_nnz);
    const double Y = static_cast<double>(in.factor_nnz) + 1e-10;
    const double N = static_cast<double>(in.total) + 1e-10;
    const double R = static_cast<double>(in.iterations) / N;
    const bool A = in.perturbed != 0;
    if (R * (A ? 2.5 : 1.5) > X / Y) return kPricingUsesSteep;
    const bool devex = (A && X < 5.0 * Y) || (in.phase == 2 && 4.0 * X < 11.0 * Y) ||
                       (in.rows >= 1000 && 3.0 * X < 2.0 * Y) || X / Y < 2.5 * R;
    return devex ? kPricingUsesDevex : 0;
}

int pspx_prefer_steepest_edge(primal_simplex_state* s, const pricing_choice_input& in) {
    if (s == nullptr || s->pricing_param != 0 || in.weights != kPricingUsesDevex) return 0;
    const std::int64_t W = spx_stat_window(in.total, false);
    if (s->prow_samples <= W || s->ftran_samples <= W || s->rsolve_samples <= W) return 0;
    const double np = static_cast<double>(s->prow_samples), nf = static_cast<double>(s->ftran_samples),
                 nr = static_cast<double>(s->rsolve_samples);
    const double devex = 3.0 * (s->prow_work / np) + 6.0 * (s->ftran_work / nf) + 6.0 * (s->rsolve_work_a / nr);
    // Devex makes no second solve, so its cost is an estimate. Its
    // right-hand side is the entering column B^-1 a_q, not a unit row: it is
    // as dense as that column, and on a large basis whose columns fill in
    // while the rows of the inverse stay sparse it costs what the entering
    // column's solve costs, many times the row's. The larger of the two
    // stands for it.
    const double second = std::max(s->rsolve_work_b / nr, s->ftran_work / nf);
    const double steep = static_cast<double>(in.entries) / (static_cast<double>(in.ncols) + 1.0) * (s->prow_nnz / np) +
                         6.0 * second + devex;
    const double N = static_cast<double>(in.total) + 1e-10;
    double F = static_cast<double>(in.iterations) / N + 0.8;
    if (in.perturbed) F *= 1.4;
    // Keep a window of W samples, so that the decision follows the run.
    const double w = static_cast<double>(W);
    s->prow_work *= w / np, s->prow_nnz *= w / np;
    s->ftran_work *= w / nf;
    s->rsolve_work_a *= w / nr, s->rsolve_work_b *= w / nr;
    s->prow_samples = s->ftran_samples = s->rsolve_samples = W;
    return steep < devex * F ? 1 : 0;
}

}  // namespace zelmo
