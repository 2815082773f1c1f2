// The convexity test of the cone plan: every entry is sorted into the kind
// the cone reformulation builds from (factored, diagonal, standard cone,
// linear only, empty) and the columns, rows and nonzeros the reformulation
// adds are counted exactly. A non-convex entry ends the test with its name.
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
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

constexpr double kCoefTol = 1e-13;
constexpr double kPivotTol = 1e-10;   // pivots and lower bounds down to -this count as 0
constexpr int kParamConeForm = 1100;  // bit 0: a linear part's columns get two entries each

// Scratch of one test, sized by the problem's columns.
struct test_scratch {
    env_array<unsigned char> mark;
    env_array<std::int32_t> idx;
    env_array<double> val;
    env_array<std::int32_t> position;
    env_array<double> bound_a;
    env_array<double> bound_b;
    env_array<std::int32_t> local_map;
    env_array<std::int64_t> col_count;
    test_scratch(zlmenv* env, std::int32_t n)
        : mark(env, n), idx(env, n), val(env, n), position(env, n), bound_a(env, n), bound_b(env, n),
          local_map(env, n), col_count(env, n) {}
    bool ok() const {
        return mark.p != nullptr && idx.p != nullptr && val.p != nullptr && position.p != nullptr &&
               bound_a.p != nullptr && bound_b.p != nullptr && local_map.p != nullptr && col_count.p != nullptr;
    }
    void clear(std::int32_t n) {
        const auto m = static_cast<std::size_t>(n > 0 ? n : 0);
        std::memset(mark.p, 0, m);
        std::memset(col_count.p, 0, m * sizeof(std::int64_t));
        std::memset(bound_a.p, 0, m * sizeof(double));
        std::memset(bound_b.p, 0, m * sizeof(double));
        for (std::size_t i = 0; i < m; ++i) position.p[i] = -1;
        for (std::size_t i = 0; i < m; ++i) local_map.p[i] = -1;
    }
};

struct counts {
    std::int64_t members = 0;   // member columns
    std::int64_t lin_rows = 0;  // rows of the linear parts
    std::int64_t only_rows = 0; // rows of linear-only entries
};

int not_convex(zlmenv* env, zlmlp* lp, const qcp_cone_plan* plan, std::int32_t j) {
    if (j == plan->objective_entry) return err_print(env, ZLMERR_Q_NOT_POS_DEF, "objective");
    char quoted[1024];
    const char* name = qcp_get_qconstr_name(env, lp, j);
    std::snprintf(quoted, sizeof quoted, "'%.255s'", name != nullptr ? name : "");
    return err_print(env, ZLMERR_Q_NOT_POS_DEF, static_cast<const char*>(quoted));
}

// A diagonal Q: kind 2 (standard cone) or 1, with the copy columns that
// repeated or scaled squares need.
int classify_diagonal(zlmenv* env, zlmlp* lp, qcp_cone_plan* plan, std::int32_t j, const double* lo,
                      test_scratch* s, counts* c, u64* units) {
    const qconstr* q = plan->entries[j];
    const std::int64_t nq = q->quad_count;
    int negative = 0;
    std::int64_t off_one = 0;
    for (std::int64_t k = 0; k < nq && negative <= 1; ++k) {
        const double v = q->quad_val[k];
        if (v < 0.0) negative += lo[q->quad_col[k]] >= -kPivotTol ? 1 : 2;
        if (std::fabs(std::fabs(v) - 1.0) > kCoefTol) ++off_one;
        *units += 2;
    }
    if (negative > 1 || (negative == 1 && (q->lin_count > 0 || q->rhs > 0.0 || j == plan->objective_entry)))
        return not_convex(env, lp, plan, j);
    plan->entry_members[j] = nq;
    const bool cone = off_one == 0 && negative == 1 && q->lin_count == 0 && q->rhs == 0.0;
    plan->entry_kind[j] = cone ? kQcpKindCone : kQcpKindDiagonal;
    for (std::int64_t k = 0; k < nq; ++k) {
        const std::int32_t col = q->quad_col[k];
        // A column already used by an earlier square, or scaled here, needs
        // a copy column of its own. Only a column the square takes itself
        // is used: a scaled square leaves its column free for a later one
        // (the standard cone takes every column it names).
        const bool copy = s->mark[col] != 0 || (!cone && std::fabs(q->quad_val[k]) != 1.0);
        if (copy) {
            ++plan->column_new_nonzeros[col];
            ++c->members;
        }
        if (cone || !copy) s->mark[col] = 1;
    }
    *units += 3 * static_cast<u64>(nq);
    return 0;
}

// A non-diagonal Q through its factor: plain columns with positive pivots
// are members, at most one cone head or rotated pair on columns bounded
// below by 0, and then only in a constraint Σ(positive) <= (cone) form.
int classify_factored(zlmenv* env, zlmlp* lp, qcp_cone_plan* plan, std::int32_t j, const double* lo,
                      test_scratch* s, counts* c, u64* units) {
    qconstr* q = plan->entries[j];
    if (int rc = qcp_factor_qconstr(env, q, plan->columns, s->local_map.p, s->col_count.p, 1.0); rc != 0)
        return rc;
    plan->entry_kind[j] = kQcpKindFactored;
    const std::int32_t nv = q->var_count;
    detclock* counter = clk_current(env);
    int structures = 0;
    for (std::int32_t i = 0; i < nv; ++i) {
        int count = 0;
        const std::int32_t partner = qcp_factor_column(q, i, &count, s->idx.p, s->val.p, counter);
        *units += 2 * static_cast<u64>(count > 0 ? count : 0);
        if (partner == nv) {
            if (count == 0) continue;
            if (s->val[0] < -kPivotTol) return not_convex(env, lp, plan, j);
            if (s->val[0] <= 0.0) continue;
        } else {
            if (partner >= i) ++structures;
            if (lo[q->factor_cols[partner]] < -kPivotTol) ++structures;
            if (j == plan->objective_entry || q->rhs > 0.0 || q->lin_count > 0 || structures > 1)
                return not_convex(env, lp, plan, j);
            if (count == 0) continue;
            if (partner != i) {
                ++plan->entry_members[j];
                ++c->members;
                ++plan->column_new_nonzeros[q->factor_cols[i]];
                ++plan->column_new_nonzeros[q->factor_cols[partner]];
                continue;
            }
        }
        ++plan->entry_members[j];
        ++c->members;
        s->val[0] = 1.0;
        for (int t = 0; t < count; ++t)
            if (std::fabs(s->val[t]) > 0.0) ++plan->column_new_nonzeros[q->factor_cols[s->idx[t]]];
    }
    return 0;
}

int run_test(zlmenv* env, zlmlp* lp, const double* lower, const double* upper, int make_psd,
             qcp_cone_plan* plan, presolve_state* ps, int* flag, test_scratch* s) {
    const std::int32_t n = plan->columns;
    const double* lo = lower != nullptr ? lower : lp->data->lb;
    const int two_per_linear = (param_int(env, kParamConeForm) & 1) != 0 ? 2 : 1;
    const double eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
    counts c;
    u64 units = 0;
    int rc = 0;
    for (std::int32_t j = 0; j < plan->entry_count && rc == 0; ++j) {
        qconstr* q = plan->entries[j];
        bool diagonal = true;
        for (std::int64_t k = 0; k < q->quad_count && diagonal; ++k) diagonal = q->quad_row[k] == q->quad_col[k];
        if (make_psd != 0) {
            const bool is_obj = j == plan->objective_entry;
            int changed = 0;
            rc = qcp_make_psd_binary(env, lp, lower, upper, plan, j, is_obj ? 1 : 0, diagonal ? 1 : 0, s->idx.p,
                                     s->val.p, s->position.p, s->bound_a.p, s->bound_b.p, &changed,
                                     s->local_map.p, s->col_count.p);
            if (rc != 0) break;
            q = plan->entries[j];
            if (is_obj && q->quad_count == 0) {
                plan->objective_entry = -1;
                *flag = 0;
            }
            if (changed != 0) {
                plan->duals_lost = 1;
                if (ps != nullptr) ps->duals_unavailable = 1;
            }
        }
        units += 2 * static_cast<u64>(q->quad_count);
        if (q->quad_count > 0) {
            rc = diagonal ? classify_diagonal(env, lp, plan, j, lo, s, &c, &units)
                          : classify_factored(env, lp, plan, j, lo, s, &c, &units);
            if (rc != 0) break;
            if (q->lin_count > 0) {
                plan->entry_members[j] += 2;
                c.members += 2;
                ++c.lin_rows;
                for (std::int32_t k = 0; k < q->lin_count; ++k)
                    plan->column_new_nonzeros[q->lin_ind[k]] += two_per_linear;
            }
        } else if (q->lin_count > 0) {
            plan->entry_kind[j] = kQcpKindLinear;
            ++plan->inert_count;
            for (std::int32_t k = 0; k < q->lin_count; ++k) ++plan->column_new_nonzeros[q->lin_ind[k]];
            ++c.only_rows;
        } else if (q->rhs < -eprhs) {
            rc = ZLMERR_PRESLV_INF;
        } else {
            plan->entry_kind[j] = kQcpKindEmpty;
            ++plan->inert_count;
        }
        units += static_cast<u64>(q->lin_count);
    }
    if (rc != 0) {
        clk_charge_env(env, units);
        return rc;
    }
    std::int64_t objective_col = 0;
    if (*flag == 1 && plan->objective_entry >= 0) {
        c.members += 2;
        c.lin_rows += 2;
        objective_col = 1;
        plan->entry_members[plan->objective_entry] += 2;
    }
    std::int64_t added = 0;
    for (std::int32_t k = 0; k < n; ++k) added += plan->column_new_nonzeros[k];
    std::int64_t members = 0;
    for (std::int32_t j = 0; j < plan->entry_count; ++j) members += plan->entry_members[j];
    units += static_cast<u64>(n) + static_cast<u64>(plan->entry_count);
    clk_charge_env(env, units);
    const std::int64_t cols = c.members + objective_col, rows = c.members + c.only_rows;
    if (cols > INT32_MAX || rows > INT32_MAX) return ZLMERR_LIMITS_TOO_BIG;
    plan->new_columns = static_cast<std::int32_t>(cols);
    plan->new_rows = static_cast<std::int32_t>(rows);
    plan->new_nonzeros = c.members + c.lin_rows + added;
    plan->member_total = members;
    return 0;
}

}  // namespace

int qcp_check_convexity(zlmenv* env, zlmlp* lp, const double* lower, const double* upper, int make_psd,
                        qcp_cone_plan* plan, presolve_state* ps, int* objective_flag) {
    int flag = plan->objective_entry >= 0 ? 1 : 0;
    *objective_flag = flag;
    // The factorizations below must log nothing: the barrier display is
    // off for the call and the caller's value comes back afterwards.
    int display = 0;
    if (int rc = param_get_int(env, ZLM_PARAM_BARDISPLAY, &display); rc != 0) return rc;
    if (int rc = param_set_int(env, ZLM_PARAM_BARDISPLAY, 0); rc != 0) return rc;
    const std::int32_t n = plan->columns;
    int rc = 0;
    {
        test_scratch s(env, n);
        if (!s.ok()) {
            rc = ZLMERR_NO_MEMORY;
        } else {
            s.clear(n);
            plan->inert_count = 0;
            std::memset(plan->column_new_nonzeros, 0, sizeof(std::int64_t) * static_cast<std::size_t>(n));
            for (std::int32_t j = 0; j < plan->entry_count; ++j) {
                plan->entry_members[j] = 0;
                plan->entry_kind[j] = 0;
            }
            rc = run_test(env, lp, lower, upper, make_psd, plan, ps, &flag, &s);
        }
    }
    *objective_flag = flag;
    plan->objective_flag = flag;
    if (display != 0)
        if (int wrc = param_set_int(env, ZLM_PARAM_BARDISPLAY, display); wrc != 0 && rc == 0) rc = wrc;
    return rc;
}

}  // namespace zelmo
