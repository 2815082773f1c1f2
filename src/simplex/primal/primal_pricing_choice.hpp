// The automatic choice between devex and steepest-edge pricing of the
// primal simplex: the work samples it rests on and the decision itself.
#pragma once

#include <cstdint>

namespace zelmo {

struct primal_simplex_state;

// Weights in use when the decision runs.
inline constexpr int kPricingUsesDevex = 1;
inline constexpr int kPricingUsesSteep = 2;
// Partial pricing by sections: no weights, no pivot rows.
inline constexpr int kPricingUsesPartial = 3;

// What the decision looks at besides the samples of the state.
struct pricing_choice_input {
    std::int32_t weights;       // kPricingUsesDevex or kPricingUsesSteep
    std::int64_t iterations;
    std::int64_t entries;       // matrix entries of the columns in play plus one per row
    std::int32_t ncols;         // structural columns
    std::int32_t total;         // all columns of the working problem
    std::int32_t perturbed;     // perturbation or shift in force with the perturbation switch off
};

// Whether this iteration's work is to be sampled: only under the automatic
// mode, every 23rd iteration with steepest edge, every 101st with devex.
int pspx_sample_due(const primal_simplex_state* s, int weights, std::int64_t iterations);
// Pivot-row sample (work and nonzeros of the row), FTRAN sample, row-solve
// sample (the solve for the pivot row and the one steepest edge adds).
void spx_stat_add_pair(primal_simplex_state* s, std::int64_t work, std::int32_t nonzeros);
void spx_stat_add_one(primal_simplex_state* s, std::int64_t work);
void spx_stat_add_pair_b(primal_simplex_state* s, std::int64_t work_a, std::int64_t work_b);
void spx_stat_clear(primal_simplex_state* s);
// The sample window for a problem of that many columns.
std::int32_t spx_stat_window(std::int32_t total, bool steep);
// What the partial-pricing stage looks at, read on a fresh factor.
struct partial_stage_input {
    std::int64_t entries;      // matrix entries of the columns in play plus one per row
    std::int64_t basis_nnz;    // entries of the factored basis
    std::int64_t factor_nnz;   // entries of its factors
    std::int64_t iterations;
    std::int32_t total;        // all columns of the working problem
    std::int32_t rows;
    std::int32_t phase;
    std::int32_t perturbed;    // perturbation or shift in force with the perturbation switch off
};

// What partial pricing gives way to: 0 nothing, else kPricingUsesDevex or
// kPricingUsesSteep. Only under the automatic mode.
int pspx_leave_partial_pricing(const primal_simplex_state* s, const partial_stage_input& in);

// 1 when devex should give way to steepest edge now. Once every group
// holds more than the window's samples, the sums are cut back to the window.
int pspx_prefer_steepest_edge(primal_simplex_state* s, const pricing_choice_input& in);

}  // namespace zelmo
