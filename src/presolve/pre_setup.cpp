// Presolve set-up: the skip words, a fresh state with its working copy
// loaded, and the parameters and decisions the driver and the passes read
// from the state rather than from the environment.
#include <algorithm>
#include <cmath>

#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/ind_search.hpp"
#include "presolve/driver.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/memory.hpp"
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

// The primal values of a solve of a clone of the problem, made in a child
// environment with presolve off so that it cannot come back here (hidden
// parameter 1085 at 3). A MIP has no search to solve it with, and a solve
// that gives no primal-feasible solution gives no point: both leave *out
// NULL and set-up goes on.
int solve_reference_clone(zlmenv* env, zlmlp* lp, double** out) {
    *out = nullptr;
    if (lp_is_mip(lp)) return 0;
    int rc = 0;
    zlmenv* child = env_clone_for_thread(env, 0, &rc);
    if (child == nullptr) return rc == ZLMERR_NO_MEMORY ? rc : 0;
    (void)param_set_int(child, 1030, 0);
    (void)param_set_int(child, 2064, 0);
    (void)param_set_int(child, 1085, 0);
    zlmlp* copy = lp_clone_full(env, lp, &rc);
    if (copy == nullptr) {
        env_free_child(env, &child);
        return rc == ZLMERR_NO_MEMORY ? rc : 0;
    }
    rc = lpopt_solve_lp(child, copy, nullptr);
    int pfeas = 0;
    if (rc == 0) rc = lp_solninfo(child, copy, nullptr, nullptr, &pfeas, nullptr);
    const std::int32_t n = copy->data->ncols;
    if (rc == 0 && pfeas != 0) {
        double* x = blk_alloc<double>(env_allocator(env), std::max(n, 1));
        if (x == nullptr) rc = ZLMERR_NO_MEMORY;
        else if (n > 0 && lp_get_x(child, copy, x, 0, n - 1) != 0) mem_free(env_allocator(env), x);
        else *out = x;
    }
    lp_free(env, &copy);
    env_free_child(env, &child);
    // Only running out of memory stops set-up; any other failure of the
    // clone's solve just leaves the presolve without a point.
    return rc == ZLMERR_NO_MEMORY ? rc : 0;
}

// A reference point that later reductions must keep feasible: the caller's
// start (hidden parameter 1085 at 2) or the solution of a clone (at 3), its
// structural columns from those primal values, range columns closing their
// rows. A point that is not feasible for the loaded copy, or that breaks an
// indicator implication of the copy, is dropped.
int load_reference_point(zlmenv* env, zlmlp* lp, presolve_state* ps, int mode) {
    const lp_basis* b = lp->basis;
    const lp_data* d = lp->data;
    if (mode == 2 && (b == nullptr || b->xstart == nullptr)) return 0;
    mem_allocator* a = env_allocator(env);
    double* solved = nullptr;
    if (mode == 3) {
        if (int rc = solve_reference_clone(env, lp, &solved); rc != 0 || solved == nullptr) return rc;
    }
    const double* source = mode == 3 ? solved : b->xstart;
    double* x = blk_calloc<double>(a, std::max(ps->col_cap, 1));
    if (x == nullptr) {
        mem_free(a, solved);
        return ZLMERR_NO_MEMORY;
    }
    const std::int32_t s = std::min(d->ncols, ps->orig_cols);
    for (std::int32_t j = 0; j < s; ++j) x[j] = source[j] / (d->colscale != nullptr ? d->colscale[j] : 1.0);
    mem_free(a, solved);
    std::uint64_t units = static_cast<std::uint64_t>(ps->orig_cols);
    for (std::int32_t j = s; j < ps->orig_cols; ++j) {
        if (ps->col_len[j] != 1) continue;
        const std::int32_t i = ps->row_ind[ps->col_beg[j]];
        double rest = 0.0, own = 0.0;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p)
            if (ps->rw_col_ind[p] == j) own = ps->rw_val[p];
            else rest += ps->rw_val[p] * x[ps->rw_col_ind[p]];
        if (own != 0.0) x[j] = (ps->rhs[i] - rest) / own;
        units += static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
    }
    bool ok = true;
    for (std::int32_t j = 0; j < ps->orig_cols && ok; ++j) {
        if (ps->col_len[j] < 0) continue;
        if (ps->lb[j] - x[j] > ps->feas_tol || x[j] - ps->ub[j] > ps->feas_tol) ok = false;
        if (ps->ctype != nullptr && ps->ctype[j] != 'C' && ps->ctype[j] != 'c' &&
            std::fabs(x[j] - std::floor(x[j] + 0.5)) > ps->int_tol)
            ok = false;
    }
    for (std::int32_t i = 0; i < ps->orig_rows && ok; ++i) {
        if (ps->row_len[i] < 0) continue;
        double r = -ps->rhs[i];
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p)
            if (ps->col_len[ps->rw_col_ind[p]] > 0) r += ps->rw_val[p] * x[ps->rw_col_ind[p]];
        units += 4 * static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
        if ((ps->sense[i] == 'L' || ps->sense[i] == 'E') && r > ps->feas_tol) ok = false;
        if ((ps->sense[i] == 'E' || ps->sense[i] == 'G') && -r > ps->feas_tol) ok = false;
    }
    clk_charge(pre_counter(env), units);
    if (ok && ps->ind_info != nullptr) {
        std::int32_t broken = 0;
        if (int rc = ind_count_violated_at(env, lp, ps->ind_info, x, &broken); rc != 0) {
            mem_free(a, x);
            return rc;
        }
        ok = broken == 0;
    }
    if (!ok) {
        mem_free(a, x);
        return 0;
    }
    mem_free_and_null(a, &ps->ref_point);
    ps->ref_point = x;
    return 0;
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
    // Reference point: the caller's start (value 2) or the solution of a
    // clone solved without presolve (value 3).
    if (const int ref = param_int(env, 1085);
        (ref == 2 || ref == 3) && !qcon && ps->range_sw_1079 == 0 && ps->tol_2096 >= 1e20 &&
        !(qobj && method == kAlgBarrier))
        if (int rc = load_reference_point(env, lp, ps, ref); rc != 0) return rc;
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
