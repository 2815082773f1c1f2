// Indicator constraints rewritten as one-column implications of the
// problem's compact table: a multi-term linear part gets a defined column,
// the converse of an equality two split binaries, and big-M rows are added
// only when their limit asks. Reformulation nodes fill the added columns of
// a point.
#include "gencons/ind_linearize.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/cuts/generators/cut_tighten.hpp"
#include "mip/mip.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// The hook through which the general-constraint linearisation ends.
int gc_rewrite_indicators(zlmenv* env, zlmlp* lp, const std::int32_t* row_marks);

namespace {

constexpr double kInf = 1e20;
constexpr int kParamEpRhs = 1016;
constexpr int kParamPreind = 1030;
constexpr int kParamReduce = 1057;
constexpr int kParamAggind = 1003;

const ind_record* record_at(const gc_store* s, int i) {
    return static_cast<const ind_record*>(s->lists[kGcIndicator].holders[i]->record);
}

// A name with a suffix, in a buffer of the environment (NULL for no name).
char* name_with(zlmenv* env, const char* base, const char* suffix) {
    if (base == nullptr) return nullptr;
    const std::size_t n = std::strlen(base) + std::strlen(suffix) + 1;
    auto* s = static_cast<char*>(mem_env_alloc(env, n));
    if (s != nullptr) std::snprintf(s, n, "%s%s", base, suffix);
    return s;
}

struct name_buf {
    zlmenv* env;
    char* p = nullptr;
    explicit name_buf(zlmenv* e) : env(e) {}
    ~name_buf() { mem_free(env_allocator(env), p); }
    // 1001 when a name was asked for and no memory was left.
    int set(const char* base, const char* suffix) {
        mem_free(env_allocator(env), p);
        p = name_with(env, base, suffix);
        return base != nullptr && p == nullptr ? ZLMERR_NO_MEMORY : 0;
    }
};

int add_row(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* ind, const double* val, char sense,
            double rhs, const char* name) {
    const std::int64_t beg = 0;
    const char* names[1] = {name};
    return lp_add_rows(env, lp, 0, 1, n, &rhs, &sense, &beg, ind, val, nullptr, name != nullptr ? names : nullptr);
}

// ---------------------------------------------------------------- reformulation records

struct defcol_record {
    std::int32_t y;
    gc_lin_expr part;
    double scale;
};

struct split_record {
    std::int32_t c;
    // The indicator column and whether it is active at 0: the split
    // binaries sum to 1 only where the indicator is off.
    std::int32_t z;
    int comp;
    double lower;
    double upper;
    gc_lin_expr part;
    double scale;
};

int defcol_fill(zlmenv* env, void* data, double* x, std::int32_t* marks) {
    auto* r = static_cast<defcol_record*>(data);
    x[r->y] = gc_lin_activity(&r->part, x, clk_current(env)) / r->scale;
    if (marks != nullptr && marks[r->y] != -1) marks[r->y] = 1;
    return 0;
}

int split_fill(zlmenv* env, void* data, double* x, std::int32_t* marks) {
    auto* r = static_cast<split_record*>(data);
    const double v = gc_lin_activity(&r->part, x, clk_current(env)) / r->scale;
    // An indicator that is on asks nothing of the converse, whatever the
    // row's value: both binaries stay 0 beside it. Off, the row fails on
    // the side of the value, so one of them is 1: a value that meets its
    // limit only to the feasibility tolerance still names its side.
    const bool on = (x[r->z] > 0.5) != (r->comp != 0);
    const bool below = v <= 0.5 * (r->lower + r->upper);
    x[r->c] = !on && below ? 1.0 : 0.0;
    x[r->c + 1] = !on && !below ? 1.0 : 0.0;
    if (marks != nullptr) {
        if (marks[r->c] != -1) marks[r->c] = 1;
        if (marks[r->c + 1] != -1) marks[r->c + 1] = 1;
    }
    return 0;
}

void defcol_free(zlmenv* env, void* data) {
    auto* r = static_cast<defcol_record*>(data);
    if (r == nullptr) return;
    gc_lin_expr_free(env, &r->part);
    mem_free(env_allocator(env), r);
}

void split_free(zlmenv* env, void* data) {
    auto* r = static_cast<split_record*>(data);
    if (r == nullptr) return;
    gc_lin_expr_free(env, &r->part);
    mem_free(env_allocator(env), r);
}

const gc_reform_ops kDefcolOps = {defcol_free, defcol_fill, nullptr};
const gc_reform_ops kSplitOps = {split_free, split_fill, nullptr};

// Attaches a record whose part is a copy of the given one; the record is
// freed here when it cannot be attached.
template <class R>
int attach_with_part(zlmenv* env, zlmlp* lp, R* r, const gc_lin_expr* part, const gc_reform_ops* ops) {
    int rc = gc_lin_expr_init(env, &r->part, 0);
    if (rc == 0) rc = gc_lin_expr_copy(env, &r->part, part);
    if (rc == 0) rc = gc_reform_attach(env, lp, ops, r);
    if (rc != 0) ops->free_data(env, r);
    return rc;
}

// ---------------------------------------------------------------- one constraint

struct lin_settings {
    double tol;
    double eps;
    double mlimit;
    int level;
};

lin_settings settings_of(zlmenv* env) {
    return {param_dbl(env, kParamEpRhs), param_dbl(env, kParamEpLin), param_dbl(env, kParamBigMLimit),
            param_int(env, kParamIndLevel)};
}

// The converse's rhs: b moved by the gap, then onto the lattice of the
// part's values when that is coarser than the gap.
int converse_limits(zlmenv* env, zlmlp* lp, const gc_lin_expr* part, double b, double eps, double* lo,
                    double* hi) {
    *hi = b + eps;
    *lo = b - eps;
    double d = 0;
    if (int rc = gc_lin_integral_step(env, part, lp->data->ctype, &d); rc != 0) return rc;
    if (d > eps && d == std::floor(d)) {
        *hi = std::ceil(*hi / d) * d;
        *lo = std::floor(*lo / d) * d;
    }
    return 0;
}

int linearise_part(zlmenv* env, zlmlp* lp, const ind_record* ir, const gc_lin_expr* part, double b, int type,
                   const char* name, const lin_settings& st);

// Greatest common step of two positive values within a tolerance (0 when
// the Euclid steps do not settle).
double common_step(double a, double b) {
    for (int it = 0; it < 64; ++it) {
        if (b <= 1e-10 * std::fmax(1.0, a)) return a;
        double r = std::fmod(a, b);
        if (r > b - 1e-10 * std::fmax(1.0, b)) r = 0;
        a = b;
        b = r;
    }
    return 0;
}

// Strengthening at the higher indicator levels, on a copy of the linear
// part: coefficient tightening (level 2 and up; 'G' as the negated 'L'),
// then division by the common step of an integral row (level 3 and up).
// *used tells whether the copy replaces the part.
int strengthen(zlmenv* env, zlmlp* lp, const gc_lin_expr* part, char s, double* b, int level, gc_lin_expr* copy,
               bool* used) {
    *used = false;
    const std::int32_t n = part->head.count;
    if (level <= 1 || part->constant != 0 || n >= 100 || s == 'E') return 0;
    if (int rc = gc_lin_expr_copy(env, copy, part); rc != 0) return rc;
    *used = true;
    const double sign = s == 'G' ? -1.0 : 1.0;
    double rb = sign * *b;
    for (std::int32_t k = 0; k < n; ++k) copy->values[k] *= sign;
    // The row stands in for the constraint, so only the steps that keep
    // its integer points run (mode 2); terms may leave it.
    const lp_data* d = lp->data;
    cut_tighten_row(env, d->ctype, d->lb, d->ub, 2, &copy->head.count, &rb, copy->head.indices, copy->values,
                    nullptr, nullptr);
    const std::int32_t m = copy->head.count;
    for (std::int32_t k = 0; k < m; ++k) copy->values[k] *= sign;
    *b = sign * rb;
    if (level > 2) {
        double step = 0;
        if (int rc = gc_lin_integral_step(env, copy, d->ctype, &step); rc != 0) return rc;
        step = std::fabs(step);
        if (step > 1.0000000001) {
            const double g = common_step(step, std::fabs(*b));
            if (g > 1.0000000001) {
                for (std::int32_t k = 0; k < m; ++k) copy->values[k] /= g;
                *b /= g;
            }
        }
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(n));
    return 0;
}

int linearise_one(zlmenv* env, zlmlp* lp, const ind_record* ir, int type, const char* name,
                  const lin_settings& st) {
    gc_lin_expr strong{};
    bool used = false;
    double b = ir->row.rhs;
    int rc = strengthen(env, lp, &ir->row.expr, ir->row.sense, &b, st.level, &strong, &used);
    if (rc == 0) rc = linearise_part(env, lp, ir, used ? &strong : &ir->row.expr, b, type, name, st);
    if (used) gc_lin_expr_free(env, &strong);
    return rc;
}

int linearise_part(zlmenv* env, zlmlp* lp, const ind_record* ir, const gc_lin_expr* part, double b, int type,
                   const char* name, const lin_settings& st) {
    lp_data* d = lp->data;
    const char s = ir->row.sense;
    const int comp = ind_complemented(ir);
    std::int32_t z;
    int rc = 0;
    if (ir->ind_cols.count < 1 || ir->ind_cols.indices[0] < 0) {
        const double zero = 0;
        const char bin = 'B';
        z = lp_num_cols(env, lp);
        if ((rc = gc_add_cols(env, lp, 1, nullptr, &zero, &zero, &bin, nullptr)) != 0) return rc;
    } else {
        z = ir->ind_cols.indices[0];
        if ((rc = reform_ind_make_binary(env, lp, z, st.tol)) != 0) return rc;
    }
    d = lp->data;
    if (part->head.count == 0) {
        const bool holds = (s == 'L' && b >= -st.tol) || (s == 'G' && b <= st.tol) ||
                           (s == 'E' && b >= -st.tol && b <= st.tol);
        if (holds && (type & kIndOnlyIf)) {
            if (comp) d->ub[z] = 0;
            else d->lb[z] = 1;
        }
        if (!holds && (type & kIndIf)) {
            if (comp) d->lb[z] = 1;
            else d->ub[z] = 0;
        }
        return 0;
    }
    if (type & kIndIf) {
        rc = reform_ind_add(env, lp, z, d->lb[z], d->ub[z], comp, part, s, b, 0, name);
        if (rc != 0) return rc;
    }
    if ((type & kIndOnlyIf) == 0) return 0;
    double lo = 0, hi = 0;
    if ((rc = converse_limits(env, lp, part, b, st.eps, &lo, &hi)) != 0) return rc;
    name_buf nm(env);
    if ((rc = nm.set(name, (type & kIndIf) ? ".split" : "")) != 0) return rc;
    d = lp->data;
    if (s == 'G') return reform_ind_add(env, lp, z, d->lb[z], d->ub[z], !comp, part, 'L', lo, 0, nm.p);
    if (s == 'L') return reform_ind_add(env, lp, z, d->lb[z], d->ub[z], !comp, part, 'G', hi, 0, nm.p);
    // An equality fails on one of two sides: a split binary for each.
    const double scale = std::fmax(1.0, gc_lin_mean_abs(part, clk_current(env)));
    lo /= scale;
    hi /= scale;
    std::int32_t y = -1;
    if ((rc = reform_define_column(env, lp, part, scale, nm.p, &y)) != 0) return rc;
    const std::int32_t c = lp_num_cols(env, lp);
    auto* sr = static_cast<split_record*>(mem_env_calloc(env, 1, sizeof(split_record)));
    if (sr == nullptr) return ZLMERR_NO_MEMORY;
    *sr = {c, z, comp, lo, hi, {}, scale};
    if ((rc = attach_with_part(env, lp, sr, part, &kSplitOps)) != 0) return rc;
    const double zeros[2] = {0, 0}, ones[2] = {1, 1};
    if ((rc = gc_add_cols(env, lp, 2, nullptr, zeros, ones, "BB", nullptr)) != 0) return rc;
    gc_lin_expr one{};
    const double unit = 1.0;
    if ((rc = gc_lin_expr_init(env, &one, 1)) != 0) return rc;
    rc = gc_lin_expr_set(env, &one, 1, &y, &unit);
    if (rc == 0) rc = reform_ind_add(env, lp, c, 0, 1, 0, &one, 'L', lo, 0, nm.p);
    name_buf nm2(env);
    if (rc == 0 && (type & kIndIf)) rc = nm2.set(nm.p, "2");
    if (rc == 0) rc = reform_ind_add(env, lp, c + 1, 0, 1, 0, &one, 'G', hi, 0, (type & kIndIf) ? nm2.p : nm.p);
    gc_lin_expr_free(env, &one);
    if (rc != 0) return rc;
    const std::int32_t ind[3] = {z, c, c + 1};
    const double val[3] = {comp ? -1.0 : 1.0, 1.0, 1.0};
    return add_row(env, lp, 3, ind, val, 'E', comp ? 0.0 : 1.0, nullptr);
}

}  // namespace

// Makes z a binary column, raising the count of non-continuous columns.
// Its bounds are cut to [0, 1] whatever its type was: a binary left with
// wider bounds (a general integer on [0, 3] made binary by its type
// alone, or a binary whose bounds a caller opened) reads as infeasible to
// the bound check that follows the rewriting, though 0 and 1 are in reach.
int reform_ind_make_binary(zlmenv* env, zlmlp* lp, std::int32_t z, double tol) {
    lp_data* d = lp->data;
    if (d->ctype == nullptr)
        if (int rc = mip_ctype_alloc(env, lp); rc != 0) return rc;
    char& t = d->ctype[z];
    if (t == 'C') ++d->nint;
    if (t == 'N' || t == 'S') {
        if (d->lb[z] > 1 + tol) d->ub[z] = 0;
        d->lb[z] = 0;
    }
    t = 'B';
    d->lb[z] = std::fmax(d->lb[z], 0.0);
    d->ub[z] = std::fmin(d->ub[z], 1.0);
    lp_set_type(lp);
    return 0;
}


// ---------------------------------------------------------------- interfaces

int reform_define_column(zlmenv* env, zlmlp* lp, const gc_lin_expr* part, double scale, const char* name,
                         std::int32_t* out) {
    const std::int32_t y = lp_num_cols(env, lp);
    const double lb = -kInf;
    const char cont = 'C';
    const char* cname[1] = {name};
    int rc = gc_add_cols(env, lp, 1, nullptr, &lb, nullptr, lp->data->ctype != nullptr ? &cont : nullptr,
                         name != nullptr ? const_cast<char**>(cname) : nullptr);
    if (rc != 0) return rc;
    const std::int32_t n = part->head.count;
    auto* ind = mem_env_alloc_array<std::int32_t>(env, n + 1);
    auto* val = mem_env_alloc_array<double>(env, n + 1);
    name_buf rn(env);
    rc = ind == nullptr || val == nullptr ? ZLMERR_NO_MEMORY : rn.set(name, "_row");
    if (rc == 0) {
        for (std::int32_t k = 0; k < n; ++k) {
            ind[k] = part->head.indices[k];
            val[k] = part->values[k];
        }
        ind[n] = y;
        val[n] = -scale;
        rc = add_row(env, lp, n + 1, ind, val, 'E', 0.0, rn.p);
    }
    mem_free(env_allocator(env), ind);
    mem_free(env_allocator(env), val);
    if (rc != 0) return rc;
    auto* r = static_cast<defcol_record*>(mem_env_calloc(env, 1, sizeof(defcol_record)));
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    r->y = y;
    r->scale = scale;
    if ((rc = attach_with_part(env, lp, r, part, &kDefcolOps)) != 0) return rc;
    *out = y;
    return 0;
}

int reform_ind_add(zlmenv* env, zlmlp* lp, std::int32_t z, double zlb, double zub, int comp,
                   const gc_lin_expr* part, char s, double b, int, const char* name) {
    const std::int32_t n = part->head.count;
    const std::int32_t* pind = part->head.indices;
    const double* pval = part->values;
    // An indicator fixed by its bounds leaves a plain row or nothing.
    if (zlb > 0.5 || zub < 0.5) {
        const bool active = zlb > 0.5 ? !comp : comp;
        return active ? add_row(env, lp, n, pind, pval, s, b, name) : 0;
    }
    const double mlimit = param_dbl(env, kParamBigMLimit);
    std::int32_t bigm_row = -1;
    int rc = 0;
    if (mlimit > 0) {
        // Row with z first, its own terms in the part folded into z's.
        auto* ind = mem_env_alloc_array<std::int32_t>(env, n + 1);
        auto* val = mem_env_alloc_array<double>(env, n + 1);
        name_buf nm(env);
        if (ind == nullptr || val == nullptr) rc = ZLMERR_NO_MEMORY;
        if (rc == 0) {
            double zcoef = 0;
            std::int32_t m = 1;
            for (std::int32_t k = 0; k < n; ++k) {
                if (pind[k] == z) {
                    zcoef += pval[k];
                } else {
                    ind[m] = pind[k];
                    val[m++] = pval[k];
                }
            }
            ind[0] = z;
            const lp_data* d = lp->data;
            double amin = 0, amax = 0;
            gc_lin_act_bounds(part, d->lb, d->ub, d->ctype, &amin, &amax, clk_current(env));
            if (s == 'L' || s == 'E') {
                const double M = std::fmin(mlimit, amax - b);
                val[0] = zcoef + (comp ? -M : M);
                bigm_row = lp_num_rows(env, lp);
                rc = nm.set(name, "_bigM1");
                if (rc == 0) rc = add_row(env, lp, m, ind, val, 'L', comp ? b : b + M, nm.p);
            }
            if (rc == 0 && (s == 'G' || s == 'E')) {
                const double M = std::fmin(mlimit, b - amin);
                val[0] = zcoef + (comp ? M : -M);
                if (bigm_row < 0) bigm_row = lp_num_rows(env, lp);
                rc = nm.set(name, "_bigM2");
                if (rc == 0) rc = add_row(env, lp, m, ind, val, 'G', comp ? b : b - M, nm.p);
            }
        }
        mem_free(env_allocator(env), ind);
        mem_free(env_allocator(env), val);
        if (rc != 0) return rc;
    }
    ind_table* t = lp->data->indicators;
    if (t == nullptr) return ZLMERR_NO_MEMORY;
    if (n == 1 && std::fabs(pval[0]) > 1e-10) {
        char sense = s;
        if (pval[0] < 0) sense = s == 'L' ? 'G' : s == 'G' ? 'L' : s;
        return ind_table_append(env, t, z, pind[0], comp, sense, b / pval[0], bigm_row, name);
    }
    const double scale = std::fmax(1.0, gc_lin_mean_abs(part, clk_current(env)));
    std::int32_t y = -1;
    if ((rc = reform_define_column(env, lp, part, scale, name, &y)) != 0) return rc;
    return ind_table_append(env, lp->data->indicators, z, y, comp, s, b / scale, bigm_row, name);
}

int reform_ind_linearise(zlmenv* env, zlmlp* lp, const std::int32_t* types) {
    const gc_store* s = gc_store_synced(env, lp);
    const int n = s != nullptr && s->nlists > kGcIndicator ? s->lists[kGcIndicator].count : 0;
    std::int32_t need = 0;
    for (int i = 0; i < n; ++i) {
        const ind_record* r = record_at(s, i);
        const int t = types != nullptr ? types[i] : ind_type_of(r);
        if (t == 0 || r->row.sense == 0) continue;
        need += ((t & kIndIf) != 0) + ((t & kIndOnlyIf) != 0) + ((t & kIndOnlyIf) != 0 && r->row.sense == 'E');
    }
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    ind_table_free(env, &lp->data->indicators);
    if (int rc = ind_table_new(env, need, &lp->data->indicators); rc != 0) return rc;
    const lin_settings st = settings_of(env);
    int rc = 0;
    name_buf name(env);
    for (int i = 0; i < n && rc == 0; ++i) {
        s = lp->data->gencons;
        const ind_record* r = record_at(s, i);
        const int t = types != nullptr ? types[i] : ind_type_of(r);
        if (t == 0 || r->row.sense == 0) continue;
        const name_set* names = s->lists[kGcIndicator].names;
        // A copy: the name table may move while rows and columns are added.
        rc = name.set(names != nullptr && i < names->count ? names_get(names, i) : nullptr, "");
        if (rc == 0) rc = linearise_one(env, lp, r, t, name.p, st);
    }
    if (rc == 0) rc = chg_flush(env, lp);
    if (rc == 0 && param_int(env, kParamAggind) != 0 && param_int(env, kParamPreind) != 0 && st.level >= 4) {
        reform_indicator_relink(env, lp);
        if (st.level >= 5) rc = reform_ind_disjunctive(env, lp);
    }
    if (rc != 0) ind_table_free(env, &lp->data->indicators);
    return rc;
}

int reform_genconstr(zlmenv* env, zlmlp* lp, const std::int32_t* row_flags) {
    const gc_store* s = lp->data->gencons;
    if (s == nullptr) return 0;
    const int reduce = param_int(env, kParamReduce);
    if (param_int(env, kParamPreind) != 0 && param_int(env, kParamIndLevel) != 0 && reduce != 0 && reduce != 1) {
        const int n = s->nlists > kGcIndicator ? s->lists[kGcIndicator].count : 0;
        auto* types = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
        if (types == nullptr) return ZLMERR_NO_MEMORY;
        int rc = reform_ind_locks(env, lp, types, row_flags);
        if (rc == 0) rc = reform_ind_linearise(env, lp, types);
        mem_free(env_allocator(env), types);
        return rc;
    }
    return reform_ind_linearise(env, lp, nullptr);
}

int gc_rewrite_indicators(zlmenv* env, zlmlp* lp, const std::int32_t* row_marks) {
    return reform_genconstr(env, lp, row_marks);
}

}  // namespace zelmo
