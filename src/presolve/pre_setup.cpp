// Presolve set-up: the skip words, a fresh state with its working copy
// loaded, and the parameters and decisions the driver and the passes read
// from the state rather than from the environment.
#include <algorithm>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "problem/problem.hpp"
#include "runtime/threads_count.hpp"

namespace zelmo {

namespace {

constexpr int kParamAggFill = 1002;
constexpr int kParamAggInd = 1003;
constexpr int kParamDepInd = 1008;
constexpr int kParamPreInd = 1030;
constexpr int kParamPrePass = 1052;
constexpr int kParamReduce = 1057;
constexpr int kParamPreLinear = 1058;
constexpr int kParamPreDual = 1044;
constexpr int kParamOptTarget = 1131;
constexpr int kParamBndStrenInd = 2029;
constexpr int kParamCoeRedInd = 2004;
constexpr int kParamSymmetry = 2059;
constexpr int kParamQpMakePsd = 4010;
constexpr int kParamQtoLin = 4012;
constexpr int kParamCalcQcpDuals = 4003;

void read_skip_words(const zlmenv* env, int method, std::uint64_t* w) {
    if (method == kPreMethodBenders) {
        w[0] = static_cast<std::uint64_t>(param_long(env, 1504));
        w[1] = static_cast<std::uint64_t>(param_long(env, 1505));
        w[2] = static_cast<std::uint64_t>(param_long(env, 1506));
        // Only the passes that keep a Benders partition valid stay possible.
        w[0] |= ~std::uint64_t{0x76ffc};
        w[1] |= 0xdf1cb09f010f9003ULL;
        w[2] |= 0xffffffffffffefdfULL;
        return;
    }
    w[0] = static_cast<std::uint64_t>(param_long(env, 1145));
    w[1] = static_cast<std::uint64_t>(param_long(env, 2189));
    w[2] = static_cast<std::uint64_t>(param_long(env, 2200));
}

}  // namespace

int pre_setup_state(zlmenv* env, zlmlp* lp, int method, int caller_mode, int with_threads) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    std::uint64_t skip[3];
    read_skip_words(env, method, skip);
    // The loader builds the state: arrays by capacity, the pool, the copy of
    // the problem and its activity bounds. Nothing is appended to an LP by
    // the passes built so far beyond what the loader leaves room for.
    // Basic presolve at set-up, when asked for, with primal reductions
    // allowed and nothing quadratic: its redundant rows are left out of the
    // copy (and for a MIP its bounds kept).
    const bool qobj = lp_has_qobj_type(lp) != 0;
    const bool qcon = lp_has_qconstr_type(lp) != 0;
    const int basic = param_int(env, 1060) != 0 && param_int(env, kParamReduce) % 2 == 1 && !qobj && !qcon &&
                      (skip[1] & (std::uint64_t{1} << 54)) == 0;
    if (int rc = pre_prepare_copy_basic(env, lp, 0, 0, 0, basic); rc != 0) return rc;
    presolve_state* ps = lp->presolve;
    const bool mip = ps->is_mip != 0;
    ps->skip_word[0] = skip[0];
    ps->skip_word[1] = skip[1];
    ps->skip_word[2] = skip[2];
    ps->method = method == kPreMethodBenders && mip ? kPreMethodWrite : method;
    ps->caller_mode = caller_mode;
    ps->p_preind = param_int(env, kParamPreInd);
    ps->p_prepass = param_int(env, kParamPrePass);
    ps->p_reduce = param_int(env, kParamReduce);
    ps->p_prelinear = param_int(env, kParamPreLinear);
    ps->p_aggind = param_int(env, kParamAggInd);
    ps->p_depind = param_int(env, kParamDepInd);
    ps->p_predual = param_int(env, kParamPreDual);
    ps->p_aggfill = param_long(env, kParamAggFill);
    ps->p_bndstrenind = param_int(env, kParamBndStrenInd);
    ps->p_opttarget = param_int(env, kParamOptTarget);
    ps->p_qpmakepsd = param_int(env, kParamQpMakePsd);
    ps->p_qtolin = param_int(env, kParamQtoLin);
    ps->sw_1092 = param_int(env, 1092);
    ps->sw_1059 = param_int(env, 1059);
    ps->sw_1069 = param_int(env, 1069);
    ps->sw_1060 = param_int(env, 1060);
    ps->sw_1061 = param_int(env, 1061);
    ps->sw_1094 = param_int(env, 1094);
    ps->sw_1070 = param_int(env, 1070);
    ps->sw_1072 = param_int(env, 1072);
    ps->sw_1071 = param_int(env, 1071);
    ps->sw_1091 = param_int(env, 1091);
    ps->mip_sw_2180 = param_int(env, 2180);
    if (method == kPreMethodBenders && ps->mip_sw_2180 == -1) ps->mip_sw_2180 = 4;
    ps->sw_1100 = param_int(env, 1100);
    ps->tol_1055 = param_dbl(env, 1055);
    ps->tol_2096 = param_dbl(env, 2096);
    ps->tol_2097 = param_dbl(env, 2097);
    ps->tol_1095 = param_dbl(env, 1095);
    ps->mip_sw_1042 = param_int(env, 1042);
    ps->bar_3031 = param_dbl(env, 3031);
    ps->qp_sw_1126 = param_int(env, 1126);
    ps->qp_sw_1125 = param_int(env, 1125);
    ps->qcp_duals = mip ? 0 : param_int(env, kParamCalcQcpDuals);
    if (!qcon) ps->qcp_duals = 0;
    ps->duals_unavailable = ps->qcp_duals == 0 ? 1 : 0;
    // The quadratic objective stays as it is: no factor rewriting exists.
    ps->qp_use_factor = ps->qp_use_ldl = ps->qp_lin_binary = 0;
    ps->node_kind = lp->base == nullptr || lp->base == lp ? 0 : 1;
    ps->range_sw_1079 = qcon || ps->p_prelinear == 0 ? 0 : param_int(env, 1079);
    if (mip) {
        const int c = param_int(env, kParamCoeRedInd);
        ps->p_coeredind = c == -1 ? 2 : c;
        ps->p_symmetry = param_int(env, kParamSymmetry);
    } else {
        ps->p_coeredind = 0;
        ps->p_symmetry = 0;
    }
    // Forming the dual needs a continuous linear problem of one's own.
    bool skip_keep = false;
    if (method != kPreMethodBenders && !mip && !qobj && !qcon &&
        (ps->p_predual != 0 || method == kAlgPrimal || method == kAlgDual || method == kAlgBarrier)) {
        ps->dual_mode = ps->p_predual;
        if (ps->p_predual == 1) {
            ps->keep_mode = kInStepOff;
            skip_keep = true;
        }
    } else {
        ps->dual_mode = -1;
    }
    if (!skip_keep) {
        const lp_data* d = lp->data;
        const bool ranged = d->ncols_rng > d->ncols;
        const bool keep = ps->p_preind != 0 && ps->range_sw_1079 == 0 && !qobj && !qcon && !mip && !ranged &&
                          lp->probtype != kProbNodeLp && (ps->p_reduce == 1 || ps->p_reduce == 2);
        ps->keep_mode = keep ? kInStepOn : kInStepOff;
    }
    ps->reform_flags = 0;
    // The LP driver asks for no threads and the state keeps its own empty
    // record; a caller that asks gets one monitor per thread, hidden
    // parameter 1154 limiting them (-1 none, 0 as many as the task allows).
    if (with_threads) {
        const int t = thr_threads_for_task(env, 3, nullptr);
        const int h = param_int(env, 1154);
        const int n = h == -1 ? 0 : h == 0 ? t : std::min(h, t);
        if (n >= 2)
            if (int rc = pre_threads_create(env, ps, n); rc != 0) return rc;
    }
    return 0;
}

}  // namespace zelmo
