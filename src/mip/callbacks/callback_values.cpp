// The value and bound queries of the MIP callbacks over a range of
// columns: the node relaxation's values (or its unbounded direction), the
// column types, the priority order, pseudo-costs, the incumbent, the
// integer feasibility of the node values, and global and node bounds. In
// the unreduced space (ZLM_PARAM_MIPCBREDLP 0) each kind of value is
// carried through presolve, with its own rule for the columns presolve
// removed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/callbacks/callback_queries.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/tree/node_record.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"

namespace zelmo {

namespace {

// Values at or above this that presolve records for a removed column are
// unknown.
constexpr double kUnknownFixed = 5e74;
// No entry of a direction handed out exceeds this in magnitude.
constexpr double kRayScale = 1e20;

// Yields null when the context or its ext record is missing, so a query that dereferences the
// controls has to ask for kNeedControls first.
search_controls* controls_of(const callback_context* ctx) {
    return ctx != nullptr && ctx->ext != nullptr ? ctx->ext->controls : nullptr;
}

// The opening every range query shares, in the order of its failures:
// wherefrom, the records the query needs, the output, the space, the range.
struct range_query {
    // The context as received; open_range fills it in before any check, so it may be null when
    // open_range fails.
    callback_context* ctx;
    // Null is possible after a successful open when the query did not ask for kNeedControls.
    search_controls* c;
    // Filled in after the record checks; its ncols is the limit the range is checked against.
    cb_space space;
};

// Bits a query joins with | to name the records it is going to dereference; a missing one ends the
// query with ZLMERR_NOT_MIP.
enum needs : unsigned {
    kNeedNodeLp = 1,
    kNeedControls = 2,
    kNeedProblem = 4,
    kNeedState = 8,
    kNeedCtype = 16,
};

// Opens a query and fills *q; a nonzero return is the code the query hands back, and q->space is
// then not to be used. The caller's wherefrom is tested before the context, so a wrong one gives
// ZLMERR_BAD_ARGUMENT even when cbdata is null. Records left out of need are not tested, apart
// from the context itself and its environment. An empty range (end < begin) has no code of its own
// here, so the queries that copy blocks test for it themselves.
int open_range(zlmenv* env, void* cbdata, int wherefrom, int set, unsigned need, bool have_output,
               const char* literal, int begin, int end, range_query* q, bool force_unreduced = false) {
    q->ctx = static_cast<callback_context*>(cbdata);
    q->c = controls_of(q->ctx);
    if (!cb_where_allowed(set, wherefrom)) return ZLMERR_BAD_ARGUMENT;
    const callback_context* ctx = q->ctx;
    if (ctx == nullptr || ctx->env == nullptr) return ZLMERR_NOT_MIP;
    if (((need & kNeedNodeLp) != 0 && ctx->node_lp == nullptr) || ((need & kNeedControls) != 0 && q->c == nullptr) ||
        ((need & kNeedProblem) != 0 && ctx->problem == nullptr) ||
        ((need & kNeedState) != 0 && ctx->state == nullptr) ||
        ((need & kNeedCtype) != 0 && ctx->column_types == nullptr))
        return ZLMERR_NOT_MIP;
    if (!have_output) return ZLMERR_NULL_POINTER;
    // The space has to be settled before the range, because the same index can be valid among the
    // caller's columns and beyond the end of the searched problem.
    if (int st = cb_choose_space(env, ctx, &q->space, force_unreduced); st != 0) return st;
    // A null literal skips the check and leaves begin and end to the function the query calls
    // next.
    if (literal != nullptr && !api_check_range(env, literal, begin, end, 0, q->space.ncols)) return ZLMERR_INDEX_RANGE;
    return 0;
}

// The presolved column of unreduced column j (-1 removed).
std::int32_t reduced_of(const cb_space& s, int j) {
    // Without a mapping both index sets are the same, and no column counts as removed.
    if (!s.mapped) return j;
    // A missing map and any negative status both read as removed, so callers need only test the
    // sign.
    return s.status != nullptr && s.status[j] >= 0 ? s.status[j] : -1;
}

// Scales y so that no entry exceeds kRayScale in magnitude; the scale
// starts at 1e75 and drops whenever an entry would pass the limit.
void scale_ray(double* y, int n) {
    // With y = {2, -5} the first entry lowers t to 5e19 and the second to 2e19, which gives {4e19,
    // -1e20}. Since t only falls, entries already passed stay within the limit. A zero entry never
    // exceeds it, so the division never sees zero, and an all-zero vector stays zero.
    double t = 1e75;
    for (int j = 0; j < n; ++j)
        if (std::fabs(y[j]) * t > kRayScale) t = kRayScale / std::fabs(y[j]);
    for (int j = 0; j < n; ++j) y[j] *= t;
}

// What the unreduced space answers for the columns presolve removed: the
// value presolve fixed a column at, else its bound in the unreduced
// problem (caller's units). The fixed values are made once per query.
struct removed_columns {
    // A failed allocation or a failed post_fixed_column_values is not an error of the query:
    // have_fixed stays false and bound() answers from the bounds of the user's problem. The buffer
    // covers the larger of the two column counts, so any column of the mapped space can index it.
    zlmenv* env;
    zlmlp* user;
    env_array<double> fixed;
    bool have_fixed = false;
    removed_columns(zlmenv* e, const cb_space& space, zlmlp* u)
        : env(e), user(u),
          fixed(e, space.mapped && u->presolve != nullptr ? std::max(u->presolve->orig_cols, space.ncols) : 0) {
        if (space.mapped && u->presolve != nullptr && fixed.p != nullptr)
            have_fixed = post_fixed_column_values(e, u, fixed.p) == 0;
    }
    // j is an unreduced column. A fixed value answers for both sides, so a column fixed at 3 has 3
    // as its lower and its upper bound. When the bound lookup fails, the answer is 1e20 for the
    // upper side and -1e20 for the lower one, and no code is passed on.
    double bound(int j, bool upper) {
        if (have_fixed && fixed.p[j] < kUnknownFixed) return fixed.p[j];
        double v = 0;
        const int st = upper ? lp_get_ub(env, user, &v, j, j) : lp_get_lb(env, user, &v, j, j);
        return st == 0 ? v : upper ? 1e20 : -1e20;
    }
};

}  // namespace

// ---------------------------------------------------------------- node values

int cbq_node_x(zlmenv* env, void* cbdata, int wherefrom, double* x, int begin, int end) {
    range_query q{};
    if (int st = open_range(env, cbdata, wherefrom, kCbWhereNot112, kNeedNodeLp | kNeedControls, x != nullptr,
                            "ZLMgetcallbacknodex", begin, end, &q);
        st != 0)
        return st;
    zlmlp* lp = q.ctx->node_lp;
    // x_work is the controls' shared buffer, indexed by the columns of the node relaxation;
    // without it or a solution there is nothing to answer from.
    if (lp->solution == nullptr || q.c->x_work == nullptr) return ZLMERR_NO_SOLN;
    // Leaving here keeps an empty range from turning end - begin + 1 into a huge unsigned size in
    // the copies below.
    if (end < begin) return 0;
    const int n = lp->data->ncols;
    double* y = q.c->x_work;
    // A direction when the relaxation is unbounded, else its values.
    int st = spx_get_ray(env, lp, y);
    const bool ray = st != ZLMERR_NOT_UNBOUNDED;
    if (!ray && (st = lp_get_x(env, lp, y, 0, n - 1)) != 0) return st;
    if (!q.space.mapped) {
        // The scale is taken over all n columns and not just the requested ones, so a column gets
        // the same value whatever range is asked for.
        if (ray) scale_ray(y, n);
        std::memcpy(x, y + begin, sizeof(double) * static_cast<std::size_t>(end - begin + 1));
        return 0;
    }
    const int m = q.space.ncols;
    // Presolve maps whole vectors only, so all m unreduced columns are built even for a short
    // range. The second vector is needed for a direction alone.
    env_array<double> u1(env, m), u2(env, ray ? m : 0);
    if (u1.p == nullptr || (ray && u2.p == nullptr)) return ZLMERR_NO_MEMORY;
    if (int rc = post_uncrush_x(env, q.ctx->user_problem, u1.p, y, m); rc != 0) return rc;
    // If a removed column is restored as 3 - 2y, a direction entry y = 1 gives 1 and the doubled
    // entry gives -1. Their difference is -2, the true change, with the constant 3 cancelled.
    // Doubling in place is harmless because y is a work buffer not read again in this call.
    if (ray) {
        // A direction maps through the affine uncrush as a difference.
        for (int j = 0; j < n; ++j) y[j] *= 2.0;
        if (int rc = post_uncrush_x(env, q.ctx->user_problem, u2.p, y, m); rc != 0) return rc;
        for (int j = 0; j < m; ++j) u1.p[j] = u2.p[j] - u1.p[j];
        // Scaling comes after the difference, since uncrushing can make entries larger than those
        // of the reduced direction.
        scale_ray(u1.p, m);
    }
    std::memcpy(x, u1.p + begin, sizeof(double) * static_cast<std::size_t>(end - begin + 1));
    return 0;
}

// ---------------------------------------------------------------- types, order, pseudo-costs

int cbq_ctype(zlmenv* env, void* cbdata, int wherefrom, char* xctype, int begin, int end) {
    range_query q{};
    // The null literal leaves the range check to mip_get_ctype, which works on the problem of the
    // chosen space.
    if (int st = open_range(env, cbdata, wherefrom, kCbWhereAll, kNeedProblem, xctype != nullptr, nullptr, begin, end,
                            &q);
        st != 0)
        return st;
    return mip_get_ctype(env, q.space.lp, xctype, begin, end);
}

// Either output may be null, but not both. The order is stored by searched column, so each index
// goes through reduced_of; a removed column, or an array the controls do not have, reads as 0. An
// empty range just skips the loop.
int cbq_order(zlmenv* env, void* cbdata, int wherefrom, int* priority, int* direction, int begin, int end) {
    range_query q{};
    if (int st = open_range(env, cbdata, wherefrom, kCbWhereAll, kNeedProblem | kNeedControls,
                            priority != nullptr || direction != nullptr, "ZLMgetcallbackorder", begin, end, &q);
        st != 0)
        return st;
    for (int j = begin; j <= end; ++j) {
        const std::int32_t r = reduced_of(q.space, j);
        const int k = j - begin;
        if (priority != nullptr) priority[k] = r >= 0 && q.c->col_priority != nullptr ? q.c->col_priority[r] : 0;
        if (direction != nullptr) direction[k] = r >= 0 && q.c->col_direction != nullptr ? q.c->col_direction[r] : 0;
    }
    return 0;
}

// Fills either or both outputs; a column without a known estimate gets 0 and no error. That covers
// a search without a table, a column presolve removed, and a column past the end of the table.
int cbq_pseudocosts(zlmenv* env, void* cbdata, int wherefrom, double* uppc, double* downpc, int begin, int end) {
    range_query q{};
    if (int st = open_range(env, cbdata, wherefrom, kCbWhereAll, kNeedProblem | kNeedState,
                            uppc != nullptr || downpc != nullptr, "ZLMgetcallbackpseudocosts", begin, end, &q);
        st != 0)
        return st;
    pseudocost_table* table = q.ctx->state->pc_table;
    for (int j = begin; j <= end; ++j) {
        const std::int32_t r = reduced_of(q.space, j);
        const bool known = table != nullptr && r >= 0 && r < pc_table_columns(table);
        const int k = j - begin;
        // The last argument picks the side: 1.0 for the upward estimate, -1.0 for the downward
        // one.
        if (uppc != nullptr) uppc[k] = known ? pc_estimate(env, table, r, 1.0) : 0.0;
        if (downpc != nullptr) downpc[k] = known ? pc_estimate(env, table, r, -1.0) : 0.0;
    }
    return 0;
}

// ---------------------------------------------------------------- incumbent

int cbq_incumbent(zlmenv* env, void* cbdata, int wherefrom, double* x, int begin, int end) {
    auto* ctx = static_cast<callback_context*>(cbdata);
    // Inside an informational callback the caller's own problem is the
    // only one it may see.
    bool info = false;
    // ZLMERR_IN_INFOCALLBACK is the one failure that does not end the query; it is remembered in
    // info, which later forces the unreduced space.
    if (int st = api_check_env(env, ctx != nullptr ? ctx->problem : nullptr); st != 0) {
        if (st != ZLMERR_IN_INFOCALLBACK) return st;
        info = true;
    }
    range_query q{};
    // These tests come ahead of open_range so that a missing incumbent is reported before a bad
    // range. They also cover every record used below, which is why open_range is then called with
    // no needs.
    if (!cb_where_allowed(kCbWhereAll, wherefrom)) return ZLMERR_BAD_ARGUMENT;
    if (ctx == nullptr || ctx->env == nullptr || ctx->ext == nullptr || ctx->problem == nullptr ||
        ctx->state == nullptr)
        return ZLMERR_NOT_MIP;
    if (x == nullptr) return ZLMERR_NULL_POINTER;
    incumbent_store* store = ctx->state->incumbents;
    if (store == nullptr || !inc_has_incumbent(store)) return ZLMERR_NO_SOLN;
    if (int st = open_range(env, cbdata, wherefrom, kCbWhereAll, 0, true, "ZLMgetcallbackincumbent", begin, end, &q,
                            info);
        st != 0)
        return st;
    if (end < begin) return 0;
    // The whole incumbent is fetched once per call.
    const int m = q.space.ncols;
    // Later queries in the same callback find scratch filled and go straight to the copy. The
    // buffer belongs to the context, and cb_run_protocol has it released after each call, so the
    // next callback fetches afresh.
    if (ctx->scratch == nullptr) {
        env_array<double> cache(env, m);
        if (cache.p == nullptr) return ZLMERR_NO_MEMORY;
        if (!q.space.mapped) {
            if (!inc_has_x(store)) return ZLMERR_NO_INT_X;
            if (int st = inc_copy_x(env, store, cache.p); st != 0) return st;
        } else if (inc_has_x(store) && !inc_values_stale(store)) {
            // The store holds values by searched column, so they are read into a vector of that
            // length first and then uncrushed into the m columns of the cache.
            env_array<double> reduced(env, ctx->problem->data->ncols);
            if (reduced.p == nullptr) return ZLMERR_NO_MEMORY;
            if (int st = inc_copy_x(env, store, reduced.p); st != 0) return st;
            if (int st = post_uncrush_x(env, ctx->user_problem, cache.p, reduced.p, m); st != 0) return st;
        } else if (inc_problem_has_incumbent(ctx->user_problem)) {
            // Reached when the searched problem's values are absent or stale. The user's problem
            // keeps its own incumbent in its own columns, so it is copied without uncrushing.
            incumbent_store* own = ctx->user_problem->mip->solve_state->incumbents;
            if (!inc_has_x(own)) return ZLMERR_NO_INT_X;
            if (int st = inc_copy_x(env, own, cache.p); st != 0) return st;
        } else {
            return ZLMERR_NO_INT_X;
        }
        // Ownership moves to the context; clearing cache.p keeps the local array from freeing the
        // buffer on return. The failure paths above leave scratch null, so a later query tries
        // again.
        ctx->scratch = cache.p;
        cache.p = nullptr;
    }
    std::memcpy(x, static_cast<const double*>(ctx->scratch) + begin,
                sizeof(double) * static_cast<std::size_t>(end - begin + 1));
    return 0;
}

// ---------------------------------------------------------------- integer feasibility

int cbq_node_intfeas(zlmenv* env, void* cbdata, int wherefrom, int* feas, int begin, int end) {
    range_query q{};
    if (int st = open_range(env, cbdata, wherefrom, kCbWhereNot112, kNeedNodeLp | kNeedControls | kNeedCtype,
                            feas != nullptr, "ZLMgetcallbacknodeintfeas", begin, end, &q);
        st != 0)
        return st;
    zlmlp* lp = q.ctx->node_lp;
    if (lp->solution == nullptr || q.c->x_work == nullptr) return ZLMERR_NO_SOLN;
    if (end < begin) return 0;
    // This overwrites the same x_work buffer that cbq_node_x uses, and reads the relaxation's
    // values without looking for a direction.
    if (int st = lp_get_x(env, lp, q.c->x_work, 0, lp->data->ncols - 1); st != 0) return st;
    // The tolerance currently set in the controls wins when it is positive; otherwise the
    // environment's parameter decides.
    const double e = q.c->s.int_tol_cur > 0 ? q.c->s.int_tol_cur : param_dbl(env, ZLM_PARAM_EPINT);
    // types is indexed by the caller's column j, whereas x_work is indexed by the reduced column
    // r; the two agree only when the space is not mapped.
    const char* types = q.space.mapped ? q.space.lp->data->ctype : q.ctx->column_types;
    const bool careful = q.space.mapped || lp_is_scaled(lp);
    // Adding e before the floor catches values just below an integer. With e = 1e-5, 2.999995
    // floors to 3 and the difference is negative, so it counts as integral; 3.00002 leaves 2e-5
    // and counts as fractional.
    auto fractional = [e](double v) { return e < v - std::floor(v + e); };
    for (int j = begin; j <= end; ++j) {
        int& out = feas[j - begin];
        // Continuous columns are always feasible, and so is every column when the problem has no
        // type array.
        if (types == nullptr || types[j] == 'C') {
            out = ZLM_INTEGER_FEASIBLE;
            continue;
        }
        const std::int32_t r = reduced_of(q.space, j);
        if (r < 0) {
            out = ZLM_IMPLIED_INTEGER_FEASIBLE;
            continue;
        }
        const double v = q.c->x_work[r];
        out = fractional(v) ? ZLM_INTEGER_INFEASIBLE : ZLM_INTEGER_FEASIBLE;
        // Only a verdict of infeasible is looked at again. With e = 1e-5, a value of 2.99998 is
        // fractional, but if both node bounds are 3 the column is reported feasible. Bounds closer
        // than 1e-10 count as fixed.
        if (out == ZLM_INTEGER_INFEASIBLE && careful) {
            // A column the node has fixed is judged by where it is fixed.
            double lo = 0, up = 0;
            if (lp_get_lb(env, lp, &lo, r, r) == 0 && lp_get_ub(env, lp, &up, r, r) == 0 &&
                std::fabs(up - lo) < 1e-10)
                out = fractional(lo) ? ZLM_INTEGER_INFEASIBLE : ZLM_INTEGER_FEASIBLE;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- bounds

int cbq_global_bounds(zlmenv* env, void* cbdata, int wherefrom, double* bound, int begin, int end, bool upper) {
    range_query q{};
    if (int st = open_range(env, cbdata, wherefrom, kCbWhereAll, kNeedNodeLp | kNeedState, bound != nullptr,
                            upper ? "ZLMgetcallbackglobalub" : "ZLMgetcallbackgloballb", begin, end, &q);
        st != 0)
        return st;
    const mip_solve_state* s = q.ctx->state;
    // These arrays are indexed by searched column and may be null, in which case the searched
    // problem's own bounds answer below.
    const double* global = upper ? s->global_ub : s->global_lb;
    zlmlp* searched = q.ctx->problem != nullptr ? q.ctx->problem : q.ctx->node_lp;
    if (!q.space.mapped && global != nullptr) {
        for (int j = begin; j <= end; ++j) bound[j - begin] = global[j];
        return 0;
    }
    // Built once outside the loop. In an unmapped space it computes nothing and is never
    // consulted, because reduced_of then returns j itself.
    removed_columns removed(env, q.space, q.ctx->user_problem);
    for (int j = begin; j <= end; ++j) {
        const std::int32_t r = reduced_of(q.space, j);
        double v = 0;
        if (r < 0)
            v = removed.bound(j, upper);
        else if (global != nullptr)
            v = global[r];
        else if (int st = upper ? lp_get_ub(env, searched, &v, r, r) : lp_get_lb(env, searched, &v, r, r); st != 0)
            return st;
        bound[j - begin] = v;
    }
    return 0;
}

// Answers for one side only. Columns still in the searched problem go through
// mpre_round_int_bounds; removed ones start from the value or bound presolve left them and are
// then tightened by the node's pending changes.
int cbq_node_bounds(zlmenv* env, void* cbdata, int wherefrom, double* bound, int begin, int end, bool upper) {
    range_query q{};
    if (int st = open_range(env, cbdata, wherefrom, kCbWhereNot112, kNeedNodeLp | kNeedControls, bound != nullptr,
                            upper ? "ZLMgetcallbacknodeub" : "ZLMgetcallbacknodelb", begin, end, &q);
        st != 0)
        return st;
    if (end < begin) return 0;
    callback_context* ctx = q.ctx;
    search_controls* c = q.c;
    // A node key is passed only when there is exactly one local node and the call does not come
    // from the node callback; in all other cases it is -1. The key is what lets
    // mpre_round_int_bounds find the box saved for that node.
    const std::int64_t key = c->cb_local_node_count == 1 && wherefrom != ZLM_CALLBACK_MIP_NODE &&
                                     c->cb_local_nodes[0] != nullptr
                                 ? c->cb_local_nodes[0]->created_at
                                 : -1;
    // These are types by searched column, matching the node relaxation's indices and not the
    // caller's.
    const char* types = ctx->column_types != nullptr ? ctx->column_types : ctx->problem->data->ctype;
    int flag = 0;
    if (!q.space.mapped) {
        // The side not asked for is passed as null. Results are written from index 0, so bound
        // receives column begin first.
        const int st = mpre_round_int_bounds(env, ctx->state, ctx->node_lp, c, types, key, upper ? nullptr : bound,
                                             upper ? bound : nullptr, nullptr, begin, end, &flag);
        // This function fails with negative codes only, so a result of zero or more is success.
        return st < 0 ? st : 0;
    }
    removed_columns removed(env, q.space, ctx->user_problem);
    for (int j = begin; j <= end; ++j) {
        const std::int32_t r = reduced_of(q.space, j);
        double v = 0;
        if (r >= 0) {
            // Neighbouring unreduced columns need not be neighbours after presolve, so each is
            // asked for alone as the range r..r, with v as a one-element output.
            const int st = mpre_round_int_bounds(env, ctx->state, ctx->node_lp, c, types, key, upper ? nullptr : &v,
                                                 upper ? &v : nullptr, nullptr, r, r, &flag);
            if (st < 0) return st;
        } else {
            v = removed.bound(j, upper);
            // The changes pending for the node on the unreduced column.
            const bound_change_list* pending = c->bounds_second;
            // Entries are matched by unreduced index, and several for one column combine to the
            // tightest: a lower bound of 0 with pending 'L' values 2 and 1 ends at 2. A null list
            // skips the loop.
            for (std::int32_t k = 0; pending != nullptr && k < pending->count; ++k) {
                if (pending->column[k] != j) continue;
                if (!upper && pending->kind[k] == 'L') v = std::max(v, pending->value[k]);
                if (upper && pending->kind[k] == 'U') v = std::min(v, pending->value[k]);
            }
        }
        bound[j - begin] = v;
    }
    return 0;
}

}  // namespace zelmo
