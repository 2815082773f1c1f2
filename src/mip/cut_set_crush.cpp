// The user cuts and lazy constraints a problem stores, written over the
// columns the user built, turned into cuts of the solve state's pools over
// the presolved columns. The pools are made anew on every call, so that a
// second mapping gives the same pools rather than duplicates.
#include <algorithm>

#include "mip/cut_sets.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "presolve/postsolve/post_forms.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamMipDisplay = 2012, kParamUserCutKind = 2125;
constexpr int kKindUser = 15, kKindLazy = 16, kKindUserPurge1 = 26, kKindUserPurge2 = 27;
constexpr int kPoolCuts = 50;
constexpr std::int64_t kPoolNonzeros = 500;
constexpr int kNoDuplicateDetection = -2;

// An empty row that every point satisfies adds nothing.
bool always_holds(char sense, double rhs) {
    return (sense == 'L' && rhs >= 0) || (sense == 'G' && rhs <= 0) || (sense == 'E' && rhs == 0);
}

int renew_pool(zlmenv* env, cut_pool** pool) {
    cpool_free(env, pool);
    return cpool_create(env, kPoolCuts, kPoolNonzeros, kNoDuplicateDetection, 0, nullptr, pool);
}

void say(zlmenv* env, const char* format, long long n) {
    if (param_int(env, kParamMipDisplay) != 0) chan_print(env, env->channel[kChanResults], format, n);
}

// The rows of a set into a pool: through the source's presolve when crush
// is set, as they stand otherwise.
int crush_rows(zlmenv* env, zlmlp* source, cut_pool* pool, int kind, const mip_rows* set, int* failed,
               bool crush) {
    int bad = 0, rc = 0;
    if (pool == nullptr || set == nullptr || set->count <= 0) {
        if (failed != nullptr) *failed = 0;
        return 0;
    }
    const std::int32_t ncols = std::max<std::int32_t>(source->data->ncols, 1);
    int* ind = mem_env_alloc_array<int>(env, ncols);
    double* val = mem_env_alloc_array<double>(env, ncols);
    const bool presolved = crush;
    std::uint64_t work = 0;
    if (ind == nullptr || val == nullptr) rc = ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < set->count && rc == 0; ++i) {
        work += 2;
        const char sense = set->sense[i];
        if (sense == 'R') continue;  // stored without the data check; a pool holds no ranges
        const std::int64_t b = set->begin[i];
        const int c = static_cast<int>(set->begin[i + 1] - b);
        int n = 0;
        double offset = 0.0;
        if (c > 0) {
            if (presolved) {
                const int st = post_crush_form(env, source, c, set->index + b, set->value + b, &n, &offset, ind, val, 1);
                if (st == ZLMERR_PRESLV_CRUSHFORM) {
                    ++bad;
                    continue;
                }
                if (st != 0) {
                    rc = st;
                    break;
                }
            } else {
                for (int k = 0; k < c; ++k) {
                    ind[k] = set->index[b + k];
                    val[k] = set->value[b + k];
                }
                n = c;
            }
            work += 3 * static_cast<std::uint64_t>(c);
        } else if (always_holds(sense, set->rhs[i])) {
            continue;
        }
        int dup = 0, position = -1, rejected = 0;
        rc = cpool_add_cut_to_pool(env, pool, kind, 1, n, sense, set->rhs[i] - offset, 1e75, ind, val, &dup,
                                   &position, &rejected);
    }
    clk_charge_env(env, work);
    mem_free_env(env, &ind);
    mem_free_env(env, &val);
    if (failed != nullptr) *failed = bad;
    return rc;
}

}  // namespace

int cutset_crush_into_pool(zlmenv* env, zlmlp* source, cut_pool* pool, int kind, const mip_rows* set, int* failed) {
    return crush_rows(env, source, pool, kind, set, failed, lp_has_presolve(source) != 0);
}

int usercuts_crush(zlmenv* env, zlmlp* source, zlmlp* target, int with_lazy) {
    if (!lp_is_valid(source) || target == nullptr || target->mip == nullptr || target->mip->solve_state == nullptr)
        return 0;
    mip_solve_state* state = target->mip->solve_state;
    // A search on the source itself works in the source's own columns,
    // whatever presolve record hangs on it.
    const bool crush = source != target && lp_has_presolve(source) != 0;
    if (int rc = renew_pool(env, &state->user_cut_pool); rc != 0) return rc;
    if (with_lazy)
        if (int rc = renew_pool(env, &state->lazy_pool); rc != 0) return rc;
    const mip_rows* cuts = source->data->usercuts;
    if (cuts != nullptr && cuts->count > 0) {
        say(env, "Problem contains %lld user cuts.\n", cuts->count);
        const int mode = param_int(env, kParamUserCutKind);
        const int kind = mode == 0 ? kKindUser : mode == 2 ? kKindUserPurge2 : kKindUserPurge1;
        int failed = 0;
        if (int rc = crush_rows(env, source, state->user_cut_pool, kind, cuts, &failed, crush); rc != 0)
            return rc;
        if (failed > 0) say(env, "Could not crush %lld user cuts.\n", failed);
    }
    const mip_rows* lazy = source->data->lazycons;
    if (with_lazy && lazy != nullptr && lazy->count > 0) {
        say(env, "Problem contains %lld lazy constraints.\n", lazy->count);
        int failed = 0;
        if (int rc = crush_rows(env, source, state->lazy_pool, kKindLazy, lazy, &failed, crush); rc != 0)
            return rc;
        // A lazy constraint binds every solution: dropping one would accept
        // solutions that violate it.
        if (failed > 0) return ZLMERR_PRESLV_CRUSHFORM;
    }
    return 0;
}

}  // namespace zelmo
