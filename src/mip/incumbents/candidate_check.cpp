// The test every candidate solution passes before it may become an
// incumbent: bounds and integrality of each column, special ordered sets,
// indicator implications, general constraints, then the rows. The cheap
// column tests run first and the first failure ends the check.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

constexpr int kParamEpInt = 2010;
// The simplex's trust in its updated values, which the search raises for
// its relaxations.
constexpr int kParamDualTrust = 1017;
constexpr std::uint64_t kCheckColumnWork = 4;
constexpr std::uint64_t kCheckEntryWork = 3;
constexpr std::uint64_t kCheckRowWork = 2;

bool column_fails(char type, double v, double lb, double ub, double f, double e) {
    if ((type == 'B' || type == 'I' || type == 'N') && e < v - std::floor(v + e)) return true;
    const bool may_be_zero = type == 'S' || type == 'N';
    if (v < lb - f && (!may_be_zero || std::fabs(v) > f)) return true;
    return v > ub + f;
}

// An SOS1 allows one member away from zero, an SOS2 two neighbours; a
// member counts as nonzero beyond the integrality tolerance.
bool sos_violated(const sos_data* s, const double* x, double e, std::uint64_t* work) {
    for (std::int32_t i = 0; i < s->count; ++i) {
        std::int64_t nonzero = 0, first = -1, last = -1;
        for (std::int64_t k = s->begin[i]; k < s->begin[i + 1]; ++k) {
            if (std::fabs(x[s->index[k]]) <= e) continue;
            if (first < 0) first = k;
            last = k;
            ++nonzero;
        }
        *work += static_cast<std::uint64_t>(s->begin[i + 1] - s->begin[i]);
        if (s->type[i] == '1' && nonzero > 1) return true;
        if (s->type[i] == '2' && (nonzero > 2 || (nonzero == 2 && last != first + 1))) return true;
    }
    return false;
}

// Written as the negation of the row holding, so that a NaN activity fails.
bool row_fails(char sense, double act, double rhs, double range, double f) {
    switch (sense) {
        case 'E': return !(std::fabs(rhs - act) <= f);
        case 'L': return !(rhs - act >= -f);
        case 'G': return !(rhs - act <= f);
        case 'R': {
            const double s = act - rhs;
            return !(range > 0 ? s >= -f && s <= range + f : s >= range - f && s <= f);
        }
        default: return false;
    }
}

bool sense_fails(char sense, double v, double rhs, double f) {
    switch (sense) {
        case 'L': return v > rhs + f;
        case 'G': return v < rhs - f;
        default: return std::fabs(v - rhs) > f;
    }
}

std::int64_t table_violations(const ind_table* t, const double* x, double f) {
    std::int64_t bad = 0;
    for (std::int32_t k = 0; k < t->count; ++k) {
        if (ind_table_in_force(t, k, x) && t->target[k] >= 0 && sense_fails(t->sense[k], x[t->target[k]], t->rhs[k], f))
            ++bad;
    }
    return bad;
}

bool entry_in_force(const ind_table* t, std::int32_t k, const double* x) {
    if (t->disabled != nullptr && t->disabled[k] != 0) return false;
    return ind_table_in_force(t, k, x);
}

}  // namespace

int inc_check_indicator_rows(zlmenv* env, zlmlp* model, const double* x, int* feasible) {
    *feasible = 1;
    const lp_data* d = model->data;
    const ind_table* t = d->indicators;
    const bool table = t != nullptr && t->count > 0;
    if (!table && d->gencons == nullptr) return 0;
    const double f = param_dbl(env, kParamEpRhs);
    std::uint64_t work = 0;
    if (table) {
        // The values stored in a scaled problem are a / (r c) for an entry
        // a, rhs / r for a right-hand side: read back in the caller's units.
        const bool scaled = lp_is_scaled(model) != 0;
        const double* rs = scaled ? d->rowscale : nullptr;
        const double* cs = scaled ? d->colscale : nullptr;
        auto entry = [&](std::int64_t p, std::int32_t j) {
            return rs != nullptr ? d->matval[p] * rs[d->matind[p]] * cs[j] : d->matval[p];
        };
        env_array<double> tol(env, d->nrows > 0 ? d->nrows : 1);
        env_array<double> act(env, d->nrows > 0 ? d->nrows : 1);
        if (tol.p == nullptr || act.p == nullptr) return ZLMERR_NO_MEMORY;
        std::fill_n(tol.p, d->nrows, -1.0);
        std::fill_n(act.p, d->nrows, 0.0);
        bool ok = true, rows = false;
        for (std::int32_t k = 0; k < t->count && ok; ++k) {
            work += kCheckColumnWork;
            const std::int32_t y = t->target[k];
            if (y < 0 || y >= d->ncols || !entry_in_force(t, k, x)) continue;
            const double r = t->rhs[k];
            ok = !sense_fails(t->sense[k], x[y], r, f * std::fmax(1.0, std::fabs(r)));
            // The rows through the entry's column define it (or bound it
            // with a big M): a row broken there breaks the implication in
            // the caller's units however well its target holds. The
            // tolerance is that of the implication itself, whose right-hand
            // side is rhs times the column's weight in the row, or the
            // row's largest term when that is larger.
            for (std::int64_t p = d->matbeg[y]; ok && p < d->matbeg[y] + d->matcnt[y]; ++p) {
                const std::int32_t i = d->matind[p];
                tol[i] = std::fmax(tol[i], f * std::fmax(1.0, std::fabs(entry(p, y) * r)));
                rows = true;
            }
            work += kCheckEntryWork * static_cast<std::uint64_t>(d->matcnt[y]);
        }
        if (ok && rows) {
            for (std::int32_t j = 0; j < d->ncols; ++j) {
                if (x[j] == 0.0) continue;
                for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                    const std::int32_t i = d->matind[p];
                    if (tol[i] < 0.0) continue;
                    // A relaxation holds a row to its tolerance relative to
                    // the row's terms, in whatever units it solved in: the
                    // largest term sets how much the caller's units may miss.
                    const double term = entry(p, j) * x[j];
                    act[i] += term;
                    tol[i] = std::fmax(tol[i], f * std::fabs(term));
                }
                work += kCheckEntryWork * static_cast<std::uint64_t>(d->matcnt[j]);
            }
            for (std::int32_t i = 0; i < d->nrows && ok; ++i) {
                if (tol[i] < 0.0) continue;
                const double rhs = rs != nullptr ? d->rhs[i] * rs[i] : d->rhs[i];
                const double range = d->rngval != nullptr ? d->rngval[i] : 0.0;
                ok = !row_fails(d->sense[i], act[i], rhs, range, std::fmax(tol[i], f * std::fmax(1.0, std::fabs(rhs))));
            }
            work += kCheckRowWork * static_cast<std::uint64_t>(d->nrows);
        }
        if (!ok) {
            clk_charge_env(env, work);
            *feasible = 0;
            return 0;
        }
    }
    clk_charge_env(env, work);
    if (d->gencons != nullptr && gc_count_violated(env, model, x) > 0) *feasible = 0;
    return 0;
}

int inc_check_solution(zlmenv* env, zlmlp* model, const char* ctype, const sos_data* sos, const ind_table* indtable,
                       const gc_store* gcstore, const double* x, int* feasible) {
    *feasible = 0;
    const lp_data* d = model->data;
    const double f = param_dbl(env, kParamEpRhs);
    const double e = param_dbl(env, kParamEpInt);
    const std::int32_t n = d->ncols;
    // Units as the loops cost them: a column's type, fraction and two
    // bounds; a matrix entry's read and multiply-add; a row's value test.
    // Searches that check a point at every leaf (the clique search) run on
    // these figures, so they must not count a column or an entry as less
    // than it takes.
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const char type = ctype != nullptr ? ctype[j] : 'C';
        work += kCheckColumnWork;
        if (column_fails(type, x[j], d->lb[j], d->ub[j], f, e)) {
            clk_charge_env(env, work);
            return 0;
        }
    }
    const bool bad = (sos != nullptr && sos_violated(sos, x, e, &work)) ||
                     (indtable != nullptr && table_violations(indtable, x, f) > 0) ||
                     (gcstore != nullptr && gc_count_violated(env, model, x) > 0);
    if (bad) {
        clk_charge_env(env, work);
        return 0;
    }
    // Row activities, column by column.
    double* act = blk_calloc<double>(env_allocator(env), d->nrows);
    if (act == nullptr) {
        *feasible = 1;
        return ZLMERR_NO_MEMORY;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        if (x[j] == 0.0) continue;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) act[d->matind[p]] += d->matval[p] * x[j];
        work += kCheckEntryWork * static_cast<std::uint64_t>(d->matcnt[j]);
    }
    bool ok = true;
    for (std::int32_t i = 0; i < d->nrows && ok; ++i)
        ok = !row_fails(d->sense[i], act[i], d->rhs[i], d->rngval != nullptr ? d->rngval[i] : 0.0, f);
    mem_free(env_allocator(env), act);
    clk_charge_env(env, work + kCheckRowWork * static_cast<std::uint64_t>(d->nrows));
    *feasible = ok ? 1 : 0;
    return 0;
}

bool inc_qconstrs_hold(const zlmlp* model, const double* x, double f) {
    const qconstr_set* q = model->qconstrs;
    if (q == nullptr) return true;
    for (std::int32_t i = 0; i < q->count; ++i) {
        const qconstr* c = q->items[i];
        if (c == nullptr) continue;
        double act = 0.0, big = std::fabs(c->rhs);
        for (std::int32_t k = 0; k < c->lin_count; ++k) {
            const double t = c->lin_val[k] * x[c->lin_ind[k]];
            act += t;
            big = std::max(big, std::fabs(t));
        }
        for (std::int64_t k = 0; k < c->quad_count; ++k) {
            const double t = c->quad_val[k] * x[c->quad_row[k]] * x[c->quad_col[k]];
            act += t;
            big = std::max(big, std::fabs(t));
        }
        const double tol = f * std::max(1.0, big);
        // Written as the negation of the row holding, so that a NaN fails.
        const bool holds = c->sense == 'L'   ? act - c->rhs <= tol
                           : c->sense == 'G' ? c->rhs - act <= tol
                                             : std::fabs(act - c->rhs) <= tol;
        if (!holds) return false;
    }
    return true;
}

int inc_check_reported(zlmenv* env, zlmlp* model, const gc_store* gcstore, const double* x, int* feasible) {
    *feasible = 0;
    const lp_data* d = model->data;
    const double f = param_dbl(env, kParamEpRhs);
    const double e = param_dbl(env, kParamEpInt);
    const std::int32_t n = d->ncols;
    // A side's tolerance grows with its size, as the rounding of the
    // values that meet it does.
    auto scaled = [f](double side) { return f * std::max(1.0, std::fabs(side)); };
    for (std::int32_t j = 0; j < n; ++j) {
        const char type = d->ctype != nullptr ? d->ctype[j] : 'C';
        const double v = x[j];
        if ((type == 'B' || type == 'I' || type == 'N') && !(std::fabs(v - std::round(v)) <= e)) return 0;
        const bool may_be_zero = (type == 'S' || type == 'N') && std::fabs(v) <= f;
        if (!(v >= d->lb[j] - scaled(d->lb[j])) && !may_be_zero) return 0;
        if (!(v <= d->ub[j] + scaled(d->ub[j]))) return 0;
    }
    std::uint64_t work = 0;
    if (d->sos != nullptr && sos_violated(d->sos, x, e, &work)) return 0;
    if (const ind_table* t = d->indicators; t != nullptr)
        for (std::int32_t k = 0; k < t->count; ++k)
            if (entry_in_force(t, k, x) && t->target[k] >= 0 &&
                sense_fails(t->sense[k], x[t->target[k]], t->rhs[k], scaled(t->rhs[k])))
                return 0;
    if (gcstore != nullptr && gc_count_violated(env, model, x) > 0) return 0;
    // Row activities and their largest term, column by column.
    const std::int32_t m = d->nrows;
    double* act = blk_calloc<double>(env_allocator(env), 2 * static_cast<std::int64_t>(m > 0 ? m : 1));
    if (act == nullptr) return ZLMERR_NO_MEMORY;
    double* big = act + m;
    for (std::int32_t j = 0; j < n; ++j) {
        if (x[j] == 0.0) continue;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const double term = d->matval[p] * x[j];
            act[d->matind[p]] += term;
            big[d->matind[p]] = std::max(big[d->matind[p]], std::fabs(term));
        }
    }
    // A ranged row's two sides are two rows: each is held to the size of
    // its own side. Held at the larger of the two, a row of sides 6.5 and
    // 9.5 passed 9.3e-6 below its lower side.
    bool ok = true;
    for (std::int32_t i = 0; i < m && ok; ++i) {
        const double range = d->rngval != nullptr ? d->rngval[i] : 0.0;
        if (d->sense[i] != 'R') {
            ok = !row_fails(d->sense[i], act[i], d->rhs[i], range, f * std::max({1.0, std::fabs(d->rhs[i]), big[i]}));
            continue;
        }
        const double lo = range >= 0 ? d->rhs[i] : d->rhs[i] + range;
        const double hi = range >= 0 ? d->rhs[i] + range : d->rhs[i];
        ok = act[i] >= lo - f * std::max({1.0, std::fabs(lo), big[i]}) &&
             act[i] <= hi + f * std::max({1.0, std::fabs(hi), big[i]});
    }
    mem_free(env_allocator(env), act);
    *feasible = ok ? 1 : 0;
    return 0;
}

// The search solves its relaxations trusting the simplex's updated values,
// which skips the dual's last look at its point in the problem's own
// units: a row whose scaled slack misses by 1e-9 misses by 1e-5 once a row
// factor of 16384 is taken out again (a big M of 16560 over a binary at
// 0, on dsbmip), and that integral point is no solution. A point about to
// be offered that fails the problem's rows is solved once more without
// the trust, so that the dual measures it unscaled and finishes on the
// unscaled problem from its basis. The look is not counted: a point that
// holds leaves the ticks as they were.
int inc_settle_point_unscaled(zlmenv* env, zlmlp* problem, zlmlp* relaxation, int (*resolve)(void* arg), void* arg) {
    const int trust = param_int(env, kParamDualTrust);
    if (trust == 0 || relaxation->solution == nullptr) return 0;
    const std::int32_t n = problem->data->ncols;
    if (relaxation->data->ncols < n) return 0;
    int feasible = 1;
    {
        const clk_suspend_guard uncounted(env);
        env_array<double> x(env, n > 0 ? n : 1);
        if (x.p == nullptr) return ZLMERR_NO_MEMORY;
        if (n > 0 && lp_get_x(env, relaxation, x.p, 0, n - 1) != 0) return 0;
        if (int rc = inc_check_reported(env, problem, nullptr, x.p, &feasible); rc != 0) return rc;
    }
    if (feasible != 0) return 0;
    // The relaxation stands solved; it is opened again from its basis.
    lp_clear_solution_flag(relaxation);
    param_set_int(env, kParamDualTrust, 0);
    const int rc = resolve(arg);
    param_set_int(env, kParamDualTrust, trust);
    return rc;
}

}  // namespace zelmo
