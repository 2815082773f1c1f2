// The default column selection of sifting: every pass prices all problem
// columns against the duals of the last work LP, lets in the strongest of
// those that price out (at most a limit that grows with the problem) and,
// after a phase change, lets out most of the columns that sit firmly at a
// bound. Scores divide the reduced cost by a weight that follows the
// history of each column's reduced costs, so that columns that keep
// pricing out weakly are not preferred over new ones.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/sifting/sift.hpp"

namespace zelmo {

namespace {

// A step function of the column count: 99,999 columns allow 1000 to enter in a pass, 100,000 allow
// 5000.
std::int32_t entering_limit(std::int32_t n) {
    if (n >= 10000000) return 20000;
    if (n >= 1000000) return 10000;
    if (n >= 100000) return 5000;
    if (n >= 10000) return 1000;
    return 500;
}

void free_arrays(zlmenv* env, sift_pricer_data* d) {
    mem_free_env(env, &d->work_values);
    mem_free_env(env, &d->reduced_costs);
    mem_free_env(env, &d->scores);
    mem_free_env(env, &d->weights);
    mem_free_env(env, &d->candidates);
    // Capacity 0 makes the next phase-0 call allocate again, and makes any other pricing call stop
    // with an error before it touches the arrays.
    d->capacity = 0;
}

}  // namespace

void sift_pricer_data_free(zlmenv* env, sift_pricer_data** data) {
    if (*data == nullptr) return;
    free_arrays(env, *data);
    mem_free_env(env, data);
}

int sift_default_pricer(void* env_handle, sifting_state* state, int /*reserved*/, void* data) {
    auto* env = static_cast<zlmenv*>(env_handle);
    if (env == nullptr || !env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    return sift_price_columns(static_cast<sift_pricer_data*>(data), env, state);
}

// Partition around position k (scores compared with <=), narrowing to the
// side that holds k until it is settled.
void sift_select_best(std::int32_t* list, const double* scores, std::int32_t n, std::int32_t k,
                      std::uint64_t* work) {
    // On return the first k entries of list have the k smallest scores, in no particular order;
    // with k outside 1..n-1 there is nothing to separate. Scores 5, 1, 4, 2 with k = 2 turn the
    // list 0, 1, 2, 3 into 1, 3, 2, 0, whose first two entries score 1 and 2.
    if (k <= 0 || k >= n) return;
    std::int32_t lo = 0, hi = n - 1;
    std::uint64_t ops = 0;
    while (lo < hi) {
        const double pivot = scores[list[lo + (hi - lo) / 2]];
        std::int32_t i = lo, j = hi;
        while (i <= j) {
            while (scores[list[i]] < pivot) ++i, ++ops;
            while (pivot < scores[list[j]]) --j, ++ops;
            ops += 2;
            if (i <= j) {
                const std::int32_t t = list[i];
                list[i] = list[j];
                list[j] = t;
                ++i;
                --j;
                ++ops;
            }
        }
        // Now lo..j scores at most the pivot and i..hi at least the pivot. If k lies strictly
        // between j and i, it is already in place and the search ends.
        if (k <= j) hi = j;
        else if (k >= i) lo = i;
        else break;
    }
    if (work != nullptr) *work += 2 * ops;
}

int sift_price_columns(sift_pricer_data* data, zlmenv* env, sifting_state* s) {
    const lp_data* d = s->problem->data;
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols;
    const std::int64_t need = static_cast<std::int64_t>(m) + n;
    // A phase-0 call, made from sift_choose_initial_columns, only sizes the arrays and sets
    // starting weights. It selects nothing and returns before any duals are read.
    if (s->phase == 0) {
        if (data->capacity < need) {
            free_arrays(env, data);
            data->work_values = mem_env_alloc_array<double>(env, need);
            data->reduced_costs = mem_env_alloc_array<double>(env, need);
            data->scores = mem_env_alloc_array<double>(env, need);
            data->weights = mem_env_alloc_array<double>(env, need);
            data->candidates = mem_env_alloc_array<std::int32_t>(env, need);
            if (data->work_values == nullptr || data->reduced_costs == nullptr || data->scores == nullptr ||
                data->weights == nullptr || data->candidates == nullptr) {
                free_arrays(env, data);
                return ZLMERR_NO_MEMORY;
            }
            data->capacity = static_cast<std::int32_t>(need);
        }
        // The floor of 1e-10 keeps score() from dividing by zero for a column without cost.
        for (std::int32_t j = 0; j < n; ++j) data->weights[j] = std::fmax(std::fabs(d->obj[j]), 1e-10);
        data->last_phase = 0;
        clk_charge_env(env, static_cast<std::uint64_t>(n));
        return 0;
    }
    if (data->capacity < need) return ZLMERR_NO_MEMORY;

    const bool phase1 = s->phase == 1;
    double t = param_dbl(env, sift_param::kEpOpt);
    // An optimality tolerance of 1e-6 becomes 1e-9 in phase 1, or 1e-22 once iteration_count is
    // above phase1_count.
    if (phase1) t *= s->iteration_count > s->phase1_count ? 1e-16 : 0.001;
    const double tn = -t;
    const double f = param_dbl(env, sift_param::kEpRhs);
    // With this factor a negative e means that raising the column improves the objective, also
    // when objsense is -1. Phase 1 ignores the problem's sense.
    const double sign = phase1 ? 1.0 : static_cast<double>(d->objsense);
    double* dj = data->reduced_costs;
    if (n > 0)
        if (int rc = sift_compute_dj(env, s, dj, 0, n - 1); rc != 0) return rc;
    const std::int32_t w = s->work_count;
    // A failure here is not an error: the primal values are only a substitute when there is no
    // basis, and with neither of them no column leaves.
    const bool have_x = lp_get_x(env, s->work_lp, data->work_values, 0, w - 1) == 0;
    const bool have_stat = lp_has_basis(s->work_lp) != 0;
    const std::int32_t* cstat = have_stat ? s->work_lp->basis->cstat : nullptr;
    const std::int32_t limit = entering_limit(n);
    const bool deletions = s->phase != data->last_phase;
    data->last_phase = s->phase;

    std::int32_t* cand = data->candidates;
    // Both lists share one array, entering columns from the front and leaving ones from the back.
    // A column joins at most one of them, so they cannot meet: with need = 10, two leaving columns
    // take slots 9 and 8.
    std::int32_t enter = 0, leave = 0;
    const double* lb = s->perturbed_lb != nullptr ? s->perturbed_lb : d->lb;
    const double* ub = s->perturbed_ub != nullptr ? s->perturbed_ub : d->ub;
    for (std::int32_t j = 0; j < n; ++j) {
        const double e = sign * dj[j];
        const std::int32_t pos = s->index_map[j];
        if (pos < 0) {
            const int st = s->outside[j];
            if ((e < tn && (st == kSiftAtLower || st == kSiftFree)) || (e > t && (st == kSiftAtUpper || st == kSiftFree)))
                cand[enter++] = j;
            continue;
        }
        // Positions below initial_count hold the artificials and the first columns, which stay for
        // the whole run.
        if (!deletions || pos < s->initial_count) continue;
        bool out = false;
        if (have_stat) {
            out = (cstat[pos] == kAtLower && e > t) || (cstat[pos] == kAtUpper && e < tn);
        } else if (have_x) {
            const double x = data->work_values[pos];
            out = (x <= lb[j] + f && e > t) || (x >= ub[j] - f && e < tn);
        }
        if (out) cand[need - 1 - leave++] = j;
    }
    std::uint64_t work = 3 * static_cast<std::uint64_t>(n);

    // Negated so that the smallest score is the strongest. A reduced cost of -6 with weight 2
    // scores -1 with 2 nonzeros but -0.5 with 5, so short columns are preferred.
    auto score = [&](std::int32_t j) {
        const double nnz = static_cast<double>(d->colend[j] - d->matbeg[j]);
        return -std::fabs(dj[j] / data->weights[j]) / (nnz + 1.0);
    };
    if (enter > limit) {
        for (std::int32_t k = 0; k < enter; ++k) data->scores[cand[k]] = score(cand[k]);
        sift_select_best(cand, data->scores, enter, limit, &work);
        enter = limit;
    }
    std::int32_t* leaving = cand + need - leave;
    if (leave > 0) {
        for (std::int32_t k = 0; k < leave; ++k) data->scores[leaving[k]] = score(leaving[k]);
        // Of 10 columns that could leave, the best-scored 9 do; a single one gives floor(0.9) = 0
        // and stays.
        const std::int32_t keep = static_cast<std::int32_t>(std::floor(0.9 * leave));
        sift_select_best(leaving, data->scores, leave, keep, &work);
        leave = keep;
    }

    // Weights follow the reduced costs: the step theta keeps every entering
    // column's weight from dropping below its share.
    double theta = 1.0;
    for (std::int32_t k = 0; k < enter; ++k) {
        const std::int32_t j = cand[k];
        // Problem columns cost nothing in the phase-1 work LP, so their own cost is added back to
        // get the reduced cost with the real objective.
        const double r = phase1 ? dj[j] + d->obj[j] : dj[j];
        const double wj = data->weights[j];
        // Weight 1 and r = -3 give theta = 1 / 4. For an outside column at its lower bound the
        // update is then 0.75 * 1 + 0.25 * -3 = 0, raised to 1e-10. With no entering column theta
        // stays 1 and the old weights are dropped.
        if (wj < theta * (std::fabs(r) + wj)) theta = wj / (std::fabs(r) + wj);
    }
    for (std::int32_t j = 0; j < n; ++j) {
        const double r = phase1 ? dj[j] + d->obj[j] : dj[j];
        double sigma;
        if (s->index_map[j] >= 0) sigma = std::fabs(dj[j]);
        else if (s->outside[j] == kSiftAtLower) sigma = r;
        else if (s->outside[j] == kSiftAtUpper) sigma = -r;
        else sigma = -std::fabs(r);
        data->weights[j] = std::fmax((1.0 - theta) * data->weights[j] + theta * sigma, 1e-10);
    }
    work += 4 * static_cast<std::uint64_t>(n);
    clk_charge_env(env, work);

    // Deletion goes first because it reads the primal values and basis statuses of the work LP by
    // position. Both lists hold column numbers, not positions, so the renumbering it causes does
    // not spoil the entering list.
    if (leave > 0) {
        if (int rc = sift_delete_columns(env, s, leaving, leave); rc != 0) return rc;
        s->changed = 1;
        s->deleted += leave;
    }
    if (enter > 0) {
        if (int rc = sift_add_columns(env, s, cand, enter); rc != 0) return rc;
        s->changed = 1;
        s->added += enter;
    }
    return 0;
}

}  // namespace zelmo
