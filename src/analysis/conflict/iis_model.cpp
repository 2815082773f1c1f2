// The infeasibility model: its record, the two filters that shrink the
// candidate rows and bounds before it is built, and its construction.
#include "analysis/conflict/iis_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/conflict/conflict.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr double kInf = 1e20;
// A row is infeasible on its own only by more than this.
constexpr double kSingleRowTol = 1e-6;
// Multipliers of the proof below this are zero.
constexpr double kProofZero = 1e-18;
// The largest weight of t in the model's objective.
constexpr double kMaxWeight = 1e4;
// The least dual a row of the largest limit gets from the weight of t: the
// size at which a limit of 1e11 at the largest weight is solved reliably.
constexpr double kLeastDual = 1e-7;

// Rows infeasible on their own against the column bounds: the first one
// (or, under odd settings with priorities, the one of highest priority)
// becomes the only candidate row, its columns the only candidate columns.
void single_row_check(iis_model* m, const iis_row_data& d, bool by_priority, detclock* counter) {
    std::int32_t best_row = -1;
    std::int32_t best_prio = -1;
    std::uint64_t work = 0;
    for (std::int32_t i = 0; i < m->nrows; ++i) {
        if (by_priority && m->priorities[i] <= best_prio) continue;
        const char s = d.sense[i];
        if (s == 'R') continue;
        double lo = 0.0, hi = 0.0;
        bool lo_inf = false, hi_inf = false;
        for (std::int64_t k = d.beg[i]; k < d.beg[i + 1]; ++k) {
            const double a = d.val[k];
            const double l = d.lb[d.ind[k]], u = d.ub[d.ind[k]];
            const double to_lo = a > 0 ? l : u, to_hi = a > 0 ? u : l;
            if (std::fabs(to_lo) >= kInf) lo_inf = true; else lo += a * to_lo;
            if (std::fabs(to_hi) >= kInf) hi_inf = true; else hi += a * to_hi;
        }
        work += static_cast<std::uint64_t>(d.beg[i + 1] - d.beg[i]) + 1;
        const bool short_of_rhs = !hi_inf && hi + kSingleRowTol < d.rhs[i];
        const bool over_rhs = !lo_inf && d.rhs[i] + kSingleRowTol < lo;
        const bool bad = (s == 'G' && short_of_rhs) || (s == 'L' && over_rhs) || (s == 'E' && (short_of_rhs || over_rhs));
        if (!bad) continue;
        best_row = i;
        if (!by_priority) break;
        best_prio = m->priorities[i];
    }
    clk_charge(counter, work);
    if (best_row < 0) return;
    for (std::int32_t i = 0; i < m->nrows; ++i) m->row_cand[i] = i == best_row ? 1 : 0;
    for (std::int32_t j = 0; j < m->ncols; ++j) m->col_cand[j] = 0;
    for (std::int64_t k = d.beg[best_row]; k < d.beg[best_row + 1]; ++k) m->col_cand[d.ind[k]] = 1;
    m->single_row_found = 1;
}

// Whether every finite bound of the column is zero, so that the model
// keeps its bounds as bounds of the column rather than as rows: at zero
// the homogenised bound is the bound itself. A column with a bound
// elsewhere keeps both as rows; with one side a bound of the column and
// the other a row, grow7 with its objective row got a conflict holding a
// bound it does not need.
bool zero_bound(const iis_row_data& d, std::int32_t j) {
    const bool lo = d.lb[j] == 0.0 || d.lb[j] <= -kInf, up = d.ub[j] == 0.0 || d.ub[j] >= kInf;
    return lo && up && (d.lb[j] == 0.0 || d.ub[j] == 0.0);
}

// One solve of the problem inside the filter; a limit gives its code.
int filter_solve(zlmenv* env, zlmlp* lp) {
    int st = iis_check_termination(env);
    if (st == 0) st = lpopt_solve_lp(env, lp, nullptr);
    return st != 0 ? st : iis_limit_code(lp->status);
}

// The elastic columns of the rows under row priorities: column i stretches
// row i by up to w in the direction its sense allows, w shrinking with the
// multiplier and with a higher priority.
struct elastic_columns {
    zlmenv* env;
    zlmlp* lp;
    const iis_model* m;
    const iis_row_data& d;
    std::int64_t* beg;
    std::int32_t* ind;
    double* val;
    double* lo;
    double* up;
    bool added = false;

    int add(double multiplier) {
        const std::int32_t nr = m->nrows;
        for (std::int32_t i = 0; i < nr; ++i) {
            double w = multiplier * std::min(std::fabs(d.rhs[i]) + 1.0, 10000.0);
            if (m->priorities != nullptr) w /= m->priorities[i] + 1.0;
            beg[i] = i;
            ind[i] = i;
            val[i] = 1.0;
            lo[i] = d.sense[i] == 'G' ? 0.0 : -w;
            up[i] = d.sense[i] == 'L' ? 0.0 : w;
        }
        if (param_int(env, ZLM_PARAM_CONFLICTDISPLAY) != 0)
            chan_print(env, env->channel[kChanResults], "Setting variable priorities with row multiplier : %.8f.\n",
                       multiplier);
        clk_charge(clk_current(env), static_cast<std::uint64_t>(5 * nr));
        const int st = lp_add_cols(env, lp, nr, nr, nullptr, beg, ind, val, lo, up, nullptr);
        added = st == 0;
        return st;
    }
    int remove() {
        if (!added) return 0;
        added = false;
        const std::int32_t nc = lp_num_cols(env, lp);
        return lp_del_cols(env, lp, m->ncols, nc - 1);
    }
    // Taken out again on every path.
    ~elastic_columns() { remove(); }
};

// Rows and bounds the infeasibility proof of the problem's own infeasible
// solution does not use stop being candidates: the proof's rows and the
// columns its combination of rows touches hold an infeasible subsystem.
// Under row priorities the rows are made elastic first, and the elastic
// problem is solved with shrinking elasticity while it stays feasible, so
// that the proof leans on the rows of high priority.
int sensitivity_filter(zlmenv* env, zlmlp* lp, iis_model* m, const iis_row_data& d) {
    if (param_int(env, ZLM_PARAM_CONFLICTDISPLAY) != 0)
        chan_print(env, env->channel[kChanResults], "Using sensitivity filter.\n");
    mem_allocator* a = env_allocator(env);
    const std::int32_t nr = m->nrows;
    iis_scratch<double> y(a, nr > 0 ? nr : 1), z(a, m->ncols > 0 ? m->ncols : 1);
    if (y.p == nullptr || z.p == nullptr) return ZLMERR_NO_MEMORY;
    const bool elastic = (param_int(env, kParamIisSettings) & 1) != 0 && nr > 0;
    iis_scratch<std::int64_t> ebeg(a, elastic ? nr : 0);
    iis_scratch<std::int32_t> eind(a, elastic ? nr : 0);
    iis_scratch<double> eval(a, elastic ? nr : 0), elo(a, elastic ? nr : 0), eup(a, elastic ? nr : 0);
    if (elastic && (ebeg.p == nullptr || eind.p == nullptr || eval.p == nullptr || elo.p == nullptr || eup.p == nullptr))
        return ZLMERR_NO_MEMORY;
    elastic_columns cols{env, lp, m, d, ebeg.p, eind.p, eval.p, elo.p, eup.p};
    int st = 0;
    if (elastic) {
        st = cols.add(m->row_multiplier);
        while (st == 0) {
            st = filter_solve(env, lp);
            if (st != 0 || lp->status != ZLM_STAT_OPTIMAL) break;
            m->row_multiplier /= 10.0;
            st = cols.remove();
            if (st == 0) st = cols.add(m->row_multiplier);
            if (m->row_multiplier <= 1e-10) break;
        }
        if (st != 0) return st;
    }
    if (lp_solution_is_dual_simplex(lp)) {
        double proof = 0.0;
        if (spx_dualfarkas(env, lp, y.p, &proof) != 0) return ZLMERR_NOT_DUAL_UNBOUNDED;
        std::fill(z.p, z.p + m->ncols, 0.0);
        for (std::int32_t i = 0; i < nr; ++i)
            if (y.p[i] != 0.0)
                for (std::int64_t k = d.beg[i]; k < d.beg[i + 1]; ++k) z.p[d.ind[k]] += y.p[i] * d.val[k];
        clk_charge(clk_current(env), static_cast<std::uint64_t>(m->nnz + nr + m->ncols));
        if (!elastic) m->proof_margin = iis_proof_has_margin(env, m, d, y.p, z.p, param_dbl(env, ZLM_PARAM_EPRHS));
        // A proof that already is an IIS spares the model.
        if (!elastic && m->proof_record == nullptr) {
            st = iis_proof_record(env, m, d, y.p, z.p, param_dbl(env, ZLM_PARAM_EPRHS), &m->proof_record);
            if (st != 0) return st;
        }
    } else {
        // Also when the elastic loop ended on the smallest elasticity just
        // added back: the problem then holds no solution, and the query's
        // answer stands.
        st = nr > 0 ? lp_get_pi(env, lp, y.p, 0, nr - 1) : 0;
        if (st == 0 && m->ncols > 0) st = lp_get_dj(env, lp, z.p, 0, m->ncols - 1);
        if (st != 0) return st;
    }
    for (std::int32_t i = 0; i < nr; ++i)
        if (std::fabs(y.p[i]) < kProofZero) m->row_cand[i] = 0;
    for (std::int32_t j = 0; j < m->ncols; ++j)
        if (std::fabs(z.p[j]) < kProofZero) m->col_cand[j] = 0;
    if (elastic) {
        if (param_int(env, ZLM_PARAM_CONFLICTDISPLAY) != 0)
            chan_print(env, env->channel[kChanResults], "Removing variable priorities.\n");
        st = cols.remove();
        // The problem's own solution back, for the caller and for the
        // model's starting basis.
        if (st == 0) st = filter_solve(env, lp);
    }
    return st;
}

// Without an infeasible solution of its own the problem gets one: a copy
// of it (so that the caller's solution stays) is proven infeasible by the
// dual simplex, from the problem's basis when it has one, and that proof
// filters the candidates. One solve of the problem's size keeps the model
// to the rows and columns of one Farkas proof, where the model of the whole
// problem would take the primal simplex many times as long.
int proof_filter(zlmenv* env, zlmlp* lp, iis_model* m, const iis_row_data& d, int proof_copy) {
    int st = 0;
    zlmlp* copy = lp_clone(env, lp, &st);
    if (copy == nullptr) return st != 0 ? st : ZLMERR_NO_MEMORY;
    const param_saved saved[] = {param_remember(env, ZLM_PARAM_LPMETHOD), param_remember(env, ZLM_PARAM_PREIND),
                                 param_remember(env, ZLM_PARAM_ADVIND)};
    st = param_set_int(env, ZLM_PARAM_LPMETHOD, 2);
    if (st == 0) st = param_set_int(env, ZLM_PARAM_PREIND, 0);
    if (st == 0 && lp_has_basis(lp)) {
        mem_allocator* a = env_allocator(env);
        iis_scratch<std::int32_t> cs(a, m->ncols > 0 ? m->ncols : 1), rs(a, m->nrows > 0 ? m->nrows : 1);
        if (cs.p == nullptr || rs.p == nullptr) st = ZLMERR_NO_MEMORY;
        if (st == 0) st = lp_get_base(env, lp, cs.p, rs.p);
        if (st == 0) st = lp_copy_base(env, copy, cs.p, rs.p);
        if (st == 0) st = param_set_int(env, ZLM_PARAM_ADVIND, 1);
    }
    if (st == 0) st = iis_check_termination(env);
    if (st == 0) st = lpopt_solve_lp(env, copy, nullptr);
    if (st == 0) st = iis_limit_code(copy->status);
    for (const param_saved& p : saved) param_put_back(env, p);
    // A copy the dual simplex does not prove infeasible leaves every
    // candidate as it was; the model decides.
    if (st == 0 && copy->status == ZLM_STAT_INFEASIBLE && lp_solution_is_dual_simplex(copy)) {
        // A copy whose proof the dual simplex cannot read (the bounds of a
        // column crossed) filters nothing.
        st = sensitivity_filter(env, copy, m, d);
        if (st == ZLMERR_NOT_DUAL_UNBOUNDED) st = 0;
        else m->proof_filtered = 1;
        // With proof_copy 1 only the proof's rows narrow the candidates and
        // the bounds of their columns all stay: a combination of rows that
        // cancels a column to rounding leaves its bounds in doubt, and
        // dropping them can make the candidates feasible together.
        // A proof that does not hold on its own rows and bounds by a margin
        // (an ill-conditioned copy's: etamacro's) is read the same way, as
        // the bounds it seems not to use may be the ones it needs.
        if (proof_copy == 1 || !m->proof_margin)
            for (std::int32_t j = 0; j < m->ncols; ++j) m->col_cand[j] = 1;
    }
    lp_free(env, &copy);
    return st;
}

// Row r of the model being assembled: entries appended to ind/val.
struct model_rows {
    std::int64_t* beg;
    std::int32_t* ind;
    double* val;
    std::int64_t nz = 0;
    std::int32_t count = 0;
    double tmax = 0.0, tmin = kInf;
    void open() { beg[count++] = nz; }
    void add(std::int32_t j, double v) {
        ind[nz] = j;
        val[nz] = v;
        ++nz;
    }
    void add_t(std::int32_t t, double v) {
        const double mag = std::fabs(v);
        if (mag > tmax) tmax = mag;
        if (mag > 1e-10 && mag < tmin) tmin = mag;
        if (v != 0.0) add(t, v);
    }
};

int build(zlmenv* env, iis_model* m, const iis_row_data& d, int advanced) {
    mem_allocator* a = env_allocator(env);
    const std::int32_t rows = m->first_sides + m->second_sides + m->lb_rows + m->ub_rows;
    const std::int32_t t = m->used_cols;
    std::int64_t cap = 0;
    for (std::int32_t i = 0; i < m->nrows; ++i) {
        const std::int64_t len = d.beg[i + 1] - d.beg[i] + 1;
        if (m->first_map[i] >= 0) cap += len;
        if (m->second_map[i] >= 0) cap += len;
    }
    cap += 2 * static_cast<std::int64_t>(m->lb_rows + m->ub_rows) + 1;
    iis_scratch<std::int64_t> beg(a, static_cast<std::int64_t>(rows) + 1);
    iis_scratch<std::int32_t> ind(a, cap);
    iis_scratch<double> val(a, cap), rhs(a, rows > 0 ? rows : 1), obj(a, t + 1), clb(a, t + 1), cub(a, t + 1);
    iis_scratch<char> sense(a, rows > 0 ? rows : 1);
    if (beg.p == nullptr || ind.p == nullptr || val.p == nullptr || rhs.p == nullptr || obj.p == nullptr ||
        clb.p == nullptr || cub.p == nullptr || sense.p == nullptr)
        return ZLMERR_NO_MEMORY;
    model_rows r{beg.p, ind.p, val.p};
    auto side = [&](std::int32_t i, double sign, double limit) {
        r.open();
        for (std::int64_t k = d.beg[i]; k < d.beg[i + 1]; ++k) r.add(m->col_map[d.ind[k]], sign * d.val[k]);
        r.add_t(t, -sign * limit);
    };
    for (std::int32_t i = 0; i < m->nrows; ++i)
        if (m->first_map[i] >= 0) {
            if (d.sense[i] == 'G')
                side(i, -1.0, d.rhs[i]);
            else
                side(i, 1.0, iis_upper_limit(d, i));
        }
    for (std::int32_t i = 0; i < m->nrows; ++i)
        if (m->second_map[i] >= 0) side(i, -1.0, iis_lower_limit(d, i));
    for (std::int32_t j = 0; j < m->ncols; ++j)
        if (m->lb_map[j] >= 0 && m->lb_map[j] < rows) {
            r.open();
            r.add(m->col_map[j], -1.0);
            r.add_t(t, d.lb[j]);
        }
    for (std::int32_t j = 0; j < m->ncols; ++j)
        if (m->ub_map[j] >= 0 && m->ub_map[j] < rows) {
            r.open();
            r.add(m->col_map[j], 1.0);
            r.add_t(t, -d.ub[j]);
        }
    beg.p[rows] = r.nz;
    clk_charge(clk_current(env), static_cast<std::uint64_t>(r.nz + rows));
    for (std::int32_t k = 0; k < rows; ++k) {
        rhs.p[k] = 0.0;
        sense.p[k] = 'L';
    }
    for (std::int32_t k = 0; k < t; ++k) {
        obj.p[k] = 0.0;
        clb.p[k] = -kInf;
        cub.p[k] = kInf;
    }
    for (std::int32_t j = 0; j < m->ncols; ++j) {
        if (m->lb_map[j] >= rows) clb.p[m->col_map[j]] = 0.0;
        if (m->ub_map[j] >= rows) cub.p[m->col_map[j]] = 0.0;
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(m->ncols));
    // The weight of t balances the sizes of the limits it multiplies, so
    // that the model's duals are neither tiny nor huge. The solve uses at
    // most kMaxWeight: the dual simplex holds its reduced costs to an
    // absolute tolerance, and they grow with the weight, the only cost
    // there is (grow7 with its objective row, limits up to 1e11: at a
    // weight of 3.8e5 the dual perturbed, repaired three singular bases
    // and took three times the primal's time; at 1e4 it is faster than the
    // primal). It is at least kLeastDual times the largest limit, though:
    // a proof's duals are about the weight over the limits they carry, and
    // far below the dual simplex's tolerances the solve drops them as
    // zero (a chain from a limit of 1e13 at a weight of 1e4 kept the one
    // dual of that row, a conflict of one feasible row). The duals scale
    // with the weight, so they are read back at the balancing one (at
    // most 1e6), and every threshold on them means what it did: read at
    // the weight the solve uses, a limit of 1e11 gives duals of 1e-7,
    // below the threshold, and the problem was reported feasible.
    const double balance = std::max(-std::sqrt(std::max(1.0, r.tmax) * std::max(1.0, r.tmin)), -1e6);
    obj.p[t] = std::min(std::max(balance, -kMaxWeight), -kLeastDual * std::max(1.0, r.tmax));
    m->dual_scale = balance / obj.p[t];
    clb.p[t] = 0.0;
    cub.p[t] = 1.0;
    int st = 0;
    m->model = lp_create(env, &st, "iislp");
    if (m->model == nullptr) return st != 0 ? st : ZLMERR_NO_MEMORY;
    st = lp_new_cols(env, m->model, t + 1, obj.p, clb.p, cub.p, nullptr, nullptr);
    if (st == 0 && rows > 0)
        st = lp_add_rows(env, m->model, 0, rows, r.nz, rhs.p, sense.p, beg.p, ind.p, val.p, nullptr, nullptr);
    if (st != 0) return st;
    if (param_int(env, ZLM_PARAM_CONFLICTDISPLAY) >= 2)
        chan_print(env, env->channel[kChanResults],
                   "Infeasibility model: %d rows (%d row sides, %d bound rows), %d columns, from %d rows and "
                   "%d columns%s, %d zero bounds as column bounds.\n",
                   static_cast<int>(rows), static_cast<int>(m->first_sides + m->second_sides),
                   static_cast<int>(m->lb_rows + m->ub_rows), static_cast<int>(t + 1), static_cast<int>(m->nrows),
                   static_cast<int>(m->ncols),
                   m->proof_filtered ? " filtered by the proof of a copy" : "", static_cast<int>(m->zero_bounds));
    if ((param_int(env, kParamIisSettings) & 1) != 0) {
        if (param_int(env, ZLM_PARAM_CONFLICTDISPLAY) != 0)
            chan_print(env, env->channel[kChanResults], "Using row priorities.\n");
        st = iis_set_row_priorities(env, m, rows);
        if (st != 0) return st;
    }
    if (advanced && param_int(env, ZLM_PARAM_ADVIND) >= 1 && lp_has_basis(m->lp)) {
        iis_scratch<std::int32_t> cs(a, m->ncols > 0 ? m->ncols : 1), rs(a, m->nrows > 0 ? m->nrows : 1);
        iis_scratch<std::int32_t> mcs(a, t + 1), mrs(a, rows > 0 ? rows : 1);
        if (cs.p == nullptr || rs.p == nullptr || mcs.p == nullptr || mrs.p == nullptr) return ZLMERR_NO_MEMORY;
        st = lp_get_base(env, m->lp, cs.p, rs.p);
        if (st != 0) return st;
        for (std::int32_t j = 0; j < m->ncols; ++j)
            if (m->col_map[j] >= 0) mcs.p[m->col_map[j]] = cs.p[j];
        mcs.p[t] = ZLM_AT_LOWER;
        for (std::int32_t k = 0; k < rows; ++k) mrs.p[k] = ZLM_AT_LOWER;
        for (std::int32_t i = 0; i < m->nrows; ++i)
            if (m->first_map[i] >= 0) mrs.p[m->first_map[i]] = rs.p[i];
        st = lp_copy_base(env, m->model, mcs.p, mrs.p);
    }
    return st;
}

}  // namespace

int iis_read_rows(zlmenv* env, zlmlp* lp, const iis_model* m, iis_row_data* d) {
    mem_allocator* a = env_allocator(env);
    d->a = a;
    const std::int32_t nr = m->nrows, nc = m->ncols;
    d->sense = blk_alloc<char>(a, nr);
    d->rhs = blk_alloc<double>(a, nr);
    d->beg = blk_alloc<std::int64_t>(a, static_cast<std::int64_t>(nr) + 1);
    d->ind = blk_alloc<std::int32_t>(a, m->nnz);
    d->val = blk_alloc<double>(a, m->nnz);
    d->lb = blk_alloc<double>(a, nc);
    d->ub = blk_alloc<double>(a, nc);
    if (lp->data->rngval != nullptr) d->rng = blk_calloc<double>(a, nr);
    if (d->sense == nullptr || d->rhs == nullptr || d->beg == nullptr || d->ind == nullptr || d->val == nullptr ||
        d->lb == nullptr || d->ub == nullptr || (lp->data->rngval != nullptr && d->rng == nullptr))
        return ZLMERR_NO_MEMORY;
    int st = 0;
    if (nr > 0) {
        st = lp_get_sense(env, lp, d->sense, 0, nr - 1);
        if (st == 0) st = lp_get_rhs(env, lp, d->rhs, 0, nr - 1);
        if (st == 0 && d->rng != nullptr) st = lp_get_rngval(env, lp, d->rng, 0, nr - 1);
        std::int64_t nz = 0, surplus = 0;
        if (st == 0) st = lp_get_rows(env, lp, &nz, d->beg, d->ind, d->val, m->nnz, &surplus, 0, nr - 1);
    }
    d->beg[nr] = m->nnz;
    if (st == 0 && nc > 0) st = lp_get_lb(env, lp, d->lb, 0, nc - 1);
    if (st == 0 && nc > 0) st = lp_get_ub(env, lp, d->ub, 0, nc - 1);
    return st;
}


int iis_member_duals(zlmenv* env, const iis_model* m, double* pi) {
    const std::int32_t rows = iis_model_rows(m);
    int st = rows > 0 ? lp_get_pi(env, m->model, pi, 0, rows - 1) : 0;
    if (st == 0 && m->dual_scale != 1.0) {
        for (std::int32_t r = 0; r < rows; ++r) pi[r] *= m->dual_scale;
        clk_charge(clk_current(env), static_cast<std::uint64_t>(rows));
    }
    if (st != 0 || m->zero_bounds == 0) return st;
    iis_scratch<double> dj(env_allocator(env), m->used_cols + 1);
    if (dj.p == nullptr) return ZLMERR_NO_MEMORY;
    st = lp_get_dj(env, m->model, dj.p, 0, m->used_cols);
    if (st != 0) return st;
    // A minimisation: a column held at its lower bound has a reduced cost
    // of at least zero, at its upper one of at most zero.
    for (std::int32_t j = 0; j < m->ncols; ++j) {
        if (m->lb_map[j] >= rows) pi[m->lb_map[j]] = std::max(dj.p[m->col_map[j]], 0.0) * m->dual_scale;
        if (m->ub_map[j] >= rows) pi[m->ub_map[j]] = std::max(-dj.p[m->col_map[j]], 0.0) * m->dual_scale;
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(m->ncols));
    return 0;
}

int iis_limit_code(int lpstat) {
    switch (lpstat) {
        case ZLM_STAT_ABORT_TIME_LIM: return kIisTimeLimit;
        case ZLM_STAT_ABORT_DETTIME_LIM: return kIisDetTimeLimit;
        case ZLM_STAT_ABORT_IT_LIM: return kIisItLimit;
        case ZLM_STAT_ABORT_PRIM_OBJ_LIM:
        case ZLM_STAT_ABORT_DUAL_OBJ_LIM: return kIisObjLimit;
        case ZLM_STAT_ABORT_USER: return kIisUserAbort;
        default: return 0;
    }
}

int iis_check_termination(zlmenv* env) {
    const int st = lim_check_termination(env);
    if (st == 0) return 0;
    if (lim_is_time_limit_status(st)) return kIisTimeLimit;
    if (lim_is_dettime_limit_status(st)) return kIisDetTimeLimit;
    return st;
}

int iis_set_row_priorities(zlmenv* env, iis_model* m, std::int32_t model_rows) {
    mem_allocator* a = env_allocator(env);
    iis_scratch<double> rhs(a, m->nrows > 0 ? m->nrows : 1), mrhs(a, model_rows > 0 ? model_rows : 1);
    iis_scratch<std::int32_t> idx(a, model_rows > 0 ? model_rows : 1);
    if (rhs.p == nullptr || mrhs.p == nullptr || idx.p == nullptr) return ZLMERR_NO_MEMORY;
    int st = m->nrows > 0 ? lp_get_rhs(env, m->lp, rhs.p, 0, m->nrows - 1) : 0;
    if (st != 0) return st;
    for (std::int32_t k = 0; k < model_rows; ++k) {
        idx.p[k] = k;
        mrhs.p[k] = 0.0;
    }
    // A row is relaxed by an amount that shrinks with the multiplier and
    // with a higher priority, so high-priority rows bind first.
    for (std::int32_t i = 0; i < m->nrows; ++i) {
        if (m->first_map[i] < 0) continue;
        double w = m->row_multiplier * std::min(std::fabs(rhs.p[i]) + 1.0, 10000.0);
        if (m->priorities != nullptr) w /= m->priorities[i] + 1.0;
        mrhs.p[m->first_map[i]] = w;
        if (m->second_map[i] >= 0) mrhs.p[m->second_map[i]] = w;
    }
    if (param_int(env, ZLM_PARAM_CONFLICTDISPLAY) != 0)
        chan_print(env, env->channel[kChanResults], "Setting fixed priorities with row multiplier : %.8f.\n",
                   m->row_multiplier);
    return model_rows > 0 ? lp_chg_rhs(env, m->model, model_rows, idx.p, mrhs.p) : 0;
}

void iis_model_free(zlmenv* env, iis_model** m) {
    if (m == nullptr || *m == nullptr) return;
    lp_free(env, &(*m)->model);
    lp_free_iis_record(env, &(*m)->proof_record);
    mem_free(env_allocator(env), *m);
    *m = nullptr;
}

int iis_model_prepare(zlmenv* env, zlmlp* lp, iis_model** out, int soltype, int partial, int advanced,
                      int single_row, const std::int32_t* priorities, int proof_copy, iis_proof_memo* memo) {
    *out = nullptr;
    const std::int32_t nc = lp_num_cols(env, lp), nr = lp_num_rows(env, lp);
    int nz_status = 0;
    const std::int64_t nnz = lp_num_nz(env, lp, &nz_status);
    if (nz_status != 0) return nz_status;
    // Head and nine int arrays in one block, each from a 16-byte boundary.
    const std::int64_t rw = (static_cast<std::int64_t>(nr) + 3) / 4 * 4;
    const std::int64_t cw = (static_cast<std::int64_t>(nc) + 3) / 4 * 4;
    const std::int64_t head = (static_cast<std::int64_t>(sizeof(iis_model)) + 15) / 16 * 16;
    auto* block = static_cast<unsigned char*>(
        mem_calloc(env_allocator(env), 1, static_cast<std::size_t>(head + 4 * (4 * rw + 5 * cw) + 16)));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    auto* m = reinterpret_cast<iis_model*>(block);
    auto* p = reinterpret_cast<std::int32_t*>(block + head);
    m->first_map = p, p += rw;
    m->second_map = p, p += rw;
    m->greater = p, p += rw;
    m->row_cand = p, p += rw;
    m->col_map = p, p += cw;
    m->lb_map = p, p += cw;
    m->ub_map = p, p += cw;
    m->col_cand = p;
    m->env = env;
    m->lp = lp;
    m->ncols = nc;
    m->nrows = nr;
    m->nnz = nnz;
    m->priorities = priorities;
    m->row_multiplier = 1.0;
    m->dual_scale = 1.0;
    m->crossed_col = -1;
    *out = m;
    for (std::int32_t i = 0; i < nr; ++i) {
        m->row_cand[i] = 1;
        m->first_map[i] = m->second_map[i] = -1;
    }
    for (std::int32_t j = 0; j < nc; ++j) {
        m->col_cand[j] = 1;
        m->col_map[j] = m->lb_map[j] = m->ub_map[j] = -1;
    }
    iis_row_data d;
    int st = iis_read_rows(env, lp, m, &d);
    if (st != 0) return st;
    detclock* counter = clk_current(env);
    const bool odd = (param_int(env, kParamIisSettings) & 1) != 0;
    if (single_row) single_row_check(m, d, odd && priorities != nullptr, counter);
    const bool filter = partial > 0 && param_int(env, ZLM_PARAM_ADVIND) > 0 && !m->single_row_found;
    // The problem's own proof narrows the candidates only on the first
    // reading: when the candidates it leaves turn out feasible together
    // (an ill-conditioned proof names rows that are not infeasible on
    // their own), the next readings go on from a copy's proof or from
    // every row.
    if (filter && proof_copy == 2 && (soltype == 1 || soltype == 2) && lp->status == ZLM_STAT_INFEASIBLE &&
        lp_has_solution_record(lp)) {
        st = sensitivity_filter(env, lp, m, d);
        if (st != 0) return st;
        m->own_proof_filtered = 1;
    } else if (filter && proof_copy && !odd && !lp_is_mip(lp) && !lp_has_qobj_type(lp) && !lp_has_qconstr_type(lp)) {
        if (memo != nullptr && memo->state == 1) {
            for (std::int32_t i = 0; i < nr; ++i) m->row_cand[i] = memo->rows[i];
            for (std::int32_t j = 0; j < nc; ++j) m->col_cand[j] = 1;
            m->proof_filtered = 1;
            clk_charge(counter, static_cast<std::uint64_t>(nr + nc));
        } else if (memo == nullptr || memo->state == 0) {
            // A chain of bounds found by propagation is a proof too, and
            // much cheaper than the copy's solve where it is already the
            // IIS (small models whose presolve alone finds them infeasible).
            st = iis_propagation_proof(env, m, d, &m->proof_record);
            m->proof_propagated = st == 0 && m->proof_record != nullptr;
            if (st == 0 && m->proof_record == nullptr) st = proof_filter(env, lp, m, d, proof_copy);
            if (st != 0) return st;
            if (memo != nullptr && memo->rows != nullptr) {
                for (std::int32_t i = 0; i < nr; ++i) memo->rows[i] = m->row_cand[i];
                memo->state = m->proof_filtered ? 1 : 2;
            }
        }
    }
    for (std::int32_t i = 0; i < nr; ++i)
        if (m->row_cand[i]) {
            m->first_map[i] = m->first_sides++;
            m->greater[i] = d.sense[i] == 'G' ? 1 : 0;
        }
    for (std::int32_t i = 0; i < nr; ++i)
        if (m->row_cand[i] && (d.sense[i] == 'E' || d.sense[i] == 'R'))
            m->second_map[i] = m->first_sides + m->second_sides++;
    for (std::int32_t i = 0; i < nr; ++i)
        if (m->row_cand[i])
            for (std::int64_t k = d.beg[i]; k < d.beg[i + 1]; ++k) m->col_map[d.ind[k]] = 0;
    clk_charge(counter, static_cast<std::uint64_t>(nnz + nr + nc));
    const char* ctype = lp->data->ctype;
    for (std::int32_t j = 0; j < nc; ++j) {
        if (ctype != nullptr && (ctype[j] == 'N' || ctype[j] == 'S')) d.lb[j] = std::min(d.lb[j], 0.0);
        if (d.lb[j] > d.ub[j] + 1e-6) {
            m->crossed_col = j;
            return 0;
        }
    }
    if (m->proof_record != nullptr) {
        if (param_int(env, ZLM_PARAM_CONFLICTDISPLAY) >= 2)
            chan_print(env, env->channel[kChanResults],
                       "Infeasibility model not needed: the proof%s of %d rows and %d bounds is irreducible.\n",
                       m->proof_filtered ? " of a copy" : m->proof_propagated ? " by propagation" : "", static_cast<int>(m->proof_record->nrows),
                       static_cast<int>(m->proof_record->ncols));
        return 0;
    }
    const std::int32_t sides = m->first_sides + m->second_sides;
    for (std::int32_t j = 0; j < nc; ++j) {
        if (m->col_map[j] < 0) continue;
        m->col_map[j] = m->used_cols++;
        if (m->col_cand[j] && d.lb[j] > -kInf && !zero_bound(d, j)) m->lb_map[j] = sides + m->lb_rows++;
    }
    for (std::int32_t j = 0; j < nc; ++j)
        if (m->col_map[j] >= 0 && m->col_cand[j] && d.ub[j] < kInf && !zero_bound(d, j))
            m->ub_map[j] = sides + m->lb_rows + m->ub_rows++;
    const std::int32_t bound_rows = sides + m->lb_rows + m->ub_rows;
    for (std::int32_t j = 0; j < nc; ++j) {
        if (m->col_map[j] < 0 || !m->col_cand[j] || !zero_bound(d, j)) continue;
        if (d.lb[j] == 0.0) m->lb_map[j] = bound_rows + m->zero_bounds++;
        if (d.ub[j] == 0.0) m->ub_map[j] = bound_rows + m->zero_bounds++;
    }
    clk_charge(counter, static_cast<std::uint64_t>(3 * nc));
    st = iis_check_termination(env);
    if (st != 0) return st;
    return build(env, m, d, advanced);
}

}  // namespace zelmo
