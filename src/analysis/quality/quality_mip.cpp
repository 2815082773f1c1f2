// Quality of a MIP solution, the incumbent or one pool solution, judged on
// its x alone: norm, row residuals, bound, integrality and slack errors,
// and where the problem has them the quadratic-constraint and indicator
// errors. The same figures are printed as the MIP form of the quality
// report or stored in the quality-metrics arrays; both compute everything
// before they print or write anything.
#include <cstdio>

#include "analysis/quality/quality.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "gencons/indicators.hpp"
#include "mip/pool/pool.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Collects all figures for one x in a single struct, which one function then prints and another
// copies into numbered array slots. mip_measure does the whole computation: it fetches x from the
// incumbent when soln is negative and from the pool otherwise, then calls the measure families in
// turn and stops at the first error. The two flags record which optional parts were measured, and
// both consumers must test them before using the quadratic or indicator figures.
struct mip_figures {
    double objective = 0.0;
    qual_stat norm, residual, bound, integrality, slack, qc_residual, qc_slack, indicator;
    bool qconstrs = false;
    bool indicators = false;
};

// The figures are valid only on a return of 0; an error can leave f partly filled, which is why
// both callers return at once without using it.
int mip_measure(zlmenv* env, zlmlp* lp, int soln, mip_figures* f) {
    const std::int32_t n = lp->data->ncols;
    env_array<double> x(env, n);
    if (x.p == nullptr) return ZLMERR_NO_MEMORY;
    if (soln < 0) {
        // Without columns there is no x to fetch and so no fetch that could fail, which is why the
        // existence of an incumbent has to be asked for separately.
        if (n > 0) {
            if (int rc = lp_get_x(env, lp, x.p, 0, n - 1); rc != 0) return rc;
        } else if (!bc_has_incumbent(lp)) {
            return ZLMERR_NO_INT_X;
        }
    } else {
        // The pool answers 3024 without a pool and 1200 past its end, also
        // for a problem without columns.
        solution_pool* pool = nullptr;
        if (int rc = pool_check(env, lp, &pool); rc != 0) return rc;
        int err = 0;
        // Valid numbers run from 0 to the count minus 1: with 3 solutions, soln 3 is out of range.
        // An error from counting takes precedence over the range error.
        if (soln >= pool_num_solns(env, lp, &err)) return err != 0 ? err : ZLMERR_INDEX_RANGE;
        if (n > 0) {
            if (int rc = pool_get_x(env, lp, soln, x.p, 0, n - 1); rc != 0) return rc;
        }
    }
    // These measures ask for the unscaled outputs only; the scaled ones are declined with null.
    if (int rc = qual_column_measures(env, lp, x.p, &f->norm, nullptr, &f->bound, nullptr); rc != 0) return rc;
    if (int rc = qual_primal_residual_measures(env, lp, x.p, &f->residual, nullptr); rc != 0) return rc;
    if (int rc = qual_row_measures(env, lp, x.p, nullptr, nullptr, &f->slack, nullptr); rc != 0) return rc;
    if (int rc = qual_int_measures(env, lp, x.p, &f->integrality); rc != 0) return rc;
    f->objective = qual_objective_value(lp, x.p, clk_current(env));
    f->qconstrs = lp_has_qconstr_type(lp) != 0;
    // The problem type decides, not a count of constraints, so a problem of this type gets these
    // lines even if the figures are zero.
    if (f->qconstrs) {
        if (int rc = qual_qc_residual_measures(env, lp, x.p, &f->qc_residual); rc != 0) return rc;
        if (int rc = qual_qc_slack_measures(env, lp, x.p, nullptr, &f->qc_slack); rc != 0) return rc;
    }
    f->indicators = ind_count(env, lp) > 0;
    if (f->indicators) {
        if (int rc = qual_indicator_measures(env, lp, x.p, &f->indicator); rc != 0) return rc;
    }
    return 0;
}

// The order matters: a problem with both quadratic constraints and a quadratic objective is called
// MIQCP.
const char* kind_word(const zlmlp* lp) {
    if (lp_has_qconstr_type(lp)) return "MIQCP";
    if (lp_has_qobj_type(lp)) return "MIQP";
    return "MILP";
}

void pair_line(zlmenv* env, zlmchannel* out, const char* pattern, const char* word, const qual_stat& s) {
    // The pattern must contain exactly one %s. The longest label, the indicator line with MIQCP,
    // has 46 characters, which just fills the printed field and fits this buffer; a longer one
    // would push the numbers out of line.
    char label[50];
    std::snprintf(label, sizeof label, pattern, word);
    chan_print(env, out, "%-46s%12.5e %12.5e\n", label, s.sum, s.max);
}

}  // namespace

int qual_print_mip_quality(zlmenv* env, zlmlp* lp, int soln) {
    mip_figures f;
    if (int rc = mip_measure(env, lp, soln, &f); rc != 0) return rc;
    zlmchannel* out = env->channel[kChanResults];
    if (soln >= 0) {
        int err = 0;
        // The count was already obtained without error in mip_measure, so err is not examined
        // again.
        const int count = pool_num_solns(env, lp, &err);
        const char* name = pool_soln_name(env, lp, soln);
        chan_print(env, out, "Solution pool solution '%s' (of %d):\n", name != nullptr ? name : "", count);
    } else {
        chan_print(env, out, "Incumbent solution:\n");
    }
    const char* word = kind_word(lp);
    char label[50];
    std::snprintf(label, sizeof label, "%s objective", word);
    chan_print(env, out, "%-46s%17.10e\n", label, f.objective);
    pair_line(env, out, "%s solution norm |x| (Total, Max)", word, f.norm);
    pair_line(env, out, "%s solution error (Ax=b) (Total, Max)", word, f.residual);
    if (f.qconstrs) pair_line(env, out, "%s solution error (x'Qx+dx=f) (Total, Max)", word, f.qc_residual);
    pair_line(env, out, "%s x bound error (Total, Max)", word, f.bound);
    pair_line(env, out, "%s x integrality error (Total, Max)", word, f.integrality);
    pair_line(env, out, "%s slack bound error (Total, Max)", word, f.slack);
    if (f.qconstrs) pair_line(env, out, "%s quad. slack bound error (Total, Max)", word, f.qc_slack);
    if (f.indicators) pair_line(env, out, "%s indicator slack bound error (Total, Max)", word, f.indicator);
    return 0;
}

// The caller must supply at least 18 doubles and 4 ints. Slots 0 of dval and 0 and 1 of ival are
// not written here, and the slots of an absent part keep what they held, so the caller has to
// initialize them.
int qual_fill_mip_quality(zlmenv* env, zlmlp* lp, int soln, double* dval, int* ival) {
    mip_figures f;
    if (int rc = mip_measure(env, lp, soln, &f); rc != 0) return rc;
    // Uses the same precedence as kind_word: 2 for quadratic constraints, 1 for a quadratic
    // objective alone, 0 for neither.
    ival[2] = lp_has_qconstr_type(lp) ? 2 : (lp_has_qobj_type(lp) ? 1 : 0);
    ival[3] = f.indicators ? 1 : 0;
    dval[1] = f.objective;
    dval[2] = f.norm.sum;
    dval[3] = f.norm.max;
    dval[4] = f.residual.sum;
    dval[5] = f.residual.max;
    if (f.qconstrs) {
        dval[6] = f.qc_residual.sum;
        dval[7] = f.qc_residual.max;
    }
    dval[8] = f.bound.sum;
    dval[9] = f.bound.max;
    dval[10] = f.integrality.sum;
    dval[11] = f.integrality.max;
    dval[12] = f.slack.sum;
    dval[13] = f.slack.max;
    if (f.qconstrs) {
        dval[14] = f.qc_slack.sum;
        dval[15] = f.qc_slack.max;
    }
    if (f.indicators) {
        dval[16] = f.indicator.sum;
        dval[17] = f.indicator.max;
    }
    return 0;
}

}  // namespace zelmo
