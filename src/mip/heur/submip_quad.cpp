// The quadratic parts of a neighbourhood sub-problem: the objective's Q and
// the quadratic constraints with the columns outside the sub-problem fixed
// at their lower bounds.
#include <cmath>

#include "mip/quadratic/miqcp_counts.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/heur/heur.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Splits the objective's quadratic form by which columns are kept (colmap[j] >= 0). It adds to
// *constant and subobj rather than setting them, so both must hold the linear part's values on
// entry. An error return can leave them already changed.
int heur_submip_qobj(zlmenv* child, zlmlp* sub, const zlmlp* source, const double* lb, double* subobj,
                     double* constant, const std::int32_t* colmap) {
    const q_matrix* q = source->q_obj != nullptr ? source->q_obj->q : nullptr;
    const std::int32_t ns = sub->data->ncols;
    if (q == nullptr || ns == 0) return 0;
    env_array<std::int64_t> beg(child, ns);
    env_array<int> cnt(child, ns);
    // Each source entry yields at most one kept entry, so the source's nnz is room enough.
    env_array<int> ind(child, q->nnz);
    env_array<double> val(child, q->nnz);
    env_array<std::int32_t> all(child, ns);
    if (beg.p == nullptr || cnt.p == nullptr || ind.p == nullptr || val.p == nullptr || all.p == nullptr)
        return ZLMERR_NO_MEMORY;
    // Zero counts matter for sub-problem columns the loop below never reaches: they are passed on
    // as empty.
    for (std::int32_t k = 0; k < ns; ++k) {
        beg[k] = 0;
        cnt[k] = 0;
        all[k] = k;
    }
    // Sub-problem columns keep the order of their source columns, so the
    // entries are written column after column.
    std::int64_t nz = 0;
    // The smaller count keeps j within both q->beg and colmap.
    const std::int32_t n = source->data->ncols < q->ncols ? source->data->ncols : q->ncols;
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t js = colmap[j];
        if (js >= 0) beg[js] = nz;
        for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) {
            const std::int32_t i = q->ind[p];
            const std::int32_t is = colmap[i];
            const double v = q->val[p];
            if (is < 0 && js < 0) {
                *constant += 0.5 * lb[i] * v * lb[j];
            } else if (is < 0) {
                // The half is that of 0.5 x'Qx. With 4 stored at both (0,1) and (1,0) and column 0
                // fixed at 3, each entry adds 0.5 * 3 * 4 = 6, giving column 1 the cost 12.
                subobj[js] += 0.5 * lb[i] * v;
            } else if (js < 0) {
                subobj[is] += 0.5 * lb[j] * v;
            } else {
                ind[nz] = is;
                val[nz++] = v;
            }
        }
        // Counts only the entries kept; those in fixed rows have gone into subobj.
        if (js >= 0) cnt[js] = static_cast<int>(nz - beg[js]);
    }
    clk_charge_env(child, static_cast<std::uint64_t>(q->nnz) + static_cast<std::uint64_t>(n));
    if (int rc = qp_copy_quad(child, sub, beg.p, cnt.p, ind.p, val.p); rc != 0) return rc;
    // The costs are replaced for all ns columns, hence the identity list.
    return lp_chg_obj(child, sub, ns, all.p, subobj);
}

// Appends each constraint in reduced form to sub. *infeasible is only ever raised here, so the
// caller must clear it first and test it even when 0 is returned.
int heur_submip_qconstrs(zlmenv* child, zlmlp* sub, const qconstr_set* set, const double* lb,
                         const std::int32_t* colmap, int* infeasible) {
    if (set == nullptr) return 0;
    miqcp_count(miqcp_test_branches.submip_qconstrs, set->count);
    const double eprhs = param_dbl(child, ZLM_PARAM_EPRHS);
    detclock* ticks = clk_current(child);
    // Work arrays sized for the largest constraint, made once.
    std::int64_t room = 1, qroom = 1;
    for (std::int32_t c = 0; c < set->count; ++c) {
        const qconstr* qc = set->items[c];
        // A product with one fixed factor becomes a linear term, so 3 linear and 5 quadratic terms
        // may need 8 linear places.
        if (qc->lin_count + qc->quad_count > room) room = qc->lin_count + qc->quad_count;
        if (qc->quad_count > qroom) qroom = qc->quad_count;
    }
    env_array<int> lind(child, room);
    env_array<double> lval(child, room);
    env_array<int> lpos(child, room);
    env_array<int> qrow(child, qroom);
    env_array<int> qcol(child, qroom);
    env_array<double> qval(child, qroom);
    if (lind.p == nullptr || lval.p == nullptr || lpos.p == nullptr || qrow.p == nullptr || qcol.p == nullptr ||
        qval.p == nullptr)
        return ZLMERR_NO_MEMORY;
    for (std::int32_t c = 0; c < set->count; ++c) {
        const qconstr* qc = set->items[c];
        // Constraints are written in <= form; a >= one is negated first so
        // that the reduction below keeps its meaning.
        const double sign = qc->sense == 'G' ? -1.0 : 1.0;
        const char out_sense = qc->sense == 'E' ? 'E' : 'L';
        // The right-hand side takes the same sign: x*y >= 6 becomes -x*y <= -6.
        double rhs = sign * qc->rhs;
        std::int64_t nl = 0, nq = 0;
        for (std::int32_t k = 0; k < qc->lin_count; ++k) {
            const std::int32_t j = qc->lin_ind[k];
            const double a = sign * qc->lin_val[k];
            if (colmap[j] < 0) {
                // Fixed terms move to the right: 2x + 3y <= 10 with x fixed at 4 leaves 3y <= 2.
                rhs -= a * lb[j];
            } else {
                lind[nl] = colmap[j];
                lval[nl++] = a;
            }
        }
        for (std::int64_t k = 0; k < qc->quad_count; ++k) {
            const std::int32_t i = qc->quad_row[k], j = qc->quad_col[k];
            const double v = sign * qc->quad_val[k];
            const std::int32_t is = colmap[i], js = colmap[j];
            if (is < 0 && js < 0) {
                // No half here, unlike the objective: constraint entries count at full value. For
                // 2*x*y with x fixed at 3, y gets the coefficient 6.
                rhs -= v * lb[i] * lb[j];
            } else if (is < 0) {
                lind[nl] = js;
                lval[nl++] = v * lb[i];
            } else if (js < 0) {
                lind[nl] = is;
                lval[nl++] = v * lb[j];
            } else {
                qrow[nq] = is;
                qcol[nq] = js;
                qval[nq++] = v;
            }
        }
        // Merge repeated linear columns.
        sort_int_asc_int_dbl(nl, lind.p, lpos.p, lval.p, ticks);
        // Only neighbours are compared, so this relies on the sort. Columns 2, 5, 2 with values 1,
        // 4, 3 become 2, 5 with 4, 4. Since w never passes k, no unread entry is overwritten.
        std::int64_t w = 0;
        for (std::int64_t k = 0; k < nl; ++k) {
            if (w > 0 && lind[w - 1] == lind[k]) {
                lval[w - 1] += lval[k];
            } else {
                lind[w] = lind[k];
                lval[w++] = lval[k];
            }
        }
        nl = w;
        clk_charge(ticks, static_cast<std::uint64_t>(qc->lin_count + qc->quad_count) + 1);
        int rc = 0;
        // The form follows from what is left: a quadratic constraint, a plain row, or a constant
        // test of 0 against rhs within the feasibility tolerance. For instance, 0 <= -0.5 marks
        // the sub-problem infeasible.
        if (nq > 0) {
            rc = qcp_add_qconstr(child, sub, static_cast<int>(nl), static_cast<int>(nq), out_sense, lind.p, rhs,
                                 lval.p, qrow.p, qcol.p, qval.p, nullptr);
        } else if (nl > 0) {
            const std::int64_t beg0 = 0;
            rc = lp_add_rows(child, sub, 0, 1, nl, &rhs, &out_sense, &beg0, lind.p, lval.p, nullptr, nullptr);
        } else if (rhs < -eprhs || (out_sense == 'E' && rhs > eprhs)) {
            *infeasible = 1;
        }
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace zelmo
