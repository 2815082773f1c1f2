// Minimum and maximum constraints: the record, the kinds' operations and the
// adders. The two kinds are mirror images: everything is written once for a
// direction sign s (+1 minimum, -1 maximum) so that max(...) = -min(-...).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/gc_kinds.hpp"
#include "gencons/indicators.hpp"
#include "gencons/minmax.hpp"
#include "mip/lazy_completion.hpp"
#include "mip/mip.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;
constexpr int kParamPreind = 1030;
constexpr int kParamEpRhs = 1016;
constexpr std::int32_t kChgGencons = 11;
// The choice binaries only imply: z = 1 puts y at its operand (the row
// e_i(x) - y >= 0 holds the other side), and at least one z is 1. The
// converse (z = 0 only when the operand lies above y) would be enforced
// with the converse's strictness gap and would cut off every point where
// a second operand lies within that gap of the minimum without being it.
constexpr int kIndIf = 1;

// The constant takes part unless it lies at the neutral infinity.
bool has_constant(double c, double s) { return s > 0 ? c < kInf : c > -kInf; }

minmax_record* minmax_new(zlmenv* env, int nexpr, int* status) {
    const std::uint64_t bytes = sizeof(minmax_record) + sizeof(gc_lin_expr) * static_cast<std::uint64_t>(nexpr);
    auto* r = static_cast<minmax_record*>(mem_calloc(env_allocator(env), 1, bytes));
    if (r == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    r->exprs = reinterpret_cast<gc_lin_expr*>(r + 1);
    r->nexpr = nexpr;
    r->bin_mode = 1;
    if (int rc = gc_col_list_init(env, &r->result_col, 1); rc != 0) {
        mem_free(env_allocator(env), r);
        *status = rc;
        return nullptr;
    }
    return r;
}

void minmax_free(zlmenv* env, void** record) {
    if (record == nullptr || *record == nullptr) return;
    auto* r = static_cast<minmax_record*>(*record);
    for (std::int32_t i = 0; i < r->nexpr; ++i) gc_lin_expr_free(env, &r->exprs[i]);
    gc_col_list_free(env, &r->result_col);
    mem_free(env_allocator(env), r);
    *record = nullptr;
}

void minmax_free_data(zlmenv* env, void* data) { minmax_free(env, &data); }

int minmax_attach(gc_holder* h, void* record, detclock*, int, gc_store*) {
    auto* r = static_cast<minmax_record*>(record);
    r->result_col.ind_flag = 0;
    r->result_col.next = h->cols_list;
    h->cols_list = &r->result_col;
    for (std::int32_t i = 0; i < r->nexpr; ++i) {
        gc_col_list* head = &r->exprs[i].head;
        head->ind_flag = 0;
        head->next = h->exprs_list;
        h->exprs_list = head;
    }
    return 0;
}

int minmax_copy(zlmenv* env, const gc_holder*, const void* src, void** out) {
    *out = nullptr;
    const auto* s = static_cast<const minmax_record*>(src);
    int rc = 0;
    minmax_record* r = minmax_new(env, s->nexpr, &rc);
    if (r == nullptr) return rc;
    rc = gc_col_list_set(env, &r->result_col, s->result_col.count, s->result_col.indices);
    for (std::int32_t i = 0; rc == 0 && i < s->nexpr; ++i) rc = gc_lin_expr_copy(env, &r->exprs[i], &s->exprs[i]);
    if (rc != 0) {
        void* p = r;
        minmax_free(env, &p);
        return rc;
    }
    r->constant = s->constant;
    r->bin_mode = s->bin_mode;
    r->const_in = s->const_in;
    r->first_added = s->first_added;
    *out = r;
    return 0;
}

// s times the smallest of s * c (when present) and s * e_i(x): the minimum
// for s = +1, the maximum for s = -1.
double extreme_at(zlmenv* env, const minmax_record* r, const double* x, double s, bool with_constant) {
    double m = kInf;
    if (with_constant) m = s * r->constant;
    for (std::int32_t i = 0; i < r->nexpr; ++i) {
        const double v = s * gc_lin_activity(&r->exprs[i], x, clk_current(env));
        if (v < m) m = v;
    }
    return s * m;
}

int check_dir(zlmenv* env, const void* record, const double* x, double s) {
    const auto* r = static_cast<const minmax_record*>(record);
    if (r->result_col.count != 1 || r->result_col.indices[0] < 0) return 1;
    const double m = extreme_at(env, r, x, s, has_constant(r->constant, s));
    const double tol = param_dbl(env, kParamEpRhs);
    const double y = x[r->result_col.indices[0]];
    return y > m + tol || y < m - tol ? 0 : 1;
}

int min_check(zlmenv* env, const void* record, const double* x, const gc_holder*) {
    return check_dir(env, record, x, 1.0);
}
int max_check(zlmenv* env, const void* record, const double* x, const gc_holder*) {
    return check_dir(env, record, x, -1.0);
}

// The binaries: z_i = 1 where the result attains operand i.
int extend_dir(zlmenv* env, void* data, double* x, std::int32_t* flags, double s) {
    const auto* r = static_cast<const minmax_record*>(data);
    if (r->bin_mode != 1 || x == nullptr || r->result_col.count != 1) return 0;
    const std::int32_t y = r->result_col.indices[0];
    if (flags != nullptr && flags[y] == 0) return 0;
    const double tol = param_dbl(env, kParamEpRhs);
    const std::int32_t mark = s > 0 ? 2 : 1;
    for (std::int32_t i = 0; i < r->nexpr; ++i) {
        const gc_lin_expr& e = r->exprs[i];
        if (flags != nullptr) {
            bool known = true;
            for (std::int32_t k = 0; k < e.head.count && known; ++k) known = flags[e.head.indices[k]] != 0;
            if (!known) return 0;
        }
        const double v = gc_lin_activity(&e, x, clk_current(env));
        const std::int32_t z = r->first_added + i;
        x[z] = s * x[y] >= s * v - tol ? 1.0 : 0.0;
        if (flags != nullptr && flags[z] != -1) flags[z] = mark;
    }
    if (r->const_in == 1) {
        const std::int32_t z = r->first_added + r->nexpr;
        x[z] = s * x[y] >= s * r->constant - tol ? 1.0 : 0.0;
        if (flags != nullptr && flags[z] != -1) flags[z] = mark;
    }
    return 0;
}

int min_extend(zlmenv* env, void* data, double* x, std::int32_t* flags) { return extend_dir(env, data, x, flags, 1.0); }
int max_extend(zlmenv* env, void* data, double* x, std::int32_t* flags) { return extend_dir(env, data, x, flags, -1.0); }

// Without binaries the rows bound y on one side only: move it to the value.
int restore_dir(zlmenv* env, void* data, double* x, double s) {
    const auto* r = static_cast<const minmax_record*>(data);
    if (r->bin_mode != 0 || x == nullptr || r->result_col.count != 1) return 0;
    const std::int32_t y = r->result_col.indices[0];
    const double m = extreme_at(env, r, x, s, r->const_in == 1);
    if (s * x[y] < s * m) x[y] = m;
    return 0;
}

int min_restore(zlmenv* env, void* data, double* x) { return restore_dir(env, data, x, 1.0); }
int max_restore(zlmenv* env, void* data, double* x) { return restore_dir(env, data, x, -1.0); }

const gc_reform_ops kMinReformOps = {minmax_free_data, min_extend, min_restore};
const gc_reform_ops kMaxReformOps = {minmax_free_data, max_extend, max_restore};

int add_row(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* ind, const double* val, char sense,
            double rhs) {
    const std::int64_t beg = 0;
    return gc_add_rows(env, lp, 1, n, &rhs, &sense, &beg, ind, val, nullptr);
}

// The row e(x) - y of one operand, with y once: an operand that holds the
// result itself (y = max(y, x)) would otherwise list y twice, and the LP and
// MIP presolves take a row to hold at most one entry per column. The other
// entries keep their order; a y that cancels is left out. Returns the length.
std::int32_t operand_row(const gc_lin_expr& e, std::int32_t y, std::int32_t* ind, double* val) {
    std::int32_t len = 0, at = -1;
    for (std::int32_t k = 0; k < e.head.count; ++k) {
        const std::int32_t j = e.head.indices[k];
        if (j == y && at >= 0) {
            val[at] += e.values[k];
            continue;
        }
        if (j == y) at = len;
        ind[len] = j;
        val[len] = e.values[k];
        ++len;
    }
    if (at < 0) {
        ind[len] = y;
        val[len] = -1.0;
        return len + 1;
    }
    val[at] -= 1.0;
    if (val[at] != 0.0) return len;
    for (std::int32_t k = at + 1; k < len; ++k) {
        ind[k - 1] = ind[k];
        val[k - 1] = val[k];
    }
    return len - 1;
}

int linearise_dir(zlmenv* env, zlmlp* lp, void* record, double s) {
    auto* r = static_cast<minmax_record*>(record);
    if (r->result_col.count != 1 || r->result_col.indices[0] < 0) return 0;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const std::int32_t y = r->result_col.indices[0];
    const std::int32_t n = r->nexpr;
    const std::int32_t f = lp->data->ncols;
    const double c = r->constant;
    const char row_le = s > 0 ? 'L' : 'G';  // y on the side of the constant
    const char row_ge = s > 0 ? 'G' : 'L';  // operand against y
    // L: no operand can go below it (for the maximum, mirrored).
    double bound = kInf;
    if (param_int(env, kParamPreind) != 0) {
        const lp_data* d = lp->data;
        for (std::int32_t i = 0; i < n; ++i) {
            double lo = 0.0, hi = 0.0;
            gc_lin_act_bounds(&r->exprs[i], d->lb, d->ub, d->ctype, &lo, &hi, clk_current(env));
            const double v = s > 0 ? lo : -hi;
            if (v < bound) bound = v;
        }
    } else {
        bound = -kInf;
    }
    const double one = 1.0;
    std::int32_t k_const = 0;
    if (has_constant(c, s)) {
        if (s * c <= bound) return add_row(env, lp, 1, &y, &one, 'E', c);
        if (int rc = add_row(env, lp, 1, &y, &one, row_le, c); rc != 0) return rc;
        r->const_in = 1;
        k_const = 1;
    } else if (n == 0) {
        return add_row(env, lp, 1, &y, &one, 'E', s * kInf);
    } else {
        r->const_in = 0;
    }
    r->first_added = f;
    const int lock = gc_column_lock_sign(env, lp, y);
    r->bin_mode = lock == (s > 0 ? 1 : -1) ? 0 : 1;
    const std::int32_t nz = n + k_const;
    int rc = 0;
    if (r->bin_mode == 1) {
        mem_allocator* a = env_allocator(env);
        auto* types = static_cast<char*>(mem_alloc(a, static_cast<std::uint64_t>(nz)));
        if (types == nullptr) return ZLMERR_NO_MEMORY;
        std::memset(types, 'B', static_cast<std::size_t>(nz));
        rc = gc_add_cols(env, lp, nz, nullptr, nullptr, nullptr, types, nullptr);
        mem_free(a, types);
        if (rc != 0) return rc;
    }
    // Rows e_i(x) - y >= 0 (<= 0 for the maximum), and the indicators by
    // which z_i = 1 makes the operand reach y.
    mem_allocator* a = env_allocator(env);
    std::int32_t longest = nz;
    for (std::int32_t i = 0; i < n; ++i)
        if (r->exprs[i].head.count + 1 > longest) longest = r->exprs[i].head.count + 1;
    auto* ind = static_cast<std::int32_t*>(mem_alloc(a, sizeof(std::int32_t) * static_cast<std::uint64_t>(longest + 1)));
    auto* val = static_cast<double*>(mem_alloc(a, sizeof(double) * static_cast<std::uint64_t>(longest + 1)));
    if (ind == nullptr || val == nullptr) rc = ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; rc == 0 && i < n; ++i) {
        const gc_lin_expr& e = r->exprs[i];
        const std::int32_t len = operand_row(e, y, ind, val);
        rc = add_row(env, lp, len, ind, val, row_ge, 0.0);
        if (rc == 0 && r->bin_mode == 1)
            rc = ind_add_silent(env, lp, f + i, 0, len, row_le, 0.0, ind, val, kIndIf, nullptr);
    }
    if (rc == 0 && r->bin_mode == 1) {
        if (k_const == 1) rc = ind_add_silent(env, lp, f + n, 0, 1, row_ge, c, &y, &one, kIndIf, nullptr);
        for (std::int32_t k = 0; k < nz; ++k) {
            ind[k] = f + k;
            val[k] = 1.0;
        }
        if (rc == 0) rc = add_row(env, lp, nz, ind, val, 'G', 1.0);
    }
    mem_free(a, ind);
    mem_free(a, val);
    if (rc != 0) return rc;
    void* copy = nullptr;
    if (rc = minmax_copy(env, nullptr, r, &copy); rc != 0) return rc;
    rc = gc_reform_attach(env, lp, s > 0 ? &kMinReformOps : &kMaxReformOps, copy);
    if (rc != 0) minmax_free(env, &copy);
    return rc;
}

int min_linearise(zlmenv* env, zlmlp* lp, void* record, gc_holder*) { return linearise_dir(env, lp, record, 1.0); }
int max_linearise(zlmenv* env, zlmlp* lp, void* record, gc_holder*) { return linearise_dir(env, lp, record, -1.0); }

}  // namespace

const gc_kind_ops kMinKindOps = {minmax_free, minmax_attach, minmax_copy, min_linearise, nullptr, min_check, nullptr};
const gc_kind_ops kMaxKindOps = {minmax_free, minmax_attach, minmax_copy, max_linearise, nullptr, max_check, nullptr};

int minmax_add(zlmenv* env, zlmlp* lp, int kind, int y, int nexpr, std::int64_t nnz, const std::int64_t* beg,
               double constant, const int* ind, const double* val, const char* name, bool notify) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (!lp_is_single_problem(lp)) return ZLMERR_NOT_ONE_PROBLEM;
    if (nexpr < 0 || nnz < 0) return ZLMERR_BAD_ARGUMENT;
    if (nexpr > 0 && beg == nullptr) return ZLMERR_NULL_POINTER;
    if (nnz > 0 && (ind == nullptr || val == nullptr)) return ZLMERR_NULL_POINTER;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    // Indices outside the columns would reach the reference counts and the
    // checks at a point: refused before anything is filed.
    const std::int32_t ncols = lp->data->ncols;
    if (y < 0 || y >= ncols) return ZLMERR_INDEX_RANGE;
    for (int i = 0; i < nexpr; ++i) {
        const std::int64_t b = beg[i], e = i + 1 < nexpr ? beg[i + 1] : nnz;
        if (b < 0 || e < b || e > nnz) return ZLMERR_BAD_ARGUMENT;
    }
    for (std::int64_t k = 0; k < nnz; ++k)
        if (ind[k] < 0 || ind[k] >= ncols) return ZLMERR_INDEX_RANGE;
    if (name != nullptr && names_has_control_char(name)) return ZLMERR_CNTRL_IN_NAME;
    if (notify) chg_notify(env, lp, kChgGencons);
    int rc = 0;
    minmax_record* r = minmax_new(env, nexpr, &rc);
    if (r == nullptr) return rc;
    r->constant = constant;
    rc = gc_col_list_set(env, &r->result_col, 1, &y);
    for (int i = 0; rc == 0 && i < nexpr; ++i) {
        const std::int64_t b = beg[i], e = i + 1 < nexpr ? beg[i + 1] : nnz;
        rc = gc_lin_expr_set(env, &r->exprs[i], static_cast<int>(e - b), ind + b, val + b);
    }
    if (rc == 0) rc = gc_add(env, lp, r, kind, name);
    if (rc != 0) {
        void* p = r;
        minmax_free(env, &p);
    }
    clk_charge_env(env, static_cast<std::uint64_t>(nnz) + static_cast<std::uint64_t>(nexpr));
    return rc;
}

namespace {

// y's distance from its extreme at x, against the tolerance f times the
// largest of 1, the extreme, y and each operand's largest term: the size a
// row of the same terms is held to.
double result_miss(zlmenv* env, const minmax_record* r, const double* x, double s, double f, double* extreme) {
    const double m = extreme_at(env, r, x, s, has_constant(r->constant, s));
    const double y = x[r->result_col.indices[0]];
    double size = std::max({1.0, std::fabs(m), std::fabs(y)});
    if (has_constant(r->constant, s)) size = std::max(size, std::fabs(r->constant));
    for (std::int32_t i = 0; i < r->nexpr; ++i) {
        const gc_lin_expr& e = r->exprs[i];
        for (std::int32_t k = 0; k < e.head.count; ++k)
            size = std::max(size, std::fabs(e.values[k] * x[e.head.indices[k]]));
    }
    *extreme = m;
    // Written so that a NaN counts as a miss.
    const double d = std::fabs(y - m);
    return d <= f * size ? 0.0 : (std::isnan(d) ? kInf : d);
}

template <class Visit>
void each_result(zlmenv* env, zlmlp* lp, Visit visit) {
    const gc_store* st = lp->data->gencons;
    if (st == nullptr || st->linearised != 0) return;
    gc_store* s = gc_store_synced(env, lp);
    if (s == nullptr) return;
    for (const int kind : {kGcMinExpr, kGcMaxExpr}) {
        if (kind >= s->nlists) continue;
        const gc_kind_list& l = s->lists[kind];
        for (std::int32_t k = 0; k < l.count; ++k) {
            const auto* r = static_cast<const minmax_record*>(l.holders[k]->record);
            if (r == nullptr || r->result_col.count != 1 || r->result_col.indices[0] < 0 ||
                r->result_col.indices[0] >= lp->data->ncols)
                continue;
            visit(r, kind == kGcMinExpr ? 1.0 : -1.0);
        }
    }
}

}  // namespace

bool minmax_results_hold(zlmenv* env, zlmlp* lp, const double* x, double f) {
    bool holds = true;
    each_result(env, lp, [&](const minmax_record* r, double s) {
        double m = 0.0;
        if (result_miss(env, r, x, s, f, &m) > 0.0) holds = false;
    });
    return holds;
}

bool minmax_settle_results(zlmenv* env, zlmlp* lp, double* x, double f) {
    bool moved = false;
    // A result may be another's operand: a few passes settle a chain.
    for (int pass = 0; pass < 4; ++pass) {
        bool again = false;
        each_result(env, lp, [&](const minmax_record* r, double s) {
            double m = 0.0;
            if (result_miss(env, r, x, s, f, &m) > 0.0 && std::isfinite(m)) {
                x[r->result_col.indices[0]] = m;
                again = true;
            }
        });
        if (!again) break;
        moved = true;
    }
    return moved;
}

int gc_column_lock_sign(zlmenv* env, zlmlp* lp, int j) {
    constexpr int kParamIndLevel = 1107;
    if (param_int(env, kParamIndLevel) == 0) return 0;
    // A one-sided form leaves the result free to fall short of its
    // definition and counts on the restore after a solve to put it back;
    // a file has no such step, and a reader of it would get a model with
    // more points than the user's (y = min(...) written as y <= each
    // operand, read back and solved, gave a y far below the minimum).
    if ((lp->copy_mark & kLpWriterCopy) != 0) return 0;
    const lp_data* d = lp->data;
    if (j < 0 || j >= d->ncols) return 0;
    if (gc_col_ref_count(lp, j) > 1) return 0;
    if (d->obj[j] != 0.0) return 0;
    // Quadratic terms and special ordered sets tie the column in ways the
    // row locks do not see.
    if (lp_has_qobj(lp) || lp->qconstrs != nullptr) return 0;
    // So do rows outside the matrix: lazy constraints, a lazy-constraint
    // callback's rows and an incumbent callback that may refuse a point.
    // A one-sided form built from the matrix's locks let y leave f on the
    // side a lazy row forbids, and the restore that puts y back on f broke
    // that row in the reported optimum.
    if (mip_solutions_need_check(env, lp, nullptr) != 0) return 0;
    if (d->sos != nullptr) {
        const std::int64_t total = d->sos->count > 0 ? d->sos->begin[d->sos->count] : 0;
        for (std::int64_t k = 0; k < total; ++k)
            if (d->sos->index[k] == j) return 0;
    }
    int up = 0, down = 0;
    const std::int64_t end = d->matbeg[j] + d->matcnt[j];
    for (std::int64_t k = d->matbeg[j]; k < end; ++k) {
        const double a = d->matval[k];
        if (a == 0.0) continue;
        const char sense = d->sense[d->matind[k]];
        if (sense != 'L' && sense != 'G') return 0;
        if ((sense == 'L') == (a > 0)) ++up;
        else ++down;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(d->matcnt[j]));
    if (up == 0) return 1;
    return down == 0 ? -1 : 0;
}

}  // namespace zelmo
