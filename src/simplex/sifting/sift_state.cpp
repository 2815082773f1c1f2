// The sifting state: its creation and release, the column-selection
// callback it carries, and the values a callback reads through it (the
// objective, the primal values of every problem column, the slacks).
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/memory.hpp"
#include "simplex/simplex.hpp"
#include "simplex/sifting/sift.hpp"

namespace zelmo {

namespace {

// Stands for "some other callback" while the default pricer's data is
// released; never called.
int placeholder_pricer(void*, sifting_state*, int, void*) { return 0; }

}  // namespace

// A null callback installs the default pricer with fresh data. Data of a default pricer that is
// being replaced is freed here; data that came with another callback stays the caller's and is
// never freed. If the allocation fails after a default pricer was released, the state is left
// without a callback.
int sift_set_pricer(zlmenv* env, sifting_state* state, sift_pricer_fn callback, void* data) {
    if (callback != sift_default_pricer && state->pricer == sift_default_pricer) {
        auto* own = static_cast<sift_pricer_data*>(state->pricer_data);
        sift_pricer_data_free(env, &own);
        state->pricer = nullptr;
        state->pricer_data = nullptr;
    }
    if (callback == nullptr) {
        auto* d = mem_env_alloc_array<sift_pricer_data>(env, 1);
        if (d == nullptr) return ZLMERR_NO_MEMORY;
        // Zeroed data has capacity 0, which makes the first phase-0 pricing call allocate the
        // arrays.
        std::memset(d, 0, sizeof(*d));
        state->pricer = sift_default_pricer;
        state->pricer_data = d;
        return 0;
    }
    state->pricer = callback;
    state->pricer_data = data;
    return 0;
}

void sift_get_pricer(const sifting_state* state, sift_pricer_fn* callback, void** data) {
    if (callback != nullptr) *callback = state->pricer;
    if (data != nullptr) *data = state->pricer_data;
}

sifting_state* sift_state_create(zlmenv* env, zlmlp* lp, int start_kind, int* status) {
    *status = 0;
    auto* s = mem_env_alloc_array<sifting_state>(env, 1);
    if (s == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    // Zeroing gives phase 0, empty maps and no work LP. It has to come before sift_perturb_init,
    // which writes into this same structure.
    std::memset(s, 0, sizeof(*s));
    s->problem = lp;
    s->saved_scaling = -1;
    s->start_kind = start_kind;
    s->work_method = param_int(env, sift_param::kSiftAlg);
    s->crossover_choice = param_int(env, sift_param::kBarCrossAlg);
    s->status = kSiftStopped;
    sift_perturb_init(env, &s->perturb, s);
    if (int rc = sift_set_pricer(env, s, nullptr, nullptr); rc != 0) {
        // Nothing but the state itself has been allocated at this point, so freeing it is enough.
        mem_free_env(env, &s);
        *status = rc;
        return nullptr;
    }
    return s;
}

void sift_state_destroy(zlmenv* env, sifting_state** state) {
    sifting_state* s = *state;
    if (s == nullptr) return;
    (void)sift_set_pricer(env, s, placeholder_pricer, nullptr);
    sift_perturb_free(env, &s->perturb);
    // The three maps are one block that starts at position_map; the other two pointers lead into
    // it and are only cleared.
    mem_free_env(env, &s->position_map);
    s->index_map = nullptr;
    s->outside = nullptr;
    if (s->work_lp != nullptr) lp_free(env, &s->work_lp);
    mem_free_env(env, state);
}

void sift_free_state(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->sifting == nullptr) return;
    sifting_state* s = lp->sifting;
    // Detached first, so that the LP does not point to a state that is being torn down.
    lp->sifting = nullptr;
    sift_state_destroy(env, &s);
}

int sift_get_objval(zlmenv* env, sifting_state* state, double* objective) {
    if (state == nullptr) return ZLMERR_NULL_POINTER;
    double v = 0.0;
    if (int rc = lp_get_objval(env, state->work_lp, &v); rc != 0) return rc;
    // In phase 1 the problem columns have zero cost in the work LP, so the cost of the outside
    // columns does not belong in the sum. A work objective of 40 with offset 5 is reported as 45
    // in phase 2 and as 40 in phase 1.
    if (state->phase != 1) v += state->offset;
    *objective = v;
    return 0;
}

// The problem's own bounds, also while the perturbation is in force: a
// callback sees the values the columns would take in the solution.
int sift_compute_x(zlmenv* env, sifting_state* state, double* x, int begin, int end) {
    // An empty range succeeds without touching x. Otherwise x[0] belongs to column begin, not to
    // column 0.
    if (begin > end) return 0;
    const lp_data* d = state->problem->data;
    double* wx = mem_env_alloc_array<double>(env, state->work_count);
    if (wx == nullptr) return ZLMERR_NO_MEMORY;
    int rc = lp_get_x(env, state->work_lp, wx, 0, state->work_count - 1);
    if (rc == 0) {
        for (int j = begin; j <= end; ++j) {
            double v = 0.0;
            switch (state->outside[j]) {
                // Values in wx are ordered by work-LP position, so an inside column is looked up
                // through index_map; the others need only their status, and a free one outside
                // counts as 0.
                case kSiftInside: v = wx[state->index_map[j]]; break;
                case kSiftAtLower: v = d->lb[j]; break;
                case kSiftAtUpper: v = d->ub[j]; break;
                default: v = 0.0; break;
            }
            x[j - begin] = v;
        }
    }
    mem_free_env(env, &wx);
    return rc;
}

int sift_compute_slack(zlmenv* env, sifting_state* state, double* slack, int begin, int end) {
    if (begin > end) return 0;
    // No correction is needed: the work LP has the problem's rows in the same order, and its
    // right-hand sides already account for the outside columns.
    return lp_get_slack(env, state->work_lp, slack, begin, end);
}

std::int64_t sift_get_itcnt(zlmenv* /*env*/, zlmlp* lp, int* status) {
    // The status pointer is optional. A return of 0 may mean no iterations or no solution, and
    // only the status tells them apart.
    if (status != nullptr) *status = 0;
    if (lp == nullptr || lp->solution == nullptr) {
        if (status != nullptr) *status = ZLMERR_NO_SOLN;
        return 0;
    }
    return lp->solution->counters[kCntSifting];
}

std::int64_t sift_get_phase1cnt(zlmenv* /*env*/, zlmlp* lp) { return lp->solution->counters[kCntSiftingPhase1]; }

}  // namespace zelmo
