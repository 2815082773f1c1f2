// The quality report and the quality-metrics arrays: the figures a user
// reads to judge a solution, printed as text or handed back as numbers.
// Both choose one form by the kind of problem and solution (MIP, feasibility
// relaxation, basic, quadratically constrained, interior) and take every
// figure from the measure families the quality getters use, each family
// evaluated once, so a report and a getter never disagree.
#include <cmath>

#include "analysis/quality/quality.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/progress.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The scaled flag: a QP simplex solution is scaled as its KKT form is.
bool scaled_flag(const zlmlp* lp) {
    // The KKT problem's flag decides when a QP simplex solution, q_obj and kkt are all present;
    // lp's own flag is then not consulted. The two null tests must stay ahead of the dereference,
    // and a null in either falls through to lp's flag.
    if (lp_has_qp_simplex_solution(lp) && lp->q_obj != nullptr && lp->q_obj->kkt != nullptr)
        return lp_is_scaled(lp->q_obj->kkt) != 0;
    return lp_is_scaled(lp) != 0;
}

// Whether the problem has a slack or range column beside its structural
// ones, that is, any row that is not an equality.
bool slack_condition(const lp_data* d) {
    // Columns beyond the structural ones answer the question without a scan of the rows.
    if (d->ncols_rng > d->ncols) return true;
    // The scan stops at the first row that is not an equality: senses E, E, L return true at i =
    // 2. With no rows it falls through to false, and the slack figure is then left out by the
    // callers.
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        if (d->sense[i] != 'E') return true;
    }
    return false;
}

// A residual is shown only when it is a number of 0 or more, in both
// spaces when scaled.
bool residual_rule(double v, double vs, bool scaled) { return v >= 0.0 && (!scaled || vs >= 0.0); }

// The operand order matters for NaN: the comparison is then false and a is returned, so a NaN in b
// is dropped while a NaN in a is passed on. Equal values give a.
double larger(double a, double b) { return b > a ? b : a; }

// The maxima of the basic and relaxation forms.
struct maxima {
    // Each row of fields holds one quantity in the order magnitude, scaled magnitude, violation,
    // scaled violation. primal_maxima fills the first two rows and dual_maxima the last two, so a
    // form that skips dual_maxima must not read redcost() or redcost_s().
    qual_stat x, xs, xviol, xviol_s;
    qual_stat sl, sls, sviol, sviol_s;
    qual_stat dj, djs, djviol, djviol_s;
    qual_stat pi, pis, piviol, piviol_s;
    // The worse of the column and row violations: 1e-7 on a column and 3e-6 on a row give 3e-6.
    double bound() const { return larger(xviol.max, sviol.max); }
    // The scaled maximum is taken on its own, so it may belong to another column or row than the
    // unscaled one. Column maxima of 2e-6 (1e-6) and row maxima of 1e-6 (4e-6) give 2e-6 (4e-6):
    // the first figure from a column, the second from a row.
    double bound_s() const { return larger(xviol_s.max, sviol_s.max); }
    double redcost() const { return larger(djviol.max, piviol.max); }
    double redcost_s() const { return larger(djviol_s.max, piviol_s.max); }
};

// The null x makes both families measure the stored solution. A nonzero code from the columns
// returns before the rows are measured, leaving m half filled, so callers must drop it on failure.
int primal_maxima(zlmenv* env, zlmlp* lp, maxima* m) {
    if (int rc = qual_column_measures(env, lp, nullptr, &m->x, &m->xs, &m->xviol, &m->xviol_s); rc != 0) return rc;
    return qual_row_measures(env, lp, nullptr, &m->sl, &m->sls, &m->sviol, &m->sviol_s);
}

// Reduced costs and pi have no caller's vector to work at: these measures take no x, which is why
// the forms without dual figures leave this call out.
int dual_maxima(zlmenv* env, zlmlp* lp, maxima* m) {
    if (int rc = qual_redcost_measures(env, lp, &m->dj, &m->djs, &m->djviol, &m->djviol_s); rc != 0) return rc;
    return qual_pi_measures(env, lp, &m->pi, &m->pis, &m->piviol, &m->piviol_s);
}

// The maximal dual residual as the getter answers it.
int dual_residual(zlmenv* env, zlmlp* lp, bool scaled, double* v, double* vs) {
    *vs = -1.0;
    // vs is already -1 here, so on an unscaled problem it keeps that value as a mark for "no
    // scaled figure"; residual_rule then ignores it.
    if (int rc = qual_get_dbl_quality(env, lp, v, ZLM_MAX_DUAL_RESIDUAL, nullptr); rc != 0) return rc;
    if (scaled) return qual_get_dbl_quality(env, lp, vs, ZLM_MAX_SCALED_DUAL_RESIDUAL, nullptr);
    return 0;
}

// ---------------------------------------------------------------- printed forms

struct printer {
    zlmenv* env;
    zlmchannel* out;
    bool scaled;
    // A figure alone, or unscaled and scaled.
    void figure(const char* plain, const char* both, double v, double vs) {
        // scaled picks the format as well as the number of arguments: plain must hold exactly one
        // floating-point conversion and both exactly two, in the order unscaled, scaled. A
        // mismatch would read the wrong variable arguments.
        if (scaled)
            chan_print(env, out, both, v, vs);
        else
            chan_print(env, out, plain, v);
    }
};

void bound_line(printer* p, const maxima& m) {
    p->figure("Maximum bound infeasibility        = %g\n", "Max. unscaled (scaled) bound infeas.        = %g (%g)\n",
              m.bound(), m.bound_s());
}

int primal_residual_line(zlmenv* env, zlmlp* lp, printer* p) {
    qual_stat r, rs;
    // Without scaling rs is not requested and keeps its initial state. That does no harm, because
    // residual_rule and figure look at the scaled value only when p->scaled is set.
    if (int rc = qual_primal_residual_measures(env, lp, nullptr, &r, p->scaled ? &rs : nullptr); rc != 0) return rc;
    if (residual_rule(r.max, rs.max, p->scaled)) {
        p->figure("Maximum Ax-b  residual             = %g\n", "Max. unscaled (scaled) Ax-b resid.          = %g (%g)\n",
                  r.max, rs.max);
    }
    return 0;
}

void x_and_slack_lines(printer* p, const lp_data* d, const maxima& m) {
    p->figure("Maximum |x|                        = %g\n", "Max. unscaled (scaled) |x|                  = %g (%g)\n",
              m.x.max, m.xs.max);
    // On a problem made of equalities alone the line is dropped instead of being printed as 0.
    if (slack_condition(d)) {
        p->figure("Maximum |slack|                    = %g\n",
                  "Max. unscaled (scaled) |slack|              = %g (%g)\n", m.sl.max, m.sls.max);
    }
}

int primal_form(zlmenv* env, zlmlp* lp) {
    // This form takes lp's own scaling flag, while basic_form uses scaled_flag, which may answer
    // for the KKT form.
    printer p{env, env->channel[kChanResults], lp_is_scaled(lp) != 0};
    maxima m;
    if (int rc = primal_maxima(env, lp, &m); rc != 0) return rc;
    // The listing of single infeasibilities runs ahead of the summary lines and is skipped when
    // the problem has a quadratic objective.
    if (!lp_has_qobj_type(lp)) {
        if (int rc = qual_list_bound_infeas(env, lp); rc != 0) return rc;
    }
    if (m.bound() == 0.0)
        chan_print(env, p.out, "There are no bound infeasibilities.\n");
    else
        bound_line(&p, m);
    if (int rc = primal_residual_line(env, lp, &p); rc != 0) return rc;
    x_and_slack_lines(&p, lp->data, m);
    return 0;
}

int basic_form(zlmenv* env, zlmlp* lp) {
    // The same flag must serve the whole form, since it decides both which scaled figures are
    // requested and which format prints them.
    printer p{env, env->channel[kChanResults], scaled_flag(lp)};
    maxima m;
    if (int rc = primal_maxima(env, lp, &m); rc != 0) return rc;
    if (int rc = dual_maxima(env, lp, &m); rc != 0) return rc;
    if (!lp_has_qobj_type(lp)) {
        if (int rc = qual_list_basic_infeas(env, lp); rc != 0) return rc;
    }
    // "There are no ..." means what it says: the measure is exactly 0, with
    // no tolerance. A stored optimal basis usually carries rounding of
    // 1e-16 to 1e-9 in its slacks and duals, and the report then shows that
    // maximum, which is the figure the quality getters give; the listings
    // above keep their own threshold for what they name.
    if (m.bound() == 0.0) chan_print(env, p.out, "There are no bound infeasibilities.\n");
    // Both "There are no" lines come before either maximum, so the tests are split into == 0.0 and
    // != 0.0 pairs. The pairs are exact complements, even for NaN, so exactly one line appears for
    // bounds and one for reduced costs.
    if (m.redcost() == 0.0) chan_print(env, p.out, "There are no reduced-cost infeasibilities.\n");
    if (m.bound() != 0.0) bound_line(&p, m);
    if (m.redcost() != 0.0) {
        p.figure("Maximum reduced-cost infeasibility = %g\n",
                 "Max. unscaled (scaled) reduced-cost infeas. = %g (%g)\n", m.redcost(), m.redcost_s());
    }
    if (int rc = primal_residual_line(env, lp, &p); rc != 0) return rc;
    double dr = 0.0, drs = 0.0;
    // A failure of the getter ends the report here, with the lines above already printed. A
    // negative value it returns with success merely drops the residual line.
    if (int rc = dual_residual(env, lp, p.scaled, &dr, &drs); rc != 0) return rc;
    if (residual_rule(dr, drs, p.scaled)) {
        p.figure("Maximum c-B'pi residual            = %g\n", "Max. unscaled (scaled) c-B'pi resid.        = %g (%g)\n",
                 dr, drs);
    }
    x_and_slack_lines(&p, lp->data, m);
    p.figure("Maximum |pi|                       = %g\n", "Max. unscaled (scaled) |pi|                 = %g (%g)\n",
             m.pi.max, m.pis.max);
    p.figure("Maximum |red-cost|                 = %g\n", "Max. unscaled (scaled) |red-cost|           = %g (%g)\n",
             m.dj.max, m.djs.max);
    // Without a factor, or when the estimate fails, the line is left out:
    // the condition number never fails the report.
    double kappa = -1.0;
    if (qual_get_kappa(env, lp, &kappa) == 0) {
        if (p.scaled)
            chan_print(env, p.out, "Condition number of scaled basis            = %.1e\n", kappa);
        else
            chan_print(env, p.out, "Condition number of unscaled basis = %.1e\n", kappa);
    }
    return 0;
}

// The figures of the quadratically constrained form.
struct qc_figures {
    // Plain scalars start at 0. The report shows the sum and maximum of the qual_stat figures, but
    // a single value for these two.
    double objective = 0.0, normalized = 0.0;
    qual_stat x, xviol, sviol, qcviol, res, qcres;
};

int qc_measure(zlmenv* env, zlmlp* lp, qc_figures* f) {
    // Null stands in for the scaled outputs throughout, because this form shows unscaled figures
    // only. All measuring is done before qc_form prints its first line, so a failure leaves no
    // partial table.
    if (int rc = qual_column_measures(env, lp, nullptr, &f->x, nullptr, &f->xviol, nullptr); rc != 0) return rc;
    if (int rc = qual_row_measures(env, lp, nullptr, nullptr, nullptr, &f->sviol, nullptr); rc != 0) return rc;
    if (int rc = qual_qc_slack_measures(env, lp, nullptr, nullptr, &f->qcviol); rc != 0) return rc;
    if (int rc = qual_primal_residual_measures(env, lp, nullptr, &f->res, nullptr); rc != 0) return rc;
    // The objective outputs are ordered gap, primal, dual; here the primal one alone is wanted,
    // hence null on both sides.
    if (int rc = qual_objective_measures(env, lp, nullptr, &f->objective, nullptr); rc != 0) return rc;
    if (int rc = qual_normalized_residuals(env, lp, &f->normalized, nullptr); rc != 0) return rc;
    return qual_qc_residual_measures(env, lp, nullptr, &f->qcres);
}

// The figures of the interior form.
struct interior_figures {
    // pnorm and dnorm hold the normalized primal and dual residuals, not norms of x or of the
    // reduced costs; those come from x and dj.
    double primal = 0.0, dual = 0.0, gap = 0.0, pnorm = 0.0, dnorm = 0.0;
    qual_stat x, xviol, sviol, dj, djviol, piviol, res, dres, ctotal, ccols, crows;
};

int interior_measure(zlmenv* env, zlmlp* lp, interior_figures* f) {
    if (int rc = qual_column_measures(env, lp, nullptr, &f->x, nullptr, &f->xviol, nullptr); rc != 0) return rc;
    if (int rc = qual_row_measures(env, lp, nullptr, nullptr, nullptr, &f->sviol, nullptr); rc != 0) return rc;
    if (int rc = qual_redcost_measures(env, lp, &f->dj, nullptr, &f->djviol, nullptr); rc != 0) return rc;
    if (int rc = qual_pi_measures(env, lp, nullptr, nullptr, &f->piviol, nullptr); rc != 0) return rc;
    if (int rc = qual_primal_residual_measures(env, lp, nullptr, &f->res, nullptr); rc != 0) return rc;
    if (int rc = qual_dual_residual_measures(env, lp, &f->dres, nullptr); rc != 0) return rc;
    // The three outputs are the total, the columns and the rows, in that order; the printed and
    // returned totals are formed from the last two.
    if (int rc = qual_compl_slack_measures(env, lp, &f->ctotal, &f->ccols, &f->crows); rc != 0) return rc;
    if (int rc = qual_objective_measures(env, lp, &f->gap, &f->primal, &f->dual); rc != 0) return rc;
    return qual_normalized_residuals(env, lp, &f->pnorm, &f->dnorm);
}

void pair(zlmenv* env, zlmchannel* out, int width, const char* label, const qual_stat& s) {
    // The star takes the label width from the argument, padding on the right so the figures line
    // up. A label longer than width is not cut and would push its figures out of the column.
    chan_print(env, out, "%-*s%12.5e %12.5e\n", width, label, s.sum, s.max);
}

int qc_form(zlmenv* env, zlmlp* lp) {
    qc_figures f;
    if (int rc = qc_measure(env, lp, &f); rc != 0) return rc;
    zlmchannel* out = env->channel[kChanResults];
    chan_print(env, out, "%-46s%17.10e\n", "Primal objective", f.objective);
    // The width of 46 is shared by the whole table. The longest label here, the quadratic slack
    // bound error, has 43 characters and would not fit the 40 used by interior_form.
    pair(env, out, 46, "Primal norm |x| (Total, Max)", f.x);
    pair(env, out, 46, "Primal error (Ax=b) (Total, Max)", f.res);
    pair(env, out, 46, "Primal error (x'Qx+dx=f) (Total, Max)", f.qcres);
    pair(env, out, 46, "Primal x bound error (Total, Max)", f.xviol);
    pair(env, out, 46, "Primal slack bound error (Total, Max)", f.sviol);
    pair(env, out, 46, "Primal quad. slack bound error (Total, Max)", f.qcviol);
    chan_print(env, out, "%-46s%12.5e\n", "Primal normalized error (Ax=b) (Max)", f.normalized);
    return 0;
}

int interior_form(zlmenv* env, zlmlp* lp) {
    interior_figures f;
    if (int rc = interior_measure(env, lp, &f); rc != 0) return rc;
    zlmchannel* out = env->channel[kChanResults];
    chan_print(env, out, "%-40s%17.10e\n", "Primal objective", f.primal);
    chan_print(env, out, "%-40s%17.10e\n", "Dual objective", f.dual);
    chan_print(env, out, "%-40s%12.5e\n", "Duality gap", f.gap);
    // The total is the sum of the two sums, so 3e-7 on the columns and 1e-7 on the rows print as
    // 4e-7. The maxima are given by the next two lines.
    chan_print(env, out, "%-40s%12.5e\n", "Complementarity (Total)", f.ccols.sum + f.crows.sum);
    pair(env, out, 40, "Column complementarity (Total, Max)", f.ccols);
    pair(env, out, 40, "Row complementarity (Total, Max)", f.crows);
    pair(env, out, 40, "Primal norm |x| (Total, Max)", f.x);
    pair(env, out, 40, "Dual norm |rc| (Total, Max)", f.dj);
    pair(env, out, 40, "Primal error (Ax=b) (Total, Max)", f.res);
    pair(env, out, 40, "Dual error (A'pi+rc=c) (Total, Max)", f.dres);
    pair(env, out, 40, "Primal x bound error (Total, Max)", f.xviol);
    pair(env, out, 40, "Primal slack bound error (Total, Max)", f.sviol);
    pair(env, out, 40, "Dual pi bound error (Total, Max)", f.piviol);
    pair(env, out, 40, "Dual rc bound error (Total, Max)", f.djviol);
    chan_print(env, out, "%-40s%12.5e\n", "Primal normalized error (Ax=b) (Max)", f.pnorm);
    chan_print(env, out, "%-40s%12.5e\n", "Dual normalized error (A'pi+rc=c) (Max)", f.dnorm);
    return 0;
}

int mip_form(zlmenv* env, zlmlp* lp, int soln) {
    // A named pool member is tried even without an incumbent. The message below is therefore
    // reached only for soln = -1.
    if (bc_has_incumbent(lp) || soln >= 0) {
        if (int rc = qual_print_mip_quality(env, lp, soln); rc != 0) return rc;
        // The kappa report describes the search, not one pool member, so it is left out when a
        // member was asked for.
        if (soln >= 0) return 0;
    } else {
        chan_print(env, env->channel[kChanResults], "No incumbent solution exists.\n");
    }
    // For soln = -1 this runs with or without an incumbent.
    mipprog_kappa_report(env, lp);
    return 0;
}

// ---------------------------------------------------------------- metrics kinds

// A scaled companion: the scaled value, or -1 when the flag is clear.
double companion(bool scaled, double vs) { return scaled ? vs : -1.0; }

int relaxation_kind(zlmenv* env, zlmlp* lp, double* dval, int* ival) {
    const bool scaled = lp_is_scaled(lp) != 0;
    // ival[1] tells the caller whether the scaled entries carry figures or -1.
    ival[1] = scaled ? 1 : 0;
    maxima m;
    if (int rc = primal_maxima(env, lp, &m); rc != 0) return rc;
    if (!lp_has_qobj_type(lp)) {
        if (int rc = qual_list_bound_infeas(env, lp); rc != 0) return rc;
    }
    if (m.bound() != 0.0) {
        // The flag separates "not reported" from a figure. On an unscaled problem a violation of
        // 2e-6 gives ival[2] = 1, dval[0] = 2e-6 and dval[1] = -1; without a violation all three
        // stay 0.
        ival[2] = 1;
        dval[0] = m.bound();
        dval[1] = companion(scaled, m.bound_s());
    }
    qual_stat r, rs;
    if (int rc = qual_primal_residual_measures(env, lp, nullptr, &r, scaled ? &rs : nullptr); rc != 0) return rc;
    if (residual_rule(r.max, rs.max, scaled)) {
        ival[3] = 1;
        dval[2] = r.max;
        dval[3] = companion(scaled, rs.max);
    }
    dval[4] = m.x.max;
    dval[5] = companion(scaled, m.xs.max);
    if (slack_condition(lp->data)) {
        ival[4] = 1;
        dval[6] = m.sl.max;
        dval[7] = companion(scaled, m.sls.max);
    }
    return 0;
}

int basic_kind(zlmenv* env, zlmlp* lp, double* dval, int* ival) {
    const bool scaled = scaled_flag(lp);
    ival[1] = scaled ? 1 : 0;
    maxima m;
    if (int rc = primal_maxima(env, lp, &m); rc != 0) return rc;
    if (int rc = dual_maxima(env, lp, &m); rc != 0) return rc;
    // Only the problem's own factor counts here, not a KKT form's.
    if (lp_has_factor(lp)) {
        // Unlike in the printed form, a failing estimate fails the whole call. ival[9] is set only
        // once the value is in hand, and dval[16] has no scaled companion.
        double kappa = 0.0;
        if (int rc = qual_get_kappa(env, lp, &kappa); rc != 0) return rc;
        ival[9] = 1;
        dval[16] = kappa;
    }
    if (!lp_has_qobj_type(lp)) {
        if (int rc = qual_list_basic_infeas(env, lp); rc != 0) return rc;
    }
    if (m.bound() != 0.0) {
        ival[2] = 1;
        dval[0] = m.bound();
        dval[1] = companion(scaled, m.bound_s());
    }
    if (m.redcost() != 0.0) {
        ival[3] = 1;
        dval[2] = m.redcost();
        dval[3] = companion(scaled, m.redcost_s());
    }
    // These two are the complements of ival[2] and ival[3] and correspond to the "There are no"
    // lines of the printed form.
    ival[4] = m.bound() == 0.0 ? 1 : 0;
    ival[5] = m.redcost() == 0.0 ? 1 : 0;
    qual_stat r, rs;
    if (int rc = qual_primal_residual_measures(env, lp, nullptr, &r, scaled ? &rs : nullptr); rc != 0) return rc;
    if (residual_rule(r.max, rs.max, scaled)) {
        ival[6] = 1;
        dval[4] = r.max;
        dval[5] = companion(scaled, rs.max);
    }
    double dr = 0.0, drs = 0.0;
    if (int rc = dual_residual(env, lp, scaled, &dr, &drs); rc != 0) return rc;
    if (residual_rule(dr, drs, scaled)) {
        ival[7] = 1;
        dval[6] = dr;
        dval[7] = companion(scaled, drs);
    }
    dval[8] = m.x.max;
    dval[9] = companion(scaled, m.xs.max);
    if (slack_condition(lp->data)) {
        ival[8] = 1;
        dval[10] = m.sl.max;
        dval[11] = companion(scaled, m.sls.max);
    }
    dval[12] = m.pi.max;
    dval[13] = companion(scaled, m.pis.max);
    dval[14] = m.dj.max;
    dval[15] = companion(scaled, m.djs.max);
    return 0;
}

int qc_kind(zlmenv* env, zlmlp* lp, double* dval) {
    qc_figures f;
    if (int rc = qc_measure(env, lp, &f); rc != 0) return rc;
    // The position in this list is the index the caller reads, so an entry added in the middle
    // would shift those after it. Sums come before maxima: dval[1] is the total of |x| and dval[2]
    // its maximum.
    const double v[] = {f.objective, f.x.sum,      f.x.max,      f.res.sum,    f.res.max,
                        f.qcres.sum, f.qcres.max,  f.xviol.sum,  f.xviol.max,  f.sviol.sum,
                        f.sviol.max, f.qcviol.sum, f.qcviol.max, f.normalized};
    // The bound repeats the length of v and must change with it.
    for (int k = 0; k < 14; ++k) dval[k] = v[k];
    return 0;
}

int interior_kind(zlmenv* env, zlmlp* lp, double* dval) {
    interior_figures f;
    if (int rc = interior_measure(env, lp, &f); rc != 0) return rc;
    // As in qc_kind, the order is the caller's layout: dval[3] is the total complementarity, pairs
    // of sum and maximum fill 4 to 23, and the normalized residuals end the list at 24 and 25.
    const double v[] = {f.primal,       f.dual,          f.gap,          f.ccols.sum + f.crows.sum,
                        f.ccols.sum,    f.ccols.max,     f.crows.sum,    f.crows.max,
                        f.x.sum,        f.x.max,         f.dj.sum,       f.dj.max,
                        f.res.sum,      f.res.max,       f.dres.sum,     f.dres.max,
                        f.xviol.sum,    f.xviol.max,     f.sviol.sum,    f.sviol.max,
                        f.piviol.sum,   f.piviol.max,    f.djviol.sum,   f.djviol.max,
                        f.pnorm,        f.dnorm};
    // This is the longest list in these arrays, so kQualMetricDoubles must be at least 26.
    for (int k = 0; k < 26; ++k) dval[k] = v[k];
    return 0;
}

int mip_kind(zlmenv* env, zlmlp* lp, int soln, double* dval, int* ival) {
    if (bc_has_incumbent(lp) || soln >= 0) {
        ival[4] = 1;
        if (int rc = qual_fill_mip_quality(env, lp, soln, dval, ival); rc != 0) return rc;
        // Entries 18 to 23 and ival[1] are not written here for a pool member, just as mip_form
        // omits the kappa report.
        if (soln >= 0) return 0;
    }
    mipprog_kappa* k = mipprog_kappa_stats(lp);
    // The null test must come first, and with a count of 0 there are no statistics to give, so
    // ival[1] is not set here.
    if (k != nullptr && mipprog_kappa_count(env, k) > 0) {
        ival[1] = 1;
        dval[18] = mipprog_kappa_max(env, k);
        // Fractions become percentages: 0.25 is returned as 25.
        dval[19] = 100.0 * mipprog_kappa_frac_stable(env, k);
        dval[20] = 100.0 * mipprog_kappa_frac_suspicious(env, k);
        dval[21] = 100.0 * mipprog_kappa_frac_unstable(env, k);
        dval[22] = 100.0 * mipprog_kappa_frac_illposed(env, k);
        dval[23] = mipprog_kappa_attention(env, k);
    }
    return 0;
}

// The opening steps both share after the handle test: *lp moves to the
// base of a fixed problem.
int open_problem(zlmenv* env, zlmlp** lp) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    zlmlp* base = *lp;
    // The handle is tested after it is resolved, so it is the base that must be valid. *lp is
    // replaced only when both tests pass.
    if (!lp_resolve_fixed(*lp, &base) || !lp_is_valid(base)) return ZLMERR_NO_PROBLEM;
    *lp = base;
    // The flush runs on the base and before either caller inspects the problem; kind tests and
    // measures must not be moved ahead of it.
    return chg_flush(env, base);
}

// -1 is the current solution (the incumbent of a MIP); 0 and up name a
// member of a MIP's solution pool, which the pool itself bounds. Anything
// else is a caller's mistake, not a request for the current solution.
int check_soln(const zlmlp* lp, int soln) {
    // The conditional binds looser than ||, so the whole test selects the code. -2 is refused on
    // any problem, 0 is refused unless the problem is a MIP, and -1 passes. lp must be the
    // resolved base.
    return soln < -1 || (soln >= 0 && !lp_is_mip(lp)) ? ZLMERR_BAD_ARGUMENT : 0;
}

}  // namespace

int qual_show_quality(zlmenv* env, zlmlp* lp, int soln) {
    // lp is this function's own copy of the pointer, so moving it to the base does not change the
    // caller's handle.
    if (int rc = open_problem(env, &lp); rc != 0) return rc;
    if (int rc = check_soln(lp, soln); rc != 0) return rc;
    // A MIP is handled before the solution test, so one without an incumbent gets a message
    // instead of ZLMERR_NO_SOLN.
    if (lp_is_mip(lp)) return mip_form(env, lp, soln);
    if (!lp_has_any_solution(lp)) return ZLMERR_NO_SOLN;
    // This precedes the basic test: a relaxation result that also has a basis must get the primal
    // figures alone.
    if (lp_has_feasopt_status(lp) || lp_has_benders_status(lp)) return primal_form(env, lp);
    // A basic solution takes this form even if the problem has quadratic constraints; the order of
    // the two tests decides it.
    if (lp_has_basic_primal(lp) || lp_has_qp_basic_primal(lp)) return basic_form(env, lp);
    if (lp_has_qconstr_type(lp)) return qc_form(env, lp);
    return interior_form(env, lp);
}

int qual_get_metrics(zlmenv* env, zlmlp* lp, int soln, double* dval, int* ival) {
    // Both arrays are cleared before the first check, so they hold zeros if the handle, soln or
    // solution test fails. A later failure can leave them partly filled, so the return code has to
    // be read first.
    for (int k = 0; k < kQualMetricInts; ++k) ival[k] = 0;
    for (int k = 0; k < kQualMetricDoubles; ++k) dval[k] = 0.0;
    if (int rc = open_problem(env, &lp); rc != 0) return rc;
    if (int rc = check_soln(lp, soln); rc != 0) return rc;
    // Kind 3, the interior form, is what remains when none of the tests below applies.
    int kind = 3;
    if (lp_is_mip(lp))
        kind = 4;
    else if (!lp_has_any_solution(lp))
        return ZLMERR_NO_SOLN;
    else if (lp_has_feasopt_status(lp))
        kind = 0;
    else if (lp_has_basic_primal(lp) || lp_has_qp_basic_primal(lp))
        kind = 1;
    else if (lp_has_qconstr_type(lp))
        kind = 2;
    // The caller must read ival[0] first, because the same index means different things by kind:
    // dval[0] is a bound violation for kinds 0 and 1 and the primal objective for 2 and 3.
    ival[0] = kind;
    switch (kind) {
        case 0: return relaxation_kind(env, lp, dval, ival);
        case 1: return basic_kind(env, lp, dval, ival);
        case 2: return qc_kind(env, lp, dval);
        case 4: return mip_kind(env, lp, soln, dval, ival);
        default: return interior_kind(env, lp, dval);
    }
}

}  // namespace zelmo
