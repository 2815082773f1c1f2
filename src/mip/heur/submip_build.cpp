// The builder of neighbourhood sub-problems: a neighbourhood is a box of
// column bounds, most of them fixed; what is left free becomes a small
// independent problem in a child environment, with the fixed columns
// substituted into right-hand sides and the objective constant, the rows
// they settle dropped after a feasibility check, and the special ordered
// sets, indicators and quadratic parts carried over in reduced form.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/heur/heur.hpp"
#include "problem/row_interval.hpp"
#include "mip/mip.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// A column is free when its box is wider than this; narrower ones are
// fixed at their lower bound.
constexpr double kFreeWidth = 1e-10;
// Rows whose activity range is narrower than this are constant.
constexpr double kConstantRow = 1e-10;
constexpr double kIndTol = 1e-6;
constexpr char kTaken = 1;
constexpr char kListed = 2;

// Minimum and maximum activity of a row, with the unbounded terms counted
// apart so that one infinite bound cannot cancel another.
struct activity {
    double lo;
    double hi;
    std::int32_t lo_inf;
    std::int32_t hi_inf;
    double min() const { return lo_inf > 0 ? -kRowInf : lo; }
    double max() const { return hi_inf > 0 ? kRowInf : hi; }
};

void add_term(activity* a, double coef, double l, double u) {
    const double at_lo = coef > 0 ? l : u;
    const double at_hi = coef > 0 ? u : l;
    if (std::fabs(at_lo) >= kRowInf) ++a->lo_inf; else a->lo += coef * at_lo;
    if (std::fabs(at_hi) >= kRowInf) ++a->hi_inf; else a->hi += coef * at_hi;
}

bool is_integer_type(char t) { return t == 'B' || t == 'I' || t == 'N'; }

// Types 1 and 2 take their possible nonzero members free; *open tells
// whether the set still has a choice to make.
void take_sos_members(const sos_data* sos, const double* ub, double epint, char* mark, bool* open) {
    for (std::int32_t s = 0; s < sos->count; ++s) {
        const std::int64_t b = sos->begin[s], e = sos->begin[s + 1];
        std::int64_t first = -1, last = -1, count = 0;
        for (std::int64_t k = b; k < e; ++k) {
            if (ub[sos->index[k]] <= epint) continue;
            if (first < 0) first = k;
            last = k;
            ++count;
        }
        bool take = false;
        if (sos->type[s] == '1') {
            take = count > 0;
            if (count > 1) *open = true;
        } else if (sos->type[s] == '2') {
            // Two adjacent candidates are what the set allows anyway.
            take = count > 1 && last > first + 1;
            if (take) *open = true;
        }
        if (!take) continue;
        for (std::int64_t k = b; k < e; ++k)
            if (ub[sos->index[k]] > epint) mark[sos->index[k]] |= kTaken;
        // A member at 0 between two candidates of a type-2 set comes along
        // at 0: left out, the sub-problem's set would make its neighbours
        // adjacent and let both be nonzero.
        if (sos->type[s] == '2')
            for (std::int64_t k = first + 1; k < last; ++k) mark[sos->index[k]] |= kTaken;
    }
}

// The reduced sets: members in the sub-problem, kept when more than one.
int add_reduced_sos(zlmenv* child, zlmlp* sub, const sos_data* sos, const std::int32_t* colmap) {
    std::int64_t total = 0;
    for (std::int32_t s = 0; s < sos->count; ++s) total += sos->begin[s + 1] - sos->begin[s];
    env_array<char> type(child, sos->count);
    env_array<std::int64_t> begin(child, sos->count + 1);
    env_array<int> index(child, total);
    env_array<double> weight(child, total);
    if (type.p == nullptr || begin.p == nullptr || index.p == nullptr || weight.p == nullptr)
        return ZLMERR_NO_MEMORY;
    int nsets = 0;
    std::int64_t nz = 0;
    for (std::int32_t s = 0; s < sos->count; ++s) {
        if (sos->type[s] != '1' && sos->type[s] != '2') continue;
        const std::int64_t start = nz;
        for (std::int64_t k = sos->begin[s]; k < sos->begin[s + 1]; ++k) {
            if (colmap[sos->index[k]] < 0) continue;
            index[nz] = colmap[sos->index[k]];
            weight[nz++] = sos->weight[k];
        }
        if (nz - start < 2) {
            nz = start;
            continue;
        }
        type[nsets] = sos->type[s];
        begin[nsets++] = start;
    }
    begin[nsets] = nz;
    if (nsets == 0) return 0;
    return mip_add_sos_nocheck(child, sub, nsets, nz, type.p, begin.p, index.p, weight.p, nullptr);
}

// One implication carried into the sub-problem.
struct sub_implication {
    std::int32_t indicator;
    int complemented;
    std::int32_t target;
    char sense;
    double rhs;
};

// Single-column implications "indicator active => x_j sense b" against the
// neighbourhood: decided ones become bounds (or force the indicator off),
// open ones are collected for the sub-problem. Returns the count collected.
std::int32_t reduce_implications(const ind_table* t, const double* lb, const std::int32_t* colmap, double* sublb,
                                 double* subub, sub_implication* keep, int* infeasible, detclock* ticks) {
    std::int32_t nkeep = 0;
    for (std::int32_t e = 0; e < t->count; ++e) {
        if (t->disabled != nullptr && t->disabled[e] != 0) continue;
        const std::int32_t st = t->state[e];
        if (st != 1 && st != -1 && st != 4) continue;
        // An always-active implication behaves as one whose indicator is
        // fixed active.
        const std::int32_t z = st == 4 ? -1 : t->ind_col[e];
        const int comp = st == -1 ? 1 : 0;
        const double active = comp ? 0.0 : 1.0;
        const std::int32_t zs = z >= 0 ? colmap[z] : -1;
        if (z >= 0 && zs < 0 && std::fabs(lb[z] - active) > 0.5) continue;  // fixed inactive
        const std::int32_t j = t->target[e];
        const std::int32_t js = colmap[j];
        const char s = t->sense[e];
        double b = t->rhs[e], lo = 0.0, hi = 0.0;
        if (js < 0) {
            b -= lb[j];
        } else {
            lo = sublb[js];
            hi = subub[js];
        }
        const bool never = ((s == 'L' || s == 'E') && lo > b + kIndTol) || ((s == 'G' || s == 'E') && hi < b - kIndTol);
        if (never) {
            if (zs >= 0) {
                if (comp) sublb[zs] = 1.0; else subub[zs] = 0.0;
            } else {
                *infeasible = 1;
            }
            continue;
        }
        if ((s == 'L' && hi < b + kIndTol) || (s == 'G' && lo > b - kIndTol) || js < 0) continue;
        if (zs < 0) {
            if ((s == 'L' || s == 'E') && b < subub[js]) subub[js] = b;
            if ((s == 'G' || s == 'E') && b > sublb[js]) sublb[js] = b;
            continue;
        }
        keep[nkeep++] = {zs, comp, js, s, b};
    }
    clk_charge(ticks, static_cast<std::uint64_t>(t->count));
    return nkeep;
}

// The separable part of the objective: Q's diagonal over the sub-problem's
// columns; each fixed column outside adds 0.5 q lb^2 to the constant.
int install_separable_q(zlmenv* child, zlmlp* sub, const q_matrix* q, const double* lb, const std::int32_t* listed,
                        std::int32_t nlisted, const char* mark, const std::int32_t* revmap, std::int32_t nsub,
                        double* constant) {
    env_array<double> diag(child, nsub);
    if (diag.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < nsub; ++k) diag[k] = revmap[k] < q->ncols ? q->diag[revmap[k]] : 0.0;
    for (std::int32_t k = 0; k < nlisted; ++k) {
        const std::int32_t j = listed[k];
        if ((mark[j] & kTaken) == 0 && j < q->ncols) *constant += 0.5 * q->diag[j] * lb[j] * lb[j];
    }
    return qp_copy_qpsep(child, sub, diag.p);
}

// Work arrays of one build, freed together.
struct build_work {
    env_array<char> mark;
    env_array<std::int32_t> listed;
    env_array<activity> act;
    env_array<std::int32_t> ntaken;
    env_array<std::int32_t> touched;
    env_array<std::int32_t> rowmap;
    env_array<std::int32_t> rev;
    build_work(zlmenv* env, std::int32_t n, std::int32_t m)
        : mark(env, n), listed(env, n), act(env, m), ntaken(env, m), touched(env, m), rowmap(env, m), rev(env, n) {}
    bool ok() const {
        return mark.p != nullptr && listed.p != nullptr && act.p != nullptr && ntaken.p != nullptr &&
               touched.p != nullptr && rowmap.p != nullptr && rev.p != nullptr;
    }
};

// The arrays of the sub-problem before it is created.
struct sub_arrays {
    env_array<double> obj, lb, ub, rhs, rng;
    env_array<char> sense, type;
    env_array<std::int64_t> beg;
    env_array<int> cnt, ind;
    env_array<double> val;
    sub_arrays(zlmenv* env, std::int32_t n, std::int32_t m, std::int64_t nz)
        : obj(env, n), lb(env, n), ub(env, n), rhs(env, m), rng(env, m), sense(env, m), type(env, n), beg(env, n),
          cnt(env, n), ind(env, nz), val(env, nz) {}
    bool ok() const {
        return obj.p != nullptr && lb.p != nullptr && ub.p != nullptr && rhs.p != nullptr && rng.p != nullptr &&
               sense.p != nullptr && type.p != nullptr && beg.p != nullptr && cnt.p != nullptr &&
               ind.p != nullptr && val.p != nullptr;
    }
};

}  // namespace

int heur_submip_build(zlmenv* env, zlmenv* child, const zlmlp* source, zlmlp* rows, zlmlp** sub,
                      const sos_data* sos, double epint, const ind_table* indicators, const char* ctype,
                      const double* obj, const double* lb, const double* ub, const char* senses,
                      const std::int32_t* cand, std::int32_t ncand, int flags, heur_submip_out* out) {
    *sub = nullptr;
    out->ncols = 0;
    out->infeasible = 0;
    detclock* ticks = clk_current(env);
    // Everything below reads unscaled values.
    lp_unscale(env, rows);
    const lp_data* sd = source->data;
    const lp_data* rd = rows->data;
    const std::int32_t n = sd->ncols;
    const std::int32_t m = rd->nrows;
    const double eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
    const char* rsense = senses != nullptr ? senses : rd->sense;

    build_work w(env, n, m);
    if (!w.ok()) return ZLMERR_NO_MEMORY;
    std::memset(w.mark.p, 0, static_cast<std::size_t>(n));
    for (std::int32_t j = 0; j < n; ++j) out->colmap[j] = -1;

    bool open_sos = false;
    if (sos != nullptr && sos->count > 0) take_sos_members(sos, ub, epint, w.mark.p, &open_sos);

    // Listed: free or fixed away from 0 (those must be substituted).
    std::int32_t nlisted = 0;
    const std::int32_t nc = cand != nullptr ? ncand : n;
    for (std::int32_t k = 0; k < nc; ++k) {
        const std::int32_t j = cand != nullptr ? cand[k] : k;
        if (w.mark[j] & kListed) continue;
        const double width = ub[j] - lb[j];
        if (width < -1e-6) out->infeasible = 1;
        if (width > kFreeWidth) w.mark[j] |= kTaken;
        if ((w.mark[j] & kTaken) != 0 || lb[j] != 0.0) {
            w.mark[j] |= kListed;
            w.listed[nlisted++] = j;
        }
    }
    // Members a set opened count even outside the candidate list.
    if (sos != nullptr)
        for (std::int64_t k = 0; k < (sos->count > 0 ? sos->begin[sos->count] : 0); ++k) {
            const std::int32_t j = sos->index[k];
            if ((w.mark[j] & (kTaken | kListed)) != kTaken) continue;
            w.mark[j] |= kListed;
            w.listed[nlisted++] = j;
        }
    clk_charge(ticks, static_cast<std::uint64_t>(nc) + 2);

    std::int32_t ntaken = 0, ntaken_int = 0;
    for (std::int32_t k = 0; k < nlisted; ++k) {
        const std::int32_t j = w.listed[k];
        if ((w.mark[j] & kTaken) == 0) continue;
        ++ntaken;
        if (ctype != nullptr && is_integer_type(ctype[j])) ++ntaken_int;
    }
    const bool has_ind = indicators != nullptr && indicators->count > 0;
    if (ntaken == 0 || !((flags & kSubmipBuildAlways) != 0 || ntaken_int > 0 || open_sos || has_ind)) {
        out->ncols = ntaken;
        return 0;
    }

    // Row activities over the listed columns (the others are at 0).
    sort_int_asc(nlisted, w.listed.p, ticks);
    std::int32_t ntouched = 0;
    std::int64_t visited = 0;
    // rowmap is -1 for rows not touched yet, -3 for touched ones until the
    // kept rows get their numbers.
    for (std::int32_t r = 0; r < m; ++r) w.rowmap[r] = -1;
    for (std::int32_t k = 0; k < nlisted; ++k) {
        const std::int32_t j = w.listed[k];
        const bool taken = (w.mark[j] & kTaken) != 0;
        visited += rd->matcnt[j];
        for (std::int64_t p = rd->matbeg[j]; p < rd->matbeg[j] + rd->matcnt[j]; ++p) {
            const std::int32_t r = rd->matind[p];
            if (w.rowmap[r] == -1) {
                w.rowmap[r] = -3;
                w.act[r] = activity{0.0, 0.0, 0, 0};
                w.ntaken[r] = 0;
                w.touched[ntouched++] = r;
            }
            add_term(&w.act[r], rd->matval[p], lb[j], ub[j]);
            if (taken) ++w.ntaken[r];
        }
    }
    sort_int_asc(ntouched, w.touched.p, ticks);
    clk_charge(ticks, static_cast<std::uint64_t>(visited) + static_cast<std::uint64_t>(m));

    // Rows no listed column touches have activity 0.
    if ((flags & kSubmipCheckUntouched) != 0) {
        for (std::int32_t r = 0; r < m; ++r) {
            if (w.rowmap[r] != -1) continue;
            double lo = 0, hi = 0;
            row_interval(rsense[r], rd->rhs[r], rd->rngval != nullptr ? rd->rngval[r] : 0.0, &lo, &hi);
            if (lo > eprhs || hi < -eprhs) out->infeasible = 1;
        }
    }

    // Keep the rows that still restrict the free columns.
    std::int32_t nkept = 0;
    for (std::int32_t k = 0; k < ntouched; ++k) {
        const std::int32_t r = w.touched[k];
        const activity& a = w.act[r];
        double lo = 0, hi = 0;
        row_interval(rsense[r], rd->rhs[r], rd->rngval != nullptr ? rd->rngval[r] : 0.0, &lo, &hi);
        const bool violated = a.max() < lo - eprhs || a.min() > hi + eprhs;
        w.rowmap[r] = -1;
        if (w.ntaken[r] == 0 || a.max() - a.min() < kConstantRow) {
            if (violated) out->infeasible = 1;
            continue;
        }
        if (r >= sd->nrows && (flags & kSubmipKeepCuts) == 0) continue;
        // A row that no point of the box can satisfy makes the whole
        // neighbourhood infeasible; the sub-problem still gets it.
        if (violated) out->infeasible = 1;
        if (a.min() >= lo - eprhs && a.max() <= hi + eprhs) continue;  // redundant
        w.rowmap[r] = nkept++;
    }

    std::int64_t subnz = 0;
    for (std::int32_t k = 0; k < nlisted; ++k) {
        const std::int32_t j = w.listed[k];
        if ((w.mark[j] & kTaken) == 0) continue;
        for (std::int64_t p = rd->matbeg[j]; p < rd->matbeg[j] + rd->matcnt[j]; ++p)
            if (w.rowmap[rd->matind[p]] >= 0) ++subnz;
    }
    sub_arrays a(env, ntaken, nkept, subnz);
    if (!a.ok()) return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < ntouched; ++k) {
        const std::int32_t r = w.touched[k];
        const std::int32_t i = w.rowmap[r];
        if (i < 0) continue;
        a.rhs[i] = rd->rhs[r];
        a.sense[i] = rsense[r];
        a.rng[i] = rd->rngval != nullptr ? rd->rngval[r] : 0.0;
    }

    double constant = obj != nullptr ? sd->objoffset : 0.0;
    std::int32_t ns = 0;
    subnz = 0;
    for (std::int32_t k = 0; k < nlisted; ++k) {
        const std::int32_t j = w.listed[k];
        const std::int64_t b = rd->matbeg[j], e = b + rd->matcnt[j];
        if ((w.mark[j] & kTaken) == 0) {
            const double v = lb[j];
            for (std::int64_t p = b; p < e; ++p) {
                const std::int32_t i = w.rowmap[rd->matind[p]];
                if (i >= 0) a.rhs[i] -= rd->matval[p] * v;
            }
            if (obj != nullptr) constant += obj[j] * v;
            continue;
        }
        out->colmap[j] = ns;
        w.rev[ns] = j;
        a.obj[ns] = obj != nullptr ? obj[j] : 0.0;
        a.type[ns] = ctype != nullptr ? ctype[j] : 'C';
        a.lb[ns] = lb[j];
        a.ub[ns] = ub[j];
        a.beg[ns] = subnz;
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t i = w.rowmap[rd->matind[p]];
            if (i < 0) continue;
            a.ind[subnz] = i;
            a.val[subnz++] = rd->matval[p];
        }
        a.cnt[ns] = static_cast<int>(subnz - a.beg[ns]);
        ++ns;
    }
    clk_charge(ticks, static_cast<std::uint64_t>(visited) + static_cast<std::uint64_t>(nlisted));
    out->ncols = ns;
    if (out->revmap != nullptr) std::memcpy(out->revmap, w.rev.p, static_cast<std::size_t>(ns) * sizeof(std::int32_t));

    // Implications settle before the problem exists: they tighten bounds.
    env_array<sub_implication> imp(env, has_ind ? indicators->count : 1);
    if (imp.p == nullptr) return ZLMERR_NO_MEMORY;
    const std::int32_t nimp =
        has_ind ? reduce_implications(indicators, lb, out->colmap, a.lb.p, a.ub.p, imp.p, &out->infeasible, ticks) : 0;

    int st = 0;
    zlmlp* p = lp_create(child, &st, "");
    if (p == nullptr) return st != 0 ? st : ZLMERR_NO_MEMORY;
    st = lp_copy_lp(child, p, ns, nkept, sd->objsense, a.obj.p, a.rhs.p, a.sense.p, a.beg.p, a.cnt.p, a.ind.p,
                    a.val.p, a.lb.p, a.ub.p, a.rng.p, nullptr, nullptr);
    if (st == 0 && ctype != nullptr) st = mip_copy_ctype(child, p, a.type.p);
    const q_matrix* q = source->q_obj != nullptr ? source->q_obj->q : nullptr;
    if (st == 0 && obj != nullptr && q != nullptr && q->nnz > 0) {
        st = q->diagonal != 0 ? install_separable_q(child, p, q, lb, w.listed.p, nlisted, w.mark.p, w.rev.p, ns,
                                                    &constant)
                              : heur_submip_qobj(child, p, source, lb, a.obj.p, &constant, out->colmap);
    }
    if (st == 0 && sos != nullptr && sos->count > 0) st = add_reduced_sos(child, p, sos, out->colmap);
    const double one = 1.0;
    for (std::int32_t k = 0; st == 0 && k < nimp; ++k)
        st = ind_add_silent(child, p, imp[k].indicator, imp[k].complemented, 1, imp[k].sense, imp[k].rhs,
                            &imp[k].target, &one, kIndIf, nullptr);
    if (st == 0 && source->qconstrs != nullptr && source->qconstrs->count > 0)
        st = heur_submip_qconstrs(child, p, source->qconstrs, lb, out->colmap, &out->infeasible);
    if (st == 0 && obj != nullptr) st = lp_set_objoffset(child, p, constant);
    if (st != 0) {
        lp_free(child, &p);
        return st;
    }
    *sub = p;
    return 0;
}

}  // namespace zelmo
