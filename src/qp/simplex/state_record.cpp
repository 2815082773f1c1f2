// The QP simplex state's life cycle: one block for the head and the arrays
// sized by the candidate count and the pairs' pricing structures, further
// arrays of the problem's size allocated alone, all freed together.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

// Rounds up to a multiple of 16: 40 becomes 48 and 48 stays. Padding each piece of the state block
// this way keeps the next piece on a 16-byte boundary.
constexpr std::uint64_t round16(std::uint64_t b) { return (b + 15) & ~std::uint64_t{15}; }

// Candidates tried per pivot when no pair is open: grows with the rows as
// the primal simplex's batch does.
std::int32_t size_class(std::int32_t m) {
    return m < 100 ? 5 : m < 500 ? 10 : m < 1000 ? 15 : m < 5000 ? 20 : m < 10000 ? 25 : m < 100000 ? 30 : 35;
}

// Frees what the state owns outside its block, after a failed set-up as well as at the final
// release. The pricing weights, rejected lists and candidate list lie inside the block and must
// not be freed here.
void free_arrays(zlmenv* env, qpspx_state* s) {
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &s->pair_status_snapshot);
    mem_free_and_null(a, &s->saved_lb);
    mem_free_and_null(a, &s->saved_ub);
    mem_free_and_null(a, &s->saved_rhs);
    mem_free_and_null(a, &s->basis_pos);
    mem_free_and_null(a, &s->pricing_values);
    mem_free_and_null(a, &s->pricing_changed);
    mem_free_and_null(a, &s->bound_shift_flag);
    mem_free_and_null(a, &s->cost_shift_flag);
    mem_free_and_null(a, &s->shift_positions);
    mem_free_and_null(a, &s->work_svec.ind);
    mem_free_and_null(a, &s->work_svec.val);
    qp_ratio_record_free(env, &s->ratio_rec);
}

// The stall window and the recomputation period grow with the problem, as
// the LP simplex's monitor sets them.
void progress_init(zlmenv* env, const zlmlp* lp, qp_progress_record* p) {
    const std::int32_t m = lp->data->nrows;
    const std::int32_t n = lp->data->ncols_rng;
    const std::int32_t method = lp->solution != nullptr ? lp->solution->method : 0;
    const int perlim = param_int(env, kQpParamPerLim);
    if (perlim > 0) {
        p->window = perlim;
    } else if (method == kAlgDual) {
        p->window = n >= 1000 ? 100 : 50;
    } else if (method == kAlgPrimal) {
        // Primal windows step with the rows: 999 rows give 400, 1000 give 500, and 40000 or more
        // give 2600.
        p->window = m < 1000    ? 400
                    : m < 5000  ? 500
                    : m < 7500  ? 600
                    : m < 10000 ? 700
                    : m < 15000 ? 900
                    : m < 20000 ? 1100
                    : m < 30000 ? 1600
                    : m < 40000 ? 2100
                                : 2600;
    } else {
        p->window = m >= 1000 ? 100 : 50;
    }
    p->period = m < 5000 ? 501 : m < 10000 ? 1000 : m < 50000 ? 2000 : m < 100000 ? 10000 : 20000;
    p->drift = 1e-6;
    p->ref_objective = 0.0;
    p->iter_base = 0;
    p->last_iter = 0;
    p->phase = 0;
    p->barren_phase_changes = 0;
    p->phase2_objective = 0.0;
}

// Runs on a new state and on a reused one, so a scalar that must not carry over from an earlier
// solve belongs here.
void reset_scalars(zlmenv* env, zlmlp* lp, qpspx_state* s) {
    s->phase = 0;
    s->phase_fallbacks = 0;
    s->special_flags_set = 0;
    s->tol_tightened_flag = 0;
    s->perturb.active = 0;
    s->perturb.count = 0;
    s->perturb.enabled = 1;
    s->perturb.shift_count = 0;
    s->perturb.shift_limit = kQpShiftLimit;
    s->perturb.magnitude = param_dbl(env, kQpParamEpPer);
    s->perturb.obj_offset = 0.0;
    // Index 0 is valid, so -1 marks none.
    s->open_pair = -1;
    s->last_leaving = -1;
    s->save_entering = -1;
    s->partner_row = -1;
    s->repairs_since_save = 0;
    s->last_save_iter = 0;
    // The cast drops the fraction: 500 columns give about 62.996, so the interval is 62 + 10 = 72.
    // The added 10 keeps it positive for tiny problems.
    s->save_interval = static_cast<std::int64_t>(std::pow(static_cast<double>(lp->data->ncols), 2.0 / 3.0)) + 10;
    s->shift_pick = 0;
    s->refusals_in_a_row = 0;
    s->bound_shift_left = 0;
    s->cost_shift_left = 0;
    const double eprhs = param_dbl(env, kQpParamEpRhs);
    s->feas_tol = eprhs;
    // The data's adaptive tolerance is 0 until a solve adapts it: only a
    // positive one tightens the start.
    const double adaptive = lp->data->tol_b > 0.0 ? lp->data->tol_b : eprhs;
    // With a parameter of 1e-6, an adapted 1e-9 makes both tolerances 1e-9, while an adapted 1e-4
    // leaves them at 1e-6; feas_tol keeps the parameter either way.
    s->feas_tol_b = s->feas_tol_c = std::min(eprhs, adaptive);
    s->ftran_nz_total = 0;
    s->dense_flag = 0.0;
    s->pricing_changed_count = 0;
    progress_init(env, lp, &s->progress);
    s->work_svec.count = 0;
}

}  // namespace

// Allocates the state on the first call, reuses it on later ones, and resets the scalars in both
// cases. A new state is attached to lp only after all its allocations succeed, so a failure leaves
// lp->qpspx null. An invalid lp or one without kkt_info also returns ZLMERR_NO_MEMORY.
int qp_state_init(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->kkt_info == nullptr) return ZLMERR_NO_MEMORY;
    const lp_data* d = lp->data;
    const std::int32_t npairs = lp->kkt_info->npairs;
    const std::int32_t cols = d->ncols;
    const std::int32_t rows = d->nrows;
    detclock* clock = clk_current(env);
    const int weights_off = param_int(env, kQpParamEstimates) == 0 ? 1 : 0;
    qpspx_state* s = lp->qpspx;
    if (s == nullptr) {
        if (lp->spx_work == nullptr && lp_prepare_simplex_record(env, lp, rows, param_dbl(env, kQpParamEpMrk)) != 0)
            return ZLMERR_NO_MEMORY;
        const std::int32_t tries =
            lp->spx_work->batch_size > 0 ? lp->spx_work->batch_size : size_class(rows);
        const std::int64_t cand_bytes = spx_candlist_size(npairs);
        std::uint64_t total = 0;
        // The counts and sizes here must match the carving below, so a new piece needs a change in
        // both places. With 5 pairs and 5 tries, the three weight arrays take 3 * 48 bytes and the
        // two rejected lists 2 * 32.
        if (cand_bytes < 0 ||
            !mem_size_add(&total, 5, std::uint64_t{1}, static_cast<std::int64_t>(round16(sizeof(qpspx_state))),
                          std::uint64_t{3}, static_cast<std::int64_t>(round16(8 * std::uint64_t(npairs))),
                          std::uint64_t{2}, static_cast<std::int64_t>(round16(4 * std::uint64_t(tries + 1))),
                          std::uint64_t{1}, cand_bytes, std::uint64_t{1}, std::int64_t{16}))
            return ZLMERR_NO_MEMORY;
        // The zero fill leaves null in the array pointers, so free_arrays meets no stray values
        // when one of the later allocations fails.
        auto* block = static_cast<char*>(mem_env_calloc(env, 1, total));
        if (block == nullptr) return ZLMERR_NO_MEMORY;
        s = reinterpret_cast<qpspx_state*>(block);
        char* at = block + round16(sizeof(qpspx_state));
        char* weights = at;
        at += 3 * round16(8 * std::uint64_t(npairs));
        s->rejected_cand = reinterpret_cast<std::int32_t*>(at);
        at += round16(4 * std::uint64_t(tries + 1));
        s->rejected_row = reinterpret_cast<std::int32_t*>(at);
        at += round16(4 * std::uint64_t(tries + 1));
        s->candidate_tries = tries;
        s->npairs = npairs;
        s->ncols = cols;
        s->nrows = rows;
        spx_rowest_init(&s->pricing_weights, weights, npairs, rows, cols, weights_off, clock);
        spx_candlist_init(&s->cand_list, at, npairs, &s->pricing_weights);
        int rc = 0;
        const bool ok = mem_env_take(env, &s->pair_status_snapshot, npairs) && mem_env_take(env, &s->saved_lb, cols) &&
                        mem_env_take(env, &s->saved_ub, cols) && mem_env_take(env, &s->saved_rhs, rows) &&
                        mem_env_take(env, &s->basis_pos, cols) && mem_env_take(env, &s->pricing_values, npairs) &&
                        mem_env_take(env, &s->pricing_changed, npairs) &&
                        mem_env_take(env, &s->bound_shift_flag, npairs) &&
                        mem_env_take(env, &s->cost_shift_flag, npairs) &&
                        mem_env_take(env, &s->shift_positions, npairs) &&
                        mem_env_take(env, &s->work_svec.ind, rows) && mem_env_take(env, &s->work_svec.val, rows) &&
                        (s->ratio_rec = qp_ratio_record_new(env, d->matcnt, rows, &rc)) != nullptr;
        if (!ok) {
            free_arrays(env, s);
            mem_free_env(env, &s);
            return ZLMERR_NO_MEMORY;
        }
        // These arrays need a defined start: no shifts, no basic column, no candidate. The -1 in
        // basis_pos is also what qstart writes for a column outside the basis.
        std::memset(s->bound_shift_flag, 0, npairs);
        std::memset(s->cost_shift_flag, 0, npairs);
        std::fill(s->basis_pos, s->basis_pos + cols, -1);
        std::fill(s->pricing_values, s->pricing_values + npairs, kQpNoCandidate);
        // Must precede the copy, which reaches the state through lp->qpspx.
        lp->qpspx = s;
        qp_state_copy_working_data(lp, clock);
    } else {
        // A reused state keeps its block, array sizes and saved bounds; null is passed because no
        // new weight storage was carved.
        spx_rowest_init(&s->pricing_weights, nullptr, npairs, rows, cols, weights_off, clock);
        spx_candlist_reset(&s->cand_list);
    }
    reset_scalars(env, lp, s);
    return 0;
}

// Needs lp->qpspx set, with arrays at least as long as the data's columns and rows, since neither
// is checked. The clock is charged one unit per double copied.
void qp_state_copy_working_data(zlmlp* lp, detclock* clock) {
    qpspx_state* s = lp->qpspx;
    const lp_data* d = lp->data;
    std::memcpy(s->saved_lb, d->lb, sizeof(double) * d->ncols);
    std::memcpy(s->saved_ub, d->ub, sizeof(double) * d->ncols);
    std::memcpy(s->saved_rhs, d->rhs, sizeof(double) * d->nrows);
    clk_charge(clock, 2 * static_cast<std::uint64_t>(d->ncols) + d->nrows);
}

// A null lp, one whose self pointer does not match, or one without a state is left alone. The
// arrays go first, since their pointers are stored in the block.
void qpspx_free_state(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->self != lp || lp->qpspx == nullptr) return;
    free_arrays(env, lp->qpspx);
    mem_free_env(env, &lp->qpspx);
}

}  // namespace zelmo
