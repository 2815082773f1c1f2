// The primal run's pricing weights: exact steepest-edge weights (from the
// column norms of a slack basis, one solve per column otherwise, or the
// weights stored with the start), the weights handed back at the end, and
// the moves of the automatic mode from partial pricing to devex or
// steepest edge and from devex to steepest edge.
#include <algorithm>
#include <cmath>

#include "env/channel.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/primal/primal_pricing_choice.hpp"
#include "simplex/primal/primal_run.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

constexpr int kParamSimDisplay = 1019;
constexpr int kParamPerInd = 1027;

// The steepest-edge weight 1 + |B^-1 a_j|^2 of nonbasic column j: its
// column norm under a slack basis, else one solve.
int exact_weight(zlmlp* lp, primal_run* r, std::int32_t j, bool slack, std::uint64_t* work) {
    spx_basis_state& b = r->b;
    double g = 1.0;
    if (slack) {
        spx_svec col;
        spx_get_column(lp, j, &col);
        for (std::int32_t k = 0; k < col.count; ++k) g += col.val[k] * col.val[k];
        *work += 2 * static_cast<std::uint64_t>(col.count) + 1;
    } else {
        if (int rc = spx_ftran_entering(&b, j); rc != 0) return rc;
        const std::int32_t len = b.column.count >= 0 ? b.column.count : b.m;
        for (std::int32_t k = 0; k < len; ++k) {
            const double a = b.column.val[b.column.count >= 0 ? b.column.ind[k] : k];
            g += a * a;
        }
        *work += 2 * static_cast<std::uint64_t>(len) + 1;
    }
    r->w[j] = g;
    return 0;
}

bool slack_start(const zlmlp* lp, const primal_run* r) {
    for (std::int32_t p = 0; p < r->b.m; ++p)
        if (r->b.head[p] < lp->data->ncols_rng) return false;
    return true;
}

bool usable_weight(double g) { return g >= 1.0 && g < kBoundInf; }

void warn_memory(zlmenv* env, const char* text) {
    chan_print(env, env->channel[kChanWarning], "%s", text);
}

}  // namespace

// The steepest-edge weights of every nonbasic column: the column norms when
// every basic variable is a slack or unit column, else one solve per column.
int pspx_exact_weights(zlmlp* lp, primal_run* r) {
    spx_basis_state& b = r->b;
    const lp_data* d = lp->data;
    const bool slack = slack_start(lp, r);
    std::uint64_t work = static_cast<std::uint64_t>(b.m);
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) {
        r->w[j] = 1.0;
        if (b.status[j] == kBasic) continue;
        if (int rc = exact_weight(lp, r, j, slack, &work); rc != 0) return rc;
    }
    spxk::charge(clk_current(b.env), work);
    r->exact_norms = true;
    return 0;
}

// The weights stored with the start basis, when they fit the basis the run
// installed: every nonbasic variable needs a weight of at least 1, which
// the 0 saved for a basic variable (or a stray value) is not, so weights
// kept for another basis are left alone. Columns beyond the stored count
// and unit columns get exact weights. False when nothing was loaded.
bool pspx_stored_weights(zlmenv* env, zlmlp* lp, primal_run* r, int* rc) {
    const primal_basis* pb = r->norms;
    if (pb == nullptr || pb->start_cnorm == nullptr || pb->start_rnorm == nullptr) return false;
    const lp_data* d = lp->data;
    const std::int32_t* st = r->b.status;
    const std::int32_t count = std::min(std::max(pb->start_ncnorm, 0), d->ncols);
    std::uint64_t work = static_cast<std::uint64_t>(d->ncols_slk);
    bool fits = true;
    for (std::int32_t j = 0; j < count && fits; ++j) fits = st[j] == kBasic || usable_weight(pb->start_cnorm[j]);
    for (std::int32_t j = d->ncols; j < d->ncols_slk && fits; ++j)
        fits = st[j] == kBasic || usable_weight(pb->start_rnorm[spx_column_row(lp, j)]);
    if (!fits) {
        spxk::charge(clk_current(env), work);
        return false;
    }
    const bool display = param_int(env, kParamSimDisplay) != 0;
    if (display) {
        chan_print(env, env->channel[kChanResults], "Reinitializing primal norms . . .\n");
        chan_flush(env->channel[kChanResults]);
    }
    const bool slack = slack_start(lp, r);
    long long computed = 0;
    for (std::int32_t j = 0; j < d->ncols_cur && *rc == 0; ++j) {
        r->w[j] = 1.0;
        if (st[j] == kBasic) continue;
        if (j < count) {
            r->w[j] = pb->start_cnorm[j];
        } else if (j >= d->ncols && j < d->ncols_slk) {
            r->w[j] = pb->start_rnorm[spx_column_row(lp, j)];
        } else {
            *rc = exact_weight(lp, r, j, slack, &work);
            ++computed;
        }
    }
    spxk::charge(clk_current(env), work + static_cast<std::uint64_t>(d->ncols_cur));
    if (display && computed > 0) chan_print(env, env->channel[kChanResults], "Computed %lld new norms.\n", computed);
    if (pb->norms_used != nullptr) *pb->norms_used = 1;
    r->exact_norms = true;
    return true;
}

// The run's steepest-edge weights in the stored form: by structural column
// and by row, 0 for a basic variable; none unless they are exact weights.
void pspx_give_weights(const zlmlp* lp, const primal_run* r, const primal_basis* pb) {
    if (pb == nullptr || pb->ncnorm == nullptr || pb->cnorm == nullptr || pb->rnorm == nullptr) return;
    if (!r->exact_norms || r->weights != kPricingUsesSteep) return;
    const lp_data* d = lp->data;
    const std::int32_t* st = r->b.status;
    for (std::int32_t j = 0; j < d->ncols; ++j) pb->cnorm[j] = st[j] == kBasic ? 0.0 : r->w[j];
    for (std::int32_t i = 0; i < d->nrows; ++i) pb->rnorm[i] = 1.0;
    for (std::int32_t j = d->ncols; j < d->ncols_slk; ++j)
        pb->rnorm[spx_column_row(lp, j)] = st[j] == kBasic ? 0.0 : r->w[j];
    *pb->ncnorm = d->ncols;
    spxk::charge(clk_current(r->b.env), static_cast<std::uint64_t>(d->ncols_slk) + static_cast<std::uint64_t>(d->nrows));
}

// Creates the record of a weighted or the full rule (the others go) and
// lets it price with the run's weights, which outlive any one record.
int pspx_open_pricing_record(zlmenv* env, zlmlp* lp, int rule, double* weights) {
    primal_simplex_state* s = lp->pspx;
    const int rc = rule == kPricingUsesDevex  ? pricing_devex_create(env, lp)
                   : rule == kPricingUsesSteep ? pnorms_create(env, lp)
                                               : pricing_full_create(env, lp);
    if (rc != 0) return rc;
    if (s->devex != nullptr) s->devex->weights = weights;
    if (s->steep != nullptr) s->steep->weights = weights;
    pspx_pricing_reset(s);
    return 0;
}

// Under the automatic mode, on a sampled iteration: devex gives way to
// steepest edge when the samples say the run is long enough for it to pay.
int pspx_maybe_switch_to_steepest_edge(zlmenv* env, zlmlp* lp, primal_run* r) {
    primal_simplex_state* s = lp->pspx;
    pricing_choice_input in{r->weights, r->b.iterations, r->entries, lp->data->ncols, lp->data->ncols_cur,
                            (r->perturbed || r->shift_count > 0) && param_int(env, kParamPerInd) == 0};
    if (pspx_prefer_steepest_edge(s, in) == 0) return 0;
    spx_stat_clear(s);
    if (int rc = pspx_exact_weights(lp, r); rc != 0) return rc;
    // The record replaces the devex one and prices with the exact weights;
    // without the memory for it devex stays.
    if (int rc = pspx_open_pricing_record(env, lp, kPricingUsesSteep, r->w); rc != 0) {
        if (rc != ZLMERR_NO_MEMORY) return rc;
        warn_memory(env, "Not enough memory for steepest-edge.\n");
        s->pricing_mode = 1;
        for (std::int32_t j = 0; j < lp->data->ncols_cur; ++j) r->w[j] = 1.0;
        return pspx_open_pricing_record(env, lp, kPricingUsesDevex, r->w);
    }
    r->weights = kPricingUsesSteep;
    r->steep_from = r->b.iterations;
    // The choice is made: steepest edge stays for the rest of the run.
    s->pricing_mode = 3;
    if (param_int(env, kParamSimDisplay) != 0)
        chan_print(env, env->channel[kChanResults],
                   r->b.iterations == 0 ? "Using steepest-edge.\n" : "Switched to steepest-edge.\n");
    return 0;
}

// Under the automatic mode, on a fresh factor with fresh reduced costs:
// partial pricing gives way to devex or steepest edge (reference weights
// of 1) when the factor has grown heavy against the nonbasic columns or
// the run long against the problem.
int pspx_maybe_leave_partial_pricing(zlmenv* env, zlmlp* lp, primal_run* r) {
    primal_simplex_state* s = lp->pspx;
    const partial_stage_input in{r->entries, spx_basis_nnz(lp), spx_factor_nnz(lp), r->b.iterations,
                                 lp->data->ncols_cur, r->b.m, r->phase,
                                 (r->perturbed || r->shift_count > 0) && param_int(env, kParamPerInd) == 0};
    const int to = pspx_leave_partial_pricing(s, in);
    if (to == 0) return 0;
    pspx_partial_end_sections(env, lp, &r->partial);
    spx_stat_clear(s);
    for (std::int32_t j = 0; j < lp->data->ncols_cur; ++j) r->w[j] = 1.0;
    spxk::charge(clk_current(env), static_cast<std::uint64_t>(lp->data->ncols_cur));
    if (int rc = pspx_open_pricing_record(env, lp, to, r->w); rc != 0) {
        // Without the memory for the weights the run stays with the sections.
        if (rc != ZLMERR_NO_MEMORY) return rc;
        warn_memory(env, to == kPricingUsesSteep ? "Not enough memory for steepest-edge.\n"
                                                 : "Not enough memory for devex.\n");
        s->pricing_mode = -1;
        if (int rc2 = pricing_sections_create(env, lp); rc2 != 0) return rc2;
        pspx_partial_set_costs(lp, partial_view_of(r), clk_current(env));
        return 0;
    }
    r->weights = to;
    if (to == kPricingUsesSteep) {
        r->steep_from = r->b.iterations;
        s->pricing_mode = 3;
    }
    if (param_int(env, kParamSimDisplay) != 0) {
        const bool start = r->b.iterations == 0;
        const char* text = to == kPricingUsesSteep ? (start ? "Using steepest-edge.\n" : "Switched to steepest-edge.\n")
                                                   : (start ? "Using devex.\n" : "Switched to devex.\n");
        chan_print(env, env->channel[kChanResults], "%s", text);
    }
    return 0;
}

}  // namespace zelmo
