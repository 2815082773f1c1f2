// The conflict of one MIP start: the conflict refiner works on a problem
// that holds exactly that start, under its MIP-start algorithm, and the
// caller's starts and settings are put back whatever the refiner did. The
// refiner tests subsets of the start through check-only start processing,
// so the start it sees must be at a level that the check can judge.
#include <cstdint>

#include "analysis/conflict/conflict.hpp"
#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/mip.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// The refiner's two drivers; tests may put a double in their place.
mst_refiner mst_conflict_refiner = {conflict_refine, conflict_refine_entry};

namespace {

// The refiner's algorithm for MIP starts: outside the parameter's public
// range, stored only for the duration of a refinement.
constexpr int kMipStartConflictAlg = 7;

// The level of the one-start copy: an automatic start is repaired when it
// comes first and solved with its integers fixed otherwise; a plain check
// becomes a fixed solve, so that a subset of the start can still be
// completed.
int copy_level(const mipstart_set* set, int i) {
    const int level = set->effort_level[i];
    if (level == kMipStartNoLevel || level == ZLM_MIPSTART_AUTO)
        return i == 0 ? ZLM_MIPSTART_REPAIR : ZLM_MIPSTART_SOLVEFIXED;
    if (level == ZLM_MIPSTART_CHECKFEAS) return ZLM_MIPSTART_SOLVEFIXED;
    return level;
}

template <class Call>
int refine_one_start(zlmenv* env, zlmlp* lp, int start, const char* entry, Call call) {
    if (!lp_is_mip(lp) && lp->data->ctype == nullptr) return ZLMERR_NOT_MIP;
    int flushed = 0;
    const int n = mst_get_num(env, lp, &flushed);
    if (!api_check_range(env, entry, start, start, 0, n)) return ZLMERR_INDEX_RANGE;
    mipstart_set* kept = lp->mip->mipstarts;
    lp->mip->mipstarts = nullptr;
    int status = mst_set_reset(env, lp);
    if (status == 0) {
        const std::int64_t beg = 0;
        const int level = copy_level(kept, start);
        status = mst_add(env, lp, 1, kept->entry_count[start], &beg, kept->col_index[start], kept->col_value[start],
                         &level, nullptr);
    }
    if (status == 0) {
        const int alg = param_int(env, ZLM_PARAM_CONFLICTALG), adv = param_int(env, ZLM_PARAM_ADVIND);
        param_store_int_unchecked(env, ZLM_PARAM_CONFLICTALG, kMipStartConflictAlg);
        (void)param_set_int(env, ZLM_PARAM_ADVIND, 1);
        status = call();
        (void)param_set_int(env, ZLM_PARAM_CONFLICTALG, alg);
        (void)param_set_int(env, ZLM_PARAM_ADVIND, adv);
    }
    // Whatever the refiner left in the temporary set goes; the caller's set
    // comes back as it was. The problem may have lost its extension only
    // through a failure that freed everything, and then the set goes too.
    if (lp->mip != nullptr) {
        mst_free_set(env, &lp->mip->mipstarts);
        lp->mip->mipstarts = kept;
    } else {
        mst_free_set(env, &kept);
    }
    return status;
}

}  // namespace

int mst_refine_conflict(zlmenv* env, zlmlp* lp, int start, int* rows_p, int* cols_p) {
    return refine_one_start(env, lp, start, "ZLMrefinemipstartconflict", [&] {
        if (mst_conflict_refiner.plain == nullptr) return ZLMERR_UNSUPPORTED_OPERATION;
        return mst_conflict_refiner.plain(env, lp, rows_p, cols_p);
    });
}

int mst_refine_conflict_groups(zlmenv* env, zlmlp* lp, int start, std::int64_t groups, std::int64_t members,
                               const double* prefs, const std::int64_t* begins, const int* indices,
                               const char* kinds) {
    return refine_one_start(env, lp, start, "ZLMrefinemipstartconflictext", [&] {
        if (mst_conflict_refiner.groups == nullptr) return ZLMERR_UNSUPPORTED_OPERATION;
        return mst_conflict_refiner.groups(env, lp, groups, members, prefs, begins, indices, kinds);
    });
}

}  // namespace zelmo
