// The drivers of the feasibility relaxation: Benders off, no incumbent
// files, the lazy constraints, user cuts and cut callbacks set aside with a
// warning, a limit frame, the argument checks, the run, and everything put
// back in reverse order on every exit.
#include <cstring>

#include "analysis/feasopt/feasopt.hpp"
#include "env/argcheck.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/cut_sets.hpp"
#include "mip/mip.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

struct driver_frame {
    zlmenv* env;
    zlmlp* lp;
    bool groups;
    param_saved benders{};
    bool pushed = false;
    bool aside = false;
    char prefix0 = 0;
    char* prefix = nullptr;
    mip_rows* usercuts = nullptr;
    mip_rows* lazycons = nullptr;
    ZLMX_CALLBACK_CUT* lazy_cb = nullptr;
    void* lazy_handle = nullptr;
    ZLMX_CALLBACK_CUT* user_cb = nullptr;
    void* user_handle = nullptr;
    bool callbacks = false;

    driver_frame(zlmenv* e, zlmlp* p, bool g) : env(e), lp(p), groups(g) {
        benders = param_remember(env, ZLM_PARAM_BENDERSSTRATEGY);
        param_set_int(env, ZLM_PARAM_BENDERSSTRATEGY, -1);
        // No incumbent files while the run solves its own problems: the
        // stored text is emptied for the call (an empty one is left alone).
        prefix = const_cast<char*>(param_str(env, ZLM_PARAM_INTSOLFILEPREFIX));
        if (prefix != nullptr && prefix[0] == '\0') prefix = nullptr;
        if (prefix != nullptr) {
            prefix0 = prefix[0];
            prefix[0] = '\0';
        }
        if (lp != nullptr && lp->data != nullptr) {
            aside = true;
            usercuts = lp->data->usercuts;
            lazycons = lp->data->lazycons;
            lp->data->usercuts = nullptr;
            lp->data->lazycons = nullptr;
        }
    }
    int open() {
        if (int rc = lim_push_frame(env); rc != 0) return rc;
        pushed = true;
        auto* h = reinterpret_cast<ZLMENVptr>(env);
        if (ZLMgetlazyconstraintcallbackfunc(h, &lazy_cb, &lazy_handle) != 0) lazy_cb = nullptr;
        if (ZLMgetusercutcallbackfunc(h, &user_cb, &user_handle) != 0) user_cb = nullptr;
        callbacks = lazy_cb != nullptr || user_cb != nullptr;
        if (lazy_cb != nullptr) ZLMsetlazyconstraintcallbackfunc(h, nullptr, nullptr);
        if (user_cb != nullptr) ZLMsetusercutcallbackfunc(h, nullptr, nullptr);
        return 0;
    }
    void warn(bool period) const {
        zlmchannel* ch = env->channel[kChanWarning];
        if (lazycons != nullptr)
            chan_print(env, ch, period ? "Warning:  Lazy constraints freed during feasopt.\n"
                                       : "Warning:  Lazy constraints freed during feasopt\n");
        if (usercuts != nullptr)
            chan_print(env, ch, period ? "Warning:  User cuts freed during feasopt.\n"
                                       : "Warning:  User cuts freed during feasopt\n");
        if (callbacks)
            chan_print(env, ch, period ? "Warning:  cut callbacks freed during feasopt.\n"
                                       : "Warning:  cut callbacks freed during feasopt\n");
    }
    ~driver_frame() {
        if (aside && lp->data != nullptr) {
            // Whatever the run left in the slots goes; the caller's sets
            // come back.
            if (lp->data->usercuts != nullptr) mip_free_usercuts(env, lp);
            if (lp->data->lazycons != nullptr) mip_free_lazycons(env, lp);
            lp->data->usercuts = usercuts;
            lp->data->lazycons = lazycons;
        }
        auto* h = reinterpret_cast<ZLMENVptr>(env);
        if (lazy_cb != nullptr) ZLMsetlazyconstraintcallbackfunc(h, lazy_cb, lazy_handle);
        if (user_cb != nullptr) ZLMsetusercutcallbackfunc(h, user_cb, user_handle);
        if (prefix != nullptr) prefix[0] = prefix0;
        if (pushed) lim_pop_frame(env);
        param_put_back(env, benders);
    }
    driver_frame(const driver_frame&) = delete;
    driver_frame& operator=(const driver_frame&) = delete;
};

// The problem itself (a fixed problem's base) with its changes flushed.
int resolve(zlmenv* env, zlmlp** lp) {
    // The fixed types stand for their MIP, and the count and quadratic
    // modes would convert it: they refuse it here, while the type is still
    // the caller's and not that of the continuous copy behind it.
    const int mode = param_int(env, ZLM_PARAM_FEASOPTMODE);
    if (lp_is_valid(*lp) && feasopt_is_fixed_type((*lp)->probtype) &&
        (feasopt_count_mode(mode) || feasopt_quad_mode(mode)))
        return ZLMERR_BAD_PROB_TYPE;
    if (!lp_resolve_fixed_twin(*lp, lp)) return ZLMERR_NO_PROBLEM;
    return chg_flush(env, *lp);
}

int plain_checks(zlmenv* env, zlmlp* lp, const feasopt_request& q) {
    if (param_int(env, ZLM_PARAM_DATACHECK) == 0) return 0;
    const std::int32_t m = lp->data->nrows, n = lp->data->ncols;
    const std::int32_t nq = lp->qconstrs != nullptr ? lp->qconstrs->count : 0;
    if (int rc = api_check_finite(env, m, q.rhs_pref); rc != 0) return rc;
    if (int rc = api_check_finite(env, m, q.range_pref); rc != 0) return rc;
    if (int rc = api_check_nan(env, n, q.lb_pref); rc != 0) return rc;
    if (int rc = api_check_nan(env, n, q.ub_pref); rc != 0) return rc;
    return api_check_finite(env, nq, q.qc_pref);
}

int plain_road(zlmenv* env, zlmlp* lp, const feasopt_request& q, const driver_frame& frame, bool period) {
    if (int rc = resolve(env, &lp); rc != 0) return rc;
    if (int rc = plain_checks(env, lp, q); rc != 0) return rc;
    frame.warn(period);
    return feasopt_build(env, lp, q, param_int(env, ZLM_PARAM_FEASOPTMODE));
}

}  // namespace

int feasopt_run_plain(zlmenv* env, zlmlp* lp, const double* rhs_pref, const double* range_pref, const double* lb_pref,
                      const double* ub_pref, const double* qc_pref) {
    if (lp == nullptr || !lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    driver_frame frame(env, lp, false);
    if (int rc = frame.open(); rc != 0) return rc;
    feasopt_request q;
    q.rhs_pref = rhs_pref;
    q.range_pref = range_pref;
    q.lb_pref = lb_pref;
    q.ub_pref = ub_pref;
    q.qc_pref = qc_pref;
    return plain_road(env, lp, q, frame, false);
}

int feasopt_run(zlmenv* env, zlmlp* lp, std::int32_t group_count, std::int64_t member_count, const double* group_pref,
                const std::int64_t* group_begin, const std::int32_t* member_index, const char* member_kind) {
    if (lp == nullptr || !lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    driver_frame frame(env, lp, true);
    if (int rc = frame.open(); rc != 0) return rc;
    if (group_pref == nullptr || group_begin == nullptr || member_index == nullptr)
        return plain_road(env, lp, feasopt_request{}, frame, false);
    if (int rc = resolve(env, &lp); rc != 0) return rc;
    if (group_count < 0 || member_count < 0) return ZLMERR_BAD_ARGUMENT;
    const bool datacheck = param_int(env, ZLM_PARAM_DATACHECK) != 0;
    if (datacheck)
        if (int rc = api_check_finite(env, group_count, group_pref); rc != 0) return rc;
    // The shape of the groups (begins ascending and inside the members,
    // member indices inside their kind) is checked on every call: the run
    // reads and writes where they point. Kinds 1 to 9 pass the check; the
    // run refuses the ones it cannot relax, a set among them, before it
    // changes anything.
    if (int rc = api_check_groups(env, lp, group_count, member_count, group_begin,
                                  reinterpret_cast<const signed char*>(member_kind), member_index, ZLM_CON_PWL,
                                  datacheck ? 1 : 0);
        rc != 0)
        return rc;
    for (std::int64_t k = 0; k < member_count && member_kind != nullptr; ++k)
        if (member_kind[k] == ZLM_CON_SOS) return ZLMERR_UNSUPPORTED_CONSTRAINT_TYPE;
    frame.warn(true);
    feasopt_request q;
    q.group_count = group_count;
    q.member_count = member_count;
    q.group_pref = group_pref;
    q.group_begin = group_begin;
    q.member_index = member_index;
    q.member_kind = member_kind;
    return feasopt_build_groups(env, lp, q, param_int(env, ZLM_PARAM_FEASOPTMODE));
}

}  // namespace zelmo
