// Hydraulic lifting: an inequality row whose integer columns span few
// integer points is tightened exactly by one-row auxiliary MIPs. The
// smallest slack the row can have over its points lowers the right-hand
// side; the smallest slack with a binary at 0 lowers that binary's
// coefficient and the right-hand side together. Both keep every point of
// the row (at the binary's other value the row reads as before), so no
// postsolve record is needed.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/heur/heur.hpp"
#include "mip/mip.hpp"
#include "mip/presolve/columns/column_passes.hpp"
#include "mip/search/search.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kMipOptimal = 101;
constexpr int kMipOptimalTol = 102;
constexpr double kMaxPoints = 1e10;
constexpr long long kAuxNodeLimit = 1000;

// The child environment of one pass, freed on every path.
struct child_env {
    zlmenv* parent;
    zlmenv* env = nullptr;
    explicit child_env(zlmenv* p) : parent(p) {}
    ~child_env() { bc_subenv_free(parent, &env); }
    child_env(const child_env&) = delete;
    child_env& operator=(const child_env&) = delete;
};

// One auxiliary problem, freed with the row.
struct aux_problem {
    zlmenv* env;
    zlmlp* lp = nullptr;
    explicit aux_problem(zlmenv* e) : env(e) {}
    ~aux_problem() { lp_free(env, &lp); }
    aux_problem(const aux_problem&) = delete;
    aux_problem& operator=(const aux_problem&) = delete;
};

int make_child(zlmenv* env, child_env& child) {
    if (int rc = bc_subenv_create(env, 0, &child.env); rc != 0) return rc;
    if (child.env == nullptr) return ZLMERR_NO_MEMORY;
    // Exact integrality: a lifted coefficient must hold at every point.
    if (int rc = param_set_dbl(child.env, ZLM_PARAM_EPINT, 0.0); rc != 0) return rc;
    if (int rc = param_set_long(child.env, ZLM_PARAM_NODELIM, kAuxNodeLimit); rc != 0) return rc;
    heur_submip_params(child.env);
    heur_submip_pool_off(child.env);
    return 0;
}

// The smallest slack of the auxiliary row into *slack; false when the solve
// ends without an optimal status. A search that cannot run is no answer
// either; any other error comes back in *rc.
bool smallest_slack(zlmenv* child, zlmlp* aux, double* slack, int* rc) {
    *rc = lpopt_drive_mip(child, aux, nullptr);
    if (*rc == ZLMERR_UNSUPPORTED_OPERATION) *rc = 0;
    if (*rc != 0 || (aux->status != kMipOptimal && aux->status != kMipOptimalTol)) return false;
    *rc = lp_get_objval(child, aux, slack);
    return *rc == 0;
}

// Columns of row r as auxiliary columns: the active entries in row order,
// then the slack.
struct row_copy {
    std::vector<std::int32_t> col;  // presolve column per auxiliary column
    std::vector<std::int64_t> pos;  // row-wise position per auxiliary column
};

int build_aux(zlmenv* child, const presolve_state* ps, std::int32_t r, double s, double b, const row_copy& rc_,
              char* types, aux_problem& aux) {
    const std::int32_t k = static_cast<std::int32_t>(rc_.col.size());
    std::vector<double> obj(k + 1, 0.0), lb(k + 1), ub(k + 1), val(k + 1, 1.0);
    std::vector<std::int64_t> beg(k + 2);
    std::vector<int> cnt(k + 1, 1), ind(k + 1, 0);
    for (std::int32_t t = 0; t < k; ++t) {
        const std::int32_t j = rc_.col[t];
        lb[t] = ps->lb[j];
        ub[t] = ps->ub[j];
        val[t] = s * ps->rw_val[rc_.pos[t]];
        types[t] = ps->ctype[j];
        beg[t] = t;
    }
    obj[k] = 1.0;
    lb[k] = 0.0;
    ub[k] = kPreInf;
    types[k] = 'C';
    types[k + 1] = '\0';
    beg[k] = k;
    beg[k + 1] = k + 1;
    (void)r;
    int status = 0;
    aux.lp = lp_create(child, &status, "");
    if (aux.lp == nullptr) return status != 0 ? status : ZLMERR_NO_MEMORY;
    const char sense = 'E';
    if (int rc = lp_copy_lp(child, aux.lp, k + 1, 1, 1, obj.data(), &b, &sense, beg.data(), cnt.data(), ind.data(),
                            val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr);
        rc != 0)
        return rc;
    return mip_copy_ctype(child, aux.lp, types);
}

// Sets the coefficient of column j in row r in both matrix copies.
void set_coef(presolve_state* ps, std::int32_t r, std::int64_t pos, std::int32_t j, double v) {
    ps->rw_val[pos] = v;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p)
        if (ps->row_ind[p] == r) ps->mat_val[p] = v;
}

// Lifts row r; *count grows by the changes, *changed says whether any.
int lift_row(zlmenv* child, presolve_state* ps, std::int32_t r, char* types, long long* count, bool* changed) {
    const double s = ps->sense[r] == 'G' ? -1.0 : 1.0;
    double b = s * ps->rhs[r];
    row_copy rc_;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p)
        if (ps->col_len[ps->rw_col_ind[p]] > 0) rc_.col.push_back(ps->rw_col_ind[p]), rc_.pos.push_back(p);
    aux_problem aux(child);
    if (int rc = build_aux(child, ps, r, s, b, rc_, types, aux); rc != 0) return rc;
    int rc = 0;
    double g = 0.0;
    const std::int32_t row0 = 0;
    if (smallest_slack(child, aux.lp, &g, &rc) && g > 0.001 * std::max(std::fabs(b), 1.0)) {
        b -= g;
        if ((rc = lp_chg_rhs(child, aux.lp, 1, &row0, &b)) != 0) return rc;
        ++*count;
        *changed = true;
    }
    if (rc != 0) return rc;
    for (std::size_t t = 0; t < rc_.col.size(); ++t) {
        const std::int32_t j = rc_.col[t];
        if (ps->ctype[j] != 'B' && ps->ctype[j] != 'b') continue;
        const std::int32_t col = static_cast<std::int32_t>(t);
        const char u = 'U';
        const double zero = 0.0, one = 1.0;
        if ((rc = lp_chg_bds(child, aux.lp, 1, &col, &u, &zero)) != 0) return rc;
        double o = -1e75;
        if (!smallest_slack(child, aux.lp, &o, &rc)) o = -1e75;
        if (rc != 0) return rc;
        if ((rc = lp_chg_bds(child, aux.lp, 1, &col, &u, &one)) != 0) return rc;
        const double l = s * ps->rw_val[rc_.pos[t]];
        if (l == 0.0 || !(o > 0.001 * std::max(std::fabs(l), 1.0))) continue;
        const double lifted = std::fabs(l - o) < 1e-10 ? 0.0 : l - o;
        if ((rc = lp_chg_coef(child, aux.lp, 0, col, lifted)) != 0) return rc;
        set_coef(ps, r, rc_.pos[t], j, s * lifted);
        b -= o;
        if ((rc = lp_chg_rhs(child, aux.lp, 1, &row0, &b)) != 0) return rc;
        ++*count;
        *changed = true;
    }
    if (*changed) ps->rhs[r] = s * b;
    return 0;
}

// The number of integer points of the row's box, up to kMaxPoints.
double box_points(const presolve_state* ps, std::int32_t r) {
    double P = 1.0;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r] && P < kMaxPoints; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] > 0 && ps->ctype[j] != 'C' && ps->ctype[j] != 'c') P *= ps->ub[j] - ps->lb[j] + 1.0;
    }
    return P;
}

}  // namespace

int mpre_hydraulic_lifting(zlmenv* env, presolve_state* ps) {
    if (ps->ctype == nullptr) return 0;
    child_env child(env);
    if (int rc = make_child(env, child); rc != 0) return rc;
    env_array<char> types(env, static_cast<std::int64_t>(ps->orig_cols) + 2);
    if (types.p == nullptr) return ZLMERR_NO_MEMORY;
    long long count = 0;
    bool any = false;
    int rc = 0;
    for (std::int32_t r = 0; r < ps->orig_rows && rc == 0; ++r) {
        if (ps->row_len[r] <= 0 || ps->row_int_cnt == nullptr || ps->row_int_cnt[r] <= 1) continue;
        if (ps->sense[r] != 'L' && ps->sense[r] != 'G') continue;
        const double P = box_points(ps, r);
        if (!(P > 1.0 && P < kMaxPoints)) continue;
        bool changed = false;
        rc = lift_row(child.env, ps, r, types.p, &count, &changed);
        any = any || changed;
    }
    // Lifted coefficients of 0 leave the row; counts and activities follow.
    if (any) {
        if (int rb = pre_rebuild_matrix(env, ps); rc == 0) rc = rb;
        pre_compute_activity_bounds(ps, pre_counter(env));
    }
    if (count > 0)
        chan_print(env, env->channel[kChanResults], "Hydraulic lifting modified %lld coefficients\n", count);
    return rc;
}

}  // namespace zelmo
