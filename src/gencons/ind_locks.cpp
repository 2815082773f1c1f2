// Indicator constraints simplified before they are linearised: by the
// activity bounds of their rows, by a fixed indicator or a binary target,
// and by locks: a direction of the implication that only pushes its
// indicator where nothing else minds may be dropped, because any solution
// can be repaired afterwards by moving the indicator. A record per drop
// does that repair.
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/ind_linearize.hpp"
#include "gencons/indicators.hpp"
#include "mip/lazy_completion.hpp"
#include "mip/mip.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kParamEpRhs = 1016;
constexpr int kParamEpInt = 2010;

ind_record* record_at(gc_store* s, int i) {
    return static_cast<ind_record*>(s->lists[kGcIndicator].holders[i]->record);
}

int column_of(const ind_record* r) { return r->ind_cols.count > 0 ? r->ind_cols.indices[0] : -1; }

void set_type(ind_record* r, int t) {
    r->flags = static_cast<std::uint8_t>((r->flags & ~0x3c) | ((t & 15) << 2));
}

struct locks {
    std::int64_t* up;
    std::int64_t* down;
    std::int32_t* iup;
    std::int32_t* idown;
};

// Locks of the part under type t and sense s, m = +1 or -1.
void lock_count(const ind_record* r, int t, char s, locks& lk, int m) {
    if (s == 0 || t == 0) return;
    const bool L = s == 'L' || s == 'E', G = s == 'G' || s == 'E';
    const int lcount = ((t & kIndIf) && L) + ((t & kIndOnlyIf) && G);
    const int gcount = ((t & kIndIf) && G) + ((t & kIndOnlyIf) && L);
    const gc_lin_expr& e = r->row.expr;
    for (std::int32_t k = 0; k < e.head.count; ++k) {
        const std::int32_t j = e.head.indices[k];
        if (e.values[k] > 0) {
            lk.up[j] += m * lcount;
            lk.down[j] += m * gcount;
        } else {
            lk.down[j] += m * lcount;
            lk.up[j] += m * gcount;
        }
    }
}

int add_row(zlmenv* env, zlmlp* lp, const gc_lin_expr& e, char sense, double rhs) {
    const std::int64_t beg = 0;
    return lp_add_rows(env, lp, 0, 1, e.head.count, &rhs, &sense, &beg, e.head.indices, e.values, nullptr, nullptr);
}

bool active_impossible(const ind_record* r, std::int32_t z, const lp_data* d) {
    if (ind_complemented(r)) return z >= 0 && d->lb[z] > 0.5;
    return z < 0 || d->ub[z] < 0.5;
}

bool active_forced(const ind_record* r, std::int32_t z, const lp_data* d) {
    if (ind_complemented(r)) return z < 0 || d->ub[z] < 0.5;
    return z >= 0 && d->lb[z] > 0.5;
}

// Pass 1 on one constraint: the sense keeps only the parts that may fail.
void simplify_by_activity(zlmenv* env, lp_data* d, ind_record* r, double tol) {
    const std::int32_t z = column_of(r);
    const int t = ind_type_of(r);
    if (t == 0) {
        r->row.sense = 0;
        return;
    }
    if (z < 0 || !(d->lb[z] <= 1 + tol && d->ub[z] >= -tol && d->lb[z] - tol <= d->ub[z])) return;
    const char s = r->row.sense;
    const double b = r->row.rhs;
    double amin = 0, amax = 0;
    gc_lin_act_bounds(&r->row.expr, d->lb, d->ub, d->ctype, &amin, &amax, clk_current(env));
    const bool has_le = s == 'L' || s == 'E', has_ge = s == 'G' || s == 'E';
    // A side said always to hold is dropped, and a point may then leave
    // the columns' bounds by their own tolerance: the side is held to it
    // only where the bounds meet it exactly, or the two tolerances add up
    // (x8 = 1 -> x6 = 1e-6 over x6 in [0, 1e-6] was dropped as holding
    // within the tolerance, and x6 at -1.1e-13 missed it by 1.0000001e-6).
    // A side that never holds even within the tolerance fails for every
    // point of the model, wherever the bounds' tolerance takes it.
    const bool le_always = amax <= b, le_never = amin > b + tol;
    const bool ge_always = amin >= b, ge_never = amax < b - tol;
    const bool comp = ind_complemented(r) != 0;
    if ((has_le && le_never) || (has_ge && ge_never)) {
        if (t & kIndIf) {
            if (comp) d->lb[z] = 1;
            else d->ub[z] = 0;
        }
        r->row.sense = 0;
    } else if ((!has_le || le_always) && (!has_ge || ge_always)) {
        if (t & kIndOnlyIf) {
            if (comp) d->ub[z] = 0;
            else d->lb[z] = 1;
        }
        r->row.sense = 0;
    } else {
        const bool le = has_le && !le_always, ge = has_ge && !ge_always;
        r->row.sense = le && ge ? 'E' : le ? 'L' : 'G';
    }
}

// Pass 2 on one constraint; rows go through the cache.
int settle(zlmenv* env, zlmlp* lp, ind_record* r, double tol, double int_tol, double eps) {
    lp_data* d = lp->data;
    const std::int32_t z = column_of(r);
    const int t = ind_type_of(r);
    const char s = r->row.sense;
    const double b = r->row.rhs;
    if (active_impossible(r, z, d)) {
        if (!(t & kIndOnlyIf) || s == 'E') return 0;
        double hi = b + eps, lo = b - eps, step = 0;
        if (int rc = gc_lin_integral_step(env, &r->row.expr, d->ctype, &step); rc != 0) return rc;
        if (step > eps && step == std::floor(step)) {
            hi = std::ceil(hi / step) * step;
            lo = std::floor(lo / step) * step;
        }
        set_type(r, 0);
        return s == 'G' ? add_row(env, lp, r->row.expr, 'L', lo) : add_row(env, lp, r->row.expr, 'G', hi);
    }
    if (active_forced(r, z, d)) {
        set_type(r, 0);
        return (t & kIndIf) ? add_row(env, lp, r->row.expr, s, b) : 0;
    }
    const gc_lin_expr& e = r->row.expr;
    if (e.head.count != 1) return 0;
    const std::int32_t v = e.head.indices[0];
    const char vt = d->ctype != nullptr ? d->ctype[v] : 'C';
    if (!(vt == 'B' || (vt == 'I' && d->lb[v] >= 0 && d->ub[v] <= 1))) return 0;
    const double a0 = e.values[0];
    if (a0 == 0) return 0;
    char sense = s;
    if (a0 < 0) sense = s == 'L' ? 'G' : s == 'G' ? 'L' : s;
    const double rr = b / a0;
    if (rr < -tol || rr > 1 + tol) return 0;
    double need = -1;
    if (sense == 'L' && rr < 1 - int_tol) need = 0;
    else if (sense == 'G' && rr > int_tol) need = 1;
    else if (sense == 'E' && rr <= tol) need = 0;
    else if (sense == 'E' && rr >= 1 - tol) need = 1;
    if (need < 0) return 0;
    const char row_sense = t == kIndIf ? 'G' : t == kIndOnlyIf ? 'L' : 'E';
    const int rc = reform_ind_binary_row(env, lp, z, row_sense, v, ind_complemented(r) ? 0.0 : 1.0, need);
    r->row.sense = 0;
    set_type(r, 0);
    return rc;
}

// ---------------------------------------------------------------- repair records

int repair(zlmenv* env, void* data, double* x, std::int32_t* marks) {
    const auto* r = static_cast<const ind_record*>(data);
    const std::int32_t z = column_of(r);
    const int t = ind_type_of(r);
    if (z < 0 || t == 0) return 0;
    if (marks != nullptr && marks[z] != -1) marks[z] = 1;
    const double tol = param_dbl(env, kParamEpRhs);
    const double v = gc_lin_activity(&r->row.expr, x, clk_current(env));
    const double b = r->row.rhs;
    const char s = r->row.sense;
    const bool holds = (s != 'G' || v >= b - tol) && (s != 'L' || v <= b + tol) &&
                       (s != 'E' || (v >= b - tol && v <= b + tol));
    const double active = ind_complemented(r) ? 0.0 : 1.0;
    if (holds && (t & kIndOnlyIf)) x[z] = active;
    else if (!holds && (t & kIndIf)) x[z] = 1.0 - active;
    return 0;
}

int repair_restore(zlmenv* env, void* data, double* x) { return repair(env, data, x, nullptr); }

void repair_free(zlmenv* env, void* data) {
    void* p = data;
    kIndKindOps.free(env, &p);
}

}  // namespace

const gc_reform_ops kReformIndOps = {repair_free, repair, repair_restore};

int reform_ind_binary_row(zlmenv* env, zlmlp* lp, std::int32_t z, char sense, std::int32_t v, double zv, double vv) {
    const double tol = param_dbl(env, kParamEpRhs);
    const double cz = zv > tol ? -1.0 : 1.0, cv = vv > tol ? 1.0 : -1.0;
    const double rhs = (zv > tol ? -1.0 : 0.0) + (vv > tol ? 1.0 : 0.0);
    const std::int64_t beg = 0;
    const std::int32_t ind[2] = {v, z};
    const double val[2] = {cv, cz};
    if (v == z) {
        const double one = cv + cz;
        return lp_add_rows(env, lp, 0, 1, 1, &rhs, &sense, &beg, ind, &one, nullptr, nullptr);
    }
    return lp_add_rows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr);
}

int reform_ind_locks(zlmenv* env, zlmlp* lp, std::int32_t* types, const std::int32_t* row_flags) {
    gc_store* s = gc_store_synced(env, lp);
    const int nind = s != nullptr && s->nlists > kGcIndicator ? s->lists[kGcIndicator].count : 0;
    if (nind == 0) return 0;
    lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    const std::int32_t rows_at_entry = d->nrows;
    mem_allocator* a = env_allocator(env);
    auto* block = static_cast<char*>(mem_env_calloc(env, static_cast<std::uint64_t>(n > 0 ? n : 1), 24));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    locks lk{reinterpret_cast<std::int64_t*>(block), reinterpret_cast<std::int64_t*>(block) + n,
             reinterpret_cast<std::int32_t*>(block + 16 * static_cast<std::uint64_t>(n)),
             reinterpret_cast<std::int32_t*>(block + 20 * static_cast<std::uint64_t>(n))};
    const double tol = param_dbl(env, kParamEpRhs), int_tol = param_dbl(env, kParamEpInt);
    const double eps = param_dbl(env, kParamEpLin);
    detclock* counter = clk_current(env);
    int rc = 0;
    // Pass 1: binaries and the parts that may fail.
    for (int i = 0; i < nind && rc == 0; ++i) {
        ind_record* r = record_at(s, i);
        const std::int32_t z = column_of(r);
        if (z >= 0 && (rc = reform_ind_make_binary(env, lp, z, tol)) != 0) break;
        d = lp->data;
        simplify_by_activity(env, d, r, tol);
    }
    // Pass 2: fixed indicators and binary targets become rows.
    for (int i = 0; i < nind && rc == 0; ++i) {
        ind_record* r = record_at(s, i);
        if (ind_type_of(r) != 0 && r->row.sense != 0) rc = settle(env, lp, r, tol, int_tol, eps);
        d = lp->data;
    }
    // Objective terms lock their columns both ways; quadratic parts, lazy
    // rows and quadratic constraints are not counted, so their presence
    // forbids every drop below. So do the rows of a lazy-constraint
    // callback and an incumbent callback that may refuse a point: the
    // repair moves an indicator in a direction such a row may forbid, and
    // the callback, shown the repaired point, refused it at every node while
    // the relaxation, free of the dropped implication, kept offering it.
    const bool unknown_locks = lp_has_qobj(lp) || lp->qconstrs != nullptr || d->lazycons != nullptr ||
                               mip_solutions_need_check(env, lp, nullptr) != 0;
    for (std::int32_t j = 0; j < n && rc == 0; ++j) {
        const double c = d->obj[j] * d->objsense;
        if (c > 1e-10 || c < -1e-10) lk.up[j] = lk.down[j] = 1;
    }
    for (int i = 0; i < nind && rc == 0; ++i) {
        const ind_record* r = record_at(s, i);
        const int t = ind_type_of(r);
        types[i] = t;
        const std::int32_t z = column_of(r);
        if (t == 0 || r->row.sense == 0 || z < 0) continue;
        lock_count(r, t, r->row.sense, lk, 1);
        const int comp = ind_complemented(r);
        lk.iup[z] += comp ? (t & kIndOnlyIf) != 0 : (t & kIndIf) != 0;
        lk.idown[z] += comp ? (t & kIndIf) != 0 : (t & kIndOnlyIf) != 0;
    }
    if (rc == 0 && d->sos != nullptr)
        for (std::int64_t k = 0; k < d->sos->begin[d->sos->count]; ++k) ++lk.up[d->sos->index[k]];
    if (rc == 0) rc = chg_flush(env, lp);
    d = lp->data;
    std::uint64_t work = 2 * static_cast<std::uint64_t>(nind) + static_cast<std::uint64_t>(n);
    // Drops, until a pass drops nothing.
    for (bool dropped = !unknown_locks; rc == 0 && dropped;) {
        dropped = false;
        for (int i = 0; i < nind && rc == 0; ++i) {
            const ind_record* r = record_at(s, i);
            const std::int32_t z = column_of(r);
            if (r->row.sense == 0 || types[i] == 0 || z < 0) continue;
            const int comp = ind_complemented(r);
            const int if_bit = (types[i] & kIndIf) != 0, only_bit = (types[i] & kIndOnlyIf) != 0;
            int own_up = comp ? only_bit : if_bit, own_down = comp ? if_bit : only_bit;
            const std::int64_t U = lk.iup[z] + lk.up[z];
            if (own_up != U && own_down != lk.idown[z] + lk.down[z]) continue;
            std::int64_t mu = 0, md = 0;
            for (std::int64_t p = d->matbeg[z]; p < d->matbeg[z] + d->matcnt[z]; ++p) {
                const std::int32_t row = d->matind[p];
                if (row_flags != nullptr && row < rows_at_entry && row_flags[row] != 0) continue;
                const double v = d->matval[p];
                const char rs = d->sense[row];
                if (rs == 'L' || rs == 'E' || rs == 'R') (v > 0 ? mu : md) += 1;
                if (rs == 'G' || rs == 'E' || rs == 'R') (v < 0 ? mu : md) += 1;
                ++work;
            }
            int gone = 0;
            if (own_down == 1 && own_up == U + mu) {
                const int bit = comp ? kIndIf : kIndOnlyIf;
                lock_count(r, bit, r->row.sense, lk, -1);
                types[i] &= ~bit;
                --lk.idown[z];
                own_down = 0;
                gone |= bit;
            }
            if (own_up == 1 && own_down == lk.idown[z] + lk.down[z] + md) {
                const int bit = comp ? kIndOnlyIf : kIndIf;
                lock_count(r, bit, r->row.sense, lk, -1);
                types[i] &= ~bit;
                --lk.iup[z];
                gone |= bit;
            }
            if (gone == 0) continue;
            dropped = true;
            void* copy = nullptr;
            if ((rc = kIndKindOps.copy(env, nullptr, r, &copy)) != 0) break;
            set_type(static_cast<ind_record*>(copy), gone);
            if ((rc = gc_reform_attach(env, lp, &kReformIndOps, copy)) != 0) repair_free(env, copy);
        }
    }
    clk_charge(counter, work);
    mem_free(a, block);
    return rc;
}

}  // namespace zelmo
