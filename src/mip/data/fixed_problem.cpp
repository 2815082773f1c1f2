// Continuous copies of a MIP: the fixed copy of a fixed problem, in which
// the discrete columns sit at the values of a solution so that duals and
// reduced costs of that solution can be computed, and the node LP on which
// the search solves its relaxations. Both copy the linear data without
// growth room and round the bounds of integer columns.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/attached.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_records.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"

// Quadratic parts, the incumbent store, the solution pool and the lazy
// constraints belong to other areas.

namespace zelmo {

int qp_clone_qobj(zlmenv* env, const zlmlp* src, zlmlp* dst);
int qcp_copy_qconstrs(zlmenv* env, zlmlp* lp, const qconstr_set* src, int flag);
int pool_get_x(zlmenv* env, zlmlp* lp, int soln, double* x, int begin, int end);
int mip_num_lazy(const zlmlp* lp);
int mip_get_lazy(zlmenv* env, zlmlp* lp, int* count, std::int64_t* nnz, const double** rhs, const char** sense,
                 const std::int64_t** beg, const int** ind, const double** val);
int mip_get_lazy_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                       std::int64_t* surplus, int begin, int end);

namespace {

constexpr int kParamEpInt = 2010;
constexpr int kConIndicator = 6;
constexpr int kFlagKeepIndicators = 1;
// A binary whose bounds differ by more than this is given [0, 1].
constexpr double kBinaryGap = 1e-10;
// Room of a lazy constraint's name.
constexpr int kLazyNameBytes = 255;

mem_allocator* alloc(zlmenv* env) { return env_allocator(env); }

void drop(zlmenv* env, zlmlp** lp) {
    if (*lp == nullptr) return;
    // The address is kept because env_detach still needs it as a key after lp_destroy has been
    // handed the caller's pointer; the object behind it is not read again.
    zlmlp* old = *lp;
    lp_destroy(env, lp, 1);
    env_detach(env, kAttachProblem, old);
}


// Row values of x on lp: rhs minus activity, activity minus rhs for
// ranged rows.
int row_slacks(zlmenv* env, const zlmlp* lp, const double* x, double** out) {
    // Activities are summed column by column into s, then turned into row values in place. With
    // rhs 10 and activity 7 a ranged row gets -3 and any other row 3. The caller owns the array
    // and frees it; on failure *out is not written.
    const lp_data* d = lp->data;
    double* s = blk_calloc<double>(alloc(env), d->nrows);
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        // A column ends at matbeg + matcnt, not at the next column's start, since there may be
        // unused room between columns.
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) s[d->matind[p]] += d->matval[p] * x[j];
        work += static_cast<std::uint64_t>(d->matcnt[j]);
    }
    for (std::int32_t i = 0; i < d->nrows; ++i) s[i] = d->sense[i] == 'R' ? s[i] - d->rhs[i] : d->rhs[i] - s[i];
    clk_charge_env(env, work + static_cast<std::uint64_t>(d->nrows));
    *out = s;
    return 0;
}

// The lazy constraints that are active or nearly so at x become rows of the
// fixed copy, so that its duals see them.
int add_lazy_rows(zlmenv* env, zlmlp* lp, zlmlp* copy, const double* x) {
    if (lp->data->lazycons == nullptr || mip_num_lazy(lp) <= 0)
        return 0;
    int count = 0;
    std::int64_t nnz = 0;
    const double* rhs = nullptr;
    const char* sense = nullptr;
    const std::int64_t* beg = nullptr;
    const int* ind = nullptr;
    const double* val = nullptr;
    if (int rc = mip_get_lazy(env, lp, &count, &nnz, &rhs, &sense, &beg, &ind, &val); rc != 0) return rc;
    const double eps = param_dbl(env, kParamEpRhs);
    char name[kLazyNameBytes + 1];
    for (int r = 0; r < count; ++r) {
        // The last constraint has no following start to end at, so it ends at nnz.
        const std::int64_t end = r + 1 < count ? beg[r + 1] : nnz;
        // g is activity minus right-hand side: negative means a 'G' constraint is violated,
        // positive an 'L' one.
        double g = -rhs[r];
        for (std::int64_t p = beg[r]; p < end; ++p) g += val[p] * x[ind[p]];
        // The tolerance grows with the right-hand side but never falls below that for 100. With
        // rhs 50 and eps 1e-6, h is 1e-4: a 'G' constraint at activity 50.00005 becomes a row, one
        // at 50.001 does not. Violated constraints pass the test too, and equalities are always
        // taken.
        const double h = std::max(std::fabs(rhs[r]), 100.0) * eps;
        const bool near = sense[r] == 'E' || (sense[r] == 'G' && g < h) || (sense[r] == 'L' && -g < h);
        if (!near) continue;
        name[0] = '\0';
        char* ptr = nullptr;
        std::int64_t surplus = 0;
        // A constraint set without names gets l1, l2 and so on by position. Any other failure to
        // read the name only leaves it empty; the row is added all the same.
        const int st = mip_get_lazy_names(env, lp, &ptr, name, kLazyNameBytes, &surplus, r, r);
        if (st == ZLMERR_NO_NAMES)
            std::snprintf(name, sizeof name, "l%lld", static_cast<long long>(r) + 1);
        else if (st != 0)
            name[0] = '\0';
        // ind and val are already advanced to this constraint, so its one row begins at 0.
        const std::int64_t zero = 0;
        const char* names[] = {name};
        if (int rc = lp_add_rows(env, copy, 0, 1, end - beg[r], &rhs[r], &sense[r], &zero, ind + beg[r],
                                 val + beg[r], nullptr, names);
            rc != 0)
            return rc;
    }
    return 0;
}

// The build of a fixed problem at x with integrality tolerance tol; the
// copy is left in lp->base and made continuous by the caller.
int build_at(zlmenv* env, zlmlp* lp, const double* x, double tol) {
    // The copy hangs on lp->base from here on. When a later step fails it is left there half
    // built, and mip_build_fixed drops it.
    if (int rc = mip_fixed_copy_create(env, lp); rc != 0) return rc;
    zlmlp* copy = lp->base;
    lp_data* d = lp->data;
    mem_allocator* a = alloc(env);
    const std::int32_t c0 = d->ncols;
    // General constraints or semi columns mean the copy is linearised first, which may add
    // columns; the point then has to be extended to match. Otherwise the copy keeps the c0 columns
    // of lp and x is used as given.
    bool needs_mip_cols = d->gencons != nullptr && d->gencons->total > 0;
    for (std::int32_t j = 0; j < c0 && !needs_mip_cols && d->ctype != nullptr; ++j)
        needs_mip_cols = d->ctype[j] == 'S' || d->ctype[j] == 'N';
    double* own_x = nullptr;
    double* slacks = nullptr;
    const char* types = d->ctype;
    char* work_types = nullptr;
    // From here errors are carried in rc instead of returned, so that every path reaches the frees
    // at the end. A new step that can fail must be guarded by rc == 0 in the same way.
    int rc = 0;
    if (needs_mip_cols) {
        if (d->gencons != nullptr) rc = gc_store_clone(env, copy, d->gencons);
        copy->copy_mark = kLpWorkingCopy;
        if (rc == 0 && d->ctype != nullptr) {
            // Sized by the copy's column capacity, as its type array must have room for added
            // columns. Once mip_install_ctype succeeds the array belongs to the copy; only on
            // failure is it freed here.
            char* ct = blk_alloc<char>(a, copy->data->colcap > c0 ? copy->data->colcap : c0);
            if (ct == nullptr) {
                rc = ZLMERR_NO_MEMORY;
            } else {
                std::memcpy(ct, d->ctype, static_cast<std::size_t>(c0));
                rc = mip_install_ctype(env, copy, ct);
                if (rc != 0) mem_free(a, ct);
            }
        }
        if (rc == 0) rc = gc_linearise(env, copy, nullptr, kFlagKeepIndicators, 0, 0);
        const std::int32_t c1 = copy->data->ncols;
        if (rc == 0 && (own_x = blk_calloc<double>(a, c1)) == nullptr) rc = ZLMERR_NO_MEMORY;
        if (rc == 0) {
            // The first c0 entries are the caller's point, and gc_reform_complete works out the
            // rest from them. x is then redirected, so that all code below sees one value for each
            // column of the copy.
            std::memcpy(own_x, x, sizeof(double) * static_cast<std::size_t>(c0));
            rc = gc_reform_complete(env, copy, own_x);
            x = own_x;
        }
        // A private copy of the letters, because the fixing loop rewrites the semi ones. If the
        // copy has no type array, types becomes null and that loop is skipped.
        if (rc == 0 && copy->data->ctype != nullptr) {
            work_types = blk_alloc<char>(a, c1);
            if (work_types == nullptr) rc = ZLMERR_NO_MEMORY;
            else std::memcpy(work_types, copy->data->ctype, static_cast<std::size_t>(c1));
        }
        types = work_types;
    } else if (types != nullptr) {
        work_types = blk_alloc<char>(a, c0);
        if (work_types == nullptr) rc = ZLMERR_NO_MEMORY;
        else std::memcpy(work_types, types, static_cast<std::size_t>(c0));
        types = work_types;
    }
    // The copy starts from x and its row values; basis statuses come only
    // from an incumbent of a search, which a fixing at given values has not.
    if (rc == 0) rc = row_slacks(env, copy, x, &slacks);
    if (rc == 0) rc = lp_copy_start(env, copy, nullptr, nullptr, x, slacks, nullptr, nullptr);
    const std::int32_t n = copy->data->ncols;
    std::int32_t* col = nullptr;
    char* lu = nullptr;
    double* bd = nullptr;
    char* mark = nullptr;
    if (rc == 0) {
        // Room for n entries is enough because mark lets a column be listed only once across the
        // three passes below.
        col = blk_alloc<std::int32_t>(a, n);
        lu = blk_alloc<char>(a, n);
        bd = blk_alloc<double>(a, n);
        mark = blk_calloc<char>(a, n);
        if (col == nullptr || lu == nullptr || bd == nullptr || mark == nullptr) rc = ZLMERR_NO_MEMORY;
    }
    std::int32_t cnt = 0;
    // Records a column to be held at its value; nothing changes in the copy until the single
    // lp_chg_bds call below. The letter 'B' here means both bounds, not binary. The value is taken
    // unrounded, so an integer column at 2.9999999 is fixed at exactly that.
    auto fix = [&](std::int32_t j) {
        mark[j] = 1;
        col[cnt] = j;
        lu[cnt] = 'B';
        bd[cnt] = x[j];
        ++cnt;
    };
    for (std::int32_t j = 0; rc == 0 && types != nullptr && j < n; ++j) {
        const char t = work_types[j];
        if (t == 'C') continue;
        double lb = 0.0;
        if ((rc = lp_get_lb(env, copy, &lb, j, j)) != 0) break;
        // A semi column is on when its value reaches the threshold within the relative tolerance.
        // With lower bound 2 and tol 1e-5, a value of 1.99998 or more leaves it free to move,
        // while 0 fixes it at 0. A lower bound of 0 makes every value count as on.
        if (t == 'S' || t == 'N') {
            work_types[j] = t == 'S' ? 'C' : 'I';
            if (std::fabs(x[j]) >= lb * (1.0 - tol)) continue;  // on: left free
        }
        fix(j);
    }
    // Set members at zero are fixed there so that the set's condition holds in the copy, and
    // nonzero members stay free unless already fixed by type. begin[count] is the length of all
    // sets' lists together, so one loop covers them; mark handles a column that is in several
    // sets.
    if (rc == 0 && d->sos != nullptr) {
        const sos_data* s = d->sos;
        for (std::int64_t k = 0; k < s->begin[s->count]; ++k) {
            const std::int32_t j = s->index[k];
            if (j < n && mark[j] == 0 && std::fabs(x[j]) < tol) fix(j);
        }
    }
    // An indicator's column decides whether its constraint applies, so it is fixed whatever the
    // type pass did. A negative index means there is no column to fix.
    if (rc == 0 && d->gencons != nullptr) {
        const int count = gc_count_of_kind(env, lp, d->gencons, kConIndicator);
        for (int i = 0; i < count; ++i) {
            const int j = ind_indicator_column(d->gencons, i);
            if (j >= 0 && j < n && mark[j] == 0) fix(j);
        }
    }
    if (rc == 0 && cnt > 0) rc = lp_chg_bds(env, copy, cnt, col, lu, bd);
    if (rc == 0 && copy->data->gencons != nullptr) rc = ind_add_fixed_rows(env, copy->data->gencons, copy, x);
    if (rc == 0) rc = add_lazy_rows(env, lp, copy, x);
    // The bounds and rows added above may still be pending; they have to be in the copy's stored
    // data before the caller changes its type.
    if (rc == 0) rc = chg_flush(env, copy);
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(cnt));
    mem_free_and_null(a, &col);
    mem_free_and_null(a, &lu);
    mem_free_and_null(a, &bd);
    mem_free_and_null(a, &mark);
    mem_free_and_null(a, &slacks);
    mem_free_and_null(a, &own_x);
    mem_free_and_null(a, &work_types);
    return rc;
}

}  // namespace

void mip_round_int_bounds(zlmenv* env, double* lb, double* ub, const char* ctype, std::int32_t n) {
    mip_round_type_bounds(env, lb, ub, ctype, n);
}

// Builds the continuous copy in lp->base, but does not fix anything yet. It also changes lp
// itself: any scaling is removed and the earlier copy is dropped before the pointer is
// overwritten. If a step after creation fails, the partial copy is destroyed.
int mip_fixed_copy_create(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    lp_unscale(env, lp);
    lp_drop_copy_a(env, lp);
    int rc = 0;
    zlmlp* copy = lp_create(env, &rc, lp->data->name);
    if (copy == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    lp->base = copy;
    rc = lp_copy_linear_once(env, lp, copy);
    if (rc == 0) rc = lp_copy_objname(env, copy, lp->data->objname);
    if (rc == 0 && lp->q_obj != nullptr)
        rc = qp_clone_qobj(env, lp, copy);
    if (rc == 0 && lp->qconstrs != nullptr && lp_has_qconstr_type(lp))
        rc = qcp_copy_qconstrs(env, copy, lp->qconstrs, 1);
    if (rc == 0 && lp_is_scaled(copy)) lp_unscale(env, copy);
    const lp_data* d = lp->data;
    if (rc == 0 && d->ctype != nullptr && d->nint > 0) {
        lp_data* c = copy->data;
        for (std::int32_t j = 0; j < c->ncols; ++j) {
            if (d->ctype[j] != 'B') continue;
            // A binary with bounds [0, 5] or an infinite bound becomes [0, 1], while one already
            // fixed at [1, 1] keeps its bounds. This comes before the rounding so that the
            // rounding sees the reset bounds.
            if (c->lb[j] <= -kInfBound || c->ub[j] >= kInfBound || c->ub[j] - c->lb[j] > kBinaryGap) {
                c->lb[j] = 0.0;
                c->ub[j] = 1.0;
            }
        }
        mip_round_int_bounds(env, c->lb, c->ub, d->ctype, c->ncols);
    }
    if (rc == 0 && lp->basis != nullptr) rc = lp_copy_basis_from(env, lp, copy);
    if (rc == 0) copy->data->objoffset = d->objoffset;
    if (rc != 0) drop(env, &lp->base);
    return rc;
}

int mip_build_fixed(zlmenv* env, zlmlp* lp, const double* values) {
    // Without values the problem's incumbent is the point: the one the
    // caller reads with the solution queries, mapped back to the unreduced
    // columns. A problem with none has nothing to fix at.
    if (values == nullptr) {
        const std::int32_t n = lp->data->ncols;
        // One element is allocated even without columns, so that x is never null on success; a
        // null passed to the call below would come straight back into this branch.
        double* x = blk_alloc<double>(alloc(env), n > 0 ? n : 1);
        if (x == nullptr) return ZLMERR_NO_MEMORY;
        int rc = n > 0 ? lp_get_x(env, lp, x, 0, n - 1) : 0;
        if (rc == ZLMERR_NO_MEMORY) {
            mem_free(alloc(env), x);
            return rc;
        }
        // Apart from lack of memory, every failure to read the point is reported as having no
        // solution. The recursive call gets real values and so takes the main path.
        rc = rc != 0 ? ZLMERR_NO_SOLN : mip_build_fixed(env, lp, x);
        mem_free(alloc(env), x);
        return rc;
    }
    // Kept for two uses: it selects the fixed and continuous types below, and it is put back when
    // the build fails.
    const std::int32_t before = lp->probtype;
    mip_ext* ext = lp->mip;
    mip_solve_state* saved = ext != nullptr ? ext->solve_state : nullptr;
    // The search state is detached while the copy is built, so that the routines called do not
    // find it through lp, and is attached again whether or not the build succeeded.
    if (ext != nullptr) ext->solve_state = nullptr;
    int rc = build_at(env, lp, values, param_dbl(env, kParamEpInt));
    if (lp->mip != nullptr) lp->mip->solve_state = saved;
    std::int32_t fixed = kProbFixedMilp;
    std::int32_t continuous = kProbLp;
    // The already fixed types are matched as well, so fixing a fixed problem again at another
    // point keeps its kind. Everything not quadratic falls back to the linear pair set above.
    if (before == kProbMiqcp || before == kProbFixedMiqcp) {
        fixed = kProbFixedMiqcp;
        continuous = kProbQcp;
    } else if (before == kProbMiqp || before == kProbFixedMiqp) {
        fixed = kProbFixedMiqp;
        continuous = kProbQp;
    }
    if (rc == 0) {
        zlmlp* copy = lp->base;
        // A copy without integer data is already of its continuous type.
        if (copy->data->ctype != nullptr || copy->probtype != continuous)
            rc = mip_chg_prob_type(env, copy, continuous, nullptr);
    }
    if (rc == 0) {
        // lp takes the fixed type only once its copy is complete and continuous. On failure the
        // copy goes and the former type returns, so the type never claims a copy that is not
        // there.
        lp->probtype = fixed;
    } else {
        lp_drop_copy_a(env, lp);
        lp->probtype = before;
    }
    return rc;
}

// Fixes at a solution of the pool. A soln of -1 passes no values on and needs no pool; any other
// number without a pool is an index error. The values are a temporary, freed after the type change
// whatever its result.
int mip_chg_prob_type_pool(zlmenv* env, zlmlp* lp, int type, int soln) {
    if (type != kProbFixedMilp && type != kProbFixedMiqp) return ZLMERR_BAD_PROB_TYPE;
    if (soln == -1) return mip_chg_prob_type(env, lp, type, nullptr);
    if (lp->pool == nullptr) return ZLMERR_INDEX_RANGE;
    const std::int32_t n = lp_num_cols(env, lp);
    double* x = blk_alloc<double>(alloc(env), n);
    if (x == nullptr) return ZLMERR_NO_MEMORY;
    int rc = pool_get_x(env, lp, soln, x, 0, n - 1);
    if (rc == 0) rc = mip_chg_prob_type(env, lp, type, x);
    mem_free(alloc(env), x);
    return rc;
}

}  // namespace zelmo
