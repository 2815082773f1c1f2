// The sifting perturbation: when the work-LP objective stops moving from
// pass to pass, the finite bounds of the columns are relaxed by small random
// amounts, which gives the work-LP solves room to make progress. It stays
// until a phase-2 pass selects no column; every start and every removal
// halves the magnitude and doubles the stalled passes the next start needs.
#include <cmath>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/random.hpp"
#include "simplex/sifting/sift.hpp"

namespace zelmo {

namespace {

// The deterministic clock is suspended while the text goes out, so that printing is not counted as
// work.
void print_results(zlmenv* env, const char* text) {
    clk_suspend(env);
    chan_print(env, env->channel[kChanResults], "%s", text);
    clk_resume(env);
}

}  // namespace

// The count starts equal to the limit, so sift_perturb_start would go ahead if it were called
// before any stall check. Phase -1 differs from the zeroed phase of a new state, so the first
// sift_check_stall resets the count to 0.
void sift_perturb_init(zlmenv* env, sift_perturbation* p, sifting_state* state) {
    p->state = state;
    p->opt_tol = param_dbl(env, sift_param::kEpOpt);
    p->stall_limit = 2;
    p->magnitude = 1e-6;
    p->stall_count = 2;
    p->phase = -1;
    p->last_objective = 1e75;
}

// Both arrays share one block that begins at perturbed_lb, so the upper pointer is cleared, not
// freed. sift_perturb_active and sift_outside_value test perturbed_lb, which has to be null from
// here on.
void sift_perturb_free(zlmenv* env, sift_perturbation* p) {
    sifting_state* s = p->state;
    if (s == nullptr) return;
    mem_free_env(env, &s->perturbed_lb);
    s->perturbed_ub = nullptr;
}

int sift_perturb_active(const sift_perturbation* p) { return p->state->perturbed_lb != nullptr ? 1 : 0; }

// Only counts; the start is left to sift_perturb_start. With a limit of 2, the first call in a
// phase resets, the second records an objective against 1e75, and the third and fourth bring the
// count to 2 if the objective stays within the magnitude.
int sift_check_stall(zlmenv* env, sift_perturbation* p) {
    if (sift_perturb_active(p)) return 0;
    sifting_state* s = p->state;
    if (s->phase != p->phase) {
        p->phase = s->phase;
        p->last_objective = 1e75;
        p->stall_count = 0;
        return 0;
    }
    double o = 0.0;
    if (int rc = sift_get_objval(env, s, &o); rc != 0) return rc;
    if (std::fabs(p->last_objective - o) > p->magnitude) {
        p->phase = s->phase;
        p->last_objective = o;
        p->stall_count = 0;
    } else if (p->stall_count < p->stall_limit) {
        ++p->stall_count;
        p->phase = s->phase;
        p->last_objective = o;
    }
    return 0;
}

int sift_perturb_start(zlmenv* env, sift_perturbation* p) {
    if (sift_perturb_active(p) || p->stall_count < p->stall_limit) return 0;
    sifting_state* s = p->state;
    const lp_data* d = s->problem->data;
    const std::int32_t n = d->ncols;
    double* block = mem_env_alloc_array<double>(env, 2 * static_cast<std::int64_t>(n));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    s->perturbed_lb = block;
    s->perturbed_ub = block + n;
    for (std::int32_t j = 0; j < n; ++j) {
        // Outside columns keep their true bounds, so sift_outside_value gives the same numbers as
        // before and the work LP's right-hand sides need no update here. Equality with the true
        // bound is also how sift_perturbed_bounds recognises a finite bound not yet perturbed.
        const bool in = s->index_map[j] >= 0;
        s->perturbed_lb[j] = in && d->lb[j] > -kInfBound ? d->lb[j] - rand_next_double(env) * p->magnitude : d->lb[j];
        s->perturbed_ub[j] = in && d->ub[j] < kInfBound ? d->ub[j] + rand_next_double(env) * p->magnitude : d->ub[j];
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(n));
    int rc = 0;
    if (s->work_lp != nullptr) {
        const std::int32_t w = s->work_count;
        const std::int32_t m = d->nrows;
        // One artificial per row sits in the work LP besides the problem columns: 100 rows and 130
        // work columns leave 30 entries to change.
        const std::int64_t cnt = w - m;
        if (cnt > 0) {
            auto* idx = mem_env_alloc_array<std::int32_t>(env, cnt);
            auto* val = mem_env_alloc_array<double>(env, cnt);
            auto* lu = mem_env_alloc_array<char>(env, cnt);
            if (idx == nullptr || val == nullptr || lu == nullptr) rc = ZLMERR_NO_MEMORY;
            std::int64_t q = 0;
            for (std::int32_t pos = 0; rc == 0 && pos < w; ++pos) {
                const std::int32_t j = s->position_map[pos];
                if (j < 0) continue;
                idx[q] = pos;
                val[q] = s->perturbed_lb[j];
                lu[q++] = 'L';
            }
            if (rc == 0) rc = lp_chg_bds(env, s->work_lp, q, idx, lu, val);
            for (std::int64_t k = 0; rc == 0 && k < q; ++k) {
                val[k] = s->perturbed_ub[s->position_map[idx[k]]];
                lu[k] = 'U';
            }
            if (rc == 0) rc = lp_chg_bds(env, s->work_lp, q, idx, lu, val);
            mem_free_env(env, &idx);
            mem_free_env(env, &val);
            mem_free_env(env, &lu);
            if (rc < 0) rc = -rc;
        }
    }
    // The first start draws with 1e-6 and leaves 5e-7 and a limit of 4; the removal after it
    // leaves 2.5e-7 and 8. Columns that enter during this perturbation are drawn with the halved
    // value.
    p->magnitude *= 0.5;
    p->stall_limit *= 2;
    p->phase = s->phase;
    p->last_objective = 1e75;
    p->stall_count = 0;
    // Perturbed work LPs keep the method the sifting setting chose: the
    // barrier among them when it was asked for.
    if (param_int(env, sift_param::kSiftDisplay) != 0) print_results(env, "Sifting perturbation started\n");
    return rc;
}

// An artificial (negative entry) gets the bounds 0 and 0. With a perturbation in force this also
// writes to the shared arrays: once a column's bound differs from the true one it is returned
// unchanged, so a column can leave and come back with the same bounds.
void sift_perturbed_bounds(zlmenv* env, sift_perturbation* p, std::int32_t n, const std::int32_t* list,
                           double* lower, double* upper) {
    sifting_state* s = p->state;
    const lp_data* d = s->problem->data;
    if (!sift_perturb_active(p)) {
        for (std::int32_t k = 0; k < n; ++k) {
            const std::int32_t j = list[k];
            lower[k] = j < 0 ? 0.0 : d->lb[j];
            upper[k] = j < 0 ? 0.0 : d->ub[j];
        }
        return;
    }
    // A column that was outside when the perturbation started still has
    // its true bound; it is perturbed now, with the current magnitude.
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = list[k];
        if (j < 0) {
            lower[k] = 0.0;
            continue;
        }
        if (s->perturbed_lb[j] == d->lb[j] && d->lb[j] > -kInfBound)
            s->perturbed_lb[j] = d->lb[j] - rand_next_double(env) * p->magnitude;
        lower[k] = s->perturbed_lb[j];
    }
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = list[k];
        if (j < 0) {
            upper[k] = 0.0;
            continue;
        }
        if (s->perturbed_ub[j] == d->ub[j] && d->ub[j] < kInfBound)
            s->perturbed_ub[j] = d->ub[j] + rand_next_double(env) * p->magnitude;
        upper[k] = s->perturbed_ub[j];
    }
}

int sift_perturb_remove(zlmenv* env, sift_perturbation* p) {
    if (!sift_perturb_active(p)) return 0;
    // The arrays must go before the refresh, which ends in sift_recompute_rhs: outside values are
    // taken from the perturbed bounds for as long as those exist.
    sift_perturb_free(env, p);
    p->magnitude *= 0.5;
    p->stall_limit *= 2;
    if (param_int(env, sift_param::kSiftDisplay) != 0) print_results(env, "Removing sifting perturbation\n");
    return sift_refresh_work_lp(env, p->state);
}

}  // namespace zelmo
