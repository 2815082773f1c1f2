// The cone plan: private "<=" copies of the quadratic constraints and of
// 0.5·sense·Q of the objective, with columns fixed by their bounds
// substituted out on the way, for the convexity test and the cone
// reformulation. The problem's own constraints are never changed.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/cone_plan.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

constexpr double kCoefTol = 1e-13;    // smaller coefficients are dropped everywhere
constexpr double kFixedTol = 1e-10;   // a column this narrow is fixed
constexpr int kDualsForced = 2;

struct plan_bounds {
    const double* lo;
    const double* up;
    // Linear terms and the objective treat a width below the tolerance as
    // fixed; quadratic constraint terms a width up to it.
    bool fixed_lin(std::int32_t j) const { return up[j] - lo[j] < kFixedTol; }
    bool fixed_quad(std::int32_t j) const { return up[j] - lo[j] <= kFixedTol; }
    bool at_zero(std::int32_t j) const { return std::fabs(lo[j]) <= kFixedTol && std::fabs(up[j]) <= kFixedTol; }
    bool tight(std::int32_t j) const { return up[j] - lo[j] <= kCoefTol; }
};

// Dual mode and dual loss as the copies are made: the state's when it
// exists, else the plan's own, which set-up copies into the state later.
struct dual_mode {
    qcp_cone_plan* plan;
    presolve_state* ps;
    int mode() const { return ps != nullptr ? ps->qcp_duals : plan->qcp_duals; }
    void substituted() {
        plan->qcp_duals = 0;
        plan->duals_lost = 1;
        if (ps != nullptr) {
            ps->qcp_duals = 0;
            ps->duals_unavailable = 1;
        }
    }
};

qconstr* new_record(zlmenv* env, std::int64_t lin_room, std::int64_t quad_room) {
    auto* q = static_cast<qconstr*>(mem_env_calloc(env, 1, sizeof(qconstr)));
    if (q == nullptr) return nullptr;
    if (qcp_qconstr_init(env, q, static_cast<std::int32_t>(lin_room), quad_room) != 0) {
        mem_free_env(env, &q);
        return nullptr;
    }
    return q;
}

// One constraint's copy; acc is a zero per-column accumulator left zero.
int copy_constraint(zlmenv* env, const qconstr* src, const plan_bounds* bnd, bool substitute, dual_mode* dm,
                    double* acc, std::int32_t* marks, qconstr** out, u64* units) {
    const std::int64_t nq = src->quad_count;
    const std::int64_t lin_room =
        substitute ? std::min<std::int64_t>(src->lin_count + nq, INT32_MAX) : src->lin_count;
    qconstr* q = new_record(env, lin_room, nq);
    if (q == nullptr) return ZLMERR_NO_MEMORY;
    *out = q;
    const double sign = src->sense == 'G' ? -1.0 : 1.0;
    double rhs = sign * src->rhs;
    std::int32_t nl = 0;
    std::int64_t kept = 0;
    const bool subst = substitute && dm->mode() != kDualsForced;
    for (std::int32_t k = 0; k < src->lin_count; ++k) {
        const double a = sign * src->lin_val[k];
        if (!(std::fabs(a) > kCoefTol)) continue;
        const std::int32_t j = src->lin_ind[k];
        if (subst && bnd->fixed_lin(j)) {
            rhs -= a * bnd->lo[j];
            dm->substituted();
            continue;
        }
        q->lin_ind[nl] = j;
        q->lin_val[nl++] = a;
    }
    bool marked = false;
    if (subst) {
        std::int64_t offdiag = 0, negdiag = 0;
        for (std::int64_t k = 0; k < nq; ++k) {
            const double v = sign * src->quad_val[k];
            if (!(std::fabs(v) > kCoefTol)) continue;
            if (src->quad_row[k] != src->quad_col[k]) ++offdiag;
            else if (v < -kCoefTol) ++negdiag;
        }
        // A constraint that may be a cone keeps its products on columns
        // whose partner is free: turning them linear would hide the cone.
        if ((offdiag > 1 || negdiag > 0) && nl == 0) {
            marked = true;
            for (std::int64_t k = 0; k < nq; ++k) {
                if (!(std::fabs(sign * src->quad_val[k]) > kCoefTol)) continue;
                const std::int32_t r = src->quad_row[k], c = src->quad_col[k];
                if (!bnd->tight(r)) marks[c] = 1;
                if (!bnd->tight(c)) marks[r] = 1;
            }
            // A kept product keeps both its columns: a fixed column whose
            // product with a marked one stays must keep its own square and
            // its other products too. The kept terms are then Q's principal
            // block over the marked columns, convex with Q; a cross term
            // kept without its column's square made a convex constraint
            // look indefinite.
            for (bool grew = true; grew;) {
                grew = false;
                for (std::int64_t k = 0; k < nq; ++k) {
                    if (!(std::fabs(sign * src->quad_val[k]) > kCoefTol)) continue;
                    const std::int32_t r = src->quad_row[k], c = src->quad_col[k];
                    if (marks[r] != marks[c]) {
                        marks[r] = marks[c] = 1;
                        grew = true;
                    }
                }
                *units += static_cast<u64>(nq);
            }
        }
    }
    bool moved = false;
    for (std::int64_t k = 0; k < nq; ++k) {
        const double v = sign * src->quad_val[k];
        if (!(std::fabs(v) > kCoefTol)) continue;
        const std::int32_t r = src->quad_row[k], c = src->quad_col[k];
        bool keep = true;
        if (subst) {
            const bool fc = bnd->fixed_quad(c), fr = bnd->fixed_quad(r);
            if (bnd->at_zero(c) || bnd->at_zero(r)) {
                keep = false;
            } else if (marked && (marks[r] != 0 || marks[c] != 0)) {
                keep = true;
            } else if (fc && fr) {
                rhs -= v * bnd->lo[r] * bnd->lo[c];
                keep = false;
            } else if (fc) {
                acc[r] += v * bnd->lo[c];
                keep = false;
                moved = true;
            } else if (fr) {
                acc[c] += v * bnd->lo[r];
                keep = false;
                moved = true;
            }
            if (!keep) dm->substituted();
        }
        if (keep) {
            q->quad_row[kept] = r;
            q->quad_col[kept] = c;
            q->quad_val[kept++] = v;
        }
    }
    if (moved) {
        // New linear coefficients: onto kept terms of the same column first,
        // then appended in the order the stored products name their columns.
        for (std::int32_t k = 0; k < nl; ++k) {
            q->lin_val[k] += acc[q->lin_ind[k]];
            acc[q->lin_ind[k]] = 0.0;
        }
        for (std::int64_t k = 0; k < nq; ++k)
            for (const std::int32_t j : {src->quad_col[k], src->quad_row[k]})
                if (acc[j] != 0.0) {
                    q->lin_ind[nl] = j;
                    q->lin_val[nl++] = acc[j];
                    acc[j] = 0.0;
                }
    }
    if (marked)
        for (std::int64_t k = 0; k < nq; ++k) marks[src->quad_row[k]] = marks[src->quad_col[k]] = 0;
    q->lin_count = nl;
    q->quad_count = kept;
    q->rhs = std::fabs(rhs) < kCoefTol ? 0.0 : rhs;
    q->sense = 'L';
    *units += 3 * static_cast<u64>(src->lin_count + 3 * nq);
    return 0;
}

// 0.5·sense·Q of the objective; fixed columns go into the constant and the
// linear adjustments (no dual bookkeeping: the objective has no duals).
int copy_objective(zlmenv* env, const zlmlp* lp, const plan_bounds* bnd, bool substitute, qcp_cone_plan* plan,
                   qconstr** out, double* constant, u64* units) {
    const q_matrix* qm = lp->q_obj->q;
    const double s = lp->data->objsense == -1 ? -1.0 : 1.0;
    const double u = 0.5 * s;
    qconstr* q = new_record(env, 0, qm->nnz);
    if (q == nullptr) return ZLMERR_NO_MEMORY;
    *out = q;
    std::int64_t kept = 0;
    auto add = [&](std::int32_t i, std::int32_t j, double v) {
        if (!(std::fabs(v) > kCoefTol)) return;
        q->quad_row[kept] = i;
        q->quad_col[kept] = j;
        q->quad_val[kept++] = v;
    };
    for (std::int32_t t = 0; t < qm->nnz_cols; ++t) {
        const std::int32_t j = qm->col_list[t];
        if (qm->diagonal != 0 && qm->diag != nullptr) {
            const double v = u * qm->diag[j];
            if (substitute && bnd->fixed_lin(j)) *constant += bnd->lo[j] * bnd->lo[j] * v;
            else add(j, j, v);
            *units += 3;
            continue;
        }
        for (std::int64_t p = qm->beg[j]; p < qm->beg[j] + qm->cnt[j]; ++p) {
            const std::int32_t i = qm->ind[p];
            const double v = u * qm->val[p];
            if (substitute) {
                const bool fj = bnd->fixed_lin(j), fi = bnd->fixed_lin(i);
                if (fj && fi) *constant += bnd->lo[j] * bnd->lo[i] * v;
                else if (fj) plan->objective_adjust[i] += s * bnd->lo[j] * v;
                else if (fi) plan->objective_adjust[j] += s * bnd->lo[i] * v;
                else add(i, j, v);
            } else {
                add(i, j, v);
            }
        }
        *units += 3 * static_cast<u64>(qm->cnt[j]);
    }
    q->quad_count = kept;
    q->rhs = 0.0;
    *constant *= s;
    return qcp_normalize_qconstr(env, q, 0);
}

int build(zlmenv* env, zlmlp* lp, int has_qobj, std::int32_t n_qc, std::int32_t n, qcp_cone_plan* plan,
          bool substitute, const double* lower, const double* upper, presolve_state* ps) {
    plan->columns = n;
    plan->entry_count = n_qc + (has_qobj ? 1 : 0);
    plan->objective_entry = has_qobj ? plan->entry_count - 1 : -1;
    plan->qcp_duals = ps != nullptr ? ps->qcp_duals : lp_is_mip(lp) ? 0 : param_int(env, ZLM_PARAM_CALCQCPDUALS);
    plan->duals_lost = ps != nullptr ? ps->duals_unavailable : plan->qcp_duals == 0 ? 1 : 0;
    plan->objective_flag = has_qobj ? 1 : 0;
    const std::int64_t ne = plan->entry_count > 0 ? plan->entry_count : 1;
    plan->objective_adjust = static_cast<double*>(mem_env_calloc(env, static_cast<u64>(n > 0 ? n : 1), sizeof(double)));
    plan->column_new_nonzeros =
        static_cast<std::int64_t*>(mem_env_calloc(env, static_cast<u64>(n > 0 ? n : 1), sizeof(std::int64_t)));
    plan->entry_members = static_cast<std::int64_t*>(mem_env_calloc(env, static_cast<u64>(ne), sizeof(std::int64_t)));
    plan->entry_kind = static_cast<std::int32_t*>(mem_env_calloc(env, static_cast<u64>(ne), sizeof(std::int32_t)));
    plan->entries = static_cast<qconstr**>(mem_env_calloc(env, static_cast<u64>(ne), sizeof(qconstr*)));
    plan->entry_slots = plan->entries != nullptr ? static_cast<std::int32_t>(ne) : 0;
    if (plan->objective_adjust == nullptr || plan->column_new_nonzeros == nullptr ||
        plan->entry_members == nullptr || plan->entry_kind == nullptr || plan->entries == nullptr)
        return ZLMERR_NO_MEMORY;
    env_array<std::int32_t> marks(env, n);
    if (marks.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(marks.p, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n > 0 ? n : 1));
    const lp_data* d = lp->data;
    const plan_bounds bnd{lower != nullptr && upper != nullptr ? lower : d->lb,
                          lower != nullptr && upper != nullptr ? upper : d->ub};
    dual_mode dm{plan, ps};
    u64 units = 0;
    const qconstr_set* set = lp->qconstrs;
    for (std::int32_t i = 0; i < n_qc; ++i) {
        const qconstr* src = set->items[i];
        // Equality constraints leave the store only through aggregation,
        // which runs before the plan; one that is still here cannot be a
        // convex "<=" row, so it is refused by name like any other.
        if (src->sense == 'E') {
            char quoted[300];
            const char* name = qcp_get_qconstr_name(env, lp, i);
            std::snprintf(quoted, sizeof quoted, "'%.255s'", name != nullptr ? name : "");
            clk_charge_env(env, units);
            return err_print(env, ZLMERR_Q_NOT_POS_DEF, static_cast<const char*>(quoted));
        }
        if (int rc = copy_constraint(env, src, &bnd, substitute, &dm, plan->objective_adjust, marks.p,
                                     &plan->entries[i], &units);
            rc != 0) {
            clk_charge_env(env, units);
            return rc;
        }
    }
    if (has_qobj) {
        const std::int32_t j = plan->objective_entry;
        double constant = 0.0;
        if (int rc = copy_objective(env, lp, &bnd, substitute, plan, &plan->entries[j], &constant, &units);
            rc != 0) {
            clk_charge_env(env, units);
            return rc;
        }
        plan->objective_constant = constant;
        if (plan->entries[j]->quad_count == 0) {
            qcp_free_qconstr(env, &plan->entries[j]);
            --plan->entry_count;
            plan->objective_entry = -1;
            plan->objective_flag = 0;
        }
    }
    clk_charge_env(env, units);
    return 0;
}

}  // namespace

int qcp_build_cone_plan(zlmenv* env, zlmlp* lp, int has_qobj, std::int32_t n_qconstrs, std::int32_t n_cols,
                        qcp_cone_plan** out_plan, int substitute, const double* lower, const double* upper,
                        presolve_state* ps) {
    if (n_cols < 0 || n_qconstrs < 0) return ZLMERR_NO_MEMORY;
    if (n_qconstrs > 0 && (lp->qconstrs == nullptr || lp->qconstrs->count < n_qconstrs)) return ZLMERR_BAD_ARGUMENT;
    if (has_qobj && (lp->q_obj == nullptr || lp->q_obj->q == nullptr)) has_qobj = 0;
    auto* plan = static_cast<qcp_cone_plan*>(mem_env_calloc(env, 1, sizeof(qcp_cone_plan)));
    if (plan == nullptr) return ZLMERR_NO_MEMORY;
    const int rc = build(env, lp, has_qobj, n_qconstrs, n_cols, plan, substitute != 0, lower, upper, ps);
    if (rc != 0) {
        qcp_free_cone_plan(env, &plan);
        return rc;
    }
    *out_plan = plan;
    return 0;
}

void qcp_free_cone_plan(zlmenv* env, qcp_cone_plan** slot) {
    if (slot == nullptr || *slot == nullptr) return;
    qcp_cone_plan* plan = *slot;
    if (plan->entries != nullptr) {
        // Every slot, also one left empty by a dropped objective entry.
        for (std::int32_t i = 0; i < plan->entry_slots; ++i) qcp_free_qconstr(env, &plan->entries[i]);
    }
    mem_free_env(env, &plan->objective_adjust);
    mem_free_env(env, &plan->column_new_nonzeros);
    mem_free_env(env, &plan->entry_members);
    mem_free_env(env, &plan->entry_kind);
    mem_free_env(env, &plan->entries);
    mem_free_env(env, slot);
}

}  // namespace zelmo
