// Keeping a presolved copy in step with its problem. While the copy follows
// the problem (keep-in-step mode 1), a modification that can be expressed
// over the presolved problem is applied to it as well, under mode 2 so that
// the change notification keeps the copy; a modification that cannot be
// expressed drops the copy with a warning. The two entry points at the end
// take changes given for the unreduced problem and carry them into both.
#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "mip/mip_records.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

constexpr const char* kWarnAddRows = "Warning: Adding rows to the presolved model fails.\n";
constexpr const char* kWarnChgObj = "Warning: Changing the objective of the presolved model fails.\n";

// Every column of the list survives presolve as a column of the presolved
// problem: the change is then the same change over the mapped columns, and
// nothing needs to be substituted.
bool all_kept(const presolve_state* ps, std::int64_t count, const std::int32_t* cols) {
    if (ps->col_map == nullptr) return false;
    for (std::int64_t k = 0; k < count; ++k)
        if (cols[k] < 0 || cols[k] >= ps->ncols_known || ps->col_map[cols[k]] < 0) return false;
    return true;
}

}  // namespace

bool pre_mirror_follows(const zlmlp* lp) {
    return lp->presolve != nullptr && lp->presolve->keep_mode != kInStepOff;
}

void pre_mirror_begin(zlmlp* lp) { lp->presolve->keep_mode = kInStepMirroring; }

void pre_mirror_drop(zlmenv* env, zlmlp* lp, const char* warning) {
    if (warning != nullptr) mod_warn(env, warning);
    if (lp->presolve == nullptr) return;
    lp->presolve->keep_mode = kInStepOff;
    pre_free_state(env, lp);
}

void pre_mirror_end(zlmenv* env, zlmlp* lp, int status) {
    presolve_state* ps = lp->presolve;
    if (ps == nullptr || ps->keep_mode == kInStepOff) return;
    ps->keep_mode = kInStepOn;
    if (status != 0) {
        ps->keep_mode = kInStepOff;
        pre_free_state(env, lp);
    }
}

void pre_mirror_fail(zlmlp* lp) {
    if (lp->presolve != nullptr) lp->presolve->keep_mode = kInStepOff;
}

int pre_add_rows(zlmenv* env, zlmlp* lp, std::int32_t rcnt, std::int64_t nzcnt, const double* rhs,
                 const char* sense, const std::int64_t* rmatbeg, const std::int32_t* rmatind,
                 const double* rmatval, const char* const* rowname) {
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    if (rcnt < 0 || nzcnt < 0) return ZLMERR_BAD_ARGUMENT;
    if (rcnt == 0) return 0;
    if (nzcnt > 0 && (rmatbeg == nullptr || rmatind == nullptr || rmatval == nullptr))
        return ZLMERR_NULL_POINTER;
    // A sense letter outside E, G, L, R would corrupt the problem and every
    // file written from it, so it is refused whatever the data check says.
    if (int rc = api_check_senses(env, rcnt, sense); rc != 0) return rc;
    if (mod_datacheck(env)) {
        if (int rc = api_check_finite(env, rcnt, rhs); rc != 0) return rc;
        if (int rc = api_check_sparse(env, 'c', lp_num_cols(env, lp), rcnt, nzcnt, rmatbeg, rmatind, rmatval);
            rc != 0)
            return rc;
    }
    pool_note_problem_change(env, lp, 1);
    presolve_state* ps = lp->presolve;
    bool in_step = ps != nullptr && ps->keep_mode != kInStepOff && ps->reduced_lp != nullptr;
    for (std::int32_t i = 0; in_step && sense != nullptr && i < rcnt; ++i)
        if (sense[i] == 'R') in_step = false;
    // Rows over columns that presolve removed would have to be rewritten
    // through presolve's substitutions; the presolved copy cannot follow
    // them and is given up.
    const std::int64_t first = nzcnt > 0 ? rmatbeg[0] : 0;
    if (in_step && nzcnt > 0) in_step = all_kept(ps, nzcnt - first, rmatind + first);
    if (!in_step) pre_mirror_drop(env, lp, kWarnAddRows);
    // Over kept columns the crushed rows are the given rows: lp_add_rows
    // carries them into the presolved problem.
    return lp_add_rows(env, lp, 0, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, nullptr, rowname);
}

int pre_chg_obj(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
                const double* values) {
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    if (cnt < 0) return ZLMERR_BAD_ARGUMENT;
    if (cnt == 0) return 0;
    if (indices == nullptr || values == nullptr) return ZLMERR_NULL_POINTER;
    const std::int32_t n = lp_num_cols(env, lp);
    if (int rc = mod_check_index_list(env, 'c', n, cnt, indices); rc != 0) return rc;
    if (mod_datacheck(env))
        if (int rc = api_check_finite(env, cnt, values); rc != 0) return rc;
    pool_note_problem_change(env, lp, 3);
    presolve_state* ps = lp->presolve;
    bool in_step = ps != nullptr && ps->keep_mode != kInStepOff && ps->reduced_lp != nullptr &&
                   all_kept(ps, cnt, indices);
    if (!in_step) pre_mirror_drop(env, lp, kWarnChgObj);
    return lp_chg_obj(env, lp, cnt, indices, values);
}

}  // namespace zelmo
